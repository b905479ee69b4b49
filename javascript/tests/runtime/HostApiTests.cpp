#include "javascript/runtime/HostApi.h"

#include "core/Platform.h"

#include "javascript/compiler/Parser.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/ScriptFunction.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace host_api_tests
    {
    // Stands for the interpreter: a script whose source is "loop" spins
    // on the interrupt check; "throw ..." throws 42; anything else completes
    // with its source length. Its realm is the current one when it ran.
    class HostRunner final : public ScriptRunner
    {
    public:
        explicit HostRunner(Runtime* runtime) : m_runtime(runtime) {}

        void RunScript(Value& out, CompiledScript& script) override
        {
            ranIn = m_runtime->CurrentRealm();
            entryRealm = m_runtime->EntryRealm();
            const std::string source = script.Source().Data();
            if (source == "loop")
                Spin(m_runtime);
            if (source.rfind("throw", 0) == 0)
                Throw(Value::Number(42));
            out = Value::Number(static_cast<double>(source.size()));
        }
        void CallFunction(Value& out, ScriptFunction*, const Value&, const Value*, uint64_t) override
        {
            out = Value();
        }
        void ConstructFunction(Value& out, ScriptFunction*, const Value*, uint64_t, Object*) override
        {
            out = Value();
        }
        const void* InnermostFrameMarker() const noexcept override { return &marker; }
        Realm* GetIncumbentRealm() override { return hostIncumbentRealm; }
        void AppendStackTrace(Utf16Builder& out, uint32_t limit, Object*) override
        {
            limitSeen = limit;
            out.AppendUtf8(core::StringView("\n    at a.js:3:5"));
        }

        // A loop that reaches the interrupt check, as script loops do.
        static void Spin(Runtime* runtime)
        {
            for (int i = 0; i < 100000; ++i)
                runtime->CountInterruptCheck();
        }

        Realm* ranIn = nullptr;
        Realm* entryRealm = nullptr;
        uint32_t limitSeen = 0;
        int marker = 0;

    private:
        Runtime* m_runtime;
    };

    class HostApiTest : public ::testing::Test
    {
    protected:
        HostApiTest() : runner(&test.runtime) { runtime().SetScriptRunner(&runner); }

        Runtime& runtime() { return test.runtime; }

        static std::string Text(const Value& value)
        {
            return value.IsString() ? std::string(value.AsString()->ToUtf8().Data()) : std::string("(not a string)");
        }
        std::string Message(const Completion& completion)
        {
            if (!completion.value.IsObject())
                return "(not an object)";
            return Text(test.Read(static_cast<Object*>(completion.value.AsCell()), "message"));
        }
        std::string Stack(const Completion& completion)
        {
            return Text(test.Read(static_cast<Object*>(completion.value.AsCell()), "stack"));
        }

        testing::TestRealm test;
        HostRunner runner;
    };

    struct HookRecord
    {
        std::vector<double> thrown;
    };

    void RecordThrown(Runtime*, const Value* thrown, Object*, void* context)
    {
        static_cast<HookRecord*>(context)->thrown.push_back(thrown->IsNumber() ? thrown->AsNumber() : -1);
    }

    // A parse error makes a thrown SyntaxError whose message carries the
    // source name, line and column; the stack text adds the frames.
    TEST_F(HostApiTest, EvaluateReportsParseErrorsWithThePosition)
    {
        Completion completion;
        runtime().Evaluate(completion, core::StringView("let x = ;"), core::StringView("a.js"));
        EXPECT_TRUE(completion.threw);
        EXPECT_FALSE(completion.stopped);
        const std::string message = Message(completion);
        EXPECT_NE(message.find(" (a.js:1:9)"), std::string::npos) << message;
        EXPECT_EQ(Stack(completion), "SyntaxError: " + message + "\n    at a.js:3:5");
        EXPECT_EQ(static_cast<Object*>(completion.value.AsCell())->Prototype(),
                  test.Fixed(FixedIntrinsic::SyntaxErrorPrototype));

        runtime().Evaluate(completion, core::StringView("1 + 2"), core::StringView("a.js"));
        EXPECT_FALSE(completion.threw);
        EXPECT_EQ(completion.value.AsNumber(), 5);
        runtime().Evaluate(completion, core::StringView("throw 1"), core::StringView("a.js"));
        EXPECT_TRUE(completion.threw);
        EXPECT_EQ(completion.value.AsNumber(), 42);
    }

    // The event-handler form: a bare parse message, and otherwise a function
    // closing over object environments of the scope objects, the last
    // innermost, above the realm's global environment.
    TEST_F(HostApiTest, CompileFunctionNestsScopeObjectsAndReportsBareMessages)
    {
        Completion completion;
        runtime().CompileFunction(completion, core::StringView("onclick"), core::StringView("event"),
                                  core::StringView("return ("), nullptr, 0);
        EXPECT_TRUE(completion.threw);
        const std::string message = Message(completion);
        EXPECT_EQ(message.find('('), std::string::npos) << message;
        EXPECT_FALSE(message.empty());

        CellRef global = Environment::Create(runtime().GetHeap(), nullptr, 0);
        test.GetRealm()->SetGlobalEnvironment(global.Get());
        CellRef a = test.NewObject(), b = test.NewObject(), c = test.NewObject();
        Object* const scopes[] = {a.As<Object>(), b.As<Object>(), c.As<Object>()};
        runtime().CompileFunction(completion, core::StringView("onclick"), core::StringView("event"),
                                  core::StringView("return event;"), scopes, 3);
        ASSERT_FALSE(completion.threw);
        ScriptFunction* function = static_cast<ScriptFunction*>(completion.value.AsCell());
        ASSERT_TRUE(function->IsScriptFunction());
        EXPECT_EQ(Text(test.Read(function, "name")), "onclick");
        EXPECT_EQ(Text(test.Read(function, "length")), "(not a string)");
        EXPECT_EQ(test.Read(function, "length").AsNumber(), 1);
        EXPECT_EQ(function->Prototype(), test.Fixed(FixedIntrinsic::FunctionPrototype));
        Environment* environment = function->GetEnvironment();
        for (Object* expected : {scopes[2], scopes[1], scopes[0]})
        {
            ASSERT_NE(environment, nullptr);
            EXPECT_EQ(environment->BindingObject(), expected);
            EXPECT_TRUE(environment->IsWith());
            environment = environment->Outer();
        }
        EXPECT_EQ(environment, global.Get());
        test.GetRealm()->SetGlobalEnvironment(nullptr);
    }

    // A prepared script that failed to parse gives the formatted SyntaxError;
    // one parsed on a table of its own runs on this runtime's atoms; a realm
    // given to RunScript is current only while it runs, also when it throws.
    TEST_F(HostApiTest, RunScriptTakesPreparedScriptsAndRestoresTheRealm)
    {
        PreparedScript failed;
        failed.error.message = core::String(core::StringView("Unexpected end of input"));
        failed.error.line = 2;
        failed.error.column = 7;
        failed.sourceName = core::String(core::StringView("b.js"));
        Completion completion;
        runtime().RunScript(completion, nullptr, failed);
        EXPECT_TRUE(completion.threw);
        EXPECT_EQ(Message(completion), "Unexpected end of input (b.js:2:7)");

        PreparedScript prepared;
        prepared.stringTable.Reset(new AtomTable());
        {
            Parser parser(*prepared.stringTable);
            prepared.script = parser.ParseScript(core::StringView("throw x"), core::StringView("c.js"), false);
        }
        ASSERT_TRUE(prepared.script);
        CellRef other(runtime().GetHeap().NewCell<Realm>());
        Realm* before = runtime().CurrentRealm();
        runtime().RunScript(completion, other.As<Realm>(), prepared);
        EXPECT_TRUE(completion.threw);
        EXPECT_EQ(completion.value.AsNumber(), 42);
        EXPECT_EQ(runner.ranIn, other.Get());
        EXPECT_EQ(runner.entryRealm, other.Get());
        EXPECT_EQ(runtime().CurrentRealm(), before);
        EXPECT_FALSE(prepared.script);
        EXPECT_FALSE(prepared.stringTable);
    }

    // The deadline: a call that reaches an interrupt check is stopped and no
    // native handler of script exceptions sees it; a call that reaches none
    // returns normally, unless a job it queued loops, which the checkpoint
    // stops.
    TEST_F(HostApiTest, DeadlineStopsLoopsButNotShortCalls)
    {
        bool caught = false;
        CellRef looping = test.Function([&](const CallContext& context) {
            try
            {
                HostRunner::Spin(context.runtime);
            }
            catch (const ThrownValue&)
            {
                caught = true;
            }
            return Value();
        });
        CellRef quick = test.Function([](const CallContext&) { return Value::Number(3); });
        CellRef queuing = test.Function([&](const CallContext& context) {
            context.runtime->QueueMicrotask(Value::FromCell(looping.Get()));
            return Value::Number(4);
        });
        runtime().SetDeadline(0);

        Completion completion;
        runtime().Call(completion, Value::FromCell(looping.Get()), Value(), nullptr, 0);
        EXPECT_TRUE(completion.threw);
        EXPECT_TRUE(completion.stopped);
        EXPECT_FALSE(caught);
        EXPECT_EQ(Message(completion), "The script was stopped, having run past its deadline");

        runtime().Call(completion, Value::FromCell(quick.Get()), Value(), nullptr, 0);
        EXPECT_FALSE(completion.threw);
        EXPECT_EQ(completion.value.AsNumber(), 3);

        runtime().Call(completion, Value::FromCell(queuing.Get()), Value(), nullptr, 0);
        EXPECT_TRUE(completion.threw);
        EXPECT_TRUE(completion.stopped);
        // The stopped job's successors wait for the next checkpoint; the
        // stopped one is gone.
        EXPECT_TRUE(runtime().Jobs().IsEmpty());
        runtime().ClearDeadline();

        // Outside a host entry the budget runs out without a stop.
        runtime().SetDeadline(0);
        EXPECT_NO_THROW(HostRunner::Spin(&runtime()));
        runtime().ClearDeadline();
    }

    // A loop whose every turn is slow (here a native call that works two milliseconds and then
    // reaches one check, as a script loop around a long built-in does) meets its deadline within
    // a few turns, not after a full budget of them. Counted in turns, not in time.
    TEST_F(HostApiTest, SlowTurnsMeetTheDeadlineWithinAFewOfThem)
    {
        int turns = 0;
        CellRef slowLoop = test.Function([&](const CallContext& context) {
            for (;;)
            {
                const uint64_t until = core::Clock::Now() + core::Clock::Frequency / 500;
                while (core::Clock::Now() < until)
                {
                }
                ++turns;
                context.runtime->CountInterruptCheck();
            }
            return Value();
        });
        // A tenth of a second is some fifty turns; a budget of 1024 turns was two seconds.
        runtime().SetDeadline(core::Clock::Now() + core::Clock::Frequency / 10);
        Completion completion;
        runtime().Call(completion, Value::FromCell(slowLoop.Get()), Value(), nullptr, 0);
        runtime().ClearDeadline();
        EXPECT_TRUE(completion.stopped);
        EXPECT_LT(turns, 200);
    }

    // A call made from inside a host entry does not run the checkpoint; the
    // job it queued runs when the outermost entry finishes.
    TEST_F(HostApiTest, NestedCallsLeaveTheCheckpointToTheOutermostEntry)
    {
        std::vector<std::string> order;
        CellRef job = test.Function([&](const CallContext&) {
            order.push_back("job");
            return Value();
        });
        CellRef inner = test.Function([&](const CallContext& context) {
            context.runtime->QueueMicrotask(Value::FromCell(job.Get()));
            order.push_back("inner");
            return Value();
        });
        CellRef outer = test.Function([&](const CallContext& context) {
            Completion nested;
            context.runtime->Call(nested, Value::FromCell(inner.Get()), Value(), nullptr, 0);
            order.push_back("after inner");
            return Value();
        });
        Completion completion;
        runtime().Call(completion, Value::FromCell(outer.Get()), Value(), nullptr, 0);
        EXPECT_FALSE(completion.threw);
        EXPECT_EQ(order, (std::vector<std::string>{"inner", "after inner", "job"}));
    }

    // A job that throws is reported and the next one still runs; a
    // checkpoint asked for inside a job returns at once; the incumbent realm
    // recorded at queueing is set while the callback runs.
    TEST_F(HostApiTest, JobsReportThrowsAndNestedCheckpointsReturnAtOnce)
    {
        HookRecord hook;
        runtime().SetErrorHook(RecordThrown, &hook);
        std::vector<std::string> order;
        bool nestedResult = false;
        Realm* incumbentSeen = nullptr;
        CellRef throwing = test.Function([&](const CallContext&) -> Value {
            order.push_back("throwing");
            Throw(Value::Number(7));
        });
        CellRef checking = test.Function([&](const CallContext& context) {
            order.push_back("checking");
            incumbentSeen = runner.GetIncumbentRealm();
            nestedResult = context.runtime->RunMicrotasks();
            return Value();
        });
        CellRef last = test.Function([&](const CallContext&) {
            order.push_back("last");
            return Value();
        });
        CellRef incumbent(runtime().GetHeap().NewCell<Realm>());
        runtime().QueueMicrotask(Value::FromCell(throwing.Get()));
        {
            IncumbentRealmScope scope(&runtime(), incumbent.As<Realm>());
            runtime().QueueMicrotask(Value::FromCell(checking.Get()));
        }
        runtime().QueueMicrotask(Value::FromCell(last.Get()));
        runtime().QueueMicrotask(Value::Number(1));
        EXPECT_EQ(runner.hostIncumbentRealm, nullptr);

        EXPECT_TRUE(runtime().RunMicrotasks());
        EXPECT_EQ(order, (std::vector<std::string>{"throwing", "checking", "last"}));
        EXPECT_TRUE(nestedResult);
        EXPECT_EQ(incumbentSeen, incumbent.Get());
        // The thrown 7, then the TypeError of calling a number.
        ASSERT_EQ(hook.thrown.size(), 2u);
        EXPECT_EQ(hook.thrown[0], 7);
        EXPECT_EQ(hook.thrown[1], -1);
        runtime().SetErrorHook(nullptr, nullptr);
    }

    // Past 255 taken jobs, a job queued by a running job moves the untaken
    // ones to the front first; every job still runs in queue order.
    TEST_F(HostApiTest, TheQueueCompactsAndKeepsOrder)
    {
        std::vector<int> order;
        std::vector<CellRef> functions;
        for (int i = 0; i < 600; ++i)
            functions.push_back(test.Function([&order, &functions, i](const CallContext& context) {
                order.push_back(i);
                if (i == 300)
                    context.runtime->QueueMicrotask(Value::FromCell(functions[600].Get()));
                if (i == 301)
                {
                    // 299 untaken jobs moved down, then the new one appended.
                    EXPECT_EQ(context.runtime->Jobs().ReadPosition(), 1u);
                    EXPECT_EQ(context.runtime->Jobs().Count(), 300u);
                }
                return Value();
            }));
        functions.push_back(test.Function([&](const CallContext&) {
            order.push_back(600);
            return Value();
        }));
        for (int i = 0; i < 600; ++i)
            runtime().QueueMicrotask(Value::FromCell(functions[i].Get()));
        EXPECT_TRUE(runtime().RunMicrotasks());
        ASSERT_EQ(order.size(), 601u);
        for (int i = 0; i <= 600; ++i)
            EXPECT_EQ(order[i], i);
        EXPECT_EQ(runtime().Jobs().Count(), 0u);
    }

    // A full queue grows while a job runs: the untaken jobs move to the front
    // of the larger array (the taken ones are gone), and a job queued by a
    // job queued while draining still runs in order.
    TEST_F(HostApiTest, TheQueueGrowsWhileDrainingAndKeepsOrder)
    {
        std::vector<int> order;
        std::vector<CellRef> functions;
        for (int i = 0; i < 6; ++i)
            functions.push_back(test.Function([&order, &functions, i](const CallContext& context) {
                order.push_back(i);
                if (i == 1)
                {
                    // Four records, one taken: the fifth grows the array.
                    EXPECT_EQ(context.runtime->Jobs().ReadPosition(), 2u);
                    context.runtime->QueueMicrotask(Value::FromCell(functions[4].Get()));
                    EXPECT_EQ(context.runtime->Jobs().ReadPosition(), 0u);
                    EXPECT_EQ(context.runtime->Jobs().Count(), 3u);
                }
                if (i == 4)
                    context.runtime->QueueMicrotask(Value::FromCell(functions[5].Get()));
                return Value();
            }));
        for (int i = 0; i < 4; ++i)
            runtime().QueueMicrotask(Value::FromCell(functions[i].Get()));
        EXPECT_TRUE(runtime().RunMicrotasks());
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(runtime().Jobs().Count(), 0u);
        EXPECT_TRUE(runtime().Jobs().IsEmpty());
    }

    // Engine errors ask the interpreter for frames up to Error.stackTraceLimit,
    // read without running anything.
    TEST_F(HostApiTest, EngineErrorsPassTheStackTraceLimitToTheInterpreter)
    {
        CellRef errorConstructor = test.NewObject();
        test.Put(test.Fixed(FixedIntrinsic::ErrorPrototype), "constructor", Value::FromCell(errorConstructor.Get()));
        const struct
        {
            Value limit;
            uint32_t expected;
        } cases[] = {
            {Value::Number(2.9), 2},
            {Value::Number(0), 0},
            {Value::Number(-5), 0},
            {Value::Number(1e12), 0xFFFFFFFFu},
            {Value(runtime().Intern(core::StringView("3"))), 0xFFFFFFFFu},
        };
        for (const auto& c : cases)
        {
            test.Put(errorConstructor.As<Object>(), "stackTraceLimit", c.limit);
            CellRef error = runtime().NewError(uint8_t(ErrorKind::TypeError), core::StringView("m"));
            EXPECT_EQ(runner.limitSeen, c.expected);
        }
    }

    // A host call in a realm sets the interpreter's incumbent realm with the
    // innermost frame as marker for the call only, also when it throws.
    TEST_F(HostApiTest, CallInRealmSetsTheIncumbentRealmForTheCallOnly)
    {
        CellRef incumbent(runtime().GetHeap().NewCell<Realm>());
        Realm* seen = nullptr;
        const void* marker = nullptr;
        CellRef throwing = test.Function([&](const CallContext&) -> Value {
            seen = runner.hostIncumbentRealm;
            marker = runner.hostIncumbentMarker;
            Throw(Value::Number(1));
        });
        Completion completion;
        runtime().CallInRealm(completion, Value::FromCell(throwing.Get()), incumbent.As<Realm>(), Value(), nullptr, 0);
        EXPECT_TRUE(completion.threw);
        EXPECT_EQ(seen, incumbent.Get());
        EXPECT_EQ(marker, &runner.marker);
        EXPECT_EQ(runner.hostIncumbentRealm, nullptr);
        EXPECT_EQ(runner.hostIncumbentMarker, nullptr);

        Value out;
        EXPECT_THROW(runtime().CallWithRealms(out, Value::FromCell(throwing.Get()), incumbent.As<Realm>(), Value(),
                                              nullptr, 0),
                     ThrownValue);
        EXPECT_EQ(runner.hostIncumbentRealm, nullptr);
    }

    // Source compiled from inside running script nests as deep as at the
    // outermost entry: 1,900 levels parse in both, 2,100 are refused
    // in both, from a host function called by script too.
    TEST_F(HostApiTest, ScriptCompiledFromInsideScriptNestsAsDeepAsAtTheOutermostEntry)
    {
        struct Case
        {
            int depth;
            const char* outcome;
        };
        const Case cases[] = {
            {1900, "ran"},
            {2100, "SyntaxError: The source is nested too deep (deep.js:1:"},
        };
        for (const Case& c : cases)
        {
            const std::string deep = std::string(c.depth, '(') + "1" + std::string(c.depth, ')');
            auto outcome = [&](Runtime* runtime) {
                Completion completion;
                runtime->Evaluate(completion, core::StringView(deep.c_str()), core::StringView("deep.js"));
                return completion.threw ? "SyntaxError: " + Message(completion) : std::string("ran");
            };
            EXPECT_EQ(outcome(&runtime()).rfind(c.outcome, 0), 0u) << c.depth << ": " << outcome(&runtime());
            std::string nestedOutcome;
            CellRef nested = test.Function([&](const CallContext& context) {
                nestedOutcome = outcome(context.runtime);
                return Value();
            });
            Completion completion;
            runtime().Call(completion, Value::FromCell(nested.Get()), Value(), nullptr, 0);
            EXPECT_EQ(nestedOutcome.rfind(c.outcome, 0), 0u) << c.depth << ": " << nestedOutcome;
        }
    }
    }
}
