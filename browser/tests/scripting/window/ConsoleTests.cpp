// The console namespace: formatting directives, levels, counters, groups, timers and assert, as the
// lines the engine keeps.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Runs small scripts in a window and compares what the engine's console list gained with the
    // lines expected. The lines are read back as "kind:text", and only the part added since a
    // count taken before the script is compared, so several scripts can run in one test. Counters,
    // timers and open groups also live on between the scripts of a test, so an earlier script can
    // change what a later one prints. The test of sources and lines reads the message records
    // themselves and also installs a listener, which has to be taken off again before the test
    // ends.
    class ConsoleTest : public BindingFixture
    {
    protected:
        // "kind:text" of every console line after the fixture's own, in order.
        std::vector<std::string> Lines()
        {
            std::vector<std::string> out;
            for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
                out.push_back(std::to_string(message.kind) + ":" + std::string(message.text.Data(), message.text.Length()));
            return out;
        }

        // Counts the messages first and cuts that many off the front afterwards, so the list may
        // only grow while the script runs. With 5 messages kept and 2 logged by the script, the
        // result is the entries at 5 and 6.
        std::vector<std::string> LinesOf(const char* script)
        {
            const uint64_t before = engine.ConsoleMessages().Count();
            Evaluate(script);
            std::vector<std::string> lines = Lines();
            return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
        }
    };

    using LineList = std::vector<std::string>;

    TEST_F(ConsoleTest, FormatsDirectivesAndJoinsTheRest)
    {
        struct Case
        {
            const char* script;
            LineList lines;
        };
        // Kinds are 0 for plain output, 1 for warnings and 2 for errors. A directive without an
        // argument stays as written, %% is not shortened, and %c uses up its argument without
        // printing it. Numeric directives read a leading number, so '12px' gives 12, while a
        // symbol gives NaN. An empty log adds no line, and dir prints only its first argument.
        const Case cases[] = {
            {"console.log('a %s c', 'b', 5)", {"0:a b c 5"}},
            {"console.log('100%')", {"0:100%"}},
            {"console.log('%s')", {"0:%s"}},
            {"console.log('%%', 1)", {"0:%% 1"}},
            {"console.log('%d|%f|%i', '12px', '1.5e1', Symbol())", {"0:12|15|NaN"}},
            {"console.log('%cstyled', 'color: red')", {"0:styled"}},
            {"console.log(1, 'x')", {"0:1 x"}},
            {"console.log()", {}},
            {"console.log('%o', 'text')", {"0:text"}},
            {"console.log(-0, null, undefined, true, 10n)", {"0:-0 null undefined true 10n"}},
            {"console.info('i'); console.debug('d'); console.dirxml('x')", {"0:i", "0:d", "0:x"}},
            {"console.warn('w'); console.error('e')", {"1:w", "2:e"}},
            {"console.table([1, 2]); console.dir('x', 'y')", {"0:[ 1, 2 ]", "0:x"}},
            {"console.trace(); console.trace('t')", {"0:console.trace", "0:t"}},
        };
        // The cases share one engine, so a case that left a group open would indent the lines of
        // those after it.
        for (const Case& c : cases)
            EXPECT_EQ(LinesOf(c.script), c.lines) << c.script;
    }

    // The listener is a plain function and cannot capture the test's vector, so it finds it
    // through this pointer, which is null while no test listens.
    std::vector<browser::scripting::ConsoleMessage>* g_heard = nullptr;

    void Hear(const browser::scripting::ConsoleMessage& message)
    {
        if (g_heard != nullptr)
            g_heard->push_back(message);
    }

    // Each message says where its script stood, and the listener hears it as it comes, in a
    // later task as much as in the running script.
    TEST_F(ConsoleTest, MessagesNameTheirSourceAndLineAndReachTheListener)
    {
        std::vector<browser::scripting::ConsoleMessage> heard;
        g_heard = &heard;
        engine.SetConsoleListener(&Hear);
        const uint64_t before = engine.ConsoleMessages().Count();
        // Gives each script a name of its own, which its messages must report as their source.
        // Neither error makes the evaluation itself throw: one is thrown in a timer's task, the
        // other only rejects a promise.
        auto run = [this](const char* source, const char* name) {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView(name));
            EXPECT_FALSE(completion.threw) << source;
        };
        run("\n\nconsole.warn('here')", "http://a.test/s.js");
        run("setTimeout(() => {\n  throw new Error('late');\n}, 0)", "http://a.test/t.js");
        run("\nPromise.reject(new Error('refused'))", "http://a.test/r.js");
        // Stops at the third message, or after ten turns, so a missing message fails the count
        // below instead of hanging.
        for (int turn = 0; turn < 10 && engine.ConsoleMessages().Count() < before + 3; ++turn)
            engine.RunDueTasks();
        // Both are reset before the first ASSERT, which may return early and would leave the
        // engine calling into a vector that no longer exists.
        engine.SetConsoleListener(nullptr);
        g_heard = nullptr;

        struct Expected
        {
            uint8_t kind;
            const char* start;
            const char* source;
            uint32_t line;
        };
        const Expected expected[] = {
            {1, "here", "http://a.test/s.js", 3},
            {2, "Uncaught (in promise) Error: refused", "http://a.test/r.js", 2},
            {2, "Uncaught Error: late", "http://a.test/t.js", 2},
        };
        const auto& messages = engine.ConsoleMessages();
        ASSERT_EQ(messages.Count(), before + 3);
        ASSERT_EQ(heard.size(), 3u);
        for (uint64_t i = 0; i < 3; ++i)
        {
            const browser::scripting::ConsoleMessage& message = messages[before + i];
            const std::string text(message.text.Data(), message.text.Length());
            EXPECT_EQ(message.kind, expected[i].kind) << text;
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix and allows more text after it.
            EXPECT_EQ(text.rfind(expected[i].start, 0), 0u) << text;
            EXPECT_EQ(std::string(message.source.Data(), message.source.Length()), expected[i].source) << text;
            EXPECT_EQ(message.line, expected[i].line) << text;
            EXPECT_EQ(std::string(heard[i].text.Data(), heard[i].text.Length()), text);
        }
    }

    TEST_F(ConsoleTest, AssertLogsOnlyFalseConditions)
    {
        struct Case
        {
            const char* script;
            LineList lines;
        };
        // A string after the condition is a format joined with a colon, whereas another value,
        // such as 7, follows after a space alone.
        const Case cases[] = {
            {"console.assert(true, 'no')", {}},
            {"console.assert(false)", {"2:Assertion failed"}},
            {"console.assert(0, 'why %s', 'so')", {"2:Assertion failed: why so"}},
            {"console.assert(false, 7)", {"2:Assertion failed 7"}},
        };
        for (const Case& c : cases)
            EXPECT_EQ(LinesOf(c.script), c.lines) << c.script;
    }

    TEST_F(ConsoleTest, CountsGroupsAndTimers)
    {
        // A reset without a label touches only the default counter, whose next count is 1 again.
        EXPECT_EQ(LinesOf("console.count(); console.count(); console.count('x'); console.countReset(); console.count();"
                          "console.countReset('none')"),
                  (LineList{"0:default: 1", "0:default: 2", "0:x: 1", "0:default: 1", "1:Count for 'none' does not exist"}));
        // A group's label is printed at the level outside it, and each open group indents by two
        // spaces. The third groupEnd has no group left to close and adds nothing.
        EXPECT_EQ(LinesOf("console.group('g'); console.log('in'); console.groupCollapsed(); console.log('deeper');"
                          "console.groupEnd(); console.groupEnd(); console.groupEnd(); console.log('out')"),
                  (LineList{"0:g", "0:  in", "0:  console.group", "0:    deeper", "0:out"}));
        // Clearing closes both groups, so 'flat' is not indented, but the lines already kept stay
        // in the list.
        EXPECT_EQ(LinesOf("console.group(); console.group(); console.clear(); console.log('flat')"),
                  (LineList{"0:console.group", "0:  console.group", "0:flat"}));
        // Five calls give four lines, because starting a new timer prints nothing. The elapsed
        // time varies, so only the text around it is checked.
        const LineList timers = LinesOf("console.time('t'); console.time('t'); console.timeLog('t', 'more');"
                                     "console.timeEnd('t'); console.timeLog('t')");
        ASSERT_EQ(timers.size(), 4u);
        EXPECT_EQ(timers[0], "1:Timer 't' already exists");
        EXPECT_EQ(timers[1].rfind("0:t: ", 0), 0u);
        EXPECT_NE(timers[1].find(" ms more"), std::string::npos);
        EXPECT_EQ(timers[2].rfind("0:t: ", 0), 0u);
        EXPECT_EQ(timers[2].substr(timers[2].size() - 3), " ms");
        EXPECT_EQ(timers[3], "1:Timer 't' does not exist");
    }

    TEST_F(ConsoleTest, TheNamespaceHasItsShape)
    {
        // Keys come in the order they were defined, so this fixes the order of the members as well
        // as their names.
        EXPECT_EQ(Run("Object.keys(console).join()"),
                  "assert,clear,debug,error,info,log,table,trace,warn,dir,dirxml,count,countReset,group,"
                  "groupCollapsed,groupEnd,time,timeLog,timeEnd");
        EXPECT_EQ(Run("[String(console), console.log.length, Object.getPrototypeOf(Object.getPrototypeOf(console)) === "
                      "Object.prototype, Object.getOwnPropertyDescriptor(window, 'console').enumerable].join()"),
                  "[object console],0,true,false");
    }

    TEST_F(ConsoleTest, ConversionErrorsLeaveNothingLogged)
    {
        // Formatting %s runs the script's own toString, and what that throws must come out of
        // console.log to the caller.
        EXPECT_EQ(Thrown("console.log('%s', {toString() { throw new Error('no text'); }})"), "Error: no text");
        EXPECT_EQ(LinesOf("1"), LineList{});
    }
}
}
