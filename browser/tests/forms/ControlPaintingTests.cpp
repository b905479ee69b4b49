// Painting the content of form controls: placeholders, values, selections and carets, labels,
// list box rows and file inputs; and a whole page styled with the theme, laid out with the view
// and painted through it.

#include "ControlTestBoxes.h"

#include "browser/dom/Document.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/paint/PaintPhase.h"
#include "browser/style/StyleResolver.h"

#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace control_painting_tests
{
namespace forms = browser::forms;
using browser::paint::DisplayList;
using browser::paint::ItemKind;
using browser::paint::PaintItem;
using browser::paint::PaintRect;
using browser::style::ComputedStyle;
using browser::style::Rgba;
using formtest::ControlBoxes;
using forms::ThemeColour;
using forms::ThemeStyle;

namespace
{
    std::vector<const PaintItem*> ItemsOf(const DisplayList& list, ItemKind kind)
    {
        std::vector<const PaintItem*> found;
        for (const PaintItem& item : list.Items())
            if (item.kind == kind)
                found.push_back(&item);
        return found;
    }

    std::string TextOf(const PaintItem& item) { return core::test::Std(item.text.View()); }

    Rgba ColourOf(const PaintItem& item) { return Rgba::FromPacked(item.colour); }

    // Gives the control's styled node a ::placeholder style of the colour.
    void AddPlaceholderStyle(ControlBoxes& controls, Rgba colour)
    {
        browser::style::StyledNode& node = *controls.nodes.back();
        node.MutableRare().placeholder = browser::style::StyledNode::Create(nullptr);
        node.rare->placeholder->kind = 1;
        node.rare->placeholder->style = node.style;
        node.rare->placeholder->style.Mutable().color = colour;
    }
}

TEST(ControlPaintingTest, PlaceholderAndCaretOfAnEmptyField)
{
    struct Case
    {
        uint8_t align;
        float textX;
        float caretX;
    } cases[] = {{0, 0, 0}, {4, 80, 99}};
    for (const Case& c : cases)
    {
        ControlBoxes controls("<input id=t placeholder=hint>");
        browser::layout::LayoutBox& box =
            controls.Box("t", {0, 0, 100, 12}, 1, 0, [&](ComputedStyle& s) { s.textAlign = c.align; });
        AddPlaceholderStyle(controls, Rgba{1, 2, 3, 255});
        controls.page.document->SetFocusedElement(controls.page["t"]);
        DisplayList list;
        controls.view.PaintControl(box, list);
        const auto runs = ItemsOf(list, ItemKind::TextRun);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(TextOf(*runs[0]), "hint");
        EXPECT_EQ(ColourOf(*runs[0]), (Rgba{1, 2, 3, 255}));
        EXPECT_FLOAT_EQ(runs[0]->textOriginX, c.textX);
        EXPECT_FLOAT_EQ(runs[0]->textOriginY, 9);
        const auto fills = ItemsOf(list, ItemKind::FillRect);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0]->rect, (PaintRect{c.caretX, 1, 1, 10}));
        EXPECT_EQ(list.Items()[0].kind, ItemKind::PushClip);
        EXPECT_EQ(list.Items()[list.Items().Count() - 1].kind, ItemKind::PopClip);
    }
}

TEST(ControlPaintingTest, NoCaretWhenReadOnlyDisabledHiddenOrUnfocused)
{
    struct Case
    {
        const char* html;
        bool focus;
        bool blinkOn;
        uint64_t carets;
    } cases[] = {
        {"<input id=t value=ab>", true, true, 1},
        {"<input id=t value=ab readonly>", true, true, 0},
        {"<input id=t value=ab disabled>", true, true, 0},
        {"<input id=t value=ab>", true, false, 0},
        {"<input id=t value=ab>", false, true, 0},
        {"<textarea id=t readonly>ab</textarea>", true, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.html);
        ControlBoxes controls(c.html);
        browser::layout::LayoutBox& box = controls.Box("t", {0, 0, 100, 24});
        if (c.focus)
            controls.page.document->SetFocusedElement(controls.page["t"]);
        controls.view.caretVisible = c.blinkOn;
        DisplayList list;
        controls.view.PaintControl(box, list);
        EXPECT_EQ(ItemsOf(list, ItemKind::FillRect).size(), c.carets);
        EXPECT_EQ(ItemsOf(list, ItemKind::TextRun).size(), 1u);
    }
}

