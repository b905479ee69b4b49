// 2D and SVG painting side by side with pixman, cairo and rsvg-convert (Debian's libpixman-1-dev,
// libcairo2-dev and librsvg2-bin), which run natively in a small host program that
// tools/setup-bench-graphics builds (tools/bench-graphics-peers.c) and that times its own work:
// - colour span fills of 1920 x 1080 over a translucent backdrop: opaque against pixman's solid
//   fill, translucent against its OVER composite, and every blend mode against pixman's operator
//   of the same name (our wide paths as the processor allows, and the one-pixel path once);
// - random polygons, one long curved path, large rectangles, and strokes with round joins and with
//   dashes, all of 1920 x 1080, against cairo on an anti-aliased image surface; both sides read
//   the same geometry (coordinates on a 1/64 grid, so that both see the same numbers);
// - bilinear sampling of a 1024 x 1024 picture through a rotation and scale, composited over,
//   against pixman's bilinear transform;
// - whole SVG files (the comparison tests' files and larger generated ones) decoded and rendered,
//   against rsvg-convert less its time on a one-pixel file (it also writes a PNG, we do not);
// - peak memory of an 8192 x 8192 fill (beyond its target) and of a filter chain over 1920 x 1080.
// Each line gives the median time of the runs and the peak rise of private bytes.
// Run on demand: tools/setup-bench-graphics, then tools/wine-run build/bench/veskarind_bench.exe [--quick] graphics
// (or one part: "graphics fills", "graphics shapes", "graphics sampling", "graphics svg", "graphics memory").
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER
#include "browser/graphics/Blend.h"
#include "browser/graphics/Composite.h"
#include "browser/graphics/ImageSampling.h"
#include "browser/graphics/PaintTarget.h"
#include "browser/svg/Painting.h"
#include "browser/svg/SvgPicture.h"
#include "core/Windows.h"
#include "vyr/graphics/Image.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // The path as the host sees it, without a drive letter, because it is also put into the
    // command line that runs on the host. Code that opens it from this process has to prepend "Z:"
    // first.
    const std::string& GraphicsPeerPath()
    {
        static const std::string path = std::string(VESKARIND_BENCH_CACHE) + "/bench-graphics/peers";
        return path;
    }
}

// Looks for the peer program before starting it, so that a machine without it gets a result whose
// text names the missing path and the tool that builds it.
bench::PeerResult bench::RunGraphicsPeer(const std::string& arguments)
{
    // The file test goes through Windows calls and needs the drive prefix; the command below runs
    // natively and takes the bare path.
    if (GetFileAttributesA(("Z:" + GraphicsPeerPath()).c_str()) == INVALID_FILE_ATTRIBUTES)
        return bench::PeerResult{false, 0, 0, "missing " + GraphicsPeerPath() + " (tools/setup-bench-graphics builds it)"};
    // The single quotes keep a path with spaces together as one word of the command.
    return bench::RunHostPeer("'" + GraphicsPeerPath() + "' " + arguments);
}

namespace
{
    using bench::RunGraphicsPeer;
    // The scene files carry this size to the peer through SceneWriter::Text, but the "fill"
    // command sends no size. A change here therefore needs a matching change in the peer's span
    // fills.
    constexpr int kSceneWidth = 1920;
    constexpr int kSceneHeight = 1080;

