#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/FormState.h" // ---- radio groups
#include "browser/forms/TextControl.h" // ---- text areas
#include "browser/scripting/components/CustomElements.h" // ---- custom elements
#include "browser/scripting/html/ImageElement.h" // ---- image element
#include "browser/scripting/indexeddb/IndexedDBBindings.h" // ---- IndexedDB
#include "browser/scripting/media/MediaElementBindings.h" // ---- media elements
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/ranges/Range.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/media/TextTrackBindings.h" // ---- text tracks
#include "browser/scripting/ranges/Traversal.h" // ---- traversal
#include "core/Exception.h"
#include "core/HashMap.h"
#include "core/WideString.h"

namespace browser::scripting
{
    // The mutation steps of script: every tree change a binding makes goes through RemoveNode and
    // InsertBefore, which keep mutation records, slot assignment and live ranges current in the
    // order the DOM gives. Steps whose owners have not landed are marked where they go (node
    // iterators, custom elements, the picture, media and track steps, script elements, frames);
    // they must keep that place when they join.

    namespace
    {
        bool IsHTMLSlot(const dom::Node* node) noexcept
        {
            return node->nodeType == dom::ElementNodeType && static_cast<const dom::Element*>(node)->IsHTML("slot");
        }

        // About:blank iframes of a connected subtree get their child page, and its load, during the
        // insertion that connected them, so script reads contentWindow at once. Listeners of
        // those loads may remove later iframes or replace the window; each is checked again.
        void StartInsertedFrames(ScriptEngine& engine, dom::Node* node)
        {
            dom::Document* document = dom::ConnectedDocument(node);
            ScriptEngine::Window* window = engine.WindowOfDocument(document);
            if (window == nullptr)
                return;
            core::Array<dom::Element*> frames;
            core::Array<javascript::CellRef> held;
            for (dom::Node* at = node; at != nullptr; at = at->NextInTree(node))
                if (at->nodeType == dom::ElementNodeType && static_cast<dom::Element*>(at)->IsHTML("iframe"))
                {
                    frames.PushBack(static_cast<dom::Element*>(at));
                    // The wrapper keeps the element alive should a load listener remove it.
                    const javascript::Value wrapper = engine.GetWrapper(at);
                    held.PushBack(javascript::CellRef(wrapper.IsObject() ? wrapper.AsCell() : nullptr));
                }
            const uint64_t windowId = window->id;
            for (dom::Element* frame : frames)
            {
                ScriptEngine::Window* current = engine.WindowOfDocument(document);
                if (current == nullptr || current->id != windowId || dom::ConnectedDocument(frame) != document)
                    continue;
                if (Page* child = current->page->InitialBlankFrame(frame))
                    engine.FireLoad(*child);
            }
        }

        bool HasInsertionSteps(const dom::Node* node) noexcept
        {
            return dom::IsElement(node) &&
                   (static_cast<const dom::Element*>(node)->nameFlags & dom::ElementNameFlags::InsertionSteps) != 0;
        }

        // A childless node that is no script, image, source, media, track or frame element, put
        // into a parent that is no script element: the script, image, media, track and frame
        // insertion steps look for nothing else (they do not enter shadow trees or template
        // contents), so they have nothing to do. A step added behind this test must look only for
        // names ElementNameFlagsOf marks with InsertionSteps (or go before the test), or it would
        // skip every such leaf.
        bool HasNoElementInsertionSteps(const dom::Node* parent, const dom::Node* node) noexcept
        {
            return node->children.IsEmpty() && !HasInsertionSteps(node) && !HasInsertionSteps(parent);
        }

        bool IsExclusiveText(const dom::Node* node) noexcept
        {
            return node != nullptr && node->nodeType == dom::TextNodeType &&
                   static_cast<const dom::Text*>(node)->isCDATA == 0;
        }

        // The shadow root that is the node's root, when its host still has it; else null.
        dom::ShadowRoot* ShadowTreeOf(const dom::Node* node) noexcept
        {
            // A tree outside the document has no cached root: while no shadow root exists, a chain
            // built there is not walked up at each insertion.
            if (node->connectedTree == nullptr && !dom::AnyShadowRootExists())
                return nullptr;
            const dom::Node* root = dom::RootOf(node);
            if (root->nodeType != dom::FragmentNodeType)
                return nullptr;
            const dom::Element* host = static_cast<const dom::DocumentFragment*>(root)->host;
            if (host == nullptr || host->shadowRoot.Get() != root)
                return nullptr;
            return host->shadowRoot.Get();
        }

