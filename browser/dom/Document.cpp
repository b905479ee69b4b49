/*
 * Clones and names the non-element nodes, finds a document's landmark elements and keeps its plain
 * pointers to elements (focus, hover, active, target, top layer, pointer records) in step with the
 * tree. The setters for focus, hover, active and target return early when nothing changes;
 * otherwise they store the new value, raise mutationCount and tell styleTracker if there is one.
 * Caches can compare the counters to learn whether an answer still holds. NodeRemoved clears or
 * moves the pointers that lead into a removed subtree, and needs the removed node still linked to
 * its parent, since the new positions are worked out from there.
 */
#include "browser/dom/Document.h"

#include "browser/dom/ShadowRoot.h"

namespace browser::dom
{
    namespace
    {
        // Climbs from the reference towards the root; the removed node counts as inside itself. A
        // fragment without a parent is left through its host, so an element in a shadow tree is
        // found inside when the shadow host or one of its ancestors is removed. A null reference
        // gives false.
        bool IsInsideRemovedSubtree(const Node* reference, const Node* removed) noexcept
        {
            for (const Node* node = reference; node != nullptr;)
            {
                if (node == removed)
                    return true;
                if (node->parent != nullptr)
                    node = node->parent;
                else if (node->nodeType == FragmentNodeType)
                    node = static_cast<const DocumentFragment*>(node)->host;
                else
                    node = nullptr;
            }
            return false;
        }

        // Picks the element that pointer records fall back to when the removed node goes: normally
        // its parent element, the slot it was assigned to if that parent has a shadow root, or the
        // host if it sat directly in a shadow root. Null when there is none, as for a child of the
        // document. It must run before the node is unlinked, as it starts from removed->parent.
        Element* FlatTreeReplacementTarget(Node* removed)
        {
            Node* child = removed;
            Node* node = removed->parent;
            while (node != nullptr)
            {
                if (node->nodeType == ElementNodeType)
                {
                    Element* element = static_cast<Element*>(node);
                    if (!element->shadowRoot)
                        return element;
                    // Children of a shadow host appear where a slot takes them, so the host itself
                    // is not the flat tree parent. A child without a slot had no place there,
                    // hence the null result.
                    Element* slot = FindAssignedSlot(child, false);
                    if (slot == nullptr)
                        return nullptr;
                    return slot;
                }
                if (node->nodeType == FragmentNodeType && static_cast<DocumentFragment*>(node)->host != nullptr)
                    return static_cast<DocumentFragment*>(node)->host;
                child = node;
                node = node->parent;
            }
            return nullptr;
        }

        bool IsAsciiWhitespaceForTitle(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }
    }

    core::StringView Text::NodeName() const
    {
        return isCDATA ? core::StringView("#cdata-section") : core::StringView("#text");
    }

    core::Ptr<Node> Text::Clone(bool) const
    {
        // The subclass constructor sets isCDATA, so the copy keeps its node name; a plain Text
        // would turn the section into ordinary text.
        if (isCDATA)
            return core::Ptr<Node>(new CDATASection(data));
        return core::Ptr<Node>(new Text(data));
    }

    void Text::AppendData(core::StringView more)
    {
        AppendGrowing(data, more);
        // Text outside a connected tree grows silently: no counter moves and no tracker hears of
        // it. The data is already extended when the tracker is told.
        if (Document* document = ConnectedDocument(this))
        {
            ++document->mutationCount;
            if (document->styleTracker != nullptr)
                document->styleTracker->TextChanged(this);
        }
    }

    core::StringView Comment::NodeName() const { return "#comment"; }
    core::Ptr<Node> Comment::Clone(bool) const { return core::Ptr<Node>(new Comment(data)); }
    core::Ptr<Node> DocumentType::Clone(bool) const { return core::Ptr<Node>(new DocumentType(name, publicId, systemId)); }
    core::Ptr<Node> ProcessingInstruction::Clone(bool) const { return core::Ptr<Node>(new ProcessingInstruction(target, data)); }
    core::StringView DocumentFragment::NodeName() const { return "#document-fragment"; }

    core::Ptr<Node> DocumentFragment::Clone(bool deep) const
    {
        core::Ptr<Node> copy(new DocumentFragment());
        if (deep)
            CloneChildrenInto(this, copy.Get());
        return copy;
    }

