/*
 * Settles promises, turns their reactions into queued jobs, and runs those jobs when the runtime
 * hands them back. A then or an await on a pending promise leaves a reaction pair in the cell;
 * settling moves the pairs out and queues a job for each, while a settled promise queues the job
 * at once. Resolving with an object whose then is callable takes an extra job that calls it. The
 * result and the first reaction share storage, so m_state tells which is alive and must change
 * together with it. Several shortcuts build a job or a pair in place and must yield the same
 * record as the general route through EnqueuePairJob.
 */
#include "javascript/builtins/PromiseObject.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/regexp/RegExpBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Jobs.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

#include <atomic>
#include <initializer_list>
#include <new>

namespace javascript
{
    namespace
    {
        // The interpreter's way back into a suspended body. It is null until SetAwaitResumeEntry
        // runs, and await jobs throw a TypeError while it is null.
        AwaitResumeEntry promiseAwaitResumeEntry = nullptr;

        // The realm a handler's call is to see as incumbent, read when the reaction is added
        // because the job runs later, on another stack. Null without a script runner, and the job
        // then carries none.
        Realm* PromiseIncumbentRealm(Runtime* runtime)
        {
            ScriptRunner* runner = runtime->GetScriptRunner();
            return runner != nullptr ? runner->GetIncumbentRealm() : nullptr;
        }

        bool PromiseIsCallable(const Value& value)
        {
            // Script and native functions (nearly every handler) are callable by their cell's
            // class; only other objects are asked.
            if (!value.IsObject())
                return false;
            auto* object = static_cast<Object*>(value.AsCell());
            return object->GetFunctionClass() != FunctionClass::Other || object->IsCallable();
        }

        // What the checkpoint needs of the promise family.
        class PromiseJobRunner final : public PromiseJobs
        {
        public:
            void RunJob(Runtime* runtime, Job& job) override
            {
                // A job of another kind is passed over without effect.
                if (job.kind == Job::PromiseReaction)
                    runtime->RunPromiseReactionJob(job);
                else if (job.kind == Job::PromiseResolveThenable)
                    runtime->RunPromiseResolveThenableJob(job);
            }
            bool IsHandled(Object* promise) override { return static_cast<PromiseObject*>(promise)->IsHandled(); }
            Value Result(Object* promise) override { return static_cast<PromiseObject*>(promise)->Result(); }
        };

        // One instance serves every runtime that InstallPromiseJobs is called for: it has no
        // fields, and the runtime comes in with each call that needs it.
        PromiseJobRunner promiseJobRunnerInstance;

        // The resolve function's promise, taken out so that neither function
        // of the pair acts again; null when already resolved.
        CellRef TakeResolvingPromise(ClosureFunction* resolveFunction)
        {
            // Slot 0 of the resolve function is the pair's shared state: a promise while the pair
            // is live, undefined once either function has acted.
            Value* slot = resolveFunction->Captured(0);
            if (!IsPromiseValue(*slot))
                return CellRef();
            // The reference is taken before the slot is emptied, since the slot may hold the last
            // one and the caller still has to settle the promise.
            CellRef promise(slot->AsCell());
            *slot = Value();
            return promise;
        }

        void PromiseResolveFunction(Value* out, CallContext* context)
        {
            *out = Value();
            // The slot is emptied before resolving starts, so script run by the lookup of then
            // that calls resolve or reject again finds nothing to settle.
            CellRef promise = TakeResolvingPromise(static_cast<ClosureFunction*>(context->callee));
            if (promise)
                context->runtime->ResolvePromise(promise.As<PromiseObject>(), *context->Argument(0));
        }

        void PromiseRejectFunction(Value* out, CallContext* context)
        {
            *out = Value();
            // The reject function captures its resolve function, not the promise. Going through it
            // makes both share one slot: after resolve(1), reject(2) finds the slot empty and does
            // nothing.
            const Value resolve = *static_cast<ClosureFunction*>(context->callee)->Captured(0);
            if (!resolve.IsObject())
                return;
            CellRef promise = TakeResolvingPromise(static_cast<ClosureFunction*>(resolve.AsCell()));
            if (promise)
                context->runtime->RejectPromise(promise.As<PromiseObject>(), *context->Argument(0));
        }

        void GetCapabilitiesExecutor(Value* out, CallContext* context)
        {
            // Runs when a constructor calls the executor NewPromiseCapability gave it. The two
            // captured slots carry the resolve and reject arguments back to that method, which
            // checks that they are callable.
            auto* executor = static_cast<ClosureFunction*>(context->callee);
            // Only stored values block another call: after a call with two undefined arguments a
            // second one is accepted, but after one that stored either value it throws and leaves
            // the slots as they were.
            if (!executor->Captured(0)->IsUndefined() || !executor->Captured(1)->IsUndefined())
                context->runtime->ThrowTypeError(
                    core::StringView("Promise executor has already been invoked with non-undefined arguments"));
            *executor->Captured(0) = *context->Argument(0);
            *executor->Captured(1) = *context->Argument(1);
            *out = Value();
        }

