// The direct forms of fillRect, "copy", "clear" and 1:1 drawImage against
// the general path: each case is drawn twice on the same backdrop, once with
// the direct forms allowed and once without, and both canvases must agree
// byte for byte, dirty spans included, with the wide pixel paths on and off.
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace direct_drawing_tests
{
using namespace browser::canvas;
using browser::Matrix2D;

namespace
{
    constexpr uint32_t Side = 40;
    // Operations by their number in the canvas's list.
    constexpr CompositeOperation DestinationOverOperation = 4;
    constexpr CompositeOperation LighterOperation = 8;

    struct DirectCanvas
    {
        CanvasSurface* surface;
        Context2D* context;
        DirectCanvas(bool alpha) : surface(new CanvasSurface(Side, Side))
        {
            surface->AddReference();
            context = &surface->GetContext2D(alpha);
        }
        ~DirectCanvas() { surface->Release(); }
        DirectCanvas(const DirectCanvas&) = delete;
        DirectCanvas& operator=(const DirectCanvas&) = delete;

        Context2D::State& State() { return context->Current(); }
        void FillRect(double x, double y, double w, double h)
        {
            CanvasPath rect;
            rect.Rect(x, y, w, h);
            context->Fill(rect.builder, State().transform, false);
        }
        void ClipCircle()
        {
            CanvasPath circle;
            circle.MoveTo(35, 20);
            circle.AppendArc(20, 20, 15, 15, 0, 0, 2 * 3.14159265358979323846);
            circle.ClosePath();
            context->Clip(circle.builder, State().transform, false);
        }
    };

    // Premultiplied, varied colour and alpha (some 0, some 255) so that every
    // operation has something to change; a fully opaque one for alpha-false canvases.
    void PaintBackdrop(DirectCanvas& canvas)
    {
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x)
            {
                uint8_t* p = canvas.surface->PixelAt(int32_t(x), int32_t(y));
                const uint32_t a = canvas.surface->opaque ? 255 : (x * 37 + y * 11) % 5 == 0 ? 0 : (x * 23 + y * 7) % 256;
                p[0] = uint8_t((x * 29 + y) % 256 * a / 255);
                p[1] = uint8_t((y * 31 + 5) % 256 * a / 255);
                p[2] = uint8_t((x * y + 77) % 256 * a / 255);
                p[3] = uint8_t(a);
            }
        // A writer marks what it changed: the surface no longer counts as clear.
        canvas.surface->MarkDirty(canvas.surface->bounds);
    }

    // A picture of opaque, transparent and translucent texels in runs and alone.
    vyr::graphics::Image DirectPicture()
    {
        vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, 17, 13);
        for (unsigned y = 0; y < 13; ++y)
            for (unsigned x = 0; x < 17; ++x)
            {
                uint8_t* p = picture.Row(y) + 4 * x;
                p[0] = uint8_t(x * 15);
                p[1] = uint8_t(y * 19);
                p[2] = uint8_t((x * 7 + y * 3) * 5);
                const unsigned k = (x + 3 * y) % 7;
                p[3] = k < 3 ? 255 : k == 3 ? 0 : uint8_t(40 * k);
            }
        return picture;
    }

    // Rows wholly opaque, wholly translucent, wholly transparent and mixed, wider than several
    // eight-texel steps with a tail, as the one-pass copy onto a clear canvas meets them.
    vyr::graphics::Image BandedPicture()
    {
        vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, 37, 12);
        for (unsigned y = 0; y < 12; ++y)
            for (unsigned x = 0; x < 37; ++x)
            {
                uint8_t* p = picture.Row(y) + 4 * x;
                p[0] = uint8_t(x * 7 + y * 13);
                p[1] = uint8_t(255 - x * 5);
                p[2] = uint8_t((x ^ y) * 9);
                const unsigned band = y % 4;
                p[3] = band == 0 ? 255 : band == 1 ? uint8_t(1 + x * 7) : band == 2 ? 0 : (x / 8) % 2 ? 255 : uint8_t(x * 11);
            }
        return picture;
    }

    struct DirectCase
    {
        std::string name;
        std::function<void(DirectCanvas&)> draw;
        // The largest difference of a byte allowed: 0 but where the direct
        // form resamples a picture in integers (RESAMPLED below).
        int tolerance = 0;
    };

    // The bytes and dirty spans of one case drawn with the direct forms
    // allowed or not.
    struct DirectResult
    {
        std::vector<uint8_t> pixels;
        std::vector<int32_t> dirty;
    };

    // backdrop false: onto the fresh canvas, which the direct forms know to be clear.
    DirectResult DrawDirectCase(const DirectCase& c, bool alpha, bool direct, bool backdrop)
    {
        AllowDirectDrawing(direct);
        DirectCanvas canvas(alpha);
        if (backdrop)
            PaintBackdrop(canvas);
        // Only what the case marks counts.
        for (DirtySpan& span : canvas.surface->dirtySpans)
            span = DirtySpan{};
        canvas.surface->firstDirtyRow = canvas.surface->endDirtyRow = 0;
        c.draw(canvas);
        AllowDirectDrawing(true);
        DirectResult result;
        result.pixels.assign(canvas.surface->pixels.Data(), canvas.surface->pixels.Data() + canvas.surface->pixels.Count());
        result.dirty = {canvas.surface->firstDirtyRow, canvas.surface->endDirtyRow};
        for (int32_t y = canvas.surface->firstDirtyRow; y < canvas.surface->endDirtyRow; ++y)
        {
            result.dirty.push_back(canvas.surface->dirtySpans[uint64_t(y)].start);
            result.dirty.push_back(canvas.surface->dirtySpans[uint64_t(y)].end);
        }
        return result;
    }

    void ExpectSameAsGeneral(const std::vector<DirectCase>& cases)
    {
        for (const bool wide : {true, false})
        {
            browser::graphics::AllowWidePixelPaths(wide);
            for (const bool alpha : {true, false})
                for (const bool backdrop : {true, false})
                for (const DirectCase& c : cases)
                {
                    const DirectResult general = DrawDirectCase(c, alpha, false, backdrop);
                    const DirectResult direct = DrawDirectCase(c, alpha, true, backdrop);
                    const std::string where = backdrop ? "" : ", onto a clear canvas";
                    EXPECT_EQ(general.dirty, direct.dirty) << c.name << (alpha ? "" : ", alpha false") << where;
                    ASSERT_EQ(general.pixels.size(), direct.pixels.size());
                    uint64_t first = 0;
                    while (first < general.pixels.size() &&
                           std::abs(int(general.pixels[first]) - int(direct.pixels[first])) <= c.tolerance)
                        ++first;
                    EXPECT_EQ(first, general.pixels.size())
                        << c.name << (alpha ? "" : ", alpha false") << (wide ? "" : ", one pixel at a time") << where
                        << ": first different byte at pixel " << first / 4 % Side << ", " << first / 4 / Side;
                }
        }
        browser::graphics::AllowWidePixelPaths(true);
    }

    DirectCase FillCase(std::string name, double x, double y, double w, double h, PackedRGBA colour, double alpha = 1,
                        CompositeOperation op = SourceOverOperation, bool clip = false)
    {
        return {name, [=](DirectCanvas& canvas) {
                    if (clip)
                        canvas.ClipCircle();
                    canvas.State().globalAlpha = alpha;
                    canvas.State().globalCompositeOperation = op;
                    canvas.State().fillStyle.SetColour(colour);
                    canvas.FillRect(x, y, w, h);
                }};
    }
}

