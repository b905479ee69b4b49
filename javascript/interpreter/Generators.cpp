#include "javascript/interpreter/Interpreter.h"

#include "core/Coroutine.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/builtins/GeneratorPrototypes.h"
#include "javascript/builtins/AsyncFromSyncIterator.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/ScriptFunction.h"

#include <atomic>

namespace javascript
{

    // One activation of a generator function. Its body runs on a coroutine
    // of its own; the body's frame stays on that stack while it is
    // suspended.
    // One queued call of an async generator's next, throw or return.
    struct AsyncGeneratorRequest
    {
        uint8_t kind = 0;
        Value value;
        CellRef promise;
    };

    class GeneratorObject final : public Object
    {
    public:
        enum : uint8_t
        {
            SuspendedStart = 0,
            SuspendedYield = 1,
            Executing = 2,
            DrainingQueue = 3,
            Completed = 4,
        };

        GeneratorObject(Runtime* runtime, Object* prototype, ObjectKind kind = ObjectKind::Generator)
            : Object(runtime, prototype)
        {
            SetKind(kind);
            realm = CellRef(runtime->CurrentRealm());
        }
        ~GeneratorObject() override
        {
            Abandon();
            LeaveChains();
            DropReferences();
        }

        void Trace(Visitor& visitor) override
        {
            Object::Trace(visitor);
            if (function)
                visitor.VisitCell(function.Get());
            if (realm)
                visitor.VisitCell(realm.Get());
            if (promise)
                visitor.VisitCell(promise.Get());
            const Value* values[] = {&thisValue, &resumeValue, &resultValue};
            for (const Value* value : values)
                if (value->IsObject())
                    visitor.VisitCell(value->AsCell());
            for (const Value& argument : arguments)
                if (argument.IsObject())
                    visitor.VisitCell(argument.AsCell());
            for (const AsyncGeneratorRequest& request : requests)
            {
                if (request.value.IsObject())
                    visitor.VisitCell(request.value.AsCell());
                if (request.promise)
                    visitor.VisitCell(request.promise.Get());
            }
            // A suspended body's frame holds its environments and registers:
            // without them a generator in a cycle through its own frame could
            // never be collected.
            if (suspendedFrame != nullptr)
                suspendedFrame->Trace(visitor);
        }

        void Clear() noexcept override
        {
            Object::Clear();
            Abandon();
            LeaveChains();
            DropReferences();
        }

        // Takes the generator out of the chains it is in, as it ends or goes: the one waiting
        // on it steps it the long way, and every cached chain is found again.
        void LeaveChains() noexcept;

        // A body on its stack right now; one waiting at an await is
        // suspended, whatever its state says.
        bool IsRunning() const noexcept { return state == Executing && !awaiting; }

        // Closes the generator when it still has a coroutine; a running body
        // is never closed from under itself. The interpreter that gave the
        // coroutine closes it, not the runtime's current one: while that
        // interpreter is being destroyed the runtime no longer leads to it,
        // and a generator freed by another one's unwinding would stay on its
        // list, freed, with its stack never unwound.
        void Abandon() noexcept
        {
            if (!coroutine || IsRunning())
                return;
            if (coroutineOwner != nullptr)
                coroutineOwner->CloseGenerator(this);
            coroutine.Release();
        }

        void DropReferences() noexcept
        {
            if (IsRunning())
                return;
            function = CellRef();
            realm = CellRef();
            promise = CellRef();
            requests = core::Array<AsyncGeneratorRequest>();
            thisValue = Value();
            resumeValue = Value();
            resultValue = Value();
            arguments = core::Array<Value>();
        }

        core::Coroutine coroutine;
        // The interpreter whose list holds the generator while it has a
        // coroutine (it closes every listed one before it goes), and where
        // in that list.
        Interpreter* coroutineOwner = nullptr;
        uint64_t listIndex = 0;
        core::Yielder* yielder = nullptr;
        Interpreter::Frame* suspendedFrame = nullptr;
        // The runtime's stack limit when the body last yielded (0 before it
        // first ran).
        uint64_t stackLimit = 0;
        // The address of the body's first frame (0 before it first ran), the
        // limit its frames count from in the current step, and what the
        // frames it had pushed added to that limit when it yielded.
        uint64_t stackTop = 0;
        uint64_t stackBase = 0;
        uint64_t stackCharges = 0;
        // The stack its resumer had left above the runtime's limit, which the
        // body's own frames use up as a callee's would (all of it when no
        // limit is set).
        uint64_t resumeRoom = ~uint64_t(0);
        // Below this address calls from native code move to a deep stack.
        uint64_t deepLimit = 0;
        // The register window on the stack of a body with bytecode, and
        // whether the body is suspended where that window and its frame are
        // all its native frames hold (a yield or await instruction of its
        // own code): such a body is freed without unwinding its stack.
        Value* stackWindow = nullptr;
        bool plainSuspension = false;
        uint8_t state = SuspendedStart;
        uint8_t resumeKind = 0;
        bool threw = false;
        bool terminated = false;
        Value resumeValue;
        Value resultValue;
        // Set by yield*: resultValue is the inner iterator's result object.
        bool resultIsIterResult = false;
        // Chains of delegation (Interpreter::StepThroughDelegation). While the body is suspended
        // in yield* on a generator through the built-in next: that generator (held by the
        // yield*) and the next it calls, whose realm makes the results; on that generator, this
        // one. A generator waited on by two is in no chain.
        GeneratorObject* delegate = nullptr;
        NativeFunction* delegateNext = nullptr;
        GeneratorObject* delegator = nullptr;
        // On a chain's head: its innermost generator and how many yield* that lies below, as the
        // head's last step left them (null: to be found again), good while no chain changed
        // from outside since (the count chainEpoch); and while such a step resumes one of its
        // chain, how far below the head that one lies (0 otherwise).
        GeneratorObject* chainTail = nullptr;
        uint64_t chainEpoch = 0;
        uint32_t chainDepth = 0;
        uint32_t steppingDepth = 0;
        CellRef function;
        Value thisValue;
        core::Array<Value> arguments;
        CellRef realm;
        // An async function's carrier: the promise its caller got, settled
        // when the body ends.
        bool isAsync = false;
        // The body of a native async operation; null for script functions.
        Interpreter::NativeAsyncBody nativeBody = nullptr;
        // The body waits at an await; only its promise job resumes it.
        bool awaiting = false;
        CellRef promise;
        // An async generator's request queue, first in first out.
        core::Array<AsyncGeneratorRequest> requests;
    };

    namespace
    {
        // Changes to chains of delegation made from outside a head's own steps: a generator of
        // a chain resumed or closed by another, or one going. Counted for the whole process, as a
        // runtime moves between threads; a change anywhere only makes heads find theirs again.
        std::atomic<uint64_t> g_chainChanges{0};

        void NoteChainChange() noexcept { g_chainChanges.fetch_add(1, std::memory_order_relaxed); }

        // The chain's links, one each way; none when another already waits on the inner one.
        void LinkDelegation(GeneratorObject* outer, GeneratorObject* inner, NativeFunction* next) noexcept
        {
            if (inner->delegator != nullptr)
                return;
            outer->delegate = inner;
            outer->delegateNext = next;
            inner->delegator = outer;
            // No longer a head: what it cached goes stale under the outer one's steps.
            inner->chainTail = nullptr;
        }

        void UnlinkDelegation(GeneratorObject* outer) noexcept
        {
            if (outer->delegate == nullptr)
                return;
            if (outer->delegate->delegator == outer)
                outer->delegate->delegator = nullptr;
            outer->delegate = nullptr;
            outer->delegateNext = nullptr;
        }

        // Whether the generator waits in its yield* above one that a step through a chain
        // resumes now: it runs, as the callers of a running call do.
        bool WaitsInARunningChain(const GeneratorObject* generator) noexcept
        {
            uint32_t below = 0;
            for (const GeneratorObject* link = generator->delegator; link != nullptr; link = link->delegator)
            {
                below += 1;
                if (link->steppingDepth > below)
                    return true;
            }
            return false;
        }
    }

    void GeneratorObject::LeaveChains() noexcept
    {
        if (delegate == nullptr && delegator == nullptr)
            return;
        UnlinkDelegation(this);
        if (delegator != nullptr)
        {
            if (delegator->delegate == this)
                UnlinkDelegation(delegator);
            delegator = nullptr;
        }
        chainTail = nullptr;
        NoteChainChange();
    }

