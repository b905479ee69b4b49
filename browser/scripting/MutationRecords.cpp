#include "browser/scripting/MutationRecords.h"

#include "browser/dom/Element.h"
#include "browser/scripting/NodeWrapper.h"
#include "browser/scripting/ScriptEngine.h"

namespace browser::scripting
{
    void MutationObserverRegistry::QueueChildListRemoval(dom::Node* parent, dom::Node* node)
    {
        MutationRecord record;
        record.kind = MutationRecord::ChildList;
        record.target = m_engine.GetWrapper(parent);
        record.removedNodes.PushBack(m_engine.GetWrapper(node));
        record.previousSibling = m_engine.GetWrapper(node->previousSibling);
        record.nextSibling = m_engine.GetWrapper(node->nextSibling);
        m_records.PushBack(static_cast<MutationRecord&&>(record));
    }

    void MutationObserverRegistry::QueueChildListInsertion(dom::Node* parent, dom::Node* node, dom::Node* previous,
                                                           dom::Node* next)
    {
        MutationRecord record;
        record.kind = MutationRecord::ChildList;
        record.target = m_engine.GetWrapper(parent);
        record.addedNodes.PushBack(m_engine.GetWrapper(node));
        record.previousSibling = m_engine.GetWrapper(previous);
        record.nextSibling = m_engine.GetWrapper(next);
        m_records.PushBack(static_cast<MutationRecord&&>(record));
    }

    void MutationObserverRegistry::QueueCharacterData(dom::Node* node, core::StringView oldData)
    {
        MutationRecord record;
        record.kind = MutationRecord::CharacterData;
        record.target = m_engine.GetWrapper(node);
        record.oldValue = core::String(oldData);
        m_records.PushBack(static_cast<MutationRecord&&>(record));
    }

    void MutationObserverRegistry::QueueAttribute(dom::Element* element, core::StringView name,
                                                  const core::Optional<core::String>& oldValue)
    {
        MutationRecord record;
        record.kind = MutationRecord::Attributes;
        record.target = m_engine.GetWrapper(element);
        record.attributeName = core::String(name);
        record.oldValue = oldValue;
        m_records.PushBack(static_cast<MutationRecord&&>(record));
    }

    void MutationObserverRegistry::SignalSlotChange(dom::Element* slot)
    {
        for (const javascript::Value& signalled : m_signalledSlots)
            if (NodeOfValue(signalled) == slot)
                return;
        javascript::Value wrapper = m_engine.GetWrapper(slot);
        if (wrapper.IsObject())
            m_signalledSlots.PushBack(static_cast<javascript::Value&&>(wrapper));
    }

    void MutationObserverRegistry::DeliverSlotChanges()
    {
        core::Array<javascript::Value> slots = static_cast<core::Array<javascript::Value>&&>(m_signalledSlots);
        m_signalledSlots = core::Array<javascript::Value>();
        for (const javascript::Value& slot : slots)
            if (dom::Node* node = NodeOfValue(slot))
                m_engine.FireBubblingEvent(node, "slotchange");
    }
}
