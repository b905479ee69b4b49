// The performance timeline as scripts see it: the coarse clock, timeOrigin against the wall clock,
// marks and measures with every argument form, the entry queries and the receiver checks.

#include "browser/tests/scripting/BindingFixture.h"

#include "browser/scripting/WindowGlobal.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <string>

using scripting_tests::BindingFixture;

namespace
{
    using PerformanceBindingTest = BindingFixture;

    TEST(CoarseClockTest, ReadingsFallOnOneHundredMicrosecondGrid)
    {
        const uint64_t f = core::Clock::Frequency;
        // A second holds 10000 steps of 100 microseconds, hence the division.
        const uint64_t step = f / 10000; // ticks in 100 microseconds
        // With more than two ticks in a step, base + 1 and base + step - 1 are two different
        // points strictly inside the same step, which the cases below rely on.
        ASSERT_GT(step, 2u);
        const uint64_t base = f * 1000; // a whole second: a grid line
        // Each reading is moved down to its grid line before the two are subtracted. From base to
        // base + step - 1 both fall on the same line and give 0, while a single tick from base +
        // step - 1 to base + step crosses a line and gives 0.1. From base + 1 to base + f gives a
        // full 1000, though the readings are one tick short of a second apart.
        const struct
        {
            uint64_t from;
            uint64_t to;
            double expected;
        } cases[] = {
            {base, base, 0},
            {base, base + step - 1, 0},
            {base + step - 1, base + step, 0.1},
            {base, base + 15 * step, 1.5},
            {base + 15 * step, base, -1.5},
            {base + 1, base + f, 1000},
        };
        for (const auto& c : cases)
        {
            EXPECT_DOUBLE_EQ(browser::scripting::CoarseMillisecondsBetween(c.from, c.to), c.expected) << c.from << " " << c.to;
            // The ticks are unsigned, so a plain subtraction would wrap when the second reading is
            // the earlier one. Swapping the arguments must only change the sign.
            EXPECT_DOUBLE_EQ(browser::scripting::CoarseMillisecondsBetween(c.to, c.from), -c.expected);
        }
    }

