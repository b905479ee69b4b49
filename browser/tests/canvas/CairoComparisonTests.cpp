// The canvas core against cairo: tools/canvas-reference.c draws the same
// scenes with cairo at build time (Debian's libcairo2-dev) into raw
// premultiplied RGBA files, and each scene here is drawn with the canvas core
// and compared pixel by pixel. Tolerances, the largest difference of any
// channel allowed, per scene: "flat" where the reference pixel and its eight
// neighbours are all the same (interiors, and both sides of a pixel-aligned
// edge), "edge" everywhere else, and a count of "crossing" pixels exempt
// from the edge tolerance. What they are:
// - exact (0) for aligned rectangles and clips, and every interior;
// - 24 on anti-aliased edges: cairo counts the inside samples of a 17 x 15
//   grid per pixel, the core computes exact areas, so an edge pixel can be
//   up to a tenth of coverage apart; 2 on a rectangle's half-pixel edges;
// - a few crossing pixels where the path crosses itself (the star's inner
//   corners) or two outlines overlap (a stroke's inner join): the core adds
//   the signed areas of the edges in a pixel and clamps the sum, so a pixel
//   half covered twice counts as fully covered, where cairo is exact;
// - 1 for the Porter-Duff operations, 2 for the separable blend modes, 3 for
//   the non-separable ones (cairo works in 8-bit integers, the core in
//   floats rounded once), 5 for "color-dodge" (pixman divides in 8 bits;
//   the core's value is the exact one), one more where a column is half
//   covered;
// - 2 for gradients (quantised colour steps), drawn by the planes and again
//   by the ramp table that large fills take, 1 for patterns and nearest
//   sampling (premultiplied rounding), 4 for bilinear scaling (7-bit weights).
// Shadows, conic gradients and text have no counterpart in cairo; their
// tables are in ShadowTests, PaintSourceTests and TextPaintingTests.
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/canvas/GradientSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace cairo_comparison_tests
{
using namespace browser::canvas;

namespace
{
    constexpr int ReferenceSide = 64;
    constexpr double ReferencePi = 3.14159265358979323846;

    constexpr PackedRGBA ReferenceRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
    {
        return r | g << 8 | b << 16 | a << 24;
    }

    struct ReferenceCanvas
    {
        CanvasSurface* surface;
        Context2D* context;
        ReferenceCanvas() : surface(new CanvasSurface(ReferenceSide, ReferenceSide))
        {
            surface->AddReference();
            context = &surface->GetContext2D(true);
        }
        ~ReferenceCanvas() { surface->Release(); }
        ReferenceCanvas(const ReferenceCanvas&) = delete;
        ReferenceCanvas& operator=(const ReferenceCanvas&) = delete;

        Context2D::State& State() { return context->Current(); }
        void FillRect(double x, double y, double w, double h)
        {
            CanvasPath rect;
            rect.Rect(x, y, w, h);
            context->Fill(rect.builder, State().transform, false);
        }
    };

    // The reference's test picture (picture_texel), straight colour.
    vyr::graphics::Image ReferencePicture(unsigned w, unsigned h)
    {
        vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, w, h);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
            {
                uint8_t* p = picture.Row(y) + 4 * x;
                p[0] = uint8_t(x * 255 / (w - 1));
                p[1] = uint8_t(y * 255 / (h - 1));
                p[2] = ((x / 2 + y / 2) % 2) ? 230 : 20;
                p[3] = (x % 8 == 5) ? 128 : 255;
            }
        return picture;
    }

    void ReferenceStar(CanvasPath& path)
    {
        for (int i = 0; i < 5; ++i)
        {
            const double angle = -ReferencePi / 2 + i * 4 * ReferencePi / 5;
            const double x = 32 + 28 * std::cos(angle), y = 33 + 28 * std::sin(angle);
            if (i == 0)
                path.MoveTo(x, y);
            else
                path.LineTo(x, y);
        }
        path.ClosePath();
    }

    void ReferenceStroke(ReferenceCanvas& canvas, uint8_t join, uint8_t cap, bool dashed)
    {
        Context2D::State& s = canvas.State();
        s.strokeStyle.SetColour(ReferenceRgba(20, 120, 60, 255));
        s.lineWidth = dashed ? 3 : 6;
        s.lineJoin = join;
        s.lineCap = cap;
        s.miterLimit = 10;
        if (dashed)
        {
            s.lineDash.PushBack(7);
            s.lineDash.PushBack(4);
            s.lineDashOffset = 2;
        }
        CanvasPath path;
        path.MoveTo(10, 50);
        path.LineTo(22, 12);
        path.LineTo(36, 44);
        path.LineTo(54, 14);
        canvas.context->Stroke(path.builder, browser::Matrix2D(), s.transform);
    }

    Gradient* ReferenceGradientRecord(uint8_t kind, double x0, double y0, double r0, double x1, double y1, double r1,
                                      bool middleStop)
    {
        auto* gradient = new Gradient();
        gradient->kind = kind;
        gradient->x0 = x0, gradient->y0 = y0, gradient->r0 = r0, gradient->x1 = x1, gradient->y1 = y1, gradient->r1 = r1;
        gradient->stops.PushBack(GradientStop{0, ReferenceRgba(250, 20, 40, 255)});
        if (middleStop)
            gradient->stops.PushBack(GradientStop{0.4, ReferenceRgba(30, 230, 90, 255)});
        gradient->stops.PushBack(GradientStop{1, ReferenceRgba(10, 40, 240, 255)});
        return gradient;
    }

    void ReferenceGradient(ReferenceCanvas& canvas, uint8_t kind, double x0, double y0, double r0, double x1, double y1,
                           double r1, bool middleStop)
    {
        canvas.State().fillStyle.SetGradient(ReferenceGradientRecord(kind, x0, y0, r0, x1, y1, r1, middleStop));
        canvas.FillRect(0, 0, 64, 64);
    }

    // The same gradient over the whole canvas through the ramp table and the
    // integer blend, which a large fill takes and this 64 x 64 one does not.
    void ReferenceGradientTable(ReferenceCanvas& canvas, uint8_t kind, double x0, double y0, double r0, double x1,
                                double y1, double r1, bool middleStop)
    {
        CountedRef<Gradient> gradient(ReferenceGradientRecord(kind, x0, y0, r0, x1, y1, r1, middleStop));
        Context2D::GradientSource source(*gradient.Get(), browser::Matrix2D());
        ASSERT_TRUE(source.PreparePixels(Context2D::GradientSource::MinimumTableArea));
        std::vector<uint32_t> row(ReferenceSide);
        const std::vector<float> ones(ReferenceSide, 1.0f);
        for (int32_t y = 0; y < ReferenceSide; ++y)
        {
            source.FillPixels(y, 0, ReferenceSide, row.data());
            BlendPixelsSpan(canvas.surface->PixelAt(0, y), row.data(), ones.data(), nullptr, ReferenceSide, 1.0f, false);
        }
    }

    struct ReferenceScene
    {
        std::string name;
        int flat;
        int edge;
        std::function<void(ReferenceCanvas&)> draw;
        // Edge pixels allowed beyond the edge tolerance: those where the
        // path crosses itself or two outlines overlap. The core adds the
        // signed areas of the edges in each pixel and clamps the sum, so a
        // pixel half covered twice counts as covered once; cairo counts the
        // samples that are inside, which is exact there.
        int crossings = 0;
    };

    std::vector<ReferenceScene> ReferenceScenes()
    {
        std::vector<ReferenceScene> scenes = {
            {"rect-aligned", 0, 0,
             [](ReferenceCanvas& c) {
                 c.State().fillStyle.SetColour(ReferenceRgba(200, 40, 90, 255));
                 c.FillRect(8, 8, 40, 30);
             }},
            {"rect-fractional", 0, 2,
             [](ReferenceCanvas& c) {
                 c.State().fillStyle.SetColour(ReferenceRgba(200, 40, 90, 255));
                 c.FillRect(8.5, 8.25, 40.5, 30.5);
             }},
            {"star-nonzero", 0, 24,
             [](ReferenceCanvas& c) {
                 c.State().fillStyle.SetColour(ReferenceRgba(60, 30, 200, 255));
                 CanvasPath path;
                 ReferenceStar(path);
                 c.context->Fill(path.builder, c.State().transform, false);
             },
             4},
            {"star-evenodd", 0, 24,
             [](ReferenceCanvas& c) {
                 c.State().fillStyle.SetColour(ReferenceRgba(60, 30, 200, 255));
                 CanvasPath path;
                 ReferenceStar(path);
                 c.context->Fill(path.builder, c.State().transform, true);
             },
             4},
            {"stroke-miter-butt", 0, 24, [](ReferenceCanvas& c) { ReferenceStroke(c, 0, 0, false); }, 2},
            {"stroke-round-round", 0, 24, [](ReferenceCanvas& c) { ReferenceStroke(c, 1, 1, false); }, 2},
            {"stroke-bevel-square", 0, 24, [](ReferenceCanvas& c) { ReferenceStroke(c, 2, 2, false); }, 2},
            {"stroke-dashed", 0, 24, [](ReferenceCanvas& c) { ReferenceStroke(c, 0, 0, true); }, 1},
            {"clip-aligned", 0, 0,
             [](ReferenceCanvas& c) {
                 CanvasPath clip;
                 clip.Rect(10, 12, 30, 20);
                 c.context->Clip(clip.builder, c.State().transform, false);
                 c.State().fillStyle.SetColour(ReferenceRgba(200, 40, 90, 255));
                 c.FillRect(0, 0, 48, 48);
             }},
            {"clip-circle", 0, 24,
             [](ReferenceCanvas& c) {
                 CanvasPath clip;
                 clip.MoveTo(52, 32);
                 clip.AppendArc(32, 32, 20, 20, 0, 0, 2 * ReferencePi);
                 clip.ClosePath();
                 c.context->Clip(clip.builder, c.State().transform, false);
                 c.State().fillStyle.SetColour(ReferenceRgba(200, 40, 90, 255));
                 c.FillRect(0, 0, 48, 48);
             }},
            {"linear-2", 2, 2, [](ReferenceCanvas& c) { ReferenceGradient(c, 0, 4, 8, 0, 60, 50, 0, false); }},
            {"linear-3", 2, 2, [](ReferenceCanvas& c) { ReferenceGradient(c, 0, 4, 8, 0, 60, 50, 0, true); }},
            {"radial-concentric", 2, 2, [](ReferenceCanvas& c) { ReferenceGradient(c, 1, 32, 32, 4, 32, 32, 28, false); }},
            {"radial-two-point", 2, 2, [](ReferenceCanvas& c) { ReferenceGradient(c, 1, 24, 28, 2, 34, 32, 26, false); }},
            {"linear-2 table", 2, 2, [](ReferenceCanvas& c) { ReferenceGradientTable(c, 0, 4, 8, 0, 60, 50, 0, false); }},
            {"linear-3 table", 2, 2, [](ReferenceCanvas& c) { ReferenceGradientTable(c, 0, 4, 8, 0, 60, 50, 0, true); }},
            {"radial-concentric table", 2, 2,
             [](ReferenceCanvas& c) { ReferenceGradientTable(c, 1, 32, 32, 4, 32, 32, 28, false); }},
            {"radial-two-point table", 2, 2,
             [](ReferenceCanvas& c) { ReferenceGradientTable(c, 1, 24, 28, 2, 34, 32, 26, false); }},
            {"pattern-repeat", 1, 1,
             [](ReferenceCanvas& c) {
                 auto* pattern = new PatternRecord();
                 pattern->picture = ReferencePicture(8, 6);
                 pattern->transform = browser::Matrix2D{1, 0, 0, 1, 3, 2};
                 c.State().fillStyle.SetPattern(pattern);
                 c.FillRect(0, 0, 64, 64);
             }},
            {"image-nearest", 1, 1,
             [](ReferenceCanvas& c) {
                 c.State().imageSmoothingEnabled = 0;
                 c.context->DrawImage(ReferencePicture(16, 16), 0, 0, 16, 16, 8, 8, 48, 48, 0);
             }},
            {"image-bilinear", 1, 4,
             [](ReferenceCanvas& c) { c.context->DrawImage(ReferencePicture(16, 16), 0, 0, 16, 16, 8, 8, 48, 48, 0); }},
            {"image-copy", 1, 1,
             [](ReferenceCanvas& c) { c.context->DrawImage(ReferencePicture(16, 16), 0, 0, 16, 16, 8, 8, 16, 16, 0); }},
        };
        // Every operation over the backdrop, at full coverage over the
        // whole canvas, and (bounded operations) with half-covered columns.
        for (CompositeOperation op = 0; op < CompositeOperationCount; ++op)
        {
            const std::string name(CompositeOperationName(op).Data(), CompositeOperationName(op).Length());
            // "color-dodge": pixman divides in 8-bit integers, 5 levels off
            // where the core's float result is exact to the rounding.
            const int tolerance = op < 12 ? 1 : op == 17 ? 5 : op < 23 ? 2 : 3;
            for (const bool half : {false, true})
            {
                // Partial coverage scales the source, which equals blending
                // towards the destination for the bounded operations only.
                // The non-separable ones are left out too: cairo 1.16's
                // pixman mixes their channels under a partial mask (over
                // transparent black the source 73 20 47 85 gives 73 10 93 85).
                if (half && (!IsBoundedOperation(op) || !IsSeparableOperation(op)))
                    continue;
                scenes.push_back({"op-" + name + (half ? "-half" : "-full"), tolerance, half ? tolerance + 1 : tolerance,
                                  [op, half](ReferenceCanvas& c) {
                                      Context2D::State& s = c.State();
                                      s.fillStyle.SetColour(ReferenceRgba(30, 90, 220, 200));
                                      c.FillRect(4, 4, 40, 40);
                                      s.fillStyle.SetColour(ReferenceRgba(240, 200, 20, 150));
                                      c.FillRect(24, 24, 36, 36);
                                      s.globalCompositeOperation = op;
                                      s.fillStyle.SetColour(ReferenceRgba(220, 60, 140, 170));
                                      if (half)
                                          c.FillRect(10.5, 0, 43, 64);
                                      else
                                          c.FillRect(0, 0, 64, 64);
                                  }});
            }
        }
        return scenes;
    }

    bool ReadReference(const std::string& path, std::vector<uint8_t>& out)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return false;
        out.assign(size_t(ReferenceSide) * ReferenceSide * 4, 0);
        const size_t got = std::fread(out.data(), 1, out.size(), file);
        std::fclose(file);
        return got == out.size();
    }

    // The flat mask: the pixel and its eight neighbours all equal in the reference.
    bool ReferenceFlatAt(const std::vector<uint8_t>& reference, int x, int y)
    {
        const uint8_t* centre = &reference[(size_t(y) * ReferenceSide + x) * 4];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= ReferenceSide || ny >= ReferenceSide)
                    continue;
                const uint8_t* p = &reference[(size_t(ny) * ReferenceSide + nx) * 4];
                if (p[0] != centre[0] || p[1] != centre[1] || p[2] != centre[2] || p[3] != centre[3])
                    return false;
            }
        return true;
    }
}

