// Input automation: an engine given an automation offers "__automation.performActions" to its
// windows, parses the WebDriver-shaped actions, and feeds them tick by tick to the page's input
// controller as real keys, pointers and wheels; without one the hook is absent.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/forms/ControlValue.h"
#include "browser/scripting/engine/Automation.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "core/FileSystem.h"
#include "core/Platform.h"

#include "javascript/runtime/AbstractOperations.h"

#include <gtest/gtest.h>

#include <string>

namespace automation_tests
{
namespace
{
    using browser::scripting::ScriptEngine;

    // Fixture with one automated engine and one page. A test calls Load, passes an action list to
    // Settled, which waits for its promise, and then reads what the page's listeners pushed to the
    // script global log through TakeLog. Outcomes cross from script to C++ only as strings.
    class AutomationTest : public ::testing::Test
    {
    protected:
        // Not SetUp, since the tests pass their own markup; it must come before any Run, which
        // dereferences window. The assertion returns from Load while window is null, so the Run
        // below it is not reached.
        void Load(const char* html)
        {
            engine.turnBudgetOn = false;
            // Turned on before the page exists, so that its window is looked up in an engine that
            // already has its automation.
            browser::scripting::SetEngineAutomated(engine, true);
            page = core::MakePtr<browser::Page>();
            page->SetURL("http://a.test/page.html");
            page->SetScriptRunner(&engine);
            page->LoadHTML(html);
            page->Update();
            page->Paint();
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            Run("var log = []; var done;");
        }

        // The page was given a raw pointer to the engine, so it is let go while the engine still
        // lives.
        void TearDown() override { page.Reset(); }

        // Returns the completion value of the script as text. An exception comes back as "threw "
        // and its description, so a failed comparison shows the script's error in place of the
        // expected value.
        std::string Run(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            const core::String text = completion.threw
                                          ? javascript::DescribeValue(engine.GetRuntime(), completion.value)
                                          : javascript::ToString(engine.GetRuntime(), completion.value)->ToUtf8();
            return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }

        // Runs the script, whose promise sets done; turns the event loop until it is set (pauses of
        // the actions are real delays, so the loop waits a little between turns).
        std::string Settled(const std::string& source)
        {
            // Clears the result of an earlier call; otherwise the loop would take that old text
            // for the new answer.
            Run("done = undefined;");
            // The result is dropped: a script that throws before its promise exists leaves done
            // undefined, and the caller gets "never settled".
            Run(source.c_str());
            for (int turn = 0; turn < 1000; ++turn)
            {
                if (Run("typeof done") != "undefined")
                    return Run("String(done)");
                engine.RunDueTasks();
                // A two-hundredth of a second per turn, so the loop gives up after at least five
                // seconds. A pause of 600 ms takes about 120 turns.
                core::Sleep(core::Clock::Frequency / 200);
            }
            return "never settled";
        }

        // Empties the log as it reads it, so that each check sees only the events since the last
        // one. The closing expression "joined" is the value that Run returns.
        std::string TakeLog() { return Run("var joined = log.join(' '); log = []; joined"); }

        // Declared before page, so it is also destroyed after it.
        ScriptEngine engine;
        core::Ptr<browser::Page> page;
        // Borrowed from the engine and not owned; null until Load has found it.
        ScriptEngine::Window* window = nullptr;
    };

    // Appended straight after a performActions call, hence the leading dot. Both outcomes become a
    // string in done: "ok" when the promise resolves, or name and message when it rejects, such as
    // "TypeError: An action is not an object."
    const char* const Then = ".then(function () { done = 'ok'; }, function (e) { done = e.name + ': ' + e.message; });";

