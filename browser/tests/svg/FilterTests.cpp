// The filter engine: each primitive over a small source, input resolution,
// colour spaces, turbulence noise and the memory bounds of a run.

#include "SvgTestSupport.h"

#include "browser/graphics/FilterEffects.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace filter_tests
{
using browser::Matrix2D;
using browser::graphics::FilterContext;
using browser::graphics::FilterTarget;
using browser::graphics::FloatRect;
using browser::svg::Filter;
using browser::svg::FilterInput;
using browser::svg::FilterPrimitive;
using browser::svg::FilterType;
using namespace svgtest;

namespace
{
    // Linear light is off by default here, whereas the parsed primitives in the builder tests have
    // it on. Channel values therefore pass through unconverted unless a test asks for it, which
    // keeps the expected bytes easy to work out.
    FilterPrimitive Primitive(FilterType type, uint8_t linear = 0)
    {
        FilterPrimitive p;
        p.type = type;
        p.linearRGB = linear;
        return p;
    }

    // Kind 1 is the source graphic, 2 its alpha, and 4 the result of the primitive at the index.
    // The index matters for kind 4 alone.
    FilterInput Input(uint8_t kind, uint64_t index = 0) { return FilterInput{kind, index}; }

    // Runs the filter over the source at the given transform; the region is the whole canvas in device pixels.
    void RunFilter(const Filter& filter, const Canvas& source, Canvas& destination, Matrix2D matrix = {},
                   uint64_t budget = FilterContext::FilterByteBudget, uint64_t* peak = nullptr)
    {
        FilterTarget target;
        target.matrix = matrix;
        target.viewportWidth = float(source.Target().width);
        target.viewportHeight = float(source.Target().height);
        Matrix2D inverse;
        // ASSERT_TRUE returns from the enclosing function and so needs one that returns void,
        // which is why the peak comes back through a pointer.
        ASSERT_TRUE(matrix.Invert(inverse) || matrix.a == 0);
        // The filter region is given in user space, so the canvas rectangle goes through the
        // inverse matrix. At a scale of 2, a canvas of 20 by 4 pixels becomes a region of 10 by 2
        // units that covers the same pixels.
        const FloatRect region = browser::graphics::TransformedBounds(
            inverse, FloatRect{0, 0, float(source.Target().width), float(source.Target().height)});
        FilterContext context(filter, target, region, source.Target());
        // The budget must be set before the run that it limits, and the peak is read after it.
        context.SetByteBudget(budget);
        context.Run(destination.Target());
        if (peak)
            *peak = context.PeakBytes();
    }

    // Writes the four bytes as they are, so colours must be given premultiplied by alpha:
    // half-transparent red is 128, 0, 0, 128. There is no bounds check; the square must lie within
    // the canvas.
    void PaintSquare(Canvas& canvas, int x0, int y0, int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x)
            {
                uint8_t* p = const_cast<uint8_t*>(canvas.At(x, y));
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = a;
            }
    }
}

TEST(SvgFilters, FloodWritesOnlyItsSubregion)
{
    Filter filter;
    filter.primitiveUnits = browser::svg::kUserSpaceOnUse;
    FilterPrimitive flood = Primitive(FilterType::Flood, 1);
    // Opaque red, with red in the lowest byte. Its channels are all 0 or 255, which the linear
    // light conversion leaves unchanged, so the test can switch it on and still expect exact
    // bytes.
    flood.floodColour = 0xff0000ffu;
    flood.xGiven = flood.yGiven = flood.widthGiven = flood.heightGiven = 1;
    flood.x = Px(2);
    flood.y = Px(2);
    flood.width = Px(3);
    flood.height = Px(3);
    filter.primitives.PushBack(flood);
    Canvas source(8, 8);
    Canvas destination(8, 8);
    // A non-zero background makes any write outside the flood visible. The flood covers pixels 2
    // to 4 on both axes, so 1 and 5 must keep the background.
    destination.Fill(0, 0, 40, 40);
    RunFilter(filter, source, destination);
    EXPECT_TRUE(PixelIs(destination.At(3, 3), 255, 0, 0, 255));
    EXPECT_TRUE(PixelIs(destination.At(1, 3), 0, 0, 40, 40));
    EXPECT_TRUE(PixelIs(destination.At(5, 5), 0, 0, 40, 40));
}