TEST(ControlPaintingTest, CaretStaysInsideTheClip)
{
    // The caret after 14 letters (70 px) of an unscrolled 51 px field is drawn at the clip's last column.
    ControlBoxes controls("<input id=t value=abcdefghijklmn>");
    browser::layout::LayoutBox& box = controls.Box("t", {0.5f, 0, 51, 12});
    controls.page["t"]->EnsureRareData().selectionStart = 14;
    controls.page["t"]->EnsureRareData().selectionEnd = 14;
    controls.page.document->SetFocusedElement(controls.page["t"]);
    DisplayList list;
    controls.view.PaintControl(box, list);
    const auto fills = ItemsOf(list, ItemKind::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0]->rect.x, 50);
}

TEST(ControlPaintingTest, SelectionsAcrossSoftLineBreaks)
{
    struct Case
    {
        ThemeStyle look;
        bool focused;
        uint64_t highlights;
        uint64_t runs;
    } cases[] = {
        // Plain: the selection text colour has alpha 0, so each line stays one run in its colour.
        {ThemeStyle::Plain, true, 2, 3},
        // Underline: selected text turns white, so selected lines split into runs (empty ones skipped).
        {ThemeStyle::Underline, true, 2, 5},
        // An unfocused control draws no selection.
        {ThemeStyle::Underline, false, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.look));
        ControlBoxes controls("<textarea id=a>abc def ghi</textarea>", c.look);
        browser::layout::LayoutBox& box = controls.Box("a", {0, 0, 30, 36});
        controls.page["a"]->EnsureRareData().selectionStart = 6;
        controls.page["a"]->EnsureRareData().selectionEnd = 2; // the selection runs backwards
        if (c.focused)
            controls.page.document->SetFocusedElement(controls.page["a"]);
        DisplayList list;
        controls.view.PaintControl(box, list);
        const auto fills = ItemsOf(list, ItemKind::FillRect);
        ASSERT_EQ(fills.size(), c.highlights);
        if (c.highlights == 2)
        {
            // The end of the first line ("c ") and the start of the next ("de").
            EXPECT_EQ(fills[0]->rect, (PaintRect{10, 0, 10, 12}));
            EXPECT_EQ(fills[1]->rect, (PaintRect{0, 12, 10, 12}));
            EXPECT_EQ(ColourOf(*fills[0]), controls.theme->Palette()[ThemeColour::selection_background]);
        }
        const auto runs = ItemsOf(list, ItemKind::TextRun);
        ASSERT_EQ(runs.size(), c.runs);
        if (c.look == ThemeStyle::Underline && c.focused)
        {
            EXPECT_EQ(TextOf(*runs[1]), "c ");
            EXPECT_EQ(ColourOf(*runs[1]), (Rgba{255, 255, 255, 255}));
            EXPECT_FLOAT_EQ(runs[1]->textOriginX, 10);
            EXPECT_EQ(TextOf(*runs[2]), "de");
            EXPECT_EQ(TextOf(*runs[3]), "f ");
            EXPECT_FLOAT_EQ(runs[3]->textOriginX, 10);
        }
    }
}