TEST(CairoComparisonTest, ScenesMatchCairoWithinTheirTolerances)
{
#ifndef CANVAS_REFERENCES
    // A comparison that cannot be made is a failure, not a pass by omission.
    FAIL() << "The cairo reference renderings were not made: this build found no host C compiler with "
              "cairo (Debian's libcairo2-dev, which tools/setup installs).";
#else
    const std::string folder = CANVAS_REFERENCES;
    std::vector<uint8_t> probe;
    if (!ReadReference(folder + "/rect-aligned.rgba", probe))
        FAIL() << "The cairo reference renderings are missing from " << folder
               << ": build the browser_canvas_references target.";
    for (const ReferenceScene& scene : ReferenceScenes())
    {
        std::vector<uint8_t> reference;
        // "name table": the scene of that name drawn another way.
        ASSERT_TRUE(ReadReference(folder + "/" + scene.name.substr(0, scene.name.find(' ')) + ".rgba", reference))
            << scene.name;
        ReferenceCanvas canvas;
        scene.draw(canvas);
        int worstFlat = 0, worstEdge = 0, worstX = 0, worstY = 0, crossings = 0;
        std::string beyond;
        bool failed = false;
        for (int y = 0; y < ReferenceSide; ++y)
            for (int x = 0; x < ReferenceSide; ++x)
            {
                const uint8_t* ours = canvas.surface->PixelAt(x, y);
                const uint8_t* theirs = &reference[(size_t(y) * ReferenceSide + x) * 4];
                int difference = 0;
                for (int c = 0; c < 4; ++c)
                    difference = std::max(difference, std::abs(int(ours[c]) - int(theirs[c])));
                const bool flat = ReferenceFlatAt(reference, x, y);
                if (!flat && difference > scene.edge && crossings < scene.crossings)
                {
                    ++crossings;
                    continue;
                }
                int& worst = flat ? worstFlat : worstEdge;
                if (difference > worst)
                {
                    worst = difference;
                    if (difference > (flat ? scene.flat : scene.edge) && !failed)
                    {
                        failed = true;
                        worstX = x;
                        worstY = y;
                        char text[96];
                        std::snprintf(text, sizeof text, " (ours %d %d %d %d, cairo %d %d %d %d)", ours[0], ours[1],
                                      ours[2], ours[3], theirs[0], theirs[1], theirs[2], theirs[3]);
                        beyond = text;
                    }
                }
            }
        EXPECT_LE(worstFlat, scene.flat) << scene.name << ": flat pixels, first beyond at " << worstX << ", " << worstY << beyond;
        EXPECT_LE(worstEdge, scene.edge) << scene.name << ": edge pixels, first beyond at " << worstX << ", " << worstY << beyond;
        std::printf("%-28s flat %3d (allowed %2d)   edge %3d (allowed %2d)   crossings %d (allowed %d)\n",
                    scene.name.c_str(), worstFlat, scene.flat, worstEdge, scene.edge, crossings, scene.crossings);
    }
#endif
}
}