TEST(DirectDrawingTest, FillRectMatchesTheGeneralPath)
{
    constexpr PackedRGBA opaque = 0xff2090e0u, translucent = 0x80e04020u, clear = 0x00ffffffu;
    std::vector<DirectCase> cases = {
        FillCase("aligned opaque", 3, 4, 10, 9, opaque),
        FillCase("aligned translucent", 3, 4, 10, 9, translucent),
        FillCase("transparent colour", 3, 4, 10, 9, clear),
        FillCase("global alpha 0.3", 3, 4, 10, 9, opaque, 0.3),
        FillCase("global alpha 0", 3, 4, 10, 9, opaque, 0),
        FillCase("global alpha 0.001", 3, 4, 10, 9, translucent, 0.001),
        FillCase("negative width and height", 20, 20, -7, -5, translucent),
        FillCase("whole canvas", 0, 0, Side, Side, translucent),
        FillCase("past every edge", -5, -6, Side + 12, Side + 20, opaque),
        FillCase("past the right edge", 30, 2, 25, 5, translucent),
        FillCase("entirely outside", Side + 1, 3, 5, 5, opaque),
        FillCase("entirely left", -20, 3, 5, 5, opaque),
        FillCase("fractional x", 3.5, 4, 10, 9, opaque),
        FillCase("fractional width", 3, 4, 10.25, 9, translucent),
        FillCase("fractional y and height", 3, 4.75, 10, 8.5, translucent),
        FillCase("zero width", 5, 5, 0, 8, opaque),
        FillCase("huge", -1e9, -1e9, 2e9, 2e9, translucent),
        FillCase("clipped source-over", 2, 2, 30, 30, translucent, 1, SourceOverOperation, true),
        // "clear" reaches the whole canvas whatever the path covers.
        FillCase("clear, entirely outside", Side + 1, 3, 5, 5, opaque, 1, ClearOperation),
        FillCase("clear, zero width", 5, 5, 0, 8, opaque, 1, ClearOperation),
        FillCase("clear, global alpha 0", 3, 4, 10, 9, opaque, 0, ClearOperation),
    };
    // Under a translation, whole and fractional; a scale that lands on whole
    // pixels; a rotation by a quarter turn; one that does not.
    auto transformed = [](std::string name, Matrix2D m, PackedRGBA colour) {
        return DirectCase{name, [=](DirectCanvas& canvas) {
                              canvas.State().transform = m;
                              canvas.State().fillStyle.SetColour(colour);
                              canvas.FillRect(2, 3, 6, 5);
                          }};
    };
    cases.push_back(transformed("whole translation", Matrix2D{1, 0, 0, 1, 7, -1}, translucent));
    cases.push_back(transformed("half-pixel translation", Matrix2D{1, 0, 0, 1, 7.5, 1}, translucent));
    cases.push_back(transformed("scale by 2", Matrix2D{2, 0, 0, 2, 1, 1}, translucent));
    cases.push_back(transformed("scale by 1.5", Matrix2D{1.5, 0, 0, 1.5, 0, 0}, translucent));
    cases.push_back(transformed("quarter turn", Matrix2D{0, 1, -1, 0, 30, 2}, opaque));
    cases.push_back(transformed("rotation", Matrix2D{0.8, 0.6, -0.6, 0.8, 15, 2}, opaque));
    cases.push_back({"clear with a shadow, clipped", [](DirectCanvas& canvas) {
                         canvas.ClipCircle();
                         canvas.State().shadowColor = 0x80000000u;
                         canvas.State().shadowOffsetX = 3;
                         canvas.State().globalCompositeOperation = ClearOperation;
                         canvas.FillRect(5.5, 5, 10, 10);
                     }});
    cases.push_back({"clear with a shadow", [](DirectCanvas& canvas) {
                         canvas.State().shadowColor = 0x80000000u;
                         canvas.State().shadowOffsetX = 3;
                         canvas.State().globalCompositeOperation = ClearOperation;
                         canvas.FillRect(5, 5, 10, 10);
                     }});
    // A shadow and a gradient style keep the general path.
    cases.push_back({"with a shadow", [](DirectCanvas& canvas) {
                         canvas.State().shadowColor = 0x80000000u;
                         canvas.State().shadowOffsetX = 3;
                         canvas.State().shadowOffsetY = 2;
                         canvas.State().fillStyle.SetColour(translucent);
                         canvas.FillRect(5, 5, 10, 10);
                     }});
    // Every operation, over and past the rectangle, without and with a clip.
    for (CompositeOperation op = 0; op < CompositeOperationCount; ++op)
        for (const bool clip : {false, true})
        {
            const std::string name = std::string(CompositeOperationName(op).Data(), CompositeOperationName(op).Length());
            // The integer forms of four operations round the colour to bytes
            // first, and clipped "lighter", "copy" and "clear" the clip's
            // weights (within 1 of the floats).
            const bool weighted = op == 8 || op == CopyOperation || op == ClearOperation;
            const int tolerance = (!clip && HasPorterDuffBytes(op)) || (clip && weighted) ? 1 : 0;
            for (DirectCase c : {FillCase(name + (clip ? ", clipped" : ""), 4, 5, 21, 17, translucent, 0.75, op, clip),
                                 FillCase(name + ", whole canvas" + (clip ? ", clipped" : ""), 0, 0, Side, Side, opaque,
                                          1, op, clip),
                                 FillCase(name + ", fractional" + (clip ? ", clipped" : ""), 4.5, 5, 21, 17.25, opaque,
                                          1, op, clip)})
            {
                c.tolerance = tolerance;
                cases.push_back(c);
            }
        }
    ExpectSameAsGeneral(cases);
}