    namespace
    {
        // Body stacks: the runtime's limit sits this far below the body's
        // first frame, leaving room below it to raise and unwind the
        // stack-overflow error.
        constexpr uint64_t GeneratorStackBytes = 262144;
        constexpr uint64_t GeneratorStackMargin = 196608;
        constexpr uint64_t GeneratorDeepMargin = 65536;
        constexpr uint64_t DeepStackBytes = 8388608;
        constexpr uint64_t DeepStackMargin = 8126464;
        constexpr uint64_t DeepStacksAtMost = 16;
        // A body's own machinery on its stack (its entry frames, its register window, the loop's
        // frame and the native calls from there into the body it resumes: 5 to 7 KiB) is not
        // charged to the room it hands on, up to this much: it lies on a stack of the body's
        // own, which that stack's limit bounds, and a plain call, whose frame the loop pushes,
        // has none of it. Charged in full, it made a body cost some 24 plain calls. In its place
        // the body pays its frame as a plain call does, registers included, and BodyCharge for
        // its coroutine. Native recursion past this much is charged as ever.
        constexpr uint64_t BodyMachineryBytes = 8192;
        constexpr uint64_t BodyCharge = Interpreter::FrameCharge;
        // How a body suspended in yield* is resumed when its inner generator's step was taken
        // for it (StepThroughDelegation): with that step's result object in the resume value,
        // or with what that step threw (Interpreter::m_innerError). Past the ResumeMode values.
        constexpr uint8_t ResumeWithInnerResult = 3;
        constexpr uint8_t ResumeWithInnerError = 4;
        // The frames of a chain linked for a step that skips them, so that stack texts read as
        // when each runs its yield*: no more than a stack text shows.
        constexpr uint32_t DelegationFramesLinked = 16;
        // More than the frames between a deep stack's serving frame and the work it runs take.
        constexpr uint64_t DeepStackEntryFrames = 16384;
        // A collection for a refused body that leaves less than this share of the memory limit
        // free is not repeated at the next refusal.
        constexpr uint64_t RoomWorthACollection = 8;

        // The runtime's limit moves only by its raise and lower steps; a
        // limit of 0 means none is enforced and stays so.
        void SetGeneratorStackLimit(Runtime* runtime, uint64_t limit) noexcept
        {
            const uint64_t current = runtime->StackLimit();
            if (current == 0 || limit == 0)
                return;
            if (limit >= current)
                runtime->RaiseStackLimit(limit - current);
            else
                runtime->LowerStackLimit(current - limit);
        }

        // The stack left to script between here and the runtime's limit (frames' charges
        // included), with what lies beyond the limit of the stack it runs on (beyond: that of the
        // stacks it continues); all of it when no limit is set.
        uint64_t RoomAbove(const Runtime* runtime, const void* here, uint64_t beyond) noexcept
        {
            const uint64_t limit = runtime->StackLimit();
            const auto at = reinterpret_cast<uintptr_t>(here);
            if (limit == 0)
                return ~uint64_t(0);
            const uint64_t above = at > limit ? at - limit : 0;
            return above > ~uint64_t(0) - beyond ? ~uint64_t(0) : above + beyond;
        }

        // A body resumed from another body, or work moved to a deep stack, continues the stack
        // of whoever entered it, as a callee's frames would: a chain of bodies each resumed by
        // the one before meets the limit a plain recursion meets. The stack entered at top, with
        // room left to script where it was entered, is limited to what it allows below its top,
        // or less where room is less; what room has past that is left beyond the new limit.
        struct EnteredStack
        {
            uint64_t limit;
            uint64_t beyond;
        };
        EnteredStack EnterStack(uint64_t top, uint64_t allowed, uint64_t room) noexcept
        {
            if (room < allowed)
                return {top - room, 0};
            return {top - allowed, room == ~uint64_t(0) ? room : room - allowed};
        }

        void ResumeGeneratorEntry(Runtime* runtime, Object* generator, ResumeMode mode, const Value& value, Value& out)
        {
            runtime->GetInterpreter()->GeneratorResume(out, static_cast<GeneratorObject*>(generator),
                                                       static_cast<uint8_t>(mode), value);
        }

        void EnqueueAsyncGeneratorEntry(Runtime* runtime, Object* generator, ResumeMode mode, const Value& value,
                                        Value& out)
        {
            runtime->GetInterpreter()->AsyncGeneratorEnqueue(out, static_cast<GeneratorObject*>(generator),
                                                             static_cast<uint8_t>(mode), value);
        }

        // The reactions of an awaited return value: complete the first
        // request with it and go on draining.
        void AsyncGeneratorReturnSettled(Value* out, CallContext* context, bool reject)
        {
            auto* generator =
                static_cast<GeneratorObject*>(static_cast<ClosureFunction*>(context->callee)->Captured(0)->AsCell());
            Interpreter* interpreter = context->runtime->GetInterpreter();
            interpreter->AsyncGeneratorCompleteStep(generator, reject, *context->Argument(0), true);
            interpreter->AsyncGeneratorDrainQueue(generator);
            *out = Value();
        }
        void AsyncGeneratorReturnFulfilled(Value* out, CallContext* context)
        {
            AsyncGeneratorReturnSettled(out, context, false);
        }
        void AsyncGeneratorReturnRejected(Value* out, CallContext* context)
        {
            AsyncGeneratorReturnSettled(out, context, true);
        }

        // The job of an await reaction: the awaited promise settled.
        void ResumeAwaitEntry(Runtime* runtime, Object* suspended, const Value& value, bool thrown)
        {
            runtime->GetInterpreter()->AsyncResume(static_cast<GeneratorObject*>(suspended),
                                                   static_cast<uint8_t>(thrown ? ResumeMode::Throw : ResumeMode::Next),
                                                   value);
        }
    }

    void Interpreter::InstallGeneratorEntries() noexcept
    {
        SetGeneratorEntries(ResumeGeneratorEntry, EnqueueAsyncGeneratorEntry);
        SetAwaitResumeEntry(ResumeAwaitEntry);
    }

    Interpreter::Frame* Interpreter::GeneratorFrameOf(GeneratorObject* generator) noexcept
    {
        return generator->suspendedFrame;
    }

    void Interpreter::SetGeneratorFrame(GeneratorObject* generator, Frame* frame) noexcept
    {
        if (frame != nullptr)
            frame->generator = generator;
        generator->suspendedFrame = frame;
    }

    void Interpreter::StartGenerator(Value& out, ScriptFunction* callee, const Value& thisValue,
                                     const Value* arguments, uint64_t count)
    {
        const char local = 0;
        m_runtime->CheckStack(&local);
        m_runtime->CountInterruptCheck();
        Realm* realm = m_runtime->CurrentRealm();
        const bool isAsync = callee->Node()->isAsync;
        Object* intrinsic = realm == nullptr ? nullptr
                            : realm->Intrinsic(isAsync ? Realm::AsyncGeneratorPrototypeSlot
                                                       : Realm::GeneratorPrototypeSlot);
        CellRef cell(m_runtime->GetHeap().NewPooledCell<GeneratorObject>(
            m_runtime, intrinsic, isAsync ? ObjectKind::AsyncGenerator : ObjectKind::Generator));
        auto* generator = cell.As<GeneratorObject>();
        generator->function = CellRef(callee);
        generator->thisValue = thisValue;
        for (uint64_t i = 0; i < count; ++i)
            generator->arguments.PushBack(arguments[i]);
        TakeCoroutine(generator);

        generator->state = GeneratorObject::Executing;
        ResumeGenerator(generator);
        generator->thisValue = Value();
        generator->arguments = core::Array<Value>();
        if (generator->coroutine.IsFinished())
        {
            // The prologue threw; a value it might give is dropped.
            Value ignored;
            FinishGeneratorStep(ignored, generator);
        }
        generator->state = GeneratorObject::SuspendedStart;

        Value prototype;
        callee->Get(prototype, m_runtime->WellKnownName(WellKnown::Prototype), Value::FromCell(callee));
        if (prototype.IsObject())
            generator->SetPrototypeOf(static_cast<Object*>(prototype.AsCell()));
        out = Value(static_cast<CellRef&&>(cell));
    }

    void Interpreter::TakeCoroutine(GeneratorObject* generator)
    {
        Interpreter* interpreter = this;
        const auto body = [interpreter, generator]
        {
            return core::Coroutine::Body([interpreter, generator](core::Yielder& yielder) {
                generator->yielder = &yielder;
                interpreter->RunGeneratorBody(generator);
            });
        };
        if (!m_coroutinePool.IsEmpty())
        {
            generator->coroutine = static_cast<core::Coroutine&&>(m_coroutinePool[m_coroutinePool.Count() - 1]);
            m_coroutinePool.RemoveAt(m_coroutinePool.Count() - 1);
            generator->coroutine.Restart(body());
        }
        else
        {
            core::MemoryAccount& memory = m_runtime->Memory();
            try
            {
                generator->coroutine = core::Coroutine::Create(body(), GeneratorStackBytes, &memory);
            }
            catch (const std::bad_alloc&)
            {
                // Refused at the limit, the body waits for a collection and is asked for once more:
                // bodies dropped while they wait on a promise nothing settles are cycles (the
                // promise's reaction holds the body, whose frame holds the promise), freed only by
                // one. After a collection that left the limit all but full (live objects fill it),
                // the next refusal collects only once bodies made since could be a share of the
                // limit worth it, else it stands: each call near the limit would otherwise pay a
                // collection of the whole heap for the one body it freed.
                const uint64_t limit = memory.Limit();
                const bool collect = !m_bodiesFillTheLimit ||
                                     m_bodiesSinceCollection >= limit / RoomWorthACollection / core::Coroutine::SmallestCharge;
                m_bodiesFillTheLimit = false;
                if (!collect || !Heap::CollectForRefusedBlock())
                    throw;
                m_bodiesSinceCollection = 0;
                generator->coroutine = core::Coroutine::Create(body(), GeneratorStackBytes, &memory);
                const uint64_t used = memory.Bytes();
                m_bodiesFillTheLimit = used >= limit || limit - used < limit / RoomWorthACollection;
            }
            ++m_bodiesSinceCollection;
        }
        generator->listIndex = m_generators.Count();
        m_generators.PushBack(generator);
        generator->coroutineOwner = this;
    }

