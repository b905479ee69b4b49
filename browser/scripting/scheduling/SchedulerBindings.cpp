/*
 * Queues script callbacks and yield continuations and runs them one per event loop task, most
 * urgent first. postTask and yield both build a SchedulerTaskEntry, store it with
 * SchedulerEnqueue, and pass its id to MakeReady, at once or when a delay ends. MakeReady pushes a
 * key on a heap and asks the engine for a task, in which SchedulerRunNext takes the best key whose
 * entry still exists. The task table decides what is queued: an abort removes the entry there and
 * leaves its heap key to be skipped later. While a callback runs, the scheduler's running fields
 * describe its task, so that an abort can still reject its promise and a yield inside it can
 * inherit its signals.
 */
#include "browser/scripting/scheduling/SchedulerBindings.h"

#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/HashMap.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>
#include <cmath>

namespace browser::scripting
{
    namespace scheduler_impl
    {
        namespace
        {
            constexpr uint32_t SchedulerInterface = 275;
            constexpr uint8_t SchedulerAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Its address, not its value, marks an object as a scheduler: the constructor stores
            // the address as the extension and AsScheduler compares against it before casting.
            const uint8_t SchedulerClassTag = 0;

            // One queued task; a null callback marks a yield continuation.
            struct SchedulerTaskEntry
            {
                uint64_t id = 0;
                javascript::CellRef callback;
                javascript::CellRef incumbentRealm;
                javascript::CellRef promise;
                javascript::CellRef abortSignal;
                // Set only when the priority is to follow a task signal. When it is null, the
                // fixed priority below applies.
                javascript::CellRef prioritySignal;
                // The algorithm registered on abortSignal; taken off when the task leaves.
                javascript::CellRef abortAlgorithm;
                uint32_t priority = 1;
                bool continuation = false;
                // Stays 0 until MakeReady stamps it, so a delayed task takes its place in line
                // when the delay ends, not when it was posted.
                uint64_t readyOrder = 0;
            };

            // A ready task in the pick order: priority, continuations first, then readiness.
            struct ReadyKey
            {
                uint32_t priority;
                bool continuation;
                uint64_t readyOrder;
                uint64_t id;
            };

            // The heap's "less": true when a is picked after b.
            bool PickedLater(const ReadyKey& a, const ReadyKey& b) noexcept
            {
                if (a.priority != b.priority)
                    return a.priority > b.priority;
                // At equal priority the continuation goes first: if b is the continuation, a is
                // picked later and the result is true; if a is, it is false.
                if (a.continuation != b.continuation)
                    return b.continuation;
                // Ready orders are handed out from a counter, so equal priority and kind gives
                // first in, first out.
                return a.readyOrder > b.readyOrder;
            }

            // Reads the signal's priority at the time of the call, so a caller that stores the
            // result holds a copy that a later priority change makes stale.
            uint32_t EffectivePriority(const SchedulerTaskEntry& entry) noexcept
            {
                if (entry.prioritySignal.Get() != nullptr)
                    return TaskSignalPriority(javascript::Value::FromCell(entry.prioritySignal.Get()));
                return entry.priority;
            }

            void VisitRef(javascript::Visitor& visitor, const javascript::CellRef& cell)
            {
                if (cell.Get() != nullptr)
                    visitor.VisitCell(cell.Get());
            }

            class SchedulerObject final : public javascript::Object
            {
            public:
                SchedulerObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&SchedulerClassTag));
                }

