// Offscreen layers, coverage masks, rectangle clips, clip paths, luminance
// masks and the reach of filter regions.

#include "SvgTestSupport.h"

#include "browser/graphics/PaintTarget.h"

#include <memory>

namespace layer_tests
{
using browser::Matrix2D;
using browser::graphics::CoverageMask;
using browser::graphics::CoverageRasteriser;
using browser::graphics::FloatRect;
using browser::svg::ClipPath;
using browser::svg::Filter;
using browser::svg::FilterPrimitive;
using browser::svg::FilterType;
using browser::svg::Mask;
using browser::svg::OptionalBox;
using browser::svg::PaintContext;
using namespace svgtest;

TEST(SvgClipToRect, WholePixelsNarrowTheAreaAndHalfPixelsMakeAMask)
{
    Canvas canvas(40, 40);
    CoverageRasteriser rasteriser;
    PaintContext context = canvas.Context();
    // The matrix doubles and then shifts by 1, so the rectangle (2, 3, 5, 4) lands at x = 2 * 2 +
    // 1 = 5 and y = 2 * 3 + 1 = 7, 10 wide and 8 high. Those are whole pixels, so narrowing the
    // area is enough and the mask pointer stays null.
    context.matrix = Matrix2D{2, 0, 0, 2, 1, 1};
    CoverageMask mask;
    ASSERT_TRUE(browser::svg::ClipToRect(rasteriser, FloatRect{2, 3, 5, 4}, context, mask));
    EXPECT_TRUE(context.area == (core::Rect<int>{5, 7, 10, 8}));
    EXPECT_EQ(context.mask, nullptr);

    // The rectangle now spans x = 10.5 .. 15.5: pixels 10 and 15 are half covered, 12 fully. The
    // context points at the caller's mask instead of owning one, so the mask has to outlive the
    // use of the context.
    PaintContext half = canvas.Context();
    ASSERT_TRUE(browser::svg::ClipToRect(rasteriser, FloatRect{10.5f, 2, 5, 6}, half, mask));
    ASSERT_EQ(half.mask, &mask);
    EXPECT_NEAR(mask.At(10, 4), 0.5f, 1e-5);
    EXPECT_NEAR(mask.At(12, 4), 1.0f, 1e-5);
    EXPECT_NEAR(mask.At(15, 4), 0.5f, 1e-5);
    EXPECT_EQ(mask.At(9, 4), 0.0f);

    // A rectangle that misses the 40 x 40 area is reported by the result alone: false means
    // nothing is left to paint.
    PaintContext outside = canvas.Context();
    EXPECT_FALSE(browser::svg::ClipToRect(rasteriser, FloatRect{50, 50, 5, 5}, outside, mask));
}

TEST(SvgClipPaths, ChildrenUniteRatherThanSum)
{
    Canvas canvas(8, 8);
    CoverageRasteriser rasteriser;
    ClipPath clip;
    // Two children each covering half of pixel (0, 0), in different halves: 0.5 + 0.5 − 0.25.
    clip.AddChild(NewRect(0, 0, 0.5f, 1));
    // The first child takes the left half of the pixel and this one the lower half, so they share
    // a quarter. Plain addition would give 1.0, the same as a fully covered pixel.
    clip.AddChild(NewRect(0, 0.5f, 1, 0.5f));
    CoverageMask mask;
    ASSERT_TRUE(browser::svg::BuildClipPath(rasteriser, clip, {}, Matrix2D{}, canvas.Context(), mask));
    EXPECT_NEAR(mask.At(0, 0), 0.75f, 1e-5);
}

// False from BuildClipPath means that the element is hidden, not that it is unclipped; a caller
// must not go on painting without a mask.
TEST(SvgClipPaths, EmptyOrGeometrylessOrNestedEmptyHideTheElement)
{
    Canvas canvas(8, 8);
    CoverageRasteriser rasteriser;
    CoverageMask mask;
    ClipPath empty;
    EXPECT_FALSE(browser::svg::BuildClipPath(rasteriser, empty, {}, Matrix2D{}, canvas.Context(), mask));

    ClipPath geometryless;
    geometryless.AddChild(NewRect(0, 0, 0, 4));
    EXPECT_FALSE(browser::svg::BuildClipPath(rasteriser, geometryless, {}, Matrix2D{}, canvas.Context(), mask));

    ClipPath nested;
    nested.AddChild(NewRect(0, 0, 4, 4));
    // The outer path has a child with real area, but it is clipped in turn by a path without
    // children, so nothing is left of it.
    nested.clipPath = &empty;
    EXPECT_FALSE(browser::svg::BuildClipPath(rasteriser, nested, {}, Matrix2D{}, canvas.Context(), mask));

    ClipPath boxUnits;
    boxUnits.units = browser::svg::kObjectBoundingBox;
    boxUnits.AddChild(NewRect(0, 0, 1, 1));
    // The box exists but has no height, so the unit square has no area to map onto. With the box
    // (2, 2, 4, 4) below it becomes 2 .. 6 on both axes, which leaves pixel 1 outside and pixel 3
    // inside.
    EXPECT_FALSE(browser::svg::BuildClipPath(rasteriser, boxUnits, FloatRect{0, 0, 4, 0}, Matrix2D{},
                                             canvas.Context(), mask));
    ASSERT_TRUE(browser::svg::BuildClipPath(rasteriser, boxUnits, FloatRect{2, 2, 4, 4}, Matrix2D{},
                                            canvas.Context(), mask));
    EXPECT_EQ(mask.At(1, 1), 0.0f);
    EXPECT_EQ(mask.At(3, 3), 1.0f);
}

TEST(SvgMasks, LuminanceOfTheContent)
{
    struct Case
    {
        uint8_t r, g, b, a;
        float coverage;
    };
    // Coverage is luminance times alpha: opaque black and transparent white both give 0. Grey 128
    // gives 128 / 255, about 0.502, so the colour is weighed as stored, without conversion to
    // linear light.
    const Case cases[] = {{255, 255, 255, 255, 1.0f}, {0, 0, 0, 255, 0.0f}, {255, 255, 255, 0, 0.0f},
                          {128, 128, 128, 255, 128 / 255.0f}};
    for (const Case& c : cases)
    {
        Canvas canvas(10, 10);
        CoverageRasteriser rasteriser;
        Mask mask;
        // No bounding box is passed to BuildMask here, and the default mask units need one, so the
        // region has to be in user space.
        mask.maskUnits = browser::svg::kUserSpaceOnUse;
        auto* content = NewRect(0, 0, 10, 10);
        SetColour(content->fill, c.r, c.g, c.b, c.a);
        mask.content.AddChild(content);
        CoverageMask out;
        ASSERT_TRUE(browser::svg::BuildMask(rasteriser, mask, {}, Matrix2D{}, canvas.Context(), out));
        EXPECT_NEAR(out.At(5, 5), c.coverage, 1e-3) << int(c.r) << " " << int(c.a);
    }
}

TEST(SvgMasks, BoundingBoxUnitsWithAnEmptyBoxHideTheElement)
{
    Canvas canvas(10, 10);
    CoverageRasteriser rasteriser;
    Mask mask;
    CoverageMask out;
    EXPECT_FALSE(browser::svg::BuildMask(rasteriser, mask, {}, Matrix2D{}, canvas.Context(), out));
    EXPECT_FALSE(browser::svg::BuildMask(rasteriser, mask, FloatRect{1, 1, 0, 5}, Matrix2D{}, canvas.Context(), out));
    // Content units alone are enough to need a box, even when the region itself no longer does.
    mask.maskUnits = browser::svg::kUserSpaceOnUse;
    mask.contentUnits = browser::svg::kObjectBoundingBox;
    EXPECT_FALSE(browser::svg::BuildMask(rasteriser, mask, {}, Matrix2D{}, canvas.Context(), out));
}

TEST(SvgFilterRegions, MarginFromOffsetsAndBlurs)
{
    struct Case
    {
        const char* name;
        FilterType type;
        float dx, dy, sigma;
        int repeat;
        int margin;
    };
    // A blur adds 3 deviations and a pixel (3 * 2 + 1 = 7), an offset adds |dx| + |dy| and a pixel
    // (10 + 5 + 1 = 16). The drop shadow takes both terms: 4 + 8 = 12. The deviation is capped
    // before the total: 3 * 500 + 1 = 1501, and four such blurs would pass 4096.
    const Case cases[] = {
        {"blur of 2 reaches 3 deviations and a pixel", FilterType::GaussianBlur, 0, 0, 2, 1, 7},
        {"offset (10, -5)", FilterType::Offset, 10, -5, 0, 1, 16},
        {"a huge deviation is limited to 500", FilterType::GaussianBlur, 0, 0, 1e9f, 1, 1501},
        {"the whole margin is limited to 4096", FilterType::GaussianBlur, 0, 0, 1e9f, 4, 4096},
        {"a drop shadow adds both", FilterType::DropShadow, 3, 4, 1, 1, 12},
        {"a flood reaches nothing", FilterType::Flood, 50, 50, 50, 1, 0},
    };
    for (const Case& c : cases)
    {
        Filter filter;
        for (int i = 0; i < c.repeat; ++i)
        {
            FilterPrimitive primitive;
            primitive.type = c.type;
            primitive.dx = c.dx;
            primitive.dy = c.dy;
            primitive.stdDeviationX = c.sigma;
            filter.primitives.PushBack(primitive);
        }
        EXPECT_EQ(browser::svg::FilterMargin(filter, 1), c.margin) << c.name;
    }
}

TEST(SvgCompositeLayer, HalfOpacityBlackOverWhite)
{
    Canvas target(2, 2);
    target.Fill(255, 255, 255, 255);
    Canvas layer(2, 2);
    layer.Fill(0, 0, 0, 255);
    // Black at half opacity leaves 255 * 0.5 = 127.5 of the white, hence 128 with a tolerance of
    // 1. Alpha stays 255 because the target was opaque.
    browser::graphics::CompositeLayer(target.Target(), target.Target().Rect(), layer.Target(), 0.5f, nullptr);
    EXPECT_TRUE(PixelIs(target.At(1, 1), 128, 128, 128, 255, 1));

    // The mask multiplies the opacity; outside it nothing changes.
    Canvas masked(2, 1);
    masked.Fill(255, 255, 255, 255);
    // The mask's rectangle holds only pixel (0, 0). Pixel (1, 0) lies beyond it and counts as
    // uncovered, although the layer has black there.
    CoverageMask mask(core::Rect<int>{0, 0, 1, 1});
    mask.values[0] = 0.5f;
    browser::graphics::CompositeLayer(masked.Target(), masked.Target().Rect(), layer.Target(), 1, &mask);
    EXPECT_TRUE(PixelIs(masked.At(0, 0), 128, 128, 128, 255, 1));
    EXPECT_TRUE(PixelIs(masked.At(1, 0), 255, 255, 255, 255));
}
}