    TEST_F(AutomationTest, WithoutAnAutomationTheHookIsAbsent)
    {
        // An engine of its own, because the fixture's Load always turns automation on.
        ScriptEngine plain;
        plain.turnBudgetOn = false;
        core::Ptr<browser::Page> other = core::MakePtr<browser::Page>();
        other->SetScriptRunner(&plain);
        other->LoadHTML("<p>page</p>");
        javascript::Completion completion;
        plain.EvaluateInWindow(completion, *plain.FindWindowOfPage(other.Get()),
                               "[typeof __automation, navigator.webdriver].join()", "test");
        EXPECT_EQ(javascript::ToString(plain.GetRuntime(), completion.value)->ToUtf8().View(),
                  core::StringView("undefined,false"));
        other.Reset();
    }

    TEST_F(AutomationTest, MalformedActionsRejectWithTheirFault)
    {
        Load("<p>page</p>");
        // The hook is an own property of the window but not enumerable, so a page listing the
        // window's keys does not meet it. Its function declares two parameters, though the tests
        // pass only the actions.
        EXPECT_EQ(Run("[typeof __automation.performActions, __automation.performActions.length, navigator.webdriver, "
                      "Object.getOwnPropertyDescriptor(window, '__automation').enumerable].join()"),
                  "function,2,true,false");
        struct Case
        {
            const char* actions;
            const char* result;
        };
        // The cases share one page and their order matters. The source p stays known as a pointer
        // from an earlier call, even though that call rejected, so naming it a key source, or a
        // pen, fails later. An empty list is valid and resolves.
        const Case cases[] = {
            {"5", "TypeError: The actions are not an array."},
            {"[1]", "TypeError: An input source is not an object."},
            {"[{type: 'gamepad'}]", "TypeError: The input source type gamepad is not known."},
            {"[{type: 'pointer', id: 'p', parameters: {pointerType: 'stylus'}, actions: []}]",
             "TypeError: The pointer type stylus is not known."},
            {"[{type: 'key', id: 'k'}]", "TypeError: The actions of an input source are not an array."},
            {"[{type: 'key', id: 'k', actions: [7]}]", "TypeError: An action is not an object."},
            {"[{type: 'key', id: 'k', actions: [{type: 'pause', duration: -1}]}]",
             "TypeError: The duration of an action is not a number of milliseconds."},
            {"[{type: 'key', id: 'k', actions: [{type: 'pause', duration: NaN}]}]",
             "TypeError: The duration of an action is not a number of milliseconds."},
            {"[{type: 'key', id: 'k', actions: [{type: 'keyDown', value: 'ab'}]}]",
             "TypeError: The value of a key action is not one code point."},
            {"[{type: 'none', id: 'n', actions: [{type: 'keyDown', value: 'a'}]}]",
             "TypeError: The action keyDown is not one of its input source."},
            {"[{type: 'wheel', id: 'w', actions: [{type: 'scroll', origin: 'pointer'}]}]",
             "TypeError: The origin pointer is not known."},
            {"[{type: 'pointer', id: 'p', actions: [{type: 'pointerMove', origin: {}}]}]",
             "TypeError: The origin of an action is not an element."},
            // A source keeps its type across calls.
            {"[{type: 'key', id: 'p', actions: []}]", "TypeError: The input source p is of another type."},
            {"[{type: 'pointer', id: 'p', parameters: {pointerType: 'pen'}, actions: []}]",
             "TypeError: The input source p is of another type."},
            {"[]", "ok"},
        };
        for (const Case& entry : cases)
        {
            const std::string source = std::string("__automation.performActions(") + entry.actions + ")" + Then;
            EXPECT_EQ(Settled(source), entry.result) << entry.actions;
        }
    }

