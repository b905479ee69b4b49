// The tab's animation step: a box that an animation moves reaches the screen through commitStyles,
// seeked to a known time and run to its end, with no animation-frame callback of the page's own.

#include "browser/Page.h"
#include "browser/scripting/animations/AnimationBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace veskarind::test
{
    namespace page_animation_tests
    {
    namespace
    {
        bool AnimatedPixelIs(const vyr::graphics::Image& image, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b)
        {
            const uint8_t* p = image.Row(y) + x * 4;
            return p[0] == r && p[1] == g && p[2] == b;
        }

        // A tab showing the markup in a 200 by 60 view, with the page's script engine.
        struct AnimatedTab
        {
            explicit AnimatedTab(const char* html)
            {
                core::Ptr<browser::scripting::ScriptEngine> engine = core::MakePtr<browser::scripting::ScriptEngine>();
                core::Ptr<browser::Page> made = core::MakePtr<browser::Page>();
                made->SetURL("https://a.example/page.html");
                made->SetScriptRunner(engine.Get());
                made->LoadHTML(html);
                page = made.Get();
                tab.history.Push("https://a.example/page.html");
                page->navigationHandler = &tab;
                tab.host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(made), worker, nullptr,
                                                   nullptr);
                tab.host->TakeScriptEngine(static_cast<core::Ptr<browser::scripting::ScriptEngine>&&>(engine));
                Frame();
            }

            // One frame of the tab: the page's work, the animation step, then the paint.
            void Frame()
            {
                tab.host->RunPageWork();
                tab.host->RunAnimations();
                tab.host->Update(200, 60, 1);
                tab.host->Wait();
            }

            bool BoxAt(uint32_t x) const
            {
                const vyr::graphics::Image& image = tab.host->Picture();
                return AnimatedPixelIs(image, x + 2, 10, 255, 0, 0) && AnimatedPixelIs(image, x + 17, 10, 255, 0, 0) &&
                       AnimatedPixelIs(image, x > 4 ? x - 3 : x + 23, 10, 255, 255, 255);
            }

            browser::graphics::PaintThread::Worker worker;
            Tab tab;
            browser::Page* page = nullptr;
        };
    }

    TEST(PageAnimationTest, AnAnimatedBoxMovesBetweenScreenshots)
    {
        AnimatedTab view("<body style='margin:0'><div id=box style='width:20px;height:20px;background:#f00'></div>"
                         "<script>var box = document.getElementById('box');"
                         "var slide = box.animate({marginLeft: ['0px', '100px']}, {duration: 1000});"
                         "slide.pause(); slide.currentTime = 0; slide.commitStyles();</script>");
        ASSERT_TRUE(view.tab.host->HasImage());
        EXPECT_TRUE(view.BoxAt(0));

        // Seeked to a known time, the committed value is the interpolation at that time.
        browser::scripting::ScriptEngine* engine = view.tab.host->ScriptEngine();
        ASSERT_NE(engine, nullptr);
        core::String message;
        ASSERT_TRUE(view.tab.host->RunScript("slide.currentTime = 500; slide.commitStyles()", message));
        view.Frame();
        EXPECT_TRUE(view.BoxAt(50));

        // Run to its end by the tab's frames alone, committed in "finish": no animation frame of the
        // page's own and no script of the test moves it.
        ASSERT_TRUE(view.tab.host->RunScript("var run = box.animate({marginLeft: ['50px', '150px']}, {duration: 40, fill: 'forwards'});"
                                             "run.onfinish = function () { run.commitStyles(); }; 'started'",
                                             message));
        bool moved = false;
        for (int frame = 0; frame < 200 && !moved; ++frame)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            view.Frame();
            moved = view.BoxAt(150);
        }
        EXPECT_TRUE(moved);
        EXPECT_EQ(engine->animationFramesRun, 0u);
    }
    }
}
