// Messages between windows of one engine: a page and its frame, frames side by side, a frame of a
// frame and a popup, of any sites; window.postMessage's target origins, the event's origin and source,
// ports, the sites that may share memory, BroadcastChannel between windows of one origin, and the
// engine's messaging policy.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Node.h"
#include "browser/page/Sandboxing.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/PageOpeningHandler.h"
#include "browser/tests/scripting/support/WindowScript.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frame_messaging_tests
{
namespace
{
    using browser::scripting::ScriptEngine;
    using scripting_tests::RunInWindow;

    // A top page at http://a.test/top.html with one frame from the given address; "w" in the top
    // window is the frame's window.
    class FrameMessagingTest : public ::testing::Test
    {
    protected:
        void Frame(const char* address)
        {
            top.url = core::String("http://a.test/top.html");
            top.SetScriptRunner(&engine);
            top.LoadHTML("<p>top</p><iframe></iframe>");
            browser::dom::Element* owner = browser::dom::FirstDescendantElementNamed(top.document.Get(), "iframe");
            ASSERT_NE(owner, nullptr);
            frame = &top.AddChildFrame(owner);
            frame->url = core::String(address);
            frame->LoadHTML("<p>frame</p>");
            ASSERT_NE(engine.FindWindowOfPage(&top), nullptr);
            ASSERT_NE(engine.FindWindowOfPage(frame), nullptr);
            engine.FindWindowOfPage(&top)->GlobalObject()->DefineDataProperty("w", engine.GetWindowProxy(frame),
                                                                               javascript::PropertyAttribute::Default);
            RunIn(frame, "var log = []; addEventListener('message', function (e) {"
                         "  log.push(e.data + ' ' + e.origin + ' ' + (e.source === parent)); }); 0");
        }

        void TearDown() override { top.SetScriptRunner(nullptr); }

        std::string RunIn(browser::Page* page, const char* source) { return RunInWindow(engine, page, source); }

        std::string Run(const char* source) { return RunIn(&top, source); }

        ScriptEngine engine;
        browser::Page top;
        browser::Page* frame = nullptr;
    };

    TEST_F(FrameMessagingTest, AFrameOfAnotherSiteHearsMessagesForItsOrigin)
    {
        Frame("http://b.test/frame.html");
        Run("w.postMessage('star', '*'); w.postMessage('exact', 'http://b.test/other/path?q=1');"
            "w.postMessage('wrong', 'http://c.test'); w.postMessage('slash'); 0");
        engine.RunDueTasks();
        EXPECT_EQ(RunIn(frame, "log.join('|')"), "star http://a.test true|exact http://a.test true");
        // Another site's frame shares neither memory nor modules with the page, isolated or not.
        EXPECT_EQ(Run("var memory = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true});"
                      "w.postMessage(memory.buffer, '*')"),
                  "DataCloneError: A SharedArrayBuffer could not be cloned: sharing memory requires "
                  "self.crossOriginIsolated.");
        // Isolated, the page posts it, and the frame hears a "messageerror" in its place.
        engine.FindWindowOfPage(&top)->crossOriginIsolated = true;
        EXPECT_EQ(Run("w.postMessage(memory.buffer, '*')"), "undefined");
        engine.RunDueTasks();
        EXPECT_EQ(RunIn(frame, "log.length"), "2");
        // Even a dropped message transfers what it names.
        Run("var kept = new ArrayBuffer(4); w.postMessage(kept, 'http://c.test', [kept]); 0");
        EXPECT_EQ(Run("kept.byteLength"), "0");
        auto* topWindow = engine.FindWindowOfPage(&top);
        auto* frameWindow = engine.FindWindowOfPage(frame);
        // Another agent cluster: messages go, shared memory does not.
        EXPECT_FALSE(browser::scripting::MayExchangeMessages(*topWindow, *frameWindow));
        const core::String origin = browser::scripting::SerializeWindowOrigin(*frameWindow);
        EXPECT_EQ(std::string(origin.Data(), origin.Length()), "http://b.test");
    }

    // Only a cross-origin isolated page may share memory, with a frame of its own site.
    TEST_F(FrameMessagingTest, AFrameOfTheSameSiteSharesMemoryWhenThePageIsCrossOriginIsolated)
    {
        Frame("http://www.a.test:8080/frame.html");
        EXPECT_EQ(Run("[typeof SharedArrayBuffer, crossOriginIsolated].join()"), "undefined,false");
        EXPECT_EQ(Run("var shared = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true}).buffer;"
                      "w.postMessage(shared, '*')"),
                  "DataCloneError: A SharedArrayBuffer could not be cloned: sharing memory requires "
                  "self.crossOriginIsolated.");
        engine.RunDueTasks();
        EXPECT_EQ(RunIn(frame, "log.length"), "0");
        engine.FindWindowOfPage(&top)->crossOriginIsolated = true;
        EXPECT_EQ(Run("crossOriginIsolated"), "true");
        RunIn(frame, "addEventListener('message', function (e) { self.got = e.data; }); 0");
        Run("w.postMessage(shared, '*'); 0");
        engine.RunDueTasks();
        EXPECT_EQ(RunIn(frame, "log.length"), "1");
        // One memory: what the frame writes the page reads.
        EXPECT_EQ(RunIn(frame, "new Uint8Array(got)[3] = 7; Object.prototype.toString.call(got)"),
                  "[object SharedArrayBuffer]");
        EXPECT_EQ(Run("new Uint8Array(shared)[3]"), "7");
        EXPECT_TRUE(browser::scripting::MayExchangeMessages(*engine.FindWindowOfPage(&top),
                                                            *engine.FindWindowOfPage(frame)));
        const core::String origin = browser::scripting::SerializeWindowOrigin(*engine.FindWindowOfPage(frame));
        EXPECT_EQ(std::string(origin.Data(), origin.Length()), "http://www.a.test:8080");
    }

    TEST_F(FrameMessagingTest, BroadcastChannelsReachWindowsOfTheSameOriginOnly)
    {
        Frame("http://a.test/frame.html");
        RunIn(frame, "var heard = []; var c = new BroadcastChannel('news');"
                     "c.onmessage = function (e) { heard.push(e.data + ' ' + e.origin); };"
                     "parent.postMessage('up'); 0");
        Run("var got = []; addEventListener('message', function (e) { got.push(e.data + ' ' + (e.source === w)); });"
            "new BroadcastChannel('news').postMessage('one'); 0");
        engine.RunDueTasks();
        EXPECT_EQ(RunIn(frame, "heard.join()"), "one http://a.test");
        EXPECT_EQ(Run("got.join()"), "up true");
    }

    TEST_F(FrameMessagingTest, AnotherOriginHearsNoBroadcastAndNoMessageForTheSendersOrigin)
    {
        Frame("http://b.test/frame.html");
        RunIn(frame, "var heard = []; var c = new BroadcastChannel('news');"
                     "c.onmessage = function (e) { heard.push(e.data); }; parent.postMessage('up'); 0");
        Run("var got = []; addEventListener('message', function (e) { got.push(e.data); });"
            "new BroadcastChannel('news').postMessage('one'); 0");
        engine.RunDueTasks();
        EXPECT_EQ(RunIn(frame, "heard.length"), "0");
        EXPECT_EQ(Run("got.length"), "0");
    }

    // A top page of http://a.test with frames of two other sites side by side ("one" of b.test and
    // "two" of c.test), a frame of a fourth site inside the first ("deep", d.test), and a popup of a
    // fifth (e.test) that the top page opened as "w"; "two" holds an iframe without a frame, for a
    // test's own. Every window logs what it hears, with the sender's origin, and answers a message
    // through its source; it keeps a port it is given and logs what comes on it.
    class CrossSiteMessagingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            top.SetURL("http://a.test/top.html");
            top.SetScriptRunner(&engine);
            top.navigationHandler = &handler;
            top.LoadHTML("<iframe></iframe><div><iframe></iframe></div>");
            one = Child(top, "body", "http://b.test/one.html", "<iframe></iframe>");
            two = Child(top, "div", "http://c.test/two.html", "<iframe></iframe>");
            deep = Child(*one, "body", "http://d.test/deep.html", "<p>deep</p>");
            Listen(&top);
            Listen(one);
            Listen(two);
            Listen(deep);
            ASSERT_EQ(Run(&top, "var w = open('http://e.test/popup.html', 'popup'); w !== null && w.opener === window"),
                      "true");
            ASSERT_EQ(handler.opened.size(), 1u);
            popup = handler.opened[0].Get();
            // As the application lets a script close the windows scripts opened.
            popup->scriptClosable = true;
            Listen(popup);
        }

        void TearDown() override
        {
            for (const core::Ptr<browser::Page>& page : handler.opened)
                page->SetScriptRunner(nullptr);
            top.SetScriptRunner(nullptr);
        }

        // The frame of the first iframe inside the parent's first element of that name.
        browser::Page* Child(browser::Page& parent, const char* inside, const char* address, const char* html,
                             uint32_t sandboxFlags = 0)
        {
            browser::dom::Element* owner = browser::dom::FirstDescendantElementNamed(
                browser::dom::FirstDescendantElementNamed(parent.document.Get(), inside), "iframe");
            EXPECT_NE(owner, nullptr);
            browser::Page* made = &parent.AddChildFrame(owner);
            made->sandboxFlags = sandboxFlags;
            made->SetURL(core::StringView(address));
            made->LoadHTML(core::StringView(html));
            EXPECT_NE(engine.FindWindowOfPage(made), nullptr);
            return made;
        }

        void Listen(browser::Page* page)
        {
            Run(page, "var log = []; var port = null;"
                      "addEventListener('message', function (e) {"
                      "  log.push(e.data + ' ' + e.origin);"
                      "  if (e.ports.length) {"
                      "    port = e.ports[0];"
                      "    port.onmessage = function (m) { log.push('port ' + m.data); };"
                      "    port.onmessageerror = function (m) {"
                      "      log.push('port messageerror ' + (m.data === null)); }; }"
                      "  if (String(e.data).indexOf('re:') !== 0 && e.source)"
                      "    e.source.postMessage('re:' + e.data, '*'); });"
                      "addEventListener('messageerror', function (e) {"
                      "  log.push(['messageerror', e.origin, e.data === null, e.source !== null].join(' ')); }); 0");
        }

        std::string Run(browser::Page* page, const char* source) { return RunInWindow(engine, page, source); }

        browser::Page* Named(const std::string& name)
        {
            const std::pair<const char*, browser::Page*> pages[] = {
                {"top", &top}, {"one", one}, {"two", two}, {"deep", deep}, {"popup", popup}};
            for (const auto& entry : pages)
                if (name == entry.first)
                    return entry.second;
            ADD_FAILURE() << "no window " << name;
            return &top;
        }

        std::string Log(browser::Page* page) { return Run(page, "log.join('|')"); }

        void ClearLogs()
        {
            for (browser::Page* page : {&top, one, two, deep, popup})
                Run(page, "log = []; 0");
        }

        // Every window's shared memory may be shared within its agent cluster.
        void IsolateEveryWindow()
        {
            for (browser::Page* page : {&top, one, two, deep, popup})
                engine.FindWindowOfPage(page)->crossOriginIsolated = true;
        }

        void Turns()
        {
            for (int turn = 0; turn < 4; ++turn)
                engine.RunDueTasks();
        }

        ScriptEngine engine;
        scripting_tests::PageOpeningHandler handler{engine};
        browser::Page top;
        browser::Page* one = nullptr;
        browser::Page* two = nullptr;
        browser::Page* deep = nullptr;
        browser::Page* popup = nullptr;
    };

    // Any window the sender holds a window proxy of hears the message, whatever the two windows'
    // sites and relation; the target origin alone decides, and the answer through the event's
    // source comes back.
    TEST_F(CrossSiteMessagingTest, EveryWindowTheSenderHoldsHearsItsMessage)
    {
        const struct
        {
            const char* route;
            const char* sender;
            const char* script;
            const char* receiver;
            const char* heard;
            const char* answered;
        } routes[] = {
            {"sibling to sibling", "one", "parent.frames[1].postMessage('hi', 'http://c.test')",
             "two", "hi http://b.test", "re:hi http://c.test"},
            {"sibling back", "two", "parent.frames[0].postMessage('yo', '*')",
             "one", "yo http://c.test", "re:yo http://b.test"},
            {"sibling, for another origin", "one",
             "parent.frames[1].postMessage('lost', 'http://b.test'); parent.frames[1].postMessage('lost too')", "two",
             "", ""},
            {"top to grandchild", "top", "frames[0].frames[0].postMessage('down', 'http://d.test')",
             "deep", "down http://a.test", "re:down http://d.test"},
            {"grandchild to top", "deep", "top.postMessage('up', 'http://a.test')",
             "top", "up http://d.test", "re:up http://a.test"},
            {"opener to popup", "top", "w.postMessage('hello', 'http://e.test')",
             "popup", "hello http://a.test", "re:hello http://e.test"},
            {"popup to opener", "popup", "opener.postMessage('token', 'http://a.test')",
             "top", "token http://e.test", "re:token http://a.test"},
        };
        for (const auto& route : routes)
        {
            ClearLogs();
            EXPECT_EQ(Run(Named(route.sender), route.script), "undefined") << route.route;
            Turns();
            EXPECT_EQ(Log(Named(route.receiver)), route.heard) << route.route;
            EXPECT_EQ(Log(Named(route.sender)), route.answered) << route.route;
        }
    }

    // A port handed to a window of another site, or on to that window's worker, carries messages both
    // ways.
    TEST_F(CrossSiteMessagingTest, PortsCarryMessagesBetweenWindowsAndWorkersOfAnySite)
    {
        Run(&top, "var ch = new MessageChannel(); frames[0].postMessage('a', '*', [ch.port1]);"
                  "frames[1].postMessage('b', '*', [ch.port2]); 0");
        Turns();
        ClearLogs();
        Run(one, "port.postMessage('over'); 0");
        Turns();
        EXPECT_EQ(Log(two), "port over");
        Run(two, "port.postMessage('back'); 0");
        Turns();
        EXPECT_EQ(Log(one), "port back");
        Run(two, "var worker = new Worker('data:text/javascript,onmessage = function (e) { var p = e.ports[0];"
                 "  p.onmessage = function (m) { p.postMessage(\"worker heard \" + m.data); }; };');"
                 "worker.postMessage(null, [port]); 0");
        Turns();
        ClearLogs();
        Run(one, "port.postMessage('x'); 0");
        Turns();
        EXPECT_EQ(Log(one), "port worker heard x");
    }

    // Shared memory and compiled modules never leave their agent cluster (the windows of one site),
    // even now that every window hears every other: such a message arrives as a "messageerror" with
    // the sender's origin and source and no data, once the target origin matches, and the sender
    // neither throws nor keeps what it transferred. A sender that is not cross-origin isolated still
    // cannot post shared memory at all.
    TEST_F(CrossSiteMessagingTest, SharedMemoryAndModulesStayInTheirAgentCluster)
    {
        EXPECT_EQ(Run(&top, "var memory = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true});"
                            "frames[1].postMessage(memory.buffer, '*')"),
                  "DataCloneError: A SharedArrayBuffer could not be cloned: sharing memory requires "
                  "self.crossOriginIsolated.");
        IsolateEveryWindow();
        Run(&top, "var module = new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));"
                  "var ch = new MessageChannel(); frames[1].postMessage('port', '*', [ch.port2]); 0");
        Turns();
        const struct
        {
            const char* sender;
            const char* script;
            const char* result;
            const char* receiver;
            const char* heard;
        } cases[] = {
            {"top", "frames[1].postMessage(memory.buffer, '*')", "undefined", "two",
             "messageerror http://a.test true true"},
            {"top", "frames[1].postMessage({memory: memory}, 'http://c.test')", "undefined", "two",
             "messageerror http://a.test true true"},
            {"top", "frames[1].postMessage(module, '*')", "undefined", "two", "messageerror http://a.test true true"},
            {"top",
             "var kept = new ArrayBuffer(8); frames[1].postMessage([memory.buffer, kept], '*', [kept]);"
             "kept.byteLength",
             "0", "two", "messageerror http://a.test true true"},
            {"one",
             "var own = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true});"
             "parent.frames[1].postMessage(own.buffer, '*')",
             "undefined", "two", "messageerror http://b.test true true"},
            {"top", "w.postMessage(memory.buffer, '*')", "undefined", "popup", "messageerror http://a.test true true"},
            {"top", "w.postMessage(memory.buffer, 'http://elsewhere.test')", "undefined", "popup", ""},
            {"top", "ch.port1.postMessage(memory.buffer)", "undefined", "two", "port messageerror true"},
            {"top", "ch.port1.postMessage({module: module})", "undefined", "two", "port messageerror true"},
        };
        for (const auto& c : cases)
        {
            ClearLogs();
            EXPECT_EQ(Run(Named(c.sender), c.script), c.result) << c.script;
            Turns();
            EXPECT_EQ(Log(Named(c.receiver)), c.heard) << c.script;
        }
        // The port the failed messages came by still carries what may cross.
        ClearLogs();
        Run(&top, "ch.port1.postMessage('after'); 0");
        Turns();
        EXPECT_EQ(Log(two), "port after");
    }

    // A sandboxed frame has an opaque origin of its own: its messages say "null" and reach windows
    // of any site that post with "*" back; a message for an origin reaches it only with "*"; and no
    // shared memory goes to it, though its address is of the top page's site.
    TEST_F(CrossSiteMessagingTest, ASandboxedFramesMessagesSayNullAndReachStarTargets)
    {
        browser::Page* sandboxed = Child(*two, "body", "http://a.test/sandboxed.html", "<p>sandboxed</p>",
                                         browser::SandboxAllFlags & ~browser::SandboxScripts);
        Listen(sandboxed);
        Run(sandboxed, "top.postMessage('from the sandbox', '*');"
                       "parent.postMessage('to the parent', 'http://c.test'); 0");
        Turns();
        EXPECT_EQ(Log(&top), "from the sandbox null");
        EXPECT_EQ(Log(two), "to the parent null");
        EXPECT_EQ(Log(sandboxed), "re:from the sandbox http://a.test|re:to the parent http://c.test");
        Run(sandboxed, "log = []; 0");
        ClearLogs();
        Run(&top, "var sandboxed = frames[1].frames[0]; sandboxed.postMessage('by origin', 'http://a.test');"
                  "sandboxed.postMessage('by star', '*'); 0");
        Turns();
        EXPECT_EQ(Log(sandboxed), "by star http://a.test");
        IsolateEveryWindow();
        engine.FindWindowOfPage(sandboxed)->crossOriginIsolated = true;
        Run(sandboxed, "log = []; 0");
        Run(&top, "var memory = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true}); 0");
        Run(&top, "sandboxed.postMessage(memory.buffer, '*'); 0");
        Turns();
        EXPECT_EQ(Log(sandboxed), "messageerror http://a.test true true");
    }

    // The target origin is compared with the document the target shows when the message arrives: one
    // that navigated to another origin meanwhile hears nothing meant for its old one; and a window
    // whose close was accepted hears nothing more.
    TEST_F(CrossSiteMessagingTest, AWindowThatLeftTheOriginOrClosedHearsNothing)
    {
        Run(one, "var sibling = parent.frames[1]; sibling.postMessage('stale', 'http://c.test');"
                 "sibling.postMessage('stale star', '*'); 0");
        two->ResetForNewDocument();
        two->SetURL("http://f.test/away.html");
        two->LoadHTML("<p>away</p>");
        Listen(two);
        Turns();
        EXPECT_EQ(Log(two), "");
        EXPECT_EQ(Log(one), "");
        Run(one, "sibling.postMessage('fresh', 'http://f.test'); sibling.postMessage('old origin', 'http://c.test');"
                 "0");
        Turns();
        EXPECT_EQ(Log(two), "fresh http://b.test");
        EXPECT_EQ(Log(one), "re:fresh http://f.test");

        EXPECT_EQ(Run(&top, "w.postMessage('queued', '*'); w.close(); w.postMessage('late', '*'); w.closed"), "true");
        Turns();
        EXPECT_EQ(Log(popup), "");
        EXPECT_EQ(Log(&top), "");
    }

    // The engine's messaging policy: "never" leaves a window only itself, "any two windows" lets
    // every window reach every other, as the origin rules now do.
    TEST_F(CrossSiteMessagingTest, TheMessagingPolicyDecidesWhichWindowsHearEachOther)
    {
        engine.messagingPolicy = ScriptEngine::MessagingNever;
        Run(&top, "var ch = new MessageChannel(); frames[0].postMessage('to a frame', '*', [ch.port1]);"
                  "w.postMessage('to the popup', '*'); postMessage('to itself', '*'); 0");
        Turns();
        EXPECT_EQ(Log(one), "");
        EXPECT_EQ(Log(popup), "");
        EXPECT_EQ(Log(&top), "to itself http://a.test|re:to itself http://a.test");
        engine.messagingPolicy = ScriptEngine::MessagingAnyTwoWindows;
        ClearLogs();
        Run(deep, "top.postMessage('up', '*'); 0");
        Turns();
        EXPECT_EQ(Log(&top), "up http://d.test");
        EXPECT_EQ(Log(deep), "re:up http://a.test");
    }
}
}