    namespace
    {
        uint64_t NextDocumentSerial() noexcept
        {
            static uint64_t counter = 0;
            // Adding before returning makes the first serial 1. Relaxed order is enough because
            // only uniqueness matters; no other memory is published through the counter.
            return __atomic_add_fetch(&counter, uint64_t(1), __ATOMIC_RELAXED);
        }
    }

    Document::Document() : Node(DocumentNodeType), contentType("text/html"), serial(NextDocumentSerial())
    {
        connectedTree = this;
    }

    Document::~Document()
    {
        // References into the tree must not be followed while it is torn down.
        styleTracker = nullptr;
        // A target taken out of the tree may outlive the document.
        if (targetElement != nullptr)
            targetElement->rareData->targetOf = nullptr;
    }

    core::StringView Document::NodeName() const { return "#document"; }

    // Copies the mode, content type, address and XML flag, and the children if deep. Focus, hover,
    // top layer, pointer records and counters start fresh, and the copy gets its own serial, so
    // caches keyed on the serial never mix the two.
    core::Ptr<Node> Document::Clone(bool deep) const
    {
        core::Ptr<Document> copy(new Document());
        copy->mode = mode;
        copy->contentType = contentType;
        copy->address = address;
        copy->isXMLDocument = isXMLDocument;
        if (deep)
            CloneChildrenInto(this, copy.Get());
        return core::Ptr<Node>(copy.Detach());
    }

    // Makes the inert document on first use and keeps it for later calls. An inert document
    // answers with itself, so templates nested in templates share one owner instead of starting a
    // chain of documents. Content type and XML flag are taken at creation; later changes to this
    // document do not reach it.
    Document* Document::TemplateContentsOwner()
    {
        if (isInertTemplateDocument)
            return this;
        if (!inertTemplateDocument)
        {
            inertTemplateDocument = core::Ptr<Document>(new Document());
            inertTemplateDocument->isInertTemplateDocument = 1;
            inertTemplateDocument->contentType = contentType;
            inertTemplateDocument->isXMLDocument = isXMLDocument;
        }
        return inertTemplateDocument.Get();
    }

    Element* Document::DocumentElement() const noexcept
    {
        for (const core::Ptr<Node>& child : children)
            if (child->nodeType == ElementNodeType)
                return static_cast<Element*>(child.Get());
        return nullptr;
    }

    Element* Document::Head() const noexcept
    {
        const Element* root = DocumentElement();
        if (root == nullptr)
            return nullptr;
        // The head is an HTML element: a "head" of another namespace (a prefixed one from script) is not.
        for (const core::Ptr<Node>& child : root->children)
            if (child->nodeType == ElementNodeType && static_cast<Element*>(child.Get())->IsHTML("head"))
                return static_cast<Element*>(child.Get());
        return nullptr;
    }

    // Looser than Body: the root may be any element, the child is matched by local name in any
    // namespace, and a frameset is not accepted.
    Element* Document::FirstBodyChild() const noexcept
    {
        const Element* root = DocumentElement();
        if (root == nullptr)
            return nullptr;
        for (const core::Ptr<Node>& child : root->children)
            if (child->nodeType == ElementNodeType && static_cast<Element*>(child.Get())->localName.View().Equals("body"))
                return static_cast<Element*>(child.Get());
        return nullptr;
    }

    // Needs an HTML html root and returns its first body or frameset child in tree order,
    // whichever comes first.
    Element* Document::Body() const noexcept
    {
        const Element* root = DocumentElement();
        if (root == nullptr || !root->IsHTML("html"))
            return nullptr;
        for (const core::Ptr<Node>& child : root->children)
        {
            if (child->nodeType != ElementNodeType)
                continue;
            Element* element = static_cast<Element*>(child.Get());
            if (element->IsHTML("body") || element->IsHTML("frameset"))
                return element;
        }
        return nullptr;
    }

