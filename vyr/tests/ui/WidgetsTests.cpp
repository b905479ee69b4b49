// Buttons (hover, fade, activation, disabling), text buttons (themed label
// colours), rectangles and text labels, and the theme record's defaults.

#include "vyr/tests/support/UiTestSupport.h"

#include "vyr/ui/Button.h"
#include "vyr/ui/Rect.h"
#include "vyr/ui/Text.h"

namespace vyr::ui::test
{
    namespace widgets_tests
    {
    namespace
    {
        namespace Key = input::Key;

        // Pins the values a theme has before anything is loaded into it. The pointers start as
        // null, so code that uses a bare Theme must expect to find no typeface and no shaders.
        TEST(ThemeRecord, Defaults)
        {
            const Theme theme;
            EXPECT_EQ(theme.typeface, nullptr);
            EXPECT_EQ(theme.spriteShader, nullptr);
            EXPECT_EQ(theme.vertexColourShader, nullptr);
            EXPECT_EQ(theme.checkboxUnchecked, nullptr);
            EXPECT_EQ(theme.fontSize, 10);
            EXPECT_EQ(theme.textColour, (Colour{0, 0, 0, 1}));
            EXPECT_EQ(theme.buttonFaceColour, (Colour{1, 1, 1, 1}));
            EXPECT_EQ(theme.buttonHoverFaceColour, (Colour{0.8f, 0.8f, 0.8f, 1}));
            EXPECT_EQ(theme.dropdownHighlightBackgroundColour, (Colour{0, 0.53f, 1, 1}));
            EXPECT_EQ(theme.dropdownBorderWidth, 1);
            EXPECT_EQ(theme.childWindowMarginWidth, 3);
            EXPECT_EQ(theme.wellFloatingShadowColour, (Colour{0, 0, 0, 0.35f}));
            EXPECT_EQ(theme.progressBarInsetY, 2);
            EXPECT_EQ(theme.codeEditorSyntaxFunctionColour, (Colour{0.47f, 0.37f, 0.15f, 1}));
            // A copy shares the pointers.
            Theme loaded;
            // The address is only compared and never followed; any value other than null would do.
            // It shows that copying a theme neither clones nor clears what the pointers refer to,
            // so the owner must keep those objects alive for every copy.
            loaded.typeface = reinterpret_cast<graphics::Typeface*>(&loaded);
            const Theme copy = loaded;
            EXPECT_EQ(copy.typeface, loaded.typeface);
        }

        // The order of the members matters: the canvas is built from the theme's address and the
        // driver from the canvas. The two counters are shared by all buttons of a test, so they
        // tell how often something fired but not which button did it.
        struct Buttons : ::testing::Test
        {
            int clicks = 0;
            int hovers = 0;
            Theme theme = FullTheme();
            Canvas canvas{&Device(), nullptr, &theme};
            Driver driver{canvas};

            Button* AddButton(float x, float y)
            {
                Button* button = canvas.Add(core::MakePtr<Button>());
                button->SetPosition({x, y});
                button->SetSize({10, 10});
                // Set after Add, because adding a button to the canvas applies the theme and that
                // brings colours of its own. currentColour is set along with faceColour so that
                // the button starts out at its idle colour, with no fade pending.
                button->faceColour = button->currentColour = Colour{0, 0, 1, 1};
                button->onClick = [this] { ++clicks; };
                button->onHover = [this] { ++hovers; };
                return button;
            }
        };

        TEST_F(Buttons, HoverLightsTheFaceAndLeavingFadesItBackExactly)
        {
            Button* button = AddButton(0, 0);
            EXPECT_EQ(button->hoverColour, theme.buttonHoverFaceColour);
            driver.Move(5, 5);
            EXPECT_TRUE(button->IsHovered());
            EXPECT_EQ(hovers, 1);
            // The hover colour shows at once, without a fade in: 0.8 * 255 = 204.
            EXPECT_TRUE(Near(RenderCanvas(canvas, 10, 10).Rgba(5, 5), {204, 204, 204, 255}, 1));
            driver.Move(50, 50);
            EXPECT_FALSE(button->IsHovered());
            // Leaving only sets the fade to 1. It runs down with the time given to each rendering,
            // so without a rendering it stays where it is.
            EXPECT_EQ(button->fade, 1);
            // Half way after an eighth of a second: the mix of the two colours.
            RenderCanvas(canvas, 10, 10, 0.125f);
            // A full fade takes a quarter of a second: 1 - 0.125 * 4 = 0.5. The colour is then
            // half hover and half face: red 0.5 * 0.8 + 0.5 * 0 = 0.4, blue 0.5 * 0.8 + 0.5 * 1 =
            // 0.9.
            EXPECT_FLOAT_EQ(button->fade, 0.5f);
            EXPECT_FLOAT_EQ(button->currentColour.red, 0.4f);
            EXPECT_FLOAT_EQ(button->currentColour.blue, 0.9f);
            // Whatever the frame rate, it lands on the face colour and stays.
            for (float step : {0.07f, 0.07f, 0.07f})
                RenderCanvas(canvas, 10, 10, step);
            // The steps do not add up to the time left: 0.5 - 0.28 = 0.22, and the next step would
            // reach -0.06. The fade stops at exactly 0 and the colour at exactly the face colour,
            // so both can be compared without a tolerance.
            EXPECT_EQ(button->fade, 0);
            EXPECT_EQ(button->currentColour, (Colour{0, 0, 1, 1}));
            EXPECT_EQ(RenderCanvas(canvas, 10, 10, 1).Rgba(5, 5), (std::vector<int>{0, 0, 255, 255}));
        }

