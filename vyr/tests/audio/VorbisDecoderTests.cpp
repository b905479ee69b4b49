/*
 * Tests a Vorbis decoder at two levels: whole Ogg streams compared with stored PCM and stored
 * hashes, and single stages (header parsing, codebooks, residues, floor curves, the inverse MDCT)
 * fed with inputs built in place. The stream tests share one path: OggPackets cuts a file into
 * packets, HeadersOf points at the first three, ParseVorbisHeaders fills the decoder and
 * DecodeAudio runs the packets from index 3. The decoder carries overlap from block to block, so
 * packets must go in order, and the first one after parsing or a reset yields no frames. Where a
 * stage has a fast form, a plain form gives the expected result, and the two must agree bit for
 * bit.
 */
#include "vyr/audio/vorbis/VorbisDecoder.h"
#include "vyr/audio/vorbis/VorbisChannelOrder.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vorbis_decoder_tests
{
namespace
{
    using namespace vyr::audio::vorbis;
    using Bytes = std::vector<uint8_t>;

    // Least significant bit first, as Vorbis packs its fields.
    class LsbWriter
    {
    public:
        // Appends the low bits of value, lowest first, continuing in the byte that the last call
        // left part full. Put(5, 3) followed by Put(1, 1) gives the single byte 0x0D: bits 1, 0,
        // 1, then 1. The shift by i limits bits to 64.
        void Put(uint64_t value, uint32_t bits)
        {
            for (uint32_t i = 0; i < bits; ++i)
            {
                // A new zero byte starts exactly when the bit count reaches a byte boundary, so
                // the unused high bits of the last byte stay zero.
                if (m_bits % 8 == 0)
                    m_bytes.push_back(0);
                if (((value >> i) & 1) != 0)
                    m_bytes.back() |= uint8_t(1u << (m_bits % 8));
                ++m_bits;
            }
        }
        // The bytes with the 8 zero bytes every reader needs after them.
        Bytes Padded() const
        {
            // The padding goes on a copy, so the writer can go on and Length() stays free of it.
            // Callers pass the reader the size less 8, which keeps the padding out of the packet.
            Bytes padded = m_bytes;
            padded.resize(padded.size() + 8, 0);
            return padded;
        }
        // Whole bytes, rounded up: a writer holding 3 bits reports 1, and a reader given this
        // length also sees the zero bits that fill the last byte.
        uint64_t Length() const { return m_bytes.size(); }

    private:
        Bytes m_bytes;
        uint64_t m_bits = 0;
    };

    // Builds the string from a start and a length, so the message needs no terminating zero.
    std::string MessageOf(const core::Exception& e)
    {
        const auto message = e.Message();
        return std::string(message.Data(), message.Data() + message.Length());
    }

    // The packets of the first logical stream of an Ogg file, in order.
    std::vector<Bytes> OggPackets(const Bytes& file)
    {
        std::vector<Bytes> packets;
        Bytes current;
        size_t at = 0;
        uint32_t serial = 0;
        bool first = true;
        // The fixed part of an Ogg page header is 27 bytes; fewer bytes than that at the end of
        // the file stop the loop.
        while (at + 27 <= file.size())
        {
            EXPECT_EQ(0, std::memcmp(file.data() + at, "OggS", 4));
            uint32_t pageSerial;
            // The stream's serial number sits at byte 14 of the page, which need not be aligned
            // for a 32-bit read, hence the copy.
            std::memcpy(&pageSerial, file.data() + at + 14, 4);
            const uint32_t segments = file[at + 26];
            const uint8_t* lacing = file.data() + at + 27;
            // The page's data starts behind the lacing table, which has one byte per segment.
            size_t body = at + 27 + segments;
            if (first)
                serial = pageSerial;
            first = false;
            // A lacing value of 255 means the packet goes on, a smaller one ends it: 600 bytes are
            // laced 255, 255, 90, and 255 bytes are laced 255, 0. Since current lives outside the
            // page loop, a packet may run on into the next page.
            for (uint32_t s = 0; s < segments; ++s)
            {
                if (pageSerial == serial)
                {
                    current.insert(current.end(), file.begin() + long(body), file.begin() + long(body + lacing[s]));
                    if (lacing[s] < 255)
                    {
                        packets.push_back(current);
                        current.clear();
                    }
                }
                // Segments of other streams are stepped over too; without this the next page would
                // be looked for in the wrong place.
                body += lacing[s];
            }
            at = body;
        }
        return packets;
    }

    // The result holds pointers into packets and copies nothing, so the packets must outlive it
    // and must not be resized meanwhile. At least three packets are needed, in the order
    // identification, comment, setup.
    HeaderPackets HeadersOf(const std::vector<Bytes>& packets)
    {
        HeaderPackets headers;
        headers.identification = packets[0].data();
        headers.identificationLength = packets[0].size();
        headers.comment = packets[1].data();
        headers.commentLength = packets[1].size();
        headers.setup = packets[2].data();
        headers.setupLength = packets[2].size();
        return headers;
    }

    // Samples are interleaved by channel and run on across packets; frames has one entry per
    // packet, zeros included, so a test can tell which packet wrote nothing.
    struct Decoded
    {
        std::vector<float> samples;
        std::vector<uint32_t> frames;
    };

    // Decodes packets in order from the given index; the default 3 skips the header packets. The
    // decoder must have parsed its headers, and whatever overlap it holds from earlier calls goes
    // into the first packet's output.
    Decoded DecodeAudio(VorbisDecoder& decoder, const std::vector<Bytes>& packets, size_t from = 3)
    {
        Decoded result;
        const uint32_t channels = decoder.setup->info.channels;
        // The largest output of one packet is L/4 + L/4, half a long block per channel, when two
        // long blocks follow each other.
        std::vector<float> buffer(size_t(decoder.setup->info.longBlockSize / 2) * channels);
        for (size_t i = from; i < packets.size(); ++i)
        {
            const uint32_t frames = DecodeVorbisPacket(decoder, packets[i].data(), packets[i].size(), buffer.data());
            result.frames.push_back(frames);
            // The buffer is reused, so beyond frames * channels it may still hold an earlier
            // packet's samples; just the part written now is kept.
            result.samples.insert(result.samples.end(), buffer.begin(), buffer.begin() + long(frames) * channels);
        }
        return result;
    }

    // The name is the common stem of a stream's .ogg file and its .ref file; channels and rate are
    // what its identification header must give.
    struct StreamFixture
    {
        const char* name;
        uint32_t channels;
        uint32_t rate;
    };

    // This list drives the comparison with the reference PCM. The hashes further down have their
    // own list, so a new stream has to be entered in both to get both checks.
    const StreamFixture StreamFixtures[] = {
        {"vorbis-mono-q3", 1, 44100},        {"vorbis-stereo-q6", 2, 48000},   {"vorbis-stereo-clicks", 2, 44100},
        {"vorbis-mono-q-1", 1, 22050},       {"vorbis-stereo-q10", 2, 32000},  {"vorbis-5.1-q2", 6, 48000},
        {"vorbis-8k-mono", 1, 8000},
        // Written by the fixture tool's own stream writer: floor 0, residues 0 to 2, lookup types 1 and 2.
        {"vorbis-floor0-residue0-mono", 1, 22050},   {"vorbis-floor0-residue0-stereo", 2, 22050},
        {"vorbis-floor0-residue1-stereo", 2, 22050}, {"vorbis-floor0-residue2-stereo", 2, 22050},
    };

    std::vector<Bytes> FixturePackets(const char* name)
    {
        return OggPackets(core::test::ReadDataFile(std::string("data/audio/") + name + ".ogg"));
    }

    // Each stream decodes to what the reference decoder gives as 16-bit PCM,
    // within one step; the reference stops at the last page's granule
    // position, so ours may run on by less than one block. The reference
    // keeps the stream's channel order, ours the engine's.
    TEST(VorbisDecoder, StreamsMatchReferenceDecoding)
    {
        for (const StreamFixture& fixture : StreamFixtures)
        {
            SCOPED_TRACE(fixture.name);
            const std::vector<Bytes> packets = FixturePackets(fixture.name);
            // Fatal, since HeadersOf indexes the first three packets and the checks below read the
            // first audio packet's frame count.
            ASSERT_GT(packets.size(), 4u);
            VorbisDecoder decoder;
            ParseVorbisHeaders(decoder, HeadersOf(packets));
            ASSERT_TRUE(decoder.setup && decoder.state);
            EXPECT_EQ(fixture.channels, decoder.setup->info.channels);
            EXPECT_EQ(fixture.rate, decoder.setup->info.sampleRate);
            const Decoded decoded = DecodeAudio(decoder, packets);
            // The first block has no earlier one to overlap with, so it writes nothing.
            EXPECT_EQ(0u, decoded.frames[0]);

            const Bytes reference = core::test::ReadDataFile(std::string("data/audio/") + fixture.name + ".ref");
            const size_t referenceSamples = reference.size() / 2;
            // Fatal because the loop below reads decoded.samples up to referenceSamples.
            ASSERT_GE(decoded.samples.size(), referenceSamples);
            EXPECT_LE(decoded.samples.size() - referenceSamples,
                      size_t(decoder.setup->info.longBlockSize) * fixture.channels);
            int worst = 0;
            size_t worstAt = 0;
            const uint32_t channels = fixture.channels;
            for (size_t i = 0; i < referenceSamples; ++i)
            {
                // Keeps the frame and swaps the channel within it. For 6 channels, i = 8 is output
                // channel 2 of the frame that starts at 6, so the reference sample is 6 +
                // VorbisChannelOfOutput(6, 2).
                const size_t at = i - i % channels + VorbisChannelOfOutput(channels, uint32_t(i % channels));
                // The reference is little-endian. The two bytes join as an int from 0 to 65535 and
                // the cast brings the sign back: 0xFF 0xFF becomes -1.
                const int16_t expected = int16_t(reference[2 * at] | (reference[2 * at + 1] << 8));
                const double scaled = std::floor(double(decoded.samples[i]) * 32768.0 + 0.5);
                // Full scale needs the clamp: 1.0 scales to 32768, one more than 16 bits can hold,
                // and float output may go beyond that.
                const int ours = int(scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : scaled);
                const int difference = std::abs(ours - expected);
                if (difference > worst)
                {
                    worst = difference;
                    worstAt = i;
                }
            }
            // Checking the largest difference once per stream gives one failure with its place
            // instead of one for each sample.
            EXPECT_LE(worst, 1) << "at sample " << worstAt;
        }
    }

    // The bits each fixture stream decodes to, as a 64-bit FNV-1a hash of its float samples: faster
    // forms of the decoder's steps must leave every bit as it was.
    TEST(VorbisDecoder, DecodedBitsStayTheSame)
    {
        // The hashes cover the floats' bytes in memory order, so they hold for little-endian
        // machines and for the exact rounding of the decoder's arithmetic. Reordering a float sum
        // in the decoder can change them even if the reference comparison still passes.
        const std::pair<const char*, uint64_t> expected[] = {
            {"vorbis-mono-q3", 0x328f586c0861f263ull},
            {"vorbis-stereo-q6", 0x641a458c3f501b6eull},
            {"vorbis-stereo-clicks", 0x28b0370ae65b5ab9ull},
            {"vorbis-mono-q-1", 0x3a8c6fd8e57c344full},
            {"vorbis-stereo-q10", 0xc1160868f3033407ull},
            {"vorbis-5.1-q2", 0xf3648ada46880fb8ull},
            {"vorbis-8k-mono", 0xbb7581710e112f0bull},
            {"vorbis-floor0-residue0-mono", 0x70c47a0350137460ull},
            {"vorbis-floor0-residue0-stereo", 0x78b559851e6157feull},
            {"vorbis-floor0-residue1-stereo", 0x114baf5645eb8a1aull},
            {"vorbis-floor0-residue2-stereo", 0x22a0933537ddb03eull},
        };
        for (const auto& [name, hash] : expected)
        {
            SCOPED_TRACE(name);
            const std::vector<Bytes> packets = FixturePackets(name);
            ASSERT_GT(packets.size(), 4u);
            VorbisDecoder decoder;
            ParseVorbisHeaders(decoder, HeadersOf(packets));
            const Decoded decoded = DecodeAudio(decoder, packets);
            uint64_t ours = 14695981039346656037ull;
            // Hashing bytes is stricter than comparing floats: 0.0 and -0.0 compare equal but give
            // different hashes.
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(decoded.samples.data());
            for (size_t i = 0; i < decoded.samples.size() * sizeof(float); ++i)
                ours = (ours ^ bytes[i]) * 1099511628211ull;
            // On a mismatch the message shows the computed hash in hex, in the form the table
            // uses.
            EXPECT_EQ(hash, ours) << std::hex << "0x" << ours;
        }
    }

    // Frames per packet follow the block sizes: P/4 + N/4 from the second
    // packet on, so short blocks after long ones (the clicks stream has both)
    // give L/4 + S/4.
    TEST(VorbisDecoder, FramesFollowBlockSizes)
    {
        const std::vector<Bytes> packets = FixturePackets("vorbis-stereo-clicks");
        VorbisDecoder decoder;
        ParseVorbisHeaders(decoder, HeadersOf(packets));
        const uint32_t shortSize = decoder.setup->info.shortBlockSize;
        const uint32_t longSize = decoder.setup->info.longBlockSize;
        // With equal sizes no packet could follow a block of another size, and the mixed case
        // would never come up.
        ASSERT_LT(shortSize, longSize);
        std::vector<float> buffer(size_t(longSize / 2) * 2);
        // Zero stands for no block yet; no real block has that size.
        uint32_t previous = 0;
        bool sawShort = false;
        bool sawMixed = false;
        for (size_t i = 3; i < packets.size(); ++i)
        {
            const uint32_t frames = DecodeVorbisPacket(decoder, packets[i].data(), packets[i].size(), buffer.data());
            // Read after the call, when the state holds the size of the block just decoded. With
            // blocks of 256 and 2048, a long one after a short one gives 64 + 512 = 576 frames.
            const uint32_t size = decoder.state->previousBlockSize;
            if (previous == 0)
                EXPECT_EQ(0u, frames);
            else
                EXPECT_EQ(previous / 4 + size / 4, frames);
            sawShort = sawShort || size == shortSize;
            sawMixed = sawMixed || (previous != 0 && previous != size);
            previous = size;
        }
        // These two show that the loop met both situations; without them a stream of long blocks
        // alone would pass.
        EXPECT_TRUE(sawShort);
        EXPECT_TRUE(sawMixed);
    }

    // A refused packet changes nothing the next one depends on; a reset starts
    // a new overlap chain, writing nothing for its first packet.
    TEST(VorbisDecoder, RefusedPacketsAndResetKeepTheChain)
    {
        const std::vector<Bytes> packets = FixturePackets("vorbis-stereo-q6");
        VorbisDecoder reference;
        ParseVorbisHeaders(reference, HeadersOf(packets));
        // The uninterrupted decode of the same packets is the yardstick for the decoder that gets
        // refused packets in between.
        const Decoded whole = DecodeAudio(reference, packets);

        VorbisDecoder decoder;
        ParseVorbisHeaders(decoder, HeadersOf(packets));
        std::vector<float> buffer(size_t(decoder.setup->info.longBlockSize / 2) * 2);
        std::vector<float> samples;
        // An audio packet starts with a 0 bit. The lowest bit of 0x01 is 1, so this one is refused
        // at its first bit.
        const Bytes notAudio = {0x01, 0x02, 0x03};
        for (size_t i = 3; i < packets.size(); ++i)
        {
            // By packet 6 three audio packets have gone through, so there is overlap that a
            // refused packet could spoil.
            if (i == 6)
            {
                try
                {
                    DecodeVorbisPacket(decoder, notAudio.data(), notAudio.size(), buffer.data());
                    ADD_FAILURE() << "a packet whose first bit is 1 was decoded";
                }
                catch (const BadFormat& e)
                {
                    EXPECT_EQ("not a Vorbis audio packet", MessageOf(e));
                }
                try
                {
                    // Length 0 with a valid pointer: the length alone must lead to the refusal,
                    // with the same message as a wrong first bit.
                    DecodeVorbisPacket(decoder, notAudio.data(), 0, buffer.data());
                    ADD_FAILURE() << "an empty packet was decoded";
                }
                catch (const BadFormat& e)
                {
                    EXPECT_EQ("not a Vorbis audio packet", MessageOf(e));
                }
            }
            const uint32_t frames = DecodeVorbisPacket(decoder, packets[i].data(), packets[i].size(), buffer.data());
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + long(frames) * 2);
        }
        // Exact float equality: had a refused packet touched the overlap or the previous block
        // size, the samples after it would differ.
        EXPECT_EQ(whole.samples, samples);

        // After a reset at packet 8 the output equals a fresh decoder's from there.
        VorbisDecoder fresh;
        // A fresh decoder that starts at packet 8 has no history, which is the state Reset has to
        // bring back.
        ParseVorbisHeaders(fresh, HeadersOf(packets));
        const Decoded fromEight = DecodeAudio(fresh, packets, 8);
        // Headers are not parsed again after this, so Reset has to keep the setup and drop just
        // the overlap chain.
        decoder.Reset();
        const Decoded afterReset = DecodeAudio(decoder, packets, 8);
        EXPECT_EQ(0u, afterReset.frames[0]);
        EXPECT_EQ(fromEight.samples, afterReset.samples);
    }

    // Packets cut short decode without error: a cut inside the floors gives
    // silence for its block, one inside a residue keeps what was decoded.
    TEST(VorbisDecoder, TruncatedAndDamagedPacketsDecodeSafely)
    {
        const std::vector<Bytes> packets = FixturePackets("vorbis-5.1-q2");
        VorbisDecoder decoder;
        ParseVorbisHeaders(decoder, HeadersOf(packets));
        const Decoded whole = DecodeAudio(decoder, packets);
        std::vector<float> buffer(size_t(decoder.setup->info.longBlockSize / 2) * 6);
        // A fixed seed makes the cuts and random bytes the same on each run, so a failure can be
        // repeated.
        std::mt19937 random(7);
        // Round 0 keeps the first half of each packet, round 1 keeps 1 to 3 bytes, and round 2
        // keeps the length but replaces the bytes after the first with random ones.
        for (int round = 0; round < 3; ++round)
        {
            decoder.Reset();
            for (size_t i = 3; i < packets.size(); ++i)
            {
                Bytes packet = packets[i];
                if (round == 0)
                    packet.resize(packet.size() / 2);
                else if (round == 1)
                    packet.resize(1 + random() % 3);
                else
                    for (size_t b = 1; b < packet.size(); ++b)
                        packet[b] = uint8_t(random());
                // Clears the packet type bit, so the packet is taken as audio and gets past the
                // first check to the code under test.
                packet[0] &= 0xFE;
                // A refusal with BadFormat counts as a good outcome here, as does a decode within
                // the frame limit; another kind of exception would leave the loop and fail the
                // test.
                try
                {
                    const uint32_t frames = DecodeVorbisPacket(decoder, packet.data(), packet.size(), buffer.data());
                    EXPECT_LE(frames, decoder.setup->info.longBlockSize / 2);
                }
                catch (const BadFormat&)
                {
                }
            }
        }
        // A packet holding only its mode bits ends in the floors: the block is silent.
        VorbisDecoder silent;
        ParseVorbisHeaders(silent, HeadersOf(packets));
        // A real block first, so the silent decoder has something other than zeros in its overlap.
        DecodeVorbisPacket(silent, packets[3].data(), packets[3].size(), buffer.data());
        const uint8_t modeOnly[1] = {0};
        // This output still blends the real block's second half, so it is not checked. The next
        // packet overlaps two silent blocks and must be zero throughout.
        DecodeVorbisPacket(silent, modeOnly, 1, buffer.data());
        const uint32_t frames = DecodeVorbisPacket(silent, modeOnly, 1, buffer.data());
        // With no frames the loop below would check nothing and pass.
        ASSERT_GT(frames, 0u);
        for (uint32_t i = 0; i < frames * 6; ++i)
            ASSERT_EQ(0.0f, buffer[i]);
        EXPECT_FALSE(whole.samples.empty());
    }

    // Header refusals, made by editing a real identification header.
    TEST(VorbisDecoder, IdentificationHeaderRefusals)
    {
        const std::vector<Bytes> packets = FixturePackets("vorbis-stereo-q6");
        const Bytes& identification = packets[0];
        // The offsets and lengths in the table rest on this size: byte 28 holds the block sizes
        // and byte 29 the framing bit.
        ASSERT_EQ(30u, identification.size());
        // Each case writes value at one offset of a valid header and passes the first length
        // bytes. The two cases about length write 1 at offset 0, the value a valid header has
        // there, so the length is their sole change.
        struct Case
        {
            const char* what;
            size_t at;
            uint8_t value;
            size_t length;
            const char* message;
        };
        // Byte 28 holds two exponents, the short block's in the low four bits and the long block's
        // in the high four. 0xB5 means 32 and 2048, 0xE8 means 256 and 16384, and 0x78 means a
        // short block of 256 with a long one of 128.
        const Case cases[] = {
            {"first byte", 0, 3, 30, "not a Vorbis identification header"},
            {"letters", 3, 'x', 30, "not a Vorbis identification header"},
            {"six bytes", 0, 1, 6, "not a Vorbis identification header"},
            {"version", 7, 1, 30, "Vorbis stream of a version other than Vorbis I"},
            {"no channels", 11, 0, 30, "Vorbis stream of no channels or no sample rate"},
            {"block exponents 5 and 11", 28, 0xB5, 30, "Vorbis stream of block sizes Vorbis I does not have"},
            {"block exponents 8 and 14", 28, 0xE8, 30, "Vorbis stream of block sizes Vorbis I does not have"},
            {"long below short", 28, 0x78, 30, "Vorbis stream of block sizes Vorbis I does not have"},
            {"framing bit", 29, 0, 30, "Vorbis identification header without its framing bit"},
            {"cut before the framing bit", 0, 1, 29, "Vorbis header packet ends before what it holds"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            Bytes edited = identification;
            edited[c.at] = c.value;
            try
            {
                ParseIdentificationHeader(edited.data(), c.length);
                ADD_FAILURE() << "accepted";
            }
            catch (const BadFormat& e)
            {
                EXPECT_EQ(c.message, MessageOf(e));
            }
        }
        // Exponents 6 and 13, and two equal sizes, are accepted.
        for (uint8_t exponents : {uint8_t(0xD6), uint8_t(0x88)})
        {
            Bytes edited = identification;
            edited[28] = exponents;
            const VorbisInfo info = ParseIdentificationHeader(edited.data(), edited.size());
            EXPECT_EQ(1u << (exponents & 15), info.shortBlockSize);
            EXPECT_EQ(1u << (exponents >> 4), info.longBlockSize);
        }

        // A refused setup header leaves the handle empty; so does a bad comment header.
        VorbisDecoder decoder;
        // A successful parse comes first, so that the checks below show the earlier setup and
        // state being dropped and not merely never made.
        ParseVorbisHeaders(decoder, HeadersOf(packets));
        HeaderPackets headers = HeadersOf(packets);
        Bytes setup = packets[2];
        headers.setup = setup.data();
        headers.setupLength = setup.size() - 1;
        EXPECT_THROW(ParseVorbisHeaders(decoder, headers), BadFormat);
        EXPECT_FALSE(decoder.setup);
        EXPECT_FALSE(decoder.state);
        // Type 3 and the six letters, with nothing after them: the parser asks no more of a
        // comment header, so this one is accepted.
        const uint8_t comment[7] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
        // Built anew because headers.setup still points at the shortened setup packet.
        headers = HeadersOf(packets);
        headers.comment = comment;
        headers.commentLength = 7;
        ParseVorbisHeaders(decoder, headers);
        EXPECT_TRUE(decoder.setup);
        headers.commentLength = 6;
        try
        {
            ParseVorbisHeaders(decoder, headers);
            ADD_FAILURE() << "a six-byte comment header was accepted";
        }
        catch (const BadFormat& e)
        {
            EXPECT_EQ("not a Vorbis comment header", MessageOf(e));
        }
    }

    // Setup headers with random damage are refused or accepted, never more.
    TEST(VorbisDecoder, DamagedSetupHeadersAreRefusedCleanly)
    {
        // Uses the smallest channel count, so the 300 rounds of parsing and decoding stay cheap.
        const std::vector<Bytes> packets = FixturePackets("vorbis-mono-q3");
        std::mt19937 random(11);
        int refused = 0;
        for (int round = 0; round < 300; ++round)
        {
            Bytes setup = packets[2];
            // Every third round cuts the packet to between 7 bytes and one less than its full
            // size; the others flip 1 to 5 bits. The first 7 bytes, type and letters, are left
            // alone so that the damage gets past the signature check.
            if (round % 3 == 0)
                setup.resize(7 + random() % (setup.size() - 7));
            else
                for (int flips = 0; flips < 1 + round % 5; ++flips)
                    setup[7 + random() % (setup.size() - 7)] ^= uint8_t(1u << (random() % 8));
            HeaderPackets headers = HeadersOf(packets);
            headers.setup = setup.data();
            headers.setupLength = setup.size();
            VorbisDecoder decoder;
            try
            {
                ParseVorbisHeaders(decoder, headers);
                // A damaged setup that parses must also decode the real packets or be refused with
                // BadFormat, since bad values may show up only when they are used.
                DecodeAudio(decoder, packets);
            }
            catch (const BadFormat&)
            {
                ++refused;
                // A refusal may come from parsing or from decoding. In either case a setup without
                // its state must not be left behind.
                EXPECT_FALSE(decoder.setup && !decoder.state);
            }
        }
        // Shows that some of the damage was noticed; if no round were refused, the test would
        // prove little.
        EXPECT_GT(refused, 0);
    }

    // Codebooks built from hand-made setup fields.
    struct CodebookCase
    {
        const char* what;
        uint32_t dimensions;
        std::vector<uint32_t> lengths; // 0: unused (sparse)
        const char* message;           // nullptr: accepted
    };

    // Writes a codebook in the order ReadCodebook takes its fields: header, entry lengths, then
    // the lookup part if there is one. The caller must give as many multiplicands as the reader
    // will expect: one per lookup value for type 1, entries * dimensions for type 2.
    Bytes CodebookBits(uint32_t dimensions, const std::vector<uint32_t>& lengths, uint32_t lookupType = 0,
                       uint32_t valueBits = 4, uint32_t multiplicands = 0)
    {
        LsbWriter w;
        w.Put(0x564342, 24);
        w.Put(dimensions, 16);
        w.Put(lengths.size(), 24);
        w.Put(0, 1); // unordered
        bool sparse = false;
        // One unused entry makes the whole book sparse, and then each entry gets a presence flag
        // in front of its length.
        for (uint32_t length : lengths)
            sparse = sparse || length == 0;
        w.Put(sparse ? 1 : 0, 1);
        for (uint32_t length : lengths)
        {
            if (sparse)
                w.Put(length != 0 ? 1 : 0, 1);
            // Five bits hold the length less one, so lengths from 1 to 32 fit; an unused entry has
            // no length field.
            if (length != 0)
                w.Put(length - 1, 5);
        }
        w.Put(lookupType, 4);
        if (lookupType != 0)
        {
            w.Put(0x62800001, 32); // minimum 1.0: mantissa 1, exponent 788
            w.Put(0x62800001, 32); // delta 1.0
            // Stored less one in four bits, so values can be 1 to 16 bits wide.
            w.Put(valueBits - 1, 4);
            // The sequence flag is off: each element stands for itself and is not added to the one
            // before.
            w.Put(0, 1);
            // Multiplicand i has the value i, cut to valueBits: with 4 bits, number 16 is written
            // as 0 again.
            for (uint32_t i = 0; i < multiplicands; ++i)
                w.Put(i, valueBits);
        }
        return w.Padded();
    }

    TEST(VorbisDecoder, CodebookShapes)
    {
        // A book is complete when the sum of 2^-length over its used entries is 1. {2, 2, 2} gives
        // 3/4 and is refused as too few, {1, 1, 1} gives 3/2 and is refused as too many. The
        // exceptions are a single entry of one bit, with a sum of 1/2, and a book with no used
        // entry; both are accepted.
        const CodebookCase cases[] = {
            {"one entry of one bit", 1, {1}, nullptr},
            {"one entry of two bits", 1, {2}, "Vorbis codebook of one codeword that is not of one bit"},
            {"no used entry", 1, {0, 0, 0}, nullptr},
            {"complete", 1, {2, 2, 2, 2}, nullptr},
            {"sparse and complete", 1, {1, 0, 2, 0, 2}, nullptr},
            {"unused code space", 1, {2, 2, 2}, "Vorbis codebook of fewer codewords than its tree needs"},
            {"too many codewords", 1, {1, 1, 1}, "Vorbis codebook of more codewords than its tree has room for"},
            {"long codes", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, nullptr},
        };
        for (const CodebookCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            const Bytes bits = CodebookBits(c.dimensions, c.lengths);
            // The length leaves out the 8 padding bytes, so reading past the real fields counts as
            // the end of the packet.
            BitReader reader(bits.data(), bits.size() - 8);
            Codebook book;
            try
            {
                ReadCodebook(reader, book);
                EXPECT_EQ(nullptr, c.message);
            }
            catch (const BadFormat& e)
            {
                // Fatal, because comparing a null character pointer with a string is undefined.
                ASSERT_NE(nullptr, c.message);
                EXPECT_EQ(c.message, MessageOf(e));
            }
        }
    }

    // The lowest free codeword of each length, read back through the fast
    // table and the tree; a single one-bit entry decodes from either bit.
    // An ordered book of 2^bits entries, all of length bits, in a few bytes.
    Bytes OrderedCodebookBits(uint32_t bits)
    {
        LsbWriter w;
        w.Put(0x564342, 24);
        w.Put(1, 16);
        // The entry count has 24 bits, so bits may be at most 23.
        w.Put(uint64_t(1) << bits, 24);
        w.Put(1, 1);
        w.Put(bits - 1, 5);
        // An ordered book gives, length by length, how many entries have it, in as many bits as
        // the count of remaining entries needs. For bits = 22 that count is 4194304, which takes
        // 23 bits, and it covers the whole book at once.
        w.Put(uint64_t(1) << bits, bits + 1);
        w.Put(0, 4);
        return w.Padded();
    }

    // The setup's codebook budget: books that declare millions of entries in a few bytes are
    // refused once their lengths, codewords and trees pass it, each book counting towards it;
    // vector tables past their allowance are not built and the vectors stay the same; a sparse
    // book keeps codewords for its used entries only.
    TEST(VorbisDecoder, CodebookBudget)
    {
        const std::string refusal = "Vorbis setup header of codebooks larger than this decoder allows";
        {
            // 2^23 = 8388608 entries go over the budget in a single book.
            const Bytes bits = OrderedCodebookBits(23);
            BitReader reader(bits.data(), bits.size() - 8);
            Codebook book;
            CodebookBudget budget;
            try
            {
                ReadCodebook(reader, book, &budget);
                ADD_FAILURE() << "accepted";
            }
            catch (const BadFormat& e)
            {
                EXPECT_EQ(refusal, MessageOf(e));
            }
        }
        {
            const Bytes bits = OrderedCodebookBits(22);
            CodebookBudget budget;
            // 2^22 entries fit once. The second reader gets the same bits and the same budget, so
            // its refusal shows that the first book was charged.
            BitReader first(bits.data(), bits.size() - 8);
            Codebook book;
            ReadCodebook(first, book, &budget);
            EXPECT_EQ(4194304u, book.entries);
            BitReader second(bits.data(), bits.size() - 8);
            Codebook again;
            try
            {
                ReadCodebook(second, again, &budget);
                ADD_FAILURE() << "accepted";
            }
            catch (const BadFormat& e)
            {
                EXPECT_EQ(refusal, MessageOf(e));
            }
        }
        {
            // 16 entries of 4 bits make a complete book, and with 2 dimensions lookup type 1 needs
            // 4 multiplicands, since 4^2 = 16.
            std::vector<uint32_t> lengths(16, 4);
            const Bytes bits = CodebookBits(2, lengths, 1, 4, 4);
            BitReader withReader(bits.data(), bits.size() - 8);
            Codebook with;
            CodebookBudget roomy;
            ReadCodebook(withReader, with, &roomy);
            ASSERT_NE(nullptr, with.vectors);
            BitReader withoutReader(bits.data(), bits.size() - 8);
            Codebook without;
            CodebookBudget tight;
            // The table would take 16 * 2 floats, 128 bytes, which is more than the 100 left here.
            // That must lead to no table, not to a refusal.
            tight.vectorTablesLeft = 100;
            ReadCodebook(withoutReader, without, &tight);
            EXPECT_EQ(nullptr, without.vectors);
            for (uint32_t e = 0; e < 16; ++e)
            {
                float scratch[2];
                // Without a table the vector is worked out on each call, so scratch needs room for
                // one float per dimension.
                const float* computed = without.EntryVector(e, scratch);
                EXPECT_EQ(with.vectors[2 * e], computed[0]) << e;
                EXPECT_EQ(with.vectors[2 * e + 1], computed[1]) << e;
            }
        }
        {
            std::vector<uint32_t> lengths(uint32_t(1) << 20, 0);
            lengths[12345] = 1;
            lengths[1000000] = 1;
            const Bytes bits = CodebookBits(1, lengths);
            BitReader reader(bits.data(), bits.size() - 8);
            Codebook book;
            CodebookBudget budget;
            ReadCodebook(reader, book, &budget);
            // The book is charged 2^20 + 24: one for the length of each declared entry, and 24 for
            // what its two used entries need. Codewords for all entries would cost millions more.
            EXPECT_EQ(uint64_t(64) << 20, budget.left + (uint64_t(1) << 20) + 24);
            // Codewords go out in entry order, so entry 12345 gets the bit 0 and entry 1000000 the
            // bit 1.
            for (const auto& [byte, entry] : {std::pair<uint8_t, uint32_t>{0, 12345}, {1, 1000000}})
            {
                const uint8_t stream[9] = {byte};
                BitReader packet(stream, 1);
                uint32_t decoded = 0;
                ASSERT_TRUE(book.DecodeEntry(packet, decoded));
                EXPECT_EQ(entry, decoded);
            }
        }
    }

    // Residue partitions of books with vector tables take a register-held bit path; the same
    // books without their tables take the general one. Both must add the same values and leave
    // the reader at the same place, for codes of 1 to 12 bits, each width of the fast path and
    // one beside it, a last partial partition, and packets cut at every byte.
    TEST(VorbisDecoder, ResidueFastPathMatchesTheGeneralOne)
    {
        // With the lengths 10 down to 5 added below, the used entries fill the code space exactly,
        // and two entries stay unused. That gives 15 entries, 13 of them with a codeword.
        std::vector<uint32_t> lengths = {1, 0, 3, 12, 12, 11, 4, 2, 0};
        for (uint32_t length = 10; length >= 5; --length)
            lengths.push_back(length);
        const uint32_t entries = uint32_t(lengths.size());
        std::mt19937 random(77);
        Bytes noise(48);
        for (uint8_t& byte : noise)
            byte = uint8_t(random());
        // Each of these dimensions divides the partition size of 24, so a partition is a whole
        // number of vectors: 24 for 1 dimension, 3 for 8.
        for (const uint32_t dimensions : {1u, 2u, 3u, 4u, 8u})
        {
            SCOPED_TRACE(dimensions);
            // The class book has one entry of one bit, so every class it decodes is 0, whatever
            // the noise holds.
            const Bytes classBits = CodebookBits(1, {1});
            // Lookup type 2 has a multiplicand of its own for each element of each entry, so a
            // mixed-up entry or element is likely to show in the sums.
            const Bytes bookBits = CodebookBits(dimensions, lengths, 2, 4, entries * dimensions);
            Codebook books[3];
            BitReader classReader(classBits.data(), classBits.size() - 8);
            ReadCodebook(classReader, books[0]);
            BitReader fastReader(bookBits.data(), bookBits.size() - 8);
            ReadCodebook(fastReader, books[1]);
            BitReader plainReader(bookBits.data(), bookBits.size() - 8);
            ReadCodebook(plainReader, books[2]);
            ASSERT_NE(nullptr, books[1].vectors);
            // Books 1 and 2 come from the same bits; taking the table from one leaves the path as
            // the sole difference between them.
            books[2].vectors = nullptr;

            const uint32_t partition = 24;
            Residue residue;
            residue.type = 1;
            residue.begin = 0;
            // 24 * 6 + 5 = 149, five elements past the sixth partition and still inside the vector
            // of 160.
            residue.end = partition * 6 + 5;
            residue.partitionSize = partition;
            residue.classifications = 1;
            residue.classBook = 0;
            // -1 means no book for that class and pass. The rows are filled first, so that just
            // the passes set below decode anything.
            for (auto& row : residue.books)
                for (int32_t& book : row)
                    book = -1;
            // Class 0 has a book in passes 0 and 2 and none in pass 1, so the skipping of an empty
            // pass and the adding of a second one are both covered.
            residue.books[0][0] = 1;
            residue.books[0][2] = 1;
            Residue plain = residue;
            plain.books[0][0] = plain.books[0][2] = 2;

            for (uint64_t cut = 0; cut <= noise.size(); ++cut)
            {
                SCOPED_TRACE(cut);
                Bytes packet(noise.begin(), noise.begin() + long(cut));
                // The noise that was cut off is replaced by zero padding, and the reader is told
                // the length without it. Bits past the cut therefore cannot come from the noise.
                packet.resize(cut + 8, 0);
                std::vector<float> results[2];
                uint64_t positions[2];
                for (int which = 0; which < 2; ++which)
                {
                    std::vector<float>& vector = results[which];
                    // Starting from 0.5 shows that a residue is added to what is there; an
                    // overwrite, or a write past the end at 149, would change the bytes compared
                    // below.
                    vector.assign(160, 0.5f);
                    float* vectors[1] = {vector.data()};
                    const uint8_t decode[1] = {0};
                    core::Array<uint8_t> classes;
                    float scratch[8];
                    BitReader reader(packet.data(), cut);
                    DecodeResidue(which == 0 ? residue : plain, 1, books, reader, vectors, decode, 1, 160, classes,
                                  scratch);
                    positions[which] = reader.Position();
                }
                // Equal positions matter as much as equal values: whatever is read next from the
                // packet starts there.
                EXPECT_EQ(positions[1], positions[0]);
                EXPECT_EQ(0, std::memcmp(results[0].data(), results[1].data(), 160 * sizeof(float)));
            }
        }
    }

    TEST(VorbisDecoder, CodebookDecodesCodewords)
    {
        const std::vector<uint32_t> lengths = {1, 0, 3, 12, 12, 11, 4, 2, 0};
        // Free space after "0": 1x. Then 100, then the 12-bit codes 101000000000 and ...01, the 11-bit
        // 10100000001, 4-bit 1011, 2-bit 11.
        const std::vector<std::pair<uint32_t, std::string>> codes = {
            {0, "0"}, {2, "100"}, {3, "101000000000"}, {4, "101000000001"}, {5, "10100000001"}, {6, "1011"}, {7, "11"}};
        // Kraft: 1/2 + 1/8 + 2/4096 + 1/2048 + 1/16 + 1/4 is short of 1, so fill the rest for a complete book.
        std::vector<uint32_t> complete = lengths;
        // 1010000001xx ... : remaining space inside 101 after 1010000000xx (and 10100000001): fill with
        // codes of lengths 10, 9, 8, 7, 6, 5 ("1010000001", "101000001", ..., "10101").
        for (uint32_t length = 10; length >= 5; --length)
            complete.push_back(length);
        const Bytes bits = CodebookBits(1, complete);
        BitReader reader(bits.data(), bits.size() - 8);
        Codebook book;
        ReadCodebook(reader, book);
        // The fast table looks at 10 bits while the longest codes have 12, so the 11-bit and
        // 12-bit codes below go on through the tree.
        EXPECT_EQ(10u, book.tableBits);
        for (const auto& [entry, code] : codes)
        {
            SCOPED_TRACE(code);
            LsbWriter w;
            // Written one bit at a time, because a codeword is read from its first bit on while
            // Put packs a number from its lowest bit.
            for (char bit : code)
                w.Put(bit == '1' ? 1 : 0, 1);
            // A 1 after the code makes sure that the decode stops at the code's own end, which the
            // position check confirms.
            w.Put(1, 1);
            const Bytes stream = w.Padded();
            BitReader packet(stream.data(), w.Length());
            // No entry has the number 99, so a decode that reports success without writing its
            // result is caught.
            uint32_t decoded = 99;
            ASSERT_TRUE(book.DecodeEntry(packet, decoded));
            EXPECT_EQ(entry, decoded);
            EXPECT_EQ(code.size(), packet.Position());
            // With no bits left the decode fails and the end is sticky.
            BitReader shortPacket(stream.data(), 0);
            EXPECT_FALSE(book.DecodeEntry(shortPacket, decoded));
            // The end of a packet is marked by a position one past its last bit: 0 + 1 here, and
            // 24 + 1 for the three-byte packet below.
            EXPECT_EQ(1u, shortPacket.Position());

            // The code as the packet's last bits decodes; one bit fewer fails, even where the
            // zero padding would complete another code (101000000001 cut to 10100000000+0).
            LsbWriter tail;
            // Places the code at the very end of three bytes: "100" gets 21 filler bits and takes
            // bits 21 to 23. The reader is then moved over the filler.
            const uint32_t filler = 24 - uint32_t(code.size());
            tail.Put(0, filler);
            for (char bit : code)
                tail.Put(bit == '1' ? 1 : 0, 1);
            const Bytes ending = tail.Padded();
            BitReader exact(ending.data(), 3);
            exact.SetPosition(filler);
            ASSERT_TRUE(book.DecodeEntry(exact, decoded));
            EXPECT_EQ(entry, decoded);
            EXPECT_EQ(24u, exact.Position());
            LsbWriter cut;
            // One filler bit more and one code bit less, so the packet again ends at bit 24 but
            // the code is incomplete. For the code "0" nothing is left to read at all.
            cut.Put(0, filler + 1);
            for (size_t b = 0; b + 1 < code.size(); ++b)
                cut.Put(code[b] == '1' ? 1 : 0, 1);
            const Bytes cutBytes = cut.Padded();
            BitReader shorter(cutBytes.data(), 3);
            shorter.SetPosition(filler + 1);
            EXPECT_FALSE(book.DecodeEntry(shorter, decoded));
            EXPECT_EQ(25u, shorter.Position());
        }

        const Bytes single = CodebookBits(1, {0, 1});
        BitReader singleReader(single.data(), single.size() - 8);
        Codebook one;
        ReadCodebook(singleReader, one);
        // The sole used entry, number 1, must come out for either value of the bit, and that bit
        // must be consumed.
        for (uint8_t byte : {uint8_t(0), uint8_t(1)})
        {
            const uint8_t stream[9] = {byte};
            BitReader packet(stream, 1);
            uint32_t entry = 0;
            ASSERT_TRUE(one.DecodeEntry(packet, entry));
            EXPECT_EQ(1u, entry);
            EXPECT_EQ(1u, packet.Position());
        }

        // A book without used entries can be read, but each decode from it has to fail, even when
        // the packet still has bits.
        const Bytes none = CodebookBits(1, {0, 0});
        BitReader noneReader(none.data(), none.size() - 8);
        Codebook empty;
        ReadCodebook(noneReader, empty);
        const uint8_t zeros[9] = {};
        BitReader packet(zeros, 1);
        uint32_t entry;
        EXPECT_FALSE(empty.DecodeEntry(packet, entry));
    }

    TEST(VorbisDecoder, CodebookVectors)
    {
        // Lookup type 1 with 10 entries of 2 dimensions has 3 multiplicands (3^2 <= 10 < 4^2).
        const std::vector<uint32_t> used = {1, 3, 3, 4, 4, 4, 5, 6, 7, 7};
        Bytes bits = CodebookBits(2, used, 1, 4, 3);
        BitReader reader(bits.data(), bits.size() - 8);
        Codebook book;
        ReadCodebook(reader, book);
        EXPECT_EQ(3u, book.lookupValues);
        ASSERT_NE(nullptr, book.vectors);
        float scratch[2];
        // Element i takes multiplicand (entry / 3^i) mod 3, times delta 1 plus minimum 1.
        const float* v = book.EntryVector(7, scratch);
        EXPECT_EQ(1.0f + float(7 % 3), v[0]);
        EXPECT_EQ(1.0f + float(7 / 3 % 3), v[1]);

        // Multiplicands that need more bits than the packet has are refused before they are read.
        Bytes cut = CodebookBits(1, {1, 1}, 2, 16, 0);
        BitReader cutReader(cut.data(), cut.size() - 8);
        Codebook refused;
        try
        {
            ReadCodebook(cutReader, refused);
            ADD_FAILURE() << "accepted";
        }
        catch (const BadFormat& e)
        {
            EXPECT_EQ("Vorbis header packet ends before what it holds", MessageOf(e));
        }

        // 65536 entries of 32 dimensions: no vector table, the same values computed on use.
        std::vector<uint32_t> many(65536, 16);
        // One multiplicand is enough, because 2^32 is more than 65536. The table would need 65536
        // * 32 floats, which is 8 MiB.
        Bytes big = CodebookBits(32, many, 1, 4, 1);
        BitReader bigReader(big.data(), big.size() - 8);
        Codebook large;
        ReadCodebook(bigReader, large);
        EXPECT_EQ(nullptr, large.vectors);
        EXPECT_EQ(1u, large.lookupValues);
        std::vector<float> values(32);
        const float* computed = large.EntryVector(40000, values.data());
        // The sole multiplicand is 0, so each element is the minimum, 1.0.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(1.0f, computed[i]);
    }

    // Compares the transform with the inverse MDCT written out as its cosine sum in double
    // precision.
    TEST(VorbisDecoder, ImdctMatchesTheCosineSum)
    {
        for (uint32_t n : {64u, 128u, 256u, 2048u, 8192u})
        {
            SCOPED_TRACE(n);
            Imdct transform;
            transform.Prepare(n);
            std::mt19937 random(n);
            std::uniform_real_distribution<float> value(-1.0f, 1.0f);
            std::vector<float> spectrum(n / 2);
            for (float& x : spectrum)
                x = value(random);
            // Transform works in place, so the spectrum is copied first; the cosine sum still
            // needs the input.
            std::vector<float> z = spectrum;
            std::vector<float> scratch(n / 2);
            transform.Transform(z.data(), scratch.data());
            const double pi = 3.14159265358979323846;
            double worst = 0;
            // The sum takes n / 2 terms for each sample, so for large blocks every seventh sample
            // is checked. Seven is odd, so the checked samples do not all fall on even positions.
            for (uint32_t i = 0; i < n; i += (n > 256 ? 7 : 1))
            {
                double expected = 0;
                for (uint32_t k = 0; k < n / 2; ++k)
                    expected += spectrum[k] * std::cos(2 * pi / n * (i + 0.5 + n / 4.0) * (k + 0.5));
                double ours;
                // The transform gives n / 2 values, and the other half of the block follows from
                // symmetry. For n = 64, sample 0 is z[16], 15 is z[31], 16 is -z[31], 47 is -z[0],
                // 48 is -z[0] again and 63 is -z[15].
                if (i < n / 4)
                    ours = z[n / 4 + i];
                else if (i < 3 * n / 4)
                    ours = -z[3 * n / 4 - 1 - i];
                else
                    ours = -z[i - 3 * n / 4];
                worst = std::max(worst, std::abs(ours - expected));
            }
            // The allowed error grows with the root of the block size: 0.0016 for 64 and about
            // 0.018 for 8192.
            EXPECT_LT(worst, 2e-4 * std::sqrt(double(n)));
            std::vector<float> zeros(n / 2, 0.0f);
            transform.Transform(zeros.data(), scratch.data());
            for (float x : zeros)
                EXPECT_EQ(0.0f, x);
        }
    }

    // The transform one butterfly at a time, from the transform's own tables: the plain radix-2
    // form that the two-at-a-time butterflies must match to the bit.
    void ButterflyByButterflyImdct(const Imdct& transform, float* spectrum)
    {
        // The n / 2 real coefficients are handled as n / 4 complex numbers, stored as pairs of
        // floats.
        const uint32_t n = transform.n, half = n / 2, quarter = n / 4;
        const float* tw = transform.twiddles.Data();
        const float* ftw = transform.fftTwiddles.Data();
        std::vector<float> scratch(half);
        for (uint32_t i = 0; i < quarter; ++i)
        {
            // Pairs an even coefficient from the front with an odd one from the back, as real and
            // imaginary part, and turns the pair by its twiddle.
            const float x = spectrum[2 * i], y = spectrum[half - 1 - 2 * i];
            // Storing in bit-reversed order lets the butterflies work in place and end in natural
            // order.
            float* target = scratch.data() + 2 * uint32_t(transform.bitReversal[i]);
            target[0] = tw[2 * i] * x - tw[2 * i + 1] * y;
            target[1] = tw[2 * i] * y + tw[2 * i + 1] * x;
        }
        for (uint32_t span = 2; span <= quarter; span *= 2)
            for (uint32_t group = 0; group < quarter; group += span)
                for (uint32_t j = 0; j < span / 2; ++j)
                {
                    // The shared table is stepped through by quarter / span. For n = 64, quarter
                    // is 16, so span 4 uses entries 0 and 4 and the last span, 16, uses entries 0
                    // to 7.
                    const float wr = ftw[2 * j * (quarter / span)], wi = ftw[2 * j * (quarter / span) + 1];
                    float* a = scratch.data() + 2 * (group + j);
                    float* b = scratch.data() + 2 * (group + j + span / 2);
                    const float vr = b[0] * wr - b[1] * wi;
                    const float vi = b[0] * wi + b[1] * wr;
                    // b is written first because it needs the old a. The result must match to the
                    // bit, so these sums must not be regrouped.
                    b[0] = a[0] - vr;
                    b[1] = a[1] - vi;
                    a[0] += vr;
                    a[1] += vi;
                }
        for (uint32_t i = 0; i < quarter; ++i)
        {
            const float d = scratch[2 * i], f = scratch[2 * i + 1];
            // The second turn uses the same twiddles. Real parts go to the even places from the
            // front and negated imaginary parts to the odd places from the back, so the pairs fill
            // the spectrum without overlap.
            spectrum[2 * i] = tw[2 * i] * d - tw[2 * i + 1] * f;
            spectrum[half - 1 - 2 * i] = -(tw[2 * i] * f + tw[2 * i + 1] * d);
        }
    }

    // Every block size Vorbis allows, on spectra of ordinary values, of values from 1e-30 to 1e30
    // and of a lone impulse: the same bits as one butterfly at a time.
    TEST(VorbisDecoder, ImdctMatchesButterflyByButterflyToTheBit)
    {
        for (uint32_t n = 64; n <= 8192; n *= 2)
        {
            SCOPED_TRACE(n);
            Imdct transform;
            transform.Prepare(n);
            std::mt19937 random(n + 1);
            std::uniform_real_distribution<float> value(-1.0f, 1.0f);
            std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
            for (int shape = 0; shape < 3; ++shape)
            {
                std::vector<float> spectrum(n / 2, 0.0f);
                for (float& x : spectrum)
                    x = shape == 0 ? value(random) : shape == 1 ? value(random) * std::pow(10.0f, exponent(random)) : 0.0f;
                // The lone 1 lies at n / 8 + 3, which is 11 of 32 for n = 64. The zeros around it
                // bring out differences in the sign of zero.
                if (shape == 2)
                    spectrum[n / 8 + 3] = 1.0f;
                std::vector<float> ours = spectrum, expected = spectrum;
                std::vector<float> scratch(n / 2);
                transform.Transform(ours.data(), scratch.data());
                ButterflyByButterflyImdct(transform, expected.data());
                // Comparing bytes tells 0.0 from -0.0, which a float comparison would not.
                EXPECT_EQ(0, std::memcmp(ours.data(), expected.data(), ours.size() * sizeof(float))) << "shape " << shape;
            }
        }
    }

    TEST(VorbisDecoder, XiphLacedHeaders)
    {
        // 0x02 is the packet count less one. 0x1E is 30, the first length; the second is eleven
        // bytes of 255 plus 0xC3, 2805 + 195 = 3000. The third length is not stored: the setup
        // packet is whatever remains.
        Bytes data = {0x02, 0x1E};
        data.insert(data.end(), 11, 0xFF);
        data.push_back(0xC3);
        const size_t lacing = data.size();
        for (uint32_t length : {30u, 3000u, 4000u})
            for (uint32_t i = 0; i < length; ++i)
                data.push_back(uint8_t(length + i));
        const HeaderPackets split = SplitXiphLacedHeaders(data.data(), data.size());
        EXPECT_EQ(data.data() + lacing, split.identification);
        EXPECT_EQ(30u, split.identificationLength);
        EXPECT_EQ(3000u, split.commentLength);
        EXPECT_EQ(4000u, split.setupLength);
        EXPECT_EQ(uint8_t(3000), split.comment[0]);
        EXPECT_EQ(uint8_t(4000), split.setup[0]);

        // 255 is laced as 0xFF 0x00; an empty setup packet is allowed.
        const Bytes exact = [] {
            Bytes b = {0x02, 0xFF, 0x00, 0x01};
            // 256 bytes are the 255 of the first packet and the 1 of the second, which leaves
            // nothing for the setup.
            b.insert(b.end(), 256, 7);
            return b;
        }();
        const HeaderPackets edge = SplitXiphLacedHeaders(exact.data(), exact.size());
        EXPECT_EQ(255u, edge.identificationLength);
        EXPECT_EQ(1u, edge.commentLength);
        EXPECT_EQ(0u, edge.setupLength);

        // In order: no bytes at all, a count of two packets, a count of four, lacing that ends
        // inside a length, and lengths of 5 and 1 with a single byte of data behind them.
        const Bytes refusals[] = {{}, {0x01, 0x01, 0x01, 0, 0}, {0x03, 0x01, 0x01, 0, 0}, {0x02, 0xFF}, {0x02, 0x05, 0x01, 0}};
        for (const Bytes& bad : refusals)
        {
            try
            {
                SplitXiphLacedHeaders(bad.data(), bad.size());
                ADD_FAILURE() << "accepted " << bad.size() << " bytes";
            }
            catch (const BadFormat& e)
            {
                EXPECT_EQ("not three Vorbis headers in Xiph lacing", MessageOf(e));
            }
        }
    }

    TEST(VorbisDecoder, FloorLines)
    {
        // The integer line steps: from (0, 0) to (10, 3), and a block shorter than the line.
        uint8_t curve[16] = {};
        // The error grows by 3 per step and y goes up when it reaches 10: after four steps it is
        // 12, so x = 4 is the first 1, and x = 7 the first 2. The end point at x = 10 belongs to
        // the next line and is not drawn.
        RenderFloorLine(0, 0, 10, 3, curve, 16);
        const uint8_t expected[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(expected[i], curve[i]) << i;
        uint8_t shortCurve[20];
        // The marker value shows which bytes were written.
        std::memset(shortCurve, 0xAA, sizeof shortCurve);
        RenderFloorLine(2, 200, 40, 10, shortCurve, 8);
        // The line runs to x = 40 but the block ends at 8, so nothing may be written from there
        // on.
        for (int i = 8; i < 20; ++i)
            EXPECT_EQ(0xAA, shortCurve[i]);
        EXPECT_EQ(200, shortCurve[2]);
        EXPECT_EQ(0xAA, shortCurve[1]);
    }

    // The masked line steps against the branching form, over flat, shallow, steep and falling
    // lines, with a block that cuts the line short; then floor 1's curve product against the
    // curve drawn into a buffer and multiplied afterwards.
    void BranchingFloorLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t* curve, uint32_t n)
    {
        const int32_t dy = y1 - y0;
        // x1 must be greater than x0, since the division below uses the difference.
        const int32_t adx = x1 - x0;
        int32_t ady = std::abs(dy);
        // Division cuts towards zero, sy is one step further in the line's direction, and ady
        // becomes the remainder. From (5, 200) to (60, 13): dy = -187, adx = 55, base = -3, sy =
        // -4 and ady = 187 - 165 = 22.
        const int32_t base = dy / adx;
        const int32_t sy = dy < 0 ? base - 1 : base + 1;
        ady -= std::abs(base) * adx;
        int32_t y = y0;
        int32_t error = 0;
        // A line that starts past the block draws nothing; its start point needs a check of its
        // own because the loop begins one step later.
        if (x0 >= 0 && uint32_t(x0) < n)
            curve[x0] = uint8_t(y);
        for (int32_t x = x0 + 1; x < x1 && uint32_t(x) < n; ++x)
        {
            error += ady;
            if (error >= adx)
            {
                error -= adx;
                y += sy;
            }
            else
                y += base;
            curve[x] = uint8_t(y);
        }
    }

    TEST(VorbisDecoder, FloorLineStepsMatchTheBranchingForm)
    {
        struct Line
        {
            int32_t x0, y0, x1, y1;
            uint32_t n;
        };
        // Among these, the line from 3 to 4 draws just its start point, and the one from 70 to 90
        // starts beyond its block of 64 and must leave the buffer as it was.
        const Line lines[] = {
            {0, 7, 50, 7, 64},    {0, 0, 255, 1, 256},  {3, 0, 4, 255, 16},  {0, 255, 2, 0, 8},
            {5, 200, 60, 13, 64}, {0, 0, 7, 200, 64},   {10, 40, 500, 41, 128}, {1, 255, 1000, 0, 1024},
            {70, 3, 90, 250, 64}, {0, 100, 33, 99, 33},
            // The longest lines floor 1 can draw (X up to 2^15), and longer ones that step.
            {0, 0, 32768, 255, 32768}, {0, 255, 32768, 254, 32768}, {0, 1, 32768, 0, 32768},
            {1, 3, 32769, 200, 40000}, {0, 10, 40000, 250, 40001}, {5, 250, 40000, 0, 40001},
        };
        std::vector<Line> all(std::begin(lines), std::end(lines));
        std::mt19937 random(4242);
        for (int i = 0; i < 300; ++i)
        {
            const int32_t x0 = int32_t(random() % 4000);
            // Every third line may be up to 32768 long and the others up to 300, so short steep
            // lines come up often.
            const int32_t length = 1 + int32_t(random() % (i % 3 == 0 ? 32768u : 300u));
            all.push_back({x0, int32_t(random() % 256), x0 + length, int32_t(random() % 256),
                           uint32_t(random() % 40000)});
        }
        // Larger than the greatest block size used, 40001, so the bytes behind a block can be
        // checked as well.
        std::vector<uint8_t> ours(41000);
        std::vector<uint8_t> theirs(41000);
        for (const Line& line : all)
        {
            SCOPED_TRACE(testing::Message() << line.x0 << "," << line.y0 << " to " << line.x1 << "," << line.y1
                                            << ", n " << line.n);
            std::fill(ours.begin(), ours.end(), 0xAA);
            std::fill(theirs.begin(), theirs.end(), 0xAA);
            RenderFloorLine(line.x0, line.y0, line.x1, line.y1, ours.data(), line.n);
            BranchingFloorLine(line.x0, line.y0, line.x1, line.y1, theirs.data(), line.n);
            // The whole buffers are compared, marker bytes included, so a write before the line,
            // past its end or past the block fails too.
            ASSERT_TRUE(theirs == ours);
        }

        // Floor 1 with its two end points only: one line from (0, Y0) to (X1, Y1), then Y1
        // held, multiplied into the spectrum as it is drawn, against the curve drawn by the
        // branching form and multiplied afterwards. Steep lines, a block that ends inside the
        // line and one far past it.
        struct Case
        {
            int32_t y0, y1;
            uint32_t rangeBits, multiplier, n;
        };
        const Case cases[] = {
            {0, 255, 1, 1, 64}, {255, 0, 1, 1, 64}, {0, 63, 7, 4, 64},  {40, 1, 7, 2, 256},
            {3, 250, 10, 1, 512}, {100, 100, 6, 1, 32}, {85, 0, 2, 3, 8},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.y0 << " to " << c.y1 << " over " << (1u << c.rangeBits) << ", n "
                                            << c.n);
            // Just the second point is set, because the first is at x = 0 and comes first in the
            // sorted order, and the test counts on a new Floor1 starting that way.
            Floor1 floor;
            floor.multiplier = c.multiplier;
            floor.valueCount = 2;
            floor.x[1] = 1u << c.rangeBits;
            floor.sortedOrder[1] = 1;
            const int32_t y[2] = {c.y0, c.y1};
            std::vector<float> spectrum(c.n);
            // The values run from -3.25 to 2.75 and are never 0, since a zero would hide a wrong
            // factor.
            for (uint32_t i = 0; i < c.n; ++i)
                spectrum[i] = float(i % 7) - 3.25f;
            std::vector<float> expected = spectrum;
            std::vector<uint8_t> curve(c.n, 0);
            ApplyFloor1(floor, y, c.n, curve.data(), spectrum.data());

            // The heights are scaled by the multiplier before the line is drawn, so steps are
            // worked out on the scaled values: 63 with multiplier 4 becomes 252.
            const int32_t m = int32_t(c.multiplier);
            std::vector<uint8_t> drawn(c.n, 0);
            BranchingFloorLine(0, c.y0 * m, int32_t(floor.x[1]), c.y1 * m, drawn.data(), c.n);
            // Past the last point the curve holds its height. If the line is longer than the
            // block, as with 1024 over 512, the loop does nothing.
            for (uint32_t x = floor.x[1]; x < c.n; ++x)
                drawn[x] = uint8_t(c.y1 * m);
            // A curve value of 255 is a factor of 1, and each step below it is 35/64 dB less, down
            // to about -139.5 dB at 0. The results are compared for equality, so the decoder's
            // factors must round to the same floats as this expression.
            for (uint32_t i = 0; i < c.n; ++i)
                expected[i] *= float(std::pow(10.0, double(drawn[i] - 255) * (35.0 / 64.0) / 20.0));
            for (uint32_t i = 0; i < c.n; ++i)
                EXPECT_EQ(expected[i], spectrum[i]) << i;
        }
    }
}
}