TEST(SvgFilters, OffsetIsScaledAndRoundedToDevicePixels)
{
    Filter filter;
    FilterPrimitive offset = Primitive(FilterType::Offset);
    offset.dx = 3.4f;
    filter.primitives.PushBack(offset);
    Canvas source(20, 4);
    PaintSquare(source, 0, 0, 2, 0, 255, 0, 255);
    Canvas destination(20, 4);
    // The fill proves that the result replaces the destination inside the filtered area:
    // transparent output pixels must come out as 0, not as 9.
    destination.Fill(9, 9, 9, 9);
    RunFilter(filter, source, destination, Matrix2D{2, 0, 0, 2, 0, 0});
    // 3.4 × 2 = 6.8 rounds to 7; what shifts in from outside the area is transparent.
    EXPECT_TRUE(PixelIs(destination.At(7, 0), 0, 255, 0, 255));
    // The square is two pixels wide, so after moving by 7 it covers columns 7 and 8, and column 9
    // is the first clear one.
    EXPECT_TRUE(PixelIs(destination.At(8, 1), 0, 255, 0, 255));
    EXPECT_TRUE(PixelIs(destination.At(9, 0), 0, 0, 0, 0));
    EXPECT_TRUE(PixelIs(destination.At(0, 0), 0, 0, 0, 0));
}

