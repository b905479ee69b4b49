// The page host: what it paints of its page, where scrolling stops, and how
// the tab's screen and zoom reach it and its page.

#include "browser/Page.h"
#include "browser/canvas/Context2D.h"
#include "browser/canvas/CanvasSurface.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/FontCache.h"
#include "core/Format.h"
#include "core/tests/TestSupport.h"
#include "veskarind/AudioOutput.h"
#include "veskarind/Loader.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <utility>

namespace veskarind::test
{
    namespace page_host_tests
    {
    namespace
    {
        bool PageHostPixelIs(const vyr::graphics::Image& image, uint32_t x, uint32_t y, uint8_t r, uint8_t g,
                             uint8_t b)
        {
            const uint8_t* p = image.Row(y) + x * 4;
            return p[0] == r && p[1] == g && p[2] == b && p[3] == 255;
        }
    }

    TEST(PageHostTest, ScrollStaysInsideTheContent)
    {
        struct Case
        {
            float wanted;
            float content;
            float view;
            float expected;
        };
        const Case cases[] = {
            {50, 300, 100, 50},   {250, 300, 100, 200}, {-10, 300, 100, 0},
            {30, 80, 100, 0},     {0, 0, 0, 0},         {std::numeric_limits<float>::quiet_NaN(), 300, 100, 0},
            {1e30f, 300, 100, 200},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.expected, ClampPageScroll(c.wanted, c.content, c.view)) << c.wanted << " " << c.content;
    }

