/*
 * Turns DOM change notices into bits of `pending`, a mask of the resource kinds the page has to
 * look at again. Every notice goes to `restyle` first. Attribute changes then map a name to kinds
 * and pass through RecordFor, while insertions and removals go through CheckSources, which scans
 * the child's subtree. Both paths climb to the tree's root to learn whether the node is in a
 * document and whether a shadow boundary was crossed. Bits already pending are not searched for
 * again, so the work shrinks as the mask fills; nothing here clears a bit.
 */
#include "browser/style/SourceTracker.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/style/RestyleTracker.h"

#include "core/Array.h"

#include <initializer_list>

namespace browser
{
    namespace
    {
        // Answers false for null, so callers may pass the parent of a text node that has none.
        bool SourceIsStyleElement(const dom::Node* node) noexcept
        {
            if (node == nullptr || !dom::IsElement(node))
                return false;
            const dom::Element* element = static_cast<const dom::Element*>(node);
            return element->localName.View().Equals("style") &&
                   (element->namespaceId == dom::HTMLNamespace || element->namespaceId == dom::SVGNamespace);
        }

        // Views, so that the names' lengths are fixed when compiled rather than measured at each call.
        bool SourceNameIn(core::StringView name, std::initializer_list<core::StringView> names) noexcept
        {
            for (const core::StringView& entry : names)
                if (name.Equals(entry))
                    return true;
            return false;
        }

        // HTML elements reachable by their "name".
        bool SourceIsNamedKind(const dom::Element* element) noexcept
        {
            // The flag test comes first and spares most elements the string comparisons. A tag
            // added to the list also needs that flag set on its elements, or it is never reached.
            return (element->nameFlags & dom::ElementNameFlags::SourceName) != 0 && element->IsInHTMLNamespace() &&
                   SourceNameIn(element->localName.View(), {"embed", "form", "img", "object", "iframe"});
        }

        // What the climb from a node found; the defaults describe a node in a detached tree.
        struct SourceScope
        {
            bool inDocument = false;
            bool crossedShadow = false;
        };

        // Goes to the root of the node's tree, passing from shadow roots to their hosts.
        SourceScope SourceScopeOf(const dom::Node* node) noexcept
        {
            SourceScope scope;
            // Each round jumps to the root of one tree. A document ends the climb with success, a
            // shadow root continues it from the host, and a detached element or a fragment without
            // a host ends it with inDocument still false.
            while (node != nullptr)
            {
                const dom::Node* root = dom::RootOf(node);
                if (root->nodeType == dom::DocumentNodeType)
                {
                    scope.inDocument = true;
                    break;
                }
                if (root->nodeType != dom::FragmentNodeType)
                    break;
                const dom::Element* host = static_cast<const dom::DocumentFragment*>(root)->host;
                if (host == nullptr)
                    break;
                // Stays set for the rest of the climb, so a node two shadow trees deep is reported
                // like one that is one deep.
                scope.crossedShadow = true;
                node = host;
            }
            return scope;
        }
    }

    uint8_t ElementSourceKinds(const dom::Element* element) noexcept
    {
        // Elements without the flag leave here before any name is compared, so each tag tested
        // below must carry it.
        if ((element->nameFlags & dom::ElementNameFlags::SourceName) == 0)
            return 0;
        const core::StringView name = element->localName.View();
        if (SourceIsStyleElement(element) || element->IsHTML("link"))
            return kSourceStyles;
        if (element->IsHTML("object"))
            return kSourceObjects;
        if (element->IsHTML("iframe"))
            return kSourceFrames;
        if (SourceNameIn(name, {"img", "source", "embed", "video", "canvas"}))
            return kSourcePictures;
        // An input counts by its current type, which is why AttributeSourceKinds also watches
        // "type" and not just "src".
        if (element->IsHTML("input") && element->InputType().Equals("image"))
            return kSourcePictures;
        if (name.Equals("base"))
            return kSourceBaseUrl;
        return 0;
    }

    bool IsPlainAttributeName(core::StringView name) noexcept
    {
        // Keeps the five-character head below inside the name. For "data-x" the head is "data-"
        // and matches; "styles" has the head "style" but fails the whole-name comparison.
        if (name.Length() < 5)
            return false;
        const core::StringView head(name.Begin(), name.Begin() + 5);
        return name.Equals("style") || head.Equals("data-") || head.Equals("aria-");
    }

