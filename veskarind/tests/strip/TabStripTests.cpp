// The tab strip: layout, hit tests, pointer actions through a real canvas,
// the tab list updates and the colours it paints.

#include "veskarind/tests/support/WidgetTestSupport.h"

#include "veskarind/ChromeArt.h"
#include "veskarind/TabStrip.h"

#include <vector>

using namespace core::literals;

namespace veskarind::test
{
    namespace tab_strip_tests
    {
    namespace
    {
        using Hit = TabStrip::Hit;

        // Red, green and blue only, so Near leaves the alpha of a painted pixel out of the
        // comparison.
        const std::vector<int> StripRgb{214, 224, 235};
        const std::vector<int> CurrentRgb{247, 250, 252};
        const std::vector<int> HoverRgb{230, 237, 245};
        const std::vector<int> SeparatorRgb{179, 191, 207};

        // The order of the members matters: the canvas takes the address of the theme and the
        // driver refers to the canvas, so each is built after what it uses and destroyed before
        // it. Googletest makes a new fixture for each test, so the recorded indices start empty.
        struct TabStripTest : ::testing::Test
        {
            vyr::ui::Theme theme = FullTheme();
            ChromeArt art{&Device(), nullptr};
            vyr::ui::Canvas canvas{&Device(), nullptr, &theme};
            Driver driver{canvas};
            TabStrip* strip = nullptr;
            std::vector<uint64_t> selected, closed, opened;

            void SetUp() override
            {
                strip = canvas.Add(core::MakePtr<TabStrip>(&art));
                strip->SetSize({1000, 34});
                // The canvas is 100 units wider than the strip, which leaves room for tests to
                // click and look beyond the strip's right edge.
                canvas.SetSize({1100, 40});
            }

            // All the tabs get the same title, so a second call with the same count changes at
            // most the busy flags and the current tab.
            void Tabs(uint64_t count, uint64_t current, bool busy = false)
            {
                core::Array<TabStrip::TabState> tabs;
                for (uint64_t i = 0; i < count; ++i)
                    tabs.PushBack(TabStrip::TabState{core::String("Tab"), busy});
                strip->SetTabs(tabs, current);
            }

            // Kept out of SetUp so that a test can also click while no callback is set.
            void Listen()
            {
                strip->onSelect = [this](uint64_t i) { selected.push_back(i); };
                strip->onClose = [this](uint64_t i) { closed.push_back(i); };
                strip->onNewTab = [this](uint64_t i) { opened.push_back(i); };
            }
        };

        TEST_F(TabStripTest, LayoutGivesTabsTheirWidthAndPlacesTheNewTabButton)
        {
            struct Case
            {
                uint64_t count;
                float width;
                float tabWidth;
                float buttonX;
            };
            // The button stands 4 units after the last tab, and the tabs start at 8. One tab in
            // 1000 units would get 954, is cut to 228 and puts the button at 8 + 228 + 4 = 240.
            // Forty tabs would get 23.85 each and are raised to 44, so the button lands at 1772,
            // far outside the strip.
            const Case cases[] = {
                {1, 1000, 228, 240},         // capped at 228
                {3, 300, 84, 8 + 252 + 4},   // floor((300 - 46) / 3)
                {40, 1000, 44, 8 + 1760 + 4}, // never below 44
                {0, 1000, 0, 12},
            };
            for (const Case& c : cases)
            {
                // All cases share the same assertions, so the tab count in the message tells which
                // one failed.
                SCOPED_TRACE(c.count);
                strip->SetSize({c.width, 34});
                Tabs(c.count, 0);
                strip->Layout();
                for (uint64_t i = 0; i < c.count; ++i)
                {
                    EXPECT_EQ(strip->items[i].rect[0], 8 + float(i) * c.tabWidth);
                    EXPECT_EQ(strip->items[i].rect[1], 6);
                    EXPECT_EQ(strip->items[i].rect[2], c.tabWidth);
                    EXPECT_EQ(strip->items[i].rect[3], 28);
                }
                EXPECT_EQ(strip->newTabButton[0], c.buttonX);
                EXPECT_EQ(strip->newTabButton[1], 7);
                EXPECT_EQ(strip->newTabButton[2], 26);
                EXPECT_EQ(strip->newTabButton[3], 26);
                EXPECT_FALSE(strip->layoutDirty);
                EXPECT_EQ(strip->laidOutSize, (vyr::ui::Float2{c.width, 34}));
            }
        }