    Element* Document::TitleElement() const noexcept
    {
        const Element* root = DocumentElement();
        // Under an SVG root only a direct child title in the SVG namespace counts, and without one
        // the answer is null: the search for an HTML title further down is not tried.
        if (root != nullptr && root->namespaceId == SVGNamespace && root->localName.View().Equals("svg"))
        {
            for (const core::Ptr<Node>& child : root->children)
            {
                if (child->nodeType != ElementNodeType)
                    continue;
                Element* element = static_cast<Element*>(child.Get());
                if (element->namespaceId == SVGNamespace && element->localName.View().Equals("title"))
                    return element;
            }
            return nullptr;
        }
        for (const Node* node = NextInTree(this); node != nullptr; node = node->NextInTree(this))
            if (node->nodeType == ElementNodeType && static_cast<const Element*>(node)->IsHTML("title"))
                return const_cast<Element*>(static_cast<const Element*>(node));
        return nullptr;
    }

    // Joins the title's direct text children, CDATA included as it has the same node type, then
    // strips and collapses ASCII whitespace. Text inside child elements is left out. No title
    // element gives an empty string.
    core::String Document::Title() const
    {
        core::String result;
        const Element* title = TitleElement();
        if (title == nullptr)
            return result;
        core::String text;
        for (const core::Ptr<Node>& child : title->children)
            if (child->nodeType == TextNodeType)
                AppendGrowing(text, static_cast<const Text*>(child.Get())->data.View());
        bool pendingSpace = false;
        for (const char c : text)
        {
            if (IsAsciiWhitespaceForTitle(c))
            {
                // A space is only remembered here and written before the next other character.
                // Leading whitespace is dropped because the result is still empty, trailing
                // whitespace because nothing follows: "  A \n B " becomes "A B".
                pendingSpace = !result.IsEmpty();
                continue;
            }
            if (pendingSpace)
                AppendByte(result, ' ');
            pendingSpace = false;
            AppendByte(result, c);
        }
        return result;
    }

    void Document::ReportGlobalChange()
    {
        ++mutationCount;
        if (styleTracker != nullptr)
            styleTracker->RestyleAll();
    }

    // Puts the element last, taking out an earlier entry first so that it is listed once: adding A
    // to [A, B] gives [B, A]. The change is counted and reported even if the element was already
    // last.
    void Document::AddToTopLayer(Element* element)
    {
        for (uint64_t i = 0; i < topLayer.Count(); ++i)
        {
            if (topLayer[i] == element)
            {
                topLayer.RemoveAt(i);
                break;
            }
        }
        topLayer.PushBack(element);
        ++mutationCount;
        if (styleTracker != nullptr)
            styleTracker->StateChanged(element);
    }

    // Stops at the first match, which is enough because AddToTopLayer lists an element once. An
    // element that is not listed changes no counter. The popover and modal flags are left as they
    // are.
    void Document::RemoveFromTopLayer(Element* element)
    {
        for (uint64_t i = 0; i < topLayer.Count(); ++i)
        {
            if (topLayer[i] == element)
            {
                topLayer.RemoveAt(i);
                ++mutationCount;
                if (styleTracker != nullptr)
                    styleTracker->StateChanged(element);
                return;
            }
        }
    }

    // Dropping the old pair first keeps at most one pair for each element. A null associated
    // element therefore just clears the pair.
    void Document::SetAssociatedElement(Element* element, Element* associated)
    {
        TakeAssociatedElement(element);
        if (associated != nullptr)
            shownPairs.PushBack(ShownElementPair{element, associated});
    }

    // Returns the associated element and forgets the pair, so a second call for the same element
    // gives null.
    Element* Document::TakeAssociatedElement(Element* element)
    {
        for (uint64_t i = 0; i < shownPairs.Count(); ++i)
        {
            if (shownPairs[i].element == element)
            {
                Element* associated = shownPairs[i].associated;
                shownPairs.RemoveAt(i);
                return associated;
            }
        }
        return nullptr;
    }

    void Document::RemoveFromShownList(Element* element)
    {
        // Walks backwards so that a removal does not shift entries still to be visited; repeated
        // entries of the element all go.
        for (uint64_t i = shownList.Count(); i-- > 0;)
            if (shownList[i] == element)
                shownList.RemoveAt(i);
    }

    // Finds the pointer's record or appends a fresh one, so asking for an unknown id adds it. The
    // reference points into the array: a later call that appends may move the records, so do not
    // hold it across one.
    PointerRecord& Document::PointerRecordFor(int32_t pointerId)
    {
        for (PointerRecord& record : pointerRecords)
            if (record.pointerId == pointerId)
                return record;
        PointerRecord record;
        record.pointerId = pointerId;
        return pointerRecords.PushBack(record);
    }

