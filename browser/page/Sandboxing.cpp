#include "browser/page/Sandboxing.h"

#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"

namespace browser
{
    namespace
    {
        // What each token allows: the flags it clears.
        struct SandboxToken
        {
            const char* name;
            uint32_t clears;
        };

        constexpr SandboxToken SandboxTokens[] = {
            {"allow-downloads", SandboxDownloads},
            {"allow-forms", SandboxForms},
            {"allow-modals", SandboxModals},
            {"allow-orientation-lock", SandboxOrientationLock},
            {"allow-pointer-lock", SandboxPointerLock},
            {"allow-popups", SandboxAuxiliaryNavigation},
            {"allow-popups-to-escape-sandbox", SandboxPropagatesToAuxiliary},
            {"allow-presentation", SandboxPresentation},
            {"allow-same-origin", SandboxOrigin},
            {"allow-scripts", SandboxScripts | SandboxAutomaticFeatures},
            {"allow-storage-access-by-user-activation", SandboxStorageAccess},
            {"allow-top-navigation", SandboxTopNavigationWithoutActivation | SandboxTopNavigationWithActivation},
            {"allow-top-navigation-by-user-activation", SandboxTopNavigationWithActivation},
            {"allow-top-navigation-to-custom-protocols", SandboxCustomProtocols},
        };

        bool IsSandboxWhitespace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        const SandboxToken* FindSandboxToken(core::StringView token) noexcept
        {
            for (const SandboxToken& known : SandboxTokens)
                if (fetchtext::EqualsIgnoringAsciiCase(token, known.name))
                    return &known;
            return nullptr;
        }
    }

    uint32_t ParseSandboxingDirective(core::StringView text) noexcept
    {
        uint32_t flags = SandboxAllFlags;
        const char* p = text.Begin();
        const char* end = text.End();
        while (p != end)
        {
            while (p != end && IsSandboxWhitespace(*p))
                ++p;
            const char* start = p;
            while (p != end && !IsSandboxWhitespace(*p))
                ++p;
            if (start == p)
                continue;
            if (const SandboxToken* token = FindSandboxToken(core::StringView(start, p)))
                flags &= ~token->clears;
        }
        return flags;
    }

    bool IsSupportedSandboxToken(core::StringView token) noexcept
    {
        return FindSandboxToken(token) != nullptr;
    }

    uint32_t FrameCreationSandboxFlags(const Page& parent, const dom::Element* owner) noexcept
    {
        uint32_t flags = parent.sandboxFlags;
        if (owner != nullptr && owner->IsHTML("iframe"))
        {
            const core::StringView directive = owner->GetAttribute("sandbox");
            if (directive.Begin() != nullptr)
                flags |= ParseSandboxingDirective(directive);
        }
        return flags;
    }

    bool SandboxAllowsNavigation(const Page& source, const Page& target, bool activated) noexcept
    {
        const uint32_t flags = source.sandboxFlags;
        if (flags == 0)
            return true;
        for (const Page* walk = &target; walk != nullptr; walk = walk->parent)
            if (walk == &source)
                return true;
        if (target.parent == nullptr)
        {
            if (&target == source.TopPage())
                return (flags & (activated ? SandboxTopNavigationWithActivation
                                           : SandboxTopNavigationWithoutActivation)) == 0;
            // A window the source opened stays the source's to navigate.
            if ((flags & SandboxNavigation) == 0)
                return true;
            return target.openerHandle && target.openerHandle->page == &source;
        }
        return (flags & SandboxNavigation) == 0;
    }

    void ReportSandboxRefusal(Page& page, core::StringView text)
    {
        if (page.scriptRunner != nullptr)
            page.scriptRunner->LogWarning(page, text);
    }

    uint32_t PopupSandboxFlags(const Page& opener) noexcept
    {
        return opener.IsSandboxed(SandboxPropagatesToAuxiliary) ? opener.sandboxFlags : 0;
    }
}
