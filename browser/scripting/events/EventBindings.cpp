/*
 * Exposes DOM events and event targets to script: it reads and changes event records, adds and
 * removes listeners, dispatches, and builds events for the script constructors.
 * InstallEventInterfaces puts the native functions on a window's prototypes; a call from script
 * first unwraps its receiver, then works on the record or hands over to the ScriptEngine. The
 * event constructors share BeginEventConstruction, which makes the event and fills in the base
 * members before the derived ones read their own from the same dictionary. Reading or converting a
 * script value can run page code or throw, so the order of those steps is visible to pages.
 */
#include "browser/scripting/events/EventBindings.h"
#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/window/WindowProxy.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/events/EventInterfaces.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
// ---- messaging
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/PropertyDescriptors.h"
// ---- end of messaging

namespace browser::scripting
{
    namespace
    {
        constexpr uint8_t EventAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // The index of EventTarget in the interface table. It picks both the prototype that
        // receives the listener methods and the fallback prototype of new EventTarget objects, so
        // the two uses have to agree.
        constexpr uint32_t EventTargetInterfaceId = 3;

        // One plain field member: the interface kind whose members it is, and where it lives.
        struct EventField
        {
            const char* name;
            uint8_t kind;
            // A row sets exactly one of these three member pointers. EventFieldGetter tests flag,
            // then number, and takes value without a test, so a row that set none would read
            // through a null member pointer.
            bool EventRecord::*flag;
            double EventRecord::*number;
            javascript::Value EventRecord::*value;
        };

        // The kind and the name together pick the field: detail is a number for UIEvent but the
        // payload for CustomEvent. Several names may share a field, as srcElement does with
        // target, x with clientX and defaultPrevented with canceled. Row order is the order in
        // which InstallEventInterfaces defines the members, and the rows' addresses are kept as
        // accessor data, so the table needs static storage.
        constexpr EventField EventFields[] = {
            {"type", EventKind::Event, nullptr, nullptr, &EventRecord::type},
            {"target", EventKind::Event, nullptr, nullptr, &EventRecord::target},
            {"srcElement", EventKind::Event, nullptr, nullptr, &EventRecord::target},
            {"currentTarget", EventKind::Event, nullptr, nullptr, &EventRecord::currentTarget},
            {"bubbles", EventKind::Event, &EventRecord::bubbles, nullptr, nullptr},
            {"cancelable", EventKind::Event, &EventRecord::cancelable, nullptr, nullptr},
            {"composed", EventKind::Event, &EventRecord::composed, nullptr, nullptr},
            {"defaultPrevented", EventKind::Event, &EventRecord::canceled, nullptr, nullptr},
            {"isTrusted", EventKind::Event, &EventRecord::isTrusted, nullptr, nullptr},
            {"timeStamp", EventKind::Event, nullptr, &EventRecord::timeStamp, nullptr},
            {"view", EventKind::UIEvent, nullptr, nullptr, &EventRecord::view},
            {"detail", EventKind::UIEvent, nullptr, &EventRecord::detail, nullptr},
            {"screenX", EventKind::MouseEvent, nullptr, &EventRecord::screenX, nullptr},
            {"screenY", EventKind::MouseEvent, nullptr, &EventRecord::screenY, nullptr},
            {"clientX", EventKind::MouseEvent, nullptr, &EventRecord::clientX, nullptr},
            {"clientY", EventKind::MouseEvent, nullptr, &EventRecord::clientY, nullptr},
            {"x", EventKind::MouseEvent, nullptr, &EventRecord::clientX, nullptr},
            {"y", EventKind::MouseEvent, nullptr, &EventRecord::clientY, nullptr},
            {"pageX", EventKind::MouseEvent, nullptr, &EventRecord::pageX, nullptr},
            {"pageY", EventKind::MouseEvent, nullptr, &EventRecord::pageY, nullptr},
            {"ctrlKey", EventKind::MouseEvent, &EventRecord::ctrlKey, nullptr, nullptr},
            {"shiftKey", EventKind::MouseEvent, &EventRecord::shiftKey, nullptr, nullptr},
            {"altKey", EventKind::MouseEvent, &EventRecord::altKey, nullptr, nullptr},
            {"metaKey", EventKind::MouseEvent, &EventRecord::metaKey, nullptr, nullptr},
            {"relatedTarget", EventKind::MouseEvent, nullptr, nullptr, &EventRecord::relatedTarget},
            {"message", EventKind::ErrorEvent, nullptr, nullptr, &EventRecord::message},
            {"filename", EventKind::ErrorEvent, nullptr, nullptr, &EventRecord::filename},
            {"lineno", EventKind::ErrorEvent, nullptr, &EventRecord::lineno, nullptr},
            {"colno", EventKind::ErrorEvent, nullptr, &EventRecord::colno, nullptr},
            {"error", EventKind::ErrorEvent, nullptr, nullptr, &EventRecord::error},
            {"promise", EventKind::PromiseRejectionEvent, nullptr, nullptr, &EventRecord::promise},
            {"reason", EventKind::PromiseRejectionEvent, nullptr, nullptr, &EventRecord::reason},
            {"detail", EventKind::CustomEvent, nullptr, nullptr, &EventRecord::payload},
        };