TEST(ControlPaintingTest, ButtonLabels)
{
    struct Case
    {
        uint8_t overflow; // 0 clip, 1 ellipsis
        uint8_t direction;
        const char* text;
        float x;
    } cases[] = {
        {1, 0, "abcde\xE2\x80\xA6", 0},
        {1, 1, "abcde\xE2\x80\xA6", 2},
        {0, 0, "abcdefghij", 0},
        {0, 1, "abcdefghij", -18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ControlBoxes controls("<input id=b type=button value=abcdefghij>");
        browser::layout::LayoutBox& box = controls.Box("b", {0, 0, 32, 12}, 2, 0, [&](ComputedStyle& s) {
            s.textOverflowStart.kind = c.overflow;
            s.direction = c.direction;
        });
        DisplayList list;
        controls.view.PaintControl(box, list);
        ASSERT_EQ(list.Items().Count(), 3u);
        EXPECT_EQ(list.Items()[0].rect, (PaintRect{-2, -2, 36, 16})); // clipped by the padding box
        EXPECT_EQ(TextOf(list.Items()[1]), c.text);
        EXPECT_FLOAT_EQ(list.Items()[1].textOriginX, c.x);
    }

    // Two lines are centred as a block.
    ControlBoxes controls("<input id=b type=button value='ab&#10;cd'>");
    DisplayList list;
    controls.view.PaintControl(controls.Box("b", {0, 0, 40, 40}), list);
    const auto runs = ItemsOf(list, ItemKind::TextRun);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FLOAT_EQ(runs[0]->textOriginY, 17); // (40 - 24) / 2 + 1 + 8
    EXPECT_FLOAT_EQ(runs[1]->textOriginY, 29);
}

TEST(ControlPaintingTest, DropDownLabelLeavesRoomForItsButton)
{
    ControlBoxes controls("<select id=s><option>one<option selected>two</select>");
    DisplayList list;
    controls.view.PaintControl(controls.Box("s", {0, 0, 60, 12}, 1, 0, [](ComputedStyle& s) { s.direction = 1; }), list);
    const auto runs = ItemsOf(list, ItemKind::TextRun);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(TextOf(*runs[0]), "two");
    // rtl: the button takes the left 20 px; the label ends at the right content edge.
    EXPECT_FLOAT_EQ(runs[0]->textOriginX, 45);
    const auto clips = ItemsOf(list, ItemKind::PushClip);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]->rect, (PaintRect{20, -1, 40, 14}));
    EXPECT_EQ(ItemsOf(list, ItemKind::SVGPicture).size(), 1u); // the arrow
}

TEST(ControlPaintingTest, ListBoxRows)
{
    ControlBoxes controls("<select id=s multiple><option selected>a<option disabled>b"
                          "<optgroup label=g><option>c</optgroup></select>");
    browser::layout::LayoutBox& box = controls.Box("s", {0, 0, 50, 48}, 1);
    DisplayList list;
    controls.view.PaintControl(box, list);
    const forms::SelectionColours colours = controls.theme->SelectionColours();
    const auto fills = ItemsOf(list, ItemKind::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->rect, (PaintRect{-1, 0, 52, 12}));
    // Unfocused: the inactive pair.
    EXPECT_EQ(ColourOf(*fills[0]), colours.inactiveSelectedOptionBackground);
    const auto runs = ItemsOf(list, ItemKind::TextRun);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(ColourOf(*runs[0]), colours.inactiveSelectedOptionText);
    EXPECT_EQ(ColourOf(*runs[1]).a, 128); // a disabled option at half its alpha
    EXPECT_EQ(runs[2]->fontWeight, 700);  // the group label in bold
    EXPECT_FLOAT_EQ(runs[3]->textOriginX, 12); // indented by 1em
    EXPECT_FLOAT_EQ(runs[3]->textOriginY, 36 + 9);

    controls.page.document->SetFocusedElement(controls.page["s"]);
    DisplayList focused;
    controls.view.PaintControl(box, focused);
    EXPECT_EQ(ColourOf(*ItemsOf(focused, ItemKind::FillRect)[0]), colours.selectedOptionBackground);
}

