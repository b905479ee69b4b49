// The CELT layer: allocation, band shapes and the decoder's frame, synthesis and concealment
// rules on frames whose header symbols the tests write with the test range encoder. Bit-exactness
// on real streams is the business of the test vectors (OpusVectorTests).

#include "vyr/audio/opus/CeltBands.h"
#include "vyr/audio/opus/CeltDecoder.h"
#include "vyr/audio/opus/CeltTables.h"
#include "vyr/audio/opus/CeltTransform.h"
#include "vyr/tests/audio/RangeEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace celt_decoder_tests
{
namespace
{
    using namespace vyr::audio::opus;
    using vyr::audio::opus::test::RangeEncoder;

    // The standard fixes the output of mt19937, so a seed names the same bytes on every platform
    // and a failing seed can be run again. Each byte is the low eight bits of one draw, so a
    // shorter run is a prefix of a longer one with the same seed.
    std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes)
            b = uint8_t(random());
        return bytes;
    }

    // The channel count is set before Reset, so Reset already sees the number of output channels.
    // This is independent of the number of coded channels, which is passed with each frame.
    std::unique_ptr<CeltDecoder> MakeDecoder(uint32_t channels)
    {
        auto decoder = std::make_unique<CeltDecoder>();
        decoder->channels = channels;
        decoder->Reset();
        return decoder;
    }

    // Decodes a whole frame of bytes; returns the output.
    std::vector<float> Decode(CeltDecoder& decoder, const std::vector<uint8_t>& bytes, uint32_t N, uint32_t C,
                              uint32_t first = 0, uint32_t end = 21)
    {
        RangeDecoder range;
        range.Init(bytes.data(), uint32_t(bytes.size()));
        // The buffer has room for 960 samples a channel whatever N is, because a frame size the
        // decoder does not know is decoded as 960. One more float behind that room serves as a
        // guard: with two channels there are 1921 floats and the guard is at index 1920.
        std::vector<float> out(960 * decoder.channels + 1, 12345.0f);
        decoder.DecodeFrame(range, N, C, first, end, out.data());
        EXPECT_EQ(12345.0f, out[960 * decoder.channels]) << "nothing written past the frame";
        // The result is cut to N samples for each output channel, interleaved. The coded channel
        // count C plays no part: a mono frame of 960 in a two-channel decoder gives 1920 floats.
        out.resize(size_t(N) * decoder.channels);
        return out;
    }

    // A frame that begins with the given header flags (not silent, no post-filter) and goes on with
    // the bits of `rest`.
    std::vector<uint8_t> FrameWithHeader(bool transient, size_t size, uint32_t seed)
    {
        RangeEncoder e{uint32_t(size)};
        // The flags go in the order in which the decoder reads them: silence, post-filter,
        // transient. The second argument sets how unlikely a 1 is (2^-15, 1/2 and 1/8) and must
        // agree with the decoder's, or the symbols after it would be read wrongly.
        e.EncodeBit(0, 15);
        e.EncodeBit(0, 1);
        e.EncodeBit(transient ? 1 : 0, 3);
        std::vector<uint8_t> frame = e.Done();
        // What follows the flags is arbitrary: random bytes after the flushed header.
        const std::vector<uint8_t> rest = RandomBytes(size, seed);
        // The first four bytes stay as the encoder wrote them, since they carry the flags. With a
        // size of 100, bytes 4 to 99 are replaced. The loop relies on Done returning a buffer of
        // at least the size given to the encoder.
        for (size_t i = 4; i < size; ++i)
            frame[i] = rest[i];
        return frame;
    }

    // After Reset the stream counts as mono even in a decoder with two channels. The 42 energies
    // are 21 bands for each of two channels, channel c starting at c * 21. The previous energies
    // start at the floor of -28, the current ones at 0.
    TEST(CeltDecoder, ResetLeavesAQuietDecoder)
    {
        auto d = MakeDecoder(2);
        EXPECT_EQ(1u, d->lastStreamChannels);
        EXPECT_EQ(0, d->hasDecoded);
        for (int i = 0; i < 42; ++i)
        {
            EXPECT_EQ(-28.0f, d->prevEnergy1[i]);
            EXPECT_EQ(-28.0f, d->prevEnergy2[i]);
            EXPECT_EQ(0.0f, d->bandEnergy[i]);
        }
        // Concealment before any decoded frame is silence and changes nothing.
        const CeltDecoder before = *d;
        // Filling with 1 shows that concealment really writes the zeros and does not just leave
        // the buffer alone.
        std::vector<float> out(960 * 2, 1.0f);
        d->ConcealFrame(960, 0, 21, out.data());
        for (float v : out)
            EXPECT_EQ(0.0f, v);
        // The comparison covers the whole object, so even a loss counted in lossCount would fail
        // it.
        EXPECT_EQ(0, std::memcmp(&before, d.get(), sizeof(CeltDecoder)));
    }

    TEST(CeltDecoder, TheSilenceFrameDecodesToSilence)
    {
        auto d = MakeDecoder(2);
        // All bits set decode as the improbable value of the first symbol, the silence flag, so
        // these two bytes form a complete silence frame.
        const std::vector<uint8_t> silence = {0xFF, 0xFF};
        RangeDecoder range;
        range.Init(silence.data(), 2);
        std::vector<float> out(960 * 2, 1.0f);
        d->DecodeFrame(range, 960, 2, 0, 21, out.data());
        for (float v : out)
            EXPECT_EQ(0.0f, v);
        // Silence puts the current energies at the floor, unlike Reset, which leaves them at 0.
        for (float e : d->bandEnergy)
            EXPECT_EQ(-28.0f, e);
        EXPECT_EQ(0.0f, d->postFilterGain);
        // Two bytes are 16 bits. The decoder reads just the flag but marks the rest as consumed,
        // so nothing after it can take leftover bits for data.
        EXPECT_EQ(16, range.Tell()) << "every bit counts as used";
        EXPECT_EQ(1, d->hasDecoded);
    }

    TEST(CeltDecoder, CodedAndOutputChannelsMayDiffer)
    {
        for (uint32_t seed = 1; seed <= 4; ++seed)
        {
            SCOPED_TRACE(seed);
            const std::vector<uint8_t> frame = RandomBytes(120, seed);
            // Mono coded into two channels: identical channels.
            auto stereo = MakeDecoder(2);
            const std::vector<float> both = Decode(*stereo, frame, 960, 1);
            // The samples are interleaved, so 2 * i and 2 * i + 1 are the two channels at one
            // moment. They must be equal exactly, not nearly, as both come from the one coded
            // channel.
            for (size_t i = 0; i < 960; ++i)
                ASSERT_EQ(both[2 * i], both[2 * i + 1]) << i;
            // Stereo coded into one channel: one channel of sound (the mix itself is checked against
            // libopus by the test vectors' mono outputs).
            auto one = MakeDecoder(1);
            const std::vector<float> mono = Decode(*one, frame, 480, 2);
            double energy = 0;
            for (float v : mono)
                energy += double(v) * v;
            EXPECT_GT(energy, 0.0);
        }
    }

    // A decoder that mixes to one channel reads a stereo band's inversion flag but leaves the side
    // as it is: the same bits are read, the mid is the same and the side is the same or negated.
    TEST(CeltBands, AMixIgnoresPhaseInversion)
    {
        int negated = 0;
        for (uint32_t seed = 1; seed <= 8; ++seed)
        {
            const std::vector<uint8_t> bytes = RandomBytes(160, seed);
            // The budgets run from 40 to 440 in steps of 20, 5040 in sum, about half of totalBits,
            // so the bands do not run out of data.
            int32_t shape[21], tf[21] = {};
            for (int i = 0; i < 21; ++i)
                shape[i] = 40 + 20 * i;
            float X[2][960] = {}, Y[2][960] = {};
            uint8_t masks[2][42];
            RangeDecoder ranges[2];
            // Both passes read the same bytes from fresh state, and the noise seed starts at 7 in
            // each. The only difference is ignoreInversion, so a difference in the results must
            // come from it.
            for (int pass = 0; pass < 2; ++pass)
            {
                ranges[pass].Init(bytes.data(), 160);
                uint32_t noiseSeed = 7;
                celt::FrameContext frame;
                frame.range = &ranges[pass];
                frame.first = 0;
                frame.end = 21;
                frame.LM = 3;
                frame.C = 2;
                frame.tfChange = tf;
                frame.shapeBits = shape;
                // The budget is counted in eighths of a bit: 160 bytes * 8 bits * 8 = 10240.
                frame.totalBits = 160 * 64;
                frame.codedBands = 21;
                // From band 0 on, the bands are coded with intensity stereo, where the side is the
                // mid itself or its negation. That is the mode with an inversion flag.
                frame.intensity = 0;
                frame.seed = &noiseSeed;
                frame.ignoreInversion = pass == 1;
                celt::DecodeBands(frame, X[pass], Y[pass], masks[pass]);
            }
            // Equal decoder states show that the flag is read even when it is ignored. Skipping it
            // would shift each symbol that follows.
            EXPECT_EQ(ranges[0].range, ranges[1].range);
            EXPECT_EQ(ranges[0].TellFraction(), ranges[1].TellFraction());
            EXPECT_EQ(0, std::memcmp(X[0], X[1], sizeof(X[0])));
            for (int i = 0; i < 21; ++i)
            {
                // A band whose side is zero throughout satisfies both conditions, and it is then
                // counted as not negated.
                bool same = true, opposite = true;
                for (int k = celt::tables::BandEdges[i] << 3; k < celt::tables::BandEdges[i + 1] << 3; ++k)
                {
                    same = same && Y[0][k] == Y[1][k];
                    opposite = opposite && Y[0][k] == -Y[1][k];
                }
                EXPECT_TRUE(same || opposite) << seed << " band " << i;
                negated += same ? 0 : 1;
            }
        }
        // Without at least one inverted band among the eight seeds the checks above would pass
        // without having tested the flag.
        EXPECT_GT(negated, 0) << "some band was inverted";
    }

    // A frame that is not transient moves prevEnergy1 to prevEnergy2 and stores its own energies
    // in prevEnergy1. A transient one only lowers prevEnergy1 to the minimum. Take a band with
    // energies -3, then -5 (transient), then 2: prevEnergy1 goes -3, -5, 2 and prevEnergy2 goes
    // -28, -28, -5.
    TEST(CeltDecoder, OnlyFramesThatAreNotTransientShiftThePreviousEnergies)
    {
        auto d = MakeDecoder(1);
        Decode(*d, FrameWithHeader(false, 100, 3), 480, 1);
        for (int i = 0; i < 21; ++i)
        {
            EXPECT_EQ(d->bandEnergy[i], d->prevEnergy1[i]) << i;
            EXPECT_EQ(-28.0f, d->prevEnergy2[i]) << i;
        }
        const std::vector<float> first(d->prevEnergy1, d->prevEnergy1 + 42);
        Decode(*d, FrameWithHeader(true, 100, 4), 480, 1);
        for (int i = 0; i < 21; ++i)
        {
            EXPECT_EQ(std::min(first[i], d->bandEnergy[i]), d->prevEnergy1[i]) << i;
            EXPECT_EQ(-28.0f, d->prevEnergy2[i]) << i;
        }
        // Taken after the transient frame, so this holds the lowered values. Those, not the first
        // frame's own, must arrive in prevEnergy2.
        const std::vector<float> kept(d->prevEnergy1, d->prevEnergy1 + 42);
        Decode(*d, FrameWithHeader(false, 100, 5), 480, 1);
        for (int i = 0; i < 21; ++i)
        {
            EXPECT_EQ(kept[i], d->prevEnergy2[i]) << i;
            EXPECT_EQ(d->bandEnergy[i], d->prevEnergy1[i]) << i;
        }
    }

    TEST(CeltDecoder, BandsOutsideTheRangeKeepDefinedEnergies)
    {
        auto d = MakeDecoder(2);
        // Only bands 17 and 18 are decoded, since the end is exclusive. The other 19 bands of each
        // channel must hold the same values as after Reset, so a later frame with a wider range
        // starts from known energies.
        Decode(*d, RandomBytes(80, 9), 960, 2, 17, 19);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 21; ++i)
                if (i < 17 || i >= 19)
                {
                    EXPECT_EQ(0.0f, d->bandEnergy[c * 21 + i]);
                    EXPECT_EQ(-28.0f, d->prevEnergy1[c * 21 + i]);
                    EXPECT_EQ(-28.0f, d->prevEnergy2[c * 21 + i]);
                }
    }

    TEST(CeltDecoder, AHybridFrameWithoutBandsStillMovesTheHistory)
    {
        auto d = MakeDecoder(1);
        Decode(*d, RandomBytes(100, 11), 960, 1);
        const std::vector<float> history(d->history[0], d->history[0] + 1032);
        // With first equal to end no band is coded, yet the 480 samples of the frame still pass
        // through the history.
        Decode(*d, RandomBytes(20, 12), 480, 1, 17, 17);
        // The history moves down by the frame length: the sample at 480 goes to 0 and the one at
        // 1031 to 551. Places 552 to 1031 have no counterpart in the copy and are not compared.
        for (int k = 0; k < 1032 - 480; ++k)
            ASSERT_EQ(history[size_t(k + 480)], d->history[0][k]) << k;
    }

    TEST(CeltDecoder, FrameSizesOutsideTheFourAreDecodedAs960)
    {
        auto d = MakeDecoder(1);
        const std::vector<uint8_t> frame = RandomBytes(60, 13);
        RangeDecoder range;
        range.Init(frame.data(), 60);
        std::vector<float> out(961, 7.0f);
        // A size of 600 is handled as 960, so sample 959 is written and the guard at 960 is not. A
        // caller therefore has to provide room for 960 samples a channel even if it asks for an
        // odd size.
        d->DecodeFrame(range, 600, 1, 0, 21, out.data());
        EXPECT_NE(7.0f, out[959]);
        EXPECT_EQ(7.0f, out[960]);
    }

    TEST(CeltDecoder, ConcealmentFadesTheLastEnergies)
    {
        auto d = MakeDecoder(2);
        Decode(*d, RandomBytes(200, 21), 960, 2);
        const std::vector<float> last(d->bandEnergy, d->bandEnergy + 42);
        std::vector<float> out(960 * 2);
        double energy = 0;
        // Ten losses in a row. Only the first output is measured, because the later ones are
        // already quieter.
        for (int n = 0; n < 10; ++n)
        {
            d->ConcealFrame(960, 0, 21, out.data());
            if (n == 0)
                for (float v : out)
                    energy += double(v) * v;
        }
        EXPECT_GT(energy, 0.0) << "concealment after a decoded frame is noise";
        EXPECT_EQ(10, d->lossCount);
        EXPECT_EQ(0.0f, d->postFilterGain);
        // The ten frames together take 6 off each energy, but never below -28: 2 becomes -4 and
        // -25 stops at -28. How the 6 is divided among the frames is not checked here.
        for (int i = 0; i < 42; ++i)
            EXPECT_FLOAT_EQ(std::max(last[i] - 6.0f, -28.0f), d->bandEnergy[i]) << i;
    }

    TEST(CeltDecoder, APostFilterWithoutGainLeavesTheSamples)
    {
        auto d = MakeDecoder(1);
        std::mt19937 random(5);
        std::normal_distribution<float> gauss;
        for (float& v : d->history[0])
            v = gauss(random);
        // The row holds 1032 past samples followed by up to 960 of the current frame, 1992 in all.
        const std::vector<float> before(d->history[0], d->history[0] + 1992);
        // A period is in force but no gain, so the filter must return the samples bit for bit, not
        // merely close to them.
        d->postFilterPeriod = d->postFilterPeriodOld = 100;
        d->PostFilter(0, 960, 3, 0, 0.0f, 0);
        EXPECT_EQ(0, std::memcmp(before.data(), d->history[0], sizeof(float) * 1992));
        // A gain in force changes the frame's samples, and only those.
        d->postFilterGain = d->postFilterGainOld = 0.5f;
        d->PostFilter(0, 960, 3, 120, 0.25f, 1);
        // The filter reads the past samples but must not write them, as later frames still refer
        // to them. Only the 960 from index 1032 on may change.
        EXPECT_EQ(0, std::memcmp(before.data(), d->history[0], sizeof(float) * 1032));
        EXPECT_NE(0, std::memcmp(before.data() + 1032, d->history[0] + 1032, sizeof(float) * 960));
    }

    TEST(CeltDecoder, AShortFrameLeavesItsOwnTransformTail)
    {
        auto d = MakeDecoder(1);
        float spectrum[2][960] = {};
        // A single coefficient is enough to give a non-zero result in both halves of the
        // transform.
        spectrum[0][3] = 1000.0f;
        d->Synthesize(spectrum, 1, 120, false);
        const std::vector<float> tail(d->overlapTail[0], d->overlapTail[0] + 120);
        float expected[240] = {};
        // The transform gives 240 values for a frame of 120. The first half becomes output at
        // index 1032 and the second waits in overlapTail for the next frame. The first half can be
        // compared directly because a fresh decoder has no earlier tail to add to it.
        celt::InverseMdct(celt::GetTables(), spectrum[0], 1, 0, expected);
        for (int k = 0; k < 120; ++k)
        {
            EXPECT_FLOAT_EQ(expected[k], d->history[0][1032 + k]);
            EXPECT_FLOAT_EQ(expected[120 + k], tail[size_t(k)]);
        }
    }

    // ------------------------------------------------------------------ allocation and bands

    TEST(CeltAllocation, FewBitsCodeNoFlagsAndMonoNoStereoSymbols)
    {
        int32_t caps[21];
        int32_t offsets[21] = {};
        for (int i = 0; i < 21; ++i)
            caps[i] = 10000;
        const std::vector<uint8_t> frame = RandomBytes(40, 17);
        // The budget is in eighths of a bit, so 0 and 7 are both less than one whole bit and not
        // even a flag can be paid for.
        for (int32_t total : {0, 7})
        {
            RangeDecoder range;
            range.Init(frame.data(), 40);
            const RangeDecoder before = range;
            // Starting at -1 shows that both stereo results are set to 0 by the call and not left
            // untouched.
            int32_t intensity = -1, dual = -1, balance = 0, shape[21], fine[21], priority[21];
            celt::ComputeAllocation(range, 0, 21, offsets, caps, 5, &intensity, &dual, total, &balance, shape, fine,
                                    priority, 1, 3);
            EXPECT_EQ(before.range, range.range) << total;
            EXPECT_EQ(before.value, range.value) << total;
            EXPECT_EQ(0, intensity);
            EXPECT_EQ(0, dual);
        }
    }

    TEST(CeltAllocation, BudgetsStayInTheirBounds)
    {
        std::mt19937 random(23);
        for (int round = 0; round < 400; ++round)
        {
            const int32_t C = 1 + int32_t(random() % 2);
            const int32_t LM = int32_t(random() % 4);
            const int32_t first = random() % 4 == 0 ? 17 : 0;
            // A quarter of the rounds on average start at band 17 and end at 19 to 21; the others
            // start at 0 and end at 13 to 21.
            const int32_t end = first == 17 ? 19 + int32_t(random() % 3) : 13 + int32_t(random() % 9);
            int32_t caps[21], offsets[21] = {};
            int32_t lastBoosted = -1;
            for (int i = 0; i < 21; ++i)
            {
                const int32_t width = celt::tables::BandEdges[i + 1] - celt::tables::BandEdges[i];
                // The table has a row of 21 bands for each pair of LM and C; LM 3 with two
                // channels is row 7. The shifts apply after the products: a table value of 136
                // with C 2, width 1 and LM 3 gives 200 * 2 = 400, then 3200, then 800.
                caps[i] = (celt::tables::Caps[(LM * 2 + C - 1) * 21 + i] + 64) * C * width << LM >> 2;
                if (i >= first && i < end && random() % 8 == 0)
                {
                    offsets[i] = int32_t(random() % 200);
                    // A drawn offset of 0 is no boost and does not count. If no band is boosted,
                    // lastBoosted stays -1 and the check against it holds trivially.
                    if (offsets[i] > 0)
                        lastBoosted = i;
                }
            }
            // At most 9999 eighths of a bit, which the frame's 200 bytes (12800 eighths) can
            // cover.
            const int32_t total = int32_t(random() % 10000);
            const std::vector<uint8_t> frame = RandomBytes(200, uint32_t(round));
            RangeDecoder range;
            range.Init(frame.data(), 200);
            int32_t intensity, dual, balance, shape[21] = {}, fine[21] = {}, priority[21] = {};
            const int32_t coded = celt::ComputeAllocation(range, first, end, offsets, caps, int32_t(random() % 11),
                                                          &intensity, &dual, total, &balance, shape, fine, priority,
                                                          C, LM);
            // The result is one past the last coded band, and at least one band remains even with
            // a budget of 0.
            ASSERT_GT(coded, first);
            ASSERT_LE(coded, end);
            EXPECT_GT(coded, lastBoosted) << "a boosted band and those below it are never skipped";
            // This runs to end, not to coded, so the bands that were skipped must have valid
            // budgets too.
            for (int i = first; i < end; ++i)
            {
                EXPECT_GE(shape[i], 0) << i;
                EXPECT_GE(fine[i], 0) << i;
                EXPECT_LE(fine[i], 8) << i;
                EXPECT_TRUE(priority[i] == 0 || priority[i] == 1);
            }
            if (C == 1)
            {
                EXPECT_EQ(0, intensity + dual);
            }
        }
    }

    // The pulses of every codeword of small codebooks: a bijection onto the vectors of K pulses.
    TEST(CeltBands, PulseCodewordsEnumerateTheCodebook)
    {
        for (int32_t N : {2, 3, 5})
            for (int32_t K : {1, 2, 4})
            {
                SCOPED_TRACE(N * 100 + K);
                // V(N, K) by the recurrence.
                std::vector<std::vector<uint64_t>> V(size_t(N + 1), std::vector<uint64_t>(size_t(K + 1)));
                // Each entry needs the one before it in its row and two from the row above, so n
                // and k must both rise. For V(2, 2) that is 4 + 2 + 2 = 8: four vectors with one
                // entry of 2 or -2, and four with two entries of 1 or -1.
                for (int32_t n = 0; n <= N; ++n)
                    for (int32_t k = 0; k <= K; ++k)
                        V[size_t(n)][size_t(k)] = n == 0 ? (k == 0) : k == 0 ? 1
                                                                             : V[size_t(n)][size_t(k - 1)] + V[size_t(n - 1)][size_t(k)] +
                                                                                   V[size_t(n - 1)][size_t(k - 1)];
                const uint32_t count = uint32_t(V[size_t(N)][size_t(K)]);
                std::set<std::vector<int32_t>> seen;
                for (uint32_t index = 0; index < count; ++index)
                {
                    RangeEncoder e(16);
                    e.EncodeUniform(index, count);
                    const std::vector<uint8_t> frame = e.Done();
                    RangeDecoder range;
                    range.Init(frame.data(), uint32_t(frame.size()));
                    std::vector<int32_t> pulses(static_cast<size_t>(N));
                    const uint32_t energy = celt::DecodePulses(range, N, K, pulses.data());
                    int32_t sum = 0;
                    uint32_t squares = 0;
                    for (int32_t p : pulses)
                    {
                        sum += std::abs(p);
                        squares += uint32_t(p * p);
                    }
                    EXPECT_EQ(K, sum);
                    // DecodePulses returns the sum of the squared pulses, which is checked here
                    // against the vector itself.
                    EXPECT_EQ(squares, energy);
                    seen.insert(pulses);
                }
                // There are exactly count vectors with K pulses. If count indices give count
                // different ones, none is repeated and none is missing.
                EXPECT_EQ(count, seen.size());
            }
    }

    TEST(CeltBands, VectorOperations)
    {
        std::mt19937 random(31);
        std::normal_distribution<float> gauss;
        std::vector<float> x(64);
        for (float& v : x)
            v = gauss(random);
        auto norm = [](const std::vector<float>& v) {
            double s = 0;
            for (float a : v)
                s += double(a) * a;
            return std::sqrt(s);
        };
        const double n0 = norm(x);
        std::vector<float> y = x;
        // 0.8 and 0.6 are a cosine and sine of one angle (0.64 + 0.36 = 1); another pair would
        // change the norm.
        celt::ExpRotation(y.data(), 64, 3, 0.8f, 0.6f);
        EXPECT_NEAR(n0, norm(y), 1e-4 * n0) << "a rotation keeps the norm";
        y = x;
        celt::Haar1(y.data(), 32, 2);
        EXPECT_NEAR(n0, norm(y), 1e-4 * n0);
        celt::Haar1(y.data(), 32, 2);
        for (size_t i = 0; i < 64; ++i)
            EXPECT_NEAR(x[i], y[i], 1e-5f) << "the Haar step is its own inverse";
        celt::RenormaliseVector(y.data(), 64, 0.5f);
        EXPECT_NEAR(0.5, norm(y), 1e-6);
        // A side too small to place: both channels take the mid.
        std::vector<float> mid(8, 0.35355339f);
        std::vector<float> side(8, 0.0f);
        // The side starts as zeros and the mid has norm 1, so equality afterwards means the mid
        // was copied over and not scaled by 0.01.
        celt::StereoMerge(mid.data(), side.data(), 0.01f, 8);
        EXPECT_EQ(mid, side);
        for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 65535u * 65535u, 0xFFFFFFFFu})
        {
            // The root is widened to 64 bits because for 0xFFFFFFFF it is 65535, and the square of
            // 65536 no longer fits in 32 bits.
            const uint64_t r = celt::IntegerSquareRoot(n);
            EXPECT_LE(r * r, n);
            EXPECT_GT((r + 1) * (r + 1), n);
        }
        uint32_t seed = 42;
        std::vector<float> noise(22);
        celt::FillNoise(noise.data(), 22, seed);
        EXPECT_NEAR(1.0, norm(noise), 1e-5);
    }

    TEST(CeltBands, AntiCollapseFillsOnlyCollapsedBlocks)
    {
        // A 20 ms transient frame: 8 short blocks per band.
        float X[960] = {};
        float Y[960] = {};
        const int32_t LM = 3;
        uint8_t masks[42] = {};
        for (int i = 0; i < 21; ++i)
            masks[i] = i == 5 ? 0xFF : 0x00;
        // Band 5 holds a shape of its own already.
        for (int k = 5 << LM; k < 6 << LM; ++k)
            X[k] = 0.125f;
        float energy[42] = {}, previous[42] = {};
        int32_t bits[21] = {};
        celt::AntiCollapse(X, Y, masks, LM, 1, 0, 21, energy, previous, previous, bits, 99);
        for (int i = 0; i < 21; ++i)
        {
            double sum = 0;
            for (int k = celt::tables::BandEdges[i] << LM; k < celt::tables::BandEdges[i + 1] << LM; ++k)
                sum += double(X[k]) * X[k];
            // Band 5 is left with 8 * 0.015625 = 0.125. Its norm is deliberately not 1, so
            // renormalising it by mistake would show up as a sum of 1.
            if (i == 5)
                EXPECT_NEAR(8 * 0.125 * 0.125, sum, 1e-7) << "untouched";
            else
                EXPECT_NEAR(1.0, sum, 1e-5) << "filled and renormalised, band " << i;
        }
    }
}
}
