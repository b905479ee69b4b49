// The page panel: its modes, the error screen's layout with the button, the
// button's fixed colours and its action.

#include "veskarind/tests/support/WidgetTestSupport.h"

#include "veskarind/ChromeArt.h"
#include "veskarind/PagePanel.h"
#include "vyr/graphics/Font.h"
#include "vyr/ui/Button.h"

#include <cmath>

using namespace core::literals;

namespace veskarind::test
{
    namespace page_panel_tests
    {
    namespace
    {
        const std::vector<int> White{255, 255, 255};

        struct PagePanelTest : ::testing::Test
        {
            // The order of these members matters: the canvas keeps the address of the theme and
            // the driver works on the canvas, so each is built after what it uses and destroyed
            // before it.
            vyr::ui::Theme theme = FullTheme();
            ChromeArt art{&Device(), nullptr};
            vyr::ui::Canvas canvas{&Device(), nullptr, &theme};
            Driver driver{canvas};
            PagePanel* panel = nullptr;

            void SetUp() override
            {
                // The canvas takes ownership; the pointer kept here only borrows the panel and is
                // valid as long as the canvas is.
                panel = canvas.Add(core::MakePtr<PagePanel>(&art));
                panel->SetSize({600, 400});
            }

            // The height of one line in whole pixels: a spacing of 16.4 gives 17. Taking it from
            // the font keeps the expected positions right whatever font is in use.
            float Line(float size)
            {
                return std::floor(canvas.SizedFont(nullptr, size)->LineSpacing() + 1.0f);
            }

            // Sets the panel's fields directly and shows the button itself, since a new panel's
            // button is hidden. Empty details stand for an error without a details line.
            void ShowError(const char* title, const char* details)
            {
                panel->mode = PagePanel::Error;
                panel->title = core::String(title);
                panel->message = core::String("The server did not answer.");
                panel->details = core::String(details);
                panel->button->Show();
            }

            // Renders before it reads, so that the position reflects the texts set just before the
            // call.
            float ButtonTop()
            {
                RenderCanvas(canvas, 600, 400);
                return panel->button->GetPosition().y;
            }
        };

        TEST_F(PagePanelTest, TheButtonStartsHiddenAndKeepsItsOwnColoursUnderATheme)
        {
            EXPECT_FALSE(panel->button->IsShown());
            EXPECT_EQ(panel->button->faceColour, (vyr::ui::Colour{0.18f, 0.50f, 0.93f, 1.0f}));
            EXPECT_EQ(panel->button->currentColour, (vyr::ui::Colour{0.18f, 0.50f, 0.93f, 1.0f}));
            EXPECT_EQ(panel->button->hoverColour, (vyr::ui::Colour{0.13f, 0.42f, 0.82f, 1.0f}));
            EXPECT_EQ(panel->button->textColour, (vyr::ui::Colour{1, 1, 1, 1}));
            EXPECT_EQ(panel->button->hoverTextColour, (vyr::ui::Colour{1, 1, 1, 1}));
        }

        TEST_F(PagePanelTest, BlankModeAndTooNarrowPanelsAreOnlyWhite)
        {
            panel->mode = PagePanel::Blank;
            Pixels pixels = RenderCanvas(canvas, 600, 400);
            EXPECT_EQ(pixels.CountDifferentFrom(White, 0, 0, 600, 400), 0u);

            // 71 pixels leave a column of 7: no welcome text.
            panel->mode = PagePanel::Welcome;
            panel->SetSize({71, 400});
            pixels = RenderCanvas(canvas, 600, 400);
            EXPECT_EQ(pixels.CountDifferentFrom(White, 0, 0, 71, 400), 0u);
            // 200 pixels leave a column of 136, enough for the welcome text; the count only has to
            // show that something was drawn.
            panel->SetSize({200, 400});
            pixels = RenderCanvas(canvas, 600, 400);
            EXPECT_GT(pixels.CountDifferentFrom(White, 0, 0, 200, 400), 20u);
        }

        TEST_F(PagePanelTest, TheErrorButtonSitsBelowTheMessageOrTheDetails)
        {
            ShowError("Not found", "");
            const float withoutDetails = ButtonTop();
            // 20 % of 400, then title, gap, message and 21 more.
            EXPECT_EQ(withoutDetails, 80 + Line(18) + 14 + Line(10) + 21);
            // The column is min(560, 600 - 64) wide, centred.
            EXPECT_EQ(panel->button->GetPosition().x, 32);
            EXPECT_EQ(panel->button->GetSize(), (vyr::ui::Float2{120, 32}));
            panel->details = core::String("ERR_NAME_NOT_RESOLVED");
            // Details add a gap of 11 and one line of size 9. The sums can be compared exactly
            // because Line returns whole numbers.
            EXPECT_EQ(ButtonTop(), withoutDetails + 11 + Line(9));
        }

        TEST_F(PagePanelTest, ALongTitleWrapsIntoWholeLines)
        {
            ShowError("Short", "");
            const float oneLine = ButtonTop();
            ShowError("This title is far too long to fit into the column of the error page, so it has to wrap "
                      "onto several lines of its own",
                      "");
            const float wrapped = ButtonTop();
            // Only the title differs between the two screens, so the button moves by whole title
            // lines: with a line of 22, a move of 44 means two extra lines. A fraction would mean
            // that the height was not counted in lines.
            const float lines = (wrapped - oneLine) / Line(18);
            EXPECT_GE(lines, 1);
            EXPECT_EQ(lines, std::floor(lines));
        }

        TEST_F(PagePanelTest, ClickingTheButtonRunsTheActionWhenThereIsOne)
        {
            ShowError("Not found", "");
            const float top = ButtonTop();
            // The centre of the button: 32 + 60 across and half of its height of 32 down. With no
            // action set yet, this click must simply do nothing.
            driver.Click(92, top + 16);
            int clicks = 0;
            panel->onButton = [&clicks] { ++clicks; };
            driver.Click(92, top + 16);
            EXPECT_EQ(clicks, 1);
            // 20 pixels above the button is still on the panel, but must not run the action.
            driver.Click(92, top - 20);
            EXPECT_EQ(clicks, 1);
        }
    }
    }
}