    void Interpreter::Unlist(GeneratorObject* generator) noexcept
    {
        // The last one takes its place: a free costs the same however many bodies live.
        const uint64_t at = generator->listIndex;
        if (generator->coroutineOwner != this || at >= m_generators.Count() || m_generators[at] != generator)
            return;
        GeneratorObject* last = m_generators[m_generators.Count() - 1];
        m_generators[at] = last;
        last->listIndex = at;
        m_generators.SetCount(m_generators.Count() - 1);
        generator->coroutineOwner = nullptr;
    }

    void Interpreter::RecycleCoroutine(core::Coroutine& slot) noexcept
    {
        if (slot && slot.IsFinished() && m_coroutinePool.Count() < CoroutinePoolSize)
        {
            core::Coroutine taken = static_cast<core::Coroutine&&>(slot);
            // Growing the pool may fail; the coroutine is then released.
            try
            {
                m_coroutinePool.PushBack(static_cast<core::Coroutine&&>(taken));
            }
            catch (...)
            {
            }
            return;
        }
        slot.Release();
    }

    void Interpreter::CallAsyncFunction(Value& out, ScriptFunction* callee, const Value& thisValue,
                                        const Value* arguments, uint64_t count)
    {
        const char local = 0;
        m_runtime->CheckStack(&local);
        m_runtime->CountInterruptCheck();
        CellRef cell(m_runtime->GetHeap().NewPooledCell<GeneratorObject>(m_runtime, nullptr));
        auto* carrier = cell.As<GeneratorObject>();
        carrier->isAsync = true;
        carrier->function = CellRef(callee);
        carrier->thisValue = thisValue;
        for (uint64_t i = 0; i < count; ++i)
            carrier->arguments.PushBack(arguments[i]);
        StartAsync(out, carrier);
    }

    void Interpreter::StartAsync(Value& out, GeneratorObject* carrier)
    {
        carrier->promise = m_runtime->NewPromise();
        out = Value::FromCell(carrier->promise.Get());
        TakeCoroutine(carrier);
        carrier->state = GeneratorObject::Executing;
        ResumeGenerator(carrier);
        carrier->thisValue = Value();
        carrier->arguments = core::Array<Value>();
        if (carrier->coroutine.IsFinished())
            FinishAsyncFunctionStep(carrier);
        else
        {
            // The first step runs the body up to its first await.
            carrier->awaiting = true;
            AsyncResume(carrier, static_cast<uint8_t>(ResumeMode::Next), Value());
        }
    }

    void Interpreter::AsyncResume(GeneratorObject* generator, uint8_t kind, const Value& value)
    {
        // Only a body waiting at an await is resumed (not one closed
        // meanwhile).
        if (!generator->coroutine || !generator->awaiting)
            return;
        generator->awaiting = false;
        CellRef pin(generator);
        generator->state = GeneratorObject::Executing;
        generator->resumeKind = kind;
        generator->resumeValue = value;
        ResumeGenerator(generator);
        if (generator->Kind() == ObjectKind::AsyncGenerator)
            FinishAsyncGeneratorStep(generator);
        else
            FinishAsyncFunctionStep(generator);
    }

    void Interpreter::FinishAsyncFunctionStep(GeneratorObject* generator)
    {
        Value taken = generator->resultValue;
        generator->resultValue = Value();
        if (!generator->coroutine.IsFinished())
        {
            generator->state = GeneratorObject::SuspendedYield;
            return;
        }
        const bool failed = generator->coroutine.IsFailed();
        ForgetGenerator(generator);
        generator->state = GeneratorObject::Completed;
        generator->suspendedFrame = nullptr;
        CellRef promise = static_cast<CellRef&&>(generator->promise);
        generator->promise = CellRef();
        if (generator->terminated)
            throw Termination();
        auto* settled = promise.As<PromiseObject>();
        if (failed)
            m_runtime->RejectPromise(settled, Value(m_runtime->NewError(static_cast<uint8_t>(ErrorKind::RangeError),
                                                                        "The async function could not go on")));
        else if (generator->threw)
        {
            generator->threw = false;
            m_runtime->RejectPromise(settled, taken);
        }
        else
            m_runtime->ResolvePromise(settled, taken);
    }

    void Interpreter::Await(Value& out, GeneratorObject* generator, const Value& value, bool plain)
    {
        Value held = value;
        AwaitTaking(out, generator, held, plain);
    }

    void Interpreter::AwaitTaking(Value& out, GeneratorObject* generator, Value& value, bool plain)
    {
        m_runtime->PerformAwait(value, generator);
        // The suspended body's stack keeps no count of the awaited value: a
        // body waiting on a promise only it holds stays collectable.
        value = Value();
        Value received;
        generator->resultIsIterResult = false;
        generator->awaiting = true;
        const auto kind = static_cast<ResumeMode>(GeneratorYield(generator, Value(), received, plain));
        generator->awaiting = false;
        if (kind == ResumeMode::Throw)
            Throw(received);
        out = received;
    }

    // ---- Async generators.

    void Interpreter::AsyncGeneratorEnqueue(Value& out, GeneratorObject* generator, uint8_t kind, const Value& value)
    {
        CellRef promise = m_runtime->NewPromise();
        out = Value::FromCell(promise.Get());
        const auto mode = static_cast<ResumeMode>(kind);
        if (generator->state == GeneratorObject::SuspendedStart && mode != ResumeMode::Next)
            CloseGenerator(generator);
        if (generator->state == GeneratorObject::Completed)
        {
            if (mode == ResumeMode::Next)
            {
                m_runtime->ResolvePromise(promise.As<PromiseObject>(),
                                          Value(CreateIterResultObject(m_runtime, Value(), true)));
                return;
            }
            if (mode == ResumeMode::Throw)
            {
                m_runtime->RejectPromise(promise.As<PromiseObject>(), value);
                return;
            }
            generator->requests.PushBack(AsyncGeneratorRequest{kind, value, static_cast<CellRef&&>(promise)});
            generator->state = GeneratorObject::DrainingQueue;
            AsyncGeneratorAwaitReturn(generator);
            return;
        }
        generator->requests.PushBack(AsyncGeneratorRequest{kind, value, static_cast<CellRef&&>(promise)});
        if (generator->state == GeneratorObject::SuspendedStart || generator->state == GeneratorObject::SuspendedYield)
        {
            CellRef pin(generator);
            generator->state = GeneratorObject::Executing;
            generator->resumeKind = kind;
            generator->resumeValue = value;
            ResumeGenerator(generator);
            FinishAsyncGeneratorStep(generator);
        }
    }

    void Interpreter::FinishAsyncGeneratorStep(GeneratorObject* generator)
    {
        if (!generator->coroutine || !generator->coroutine.IsFinished())
            return;
        const bool failed = generator->coroutine.IsFailed();
        ForgetGenerator(generator);
        generator->suspendedFrame = nullptr;
        Value taken = generator->resultValue;
        generator->resultValue = Value();
        bool threw = generator->threw;
        generator->threw = false;
        if (generator->terminated)
        {
            generator->state = GeneratorObject::Completed;
            throw Termination();
        }
        if (failed)
        {
            taken = Value(m_runtime->NewError(static_cast<uint8_t>(ErrorKind::RangeError),
                                              "The async generator could not go on"));
            threw = true;
        }
        generator->state = GeneratorObject::DrainingQueue;
        AsyncGeneratorCompleteStep(generator, threw, taken, true);
        AsyncGeneratorDrainQueue(generator);
    }

    void Interpreter::AsyncGeneratorCompleteStep(GeneratorObject* generator, bool reject, const Value& value,
                                                 bool done)
    {
        if (generator->requests.IsEmpty())
            return;
        CellRef promise = static_cast<CellRef&&>(generator->requests[0].promise);
        generator->requests.RemoveAt(0);
        if (reject)
            m_runtime->RejectPromise(promise.As<PromiseObject>(), value);
        else
            m_runtime->ResolvePromise(promise.As<PromiseObject>(),
                                      Value(CreateIterResultObject(m_runtime, value, done)));
    }

    void Interpreter::AsyncGeneratorDrainQueue(GeneratorObject* generator)
    {
        while (!generator->requests.IsEmpty())
        {
            const auto mode = static_cast<ResumeMode>(generator->requests[0].kind);
            if (mode == ResumeMode::Return)
            {
                AsyncGeneratorAwaitReturn(generator);
                return;
            }
            const Value value = generator->requests[0].value;
            if (mode == ResumeMode::Throw)
                AsyncGeneratorCompleteStep(generator, true, value, true);
            else
                AsyncGeneratorCompleteStep(generator, false, Value(), true);
        }
        generator->state = GeneratorObject::Completed;
    }

