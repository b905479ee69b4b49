/*
 * Checks a SILK decoder in three ways: against recorded streams, against frames the tests write
 * themselves, and by driving its parts directly. Recorded packets go through the packet parser and
 * one long-lived decoder, then are judged by the final state of the range coder and by signal to
 * noise against reference samples. Written frames start as random indices, which SilkWriter puts
 * into a RangeEncoder in bitstream order, and the decoder reads them back. The generator, the
 * writer and the decoder must agree on each frame's coding mode, since it decides which symbols
 * exist. Decoder state carries over from frame to frame, so tests that compare two decodes give
 * each its own decoder or channel.
 */
#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/opus/RangeDecoder.h"
#include "vyr/audio/opus/SilkDecoder.h"
#include "vyr/audio/opus/SilkTables.h"
#include "vyr/tests/audio/RangeEncoder.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace silk_decoder_tests
{
namespace
{
    using namespace vyr::audio::opus;

    using Bytes = std::vector<uint8_t>;

    // The casts come before the shifts because a uint8_t promotes to int, and a first byte of 0x80
    // or more shifted by 24 would not fit in one.
    uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

    // One packet of a test vector with the encoder's final range.
    struct VectorPacket
    {
        Bytes bytes;
        uint32_t finalRange;
    };

    // Reads records of a 4-byte big-endian length, a 4-byte final range and then that many packet
    // bytes, back to back. A tail too short for a header, or a length that runs past the end of
    // the file, ends the list without an error, so callers assert that the result isn't empty.
    std::vector<VectorPacket> ReadVector(const std::string& path)
    {
        const Bytes file = core::test::ReadDataFile(path);
        std::vector<VectorPacket> packets;
        size_t at = 0;
        while (at + 8 <= file.size())
        {
            const uint32_t length = BigEndian32(&file[at]);
            const uint32_t range = BigEndian32(&file[at + 4]);
            at += 8;
            // Written as a subtraction because at never exceeds the file size here, so a huge
            // length can't wrap the sum around and pass the test.
            if (length > file.size() - at)
                break;
            packets.push_back({Bytes(file.begin() + at, file.begin() + at + length), range});
            at += length;
        }
        return packets;
    }

    // The SILK layer of every SILK-only packet of a stream, decoded at its internal rate; what the
    // stream's range decoder holds after each packet's last frame is what the encoder ended with,
    // unless the frame leaves room for a redundant CELT frame, whose own range enters the final one.
    struct RangeCheck
    {
        // Packets that were compared; those counted in withRedundancy, and those whose last frame
        // was not decoded, are not among them.
        uint32_t checked = 0;
        uint32_t matched = 0;
        uint32_t withRedundancy = 0;
        // Stays empty while every compared packet matches, which is also how the loop knows that a
        // mismatch is the first.
        std::string firstMismatch;
    };

    // Runs one decoder over the whole stream, because SILK frames depend on the state left by
    // earlier ones. Packets of other modes are not decoded, but their mode is remembered, since it
    // decides whether the next SILK-only packet starts from a reset decoder.
    RangeCheck CheckSilkRanges(const std::vector<VectorPacket>& packets)
    {
        RangeCheck result;
        SilkDecoder silk;
        silk.Reset();
        uint32_t previousMode = 0;
        // Room for the longest frame at the highest rate: 60 ms at 48 kHz is 2880 samples, times
        // two channels.
        std::vector<float> out(2880 * 2);
        for (size_t n = 0; n < packets.size(); ++n)
        {
            const Bytes& packet = packets[n].bytes;
            PacketFrames frames;
            ParsePacket(packet.data(), int64_t(packet.size()), false, frames);
            const TocInfo toc = DecodeToc(frames.toc);
            if (toc.mode != 1)
            {
                previousMode = toc.mode;
                continue;
            }
            // Only mode 3 directly before this packet resets the decoder; after a packet of any
            // other mode the state is kept.
            if (previousMode == 3)
                silk.Reset();
            previousMode = toc.mode;
            const int32_t rate = toc.bandwidth == 0 ? 8 : toc.bandwidth == 1 ? 12 : 16;
            // Declared outside the frame loop so that the state after the last frame can still be
            // read once the loop is done.
            RangeDecoder range;
            bool redundancy = false;
            bool decoded = false;
            for (uint32_t f = 0; f < frames.frameCount; ++f)
            {
                const uint32_t length = frames.frameSizes[f];
                // A frame of 0 or 1 bytes has no SILK data to decode. Clearing decoded also
                // withdraws the packet from the comparison if this is its last frame, because
                // range would still hold the state of an earlier frame.
                if (length <= 1)
                {
                    decoded = false;
                    continue;
                }
                range.Init(frames.frames[f], length);
                // The frame size counts samples at 48 kHz, so dividing by 48 gives milliseconds:
                // 960 becomes 20. The samples go unused here; the call matters for what it does to
                // range and to the decoder's state.
                silk.DecodeFrame(range, rate, int32_t(toc.frameSize / 48), toc.stereo, 2, out.data(), true);
                // At least 17 bits left after the SILK layer mean that a redundant frame follows.
                // In a frame of 40 bytes, which is 320 bits, that holds while Tell() is at most
                // 303. The value of the last frame decides, as the packet's final range belongs to
                // that frame.
                redundancy = 8 * int32_t(length) >= range.Tell() + 17;
                decoded = true;
            }
            if (!decoded)
                continue;
            if (redundancy)
            {
                ++result.withRedundancy;
                continue;
            }
            ++result.checked;
            if (range.range == packets[n].finalRange)
                ++result.matched;
            else if (result.firstMismatch.empty())
                result.firstMismatch = "packet " + std::to_string(n) + " (TOC " + std::to_string(frames.toc) + ")";
        }
        return result;
    }

    TEST(SilkDecoder, SilkPacketsOfTheTestVectorsEndInTheEncodersRange)
    {
        SKIP_WITHOUT_CONFORMANCE_SUITES();
        // Each name stands for one .bit file under the opus folder of the conformance suites.
        const char* names[] = {"testvector01", "testvector03", "testvector04", "testvector05", "testvector06",
                               "testvector07", "testvector08", "testvector09", "testvector10", "testvector12"};
        uint32_t total = 0;
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            const std::vector<VectorPacket> packets =
                ReadVector(core::test::ConformancePath(std::string("opus/") + name + ".bit"));
            ASSERT_FALSE(packets.empty());
            const RangeCheck check = CheckSilkRanges(packets);
            EXPECT_EQ(check.matched, check.checked) << "first mismatch at " << check.firstMismatch;
            std::printf("%s: %u SILK-only packets match their final range of %u checked (%u with redundancy)\n", name,
                        check.matched, check.checked, check.withRedundancy);
            total += check.checked;
        }
        // Guards against a hollow pass: with no packet compared, matched and checked would both be
        // 0 and every equality above would hold.
        EXPECT_GT(total, 1000u);
    }

    // Reads little-endian 16-bit samples, interleaved if there are two channels, and scales them
    // to -1 up to just below 1. The bytes 00 C0 make 0xC000, which is -16384 as a signed value and
    // so -0.5. An odd last byte is dropped.
    std::vector<float> ReferenceSamples(const std::string& path)
    {
        const Bytes bytes = core::test::ReadDataFile(path);
        std::vector<float> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8))) / 32768.0f;
        return samples;
    }

    // Signal to noise in dB of ours against the reference, ours shifted by lag samples per channel.
    double Snr(const std::vector<float>& ours, const std::vector<float>& reference, int32_t channels, int32_t lag)
    {
        double signal = 0;
        double noise = 0;
        // Counts whole sample frames of the shorter signal, so a length mismatch does not show
        // here; callers assert equal sizes first.
        const int64_t frames = int64_t(std::min(ours.size(), reference.size()) / size_t(channels));
        // Leaving out 64 samples at both ends keeps i + lag inside the signal for any lag from -64
        // to 64. Signals of 128 samples or fewer per channel leave nothing to sum, and the result
        // is minus infinity, which fails any lower bound.
        for (int64_t i = 64; i + 64 < frames; ++i)
            for (int32_t c = 0; c < channels; ++c)
            {
                const double r = reference[size_t(i * channels + c)];
                const double o = ours[size_t((i + lag) * channels + c)];
                signal += r * r;
                noise += (o - r) * (o - r);
            }
        // The floor under the noise avoids a division by zero when both signals are identical, and
        // gives a very large ratio instead.
        return 10 * std::log10(signal / std::max(noise, 1e-30));
    }

    // Every packet of a SILK-only stream through one decoder, at the internal rate or at 48 kHz.
    std::vector<float> DecodeSilkStream(const std::vector<VectorPacket>& packets, int32_t channels, bool internalRate,
                                        uint32_t* rangeMismatches = nullptr)
    {
        // One decoder serves the whole stream, so its histories run on across packets and across
        // changes between mono and stereo coding.
        SilkDecoder silk;
        silk.Reset();
        std::vector<float> all;
        std::vector<float> out(2880 * 2);
        for (const VectorPacket& packet : packets)
        {
            PacketFrames frames;
            ParsePacket(packet.bytes.data(), int64_t(packet.bytes.size()), false, frames);
            const TocInfo toc = DecodeToc(frames.toc);
            const int32_t rate = toc.bandwidth == 0 ? 8 : toc.bandwidth == 1 ? 12 : 16;
            const int32_t duration = int32_t(toc.frameSize / 48);
            RangeDecoder range;
            for (uint32_t f = 0; f < frames.frameCount; ++f)
            {
                range.Init(frames.frames[f], frames.frameSizes[f]);
                // The packet's stereo flag says how many channels are coded, while channels says
                // how many are written out. They differ in the stream that switches, where mono
                // packets still have to fill two channels.
                silk.DecodeFrame(range, rate, duration, toc.stereo, channels, out.data(), internalRate);
                // Interleaved samples in this frame: 20 ms at 8 kHz in mono gives 160, and 20 ms
                // at 48 kHz in stereo gives 1920. Only these are taken, since out is sized for the
                // largest frame and holds older samples beyond them.
                const size_t count = size_t(duration * (internalRate ? rate : 48) * channels);
                all.insert(all.end(), out.begin(), out.begin() + ptrdiff_t(count));
            }
            // After the loop range holds the state of the packet's last frame, the one the stored
            // final range belongs to. Streams passed with a counter must therefore have no
            // redundancy in that last frame's range.
            if (rangeMismatches && range.range != packet.finalRange)
                ++*rangeMismatches;
        }
        return all;
    }

    // One encoded stream with its reference decodes. The channel count is that of the output, not
    // of each packet's coding.
    struct SilkStream
    {
        const char* name;
        int32_t channels;
        // Whether the stream also has a reference at 48 kHz, in a .48k.ref file; without it the 48
        // kHz test passes the stream over.
        bool fullRate;
    };
    constexpr SilkStream SilkStreams[] = {
        {"silk-nb-20ms-mono", 1, true},   {"silk-nb-10ms-mono", 1, false},   {"silk-mb-10ms-mono", 1, false},
        {"silk-mb-40ms-mono", 1, true},   {"silk-wb-20ms-mono", 1, true},    {"silk-wb-60ms-mono", 1, false},
        {"silk-nb-60ms-stereo", 2, false}, {"silk-wb-20ms-stereo", 2, false}, {"silk-wb-20ms-switch", 2, true},
    };

    // Streams of the encoder in every frame size, bandwidth and channel coding, some with
    // redundancy frames, and one switching between mono and stereo coding: at the internal rate
    // the decode is within 40 dB of the reference decoder's fixed-point one. That decoder passes
    // even its output at the internal rate through its resampler's delay line, 4, 9 and 12 samples
    // at 8, 12 and 16 kHz, which the comparison takes off.
    TEST(SilkDecoder, EncodedStreamsMatchTheReferenceDecoderAtTheInternalRate)
    {
        for (const SilkStream& stream : SilkStreams)
        {
            SCOPED_TRACE(stream.name);
            const std::string base = std::string("data/audio/") + stream.name;
            const std::vector<VectorPacket> packets = ReadVector(base + ".bit");
            ASSERT_FALSE(packets.empty());
            const std::vector<float> reference = ReferenceSamples(base + ".ref");
            uint32_t mismatches = 0;
            const std::vector<float> ours = DecodeSilkStream(packets, stream.channels, true, &mismatches);
            // The parse has to be exact even though the samples only have to be close: one wrong
            // symbol would shift everything read after it.
            EXPECT_EQ(mismatches, 0u) << "packets whose final range differs";
            ASSERT_EQ(ours.size(), reference.size());
            // The delay comes from the first packet alone, so a stream in the list must keep one
            // bandwidth from start to end.
            const TocInfo toc = DecodeToc(packets[0].bytes[0]);
            const int32_t delay = toc.bandwidth == 0 ? 4 : toc.bandwidth == 1 ? 9 : 12;
            // The reference lags by delay samples, so its sample i is compared with ours at i -
            // delay.
            const double snr = Snr(ours, reference, stream.channels, -delay);
            std::printf("%s: %.1f dB at the internal rate\n", stream.name, snr);
            EXPECT_GT(snr, 40.0);
        }
    }

    // At 48 kHz our own upsampler stands in for the reference's resampler: the shapes agree within
    // 15 dB at every internal rate, and the delays within one sample.
    TEST(SilkDecoder, EncodedStreamsMatchTheReferenceDecoderAt48kHz)
    {
        for (const SilkStream& stream : SilkStreams)
        {
            if (!stream.fullRate)
                continue;
            SCOPED_TRACE(stream.name);
            const std::string base = std::string("data/audio/") + stream.name;
            const std::vector<float> reference = ReferenceSamples(base + ".48k.ref");
            const std::vector<float> ours = DecodeSilkStream(ReadVector(base + ".bit"), stream.channels, false);
            ASSERT_EQ(ours.size(), reference.size());
            // Tries every shift from 8 samples early to 8 late and keeps the best. A delay error
            // thus shows as a lag of its own and is not mistaken for a poor shape. On a tie the
            // lowest lag wins.
            int32_t bestLag = 0;
            double best = -1e9;
            for (int32_t lag = -8; lag <= 8; ++lag)
            {
                const double snr = Snr(ours, reference, stream.channels, lag);
                if (snr > best)
                {
                    best = snr;
                    bestLag = lag;
                }
            }
            const double aligned = Snr(ours, reference, stream.channels, 0);
            std::printf("%s: %.1f dB at 48 kHz, best %.1f dB with ours %d samples later\n", stream.name, aligned, best,
                        bestLag);
            EXPECT_GT(aligned, 15.0);
            // The shape test above is done at lag 0, so this one catches a delay that is still
            // small enough to pass 15 dB.
            EXPECT_LE(std::abs(bestLag), 1);
        }
    }

    using test::RangeEncoder;

    // Writes SILK frames from their indices in the bitstream's order, as RFC 6716 section 4.2 lays
    // them out: the mirror of the decoder's parse, for frames no encoder is asked to write.
    class SilkWriter
    {
    public:
        // Keeps only a reference, so the encoder must outlive the writer. All output lives in the
        // encoder, which is why a temporary writer is enough to write a frame.
        explicit SilkWriter(RangeEncoder& encoder) : m_encoder(encoder) {}

        // Takes the number of symbols from the table's type, so an index beyond the table fails
        // the test before it is used. The probabilities sum to 256, hence the 8 bits. A failed
        // ASSERT leaves only this function: the symbol is missing, but the caller goes on writing.
        template <size_t N>
        void Symbol(int32_t k, const uint8_t (&f)[N])
        {
            ASSERT_GE(k, 0);
            ASSERT_LT(size_t(k), N);
            ASSERT_GT(f[k], 0) << "a symbol of probability 0";
            m_encoder.EncodeSymbol(uint32_t(k), f, 8);
        }
        // For rows whose number of valid symbols depends on the case, such as the low part of the
        // pitch lag or a pulse split; the caller passes that number as count.
        void Symbol(int32_t k, const uint8_t* f, int32_t count)
        {
            ASSERT_GE(k, 0);
            ASSERT_LT(k, count);
            ASSERT_GT(f[k], 0) << "a symbol of probability 0";
            m_encoder.EncodeSymbol(uint32_t(k), f, 8);
        }
        // Flags are coded at even odds, so each costs one bit.
        void Bit(bool bit) { m_encoder.EncodeBit(bit ? 1 : 0, 1); }

        // Stage 1 index n (0..24), then i0, i1, i2, i3.
        void StereoWeights(const int32_t (&w)[5])
        {
            // The first symbol covers both weights' coarse steps at once; each pair after it
            // refines one weight, which is why the stage 2 and stage 3 tables come up twice.
            Symbol(w[0], silk::StereoStage1);
            Symbol(w[1], silk::StereoStage2);
            Symbol(w[2], silk::StereoStage3);
            Symbol(w[3], silk::StereoStage2);
            Symbol(w[4], silk::StereoStage3);
        }

        // One frame of a channel at rate kHz, as DecodeSilkIndices reads it.
        void Indices(const SilkFrameIndices& x, int32_t rate, int32_t subframes, bool voiceActive, int32_t mode,
                     bool prevVoiced, int32_t prevLag)
        {
            // Signal type and offset type share one symbol: voiced (2) with offset type 1 gives 5.
            // The table follows the voice activity, and a signal type that doesn't fit it meets a
            // probability of 0 and fails in Symbol.
            Symbol(x.signalType * 2 + x.quantOffsetType, silk::FrameType[voiceActive ? 1 : 0]);
            for (int32_t s = 0; s < subframes; ++s)
                if (s == 0 && mode != SilkCodeConditionally)
                {
                    Symbol(x.gainIndex[0] >> 3, silk::GainMsb[x.signalType]);
                    Symbol(x.gainIndex[0] & 7, silk::GainLsb);
                }
                else
                    Symbol(x.gainIndex[s], silk::DeltaGain);
            const bool wide = rate == 16;
            const bool voiced = x.signalType == 2;
            // Four tables in the order narrow unvoiced, narrow voiced, wide unvoiced, wide voiced,
            // where narrow means 8 and 12 kHz.
            Symbol(x.nlsfStage1, silk::NlsfStage1[(wide ? 2 : 0) + (voiced ? 1 : 0)]);
            for (int32_t k = 0; k < (wide ? 16 : 10); ++k)
            {
                // The table for each coefficient depends on the stage 1 index, so that index has
                // to be written first.
                const int32_t book =
                    wide ? silk::NlsfStage2SelectWb[x.nlsfStage1][k] : silk::NlsfStage2SelectNbMb[x.nlsfStage1][k];
                const int32_t v = x.nlsfResidual[k];
                const uint8_t(&pdf)[9] = silk::NlsfStage2[wide ? 1 : 0][book];
                // Nine symbols cover -4 to 4, and both end symbols are followed by an extension
                // that says how far beyond the value lies. So -6 is written as 0 then 2, and 4 as
                // 8 then 0. The extension is written even when it is 0, because the reader expects
                // it after either end symbol.
                if (v <= -4)
                {
                    Symbol(0, pdf);
                    Symbol(-4 - v, silk::NlsfExtension);
                }
                else if (v >= 4)
                {
                    Symbol(8, pdf);
                    Symbol(v - 4, silk::NlsfExtension);
                }
                else
                    Symbol(v + 4, pdf);
            }
            // A 10 ms frame has no such symbol and reads back as 4, the value RandomIndices gives
            // it.
            if (subframes == 4)
                Symbol(x.nlsfInterpolation, silk::NlsfInterpolation);
            if (voiced)
            {
                const int32_t r = rate == 8 ? 0 : rate == 12 ? 1 : 2;
                const int32_t scale = silk::PitchLagParameters[r][0];
                const int32_t minLag = silk::PitchLagParameters[r][1];
                bool absolute = true;
                if (mode == SilkCodeConditionally && prevVoiced)
                {
                    // Relative symbols 1 to 20 stand for a change of -8 to 11, and 0 announces
                    // that an absolute lag follows. From lag 100, lag 103 is written as 12, while
                    // lag 112 would need 21 and so goes out as 0 and an absolute lag.
                    const int32_t delta = x.lagIndex - prevLag + 9;
                    absolute = delta < 1 || delta > 20;
                    Symbol(absolute ? 0 : delta, silk::PitchDelta);
                }
                if (absolute)
                {
                    // The distance from the smallest lag is split by the rate's scale. With a
                    // scale of 8 and a smallest lag of 32, lag 100 leaves 68 and is written as 8
                    // and then 4.
                    Symbol((x.lagIndex - minLag) / scale, silk::PitchHigh);
                    Symbol((x.lagIndex - minLag) % scale, silk::PitchLow[r], scale);
                }
                // Four separate calls, because the four tables differ in length and Symbol takes
                // its bound from the array's type.
                if (rate == 8)
                    subframes == 4 ? Symbol(x.contourIndex, silk::PitchContourNb20Ms)
                                   : Symbol(x.contourIndex, silk::PitchContourNb10Ms);
                else
                    subframes == 4 ? Symbol(x.contourIndex, silk::PitchContourMbWb20Ms)
                                   : Symbol(x.contourIndex, silk::PitchContourMbWb10Ms);
                Symbol(x.periodicityIndex, silk::Periodicity);
                // The periodicity index picks a set of 8, 16 or 32 filters, so it must be written
                // before the filter indices that depend on it.
                for (int32_t s = 0; s < subframes; ++s)
                    Symbol(x.ltpFilterIndex[s], silk::LtpFilter[x.periodicityIndex], 8 << x.periodicityIndex);
                // The other two modes carry no scaling symbol, and the index reads back as 0.
                if (mode == SilkCodeIndependently)
                    Symbol(x.ltpScaleIndex, silk::LtpScaling);
            }
            Symbol(x.seed, silk::Seed);

            // The excitation: for each block the fewest extra bits that leave at most 16 pulses.
            const int32_t blocks = (subframes * 5 * rate + 15) / 16;
            // The rate level only chooses the table for the first pulse count of each block, so
            // one fixed level can code any excitation.
            const int32_t rateLevel = 3;
            Symbol(rateLevel, silk::RateLevel[voiced ? 1 : 0]);
            int32_t counts[20], extra[20], shells[20][16];
            for (int32_t b = 0; b < blocks; ++b)
            {
                extra[b] = 0;
                // Shifts all magnitudes of the block right by one more bit until their sum fits. A
                // lone 200 goes 200, 100, 50, 25, 12 and so needs 4 extra bits; smaller pulses
                // beside it may shift down to 0 and then live in the extra bits alone.
                for (;;)
                {
                    counts[b] = 0;
                    for (int32_t i = 0; i < 16; ++i)
                        counts[b] += (std::abs(x.pulses[16 * b + i]) >> extra[b]);
                    if (counts[b] <= 16)
                        break;
                    ++extra[b];
                }
                for (int32_t i = 0; i < 16; ++i)
                    shells[b][i] = std::abs(x.pulses[16 * b + i]) >> extra[b];
                for (int32_t e = 0; e <= extra[b]; ++e)
                {
                    // Each symbol 17 announces one more extra bit, and the true count ends the
                    // run. The first symbol uses the rate level's table, the following ones table
                    // 9, and the one after ten 17s table 10. Magnitudes that would need an
                    // eleventh extra bit can't be written.
                    const int32_t level = e == 0 ? rateLevel : e == 10 ? 10 : 9;
                    Symbol(e < extra[b] ? 17 : counts[b], silk::PulseCount[level]);
                }
            }
            // The excitation is ordered by kind, not by block: the counts of all blocks, then all
            // splits, then all extra bits, then all signs. Merging these loops would produce a
            // stream that reads back differently.
            for (int32_t b = 0; b < blocks; ++b)
                Split(shells[b], 16);
            // A block with extra bits writes them for all 16 positions, zeros included, highest
            // bit first. The reader can't tell yet which positions will end up as zero.
            for (int32_t b = 0; b < blocks; ++b)
                for (int32_t i = 0; i < 16 && extra[b] > 0; ++i)
                    for (int32_t bit = extra[b] - 1; bit >= 0; --bit)
                        Symbol((std::abs(x.pulses[16 * b + i]) >> bit) & 1, silk::ExcitationLsb);
            // Signs are written only for pulses that aren't zero, once their full magnitudes are
            // known. The table depends on the block's count after the shifts, capped at 6, not on
            // the number of nonzero positions.
            for (int32_t b = 0; b < blocks; ++b)
                for (int32_t i = 0; i < 16; ++i)
                    if (x.pulses[16 * b + i] != 0)
                        Symbol(x.pulses[16 * b + i] < 0 ? 0 : 1,
                               silk::Sign[x.signalType][x.quantOffsetType][std::min(counts[b], 6)]);
        }

    private:
        // Writes how many pulses fall into the left half, then does the same for each half down to
        // single positions. The right half's share needs no symbol, since it is the total less the
        // left.
        void Split(const int32_t* v, int32_t n)
        {
            if (n == 1)
                return;
            int32_t total = 0, left = 0;
            // At this point total gathers only the right half; the left is added after the loop.
            for (int32_t i = 0; i < n; ++i)
                (i < n / 2 ? left : total) += v[i];
            total += left;
            // An empty span writes nothing, because its parent's symbol already told the reader
            // that it is empty.
            if (total == 0)
                return;
            // Tables 0 to 3 serve spans of 2, 4, 8 and 16 positions. Within one, row total - 1
            // belongs to that number of pulses and has total + 1 symbols, as the left half can
            // take from none to all of them.
            const int32_t table = n == 2 ? 0 : n == 4 ? 1 : n == 8 ? 2 : 3;
            Symbol(left, silk::ShellSplit[table][total - 1], total + 1);
            Split(v, n / 2);
            Split(v + n / 2, n / 2);
        }

        // Owned by the caller.
        RangeEncoder& m_encoder;
    };

    // Valid random indices of one frame: voiced, unvoiced or inactive by voice activity.
    SilkFrameIndices RandomIndices(std::mt19937& random, int32_t rate, int32_t subframes, bool voiceActive,
                                   int32_t mode)
    {
        // Both ends are included. Drawing straight from the engine keeps the sequence for a seed
        // the same with every standard library, which the standard distributions don't promise.
        auto pick = [&](int32_t low, int32_t high) { return int32_t(random() % uint32_t(high - low + 1)) + low; };
        SilkFrameIndices x;
        x.signalType = voiceActive ? pick(1, 2) : 0;
        x.quantOffsetType = pick(0, 1);
        x.independentGain = mode != SilkCodeConditionally;
        // An absolute gain spans 64 steps and a relative one 41, matching the two ways SilkWriter
        // codes them.
        for (int32_t s = 0; s < subframes; ++s)
            x.gainIndex[s] = s == 0 && x.independentGain ? pick(0, 63) : pick(0, 40);
        x.nlsfStage1 = pick(0, 31);
        // The unused residuals at 8 and 12 kHz must be 0, because ExpectSameIndices compares all
        // 16.
        for (int32_t k = 0; k < 16; ++k)
            x.nlsfResidual[k] = k < (rate == 16 ? 16 : 10) ? pick(-10, 10) : 0;
        x.nlsfInterpolation = subframes == 4 ? pick(0, 4) : 4;
        if (x.signalType == 2)
        {
            const int32_t r = rate == 8 ? 0 : rate == 12 ? 1 : 2;
            x.lagIndex = pick(silk::PitchLagParameters[r][1], silk::PitchLagParameters[r][2] - 1);
            // The ranges are the lengths of the four contour tables: 11 and 3 at 8 kHz, 34 and 12
            // at the higher rates, with the 20 ms table first.
            x.contourIndex = pick(0, rate == 8 ? (subframes == 4 ? 10 : 2) : (subframes == 4 ? 33 : 11));
            x.periodicityIndex = pick(0, 2);
            for (int32_t s = 0; s < subframes; ++s)
                x.ltpFilterIndex[s] = pick(0, (8 << x.periodicityIndex) - 1);
            x.ltpScaleIndex = mode == SilkCodeIndependently ? pick(0, 2) : 0;
        }
        x.seed = pick(0, 3);
        // Fills whole blocks, so a 10 ms frame at 12 kHz also gets random pulses at positions 120
        // to 127, which are coded though they lie beyond the frame.
        const int32_t blocks = (subframes * 5 * rate + 15) / 16;
        // About a third of the positions draw a pulse, and that may still be 0, so both empty and
        // filled spans turn up in the splits.
        for (int32_t i = 0; i < 16 * blocks; ++i)
            x.pulses[i] = random() % 3 == 0 ? pick(-3, 3) : 0;
        return x;
    }

    // Compares what a frame codes. The pitch fields count only for voiced frames, as the others
    // don't write them. The positions are those of whole blocks, which can be more than the
    // frame's samples.
    void ExpectSameIndices(const SilkFrameIndices& a, const SilkFrameIndices& b, int32_t subframes, int32_t positions)
    {
        EXPECT_EQ(a.signalType, b.signalType);
        EXPECT_EQ(a.quantOffsetType, b.quantOffsetType);
        EXPECT_EQ(a.independentGain, b.independentGain);
        for (int32_t s = 0; s < subframes; ++s)
            EXPECT_EQ(a.gainIndex[s], b.gainIndex[s]) << "gain " << s;
        EXPECT_EQ(a.nlsfStage1, b.nlsfStage1);
        for (int32_t k = 0; k < 16; ++k)
            EXPECT_EQ(a.nlsfResidual[k], b.nlsfResidual[k]) << "residual " << k;
        EXPECT_EQ(a.nlsfInterpolation, b.nlsfInterpolation);
        if (a.signalType == 2)
        {
            EXPECT_EQ(a.lagIndex, b.lagIndex);
            EXPECT_EQ(a.contourIndex, b.contourIndex);
            EXPECT_EQ(a.periodicityIndex, b.periodicityIndex);
            for (int32_t s = 0; s < subframes; ++s)
                EXPECT_EQ(a.ltpFilterIndex[s], b.ltpFilterIndex[s]);
            EXPECT_EQ(a.ltpScaleIndex, b.ltpScaleIndex);
        }
        EXPECT_EQ(a.seed, b.seed);
        // ASSERT stops at the first wrong pulse, since after one misread symbol hundreds more
        // would fail.
        for (int32_t i = 0; i < positions; ++i)
            ASSERT_EQ(a.pulses[i], b.pulses[i]) << "pulse " << i;
    }

    // A channel without a decoder around it, so a test can set its state by hand.
    SilkChannel ChannelAt(int32_t rate)
    {
        SilkChannel channel;
        channel.SetSampleRate(rate);
        return channel;
    }

    // Every rate, frame size, voice activity and coding mode, with blocks whose magnitudes need
    // from 0 to 10 extra bits (ten 17s, the last count from the level 10 table), and the 10 ms
    // frame at 12 kHz whose last block is half beyond the frame: what is written reads back.
    TEST(SilkDecoder, WrittenIndicesReadBack)
    {
        std::mt19937 random(11);
        for (int32_t rate : {8, 12, 16})
            for (int32_t subframes : {2, 4})
                for (bool voiceActive : {false, true})
                    for (int32_t mode : {SilkCodeIndependently, SilkCodeIndependentlyNoLtpScaling, SilkCodeConditionally})
                        for (int round = 0; round < 6; ++round)
                        {
                            SCOPED_TRACE(::testing::Message() << rate << " kHz, " << subframes << " subframes, voice "
                                                              << voiceActive << ", mode " << mode << ", round " << round);
                            SilkFrameIndices written = RandomIndices(random, rate, subframes, voiceActive, mode);
                            // Rounded up to whole blocks, as in SilkWriter: 128 for 10 ms at 12
                            // kHz.
                            const int32_t positions = (subframes * 5 * rate + 15) / 16 * 16;
                            // Block 0 needs 10 extra bits, block 1 a few, the last one pulses beyond the frame.
                            written.pulses[3] = (round % 2 ? -1 : 1) * (1 << 14) + 5;
                            written.pulses[16 + 7] = 200 + round;
                            written.pulses[positions - 1] = 2;
                            const bool prevVoiced = round % 2 == 0;
                            // The lag moves by 9, 6, 3, 0, -3 and -6 over the rounds. All of these
                            // fit the relative symbol, so conditional voiced frames in the even
                            // rounds use it, and those in the odd rounds, with prevVoiced false,
                            // code the lag in full.
                            const int32_t prevLag = written.lagIndex + (round - 3) * 3;
                            RangeEncoder encoder(4000);
                            SilkWriter(encoder).Indices(written, rate, subframes, voiceActive, mode, prevVoiced, prevLag);
                            // Taken before Done(), so it counts the symbols alone and can be
                            // compared with the reader's position after its last symbol.
                            const int32_t bits = encoder.Tell();
                            const Bytes frame = encoder.Done();

                            SilkChannel channel = ChannelAt(rate);
                            // The reader gets the same previous frame as the writer was told
                            // about; with another one it would look for a relative lag where there
                            // is none, or the reverse.
                            channel.prevVoiced = prevVoiced;
                            channel.prevLag = prevLag;
                            RangeDecoder range;
                            range.Init(frame.data(), uint32_t(frame.size()));
                            SilkFrameIndices read;
                            DecodeSilkIndices(range, channel, subframes, voiceActive, mode, read);
                            ExpectSameIndices(written, read, subframes, positions);
                            EXPECT_EQ(range.Tell(), bits);
                            // DecodeSilkIndices keeps the channel's pitch state up to date itself,
                            // which the next conditionally coded frame builds on.
                            EXPECT_EQ(channel.prevVoiced, written.signalType == 2);
                            if (written.signalType == 2)
                            {
                                EXPECT_EQ(channel.prevLag, written.lagIndex);
                            }
                        }
    }

    // Takes 10 ms at 12 kHz, where 128 positions are coded for 120 samples, and changes only the
    // last 8 pulses. Both channels start fresh, so any difference in the output would come from
    // those pulses.
    TEST(SilkDecoder, PositionsBeyondTheFrameDoNotSound)
    {
        std::mt19937 random(12);
        SilkFrameIndices x = RandomIndices(random, 12, 2, true, SilkCodeIndependently);
        SilkChannel a = ChannelAt(12);
        SilkChannel b = ChannelAt(12);
        float outA[120], outB[120];
        a.Synthesize(x, 2, outA);
        for (int32_t i = 120; i < 128; ++i)
            x.pulses[i] = 9;
        b.Synthesize(x, 2, outB);
        EXPECT_TRUE(std::equal(outA, outA + 120, outB));
    }

    // The SILK layer of one Opus frame as written: per channel and SILK frame the voice activity,
    // the redundancy flag and both frames' indices, per SILK frame the stereo weight symbols and
    // the mid-only flag.
    struct SilkLayer
    {
        // The arrays below are indexed by channel first and SILK frame second, but the weights and
        // the mid-only flags belong to a SILK frame and have no channel index.
        int32_t rate = 16;
        int32_t duration = 20;
        bool stereo = false;
        bool voiceActive[2][3] = {};
        bool lbrr[2][3] = {};
        SilkFrameIndices regular[2][3];
        SilkFrameIndices redundant[2][3];
        int32_t weights[3][5] = {};
        int32_t redundantWeights[3][5] = {};
        // A frame marked here must have the side channel's voice activity off. WriteLayer writes
        // the flag only in that case but leaves out the side frame either way, so the decoder
        // would otherwise expect a frame that isn't there.
        bool midOnly[3] = {};
        bool redundantMidOnly[3] = {};

        // 10 and 20 ms hold one SILK frame, 40 ms two and 60 ms three. Only the 10 ms frame is
        // short, with two subframes of 5 ms in place of four.
        int32_t Frames() const { return duration <= 20 ? 1 : duration / 20; }
        int32_t Subframes() const { return duration == 10 ? 2 : 4; }
    };

    // Random content of every frame the layer codes, valid for the coding modes the decoder will
    // use (prevMidOnly: whether the frame before the layer coded the mid channel only).
    void FillLayer(SilkLayer& layer, std::mt19937& random, bool prevMidOnly = false)
    {
        // The voice activity, redundancy and mid-only flags must be set before the call, because
        // the modes and signal types drawn here depend on them.
        const int32_t coded = layer.stereo ? 2 : 1;
        for (int32_t f = 0; f < layer.Frames(); ++f)
        {
            for (int32_t k = 0; k < 5; ++k)
            {
                // The ranges follow the order of StereoWeights: 25 values for the joint symbol,
                // then 3 and 5 in turn.
                layer.weights[f][k] = int32_t(random() % (k == 0 ? 25 : k % 2 ? 3 : 5));
                layer.redundantWeights[f][k] = int32_t(random() % (k == 0 ? 25 : k % 2 ? 3 : 5));
            }
            for (int32_t c = 0; c < coded; ++c)
            {
                // A redundancy frame builds on the one before it only if that SILK frame had
                // redundancy in the same channel; otherwise it has to stand alone.
                const int32_t lbrrMode = f > 0 && layer.lbrr[c][f - 1] ? SilkCodeConditionally : SilkCodeIndependently;
                layer.redundant[c][f] = RandomIndices(random, layer.rate, layer.Subframes(), true, lbrrMode);
                const bool before = f == 0 ? prevMidOnly : layer.midOnly[f - 1];
                // Must pick the same mode as WriteLayer does. A frame drawn as conditional but
                // written as independent would have a gain from the wrong range and no scaling
                // index. The side channel can't build on a mid-only frame, as it has no frame
                // there to refer to.
                const int32_t mode = f == 0                  ? SilkCodeIndependently
                                     : c == 1 && before      ? SilkCodeIndependentlyNoLtpScaling
                                                             : SilkCodeConditionally;
                layer.regular[c][f] =
                    RandomIndices(random, layer.rate, layer.Subframes(), layer.voiceActive[c][f], mode);
            }
        }
    }

    Bytes WriteLayer(const SilkLayer& layer, bool prevMidOnly = false)
    {
        RangeEncoder encoder(6000);
        SilkWriter writer(encoder);
        const int32_t coded = layer.stereo ? 2 : 1;
        const int32_t frames = layer.Frames();
        for (int32_t c = 0; c < coded; ++c)
        {
            // The header holds, for each channel in turn, the voice activity of all its SILK
            // frames and one flag saying whether any of them has redundancy.
            bool any = false;
            for (int32_t f = 0; f < frames; ++f)
            {
                writer.Bit(layer.voiceActive[c][f]);
                any = any || layer.lbrr[c][f];
            }
            writer.Bit(any);
        }
        // Which SILK frames have redundancy is spelled out only for 40 and 60 ms; with a single
        // SILK frame the header flag says it all. Bit f stands for SILK frame f, so 5 means the
        // first and the third.
        for (int32_t c = 0; c < coded && frames > 1; ++c)
        {
            int32_t flags = 0;
            for (int32_t f = 0; f < frames; ++f)
                flags |= layer.lbrr[c][f] << f;
            if (flags == 0)
                continue;
            if (frames == 2)
                writer.Symbol(flags, silk::LbrrFlags40Ms);
            else
                writer.Symbol(flags, silk::LbrrFlags60Ms);
        }
        // Pitch state per channel, running on through redundancy and regular frames in the order
        // they are written. Only conditional frames use it, and these always follow a frame of
        // their own kind in the same channel, so the switch from redundancy to regular frames does
        // no harm.
        bool prevVoiced[2] = {};
        int32_t prevLag[2] = {};
        auto indices = [&](const SilkFrameIndices& x, int32_t c, bool voice, int32_t mode) {
            writer.Indices(x, layer.rate, layer.Subframes(), voice, mode, prevVoiced[c], prevLag[c]);
            prevVoiced[c] = x.signalType == 2;
            if (x.signalType == 2)
                prevLag[c] = x.lagIndex;
        };
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t c = 0; c < coded; ++c)
            {
                if (!layer.lbrr[c][f])
                    continue;
                // The weights come with the mid channel's redundancy frame. If the side has none
                // in this SILK frame, a mid-only flag follows; if it has one, the flag would be
                // superfluous and isn't written.
                if (layer.stereo && c == 0)
                {
                    writer.StereoWeights(layer.redundantWeights[f]);
                    if (!layer.lbrr[1][f])
                        writer.Symbol(layer.redundantMidOnly[f] ? 1 : 0, silk::MidOnly);
                }
                indices(layer.redundant[c][f], c, true,
                        f > 0 && layer.lbrr[c][f - 1] ? SilkCodeConditionally : SilkCodeIndependently);
            }
        // Regular frames follow all redundancy frames. Within a SILK frame the order is weights,
        // mid-only flag, mid and then side.
        for (int32_t f = 0; f < frames; ++f)
        {
            if (layer.stereo)
            {
                writer.StereoWeights(layer.weights[f]);
                if (!layer.voiceActive[1][f])
                    writer.Symbol(layer.midOnly[f] ? 1 : 0, silk::MidOnly);
            }
            for (int32_t c = 0; c < coded; ++c)
            {
                if (c == 1 && layer.midOnly[f])
                    continue;
                const bool before = f == 0 ? prevMidOnly : layer.midOnly[f - 1];
                indices(layer.regular[c][f], c, layer.voiceActive[c][f],
                        f == 0 ? SilkCodeIndependently
                               : c == 1 && before ? SilkCodeIndependentlyNoLtpScaling : SilkCodeConditionally);
            }
        }
        return encoder.Done();
    }

    std::vector<float> DecodeLayer(SilkDecoder& silk, const SilkLayer& layer, const Bytes& frame, int32_t outputs,
                                   bool internalRate)
    {
        // -9 lies outside any sample the decoder should produce, so a value left over marks a
        // place that was never written.
        std::vector<float> out(size_t(layer.duration * (internalRate ? layer.rate : 48) * outputs), -9.0f);
        RangeDecoder range;
        range.Init(frame.data(), uint32_t(frame.size()));
        silk.DecodeFrame(range, layer.rate, layer.duration, layer.stereo, outputs, out.data(), internalRate);
        // The decoder must not have consumed more bits than the frame has.
        EXPECT_LE(range.Tell(), 8 * int32_t(frame.size()));
        return out;
    }

    // Redundancy frames only keep the range decoder in step: a 60 ms stereo frame with both
    // channels' redundancy flags set and per-frame flags 5 (frames 0 and 2) sounds the same as
    // that frame without them, in every frame size and with a mid-only frame too.
    TEST(SilkDecoder, RedundancyFramesAreParsedAndDropped)
    {
        std::mt19937 random(21);
        // Bit f of flags[c] gives channel c redundancy in SILK frame f; the other two arrays are
        // per SILK frame.
        struct Case
        {
            int32_t duration;
            bool stereo;
            int32_t flags[2];
            bool sideVoice[3];
            bool midOnly[3];
        };
        // The second case covers the uneven combinations: with flags 5 and 2, SILK frames 0 and 2
        // have redundancy for the mid alone, which brings in the mid-only flag, and frame 1 has it
        // for the side alone, which comes without weights.
        const Case cases[] = {
            {60, true, {5, 5}, {true, true, true}, {}},
            {60, true, {5, 2}, {true, false, true}, {false, true, false}},
            {40, true, {1, 3}, {false, true, true}, {false}},
            {60, false, {6, 0}, {}, {}},
            {20, true, {1, 0}, {false}, {false}},
            {10, false, {1, 0}, {}, {}},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(::testing::Message() << test.duration << " ms, stereo " << test.stereo << ", flags "
                                              << test.flags[0] << " " << test.flags[1]);
            SilkLayer with;
            with.duration = test.duration;
            with.stereo = test.stereo;
            for (int32_t f = 0; f < with.Frames(); ++f)
            {
                with.voiceActive[0][f] = true;
                with.voiceActive[1][f] = test.sideVoice[f];
                with.midOnly[f] = test.midOnly[f];
                for (int32_t c = 0; c < 2; ++c)
                    with.lbrr[c][f] = (test.flags[c] >> f) & 1;
            }
            FillLayer(with, random);
            // Copied after the filling, so both layers share the same regular frames and differ
            // only in the redundancy flags cleared next.
            SilkLayer without = with;
            std::memset(without.lbrr, 0, sizeof without.lbrr);
            SilkDecoder a, b;
            a.Reset();
            b.Reset();
            const std::vector<float> withOut = DecodeLayer(a, with, WriteLayer(with), 2, false);
            const std::vector<float> withoutOut = DecodeLayer(b, without, WriteLayer(without), 2, false);
            EXPECT_TRUE(withOut == withoutOut);
            // Equal outputs alone could both be unwritten in the same places; this makes sure that
            // each sample was set.
            EXPECT_TRUE(std::none_of(withOut.begin(), withOut.end(), [](float v) { return v == -9.0f; }));
        }
    }

    // Mono coding into two output channels gives identical channels, except in the first SILK
    // frame after a stereo frame at the same rate, where the right channel runs on through the
    // side channel's own upsampler.
    TEST(SilkDecoder, AMonoFrameAfterAStereoFrameEasesTheRightChannelIn)
    {
        std::mt19937 random(22);
        SilkLayer stereo;
        stereo.stereo = true;
        stereo.voiceActive[0][0] = stereo.voiceActive[1][0] = true;
        FillLayer(stereo, random);
        SilkLayer mono;
        mono.duration = 40;
        mono.voiceActive[0][0] = mono.voiceActive[0][1] = true;
        FillLayer(mono, random);

        SilkDecoder silk;
        silk.Reset();
        // The first decode only brings the decoder into mono; the second is the mono frame after
        // mono that is compared.
        DecodeLayer(silk, mono, WriteLayer(mono), 2, false);
        std::vector<float> out = DecodeLayer(silk, mono, WriteLayer(mono), 2, false);
        for (size_t i = 0; i < out.size(); i += 2)
            ASSERT_EQ(out[i], out[i + 1]) << "mono after mono, at " << i;

        DecodeLayer(silk, stereo, WriteLayer(stereo), 2, false);
        out = DecodeLayer(silk, mono, WriteLayer(mono), 2, false);
        // stereoToMono is already cleared by the time the 40 ms frame has been decoded, as its
        // second SILK frame no longer needs it.
        EXPECT_FALSE(silk.stereoToMono) << "only for the first SILK frame";
        bool differs = false;
        // The first SILK frame is 20 ms, which is 960 samples per channel at 48 kHz, interleaved
        // in pairs.
        for (size_t i = 0; i < 960 * 2; i += 2)
            differs = differs || out[i] != out[i + 1];
        EXPECT_TRUE(differs) << "the first SILK frame's right channel comes from its own upsampler";
        for (size_t i = 960 * 2; i < out.size(); i += 2)
            ASSERT_EQ(out[i], out[i + 1]) << "the second SILK frame, at " << i;

        // At another rate the channel states start over: no easing.
        SilkLayer narrow = mono;
        narrow.rate = 8;
        // The content has to be drawn again, since residuals and pitch lags made for 16 kHz aren't
        // valid at 8 kHz.
        FillLayer(narrow, random);
        DecodeLayer(silk, stereo, WriteLayer(stereo), 2, false);
        out = DecodeLayer(silk, narrow, WriteLayer(narrow), 2, false);
        for (size_t i = 0; i < out.size(); i += 2)
            ASSERT_EQ(out[i], out[i + 1]) << "mono at 8 kHz after stereo at 16 kHz, at " << i;
    }

    // The first stereo frame after mono frames starts its weights from 0, and the unmixing ramps
    // them over 8 ms: with the side silent and w1 = 1, left = mid x (1 + t), right = mid x (1 - t).
    TEST(SilkDecoder, StereoWeightsRampOver8Milliseconds)
    {
        std::mt19937 random(23);
        SilkLayer mono;
        mono.voiceActive[0][0] = true;
        FillLayer(mono, random);
        SilkLayer stereo;
        stereo.stereo = true;
        stereo.voiceActive[0][0] = stereo.voiceActive[1][0] = true;
        FillLayer(stereo, random);
        SilkDecoder silk;
        silk.Reset();
        DecodeLayer(silk, stereo, WriteLayer(stereo), 2, true);
        // Makes sure that the stereo frame really left weights behind; with both at 0 the frames
        // that follow would prove little.
        EXPECT_NE(silk.prevWeights[0] | silk.prevWeights[1], 0);
        DecodeLayer(silk, mono, WriteLayer(mono), 2, true);
        EXPECT_EQ(silk.prevCodedChannels, 1);
        DecodeLayer(silk, stereo, WriteLayer(stereo), 2, true);
        EXPECT_EQ(silk.prevCodedChannels, 2);

        for (int32_t rate : {8, 12, 16})
        {
            SilkDecoder d;
            d.Reset();
            // A constant mid and a silent side leave only the weights to shape the output.
            std::vector<float> mid(size_t(20 * rate), 0.25f), side(mid.size(), 0.0f), left(mid.size()),
                right(mid.size());
            // Weights are scaled by 8192, so this is w0 = 0 and w1 = 1.
            const int32_t weights[2] = {0, 8192};
            UnmixSilkStereo(d, mid.data(), side.data(), int32_t(mid.size()), rate, weights, left.data(), right.data());
            // The first two samples still draw on the histories of the new decoder, which aren't
            // at the level of the constant input.
            for (size_t i = 2; i < mid.size(); ++i)
            {
                // At 8 kHz the ramp is 64 samples long and reaches 1 at i = 63; from there on left
                // is 0.5 and right 0.
                const float t = std::min(float(i + 1) / float(8 * rate), 1.0f);
                ASSERT_NEAR(left[i], 0.25f * (1 + t), 1e-6) << rate << " at " << i;
                ASSERT_NEAR(right[i], 0.25f * (1 - t), 1e-6) << rate << " at " << i;
            }
            // The weights of this frame are where the next frame's ramp begins, and the last mid
            // sample is kept for its filter.
            EXPECT_EQ(d.prevWeights[1], 8192);
            EXPECT_EQ(d.delay[1], 0.25f);
        }
    }

    // Switching the internal rate starts the channel over: the first frame at the new rate sounds
    // as on a new decoder (no NLSF interpolation with the old rate's NLSFs, the first gain not
    // limited by the old rate's), but for the one-sample delay that carries the old last sample.
    TEST(SilkDecoder, ARateSwitchStartsTheChannelOver)
    {
        std::mt19937 random(24);
        SilkLayer narrow;
        narrow.rate = 8;
        narrow.voiceActive[0][0] = true;
        FillLayer(narrow, random);
        SilkLayer wide;
        wide.voiceActive[0][0] = true;
        FillLayer(wide, random);
        // Both values would expose state left from before the switch: an interpolation index of 1
        // would blend in the old NLSFs, and a first gain of 5 after the 60 set below would be
        // lifted to 60 - 16 = 44.
        wide.regular[0][0].nlsfInterpolation = 1;
        wide.regular[0][0].gainIndex[0] = 5;
        const Bytes wideFrame = WriteLayer(wide);

        SilkDecoder switched, fresh;
        switched.Reset();
        fresh.Reset();
        DecodeLayer(switched, narrow, WriteLayer(narrow), 1, true);
        // Forces a high last gain, so the check doesn't hang on what the random narrow frame left
        // there.
        switched.channel[0].lastGainIndex = 60;
        const std::vector<float> a = DecodeLayer(switched, wide, wideFrame, 1, true);
        const std::vector<float> b = DecodeLayer(fresh, wide, wideFrame, 1, true);
        // SetSampleRate's results for 16 kHz: 16 coefficients, subframes of 5 ms or 80 samples,
        // and a factor of 48 / 16 = 3.
        EXPECT_EQ(switched.channel[0].sampleRate, 16);
        EXPECT_EQ(switched.channel[0].lpcOrder, 16);
        EXPECT_EQ(switched.channel[0].subframeLength, 80);
        EXPECT_EQ(switched.channel[0].upsampler.factor, 3u);
        // The very first sample is the delayed one from before the switch; from the second on, the
        // two outputs must be equal to the bit.
        EXPECT_NE(a[0], b[0]);
        EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), b.begin() + 1));
    }

    // A channel after one good frame: voiced with the given last lag, or unvoiced.
    SilkChannel AfterOneFrame(int32_t rate, bool voiced, int32_t lag)
    {
        SilkChannel channel = ChannelAt(rate);
        std::mt19937 random(25);
        for (int32_t i = 0; i < 320; ++i)
            channel.excitation[i] = float(std::uniform_real_distribution<double>(-0.01, 0.01)(random));
        // Sets just what concealment starts from: 2 for voiced, 1 for unvoiced, and a lag of 0
        // where there is no pitch.
        channel.lastSignalType = voiced ? 2 : 1;
        channel.lastLag = voiced ? lag : 0;
        // A plain filter: the output follows the excitation closely.
        channel.lastLpc[0] = 0.5f;
        return channel;
    }

    // The root of the mean square, that is, the level of n samples; n must be above 0.
    double Rms(const float* x, int32_t n)
    {
        double e = 0;
        for (int32_t i = 0; i < n; ++i)
            e += double(x[i]) * x[i];
        return std::sqrt(e / n);
    }

    // Voiced concealment at 16 kHz after lag 100 repeats the last excitation with period 100 at
    // full level for 10 ms, then halves every 20 ms; after 40 ms it turns to noise.
    TEST(SilkDecoder, VoicedConcealmentRepeatsThePeriodThenFades)
    {
        SilkChannel channel = AfterOneFrame(16, true, 100);
        // The last 100 of the 320 samples of history, which is one period at lag 100.
        const std::vector<float> last(channel.excitation + 220, channel.excitation + 320);
        std::vector<float> excitation;
        // Six steps of 20 ms make 1920 samples, enough for the flat part, the fade and the noise
        // after 40 ms.
        for (int step = 0; step < 6; ++step)
        {
            float out[320];
            channel.Conceal(320, out);
            // The excitation of the step is what the history moved to its end.
            excitation.insert(excitation.end(), channel.excitation, channel.excitation + 320);
            for (float v : out)
                ASSERT_TRUE(v >= -1 && v <= 1);
        }
        EXPECT_EQ(channel.concealedSamples, 6 * 320);
        EXPECT_EQ(channel.lastGainIndex, 10);
        // 10 ms = 160 samples of exact repetition of the last period.
        for (int32_t i = 0; i < 160; ++i)
            ASSERT_EQ(excitation[size_t(i)], last[size_t(i % 100)]) << i;
        // Then each period is the one before times 0.5^(100 / 320).
        const float d = float(std::pow(0.5, 100.0 / 320.0));
        // The factor per period is about 0.805. The range ends at 640 samples, which is 40 ms at
        // 16 kHz, where the repetition stops.
        for (int32_t i = 160; i < 640; ++i)
            ASSERT_NEAR(excitation[size_t(i)], excitation[size_t(i - 100)] * d, 1e-9) << i;
        // Over 20 ms, then, the level halves.
        EXPECT_NEAR(Rms(&excitation[480], 100) / Rms(&excitation[160], 100), std::pow(0.5, 320.0 / 320.0), 0.02);
        // From 40 ms on: noise, no longer periodic.
        double correlation = 0;
        // Starts at 740 so that the sample one period earlier, at 640 or later, lies in the noise
        // as well.
        for (int32_t i = 740; i < 1900; ++i)
            correlation += double(excitation[size_t(i)]) * excitation[size_t(i - 100)];
        // Divided by both levels, the correlation would be near 1 for a repeating signal even
        // while it fades, and is near 0 for noise.
        EXPECT_LT(std::fabs(correlation) / (Rms(&excitation[740], 1160) * Rms(&excitation[640], 1160) * 1160), 0.2);
    }

    // Unvoiced concealment is noise at the last subframe's excitation level, flat for 10 ms, then
    // halving every 20 ms, and its fade stops after 400 ms.
    TEST(SilkDecoder, NoiseConcealmentFadesAndStops)
    {
        SilkChannel channel = AfterOneFrame(8, false, 0);
        // The last 40 samples are the last 5 ms subframe at 8 kHz.
        const double level = Rms(channel.excitation + 280, 40);
        std::vector<float> excitation;
        float out[160];
        for (int step = 0; step < 60; ++step)
        {
            channel.Conceal(160, out);
            // A step of 160 samples fills only the newer half of the 320 samples of history, so
            // only that half is collected.
            excitation.insert(excitation.end(), channel.excitation + 160, channel.excitation + 320);
        }
        EXPECT_NEAR(channel.concealRms, level, level * 1e-5);
        EXPECT_NEAR(Rms(&excitation[0], 80), level, level * 0.25) << "the first 10 ms at the level";
        // Every 20 ms (160 samples at 8 kHz) after the first 10 ms, the level halves.
        for (int32_t at = 80; at + 320 <= 400 * 8; at += 400)
            EXPECT_NEAR(Rms(&excitation[size_t(at + 160)], 160) / Rms(&excitation[size_t(at)], 160), 0.5, 0.15) << at;
        // After 400 ms it stays at 0.5^19.5 of the level.
        const double floor = level * std::pow(0.5, 19.5);
        // The fade runs from 10 to 400 ms, so for 390 ms, which is 19.5 halvings of 20 ms each.
        EXPECT_NEAR(Rms(&excitation[400 * 8 + 80], 1600), floor, floor * 0.2);
        // Two stretches of 100 ms in a row have the same level; a fade still running would put a
        // factor of 32 between them.
        EXPECT_NEAR(Rms(&excitation[400 * 8 + 80], 800) / Rms(&excitation[400 * 8 + 880], 800), 1.0, 0.2);
    }

    // Extreme gains and pulses: every output sample at the internal rate lies in -1..1, and at
    // 48 kHz stays finite within the upsampler's largest gain.
    TEST(SilkDecoder, OutputStaysInRangeForExtremeGains)
    {
        std::mt19937 random(26);
        for (int32_t rate : {8, 12, 16})
        {
            // One channel serves all eight rounds, so each loud frame adds to the filter histories
            // left by the one before.
            SilkChannel channel = ChannelAt(rate);
            for (int round = 0; round < 8; ++round)
            {
                SilkFrameIndices x = RandomIndices(random, rate, 4, true, SilkCodeIndependently);
                // The highest absolute gain, followed by the largest upward step in each later
                // subframe.
                x.gainIndex[0] = 63;
                x.independentGain = true;
                for (int32_t s = 1; s < 4; ++s)
                    x.gainIndex[s] = 40;
                // Fills all 320 positions at every rate with magnitudes up to 4999; the lower
                // rates use only the first part.
                for (int32_t i = 0; i < 320; ++i)
                    x.pulses[i] = (i % 3 == 0 ? -1 : 1) * int32_t(random() % 5000);
                float out[320];
                channel.Synthesize(x, 4, out);
                for (int32_t i = 0; i < 4 * channel.subframeLength; ++i)
                    ASSERT_TRUE(out[i] >= -1.0f && out[i] <= 1.0f) << rate << " at " << i;
            }
        }
    }

    // Random bytes as SILK frames of every rate, duration and channel coding: the decoder answers
    // every one with samples in range, and never reads the range decoder out of its bounds.
    TEST(SilkDecoder, RandomBytesDecodeToBoundedSound)
    {
        core::test::SeededRandom random{0x5111C};
        std::vector<float> out(2880 * 2);
        for (int round = 0; round < 40; ++round)
            for (int32_t rate : {8, 12, 16})
                for (int32_t duration : {10, 20, 40, 60})
                    for (int32_t outputs : {1, 2})
                    {
                        // A new decoder per combination, then three frames in a row, so that state
                        // left by random data feeds into the next frame, often with another
                        // channel coding or output rate.
                        SilkDecoder silk;
                        silk.Reset();
                        for (int frame = 0; frame < 3; ++frame)
                        {
                            const bool stereo = random.Next() % 2 == 0;
                            // The length runs from 0 to 199 bytes, so empty frames occur too and
                            // must still give bounded samples.
                            Bytes bytes(size_t(random.Next() % 200));
                            for (uint8_t& b : bytes)
                                b = uint8_t(random.Next());
                            RangeDecoder range;
                            range.Init(bytes.data(), uint32_t(bytes.size()));
                            const bool internal = random.Next() % 2 == 0;
                            silk.DecodeFrame(range, rate, duration, stereo, outputs, out.data(), internal);
                            const size_t count = size_t(duration * (internal ? rate : 48) * outputs);
                            const float bound = internal ? 1.0f : 4.0f;
                            for (size_t i = 0; i < count; ++i)
                                ASSERT_TRUE(out[i] >= -bound && out[i] <= bound) << round << " " << rate << " " << i;
                        }
                    }
    }

    // Whatever the indices, the NLSFs come out increasing with at least the minimum spacings, and
    // the LPC filter made of them passes the stability check (or is all zeros).
    TEST(SilkDecoder, NlsfsAreStabilisedAndTheirFiltersStable)
    {
        std::mt19937 random(27);
        for (bool wide : {false, true})
        {
            const int32_t order = wide ? 16 : 10;
            const int16_t* spacing = wide ? silk::NlsfMinSpacingWb : silk::NlsfMinSpacingNbMb;
            for (int round = 0; round < 400; ++round)
            {
                SilkFrameIndices x;
                x.nlsfStage1 = int32_t(random() % 32);
                // The first 20 rounds alternate between the extremes -10 and 10, which pushes
                // neighbouring values together or past each other and leaves the most to repair.
                for (int32_t k = 0; k < order; ++k)
                    x.nlsfResidual[k] = round < 20 ? (k % 2 ? 10 : -10) : int32_t(random() % 21) - 10;
                int16_t nlsf[16];
                DecodeNlsf(x, wide, nlsf);
                // There is one gap more than there are coefficients: from 0 to the first, between
                // neighbours, and from the last to 32768, which stands for the top of the band.
                for (int32_t k = 0; k <= order; ++k)
                {
                    const int32_t below = k == 0 ? 0 : nlsf[k - 1];
                    const int32_t above = k == order ? 32768 : nlsf[k];
                    ASSERT_GE(above - below, spacing[k]) << "order " << order << " round " << round << " at " << k;
                }
                int16_t lpc[16];
                NlsfToLpc(nlsf, order, lpc);
                const bool zero = std::all_of(lpc, lpc + order, [](int16_t v) { return v == 0; });
                EXPECT_TRUE(zero || IsLpcStable(lpc, order)) << "order " << order << " round " << round;
            }
        }
    }

    TEST(SilkDecoder, TheStabilityCheckRefusesWhatWouldRingOrGrow)
    {
        struct Case
        {
            const char* what;
            // Coefficients scaled by 4096, so 2048 is 0.5. Ten are needed, as the check is called
            // with order 10.
            std::vector<int16_t> lpc;
            bool stable;
        };
        // In the DC gain case the sum of 4200 is above 4096. In the resonance case the
        // coefficients are 0.95 and about -0.9026, which is a pole pair of radius 0.95 at 60
        // degrees: it rings, but dies away fast enough to pass.
        const Case cases[] = {
            {"no prediction", std::vector<int16_t>(10, 0), true},
            {"a pole at 0.5", {2048, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
            {"a pole at 0.9998", {4095, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
            {"a DC gain above one", {2000, 2000, 200, 0, 0, 0, 0, 0, 0, 0}, false},
            {"a last reflection coefficient of one", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4096}, false},
            {"a resonance at r = 0.95", {3891, -3697, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        };
        for (const Case& c : cases)
            EXPECT_EQ(IsLpcStable(c.lpc.data(), 10), c.stable) << c.what;
    }

    TEST(SilkDecoder, PulsesSplitDepthFirstLeftBeforeRight)
    {
        // 3 pulses over 4 positions: 2 left, then 1 and 1 there, then 0 and 1 on the right.
        RangeEncoder encoder(64);
        // The first index is the table for the span, the second the pulse count less one: 3 pulses
        // over 4 positions with 2 on the left, then 2 over 2 with 1 on the left, then 1 over 2
        // with none on the left.
        encoder.EncodeSymbol(2, silk::ShellSplit[1][2], 8);
        encoder.EncodeSymbol(1, silk::ShellSplit[0][1], 8);
        encoder.EncodeSymbol(0, silk::ShellSplit[0][0], 8);
        const Bytes frame = encoder.Done();
        RangeDecoder range;
        range.Init(frame.data(), uint32_t(frame.size()));
        // Filled with 9 so that a position the decoder leaves alone shows up; the zero that is
        // expected must be written too.
        int32_t dest[4] = {9, 9, 9, 9};
        DecodePulseSplit(range, 3, 4, dest);
        EXPECT_EQ(dest[0], 1);
        EXPECT_EQ(dest[1], 1);
        EXPECT_EQ(dest[2], 0);
        EXPECT_EQ(dest[3], 1);
        int32_t none[8] = {5, 5, 5, 5, 5, 5, 5, 5};
        DecodePulseSplit(range, 0, 8, none);
        EXPECT_TRUE(std::all_of(none, none + 8, [](int32_t v) { return v == 0; }));
    }

    // Longer calls than one frame's 320 samples work in steps and give what the steps give.
    TEST(SilkDecoder, LongCallsGoInStepsOfOneFrame)
    {
        SilkChannel whole = AfterOneFrame(16, true, 150);
        // Copied before either channel runs, so both begin with the same histories and state.
        SilkChannel steps = whole;
        std::vector<float> a(700), b(700);
        whole.Conceal(700, a.data());
        steps.Conceal(320, b.data());
        steps.Conceal(320, b.data() + 320);
        steps.Conceal(60, b.data() + 640);
        EXPECT_TRUE(a == b);

        SilkDecoder one, two;
        one.Reset();
        two.Reset();
        // WriteOutput is called here with no frame decoded first, so the channels' rates are set
        // by hand.
        for (SilkDecoder* d : {&one, &two})
        {
            d->channel[0].SetSampleRate(16);
            d->channel[1].SetSampleRate(16);
        }
        const int32_t weights[2] = {-3000, 5000};
        // 700 samples at 16 kHz become three times as many at 48 kHz, for two channels.
        std::vector<float> left(700), right(700), outOne(700 * 3 * 2), outTwo(700 * 3 * 2);
        for (size_t i = 0; i < 700; ++i)
        {
            left[i] = float(std::sin(0.01 * double(i)));
            right[i] = float(std::cos(0.013 * double(i))) * 0.5f;
        }
        // Mono follows stereo in the same two decoders, so the second pass also compares the state
        // that the stereo pass left in each.
        for (bool stereo : {true, false})
        {
            one.WriteOutput(left.data(), right.data(), 700, 16, weights, stereo, 2, outOne.data());
            two.WriteOutput(left.data(), right.data(), 320, 16, weights, stereo, 2, outTwo.data());
            // The second part goes where the first ended, at 320 samples times 3 times 2 channels.
            // Its 380 samples are again more than one step.
            two.WriteOutput(left.data() + 320, right.data() + 320, 380, 16, weights, stereo, 2, outTwo.data() + 320 * 6);
            EXPECT_TRUE(outOne == outTwo) << "stereo " << stereo;
        }
    }

    // A side channel coded after a mid-only frame starts over (zero histories, no interpolation,
    // an unlimited first gain), whether its voice activity is set or it only coded its flag 0.
    TEST(SilkDecoder, TheSideChannelStartsOverAfterMidOnlyFrames)
    {
        std::mt19937 random(28);
        for (bool sideVoice : {true, false})
        {
            SCOPED_TRACE(sideVoice);
            SilkLayer layer;
            layer.duration = 60;
            layer.stereo = true;
            for (int32_t f = 0; f < 3; ++f)
                layer.voiceActive[0][f] = true;
            layer.voiceActive[1][0] = true;
            // With voice activity off, the side frame is still coded, because the mid-only flag of
            // this SILK frame is written as 0.
            layer.voiceActive[1][2] = sideVoice;
            layer.midOnly[1] = true;
            FillLayer(layer, random);
            SilkDecoder silk;
            silk.Reset();
            DecodeLayer(silk, layer, WriteLayer(layer), 2, true);
            EXPECT_FALSE(silk.prevMidOnly);

            // A new channel given the same indices must produce the same samples as the decoder's
            // side channel; anything kept from SILK frame 0 would make them differ.
            SilkChannel fresh = ChannelAt(16);
            float expected[320];
            fresh.Synthesize(layer.regular[1][2], 4, expected);
            EXPECT_TRUE(std::equal(expected, expected + 320, silk.channel[1].output));
        }
    }
}
}
