// Interface frames per second: the canvas drawing 2,000 widgets (rectangles,
// buttons, text labels and text buttons) and the scene renderer drawing
// 16,384 sprites, each into a 1280x720 target of a window-less device. Every
// timed run ends by reading the target back, so the frames' drawing is done.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] ui
#include "bench/Bench.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/engine/SceneMaterial.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/Shader.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/Button.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Rect.h"
#include "vyr/ui/SceneRenderer.h"
#include "vyr/ui/Text.h"
#include "vyr/ui/TextCaches.h"
#include "vyr/ui/Theme.h"

#include <cstdio>
#include <vector>

namespace
{
    using namespace vyr;

    // Both sizes are unsigned, so the remainders taken below for positions are unsigned too, and
    // the margins subtracted there must stay smaller than the sizes.
    constexpr unsigned Width = 1280;
    constexpr unsigned Height = 720;

    // Passed to both shader creation calls as the source of included files. It answers null for
    // whatever path it is asked for, so the shaders used here have to be complete in their own
    // source.
    core::Function<core::Ptr<core::Stream>(const core::PathName&)> NoIncludes()
    {
        return [](const core::PathName&) -> core::Ptr<core::Stream> { return nullptr; };
    }

    // Reads the source whole and hands create a stream over it, with the path as the shader's
    // name. The bytes and the stream are locals that last until create has returned, so create may
    // read them throughout its call.
    template <typename Shader, typename Create>
    core::Ptr<Shader> Compile(const char* path, Create create)
    {
        const std::vector<uint8_t> text = bench::ReadSourceFile(path);
        core::MemoryStream stream(text.data(), text.size());
        return core::Ptr<Shader>(create(&stream, core::StringView(path)));
    }

    struct Setup
    {
        // Declared first, so it is destroyed last: members go in reverse order of declaration, and
        // the shaders, typeface and target made here are released while the device still exists.
        core::Ptr<g3d::IGraphics3D> device;
        core::Ptr<g3d::IVertexShader> spriteVertex, colourVertex;
        core::Ptr<g3d::IPixelShader> spritePixel, colourPixel;
        core::Ptr<g3d::IShader> sprite, colour;
        core::Ptr<graphics::GDITypeface> typeface;
        core::Ptr<g3d::ITexture> target;

        Setup()
        {
            g3d::Graphics3DDescription description;
            description.name = core::String("Veskarind interface benchmark");
            device.Reset(new g3d::d3d11::Graphics3D(description));
            // The lambdas below copy this plain pointer. It stays good because the device member
            // holds the object for longer than the lambdas live.
            g3d::IGraphics3D* d = device.Get();
            auto vertex = [d](core::Stream* s, core::StringView n) {
                return d->CreateVertexShader(s, n, g3d::ShaderLanguage::HLSL50, NoIncludes());
            };
            auto pixel = [d](core::Stream* s, core::StringView n) {
                return d->CreatePixelShader(s, n, g3d::ShaderLanguage::HLSL50, NoIncludes());
            };
            spriteVertex = Compile<g3d::IVertexShader>("vyr/assets/Shaders/UI.vs.hlsl", vertex);
            spritePixel = Compile<g3d::IPixelShader>("vyr/assets/Shaders/UI.ps.hlsl", pixel);
            colourVertex = Compile<g3d::IVertexShader>("vyr/assets/Shaders/UI_VertexColour.vs.hlsl", vertex);
            colourPixel = Compile<g3d::IPixelShader>("vyr/assets/Shaders/UI_VertexColour.ps.hlsl", pixel);
            sprite.Reset(d->CreateShader(spriteVertex.Get(), spritePixel.Get()));
            colour.Reset(d->CreateShader(colourVertex.Get(), colourPixel.Get()));
            // Drive Z: is Wine's usual mapping of the Unix root, so this names a font installed on
            // the host system rather than one kept with the sources.
            const core::Array<uint8_t> font =
                core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
            core::MemoryStream fontStream(font.Data(), font.Count());
            typeface.Reset(new graphics::GDITypeface(fontStream));
            // Null stands where the sprite textures pass their texels and row pitches, so the
            // target starts without data. The cast gives the null the pointer type that parameter
            // has.
            target.Reset(d->CreateTexture({Width, Height}, g3d::TextureFormat::R8G8B8A8, g3d::ColourSpace::SRGB,
                                          g3d::TextureFlags::RenderTarget, 1, 1,
                                          static_cast<const void* const*>(nullptr), nullptr));
        }

        ~Setup()
        {
            // Lets go of the target and the two linked shaders before the members are destroyed,
            // so the linked shaders go ahead of the vertex and pixel stages they were made from.
            target.Reset();
            sprite.Reset();
            colour.Reset();
        }