    // The backdrop both sides start from, premultiplied, with varied alpha.
    void FillGraphicsBackdrop(uint8_t* pixels, int width, int height, uint64_t stride)
    {
        // Alpha runs from 128 to 255, and each colour is scaled by it, so no channel exceeds its
        // alpha, as premultiplied pixels require. At x = 200, y = 100: a = 128 + 300 % 128 = 172,
        // and the bytes become 200 * 172 / 255 = 134, then 67, 43 and 172.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // The stride is in bytes, and the offset is widened to 64 bits before it is
                // multiplied.
                uint8_t* p = pixels + uint64_t(y) * stride + uint64_t(x) * 4;
                const uint32_t a = 128 + uint32_t((x + y) % 128);
                p[0] = uint8_t(uint32_t(x % 256) * a / 255);
                p[1] = uint8_t(uint32_t(y % 256) * a / 255);
                p[2] = uint8_t(64 * a / 255);
                p[3] = uint8_t(a);
            }
    }

    // ---- span fills ----

    void RunSpanFills(bool quick)
    {
        using namespace browser::graphics;
        const int runs = quick ? 5 : 21;
        std::vector<uint8_t> pixels(size_t(kSceneWidth) * kSceneHeight * 4);
        FillGraphicsBackdrop(pixels.data(), kSceneWidth, kSceneHeight, kSceneWidth * 4);
        // Fills the scene row by row, one FillSpan call of the full width for each row; the rows
        // lie directly behind one another without padding.
        const auto fill = [&](PackedColour colour, BlendMode mode) {
            for (int y = 0; y < kSceneHeight; ++y)
                FillSpan(pixels.data() + size_t(y) * kSceneWidth * 4, kSceneWidth, colour, mode);
        };
        // One row of the comparison. The mode goes to our fill and the operator name to pixman, so
        // the two must mean the same blend; alpha goes to both sides.
        struct Case
        {
            const char* name;
            BlendMode mode;
            const char* peerOperator;
            uint32_t alpha;
        };
        // Mode 0 stands here twice, and alpha tells the two apart. At 255 nothing of the backdrop
        // shows through, which matches a plain "src" fill; at 128 the colour has to be mixed in,
        // which matches "over".
        const Case cases[] = {
            {"opaque", 0, "src", 255},          {"translucent", 0, "over", 128},
            {"multiply", 1, "multiply", 128},   {"screen", 2, "screen", 128},
            {"darken", 3, "darken", 128},       {"lighten", 4, "lighten", 128},
            {"overlay", 5, "overlay", 128},     {"colour dodge", 6, "color-dodge", 128},
            {"colour burn", 7, "color-burn", 128}, {"hard light", 8, "hard-light", 128},
            {"soft light", 9, "soft-light", 128}, {"difference", 10, "difference", 128},
            {"exclusion", 11, "exclusion", 128},
        };
        std::printf("span fills: wide pixel paths %s\n", HasWidePixelPaths() ? "in use (AVX2)" : "not available");
        for (const Case& k : cases)
        {
            // The peer gets the same four numbers as text. The translucent case of a full run
            // sends "fill over 40 160 220 128 21", the last number being the count of runs.
            const PackedColour colour = PackColour(40, 160, 220, k.alpha);
            const double ours = bench::MedianSeconds(runs, [&] { fill(colour, k.mode); });
            const bench::PeerResult peer = RunGraphicsPeer(std::string("fill ") + k.peerOperator + " 40 160 220 " +
                                                           std::to_string(k.alpha) + " " + std::to_string(runs));
            const std::string what = std::string("fill 1920x1080, ") + k.name;
            // The 0 takes the place where the shape and SVG parts pass a measured peak; memory is
            // not measured for span fills.
            bench::ReportWithMemory(what.c_str(), "FillSpan", ours, 0, (std::string("pixman ") + k.peerOperator).c_str(),
                                    peer);
        }
        // The one-pixel path, for the gain of the wide ones.
        AllowWidePixelPaths(false);
        const double scalar = bench::MedianSeconds(runs, [&] { fill(PackColour(40, 160, 220, 128), 0); });
        const double scalarSoft = bench::MedianSeconds(runs, [&] { fill(PackColour(40, 160, 220, 128), 9); });
        // The wide paths have to be back on before the next measurement, which is reported as the
        // wide one, and for the parts that may run after this one.
        AllowWidePixelPaths(true);
        const double wide = bench::MedianSeconds(runs, [&] { fill(PackColour(40, 160, 220, 128), 0); });
        bench::Report("fill 1920x1080, translucent", "FillSpan wide", wide, "FillSpan one-pixel", scalar);
        // Soft light is printed without a counterpart on its line; the time with the wide paths
        // allowed is in the soft light row of the table above. The factor 1e3 turns seconds into
        // milliseconds.
        std::printf("%-44s %-22s %10.3f ms\n", "fill 1920x1080, soft light", "FillSpan one-pixel", scalarSoft * 1e3);
        // Reading a painted byte into the global sink gives the buffer a use outside the timed
        // loops, so that the fills do not count as work without effect.
        bench::g_sink = bench::g_sink + pixels[12345];
    }

    // ---- shapes ----

    // One shape as both sides see it.
    struct BenchShape
    {
        std::string text; // the peer's commands
        std::unique_ptr<browser::svg::Shape> shape;
    };

    // Writes each scene twice at once: as text commands for the peer and as Shape objects for our
    // painter. The order of calls is BeginFill or BeginStroke, then the path calls, and Text once
    // after the last shape. A new drawing command has to go into both forms, or the two sides
    // paint different things.
    class SceneWriter
    {
    public:
        // In painting order. After Text has run, the last entry is an empty shape that the caller
        // has to remove before painting.
        std::vector<BenchShape> shapes;

        explicit SceneWriter(uint64_t seed) : m_state(seed) {}

        // A grid of 1/64 pixel keeps both sides on the same numbers.
        float Coordinate(float low, float high)
        {
            // Both ends can be drawn: for -60 to 60 there are 120 * 64 = 7680 steps and so 7681
            // possible values. high must not be below low, as a negative count cannot be converted
            // to an unsigned one. Values of this size on the 1/64 grid are exact in a float, and
            // so are their sums.
            const uint64_t steps = uint64_t((high - low) * 64);
            return low + float(bench::Random64(m_state) % (steps + 1)) / 64;
        }
        uint32_t Byte() { return uint32_t(bench::Random64(m_state) % 256); }

        void BeginFill(uint8_t rule, uint32_t alpha)
        {
            // Has to come first: it clears m_text and appends the shape that shapes.back() refers
            // to below.
            Begin();
            // Separate declarators are evaluated from left to right, so the draws reach red, green
            // and blue in a fixed order. As arguments of one call their order would be left to the
            // compiler.
            const uint32_t r = Byte(), g = Byte(), b = Byte();
            // to_string takes the rule as an int, so it is written as a digit and not as a
            // character. A line reads, for instance, "F 0 12 200 90 255".
            m_text += "F " + std::to_string(rule) + " " + Colour(r, g, b, alpha) + "\n";
            browser::svg::Shape& shape = *shapes.back().shape;
            shape.fillRule = rule;
            SetPaint(shape.fill, r, g, b, alpha);
        }

        void BeginStroke(float width, uint8_t join, uint8_t cap, uint32_t alpha, const std::vector<float>& dashes)
        {
            Begin();
            const uint32_t r = Byte(), g = Byte(), b = Byte();
            // The number of dashes stands before the dashes, so that a reader knows how many
            // values follow. Width 3 with dashes 10 and 5 gives "S 3.000000 0 0", the four colour
            // numbers, then "2 10.000000 5.000000".
            m_text += "S " + Number(width) + " " + std::to_string(join) + " " + std::to_string(cap) + " " +
                      Colour(r, g, b, alpha) + " " + std::to_string(dashes.size());
            browser::svg::Shape& shape = *shapes.back().shape;
            for (float dash : dashes)
            {
                m_text += " " + Number(dash);
                shape.dashArray.PushBack(browser::svg::Length{dash, browser::svg::LengthUnit::None});
            }
            m_text += "\n";
            shape.strokeWidth = browser::svg::Length{width, browser::svg::LengthUnit::None};
            shape.lineJoin = join;
            shape.lineCap = cap;
            SetPaint(shape.stroke, r, g, b, alpha);
        }

        void MoveTo(float x, float y)
        {
            m_text += "M " + Number(x) + " " + Number(y) + "\n";
            Path().MoveTo({x, y});
        }
        void LineTo(float x, float y)
        {
            m_text += "L " + Number(x) + " " + Number(y) + "\n";
            Path().LineTo({x, y});
        }
        void CubicTo(float x1, float y1, float x2, float y2, float x, float y)
        {
            m_text += "C " + Number(x1) + " " + Number(y1) + " " + Number(x2) + " " + Number(y2) + " " + Number(x) +
                      " " + Number(y) + "\n";
            Path().CubicTo({x1, y1}, {x2, y2}, {x, y});
        }
        void Close()
        {
            m_text += "Z\n";
            Path().Close();
        }

        // The peer's file: the size, then every shape.
        std::string Text(int width, int height)
        {
            // Starting another shape is what moves the last one, with its closing "E", into m_all.
            // It also leaves an empty entry at the end of shapes, which the callers pop.
            Begin();
            return "W " + std::to_string(width) + " H " + std::to_string(height) + "\n" + m_all;
        }

    private:
        static std::string Number(float v)
        {
            char buffer[32];
            // Six decimals are enough to write the grid without rounding, since 1/64 is exactly
            // 0.015625. With fewer, the peer would read other coordinates than our path holds.
            std::snprintf(buffer, sizeof buffer, "%.6f", double(v));
            return buffer;
        }
        static std::string Colour(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
        {
            return std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " + std::to_string(a);
        }
        static void SetPaint(browser::svg::Paint& paint, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
        {
            // The colour is stored as it was drawn, not premultiplied, the same four numbers that
            // Colour writes for the peer. The casts keep the low eight bits, so callers must stay
            // within 0 to 255.
            paint.kind = 1;
            paint.colour[0] = uint8_t(r);
            paint.colour[1] = uint8_t(g);
            paint.colour[2] = uint8_t(b);
            paint.colour[3] = uint8_t(a);
        }
        // Needs a shape that has been begun; on an empty vector back() is undefined.
        browser::graphics::PathBuilder& Path() { return shapes.back().shape->path; }

        // Ends the shape being written and starts the next.
        void Begin()
        {
            // On the first call there is no text yet and nothing to end. On later calls the
            // finished shape is closed with "E" and kept.
            if (!m_text.empty())
                m_all += m_text + "E\n";
            m_text.clear();
            shapes.push_back(BenchShape{});
            shapes.back().shape = std::make_unique<browser::svg::Shape>();
            shapes.back().shape->shapeKind = browser::svg::ShapeKind::Path;
        }

        // The random state behind all draws of the scene. An added or removed draw changes every
        // value that comes after it.
        uint64_t m_state;
        // The commands of the shape being written; Begin moves them to m_all.
        std::string m_text;
        std::string m_all;
    };

    // Picks the vertices at random in a square around a random centre, so the outlines cross
    // themselves. Centres may lie on the edge of the scene: with a radius of 400, x ranges from
    // -400 to 2320, and parts fall outside the target.
    void RandomPolygons(SceneWriter& scene, int count, int vertices, float radius)
    {
        for (int i = 0; i < count; ++i)
        {
            // Alpha lies between 96 and 96 + 159 = 255, the most that a byte holds. It is drawn
            // before the three colours, because arguments are evaluated before BeginFill runs.
            scene.BeginFill(0, 96 + scene.Byte() % 160);
            const float cx = scene.Coordinate(0, kSceneWidth);
            const float cy = scene.Coordinate(0, kSceneHeight);
            for (int v = 0; v < vertices; ++v)
            {
                const float x = cx + scene.Coordinate(-radius, radius);
                const float y = cy + scene.Coordinate(-radius, radius);
                if (v == 0)
                    scene.MoveTo(x, y);
                else
                    scene.LineTo(x, y);
            }
            scene.Close();
        }
    }

    // A random walk from the middle of the scene, in which each control point and end point lies
    // at most 60 from the previous point on either axis. Fill rule 1 is the one that the case in
    // RunShapes calls even-odd.
    void LongPath(SceneWriter& scene, int segments)
    {
        scene.BeginFill(1, 200);
        float x = kSceneWidth / 2.0f, y = kSceneHeight / 2.0f;
        scene.MoveTo(x, y);
        const auto step = [&](float v, float limit) {
            const float next = v + scene.Coordinate(-60, 60);
            // Reflects a step that leaves the scene, so the result stays within 0 to limit: 30 -
            // 50 = -20 becomes 20, and 1900 + 45 = 1945 becomes 2 * 1920 - 1945 = 1895. One
            // reflection is enough because a step is far shorter than the scene.
            return next < 0 ? -next : next > limit ? 2 * limit - next : next;
        };
        for (int i = 0; i < segments; ++i)
        {
            const float x1 = step(x, kSceneWidth), y1 = step(y, kSceneHeight);
            const float x2 = step(x1, kSceneWidth), y2 = step(y1, kSceneHeight);
            x = step(x2, kSceneWidth);
            y = step(y2, kSceneHeight);
            scene.CubicTo(x1, y1, x2, y2, x, y);
        }
        scene.Close();
    }

    void LargeRectangles(SceneWriter& scene, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // Alpha stays between 64 and 191, so every rectangle is translucent and has to be
            // blended with what lies beneath.
            scene.BeginFill(0, 64 + scene.Byte() % 128);
            // The left edge lies between -200 and 1220 and the right edge between 600 and 2220.
            // Each rectangle thus covers part of the scene, while some reach over its borders.
            const float x = scene.Coordinate(-200, kSceneWidth - 700);
            const float y = scene.Coordinate(-200, kSceneHeight - 500);
            const float w = scene.Coordinate(800, 1000);
            const float h = scene.Coordinate(600, 800);
            scene.MoveTo(x, y);
            scene.LineTo(x + w, y);
            scene.LineTo(x + w, y + h);
            scene.LineTo(x, y + h);
            scene.Close();
        }
    }

    // Each line has a start and 12 further points and stays open, so that its two ends get caps.
    void Polylines(SceneWriter& scene, int count, float width, uint8_t join, uint8_t cap, const std::vector<float>& dashes)
    {
        for (int i = 0; i < count; ++i)
        {
            scene.BeginStroke(width, join, cap, 255, dashes);
            float x = scene.Coordinate(0, kSceneWidth), y = scene.Coordinate(0, kSceneHeight);
            scene.MoveTo(x, y);
            for (int v = 0; v < 12; ++v)
            {
                // Clamps the centre line to the scene: 1900 + 120 = 2020 becomes 1920. The stroke
                // can still reach over the border by half its width.
                x = std::fmin(std::fmax(x + scene.Coordinate(-120, 120), 0), kSceneWidth);
                y = std::fmin(std::fmax(y + scene.Coordinate(-120, 120), 0), kSceneHeight);
                scene.LineTo(x, y);
            }
        }
    }

    // Paints every shape of the scene into the target; returns the seconds.
    double PaintScene(const SceneWriter& scene, const browser::graphics::PixelTarget& target, int runs)
    {
        // The context and the rasteriser are set up outside the timed function, so their
        // construction is not in the median. The target is not cleared here, and each run paints
        // over the one before.
        browser::svg::PaintContext context;
        context.target = target;
        context.area = target.Rect();
        context.viewportWidth = float(target.width);
        context.viewportHeight = float(target.height);
        browser::graphics::CoverageRasteriser rasteriser;
        return bench::MedianSeconds(runs, [&] {
            for (const BenchShape& shape : scene.shapes)
                browser::svg::PaintShape(rasteriser, *shape.shape, context, 1);
        });
    }

    void RunShapes(bool quick)
    {
        const int runs = quick ? 3 : 11;
        struct Case
        {
            const char* name;
            void (*make)(SceneWriter&);
        };
        // The lambdas capture nothing, which lets them convert to the plain function pointers of
        // Case. The numbers after the count in Polylines are width, join and cap.
        const Case cases[] = {
            {"500 random polygons of 8 vertices", [](SceneWriter& s) { RandomPolygons(s, 500, 8, 150); }},
            {"100 random polygons of 64 vertices", [](SceneWriter& s) { RandomPolygons(s, 100, 64, 400); }},
            {"one path of 20000 curves, even-odd", [](SceneWriter& s) { LongPath(s, 20000); }},
            {"40 large rectangles", [](SceneWriter& s) { LargeRectangles(s, 40); }},
            {"300 strokes, width 6, round joins", [](SceneWriter& s) { Polylines(s, 300, 6, 1, 1, {}); }},
            {"300 strokes, width 3, dashes 10 5", [](SceneWriter& s) { Polylines(s, 300, 3, 0, 0, {10, 5}); }},
        };
        browser::graphics::LayerImage image(core::Rect<int>{0, 0, kSceneWidth, kSceneHeight});
        int serial = 0;
        for (const Case& k : cases)
        {
            // Each case has its own fixed seed, taken from its position. A case inserted in the
            // middle changes the scenes of those after it, and their times no longer compare with
            // earlier runs.
            SceneWriter scene(0x5eed0000 + uint64_t(++serial));
            k.make(scene);
            const std::string file = bench::HostTempFolder() + "/scene-" + std::to_string(serial) + ".txt";
            bench::WriteHostFile(file, scene.Text(kSceneWidth, kSceneHeight));
            // Left in place, it would be painted by our side without being in the peer's file.
            scene.shapes.pop_back(); // the empty shape that Text starts
            const double ours = PaintScene(scene, image.target, runs);
            // A separate pass, so that measuring memory does not disturb the times. PaintScene
            // builds its rasteriser inside the measured call, and the rasteriser's working memory
            // therefore counts.
            const double peak = bench::PeakPrivateMiB([&] { PaintScene(scene, image.target, 1); });
            const bench::PeerResult peer = RunGraphicsPeer("shapes '" + file + "' " + std::to_string(runs));
            bench::ReportWithMemory(k.name, "PaintShape", ours, peak, "cairo image surface", peer);
            // Has to wait until the peer has returned its result, since the peer reads the scene
            // from this file.
            bench::DeleteHostFile(file);
        }
        bench::g_sink = bench::g_sink + image.target.data[4000];
    }

    // ---- transformed sampling ----

    void RunSampling(bool quick)
    {
        using namespace browser::graphics;
        const int runs = quick ? 5 : 21;
        // The "sample" command sends the transform and the number of runs but neither the size nor
        // the picture, so both must agree with what the peer uses by itself.
        constexpr int size = 1024;
        std::vector<uint8_t> source(size_t(size) * size * 4), destination(size_t(size) * size * 4);
        FillGraphicsBackdrop(source.data(), size, size, size * 4);
        // Destination to source: a rotation by 30 degrees and a scale of 1.25 about the centre.
        const double angle = 30 * 3.14159265358979323846 / 180, scale = 1 / 1.25;
        SamplingTransform t;
        // The scale is 1 / 1.25 = 0.8 because the matrix leads from destination to source: smaller
        // steps in the source make the picture larger. m11 and m22 come to about 0.693, m12 to 0.4
        // and m21 to -0.4.
        t.m11 = scale * std::cos(angle);
        t.m12 = scale * std::sin(angle);
        t.m21 = -scale * std::sin(angle);
        t.m22 = scale * std::cos(angle);
        // Chosen so that the centre maps to itself: m41 = 512 - (354.72 - 204.8) = 362.08 and m42
        // = 512 - (204.8 + 354.72) = -47.52. Destination pixel 0, 0 therefore falls above the
        // source, so sampling outside the picture is part of the measurement.
        t.m41 = size / 2.0 - (t.m11 * size / 2 + t.m21 * size / 2);
        t.m42 = size / 2.0 - (t.m12 * size / 2 + t.m22 * size / 2);
        const SamplingSource from{source.data(), size * 4, 0, 0, size, size};
        // Holds one sampled row at a time, which is composited before the next one overwrites it.
        std::vector<uint32_t> row(size);
        const auto sample = [&] {
            for (int y = 0; y < size; ++y)
            {
                SampleTransformedRow(from, t, 0, 0, 0, y, size, row.data());
                CompositePremultipliedRow(destination.data() + size_t(y) * size * 4, row.data(), size, 1);
            }
        };
        const double ours = bench::MedianSeconds(runs, sample);
        char arguments[256];
        // Seventeen significant digits bring a double back unchanged, so the peer computes with
        // exactly the same matrix.
        std::snprintf(arguments, sizeof arguments, "sample %.17g %.17g %.17g %.17g %.17g %.17g %d", t.m11, t.m12, t.m21,
                      t.m22, t.m41, t.m42, runs);
        bench::ReportWithMemory("bilinear 1024x1024, rotated and scaled", "SampleTransformedRow", ours, 0,
                                "pixman bilinear", RunGraphicsPeer(arguments));
        bench::g_sink = bench::g_sink + destination[777];
    }

    // ---- whole SVG files ----

    std::string GeneratedSvg(int shapes, uint64_t seed)
    {
        uint64_t state = seed;
        // Gives 0 to n - 1; n must be above zero, as it is a divisor.
        const auto pick = [&](int n) { return int(bench::Random64(state) % uint64_t(n)); };
        std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"768\">\n<defs>\n";
        // Makes the ids g0 to g7, which the fills below refer to with pick(8). Even ones run
        // horizontally and odd ones diagonally. A colour is a number from 100000 to 899999, so it
        // always has the six digits of a hex colour.
        for (int g = 0; g < 8; ++g)
            svg += "<linearGradient id=\"g" + std::to_string(g) + "\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"" +
                   std::to_string(g % 2) + "\"><stop offset=\"0\" stop-color=\"#" + std::to_string(100000 + pick(800000)) +
                   "\"/><stop offset=\"1\" stop-color=\"#" + std::to_string(100000 + pick(800000)) + "\"/></linearGradient>\n";
        svg += "</defs>\n";
        for (int i = 0; i < shapes; ++i)
        {
            // On average one shape in three refers to a gradient, such as "url(#g5)"; the others
            // get a plain colour.
            const std::string fill = pick(3) == 0 ? "url(#g" + std::to_string(pick(8)) + ")"
                                                   : "#" + std::to_string(100000 + pick(800000));
            const std::string x = std::to_string(pick(1024)), y = std::to_string(pick(768));
            switch (pick(4))
            {
            case 0:
                // Adding 10 keeps width and height above zero, at 10 to 209 and 10 to 159. As x
                // goes up to 1023, a rectangle may run over the edge of the picture.
                svg += "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"" + std::to_string(10 + pick(200)) + "\" height=\"" +
                       std::to_string(10 + pick(150)) + "\" rx=\"" + std::to_string(pick(12)) + "\" fill=\"" + fill +
                       "\" fill-opacity=\"0.7\"/>\n";
                break;
            case 1:
                svg += "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"" + std::to_string(5 + pick(80)) + "\" fill=\"" +
                       fill + "\" stroke=\"#203040\" stroke-width=\"2\"/>\n";
                break;
            case 2:
                // The outline is relative to its start, so only place and paint vary. Here opacity
                // applies to the element as a whole, unlike the fill-opacity of the rectangles.
                svg += "<path d=\"M" + x + " " + y + " c 40 -60 80 60 120 0 s 60 -80 100 10 q -50 70 -120 40 z\" fill=\"" +
                       fill + "\" opacity=\"0.8\"/>\n";
                break;
            default:
                // Takes the remaining value, 3. The chosen paint goes to the stroke, so gradients
                // are tested on dashed lines too.
                svg += "<polyline points=\"" + x + "," + y + " " + std::to_string(pick(1024)) + "," +
                       std::to_string(pick(768)) + " " + std::to_string(pick(1024)) + "," + std::to_string(pick(768)) +
                       "\" fill=\"none\" stroke=\"" + fill + "\" stroke-width=\"" + std::to_string(1 + pick(8)) +
                       "\" stroke-linejoin=\"round\" stroke-dasharray=\"" + std::to_string(4 + pick(10)) + " 4\"/>\n";
                break;
            }
        }
        return svg + "</svg>\n";
    }

    // Each step reads a named earlier result, and "grey" is read twice, by feComposite and by
    // feMerge, so it has to outlive the step after it. No filter region is given, so the default
    // applies, a tenth more on each side of the bounds: x from -70 to 1970 and y from 14 to 1046.
    const char* const kFilterChainSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\">\n"
        "<filter id=\"chain\">\n"
        "<feGaussianBlur in=\"SourceGraphic\" stdDeviation=\"6\" result=\"blur\"/>\n"
        "<feOffset in=\"blur\" dx=\"12\" dy=\"9\" result=\"moved\"/>\n"
        "<feColorMatrix in=\"moved\" type=\"saturate\" values=\"0.3\" result=\"grey\"/>\n"
        "<feComposite in=\"SourceGraphic\" in2=\"grey\" operator=\"over\" result=\"both\"/>\n"
        "<feMerge><feMergeNode in=\"grey\"/><feMergeNode in=\"both\"/></feMerge>\n"
        "</filter>\n"
        "<g filter=\"url(#chain)\">\n"
        "<rect x=\"100\" y=\"100\" width=\"1700\" height=\"860\" fill=\"#3070c0\"/>\n"
        "<circle cx=\"960\" cy=\"540\" r=\"400\" fill=\"#e0a020\"/>\n"
        "</g>\n</svg>\n";

    // The peer reads the file at hostPath, while our side decodes bytes from memory, so our times
    // contain no file access.
    struct SvgInput
    {
        std::string name;
        std::string hostPath;
        std::string bytes;
    };

    void RenderSvg(const std::string& bytes)
    {
        const browser::svg::PictureRef picture =
            browser::svg::DecodePicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {300, 150});
        // A file that does not decode ends here, without a render.
        if (!picture)
            return;
        const browser::svg::IntrinsicSize size = picture->IntrinsicSize();
        vyr::graphics::Image image;
        // Rounded up, so that a size of 10.2 gets 11 pixels and the last fraction is not cut off.
        // The image is new on each call, and its memory is part of both time and peak.
        picture->Render(uint32_t(std::ceil(size.width)), uint32_t(std::ceil(size.height)), image);
        bench::g_sink = bench::g_sink + image.Width();
    }

    void RunSvgFiles(bool quick)
    {
        const int runs = quick ? 3 : 7;
        const std::string folder = bench::HostTempFolder();
        const std::string tiny = folder + "/tiny.svg";
        bench::WriteHostFile(tiny, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>\n");

        // The comparison tests' files.
        std::vector<SvgInput> testSet;
        const std::string sources = bench::SourceRootOnHost() + "/browser/tests/data/svg-compare";
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(("Z:" + sources + "/*.svg").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                SvgInput input;
                // The search returns the bare file name, so the host path is put together again
                // from the folder.
                input.name = found.cFileName;
                input.hostPath = sources + "/" + input.name;
                const std::vector<uint8_t> bytes = bench::ReadHostFile(input.hostPath);
                input.bytes.assign(bytes.begin(), bytes.end());
                // Files that yield no bytes are left out on both sides, because the peer's list is
                // built from this set as well.
                if (!input.bytes.empty())
                    testSet.push_back(std::move(input));
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        if (testSet.empty())
            std::printf("svg files: the comparison tests' files were not found under %s\n", sources.c_str());
        else
        {
            std::string paths;
            for (const SvgInput& input : testSet)
                paths += " '" + input.hostPath + "'";
            double ours = 0;
            // The sum of each file's own median, not the median of passes over the whole set.
            for (const SvgInput& input : testSet)
                ours += bench::MedianSeconds(runs, [&] { RenderSvg(input.bytes); });
            double peak = 0;
            // The files are rendered one after another, so the set's peak is that of its most
            // demanding file and not a sum.
            for (const SvgInput& input : testSet)
                peak = std::fmax(peak, bench::PeakPrivateMiB([&] { RenderSvg(input.bytes); }));
            const std::string what = "SVG test set, " + std::to_string(testSet.size()) + " files";
            bench::ReportWithMemory(what.c_str(), "DecodePicture+Render", ours, peak, "rsvg-convert",
                                    RunGraphicsPeer("svg " + std::to_string(runs) + " '" + tiny + "'" + paths));
        }

        // Larger generated files, one at a time.
        const SvgInput generated[] = {
            {"2000 shapes, 1024x768", folder + "/shapes-2000.svg", GeneratedSvg(2000, 11)},
            {"10000 shapes, 1024x768", folder + "/shapes-10000.svg", GeneratedSvg(10000, 12)},
            {"filter chain, 1920x1080", folder + "/filter-chain.svg", kFilterChainSvg},
        };
        for (const SvgInput& input : generated)
        {
            bench::WriteHostFile(input.hostPath, input.bytes);
            const double ours = bench::MedianSeconds(runs, [&] { RenderSvg(input.bytes); });
            const double peak = bench::PeakPrivateMiB([&] { RenderSvg(input.bytes); });
            bench::ReportWithMemory(input.name.c_str(), "DecodePicture+Render", ours, peak, "rsvg-convert",
                                    RunGraphicsPeer("svg " + std::to_string(runs) + " '" + tiny + "' '" +
                                                    input.hostPath + "'"));
            // Our share of parsing, styling and building the render tree.
            const double decoding = bench::MedianSeconds(runs, [&] {
                // Decodes without rendering; set against the time reported above, it shows how
                // much of the work is painting. The sink takes the result so that it has a use.
                const browser::svg::PictureRef picture = browser::svg::DecodePicture(
                    reinterpret_cast<const uint8_t*>(input.bytes.data()), input.bytes.size(), {300, 150});
                bench::g_sink = bench::g_sink + (picture ? 1 : 0);
            });
            std::printf("%-40s %-20s %10.3f ms\n", input.name.c_str(), "DecodePicture alone", decoding * 1e3);
            bench::DeleteHostFile(input.hostPath);
        }
        // Deleted last, since every "svg" command above names this file.
        bench::DeleteHostFile(tiny);
    }

    // ---- peak memory of a very large fill ----

    void RunLargeFill(bool)
    {
        // The parameter has no name because the quick mode changes nothing here: the scene is
        // painted once in either case.
        constexpr int side = 8192;
        SceneWriter scene(99);
        scene.BeginFill(0, 255);
        // The corners are slightly off square, so the edges slant and need partial coverage, while
        // the shape still fills nearly the whole target. The fractions lie on the 1/64 grid and
        // reach the peer exactly.
        scene.MoveTo(0.5f, 10);
        scene.LineTo(side - 3.25f, 0.75f);
        scene.LineTo(side - 0.5f, side - 7);
        scene.LineTo(5, side - 0.25f);
        scene.Close();
        const std::string file = bench::HostTempFolder() + "/fill-8192.txt";
        bench::WriteHostFile(file, scene.Text(side, side));
        // Removes the empty shape that Text has just started, as in RunShapes.
        scene.shapes.pop_back();
        browser::graphics::LayerImage image(core::Rect<int>{0, 0, side, side});
        // The target's pages are touched before the measurement, so that the rise is the fill's own.
        std::memset(image.target.data, 0, size_t(image.target.stride) * side);
        double ours = 0;
        // A single pass gives both numbers, so the time here is one run and not a median of
        // several. The peer is asked for one run as well.
        const double peak = bench::PeakPrivateMiB([&] { ours = PaintScene(scene, image.target, 1); });
        bench::ReportWithMemory("fill 8192x8192, memory beyond the target", "PaintShape", ours, peak,
                                "cairo image surface", RunGraphicsPeer("shapes '" + file + "' 1"));
        bench::DeleteHostFile(file);
    }
}

// Each part alone by its own name; "graphics" runs them all.
VESKARIND_BENCH("graphics fills", RunSpanFills);
// Each registered function takes the quick flag as its one parameter, and a new part needs the
// same signature.
VESKARIND_BENCH("graphics shapes", RunShapes);
VESKARIND_BENCH("graphics sampling", RunSampling);
VESKARIND_BENCH("graphics svg", RunSvgFiles);
VESKARIND_BENCH("graphics memory", RunLargeFill);
#endif
