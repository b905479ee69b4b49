#pragma once

// browser::scripting::MutationObserverRegistry: the engine side of mutation observers. The mutation
// steps queue records here while at least one observer is registered, and signal the slots whose
// assigned nodes changed. MutationObserver's script interface registers observers (observerCount),
// takes the records and delivers them in its microtask, and calls DeliverSlotChanges there; until
// it exists the lists only fill. Records hold the wrappers of their nodes (counted values), so a
// removed node named by a record stays alive until the record goes.
// Errors: making a wrapper may fail (core::OutOfMemory, or whatever the wrapper maker raises); the
// record is then not queued. Nothing else throws.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;

    struct MutationRecord
    {
        enum Kind : uint8_t
        {
            ChildList = 0,
            CharacterData = 1,
            Attributes = 2,
        };

        uint8_t kind = ChildList;
        javascript::Value target;
        core::Array<javascript::Value> addedNodes;
        core::Array<javascript::Value> removedNodes;
        javascript::Value previousSibling;
        javascript::Value nextSibling;
        core::Optional<core::String> oldValue;
        // Attributes records: the attribute's local name.
        core::String attributeName;
    };

    class MutationObserverRegistry
    {
    public:
        explicit MutationObserverRegistry(ScriptEngine& engine) noexcept : m_engine(engine) {}
        MutationObserverRegistry(const MutationObserverRegistry&) = delete;
        MutationObserverRegistry& operator=(const MutationObserverRegistry&) = delete;

        // Observers registered by the script interface; records are queued only while nonzero.
        uint64_t observerCount = 0;
        bool HasObservers() const noexcept { return observerCount != 0; }

        // The node is about to leave the parent: one childList record naming it removed, with its
        // siblings as they are now.
        void QueueChildListRemoval(dom::Node* parent, dom::Node* node);
        // The node was inserted into the parent between previous and next (either may be null).
        void QueueChildListInsertion(dom::Node* parent, dom::Node* node, dom::Node* previous, dom::Node* next);
        void QueueCharacterData(dom::Node* node, core::StringView oldData);
        // An attribute of the element is about to change; oldValue is its value now, if any.
        void QueueAttribute(dom::Element* element, core::StringView name, const core::Optional<core::String>& oldValue);
        // The slot's assigned nodes changed: "slotchange" is due for it, once until delivered.
        void SignalSlotChange(dom::Element* slot);

        core::Array<MutationRecord>& Records() noexcept { return m_records; }
        // The signalled slots (their wrappers), in signal order.
        const core::Array<javascript::Value>& SignalledSlots() const noexcept { return m_signalledSlots; }
        // Takes the signalled slots and fires a bubbling "slotchange" at each in order.
        void DeliverSlotChanges();

    private:
        ScriptEngine& m_engine;
        core::Array<MutationRecord> m_records;
        core::Array<javascript::Value> m_signalledSlots;
    };
}