    TEST(PageHostTest, PaintsThePageAndRepaintsAfterAScroll)
    {
        browser::graphics::PaintThread::Worker worker;
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->LoadHTML("<body style='margin:0'><div style='height:30px;background:#f00'></div>"
                       "<div style='height:300px'></div>");
        PageHost host(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr, nullptr);

        host.Update(20, 100, 1);
        host.Wait();
        ASSERT_TRUE(host.HasImage());
        ASSERT_EQ(20u, host.Picture().Width());
        ASSERT_EQ(100u, host.Picture().Height());
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5, 29, 255, 0, 0));
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5, 30, 255, 255, 255));

        // Scrolled by 20, the box's last 10 rows are at the top.
        host.ScrollBy(20);
        host.Update(20, 100, 1);
        host.Wait();
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5, 9, 255, 0, 0));
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5, 10, 255, 255, 255));

        // Far past either end, the scroll stops at the content's edges.
        host.ScrollBy(5000);
        EXPECT_EQ(230.0f, host.ScrollY());
        host.ScrollBy(-5000);
        EXPECT_EQ(0.0f, host.ScrollY());

        // Twice the device pixels of a CSS pixel: the page is laid out at half the size and painted
        // in device pixels, the box 60 device rows tall.
        host.Update(40, 200, 2);
        host.Wait();
        EXPECT_EQ(40u, host.Picture().Width());
        EXPECT_EQ(200u, host.Picture().Height());
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 30, 59, 255, 0, 0));
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 30, 60, 255, 255, 255));
    }

    TEST(PageHostTest, TheViewIsClearedToTheRootsOrBodysBackgroundOverWhite)
    {
        struct Case
        {
            const char* html;
            uint32_t expected;
        };
        const Case cases[] = {
            {"<html style='background:transparent'><body style='background:rgba(0,0,255,0.5)'>", 0xffff7f7fu},
            {"<p>neither</p>", 0xffffffffu},
            {"<html style='background:#102030'><body style='background:#ff0000'>", 0xff302010u},
            {"<body style='background:rgba(255,0,0,0)'>", 0xffffffffu},
            // The canvas takes the root's picture, not the body's colour; currentcolor resolves.
            {"<html style='background:linear-gradient(red, blue) no-repeat'><body style='background:#ff0000'>",
             0xffffffffu},
            {"<html style='color:#00ff00;background:currentcolor'>", 0xff00ff00u},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.html);
            browser::Page page;
            page.LoadHTML(c.html);
            page.Update();
            EXPECT_EQ(c.expected, ViewBackground(page));
        }
    }

    TEST(PageHostTest, ATranslucentRootOrBodyBackgroundIsPaintedOnce)
    {
        struct Case
        {
            const char* html;
            uint8_t r, g, b;
        };
        const Case cases[] = {
            {"<html style='background:rgba(0,0,0,0.502)'><body style='margin:0'>", 127, 127, 127},
            {"<body style='margin:0;background:rgba(0,0,255,0.502)'>", 127, 127, 255},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.html);
            browser::graphics::PaintThread::Worker worker;
            core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
            page->LoadHTML(c.html);
            PageHost host(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr, nullptr);
            host.Update(20, 20, 1);
            host.Wait();
            ASSERT_TRUE(host.HasImage());
            const uint8_t* p = host.Picture().Row(10) + 10 * 4;
            EXPECT_LE(std::abs(int(p[0]) - c.r), 1);
            EXPECT_LE(std::abs(int(p[1]) - c.g), 1);
            EXPECT_LE(std::abs(int(p[2]) - c.b), 1);
            EXPECT_EQ(p[3], 255);
        }
    }

    TEST(PageHostTest, AnUnchangedListIsNotRepaintedAndAChangedOneIs)
    {
        browser::graphics::PaintThread::Worker worker;
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->LoadHTML("<body style='margin:0;background:#00ff00'><div style='height:10px;background:#f00'></div>");
        PageHost host(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr, nullptr);
        // Waiting on the painter itself would move its generation and make every list new: the
        // frames here only let the paint thread finish, as the application's frames do.
        const auto frame = [&] {
            host.Update(20, 20, 1);
            worker.Wait(worker.Post([] {}));
            host.Update(20, 20, 1);
        };
        frame();
        ASSERT_TRUE(host.HasImage());
        const vyr::graphics::Image* first = &host.Picture();
        // The body's colour clears the view below the box.
        EXPECT_TRUE(PageHostPixelIs(*first, 5, 15, 0, 255, 0));

        // A new layout that draws the same items: the image stays.
        host.GetPage().InvalidateLayout();
        frame();
        EXPECT_EQ(first, &host.Picture());

        // Another document is a new list: painted into the other image.
        host.GetPage().LoadHTML("<body style='margin:0'><div style='height:10px;background:#00f'></div>");
        frame();
        EXPECT_NE(first, &host.Picture());
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5, 5, 0, 0, 255));
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5, 15, 255, 255, 255));

        // A hidden tab's host forgets its images; shown again, it paints the whole view.
        host.Hide();
        EXPECT_FALSE(host.HasImage());
        frame();
        ASSERT_TRUE(host.HasImage());
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5, 5, 0, 0, 255));
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5, 15, 255, 255, 255));
    }

    TEST(PageHostTest, DrawingIntoACanvasRepaintsItsRectangleAtTheNextPaintOnly)
    {
        browser::graphics::PaintThread::Worker worker;
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->LoadHTML("<body style='margin:0;background:#00ff00'><div style='height:7px'></div>"
                       "<canvas id=c width=20 height=10 style='display:block;margin-left:5px'></canvas>");
        PageHost host(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr, nullptr);
        const auto frame = [&] {
            host.Update(40, 40, 1);
            worker.Wait(worker.Post([] {}));
            host.Update(40, 40, 1);
        };
        frame();
        ASSERT_TRUE(host.HasImage());
        browser::dom::Element* element = host.GetPage().document->GetElementById("c");
        ASSERT_NE(nullptr, element);
        browser::canvas::CanvasSurface* surface = browser::canvas::GetCanvasSurface(*element);
        ASSERT_NE(nullptr, surface);
        // The blank canvas lets the body's colour through.
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 8, 11, 0, 255, 0));
        const auto fill = [&](uint32_t colour, double x, double y) {
            browser::canvas::Context2D& context = surface->GetContext2D(true);
            context.Current().fillStyle.SetColour(colour);
            browser::canvas::CanvasPath rect;
            rect.Rect(x, y, 4, 5);
            context.Fill(rect.builder, context.Current().transform, false);
        };

        // What the page host hears of a drawing: the canvas's rectangle on the page, once.
        fill(0xff0000ffu, 2, 3);
        core::Array<const vyr::graphics::Image*> changed;
        host.GetPage().CollectChangedCanvasImages(changed);
        ASSERT_EQ(1u, changed.Count());
        browser::graphics::UpdateRect damage{};
        EXPECT_FALSE(host.PendingDamage(damage));
        host.AddDamage(changed);
        ASSERT_TRUE(host.PendingDamage(damage));
        EXPECT_EQ(5, damage.x);
        EXPECT_EQ(7, damage.y);
        EXPECT_EQ(20, damage.width);
        EXPECT_EQ(10, damage.height);
        EXPECT_FALSE(host.FullRepaintPending());
        frame();
        EXPECT_FALSE(host.PendingDamage(damage));
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5 + 3, 7 + 4, 255, 0, 0));
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5 + 10, 7 + 4, 0, 255, 0));

        // The host's own frames collect the canvases: a second drawing shows at the next paint.
        fill(0xffff0000u, 10, 3);
        frame();
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5 + 11, 7 + 4, 0, 0, 255));
        EXPECT_TRUE(PageHostPixelIs(host.Picture(), 5 + 3, 7 + 4, 255, 0, 0));

        // An unchanged canvas repaints nothing.
        changed.Clear();
        host.GetPage().CollectChangedCanvasImages(changed);
        EXPECT_TRUE(changed.IsEmpty());
        host.Update(40, 40, 1);
        EXPECT_FALSE(host.PendingDamage(damage));
        EXPECT_FALSE(host.FullRepaintPending());
    }

    TEST(PageHostTest, TheScrollBarThumbFollowsTheContentAndDragsTheScroll)
    {
        struct Case
        {
            int contentHeight;
            bool shown;
            float top;
            float height;
        };
        // A 100 x 100 view at one device pixel per CSS pixel; a thumb 6 wide, 2 from the right edge.
        const Case cases[] = {
            {100, false, 0, 0},
            {101, true, 0, 100.0f * 100.0f / 101.0f},
            {100000, true, 0, 24},
        };
        browser::graphics::PaintThread::Worker worker;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.contentHeight);
            core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
            page->LoadHTML(core::FormatToString("<body style='margin:0'><div style='height:{0}px'></div>",
                                                c.contentHeight)
                               .View());
            PageHost host(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr, nullptr);
            host.Update(100, 100, 1);
            float thumb[4] = {};
            ASSERT_EQ(c.shown, host.ScrollBarRect(6, thumb));
            EXPECT_EQ(c.shown, host.IsOnScrollBar({90, 50}));
            if (!c.shown)
                continue;
            EXPECT_FLOAT_EQ(92, thumb[0]);
            EXPECT_FLOAT_EQ(c.top, thumb[1]);
            EXPECT_FLOAT_EQ(6, thumb[2]);
            EXPECT_FLOAT_EQ(c.height, thumb[3]);
            // The reactive strip is the right 14 units, not only the thumb.
            EXPECT_TRUE(host.IsOnScrollBar({86, 99}));
            EXPECT_FALSE(host.IsOnScrollBar({85.5f, 50}));
            EXPECT_FALSE(host.IsOnScrollBar({100, 50}));
        }

        // 1000 pixels to scroll over a 76-pixel track: half-way down the track is half the scroll.
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->LoadHTML("<body style='margin:0'><div style='height:1100px'></div>");
        PageHost host(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr, nullptr);
        host.Update(100, 100, 1);
        struct Drag
        {
            float thumbTop;
            float scroll;
        } drags[] = {{38, 500}, {-5, 0}, {1000, 1000}, {76, 1000}};
        for (const Drag& d : drags)
        {
            host.DragScrollBar(d.thumbTop);
            EXPECT_FLOAT_EQ(d.scroll, host.ScrollY()) << d.thumbTop;
        }
        host.DragScrollBar(38);
        host.Update(100, 100, 1);
        float thumb[4] = {};
        ASSERT_TRUE(host.ScrollBarRect(10, thumb));
        EXPECT_FLOAT_EQ(38, thumb[1]);
        EXPECT_FLOAT_EQ(88, thumb[0]);
    }

    TEST(PageHostTest, TheTabIsNamedAfterItsPageWhenTheTitleHasMoreThanBlanks)
    {
        struct Case
        {
            const char* html;
            const char* title;
        };
        const Case cases[] = {
            {"<title>Box</title>", "Box"},
            {"<title> \t\n </title>", "http://a.example/p"},
            {"<p>no title</p>", "http://a.example/p"},
        };
        browser::graphics::PaintThread::Worker worker;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.html);
            Tab tab;
            tab.shownURL = "http://a.example/p#f";
            core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
            page->LoadHTML(c.html);
            tab.host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr, nullptr);
            tab.UpdateTitle();
            EXPECT_EQ(core::StringView(c.title), tab.title.View());
            // Closing drops the page; the title falls back to the address.
            tab.Close();
            EXPECT_FALSE(tab.HasPage());
            tab.UpdateTitle();
            EXPECT_EQ(core::StringView("http://a.example/p"), tab.title.View());
        }
    }

    namespace
    {
        // A tab on a 1600 x 900 monitor at 96 dpi, showing a page laid out and painted once in a
        // 400 x 300 view.
        struct ScreenedTab
        {
            browser::graphics::PaintThread::Worker worker;
            Tab tab;

            ScreenedTab()
            {
                tab.screen = WindowMetrics{{0, 0, 1600, 900}, {0, 0, 1600, 860}, {100, 50, 800, 600}, 24, 1.0f};
                core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
                page->LoadHTML("<body style='margin:0'><div style='height:30px'></div>");
                tab.host = core::MakePtr<PageHost>(std::move(page), worker, nullptr, nullptr);
                tab.ApplyScreen();
                Frame();
            }

            // What the application does for the shown tab every frame.
            void Frame()
            {
                tab.host->Update(400, 300, tab.PixelRatio(), tab.screen.dpiScale);
                tab.host->Wait();
            }
        };
    }

    TEST(TabScreenTest, AZoomRestylesOnceAtTheNewRatioAndLaysThePageOutAgain)
    {
        ScreenedTab fixture;
        Tab& tab = fixture.tab;
        PageHost& host = *tab.host;
        browser::Page& page = host.GetPage();
        ASSERT_FALSE(host.FullRepaintPending());
        const uint64_t styled = page.styleGeneration;

        // At once, without a frame: the new ratio, one restyle, the layout at half the view.
        tab.zoom = 2;
        tab.ApplyScreen();
        EXPECT_EQ(2.0f, page.DevicePixelRatio());
        EXPECT_EQ(styled + 1, page.styleGeneration);
        EXPECT_EQ(2.0f, host.PixelRatio());
        EXPECT_EQ(200.0f, page.viewportWidth);
        EXPECT_EQ(150.0f, page.viewportHeight);
        ASSERT_TRUE(page.boxTree);
        EXPECT_EQ(200.0f, page.boxTree->content.width);
        EXPECT_TRUE(host.RecordPending());
        EXPECT_TRUE(host.FullRepaintPending());
        const browser::PageScreen record = page.Screen();
        EXPECT_EQ((core::Rect<float>{0, 0, 800, 450}), record.screen);
        EXPECT_EQ((core::Rect<float>{0, 0, 800, 430}), record.available);
        EXPECT_EQ((core::Rect<float>{50, 25, 400, 300}), record.window);
        EXPECT_EQ(24, record.colourDepth);
        // The loader keeps the same record for the tab's next page.
        ASSERT_TRUE(tab.loader->screen);
        EXPECT_EQ(2.0f, tab.loader->screen->devicePixelRatio);

        // The frames that follow restyle nothing more.
        fixture.Frame();
        fixture.Frame();
        EXPECT_EQ(styled + 1, page.styleGeneration);
        EXPECT_FALSE(host.FullRepaintPending());

        // The window moved on the same monitor: the page reads the new place, nothing restyles,
        // nothing is laid out or repainted.
        const uint64_t laidOut = page.layoutGeneration;
        tab.screen.window[0] = 300;
        tab.ApplyScreen();
        EXPECT_EQ(150.0f, page.Screen().window.x);
        EXPECT_EQ(styled + 1, page.styleGeneration);
        EXPECT_EQ(laidOut, page.layoutGeneration);
        EXPECT_FALSE(host.RecordPending());
        EXPECT_FALSE(host.FullRepaintPending());
    }

    TEST(TabScreenTest, ADPIChangeScalesTheChromeAndRepaintsTheWholeView)
    {
        ScreenedTab fixture;
        Tab& tab = fixture.tab;
        PageHost& host = *tab.host;
        browser::Page& page = host.GetPage();
        EXPECT_EQ(1.0f, host.UiScale());

        // 144 dpi: the chrome over the page and the page itself at 1.5.
        tab.screen.dpiScale = 1.5f;
        tab.ApplyScreen();
        EXPECT_EQ(1.5f, host.UiScale());
        EXPECT_EQ(1.5f, host.PixelRatio());
        EXPECT_EQ(1.5f, page.DevicePixelRatio());
        EXPECT_TRUE(host.FullRepaintPending());
        fixture.Frame();
        EXPECT_FALSE(host.FullRepaintPending());

        // 192 dpi at a zoom of 0.75 keeps the page's ratio: only the chrome's scale changes, and
        // the view is still painted whole.
        const uint64_t styled = page.styleGeneration;
        tab.screen.dpiScale = 2.0f;
        tab.zoom = 0.75f;
        tab.ApplyScreen();
        EXPECT_EQ(2.0f, host.UiScale());
        EXPECT_EQ(1.5f, host.PixelRatio());
        EXPECT_EQ(styled, page.styleGeneration);
        EXPECT_TRUE(host.FullRepaintPending());
    }
    }
}