    bool Document::InStyleDependencySet(Element* element) const noexcept
    {
        return styleDependencySet.Contains(element);
    }

    void Document::SetFocusedElement(Element* element)
    {
        if (focusedElement == element)
            return;
        Element* old = focusedElement;
        // Stored before the tracker is told, so that a tracker reading focusedElement sees the new
        // element; the old one is passed along.
        focusedElement = element;
        ++mutationCount;
        if (styleTracker != nullptr)
            styleTracker->FocusChanged(old, element);
    }

    void Document::SetSequentialFocusStart(Node* node, bool after) noexcept
    {
        sequentialFocusStart = node;
        // Without a node the after flag is cleared too, so a cleared starting point carries no
        // leftover side.
        sequentialFocusStartAfter = node != nullptr && after ? 1 : 0;
    }

    void Document::MoveSequentialFocusStartOutOf(Node* removed) noexcept
    {
        if (sequentialFocusStart == nullptr || !IsInsideRemovedSubtree(sequentialFocusStart, removed))
            return;
        // The point stays where the removed node was: just past its previous sibling, else at the
        // start of its parent.
        Node* parent = removed->parent;
        if (parent == nullptr)
        {
            SetSequentialFocusStart(nullptr);
            return;
        }
        // With the removed node at index 2 the point goes just past children[1]; at index 0 there
        // is no previous sibling, so it becomes the parent with after unset. The index is only
        // meaningful while the node is still among its parent's children.
        const uint64_t index = ChildIndex(removed);
        Node* before = index > 0 && index <= parent->children.Count() ? parent->children[index - 1].Get() : nullptr;
        SetSequentialFocusStart(before != nullptr ? before : parent, before != nullptr);
    }

    void Document::SetFocusVisible(bool visible)
    {
        if ((focusVisible != 0) == visible)
            return;
        focusVisible = visible ? 1 : 0;
        ++mutationCount;
        if (styleTracker != nullptr)
            styleTracker->FocusChanged(focusedElement, focusedElement);
    }

    // Raises stateMutationCount together with mutationCount, so their difference stays put: 10 and
    // 4 become 11 and 5, still 6 apart. Caches that depend on nodes and attributes alone can
    // compare that difference and survive mouse movement. SetActiveElement counts the same way.
    void Document::SetHoveredElement(Element* element)
    {
        if (hoveredElement == element)
            return;
        Element* old = hoveredElement;
        hoveredElement = element;
        ++hoverCount;
        ++mutationCount;
        ++stateMutationCount;
        if (styleTracker != nullptr)
            styleTracker->HoverChanged(old, element);
    }

    // Keeps two links in step: targetElement here and targetOf in the element's rare data.
    // Whichever side is destroyed first can then clear the other's pointer.
    void Document::SetTargetElement(Element* element)
    {
        if (targetElement == element)
            return;
        // Made before anything changes: the link back may need the element's rare data.
        if (element != nullptr)
            element->EnsureRareDataUnreported();
        Element* old = targetElement;
        // The rare data is there without a check, since an element becomes the target only after
        // it has been made.
        if (old != nullptr)
            old->rareData->targetOf = nullptr;
        targetElement = element;
        if (element != nullptr)
        {
            // An element is the target of one document at a time (it may have been adopted).
            if (Document* other = element->rareData->targetOf)
                other->targetElement = nullptr;
            element->rareData->targetOf = this;
        }
        ++mutationCount;
        // Only elements of this tree have styles here to change.
        if (styleTracker != nullptr)
        {
            // The old target may have left the tree or moved to another document while it stayed
            // the target.
            if (old != nullptr && ConnectedDocument(old) == this)
                styleTracker->StateChanged(old);
            if (element != nullptr && ConnectedDocument(element) == this)
                styleTracker->StateChanged(element);
        }
    }

    void Document::SetActiveElement(Element* element)
    {
        if (activeElement == element)
            return;
        Element* old = activeElement;
        activeElement = element;
        ++hoverCount;
        ++mutationCount;
        ++stateMutationCount;
        if (styleTracker != nullptr)
            styleTracker->HoverChanged(old, element);
    }

