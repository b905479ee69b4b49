// LockManager and Lock, and the per-engine queues of lock requests behind them.

#include "browser/scripting/storage/WebLocksBindings.h"

#include "browser/Page.h"
#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/storage/FileSystemBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace web_locks_impl
    {
        // Script calls to request or query get a promise straight away, and failed checks are
        // turned into rejections of it. A request that passes its checks becomes a record in the
        // pending array, moves to the held array when the rules allow, and has its callback run
        // later from a queued task. The callback's result feeds a promise whose reactions call
        // Release, which removes the record, grants what may follow and settles the script's
        // promise. The two arrays are shared by the whole engine, and tasks and closures refer
        // back to a record by its id, so one that outlives its record finds nothing to do.
        constexpr uint32_t LockManagerInterfaceId = 273;
        constexpr uint32_t LockInterfaceId = 274;
        constexpr uint32_t WorkerNavigatorInterfaceId = 244;
        constexpr uint8_t GetterAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        constexpr uint8_t DataAttributes = javascript::PropertyAttribute::Default;
        // The address of a tag identifies the object type, not its value: the constructors store
        // it as the extension and ReceiverWithTag is given the same address. Both tags hold zero,
        // so comparing contents would confuse the two types.
        const uint8_t LockManagerTag = 0;
        const uint8_t LockTag = 0;

        class LockManagerObject final : public javascript::Object
        {
        public:
            LockManagerObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : javascript::Object(runtime, prototype)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&LockManagerTag));
            }
            core::StringView ClassName() override { return "LockManager"; }
        };

        // Holds copies of the name and mode for the getters and nothing more. It carries no
        // request id, so keeping or dropping a Lock in script neither extends nor ends the held
        // lock.
        class LockObject final : public javascript::Object
        {
        public:
            LockObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::StringRef name,
                       bool exclusive)
                : javascript::Object(runtime, prototype), name(static_cast<javascript::StringRef&&>(name)),
                  exclusive(exclusive)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&LockTag));
            }
            core::StringView ClassName() override { return "Lock"; }

            javascript::StringRef name;
            bool exclusive;
        };

        javascript::PromiseObject* PromiseOf(const javascript::CellRef& promise)
        {
            return promise.As<javascript::PromiseObject>();
        }

        // The pointer comparison is a shortcut for a shared string; separate strings with equal
        // contents still match through Compare.
        bool SameName(const javascript::StringRef& a, const javascript::StringRef& b)
        {
            return a.Get() == b.Get() || a.Get()->Compare(*b.Get()) == 0;
        }

        // Two requests compete when both the storage key and the name match. The mode is left out
        // here because CanGrant weighs it separately.
        bool SameLock(const WebLocks::Request& record, core::StringView key, const javascript::StringRef& name)
        {
            return record.key.View().Equals(key) && SameName(record.name, name);
        }

        // Reads the reason through an ordinary property get, and yields undefined when the
        // reference holds no object.
        javascript::Value ReasonOf(const javascript::CellRef& signal)
        {
            javascript::Value reason;
            if (javascript::Object* object = signal.As<javascript::Object>())
                object->GetByName(reason, "reason");
            return reason;
        }

        // Builds the key that separates one origin and site pair from another, such as "{origin}
        // {site}" with a single space between. It reports failure by throwing, so callers must run
        // it inside the try block that rejects their promise. Workers skip the live document test
        // because that test concerns windows.
        core::String LockScopeOf(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window,
                                 core::StringView method)
        {
            if (!window.IsWorker() && !engine.IsLiveWindow(window))
                ThrowDOMException(runtime, "InvalidStateError",
                                  core::FormatToString("Failed to execute '{0}' on 'LockManager': The document is not "
                                                       "fully active.",
                                                       method)
                                      .View());
            core::String origin;
            core::String site;
            if (!GlobalStorageKey(window, origin, site))
                ThrowDOMException(runtime, "SecurityError",
                                  core::FormatToString("Failed to execute '{0}' on 'LockManager': Access to the Locks "
                                                       "API is denied in this context.",
                                                       method)
                                      .View());
            return core::FormatToString("{0} {1}", origin.View(), site.View());
        }

        // The thief's code is running when this is called, so the realm is switched to that of the
        // window that lost the lock; the AbortError is then created there. The current realm
        // serves when the record has no window or the window has no realm.
        void RejectStolenLock(javascript::Runtime* runtime, const WebLocks::Request& record)
        {
            javascript::Realm* realm = record.window != nullptr && record.window->realm
                                           ? record.window->realm.As<javascript::Realm>()
                                           : runtime->CurrentRealm();
            javascript::RealmScope scope(runtime, realm);
            runtime->RejectPromise(PromiseOf(record.promise),
                                   NewDOMException(runtime, "AbortError", "The lock was stolen by another request."));
        }

        // Makes a native function whose one captured slot holds the request id. The id travels as
        // a double, which is exact up to 2 to the power 53; ids start at 1 and grow by one, so
        // CapturedId gets back the same integer.
        javascript::Value IdClosure(javascript::Runtime* runtime, javascript::NativeCallback callback, uint64_t id)
        {
            javascript::CellRef made =
                javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), callback, 1);
            *made.As<javascript::ClosureFunction>()->Captured(0) = javascript::Value::Number(static_cast<double>(id));
            return javascript::Value::FromCell(made.Get());
        }

        uint64_t CapturedId(const javascript::CallContext& context)
        {
            auto* closure = static_cast<javascript::ClosureFunction*>(context.callee);
            return static_cast<uint64_t>(closure->Captured(0)->AsNumber());
        }

        // Reaction for a callback result that fulfilled: argument 0 is the fulfilment value, which
        // becomes the value of the promise that request returned.
        void ReleaseFulfilled(javascript::Value* out, javascript::CallContext* context)
        {
            EngineOfRuntime(context->runtime).GetWebLocks().Release(CapturedId(*context), *context->Argument(0), false);
            *out = javascript::Value();
        }

        // Counterpart for a rejected result: the lock ends in the same way, but the script's
        // promise is rejected with argument 0.
        void ReleaseRejected(javascript::Value* out, javascript::CallContext* context)
        {
            EngineOfRuntime(context->runtime).GetWebLocks().Release(CapturedId(*context), *context->Argument(0), true);
            *out = javascript::Value();
        }

        // Runs when the request's signal aborts. AbortRequest searches the pending array alone, so
        // an abort that arrives after the grant changes nothing here; the task queued by Grant
        // tests the signal again for the time in between.
        void AbortAlgorithm(javascript::Value* out, javascript::CallContext* context)
        {
            EngineOfRuntime(context->runtime).GetWebLocks().AbortRequest(CapturedId(*context));
            *out = javascript::Value();
        }

        // Calls the callback with one argument, the request's realm incumbent; the completion tells.
        void CallCallback(javascript::Runtime* runtime, const WebLocks::Request& request, const javascript::Value& argument,
                          javascript::Completion& completion)
        {
            // The this value is undefined, and a throw from the callback comes back in the
            // completion instead of leaving as a C++ exception.
            runtime->CallInRealm(completion, javascript::Value::FromCell(request.callback.Get()),
                                 request.realm.As<javascript::Realm>(), javascript::Value(), &argument, 1);
        }

        // Carries a finished callback over to a promise: a throw rejects it and a return value
        // resolves it, so a returned promise is followed. A stopped script has neither outcome,
        // and the promise stays pending.
        void Settle(javascript::Runtime* runtime, javascript::PromiseObject* promise, javascript::Completion& completion)
        {
            if (completion.stopped)
                return;
            if (completion.threw)
                runtime->RejectPromise(promise, completion.value);
            else
                runtime->ResolvePromise(promise, completion.value);
        }

        // ---- the natives

        struct LockOptions
        {
            bool ifAvailable = false;
            bool exclusive = true;
            bool steal = false;
            // Stays undefined when the member is absent, which is how RequestSteps tells that no
            // signal was given.
            javascript::Value signal;
        };

        // Turns the options argument into a struct, with undefined and null both giving the
        // defaults. Members are read in alphabetical order, as Web IDL dictionaries require;
        // getters in script can observe that order, so keep it when adding a member.
        LockOptions ReadLockOptions(javascript::Runtime* runtime, const javascript::Value& value)
        {
            LockOptions options;
            if (value.IsNullish())
                return options;
            if (!value.IsObject())
                runtime->ThrowTypeError(
                    "Failed to execute 'request' on 'LockManager': The provided value is not of type 'LockOptions'.");
            auto* object = static_cast<javascript::Object*>(value.AsCell());
            javascript::Value member;
            object->GetByName(member, "ifAvailable");
            options.ifAvailable = javascript::ToBoolean(member);
            object->GetByName(member, "mode");
            if (!member.IsUndefined())
            {
                // Anything but undefined is converted to a string first, so a mode of null becomes
                // "null" and is refused as an unknown mode.
                const core::String mode = javascript::ToString(runtime, member)->ToUtf8();
                if (mode.EqualsCString("shared"))
                    options.exclusive = false;
                else if (!mode.EqualsCString("exclusive"))
                    runtime->ThrowTypeError(core::FormatToString("Failed to execute 'request' on 'LockManager': The "
                                                                 "provided value '{0}' is not a valid enum value of "
                                                                 "type LockMode.",
                                                                 mode.View())
                                                .View());
            }
            object->GetByName(member, "signal");
            if (!member.IsUndefined())
            {
                // A signal of null is not undefined and therefore reaches this test, rather than
                // counting as absent.
                if (!IsAbortSignal(member))
                    runtime->ThrowTypeError("Failed to execute 'request' on 'LockManager': Failed to read the 'signal' "
                                            "property from 'LockOptions': Failed to convert value to 'AbortSignal'.");
                options.signal = member;
            }
            object->GetByName(member, "steal");
            options.steal = javascript::ToBoolean(member);
            return options;
        }

        // Validates the call and hands a complete record to RequestLock. Failures are thrown for
        // LockManagerRequest to turn into rejections. Argument conversions come first because they
        // can run script, and the state of the window is examined after that script has finished.
        void RequestSteps(javascript::CallContext& context, const javascript::CellRef& promise)
        {
            javascript::Runtime* runtime = context.runtime;
            ReceiverWithTag<LockManagerObject>(context, &LockManagerTag);
            CheckArgumentCount(context, 2, "request", "LockManager");
            javascript::StringRef name = javascript::ToString(runtime, context.arguments[0]);
            // The argument count decides the form, not the argument types. With request("a", f)
            // the callback is arguments[1] and an error names parameter 2; with request("a",
            // options, f) it is arguments[2] and an error names parameter 3, even if options is
            // undefined.
            const bool threeOrMore = context.count >= 3;
            const javascript::Value options = threeOrMore ? context.arguments[1] : javascript::Value();
            const javascript::Value callback = threeOrMore ? context.arguments[2] : context.arguments[1];
            // The options are read before the callback is checked, so when both are bad the error
            // about the options is the one reported.
            const LockOptions read = ReadLockOptions(runtime, options);
            if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
                runtime->ThrowTypeError(core::FormatToString("Failed to execute 'request' on 'LockManager': parameter "
                                                             "{0} is not of type 'LockGrantedCallback'.",
                                                             threeOrMore ? 3 : 2)
                                            .View());
            ScriptWindow& window = CurrentWindowOrThrow(context);
            ScriptEngine& engine = EngineOfRuntime(runtime);
            core::String key = LockScopeOf(engine, runtime, window, "request");
            // An empty name is allowed, and the length test keeps the first character from being
            // read when there is none.
            if (name->Length() != 0 && name->Data()[0] == u'-')
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'request' on 'LockManager': Names cannot start with '-'.");
            if (read.steal && read.ifAvailable)
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'request' on 'LockManager': The 'steal' and 'ifAvailable' options "
                                  "cannot be used together.");
            if (read.steal && !read.exclusive)
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'request' on 'LockManager': The 'steal' option may only be used "
                                  "with 'exclusive' locks.");
            // Refusing these combinations here means that inside RequestLock a record with a
            // signal always takes the ordinary queued path.
            if (!read.signal.IsUndefined() && (read.steal || read.ifAvailable))
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'request' on 'LockManager': The 'signal' option may not be used "
                                  "with the 'steal' or 'ifAvailable' options.");
            // A signal that has already aborted rejects the promise with its reason before any
            // record exists, so no id is used and the queue is untouched.
            if (!read.signal.IsUndefined() && IsAbortedSignal(read.signal))
            {
                const javascript::CellRef signal(static_cast<javascript::Object*>(read.signal.AsCell()));
                runtime->RejectPromise(PromiseOf(promise), ReasonOf(signal));
                return;
            }
            WebLocks& locks = engine.GetWebLocks();
            WebLocks::Request request;
            // A plain pointer, also used to find the records of a window; ForgetWindow takes those
            // records out when the window's document goes.
            request.window = &window;
            request.clientId = locks.ClientIdOf(window);
            request.key = static_cast<core::String&&>(key);
            request.name = static_cast<javascript::StringRef&&>(name);
            request.exclusive = read.exclusive;
            request.callback = javascript::CellRef(static_cast<javascript::Object*>(callback.AsCell()));
            // The callback is later called with the incumbent realm as it is now, since the task
            // that runs it has no script caller to take one from. Without a script runner, or
            // without an incumbent, the current realm is used.
            javascript::Realm* incumbent = nullptr;
            if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
                incumbent = runner->GetIncumbentRealm();
            request.realm = javascript::CellRef(incumbent != nullptr ? incumbent : runtime->CurrentRealm());
            request.promise = promise;
            if (!read.signal.IsUndefined())
                request.signal = javascript::CellRef(static_cast<javascript::Object*>(read.signal.AsCell()));
            locks.RequestLock(static_cast<WebLocks::Request&&>(request), read.ifAvailable, read.steal);
        }

        // The promise is created and stored in out before any check runs, so a thrown script
        // value, even for a wrong receiver, can reach script as a rejection. Other C++ exceptions
        // are not caught here and pass through.
        void LockManagerRequest(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            const javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                RequestSteps(*context, promise);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(PromiseOf(promise), thrown.GetValue());
            }
        }

        javascript::Value MakeLockInfo(javascript::Runtime* runtime, const WebLocks::Request& request)
        {
            javascript::Object* info =
                javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
            // Keeps a reference to the new object while the string values below are allocated.
            const javascript::CellRef held(info);
            info->DefineDataProperty("clientId", StringValue(runtime, request.clientId.View()), DataAttributes);
            info->DefineDataProperty("mode", StringValue(runtime, request.exclusive ? "exclusive" : "shared"),
                                     DataAttributes);
            info->DefineDataProperty("name", javascript::Value::FromStringRef(request.name), DataAttributes);
            return javascript::Value::FromCell(info);
        }

        javascript::Value LockInfoArray(javascript::Runtime* runtime, const core::Array<const WebLocks::Request*>& records)
        {
            const javascript::CellRef array = runtime->NewArray();
            auto* object = array.As<javascript::Object>();
            for (uint64_t i = 0; i < records.Count(); ++i)
                object->DefineIndex(static_cast<uint32_t>(i), MakeLockInfo(runtime, *records[i]));
            return javascript::Value::FromCell(object);
        }

        // The checks and the key are settled during the call, but the snapshot is taken when the
        // task runs. The result therefore shows the locks as they stand then, including changes
        // made after query returned.
        void LockManagerQuery(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            const javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                ReceiverWithTag<LockManagerObject>(*context, &LockManagerTag);
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                ScriptEngine& engine = EngineOfRuntime(runtime);
                core::String key = LockScopeOf(engine, runtime, window, "query");
                ScriptEngine* target = &engine;
                engine.QueueTask(&window, [runtime, target, promise, key = static_cast<core::String&&>(key)]() {
                    // These arrays receive pointers into the engine's own records, so they are
                    // turned into script objects within this same task and must not be kept beyond
                    // it.
                    core::Array<const WebLocks::Request*> held;
                    core::Array<const WebLocks::Request*> pending;
                    target->GetWebLocks().Snapshot(key.View(), held, pending);
                    javascript::Object* result = javascript::Object::New(
                        runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                    // Holds the result object while the two arrays and their entries are
                    // allocated.
                    const javascript::CellRef kept(result);
                    result->DefineDataProperty("held", LockInfoArray(runtime, held), DataAttributes);
                    result->DefineDataProperty("pending", LockInfoArray(runtime, pending), DataAttributes);
                    runtime->ResolvePromise(PromiseOf(promise), javascript::Value::FromCell(result));
                });
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(PromiseOf(promise), thrown.GetValue());
            }
        }

        // Shared receiver check for both getters, so that they read the fields of a real Lock and
        // not of some other object they were called on.
        LockObject* ThisLock(const javascript::CallContext& context)
        {
            return ReceiverWithTag<LockObject>(context, &LockTag);
        }

        void LockNameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::FromStringRef(ThisLock(*context)->name);
        }

        void LockModeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ThisLock(*context)->exclusive ? "exclusive" : "shared");
        }
    }

    WebLocks::~WebLocks() = default;

    // Gives a window one random id and returns the same text on later calls, so its entries in a
    // query result can be matched with each other. ForgetWindow drops the entry, after which the
    // same window would get a new id.
    core::String WebLocks::ClientIdOf(ScriptWindow& window)
    {
        for (const ClientId& entry : m_clientIds)
            if (entry.window == &window)
                return entry.text;
        core::String made = MakeRandomUUID();
        m_clientIds.PushBack({&window, made});
        return made;
    }

    // Applies two rules: nobody overtakes an earlier waiter for the same lock, and an exclusive
    // lock shares with nobody. Pass queued as true for a record already in the pending array, and
    // false for one that is not, in which case any waiter for the same lock refuses it.
    bool WebLocks::CanGrant(const Request& request, bool queued) const
    {
        using namespace web_locks_impl;
        for (const Request& waiting : m_pending)
            if (SameLock(waiting, request.key.View(), request.name))
            {
                // The first match is the head of this lock's queue. Finding the request itself
                // there means that nothing is ahead of it, so the search can stop.
                if (!queued || waiting.id != request.id)
                    return false;
                break;
            }
        // Shared beside shared passes. A shared holder with an exclusive request, or an exclusive
        // holder with either mode, is refused.
        for (const Request& holder : m_held)
            if (SameLock(holder, request.key.View(), request.name) && (holder.exclusive || request.exclusive))
                return false;
        return true;
    }

    void WebLocks::RequestLock(Request request, bool ifAvailable, bool steal)
    {
        using namespace web_locks_impl;
        javascript::Runtime* runtime = m_engine.GetRuntime();
        // Ids are not reused, so a closure or task left over from an ended request cannot hit a
        // newer one.
        request.id = m_nextId++;
        if (steal)
        {
            // Walks backwards because RemoveAt shifts the later entries down. Several shared
            // holders may exist under one name, and each of them is ended.
            for (uint64_t i = m_held.Count(); i-- > 0;)
                if (SameLock(m_held[i], request.key.View(), request.name))
                {
                    // The record is moved out before removal so that its window and promise remain
                    // available for the rejection.
                    Request stolen = static_cast<Request&&>(m_held[i]);
                    m_held.RemoveAt(i);
                    RejectStolenLock(runtime, stolen);
                }
            // Placed at the front, ahead of older waiters, so ProcessQueue picks it first; with
            // the holders gone it is granted at once. The older waiters keep their order behind
            // it.
            m_pending.Insert(0, request);
        }
        else if (ifAvailable && !CanGrant(request, false))
        {
            ScriptWindow* window = request.window;
            // The request enters neither array, so ForgetWindow cannot cancel it, and the task has
            // to test the window's forgotten flag itself. The callback gets null in place of a
            // Lock, and its result settles the script's promise directly since there is nothing to
            // release.
            m_engine.QueueTask(window, [runtime, request]() {
                if (request.window->forgotten)
                    return;
                javascript::Completion completion;
                CallCallback(runtime, request, javascript::Value::Null(), completion);
                Settle(runtime, PromiseOf(request.promise), completion);
            });
            return;
        }
        else
        {
            m_pending.PushBack(request);
        }
        // Registered before the queue is processed, while the record is still pending. The closure
        // carries just the id, so it may stay on the signal after the request has ended.
        if (request.signal)
        {
            const javascript::Value algorithm = IdClosure(runtime, &AbortAlgorithm, request.id);
            AbortSignalAddAlgorithm(javascript::Value::FromCell(request.signal.Get()),
                                    static_cast<javascript::Object*>(algorithm.AsCell()));
        }
        ProcessQueue(request.key, request.name);
    }

    // Grants from the head of one lock's queue until the head cannot be granted. With waiters
    // shared A, shared B, exclusive C, shared D and no holder, A and B are granted and C stops the
    // loop; D waits behind C although it could share with A and B, which keeps C from being
    // starved. Call this after a change that may free the head.
    void WebLocks::ProcessQueue(const core::String& key, const javascript::StringRef& name)
    {
        using namespace web_locks_impl;
        // Copies: the arguments may live in a record that moves.
        const core::String lockKey = key;
        const javascript::StringRef lockName = name;
        for (;;)
        {
            uint64_t at = m_pending.Count();
            for (uint64_t i = 0; i < m_pending.Count(); ++i)
                if (SameLock(m_pending[i], lockKey.View(), lockName))
                {
                    at = i;
                    break;
                }
            // An index equal to the count means that no waiter for this lock was found.
            if (at == m_pending.Count() || !CanGrant(m_pending[at], true))
                return;
            Request granted = static_cast<Request&&>(m_pending[at]);
            m_pending.RemoveAt(at);
            // The record must be among the holders before the next pass, or CanGrant would let a
            // second exclusive request through. The callback has not run yet at this point: the
            // lock is taken now and announced by the task.
            m_held.PushBack(granted);
            Grant(granted);
        }
    }

    // Queues the task that runs the callback. The lambda copies the record because the array entry
    // may move or vanish before the task starts; the held array remains the authority on whether
    // the grant still stands.
    void WebLocks::Grant(const Request& request)
    {
        using namespace web_locks_impl;
        javascript::Runtime* runtime = m_engine.GetRuntime();
        ScriptEngine* engine = &m_engine;
        m_engine.QueueTask(request.window, [runtime, engine, request]() {
            WebLocks& locks = engine->GetWebLocks();
            // Stolen, or its global forgotten, before the task came up.
            if (!locks.IsHeld(request.id))
                return;
            // Covers a signal that aborted between the grant and this task, when the record was no
            // longer pending. Releasing with reject set frees the lock for the next waiter and
            // rejects the promise with the signal's reason, without calling the callback.
            if (request.signal && IsAbortedSignal(javascript::Value::FromCell(request.signal.Get())))
            {
                locks.Release(request.id, ReasonOf(request.signal), true);
                return;
            }
            ScriptWindow* window = request.window;
            // The task starts outside the window's script, so its realm is entered before the Lock
            // and the inner promise are created.
            javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
            auto* lock = runtime->GetHeap().NewCell<LockObject>(runtime, InterfacePrototype(*window, LockInterfaceId),
                                                                request.name, request.exclusive);
            const javascript::CellRef heldLock(lock);
            // This inner promise is separate from the one script holds. It adopts the callback's
            // result: a returned promise keeps the lock held until it settles, while a plain value
            // or a throw settles it at once and the release follows in a promise job.
            const javascript::CellRef waiting = runtime->NewPromise();
            javascript::Completion completion;
            CallCallback(runtime, request, javascript::Value::FromCell(lock), completion);
            if (completion.stopped)
                return;
            Settle(runtime, PromiseOf(waiting), completion);
            // If the lock is stolen or its window forgotten while the callback's promise is
            // pending, these reactions still fire later, but Release no longer finds the id.
            javascript::PerformPromiseThen(runtime, PromiseOf(waiting), IdClosure(runtime, &ReleaseFulfilled, request.id),
                                           IdClosure(runtime, &ReleaseRejected, request.id), nullptr);
        });
    }

    bool WebLocks::IsHeld(uint64_t id) const noexcept
    {
        for (const Request& record : m_held)
            if (record.id == id)
                return true;
        return false;
    }

    // The record leaves the held array before ProcessQueue runs, otherwise it would still block
    // its own successors. Moving it into a local keeps the key, name and promise usable while the
    // arrays change. The search ends with this record, since the index means nothing once the
    // queue has been processed.
    void WebLocks::Release(uint64_t id, const javascript::Value& value, bool reject)
    {
        for (uint64_t i = 0; i < m_held.Count(); ++i)
            if (m_held[i].id == id)
            {
                Request ended = static_cast<Request&&>(m_held[i]);
                m_held.RemoveAt(i);
                ProcessQueue(ended.key, ended.name);
                javascript::Runtime* runtime = m_engine.GetRuntime();
                if (reject)
                    runtime->RejectPromise(web_locks_impl::PromiseOf(ended.promise), value);
                else
                    runtime->ResolvePromise(web_locks_impl::PromiseOf(ended.promise), value);
                return;
            }
    }

    // Serves requests still waiting; one that is held or has ended is not found. Their signal is
    // set, because the abort closure is attached just to requests that have one.
    void WebLocks::AbortRequest(uint64_t id)
    {
        for (uint64_t i = 0; i < m_pending.Count(); ++i)
            if (m_pending[i].id == id)
            {
                Request ended = static_cast<Request&&>(m_pending[i]);
                m_pending.RemoveAt(i);
                m_engine.GetRuntime()->RejectPromise(web_locks_impl::PromiseOf(ended.promise),
                                                     web_locks_impl::ReasonOf(ended.signal));
                // Removing a waiter can unblock those behind it. With a shared holder, a waiting
                // exclusive and then a waiting shared request, aborting the exclusive one lets the
                // last be granted immediately.
                ProcessQueue(ended.key, ended.name);
                return;
            }
    }

    // Drops what a window owns without settling its promises. Tasks already queued by Grant for
    // these records see that the id is no longer held and return before touching the window.
    void WebLocks::ForgetWindow(ScriptWindow& window)
    {
        // Waiters go first, so that the queue processing at the end cannot grant a lock to the
        // window being forgotten.
        for (uint64_t i = m_pending.Count(); i-- > 0;)
            if (m_pending[i].window == &window)
                m_pending.RemoveAt(i);
        // The window's held records are all taken out before any queue is processed. Doing both in
        // one loop would let ProcessQueue append to the held array during the walk, and could test
        // waiters against holders about to go.
        core::Array<Request> setAside;
        for (uint64_t i = m_held.Count(); i-- > 0;)
            if (m_held[i].window == &window)
            {
                setAside.PushBack(static_cast<Request&&>(m_held[i]));
                m_held.RemoveAt(i);
            }
        for (uint64_t i = 0; i < m_clientIds.Count(); ++i)
            if (m_clientIds[i].window == &window)
            {
                m_clientIds.RemoveAt(i);
                // ClientIdOf adds at most one entry per window, so the first match is the last.
                break;
            }
        for (const Request& record : setAside)
            ProcessQueue(record.key, record.name);
    }

    // Selects by key alone, across lock names, keeping the order of each array: grant order for
    // holders and queue order for waiters. The pointers are valid until either array next changes,
    // so the caller must finish with them before requesting or releasing anything.
    void WebLocks::Snapshot(core::StringView key, core::Array<const Request*>& held,
                            core::Array<const Request*>& pending) const
    {
        for (const Request& record : m_held)
            if (record.key.View().Equals(key))
                held.PushBack(&record);
        for (const Request& record : m_pending)
            if (record.key.View().Equals(key))
                pending.PushBack(&record);
    }

    javascript::Value NewLockManagerObject(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace web_locks_impl;
        return javascript::Value::FromCell(runtime->GetHeap().NewCell<LockManagerObject>(
            runtime, InterfacePrototype(window, LockManagerInterfaceId)));
    }

    // Adds the members to prototypes that must already exist; if either is absent, nothing is
    // installed.
    void InstallWebLocksInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace web_locks_impl;
        javascript::Object* manager = InterfacePrototype(window, LockManagerInterfaceId);
        javascript::Object* lock = InterfacePrototype(window, LockInterfaceId);
        if (manager == nullptr || lock == nullptr)
            return;
        // The 2 is the count of required arguments, matching the check in RequestSteps; the
        // optional options argument is not counted.
        DefineMethod(runtime, manager, "request", &LockManagerRequest, 2);
        DefineMethod(runtime, manager, "query", &LockManagerQuery, 0);
        runtime->DefineNativeAccessor(lock, "name", &LockNameGetter, nullptr, GetterAttributes, nullptr);
        runtime->DefineNativeAccessor(lock, "mode", &LockModeGetter, nullptr, GetterAttributes, nullptr);
        // In a worker without a secure context the names are removed again, both from the
        // navigator prototype and from the global, so that feature tests in script find nothing.
        // The delete results are ignored because an absent property is just as good.
        if (window.IsWorker() && !IsSecureGlobal(window))
        {
            if (javascript::Object* navigator = InterfacePrototype(window, WorkerNavigatorInterfaceId))
                (void)navigator->Delete(runtime->Intern("locks").Get());
            javascript::Object* global = window.GlobalObject();
            for (const char* name : {"LockManager", "Lock"})
                (void)global->Delete(runtime->Intern(core::StringView(name)).Get());
        }
    }
}
