// Control views: natural sizes, box descriptions, text layout with scrolling and wrapping, caret
// and hit testing, and the text measuring every control shares.

#include "ControlTestBoxes.h"

#include "browser/dom/Document.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/forms/TextControl.h"
#include "browser/forms/TextWrapping.h"

#include <gtest/gtest.h>

namespace control_view_tests
{
namespace forms = browser::forms;
using browser::layout::LayoutRect;
using browser::style::ComputedStyle;
using browser::style::Rgba;
using formtest::ControlBoxes;
using forms::ControlKind;
using forms::ThemeStyle;

namespace
{
    void Appearance(ComputedStyle& style, uint8_t value) { style.appearance = value; }

    std::vector<std::pair<uint64_t, uint64_t>> Pairs(const forms::TextLineRanges& lines)
    {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (const forms::TextLineRange& line : lines)
            out.emplace_back(line.start, line.end);
        return out;
    }
}

TEST(ControlViewTest, NaturalSizes)
{
    struct Case
    {
        const char* html;
        uint8_t appearance;
        ThemeStyle look;
        float width;
        float height;
    } cases[] = {
        // 20 zero-widths (5 px each) unless size is a positive integer; clamped to 100000.
        {"<input id=c>", 1, ThemeStyle::Plain, 100, 12},
        {"<input id=c size=0>", 1, ThemeStyle::Plain, 100, 12},
        {"<input id=c size=-5>", 1, ThemeStyle::Plain, 100, 12},
        {"<input id=c size=+7>", 1, ThemeStyle::Plain, 35, 12},
        {"<input id=c size=99999999>", 1, ThemeStyle::Plain, 500000, 12},
        {"<textarea id=c></textarea>", 1, ThemeStyle::Plain, 100, 24},
        {"<textarea id=c rows=3 cols=4></textarea>", 1, ThemeStyle::Plain, 20, 36},
        // Two label lines: as wide as the wider, two lines high; an empty label still one line.
        {"<input id=c type=button value='ab&#10;cdef'>", 1, ThemeStyle::Plain, 20, 24},
        {"<input id=c type=button value=''>", 1, ThemeStyle::Plain, 0, 12},
        {"<input id=c type=submit>", 1, ThemeStyle::Plain, 30, 12},
        // A drop-down adds its button part only with appearance; group labels do not count.
        {"<select id=c><optgroup label=wwwwwwwwww><option>abc<option>abcdef</optgroup></select>", 1,
         ThemeStyle::Plain, 50, 12},
        {"<select id=c><option>abc<option>abcdef</select>", 0, ThemeStyle::Plain, 30, 12},
        {"<select id=c><option>abcdef</select>", 1, ThemeStyle::Underline, 56, 12},
        // A list box row inside a group is indented by 1em; group labels are measured in bold; the
        // thumb's strip (10 px) is kept beside the widest row even when every row shows.
        {"<select id=c size=3><optgroup label=gg><option>abcdef</optgroup><option>x</select>", 1,
         ThemeStyle::Plain, 54, 36},
        {"<select id=c multiple><optgroup label=gggggg><option>a</optgroup></select>", 1, ThemeStyle::Plain, 74, 48},
        // Fixed-size controls: the theme's size with appearance, nothing without.
        {"<input id=c type=checkbox>", 0, ThemeStyle::Plain, 0, 0},
        {"<input id=c type=checkbox>", 1, ThemeStyle::Plain, 13, 13},
        {"<input id=c type=checkbox>", 1, ThemeStyle::Underline, 13, 13},
        {"<input id=c type=checkbox>", 1, ThemeStyle::Soft, 13, 13},
        {"<input id=c type=checkbox>", 1, ThemeStyle::Bevel, 13, 13},
        {"<input id=c type=range>", 1, ThemeStyle::Plain, 129, 16},
        {"<meter id=c></meter>", 1, ThemeStyle::Plain, 80, 16},
        // "Choose File" (55), twice the button padding, the gap and "No file chosen" (70).
        {"<input id=c type=file>", 0, ThemeStyle::Plain, 55 + 14 + 4 + 70, 16},
        {"<input id=c type=file multiple>", 0, ThemeStyle::Plain, 60 + 14 + 4 + 70, 16},
        {"<input id=c type=file>", 0, ThemeStyle::Bevel, 55 + 16 + 4 + 70, 18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.html);
        ControlBoxes controls(c.html, c.look);
        browser::style::StyledNode& node = controls.Node("c", [&](ComputedStyle& s) { Appearance(s, c.appearance); });
        browser::layout::ReplacedContent record;
        ASSERT_TRUE(controls.view.IntrinsicSize(node, record));
        EXPECT_EQ(record.hasIntrinsicSize, 1);
        EXPECT_EQ(record.isFormControl, 1);
        EXPECT_EQ(record.hasIntrinsicRatio, 0);
        EXPECT_FLOAT_EQ(record.intrinsicWidth, c.width);
        EXPECT_FLOAT_EQ(record.intrinsicHeight, c.height);
    }
}

// A select keeps its widest row between layouts; a new selection keeps it, and any change of a row's
// text, label, the rows themselves or the style measures again.
TEST(ControlViewTest, SelectNaturalWidthFollowsItsRowsNotItsSelection)
{
    ControlBoxes controls("<select id=c><option id=a>ab</option><option id=b>abcd</option></select>");
    browser::dom::Element* select = controls.page["c"];
    struct Step
    {
        const char* what;
        std::function<void()> change;
        float fontSize;
        float width;
    };
    const Step steps[] = {
        {"initial", [] {}, 10, 20},
        {"selection", [&] { forms::SetSelected(controls.page["a"], true, true); }, 10, 20},
        {"text", [&] { static_cast<browser::dom::Text*>(controls.page["b"]->FirstChild())->data = "abcdefgh"; }, 10, 40},
        {"label", [&] { controls.page["a"]->SetAttribute("label", "abcdefghij"); }, 10, 50},
        {"removed row", [&] { select->RemoveChild(controls.page["a"]); }, 10, 40},
        {"style", [] {}, 20, 80},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        browser::layout::ReplacedContent record;
        ASSERT_TRUE(controls.view.IntrinsicSize(controls.Node("c", [&](ComputedStyle& s) {
            Appearance(s, 0);
            s.fontSize = step.fontSize;
        }),
                                                record));
        EXPECT_FLOAT_EQ(record.intrinsicWidth, step.width);
    }
}

TEST(ControlViewTest, NaturalSizeBaselinesAndNonControls)
{
    ControlBoxes controls("<input id=t><input id=b type=submit value='a&#10;b&#10;c'><textarea id=a></textarea>"
                          "<div id=d></div>");
    browser::layout::ReplacedContent record;
    ASSERT_TRUE(controls.view.IntrinsicSize(controls.Node("t"), record));
    EXPECT_EQ(record.hasRowBaseline, 1);
    EXPECT_FLOAT_EQ(record.rowHeight, 12);
    EXPECT_FLOAT_EQ(record.rowBaseline, 9); // (12 - 10) / 2 + 8
    EXPECT_EQ(record.rows, 1u);

    browser::layout::ReplacedContent button;
    ASSERT_TRUE(controls.view.IntrinsicSize(controls.Node("b", [](ComputedStyle& s) { s.lineHeight = 20; }), button));
    EXPECT_EQ(button.rows, 3u);
    EXPECT_FLOAT_EQ(button.intrinsicHeight, 60);
    EXPECT_FLOAT_EQ(button.rowBaseline, 13); // (20 - 10) / 2 + 8

    browser::layout::ReplacedContent area;
    ASSERT_TRUE(controls.view.IntrinsicSize(controls.Node("a"), area));
    EXPECT_EQ(area.hasRowBaseline, 0);

    browser::layout::ReplacedContent untouched;
    untouched.intrinsicWidth = 7;
    EXPECT_FALSE(controls.view.IntrinsicSize(controls.Node("d"), untouched));
    EXPECT_FLOAT_EQ(untouched.intrinsicWidth, 7);

    // Without a theme or a font cache nothing is a control.
    controls.view.fontCache = nullptr;
    EXPECT_FALSE(controls.view.IntrinsicSize(controls.Node("t"), untouched));
    controls.view.fontCache = &controls.measurer;
    controls.view.theme = nullptr;
    EXPECT_FALSE(controls.view.IntrinsicSize(controls.Node("t"), untouched));
}

TEST(ControlViewTest, DescribesPartsAndBoxes)
{
    ControlBoxes controls("<input id=n type=number><input id=f type=file><select id=s><option>a</select>"
                          "<input id=t><div id=d></div>");
    const forms::ControlBox number = controls.view.DescribeBox(controls.Box("n", {10, 20, 100, 12}, 1, 2));
    EXPECT_EQ(number.kind, ControlKind::TextField);
    EXPECT_EQ(number.contentBox, (forms::ControlRect{10, 20, 100, 12}));
    EXPECT_EQ(number.paddingBox, (forms::ControlRect{9, 19, 102, 14}));
    EXPECT_EQ(number.borderBox, (forms::ControlRect{7, 17, 106, 18}));
    // Spin buttons: the theme's part width at the right end, as high as the padding box.
    EXPECT_EQ(number.partRect, (forms::ControlRect{95, 19, 15, 14}));
    const forms::ControlBox rtl =
        controls.view.DescribeBox(controls.Box("n", {10, 20, 100, 12}, 1, 0, [](ComputedStyle& s) { s.direction = 1; }));
    EXPECT_TRUE(rtl.rtl);
    EXPECT_EQ(rtl.partRect, (forms::ControlRect{10, 19, 15, 14}));
    const forms::ControlBox plainNumber =
        controls.view.DescribeBox(controls.Box("n", {10, 20, 100, 12}, 1, 0, [](ComputedStyle& s) { s.appearance = 0; }));
    EXPECT_EQ(plainNumber.partRect, (forms::ControlRect{}));
    EXPECT_EQ(controls.view.DescribeBox(controls.Box("t", {0, 0, 100, 12})).partRect, (forms::ControlRect{}));
    // A narrow drop-down's button takes at most its content width.
    EXPECT_EQ(controls.view.DescribeBox(controls.Box("s", {0, 0, 12, 12})).partRect, (forms::ControlRect{0, 0, 12, 12}));

    // The file button: its label and twice the padding, at the start edge.
    EXPECT_EQ(controls.view.DescribeBox(controls.Box("f", {0, 0, 143, 16})).partRect, (forms::ControlRect{0, 0, 69, 16}));
    EXPECT_EQ(controls.view.DescribeBox(controls.Box("f", {0, 0, 143, 16}, 0, 0, [](ComputedStyle& s) { s.direction = 1; }))
                  .partRect,
              (forms::ControlRect{74, 0, 69, 16}));

    // A box that was not laid out as a control, or a non-control element, describes as no control.
    browser::layout::LayoutBox& plain = controls.Box("t", {0, 0, 10, 10});
    plain.replaced.isFormControl = 0;
    EXPECT_EQ(controls.view.DescribeBox(plain).kind, ControlKind::None);
    EXPECT_EQ(controls.view.DescribeBox(controls.Box("d", {0, 0, 10, 10})).kind, ControlKind::None);
}

TEST(ControlViewTest, DescribesStates)
{
    ControlBoxes controls("<form><fieldset disabled><input id=off></fieldset>"
                          "<input id=ro readonly><input id=c type=checkbox checked>"
                          "<input id=r type=range min=0 max=200 value=50><progress id=p></progress>"
                          "<progress id=q value=3 max=4></progress><input id=k type=color value='#a0B1c2'>"
                          "<input id=k2 type=color value=nonsense></form>");
    const auto describe = [&](const char* id, const std::function<void(ComputedStyle&)>& setUp = {}) {
        return controls.view.DescribeBox(controls.Box(id, {0, 0, 20, 20}, 0, 0, setUp));
    };
    EXPECT_TRUE(describe("off").disabled);
    EXPECT_FALSE(describe("ro").disabled);
    EXPECT_TRUE(describe("ro").readOnly);

    controls.page["c"]->EnsureRareData().indeterminate = 1;
    const forms::ControlBox check = describe("c");
    EXPECT_TRUE(check.checked);
    EXPECT_TRUE(check.indeterminate);

    EXPECT_FLOAT_EQ(describe("r").fraction, 0.25f);
    const forms::ControlBox progress = describe("p");
    EXPECT_TRUE(progress.indeterminate);
    EXPECT_FLOAT_EQ(progress.fraction, 0);
    EXPECT_FLOAT_EQ(describe("q").fraction, 0.75f);

    EXPECT_EQ(describe("k").colourValue, (Rgba{0xa0, 0xb1, 0xc2, 255}));
    // A value that does not sanitise to a colour gives opaque black.
    EXPECT_EQ(describe("k2").colourValue, (Rgba{0, 0, 0, 255}));

    // Focus, hover, active and the open pop-up come from the document and the view.
    controls.page.document->SetFocusedElement(controls.page["ro"]);
    controls.view.hovered = controls.page["ro"];
    controls.view.active = controls.page["c"];
    EXPECT_TRUE(describe("ro").focused);
    EXPECT_TRUE(describe("ro").hovered);
    EXPECT_FALSE(describe("ro").active);
    EXPECT_TRUE(describe("c").active);
    EXPECT_FALSE(describe("c").focused);

    // Accent: the theme's for auto, the text colour for currentcolor, else the colour.
    EXPECT_EQ(describe("c").accent, controls.theme->Accent());
    EXPECT_EQ(describe("c", [](ComputedStyle& s) {
                  s.accentColorAuto = 0;
                  s.color = Rgba{1, 2, 3, 255};
              }).accent,
              (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(describe("c", [](ComputedStyle& s) {
                  s.accentColorAuto = 0;
                  s.accentColor = browser::style::ComputedColour::Of(Rgba{9, 8, 7, 255});
              }).accent,
              (Rgba{9, 8, 7, 255}));
}

TEST(ControlViewTest, MeterRegions)
{
    struct Case
    {
        const char* html;
        uint8_t region;
        float fraction;
    } cases[] = {
        // optimum above high: at or above high is best, then between low and high.
        {"<meter id=m min=0 max=10 low=2 high=8 optimum=9 value=5></meter>", 1, 0.5f},
        {"<meter id=m min=0 max=10 low=2 high=8 optimum=9 value=1></meter>", 2, 0.1f},
        {"<meter id=m min=0 max=10 low=2 high=8 optimum=9 value=9></meter>", 0, 0.9f},
        // optimum below low: the mirror image.
        {"<meter id=m min=0 max=10 low=2 high=8 optimum=1 value=1></meter>", 0, 0.1f},
        {"<meter id=m min=0 max=10 low=2 high=8 optimum=1 value=5></meter>", 1, 0.5f},
        {"<meter id=m min=0 max=10 low=2 high=8 optimum=1 value=9></meter>", 2, 0.9f},
        // optimum between: inside low..high is best, anything else next.
        {"<meter id=m min=0 max=10 low=2 high=8 optimum=5 value=9></meter>", 1, 0.9f},
        {"<meter id=m min=0 max=10 low=2 high=8 optimum=5 value=3></meter>", 0, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.html);
        ControlBoxes controls(c.html);
        const forms::ControlBox box = controls.view.DescribeBox(controls.Box("m", {0, 0, 80, 16}));
        EXPECT_EQ(box.meterRegion, c.region);
        EXPECT_NEAR(box.fraction, c.fraction, 1e-6);
    }
}

TEST(ControlViewTest, TextFieldLineScrollsOnlyWhenItOverflows)
{
    // 14 letters are 70 px in a 51 px text rectangle: the overflow is 70 + 1 - 51 = 20.
    ControlBoxes controls("<input id=t value=abcdefghijklmn><input id=s value=ab>");
    struct Case
    {
        float scroll;
        uint8_t direction;
        float x;
    } cases[] = {{30, 0, -20}, {10, 0, -10}, {-5, 0, 0}, {0, 0, 0}, {30, 1, 51 - 70 + 20}, {-5, 1, 51 - 70}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scroll << " " << int(c.direction));
        controls.page["t"]->EnsureRareData().textScrollX = c.scroll;
        const forms::ControlTextLayout layout = controls.view.LayOutText(
            controls.Box("t", {0, 10, 51, 20}, 0, 0, [&](ComputedStyle& s) { s.direction = c.direction; }));
        ASSERT_EQ(layout.lines.Count(), 1u);
        EXPECT_EQ(layout.lines[0], (forms::TextLineRange{0, 14}));
        EXPECT_FLOAT_EQ(layout.lineX[0], c.x);
        EXPECT_FLOAT_EQ(layout.widestLine, 70);
        EXPECT_FLOAT_EQ(layout.firstLineY, 14); // centred: 10 + (20 - 12) / 2
        EXPECT_FLOAT_EQ(layout.baseline, 9);
    }
    // Text that fits is aligned and never scrolled.
    controls.page["s"]->EnsureRareData().textScrollX = 30;
    const forms::ControlTextLayout centred =
        controls.view.LayOutText(controls.Box("s", {0, 0, 50, 12}, 0, 0, [](ComputedStyle& s) { s.textAlign = 3; }));
    EXPECT_FLOAT_EQ(centred.lineX[0], 20);
    // A number field's text leaves room for its spin buttons.
    ControlBoxes number("<input id=n type=number value=5>");
    const forms::ControlTextLayout shrunk = number.view.LayOutText(
        number.Box("n", {0, 0, 50, 12}, 0, 0, [](ComputedStyle& s) { s.direction = 1; }));
    EXPECT_EQ(shrunk.textRect, (forms::ControlRect{15, 0, 35, 12}));
    EXPECT_FLOAT_EQ(shrunk.lineX[0], 45);
}

// A text area keeps its wrapped lines between layouts and re-wraps only what an edit touched; every
// layout after an edit must equal the layout of the new value in a text area laid out afresh.
TEST(ControlViewTest, EditedTextAreaLaysOutAsTheNewValueFromScratch)
{
    // 30 px hold six letters.
    const std::string initial = "abc def ghi\nxyz\n\nlongwordthatbreaks here\nend";
    struct Edit
    {
        uint64_t from, to;
        const char* text; // empty: the range is deleted
    };
    const Edit edits[] = {
        {0, 0, "Q"},                          // insert at the start
        {5, 5, "Q"},                          // inside a word of a wrapped line
        {initial.size(), initial.size(), "Q"}, // at the end
        {11, 11, "  "},                       // trailing spaces at a paragraph's end
        {22, 22, " "},                        // splits the long word
        {9, 14, ""},                          // deletes across a line break
        {11, 12, ""},                         // joins two paragraphs
        {15, 16, ""},                         // removes the empty paragraph
        {4, 4, "one\r\ntwo three\nfour"},     // pastes lines in the middle
        {initial.size(), initial.size(), "\n"}, // ends in an empty paragraph
        {0, initial.size(), "x"},             // replaces everything
        {0, initial.size(), ""},              // empties the value
        {3, 30, "a\n\nb c"},                  // replaces several paragraphs
    };
    const auto expectSameLayout = [](ControlBoxes& controls, browser::layout::LayoutBox& edited,
                                     browser::layout::LayoutBox& fresh, uint64_t caret) {
        const forms::ControlTextLayout a = controls.view.LayOutText(edited);
        const forms::ControlTextLayout b = controls.view.LayOutText(fresh);
        EXPECT_EQ(formtest::Text(a.value), formtest::Text(b.value));
        EXPECT_EQ(Pairs(a.lines), Pairs(b.lines));
        ASSERT_EQ(a.lineX.Count(), b.lineX.Count());
        for (uint64_t i = 0; i < a.lineX.Count(); ++i)
            EXPECT_FLOAT_EQ(a.lineX[i], b.lineX[i]) << i;
        EXPECT_FLOAT_EQ(a.widestLine, b.widestLine);
        EXPECT_FLOAT_EQ(a.totalHeight, b.totalHeight);
        EXPECT_EQ(controls.view.CaretRect(a, caret), controls.view.CaretRect(b, caret));
    };
    const auto apply = [](browser::dom::Element* area, const Edit& edit) {
        const uint64_t length = forms::ControlValue(area).Length();
        forms::TextControl::SetSelection(area, std::min<uint64_t>(edit.from, length), std::min<uint64_t>(edit.to, length));
        if (*edit.text != 0)
            forms::TextControl::ReplaceSelection(area, edit.text);
        else
            forms::TextControl::DeleteRange(area, std::min<uint64_t>(edit.from, length), std::min<uint64_t>(edit.to, length));
    };
    for (const bool cumulative : {false, true})
    {
        ControlBoxes controls("<textarea id=a></textarea><textarea id=b></textarea>");
        browser::dom::Element* area = controls.page["a"];
        browser::dom::Element* fresh = controls.page["b"];
        browser::layout::LayoutBox& areaBox = controls.Box("a", {0, 0, 30, 24}, 2);
        forms::SetValue(area, core::test::View(initial));
        for (const Edit& edit : edits)
        {
            SCOPED_TRACE(testing::Message() << cumulative << " " << edit.from << "-" << edit.to << " " << edit.text);
            if (!cumulative)
                forms::SetValue(area, core::test::View(initial));
            controls.view.LayOutText(areaBox); // the lines before the edit are kept
            apply(area, edit);
            forms::SetValue(fresh, forms::ControlValue(area).View());
            // A new box and a new element's first layout wrap from scratch.
            browser::layout::LayoutBox& freshBox = controls.Box("b", {0, 0, 30, 24}, 2);
            expectSameLayout(controls, areaBox, freshBox, forms::TextControl::SelectionFocus(area));
            fresh->extension.Reset();
        }
    }
}

TEST(ControlViewTest, TextAreaWrapsScrollsAndHitTests)
{
    ControlBoxes controls("<textarea id=a>abc def ghi</textarea><textarea id=o wrap=OFF>abc def ghi</textarea>");
    // 30 px hold six letters: "abc " and "def " fill a line each.
    browser::layout::LayoutBox& box = controls.Box("a", {0, 0, 30, 24}, 2);
    forms::ControlTextLayout layout = controls.view.LayOutText(box);
    EXPECT_EQ(Pairs(layout.lines), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 4}, {4, 8}, {8, 11}}));
    EXPECT_EQ(layout.clipRect, (forms::ControlRect{-2, -2, 34, 28}));
    EXPECT_FLOAT_EQ(layout.totalHeight, 36);
    EXPECT_FLOAT_EQ(layout.widestLine, 20);

    // Right of the end of a soft-wrapped line: before its last character, not the next line's start.
    EXPECT_EQ(controls.view.OffsetAtPoint(layout, {100, 5}), 3u);
    EXPECT_EQ(controls.view.OffsetAtPoint(layout, {100, 17}), 7u);
    EXPECT_EQ(controls.view.OffsetAtPoint(layout, {100, 30}), 11u);
    EXPECT_EQ(controls.view.OffsetAtPoint(layout, {6, 500}), 9u);
    EXPECT_EQ(controls.view.OffsetAtPoint(layout, {6, -50}), 1u);

    // The caret at a line start sits on that line; its height is ascent plus descent.
    EXPECT_EQ(controls.view.CaretRect(layout, 4), (forms::ControlRect{0, 13, 1, 10}));
    EXPECT_EQ(controls.view.CaretRect(layout, 6), (forms::ControlRect{10, 13, 1, 10}));

    // Vertical scroll is clamped to the overflow (36 - 24).
    controls.page["a"]->EnsureRareData().textScrollY = 50;
    layout = controls.view.LayOutText(box);
    EXPECT_FLOAT_EQ(layout.firstLineY, -12);

    // wrap=off, in any case, keeps each paragraph on one line.
    const forms::ControlTextLayout unwrapped = controls.view.LayOutText(controls.Box("o", {0, 0, 30, 24}));
    EXPECT_EQ(Pairs(unwrapped.lines), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 11}}));
    // So does white-space: pre.
    const forms::ControlTextLayout pre =
        controls.view.LayOutText(controls.Box("a", {0, 0, 30, 24}, 0, 0, [](ComputedStyle& s) { s.whiteSpace = 2; }));
    EXPECT_EQ(pre.lines.Count(), 1u);
}

