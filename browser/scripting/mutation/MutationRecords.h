#pragma once

// browser::scripting::MutationObserverRegistry: the engine side of mutation observers, one per script
// engine. The mutation steps report every change here (child insertions and removals, attribute
// and character-data changes, slot changes) while at least one registration exists; the registry
// finds the interested observers along the changed node's chain of parents, queues one
// MutationRecord object per observer and arranges one delivery microtask, which calls the
// observers' callbacks in order and then fires the queued "slotchange" events.
//
// browser::scripting::MutationScope brackets a compound tree operation (a fragment's children going
// in, all children replaced, markup set) so that its insertions and removals under one parent make
// one "childList" record.
//
// Lifetime: a registration keeps its observer alive (a counted reference), but an observer does not
// keep the nodes it watches alive: its node lists hold plain node pointers, and a node that goes
// (destroyed, or its wrapper cut when its tree became unreachable) takes its registrations and its
// entries in the observers' lists with it (NodeGone). So a page that makes observers of detached
// nodes and drops both frees them.
//
// Errors: making wrappers, records and lists raises core::OutOfMemory; a record that cannot be made
// is not queued. Observer callbacks never throw into the mutating code: their exceptions are
// reported. Single-threaded: the engine's agent thread only.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
}

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    class MutationScope;

    // The script object of MutationObserver.
    class ObserverObject final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        ObserverObject(javascript::Runtime* runtime, javascript::Object* prototype, const javascript::Value& callback,
                       javascript::Realm* realm);

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "MutationObserver"; }

        javascript::Value callback;
        javascript::CellRef realm;
        // Counted RecordObjects, oldest first.
        core::Array<javascript::CellRef> records;
        // The nodes "observe" registered on, and those given transient registrations (duplicates
        // possible); not counted, see the lifetime note above.
        core::Array<dom::Node*> nodes;
        core::Array<dom::Node*> transientNodes;
    };

    // The script object of MutationRecord: nine values that never change once queued.
    class RecordObject final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;
        enum Field : uint8_t
        {
            Type,
            Target,
            AddedNodes,
            RemovedNodes,
            PreviousSibling,
            NextSibling,
            AttributeName,
            AttributeNamespace,
            OldValue,
            FieldCount,
        };

        RecordObject(javascript::Runtime* runtime, javascript::Object* prototype);

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "MutationRecord"; }

        javascript::Value fields[FieldCount];
        // The wrappers of the added and removed nodes until script first reads the lists, which are
        // made then (and kept): most records are never asked for theirs.
        core::Array<javascript::Value> added;
        core::Array<javascript::Value> removed;
        // The list of the field (AddedNodes or RemovedNodes), made on first use.
        const javascript::Value& NodeList(ScriptEngine& engine, Field field);
    };

    // One registration of an observer on a node.
    struct RegisteredObserver
    {
        javascript::CellRef observer;
        uint8_t childList = 0;
        uint8_t attributes = 0;
        uint8_t characterData = 0;
        uint8_t subtree = 0;
        uint8_t attributeOldValue = 0;
        uint8_t characterDataOldValue = 0;
        uint8_t hasAttributeFilter = 0;
        core::Array<core::String> attributeFilter;
        int32_t id = 0;
        // 0 for a registration made by "observe", else the id it was copied from (transient).
        int32_t source = 0;

        ObserverObject* Observer() const noexcept { return observer.As<ObserverObject>(); }
        // Whether a change of the kind (0 childList, 1 attributes, 2 characterData) to the node
        // (self) or to a descendant of it matches; wantsOldValue tells whether the old value goes
        // into the record.
        bool Matches(bool self, uint8_t kind, core::StringView name, bool namespaced, bool& wantsOldValue) const noexcept;
    };

    class MutationObserverRegistry
    {
    public:
        enum Kind : uint8_t
        {
            ChildList = 0,
            Attributes = 1,
            CharacterData = 2,
        };

        explicit MutationObserverRegistry(ScriptEngine& engine) noexcept : m_engine(engine) {}
        MutationObserverRegistry(const MutationObserverRegistry&) = delete;
        MutationObserverRegistry& operator=(const MutationObserverRegistry&) = delete;
        ~MutationObserverRegistry();

        // Whether any node has a registration: the mutation steps report only then.
        bool HasRegistrations() const noexcept { return !m_registrations.IsEmpty(); }
        uint64_t RegisteredNodeCount() const noexcept { return m_registrations.Count(); }

        // ---- the script interface's operations
        // Registers the observer on the node with the options (or replaces the options of its
        // registration there, dropping the transient registrations copied from it).
        void Observe(ObserverObject* observer, dom::Node* node, const RegisteredObserver& options);
        // Removes every registration of the observer and drops its queued records.
        void Disconnect(ObserverObject* observer);

        // ---- the mutation steps' reports
        // A child list report comes amid the change (after an insertion, between the removals of a
        // run): what the memory limit refuses in it drops the record, said on the console, so that
        // the change and its other steps always complete. The attribute and data reports come
        // before their change, which a refusal there leaves undone.
        // After the child went in between previousSibling and nextSibling (either may be null).
        void ChildInserted(dom::Node* parent, dom::Node* child, dom::Node* previousSibling, dom::Node* nextSibling);
        // Before the child leaves the parent (its siblings still reachable).
        void ChildRemoved(dom::Node* parent, dom::Node* child);
        // As ChildRemoved, for a child whose earlier siblings down to previous leave before it.
        void ChildRemoved(dom::Node* parent, dom::Node* child, dom::Node* previous);
        // Before the attribute changes; oldValue absent when it did not exist. The namespace is
        // empty for an attribute in no namespace (the record's attributeNamespace is then null, and
        // only such attributes can pass an attribute filter).
        void AttributeChanged(dom::Element* element, core::StringView name, const core::Optional<core::String>& oldValue,
                              core::StringView attributeNamespace = core::StringView());
        // Before the data changes.
        void CharacterDataChanged(dom::Node* node, core::StringView oldData);
        // The slot's assigned nodes changed: one "slotchange" for it at the next delivery.
        void SignalSlotChange(dom::Element* slot);
        // The node no longer reaches script (destroyed, or its wrapper cut): its registrations go,
        // and so do its entries in their observers' node lists. Never throws.
        void NodeGone(const dom::Node* node) noexcept;
        // Every registration, pending record and signalled slot goes (the engine's reset).
        void Clear() noexcept;

        // The delivery microtask's work.
        void Notify();
        // The signalled slots (their wrappers), in signal order.
        const core::Array<javascript::Value>& SignalledSlots() const noexcept { return m_signalSlots; }

    private:
        friend class MutationScope;
        struct Interested
        {
            ObserverObject* observer;
            bool wantsOldValue;
        };

        bool WatchesChildList(dom::Node* node) const;
        void ChildInsertedNow(dom::Node* parent, dom::Node* child, dom::Node* previousSibling, dom::Node* nextSibling);
        void ChildRemovedNow(dom::Node* parent, dom::Node* child, dom::Node* previous);
        void DropRefusedRecord(const dom::Node* parent) noexcept;
        void QueueRecord(uint8_t kind, dom::Node* target, core::StringView name, core::StringView attributeNamespace,
                         const javascript::Value& oldValue,
                         const core::Array<dom::Node*>& added, const core::Array<dom::Node*>& removed,
                         dom::Node* previousSibling, dom::Node* nextSibling);
        void QueueNotification();
        MutationScope* OpenScopeFor(const dom::Node* parent) const noexcept;
        // Removes the registrations of the observer on the node that pass the test; the node's
        // entry goes when it empties.
        template <typename Test>
        void RemoveRegistrations(const dom::Node* node, Test&& test);

        ScriptEngine& m_engine;
        core::HashMap<const dom::Node*, core::Array<RegisteredObserver>> m_registrations;
        core::Array<javascript::CellRef> m_pendingObservers;
        core::Array<javascript::Value> m_signalSlots;
        core::Array<MutationScope*> m_scopes;
        int32_t m_nextId = 1;
        bool m_notificationQueued = false;
    };

    // The bracket of a compound tree operation under one parent: while it is open, insertions and
    // removals under the target are collected and make one record when it closes. Closing never
    // throws (a record that cannot be made is lost).
    class MutationScope
    {
    public:
        MutationScope(ScriptEngine& engine, dom::Node* target, dom::Node* previousSibling, dom::Node* nextSibling);
        ~MutationScope();
        MutationScope(const MutationScope&) = delete;
        // The caller removes children last first: the record lists them in tree order all the same.
        void RemovingBackwards() noexcept { m_backwards = true; }
        MutationScope& operator=(const MutationScope&) = delete;

    private:
        friend class MutationObserverRegistry;
        MutationObserverRegistry* m_registry = nullptr;
        dom::Node* m_target;
        dom::Node* m_previousSibling;
        dom::Node* m_nextSibling;
        bool m_interested = false;
        bool m_backwards = false;
        core::Array<dom::Node*> m_added;
        core::Array<dom::Node*> m_removed;
        // Held while the scope is open: the nodes may leave their trees meanwhile.
        core::Array<javascript::Value> m_keep;
    };

    // MutationObserver and MutationRecord on the window's prototypes.
    void DefineMutationObserverInterfaces(javascript::Runtime* runtime, struct ScriptWindow& window);
    // The MutationObserver interface object's behaviour.
    void ConstructMutationObserver(javascript::Value* out, javascript::CallContext* context);
}
