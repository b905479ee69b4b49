// Seeded mutations and truncations of valid PNG files: the reader either
// decodes them or refuses them with its own exceptions (or the inflater's for
// damaged deflate data); nothing else escapes and nothing crashes.
#include "PngTestSupport.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/png/Exception.h"
#include "vyr/graphics/png/PNG.h"

#include <gtest/gtest.h>

namespace png_fuzz_tests
{
namespace
{
    using namespace png_test;
    using vyr::graphics::LegacyImage;
    using vyr::graphics::png::Decoder;

    using Random = core::test::SeededRandom;

    // The first byte after the IHDR chunk: mutations that keep CRCs valid
    // leave the header alone, so that no case asks for a gigantic picture.
    constexpr size_t AfterHeader = 8 + 25;

    // An intact IHDR of a picture of at most 4096 x 4096 pixels.
    bool SmallHeader(const Bytes& file)
    {
        return file.size() >= AfterHeader && BigEndian32(&file[8]) == 13 && std::memcmp(&file[12], "IHDR", 4) == 0 &&
               BigEndian32(&file[16]) <= 4096 && BigEndian32(&file[20]) <= 4096;
    }

    Bytes Mutate(const Bytes& original, Random& random)
    {
        Bytes file = original;
        const uint64_t kind = random.Next() % 8;
        const size_t size = file.size();
        switch (kind)
        {
        case 0: // truncate
            file.resize(random.Below(size));
            break;
        case 1: // flip a few bits anywhere
            for (size_t n = 1 + random.Below(4); n > 0; --n)
                file[random.Below(size)] ^= static_cast<uint8_t>(1u << random.Below(8));
            break;
        case 2: // overwrite bytes anywhere
            for (size_t n = 1 + random.Below(8); n > 0; --n)
                file[random.Below(size)] = static_cast<uint8_t>(random.Next());
            break;
        case 3: // delete a range
        {
            const size_t at = random.Below(size);
            const size_t n = 1 + random.Below(16);
            file.erase(file.begin() + at, file.begin() + std::min(size, at + n));
            break;
        }
        case 4: // insert random bytes
        {
            const size_t at = random.Below(size + 1);
            Bytes extra(1 + random.Below(16));
            for (uint8_t& b : extra)
                b = static_cast<uint8_t>(random.Next());
            file.insert(file.begin() + at, extra.begin(), extra.end());
            break;
        }
        case 5: // duplicate a range
        {
            const size_t at = random.Below(size);
            const size_t n = std::min(size - at, 1 + random.Below(64));
            const Bytes copy(file.begin() + at, file.begin() + at + n);
            file.insert(file.begin() + random.Below(size + 1), copy.begin(), copy.end());
            break;
        }
        default: // damage chunk bodies (zlib data, palette, keys) and fix the CRCs
            if (size > AfterHeader + 12)
            {
                for (size_t n = 1 + random.Below(6); n > 0; --n)
                {
                    const size_t at = AfterHeader + random.Below(size - AfterHeader);
                    file[at] = kind == 6 ? static_cast<uint8_t>(file[at] ^ (1u << random.Below(8)))
                                         : static_cast<uint8_t>(random.Next());
                }
                // Repair the CRCs of chunks whose framing survived, unless
                // an earlier mutation moved the header: a repaired header
                // could ask for a picture of gigabytes.
                if (SmallHeader(file))
                    FixCrcs(file);
            }
            break;
        }
        return file;
    }

    // Decodes; true when the file was refused with an allowed exception.
    bool Refused(const Bytes& file, bool lengthless, std::string& escaped)
    {
        try
        {
            LegacyImage image;
            if (lengthless)
            {
                LengthlessStream stream(file);
                Decoder decoder(stream);
                decoder.ToImage(image);
            }
            else
            {
                core::MemoryStream stream(file.data(), file.size());
                Decoder decoder(stream);
                decoder.ToImage(image);
            }
            return false;
        }
        catch (const vyr::graphics::png::Exception&)
        {
            return true;
        }
        catch (const core::deflate::Exception&)
        {
            return true;
        }
        catch (const core::Exception& e)
        {
            escaped = core::test::Std(e.Text());
        }
        catch (...)
        {
            escaped = "a foreign exception";
        }
        return true;
    }

    TEST(PngFuzzTests, MutatedFilesDecodeOrFailWithTheReadersExceptions)
    {
        std::vector<Bytes> seeds;
        for (const char* name : {"rgba8i.png", "pal2i.png", "g16.png", "rgb16-trns.png", "g2-trns2.png",
                                 "pal4-trns.png", "ga8i.png", "idat-1-byte.png", "unknown-chunks.png", "g4i.png"})
        {
            seeds.push_back(ReadFixture(name));
            ASSERT_FALSE(seeds.back().empty()) << name;
        }
        // And one file of the writer's, with gAMA and text.
        {
            vyr::graphics::Image image(vyr::graphics::PixelFormat::R16G16B16, 9, 7);
            for (uint64_t i = 0; i < image.ByteCount(); ++i)
                image.Pixels()[i] = static_cast<uint8_t>(i * 37);
            vyr::graphics::png::PNG png;
            png.SetImage(image);
            png.SetColourSpace(0);
            png.AddText(core::StringView("Title"), core::StringView("fuzz"));
            core::MemoryStream stream;
            png.Save(stream);
            seeds.emplace_back(stream.Data(), stream.Data() + stream.Length());
        }

        Random random{0x9E3779B97F4A7C15ull};
        int refused = 0, decoded = 0;
        for (int n = 0; n < 6000; ++n)
        {
            const Bytes& seed = seeds[random.Below(seeds.size())];
            Bytes file = Mutate(seed, random);
            // Some cases stack a second mutation.
            if (random.Below(4) == 0)
                file = Mutate(file, random);
            std::string escaped;
            const bool wasRefused = Refused(file, random.Below(8) == 0, escaped);
            ASSERT_TRUE(escaped.empty()) << "case " << n << ": " << escaped;
            (wasRefused ? refused : decoded) += 1;
        }
        // Both outcomes occur, so the mutations reach past the first checks.
        EXPECT_GT(refused, 1000);
        EXPECT_GT(decoded, 50);
    }
}
}