    uint8_t AttributeSourceKinds(const dom::Element* element, core::StringView name) noexcept
    {
        // Only a style source cares about such a name, as it does about any.
        if (IsPlainAttributeName(name))
            return SourceIsStyleElement(element) || element->IsHTML("link") ? kSourceStyles : 0;
        const core::StringView tag = element->localName.View();
        // The first matching test decides and one kind at most is returned, so the order of these
        // tests matters: an "id" change answers here whatever the tag is.
        if (name.Equals("id"))
            return kSourceNames;
        if (name.Equals("name") && SourceIsNamedKind(element))
            return kSourceNames;
        if (SourceIsStyleElement(element) || element->IsHTML("link"))
            return kSourceStyles;
        if (tag.Equals("input") && SourceNameIn(name, {"type", "src"}))
            return kSourcePictures;
        if (tag.Equals("embed") && SourceNameIn(name, {"src", "type"}))
            return kSourcePictures;
        if (tag.Equals("video") && name.Equals("poster"))
            return kSourcePictures;
        if (tag.Equals("img") && SourceNameIn(name, {"src", "srcset", "sizes"}))
            return kSourcePictures;
        if (tag.Equals("source") && SourceNameIn(name, {"srcset", "sizes", "media", "type"}))
            return kSourcePictures;
        if (element->IsHTML("object") && SourceNameIn(name, {"data", "type"}))
            return kSourceObjects;
        if (tag.Equals("base") && name.Equals("href"))
            return kSourceBaseUrl;
        return 0;
    }

    // Walks the light tree first and shadow trees afterwards, and only if style sources are wanted
    // and still missing. The result never holds a bit outside `wanted`.
    uint8_t SubtreeSourceKinds(const dom::Element* root, bool inShadowTree, uint8_t wanted)
    {
        // 1. What is looked for.
        const uint8_t looked = inShadowTree ? static_cast<uint8_t>(wanted & kSourceStyles) : wanted;
        const bool stylesWanted = (wanted & kSourceStyles) != 0;
        uint8_t found = 0;
        core::Array<const dom::ShadowRoot*> shadowRoots;
        // 2, 3. The subtree in tree order, while something is missing.
        for (const dom::Node* node = root; node != nullptr && (found & looked) != looked; node = node->NextInTree(root))
        {
            if (!dom::IsElement(node))
                continue;
            const dom::Element* element = static_cast<const dom::Element*>(node);
            uint8_t yields = ElementSourceKinds(element);
            // An empty id does not count, but the name test checks the view's pointer and not its
            // length, so it asks whether a value is there, not whether it has characters.
            if (!element->Id().IsEmpty() || (SourceIsNamedKind(element) && element->GetAttribute("name").Begin() != nullptr))
                yields |= kSourceNames;
            found |= yields & looked;
            // Shadow roots are queued only while no style source is known, because style sources
            // are all they can add.
            if (element->shadowRoot && stylesWanted && (found & kSourceStyles) == 0)
            {
                if (element->shadowRoot->hasAdoptedStyleSheets != 0)
                    found |= kSourceStyles;
                shadowRoots.PushBack(element->shadowRoot.Get());
            }
        }
        // 4. Style sources inside the shadow trees met, and those nested in them.
        for (uint64_t i = 0; i < shadowRoots.Count() && stylesWanted && (found & kSourceStyles) == 0; ++i)
        {
            // Taken out of the array before the walk, since the PushBack below may move the
            // array's storage. The outer loop re-reads Count() for the same reason: nested shadow
            // roots join the end and are visited without recursion.
            const dom::ShadowRoot* shadow = shadowRoots[i];
            // Starts at the first node below the shadow root and stays within that tree.
            for (const dom::Node* node = shadow->NextInTree(shadow);
                 node != nullptr && (found & kSourceStyles) == 0; node = node->NextInTree(shadow))
            {
                if (!dom::IsElement(node))
                    continue;
                const dom::Element* element = static_cast<const dom::Element*>(node);
                found |= ElementSourceKinds(element) & kSourceStyles;
                if (element->shadowRoot)
                {
                    if (element->shadowRoot->hasAdoptedStyleSheets != 0)
                        found |= kSourceStyles;
                    shadowRoots.PushBack(element->shadowRoot.Get());
                }
            }
        }
        // 5.
        return found;
    }