        // Visits the descendants of the root in tree order (the root first when asked); shadow
        // roots and template contents are not entered. Iterative: trees from script may be
        // arbitrarily deep.
        template <typename Visit>
        void WalkTree(dom::Node* root, bool withRoot, Visit&& visit)
        {
            core::Array<dom::Node*> pending;
            if (withRoot)
                pending.PushBack(root);
            else
                for (uint64_t i = root->children.Count(); i-- > 0;)
                    pending.PushBack(root->children[i].Get());
            while (!pending.IsEmpty())
            {
                dom::Node* node = pending[pending.Count() - 1];
                pending.RemoveAt(pending.Count() - 1);
                visit(node);
                for (uint64_t i = node->children.Count(); i-- > 0;)
                    pending.PushBack(node->children[i].Get());
            }
        }

        // The HTML slots of the subtree in tree order, the root first.
        void CollectSlots(dom::Node* root, core::Array<dom::Element*>& out)
        {
            WalkTree(root, true, [&out](dom::Node* node) {
                if (IsHTMLSlot(node))
                    out.PushBack(static_cast<dom::Element*>(node));
            });
        }

        bool HasSlotInSubtree(dom::Node* root)
        {
            core::Array<dom::Element*> slots;
            CollectSlots(root, slots);
            return !slots.IsEmpty();
        }

        bool AssignedNodesEmpty(const dom::Element* slot) noexcept
        {
            return !slot->SlotRecord() || slot->SlotRecord()->assignedNodes.IsEmpty();
        }

        // Every slot of the tree whose assigned nodes change on recomputation joins the list.
        void ReassignSlotsOf(dom::Node* root, core::Array<dom::Element*>& changed)
        {
            core::Array<dom::Element*> slots;
            CollectSlots(root, slots);
            for (dom::Element* slot : slots)
                if (dom::AssignSlottables(slot))
                    changed.PushBack(slot);
        }


        uint64_t Utf16Length(core::StringView text) noexcept
        {
            uint64_t length = 0;
            const char* cursor = text.Begin();
            const char* end = text.End();
            while (cursor < end)
                length += core::Utf8::NextBounded(cursor, end) >= 0x10000 ? 2 : 1;
            return length;
        }
    }

    core::String* CharacterDataOf(dom::Node* node) noexcept
    {
        switch (node->nodeType)
        {
        case dom::TextNodeType:
            return &static_cast<dom::Text*>(node)->data;
        case dom::CommentNodeType:
            return &static_cast<dom::Comment*>(node)->data;
        case dom::ProcessingInstructionNodeType:
            return &static_cast<dom::ProcessingInstruction*>(node)->data;
        default:
            return nullptr;
        }
    }

    void SetCharacterData(dom::Node* node, core::StringView text)
    {
        core::String* data = CharacterDataOf(node);
        if (data == nullptr)
            return;
        *data = core::String(text);
        ReportCharacterDataChange(node);
    }

    void ReportCharacterDataChange(dom::Node* node)
    {
        if (dom::Document* document = dom::ConnectedDocument(node))
        {
            ++document->mutationCount;
            if (document->styleTracker != nullptr)
            {
                if (node->nodeType == dom::TextNodeType)
                    document->styleTracker->TextChanged(static_cast<dom::Text*>(node));
                else
                    document->styleTracker->DataChanged(node, 0, 0);
            }
        }
    }

    uint64_t NodeLength(const dom::Node* node)
    {
        if (node->nodeType == dom::DocumentTypeNodeType)
            return 0;
        const core::String* data = CharacterDataOf(const_cast<dom::Node*>(node));
        if (data != nullptr)
            return Utf16Length(data->View());
        return node->children.Count();
    }

    MutationObserverRegistry* ScriptEngine::MutationObservers()
    {
        if (!m_runtime)
            return nullptr;
        if (!m_mutationObservers)
            m_mutationObservers = core::Ptr<MutationObserverRegistry>(new MutationObserverRegistry(*this));
        return m_mutationObservers.Get();
    }

