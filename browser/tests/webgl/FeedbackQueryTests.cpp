// Transform feedback, queries and syncs: the begin rules and their order,
// pause and resume, query results that become available only in a later
// task, the query's fixed target, and syncs signaled later.

#include "ContextTestSupport.h"

#include <gtest/gtest.h>

namespace feedback_query_tests
{
using namespace webgl_test;

namespace
{
    // Builds and links a program whose vertex shader writes a and b, captures the first count
    // names of varyings, and leaves the program in use on the context. Each call therefore
    // replaces the current program, which the begin, pause and resume checks depend on. A count of
    // 0 links a program with nothing to capture.
    core::RCPtr<Program> FeedbackProgram(Context& context, const char* varyings[], uint32_t count, uint32_t mode)
    {
        core::RCPtr<Shader> vs = context.CreateShader(0x8B31);
        core::RCPtr<Shader> fs = context.CreateShader(0x8B30);
        vs->source = core::String("#version 300 es\nout float a;\nout float b;\nvoid main() { a = 1.0; b = 2.0; gl_Position = vec4(0.0); }");
        fs->source = core::String("#version 300 es\nprecision mediump float;\nin float a;\nin float b;\nout vec4 c;\nvoid main() { c = vec4(a, b, 0.0, 1.0); }");
        context.CompileShader(vs.Get());
        context.CompileShader(fs.Get());
        core::RCPtr<Program> program = context.CreateProgram();
        context.AttachShader(program.Get(), vs.Get());
        context.AttachShader(program.Get(), fs.Get());
        // The names and the mode go in before LinkProgram, since in GL they take effect only at a
        // link.
        for (uint32_t i = 0; i < count; ++i)
            program->feedbackVaryings.PushBack(core::String(varyings[i]));
        program->feedbackBufferMode = mode;
        context.LinkProgram(program.Get());
        EXPECT_TRUE(program->linkStatus) << program->infoLog.View().Data();
        context.UseProgram(program.Get());
        return program;
    }
}

TEST(WebGLTransformFeedback, BeginChecksAndPauseResume)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    const char* two[2] = {"a", "b"};
    core::RCPtr<Program> none = FeedbackProgram(context, two, 0, 0x8C8D);
    // The current program has nothing to capture either, so INVALID_ENUM here shows that the mode
    // is checked before the varyings.
    context.BeginTransformFeedback(5);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    context.BeginTransformFeedback(4);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // no feedback varyings

    core::RCPtr<Program> separate = FeedbackProgram(context, two, 2, 0x8C8D);
    core::RCPtr<Buffer> first = core::MakeRCPtr<Buffer>(canvas.S().id, false);
    core::RCPtr<Buffer> second = core::MakeRCPtr<Buffer>(canvas.S().id, false);
    // This program captures two varyings, each into its own binding, 0 and 1. The begins below
    // meet one condition at a time until the last one succeeds.
    context.BindBufferRange(0x8C8E, 0, first.Get(), 0, 0, false);
    context.BeginTransformFeedback(4);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // binding 1 unset
    context.BindBufferRange(0x8C8E, 1, first.Get(), 0, 0, false);
    context.BeginTransformFeedback(4);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // the same buffer twice
    context.BindBufferRange(0x8C8E, 1, second.Get(), 0, 0, false);
    context.BeginTransformFeedback(4);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_TRUE(context.GetParameter(0x8E24).flag);

    // While active: no rebinding, no program switch unless paused.
    context.BindBufferRange(0x8C8E, 2, first.Get(), 0, 0, false);
    // The program uses bindings 0 and 1, yet binding 2 is locked as well while feedback is active.
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.UseProgram(nullptr);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.PauseTransformFeedback(true);
    context.UseProgram(none.Get());
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    context.PauseTransformFeedback(false); // another program than the one begun with
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // The refused resume left feedback paused, which is what lets this switch back succeed.
    context.UseProgram(separate.Get());
    context.PauseTransformFeedback(false);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    // Draws must match the primitive class.
    context.DrawArrays(0, 0, 1);
    // Feedback was begun with mode 4, so a draw with mode 0 is refused.
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.EndTransformFeedback();
    // The first call ended the active feedback; this one finds nothing to end.
    context.EndTransformFeedback();
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
}

TEST(WebGLQueries, ResultsBecomeAvailableInALaterTask)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    core::RCPtr<Query> query = core::MakeRCPtr<Query>(canvas.S().id, false);
    EXPECT_EQ(context.GetQueryParameter(query.Get(), 0x8867).kind, Value::Null);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // never begun
    context.BeginQuery(0x8D6A, query.Get());
    // The current query is kept per target: the one begun shows up under its own target, and the
    // other target stays empty.
    EXPECT_EQ(context.GetQuery(0x8D6A, 0x8865).object.Get(), query.Get());
    EXPECT_FALSE(context.GetQuery(0x8C2F, 0x8865).object);
    uint64_t generation = 0;
    // EndQuery hands out the generation that QueryTask must present later. ASSERT stops the test
    // here because the steps below depend on that number.
    ASSERT_TRUE(context.EndQuery(0x8D6A, generation));
    EXPECT_FALSE(context.GetQueryParameter(query.Get(), 0x8867).flag);
    // Called directly in place of the later task, so the test decides when the result arrives.
    QueryTask(*query, generation);
    EXPECT_TRUE(context.GetQueryParameter(query.Get(), 0x8867).flag);
    // The result for this target is a boolean, not a count, and is true although nothing is drawn
    // between begin and end.
    const Value result = context.GetQueryParameter(query.Get(), 0x8866);
    EXPECT_EQ(result.kind, Value::Boolean);
    EXPECT_TRUE(result.flag);
    // Its target is fixed; a stale task does nothing.
    context.BeginQuery(0x8C2F, query.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.BeginQuery(0x8D6A, query.Get());
    ASSERT_TRUE(context.EndQuery(0x8D6A, generation));
    // The generation before the current one belongs to an earlier run, so its task must not
    // publish a result for the run just ended.
    QueryTask(*query, generation - 1);
    EXPECT_FALSE(query->available);
    // The query already has another target, so INVALID_ENUM shows that an unknown target is caught
    // before the mismatch.
    context.BeginQuery(0x1234, query.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
}

TEST(WebGLSyncs, SignaledInALaterTask)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    EXPECT_FALSE(context.FenceSync(0x1234, 0));
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    core::RCPtr<Sync> sync = context.FenceSync(0x9117, 0);
    ASSERT_TRUE(sync);
    EXPECT_EQ(context.GetSyncParameter(sync.Get(), 0x9114).integer, 0x9118u);
    // A timeout of 0 only polls, so it reports the unsignaled state without an error.
    EXPECT_EQ(context.ClientWaitSync(sync.Get(), 0, 0), 0x911Bu);
    // A non-zero timeout is refused with an error instead of blocking.
    EXPECT_EQ(context.ClientWaitSync(sync.Get(), 0, 5), 0x911Du);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // Nothing else in the test signals the sync, so the change seen below comes from this call
    // alone.
    SignalSync(*sync);
    EXPECT_EQ(context.ClientWaitSync(sync.Get(), 1, 0), 0x911Au);
    EXPECT_EQ(context.GetSyncParameter(sync.Get(), 0x9114).integer, 0x9119u);
    EXPECT_EQ(context.GetSyncParameter(sync.Get(), 0x9112).integer, 0x9116u);
}
}
