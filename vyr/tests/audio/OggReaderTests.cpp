#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/ogg/OggReader.h"
#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/vorbis/VorbisChannelOrder.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ogg_reader_tests
{
namespace
{
    using namespace vyr::audio;
    using Bytes = std::vector<uint8_t>;

    std::string MessageOf(const core::Exception& e)
    {
        const auto message = e.Message();
        return std::string(message.Data(), message.Data() + message.Length());
    }

    core::MemoryStream StreamOf(const Bytes& bytes)
    {
        core::MemoryStream stream;
        stream.WriteAll(bytes.data(), bytes.size());
        stream.Seek(0);
        return stream;
    }

    struct OggPage
    {
        uint8_t flags = 0;
        int64_t granule = 0;
        uint32_t serial = 0;
        std::vector<uint8_t> lacing;
        Bytes body;
    };

    uint32_t PageCrc(const Bytes& bytes)
    {
        uint32_t crc = 0;
        for (uint8_t byte : bytes)
        {
            crc ^= uint32_t(byte) << 24;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
        return crc;
    }

    std::vector<OggPage> ReadPages(const Bytes& file)
    {
        std::vector<OggPage> pages;
        size_t at = 0;
        while (at + 27 <= file.size())
        {
            OggPage page;
            page.flags = file[at + 5];
            std::memcpy(&page.granule, file.data() + at + 6, 8);
            std::memcpy(&page.serial, file.data() + at + 14, 4);
            const uint32_t segments = file[at + 26];
            page.lacing.assign(file.begin() + long(at + 27), file.begin() + long(at + 27 + segments));
            size_t length = 0;
            for (uint8_t lace : page.lacing)
                length += lace;
            const size_t body = at + 27 + segments;
            page.body.assign(file.begin() + long(body), file.begin() + long(body + length));
            pages.push_back(page);
            at = body + length;
        }
        return pages;
    }

    Bytes WritePages(const std::vector<OggPage>& pages)
    {
        Bytes file;
        uint32_t sequence = 0;
        for (const OggPage& page : pages)
        {
            Bytes bytes = {'O', 'g', 'g', 'S', 0, page.flags};
            for (int i = 0; i < 8; ++i)
                bytes.push_back(uint8_t(uint64_t(page.granule) >> (8 * i)));
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(page.serial >> (8 * i)));
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(sequence >> (8 * i)));
            ++sequence;
            bytes.insert(bytes.end(), 4, 0);
            bytes.push_back(uint8_t(page.lacing.size()));
            bytes.insert(bytes.end(), page.lacing.begin(), page.lacing.end());
            bytes.insert(bytes.end(), page.body.begin(), page.body.end());
            const uint32_t crc = PageCrc(bytes);
            for (int i = 0; i < 4; ++i)
                bytes[22 + i] = uint8_t(crc >> (8 * i));
            file.insert(file.end(), bytes.begin(), bytes.end());
        }
        return file;
    }

    Bytes Fixture(const char* name)
    {
        return core::test::ReadDataFile(std::string("data/audio/") + name);
    }

    std::vector<int16_t> ReferenceSamples(const char* name)
    {
        const Bytes bytes = Fixture(name);
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return samples;
    }

    // The samples of a whole file, decoded with the default budget.
    PcmBuffer DecodedWhole(const Bytes& file)
    {
        core::MemoryStream stream = StreamOf(file);
        ogg::OggReader reader(stream);
        PcmBuffer out;
        reader.DecodeAll(out);
        return out;
    }

    std::string Refusal(const Bytes& file, bool decode = false)
    {
        core::MemoryStream stream = StreamOf(file);
        try
        {
            ogg::OggReader reader(stream);
            if (decode)
            {
                PcmBuffer out;
                reader.DecodeAll(out);
            }
            return "accepted";
        }
        catch (const core::Exception& e)
        {
            return MessageOf(e);
        }
    }

    // Whole files decode to the reference decoder's samples, of exactly its
    // length (both ends trimmed by the granule positions), and a second
    // DecodeAll gives the same.
    TEST(OggReader, VorbisFilesMatchTheReference)
    {
        const char* names[] = {"vorbis-mono-q3",  "vorbis-stereo-q6", "vorbis-stereo-clicks", "vorbis-mono-q-1",
                               "vorbis-stereo-q10", "vorbis-5.1-q2",  "vorbis-8k-mono",
                               "vorbis-floor0-residue0-mono", "vorbis-floor0-residue2-stereo"};
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            core::MemoryStream stream = StreamOf(Fixture((std::string(name) + ".ogg").c_str()));
            ogg::OggReader reader(stream);
            EXPECT_TRUE(reader.IsVorbis());
            EXPECT_EQ(3u, reader.FormatTag());
            EXPECT_EQ(32u, reader.BitsPerSample());
            PcmBuffer out;
            reader.DecodeAll(out);
            EXPECT_EQ(reader.Channels(), out.Channels());
            EXPECT_EQ(reader.SampleRate(), out.SampleRate());
            EXPECT_EQ(3u, out.FormatTag());
            const std::vector<int16_t> reference = ReferenceSamples((std::string(name) + ".ref").c_str());
            ASSERT_EQ(reference.size(), out.Frames() * out.Channels());
            const float* samples = reinterpret_cast<const float*>(out.Data());
            int worst = 0;
            // The reference keeps the stream's channel order, ours the engine's.
            const uint32_t channels = out.Channels();
            for (size_t i = 0; i < reference.size(); ++i)
            {
                const double scaled = std::floor(double(samples[i]) * 32768.0 + 0.5);
                const int ours = int(scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : scaled);
                const size_t at = i - i % channels + vorbis::VorbisChannelOfOutput(channels, uint32_t(i % channels));
                worst = std::max(worst, std::abs(ours - reference[at]));
            }
            EXPECT_LE(worst, 1);
            PcmBuffer again;
            reader.DecodeAll(again);
            ASSERT_EQ(out.Bytes().Count(), again.Bytes().Count());
            EXPECT_EQ(0, std::memcmp(out.Data(), again.Data(), out.Bytes().Count()));
        }
    }

    // Pages of another logical stream, before and after the chosen one's first
    // page, are passed over; their CRCs still count.
    TEST(OggReader, OtherStreamsArePassedOver)
    {
        const Bytes file = Fixture("vorbis-mono-q3.ogg");
        std::vector<OggPage> pages = ReadPages(file);
        OggPage other;
        other.flags = 2;
        other.serial = 77;
        other.lacing = {10};
        other.body = Bytes(10, 'x');
        std::vector<OggPage> mixed = {other};
        for (size_t i = 0; i < pages.size(); ++i)
        {
            mixed.push_back(pages[i]);
            if (i == 1 || i == 3)
            {
                OggPage more = other;
                more.flags = 0;
                mixed.push_back(more);
            }
        }
        const Bytes combined = WritePages(mixed);
        const PcmBuffer expected = DecodedWhole(file);
        core::MemoryStream mixedStream = StreamOf(combined);
        ogg::OggReader reader(mixedStream);
        PcmBuffer out;
        reader.DecodeAll(out);
        ASSERT_EQ(expected.Bytes().Count(), out.Bytes().Count());
        EXPECT_EQ(0, std::memcmp(expected.Data(), out.Data(), out.Bytes().Count()));

        // A CRC mismatch in the other stream's page fails the whole file.
        Bytes damaged = combined;
        damaged[27 + 1 + 3] ^= 1;
        EXPECT_EQ("damaged Ogg page", Refusal(damaged));
    }

    // The buffer is sized from the last page's granule position before decoding; a position far
    // above the frames, one too large to believe and one below them decode the same samples as
    // the file itself, trimmed as the position says.
    TEST(OggReader, LastGranulePositionOnlySizesTheBuffer)
    {
        const Bytes file = Fixture("vorbis-stereo-q6.ogg");
        const PcmBuffer expected = DecodedWhole(file);
        const uint64_t frameBytes = uint64_t(expected.Channels()) * 4;
        ASSERT_GT(expected.Frames(), 5000u);
        const std::vector<OggPage> pages = ReadPages(file);
        const int64_t last = pages.back().granule;

        struct Case
        {
            const char* name;
            int64_t granule;
            uint64_t frames;
        };
        const Case cases[] = {
            {"far above", last + 300000, expected.Frames()},
            {"past belief", int64_t(1) << 50, expected.Frames()},
            {"below", 5000, 5000},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            std::vector<OggPage> edited = pages;
            edited.back().granule = c.granule;
            core::MemoryStream stream = StreamOf(WritePages(edited));
            ogg::OggReader reader(stream);
            PcmBuffer out;
            reader.DecodeAll(out);
            ASSERT_EQ(c.frames, out.Frames());
            EXPECT_EQ(0, std::memcmp(expected.Data(), out.Data(), c.frames * frameBytes));
        }
    }

    // DecodeAll refuses a stream whose samples pass the output budget instead of growing past it,
    // whether its last granule position tells the truth or claims more than the budget; within the
    // budget (room for its frames and one more packet) the same file decodes whole.
    TEST(OggReader, OutputStaysWithinTheBudget)
    {
        const Bytes file = Fixture("vorbis-stereo-q6.ogg");
        const PcmBuffer expected = DecodedWhole(file);
        const uint64_t frameBytes = uint64_t(expected.Channels()) * 4;
        std::vector<OggPage> pages = ReadPages(file);
        pages.back().granule = int64_t(1) << 40;
        const Bytes claimingMore = WritePages(pages);

        struct Case
        {
            const char* name;
            const Bytes* file;
            uint64_t budget;
            bool decodes;
        };
        const Case cases[] = {
            {"half its size", &file, expected.Frames() / 2 * frameBytes, false},
            {"below one packet", &file, 100 * frameBytes, false},
            {"room for it", &file, (expected.Frames() + 2 * 4096) * frameBytes, true},
            {"claiming more, within", &claimingMore, (expected.Frames() + 2 * 4096) * frameBytes, true},
            {"claiming more, short", &claimingMore, expected.Frames() / 2 * frameBytes, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            core::MemoryStream stream = StreamOf(*c.file);
            ogg::OggReader reader(stream, c.budget);
            PcmBuffer out;
            if (!c.decodes)
            {
                try
                {
                    reader.DecodeAll(out);
                    ADD_FAILURE() << "decoded past the budget";
                }
                catch (const ogg::BadFormat& e)
                {
                    EXPECT_EQ("Ogg Vorbis stream that decodes past the output budget", MessageOf(e));
                }
                EXPECT_EQ(0u, out.Frames());
                continue;
            }
            reader.DecodeAll(out);
            ASSERT_EQ(expected.Frames(), out.Frames());
            EXPECT_EQ(0, std::memcmp(expected.Data(), out.Data(), out.Bytes().Count()));
        }
    }

    // oggenc's 7.1 (at its lowest and highest quality) with its identification header patched to
    // say 9 channels: the packets hold the floors and residues of 8, and what a decoder reads for a
    // ninth is the start of the residues, which decoded as a ninth channel of noise at an RMS of 10
    // (peaks of 180). The setup has no coupling whose widths the count would change, so only the
    // packets tell: none ends in its last byte, and the file is refused. The same files as they were
    // made decode.
    TEST(OggReader, RefusesPacketsThatDoNotHoldTheChannelsOfTheHeader)
    {
        for (const char* name : {"vorbis-order-7.1.ogg", "vorbis-order-7.1-q10.ogg"})
        {
            SCOPED_TRACE(name);
            std::vector<OggPage> pages = ReadPages(Fixture(name));
            ASSERT_FALSE(pages.empty());
            EXPECT_EQ(8u, DecodedWhole(WritePages(pages)).Channels());
            ASSERT_EQ(8, pages[0].body[11]);
            pages[0].body[11] = 9;
            EXPECT_EQ("Vorbis audio packets that do not hold the channels the identification header names",
                      Refusal(WritePages(pages), true));
        }
    }

    TEST(OggReader, Refusals)
    {
        const Bytes file = Fixture("vorbis-stereo-q6.ogg");
        const std::vector<OggPage> pages = ReadPages(file);
        ASSERT_GE(pages.size(), 3u);

        struct Case
        {
            const char* what;
            Bytes file;
            const char* message;
            bool decode;
        };
        std::vector<Case> cases;
        cases.push_back({"empty", Bytes(), "Ogg file without an Opus or Vorbis stream", false});
        cases.push_back({"cut in a page header", Bytes(file.begin(), file.begin() + 20), "Ogg file breaks off in a page", false});
        Bytes notOgg = file;
        notOgg[0] = 'X';
        cases.push_back({"capture pattern", notOgg, "not an Ogg page", false});
        Bytes version = file;
        version[4] = 1;
        cases.push_back({"version", version, "Ogg page of an unknown version", false});
        Bytes crc = file;
        crc[40] ^= 0x10;
        cases.push_back({"checksum", crc, "damaged Ogg page", false});
        cases.push_back({"cut in the body", Bytes(file.begin(), file.end() - 5), "Ogg file breaks off in a page", true});

        std::vector<OggPage> edited = pages;
        edited[0].granule = 1;
        cases.push_back({"identification granule", WritePages(edited), "Vorbis identification header not alone on its Ogg page", false});
        edited = pages;
        edited[0].flags = 0;
        cases.push_back({"no first-page flag", WritePages(edited), "Ogg file without an Opus or Vorbis stream", false});
        edited = pages;
        edited[1].flags |= 1;
        cases.push_back({"continued header page", WritePages(edited), "Vorbis headers not on pages of their own", false});
        edited = std::vector<OggPage>(pages.begin(), pages.begin() + 1);
        cases.push_back({"headers missing", WritePages(edited), "Ogg file ends before the Vorbis headers do", false});
        // A last page holding only the comment header.
        edited = std::vector<OggPage>(pages.begin(), pages.begin() + 2);
        {
            OggPage& comment = edited[1];
            size_t k = 0;
            size_t length = 0;
            while (comment.lacing[k] == 255)
                length += comment.lacing[k++];
            length += comment.lacing[k];
            comment.lacing.resize(k + 1);
            comment.body.resize(length);
            comment.flags |= 4;
        }
        cases.push_back({"stream ends in headers", WritePages(edited), "Vorbis stream ends in its headers", false});
        edited = pages;
        edited[2].flags |= 1;
        cases.push_back({"audio page continuing nothing", WritePages(edited), "Ogg page that does not follow on from the one before", true});
        edited = pages;
        edited.back().lacing.back() = 255;
        {
            size_t length = 0;
            for (uint8_t lace : edited.back().lacing)
                length += lace;
            edited.back().body.resize(length, 0);
        }
        edited.back().flags &= ~4;
        cases.push_back({"ends in a packet", WritePages(edited), "Ogg file ends in a packet", true});

        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.message, Refusal(c.file, c.decode));
        }
    }

    std::vector<float> FloatReference(const char* name)
    {
        const Bytes bytes = Fixture(name);
        std::vector<float> samples(bytes.size() / 4);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
        return samples;
    }

    // map, when given, names the reference's slot of each of our output slots.
    double SignalToNoise(const float* ours, const std::vector<float>& reference, uint32_t channels = 1,
                         const uint8_t* map = nullptr)
    {
        double signal = 0;
        double noise = 0;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            const size_t slot = i % channels;
            const double r = reference[i - slot + (map ? map[slot] : slot)];
            signal += r * r;
            noise += (r - ours[i]) * (r - ours[i]);
        }
        return noise == 0 ? 200 : 10 * std::log10(signal / noise);
    }

    // Our output of mapping family 1 stands in the engine's order, which is WAV's: left, right,
    // centre, LFE, then the back pair or back centre, then the side pair. opusdec's raw output keeps
    // the header's Vorbis order (left, centre, right, the surround pairs, LFE last); its WAV output,
    // the reference of the files of 3 to 8 channels, is in WAV order. Each entry names the
    // reference's slot of each of our slots.
    const uint8_t FromVorbis51[] = {0, 2, 1, 5, 3, 4};

    // Ogg Opus files of opusenc and ffmpeg (CELT frames of 2.5 to 20 ms, mono to 7.1 with a tone of
    // its own in each channel; SILK and hybrid speech; the voip application) and of the seeded
    // multistream writer (families 255 and 2, whose channels keep the header's order) decode to
    // opusdec's samples, of exactly its length: pre-skip dropped, the end trimmed by the last
    // granule position. CELT: 60 dB, the float rounding of two decoders of the same arithmetic;
    // with SILK 15 dB, since SILK's upsampler to 48 kHz is this program's own. The multistream
    // references are opusdec's decodes of the single streams, which end where their own files do,
    // so only their length is compared.
    TEST(OggReader, OpusFilesMatchTheReference)
    {
        const struct
        {
            const char* name;
            uint32_t channels;
            double snr;
            bool sameLength;
            const uint8_t* map = nullptr;
        } cases[] = {{"opus-celt-stereo-lowdelay", 2, 60, true},
                     {"opus-celt-mono-2.5ms", 1, 60, true},
                     {"opus-celt-stereo-clicks-5ms", 2, 60, true},
                     {"opus-celt-stereo-256k", 2, 60, true},
                     {"opus-celt-3ch", 3, 60, true},
                     {"opus-celt-4ch", 4, 60, true},
                     {"opus-celt-5ch", 5, 60, true},
                     {"opus-celt-5.1", 6, 60, true, FromVorbis51},
                     {"opus-celt-7ch", 7, 60, true},
                     {"opus-celt-8ch", 8, 60, true},
                     {"opus-silk-mono-12k", 1, 15, true},
                     {"opus-hybrid-mono-32k", 1, 15, true},
                     {"opus-hybrid-stereo-48k", 2, 15, true},
                     {"opus-voip-mono-16k", 1, 15, true},
                     {"opus-family255-5ch", 5, 15, false},
                     {"opus-family2-4ch", 4, 60, false}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Bytes file = Fixture((std::string(c.name) + ".opus").c_str());
            const std::vector<float> reference = FloatReference((std::string(c.name) + ".ref").c_str());
            ASSERT_FALSE(file.empty());
            ASSERT_FALSE(reference.empty());
            core::MemoryStream stream = StreamOf(file);
            ogg::OggReader reader(stream);
            EXPECT_FALSE(reader.IsVorbis());
            EXPECT_EQ(c.channels, reader.Channels());
            PcmBuffer out;
            reader.DecodeAll(out);
            EXPECT_EQ(48000u, out.SampleRate());
            if (c.sameLength)
                ASSERT_EQ(reference.size() / c.channels, out.Frames());
            else
                ASSERT_GE(out.Frames(), reference.size() / c.channels);
            const double snr = SignalToNoise(reinterpret_cast<const float*>(out.Data()), reference, c.channels, c.map);
            EXPECT_GE(snr, c.snr);
            std::printf("%s: %.1f dB against opusdec\n", c.name, snr);
            // A second decode starts again from a fresh decoder.
            PcmBuffer again;
            reader.DecodeAll(again);
            ASSERT_EQ(out.Frames(), again.Frames());
            EXPECT_EQ(0, std::memcmp(out.Data(), again.Data(), out.Frames() * c.channels * 4));
        }
    }

    // Granule positions and pre-skip at the ends of their ranges neither wrap nor reach past the
    // decoded frames.
    TEST(OggReader, OpusTrimmingAtTheExtremes)
    {
        const Bytes file = Fixture("opus-celt-stereo-256k.opus");
        ASSERT_FALSE(file.empty());
        const uint64_t frames = DecodedWhole(file).Frames();
        std::vector<OggPage> pages = ReadPages(file);
        ASSERT_EQ(pages.size(), 3u);
        // The audio page split after its first ten packets, so that the first and last granule
        // positions stand on different pages.
        {
            OggPage& audio = pages[2];
            size_t packets = 0;
            size_t laces = 0;
            size_t bytes = 0;
            while (packets < 10 && laces < audio.lacing.size())
            {
                bytes += audio.lacing[laces];
                if (audio.lacing[laces++] < 255)
                    ++packets;
            }
            OggPage second = audio;
            second.lacing.assign(audio.lacing.begin() + long(laces), audio.lacing.end());
            second.body.assign(audio.body.begin() + long(bytes), audio.body.end());
            audio.lacing.resize(laces);
            audio.body.resize(bytes);
            audio.flags = 0;
            audio.granule = 10 * 960;
            pages.push_back(second);
        }
        ASSERT_EQ(std::to_string(frames), std::to_string(DecodedWhole(WritePages(pages)).Frames()));
        auto decode = [](const std::vector<OggPage>& edited) -> std::string {
            try
            {
                return std::to_string(DecodedWhole(WritePages(edited)).Frames());
            }
            catch (const core::Exception& e)
            {
                return MessageOf(e);
            }
        };
        // The largest pre-skip drops everything.
        std::vector<OggPage> edited = pages;
        edited[0].body[10] = 0xFF;
        edited[0].body[11] = 0xFF;
        EXPECT_EQ("0", decode(edited));
        // Granule positions at the top of the range: no wrap, at most the frames decoded.
        edited = pages;
        for (size_t i = 2; i < edited.size(); ++i)
            edited[i].granule = std::numeric_limits<int64_t>::max() - int64_t(edited.size() - 1 - i);
        const std::string top = decode(edited);
        ASSERT_FALSE(top.empty());
        ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(top[0]))) << top;
        EXPECT_LE(std::stoull(top), frames);
        // The most negative first granule position saturates and is refused as before its packets.
        edited = pages;
        edited[2].granule = std::numeric_limits<int64_t>::min();
        EXPECT_EQ("first Ogg page of Opus with a granule position before its packets", decode(edited));
        // A negative last granule position keeps every frame but the pre-skip.
        edited = pages;
        edited.back().granule = std::numeric_limits<int64_t>::min() + 1;
        const uint64_t preSkip = uint64_t(pages[0].body[10]) | uint64_t(pages[0].body[11]) << 8;
        EXPECT_GE(std::stoull(decode(edited)), frames);
        EXPECT_EQ(0u, (std::stoull(decode(edited)) + preSkip) % 960) << "whole packets of 20 ms";
    }

    // Tiny packets of 120 ms each (48 empty frames of 2.5 ms: concealment) cannot decode past the
    // output budget; Opus packets of a damaged file are refused, not concealed.
    TEST(OggReader, OpusOutputStaysWithinTheBudget)
    {
        const Bytes file = Fixture("opus-celt-stereo-256k.opus");
        std::vector<OggPage> pages = ReadPages(file);
        ASSERT_EQ(3u, pages.size());
        OggPage audio;
        audio.serial = pages[2].serial;
        audio.flags = 4;
        audio.granule = -1;
        const uint8_t tiny[2] = {uint8_t(16 << 3 | 4 | 3), 48};
        for (int i = 0; i < 250; ++i)
        {
            audio.lacing.push_back(2);
            audio.body.insert(audio.body.end(), tiny, tiny + 2);
        }
        pages[2] = audio;
        const Bytes bomb = WritePages(pages);
        const uint64_t budget = uint64_t(2) << 20;
        core::MemoryStream stream = StreamOf(bomb);
        ogg::OggReader reader(stream, budget);
        PcmBuffer out;
        try
        {
            reader.DecodeAll(out);
            ADD_FAILURE() << "decoded past the budget";
        }
        catch (const ogg::BadFormat& e)
        {
            EXPECT_EQ("Ogg Opus stream that decodes past the output budget", MessageOf(e));
        }
        // Within a budget large enough the same file decodes to 250 x 120 ms of concealment.
        core::MemoryStream again = StreamOf(bomb);
        ogg::OggReader roomy(again, uint64_t(64) << 20);
        roomy.DecodeAll(out);
        EXPECT_EQ(250u * 5760 - 312, out.Frames());
    }

    // Seeded mutations of the Opus fixtures' audio pages (CRCs made right again, so that the
    // decoder sees the damage): every one gets an answer, a clear error or some samples.
    TEST(OggReader, MutatedOpusFilesGetAnAnswer)
    {
        core::test::SeededRandom random{0x5EED0915};
        int refused = 0, decoded = 0;
        for (const char* name : {"opus-celt-stereo-lowdelay.opus", "opus-celt-mono-2.5ms.opus", "opus-celt-5.1.opus"})
        {
            const std::vector<OggPage> pages = ReadPages(Fixture(name));
            for (int round = 0; round < 40; ++round)
            {
                std::vector<OggPage> edited = pages;
                OggPage& page = edited[2 + random.Below(edited.size() - 2)];
                const size_t flips = 1 + random.Below(8);
                for (size_t f = 0; f < flips && !page.body.empty(); ++f)
                    page.body[random.Below(page.body.size())] ^= uint8_t(1 + random.Below(255));
                if (random.Below(4) == 0 && !page.lacing.empty())
                {
                    // A packet cut short or run together with the next.
                    const size_t at = random.Below(page.lacing.size());
                    const uint8_t old = page.lacing[at];
                    page.lacing[at] = uint8_t(random.Below(old + 1));
                    page.body.resize(page.body.size() - (old - page.lacing[at]));
                }
                const Bytes bytes = WritePages(edited);
                core::MemoryStream stream = StreamOf(bytes);
                try
                {
                    ogg::OggReader reader(stream, uint64_t(16) << 20);
                    PcmBuffer out;
                    reader.DecodeAll(out);
                    ++decoded;
                    const float* samples = reinterpret_cast<const float*>(out.Data());
                    for (uint64_t i = 0; i < out.Frames() * out.Channels(); ++i)
                        ASSERT_TRUE(std::isfinite(samples[i])) << name << " round " << round;
                }
                catch (const core::Exception& e)
                {
                    ++refused;
                    EXPECT_FALSE(MessageOf(e).empty());
                }
            }
        }
        EXPECT_GT(decoded, 0);
        EXPECT_GT(refused, 0);
    }

    // An Ogg Opus file's headers are read and checked.
    TEST(OggReader, OpusHeaders)
    {
        const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
        const Bytes tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0};
        std::vector<OggPage> pages(2);
        pages[0].flags = 2;
        pages[0].serial = 5;
        pages[0].lacing = {uint8_t(head.size())};
        pages[0].body = head;
        pages[1].serial = 5;
        pages[1].lacing = {uint8_t(tags.size())};
        pages[1].body = tags;
        core::MemoryStream stream = StreamOf(WritePages(pages));
        ogg::OggReader reader(stream);
        EXPECT_FALSE(reader.IsVorbis());
        EXPECT_EQ(2u, reader.Channels());
        EXPECT_EQ(48000u, reader.SampleRate());
        PcmBuffer out;
        reader.DecodeAll(out);
        EXPECT_EQ(0u, out.Frames()) << "no audio packets";

        std::vector<OggPage> edited = pages;
        edited[1].body[4] = 'X';
        EXPECT_EQ("Opus stream without its comment header", Refusal(WritePages(edited)));
        edited = pages;
        edited[0].body[9] = 0;
        EXPECT_EQ("damaged Opus header", Refusal(WritePages(edited)));
        edited = pages;
        edited[0].lacing = {uint8_t(head.size()), 1};
        edited[0].body.push_back(0);
        EXPECT_EQ("Opus header not alone on its Ogg page", Refusal(WritePages(edited)));
        edited = pages;
        edited.resize(1);
        EXPECT_EQ("Ogg file ends before the Opus comment header does", Refusal(WritePages(edited)));
    }

    TEST(OpusPacket, IdentificationHeaders)
    {
        const auto header = [](uint8_t channels, uint8_t family, Bytes tail = {}) {
            Bytes h = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, family};
            h.insert(h.end(), tail.begin(), tail.end());
            return h;
        };
        const auto refusal = [](const Bytes& h) -> std::string {
            try
            {
                opus::ParseIdentificationHeader(h.data(), h.size());
                return "accepted";
            }
            catch (const core::Exception& e)
            {
                return MessageOf(e);
            }
        };
        const opus::IdentificationHeader stereo = opus::ParseIdentificationHeader(header(2, 0).data(), 19);
        EXPECT_EQ(1u, stereo.streamCount);
        EXPECT_EQ(1u, stereo.coupledCount);
        EXPECT_EQ(0, stereo.channelMapping[0]);
        EXPECT_EQ(1, stereo.channelMapping[1]);
        EXPECT_EQ(312u, stereo.preSkip);
        EXPECT_EQ("Opus header of more than two channels without a mapping", refusal(header(3, 0)));
        EXPECT_EQ("Opus header of no channels", refusal(header(0, 0)));
        Bytes cut = header(2, 0);
        cut.pop_back();
        EXPECT_EQ("Not an Opus identification header", refusal(cut));
        Bytes version = header(2, 0);
        version[8] = 16;
        EXPECT_EQ("Opus header of an unknown version", refusal(version));
        EXPECT_EQ("Opus channel mapping family 3 (a demixing matrix)", refusal(header(2, 3)));
        EXPECT_EQ("Opus header of an unknown channel mapping family", refusal(header(2, 254)));
        EXPECT_EQ("Opus header cut short", refusal(header(2, 1, {1, 1, 0})));
        EXPECT_EQ("accepted", refusal(header(2, 1, {1, 1, 0, 1})));
        EXPECT_EQ("Opus header of more than eight channels in Vorbis order", refusal(header(9, 1, Bytes(11, 0))));
        EXPECT_EQ("accepted", refusal(header(9, 255, [] { Bytes t = {9, 0}; t.insert(t.end(), 9, 0); return t; }())));
        EXPECT_EQ("Opus header of a bad stream count", refusal(header(2, 1, {0, 0, 0, 0})));
        EXPECT_EQ("Opus header of a bad stream count", refusal(header(2, 1, {1, 2, 0, 0})));
        EXPECT_EQ("Opus header that maps a channel to no stream", refusal(header(2, 1, {1, 1, 0, 2})));
        EXPECT_EQ("accepted", refusal(header(2, 1, {1, 1, 255, 1})));
        for (uint32_t channels : {1u, 3u, 4u, 6u, 9u, 11u, 225u, 227u})
        {
            Bytes tail = {1, 0};
            tail.insert(tail.end(), channels, 0);
            EXPECT_EQ("accepted", refusal(header(uint8_t(channels), 2, tail))) << channels;
        }
        for (uint32_t channels : {2u, 5u, 7u, 228u})
        {
            Bytes tail = {1, 0};
            tail.insert(tail.end(), channels, 0);
            EXPECT_EQ("Opus header of a channel count that is not ambisonics", refusal(header(uint8_t(channels), 2, tail)))
                << channels;
        }
    }

    TEST(OpusPacket, TocAndFraming)
    {
        const opus::TocInfo silk = opus::DecodeToc(uint8_t(9 << 3));
        EXPECT_EQ(1u, silk.mode);
        EXPECT_EQ(2u, silk.bandwidth);
        EXPECT_EQ(960u, silk.frameSize);
        const opus::TocInfo hybrid = opus::DecodeToc(uint8_t(15 << 3 | 4));
        EXPECT_EQ(2u, hybrid.mode);
        EXPECT_EQ(4u, hybrid.bandwidth);
        EXPECT_EQ(960u, hybrid.frameSize);
        EXPECT_TRUE(hybrid.stereo);
        const opus::TocInfo celt = opus::DecodeToc(uint8_t(16 << 3));
        EXPECT_EQ(3u, celt.mode);
        EXPECT_EQ(0u, celt.bandwidth);
        EXPECT_EQ(120u, celt.frameSize);

        const uint8_t celt20 = uint8_t(31 << 3); // 20 ms
        const auto parse = [](const Bytes& packet, bool selfDelimited, opus::PacketFrames& frames) -> std::string {
            try
            {
                opus::ParsePacket(packet.data(), int64_t(packet.size()), selfDelimited, frames);
                return "accepted";
            }
            catch (const core::Exception& e)
            {
                return MessageOf(e);
            }
        };
        opus::PacketFrames frames;
        EXPECT_EQ("accepted", parse({uint8_t(celt20 | 1), 1, 2, 3, 4}, false, frames));
        EXPECT_EQ(2u, frames.frameCount);
        EXPECT_EQ(2u, frames.frameSizes[0]);
        EXPECT_EQ("Malformed Opus packet", parse({uint8_t(celt20 | 1), 1, 2, 3}, false, frames));
        EXPECT_EQ("Malformed Opus packet", parse({}, false, frames));
        EXPECT_EQ("accepted", parse({uint8_t(celt20 | 2), 2, 9, 9, 8, 8, 8}, false, frames));
        EXPECT_EQ(2u, frames.frameSizes[0]);
        EXPECT_EQ(3u, frames.frameSizes[1]);
        // Code 3: 6 frames of 20 ms pass, 7 do not, nor 49 of 2.5 ms; padding of 254 + 2 bytes.
        EXPECT_EQ("accepted", parse({uint8_t(celt20 | 3), 6, 1, 2, 3, 4, 5, 6}, false, frames));
        EXPECT_EQ(6u, frames.frameCount);
        EXPECT_EQ("Malformed Opus packet", parse({uint8_t(celt20 | 3), 7, 1, 2, 3, 4, 5, 6, 7}, false, frames));
        EXPECT_EQ("Malformed Opus packet", parse({uint8_t(16 << 3 | 3), 49}, false, frames));
        Bytes padded = {uint8_t(celt20 | 3), 0x41, 255, 2, 7, 7};
        padded.insert(padded.end(), 256, 0);
        EXPECT_EQ("accepted", parse(padded, false, frames));
        EXPECT_EQ(1u, frames.frameCount);
        EXPECT_EQ(2u, frames.frameSizes[0]);
        EXPECT_EQ(padded.size(), frames.packetLength);
        // Self-delimited: the last frame's length is explicit and the rest is the next packet's.
        EXPECT_EQ("accepted", parse({celt20, 2, 5, 6, 0xAA, 0xBB}, true, frames));
        EXPECT_EQ(1u, frames.frameCount);
        EXPECT_EQ(2u, frames.frameSizes[0]);
        EXPECT_EQ(4u, frames.packetLength);
        EXPECT_EQ("Malformed Opus packet", parse({celt20, 9, 5, 6}, true, frames));
        // The implicit last frame is at most 1275 bytes.
        Bytes large(1277, 0);
        large[0] = celt20;
        EXPECT_EQ("Malformed Opus packet", parse(large, false, frames));

        EXPECT_EQ(960u, opus::PacketSampleCount(&celt20, 1));
        const uint8_t count3[2] = {uint8_t(celt20 | 3), 6};
        EXPECT_EQ(5760u, opus::PacketSampleCount(count3, 2));
        EXPECT_THROW(opus::PacketSampleCount(count3, 1), opus::BadFormat);
        EXPECT_THROW(opus::PacketSampleCount(count3, 0), opus::BadFormat);
    }
}
}
