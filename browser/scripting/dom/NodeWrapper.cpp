/*
 * Ties a script object to a DOM node and keeps script values cached for it in a small list keyed
 * by kind. The heap reaches those values through Trace and releases them through Clear, while
 * DropOwnCollections removes just the ones that refer back to the wrapper. The free functions at
 * the end go the other way, from an arbitrary script value to its node, by checking the tag the
 * constructor stores.
 */
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/dom/DocumentCreation.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // The address identifies the class, not the value, so the zero is never read here.
    const uint8_t NodeWrapper::ClassTag = 0;

    namespace
    {
        // CachedSlot returns a reference, so a miss needs a value that outlives the call.
        const javascript::Value SharedUndefinedSlot;
    }

    NodeWrapper::NodeWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* wrapped)
        : javascript::Object(runtime, prototype), node(wrapped)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    NodeWrapper::~NodeWrapper() = default;

    // Reports the cells held beyond the base object's own. A new Value field must be visited here
    // and released in Clear, or the collector will not know of it.
    void NodeWrapper::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        if (detachedOwner.IsObject())
            visitor.VisitCell(detachedOwner.AsCell());
        for (const CachedSlotEntry& entry : m_cachedSlots)
            if (entry.value.IsObject())
                visitor.VisitCell(entry.value.AsCell());
    }

    void NodeWrapper::Clear() noexcept
    {
        javascript::Object::Clear();
        detachedOwner.Release();
        // Values go one by one (each release may free cells); the buffer stays.
        while (!m_cachedSlots.IsEmpty())
        {
            // Moving the value into a local delays its release to the closing brace, after the
            // entry has left the list.
            javascript::Value doomed(static_cast<javascript::Value&&>(m_cachedSlots[m_cachedSlots.Count() - 1].value));
            m_cachedSlots.RemoveAt(m_cachedSlots.Count() - 1);
        }
    }

    core::StringView NodeWrapper::ClassName()
    {
        if (node == nullptr)
            return "Node";
        switch (node->nodeType)
        {
        case dom::DocumentNodeType:
            return "Document";
        case dom::DocumentTypeNodeType:
            return "DocumentType";
        case dom::FragmentNodeType:
            return "DocumentFragment";
        case dom::ElementNodeType:
            return static_cast<const dom::Element*>(node)->IsInHTMLNamespace() ? "HTMLElement" : "Element";
        case dom::TextNodeType:
            return static_cast<const dom::Text*>(node)->isCDATA ? "CDATASection" : "Text";
        case dom::CommentNodeType:
            return "Comment";
        case dom::ProcessingInstructionNodeType:
            return "ProcessingInstruction";
        default:
            return "Node";
        }
    }

    // The reference can point into the list, so don't hold it across a call that adds or removes
    // slots.
    const javascript::Value& NodeWrapper::CachedSlot(CachedSlotKind kind) const noexcept
    {
        for (const CachedSlotEntry& entry : m_cachedSlots)
            if (entry.kind == kind)
                return entry.value;
        return SharedUndefinedSlot;
    }

    void NodeWrapper::SetCachedSlot(CachedSlotKind kind, const javascript::Value& value)
    {
        // Overwriting a match keeps at most one entry per kind, which lets CachedSlot stop at the
        // first hit.
        for (CachedSlotEntry& entry : m_cachedSlots)
            if (entry.kind == kind)
            {
                entry.value = value;
                return;
            }
        m_cachedSlots.PushBack(CachedSlotEntry{kind, value});
    }

    uint64_t NodeWrapper::SelfReferencesOf(const javascript::Value& value) const noexcept
    {
        return CollectionSelfReferences(value, this) + ImplementationSelfReferences(value, this);
    }

    // Sums over all slots: values counting 2, 0 and 1 give 3.
    uint64_t NodeWrapper::ReferencesFromOwnCollections() const noexcept
    {
        uint64_t count = 0;
        for (const CachedSlotEntry& entry : m_cachedSlots)
            count += SelfReferencesOf(entry.value);
        return count;
    }

    void NodeWrapper::DropOwnCollections() noexcept
    {
        // From the end, one at a time: each release may free cells (never this wrapper).
        for (uint64_t i = m_cachedSlots.Count(); i-- > 0;)
        {
            // A release may shrink the list further. If it falls from 5 entries to 2 after index 4
            // is handled, indexes 3 and 2 are skipped and the walk resumes at 1.
            if (i >= m_cachedSlots.Count())
                continue;
            const javascript::Value& value = m_cachedSlots[i].value;
            if (SelfReferencesOf(value) == 0)
                continue;
            javascript::Value doomed(static_cast<javascript::Value&&>(m_cachedSlots[i].value));
            m_cachedSlots.RemoveAt(i);
        }
    }

    bool IsNodeWrapperObject(const javascript::Object* object) noexcept
    {
        return object != nullptr && object->Extension() == &NodeWrapper::ClassTag;
    }

    bool IsNodeWrapper(const javascript::Value& value) noexcept
    {
        // The cell kind must be checked before the downcast, since Extension is read through the
        // Object type.
        return value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object &&
               IsNodeWrapperObject(static_cast<const javascript::Object*>(value.AsCell()));
    }

    // Null means either that the value is no wrapper or that the wrapper's own node is null.
    dom::Node* NodeOfValue(const javascript::Value& value) noexcept
    {
        return IsNodeWrapper(value) ? static_cast<NodeWrapper*>(value.AsCell())->node : nullptr;
    }
}
