// The performance timeline as scripts see it: the coarse clock, timeOrigin against the wall clock,
// marks and measures with every argument form, the entry queries and the receiver checks, resource
// entries with their limited buffer, the navigation entry, and PerformanceObserver.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/net/ResourceTiming.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <string>

namespace performance_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using PerformanceBindingTest = BindingFixture;

    // Resource entries reported the way the page reports its own fetches, at known moments.
    class ResourceTimingTest : public BindingFixture
    {
    protected:
        // A finished fetch of the URL from start to end milliseconds after the window's time origin.
        void Report(const char* url, double startMs, double endMs, bool allowed = true)
        {
            // Integer ticks per millisecond, so a moment given in milliseconds turns into clock
            // ticks by one multiplication. The product is truncated to whole ticks before it is
            // added to the time origin, which is why a script reads Report(url, 10, 25) back as
            // startTime 10 and duration 15.
            const uint64_t ticksPerMs = core::Clock::Frequency / 1000;
            // Fields not assigned below keep their defaults. No moment between start and end is
            // filled in, so the tests also cover how a script sees a fetch without connection
            // details: with permission, those moments read as the fetch's start.
            browser::ResourceTiming timing;
            timing.name = core::String(url);
            timing.initiatorType = core::String("img");
            timing.startTime = window->timeOrigin + static_cast<uint64_t>(startMs * ticksPerMs);
            timing.endTime = window->timeOrigin + static_cast<uint64_t>(endMs * ticksPerMs);
            // One flag drives the permission to see timings, the permission to read the body, and
            // the status, type and sizes. A refused fetch therefore carries zeros and an empty
            // type already in the record, while its start and end are still real.
            timing.timingAllowed = allowed;
            timing.readable = allowed;
            timing.status = allowed ? 200 : 0;
            timing.contentType = core::String(allowed ? "image/png" : "");
            timing.encodedBodySize = allowed ? 1000 : 0;
            timing.decodedBodySize = allowed ? 1000 : 0;
            // Hands the record over synchronously, so the entry can be queried as soon as Report
            // returns. Observers and the buffer-full event need a later turn of the event loop.
            engine.ResourceTimingReady(*page, timing);
        }

        void ReportMany(int count)
        {
            for (int i = 0; i < count; ++i)
                Report(("https://a.test/" + std::to_string(i)).c_str(), 1, 2);
        }

        // Tasks may queue further tasks, such as an event whose listener changes the buffer, so
        // several turns are taken. Nothing sleeps here: work that waits for a timer in the future
        // is not reached by turning alone.
        void Turn(int turns = 5)
        {
            for (int i = 0; i < turns; ++i)
                engine.RunDueTasks();
        }

        // Counts messages, not occurrences: a message holding the text twice adds 1, since the
        // comparison yields 0 or 1. The level is not looked at, so reported exceptions count as
        // well as warnings.
        uint64_t Warnings(const char* part) const
        {
            // The text is copied with its explicit length, so the search does not depend on a
            // terminating zero in the message.
            uint64_t count = 0;
            for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
                count += std::string(message.text.Data(), message.text.Length()).find(part) != std::string::npos;
            return count;
        }
    };

    TEST_F(ResourceTimingTest, AnEntryShowsWhatItsOriginMaySee)
    {
        // The first fetch lasts 25 - 10 = 15 ms. The second ends 10 ms before it starts and lacks
        // permission, which puts the clamped duration and the hidden moments into one record.
        // Starting at 10 and 30 fixes them as r[0] and r[1].
        Report("https://a.test/seen.png", 10, 25);
        Report("http://b.test/hidden.png", 30, 20, false);
        // Rows run in order in one page and share its globals: the first declares r, the second e,
        // and later rows read them, so a row cannot be moved or run alone. The transferSize of
        // 1300 is the encoded size of 1000 plus the 300 that the Resource Timing standard adds for
        // headers. The hidden entry gets 0 there, without that addition.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"var r = performance.getEntriesByType('resource'); r.length + r[0].entryType + r[0].initiatorType", "2resourceimg"},
            {"var e = r[0]; [e.startTime, e.duration, e.fetchStart, e.domainLookupStart, e.connectEnd, e.requestStart,"
             " e.secureConnectionStart, e.responseStart, e.finalResponseHeadersStart, e.responseEnd].join()",
             "10,15,10,10,10,10,10,25,25,25"},
            {"[e.transferSize, e.encodedBodySize, e.decodedBodySize, e.responseStatus, e.contentType].join()",
             "1300,1000,1000,200,image/png"},
            {"[e.nextHopProtocol, e.deliveryType, e.contentEncoding, e.renderBlockingStatus, e.workerStart, e.redirectStart].join('|')",
             "|||non-blocking|0|0"},
            {"e.serverTiming === e.serverTiming && Object.isFrozen(e.serverTiming) && e.serverTiming.length", "0"},
            // Without timing permission only the fetch's ends show; a record ending before it starts lasts 0.
            {"var h = r[1]; [h.startTime, h.duration, h.fetchStart, h.domainLookupStart, h.connectStart, h.requestStart,"
             " h.responseStart, h.secureConnectionStart, h.responseEnd, h.transferSize, h.responseStatus].join()",
             "30,0,30,0,0,0,0,0,20,0,0"},
            {"Object.keys(e.toJSON()).join()",
             "name,entryType,startTime,duration,initiatorType,deliveryType,nextHopProtocol,workerStart,redirectStart,"
             "redirectEnd,fetchStart,domainLookupStart,domainLookupEnd,connectStart,connectEnd,secureConnectionStart,"
             "requestStart,finalResponseHeadersStart,firstInterimResponseStart,responseStart,responseEnd,transferSize,"
             "encodedBodySize,decodedBodySize,responseStatus,renderBlockingStatus,contentType,contentEncoding,serverTiming"},
            {"performance.getEntries().filter(x => x.entryType == 'resource').length", "2"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        // The receiver is a real performance entry, but a mark. The getter has to check for a
        // resource entry in particular; accepting the common base would read timing data that a
        // mark does not have.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(PerformanceResourceTiming.prototype, 'fetchStart').get.call("
                         "performance.mark('m'))"),
                  "TypeError: Illegal invocation");
        // Runs last because it empties what the rows above query.
        EXPECT_EQ(Run("performance.clearResourceTimings(); performance.getEntriesByType('resource').length"), "0");
    }

    TEST_F(ResourceTimingTest, TheBufferHoldsItsLimitAndOneFullEventMakesRoom)
    {
        // The listener text is the body of the event handler, run after the counter is raised. The
        // expected text is the number of events, the number of entries, and the name of the last
        // entry, with 0 in place of the name when exactly 250 entries remain.
        const struct
        {
            const char* listener;
            const char* expected;
        } cases[] = {
            // Nobody makes room: the held entries are dropped.
            {"", "1|250|0"},
            // A larger limit takes the held entries in arrival order, in the event's own task.
            {"performance.setResourceTimingBufferSize(300);", "1|252|https://a.test/251"},
            // Clearing makes the held entries the start of the buffer.
            {"performance.clearResourceTimings();", "1|2|https://a.test/251"},
        };
        for (const auto& c : cases)
        {
            // A fresh page per row resets the buffer, its limit and the listeners. Without it the
            // limit of 300 from the second row would still hold in the third, and its event would
            // not fire after 250 entries.
            Load("<p>");
            // The counter is raised before the row's own code, so fired shows how often the event
            // came whatever the listener does. Setting the handler attribute to null must not
            // disturb the listener added with addEventListener.
            Evaluate((std::string("var fired = 0; performance.onresourcetimingbufferfull = null;"
                                  "performance.addEventListener('resourcetimingbufferfull', e => { fired++; ") +
                      c.listener + " });")
                         .c_str());
            // Two more than the default limit of 250, so entries 250 and 251 are the ones held
            // back. Two held entries with one event show that the event is not fired per entry.
            ReportMany(252);
            // Checked before any turn: the event is queued as a task, so fired is still 0 and the
            // two held entries are not visible yet.
            EXPECT_EQ(Run("fired + '|' + performance.getEntriesByType('resource').length"), "0|250") << c.listener;
            Turn();
            // With no room made, the two held entries are lost and 250 stay. With the limit at 300
            // both are appended, 250 + 2 = 252. After clearing, the two are all there is. In the
            // last two cases the final name is entry 251.
            EXPECT_EQ(Run("var r = performance.getEntriesByType('resource');"
                          " fired + '|' + r.length + '|' + (r.length == 250 ? 0 : r[r.length - 1].name)"),
                      c.expected)
                << c.listener;
        }
        // The argument is converted as an unsigned 32-bit integer: -1 wraps to 4294967295, so all
        // five entries fit, and NaN becomes 0, so none does. Neither is an error.
        const struct
        {
            const char* size;
            const char* entries;
        } limits[] = {{"0", "0"}, {"-1", "5"}, {"NaN", "0"}, {"3", "3"}};
        for (const auto& c : limits)
        {
            // Again a new page, so that neither the entries nor the limit of the previous row are
            // counted.
            Load("<p>");
            Evaluate((std::string("performance.setResourceTimingBufferSize(") + c.size + ")").c_str());
            ReportMany(5);
            // The event gets its turn, but no listener makes room. The entries over the limit are
            // dropped rather than added late: a limit of 3 leaves 3 of 5.
            Turn();
            EXPECT_EQ(Run("performance.getEntriesByType('resource').length"), c.entries) << c.size;
        }
        // A missing argument is refused before any conversion. Were it converted like undefined,
        // it would become 0 and silently turn the buffer off.
        EXPECT_EQ(Thrown("performance.setResourceTimingBufferSize()"),
                  "TypeError: Failed to execute 'setResourceTimingBufferSize' on 'Performance': 1 argument required, but "
                  "only 0 present.");
    }

    TEST_F(ResourceTimingTest, ObserversSeeEveryResourceEntryAlsoThoseTheBufferDrops)
    {
        // The observer is registered before the fetches are reported and does not ask for buffered
        // entries, so what it counts comes from live delivery and not from the buffer.
        Evaluate("var seen = 0; new PerformanceObserver(l => { seen += l.getEntries().length; }).observe({type: 'resource'});"
                 "performance.setResourceTimingBufferSize(1);");
        ReportMany(3);
        Turn();
        // All three entries reach the observer though the buffer keeps the first alone. Delivery
        // to observers must therefore not depend on whether the buffer took the entry.
        EXPECT_EQ(Run("seen + '|' + performance.getEntriesByType('resource').length"), "3|1");
    }

    TEST_F(ResourceTimingTest, ObserversTakeTheirKindsAndAreDeliveredInALaterTask)
    {
        // Rows share one page, and the first three also share calls and the observer o, so their
        // results build on each other. The first reads 0 because the callback has not run inside
        // mark() itself. The second sees the entry a, with droppedEntriesCount in the first
        // callback's options. The third adds b and c in one callback, whose options are empty.
        // Observers of earlier rows stay registered, but write to variables of their own.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"var calls = []; var o = new PerformanceObserver((list, self, options) => calls.push(list.getEntries().map(e =>"
             " e.name).join() + ':' + (self === o) + ':' + JSON.stringify(options))); o.observe({type: 'mark'});"
             " performance.mark('a'); var now = calls.length; done = now;",
             "0"},
            {"setTimeout(() => { done = calls.join(' '); });", "a:true:{\"droppedEntriesCount\":0}"},
            {"performance.mark('b'); performance.mark('c'); setTimeout(() => { done = calls.join(' '); });",
             "a:true:{\"droppedEntriesCount\":0} b,c:true:{}"},
            // Buffered entries of a type come in one callback; entryTypes replaces the kinds, type adds to them.
            {"performance.clearMarks(); performance.mark('x'); performance.mark('y'); var got = [];"
             " new PerformanceObserver(l => got.push(l.getEntries().length)).observe({type: 'mark', buffered: true});"
             " setTimeout(() => { done = got.join(); });",
             "2"},
            {"var kinds = []; var p = new PerformanceObserver(l => l.getEntries().forEach(e => kinds.push(e.entryType)));"
             " p.observe({entryTypes: ['mark']}); p.observe({entryTypes: ['measure']}); performance.mark('m');"
             " performance.measure('n'); setTimeout(() => { done = kinds.join(); });",
             "measure"},
            {"var both = []; var q = new PerformanceObserver(l => l.getEntries().forEach(e => both.push(e.entryType)));"
             " q.observe({type: 'mark'}); q.observe({type: 'measure'}); performance.mark('m'); performance.measure('n');"
             " setTimeout(() => { done = both.join(); });",
             // The measure starts at 0, before the mark.
             "measure,mark"},
            // takeRecords empties the buffer unsorted, and disconnect drops what waits.
            {"var t = []; var r = new PerformanceObserver(() => t.push('called')); r.observe({type: 'mark'});"
             " performance.mark('late', {startTime: 9}); performance.mark('early', {startTime: 1});"
             " var taken = r.takeRecords().map(e => e.name).join(); r.observe({type: 'mark'}); performance.mark('z');"
             " r.disconnect(); setTimeout(() => { done = taken + '|' + t.length + '|' + r.takeRecords().length; });",
             "late,early|0|0"},
            // The entry list sorts by startTime and filters like the Performance object.
            {"var lists = []; new PerformanceObserver(l => lists.push(l.getEntries().map(e => e.name).join() + '/' +"
             " l.getEntriesByName('s2').length + '/' + l.getEntriesByType('mark').length + '/' + l.getEntriesByName('s2',"
             " 'measure').length)).observe({type: 'mark'}); performance.mark('s2', {startTime: 20});"
             " performance.mark('s1', {startTime: 10}); setTimeout(() => { done = lists.join(); });",
             "s1,s2/1/2/0"},
            // A throwing callback is reported and the next observer still gets its list.
            {"var after = 0; new PerformanceObserver(() => { throw new Error('boom'); }).observe({type: 'measure'});"
             " new PerformanceObserver(l => { after += l.getEntries().length; }).observe({type: 'measure'});"
             " performance.measure('k'); setTimeout(() => { done = after; });",
             "1"},
        };
        // Settled waits for the script to set done, since the results appear after the script
        // itself has returned. Most rows set it from a timer queued after their entries, which
        // gives the observers' task its turn first.
        for (const auto& c : cases)
            EXPECT_EQ(Settled(c.script), c.expected) << c.script;
        // One throwing observer and one measure after its registration give exactly one report.
        // The exception goes to the console and does not stop the delivery to the observer
        // registered after it.
        EXPECT_EQ(Warnings("Uncaught Error: boom"), 1u);
    }

    TEST_F(ResourceTimingTest, ObserveChecksItsOptionsAndWarnsOfUnknownTypes)
    {
        // An observer is bound to the form of its first observe call, type or entryTypes, and
        // refuses the other. The row with 'bogus' shows that even an unsupported type binds it.
        // That row also leaves the console warning counted further down.
        const struct
        {
            const char* script;
            const char* expected;
        } errors[] = {
            {"PerformanceObserver(() => {})",
             "TypeError: Failed to construct 'PerformanceObserver': Please use the 'new' operator."},
            {"new PerformanceObserver({})",
             "TypeError: Failed to construct 'PerformanceObserver': The callback provided as parameter 1 is not a function."},
            {"new PerformanceObserver(() => {}).observe()",
             "TypeError: Failed to execute 'observe' on 'PerformanceObserver': An observe() call must include either "
             "entryTypes or type arguments."},
            {"new PerformanceObserver(() => {}).observe({type: 'mark', entryTypes: ['mark']})",
             "TypeError: Failed to execute 'observe' on 'PerformanceObserver': An observe() call must not include both "
             "entryTypes and type arguments."},
            {"new PerformanceObserver(() => {}).observe({entryTypes: null})",
             "TypeError: Failed to execute 'observe' on 'PerformanceObserver': The provided value cannot be converted to a "
             "sequence."},
            {"new PerformanceObserver(() => {}).observe(5)",
             "TypeError: The provided value is not of type 'PerformanceObserverInit'."},
            {"var o = new PerformanceObserver(() => {}); o.observe({type: 'bogus'}); o.observe({entryTypes: ['mark']})",
             "InvalidModificationError: Failed to execute 'observe' on 'PerformanceObserver': This observer has performed "
             "observe({type:...}, therefore it cannot perform observe({entryTypes:...})"},
            {"var o = new PerformanceObserver(() => {}); o.observe({entryTypes: ['mark']}); o.observe({type: 'mark'})",
             "InvalidModificationError: Failed to execute 'observe' on 'PerformanceObserver': This observer has performed "
             "observe({entryTypes:...}, therefore it cannot perform observe({type:...})"},
            {"PerformanceObserver.prototype.observe.call({}, {type: 'mark'})", "TypeError: Illegal invocation"},
            {"PerformanceObserverEntryList.prototype.getEntries.call({})", "TypeError: Illegal invocation"},
        };
        for (const auto& c : errors)
            EXPECT_EQ(Thrown(c.script), c.expected) << c.script;
        // The first call mixes a known and an unknown type, so it registers for marks and warns
        // about 'unknown' and about the buffered flag. The second has no supported type left, so
        // it warns about 'nothing' and that nothing was registered.
        Evaluate("new PerformanceObserver(() => {}).observe({entryTypes: ['mark', 'unknown'], buffered: true});"
                 "new PerformanceObserver(() => {}).observe({entryTypes: ['nothing']});");
        // This warning comes from the table above, where observe({type: 'bogus'}) warns without
        // throwing.
        EXPECT_EQ(Warnings("The entry type 'bogus' does not exist or isn't supported."), 1u);
        EXPECT_EQ(Warnings("The entry type 'unknown' does not exist or isn't supported."), 1u);
        EXPECT_EQ(Warnings("The entry type 'nothing' does not exist or isn't supported."), 1u);
        EXPECT_EQ(Warnings("The PerformanceObserverInit buffered flag cannot be used with entryTypes."), 1u);
        // Exactly one: the call with 'mark' and 'unknown' still had a supported type, and the
        // single unsupported type in the table gives its own warning but not this one.
        EXPECT_EQ(Warnings("A PerformanceObserver was not registered: none of its entry types is supported."), 1u);
    }

    TEST_F(ResourceTimingTest, TheNavigationEntryComesToObserversWhenTheLoadEventEnds)
    {
        // The inline script registers while the document is still loading, before the load event
        // has ended. With buffered set, an entry handed out too early would show up as a callback
        // whose duration does not match loadEventEnd.
        Load("<script>var calls = []; new PerformanceObserver(l => calls.push(l.getEntries().map(e => e.entryType + ':' +"
             " (e.duration === e.loadEventEnd)).join())).observe({type: 'navigation', buffered: true});</script>");
        // Loading has to finish, including its load event, and then the observer's task has to
        // run, so more turns are taken than the default five.
        Turn(10);
        // One callback with one entry: buffering and the later completion must not deliver the
        // navigation twice. The duration equals loadEventEnd because the entry starts at 0.
        EXPECT_EQ(Run("calls.join(' ')"), "navigation:true");
        // The first row declares n for the others. toJSON gives 41 keys: the 29 of a resource
        // entry followed by the 12 that the navigation entry adds, which are the ones the
        // slice(-12) row lists.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"var n = performance.getEntriesByType('navigation')[0]; n.initiatorType + '|' + n.type + '|' + n.redirectCount"
             " + '|' + n.criticalCHRestart + '|' + n.notRestoredReasons + '|' + n.unloadEventStart",
             "navigation|navigate|0|0|null|0"},
            {"n.loadEventEnd >= n.loadEventStart && n.loadEventStart >= n.domComplete && n.domContentLoadedEventEnd >="
             " n.domContentLoadedEventStart && n.domContentLoadedEventStart >= n.domInteractive && n.domInteractive > 0",
             "true"},
            // A record the page made itself: every network moment is fetchStart's.
            {"[n.domainLookupStart, n.connectStart, n.requestStart].every(v => v === n.fetchStart) && n.secureConnectionStart",
             "0"},
            {"Object.keys(n.toJSON()).slice(-12).join()",
             "unloadEventStart,unloadEventEnd,domInteractive,domContentLoadedEventStart,domContentLoadedEventEnd,domComplete,"
             "loadEventStart,loadEventEnd,type,redirectCount,criticalCHRestart,notRestoredReasons"},
            {"Object.keys(n.toJSON()).length", "41"},
            {"JSON.parse(JSON.stringify(performance)).timing.navigationStart === Math.floor(performance.timeOrigin)", "true"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        // A mark again serves as the wrong receiver: it is a performance entry without a
        // navigation type, so the getter has to reject it.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(PerformanceNavigationTiming.prototype, 'type').get.call("
                         "performance.mark('m'))"),
                  "TypeError: Illegal invocation");
    }

    // The shift gives mark 0 the time 1250, marks 1 to 4 the time 1249, and so on down to 0 for
    // the last three, so nearly all marks are in groups of four equal times. Creation order is the
    // reverse of time order, and the number in the name, compared as a number, shows whether ties
    // kept their order.
    TEST_F(ResourceTimingTest, LongMarkListsSortStablyByStartTime)
    {
        // 5,000 marks in descending runs with ties: sorted ascending, equal times in creation order.
        EXPECT_EQ(Run("performance.clearMarks(); for (var i = 0; i < 5000; i++) performance.mark('m' + i, {startTime:"
                      " (5000 - i) >> 2}); var e = performance.getEntriesByType('mark'); var ok = true;"
                      " for (var i = 1; i < e.length; i++) { var a = e[i - 1], b = e[i]; if (a.startTime > b.startTime ||"
                      " (a.startTime === b.startTime && +a.name.slice(1) > +b.name.slice(1))) ok = false; } ok + '|' + e.length"),
                  "true|5000");
    }

    TEST(CoarseClockTest, ReadingsFallOnOneHundredMicrosecondGrid)
    {
        const uint64_t f = core::Clock::Frequency;
        const uint64_t step = f / 10000; // ticks in 100 microseconds
        // The rows need ticks that lie strictly between two grid lines. With a step of 1, base +
        // step - 1 would be base itself and the rounding would go untested.
        ASSERT_GT(step, 2u);
        const uint64_t base = f * 1000; // a whole second: a grid line
        // Both readings are rounded down to the grid before they are subtracted, not the
        // difference afterwards. So step - 1 ticks from base give 0, while the single tick from
        // base + step - 1 to base + step crosses a line and gives 0.1. From base + 1 to base + f
        // the result is a full 1000, though the raw distance is one tick short.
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
            // Swapping the arguments flips the sign. The ticks are unsigned, so a plain
            // subtraction of a later from an earlier reading would wrap to a huge number instead
            // of giving -1.5.
            EXPECT_DOUBLE_EQ(browser::scripting::CoarseMillisecondsBetween(c.to, c.from), -c.expected);
        }
    }

    TEST_F(PerformanceBindingTest, NowAndTimeOriginFollowTheClocks)
    {
        // The second reading may equal the first, as both can fall on the same 100-microsecond
        // step, so the test asks for b >= a and not for b > a.
        EXPECT_EQ(Run("var a = performance.now(), b = performance.now(); a >= 0 && b >= a"), "true");
        // One reading, on the 100-microsecond grid (two readings may fall on different steps).
        EXPECT_EQ(Run("var t = performance.now(); Math.abs(Math.round(t * 10) - t * 10) < 1e-6 || 'not on the grid'"), "true");
        // The time origin is on the wall clock while now() counts from it, so their sum has to
        // come close to Date.now(). The 50 ms leave room for Date.now() giving whole milliseconds
        // and for time passing between the calls.
        EXPECT_EQ(Run("Math.abs(performance.timeOrigin + performance.now() - Date.now()) < 50"), "true");
        EXPECT_EQ(Run("Object.keys(performance.toJSON()).join()"), "timeOrigin,timing,navigation");
        EXPECT_EQ(Run("performance.getEntriesByType('navigation').length"), "1");
        // The list is one frozen array, the same object on repeated reads, so a script can neither
        // change it nor get a different one.
        EXPECT_EQ(Run("var t = PerformanceObserver.supportedEntryTypes; t === PerformanceObserver.supportedEntryTypes &&"
                      " Object.isFrozen(t) && t.join()"),
                  "mark,measure,navigation,resource");
        EXPECT_EQ(Thrown("performance.now.call({})"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("new Performance()"), "TypeError: Illegal constructor");
        // The Performance object is an event target, and dispatchEvent runs its listeners before
        // it returns, so hit is already 1 when it is read.
        EXPECT_EQ(Run("var hit = 0; performance.addEventListener('x', () => hit++); performance.dispatchEvent(new Event('x')); hit"),
                  "1");
    }

    TEST_F(PerformanceBindingTest, LegacyTimingReadsTheNavigationAndTheDocumentsMoments)
    {
        // The load event must have ended before the rows run. Until then loadEventEnd has no
        // value, and a measure that names an empty moment throws instead of giving a duration.
        for (int turn = 0; turn < 10; ++turn)
            engine.RunDueTasks();
        // The legacy moments are whole wall-clock milliseconds, hence the floor of timeOrigin for
        // navigationStart. A measure between two of these names starts at 0 and lasts exactly the
        // difference of the two numbers. The moments of unload and redirect are 0, since neither
        // took place.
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
        // performance.navigation is a genuine object of the same family but of another type, which
        // the getter of PerformanceTiming must not accept.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(PerformanceTiming.prototype, 'fetchStart').get.call(performance.navigation)"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(PerformanceBindingTest, MarksCheckTheirArguments)
    {
        // The names of PerformanceTiming attributes are reserved because measure resolves them as
        // moments. Errors from converting the options, such as a NaN startTime, come without the
        // 'Failed to execute' prefix. The negative time is a finite number, so it passes
        // conversion and is refused by mark itself.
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
        // The detail is cloned once when the mark is made: it is not the caller's object, yet
        // repeated reads return the same clone, with x still 1.
        EXPECT_EQ(Run("var o = {x: 1}; var m = performance.mark('d', {detail: o}); m.detail !== o && m.detail === m.detail && m.detail.x"),
                  "1");
        // The constructor makes an entry without adding it to the timeline, so a query by its name
        // finds nothing. performance.mark does both.
        EXPECT_EQ(Run("var p = new PerformanceMark('solo', {startTime: 3}); p.startTime + '|' + performance.getEntriesByName('solo').length"),
                  "3|0");
        // A mark's toJSON gives the four members common to entries; detail is not among them.
        EXPECT_EQ(Run("JSON.stringify(Object.keys(performance.mark('k', {startTime: 2}).toJSON()))"),
                  "[\"name\",\"entryType\",\"startTime\",\"duration\"]");
    }

    TEST_F(PerformanceBindingTest, MeasuresResolveTheirEnds)
    {
        // The helper passes its arguments through apply, so measure sees exactly as many as the
        // row gave. Mark b lies before mark a on purpose, which makes a measure from a to b run
        // backwards.
        Evaluate("performance.mark('a', {startTime: 10}); performance.mark('b', {startTime: 4});"
                 "function m() { var e = performance.measure.apply(performance, arguments); return e.startTime + '/' + e.duration; }");
        // A missing end is worked out from the other two values: end 20 with duration 5 starts at
        // 15, and an end alone starts at 0. From a to b the duration is 4 - 10 = -6 and is not
        // clamped. When a is marked again at 1, the newest mark counts, not the one with the
        // latest time, so a to b becomes 1/3.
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
        // With both marks missing the message names 'y', so the end is resolved before the start.
        // The object with detail alone counts as non-empty and therefore needs a start or an end.
        // 'unloadEventStart' is a known name without a value, which is a different error from an
        // unknown mark.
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
        // Creation order, time order and names are all different from each other, and the name x
        // is used for two marks and a measure. A query that forgot to sort, or clearing that
        // ignored the entry type, would change a result below.
        Evaluate("performance.clearMarks(); performance.mark('x', {startTime: 5}); performance.mark('y', {startTime: 1});"
                 "performance.mark('x', {startTime: 3}); performance.mark('null', {startTime: 2});"
                 "performance.measure('x', {start: 0, end: 1});");
        // Later rows see what earlier ones removed, so the order matters. The six entries are four
        // marks, one measure and the page's navigation entry. clearMarks(null) turns its argument
        // into the name 'null' and takes that one mark, leaving 3, whereas a call without
        // arguments clears all marks.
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
}
