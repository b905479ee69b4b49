/*
 * Creates the Direct3D device and the two interface shader programs in a global gtest environment,
 * and lends them out through TheShared. Device, the shader getters and whatever is built on them
 * therefore work between SetUp and TearDown, not from static initialisers. A picture usually goes
 * through RenderCanvas, which draws into a fresh target and reads it back as Pixels, and then to
 * CountDifferentFrom, Near or MatchesReference. Shader sources and reference pictures are found by
 * relative paths, so the working directory matters.
 */
#include "vyr/tests/support/UiTestSupport.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/g3d/Shader.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/graphics/png/Decoder.h"
#include "vyr/graphics/png/PNG.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vyr::ui::test
{
    namespace
    {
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
        // Null outside SetUp and TearDown, and the getters below dereference it. As a plain
        // pointer it has no destructor that would release device objects at program exit; TearDown
        // does that.
        Shared* TheShared = nullptr;

        // The include callback of both compile calls: it gives a null stream for every path, so
        // the interface shaders have to stand on their own.
        core::Function<core::Ptr<core::Stream>(const core::PathName&)> NoIncludes()
        {
            return [](const core::PathName&) -> core::Ptr<core::Stream> { return nullptr; };
        }

        // The sources in the tree; the tests run in their layer's tests folder
        // (vyr/tests, or veskarind/tests for the application's widgets).
        core::Array<uint8_t> ShaderSource(const char* name)
        {
            core::PathName folder("../assets/Shaders");
            // From vyr/tests the first path is vyr/assets/Shaders. From veskarind/tests it would
            // be veskarind/assets/Shaders; where that is no directory, the second path leads back
            // to the engine's sources.
            if (!core::FileSystem::IsDirectory(folder))
                folder = core::PathName("../../vyr/assets/Shaders");
            return core::ReadWholeFile(folder.Join(core::PathName(name)));
        }

        // Shader has to be named by the caller, as it appears only in the return type; Create is
        // deduced from the lambda.
        template <typename Shader, typename Create>
        core::Ptr<Shader> Compile(const char* name, Create create)
        {
            // Kept in a named local because the stream is given only its address and length, and
            // create reads from it.
            const core::Array<uint8_t> text = ShaderSource(name);
            core::MemoryStream stream(text.Data(), text.Count());
            return core::Ptr<Shader>(create(&stream, core::StringView(name)));
        }

        class UiEnvironment final : public ::testing::Environment
        {
        public:
            void SetUp() override
            {
                // Made first, since the lines below store into it; the device follows because both
                // lambdas and both CreateShader calls need it.
                TheShared = new Shared;
                g3d::Graphics3DDescription description;
                description.version = 1;
                description.sampleCount = 1;
                description.name = core::String("Veskarind interface tests");
                TheShared->device.Reset(new g3d::d3d11::Graphics3D(description));
                g3d::IGraphics3D* device = TheShared->device.Get();
                auto vertex = [device](core::Stream* s, core::StringView n) {
                    return device->CreateVertexShader(s, n, g3d::ShaderLanguage::HLSL50, NoIncludes());
                };
                auto pixel = [device](core::Stream* s, core::StringView n) {
                    return device->CreatePixelShader(s, n, g3d::ShaderLanguage::HLSL50, NoIncludes());
                };
                TheShared->spriteVertex = Compile<g3d::IVertexShader>("UI.vs.hlsl", vertex);
                TheShared->spritePixel = Compile<g3d::IPixelShader>("UI.ps.hlsl", pixel);
                // Links two stages that must be compiled by now. The stages stay in Shared until
                // TearDown has let the program go.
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
                // Back to null, so that a getter called too late meets a null pointer and not
                // freed memory.
                TheShared = nullptr;
            }
        };

        // Static initialisation only registers the environment; gtest runs SetUp later, from
        // RUN_ALL_TESTS. gtest also owns the object, so nothing here deletes it. The variable
        // exists for its initialiser alone.
        [[maybe_unused]] ::testing::Environment* const Environment =
            ::testing::AddGlobalTestEnvironment(new UiEnvironment);

        const char* const ReferenceFolder = "data/ui/";
    }

    g3d::IGraphics3D& Device()
    {
        return *TheShared->device;
    }

    // Borrowed from the environment: callers must not keep the pointer past TearDown.
    g3d::IShader* SpriteShader()
    {
        return TheShared->sprite.Get();
    }

    g3d::IShader* VertexColourShader()
    {
        return TheShared->colour.Get();
    }

    graphics::GDITypeface& OpenSans()
    {
        // Registrations are never released under Wine, so the program keeps one.
        static graphics::GDITypeface* typeface = [] {
            // Runs on the first call only. The typeface is never deleted, so themes can hold its
            // address until the process ends.
            const core::Array<uint8_t> file =
                core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
            core::MemoryStream stream(file.Data(), file.Count());
            return new graphics::GDITypeface(stream);
        }();
        return *typeface;
    }

    // Each call gives a new record over the same typeface and programs, so a test may change its
    // own theme without touching another's.
    Theme FullTheme()
    {
        Theme theme;
        theme.typeface = &OpenSans();
        theme.spriteShader = SpriteShader();
        theme.vertexColourShader = VertexColourShader();
        return theme;
    }

    core::Ptr<g3d::ITexture> MakeTarget(unsigned width, unsigned height)
    {
        // The two nulls mean no starting pixels, so the target has to be cleared or covered before
        // its content means anything.
        return core::Ptr<g3d::ITexture>(Device().CreateTexture({width, height}, g3d::TextureFormat::R8G8B8A8,
                                                               g3d::ColourSpace::SRGB, g3d::TextureFlags::RenderTarget,
                                                               1, 1, static_cast<const void* const*>(nullptr), nullptr));
    }

    core::Ptr<g3d::ITexture> MakeTexture(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                                         g3d::ColourSpace space)
    {
        const void* levels[1] = {pixels.data()};
        // Rows are tightly packed: a width of 30 gives a pitch of 120 bytes. Only the address of
        // pixels is passed on, so it has to hold width * height * 4 bytes.
        const uint64_t pitches[1] = {uint64_t(width) * 4};
        return core::Ptr<g3d::ITexture>(Device().CreateTexture({width, height}, g3d::TextureFormat::R8G8B8A8, space,
                                                               g3d::TextureFlags::None, 1, 1, levels, pitches));
    }

    Pixels ReadPixels(g3d::ITexture* texture)
    {
        Pixels pixels;
        // The callback fills the local by reference, so this relies on ReadTexture running it
        // before it returns. Rows are copied one by one because the view's pitch may be larger
        // than width * 4.
        Device().ReadTexture(texture, [&pixels](graphics::ImageView* view) {
            const core::Vector2<uint32_t> size = view->Size();
            pixels.width = size.x;
            pixels.height = size.y;
            pixels.bytes.resize(size_t(size.x) * size.y * 4);
            for (uint32_t y = 0; y < size.y; ++y)
                std::memcpy(pixels.bytes.data() + size_t(y) * size.x * 4, view->Data() + y * view->Pitch(),
                            size_t(size.x) * 4);
        });
        return pixels;
    }

    unsigned Pixels::CountDifferentFrom(const std::vector<int>& colour, unsigned x0, unsigned y0, unsigned x1,
                                        unsigned y1, int tolerance) const
    {
        // A pixel counts once however many channels differ, as the break leaves the channel loop.
        // The colour may have at most four entries, and the rectangle must lie inside the picture,
        // since At does no range check.
        unsigned count = 0;
        for (unsigned y = y0; y < y1; ++y)
        {
            for (unsigned x = x0; x < x1; ++x)
            {
                const std::vector<int> pixel = Rgba(x, y);
                for (size_t c = 0; c < colour.size(); ++c)
                    if (std::abs(pixel[c] - colour[c]) > tolerance)
                    {
                        ++count;
                        break;
                    }
            }
        }
        return count;
    }

    ::testing::AssertionResult Near(const std::vector<int>& actual, const std::vector<int>& expected, int tolerance)
    {
        // Channels that only one side has are ignored, so three expected values leave alpha out.
        // The limit itself passes: at tolerance 2, 126 is near 128 and 125 is not.
        for (size_t i = 0; i < actual.size() && i < expected.size(); ++i)
        {
            if (std::abs(actual[i] - expected[i]) > tolerance)
                return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not within "
                                                     << tolerance << " of " << ::testing::PrintToString(expected);
        }
        return ::testing::AssertionSuccess();
    }

    Pixels RenderCanvas(Canvas& canvas, unsigned width, unsigned height, float timeStep, const float clear[4])
    {
        // This size stays on the canvas after the call.
        canvas.SetSize(Float2{float(width), float(height)});
        const core::Ptr<g3d::ITexture> target = MakeTarget(width, height);
        Device().Render([&](g3d::IRenderContext* context) {
            core::Ptr<g3d::ICommandList> list(context->CreateCommandList());
            g3d::ITexture* targets[1] = {target.Get()};
            list->SetRenderTargets(targets, 1, nullptr);
            const float black[4] = {0, 0, 0, 0};
            // Without a colour the target starts as transparent black, hence the {0, 0, 0, 0}
            // tests expect where nothing was drawn. A given colour is in linear values, which the
            // sRGB target encodes.
            list->ClearRenderTarget(clear != nullptr ? clear : black);
            const float viewport[4] = {0, 0, float(width), float(height)};
            // Also moves animations and key repeat on by timeStep, which makes this function the
            // tests' clock.
            canvas.Render(list.Get(), viewport, timeStep);
            context->Execute(list.Get());
        });
        return ReadPixels(target.Get());
    }

    void SavePng(const Pixels& pixels, const std::string& path)
    {
        graphics::png::PNG png;
        png.SetSize(pixels.width, pixels.height);
        png.SetPixelFormat(graphics::PixelFormat::R8G8B8A8);
        // Opaque: the screen shows colour only, and so can the eye checking it.
        std::vector<uint8_t> opaque = pixels.bytes;
        // Index 3, 7, 11 and so on are the alpha bytes. Only the copy changes; the caller's pixels
        // keep their alpha.
        for (size_t i = 3; i < opaque.size(); i += 4)
            opaque[i] = 255;
        png.SetPixels(0, 0, opaque.data(), uint64_t(pixels.width) * 4);
        // Truncate drops the tail of a longer earlier file, and CreateDirectories lets the first
        // reference be written before its folder exists.
        core::FileStream file(core::PathName(path.c_str()),
                              core::FileMode::Write | core::FileMode::Truncate | core::FileMode::CreateDirectories);
        png.Save(file);
    }

    ::testing::AssertionResult MatchesReference(const Pixels& pixels, const char* name, int tolerance,
                                                unsigned allowedDifferences)
    {
        const std::string path = std::string(ReferenceFolder) + name;
        const core::PathName file(path.c_str());
        // The variable's presence counts, not its value.
        if (std::getenv("VESKARIND_UPDATE_REFERENCES") != nullptr || !core::FileSystem::IsFile(file))
        {
            SavePng(pixels, path);
            return ::testing::AssertionSuccess() << "wrote " << path;
        }
        const core::Array<uint8_t> bytes = core::ReadWholeFile(file);
        core::MemoryStream stream(bytes.Data(), bytes.Count());
        graphics::png::Decoder decoder(stream);
        graphics::LegacyImage image;
        decoder.ToImage(image);
        // Has to come before the loop, which reads four bytes a pixel from both pictures using the
        // size of one.
        if (image.Format() != graphics::PixelFormat::R8G8B8A8 || image.Width() != pixels.width ||
            image.Height() != pixels.height)
            return ::testing::AssertionFailure() << path << " is not an R8G8B8A8 picture of " << pixels.width << " x "
                                                 << pixels.height;
        unsigned differences = 0;
        std::ostringstream first;
        for (unsigned y = 0; y < pixels.height; ++y)
        {
            // The decoded image has its own pitch, while At assumes packed rows.
            const uint8_t* row = image.Pixels() + image.Pitch() * y;
            for (unsigned x = 0; x < pixels.width; ++x)
            {
                const uint8_t* p = pixels.At(x, y);
                // Alpha stays out: SavePng wrote 255 there, whatever the rendered pixel holds.
                for (int c = 0; c < 3; ++c)
                {
                    if (std::abs(int(p[c]) - int(row[4 * x + c])) > tolerance)
                    {
                        if (differences == 0)
                            first << " first at (" << x << ", " << y << ")";
                        ++differences;
                        break;
                    }
                }
            }
        }
        // The two limits differ in kind: with tolerance 24 and 12 allowed differences, a channel
        // off by 24 is fine, and up to 12 pixels may be off by more.
        if (differences > allowedDifferences)
            return ::testing::AssertionFailure() << differences << " pixels differ from " << path << first.str();
        return ::testing::AssertionSuccess();
    }

    void Driver::Type(const char* text)
    {
        // One character per byte, without key events, so this suits ASCII text. The cast through
        // uint8_t stops sign extension: byte 0xE9 arrives as 233, not 4294967273.
        for (const char* c = text; *c != 0; ++c)
            canvas.OnCharacter(&source, uint32_t(uint8_t(*c)));
    }
}
