// Frame lookups: the child page of a frame owner (made on demand), an iframe's initial blank
// document, a page's child pages, its name, the page that a target name designates, and a
// document that a script produced.

#include "browser/Page.h"

#include "browser/page/PageQueries.h"
#include "browser/page/Sandboxing.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"
#include "core/Platform.h"

namespace browser
{
    Page* Page::ChildFrameFor(dom::Element* element)
    {
        if (!document || element == nullptr || !IsFrameOwner(element))
            return nullptr;
        bool inDocument = false;
        for (const dom::Node* walk = element->parent; walk != nullptr && !inDocument; walk = walk->parent)
            inDocument = walk == document.Get();
        if (!inDocument)
            return nullptr;
        // A frame whose owner was taken out is discarded: an owner put back in (or moved) gets a
        // new frame at once, not the discarded one.
        for (const ChildFrame& frame : childFrames)
            if (frame.element == element && (frame.page == nullptr || !frame.page->removedFromParent))
                return frame.page;
        Page* child = CreateChildFrame(element);
        ChildFrame& record = childFrames.PushBack(ChildFrame());
        record.element = element;
        record.page = child;
        record.srcdocMode = IsSrcdocIFrame(element);
        record.sourceText = core::String(FrameSourceURL(element, record.srcdocMode));
        return child;
    }

    Page* Page::InitialBlankFrame(dom::Element* element)
    {
        if (element == nullptr || !element->IsHTML("iframe") || IsSrcdocIFrame(element))
            return nullptr;
        const core::StringView source = FrameSourceURL(element, false);
        if (!source.IsEmpty())
        {
            constexpr core::StringView kBlank("about:blank");
            if (source.Length() < kBlank.Length() ||
                !fetchtext::EqualsIgnoringAsciiCase(core::StringView(source.Begin(), source.Begin() + kBlank.Length()),
                                                    kBlank))
                return nullptr;
            if (source.Length() > kBlank.Length() && source[kBlank.Length()] != '?' && source[kBlank.Length()] != '#')
                return nullptr;
        }
        Page* page = ChildFrameFor(element);
        if (page == nullptr)
            return nullptr;
        for (ChildFrame& frame : childFrames)
            if (frame.page == page)
            {
                if (frame.current)
                    return nullptr;
                // The child keeps the blank document it was made with.
                frame.current = true;
                frame.srcdocMode = false;
                frame.sourceText = core::String(source);
                return page;
            }
        return nullptr;
    }

    void Page::ChildFramePages(core::Array<Page*>& out)
    {
        // Made on demand, a page may change the list: the owners are read from a copy.
        core::Array<dom::Element*> owners;
        const uint64_t count = FrameOwnerCount();
        owners.Reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            owners.PushBack(FrameOwnerAt(i));
        for (dom::Element* owner : owners)
            out.PushBack(ChildFrameFor(owner));
    }

    void Page::LoadScriptDocument(core::StringView html)
    {
        PageNavigationTiming record;
        const uint64_t now = core::Clock::Now();
        record.values[PageNavigationTiming::kStartField] = now;
        record.values[PageNavigationTiming::kFetchStartField] = now;
        record.values[PageNavigationTiming::kResponseEndField] = now;
        pendingTiming = record;
        documentEncoding = core::String("UTF-8");
        if (parent != nullptr)
            for (ChildFrame& frame : parent->childFrames)
                if (frame.page == this)
                {
                    frame.current = true;
                    frame.pendingFetchId = 0;
                    ++frame.navigationCount;
                    if (frame.element != nullptr)
                    {
                        frame.srcdocMode = IsSrcdocIFrame(frame.element);
                        frame.sourceText = core::String(FrameSourceURL(frame.element, frame.srcdocMode));
                    }
                    break;
                }
        LoadHTML(html);
    }

    core::StringView Page::FrameName() const noexcept
    {
        if (windowName)
            return windowName->View();
        if (frameElement != nullptr)
            return frameElement->GetAttribute("name");
        return {};
    }

    void Page::SetFrameName(core::StringView name)
    {
        windowName = core::String(name);
    }

    Page* Page::FindFrameByName(core::StringView name)
    {
        // Depth first with an explicit stack of (page, next child index): frame trees may be deep.
        struct Visit
        {
            Page* page;
            uint64_t next;
        };
        core::Array<Visit> stack;
        stack.PushBack(Visit{this, 0});
        core::Array<Page*> children;
        while (!stack.IsEmpty())
        {
            Visit& visit = stack[stack.Count() - 1];
            children.Clear();
            visit.page->ChildFramePages(children);
            if (visit.next >= children.Count())
            {
                stack.Resize(stack.Count() - 1);
                continue;
            }
            Page* child = children[visit.next++];
            if (child == nullptr)
                continue;
            if (child->FrameName() == name)
                return child;
            stack.PushBack(Visit{child, 0});
        }
        return nullptr;
    }

    Page* FrameByTargetName(Page& page, core::StringView target)
    {
        if (target.IsEmpty() || fetchtext::EqualsIgnoringAsciiCase(target, "_self"))
            return &page;
        if (fetchtext::EqualsIgnoringAsciiCase(target, "_parent"))
            return page.parent != nullptr ? page.parent : &page;
        Page* top = page.TopPage();
        if (fetchtext::EqualsIgnoringAsciiCase(target, "_top"))
            return top;
        if (fetchtext::EqualsIgnoringAsciiCase(target, "_blank"))
            return nullptr;
        // A name finds only frames the page may know of: those of its origin or below a frame of
        // its origin (its own frames among them), and its top page. Any other name asks for a
        // new window.
        if (Page* found = page.FindFrameByName(target);
            found != nullptr && IsSameOriginWithFrameOrAncestor(page, *found))
            return found;
        if (top->FrameName() == target)
            return top;
        Page* found = top->FindFrameByName(target);
        return found != nullptr && IsSameOriginWithFrameOrAncestor(page, *found) ? found : nullptr;
    }

    core::StringView TabTarget(const Page& page, core::StringView target) noexcept
    {
        const bool keepsTab = target.IsEmpty() || fetchtext::EqualsIgnoringAsciiCase(target, "_self") ||
                              fetchtext::EqualsIgnoringAsciiCase(target, "_parent") ||
                              fetchtext::EqualsIgnoringAsciiCase(target, "_top");
        return page.IsTopPage() && keepsTab ? target : core::StringView("_top");
    }
}
