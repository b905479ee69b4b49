/*
 * Turns sandbox text into restriction bits and decides which page may navigate which. Parsing
 * starts from every bit and lets known tokens clear some; a new frame joins its owner's bits to
 * its parent's, and a popup takes the opener's bits or none. NavigationRefusalOf asks the sandbox
 * first, then ancestry and origin, then the opener relation, then user activation, and the first
 * test that settles the matter gives the answer. MayNavigateOrReport turns a refusal into a
 * console warning. No state is kept here: it lives in the pages.
 */
#include "browser/page/Sandboxing.h"

#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"
#include "core/Format.h"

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

        // SandboxNavigation, SandboxPlugins and SandboxDocumentDomain appear in no row, so a
        // parsed directive leaves those three set and its result is never zero. A token may clear
        // two flags, as allow-scripts does.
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

        // Null both when the page has no opener handle and when the handle's page is null.
        Page* OpenerOf(const Page& page) noexcept { return page.openerHandle ? page.openerHandle->page : nullptr; }

        // The target as the source sees it, for a refusal's text.
        const char* RelationText(Page& source, Page& target)
        {
            // The order of the tests matters: a top page that is also the direct parent is called
            // the top page.
            if (&target == source.TopPage())
                return "its top page";
            if (&target == source.parent)
                return "its parent frame";
            if (target.TopPage() == source.TopPage())
                return target.IsAncestorOf(&source) ? "a frame above it" : "another frame of its page";
            return target.IsTopPage() ? "another window" : "a frame of another window";
        }

        // Why a sandbox refuses the navigation, the clause after the colon.
        const char* SandboxRefusalReason(Page& source, Page& target)
        {
            // The two top navigation flags explain a refusal only when a frame aims at its own top
            // page.
            if (&target != source.TopPage() || source.IsTopPage())
                return "a sandboxed frame navigates only itself, the frames below it and the windows it opened";
            // Both top navigation tokens clear this flag, so if it is still set neither took
            // effect. If it is clear, the refusal can only come from the missing activation.
            if (source.IsSandboxed(SandboxTopNavigationWithActivation))
                return "its sandbox allows neither 'allow-top-navigation' nor "
                       "'allow-top-navigation-by-user-activation'";
            return "its sandbox allows 'allow-top-navigation-by-user-activation' only, and the user has not acted in "
                   "the page in the last five seconds";
        }
    }

    uint32_t ParseSandboxingDirective(core::StringView text) noexcept
    {
        // Starts fully restricted and only clears bits, so repeated tokens and their order make no
        // difference. "allow-forms allow-scripts" clears bits 6, 8 and 9 and turns 0x3FFFF into
        // 0x3FCBF.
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
            // A null pointer is taken as no attribute and adds nothing, whereas a present value
            // without a known token adds every flag. OR can only add, so a frame cannot drop a
            // restriction of its parent.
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
        // The walk starts at the target itself, so a page may navigate itself as well as what lies
        // below it.
        for (const Page* walk = &target; walk != nullptr; walk = walk->parent)
            if (walk == &source)
                return true;
        if (target.parent == nullptr)
        {
            // With allow-top-navigation-by-user-activation alone, only the WithActivation bit is
            // clear: an activated source passes, one without activation is stopped by the other
            // bit.
            if (&target == source.TopPage())
                return (flags & (activated ? SandboxTopNavigationWithActivation
                                           : SandboxTopNavigationWithoutActivation)) == 0;
            // A window the source opened stays the source's to navigate.
            if ((flags & SandboxNavigation) == 0)
                return true;
            // No token clears SandboxNavigation, so under a parsed directive this opener test
            // decides. It wants the source itself as opener, not merely a page of its origin.
            return target.openerHandle && target.openerHandle->page == &source;
        }
        return (flags & SandboxNavigation) == 0;
    }

    bool IsSameOriginWithFrameOrAncestor(Page& source, Page& target)
    {
        for (Page* frame = &target; frame != nullptr; frame = frame->parent)
            if (source.IsSameOriginWith(*frame))
                return true;
        return false;
    }

    NavigationRefusal NavigationRefusalOf(Page& source, Page& target)
    {
        if (source.sandboxFlags != 0)
        {
            // The sandbox asks for transient activation, while the top page rule at the end reads
            // stickyActivation.
            if (!SandboxAllowsNavigation(source, target, source.HasTransientActivation()))
                return NavigationRefusal::Sandbox;
            // The tokens that let a sandboxed frame navigate its top page are the whole answer.
            if (&target == source.TopPage())
                return NavigationRefusal::None;
        }
        // A sandboxed source that passed gets here too when the target is not its top page.
        if (source.IsAncestorOf(&target) || IsSameOriginWithFrameOrAncestor(source, target))
            return NavigationRefusal::None;
        if (!target.IsTopPage())
            return NavigationRefusal::Unrelated;
        // A window shows its address to the user: the one that opened the source, and one that the
        // source (or a document of its origin, or below one) opened, are the source's to navigate.
        if (OpenerOf(source) == &target)
            return NavigationRefusal::None;
        // The opener's ancestors count as well, so a window opened by a frame inside a page of the
        // source's origin is covered.
        if (Page* opener = OpenerOf(target); opener != nullptr && IsSameOriginWithFrameOrAncestor(source, *opener))
            return NavigationRefusal::None;
        // Same-origin top pages were settled above, so what is left is a top page of another
        // origin.
        if (&target == source.TopPage())
            return source.stickyActivation ? NavigationRefusal::None : NavigationRefusal::TopWithoutActivation;
        return NavigationRefusal::Unrelated;
    }

    core::String NavigationRefusalText(NavigationRefusal refusal, Page& source, Page& target, core::StringView url)
    {
        const core::String origin = source.SerializedOrigin();
        const core::StringView originText =
            origin.View() == core::StringView("null") ? core::StringView("an opaque origin") : origin.View();
        const core::String who =
            core::FormatToString("A {0}{1} of {2}", refusal == NavigationRefusal::Sandbox ? "sandboxed " : "",
                                 source.IsTopPage() ? "page" : "frame", originText);
        switch (refusal)
        {
        case NavigationRefusal::None:
            return core::String();
        case NavigationRefusal::Sandbox:
            return core::FormatToString("{0} may not navigate {1} to '{2}': {3}.", who.View(),
                                        RelationText(source, target), url, SandboxRefusalReason(source, target));
        case NavigationRefusal::TopWithoutActivation:
            return core::FormatToString("{0} may not navigate its top page to '{1}': it is not same-origin with the "
                                        "top page, and the user has not clicked or pressed a key in it.",
                                        who.View(), url);
        case NavigationRefusal::Unrelated:
            break;
        }
        return core::FormatToString("{0} may not navigate {1} to '{2}': it is neither same-origin with the target nor "
                                    "with one of the target's ancestors, nor is it the target's parent or opener, "
                                    "nor did the target open it.",
                                    who.View(), RelationText(source, target), url);
    }

    bool MayNavigateOrReport(Page& source, Page& target, core::StringView url)
    {
        const NavigationRefusal refusal = NavigationRefusalOf(source, target);
        if (refusal == NavigationRefusal::None)
            return true;
        ReportSandboxRefusal(source, NavigationRefusalText(refusal, source, target, url).View());
        return false;
    }

    void ReportSandboxRefusal(Page& page, core::StringView text)
    {
        // Without a script runner the warning is dropped, and the caller's refusal still stands.
        if (page.scriptRunner != nullptr)
            page.scriptRunner->LogWarning(page, text);
    }

    uint32_t PopupSandboxFlags(const Page& opener) noexcept
    {
        // One bit decides for the whole set: with it every flag is carried over, without it the
        // window starts with none, even if the opener has others.
        return opener.IsSandboxed(SandboxPropagatesToAuxiliary) ? opener.sandboxFlags : 0;
    }
}
