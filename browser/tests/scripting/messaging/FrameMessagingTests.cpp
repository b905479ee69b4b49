// Messages between a page and its frame: window.postMessage's target origins, the event's origin and
// source, the sites that may share memory, and BroadcastChannel between windows of one origin.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Node.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/WindowScript.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace frame_messaging_tests
{
namespace
{
    using browser::scripting::ScriptEngine;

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

        std::string RunIn(browser::Page* page, const char* source)
        {
            return scripting_tests::RunInWindow(engine, page, source);
        }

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
        engine.FindWindowOfPage(&top)->crossOriginIsolated = true;
        EXPECT_EQ(Run("w.postMessage(memory.buffer, '*')"),
                  "DataCloneError: A SharedArrayBuffer could not be cloned into another agent cluster.");
        // Even a dropped message transfers what it names.
        Run("var kept = new ArrayBuffer(4); w.postMessage(kept, 'http://c.test', [kept]); 0");
        EXPECT_EQ(Run("kept.byteLength"), "0");
        auto* topWindow = engine.FindWindowOfPage(&top);
        auto* frameWindow = engine.FindWindowOfPage(frame);
        EXPECT_TRUE(browser::scripting::MayExchangeMessages(*topWindow, *frameWindow));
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
        Run("w.postMessage(shared, '*'); 0");
        engine.RunDueTasks();
        EXPECT_EQ(RunIn(frame, "log.length"), "1");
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
}
}
