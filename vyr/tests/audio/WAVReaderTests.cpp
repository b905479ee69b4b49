/*
 * Checks a WAV reader by assembling small files byte by byte and comparing what it reports,
 * delivers or throws with exact expectations. Byte writers build chunk bodies, the chunk helpers
 * add headers and padding, and Riff joins the chunks into a file. From there a test either decodes
 * the file into a PcmBuffer or constructs a reader just to collect the refusal text. That split
 * matters: the constructor walks and validates the chunks, and DecodeAll later seeks back to fetch
 * the samples. The last test uses stored files with reference samples instead of assembled ones.
 */
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/wav/WAVReader.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace wav_reader_tests
{
namespace
{
    using vyr::audio::PcmBuffer;
    using vyr::audio::wav::BadFormat;
    using vyr::audio::wav::WAVReader;
    using Bytes = std::vector<uint8_t>;

    // Little-endian, as RIFF requires, and cut to the low 16 bits: 0x1234 becomes 34 12. Wider
    // values passed in, such as a block align, lose their upper half silently.
    void Put16(Bytes& out, uint32_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }

    // Low half first, which keeps the whole value little-endian: 0x12345678 becomes 78 56 34 12.
    void Put32(Bytes& out, uint32_t v)
    {
        Put16(out, v & 0xFFFF);
        Put16(out, v >> 16);
    }

    // One chunk: id, size, body and, for an odd body, the pad byte unless left out.
    Bytes Chunk(const char* id, const Bytes& body, bool pad = true)
    {
        // Copies exactly four characters without the terminator, so ids shorter than four need
        // their trailing spaces, as in "fmt ".
        Bytes out(id, id + 4);
        // The size field leaves out the pad byte: a 5-byte body is recorded as 5 but takes 8 + 5 +
        // 1 = 14 bytes in the file.
        Put32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        if (pad && body.size() % 2 != 0)
            out.push_back(0);
        return out;
    }

    // A chunk header that claims size bytes, with no body.
    Bytes ChunkHeader(const char* id, uint32_t size)
    {
        // The claimed size is independent of what follows, which lets a test promise 1000 bytes
        // and then append 8.
        Bytes out(id, id + 4);
        Put32(out, size);
        return out;
    }

    // The defaults describe 16-bit stereo integers at 44100 Hz: 4 bytes per frame and 176400 bytes
    // per second. Cases override just the fields they are about.
    struct Format
    {
        uint16_t tag = 1;
        uint16_t channels = 2;
        uint32_t rate = 44100;
        uint16_t bits = 16;
        // 0: the consistent values from the fields above.
        uint32_t blockAlign = 0;
        uint32_t avgBytes = 0;
    };

    // Rounds each sample up to whole bytes before multiplying by the channels: 12-bit stereo gives
    // (12 + 7) / 8 = 2 bytes, times 2 = 4; 20-bit stereo gives 3 * 2 = 6. A non-zero override
    // wins.
    uint32_t BlockAlignOf(const Format& f) { return f.blockAlign != 0 ? f.blockAlign : (f.bits + 7) / 8 * f.channels; }

    // The 16 bytes every format chunk begins with.
    Bytes FormatBody(const Format& f)
    {
        Bytes body;
        Put16(body, f.tag);
        Put16(body, f.channels);
        Put32(body, f.rate);
        // The byte rate is derived from the block align actually written, overrides included. With
        // blockAlign = 6 it becomes 6 * 44100 = 264600, so the two fields still agree and the
        // block align is at odds with the sample width alone.
        const uint32_t align = BlockAlignOf(f);
        Put32(body, f.avgBytes != 0 ? f.avgBytes : align * f.rate);
        Put16(body, align);
        Put16(body, f.bits);
        return body;
    }

    // Follows the two sub-format bytes in ExtensibleBody and completes the 16-byte identifier, 2 +
    // 14.
    const uint8_t GuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

    // An extensible format body of 40 bytes: the 16, cbSize 22, valid bits, mask, sub-format.
    Bytes ExtensibleBody(Format f, uint16_t subFormat, uint16_t validBits, uint16_t cbSize = 22, uint32_t mask = 3)
    {
        // Replaces whatever tag the caller set; f is a copy, so the caller's Format is unchanged.
        f.tag = 0xFFFE;
        Bytes body = FormatBody(f);
        // Written as given, without changing the length: the fields after it always take 2 + 4 +
        // 16 = 22 bytes. Any other cbSize therefore disagrees with the body until the caller
        // appends bytes.
        Put16(body, cbSize);
        Put16(body, validBits);
        Put32(body, mask);
        Put16(body, subFormat);
        body.insert(body.end(), GuidTail, GuidTail + 14);
        return body;
    }

    // Joins the pieces as they are, so a piece may also be a bare header or a few stray bytes. A
    // riffSize of 0 selects the true size.
    Bytes Riff(std::initializer_list<Bytes> chunks, uint32_t riffSize = 0)
    {
        Bytes out = {'R', 'I', 'F', 'F'};
        Bytes rest = {'W', 'A', 'V', 'E'};
        for (const Bytes& c : chunks)
            rest.insert(rest.end(), c.begin(), c.end());
        // The true size counts "WAVE" and the chunks but not the 8 bytes of "RIFF" and the size
        // field itself. A file with no chunks records 4.
        Put32(out, riffSize != 0 ? riffSize : uint32_t(rest.size()));
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }

    // A repeatable pattern in place of audio: seed 1 gives 1, 38, 75, 112. Because 37 is odd, no
    // value recurs within 256 bytes, so shifted, swapped or dropped bytes show up in a comparison.
    Bytes Samples(size_t n, uint8_t seed = 1)
    {
        Bytes out(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(seed + i * 37);
        return out;
    }

    // For files expected to be valid: an exception from the constructor or from DecodeAll passes
    // straight to the test and fails it.
    PcmBuffer Decode(const Bytes& file)
    {
        core::MemoryStream stream(file.data(), file.size());
        WAVReader reader(stream);
        PcmBuffer out;
        reader.DecodeAll(out);
        return out;
    }

    Bytes BufferBytes(const PcmBuffer& buffer) { return Bytes(buffer.Data(), buffer.Data() + buffer.Bytes().Count()); }

    // The exception text of constructing a reader on the file, or "" when it is accepted.
    std::string Refusal(const Bytes& file)
    {
        // DecodeAll is not called here, so the text shows what the constructor alone detects.
        // Exceptions not derived from core::Exception pass through and fail the test.
        core::MemoryStream stream(file.data(), file.size());
        try
        {
            WAVReader reader(stream);
        }
        catch (const core::Exception& e)
        {
            const core::String text = e.Text();
            return std::string(text.Data(), text.Data() + text.Length());
        }
        return "";
    }

    TEST(WAVReader, DeliversTheDataChunkUnchanged)
    {
        // Two channels of 2 bytes make a 4-byte frame, so this is five frames.
        const Bytes samples = Samples(4 * 5);
        const Bytes file = Riff({Chunk("fmt ", FormatBody({})), Chunk("data", samples)});
        core::MemoryStream stream(file.data(), file.size());
        WAVReader reader(stream);
        // The constructor has already walked past the samples to the end of the file, which means
        // DecodeAll has to seek back even on its first call.
        EXPECT_TRUE(stream.AtEnd());
        EXPECT_EQ(reader.FormatTag(), 1);
        EXPECT_EQ(reader.Channels(), 2u);
        EXPECT_EQ(reader.SampleRate(), 44100u);
        EXPECT_EQ(reader.BitsPerSample(), 16);
        EXPECT_EQ(reader.FrameCount(), 5u);

        PcmBuffer first;
        reader.DecodeAll(first);
        EXPECT_EQ(first.FormatTag(), 1);
        EXPECT_EQ(first.Channels(), 2u);
        EXPECT_EQ(first.SampleRate(), 44100u);
        EXPECT_EQ(first.BitsPerSample(), 16);
        EXPECT_EQ(first.Frames(), 5u);
        EXPECT_EQ(BufferBytes(first), samples);

        // A second call seeks back and delivers the same samples.
        PcmBuffer second;
        // Starts from a wrong shape, 7 channels and 3 frames, to show that DecodeAll replaces the
        // buffer's format and size instead of adding to them.
        second.SetChannels(7);
        second.Resize(3);
        reader.DecodeAll(second);
        EXPECT_EQ(second.Channels(), 2u);
        EXPECT_EQ(BufferBytes(second), samples);
    }

    // The reported width is that of the container, not the bits field: 12-bit samples come out as
    // 16 and 20-bit as 24. The bytes themselves must arrive unaltered, with no shifting or masking
    // of unused bits.
    TEST(WAVReader, SampleFormatsAndContainerWidths)
    {
        struct Case
        {
            const char* name;
            Bytes formatBody;
            uint16_t channels;
            uint16_t expectedTag;
            uint8_t expectedBits;
        };
        auto plain = [](uint16_t tag, uint16_t bits, uint16_t channels) {
            Format f;
            f.tag = tag;
            f.bits = bits;
            f.channels = channels;
            return FormatBody(f);
        };
        // The tag stays unset because ExtensibleBody overwrites it, and the channel count is the
        // default 2. The expected tag is the sub-format, not the extensible tag.
        auto extensible = [](uint16_t subFormat, uint16_t bits, uint16_t valid) {
            Format f;
            f.bits = bits;
            return ExtensibleBody(f, subFormat, valid);
        };
        const Case cases[] = {
            {"1-bit integers in bytes", plain(1, 1, 1), 1, 1, 8},
            {"8-bit", plain(1, 8, 2), 2, 1, 8},
            {"12-bit in two bytes", plain(1, 12, 2), 2, 1, 16},
            {"16-bit", plain(1, 16, 1), 1, 1, 16},
            {"20-bit in three bytes", plain(1, 20, 2), 2, 1, 24},
            {"24-bit", plain(1, 24, 6), 6, 1, 24},
            {"32-bit", plain(1, 32, 2), 2, 1, 32},
            {"half floats", plain(3, 16, 2), 2, 3, 16},
            {"floats", plain(3, 32, 2), 2, 3, 32},
            {"doubles", plain(3, 64, 1), 1, 3, 64},
            {"extensible integers, 24 valid bits of 32", extensible(1, 32, 24), 2, 1, 32},
            {"extensible integers, all bits valid", extensible(1, 16, 16), 2, 1, 16},
            {"extensible floats, valid bits 0", extensible(3, 32, 0), 2, 3, 32},
            {"extensible doubles, valid bits 64", extensible(3, 64, 64), 2, 3, 64},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Sized from the container so that the data is exactly three frames: 12-bit stereo
            // takes 16 / 8 * 2 = 4 bytes per frame, 12 in all.
            const size_t frameBytes = size_t(c.expectedBits / 8) * c.channels;
            const Bytes samples = Samples(frameBytes * 3, 9);
            const PcmBuffer out = Decode(Riff({Chunk("fmt ", c.formatBody), Chunk("data", samples)}));
            EXPECT_EQ(out.FormatTag(), c.expectedTag);
            EXPECT_EQ(out.BitsPerSample(), c.expectedBits);
            EXPECT_EQ(out.Channels(), c.channels);
            EXPECT_EQ(out.Frames(), 3u);
            EXPECT_EQ(BufferBytes(out), samples);
        }
    }

    // An extensible header's channel mask names the position of each channel, in the order of its
    // bits, and the samples keep the file's order; a mask that does not give every channel one
    // position names none, and neither does a plain header.
    TEST(WAVReader, TheChannelMaskNamesEachChannelsPosition)
    {
        using vyr::audio::ChannelLayout;
        using P = vyr::audio::SpeakerPosition;
        // Four frames of 16-bit samples for any channel count. The mask is ignored when a plain
        // header is asked for, as that has no field for it.
        const auto file = [](uint16_t channels, uint32_t mask, bool extensible) {
            Format f;
            f.channels = channels;
            return Riff({Chunk("fmt ", extensible ? ExtensibleBody(f, 1, 16, 22, mask) : FormatBody(f)),
                         Chunk("data", Samples(size_t(channels) * 2 * 4, 3))});
        };
        // Listed in ascending bit order, as the mask implies: 0x107 has bits 0, 1, 2 and 8 set.
        const P fourZero[] = {P::FrontLeft, P::FrontRight, P::FrontCentre, P::BackCentre};
        // 0x13F sets bits 0 to 5 and bit 8, seven positions for seven channels.
        const P sixOneBack[] = {P::FrontLeft, P::FrontRight, P::FrontCentre, P::LowFrequency,
                                P::BackLeft,  P::BackRight,  P::BackCentre};
        // In the unnamed cases 0x3F has six bits for four channels and 0x7 has three for six.
        // 0x40001 has the right number, two, but its bit 18 lies past the last position, bit 17,
        // so a matching count is not enough.
        const struct
        {
            const char* name;
            Bytes bytes;
            ChannelLayout expected;
        } cases[] = {
            {"4.0", file(4, 0x107, true), ChannelLayout::FromPositions(fourZero, 4)},
            {"6.1 with the back pair", file(7, 0x13F, true), ChannelLayout::FromPositions(sixOneBack, 7)},
            {"every position", file(18, 0x3FFFF, true), ChannelLayout::FromMask(0x3FFFF, 18)},
            {"a mask of more bits than channels", file(4, 0x3F, true), ChannelLayout()},
            {"a mask of fewer bits than channels", file(6, 0x7, true), ChannelLayout()},
            {"a bit past the positions", file(2, 0x40001, true), ChannelLayout()},
            {"no mask", file(4, 0, true), ChannelLayout()},
            {"a plain header", file(6, 0, false), ChannelLayout()},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const PcmBuffer out = Decode(c.bytes);
            EXPECT_EQ(out.Frames(), 4u);
            EXPECT_EQ(out.Layout().IsNamed(), c.expected.IsNamed());
            EXPECT_TRUE(out.Layout() == c.expected);
        }
        // Checks the conversion back from positions to a mask, which decoding a file does not
        // show.
        EXPECT_EQ(ChannelLayout::FromPositions(sixOneBack, 7).Mask(), 0x13Fu);
        EXPECT_EQ(ChannelLayout::FromMask(0x3FFFF, 18).Position(17), P::TopBackRight);
        // A position twice names nothing.
        const P twice[] = {P::FrontLeft, P::FrontLeft};
        EXPECT_FALSE(ChannelLayout::FromPositions(twice, 2).IsNamed());
        // The engine's orders, and none past eight channels.
        EXPECT_EQ(ChannelLayout::EngineOrder(7).Mask(), 0x70Fu);
        // 0x70F sets bits 0 to 3 and 8 to 10. Index 4, the fifth channel, is therefore the first
        // bit after the gap, the back centre.
        EXPECT_EQ(ChannelLayout::EngineOrder(7).Position(4), P::BackCentre);
        EXPECT_EQ(ChannelLayout::EngineOrder(8).Mask(), 0x63Fu);
        EXPECT_FALSE(ChannelLayout::EngineOrder(9).IsNamed());
        // A buffer drops a layout its channels no longer fit.
        PcmBuffer buffer;
        // The channel count comes first, because a four-position layout is kept only by a buffer
        // that has four channels.
        buffer.SetChannels(4);
        buffer.SetLayout(ChannelLayout::FromPositions(fourZero, 4));
        EXPECT_TRUE(buffer.Layout().IsNamed());
        buffer.SetChannels(2);
        EXPECT_FALSE(buffer.Layout().IsNamed());
        // The same rule from the other side: setting a four-position layout on a two-channel
        // buffer leaves it unnamed.
        buffer.SetLayout(ChannelLayout::FromPositions(fourZero, 4));
        EXPECT_FALSE(buffer.Layout().IsNamed());
    }

    // A format chunk is either the bare 16 bytes or 18 + cbSize, and an extensible one needs a
    // cbSize of at least 22. So 20 bytes with cbSize 2 pass, while 20 bytes with cbSize 0 do not.
    TEST(WAVReader, FormatChunkSizes)
    {
        Bytes withCb0 = FormatBody({});
        Put16(withCb0, 0);
        Bytes size20cb0 = withCb0;
        Put16(size20cb0, 0);
        Bytes size20cb2 = FormatBody({});
        Put16(size20cb2, 2);
        Put16(size20cb2, 0xBEEF);
        Bytes size17 = FormatBody({});
        size17.push_back(0);
        Bytes extensible16 = FormatBody({.tag = 0xFFFE});
        Bytes extensible18 = extensible16;
        Put16(extensible18, 22);
        // The body still has 40 bytes, so cbSize 20 is both below 22 and at odds with the length,
        // 18 + 20 = 38.
        Bytes extensibleCb20 = ExtensibleBody({}, 1, 16, 20);
        // Two more bytes appended below bring the body to 42 = 18 + 24, which makes the larger
        // cbSize truthful.
        Bytes extensibleLong = ExtensibleBody({}, 1, 16, 24);
        Put16(extensibleLong, 0);

        struct Case
        {
            const char* name;
            Bytes body;
            bool accepted;
        };
        const Case cases[] = {
            {"16 bytes, no cbSize", FormatBody({}), true},
            {"18 bytes, cbSize 0", withCb0, true},
            {"17 bytes", size17, false},
            {"20 bytes, cbSize 0", size20cb0, false},
            {"20 bytes, cbSize 2: its last 2 bytes skipped", size20cb2, true},
            {"extensible of 16 bytes", extensible16, false},
            {"extensible of 18 bytes", extensible18, false},
            {"extensible with cbSize 20", extensibleCb20, false},
            {"extensible of 42 bytes, cbSize 24", extensibleLong, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Eight bytes are two whole frames of the default format, so the data chunk gives no
            // reason for a refusal.
            const Bytes file = Riff({Chunk("fmt ", c.body), Chunk("data", Samples(8))});
            EXPECT_EQ(Refusal(file), c.accepted ? "" : "BadFormat");
        }
    }

    // A well-formed chunk with unsupported or contradictory values gives the bare "BadFormat",
    // unlike the structural faults, most of which add an explanation.
    TEST(WAVReader, RefusedFormatsCarryNoMessage)
    {
        Format f;
        struct Case
        {
            const char* name;
            Bytes body;
        };
        // Fields left at 0 are derived, so a case can isolate its fault. avgBytes = 1000
        // contradicts the derived 176400, and the 12-bit stereo block of 3 bytes is tightly packed
        // where whole-byte samples would need 4.
        const Case cases[] = {
            {"ADPCM tag", FormatBody({.tag = 2})},
            {"no channels", FormatBody({.channels = 0, .blockAlign = 2, .avgBytes = 2})},
            {"no sample rate", FormatBody({.rate = 0, .avgBytes = 4})},
            {"0-bit integers", FormatBody({.bits = 0, .blockAlign = 2})},
            {"33-bit integers", FormatBody({.bits = 33})},
            {"24-bit floats", FormatBody({.tag = 3, .bits = 24})},
            {"8-bit floats", FormatBody({.tag = 3, .bits = 8})},
            {"block align too large", FormatBody({.blockAlign = 6})},
            {"12-bit with a block of 3 bytes", FormatBody({.channels = 2, .bits = 12, .blockAlign = 3})},
            {"wrong byte rate", FormatBody({.avgBytes = 1000})},
            {"extensible with another sub-format", ExtensibleBody(f, 2, 16)},
            {"extensible with 20 bits per sample", ExtensibleBody({.bits = 20, .blockAlign = 6}, 1, 20)},
            {"extensible with more valid bits than bits", ExtensibleBody(f, 1, 17)},
            {"extensible floats with 24 valid bits of 32", ExtensibleBody({.bits = 32}, 3, 24)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Refusal(Riff({Chunk("fmt ", c.body), Chunk("data", Samples(24))})), "BadFormat");
        }
    }

    TEST(WAVReader, StructuralFaultsHaveTheirOwnMessages)
    {
        const Bytes fmt = Chunk("fmt ", FormatBody({}));
        const Bytes data = Chunk("data", Samples(8));
        Bytes notWave = Riff({fmt, data});
        // Offset 8 is the "W" of "WAVE", after the 4-byte id and the 4-byte size.
        notWave[8] = 'A';
        Bytes notRiff = Riff({fmt, data});
        notRiff[0] = 'X';

        struct Case
        {
            const char* name;
            Bytes file;
            std::string text;
        };
        // Which message appears depends on the order of the walk. Data before the format is
        // refused on meeting the data chunk, although a format chunk follows. A file that stops
        // after its 12-byte header counts as cut short, while one that ends after some complete
        // chunk is told which chunk it lacks. A missing final pad byte also counts as cut short.
        const Case cases[] = {
            {"not RIFF", notRiff, "BadFormat"},
            {"not WAVE", notWave, "BadFormat"},
            {"shorter than the RIFF header", Bytes{'R', 'I', 'F', 'F', 0, 0}, "BadFormat: premature end of file"},
            {"header only", Riff({}), "BadFormat: premature end of file"},
            {"data before the format", Riff({data, fmt}), "BadFormat: data chunk with no preceding format chunk"},
            {"two format chunks", Riff({fmt, fmt, data}), "BadFormat: fmt chunk appeared twice"},
            {"no data chunk", Riff({fmt, Chunk("LIST", Samples(4))}), "BadFormat: no data chunk in file"},
            {"no format chunk", Riff({Chunk("JUNK", Samples(4))}), "BadFormat: no format chunk in file"},
            {"second data chunk", Riff({fmt, data, data}), "NotImplemented"},
            {"data not whole frames", Riff({fmt, Chunk("data", Samples(6))}), "BadFormat"},
            {"data past the end of the file", Riff({fmt, ChunkHeader("data", 1000), Samples(8)}),
             "BadFormat: premature end of file"},
            {"chunk header cut short", Riff({fmt, data, Bytes{'L', 'I', 'S'}}), "BadFormat: premature end of file"},
            {"format body cut short", Riff({ChunkHeader("fmt ", 16), Bytes(10)}), "BadFormat: premature end of file"},
            {"odd final chunk without its pad byte", Riff({fmt, data, Chunk("JUNK", Samples(3), false)}),
             "BadFormat: premature end of file"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Compares the whole text, so rewording an exception message in the reader means
            // changing this table too.
            EXPECT_EQ(Refusal(c.file), c.text);
        }
    }

    TEST(WAVReader, WalksEveryChunkWithPadBytes)
    {
        // Has to be in place before the file is decoded, since the warning checked below is logged
        // while the chunks are walked.
        core::test::CaptureSink sink;
        core::test::ScopedSink scoped(sink);

        const Bytes samples = Samples(12);
        // Odd chunks before and after the data, a known and an unknown one
        // after it, and a final chunk that lies beyond the RIFF size.
        const Bytes file = Riff({Chunk("bext", Samples(5)), Chunk("fmt ", FormatBody({.channels = 1})),
                                 Chunk("LIST", Samples(3)), Chunk("data", samples), Chunk("LIST", Samples(7)),
                                 Chunk("abcd", Samples(1)), Chunk("cue ", Samples(2))},
                                4 + 14);
        // The RIFF size given is 18: 4 for "WAVE" and 14 for the bext chunk, 8 + 5 + 1 pad. The
        // format and data chunks already lie beyond it, so getting all six frames shows that the
        // walk runs to the end of the stream, not to the RIFF size.
        const PcmBuffer out = Decode(file);
        EXPECT_EQ(out.Frames(), 6u);
        EXPECT_EQ(BufferBytes(out), samples);

        // Keeps just the messages that mention RIFF, with the level in front, so that unrelated
        // log output cannot disturb the comparison.
        std::vector<std::string> warnings;
        for (const auto& m : sink.messages)
            if (m.text.find("RIFF") != std::string::npos)
                warnings.push_back(std::to_string(m.level) + " " + m.text);
        // Exactly one warning: bext, LIST and cue are passed over without one.
        EXPECT_EQ(warnings, std::vector<std::string>{"2 Unrecognised RIFF chunk: 'abcd', skipping"});
    }

    TEST(WAVReader, AnEmptyDataChunkGivesNoFrames)
    {
        const Bytes file = Riff({Chunk("fmt ", FormatBody({})), Chunk("data", {})});
        core::MemoryStream stream(file.data(), file.size());
        WAVReader reader(stream);
        PcmBuffer out;
        out.SetChannels(2);
        // Fifty leftover frames, which decoding an empty data chunk must clear rather than leave
        // in place.
        out.Resize(50);
        reader.DecodeAll(out);
        EXPECT_EQ(out.Frames(), 0u);
        EXPECT_EQ(out.Bytes().Count(), 0u);
        reader.DecodeAll(out);
        EXPECT_EQ(out.Frames(), 0u);
    }

    // A stream over bytes whose end can be moved in after the reader checked them.
    class ShrinkingStream final : public core::Stream
    {
    public:
        explicit ShrinkingStream(const Bytes& bytes) : m_bytes(bytes), m_length(bytes.size()) {}
        // Moves the reported end alone; the bytes and the position stay, so the position may then
        // lie past the end. The length must not exceed the size of the bytes, because ReadSome
        // relies on it as its bound.
        void CutTo(uint64_t length) { m_length = length; }

        bool CanRead() const override { return true; }
        bool CanWrite() const override { return false; }
        bool CanSeek() const override { return true; }
        bool HasLength() const override { return true; }
        uint64_t ReadSome(void* buffer, uint64_t size) override
        {
            // The position is compared first because the subtraction is unsigned and would wrap to
            // a huge count once a cut has left the position past the end.
            const uint64_t n = m_position >= m_length ? 0 : std::min<uint64_t>(size, m_length - m_position);
            std::memcpy(buffer, m_bytes.data() + m_position, n);
            m_position += n;
            // Running out gives a short count or 0, not an exception; turning that into
            // EndOfStream is left to the caller.
            return n;
        }
        bool AtEnd() override { return m_position >= m_length; }
        uint64_t Length() override { return m_length; }
        uint64_t Position() override { return m_position; }
        void Seek(uint64_t position) override { m_position = position; }

    private:
        // A reference, not a copy: the vector has to outlive the stream, so a temporary must not
        // be passed.
        const Bytes& m_bytes;
        uint64_t m_length;
        uint64_t m_position = 0;
    };

    TEST(WAVReader, ALostDataChunkFailsDecodeAllWithTheBufferSized)
    {
        const Bytes file = Riff({Chunk("fmt ", FormatBody({})), Chunk("data", Samples(16))});
        ShrinkingStream stream(file);
        WAVReader reader(stream);
        // Must follow the construction, or the constructor itself would refuse the file. The file
        // has 12 + 24 + 24 = 60 bytes; cutting it to 52 leaves 8 of the 16 sample bytes.
        stream.CutTo(file.size() - 8);
        PcmBuffer out;
        EXPECT_THROW(reader.DecodeAll(out), core::EndOfStream);
        // The buffer keeps the size promised by the header, 4 frames of 4 bytes, although the read
        // failed. Its contents are not checked.
        EXPECT_EQ(out.Frames(), 4u);
        EXPECT_EQ(out.Bytes().Count(), 16u);
    }

    // Every cut of a valid file is refused as cut short (or, at a chunk's
    // end, for what it lacks), and seeded
    // mutations give an answer each: a reader whose DecodeAll delivers
    // exactly its frames, or a core::Exception.
    TEST(WAVReader, HostileFilesGetAnAnswer)
    {
        // The samples are 24-bit stereo with 20 valid bits: 6 bytes per frame, 40 frames.
        const Bytes file = Riff({Chunk("fmt ", ExtensibleBody({.channels = 2, .bits = 24}, 1, 20)),
                                 Chunk("LIST", Samples(9)), Chunk("data", Samples(6 * 40)), Chunk("JUNK", Samples(5))});
        // Chunks end at 60 (format), 78 (LIST), 326 (data) and 340.
        for (size_t length = 0; length < file.size(); ++length)
        {
            const Bytes cut(file.begin(), file.begin() + length);
            // At 326 the format and data are complete and the cut falls between chunks, so the
            // file is accepted without its JUNK chunk. One byte more begins a chunk header and
            // makes it cut short again.
            const char* expected = length == 60 || length == 78 ? "BadFormat: no data chunk in file"
                                   : length == 326             ? ""
                                                               : "BadFormat: premature end of file";
            ASSERT_EQ(Refusal(cut), expected) << length;
        }

        // Collects the warnings that altered chunk ids can cause, keeping them out of the test
        // output.
        core::test::CaptureSink quiet;
        core::test::ScopedSink scoped(quiet);
        // The fixed seed gives the same mutations on each run, so a failing round can be
        // reproduced.
        std::mt19937 random(20261218);
        int accepted = 0;
        for (int round = 0; round < 3000; ++round)
        {
            // Each round starts from the intact file, so changes do not pile up.
            Bytes mutated = file;
            // One to four writes, aimed at the first 80 bytes: the RIFF header, the format and
            // LIST chunks and the first two bytes of the data id. A write may repeat the old value
            // or hit the same place twice.
            const int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i)
                mutated[random() % 80] = uint8_t(random());
            core::MemoryStream stream(mutated.data(), mutated.size());
            try
            {
                // Refusing in the constructor or in DecodeAll is equally acceptable. Another
                // exception type, such as std::bad_alloc from an absurd size, is not caught and
                // fails the test.
                WAVReader reader(stream);
                PcmBuffer out;
                reader.DecodeAll(out);
                // Widened first so that the product is computed in 64 bits.
                ASSERT_EQ(out.Bytes().Count(), uint64_t(out.Frames()) * out.Channels() * (out.BitsPerSample() / 8));
                // A forged size must not make the reader deliver more bytes than the file holds.
                ASSERT_LE(out.Bytes().Count(), mutated.size());
                ++accepted;
            }
            catch (const core::Exception&)
            {
            }
        }
        // Without this the loop could pass with every file refused and the size checks never run.
        EXPECT_GT(accepted, 0) << "some mutations only touch bytes the reader does not check";
    }
}

namespace
{
    // Files ffmpeg writes in every sample format, extensible headers, fact and metadata chunks
    // included, deliver the samples ffmpeg itself reads from them.
    TEST(WAVReader, FilesOfAnotherWriterDeliverTheirSamples)
    {
        struct Fixture
        {
            const char* name;
            uint16_t formatTag;
            uint32_t channels;
            uint8_t bits;
        };
        const Fixture fixtures[] = {
            {"wav-u8-stereo", 1, 2, 8},   {"wav-s16-mono", 1, 1, 16},   {"wav-s24-stereo", 1, 2, 24},
            {"wav-s32-5.1", 1, 6, 32},    {"wav-f32-stereo", 3, 2, 32}, {"wav-f64-mono", 3, 1, 64},
        };
        for (const Fixture& fixture : fixtures)
        {
            SCOPED_TRACE(fixture.name);
            const std::vector<uint8_t> file = core::test::ReadDataFile(std::string("data/audio/") + fixture.name + ".wav");
            const std::vector<uint8_t> reference =
                core::test::ReadDataFile(std::string("data/audio/") + fixture.name + ".ref");
            // An empty reference would match a reader that delivers nothing, so the test stops
            // here instead.
            ASSERT_FALSE(file.empty());
            ASSERT_FALSE(reference.empty());
            core::MemoryStream stream;
            stream.WriteAll(file.data(), file.size());
            // Writing leaves the position after the last byte; without the seek the reader would
            // start at the end.
            stream.Seek(0);
            vyr::audio::wav::WAVReader reader(stream);
            EXPECT_EQ(fixture.formatTag, reader.FormatTag());
            EXPECT_EQ(fixture.channels, reader.Channels());
            // The fixtures share one sample rate, which is why it is not a column of the table.
            EXPECT_EQ(22050u, reader.SampleRate());
            EXPECT_EQ(fixture.bits, reader.BitsPerSample());
            vyr::audio::PcmBuffer out;
            reader.DecodeAll(out);
            // Has to stop the test on a mismatch, because the memcmp below reads reference.size()
            // bytes from both sides.
            ASSERT_EQ(reference.size(), out.Bytes().Count());
            EXPECT_EQ(0, std::memcmp(reference.data(), out.Data(), reference.size()));
        }
    }
}
}