                // Reaches the callbacks, promises and signals of waiting tasks and of the running
                // one. The running task is no longer in the table, which is why its fields are
                // visited separately.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    for (auto& node : tasks)
                    {
                        const SchedulerTaskEntry& entry = node.value;
                        for (const javascript::CellRef* cell : {&entry.callback, &entry.incumbentRealm, &entry.promise,
                                                               &entry.abortSignal, &entry.prioritySignal,
                                                               &entry.abortAlgorithm})
                            VisitRef(visitor, *cell);
                    }
                    VisitRef(visitor, runningPromise);
                    VisitRef(visitor, runningAbortSignal);
                    VisitRef(visitor, runningPrioritySignal);
                }

                // Moves the references into locals, so that they are released at the closing
                // brace, after the table and the heap have been reset. Releasing them in place
                // would drop cells while the table is still being taken apart.
                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    core::HashMap<uint64_t, SchedulerTaskEntry> doomed(static_cast<core::HashMap<uint64_t, SchedulerTaskEntry>&&>(tasks));
                    tasks = core::HashMap<uint64_t, SchedulerTaskEntry>();
                    ready.Clear();
                    javascript::CellRef doomedAbort(static_cast<javascript::CellRef&&>(runningAbortSignal));
                    javascript::CellRef doomedPriority(static_cast<javascript::CellRef&&>(runningPrioritySignal));
                    javascript::CellRef doomedPromise(static_cast<javascript::CellRef&&>(runningPromise));
                }

                core::StringView ClassName() override { return "Scheduler"; }

                // Every queued task by id; the ready ones also in the heap (whose stale keys, of
                // tasks aborted meanwhile, are skipped when they come up).
                core::HashMap<uint64_t, SchedulerTaskEntry> tasks;
                core::Array<ReadyKey> ready;
                // The priority-change count the heap's keys were taken at.
                uint64_t readyKeysAt = 0;
                // Starts at 1, so 0 never names a task and can stand for "none" in runningTaskId.
                // Ids are not reused, which lets a stale heap key be recognised by a failed
                // lookup.
                uint64_t nextTaskId = 1;
                uint64_t nextReadyOrder = 1;
                bool running = false;
                uint64_t runningTaskId = 0;
                // The running fields mirror the entry whose callback is on the stack. RunningScope
                // sets and restores them together, and they mean something only while running is
                // true.
                javascript::CellRef runningPromise;
                javascript::CellRef runningAbortSignal;
                javascript::CellRef runningPrioritySignal;
                uint32_t runningPriority = 1;
            };

            // Checks in an order that makes each cast valid: an object value, then an object cell,
            // then the tag. Returns null for anything else, so it can be given arbitrary script
            // values.
            SchedulerObject* AsScheduler(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(value.AsCell())->Extension() != &SchedulerClassTag)
                    return nullptr;
                return static_cast<SchedulerObject*>(value.AsCell());
            }

            // Guards the prototype methods against a foreign "this", as when script takes postTask
            // off the scheduler and calls it on another object.
            SchedulerObject* ReceiverScheduler(const javascript::CallContext& context)
            {
                SchedulerObject* scheduler = AsScheduler(*context.thisValue);
                if (scheduler == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return scheduler;
            }

            javascript::PromiseObject* PromiseOf(const javascript::CellRef& cell) noexcept
            {
                return cell.As<javascript::PromiseObject>();
            }

            // A promise can be settled from two sides, by an abort and by the end of its callback.
            // The state check lets the first one win and makes the later one do nothing.
            void RejectIfPending(javascript::Runtime* runtime, const javascript::CellRef& promise,
                                 const javascript::Value& reason)
            {
                javascript::PromiseObject* object = PromiseOf(promise);
                if (object != nullptr && object->State() == javascript::PromiseObject::Pending)
                    runtime->RejectPromise(object, reason);
            }

            // Needs a non-null signal. The reason is read as an ordinary property at the moment of
            // rejection, so it is the one the signal carries by then.
            javascript::Value SignalReason(javascript::Runtime* runtime, const javascript::CellRef& signal)
            {
                return javascript::GetV(runtime, javascript::Value::FromCell(signal.Get()), runtime->Intern("reason").Get());
            }

            // Takes the task's abort algorithm off its signal: a signal used for many tasks keeps
            // none of those that are gone.
            void ReleaseAbortAlgorithm(const SchedulerTaskEntry& entry) noexcept
            {
                if (entry.abortSignal.Get() != nullptr && entry.abortAlgorithm.Get() != nullptr)
                    AbortSignalRemoveAlgorithm(javascript::Value::FromCell(entry.abortSignal.Get()),
                                               entry.abortAlgorithm.As<javascript::Object>());
            }

            void SchedulerRunNext(javascript::Runtime* runtime, SchedulerObject* scheduler);

            // The abort step: the task leaves the queue with its signal's reason, or, running, only
            // its promise is rejected.
            void AbortStep(javascript::Value* out, javascript::CallContext* context)
            {
                // The closure carries what SchedulerEnqueue captured: slot 0 is the scheduler,
                // slot 1 the task id as a number. It holds the id and not the entry, because the
                // entry may have left the table by the time the signal fires.
                javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
                *out = javascript::Value();
                SchedulerObject* scheduler = AsScheduler(*self->Captured(0));
                if (scheduler == nullptr)
                    return;
                const uint64_t id = static_cast<uint64_t>(self->Captured(1)->AsNumber());
                javascript::Runtime* runtime = context->runtime;
                if (SchedulerTaskEntry* found = scheduler->tasks.Find(id))
                {
                    // The copy keeps the promise and the signal referenced once Remove has
                    // destroyed the entry that found points to.
                    const SchedulerTaskEntry entry = *found;
                    // Removal comes before the rejection, so the task can no longer be picked. Its
                    // heap key, if it has one, stays behind and is dropped by SchedulerRunNext or
                    // RefreshReadyKeys.
                    scheduler->tasks.Remove(id);
                    RejectIfPending(runtime, entry.promise, SignalReason(runtime, entry.abortSignal));
                    return;
                }
                // The id comparison matters because the running task may have replaced another as
                // the current one; an abort for a different id must not reject this promise. The
                // callback itself is not interrupted.
                if (scheduler->running && scheduler->runningTaskId == id && scheduler->runningAbortSignal.Get() != nullptr)
                    RejectIfPending(runtime, scheduler->runningPromise, SignalReason(runtime, scheduler->runningAbortSignal));
            }

            // Stores the entry under a fresh id and hooks it to its abort signal, but does not
            // make it ready: MakeReady has to follow, at once or after the delay. The id goes back
            // through the reference because the entry is moved into the table.
            void SchedulerEnqueue(javascript::Runtime* runtime, SchedulerObject* scheduler, SchedulerTaskEntry entry,
                                  uint64_t& id)
            {
                id = scheduler->nextTaskId++;
                entry.id = id;
                if (entry.abortSignal.Get() != nullptr)
                {
                    javascript::CellRef step = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(),
                                                                                &AbortStep, 2);
                    javascript::ClosureFunction* closure = static_cast<javascript::ClosureFunction*>(step.Get());
                    *closure->Captured(0) = javascript::Value::FromCell(scheduler);
                    *closure->Captured(1) = javascript::Value::Number(static_cast<double>(id));
                    entry.abortAlgorithm = step;
                }
                // The signal and the algorithm are read out before the move in the Insert below,
                // which leaves entry without them. The raw algorithm pointer stays valid because
                // the table's entry now references it.
                const javascript::Value signal =
                    entry.abortSignal.Get() != nullptr ? javascript::Value::FromCell(entry.abortSignal.Get()) : javascript::Value();
                javascript::Object* algorithm = entry.abortAlgorithm.As<javascript::Object>();
                scheduler->tasks.Insert(id, static_cast<SchedulerTaskEntry&&>(entry));
                // Registered only after the insert, so that the abort step finds the task in the
                // table whenever it runs.
                if (algorithm != nullptr)
                    AbortSignalAddAlgorithm(signal, algorithm);
            }

            // Gives the task its place in the pick order and asks for one event loop task. That
            // task is not bound to this id: it runs whichever ready task is most urgent when its
            // turn comes.
            void MakeReady(javascript::Runtime* runtime, SchedulerObject* scheduler, uint64_t id)
            {
                // The entry is missing when the task was aborted during its delay. No key is
                // pushed then, but an event loop task is still queued; it runs another ready task
                // or finds nothing.
                if (SchedulerTaskEntry* entry = scheduler->tasks.Find(id))
                {
                    entry->readyOrder = scheduler->nextReadyOrder++;
                    scheduler->ready.PushBack(ReadyKey{EffectivePriority(*entry), entry->callback.Get() == nullptr,
                                                       entry->readyOrder, id});
                    // push_heap expects the new key in the last slot and the rest already a heap,
                    // so the PushBack has to come right before it.
                    std::push_heap(scheduler->ready.Data(), scheduler->ready.Data() + scheduler->ready.Count(),
                                   &PickedLater);
                }
                ScriptWindow* window = CurrentWindowOf(runtime);
                if (window == nullptr)
                    runtime->ThrowTypeError("The document of the window is gone");
                // The captured reference keeps the scheduler alive until the queued task has run.
                const javascript::CellRef held(scheduler);
                EngineOfRuntime(runtime).QueueTask(window, [runtime, held] {
                    SchedulerRunNext(runtime, held.As<SchedulerObject>());
                });
            }

            // Retakes every ready key after a task signal changed priority, dropping stale ones.
            void RefreshReadyKeys(SchedulerObject* scheduler)
            {
                core::Array<ReadyKey>& ready = scheduler->ready;
                // Compacts in place: kept never exceeds i, so no key is overwritten before it is
                // read. With ids 4, 7 and 9 where 7 was aborted, 9 moves to index 1, kept ends at
                // 2 and the last slot is trimmed.
                uint64_t kept = 0;
                for (uint64_t i = 0; i < ready.Count(); ++i)
                    if (const SchedulerTaskEntry* entry = scheduler->tasks.Find(ready[i].id))
                    {
                        ReadyKey key = ready[i];
                        // Only the priority is retaken. The ready order stays, so a task whose
                        // priority changes is placed among its new equals by when it became ready.
                        key.priority = EffectivePriority(*entry);
                        ready[kept++] = key;
                    }
                while (ready.Count() > kept)
                    ready.RemoveAt(ready.Count() - 1);
                // Several priorities may have moved in either direction and the compaction shifted
                // slots, so the heap is rebuilt as a whole.
                std::make_heap(ready.Data(), ready.Data() + ready.Count(), &PickedLater);
            }

            // Restores the running fields however the callback ends.
            struct RunningScope
            {
                SchedulerObject* scheduler;
                bool running;
                uint64_t taskId;
                javascript::CellRef promise;
                javascript::CellRef abortSignal;
                javascript::CellRef prioritySignal;
                uint32_t priority;

                // Saves the current values before overwriting them, so a task run inside another
                // one hands the outer task's fields back when it ends.
                RunningScope(SchedulerObject* owner, const SchedulerTaskEntry& entry)
                    : scheduler(owner), running(owner->running), taskId(owner->runningTaskId),
                      promise(owner->runningPromise), abortSignal(owner->runningAbortSignal),
                      prioritySignal(owner->runningPrioritySignal), priority(owner->runningPriority)
                {
                    owner->running = true;
                    owner->runningTaskId = entry.id;
                    owner->runningPromise = entry.promise;
                    owner->runningAbortSignal = entry.abortSignal;
                    owner->runningPrioritySignal = entry.prioritySignal;
                    // Copies the fixed priority, not the effective one. With a priority signal
                    // present, the signal copied above is what a continuation follows.
                    owner->runningPriority = entry.priority;
                }

                ~RunningScope()
                {
                    scheduler->running = running;
                    scheduler->runningTaskId = taskId;
                    scheduler->runningPromise = static_cast<javascript::CellRef&&>(promise);
                    scheduler->runningAbortSignal = static_cast<javascript::CellRef&&>(abortSignal);
                    scheduler->runningPrioritySignal = static_cast<javascript::CellRef&&>(prioritySignal);
                    scheduler->runningPriority = priority;
                }
            };

            // Picks one task, takes it out of the table, runs it and settles its promise. With
            // several tasks ready, each call handles one and leaves the rest to the event loop
            // tasks queued for them.
            void SchedulerRunNext(javascript::Runtime* runtime, SchedulerObject* scheduler)
            {
                if (scheduler == nullptr)
                    return;
                // Keeps the scheduler alive through the callback, which may drop the other
                // references to it.
                const javascript::CellRef held(scheduler);
                const uint64_t changes = TaskPriorityChangeCount();
                // Heap keys are compared by their stored priorities, so a signal's change is
                // invisible until they are retaken. Comparing counts does that work only when some
                // task signal changed since the last refresh, and it must happen before the first
                // pop.
                if (changes != scheduler->readyKeysAt)
                {
                    RefreshReadyKeys(scheduler);
                    scheduler->readyKeysAt = changes;
                }
                core::Array<ReadyKey>& ready = scheduler->ready;
                SchedulerTaskEntry entry;
                bool found = false;
                while (!ready.IsEmpty() && !found)
                {
                    // pop_heap moves the most urgent key to the last slot and repairs the rest, so
                    // the id is read from the end and then removed there.
                    std::pop_heap(ready.Data(), ready.Data() + ready.Count(), &PickedLater);
                    const uint64_t id = ready[ready.Count() - 1].id;
                    ready.RemoveAt(ready.Count() - 1);
                    // No entry means the task was aborted after it became ready; the loop goes on
                    // to the next key instead of wasting this turn.
                    if (SchedulerTaskEntry* queued = scheduler->tasks.Find(id))
                    {
                        entry = *queued;
                        // Removed before the callback runs, so that an abort from inside it takes
                        // the running branch of AbortStep, and SchedulerTaskCount no longer
                        // includes it.
                        scheduler->tasks.Remove(id);
                        found = true;
                    }
                }
                if (!found)
                    return;
                // A yield continuation has nothing to call: resolving its promise with undefined
                // lets the code waiting on it go on. The running fields are not set for it.
                if (entry.callback.Get() == nullptr)
                {
                    ReleaseAbortAlgorithm(entry);
                    if (javascript::PromiseObject* promise = PromiseOf(entry.promise);
                        promise != nullptr && promise->State() == javascript::PromiseObject::Pending)
                        runtime->ResolvePromise(promise, javascript::Value());
                    return;
                }
                // Released by a destructor to cover each way out below. Being declared before the
                // RunningScope, it is destroyed after it, so the algorithm stays on the signal
                // while the callback runs and can reject the promise during that time.
                struct AlgorithmRelease
                {
                    const SchedulerTaskEntry& entry;
                    ~AlgorithmRelease() { ReleaseAbortAlgorithm(entry); }
                } release{entry};
                RunningScope scope(scheduler, entry);
                // An entry of its own: the microtasks that the callback queues (an abort of its own
                // signal rejecting the promise) wait for the end of the task, not for the first
                // host call inside it.
                javascript::Completion completion;
                {
                    // Runs the callback with the incumbent realm recorded when the task was
                    // posted, not one that happens to be current in the event loop.
                    javascript::IncumbentRealmScope incumbent(runtime, entry.incumbentRealm.As<javascript::Realm>());
                    runtime->TryCall(completion, javascript::Value::FromCell(entry.callback.Get()), javascript::Value(),
                                     nullptr, 0);
                }
                if (completion.stopped)
                {
                    // Past its deadline: reported as the event loop reports other host calls.
                    if (ScriptEngine* engine = static_cast<ScriptEngine*>(runtime->HostData()))
                        engine->ReportException(completion.value, CurrentWindowOf(runtime));
                    // The promise is left as it is: a stopped callback gives neither a result nor
                    // an exception meant for script.
                    return;
                }
                // The state is looked at only after the callback, since an abort during it may
                // have rejected the promise already; its result is then dropped.
                javascript::PromiseObject* promise = PromiseOf(entry.promise);
                if (promise == nullptr || promise->State() != javascript::PromiseObject::Pending)
                    return;
                if (completion.threw)
                    runtime->RejectPromise(promise, completion.value);
                else
                    runtime->ResolvePromise(promise, completion.value);
            }

            // The range is checked on the truncated number: 1.9 gives 1, and -0.5 gives negative
            // zero, which is not below 0 and so passes as no delay. NaN, -1 and infinity throw.
            double ConvertDelay(javascript::Runtime* runtime, const javascript::Value& value)
            {
                const double number = javascript::ToNumber(runtime, value);
                const double delay = std::trunc(number);
                if (std::isnan(number) || delay < 0 || delay > 9007199254740991.0)
                    runtime->ThrowTypeError("Failed to execute 'postTask' on 'Scheduler': Failed to read the 'delay' "
                                            "property from 'SchedulerPostTaskOptions': Value is outside the 'unsigned "
                                            "long long' value range.");
                return delay;
            }

            // Works through its input before it queues anything, so a conversion error throws and
            // leaves the scheduler unchanged. The options are read in the order delay, priority,
            // signal, which script can observe through getters.
            void PostTaskMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                javascript::CellRef promise = runtime->NewPromise();
                SchedulerObject* scheduler = ReceiverScheduler(*context);
                CheckArgumentCount(*context, 1, "postTask", "Scheduler");
                const javascript::Value& callback = context->arguments[0];
                if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
                    runtime->ThrowTypeError("Failed to execute 'postTask' on 'Scheduler': parameter 1 is not of type "
                                            "'SchedulerPostTaskCallback'.");
                const javascript::Value& options = *context->Argument(1);
                // Undefined and null both mean no options; any other value that is not an object
                // is refused.
                if (!options.IsUndefined() && !options.IsNull() && !options.IsObject())
                    runtime->ThrowTypeError("Failed to execute 'postTask' on 'Scheduler': The provided value is not of "
                                            "type 'SchedulerPostTaskOptions'.");
                double delay = 0;
                bool hasPriority = false;
                uint32_t priority = 1;
                javascript::Value signal;
                if (options.IsObject())
                {
                    const javascript::Value delayValue = javascript::GetV(runtime, options, runtime->Intern("delay").Get());
                    if (!delayValue.IsUndefined())
                        delay = ConvertDelay(runtime, delayValue);
                    const javascript::Value priorityValue =
                        javascript::GetV(runtime, options, runtime->Intern("priority").Get());
                    if (!priorityValue.IsUndefined())
                    {
                        priority = ConvertTaskPriority(runtime, priorityValue,
                                                       "Failed to execute 'postTask' on 'Scheduler': Failed to read the "
                                                       "'priority' property from 'SchedulerPostTaskOptions': The "
                                                       "provided value");
                        hasPriority = true;
                    }
                    signal = javascript::GetV(runtime, options, runtime->Intern("signal").Get());
                    // Undefined counts as no signal. Null does not, and throws like any other
                    // value that is not an AbortSignal.
                    if (!signal.IsUndefined() && !IsAbortSignal(signal))
                        runtime->ThrowTypeError("Failed to execute 'postTask' on 'Scheduler': Failed to read the "
                                                "'signal' property from 'SchedulerPostTaskOptions': Failed to convert "
                                                "value to 'AbortSignal'.");
                }
                *out = javascript::Value::FromCell(promise.Get());
                // A signal aborted beforehand ends here: nothing is queued and the callback is
                // never called.
                if (IsAbortedSignal(signal))
                {
                    runtime->RejectPromise(PromiseOf(promise),
                                           javascript::GetV(runtime, signal, runtime->Intern("reason").Get()));
                    return;
                }
                SchedulerTaskEntry entry;
                entry.callback = javascript::CellRef(callback.AsCell());
                javascript::Realm* incumbent = nullptr;
                if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
                    incumbent = runner->GetIncumbentRealm();
                // The incumbent realm is captured now because it depends on the code calling
                // postTask, which is no longer on the stack when the task runs. Without a runner
                // or an incumbent, the current realm takes its place.
                entry.incumbentRealm = javascript::CellRef(incumbent != nullptr ? incumbent : runtime->CurrentRealm());
                entry.promise = promise;
                if (signal.IsObject())
                    entry.abortSignal = javascript::CellRef(signal.AsCell());
                // An explicit priority wins: prioritySignal stays null and later changes of the
                // signal have no effect, though the signal can still abort the task. With neither
                // a priority nor a task signal, the entry keeps its default of 1.
                if (hasPriority)
                    entry.priority = priority;
                else if (IsTaskSignal(signal))
                    entry.prioritySignal = javascript::CellRef(signal.AsCell());
                uint64_t id = 0;
                // Enqueued before any waiting, so a delayed task can be aborted and is counted
                // while its delay runs.
                SchedulerEnqueue(runtime, scheduler, static_cast<SchedulerTaskEntry&&>(entry), id);
                if (delay > 0)
                {
                    ScriptWindow& window = CurrentWindowOrThrow(*context);
                    const javascript::CellRef held(scheduler);
                    // Captures the id and not the entry, since an abort may remove the entry
                    // first. When the delay ends, the task only becomes ready; it still competes
                    // with others and runs in a further event loop task.
                    EngineOfRuntime(runtime).QueueDelayedTask(&window, delay, [runtime, held, id] {
                        MakeReady(runtime, held.As<SchedulerObject>(), id);
                    });
                    return;
                }
                MakeReady(runtime, scheduler, id);
            }

            // Queues an entry without a callback, which is how MakeReady and SchedulerRunNext
            // recognise a continuation. Outside a running task it has no signals and the default
            // priority of 1.
            void YieldMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                javascript::CellRef promise = runtime->NewPromise();
                SchedulerObject* scheduler = ReceiverScheduler(*context);
                *out = javascript::Value::FromCell(promise.Get());
                SchedulerTaskEntry entry;
                entry.promise = promise;
                entry.continuation = true;
                if (scheduler->running)
                {
                    // Called from inside a posted task: the continuation keeps its signals.
                    entry.abortSignal = scheduler->runningAbortSignal;
                    // Both the signal and the fixed priority are carried over. A task that follows
                    // a signal gives a continuation that follows it too, so a later priority
                    // change reaches both.
                    entry.prioritySignal = scheduler->runningPrioritySignal;
                    entry.priority = scheduler->runningPriority;
                    // The running task's signal may have been aborted earlier in the same
                    // callback; the yield then rejects at once instead of queueing a continuation.
                    if (entry.abortSignal.Get() != nullptr &&
                        IsAbortedSignal(javascript::Value::FromCell(entry.abortSignal.Get())))
                    {
                        runtime->RejectPromise(PromiseOf(promise), SignalReason(runtime, entry.abortSignal));
                        return;
                    }
                }
                uint64_t id = 0;
                SchedulerEnqueue(runtime, scheduler, static_cast<SchedulerTaskEntry&&>(entry), id);
                MakeReady(runtime, scheduler, id);
            }

            void SchedulerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                ScriptWindow& window = WindowOfReceiver(*context);
                *out = window.scheduler ? javascript::Value::FromCell(window.scheduler.Get()) : javascript::Value::Null();
            }
        }
    }

    // Counts the table and not the heap, whose stale keys would inflate the number. A running task
    // is not included.
    uint64_t SchedulerTaskCount(const javascript::Value& scheduler) noexcept
    {
        scheduler_impl::SchedulerObject* object = scheduler_impl::AsScheduler(scheduler);
        return object != nullptr ? object->tasks.Count() : 0;
    }

    void DefineSchedulerBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace scheduler_impl;
        // Without a prototype for the interface nothing is installed: neither the methods nor the
        // window's scheduler nor the global attribute.
        javascript::Object* prototype = InterfacePrototype(window, SchedulerInterface);
        if (prototype == nullptr)
            return;
        DefineMethod(runtime, prototype, "postTask", &PostTaskMethod, 1);
        DefineMethod(runtime, prototype, "yield", &YieldMethod, 0);
        // The window record holds the reference that SchedulerGetter hands out, so repeated reads
        // of the attribute give the same object.
        window.scheduler = javascript::CellRef(runtime->GetHeap().NewCell<SchedulerObject>(runtime, prototype));
        if (javascript::Object* global = window.GlobalObject())
            runtime->DefineNativeAccessor(global, "scheduler", &SchedulerGetter, &ReplaceWindowProperty,
                                          SchedulerAccessorAttributes, const_cast<char*>("scheduler"));
    }
}
