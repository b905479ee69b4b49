/*
 * Gives scripts abort controllers and abort signals, and gives other C++ code functions to test a
 * signal, attach algorithms to it and make one that follows it. A signal's reason is its state:
 * undefined means not aborted, and once set it stays until the object is cleared. Abort sets the
 * reason on a signal and its dependents, cuts their links, and then runs algorithms and fires
 * events. Links between signals are kept one level deep, from a source that is not itself
 * dependent straight to its dependents, so aborting needs no recursion. DefineAbortBindings hangs
 * the members on prototypes the window must already have.
 */
#include "browser/scripting/AbortBindings.h"

#include "browser/scripting/BindingSupport.h"
#include "browser/scripting/EventObject.h"
#include "browser/scripting/InterfaceTable.h"
#include "browser/scripting/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace abort_impl
    {
        namespace
        {
            // These two numbers select the window's prototypes in InterfacePrototype, for new
            // objects as well as for the members defined at the end.
            constexpr uint32_t AbortControllerInterface = 78;
            constexpr uint32_t AbortSignalInterface = 79;
            // AsSignal downcasts on the strength of this number, so no other class of event target
            // may use it.
            constexpr uint8_t AbortSignalTargetKind = 1;
            constexpr uint8_t MemberAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Its address, not its value, marks an object as an AbortController;
            // ReceiverController compares the pointer before it casts.
            const uint8_t AbortControllerClassTag = 0;

            // Signals refer to each other both ways, through sources and dependents, so counted
            // references form cycles. Trace and Clear let the heap find and break them, and a new
            // member that holds a cell belongs in both.
            class AbortSignalObject final : public EventTargetObject
            {
            public:
                AbortSignalObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), AbortSignalTargetKind)
                {
                }

                // Reports the cells this signal holds to the visitor, after those of the base
                // class. Values that are not objects and empty references are passed over.
                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    for (const javascript::Value* value : {&reason, &onabort})
                        if (value->IsObject())
                            visitor.VisitCell(value->AsCell());
                    for (const core::Array<javascript::CellRef>* list : {&algorithms, &sources, &dependents})
                        for (const javascript::CellRef& cell : *list)
                            if (cell.Get() != nullptr)
                                visitor.VisitCell(cell.Get());
                }

                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    // The values are moved into locals and the members reset first, so the
                    // references are dropped at the end of the function, when the signal no longer
                    // shows them.
                    javascript::Value doomedReason(static_cast<javascript::Value&&>(reason));
                    javascript::Value doomedHandler(static_cast<javascript::Value&&>(onabort));
                    reason = javascript::Value();
                    onabort = javascript::Value();
                    for (core::Array<javascript::CellRef>* list : {&algorithms, &sources, &dependents})
                        while (!list->IsEmpty())
                        {
                            // Takes the last cell out and shrinks the list before the cell is
                            // released at the end of the turn, so a release that leads back here
                            // meets a list in order.
                            javascript::CellRef doomed(static_cast<javascript::CellRef&&>((*list)[list->Count() - 1]));
                            list->RemoveAt(list->Count() - 1);
                        }
                }

                bool Aborted() const noexcept { return !reason.IsUndefined(); }

                // Undefined until aborted; a signal is aborted exactly when this is set.
                javascript::Value reason;
                // The script's handler. Undefined until first set, then an object or null.
                javascript::Value onabort;
                // Callables to run once on abort, in the order added and before the event is
                // fired.
                core::Array<javascript::CellRef> algorithms;
                // The signals this one follows. Filled for dependent signals, and never with a
                // signal that is itself dependent.
                core::Array<javascript::CellRef> sources;
                // The reverse of sources: the signals to abort along with this one. Both sides
                // must be updated together.
                core::Array<javascript::CellRef> dependents;
                // Set for signals made to follow others. When a further signal is to follow this
                // one, it is linked to this one's sources instead.
                bool dependent = false;
            };

            // Holds a counted reference to its one signal, given at construction, so the signal
            // lives at least as long as the controller.
            class AbortControllerObject final : public javascript::Object
            {
            public:
                AbortControllerObject(javascript::Runtime* runtime, javascript::Object* prototype, AbortSignalObject* made)
                    : javascript::Object(runtime, prototype), signal(made)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&AbortControllerClassTag));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    if (signal.Get() != nullptr)
                        visitor.VisitCell(signal.Get());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    // Moved into a local so that the member is already empty when the reference is
                    // released.
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(signal));
                }

                core::StringView ClassName() override { return "AbortController"; }

                javascript::CellRef signal;
            };

            // Narrows a value step by step: an object, of the Object cell kind, an event target,
            // and of the signal kind. Anything else gives null, so this also serves as the type
            // test for values from scripts.
            AbortSignalObject* AsSignal(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == AbortSignalTargetKind
                           ? static_cast<AbortSignalObject*>(target)
                           : nullptr;
            }

            // The callers use the result without a null check, so they depend on ThrowTypeError
            // not returning.
            AbortSignalObject* ReceiverSignal(const javascript::CallContext& context)
            {
                AbortSignalObject* signal = AsSignal(*context.thisValue);
                if (signal == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return signal;
            }

            AbortControllerObject* ReceiverController(const javascript::CallContext& context)
            {
                const javascript::Value& receiver = *context.thisValue;
                // The order matters: the cell kind must be known before the cast to Object that
                // reads the extension.
                if (!receiver.IsObject() || receiver.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(receiver.AsCell())->Extension() != &AbortControllerClassTag)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<AbortControllerObject*>(receiver.AsCell());
            }

            // A plain signal with the current window's AbortSignal prototype (counted).
            javascript::CellRef NewSignal(javascript::Runtime* runtime)
            {
                ScriptWindow* window = CurrentWindowOf(runtime);
                // Without a current window the signal is still made, with a null prototype.
                javascript::Object* prototype = window != nullptr ? InterfacePrototype(*window, AbortSignalInterface) : nullptr;
                return javascript::CellRef(runtime->GetHeap().NewCell<AbortSignalObject>(runtime, prototype));
            }

            // The default reason, used when abort is called with undefined or no argument.
            javascript::Value NewAbortError(javascript::Runtime* runtime)
            {
                return NewDOMException(runtime, "AbortError", "signal is aborted without reason");
            }

            // Compares by identity. The links rely on this: any([a, a]) must list a once, as
            // Detach removes a single entry per source.
            void AppendOnce(core::Array<javascript::CellRef>& list, javascript::Object* object)
            {
                for (const javascript::CellRef& cell : list)
                    if (cell.Get() == object)
                        return;
                list.PushBack(javascript::CellRef(object));
            }

            // Takes the signal out of its sources' dependents and empties both of its own lists.
            // It does not touch the sources of its dependents, so Abort detaches those one by one.
            // Removing entries drops references, so the caller must hold the signal meanwhile.
            void Detach(AbortSignalObject* signal)
            {
                for (const javascript::CellRef& cell : signal->sources)
                {
                    core::Array<javascript::CellRef>& list = static_cast<AbortSignalObject*>(cell.Get())->dependents;
                    for (uint64_t i = 0; i < list.Count(); ++i)
                        if (list[i].Get() == signal)
                        {
                            list.RemoveAt(i);
                            break;
                        }
                }
                signal->sources.Clear();
                signal->dependents.Clear();
            }

            // The part of aborting that runs script, so the reason must be set and the links cut
            // before it is called.
            void RunAbortSteps(javascript::Runtime* runtime, AbortSignalObject* signal)
            {
                ScriptEngine* engine = static_cast<ScriptEngine*>(runtime->HostData());
                // The list is moved out first, so the algorithms run once and nothing they do to
                // the signal can change the list being walked.
                core::Array<javascript::CellRef> algorithms = static_cast<core::Array<javascript::CellRef>&&>(signal->algorithms);
                signal->algorithms = core::Array<javascript::CellRef>();
                for (const javascript::CellRef& algorithm : algorithms)
                {
                    javascript::Completion completion;
                    // The completion catches a throw, so one failing algorithm is reported and the
                    // rest still run.
                    runtime->TryCall(completion, javascript::Value::FromCell(algorithm.Get()), javascript::Value(),
                                     nullptr, 0);
                    runtime->FinishHostCall(completion);
                    if (completion.threw && engine != nullptr)
                        engine->ReportException(completion.value, nullptr);
                }
                // The event is made in the window of the realm the signal was created in, which
                // need not be the one now running. With no such window the algorithms have run but
                // no event is fired.
                javascript::Realm* realm = signal->realm.As<javascript::Realm>();
                ScriptWindow* window = realm != nullptr ? ScriptEngine::WindowOfRealm(realm) : nullptr;
                if (engine == nullptr || window == nullptr)
                    return;
                javascript::Value event = engine->MakeEventObject(*window, 0, "abort", false, false);
                if (EventObject* object = AsEventObject(event))
                {
                    // Marked before dispatch, so that listeners see the event as trusted.
                    object->record.isTrusted = true;
                    engine->DispatchEvent(signal, object);
                }
            }

            // Works in two phases: first all state is changed, then script is run. For a signal s
            // with dependents d1 and d2, all three get the reason, then s runs its algorithms and
            // event, then d1, then d2.
            void Abort(javascript::Runtime* runtime, AbortSignalObject* signal, const javascript::Value& reason)
            {
                // A second abort does nothing, so the first reason stands and the steps are not
                // repeated.
                if (signal->Aborted())
                    return;
                // Keeps the signal alive through the scripts run below, which may drop the last
                // outside reference.
                const javascript::CellRef held(signal);
                signal->reason = reason.IsUndefined() ? NewAbortError(runtime) : reason;
                core::Array<javascript::CellRef> toAbort;
                // The dependents are collected in counted references, which keep them alive once
                // Detach has emptied the list. They share the same reason value, and one already
                // aborted by another source is left out.
                for (const javascript::CellRef& cell : signal->dependents)
                {
                    AbortSignalObject* dependent = static_cast<AbortSignalObject*>(cell.Get());
                    if (dependent->Aborted())
                        continue;
                    dependent->reason = signal->reason;
                    toAbort.PushBack(cell);
                }
                // Cutting the links before script runs means that callbacks find no half-updated
                // lists, and that aborted signals no longer hold each other.
                Detach(signal);
                for (const javascript::CellRef& cell : toAbort)
                    Detach(static_cast<AbortSignalObject*>(cell.Get()));
                RunAbortSteps(runtime, signal);
                for (const javascript::CellRef& cell : toAbort)
                    RunAbortSteps(runtime, static_cast<AbortSignalObject*>(cell.Get()));
            }

            // ---- members

            void AbortedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(ReceiverSignal(*context)->Aborted());
            }

            void ReasonGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = ReceiverSignal(*context)->reason;
            }

            // Throws the reason itself, whatever kind of value it is, without wrapping it in an
            // error.
            void ThrowIfAbortedMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AbortSignalObject* signal = ReceiverSignal(*context);
                if (signal->Aborted())
                    javascript::Throw(signal->reason);
                *out = javascript::Value();
            }

            void OnAbortGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // A handler never set reads as null, not undefined.
                const javascript::Value& handler = ReceiverSignal(*context)->onabort;
                *out = handler.IsUndefined() ? javascript::Value::Null() : handler;
            }

            void OnAbortSetter(javascript::Value* out, javascript::CallContext* context)
            {
                AbortSignalObject* signal = ReceiverSignal(*context);
                const javascript::Value& value = *context->Argument(0);
                // Assigning anything but an object removes the handler.
                signal->onabort = value.IsObject() ? value : javascript::Value::Null();
                *out = javascript::Value();
            }

            // Makes a signal that is aborted from the start. The reason is set directly, without
            // Abort, as a new signal has no algorithms, listeners or dependents to tell.
            void StaticAbortMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::CellRef made = NewSignal(context->runtime);
                AbortSignalObject* signal = static_cast<AbortSignalObject*>(made.Get());
                const javascript::Value& reason = *context->Argument(0);
                signal->reason = reason.IsUndefined() ? NewAbortError(context->runtime) : reason;
                *out = javascript::Value::FromCell(signal);
            }

            // The callback queued by StaticTimeoutMethod. The signal to abort sits in the
            // closure's first captured slot.
            void TimeoutStep(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
                if (AbortSignalObject* signal = AsSignal(*self->Captured(0)))
                    Abort(context->runtime, signal, NewDOMException(context->runtime, "TimeoutError", "signal timed out"));
                *out = javascript::Value();
            }

            // Returns the signal at once and leaves the abort to a queued callback.
            void StaticTimeoutMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CheckArgumentCount(*context, 1, "timeout", "AbortSignal");
                const double number = javascript::ToNumber(runtime, context->arguments[0]);
                // Refused before the conversion below, where NaN would pass both range
                // comparisons.
                if (std::isnan(number) || std::isinf(number))
                    runtime->ThrowTypeError(
                        "Failed to execute 'timeout' on 'AbortSignal': Value is not of type 'unsigned long long'.");
                // The fraction is dropped before the range test, so 1.9 becomes 1 and -0.5 becomes
                // negative zero, which is accepted; -1 is refused. The upper bound is 2^53 - 1,
                // the largest integer up to which doubles are exact.
                const double milliseconds = std::trunc(number);
                if (milliseconds < 0 || milliseconds > 9007199254740991.0)
                    runtime->ThrowTypeError(
                        "Failed to execute 'timeout' on 'AbortSignal': Value is outside the 'unsigned long long' value "
                        "range.");
                javascript::CellRef made = NewSignal(runtime);
                // The closure has one captured slot, filled with the signal next, so the pending
                // callback leads to the signal even if the script lets go of it.
                javascript::CellRef step = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(),
                                                                            &TimeoutStep, 1);
                *static_cast<javascript::ClosureFunction*>(step.Get())->Captured(0) = javascript::Value::FromCell(made.Get());
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                // The comparison with zero also turns negative zero into plain 0.0.
                EngineOfRuntime(runtime).QueueCallback(&window, javascript::Value::FromCell(step.Get()), nullptr, 0,
                                                       milliseconds == 0 ? 0.0 : milliseconds, false, false);
                *out = javascript::Value::FromCell(made.Get());
            }

            // Reads and checks all the input signals first, then either copies the reason of one
            // already aborted or links the new signal to its sources.
            void StaticAnyMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CheckArgumentCount(*context, 1, "any", "AbortSignal");
                const javascript::Value& iterable = context->arguments[0];
                if (!iterable.IsObject())
                    runtime->ThrowTypeError(
                        "Failed to execute 'any' on 'AbortSignal': The provided value cannot be converted to a sequence.");
                // Arrays and array-likes through their length; a general iterable through Array.from.
                javascript::Value array = iterable;
                javascript::Object* global = runtime->CurrentRealm()->GlobalObject();
                javascript::Value arrayConstructor;
                global->GetByName(arrayConstructor, "Array");
                javascript::Value from;
                if (arrayConstructor.IsObject())
                    static_cast<javascript::Object*>(arrayConstructor.AsCell())->GetByName(from, "from");
                // Without a usable Array.from the value is read as an array-like instead.
                // Otherwise it is called with the Array constructor as this, and what it throws is
                // passed on to the caller.
                if (from.IsObject())
                {
                    javascript::Completion completion;
                    runtime->TryCall(completion, from, arrayConstructor, &iterable, 1);
                    if (completion.threw)
                        javascript::Throw(completion.value);
                    array = completion.value;
                }
                javascript::Object* list = static_cast<javascript::Object*>(array.AsCell());
                javascript::Value lengthValue;
                list->GetByName(lengthValue, "length");
                const double length = javascript::ToNumber(runtime, lengthValue);
                core::Array<javascript::CellRef> signals;
                // A length that is NaN fails the comparison at once and counts as empty. The
                // result then has no sources and does not abort.
                for (uint32_t i = 0; i < length; ++i)
                {
                    javascript::Value item;
                    list->GetIndex(item, i);
                    AbortSignalObject* signal = AsSignal(item);
                    // An item that is not a signal throws here, before the new signal exists, so
                    // no links are left behind.
                    if (signal == nullptr)
                        runtime->ThrowTypeError("Failed to execute 'any' on 'AbortSignal': Failed to convert value to "
                                                "'AbortSignal'.");
                    signals.PushBack(javascript::CellRef(signal));
                }
                javascript::CellRef made = NewSignal(runtime);
                AbortSignalObject* result = static_cast<AbortSignalObject*>(made.Get());
                *out = javascript::Value::FromCell(result);
                // The first aborted input in list order gives its reason. The result is returned
                // with no links, since it can change no further.
                for (const javascript::CellRef& cell : signals)
                    if (static_cast<AbortSignalObject*>(cell.Get())->Aborted())
                    {
                        result->reason = static_cast<AbortSignalObject*>(cell.Get())->reason;
                        return;
                    }
                result->dependent = true;
                for (const javascript::CellRef& cell : signals)
                {
                    AbortSignalObject* signal = static_cast<AbortSignalObject*>(cell.Get());
                    // A dependent input is replaced by its own sources, which keeps the links one
                    // level deep. With d = any([a, b]), any([d, c]) gets the sources a, b and c,
                    // and each of these lists the new signal as a dependent.
                    if (signal->dependent)
                    {
                        for (const javascript::CellRef& source : signal->sources)
                        {
                            AppendOnce(result->sources, source.As<javascript::Object>());
                            AppendOnce(static_cast<AbortSignalObject*>(source.Get())->dependents, result);
                        }
                        continue;
                    }
                    AppendOnce(result->sources, signal);
                    AppendOnce(signal->dependents, result);
                }
            }

            void SignalGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromCell(ReceiverController(*context)->signal.Get());
            }

            void ControllerAbortMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AbortControllerObject* controller = ReceiverController(*context);
                // A missing or undefined argument becomes the default AbortError inside Abort.
                Abort(context->runtime, static_cast<AbortSignalObject*>(controller->signal.Get()), *context->Argument(0));
                *out = javascript::Value();
            }
        }
    }

    bool IsAbortSignal(const javascript::Value& value) noexcept { return abort_impl::AsSignal(value) != nullptr; }

    bool IsAbortedSignal(const javascript::Value& value) noexcept
    {
        abort_impl::AbortSignalObject* signal = abort_impl::AsSignal(value);
        return signal != nullptr && signal->Aborted();
    }

    // Adds a callable to run when the signal aborts. On a signal already aborted it is neither
    // stored nor run, so a caller that needs to act in that case must ask IsAbortedSignal itself.
    void AbortSignalAddAlgorithm(const javascript::Value& signal, javascript::Object* algorithm)
    {
        abort_impl::AbortSignalObject* object = abort_impl::AsSignal(signal);
        if (object == nullptr || object->Aborted() || algorithm == nullptr)
            return;
        object->algorithms.PushBack(javascript::CellRef(algorithm));
    }

    // ---- fetch
    javascript::Value AbortSignalCreateFollowing(javascript::Runtime* runtime, const javascript::Value& signal)
    {
        using namespace abort_impl;
        // A new signal is returned in every case. If the value given is not a signal, it is a
        // plain one that follows nothing.
        javascript::CellRef made = NewSignal(runtime);
        AbortSignalObject* result = static_cast<AbortSignalObject*>(made.Get());
        if (AbortSignalObject* source = AsSignal(signal))
        {
            // An aborted source passes on its reason at once and no links are made.
            if (source->Aborted())
                result->reason = source->reason;
            else
            {
                // As any() of the one signal: a dependent signal follows its sources directly.
                result->dependent = true;
                // Links to the sources of a dependent signal rather than to the signal itself, and
                // records both directions, as Abort and Detach expect.
                if (source->dependent)
                    for (const javascript::CellRef& cell : source->sources)
                    {
                        AppendOnce(result->sources, cell.As<javascript::Object>());
                        AppendOnce(static_cast<AbortSignalObject*>(cell.Get())->dependents, result);
                    }
                else
                {
                    AppendOnce(result->sources, source);
                    AppendOnce(source->dependents, result);
                }
            }
        }
        return javascript::Value::FromCell(result);
    }
    // ---- end of fetch

    void ConstructAbortController(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // A null newTarget means a plain call without new.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'AbortController': Please use the 'new' operator.");
        ScriptWindow* window = CurrentWindowOf(runtime);
        javascript::Object* fallback =
            window != nullptr ? InterfacePrototype(*window, abort_impl::AbortControllerInterface) : nullptr;
        // The prototype comes from newTarget, so a script class that extends AbortController gets
        // its own; the window's is the fallback.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        // Held in a counted reference while the controller is allocated, until the controller's
        // own reference takes over.
        javascript::CellRef signal = abort_impl::NewSignal(runtime);
        *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<abort_impl::AbortControllerObject>(
            runtime, prototype.As<javascript::Object>(), static_cast<abort_impl::AbortSignalObject*>(signal.Get())));
    }

    // Installs the members for one window. If either prototype is missing nothing is defined, so
    // no window ends up with half the pair.
    void DefineAbortBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace abort_impl;
        javascript::Object* signal = InterfacePrototype(window, AbortSignalInterface);
        javascript::Object* controller = InterfacePrototype(window, AbortControllerInterface);
        if (signal == nullptr || controller == nullptr)
            return;
        // The static methods belong on the constructor, which is reached through the prototype's
        // constructor property; if that is not an object they are skipped and the rest is still
        // defined.
        javascript::Value constructor;
        signal->GetByName(constructor, "constructor");
        if (constructor.IsObject())
        {
            javascript::Object* object = static_cast<javascript::Object*>(constructor.AsCell());
            DefineMethod(runtime, object, "abort", &abort_impl::StaticAbortMethod, 0);
            DefineMethod(runtime, object, "timeout", &abort_impl::StaticTimeoutMethod, 1);
            DefineMethod(runtime, object, "any", &abort_impl::StaticAnyMethod, 1);
        }
        // The null in the setter's place makes the property read-only for scripts, here and for
        // reason and signal; onabort has both.
        runtime->DefineNativeAccessor(signal, "aborted", &abort_impl::AbortedGetter, nullptr, MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(signal, "reason", &abort_impl::ReasonGetter, nullptr, MemberAttributes, nullptr);
        DefineMethod(runtime, signal, "throwIfAborted", &abort_impl::ThrowIfAbortedMethod, 0);
        runtime->DefineNativeAccessor(signal, "onabort", &abort_impl::OnAbortGetter, &abort_impl::OnAbortSetter,
                                      MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(controller, "signal", &abort_impl::SignalGetter, nullptr, MemberAttributes,
                                      nullptr);
        DefineMethod(runtime, controller, "abort", &abort_impl::ControllerAbortMethod, 0);
    }
}