    TEST_F(PerformanceBindingTest, NowAndTimeOriginFollowTheClocks)
    {
        // The second reading may equal the first, since both can fall on the same step of the
        // clock.
        EXPECT_EQ(Run("var a = performance.now(), b = performance.now(); a >= 0 && b >= a"), "true");
        // One reading, on the 100-microsecond grid (two readings may fall on different steps).
        EXPECT_EQ(Run("var t = performance.now(); Math.abs(Math.round(t * 10) - t * 10) < 1e-6 || 'not on the grid'"), "true");
        // Compares a coarse monotonic reading with the wall clock, so up to 50 ms of difference is
        // allowed.
        EXPECT_EQ(Run("Math.abs(performance.timeOrigin + performance.now() - Date.now()) < 50"), "true");
        EXPECT_EQ(Run("Object.keys(performance.toJSON()).join()"), "timeOrigin,timing,navigation");
        EXPECT_EQ(Run("performance.getEntriesByType('navigation').length"), "1");
        // The list must be the same frozen array at each read. && gives its last operand, so the
        // joined names are returned only when both checks before them hold.
        EXPECT_EQ(Run("var t = PerformanceObserver.supportedEntryTypes; t === PerformanceObserver.supportedEntryTypes &&"
                      " Object.isFrozen(t) && t.join()"),
                  "mark,measure,navigation,resource");
        EXPECT_EQ(Thrown("performance.now.call({})"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("new Performance()"), "TypeError: Illegal constructor");
        // dispatchEvent runs its listeners before it returns, so the count is already 1 when the
        // script ends.
        EXPECT_EQ(Run("var hit = 0; performance.addEventListener('x', () => hit++); performance.dispatchEvent(new Event('x')); hit"),
                  "1");
    }

    TEST_F(PerformanceBindingTest, LegacyTimingReadsTheNavigationAndTheDocumentsMoments)
    {
        // Ten turns let the document finish loading. The cases need a loadEventEnd above zero, and
        // the measure that ends there would otherwise have no moment to use.
        for (int turn = 0; turn < 10; ++turn)
            engine.RunDueTasks();
        // The timing members are wall clock milliseconds, while entries count from the start of
        // the navigation. A measure from 'navigationStart' therefore starts at 0, and its duration
        // is the difference of the two timing members. Moments that did not occur, such as a
        // redirect, read as 0.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"performance.timing === performance.timing && performance.timing.navigationStart === Math.floor(performance.timeOrigin)",
             "true"},
            {"var t = performance.timing; t.loadEventEnd >= t.loadEventStart && t.loadEventStart >= t.domContentLoadedEventEnd &&"
             " t.domContentLoadedEventStart >= t.domInteractive && t.domInteractive >= t.navigationStart && t.loadEventEnd > 0",
             "true"},
            {"performance.timing.unloadEventStart + '|' + performance.timing.redirectStart", "0|0"},
            {"Object.keys(performance.timing.toJSON()).length", "21"},
            {"performance.navigation.type + '|' + performance.navigation.redirectCount + '|' + PerformanceNavigation.TYPE_RESERVED",
             "0|0|255"},
            {"var m = performance.measure('m', 'navigationStart', 'loadEventEnd'); m.startTime === 0 && m.duration ==="
             " performance.timing.loadEventEnd - performance.timing.navigationStart",
             "true"},
            {"performance.getEntriesByType('navigation')[0].duration > 0", "true"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        // The receiver is a real object of the bindings but of another interface, so the getter
        // has to check for its own kind and not just for any wrapped object.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(PerformanceTiming.prototype, 'fetchStart').get.call(performance.navigation)"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(PerformanceBindingTest, MarksCheckTheirArguments)
    {
        // A start time is checked twice, with different errors: NaN fails as the member is
        // converted, and -1 is a valid number that the mark itself refuses. The last case uses a
        // measure as receiver, which is also a performance entry but not a mark.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"performance.mark('navigationStart')",
             "SyntaxError: Failed to execute 'mark' on 'Performance': 'navigationStart' is part of the PerformanceTiming "
             "interface, and cannot be used as a mark name."},
            {"performance.mark('a', {startTime: -1})",
             "TypeError: Failed to execute 'mark' on 'Performance': 'a' cannot have a negative start time."},
            {"performance.mark('a', {startTime: NaN})", "TypeError: The 'startTime' member is not a finite number."},
            {"performance.mark('a', 5)", "TypeError: The provided value is not of type 'PerformanceMarkOptions'."},
            {"performance.mark()",
             "TypeError: Failed to execute 'mark' on 'Performance': 1 argument required, but only 0 present."},
            {"PerformanceMark('a')", "TypeError: Failed to construct 'PerformanceMark': Please use the 'new' operator."},
            {"Object.getOwnPropertyDescriptor(PerformanceMark.prototype, 'detail').get.call("
             "performance.measure('m', {start: 1}))",
             "TypeError: Illegal invocation"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Thrown(c.script), c.expected) << c.script;
        // Reserved names are compared with their case, so a capital N makes this an ordinary mark
        // name.
        EXPECT_EQ(Run("performance.mark('NavigationStart').name"), "NavigationStart");
        EXPECT_EQ(Run("performance.mark('d', {detail: undefined}).detail === null"), "true");
        // The detail is a copy of what was passed, so it is not the same object as o. It is made
        // once, so two reads give the same copy.
        EXPECT_EQ(Run("var o = {x: 1}; var m = performance.mark('d', {detail: o}); m.detail !== o && m.detail === m.detail && m.detail.x"),
                  "1");
        // The constructor only makes an entry. Unlike performance.mark, it does not add it to the
        // timeline, so the lookup by name finds none.
        EXPECT_EQ(Run("var p = new PerformanceMark('solo', {startTime: 3}); p.startTime + '|' + performance.getEntriesByName('solo').length"),
                  "3|0");
        // The mark's detail is not among the members written out.
        EXPECT_EQ(Run("JSON.stringify(Object.keys(performance.mark('k', {startTime: 2}).toJSON()))"),
                  "[\"name\",\"entryType\",\"startTime\",\"duration\"]");
    }

    TEST_F(PerformanceBindingTest, MeasuresResolveTheirEnds)
    {
        // Mark 'a' lies later than mark 'b' so that a measure between them can run backwards. The
        // helper m shows an entry as start/duration.
        Evaluate("performance.mark('a', {startTime: 10}); performance.mark('b', {startTime: 4});"
                 "function m() { var e = performance.measure.apply(performance, arguments); return e.startTime + '/' + e.duration; }");
        // Of start, end and duration the missing one is worked out: end 20 with duration 5 starts
        // at 15, and an end alone starts at 0. A negative duration is kept: from 'a' at 10 to 'b'
        // at 4 gives -6. When a name is used twice, the mark added last counts and not the latest
        // in time, so the new 'a' at 1 gives 4 - 1 = 3. That case stays behind those that need 'a'
        // at 10.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"m('m', {start: 10, duration: 5})", "10/5"},
            {"m('m', {end: 20, duration: 5})", "15/5"},
            {"m('m', {end: 5})", "0/5"},
            {"m('m', undefined, 'a')", "0/10"},
            {"m('m', 'a', 'b')", "10/-6"},
            {"m('m', 'navigationStart', 'a')", "0/10"},
            {"performance.mark('a', {startTime: 1}); m('m', 'a', 'b')", "1/3"},
            {"var e = performance.measure('m'); e.startTime === 0 && e.duration > 0", "true"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        // With both marks unknown the error names 'y', so the end is resolved before the start.
        // 'unloadEventStart' is known as a timing member but has no moment here, which is why it
        // gets another error than a missing mark.
        const struct
        {
            const char* script;
            const char* expected;
        } errors[] = {
            {"m('m', {detail: null})",
             "TypeError: Failed to execute 'measure' on 'Performance': If a non-empty PerformanceMeasureOptions object was "
             "passed, at least one of its 'start' or 'end' properties must be present."},
            {"m('m', {start: 1}, 'b')",
             "TypeError: Failed to execute 'measure' on 'Performance': If a non-empty PerformanceMeasureOptions object was "
             "passed, |end_mark| must not be passed."},
            {"m('m', {start: 1, end: 2, duration: 1})",
             "TypeError: Failed to execute 'measure' on 'Performance': If a non-empty PerformanceMeasureOptions object was "
             "passed, it must not have all of its 'start', 'duration', and 'end' properties defined"},
            {"m('m', 'x', 'y')", "SyntaxError: Failed to execute 'measure' on 'Performance': The mark 'y' does not exist."},
            {"m('m', {start: -1})", "TypeError: Failed to execute 'measure' on 'Performance': A time cannot be negative."},
            {"m('m', {start: Infinity})", "TypeError: The 'start' member is not a finite number."},
            {"m('m', 'unloadEventStart')",
             "InvalidAccessError: Failed to execute 'measure' on 'Performance': 'unloadEventStart' is empty: either the event "
             "hasn't happened yet, or it would provide cross-origin timing information."},
        };
        for (const auto& c : errors)
            EXPECT_EQ(Thrown(c.script), c.expected) << c.script;
    }

    TEST_F(PerformanceBindingTest, QueriesAndClearing)
    {
        // The marks are added out of time order so that the queries have something to sort. One of
        // them is named 'null' to test how a null argument is read.
        Evaluate("performance.clearMarks(); performance.mark('x', {startTime: 5}); performance.mark('y', {startTime: 1});"
                 "performance.mark('x', {startTime: 3}); performance.mark('null', {startTime: 2});"
                 "performance.measure('x', {start: 0, end: 1});");
        // Entries come sorted by start time, so the measure 'x' at 0 precedes the marks 'x' at 3
        // and 5. The total of 6 is four marks, one measure and the navigation entry.
        // clearMarks(null) turns null into the name 'null' and removes that one mark, leaving 3.
        // The clearing cases build on each other and have to keep their order.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"performance.getEntriesByType('mark').map(e => e.name + e.startTime).join()", "y1,null2,x3,x5"},
            {"performance.getEntriesByName('x').map(e => e.entryType).join()", "measure,mark,mark"},
            {"performance.getEntriesByName('x', 'mark').length", "2"},
            {"performance.getEntriesByType('bogus').length", "0"},
            {"performance.getEntries().length", "6"},
            {"performance.clearMarks(null); performance.getEntriesByType('mark').length", "3"},
            {"performance.clearMarks('x'); performance.getEntriesByType('mark').map(e => e.name).join()", "y"},
            {"performance.clearMeasures(); performance.getEntriesByType('measure').length", "0"},
            {"performance.clearMarks(); performance.getEntriesByType('mark').length", "0"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
    }
}