    // Sweeps each kind of reference in turn. Lists are walked backwards because entries are
    // removed on the way, and the shadow-aware test also catches elements in shadow trees below
    // the removed node.
    void Document::NodeRemoved(Node* removed)
    {
        for (uint64_t i = shownList.Count(); i-- > 0;)
            if (IsInsideRemovedSubtree(shownList[i], removed))
                shownList.RemoveAt(i);
        // A pair goes when either of its elements leaves, as the other half would otherwise hold a
        // pointer to a node that may be destroyed.
        for (uint64_t i = shownPairs.Count(); i-- > 0;)
            if (IsInsideRemovedSubtree(shownPairs[i].element, removed) || IsInsideRemovedSubtree(shownPairs[i].associated, removed))
                shownPairs.RemoveAt(i);
        for (uint64_t i = topLayer.Count(); i-- > 0;)
        {
            Element* element = topLayer[i];
            if (!IsInsideRemovedSubtree(element, removed))
                continue;
            topLayer.RemoveAt(i);
            // An element that leaves the top layer this way is no longer a showing popover or a
            // modal, so the flags are cleared here; each flag that was set counts and reports as
            // its own change.
            if (element->popoverShowing)
            {
                element->popoverShowing = 0;
                ++mutationCount;
                if (styleTracker != nullptr)
                    styleTracker->StateChanged(element);
            }
            if (element->modal)
            {
                element->modal = 0;
                ++mutationCount;
                if (styleTracker != nullptr)
                    styleTracker->StateChanged(element);
            }
        }
        // Moves an existing starting point first. If the focused element is leaving too, its
        // position replaces that one below.
        MoveSequentialFocusStartOutOf(removed);
        if (focusedElement != nullptr && IsInsideRemovedSubtree(focusedElement, removed))
        {
            // The next Tab goes on from where the focused element was.
            SetSequentialFocusStart(focusedElement);
            MoveSequentialFocusStartOutOf(removed);
            if (styleTracker != nullptr)
                styleTracker->FocusChanged(focusedElement, nullptr);
            focusedElement = nullptr;
        }
        if (hoveredElement != nullptr && IsInsideRemovedSubtree(hoveredElement, removed))
        {
            if (styleTracker != nullptr)
                styleTracker->HoverChanged(hoveredElement, nullptr);
            // Caches keyed on hoverCount must notice that the hovered element went, even though no
            // setter ran.
            ++hoverCount;
            hoveredElement = nullptr;
        }
        if (!pointerRecords.IsEmpty())
        {
            // Depends only on the removed node, so one lookup serves all records; it is skipped
            // when there are none.
            Element* replacement = FlatTreeReplacementTarget(removed);
            for (PointerRecord& record : pointerRecords)
            {
                if (record.target != nullptr && IsInsideRemovedSubtree(record.target, removed))
                {
                    // If a button is removed from a plain div under the pointer, target and
                    // lastTarget become the div, while a downTarget on the button becomes null.
                    // hasTarget follows whether a replacement was found.
                    record.target = replacement;
                    record.hasTarget = replacement != nullptr ? 1 : 0;
                }
                if (record.lastTarget != nullptr && IsInsideRemovedSubtree(record.lastTarget, removed))
                    record.lastTarget = replacement;
                if (record.capture != nullptr && IsInsideRemovedSubtree(record.capture, removed))
                {
                    record.capture = nullptr;
                    // Records that the capture ended through removal, which a null capture alone
                    // would not tell apart from never having had one. A capture that was still
                    // pending is dropped without this mark.
                    record.captureReleased = 1;
                }
                if (record.pendingCapture != nullptr && IsInsideRemovedSubtree(record.pendingCapture, removed))
                    record.pendingCapture = nullptr;
                if (record.downTarget != nullptr && IsInsideRemovedSubtree(record.downTarget, removed))
                    record.downTarget = nullptr;
            }
        }
        // The active element shares the hover report and hoverCount, as in SetActiveElement.
        if (activeElement != nullptr && IsInsideRemovedSubtree(activeElement, removed))
        {
            if (styleTracker != nullptr)
                styleTracker->HoverChanged(activeElement, nullptr);
            ++hoverCount;
            activeElement = nullptr;
        }
        // Only the pointer is dropped here: no counter moves and the tracker is not told.
        if (pointerLockElement != nullptr && IsInsideRemovedSubtree(pointerLockElement, removed))
            pointerLockElement = nullptr;
    }
}