    ScriptEngine::RemovalStep ScriptEngine::BeforeRemoval(dom::Node* node, bool inShadowTree)
    {
        // ---- custom elements: the disconnect flag (definitions exist and the node is connected).
        CustomElementReactions* reactions = m_customElements.Get();
        const bool disconnects =
            reactions != nullptr && reactions->definitionCount != 0 && dom::ConnectedDocument(node) != nullptr;
        // A removed subtree keeps its node document. Where script holds a node inside it but not
        // its root, the root is wrapped now, while its document is known, for the removal to name
        // the document on: otherwise the held nodes would have no document, and their media would
        // fetch for the caller's window (a left document's, once opened, for the page showing it).
        if (WrapperCellOf(node) == nullptr && IsWrappedAnywhere(node))
            static_cast<void>(GetWrapper(node));
        return {node, dom::FindAssignedSlot(node, false), DocumentOfNode(node, nullptr), node->nextSibling,
                inShadowTree && HasSlotInSubtree(node), disconnects};
    }

    void ScriptEngine::AfterRemoval(dom::Node* parent, const RemovalStep& step)
    {
        AdoptWrapper(step.node, step.oldDocument);
        if (step.disconnects) // ---- custom elements: disconnectedCallback reactions for the removed subtree.
            m_customElements.Get()->SubtreeDisconnected(step.node);
        AssignSlotsAfterRemove(parent, step.node, step.oldSlot, step.slotInSubtree);
        // ---- picture removal (parent, node, next sibling), media after removal, track removal.
        ImageNodeRemoved(*this, parent, step.node, step.nextSibling); // ---- image element
        MediaAfterRemoval(*this, parent, step.node); // ---- media elements
        TrackRemoved(*this, parent, step.node); // ---- text tracks
        IndexedDBFramesRemoved(*this, step.node); // ---- IndexedDB: removed frames' databases close
        forms::TextControl::TextareaChildrenChanged(parent); // ---- text areas: the selection follows a shorter value
    }

    core::Ptr<dom::Node> ScriptEngine::RemoveNode(dom::Node* node)
    {
        dom::Node* parent = node->parent;
        NodeIteratorsPreRemove(*this, node); // ---- traversal: the iterators' pre-removing steps
        MutationObserverRegistry* observers = MutationObservers();
        if (observers != nullptr && observers->HasRegistrations())
            observers->ChildRemoved(parent, node);
        RangesChildRemoving(*this, node); // ---- ranges
        const RemovalStep step = BeforeRemoval(node, ShadowTreeOf(parent) != nullptr);
        core::Ptr<dom::Node> removed = parent->RemoveChild(node);
        AfterRemoval(parent, step);
        return removed;
    }

    void ScriptEngine::RemoveAllChildren(dom::Node* parent)
    {
        if (!parent->children.IsEmpty())
            RemoveChildRun(parent->children[0].Get(), parent->children.Count());
    }

    void ScriptEngine::RemoveChildRun(dom::Node* first, uint64_t count)
    {
        for (core::Ptr<dom::Node>& leaving : TakeOutChildRun(first, count))
            HoldNodeIfNeeded(static_cast<core::Ptr<dom::Node>&&>(leaving));
    }