        TEST_F(TabStripTest, HitTestsInWindowPixelsWithPositionAndScale)
        {
            strip->SetPosition({10, 20});
            strip->SetScale({2, 2});
            Tabs(3, 0);
            // Turns strip units into window pixels, so (100, 20) becomes (210, 60). In the results
            // the first number is 0 for nothing, 1 for a tab, 2 for a close button and 3 for the
            // new-tab button, and the second is the tab's index. The three tabs are 228 wide and
            // start at 8, 236 and 464. Layout is not called first, so the results depend on
            // HitTest bringing the layout up to date.
            auto at = [this](float u, float v) { return strip->HitTest({10 + 2 * u, 20 + 2 * v}); };
            EXPECT_EQ(at(100, 20), (Hit{1, 0}));
            EXPECT_EQ(at(8, 6), (Hit{1, 0}));       // edges belong to the tab
            EXPECT_EQ(at(220, 20), (Hit{2, 0}));    // the current tab's close button
            EXPECT_EQ(at(236 + 212, 20), (Hit{2, 1})); // a wide tab's close button
            EXPECT_EQ(at(236 + 100, 20), (Hit{1, 1}));
            EXPECT_EQ(at(700, 20), (Hit{3, 0}));    // new-tab button at 696
            EXPECT_EQ(at(5, 3), (Hit{0, 0}));
            EXPECT_EQ(at(900, 20), (Hit{0, 0}));
            // With a horizontal scale of zero, pixels cannot be turned back into units, and the
            // expected answer is a miss.
            strip->SetScale({0, 2});
            EXPECT_EQ(strip->HitTest({10, 20}), (Hit{0, 0}));
        }

        TEST_F(TabStripTest, ANarrowTabHasACloseButtonOnlyWhenCurrent)
        {
            // Two tabs of 60 units: floor((166 - 46) / 2).
            strip->SetSize({166, 34});
            Tabs(2, 0);
            strip->Layout();
            // The points below are worked out from a width of 60, so the test stops here if the
            // width is different.
            ASSERT_EQ(strip->items[1].rect[2], 60);
            EXPECT_EQ(strip->HitTest({8 + 60 - 16, 20}), (Hit{2, 0}));
            // The same spot, 16 units from the tab's right edge, is a close button on the current
            // tab but plain tab on this one.
            EXPECT_EQ(strip->HitTest({68 + 60 - 16, 20}), (Hit{1, 1}));
        }

        TEST_F(TabStripTest, PressSelectsAtOnceAndReleasesCloseOrOpenOnlyOnTheSameButton)
        {
            Tabs(3, 0);
            Listen();
            driver.Down(236 + 100, 20);
            // Checked before the release, which shows that the press alone selects.
            EXPECT_EQ(selected, (std::vector<uint64_t>{1}));
            driver.Up(236 + 100, 20);
            EXPECT_TRUE(closed.empty());

            driver.Click(220, 20);
            EXPECT_EQ(closed, (std::vector<uint64_t>{0}));
            // Released on another tab's close button, or after moving off: nothing.
            driver.Down(220, 20);
            // The same kind of button but another tab's, so the index has to match as well as the
            // kind.
            driver.Up(236 + 212, 20);
            driver.Down(220, 20);
            // The same tab but its body, so the kind has to match as well as the index.
            driver.Up(100, 20);
            EXPECT_EQ(closed, (std::vector<uint64_t>{0}));
            // A release elsewhere also clears the remembered press, so it cannot pair with a later
            // release.
            EXPECT_EQ(strip->pressed, (Hit{0, 0}));

            driver.Click(700, 20);
            EXPECT_EQ(opened, (std::vector<uint64_t>{0}));
            driver.Down(100, 20);
            driver.Up(700, 20);
            EXPECT_EQ(opened.size(), 1u);
            // Only the two presses on tab bodies, at 336 and 100, are recorded. Presses on the
            // close and new-tab buttons select nothing.
            EXPECT_EQ(selected, (std::vector<uint64_t>{1, 0}));
        }

        TEST_F(TabStripTest, TabsPastTheRightEdgeCannotBeReachedAndEmptyCallbacksAreSkipped)
        {
            Tabs(40, 0);
            // Tab 23 starts at 1020, beyond the strip's 1000 units.
            EXPECT_EQ(strip->HitTest({1030, 20}), (Hit{1, 23}));
            // HitTest does find tab 23 here, but the driver goes through the canvas, and the point
            // lies outside the strip's 1000 units. The same click is repeated below with callbacks
            // set, where a selection would be recorded.
            driver.Click(1030, 20);
            // No callbacks set: every kind of click does nothing, safely.
            driver.Click(100, 20);
            // Tab 0 runs from 8 to 52, so this is x = 36, on the close button it has as the
            // current tab.
            driver.Click(8 + 44 - 16, 20);
            Listen();
            driver.Click(1030, 20);
            EXPECT_TRUE(selected.empty());
        }