    void Interpreter::AsyncGeneratorAwaitReturn(GeneratorObject* generator)
    {
        Value resolved;
        try
        {
            resolved = PromiseResolve(m_runtime, m_runtime->GetIntrinsic(IntrinsicSlot::Promise),
                                      generator->requests[0].value);
        }
        catch (const ThrownValue& thrown)
        {
            resolved = thrown.GetValue();
            AsyncGeneratorCompleteStep(generator, true, resolved, true);
            AsyncGeneratorDrainQueue(generator);
            return;
        }
        if (!IsPromiseValue(resolved))
            return;
        PrimitiveString* name = m_runtime->WellKnownName(WellKnown::Return);
        CellRef fulfilled = ClosureFunction::New(m_runtime, nullptr, name, AsyncGeneratorReturnFulfilled, 1);
        CellRef rejected = ClosureFunction::New(m_runtime, nullptr, name, AsyncGeneratorReturnRejected, 1);
        *fulfilled.As<ClosureFunction>()->Captured(0) = Value::FromCell(generator);
        *rejected.As<ClosureFunction>()->Captured(0) = Value::FromCell(generator);
        PerformPromiseThen(m_runtime, static_cast<PromiseObject*>(resolved.AsCell()), Value::FromCell(fulfilled.Get()),
                           Value::FromCell(rejected.Get()), nullptr);
    }

    uint8_t Interpreter::AsyncGeneratorYield(GeneratorObject* generator, const Value& value, Value& received)
    {
        AsyncGeneratorCompleteStep(generator, false, value, false);
        uint8_t kind;
        if (!generator->requests.IsEmpty())
        {
            // The next request is served at once.
            kind = generator->requests[0].kind;
            received = generator->requests[0].value;
        }
        else
        {
            generator->state = GeneratorObject::SuspendedYield;
            kind = GeneratorYield(generator, Value(), received);
        }
        if (static_cast<ResumeMode>(kind) != ResumeMode::Return)
            return kind;
        bool awaitThrew = false;
        Value awaited;
        try
        {
            Await(awaited, generator, received);
        }
        catch (const ThrownValue& thrown)
        {
            awaited = thrown.GetValue();
            awaitThrew = true;
        }
        received = awaited;
        return static_cast<uint8_t>(awaitThrew ? ResumeMode::Throw : ResumeMode::Return);
    }

    // ---- Async iteration.

    IteratorRecord Interpreter::GetAsyncIteratorRecord(const Value& source)
    {
        const Value method = GetMethod(m_runtime, source, m_runtime->WellKnownName(WellKnown::SymbolAsyncIterator));
        if (method.IsUndefined())
            return CreateAsyncFromSyncIterator(m_runtime, GetIterator(m_runtime, source));
        Value iterator = Call(m_runtime, method, source, nullptr, 0);
        if (!iterator.IsObject())
        {
            core::String message;
            core::Format(message, "Result of the Symbol.asyncIterator method is not an object: {0}",
                         DescribeValue(m_runtime, iterator));
            m_runtime->ThrowTypeError(message.View());
        }
        IteratorRecord record;
        record.iterator = CellRef(iterator.AsCell());
        record.Iterator()->Get(record.nextMethod, m_runtime->WellKnownName(WellKnown::Next), iterator);
        return record;
    }

    void Interpreter::AsyncIteratorStepResult(Value& result, GeneratorObject* generator, const Value& method,
                                              const Value& iterator, const Value* argument)
    {
        if (!method.IsObject() || !static_cast<Object*>(method.AsCell())->IsCallable())
        {
            core::String message;
            core::Format(message, "{0} is not a function", DescribeValue(m_runtime, method));
            m_runtime->ThrowTypeError(message.View());
        }
        Value called = Call(m_runtime, method, iterator, argument, argument != nullptr ? 1 : 0);
        AwaitTaking(result, generator, called);
        if (!result.IsObject())
        {
            core::String message;
            core::Format(message, "Iterator result {0} is not an object", DescribeValue(m_runtime, result));
            m_runtime->ThrowTypeError(message.View());
        }
    }

    void Interpreter::AsyncIteratorClose(GeneratorObject* generator, IteratorRecord& record)
    {
        const Value iterator = Value::FromCell(record.Iterator());
        const Value method = GetMethod(m_runtime, iterator, m_runtime->WellKnownName(WellKnown::Return));
        if (method.IsUndefined())
            return;
        Value result;
        AsyncIteratorStepResult(result, generator, method, iterator, nullptr);
    }

    void Interpreter::AsyncIteratorCloseOnThrow(GeneratorObject* generator, IteratorRecord& record)
    {
        const Value iterator = Value::FromCell(record.Iterator());
        try
        {
            const Value method = GetMethod(m_runtime, iterator, m_runtime->WellKnownName(WellKnown::Return));
            if (method.IsUndefined() || !method.IsObject() || !static_cast<Object*>(method.AsCell())->IsCallable())
                return;
            Value called = Call(m_runtime, method, iterator, nullptr, 0);
            Value ignored;
            AwaitTaking(ignored, generator, called);
        }
        catch (const ThrownValue&)
        {
        }
    }

    void Interpreter::EvaluateAsyncYieldStar(Value& out, const Value& operand, GeneratorObject* generator)
    {
        IteratorRecord record = GetAsyncIteratorRecord(operand);
        const Value iterator = Value::FromCell(record.Iterator());
        Value received;
        ResumeMode kind = ResumeMode::Next;
        for (;;)
        {
            Value method;
            if (kind == ResumeMode::Next)
                method = record.nextMethod;
            else
            {
                const bool isThrow = kind == ResumeMode::Throw;
                method = GetMethod(m_runtime, iterator,
                                   m_runtime->WellKnownName(isThrow ? WellKnown::Throw : WellKnown::Return));
                if (method.IsUndefined())
                {
                    if (isThrow)
                    {
                        AsyncIteratorClose(generator, record);
                        m_runtime->ThrowTypeError("The iterator does not provide a 'throw' method");
                    }
                    Value awaited;
                    Await(awaited, generator, received);
                    throw GeneratorReturn{awaited};
                }
            }
            Value result;
            AsyncIteratorStepResult(result, generator, method, iterator, &received);
            auto* resultObject = static_cast<Object*>(result.AsCell());
            Value done;
            resultObject->Get(done, m_runtime->WellKnownName(WellKnown::Done), result);
            Value value;
            resultObject->Get(value, m_runtime->WellKnownName(WellKnown::Value), result);
            if (ToBoolean(done))
            {
                if (kind == ResumeMode::Return)
                {
                    Value awaited;
                    Await(awaited, generator, value);
                    throw GeneratorReturn{awaited};
                }
                out = value;
                return;
            }
            kind = static_cast<ResumeMode>(AsyncGeneratorYield(generator, value, received));
        }
    }

    void Interpreter::EvaluateAwait(Value& out, AwaitExpression* node, Frame* frame)
    {
        GeneratorObject* generator = frame->generator;
        if (generator == nullptr || (!generator->isAsync && generator->Kind() != ObjectKind::AsyncGenerator))
            m_runtime->ThrowSyntaxError("await is only valid in async functions");
        Value operand;
        Evaluate(operand, node->argument, frame);
        frame->currentNode = node;
        // Let go before the body suspends, as the bytecode's await does: a body waiting on a
        // promise only it holds stays collectable.
        AwaitTaking(out, generator, operand);
    }

    namespace
    {
        // A body the memory limit (or the system) stopped outside its instructions, on its own
        // stack: it ends as one that threw the script's RangeError, which its caller sees.
        void EndBodyOutOfMemory(Runtime* runtime, GeneratorObject* body)
        {
            body->threw = true;
            body->resultValue = Value(runtime->NewOutOfMemoryError());
        }
    }

    void Interpreter::RunGeneratorBody(GeneratorObject* generator)
    {
        const char local = 0;
        const uint64_t top = reinterpret_cast<uintptr_t>(&local);
        const uint64_t bodyLimit = top - GeneratorStackMargin;
        generator->stackTop = top;
        const EnteredStack entered = EnterStack(top, GeneratorStackMargin, generator->resumeRoom);
        generator->stackBase = entered.limit;
        m_roomBeyondStack = entered.beyond;
        SetGeneratorStackLimit(m_runtime, generator->stackBase);
        // The body's stack is a coroutine's, which starts under no account and keeps the one
        // current when it yields: the body is script, charged to its runtime wherever it resumes.
        const core::MemoryAccountScope scriptMemory(&m_runtime->Memory());
        generator->deepLimit = bodyLimit + GeneratorDeepMargin;
        m_deepStackLimit = generator->deepLimit;
        if (generator->nativeBody != nullptr)
        {
            RunNativeAsyncBody(generator);
            return;
        }
        Frame frame;
        frame.generator = generator;
        generator->suspendedFrame = &frame;
        {
            auto* function = generator->function.As<ScriptFunction>();
            FunctionCode* code =
                function->Script() != nullptr ? CompileFunction(*function->Script(), function->Node()) : nullptr;
            if (code != nullptr)
            {
                RunGeneratorCode(generator, frame, *code);
                return;
            }
        }
        try
        {
            auto* function = generator->function.As<ScriptFunction>();
            bool explicitReturn = false;
            Value result;
            m_startingGenerator = generator;
            EvaluateFunctionBody(result, function, generator->thisValue, nullptr, generator->arguments.Data(),
                                 generator->arguments.Count(), nullptr, explicitReturn);
            generator->resultValue = result;
        }
        catch (const ThrownValue& thrown)
        {
            generator->threw = true;
            generator->resultValue = thrown.GetValue();
        }
        catch (const GeneratorReturn& returned)
        {
            generator->resultValue = returned.value;
        }
        catch (const Termination&)
        {
            generator->terminated = true;
        }
        catch (const std::bad_alloc&)
        {
            EndBodyOutOfMemory(m_runtime, generator);
        }
        generator->suspendedFrame = nullptr;
    }

