/*
 * Keeps lists of registered observers per node, turns DOM changes into record objects and delivers
 * them later from one shared microtask. Child, attribute and text changes reach QueueRecord, which
 * walks up from the target, picks the matching registrations and appends one record to each
 * interested observer; Notify then empties those queues and runs the callbacks. While a
 * MutationScope is open on a parent, its child changes are gathered and become a single record
 * when the scope closes. Registrations are keyed by raw node pointers and observers list the same
 * pointers, so NodeGone has to run before a node's address can be reused.
 */
#include "browser/scripting/mutation/MutationRecords.h"

#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // The address is the tag, not the value: each constructor stores the address of its own
    // ClassTag, and the script methods compare receivers against it. Both hold 0, so they must
    // stay two separate objects.
    const uint8_t ObserverObject::ClassTag = 0;
    const uint8_t RecordObject::ClassTag = 0;

    namespace mutation_records_impl
    {
        void VisitValue(javascript::Visitor& visitor, const javascript::Value& value)
        {
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        }

        // Removes every occurrence in place and keeps the order of the rest. Removing A from [A,
        // B, A, C] moves B and C to the front, giving kept = 2, and the loop below cuts the two
        // leftover slots. Repeats matter because a node can stand in transientNodes more than
        // once.
        template <typename T>
        void RemoveAllOf(core::Array<T>& list, const T& item) noexcept
        {
            uint64_t kept = 0;
            for (uint64_t i = 0; i < list.Count(); ++i)
                if (!(list[i] == item))
                    list[kept++] = list[i];
            while (list.Count() > kept)
                list.RemoveAt(list.Count() - 1);
        }

        // Microtask entry point. The engine arrives through the data pointer given to
        // NewNativeFunction in QueueNotification, and the registry is asked for again at run time,
        // so a registry that is gone by then is just skipped.
        void NotifyCallback(javascript::Value*, javascript::CallContext* context)
        {
            ScriptEngine* engine = static_cast<ScriptEngine*>(context->data);
            if (MutationObserverRegistry* registry = engine->MutationObservers())
                registry->Notify();
        }
    }

    ObserverObject::ObserverObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                   const javascript::Value& callbackValue, javascript::Realm* callbackRealm)
        : javascript::Object(runtime, prototype), callback(callbackValue), realm(callbackRealm)
    {
        SetKind(javascript::ObjectKind::Host);
        // SetExtension takes a non-const pointer, hence the cast; the tag is only used as an
        // address.
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    // Reports the cells this object refers to, so that cycles such as a callback closing over its
    // own observer can be found. The node lists hold raw DOM pointers, not cells, and are left
    // out. A new cell member needs a line here and in Clear.
    void ObserverObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        mutation_records_impl::VisitValue(visitor, callback);
        if (realm.Get() != nullptr)
            visitor.VisitCell(realm.Get());
        for (const javascript::CellRef& record : records)
            if (record.Get() != nullptr)
                visitor.VisitCell(record.Get());
    }

    // Each member is moved into a local and reset, and the locals are destroyed only at the
    // closing brace. Code that runs while the old values are released therefore sees an object
    // that is already empty.
    void ObserverObject::Clear() noexcept
    {
        javascript::Object::Clear();
        javascript::Value doomedCallback(static_cast<javascript::Value&&>(callback));
        callback = javascript::Value();
        javascript::CellRef doomedRealm(static_cast<javascript::CellRef&&>(realm));
        core::Array<javascript::CellRef> doomedRecords(static_cast<core::Array<javascript::CellRef>&&>(records));
        records = core::Array<javascript::CellRef>();
    }

    RecordObject::RecordObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    // The wrappers in the two arrays need visiting as long as NodeList has not turned them into a
    // list object; after that the list is reached through its field.
    void RecordObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        for (const javascript::Value& value : fields)
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        for (const core::Array<javascript::Value>* list : {&added, &removed})
            for (const javascript::Value& value : *list)
                if (value.IsObject())
                    visitor.VisitCell(value.AsCell());
    }

    // Builds the list on first read and caches it, so repeated reads of addedNodes give the same
    // object. QueueRecord leaves these two fields undefined, which is the "not built yet" mark.
    // The field must be AddedNodes or RemovedNodes, since anything else is treated as removed.
    const javascript::Value& RecordObject::NodeList(ScriptEngine& engine, Field field)
    {
        javascript::Value& slot = fields[field];
        if (!slot.IsUndefined())
            return slot;
        core::Array<javascript::Value>& wrappers = field == AddedNodes ? added : removed;
        core::Array<dom::Node*> nodes;
        nodes.Reserve(wrappers.Count());
        for (const javascript::Value& wrapper : wrappers)
            if (dom::Node* node = NodeOfValue(wrapper))
                nodes.PushBack(node);
        slot = NewStaticNodeList(engine, engine.GetRuntime(), nodes);
        // Dropped only after the list exists: the wrappers hold the nodes during the build, and if
        // the build throws they are still there for the next read.
        wrappers = core::Array<javascript::Value>();
        return slot;
    }

    void RecordObject::Clear() noexcept
    {
        javascript::Object::Clear();
        for (javascript::Value& value : fields)
        {
            // The old value dies at the end of each pass, when its slot is already reset.
            javascript::Value doomed(static_cast<javascript::Value&&>(value));
            value = javascript::Value();
        }
        core::Array<javascript::Value> doomedAdded(static_cast<core::Array<javascript::Value>&&>(added));
        core::Array<javascript::Value> doomedRemoved(static_cast<core::Array<javascript::Value>&&>(removed));
        added = core::Array<javascript::Value>();
        removed = core::Array<javascript::Value>();
    }

    // Decides whether one registration wants a change. self says that the registration sits on the
    // changed node itself; on an ancestor it counts only with subtree set. wantsOldValue is
    // written on every path and stays false for child lists and for refusals.
    bool RegisteredObserver::Matches(bool self, uint8_t kind, core::StringView name, bool namespaced,
                                     bool& wantsOldValue) const noexcept
    {
        wantsOldValue = false;
        if (!self && subtree == 0)
            return false;
        switch (kind)
        {
        case MutationObserverRegistry::ChildList:
            return childList != 0;
        case MutationObserverRegistry::Attributes:
            if (attributes == 0)
                return false;
            if (hasAttributeFilter != 0)
            {
                // Filters name attributes without a namespace, so with a filter of "href" a change
                // to a namespaced href is still refused.
                if (namespaced)
                    return false;
                bool listed = false;
                for (const core::String& filter : attributeFilter)
                    listed = listed || filter.View() == name;
                if (!listed)
                    return false;
            }
            wantsOldValue = attributeOldValue != 0;
            return true;
        // Reached for CharacterData, and also for a kind value not named above.
        default:
            if (characterData == 0)
                return false;
            wantsOldValue = characterDataOldValue != 0;
            return true;
        }
    }

    MutationObserverRegistry::~MutationObserverRegistry()
    {
        Clear();
    }

    // Cuts the links in both directions, since scopes and observers can outlive the registry's
    // contents.
    void MutationObserverRegistry::Clear() noexcept
    {
        // An open scope finds a null registry in its destructor and returns without making a
        // record.
        for (MutationScope* scope : m_scopes)
            scope->m_registry = nullptr;
        m_scopes.Clear();
        // Observers must not keep node pointers once their registrations are gone. One with
        // several registrations is cleared several times, which does no harm. Its queued records
        // are left alone.
        for (auto& entry : m_registrations)
            for (RegisteredObserver& registration : entry.value)
                if (ObserverObject* observer = registration.Observer())
                {
                    observer->nodes.Clear();
                    observer->transientNodes.Clear();
                }
        m_registrations.Clear();
        m_pendingObservers.Clear();
        m_signalSlots.Clear();
        // A microtask queued earlier may still run; it finds the lists empty. Resetting the flag
        // lets later changes queue a new one.
        m_notificationQueued = false;
    }

    // Removes the registrations on a node that pass the test, and the map entry too once its list
    // is empty. Pointers into that list must not be used after this call.
    template <typename Test>
    void MutationObserverRegistry::RemoveRegistrations(const dom::Node* node, Test&& test)
    {
        core::Array<RegisteredObserver>* list = m_registrations.Find(node);
        if (list == nullptr)
            return;
        // Runs from the end so that RemoveAt shifts only entries already tested. With three
        // entries i takes 2, 1, 0, and the unsigned counter is compared before it is decremented,
        // so it never indexes past zero.
        for (uint64_t i = list->Count(); i-- > 0;)
            if (test((*list)[i]))
                list->RemoveAt(i);
        if (list->IsEmpty())
            m_registrations.Remove(node);
    }

    // Observing the same node again with the same observer replaces the options instead of adding
    // a second registration. source tells the two sorts apart: 0 is a direct registration, any
    // other value is the id of the one a transient copy was made from. An id of 0 would therefore
    // make its copies look direct.
    void MutationObserverRegistry::Observe(ObserverObject* observer, dom::Node* node, const RegisteredObserver& options)
    {
        if (core::Array<RegisteredObserver>* list = m_registrations.Find(node))
            for (RegisteredObserver& registration : *list)
                if (registration.Observer() == observer && registration.source == 0)
                {
                    // The filter is copied before any field changes, because the copy can run out
                    // of memory; from here on it is only moved, so the options change completely
                    // or not at all.
                    core::Array<core::String> filter = options.attributeFilter;
                    registration.childList = options.childList;
                    registration.attributes = options.attributes;
                    registration.characterData = options.characterData;
                    registration.subtree = options.subtree;
                    registration.attributeOldValue = options.attributeOldValue;
                    registration.characterDataOldValue = options.characterDataOldValue;
                    registration.hasAttributeFilter = options.hasAttributeFilter;
                    registration.attributeFilter = static_cast<core::Array<core::String>&&>(filter);
                    // Transient copies of this registration still carry the old options and are
                    // removed. The id is read into a local first because the removals edit the
                    // registration lists.
                    const int32_t id = registration.id;
                    // Copies of the node list: removal may drop map entries, never the list.
                    const core::Array<dom::Node*> transient = observer->transientNodes;
                    for (dom::Node* other : transient)
                        RemoveRegistrations(other, [observer, id](const RegisteredObserver& candidate) {
                            return candidate.Observer() == observer && candidate.source == id;
                        });
                    return;
                }
        RegisteredObserver made;
        made.observer = javascript::CellRef(observer);
        made.childList = options.childList;
        made.attributes = options.attributes;
        made.characterData = options.characterData;
        made.subtree = options.subtree;
        made.attributeOldValue = options.attributeOldValue;
        made.characterDataOldValue = options.characterDataOldValue;
        made.hasAttributeFilter = options.hasAttributeFilter;
        made.attributeFilter = options.attributeFilter;
        // Links later transient copies to this registration through their source.
        made.id = m_nextId++;
        // The way back from observer to node, which Disconnect uses to find registrations without
        // searching the whole map.
        observer->nodes.PushBack(node);
        core::Array<RegisteredObserver>* list = m_registrations.Find(node);
        if (list == nullptr)
            list = &m_registrations.Insert(node, core::Array<RegisteredObserver>())->value;
        list->PushBack(static_cast<RegisteredObserver&&>(made));
    }

    // Ends direct and transient registrations and discards what was not delivered. If the observer
    // is already pending, Notify still visits it but makes no call, because its records are empty.
    void MutationObserverRegistry::Disconnect(ObserverObject* observer)
    {
        // Both lists are taken off the observer first and walked as locals. A node listed twice is
        // harmless: the second pass finds nothing left to remove.
        const core::Array<dom::Node*> nodes = static_cast<core::Array<dom::Node*>&&>(observer->nodes);
        const core::Array<dom::Node*> transient = static_cast<core::Array<dom::Node*>&&>(observer->transientNodes);
        observer->nodes = core::Array<dom::Node*>();
        observer->transientNodes = core::Array<dom::Node*>();
        for (dom::Node* node : nodes)
            RemoveRegistrations(node, [observer](const RegisteredObserver& candidate) {
                return candidate.Observer() == observer && candidate.source == 0;
            });
        for (dom::Node* node : transient)
            RemoveRegistrations(node, [observer](const RegisteredObserver& candidate) {
                return candidate.Observer() == observer && candidate.source != 0;
            });
        observer->records.Clear();
    }

    // Forgets a node that is going away. Were its address left as a key, a new node created at the
    // same place would inherit the registrations. The observers stay registered on their other
    // nodes.
    void MutationObserverRegistry::NodeGone(const dom::Node* node) noexcept
    {
        core::Array<RegisteredObserver>* list = m_registrations.Find(node);
        if (list == nullptr)
            return;
        // The observers' lists hold non-const pointers; the cast serves only the comparison.
        dom::Node* key = const_cast<dom::Node*>(node);
        for (RegisteredObserver& registration : *list)
            if (ObserverObject* observer = registration.Observer())
            {
                mutation_records_impl::RemoveAllOf(observer->nodes, key);
                mutation_records_impl::RemoveAllOf(observer->transientNodes, key);
            }
        m_registrations.Remove(node);
    }

    // Tells whether a child change under this node would interest anyone, so callers can skip
    // building the record's arguments. It walks the same path as QueueRecord: the node's own
    // registrations count directly, those of ancestors only with subtree.
    bool MutationObserverRegistry::WatchesChildList(dom::Node* node) const
    {
        bool unused = false;
        for (dom::Node* at = node; at != nullptr; at = at->parent)
            if (const core::Array<RegisteredObserver>* list = m_registrations.Find(at))
                for (const RegisteredObserver& registration : *list)
                    if (registration.Matches(at == node, ChildList, core::StringView(), false, unused))
                        return true;
        return false;
    }

    // Scopes on different parents can be open at once, so the search goes by target, newest first.
    // The constructor does not add a second scope for a target that already has one.
    MutationScope* MutationObserverRegistry::OpenScopeFor(const dom::Node* parent) const noexcept
    {
        for (uint64_t i = m_scopes.Count(); i-- > 0;)
            if (m_scopes[i]->m_target == parent)
                return m_scopes[i];
        return nullptr;
    }

    // Works in two phases: first collect the interested observers up the ancestor chain, then
    // create the objects. Pointers into the registration lists are thus not held while wrappers
    // and records are allocated.
    void MutationObserverRegistry::QueueRecord(uint8_t kind, dom::Node* target, core::StringView name,
                                               core::StringView attributeNamespace, const javascript::Value& oldValue, const core::Array<dom::Node*>& added,
                                               const core::Array<dom::Node*>& removed, dom::Node* previousSibling,
                                               dom::Node* nextSibling)
    {
        core::Array<Interested> interested;
        for (dom::Node* at = target; at != nullptr; at = at->parent)
        {
            const core::Array<RegisteredObserver>* list = m_registrations.Find(at);
            if (list == nullptr)
                continue;
            for (const RegisteredObserver& registration : *list)
            {
                bool wantsOld = false;
                if (!registration.Matches(at == target, kind, name, !attributeNamespace.IsEmpty(), wantsOld))
                    continue;
                // An observer gets one record per change, however many of its registrations match.
                // If it watches the target without old values and a parent with subtree and old
                // values, the two merge into one entry that wants the old value.
                bool found = false;
                for (Interested& entry : interested)
                    if (entry.observer == registration.Observer())
                    {
                        entry.wantsOldValue = entry.wantsOldValue || wantsOld;
                        found = true;
                    }
                if (!found)
                    interested.PushBack(Interested{registration.Observer(), wantsOld});
            }
        }
        if (interested.IsEmpty())
            return;
        javascript::Runtime* runtime = m_engine.GetRuntime();
        // Changes may happen with no script window current; the first page window then supplies
        // the prototype, and with no window at all it stays null.
        ScriptWindow* window = CurrentWindowOf(runtime);
        if (window == nullptr && !m_engine.PageWindows().IsEmpty())
            window = m_engine.PageWindows()[0].Get();
        javascript::Object* prototype = window != nullptr ? InterfacePrototype(*window, 84) : nullptr;
        // Indexed by kind, so the order must follow the values of ChildList, Attributes and
        // CharacterData.
        static const char* const TypeNames[] = {"childList", "attributes", "characterData"};
        const javascript::Value targetWrapper = m_engine.GetWrapper(target);
        const javascript::Value previous = previousSibling != nullptr ? m_engine.GetWrapper(previousSibling)
                                                                      : javascript::Value::Null();
        const javascript::Value next =
            nextSibling != nullptr ? m_engine.GetWrapper(nextSibling) : javascript::Value::Null();
        // Each observer gets its own record object, because the old value depends on what it asked
        // for; the target and sibling wrappers are shared between them.
        for (const Interested& entry : interested)
        {
            javascript::CellRef made(runtime->GetHeap().NewCell<RecordObject>(runtime, prototype));
            RecordObject* record = made.As<RecordObject>();
            record->fields[RecordObject::Type] = javascript::Value::FromStringRef(runtime->Intern(TypeNames[kind]));
            record->fields[RecordObject::Target] = targetWrapper;
            // Nodes are stored as wrappers rather than raw pointers, because the record may wait
            // long after the nodes have left the tree. NodeList converts them when script asks.
            record->added.Reserve(added.Count());
            for (dom::Node* node : added)
                record->added.PushBack(m_engine.GetWrapper(node));
            record->removed.Reserve(removed.Count());
            for (dom::Node* node : removed)
                record->removed.PushBack(m_engine.GetWrapper(node));
            record->fields[RecordObject::PreviousSibling] = previous;
            record->fields[RecordObject::NextSibling] = next;
            record->fields[RecordObject::AttributeName] =
                kind == Attributes ? StringValue(runtime, name) : javascript::Value::Null();
            record->fields[RecordObject::AttributeNamespace] =
                attributeNamespace.IsEmpty() ? javascript::Value::Null() : StringValue(runtime, attributeNamespace);
            // An observer that did not request the old value gets null even when the change had
            // one.
            record->fields[RecordObject::OldValue] = entry.wantsOldValue ? oldValue : javascript::Value::Null();
            entry.observer->records.PushBack(static_cast<javascript::CellRef&&>(made));
            // Keeps each observer once in the pending list, so callbacks run in the order in which
            // observers first got a record.
            bool pending = false;
            for (const javascript::CellRef& observer : m_pendingObservers)
                pending = pending || observer.Get() == entry.observer;
            if (!pending)
                m_pendingObservers.PushBack(javascript::CellRef(entry.observer));
        }
        QueueNotification();
    }

    // Asks for one delivery per batch: three changes in a row queue a single microtask, and the
    // callback receives all three records together.
    void MutationObserverRegistry::QueueNotification()
    {
        if (m_notificationQueued)
            return;
        javascript::Runtime* runtime = m_engine.GetRuntime();
        if (runtime == nullptr)
            return;
        const javascript::CellRef function = runtime->NewNativeFunction("", &mutation_records_impl::NotifyCallback, 0, &m_engine);
        runtime->QueueMicrotask(javascript::Value::FromCell(function.Get()));
        // Set last, so if creating or queuing the function throws, the next change tries again
        // instead of waiting for a delivery that will not come.
        m_notificationQueued = true;
    }

    // Delivers a batch: record callbacks first, then slotchange events.
    void MutationObserverRegistry::Notify()
    {
        // The flag and both lists are reset before any callback runs. Changes made inside a
        // callback therefore queue a new microtask and are delivered in the next round instead of
        // growing the lists walked here.
        m_notificationQueued = false;
        core::Array<javascript::CellRef> observers = static_cast<core::Array<javascript::CellRef>&&>(m_pendingObservers);
        core::Array<javascript::Value> slots = static_cast<core::Array<javascript::Value>&&>(m_signalSlots);
        m_pendingObservers = core::Array<javascript::CellRef>();
        m_signalSlots = core::Array<javascript::Value>();
        javascript::Runtime* runtime = m_engine.GetRuntime();
        for (const javascript::CellRef& cell : observers)
        {
            ObserverObject* observer = cell.As<ObserverObject>();
            core::Array<javascript::CellRef> records = static_cast<core::Array<javascript::CellRef>&&>(observer->records);
            observer->records = core::Array<javascript::CellRef>();
            // Transient registrations last until this point, and they end even when the observer
            // has no records to deliver.
            const core::Array<dom::Node*> transient = static_cast<core::Array<dom::Node*>&&>(observer->transientNodes);
            observer->transientNodes = core::Array<dom::Node*>();
            for (dom::Node* node : transient)
                RemoveRegistrations(node, [observer](const RegisteredObserver& candidate) {
                    return candidate.Observer() == observer && candidate.source != 0;
                });
            // The queue can be empty here after takeRecords or disconnect; the callback is no
            // longer an object once Clear has run on the observer.
            if (records.IsEmpty() || !observer->callback.IsObject())
                continue;
            const javascript::CellRef array = runtime->NewArray();
            for (const javascript::CellRef& record : records)
                array.As<javascript::ArrayObject>()->Push(javascript::Value::FromCell(record.Get()));
            const javascript::Value arguments[2] = {javascript::Value::FromCell(array.Get()),
                                                    javascript::Value::FromCell(observer)};
            javascript::Completion completion;
            // The observer is passed twice, as 'this' and as the second argument after the record
            // array.
            runtime->CallInRealm(completion, observer->callback, observer->realm.As<javascript::Realm>(), arguments[1],
                                 arguments, 2);
            // A throwing callback is reported to the window of its own realm and the loop goes on,
            // so the remaining observers still get their records.
            if (completion.threw)
                m_engine.ReportException(completion.value,
                                         ScriptEngine::WindowOfRealm(runtime->GetFunctionRealm(observer->callback)));
        }
        for (const javascript::Value& slot : slots)
            if (dom::Node* node = NodeOfValue(slot))
                m_engine.FireBubblingEvent(node, "slotchange");
    }

    // Running out of memory for a record is absorbed here, so it does not break off the insertion
    // that is being reported. Other exceptions pass through.
    void MutationObserverRegistry::ChildInserted(dom::Node* parent, dom::Node* child, dom::Node* previousSibling,
                                                 dom::Node* nextSibling)
    {
        try
        {
            ChildInsertedNow(parent, child, previousSibling, nextSibling);
        }
        catch (const std::bad_alloc&)
        {
            DropRefusedRecord(parent);
        }
    }

    // Switching off the interest also discards what the scope gathered before, since its
    // destructor tests the same flag, and later children are no longer collected.
    void MutationObserverRegistry::DropRefusedRecord(const dom::Node* parent) noexcept
    {
        // A scope's record would miss the refused node: none is made.
        if (MutationScope* scope = OpenScopeFor(parent))
            scope->m_interested = false;
        m_engine.ReportMemoryRefusal();
    }

    void MutationObserverRegistry::ChildInsertedNow(dom::Node* parent, dom::Node* child, dom::Node* previousSibling,
                                                    dom::Node* nextSibling)
    {
        // An open scope takes the change whether or not anyone is interested: that was settled
        // when it opened, which saves the ancestor walk for each child. The sibling arguments are
        // unused here because the scope has its own.
        if (MutationScope* scope = OpenScopeFor(parent))
        {
            if (scope->m_interested)
            {
                // The wrapper is kept first, so the raw pointer in m_added is never listed without
                // something holding the node until the scope closes.
                scope->m_keep.PushBack(m_engine.GetWrapper(child));
                scope->m_added.PushBack(child);
            }
            return;
        }
        if (!WatchesChildList(parent))
            return;
        core::Array<dom::Node*> added;
        added.PushBack(child);
        QueueRecord(ChildList, parent, core::StringView(), core::StringView(), javascript::Value::Null(), added, core::Array<dom::Node*>(),
                    previousSibling, nextSibling);
    }

    // Reads the previous sibling from the child itself, so it has to be called while the child's
    // sibling links are still in place.
    void MutationObserverRegistry::ChildRemoved(dom::Node* parent, dom::Node* child)
    {
        ChildRemoved(parent, child, child->previousSibling);
    }

    // For callers that know the previous sibling themselves. The next sibling is still read from
    // the child further down, so that link must be intact here too.
    void MutationObserverRegistry::ChildRemoved(dom::Node* parent, dom::Node* child, dom::Node* previous)
    {
        try
        {
            ChildRemovedNow(parent, child, previous);
        }
        catch (const std::bad_alloc&)
        {
            DropRefusedRecord(parent);
        }
    }

    // Sets up the transient registrations first, then reports the removal. The order matters
    // because the scope branch returns early, and a subtree observer that watches only attributes
    // needs its copy even though it gets no child list record.
    void MutationObserverRegistry::ChildRemovedNow(dom::Node* parent, dom::Node* child, dom::Node* previous)
    {
        // Transient registrations: the child keeps reporting to the subtree observers of its old
        // ancestors until their next delivery.
        for (dom::Node* at = parent; at != nullptr; at = at->parent)
        {
            core::Array<RegisteredObserver>* list = m_registrations.Find(at);
            if (list == nullptr)
                continue;
            // Gathered apart from the map, since inserting an entry for the child may move the
            // list being read here.
            core::Array<RegisteredObserver> copies;
            for (const RegisteredObserver& registration : *list)
            {
                if (registration.subtree == 0)
                    continue;
                RegisteredObserver copy;
                copy.observer = registration.observer;
                copy.childList = registration.childList;
                copy.attributes = registration.attributes;
                copy.characterData = registration.characterData;
                copy.subtree = registration.subtree;
                copy.attributeOldValue = registration.attributeOldValue;
                copy.characterDataOldValue = registration.characterDataOldValue;
                copy.hasAttributeFilter = registration.hasAttributeFilter;
                copy.attributeFilter = registration.attributeFilter;
                copy.id = m_nextId++;
                // Marks the copy as transient and names its origin, so a repeated Observe on the
                // origin can find and remove it.
                copy.source = registration.id;
                copies.PushBack(static_cast<RegisteredObserver&&>(copy));
            }
            if (copies.IsEmpty())
                continue;
            // The observed node must have a wrapper for the registration to be dropped with it.
            m_engine.GetWrapper(child);
            for (RegisteredObserver& copy : copies)
            {
                // One observer with subtree registrations on both the parent and the grandparent
                // lists the child twice; the removal code copes with repeats.
                copy.Observer()->transientNodes.PushBack(child);
                // Looked up again for each copy: the first one may have to create the list, and
                // the next then finds it.
                core::Array<RegisteredObserver>* own = m_registrations.Find(child);
                if (own == nullptr)
                    own = &m_registrations.Insert(child, core::Array<RegisteredObserver>())->value;
                own->PushBack(static_cast<RegisteredObserver&&>(copy));
            }
        }
        if (MutationScope* scope = OpenScopeFor(parent))
        {
            if (scope->m_interested)
            {
                scope->m_keep.PushBack(m_engine.GetWrapper(child));
                scope->m_removed.PushBack(child);
            }
            return;
        }
        if (!WatchesChildList(parent))
            return;
        core::Array<dom::Node*> removed;
        removed.PushBack(child);
        // Outside a scope a removal is a record of its own, with the neighbours the child had.
        QueueRecord(ChildList, parent, core::StringView(), core::StringView(), javascript::Value::Null(), core::Array<dom::Node*>(),
                    removed, previous, child->nextSibling);
    }

    // An empty old value means the attribute did not exist before and becomes null, which script
    // can tell apart from an empty string. The old value is passed on regardless; QueueRecord
    // decides per observer whether it is shown.
    void MutationObserverRegistry::AttributeChanged(dom::Element* element, core::StringView name,
                                                    const core::Optional<core::String>& oldValue,
                                                    core::StringView attributeNamespace)
    {
        const javascript::Value old =
            oldValue ? StringValue(m_engine.GetRuntime(), oldValue->View()) : javascript::Value::Null();
        QueueRecord(Attributes, element, name, attributeNamespace, old, core::Array<dom::Node*>(), core::Array<dom::Node*>(), nullptr,
                    nullptr);
    }

    // Text changes have no child lists, siblings or attribute name, so those record fields end up
    // empty or null.
    void MutationObserverRegistry::CharacterDataChanged(dom::Node* node, core::StringView oldData)
    {
        QueueRecord(CharacterData, node, core::StringView(), core::StringView(), StringValue(m_engine.GetRuntime(), oldData),
                    core::Array<dom::Node*>(), core::Array<dom::Node*>(), nullptr, nullptr);
    }

    // Queues a slotchange event for the next delivery, at most once per slot and round: a slot
    // signalled twice before Notify fires one event. It shares the microtask with the records.
    void MutationObserverRegistry::SignalSlotChange(dom::Element* slot)
    {
        for (const javascript::Value& signalled : m_signalSlots)
            if (NodeOfValue(signalled) == slot)
                return;
        javascript::Value wrapper = m_engine.GetWrapper(slot);
        if (!wrapper.IsObject())
            return;
        // Stored as a wrapper, not a raw pointer, so the slot can still be found when Notify runs.
        m_signalSlots.PushBack(static_cast<javascript::Value&&>(wrapper));
        QueueNotification();
    }

    // Opens a gathering scope on a parent. It stays inert, with no registry set, when nothing is
    // registered or when a scope on the same target is already open; in the second case the outer
    // scope gathers the changes and the inner one does nothing on closing.
    MutationScope::MutationScope(ScriptEngine& engine, dom::Node* target, dom::Node* previousSibling,
                                 dom::Node* nextSibling)
        : m_target(target), m_previousSibling(previousSibling), m_nextSibling(nextSibling)
    {
        MutationObserverRegistry* registry = engine.GetRuntime() != nullptr ? engine.MutationObservers() : nullptr;
        if (registry == nullptr || !registry->HasRegistrations() || registry->OpenScopeFor(target) != nullptr)
            return;
        // Asked once for the whole scope. An uninterested scope is still listed, so that
        // ChildInsertedNow and ChildRemovedNow can return early.
        m_interested = registry->WatchesChildList(target);
        if (m_interested)
        {
            // The target and the siblings are held as raw pointers; keeping their wrappers holds
            // them until the record is made.
            m_keep.PushBack(engine.GetWrapper(target));
            m_keep.PushBack(engine.GetWrapper(previousSibling));
            m_keep.PushBack(engine.GetWrapper(nextSibling));
        }
        // The registry stores the scope's address, so the object must not move while it is open.
        // m_registry is set after the push, which is how the destructor knows there is an entry to
        // remove.
        registry->m_scopes.PushBack(this);
        m_registry = registry;
    }

    // Closes the scope and queues the gathered changes as one record, with the siblings given at
    // opening.
    MutationScope::~MutationScope()
    {
        if (m_registry == nullptr)
            return;
        core::Array<MutationScope*>& scopes = m_registry->m_scopes;
        // Taken off the list before the record is queued, and whether or not one follows. The
        // search starts at the end, where the newest scope stands.
        for (uint64_t i = scopes.Count(); i-- > 0;)
            if (scopes[i] == this)
            {
                scopes.RemoveAt(i);
                break;
            }
        // A scope in which no child was added or removed leaves no record.
        if (!m_interested || (m_added.IsEmpty() && m_removed.IsEmpty()))
            return;
        // Turns round a removed list that was gathered last child first. For [C, B, A], j starts
        // at 3 and the outer pair is swapped to [A, B, C]; then i = 1 and j = 2 end the loop with
        // the middle in place.
        if (m_backwards)
            for (uint64_t i = 0, j = m_removed.Count(); i + 1 < j; ++i, --j)
            {
                dom::Node* swapped = m_removed[i];
                m_removed[i] = m_removed[j - 1];
                m_removed[j - 1] = swapped;
            }
        // An exception leaving a destructor would end the process, so both handlers below stop it
        // here.
        try
        {
            m_registry->QueueRecord(MutationObserverRegistry::ChildList, m_target, core::StringView(),
                                    core::StringView(), javascript::Value::Null(), m_added, m_removed, m_previousSibling, m_nextSibling);
        }
        catch (const std::bad_alloc&)
        {
            // Closing never throws; the record is lost, said on the console.
            m_registry->m_engine.ReportMemoryRefusal();
        }
        catch (...)
        {
            // Closing never throws; the record is lost.
        }
    }
}
