/*
 * Sets up one graphics device and two shader programs for the whole test run and gives the tests
 * access to them, to a typeface and to rendered pixels. A global test environment fills TheShared
 * before the first test and empties it after the last, so Device, FullTheme and the two pixel
 * functions work only in between. RenderCanvas draws into a target of its own and hands it to
 * ReadPixels, which copies the texture into tightly packed rows. The typeface is separate: it is
 * made on first use and stays until the process ends.
 */
#include "veskarind/tests/chrome/ChromeTestSupport.h"

#include "core/FileStream.h"
#include "core/Function.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/g3d/Shader.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace veskarind::test
{
    namespace
    {
        namespace g3d = vyr::g3d;

        struct Shared
        {
            core::Ptr<g3d::IGraphics3D> device;
            core::Ptr<g3d::IVertexShader> spriteVertex;
            core::Ptr<g3d::IPixelShader> spritePixel;
            core::Ptr<g3d::IShader> sprite;
            core::Ptr<g3d::IVertexShader> colourVertex;
            core::Ptr<g3d::IPixelShader> colourPixel;
            core::Ptr<g3d::IShader> colour;
        };
        // Null outside the span from SetUp to TearDown, and the accessors below dereference it
        // without a check.
        Shared* TheShared = nullptr;

        // The sources in the tree; the tests run in veskarind/tests.
        core::Array<uint8_t> ShaderSource(const char* name)
        {
            return core::ReadWholeFile(core::PathName("../../vyr/assets/Shaders").Join(core::PathName(name)));
        }

        // The caller names the interface type, while the type of create is deduced, so one
        // template serves both the vertex and the pixel lambda. The text array is declared before
        // the stream over its bytes and so outlives it.
        template <typename Shader, typename Create>
        core::Ptr<Shader> Compile(const char* name, Create create)
        {
            const core::Array<uint8_t> text = ShaderSource(name);
            core::MemoryStream stream(text.Data(), text.Count());
            return core::Ptr<Shader>(create(&stream, core::StringView(name)));
        }

        class ChromeEnvironment final : public ::testing::Environment
        {
        public:
            void SetUp() override
            {
                TheShared = new Shared;
                g3d::Graphics3DDescription description;
                description.version = 1;
                description.sampleCount = 1;
                description.name = core::String("Veskarind chrome tests");
                TheShared->device.Reset(new g3d::d3d11::Graphics3D(description));
                g3d::IGraphics3D* device = TheShared->device.Get();
                // Any request for an include gets a null stream, so these sources have to compile
                // without one.
                auto noIncludes = [](const core::PathName&) -> core::Ptr<core::Stream> { return nullptr; };
                auto vertex = [device, noIncludes](core::Stream* s, core::StringView n) {
                    return device->CreateVertexShader(s, n, g3d::ShaderLanguage::HLSL50, noIncludes);
                };
                auto pixel = [device, noIncludes](core::Stream* s, core::StringView n) {
                    return device->CreatePixelShader(s, n, g3d::ShaderLanguage::HLSL50, noIncludes);
                };
                TheShared->spriteVertex = Compile<g3d::IVertexShader>("UI.vs.hlsl", vertex);
                TheShared->spritePixel = Compile<g3d::IPixelShader>("UI.ps.hlsl", pixel);
                TheShared->sprite.Reset(device->CreateShader(TheShared->spriteVertex.Get(), TheShared->spritePixel.Get()));
                TheShared->colourVertex = Compile<g3d::IVertexShader>("UI_VertexColour.vs.hlsl", vertex);
                TheShared->colourPixel = Compile<g3d::IPixelShader>("UI_VertexColour.ps.hlsl", pixel);
                TheShared->colour.Reset(device->CreateShader(TheShared->colourVertex.Get(), TheShared->colourPixel.Get()));
            }

            void TearDown() override
            {
                // Programs before their stages, everything before the device.
                TheShared->sprite.Reset();
                TheShared->colour.Reset();
                TheShared->spriteVertex.Reset();
                TheShared->spritePixel.Reset();
                TheShared->colourVertex.Reset();
                TheShared->colourPixel.Reset();
                TheShared->device.Reset();
                delete TheShared;
                TheShared = nullptr;
            }
        };

        // The initialiser runs before main, which registers the environment in time for the test
        // run. The test framework takes ownership of the object, so it must not be deleted here;
        // the variable exists to make the call happen.
        [[maybe_unused]] ::testing::Environment* const Environment =
            ::testing::AddGlobalTestEnvironment(new ChromeEnvironment);
    }

    vyr::g3d::IGraphics3D& Device()
    {
        return *TheShared->device;
    }

    vyr::graphics::GDITypeface& OpenSans()
    {
        // Registrations are never released under Wine, so the program keeps one.
        static vyr::graphics::GDITypeface* typeface = [] {
            const core::Array<uint8_t> file =
                core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
            core::MemoryStream stream(file.Data(), file.Count());
            return new vyr::graphics::GDITypeface(stream);
        }();
        return *typeface;
    }

    vyr::ui::Theme FullTheme()
    {
        vyr::ui::Theme theme;
        theme.typeface = &OpenSans();
        theme.spriteShader = TheShared->sprite.Get();
        theme.vertexColourShader = TheShared->colour.Get();
        return theme;
    }

    Pixels ReadPixels(vyr::g3d::ITexture* texture)
    {
        Pixels pixels;
        // The lambda fills a local by reference and the function returns it straight afterwards,
        // so this relies on the callback having run by the time ReadTexture returns.
        Device().ReadTexture(texture, [&pixels](vyr::graphics::ImageView* view) {
            const core::Vector2<uint32_t> size = view->Size();
            pixels.width = size.x;
            pixels.height = size.y;
            pixels.bytes.resize(size_t(size.x) * size.y * 4);
            // Rows are copied one at a time because the view's pitch may exceed the pixel data. At
            // a width of 11, 44 bytes are taken from each row, and the packed result is what
            // Pixels::Rgba indexes.
            for (uint32_t y = 0; y < size.y; ++y)
                std::memcpy(pixels.bytes.data() + size_t(y) * size.x * 4, view->Data() + y * view->Pitch(),
                            size_t(size.x) * 4);
        });
        return pixels;
    }

    Pixels RenderCanvas(vyr::ui::Canvas& canvas, unsigned width, unsigned height, const float clear[4])
    {
        canvas.SetSize(vyr::ui::Float2{float(width), float(height)});
        // Four bytes per pixel match what ReadPixels copies. The sRGB target encodes on writing,
        // so a linear shader output of 0.5 reads back as about 188, not 128.
        const core::Ptr<g3d::ITexture> target(Device().CreateTexture(
            {width, height}, g3d::TextureFormat::R8G8B8A8, g3d::ColourSpace::SRGB, g3d::TextureFlags::RenderTarget, 1,
            1, static_cast<const void* const*>(nullptr), nullptr));
        Device().Render([&](g3d::IRenderContext* context) {
            core::Ptr<g3d::ICommandList> list(context->CreateCommandList());
            g3d::ITexture* targets[1] = {target.Get()};
            // The target is bound first, because the clear names no texture and acts on the one
            // that is bound.
            list->SetRenderTargets(targets, 1, nullptr);
            list->ClearRenderTarget(clear);
            const float viewport[4] = {0, 0, float(width), float(height)};
            canvas.Render(list.Get(), viewport, 0);
            // The list has recorded its commands up to here; they take effect when it is executed,
            // so this comes last.
            context->Execute(list.Get());
        });
        return ReadPixels(target.Get());
    }
}