    core::Array<core::Ptr<dom::Node>> ScriptEngine::TakeOutChildRun(dom::Node* first, uint64_t count)
    {
        core::Array<core::Ptr<dom::Node>> taken;
        if (count == 0)
            return taken;
        dom::Node* parent = first->parent;
        const bool inShadowTree = ShadowTreeOf(parent) != nullptr;
        core::Array<RemovalStep> steps;
        steps.Reserve(count);
        dom::Node* node = first;
        bool oneByOne = dom::IsElement(parent) && static_cast<dom::Element*>(parent)->IsHTML("picture");
        for (uint64_t i = 0; i < count; ++i, node = node->nextSibling)
        {
            steps.PushBack(BeforeRemoval(node, inShadowTree));
            oneByOne = oneByOne || steps[i].slotInSubtree;
        }
        // A slot leaving, or a picture's source, changes what the later nodes' steps see while they
        // are still in place: those runs leave one node at a time.
        if (oneByOne)
        {
            taken.Reserve(count);
            for (const RemovalStep& step : steps)
                taken.PushBack(RemoveNode(step.node));
            return taken;
        }
        // Each node leaves after those before it, so its previous sibling then is first's.
        NodeIteratorsPreRemoveRun(*this, first, count); // ---- traversal
        dom::Node* previous = first->previousSibling;
        MutationObserverRegistry* observers = MutationObservers();
        if (observers != nullptr && observers->HasRegistrations())
            for (const RemovalStep& step : steps)
                observers->ChildRemoved(parent, step.node, previous);
        RangesChildRunRemoving(*this, first, count); // ---- ranges
        taken = dom::TakeChildRun(first, count);
        for (const RemovalStep& step : steps)
            AfterRemoval(parent, step);
        return taken;
    }

    dom::Node* ScriptEngine::InsertBefore(dom::Node* parent, core::Ptr<dom::Node> node, dom::Node* child)
    {
        dom::Node* previous = nullptr;
        if (child != nullptr)
        {
            if (child->parent != parent)
                throw core::ElementDoesNotExist("Not a child of this node");
            previous = child->previousSibling;
        }
        else if (!parent->children.IsEmpty())
            previous = parent->children[parent->children.Count() - 1].Get();
        dom::Node* inserted = parent->InsertBefore(static_cast<core::Ptr<dom::Node>&&>(node), child);
        if (child != nullptr && !liveRanges.IsEmpty()) // ---- ranges
            RangesChildInserted(*this, parent, IndexInParent(inserted));
        AssignSlotsAfterInsert(parent, inserted);
        MutationObserverRegistry* observers = MutationObservers();
        if (observers != nullptr && observers->HasRegistrations())
            observers->ChildInserted(parent, inserted, previous, child);
        // ---- custom elements: connectedCallback reactions and upgrades for a connected subtree.
        if (m_customElements && m_customElements->definitionCount != 0 && dom::ConnectedDocument(inserted) != nullptr)
            m_customElements->SubtreeConnected(inserted);
        forms::RadiosInserted(inserted); // ---- radio groups
        if (HasNoElementInsertionSteps(parent, inserted))
            return inserted;
        // ---- scripts: connected script elements wait for PrepareInsertedScripts.
        if (dom::ConnectedDocument(parent) != nullptr)
            NoteInsertedScripts(inserted, inserted);
        // ---- picture insertion, media source insertion and track insertion steps.
        ImageNodeInserted(*this, parent, inserted); // ---- image element
        MediaAfterInsertion(*this, parent, inserted); // ---- media elements
        TracksInserted(*this, inserted); // ---- text tracks
        StartInsertedFrames(*this, inserted); // ---- frames
        return inserted;
    }

    void ScriptEngine::InsertNodes(dom::Node* parent, core::Array<core::Ptr<dom::Node>> nodes, dom::Node* child)
    {
        if (nodes.IsEmpty())
            return;
        if (child != nullptr && child->parent != parent)
            throw core::ElementDoesNotExist("Not a child of this node");
        core::Array<dom::Node*> inserted;
        inserted.Reserve(nodes.Count());
        for (const core::Ptr<dom::Node>& node : nodes)
            inserted.PushBack(node.Get());
        dom::InsertChildrenBefore(parent, static_cast<core::Array<core::Ptr<dom::Node>>&&>(nodes), child);
        if (child != nullptr && !liveRanges.IsEmpty()) // ---- ranges
        {
            // Each insertion at index moves the boundaries after it by one; as many as inserted.
            const uint64_t index = IndexInParent(inserted[0]);
            for (uint64_t i = 0; i < inserted.Count(); ++i)
                RangesChildInserted(*this, parent, index);
        }
        MutationObserverRegistry* observers = MutationObservers();
        const bool observed = observers != nullptr && observers->HasRegistrations();
        const bool connected = dom::ConnectedDocument(parent) != nullptr;
        // ---- radio groups: the last checked radio of a group stays, as when they join one by one.
        for (uint64_t i = inserted.Count(); i-- > 0;)
            forms::RadiosInserted(inserted[i]);
        for (dom::Node* node : inserted)
        {
            AssignSlotsAfterInsert(parent, node);
            if (observed)
                observers->ChildInserted(parent, node, node->previousSibling, child);
            // ---- custom elements: connectedCallback reactions and upgrades for a connected subtree.
            if (connected && m_customElements && m_customElements->definitionCount != 0)
                m_customElements->SubtreeConnected(node);
            if (HasNoElementInsertionSteps(parent, node))
                continue;
            // ---- scripts: connected script elements wait for PrepareInsertedScripts.
            if (connected)
                NoteInsertedScripts(node, node);
            ImageNodeInserted(*this, parent, node); // ---- image element
            MediaAfterInsertion(*this, parent, node); // ---- media elements
            TracksInserted(*this, node); // ---- text tracks
        }
        // ---- frames: their loads run script, which may move the nodes; each is checked again.
        if (connected)
            for (dom::Node* node : inserted)
                if (node->parent == parent)
                    StartInsertedFrames(*this, node);
    }