        TEST_F(Buttons, ClicksAndEnterActivateOtherCharactersDoNot)
        {
            Button* button = AddButton(0, 0);
            driver.Click(5, 5);
            EXPECT_EQ(clicks, 1);
            EXPECT_EQ(canvas.GetFocus(), button);
            // Characters go to the focused widget, so the click above is needed first. 13 is the
            // carriage return that Enter sends; a space does not activate a button.
            canvas.OnCharacter(&driver.source, 13);
            EXPECT_EQ(clicks, 2);
            canvas.OnCharacter(&driver.source, ' ');
            canvas.OnCharacter(&driver.source, 'a');
            EXPECT_EQ(clicks, 2);
        }

        TEST_F(Buttons, DisabledButtonsSwallowClicksAndKeepTheirColours)
        {
            Button* button = AddButton(0, 0);
            Button* other = AddButton(20, 0);
            // Disabling blocks the hover, its colour and both callbacks, but the button still
            // takes part in hit testing. A click on it does not fall through to whatever lies
            // beneath.
            button->SetEnabled(false);
            driver.Move(5, 5);
            EXPECT_FALSE(button->IsHovered());
            EXPECT_EQ(hovers, 0);
            EXPECT_EQ(button->currentColour, (Colour{0, 0, 1, 1}));
            driver.Click(5, 5);
            EXPECT_EQ(clicks, 0);
            // It still handles the click, and so takes the focus.
            EXPECT_EQ(canvas.GetFocus(), button);
            canvas.OnCharacter(&driver.source, 13);
            EXPECT_EQ(clicks, 0);
            driver.Move(50, 50);
            // Leaving starts no fade, because the hover never lit the face. A fade here would
            // flash the hover colour on a disabled button.
            EXPECT_EQ(button->fade, 0);
            (void)other;
        }

        TEST_F(Buttons, RemovedButtonsLeaveTheCanvasTables)
        {
            Button* button = AddButton(0, 0);
            driver.Click(5, 5);
            ASSERT_EQ(canvas.GetHovered(), button);
            // The button is deleted here and its pointer dangles. The click that follows at the
            // same place must find nothing, so the count stays at 1.
            canvas.RemoveAllChildren();
            EXPECT_EQ(canvas.GetHovered(), nullptr);
            EXPECT_EQ(canvas.GetFocus(), nullptr);
            driver.Click(5, 5);
            EXPECT_EQ(clicks, 1);
            // Adding one again registers it afresh.
            AddButton(0, 0);
            driver.Click(5, 5);
            EXPECT_EQ(clicks, 2);
        }