TEST(ControlViewTest, ListBoxRows)
{
    ControlBoxes controls("<select id=s size=2><option>a<option>b<option>c<option>d<option>e</select>"
                          "<input id=t>");
    browser::layout::LayoutBox& box = controls.Box("s", {10, 10, 50, 24}, 1);
    EXPECT_EQ(controls.view.ListBoxRowAt(box, {20, 11}), 0);
    EXPECT_EQ(controls.view.ListBoxRowAt(box, {20, 23}), 1);
    // The padding box's left and top edges are inside, its right and bottom edges outside.
    EXPECT_EQ(controls.view.ListBoxRowAt(box, {9, 22}), 1);
    EXPECT_EQ(controls.view.ListBoxRowAt(box, {61, 20}), -1);
    EXPECT_EQ(controls.view.ListBoxRowAt(box, {20, 35}), -1);
    // The scroll is clamped to 5 rows less the content height: 60 - 24.
    controls.page["s"]->EnsureRareData().textScrollY = 100;
    EXPECT_EQ(controls.view.ListBoxRowAt(box, {20, 11}), 3);
    EXPECT_EQ(controls.view.ListBoxRowAt(box, {20, 33}), 4);
    EXPECT_EQ(controls.view.ListBoxRowAt(controls.Box("t", {0, 0, 50, 24}), {5, 5}), -1);
}

