// Icon buttons: the hover disc (size, centring, tint, enabled only), the
// text colours, the icon font's size against the fallback's, and the
// button's own clicking.

#include "veskarind/ChromeArt.h"
#include "veskarind/IconButton.h"
#include "veskarind/tests/support/WidgetTestSupport.h"

#include "core/String.h"
#include "vyr/input/Source.h"
#include "vyr/ui/Canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

namespace veskarind::test
{
    namespace icon_button_tests
    {
    namespace
    {
        using vyr::ui::Colour;
        using vyr::ui::Float2;
        using namespace core::literals;

        // An input source that the tests steer by writing its two fields. It ignores the receiver
        // because the tests call the canvas's handlers themselves, and the source is there to
        // answer questions about the current state.
        class Source final : public vyr::input::Source
        {
        public:
            void SetReceiver(vyr::input::Receiver*) override {}
            bool IsKeyDown(vyr::input::KeyCode key) const override { return held.count(key) != 0; }
            bool IsCharacterKeyHeld() const override { return false; }
            core::Vector2<float> PointerPosition() const override { return pointer; }
            int32_t AuxiliaryCount() const override { return 0; }
            bool AuxiliaryState(uint32_t) const override { return false; }
            core::Vector2<float> AuxiliaryPosition(uint32_t) const override { return {}; }
            core::Vector2<float> StickPosition(uint8_t) const override { return {}; }

            std::set<vyr::input::KeyCode> held;
            core::Vector2<float> pointer{0, 0};
        };

        const float White[4] = {1, 1, 1, 1};

        struct IconButtons : ::testing::Test
        {
            vyr::ui::Theme theme = FullTheme();
            vyr::ui::Canvas canvas{&Device(), nullptr, &theme};
            ChromeArt art{&Device(), nullptr};
            ChromeArt iconArt{&Device(), &OpenSans()};
            Source source;
            int clicks = 0;

            // The button covers size times scale pixels from its position. The pure red hover
            // colour has no green or blue, which makes a disc easy to tell from the white
            // background.
            IconButton* AddButton(ChromeArt* chromeArt, const char* text, bool iconFont, Float2 position, Float2 size,
                                  float scale)
            {
                IconButton* button = canvas.Add(core::MakePtr<IconButton>());
                button->chromeArt = chromeArt;
                button->text = core::String(core::StringView(text));
                button->usesIconFont = iconFont;
                button->hoverColour = Colour{1, 0, 0, 1};
                button->SetPosition(position);
                button->SetSize(size);
                button->SetScale(Float2{scale, scale});
                button->onClick = [this] { ++clicks; };
                return button;
            }
            void Move(float x, float y)
            {
                // The source is updated before the event, so that a query during the handler
                // agrees with the position passed along.
                source.pointer = {x, y};
                canvas.OnPointerMove(&source, source.pointer);
            }
            // Moves first, so that the press lands on whatever is under the point. The key is held
            // while the press is delivered and already let go when the release is, as with a real
            // mouse.
            void Click(float x, float y)
            {
                Move(x, y);
                source.held.insert(vyr::input::Key::LeftMouseButton);
                canvas.OnButtonDown(&source, vyr::input::Key::LeftMouseButton);
                source.held.erase(vyr::input::Key::LeftMouseButton);
                canvas.OnButtonUp(&source, vyr::input::Key::LeftMouseButton);
            }
        };

        std::vector<int> Rgb(const Pixels& pixels, unsigned x, unsigned y)
        {
            std::vector<int> rgba = pixels.Rgba(x, y);
            rgba.pop_back();
            return rgba;
        }

        // The rows and columns that hold anything but the white background.
        struct Ink
        {
            // The limits start inside out, so the first inked pixel sets all four. A bottom of -1
            // means a blank picture, which the tests use as their check; Height has no meaning
            // then.
            int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
            std::vector<int> darkest{255, 255, 255, 255};
            int Height() const { return bottom - top + 1; }
        };
        // Even a faint anti-aliased pixel counts as ink, since anything short of full white does.
        // Alpha is left out of the sum. The darkest pixel is the one with the smallest sum of red,
        // green and blue, and the first one found wins a tie.
        Ink FindInk(const Pixels& pixels)
        {
            Ink ink;
            int darkestSum = 3 * 255;
            for (unsigned y = 0; y < pixels.height; ++y)
            {
                for (unsigned x = 0; x < pixels.width; ++x)
                {
                    const std::vector<int> p = pixels.Rgba(x, y);
                    const int sum = p[0] + p[1] + p[2];
                    if (sum == 3 * 255)
                        continue;
                    ink.top = std::min(ink.top, int(y));
                    ink.bottom = std::max(ink.bottom, int(y));
                    ink.left = std::min(ink.left, int(x));
                    ink.right = std::max(ink.right, int(x));
                    if (sum < darkestSum)
                    {
                        darkestSum = sum;
                        ink.darkest = p;
                    }
                }
            }
            return ink;
        }

