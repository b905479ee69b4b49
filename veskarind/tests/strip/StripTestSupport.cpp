/*
 * Gives the strip tests a shared GPU setup, a way to see what a canvas painted and a way to drive
 * it with the mouse. A googletest environment builds one device and two shader programs before the
 * first test and releases them after the last. Device and FullTheme only lend these objects, so
 * neither may be called from a static initialiser or after the teardown. RenderCanvas draws a
 * canvas into a texture and copies it into Pixels, which CountDifferent and Near then judge.
 * Driver keeps its fake source in step with the events it sends to the canvas.
 */
#include "veskarind/tests/strip/StripTestSupport.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/g3d/Shader.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/Typeface.h"

#include <cstdlib>
#include <cstring>

namespace veskarind::test
{
    namespace
    {
        struct Shared
        {
            core::Ptr<vyr::g3d::IGraphics3D> device;
            core::Ptr<vyr::g3d::IVertexShader> spriteVertex;
            core::Ptr<vyr::g3d::IPixelShader> spritePixel;
            core::Ptr<vyr::g3d::IShader> sprite;
            core::Ptr<vyr::g3d::IVertexShader> colourVertex;
            core::Ptr<vyr::g3d::IPixelShader> colourPixel;
            core::Ptr<vyr::g3d::IShader> colour;
        };
        // Null outside the environment's SetUp and TearDown. Device and FullTheme dereference it
        // without a check.
        Shared* TheShared = nullptr;

        // The shader sources in the tree; the tests run in veskarind/tests.
        template <typename Shader, typename Create>
        core::Ptr<Shader> Compile(const char* name, Create create)
        {
            // The path is relative, so it resolves against the working directory of the test
            // process. The bytes stay in this local array until the create call below has
            // returned.
            const core::Array<uint8_t> text =
                core::ReadWholeFile(core::PathName("../../vyr/assets/Shaders").Join(core::PathName(name)));
            core::MemoryStream stream(text.Data(), text.Count());
            return core::Ptr<Shader>(create(&stream, core::StringView(name)));
        }

        class Environment final : public ::testing::Environment
        {
        public:
            void SetUp() override
            {
                TheShared = new Shared;
                vyr::g3d::Graphics3DDescription description;
                description.version = 1;
                description.sampleCount = 1;
                description.name = core::String("Veskarind chrome tests");
                TheShared->device.Reset(new vyr::g3d::d3d11::Graphics3D(description));
                vyr::g3d::IGraphics3D* device = TheShared->device.Get();
                // Answers any path with a null stream, so a shader gets no source through this
                // callback beyond the one file that Compile reads.
                auto none = [](const core::PathName&) -> core::Ptr<core::Stream> { return nullptr; };
                auto vertex = [device, none](core::Stream* s, core::StringView n) {
                    return device->CreateVertexShader(s, n, vyr::g3d::ShaderLanguage::HLSL50, none);
                };
                auto pixel = [device, none](core::Stream* s, core::StringView n) {
                    return device->CreatePixelShader(s, n, vyr::g3d::ShaderLanguage::HLSL50, none);
                };
                TheShared->spriteVertex = Compile<vyr::g3d::IVertexShader>("UI.vs.hlsl", vertex);
                TheShared->spritePixel = Compile<vyr::g3d::IPixelShader>("UI.ps.hlsl", pixel);
                // A program is linked from two compiled stages, so both must exist before this
                // call.
                TheShared->sprite.Reset(
                    device->CreateShader(TheShared->spriteVertex.Get(), TheShared->spritePixel.Get()));
                TheShared->colourVertex = Compile<vyr::g3d::IVertexShader>("UI_VertexColour.vs.hlsl", vertex);
                TheShared->colourPixel = Compile<vyr::g3d::IPixelShader>("UI_VertexColour.ps.hlsl", pixel);
                TheShared->colour.Reset(
                    device->CreateShader(TheShared->colourVertex.Get(), TheShared->colourPixel.Get()));
            }

