// Pointer capture and pointer lock from script on a laid-out page driven by the real input
// controller: a pressed pointer is captured and released, capture makes the pointer's later events
// go to the element, the errors for unknown pointers and detached elements; the lock is taken after
// user activation, reported, released, and refused without user activation.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerLocker.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "browser/tests/scripting/support/GrantingPointerLocker.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    namespace pointer_capture_tests
    {
    namespace
    {
        // a is 0-40 from the top, b 40-80.
        const char* const kCapturePage =
            "<!DOCTYPE html><style>body{margin:0} div{height:40px}</style><div id=a>A</div><div id=b>B</div>";

        browser::PointerInput Mouse(float x, float y)
        {
            browser::PointerInput input;
            input.position = {x, y};
            return input;
        }
    }

    class PointerCaptureTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetURL("https://example.test/");
            page->SetScriptRunner(&engine);
            page->LoadHTML(kCapturePage);
            page->Update();
            page->Paint();
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }
        void TearDown() override { page.Reset(); }

        std::string Text(const char* source) { return DescribeOutcome(engine, *window, source); }

        browser::InputController& Controller() { return page->GetInputController(); }

        // Turns the event loop until the script's "done" holds a value.
        std::string Settle()
        {
            for (int i = 0; i < 50 && Text("typeof done") == "undefined"; ++i)
                engine.RunDueTasks();
            return Text("String(done)");
        }

        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    TEST_F(PointerCaptureTest, APressedPointerIsCapturedAndReleased)
    {
        Text("var log = []; var a = document.getElementById('a'), b = document.getElementById('b');"
             "a.addEventListener('pointerdown', function (e) { a.setPointerCapture(e.pointerId);"
             "log.push('has:' + a.hasPointerCapture(e.pointerId) + ':' + b.hasPointerCapture(e.pointerId)); });"
             "for (const t of ['gotpointercapture', 'lostpointercapture', 'pointermove'])"
             "document.addEventListener(t, function (e) { log.push(t + ':' + e.target.id); });"
             "var id = 0; a.addEventListener('pointerdown', function (e) { id = e.pointerId; });");
        Controller().PointerDown(Mouse(10, 10), 1);
        // The move over b still goes to a, which holds the capture.
        Controller().PointerMove(Mouse(10, 60));
        EXPECT_EQ(Text("log.join(' ')"), "has:true:false gotpointercapture:a pointermove:a");
        EXPECT_EQ(Text("a.releasePointerCapture(id); a.hasPointerCapture(id)"), "false");
        // An id is converted with ToInt32: 2^32 + id is the same pointer.
        EXPECT_EQ(Text("a.releasePointerCapture(4294967296 + id); 'ok'"), "ok");
        Controller().PointerUp(Mouse(10, 60));
    }

    TEST_F(PointerCaptureTest, ErrorsAndQuietRefusals)
    {
        EXPECT_EQ(Text("try { document.body.setPointerCapture(77) } catch (e) { e.name + ': ' + e.message }"),
                  "NotFoundError: Failed to execute 'setPointerCapture' on 'Element': No active pointer with the "
                  "given id is found.");
        EXPECT_EQ(Text("try { document.body.setPointerCapture() } catch (e) { e.message }"),
                  "Failed to execute 'setPointerCapture' on 'Element': 1 argument required, but only 0 present.");
        EXPECT_EQ(Text("try { Element.prototype.hasPointerCapture.call(document, 1) } catch (e) { e.message }"),
                  "Illegal invocation");
        // A known pointer that is not pressed: nothing changes, nothing is thrown.
        Controller().PointerMove(Mouse(10, 10));
        Text("var a = document.getElementById('a'); var id = -5;"
             "document.addEventListener('pointermove', function (e) { id = e.pointerId; });");
        Controller().PointerMove(Mouse(12, 10));
        EXPECT_EQ(Text("a.setPointerCapture(id); a.hasPointerCapture(id)"), "false");
        EXPECT_EQ(Text("var loose = document.createElement('div');"
                       "try { loose.setPointerCapture(id) } catch (e) { e.name }"),
                  "InvalidStateError");
        EXPECT_EQ(Text("loose.releasePointerCapture(id); loose.hasPointerCapture(id)"), "false");
    }
    }
}

namespace scripting_tests
{
    namespace pointer_capture_tests
    {
    TEST_F(PointerCaptureTest, PointerLockAfterUserActivation)
    {
        GrantingPointerLocker locker;
        Controller().pointerLocker = &locker;
        Text("var events = []; document.addEventListener('pointerlockerror', function (e) { events.push(e.type +"
             "e.bubbles); }); document.addEventListener('pointerlockchange', function (e) { events.push(e.type); });"
             "var a = document.getElementById('a');");
        // Without user activation and with no lock held, the request is refused after the error event.
        Text("var pending = a.requestPointerLock(); pending.catch(function (e) { done = e.name + ': ' + e.message + "
             "'|' + events.join(); });");
        EXPECT_EQ(Settle(), "NotAllowedError: Failed to execute 'requestPointerLock' on 'Element': The user has to "
                            "interact with the page before the pointer can be locked.|pointerlockerrortrue");
        page->RecordUserActivation();
        Text("done = undefined; events = []; var settled = 'pending'; a.requestPointerLock(null).then(function () {"
             "done = settled + '|' + (document.pointerLockElement === a) + '|' + events.join(); });");
        EXPECT_EQ(Settle(), "pending|true|pointerlockchange");
        EXPECT_EQ(locker.locks, 1);
        // Asking again for the element that holds it resolves without asking the window.
        Text("done = undefined; a.requestPointerLock().then(function () { done = 'again'; });");
        EXPECT_EQ(Settle(), "again");
        EXPECT_EQ(locker.locks, 1);
        EXPECT_EQ(Text("document.exitPointerLock(); String(document.pointerLockElement)"), "null");
        EXPECT_EQ(locker.unlocks, 1);
        Controller().pointerLocker = nullptr;
    }

    TEST_F(PointerCaptureTest, PointerLockErrorsAreSynchronous)
    {
        EXPECT_EQ(Text("try { document.body.requestPointerLock(3) } catch (e) { e.message }"),
                  "Failed to execute 'requestPointerLock' on 'Element': The provided value is not of type "
                  "'PointerLockOptions'.");
        EXPECT_EQ(Text("try { document.createElement('div').requestPointerLock() } catch (e) { e.name }"),
                  "WrongDocumentError");
        EXPECT_EQ(Text("try { Element.prototype.requestPointerLock.call(document) } catch (e) { e.message }"),
                  "Illegal invocation");
    }
    }
}
