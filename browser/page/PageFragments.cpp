// The fragments of the page's document: which part a fragment indicates, the document's target
// element (what :target matches) and the scroll to it, and the moves of the page to another
// fragment of its document. Every route to a fragment (a load, a link, the location, a traversal,
// a frame's own) asks FindIndicatedPart, so that all of them agree on the element.

#include "browser/Page.h"

#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/ScrollPositions.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/layout/TransformBounds.h"
#include "browser/net/Encoding.h"
#include "browser/net/FetchText.h"
#include "browser/net/URL.h"
#include "browser/page/NavigationHandler.h"

namespace browser
{
    namespace
    {
        // The address's first "#", or its end when it has none.
        const char* FragmentStart(core::StringView address) noexcept
        {
            const char* hash = address.Begin();
            while (hash != address.End() && *hash != '#')
                ++hash;
            return hash;
        }

        // The element whose id is the name, else the first HTML "a" element in tree order whose
        // "name" attribute is the name; ids and names compare byte for byte.
        dom::Element* PotentialIndicatedElement(const dom::Document& document, core::StringView name)
        {
            if (dom::Element* byId = document.GetElementById(name))
                return byId;
            for (const dom::Node* node = document.FirstChild(); node != nullptr; node = node->NextInTree(&document))
            {
                if (!dom::IsElement(node))
                    continue;
                const dom::Element* element = static_cast<const dom::Element*>(node);
                if (!element->IsHTML("a"))
                    continue;
                const core::StringView value = element->GetAttribute("name");
                if (value.Begin() != nullptr && value == name)
                    return const_cast<dom::Element*>(element);
            }
            return nullptr;
        }
    }

    Page::IndicatedPart Page::FindIndicatedPart(core::StringView fragment) const
    {
        IndicatedPart part;
        if (!document)
            return part;
        if (fragment.IsEmpty())
        {
            part.top = true;
            return part;
        }
        // The fragment as the address has it first: an id may itself hold "%".
        part.element = PotentialIndicatedElement(*document, fragment);
        if (part.element != nullptr)
            return part;
        // Then as the text it encodes. Bytes that are no UTF-8 read as U+FFFD, so that "%FF" finds
        // no "\u00FF" and a valid sequence followed by a stray byte is not read byte by byte.
        const core::String decoded = encoding::DecodeUTF8Replacing(PercentDecode(fragment).View());
        const bool differs = !decoded.View().Equals(fragment);
        if (differs)
            part.element = PotentialIndicatedElement(*document, decoded.View());
        part.top = part.element == nullptr && fetchtext::EqualsIgnoringAsciiCase(decoded.View(), "top");
        return part;
    }

    bool Page::ScrollToFragmentBox(const layout::LayoutBox& box)
    {
        const layout::LayoutRect border = box.BorderRect();
        ScrollIntoView(box, border, graphics::kScrollAlignNearest, graphics::kScrollAlignStart, false);
        const layout::LayoutRect bounds = layout::TransformRectBounds(border, BoxToPageTransform(box));
        return !PinnedToViewport(box) && MoveScrollPosition(core::Vector2<float>{scrollX, bounds.y});
    }

    bool Page::ScrollToFragment(core::StringView fragment, bool* moved)
    {
        if (moved != nullptr)
            *moved = false;
        followedFragment = nullptr;
        if (!document)
            return false;
        const IndicatedPart part = FindIndicatedPart(fragment);
        document->SetTargetElement(part.element);
        if (part.top)
        {
            const bool went = ScrollTo(core::Vector2<float>{scrollX, 0});
            if (moved != nullptr)
                *moved = went;
            return false;
        }
        if (part.element == nullptr || !boxTree)
            return false;
        const layout::LayoutBox* box = boxTree->FindBoxForNode(part.element);
        if (box == nullptr)
            return false;
        const bool went = ScrollToFragmentBox(*box);
        if (moved != nullptr)
            *moved = went;
        // Pictures, fonts, sheets and scripts that change the layout above the element later must
        // not take it away from where the user was sent.
        followedFragment = document.Get();
        FocusFragmentTarget(part.element);
        return true;
    }

    void Page::KeepFragmentInView()
    {
        if (followedFragment == nullptr)
            return;
        dom::Element* target = document ? document->targetElement : nullptr;
        if (followedFragment != document.Get() || target == nullptr)
        {
            followedFragment = nullptr;
            return;
        }
        // Without a box (hidden for now, or out of the tree) it is followed again once it has one.
        const layout::LayoutBox* box = boxTree ? boxTree->FindBoxForNode(target) : nullptr;
        if (box == nullptr || PinnedToViewport(*box))
            return;
        // The viewport alone: a scroll box the user scrolled since keeps its place.
        const layout::LayoutRect bounds = layout::TransformRectBounds(box->BorderRect(), BoxToPageTransform(*box));
        MoveScrollPosition(core::Vector2<float>{scrollX, bounds.y});
    }

    void Page::FocusFragmentTarget(dom::Element* element)
    {
        dom::Document* shown = document.Get();
        if (shown == nullptr || element == nullptr || dom::ConnectedDocument(element) != shown)
            return;
        // Set before the focus moves: a listener may remove the element, which then leaves the
        // point where it was.
        shown->SetSequentialFocusStart(element);
        // The focusing steps without a scroll of their own: the fragment's scroll placed the view.
        SetFocusedElement(CanTakeFocus(element) ? element : nullptr);
    }

    bool Page::ScrollToURLFragment()
    {
        const core::StringView address = url.View();
        const char* hash = FragmentStart(address);
        if (hash == address.End())
        {
            followedFragment = nullptr;
            if (document)
                document->SetTargetElement(nullptr);
            return false;
        }
        return ScrollToFragment(core::StringView(hash + 1, address.End()));
    }

    dom::Element* Page::TargetURLFragment()
    {
        if (!document)
            return nullptr;
        const core::StringView address = url.View();
        const char* hash = FragmentStart(address);
        dom::Element* target = hash == address.End()
                                   ? nullptr
                                   : FindIndicatedPart(core::StringView(hash + 1, address.End())).element;
        if (target != document->targetElement)
            followedFragment = nullptr;
        document->SetTargetElement(target);
        return target;
    }

    bool Page::IsFragmentOfDocument(core::StringView address) const noexcept
    {
        const core::StringView document = url.View();
        const char* hash = FragmentStart(address);
        return hash != address.End() &&
               core::StringView(address.Begin(), hash).Equals(core::StringView(document.Begin(), FragmentStart(document)));
    }

    void Page::NavigateToFragmentEntry(core::StringView address, bool replace)
    {
        // The address the document already has takes the place of its entry.
        const bool inPlace = replace || url.View().Equals(address);
        if (scriptRunner != nullptr && scriptRunner->NavigateToFragmentEntry(*this, address, inPlace))
            return;
        NavigateToFragment(address);
        if (IsTopPage() && navigationHandler != nullptr)
            navigationHandler->SameDocumentEntry(*this, address, inPlace);
    }

    void Page::NavigateToFragment(core::StringView address)
    {
        const core::String oldURL = url;
        if (!oldURL.View().Equals(address))
            SetURL(address);
        if (scriptRunner != nullptr)
            scriptRunner->FragmentNavigated(*this, oldURL.View(), address);
        else
        {
            // A click's own style changes may have left the boxes out of date.
            LayOutDocument();
            ScrollToURLFragment();
        }
    }
}