            void TearDown() override
            {
                // Released in the reverse of the build order: programs first, then the stages they
                // were made from, and the device last, since it created them all.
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

        // The initialiser matters here, not the variable: it registers the environment during
        // static initialisation, before main can start the tests. Googletest takes ownership and
        // deletes the object, so it must not be deleted here.
        [[maybe_unused]] ::testing::Environment* const TheEnvironment =
            ::testing::AddGlobalTestEnvironment(new Environment);

        // The first call loads the font and later calls return the same object. It is never
        // deleted, so a theme may hold its address until the process ends.
        vyr::graphics::GDITypeface& OpenSans()
        {
            // Registrations are never released under Wine, so the program keeps one.
            static vyr::graphics::GDITypeface* typeface = [] {
                const core::Array<uint8_t> file = core::ReadWholeFile(
                    core::PathName("Z:/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
                core::MemoryStream stream(file.Data(), file.Count());
                return new vyr::graphics::GDITypeface(stream);
            }();
            return *typeface;
        }
    }

    vyr::g3d::IGraphics3D& Device()
    {
        return *TheShared->device;
    }

    vyr::ui::Theme FullTheme()
    {
        // The theme holds plain pointers to the shared typeface and shaders and owns none of them,
        // so it must be gone before the environment's TearDown.
        vyr::ui::Theme theme;
        theme.typeface = &OpenSans();
        theme.spriteShader = TheShared->sprite.Get();
        theme.vertexColourShader = TheShared->colour.Get();
        return theme;
    }

    // The rectangle must lie inside the picture, because Rgba does not check its coordinates, and
    // rgb needs at least three entries. An empty rectangle counts 0. With a tolerance of 2 and an
    // expected red of 214, a red of 216 still matches and 217 counts as different.
    unsigned Pixels::CountDifferent(const std::vector<int>& rgb, unsigned x0, unsigned y0, unsigned x1, unsigned y1,
                                    int tolerance) const
    {
        unsigned count = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
            {
                const std::vector<int> pixel = Rgba(x, y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(pixel[size_t(c)] - rgb[size_t(c)]) > tolerance)
                    {
                        ++count;
                        // One channel out of tolerance is enough. Without the break a pixel could
                        // be counted up to three times.
                        break;
                    }
            }
        return count;
    }

    ::testing::AssertionResult Near(const std::vector<int>& actual, const std::vector<int>& expected, int tolerance)
    {
        // Only the entries both lists have are compared, so an expected colour of three numbers
        // leaves the alpha from Rgba unchecked. An empty list matches anything.
        for (size_t i = 0; i < actual.size() && i < expected.size(); ++i)
            if (std::abs(actual[i] - expected[i]) > tolerance)
                return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not within "
                                                     << tolerance << " of " << ::testing::PrintToString(expected);
        return ::testing::AssertionSuccess();
    }

    Pixels RenderCanvas(vyr::ui::Canvas& canvas, unsigned width, unsigned height, float timeStep, const float clear[4])
    {
        // This replaces the size the canvas had before, and the canvas keeps it after the call.
        canvas.SetSize(vyr::ui::Float2{float(width), float(height)});
        // Four bytes a pixel, in the order red, green, blue, alpha, is what Pixels::Rgba relies on
        // when it multiplies by 4.
        const core::Ptr<vyr::g3d::ITexture> target(Device().CreateTexture(
            {width, height}, vyr::g3d::TextureFormat::R8G8B8A8, vyr::g3d::ColourSpace::SRGB,
            vyr::g3d::TextureFlags::RenderTarget, 1, 1, static_cast<const void* const*>(nullptr), nullptr));
        Device().Render([&](vyr::g3d::IRenderContext* context) {
            core::Ptr<vyr::g3d::ICommandList> list(context->CreateCommandList());
            vyr::g3d::ITexture* targets[1] = {target.Get()};
            // The target is set before the clear, because the clear call names no texture of its
            // own.
            list->SetRenderTargets(targets, 1, nullptr);
            const float black[4] = {0, 0, 0, 0};
            list->ClearRenderTarget(clear != nullptr ? clear : black);
            const float viewport[4] = {0, 0, float(width), float(height)};
            canvas.Render(list.Get(), viewport, timeStep);
            context->Execute(list.Get());
        });
        Pixels pixels;
        Device().ReadTexture(target.Get(), [&pixels](vyr::graphics::ImageView* view) {
            const core::Vector2<uint32_t> size = view->Size();
            pixels.width = size.x;
            pixels.height = size.y;
            pixels.bytes.resize(size_t(size.x) * size.y * 4);
            // Copied row by row because the view's rows may be padded, while Pixels keeps them
            // tight. At a width of 1100, row 1 starts at byte 4400 here but at Pitch() in the
            // view.
            for (uint32_t y = 0; y < size.y; ++y)
                std::memcpy(pixels.bytes.data() + size_t(y) * size.x * 4, view->Data() + y * view->Pitch(),
                            size_t(size.x) * 4);
        });
        return pixels;
    }

    void Driver::Down(float x, float y)
    {
        // The move comes first so that the canvas knows what is under the pointer, and the key is
        // marked as held before the event so that a handler asking IsKeyDown already sees it down.
        Move(x, y);
        source.held.insert(vyr::input::Key::LeftMouseButton);
        canvas.OnButtonDown(&source, vyr::input::Key::LeftMouseButton);
    }

    void Driver::Up(float x, float y)
    {
        Move(x, y);
        // Erased before the event, so a handler that asks during the release sees the button as
        // up.
        source.held.erase(vyr::input::Key::LeftMouseButton);
        canvas.OnButtonUp(&source, vyr::input::Key::LeftMouseButton);
    }
}
