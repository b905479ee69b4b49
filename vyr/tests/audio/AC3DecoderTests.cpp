#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/ac3/AC3Decoder.h"
#include "vyr/audio/ac3/AC3Reader.h"
#include "vyr/audio/ac3/Ac3Tables.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ac3_decoder_tests
{
namespace
{
    namespace ac3 = vyr::audio::ac3;
    using Bytes = std::vector<uint8_t>;

    std::vector<float> Floats(const Bytes& bytes)
    {
        std::vector<float> out(bytes.size() / 4);
        if (!out.empty())
            std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    Bytes FixtureFile(const char* name)
    {
        return core::test::ReadDataFile(std::string("data/audio/") + name + ".ac3");
    }

    struct Decoded
    {
        uint32_t channels = 0;
        uint32_t rate = 0;
        std::vector<float> samples;
    };

    Decoded DecodeFile(const Bytes& file)
    {
        core::MemoryStream stream(file.data(), file.size());
        ac3::AC3Reader reader(stream);
        vyr::audio::PcmBuffer buffer;
        reader.DecodeAll(buffer);
        Decoded out;
        out.channels = buffer.Channels();
        out.rate = buffer.SampleRate();
        out.samples.resize(buffer.Bytes().Count() / 4);
        if (!out.samples.empty())
            std::memcpy(out.samples.data(), buffer.Data(), out.samples.size() * 4);
        return out;
    }

    struct Difference
    {
        double snr = 0;
        double rms = 0;
        double peak = 0;
    };

    Difference Compare(const std::vector<float>& ours, const std::vector<float>& reference)
    {
        double error = 0, energy = 0, peak = 0;
        for (size_t i = 0; i < ours.size() && i < reference.size(); ++i)
        {
            const double d = double(ours[i]) - reference[i];
            error += d * d;
            energy += double(reference[i]) * reference[i];
            peak = std::fmax(peak, std::fabs(d));
        }
        Difference out;
        out.snr = error == 0 ? 999.0 : 10.0 * std::log10(energy / error);
        out.rms = std::sqrt(error / double(ours.size() > 0 ? ours.size() : 1));
        out.peak = peak;
        return out;
    }

    struct Fixture
    {
        const char* name;
        uint32_t channels;
        uint32_t rate;
    };

    // Every stream of ffmpeg's encoder sets dithflag, and each decoder fills the zero-bit bins with a
    // dither generator of its own, so no two decodes agree beyond that noise. Tonal signals leave
    // few such bins and the decoders agree to 40 dB and more; in noise most high bins carry dither
    // and the two references themselves agree only to 13 to 30 dB. So each decode must come within
    // 40 dB of each reference, or, where the references disagree more than that, be no further from
    // either than they are from each other (with 3 dB to spare for the dither's own spread).
    const Fixture Fixtures[] = {
        {"ac3-mono-48k-96", 1, 48000},          {"ac3-mono-32k-32", 1, 32000},
        {"ac3-stereo-44k-192", 2, 44100},       {"ac3-stereo-48k-coupling", 2, 48000},
        {"ac3-stereo-32k-no-rematrix", 2, 32000}, {"ac3-3.0-48k", 3, 48000},
        {"ac3-2.1-back-44k", 3, 44100},         {"ac3-4.0-48k", 4, 48000},
        {"ac3-quad-32k", 4, 32000},             {"ac3-2.1-lfe-48k", 3, 48000},
        {"ac3-5.1-48k-640", 6, 48000},          {"ac3-5.1-44k-coupling", 6, 44100},
        {"ac3-stereo-44k-dynrng", 2, 44100},    {"ac3-2.1-lfe-48k-dynrng", 3, 48000},
        {"ac3-stereo-44k-blksw", 2, 44100},
    };

    TEST(AC3Decoder, FixturesMatchBothReferences)
    {
        for (const Fixture& fixture : Fixtures)
        {
            SCOPED_TRACE(fixture.name);
            const std::string base = std::string("data/audio/") + fixture.name;
            const Bytes file = core::test::ReadDataFile(base + ".ac3");
            ASSERT_FALSE(file.empty());
            const Decoded ours = DecodeFile(file);
            EXPECT_EQ(ours.channels, fixture.channels);
            EXPECT_EQ(ours.rate, fixture.rate);
            const std::vector<float> ffmpeg = Floats(core::test::ReadDataFile(base + ".ffmpeg.f32"));
            const std::vector<float> a52 = Floats(core::test::ReadDataFile(base + ".a52.f32"));
            ASSERT_FALSE(ffmpeg.empty());
            ASSERT_EQ(ffmpeg.size(), a52.size());
            const double mutual = Compare(a52, ffmpeg).snr;
            const double bound = mutual - 3.0 < 40.0 ? mutual - 3.0 : 40.0;
            for (const std::vector<float>* expected : {&ffmpeg, &a52})
            {
                EXPECT_EQ(ours.samples.size(), expected->size());
                const Difference d = Compare(ours.samples, *expected);
                EXPECT_GE(d.snr, bound) << (expected == &ffmpeg ? "ffmpeg" : "liba52") << ": rms " << d.rms
                                        << " peak " << d.peak << ", references agree to " << mutual << " dB";
            }
        }
    }
}

namespace
{
    // Streams of the fixture tool's seeded writer: no dither, so the decodes agree to rounding, and
    // what ffmpeg never encodes (1+1 with both dynamic range words, delta bit allocation, short
    // blocks wherever they fall, exponent reuse, skipped bytes). Each is checked against the one
    // reference that decodes all of its features (see the writer): within the full-accuracy bound,
    // an RMS difference below 2^-15/sqrt(12) and no sample more than 2^-14 off.
    TEST(AC3Decoder, SeededStreamsWithinTheAccuracyBound)
    {
        const struct
        {
            const char* name;
            const char* reference;
            uint32_t channels;
        } streams[] = {
            {"ac3-seeded-1+1-delta", "ffmpeg", 2},     {"ac3-seeded-2.0-delta", "ffmpeg", 2},
            {"ac3-seeded-3.2-lfe-delta", "ffmpeg", 6}, {"ac3-seeded-2.0-blksw", "a52", 2},
            {"ac3-seeded-mono-lfe-blksw", "a52", 2},   {"ac3-seeded-2.2-blksw", "a52", 4},
        };
        const double rmsBound = std::ldexp(1.0, -15) / std::sqrt(12.0);
        const double peakBound = std::ldexp(1.0, -14);
        for (const auto& stream : streams)
        {
            SCOPED_TRACE(stream.name);
            const std::string base = std::string("data/audio/") + stream.name;
            const Bytes file = core::test::ReadDataFile(base + ".ac3");
            ASSERT_FALSE(file.empty());
            const Decoded ours = DecodeFile(file);
            EXPECT_EQ(ours.channels, stream.channels);
            const std::vector<float> expected = Floats(core::test::ReadDataFile(base + "." + stream.reference + ".f32"));
            ASSERT_EQ(ours.samples.size(), expected.size());
            const Difference d = Compare(ours.samples, expected);
            EXPECT_LT(d.rms, rmsBound);
            EXPECT_LT(d.peak, peakBound);
        }
    }

    // A most-significant-bit-first writer of test syncframes.
    struct BitWriter
    {
        Bytes bytes;
        uint64_t bits = 0;
        void Put(uint32_t value, uint32_t count)
        {
            for (uint32_t i = count; i-- > 0;)
            {
                if (bits % 8 == 0)
                    bytes.push_back(0);
                if ((value >> i) & 1)
                    bytes.back() |= uint8_t(0x80 >> (bits % 8));
                ++bits;
            }
        }
    };

    // Both CRCs of a syncframe. The first check is linear in crc1: the images of its 16 bits (each
    // followed by the zeros of the rest) are combined to cancel the check of the rest alone.
    void SetCRCs(Bytes& frame)
    {
        const uint32_t size = uint32_t(frame.size());
        const uint32_t first = 2 * (size / 4 + size / 16);
        frame[2] = frame[3] = 0;
        const uint16_t target = ac3::CRC16(frame.data() + 2, first - 2);
        std::vector<std::pair<uint16_t, uint16_t>> rows; // image, value
        Bytes probe(first - 2, 0);
        for (uint32_t bit = 0; bit < 16; ++bit)
        {
            probe[0] = uint8_t((1u << bit) >> 8);
            probe[1] = uint8_t(1u << bit);
            uint16_t image = ac3::CRC16(probe.data(), probe.size());
            uint16_t value = uint16_t(1u << bit);
            for (const auto& row : rows)
                if ((image ^ row.first) < image)
                    image ^= row.first, value ^= row.second;
            if (image != 0)
            {
                rows.push_back({image, value});
                std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a.first > b.first; });
            }
        }
        uint16_t want = target, crc1 = 0;
        for (const auto& row : rows)
            if ((want ^ row.first) < want)
                want ^= row.first, crc1 ^= row.second;
        frame[2] = uint8_t(crc1 >> 8);
        frame[3] = uint8_t(crc1);
        const uint16_t crc2 = ac3::CRC16(frame.data() + 2, size - 4);
        frame[size - 2] = uint8_t(crc2 >> 8);
        frame[size - 1] = uint8_t(crc2);
    }

    // One mono 48 kHz syncframe of 32 kbit/s (128 bytes): block 0 sends D45 exponents over bins 0
    // to 72 and the bit allocation, blocks 1 to 5 reuse everything. Every field a test changes is
    // here.
    struct MonoFrame
    {
        uint32_t dialnorm = 27;
        uint32_t dithflag = 0;
        uint32_t cplstre = 1;
        uint32_t cplinu = 0;
        uint32_t chexpstr = 3;
        uint32_t chbwcod = 0;
        uint32_t absexp = 10;
        uint32_t groupCode = 62; // differences 0, 0, 0
        uint32_t baie = 1;
        uint32_t snroffste = 1;
        uint32_t csnroffst = 0;
        uint32_t fsnroffst = 0;
        uint32_t deltbaie = 0;
        uint32_t deltbae = 1;
        std::vector<uint32_t> delta; // offset, length, ba per segment
        uint32_t skipl = 0;          // skiple when not 0

        Bytes Write() const
        {
            BitWriter w;
            w.Put(0x0B77, 16);
            w.Put(0, 16);
            w.Put(0, 2); // 48 kHz
            w.Put(0, 6); // 32 kbit/s
            w.Put(8, 5);
            w.Put(0, 3);
            w.Put(1, 3); // 1/0
            w.Put(0, 1); // no LFE
            w.Put(dialnorm, 5);
            w.Put(0, 3); // compre, langcode, audprodie
            w.Put(0, 2);
            w.Put(0, 3); // timecodes, addbsie
            for (int block = 0; block < 6; ++block)
            {
                const bool first = block == 0;
                w.Put(0, 1);
                w.Put(dithflag, 1);
                w.Put(0, 1);
                w.Put(first ? cplstre : 0, 1);
                if (first && cplstre)
                {
                    w.Put(cplinu, 1);
                    if (cplinu)
                        w.Put(0, 1 + 4 + 4 + 2); // chincpl, cplbegf, cplendf, band structure
                }
                w.Put(first ? chexpstr : 0, 2);
                if (first && chexpstr != 0)
                {
                    w.Put(chbwcod, 6);
                    w.Put(absexp, 4);
                    const uint32_t size = chexpstr == 1 ? 1 : chexpstr == 2 ? 2 : 4;
                    const uint32_t end = 3 * (chbwcod > 60 ? 0 : chbwcod) + 73;
                    for (uint32_t g = 0; g < (end + 3 * size - 4) / (3 * size); ++g)
                        w.Put(groupCode, 7);
                    w.Put(0, 2);
                }
                w.Put(first ? baie : 0, 1);
                if (first && baie)
                    w.Put(0x2A5, 11);
                w.Put(first ? snroffste : 0, 1);
                if (first && snroffste)
                {
                    w.Put(csnroffst, 6);
                    w.Put(fsnroffst, 4);
                    w.Put(2, 3);
                }
                w.Put(first ? deltbaie : 0, 1);
                if (first && deltbaie)
                {
                    w.Put(deltbae, 2);
                    if (deltbae == 1)
                    {
                        w.Put(uint32_t(delta.size() / 3 - 1), 3);
                        for (size_t i = 0; i < delta.size(); i += 3)
                        {
                            w.Put(delta[i], 5);
                            w.Put(delta[i + 1], 4);
                            w.Put(delta[i + 2], 3);
                        }
                    }
                }
                w.Put(first && skipl != 0 ? 1 : 0, 1);
                if (first && skipl != 0)
                    w.Put(skipl, 9);
            }
            Bytes frame = w.bytes;
            frame.resize(128, 0);
            SetCRCs(frame);
            return frame;
        }
    };

    // One 2/0 syncframe of 48 kHz and 32 kbit/s with both channels coupled over one band (bins 37
    // to 72); every SNR offset 0, so no mantissas are sent and only dither makes sound. Channel 0
    // has the coordinate 0.5, channel 1 the coordinate 0.
    struct CouplingFrame
    {
        uint32_t dithflag = 1;
        uint32_t chincpl1 = 1;
        uint32_t cplbegf = 0;
        uint32_t cplendf = 0;
        uint32_t cplcoe = 1;
        uint32_t rematstr = 1;
        uint32_t cplexpstr = 3;
        uint32_t cplleake = 1;

        Bytes Write() const
        {
            BitWriter w;
            w.Put(0x0B77, 16);
            w.Put(0, 16);
            w.Put(0, 8);
            w.Put(8, 5);
            w.Put(0, 3);
            w.Put(2, 3); // 2/0
            w.Put(0, 2); // dsurmod
            w.Put(0, 1);
            w.Put(27, 5);
            w.Put(0, 3);
            w.Put(0, 5);
            for (int block = 0; block < 6; ++block)
            {
                const bool first = block == 0;
                w.Put(0, 2);
                w.Put(dithflag * 3, 2);
                w.Put(0, 1);
                w.Put(first ? 1 : 0, 1);
                if (first)
                {
                    w.Put(1, 1);
                    w.Put(1, 1);
                    w.Put(chincpl1, 1);
                    w.Put(0, 1); // phsflginu
                    w.Put(cplbegf, 4);
                    w.Put(cplendf, 4);
                    for (uint32_t s = 1; s < 3 + cplendf - cplbegf && s < 18; ++s)
                        w.Put(1, 1); // one band
                }
                for (int ch = 0; ch < 2; ++ch)
                {
                    w.Put(first ? cplcoe : 0, 1);
                    if (first && cplcoe)
                    {
                        w.Put(0, 2);
                        if (ch == 0)
                            w.Put(3, 4), w.Put(0, 4); // (0 + 16) / 32 x 2^-3 x 8
                        else
                            w.Put(15, 4), w.Put(0, 4); // 0 / 16: nothing of the coupling channel
                    }
                }
                w.Put(first ? rematstr : 0, 1);
                if (first && rematstr)
                    w.Put(0, 2);
                w.Put(first ? cplexpstr : 0, 2);
                w.Put(first ? 3 : 0, 2);
                w.Put(first ? 3 : 0, 2);
                if (first)
                {
                    if (cplexpstr != 0)
                    {
                        w.Put(0, 4); // coupling exponents 0: loud
                        for (int g = 0; g < 3; ++g)
                            w.Put(62, 7);
                    }
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // Quiet below the coupling range: 15, then up to 24.
                        w.Put(15, 4);
                        w.Put(124, 7);
                        w.Put(93, 7);
                        w.Put(62, 7);
                        w.Put(0, 2);
                    }
                }
                w.Put(first ? 1 : 0, 1);
                if (first)
                    w.Put(0x2A5, 11);
                w.Put(first ? 1 : 0, 1);
                if (first)
                    w.Put(0, 6 + 7 + 7 + 7);
                w.Put(first ? cplleake : 0, 1);
                if (first && cplleake)
                    w.Put(0, 6);
                w.Put(0, 1);
                w.Put(0, 1);
            }
            Bytes frame = w.bytes;
            frame.resize(128, 0);
            SetCRCs(frame);
            return frame;
        }
    };

    // A 2/0 syncframe like CouplingFrame whose coupling begins in a later block: the blocks
    // before it code both channels in full (bins 0 to 72, D45), the coupling block sends the new
    // set-up (with or without its leak initialisation and coordinates), the blocks after it reuse
    // everything.
    struct LateCouplingFrame
    {
        uint32_t couplingFrom = 3;
        bool leaks = true;
        bool coordinates = true;

        Bytes Write() const
        {
            BitWriter w;
            w.Put(0x0B77, 16);
            w.Put(0, 16);
            w.Put(0, 8);
            w.Put(8, 5);
            w.Put(0, 3);
            w.Put(2, 3);
            w.Put(0, 2);
            w.Put(0, 1);
            w.Put(27, 5);
            w.Put(0, 3);
            w.Put(0, 5);
            for (uint32_t block = 0; block < 6; ++block)
            {
                const bool first = block == 0, start = block == couplingFrom;
                w.Put(0, 2);
                w.Put(3, 2);
                w.Put(0, 1);
                w.Put(first || start ? 1 : 0, 1);
                if (first || start)
                {
                    w.Put(start ? 1 : 0, 1);
                    if (start)
                    {
                        w.Put(3, 2);  // both channels coupled
                        w.Put(0, 1);  // phsflginu
                        w.Put(0, 8);  // cplbegf 0, cplendf 0
                        w.Put(3, 2);  // one band
                    }
                }
                if (block >= couplingFrom)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const bool send = start && coordinates;
                        w.Put(send ? 1 : 0, 1);
                        if (send)
                            w.Put(0, 2), w.Put(3, 4), w.Put(ch == 0 ? 0 : 8, 4);
                    }
                // Rematrixing: four bands without coupling, two with it from cplbegf 0.
                w.Put(first || start ? 1 : 0, 1);
                if (first || start)
                    w.Put(0, start ? 2 : 4);
                if (block >= couplingFrom)
                    w.Put(start ? 3 : 0, 2);
                w.Put(first || start ? 3 : 0, 2);
                w.Put(first || start ? 3 : 0, 2);
                if (first)
                    w.Put(0, 6), w.Put(0, 6); // bandwidth code 0: bins 0 to 72
                if (start)
                {
                    w.Put(0, 4);
                    for (int g = 0; g < 3; ++g)
                        w.Put(62, 7);
                }
                if (first || start)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        w.Put(15, 4);
                        const int groups = first ? 6 : 3;
                        const uint32_t codes[6] = {124, 93, 62, 62, 62, 62};
                        for (int g = 0; g < groups; ++g)
                            w.Put(codes[g], 7);
                        w.Put(0, 2);
                    }
                w.Put(first ? 1 : 0, 1);
                if (first)
                    w.Put(0x2A5, 11);
                w.Put(first ? 1 : 0, 1);
                if (first)
                    w.Put(0, 6 + 7 + 7);
                if (block >= couplingFrom)
                {
                    w.Put(start && leaks ? 1 : 0, 1);
                    if (start && leaks)
                        w.Put(0, 6);
                }
                w.Put(0, 1);
                w.Put(0, 1);
            }
            Bytes frame = w.bytes;
            frame.resize(128, 0);
            SetCRCs(frame);
            return frame;
        }
    };

    std::vector<float> DecodeOne(const Bytes& frame)
    {
        ac3::DecoderPointer decoder = ac3::NewDecoder();
        ac3::DecodeSyncframe(*decoder, frame.data(), frame.size(), decoder->output);
        return std::vector<float>(decoder->output, decoder->output + ac3::FramesPerSyncframe);
    }

    std::string RefusalOf(const Bytes& frame)
    {
        try
        {
            DecodeOne(frame);
        }
        catch (const core::Exception& e)
        {
            return std::string(e.Message().Data(), e.Message().Length());
        }
        return "";
    }

    TEST(AC3Tables, BandsTileTheBinsAndTheLastThreeBinsLieOutside)
    {
        for (uint32_t band = 0; band < 50; ++band)
        {
            EXPECT_EQ(ac3::tables::BandStart[band] + ac3::tables::BandSize[band], ac3::tables::BandStart[band + 1]);
            for (uint32_t bin = ac3::tables::BandStart[band]; bin < ac3::tables::BandStart[band + 1]; ++bin)
                EXPECT_EQ(ac3::tables::BinToBand[bin], band) << bin;
        }
        EXPECT_EQ(ac3::tables::BandStart[50], 253);
        // No channel's range passes bin 252 (bandwidth code 60, coupling end 15), so 253 to 255
        // are never looked up; they read 0.
        EXPECT_EQ(3 * 60 + 73, 253);
        EXPECT_EQ(15 * 12 + 73, 253);
        for (uint32_t bin = 253; bin < 256; ++bin)
            EXPECT_EQ(ac3::tables::BinToBand[bin], 0);
        for (uint32_t code = 0; code < 38; ++code)
        {
            EXPECT_EQ(ac3::tables::FrameSizeWords[code], 2 * ac3::tables::FrameSizeKbps[code]);
            EXPECT_EQ(ac3::tables::FrameSizeWords[2 * 38 + code], 3 * ac3::tables::FrameSizeKbps[code]);
        }
    }

    TEST(AC3Syncframe, HeaderFieldsAndRefusals)
    {
        const Bytes file = core::test::ReadDataFile("data/audio/ac3-5.1-48k-640.ac3");
        ASSERT_GE(file.size(), 2560u);
        ac3::SyncframeHeader h;
        ASSERT_TRUE(ac3::ParseSyncframeHeader(file.data(), file.size(), h));
        EXPECT_EQ(h.sampleRate, 48000u);
        EXPECT_EQ(h.bitRate, 640000u);
        EXPECT_EQ(h.frameBytes, 2560u);
        EXPECT_EQ(h.acmod, 7);
        EXPECT_EQ(h.lfeon, 1);
        EXPECT_EQ(h.channels, 6u);

        Bytes mono = MonoFrame().Write();
        ASSERT_TRUE(ac3::ParseSyncframeHeader(mono.data(), mono.size(), h));
        EXPECT_EQ(h.acmod, 1);
        EXPECT_EQ(h.dialnorm, 27);
        EXPECT_EQ(h.frameBytes, 128u);
        MonoFrame quiet;
        quiet.dialnorm = 0;
        const Bytes zero = quiet.Write();
        ASSERT_TRUE(ac3::ParseSyncframeHeader(zero.data(), zero.size(), h));
        EXPECT_EQ(h.dialnorm, 31);
        // With exactly 8 bytes the fields past them read as zeros.
        ASSERT_TRUE(ac3::ParseSyncframeHeader(mono.data(), 8, h));
        EXPECT_EQ(h.lfeon, 0);

        const ac3::SyncframeHeader untouched;
        struct Case
        {
            uint32_t at;
            uint8_t value;
        } cases[] = {{0, 0x0C}, {4, 0xC0}, {4, 38}, {5, 9 << 3}, {5, 16 << 3}};
        for (const Case& c : cases)
        {
            Bytes bad = mono;
            bad[c.at] = c.value;
            ac3::SyncframeHeader out;
            EXPECT_FALSE(ac3::ParseSyncframeHeader(bad.data(), bad.size(), out)) << c.at << " " << int(c.value);
            EXPECT_EQ(out.acmod, untouched.acmod);
        }
        EXPECT_FALSE(ac3::ParseSyncframeHeader(mono.data(), 7, h));
    }

    TEST(AC3Syncframe, ChecksBeforeDecoding)
    {
        const Bytes good = MonoFrame().Write();
        EXPECT_EQ(RefusalOf(good), "");
        Bytes flipped = good;
        flipped[40] ^= 0x10;
        EXPECT_EQ(RefusalOf(flipped), "AC-3 syncframe fails its CRC");
        Bytes tail = good;
        tail[120] ^= 1;
        EXPECT_EQ(RefusalOf(tail), "AC-3 syncframe fails its CRC");
        ac3::DecoderPointer decoder = ac3::NewDecoder();
        try
        {
            ac3::DecodeSyncframe(*decoder, good.data(), 127, decoder->output);
            ADD_FAILURE();
        }
        catch (const ac3::BadFormat& e)
        {
            EXPECT_EQ(std::string(e.Message().Data(), e.Message().Length()), "AC-3 syncframe shorter than its header says");
        }
        Bytes eac3 = good;
        eac3[5] = 16 << 3;
        EXPECT_THROW(ac3::DecodeSyncframe(*decoder, eac3.data(), eac3.size(), decoder->output), core::NotImplemented);
        Bytes none = good;
        none[1] = 0x78;
        EXPECT_EQ(RefusalOf(none), "AC-3 syncframe without a syncframe header");
    }

    TEST(AC3AudioBlock, SilenceAndDither)
    {
        // csnroffst and fsnroffst 0: no mantissas at all; without dither the output is exact zeros.
        const std::vector<float> silent = DecodeOne(MonoFrame().Write());
        for (float v : silent)
            ASSERT_EQ(v, 0.0f);
        MonoFrame dithered;
        dithered.dithflag = 1;
        const std::vector<float> noise = DecodeOne(dithered.Write());
        double energy = 0, peak = 0;
        for (float v : noise)
        {
            energy += double(v) * v;
            peak = std::fmax(peak, std::fabs(v));
        }
        EXPECT_GT(energy, 0.0);
        // 73 bins of dither below 0.71 x 2^-10 each: at most 73 x 2^-10 after the transform's
        // factor 2, far below full scale.
        EXPECT_LT(peak, 73.0 / 1024.0);
    }

    // Dither in the coupling range stands in for the coupling channel's mantissa and so takes each
    // channel's coordinate: the channel whose coordinate is 0 stays silent there.
    TEST(AC3AudioBlock, CoupledDitherFollowsTheCoordinates)
    {
        ac3::DecoderPointer decoder = ac3::NewDecoder();
        const Bytes frame = CouplingFrame().Write();
        ac3::DecodeSyncframe(*decoder, frame.data(), frame.size(), decoder->output);
        double peak[2] = {0, 0};
        for (uint32_t n = 0; n < 1536; ++n)
            for (int c = 0; c < 2; ++c)
                peak[c] = std::fmax(peak[c], std::fabs(decoder->output[n * 2 + c]));
        EXPECT_GT(peak[0], 0.02);
        // Only the dither of bins 0 to 36 (exponents 15 to 24) is left in channel 1.
        EXPECT_LT(peak[1], 0.002);

        struct Case
        {
            const char* message;
            std::function<void(CouplingFrame&)> change;
        };
        const Case cases[] = {
            {"", [](CouplingFrame&) {}},
            {"AC-3 coupling of fewer than two channels", [](CouplingFrame& f) { f.chincpl1 = 0; }},
            {"AC-3 coupling that ends before it begins", [](CouplingFrame& f) { f.cplbegf = 3; }},
            {"AC-3 coupled channel without the coupling coordinates it needs", [](CouplingFrame& f) { f.cplcoe = 0; }},
            {"AC-3 rematrixing flags not sent where they had to be", [](CouplingFrame& f) { f.rematstr = 0; }},
            {"AC-3 coupling exponents reused where there are none to reuse", [](CouplingFrame& f) { f.cplexpstr = 0; }},
            {"AC-3 coupling without its leak initialization", [](CouplingFrame& f) { f.cplleake = 0; }},
        };
        for (const Case& c : cases)
        {
            CouplingFrame f;
            c.change(f);
            EXPECT_EQ(RefusalOf(f.Write()), c.message);
        }
    }

    // Reserved and out-of-range mantissa codes decode as zeros; groups carry across channels.
    TEST(AC3AudioBlock, MantissaCodes)
    {
        const ac3::Tables& tables = ac3::InitTables();
        BitWriter w;
        w.Put(27, 5); // bap 1, out of range: three zeros
        w.Put(7, 3);  // bap 3, reserved: zero
        w.Put(0, 5);  // bap 1: -2/3, -2/3, -2/3
        w.Put(124, 7); // bap 2: 4/5 three times
        w.Put(15, 4); // bap 5, reserved: zero
        w.Put(0x8000, 16); // bap 15: -1
        w.bytes.resize(16, 0);
        ac3::BitReader reader(w.bytes.data(), w.bytes.size());
        const uint8_t bap[11] = {1, 1, 1, 3, 1, 2, 2, 5, 15, 1, 2};
        const uint8_t exponents[11] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        ac3::MantissaGroups groups;
        int32_t seed = 1;
        float out[11];
        ac3::ReadMantissas(tables, reader, exponents, bap, 0, 9, false, groups, seed, out);
        const float expected[9] = {0, 0, 0, 0, -2.0f / 3, 0.4f, 0.8f, 0, -1};
        for (int i = 0; i < 9; ++i)
            EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
        // The next channel finishes the open groups before it reads new ones.
        ac3::ReadMantissas(tables, reader, exponents, bap, 9, 11, false, groups, seed, out);
        EXPECT_FLOAT_EQ(out[9], -2.0f / 3);
        EXPECT_FLOAT_EQ(out[10], 0.8f);
        EXPECT_EQ(reader.Position(), 5u + 3 + 5 + 7 + 4 + 16);

        // Dynamic range gains: code 0 is 1, X = -4 and Y = 0 is 1/16, the largest 2^4 x 63/64.
        EXPECT_EQ(tables.dynamicRange[0], 1.0f);
        EXPECT_EQ(tables.dynamicRange[0x80], 1.0f / 16);
        EXPECT_EQ(tables.dynamicRange[0x7F], 16.0f * 63 / 64);
    }

    // Rows of the overlap belong to positions: a stretch without the centre leaves its row as it
    // was, so the centre comes back with its old tail.
    TEST(AC3Syncframe, OverlapRowsBelongToPositions)
    {
        const Bytes centre = FixtureFile("ac3-3.0-48k");
        const Bytes stereo = FixtureFile("ac3-stereo-48k-coupling");
        ASSERT_EQ(centre.size(), 1536u);
        ASSERT_EQ(stereo.size(), 768u);
        auto run = [](const std::vector<const uint8_t*>& frames, const std::vector<uint32_t>& sizes) {
            ac3::DecoderPointer decoder = ac3::NewDecoder();
            for (size_t i = 0; i < frames.size(); ++i)
                ac3::DecodeSyncframe(*decoder, frames[i], sizes[i], decoder->output);
            return std::vector<float>(decoder->output, decoder->output + 1536 * 3);
        };
        const std::vector<float> direct = run({centre.data(), centre.data() + 768}, {768, 768});
        const std::vector<float> gap = run({centre.data(), stereo.data(), stereo.data() + 384, centre.data() + 768},
                                           {768, 384, 384, 768});
        const std::vector<float> fresh = run({centre.data() + 768}, {768});
        // Left, right and centre are channels 0, 1, 2 of 3/0. The centre's first block after the
        // gap carries the old tail: it differs from the decode without the gap by the dither drawn
        // meanwhile only, far less than from a decode that starts afresh.
        double afterGap = 0, afresh = 0;
        for (size_t n = 0; n < 256; ++n)
        {
            afterGap = std::fmax(afterGap, std::fabs(gap[n * 3 + 2] - direct[n * 3 + 2]));
            afresh = std::fmax(afresh, std::fabs(fresh[n * 3 + 2] - direct[n * 3 + 2]));
        }
        EXPECT_GT(afresh, 0.01);
        EXPECT_LT(afterGap, afresh / 10);
    }

    // Coupling that begins in block 3 needs its leak initialisation and coordinates there; the same
    // coupling continued into the blocks after it may leave both out.
    TEST(AC3AudioBlock, CouplingThatBeginsLater)
    {
        EXPECT_EQ(RefusalOf(LateCouplingFrame().Write()), "");
        LateCouplingFrame noLeaks;
        noLeaks.leaks = false;
        EXPECT_EQ(RefusalOf(noLeaks.Write()), "AC-3 coupling without its leak initialization");
        LateCouplingFrame noCoordinates;
        noCoordinates.coordinates = false;
        EXPECT_EQ(RefusalOf(noCoordinates.Write()), "AC-3 coupled channel without the coupling coordinates it needs");
    }

    TEST(AC3AudioBlock, RefusalsOfTheSideInformation)
    {
        struct Case
        {
            const char* message;
            std::function<void(MonoFrame&)> change;
        };
        const Case cases[] = {
            {"AC-3 block 0 without its coupling strategy", [](MonoFrame& f) { f.cplstre = 0; }},
            {"AC-3 coupling in 1+1 or 1/0", [](MonoFrame& f) { f.cplinu = 1; }},
            {"AC-3 exponents reused where there are none to reuse", [](MonoFrame& f) { f.chexpstr = 0; }},
            {"AC-3 channel bandwidth code past 60", [](MonoFrame& f) { f.chbwcod = 61; }},
            {"AC-3 exponent group out of range", [](MonoFrame& f) { f.groupCode = 125; }},
            {"AC-3 exponent out of range", [](MonoFrame& f) { f.absexp = 0, f.groupCode = 0; }},
            {"AC-3 exponent out of range", [](MonoFrame& f) { f.absexp = 15, f.groupCode = 124; }},
            {"AC-3 block 0 without its bit allocation parameters", [](MonoFrame& f) { f.baie = 0; }},
            {"AC-3 block 0 without its SNR offsets", [](MonoFrame& f) { f.snroffste = 0; }},
            {"AC-3 delta bit allocation of the reserved state", [](MonoFrame& f) { f.deltbaie = 1, f.deltbae = 3; }},
            {"AC-3 delta bit allocation past band 50",
             [](MonoFrame& f) { f.deltbaie = 1, f.delta = {31, 15, 5, 5, 0, 5}; }},
            {"", [](MonoFrame& f) { f.deltbaie = 1, f.delta = {30, 15, 5, 5, 0, 5}; }},
        };
        for (const Case& c : cases)
        {
            MonoFrame frame;
            c.change(frame);
            EXPECT_EQ(RefusalOf(frame.Write()), c.message);
        }
    }

    // A syncframe whose fields claim more bits than it holds (a skip of 200 bytes in a syncframe
    // of 128, its CRCs valid) is refused after the block, with nothing read past its bytes; in a
    // file it is concealed and the syncframes around it decode.
    TEST(AC3AudioBlock, FieldsThatClaimMoreBitsThanTheSyncframeHolds)
    {
        MonoFrame overlong;
        overlong.skipl = 200;
        const Bytes bad = overlong.Write();
        EXPECT_EQ(RefusalOf(bad), "AC-3 audio block runs past the end of its syncframe");
        // Exponents and mantissas past the end read as zeros: the reader is handed the syncframe
        // alone, in storage of exactly its size.
        std::vector<uint8_t> exact(bad.begin(), bad.end());
        ac3::DecoderPointer decoder = ac3::NewDecoder();
        EXPECT_THROW(ac3::DecodeSyncframe(*decoder, exact.data(), exact.size(), decoder->output), ac3::BadFormat);

        ac3::BitReader reader(exact.data(), 2);
        reader.SkipBits(16);
        EXPECT_EQ(reader.ReadBits(32), 0u);
        EXPECT_EQ(reader.Position(), 48u);

        MonoFrame loud;
        loud.dithflag = 1;
        Bytes file = loud.Write();
        file.insert(file.end(), bad.begin(), bad.end());
        const Bytes good = loud.Write();
        file.insert(file.end(), good.begin(), good.end());
        const Decoded out = DecodeFile(file);
        ASSERT_EQ(out.samples.size(), 3u * 1536);
        for (size_t n = 1536 + 256; n < 2 * 1536; ++n)
            ASSERT_EQ(out.samples[n], 0.0f) << n;
        // The lost syncframe starts with the tail of the one before.
        double tail = 0;
        for (size_t n = 1536; n < 1536 + 256; ++n)
            tail += std::fabs(out.samples[n]);
        EXPECT_GT(tail, 0.0);
    }

    TEST(AC3Reader, FindsSyncframesAmongOtherBytes)
    {
        const Bytes stereo = FixtureFile("ac3-stereo-48k-coupling");
        const Bytes surround = FixtureFile("ac3-5.1-48k-640");
        const Bytes other = FixtureFile("ac3-stereo-44k-192");
        ASSERT_FALSE(stereo.empty() || surround.empty() || other.empty());
        const Decoded plain = DecodeFile(stereo);

        // Garbage before, between and after syncframes, and a truncated last syncframe, are
        // stepped over: the output is that of the syncframes alone.
        Bytes noisy = {0x0B, 0x77, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        noisy.insert(noisy.end(), stereo.begin(), stereo.end());
        noisy.insert(noisy.end(), {0x0B, 0x77, 0x00});
        noisy.insert(noisy.end(), stereo.begin(), stereo.begin() + 100);
        const Decoded found = DecodeFile(noisy);
        EXPECT_EQ(found.channels, 2u);
        EXPECT_EQ(found.samples, plain.samples);

        // A change from 2/0 to 3/2 with LFE gives six channels throughout, zeros where 2/0 has none.
        Bytes mixed = stereo;
        mixed.insert(mixed.end(), surround.begin(), surround.end());
        const Decoded both = DecodeFile(mixed);
        ASSERT_EQ(both.channels, 6u);
        const size_t stereoFrames = plain.samples.size() / 2;
        ASSERT_EQ(both.samples.size(), (stereoFrames + DecodeFile(surround).samples.size() / 6) * 6);
        for (size_t n = 0; n < stereoFrames; ++n)
        {
            ASSERT_EQ(both.samples[n * 6], plain.samples[n * 2]);
            ASSERT_EQ(both.samples[n * 6 + 1], plain.samples[n * 2 + 1]);
            for (int c = 2; c < 6; ++c)
                ASSERT_EQ(both.samples[n * 6 + c], 0.0f);
        }

        // Syncframes at another sample rate than the first are left out.
        Bytes rates = stereo;
        rates.insert(rates.end(), other.begin(), other.end());
        EXPECT_EQ(DecodeFile(rates).samples, plain.samples);
    }

    TEST(AC3Reader, RefusesFilesWithoutAC3)
    {
        auto open = [](const Bytes& file) -> std::string {
            try
            {
                core::MemoryStream stream(file.data(), file.size());
                ac3::AC3Reader reader(stream);
            }
            catch (const core::Exception& e)
            {
                return std::string(e.Kind()) + ": " + std::string(e.Message().Data(), e.Message().Length());
            }
            return "";
        };
        EXPECT_EQ(open({0x0B, 0x77, 0, 0}), "BadFormat: no AC-3 syncframes in the file");
        EXPECT_EQ(open(Bytes(300, 0x0B)), "BadFormat: no AC-3 syncframes in the file");
        // E-AC-3 alone: three syncframes of 64 bytes, bsid 16.
        Bytes eac3;
        for (int i = 0; i < 3; ++i)
        {
            Bytes frame(64, 0);
            frame[0] = 0x0B, frame[1] = 0x77, frame[2] = 0, frame[3] = 31, frame[5] = 16 << 3;
            eac3.insert(eac3.end(), frame.begin(), frame.end());
        }
        EXPECT_EQ(open(eac3), "NotImplemented: E-AC-3");
        // Mixed with AC-3 the E-AC-3 syncframes are stepped over.
        const Bytes stereo = FixtureFile("ac3-stereo-48k-coupling");
        Bytes mixed = eac3;
        mixed.insert(mixed.end(), stereo.begin(), stereo.end());
        mixed.insert(mixed.end(), eac3.begin(), eac3.end());
        EXPECT_EQ(DecodeFile(mixed).samples, DecodeFile(stereo).samples);
        // The output budget.
        core::MemoryStream stream(stereo.data(), stereo.size());
        EXPECT_THROW(ac3::AC3Reader(stream, 1000), ac3::BadFormat);
    }

    TEST(AC3Syncframe, MapToLayoutAndConcealment)
    {
        ac3::SyncframeHeader header;
        header.acmod = 3; // 3/0: positions 0, 1, 2
        header.lfeon = 0;
        header.channels = 3;
        std::vector<float> source(1536 * 3);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = float(i % 3 + 1);
        const uint8_t layout[4] = {2, 3, 0, 5};
        std::vector<float> out(1536 * 4, -1.0f);
        header.MapToLayout(source.data(), layout, 4, out.data());
        for (size_t n = 0; n < 1536; ++n)
        {
            ASSERT_EQ(out[n * 4], 3.0f);
            ASSERT_EQ(out[n * 4 + 1], 0.0f);
            ASSERT_EQ(out[n * 4 + 2], 1.0f);
            ASSERT_EQ(out[n * 4 + 3], 0.0f);
        }

        ac3::DecoderPointer decoder = ac3::NewDecoder();
        for (int p = 0; p < 7; ++p)
            for (int n = 0; n < 256; ++n)
                decoder->overlap[p][n] = float(p + 1);
        std::vector<float> concealed(1536 * 3);
        EXPECT_EQ(ac3::ConcealSyncframe(*decoder, header, concealed.data()), 1536u);
        for (size_t n = 0; n < 1536; ++n)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(concealed[n * 3 + c], n < 256 ? 2.0f * float(c + 1) : 0.0f);
        EXPECT_EQ(decoder->overlap[0][10], 0.0f);
        EXPECT_EQ(decoder->overlap[4][10], 5.0f);
    }

    // Seeded mutations of every fixture: each gives an answer (samples or a refusal), quickly.
    TEST(AC3Reader, SeededMutationsOfTheFixtures)
    {
        std::mt19937 random(20261228);
        for (const Fixture& fixture : Fixtures)
        {
            const Bytes original = FixtureFile(fixture.name);
            ASSERT_FALSE(original.empty());
            for (int round = 0; round < 24; ++round)
            {
                Bytes file = original;
                const int kind = round % 4;
                const int changes = 1 + int(random() % 8);
                for (int i = 0; i < changes; ++i)
                {
                    const size_t at = random() % file.size();
                    if (kind == 0)
                        file[at] ^= uint8_t(1u << (random() % 8));
                    else if (kind == 1)
                        file[at] = uint8_t(random());
                    else if (kind == 2 && file.size() > 16)
                        file.resize(at > 8 ? at : 8);
                    else
                        file.insert(file.begin() + long(at), {0x0B, 0x77, uint8_t(random()), uint8_t(random())});
                }
                // Half the rounds instead change bits after the header of one syncframe and make
                // its CRCs valid again, so that the side information itself is what is hostile.
                if (round % 2 == 1)
                {
                    file = original;
                    ac3::SyncframeHeader h;
                    ASSERT_TRUE(ac3::ParseSyncframeHeader(file.data(), file.size(), h));
                    const uint32_t frames = uint32_t(file.size() / h.frameBytes);
                    Bytes frame(file.begin() + long((random() % frames) * h.frameBytes), file.end());
                    frame.resize(h.frameBytes);
                    for (int i = 0; i < changes; ++i)
                    {
                        const size_t at = 8 + random() % (frame.size() - 10);
                        frame[at] ^= uint8_t(1u << (random() % 8));
                    }
                    SetCRCs(frame);
                    ASSERT_EQ(ac3::CRC16(frame.data() + 2, frame.size() - 2), 0);
                    file.insert(file.begin(), frame.begin(), frame.end());
                }
                try
                {
                    const Decoded out = DecodeFile(file);
                    EXPECT_LE(out.channels, 6u);
                    for (float v : out.samples)
                        ASSERT_TRUE(std::isfinite(v));
                }
                catch (const core::Exception&)
                {
                }
            }
        }
    }
}
}