    void SourceTracker::RecordFor(const dom::Node* node, uint8_t kinds) noexcept
    {
        // A change in a detached tree records nothing; its elements are examined when the tree is
        // inserted.
        const SourceScope scope = SourceScopeOf(node);
        if (!scope.inDocument)
            return;
        pending |= scope.crossedShadow ? static_cast<uint8_t>(kinds & kSourceStyles) : kinds;
    }

    // Serves insertion and removal alike: a source that arrives and one that goes both make the
    // page's view of that kind stale.
    void SourceTracker::CheckSources(dom::Node* parent, dom::Node* child)
    {
        // 1. The text of a style element, or a processing instruction of the document.
        if ((SourceIsStyleElement(parent) ||
             (parent->nodeType == dom::DocumentNodeType && child->nodeType == dom::ProcessingInstructionNodeType)) &&
            (pending & kSourceStyles) == 0)
            RecordFor(parent, kSourceStyles);
        // 2. Only elements inside a document bring kinds of their own.
        if (pending == kSourceAll || !dom::IsElement(child))
            return;
        // Asked of the parent and not the child, so the answer does not depend on whether the
        // child is linked at this moment.
        const SourceScope scope = SourceScopeOf(parent);
        if (!scope.inDocument)
            return;
        // 3. The kinds still missing that the subtree yields.
        const uint8_t missing = static_cast<uint8_t>(kSourceAll & ~pending);
        // Only missing kinds are searched for: with pending 0x09 the scan looks for 0x36, and it
        // stops as soon as those are found.
        pending |= SubtreeSourceKinds(static_cast<dom::Element*>(child), scope.crossedShadow, missing);
    }

    void SourceTracker::AttributeChanged(dom::Element* element, core::StringView name, bool existed,
                                         core::StringView oldValue)
    {
        restyle->AttributeChanged(element, name, existed, oldValue);
        const uint8_t kinds = AttributeSourceKinds(element, name);
        // Skips the climb to the root when the attribute touches no kind or its kind is already
        // pending.
        if ((kinds & ~pending) != 0)
            RecordFor(element, kinds);
    }

    void SourceTracker::ChildInserted(dom::Node* parent, dom::Node* child)
    {
        restyle->ChildInserted(parent, child);
        CheckSources(parent, child);
    }

    void SourceTracker::ChildRemoved(dom::Node* parent, dom::Node* child)
    {
        restyle->ChildRemoved(parent, child);
        // The hook gets the root of the removed subtree once, not each descendant, and before the
        // subtree is scanned.
        if (elementLeaving != nullptr && dom::IsElement(child))
            elementLeaving(leavingContext, child);
        CheckSources(parent, child);
    }

    void SourceTracker::TextChanged(dom::Text* text)
    {
        restyle->TextChanged(text);
        dom::Node* parent = text->parent;
        // Text without a parent fails the style test, so no separate null check is needed.
        if (SourceIsStyleElement(parent) && (pending & kSourceStyles) == 0)
            RecordFor(parent, kSourceStyles);
    }

    void SourceTracker::DataChanged(dom::Node* node, uint64_t first, uint64_t second)
    {
        restyle->DataChanged(node, first, second);
        // A processing instruction counts only directly under the document, so no climb is needed
        // to know that it is inside one.
        if (node->nodeType == dom::ProcessingInstructionNodeType && node->parent != nullptr &&
            node->parent->nodeType == dom::DocumentNodeType)
            pending |= kSourceStyles;
    }

    // State, focus, hover and shadow tree notices are passed on and leave `pending` alone.
    void SourceTracker::StateChanged(dom::Element* element) { restyle->StateChanged(element); }

    void SourceTracker::FocusChanged(dom::Element* oldElement, dom::Element* newElement)
    {
        restyle->FocusChanged(oldElement, newElement);
    }

    void SourceTracker::HoverChanged(dom::Element* oldElement, dom::Element* newElement)
    {
        restyle->HoverChanged(oldElement, newElement);
    }

    void SourceTracker::ShadowTreeChanged(dom::Element* host) { restyle->ShadowTreeChanged(host); }

    void SourceTracker::RestyleAll()
    {
        restyle->RestyleAll();
        // With every bit set, later insertions and removals skip the subtree scan until the page
        // clears a kind.
        pending = kSourceAll;
    }
}