        // Queues the reaction of one outcome of a pair, moved out of it.
        void EnqueuePairJob(Runtime* runtime, PromiseReactionPair& pair, uint8_t kind, const Value& argument)
        {
            // Built in its record: nothing here queues a job or runs script.
            // An await's resumption is a job of the awaiting function's realm, whichever realm settles
            // the promise: that realm is the entry realm while the body goes on.
            Cell* const realm = pair.step == Job::AwaitStep && pair.incumbentRealm ? pair.incumbentRealm.Get()
                                                                                   : runtime->CurrentRealm();
            // The append comes before any move out of the pair, so if it throws the pair is still
            // whole. FulfillPromise relies on that when it passes the pair inside the cell.
            Job& job = runtime->Jobs().Append(realm);
            job.kind = Job::PromiseReaction;
            job.capability[0] = static_cast<Value&&>(pair.capability.promise);
            job.capability[1] = static_cast<Value&&>(pair.capability.resolve);
            job.capability[2] = static_cast<Value&&>(pair.capability.reject);
            // Just the handler of this outcome moves; the other stays behind and goes with the
            // pair. A pair is therefore good for one job. An undefined handler makes the job pass
            // the argument through.
            job.handler = static_cast<Value&&>(kind == PromiseReaction::Fulfil ? pair.onFulfilled : pair.onRejected);
            job.reactionType = kind;
            job.incumbentRealm = static_cast<CellRef&&>(pair.incumbentRealm);
            job.reactionWord = pair.step;
            // Copied, not moved: the pairs of one promise share the same argument.
            job.argument = argument;
        }

        // An await's resumption job of one outcome, built in its record as EnqueuePairJob builds
        // it from an await's pair: awaitingRealm is the pair's realm (null for the pair of an
        // awaited primitive, which has none).
        void QueueAwaitJob(Runtime* runtime, Object* suspended, uint8_t kind, const Value& argument, Realm* awaitingRealm)
        {
            Job& job = runtime->Jobs().Append(awaitingRealm != nullptr ? awaitingRealm : runtime->CurrentRealm());
            job.kind = Job::PromiseReaction;
            // The suspended function takes the handler's place. The capability stays undefined, as
            // an await has no result promise to settle.
            job.handler = Value::FromCell(suspended);
            job.reactionType = kind;
            job.incumbentRealm = CellRef(awaitingRealm);
            job.reactionWord = Job::AwaitStep;
            job.argument = argument;
        }

        // Settles a promise's waiting pairs with one outcome, in order.
        void TriggerReactionPairs(Runtime* runtime, PromiseReactionPair& first, core::Array<PromiseReactionPair>& rest,
                                  uint8_t kind, const Value& argument)
        {
            // The first pair was added before those in rest, so queueing it first keeps the order
            // in which the reactions were added.
            EnqueuePairJob(runtime, first, kind, argument);
            for (PromiseReactionPair& pair : rest)
                EnqueuePairJob(runtime, pair, kind, argument);
        }

        void CallOrThrow(Runtime* runtime, const Value& function, const Value& argument)
        {
            // Checked here so that a value which is not callable throws before the call is made.
            RequireCallable(runtime, function);
            const Value thisValue;
            Call(runtime, function, thisValue, &argument, 1);
        }
    }

    // Must be called before the first await job runs. The entry is shared by all runtimes of the
    // process, and a later call replaces it.
    void SetAwaitResumeEntry(AwaitResumeEntry entry) noexcept { promiseAwaitResumeEntry = entry; }

    // ---- The intrinsic constructor, found without running script.

    namespace
    {
        // Where the keys these checks read sat last time, in any runtime: tried first, trusted
        // only when the entry there still has the key.
        std::atomic<uint32_t> promiseConstructorPosition{0};
        std::atomic<uint32_t> promiseSpeciesPosition{0};

        // The object's own entry of key (an ordinary table's), or null.
        const PropertyEntry* FindOwnEntry(Object* object, PrimitiveString* key, std::atomic<uint32_t>& hint)
        {
            // An object with exotic keys may answer for a key outside its ordinary table, so the
            // table proves nothing about it and the caller takes the slow route.
            if (object->HasExoticKeys())
                return nullptr;
            // Relaxed order is enough because the number is just a guess, checked against the
            // table before use. With a hint of 5 and a table of 3 entries the range test fails and
            // the search below runs.
            const uint32_t at = hint.load(std::memory_order_relaxed);
            if (at < object->PropertyCount() && object->PropertyAt(at).Key() == key)
                return &object->PropertyAt(at);
            const int64_t position = object->FindProperty(key);
            if (position < 0)
                return nullptr;
            // The new position replaces the guess for the next check, in whichever runtime or
            // thread that is. A race costs a search, not a wrong entry.
            hint.store(static_cast<uint32_t>(position), std::memory_order_relaxed);
            return &object->PropertyAt(static_cast<uint32_t>(position));
        }
    }

