// The script interface of mutation observers: the MutationObserver constructor, observe, disconnect
// and takeRecords, and the MutationRecord getters. The registry behind them is MutationRecords.cpp.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace mutation_observers_impl
    {
        // Interface ids used to look up the two prototypes on a window.
        constexpr uint32_t MutationObserverInterface = 83;
        // QueueRecord in MutationRecords.cpp passes 84 as a literal when it picks the prototype
        // for new records, so both places have to change together, or records would be created
        // without the getters defined below.
        constexpr uint32_t MutationRecordInterface = 84;
        constexpr uint8_t GetterAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Puts the common "Failed to execute" prefix in front of the detail and throws a
        // TypeError. Callers rely on it not returning: the code after each call assumes the check
        // passed.
        [[noreturn]] void ThrowObserveError(javascript::Runtime* runtime, core::StringView detail)
        {
            core::String message("Failed to execute 'observe' on 'MutationObserver': ");
            message.AppendView(detail);
            runtime->ThrowTypeError(message.View());
        }

        // Reads and checks everything first and touches the registry only at the end, so a throw
        // from a check or from script code run along the way leaves an existing registration as it
        // was.
        void ObserveMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            ObserverObject* observer = ReceiverWithTag<ObserverObject>(*context, &ObserverObject::ClassTag);
            CheckArgumentCount(*context, 1, "observe", "MutationObserver");
            dom::Node* node = NodeOfValue(*context->Argument(0));
            if (node == nullptr)
                ThrowObserveError(runtime, "parameter 1 is not of type 'Node'.");
            // Only one argument is required by the count check. An options value that is not an
            // object skips the reads below, leaves all seven members undefined and ends in the "at
            // least one of" error.
            const javascript::Value& options = *context->Argument(1);
            javascript::Value members[7];
            // Later code uses these by index: 0 is the filter, 1 and 2 the attribute flags, 3 and
            // 4 the character data flags, 5 childList, 6 subtree. The alphabetical order is also
            // the order in which script getters on the options object run, so it is visible to
            // pages.
            static const char* const Names[7] = {"attributeFilter",       "attributeOldValue", "attributes",
                                                 "characterData",         "characterDataOldValue",
                                                 "childList",             "subtree"};
            if (options.IsObject())
            {
                javascript::Object* object = static_cast<javascript::Object*>(options.AsCell());
                for (int i = 0; i < 7; ++i)
                    object->GetByName(members[i], Names[i]);
            }
            RegisteredObserver made;
            // Presence counts, not content: an empty array still sets the flag, and Matches then
            // accepts no attribute at all.
            const bool hasFilter = !members[0].IsUndefined();
            if (hasFilter)
            {
                javascript::Value method;
                // The iterator method is looked up only on objects, so a plain string, although
                // iterable in script, is refused as a filter.
                if (members[0].IsObject())
                    method = javascript::GetMethod(runtime, members[0],
                                                   runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
                if (!members[0].IsObject() || method.IsUndefined())
                    ThrowObserveError(runtime, "The provided value cannot be converted to a sequence.");
                javascript::IteratorRecord iterator = javascript::GetIteratorFromMethod(runtime, members[0], method);
                javascript::Value item;
                // Stepping the iterator and converting an item can both run script and throw. The
                // names gather in the local registration, so a partly read filter is simply
                // dropped.
                while (javascript::IteratorStepValue(runtime, iterator, item))
                    made.attributeFilter.PushBack(javascript::ToString(runtime, item)->ToUtf8());
            }
            const bool attributeOldValue = javascript::ToBoolean(members[1]);
            const bool characterDataOldValue = javascript::ToBoolean(members[4]);
            const bool childList = javascript::ToBoolean(members[5]);
            const bool subtree = javascript::ToBoolean(members[6]);
            // When 'attributes' is absent, the mere presence of the old value flag or of a filter
            // turns it on. So {attributeOldValue: false} gives attributes = true and old value =
            // false, which is a valid call, while {attributes: false, attributeFilter: ["id"]}
            // keeps false and fails the filter check below.
            const bool attributes = !members[2].IsUndefined() ? javascript::ToBoolean(members[2])
                                                              : (!members[1].IsUndefined() || hasFilter);
            // Same inference for text: {characterDataOldValue: true} alone gives characterData =
            // true.
            const bool characterData =
                !members[3].IsUndefined() ? javascript::ToBoolean(members[3]) : !members[4].IsUndefined();
            // subtree only widens the range of the three kinds, so {subtree: true} by itself is
            // refused here.
            if (!childList && !attributes && !characterData)
                ThrowObserveError(runtime, "The options object must set at least one of 'attributes', "
                                           "'characterData', or 'childList' to true.");
            // This and the next two checks can fail only when the base flag was given explicitly
            // as a false value, because an absent one has been inferred as true above.
            if (attributeOldValue && !attributes)
                ThrowObserveError(runtime, "The options object may only set 'attributeOldValue' to true when "
                                           "'attributes' is true or not present.");
            if (hasFilter && !attributes)
                ThrowObserveError(runtime, "The options object may only set 'attributeFilter' when 'attributes' is "
                                           "true or not present.");
            if (characterDataOldValue && !characterData)
                ThrowObserveError(runtime, "The options object may only set 'characterDataOldValue' to true when "
                                           "'characterData' is true or not present.");
            made.childList = childList;
            made.attributes = attributes;
            made.characterData = characterData;
            made.subtree = subtree;
            made.attributeOldValue = attributeOldValue;
            made.characterDataOldValue = characterDataOldValue;
            made.hasAttributeFilter = hasFilter;
            ScriptEngine& engine = EngineOfRuntime(runtime);
            // The wrapper's existence ties the registration to the node's life (see MutationRecords.h).
            engine.GetWrapper(node);
            // Only the option fields of the local registration are filled in; Observe sets the
            // observer and the id itself.
            engine.MutationObservers()->Observe(observer, node, made);
            *out = javascript::Value();
        }

        // Drops the registrations and the undelivered records through the registry. With no
        // registry it does nothing and still returns undefined.
        void DisconnectMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ObserverObject* observer = ReceiverWithTag<ObserverObject>(*context, &ObserverObject::ClassTag);
            if (MutationObserverRegistry* registry = EngineOfRuntime(context->runtime).MutationObservers())
                registry->Disconnect(observer);
            *out = javascript::Value();
        }

        // Hands over the queued records without ending any registration. The observer may stay in
        // the pending list; Notify then finds its queue empty and skips the callback.
        void TakeRecordsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ObserverObject* observer = ReceiverWithTag<ObserverObject>(*context, &ObserverObject::ClassTag);
            // The array is created before the queue is emptied, so a failed allocation here leaves
            // the records in place.
            const javascript::CellRef array = context->runtime->NewArray();
            core::Array<javascript::CellRef> records = static_cast<core::Array<javascript::CellRef>&&>(observer->records);
            observer->records = core::Array<javascript::CellRef>();
            for (const javascript::CellRef& record : records)
                array.As<javascript::ArrayObject>()->Push(javascript::Value::FromCell(record.Get()));
            *out = javascript::Value::FromCell(array.Get());
        }

        // One instantiation per field, chosen at compile time. The two node lists are built on
        // first read by NodeList; the other fields are returned as QueueRecord stored them.
        template <RecordObject::Field field>
        void RecordGetter(javascript::Value* out, javascript::CallContext* context)
        {
            RecordObject* record = ReceiverWithTag<RecordObject>(*context, &RecordObject::ClassTag);
            if constexpr (field == RecordObject::AddedNodes || field == RecordObject::RemovedNodes)
                *out = record->NodeList(EngineOfRuntime(context->runtime), field);
            else
                *out = record->fields[field];
        }
    }

    // Checks for 'new' and for a callable argument before anything is created, so Notify can later
    // call the stored callback without testing that it is a function.
    void ConstructMutationObserver(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'MutationObserver': Please use the 'new' operator.");
        const javascript::Value& callback = *context->Argument(0);
        if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
            runtime->ThrowTypeError("Failed to construct 'MutationObserver': parameter 1 is not of type 'Function'.");
        javascript::Object* fallback =
            CurrentInterfacePrototype(runtime, mutation_observers_impl::MutationObserverInterface);
        // The prototype comes from the constructor named by 'new', which lets a script subclass
        // get its own; the interface's prototype is the fallback.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        // The realm is captured now because Notify runs later from a microtask and passes this
        // realm to the callback's call. Without a script runner or an incumbent realm, the current
        // realm is used.
        javascript::Realm* realm = nullptr;
        if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
            realm = runner->GetIncumbentRealm();
        if (realm == nullptr)
            realm = runtime->CurrentRealm();
        *out = javascript::Value::FromCell(
            runtime->GetHeap().NewCell<ObserverObject>(runtime, prototype.As<javascript::Object>(), callback, realm));
    }

    // Installs the members on the window's prototypes. The two interfaces are handled separately,
    // so a missing observer prototype does not stop the record getters from being defined.
    void DefineMutationObserverInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace mutation_observers_impl;
        if (javascript::Object* observer = InterfacePrototype(window, MutationObserverInterface))
        {
            DefineMethod(runtime, observer, "observe", &ObserveMethod, 1);
            DefineMethod(runtime, observer, "disconnect", &DisconnectMethod, 0);
            DefineMethod(runtime, observer, "takeRecords", &TakeRecordsMethod, 0);
        }
        javascript::Object* record = InterfacePrototype(window, MutationRecordInterface);
        if (record == nullptr)
            return;
        struct Getter
        {
            const char* name;
            javascript::NativeCallback callback;
        };
        const Getter getters[] = {
            {"type", &RecordGetter<RecordObject::Type>},
            {"target", &RecordGetter<RecordObject::Target>},
            {"addedNodes", &RecordGetter<RecordObject::AddedNodes>},
            {"removedNodes", &RecordGetter<RecordObject::RemovedNodes>},
            {"previousSibling", &RecordGetter<RecordObject::PreviousSibling>},
            {"nextSibling", &RecordGetter<RecordObject::NextSibling>},
            {"attributeName", &RecordGetter<RecordObject::AttributeName>},
            {"attributeNamespace", &RecordGetter<RecordObject::AttributeNamespace>},
            {"oldValue", &RecordGetter<RecordObject::OldValue>},
        };
        // The null after the callback is the setter: record properties are read-only to script.
        for (const Getter& getter : getters)
            runtime->DefineNativeAccessor(record, getter.name, getter.callback, nullptr, GetterAttributes, nullptr);
    }
}
