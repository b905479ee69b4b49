/*
 * Provides the script objects for aborting work: signals, their controllers and the task variants
 * that also carry a priority, plus the C++ calls through which other code watches a signal. A
 * controller's abort and the timeout callback both end in Abort, which marks a signal and its
 * dependents, unlinks them, and then runs their algorithms and events. CreateDependent builds
 * combined signals that link straight to root signals, so an abort spreads one level deep.
 * Priorities take a separate path, through PriorityChange and the list of priority followers.
 * Mutable state lives in the signal objects, apart from two atomic counters. DefineAbortBindings
 * expects the interface prototypes to exist when it runs.
 */
#include "browser/scripting/dom/AbortBindings.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <atomic>
#include <cmath>

namespace browser::scripting
{
    namespace abort_impl
    {
        namespace
        {
            // These numbers select prototypes in CurrentInterfacePrototype and InterfacePrototype,
            // so they have to agree with the numbering those lookups use.
            constexpr uint32_t AbortControllerInterface = 78;
            constexpr uint32_t AbortSignalInterface = 79;
            constexpr uint32_t TaskControllerInterface = 276;
            constexpr uint32_t TaskSignalInterface = 277;
            constexpr uint8_t TaskPriorityChangeEventKind = 28;
            // The index is the priority value: ToTaskPriority returns the position of the matching
            // name, and the getters index back into the array. Reordering the names would change
            // the meaning of every stored priority.
            const char* const TaskPriorityNames[3] = {"user-blocking", "user-visible", "background"};
            // AsSignal downcasts an event target on the strength of this value alone, so no other
            // EventTargetObject subclass may be constructed with it.
            constexpr uint8_t AbortSignalTargetKind = 1;
            // Leaves out the writable attribute, which has no meaning for accessors; the members
            // stay enumerable and can be redefined by script.
            constexpr uint8_t MemberAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // The address identifies a controller, not the value: the constructor stores a pointer
            // to this byte as the object's extension and ReceiverController compares against it.
            const uint8_t AbortControllerClassTag = 0;

            struct SignalLink
            {
                javascript::CellRef signal;
                uint64_t slot = 0;
            };

            // One class serves both plain and task signals, told apart by isTaskSignal. Signals
            // and their dependents refer to each other, as do priority sources and followers, so
            // these references form cycles. Any new member that refers to a cell therefore has to
            // be added to both Trace and Clear.
            class AbortSignalObject final : public EventTargetObject
            {
            public:
                AbortSignalObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), AbortSignalTargetKind)
                {
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    // The three values may hold primitives, such as a string given as the abort
                    // reason, so only objects are visited.
                    for (const javascript::Value* value : {&reason, &onabort, &onprioritychange})
                        if (value->IsObject())
                            visitor.VisitCell(value->AsCell());
                    for (const core::Array<javascript::CellRef>* list : {&algorithms, &priorityDependents})
                        for (const javascript::CellRef& cell : *list)
                            if (cell.Get() != nullptr)
                                visitor.VisitCell(cell.Get());
                    // Gaps left in a dependents list by Detach are null and have to be passed over
                    // here.
                    for (const core::Array<SignalLink>* list : {&sources, &dependents})
                        for (const SignalLink& link : *list)
                            if (link.signal.Get() != nullptr)
                                visitor.VisitCell(link.signal.Get());
                    if (prioritySource.Get() != nullptr)
                        visitor.VisitCell(prioritySource.Get());
                }

                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    // Each reference is moved into a local before its field is reset. The locals
                    // let go at the end of the method, so whatever that release sets off finds
                    // this signal already emptied.
                    javascript::Value doomedReason(static_cast<javascript::Value&&>(reason));
                    javascript::Value doomedHandler(static_cast<javascript::Value&&>(onabort));
                    javascript::Value doomedPriorityHandler(static_cast<javascript::Value&&>(onprioritychange));
                    javascript::CellRef doomedSource(static_cast<javascript::CellRef&&>(prioritySource));
                    reason = javascript::Value();
                    onabort = javascript::Value();
                    onprioritychange = javascript::Value();
                    for (core::Array<javascript::CellRef>* list : {&algorithms, &priorityDependents})
                        while (!list->IsEmpty())
                        {
                            // Takes the last entry out of the list before dropping its reference,
                            // so the list is already shorter when the release happens. Working
                            // from the end also spares the remaining entries from being shifted.
                            javascript::CellRef doomed(static_cast<javascript::CellRef&&>((*list)[list->Count() - 1]));
                            list->RemoveAt(list->Count() - 1);
                        }
                    for (core::Array<SignalLink>* list : {&sources, &dependents})
                        while (!list->IsEmpty())
                        {
                            javascript::CellRef doomed(static_cast<javascript::CellRef&&>((*list)[list->Count() - 1].signal));
                            list->RemoveAt(list->Count() - 1);
                        }
                    // The count describes gaps in dependents, which is now empty.
                    removedDependents = 0;
                }

                // A null reason counts as aborted, because null is not undefined. This is why the
                // places that store a caller's reason replace undefined with a new AbortError
                // first: storing undefined would leave the signal looking unaborted.
                bool Aborted() const noexcept { return !reason.IsUndefined(); }

