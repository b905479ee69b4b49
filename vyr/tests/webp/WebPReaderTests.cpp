// The WebP reader against files of cwebp and webpmux (package webp) with
// dwebp's PAM output as the reference (data/webp, made once from generated
// pictures), container faults written here, and seeded damage.

#include "vyr/graphics/webp/Exception.h"
#include "vyr/graphics/webp/Lossless.h"
#include "vyr/graphics/webp/WebP.h"

#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace web_p_reader_tests
{
namespace
{
    using Bytes = std::vector<uint8_t>;
    using vyr::graphics::PixelFormat;
    using vyr::graphics::webp::WebP;

    // The name is relative to data/webp and carries its extension, since tests read .webp, .pam
    // and .rgba files through this one helper.
    Bytes ReadWebPFixture(const std::string& name) { return core::test::ReadDataFile("data/webp/" + name); }

    struct Pam
    {
        // The zeros stay if ParsePam cannot parse a field, so a bad reference shows up as a size
        // mismatch in ExpectMatchesPam.
        uint32_t width = 0, height = 0;
        // Four bytes per pixel without row padding, also when the decoded frame it is compared
        // with has only three.
        Bytes rgba;
    };

    // dwebp's PAM: RGB_ALPHA, maxval 255.
    Pam ParsePam(const Bytes& file)
    {
        Pam pam;
        // Only the first 200 bytes are searched as text, which keeps binary samples out of the
        // string for the most part. The whole PAM header, ENDHDR included, has to fit in them.
        const std::string text(file.begin(), file.begin() + std::min<size_t>(file.size(), 200));
        // Each field is looked up by its keyword, so the order of the header lines does not
        // matter.
        std::sscanf(text.c_str() + text.find("WIDTH"), "WIDTH %u", &pam.width);
        std::sscanf(text.c_str() + text.find("HEIGHT"), "HEIGHT %u", &pam.height);
        // The 7 is the length of "ENDHDR" and its newline; the samples begin right behind it.
        const size_t end = text.find("ENDHDR\n") + 7;
        pam.rgba.assign(file.begin() + end, file.end());
        return pam;
    }

    // The stream lives only for this call, while the tests look at the frames afterwards. Read
    // must therefore have finished with the stream when it returns.
    void Decode(WebP& reader, const Bytes& bytes)
    {
        core::MemoryStream stream(bytes.data(), bytes.size());
        reader.Read(stream);
    }

    // Turns a decode into a string that can be compared: the text of the exception, or "decoded"
    // when nothing was thrown. A damaged file that is wrongly accepted thus fails its comparison
    // like one refused with another message. Exceptions not derived from core::Exception pass
    // through and fail the test.
    std::string ErrorOf(const Bytes& bytes)
    {
        WebP reader;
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

    // Compares the frame with the reference: RGB only for R8G8B8 frames.
    void ExpectMatchesPam(const vyr::graphics::Image& image, const Pam& reference, uint32_t tolerance = 0)
    {
        // The sizes must agree before the loop, which indexes both buffers by the reference's
        // dimensions. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(image.Width(), reference.width);
        ASSERT_EQ(image.Height(), reference.height);
        const uint32_t channels = image.Format() == PixelFormat::R8G8B8A8 ? 4 : 3;
        // The loop below runs over the pixels as one sequence, which works only if no padding
        // follows a row.
        ASSERT_EQ(image.Pitch(), uint64_t(reference.width) * channels);
        // The largest difference is gathered and checked once at the end, so a wrong picture gives
        // one failure and not one for each sample.
        uint32_t worst = 0;
        for (uint64_t i = 0; i < uint64_t(reference.width) * reference.height; ++i)
            for (uint32_t c = 0; c < channels; ++c)
            {
                const int a = image.Pixels()[i * channels + c];
                // The reference steps by 4 even for a three-channel frame, whose missing alpha is
                // then never compared.
                const int b = reference.rgba[i * 4 + c];
                worst = std::max<uint32_t>(worst, uint32_t(std::abs(a - b)));
            }
        EXPECT_LE(worst, tolerance);
    }

    TEST(WebPReader, LosslessMatchesDwebp)
    {
        struct Case
        {
            const char* name;
            PixelFormat format;
        };
        // -z 0 to 9 (and -q 0 -m 0) choose different transforms, caches and meta codes;
        // -near_lossless adds the predictor's rounding paths; the palette
        // picture packs indices.
        const Case cases[] = {{"lossless-z0", PixelFormat::R8G8B8A8},    {"lossless-z9", PixelFormat::R8G8B8A8},
                              {"lossless-rgb", PixelFormat::R8G8B8},     {"lossless-palette", PixelFormat::R8G8B8A8},
                              {"lossless-near", PixelFormat::R8G8B8A8},  {"lossless-big-z1", PixelFormat::R8G8B8A8},
                              {"lossless-big-z2", PixelFormat::R8G8B8A8}, {"lossless-big-z3", PixelFormat::R8G8B8A8},
                              {"lossless-big-z4", PixelFormat::R8G8B8A8}, {"lossless-big-z7", PixelFormat::R8G8B8A8},
                              {"lossless-big-z8", PixelFormat::R8G8B8A8}, {"lossless-big-fast", PixelFormat::R8G8B8A8}};
        for (const Case& c : cases)
        {
            // The assertions in ExpectMatchesPam report that helper's own lines, so the trace is
            // what tells which fixture failed.
            SCOPED_TRACE(c.name);
            const Bytes file = ReadWebPFixture(std::string(c.name) + ".webp");
            ASSERT_FALSE(file.empty());
            WebP reader;
            Decode(reader, file);
            ASSERT_EQ(reader.GetImageCount(), 1u);
            // The format is part of the expectation: the picture without alpha must come out as
            // three channels, not as RGBA with 255 everywhere.
            EXPECT_EQ(reader.GetPixelFormat(), c.format);
            // The tolerance is left at 0, so each sample must equal dwebp's.
            ExpectMatchesPam(reader.Frames()[0], ParsePam(ReadWebPFixture(std::string(c.name) + ".pam")));
        }
    }

    TEST(WebPReader, LossyMatchesDwebp)
    {
        struct Case
        {
            const char* name;
            PixelFormat format;
        };
        // cwebp: segments, the simple filter with sharpness, no filter,
        // the strongest filter, raw and compressed alpha with each alpha
        // filter, one-pixel-wide and one-pixel-high pictures.
        const Case cases[] = {{"lossy", PixelFormat::R8G8B8},
                              {"lossy-segments", PixelFormat::R8G8B8A8},
                              {"lossy-simple", PixelFormat::R8G8B8A8},
                              {"lossy-nofilter", PixelFormat::R8G8B8A8},
                              {"lossy-narrow", PixelFormat::R8G8B8A8},
                              {"lossy-flat", PixelFormat::R8G8B8A8},
                              {"lossy-alpha", PixelFormat::R8G8B8A8},
                              {"lossy-alpha-raw", PixelFormat::R8G8B8A8},
                              {"lossy-alpha-lossless", PixelFormat::R8G8B8A8},
                              {"lossy-strong-alpha", PixelFormat::R8G8B8A8}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Bytes file = ReadWebPFixture(std::string(c.name) + ".webp");
            ASSERT_FALSE(file.empty());
            WebP reader;
            Decode(reader, file);
            ASSERT_EQ(reader.GetImageCount(), 1u);
            EXPECT_EQ(reader.GetPixelFormat(), c.format);
            // Lossy pictures get no tolerance either: prediction, loop filter, chroma upsampling
            // and colour conversion all have to round exactly as in dwebp.
            ExpectMatchesPam(reader.Frames()[0], ParsePam(ReadWebPFixture(std::string(c.name) + ".pam")));
        }
    }

    using Px = std::array<uint8_t, 4>;
    // The factor 4 makes this valid for R8G8B8A8 images only. It goes through Row, so it does not
    // depend on the pitch.
    Px PixelAt(const vyr::graphics::Image& image, uint32_t x, uint32_t y)
    {
        const uint8_t* p = image.Row(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    TEST(WebPReader, AnimationComposition)
    {
        // webpmux: 20 x 16 canvas; frame 1 opaque (10, 20, 30) over all;
        // frame 2 8 x 6 of (200, 100, 50, 128) at (4, 2), blended, disposed
        // to background; frame 3 6 x 6 blue at (10, 8), not blended.
        WebP reader;
        Decode(reader, ReadWebPFixture("anim.webp"));
        // Each entry of Frames() is the whole canvas after that animation frame was drawn, not the
        // small rectangle stored in the file. That is why the checks below use canvas coordinates.
        ASSERT_EQ(reader.GetImageCount(), 3u);
        EXPECT_EQ(reader.GetSize().x, 20u);
        EXPECT_EQ(reader.GetPixelFormat(), PixelFormat::R8G8B8A8);
        const Px base = {10, 20, 30, 255};
        // (2^24 / 255) * (128 * source + 127 * destination) >> 24.
        const Px blended = {105, 60, 40, 255};
        const Px blue = {0, 0, 255, 255};
        // Disposal to background leaves transparent black, not the colour of the first frame.
        const Px clear = {0, 0, 0, 0};
        const auto& frames = reader.Frames();
        EXPECT_EQ(PixelAt(frames[0], 5, 3), base);
        // Red is (128 * 200 + 127 * 10) / 255 = 26870 / 255, about 105.4, cut to 105. Green gives
        // 15340 / 255 = 60 and blue 10210 / 255 = 40 in the same way.
        EXPECT_EQ(PixelAt(frames[1], 5, 3), blended);
        // The last pixel of the 8 x 6 rectangle at (4, 2): 4 + 8 - 1 = 11 and 2 + 6 - 1 = 7. The
        // next check, one column further right, must still see the first frame.
        EXPECT_EQ(PixelAt(frames[1], 11, 7), blended);
        EXPECT_EQ(PixelAt(frames[1], 12, 7), base);
        // This lies in the second frame's rectangle, which is cleared before the third frame is
        // drawn. The second canvas itself still shows the blended colour there, so disposal must
        // not reach back into a frame already delivered.
        EXPECT_EQ(PixelAt(frames[2], 5, 3), clear);
        EXPECT_EQ(PixelAt(frames[2], 10, 8), blue);
        // The blue frame's far corner: 10 + 6 - 1 = 15 and 8 + 6 - 1 = 13.
        EXPECT_EQ(PixelAt(frames[2], 15, 13), blue);
        // Outside the disposed rectangle the first frame survives, so disposal clears that
        // rectangle and not the canvas.
        EXPECT_EQ(PixelAt(frames[2], 0, 0), base);
    }

    // Lowest byte first, as RIFF sizes are stored: 41 becomes 41, 0, 0, 0.
    void PutLittle32(Bytes& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }

    // Appends one RIFF chunk. The size field counts the body alone, while an odd body is followed
    // by a zero byte so that the next chunk starts at an even offset: a body of 3 bytes stores
    // size 3 and takes up 4.
    void Chunk(Bytes& out, const char* code, const Bytes& body)
    {
        out.insert(out.end(), code, code + 4);
        PutLittle32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() & 1)
            out.push_back(0);
    }

    // The RIFF size counts the four bytes of "WEBP" and the chunks, but not the eight bytes before
    // them. sizeAdjust falsifies it: with no chunks, -1 stores 3, too little even for "WEBP", and
    // 8 stores 12 where only 4 bytes follow.
    Bytes Riff(const Bytes& chunks, int64_t sizeAdjust = 0)
    {
        Bytes out = {'R', 'I', 'F', 'F'};
        PutLittle32(out, uint32_t(int64_t(chunks.size() + 4) + sizeAdjust));
        out.insert(out.end(), {'W', 'E', 'B', 'P'});
        out.insert(out.end(), chunks.begin(), chunks.end());
        return out;
    }

    // The "VP8L" payload of a fixture (a simple file).
    Bytes LosslessPayload(const char* name)
    {
        const Bytes file = ReadWebPFixture(name);
        // 12 bytes of RIFF header and 8 of chunk header come first. The slice runs to the end of
        // the file, so it takes in the pad byte if the chunk has one.
        return Bytes(file.begin() + 20, file.end());
    }

    // Builds the 10-byte body of a VP8X chunk: the flags, three reserved bytes, then width and
    // height less one in 24 bits each. A width of 41 is stored as 40, 0, 0, and 1 << 24 is the
    // largest side that fits. In the flags used here, 0x10 announces alpha and 0x02 an animation.
    Bytes Extended(uint8_t flags, uint32_t width, uint32_t height)
    {
        Bytes body = {flags, 0, 0, 0};
        body.insert(body.end(), {uint8_t(width - 1), uint8_t((width - 1) >> 8), uint8_t((width - 1) >> 16)});
        body.insert(body.end(), {uint8_t(height - 1), uint8_t((height - 1) >> 8), uint8_t((height - 1) >> 16)});
        return body;
    }

    // Builds an ANMF body: a 16-byte header and the frame's own chunks. Offsets are stored halved,
    // so an odd x or y would be rounded down, and sizes are stored less one.
    Bytes Frame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t flags, const Bytes& subChunks)
    {
        Bytes body;
        // Five 24-bit fields; the last one is the duration, zero here.
        for (uint32_t v : {x / 2, y / 2, w - 1, h - 1, 0u})
            body.insert(body.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
        body.push_back(flags);
        body.insert(body.end(), subChunks.begin(), subChunks.end());
        return body;
    }

    TEST(WebPReader, ContainerRules)
    {
        const Bytes image = LosslessPayload("lossless-rgb.webp"); // 41 x 23, no alpha hint
        Bytes vp8l;
        Chunk(vp8l, "VP8L", image);

        // Extended still: unknown chunks skipped, alpha chunk ignored for
        // VP8L but making the picture R8G8B8A8.
        Bytes still;
        Chunk(still, "VP8X", Extended(0x10, 41, 23));
        Chunk(still, "ICCP", {1, 2, 3});
        Chunk(still, "ALPH", {0});
        still.insert(still.end(), vp8l.begin(), vp8l.end());
        // The same reader decodes several files in a row, so each Read must replace the former
        // result. The second decode would still report R8G8B8A8 if the alpha flag of the first
        // were kept.
        WebP reader;
        Decode(reader, Riff(still));
        EXPECT_EQ(reader.GetPixelFormat(), PixelFormat::R8G8B8A8);
        Decode(reader, Riff(vp8l));
        EXPECT_EQ(reader.GetPixelFormat(), PixelFormat::R8G8B8);

        // A 1 x 1 frame at (2, 2) fits a 3 x 3 canvas; the frame's own
        // bitstream size (41 x 23) is what is placed.
        Bytes anim;
        Chunk(anim, "VP8X", Extended(0x02, 41, 23));
        // Four bytes of background colour and two of loop count make up the animation header.
        Chunk(anim, "ANIM", Bytes(6, 0));
        Chunk(anim, "ANMF", Frame(0, 0, 10, 10, 0, vp8l));
        Decode(reader, Riff(anim));
        EXPECT_EQ(reader.GetImageCount(), 1u);

        // In a still picture the alpha chunk before VP8L is skipped, as checked above; inside an
        // animation frame the same pair is an error.
        Bytes alphaThenLossless;
        Chunk(alphaThenLossless, "ALPH", {0});
        alphaThenLossless.insert(alphaThenLossless.end(), vp8l.begin(), vp8l.end());
        Bytes foreign;
        Chunk(foreign, "XYZW", {0, 0});
        // One byte short of the six that the animation header needs.
        Bytes shortAnim;
        Chunk(shortAnim, "VP8X", Extended(0x02, 41, 23));
        Chunk(shortAnim, "ANIM", Bytes(5, 0));
        // Wraps one ANMF body in an otherwise valid animation, so that only the frame can be at
        // fault. The default canvas is exactly as large as the image, hence any offset pushes it
        // out: at x = 2 it would end at 43 of 41 columns.
        auto animated = [&](const Bytes& frame, uint32_t canvasW = 41, uint32_t canvasH = 23) {
            Bytes chunks;
            Chunk(chunks, "VP8X", Extended(0x02, canvasW, canvasH));
            Chunk(chunks, "ANIM", Bytes(6, 0));
            Chunk(chunks, "ANMF", frame);
            return Riff(chunks);
        };
        // The ANIM chunk is left out, so the frame arrives before any animation header.
        Bytes frameFirst;
        Chunk(frameFirst, "VP8X", Extended(0x02, 41, 23));
        Chunk(frameFirst, "ANMF", Frame(0, 0, 41, 23, 0, vp8l));
        Bytes noFrames;
        Chunk(noFrames, "VP8X", Extended(0x02, 41, 23));
        Chunk(noFrames, "ANIM", Bytes(6, 0));
        // The canvas is 40 wide and the bitstream 41; a still picture must fill its canvas
        // exactly.
        Bytes mismatch;
        Chunk(mismatch, "VP8X", Extended(0, 40, 23));
        mismatch.insert(mismatch.end(), vp8l.begin(), vp8l.end());
        Bytes stillWithout;
        Chunk(stillWithout, "VP8X", Extended(0, 41, 23));
        Chunk(stillWithout, "EXIF", {1});
        // 2^24 on each side is 2^48 pixels. No image follows, so the canvas check has to come
        // before the search for one, or the message would be "no image in file".
        Bytes big;
        Chunk(big, "VP8X", Extended(0, 1 << 24, 1 << 24));
        // 16384 * 16384 is 2^28 pixels, or 1 GiB at four bytes each. This too has to be refused
        // from the header alone.
        Bytes bigAnim;
        Chunk(bigAnim, "VP8X", Extended(0x02, 16384, 16384));
        // One byte short of the ten of an extended header.
        Bytes shortExtended;
        Chunk(shortExtended, "VP8X", Bytes(9, 0));
        // An unknown chunk is skipped after VP8X, but as the first chunk it is refused.
        Bytes unknown;
        Chunk(unknown, "ABCD", {1});
        const Bytes simple = Riff(vp8l);
        // Written by hand because Chunk stores true sizes only. It claims 255 bytes and holds two,
        // while the RIFF size around it is right, so the chunk is what gets refused.
        Bytes pastEnd = {'V', 'P', '8', 'L', 0xFF, 0, 0, 0, 1, 2};

        struct Case
        {
            Bytes file;
            const char* text;
        };
        // The expected text is compared whole. A file must therefore be refused by the intended
        // check and not merely by some earlier or later one.
        const std::vector<Case> cases = {
            {{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, "BadFormat: not a WebP file (bad signature)"},
            {{'R', 'I', 'F', 'F'}, "BadFormat: premature end of file"},
            {Riff({}, -1), "BadFormat: invalid RIFF size"},
            {Riff({}, 8), "BadFormat: no image in file"},
            {Riff(unknown), "BadFormat: unknown first chunk"},
            {Riff(shortExtended), "BadFormat: invalid extended header"},
            {Riff(big), "BadFormat: canvas too large"},
            {Riff(bigAnim), "BadFormat: canvas too large"},
            {Riff(mismatch), "BadFormat: image size does not match the canvas size"},
            {Riff(stillWithout), "BadFormat: no image in file"},
            {Riff(pastEnd), "BadFormat: chunk runs past the end of the file"},
            {Riff(shortAnim), "BadFormat: invalid animation header"},
            {Riff(frameFirst), "BadFormat: animation frame before animation header"},
            {Riff(noFrames), "BadFormat: animation without frames"},
            {animated(Bytes(15, 0)), "BadFormat: invalid animation frame header"},
            {animated(Frame(2, 0, 41, 23, 0, vp8l)), "BadFormat: animation frame outside of the canvas"},
            {animated(Frame(0, 0, 10, 10, 0, vp8l), 40, 23), "BadFormat: animation frame outside of the canvas"},
            {animated(Frame(0, 0, 41, 23, 0, {})), "BadFormat: animation frame without an image"},
            {animated(Frame(0, 0, 41, 23, 0, foreign)), "BadFormat: animation frame without an image"},
            {animated(Frame(0, 0, 41, 23, 0, alphaThenLossless)), "BadFormat: alpha chunk with a lossless frame"},
            {animated(Frame(0, 0, 41, 23, 0, {'V', 'P', '8', 'L', 100, 0, 0, 0, 1})),
             "BadFormat: chunk runs past the end of its frame"},
            {Bytes(simple.begin(), simple.end() - 10), "BadFormat: premature end of file"},
            // A RIFF size and a chunk size of nearly 4 GiB and 3 GiB around one byte: refused
            // before the payload's buffer is allocated.
            {{'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0xFF, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0xB0, 1},
             "BadFormat: premature end of file"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.file), c.text);
    }

    TEST(WebPReader, LossyAnimationFrames)
    {
        // gif2webp -lossy of the GIF fixture; the expected canvases were made
        // from each frame of webpmux -get decoded by dwebp, placed at its
        // offset (the frames have no alpha, so blending keeps them whole).
        WebP reader;
        Decode(reader, ReadWebPFixture("anim-lossy.webp"));
        ASSERT_EQ(reader.GetImageCount(), 4u);
        const Bytes expected = ReadWebPFixture("anim-lossy-frames.rgba");
        // Four canvases of 23 x 17 at four bytes are 6256 bytes. This is checked first because the
        // memcmp below reads the reference without bounds.
        ASSERT_EQ(expected.size(), 4u * 23 * 17 * 4);
        // Comparing 1564 bytes per canvas in one go covers alpha as well, and relies on RGBA rows
        // without padding.
        for (uint32_t f = 0; f < 4; ++f)
            EXPECT_EQ(std::memcmp(reader.Frames()[f].Pixels(), expected.data() + f * 23 * 17 * 4, 23 * 17 * 4), 0)
                << "frame " << f;
    }

    TEST(WebPReader, LossyBitstreamFaults)
    {
        const Bytes file = ReadWebPFixture("lossy.webp"); // simple "VP8 ", 41 x 23
        ASSERT_GT(file.size(), 40u);
        // Drops the RIFF and chunk headers; what is left starts with the 10-byte key frame header.
        const Bytes good(file.begin() + 20, file.end());
        // The first three bytes form a little-endian tag: bit 0 is clear for a key frame, bits 1
        // to 3 are the profile, bit 4 says that the frame is shown, and the 19 bits above hold the
        // size of the first partition.
        const uint32_t firstSize = (uint32_t(good[0]) | uint32_t(good[1]) << 8 | uint32_t(good[2]) << 16) >> 5;
        // Replaces the first partition's size and keeps the five flag bits below it, so that the
        // earlier header checks still pass.
        auto withTag = [&](uint32_t partitionSize) {
            Bytes payload = good;
            const uint32_t tag = (uint32_t(good[0]) & 0x1F) | (partitionSize << 5);
            payload[0] = uint8_t(tag);
            payload[1] = uint8_t(tag >> 8);
            payload[2] = uint8_t(tag >> 16);
            return payload;
        };
        auto patched = [&](size_t at, uint8_t value) {
            Bytes payload = good;
            payload[at] = value;
            return payload;
        };
        struct Case
        {
            Bytes payload;
            const char* text;
        };
        // The first partition starts at byte 10. A size equal to the whole payload overruns it by
        // 10 bytes; one of 10 less fits exactly but leaves nothing for the partitions behind it. A
        // size of 2 is accepted as a size, and the data then runs out while the frame header is
        // parsed.
        const std::vector<Case> cases = {
            {Bytes(good.begin(), good.begin() + 9), "BadFormat: lossy bitstream too short"},
            {patched(0, good[0] | 1), "BadFormat: lossy bitstream is not a key frame"},
            {patched(0, uint8_t((good[0] & ~0x0E) | (4 << 1))), "BadFormat: unknown lossy bitstream profile"},
            {patched(0, good[0] & ~0x10), "BadFormat: lossy frame is not shown"},
            {withTag(uint32_t(good.size())), "BadFormat: first partition runs past the end of the bitstream"},
            {patched(3, 0), "BadFormat: invalid lossy frame start code"},
            {[&] {
                 Bytes p = good;
                 // Bytes 6 and 7 hold a 14-bit width with two scaling bits on top. With 0xC0 in
                 // byte 7 the width is 0, but a reader that forgot the mask would see 49152 and
                 // miss the error.
                 p[6] = 0;
                 p[7] = 0xC0; // scaling bits alone
                 return p;
             }(),
             "BadFormat: zero sized lossy frame"},
            {withTag(uint32_t(good.size() - 10)), "BadFormat: partitions run past the end of the bitstream"},
            {withTag(2), "BadFormat: premature end of lossy frame header"},
            {Bytes(good.begin(), good.begin() + 10 + firstSize + 3), "BadFormat: premature end of lossy frame data"},
        };
        for (const Case& c : cases)
        {
            // Chunk and Riff write sizes that suit the altered payload, so the container is valid
            // and the fault must be found in the bitstream.
            Bytes chunks;
            Chunk(chunks, "VP8 ", c.payload);
            EXPECT_EQ(ErrorOf(Riff(chunks)), c.text);
        }

        // Alpha chunks beside the same frame in an extended file.
        auto withAlpha = [&](const Bytes& alpha) {
            Bytes chunks;
            Chunk(chunks, "VP8X", Extended(0x10, 41, 23));
            Chunk(chunks, "ALPH", alpha);
            Chunk(chunks, "VP8 ", good);
            return Riff(chunks);
        };
        EXPECT_EQ(ErrorOf(withAlpha({})), "BadFormat: empty alpha chunk");
        // 0x40 sets one of the header's two reserved top bits; 0x02 in the next case names a
        // compression method beyond the known 0 and 1.
        EXPECT_EQ(ErrorOf(withAlpha({0x40})), "BadFormat: invalid alpha chunk header");
        EXPECT_EQ(ErrorOf(withAlpha({0x02})), "BadFormat: invalid alpha chunk header");
        // The first of these 943 zeros is the header, raw and unfiltered, which leaves 942 alpha
        // bytes for 943 pixels.
        EXPECT_EQ(ErrorOf(withAlpha(Bytes(41 * 23, 0))), "BadFormat: alpha chunk too small");
        // Raw alpha with the horizontal filter: a ramp from deltas of 1.
        Bytes ramp = {0x04};
        // The horizontal filter adds each delta to the pixel on the left, and in the first column
        // to the one above. Alpha is thus x + y + 1, at most 40 + 22 + 1 = 63, so no sum wraps at
        // 256.
        ramp.insert(ramp.end(), 41 * 23, 1);
        WebP reader;
        Decode(reader, withAlpha(ramp));
        ASSERT_EQ(reader.GetPixelFormat(), PixelFormat::R8G8B8A8);
        EXPECT_EQ(reader.Frames()[0].Pixels()[3], 1);        // (0, 0): 0 + 1
        EXPECT_EQ(reader.Frames()[0].Pixels()[4 * 40 + 3], 41); // (40, 0)
        EXPECT_EQ(reader.Frames()[0].Row(1)[3], 2);            // (0, 1): above + 1
        // The same frame with the alpha flag but no alpha chunk: opaque RGBA.
        Bytes chunks;
        // The flag in VP8X alone decides the format. The reader still holds the ramp from the
        // decode before, so the 255 below also shows that no old alpha is left.
        Chunk(chunks, "VP8X", Extended(0x10, 41, 23));
        Chunk(chunks, "VP8 ", good);
        Decode(reader, Riff(chunks));
        ASSERT_EQ(reader.GetPixelFormat(), PixelFormat::R8G8B8A8);
        EXPECT_EQ(reader.Frames()[0].Pixels()[3], 255);
    }

    TEST(WebPReader, LosslessBitstreamFaults)
    {
        const Bytes good = LosslessPayload("lossless-z9.webp");
        struct Case
        {
            Bytes payload;
            const char* text;
        };
        Bytes badVersion = good;
        // The header is 40 bits: 8 of signature, 14 each for width and height, one alpha hint and
        // 3 of version. The version thus fills the top three bits of byte 4, and 0x20 makes it 1.
        badVersion[4] |= 0x20;
        // Bits are read from the lowest up. In 0x02 the first bit says no transform, the second
        // turns the colour cache on, and the next four give its size, 0, where at least 1 is
        // needed. 0x2D reads as 1, then 2 in two bits, and the same again: two transforms of type
        // 2. The halved payload gets a chunk size to match, so the bitstream reader is what meets
        // the end.
        const std::vector<Case> cases = {
            {{0x2E, 0, 0, 0, 0}, "BadFormat: invalid lossless bitstream signature"},
            {{0x2F, 0, 0, 0}, "BadFormat: invalid lossless bitstream signature"},
            {badVersion, "BadFormat: unknown lossless bitstream version"},
            {Bytes(good.begin(), good.begin() + good.size() / 2), "BadFormat: premature end of lossless bitstream"},
            // 1 x 1, no transform, cache bits 0.
            {{0x2F, 0, 0, 0, 0, 0x02}, "BadFormat: invalid colour cache size"},
            // Two subtract-green transforms.
            {{0x2F, 0, 0, 0, 0, 0x2D}, "BadFormat: transform used more than once"},
            // No transform, cache or meta codes; the green code's code
            // length code has no lengths at all.
            {{0x2F, 0, 0, 0, 0, 0, 0, 0, 0}, "BadFormat: empty prefix code"},
        };
        for (const Case& c : cases)
        {
            Bytes chunks;
            Chunk(chunks, "VP8L", c.payload);
            EXPECT_EQ(ErrorOf(Riff(chunks)), c.text);
        }
    }

    TEST(WebPReader, SeededDamageNeverCrashes)
    {
        // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
        core::test::SeededRandom random{0xA0761D6478BD642Full};
        // Damage starts after the size fields (the bitstream header of a
        // simple file, the last frame's header of the animation): a changed
        // size makes a legitimately huge picture, slow to test.
        struct Source
        {
            const char* name;
            size_t firstDamaged;
        };
        // For the simple files the offset is 20 bytes of container headers plus the bitstream's
        // own: 20 + 5 = 25 for lossless and 20 + 10 = 30 for lossy.
        for (const Source& s : {Source{"lossless-z9.webp", 25}, Source{"lossless-palette.webp", 25},
                                Source{"anim.webp", 185}, Source{"lossless-near.webp", 25}, Source{"lossy.webp", 30},
                                Source{"lossy-alpha.webp", 176}, Source{"anim-lossy.webp", 508}})
        {
            const Bytes source = ReadWebPFixture(s.name);
            ASSERT_FALSE(source.empty());
            // Tries each proper prefix, from the empty file to one byte short. The returned text
            // is ignored here and below, since a damaged file may also decode; what counts is that
            // nothing but a core::Exception comes out.
            for (size_t cut = 0; cut < source.size(); ++cut)
                ErrorOf(Bytes(source.begin(), source.begin() + cut));
            for (int round = 0; round < 400; ++round)
            {
                Bytes damaged = source;
                const size_t changes = 1 + random.Below(5);
                for (size_t i = 0; i < changes; ++i)
                {
                    // The fixture must be longer than firstDamaged, as the unsigned difference
                    // would otherwise wrap to a huge range.
                    const size_t at = s.firstDamaged + random.Below(damaged.size() - s.firstDamaged);
                    // The new value may equal the old one and two changes may hit the same byte,
                    // so a round can alter fewer bytes than it counts.
                    damaged[at] = uint8_t(random.Next());
                }
                ErrorOf(damaged);
            }
        }
    }
}
}
