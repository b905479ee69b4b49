// The image painter against cairo (Debian's libcairo2, the host peer built by
// tools/setup-bench-paint) drawing the same 1280 x 860 scene: fills, rounded boxes, rounded
// borders, linear gradients and blurred box shadows, as a page's display list would hold them.
// Each side reports its best of 10 runs (3 with --quick).
// Both sides draw the whole view, then the same 64 x 64 damage rectangle (cairo clipped to it,
// ours through the update rectangle). Ours runs twice: with a fresh painter each time (cold: shadow
// maps made anew, as cairo does) and with one painter kept across paints (warm: its caches reused).
// Text runs are left out: the two sides would not draw the same fonts. The peer's memory is its
// whole process (maxrss); ours is the rise of private bytes during one cold paint.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] paint
#ifdef VESKARIND_HAVE_BROWSER
#include "bench/Bench.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/paint/DisplayList.h"
#include "vyr/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    // These size only the target image. MakeScene's position ranges and SceneText's "view 1280
    // 860" line repeat the numbers as literals, so a change here must be made there too.
    constexpr unsigned kPaintBenchWidth = 1280;
    constexpr unsigned kPaintBenchHeight = 860;

    // One shape in the form both sides are fed from. The meaning of extra depends on kind: the
    // blur for "shadow", the border width for "ring", the angle in degrees for "gradient", and 0
    // for the others. Only "gradient" uses colour2. The kind pointer refers to a string literal,
    // so nothing owns or frees it.
    struct SceneShape
    {
        const char* kind;
        float x, y, w, h, r, extra;
        uint32_t colour, colour2;
    };

    // Gives every corner the same radius and turns a negative one into 0. SceneList relies on that
    // for a ring's inner edge: radius 2 with a border of 3 gives -1, which becomes a square
    // corner.
    browser::paint::RoundedRect BenchRounded(float x, float y, float w, float h, float r)
    {
        browser::paint::RoundedRect shape;
        shape.x = x;
        shape.y = y;
        shape.width = w;
        shape.height = h;
        for (float& radius : shape.radii)
            radius = r > 0 ? r : 0;
        return shape;
    }

    // A seeded page-like scene: panels and cards with borders, buttons, banners and shadows.
    std::vector<SceneShape> MakeScene()
    {
        std::vector<SceneShape> shapes;
        // The fixed seed makes every run draw the same scene, so timings can be compared between
        // runs. Both lambdas below advance this one state, so an added, removed or reordered draw
        // changes all the shapes after it.
        uint64_t state = 0x9e3779b97f4a7c15ull;
        auto uniform = [&state](float low, float high) {
            // The remainder runs from 0 to 99999, so low can occur and high is not reached:
            // uniform(1, 4) with remainder 50000 gives 2.5.
            return low + (high - low) * float(bench::Random64(state) % 100000) / 100000.0f;
        };
        auto colour = [&state](uint32_t alpha) {
            // The shift binds tighter than the bitwise or, so alpha lands in the top byte above 24
            // random bits: alpha 0x60 over 0x123456 gives 0x60123456.
            return uint32_t(bench::Random64(state) & 0xffffffu) | alpha << 24;
        };
        for (int i = 0; i < 30; ++i)
        {
            const float w = uniform(80, 300), h = uniform(40, 200);
            // The braces matter: their initialisers are evaluated left to right, which fixes the
            // order of the random draws. Subtracting the size from the view's keeps the box itself
            // inside: a width of 300 leaves x from 0 to 980.
            shapes.push_back({"shadow", uniform(0, 1280 - w), uniform(0, 860 - h), w, h, uniform(0, 12),
                              uniform(2, 12), colour(0x60), 0});
        }
        for (int i = 0; i < 200; ++i)
        {
            const float w = uniform(10, 400), h = uniform(8, 120);
            // Every fourth fill, 50 of the 200, is half transparent, so blending is measured as
            // well as plain overwriting.
            shapes.push_back({"fill", uniform(0, 1280 - w), uniform(0, 860 - h), w, h, 0, 0,
                              colour(i % 4 == 0 ? 0x80 : 0xff), 0});
        }
        for (int i = 0; i < 150; ++i)
        {
            const float w = uniform(20, 240), h = uniform(16, 120);
            shapes.push_back({"round", uniform(0, 1280 - w), uniform(0, 860 - h), w, h, uniform(2, 16), 0,
                              colour(0xff), 0});
        }
        for (int i = 0; i < 100; ++i)
        {
            const float w = uniform(30, 300), h = uniform(20, 160);
            // Rounding down gives whole border widths of 1, 2 or 3. With a height of at least 20
            // the inner box keeps a height of at least 14, so it never turns inside out.
            shapes.push_back({"ring", uniform(0, 1280 - w), uniform(0, 860 - h), w, h, uniform(0, 12),
                              std::floor(uniform(1, 4)), colour(0xff), 0});
        }
        for (int i = 0; i < 40; ++i)
        {
            const float w = uniform(40, 500), h = uniform(20, 200);
            shapes.push_back({"gradient", uniform(0, 1280 - w), uniform(0, 860 - h), w, h, 0,
                              std::floor(uniform(0, 360)), colour(0xff), colour(0xff)});
        }
        return shapes;
    }

    // Writes one line per shape in list order, so overlapping shapes stack alike on both sides.
    // Three decimals put the peer's coordinates within about 0.0005 of the floats the painter
    // gets.
    std::string SceneText(const std::vector<SceneShape>& shapes)
    {
        std::string text = "view 1280 860\n";
        char line[256];
        for (const SceneShape& s : shapes)
        {
            std::snprintf(line, sizeof line, "%s %.3f %.3f %.3f %.3f %.3f %.3f %08x %08x\n", s.kind, s.x, s.y, s.w,
                          s.h, s.r, s.extra, s.colour, s.colour2);
            text += line;
        }
        return text;
    }

    browser::paint::DisplayList SceneList(const std::vector<SceneShape>& shapes)
    {
        using browser::paint::PaintRect;
        browser::paint::DisplayList list;
        for (const SceneShape& s : shapes)
        {
            // Copied to a string so that the comparisons below look at the text, not at pointers.
            // A kind without a branch here would be left out of the list without any message.
            const std::string kind = s.kind;
            if (kind == "fill")
                list.FillRect(PaintRect{s.x, s.y, s.w, s.h}, s.colour);
            else if (kind == "round")
                list.FillRoundedRect(BenchRounded(s.x, s.y, s.w, s.h, s.r), s.colour);
            else if (kind == "ring")
            {
                const uint32_t sides[4] = {s.colour, s.colour, s.colour, s.colour};
                list.Ring(BenchRounded(s.x, s.y, s.w, s.h, s.r),
                          BenchRounded(s.x + s.extra, s.y + s.extra, s.w - 2 * s.extra, s.h - 2 * s.extra,
                                       s.r - s.extra),
                          sides);
            }
            else if (kind == "gradient")
            {
                browser::paint::GradientDescription description;
                description.angle = s.extra;
                const double a = double(s.extra) * 3.14159265358979323846 / 180;
                // The gradient line's length for the box at this angle: 200 x 100 gives 100 at 0
                // degrees and 200 at 90. The absolute values keep it positive where the sine or
                // cosine is negative. The last stop sits at this length.
                const float length = float(std::fabs(s.h * std::cos(a)) + std::fabs(s.w * std::sin(a)));
                core::Array<browser::paint::GradientStop> stops;
                browser::paint::GradientStop first;
                first.colour = s.colour;
                browser::paint::GradientStop last;
                last.colour = s.colour2;
                last.position = length;
                stops.PushBack(first);
                stops.PushBack(last);
                list.Gradient(PaintRect{s.x, s.y, s.w, s.h}, s.x, s.y, s.w, s.h, description, stops, false, 0, 0);
            }
            else if (kind == "shadow")
            {
                const browser::paint::RoundedRect shape = BenchRounded(s.x, s.y, s.w, s.h, s.r);
                list.BoxShadow(shape, shape, s.colour, s.extra, false);
            }
        }
        return list;
    }


    // Filling with one byte value works because opaque white has 0xff in all four channels. The
    // timed runs call this inside the measured part, and it clears the whole image even when only
    // the damage rectangle is painted.
    void ClearWhite(vyr::graphics::Image& image)
    {
        std::memset(image.Pixels(), 0xff, image.ByteCount());
    }

    // The damage text is appended to the command as it stands, so it must be empty or begin with a
    // space. An absent or empty peer binary yields a result that carries the reason instead of a
    // time.
    bench::PeerResult RunCairo(const std::string& scenePath, int runs, const char* damage)
    {
        const std::string peer = std::string(VESKARIND_BENCH_CACHE) + "/bench-paint/cairo-peer";
        if (bench::ReadHostFile(peer).empty())
            return bench::PeerResult{false, 0, 0, "no cairo peer (tools/setup-bench-paint builds it)"};
        return bench::RunHostPeer("'" + peer + "' '" + scenePath + "' " + std::to_string(runs) + damage);
    }

    void RunPaint(bool quick)
    {
        const std::vector<SceneShape> shapes = MakeScene();
        const browser::paint::DisplayList list = SceneList(shapes);
        const std::string scenePath = bench::HostTempFolder() + "/paint-scene.txt";
        const bool sceneWritten = bench::WriteHostFile(scenePath, SceneText(shapes));
        const int runs = quick ? 3 : 10;
        vyr::graphics::Image target(vyr::graphics::PixelFormat::R8G8B8A8, kPaintBenchWidth, kPaintBenchHeight);
        // The same rectangle is passed to the peer as text further down; the two must stay equal
        // for the damage rows to compare like with like.
        const browser::graphics::UpdateRect damage{600, 400, 64, 64};

        auto cold = [&](const browser::graphics::UpdateRect* update) {
            return bench::BestSeconds(runs, [&] {
                // Made inside the timed body, so each run pays for construction and starts without
                // anything cached.
                browser::graphics::ImagePainter painter(nullptr, nullptr);
                ClearWhite(target);
                painter.Paint(list, target, 0, 0, update);
                bench::g_sink = target.Pixels()[update != nullptr ? 0 : 4 * 1000];
            });
        };
        // Lives outside the timed body, so what it caches in one run is there for the next, across
        // all the warm calls below.
        browser::graphics::ImagePainter warmPainter(nullptr, nullptr);
        auto warm = [&](const browser::graphics::UpdateRect* update) {
            return bench::BestSeconds(runs, [&] {
                ClearWhite(target);
                warmPainter.Paint(list, target, 0, 0, update);
                bench::g_sink = target.Pixels()[4 * 1000];
            });
        };
        const double coldWhole = cold(nullptr);
        // The result is dropped on purpose: this round fills the caches, so that the next line
        // times only paints that find them filled.
        warm(nullptr);
        const double warmWhole = warm(nullptr);
        const double coldDamage = cold(&damage);
        const double warmDamage = warm(&damage);
        // The painter is made inside the measured call so that its own memory counts, while the
        // target and the list already exist and do not. This one figure goes into all four rows,
        // warm and damage included.
        const double peak = bench::PeakPrivateMiB([&] {
            browser::graphics::ImagePainter painter(nullptr, nullptr);
            painter.Paint(list, target, 0, 0, nullptr);
        });

        bench::PeerResult whole;
        bench::PeerResult clipped;
        // Without a scene file the peer is not started, but the painter's own figures are still
        // reported, with this reason on the cairo side.
        if (!sceneWritten)
            whole.why = clipped.why = "the scene file could not be written";
        else
        {
            whole = RunCairo(scenePath, runs, "");
            clipped = RunCairo(scenePath, runs, " 600 400 64 64");
        }
        bench::ReportWithMemory("paint 1280x860 scene, whole view", "painter (cold)", coldWhole, peak, "cairo", whole);
        bench::ReportWithMemory("paint 1280x860 scene, whole view", "painter (warm)", warmWhole, peak, "cairo", whole);
        bench::ReportWithMemory("paint 1280x860 scene, 64x64 damage", "painter (cold)", coldDamage, peak, "cairo",
                                clipped);
        bench::ReportWithMemory("paint 1280x860 scene, 64x64 damage", "painter (warm)", warmDamage, peak, "cairo",
                                clipped);
        // Only now, since both peer runs read the file.
        bench::DeleteHostFile(scenePath);
    }
}

VESKARIND_BENCH("paint", RunPaint);
#endif
