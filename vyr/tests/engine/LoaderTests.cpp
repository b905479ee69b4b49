// The loaders of textures, include texts, shaders and typefaces, through the
// asset manager on the real device.

#include "EngineTestSupport.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "vyr/g3d/Shader.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/graphics/png/Decoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace loader_tests
{
using namespace vyr::engine;
using namespace engine_test;

namespace
{
    // Adds nothing to AssetTest, whose device, manager and file helpers it uses as they are. It
    // only gives these tests a suite of their own.
    class LoaderTest : public AssetTest
    {
    };

    TEST_F(LoaderTest, PngTexturesTakeTheirFormatFromThePicture)
    {
        using vyr::g3d::ColourSpace;
        using vyr::g3d::TextureFormat;
        // Only plain 8-bit grey keeps a single channel. Every other picture here is widened to
        // four channels, and the colour space is sRGB unless the file itself declares linear
        // gamma.
        const struct
        {
            const char* file;
            TextureFormat format;
            ColourSpace colourSpace;
        } cases[] = {
            {"g8.png", TextureFormat::R8, ColourSpace::Linear},            // 8-bit grey: one linear channel
            {"g8-trns.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},   // grey with a colour key has alpha
            {"ga8.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},       // grey with alpha
            {"g1.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},        // 1-bit grey
            {"g16.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},       // 16-bit grey
            {"pal8.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},      // palette
            {"rgb8.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},
            {"rgb16.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},
            {"rgba8.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},
            {"rgba16.png", TextureFormat::R8G8B8A8, ColourSpace::SRGB},
            {"gamma-linear.png", TextureFormat::R8G8B8A8, ColourSpace::Linear}, // gAMA 100000
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.file);
            const std::string path = std::string("/Data/Images/") + c.file;
            // The count is taken first so that a load which created no texture cannot pass by
            // matching the call left over from the previous case.
            const size_t before = device->Textures().size();
            auto* texture = LoadObject<vyr::g3d::ITexture>(path.c_str());
            ASSERT_NE(texture, nullptr);
            // A local copy of the recorded calls, so the reference taken into it below stays valid
            // for the rest of the pass.
            const std::vector<RecordingGraphics::TextureCall> calls = device->Textures();
            ASSERT_EQ(calls.size(), before + 1);
            const RecordingGraphics::TextureCall& call = calls.back();
            // Each sample picture is 13 wide and 11 high. The unequal sides make a swap of width
            // and height show.
            EXPECT_EQ(call.size.x, 13u);
            EXPECT_EQ(call.size.y, 11u);
            EXPECT_EQ(call.format, c.format);
            EXPECT_EQ(call.colourSpace, c.colourSpace);
            EXPECT_EQ(call.flags, vyr::g3d::TextureFlags::GenerateMips);
            EXPECT_EQ(call.samples, 1u);
            EXPECT_EQ(call.mipLevels, 0u);
            EXPECT_EQ(texture->GetFormat(), c.format);
            EXPECT_EQ(texture->GetSize().x, 13u);
        }
    }

    TEST_F(LoaderTest, PngTexturesHoldThePicturesPixels)
    {
        auto* texture = LoadObject<vyr::g3d::ITexture>("/Data/Images/rgba8.png");
        ASSERT_NE(texture, nullptr);

        // The same picture is read from the host's folder and decoded directly, without the
        // manager, as the reference for what the texture must hold.
        const core::Array<uint8_t> file = core::ReadWholeFile(core::PathName("data/engine/Images/rgba8.png"));
        core::MemoryStream stream(file.Data(), file.Count());
        vyr::graphics::png::Decoder decoder(stream);
        vyr::graphics::LegacyImage image;
        decoder.ToImage(image);
        // The comparison below takes four bytes per pixel on both sides, so any other decoded
        // format would make it meaningless.
        ASSERT_EQ(image.Format(), vyr::graphics::PixelFormat::R8G8B8A8);

        std::vector<uint8_t> pixels;
        // Rows are copied one at a time because a mapped texture may pad them: a row holds 13 * 4
        // = 52 bytes of pixels, but Pitch() can be larger.
        device->ReadTexture(texture, [&pixels](vyr::graphics::ImageView* view) {
            for (uint32_t y = 0; y < view->Height(); ++y)
                pixels.insert(pixels.end(), view->Data() + y * view->Pitch(),
                              view->Data() + y * view->Pitch() + view->Width() * 4);
        });
        // 13 * 11 * 4 = 572 bytes. It is an assertion because the comparison below would otherwise
        // read past the end of a shorter vector.
        ASSERT_EQ(pixels.size(), size_t(13 * 11 * 4));
        // Row y begins at y * 52 in the packed copy but at y * Pitch() in the decoded image, so
        // padding in the image is never compared.
        for (uint32_t y = 0; y < 11; ++y)
            EXPECT_EQ(std::memcmp(pixels.data() + y * 13 * 4, image.buffer + y * image.Pitch(), 13 * 4), 0) << y;
    }

    TEST_F(LoaderTest, ABrokenPictureGivesNoTexture)
    {
        // Both loads must fail before anything is created on the device, so the count has to be
        // the same at the end.
        const size_t before = device->Textures().size();
        EXPECT_EQ(Load("/Data/Images/Cut.png"), nullptr);
        WriteFile("NotAPicture.png", "plain text, not a PNG");
        EXPECT_EQ(Load("/Temp/NotAPicture.png"), nullptr);
        EXPECT_EQ(device->Textures().size(), before);
    }

    TEST_F(LoaderTest, IncludeTextsLoseOnlyAWholeByteOrderMark)
    {
        const struct
        {
            const char* name;
            // A std::string and not a plain pointer, so that the case with a zero byte can carry
            // its full length of 3.
            std::string bytes;
            std::string text;
        } cases[] = {
            {"Plain.hlsli", "#define A 1\n", "#define A 1\n"},
            {"Marked.hlsli", "\xEF\xBB\xBF#define A 1\n", "#define A 1\n"},
            {"OnlyMark.hlsli", "\xEF\xBB\xBF", ""},
            {"HalfMark.hlsli", "\xEF\xBB", "\xEF\xBB"},
            {"Empty.hlsli", "", ""},
            {"Nul.hlsli", std::string("a\0b", 3), std::string("a\0b", 3)},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            WriteFile(c.name, c.bytes);
            const auto* text = LoadObject<core::String>((std::string("/Temp/") + c.name).c_str());
            // An empty text is still an object. Null would mean a failed load, which neither
            // Empty.hlsli nor OnlyMark.hlsli may give.
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(Std(text->View()), c.text);
        }
    }

    TEST_F(LoaderTest, ShadersCompileWithIncludesThroughTheManager)
    {
        // RED is defined nowhere else, so Red.ps compiles only when this include is found, and it
        // is found relative to the folder of the shader.
        WriteFile("Shaders/Values.hlsli", "\xEF\xBB\xBF#define RED 1.0\n");
        WriteFile("Shaders/Red.ps", "#include \"Values.hlsli\"\n"
                                    "#include \"/Shaders/Common.hlsli\"\n"
                                    "float4 Main(float4 position : SV_POSITION) : SV_TARGET\n"
                                    "{\n    return float4(RED, 0.0, 0.0, 1.0);\n}\n");
        EXPECT_NE(LoadObject<vyr::g3d::IPixelShader>("/Temp/Shaders/Red.ps"), nullptr);
        // Included texts become assets of the manager under their resolved paths, so they can be
        // asked for afterwards like any other.
        EXPECT_NE(manager->GetAsset("/Temp/Shaders/Values.hlsli", AssetType::SINC), nullptr);
        // A quoted absolute include is used as written.
        EXPECT_NE(manager->GetAsset("/Shaders/Common.hlsli", AssetType::SINC), nullptr);

        // A compile error fails the load; the device says why.
        EXPECT_EQ(Load("/Shaders/Broken.ps"), nullptr);
        EXPECT_EQ(manager->GetAsset("/Shaders/Broken.ps", AssetType::PIXL), nullptr);
    }

    TEST_F(LoaderTest, TrueTypeFilesBecomeTypefaces)
    {
        auto* typeface = LoadObject<vyr::graphics::Typeface>("/Fonts/OpenSans-Regular.ttf");
        ASSERT_NE(typeface, nullptr);
        // The family name is read through GDITypeface, so the concrete type has to be recovered
        // from the Typeface pointer first.
        auto* gdi = dynamic_cast<vyr::graphics::GDITypeface*>(typeface);
        ASSERT_NE(gdi, nullptr);
        EXPECT_EQ(Std(gdi->FamilyName().View()), "Open Sans");

        WriteFile("Garbage.ttf", std::string(600, '\x5A'));
        EXPECT_EQ(Load("/Temp/Garbage.ttf"), nullptr);
        // The format given here takes the place of the one the name suggests, so a valid picture
        // reaches the typeface loader and has to be refused there.
        EXPECT_EQ(Load("/Data/Images/rgba8.png", AssetFormat::TTF), nullptr);
    }
}
}