    TEST_F(AutomationTest, KeysReachTheFocusedField)
    {
        Load("<input id=field>");
        // The listeners sit on the document and see the events as they bubble up from the focused
        // field.
        Run("var field = document.getElementById('field'); field.focus();"
            "for (var t of ['keydown', 'keyup']) document.addEventListener(t, function (e) {"
            "  log.push(e.type + ':' + e.key + ':' + e.code + ':' + e.repeat + ':' + e.shiftKey); });");
        EXPECT_EQ(Settled("__automation.performActions([{type: 'key', id: 'k', actions: ["
                          "{type: 'keyDown', value: 'a'}, {type: 'keyDown', value: 'a'}, {type: 'keyUp', value: 'a'},"
                          "{type: 'keyUp', value: 'b'}, {type: 'keyDown', value: '\\uE050'}, {type: 'keyDown', value: '1'},"
                          "{type: 'keyUp', value: '\\uE050'}]}])" +
                          std::string(Then)),
                  "ok");
        // The second keyDown of a held key is a repeat, and the keyUp of b, which was never down,
        // logs nothing. Shift shows in its own keydown but no longer in its keyup. The key stays
        // "1" under Shift, as the action's value gave it.
        EXPECT_EQ(TakeLog(), "keydown:a:KeyA:false:false keydown:a:KeyA:true:false keyup:a:KeyA:false:false "
                             "keydown:Shift:ShiftRight:false:true keydown:1:Digit1:false:true keyup:Shift:ShiftRight:false:false");
        browser::dom::Element* field = page->document->GetElementById("field");
        ASSERT_NE(field, nullptr);
        const core::String value(browser::forms::ControlValue(field));
        // Both keydowns of a typed a letter, the repeat included, and 1 followed: "aa1".
        EXPECT_EQ(std::string(value.Data(), value.Length()), "aa1");
    }

    // Tab sent by the automation brings the link it focuses into view as the user's Tab does: one
    // far below the 600-row view comes to its middle (the view stayed at the top before).
    TEST_F(AutomationTest, TabBringsTheLinkItFocusesIntoView)
    {
        // The zero margin puts the link's top at exactly 3000, and the second tall block leaves
        // room to scroll past it.
        Load("<body style='margin:0'><div style='height:3000px'></div>"
             "<a id=far href=x style='display:block;height:20px'>far</a><div style='height:3000px'></div>");
        EXPECT_EQ(Settled("__automation.performActions([{type: 'key', id: 'k', actions: ["
                          "{type: 'keyDown', value: '\\uE004'}, {type: 'keyUp', value: '\\uE004'}]}])" +
                          std::string(Then)),
                  "ok");
        EXPECT_EQ(Run("document.activeElement.id"), "far");
        // 3000 + (20 - 600) / 2 is 2710: the view then spans 2710 to 3310, and its middle, 3010,
        // is the middle of the link.
        EXPECT_EQ(3000 + (20 - 600) / 2, page->scrollY);
    }

    TEST_F(AutomationTest, PointerPressesClickAndCountTheirClicks)
    {
        Load("<div id=box style='position:absolute; left:0; top:0; width:100px; height:100px'></div>");
        Run("var box = document.getElementById('box');"
            "box.addEventListener('mousedown', function (e) { log.push('down' + e.detail); });"
            "box.addEventListener('click', function (e) { log.push('click' + e.detail); });"
            "box.addEventListener('pointermove', function (e) { log.push('move'); });");
        const char* press = "{type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}";
        // Three presses at one spot: the first two follow at once and count 1 and 2, while the
        // pause of 600 ms before the third makes the count start again at 1.
        const std::string twice = std::string("__automation.performActions([{type: 'pointer', id: 'm', actions: ["
                                              "{type: 'pointerMove', x: 10, y: 10, origin: box}, ") +
                                  press + ", " + press + ", {type: 'pause', duration: 600}, " + press + "]}])" + Then;
        EXPECT_EQ(Settled(twice), "ok");
        // A move without a duration arrives as a single pointermove.
        EXPECT_EQ(TakeLog(), "move down1 click1 down2 click2 down1 click1");
        // A move over 100 ms is six moves; a press of a pressed button sends nothing.
        EXPECT_EQ(Settled("__automation.performActions([{type: 'pointer', id: 'm', actions: ["
                          "{type: 'pointerMove', x: 20, y: 20, duration: 100}, {type: 'pointerUp', button: 0}]}])" +
                          std::string(Then)),
                  "ok");
        // The pointer m starts where the first call left it. Both ends of the move lie in the box,
        // so its listener sees every step. The pointerUp finds no button down and gives no click.
        EXPECT_EQ(TakeLog(), "move move move move move move");
    }
}
}
