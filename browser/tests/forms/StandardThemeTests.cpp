#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/StandardTheme.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/ComputedStyle.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace standard_theme_tests
{
namespace forms = browser::forms;
using browser::style::Rgba;
using forms::StandardTheme;
using forms::ThemeStyle;

namespace
{
    std::string ThemeText(const StandardTheme& theme) { return core::test::Std(theme.SheetText()); }

    StandardTheme::Options ThemeOptions(ThemeStyle style, bool dark = false)
    {
        StandardTheme::Options options;
        options.style = style;
        options.dark = dark;
        return options;
    }
}

TEST(StandardThemeTest, TextOfColoursAndLengths)
{
    EXPECT_EQ(core::test::Std(forms::ColourToCSS(Rgba{0x0a, 0xb0, 0xff, 255})), "#0ab0ff");
    EXPECT_EQ(core::test::Std(forms::ColourToCSS(Rgba{16, 16, 16, 0x4d})), "rgba(16, 16, 16, 0.302)");
    EXPECT_EQ(core::test::Std(forms::ColourToCSS(Rgba{255, 0, 0, 0x80})), "rgba(255, 0, 0, 0.502)");
    EXPECT_EQ(core::test::Std(forms::ColourToCSS(Rgba{1, 2, 3, 0})), "rgba(1, 2, 3, 0.000)");
    EXPECT_EQ(core::test::Std(forms::ColourToCSS(Rgba{1, 2, 3, 254})), "rgba(1, 2, 3, 0.996)");

    struct Case
    {
        float px;
        const char* text;
    } lengths[] = {{3, "3px"}, {1.5f, "1.5px"}, {1.05f, "1.05px"}, {2.004f, "2px"}, {-4, "0px"}, {0, "0px"}, {12.1f, "12.1px"}};
    for (const Case& c : lengths)
        EXPECT_EQ(core::test::Std(forms::LengthToCSS(c.px)), c.text) << c.px;

    // Channels round half up, alpha included.
    const Rgba mixed = forms::MixColour(Rgba{0xe3, 0xe3, 0xe3, 0}, Rgba{0x8a, 0x8a, 0x8a, 255}, 0.35f);
    EXPECT_EQ(mixed, (Rgba{196, 196, 196, 89}));
}

TEST(StandardThemeTest, TemplateExpansion)
{
    forms::ThemeVariables variables;
    variables.PushBack({core::String("a"), core::String("first")});
    variables.PushBack({core::String("a"), core::String("second")});
    variables.PushBack({core::String("a_b"), core::String("AB")});
    struct Case
    {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"$nosuch;", ";"},     {"$ x", " x"},           {"$a", "first"},  {"x$a_b-y", "xAB-y"},
        {"$a$a", "firstfirst"}, {"$A", "A"},            {"$", ""},        {"no variables", "no variables"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::test::Std(forms::ExpandTemplate(c.text, variables)), c.expanded) << c.text;
}

TEST(StandardThemeTest, DefaultLookIsUnderlineWithSegoeFont)
{
    const StandardTheme theme{StandardTheme::Options()};
    const std::string text = ThemeText(theme);
    EXPECT_EQ(text.rfind("input, textarea, select, button { margin: 0; font: 13.3333px \"Segoe UI\", Arial, sans-serif; "
                         "color: #000000; }\n",
                         0),
              0u);
    // The Underline addition, and the button's bottom border mixed towards the field's.
    EXPECT_NE(text.find("textarea:focus { border-bottom: 2px solid #005fb8; padding-bottom: 0; background-color: #ffffff; }\n"),
              std::string::npos);
    EXPECT_NE(text.find("border-bottom-color: #c4c4c4; border-radius: 4px; padding: 1px 6px;"), std::string::npos);
    EXPECT_EQ(text.find('$'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // The shared default is that look, built once, with the extra rules after the look's own.
    const StandardTheme& shared = forms::DefaultControlTheme();
    EXPECT_EQ(&shared, &forms::DefaultControlTheme());
    EXPECT_EQ(shared.GetOptions().style, ThemeStyle::Underline);
    const std::string sharedText = ThemeText(shared);
    EXPECT_EQ(sharedText.rfind(text, 0), 0u);
    const std::string extra = core::test::Std(shared.GetOptions().extraCSS.View());
    ASSERT_FALSE(extra.empty());
    EXPECT_EQ(sharedText.substr(sharedText.size() - extra.size() - 1), "\n" + extra);
}

TEST(StandardThemeTest, EveryRuleOfEveryLookParses)
{
    // One rule a line; a rule the parser dropped would show as a missing rule.
    struct Case
    {
        ThemeStyle style;
        bool dark;
        uint64_t rules;
    } cases[] = {
        {ThemeStyle::Plain, false, 20},    {ThemeStyle::Plain, true, 20}, {ThemeStyle::Underline, false, 25},
        {ThemeStyle::Underline, true, 25}, {ThemeStyle::Soft, false, 23}, {ThemeStyle::Soft, true, 23},
        {ThemeStyle::Bevel, false, 29},    {static_cast<ThemeStyle>(9), false, 20},
    };
    for (const Case& c : cases)
    {
        const StandardTheme theme(ThemeOptions(c.style, c.dark));
        const std::string text = ThemeText(theme);
        EXPECT_EQ(uint64_t(std::count(text.begin(), text.end(), '\n')), c.rules) << int(c.style);
        EXPECT_EQ(theme.StyleSheet().rules.Count(), c.rules) << int(c.style) << " dark " << c.dark;
    }
    // An unknown look is Plain throughout.
    EXPECT_EQ(ThemeText(StandardTheme(ThemeOptions(static_cast<ThemeStyle>(9)))), ThemeText(StandardTheme(ThemeOptions(ThemeStyle::Plain))));
}

TEST(StandardThemeTest, OptionsShapeTheSheet)
{
    // Bevel ignores the dark flag.
    EXPECT_EQ(ThemeText(StandardTheme(ThemeOptions(ThemeStyle::Bevel, false))),
              ThemeText(StandardTheme(ThemeOptions(ThemeStyle::Bevel, true))));
    EXPECT_NE(ThemeText(StandardTheme(ThemeOptions(ThemeStyle::Plain, false))),
              ThemeText(StandardTheme(ThemeOptions(ThemeStyle::Plain, true))));

    const std::string plain = ThemeText(StandardTheme(ThemeOptions(ThemeStyle::Plain)));
    EXPECT_NE(plain.find("color: rgba(16, 16, 16, 0.302); cursor: default;"), std::string::npos);
    EXPECT_NE(plain.find("font: 13.3333px Arial, sans-serif;"), std::string::npos);

    StandardTheme::Options radius0 = ThemeOptions(ThemeStyle::Soft);
    radius0.radius = 0.0f;
    const std::string square = ThemeText(StandardTheme(radius0));
    EXPECT_EQ(square.find("border-radius: 3px"), std::string::npos);
    EXPECT_EQ(square.find("border-radius: 5px"), std::string::npos);
    EXPECT_NE(square.find("border-bottom-color: #bebebe; border-radius: 0px;"), std::string::npos);
    StandardTheme::Options rounded = ThemeOptions(ThemeStyle::Plain);
    rounded.radius = 2.5f;
    rounded.fontFamily = core::String("Liberation Sans");
    rounded.fontSize = 15;
    const std::string roundedText = ThemeText(StandardTheme(rounded));
    EXPECT_NE(roundedText.find("font: 15px Liberation Sans;"), std::string::npos);
    EXPECT_NE(roundedText.find("border-bottom-color: #767676; border-radius: 2.5px;"), std::string::npos);
    EXPECT_EQ(roundedText.find("border-radius: 2px"), std::string::npos);

    // The accent replaces the focus colour of Soft at half alpha.
    StandardTheme::Options red = ThemeOptions(ThemeStyle::Soft);
    red.accent = Rgba{255, 0, 0, 255};
    const StandardTheme soft(red);
    EXPECT_NE(ThemeText(soft).find("outline: 3px auto rgba(255, 0, 0, 0.502); outline-offset: 0;"), std::string::npos);
    EXPECT_EQ(soft.Accent(), (Rgba{255, 0, 0, 255}));

    // Extra CSS comes last, after one line feed, and overrides rules of equal specificity.
    StandardTheme::Options extra = ThemeOptions(ThemeStyle::Plain);
    extra.extraCSS = core::String("::placeholder { color: red; }");
    const StandardTheme extraTheme(extra);
    const std::string extraText = ThemeText(extraTheme);
    EXPECT_EQ(extraText, core::test::Std(extraTheme.BuildSheetText()) + "\n::placeholder { color: red; }");
    EXPECT_EQ(extraTheme.StyleSheet().rules.Count(), 21u);
}

TEST(StandardThemeTest, PaletteAccentSelectionAndMetrics)
{
    // Underline and Bevel take the accent as the selection background; every look as the selected option's.
    StandardTheme::Options green = ThemeOptions(ThemeStyle::Underline, true);
    green.accent = Rgba{0, 128, 0, 255};
    const forms::SelectionColours underline = StandardTheme(green).SelectionColours();
    EXPECT_EQ(underline.selectionBackground, (Rgba{0, 128, 0, 255}));
    EXPECT_EQ(underline.selectedOptionBackground, (Rgba{0, 128, 0, 255}));
    EXPECT_EQ(underline.selectedOptionText, (Rgba{0, 0, 0, 255})); // on_accent of dark Underline
    EXPECT_EQ(underline.inactiveSelectionText, (Rgba{0, 0, 0, 0}));

    green.style = ThemeStyle::Plain;
    green.dark = false;
    const forms::SelectionColours plain = StandardTheme(green).SelectionColours();
    EXPECT_EQ(plain.selectionBackground, (Rgba{0xb4, 0xd5, 0xfe, 255}));
    EXPECT_EQ(plain.selectedOptionBackground, (Rgba{0, 128, 0, 255}));

    const StandardTheme bevel(ThemeOptions(ThemeStyle::Bevel));
    EXPECT_EQ(bevel.SelectionColours().selectedOptionText, (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(bevel.Palette()[forms::ThemeColour::bevel_face], (Rgba{0xd4, 0xd0, 0xc8, 255}));
    EXPECT_EQ(core::test::Std(forms::ThemeColourName(forms::ThemeColour::option_selected_text_inactive)),
              "option_selected_text_inactive");

    const browser::style::ComputedStyle style;
    const StandardTheme underlineTheme{StandardTheme::Options()};
    struct Case
    {
        forms::ControlKind kind;
        forms::ControlMetrics underline, bevel;
    } cases[] = {
        {forms::ControlKind::TextField, {0, 0, 15, 0, 0, 0, 0}, {0, 0, 16, 0, 0, 0, 0}},
        {forms::ControlKind::Radio, {13, 13, 0, 0, 0, 0, 0}, {13, 13, 0, 0, 0, 0, 0}},
        {forms::ControlKind::DropDown, {0, 0, 26, 0, 0, 0, 0}, {0, 0, 17, 0, 0, 0, 0}},
        {forms::ControlKind::Range, {129, 16, 0, 0, 0, 0, 16}, {129, 16, 0, 0, 0, 0, 11}},
        {forms::ControlKind::Meter, {80, 16, 0, 0, 0, 0, 0}, {80, 16, 0, 0, 0, 0, 0}},
        {forms::ControlKind::File, {0, 0, 0, 7, 2, 4, 0}, {0, 0, 0, 8, 3, 4, 0}},
        {forms::ControlKind::TextArea, {}, {}},
    };
    auto same = [](const forms::ControlMetrics& a, const forms::ControlMetrics& b) {
        return a.width == b.width && a.height == b.height && a.partWidth == b.partWidth && a.paddingX == b.paddingX &&
               a.paddingY == b.paddingY && a.gap == b.gap && a.thumbSize == b.thumbSize;
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(same(underlineTheme.Metrics(c.kind, style), c.underline)) << int(c.kind);
        EXPECT_TRUE(same(bevel.Metrics(c.kind, style), c.bevel)) << int(c.kind);
    }
}

// The default theme's controls take the common browsers' metrics in a page: text fields and buttons
// have 2 px borders around the look's paddings (1 px 2 px and 1 px 6 px), text areas and drop-downs
// keep 1 px, and focusing a field (its 2 px accent underline) leaves its size alone. Measured with the
// fixed text measurer: 13.3333px controls, a 16 px normal line height, "0" 6.6667 px wide.
TEST(StandardThemeTest, DefaultThemeControlsHaveTheCommonBrowsersBorders)
{
    browser::Page page;
    page.LoadHTML("<!DOCTYPE html><style>#field:focus { margin-left: 3px }</style><body style='margin: 0'><input id=field><input id=password type=password>"
                  "<button id=button>Button</button><input id=submit type=submit value=Send>"
                  "<textarea id=area></textarea><input id=check type=checkbox>");
    page.Update();
    const struct
    {
        const char* id;
        float width;
        float height;
    } cases[] = {
        {"field", 20 * 20 / 3.0f + 8, 16 + 6},  {"password", 20 * 20 / 3.0f + 8, 16 + 6},
        {"button", 6 * 20 / 3.0f + 16, 16 + 6}, {"submit", 4 * 20 / 3.0f + 16, 16 + 6},
        {"area", 20 * 20 / 3.0f + 6, 32 + 6},   {"check", 13, 13},
    };
    auto borderBox = [&](const char* id) {
        browser::dom::Element* element = page.document->GetElementById(id);
        browser::layout::LayoutBox* box = element ? page.boxTree->FindBoxForNode(element) : nullptr;
        return box ? box->BorderRect() : browser::layout::LayoutRect{-1, -1, -1, -1};
    };
    for (const auto& c : cases)
    {
        const browser::layout::LayoutRect r = borderBox(c.id);
        EXPECT_NEAR(r.width, c.width, 0.01f) << c.id;
        EXPECT_NEAR(r.height, c.height, 0.01f) << c.id;
    }

    auto sides = [&](const char* id) {
        browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(page.document->GetElementById(id));
        return box ? std::pair(box->border, box->padding) : std::pair(browser::layout::BoxSides{}, browser::layout::BoxSides{});
    };
    EXPECT_EQ(sides("field").first.top, 2);
    EXPECT_EQ(sides("field").second.bottom, 1);
    EXPECT_EQ(sides("area").first.top, 1);

    // Focused: the underline's 2 px bottom border and 1 px less padding below.
    page.SetFocusedElement(page.document->GetElementById("field"));
    page.Update();
    EXPECT_EQ(borderBox("field").x, 3) << "the page's own focus rule shows the field is focused";
    EXPECT_EQ(sides("field").first.bottom, 2) << "focused";
    EXPECT_EQ(sides("field").second.bottom, 1) << "focused";
    EXPECT_NEAR(borderBox("field").height, 16 + 6, 0.01f) << "focused";
}

// Each look's focus rings, now that its :focus-visible outlines are auto: a ring round the focused
// control where the look always drew one (its focus colour, beside the border box), none where the
// look marks the focus itself (Underline's fields are underlined in the accent; Bevel's fields and
// selects show their caret or selection, its buttons a dotted line inside). A focused text field or
// text area's outline is auto in every look.
TEST(StandardThemeTest, FocusRingsOfEachLookAreTheOnesItDrew)
{
    const ThemeStyle looks[] = {ThemeStyle::Plain, ThemeStyle::Underline, ThemeStyle::Soft, ThemeStyle::Bevel};
    const struct
    {
        const char* id;
        bool ring[4]; // by look, in the order above
    } controls[] = {
        {"field", {true, false, true, false}},  {"area", {true, false, true, false}},
        {"button", {true, true, true, false}},  {"select", {true, true, true, false}},
        {"check", {true, true, true, true}},
    };
    for (uint32_t look = 0; look < 4; ++look)
    {
        StandardTheme theme(ThemeOptions(looks[look]));
        browser::Page page;
        page.SetControlTheme(&theme);
        page.SetViewportSize(400, 300);
        page.LoadHTML("<!DOCTYPE html><body style='margin: 0; background: white'>"
                      "<div style='margin: 20px'><input id=field></div><div style='margin: 20px'><textarea id=area></textarea></div>"
                      "<div style='margin: 20px'><button id=button>Button</button></div>"
                      "<div style='margin: 20px'><select id=select><option>One</select></div>"
                      "<div style='margin: 20px'><input id=check type=checkbox></div>");
        page.Update();
        const auto picture = [&page] {
            vyr::graphics::Image image(vyr::graphics::PixelFormat::R8G8B8A8, 400, 300);
            std::memset(image.Pixels(), 0xff, image.ByteCount());
            const browser::paint::DisplayList list = page.Paint();
            browser::graphics::ImagePainter painter(nullptr, nullptr);
            painter.Paint(list, image, 0, 0, nullptr);
            return image;
        };
        const vyr::graphics::Image unfocused = picture();
        for (const auto& control : controls)
        {
            browser::dom::Element* element = page.document->GetElementById(control.id);
            ASSERT_NE(element, nullptr);
            page.SetFocusedElement(element);
            page.Update();
            const vyr::graphics::Image focused = picture();
            const browser::layout::LayoutRect box = page.boxTree->FindBoxForNode(element)->BorderRect();
            // Pixels changed within 6 px outside the border box.
            bool changedOutside = false;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x)
                {
                    const bool inside = x >= std::floor(box.x) && x < std::ceil(box.x + box.width) &&
                                        y >= std::floor(box.y) && y < std::ceil(box.y + box.height);
                    const bool near = x >= box.x - 6 && x < box.x + box.width + 6 && y >= box.y - 6 &&
                                      y < box.y + box.height + 6;
                    const uint8_t* a = unfocused.Row(uint32_t(y)) + x * 4;
                    const uint8_t* b = focused.Row(uint32_t(y)) + x * 4;
                    if (!inside && near && std::memcmp(a, b, 4) != 0)
                        changedOutside = true;
                }
            EXPECT_EQ(changedOutside, control.ring[look]) << "look " << look << ", " << control.id;
            const browser::style::ComputedStyle* style = page.boxTree->FindBoxForNode(element)->style;
            ASSERT_NE(style, nullptr);
            const std::string id = control.id;
            if (id == "field" || id == "area")
            {
                EXPECT_EQ(style->outlineStyle, browser::style::kOutlineStyleAuto) << "look " << look << ", " << id;
            }
        }
        page.SetFocusedElement(nullptr);
    }
}

namespace
{
    // The five controls of the focus tests, each with the page's own rules for it in a style
    // element: a text field, a text area, a button, a select and a checkbox.
    struct FocusPicture
    {
        explicit FocusPicture(ThemeStyle look) : theme(ThemeOptions(look))
        {
            page.SetControlTheme(&theme);
            page.SetViewportSize(400, 300);
        }

        // The picture with the control focused, under the page's rule for its focus (none when
        // empty); "#it" in the rule names the control.
        std::vector<uint8_t> Focused(const char* id, const std::string& rule)
        {
            std::string css;
            for (std::size_t at = 0; at <= rule.size();)
            {
                const std::size_t found = rule.find("#it", at);
                css += rule.substr(at, found == std::string::npos ? std::string::npos : found - at);
                if (found == std::string::npos)
                    break;
                css += std::string("#") + id;
                at = found + 3;
            }
            page.LoadHTML(("<!DOCTYPE html><style>" + css + "</style><body style='margin: 0; background: white'>"
                           "<div style='margin: 20px'><input id=field></div>"
                           "<div style='margin: 20px'><textarea id=area></textarea></div>"
                           "<div style='margin: 20px'><button id=button>Button</button></div>"
                           "<div style='margin: 20px'><select id=select><option>One</select></div>"
                           "<div style='margin: 20px'><input id=check type=checkbox></div>")
                              .c_str());
            page.SetFocusedElement(page.document->GetElementById(id));
            page.Update();
            vyr::graphics::Image image(vyr::graphics::PixelFormat::R8G8B8A8, 400, 300);
            std::memset(image.Pixels(), 0xff, image.ByteCount());
            const browser::paint::DisplayList list = page.Paint();
            browser::graphics::ImagePainter painter(nullptr, nullptr);
            painter.Paint(list, image, 0, 0, nullptr);
            const uint8_t* pixels = image.Row(0);
            return std::vector<uint8_t>(pixels, pixels + image.ByteCount());
        }

        StandardTheme theme;
        browser::Page page;
    };

    uint64_t CountColour(const std::vector<uint8_t>& pixels, uint8_t r, uint8_t g, uint8_t b)
    {
        uint64_t count = 0;
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            count += pixels[i] == r && pixels[i + 1] == g && pixels[i + 2] == b ? 1 : 0;
        return count;
    }
}

// A page's own auto outline on a focused control is drawn in every look, as the solid ring of the
// same width, colour and offset is, pixel for pixel: round the fields and selects whose theme marks
// their focus by its own look too (before, no ring was drawn round those). The theme's own look
// stands where the page sets no outline-style: with no rule, with only the outline's colour and
// width, with outline-style reverted to the theme's, and with declarations that are ignored.
TEST(StandardThemeTest, APagesAutoOutlineIsDrawnRoundEveryFocusedControl)
{
    const ThemeStyle looks[] = {ThemeStyle::Plain, ThemeStyle::Underline, ThemeStyle::Soft, ThemeStyle::Bevel};
    const char* const controls[] = {"field", "area", "button", "select", "check"};
    const struct
    {
        const char* automatic;
        const char* solid;
    } outlines[] = {
        {"#it:focus { outline: auto #0a0 }", "#it:focus { outline: solid #0a0 }"},
        {"#it:focus { outline: auto }", "#it:focus { outline: solid }"},
        {"#it:focus { outline-style: auto }", "#it:focus { outline-style: solid }"},
        {"#it { outline: 4px auto rgb(0, 170, 0); outline-offset: 2px }",
         "#it { outline: 4px solid rgb(0, 170, 0); outline-offset: 2px }"},
    };
    const char* const themesOwn[] = {
        "#it:focus { outline-color: #0a0; outline-width: 5px }",
        "#it:focus { outline: 5px solid #0a0 } #it:focus { outline-style: revert }",
        "#it:focus { outline: auto 3px no-such-colour; outline-style: no-such-style }",
    };
    for (uint32_t look = 0; look < 4; ++look)
    {
        FocusPicture pictures(looks[look]);
        for (const char* id : controls)
        {
            SCOPED_TRACE(std::string("look ") + std::to_string(look) + ", " + id);
            for (const auto& outline : outlines)
            {
                const std::vector<uint8_t> automatic = pictures.Focused(id, outline.automatic);
                EXPECT_TRUE(automatic == pictures.Focused(id, outline.solid)) << outline.automatic;
            }
            EXPECT_GT(CountColour(pictures.Focused(id, outlines[0].automatic), 0, 170, 0), 0u);
            const std::vector<uint8_t> own = pictures.Focused(id, "");
            const bool ownLook = pictures.theme.ShowsOwnFocus(forms::GetControlKind(pictures.page.document->GetElementById(id)));
            if (!ownLook)
                continue;
            for (const char* rule : themesOwn)
            {
                EXPECT_TRUE(own == pictures.Focused(id, rule)) << rule;
            }
        }
    }
}
}
