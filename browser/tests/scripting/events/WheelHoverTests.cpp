// Turns of the wheel under a resting pointer, on a laid-out page driven by the real input
// controller and the page's own script engine: the hover state follows the content that scrolled
// under the pointer at the next rendering update, once for the turns before it.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    namespace wheel_hover_tests
    {
    class WheelHoverTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.turnBudgetOn = false;
            std::string html = "<!DOCTYPE html><style>body{margin:0} a{display:block;height:40px}"
                               "a:hover{background:#0f0}</style>";
            for (int i = 0; i < 100; ++i)
                html += "<a id=i" + std::to_string(i) + " href=#x>" + std::to_string(i) + "</a>";
            page = core::MakePtr<browser::Page>();
            page->SetURL("https://example.test/");
            page->SetScriptRunner(&engine);
            page->LoadHTML(html.c_str());
            page->Update();
            page->Paint();
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }
        void TearDown() override { page.Reset(); }

        std::string Text(const char* source) { return DescribeOutcome(engine, *window, source); }

        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    // Each turn restyled, laid out and (for its hit test) painted the page again for the link that
    // had come under the pointer since the turn before: on a long page the turns queued up behind
    // each other. Ten turns with no rendering update between them now move the hover once.
    TEST_F(WheelHoverTest, TurnsBeforeARenderingUpdateMoveTheHoverOnce)
    {
        Text("var overs = []; document.addEventListener('mouseover', function (e) { overs.push(e.target.id); });"
             "var wheels = 0; document.addEventListener('wheel', function () { ++wheels; });");
        browser::PointerInput mouse;
        mouse.position = {10, 10};
        page->GetInputController().PointerMove(mouse);
        ASSERT_EQ(Text("overs.join(' ')"), "i0");
        const uint8_t modifiers[4] = {0, 0, 0, 0};
        for (int i = 0; i < 10; ++i)
        {
            const browser::InputEventRecord record = page->Wheel({10, 10}, {0, 40}, modifiers);
            // What the window does with a turn the page left: it scrolls the view.
            ASSERT_FALSE(record.consumed);
            page->ScrollTo({page->scrollX, page->scrollY + 40});
        }
        EXPECT_EQ(400, page->scrollY);
        EXPECT_EQ(Text("wheels"), "10");
        EXPECT_EQ(Text("overs.join(' ')"), "i0");
        engine.RunDueTasks();
        EXPECT_EQ(Text("overs.join(' ')"), "i0 i10");
        EXPECT_EQ(Text("document.querySelector(':hover:not(html):not(body)').id"), "i10");
    }
    }
}
