#pragma once

// The promise machinery below the script-visible built-ins:
// - javascript::PromiseObject: the promise cell (object kind Promise), with
//   its state, result, the two reaction lists and the handled flag.
// - javascript::PromiseCapability: (promise, resolve, reject). A native
//   capability has a PromiseObject and undefined functions; its reaction job
//   settles the promise directly.
// - javascript::PromiseReactionPair: the reactions waiting on a promise in
//   pairs (one then or await each), the first pair kept in the promise
//   itself, in the words its result takes once settled; a settled promise
//   queues the reaction of its outcome straight from each pair.
// - NewPromiseCapability, PromiseResolve and PerformPromiseThen; settlement
//   itself is on javascript::Runtime (NewPromise, ResolvePromise,
//   RejectPromise, CreateResolvingFunctions, PerformAwaitThen).
//
// Settling never runs script: reactions become jobs on the runtime's job
// queue. Script exceptions cross as javascript::ThrownValue; the operations
// that may run script say so. javascript::Termination and core::OutOfMemory
// pass through everything here.

#include "core/Array.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    struct Job;

    struct PromiseCapability
    {
        PromiseCapability() noexcept = default;
        // A capability over a new pending promise of the current realm and
        // its resolving functions.
        explicit PromiseCapability(Runtime* runtime);

        // No result capability at all.
        bool IsAbsent() const noexcept { return promise.IsUndefined(); }
        // Settled directly by the reaction job, without functions.
        bool IsNative() const noexcept { return !promise.IsUndefined() && resolve.IsUndefined(); }

        Value promise;
        Value resolve;
        Value reject;
    };

    // The two outcomes a reaction job runs for (its reaction type).
    struct PromiseReaction
    {
        enum : uint8_t
        {
            Fulfil = 0,
            Reject = 1,
        };
    };

    // What one then or await adds to a pending promise: the fulfil and the
    // reject reaction share their capability, realm and kind of handler, so
    // they are kept once, with a handler for each outcome.
    struct PromiseReactionPair
    {
        PromiseCapability capability;
        Value onFulfilled;
        Value onRejected;
        // Two uses, told apart by step. A then's pair (and an element step's): the incumbent
        // realm, which its job hands to the handler's call. An await's pair: the awaiting
        // function's realm, which becomes the resumption job's own realm when the pair is queued;
        // the job copies it too, but resuming a suspended body never reads the job's copy.
        CellRef incumbentRealm;
        // Job::HandlerStep, Job::AwaitStep or an element step; the job's reaction word.
        uint8_t step = 0;

        void Trace(Visitor& visitor) const;
    };

    class PromiseObject final : public Object
    {
    public:
        enum : uint8_t
        {
            Pending = 0,
            Fulfilled = 1,
            Rejected = 2,
        };

        PromiseObject(Runtime* runtime, Object* prototype);
        ~PromiseObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        uint8_t State() const noexcept { return m_state; }
        // Undefined while pending.
        const Value& Result() const noexcept;
        bool IsHandled() const noexcept { return m_isHandled != 0; }

    private:
        friend class Runtime;
        friend Value PerformPromiseThen(Runtime* runtime, PromiseObject* promise, const Value& onFulfilled,
                                        const Value& onRejected, const PromiseCapability* capability);

        // Adds a reaction to a pending promise, in order after the others.
        void AppendReaction(PromiseReactionPair&& pair);
        // Moves every reaction out, in order, into first and rest (which must
        // be empty), then holds value as the result in the state given (a
        // promise settled already only takes the new result); false when no
        // reaction was waiting. Nothing is queued here, so a failing
        // allocation afterwards leaves no reaction behind to run twice.
        bool Settle(uint8_t state, const Value& value, PromiseReactionPair& first,
                    core::Array<PromiseReactionPair>& rest) noexcept;
        // Settle's common case, a promise nothing waits on (most results of then): settles it
        // without moving reactions out; false, with the promise unchanged, when one waits.
        bool SettleUnwatched(uint8_t state, const Value& value) noexcept;
        void DropReactions() noexcept;

        // A promise is never pending again once settled, so its reactions and
        // its result share their words: the first reaction (one then or one
        // await, the common case) in the cell, the rest in a block of their
        // own; the result once settled. While pending without a first reaction the pair is
        // empty (never a moved-from or dropped pair's leftovers).
        union
        {
            PromiseReactionPair m_firstReaction;
            Value m_result;
        };
        core::Array<PromiseReactionPair>* m_moreReactions = nullptr;
        uint8_t m_state = Pending;
        uint8_t m_isHandled = 0;
        uint8_t m_hasFirstReaction = 0;
    };

    inline bool IsPromiseValue(const Value& value) noexcept
    {
        return value.IsObject() && static_cast<Object*>(value.AsCell())->Kind() == ObjectKind::Promise;
    }

    // Whether reading "constructor" from the promise gives the current realm's Promise without
    // running script: the promise has no own properties and its prototype is the realm's
    // Promise.prototype, whose "constructor" is a data property holding the realm's Promise.
    bool HasIntrinsicConstructor(Runtime* runtime, PromiseObject* promise);
    // As HasIntrinsicConstructor, and the realm's Promise still has the Symbol.species getter
    // that returns its receiver: the promise's species constructor is the realm's Promise, and
    // finding it by its lookups and the getter's call shows nothing.
    bool HasIntrinsicSpecies(Runtime* runtime, PromiseObject* promise);

    // The capability of constructor C: the native path for the current
    // realm's Promise, else construction through the executor. TypeError
    // "{0} is not a constructor", "Promise resolve function is not callable",
    // "Promise reject function is not callable"; runs script.
    PromiseCapability NewPromiseCapability(Runtime* runtime, const Value& constructor);
    // x itself when it is a promise whose "constructor" is C; else a new
    // promise of C resolved with x. Runs script.
    Value PromiseResolve(Runtime* runtime, Object* constructor, const Value& x);
    // Adds the reactions; returns the capability's promise, or undefined
    // without a capability (null or absent).
    Value PerformPromiseThen(Runtime* runtime, PromiseObject* promise, const Value& onFulfilled,
                             const Value& onRejected, const PromiseCapability* capability);
    // GetV(V, key), then calls the result with this V. Runs script.
    Value Invoke(Runtime* runtime, const Value& value, PrimitiveString* key, const Value* arguments, uint64_t count);

    // The interpreter's entry that resumes a function suspended at await with
    // a value, or with the value thrown into it; installed once per process
    // by the interpreter. Script exceptions escaping the function throw.
    using AwaitResumeEntry = void (*)(Runtime* runtime, Object* suspended, const Value& value, bool thrown);
    void SetAwaitResumeEntry(AwaitResumeEntry entry) noexcept;
    // Makes the runtime's checkpoint run promise jobs through this family.
    void InstallPromiseJobs(Runtime* runtime);

    // The element-function driver of Promise.all, allSettled, any and race.
    enum class CombinatorKind : uint8_t
    {
        All = 0,
        AllSettled = 1,
        Any = 2,
        Race = 3,
    };
    Value PromiseCombinator(CallContext* context, CombinatorKind kind);
    // Adds to a native promise the reactions of one element of Promise.all, allSettled or any
    // without making its element functions: they could reach script only through a then other
    // than the intrinsic one. The pair holds no result capability; its capability's resolve holds
    // the combinator's state and its reject the element's index. Each outcome's handler is the
    // combinator capability's function of that outcome: the one the element steps do not take
    // over is called as it would be, and the other's realm is the realm the step runs in (that of
    // the element functions it stands for).
    void PerformCombinatorElementThen(Runtime* runtime, PromiseObject* promise, CombinatorKind kind, Object* state,
                                      double index, const PromiseCapability& capability);
    // Whether an element step of this kind takes the outcome over.
    inline bool CombinatorStepTakes(CombinatorKind kind, bool rejected) noexcept
    {
        return kind == CombinatorKind::AllSettled || (kind == CombinatorKind::All) != rejected;
    }
    // An element's settling, for an element function and an element step alike: records the
    // value (allSettled: its record) at the element's index in the combinator's state, and once
    // none remains calls the state's capability function with the values (any: an
    // AggregateError), returning what that returns; undefined before. Runs script.
    Value SettleCombinatorElement(Runtime* runtime, CombinatorKind kind, bool rejected, Object* state, uint64_t index,
                                  const Value& value);
}