TEST(ControlViewTest, TextWidthsAndDisplayedText)
{
    formtest::BoldWideMeasurer measurer;
    ComputedStyle style;
    style.fontSize = 10;
    EXPECT_FLOAT_EQ(forms::TextWidth(measurer, "", style), 0);
    style.letterSpacing = 1;
    style.wordSpacing = 2;
    EXPECT_FLOAT_EQ(forms::TextWidth(measurer, "a b", style), 15 + 3 + 2);
    // A two-byte letter is one code point.
    EXPECT_FLOAT_EQ(forms::TextWidth(measurer, "a\xC3\xA9", style), 10 + 2);
    style.letterSpacing = style.wordSpacing = 0;

    // Password bullets: one per code point, so "ab" and "a" plus a two-byte letter measure alike.
    EXPECT_EQ(formtest::Text(forms::DisplayText("a\xC3\xA9", true, style).View()), "\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_FLOAT_EQ(forms::PrefixWidth(measurer, "ab", 2, true, style),
                    forms::PrefixWidth(measurer, "a\xC3\xA9", 3, true, style));
    style.textTransform = 2;
    EXPECT_EQ(formtest::Text(forms::DisplayText("abc", false, style).View()), "ABC");
    style.textTransform = 1;
    EXPECT_EQ(formtest::Text(forms::DisplayText("one two", false, style).View()), "One Two");
    style.textTransform = 0;

    EXPECT_FLOAT_EQ(forms::PrefixWidth(measurer, "abc", 0, false, style), 0);
    EXPECT_FLOAT_EQ(forms::PrefixWidth(measurer, "abc", 99, false, style), 15);

    struct Case
    {
        const char* text;
        float x;
        uint64_t offset;
    } offsets[] = {
        {"abcd", 0, 0},   {"abcd", -3, 0},  {"abcd", 2.5f, 0}, // the midpoint gives the earlier boundary
        {"abcd", 2.6f, 1}, {"abcd", 7.4f, 1}, {"abcd", 100, 4}, {"", 10, 0},
        {"a\xC3\xA9z", 7.6f, 3}, // after the two-byte letter, never inside it
    };
    for (const Case& c : offsets)
        EXPECT_EQ(forms::OffsetAtX(measurer, c.text, c.x, false, style), c.offset) << c.text << " " << c.x;
}

