/*
 * Checks MP3 decoding at three depths: whole files through MP3Reader, single frames through
 * DecodeFrame and ConcealFrame, and granule steps from scale factors and Huffman codes to stereo
 * and hybrid synthesis. File-level tests load a fixture or build bytes in memory, wrap them in a
 * MemoryStream, let the MP3Reader constructor locate the audio, then call DecodeAll and compare
 * the PCM with a stored reference or a decode of the untouched bytes. Several tests patch bytes at
 * offsets found by FrameOffsets or LameExtension. Frame-level tests keep one decoder across calls,
 * where order matters because a frame may use main data of earlier ones.
 */
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/mp3/BadFormat.h"
#include "vyr/audio/mp3/Decoder.h"
#include "vyr/audio/mp3/MP3Reader.h"
#include "vyr/audio/mp3/Mp3Tables.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace mp3_decoder_tests
{
namespace
{
    using namespace vyr::audio::mp3;
    using vyr::audio::PcmBuffer;
    using Bytes = std::vector<uint8_t>;

    std::string Text(const core::Exception& e)
    {
        // Copied by pointer and length into a std::string, so that the tests can compare the whole
        // message, including the leading type name such as "BadFormat: ", with a literal.
        const core::String text = e.Text();
        return std::string(text.Data(), text.Data() + text.Length());
    }

    Bytes Fixture(const std::string& name) { return core::test::ReadDataFile("data/audio/" + name + ".mp3"); }

    std::vector<float> Reference(const std::string& name)
    {
        const Bytes raw = core::test::ReadDataFile("data/audio/" + name + ".ref");
        // Four bytes make one float; a remainder of fewer than four bytes is dropped. The copy by
        // memcpy avoids reading the byte buffer through a float pointer, and takes the file's byte
        // order to be the host's.
        std::vector<float> out(raw.size() / 4);
        std::memcpy(out.data(), raw.data(), out.size() * 4);
        return out;
    }

    std::vector<float> Samples(const PcmBuffer& pcm)
    {
        // The result is interleaved: for two channels, index 2 * i is the left sample of frame i
        // and 2 * i + 1 the right.
        std::vector<float> out(pcm.Bytes().Count() / 4);
        std::memcpy(out.data(), pcm.Data(), out.size() * 4);
        return out;
    }

    PcmBuffer Decode(const Bytes& file)
    {
        // Nothing is caught here, so a file the reader refuses fails the calling test with the
        // reader's own exception.
        core::MemoryStream stream(file.data(), file.size());
        MP3Reader reader(stream);
        PcmBuffer out;
        reader.DecodeAll(out);
        return out;
    }

    // Offsets of the frames from the first header on (fixed-length frames only).
    std::vector<size_t> FrameOffsets(const Bytes& file, size_t from = 0)
    {
        std::vector<size_t> offsets;
        // The scan stops at the first 0xFF byte, whether or not a header starts there. If that
        // byte begins no valid header, the result is empty.
        size_t at = from;
        while (at + 4 <= file.size() && file[at] != 0xFF)
            ++at;
        FrameHeader h;
        // Three things end the walk: bytes that do not parse as a header, a length of 0 (which
        // would otherwise loop on the same offset for ever), and a last frame cut off by the end
        // of the file, which is not listed.
        while (at + 4 <= file.size() && ParseFrameHeader(file.data() + at, h) && h.frameLength != 0 &&
               at + h.frameLength <= file.size())
        {
            offsets.push_back(at);
            at += h.frameLength;
        }
        return offsets;
    }

    // The full-accuracy bound of ISO/IEC 11172-4: RMS difference below 2^-15/sqrt(12) of full
    // scale and no sample more than 2^-14 off.
    void ExpectWithinFullAccuracy(const std::vector<float>& ours, const std::vector<float>& reference, size_t from = 0)
    {
        // An ASSERT in a helper returns from the helper alone; the calling test goes on. The size
        // check must come first, because the loop below indexes both vectors with one counter.
        ASSERT_EQ(ours.size(), reference.size());
        double sum = 0, largest = 0;
        size_t at = 0;
        for (size_t i = from; i < ours.size(); ++i)
        {
            // One operand is widened to double first, so the subtraction is done in double and
            // adds no float rounding to the small differences being measured.
            const double d = std::fabs(double(ours[i]) - reference[i]);
            sum += d * d;
            if (d > largest)
            {
                largest = d;
                at = i;
            }
        }
        // Keeps the unsigned subtraction from wrapping and the divisor from being zero when from
        // is at or past the end.
        const size_t n = ours.size() > from ? ours.size() - from : 1;
        // In numbers, the RMS limit is about 8.8e-6 and the limit for a single sample about
        // 6.1e-5, with full scale at 1.0.
        EXPECT_LT(std::sqrt(sum / double(n)), std::ldexp(1.0, -15) / std::sqrt(12.0));
        EXPECT_LE(largest, std::ldexp(1.0, -14)) << "at sample " << at;
    }

    // What the reader must report for one fixture. The name also selects the pair of files, the
    // .mp3 input and the .ref samples.
    struct FixtureCase
    {
        const char* name;
        uint32_t channels;
        uint32_t rate;
    };

    // Files of lame against mpg123's float decode with its gapless trimming.
    TEST(MP3Reader, FixturesMatchTheReferenceDecoder)
    {
        const FixtureCase cases[] = {
            {"mp3-cbr128-joint", 2, 44100},  {"mp3-vbr-v2", 2, 44100},      {"mp3-crc-mono-32k", 1, 32000},
            {"mp3-plain-stereo-48k", 2, 48000}, {"mp3-clicks", 2, 44100},   {"mp3-freeformat", 2, 44100},
            {"mp3-22k-mono", 1, 22050},      {"mp3-24k-stereo", 2, 24000},  {"mp3-16k-joint", 2, 16000},
            {"mp3-12k-stereo", 2, 12000},    {"mp3-11k-mono", 1, 11025},    {"mp3-8k-mono", 1, 8000},
            {"mp3-no-tag", 2, 22050},
            // Constructed streams: intensity stereo (with and without middle/side), every block
            // type with mixed blocks, escape values.
            {"mp3-intensity-mixed", 2, 44100}, {"mp3-intensity-lsf", 2, 22050}, {"mp3-mixed-lsf", 2, 22050},
        };
        for (const FixtureCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Bytes file = Fixture(c.name);
            core::MemoryStream stream(file.data(), file.size());
            MP3Reader reader(stream);
            EXPECT_EQ(reader.Channels(), c.channels);
            EXPECT_EQ(reader.SampleRate(), c.rate);
            // Format tag 3 with 32 bits is IEEE float in the WAVE convention, and it is what lets
            // Samples reinterpret the output bytes as floats.
            EXPECT_EQ(reader.FormatTag(), 3);
            EXPECT_EQ(reader.BitsPerSample(), 32);
            PcmBuffer out;
            reader.DecodeAll(out);
            EXPECT_EQ(out.Channels(), c.channels);
            EXPECT_EQ(out.SampleRate(), c.rate);
            ExpectWithinFullAccuracy(Samples(out), Reference(c.name));
            // A second call delivers the same samples.
            PcmBuffer again;
            // The comparison is for exact equality, so DecodeAll has to go back to the start of
            // the audio and begin with fresh decoder state; overlap left over from the first pass
            // would change the opening samples.
            reader.DecodeAll(again);
            EXPECT_EQ(Samples(again), Samples(out));
        }
    }
}

namespace
{
    Bytes Cat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

    Bytes Id3v2(uint32_t payload, bool footer = false)
    {
        // The size is stored in four bytes of seven bits, high part first, and counts the payload
        // without header or footer. A payload of 300 is 2 * 128 + 44 and gives the bytes 0, 0, 2,
        // 44. Flag 0x10 announces a footer.
        Bytes tag = {'I', 'D', '3', 4, 0, uint8_t(footer ? 0x10 : 0), uint8_t(payload >> 21 & 0x7F),
                     uint8_t(payload >> 14 & 0x7F), uint8_t(payload >> 7 & 0x7F), uint8_t(payload & 0x7F)};
        tag.resize(10 + payload, 'x');
        if (footer)
        {
            // The footer repeats the ten header bytes with the identifier reversed, so the tag can
            // be recognised from its end. Id3v2(20, true) is therefore 10 + 20 + 10 = 40 bytes
            // long.
            Bytes foot(tag.begin(), tag.begin() + 10);
            foot[0] = '3';
            foot[1] = 'D';
            foot[2] = 'I';
            tag.insert(tag.end(), foot.begin(), foot.end());
        }
        return tag;
    }

    // Builds an APEv2 tag of filler items. The size field counts the items and the footer but not
    // the header: for 50 items it holds 82, while the tag with its header takes 32 + 50 + 32 = 114
    // bytes.
    Bytes ApeTag(uint32_t items, bool withHeader = true)
    {
        auto block = [&](bool header) {
            Bytes b = Text("APETAGEX");
            // The fields are version, size, item count and flags. In the flags, the top bit says
            // that the tag has a header, and 0x20000000 marks the block that is the header, not
            // the footer.
            const uint32_t fields[4] = {2000, items + 32, 1,
                                        (withHeader ? 0x80000000u : 0) | (header ? 0x20000000u : 0)};
            for (uint32_t f : fields)
                for (int i = 0; i < 4; ++i)
                    b.push_back(uint8_t(f >> (8 * i)));
            // Eight bytes of identifier and four 32-bit little-endian fields make 24 bytes; the
            // reserved zeros fill the block to its fixed 32.
            b.resize(32, 0);
            return b;
        };
        return withHeader ? Cat({block(true), Bytes(items, 'a'), block(false)}) : Cat({Bytes(items, 'a'), block(false)});
    }

    Bytes Id3v1()
    {
        // An ID3v1 tag has a fixed length of 128 bytes and no size field, so the identifier and
        // the distance from the end of the file are what identify it.
        Bytes tag = Text("TAG");
        tag.resize(128, ' ');
        return tag;
    }

    Bytes Lyrics3()
    {
        // The six-digit size written after the body covers the body from LYRICSBEGIN on, but
        // neither itself nor the end marker. Here that is 11 + 10 + 13 = 34, written as 000034.
        const Bytes body = Cat({Text("LYRICSBEGIN"), Text("IND0000210"), Text("LYR00005words")});
        // Six digits and the terminating zero.
        char size[7];
        std::snprintf(size, sizeof size, "%06u", unsigned(body.size()));
        return Cat({body, Text(size), Text("LYRICS200")});
    }

    TEST(MP3Reader, TagsAroundTheFramesAreStripped)
    {
        const Bytes base = Fixture("mp3-no-tag");
        const std::vector<float> expected = Samples(Decode(base));
        struct Case
        {
            const char* name;
            Bytes before, after;
        };
        // The cases stack tags in the orders in which the reader has to peel them off: several at
        // the front, and at the end an ID3v1 tag that hides an APE or Lyrics3 tag before it.
        const Case cases[] = {
            {"ID3v2, APEv2 with a header, ID3v1", Id3v2(300), Cat({ApeTag(50), Id3v1()})},
            {"two ID3v2 tags, one with a footer", Cat({Id3v2(20, true), Id3v2(5)}), {}},
            {"Lyrics3 v2 before ID3v1", {}, Cat({Lyrics3(), Id3v1()})},
            {"an ID3v2 tag at the end", {}, Id3v2(40, true)},
            {"APEv2 without a header", {}, ApeTag(8, false)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Bytes file = Cat({c.before, base, c.after});
            core::MemoryStream stream(file.data(), file.size());
            MP3Reader reader(stream);
            // AudioStart is the offset of the first audio byte and AudioEnd the offset just past
            // the last one, so together they must span exactly the base file.
            EXPECT_EQ(reader.AudioStart(), c.before.size());
            EXPECT_EQ(reader.AudioEnd(), c.before.size() + base.size());
            PcmBuffer out;
            reader.DecodeAll(out);
            EXPECT_EQ(Samples(out), expected);
        }
    }

    // A trailing tag whose size does not fit ends the search for tags: it stays in the audio and
    // is skipped there like any garbage.
    TEST(MP3Reader, TrailingTagsThatDoNotFitAreLeft)
    {
        const Bytes base = Fixture("mp3-no-tag");
        const std::vector<float> expected = Samples(Decode(base));
        Bytes ape = ApeTag(8, false);
        // Sizes 0 and 31 are smaller than the 32-byte footer that the size must include;
        // 0x7FFFFFFF reaches back past the start of the file.
        for (const uint32_t size : {0u, 31u, 0x7FFFFFFFu})
        {
            // The size field lies 12 bytes into the 32-byte footer, which is 20 bytes before the
            // end of the tag.
            for (int i = 0; i < 4; ++i)
                ape[ape.size() - 20 + i] = uint8_t(size >> (8 * i));
            const Bytes file = Cat({base, ape});
            core::MemoryStream stream(file.data(), file.size());
            MP3Reader reader(stream);
            EXPECT_EQ(reader.AudioEnd(), file.size()) << size;
            PcmBuffer out;
            reader.DecodeAll(out);
            EXPECT_EQ(Samples(out), expected) << size;
        }
        Bytes lyrics = Lyrics3();
        // The size digits stand before the nine characters of LYRICS200, so the first of the six
        // is 15 bytes from the end. The claimed length goes from 000034 to 900034.
        lyrics[lyrics.size() - 15] = '9';
        const Bytes file = Cat({base, lyrics});
        core::MemoryStream stream(file.data(), file.size());
        EXPECT_EQ(MP3Reader(stream).AudioEnd(), file.size());
    }

    // The LAME extension of the VBR fixture's Xing frame, found as the reader finds it.
    size_t LameExtension(const Bytes& file, size_t& frameCountAt)
    {
        // The bound keeps the flags byte at i + 7 inside the file.
        for (size_t i = 0; i + 8 < file.size(); ++i)
            if (std::memcmp(file.data() + i, "Xing", 4) == 0 || std::memcmp(file.data() + i, "Info", 4) == 0)
            {
                // The flags are a big-endian 32-bit field after the four-letter identifier; the
                // bits tested below sit in its last byte.
                const uint32_t flags = uint32_t(file[i + 7]);
                frameCountAt = i + 8;
                // The optional fields present are added up: frame count 4 bytes, byte count 4,
                // seek table 100, quality 4. With all four flags set the extension starts 120
                // bytes after the identifier. The result is at least 8, so the 0 returned below
                // can mean "not found". frameCountAt points at a real count when flag 1 is set.
                return i + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
                       ((flags & 8) ? 4 : 0);
            }
        return 0;
    }

    TEST(MP3Reader, EncoderDelayAndPaddingAreTrimmed)
    {
        Bytes file = Fixture("mp3-vbr-v2");
        size_t countAt = 0;
        const size_t x = LameExtension(file, countAt);
        ASSERT_NE(x, 0u);
        ASSERT_EQ(std::memcmp(file.data() + x, "LAME", 4), 0);
        // Delay 576 and padding 1152.
        file[x + 21] = 576 >> 4;
        // Delay and padding are 12 bits each, packed into three bytes. With 576 = 0x240 and 1152 =
        // 0x480 the bytes are 0x24, 0x04 and 0x80; the middle one holds the low four bits of the
        // delay and the high four of the padding.
        file[x + 22] = uint8_t((576 & 15) << 4 | 1152 >> 8);
        file[x + 23] = 1152 & 0xFF;
        {
            core::MemoryStream stream(file.data(), file.size());
            MP3Reader reader(stream);
            EXPECT_TRUE(reader.HasEncoderTag());
            EXPECT_EQ(reader.EncoderDelay(), 576u);
            EXPECT_EQ(reader.EncoderPadding(), 1152u);
            PcmBuffer out;
            reader.DecodeAll(out);
            // The decoder itself delays its output by 529 samples, which moves both cuts: 576 +
            // 529 = 1105 samples go at the start and 1152 - 529 = 623 at the end. The sum stays
            // 576 + 1152 = 1728.
            EXPECT_EQ(out.Frames(), uint64_t(reader.InfoFrameCount()) * 1152 - 1105 - 623);
        }
        // A frame count that differs from the frames decoded trims only the start.
        file[countAt + 3] = uint8_t(file[countAt + 3] + 1);
        core::MemoryStream stream(file.data(), file.size());
        MP3Reader reader(stream);
        PcmBuffer out;
        reader.DecodeAll(out);
        // The count in the tag is now one too high, so one is taken off to get the frames really
        // decoded. The 623 samples at the end stay.
        EXPECT_EQ(out.Frames(), uint64_t(reader.InfoFrameCount() - 1) * 1152 - 1105);
    }

    // An encoder delay longer than the audio drops every frame whole: the output's first room is
    // then nothing, and no frame may copy into it (the fuzzers' undefined-behaviour check stopped on
    // a copy of no samples to the empty buffer's null storage). Cases: a fixture cut to its Info
    // frame and two frames, its delay set to 4095 samples; the fuzzers' file, 3519 samples of delay
    // in front of fewer than 7 frames of 576. The copy itself shows only under the fuzzing build's
    // sanitizers, which run these files; here the empty output is checked.
    TEST(MP3Reader, AnEncoderDelayPastTheAudioLeavesNoSamples)
    {
        Bytes cut = Fixture("mp3-vbr-v2");
        size_t countAt = 0;
        const size_t x = LameExtension(cut, countAt);
        ASSERT_NE(x, 0u);
        cut[x + 21] = 0xFF; // the longest delay: 4095 samples
        // The high four bits complete the delay to 0xFFF; the low four belong to the padding and
        // are kept.
        cut[x + 22] = uint8_t(0xF0 | (cut[x + 22] & 15));
        const std::vector<size_t> offsets = FrameOffsets(cut);
        // Index 3 is used as the cut, so at least four frames must have been found.
        ASSERT_GT(offsets.size(), 3u);
        cut.resize(offsets[3]); // the Info frame and two frames of audio
        for (const Bytes& file : {cut, Fixture("mp3-delay-past-the-audio")})
        {
            core::MemoryStream stream(file.data(), file.size());
            MP3Reader reader(stream);
            ASSERT_TRUE(reader.HasEncoderTag());
            PcmBuffer out;
            reader.DecodeAll(out);
            // Two frames hold 2304 samples, fewer than the 4095 of the delay alone, so the cut at
            // the start uses up the whole output and must not run below zero.
            EXPECT_EQ(out.Frames(), 0u);
            EXPECT_EQ(out.Bytes().Count(), 0u);
        }
    }

    // A first frame holding a VBRI header is stepped over like a Xing frame, with nothing trimmed.
    TEST(MP3Reader, AVbriFrameIsSkipped)
    {
        Bytes file = Fixture("mp3-no-tag");
        const std::vector<size_t> offsets = FrameOffsets(file);
        const PcmBuffer plain = Decode(file);
        // A VBRI header stands at a fixed place, 32 bytes after the 4-byte frame header, whereas
        // the place of a Xing header depends on version and channel count.
        std::memcpy(file.data() + offsets[0] + 36, "VBRI", 4);
        core::MemoryStream stream(file.data(), file.size());
        MP3Reader reader(stream);
        EXPECT_EQ(reader.AudioStart(), offsets[1]);
        EXPECT_FALSE(reader.HasEncoderTag());
        PcmBuffer out;
        reader.DecodeAll(out);
        // One frame at 22050 Hz carries 576 samples. The difference is exactly that frame, which
        // shows that no encoder delay is cut when there is no encoder tag.
        EXPECT_EQ(out.Frames(), plain.Frames() - 576);
    }

    // A forged frame count sizes nothing: the output's room follows the audio's length.
    TEST(MP3Reader, AForgedFrameCountAllocatesNothingMore)
    {
        Bytes file = Fixture("mp3-vbr-v2");
        size_t countAt = 0;
        ASSERT_NE(LameExtension(file, countAt), 0u);
        // Decoded before the count is overwritten, to have the properly trimmed length for the
        // comparison below.
        const PcmBuffer plain = Decode(file);
        for (size_t i = 0; i < 4; ++i)
            file[countAt + i] = 0xFF;
        core::MemoryStream stream(file.data(), file.size());
        MP3Reader reader(stream);
        EXPECT_EQ(reader.InfoFrameCount(), 0xFFFFFFFFu);
        PcmBuffer out;
        reader.DecodeAll(out);
        // The forged count disagrees with the frames decoded, so the start is still cut but the
        // end is not; padding - 529 samples come back compared with the plain decode.
        EXPECT_EQ(out.Frames(), plain.Frames() + reader.EncoderPadding() - 529) << "the end is not trimmed";
        // A loose ceiling of one stereo float frame, 1152 * 8 bytes, for each byte of the file.
        // Room for 0xFFFFFFFF frames would be about 4e13 bytes. The next check is the tighter one:
        // at most four times the bytes in use.
        EXPECT_LE(out.Bytes().Capacity(), file.size() * 1152 * 8);
        EXPECT_LE(out.Bytes().Capacity(), 4 * out.Bytes().Count());
    }

    // A VBR file whose first audio frame is longer than its average frame is sized by the info
    // frame's count, once: growing past the first room would move the whole output.
    TEST(MP3Reader, AnInfoFrameCountSizesTheOutputOnce)
    {
        const Bytes file = Fixture("mp3-vbr-v2");
        core::MemoryStream stream(file.data(), file.size());
        MP3Reader reader(stream);
        ASSERT_NE(reader.InfoFrameCount(), 0u);
        PcmBuffer out;
        reader.DecodeAll(out);
        // The limit is the room for the announced frames plus one. Growth by doubling or by a
        // guess from the first frame's length would go beyond it.
        EXPECT_LE(out.Bytes().Capacity(), (uint64_t(reader.InfoFrameCount()) + 1) * 1152 * out.Channels() * sizeof(float));
        EXPECT_EQ(out.Frames(), Decode(file).Frames());
    }

    TEST(MP3Reader, GarbageBetweenFramesIsSkipped)
    {
        const Bytes base = Fixture("mp3-no-tag");
        const std::vector<float> expected = Samples(Decode(base));
        const std::vector<size_t> offsets = FrameOffsets(base);
        ASSERT_GT(offsets.size(), 6u);
        // Besides plain bytes there are two kinds of false start: a lone 0xFF directly before a
        // real header's 0xFF, and 0xFF 0xF3 0x00, which reads as the start of a free-format MPEG-2
        // Layer III header.
        for (const Bytes& junk : {Bytes{0x00}, Bytes{0xFF}, Bytes(100, 0x55), Bytes{0xFF, 0xF3, 0x00}})
        {
            Bytes file = base;
            file.insert(file.begin() + long(offsets[3]), junk.begin(), junk.end());
            // Equality with the clean decode also requires that the decoder's state survives the
            // gap: a reset there would lose the overlap that the frame before passes on to the
            // next.
            EXPECT_EQ(Samples(Decode(file)), expected) << junk.size() << " bytes";
        }
    }

    TEST(MP3Reader, FilesWithoutLayerIIIFrames)
    {
        // Reports how the constructor judges a file: the exception's text, or "accepted". No
        // samples are decoded.
        const auto refusal = [](const Bytes& file) {
            core::MemoryStream stream(file.data(), file.size());
            try
            {
                MP3Reader reader(stream);
            }
            catch (const core::Exception& e)
            {
                return Text(e);
            }
            return std::string("accepted");
        };
        // The header bytes describe a Layer II frame of 128 kbit/s at 44.1 kHz, whose length is
        // 144 * 128000 / 44100, rounded down to 417. Two of them in a row put the second header
        // exactly where the first one's length points.
        Bytes layer2(417, 0);
        layer2[0] = 0xFF;
        layer2[1] = 0xFD;
        layer2[2] = 0x80;
        EXPECT_EQ(refusal(Cat({layer2, layer2})), "NotImplemented: MPEG audio of Layer I or II");
        EXPECT_EQ(refusal(Bytes(1000, 0)), "BadFormat: no MPEG audio frames in the file");
        EXPECT_EQ(refusal({}), "BadFormat: no MPEG audio frames in the file");

        // One frame is enough when it ends exactly at the end of the audio, not when junk follows it.
        const Bytes base = Fixture("mp3-no-tag");
        const std::vector<size_t> offsets = FrameOffsets(base);
        // The slice runs to the start of the second frame, so the first frame's length ends
        // exactly at the end of the file.
        const Bytes one(base.begin() + long(offsets[0]), base.begin() + long(offsets[1]));
        EXPECT_EQ(refusal(one), "accepted");
        EXPECT_EQ(refusal(Cat({one, Id3v1()})), "accepted");
        EXPECT_EQ(refusal(Cat({one, Bytes{1}})), "BadFormat: no MPEG audio frames in the file");
        EXPECT_EQ(Decode(one).Frames(), 576u);
    }

    // The bitrate index in the third byte is 0, which means free format: the header does not give
    // the frame's length, so a reader has to learn it from the distance to the next matching
    // header.
    Bytes FreeFormatHeader() { return {0xFF, 0xFB, 0x00, 0x00}; }

    // Free-format headers of 44.1 kHz MPEG-1 at the given offsets, zeros between.
    Bytes FreeFormatHeaders(const std::vector<size_t>& at, size_t size)
    {
        Bytes file(size, 0);
        // Four bytes are written at each offset, so an offset must lie at least four before the
        // end of the file.
        for (size_t p : at)
            std::memcpy(file.data() + p, FreeFormatHeader().data(), 4);
        return file;
    }

    TEST(MP3Reader, FreeFormatLengthIsLearnedWithinTheLargestFrame)
    {
        {
            const Bytes file = Fixture("mp3-freeformat");
            core::MemoryStream stream(file.data(), file.size());
            MP3Reader reader(stream);
            EXPECT_NE(reader.FreeFormatLength(), 0u);
        }
        {
            // Three headers 1000 bytes apart, the last frame ending at byte 3000 with the file.
            // The zeros between them announce no main data, so the frames decode to silence of
            // full length.
            const Bytes file = FreeFormatHeaders({0, 1000, 2000}, 3000);
            core::MemoryStream stream(file.data(), file.size());
            MP3Reader reader(stream);
            EXPECT_EQ(reader.FreeFormatLength(), 1000u);
            PcmBuffer out;
            reader.DecodeAll(out);
            EXPECT_EQ(out.Frames(), 3 * 1152u);
        }
        // 3000 bytes is more than a frame of 640 kbit/s at 44.1 kHz holds.
        const Bytes far = FreeFormatHeaders({0, 3000, 6000}, 9000);
        // The largest frame would be 144 * 640000 / 44100, about 2089 bytes. With headers 3000
        // bytes apart no length within that limit is confirmed, and the constructor throws.
        core::MemoryStream stream(far.data(), far.size());
        EXPECT_THROW(MP3Reader reader(stream), BadFormat);
    }

    TEST(MP3Reader, FreeFormatSearchWorkIsBoundedPerFile)
    {
        // Free-format headers with gaps that grow, so that none confirms another, then real frames.
        std::vector<size_t> at;
        size_t p = 0;
        // The gaps run from 1000 to 2099 bytes, one more each time, so the length suggested by two
        // neighbouring headers misses the third by one byte. After the loop p is the offset at
        // which the real frames are appended.
        for (size_t i = 0; i < 1100; ++i)
        {
            at.push_back(p);
            p += 1000 + i;
        }
        const Bytes frames = Fixture("mp3-no-tag");
        const Bytes file = Cat({FreeFormatHeaders(at, p), frames});
        core::MemoryStream stream(file.data(), file.size());
        MP3Reader reader(stream);
        EXPECT_EQ(reader.SampleRate(), 22050u);
        EXPECT_EQ(reader.AudioStart(), p);
        // The search for free-format lengths uses up its whole budget in the false headers, and
        // the reader must still go on and recognise frames whose headers do give a length.
        EXPECT_EQ(reader.FreeFormatSearchWork(), MP3Reader::FreeFormatSearchBudget);
    }

    // Side information bits of an MPEG-1 two-channel frame without CRC.
    void SetSideBits(Bytes& file, size_t frame, uint32_t bit, uint32_t count, uint32_t value)
    {
        // Bit 0 is the first bit after the four header bytes, and bits count from the top of each
        // byte. Nine bits of 511 at bit 0 fill the byte at frame + 4 and set the top bit of the
        // next, leaving its other seven bits alone.
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t b = bit + i;
            uint8_t& byte = file[frame + 4 + b / 8];
            const uint8_t mask = uint8_t(0x80 >> (b % 8));
            byte = ((value >> (count - 1 - i)) & 1) != 0 ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
        }
    }

    // Reads the nine-bit main_data_begin: eight bits from the first side information byte and one
    // from the top of the second. The bytes 0x01 and 0x80 give 3. Valid for MPEG-1 frames without
    // a CRC, where side information starts at byte 4.
    uint32_t MainDataBegin(const Bytes& file, size_t frame) { return uint32_t(file[frame + 4]) << 1 | file[frame + 5] >> 7; }

    TEST(MP3Decoder, MainDataBeforeTheReservoirConcealsTheFrame)
    {
        const Bytes file = Fixture("mp3-cbr128-joint");
        const std::vector<size_t> offsets = FrameOffsets(file);
        ASSERT_GT(offsets.size(), 4u);
        // Looks for a frame after the Info frame that reaches back into earlier main data; given
        // alone to a new decoder, it must fail.
        size_t k = 1;
        while (k < offsets.size() && MainDataBegin(file, offsets[k]) == 0)
            ++k;
        ASSERT_LT(k, offsets.size());
        std::unique_ptr<Decoder> decoder = CreateDecoder();
        // Room for one MPEG-1 frame of two channels, 2 * 1152 samples.
        std::vector<float> out(2304);
        FrameHeader header;
        ASSERT_TRUE(ParseFrameHeader(file.data() + offsets[k], header));
        try
        {
            DecodeFrame(*decoder, file.data() + offsets[k], header.frameLength, out.data());
            ADD_FAILURE() << "decoded a frame whose main data the decoder was not given";
        }
        catch (const BadFormat& e)
        {
            EXPECT_EQ(Text(e), "BadFormat: MP3 frame takes main data from before the frames the decoder was given");
        }
        // Concealing needs the header but not the frame's data. It returns samples per channel,
        // and a decoder that has produced nothing yet has no overlap to play out, hence the zeros.
        EXPECT_EQ(ConcealFrame(*decoder, header, out.data()), 1152u);
        for (float v : out)
            EXPECT_EQ(v, 0.0f);
        DestroyDecoder(&decoder);
        EXPECT_EQ(decoder, nullptr);
        // The pointer is null by now; destroying it again must do nothing.
        DestroyDecoder(&decoder);

        // The largest main_data_begin right after the Info frame, and the largest part2_3_length
        // of every granule later: each frame is concealed, the rest decodes, the length holds.
        Bytes forged = file;
        SetSideBits(forged, offsets[1], 0, 9, 511);
        // The side information starts with 9 + 3 + 8 = 20 bits, followed by four records of 59
        // bits, one per granule and channel, with part2_3_length in the first 12 bits. Four times
        // 4095 bits is about 2047 bytes, more than a frame's own data plus the 511 bytes it can
        // reach back.
        for (uint32_t record = 0; record < 4; ++record)
            SetSideBits(forged, offsets[5], 20 + 59 * record, 12, 4095);
        const std::vector<float> reference = Reference("mp3-cbr128-joint");
        // Concealed frames change sample values but must not change the number of samples, so the
        // sizes alone are compared.
        EXPECT_EQ(Samples(Decode(forged)).size(), reference.size());
        std::unique_ptr<Decoder> d = CreateDecoder();
        const auto frame = [&](const Bytes& bytes, size_t i) {
            return DecodeFrame(*d, bytes.data() + offsets[i], offsets[i + 1] - offsets[i], out.data());
        };
        // Unlike the reader, this loop passes the Info frame to the decoder too. The intact frames
        // 2 to 4 after the refused one must decode without an exception; they also fill the
        // reservoir, so that frame 5 fails for its lengths and not for main data it cannot reach.
        frame(file, 0);
        EXPECT_THROW(frame(forged, 1), BadFormat);
        for (size_t i = 2; i < 5; ++i)
            frame(file, i);
        try
        {
            frame(forged, 5);
            ADD_FAILURE() << "decoded more main data than there is";
        }
        catch (const BadFormat& e)
        {
            EXPECT_EQ(Text(e), "BadFormat: MP3 frame with more main data than it and the frames before have");
        }
    }

    TEST(MP3Decoder, AFrameFailingItsCrcIsConcealedAndItsMainDataServesTheNext)
    {
        const char* name = "mp3-crc-mono-32k";
        Bytes file = Fixture(name);
        const std::vector<size_t> offsets = FrameOffsets(file);
        ASSERT_GT(offsets.size(), 8u);
        // Frame 0 is the Info frame; frame 5 gets a flipped side-information bit.
        const size_t k = 5;
        // Four header bytes and two CRC bytes come before the side information; byte 10 of its 17
        // in a mono MPEG-1 frame is covered by the CRC.
        file[offsets[k] + 6 + 10] ^= 0x04;
        std::unique_ptr<Decoder> d = CreateDecoder();
        std::vector<float> out(2304);
        // A frame's length is the distance to the next offset, so the last listed frame is left
        // out.
        for (size_t i = 1; i + 1 < offsets.size(); ++i)
        {
            const uint64_t length = offsets[i + 1] - offsets[i];
            if (i == k)
            {
                try
                {
                    // The frame is refused, yet the same decoder goes on without a reset. The
                    // frames after it must decode, which requires that the refused frame's main
                    // data was still taken into the reservoir.
                    DecodeFrame(*d, file.data() + offsets[i], length, out.data());
                    ADD_FAILURE() << "the CRC let a damaged frame through";
                }
                catch (const BadFormat& e)
                {
                    EXPECT_EQ(Text(e), "BadFormat: MP3 frame fails its CRC");
                }
            }
            else
                EXPECT_NO_THROW(DecodeFrame(*d, file.data() + offsets[i], length, out.data())) << "frame " << i;
        }
        // The whole file keeps its length, and two frames after the damaged one it is exact again.
        core::MemoryStream stream(file.data(), file.size());
        MP3Reader reader(stream);
        PcmBuffer pcm;
        reader.DecodeAll(pcm);
        // Audio frames are counted without the Info frame, so the damaged one is number 4. Its
        // successor is still touched through the overlap, and number 6 is the first to be exact.
        // With an encoder delay of 576 the comparison would start at 6 * 1152 - 576 - 529 = 5807.
        const size_t from = (k - 1 + 2) * 1152 - reader.EncoderDelay() - 529;
        ExpectWithinFullAccuracy(Samples(pcm), Reference(name), from);
    }

    TEST(MP3Reader, MonoFramesInAStereoFileFillBothChannels)
    {
        const Bytes stereo = Fixture("mp3-no-tag");
        const Bytes mono = Fixture("mp3-22k-mono");
        const std::vector<size_t> monoFrames = FrameOffsets(mono);
        const std::vector<size_t> stereoFrames = FrameOffsets(stereo);
        ASSERT_GT(monoFrames.size(), 3u);
        // The mono file's frames after its Info frame.
        const Bytes file = Cat({stereo, Bytes(mono.begin() + long(monoFrames[1]), mono.end())});
        const PcmBuffer out = Decode(file);
        ASSERT_EQ(out.Channels(), 2u);
        const std::vector<float> s = Samples(out);
        // The comparison starts one frame after the switch to mono, so the frame of the changeover
        // is not checked. The assertion below makes sure that more than a frame of mono audio is
        // left to compare.
        const size_t from = (stereoFrames.size() + 1) * 576;
        ASSERT_GT(s.size() / 2, from + 576);
        // Exact equality: both channels must hold the same mono signal, not two nearly equal
        // decodes.
        for (size_t i = from; i < s.size() / 2; ++i)
            ASSERT_EQ(s[2 * i], s[2 * i + 1]) << i;
    }

    TEST(MP3Reader, HostileFilesGetAnAnswer)
    {
        // The seed is fixed and the output of mt19937 is laid down by the C++ standard, so a
        // failing input can be produced again.
        std::mt19937 random(2026);
        for (const char* name : {"mp3-vbr-v2", "mp3-crc-mono-32k", "mp3-freeformat", "mp3-8k-mono"})
        {
            SCOPED_TRACE(name);
            const Bytes file = Fixture(name);
            std::vector<Bytes> inputs;
            // Cuts the file every 211 bytes, beginning with an empty input, so that the ends fall
            // at varying places within the frames.
            for (size_t length = 0; length < file.size(); length += 211)
                inputs.emplace_back(file.begin(), file.begin() + long(length));
            for (int round = 0; round < 150; ++round)
            {
                Bytes mutated = file;
                // Between one and eight bytes are overwritten, at places that may coincide.
                const int flips = 1 + int(random() % 8);
                for (int i = 0; i < flips; ++i)
                    mutated[random() % mutated.size()] = uint8_t(random());
                inputs.push_back(std::move(mutated));
            }
            for (const Bytes& input : inputs)
            {
                core::MemoryStream stream(input.data(), input.size());
                // Either outcome is accepted: output that meets the two checks, or a
                // core::Exception from the constructor or from decoding. Another kind of
                // exception, a crash or a failed check fails the test.
                try
                {
                    MP3Reader reader(stream, uint64_t(1) << 22);
                    PcmBuffer out;
                    reader.DecodeAll(out);
                    ASSERT_EQ(out.Bytes().Count(), out.Frames() * out.Channels() * 4);
                    // The shortest Layer III frame is 72 * 8000 / 24000 = 24 bytes long, so the
                    // input size limits the number of frames; 1152 is the most samples one can
                    // carry, and one frame is added for the rounding.
                    ASSERT_LE(out.Frames(), (input.size() / 24 + 1) * 1152);
                }
                catch (const core::Exception&)
                {
                }
            }
        }
    }
}

namespace
{
    // Packs bits from the top of each byte downwards, the order in which BitReader takes them.
    // m_bits is the position of the next bit, and a zero byte is appended whenever it reaches a
    // byte boundary, so unused bits at the end stay zero. Put(5, 3) followed by Put(1, 1) gives
    // the byte 0xB0.
    class BitWriter
    {
    public:
        void Put(uint32_t value, uint32_t bits)
        {
            // Tests before decrementing, so the unsigned counter ends after bit 0 without
            // wrapping, and a width of 0 writes nothing.
            for (uint32_t i = bits; i-- > 0;)
            {
                if (m_bits % 8 == 0)
                    m_bytes.push_back(0);
                if (((value >> i) & 1) != 0)
                    m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
                ++m_bits;
            }
        }
        const Bytes& Data() const { return m_bytes; }
        // The exact number of bits written, which the tests pass as the granule's end;
        // Data().size() * 8 may be up to seven bits more.
        uint64_t Bits() const { return m_bits; }

    private:
        Bytes m_bytes;
        uint64_t m_bits = 0;
    };

    // Every code word of every big-value table, with escapes and signs, decodes to its values.
    TEST(MP3Granule, EveryHuffmanCodeDecodes)
    {
        const Tables& tables = GetTables();
        for (uint32_t select = 1; select < 32; ++select)
        {
            // A negative entry marks a table number without a code. Several numbers may share one
            // code and differ in linbits alone.
            const int32_t code = HuffmanCodeOfTable[select];
            if (code < 0)
                continue;
            SCOPED_TRACE(select);
            const uint32_t linbits = HuffmanLinbits[select];
            BitWriter w;
            std::vector<int32_t> expected;
            uint32_t n = 0;
            for (uint32_t i = HuffmanCodeStarts[code]; i < HuffmanCodeStarts[code + 1]; ++i, ++n)
            {
                w.Put(HuffmanCodeWords[i], HuffmanCodeLengths[i]);
                for (uint32_t part = 0; part < 2; ++part)
                {
                    // A symbol packs the pair of values, the first in the high four bits and the
                    // second in the low four. Escape bits and sign of the first value come before
                    // those of the second.
                    int32_t v = part == 0 ? HuffmanSymbols[i] >> 4 : HuffmanSymbols[i] & 15;
                    if (v == 15 && linbits != 0)
                    {
                        // With linbits, 15 is an escape and the extra bits are added to it. The
                        // formula varies them predictably: for linbits 4, i = 10 and part 1 it
                        // gives 71 & 15 = 7, so the value is 22.
                        const uint32_t extra = (i * 7 + part) & ((1u << linbits) - 1);
                        w.Put(extra, linbits);
                        v += int32_t(extra);
                    }
                    // A zero has no sign bit; writing one would shift all the codes that follow.
                    if (v != 0)
                    {
                        const bool negative = ((i + part) & 1) != 0;
                        w.Put(negative ? 1 : 0, 1);
                        if (negative)
                            v = -v;
                    }
                    expected.push_back(v);
                }
            }
            // The largest code covers 16 by 16 pairs, 512 values, which fits into one granule of
            // 576 lines.
            ASSERT_LE(expected.size(), 576u);
            GranuleInfo info = {};
            info.table_select[0] = select;
            // Both region starts are put at the end of the big values, so the whole spectrum
            // belongs to region 0 and table_select[0] alone decides the table.
            info.region1Start = info.region2Start = info.bigValueLines = uint32_t(expected.size());
            BitReader reader(w.Data().data(), w.Data().size());
            int32_t values[576];
            EXPECT_EQ(ReadSpectrum(tables, reader, w.Bits(), info, values), expected.size());
            EXPECT_EQ(std::vector<int32_t>(values, values + expected.size()), expected);
            // The values could be right while bits at the end are left over, so the final position
            // is checked as well.
            EXPECT_EQ(reader.Position(), w.Bits());
        }
    }

    // Count1 quadruples stop at the granule's end bit; one that would run past it is dropped.
    TEST(MP3Granule, Count1QuadruplesStopAtTheEndBit)
    {
        const Tables& tables = GetTables();
        for (uint32_t table = 0; table < 2; ++table)
        {
            BitWriter w;
            std::vector<int32_t> expected;
            const uint32_t code = HuffmanCount1A + table;
            for (uint32_t i = HuffmanCodeStarts[code]; i < HuffmanCodeStarts[code + 1]; ++i)
            {
                w.Put(HuffmanCodeWords[i], HuffmanCodeLengths[i]);
                for (uint32_t j = 0; j < 4; ++j)
                {
                    // The four bits of a symbol stand for four lines, highest bit first. The sign
                    // bit is set for the second and fourth line, so 0101 is expected as 0, -1, 0,
                    // -1.
                    const int32_t v = (HuffmanSymbols[i] >> (3 - j)) & 1;
                    if (v != 0)
                        w.Put(j & 1, 1);
                    expected.push_back(v != 0 && (j & 1) != 0 ? -v : v);
                }
            }
            GranuleInfo info = {};
            info.count1table_select = table;
            int32_t values[576];
            BitReader whole(w.Data().data(), w.Data().size());
            EXPECT_EQ(ReadSpectrum(tables, whole, w.Bits(), info, values), 64u);
            EXPECT_EQ(std::vector<int32_t>(values, values + 64), expected);
            BitReader shortened(w.Data().data(), w.Data().size());
            // With the end one bit earlier, the last quadruple no longer fits and its four lines
            // are not counted.
            EXPECT_EQ(ReadSpectrum(tables, shortened, w.Bits() - 1, info, values), 60u);
            for (uint32_t i = 60; i < 576; ++i)
                ASSERT_EQ(values[i], 0);
        }
    }

    TEST(MP3Granule, SecondGranuleKeepsSharedScaleFactors)
    {
        ChannelState state = {};
        GranuleInfo info = {};
        info.scalefac_compress = 15; // slen 4 and 3
        const Bytes ones(32, 0xFF);
        BitReader first(ones.data(), ones.size());
        // The first granule has nothing to share, so all factors are read although the sharing
        // mask is 15: 11 bands of 4 bits and 10 of 3, 74 bits. Band 21 has no factor of its own
        // and becomes 0.
        ReadScaleFactors(first, info, 0, 15, state);
        EXPECT_EQ(first.Position(), 11 * 4 + 10 * 3u);
        EXPECT_EQ(state.scaleFactors[0], 15);
        EXPECT_EQ(state.scaleFactors[20], 7);
        EXPECT_EQ(state.scaleFactors[21], 0);
        const Bytes zeros(32, 0);
        BitReader second(zeros.data(), zeros.size());
        ReadScaleFactors(second, info, 1, 15, state);
        EXPECT_EQ(second.Position(), 0u) << "all four groups are shared";
        EXPECT_EQ(state.scaleFactors[0], 15);
        BitReader partly(zeros.data(), zeros.size());
        // In the mask 0101 the highest bit stands for the first group. Groups 0-5 and 11-15 are
        // therefore read, 24 + 15 = 39 bits, while 6-10 and 16-20 keep the values of the first
        // granule.
        ReadScaleFactors(partly, info, 1, 0x5, state);
        EXPECT_EQ(partly.Position(), 6 * 4 + 5 * 3u) << "groups 0-5 and 11-15 are read";
        EXPECT_EQ(state.scaleFactors[0], 0);
        EXPECT_EQ(state.scaleFactors[6], 15);
        // The illegal position is 7 here even though band 3 was read with 4 bits, whose largest
        // value is 15.
        EXPECT_EQ(state.illegalPositions[3], 7);
    }

    // Intensity stereo takes the bands whose is_pos is legal; the illegal position (7) makes a
    // band middle/side, and the top band borrows the position of band 20.
    TEST(MP3Granule, IntensityStereoAndItsIllegalPosition)
    {
        const Tables& tables = GetTables();
        FrameHeader header;
        header.version = 0;
        header.sampleRate = 44100;
        header.channelMode = 1;
        header.modeExtension = 3;
        GranuleInfo right = {};
        ChannelState state = {};
        std::memset(state.scaleFactors, 7, sizeof state.scaleFactors);
        std::memset(state.illegalPositions, 7, sizeof state.illegalPositions);
        state.scaleFactors[5] = 2;
        state.scaleFactors[20] = 0;
        static int32_t values[2][576] = {};
        // A count of 0 for the right channel places every band above its last nonzero line, where
        // intensity stereo may apply.
        uint32_t counts[2] = {576, 0};
        static float spectrum[2][576];
        for (uint32_t i = 0; i < 576; ++i)
        {
            spectrum[0][i] = 1.0f;
            spectrum[1][i] = 0.5f;
        }
        ProcessStereo(tables, header, right, state, values, counts, spectrum);
        const uint16_t* bands = LongBandBoundaries[0];
        // Position 2 stands for a left share of tan(30 degrees) / (1 + tan(30 degrees)), written
        // here with sine and cosine: 0.5 / (0.5 + 0.866) = 0.366, which leaves 0.634 for the right
        // channel.
        const double kl = std::sin(2 * 3.14159265358979323846 / 12) / (std::sin(2 * 3.14159265358979323846 / 12) + std::cos(2 * 3.14159265358979323846 / 12));
        EXPECT_NEAR(spectrum[0][bands[5]], kl, 1e-6);
        EXPECT_NEAR(spectrum[1][bands[5]], 1 - kl, 1e-6);
        // Middle 1.0 and side 0.5 give (1.0 + 0.5) / sqrt(2) = 1.061 on the left and (1.0 - 0.5) /
        // sqrt(2) = 0.354 on the right.
        EXPECT_NEAR(spectrum[0][bands[4]], 1.5 * 0.70710677, 1e-6) << "middle/side";
        EXPECT_NEAR(spectrum[1][bands[4]], 0.5 * 0.70710677, 1e-6);
        EXPECT_NEAR(spectrum[0][bands[21]], 0.0, 1e-6) << "band 21 takes is_pos 0 of band 20: all left";
        EXPECT_NEAR(spectrum[1][bands[21]], 1.0, 1e-6);
        EXPECT_EQ(counts[0], 576u);
        // The right channel started with a count of 0 but now carries lines up to the top, so its
        // count has to be raised for the synthesis that follows.
        EXPECT_EQ(counts[1], 576u);
    }

    TEST(MP3Granule, SilentGranulesPassOnlyTheOverlap)
    {
        const Tables& tables = GetTables();
        GranuleInfo info = {};
        float lines[576] = {};
        float overlap[32][18];
        float samples[18][32];
        for (uint32_t s = 0; s < 32; ++s)
            for (uint32_t t = 0; t < 18; ++t)
                overlap[s][t] = float(s + t);
        // A line count of 0 takes the path without a transform: the output is the overlap of the
        // granule before, and the new overlap is empty.
        HybridSynthesis(tables, info, 0, false, lines, 0, overlap, samples);
        for (uint32_t s = 0; s < 32; ++s)
            for (uint32_t t = 0; t < 18; ++t)
            {
                // The indices change places: the overlap is ordered by subband and time, the
                // samples by time and subband. Odd times of odd subbands are negated, the
                // frequency inversion before the polyphase filter: subband 3 gives -8 at time 5
                // but 7 at time 4.
                ASSERT_EQ(samples[t][s], (s & t & 1) != 0 ? -float(s + t) : float(s + t)) << s << " " << t;
                ASSERT_EQ(overlap[s][t], 0.0f);
            }
    }
}

namespace
{
    // At 8000 Hz a mixed block's long part is four subbands (72 lines), at 44.1 kHz two: a line
    // in subband 3 goes through the long transform only at 8000 Hz, so its first six outputs are
    // nonzero there and zero (the short windows start at 6) at 44.1 kHz.
    TEST(MP3Granule, MixedBlocksAt8000HzHaveFourLongSubbands)
    {
        const Tables& tables = GetTables();
        GranuleInfo info = {};
        info.window_switching_flag = true;
        info.block_type = 2;
        info.mixed_block_flag = true;
        for (const uint32_t rateIndex : {8u, 0u})
        {
            float lines[576] = {};
            lines[3 * 18 + 4] = 1.0f;
            float overlap[32][18] = {};
            float samples[18][32];
            HybridSynthesis(tables, info, rateIndex, rateIndex == 8, lines, 576, overlap, samples);
            double early = 0;
            for (uint32_t t = 0; t < 6; ++t)
                early += std::fabs(samples[t][3]);
            if (rateIndex == 8)
                EXPECT_GT(early, 0.01);
            else
                EXPECT_EQ(early, 0.0);
        }
        // Four subbands of 18 lines are 72, so at 8000 Hz the long part ends exactly where long
        // band 6 begins.
        EXPECT_EQ(LongBandBoundaries[8][6], 72u);
    }

    // Scale factors of the lower sampling frequencies: the lengths and counts of the scalefac_compress
    // case, a mixed block's first six into long bands 0 to 5 and the rest from short band 3 on, each
    // value's illegal position (1 << slen) - 1, and preflag from the case of 500 and above.
    TEST(MP3Granule, LowerSamplingFrequencyScaleFactors)
    {
        GranuleInfo info = {};
        info.window_switching_flag = true;
        info.block_type = 2;
        info.mixed_block_flag = true;
        // Case 0 (below 400): slen 2, 3, 1, 1; mixed counts 6, 9, 9, 9.
        info.scalefac_compress = ((2 * 5 + 3) << 4) | (1 << 2) | 1;
        // The value set above is 213: 213 >> 4 = 13 splits into 13 / 5 = 2 and 13 % 5 = 3, and the
        // low four bits, 0101, give 1 and 1. The bits are written to match: 6 values of 2 bits, 9
        // of 3 and 18 of 1, 57 in total.
        BitWriter w;
        for (uint32_t i = 0; i < 6; ++i)
            w.Put(i % 4, 2);
        for (uint32_t i = 0; i < 9; ++i)
            w.Put(i % 8, 3);
        for (uint32_t i = 0; i < 18; ++i)
            w.Put(i % 2, 1);
        ChannelState state = {};
        BitReader reader(w.Data().data(), w.Data().size());
        ReadScaleFactorsLSF(reader, info, false, state);
        EXPECT_EQ(reader.Position(), w.Bits());
        EXPECT_FALSE(info.preflag);
        // Long band 5 takes the sixth value, 5 % 4 = 1. The next nine fill short bands 3 to 5,
        // window by window, so band 4, window 1 is value 4. The last 18 fill bands 6 to 11, and
        // band 12 has no factor and is set to 0.
        EXPECT_EQ(state.scaleFactors[5], 1);
        EXPECT_EQ(state.illegalPositions[5], 3);
        EXPECT_EQ(state.shortScaleFactors[3][0], 0);
        EXPECT_EQ(state.shortScaleFactors[4][1], 4);
        EXPECT_EQ(state.shortIllegalPositions[4][1], 7);
        EXPECT_EQ(state.shortScaleFactors[6][1], 1);
        EXPECT_EQ(state.shortIllegalPositions[11][2], 1);
        EXPECT_EQ(state.shortScaleFactors[12][0], 0);

        // Case 2 (500 and above) sets preflag; a long block of case 1 keeps its 21 bands' lengths.
        GranuleInfo high = {};
        // 507 lies 7 above 500, which splits into 7 / 3 = 2 and 7 % 3 = 1: 11 bands of 2 bits and
        // 10 of 1, 32 bits in total.
        high.scalefac_compress = 500 + 3 * 2 + 1;
        const Bytes zeros(64, 0);
        BitReader r2(zeros.data(), zeros.size());
        ReadScaleFactorsLSF(r2, high, false, state);
        EXPECT_TRUE(high.preflag);
        EXPECT_EQ(r2.Position(), 11 * 2 + 10 * 1u);
        GranuleInfo right = {};
        // The right channel of intensity stereo: isfc 219 gives slen 2, 1, 3 and 0 with counts 6, 6,
        // 6 and 3.
        right.scalefac_compress = 219 << 1 | 1;
        // Traced: 219 - 180 = 39 = 2 * 16 + 1 * 4 + 3, which gives the first three lengths. The
        // bits read are 12 + 6 + 18 = 36, and the illegal positions checked below are 3, 1 and 7,
        // one less than the matching power of two.
        BitReader r3(zeros.data(), zeros.size());
        ReadScaleFactorsLSF(r3, right, true, state);
        EXPECT_EQ(r3.Position(), 6 * 2 + 6 * 1 + 6 * 3u);
        EXPECT_EQ(state.illegalPositions[0], 3);
        EXPECT_EQ(state.illegalPositions[6], 1);
        EXPECT_EQ(state.illegalPositions[17], 7);
        EXPECT_EQ(state.illegalPositions[18], 0) << "slen 0 turns intensity off";
        EXPECT_FALSE(right.preflag);
    }
}
}