// A list box whose rows overflow keeps their text and their selected fill clear of its overlay
// thumb, as rows stop at a scroll bar beside them: they are clipped at the thumb's strip (2 px
// either side of a 6 px thumb, or of a 4 px thin one), a right-to-left row ends before it. Rows
// that all show, and scrollbar-width none, keep the whole padding box. The box's own width
// makes room for the strip beside the widest row whether its rows overflow or not, as a
// reference browser keeps its scroll bar's width (a box made shorter than its rows, which
// its size alone does not tell, clipped the widest row at the thumb by 8 px).
TEST(ControlPaintingTest, ListBoxRowsKeepClearOfTheThumb)
{
    struct Case
    {
        const char* what;
        const char* options;
        uint8_t scrollbarWidth;
        uint8_t direction;
        // The content height it is painted at (four rows of 12 px, or fewer).
        float height;
        // The strip the painted rows keep clear of, and the one its width reserves.
        float strip, reserved;
    } cases[] = {
        {"overflowing", "<option selected>wide option<option>b<option>c<option>d<option>e<option>f", 0, 0, 48, 10,
         10},
        {"overflowing, thin", "<option selected>wide option<option>b<option>c<option>d<option>e<option>f", 1, 0, 48, 8,
         8},
        {"overflowing, right to left", "<option selected>wide option<option>b<option>c<option>d<option>e<option>f", 0,
         1, 48, 10, 10},
        {"overflowing, no scroll bar", "<option selected>wide option<option>b<option>c<option>d<option>e<option>f", 2,
         0, 48, 0, 0},
        {"all shown", "<option selected>wide option<option>b<option>c<option>d", 0, 0, 48, 0, 10},
        {"overflowing a box shorter than its size", "<option selected>wide option<option>b<option>c", 0, 0, 28, 10,
         10},
        {"overflowing a box shorter than its size, right to left", "<option selected>wide option<option>b<option>c", 0,
         1, 28, 10, 10},
    };
    for (const Case& c : cases)
    {
        const std::string html = std::string("<select id=s multiple>") + c.options + "</select>";
        ControlBoxes controls(html.c_str());
        const auto setUp = [&](ComputedStyle& style) {
            style.scrollbarWidth = c.scrollbarWidth;
            style.direction = c.direction;
        };
        browser::layout::LayoutBox& box = controls.Box("s", {0, 0, 50, c.height}, 1, 0, setUp);
        DisplayList list;
        controls.view.PaintControl(box, list);
        // The rows' clip comes first, the thumb's after it.
        const auto clips = ItemsOf(list, ItemKind::PushClip);
        ASSERT_FALSE(clips.empty()) << c.what;
        EXPECT_EQ(clips[0]->rect, (PaintRect{-1, -1, 52 - c.strip, c.height + 2})) << c.what;
        const auto fills = ItemsOf(list, ItemKind::FillRect);
        ASSERT_EQ(fills.size(), 1u) << c.what;
        EXPECT_EQ(fills[0]->rect, (PaintRect{-1, 0, 52 - c.strip, 12})) << c.what;
        const auto thumbs = ItemsOf(list, ItemKind::FillRoundedRect);
        ASSERT_EQ(thumbs.size(), c.strip > 0 ? 1u : 0u) << c.what;
        if (c.strip > 0)
        {
            EXPECT_FLOAT_EQ(thumbs[0]->rect.x, 51 - c.strip + 2) << c.what;
            EXPECT_FLOAT_EQ(thumbs[0]->rect.x + thumbs[0]->rect.width, 51 - 2) << c.what;
        }
        const auto runs = ItemsOf(list, ItemKind::TextRun);
        ASSERT_FALSE(runs.empty()) << c.what;
        const float width = forms::TextWidth(controls.measurer, runs[0]->text.View(), *box.style);
        if (c.direction == 1)
        {
            EXPECT_FLOAT_EQ(runs[0]->textOriginX + width, std::min(50.0f, 51 - c.strip) - 2) << c.what;
        }

        // The box's own width: the widest row, 2 px either side, and the strip.
        ControlBoxes sized(html.c_str());
        browser::layout::LayoutBox& natural = sized.Box("s", {0, 0, 0, 0}, 0, 0, setUp);
        const float widest = forms::TextWidth(sized.measurer, "wide option", *natural.style);
        EXPECT_FLOAT_EQ(natural.replaced.intrinsicWidth, widest + 4 + c.reserved) << c.what;

        // At that width the widest row's text ends inside the rows' clip.
        ControlBoxes own(html.c_str());
        browser::layout::LayoutBox& ownBox =
            own.Box("s", {0, 0, natural.replaced.intrinsicWidth, c.height}, 1, 0, setUp);
        DisplayList ownList;
        own.view.PaintControl(ownBox, ownList);
        const auto ownClips = ItemsOf(ownList, ItemKind::PushClip);
        const auto ownRuns = ItemsOf(ownList, ItemKind::TextRun);
        ASSERT_FALSE(ownClips.empty() || ownRuns.empty()) << c.what;
        EXPECT_LE(ownRuns[0]->textOriginX + widest, ownClips[0]->rect.x + ownClips[0]->rect.width) << c.what;
        EXPECT_GE(ownRuns[0]->textOriginX, ownClips[0]->rect.x) << c.what;
    }
}