TEST(ControlViewTest, AlignsLines)
{
    const forms::ControlRect rect{10, 0, 100, 12};
    struct Case
    {
        uint8_t align;
        uint8_t direction;
        float x;
    } cases[] = {
        {0, 0, 10}, {0, 1, 70}, {1, 0, 70}, {1, 1, 10}, {2, 1, 10}, {3, 0, 40}, {4, 0, 70},
        {5, 0, 10}, {5, 1, 70}, {6, 1, 70}, {7, 1, 10}, {8, 0, 40}, {9, 0, 70},
    };
    for (const Case& c : cases)
    {
        ComputedStyle style;
        style.textAlign = c.align;
        style.direction = c.direction;
        EXPECT_FLOAT_EQ(forms::AlignLine(style, rect, 40), c.x) << int(c.align) << " " << int(c.direction);
    }
}

TEST(ControlViewTest, WrapsParagraphs)
{
    formtest::BoldWideMeasurer measurer;
    ComputedStyle style;
    style.fontSize = 10; // 5 px per code point
    using Lines = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case
    {
        const char* text;
        float width;
        Lines lines;
    } cases[] = {
        {"      ", 10, {{0, 6}}},                       // spaces alone never break
        {"aa bb cc", 30, {{0, 6}, {6, 8}}},             // the first line keeps the second word's space
        {"aa bb    cc", 30, {{0, 9}, {9, 11}}},         // trailing spaces stay even when they overflow
        {"abcdefghij", 22, {{0, 4}, {4, 8}, {8, 10}}},  // a long word breaks where it stops fitting
        {"ab", 3, {{0, 1}, {1, 2}}},                     // never less than one code point per line
        {"\xC3\xA9\xC3\xA9", 3, {{0, 2}, {2, 4}}},       // and never inside one
        {"a\n\nb", 30, {{0, 1}, {2, 2}, {3, 4}}},        // two LF make an empty line between
        {"a\n", 30, {{0, 1}, {2, 2}}},
        {"", 30, {{0, 0}}},
        {"aa bb cc\ndd ee", 1000000000, {{0, 8}, {9, 14}}},
        {"x abcdefghij", 22, {{0, 2}, {2, 6}, {6, 10}, {10, 12}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Pairs(forms::WrapParagraphs(measurer, c.text, c.width, false, style)), c.lines);
    }
    EXPECT_EQ(forms::BreakWordToFit(measurer, "abcdef", 1, 6, 12, false, style), 3u);
    EXPECT_EQ(forms::BreakWordToFit(measurer, "abcdef", 6, 6, 12, false, style), 6u);
}

TEST(ControlViewTest, IntegerAttributes)
{
    struct Case
    {
        const char* html;
        uint32_t value;
    } cases[] = {
        {"<canvas id=e></canvas>", 77},          {"<canvas id=e width=0></canvas>", 0},
        {"<canvas id=e width=' \t+12px'></canvas>", 12}, {"<canvas id=e width=-3></canvas>", 77},
        {"<canvas id=e width=x></canvas>", 77},   {"<canvas id=e width=999999999999></canvas>", 100000000},
        {"<canvas id=e width=''></canvas>", 77},
    };
    for (const Case& c : cases)
    {
        formtest::Page page(c.html);
        EXPECT_EQ(page["e"]->IntegerAttribute("width", 77), c.value) << c.html;
    }
}

TEST(ControlViewTest, BreakingAHugeWordMeasuresOnlyWhatFits)
{
    // Counts the bytes measured: breaking a 20000-letter word into 10-letter lines must not
    // measure the rest of the word again for each of its 2000 lines.
    class CountingMeasurer final : public browser::layout::TextMeasurer
    {
    public:
        uint64_t measured = 0;
        core::Ptr<TextMeasurer> FontHandle(const core::Array<browser::fonts::MeasurerFace>&) override { return nullptr; }
        void ReleaseFont(TextMeasurer*) override {}
        float TextWidth(core::StringView text, const ComputedStyle& style) override
        {
            measured += text.Length();
            return fixed.TextWidth(text, style);
        }
        browser::layout::FontMetrics FontMetrics(const ComputedStyle& style) override { return fixed.FontMetrics(style); }
        float IdeographAdvance(const ComputedStyle& style) override { return fixed.IdeographAdvance(style); }
        bool RasteriseText(core::StringView, const ComputedStyle&, float, browser::layout::TextMask&) override
        {
            return false;
        }
        browser::layout::FixedTextMeasurer fixed;
    } measurer;
    ComputedStyle style;
    style.fontSize = 10;
    const std::string word(20000, 'a');
    const forms::TextLineRanges lines = forms::WrapParagraphs(measurer, core::test::View(word), 50, false, style);
    ASSERT_EQ(lines.Count(), 2000u);
    EXPECT_EQ(lines[1999], (forms::TextLineRange{19990, 20000}));
    EXPECT_LT(measurer.measured, 20u * word.size());
}
}