    // True when reading the promise's constructor property would give the current realm's Promise
    // without running script. PromiseResolve uses this to skip the read. False means not proven,
    // and the caller must then do the observable lookup.
    bool HasIntrinsicConstructor(Runtime* runtime, PromiseObject* promise)
    {
        const Realm* realm = runtime->CurrentRealm();
        Object* prototype = promise->Prototype();
        // An own property could shadow constructor, and a changed prototype could supply another
        // one, so the check insists on no own properties and on the realm's own prototype. A
        // promise from another realm fails here.
        if (realm == nullptr || promise->PropertyCount() != 0 || promise->HasExoticKeys() || prototype == nullptr ||
            prototype != realm->Intrinsic(IntrinsicSlot::PromisePrototype))
            return false;
        const PropertyEntry* constructor =
            FindOwnEntry(prototype, runtime->WellKnownName(WellKnown::Constructor), promiseConstructorPosition);
        // The accessor bit is tested before the value is used: an accessor's entry holds a getter,
        // and reading through it would run script.
        return constructor != nullptr && (constructor->attributes & PropertyAttribute::Accessor) == 0 &&
               constructor->value.IsObject() && constructor->value.AsCell() == realm->Intrinsic(IntrinsicSlot::Promise);
    }

    // Extends the check above to the species lookup: Promise must still have an accessor whose
    // getter is the native one that returns its receiver, which makes the species Promise itself.
    bool HasIntrinsicSpecies(Runtime* runtime, PromiseObject* promise)
    {
        if (!HasIntrinsicConstructor(runtime, promise))
            return false;
        const PropertyEntry* species = FindOwnEntry(runtime->CurrentRealm()->Intrinsic(IntrinsicSlot::Promise),
                                                    runtime->WellKnownName(WellKnown::SymbolSpecies),
                                                    promiseSpeciesPosition);
        if (species == nullptr || (species->attributes & PropertyAttribute::Accessor) == 0 || !species->value.IsObject())
            return false;
        // A native function's class is its cell's, so no virtual call tells it.
        auto* getter = static_cast<Object*>(species->value.AsCell());
        // The class test has to come first, as the cast to NativeFunction is valid just for a
        // native function's cell.
        return getter->GetFunctionClass() == FunctionClass::Native &&
               static_cast<NativeFunction*>(getter)->Callback() == ReturnThis;
    }

    // ---- Reactions.

    void PromiseReactionPair::Trace(Visitor& visitor) const
    {
        // Values that are not objects are skipped. The resolve and reject members need not be
        // functions: a combinator's element pair keeps its state object in resolve and its index
        // in reject.
        for (const Value* value : {&capability.promise, &capability.resolve, &capability.reject, &onFulfilled, &onRejected})
            if (value->IsObject())
                visitor.VisitCell(value->AsCell());
        if (incumbentRealm)
            visitor.VisitCell(incumbentRealm.Get());
    }

    // ---- The cell.

    namespace
    {
        // What Result returns while the promise is pending, when the storage of m_result holds a
        // reaction pair and must not be read as a value.
        const Value promisePendingResult;
    }

    // The first reaction's members start as their own defaults (undefined, null): value-initialising
    // the pair would first clear its 96 bytes, padding too, with a string store on every promise.
    PromiseObject::PromiseObject(Runtime* runtime, Object* prototype) : Object(runtime, prototype)
    {
        ::new (static_cast<void*>(&m_firstReaction)) PromiseReactionPair;
        // The cell starts pending with an empty, constructed pair. The pair is constructed even
        // while m_hasFirstReaction is 0, so the code that settles or destroys the cell can rely on
        // a live object there.
        SetKind(ObjectKind::Promise);
    }

    PromiseObject::~PromiseObject()
    {
        // The state picks the member that is alive in the shared storage; running the other's
        // destructor would treat foreign words as references.
        if (m_state == Pending)
        {
            DropReactions();
            m_firstReaction.~PromiseReactionPair();
        }
        else
        {
            m_result.~Value();
        }
    }

    const Value& PromiseObject::Result() const noexcept
    {
        // A reference into the cell for a settled promise, so it lasts no longer than the cell and
        // follows a later change of the result.
        return m_state == Pending ? promisePendingResult : m_result;
    }

    void PromiseObject::AppendReaction(PromiseReactionPair&& pair)
    {
        // The first reaction lives in the cell and further ones in an array allocated on demand,
        // so a promise with one reaction allocates nothing more. The array is thus in use only
        // when the first place is taken, and order is first pair, then array.
        if (m_hasFirstReaction == 0)
        {
            m_firstReaction = static_cast<PromiseReactionPair&&>(pair);
            m_hasFirstReaction = 1;
            return;
        }
        if (m_moreReactions == nullptr)
        {
            // A failed allocation is raised as the runtime's own exception, with the reactions
            // already stored left as they were.
            m_moreReactions = new (std::nothrow) core::Array<PromiseReactionPair>();
            if (m_moreReactions == nullptr)
                throw core::OutOfMemory();
        }
        m_moreReactions->PushBack(static_cast<PromiseReactionPair&&>(pair));
    }

    void PromiseObject::DropReactions() noexcept
    {
        // Assigning an empty pair releases what the old one held but keeps the object constructed,
        // so the destructor and a later settlement can still destroy it.
        m_firstReaction = PromiseReactionPair();
        m_hasFirstReaction = 0;
        core::Array<PromiseReactionPair>* more = m_moreReactions;
        // The field is null before the array is deleted, so anything reached while the pairs are
        // released finds no pointer to a dying array.
        m_moreReactions = nullptr;
        delete more;
    }