TEST(ControlPaintingTest, FileInputs)
{
    for (uint8_t direction : {0, 1})
    {
        ControlBoxes controls("<input id=f type=file>");
        DisplayList list;
        controls.view.PaintControl(
            controls.Box("f", {0, 0, 143, 16}, 0, 0, [&](ComputedStyle& s) {
                s.direction = direction;
                s.appearance = 0; // the button is drawn whatever the appearance
            }),
            list);
        const auto runs = ItemsOf(list, ItemKind::TextRun);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(TextOf(*runs[0]), "Choose File");
        EXPECT_EQ(TextOf(*runs[1]), "No file chosen");
        // The label centred in the button; the file text after the gap, on the left in rtl.
        EXPECT_FLOAT_EQ(runs[0]->textOriginX, direction ? 81 : 7);
        EXPECT_FLOAT_EQ(runs[1]->textOriginX, direction ? 0 : 73);
        EXPECT_FLOAT_EQ(runs[0]->textOriginY, 2 + 1 + 8);
        EXPECT_EQ(ItemsOf(list, ItemKind::FillRoundedRect).size(), 1u);
    }
}

TEST(ControlPaintingTest, AppearanceNoneLeavesOnlyContent)
{
    ControlBoxes controls("<input id=c type=checkbox checked><select id=s><option>x</select>");
    DisplayList check;
    controls.view.PaintControl(controls.Box("c", {0, 0, 13, 13}, 0, 0, [](ComputedStyle& s) { s.appearance = 0; }), check);
    EXPECT_EQ(check.Items().Count(), 0u);
    DisplayList select;
    controls.view.PaintControl(controls.Box("s", {0, 0, 40, 12}, 0, 0, [](ComputedStyle& s) { s.appearance = 0; }), select);
    EXPECT_EQ(ItemsOf(select, ItemKind::SVGPicture).size(), 0u);
    EXPECT_EQ(ItemsOf(select, ItemKind::TextRun).size(), 1u);
}

TEST(ControlPaintingTest, PageStyledLaidOutAndPaintedThroughTheView)
{
    core::Ptr<browser::dom::Document> document = browser::HtmlTreeBuilder::ParseDocument(
        "<body style='margin:0'><input id=t value=hello><input id=b type=submit>"
        "<input id=c type=checkbox checked><progress value=1 max=2></progress></body>",
        false);
    const forms::StandardTheme& theme = forms::DefaultControlTheme();
    browser::layout::FixedTextMeasurer measurer;
    forms::ControlView view;
    view.theme = &theme;
    view.fontCache = &measurer;

    browser::style::StyleResolver resolver;
    resolver.SetThemeSheet(&theme.StyleSheet());
    core::Ptr<browser::style::StyledNode> styled = resolver.RestyleDocument(document.Get());
    core::Ptr<browser::layout::LayoutBox> root = browser::layout::BuildBoxTree(styled.Get(), nullptr, &view, nullptr, 0);
    ASSERT_TRUE(root);
    browser::layout::LayOut(root.Get(), 800, 600, &measurer, 0, 0);

    // The theme's 13.3333px font: 20 zero-widths of 6.67 px for the field.
    const browser::layout::LayoutBox* field =
        root->FindBoxForNode(document->GetElementById("t"));
    ASSERT_NE(field, nullptr);
    EXPECT_NEAR(field->content.width, 133.33, 0.01);
    const browser::layout::LayoutBox* check =
        root->FindBoxForNode(document->GetElementById("c"));
    ASSERT_NE(check, nullptr);
    EXPECT_FLOAT_EQ(check->content.width, 13);

    DisplayList list;
    browser::paint::PaintContext context;
    context.list = &list;
    context.viewportWidth = 800;
    context.viewportHeight = 600;
    context.controls = &view;
    context.measurer = &measurer;
    {
        browser::paint::PaintPass pass;
        browser::paint::PaintDocument(context, *root);
    }
    std::vector<std::string> texts;
    for (const PaintItem* run : ItemsOf(list, ItemKind::TextRun))
        texts.push_back(TextOf(*run));
    EXPECT_EQ(texts, (std::vector<std::string>{"hello", "Submit"}));
    // The check mark is a picture; the progress bar fills half its track in the accent.
    EXPECT_EQ(ItemsOf(list, ItemKind::SVGPicture).size(), 1u);
    bool accentBar = false;
    for (const PaintItem* fill : ItemsOf(list, ItemKind::FillRoundedRect))
        accentBar = accentBar || ColourOf(*fill) == theme.Accent();
    EXPECT_TRUE(accentBar);
}

