// pointerLockElement of documents and shadow roots under a lock that page script asks for through
// the top page's real input controller (the window's side grants every request): null before,
// the element retargeted to each scope while the lock is held (hosts for the document, the element
// itself for its own shadow root, null for unrelated trees and other documents), null after an
// exit and after the locked element leaves the document; the getters' receiver checks.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerLocker.h"
#include "browser/dom/Document.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "browser/tests/scripting/support/GrantingPointerLocker.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    namespace pointer_lock_element_tests
    {
    namespace
    {
        // #host holds an open shadow tree with #inner and a nested host #deep whose own tree holds
        // #deepest; #other is a second host with an unrelated tree.
        const char* const kShadowPage =
            "<!DOCTYPE html><div id=host></div><div id=other></div><p id=plain>plain</p>";
        const char* const kBuildShadows =
            "var host = document.getElementById('host'), other = document.getElementById('other');"
            "var root = host.attachShadow({mode: 'open'}); root.innerHTML = '<span id=inner>in</span><div id=deep></div>';"
            "var inner = root.getElementById('inner'), deep = root.getElementById('deep');"
            "var deepRoot = deep.attachShadow({mode: 'closed'}); deepRoot.innerHTML = '<b id=deepest>x</b>';"
            "var deepest = deepRoot.getElementById('deepest');"
            "var otherRoot = other.attachShadow({mode: 'open'}); otherRoot.innerHTML = '<i>o</i>';"
            "var changes = 0; document.addEventListener('pointerlockchange', function () { ++changes; });"
            "function seen() { return [document.pointerLockElement, root.pointerLockElement, deepRoot.pointerLockElement,"
            "  otherRoot.pointerLockElement].map(function (e) { return e === null ? 'null' : e.id; }).join(','); }";
    }

    class PointerLockElementTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetURL("https://example.test/");
            page->SetScriptRunner(&engine);
            page->LoadHTML(kShadowPage);
            page->Update();
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            page->GetInputController().pointerLocker = &locker;
            Text(kBuildShadows);
        }

        void TearDown() override
        {
            page->GetInputController().pointerLocker = nullptr;
            page.Reset();
        }

        std::string TextIn(browser::scripting::ScriptEngine::Window& where, const char* source)
        {
            return DescribeOutcome(engine, where, source);
        }
        std::string Text(const char* source) { return TextIn(*window, source); }

        // Asks for the lock from script with user activation and turns the loop until it settles.
        std::string Lock(browser::scripting::ScriptEngine::Window& where, browser::Page& frame, const char* element)
        {
            frame.RecordUserActivation();
            const std::string source = std::string("var done = undefined; ") + element +
                                       ".requestPointerLock().then(function () { done = 'locked'; },"
                                       " function (e) { done = e.name; });";
            const std::string asked = TextIn(where, source.c_str());
            if (asked.rfind("threw", 0) == 0)
                return asked;
            for (int i = 0; i < 50 && TextIn(where, "typeof done") == "undefined"; ++i)
                engine.RunDueTasks();
            return TextIn(where, "String(done)");
        }

        GrantingPointerLocker locker;
        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    TEST_F(PointerLockElementTest, EachScopeSeesTheLockRetargetedIntoItsOwnTree)
    {
        EXPECT_EQ(Text("seen()"), "null,null,null,null");
        struct Case
        {
            const char* locked;
            const char* seen;  // document, host's root, deep's root, other's root
        };
        const Case cases[] = {
            {"document.getElementById('plain')", "plain,null,null,null"},
            {"inner", "host,inner,null,null"},
            {"deepest", "host,deep,deepest,null"},
            {"deep", "host,deep,null,null"},
            {"host", "host,null,null,null"},
        };
        for (const Case& c : cases)
        {
            // A held lock moves to another element without asking the window again.
            EXPECT_EQ(Lock(*window, *page, c.locked), "locked") << c.locked;
            EXPECT_EQ(Text("seen()"), c.seen) << c.locked;
        }
        EXPECT_EQ(locker.locks, 1);
        EXPECT_EQ(Text("document.exitPointerLock(); seen()"), "null,null,null,null");
        EXPECT_EQ(locker.unlocks, 1);
    }

    TEST_F(PointerLockElementTest, RemovingTheLockedElementEndsTheLock)
    {
        ASSERT_EQ(Lock(*window, *page, "deepest"), "locked");
        EXPECT_EQ(Text("var before = changes; seen()"), "host,deep,deepest,null");
        // The host goes, and with it the whole shadow tree that holds the locked element.
        EXPECT_EQ(Text("host.remove(); seen()"), "null,null,null,null");
        EXPECT_EQ(locker.unlocks, 1);
        for (int i = 0; i < 5; ++i)
            engine.RunDueTasks();
        EXPECT_EQ(Text("changes - before"), "1");
        // The detached tree has no document: its roots answer null, not the old element.
        EXPECT_EQ(Text("String(root.pointerLockElement)"), "null");
    }

    TEST_F(PointerLockElementTest, AFrameLockIsSeenOnlyFromTheFrameDocument)
    {
        browser::Page& frame = page->AddChildFrame(nullptr);
        frame.url = core::String("https://example.test/frame.html");
        frame.LoadHTML("<p id=f>frame</p>");
        browser::scripting::ScriptEngine::Window* frameWindow = engine.FindWindowOfPage(&frame);
        ASSERT_NE(frameWindow, nullptr);
        // The controller takes the lock at the request; only the promise waits for a task.
        frame.RecordUserActivation();
        EXPECT_EQ(TextIn(*frameWindow, "document.getElementById('f').requestPointerLock();"
                                       "document.pointerLockElement.id"),
                  "f");
        EXPECT_EQ(locker.locks, 1);
        EXPECT_EQ(Text("seen()"), "null,null,null,null");
        EXPECT_EQ(TextIn(*frameWindow, "document.exitPointerLock(); String(document.pointerLockElement)"), "null");
    }

    TEST_F(PointerLockElementTest, GettersCheckTheirReceivers)
    {
        EXPECT_EQ(Text("var d = Object.getOwnPropertyDescriptor(Document.prototype, 'pointerLockElement');"
                       "[typeof d.get, d.set, d.enumerable, d.configurable].join()"),
                  "function,,true,true");
        EXPECT_EQ(Text("var s = Object.getOwnPropertyDescriptor(ShadowRoot.prototype, 'pointerLockElement');"
                       "[typeof s.get, s.set, s.enumerable, s.configurable].join()"),
                  "function,,true,true");
        EXPECT_EQ(Text("try { d.get.call(host) } catch (e) { e.name + ': ' + e.message }"),
                  "TypeError: Illegal invocation");
        EXPECT_EQ(Text("try { s.get.call(document.createDocumentFragment()) } catch (e) { e.name + ': ' + e.message }"),
                  "TypeError: Illegal invocation");
        EXPECT_EQ(Text("try { s.get.call(document) } catch (e) { e.name + ': ' + e.message }"),
                  "TypeError: Illegal invocation");
        // Other document members share the receiver check.
        EXPECT_EQ(Text("try { Document.prototype.exitPointerLock.call(host) } catch (e) { e.message }"),
                  "Illegal invocation");
        // A document no page shows sees no lock, even while one is held.
        ASSERT_EQ(Lock(*window, *page, "inner"), "locked");
        EXPECT_EQ(Text("String(document.implementation.createHTMLDocument('').pointerLockElement)"), "null");
        EXPECT_EQ(Text("var loose = document.createElement('div').attachShadow({mode: 'open'});"
                       "String(loose.pointerLockElement)"),
                  "null");
    }
    }
}