        // Waits for the frames drawn so far by reading the target back.
        void Finish()
        {
            // The first byte goes into g_sink so that the result of the read is used.
            device->ReadTexture(target.Get(), [](graphics::ImageView* view) { bench::g_sink = bench::g_sink + view->Data()[0]; });
        }
    };

    void Print(const char* what, int frames, double seconds)
    {
        // Both figures come from the same total: 0.6 s for 60 frames prints 10.000 ms per frame
        // and 100.0 frames per second. The frame count must not be zero.
        std::printf("%-44s %10.3f ms per frame   %8.1f frames per second\n", what, seconds * 1e3 / frames,
                    frames / seconds);
        std::fflush(stdout);
    }

    // 2,000 widgets: 800 bordered rectangles, 600 buttons, 400 text labels
    // and 100 text buttons (each a button and its label).
    void BenchWidgets(Setup& setup, int frames)
    {
        // The theme holds plain pointers into setup, and the canvas is given the theme's address.
        // Declaring it before the canvas makes it outlive the canvas.
        ui::Theme theme;
        theme.typeface = setup.typeface.Get();
        theme.spriteShader = setup.sprite.Get();
        theme.vertexColourShader = setup.colour.Get();
        ui::Canvas canvas(setup.device.Get(), nullptr, &theme);
        canvas.SetSize({float(Width), float(Height)});
        canvas.SetBackgroundColour({0.95f, 0.95f, 0.95f, 1});
        // Raised by place for each widget and once more for a text button's label: 800 + 600 + 400
        // + 100 + 100 = 2,000, the number printed with the result.
        uint64_t count = 0;
        auto place = [&](ui::Widget* widget, int i, float w, float h) {
            // Scatters the widgets without a random generator. Index 40 gives x = 1480 % 1180 =
            // 300 and y = 2120 % 690 = 50. The margins of 100 and 30 exceed the largest widget (60
            // wide, 20 high), so none crosses the target's edge. A larger widget needs larger
            // margins.
            widget->SetPosition({float((i * 37) % (Width - 100)), float((i * 53) % (Height - 30))});
            widget->SetSize({w, h});
            ++count;
        };
        for (int i = 0; i < 800; ++i)
        {
            ui::Rect* rect = canvas.Add(core::MakePtr<ui::Rect>());
            rect->fillColour = {0.2f, 0.4f, float(i % 10) / 10, 0.8f};
            rect->borderColour = {0, 0, 0, 1};
            rect->borderWidth = 1;
            place(rect, i, 40, 20);
        }
        for (int i = 0; i < 600; ++i)
        {
            ui::Button* button = canvas.Add(core::MakePtr<ui::Button>());
            button->faceColour = button->currentColour = {0.9f, 0.9f, 1, 1};
            // The offset carries on from the rectangles' indices, as the later loops do from
            // theirs. The pair of remainders repeats only after 81,420 indices, so no two of the
            // placed widgets share a position.
            place(button, i + 800, 30, 18);
        }
        for (int i = 0; i < 400; ++i)
        {
            ui::Text* text = canvas.Add(core::MakePtr<ui::Text>());
            char label[32];
            // Fifty different strings, "Label 0" to "Label 49", each shown by eight of the 400
            // widgets, so a frame draws repeated text as well as distinct text.
            std::snprintf(label, sizeof label, "Label %d", i % 50);
            text->text = core::String(label);
            place(text, i + 1400, 60, 18);
        }
        for (int i = 0; i < 100; ++i)
        {
            ui::TextButton* button = canvas.Add(core::MakePtr<ui::TextButton>());
            button->label->text = core::String("Open");
            place(button, i + 1800, 50, 20);
            // Comes after place, so the 50 x 20 size and the label's text are already set when it
            // runs.
            button->OnResized();
            ++count; // its label
        }
        const auto frame = [&] {
            // Records a fresh command list for each frame and executes it inside the callback,
            // once the canvas has finished recording. The time step passed is a fixed 1/60 s
            // however long the frame really takes, so the canvas is told the same step on fast and
            // slow machines.
            setup.device->Render([&](g3d::IRenderContext* context) {
                const core::Ptr<g3d::ICommandList> list(context->CreateCommandList());
                g3d::ITexture* targets[1] = {setup.target.Get()};
                list->SetRenderTargets(targets, 1, nullptr);
                const float viewport[4] = {0, 0, float(Width), float(Height)};
                canvas.Render(list.Get(), viewport, 1.0f / 60);
                context->Execute(list.Get());
            });
        };
        frame(); // fills the text caches
        // Ends the warm-up frame's drawing before the clock starts, so it cannot run on into the
        // timed frames.
        setup.Finish();
        const double seconds = bench::Seconds([&] {
            for (int f = 0; f < frames; ++f)
                frame();
            // Inside the timed body, so the cost of one read-back is shared among the frames: a
            // sixtieth of it falls on each in a full run, a fifth in a quick one.
            setup.Finish();
        });
        char what[80];
        std::snprintf(what, sizeof what, "canvas, %llu widgets, %d frames", static_cast<unsigned long long>(count),
                      frames);
        Print(what, frames, seconds);
    }

