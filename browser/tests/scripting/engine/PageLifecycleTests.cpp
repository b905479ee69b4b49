// The page's life as scripts see it: the order of the load events and readiness steps,
// "beforeunload" and its answer, visibility, scroll and resize notifications coalesced into tasks,
// named callbacks, frame navigations, and "javascript:" URLs with the documents they produce.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_lifecycle_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class PageLifecycleTest : public BindingFixture
    {
    protected:
        // Loads the markup as the page's new document at a web address and finds its window.
        void Load(const char* html)
        {
            page->SetURL("https://a.example/page.html");
            page->LoadHTML(core::StringView(html));
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        // The console's log lines after the first `from`, in order.
        std::vector<std::string> Logged(uint64_t from = 0) const
        {
            std::vector<std::string> out;
            const auto& messages = engine.ConsoleMessages();
            for (uint64_t i = from; i < messages.Count(); ++i)
                out.emplace_back(messages[i].text.Data(), messages[i].text.Length());
            return out;
        }

        // Runs a turn and finds the page's window again (a new document may have replaced it).
        void Turn()
        {
            engine.RunDueTasks();
            window = engine.FindWindowOfPage(page.Get());
        }

        browser::Page* FirstFrame() const
        {
            return page->childFrames.IsEmpty() ? nullptr : page->childFrames[0].page;
        }

        std::string BodyText(browser::Page* of) const
        {
            const browser::dom::Element* body = of->document ? of->document->Body() : nullptr;
            if (body == nullptr)
                return "(no body)";
            const core::String text = body->TextContent();
            return std::string(text.Data(), text.Length());
        }
    };

    // Parser scripts run blocking first, then deferred ones; "DOMContentLoaded" follows them, then
    // the readiness becomes "complete" and "load" fires at the window. A microtask runs before the
    // next script, a timer only in a later turn.
    TEST_F(PageLifecycleTest, TheDocumentLoadsInItsOrder)
    {
        Load("<script>"
             "var log = ['inline:' + document.readyState];"
             "Promise.resolve().then(() => log.push('microtask'));"
             "setTimeout(() => log.push('timer'), 0);"
             "document.addEventListener('readystatechange', () => log.push('state:' + document.readyState));"
             "document.addEventListener('DOMContentLoaded', e => log.push('DOMContentLoaded:' + document.readyState +"
             "  ':' + e.isTrusted + ':' + e.bubbles + ':' + e.cancelable));"
             "addEventListener('load', e => log.push('load:' + document.readyState + ':' + (e.target === window) +"
             "  ':' + e.isTrusted + ':' + e.bubbles));"
             "</script>"
             "<script src=\"data:text/javascript,log.push('defer:' + document.readyState)\" defer></script>"
             "<script type=module>log.push('module')</script>"
             "<script>log.push('blocking')</script>");
        EXPECT_EQ(Run("log.join()"),
                  "inline:loading,microtask,blocking,state:interactive,defer:interactive,module,"
                  "DOMContentLoaded:interactive:true:true:false,state:complete,load:complete:true:true:false");
        Turn();
        EXPECT_EQ(Run("log[log.length - 1]"), "timer");
        EXPECT_EQ(Run("document.readyState"), "complete");
    }

    // External and module scripts that script inserts while the document loads hold back its
    // "load", also those such a script inserts in turn; inline ones run at once. One inserted after
    // "load" runs in a later turn, holding nothing.
    TEST_F(PageLifecycleTest, ScriptsInsertedWhileLoadingRunBeforeLoad)
    {
        Load("<body><script>"
             "function insert(attributes, text) {"
             "  var s = document.createElement('script');"
             "  for (var name in attributes) s.setAttribute(name, attributes[name]);"
             "  if (text) s.textContent = text;"
             "  document.body.appendChild(s); }"
             "addEventListener('load', () => console.log('load:' + document.readyState));"
             "insert({src: \"data:text/javascript,console.log('external');"
             "insert({src: 'data:text/javascript,console.log(%22nested%22)'})\"});"
             "insert({type: 'module'}, \"console.log('module')\");"
             "insert({}, \"console.log('inline')\");"
             "</script></body>");
        EXPECT_EQ(Logged(), (std::vector<std::string>{"inline", "external", "module", "nested", "load:complete"}));
        EXPECT_TRUE(window->loadHeldTasks.IsEmpty());

        const uint64_t before = engine.ConsoleMessages().Count();
        Run("insert({src: \"data:text/javascript,console.log('late')\"})");
        EXPECT_TRUE(window->loadHeldTasks.IsEmpty());
        EXPECT_TRUE(Logged(before).empty());
        Turn();
        EXPECT_EQ(Logged(before), (std::vector<std::string>{"late"}));
    }

    // A frame's "load" fires at its own window first, then at its element in the parent's
    // document, after the frame's document is complete.
    TEST_F(PageLifecycleTest, AFramesLoadReachesItsElementInTheParent)
    {
        Load("<script>var log = [];</script>"
             "<iframe id=f srcdoc=\"<script>addEventListener('load', () => console.log('frame window load:' +"
             " document.readyState))</script>\"></iframe>"
             "<script>document.getElementById('f').addEventListener('load', e => console.log("
             "'element load:' + e.isTrusted + ':' + e.bubbles));"
             "addEventListener('load', () => console.log('top load'));</script>");
        EXPECT_EQ(Logged(), (std::vector<std::string>{"frame window load:complete", "element load:true:false",
                                                      "top load"}));
    }

    // An iframe that the parser inserts without a source (or with "about:blank") loads its blank
    // document as it is inserted: its "load" comes before the scripts after it run and before
    // DOMContentLoaded, and not again when the page is next brought up to date. A frame that a
    // script took out of the document first loads nothing.
    TEST_F(PageLifecycleTest, AParsedBlankFrameLoadsBeforeTheScriptsAfterIt)
    {
        Load("<script>var log = [];"
             "document.addEventListener('DOMContentLoaded', () => log.push('DOMContentLoaded'));</script>"
             "<iframe id=a onload=\"log.push('a')\"></iframe>"
             "<script>log.push('after a'); document.getElementById('c').remove();</script>"
             "<iframe id=b src=' ABOUT:BLANK#x ' onload=\"log.push('b')\"></iframe>"
             "<iframe id=c onload=\"log.push('c')\"></iframe>"
             "<iframe id=d srcdoc='' onload=\"log.push('d')\"></iframe>"
             "<script>log.push('after b')</script>");
        EXPECT_EQ(Run("log.join()"), "a,after a,b,after b,DOMContentLoaded,d");
        Turn();
        engine.UpdatePages();
        Turn();
        EXPECT_EQ(Run("log.join()"), "a,after a,b,after b,DOMContentLoaded,d");
    }

    TEST_F(PageLifecycleTest, BeforeUnloadAsksOnlyAfterTheUserActivatedThePage)
    {
        struct Case
        {
            const char* listener;
            bool activated;
            bool asks;
        };
        const Case cases[] = {
            {"", true, false},
            {"e.preventDefault()", false, false},
            {"e.preventDefault()", true, true},
            {"e.returnValue = 'stay'", true, true},
            {"e.returnValue = ''", true, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.listener);
            const std::string html = std::string("<script>addEventListener('beforeunload', e => {") + c.listener +
                                     "; console.log('top:' + e.cancelable + ':' + e.isTrusted + ':' +"
                                     " (e instanceof BeforeUnloadEvent)) })</script>"
                                     "<iframe srcdoc=\"<script>addEventListener('beforeunload', e =>"
                                     " console.log('frame'))</script>\"></iframe>";
            Load(html.c_str());
            page->stickyActivation = c.activated;
            const uint64_t before = engine.ConsoleMessages().Count();
            EXPECT_EQ(engine.FireBeforeUnload(*page), c.asks);
            // Every window hears it, the page before its frames, whatever an earlier one asked.
            EXPECT_EQ(Logged(before), (std::vector<std::string>{"top:true:true:true", "frame"}));
            EXPECT_EQ(engine.beforeunloadDepth, 0);
        }
    }

    // Visibility reaches every window of the page in a task, parents before frames; a state the
    // windows already announced fires nothing.
    TEST_F(PageLifecycleTest, VisibilityChangesFireOncePerChangeInEveryFrame)
    {
        Load("<script>document.addEventListener('visibilitychange', () => console.log('top:' +"
             " document.visibilityState + ':' + document.hidden))</script>"
             "<iframe srcdoc=\"<script>document.addEventListener('visibilitychange', () =>"
             " console.log('frame:' + document.visibilityState))</script>\"></iframe>");
        const uint64_t before = engine.ConsoleMessages().Count();
        page->SetVisible(false);
        EXPECT_EQ(Run("document.visibilityState"), "visible");
        engine.VisibilityChanged(*page);
        Turn();
        EXPECT_EQ(Logged(before), (std::vector<std::string>{"top:hidden:true", "frame:hidden"}));
        engine.VisibilityChanged(*page);
        Turn();
        EXPECT_EQ(Logged(before).size(), 2u);
        page->SetVisible(true);
        Turn();
        EXPECT_EQ(Logged(before).size(), 4u);
        EXPECT_EQ(Run("document.visibilityState"), "visible");
    }

    // A hidden page has no rendering update: its animation frames and its frames' ones, "resize" and
    // "scroll" wait until it is shown, and then come after "visibilitychange", a waiting animation
    // frame stamped with the time it runs at; its timers run on meanwhile.
    TEST_F(PageLifecycleTest, AHiddenPageHasNoRenderingStepsUntilShown)
    {
        Load("<div id=box></div><script>var log = [], frames = 0, frameFrames = 0, ticks = 0;"
             "(function f() { frames++; requestAnimationFrame(f); })();"
             "setInterval(() => ticks++, 5);"
             "document.addEventListener('visibilitychange', () => log.push(document.visibilityState));"
             "addEventListener('resize', () => log.push('resize'));"
             "document.addEventListener('scroll', () => log.push('scroll'));"
             "var box = document.getElementById('box'); box.addEventListener('scroll', () => log.push('box'));"
             "</script><iframe srcdoc=\"<script>(function f() { parent.frameFrames++; requestAnimationFrame(f); })()"
             "</script>\"></iframe>");
        // Turns at the loop's own pace until the condition holds; the count only keeps a fault from
        // hanging the run.
        const auto turnsUntil = [&](const std::string& condition) {
            for (int i = 0; i < 2000 && Run(condition.c_str()) != "true"; ++i)
                engine.RunFrameTurns(0.02f);
            return Run(condition.c_str()) == "true";
        };
        ASSERT_TRUE(turnsUntil("frames >= 3 && frameFrames >= 3"));

        page->SetVisible(false);
        Turn();
        EXPECT_EQ(Run("log.join()"), "hidden");
        const std::string frames = Run("frames"), frameFrames = Run("frameFrames");
        Evaluate("var late = requestAnimationFrame(t => log.push('late:' + (t >= shownAt)));"
                 "cancelAnimationFrame(requestAnimationFrame(() => log.push('cancelled')));"
                 "var ticksHidden = ticks;");
        page->SetViewportSize(page->viewportWidth + 20, page->viewportHeight + 10);
        engine.Scrolled(*page);
        engine.ElementScrolled(*page, page->document->GetElementById("box"));
        ASSERT_TRUE(turnsUntil("ticks >= ticksHidden + 10"));
        EXPECT_EQ(Run("frames"), frames);
        EXPECT_EQ(Run("frameFrames"), frameFrames);
        EXPECT_EQ(Run("log.join()"), "hidden");

        Evaluate("var shownAt = performance.now()");
        page->SetVisible(true);
        Turn();
        EXPECT_EQ(Run("log.join()"), "hidden,visible,resize");
        ASSERT_TRUE(turnsUntil("frames > " + frames + " && frameFrames > " + frameFrames + " && log.length >= 6"));
        EXPECT_EQ(Run("log.slice(3).sort().join()"), "box,late:true,scroll");
    }

    // Many scroll notifications before a turn fire one "scroll": at the document (bubbling to the
    // window) for the viewport, at the element (not bubbling) for a scroll container.
    TEST_F(PageLifecycleTest, ScrollNotificationsAreCoalescedIntoOneEvent)
    {
        Load("<div id=box></div><script>var log = [];"
             "document.addEventListener('scroll', e => log.push('document:' + e.bubbles + ':' + e.isTrusted));"
             "addEventListener('scroll', e => log.push('window'));"
             "var box = document.getElementById('box');"
             "box.addEventListener('scroll', e => log.push('box:' + e.bubbles));"
             "document.addEventListener('scroll', e => { if (e.target === box) log.push('captured') }, true);"
             "</script>");
        for (int i = 0; i < 10; ++i)
            engine.Scrolled(*page);
        browser::dom::Element* box = page->document->GetElementById("box");
        ASSERT_NE(box, nullptr);
        engine.ElementScrolled(*page, box);
        engine.ElementScrolled(*page, box);
        EXPECT_EQ(Run("log.join()"), "");
        Turn();
        EXPECT_EQ(Run("log.join()"), "document:true:true,window,captured,box:false");
        engine.Scrolled(*page);
        Turn();
        EXPECT_EQ(Run("log.length"), "6");
    }

    // The first viewport size a window reads is stored silently; later reports fire "resize" at the
    // window only when the size changed.
    TEST_F(PageLifecycleTest, ResizeFiresOnlyForAChangedViewport)
    {
        Load("<script>var sizes = [];"
             "addEventListener('resize', e => sizes.push(e.bubbles + ':' + e.isTrusted + ':' + (e.target === window)));"
             "</script>");
        engine.Resized(*page);
        Turn();
        EXPECT_EQ(Run("sizes.join()"), "");
        page->SetViewportSize(500, 300);
        page->SetViewportSize(520, 310);
        Turn();
        EXPECT_EQ(Run("sizes.join()"), "false:true:true");
        engine.Resized(*page);
        Turn();
        EXPECT_EQ(Run("sizes.length"), "1");
        // A new document's window reads its first size silently too.
        page->SetViewportSize(600, 400);
        Load("<script>var sizes = []; addEventListener('resize', () => sizes.push(1));</script>");
        engine.Resized(*page);
        Turn();
        EXPECT_EQ(Run("sizes.length"), "0");
    }

    TEST_F(PageLifecycleTest, PointerLockChangesFireInATaskAtTheDocument)
    {
        Load("<script>var locks = [];"
             "addEventListener('pointerlockchange', e => locks.push(e.bubbles + ':' + e.isTrusted +"
             " ':' + (e.target === document)));</script>");
        engine.PointerLockChanged(*page);
        engine.PointerLockChanged(*page);
        EXPECT_EQ(Run("locks.length"), "0");
        Turn();
        EXPECT_EQ(Run("locks.join()"), "true:true:true,true:true:true");
    }

    // A page the engine keeps no window for gets nothing queued; its page tasks and frame
    // navigations run at once.
    TEST_F(PageLifecycleTest, APageWithoutAWindowHasNothingQueued)
    {
        browser::Page other;
        const uint64_t queued = engine.Tasks().Count();
        engine.Scrolled(other);
        engine.Resized(other);
        engine.VisibilityChanged(other);
        engine.PointerLockChanged(other);
        engine.QueueNamedCallback(other, "x");
        EXPECT_FALSE(engine.NavigateToJavaScriptURL(other, *page, "javascript:1"));
        EXPECT_EQ(engine.Tasks().Count(), queued);
        int ran = 0;
        engine.QueuePageTask(other, [&ran] { ++ran; });
        engine.NavigateFrame(other, [&ran] { ++ran; });
        EXPECT_EQ(ran, 2);
        EXPECT_FALSE(engine.FireBeforeUnload(other));
    }

    // Top-level pages are found by their own name, frames by theirs or their element's.
    TEST_F(PageLifecycleTest, PagesAreFoundByName)
    {
        Load("<iframe name=child></iframe><iframe name=second></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 2u);
        browser::Page* child = page->childFrames[0].page;
        browser::Page* second = page->childFrames[1].page;
        page->SetFrameName("main");
        EXPECT_EQ(engine.FindPageByName("main"), page.Get());
        EXPECT_EQ(engine.FindPageByName("child"), child);
        EXPECT_EQ(engine.FindPageByName("second"), second);
        EXPECT_EQ(engine.FindPageByName("Child"), nullptr);
        // A name the frame gave itself wins over its element's.
        second->SetFrameName("renamed");
        EXPECT_EQ(engine.FindPageByName("renamed"), second);
        EXPECT_EQ(engine.FindPageByName("second"), nullptr);
    }

    TEST_F(PageLifecycleTest, NamedCallbacksRunInRegistrationOrderWhenTheirNameIsReported)
    {
        Load("<p>named</p>");
        std::vector<std::string> ran;
        engine.AddNamedCallback(*window, "picture.png", [&ran] { ran.push_back("first"); });
        engine.AddNamedCallback(*window, "other.png", [&ran] { ran.push_back("other"); });
        engine.AddNamedCallback(*window, "picture.png", [&ran] { ran.push_back("second"); });
        engine.QueueNamedCallback(*page, "picture.png");
        EXPECT_TRUE(ran.empty());
        Turn();
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
        engine.QueueNamedCallback(*page, "picture.png");
        Turn();
        EXPECT_EQ(ran.size(), 2u);
        // A new document drops the callbacks of the old one.
        Load("<p>next</p>");
        engine.QueueNamedCallback(*page, "other.png");
        Turn();
        EXPECT_EQ(ran.size(), 2u);
    }

    TEST_F(PageLifecycleTest, AFrameNavigationRunsLaterAsATaskOfThePage)
    {
        Load("<p>navigating</p>");
        bool navigated = false;
        engine.NavigateFrame(*page, [&navigated] { navigated = true; });
        EXPECT_FALSE(navigated);
        Turn();
        EXPECT_TRUE(navigated);
    }

    // A "javascript:" URL runs in a task; a string result becomes the document, anything else
    // leaves it, and an error is reported.
    TEST_F(PageLifecycleTest, AJavaScriptURLsStringResultReplacesTheDocument)
    {
        struct Case
        {
            const char* url;
            const char* body;
            const char* error;
        };
        const Case cases[] = {
            {"javascript:'<p id=made>hello</p>'", "hello", nullptr},
            {"javascript:%27%3Cp%3Eencoded%3C%2Fp%3E%27", "encoded", nullptr},
            {"javascript:void(document.body.textContent = 'changed')", "changed", nullptr},
            {"javascript:throw new Error('bad script')", "kept", "Uncaught Error: bad script"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.url);
            Load("<body>kept</body>");
            const uint64_t before = engine.ConsoleMessages().Count();
            page->Navigate(c.url, false);
            EXPECT_EQ(BodyText(page.Get()), "kept");
            Turn();
            EXPECT_EQ(BodyText(page.Get()), c.body);
            const std::vector<std::string> logged = Logged(before);
            if (c.error != nullptr)
            {
                ASSERT_FALSE(logged.empty());
                EXPECT_EQ(logged[0].substr(0, std::string(c.error).size()), c.error);
            }
        }
        // The produced document is HTML with scripts of its own.
        Load("<body>kept</body>");
        page->Navigate("javascript:'<script>var produced = document.contentType</script>'", false);
        Turn();
        EXPECT_EQ(Run("produced"), "text/html");
    }

    // A frame whose document still loads holds its load event until the URL's task ran; the frame
    // element's load follows the new document.
    TEST_F(PageLifecycleTest, AJavaScriptFrameSourceRunsBeforeTheFramesLoad)
    {
        Load("<iframe id=f src=\"javascript:'<b>from script</b>'\"></iframe>"
             "<script>var loads = 0; document.getElementById('f').addEventListener('load', () => ++loads)</script>");
        browser::Page* frame = FirstFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(BodyText(frame), "from script");
        EXPECT_EQ(Run("loads"), "1");

        // A frame still loading: the URL's task waits for the load sequence and runs before "load".
        Load("<iframe></iframe>");
        frame = FirstFrame();
        ASSERT_NE(frame, nullptr);
        browser::scripting::ScriptEngine::Window* frameWindow = engine.FindWindowOfPage(frame);
        ASSERT_NE(frameWindow, nullptr);
        frameWindow->readiness = 1;
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *frameWindow,
                                "var seen; addEventListener('load', () => seen = document.body.textContent)", "test");
        EXPECT_TRUE(engine.NavigateToJavaScriptURL(*frame, *page, "javascript:void(document.body.textContent = 'ran')"));
        EXPECT_EQ(frameWindow->loadHeldTasks.Count(), 1u);
        engine.FireLoad(*frame);
        engine.EvaluateInWindow(completion, *frameWindow, "seen", "test");
        ASSERT_TRUE(completion.value.IsString());
        EXPECT_EQ(completion.value.AsString()->ToUtf8().View(), core::StringView("ran"));
        // Complete now: the next URL is an ordinary task.
        EXPECT_FALSE(engine.NavigateToJavaScriptURL(*frame, *page, "javascript:void(document.body.textContent = 'again')"));
        EXPECT_TRUE(frameWindow->loadHeldTasks.IsEmpty());
    }

    // A followed link aimed at a frame runs its script in that frame; the page keeps its document.
    TEST_F(PageLifecycleTest, AScriptLinkAimedAtAFrameRunsInTheFrame)
    {
        Load("<body>top<iframe name=target></iframe>"
             "<a id=link href=\"javascript:'<i>in the frame</i>'\" target=target>go</a></body>");
        browser::Page* frame = FirstFrame();
        ASSERT_NE(frame, nullptr);
        browser::dom::Element* link = page->document->GetElementById("link");
        ASSERT_NE(link, nullptr);
        page->RunActivationBehavior(link, nullptr, link);
        Turn();
        EXPECT_EQ(BodyText(frame), "in the frame");
        EXPECT_EQ(BodyText(page.Get()), "topgo");
    }

    // Only a page of the same origin may run script in another: a foreign initiator queues
    // nothing, though the answer still tells whether the target was loading.
    TEST_F(PageLifecycleTest, AJavaScriptURLFromAnotherOriginRunsNothing)
    {
        Load("<iframe></iframe>");
        browser::Page* frame = FirstFrame();
        ASSERT_NE(frame, nullptr);
        frame->SetURL("https://b.example/frame.html");
        frame->LoadHTML("<body>foreign</body>");
        ASSERT_NE(engine.FindWindowOfPage(frame), nullptr);
        EXPECT_FALSE(engine.NavigateToJavaScriptURL(*frame, *page, "javascript:'replaced'"));
        Turn();
        EXPECT_EQ(BodyText(frame), "foreign");

        frame->SetURL("https://a.example/frame.html");
        frame->LoadHTML("<body>own</body>");
        EXPECT_FALSE(engine.NavigateToJavaScriptURL(*frame, *page, "javascript:'replaced'"));
        Turn();
        EXPECT_EQ(BodyText(frame), "replaced");
    }
}
}