    void ScriptEngine::MarkWindowDirty(dom::Node* node)
    {
        if (Window* window = WindowOfDocument(node != nullptr ? dom::ConnectedDocument(node) : nullptr))
            MarkPageForUpdate(window->page);
    }

    // ---- slot assignment

    void ScriptEngine::SignalSlots(const core::Array<dom::Element*>& slots)
    {
        for (dom::Element* slot : slots)
            if (MutationObserverRegistry* observers = MutationObservers())
                observers->SignalSlotChange(slot);
    }

    void ScriptEngine::AssignSlotsAfterInsert(dom::Node* parent, dom::Node* node)
    {
        core::Array<dom::Element*> changed;
        if (parent->nodeType == dom::ElementNodeType && static_cast<dom::Element*>(parent)->shadowRoot)
        {
            dom::Element* slot = dom::FindAssignedSlot(node, false);
            if (slot != nullptr && dom::AssignSlottables(slot))
                changed.PushBack(slot);
        }
        if (dom::ShadowRoot* tree = ShadowTreeOf(parent))
        {
            if (IsHTMLSlot(parent) && AssignedNodesEmpty(static_cast<dom::Element*>(parent)))
                changed.PushBack(static_cast<dom::Element*>(parent));
            if (HasSlotInSubtree(node))
                ReassignSlotsOf(tree, changed);
        }
        SignalSlots(changed);
    }

    void ScriptEngine::AssignSlotsAfterRemove(dom::Node* parent, dom::Node* node, dom::Element* oldSlot,
                                              bool slotInSubtree)
    {
        core::Array<dom::Element*> changed;
        if (oldSlot != nullptr && dom::AssignSlottables(oldSlot))
            changed.PushBack(oldSlot);
        dom::ShadowRoot* tree = ShadowTreeOf(parent);
        if (tree != nullptr && IsHTMLSlot(parent) && AssignedNodesEmpty(static_cast<dom::Element*>(parent)))
            changed.PushBack(static_cast<dom::Element*>(parent));
        if (slotInSubtree)
        {
            if (tree != nullptr)
                ReassignSlotsOf(tree, changed);
            ReassignSlotsOf(node, changed);
        }
        SignalSlots(changed);
    }

    void ScriptEngine::AssignSlotsAfterAttributeChange(dom::Element* element, core::StringView name,
                                                       const core::Optional<core::String>& oldValue)
    {
        if (name.Length() != 4)
            return;
        core::Array<dom::Element*> changed;
        if (name == core::StringView("name"))
        {
            if (!IsHTMLSlot(element))
                return;
            if (dom::ShadowRoot* tree = ShadowTreeOf(element))
                ReassignSlotsOf(tree, changed);
        }
        else if (name == core::StringView("slot"))
        {
            dom::Node* parent = element->parent;
            if (parent == nullptr || parent->nodeType != dom::ElementNodeType)
                return;
            dom::ShadowRoot* root = static_cast<dom::Element*>(parent)->shadowRoot.Get();
            if (root == nullptr || root->slotAssignment != 0)
                return;
            dom::Element* old =
                dom::FindSlotNamed(root, oldValue.HasValue() ? oldValue->View() : core::StringView(""));
            if (old != nullptr && dom::AssignSlottables(old))
                changed.PushBack(old);
            dom::Element* now = dom::FindAssignedSlot(element, false);
            if (now != nullptr && now != old && dom::AssignSlottables(now))
                changed.PushBack(now);
        }
        SignalSlots(changed);
    }