    bool PromiseObject::Settle(uint8_t state, const Value& value, PromiseReactionPair& first,
                               core::Array<PromiseReactionPair>& rest) noexcept
    {
        // For a settled promise the value simply replaces the result, whose storage is already
        // live, and false tells the caller that there is nothing to queue.
        if (m_state != Pending)
        {
            m_result = value;
            m_state = state;
            return false;
        }
        const bool waiting = m_hasFirstReaction != 0;
        if (waiting)
            first = static_cast<PromiseReactionPair&&>(m_firstReaction);
        if (m_moreReactions != nullptr)
        {
            // The contents move to the caller and the emptied array object is deleted here, so the
            // caller queues jobs from pairs the promise no longer refers to.
            rest = static_cast<core::Array<PromiseReactionPair>&&>(*m_moreReactions);
            delete m_moreReactions;
            m_moreReactions = nullptr;
        }
        m_hasFirstReaction = 0;
        // The order matters: the pair has been moved from and is destroyed, then the result is
        // built in its storage, then the state changes. Assigning to m_result instead would first
        // release words that were not yet a Value.
        m_firstReaction.~PromiseReactionPair();
        new (&m_result) Value(value);
        m_state = state;
        return waiting;
    }

    bool PromiseObject::SettleUnwatched(uint8_t state, const Value& value) noexcept
    {
        // False means reactions are waiting and nothing was changed, so the caller must take a
        // route that queues them. True means the promise is settled and no job is due.
        if (m_state == Pending && (m_hasFirstReaction != 0 || m_moreReactions != nullptr))
            return false;
        // A pending promise without a first reaction holds an empty pair (a dropped one is reset),
        // whose words the result takes over without a destructor to run.
        if (m_state == Pending)
            new (&m_result) Value(value);
        else
            m_result = value;
        m_state = state;
        return true;
    }