    uint64_t Interpreter::RoomForBody(const void* here) const noexcept
    {
        const uint64_t room = RoomAbove(m_runtime, here, m_roomBeyondStack);
        const auto at = reinterpret_cast<uintptr_t>(here);
        const GeneratorObject* running = m_runningBody;
        // Only on the running body's own stack (a deep stack clears it).
        if (room == ~uint64_t(0) || running == nullptr || running->stackTop <= at ||
            running->stackTop - at >= GeneratorStackBytes)
            return room;
        const uint64_t used = running->stackTop - at;
        const uint64_t forgiven = used < BodyMachineryBytes ? used : BodyMachineryBytes;
        // The frame's own charge is in the limit already; its registers, in the window the
        // forgiven bytes hold, are not.
        const Frame* frame = running->suspendedFrame;
        const uint64_t slots =
            frame != nullptr && frame->code != nullptr ? frame->code->registerCount + frame->argumentCount : 0;
        const uint64_t charge = FrameStackCharge(slots) - FrameCharge + BodyCharge;
        // A body hands on less than it was given, by its frame's charge at least, so a chain of
        // bodies meets the limit.
        if (forgiven <= charge)
            return room > charge - forgiven ? room - (charge - forgiven) : 0;
        return room > ~uint64_t(0) - (forgiven - charge) ? ~uint64_t(0) : room + (forgiven - charge);
    }

    void Interpreter::ResumeGenerator(GeneratorObject* generator)
    {
        Frame* savedFrame = m_currentFrame;
        const uint64_t savedLimit = m_runtime->StackLimit();
        // The body sets its frame once it runs on its coroutine, so a frame
        // means a suspended body to relink, whatever the stack limit.
        if (generator->suspendedFrame != nullptr)
        {
            generator->suspendedFrame->caller = savedFrame;
            m_currentFrame = generator->suspendedFrame;
        }
        const char local = 0;
        const uint64_t savedBeyond = m_roomBeyondStack;
        generator->resumeRoom = RoomForBody(&local);
        if (generator->resumeRoom != ~uint64_t(0))
            generator->resumeRoom =
                generator->resumeRoom > m_roomOfSkippedBodies ? generator->resumeRoom - m_roomOfSkippedBodies : 0;
        m_roomOfSkippedBodies = 0;
        GeneratorObject* const savedBody = m_runningBody;
        m_runningBody = generator;
        if (generator->stackTop != 0)
        {
            const EnteredStack entered = EnterStack(generator->stackTop, GeneratorStackMargin, generator->resumeRoom);
            generator->stackBase = entered.limit;
            m_roomBeyondStack = entered.beyond;
            SetGeneratorStackLimit(m_runtime, generator->stackBase + generator->stackCharges);
        }
        const uint64_t savedDeepLimit = m_deepStackLimit;
        m_deepStackLimit = generator->deepLimit;
        RealmScope inRealm(m_runtime, generator->realm.As<Realm>());
        generator->coroutine.Resume();
        m_currentFrame = savedFrame;
        m_runningBody = savedBody;
        m_roomBeyondStack = savedBeyond;
        m_deepStackLimit = savedDeepLimit;
        SetGeneratorStackLimit(m_runtime, savedLimit);
    }

    uint8_t Interpreter::GeneratorYield(GeneratorObject* generator, const Value& value, Value& received, bool plain)
    {
        generator->resultValue = value;
        generator->stackLimit = m_runtime->StackLimit();
        generator->stackCharges =
            generator->stackLimit > generator->stackBase ? generator->stackLimit - generator->stackBase : 0;
        generator->plainSuspension = plain;
        generator->yielder->Yield();
        generator->plainSuspension = false;
        received = generator->resumeValue;
        generator->resumeValue = Value();
        return generator->resumeKind;
    }

    bool Interpreter::FinishGeneratorStepValue(Value& value, GeneratorObject* generator)
    {
        value = static_cast<Value&&>(generator->resultValue);
        generator->resultValue = Value();
        if (generator->coroutine.IsFinished())
        {
            const bool failed = generator->coroutine.IsFailed();
            ForgetGenerator(generator);
            generator->state = GeneratorObject::Completed;
            generator->suspendedFrame = nullptr;
            if (generator->terminated)
                throw Termination();
            if (failed)
                m_runtime->ThrowRangeError("The generator could not go on");
            if (generator->threw)
            {
                generator->threw = false;
                Value thrown = static_cast<Value&&>(value);
                throw ThrownValue(thrown);
            }
            return true;
        }
        generator->state = GeneratorObject::SuspendedYield;
        return false;
    }

    void Interpreter::FinishGeneratorStep(Value& out, GeneratorObject* generator)
    {
        Value taken;
        if (FinishGeneratorStepValue(taken, generator))
            out = Value(CreateIterResultObject(m_runtime, taken, true));
        else if (generator->resultIsIterResult)
            out = taken;
        else
            out = Value(CreateIterResultObject(m_runtime, taken, false));
    }

    namespace
    {
        // The innermost generator of the chain below outer and how far below it lies; null
        // where a link is not suspended in its yield* (or the links go round).
        GeneratorObject* FindChainTail(GeneratorObject* outer, uint32_t& depth) noexcept
        {
            depth = 0;
            GeneratorObject* link = outer;
            while (link->delegate != nullptr)
            {
                link = link->delegate;
                depth += 1;
                if (link->state != GeneratorObject::SuspendedYield || link == outer || depth == UINT32_MAX)
                    return nullptr;
            }
            return link;
        }

        // The head's step ends, however it ends.
        struct SteppingChain
        {
            GeneratorObject* head;
            ~SteppingChain() { head->steppingDepth = 0; }
        };
    }

    uint8_t Interpreter::StepThroughDelegation(Value& value, GeneratorObject* outer, const Value& sent)
    {
        // The innermost of the chain below the outer generator (which runs), as the outer one's
        // last step left it while no chain changed from outside since, else found again; any
        // link not suspended in its yield* takes the whole step the long way, which says what it
        // should. Only a head keeps what it found: below another, its chain changes under that
        // one's steps.
        const bool head = outer->delegator == nullptr;
        const uint64_t changes = g_chainChanges.load(std::memory_order_relaxed);
        uint32_t depth = outer->chainDepth;
        GeneratorObject* tail = head && outer->chainEpoch == changes ? outer->chainTail : nullptr;
        if (tail == nullptr || tail->state != GeneratorObject::SuspendedYield || tail->delegate != nullptr)
            tail = FindChainTail(outer, depth);
        outer->chainTail = nullptr;
        if (tail == nullptr)
            return DelegationDeclined;
        const SteppingChain stepping{outer};
        // The nearest waiting ones' frames are linked as when each runs its yield*, so that a
        // stack text reads the same (it shows no more than these).
        Frame* const resumer = m_currentFrame;
        const uint32_t linkedFrom = depth > DelegationFramesLinked ? depth - DelegationFramesLinked : 0;
        {
            Frame* below = nullptr;
            GeneratorObject* link = tail;
            for (uint32_t at = depth; at > linkedFrom; --at)
            {
                link = link->delegator;
                Frame* frame = link->suspendedFrame;
                if (below != nullptr && frame != nullptr)
                    below->caller = frame;
                below = frame;
            }
            if (below != nullptr)
                below->caller = resumer;
        }
        // Step the innermost with next; while the one stepped ends, hand its end to the one
        // waiting on it, until one yields or the outer one itself is stepped.
        GeneratorObject* stepped = tail;
        uint32_t at = depth;
        uint8_t kind = static_cast<uint8_t>(ResumeMode::Next);
        Value in = sent;
        for (;;)
        {
            stepped->state = GeneratorObject::Executing;
            stepped->resumeKind = kind;
            stepped->resumeValue = static_cast<Value&&>(in);
            outer->steppingDepth = at;
            // The ones it skips would each have taken room, as bodies resumed by bodies do: the
            // stack limit bounds a chain that grows by a body at every step as it bounds one
            // stepped the long way.
            m_roomOfSkippedBodies = uint64_t(at) * (FrameCharge + BodyCharge);
            if (at == 0)
            {
                ResumeGenerator(stepped);
                // The outer generator's own step, its errors thrown to its caller.
                if (FinishGeneratorStepValue(value, stepped))
                    return DelegationDone;
                if (head && stepped->delegate != nullptr)
                {
                    outer->chainTail = FindChainTail(outer, outer->chainDepth);
                    outer->chainEpoch = g_chainChanges.load(std::memory_order_relaxed);
                }
                return stepped->resultIsIterResult ? DelegationResultObject : DelegationYielded;
            }
            GeneratorObject* const waiting = stepped->delegator;
            bool ended = false;
            std::exception_ptr error;
            {
                // Results are made in the realm of the next the waiting one would have called.
                RealmScope inRealm(m_runtime, waiting->delegateNext->GetRealm());
                m_currentFrame = at - 1 >= linkedFrom && waiting->suspendedFrame != nullptr ? waiting->suspendedFrame
                                                                                           : resumer;
                ResumeGenerator(stepped);
                m_currentFrame = resumer;
                try
                {
                    ended = FinishGeneratorStepValue(value, stepped);
                    if (ended)
                        in = Value(CreateIterResultObject(m_runtime, value, true));
                    else if (!stepped->resultIsIterResult)
                        value = Value(CreateIterResultObject(m_runtime, value, false));
                }
                catch (...)
                {
                    error = std::current_exception();
                    ended = true;
                }
            }
            if (!ended)
            {
                // It yielded: the result every waiting one would pass on unwrapped, the outer one
                // too, which is suspended again. Below it now lies what its step linked.
                outer->state = GeneratorObject::SuspendedYield;
                if (head)
                {
                    uint32_t below = 0;
                    outer->chainTail = FindChainTail(stepped, below);
                    outer->chainDepth = below < UINT32_MAX - at ? at + below : UINT32_MAX;
                    outer->chainEpoch = g_chainChanges.load(std::memory_order_relaxed);
                }
                return DelegationResultObject;
            }
            stepped = waiting;
            at -= 1;
            if (error)
            {
                m_innerError = static_cast<std::exception_ptr&&>(error);
                kind = ResumeWithInnerError;
            }
            else
                kind = ResumeWithInnerResult;
        }
    }

