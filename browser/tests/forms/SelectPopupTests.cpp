// The select pop-up list and the validation message bubble, on the select or control alone: the
// highlight and its keys, choosing, geometry, hit testing and painting.

#include "ControlTestBoxes.h"

#include "browser/dom/PatternMatcher.h"
#include "browser/forms/FormState.h"
#include "browser/forms/SelectPopup.h"
#include "browser/forms/ValidationBubble.h"

#include <gtest/gtest.h>

#include <string>

namespace select_popup_tests
{
namespace forms = browser::forms;
using browser::paint::DisplayList;
using browser::paint::ItemKind;
using browser::paint::PaintItem;
using browser::paint::PaintRect;
using browser::style::ComputedStyle;
using browser::style::Rgba;
using formtest::ControlBoxes;

namespace
{
    std::string Options(int count, const char* extra = "")
    {
        std::string html = "<select id=s>";
        for (int i = 0; i < count; ++i)
            html += "<option>o" + std::to_string(i);
        return html + extra + "</select>";
    }

    ComputedStyle PopupStyle()
    {
        ComputedStyle style;
        style.fontSize = 10; // 5 px per code point, line height 12, ascent 8, descent 2
        return style;
    }

    class LiteralPatternMatcher : public browser::dom::PatternMatcher
    {
    public:
        bool Matches(core::StringView pattern, core::StringView value) override { return pattern.Equals(value); }
    };
}

TEST(SelectPopupTest, OpeningHighlightAndVisibleRows)
{
    formtest::Page page(Options(30));
    const core::Array<forms::SelectItem> rows = forms::SelectItems(page["s"]);
    const int32_t opening = forms::OpeningPopupHighlight(rows, -1);
    EXPECT_EQ(opening, 0);
    EXPECT_EQ(forms::FollowPopupHighlight(0, opening), 0u);
    // Row 25 pulls the first visible row to 6; going back above it pulls it up again.
    EXPECT_EQ(forms::FollowPopupHighlight(0, 25), 6u);
    EXPECT_EQ(forms::FollowPopupHighlight(6, 25), 6u);
    EXPECT_EQ(forms::FollowPopupHighlight(6, 3), 3u);

    formtest::BoldWideMeasurer measurer;
    const ComputedStyle style = PopupStyle();
    browser::SelectPopupLayout layout;
    forms::LayOutSelectPopup(page["s"], style, {10, 20, 50, 14}, 6, measurer, layout);
    EXPECT_EQ(layout.visibleRowCount, 20u);
    EXPECT_EQ(layout.firstVisibleRow, 6u);
    EXPECT_FLOAT_EQ(layout.rowHeight, 16);
    EXPECT_FLOAT_EQ(layout.baselineOffset, 11); // (12 - 10) / 2 + 2 + 8
    EXPECT_FLOAT_EQ(layout.x, 10);
    EXPECT_FLOAT_EQ(layout.y, 34); // below the select
    EXPECT_FLOAT_EQ(layout.height, 20 * 16 + 2);
    EXPECT_FLOAT_EQ(layout.width, 50);
    // A first row past the end is pulled back so that 20 rows still show.
    forms::LayOutSelectPopup(page["s"], style, {10, 20, 50, 14}, 29, measurer, layout);
    EXPECT_EQ(layout.firstVisibleRow, 10u);
}

TEST(SelectPopupTest, HighlightKeys)
{
    // Rows: 0 a, 1 b (disabled), 2 group label, 3 c, 4 d (disabled, selected), 5 e.
    formtest::Page page("<select id=s><option>a<option disabled>b<optgroup label=g><option>c"
                        "<option disabled selected>d</optgroup><option>e</select>");
    const core::Array<forms::SelectItem> rows = forms::SelectItems(page["s"]);
    ASSERT_EQ(rows.Count(), 6u);
    // Opening on a disabled selected option highlights it; ArrowDown then skips disabled rows.
    EXPECT_EQ(forms::OpeningPopupHighlight(rows, -1), 4);
    struct Case
    {
        int32_t from;
        const char* key;
        int32_t to;
    } cases[] = {
        {4, "ArrowDown", 5}, {0, "ArrowDown", 3}, {5, "ArrowDown", -1}, {-1, "ArrowDown", 0},
        {3, "ArrowUp", 0},   {0, "ArrowUp", -1},  {-1, "ArrowUp", -1},
        {3, "Home", 0},      {0, "End", 5},
        {5, "PageUp", 0},    {0, "PageDown", 5},  {-1, "PageDown", 5},
        {3, "x", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forms::MovePopupHighlight(rows, c.from, c.key), c.to) << c.from << " " << c.key;

    formtest::Page nothing("<select id=s multiple><option disabled>a<option disabled>b</select>");
    const core::Array<forms::SelectItem> disabledRows = forms::SelectItems(nothing["s"]);
    EXPECT_EQ(forms::OpeningPopupHighlight(disabledRows, 7), 7);
    EXPECT_EQ(forms::MovePopupHighlight(disabledRows, 0, "End"), -1);

    // PageDown goes at most 19 rows on.
    formtest::Page many(Options(50));
    EXPECT_EQ(forms::MovePopupHighlight(forms::SelectItems(many["s"]), 3, "PageDown"), 22);
    EXPECT_EQ(forms::MovePopupHighlight(forms::SelectItems(many["s"]), 22, "PageUp"), 3);

    EXPECT_EQ(forms::ClassifyPopupKey("Enter"), forms::PopupKey::Choose);
    EXPECT_EQ(forms::ClassifyPopupKey(" "), forms::PopupKey::Choose);
    EXPECT_EQ(forms::ClassifyPopupKey("Escape"), forms::PopupKey::Dismiss);
    EXPECT_EQ(forms::ClassifyPopupKey("Tab"), forms::PopupKey::ChooseAndPass);
    EXPECT_EQ(forms::ClassifyPopupKey("PageUp"), forms::PopupKey::Move);
    EXPECT_EQ(forms::ClassifyPopupKey("a"), forms::PopupKey::Other);
}

TEST(SelectPopupTest, ChoosingARow)
{
    formtest::Page page("<select id=s><option id=a>a<option id=b selected>b<option id=c disabled>c</select>");
    // The option already selected changes nothing (so no input or change follows).
    EXPECT_FALSE(forms::ChoosePopupRow(page["s"], 1));
    EXPECT_FALSE(forms::ChoosePopupRow(page["s"], 2));
    EXPECT_FALSE(forms::ChoosePopupRow(page["s"], 9));
    EXPECT_FALSE(forms::ChoosePopupRow(page["s"], -1));
    EXPECT_TRUE(forms::ChoosePopupRow(page["s"], 0));
    EXPECT_TRUE(forms::IsSelected(page["a"]));
    EXPECT_FALSE(forms::IsSelected(page["b"]));
    EXPECT_EQ(forms::SelectedIndex(page["s"]), 0);
}

TEST(SelectPopupTest, WidthFollowsTheWidestLabel)
{
    // Widest: "abcdef" in a group, 30 + a 10 px indent; the list is 16 px wider than that.
    formtest::Page page("<select id=s><option>ab<optgroup label=g><option>abcdef</optgroup></select>");
    formtest::BoldWideMeasurer measurer;
    const ComputedStyle style = PopupStyle();
    browser::SelectPopupLayout layout;
    forms::LayOutSelectPopup(page["s"], style, {0, 0, 20, 14}, 0, measurer, layout);
    EXPECT_FLOAT_EQ(layout.width, 56);
    EXPECT_EQ(layout.visibleRowCount, 3u);
}

TEST(SelectPopupTest, HitTesting)
{
    formtest::Page page(Options(30, "<option disabled>off"));
    formtest::BoldWideMeasurer measurer;
    const ComputedStyle style = PopupStyle();
    browser::SelectPopupLayout layout;
    forms::LayOutSelectPopup(page["s"], style, {0, 0, 50, 14}, 0, measurer, layout);
    struct Case
    {
        float x;
        float y;
        bool inside;
        int64_t row;
    } cases[] = {
        {5, 15, true, 0},   // 1 px inside the top edge: the first visible row
        {5, 14, true, -1},  // the top edge itself is no row
        {5, 30, true, 0},   {5, 31, true, 1},
        {5, 14 + 322 - 1, true, -1}, // the bottom border below the last visible row
        {-1, 20, false, -1}, {50, 20, false, -1}, {5, 14 + 322, false, -1},
    };
    for (const Case& c : cases)
    {
        bool inside = !c.inside;
        EXPECT_EQ(forms::HitTestSelectPopup(layout, {c.x, c.y}, inside), c.row) << c.x << " " << c.y;
        EXPECT_EQ(inside, c.inside) << c.x << " " << c.y;
    }
    // Scrolled down: the top edge never picks the row scrolled out above the first visible one.
    forms::LayOutSelectPopup(page["s"], style, {0, 0, 50, 14}, 11, measurer, layout);
    bool inside = false;
    EXPECT_EQ(forms::HitTestSelectPopup(layout, {5, 14}, inside), -1);
    EXPECT_EQ(forms::HitTestSelectPopup(layout, {5, 15}, inside), 11);
    // The disabled last row is not picked.
    EXPECT_EQ(forms::HitTestSelectPopup(layout, {5, 14 + 1 + 19 * 16 + 3}, inside), -1);
}

TEST(SelectPopupTest, Painting)
{
    ControlBoxes controls("<select id=s><option>a<option disabled>b<optgroup label=g><option>c</optgroup></select>",
                          forms::ThemeStyle::Underline);
    const ComputedStyle style = PopupStyle();
    browser::SelectPopupLayout layout;
    forms::LayOutSelectPopup(controls.page["s"], style, {0, 0, 50, 14}, 0, controls.measurer, layout);
    DisplayList list;
    forms::PaintSelectPopup(layout, 0, *controls.theme, controls.Target(list));
    const forms::SelectionColours colours = controls.theme->SelectionColours();
    // Frame: shadow, fill, border; then the clip, the highlight, four labels, the pop.
    const core::Array<PaintItem>& items = list.Items();
    ASSERT_EQ(items.Count(), 3u + 1 + 1 + 4 + 1);
    EXPECT_EQ(items[0].kind, ItemKind::BoxShadow);
    EXPECT_EQ(items[3].kind, ItemKind::PushClip);
    EXPECT_EQ(items[3].rect, (PaintRect{1, 15, 48, 64}));
    EXPECT_EQ(items[4].kind, ItemKind::FillRect);
    EXPECT_EQ(items[4].rect, (PaintRect{1, 15, 48, 16}));
    EXPECT_EQ(items[4].colour, colours.selectedOptionBackground.Packed());
    EXPECT_EQ(items[5].colour, colours.selectedOptionText.Packed());
    EXPECT_FLOAT_EQ(items[5].textOriginX, 9);
    EXPECT_FLOAT_EQ(items[5].textOriginY, 15 + 11);
    EXPECT_EQ(Rgba::FromPacked(items[6].colour).a, 127); // disabled: alpha halved
    EXPECT_EQ(items[7].fontWeight, 700);                 // group label
    EXPECT_FLOAT_EQ(items[8].textOriginX, 19);           // indented option
    EXPECT_EQ(items[9].kind, ItemKind::PopClip);
}

TEST(ValidationBubbleTest, TextGeometryAndPainting)
{
    formtest::Page page("<form><input id=r required title=hint><input id=p pattern=abc value=x title=hint>"
                        "<input id=q pattern=abc value=x></form>");
    LiteralPatternMatcher matcher;
    EXPECT_EQ(formtest::Text(forms::ValidationBubbleText(page["r"], &matcher).View()), "Please fill out this field.");
    EXPECT_EQ(formtest::Text(forms::ValidationBubbleText(page["p"], &matcher).View()),
              "Please match the requested format.\nhint");
    EXPECT_EQ(formtest::Text(forms::ValidationBubbleText(page["q"], &matcher).View()),
              "Please match the requested format.");

    formtest::BoldWideMeasurer measurer;
    ComputedStyle style = PopupStyle();
    style.color = Rgba{5, 6, 7, 255};
    browser::ValidationBubbleLayout layout;
    forms::LayOutValidationBubble("first line\nsecond", style, {10, 20, 100, 18}, measurer, layout);
    EXPECT_FLOAT_EQ(layout.x, 10);
    EXPECT_FLOAT_EQ(layout.y, 42); // 4 px below the border box
    EXPECT_FLOAT_EQ(layout.width, 50 + 12);
    EXPECT_FLOAT_EQ(layout.height, 2 * 12 + 12);

    const forms::StandardTheme& theme = forms::DefaultControlTheme();
    DisplayList list;
    forms::PaintValidationBubble(layout, theme, forms::ControlPaintTarget{list, measurer});
    std::vector<const PaintItem*> runs;
    for (const PaintItem& item : list.Items())
        if (item.kind == ItemKind::TextRun)
            runs.push_back(&item);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FLOAT_EQ(runs[0]->textOriginX, 16);
    EXPECT_FLOAT_EQ(runs[0]->textOriginY, 42 + 6 + 9);
    EXPECT_FLOAT_EQ(runs[1]->textOriginY, 42 + 6 + 12 + 9);
    EXPECT_EQ(Rgba::FromPacked(runs[1]->colour), (Rgba{5, 6, 7, 255}));
    EXPECT_EQ(list.Items()[0].kind, ItemKind::BoxShadow); // the theme's frame comes first
}
}
