// The GIF reader: an animation of four frames written by a plain encoder and
// its gifsicle versions (optimised with offsets and transparency, interlaced)
// in data/gif, which must compose to the same frames; small files written
// here for disposal, transparency, LZW and block edge cases; seeded damage.

#include "vyr/graphics/gif/Exception.h"
#include "vyr/graphics/gif/GIF.h"

#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gif_reader_tests
{
namespace
{
    using Bytes = std::vector<uint8_t>;
    using vyr::graphics::gif::GIF;

    Bytes ReadGifFixture(const std::string& name) { return core::test::ReadDataFile("data/gif/" + name); }

    void Decode(GIF& reader, const Bytes& bytes)
    {
        core::MemoryStream stream(bytes.data(), bytes.size());
        reader.Read(stream);
    }

    std::string ErrorOf(const Bytes& bytes)
    {
        GIF reader;
        try
        {
            Decode(reader, bytes);
        }
        catch (const core::Exception& e)
        {
            return core::test::Std(e.Text());
        }
        return "decoded";
    }

    // The fixtures' formula (the script that wrote anim.gif).
    uint32_t AnimIndex(uint32_t x, uint32_t y, uint32_t f)
    {
        if (f * 3 + 2 <= x && x < f * 3 + 10 && f * 2 + 1 <= y && y < f * 2 + 7)
            return (x + y + f * 5) % 16;
        return (x * 3 + y * 5 + (x * y) / 7) % 16;
    }

    TEST(GifReader, AnimationAndGifsicleVersionsCompose)
    {
        for (const char* name : {"anim.gif", "anim-optimized.gif", "anim-interlaced.gif"})
        {
            SCOPED_TRACE(name);
            const Bytes file = ReadGifFixture(name);
            ASSERT_FALSE(file.empty());
            GIF reader;
            Decode(reader, file);
            ASSERT_EQ(reader.GetImageCount(), 4u);
            EXPECT_EQ(reader.GetSize().x, 23u);
            EXPECT_EQ(reader.GetSize().y, 17u);
            for (uint32_t f = 0; f < 4; ++f)
            {
                const vyr::graphics::Image& frame = reader.Frames()[f];
                ASSERT_EQ(frame.Format(), vyr::graphics::PixelFormat::R8G8B8A8);
                ASSERT_EQ(frame.Pitch(), 23u * 4);
                for (uint32_t y = 0; y < 17; ++y)
                    for (uint32_t x = 0; x < 23; ++x)
                    {
                        const uint32_t i = AnimIndex(x, y, f);
                        const uint8_t expected[4] = {uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i * 5), 255};
                        ASSERT_EQ(std::memcmp(frame.Row(y) + x * 4, expected, 4), 0)
                            << "frame " << f << " pixel " << x << "," << y;
                    }
            }
        }
    }

    // ---- Files written here. ---------------------------------------------

    struct LzwWriter
    {
        Bytes data;
        uint32_t acc = 0;
        uint32_t count = 0;
        void Put(uint32_t code, uint32_t width)
        {
            acc |= code << count;
            count += width;
            while (count >= 8)
            {
                data.push_back(uint8_t(acc));
                acc >>= 8;
                count -= 8;
            }
        }
        // The data as sub-blocks, with or without the terminator.
        Bytes Blocks(bool terminate = true)
        {
            if (count)
                data.push_back(uint8_t(acc));
            count = 0;
            Bytes out;
            for (size_t at = 0; at < data.size(); at += 255)
            {
                const size_t n = std::min<size_t>(255, data.size() - at);
                out.push_back(uint8_t(n));
                out.insert(out.end(), data.begin() + at, data.begin() + at + n);
            }
            if (terminate)
                out.push_back(0);
            return out;
        }
    };

    // Literal codes only, no clear codes: the decoder's table grows (and
    // fills) with entries that are never used, as a real encoder's would.
    Bytes LiteralImageData(const std::vector<uint8_t>& indices, uint32_t minimum, bool endCode = true)
    {
        LzwWriter writer;
        uint32_t next = (1u << minimum) + 2;
        uint32_t width = minimum + 1;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            writer.Put(indices[i], width);
            if (i == 0)
                continue;
            if (next < 4096)
            {
                ++next;
                if (next == (1u << width) && width < 12)
                    ++width;
            }
        }
        if (endCode)
            writer.Put((1u << minimum) + 1, width);
        Bytes out = {uint8_t(minimum)};
        const Bytes blocks = writer.Blocks();
        out.insert(out.end(), blocks.begin(), blocks.end());
        return out;
    }

    Bytes Screen(uint32_t w, uint32_t h, uint32_t tableEntries)
    {
        Bytes file = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 0, 0};
        if (tableEntries)
        {
            uint32_t bits = 0;
            while ((2u << bits) < tableEntries)
                ++bits;
            file[10] = uint8_t(0x80 | bits);
            for (uint32_t i = 0; i < (2u << bits); ++i)
                file.insert(file.end(), {uint8_t(i), uint8_t(i + 100), uint8_t(i + 200)});
        }
        return file;
    }

    void Control(Bytes& file, uint32_t disposal, bool transparent, uint8_t index)
    {
        file.insert(file.end(), {0x21, 0xF9, 4, uint8_t(disposal << 2 | (transparent ? 1 : 0)), 0, 0, index, 0});
    }

    void Image(Bytes& file, uint32_t left, uint32_t top, uint32_t w, uint32_t h, const std::vector<uint8_t>& indices,
               uint8_t packed = 0)
    {
        file.insert(file.end(), {0x2C, uint8_t(left), 0, uint8_t(top), 0, uint8_t(w), 0, uint8_t(h), 0, packed});
        const Bytes data = LiteralImageData(indices, 8);
        file.insert(file.end(), data.begin(), data.end());
    }

    // R, G, B, A of a frame's pixel.
    std::array<uint8_t, 4> At(const GIF& reader, uint32_t frame, uint32_t x, uint32_t y)
    {
        const uint8_t* p = reader.Frames()[frame].Row(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    using Px = std::array<uint8_t, 4>;
    Px Colour(uint8_t i) { return {i, uint8_t(i + 100), uint8_t(i + 200), 255}; }
    const Px Clear = {0, 0, 0, 0};

    TEST(GifReader, DisposalAndTransparency)
    {
        Bytes file = Screen(4, 4, 256);
        // Frame 0: 2 x 2 at (1, 1) with index 7 transparent: the first frame
        // keeps transparent black there. Disposal 2 afterwards.
        Control(file, 2, true, 7);
        Image(file, 1, 1, 2, 2, {5, 7, 6, 6});
        // Frame 1: one pixel at (0, 0), disposal 3 (restore what was under it).
        Control(file, 3, false, 0);
        Image(file, 0, 0, 1, 1, {9});
        // Frame 2: one pixel at (3, 3), no control.
        Image(file, 3, 3, 1, 1, {10});
        file.push_back(0x3B);

        GIF reader;
        Decode(reader, file);
        ASSERT_EQ(reader.GetImageCount(), 3u);
        EXPECT_EQ(At(reader, 0, 1, 1), Colour(5));
        EXPECT_EQ(At(reader, 0, 2, 1), Clear);
        EXPECT_EQ(At(reader, 0, 0, 0), Clear);
        // Disposal 2 cleared frame 0's rectangle to transparent black.
        EXPECT_EQ(At(reader, 1, 1, 1), Clear);
        EXPECT_EQ(At(reader, 1, 0, 0), Colour(9));
        // Disposal 3 restored (0, 0).
        EXPECT_EQ(At(reader, 2, 0, 0), Clear);
        EXPECT_EQ(At(reader, 2, 3, 3), Colour(10));
    }

    // Frames of no width or of no height cover no pixel, whatever their disposal: the canvas goes on
    // as it was, and one that asks to be restored (disposal 3) saves and restores nothing. The file
    // is the fuzzer's: a frame 0 wide and 17 high, to be restored, in a NETSCAPE loop, its data cut
    // short after the frame was set up (the native sanitized build saw its empty save there).
    TEST(GifReader, FramesWithoutPixelsLeaveTheCanvasWhateverTheirDisposal)
    {
        Bytes file = Screen(4, 4, 256);
        Image(file, 0, 0, 1, 1, {5});
        Control(file, 3, false, 0);
        Image(file, 3, 0, 0, 4, {});
        Control(file, 3, false, 0);
        Image(file, 0, 2, 4, 0, {});
        Control(file, 2, false, 0);
        Image(file, 4, 4, 0, 0, {});
        Image(file, 1, 1, 1, 1, {6});
        file.push_back(0x3B);

        GIF reader;
        Decode(reader, file);
        ASSERT_EQ(reader.GetImageCount(), 5u);
        for (uint32_t f = 0; f < 5; ++f)
        {
            SCOPED_TRACE(f);
            EXPECT_EQ(At(reader, f, 0, 0), Colour(5));
            EXPECT_EQ(At(reader, f, 3, 0), Clear);
        }
        EXPECT_EQ(At(reader, 4, 1, 1), Colour(6));

        const Bytes found = ReadGifFixture("empty-frame-restored.gif");
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(ErrorOf(found), "BadFormat: premature end of file");
    }

    TEST(GifReader, ColourIndexBeyondTableAndInterlace)
    {
        // Index 200 with a 128-entry table: opaque black. Rows of a 3-row
        // interlaced image arrive as 0, 2, 1.
        Bytes file = Screen(2, 3, 128);
        Image(file, 0, 0, 2, 3, {1, 200, 2, 2, 3, 3}, 0x40);
        file.push_back(0x3B);
        GIF reader;
        Decode(reader, file);
        EXPECT_EQ(At(reader, 0, 0, 0), Colour(1));
        EXPECT_EQ(At(reader, 0, 1, 0), (Px{0, 0, 0, 255}));
        EXPECT_EQ(At(reader, 0, 0, 2), Colour(2));
        EXPECT_EQ(At(reader, 0, 0, 1), Colour(3));
    }

    TEST(GifReader, ExtensionsAndTrailingData)
    {
        // A comment between the control and its image keeps the control; a
        // plain text extension consumes it. Garbage replaces the trailer.
        Bytes file = Screen(1, 1, 4);
        Control(file, 0, true, 1);
        file.insert(file.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});
        Image(file, 0, 0, 1, 1, {1});
        Control(file, 0, true, 2);
        file.insert(file.end(), {0x21, 0x01, 2, 0, 0, 0});
        Image(file, 0, 0, 1, 1, {2});
        file.insert(file.end(), {0x99, 1, 2, 3});
        GIF reader;
        Decode(reader, file);
        ASSERT_EQ(reader.GetImageCount(), 2u);
        EXPECT_EQ(At(reader, 0, 0, 0), Clear);
        EXPECT_EQ(At(reader, 1, 0, 0), Colour(2));
    }

    TEST(GifReader, LzwEdgeCases)
    {
        // Without an end code the image still decodes; a short image leaves
        // the rest of its rectangle as it was.
        {
            Bytes file = Screen(3, 1, 4);
            file.insert(file.end(), {0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0});
            const Bytes data = LiteralImageData({1, 2}, 2, false);
            file.insert(file.end(), data.begin(), data.end());
            GIF reader;
            Decode(reader, file);
            EXPECT_EQ(At(reader, 0, 1, 0), Colour(2));
            EXPECT_EQ(At(reader, 0, 2, 0), Clear);
        }
        // A table that fills without a clear code keeps decoding 12-bit codes.
        {
            std::vector<uint8_t> indices;
            for (uint32_t i = 0; i < 100 * 60; ++i)
                indices.push_back(uint8_t((i * 7) % 251));
            Bytes file = Screen(100, 60, 256);
            file.insert(file.end(), {0x2C, 0, 0, 0, 0, 100, 0, 60, 0, 0});
            const Bytes data = LiteralImageData(indices, 8);
            file.insert(file.end(), data.begin(), data.end());
            file.push_back(0x3B);
            GIF reader;
            Decode(reader, file);
            EXPECT_EQ(At(reader, 0, 99, 59), Colour(uint8_t((5999 * 7) % 251)));
        }
        // A repeated string code (code == next free) decodes: clear, 1, 258.
        {
            LzwWriter writer;
            writer.Put(4, 3);
            writer.Put(1, 3);
            writer.Put(6, 3);
            writer.Put(5, 3);
            Bytes file = Screen(3, 1, 4);
            file.insert(file.end(), {0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0, 2});
            const Bytes blocks = writer.Blocks();
            file.insert(file.end(), blocks.begin(), blocks.end());
            GIF reader;
            Decode(reader, file);
            for (uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(At(reader, 0, x, 0), Colour(1));
        }
    }

    TEST(GifReader, Faults)
    {
        auto withData = [](std::initializer_list<uint32_t> codes, uint8_t minimum = 2) {
            LzwWriter writer;
            for (uint32_t code : codes)
                writer.Put(code, minimum + 1);
            Bytes file = Screen(2, 2, 4);
            file.insert(file.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, minimum});
            const Bytes blocks = writer.Blocks();
            file.insert(file.end(), blocks.begin(), blocks.end());
            return file;
        };
        Bytes good = Screen(2, 2, 4);
        Image(good, 0, 0, 2, 2, {1, 2, 3, 0});
        good.push_back(0x3B);
        Bytes noTable = Screen(2, 2, 0);
        Image(noTable, 0, 0, 2, 2, {1, 2, 3, 0});
        Bytes outside = Screen(2, 2, 4);
        Image(outside, 1, 0, 2, 2, {1, 2, 3, 0});
        Bytes zero = Screen(0, 2, 4);
        Image(zero, 0, 0, 0, 0, {});
        const Bytes badMinimum = withData({4, 1, 5}, 9);
        Bytes secondCut = good;
        secondCut.pop_back();
        Image(secondCut, 0, 0, 2, 2, {1, 2, 3, 0});
        secondCut.resize(secondCut.size() - 3);
        struct Case
        {
            Bytes file;
            const char* text;
        };
        const std::vector<Case> cases = {
            {{'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}, "BadFormat: not a GIF file (bad signature)"},
            {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, "BadFormat: premature end of file"},
            {Screen(2, 2, 4), "BadFormat: no image in file"},
            {[] {
                 Bytes f = Screen(2, 2, 4);
                 f.push_back(0x99);
                 return f;
             }(),
             "BadFormat: invalid block introducer 153"},
            {noTable, "BadFormat: frame without a colour table"},
            {outside, "BadFormat: image outside of the logical screen"},
            {zero, "BadFormat: zero sized logical screen"},
            {badMinimum, "BadFormat: invalid lzw minimum code size 9"},
            {withData({4, 1, 7}), "BadFormat: lzw code not in the table"},
            {withData({4, 6}), "BadFormat: lzw data starts with a code that is not in the table"},
            {secondCut, "BadFormat: premature end of file"},
            {[] {
                 Bytes f = Screen(0x8000, 0x8000, 4);
                 Image(f, 0, 0, 1, 1, {1});
                 return f;
             }(),
             "BadFormat: logical screen too large"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.file), c.text);

        // Cut cleanly between blocks: the frames so far.
        Bytes two = good;
        two.pop_back();
        Image(two, 0, 0, 1, 1, {2});
        GIF reader;
        Decode(reader, two);
        EXPECT_EQ(reader.GetImageCount(), 2u);
        // A failed read keeps the frames held before.
        EXPECT_THROW(Decode(reader, Screen(2, 2, 4)), vyr::graphics::gif::BadFormat);
        EXPECT_EQ(reader.GetImageCount(), 2u);
    }

    TEST(GifReader, SeededDamageNeverCrashes)
    {
        core::test::SeededRandom random{0xD1B54A32D192ED03ull};
        for (const char* name : {"anim.gif", "anim-optimized.gif", "anim-interlaced.gif"})
        {
            const Bytes source = ReadGifFixture(name);
            ASSERT_FALSE(source.empty());
            for (size_t cut = 0; cut < source.size(); ++cut)
                ErrorOf(Bytes(source.begin(), source.begin() + cut));
            for (int round = 0; round < 400; ++round)
            {
                Bytes damaged = source;
                const size_t changes = 1 + random.Below(5);
                for (size_t i = 0; i < changes; ++i)
                    damaged[random.Below(damaged.size())] = uint8_t(random.Next());
                ErrorOf(damaged);
            }
        }
    }
}
}
