// ResizeObserver and IntersectionObserver on pages of known geometry: entries checked against the
// boxes layout made after style changes, viewport resizes and scrolls; the options and their
// errors; the registry's one delivery task, its order among observers and its timing within the
// event loop's turns.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/view/ObserverBindings.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/PrimitiveString.h"

#include <gtest/gtest.h>

namespace observer_binding_tests
{
using browser::Page;
using scripting_tests::BindingFixture;

namespace
{
    struct Case
    {
        const char* source;
        const char* result;
    };

    class ObserverTest : public BindingFixture
    {
    protected:
        // Turns the event loop a few times: long enough for every delivery a change causes.
        void Turns(int count = 4)
        {
            for (int turn = 0; turn < count; ++turn)
                engine.RunDueTasks();
        }

        // The global "log" joined by " / ", then emptied.
        std::string TakeLog() { return Run("var taken = log.join(' / '); log.length = 0; taken"); }

        template <size_t N>
        void ExpectThrown(const Case (&cases)[N])
        {
            for (const Case& entry : cases)
                EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
        }

        template <size_t N>
        void ExpectRuns(const Case (&cases)[N])
        {
            for (const Case& entry : cases)
                EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        }
    };

    // A box whose every side differs, a non-replaced inline, and a box sized by the viewport.
    constexpr const char* ResizeBoxes =
        "<body style='margin:0'>"
        "<div id=a style='position:absolute;left:0;top:0;width:100px;height:50px;padding:5px 6px 7px 8px;"
        "border:1px solid'></div>"
        "<span id=s>text</span>"
        "<div id=half style='position:absolute;left:0;top:200px;width:50%;height:10px'></div>"
        "</body>";

    constexpr const char* ResizeLog =
        "var a = document.getElementById('a'), s = document.getElementById('s');"
        "var half = document.getElementById('half'); var log = [];"
        "function sizes(e) { const r = e.contentRect; return [e.target.id, r.x, r.y, r.width, r.height,"
        " e.borderBoxSize[0].inlineSize, e.borderBoxSize[0].blockSize, e.contentBoxSize[0].inlineSize,"
        " e.devicePixelContentBoxSize[0].blockSize].join(' '); }"
        "function logger(name) { return (entries, o) => log.push(name + ': ' + entries.map(sizes).join(', ')); }";

    TEST_F(ObserverTest, ResizeObserverArgumentsAndReceiversAreChecked)
    {
        const Case cases[] = {
            {"ResizeObserver(() => {})", "TypeError: Failed to construct 'ResizeObserver': Please use the 'new' operator."},
            {"new ResizeObserver()",
             "TypeError: Failed to execute 'ResizeObserver' on 'ResizeObserver': 1 argument required, but only 0 present."},
            {"new ResizeObserver({})", "TypeError: Failed to construct 'ResizeObserver': parameter 1 is not of type 'Function'."},
            {"new ResizeObserver(() => {}).observe()",
             "TypeError: Failed to execute 'observe' on 'ResizeObserver': 1 argument required, but only 0 present."},
            {"new ResizeObserver(() => {}).observe(document)",
             "TypeError: Failed to execute 'observe' on 'ResizeObserver': parameter 1 is not of type 'Element'."},
            {"new ResizeObserver(() => {}).unobserve(document.createTextNode('x'))",
             "TypeError: Failed to execute 'unobserve' on 'ResizeObserver': parameter 1 is not of type 'Element'."},
            {"new ResizeObserver(() => {}).observe(document.body, { box: 'Border-Box' })",
             "TypeError: Failed to execute 'observe' on 'ResizeObserver': Failed to read the 'box' property from "
             "'ResizeObserverOptions': The provided value 'Border-Box' is not a valid enum value of type "
             "ResizeObserverBoxOptions."},
            {"ResizeObserver.prototype.observe.call({}, document.body)", "TypeError: Illegal invocation"},
            {"ResizeObserver.prototype.disconnect.call(new IntersectionObserver(() => {}))", "TypeError: Illegal invocation"},
            {"new ResizeObserverEntry()", "TypeError: Illegal constructor"},
            {"ResizeObserverSize()", "TypeError: Illegal constructor"},
            {"new IntersectionObserverEntry({})", "TypeError: Illegal constructor"},
            {"Object.getOwnPropertyDescriptor(ResizeObserverEntry.prototype, 'target').get.call({})",
             "TypeError: Illegal invocation"},
        };
        ExpectThrown(cases);
        const Case shapes[] = {
            {"[ResizeObserver.length, ResizeObserver.prototype.observe.length, ResizeObserver.prototype.disconnect.length]"
             ".join()",
             "1,1,0"},
            {"Object.keys(ResizeObserverEntry.prototype).join()",
             "target,contentRect,borderBoxSize,contentBoxSize,devicePixelContentBoxSize"},
            {"Object.keys(IntersectionObserverEntry.prototype).join()",
             "time,rootBounds,boundingClientRect,intersectionRect,isIntersecting,isVisible,intersectionRatio,target"},
            {"Object.keys(IntersectionObserver.prototype).join()",
             "root,rootMargin,scrollMargin,thresholds,delay,trackVisibility,observe,unobserve,disconnect,takeRecords"},
            {"class Sub extends ResizeObserver {}; const o = new Sub(() => {}); [o instanceof Sub, String(o)].join()",
             "true,[object ResizeObserver]"},
            // A plain string as the options is ignored and the content box observed.
            {"String(new ResizeObserver(() => {}).observe(document.body, 'border-box'))", "undefined"},
        };
        ExpectRuns(shapes);
    }