    void PromiseObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        // Only the live member is visited: reading m_result of a pending promise would hand the
        // visitor words of a pair.
        if (m_state != Pending)
        {
            if (m_result.IsObject())
                visitor.VisitCell(m_result.AsCell());
            return;
        }
        // An empty pair is skipped, as it refers to no cells. PerformPromiseThen sets the flag
        // after filling the pair in place.
        if (m_hasFirstReaction != 0)
            m_firstReaction.Trace(visitor);
        if (m_moreReactions != nullptr)
            for (const PromiseReactionPair& pair : *m_moreReactions)
                pair.Trace(visitor);
    }

    void PromiseObject::Clear() noexcept
    {
        Object::Clear();
        // The state is left alone, so the destructor that runs afterwards still picks the right
        // member: an empty pair when pending, an undefined result when settled.
        if (m_state == Pending)
            DropReactions();
        else
            m_result = Value();
    }

    PromiseCapability::PromiseCapability(Runtime* runtime)
    {
        // The capability of the intrinsic Promise, built directly. The functions are made while
        // cell still holds the promise, and the reference moves into the member last.
        CellRef cell = runtime->NewPromise();
        runtime->CreateResolvingFunctions(cell.As<PromiseObject>(), resolve, reject);
        promise = Value(static_cast<CellRef&&>(cell));
    }

    // ---- Settlement.

    CellRef Runtime::NewPromise()
    {
        Object* prototype = m_currentRealm->Intrinsic(IntrinsicSlot::PromisePrototype);
        // Falls back to the plain object prototype when the realm has no promise prototype in its
        // slot. Such a promise fails HasIntrinsicConstructor, so it takes the ordinary lookups.
        if (prototype == nullptr)
            prototype = m_currentRealm->Fixed(FixedIntrinsic::ObjectPrototype);
        return CellRef(m_heap.NewPooledCell<PromiseObject>(this, prototype));
    }

    void Runtime::CreateResolvingFunctions(PromiseObject* promise, Value& resolve, Value& reject)
    {
        // The captures form a chain: reject holds resolve, and resolve holds the promise. Calling
        // either empties the one slot at the end of it, which disarms both. Each call of this
        // method makes an independent pair with a slot of its own.
        CellRef resolveFunction = ClosureFunction::New(this, nullptr, nullptr, PromiseResolveFunction, 1);
        *resolveFunction.As<ClosureFunction>()->Captured(0) = Value::FromCell(promise);
        CellRef rejectFunction = ClosureFunction::New(this, nullptr, nullptr, PromiseRejectFunction, 1);
        *rejectFunction.As<ClosureFunction>()->Captured(0) = Value::FromCell(resolveFunction.Get());
        resolve = Value(static_cast<CellRef&&>(resolveFunction));
        reject = Value(static_cast<CellRef&&>(rejectFunction));
    }

    void Runtime::ResolvePromise(PromiseObject* promise, const Value& resolution)
    {
        // A primitive cannot be a thenable, so it fulfils at once with no property lookup.
        if (!resolution.IsObject())
        {
            FulfillPromise(promise, resolution);
            return;
        }
        // A promise resolved with itself would wait for its own settlement without end, so it is
        // rejected with a TypeError.
        if (resolution.AsCell() == promise)
        {
            CellRef error = NewError(static_cast<uint8_t>(ErrorKind::TypeError),
                                     core::StringView("Chaining cycle detected for promise"));
            RejectPromise(promise, Value(static_cast<CellRef&&>(error)));
            return;
        }
        Value then;
        try
        {
            // This get may run script and may throw; what it throws becomes the rejection reason.
            // The value found is kept for the job, so then is read once.
            static_cast<Object*>(resolution.AsCell())->Get(then, WellKnownName(WellKnown::Then));
        }
        catch (const ThrownValue& thrown)
        {
            RejectPromise(promise, thrown.GetValue());
            return;
        }
        if (!PromiseIsCallable(then))
        {
            FulfillPromise(promise, resolution);
            return;
        }
        // The incumbent realm is found before the record is appended, so the record is filled
        // without a call into the script runner in between.
        CellRef incumbent(PromiseIncumbentRealm(this));
        Job& job = m_jobs.Append(m_currentRealm);
        job.kind = Job::PromiseResolveThenable;
        // The promise stays pending until the job has called then. Resolving p with an already
        // fulfilled promise q thus takes one job to call q's then and another for the reaction
        // that this queues.
        job.promise = CellRef(promise);
        job.argument = resolution;
        job.handler = static_cast<Value&&>(then);
        job.incumbentRealm = static_cast<CellRef&&>(incumbent);
    }

    void Runtime::FulfillPromise(PromiseObject* promise, const Value& value)
    {
        // Covers the promise nobody waits on yet: its value is stored, and the job is queued later
        // by whoever adds a reaction.
        if (promise->SettleUnwatched(PromiseObject::Fulfilled, value))
            return;
        if (promise->m_state == PromiseObject::Pending && promise->m_moreReactions == nullptr)
        {
            // One reaction waits (a then or an await of a pending promise, the common case): its
            // job takes the pair's words straight from the cell. The job's record comes first,
            // so a failing allocation leaves the promise pending with its reaction.
            EnqueuePairJob(this, promise->m_firstReaction, PromiseReaction::Fulfil, value);
            // From here nothing allocates. The pair's words have moved into the job, so the cell
            // can switch from pair to result as in Settle.
            promise->m_hasFirstReaction = 0;
            promise->m_firstReaction.~PromiseReactionPair();
            new (&promise->m_result) Value(value);
            promise->m_state = PromiseObject::Fulfilled;
            return;
        }
        PromiseReactionPair first;
        core::Array<PromiseReactionPair> rest;
        // With several reactions the promise is settled first and the jobs follow, so each job
        // finds it already fulfilled.
        const bool waiting = promise->Settle(PromiseObject::Fulfilled, value, first, rest);
        if (waiting)
            TriggerReactionPairs(this, first, rest, PromiseReaction::Fulfil, value);
    }

    void Runtime::RejectPromise(PromiseObject* promise, const Value& reason)
    {
        PromiseReactionPair first;
        core::Array<PromiseReactionPair> rest;
        // When nothing waits, SettleUnwatched returns true, which makes waiting false and skips
        // Settle. When a reaction waits it returns false and Settle moves the pairs out and
        // returns true.
        const bool waiting = !promise->SettleUnwatched(PromiseObject::Rejected, reason) &&
                             promise->Settle(PromiseObject::Rejected, reason, first, rest);
        // Adding a reaction sets m_isHandled, so a promise that has had one is not listed. The
        // list holds a reference, which keeps the promise alive until it is taken off.
        if (promise->m_isHandled == 0)
            m_jobs.RejectedPromises().PushBack(CellRef(promise));
        if (waiting)
            TriggerReactionPairs(this, first, rest, PromiseReaction::Reject, reason);
    }

    void Runtime::AddPromiseReactionPair(PromiseObject* promise, PromiseReactionPair&& pair)
    {
        // The pair is either stored or turned into a job here, so the caller must not use it
        // afterwards.
        switch (promise->m_state)
        {
        case PromiseObject::Pending:
            promise->AppendReaction(static_cast<PromiseReactionPair&&>(pair));
            break;
        case PromiseObject::Fulfilled:
            EnqueuePairJob(this, pair, PromiseReaction::Fulfil, promise->m_result);
            break;
        default:
            if (promise->m_isHandled == 0)
            {
                // Handled before the checkpoint: nothing to report.
                CellArray& rejected = m_jobs.RejectedPromises();
                // Just the first match is removed, and a promise no longer in the list leaves the
                // loop without effect. The search runs once per promise, as the flag is set below.
                for (uint64_t i = 0; i < rejected.Count(); ++i)
                    if (rejected[i].Get() == promise)
                    {
                        rejected.RemoveAt(i);
                        break;
                    }
            }
            EnqueuePairJob(this, pair, PromiseReaction::Reject, promise->m_result);
            break;
        }
        // Set after the switch because the rejected case reads the old value. If storing or
        // queueing throws, the promise still counts as unhandled.
        promise->m_isHandled = 1;
    }

    void Runtime::PerformAwaitThen(PromiseObject* promise, Object* suspended)
    {
        if (promise->m_state == PromiseObject::Fulfilled)
        {
            // Same record as the pair route below would give, with the current realm as the
            // awaiting one. No list of rejected promises is involved, as the promise is fulfilled.
            QueueAwaitJob(this, suspended, PromiseReaction::Fulfil, promise->m_result, CurrentRealm());
            promise->m_isHandled = 1;
            return;
        }
        PromiseReactionPair pair;
        // The suspended function stands in both handler places, since the body resumes on either
        // outcome; the job's reaction type tells the entry whether to go on with a value or throw
        // a reason.
        pair.onFulfilled = Value::FromCell(suspended);
        pair.onRejected = Value::FromCell(suspended);
        pair.step = Job::AwaitStep;
        pair.incumbentRealm = CellRef(CurrentRealm());
        AddPromiseReactionPair(promise, static_cast<PromiseReactionPair&&>(pair));
    }

    void Runtime::PerformAwait(const Value& value, Object* suspended)
    {
        if (!value.IsObject())
        {
            // A promise made for a primitive would be fulfilled at once and
            // queue the resumption straight away: queue it without one.
            QueueAwaitJob(this, suspended, PromiseReaction::Fulfil, value, nullptr);
            return;
        }
        // A native promise normally comes back as itself, so awaiting it adds no promise and no
        // thenable job. Another object is wrapped in a new promise, which is fulfilled at once if
        // it has no callable then. An exception from a lookup here leaves before anything is
        // queued for the await.
        const Value resolved = PromiseResolve(this, GetIntrinsic(IntrinsicSlot::Promise), value);
        if (IsPromiseValue(resolved))
            PerformAwaitThen(static_cast<PromiseObject*>(resolved.AsCell()), suspended);
    }

    namespace
    {
        // A then's reaction: the capability, the handlers that are callable and, when there is
        // one, the incumbent realm its job hands to the handler's call. The pair comes empty;
        // the realm is found before anything is written, so the pair is left as it was or whole.
        void FillReactionPair(Runtime* runtime, PromiseReactionPair& pair, const Value& onFulfilled,
                              const Value& onRejected, const PromiseCapability* capability)
        {
            // A handler that is not callable is left undefined in the pair, and the job then
            // passes the value or reason through to the derived promise.
            const bool fulfils = PromiseIsCallable(onFulfilled);
            const bool rejects = PromiseIsCallable(onRejected);
            CellRef incumbent;
            if (fulfils || rejects)
                incumbent = CellRef(PromiseIncumbentRealm(runtime));
            if (capability != nullptr)
                pair.capability = *capability;
            if (fulfils)
                pair.onFulfilled = onFulfilled;
            if (rejects)
                pair.onRejected = onRejected;
            pair.incumbentRealm = static_cast<CellRef&&>(incumbent);
        }
    }

    Value PerformPromiseThen(Runtime* runtime, PromiseObject* promise, const Value& onFulfilled,
                             const Value& onRejected, const PromiseCapability* capability)
    {
        // Capability may be null, when no derived promise is wanted; the return value is then
        // undefined. The three routes below differ in where the reaction is built, not in its
        // content.
        if (promise->m_state == PromiseObject::Fulfilled)
        {
            // The common then of a fulfilled promise: its job straight away, built in its record
            // as EnqueuePairJob would build it from the pair.
            const bool handles = PromiseIsCallable(onFulfilled);
            CellRef incumbent;
            if (handles || PromiseIsCallable(onRejected))
                incumbent = CellRef(PromiseIncumbentRealm(runtime));
            Job& job = runtime->Jobs().Append(runtime->CurrentRealm());
            job.kind = Job::PromiseReaction;
            if (capability != nullptr)
            {
                job.capability[0] = capability->promise;
                job.capability[1] = capability->resolve;
                job.capability[2] = capability->reject;
            }
            // With then(undefined, f) on a promise fulfilled with 7 the handler stays undefined,
            // and the job resolves the derived promise with 7.
            if (handles)
                job.handler = onFulfilled;
            job.reactionType = PromiseReaction::Fulfil;
            job.incumbentRealm = static_cast<CellRef&&>(incumbent);
            job.reactionWord = Job::HandlerStep;
            job.argument = promise->m_result;
            promise->m_isHandled = 1;
            return capability != nullptr ? capability->promise : Value();
        }
        if (promise->m_state == PromiseObject::Pending && promise->m_hasFirstReaction == 0)
        {
            // The first then of a pending promise (a chain's, the common case): the reaction is
            // built in the cell's empty pair, where AppendReaction would move it, without a pair
            // of its own to clear, move and destroy.
            PromiseReactionPair& first = promise->m_firstReaction;
            FillReactionPair(runtime, first, onFulfilled, onRejected, capability);
            first.step = Job::HandlerStep;
            // Set once the pair is whole. If filling it throws, the flag still says empty and so
            // does the pair.
            promise->m_hasFirstReaction = 1;
            promise->m_isHandled = 1;
            return capability != nullptr ? capability->promise : Value();
        }
        // What is left is a rejected promise, or a pending one that already has a reaction.
        PromiseReactionPair pair;
        FillReactionPair(runtime, pair, onFulfilled, onRejected, capability);
        runtime->AddPromiseReactionPair(promise, static_cast<PromiseReactionPair&&>(pair));
        return capability != nullptr ? capability->promise : Value();
    }

    // A reaction pair's step starts at zero, a handler step. An element step's reaction word is
    // AllElementStep plus the combinator's kind, and the job reads the kind back by subtracting it.
    static_assert(Job::HandlerStep == 0, "A reaction pair's step starts as a handler step.");
    // The first clause holds just when All is zero, so the base step itself stands for All and
    // subtracting the base from a step gives the kind. Reordering CombinatorKind or the steps
    // breaks the build here instead of mixing up combinators.
    static_assert(Job::AllElementStep + static_cast<uint8_t>(CombinatorKind::All) == Job::AllElementStep &&
                      Job::AllElementStep + static_cast<uint8_t>(CombinatorKind::AllSettled) ==
                          Job::AllSettledElementStep &&
                      Job::AllElementStep + static_cast<uint8_t>(CombinatorKind::Any) == Job::AnyElementStep,
                  "Each element step is AllElementStep plus its combinator's kind.");

    void PerformCombinatorElementThen(Runtime* runtime, PromiseObject* promise, CombinatorKind kind, Object* state,
                                      double index, const PromiseCapability& capability)
    {
        // Adds one element's reaction without creating a function pair for it. The capability's
        // promise stays undefined, which marks the reaction as having no derived promise, and its
        // other two members are free to carry the state and the index.
        PromiseReactionPair pair;
        pair.capability.resolve = Value::FromCell(state);
        pair.capability.reject = Value::Number(index);
        // The combinator's own functions serve as handlers for an outcome the element step does
        // not take: the job then simply calls the handler with the argument. With an outcome it
        // does take, the handler only supplies the realm.
        pair.onFulfilled = capability.resolve;
        pair.onRejected = capability.reject;
        pair.incumbentRealm = CellRef(PromiseIncumbentRealm(runtime));
        pair.step = static_cast<uint8_t>(Job::AllElementStep + static_cast<uint8_t>(kind));
        runtime->AddPromiseReactionPair(promise, static_cast<PromiseReactionPair&&>(pair));
    }

    // ---- Capabilities.

    PromiseCapability NewPromiseCapability(Runtime* runtime, const Value& constructor)
    {
        // The intrinsic Promise needs no executor, because nothing script can see happens while it
        // is constructed.
        if (constructor.IsObject() && constructor.AsCell() == runtime->GetIntrinsic(IntrinsicSlot::Promise))
            return PromiseCapability(runtime);
        if (!constructor.IsObject() || !static_cast<Object*>(constructor.AsCell())->IsConstructor())
        {
            core::String message;
            core::Format(message, "{0} is not a constructor", DescribeValue(runtime, constructor));
            runtime->ThrowTypeError(message.View());
        }
        // The two captured slots start undefined and are filled when the constructor calls the
        // executor.
        CellRef executor = ClosureFunction::New(runtime, nullptr, nullptr, GetCapabilitiesExecutor, 2);
        executor.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Length),
                                              PropertyDescriptor::Data(Value::Number(2), PropertyAttribute::Configurable));
        const Value executorValue = Value::FromCell(executor.Get());
        Value promise;
        static_cast<Object*>(constructor.AsCell())
            ->Construct(promise, &executorValue, 1, static_cast<Object*>(constructor.AsCell()));
        // The slots are read after Construct has returned. A constructor that did not call the
        // executor left them undefined, which fails the checks below.
        auto* function = executor.As<ClosureFunction>();
        if (!PromiseIsCallable(*function->Captured(0)))
            runtime->ThrowTypeError(core::StringView("Promise resolve function is not callable"));
        if (!PromiseIsCallable(*function->Captured(1)))
            runtime->ThrowTypeError(core::StringView("Promise reject function is not callable"));
        PromiseCapability capability;
        // The promise is whatever the constructor returned, not necessarily a PromiseObject. It is
        // settled through the two functions.
        capability.promise = static_cast<Value&&>(promise);
        capability.resolve = *function->Captured(0);
        capability.reject = *function->Captured(1);
        return capability;
    }

    Value PromiseResolve(Runtime* runtime, Object* constructor, const Value& x)
    {
        // Returns x itself if it is a promise whose constructor is the one asked for, and
        // otherwise a new promise resolved with x.
        Object* const intrinsic = runtime->CurrentRealm()->Intrinsic(IntrinsicSlot::Promise);
        if (IsPromiseValue(x))
        {
            // The common await and resolve of a promise of the realm's own: nothing to run.
            if (constructor == intrinsic &&
                HasIntrinsicConstructor(runtime, static_cast<PromiseObject*>(x.AsCell())))
                return x;
            Value xConstructor;
            // The observable lookup, for a promise with own properties, a foreign prototype or
            // another constructor; it may run script or throw.
            static_cast<Object*>(x.AsCell())->Get(xConstructor, runtime->WellKnownName(WellKnown::Constructor));
            if (xConstructor.IsObject() && xConstructor.AsCell() == constructor)
                return x;
        }
        if (constructor != intrinsic)
        {
            // A constructor other than the realm's Promise is reached through its capability's
            // resolve function, as its promise need not be a PromiseObject.
            PromiseCapability capability = NewPromiseCapability(runtime, Value::FromCell(constructor));
            CallOrThrow(runtime, capability.resolve, x);
            return capability.promise;
        }
        // No resolving functions are needed: the promise is new and nobody else can settle it
        // before ResolvePromise does.
        CellRef promise = runtime->NewPromise();
        runtime->ResolvePromise(promise.As<PromiseObject>(), x);
        return Value(static_cast<CellRef&&>(promise));
    }

    Value Invoke(Runtime* runtime, const Value& value, PrimitiveString* key, const Value* arguments, uint64_t count)
    {
        // The method is looked up on value and called with value as its receiver; a primitive is
        // passed on as it stands.
        const Value function = GetV(runtime, value, key);
        return Call(runtime, function, value, arguments, count);
    }

    // ---- Jobs.

    void Runtime::RunPromiseReactionJob(Job& job)
    {
        const bool rejecting = job.reactionType == PromiseReaction::Reject;
        // The test relies on the element steps lying above the handler and await steps. The
        // subtraction undoes the sum made in PerformCombinatorElementThen.
        if (job.reactionWord >= Job::AllElementStep)
        {
            const auto kind = static_cast<CombinatorKind>(job.reactionWord - Job::AllElementStep);
            // If the combinator does not take this outcome, control falls to the ordinary path
            // below: the handler, one of the combinator's own functions, is called with the
            // argument, and the undefined promise in the capability ends the job there.
            if (CombinatorStepTakes(kind, rejecting))
            {
                // As the element function's call would: in its realm, with the reaction's
                // incumbent, and what it throws goes nowhere (the pair has no result promise).
                IncumbentRealmScope incumbent(this, job.incumbentRealm.As<Realm>());
                RealmScope realm(this, GetFunctionRealm(job.handler));
                try
                {
                    // Slots 1 and 2 hold the state object and the index here, not functions. An
                    // element with index 2 was stored as the number 2 and comes back as an
                    // integer.
                    SettleCombinatorElement(this, kind, rejecting, static_cast<Object*>(job.capability[1].AsCell()),
                                            static_cast<uint64_t>(job.capability[2].AsNumber()), job.argument);
                }
                catch (const ThrownValue&)
                {
                }
                return;
            }
        }
        else if (job.reactionWord == Job::AwaitStep)
        {
            // An await: the interpreter resumes the suspended body in the
            // body's own realm.
            auto* suspended = static_cast<Object*>(job.handler.AsCell());
            if (promiseAwaitResumeEntry == nullptr)
                ThrowTypeError(core::StringView("A suspended function cannot be resumed: the interpreter has no entry for it"));
            // An await has no derived promise that could take an exception, so a thrown value ends
            // here. Other exception types pass through.
            try
            {
                promiseAwaitResumeEntry(this, suspended, job.argument, rejecting);
            }
            catch (const ThrownValue&)
            {
            }
            return;
        }
        Value result;
        bool abrupt = false;
        if (!job.handler.IsUndefined())
        {
            // The scope ends before the derived promise is settled, so the handler's incumbent
            // realm covers the handler's call alone.
            IncumbentRealmScope incumbent(this, job.incumbentRealm.As<Realm>());
            try
            {
                const Value thisValue;
                // A script handler (the common case) goes to the script runner at once, as its
                // own call would; the handler was found callable when the reaction was added.
                auto* handler = static_cast<Object*>(job.handler.AsCell());
                if (handler->GetFunctionClass() == FunctionClass::Script && m_scriptRunner != nullptr)
                    m_scriptRunner->CallFunction(result, static_cast<ScriptFunction*>(handler), thisValue, &job.argument,
                                                 1);
                else
                    result = javascript::Call(this, job.handler, thisValue, &job.argument, 1);
            }
            catch (const ThrownValue& thrown)
            {
                // A throwing handler rejects the derived promise, while a normal return resolves
                // it, even for a rejection: a catch handler that returns 3 leaves the derived
                // promise fulfilled with 3.
                result = thrown.GetValue();
                abrupt = true;
            }
        }
        else
        {
            // Without a handler the outcome passes through unchanged, so a rejection travels down
            // a chain until a reaction has a handler for it.
            result = job.argument;
            abrupt = rejecting;
        }
        const Value& promise = job.capability[0];
        // No derived promise, so the result is dropped. This must precede the test of slot 1,
        // which in a combinator's element job holds a state object.
        if (promise.IsUndefined())
            return;
        if (!job.capability[1].IsUndefined())
        {
            CallOrThrow(this, abrupt ? job.capability[2] : job.capability[1], result);
            return;
        }
        // A capability with a promise but no resolve function is settled directly, so whoever
        // builds one must make sure its promise is a PromiseObject.
        auto* target = static_cast<PromiseObject*>(promise.AsCell());
        if (abrupt)
            RejectPromise(target, result);
        else
            ResolvePromise(target, result);
    }

    void Runtime::RunPromiseResolveThenableJob(Job& job)
    {
        Value resolve;
        Value reject;
        // A fresh pair, since the one that led here has already given up its promise. The thenable
        // may settle the promise once through it.
        CreateResolvingFunctions(job.promise.As<PromiseObject>(), resolve, reject);
        Value error;
        bool threw = false;
        try
        {
            IncumbentRealmScope incumbent(this, job.incumbentRealm.As<Realm>());
            RequireCallable(this, job.handler);
            const Value arguments[2] = {resolve, reject};
            javascript::Call(this, job.handler, job.argument, arguments, 2);
        }
        catch (const ThrownValue& thrown)
        {
            error = thrown.GetValue();
            threw = true;
        }
        // Rejecting waits until the incumbent scope and the try block are left. If then called
        // resolve before it threw, the shared slot is already empty and this call changes nothing.
        if (threw)
            CallOrThrow(this, reject, error);
    }

    // Must be done before the checkpoint meets promise jobs. The runtime receives a pointer to a
    // static object, so it has nothing to free.
    void InstallPromiseJobs(Runtime* runtime) { runtime->SetPromiseJobs(&promiseJobRunnerInstance); }
}