    void Interpreter::StepOfALink(GeneratorObject* generator)
    {
        if (WaitsInARunningChain(generator))
            m_runtime->ThrowTypeError("Generator is already running");
        NoteChainChange();
    }

    int Interpreter::StepGeneratorForIteration(Value& value, Object* generatorObject)
    {
        auto* generator = static_cast<GeneratorObject*>(generatorObject);
        // As GeneratorResume with next and no argument.
        switch (generator->state)
        {
        case GeneratorObject::Executing:
            m_runtime->ThrowTypeError("Generator is already running");
        case GeneratorObject::Completed:
            value = Value();
            return 0;
        default: break;
        }
        if (generator->delegator != nullptr)
            StepOfALink(generator);
        CellRef pin(generator);
        generator->state = GeneratorObject::Executing;
        if (generator->delegate != nullptr)
        {
            switch (StepThroughDelegation(value, generator, Value()))
            {
            case DelegationDone: value = Value(); return 0;
            case DelegationResultObject: return -1;
            case DelegationYielded: return 1;
            default: break;
            }
        }
        generator->chainTail = nullptr;
        generator->resumeKind = static_cast<uint8_t>(ResumeMode::Next);
        generator->resumeValue = Value();
        ResumeGenerator(generator);
        if (FinishGeneratorStepValue(value, generator))
        {
            value = Value();
            return 0;
        }
        return generator->resultIsIterResult ? -1 : 1;
    }

    void Interpreter::GeneratorResume(Value& out, GeneratorObject* generator, uint8_t kind, const Value& value)
    {
        const auto mode = static_cast<ResumeMode>(kind);
        switch (generator->state)
        {
        case GeneratorObject::Executing:
            m_runtime->ThrowTypeError("Generator is already running");
        case GeneratorObject::SuspendedStart:
            if (mode == ResumeMode::Next)
                break;
            CloseGenerator(generator);
            [[fallthrough]];
        case GeneratorObject::Completed:
            if (mode == ResumeMode::Throw)
                Throw(value);
            out = Value(CreateIterResultObject(m_runtime, mode == ResumeMode::Return ? value : Value(), true));
            return;
        default: break;
        }
        if (generator->delegator != nullptr)
            StepOfALink(generator);
        // Whoever resumes holds the object for the whole step.
        CellRef pin(generator);
        generator->state = GeneratorObject::Executing;
        if (generator->delegate != nullptr && mode == ResumeMode::Next)
        {
            Value taken;
            switch (StepThroughDelegation(taken, generator, value))
            {
            case DelegationDone: out = Value(CreateIterResultObject(m_runtime, taken, true)); return;
            case DelegationResultObject: out = static_cast<Value&&>(taken); return;
            case DelegationYielded: out = Value(CreateIterResultObject(m_runtime, taken, false)); return;
            default: break;
            }
        }
        generator->chainTail = nullptr;
        generator->resumeKind = kind;
        generator->resumeValue = value;
        ResumeGenerator(generator);
        FinishGeneratorStep(out, generator);
    }

    void Interpreter::CloseGenerator(GeneratorObject* generator) noexcept
    {
        generator->LeaveChains();
        // The body's unwinding may drop the last reference to the generator
        // (one its own frame held): it is held until the close is done,
        // unless it is being destroyed already.
        const CellRef pin(generator->Count() > 0 ? generator : nullptr);
        core::Coroutine coroutine = static_cast<core::Coroutine&&>(generator->coroutine);
        Unlist(generator);
        generator->state = GeneratorObject::Completed;
        generator->resultValue = Value();
        generator->threw = false;
        if (coroutine && !coroutine.IsFinished() && generator->plainSuspension)
        {
            // Only the body's frame and window hold anything on its stack: they let go here, and
            // the stack is freed without unwinding it (a thrown abort costs far more than the
            // rest of a free).
            Frame* frame = generator->suspendedFrame;
            Value* window = generator->stackWindow;
            generator->plainSuspension = false;
            generator->suspendedFrame = nullptr;
            generator->stackWindow = nullptr;
            for (uint64_t i = 0; i < GeneratorStackWindow; ++i)
                window[i] = Value();
            // Never used again: the frames around it go with the stack, which serves the next
            // body.
            frame->~Frame();
            coroutine.Discard();
        }
        else if (coroutine && !coroutine.IsFinished() &&
                 (generator->suspendedFrame != nullptr ||
                  (generator->nativeBody != nullptr && generator->stackLimit != 0)))
        {
            // The pending yield raises CoroutineAborted: the body's native
            // frames unwind and no finally block of the body runs.
            Frame* savedFrame = m_currentFrame;
            const uint64_t savedLimit = m_runtime->StackLimit();
            SetGeneratorStackLimit(m_runtime, generator->stackLimit);
            coroutine.Abort();
            m_currentFrame = savedFrame;
            SetGeneratorStackLimit(m_runtime, savedLimit);
        }
        generator->suspendedFrame = nullptr;
        generator->yielder = nullptr;
        RecycleCoroutine(coroutine);
    }

    void Interpreter::ForgetGenerator(GeneratorObject* generator) noexcept
    {
        Unlist(generator);
        RecycleCoroutine(generator->coroutine);
    }

