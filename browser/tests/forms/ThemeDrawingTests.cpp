// The standard theme's drawing of control parts into the display list, and its primitives.

#include "ControlTestBoxes.h"

#include "browser/forms/ThemeDrawing.h"
#include "browser/svg/RenderTree.h"

#include <gtest/gtest.h>

namespace theme_drawing_tests
{
namespace forms = browser::forms;
using browser::paint::DisplayList;
using browser::paint::ItemKind;
using browser::paint::PaintItem;
using browser::style::ComputedStyle;
using browser::style::Rgba;
using forms::ControlBox;
using forms::ControlKind;
using forms::StandardTheme;
using forms::ThemeColour;
using forms::ThemeStyle;

namespace
{
    // Collects what one paint call draws. Each case paints into its own Drawing, so item counts
    // and indices start from zero and cannot be shifted by an earlier case.
    struct Drawing
    {
        formtest::BoldWideMeasurer measurer;
        DisplayList list;
        // Built from the list and the measurer, which have to be declared before it because
        // members are initialised in declaration order.
        forms::ControlPaintTarget target{list, measurer};

        const core::Array<PaintItem>& Items() const { return list.Items(); }

        // Picks items by kind, in list order, for cases where the position in the list is not the
        // point. The pointers refer to items inside this Drawing's list, so take them after
        // painting and use them while the Drawing is alive.
        std::vector<const PaintItem*> Of(ItemKind kind) const
        {
            std::vector<const PaintItem*> found;
            for (const PaintItem& item : list.Items())
                if (item.kind == kind)
                    found.push_back(&item);
            return found;
        }
    };

    // The item must be an SVGPicture, since its picture is dereferenced at once, and its first
    // child must be a Shape, since the cast is unchecked. The checks are EXPECT and not ASSERT
    // because a fatal assertion can only be used in a function that returns void; after a failed
    // count the function still goes on to read the first child.
    const browser::svg::Shape& OnlyShape(const PaintItem& item)
    {
        const browser::svg::Picture& picture = *item.svgPicture;
        EXPECT_EQ(picture.root.children.Count(), 1u);
        EXPECT_EQ(picture.root.hasViewport, 1);
        return *static_cast<const browser::svg::Shape*>(picture.root.children[0]);
    }

    // Content, padding and border box are the same rectangle, so coordinates in the tests can be
    // read directly against the one passed in. The style is kept as a pointer: it has to outlive
    // the box, and it stays null unless a test supplies one.
    ControlBox BoxOf(ControlKind kind, forms::ControlRect content, const ComputedStyle* style = nullptr)
    {
        ControlBox box;
        box.kind = kind;
        box.style = style;
        box.contentBox = box.paddingBox = box.borderBox = content;
        box.accent = Rgba{0, 0x75, 0xff, 255};
        return box;
    }

    // Creates each look's theme on first use and keeps it in a static slot, so all tests share it.
    // The enumerator's value is the index, which means the looks have to stay within 0 to 3 or the
    // array must grow with them.
    StandardTheme& Theme(ThemeStyle look)
    {
        static std::unique_ptr<StandardTheme> themes[4];
        const uint8_t index = static_cast<uint8_t>(look);
        if (!themes[index])
            themes[index].reset(new StandardTheme(formtest::ThemeOf(look)));
        return *themes[index];
    }