TEST(ControlPaintingTest, ThemePartsRasteriseWithTheirMarks)
{
    // A checked box rasterised: the accent square, the white check mark's path drawn through its
    // SVG picture, and nothing outside the square.
    ControlBoxes controls("<input id=c type=checkbox checked>");
    DisplayList list;
    controls.view.PaintControl(controls.Box("c", {2, 2, 13, 13}), list);
    vyr::graphics::Image image(vyr::graphics::PixelFormat::R8G8B8A8, 20, 20);
    std::memset(image.Pixels(), 0, image.ByteCount());
    browser::graphics::ImagePainter painter{nullptr, nullptr};
    painter.Paint(list, image, 0, 0, nullptr);
    const auto pixel = [&](unsigned x, unsigned y) {
        const uint8_t* p = image.Row(y) + x * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    const Rgba accent = controls.theme->Accent();
    EXPECT_EQ(pixel(8, 4), accent);  // above the mark
    EXPECT_EQ(pixel(3, 13), accent); // below its left arm
    const Rgba mark = pixel(7, 10);  // on the mark's corner
    EXPECT_GT(mark.r, 200);
    EXPECT_GT(mark.g, 200);
    EXPECT_EQ(pixel(1, 8).a, 0);
    EXPECT_EQ(pixel(16, 8).a, 0);
}

TEST(ControlPaintingTest, SelectionPseudoElementColours)
{
    struct Case
    {
        Rgba background;
        bool setsColour;
        Rgba expectedBackground;
        uint64_t runs;
    } cases[] = {
        // A visible ::selection background and colour replace the theme's.
        {Rgba{200, 0, 0, 255}, true, Rgba{200, 0, 0, 255}, 3},
        // A transparent background keeps the theme's; without a colour the text stays one run (Plain).
        {Rgba{0, 0, 0, 0}, false, Rgba{0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases)
    {
        ControlBoxes controls("<input id=t value=abcdef>");
        browser::layout::LayoutBox& box = controls.Box("t", {0, 0, 100, 12});
        browser::style::StyledNode& node = *controls.nodes.back();
        node.MutableRare().selection = browser::style::StyledNode::Create(nullptr);
        node.rare->selection->kind = 1;
        node.rare->selection->style.Mutable().backgroundColor = c.background;
        node.rare->selection->style.Mutable().color = Rgba{0, 150, 0, 255};
        node.selectionColour = c.setsColour ? 1 : 0;
        controls.page["t"]->EnsureRareData().selectionStart = 1;
        controls.page["t"]->EnsureRareData().selectionEnd = 3;
        controls.page.document->SetFocusedElement(controls.page["t"]);
        DisplayList list;
        controls.view.PaintControl(box, list);
        const auto fills = ItemsOf(list, ItemKind::FillRect);
        ASSERT_EQ(fills.size(), 1u);
        const Rgba expected = c.expectedBackground.a != 0 ? c.expectedBackground
                                                          : controls.theme->SelectionColours().selectionBackground;
        EXPECT_EQ(ColourOf(*fills[0]), expected);
        EXPECT_EQ(fills[0]->rect, (PaintRect{5, 0, 10, 12}));
        const auto runs = ItemsOf(list, ItemKind::TextRun);
        ASSERT_EQ(runs.size(), c.runs);
        if (c.runs == 3)
        {
            EXPECT_EQ(ColourOf(*runs[1]), (Rgba{0, 150, 0, 255}));
        }
    }
}
}