        TEST_F(IconButtons, HoverShowsACentredDiscScaledWithTheButton)
        {
            IconButton* button = AddButton(&art, "", false, {10, 10}, {30, 30}, 1.5f);
            // The button has no text, so without hovering it leaves the canvas blank.
            EXPECT_EQ(FindInk(RenderCanvas(canvas, 70, 70, White)).bottom, -1);
            Move(30, 30);
            EXPECT_TRUE(button->hovered);
            EXPECT_TRUE(button->IsHovered());
            const Pixels pixels = RenderCanvas(canvas, 70, 70, White);
            // 30 by 30 at scale 1.5: a disc of diameter 45 from (10, 10).
            EXPECT_NE(art.discs.FindNode(45u), nullptr);
            const Ink ink = FindInk(pixels);
            EXPECT_EQ(ink.top, 10);
            EXPECT_EQ(ink.bottom, 54);
            EXPECT_EQ(ink.left, 10);
            EXPECT_EQ(ink.right, 54);
            // Colours only: the target's alpha is not what the screen shows.
            EXPECT_EQ(Rgb(pixels, 32, 32), (std::vector<int>{255, 0, 0}));
            // The diameter is odd, so the disc has a middle column, 10 + 22 = 32, and its topmost
            // pixel there is fully covered.
            EXPECT_EQ(Rgb(pixels, 32, 10), (std::vector<int>{255, 0, 0}));
            // Inside the button's square but outside the disc: this pixel is about 28.3 from the
            // centre, and the radius is 22.5.
            EXPECT_EQ(Rgb(pixels, 12, 12), (std::vector<int>{255, 255, 255}));

            // Gone at once when the pointer leaves: no fade.
            Move(69, 69);
            EXPECT_FALSE(button->hovered);
            EXPECT_FALSE(button->IsHovered());
            EXPECT_EQ(button->fade, 1);
            EXPECT_EQ(FindInk(RenderCanvas(canvas, 70, 70, White)).bottom, -1);
        }

        TEST_F(IconButtons, OddSizesCentreTheDiscOnTheShorterSide)
        {
            // The shorter side gives a diameter of 20. Of the 40 pixels across, 20 are left over,
            // half on either side, so the disc starts at column 4 + 10 = 14 and ends at 33, while
            // its rows fill 2 to 21.
            AddButton(&art, "", false, {4, 2}, {40, 20}, 1);
            Move(20, 10);
            const Ink ink = FindInk(RenderCanvas(canvas, 50, 30, White));
            EXPECT_EQ(ink.top, 2);
            EXPECT_EQ(ink.bottom, 21);
            EXPECT_EQ(ink.left, 14);
            EXPECT_EQ(ink.right, 33);
        }

        TEST_F(IconButtons, EnabledAndDisabledTextColoursAndNoDiscWhenDisabled)
        {
            const struct
            {
                bool enabled;
                std::vector<int> colour;
            } cases[] = {
                {true, {63, 76, 89, 255}},
                {false, {168, 181, 193, 255}},
            };
            for (const auto& c : cases)
            {
                // Removes the button of the previous case, which would otherwise be drawn and
                // could take the click.
                canvas.RemoveAllChildren();
                IconButton* button = AddButton(&art, "H", false, {0, 0}, {40, 40}, 4);
                button->SetEnabled(c.enabled);
                Move(80, 80);
                // Hovering is tracked for a disabled button too; what it lacks is the disc.
                EXPECT_TRUE(button->hovered);
                const Pixels pixels = RenderCanvas(canvas, 160, 160, White);
                // No disc under the disabled button: the corners stay white.
                EXPECT_EQ(pixels.Rgba(40, 80)[1], c.enabled ? 0 : 255);
                // Leaving the button removes the disc, whose red would otherwise count as ink
                // beside the letter.
                Move(200, 200);
                const Ink ink = FindInk(RenderCanvas(canvas, 160, 160, White));
                // The stems of a large H are solid text colour.
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(ink.darkest[i], c.colour[i], 3) << c.enabled;
                Click(80, 80);
            }
            // The disabled button swallowed its click.
            EXPECT_EQ(clicks, 1);
        }

        TEST_F(IconButtons, IconGlyphsAreTwelvePointsFallbacksNine)
        {
            // Draws the same letter alone on a cleared canvas and returns its height in pixel
            // rows. Open Sans is both the theme's typeface and the one given to iconArt, so the
            // letter's shape cancels out and the heights differ by font size alone.
            auto height = [this](ChromeArt* chromeArt, bool iconFont) {
                canvas.RemoveAllChildren();
                AddButton(chromeArt, "H", iconFont, {0, 0}, {40, 40}, 3);
                const Ink ink = FindInk(RenderCanvas(canvas, 120, 120, White));
                // Centred on the button.
                EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 60, 3);
                EXPECT_NEAR((ink.left + ink.right) / 2.0, 60, 3);
                return double(ink.Height());
            };
            const double icon = height(&iconArt, true);
            const double plain = height(&iconArt, false);
            // Without the icon typeface the text is drawn as the fallback.
            const double fallback = height(&art, true);
            // The ratio should be 12 / 9, about 1.33. The margin is needed because heights are
            // whole rows, so each can be off by a row or so.
            EXPECT_NEAR(icon / plain, 12.0 / 9.0, 0.12);
            // Exact equality is fine for these doubles: they hold whole row counts, and the same
            // letter at the same size covers the same rows.
            EXPECT_EQ(fallback, plain);
        }
    }
    }
}
