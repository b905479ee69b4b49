#pragma once

// The sandboxing flags of a frame's documents: the "sandbox" attribute of an iframe read into the
// set of restrictions it imposes, which a frame's new document takes when its navigation starts
// (the attribute's flags joined with those of the parent's document), and the one test of
// whether a sandboxed page may navigate another. A page keeps the flags of its current document
// in Page::sandboxFlags; a window a sandboxed page opens carries them on unless the page was
// allowed to let its popups escape.
//
// Pure functions of their arguments; nothing throws.

#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser
{
    class Page;

    // One bit for each restriction; a page whose flags are zero is not sandboxed.
    enum SandboxFlag : uint32_t
    {
        // Navigating frames other than itself and its descendants (and its top page or the
        // windows it opened, which the flags below and the opener relation decide).
        SandboxNavigation = 1u << 0,
        // Opening new windows: window.open, "_blank" and unknown targets of links and forms.
        SandboxAuxiliaryNavigation = 1u << 1,
        // Navigating the top page without and with a user activation.
        SandboxTopNavigationWithoutActivation = 1u << 2,
        SandboxTopNavigationWithActivation = 1u << 3,
        SandboxPlugins = 1u << 4,
        // The document gets an opaque origin of its own.
        SandboxOrigin = 1u << 5,
        SandboxForms = 1u << 6,
        SandboxPointerLock = 1u << 7,
        SandboxScripts = 1u << 8,
        SandboxAutomaticFeatures = 1u << 9,
        SandboxDocumentDomain = 1u << 10,
        // The windows it opens get the same flags.
        SandboxPropagatesToAuxiliary = 1u << 11,
        SandboxModals = 1u << 12,
        SandboxOrientationLock = 1u << 13,
        SandboxPresentation = 1u << 14,
        SandboxDownloads = 1u << 15,
        SandboxCustomProtocols = 1u << 16,
        SandboxStorageAccess = 1u << 17,
    };

    constexpr uint32_t SandboxAllFlags = (1u << 18) - 1;

    // The flags of a sandboxing directive (the "sandbox" attribute's value): every flag, less
    // those the tokens allow. Tokens are separated by ASCII whitespace and compared ASCII
    // case-insensitively; unknown tokens allow nothing.
    uint32_t ParseSandboxingDirective(core::StringView text) noexcept;

    // The token is one "sandbox" accepts (ASCII case-insensitive), as DOMTokenList.supports reports.
    bool IsSupportedSandboxToken(core::StringView token) noexcept;

    // The flags a new document of the frame owned by the element takes: the owner's "sandbox"
    // attribute (iframes only, when present) joined with the parent's own flags.
    uint32_t FrameCreationSandboxFlags(const Page& parent, const dom::Element* owner) noexcept;

    // Whether the source page's flags let it navigate the target page: always itself and its
    // descendants; its top page only with the top-level navigation flag cleared (with a user
    // activation, the one for activated navigations); other frames only without the navigation
    // flag; another top page (a window) only without it or when the source opened it.
    bool SandboxAllowsNavigation(const Page& source, const Page& target, bool activated) noexcept;

    // The flags a window the page opens takes: the page's own, unless it may let its popups
    // escape the sandbox (or is not sandboxed), then none.
    uint32_t PopupSandboxFlags(const Page& opener) noexcept;

    // Tells the page's console (when it has a script runner) what its sandbox refused.
    void ReportSandboxRefusal(Page& page, core::StringView text);
}