    // Display items store colours packed; unpacking lets a test compare single channels or a whole
    // Rgba.
    Rgba Colour(uint32_t packed) { return Rgba::FromPacked(packed); }
}

TEST(ThemeDrawingTest, Borders)
{
    Drawing d;
    // A ring with the outer radius clamped to half the smaller side and the inner one reduced by the width.
    forms::DrawBorder(d.target, {0, 0, 20, 10}, 1, Rgba{1, 2, 3, 255}, 8);
    ASSERT_EQ(d.Items().Count(), 1u);
    const PaintItem& ring = d.Items()[0];
    EXPECT_EQ(ring.kind, ItemKind::Ring);
    // Half of the smaller side, 10, is 5, so the requested radius 8 becomes 5. The inner edge lies
    // 1 further in on both sides: it starts at x 1, is 20 - 2 = 18 wide and has the radius 5 - 1 =
    // 4.
    EXPECT_FLOAT_EQ(ring.outer.radii[0], 5);
    EXPECT_FLOAT_EQ(ring.inner.x, 1);
    EXPECT_FLOAT_EQ(ring.inner.width, 18);
    EXPECT_FLOAT_EQ(ring.inner.radii[0], 4);
    EXPECT_EQ(ring.sideColours[2], (Rgba{1, 2, 3, 255}.Packed()));

    // Wider than half the rectangle: the rectangle is filled instead.
    Drawing wide;
    // Exactly half is already enough for this: two borders of 3 use up all 6 pixels, leaving no
    // hole for a ring.
    forms::DrawBorder(wide.target, {0, 0, 6, 6}, 3, Rgba{1, 2, 3, 255}, 0);
    ASSERT_EQ(wide.Items().Count(), 1u);
    EXPECT_EQ(wide.Items()[0].kind, ItemKind::FillRect);

    // Nothing for an empty rectangle, an invisible colour or no width.
    Drawing none;
    forms::DrawBorder(none.target, {0, 0, 0, 6}, 1, Rgba{1, 2, 3, 255}, 0);
    forms::DrawBorder(none.target, {0, 0, 6, 6}, 1, Rgba{1, 2, 3, 0}, 0);
    forms::DrawBorder(none.target, {0, 0, 6, 6}, 0, Rgba{1, 2, 3, 255}, 0);
    forms::DrawEllipseRing(none.target, {0, 0, 6, 6}, 1, Rgba{1, 2, 3, 0});
    forms::DrawSoftShadow(none.target, {0, 0, 0, 0}, Rgba{1, 2, 3, 255}, 2, 0);
    // The five calls above share one list, so this single count shows that none of them added an
    // item.
    EXPECT_EQ(none.Items().Count(), 0u);
}

TEST(ThemeDrawingTest, BevelsAndShadows)
{
    Drawing d;
    // The red channel numbers the four colours from 1 to 4, so that an item tells which argument
    // it was painted with.
    forms::DrawBevel(d.target, {10, 10, 6, 5}, Rgba{1, 0, 0, 255}, Rgba{2, 0, 0, 255}, Rgba{3, 0, 0, 255},
                     Rgba{4, 0, 0, 255});
    ASSERT_EQ(d.Items().Count(), 8u);
    // The first four strips are the outer ring: top, left, bottom, right. The top stops one pixel
    // short of the right column and the left runs between top and bottom, so no pixel is painted
    // twice: 5 + 3 + 6 + 4 = 18, the full outline of a 6 x 5 rectangle.
    EXPECT_EQ(d.Items()[0].rect, (browser::paint::PaintRect{10, 10, 5, 1}));
    EXPECT_EQ(d.Items()[1].rect, (browser::paint::PaintRect{10, 11, 1, 3}));
    EXPECT_EQ(d.Items()[2].rect, (browser::paint::PaintRect{10, 14, 6, 1}));
    EXPECT_EQ(d.Items()[3].rect, (browser::paint::PaintRect{15, 10, 1, 4}));
    // The inner ring repeats the pattern one pixel further in, on a 4 x 3 rectangle, so its top
    // strip is 4 - 1 = 3 wide. Item 6 is the third strip of this ring, its bottom, and takes the
    // fourth colour.
    EXPECT_EQ(d.Items()[4].rect, (browser::paint::PaintRect{11, 11, 3, 1}));
    EXPECT_EQ(Colour(d.Items()[6].colour).r, 4);

    // Three pixels wide: the inner ring would be one pixel, so only the outer ring is drawn.
    Drawing narrow;
    forms::DrawBevel(narrow.target, {0, 0, 3, 10}, Rgba{1, 0, 0, 255}, Rgba{2, 0, 0, 255}, Rgba{3, 0, 0, 255},
                     Rgba{4, 0, 0, 255});
    EXPECT_EQ(narrow.Items().Count(), 4u);

    Drawing shadow;
    forms::DrawSoftShadow(shadow.target, {0, 0, 10, 10}, Rgba{0, 0, 0, 40}, 8, 20);
    ASSERT_EQ(shadow.Items().Count(), 1u);
    EXPECT_EQ(shadow.Items()[0].kind, ItemKind::BoxShadow);
    // The blur passed as 8 arrives in the item as 4, and the radius 20 is limited to half of the
    // 10 pixel side, which is 5.
    EXPECT_FLOAT_EQ(shadow.Items()[0].blur, 4);
    EXPECT_FLOAT_EQ(shadow.Items()[0].outer.radii[0], 5);
    EXPECT_EQ(shadow.Items()[0].inset, 0);
}

TEST(ThemeDrawingTest, PathsBecomeOneShapePictures)
{
    Drawing d;
    forms::DrawPath(d.target, forms::Chevron({10, 10}, 8, 4, false), false, 1.5f, Rgba{9, 8, 7, 255});
    ASSERT_EQ(d.Items().Count(), 1u);
    const PaintItem& item = d.Items()[0];
    EXPECT_EQ(item.kind, ItemKind::SVGPicture);
    // Bounds (6, 8)-(14, 12) grown by the stroke width and snapped outwards.
    EXPECT_EQ(item.rect, (browser::paint::PaintRect{4, 6, 12, 8}));
    const browser::svg::Shape& shape = OnlyShape(item);
    // A stroked path leaves the fill kind at 0 and sets the stroke kind to 1; the filled triangle
    // further down has the fill kind 1 instead.
    EXPECT_EQ(shape.fill.kind, 0);
    EXPECT_EQ(shape.stroke.kind, 1);
    EXPECT_EQ(shape.stroke.colour[0], 9);
    EXPECT_FLOAT_EQ(shape.strokeWidth.value, 1.5f);
    EXPECT_EQ(shape.lineCap, 1);
    EXPECT_EQ(shape.lineJoin, 1);
    // The points keep the coordinates they were built with, and the transform moves them into the
    // picture, whose origin is the corner of the item's rectangle. The point (6, 8) therefore
    // lands at (2, 2).
    EXPECT_DOUBLE_EQ(shape.transform.e, -4);
    EXPECT_DOUBLE_EQ(shape.transform.f, -6);
    // Pointing down: a V opening upwards.
    ASSERT_EQ(shape.path.points.Count(), 3u);
    EXPECT_FLOAT_EQ(shape.path.points[0].y, 8);
    EXPECT_FLOAT_EQ(shape.path.points[1].y, 12);

    Drawing filled;
    {
        browser::graphics::PathBuilder triangle = forms::Chevron({0.5f, 0.5f}, 4, 2, true);
        triangle.Close();
        forms::DrawPath(filled.target, triangle, true, 0, Rgba{1, 1, 1, 255});
        ASSERT_EQ(filled.Items().Count(), 1u);
        EXPECT_EQ(OnlyShape(filled.Items()[0]).fill.kind, 1);
        // The triangle spans (-1.5, -0.5)-(2.5, 1.5). Rounding alone would give (-2, -1)-(3, 2),
        // but the item covers (-3, -2)-(4, 3), so a margin is kept even with a stroke width of 0.
        // The negative corner also shows that rounding goes downwards there and not towards zero.
        EXPECT_EQ(filled.Items()[0].rect, (browser::paint::PaintRect{-3, -2, 7, 5}));
    }
    Drawing empty;
    forms::DrawPath(empty.target, browser::graphics::PathBuilder(), true, 0, Rgba{1, 1, 1, 255});
    forms::DrawPath(empty.target, forms::Chevron({0, 0}, 4, 2, true), true, 0, Rgba{1, 1, 1, 0});
    // Covers both calls above: a path without points and a visible path in a colour of alpha 0.
    EXPECT_EQ(empty.Items().Count(), 0u);
}

TEST(ThemeDrawingTest, Checkboxes)
{
    // A 20 x 13 content box draws a 13 x 13 square centred horizontally.
    Drawing unchecked;
    Theme(ThemeStyle::Plain).PaintCheckbox(BoxOf(ControlKind::Checkbox, {0, 0, 20, 13}), unchecked.target);
    ASSERT_EQ(unchecked.Items().Count(), 2u);
    EXPECT_EQ(unchecked.Items()[0].kind, ItemKind::FillRoundedRect);
    // The square takes the smaller side, 13, and half of the remaining 7 pixels is 3.5. The
    // fraction is kept in the item and not rounded to a whole pixel.
    EXPECT_FLOAT_EQ(unchecked.Items()[0].outer.x, 3.5f);
    EXPECT_FLOAT_EQ(unchecked.Items()[0].outer.width, 13);
    EXPECT_EQ(unchecked.Items()[1].kind, ItemKind::Ring);

    // Disabled and checked in Plain: the accent at alpha 0x66 and a faded mark.
    ControlBox box = BoxOf(ControlKind::Checkbox, {0, 0, 13, 13});
    // This box is reused down to the hover case, so each step starts from the flags the previous
    // one left; it stays checked throughout.
    box.checked = true;
    box.disabled = true;
    Drawing disabled;
    Theme(ThemeStyle::Plain).PaintCheckbox(box, disabled.target);
    ASSERT_EQ(disabled.Items().Count(), 2u);
    // A checked box in Plain is only the fill and the mark, with no ring. Alpha 0x66 is 102, or
    // 0.4 of 255.
    EXPECT_EQ(Colour(disabled.Items()[0].colour), (Rgba{0, 0x75, 0xff, 0x66}));
    const browser::svg::Shape& mark = OnlyShape(disabled.Items()[1]);
    EXPECT_EQ(mark.stroke.colour[3], 0x66);
    // Three points make the tick; the dash below has two, which is how the tests tell the marks
    // apart.
    EXPECT_EQ(mark.path.points.Count(), 3u);

    // Checked and indeterminate: only the dash.
    box.disabled = false;
    box.indeterminate = true;
    Drawing dash;
    Theme(ThemeStyle::Underline).PaintCheckbox(box, dash.target);
    // The box itself is in the list too, so the mark is found by kind. With both flags set, one
    // picture in total means that the dash replaces the tick and is not added to it.
    const auto pictures = dash.Of(ItemKind::SVGPicture);
    ASSERT_EQ(pictures.size(), 1u);
    const browser::svg::Shape& line = OnlyShape(*pictures[0]);
    ASSERT_EQ(line.path.points.Count(), 2u);
    // Equal heights at both ends make the line level, and 6.5 is the middle of the 13 pixel
    // square.
    EXPECT_FLOAT_EQ(line.path.points[0].y, 6.5f);
    EXPECT_FLOAT_EQ(line.path.points[1].y, 6.5f);
    EXPECT_FLOAT_EQ(line.strokeWidth.value, 1.5f);

    // Hover darkens the accent; an active box lightens it.
    box.indeterminate = false;
    box.hovered = true;
    Drawing hovered;
    Theme(ThemeStyle::Plain).PaintCheckbox(box, hovered.target);
    // The expected value is computed through MixColour, so this test does not tie down how that
    // function rounds.
    EXPECT_EQ(Colour(hovered.Items()[0].colour), forms::MixColour(box.accent, Rgba{0, 0, 0, 255}, 0.15f));

    // Bevel: a square fill and a two-ring bevel, no mark while unchecked.
    Drawing bevel;
    Theme(ThemeStyle::Bevel).PaintCheckbox(BoxOf(ControlKind::Checkbox, {0, 0, 13, 13}), bevel.target);
    // One fill for the square plus four strips for each of the two bevel rings: 1 + 2 * 4 = 9.
    EXPECT_EQ(bevel.Of(ItemKind::FillRect).size(), 9u);
    EXPECT_EQ(bevel.Of(ItemKind::SVGPicture).size(), 0u);

    Drawing empty;
    // The side of the square is the smaller of the two sizes, here 0, so there is nothing to draw
    // although the height is 13.
    Theme(ThemeStyle::Plain).PaintCheckbox(BoxOf(ControlKind::Checkbox, {0, 0, 0, 13}), empty.target);
    EXPECT_EQ(empty.Items().Count(), 0u);
}

TEST(ThemeDrawingTest, Radios)
{
    ControlBox box = BoxOf(ControlKind::Radio, {0, 0, 20, 20});
    box.checked = true;
    Drawing plain;
    Theme(ThemeStyle::Plain).PaintRadio(box, plain.target);
    // Circle, accent ring, dot inset by 0.23 of the size.
    ASSERT_EQ(plain.Items().Count(), 3u);
    EXPECT_EQ(plain.Items()[1].kind, ItemKind::Ring);
    // 20 * 0.23 = 4.6 on each side leaves a dot 20 - 9.2 = 10.8 wide, so a radius of 5.4 makes it
    // a full circle.
    EXPECT_FLOAT_EQ(plain.Items()[2].outer.x, 4.6f);
    EXPECT_FLOAT_EQ(plain.Items()[2].outer.radii[0], 5.4f);

    box.active = true;
    Drawing underline;
    Theme(ThemeStyle::Underline).PaintRadio(box, underline.target);
    ASSERT_EQ(underline.Items().Count(), 2u);
    EXPECT_FLOAT_EQ(underline.Items()[1].outer.x, 6.8f); // 0.34 when active
    // Underline puts the accent into the circle itself, here mixed a fifth towards white because
    // the box is active. There is no ring item, so the dot is second in the list and not third as
    // in Plain.
    EXPECT_EQ(Colour(underline.Items()[0].colour), forms::MixColour(box.accent, Rgba{255, 255, 255, 255}, 0.2f));

    Drawing bevel;
    Theme(ThemeStyle::Bevel).PaintRadio(box, bevel.target);
    // A circle has no straight edges to fill with strips: where the Bevel checkbox consists of
    // rectangles, the radio consists of pictures and rounded fills.
    EXPECT_EQ(bevel.Of(ItemKind::SVGPicture).size(), 4u);
    EXPECT_EQ(bevel.Of(ItemKind::FillRoundedRect).size(), 2u);

    box.checked = false;
    box.active = false;
    Drawing soft;
    Theme(ThemeStyle::Soft).PaintRadio(box, soft.target);
    ASSERT_EQ(soft.Items().Count(), 3u);
    // The shadow has to be first in the list, because later items are painted over earlier ones
    // and the circle must cover it.
    EXPECT_EQ(soft.Items()[0].kind, ItemKind::BoxShadow);
}

TEST(ThemeDrawingTest, DropDownButtons)
{
    ComputedStyle style;
    style.color = Rgba{10, 20, 30, 200};
    ControlBox box = BoxOf(ControlKind::DropDown, {0, 0, 100, 10}, &style);
    // The square is the button's height less 2 pixels above and below, up to 16: 10 gives 6, and
    // 30 would give 26 but stops at 16. For the low buttons of 8 and 4 that margin would leave too
    // little, so they use the full height.
    struct Case
    {
        float height;
        float square;
    } cases[] = {{10, 6}, {30, 16}, {8, 8}, {4, 4}};
    for (const Case& c : cases)
    {
        // Only the part's height changes while the control stays 10 high, so the square's size is
        // shown to come from the part rectangle.
        box.partRect = {80, 0, 20, c.height};
        Drawing soft;
        Theme(ThemeStyle::Soft).PaintDropDownButton(box, soft.target);
        ASSERT_EQ(soft.Items().Count(), 3u) << c.height;
        EXPECT_FLOAT_EQ(soft.Items()[0].outer.width, c.square) << c.height;
        // The part ends at x 80 + 20 = 100 and the square keeps 2 pixels away from that edge. For
        // the height 10 this is 100 - 6 - 2 = 92.
        EXPECT_FLOAT_EQ(soft.Items()[0].outer.x, 100 - c.square - 2) << c.height;
    }

    // Underline: a thinner chevron at three quarters of the text alpha.
    box.partRect = {80, 0, 20, 10};
    Drawing underline;
    Theme(ThemeStyle::Underline).PaintDropDownButton(box, underline.target);
    ASSERT_EQ(underline.Items().Count(), 1u);
    // Three quarters of the text colour's alpha of 200 is 150.
    EXPECT_EQ(OnlyShape(underline.Items()[0]).stroke.colour[3], 150);

    // Bevel pressed while the pop-up is open: a flat border and the arrow moved by one pixel.
    Drawing raised;
    Drawing pressed;
    // Both states are painted from the same box with only popupOpen changed in between, so the
    // difference in x below comes from the pressed state alone.
    Theme(ThemeStyle::Bevel).PaintDropDownButton(box, raised.target);
    box.popupOpen = true;
    Theme(ThemeStyle::Bevel).PaintDropDownButton(box, pressed.target);
    EXPECT_EQ(raised.Of(ItemKind::Ring).size(), 0u);
    EXPECT_EQ(pressed.Of(ItemKind::Ring).size(), 1u);
    EXPECT_FLOAT_EQ(pressed.Of(ItemKind::SVGPicture)[0]->rect.x, raised.Of(ItemKind::SVGPicture)[0]->rect.x + 1);

    // An empty part rectangle means the control has no button to draw, even though its content box
    // still has a size.
    box.partRect = {};
    Drawing none;
    Theme(ThemeStyle::Plain).PaintDropDownButton(box, none.target);
    EXPECT_EQ(none.Items().Count(), 0u);
}

TEST(ThemeDrawingTest, Ranges)
{
    ComputedStyle style;
    ControlBox box = BoxOf(ControlKind::Range, {0, 0, 116, 16}, &style);
    box.fraction = 0.5f;
    box.rtl = true;
    Drawing d;
    Theme(ThemeStyle::Plain).PaintRange(box, d.target);
    // Track, its border, the filled part from the thumb to the right end, the thumb at the middle.
    ASSERT_EQ(d.Items().Count(), 4u);
    // The 4 pixel track is centred in the height of 16: (16 - 4) / 2 = 6. The 16 pixel thumb can
    // travel 116 - 16 = 100, so the fraction 0.5 puts it at x 50 with its centre at 58, and in rtl
    // the filled part covers 58 to 116. At one half the thumb stands in the same place in both
    // directions, so it is the filled side that shows the rtl handling.
    EXPECT_EQ(d.Items()[0].outer.Rect(), (browser::paint::PaintRect{0, 6, 116, 4}));
    EXPECT_EQ(d.Items()[2].outer.Rect(), (browser::paint::PaintRect{58, 6, 58, 4}));
    EXPECT_EQ(d.Items()[3].outer.Rect(), (browser::paint::PaintRect{50, 0, 16, 16}));

    box.rtl = false;
    box.fraction = 0;
    Drawing start;
    Theme(ThemeStyle::Underline).PaintRange(box, start.target);
    // At 0 the filled part reaches the thumb's centre; then the thumb, its ring and the accent dot.
    ASSERT_EQ(start.Items().Count(), 5u);
    // Underline draws no border around the track, so the filled part is item 1 here and not item 2
    // as in Plain. The thumb starts at x 0 and is 16 wide, which puts its centre at 8.
    EXPECT_EQ(start.Items()[1].outer.Rect(), (browser::paint::PaintRect{0, 6, 8, 4}));
    EXPECT_EQ(start.Items()[2].outer.Rect(), (browser::paint::PaintRect{0, 0, 16, 16}));
    EXPECT_EQ(start.Items()[4].outer.Rect(), (browser::paint::PaintRect{3, 3, 10, 10}));

    Drawing bevel;
    Theme(ThemeStyle::Bevel).PaintRange(box, bevel.target);
    // Track bevel (8), thumb fill, thumb bevel (8); the thumb is 11 wide and as high as the box.
    ASSERT_EQ(bevel.Items().Count(), 17u);
    EXPECT_EQ(bevel.Items()[8].rect, (browser::paint::PaintRect{0, 0, 11, 16}));
}

TEST(ThemeDrawingTest, ProgressAndMeterBars)
{
    ControlBox progress = BoxOf(ControlKind::Progress, {0, 0, 100, 16});
    progress.indeterminate = true;
    // The indeterminate segment takes 30 of the 100 pixels and starts at 30. In rtl it is
    // mirrored: 100 - 30 - 30 = 40.
    struct Case
    {
        bool rtl;
        float x;
    } segments[] = {{false, 30}, {true, 40}};
    for (const Case& c : segments)
    {
        progress.rtl = c.rtl;
        Drawing d;
        Theme(ThemeStyle::Underline).PaintBar(progress, d.target);
        ASSERT_EQ(d.Items().Count(), 2u);
        const browser::paint::PaintRect bar = d.Items()[1].outer.Rect();
        // Position and width are fractions of the bar's width, which floats cannot hold exactly,
        // hence the tolerance.
        EXPECT_NEAR(bar.x, c.x, 1e-4);
        EXPECT_NEAR(bar.width, 30, 1e-4);
        // A bar 3 pixels high is centred in 16: (16 - 3) / 2 = 6.5.
        EXPECT_FLOAT_EQ(bar.y, 6.5f);
        EXPECT_FLOAT_EQ(bar.height, 3);
    }

    // Bevel blocks: none at 0; across the inner width at 1, in rtl starting at the right edge.
    progress.indeterminate = false;
    progress.rtl = false;
    Drawing zero;
    Theme(ThemeStyle::Bevel).PaintBar(progress, zero.target);
    // The fraction has not been set yet and counts as 0, so only the background is there: one fill
    // and the eight strips of the bevel. The blocks below therefore start at item 9.
    EXPECT_EQ(zero.Items().Count(), 9u);
    progress.fraction = 1;
    for (bool rtl : {false, true})
    {
        progress.rtl = rtl;
        Drawing full;
        Theme(ThemeStyle::Bevel).PaintBar(progress, full.target);
        // Inner 96 x 12: blocks of 7 every 9 pixels, while they end within the filled length.
        ASSERT_EQ(full.Items().Count(), 9u + 10u);
        // A block starting at 9 * n ends at 9 * n + 7. For n = 9 that is 88, within the 96 pixels;
        // n = 10 would end at 97, so ten blocks fit.
        const PaintItem& first = full.Items()[9];
        EXPECT_FLOAT_EQ(first.rect.width, 7);
        EXPECT_FLOAT_EQ(rtl ? first.rect.x + first.rect.width : first.rect.x, rtl ? 98 : 2);
    }

    ControlBox meter = BoxOf(ControlKind::Meter, {0, 0, 80, 16});
    meter.meterRegion = 2;
    meter.fraction = 0.5f;
    Drawing m;
    Theme(ThemeStyle::Soft).PaintBar(meter, m.target);
    // Track, then the bar inside a rounded clip of the track.
    ASSERT_EQ(m.Items().Count(), 4u);
    EXPECT_EQ(m.Items()[1].kind, ItemKind::PushClip);
    // Half of 80 is 40, and a track 6 pixels high is centred at (16 - 6) / 2 = 5. The bar is a
    // plain rectangle, so its rounded end comes only from the clip, which has to be popped again
    // after it.
    EXPECT_EQ(m.Items()[2].rect, (browser::paint::PaintRect{0, 5, 40, 6}));
    EXPECT_EQ(Colour(m.Items()[2].colour), Theme(ThemeStyle::Soft).Palette()[ThemeColour::meter_even_less_good]);
    EXPECT_EQ(m.Items()[3].kind, ItemKind::PopClip);
}

TEST(ThemeDrawingTest, SwatchesFileButtonsAndPopups)
{
    ControlBox colour = BoxOf(ControlKind::Color, {0, 0, 44, 23});
    colour.colourValue = Rgba{200, 100, 50, 255};
    colour.disabled = true;
    Drawing swatch;
    Theme(ThemeStyle::Soft).PaintColourSwatch(colour, swatch.target);
    ASSERT_EQ(swatch.Items().Count(), 2u);
    // Disabled fades both the chosen colour and the border to alpha 102, which is 0x66, while the
    // red, green and blue of the chosen value stay as they are.
    EXPECT_EQ(Colour(swatch.Items()[0].colour), (Rgba{200, 100, 50, 102}));
    EXPECT_EQ(Colour(swatch.Items()[1].sideColours[0]), (Rgba{0x77, 0x77, 0x77, 0x66}));

    ControlBox file = BoxOf(ControlKind::File, {0, 0, 143, 16});
    file.partRect = {0, 0, 69, 16};
    file.hovered = true;
    Drawing button;
    Theme(ThemeStyle::Plain).PaintFileButton(file, button.target);
    ASSERT_EQ(button.Items().Count(), 2u);
    // Looked up in the theme's own palette, so a changed shade does not break the test; only the
    // choice of the hover entry is checked.
    EXPECT_EQ(Colour(button.Items()[0].colour), Theme(ThemeStyle::Plain).Palette()[ThemeColour::button_hover]);
    Drawing soft;
    Theme(ThemeStyle::Soft).PaintFileButton(file, soft.target);
    EXPECT_EQ(soft.Items()[0].kind, ItemKind::BoxShadow);

    ComputedStyle style;
    Drawing popup;
    Theme(ThemeStyle::Underline).PaintPopup({10, 10, 100, 50}, style, popup.target);
    ASSERT_EQ(popup.Items().Count(), 3u);
    EXPECT_EQ(popup.Items()[0].kind, ItemKind::BoxShadow);
    // The pop-up's top is at 10, so the shadow is shifted 2 pixels down. It comes before the fill
    // and the ring so that they cover it.
    EXPECT_FLOAT_EQ(popup.Items()[0].outer.y, 12);
    EXPECT_EQ(popup.Items()[2].kind, ItemKind::Ring);
    Drawing bevelPopup;
    Theme(ThemeStyle::Bevel).PaintPopup({10, 10, 100, 50}, style, bevelPopup.target);
    // The Bevel pop-up has no shadow: only a fill and a black border.
    ASSERT_EQ(bevelPopup.Items().Count(), 2u);
    EXPECT_EQ(bevelPopup.Items()[1].sideColours[0], (Rgba{0, 0, 0, 255}.Packed()));
}

TEST(ThemeDrawingTest, DispatchByKind)
{
    // Uses boxes described from real markup, because PaintControl picks what to draw from the kind
    // found there.
    formtest::ControlBoxes controls("<input id=n type=number><textarea id=a></textarea>");
    ControlBox number = controls.view.DescribeBox(controls.Box("n", {0, 0, 100, 12}));
    Drawing idle;
    Theme(ThemeStyle::Plain).PaintControl(number, idle.target);
    // Plain shows the number field's two arrows only while the pointer is over it, so the idle
    // field adds nothing.
    EXPECT_EQ(idle.Items().Count(), 0u);
    number.hovered = true;
    Drawing hovered;
    Theme(ThemeStyle::Plain).PaintControl(number, hovered.target);
    EXPECT_EQ(hovered.Of(ItemKind::SVGPicture).size(), 2u);
    // Hover is cleared first, so the two arrows in the next count show that Bevel draws them for
    // an idle field too.
    number.hovered = false;
    Drawing bevel;
    Theme(ThemeStyle::Bevel).PaintControl(number, bevel.target);
    EXPECT_EQ(bevel.Of(ItemKind::SVGPicture).size(), 2u);

    Drawing area;
    Theme(ThemeStyle::Bevel).PaintControl(controls.view.DescribeBox(controls.Box("a", {0, 0, 100, 24})), area.target);
    // A text area has no parts for the theme to draw here, even in Bevel, which does draw parts
    // for the idle number field.
    EXPECT_EQ(area.Items().Count(), 0u);
}
}
