// A control that scrolls its own text or rows (a text area, a text field, a list box) as script
// sees it: its scroll position is the element's for every reader and writer (scrollTop, scrollLeft,
// scrollHeight, scrollWidth, scrollTo, scrollBy, the "scroll" event), whoever moved it, the wheel,
// the keys or script. The idioms pages build on it run as tables; every expected text is what
// headless Chromium gives for the same page and script.

#include "browser/Page.h"
#include "browser/input/InputController.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "javascript/runtime/Inspector.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    namespace control_scroll_tests
    {
    namespace
    {
        // Fixed line heights and paddings, so that the vertical metrics do not depend on fonts: the
        // text area #ta is 100 px tall (client height 104) and holds 200 lines of 20 px.
        const char* const kScrollPage =
            "<!DOCTYPE html><style>body{margin:0} textarea{display:block;margin:0;border:1px solid;padding:2px;"
            "font:16px monospace;line-height:20px;width:300px;scrollbar-width:none;resize:none} #ta{height:100px}"
            " input{display:block;width:100px} #gutter{height:104px;overflow:hidden} #gutter div{height:20px}"
            " #lb{display:block;font:16px monospace;line-height:20px}</style>"
            "<textarea id=ta></textarea><textarea id=ag rows=2></textarea><input id=inp><div id=gutter></div>"
            "<textarea id=hid style='height:100px;overflow:hidden'></textarea><select id=lb size=5></select>"
            "<div style='height:3000px'></div>"
            "<script>var ta = document.getElementById('ta'), ag = document.getElementById('ag'),"
            " inp = document.getElementById('inp'), gutter = document.getElementById('gutter'),"
            " hid = document.getElementById('hid'), lb = document.getElementById('lb');"
            "var lines = []; for (var i = 1; i <= 200; ++i) lines.push('line ' + i); ta.value = lines.join('\\n');"
            "hid.value = ta.value; var heard = 0;"
            "for (var i = 0; i < 20; ++i) { var o = document.createElement('option'); o.text = 'option ' + i;"
            " lb.appendChild(o); }</script>";

        struct Case
        {
            const char* source;
            const char* result;
        };
    }

    class ControlScrollTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetURL("https://example.test/");
            page->SetScriptRunner(&engine);
            page->LoadHTML(kScrollPage);
            page->Update();
            page->Paint();
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }
        void TearDown() override { page.Reset(); }

        // The script's value as text, after the tasks it queued ran and a frame (a "scroll" event
        // comes in a later task, as after a rendering update).
        std::string Run(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            const core::String text = javascript::DescribeValue(engine.GetRuntime(), completion.value);
            const std::string result = (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
            Settle();
            return result;
        }

        // The tasks run, then a frame: layout and painting.
        void Settle()
        {
            for (int turn = 0; turn < 5; ++turn)
                engine.RunDueTasks();
            page->Update();
            page->Paint();
        }

        // Runs each case in turn (a case may rely on the ones before).
        template <size_t N>
        void ExpectCases(const Case (&cases)[N])
        {
            for (const Case& entry : cases)
                EXPECT_EQ(entry.result, Run(entry.source)) << entry.source;
        }

        browser::InputPoint Centre(const char* id)
        {
            const browser::layout::LayoutBox* box =
                page->boxTree->FindBoxForNode(page->document->GetElementById(id));
            EXPECT_NE(box, nullptr);
            if (box == nullptr)
                return {0, 0};
            const browser::layout::LayoutRect border = box->BorderRect();
            return {border.x + border.width / 2 - page->scrollX, border.y + border.height / 2 - page->scrollY};
        }

        // Whether the page took the turn; what it leaves, the window scrolls.
        bool Wheel(const char* id, float dy)
        {
            const uint8_t none[4] = {0, 0, 0, 0};
            const bool consumed = page->Wheel(Centre(id), {0, dy}, none).consumed;
            Settle();
            return consumed;
        }

        void Key(const char* key, bool ctrl)
        {
            browser::KeyInput input;
            input.key = core::String(core::StringView(key));
            input.code = input.key;
            input.modifiers[0] = ctrl ? 1 : 0;
            input.type = core::String("keydown");
            page->KeyDown(input);
            input.type = core::String("keyup");
            page->KeyUp(input);
            Settle();
        }

        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    // Reads, clamped writes and the scroll methods; a log kept at its last line; the auto-grow
    // idiom, which sets the height to scrollHeight; a gutter of line numbers that follows the
    // text's "scroll" event (one event for two writes in a task); a text field's horizontal scroll.
    TEST_F(ControlScrollTest, ScriptIdiomsReadAndMoveTheTextsScrollPosition)
    {
        const Case cases[] = {
            {"[ta.clientHeight, ta.scrollHeight, ta.scrollTop, ta.scrollLeft].join()", "104,4004,0,0"},
            {"ta.scrollTop = 400; ta.scrollTop", "400"},
            {"ta.scrollTop = ta.scrollHeight; [ta.scrollTop, ta.scrollTop + ta.clientHeight === ta.scrollHeight].join()",
             "3900,true"},
            {"ta.scrollTop = -5; ta.scrollTop", "0"},
            {"ta.scrollTo(0, 50); ta.scrollBy(0, 20); ta.scrollTop", "70"},
            {"ta.scrollTo({top: 1e9}); ta.scrollTop", "3900"},
            // A chat log: a line added, then kept at the bottom.
            {"ta.value += '\\nline 201'; ta.scrollTop = ta.scrollHeight; [ta.scrollHeight, ta.scrollTop].join()",
             "4024,3920"},
            // Auto-grow: the box takes the text's height, and again gives the same.
            {"ag.value = 'a\\nb\\nc\\nd\\ne\\nf\\ng'; ag.style.height = 'auto'; ag.style.height = ag.scrollHeight + 'px';"
             " [ag.style.height, ag.clientHeight, ag.scrollHeight, ag.scrollTop].join()",
             "144px,148,148,0"},
            {"ag.style.height = 'auto'; ag.style.height = ag.scrollHeight + 'px'; ag.style.height", "144px"},
            // And shrinks back to its rows when the text does.
            {"ag.value = 'a'; ag.style.height = 'auto'; [ag.clientHeight, ag.scrollHeight].join()", "44,44"},
            {"ag.style.height = ag.scrollHeight + 'px'; ag.style.height", "44px"},
            {"ag.style.boxSizing = 'border-box'; ag.value = 'a\\nb\\nc'; ag.style.height = 'auto';"
             " ag.style.height = ag.scrollHeight + 2 + 'px'; [ag.offsetHeight, ag.clientHeight, ag.scrollHeight].join()",
             "66,64,64"},
            // The gutter hears one "scroll" for two writes in a task, after the task.
            {"gutter.innerHTML = '<div></div>'.repeat(201); ta.addEventListener('scroll', () => {"
             " gutter.scrollTop = ta.scrollTop; heard++; }); ta.scrollTop = 100; ta.scrollTop = 240;"
             " [heard, gutter.scrollTop].join()",
             "0,0"},
            {"[heard, gutter.scrollTop].join()", "1,240"},
            {"inp.value = 'x'.repeat(100); [inp.scrollWidth > inp.clientWidth, inp.scrollTop,"
             " inp.scrollHeight === inp.clientHeight].join()",
             "true,0,true"},
            {"inp.scrollLeft = 30; inp.scrollTop = 5; [inp.scrollLeft, inp.scrollTop].join()", "30,0"},
            {"inp.scrollLeft = 1e9; inp.scrollLeft === inp.scrollWidth - inp.clientWidth", "true"},
            // Its text shrinks: the position with it.
            {"inp.value = 'x'; [inp.scrollLeft, inp.scrollWidth === inp.clientWidth].join()", "0,true"},
            {"ta.setAttribute('wrap', 'off'); ta.value = 'y'.repeat(200); [ta.scrollHeight,"
             " ta.scrollWidth > ta.clientWidth].join()",
             "104,true"},
            {"ta.scrollLeft = 40; [ta.scrollLeft, ta.scrollTop].join()", "40,0"},
            {"ta.removeAttribute('wrap'); ta.value = ''; [ta.scrollLeft, ta.scrollTop, ta.scrollHeight].join()",
             "0,0,104"},
            // An offset the text no longer had, once a frame showed it, does not come back with it.
            {"ta.value = lines.join('\\n'); ta.scrollTop = 1000; ta.scrollTop", "1000"},
            {"ta.value = 'short'; 'shown'", "shown"},
            {"ta.value = lines.join('\\n'); ta.scrollTop", "0"},
            // A list box of 20 rows showing 5 (its row height is the font's).
            {"[Math.round(lb.scrollHeight / lb.clientHeight), lb.scrollTop = 30, lb.scrollTop].join()", "4,30,30"},
            {"lb.scrollTop = 1e9; [lb.scrollTop === lb.scrollHeight - lb.clientHeight, lb.scrollTop = 0].join()",
             "true,0"},
        };
        ExpectCases(cases);
    }

    // Whoever moves the text, script hears of it: the wheel over the text area (the gutter follows
    // its "scroll" event), Control+End and Control+Home in it. A text area whose overflow is hidden
    // leaves the wheel to the page, as does a list box at the end of its rows.
    TEST_F(ControlScrollTest, TheWheelAndTheKeysMoveTheElementsScrollPosition)
    {
        Run("gutter.innerHTML = '<div></div>'.repeat(201); var lbHeard = 0;"
            "ta.addEventListener('scroll', () => { gutter.scrollTop = ta.scrollTop; heard++; });"
            "lb.addEventListener('scroll', () => lbHeard++);");
        // Chromium gives the same texts, with the window's scrollY where the page leaves the turn
        // to the window ("0,100" over the hidden overflow, "303,2,100" at the list's end).
        EXPECT_TRUE(Wheel("ta", 100));
        EXPECT_EQ("100,1,100", Run("[ta.scrollTop, heard, gutter.scrollTop].join()"));
        EXPECT_TRUE(Wheel("ta", -1000));
        EXPECT_EQ("0,2,0", Run("[ta.scrollTop, heard, gutter.scrollTop].join()"));
        EXPECT_FALSE(Wheel("hid", 100));
        EXPECT_EQ("0", Run("hid.scrollTop"));
        EXPECT_TRUE(Wheel("lb", 50));
        EXPECT_EQ("50,1", Run("[lb.scrollTop, lbHeard].join()"));
        EXPECT_TRUE(Wheel("lb", 5000));
        EXPECT_EQ("true,2", Run("[lb.scrollTop === lb.scrollHeight - lb.clientHeight, lbHeard].join()"));
        EXPECT_FALSE(Wheel("lb", 100));
        EXPECT_EQ("true,2", Run("[lb.scrollTop === lb.scrollHeight - lb.clientHeight, lbHeard].join()"));

        Run("scrollTo(0, 0); ta.focus(); ta.setSelectionRange(0, 0); heard = 0;");
        Key("End", true);
        EXPECT_EQ("true,1,true", Run("[ta.scrollTop > ta.scrollHeight - ta.clientHeight - 5, heard,"
                                     " gutter.scrollTop === ta.scrollTop].join()"));
        Key("Home", true);
        EXPECT_EQ("true,2,true", Run("[ta.scrollTop < 5, heard, gutter.scrollTop === ta.scrollTop].join()"));
        // Typing at the end of a long text scrolls to the caret, which script hears.
        Run("ta.setSelectionRange(ta.value.length, ta.value.length)");
        page->InsertText("z");
        Settle();
        EXPECT_EQ("true,3", Run("[ta.scrollTop > ta.scrollHeight - ta.clientHeight - 5, heard].join()"));
    }
    }
}