        void EventFieldGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The accessor's data is the address of its row in EventFields, put there by
            // InstallEventInterfaces; that is how one native function serves the whole table.
            const EventField& field = *static_cast<const EventField*>(context->data);
            const EventRecord& record = UnwrapEvent(*context, field.kind);
            if (field.flag != nullptr)
                *out = javascript::Value::Boolean(record.*field.flag);
            else if (field.number != nullptr)
                *out = javascript::Value::Number(record.*field.number);
            else
                *out = record.*field.value;
        }

        void SetFlagged(javascript::Value& field, const javascript::Value& value)
        {
            // The old value moves into a local and is destroyed only when the function returns, by
            // which time the field already holds the new value. Destroying it first would leave
            // the field without a valid value in between.
            javascript::Value old(static_cast<javascript::Value&&>(field));
            field = value;
        }

        void EventPhaseGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(UnwrapEvent(*context, EventKind::Event).eventPhase);
        }

        void ButtonGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(UnwrapEvent(*context, EventKind::MouseEvent).button);
        }

        void ButtonsGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(UnwrapEvent(*context, EventKind::MouseEvent).buttons);
        }

        void CancelBubbleGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(UnwrapEvent(*context, EventKind::Event).propagationStopped);
        }

        void CancelBubbleSetter(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::Event);
            // Only a truthy value has an effect. Writing false does not clear the flag, so a
            // script cannot restart propagation that an earlier listener stopped.
            if (javascript::ToBoolean(*context->Argument(0)))
                record.propagationStopped = true;
        }

        void Cancel(EventRecord& record) noexcept
        {
            // The single gate for cancelling, used by preventDefault() and by returnValue = false.
            // On an event that is not cancelable, or inside a passive listener, the request is
            // silently ignored, and defaultPrevented keeps its former value.
            if (record.cancelable && !record.inPassiveListener)
                record.canceled = true;
        }

        void ReturnValueGetter(javascript::Value* out, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::Event);
            // beforeunload events carry a returnValue of their own, whatever text script stored
            // there. For the other kinds the property is just the inverse of canceled, so it reads
            // false after preventDefault() took effect.
            if (record.kind == EventKind::BeforeUnloadEvent)
                *out = record.returnValue;
            else
                *out = javascript::Value::Boolean(!record.canceled);
        }

        void ReturnValueSetter(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::Event);
            if (record.kind == EventKind::BeforeUnloadEvent)
            {
                // The conversion finishes before SetFlagged is entered, so if a page's toString
                // throws, the former returnValue stays in place. Setting the text does not touch
                // canceled.
                SetFlagged(record.returnValue, javascript::Value(javascript::ToString(context->runtime, *context->Argument(0))));
                return;
            }
            // A falsy value acts like preventDefault(), including its conditions. A truthy one
            // does nothing, so returnValue = true cannot undo an earlier cancellation.
            if (!javascript::ToBoolean(*context->Argument(0)))
                Cancel(record);
        }

        void StopPropagationMethod(javascript::Value*, javascript::CallContext* context)
        {
            UnwrapEvent(*context, EventKind::Event).propagationStopped = true;
        }

        void StopImmediatePropagationMethod(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::Event);
            // Both flags are set because cancelBubble reports propagationStopped alone; with only
            // the second one set, script would read cancelBubble as false after this call.
            record.propagationStopped = true;
            record.immediatePropagationStopped = true;
        }

        void PreventDefaultMethod(javascript::Value*, javascript::CallContext* context)
        {
            Cancel(UnwrapEvent(*context, EventKind::Event));
        }

        // The path as script sees it from the current target: closed shadow trees the current
        // target is not inside stay hidden.
        void ComposedPathMethod(javascript::Value* out, javascript::CallContext* context)
        {
            const EventRecord& record = UnwrapEvent(*context, EventKind::Event);
            javascript::Runtime* runtime = context->runtime;
            const javascript::CellRef array = runtime->NewArray();
            javascript::Object* list = array.As<javascript::Object>();
            *out = javascript::Value::FromCell(list);
            const uint64_t count = record.path.Count();
            // An event with no path yields the empty array already stored in the result, not null.
            if (count == 0)
                return;
            uint64_t current = 0;
            // The current target is found by cell identity, and only where both sides are objects,
            // since AsCell is meaningful for those alone. An event whose currentTarget is null
            // therefore runs through to the end of the path.
            while (current < count && !(record.path[current].IsObject() && record.currentTarget.IsObject() &&
                                        record.path[current].AsCell() == record.currentTarget.AsCell()))
                ++current;
            // Without a current target in the path, the walk starts at the first entry, as if that
            // were the current target.
            if (current == count)
                current = 0;
            // Walk out from the current target each way, skipping the inside of closed trees.
            core::Array<javascript::Value> before;
            int64_t hiddenLevel = 0;
            int64_t level = 0;
            // Testing and decrementing in one step lets the unsigned index reach 0 without
            // wrapping inside the body: with current at 2, the body sees 2, 1 and 0.
            for (uint64_t i = current + 1; i-- > 0;)
            {
                const uint8_t flags = record.pathFlags[i];
                if (flags & 1)
                    ++level;
                if (level <= hiddenLevel || i == current)
                    before.PushBack(record.path[i]);
                if (flags & 2)
                {
                    --level;
                    if (level < hiddenLevel)
                        hiddenLevel = level;
                }
            }
            uint32_t index = 0;
            // The first walk collected its entries from the current target down to index 0, so
            // they are written out backwards to restore path order. With current at 2 and nothing
            // hidden, before holds entries 2, 1, 0 and the array receives 0, 1, 2.
            for (uint64_t i = before.Count(); i-- > 0;)
                list->SetByName(runtime->InternIndex(index++)->ToUtf8().View(), before[i]);
            // The second walk starts again from the current target, so both counters go back to
            // its level. index is kept, because these entries follow the ones already written.
            level = 0;
            hiddenLevel = 0;
            for (uint64_t i = current + 1; i < count; ++i)
            {
                // The two flag bits swap roles compared with the first walk, since trees are now
                // crossed from the other side. Take four entries beyond the current target with
                // flags 1, 2, 1, 0. The first is listed at level 0, then level and hiddenLevel
                // drop to -1. The second raises level to 0 and is skipped, as is the third, which
                // then lowers level to -1 again. The fourth is listed.
                const uint8_t flags = record.pathFlags[i];
                if (flags & 2)
                    ++level;
                if (level <= hiddenLevel)
                    list->SetByName(runtime->InternIndex(index++)->ToUtf8().View(), record.path[i]);
                if (flags & 1)
                {
                    --level;
                    // hiddenLevel only ever falls. Once the walk has left a tree, a later rise
                    // back to the old level means a different tree, which has to be hidden even
                    // though the number was visible before.
                    if (level < hiddenLevel)
                        hiddenLevel = level;
                }
            }
        }

        void InitEventMethod(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::Event);
            CheckArgumentCount(*context, 1, "initEvent", "Event");
            // The result is ignored on purpose of behaviour: calling initEvent while the event is
            // being dispatched changes nothing and raises no error.
            InitializeEvent(record, context->runtime, *context->Argument(0), *context->Argument(1), *context->Argument(2));
        }

        // ---- construction

        // A dictionary member, undefined when the dictionary is undefined or null.
        javascript::Value Member(javascript::Runtime* runtime, const javascript::Value& dictionary, const char* name)
        {
            javascript::Value value;
            if (dictionary.IsObject())
                static_cast<javascript::Object*>(dictionary.AsCell())->GetByName(value, name);
            (void)runtime;
            return value;
        }

        // ---- event targets

        javascript::Object* UnwrapEventTarget(const javascript::CallContext& context)
        {
            javascript::Runtime* runtime = context.runtime;
            const javascript::Value& self = *context.thisValue;
            // A call without a receiver, such as a bare addEventListener("load", f), means the
            // global object of the current realm.
            if (self.IsNullish())
                return runtime->CurrentRealm()->GlobalObject();
            if (!self.IsObject() || self.AsCell()->GetCellKind() != javascript::CellKind::Object)
                runtime->ThrowTypeError("Illegal invocation");
            javascript::Object* object = static_cast<javascript::Object*>(self.AsCell());
            ScriptEngine& engine = EngineOfRuntime(runtime);
            // ---- window proxy: a proxy stands for its page's current window, which another origin
            // may not listen to.
            if (IsWindowProxyObject(object))
            {
                // The proxy is resolved at call time, so listeners go to the window its page holds
                // now. A page without a window, or a window without a global object, gives the
                // same TypeError as a foreign receiver.
                ScriptWindow* window = engine.FindWindowOfPage(PageOfWindowProxy(object));
                if (window == nullptr || window->GlobalObject() == nullptr)
                    runtime->ThrowTypeError("Illegal invocation");
                CheckWindowCall(context, *window);
                return window->GlobalObject();
            }
            for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                if (window->realm)
                {
                    javascript::Realm* realm = window->realm.As<javascript::Realm>();
                    // A window can be reached by its global object or by its globalThis value.
                    // Both are mapped to the global object, so that a listener added through one
                    // is found when it is removed or dispatched through the other.
                    if (realm->GlobalObject() == object || realm->GlobalThis() == object)
                    {
                        CheckWindowCall(context, *window);
                        return realm->GlobalObject();
                    }
                }
            for (const core::Ptr<ScriptWindow>& window : engine.WorkerWindows())
                if (window->realm && window->realm.As<javascript::Realm>()->GlobalObject() == object)
                    return object;
            // A node wrapper counts only while it still has a node. What is left after this test
            // is not an event target and throws, so callers never get null back.
            if ((IsNodeWrapperObject(object) && static_cast<NodeWrapper*>(object)->node != nullptr) ||
                AsEventTargetObject(object) != nullptr)
                return object;
            runtime->ThrowTypeError("Illegal invocation");
        }

        struct ListenerOptions
        {
            bool capture = false;
            bool once = false;
            // Left undefined unless the script gave a value, which is different from false:
            // undefined lets the engine's DefaultPassive decide by target and event type.
            javascript::Value passive;
            javascript::Value signal;
        };

        void ReadListenerOptions(javascript::CallContext* context, bool adding, ListenerOptions& options)
        {
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value argument = *context->Argument(2);
            // The older form of the third argument: anything that is not an object is read as the
            // capture flag, so a plain true means capture and a missing argument means false.
            if (!argument.IsObject())
            {
                options.capture = javascript::ToBoolean(argument);
                return;
            }
            options.capture = javascript::ToBoolean(Member(runtime, argument, "capture"));
            // Removal looks at capture alone. Stopping here also means that getters for once,
            // passive and signal on the options object do not run for removeEventListener.
            if (!adding)
                return;
            options.once = javascript::ToBoolean(Member(runtime, argument, "once"));
            const javascript::Value passive = Member(runtime, argument, "passive");
            if (!passive.IsUndefined())
                options.passive = javascript::Value::Boolean(javascript::ToBoolean(passive));
            options.signal = Member(runtime, argument, "signal");
            // Only undefined counts as no signal. An explicit null goes on to the check below and
            // throws, because it is not an AbortSignal object.
            if (options.signal.IsUndefined())
                return;
            EventTargetObject* signal = options.signal.IsObject() && options.signal.AsCell()->GetCellKind() == javascript::CellKind::Object
                                            ? AsEventTargetObject(static_cast<javascript::Object*>(options.signal.AsCell()))
                                            : nullptr;
            if (signal == nullptr || signal->targetKind != 1)
                runtime->ThrowTypeError("Failed to execute 'addEventListener' on 'EventTarget': Failed to read the "
                                        "'signal' property from 'AddEventListenerOptions': Failed to convert value to "
                                        "'AbortSignal'.");
        }

        // Steps shared by addEventListener and removeEventListener: receiver, count, type, callback.
        javascript::Object* StartListenerCall(javascript::CallContext* context, const char* operation, core::String& type)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::Object* target = UnwrapEventTarget(*context);
            // The receiver is checked before the argument count, so a call that is wrong in both
            // ways reports the receiver.
            if (context->count < 2)
                runtime->ThrowTypeError(core::FormatToString(
                    "Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.", operation,
                    "EventTarget", 2, "arguments", context->count).View());
            // The conversion may run a page's toString and happens before the callback is
            // examined, so it runs even when the callback is then rejected.
            type = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
            const javascript::Value& callback = *context->Argument(1);
            // null and undefined pass here. The callers treat them as nothing to do, but only
            // after reading the options, so that a bad options object still throws.
            if (!callback.IsNullish() && !callback.IsObject())
                runtime->ThrowTypeError(core::FormatToString(
                    "Failed to execute '{0}' on 'EventTarget': parameter 2 is not of type 'Object'.", operation).View());
            return target;
        }

        // The abort algorithm of a listener added with a signal: removes that listener.
        void RemoveListenerOnAbort(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
            *out = javascript::Value();
            // The captured slots are target, type, callback and capture, in the order
            // AddEventListenerMethod fills them. These are what RemoveEventListener takes to
            // identify the listener, so the two functions must be changed together.
            const javascript::Value target = *self->Captured(0);
            if (!target.IsObject())
                return;
            const core::String type = javascript::ToString(context->runtime, *self->Captured(1))->ToUtf8();
            EngineOfRuntime(context->runtime)
                .RemoveEventListener(static_cast<javascript::Object*>(target.AsCell()), type.View(), *self->Captured(2),
                                     self->Captured(3)->IsBoolean() && self->Captured(3)->AsBoolean());
        }

        void AddEventListenerMethod(javascript::Value*, javascript::CallContext* context)
        {
            core::String type;
            javascript::Object* target = StartListenerCall(context, "addEventListener", type);
            ListenerOptions options;
            ReadListenerOptions(context, true, options);
            // A signal that has already aborted means the listener is never added. Adding it would
            // leave it in place, with its abort already in the past.
            if (IsAbortedSignal(options.signal))
                return;
            const javascript::Value& callback = *context->Argument(1);
            if (callback.IsNullish())
                return;
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // The script's own choice wins, even an explicit false; the engine's default for this
            // target and type applies only when none was given.
            const bool passive =
                options.passive.IsBoolean() ? options.passive.AsBoolean() : engine.DefaultPassive(target, type.View());
            engine.AddEventListener(target, type.View(), callback, options.capture, options.once, passive);
            // ---- abort signals: the signal's abort removes the listener.
            if (!options.signal.IsUndefined())
            {
                javascript::Runtime* runtime = context->runtime;
                // The last argument is the number of captured slots. It has to cover the four
                // assignments below and the four reads in RemoveListenerOnAbort.
                javascript::CellRef remover = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(),
                                                                               &RemoveListenerOnAbort, 4);
                javascript::ClosureFunction* closure = static_cast<javascript::ClosureFunction*>(remover.Get());
                *closure->Captured(0) = javascript::Value::FromCell(target);
                *closure->Captured(1) = StringValue(runtime, type.View());
                *closure->Captured(2) = callback;
                *closure->Captured(3) = javascript::Value::Boolean(options.capture);
                // Registered last, once all the slots are filled, so the algorithm can never run
                // with an empty one.
                AbortSignalAddAlgorithm(options.signal, closure);
            }
        }

        void RemoveEventListenerMethod(javascript::Value*, javascript::CallContext* context)
        {
            core::String type;
            javascript::Object* target = StartListenerCall(context, "removeEventListener", type);
            ListenerOptions options;
            ReadListenerOptions(context, false, options);
            const javascript::Value& callback = *context->Argument(1);
            if (callback.IsNullish())
                return;
            EngineOfRuntime(context->runtime).RemoveEventListener(target, type.View(), callback, options.capture);
        }

        void DispatchEventMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::Object* target = UnwrapEventTarget(*context);
            EventObject* event = AsEventObject(*context->Argument(0));
            if (event == nullptr)
                runtime->ThrowTypeError("Failed to execute 'dispatchEvent' on 'EventTarget': parameter 1 is not of type 'Event'.");
            // Dispatching an event again from inside one of its own listeners ends here, as does
            // an event that was never initialised. A finished event may be dispatched again, since
            // only a running dispatch blocks it.
            if (event->record.dispatching || !event->record.initialized)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'dispatchEvent' on 'EventTarget': The event is already being "
                                  "dispatched, or was never initialised.");
            // Whatever script dispatches is untrusted. This also covers an event the engine made
            // that a listener kept and sends again later: isTrusted turns false on that same
            // object.
            event->record.isTrusted = false;
            *out = javascript::Value::Boolean(EngineOfRuntime(runtime).DispatchWithActivation(target, event));
        }

        void DefineEventTargetMethods(javascript::Runtime* runtime, javascript::Object* object)
        {
            DefineMethod(runtime, object, "addEventListener", &AddEventListenerMethod, 2);
            DefineMethod(runtime, object, "removeEventListener", &RemoveEventListenerMethod, 2);
            DefineMethod(runtime, object, "dispatchEvent", &DispatchEventMethod, 1);
        }
    }

    // ---- construction

    EventRecord& BeginEventConstruction(javascript::Value* out, javascript::CallContext* context, uint8_t kind,
                                        javascript::Value& dictionary)
    {
        javascript::Runtime* runtime = context->runtime;
        const core::StringView name = EventInterfaceName(kind);
        // newTarget is null when the constructor is called as a plain function. This is tested
        // before the arguments, so Event() complains about the missing new and not about the
        // missing type.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError(
                core::FormatToString("Failed to construct '{0}': Please use the 'new' operator.", name).View());
        if (context->count < 1)
            runtime->ThrowTypeError(
                core::FormatToString("Failed to construct '{0}': 1 argument required, but only 0 present.", name).View());
        // The type and the three base members are all read and converted before the event is made,
        // so a conversion that throws leaves no half-built event behind. The type comes first,
        // then the members in the order bubbles, cancelable, composed.
        const core::String type = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
        // Handed back through the reference so that the calling constructor can read its own
        // members from the same object, after the base ones.
        dictionary = context->count >= 2 ? *context->Argument(1) : javascript::Value();
        const bool bubbles = javascript::ToBoolean(GetInitMember(dictionary, "bubbles"));
        const bool cancelable = javascript::ToBoolean(GetInitMember(dictionary, "cancelable"));
        const bool composed = javascript::ToBoolean(GetInitMember(dictionary, "composed"));
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        *out = engine.MakeEventObject(window, kind, type.View(), bubbles, cancelable);
        EventObject* event = AsEventObject(*out);
        // Supports subclasses: for class MyEvent extends Event, newTarget is MyEvent and its
        // prototype property is used. The interface's own prototype in the current window is the
        // fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, InterfacePrototype(window, EventInterfaceId(kind)));
        // For a direct construction the event usually has the right prototype already, and it is
        // replaced only when it differs.
        if (prototype.Get() != event->Prototype())
            event->SetPrototypeOf(prototype.As<javascript::Object>());
        // MakeEventObject takes bubbles and cancelable but not composed, so that one is set on the
        // record afterwards.
        event->record.composed = composed;
        // The reference points into the event object that the out value holds, so a caller may use
        // it only as long as that value keeps the event.
        return event->record;
    }

    javascript::Value GetInitMember(const javascript::Value& dictionary, const char* name)
    {
        javascript::Value value;
        // A dictionary that is not an ordinary object, such as a number or null, behaves like an
        // empty one: each member reads as undefined and takes its default. For a real object the
        // read can call a getter.
        if (dictionary.IsObject() && dictionary.AsCell()->GetCellKind() == javascript::CellKind::Object)
            static_cast<javascript::Object*>(dictionary.AsCell())->GetByName(value, name);
        return value;
    }

    namespace
    {
        // An unsigned long member: ToNumber, then the value modulo 2^32.
        double UnsignedLongOf(javascript::Runtime* runtime, const javascript::Value& value)
        {
            // Out-of-range values wrap and are not clamped: -1 becomes 4294967295 and 4294967296
            // becomes 0. NaN, for instance from a text that is no number, becomes 0.
            return static_cast<double>(static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, value))));
        }

        // Whether the object is a WindowProxy of an open window of the engine or such a window's
        // global object.
        bool IsWindowOfEngine(ScriptEngine& engine, javascript::Object* object)
        {
            if (IsWindowProxyObject(object))
            {
                ScriptWindow* window = engine.FindWindowOfPage(PageOfWindowProxy(object));
                return window != nullptr && window->GlobalObject() != nullptr;
            }
            for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                if (window->realm)
                {
                    javascript::Realm* realm = window->realm.As<javascript::Realm>();
                    if (realm->GlobalObject() == object || realm->GlobalThis() == object)
                        return true;
                }
            // Worker windows are not searched, so a worker's global does not qualify as a view.
            // ToRelatedTarget, which does accept them, looks for them itself.
            return false;
        }

        javascript::Object* ObjectOf(const javascript::Value& value) noexcept
        {
            // The cell kind is tested before the cast because a value may count as an object
            // without its cell being an Object. Callers get null for those and for primitives.
            if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                return nullptr;
            return static_cast<javascript::Object*>(value.AsCell());
        }
    }

    javascript::Value ToViewWindow(const javascript::CallContext& context, const javascript::Value& value)
    {
        // Undefined and null both become null, so a view left out reads as null to script.
        if (value.IsNullish())
            return javascript::Value::Null();
        javascript::Object* object = ObjectOf(value);
        if (object == nullptr || !IsWindowOfEngine(EngineOfRuntime(context.runtime), object))
            context.runtime->ThrowTypeError("The view is not of type 'Window'.");
        // The value is returned as it was passed, so a window proxy stays a proxy and is not
        // swapped for the window's global object.
        return value;
    }

    javascript::Value ToRelatedTarget(const javascript::CallContext& context, const javascript::Value& value)
    {
        if (value.IsNullish())
            return javascript::Value::Null();
        javascript::Object* object = ObjectOf(value);
        // Accepts a node wrapper that still has a node, an event target object, or a window in
        // either of its forms. Anything else falls through to the worker check and then to the
        // TypeError.
        if (object != nullptr &&
            ((IsNodeWrapperObject(object) && static_cast<NodeWrapper*>(object)->node != nullptr) ||
             AsEventTargetObject(object) != nullptr || IsWindowOfEngine(EngineOfRuntime(context.runtime), object)))
            return value;
        // Worker globals are event targets too.
        if (object != nullptr)
            for (const core::Ptr<ScriptWindow>& window : EngineOfRuntime(context.runtime).WorkerWindows())
                if (window->realm && window->realm.As<javascript::Realm>()->GlobalObject() == object)
                    return value;
        context.runtime->ThrowTypeError("The related target is not of type 'EventTarget'.");
    }

    bool InitializeEvent(EventRecord& record, javascript::Runtime* runtime, const javascript::Value& type,
                         const javascript::Value& bubbles, const javascript::Value& cancelable)
    {
        // During a dispatch the record is left entirely as it is, since the running dispatch
        // depends on its flags and target. The false result tells the caller that nothing
        // happened.
        if (record.dispatching)
            return false;
        record.initialized = true;
        record.propagationStopped = false;
        record.immediatePropagationStopped = false;
        record.canceled = false;
        record.isTrusted = false;
        SetFlagged(record.target, javascript::Value::Null());
        // Converted into a local first, so that a toString that throws leaves the old type in the
        // record.
        javascript::Value text(javascript::ToString(runtime, type));
        SetFlagged(record.type, text);
        record.bubbles = javascript::ToBoolean(bubbles);
        record.cancelable = javascript::ToBoolean(cancelable);
        return true;
    }

    void ConstructEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        BeginEventConstruction(out, context, EventKind::Event, dictionary);
    }

    void ConstructCustomEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::CustomEvent, dictionary);
        const javascript::Value detail = GetInitMember(dictionary, "detail");
        // A detail that is missing or undefined is stored as null; falsy values such as 0 or an
        // empty string are kept.
        SetFlagged(record.payload, detail.IsUndefined() ? javascript::Value::Null() : detail);
    }

    void ConstructErrorEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::ErrorEvent, dictionary);
        // "message" and "filename" are both read before either is converted.
        const javascript::Value message = GetInitMember(dictionary, "message");
        const javascript::Value filename = GetInitMember(dictionary, "filename");
        // A missing message or filename leaves what MakeEventObject put in the record, while an
        // explicit null is converted like other values and becomes the text "null".
        if (!message.IsUndefined())
            SetFlagged(record.message, javascript::Value(javascript::ToString(runtime, message)));
        if (!filename.IsUndefined())
            SetFlagged(record.filename, javascript::Value(javascript::ToString(runtime, filename)));
        const javascript::Value lineno = GetInitMember(dictionary, "lineno");
        // lineno is converted before colno is read, unlike the two texts above, so a page's
        // getters and conversions interleave here.
        record.lineno = lineno.IsUndefined() ? 0 : UnsignedLongOf(runtime, lineno);
        const javascript::Value colno = GetInitMember(dictionary, "colno");
        record.colno = colno.IsUndefined() ? 0 : UnsignedLongOf(runtime, colno);
        // Stored without conversion or default, so a missing error reads as undefined, not null.
        SetFlagged(record.error, GetInitMember(dictionary, "error"));
    }

    void ConstructPromiseRejectionEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        // This constructor needs its dictionary, so the count is checked for 2 before the shared
        // code checks for 1. The newTarget test leaves a call without new to
        // BeginEventConstruction, which reports that mistake first.
        if (context->newTarget != nullptr && context->count < 2)
            runtime->ThrowTypeError(core::FormatToString("Failed to construct 'PromiseRejectionEvent': 2 arguments "
                                                         "required, but only {0} present.",
                                                         context->count)
                                        .View());
        EventRecord& record = BeginEventConstruction(out, context, EventKind::PromiseRejectionEvent, dictionary);
        // The init dictionary's "promise" is a required object member.
        const javascript::Value promise = GetInitMember(dictionary, "promise");
        // A second argument that is not an object also ends here, because its promise member reads
        // as undefined. Any object is accepted; it need not be a real promise.
        if (!promise.IsObject())
            runtime->ThrowTypeError("Failed to construct 'PromiseRejectionEvent': The provided value is not of type "
                                    "'PromiseRejectionEventInit'.");
        SetFlagged(record.promise, promise);
        SetFlagged(record.reason, GetInitMember(dictionary, "reason"));
    }

    // ---- messaging: MessageEvent's constructor
    void ConstructMessageEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::MessageEvent, dictionary);
        // The members of MessageEventInit, in their dictionary's order.
        const javascript::Value data = GetInitMember(dictionary, "data");
        // An undefined data becomes null, while other values are stored as they are and are not
        // cloned.
        SetFlagged(record.data, data.IsUndefined() ? javascript::Value::Null() : data);
        const javascript::Value lastEventId = GetInitMember(dictionary, "lastEventId");
        SetFlagged(record.lastEventId, lastEventId.IsUndefined() ? StringValue(runtime, "")
                                                                 : javascript::Value(javascript::ToString(runtime, lastEventId)));
        const javascript::Value origin = GetInitMember(dictionary, "origin");
        SetFlagged(record.messageOrigin, origin.IsUndefined() ? StringValue(runtime, "")
                                                              : javascript::Value(javascript::ToString(runtime, origin)));
        const javascript::Value ports = GetInitMember(dictionary, "ports");
        core::Array<javascript::Value> portList;
        if (!ports.IsUndefined())
        {
            ToTransferList(runtime, ports, "MessageEvent", "MessageEvent", portList);
            // The whole list is checked before the ports are stored, so one entry that is not a
            // MessagePort fails the construction.
            for (const javascript::Value& port : portList)
                if (!IsMessagePort(static_cast<javascript::Object*>(port.AsCell())))
                    runtime->ThrowTypeError("Failed to construct 'MessageEvent': Failed to read the 'ports' property "
                                            "from 'MessageEventInit': Failed to convert value to 'MessagePort'.");
        }
        const javascript::Value source = GetInitMember(dictionary, "source");
        if (!source.IsNullish())
        {
            javascript::Object* object = source.IsObject() ? static_cast<javascript::Object*>(source.AsCell()) : nullptr;
            // Accepts a message port, a window proxy, or an object for which the engine finds a
            // window. A null or undefined source skips this test and is stored as null.
            if (object == nullptr || (!IsMessagePort(object) && !IsWindowProxyObject(object) &&
                                      EngineOfRuntime(runtime).FindWindow(object) == nullptr))
                runtime->ThrowTypeError("Failed to construct 'MessageEvent': The provided value is not of type "
                                        "'(WindowProxy or MessagePort or ServiceWorker)'.");
        }
        SetFlagged(record.messageSource, source.IsUndefined() ? javascript::Value::Null() : source);
        // The array is made even when no ports were given, so script reads an empty array and not
        // null.
        javascript::CellRef array = runtime->NewArray();
        for (const javascript::Value& port : portList)
            array.As<javascript::ArrayObject>()->Push(port);
        // Has to follow the pushes: after this the array cannot be extended, and a port added
        // later would be refused.
        javascript::SetIntegrityLevel(runtime, array.As<javascript::Object>(), true);
        SetFlagged(record.messagePorts, javascript::Value::FromCell(array.Get()));
    }
    // ---- end of messaging

    void ConstructEventTarget(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'EventTarget': Please use the 'new' operator.");
        // As with events, a class that extends EventTarget gets its own prototype, and the current
        // realm's EventTarget prototype is the fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, CurrentInterfacePrototype(runtime, EventTargetInterfaceId));
        *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<EventTargetObject>(
            runtime, prototype.As<javascript::Object>(), runtime->CurrentRealm(), 0));
    }

    void InstallEventInterfaces(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        // Event's members keep their interface's order: eventPhase before bubbles, composedPath
        // after composed.
        javascript::Object* const eventPrototype = InterfacePrototype(window, 0);
        // The loop variable must stay a reference: the address of each row is stored as accessor
        // data below, and the address of a loop copy would dangle. Rows whose interface has no
        // prototype in this window are skipped.
        for (const EventField& field : EventFields)
            if (javascript::Object* prototype = InterfacePrototype(window, EventInterfaceId(field.kind)))
            {
                // Limits the two insertions below to Event's own rows, so that eventPhase and
                // composedPath are each defined once, at their place in the order.
                const bool onEvent = prototype == eventPrototype && field.kind == EventKind::Event;
                if (onEvent && core::StringView(field.name) == core::StringView("bubbles"))
                    runtime->DefineNativeAccessor(prototype, "eventPhase", &EventPhaseGetter, nullptr,
                                                  EventAccessorAttributes, nullptr);
                runtime->DefineNativeAccessor(prototype, field.name, &EventFieldGetter, nullptr, EventAccessorAttributes,
                                              const_cast<EventField*>(&field));
                if (onEvent && core::StringView(field.name) == core::StringView("composed"))
                    DefineMethod(runtime, prototype, "composedPath", &ComposedPathMethod, 0);
            }
        if (javascript::Object* event = eventPrototype)
        {
            runtime->DefineNativeAccessor(event, "cancelBubble", &CancelBubbleGetter, &CancelBubbleSetter,
                                          EventAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(event, "returnValue", &ReturnValueGetter, &ReturnValueSetter,
                                          EventAccessorAttributes, nullptr);
            DefineMethod(runtime, event, "stopPropagation", &StopPropagationMethod, 0);
            DefineMethod(runtime, event, "stopImmediatePropagation", &StopImmediatePropagationMethod, 0);
            DefineMethod(runtime, event, "preventDefault", &PreventDefaultMethod, 0);
            DefineMethod(runtime, event, "initEvent", &InitEventMethod, 1);
            // The position in this list is the constant's value, from NONE at 0 to BUBBLING_PHASE
            // at 3, so entries must not be reordered.
            static const char* const phases[] = {"NONE", "CAPTURING_PHASE", "AT_TARGET", "BUBBLING_PHASE"};
            javascript::Value constructor;
            // The constants belong on the constructor as well as the prototype, so that both
            // Event.AT_TARGET and event.AT_TARGET read 2. If the prototype has no constructor
            // object at this point, only the prototype gets them.
            event->GetByName(constructor, "constructor");
            for (uint32_t i = 0; i < 4; ++i)
            {
                // Enumerable is the only attribute given, which leaves the constants read-only and
                // impossible to delete or redefine.
                event->DefineDataProperty(phases[i], javascript::Value::Number(i), javascript::PropertyAttribute::Enumerable);
                if (constructor.IsObject())
                    static_cast<javascript::Object*>(constructor.AsCell())
                        ->DefineDataProperty(phases[i], javascript::Value::Number(i), javascript::PropertyAttribute::Enumerable);
            }
        }
        if (javascript::Object* mouse = InterfacePrototype(window, EventInterfaceId(EventKind::MouseEvent)))
        {
            runtime->DefineNativeAccessor(mouse, "button", &ButtonGetter, nullptr, EventAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(mouse, "buttons", &ButtonsGetter, nullptr, EventAccessorAttributes, nullptr);
        }
        // Defining the three methods on this one prototype is enough for the objects that inherit
        // from it; UnwrapEventTarget sorts out the receiver at each call.
        if (javascript::Object* target = InterfacePrototype(window, EventTargetInterfaceId))
            DefineEventTargetMethods(runtime, target);
        InstallEventInterfaceMembers(runtime, window);
    }
}