    void Interpreter::EvaluateYield(Value& out, YieldExpression* node, Frame* frame)
    {
        GeneratorObject* generator = frame->generator;
        if (generator == nullptr)
            m_runtime->ThrowSyntaxError("yield is only valid in generator functions");
        Value operand;
        if (node->argument != nullptr)
            Evaluate(operand, node->argument, frame);
        frame->currentNode = node;
        if (generator->Kind() == ObjectKind::AsyncGenerator)
        {
            if (node->delegate)
            {
                EvaluateAsyncYieldStar(out, operand, generator);
                return;
            }
            Value awaited;
            Await(awaited, generator, operand);
            Value received;
            const auto kind = static_cast<ResumeMode>(AsyncGeneratorYield(generator, awaited, received));
            if (kind == ResumeMode::Throw)
                Throw(received);
            if (kind == ResumeMode::Return)
                throw GeneratorReturn{received};
            out = received;
            return;
        }
        if (!node->delegate)
        {
            Value received;
            generator->resultIsIterResult = false;
            const auto kind = static_cast<ResumeMode>(GeneratorYield(generator, operand, received));
            if (kind == ResumeMode::Throw)
                Throw(received);
            if (kind == ResumeMode::Return)
                throw GeneratorReturn{received};
            out = received;
            return;
        }

        // Delegation: every step of the inner iterator goes out unwrapped.
        IteratorRecord record = GetIterator(m_runtime, operand);
        const Value iterator = Value::FromCell(record.Iterator());
        // A generator stepped through the built-in next can be stepped for this body while it
        // waits, its step's outcome handed over as though its call had made it.
        GeneratorObject* const inner = static_cast<Object*>(iterator.AsCell())->Kind() == ObjectKind::Generator &&
                                               IsGeneratorNextMethod(record.nextMethod)
                                           ? static_cast<GeneratorObject*>(iterator.AsCell())
                                           : nullptr;
        Value received;
        uint8_t kind = static_cast<uint8_t>(ResumeMode::Next);
        for (;;)
        {
            Value result;
            if (kind == ResumeWithInnerResult)
                result = static_cast<Value&&>(received);
            else if (kind == ResumeWithInnerError)
            {
                std::exception_ptr error = static_cast<std::exception_ptr&&>(m_innerError);
                m_innerError = nullptr;
                std::rethrow_exception(error);
            }
            else
            {
                Value method;
                if (kind == static_cast<uint8_t>(ResumeMode::Next))
                    method = record.nextMethod;
                else
                {
                    const bool isThrow = kind == static_cast<uint8_t>(ResumeMode::Throw);
                    method = GetMethod(m_runtime, iterator,
                                       m_runtime->WellKnownName(isThrow ? WellKnown::Throw : WellKnown::Return));
                    if (method.IsUndefined())
                    {
                        if (!isThrow)
                            throw GeneratorReturn{received};
                        IteratorClose(m_runtime, record);
                        m_runtime->ThrowTypeError("The iterator does not provide a 'throw' method");
                    }
                }
                if (!method.IsObject() || !static_cast<Object*>(method.AsCell())->IsCallable())
                {
                    core::String message;
                    core::Format(message, "{0} is not a function", DescribeValue(m_runtime, method));
                    m_runtime->ThrowTypeError(message.View());
                }
                result = Call(m_runtime, method, iterator, &received, 1);
            }
            if (!result.IsObject())
            {
                core::String message;
                core::Format(message, "Iterator result {0} is not an object", DescribeValue(m_runtime, result));
                m_runtime->ThrowTypeError(message.View());
            }
            auto* resultObject = static_cast<Object*>(result.AsCell());
            Value done;
            resultObject->Get(done, m_runtime->WellKnownName(WellKnown::Done), result);
            if (ToBoolean(done))
            {
                Value value;
                resultObject->Get(value, m_runtime->WellKnownName(WellKnown::Value), result);
                if (kind == static_cast<uint8_t>(ResumeMode::Return))
                    throw GeneratorReturn{value};
                out = value;
                return;
            }
            generator->resultIsIterResult = true;
            if (inner != nullptr)
                LinkDelegation(generator, inner, static_cast<Object*>(record.nextMethod.AsCell())->AsNativeFunction());
            kind = GeneratorYield(generator, result, received);
            UnlinkDelegation(generator);
            generator->resultIsIterResult = false;
        }
    }

    // ---- Bodies with bytecode.

    void Interpreter::Frame::Trace(Visitor& visitor) const
    {
        const CellRef* cells[] = {&environment, &entryEnvironment, &callee};
        for (const CellRef* cell : cells)
            if (*cell)
                visitor.VisitCell(cell->Get());
        const Value* values[] = {&thisValue, &newTarget, &returnValue, &completionValue};
        for (const Value* value : values)
            if (value->IsObject())
                visitor.VisitCell(value->AsCell());
        // Only a generator's frame owns its window here (on its coroutine's
        // stack or on the heap); pooled windows belong to frames that never
        // outlive a step.
        if (generator == nullptr || code == nullptr || registers == nullptr)
            return;
        const uint64_t slots = code->registerCount + argumentCount;
        for (uint64_t i = 0; i < slots; ++i)
            if (registers[i].IsObject())
                visitor.VisitCell(registers[i].AsCell());
    }

    void Interpreter::RunGeneratorCode(GeneratorObject* generator, Frame& frame, const FunctionCode& code)
    {
        auto* function = generator->function.As<ScriptFunction>();
        bool linked = false;
        // A small window lives on the coroutine's stack next to the frame,
        // so a generator's step allocates nothing; larger ones on the heap.
        Value stackWindow[GeneratorStackWindow];
        struct WindowMark
        {
            GeneratorObject* generator;
            ~WindowMark() { generator->stackWindow = nullptr; }
        } windowMark{generator};
        generator->stackWindow = stackWindow;
        try
        {
            PushGeneratorFrame(generator);
            linked = true;
            // The window holds the registers and then the arguments, which
            // the frame keeps for the arguments object and rest parameters.
            const uint64_t count = generator->arguments.Count();
            const uint64_t slots = static_cast<uint64_t>(code.registerCount) + count;
            if (slots > LargeFrameRegisterCap)
                m_runtime->ThrowStackOverflow();
            Value* window = stackWindow;
            if (slots > GeneratorStackWindow)
            {
                frame.ownRegisters.Resize(slots);
                window = frame.ownRegisters.Data();
            }
            for (uint64_t i = 0; i < count; ++i)
                window[code.registerCount + i] = generator->arguments[i];
            const uint64_t parameters = count < code.parameterCount ? count : code.parameterCount;
            for (uint64_t i = 0; i < parameters; ++i)
                window[i] = generator->arguments[i];
            frame.registers = window;
            frame.arguments = window + code.registerCount;
            frame.argumentCount = count;
            frame.code = &code;
            frame.index = 0;
            frame.scopeDepth = 0;
            frame.returnsToLoop = 0;
            frame.strict = function->Node()->strict ? 1 : 0;
            frame.thisValue = CallThisValue(frame.realm, generator->thisValue, frame.strict != 0);
            frame.script = function->Script();
            frame.function = function;
            frame.callee = CellRef(function);
            frame.currentNode = function->Node();
            PrepareFunctionEnvironment(function, nullptr, &frame, code);
            Value result = Run(&frame);
            if (m_exceptionPending)
            {
                generator->threw = true;
                generator->resultValue = TakePendingException();
            }
            else
                generator->resultValue = static_cast<Value&&>(result);
        }
        catch (const ThrownValue& thrown)
        {
            generator->threw = true;
            generator->resultValue = thrown.GetValue();
        }
        catch (const GeneratorReturn& returned)
        {
            generator->resultValue = returned.value;
        }
        catch (const Termination&)
        {
            generator->terminated = true;
        }
        catch (const std::bad_alloc&)
        {
            EndBodyOutOfMemory(m_runtime, generator);
        }
        catch (const core::CoroutineAborted&)
        {
            // The closer restores the frame list and the stack limit.
            generator->suspendedFrame = nullptr;
            frame.registers = nullptr;
            throw;
        }
        catch (...)
        {
            // Anything else fails the coroutine; the frames go first.
            if (linked)
                LeaveGeneratorCode(frame);
            generator->suspendedFrame = nullptr;
            frame.registers = nullptr;
            throw;
        }
        if (linked)
            LeaveGeneratorCode(frame);
        generator->suspendedFrame = nullptr;
        frame.code = nullptr;
        frame.registers = nullptr;
    }

    void Interpreter::LeaveGeneratorCode(Frame& frame) noexcept
    {
        // Frames the loop pushed above the body (a termination leaves them)
        // go first.
        while (m_currentFrame != nullptr && m_currentFrame != &frame)
        {
            Frame* top = m_currentFrame;
            PopFrame(top, top->caller);
            ReleaseFrame(top);
        }
        PopGeneratorFrame(&frame);
    }

    bool Interpreter::YieldValue(Value& out, Frame* frame, const Value& value)
    {
        GeneratorObject* generator = frame->generator;
        if (generator == nullptr)
            m_runtime->ThrowSyntaxError("yield is only valid in generator functions");
        Value received;
        ResumeMode kind;
        if (generator->Kind() == ObjectKind::AsyncGenerator)
        {
            Value awaited;
            Await(awaited, generator, value);
            kind = static_cast<ResumeMode>(AsyncGeneratorYield(generator, awaited, received));
        }
        else
        {
            generator->resultIsIterResult = false;
            kind = static_cast<ResumeMode>(GeneratorYield(generator, value, received, PlainBodyFrame(frame)));
        }
        if (kind == ResumeMode::Throw)
            Throw(received);
        out = static_cast<Value&&>(received);
        return kind == ResumeMode::Return;
    }

    void Interpreter::AwaitInFrame(Value& out, Frame* frame, const Value& value)
    {
        GeneratorObject* generator = frame->generator;
        if (generator == nullptr || (!generator->isAsync && generator->Kind() != ObjectKind::AsyncGenerator))
            m_runtime->ThrowSyntaxError("await is only valid in async functions");
        Await(out, generator, value, PlainBodyFrame(frame));
    }

    bool Interpreter::PlainBodyFrame(const Frame* frame) noexcept
    {
        // The body's own frame, run by RunGeneratorCode's loop straight from the coroutine's
        // start: between the two lie only that frame, its window and locals that hold nothing
        // while an instruction of the frame's suspends (a module's top level has native frames of
        // its own below).
        const GeneratorObject* generator = frame->generator;
        return generator != nullptr && generator->stackWindow != nullptr && generator->suspendedFrame == frame;
    }

