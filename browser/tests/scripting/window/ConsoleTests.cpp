// The console namespace: formatting directives, levels, counters, groups, timers and assert, as the
// lines the engine keeps.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using scripting_tests::BindingFixture;

namespace
{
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
        for (const Case& c : cases)
            EXPECT_EQ(LinesOf(c.script), c.lines) << c.script;
    }

    TEST_F(ConsoleTest, AssertLogsOnlyFalseConditions)
    {
        struct Case
        {
            const char* script;
            LineList lines;
        };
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
        EXPECT_EQ(LinesOf("console.count(); console.count(); console.count('x'); console.countReset(); console.count();"
                          "console.countReset('none')"),
                  (LineList{"0:default: 1", "0:default: 2", "0:x: 1", "0:default: 1", "1:Count for 'none' does not exist"}));
        EXPECT_EQ(LinesOf("console.group('g'); console.log('in'); console.groupCollapsed(); console.log('deeper');"
                          "console.groupEnd(); console.groupEnd(); console.groupEnd(); console.log('out')"),
                  (LineList{"0:g", "0:  in", "0:  console.group", "0:    deeper", "0:out"}));
        EXPECT_EQ(LinesOf("console.group(); console.group(); console.clear(); console.log('flat')"),
                  (LineList{"0:console.group", "0:  console.group", "0:flat"}));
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
        EXPECT_EQ(Run("Object.keys(console).join()"),
                  "assert,clear,debug,error,info,log,table,trace,warn,dir,dirxml,count,countReset,group,"
                  "groupCollapsed,groupEnd,time,timeLog,timeEnd");
        EXPECT_EQ(Run("[String(console), console.log.length, Object.getPrototypeOf(Object.getPrototypeOf(console)) === "
                      "Object.prototype, Object.getOwnPropertyDescriptor(window, 'console').enumerable].join()"),
                  "[object console],0,true,false");
    }

    TEST_F(ConsoleTest, ConversionErrorsLeaveNothingLogged)
    {
        EXPECT_EQ(Thrown("console.log('%s', {toString() { throw new Error('no text'); }})"), "Error: no text");
        EXPECT_EQ(LinesOf("1"), LineList{});
    }
}