    // An SVG element is as large as its bounding box in its own user space, transforms above it
    // left out.
    TEST_F(ObserverTest, ResizeEntriesOfSVGElements)
    {
        Load("<svg width=200 height=200><g transform='scale(2)'><rect id=sr x=5 y=5 width=30 height=10 /></g>"
             "<image id=si y=100 width=40 height=20 href='data:image/png;base64,"
             "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==' />"
             "</svg>");
        Evaluate(ResizeLog);
        Evaluate("var ro = new ResizeObserver(logger('svg')); ro.observe(document.getElementById('sr'));"
                 "ro.observe(document.getElementById('si'));");
        Turns();
        EXPECT_EQ(TakeLog(), "svg: sr 0 0 30 10 30 10 30 10, si 0 0 40 20 40 20 40 20");
        Evaluate("document.getElementById('sr').setAttribute('width', '50')");
        Turns();
        EXPECT_EQ(TakeLog(), "svg: sr 0 0 50 10 50 10 50 10");
    }

    TEST_F(ObserverTest, ResizeEntriesFollowTheBoxesAfterStyleChanges)
    {
        Load(ResizeBoxes);
        Evaluate(ResizeLog);
        Evaluate("var content = new ResizeObserver(logger('content')); var border = new ResizeObserver(logger('border'));"
                 "var device = new ResizeObserver(logger('device'));"
                 "content.observe(a); content.observe(s); border.observe(a, { box: 'border-box' });"
                 "device.observe(a, { box: 'device-pixel-content-box' });");
        // Nothing is delivered inside the call that observed.
        EXPECT_EQ(TakeLog(), "");
        Turns();
        // Inline size 1 + 1 + 8 + 6 + 100, block size 1 + 1 + 7 + 5 + 50; the inline box reports zeros.
        EXPECT_EQ(TakeLog(), "content: a 8 5 100 50 116 64 100 50, s 0 0 0 0 0 0 0 0 / border: a 8 5 100 50 116 64 100 50 / "
                             "device: a 8 5 100 50 116 64 100 50");
        Evaluate("a.style.width = '120px'");
        Turns();
        EXPECT_EQ(TakeLog(), "content: a 8 5 120 50 136 64 120 50 / border: a 8 5 120 50 136 64 120 50 / "
                             "device: a 8 5 120 50 136 64 120 50");
        // Padding moves contentRect but only the border box changes size.
        Evaluate("a.style.paddingLeft = '20px'; a.style.paddingTop = '9px'");
        Turns();
        EXPECT_EQ(TakeLog(), "border: a 20 9 120 50 148 68 120 50");
        Turns();
        EXPECT_EQ(TakeLog(), "");
        // The entry objects: frozen size arrays, the same rectangle on every read, read-only getters.
        Evaluate("var kept; new ResizeObserver(entries => kept = entries[0]).observe(a)");
        Turns();
        const Case entry[] = {
            {"[kept instanceof ResizeObserverEntry, kept.contentRect instanceof DOMRectReadOnly,"
             " kept.contentRect === kept.contentRect, Object.isFrozen(kept.borderBoxSize),"
             " kept.borderBoxSize[0] instanceof ResizeObserverSize, kept.contentBoxSize === kept.devicePixelContentBoxSize,"
             " kept.target === a].join()",
             "true,true,true,true,true,false,true"},
            {"kept.target = null; kept.target === a", "true"},
        };
        ExpectRuns(entry);
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(IntersectionObserverEntry.prototype, 'time').get.call(kept)"),
                  "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(ResizeObserverSize.prototype, 'inlineSize').get.call(kept)"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(ObserverTest, ResizeEntriesFollowTheViewportAndTheTree)
    {
        Load(ResizeBoxes);
        Evaluate(ResizeLog);
        Evaluate("var ro = new ResizeObserver(logger('ro')); ro.observe(half);"
                 "var loose = document.createElement('div'); loose.id = 'loose'; loose.style.width = '30px';"
                 "ro.observe(loose)");
        Turns();
        // An element outside the document has no box and is reported once as 0 by 0.
        EXPECT_EQ(TakeLog(), "ro: half 0 0 400 10 400 10 400 10, loose 0 0 0 0 0 0 0 0");
        page->SetViewportSize(600, 600);
        Turns();
        EXPECT_EQ(TakeLog(), "ro: half 0 0 300 10 300 10 300 10");
        // Inserted, the element gets its box; removed, it is measured as 0 by 0 again.
        Evaluate("document.body.appendChild(loose)");
        Turns();
        EXPECT_EQ(TakeLog(), "ro: loose 0 0 30 0 30 0 30 0");
        Evaluate("loose.remove(); half.style.display = 'none'");
        Turns();
        EXPECT_EQ(TakeLog(), "ro: half 0 0 0 0 0 0 0 0, loose 0 0 0 0 0 0 0 0");
    }

    TEST_F(ObserverTest, ResizeObservationsAreReplacedRemovedAndRenewed)
    {
        Load(ResizeBoxes);
        Evaluate(ResizeLog);
        Evaluate("var ro = new ResizeObserver(logger('ro')); ro.observe(a); ro.observe(half)");
        Turns();
        EXPECT_EQ(TakeLog(), "ro: a 8 5 100 50 116 64 100 50, half 0 0 400 10 400 10 400 10");
        browser::scripting::ObserverRegistry* registry = engine.observerRegistry.Get();
        ASSERT_NE(registry, nullptr);
        EXPECT_EQ(registry->Count(), 1u);
        // A second observe with another box replaces the first and reports again, at the end of the list.
        Evaluate("ro.observe(a, { box: 'border-box' })");
        EXPECT_EQ(registry->Count(), 1u);
        Turns();
        EXPECT_EQ(TakeLog(), "ro: a 8 5 100 50 116 64 100 50");
        // Unobserving what is not observed changes nothing; the last unobserve leaves the registry.
        Evaluate("ro.unobserve(s); ro.unobserve(half)");
        EXPECT_EQ(registry->Count(), 1u);
        Evaluate("ro.unobserve(a)");
        EXPECT_EQ(registry->Count(), 0u);
        Evaluate("a.style.width = '10px'");
        Turns();
        EXPECT_EQ(TakeLog(), "");
        // After disconnect a new observe makes the observer deliver again.
        Evaluate("ro.observe(a); ro.disconnect()");
        EXPECT_EQ(registry->Count(), 0u);
        Turns();
        EXPECT_EQ(TakeLog(), "");
        Evaluate("ro.observe(a)");
        Turns();
        EXPECT_EQ(TakeLog(), "ro: a 8 5 10 50 26 64 10 50");
    }

    TEST_F(ObserverTest, DeliveryMeasuresEachObserverAfterTheCallbacksBeforeIt)
    {
        Load(ResizeBoxes);
        Evaluate(ResizeLog);
        // The first callback widens the box: the second observer of the same pass sees the new width,
        // and the first sees it in the next pass, which the layout change scheduled.
        Evaluate("var first = new ResizeObserver(entries => { log.push('first ' + entries[0].contentRect.width);"
                 " a.style.width = '150px'; });"
                 "var second = new ResizeObserver(entries => log.push('second ' + entries[0].contentRect.width));"
                 "first.observe(a); second.observe(a);");
        browser::scripting::ObserverRegistry* registry = engine.observerRegistry.Get();
        ASSERT_NE(registry, nullptr);
        // Several triggers before the task runs queue one task.
        EXPECT_TRUE(registry->IsScheduled());
        const uint64_t queued = engine.Tasks().Count();
        Evaluate("first.observe(s); second.observe(half);");
        EXPECT_EQ(engine.Tasks().Count(), queued);
        Turns();
        EXPECT_EQ(TakeLog(), "first 100 / second 150 / first 150");
    }

    TEST_F(ObserverTest, CallbacksThatThrowObserveOrDisconnectLeaveThePassGoing)
    {
        Load(ResizeBoxes);
        Evaluate(ResizeLog);
        Evaluate("var late = new ResizeObserver(logger('late'));"
                 "var early = new ResizeObserver(entries => { log.push('early'); late.disconnect();"
                 " if (!window.once) { window.once = true; early.observe(half); } throw new Error('boom'); });"
                 "var after = new ResizeObserver(logger('after'));"
                 "early.observe(a); late.observe(a); after.observe(a);");
        Turns();
        // The throw is reported; "late", unregistered by an earlier callback of the pass, finds
        // nothing; "after" still runs; the observe inside the callback is delivered by a later task.
        EXPECT_EQ(TakeLog(), "early / after: a 8 5 100 50 116 64 100 50 / early");
        ASSERT_EQ(Errors().size(), 2u);
        EXPECT_EQ(Errors()[0], "Uncaught Error: boom");
    }

    TEST_F(ObserverTest, ManyTargetsAreDeliveredInOneCallback)
    {
        Load("<body style='margin:0'></body>");
        Evaluate("var log = []; var ro = new ResizeObserver(entries => log.push(entries.length + ' ' +"
                 " entries[1999].contentRect.width));"
                 "for (let i = 0; i < 2000; ++i) { const d = document.createElement('div'); d.style.width = i + 'px';"
                 " document.body.appendChild(d); ro.observe(d); ro.observe(d); }");
        Turns();
        EXPECT_EQ(TakeLog(), "2000 1999");
    }

    TEST_F(ObserverTest, ObserversOfThePageOutliveAFrameStartingItsScripts)
    {
        Load(ResizeBoxes);
        Evaluate(ResizeLog);
        Evaluate("var ro = new ResizeObserver(logger('ro')); ro.observe(a)");
        Turns();
        EXPECT_EQ(TakeLog(), "ro: a 8 5 100 50 116 64 100 50");
        Evaluate("document.body.appendChild(document.createElement('iframe'))");
        Turns();
        ASSERT_EQ(engine.ChildFrameCount(*window), 1u);
        Evaluate("a.style.width = '70px'");
        Turns();
        EXPECT_EQ(TakeLog(), "ro: a 8 5 70 50 86 64 70 50");
    }

    TEST_F(ObserverTest, IntersectionObserverOptionsAreReadConvertedAndChecked)
    {
        Evaluate("function make(options) { return new IntersectionObserver(() => {}, options); }");
        const Case cases[] = {
            {"make().thresholds.join()", "0"},
            {"make({ threshold: [] }).thresholds.join()", "0"},
            {"make({ threshold: [1, 0.5, 0.5] }).thresholds.join()", "0.5,0.5,1"},
            {"make({ threshold: '0.25' }).thresholds.join()", "0.25"},
            {"make({ threshold: null }).thresholds.join()", "0"},
            {"make({ threshold: new Set([0.75, 0.25]) }).thresholds.join()", "0.25,0.75"},
            {"const t = make({ threshold: [0.5] }); [t.thresholds === t.thresholds, Object.isFrozen(t.thresholds)].join()",
             "false,true"},
            {"make().rootMargin", "0px 0px 0px 0px"},
            {"make({ rootMargin: '10px 5%' }).rootMargin", "10px 5% 10px 5%"},
            {"make({ rootMargin: '1px 2px 3px' }).rootMargin", "1px 2px 3px 2px"},
            {"make({ rootMargin: ' \\t\\n' }).rootMargin", "0px 0px 0px 0px"},
            {"make({ rootMargin: '' }).rootMargin", "0px 0px 0px 0px"},
            {"make({ rootMargin: '10.1px' }).rootMargin",
             "10.100000381469727px 10.100000381469727px 10.100000381469727px 10.100000381469727px"},
            {"make({ rootMargin: '-5px +3% .5px 1.2.3px' }).rootMargin", "-5px 3% 0.5px 1.2000000476837158px"},
            {"[make({ root: document }).root, make({ root: null }).root].join()", ","},
            {"make({ root: document }).root === null", "true"},
            {"make({ root: document.body }).root === document.body", "true"},
            {"const o = make({ scrollMargin: '5px' }); [o.scrollMargin, o.delay, o.trackVisibility].join()",
             "0px 0px 0px 0px,0,false"},
            // Every member is read before any is converted; scrollMargin is never converted.
            {"const seen = []; const spy = name => ({ toString() { seen.push('convert ' + name); return '0px'; },"
             " valueOf() { seen.push('convert ' + name); return 0; } });"
             "const options = {}; for (const name of ['threshold', 'scrollMargin', 'rootMargin', 'root'])"
             " Object.defineProperty(options, name, { get() { seen.push(name); return name == 'root' ? null : name == 'threshold' ? [spy(name)] : spy(name); } });"
             "make(options); seen.join()",
             "root,rootMargin,scrollMargin,threshold,convert rootMargin,convert threshold"},
        };
        ExpectRuns(cases);
        const Case errors[] = {
            {"IntersectionObserver(() => {})",
             "TypeError: Failed to construct 'IntersectionObserver': Please use the 'new' operator."},
            {"new IntersectionObserver()", "TypeError: Failed to execute 'IntersectionObserver' on 'IntersectionObserver': "
                                           "1 argument required, but only 0 present."},
            {"new IntersectionObserver(1)",
             "TypeError: Failed to construct 'IntersectionObserver': parameter 1 is not of type 'Function'."},
            {"make({ threshold: 1.5 })",
             "RangeError: Failed to construct 'IntersectionObserver': Threshold values must be numbers between 0 and 1"},
            {"make({ threshold: [0, NaN] })",
             "RangeError: Failed to construct 'IntersectionObserver': Threshold values must be numbers between 0 and 1"},
            {"make({ threshold: {} })",
             "TypeError: Failed to construct 'IntersectionObserver': The provided value cannot be converted to a sequence."},
            {"make({ rootMargin: '0' })",
             "SyntaxError: Failed to construct 'IntersectionObserver': rootMargin must be specified in pixels or percent."},
            {"make({ rootMargin: '1px 2px 3px 4px 5px' })",
             "SyntaxError: Failed to construct 'IntersectionObserver': rootMargin must be specified in pixels or percent."},
            {"make({ rootMargin: '5PX' })",
             "SyntaxError: Failed to construct 'IntersectionObserver': rootMargin must be specified in pixels or percent."},
            {"make({ rootMargin: '1e3px' })",
             "SyntaxError: Failed to construct 'IntersectionObserver': rootMargin must be specified in pixels or percent."},
            {"make({ rootMargin: 'px' })",
             "SyntaxError: Failed to construct 'IntersectionObserver': rootMargin must be specified in pixels or percent."},
            {"make({ root: document.createTextNode('x') })",
             "TypeError: Failed to construct 'IntersectionObserver': Failed to read the 'root' property from "
             "'IntersectionObserverInit': The provided value is not of type '(Document or Element)'."},
            {"make({ root: {} })", "TypeError: Failed to construct 'IntersectionObserver': Failed to read the 'root' "
                                   "property from 'IntersectionObserverInit': The provided value is not of type "
                                   "'(Document or Element)'."},
            {"make().observe(document)",
             "TypeError: Failed to execute 'observe' on 'IntersectionObserver': parameter 1 is not of type 'Element'."},
            {"make().unobserve()",
             "TypeError: Failed to execute 'unobserve' on 'IntersectionObserver': 1 argument required, but only 0 present."},
            {"IntersectionObserver.prototype.takeRecords.call(new ResizeObserver(() => {}))", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(IntersectionObserver.prototype, 'root').get.call({})",
             "TypeError: Illegal invocation"},
        };
        ExpectThrown(errors);
        EXPECT_EQ(Run("try { make({ rootMargin: '0' }) } catch (e) { [e instanceof DOMException, e.name, e.code].join() }"),
                  "true,SyntaxError,12");
    }

    // Boxes around an 800 by 600 viewport that scrolls: half in view, far below, empty, touching
    // the right edge, and one clipped away by the scroll container it sits in.
    constexpr const char* IntersectionBoxes =
        "<body style='margin:0'>"
        "<div id=t style='position:absolute;left:0;top:550px;width:100px;height:100px'></div>"
        "<div id=far style='position:absolute;left:0;top:2000px;width:10px;height:10px'></div>"
        "<div id=z style='position:absolute;left:10px;top:10px;width:0;height:0'></div>"
        "<div id=edge style='position:absolute;left:800px;top:0;width:10px;height:10px'></div>"
        "<div id=clipper style='position:absolute;left:200px;top:0;width:100px;height:100px;overflow:hidden'>"
        "<div id=clipped style='position:relative;top:200px;width:10px;height:10px'></div></div>"
        "<div style='position:absolute;top:0;left:0;width:1px;height:5000px'></div>"
        "</body>";

    constexpr const char* IntersectionLog =
        "var log = []; const rect = r => [r.x, r.y, r.width, r.height].join(',');"
        "function describe(e) { return [e.target.id, e.isIntersecting, e.intersectionRatio, rect(e.boundingClientRect),"
        " rect(e.intersectionRect), rect(e.rootBounds)].join(' '); }"
        "function logger(name) { return (entries, o) => log.push(name + ': ' + entries.map(describe).join(', ')); }"
        "const byId = id => document.getElementById(id);";

    TEST_F(ObserverTest, IntersectionEntriesWithTheImplicitRootFollowScrolling)
    {
        Load(IntersectionBoxes);
        Evaluate(IntersectionLog);
        Evaluate("var io = new IntersectionObserver(logger('io'), { threshold: [0, 0.5, 1] });"
                 "for (const id of ['t', 'far', 'z', 'edge', 'clipped']) io.observe(byId(id)); io.observe(byId('t'));");
        Turns();
        EXPECT_EQ(TakeLog(), "io: t true 0.5 0,550,100,100 0,550,100,50 0,0,800,600, "
                             "far false 0 0,2000,10,10 0,0,0,0 0,0,800,600, "
                             "z true 1 10,10,0,0 10,10,0,0 0,0,800,600, "
                             "edge true 0 800,0,10,10 800,0,0,10 0,0,800,600, "
                             "clipped false 0 200,200,10,10 0,0,0,0 0,0,800,600");
        // Scrolling brings t wholly into view and takes the boxes at the top out of it.
        Evaluate("scrollTo(0, 100)");
        Turns();
        EXPECT_EQ(TakeLog(), "io: t true 1 0,450,100,100 0,450,100,100 0,0,800,600, "
                             "z false 0 10,-90,0,0 0,0,0,0 0,0,800,600, "
                             "edge false 0 800,-100,10,10 0,0,0,0 0,0,800,600");
        Evaluate("scrollTo(0, 1500)");
        Turns();
        EXPECT_EQ(TakeLog(), "io: t false 0 0,-950,100,100 0,0,0,0 0,0,800,600, "
                             "far true 1 0,500,10,10 0,500,10,10 0,0,800,600");
        // Entries go to the callback in the step that made them: nothing waits for takeRecords.
        EXPECT_EQ(Run("io.takeRecords().length"), "0");
        // A removed target has no window: zero rectangles, its root bounds included.
        Evaluate("byId('far').remove()");
        Turns();
        EXPECT_EQ(TakeLog(), "io: far false 0 0,0,0,0 0,0,0,0 0,0,0,0");
        Evaluate("io.unobserve(byId('t')); io.disconnect(); scrollTo(0, 0)");
        Turns();
        EXPECT_EQ(TakeLog(), "");
    }

    // An SVG shape is observed by the rectangle of its geometry, cut by the svg element that clips
    // it; one inside defs has none.
    TEST_F(ObserverTest, IntersectionEntriesOfSVGShapes)
    {
        Load("<body style='margin:0'><svg style='position:absolute;left:0;top:500px' width=200 height=200>"
             "<defs><rect id=hidden width=10 height=10 /></defs>"
             "<g transform='translate(10 0)'><rect id=shape y=50 width=100 height=100 /></g>"
             "<rect id=spill x=150 width=100 height=40 /></svg>"
             "<div style='height:3000px'></div></body>");
        Evaluate(IntersectionLog);
        Evaluate("var io = new IntersectionObserver(logger('io'), { threshold: [0, 0.5, 1] });"
                 "for (const id of ['shape', 'hidden', 'spill']) io.observe(byId(id));");
        Turns();
        EXPECT_EQ(TakeLog(), "io: shape true 0.5 10,550,100,100 10,550,100,50 0,0,800,600, "
                             "hidden false 0 0,0,0,0 0,0,0,0 0,0,800,600, "
                             "spill true 0.5 150,500,100,40 150,500,50,40 0,0,800,600");
        Evaluate("scrollTo(0, 100)");
        Turns();
        EXPECT_EQ(TakeLog(), "io: shape true 1 10,450,100,100 10,450,100,100 0,0,800,600");
    }

    TEST_F(ObserverTest, IntersectionEntriesFollowAViewportResizeAndTheRootMargin)
    {
        Load(IntersectionBoxes);
        Evaluate(IntersectionLog);
        Evaluate("var shrunk = new IntersectionObserver(logger('shrunk'), { rootMargin: '0px 0px -10% 0px' });"
                 "var grown = new IntersectionObserver(logger('grown'), { rootMargin: '10px 5%', threshold: 1 });"
                 "shrunk.observe(byId('t')); grown.observe(byId('t'));");
        Turns();
        // -10% of 600 off the bottom leaves 0 to 540, which t (550 down) misses; 5% of 800 is 40.
        EXPECT_EQ(TakeLog(), "shrunk: t false 0 0,550,100,100 0,0,0,0 0,0,800,540 / "
                             "grown: t true 0.6 0,550,100,100 0,550,100,60 -40,-10,880,620");
        page->SetViewportSize(800, 700);
        Turns();
        EXPECT_EQ(TakeLog(), "shrunk: t true 0.8 0,550,100,100 0,550,100,80 0,0,800,630 / "
                             "grown: t true 1 0,550,100,100 0,550,100,100 -40,-10,880,720");
    }

    TEST_F(ObserverTest, IntersectionEntriesWithAnExplicitRoot)
    {
        Load("<body style='margin:0'>"
             "<div id=root style='position:absolute;left:0;top:0;width:200px;height:100px;overflow:scroll'>"
             "<div style='height:1000px'><div id=in style='position:relative;top:150px;width:50px;height:50px'></div>"
             "</div></div>"
             "<div id=out style='position:absolute;left:0;top:10px;width:10px;height:10px'></div></body>");
        Evaluate(IntersectionLog);
        Evaluate("var io = new IntersectionObserver(logger('io'), { root: byId('root') });"
                 "io.observe(byId('in')); io.observe(byId('root')); io.observe(byId('out'));");
        Turns();
        // The root itself and an element outside it never intersect; both get the root's bounds.
        EXPECT_EQ(TakeLog(), "io: in false 0 0,150,50,50 0,0,0,0 0,0,200,100, "
                             "root false 0 0,0,0,0 0,0,0,0 0,0,200,100, "
                             "out false 0 0,0,0,0 0,0,0,0 0,0,200,100");
        // Scrolled inside the root, the target comes into it; the root's own box clips nothing more.
        Evaluate("byId('root').scrollTop = 100");
        Turns();
        EXPECT_EQ(TakeLog(), "io: in true 1 0,50,50,50 0,50,50,50 0,0,200,100");
    }

    // A root that clips its content bounds its targets by its padding box: its borders are
    // neither part of rootBounds nor of the intersection.
    TEST_F(ObserverTest, AClippingRootIsItsPaddingBox)
    {
        Load("<body style='margin:0'>"
             "<div id=framed style='position:absolute;left:300px;top:0;width:100px;height:100px;border:10px solid;"
             "overflow:hidden'><div id=inside style='position:relative;left:-20px;width:50px;height:50px'></div></div>"
             "</body>");
        Evaluate(IntersectionLog);
        Evaluate("new IntersectionObserver(logger('io'), { root: byId('framed'), threshold: [0.5, 0.7] })"
                 ".observe(byId('inside'))");
        Turns();
        EXPECT_EQ(TakeLog(), "io: inside true 0.6 290,10,50,50 310,10,30,50 310,10,100,100");
    }

    TEST_F(ObserverTest, IntersectionTimeIsThePerformanceClock)
    {
        Load(IntersectionBoxes);
        Evaluate("var seen; var before = performance.now();"
                 "new IntersectionObserver(entries => seen = [entries[0].time >= before, entries[0].time <= performance.now(),"
                 " entries[0].isVisible, entries[0] instanceof IntersectionObserverEntry].join())"
                 ".observe(document.getElementById('t'))");
        Turns();
        EXPECT_EQ(Run("seen"), "true,true,false,true");
    }

    // A frame of 300 x 200 at 4,000 px on the top page's 800 x 600 view, 20 px from the left; its
    // target, 100 x 100, at 10, 50 in the frame. The implicit root is the top page's viewport for
    // every frame, of the page's origin or another, and through a frame inside a frame. Where the
    // target's page is of another origin than the top page, the root bounds read null and the root
    // margin is not applied; every rectangle is in the target page's own coordinates.
    TEST_F(ObserverTest, IntersectionEntriesInFramesAreCutToTheTopPagesViewport)
    {
        constexpr const char* kTop = "<body style='margin:0'><div style='height:4000px'></div>"
                                     "<div id=clip style='width:800px;overflow:hidden'>"
                                     "<iframe style='display:block;border:0;margin-left:20px;width:300px;height:200px'>"
                                     "</iframe></div><div style='height:4000px'></div>";
        constexpr const char* kOuter = "<body style='margin:0'><div style='height:30px'></div>"
                                       "<iframe style='display:block;border:0;margin-left:15px;width:250px;height:180px'>"
                                       "</iframe>";
        constexpr const char* kTarget = "<body style='margin:0'><div style='height:50px'></div>"
                                        "<div id=t style='margin-left:10px;width:100px;height:100px'></div>"
                                        "<div style='height:1000px'></div>";
        constexpr const char* kLog =
            "var log = []; const rect = r => r ? [r.x, r.y, r.width, r.height].join(',') : 'null';"
            "function describe(e) { return [e.isIntersecting, e.intersectionRatio, rect(e.boundingClientRect),"
            " rect(e.intersectionRect), rect(e.rootBounds)].join(' '); }"
            "function watch(margin) { new IntersectionObserver(entries => log.push(entries.map(describe).join()),"
            " { rootMargin: margin, threshold: [0, 0.5, 1] }).observe(document.getElementById('t')); }";
        struct Case
        {
            const char* what;
            // The frame's address, and the inner frame's when the target is in a frame inside it.
            const char* frame;
            const char* inner;
            const char* margin;
            // Entries: at the top page's start, with the target half in view, wholly in view, and
            // with the top page's box around the frame cut to its first 100 px.
            const char* atStart;
            const char* half;
            const char* whole;
            const char* cut;
        };
        const Case cases[] = {
            {"a frame of the page's origin", "https://a.test/frame.html", nullptr, "0px",
             "false 0 10,50,100,100 0,0,0,0 0,0,800,600", "true 0.5 10,50,100,100 10,50,100,50 0,0,800,600",
             "true 1 10,50,100,100 10,50,100,100 0,0,800,600", "true 0.5 10,50,100,100 10,50,100,50 0,0,800,600"},
            {"a frame of another origin", "https://b.test/frame.html", nullptr, "0px", "false 0 10,50,100,100 0,0,0,0 null",
             "true 0.5 10,50,100,100 10,50,100,50 null", "true 1 10,50,100,100 10,50,100,100 null",
             "true 0.5 10,50,100,100 10,50,100,50 null"},
            {"a frame of the page's origin with a root margin", "https://a.test/frame.html", nullptr, "5000px",
             "true 1 10,50,100,100 10,50,100,100 -5000,-5000,10800,10600", nullptr, nullptr,
             "true 0.5 10,50,100,100 10,50,100,50 -5000,-5000,10800,10600"},
            {"a frame of another origin with a root margin", "https://b.test/frame.html", nullptr, "5000px",
             "false 0 10,50,100,100 0,0,0,0 null", "true 0.5 10,50,100,100 10,50,100,50 null",
             "true 1 10,50,100,100 10,50,100,100 null", "true 0.5 10,50,100,100 10,50,100,50 null"},
            // Target at 20 + 15 + 10, 4000 + 30 + 50 on the top page: half in view and wholly in
            // view 30 px earlier than in the frame; the cut to the top's 100 px leaves 20 px of it.
            {"a frame of another origin in a frame of the page's origin", "https://a.test/outer.html",
             "https://b.test/frame.html", "0px", "false 0 10,50,100,100 0,0,0,0 null",
             "true 0.5 10,50,100,100 10,50,100,50 null", "true 1 10,50,100,100 10,50,100,100 null",
             "true 0.2 10,50,100,100 10,50,100,20 null"},
            {"a frame of its parent's origin in a frame of another origin", "https://b.test/outer.html",
             "https://b.test/frame.html", "0px", "false 0 10,50,100,100 0,0,0,0 null",
             "true 0.5 10,50,100,100 10,50,100,50 null", "true 1 10,50,100,100 10,50,100,100 null",
             "true 0.2 10,50,100,100 10,50,100,20 null"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            page->SetURL("https://a.test/page.html");
            ASSERT_NO_FATAL_FAILURE(Load(kTop));
            Page& frame = page->AddChildFrame(page->document->DescendantElementsNamed("iframe")[0]);
            frame.SetURL(c.frame);
            frame.LoadHTML(c.inner != nullptr ? kOuter : kTarget);
            Page* target = &frame;
            if (c.inner != nullptr)
            {
                target = &frame.AddChildFrame(frame.document->DescendantElementsNamed("iframe")[0]);
                target->SetURL(c.inner);
                target->LoadHTML(kTarget);
            }
            // The fixture's one page keeps its scroll from one document to the next.
            Evaluate("scrollTo(0, 0)");
            page->Update();
            browser::scripting::ScriptWindow* targetWindow = engine.FindWindowOfPage(target);
            ASSERT_NE(targetWindow, nullptr);
            const auto inTarget = [&](const std::string& source) {
                javascript::Completion completion;
                engine.EvaluateInWindow(completion, *targetWindow, core::StringView(source.data(), source.data() + source.size()),
                                        core::StringView("test"));
                const core::String text = javascript::ToString(Runtime(), completion.value)->ToUtf8();
                return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
            };
            inTarget(kLog);
            inTarget(std::string("watch('") + c.margin + "')");
            Turns();
            const auto taken = [&] { return inTarget("var taken = log.join(' / '); log.length = 0; taken"); };
            EXPECT_EQ(taken(), c.atStart);
            // The target's top at 4050 (4080 in the inner frame): half of it at the view's bottom, then all.
            const int depth = c.inner != nullptr ? 30 : 0;
            Evaluate(("scrollTo(0, " + std::to_string(4050 + depth + 50 - 600) + ")").c_str());
            Turns();
            EXPECT_EQ(taken(), c.half != nullptr ? c.half : "");
            Evaluate(("scrollTo(0, " + std::to_string(4000 - 200) + ")").c_str());
            Turns();
            EXPECT_EQ(taken(), c.whole != nullptr ? c.whole : "");
            // The top page's box around the frame shows only its first 100 px.
            Evaluate("document.getElementById('clip').style.height = '100px'; scrollTo(0, 3800)");
            Turns();
            EXPECT_EQ(taken(), c.cut);
            // Scrolled out of view in the frame itself, the target is out of the root too.
            if (c.inner == nullptr)
            {
                inTarget("scrollTo(0, 200)");
                Turns();
                EXPECT_EQ(taken().substr(0, 7), "false 0");
            }
            taken();
        }
    }

    // A document given as the root is its own viewport's root, in a frame too (4,000 px below the
    // top page's view, of either origin), and only for targets in that document; an observer of the
    // top page's window watching a frame's target with the implicit root measures it against the
    // top page's view.
    TEST_F(ObserverTest, ADocumentRootIsItsOwnViewportForItsOwnTargets)
    {
        constexpr const char* kTarget = "<body style='margin:0'><div style='height:50px'></div>"
                                        "<div id=t style='margin-left:10px;width:100px;height:100px'></div>";
        constexpr const char* kLog =
            "var log = []; const rect = r => r ? [r.x, r.y, r.width, r.height].join(',') : 'null';"
            "function describe(e) { return [e.isIntersecting, e.intersectionRatio, rect(e.boundingClientRect),"
            " rect(e.intersectionRect), rect(e.rootBounds)].join(' '); }"
            "function watch(target, root) { new IntersectionObserver(entries => log.push(entries.map(describe).join()),"
            " root ? { root: document } : {}).observe(target); }";
        for (const char* address : {"https://a.test/frame.html", "https://b.test/frame.html"})
        {
            SCOPED_TRACE(address);
            page->SetURL("https://a.test/page.html");
            ASSERT_NO_FATAL_FAILURE(Load("<body style='margin:0'><div style='height:4000px'></div>"
                                         "<iframe style='display:block;border:0;margin-left:20px;width:300px;height:200px'>"
                                         "</iframe><div style='height:4000px'></div>"));
            Evaluate("scrollTo(0, 0)");
            Page& frame = page->AddChildFrame(page->document->DescendantElementsNamed("iframe")[0]);
            frame.SetURL(address);
            frame.LoadHTML(kTarget);
            page->Update();
            browser::scripting::ScriptWindow* frameWindow = engine.FindWindowOfPage(&frame);
            ASSERT_NE(frameWindow, nullptr);
            javascript::Completion completion;
            const std::string script = std::string(kLog) + "watch(document.getElementById('t'), true)";
            engine.EvaluateInWindow(completion, *frameWindow, core::StringView(script.data(), script.data() + script.size()),
                                    core::StringView("test"));
            ASSERT_FALSE(completion.threw);
            Turns();
            engine.EvaluateInWindow(completion, *frameWindow, core::StringView("log.join(' / ')"), core::StringView("test"));
            const core::String text = javascript::ToString(Runtime(), completion.value)->ToUtf8();
            EXPECT_EQ(std::string(text.Data(), text.Length()), "true 1 10,50,100,100 10,50,100,100 0,0,300,200");
        }
        // The top page's own observers, of a target in a frame of its origin in view.
        page->SetURL("https://a.test/page.html");
        ASSERT_NO_FATAL_FAILURE(Load("<body style='margin:0'><iframe style='display:block;border:0;width:300px;height:200px'>"
                                     "</iframe>"));
        Page& frame = page->AddChildFrame(page->document->DescendantElementsNamed("iframe")[0]);
        frame.SetURL("https://a.test/frame.html");
        frame.LoadHTML(kTarget);
        page->Update();
        Evaluate(kLog);
        Evaluate("var framed = document.querySelector('iframe').contentDocument.getElementById('t');"
                 "watch(framed, true); watch(framed, false)");
        Turns();
        EXPECT_EQ(TakeLog(), "false 0 0,0,0,0 0,0,0,0 0,0,0,0 / true 1 10,50,100,100 10,50,100,100 0,0,800,600");
    }
}
}