    bool Interpreter::StepAsyncIterator(Value& value, Value& done, const Value& iterator, const Value& next,
                                        Frame* frame)
    {
        if (done.IsBoolean() && done.AsBoolean())
        {
            value = Value();
            return false;
        }
        GeneratorObject* generator = frame->generator;
        if (generator == nullptr)
            m_runtime->ThrowSyntaxError("for await is only valid in async functions");
        // Marked finished first: a next() that throws or rejects leaves the
        // iterator unclosed.
        done = Value::Boolean(true);
        Value result;
        AsyncIteratorStepResult(result, generator, next, iterator, nullptr);
        auto* resultObject = static_cast<Object*>(result.AsCell());
        Value finished;
        resultObject->Get(finished, m_runtime->WellKnownName(WellKnown::Done), result);
        if (ToBoolean(finished))
        {
            value = Value();
            return false;
        }
        resultObject->Get(value, m_runtime->WellKnownName(WellKnown::Value), result);
        done = Value::Boolean(false);
        return true;
    }

    void Interpreter::CloseAsyncIteratorOfHandler(Frame* frame, const Value& iterator, Value& done, bool afterThrow)
    {
        if ((done.IsBoolean() && done.AsBoolean()) || !iterator.IsObject() || frame->generator == nullptr)
            return;
        done = Value::Boolean(true);
        IteratorRecord record;
        record.iterator = CellRef(iterator.AsCell());
        if (afterThrow)
            AsyncIteratorCloseOnThrow(frame->generator, record);
        else
            AsyncIteratorClose(frame->generator, record);
    }

    // ---- Native async bodies.

    void Interpreter::CallNativeAsync(Value& out, NativeAsyncBody body, const Value& thisValue,
                                      const Value* arguments, uint64_t count)
    {
        const char local = 0;
        m_runtime->CheckStack(&local);
        m_runtime->CountInterruptCheck();
        CellRef cell(m_runtime->GetHeap().NewPooledCell<GeneratorObject>(m_runtime, nullptr));
        auto* carrier = cell.As<GeneratorObject>();
        carrier->isAsync = true;
        carrier->nativeBody = body;
        carrier->thisValue = thisValue;
        for (uint64_t i = 0; i < count; ++i)
            carrier->arguments.PushBack(arguments[i]);
        StartAsync(out, carrier);
    }

    void Interpreter::RunNativeAsyncBody(GeneratorObject* carrier)
    {
        const Value thisValue = carrier->thisValue;
        core::Array<Value> arguments;
        arguments.Reserve(carrier->arguments.Count());
        for (const Value& argument : carrier->arguments)
            arguments.PushBack(argument);
        Value received;
        GeneratorYield(carrier, Value(), received);
        try
        {
            Value result;
            carrier->nativeBody(result, m_runtime, carrier, thisValue, arguments.Data(), arguments.Count());
            carrier->resultValue = result;
        }
        catch (const ThrownValue& thrown)
        {
            carrier->threw = true;
            carrier->resultValue = thrown.GetValue();
        }
        catch (const Termination&)
        {
            carrier->terminated = true;
        }
        catch (const std::bad_alloc&)
        {
            EndBodyOutOfMemory(m_runtime, carrier);
        }
    }

    void Interpreter::AwaitFromNative(Value& out, GeneratorObject* carrier, const Value& value)
    {
        // The value may live where the body's own suspension moves it; the
        // copy is let go before the body suspends.
        Value copied = value;
        AwaitTaking(out, carrier, copied);
    }

    // ---- Deep stacks.

    struct Interpreter::DeepStack
    {
        enum : uint8_t
        {
            Returned = 0,
            Threw = 1,
            GeneratorReturned = 2,
            Terminated = 3,
            CoreException = 4,
            UnknownException = 5,
            // The memory limit's refusal (or the system's), raised again as itself on the caller's
            // side, where the script sees its RangeError.
            OutOfMemory = 6,
        };

        explicit DeepStack(Interpreter* owner) : interpreter(owner)
        {
            DeepStack* self = this;
            coroutine = core::Coroutine::Create([self](core::Yielder& yielder) { self->Serve(yielder); },
                                                DeepStackBytes);
            coroutine.Resume();
        }

        void Serve(core::Yielder& yielder)
        {
            const char local = 0;
            top = reinterpret_cast<uintptr_t>(&local);
            stackLimit = top - DeepStackMargin;
            for (;;)
            {
                yielder.Yield();
                try
                {
                    // The work goes on the caller's work, under the caller's account.
                    const core::MemoryAccountScope callerMemory(account);
                    (*call)(result);
                }
                catch (const ThrownValue& thrown)
                {
                    outcome = Threw;
                    thrown_ = thrown.GetValue();
                }
                catch (const GeneratorReturn& returned)
                {
                    outcome = GeneratorReturned;
                    thrown_ = returned.value;
                }
                catch (const Termination&)
                {
                    outcome = Terminated;
                }
                catch (const core::CoroutineAborted&)
                {
                    throw;
                }
                catch (const std::bad_alloc&)
                {
                    outcome = OutOfMemory;
                }
                catch (const core::Exception& exception)
                {
                    outcome = CoreException;
                    message = core::String();
                    if (exception.HasMessage())
                        message.AppendView(exception.Message());
                }
                catch (...)
                {
                    outcome = UnknownException;
                }
            }
        }

        Interpreter* interpreter;
        core::Function<void(Value&)>* call = nullptr;
        core::MemoryAccount* account = nullptr;
        // The address of the serving frame, and the limit the stack allows below it.
        uint64_t top = 0;
        uint64_t stackLimit = 0;
        uint8_t outcome = Returned;
        Value result;
        Value thrown_;
        core::String message;
        core::Coroutine coroutine;
    };

    void Interpreter::CallOnDeepStack(Value& out, core::Function<void(Value&)>& call, uint64_t room)
    {
        const char local = 0;
        const uint64_t savedBeyond = m_roomBeyondStack;
        const uint64_t callerRoom = RoomAbove(m_runtime, &local, savedBeyond);
        if (m_deepStacksInUse == m_deepStacks.Count())
        {
            if (m_deepStacks.Count() >= DeepStacksAtMost)
                m_runtime->ThrowStackOverflow();
            core::Ptr<DeepStack> made(new DeepStack(this));
            m_deepStacks.PushBack(made.Get());
            static_cast<void>(made.Detach());
        }
        DeepStack* deep = m_deepStacks[m_deepStacksInUse];
        m_deepStacksInUse += 1;
        const uint64_t savedLimit = m_runtime->StackLimit();
        const uint64_t savedDeepLimit = m_deepStackLimit;
        // Room asked for is room where the work starts, a few frames below the serving one.
        const uint64_t asked = room == 0                                  ? 0
                               : room > ~uint64_t(0) - DeepStackEntryFrames ? ~uint64_t(0)
                                                                              : room + DeepStackEntryFrames;
        const EnteredStack entered = EnterStack(deep->top, DeepStackMargin, callerRoom > asked ? callerRoom : asked);
        SetGeneratorStackLimit(m_runtime, entered.limit);
        m_roomBeyondStack = entered.beyond;
        m_deepStackLimit = 0;
        GeneratorObject* const savedBody = m_runningBody;
        m_runningBody = nullptr;
        deep->call = &call;
        deep->account = core::CurrentMemoryAccount();
        deep->coroutine.Resume();
        deep->call = nullptr;
        m_runningBody = savedBody;
        SetGeneratorStackLimit(m_runtime, savedLimit);
        m_roomBeyondStack = savedBeyond;
        m_deepStackLimit = savedDeepLimit;
        m_deepStacksInUse -= 1;
        const uint8_t outcome = deep->outcome;
        deep->outcome = DeepStack::Returned;
        switch (outcome)
        {
        case DeepStack::Returned:
            out = deep->result;
            deep->result = Value();
            return;
        case DeepStack::Threw:
        {
            Value thrown = deep->thrown_;
            deep->thrown_ = Value();
            throw ThrownValue(thrown);
        }
        case DeepStack::GeneratorReturned:
        {
            Value value = deep->thrown_;
            deep->thrown_ = Value();
            throw GeneratorReturn{value};
        }
        case DeepStack::Terminated: throw Termination();
        case DeepStack::OutOfMemory: core::detail::ThrowOutOfMemory();
        case DeepStack::CoreException:
        {
            core::String message = static_cast<core::String&&>(deep->message);
            deep->message = core::String();
            throw core::Exception(message.View());
        }
        default: throw core::Exception(core::StringView("An exception of an unknown kind was thrown on a deep stack"));
        }
    }

    void Interpreter::RunWithStackRoom(core::Function<void()>& work, uint64_t room)
    {
        const char local = 0;
        const uint64_t here = reinterpret_cast<uintptr_t>(&local);
        const uint64_t limit = m_runtime->StackLimit();
        if (limit == 0 || (here > limit && here - limit >= room))
        {
            work();
            return;
        }
        core::Function<void(Value&)> call = [&work](Value&) { work(); };
        Value unused;
        CallOnDeepStack(unused, call, room);
    }

    void Interpreter::DestroyDeepStacks() noexcept
    {
        // Idle deep stacks are freed without being resumed.
        for (DeepStack* deep : m_deepStacks)
            delete deep;
        m_deepStacks = core::Array<DeepStack*>();
        m_deepStacksInUse = 0;
    }
}
