// Transform feedback, queries and syncs of WebGL 2: bookkeeping objects
// that carry the state the rules check and answer their queries. Nothing is
// captured from or waited for on the GPU; query results become available
// and syncs signaled on a later task, which the bindings queue and run
// through QueryTask and SignalSync.

#include "browser/webgl/Context.h"

#include "browser/webgl/GLEnums.h"

namespace browser::webgl
{
    namespace
    {
        constexpr uint32_t FeedbackAnySamples = 0x8C2F;
        constexpr uint32_t FeedbackAnySamplesConservative = 0x8D6A;
        constexpr uint32_t FeedbackPrimitivesWritten = 0x8C88;

        // Both occlusion targets map to one slot, so a query running on either blocks a begin on
        // the other. Callers that care which of the two is running must compare the target stored
        // in the query. A null return means an unknown target, which callers turn into
        // INVALID_ENUM.
        core::RCPtr<Query>* FeedbackQuerySlot(Context::State& s, uint32_t target) noexcept
        {
            if (target == FeedbackAnySamples || target == FeedbackAnySamplesConservative)
                return &s.occlusionQuery;
            if (target == FeedbackPrimitivesWritten)
                return &s.primitivesQuery;
            return nullptr;
        }
    }

    void Context::BeginTransformFeedback(uint32_t primitiveMode)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (primitiveMode != 0 && primitiveMode != 1 && primitiveMode != 4)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        TransformFeedback& feedback = *s.transformFeedback;
        // 2-3.
        const uint64_t outputs = s.program ? s.program->linked.feedbackVaryings.Count() : 0;
        // A missing program counts as zero outputs, so this check also protects the dereference of
        // s.program further down.
        if (feedback.active || outputs == 0)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 4.
        const uint64_t needed = s.program->feedbackBufferMode == 0x8C8C ? 1 : outputs;
        for (uint64_t i = 0; i < needed; ++i)
        {
            // The index is tested before the array is read, so a program with more outputs than
            // BindingCount ends in an error instead of an out-of-bounds read. With 3 outputs,
            // bindings 0, 1 and 2 must be filled; in mode 0x8C8C binding 0 is enough.
            if (i >= TransformFeedback::BindingCount || !feedback.buffers[i])
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        // 5.
        for (uint32_t i = 0; i < TransformFeedback::BindingCount; ++i)
            for (uint32_t j = i + 1; j < TransformFeedback::BindingCount; ++j)
                if (feedback.buffers[i] && feedback.buffers[i] == feedback.buffers[j])
                {
                    // The pairs cover bindings beyond the needed ones too: one buffer in bindings
                    // 0 and 1 is refused even when only binding 0 is needed. Empty bindings never
                    // clash.
                    s.SetError(gl::INVALID_OPERATION);
                    return;
                }
        // 6.
        feedback.active = true;
        feedback.paused = false;
        // Kept so that a later resume can check that the same program is current.
        feedback.feedbackProgram = s.program;
        feedback.primitiveMode = primitiveMode;
        feedback.primitivesWritten = 0;
    }

    void Context::EndTransformFeedback()
    {
        State& s = *state;
        if (s.lost)
            return;
        TransformFeedback& feedback = *s.transformFeedback;
        if (!feedback.active)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // Ending is allowed while paused. primitivesWritten stays as it is, so a query that ends
        // after the feedback can still read the count.
        feedback.active = false;
        feedback.paused = false;
        feedback.feedbackProgram = nullptr;
    }

    void Context::PauseTransformFeedback(bool pause)
    {
        State& s = *state;
        if (s.lost)
            return;
        TransformFeedback& feedback = *s.transformFeedback;
        // Pausing needs running feedback and resuming needs paused feedback, so repeating either
        // call is an error. The program may be switched during a pause, but must be switched back
        // before resuming.
        const bool allowed = pause ? feedback.active && !feedback.paused
                                   : feedback.active && feedback.paused && s.program == feedback.feedbackProgram;
        if (!allowed)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        feedback.paused = pause;
    }