                // Undefined until aborted; a signal is aborted exactly when this is set.
                javascript::Value reason;
                // Undefined until first set, then an object or null. The setter keeps any object
                // without testing whether it can be called.
                javascript::Value onabort;
                // Callables run once, in the order they were added, when the signal aborts.
                // RunAbortSteps takes the list away, and nothing is added after an abort.
                core::Array<javascript::CellRef> algorithms;
                // Each link names the other signal and where the link back sits in that signal's
                // list, so that an abort unlinks in constant time. A dependent that aborted leaves
                // a null link in its sources' lists (counted here) until the list is compacted:
                // the order of the rest is the order the dependents abort in.
                core::Array<SignalLink> sources;
                // Holds direct followers only. CreateDependent never links to a dependent signal,
                // so a signal with entries here has none in sources, and the other way round.
                core::Array<SignalLink> dependents;
                uint64_t removedDependents = 0;
                // The any() call that last took this signal as a source, against duplicates.
                uint64_t linkMark = 0;
                // Set by CreateDependent unless the new signal is born aborted. It tells a later
                // any() to follow this signal's sources instead of the signal, and it stays set
                // when sources is empty.
                bool dependent = false;
                // Task signals: a priority (0 user-blocking, 1 user-visible, 2 background), the
                // guard of a change in progress, and the signals whose priority this one follows
                // or that follow it.
                bool isTaskSignal = false;
                // The default also applies to plain signals, where the value is not used;
                // TaskSignalPriority reports 1 for those without reading it.
                uint32_t priority = 1;
                bool priorityChanging = false;
                javascript::Value onprioritychange;
                // Null in a dependent task signal means that its priority is fixed;
                // TaskSignalAnyMethod relies on this to choose between copying a priority and
                // following one.
                javascript::CellRef prioritySource;
                core::Array<javascript::CellRef> priorityDependents;
            };

            // Used for task controllers too. What makes one a task controller is its prototype and
            // the isTaskSignal flag of its signal, so code that needs one has to check the signal.
            class AbortControllerObject final : public javascript::Object
            {
            public:
                AbortControllerObject(javascript::Runtime* runtime, javascript::Object* prototype, AbortSignalObject* made)
                    : javascript::Object(runtime, prototype), signal(made)
                {
                    SetKind(javascript::ObjectKind::Host);
                    // The cast only fits the parameter type; the tag serves as an identity and is
                    // not written through this pointer here.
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
                    // Moving the reference into a local empties the field first and releases the
                    // signal when the method ends.
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(signal));
                }

                core::StringView ClassName() override { return "AbortController"; }

                javascript::CellRef signal;
            };

            // Returns null for anything that is not a signal, so callers can use it both as a test
            // and as a cast. The checks go from value to cell kind to event target to target kind,
            // and each one justifies the cast that follows it.
            AbortSignalObject* AsSignal(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == AbortSignalTargetKind
                           ? static_cast<AbortSignalObject*>(target)
                           : nullptr;
            }

            AbortSignalObject* ReceiverSignal(const javascript::CallContext& context)
            {
                AbortSignalObject* signal = AsSignal(*context.thisValue);
                if (signal == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return signal;
            }

            // The tag comparison is what makes the final cast valid, and the cast is reached with
            // a wrong receiver unless ThrowTypeError leaves the function, so it depends on that
            // call not returning.
            AbortControllerObject* ReceiverController(const javascript::CallContext& context)
            {
                const javascript::Value& receiver = *context.thisValue;
                if (!receiver.IsObject() || receiver.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(receiver.AsCell())->Extension() != &AbortControllerClassTag)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<AbortControllerObject*>(receiver.AsCell());
            }

            // A plain signal with the current window's AbortSignal prototype (counted).
            javascript::CellRef NewSignal(javascript::Runtime* runtime, bool task = false, uint32_t priority = 1)
            {
                // A task signal differs from a plain one in its prototype and in the flag set
                // below; both must be chosen from the same argument, or script would see members
                // that reject their receiver.
                javascript::Object* prototype =
                    CurrentInterfacePrototype(runtime, task ? TaskSignalInterface : AbortSignalInterface);
                AbortSignalObject* signal = runtime->GetHeap().NewCell<AbortSignalObject>(runtime, prototype);
                const javascript::CellRef made(signal);
                signal->isTaskSignal = task;
                signal->priority = priority;
                return made;
            }

            // A plain signal is the same C++ type and passes AsSignal, so the flag has to be
            // tested as well before priority members may use it.
            AbortSignalObject* ReceiverTaskSignal(const javascript::CallContext& context)
            {
                AbortSignalObject* signal = AsSignal(*context.thisValue);
                if (signal == nullptr || !signal->isTaskSignal)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return signal;
            }

            // Builds the default reason for an abort where the caller gave none, or gave
            // undefined.
            javascript::Value NewAbortError(javascript::Runtime* runtime)
            {
                return NewDOMException(runtime, "AbortError", "signal is aborted without reason");
            }

            // Makes one signal follow another; both lists grow first, so a failed allocation leaves
            // neither half of the link.
            void Link(AbortSignalObject* follower, AbortSignalObject* source)
            {
                follower->sources.ReserveMore(1);
                source->dependents.ReserveMore(1);
                // The count is read before the matching push, so it is the index the other half is
                // about to get. If the source has 3 dependents and the follower 1 source, this
                // link stores slot 3; after the push the follower has 2 sources, so the link back
                // stores slot 1. Swapping the two pushes would need different arithmetic.
                follower->sources.PushBack(SignalLink{javascript::CellRef(source), source->dependents.Count()});
                source->dependents.PushBack(SignalLink{javascript::CellRef(follower), follower->sources.Count() - 1});
            }

            // Closes the gaps aborted dependents left, keeping the order, and points each moved
            // dependent's link back at its new place.
            void CompactDependents(AbortSignalObject* source) noexcept
            {
                core::Array<SignalLink>& list = source->dependents;
                // Index of the next place to fill. With [A, null, B, null, C], A stays at 0, B
                // moves from 2 to 1 and C from 4 to 2, kept ends at 3, and the links in B and C
                // are rewritten to slots 1 and 2.
                uint64_t kept = 0;
                for (uint64_t i = 0; i < list.Count(); ++i)
                {
                    AbortSignalObject* follower = static_cast<AbortSignalObject*>(list[i].signal.Get());
                    if (follower == nullptr)
                        continue;
                    // Read before the move below, since the entry at i must not be relied on
                    // afterwards.
                    const uint64_t back = list[i].slot;
                    // Skips entries that have not shifted, which would otherwise be moved onto
                    // themselves.
                    if (kept != i)
                        list[kept] = static_cast<SignalLink&&>(list[i]);
                    // Updates the follower only if its link at that position still names this
                    // source, so a list that has since been emptied or changed is left alone.
                    if (back < follower->sources.Count() && follower->sources[back].signal.Get() == source)
                        follower->sources[back].slot = kept;
                    ++kept;
                }
                // Drops the tail, which by now holds only gaps and entries that have been moved
                // forward.
                list.Resize(kept);
                source->removedDependents = 0;
            }

            // Unlinks an aborting signal from both sides: its sources forget it (the link back is
            // found by its slot; one already cleared, by the source's own abort or the collector,
            // is passed over) and it forgets its sources and dependents.
            void Detach(AbortSignalObject* signal)
            {
                // The list can be walked in place: compacting a source rewrites slots of its
                // remaining followers, and this signal's entry has been nulled by then, so its own
                // sources are not touched.
                for (const SignalLink& link : signal->sources)
                {
                    AbortSignalObject* source = static_cast<AbortSignalObject*>(link.signal.Get());
                    core::Array<SignalLink>& list = source->dependents;
                    if (link.slot >= list.Count() || list[link.slot].signal.Get() != signal)
                        continue;
                    // Leaves a null at the slot instead of removing the entry, because removal
                    // would shift later dependents and make the slots they are known by wrong.
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(list[link.slot].signal));
                    // Compacts once more than half of the list is gaps. With 4 entries, the second
                    // removal gives 4 > 4 and does nothing, while the third gives 6 > 4 and
                    // compacts. The cost of a pass is thus spread over the removals before it.
                    if (2 * ++source->removedDependents > list.Count())
                        CompactDependents(source);
                }
                signal->sources.Clear();
                signal->dependents.Clear();
                signal->removedDependents = 0;
            }

            // Runs a signal's algorithms and then fires its abort event. Abort calls it after the
            // reason is set and the links are gone, so script started from here sees the final
            // state. Without an engine or a window the algorithms still run, but no event is
            // fired.
            void RunAbortSteps(javascript::Runtime* runtime, AbortSignalObject* signal)
            {
                ScriptEngine* engine = static_cast<ScriptEngine*>(runtime->HostData());
                // The list is taken out of the signal before any call, so nothing an algorithm
                // does can change the array being walked. An AbortSignalRemoveAlgorithm call made
                // meanwhile finds the signal's list empty and does not stop a later algorithm.
                core::Array<javascript::CellRef> algorithms = static_cast<core::Array<javascript::CellRef>&&>(signal->algorithms);
                signal->algorithms = core::Array<javascript::CellRef>();
                for (const javascript::CellRef& algorithm : algorithms)
                {
                    javascript::Completion completion;
                    // A throw ends up in completion instead of leaving this function, so one
                    // failing algorithm is reported and the rest still run, as does the event.
                    runtime->TryCall(completion, javascript::Value::FromCell(algorithm.Get()), javascript::Value(),
                                     nullptr, 0);
                    runtime->FinishHostCall(completion);
                    if (completion.threw && engine != nullptr)
                        engine->ReportException(completion.value, nullptr);
                }
                javascript::Realm* realm = signal->realm.As<javascript::Realm>();
                ScriptWindow* window = realm != nullptr ? ScriptEngine::WindowOfRealm(realm) : nullptr;
                if (engine == nullptr || window == nullptr)
                    return;
                javascript::Value event = engine->MakeEventObject(*window, 0, "abort", false, false);
                if (EventObject* object = AsEventObject(event))
                {
                    // Marks the event as coming from the engine and not from script; it has to be
                    // set before the dispatch for listeners to see it.
                    object->record.isTrusted = true;
                    engine->DispatchEvent(signal, object);
                }
            }

            // Works in three stages: give a reason to the signal and its dependents, unlink them,
            // then run their steps. Script runs in the last stage, so no callback can see a
            // dependent still unaborted after its source. The first abort wins; a later call
            // returns without changing the reason or firing again.
            void Abort(javascript::Runtime* runtime, AbortSignalObject* signal, const javascript::Value& reason)
            {
                if (signal->Aborted())
                    return;
                // Keeps the signal alive through the callbacks, which may drop the last other
                // reference to it.
                const javascript::CellRef held(signal);
                signal->reason = reason.IsUndefined() ? NewAbortError(runtime) : reason;
                core::Array<javascript::CellRef> toAbort;
                // One level is enough, because CreateDependent attaches each follower to root
                // signals and not to another dependent. The walk skips gaps and signals that
                // aborted already.
                for (const SignalLink& link : signal->dependents)
                {
                    AbortSignalObject* dependent = static_cast<AbortSignalObject*>(link.signal.Get());
                    if (dependent == nullptr || dependent->Aborted())
                        continue;
                    // Dependents receive the very same reason, so script comparing the reasons of
                    // two related signals finds one object.
                    dependent->reason = signal->reason;
                    // This list owns its signals, which matters because Detach is about to clear
                    // the dependents list that referred to them.
                    toAbort.PushBack(link.signal);
                }
                // The aborting signal goes first. That empties its dependents list, so when the
                // dependents are detached next, their links to it fail the slot test at once and
                // only their other sources need a gap.
                Detach(signal);
                for (const javascript::CellRef& cell : toAbort)
                    Detach(static_cast<AbortSignalObject*>(cell.Get()));
                // The source's algorithms and event come first, followed by those of its
                // dependents in the order in which they were linked.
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

            // Throws the stored reason as it is, so script may catch a value that is not an Error,
            // for instance a string passed to abort.
            void ThrowIfAbortedMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AbortSignalObject* signal = ReceiverSignal(*context);
                if (signal->Aborted())
                    javascript::Throw(signal->reason);
                *out = javascript::Value();
            }

            void OnAbortGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Undefined marks a handler that was never set, and script sees it as null, the
                // same as one that was cleared.
                const javascript::Value& handler = ReceiverSignal(*context)->onabort;
                *out = handler.IsUndefined() ? javascript::Value::Null() : handler;
            }

            void OnAbortSetter(javascript::Value* out, javascript::CallContext* context)
            {
                AbortSignalObject* signal = ReceiverSignal(*context);
                const javascript::Value& value = *context->Argument(0);
                // Primitives become null instead of raising an error, so assigning a string or a
                // number simply removes the handler.
                signal->onabort = value.IsObject() ? value : javascript::Value::Null();
                *out = javascript::Value();
            }

            // Returns a signal born aborted. The reason is written directly, without going through
            // Abort, because a new signal has no dependents, algorithms or listeners to notify.
            void StaticAbortMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::CellRef made = NewSignal(context->runtime);
                AbortSignalObject* signal = static_cast<AbortSignalObject*>(made.Get());
                const javascript::Value& reason = *context->Argument(0);
                signal->reason = reason.IsUndefined() ? NewAbortError(context->runtime) : reason;
                *out = javascript::Value::FromCell(signal);
            }

            // Runs when the timer of StaticTimeoutMethod is due. The signal comes from slot 0 of
            // the callback's captured values, which that method filled in.
            void TimeoutStep(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
                if (AbortSignalObject* signal = AsSignal(*self->Captured(0)))
                    Abort(context->runtime, signal, NewDOMException(context->runtime, "TimeoutError", "signal timed out"));
                *out = javascript::Value();
            }

            void StaticTimeoutMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CheckArgumentCount(*context, 1, "timeout", "AbortSignal");
                // The conversion can run script when the argument is an object, so it comes before
                // the signal is created. NaN and the infinities are refused next, as truncation
                // would let them through unchanged.
                const double number = javascript::ToNumber(runtime, context->arguments[0]);
                if (std::isnan(number) || std::isinf(number))
                    runtime->ThrowTypeError(
                        "Failed to execute 'timeout' on 'AbortSignal': Value is not of type 'unsigned long long'.");
                // Fractions are cut toward zero before the range test: 2.9 becomes 2 and -1.5
                // becomes -1, which is refused, while -0.5 becomes -0.0 and passes. The upper
                // bound is 2^53 - 1, up to which a double represents each integer exactly.
                const double milliseconds = std::trunc(number);
                if (milliseconds < 0 || milliseconds > 9007199254740991.0)
                    runtime->ThrowTypeError(
                        "Failed to execute 'timeout' on 'AbortSignal': Value is outside the 'unsigned long long' value "
                        "range.");
                javascript::CellRef made = NewSignal(runtime);
                // The closure has one captured slot, which ties the signal to the pending
                // callback.
                javascript::CellRef step = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(),
                                                                            &TimeoutStep, 1);
                *static_cast<javascript::ClosureFunction*>(step.Get())->Captured(0) = javascript::Value::FromCell(made.Get());
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                // The comparison replaces negative zero by plain zero, since -0.0 == 0 holds; an
                // argument of -0.5 therefore queues a delay of 0.0.
                EngineOfRuntime(runtime).QueueCallback(&window, javascript::Value::FromCell(step.Get()), nullptr, 0,
                                                       milliseconds == 0 ? 0.0 : milliseconds, false, false);
                *out = javascript::Value::FromCell(made.Get());
            }

            // The argument of any() as a list of signals, through its iterator.
            core::Array<javascript::CellRef> ConvertSignalSequence(javascript::CallContext& context,
                                                                   core::StringView interfaceName)
            {
                javascript::Runtime* runtime = context.runtime;
                CheckArgumentCount(context, 1, "any", interfaceName);
                const javascript::Value& iterable = context.arguments[0];
                javascript::Value method;
                // The iterator method is looked up once and reused below, so a getter on the
                // iterable is not run a second time. Strings are iterable in script but are
                // refused here, because they are not objects.
                if (iterable.IsObject())
                    method = javascript::GetMethod(runtime, iterable,
                                                   runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
                if (!iterable.IsObject() || method.IsUndefined())
                    runtime->ThrowTypeError(core::FormatToString("Failed to execute 'any' on '{0}': The provided value "
                                                                 "cannot be converted to a sequence.",
                                                                 interfaceName)
                                                .View());
                core::Array<javascript::CellRef> signals;
                // Shared by both ways of reading the items. A value that is not a signal throws,
                // which abandons the signals gathered so far.
                const auto take = [&](const javascript::Value& item) {
                    AbortSignalObject* signal = AsSignal(item);
                    if (signal == nullptr)
                        runtime->ThrowTypeError(core::FormatToString("Failed to execute 'any' on '{0}': Failed to "
                                                                     "convert value to 'AbortSignal'.",
                                                                     interfaceName)
                                                    .View());
                    signals.PushBack(javascript::CellRef(signal));
                };
                javascript::Value item;
                // A plain array is read by index, as its untouched iterator would: no result object per signal.
                if (javascript::IsUntouchedArrayIteration(runtime, iterable, method))
                {
                    javascript::ArrayObject* array = static_cast<javascript::ArrayObject*>(iterable.AsCell());
                    // The length is read again on each pass instead of being kept from the start.
                    for (uint32_t i = 0; i < array->Length(); ++i)
                    {
                        array->GetIndex(item, i);
                        take(item);
                    }
                    return signals;
                }
                javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, iterable, method);
                // Each step may run script, so signals gathered earlier are held by reference
                // until the list is handed on.
                while (javascript::IteratorStepValue(runtime, record, item))
                    take(item);
                return signals;
            }

            // Hands out the marks of CreateDependent; shared by every agent's thread, so atomic.
            std::atomic<uint64_t> s_LinkMarks{0};

            // A new signal following the given ones (flattened: the sources of a dependent signal
            // are followed instead), or born aborted with the first aborted one's reason.
            javascript::CellRef CreateDependent(javascript::Runtime* runtime, core::Array<javascript::CellRef> signals,
                                                bool task)
            {
                javascript::CellRef made = NewSignal(runtime, task, 1);
                AbortSignalObject* result = static_cast<AbortSignalObject*>(made.Get());
                // This pass finishes before any link is made, so a signal born aborted leaves no
                // trace in its sources. If several are aborted, the earliest in the list supplies
                // the reason.
                for (const javascript::CellRef& cell : signals)
                    if (static_cast<AbortSignalObject*>(cell.Get())->Aborted())
                    {
                        result->reason = static_cast<AbortSignalObject*>(cell.Get())->reason;
                        return made;
                    }
                result->dependent = true;
                // Only a first estimate: a dependent signal in the list can contribute several
                // sources, and Link makes room for those itself.
                result->sources.Reserve(signals.Count());
                // The result is new, so a source it does not follow yet has no link to it either:
                // one mark per call answers both duplicate checks.
                const uint64_t mark = s_LinkMarks.fetch_add(1, std::memory_order_relaxed) + 1;
                const auto follow = [&](AbortSignalObject* source) {
                    if (source->linkMark == mark)
                        return;
                    source->linkMark = mark;
                    Link(result, source);
                };
                for (const javascript::CellRef& cell : signals)
                {
                    AbortSignalObject* signal = static_cast<AbortSignalObject*>(cell.Get());
                    // Suppose d follows a and b. Then any([a, d]) takes a directly, meets a again
                    // through d and skips it by its mark, and takes b, so the result has the
                    // sources a and b and no link to d.
                    if (!signal->dependent)
                    {
                        follow(signal);
                        continue;
                    }
                    // Link changes the result's sources and the root's dependents, but not this
                    // signal's sources, so the list can be walked in place.
                    for (const SignalLink& link : signal->sources)
                        follow(static_cast<AbortSignalObject*>(link.signal.Get()));
                }
                return made;
            }

            void StaticAnyMethod(javascript::Value* out, javascript::CallContext* context)
            {
                core::Array<javascript::CellRef> signals = ConvertSignalSequence(*context, "AbortSignal");
                javascript::CellRef made =
                    CreateDependent(context->runtime, static_cast<core::Array<javascript::CellRef>&&>(signals), false);
                *out = javascript::Value::FromCell(made.Get());
            }

            // ---- task signals and controllers

            // Counts priority changes of every engine's task signals, so that a scheduler knows when
            // the order of its ready tasks may have changed.
            std::atomic<uint64_t> s_PriorityChanges{0};

            // Converts the value to a string, which can run script, and matches it exactly:
            // "Background" is refused, and "background" gives 2. The prefix opens the error
            // message, so each caller can name its own operation.
            uint32_t ToTaskPriority(javascript::Runtime* runtime, const javascript::Value& value, core::StringView prefix)
            {
                const core::String text = javascript::ToString(runtime, value)->ToUtf8();
                for (uint32_t i = 0; i < 3; ++i)
                    if (text.View() == core::StringView(TaskPriorityNames[i]))
                        return i;
                runtime->ThrowTypeError(
                    core::FormatToString("{0} '{1}' is not a valid enum value of type TaskPriority.", prefix, text).View());
                return 1;
            }

            // Sets a task signal's priority, fires prioritychange, then does the same for its
            // followers. The test for a change in progress comes before the one for an equal
            // value, so calling setPriority from a handler throws even if the priority would stay
            // the same.
            void PriorityChange(javascript::Runtime* runtime, AbortSignalObject* signal, uint32_t priority)
            {
                if (signal->priorityChanging)
                    ThrowDOMException(runtime, "NotAllowedError",
                                      "Failed to execute 'setPriority' on 'TaskController': Cannot change priority when a "
                                      "prioritychange event is in progress.");
                if (signal->priority == priority)
                    return;
                // Handlers run below and may drop the last other reference to the signal, whose
                // guard still has to be reset afterwards.
                const javascript::CellRef held(signal);
                signal->priorityChanging = true;
                const uint32_t previous = signal->priority;
                // Stored before the event, so a handler reads the new priority from the signal and
                // the old one from the event. Going from 1 to 0, it sees "user-blocking" on the
                // signal and "user-visible" as the old value.
                signal->priority = priority;
                // Counted once per signal that really changes, followers included, and before
                // script runs, so a scheduler polling TaskPriorityChangeCount during a handler
                // already notices.
                s_PriorityChanges.fetch_add(1, std::memory_order_relaxed);
                try
                {
                    ScriptEngine* engine = static_cast<ScriptEngine*>(runtime->HostData());
                    javascript::Realm* realm = signal->realm.As<javascript::Realm>();
                    ScriptWindow* window = realm != nullptr ? ScriptEngine::WindowOfRealm(realm) : nullptr;
                    if (engine != nullptr && window != nullptr)
                    {
                        javascript::Value event =
                            engine->MakeEventObject(*window, TaskPriorityChangeEventKind, "prioritychange", false, false);
                        if (EventObject* object = AsEventObject(event))
                        {
                            object->record.isTrusted = true;
                            object->record.oldValue = StringValue(runtime, TaskPriorityNames[previous]);
                            engine->DispatchEvent(signal, object);
                        }
                    }
                    // Copied after the dispatch, because the calls below run script that may add
                    // followers. One added by this signal's own handler is in the copy, but it
                    // took over the new priority when it was made, so its call returns early.
                    const core::Array<javascript::CellRef> followers = signal->priorityDependents;
                    for (const javascript::CellRef& cell : followers)
                        PriorityChange(runtime, static_cast<AbortSignalObject*>(cell.Get()), priority);
                }
                catch (...)
                {
                    // Without this reset, an exception from the event or from a follower would
                    // leave the guard set and later priority changes on this signal would be
                    // refused.
                    signal->priorityChanging = false;
                    throw;
                }
                signal->priorityChanging = false;
            }

            void PriorityGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, TaskPriorityNames[ReceiverTaskSignal(*context)->priority]);
            }

            void OnPriorityChangeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const javascript::Value& handler = ReceiverTaskSignal(*context)->onprioritychange;
                *out = handler.IsUndefined() ? javascript::Value::Null() : handler;
            }

            void OnPriorityChangeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                AbortSignalObject* signal = ReceiverTaskSignal(*context);
                const javascript::Value& value = *context->Argument(0);
                signal->onprioritychange = value.IsObject() ? value : javascript::Value::Null();
                *out = javascript::Value();
            }

            void TaskSignalAnyMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                core::Array<javascript::CellRef> signals = ConvertSignalSequence(*context, "TaskSignal");
                const javascript::Value& init = *context->Argument(1);
                // Undefined and null both stand for empty options and give the default priority 1.
                if (!init.IsUndefined() && !init.IsNull() && !init.IsObject())
                    runtime->ThrowTypeError(
                        "Failed to execute 'any' on 'TaskSignal': The provided value is not of type 'TaskSignalAnyInit'.");
                AbortSignalObject* source = nullptr;
                uint32_t priority = 1;
                if (init.IsObject())
                {
                    const javascript::Value value =
                        javascript::GetV(runtime, init, runtime->Intern("priority").Get());
                    // The priority option takes either a task signal to follow or a priority name.
                    // A plain AbortSignal is neither: it goes on to ToTaskPriority like other
                    // values and is accepted only if its string form is one of the names.
                    AbortSignalObject* given = AsSignal(value);
                    if (given != nullptr && given->isTaskSignal)
                        source = given;
                    else if (!value.IsUndefined())
                        priority = ToTaskPriority(runtime, value,
                                                  "Failed to execute 'any' on 'TaskSignal': Failed to read the "
                                                  "'priority' property from 'TaskSignalAnyInit'");
                }
                // Abort links and priority links are independent: the signals in the list decide
                // when the result aborts, and the source chosen above decides its priority.
                javascript::CellRef made =
                    CreateDependent(runtime, static_cast<core::Array<javascript::CellRef>&&>(signals), true);
                AbortSignalObject* result = static_cast<AbortSignalObject*>(made.Get());
                if (source == nullptr)
                    result->priority = priority;
                else
                {
                    // A dependent source is replaced by the signal it follows, so the result is
                    // attached there directly. If it follows none, its priority cannot change
                    // through setPriority, and a copy is enough.
                    if (source->dependent)
                    {
                        AbortSignalObject* followed = static_cast<AbortSignalObject*>(source->prioritySource.Get());
                        if (followed == nullptr)
                        {
                            // A fixed priority: copied, never followed.
                            result->priority = source->priority;
                            *out = javascript::Value::FromCell(result);
                            return;
                        }
                        source = followed;
                    }
                    result->prioritySource = javascript::CellRef(source);
                    // The second half of the link: prioritySource is what later any() calls look
                    // up, while this list is what PriorityChange walks. Without this entry the
                    // result would keep the priority it starts with.
                    source->priorityDependents.PushBack(javascript::CellRef(result));
                    result->priority = source->priority;
                }
                *out = javascript::Value::FromCell(result);
            }

            void SetPriorityMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AbortControllerObject* controller = ReceiverController(*context);
                AbortSignalObject* signal = static_cast<AbortSignalObject*>(controller->signal.Get());
                // Controllers of both kinds share one class and pass ReceiverController, so
                // calling this method on a plain AbortController is caught here, by its signal.
                if (!signal->isTaskSignal)
                    runtime->ThrowTypeError("Illegal invocation");
                CheckArgumentCount(*context, 1, "setPriority", "TaskController");
                const uint32_t priority = ToTaskPriority(
                    runtime, context->arguments[0], "Failed to execute 'setPriority' on 'TaskController': The provided value");
                PriorityChange(runtime, signal, priority);
                *out = javascript::Value();
            }

            void SignalGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromCell(ReceiverController(*context)->signal.Get());
            }

            void ControllerAbortMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AbortControllerObject* controller = ReceiverController(*context);
                // A missing or undefined argument is left for Abort to turn into an AbortError.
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

    // Registers a callable to run on abort. Nothing is stored or run for a signal that has aborted
    // already, so a caller that cares has to ask IsAbortedSignal first. Duplicates are kept:
    // adding the same algorithm twice runs it twice.
    void AbortSignalAddAlgorithm(const javascript::Value& signal, javascript::Object* algorithm)
    {
        abort_impl::AbortSignalObject* object = abort_impl::AsSignal(signal);
        if (object == nullptr || object->Aborted() || algorithm == nullptr)
            return;
        object->algorithms.PushBack(javascript::CellRef(algorithm));
    }

    // Takes out one registration, the most recent match, so an algorithm added twice needs two
    // calls. A value that is not a signal, a null algorithm and one that is not registered are
    // ignored.
    void AbortSignalRemoveAlgorithm(const javascript::Value& signal, javascript::Object* algorithm) noexcept
    {
        abort_impl::AbortSignalObject* object = abort_impl::AsSignal(signal);
        if (object == nullptr || algorithm == nullptr)
            return;
        core::Array<javascript::CellRef>& list = object->algorithms;
        // The newest first: work that ends soon after it began registered last.
        for (uint64_t i = list.Count(); i-- > 0;)
            if (list[i].Get() == algorithm)
            {
                // The reference outlives the removal, so the algorithm is released after the list
                // has closed the gap.
                javascript::CellRef doomed(static_cast<javascript::CellRef&&>(list[i]));
                list.RemoveAt(i);
                return;
            }
    }

    uint64_t AbortSignalAlgorithmCount(const javascript::Value& signal) noexcept
    {
        abort_impl::AbortSignalObject* object = abort_impl::AsSignal(signal);
        return object != nullptr ? object->algorithms.Count() : 0;
    }

    bool IsTaskSignal(const javascript::Value& value) noexcept
    {
        abort_impl::AbortSignalObject* signal = abort_impl::AsSignal(value);
        return signal != nullptr && signal->isTaskSignal;
    }

    uint32_t TaskSignalPriority(const javascript::Value& value) noexcept
    {
        abort_impl::AbortSignalObject* signal = abort_impl::AsSignal(value);
        return signal != nullptr && signal->isTaskSignal ? signal->priority : 1;
    }

    // A rising number to compare with an earlier reading: a difference means that some task signal
    // changed, though not which one. As the count covers all engines, the change may belong to
    // another one.
    uint64_t TaskPriorityChangeCount() noexcept { return abort_impl::s_PriorityChanges.load(std::memory_order_relaxed); }

    uint32_t ConvertTaskPriority(javascript::Runtime* runtime, const javascript::Value& value, core::StringView prefix)
    {
        return abort_impl::ToTaskPriority(runtime, value, prefix);
    }

    core::StringView TaskPriorityName(uint32_t priority) noexcept
    {
        // Values outside 0 to 2 fall back to "user-visible", the default, so the array is not read
        // past its end.
        return abort_impl::TaskPriorityNames[priority < 3 ? priority : 1];
    }

    // ---- fetch
    javascript::Value AbortSignalCreateFollowing(javascript::Runtime* runtime, const javascript::Value& signal)
    {
        using namespace abort_impl;
        core::Array<javascript::CellRef> signals;
        // With a value that is not a signal the list stays empty, and the result is a dependent
        // signal with no sources, which no other signal can abort.
        if (AbortSignalObject* source = AsSignal(signal))
            signals.PushBack(javascript::CellRef(source));
        javascript::CellRef made = CreateDependent(runtime, static_cast<core::Array<javascript::CellRef>&&>(signals), false);
        return javascript::Value::FromCell(made.Get());
    }
    // ---- end of fetch

    void ConstructAbortController(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'AbortController': Please use the 'new' operator.");
        javascript::Object* fallback = CurrentInterfacePrototype(runtime, abort_impl::AbortControllerInterface);
        // Takes the prototype from the constructor actually used with new, so a script subclass
        // gets its own; the fallback is the interface's prototype in the current window.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        // The reference keeps the new signal alive while the controller is being allocated; the
        // controller then holds its own.
        javascript::CellRef signal = abort_impl::NewSignal(runtime);
        *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<abort_impl::AbortControllerObject>(
            runtime, prototype.As<javascript::Object>(), static_cast<abort_impl::AbortSignalObject*>(signal.Get())));
    }

    void ConstructTaskController(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace abort_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'TaskController': Please use the 'new' operator.");
        const javascript::Value& init = *context->Argument(0);
        if (!init.IsUndefined() && !init.IsNull() && !init.IsObject())
            runtime->ThrowTypeError("Failed to construct 'TaskController': The provided value is not of type "
                                    "'TaskControllerInit'.");
        uint32_t priority = 1;
        if (init.IsObject())
        {
            // The option is read and converted before the prototype is looked up and before
            // anything is allocated, so a throwing getter or an unknown name leaves no half-built
            // objects. Unlike TaskSignal.any, a task signal is not treated specially here.
            const javascript::Value value = javascript::GetV(runtime, init, runtime->Intern("priority").Get());
            if (!value.IsUndefined())
                priority = ToTaskPriority(runtime, value,
                                          "Failed to construct 'TaskController': Failed to read the 'priority' property "
                                          "from 'TaskControllerInit'");
        }
        javascript::Object* fallback = CurrentInterfacePrototype(runtime, TaskControllerInterface);
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        // The true flag marks the signal as a task signal, which is what later lets
        // SetPriorityMethod accept this controller.
        javascript::CellRef signal = NewSignal(runtime, true, priority);
        *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<AbortControllerObject>(
            runtime, prototype.As<javascript::Object>(), static_cast<AbortSignalObject*>(signal.Get())));
    }

    // Installs the members on one window's prototypes. If either of the two basic prototypes is
    // absent, nothing is defined, the task members included; the task prototypes are then checked
    // one by one.
    void DefineAbortBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace abort_impl;
        javascript::Object* signal = InterfacePrototype(window, AbortSignalInterface);
        javascript::Object* controller = InterfacePrototype(window, AbortControllerInterface);
        if (signal == nullptr || controller == nullptr)
            return;
        javascript::Value constructor;
        // Static methods belong on the constructor, which is reached through the prototype's
        // property, so that property has to be set up before this call. Without it the statics are
        // skipped and the instance members are still defined.
        signal->GetByName(constructor, "constructor");
        if (constructor.IsObject())
        {
            javascript::Object* object = static_cast<javascript::Object*>(constructor.AsCell());
            DefineMethod(runtime, object, "abort", &abort_impl::StaticAbortMethod, 0);
            DefineMethod(runtime, object, "timeout", &abort_impl::StaticTimeoutMethod, 1);
            DefineMethod(runtime, object, "any", &abort_impl::StaticAnyMethod, 1);
        }
        runtime->DefineNativeAccessor(signal, "aborted", &abort_impl::AbortedGetter, nullptr, MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(signal, "reason", &abort_impl::ReasonGetter, nullptr, MemberAttributes, nullptr);
        DefineMethod(runtime, signal, "throwIfAborted", &abort_impl::ThrowIfAbortedMethod, 0);
        runtime->DefineNativeAccessor(signal, "onabort", &abort_impl::OnAbortGetter, &abort_impl::OnAbortSetter,
                                      MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(controller, "signal", &abort_impl::SignalGetter, nullptr, MemberAttributes,
                                      nullptr);
        DefineMethod(runtime, controller, "abort", &abort_impl::ControllerAbortMethod, 0);

        javascript::Object* taskSignal = InterfacePrototype(window, TaskSignalInterface);
        javascript::Object* taskController = InterfacePrototype(window, TaskControllerInterface);
        if (taskSignal != nullptr)
        {
            javascript::Value taskConstructor;
            taskSignal->GetByName(taskConstructor, "constructor");
            // TaskSignal gets an any of its own, which returns a task signal and accepts the
            // priority option. The count of 1 covers the signal list alone, as the options are not
            // required.
            if (taskConstructor.IsObject())
                DefineMethod(runtime, static_cast<javascript::Object*>(taskConstructor.AsCell()), "any",
                             &abort_impl::TaskSignalAnyMethod, 1);
            runtime->DefineNativeAccessor(taskSignal, "priority", &abort_impl::PriorityGetter, nullptr, MemberAttributes,
                                          nullptr);
            runtime->DefineNativeAccessor(taskSignal, "onprioritychange", &abort_impl::OnPriorityChangeGetter,
                                          &abort_impl::OnPriorityChangeSetter, MemberAttributes, nullptr);
        }
        if (taskController != nullptr)
            DefineMethod(runtime, taskController, "setPriority", &abort_impl::SetPriorityMethod, 1);
    }
}