    // ---- character data

    bool ScriptEngine::ReplaceData(dom::Node* node, uint64_t offset, uint64_t count, core::StringView text)
    {
        core::String* data = CharacterDataOf(node);
        if (data == nullptr)
            return false;
        const core::WideString units = core::Utf8ToUtf16(data->View());
        const uint64_t length = units.Length();
        if (offset > length)
            return false;
        if (count > length - offset)
            count = length - offset;
        core::WideString replaced;
        replaced.Append(units.Data(), offset);
        replaced.Append(core::Utf8ToUtf16(text));
        replaced.Append(units.Data() + offset + count, length - offset - count);
        // WTF-8: unpaired surrogates stay, and halves now side by side become one pair again.
        const core::String fresh = CharacterDataFromUnits(reinterpret_cast<const char16_t*>(replaced.Data()),
                                                     reinterpret_cast<const char16_t*>(replaced.Data()) + replaced.Length());
        MutationObserverRegistry* observers = MutationObservers();
        if (observers != nullptr && observers->HasRegistrations())
            observers->CharacterDataChanged(node, data->View());
        if (fresh.View() != data->View())
        {
            SetCharacterData(node, fresh.View());
            forms::TextControl::TextareaChildrenChanged(node->parent); // ---- text areas
            MarkWindowDirty(node);
        }
        RangesDataReplaced(*this, node, offset, count, Utf16Length(text)); // ---- ranges
        return true;
    }

    namespace
    {
        // Whether the WTF-8 data ends with an unpaired high surrogate and the text starts with an
        // unpaired low one: joined, the two halves become one pair, which the units' way writes.
        bool JoinsSurrogateHalves(core::StringView data, core::StringView text) noexcept
        {
            const auto byte = [](core::StringView view, uint64_t i) { return static_cast<uint8_t>(view[i]); };
            return data.Length() >= 3 && text.Length() >= 3 && byte(data, data.Length() - 3) == 0xED &&
                   byte(data, data.Length() - 2) >= 0xA0 && byte(data, data.Length() - 2) <= 0xAF && byte(text, 0) == 0xED &&
                   byte(text, 1) >= 0xB0 && byte(text, 1) <= 0xBF;
        }
    }

    void ScriptEngine::AppendData(dom::Node* node, core::StringView text)
    {
        core::String* data = CharacterDataOf(node);
        if (data == nullptr)
            return;
        if (JoinsSurrogateHalves(data->View(), text))
        {
            ReplaceData(node, NodeLength(node), 0, text);
            return;
        }
        MutationObserverRegistry* observers = MutationObservers();
        if (observers != nullptr && observers->HasRegistrations())
            observers->CharacterDataChanged(node, data->View());
        if (text.IsEmpty())
            return;
        // Grown geometrically: each append copies only the text. No live range moves, as no
        // boundary lies past the end of the data.
        dom::AppendGrowing(*data, text);
        ReportCharacterDataChange(node);
        forms::TextControl::TextareaChildrenChanged(node->parent); // ---- text areas
        MarkWindowDirty(node);
    }

    dom::Node* ScriptEngine::SplitText(dom::Node* node, uint64_t offset)
    {
        if (node->nodeType != dom::TextNodeType)
            return nullptr;
        const uint64_t length = NodeLength(node);
        if (offset > length)
            return nullptr;
        const core::WideString units = core::Utf8ToUtf16(static_cast<dom::Text*>(node)->data.View());
        const core::String tail = CharacterDataFromUnits(reinterpret_cast<const char16_t*>(units.Data()) + offset,
                                                    reinterpret_cast<const char16_t*>(units.Data()) + length);
        core::Ptr<dom::Node> fresh(static_cast<dom::Text*>(node)->isCDATA != 0
                                       ? static_cast<dom::Node*>(new dom::CDATASection(tail.View()))
                                       : static_cast<dom::Node*>(new dom::Text(tail.View())));
        dom::Node* made = fresh.Get();
        if (node->parent != nullptr)
        {
            InsertBefore(node->parent, static_cast<core::Ptr<dom::Node>&&>(fresh), node->nextSibling);
            RangesTextSplit(*this, node, made, offset); // ---- ranges
        }
        else
            HoldNode(static_cast<core::Ptr<dom::Node>&&>(fresh));
        ReplaceData(node, offset, length - offset, core::StringView(""));
        return made;
    }