TEST(DirectDrawingTest, CopyClearAndLighterUnderEveryKindOfClipWeight)
{
    // A clip mask made by hand with weights the masked routine keeps the
    // pixel under (0, below 0, NaN), tiny ones like the residues beside a
    // rasterised shape (up to just under and just over 2^-10), partial ones
    // and 1 or more, in runs and alone, so that the runs the direct form
    // skips, writes whole, blends in integers or hands on must all give the
    // general path's bytes (within 1: the integer blends round the partial
    // weights to bytes).
    const float weights[] = {0.0f, -0.5f, std::nanf(""), 1e-9f, 0.0009765f, 0.0009766f, 0.001f, 0.5f, 0.999f,
                             1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 1e-7f, 1e-7f, 1e-7f, 1e-7f,
                             1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
    constexpr uint32_t count = sizeof(weights) / sizeof(weights[0]);
    // A clip of whole weights only (0 and 1): nothing is rounded, so those runs must be exact.
    const float wholeWeights[] = {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    constexpr uint32_t wholeCount = sizeof(wholeWeights) / sizeof(wholeWeights[0]);
    auto clippedBy = [&](const float* table, uint32_t tableCount, std::string name, CompositeOperation op, double x,
                         double y, double w, double h, PackedRGBA colour, uint32_t shift) {
        return DirectCase{name, [=](DirectCanvas& canvas) {
                              CountedRef<ClipMask> mask(new ClipMask());
                              mask->mask = browser::graphics::CoverageMask({2, 1, int32_t(Side) - 3, int32_t(Side) - 2});
                              const core::Rect<int32_t> r = mask->mask.rect;
                              for (int32_t j = 0; j < r.height; ++j)
                                  for (int32_t i = 0; i < r.width; ++i)
                                      mask->mask.values[uint64_t(j) * uint64_t(r.width) + uint64_t(i)] =
                                          table[(uint32_t(i) + uint32_t(j) * shift) % tableCount];
                              canvas.State().clip = std::move(mask);
                              canvas.State().globalCompositeOperation = op;
                              canvas.State().fillStyle.SetColour(colour);
                              canvas.FillRect(x, y, w, h);
                          }};
    };
    auto clipped = [&](std::string name, CompositeOperation op, double x, double y, double w, double h, PackedRGBA colour,
                       uint32_t shift) { return clippedBy(weights, count, name, op, x, y, w, h, colour, shift); };
    std::vector<DirectCase> cases;
    for (const CompositeOperation op : {CopyOperation, ClearOperation, CompositeOperation(8)})
        for (const uint32_t shift : {0u, 1u, 7u})
        {
            const std::string name = std::string(op == CopyOperation ? "copy" : op == ClearOperation ? "clear" : "lighter") +
                                     ", rows shifted by " + std::to_string(shift);
            const size_t first = cases.size();
            cases.push_back(clipped(name + ", whole canvas", op, 0, 0, Side, Side, 0x80e04020u, shift));
            cases.push_back(clipped(name + ", part", op, 5, 3, 23, 30, 0xff2090e0u, shift));
            cases.push_back(clipped(name + ", fractional", op, 5.5, 3, 23.25, 30, 0x80e04020u, shift));
            // Channels that saturate and one that adds nothing.
            cases.push_back(clipped(name + ", white", op, 0, 0, Side, Side, 0xffffffffu, shift));
            cases.push_back(clipped(name + ", transparent", op, 0, 0, Side, Side, 0x00ffffffu, shift));
            for (size_t k = first; k < cases.size(); ++k)
                cases[k].tolerance = 1;
            cases.push_back(clippedBy(wholeWeights, wholeCount, name + ", whole weights only", op, 5.5, 3, 23.25, 30,
                                      0x80e04020u, shift));
        }
    ExpectSameAsGeneral(cases);
}

TEST(DirectDrawingTest, DrawImageOneToOneMatchesTheGeneralPath)
{
    const vyr::graphics::Image picture = DirectPicture(), banded = BandedPicture();
    auto drawing = [](const vyr::graphics::Image& from, std::string name, double sx, double sy, double sw, double sh,
                      double dx, double dy, double dw, double dh, std::function<void(Context2D::State&)> setUp = nullptr,
                      bool clip = false) {
        return DirectCase{name, [=, &from](DirectCanvas& canvas) {
                              if (clip)
                                  canvas.ClipCircle();
                              if (setUp)
                                  setUp(canvas.State());
                              canvas.context->DrawImage(from, sx, sy, sw, sh, dx, dy, dw, dh, 0);
                          }};
    };
    auto image = [&](std::string name, double sx, double sy, double sw, double sh, double dx, double dy, double dw,
                     double dh, std::function<void(Context2D::State&)> setUp = nullptr) {
        return drawing(picture, name, sx, sy, sw, sh, dx, dy, dw, dh, setUp);
    };
    // Resampled drawings take premultiplied bytes and 8-bit bilinear
    // weights, rounded once, where the planes interpolate floats: each byte
    // within two levels (a level from the weights, one from the rounding).
    const auto resampled = [](DirectCase c) {
        c.tolerance = 2;
        return c;
    };
    const std::vector<DirectCase> cases = {
        image("whole picture", 0, 0, 17, 13, 5, 6, 17, 13),
        image("part of it", 3, 2, 9, 8, 1, 1, 9, 8),
        image("past the picture", 10, 8, 20, 20, 4, 4, 20, 20),
        image("past the canvas", 0, 0, 17, 13, 30, 33, 17, 13),
        image("left of the canvas", 0, 0, 17, 13, -9, -4, 17, 13),
        image("outside the canvas", 0, 0, 17, 13, Side + 2, 0, 17, 13),
        image("negative sizes", 17, 13, -17, -13, 22, 19, -17, -13),
        resampled(image("fractional destination", 0, 0, 17, 13, 5.5, 6, 17, 13)),
        resampled(image("fractional source", 0.5, 0, 16, 13, 5, 6, 16, 13)),
        resampled(image("scaled", 0, 0, 17, 13, 5, 6, 34, 26)),
        resampled(image("scaled without smoothing", 0, 0, 17, 13, 5, 6, 34, 26,
                        [](Context2D::State& s) { s.imageSmoothingEnabled = 0; })),
        resampled(image("rotated", 0, 0, 17, 13, 2, 2, 30, 20,
                        [](Context2D::State& s) { s.transform = Matrix2D{0.8, 0.6, -0.6, 0.8, 14, 1}; })),
        image("under a whole translation", 0, 0, 17, 13, 2, 2, 17, 13,
              [](Context2D::State& s) { s.transform = Matrix2D{1, 0, 0, 1, 6, 9}; }),
        resampled(image("under a fractional translation", 0, 0, 17, 13, 2, 2, 17, 13,
              [](Context2D::State& s) { s.transform = Matrix2D{1, 0, 0, 1, 6.25, 9}; })),
        image("without smoothing", 0, 0, 17, 13, 5, 6, 17, 13, [](Context2D::State& s) { s.imageSmoothingEnabled = 0; }),
        image("global alpha", 0, 0, 17, 13, 5, 6, 17, 13, [](Context2D::State& s) { s.globalAlpha = 0.5; }),
        image("copy", 0, 0, 17, 13, 5, 6, 17, 13, [](Context2D::State& s) { s.globalCompositeOperation = CopyOperation; }),
        image("multiply", 0, 0, 17, 13, 5, 6, 17, 13, [](Context2D::State& s) { s.globalCompositeOperation = 12; }),
        image("with a shadow", 0, 0, 17, 13, 5, 6, 17, 13,
              [](Context2D::State& s) {
                  s.shadowColor = 0x80000000u;
                  s.shadowBlur = 2;
              }),
        drawing(banded, "banded rows", 0, 0, 37, 12, 2, 3, 37, 12),
        drawing(banded, "banded rows from an odd column", 3, 1, 31, 11, 0, 20, 31, 11),
        drawing(banded, "banded rows past both edges", 0, 0, 37, 12, -5, 31, 37, 12),
        drawing(banded, "banded rows, global alpha", 0, 0, 37, 12, 2, 3, 37, 12,
                [](Context2D::State& s) { s.globalAlpha = 0.75; }),
        drawing(banded, "banded rows, clipped", 0, 0, 37, 12, 2, 3, 37, 12, nullptr, true),
        drawing(banded, "banded rows, destination-over", 0, 0, 37, 12, 2, 3, 37, 12,
                [](Context2D::State& s) { s.globalCompositeOperation = DestinationOverOperation; }),
        drawing(banded, "banded rows, lighter", 0, 0, 37, 12, 2, 3, 37, 12,
                [](Context2D::State& s) { s.globalCompositeOperation = LighterOperation; }),
    };
    ExpectSameAsGeneral(cases);
}

TEST(DirectDrawingTest, PatternFillMatchesTheGeneralPath)
{
    auto pattern = [](std::string name, uint8_t repetition, Matrix2D patternTransform, Matrix2D transform, double x,
                      double y, double w, double h, std::function<void(Context2D::State&)> setUp = nullptr) {
        return DirectCase{name, [=](DirectCanvas& canvas) {
                              auto* record = new PatternRecord();
                              record->picture = DirectPicture();
                              record->repetition = repetition;
                              record->transform = patternTransform;
                              canvas.State().fillStyle.SetPattern(record);
                              canvas.State().transform = transform;
                              if (setUp)
                                  setUp(canvas.State());
                              canvas.FillRect(x, y, w, h);
                          }};
    };
    const Matrix2D none;
    std::vector<DirectCase> cases;
    for (uint8_t repetition = 0; repetition < 4; ++repetition)
    {
        const std::string r = " (repetition " + std::to_string(repetition) + ")";
        cases.push_back(pattern("whole canvas" + r, repetition, none, none, 0, 0, Side, Side));
        cases.push_back(pattern("part" + r, repetition, none, none, 3, 5, 21, 30));
        cases.push_back(pattern("past the edges" + r, repetition, none, none, -7, -3, Side + 20, Side + 9));
        cases.push_back(pattern("pattern moved by whole pixels" + r, repetition, Matrix2D{1, 0, 0, 1, 5, -8}, none, 2, 1,
                                30, 35));
        cases.push_back(pattern("pattern moved far left" + r, repetition, Matrix2D{1, 0, 0, 1, -100, 33}, none, 0, 0, Side,
                                Side));
        cases.push_back(pattern("canvas moved by whole pixels" + r, repetition, none, Matrix2D{1, 0, 0, 1, 7, 3}, 0, 0, 20,
                                20));
        cases.push_back(pattern("pattern moved by half a pixel" + r, repetition, Matrix2D{1, 0, 0, 1, 0.5, 0}, none, 0, 0,
                                Side, Side));
        cases.push_back(pattern("pattern scaled" + r, repetition, Matrix2D{2, 0, 0, 2, 0, 0}, none, 0, 0, Side, Side));
        cases.push_back(pattern("fractional rectangle" + r, repetition, none, none, 1.5, 2, 20, 20));
        cases.push_back(pattern("without smoothing" + r, repetition, none, none, 0, 0, Side, Side,
                                [](Context2D::State& s) { s.imageSmoothingEnabled = 0; }));
    }
    cases.push_back(pattern("global alpha", 0, none, none, 0, 0, Side, Side, [](Context2D::State& s) { s.globalAlpha = 0.5; }));
    cases.push_back(pattern("copy", 0, none, none, 4, 4, 20, 20,
                            [](Context2D::State& s) { s.globalCompositeOperation = CopyOperation; }));
    cases.push_back(pattern("with a shadow", 0, none, none, 4, 4, 20, 20, [](Context2D::State& s) {
        s.shadowColor = 0x80000000u;
        s.shadowOffsetX = 3;
    }));
    cases.push_back({"twice", [=](DirectCanvas& canvas) {
                         pattern("", 0, none, none, 0, 0, 20, 20).draw(canvas);
                         pattern("", 1, Matrix2D{1, 0, 0, 1, 3, 3}, none, 10, 10, 25, 25).draw(canvas);
                     }});
    ExpectSameAsGeneral(cases);
}

TEST(DirectDrawingTest, ClearAfterDrawingClearsAgain)
{
    // "clear" and clearRect skip a surface already wholly clear since its
    // last change; anything marked in between must be cleared again, and
    // every clear is still counted as a change.
    for (const bool alpha : {true, false})
    {
        DirectCanvas canvas(alpha);
        const uint8_t clearAlpha = alpha ? 0 : 255;
        auto expectClear = [&](const char* what) {
            for (uint64_t i = 0; i < canvas.surface->pixels.Count(); ++i)
                ASSERT_EQ(canvas.surface->pixels[i], i % 4 == 3 ? clearAlpha : 0) << what << " at byte " << i;
        };
        auto fill = [&](CompositeOperation op) {
            canvas.State().globalCompositeOperation = op;
            canvas.State().fillStyle.SetColour(0xc02090e0u);
            canvas.FillRect(3, 3, 10, 10);
        };
        uint64_t generation = canvas.surface->Generation();
        fill(ClearOperation);
        expectClear("clear of a fresh canvas");
        EXPECT_GT(canvas.surface->Generation(), generation);
        fill(ClearOperation);
        fill(SourceOverOperation);
        EXPECT_NE(canvas.surface->PixelAt(5, 5)[1], 0);
        fill(ClearOperation);
        expectClear("clear after a fill");
        canvas.context->ClearRect(0, 0, Side, Side);
        fill(SourceOverOperation);
        generation = canvas.surface->Generation();
        canvas.context->ClearRect(0, 0, Side, Side);
        expectClear("clearRect after a fill");
        EXPECT_GT(canvas.surface->Generation(), generation);
        generation = canvas.surface->Generation();
        canvas.context->ClearRect(0, 0, Side, Side);
        EXPECT_GT(canvas.surface->Generation(), generation);
        // A part cleared leaves the surface not wholly clear.
        fill(SourceOverOperation);
        canvas.context->ClearRect(0, 0, 4, 4);
        fill(ClearOperation);
        expectClear("clear after a partial clearRect");
        PaintBackdrop(canvas);
        fill(ClearOperation);
        expectClear("clear after a marked write");
    }
}

TEST(DirectDrawingTest, DirectFormsWriteWhatTheyShould)
{
    // Sanity of the direct forms on their own: an opaque whole-pixel fill
    // writes the colour exactly, "clear" empties the whole canvas, and "copy"
    // leaves transparent black outside its rectangle.
    DirectCanvas canvas(true);
    PaintBackdrop(canvas);
    canvas.State().fillStyle.SetColour(0xff2090e0u);
    canvas.FillRect(2, 3, 4, 5);
    const uint8_t* inside = canvas.surface->PixelAt(5, 7);
    EXPECT_EQ((std::vector<uint8_t>{inside[0], inside[1], inside[2], inside[3]}), (std::vector<uint8_t>{0xe0, 0x90, 0x20, 0xff}));
    canvas.State().globalCompositeOperation = CopyOperation;
    canvas.FillRect(10, 10, 5, 5);
    EXPECT_EQ(canvas.surface->PixelAt(5, 7)[3], 0);
    EXPECT_EQ(canvas.surface->PixelAt(12, 12)[3], 0xff);
    canvas.State().globalCompositeOperation = ClearOperation;
    canvas.FillRect(10, 10, 1, 1);
    for (const uint8_t byte : canvas.surface->pixels)
        ASSERT_EQ(byte, 0);
}

namespace
{
    // A 256 x 256 canvas (one reference held) with its 2D context whose
    // pixels hold every (colour byte, alpha byte) pair: colour bytes along x,
    // alpha down y (also on an opaque canvas, to reach every pair there).
    CanvasSurface* EveryBytePairSurface(bool alpha)
    {
        CanvasSurface* surface = new CanvasSurface(256, 256);
        surface->AddReference();
        surface->GetContext2D(alpha);
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x)
            {
                uint8_t* p = surface->PixelAt(x, y);
                p[0] = uint8_t(x);
                p[1] = uint8_t(255 - x);
                p[2] = uint8_t(x ^ y);
                p[3] = uint8_t(y);
            }
        surface->MarkDirty(surface->bounds);
        return surface;
    }

    using PairFill = std::function<void(Context2D&)>;

    // The canvas's bytes after each of the fills on the every-pair canvas,
    // with the direct forms allowed or not.
    std::vector<uint8_t> FilledEveryBytePair(bool alpha, bool direct, const std::vector<PairFill>& fills)
    {
        AllowDirectDrawing(direct);
        CanvasSurface* surface = EveryBytePairSurface(alpha);
        std::vector<uint8_t> bytes;
        for (const PairFill& fill : fills)
        {
            fill(surface->GetContext2D(alpha));
            bytes.insert(bytes.end(), surface->pixels.Data(), surface->pixels.Data() + surface->pixels.Count());
        }
        surface->Release();
        AllowDirectDrawing(true);
        return bytes;
    }

    PairFill SolidRectFill(PackedRGBA colour, double globalAlpha, CompositeOperation op, double width)
    {
        return [=](Context2D& context) {
            context.Current().globalCompositeOperation = op;
            context.Current().globalAlpha = globalAlpha;
            context.Current().fillStyle.SetColour(colour);
            CanvasPath rect;
            rect.Rect(0, 0, width, 256);
            context.Fill(rect.builder, context.Current().transform, false);
        };
    }
}

TEST(DirectDrawingTest, SourceOverFillMatchesOnEveryDestinationByte)
{
    // 256 x 256 pixels holding every (colour byte, alpha byte) pair, filled
    // at weights from 1 to 254 (colour alpha times global alpha): the direct
    // blend's division must agree with the general spans on each of them.
    for (const uint32_t colourAlpha : {1u, 2u, 77u, 128u, 200u, 253u, 254u})
        for (const bool alpha : {true, false})
        {
            const std::vector<PairFill> fills = {SolidRectFill(0x00ff8001u | colourAlpha << 24, 1, SourceOverOperation, 255)};
            EXPECT_TRUE(FilledEveryBytePair(alpha, false, fills) == FilledEveryBytePair(alpha, true, fills))
                << "colour alpha " << colourAlpha << (alpha ? "" : ", alpha false");
        }
}

TEST(DirectDrawingTest, SolidFillsMatchOnEveryDestinationByte)
{
    // The Porter-Duff operations over 256 x 256 pixels holding every (colour
    // byte, alpha byte) pair, where fully covered pixels may be looked up in
    // tables made from the general routine (or, for four operations, made
    // by the integer forms within 1 of it). Four fills in a row, in two
    // colours and global alphas (a table of one must not serve another),
    // through the whole-pixel rectangle and, with a half-covered column at
    // the right, through the coverage spans.
    for (CompositeOperation op = 1; op <= 10; ++op)
    {
        if (op == CopyOperation)
            continue;
        const std::vector<PairFill> fills = {SolidRectFill(0x80dca028u, 1, op, 256), SolidRectFill(0xff2090e0u, 1, op, 255.5),
                                             SolidRectFill(0x80dca028u, 0.5, op, 256), SolidRectFill(0x80dca028u, 1, op, 255.5)};
        // The integer forms of four operations are within 1 of the float
        // routine; a later fill would carry and grow an earlier difference,
        // so each of their fills starts from the same pixels.
        const int tolerance = HasPorterDuffBytes(op) ? 1 : 0;
        std::vector<std::vector<PairFill>> runs;
        if (tolerance == 0)
            runs.push_back(fills);
        else
            for (const PairFill& fill : fills)
                runs.push_back({fill});
        for (const bool alpha : {true, false})
        for (const std::vector<PairFill>& run : runs)
        {
            const std::vector<uint8_t> general = FilledEveryBytePair(alpha, false, run);
            const std::vector<uint8_t> direct = FilledEveryBytePair(alpha, true, run);
            const std::string name(CompositeOperationName(op).Data(), CompositeOperationName(op).Length());
            ASSERT_EQ(general.size(), direct.size());
            uint64_t first = 0;
            while (first < general.size() && std::abs(int(general[first]) - int(direct[first])) <= tolerance)
                ++first;
            EXPECT_EQ(first, general.size()) << name << (alpha ? "" : ", alpha false") << ": first different byte in fill "
                                             << (&run - runs.data()) + first / (256 * 256 * 4) << " at pixel " << first / 4 % 256 << ", "
                                             << first / 4 / 256 % 256;
        }
    }
}
}
