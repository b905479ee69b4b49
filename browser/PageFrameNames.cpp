// Frames by name: a page's child pages, its name, the page that a target name designates.

#include "browser/Page.h"

#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"

namespace browser
{
    // Appends to out without clearing it and passes null pages on too, so callers test each entry
    // before use.
    void Page::ChildFramePages(core::Array<Page*>& out)
    {
        for (const ChildFrame& frame : childFrames)
            out.PushBack(frame.page);
    }

    // A name given through SetFrameName wins over the frame element's attribute, even when it is
    // empty. A page with neither has the empty name.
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

    // Compares the names of pages below this one, a parent before its own children, and returns
    // the first match. This page's own name is not compared.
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
            // The reference points into the stack's storage, so next is advanced before the
            // PushBack below and visit is not used after it.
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

    // Keywords match in any letter case and come before names. A name is looked up below the page
    // first, then at the top page, then in the whole tree, so the nearest subtree wins over an
    // equal name elsewhere. Null means "_blank" or a name that no page has.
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
        if (Page* found = page.FindFrameByName(target))
            return found;
        if (top->FrameName() == target)
            return top;
        return top->FindFrameByName(target);
    }
}