    void ScriptEngine::Normalize(dom::Node* node)
    {
        core::Array<dom::Node*> texts;
        WalkTree(node, false, [&texts](dom::Node* descendant) {
            if (IsExclusiveText(descendant))
                texts.PushBack(descendant);
        });
        // With no record, range or iterator to see the removals one at a time, each parent's
        // removed texts leave at the end in one pass over its children (texts between elements
        // would otherwise shift the children once per run); the texts removed and the data
        // joined are the same either way.
        MutationObserverRegistry* observers = MutationObservers();
        const bool unwatched = liveRanges.IsEmpty() && NodeIterators().IsEmpty() &&
                               (observers == nullptr || !observers->HasRegistrations());
        core::HashMap<dom::Node*, core::Array<dom::Node*>> leavingByParent;
        core::Array<dom::Node*> parentsInOrder;
        const auto leaveLater = [&](dom::Node* text) {
            core::Array<dom::Node*>* list = leavingByParent.Find(text->parent);
            if (list == nullptr)
            {
                list = &leavingByParent.Insert(text->parent, core::Array<dom::Node*>())->value;
                parentsInOrder.PushBack(text->parent);
            }
            list->PushBack(text);
        };
        // Removed texts may be gone already: they are looked up by address, never read.
        core::HashMap<const dom::Node*, bool> removed;
        for (dom::Node* text : texts)
        {
            if (removed.Find(text) != nullptr)
                continue;
            const uint64_t length = NodeLength(text);
            if (length == 0)
            {
                removed.InsertOrAssign(text, true);
                if (unwatched)
                    leaveLater(text);
                else
                    HoldNodeIfNeeded(RemoveNode(text));
                continue;
            }
            core::String following;
            uint64_t run = 0;
            for (dom::Node* sibling = text->nextSibling; IsExclusiveText(sibling); sibling = sibling->nextSibling)
            {
                dom::AppendGrowing(following, static_cast<dom::Text*>(sibling)->data.View());
                ++run;
            }
            // Replaced even when nothing follows: the replacement is what a character data record reports.
            ReplaceData(text, length, 0, following.View());
            if (run == 0)
                continue;
            // ---- ranges: each merged sibling's ranges move into the text before it goes.
            if (!liveRanges.IsEmpty())
            {
                uint64_t merged = length;
                uint64_t index = IndexInParent(text) + 1;
                for (dom::Node* sibling = text->nextSibling; IsExclusiveText(sibling); sibling = sibling->nextSibling)
                {
                    RangesTextMerged(*this, sibling, text, merged, index++);
                    merged += NodeLength(sibling);
                }
            }
            for (dom::Node* sibling = text->nextSibling; IsExclusiveText(sibling); sibling = sibling->nextSibling)
            {
                removed.InsertOrAssign(sibling, true);
                if (unwatched)
                    leaveLater(sibling);
            }
            if (!unwatched)
                RemoveChildRun(text->nextSibling, run);
        }
        for (dom::Node* parent : parentsInOrder)
        {
            const core::Array<dom::Node*>& leaving = *leavingByParent.Find(parent);
            const bool inShadowTree = ShadowTreeOf(parent) != nullptr;
            core::Array<RemovalStep> steps;
            steps.Reserve(leaving.Count());
            for (dom::Node* text : leaving)
                steps.PushBack(BeforeRemoval(text, inShadowTree));
            core::Array<core::Ptr<dom::Node>> taken = dom::TakeChildren(parent, leaving);
            for (const RemovalStep& step : steps)
                AfterRemoval(parent, step);
            for (core::Ptr<dom::Node>& text : taken)
                HoldNodeIfNeeded(static_cast<core::Ptr<dom::Node>&&>(text));
        }
        MarkWindowDirty(node);
    }
}