        TEST_F(TabStripTest, SetTabsRebuildsOnACountChangeAndOtherwiseRecutsOnlyChangedTitles)
        {
            Tabs(2, 1);
            strip->Layout();
            // After this both titles have been cut to their tabs, so a width of -1 further down
            // can only come from SetTabs.
            RenderCanvas(canvas, 1100, 40);
            EXPECT_GT(strip->items[0].elidedWidth, 0);
            EXPECT_GT(strip->items[1].elidedWidth, 0);
            EXPECT_EQ(strip->items[0].elidedTitle.View(), "Tab"_sv);

            core::Array<TabStrip::TabState> tabs;
            // The title stays the same and only the busy flag changes, so the cut title must
            // survive.
            tabs.PushBack(TabStrip::TabState{core::String("Tab"), true});
            tabs.PushBack(TabStrip::TabState{core::String("Other"), false});
            strip->SetTabs(tabs, 0);
            EXPECT_FALSE(strip->layoutDirty);
            EXPECT_GT(strip->items[0].elidedWidth, 0);
            // -1 marks a title that has to be cut again.
            EXPECT_EQ(strip->items[1].elidedWidth, -1.0f);
            EXPECT_TRUE(strip->items[0].busy);
            EXPECT_EQ(strip->current, 0u);

            tabs.PushBack(TabStrip::TabState{core::String("Third"), false});
            strip->SetTabs(tabs, 2);
            EXPECT_TRUE(strip->layoutDirty);
            ASSERT_EQ(strip->items.Count(), 3u);
            EXPECT_EQ(strip->items[2].title.View(), "Third"_sv);
            // A rebuilt item has no rectangle until the next Layout.
            EXPECT_EQ(strip->items[2].rect[2], 0);
            // This title did not change, yet its cut is gone, because a new count replaces all the
            // items.
            EXPECT_EQ(strip->items[0].elidedWidth, -1.0f);
        }

        TEST_F(TabStripTest, PaintsTheStripTheCurrentTabSeparatorsAndHover)
        {
            Tabs(4, 0);
            // Four tabs of 228 units start at 8, 236, 464 and 692. The last column of a tab, where
            // its separator is drawn, is therefore 235 for tab 0, 463 for tab 1 and 691 for tab 2.
            Pixels pixels = RenderCanvas(canvas, 1100, 40);
            EXPECT_TRUE(Near(pixels.Rgba(2, 2), StripRgb));
            EXPECT_TRUE(Near(pixels.Rgba(100, 31), CurrentRgb));
            // The rounded corner leaves the strip colour in the very corner.
            EXPECT_TRUE(Near(pixels.Rgba(8, 6), StripRgb));
            EXPECT_TRUE(Near(pixels.Rgba(15, 6), CurrentRgb));
            // Tabs 1 and 2 end in a separator; the current tab does not.
            EXPECT_TRUE(Near(pixels.Rgba(8 + 2 * 228 - 1, 20), SeparatorRgb));
            EXPECT_TRUE(Near(pixels.Rgba(8 + 3 * 228 - 1, 20), SeparatorRgb));
            // The separator is shorter than the tab: at y = 10 the same column still has the
            // strip's colour.
            EXPECT_TRUE(Near(pixels.Rgba(8 + 2 * 228 - 1, 10), StripRgb));
            EXPECT_TRUE(Near(pixels.Rgba(8 + 228 - 1, 20), CurrentRgb));
            // Nothing is drawn beyond the strip.
            EXPECT_TRUE(Near(pixels.Rgba(1050, 20), {0, 0, 0}));

            // Hovering tab 3 lights it and removes the separator before it.
            strip->pointerKnown = true;
            // Set directly on the strip instead of through the driver. The x of 800 falls in tab
            // 3, which spans 692 to 920.
            strip->pointer = {800, 31};
            pixels = RenderCanvas(canvas, 1100, 40);
            EXPECT_TRUE(Near(pixels.Rgba(800, 31), HoverRgb));
            EXPECT_TRUE(Near(pixels.Rgba(8 + 3 * 228 - 1, 20), StripRgb));
            // Only the separator next to the hovered tab goes; the one after tab 1 stays.
            EXPECT_TRUE(Near(pixels.Rgba(8 + 2 * 228 - 1, 20), SeparatorRgb));
        }

        TEST_F(TabStripTest, NarrowTitleAreasDrawNoTextAndBusyTabsSpin)
        {
            // 44-unit tabs: an idle tab past the current one shows no title
            // (and, without an icon font, no icon): only the strip colour.
            Tabs(40, 0);
            Pixels pixels = RenderCanvas(canvas, 1100, 40);
            // Tab 5 spans 228 to 272. The check below stops at 270, which keeps the separator in
            // the tab's last column out of the count.
            const unsigned x5 = 8 + 5 * 44;
            EXPECT_EQ(pixels.CountDifferentFrom(StripRgb, x5, 6, x5 + 42, 34, 2), 0u);

            Tabs(40, 0, true);
            pixels = RenderCanvas(canvas, 1100, 40, 0.1f);
            // Looks at a 16 by 16 square of the tab that was blank while idle. More than 10
            // changed pixels of 256 is a loose bound, so the exact shape of the spinner does not
            // matter.
            EXPECT_GT(pixels.CountDifferentFrom(StripRgb, x5 + 10, 12, x5 + 26, 28, 2), 10u);

            // A wide idle tab shows its title.
            Tabs(2, 0);
            pixels = RenderCanvas(canvas, 1100, 40);
            // Tab 1 is not current, so its background is the strip's colour and the title stands
            // out. The range ends at 200 units into the tab, short of the 212 where its close
            // button is hit.
            EXPECT_GT(pixels.CountDifferentFrom(StripRgb, 236 + 34, 6, 236 + 200, 34, 2), 10u);
        }
    }
    }
}
