// A page with a same-origin frame, so that two windows and their realms exist: what a member makes
// or throws, and where an uncaught exception of a callback is reported, follow the window the
// callback, filter or element belongs to, not the window whose member was called.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "core/Platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frame_realm_tests
{
using scripting_tests::BindingFixture;

namespace
{
    struct Case
    {
        const char* source;
        const char* result;
    };

    class FrameRealmTest : public BindingFixture
    {
    protected:
        // The page's one frame is "w" (its window) and "f" (its element); each window's uncaught
        // errors go to "log" as "top" or "frame".
        void SetUp() override
        {
            BindingFixture::SetUp();
            Load("<body style='margin:0'><div id=box style='width:50px;height:50px'></div></body>");
            Evaluate("var log = []; var f = document.body.appendChild(document.createElement('iframe'));"
                     "var w = f.contentWindow; onerror = () => { log.push('top'); };"
                     "w.onerror = () => { log.push('frame'); };");
        }

        // Every queued task comes due now, so a turn can run delayed ones without waiting.
        void MakeAllDue()
        {
            std::vector<uint32_t> ids;
            for (auto& entry : engine.Tasks())
                ids.push_back(entry.key);
            for (uint32_t id : ids)
                engine.Tasks().Rearm(id, core::Clock::Now());
        }

        void Turns(int count = 4)
        {
            for (int turn = 0; turn < count; ++turn)
            {
                MakeAllDue();
                engine.RunDueTasks();
            }
        }

        // The log joined by ",", then emptied.
        std::string TakeLog() { return Run("var taken = log.join(); log.length = 0; taken"); }
    };

    // A filter whose acceptNode cannot be called throws the TypeError of the filter's own window;
    // what the filter itself throws comes out as it is, for walkers and iterators alike.
    TEST_F(FrameRealmTest, TraversalFilterErrorsComeFromTheFiltersWindow)
    {
        Evaluate("function walk(filter, iterator) {"
                 "  try {"
                 "    if (iterator) document.createNodeIterator(document.body, NodeFilter.SHOW_ELEMENT, filter).nextNode();"
                 "    else document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT, filter).firstChild();"
                 "    return 'no exception';"
                 "  } catch (e) {"
                 "    if (e === marker) return 'marker';"
                 "    return [e.name, e instanceof w.TypeError ? 'frame' : e instanceof TypeError ? 'top' : 'neither'].join(' ');"
                 "  }"
                 "}"
                 "var marker = new w.Error('thrown by the filter');"
                 "function frameObject(acceptNode) { var o = new w.Object(); o.acceptNode = acceptNode; return o; }");
        const Case cases[] = {
            {"walk(frameObject(5), false)", "TypeError frame"},
            {"walk(frameObject(5), true)", "TypeError frame"},
            {"walk(w.eval('({})'), false)", "TypeError frame"},
            {"walk(w.eval('({acceptNode: null})'), true)", "TypeError frame"},
            // The page's own filter keeps the page's TypeError.
            {"walk({acceptNode: 5}, false)", "TypeError top"},
            {"walk({}, true)", "TypeError top"},
            // Exceptions of the filter pass through unchanged, from either window's function.
            {"walk(frameObject(() => { throw marker; }), false)", "marker"},
            {"walk(new w.Function('throw parent.marker'), true)", "marker"},
            {"walk(frameObject(new w.Function('throw parent.marker')), true)", "marker"},
            {"walk(w.eval('({ get acceptNode() { throw parent.marker; } })'), false)", "marker"},
            // A filter of the frame that works is called as usual.
            {"walk(frameObject(() => 1), false)", "no exception"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // An uncaught exception of a callback is reported at the global of the callback's own window,
    // whichever window's member took the callback.
    TEST_F(FrameRealmTest, CallbackExceptionsAreReportedAtTheCallbacksWindow)
    {
        const Case cases[] = {
            {"setTimeout(new w.Function('throw new Error(1)'), 0)", "frame"},
            {"w.setTimeout(() => { throw new Error(2); }, 0)", "top"},
            {"setTimeout(() => { throw new Error(3); }, 0)", "top"},
            {"var i = setInterval(new w.Function('parent.clearInterval(parent.i); throw 4'), 0)", "frame"},
            {"queueMicrotask(new w.Function('throw 14'))", "frame"},
            {"w.queueMicrotask(() => { throw 15; })", "top"},
            {"requestIdleCallback(new w.Function('throw 16'))", "frame"},
            {"w.requestIdleCallback(() => { throw 17; })", "top"},
            {"requestAnimationFrame(new w.Function('throw 5'))", "frame"},
            {"w.requestAnimationFrame(() => { throw 6; })", "top"},
            {"new MutationObserver(new w.Function('throw 7')).observe(document.body, {attributes: true});"
             "document.body.title = 'x'",
             "frame"},
            {"new ResizeObserver(new w.Function('throw 8')).observe(document.getElementById('box'))", "frame"},
            {"new IntersectionObserver(new w.Function('throw 9')).observe(document.getElementById('box'))", "frame"},
            {"new w.IntersectionObserver(() => { throw 10; }).observe(document.getElementById('box'))", "top"},
            {"document.body.addEventListener('one', new w.Function('throw 11'));"
             "document.body.dispatchEvent(new Event('one'))",
             "frame"},
            // A listener object's realm is the object's, whatever its handleEvent's.
            {"var listener = new w.Object(); listener.handleEvent = () => { throw 12; };"
             "document.body.addEventListener('two', listener); document.body.dispatchEvent(new Event('two'))",
             "frame"},
            {"w.document.addEventListener('three', () => { throw 13; });"
             "w.document.dispatchEvent(new w.Event('three'))",
             "top"},
        };
        for (const Case& entry : cases)
        {
            Evaluate(entry.source);
            Turns();
            EXPECT_EQ(TakeLog(), entry.result) << entry.source;
        }
    }

    // Element.animate makes its Animation and KeyframeEffect in the element's window, also when
    // the page calls its own member on the frame's element.
    TEST_F(FrameRealmTest, AnimateMakesItsObjectsInTheElementsWindow)
    {
        Evaluate("var inFrame = w.document.body.appendChild(w.document.createElement('div'));"
                 "function realmsOf(a) { return [Object.getPrototypeOf(a) === w.Animation.prototype ? 'frame' :"
                 " Object.getPrototypeOf(a) === Animation.prototype ? 'top' : 'neither',"
                 " Object.getPrototypeOf(a.effect) === w.KeyframeEffect.prototype ? 'frame' :"
                 " Object.getPrototypeOf(a.effect) === KeyframeEffect.prototype ? 'top' : 'neither',"
                 " a.timeline === w.document.timeline ? 'frame' : a.timeline === document.timeline ? 'top' : 'neither',"
                 " a.effect.target === a.effect.target, a.playState].join(); }");
        const Case cases[] = {
            {"realmsOf(Element.prototype.animate.call(inFrame, {opacity: [0, 1]}, 1000))", "frame,frame,frame,true,running"},
            {"realmsOf(inFrame.animate(null, 1000))", "frame,frame,frame,true,running"},
            {"realmsOf(w.Element.prototype.animate.call(document.getElementById('box'), null, 1000))",
             "top,top,top,true,running"},
            {"realmsOf(document.getElementById('box').animate(null, 1000))", "top,top,top,true,running"},
            // The frame's animations are the frame's: its document lists them, the page's does not.
            {"[w.document.getAnimations().length, document.getAnimations().length].join()", "2,2"},
            {"Element.prototype.animate.call(inFrame, null, {id: 'named'}).id", "named"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // Errors of the options still reach the caller.
        EXPECT_EQ(Thrown("Element.prototype.animate.call(inFrame, null, {duration: -1})").substr(0, 10), "TypeError:");
    }

    // A form's reset event is made in the form's own realm, whichever document it is in now,
    // and fires for a form outside any document too.
    TEST_F(FrameRealmTest, AFormsResetEventComesFromTheFormsRealm)
    {
        Evaluate("function realmOf(e) { return e instanceof w.Event ? 'frame' : e instanceof Event ? 'top' : 'neither'; }"
                 "var seen = [], moved = w.document.createElement('form'), loose = w.document.createElement('form');"
                 "moved.onreset = loose.onreset = e => seen.push(realmOf(e) + ':' + e.bubbles + ':' + e.cancelable + ':' + e.isTrusted);"
                 "document.body.appendChild(moved);");
        EXPECT_EQ(Run("moved.reset(); loose.reset(); var mine = document.createElement('form');"
                      "mine.onreset = e => seen.push(realmOf(e)); w.document.body.appendChild(mine); mine.reset(); seen.join()"),
                  "frame:true:true:true,frame:true:true:true,top");
    }

    // A frame taken out of its parent's document is no longer fully active: its History throws
    // SecurityError and its Location neither parses nor navigates, though it still reads.
    TEST_F(FrameRealmTest, ARemovedFramesHistoryAndLocationAreInactive)
    {
        Evaluate("var h = w.history, l = w.location, E = w.DOMException; f.remove();");
        EXPECT_EQ(Run("var out = []; for (var step of [() => h.length, () => h.state, () => h.back(),"
                      " () => h.pushState(1, '', '?x')]) try { step(); out.push('ran'); }"
                      " catch (e) { out.push(e instanceof E ? e.name : 'other'); } out.join()"),
                  "SecurityError,SecurityError,SecurityError,SecurityError");
        EXPECT_EQ(Run("var before = l.href; l.href = 'http://test:test/'; l.hash = 'x'; l.assign('http://[');"
                      " l.replace('http://['); [l.href === before, JSON.stringify(l.hash)].join()"),
                  "true,\"\"");
    }
}
}
