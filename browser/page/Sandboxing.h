#pragma once

// The sandboxing flags of a frame's documents: the "sandbox" attribute of an iframe read into the
// set of restrictions it imposes, which a frame's new document takes when its navigation starts
// (the attribute's flags joined with those of the parent's document), the test of whether a
// sandboxed page may navigate another, and beside it the one rule of which frames and windows
// any document may navigate, which every route that names one asks. A page keeps the flags of
// its current document in Page::sandboxFlags; a window a sandboxed page opens carries them on
// unless the page was allowed to let its popups escape.
//
// Functions of their arguments and the pages' state; nothing throws but core::OutOfMemory.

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

    // Why a document may not navigate a frame or a window; None when it may.
    enum class NavigationRefusal : uint8_t
    {
        None,
        // Its sandbox leaves it no navigation of the target (SandboxAllowsNavigation).
        Sandbox,
        // The target is neither below it nor of its origin (nor below a frame of its origin),
        // and neither opened the other.
        Unrelated,
        // The target is its top page, of another origin, and the user has not acted in it.
        TopWithoutActivation,
    };

    // The rule of which frames and windows the source page's document may navigate, asked by
    // every route that names one: another window's Location, window.open's name, a link's and a
    // form's target. A sandboxed document goes by its flags alone. Any other navigates its own
    // page and the frames below it; a frame that it, or one of whose ancestors it, is
    // same-origin with; the window that opened it and a window it opened (or a document of its
    // origin, or one below such a document, opened); and its top page, when it is not
    // same-origin with it, only after the user pressed a button or key in its document (its
    // sticky activation): a frame of another site may not send the page away unasked.
    NavigationRefusal NavigationRefusalOf(Page& source, Page& target);

    // The whole sentence that tells the source what the refusal was: which frame may not navigate
    // which (by their relation: the target's own address is not the source's to know) to the
    // address, and why.
    core::String NavigationRefusalText(NavigationRefusal refusal, Page& source, Page& target, core::StringView url);

    // Whether the source may navigate the target to the address (NavigationRefusalOf); a refusal's
    // text goes to the source's console. For the routes that refuse without an exception: links,
    // forms and window.open.
    bool MayNavigateOrReport(Page& source, Page& target, core::StringView url);

    // Whether the target, or a frame above it, is of the source's origin: the frames a document
    // finds by their names, and navigates.
    bool IsSameOriginWithFrameOrAncestor(Page& source, Page& target);

    // The flags a window the page opens takes: the page's own, unless it may let its popups
    // escape the sandbox (or is not sandboxed), then none.
    uint32_t PopupSandboxFlags(const Page& opener) noexcept;

    // Tells the page's console (when it has a script runner) what its sandbox, or the navigation
    // rule, refused.
    void ReportSandboxRefusal(Page& page, core::StringView text);
}