    // 16,384 sprites of 16 x 16 pixels over four textures, one material.
    void BenchSprites(Setup& setup, int frames)
    {
        ui::SceneRenderer renderer(setup.device.Get());
        g3d::SamplerDescription sampler;
        // The submissions below name no material, so the default has to be set before the first
        // frame.
        renderer.SetDefaultMaterial(renderer.CreateMaterial(setup.sprite.Get(), 0, sampler));
        // Owns the textures while the submissions hold plain pointers to them, so it must not be
        // emptied or destroyed before the last frame is drawn.
        std::vector<core::Ptr<g3d::ITexture>> textures;
        for (int t = 0; t < 4; ++t)
        {
            std::vector<uint8_t> texels(16 * 16 * 4);
            for (size_t i = 0; i < texels.size(); i += 4)
            {
                // Red tells the textures apart (0, 60, 120, 180). Green follows the byte offset
                // and wraps at 256, so its ramp starts again after 64 texels, that is every four
                // rows.
                texels[i] = uint8_t(60 * t);
                texels[i + 1] = uint8_t(i);
                texels[i + 2] = 200;
                texels[i + 3] = 255;
            }
            const void* levels[1] = {texels.data()};
            // Rows are tightly packed: 16 texels of 4 bytes make 64 bytes from one row to the
            // next.
            const uint64_t pitches[1] = {16 * 4};
            textures.emplace_back(setup.device->CreateTexture({16, 16}, g3d::TextureFormat::R8G8B8A8,
                                                              g3d::ColourSpace::SRGB, g3d::TextureFlags::None, 1, 1,
                                                              levels, pitches));
        }
        // A fixed seed, so the sprites lie in the same places on every run and the figures can be
        // compared.
        uint64_t state = 77;
        std::vector<ui::SpriteSubmission> sprites(16384);
        for (size_t i = 0; i < sprites.size(); ++i)
        {
            ui::SpriteSubmission& s = sprites[i];
            // Neighbours in submission order never share a texture, and each of the four serves
            // 4,096 sprites. Grouping them by texture here would change what is measured.
            s.texture = textures[i % 4].Get();
            // The largest x is 1263 and the largest y 703, so an unrotated sprite lies wholly
            // inside the target.
            s.x = float(bench::Random64(state) % (Width - 16));
            s.y = float(bench::Random64(state) % (Height - 16));
            s.width = s.height = 16;
            // One sprite in three gets an angle between 0 and 6.27, just under two pi: sprite 300
            // has 3.00, and sprite 630 has wrapped round to 0.02. The others stay at 0.
            s.angle = (i % 3 == 0) ? float(i % 628) / 100 : 0;
            s.pivot = {0.5f, 0.5f};
        }
        const auto frame = [&] {
            setup.device->Render([&](g3d::IRenderContext* context) {
                const float viewport[4] = {0, 0, float(Width), float(Height)};
                // Begin, the submissions and End stay within one callback, while the context is at
                // hand. The sprite array is not changed between frames, so each frame submits the
                // same work.
                renderer.Begin(context, viewport, setup.target.Get());
                for (const ui::SpriteSubmission& s : sprites)
                    renderer.Submit(s);
                renderer.End();
            });
        };
        frame();
        setup.Finish();
        const double seconds = bench::Seconds([&] {
            for (int f = 0; f < frames; ++f)
                frame();
            setup.Finish();
        });
        char what[80];
        std::snprintf(what, sizeof what, "scene renderer, 16384 sprites, %d frames", frames);
        Print(what, frames, seconds);
    }

    void RunUi(bool quick)
    {
        try
        {
            // Built inside the try block, so a core::Exception from the device, shaders or font is
            // reported below like one from the drawing. Both benchmarks share this one device and
            // target.
            Setup setup;
            const int frames = quick ? 5 : 60;
            BenchWidgets(setup, frames);
            BenchSprites(setup, frames);
        }
        catch (const core::Exception& exception)
        {
            const core::String text = exception.Text();
            // Prints by length, so the text needs no terminating zero. The local string keeps the
            // characters alive during the call.
            std::printf("ui: %.*s\n", int(text.Length()), text.Data());
        }
    }
}

VESKARIND_BENCH("ui", RunUi);