    void Context::BeginQuery(uint32_t target, Query* query)
    {
        State& s = *state;
        if (s.lost)
            return;
        core::RCPtr<Query>* slot = FeedbackQuerySlot(s, target);
        if (slot == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // A query keeps the target of its first begin: one begun with FeedbackAnySamples can't
        // later use FeedbackAnySamplesConservative, though they share a slot. All checks precede
        // the writes, so a refused call leaves the query untouched.
        if (query == nullptr || CheckBindable(query, s.id) != ObjectCheck::Valid || *slot || query->active ||
            (query->target != 0 && query->target != target))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        query->target = target;
        query->active = true;
        query->available = false;
        query->result = 0;
        query->everBound = true;
        slot->Reset(query);
    }

    // True means that generation was written and should be handed to QueryTask; on false it keeps
    // the caller's value.
    bool Context::EndQuery(uint32_t target, uint64_t& generation)
    {
        State& s = *state;
        if (s.lost)
            return false;
        core::RCPtr<Query>* slot = FeedbackQuerySlot(s, target);
        if (slot == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return false;
        }
        // The slot may hold a query begun with the other occlusion target. That is an error, and
        // the query goes on running.
        if (!*slot || (*slot)->target != target)
        {
            s.SetError(gl::INVALID_OPERATION);
            return false;
        }
        Query& query = **slot;
        query.active = false;
        // Every occlusion query reports that samples passed.
        query.result = target == FeedbackPrimitivesWritten ? s.transformFeedback->primitivesWritten : 1;
        query.available = false;
        generation = ++query.generation;
        // The slot is emptied last because query refers to the object it holds, and this may be
        // the last reference.
        slot->Reset();
        return true;
    }

    // Drops tasks left over from an earlier run. If one run ended with generation 5 and the query
    // was begun again, task 5 is ignored while it is active, and also after the next end, which
    // raises the generation to 6.
    void QueryTask(Query& query, uint64_t generation) noexcept
    {
        if (!query.active && query.generation == generation)
            query.available = true;
    }

    Value Context::GetQuery(uint32_t target, uint32_t pname)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        core::RCPtr<Query>* slot = FeedbackQuerySlot(s, target);
        if (pname != 0x8865 || slot == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
        Query* query = slot->Get();
        // A running query of the other occlusion target is reported as none.
        if (query != nullptr && query->target != target)
            query = nullptr;
        return Value(static_cast<Object*>(query));
    }

    Value Context::GetQueryParameter(Query* query, uint32_t pname)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        // A target of 0 marks a query that was never begun, so it has no result to give.
        if (query == nullptr || CheckBindable(query, s.id) != ObjectCheck::Valid || query->active || query->target == 0)
        {
            s.SetError(gl::INVALID_OPERATION);
            return Value();
        }
        // Primitive queries answer with a number, occlusion queries with a boolean.
        if (pname == 0x8866)
            return query->target == FeedbackPrimitivesWritten ? Value(uint32_t(query->result)) : Value(query->result != 0);
        if (pname == 0x8867)
            return Value(query->available);
        s.SetError(gl::INVALID_ENUM);
        return Value();
    }

    // A lost context still yields a sync object, without checking the arguments; otherwise bad
    // arguments give null and an error.
    core::RCPtr<Sync> Context::FenceSync(uint32_t condition, uint32_t flags)
    {
        State& s = *state;
        if (s.lost)
            return core::MakeRCPtr<Sync>(s.id, true, s.submitCount);
        if (condition != 0x9117)
        {
            s.SetError(gl::INVALID_ENUM);
            return nullptr;
        }
        if (flags != 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return nullptr;
        }
        return core::MakeRCPtr<Sync>(s.id, false, s.submitCount);
    }

    void SignalSync(Sync& sync) noexcept { sync.signaled = true; }

    uint32_t Context::ClientWaitSync(Sync* sync, uint32_t flags, uint64_t timeout)
    {
        State& s = *state;
        if (s.lost)
            return 0x911D;
        if (sync == nullptr || CheckBindable(sync, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return 0x911D;
        }
        if (flags != 0 && flags != 1)
        {
            s.SetError(gl::INVALID_VALUE);
            return 0x911D;
        }
        // This call never blocks, so only a zero timeout is accepted. Callers poll, and must let
        // the task that runs SignalSync have its turn between calls.
        if (timeout != 0)
        {
            s.SetError(gl::INVALID_OPERATION);
            return 0x911D;
        }
        return sync->signaled ? 0x911A : 0x911B;
    }

    Value Context::GetSyncParameter(Sync* sync, uint32_t pname)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        if (sync == nullptr || CheckBindable(sync, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return Value();
        }
        switch (pname)
        {
        case 0x9112:
            return Value(uint32_t(0x9116));
        case 0x9113:
            return Value(uint32_t(0x9117));
        case 0x9114:
            return Value(uint32_t(sync->signaled ? 0x9119 : 0x9118));
        case 0x9115:
            // Constant, since FenceSync refuses nonzero flags.
            return Value(int32_t(0));
        default:
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
    }
}