namespace veskarind::test
{
    namespace page_host_tests
    {
    TEST(PageHostTest, RegistersThePagesMixerWhileItHoldsThePage)
    {
        // A closed output (no sound device) still keeps its registrations.
        AudioOutput output;
        browser::graphics::PaintThread::Worker worker;
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->LoadHTML("<p>x");
        browser::media::AudioMixer* mixer = &page->MediaState();
        {
            PageHost host(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr, nullptr);
            host.SetAudioOutput(&output);
            host.SetAudioOutput(&output);
            EXPECT_EQ(1u, output.MixerCount());
            EXPECT_EQ(mixer, &host.GetPage().MediaState());
            host.SetAudioOutput(nullptr);
            EXPECT_EQ(0u, output.MixerCount());
            host.SetAudioOutput(&output);
        }
        // The page went with its host, and so did its registration.
        EXPECT_EQ(0u, output.MixerCount());
    }

    TEST(PageHostTest, ATakenOverPageKeepsItsJobsLayoutWhileTheFontsAreUnchanged)
    {
        // The job measured with a copy of the tab's fonts: while the fonts are as they were, the
        // copy's styles and layout stand; fonts changed meanwhile take over and lay out again.
        struct Case
        {
            const char* name;
            bool fontsChangedWhileLoading;
        } cases[] = {{"fonts unchanged", false}, {"a family added while loading", true}};
        for (const Case& c : cases)
        {
            browser::graphics::FontCache fonts(nullptr, nullptr, nullptr, nullptr);
            browser::graphics::PaintThread::Worker worker;
            Tab tab;
            tab.paintWorker = &worker;
            tab.fonts = &fonts;
            tab.pageArea[2] = 400;
            tab.pageArea[3] = 300;
            tab.Navigate(core::StringView("data:text/html,<body style=margin:0><p id=p>Some words to measure</p>"), {});
            if (c.fontsChangedWhileLoading)
                fonts.AddFamily("Added Later", nullptr, nullptr, nullptr, nullptr);
            for (int i = 0; i < 4000 && tab.IsLoading(); ++i)
            {
                tab.Update(nullptr);
                if (tab.IsLoading())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_TRUE(tab.host) << c.name;
            browser::Page& page = tab.host->GetPage();
            const browser::layout::LayoutBox* jobsLayout = page.boxTree.Get();
            // A new tree may be given the freed one's address: a new layout shows in the generation.
            const uint64_t jobsGeneration = page.layoutGeneration;
            tab.host->Update(400, 300, 1);
            ASSERT_TRUE(page.boxTree) << c.name;
            if (c.fontsChangedWhileLoading)
            {
                EXPECT_EQ(page.baseMeasurer, &fonts) << c.name;
                EXPECT_GT(page.layoutGeneration, jobsGeneration) << c.name;
            }
            else
            {
                EXPECT_EQ(page.baseMeasurer, tab.pageMeasurer.Get()) << c.name;
                EXPECT_EQ(page.boxTree.Get(), jobsLayout) << c.name;
                EXPECT_EQ(page.layoutGeneration, jobsGeneration) << c.name;
            }
            tab.DropPage();
        }
    }
    }
}
