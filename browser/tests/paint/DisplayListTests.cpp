/*
 * Checks how a display list turns recording calls into items, hit regions and transform records,
 * and how these survive scaling, copying and merging. Origin and clip pushes change the current
 * state, and what is recorded next is stored with that state already applied. Opening a transform
 * sets the state aside and starts a local space; closing it restores the state and leaves the
 * group's bounds in the record. Hit regions and parent links name a transform by its index plus
 * one, with 0 for none, while items hold the plain index. Most expected values are small sums that
 * can be followed by hand.
 */
#include "browser/paint/DisplayList.h"

#include "browser/layout/TransformBounds.h"
#include "browser/style/ComputedStyle.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace browser::paint
{
    namespace display_list_tests
    {
    namespace
    {
        PaintRect R(float x, float y, float w, float h) { return {x, y, w, h}; }

        // Compares with the tolerance of EXPECT_FLOAT_EQ, a few units in the last place, so edges
        // that went through float arithmetic still match.
        void ExpectRect(const PaintRect& actual, float x, float y, float w, float h)
        {
            EXPECT_FLOAT_EQ(actual.x, x);
            EXPECT_FLOAT_EQ(actual.y, y);
            EXPECT_FLOAT_EQ(actual.width, w);
            EXPECT_FLOAT_EQ(actual.height, h);
        }

        // Gives every corner the same radius; a radius of 0 makes a plain rectangle.
        RoundedRect Rounded(float x, float y, float w, float h, float radius)
        {
            RoundedRect shape;
            shape.x = x;
            shape.y = y;
            shape.width = w;
            shape.height = h;
            for (float& r : shape.radii)
                r = radius;
            return shape;
        }
    }

    TEST(DisplayListTests, OriginOffsetMovesAbsolutePositionsOnly)
    {
        DisplayList list;
        // Added to absolute positions as they are recorded: the gradient box at (1, 2) is stored
        // at (11, 22), and its tile origin moves by the same amount.
        list.PushOrigin(10, 20);
        GradientDescription description;
        description.centreX = 3;
        description.radiusX = 4;
        core::Array<GradientStop> stops;
        stops.PushBack(GradientStop{0xff0000ff, 5, 0, {}});
        list.Gradient(R(1, 2, 30, 40), 1, 2, 8, 8, description, stops, false, 0, 0);
        list.FillRoundedRect(Rounded(0, 0, 5, 5, 2), 0xff00ff00);
        list.PopOrigin();
        list.PopOrigin(); // empty stack: nothing
        // Recorded after the origin was popped, so it stays at (0, 0). The surplus pop above must
        // not have shifted the origin the other way.
        list.FillRect(R(0, 0, 1, 1), 0xff000000);

        const PaintItem& gradient = list.Items()[0];
        ExpectRect(gradient.rect, 11, 22, 30, 40);
        EXPECT_EQ(gradient.tileOriginX, 11);
        EXPECT_EQ(gradient.tileOriginY, 22);
        EXPECT_EQ(gradient.gradientCentreX, 3); // relative: unchanged
        EXPECT_EQ(gradient.gradientRadiusX, 4);
        EXPECT_EQ(gradient.tiled, 1);
        EXPECT_EQ(list.Items()[1].outer.x, 10);
        ExpectRect(list.Items()[1].rect, 10, 20, 5, 5);
        ExpectRect(list.Items()[2].rect, 0, 0, 1, 1);
    }

    TEST(DisplayListTests, ClipStackIntersectsAndDisjointClipIsEmpty)
    {
        DisplayList list;
        list.PushClip(R(0, 0, 100, 100));
        // The second clip spans x 50 to 150 and y 60 to 160. Cut by the first, which ends at 100,
        // it keeps a width of 50 and a height of 40.
        list.PushClip(R(50, 60, 100, 100));
        ExpectRect(list.ClipStack()[1], 50, 60, 50, 40);
        // Has nothing in common with the clip below it. The result keeps its own corner with zero
        // size, so width and height do not go negative.
        list.PushClip(R(200, 300, 10, 10));
        ExpectRect(list.ClipStack()[2], 200, 300, 0, 0);
        // The last item is a PushClip, so dropping it must also take its entry off the clip stack.
        // Items and stack both go from three to two.
        list.DropLastItem();
        EXPECT_EQ(list.ClipStack().Count(), 2u);
        EXPECT_EQ(list.Items().Count(), 2u);
        list.PopClip();
        list.PopClip();
        list.PopClip(); // empty stack stays empty
        EXPECT_TRUE(list.ClipStack().IsEmpty());
    }

    TEST(DisplayListTests, BoxShadowBoundsAndTextRunFromStyle)
    {
        DisplayList list;
        // The last argument tells an outer shadow (false) from an inner one (true). The outer one
        // grows its first shape by 6 on each side, three times the blur value of 2: 10 - 6 = 4 and
        // 20 + 12 = 32. The inner one stays within the second shape and needs no growth.
        list.BoxShadow(Rounded(10, 10, 20, 20, 0), Rounded(0, 0, 20, 20, 0), 0x80000000, 2, false);
        list.BoxShadow(Rounded(10, 10, 20, 20, 0), Rounded(0, 0, 20, 20, 0), 0x80000000, 2, true);
        ExpectRect(list.Items()[0].rect, 4, 4, 32, 32);
        ExpectRect(list.Items()[1].rect, 0, 0, 20, 20);

        style::ComputedStyle style;
        style.fontSize = 13;
        style.fontWeight = 700;
        style.wordSpacing = 2;
        style.fontFamily = core::String("serif");
        style.color = style::Rgba{1, 2, 3, 255};
        // The extra spacing of 3 is added to the style's word spacing of 2, giving 5. With a null
        // colour pointer the style's colour is used, packed with red in the lowest byte: 1, 2, 3,
        // 255 becomes 0xff030201.
        list.TextRun(5, 15, R(5, 2, 40, 16), "hello", style, 3, nullptr);
        const uint32_t red = 0xff0000ff;
        // A colour passed by pointer takes the place of the style's colour.
        list.TextRun(5, 15, R(5, 2, 40, 16), "x", style, 0, &red);
        const PaintItem& run = list.Items()[2];
        EXPECT_EQ(run.text.View(), core::StringView("hello"));
        EXPECT_EQ(run.colour, 0xff030201u);
        EXPECT_EQ(run.fontWeight, 700);
        EXPECT_EQ(run.wordSpacing, 5);
        EXPECT_EQ(run.fontFamily.View(), core::StringView("serif"));
        EXPECT_EQ(list.Items()[3].colour, red);
    }

    // The bounds of a group are known only once its content is recorded, so they are read after
    // PopTransform, from both the push item and the transform record. The two have to agree.
    TEST(DisplayListTests, TransformGroupBounds)
    {
        struct Case
        {
            const char* name;
            int content; // 0 clips and layers only, 1 a fill, 2 a text run
            PaintRect expected;
        };
        // Bounds carry a margin of 1 on each side: the fill at 5 with size 10 becomes 4 with size
        // 12. Text adds its font size of 10 as well, so 5 - 11 = -6 and 10 + 22 = 32. Clips and
        // layers draw nothing themselves and leave the bounds empty.
        const Case cases[] = {
            {"clips and layers only", 0, R(0, 0, 0, 0)},
            {"one fill", 1, R(4, 4, 12, 12)},
            {"text run grows by its font size", 2, R(-6, -6, 32, 32)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            DisplayList list;
            // The move by 3 appears in none of the expected bounds, since they are in the group's
            // own space, before its matrix.
            list.PushTransform(Matrix3D::Translation(3, 0, 0));
            if (c.content == 0)
            {
                list.PushClip(R(0, 0, 10, 10));
                list.PushLayer(0.5f);
                list.PopLayer();
                list.PopClip();
            }
            else if (c.content == 1)
                list.FillRect(R(5, 5, 10, 10), 0xff000000);
            else
            {
                style::ComputedStyle style;
                style.fontSize = 10;
                list.TextRun(5, 10, R(5, 5, 10, 10), "a", style, 0, nullptr);
            }
            list.PopTransform();
            const PaintItem& push = list.Items()[0];
            EXPECT_EQ(push.kind, ItemKind::PushTransform);
            ExpectRect(push.rect, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
            ExpectRect(list.Transforms()[0].bounds, c.expected.x, c.expected.y, c.expected.width,
                       c.expected.height);
            EXPECT_EQ(list.Items()[list.Items().Count() - 1].kind, ItemKind::PopTransform);
        }
    }

    // The inner bounds are -1 to 11 with the margin. Scaled by 2 they run from -2 to 22, and the
    // outer group adds its own margin: -3 to 23, a size of 26.
    TEST(DisplayListTests, NestedTransformBoundsMapThroughTheInnerMatrix)
    {
        DisplayList list;
        list.PushTransform(Matrix3D::Identity());
        list.PushTransform(Matrix3D::Scale(2, 2, 1));
        list.FillRect(R(0, 0, 10, 10), 0xff000000);
        list.PopTransform();
        list.PopTransform();
        ExpectRect(list.Transforms()[1].bounds, -1, -1, 12, 12);
        ExpectRect(list.Transforms()[0].bounds, -3, -3, 26, 26);
        // Parents count from one, so 1 names the record at index 0.
        EXPECT_EQ(list.Transforms()[1].parent, 1u);
        const uint64_t count = list.Items().Count();
        list.PopTransform(); // no open scope: nothing
        EXPECT_EQ(list.Items().Count(), count);
    }

    // PushTransform opens a fresh space: the clip stack is empty and the origin zero until
    // PopTransform brings the outer ones back. The outer clip is not lost, as the record keeps it
    // in the coordinates outside the group: (0, 0) moved by the origin to (7, 8).
    TEST(DisplayListTests, TransformInsideClipKeepsClipInRecordAndRestoresState)
    {
        DisplayList list;
        list.PushOrigin(7, 8);
        list.PushClip(R(0, 0, 50, 50));
        list.PushTransform(Matrix3D::Identity());
        EXPECT_TRUE(list.ClipStack().IsEmpty());
        EXPECT_EQ(list.Origin().x, 0);
        EXPECT_EQ(list.CurrentTransform(), 1u);
        list.PushClip(R(100, 100, 10, 10));
        ExpectRect(list.ClipStack()[0], 100, 100, 10, 10); // not intersected with the outer clip
        list.AddHitRegion(Rounded(1, 2, 3, 4, 0), nullptr);
        list.PopClip();
        list.PopTransform();

        const TransformRecord& record = list.Transforms()[0];
        ASSERT_TRUE(record.clip.HasValue());
        ExpectRect(record.clip.Value(), 7, 8, 50, 50);
        EXPECT_EQ(record.matrix.m[12], 7); // the origin offset becomes part of the matrix
        EXPECT_EQ(record.matrix.m[13], 8);
        EXPECT_EQ(list.ClipStack().Count(), 1u);
        EXPECT_EQ(list.Origin().x, 7);
        EXPECT_EQ(list.CurrentTransform(), 0u);
        // The region was added inside the group, so it refers to transform 1 and keeps its local x
        // of 1, without the outer origin of 7.
        const HitRegion& region = list.HitRegions()[0];
        EXPECT_EQ(region.transform, 1u);
        EXPECT_EQ(region.shape.x, 1); // local coordinates
    }

    TEST(DisplayListTests, EqualityComparesStringsArraysAndNaN)
    {
        PaintItem a;
        a.kind = ItemKind::TextRun;
        a.text = core::String("abc");
        PaintItem b = a;
        EXPECT_TRUE(a == b);
        b.text = core::String("abd");
        EXPECT_FALSE(a == b);
        b = a;
        b.rect.x = std::numeric_limits<float>::quiet_NaN();
        // An exact copy still differs, because NaN is not equal to itself. An item with a NaN
        // coordinate therefore compares as changed even against its own copy.
        PaintItem c = b;
        EXPECT_FALSE(b == c);
        c = a;
        c.stops.PushBack(GradientStop{});
        EXPECT_FALSE(a == c);
        c = a;
        c.filters.PushBack(FilterOp{});
        PaintItem d = a;
        // The two filter arrays are separate but have equal contents, so the items are equal; the
        // comparison goes by elements.
        d.filters.PushBack(FilterOp{});
        EXPECT_TRUE(c == d);
        d.filters[0].amount = 1;
        EXPECT_FALSE(c == d);
    }

    TEST(DisplayListTests, ItemScaling)
    {
        PaintItem text;
        text.kind = ItemKind::TextRun;
        text.fontSize = 10;
        // The first scale saves the unscaled size in layoutFontSize and later ones leave it alone,
        // while scale gathers the product: 2 * 2 = 4.
        text.Scale(2);
        EXPECT_EQ(text.layoutFontSize, 10);
        EXPECT_EQ(text.fontSize, 20);
        text.Scale(2);
        EXPECT_EQ(text.layoutFontSize, 10);
        EXPECT_EQ(text.fontSize, 40);
        EXPECT_EQ(text.scale, 4);

        vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, 7, 5);
        PaintItem image;
        image.kind = ItemKind::Image;
        image.tiled = 1;
        image.picture = &picture;
        image.sourceRect = R(1, 1, 2, 2);
        // No tile size was set, so it is taken from the picture: 7 by 5 scaled by 2 is 14 by 10.
        // The source rectangle is in the picture's own pixels and must not scale.
        image.Scale(2);
        EXPECT_EQ(image.tileWidth, 14);
        EXPECT_EQ(image.tileHeight, 10);
        ExpectRect(image.sourceRect, 1, 1, 2, 2);

        // Stop positions are lengths for shape 0 and double from 30 to 60. For shape 2 they do not
        // depend on the size and stay at 30.
        for (uint8_t shape : {uint8_t(0), uint8_t(2)})
        {
            PaintItem gradient;
            gradient.kind = ItemKind::Gradient;
            gradient.gradientShape = shape;
            gradient.stops.PushBack(GradientStop{0, 30, 0, {}});
            gradient.Scale(2);
            EXPECT_EQ(gradient.stops[0].position, shape == 2 ? 30 : 60);
        }

        PaintItem layer;
        // Whether amount scales depends on the filter's kind: for kind 0 it doubles from 3 to 6,
        // for kind 5 the 90 stays as it is. The offset is a length and doubles in the second
        // filter too.
        layer.filters.PushBack(FilterOp{0, 3, 1, 1, 1, 0});
        layer.filters.PushBack(FilterOp{5, 90, 1, 1, 1, 0});
        layer.Scale(2);
        EXPECT_EQ(layer.filters[0].amount, 6);
        EXPECT_EQ(layer.filters[1].amount, 90);
        EXPECT_EQ(layer.filters[1].offsetX, 2);
    }

    TEST(DisplayListTests, RoundedRectContains)
    {
        const RoundedRect shape = Rounded(0, 0, 20, 20, 10);
        struct Case
        {
            float x, y;
            bool inside;
        };
        // The left edge belongs to the shape and the right one does not, so neighbouring boxes do
        // not both claim a point. For the corner centred on (10, 10) with radius 10, (1, 1) gives
        // 81 + 81 = 162, over 100 and outside; (3, 3) gives 49 + 49 = 98, just inside.
        const Case cases[] = {
            {10, 0, true},   // top edge, past the corner boxes
            {0, 10, true},   // left edge is inside
            {20, 10, false}, // right edge is outside
            {1, 1, false},   // corner box, outside the ellipse
            {3, 3, true},    // corner box, inside the ellipse
            {10, 19.9f, true},
        };
        for (const Case& c : cases)
            EXPECT_EQ(shape.Contains(c.x, c.y), c.inside) << c.x << "," << c.y;
        EXPECT_TRUE(Rounded(0, 0, 20, 20, 0).Contains(0, 0));
        RoundedRect half = Rounded(0, 0, 20, 20, 0);
        half.radii[0] = 5; // one radius alone rounds nothing
        EXPECT_FALSE(half.IsRounded());
        EXPECT_TRUE(half.Contains(0, 0));
    }

    TEST(DisplayListTests, AppendListWithScrollAndFixedItems)
    {
        DisplayList nested;
        nested.FillRect(R(0, 100, 10, 10), 0xff000000);
        // Built by hand and added with AppendRaw so that the fixed flag can be set directly.
        PaintItem fixedItem;
        fixedItem.kind = ItemKind::FillRect;
        fixedItem.rect = R(0, 100, 10, 10);
        fixedItem.fixed = 1;
        nested.AppendRaw(static_cast<PaintItem&&>(fixedItem));
        PaintItem background;
        background.kind = ItemKind::Gradient;
        background.rect = R(0, 100, 10, 10);
        background.fixedBackground = 1;
        nested.AppendRaw(static_cast<PaintItem&&>(background));
        nested.AddHitRegion(Rounded(0, 100, 10, 10, 0), nullptr);
        nested.PushTransform(Matrix3D::Identity());
        nested.FillRect(R(0, 100, 10, 10), 0xff000000);
        nested.AddHitRegion(Rounded(0, 100, 10, 10, 0), nullptr);
        nested.PopTransform();

        DisplayList page;
        page.PushTransform(Matrix3D::Identity()); // an existing record shifts the appended indices
        page.PopTransform();
        page.PushClip(R(0, 0, 500, 500));
        // Moves the nested list by (5, 50) and scrolls it by 10. Ordinary items land at 100 + 50 -
        // 10 = 140; the fixed one skips the scroll and lands at 150. Both flags are cleared, so a
        // later append of the page treats these as ordinary items.
        page.AppendList(nested, 5, 50, 0, 10);
        const auto& items = page.Items();
        ExpectRect(items[3].rect, 5, 140, 10, 10);
        ExpectRect(items[4].rect, 5, 150, 10, 10);
        EXPECT_EQ(items[4].fixed, 0);
        EXPECT_EQ(items[5].fixedBackground, 0);
        // The page already had one record, so the nested record 0 becomes 1. The region inside it
        // counts from one and goes from 1 to 2.
        EXPECT_EQ(items[6].transformIndex, 1u);
        ExpectRect(items[7].rect, 0, 100, 10, 10); // inside the group: local
        // A transform group moves through its matrix, 50 - 10 = 40, which is why the fill and the
        // region inside keep their local y of 100.
        EXPECT_EQ(page.Transforms()[1].matrix.m[13], 40);
        // The nested record had no clip of its own and takes the page's current one.
        ASSERT_TRUE(page.Transforms()[1].clip.HasValue());
        ExpectRect(page.Transforms()[1].clip.Value(), 0, 0, 500, 500);

        const auto& regions = page.HitRegions();
        ASSERT_EQ(regions.Count(), 2u);
        EXPECT_EQ(regions[0].shape.y, 140);
        EXPECT_EQ(regions[0].transform, 0u);
        ASSERT_TRUE(regions[0].clip.HasValue());
        EXPECT_EQ(regions[1].transform, 2u);
        EXPECT_EQ(regions[1].shape.y, 100);
    }

    TEST(DisplayListTests, AppendHitRegionsKeepFixed)
    {
        // A fixed region is a page's copy of a fixed box: it stays fixed only when asked, and never scrolls.
        DisplayList fixedSource;
        DisplayList plain;
        plain.AddHitRegion(Rounded(0, 10, 5, 5, 0), nullptr);
        // Asking to keep fixed flags does not make an ordinary region fixed.
        fixedSource.AppendHitRegions(plain, 0, 0, true, 0, 0, 0);
        EXPECT_EQ(fixedSource.HitRegions()[0].fixed, 0);
        // HitRegions() gives const access, so the flag is set through a cast; the list itself is
        // not const.
        const_cast<HitRegion&>(fixedSource.HitRegions()[0]).fixed = 1;

        DisplayList kept;
        // The last argument is the vertical scroll. The fixed region ignores the 7 and stays at
        // 10, while the plain one below moves to 10 - 7 = 3.
        kept.AppendHitRegions(fixedSource, 0, 0, true, 0, 0, 7);
        EXPECT_EQ(kept.HitRegions()[0].fixed, 1);
        EXPECT_EQ(kept.HitRegions()[0].shape.y, 10);
        DisplayList unfixed;
        unfixed.AppendHitRegions(fixedSource, 0, 0, false, 0, 0, 7);
        EXPECT_EQ(unfixed.HitRegions()[0].fixed, 0);
        DisplayList scrolled;
        scrolled.AppendHitRegions(plain, 0, 0, false, 0, 0, 7);
        EXPECT_EQ(scrolled.HitRegions()[0].shape.y, 3);
    }

    TEST(DisplayListTests, CopyKeepsEachItemRegionAndTransformOnce)
    {
        // The copy a page keeps for hit testing: nothing doubled, fixed flags and transforms as painted.
        DisplayList list;
        list.FillRect(R(0, 0, 10, 10), 0xff0000ffu);
        list.AddHitRegion(Rounded(0, 0, 10, 10, 0), nullptr);
        list.PushTransform(Matrix3D::Translation(20, 0, 0));
        list.FillRect(R(0, 0, 5, 5), 0xff00ff00u);
        list.AddHitRegion(Rounded(0, 0, 5, 5, 0), nullptr);
        list.PopTransform();
        list.AddHitRegion(Rounded(0, 40, 30, 10, 0), nullptr);
        // Marks items from the first index on and regions from the second. The item count as first
        // index selects no items, and 2 selects just the last region.
        list.MarkFixed(list.Items().Count(), 2);

        const DisplayList copy = list.Copy();
        ASSERT_EQ(copy.Items().Count(), list.Items().Count());
        ASSERT_EQ(copy.HitRegions().Count(), 3u);
        ASSERT_EQ(copy.Transforms().Count(), list.Transforms().Count());
        for (uint64_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(copy.HitRegions()[i].fixed, list.HitRegions()[i].fixed) << i;
            EXPECT_EQ(copy.HitRegions()[i].transform, list.HitRegions()[i].transform) << i;
            ExpectRect(PaintRect{copy.HitRegions()[i].shape.x, copy.HitRegions()[i].shape.y,
                                 copy.HitRegions()[i].shape.width, copy.HitRegions()[i].shape.height},
                       list.HitRegions()[i].shape.x, list.HitRegions()[i].shape.y, list.HitRegions()[i].shape.width,
                       list.HitRegions()[i].shape.height);
        }
        EXPECT_EQ(copy.HitRegions()[2].fixed, 1);
        EXPECT_NE(copy.HitRegions()[1].transform, 0u);
        // A point in page space: the group's move by 20 is undone, so x = 22 becomes 2 locally.
        // This shows that the copied region still refers to a usable transform.
        float x = 22, y = 1;
        ASSERT_TRUE(copy.MapToTransform(copy.HitRegions()[1].transform, x, y));
        EXPECT_FLOAT_EQ(x, 2);
    }

    TEST(DisplayListTests, KeptHitRegionsAreSharedUntilEitherListChanges)
    {
        // A page keeps its painted regions for input while the list goes to be drawn: one array
        // for both, until a change to one of them (a scale to device pixels, a further region)
        // gives that one regions of its own and leaves the other's as they were.
        DisplayList list;
        list.AddHitRegion(Rounded(0, 0, 10, 10, 0), nullptr);
        list.AddHitRegion(Rounded(0, 20, 10, 10, 0), nullptr);
        const DisplayList kept = list.HitTestCopy();
        const DisplayList copy = list.Copy();
        // Compares addresses, not contents: both lists must return the very same array.
        EXPECT_EQ(&kept.HitRegions(), &list.HitRegions());
        EXPECT_EQ(&copy.HitRegions(), &list.HitRegions());

        // Scaling gives this list regions of its own, with y going from 20 to 40. The two copies
        // must not see the change.
        list.Scale(2);
        EXPECT_NE(&kept.HitRegions(), &list.HitRegions());
        EXPECT_EQ(list.HitRegions()[1].shape.y, 40);
        EXPECT_EQ(kept.HitRegions()[1].shape.y, 20);
        EXPECT_EQ(copy.HitRegions()[1].shape.y, 20);

        DisplayList alone = kept.HitTestCopy();
        alone.AddHitRegion(Rounded(0, 40, 10, 10, 0), nullptr);
        // From index 0 on, so every region of this list becomes fixed. Those of kept must stay
        // unfixed, although alone started out sharing them.
        alone.MarkFixed(0, 0);
        EXPECT_EQ(alone.HitRegions().Count(), 3u);
        EXPECT_EQ(alone.HitRegions()[0].fixed, 1);
        EXPECT_EQ(kept.HitRegions().Count(), 2u);
        EXPECT_EQ(kept.HitRegions()[0].fixed, 0);
        // The changes to list and alone left these two sharing one array.
        EXPECT_EQ(&copy.HitRegions(), &kept.HitRegions());
        // A list without any region still has to return a valid empty array.
        EXPECT_TRUE(DisplayList().HitRegions().IsEmpty());
    }

    TEST(DisplayListTests, ManySmallMergesStayLinear)
    {
        // Invisible subtrees and frames merge their own small lists one after another: each merge
        // must not copy everything merged before it.
        DisplayList one;
        one.FillRect(R(0, 0, 1, 1), 0xff000000u);
        one.AddHitRegion(Rounded(0, 0, 1, 1, 0), nullptr);
        DisplayList regionOnly;
        regionOnly.AddHitRegion(Rounded(0, 0, 2, 2, 0), nullptr);
        DisplayList merged;
        // Large enough to make a quadratic merge show: copying all earlier items each time would
        // mean about 20 billion item copies, and the test would all but hang. There is no time
        // limit in the code; the checks below cover counts and the last positions.
        const uint64_t merges = 200000;
        for (uint64_t i = 0; i < merges; ++i)
        {
            merged.AppendList(one, 0, float(i), 0, 0);
            merged.AppendHitRegions(regionOnly, float(i), 0, false, 0, 0, 0);
        }
        ASSERT_EQ(merged.Items().Count(), merges);
        ASSERT_EQ(merged.HitRegions().Count(), 2 * merges);
        // The last index, 199999, is small enough for a float to hold exactly, so plain equality
        // works.
        EXPECT_EQ(merged.Items()[merges - 1].rect.y, float(merges - 1));
        EXPECT_EQ(merged.HitRegions()[2 * merges - 1].shape.x, float(merges - 1));
    }

    TEST(DisplayListTests, ListScaleAndMapToTransform)
    {
        DisplayList list;
        list.PushTransform(Matrix3D::Translation(10, 0, 0));
        list.PushClip(R(0, 0, 5, 5));
        list.PushTransform(Matrix3D::Scale(2, 2, 1));
        list.PopTransform();
        list.PopClip();
        list.PopTransform();
        // A scale of 0 in x flattens the plane to a line, so the matrix has no inverse and no
        // point can be mapped back.
        list.PushTransform(Matrix3D::Scale(0, 1, 1)); // singular
        list.PopTransform();

        // Mapping goes from the outermost record inwards: 14 - 10 = 4 passes the inner record's
        // clip of 0 to 5, then halving gives 2. With x = 16 the first step gives 6, outside that
        // clip, and the call reports failure.
        float x = 14, y = 4;
        ASSERT_TRUE(list.MapToTransform(2, x, y));
        EXPECT_FLOAT_EQ(x, 2);
        EXPECT_FLOAT_EQ(y, 2);
        x = 16; // outside the clip of the inner record (in the outer record's space)
        y = 4;
        EXPECT_FALSE(list.MapToTransform(2, x, y));
        x = 1;
        y = 1;
        EXPECT_FALSE(list.MapToTransform(3, x, y));

        Matrix3D behind; // w = -1 everywhere
        behind.m[15] = -1;
        // This becomes transform 4. A point with negative w lies behind the viewer and cannot be
        // hit.
        list.PushTransform(behind);
        list.PopTransform();
        EXPECT_FALSE(list.MapToTransform(4, x, y));

        // Moves and clips are lengths and double, from 10 to 20 and from 5 to 10. The scale factor
        // in m[0] is a ratio and stays 2, or content would be enlarged twice.
        list.Scale(2);
        EXPECT_EQ(list.Transforms()[0].matrix.m[12], 20);
        EXPECT_EQ(list.Transforms()[1].matrix.m[0], 2);
        ExpectRect(list.Transforms()[1].clip.Value(), 0, 0, 10, 10);
        // The earlier point (14, 4) in doubled pixels: 28 - 20 = 8 is within the clip of 10, and 8
        // / 2 = 4, twice the earlier local result.
        x = 28;
        y = 8;
        ASSERT_TRUE(list.MapToTransform(2, x, y));
        EXPECT_FLOAT_EQ(x, 4);
        EXPECT_FLOAT_EQ(y, 4);
    }

    TEST(DisplayListTests, TransformRectBoundsGivesUp)
    {
        const layout::LayoutRect rect{1.1f, 2.2f, 3.3f, 4.4f};
        // Exact equality is meant: a width worked out again as right minus left could differ from
        // 3.3 in its last digit.
        const layout::LayoutRect same = layout::TransformRectBounds(rect, Matrix3D::Identity());
        EXPECT_EQ(same.x, rect.x);
        EXPECT_EQ(same.width, rect.width);
        Matrix3D perspective;
        perspective.m[3] = -1; // w = 1 - x: behind the viewer for x >= 1
        // The rectangle spans x from 1.1 to 4.4, so w is negative at every corner. No meaningful
        // bounds exist, and the rectangle comes back as it was.
        const layout::LayoutRect unchanged = layout::TransformRectBounds(rect, perspective);
        EXPECT_EQ(unchanged.x, rect.x);
        EXPECT_EQ(unchanged.height, rect.height);
        // A quarter turn takes (x, y) to (-y, x), so a 10 by 20 box covers x from -20 to 0 and y
        // from 0 to 10: width and height change places.
        const layout::LayoutRect rotated =
            layout::TransformRectBounds({0, 0, 10, 20}, Matrix3D::Rotation(0, 0, 1, 90));
        EXPECT_FLOAT_EQ(rotated.x, -20);
        EXPECT_FLOAT_EQ(rotated.width, 20);
        EXPECT_FLOAT_EQ(rotated.height, 10);
    }
    }
}