        TEST_F(Buttons, TextButtonsTakeTheirColoursFromTheTheme)
        {
            // The colours are changed before the button is added, since it copies them from the
            // theme at that moment.
            theme.buttonFaceColour = Colour{0, 0, 0, 0}; // transparent face
            theme.buttonTextColour = Colour{1, 0, 0, 1};
            theme.buttonHoverTextColour = Colour{0, 0, 1, 1};
            Canvas themed(&Device(), nullptr, &theme);
            Driver themedDriver(themed);
            TextButton* button = themed.Add(core::MakePtr<TextButton>());
            button->SetPosition({0, 0});
            button->SetSize({60, 20});
            button->OnResized();
            button->label->text = core::String("Go on");
            ASSERT_NE(button->label, nullptr);
            EXPECT_EQ(button->label->GetParent(), button);
            EXPECT_EQ(button->label->alignment, Text::CentreMiddle);
            EXPECT_EQ(button->textColour, (Colour{1, 0, 0, 1}));
            EXPECT_EQ(button->label->fontSize, theme.fontSize);

            const Pixels idle = RenderCanvas(themed, 60, 20);
            // The label follows the button's size and takes the text colour;
            // the transparent face draws nothing, the label still draws.
            EXPECT_EQ(button->label->GetSize(), (Float2{60, 20}));
            EXPECT_EQ(button->label->textColour, (Colour{1, 0, 0, 1}));
            // The first four columns lie left of the centred label, so a pixel there that is not
            // black could only come from the face.
            EXPECT_EQ(idle.CountDifferentFrom({0, 0, 0}, 0, 0, 4, 20), 0u);
            // Looks for one clearly red pixel anywhere, since the exact place of the glyphs
            // depends on the typeface. The threshold of 100 lets partly covered edge pixels count;
            // zero blue rules out the hover colour.
            bool red = false;
            for (unsigned y = 0; y < 20; ++y)
                for (unsigned x = 0; x < 60; ++x)
                    red = red || (idle.Rgba(x, y)[0] > 100 && idle.Rgba(x, y)[2] == 0);
            EXPECT_TRUE(red);

            themedDriver.Move(10, 10);
            // The button's text colour switches as soon as the pointer arrives, without a
            // rendering. The label's own colour is checked only after one.
            EXPECT_EQ(button->currentTextColour, (Colour{0, 0, 1, 1}));
            themedDriver.Move(100, 100);
            RenderCanvas(themed, 60, 20, 0.125f);
            EXPECT_FLOAT_EQ(button->textFade, 0.5f);
            // Half of the hover text's blue and half of the idle red, by the same quarter-second
            // fade as the face.
            EXPECT_FLOAT_EQ(button->label->textColour.red, 0.5f);
            EXPECT_FLOAT_EQ(button->label->textColour.blue, 0.5f);
            // The label's colour is explicit: a theme applied again keeps it.
            EXPECT_TRUE((button->label->textFlags & Text::FlagExplicitColour) != 0);
            button->label->ApplyTheme(&theme);
            EXPECT_FLOAT_EQ(button->label->textColour.red, 0.5f);
        }

        // The flag protects the colour alone: the explicit label still takes the font size of 14
        // from the theme. No canvas is needed, as the theme is applied directly.
        TEST(Labels, ExplicitColourSurvivesTheTheme)
        {
            Theme theme;
            theme.textColour = Colour{0, 1, 0, 1};
            theme.fontSize = 14;
            Text plain, explicitColour;
            explicitColour.textFlags = Text::FlagExplicitColour;
            explicitColour.textColour = Colour{1, 0, 0, 1};
            plain.ApplyTheme(&theme);
            explicitColour.ApplyTheme(&theme);
            EXPECT_EQ(plain.textColour, (Colour{0, 1, 0, 1}));
            EXPECT_EQ(explicitColour.textColour, (Colour{1, 0, 0, 1}));
            EXPECT_EQ(explicitColour.fontSize, 14);
        }

        TEST(Rectangles, BorderAndFill)
        {
            Theme theme = FullTheme();
            Canvas canvas(&Device(), nullptr, &theme);
            Rect* framed = canvas.Add(core::MakePtr<Rect>());
            framed->SetPosition({0, 0});
            framed->SetSize({5, 5});
            // The scale makes the rectangle 10 by 10 pixels. Its border covers the outer two
            // pixels on each side, so pixels 2 to 7 are the inside: (1, 5) and (8, 8) are border,
            // (5, 5) is fill.
            framed->SetScale({2, 2});
            framed->borderWidth = 1;
            framed->borderColour = Colour{1, 0, 0, 1};
            framed->fillColour = Colour{0, 0, 0, 0};
            Rect* filled = canvas.Add(core::MakePtr<Rect>());
            filled->SetPosition({12, 0});
            filled->SetSize({4, 4});
            filled->fillColour = Colour{0, 1, 0, 1};
            // Sets no colours and no border, so it stands for the defaults: a transparent fill and
            // a border width of 0.
            Rect* nothing = canvas.Add(core::MakePtr<Rect>());
            nothing->SetPosition({12, 6});
            nothing->SetSize({4, 4});
            // An opaque white background tells a transparent fill that was drawn from one that was
            // skipped: the first leaves white with alpha 0, the second leaves alpha at 255.
            const float white[4] = {1, 1, 1, 1};
            const Pixels pixels = RenderCanvas(canvas, 16, 10, 0, white);
            // The border is scaled: two pixels wide.
            EXPECT_EQ(pixels.Rgba(1, 5), (std::vector<int>{255, 0, 0, 255}));
            EXPECT_EQ(pixels.Rgba(8, 8), (std::vector<int>{255, 0, 0, 255}));
            // The transparent fill inside is still drawn: it writes its alpha.
            EXPECT_EQ(pixels.Rgba(5, 5), (std::vector<int>{255, 255, 255, 0}));
            EXPECT_EQ(pixels.Rgba(13, 1), (std::vector<int>{0, 255, 0, 255}));
            // Without a border a transparent rectangle draws nothing at all.
            EXPECT_EQ(pixels.Rgba(13, 7), (std::vector<int>{255, 255, 255, 255}));
        }
    }
    }
}