TEST(SvgFilters, BlurAlongOneAxisAndItsBoxSizes)
{
    // A one-pixel vertical line blurred horizontally only.
    Filter filter;
    // Only the horizontal deviation is set. With none vertically, the rows cannot mix and must all
    // be alike, which the first loop checks.
    FilterPrimitive blur = Primitive(FilterType::GaussianBlur);
    blur.stdDeviationX = 1;
    filter.primitives.PushBack(blur);
    Canvas source(11, 5);
    for (int y = 0; y < 5; ++y)
        PaintSquare(source, 5, y, 1, 255, 255, 255, 255);
    Canvas destination(11, 5);
    RunFilter(filter, source, destination);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(destination.At(5, y)[3], destination.At(5, 2)[3]) << y;
    EXPECT_LT(destination.At(5, 2)[3], 255);
    EXPECT_GT(destination.At(4, 2)[3], 0);
    // Box size 2 (σ = 1) is the even case: windows (2, 1), (1, 2) and (2, 2) are symmetric overall.
    EXPECT_EQ(destination.At(4, 2)[3], destination.At(6, 2)[3]);
    EXPECT_EQ(destination.At(3, 2)[3], destination.At(7, 2)[3]);
    // Column 1 is four pixels away from the line, further than three boxes of this size can carry
    // any colour.
    EXPECT_EQ(destination.At(1, 2)[3], 0);

    // σ above 500 behaves as 500.
    std::vector<float> a(32 * 4, 0.0f), b(32 * 4, 0.0f);
    // Each buffer holds 32 pixels of four floats, with a single 1 in the last channel of pixel 16.
    a[16 * 4 + 3] = 1;
    b[16 * 4 + 3] = 1;
    core::Array<float> scratch;
    browser::graphics::ThreeBoxBlur(a.data(), 4, 32, 940, scratch);
    // The box size is the deviation times 1.8799713, rounded to the nearest whole number: 500
    // gives 939.99 + 0.5, floored to 940.
    browser::graphics::ThreeBoxBlur(b.data(), 4, 32, int32_t(std::floor(500 * 1.8799713 + 0.5)), scratch);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

// A primitive may read results made before it. Primitive 1 names itself, and primitive 2 names
// index 7, which does not exist; both must use the result just before them. The source is blank,
// so the green of the flood survives only if that happens.
TEST(SvgFilters, InputsNamingThemselvesOrLaterResultsTakeThePreviousOne)
{
    Filter filter;
    FilterPrimitive flood = Primitive(FilterType::Flood);
    flood.floodColour = 0xff00ff00u;
    filter.primitives.PushBack(flood);
    FilterPrimitive offset = Primitive(FilterType::Offset);
    offset.in = Input(4, 1);
    filter.primitives.PushBack(offset);
    FilterPrimitive later = Primitive(FilterType::Offset);
    later.in = Input(4, 7);
    filter.primitives.PushBack(later);
    Canvas source(4, 4);
    Canvas destination(4, 4);
    RunFilter(filter, source, destination);
    EXPECT_TRUE(PixelIs(destination.At(2, 2), 0, 255, 0, 255));
}

TEST(SvgFilters, MergeLaysLaterInputsOnTop)
{
    Filter filter;
    FilterPrimitive merge = Primitive(FilterType::Merge);
    // The alpha silhouette goes first and so lies at the bottom, with the colour drawn over it.
    merge.mergeInputs.PushBack(Input(2));
    merge.mergeInputs.PushBack(Input(1));
    filter.primitives.PushBack(merge);
    Canvas source(4, 4);
    PaintSquare(source, 0, 0, 4, 128, 0, 0, 128);
    Canvas destination(4, 4);
    RunFilter(filter, source, destination);
    // Half-transparent red over its own black silhouette: (128 + 0.5·0, 0, 0, 0.5 + 0.5·0.5).
    EXPECT_TRUE(PixelIs(destination.At(1, 1), 128, 0, 0, 191, 1));
}

// Works on premultiplied colour. For over, red 0.5 lies on blue weighted by 1 - 0.5, giving 128,
// 0, 128 and full alpha. For xor the opaque flood removes the source entirely, and the flood keeps
// the half that the source leaves uncovered.
TEST(SvgFilters, CompositeOperatorsKeepColourWithinAlpha)
{
    struct Case
    {
        const char* name;
        uint8_t op;
        float k[4];
        int expected[4];
    };
    // in = SourceGraphic (0.5 red premultiplied, alpha 0.5); in2 = a flood of opaque blue.
    const Case cases[] = {
        {"arithmetic k2 = 1 reproduces in", 6, {0, 1, 0, 0}, {128, 0, 0, 128}},
        {"over", 0, {}, {128, 0, 128, 255}},
        {"in", 1, {}, {128, 0, 0, 128}},
        {"out", 2, {}, {0, 0, 0, 0}},
        {"xor", 4, {}, {0, 0, 128, 128}},
        {"arithmetic k4 = 1 is clamped to alpha", 6, {0, 0, 0, 1}, {255, 255, 255, 255}},
        {"lighter", 5, {}, {128, 0, 255, 255}},
    };
    for (const Case& c : cases)
    {
        Filter filter;
        FilterPrimitive flood = Primitive(FilterType::Flood);
        flood.floodColour = 0xffff0000u;
        filter.primitives.PushBack(flood);
        FilterPrimitive composite = Primitive(FilterType::Composite);
        composite.in = Input(1);
        composite.in2 = Input(4, 0);
        composite.compositeOperator = c.op;
        // The factors are set for every row, but they matter for the arithmetic operator alone;
        // the other rows leave them at 0.
        composite.k1 = c.k[0];
        composite.k2 = c.k[1];
        composite.k3 = c.k[2];
        composite.k4 = c.k[3];
        filter.primitives.PushBack(composite);
        Canvas source(2, 2);
        source.Fill(128, 0, 0, 128);
        Canvas destination(2, 2);
        RunFilter(filter, source, destination);
        EXPECT_TRUE(PixelIs(destination.At(0, 0), c.expected[0], c.expected[1], c.expected[2], c.expected[3], 1))
            << c.name;
    }
}

TEST(SvgFilters, BlendNormalAndTransparentSources)
{
    // Mode 0 is normal blending. The source has one opaque pixel and one transparent one, so a
    // single run shows both cases.
    for (uint8_t mode = 0; mode < 16; ++mode)
    {
        Filter filter;
        FilterPrimitive flood = Primitive(FilterType::Flood);
        // Unpacked from the lowest byte up, this is red 0x20, green 0x40 and blue 0x80, the order
        // expected below.
        flood.floodColour = 0xff804020u;
        filter.primitives.PushBack(flood);
        FilterPrimitive blend = Primitive(FilterType::Blend);
        blend.in = Input(1);
        blend.in2 = Input(4, 0);
        blend.blendMode = mode;
        filter.primitives.PushBack(blend);
        Canvas source(2, 1);
        PaintSquare(source, 0, 0, 1, 10, 200, 30, 255);
        Canvas destination(2, 1);
        RunFilter(filter, source, destination);
        // A transparent source shows the backdrop whatever the mode.
        EXPECT_TRUE(PixelIs(destination.At(1, 0), 0x20, 0x40, 0x80, 255, 1)) << int(mode);
        if (mode == 0)
        {
            EXPECT_TRUE(PixelIs(destination.At(0, 0), 10, 200, 30, 255, 1));
        }
    }
}

TEST(SvgFilters, LinearLightConvertsSourceGraphicButNeverSourceAlpha)
{
    // An offset by 0 in linear light round-trips a colour; a colour matrix that
    // halves red shows the conversion (sRGB 188 is linear 0.5, halved 0.25 is sRGB 137).
    Filter filter;
    FilterPrimitive matrix = Primitive(FilterType::ColorMatrix, 1);
    // The first entry scales red by itself; the rest of the matrix keeps its default.
    matrix.colourMatrix[0] = 0.5f;
    filter.primitives.PushBack(matrix);
    Canvas source(1, 1);
    source.Fill(188, 0, 0, 255);
    Canvas destination(1, 1);
    RunFilter(filter, source, destination);
    EXPECT_TRUE(PixelIs(destination.At(0, 0), 137, 0, 0, 255, 1));

    Filter alpha;
    FilterPrimitive offset = Primitive(FilterType::Offset, 1);
    offset.in = Input(2);
    alpha.primitives.PushBack(offset);
    Canvas half(1, 1);
    half.Fill(100, 100, 100, 128);
    Canvas silhouette(1, 1);
    RunFilter(alpha, half, silhouette);
    // Alpha is coverage, not light, so it must come through unchanged even with linear light on.
    // Converted like a colour, 128 would drop to about 55.
    EXPECT_TRUE(PixelIs(silhouette.At(0, 0), 0, 0, 0, 128));
}

TEST(SvgFilters, ComponentTransferFunctions)
{
    struct Case
    {
        const char* name;
        uint8_t type;
        std::vector<float> table;
        float slope, intercept, amplitude, exponent, offset;
        int expected;
    };
    // Red channel 0.4 (102) through each function type.
    const Case cases[] = {
        {"identity", 0, {}, 1, 0, 1, 1, 0, 102},
        {"table", 1, {0, 1, 0}, 1, 0, 1, 1, 0, 204},
        {"empty table is identity", 1, {}, 1, 0, 1, 1, 0, 102},
        {"discrete", 2, {0.1f, 0.9f}, 1, 0, 1, 1, 0, 26},
        {"linear", 3, {}, 2, 0.1f, 1, 1, 0, 230},
        {"gamma clamps", 4, {}, 1, 0, 4, 1, 0, 255},
    };
    for (const Case& c : cases)
    {
        Filter filter;
        FilterPrimitive transfer = Primitive(FilterType::ComponentTransfer);
        // Slot 0 is the red channel; the other channels keep their default function.
        auto& f = transfer.transfer[0];
        f.type = c.type;
        for (float v : c.table)
            f.table.PushBack(v);
        f.slope = c.slope;
        f.intercept = c.intercept;
        f.amplitude = c.amplitude;
        f.exponent = c.exponent;
        f.offset = c.offset;
        filter.primitives.PushBack(transfer);
        Canvas source(1, 1);
        source.Fill(102, 0, 0, 255);
        Canvas destination(1, 1);
        RunFilter(filter, source, destination);
        EXPECT_NEAR(destination.At(0, 0)[0], c.expected, 1) << c.name;
    }
}

TEST(SvgFilters, DropShadowUnderItsSource)
{
    Filter filter;
    FilterPrimitive shadow = Primitive(FilterType::DropShadow);
    // No deviation is set, so the shadow has hard edges and covers columns 3 to 5. It is red and
    // the source blue, which shows which of the two is on top or beside the other.
    shadow.dx = 3;
    shadow.floodColour = 0xff0000ffu;
    filter.primitives.PushBack(shadow);
    Canvas source(10, 3);
    PaintSquare(source, 0, 0, 3, 0, 0, 255, 255);
    Canvas destination(10, 3);
    RunFilter(filter, source, destination);
    EXPECT_TRUE(PixelIs(destination.At(1, 1), 0, 0, 255, 255));
    EXPECT_TRUE(PixelIs(destination.At(4, 1), 255, 0, 0, 255));
    EXPECT_TRUE(PixelIs(destination.At(6, 1), 0, 0, 0, 0));
}

TEST(SvgFilters, TurbulenceSeedsOctavesAndHostileFrequencies)
{
    // Renders noise to a copied block of bytes, so runs can be compared after their canvases are
    // gone. The copy takes rows to be packed at four bytes a pixel.
    const auto render = [](float seed, int32_t octaves, float frequency, uint8_t stitch) {
        Filter filter;
        FilterPrimitive noise = Primitive(FilterType::Turbulence);
        noise.seed = seed;
        noise.octaves = octaves;
        noise.baseFrequencyX = noise.baseFrequencyY = frequency;
        noise.stitchTiles = stitch;
        filter.primitives.PushBack(noise);
        Canvas source(16, 16);
        auto destination = std::make_unique<Canvas>(16, 16);
        RunFilter(filter, source, *destination);
        return std::vector<uint8_t>(destination->Target().data, destination->Target().data + 16 * 16 * 4);
    };
    const auto one = render(1, 2, 0.1f, 0);
    EXPECT_EQ(render(1, 2, 0.1f, 0), one);
    // Seeds are truncated first, so 0.9 becomes 0, and 0 is then replaced by 1. Negative seeds are
    // mirrored and moved up by one, which makes -1 the same as 2.
    EXPECT_EQ(render(0, 2, 0.1f, 0), one);
    EXPECT_EQ(render(0.9f, 2, 0.1f, 0), one);
    EXPECT_EQ(render(-1, 2, 0.1f, 0), render(2, 2, 0.1f, 0));
    EXPECT_NE(render(3, 2, 0.1f, 0), one);
    // The octave count is capped at 24, so asking for 30 changes nothing.
    EXPECT_EQ(render(5, 30, 0.1f, 0), render(5, 24, 0.1f, 0));
    // Guards the comparisons above, which would hold trivially if every render were blank.
    EXPECT_NE(std::count(one.begin(), one.end(), uint8_t(0)), long(one.size()));
    // Far lattice points and stitching across many octaves stay in range.
    render(1, 24, 1e30f, 1);
    render(-3e9f, 24, 3e7f, 1);
    // A negative frequency draws nothing.
    const auto negative = render(1, 2, -1, 0);
    EXPECT_EQ(std::count(negative.begin(), negative.end(), uint8_t(0)), 16 * 16 * 4);
}

TEST(SvgFilters, ResultsAreFreedAfterTheirLastUseAndBlursFitTheBudget)
{
    // A chain of offsets: each result is read only by the next primitive.
    Filter chain;
    for (int i = 0; i < 12; ++i)
        chain.primitives.PushBack(Primitive(FilterType::Offset));
    Canvas source(32, 32);
    PaintSquare(source, 8, 8, 8, 255, 255, 255, 255);
    Canvas destination(32, 32);
    uint64_t peak = 0;
    RunFilter(chain, source, destination, {}, FilterContext::FilterByteBudget, &peak);
    // Four floats per pixel take 16 bytes, so one image is 16384 bytes. Keeping all twelve results
    // would need fourteen images with the two sources, far above the limit checked next.
    const uint64_t image = 32 * 32 * 16;
    // Source graphic and alpha, and at most two results alive at once.
    EXPECT_LE(peak, 4 * image);
    EXPECT_TRUE(PixelIs(destination.At(10, 10), 255, 255, 255, 255));

    // Past a small budget a blur runs reduced and still spreads the square about the same.
    Filter blur;
    FilterPrimitive p = Primitive(FilterType::GaussianBlur);
    p.stdDeviationX = p.stdDeviationY = 3;
    blur.primitives.PushBack(p);
    Canvas full(32, 32), reduced(32, 32);
    RunFilter(blur, source, full);
    // Two images are already taken by the source graphic and its alpha, so a full-size blur cannot
    // fit. The budget makes the blur work smaller rather than fail.
    RunFilter(blur, source, reduced, {}, 2 * image, &peak);
    // Source graphic and alpha, the output and a copy at half resolution.
    EXPECT_LE(peak, 3 * image + image / 4);
    // Row 12 crosses the middle of the square. The wide tolerance allows for the detail lost by
    // scaling down and back up, while a missing or misplaced blur would still fail.
    for (int x = 0; x < 32; x += 3)
        EXPECT_NEAR(reduced.At(x, 12)[3], full.At(x, 12)[3], 40) << x;
}
}
