// The 2D canvas core side by side with cairo on an image surface (Debian's libcairo2-dev), which
// runs natively in the painting peers' program (tools/bench-graphics-peers.c, "canvas" mode, built
// by tools/setup-bench-graphics) and times its own work. Both sides draw the same scenes from the
// same numbers (one 64-bit LCG), each run on a fresh surface made before the clock starts:
// - 100,000 solid 10 x 10 rectangles at random whole-pixel places on 1920 x 1080;
// - 1,000 fills of a whole 256 x 256 canvas with a half-transparent colour over a translucent
//   backdrop, for every composite operation, without and with a circular clip;
// - a 1920 x 1080 linear and radial gradient of 2 and 16 opaque stops;
// - a 512 x 512 picture drawn bilinearly scaled to 1024 x 1024, rotated by 30 degrees, and 1:1;
// - a 64 x 64 picture repeated over 1920 x 1080;
// - 200 dashed polylines of 20 random points, 3 pixels wide with round joins.
// - 1,000 shadowed 100 x 100 fillRects (blur 8, offset 4);
// - 200 fillText lines of 50 glyphs, 16px, in the project's test font (browser/tests/data/fonts/
//   mono-ascii.ttf). Ours: the font loaded once before the clock by the page's web font loader into
//   the page's font cache, then each line through the body a page's fillText reaches (layout,
//   rasterising by the font cache, resampling and the mask fill); only the script call and its
//   argument conversions are left out. Our glyphs are rasterised one by one by GDI and kept by the
//   font cache, each set at its pen position rounded to a whole pixel, with GDI's advances. npm's canvas registers the same file
//   (registerFont) and its time includes its JavaScript binding and its own font look-up per
//   call; the native cairo peer keeps its image surface's font options (hinted outlines, advances
//   rounded to whole pixels), the closest to what ours does;
// - the peak memory of a 4096 x 4096 canvas with a circular clip and a shadowed fill.
// Each scene is also drawn by npm's canvas under Node (tools/bench-canvas-node.js, installed by
// tools/setup-bench-canvas-node), whose times include its JavaScript binding.
// Each scene runs in three alternated rounds: our runs, then cairo's, then npm canvas's (each peer a
// process that times as many runs), each round's times printed with the load average; each side's
// figure is the median of its rounds' medians, beside the ratio ours / peer, and a peer round more
// than 1.5 times that peer's best marks the row unsteady.
// Run on demand: tools/setup-bench-graphics and tools/setup-bench-canvas-node, then
// tools/wine-run build/bench/veskarind_bench.exe [--quick] canvas (or one part: "canvas rects",
// "canvas composite", "canvas gradients", "canvas images", "canvas strokes", "canvas shadows",
// "canvas text", "canvas memory").
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/fonts/WebFontLoading.h"
#include "browser/graphics/FontCache.h"
#include "browser/scripting/canvas/CanvasWrappers.h"
#include "browser/style/ComputedStyle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    using browser::canvas::CanvasSurface;
    using browser::canvas::Context2D;
    using browser::canvas::PackedRGBA;

    // The peer's canvas_random: the high 31 bits of a 64-bit LCG.
    uint32_t CanvasRandom(uint64_t& state)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }

    constexpr PackedRGBA Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
    {
        return r | g << 8 | b << 16 | a << 24;
    }

    // One canvas with its context, freed at the end of the scope.
    struct BenchCanvas
    {
        CanvasSurface* surface;
        Context2D* context;
        BenchCanvas(uint32_t width, uint32_t height) : surface(new CanvasSurface(width, height))
        {
            surface->AddReference();
            context = &surface->GetContext2D(true);
        }
        ~BenchCanvas() { surface->Release(); }
        BenchCanvas(const BenchCanvas&) = delete;
        BenchCanvas& operator=(const BenchCanvas&) = delete;

        Context2D::State& State() { return context->Current(); }
        void FillRect(double x, double y, double w, double h)
        {
            browser::canvas::CanvasPath rect;
            rect.Rect(x, y, w, h);
            context->Fill(rect.builder, State().transform, false);
        }
    };

    // The peer's picture: an opaque ramp with a translucent band every 64 rows, straight colour.
    vyr::graphics::Image ScenePicture(unsigned width, unsigned height)
    {
        vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
            {
                uint8_t* p = picture.Row(y) + 4 * x;
                p[0] = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
                p[1] = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
                p[2] = uint8_t((x ^ y) & 255);
                p[3] = (y / 16) % 4 == 0 ? 160 : 255;
            }
        return picture;
    }

    // Median seconds of runs of the scene, each on a new width x height canvas that prepare (when
    // given) readies before the clock starts.
    template <typename Scene, typename Prepare>
    double TimeScene(int runs, uint32_t width, uint32_t height, Prepare&& prepare, Scene&& scene)
    {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i)
        {
            BenchCanvas canvas(width, height);
            prepare(canvas);
            const double start = bench::Now();
            scene(canvas);
            times.push_back(bench::Now() - start);
            bench::g_sink = bench::g_sink + canvas.surface->PixelAt(width / 2, height / 2)[1];
        }
        return bench::Median(static_cast<std::vector<double>&&>(times));
    }

    void NoPreparation(BenchCanvas&) {}

    // npm's canvas under Node on the scene (tools/bench-canvas-node.js).
    bench::PeerResult RunCanvasNodePeer(const std::string& arguments)
    {
        if (bench::SourceRootOnHost().empty())
            return bench::PeerResult{false, 0, 0, "the source tree was not found from the build folder"};
        return bench::RunHostPeer("if command -v node >/dev/null; then node '" + bench::SourceRootOnHost() +
                                  "/tools/bench-canvas-node.js' " + arguments + "; else echo 'missing node'; fi");
    }

    // A scene's rounds: each round our runs of it, then cairo's (unless the painting peers' program
    // has no counterpart of the scene) and npm canvas's, each peer a process of its own that times
    // as many runs; each side's round is the median of its runs, and its figure the median of its
    // rounds. A round holds all the scene's runs, as one block of them did before the rounds
    // alternated: a peer's first runs in its process are cold (its glyph cache, the heap's first
    // pages of each surface), so fewer runs a process would weigh them more.
    constexpr int Rounds = 3;

    template <typename Prepare, typename Scene>
    void AlternateScene(const std::string& what, const char* ours, int runs, uint32_t width, uint32_t height,
                        const std::string& peerArguments, bool cairo, Prepare&& prepare, Scene&& scene)
    {
        std::vector<std::string> sides{ours};
        if (cairo)
            sides.push_back("cairo image surface");
        sides.push_back("npm canvas (Node)");
        bench::AlternatingRounds alternation(what, sides, bench::RoundFigure::Median);
        const std::string arguments = peerArguments + " " + std::to_string(runs);
        for (int round = 0; round < Rounds; ++round)
        {
            alternation.Add(0, TimeScene(runs, width, height, prepare, scene));
            size_t side = 1;
            if (cairo && alternation.Wanted(side))
                alternation.Add(side, bench::RunGraphicsPeer("canvas " + arguments));
            side += cairo ? 1 : 0;
            if (alternation.Wanted(side))
                alternation.Add(side, RunCanvasNodePeer(arguments));
            alternation.EndRound();
        }
        alternation.Report();
    }

    // VESKARIND_CANVAS_GENERAL=1 turns the direct drawing forms off, to time the general path.
    void ChooseCanvasPaths()
    {
        browser::canvas::AllowDirectDrawing(std::getenv("VESKARIND_CANVAS_GENERAL") == nullptr);
    }

    void RunRects(bool quick)
    {
        ChooseCanvasPaths();
        const int runs = quick ? 3 : 11;
        const auto scene = [](BenchCanvas& canvas) {
            uint64_t state = 1;
            canvas.State().fillStyle.SetColour(Rgba(40, 160, 220, 255));
            for (int i = 0; i < 100000; ++i)
            {
                const double x = CanvasRandom(state) % (1920 - 10), y = CanvasRandom(state) % (1080 - 10);
                canvas.FillRect(x, y, 10, 10);
            }
        };
        AlternateScene("100,000 fillRect 10x10 on 1920x1080", "Context2D::Fill", runs, 1920, 1080, "rects", true,
                       NoPreparation, scene);
    }

    // The peer's backdrop: premultiplied, alpha 128 to 255.
    void FillCanvasBackdrop(BenchCanvas& canvas)
    {
        const uint32_t width = canvas.surface->width, height = canvas.surface->height;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t* p = canvas.surface->PixelAt(int32_t(x), int32_t(y));
                const uint32_t a = 128 + (x + y) % 128;
                p[0] = uint8_t((x % 256) * a / 255);
                p[1] = uint8_t((y % 256) * a / 255);
                p[2] = uint8_t(64 * a / 255);
                p[3] = uint8_t(a);
            }
        // Marked as every writer does, so the surface no longer counts as clear.
        canvas.surface->MarkDirty(canvas.surface->bounds);
    }

    void RunComposite(bool quick)
    {
        ChooseCanvasPaths();
        const int runs = quick ? 1 : 5;
        for (int clip = 0; clip < 2; ++clip)
            for (browser::canvas::CompositeOperation op = 0; op < browser::canvas::CompositeOperationCount; ++op)
            {
                const core::StringView name = browser::canvas::CompositeOperationName(op);
                const std::string text(name.Data(), name.Length());
                // VESKARIND_CANVAS_OPS=a,b,... limits the scenes to those operations.
                if (const char* only = std::getenv("VESKARIND_CANVAS_OPS");
                    only != nullptr && ("," + std::string(only) + ",").find("," + text + ",") == std::string::npos)
                    continue;
                const auto scene = [&](BenchCanvas& canvas) {
                    if (clip)
                    {
                        browser::canvas::CanvasPath circle;
                        circle.MoveTo(228, 128);
                        circle.AppendArc(128, 128, 100, 100, 0, 0, 2 * 3.14159265358979323846);
                        circle.ClosePath();
                        canvas.context->Clip(circle.builder, canvas.State().transform, false);
                    }
                    canvas.State().globalCompositeOperation = op;
                    canvas.State().fillStyle.SetColour(Rgba(40, 160, 220, 128));
                    for (int i = 0; i < 1000; ++i)
                        canvas.FillRect(0, 0, 256, 256);
                };
                AlternateScene("1,000 fills 256x256, " + text + (clip ? ", clipped" : ""), "Context2D::Fill", runs, 256,
                               256, "composite " + text + " " + std::to_string(clip), true, FillCanvasBackdrop, scene);
            }
    }

    void RunGradients(bool quick)
    {
        ChooseCanvasPaths();
        const int runs = quick ? 3 : 11;
        for (const char* kind : {"linear", "radial"})
            for (int stops : {2, 16})
            {
                const bool radial = kind[0] == 'r';
                const auto scene = [&](BenchCanvas& canvas) {
                    auto* gradient = new browser::canvas::Gradient();
                    gradient->kind = radial ? 1 : 0;
                    if (radial)
                        gradient->x0 = 960, gradient->y0 = 540, gradient->r0 = 0, gradient->x1 = 960, gradient->y1 = 540,
                        gradient->r1 = 800;
                    else
                        gradient->x1 = 1920, gradient->y1 = 1080;
                    for (int i = 0; i < stops; ++i)
                        gradient->stops.PushBack(browser::canvas::GradientStop{
                            double(i) / (stops - 1), Rgba(uint32_t(i * 37 % 256), uint32_t(i * 91 % 256),
                                                          uint32_t(255 - i * 53 % 256), 255)});
                    canvas.State().fillStyle.SetGradient(gradient);
                    canvas.FillRect(0, 0, 1920, 1080);
                };
                AlternateScene(std::string("gradient 1920x1080, ") + kind + ", " + std::to_string(stops) + " stops",
                               "Context2D::Fill", runs, 1920, 1080,
                               std::string("gradient ") + kind + " " + std::to_string(stops), true, NoPreparation, scene);
            }
    }

    void RunImages(bool quick)
    {
        ChooseCanvasPaths();
        const int runs = quick ? 3 : 11;
        const vyr::graphics::Image picture = ScenePicture(512, 512);
        const double angle = 3.14159265358979323846 / 6, c = std::cos(angle), s = std::sin(angle);
        struct Mode
        {
            const char* name;
            const char* what;
        };
        for (const Mode& mode : {Mode{"scaled", "drawImage 512 to 1024, bilinear"},
                                 Mode{"rotated", "drawImage 512 rotated 30 degrees, bilinear"},
                                 Mode{"copy", "drawImage 512 at 1:1"}})
        {
            const auto scene = [&](BenchCanvas& canvas) {
                if (mode.name[0] == 's')
                    canvas.context->DrawImage(picture, 0, 0, 512, 512, 0, 0, 1024, 1024, 0);
                else if (mode.name[0] == 'r')
                {
                    // Translate to the centre, rotate, translate back by half the picture.
                    canvas.context->SetTransform(c, s, -s, c, 512 - 256 * c + 256 * s, 512 - 256 * s - 256 * c);
                    canvas.context->DrawImage(picture, 0, 0, 512, 512, 0, 0, 512, 512, 0);
                }
                else
                    canvas.context->DrawImage(picture, 0, 0, 512, 512, 200, 100, 512, 512, 0);
            };
            AlternateScene(mode.what, "Context2D::DrawImage", runs, 1024, 1024, std::string("image ") + mode.name, true,
                           NoPreparation, scene);
        }
        const auto pattern = [](BenchCanvas& canvas) {
            auto* pattern = new browser::canvas::PatternRecord();
            pattern->picture = ScenePicture(64, 64);
            canvas.State().fillStyle.SetPattern(pattern);
            canvas.FillRect(0, 0, 1920, 1080);
        };
        AlternateScene("pattern 64x64 repeated over 1920x1080", "Context2D::Fill", runs, 1920, 1080, "pattern", true,
                       NoPreparation, pattern);
    }

    void RunStrokes(bool quick)
    {
        ChooseCanvasPaths();
        const int runs = quick ? 1 : 5;
        const auto scene = [](BenchCanvas& canvas) {
            uint64_t state = 7;
            Context2D::State& current = canvas.State();
            current.strokeStyle.SetColour(Rgba(200, 40, 90, 255));
            current.lineWidth = 3;
            current.lineJoin = 1;
            current.lineCap = 0;
            current.lineDash.PushBack(12);
            current.lineDash.PushBack(6);
            for (int i = 0; i < 200; ++i)
            {
                browser::canvas::CanvasPath path;
                for (int j = 0; j < 20; ++j)
                {
                    const double x = CanvasRandom(state) % (1920 * 4) / 4.0, y = CanvasRandom(state) % (1080 * 4) / 4.0;
                    if (j == 0)
                        path.MoveTo(x, y);
                    else
                        path.LineTo(x, y);
                }
                canvas.context->Stroke(path.builder, browser::Matrix2D(), current.transform);
            }
        };
        AlternateScene("200 dashed polylines, width 3, round joins", "Context2D::Stroke", runs, 1920, 1080, "dashes", true,
                       NoPreparation, scene);
    }

    void RunShadows(bool quick)
    {
        ChooseCanvasPaths();
        const int runs = quick ? 1 : 3;
        const auto scene = [](BenchCanvas& canvas) {
            uint64_t state = 3;
            Context2D::State& current = canvas.State();
            current.fillStyle.SetColour(Rgba(40, 160, 220, 255));
            current.shadowColor = Rgba(0, 0, 0, 128);
            current.shadowBlur = 8;
            current.shadowOffsetX = 4;
            current.shadowOffsetY = 4;
            for (int i = 0; i < 1000; ++i)
            {
                const double x = CanvasRandom(state) % (1920 - 100), y = CanvasRandom(state) % (1080 - 100);
                canvas.FillRect(x, y, 100, 100);
            }
        };
        AlternateScene("1,000 shadowed fillRect 100x100, blur 8", "Context2D::Fill", runs, 1920, 1080, "shadows", false,
                       NoPreparation, scene);
    }

    void RunText(bool quick)
    {
        ChooseCanvasPaths();
        const char* what = "10,000 glyphs of fillText, 16px";
        const std::vector<uint8_t> bytes = bench::ReadSourceFile("browser/tests/data/fonts/mono-ascii.ttf");
        core::Array<browser::fonts::WebFace> faces;
        browser::fonts::WebFace face;
        face.descriptors.family = core::String("BenchMono");
        constexpr uint8_t LoadedFace = 2; // WebFace::state of a face whose font has loaded
        face.state = LoadedFace;
        if (!bytes.empty())
            face.font = browser::fonts::LoadWebFont(bytes.data(), bytes.size(), nullptr);
        if (!face.font || face.font->instances.IsEmpty())
        {
            std::printf("%-44s (no font: browser/tests/data/fonts/mono-ascii.ttf %s)\n", what,
                        bytes.empty() ? "was not found" : "did not load");
            return;
        }
        faces.PushBack(face);
        // The page's route: the window's font cache, and a measurer that also knows the loaded face.
        browser::graphics::FontCache base(face.font->instances[0].typeface, nullptr, nullptr, nullptr);
        const core::Ptr<browser::layout::TextMeasurer> measurer = base.FontHandle(browser::fonts::MakeFaceEntries(faces));
        const int runs = quick ? 3 : 11;
        const auto scene = [&](BenchCanvas& canvas) {
            Context2D::State& current = canvas.State();
            current.fillStyle.SetColour(Rgba(20, 20, 20, 255));
            current.fontSize = 16;
            current.fontFamily = core::String("BenchMono");
            browser::style::ComputedStyle style;
            browser::scripting::canvas_bindings::MakeCanvasFontStyle(style, current);
            const core::StringView line("The quick brown fox jumps over the lazy dog 012345");
            for (int i = 0; i < 200; ++i)
                browser::scripting::canvas_bindings::PaintCanvasText(
                    *canvas.context, *measurer, style, line, 10 + (i % 4) * 400, 20 + (i % 50) * 20, false, 0,
                    canvas.surface->width, canvas.surface->height, false);
        };
        AlternateScene(what, "PaintCanvasText", runs, 1920, 1080,
                       "text '" + bench::SourceRootOnHost() + "/browser/tests/data/fonts/mono-ascii.ttf'", true,
                       NoPreparation, scene);
    }

    // The memory scene: a 4096 x 4096 canvas, a circular clip, and a shadowed fill of most of it.
    void DrawMemoryScene(BenchCanvas& canvas)
    {
        browser::canvas::CanvasPath circle;
        circle.MoveTo(3848, 2048);
        circle.AppendArc(2048, 2048, 1800, 1800, 0, 0, 2 * 3.14159265358979323846);
        circle.ClosePath();
        canvas.context->Clip(circle.builder, canvas.State().transform, false);
        Context2D::State& current = canvas.State();
        current.shadowColor = Rgba(0, 0, 0, 128);
        current.shadowBlur = 20;
        current.shadowOffsetX = 10;
        current.shadowOffsetY = 10;
        current.fillStyle.SetColour(Rgba(40, 160, 220, 255));
        canvas.FillRect(500, 500, 3000, 3000);
    }

    void CanvasMemoryProbe(const std::string&)
    {
        BenchCanvas canvas(4096, 4096);
        DrawMemoryScene(canvas);
        bench::g_sink = bench::g_sink + canvas.surface->PixelAt(2048, 2048)[1];
    }

    void RunMemory(bool)
    {
        const double ours = TimeScene(1, 4096, 4096, NoPreparation, DrawMemoryScene);
        const std::string marker = bench::HostTempFolder() + "/canvas-memory";
        bench::WriteHostFile(marker, "-");
        const double oursPeak = bench::OurPeakMiB("canvas-memory", marker);
        bench::ReportWithMemory("4096x4096, clip and shadowed fill", "Context2D::Fill", ours, oursPeak,
                                "npm canvas (Node)", RunCanvasNodePeer("memory 1"));
    }
}

// Each part alone by its own name; "canvas" runs them all.
VESKARIND_BENCH("canvas rects", RunRects);
VESKARIND_BENCH("canvas composite", RunComposite);
VESKARIND_BENCH("canvas gradients", RunGradients);
VESKARIND_BENCH("canvas images", RunImages);
VESKARIND_BENCH("canvas strokes", RunStrokes);
VESKARIND_BENCH("canvas shadows", RunShadows);
VESKARIND_BENCH("canvas text", RunText);
VESKARIND_BENCH("canvas memory", RunMemory);
VESKARIND_BENCH_PROBE("canvas-memory", CanvasMemoryProbe);
#endif
