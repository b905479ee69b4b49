/*
 * Checks SBR decoding along the path of its data: coded envelope and noise differences become
 * linear energies, low QMF bands are patched upward, the patched bands are scaled and given noise
 * and sinusoids, and the synthesis bank returns samples at twice the core rate. The earlier groups
 * call single stages on hand-filled frames, levels and workspaces; the last group runs
 * SynthesizeSbrChannel as a whole. SbrChannelState carries previous values, sequence positions and
 * overlap between frames, so tests start from a freshly reset state. Band positions are read from
 * the derived tables instead of being written out.
 */
#include "vyr/audio/aac/Sbr.h"
#include "vyr/audio/aac/SbrData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace sbr_synthesis_tests
{
namespace
{
    using namespace vyr::audio::aac;

    // Written out because M_PI is not part of standard C++.
    constexpr double Pi = 3.14159265358979323846;
    // The SBR output rate, twice the core rate: the synthesis tests treat their input as 22050 Hz
    // and their output as 44100 Hz.
    constexpr uint32_t Rate = 44100;

    // A start and stop pair that gives usable tables at 44100 Hz, which Element checks. Tests that
    // need other limiter or smoothing settings change them in their own copy, since the tables are
    // already derived by then.
    SbrHeader TestHeader()
    {
        SbrHeader h;
        h.ampRes = 1;
        h.startFreq = 5;
        h.stopFreq = 9;
        return h;
    }

    // The expectation does not abort: a header that cannot be derived is reported as a failure
    // here, but the calling test still runs on with whatever the tables hold.
    SbrElementState Element(const SbrHeader& h)
    {
        SbrElementState e;
        e.valid = 1;
        e.header = h;
        EXPECT_TRUE(DeriveSbrFrequencyTables(h, Rate, e.tables));
        return e;
    }

    // One envelope over the whole frame, one noise floor.
    SbrChannelFrame OneEnvelope(uint8_t freqRes = 1)
    {
        // The braces zero every field, so the first borders are 0 and all differences, harmonics
        // and time flags start cleared.
        SbrChannelFrame f{};
        f.envelopeCount = 1;
        f.noiseFloorCount = 1;
        // Borders count pairs of QMF slots: 16 stands for slot 32, the end of the frame, and a
        // border at 8 splits the frame at slot 16.
        f.envelopeBorders[1] = 16;
        f.noiseBorders[1] = 16;
        f.freqRes[0] = freqRes;
        // -1 means no transient. It has to be set, because the zero left by the braces would name
        // envelope 0 and keep noise out of it.
        f.transientEnvelope = -1;
        f.ampRes = 1;
        return f;
    }

    // The reset follows the allocation because the decoder relies on its starting values, not
    // merely on zeroed memory. The state lives on the heap, so tests pass its address around while
    // the pointer moves.
    std::unique_ptr<SbrChannelState> NewState()
    {
        auto s = std::make_unique<SbrChannelState>();
        ResetSbrChannelState(*s);
        return s;
    }

    // ---- envelope and noise floor decoding

    TEST(SbrEnvelopes, DeltaCodingInFrequencyAndTime)
    {
        const SbrElementState e = Element(TestHeader());
        const SbrFrequencyTables& t = e.tables;
        // Low bands join two high bands each, and an odd high count leaves the first low band with
        // only one. With 5 high bands p is 1 and the low bands cover 0, 1-2 and 3-4; with 4 high
        // bands p is 0 and they cover 0-1 and 2-3.
        const int p = t.highCount % 2;
        auto state = NewState();
        SbrChannelState* states[1] = {state.get()};

        SbrFrame frame{};
        SbrChannelFrame& c = frame.channel[0];
        c = OneEnvelope();
        c.envelopeCount = 2;
        c.envelopeBorders[1] = 8;
        c.envelopeBorders[2] = 16;
        // The second envelope has low resolution while the one it refers to has high resolution,
        // so the decoder must map between the two band layouts before it can add the time
        // differences.
        c.freqRes[1] = 0;
        c.envelopeTimeDelta[1] = 1;
        c.noiseFloorCount = 2;
        c.noiseBorders[1] = 8;
        c.noiseBorders[2] = 16;
        c.noiseTimeDelta[1] = 1;
        // Envelope 0 in frequency: 10, 11, 12, ...; envelope 1 in time, +2 each.
        c.envelope[0][0] = 10;
        for (int k = 1; k < t.highCount; ++k)
            c.envelope[0][k] = 1;
        for (int k = 0; k < t.lowCount; ++k)
            c.envelope[1][k] = 2;
        c.noise[0][0] = 3;
        for (int k = 1; k < t.noiseCount; ++k)
            c.noise[0][k] = 1;
        // The first floor decodes to 3, 4, 5 and so on; one less in time gives 2, 3, 4. A smaller
        // value means more noise, since the linear level is 2^(6 - value): 3 gives 8 and 2 gives
        // 16.
        for (int k = 0; k < t.noiseCount; ++k)
            c.noise[1][k] = -1;
        SbrChannelLevels levels[1];
        DecodeSbrEnvelopes(t, frame, 1, states, levels);

        // With ampRes 1 a step doubles the energy: level 10 becomes 64 * 2^10 = 65536, and the
        // next band, level 11, becomes 131072.
        for (int k = 0; k < t.highCount; ++k)
            EXPECT_FLOAT_EQ(levels[0].envelope[0][k], float(64 * std::exp2(10 + k))) << k;
        // A low band in time reads the first high band it covers: 0, 2 - p, 4 - p, ...
        for (int k = 0; k < t.lowCount; ++k)
        {
            // For p = 1 and k = 1 this is high band 1 at level 11, so the time difference of 2
            // gives level 13. Band 0 needs its own case because 2 * 0 - p would be -1.
            const int first = k == 0 ? 0 : 2 * k - p;
            EXPECT_FLOAT_EQ(levels[0].envelope[1][k], float(64 * std::exp2(10 + first + 2))) << k;
        }
        // The second floor refers to the first of this frame.
        for (int k = 0; k < t.noiseCount; ++k)
        {
            EXPECT_FLOAT_EQ(levels[0].noise[0][k], float(std::exp2(6 - (3 + k)))) << k;
            EXPECT_FLOAT_EQ(levels[0].noise[1][k], float(std::exp2(6 - (2 + k)))) << k;
        }
        // The next frame's time differences refer to the low envelope spread over the high bands.
        for (int k = 0; k < t.lowCount; ++k)
        {
            const int first = k == 0 ? 0 : 2 * k - p;
            // The last low band runs to the end of the high table; any other ends where its
            // successor starts.
            const int end = k + 1 == t.lowCount ? t.highCount : 2 * (k + 1) - p;
            for (int b = first; b < end; ++b)
                EXPECT_EQ(state->previousEnvelope[b], 10 + first + 2) << b;
        }
        // The state keeps the last floor of the frame, 3 - 1 = 2, and not the first one.
        EXPECT_EQ(state->previousNoise[0], 2);
    }

    TEST(SbrEnvelopes, TheFirstTimeDifferencesAddToZeroAndFineStepsHalve)
    {
        const SbrElementState e = Element(TestHeader());
        auto state = NewState();
        SbrChannelState* states[1] = {state.get()};
        SbrFrame frame{};
        frame.channel[0] = OneEnvelope();
        // With ampRes 0 a step is half a power of two: value 5 gives 2^2.5. The noise floor is not
        // halved, so its value 4 gives 2^(6 - 4) = 4.
        frame.channel[0].ampRes = 0;
        frame.channel[0].envelopeTimeDelta[0] = 1;
        frame.channel[0].noiseTimeDelta[0] = 1;
        frame.channel[0].envelope[0][0] = 5;
        frame.channel[0].noise[0][0] = 4;
        SbrChannelLevels levels[1];
        DecodeSbrEnvelopes(e.tables, frame, 1, states, levels);
        EXPECT_FLOAT_EQ(levels[0].envelope[0][0], float(64 * std::exp2(2.5)));
        // Band 1 has a time difference of 0 on a reset history of 0, so its level is 0 and its
        // energy 64 * 2^0. In time coding the 5 of band 0 does not carry over to it, as it would
        // in frequency coding.
        EXPECT_FLOAT_EQ(levels[0].envelope[0][1], 64.0f);
        EXPECT_FLOAT_EQ(levels[0].noise[0][0], 4.0f);
        EXPECT_FLOAT_EQ(levels[0].noise[0][1], 64.0f);
    }

    TEST(SbrEnvelopes, ACoupledPairSplitsByItsBalance)
    {
        const SbrElementState e = Element(TestHeader());
        auto a = NewState();
        auto b = NewState();
        SbrChannelState* states[2] = {a.get(), b.get()};
        SbrFrame frame{};
        // With coupling, channel 0 carries the common level and channel 1 the balance between the
        // two, instead of a level of its own.
        frame.coupling = 1;
        frame.channel[0] = OneEnvelope();
        frame.channel[1] = OneEnvelope();
        // Level 7; balance 12 (equal) in band 0, 16 (channel 0 louder by 2^4) after it.
        frame.channel[0].envelope[0][0] = 7;
        frame.channel[1].envelope[0][0] = 12;
        // A difference in frequency: 12 + 4 = 16, which is 4 above the equal balance of 12 and so
        // a ratio of 2^4 between the channels. The later bands add 0 and stay at 16.
        frame.channel[1].envelope[0][1] = 4;
        frame.channel[0].noise[0][0] = 5;
        frame.channel[1].noise[0][0] = 12;
        SbrChannelLevels levels[2];
        DecodeSbrEnvelopes(e.tables, frame, 2, states, levels);
        // The added 1 makes this the sum of both channels: 64 * 2^8 = 16384, of which an equal
        // balance gives 8192 to each. A ratio of 16 to 1 splits the same sum into 16/17 and 1/17.
        const float level = float(64 * std::exp2(7 + 1));
        EXPECT_FLOAT_EQ(levels[0].envelope[0][0], level / 2);
        EXPECT_FLOAT_EQ(levels[1].envelope[0][0], level / 2);
        EXPECT_FLOAT_EQ(levels[0].envelope[0][1], level * 16 / 17);
        EXPECT_FLOAT_EQ(levels[1].envelope[0][1], level / 17);
        // Noise is split in the same way: 2^(6 - 5 + 1) = 4 in total, hence 2 per channel.
        EXPECT_FLOAT_EQ(levels[0].noise[0][0], float(std::exp2(2) / 2));
        EXPECT_FLOAT_EQ(levels[1].noise[0][0], float(std::exp2(2) / 2));
    }

    // ---- HF generation

    struct HighBandFixture
    {
        // State for the tests that call the generator or the adjuster directly. The tables are
        // derived once, when the fixture is built, so a later change to element.header reaches
        // only the code that is handed the header itself.
        SbrElementState element = Element(TestHeader());
        std::unique_ptr<SbrChannelState> state = NewState();
        std::unique_ptr<SbrWorkspace> work = std::make_unique<SbrWorkspace>();
        SbrChannelFrame frame = OneEnvelope();

        // Tests that fill no source bands depend on this silence: whatever the adjuster then
        // writes is noise or sinusoid alone. The byte-wise clear needs SbrWorkspace to stay a
        // plain data type.
        HighBandFixture() { std::memset(work.get(), 0, sizeof *work); }
        const SbrFrequencyTables& Tables() const { return element.tables; }
    };

    TEST(SbrHighBand, ChirpFactorsFollowTheModes)
    {
        // A row gives the mode of this frame, the mode and factor left by the previous one, and
        // the factor expected afterwards. A rising factor is blended as 0.90625 new + 0.09375 old,
        // a falling one as 0.75 new + 0.25 old. Second row: 0.6 is below 0.7, so 0.45 + 0.175 =
        // 0.625. Last row: 0.735 + 0.3 = 1.035, which is cut to 0.99609375.
        struct Case
        {
            uint8_t mode;
            uint8_t previousMode;
            float previousBandwidth;
            float expected;
        };
        const Case cases[] = {
            {1, 0, 0.0f, 0.90625f * 0.6f},            // 0.6, not 0.75, rising
            {0, 1, 0.7f, 0.75f * 0.6f + 0.25f * 0.7f}, // 0.6, not 0, falling
            {1, 1, 0.0f, 0.90625f * 0.75f},
            {3, 3, 0.98f, 0.90625f * 0.98f + 0.09375f * 0.98f},
            {0, 0, 0.02f, 0.0f},  // 0.005 is below the floor
            {3, 2, 1.2f, 0.99609375f}, // capped
        };
        for (const Case& c : cases)
        {
            HighBandFixture f;
            // Five is the largest number of noise bands the tables allow, so all are filled
            // whatever this header uses; the checks below cover only the bands in use.
            for (int i = 0; i < 5; ++i)
            {
                f.frame.invfMode[i] = c.mode;
                f.state->previousInvfMode[i] = c.previousMode;
                f.state->previousBandwidth[i] = c.previousBandwidth;
            }
            GenerateSbrHighBand(f.Tables(), f.frame, *f.state, *f.work);
            for (int i = 0; i < f.Tables().noiseCount; ++i)
            {
                EXPECT_FLOAT_EQ(f.state->previousBandwidth[i], c.expected) << int(c.mode) << " after " << int(c.previousMode);
                // The mode must be stored as well as the factor, because the next frame chooses
                // its target factor from the pair of modes.
                EXPECT_EQ(f.state->previousInvfMode[i], c.mode);
            }
        }
    }

    // Energy of the generated high band of QMF band m over the frame's slots.
    double HighEnergy(const SbrWorkspace& w, int m)
    {
        double e = 0;
        // The high buffer is offset by two slots: the 32 slots of a frame with borders 0 to 16 lie
        // at indices 2 to 33.
        for (int n = 2; n < 34; ++n)
            e += double(w.high[n].re[m]) * w.high[n].re[m] + double(w.high[n].im[m]) * w.high[n].im[m];
        return e;
    }

    TEST(SbrHighBand, PatchesCopyAndWhitenTheirSources)
    {
        // Every source band holds a tone (a rotating phasor), band 1 excepted,
        // which is silent. Without inverse filtering the copy is exact; with
        // the strongest the predictor removes most of the tone.
        for (uint8_t mode : {0, 3})
        {
            SCOPED_TRACE(int(mode));
            HighBandFixture f;
            const SbrFrequencyTables& t = f.Tables();
            for (int n = 0; n < 40; ++n)
                for (int s = 0; s < 32; ++s)
                {
                    // The phase advances by a constant 0.3 * (s + 1) per slot, so a band holds a
                    // single complex exponential, which a linear predictor can cancel. The added s
                    // gives the bands different starting phases.
                    const double phase = 0.3 * n * (s + 1) + s;
                    f.work->low[n].re[s] = s == 1 ? 0.0f : float(std::cos(phase));
                    f.work->low[n].im[s] = s == 1 ? 0.0f : float(std::sin(phase));
                }
            for (int i = 0; i < 5; ++i)
            {
                f.frame.invfMode[i] = mode;
                f.state->previousInvfMode[i] = mode;
                // The history already matches the mode, so the blend leaves the factor at 0 or
                // 0.98 and the frame is not caught in a transition.
                f.state->previousBandwidth[i] = mode == 3 ? 0.98f : 0.0f;
            }
            GenerateSbrHighBand(t, f.frame, *f.state, *f.work);
            // Counts destination bands across all patches without restarting, while s below is the
            // source band within the current patch.
            int m = t.kx;
            for (int p = 0; p < t.patchCount; ++p)
                for (int j = 0; j < t.patchWidth[p]; ++j, ++m)
                {
                    const int s = t.patchStart[p] + j;
                    const double e = HighEnergy(*f.work, m);
                    // The silent band has no energy for the predictor to divide by; an unguarded
                    // division would show up here as NaN or infinity.
                    ASSERT_TRUE(std::isfinite(e));
                    if (s == 1)
                        EXPECT_EQ(e, 0.0) << "a silent source stays silent";
                    else if (mode == 0)
                    {
                        for (int n = 2; n < 34; ++n)
                        {
                            EXPECT_EQ(f.work->high[n].re[m], f.work->low[n].re[s]);
                            EXPECT_EQ(f.work->high[n].im[m], f.work->low[n].im[s]);
                        }
                    }
                    else
                        EXPECT_LT(e, 32 * 0.001) << "band " << m << " from " << s;
                }
            // Bands above the last patch, left when a narrow final patch was dropped, have no
            // source and must be zero.
            for (; m < t.kx + t.sbrBands; ++m)
                EXPECT_EQ(HighEnergy(*f.work, m), 0.0);
        }
    }

    // ---- HF adjustment

    // Fills the generated high band with one magnitude, a phasor per band.
    void FillHigh(SbrWorkspace& w, float magnitude)
    {
        // Squared sine and cosine sum to one, so a slot has energy magnitude^2 in every band:
        // 10000 for a magnitude of 100.
        for (int n = 0; n < 40; ++n)
            for (int m = 0; m < 64; ++m)
            {
                w.high[n].re[m] = magnitude * float(std::cos(0.7 * n + m));
                w.high[n].im[m] = magnitude * float(std::sin(0.7 * n + m));
            }
    }

    // Mean energy per slot, unlike the sum in HighEnergy, so it compares directly with a
    // transmitted level. The adjusted buffer is indexed from the first slot of the frame, without
    // the offset of two; to must be greater than from.
    double AdjustedEnergy(const SbrWorkspace& w, int m, int from, int to)
    {
        double e = 0;
        for (int t = from; t < to; ++t)
            e += double(w.adjusted[t].re[m]) * w.adjusted[t].re[m] + double(w.adjusted[t].im[m]) * w.adjusted[t].im[m];
        return e / (to - from);
    }

    // Fills every row, not just those the frame uses, so tests may raise the envelope count
    // without setting further levels.
    void SetLevels(SbrChannelLevels& levels, float energy, float noise)
    {
        for (auto& row : levels.envelope)
            for (float& v : row)
                v = energy;
        for (auto& row : levels.noise)
            for (float& v : row)
                v = noise;
    }

    TEST(SbrHighBand, GainsReachTheTransmittedEnergy)
    {
        HighBandFixture f;
        const SbrFrequencyTables& t = f.Tables();
        FillHigh(*f.work, 100.0f);
        SbrChannelLevels levels;
        // The source has energy 10000, so the gain must be sqrt(0.4096) = 0.64. The tiny noise
        // level keeps noise out of the measured energy, and equal bands give the limiter nothing
        // to hold back.
        SetLevels(levels, 4096.0f, 1e-7f);
        AdjustSbrHighBand(t, f.element.header, f.frame, levels, *f.state, *f.work);
        for (int m = t.kx; m < t.kx + t.sbrBands; ++m)
            EXPECT_NEAR(AdjustedEnergy(*f.work, m, 0, 32), 4096.0, 4096.0 * 1e-3) << m;
        // The band just below the crossover belongs to the core and must not be written.
        EXPECT_EQ(AdjustedEnergy(*f.work, t.kx - 1, 0, 32), 0.0);
        EXPECT_EQ(f.state->historyInitialised, 1);
        // The noise position moves once per band and slot and wraps at 512 entries. The sinusoid
        // phase moves once per slot and repeats after 4, so 32 slots bring it back to 0.
        EXPECT_EQ(f.state->noiseIndex, (32 * t.sbrBands) % 512);
        EXPECT_EQ(f.state->sineIndex, 0) << "32 slots";
    }

    TEST(SbrHighBand, TheLimiterHoldsBackQuietSources)
    {
        // One band's source is far quieter than its neighbours: its gain is
        // limited unless the limiter gain is the largest.
        for (uint8_t limiterGains : {0, 3})
        {
            SCOPED_TRACE(int(limiterGains));
            HighBandFixture f;
            f.element.header.limiterGains = limiterGains;
            const SbrFrequencyTables& t = f.Tables();
            FillHigh(*f.work, 100.0f);
            // A tenth of the amplitude leaves energy 100 here against 10000 around it. Reaching
            // 4096 takes an energy gain of 40.96, while the neighbours need 0.4096.
            const int quiet = t.kx + 1;
            for (int n = 0; n < 40; ++n)
            {
                f.work->high[n].re[quiet] *= 0.1f;
                f.work->high[n].im[quiet] *= 0.1f;
            }
            SbrChannelLevels levels;
            SetLevels(levels, 4096.0f, 1e-7f);
            AdjustSbrHighBand(t, f.element.header, f.frame, levels, *f.state, *f.work);
            const double e = AdjustedEnergy(*f.work, quiet, 0, 32);
            if (limiterGains == 3)
                EXPECT_NEAR(e, 4096.0, 4096.0 * 1e-2);
            else
                EXPECT_LT(e, 4096.0 * 0.5);
        }
    }

    TEST(SbrHighBand, NoGainExceedsTheLimitersCeiling)
    {
        // A silent source asked for a huge energy: the gain and with it the noise level stop at
        // 100000 (the largest limiter gain would allow far more), then take the largest boost.
        HighBandFixture f;
        f.element.header.limiterGains = 3;
        const SbrFrequencyTables& t = f.Tables();
        SbrChannelLevels levels;
        // An energy of 1e12 asks for an amplitude near a million, ten times the ceiling.
        SetLevels(levels, 1e12f, 1.0f);
        AdjustSbrHighBand(t, f.element.header, f.frame, levels, *f.state, *f.work);
        int32_t index = 0;
        for (int slot = 0; slot < 32; ++slot)
            for (int m = t.kx; m < t.kx + t.sbrBands; ++m)
            {
                // The index moves before it is used, so the first value comes from entry 1 and not
                // 0. The table interleaves real and imaginary parts, hence 2 * index and 2 * index
                // + 1. Slots are the outer loop and bands the inner one; swapping them would pair
                // bands with the wrong entries.
                index = (index + 1) % 512;
                const float expected = 100000.0f * 1.584893192f;
                ASSERT_NEAR(f.work->adjusted[slot].re[m], expected * SbrNoiseTable[2 * index], expected * 1e-5f);
                ASSERT_NEAR(f.work->adjusted[slot].im[m], expected * SbrNoiseTable[2 * index + 1], expected * 1e-5f);
            }
    }

    TEST(SbrHighBand, TransientsGetNoNoiseButTheSequenceMovesOn)
    {
        for (int transient : {-1, 0})
        {
            SCOPED_TRACE(transient);
            HighBandFixture f;
            const SbrFrequencyTables& t = f.Tables();
            f.frame.transientEnvelope = transient;
            // Starts near the end of the table so that the position must wrap. With 20 bands, for
            // example, 500 + 640 = 1140 becomes 116.
            f.state->noiseIndex = 500;
            SbrChannelLevels levels;
            SetLevels(levels, 4096.0f, 1.0f);
            AdjustSbrHighBand(t, f.element.header, f.frame, levels, *f.state, *f.work);
            double total = 0;
            for (int m = t.kx; m < t.kx + t.sbrBands; ++m)
                total += AdjustedEnergy(*f.work, m, 0, 32);
            // The source is silent and no harmonic is set, so noise is the only thing that could
            // appear; suppressing it must give exactly zero.
            if (transient == 0)
                EXPECT_EQ(total, 0.0);
            else
                EXPECT_GT(total, 0.0);
            EXPECT_EQ(f.state->noiseIndex, (500 + 32 * t.sbrBands) % 512);
        }
    }

    TEST(SbrHighBand, SinusoidsReplaceTheNoiseOfTheirBand)
    {
        // A silent source: the output is noise, and the sinusoid alone in the
        // middle band of the second high-resolution band.
        HighBandFixture f;
        const SbrFrequencyTables& t = f.Tables();
        f.frame.addHarmonicFlag = 1;
        // Harmonics are flagged per high-resolution band, and the sinusoid goes into a single QMF
        // band at its middle. If the band is one QMF band wide, mid equals high[1] and the loop
        // over its other bands checks nothing.
        f.frame.addHarmonic[1] = 1;
        const int mid = (t.high[1] + t.high[2]) / 2;
        SbrChannelLevels levels;
        SetLevels(levels, 4096.0f, 1.0f);
        AdjustSbrHighBand(t, f.element.header, f.frame, levels, *f.state, *f.work);
        const float magnitude = std::hypot(f.work->adjusted[0].re[mid], f.work->adjusted[0].im[mid]);
        EXPECT_GT(magnitude, 0.0f);
        for (int slot = 0; slot < 32; ++slot)
        {
            const std::complex<float> y(f.work->adjusted[slot].re[mid], f.work->adjusted[slot].im[mid]);
            // The phase turns a quarter each slot, the imaginary part negated in odd bands.
            const std::complex<float> phase[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            // The magnitude is taken from slot 0, so only the phase pattern is tested here. In
            // slot 1 an even band expects +i times the magnitude and an odd band -i.
            std::complex<float> expected = magnitude * phase[slot % 4];
            if (mid % 2)
                expected = std::conj(expected);
            EXPECT_NEAR(y.real(), expected.real(), 1e-3f * magnitude) << slot;
            EXPECT_NEAR(y.imag(), expected.imag(), 1e-3f * magnitude) << slot;
        }
        // The map is indexed by QMF band and tells the next frame which sinusoids are already
        // sounding.
        EXPECT_EQ(f.state->previousSinusoidMap[mid], 1);
        // The other bands of its scale factor band still get noise.
        for (int m = t.high[1]; m < t.high[2]; ++m)
            if (m != mid)
            {
                EXPECT_GT(AdjustedEnergy(*f.work, m, 0, 32), 0.0) << m;
            }
    }

    TEST(SbrHighBand, SinusoidsBeforeTheTransientOnlyContinue)
    {
        // Two envelopes with the transient at the second: the first carries
        // the sinusoid only when the previous frame ended with it.
        for (uint8_t before : {0, 1})
        {
            SCOPED_TRACE(int(before));
            HighBandFixture f;
            const SbrFrequencyTables& t = f.Tables();
            f.frame.envelopeCount = 2;
            f.frame.envelopeBorders[1] = 8;
            f.frame.envelopeBorders[2] = 16;
            f.frame.freqRes[1] = 1;
            // Envelope 1 starts at border 8, which is slot 16, so slots 0 to 15 come before the
            // transient.
            f.frame.transientEnvelope = 1;
            f.frame.addHarmonicFlag = 1;
            f.frame.addHarmonic[1] = 1;
            const int mid = (t.high[1] + t.high[2]) / 2;
            f.state->previousSinusoidMap[mid] = before;
            SbrChannelLevels levels;
            SetLevels(levels, 4096.0f, 1.0f);
            AdjustSbrHighBand(t, f.element.header, f.frame, levels, *f.state, *f.work);
            // With the sinusoid each slot's value has the same magnitude; noise varies.
            auto steady = [&](int from, int to) {
                const float first = std::hypot(f.work->adjusted[from].re[mid], f.work->adjusted[from].im[mid]);
                for (int s = from + 1; s < to; ++s)
                    if (std::fabs(std::hypot(f.work->adjusted[s].re[mid], f.work->adjusted[s].im[mid]) - first) > 1e-3f * first)
                        return false;
                return true;
            };
            EXPECT_EQ(steady(0, 16), before == 1);
            // From the transient on the sinusoid sounds in both cases, whatever the previous frame
            // held.
            EXPECT_TRUE(steady(16, 32));
        }
    }

    TEST(SbrHighBand, SmoothingStartsFromTheFirstEnvelopesOwnGains)
    {
        // After a reset the histories take the first envelope's gains, so
        // smoothing changes nothing there; later envelopes are smoothed.
        std::vector<float> outputs[2];
        for (uint8_t smoothing : {0, 1})
        {
            HighBandFixture f;
            f.element.header.smoothingMode = smoothing;
            const SbrFrequencyTables& t = f.Tables();
            FillHigh(*f.work, 10.0f);
            f.frame.envelopeCount = 2;
            f.frame.envelopeBorders[1] = 8;
            f.frame.envelopeBorders[2] = 16;
            f.frame.freqRes[1] = 1;
            f.frame.noiseFloorCount = 1;
            SbrChannelLevels levels;
            SetLevels(levels, 1000.0f, 0.01f);
            // Only the second envelope is raised: a hundred times the energy, so a gain ten times
            // larger. The jump at slot 16 is what makes smoothing visible.
            for (float& v : levels.envelope[1])
                v = 100000.0f;
            AdjustSbrHighBand(t, f.element.header, f.frame, levels, *f.state, *f.work);
            for (int s = 0; s < 32; ++s)
                outputs[smoothing].push_back(f.work->adjusted[s].re[t.kx]);
        }
        // Slots 0 to 15 belong to the first envelope, where the history equals the current gain
        // and an average over it changes nothing.
        for (int s = 0; s < 16; ++s)
            EXPECT_FLOAT_EQ(outputs[0][s], outputs[1][s]) << s;
        EXPECT_NE(outputs[0][16], outputs[1][16]);
        EXPECT_FLOAT_EQ(outputs[0][24], outputs[1][24]) << "four slots later the history is the new gain";
    }

    // ---- QMF banks and channel synthesis

    struct Channel
    {
        std::unique_ptr<SbrChannelState> state = NewState();
        std::unique_ptr<SbrWorkspace> work = std::make_unique<SbrWorkspace>();

        std::vector<float> Run(const std::vector<float>& input)
        {
            std::vector<float> out(input.size() * 2);
            // A frame is 1024 samples in and 2048 out, so the input length must be a multiple of
            // 1024 or the last call would read past its end.
            for (size_t i = 0; i < input.size(); i += 1024)
                SynthesizeSbrChannel(*state, nullptr, nullptr, nullptr, input.data() + i, out.data() + 2 * i, *work);
            return out;
        }
    };

    // Power per bin of a Hann-windowed transform of n samples, bins 0 to n / 2 - 1.
    std::vector<double> Spectrum(const float* samples, int n)
    {
        std::vector<double> power(size_t(n / 2));
        for (int k = 0; k < n / 2; ++k)
        {
            std::complex<double> sum = 0;
            // A direct sum, quadratic in n, which is fine for the 2048 samples used here. Nothing
            // is normalised, so only ratios between bins have a meaning.
            for (int i = 0; i < n; ++i)
                sum += double(samples[i]) * (0.5 - 0.5 * std::cos(2 * Pi * i / n)) * std::polar(1.0, -2 * Pi * k * i / n);
            power[size_t(k)] = std::norm(sum);
        }
        return power;
    }

    double MeanPower(const std::vector<double>& power, int from, int to)
    {
        // The range excludes to, and must not be empty, as the sum is divided by its length.
        double sum = 0;
        for (int k = from; k < to; ++k)
            sum += power[size_t(k)];
        return sum / (to - from);
    }

    TEST(SbrSynthesis, WithoutDataTheCoreIsResampled)
    {
        // A tone comes out at twice the rate, in the same scale within the
        // banks' ripple (0.2 %), 962 output samples late (six QMF slots of
        // 64 and the banks' own delay), with nothing else above -65 dB.
        for (double hz : {100.0, 1000.0, 5000.0, 9000.0})
        {
            SCOPED_TRACE(hz);
            Channel c;
            std::vector<float> input(1024 * 6);
            // Cycles per input sample. An output sample lasts half as long, which is why the phase
            // below advances by Pi * f and not 2 * Pi * f.
            const double f = hz / 22050;
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = float(0.5 * std::sin(2 * Pi * f * double(i)));
            const std::vector<float> out = c.Run(input);
            // Least squares fit of a sin + b cos of the delayed tone.
            double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
            auto at = [&](size_t i) { return Pi * f * (double(i) - 962); };
            // The first two output frames are left out so that the start of the tone in the banks
            // does not disturb the fit.
            for (size_t i = 4096; i < out.size(); ++i)
            {
                const double sn = std::sin(at(i)), cs = std::cos(at(i));
                ss += sn * sn, cc += cs * cs, sc += sn * cs, ys += out[i] * sn, yc += out[i] * cs;
            }
            // Solves the two normal equations by Cramer's rule. A delay of exactly 962 puts all of
            // the tone into a. One sample more or less at 1000 Hz turns the phase by 0.14 and
            // would give b about 0.07, far outside the tolerance.
            const double det = ss * cc - sc * sc;
            const double a = (ys * cc - yc * sc) / det;
            const double b = (yc * ss - ys * sc) / det;
            EXPECT_NEAR(a, 0.5, 0.001);
            EXPECT_NEAR(b, 0.0, 0.001) << "the delay";
            double error = 0, signal = 0;
            for (size_t i = 4096; i < out.size(); ++i)
            {
                // What the fit does not explain is ripple, aliasing and noise; -65 dB allows it
                // about 3e-7 of the tone's energy.
                const double fit = a * std::sin(at(i)) + b * std::cos(at(i));
                error += (out[i] - fit) * (out[i] - fit);
                signal += fit * fit;
            }
            EXPECT_LT(10 * std::log10(error / signal), -65.0);
        }
    }

    TEST(SbrSynthesis, WithoutDataNothingReachesTheHighBand)
    {
        // White noise at the core rate: above the transition at a quarter of
        // the output rate the banks leave about -90 dB.
        Channel c;
        // A fixed seed gives the same noise on every run.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> input(1024 * 4);
        for (float& v : input)
            v = uniform(random);
        const std::vector<float> out = c.Run(input);
        const int n = 2048;
        const std::vector<double> power = Spectrum(out.data() + 4096, n);
        // Bin n / 4 = 512 is a quarter of the output rate. The 32 bins left out on either side,
        // two QMF bands, skip the transition: low covers bins 0 to 479 and high 544 to 1023.
        const double low = MeanPower(power, 0, n / 4 - n / 64);
        const double high = MeanPower(power, n / 4 + n / 64, n / 2);
        EXPECT_LT(10 * std::log10(high / low), -70.0);
    }

    TEST(SbrSynthesis, TheFirstFrameStartsFromSilence)
    {
        Channel c;
        std::vector<float> input(1024, 0.0f);
        const std::vector<float> out = c.Run(input);
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
        // A frame without data records an end at slot 32, all 32 core bands and no high bands, so
        // the next frame finds no overlap to play.
        EXPECT_EQ(c.state->previousEndSlot, 32);
        EXPECT_EQ(c.state->previousKx, 32);
        EXPECT_EQ(c.state->previousM, 0);
    }

    TEST(SbrSynthesis, TheTailOfTheBanksFlushesOut)
    {
        Channel c;
        std::vector<float> input(1024, 0.25f);
        c.Run(input);
        std::vector<float> silence(1024, 0.0f);
        std::vector<float> tail = c.Run(silence);
        double energy = 0;
        for (float v : tail)
            energy += double(v) * v;
        // The output is 962 samples late, so about that many samples near 0.25 should follow, with
        // an energy around 60. The bound only asks that the tail was not dropped.
        EXPECT_GT(energy, 1.0) << "the delayed end of the signal";
        // Two more frames empty both banks.
        c.Run(silence);
        tail = c.Run(silence);
        for (float v : tail)
            ASSERT_NEAR(v, 0.0f, 1e-6f);
    }

    TEST(SbrSynthesis, TheOverlapOfTheLastFrameIsPlayedFirst)
    {
        // A previous frame that ended at slot 38 leaves slots 0 to 5 to this
        // one, with its own band range, even when this frame has no data.
        auto outputWith = [](int32_t endSlot) {
            Channel c;
            c.state->previousEndSlot = endSlot;
            c.state->previousKx = 20;
            c.state->previousM = 10;
            // All 64 bands are filled, although the stored range of 10 bands from 20 is what
            // belongs to the previous frame.
            for (int s = 0; s < 6; ++s)
                for (int k = 0; k < 64; ++k)
                    c.state->highOverlap[s].re[k] = 1.0f;
            // The core input is zero, so anything heard can come only from the stored overlap.
            return c.Run(std::vector<float>(1024, 0.0f));
        };
        const std::vector<float> overlapped = outputWith(38);
        const std::vector<float> ignored = outputWith(32);
        double energy = 0;
        for (float v : overlapped)
            energy += double(v) * v;
        EXPECT_GT(energy, 0.01);
        for (float v : ignored)
            ASSERT_EQ(v, 0.0f) << "an end at slot 32 leaves no overlap";
    }

    TEST(SbrSynthesis, SbrDataFillsTheHighBand)
    {
        // Noise in the core band; with SBR data the output gains energy
        // above the crossover, without it the band stays empty.
        const SbrElementState element = Element(TestHeader());
        const SbrFrequencyTables& t = element.tables;
        std::mt19937 random(9);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> input(1024 * 3);
        for (float& v : input)
            v = uniform(random);
        SbrChannelFrame frame = OneEnvelope();
        for (int i = 0; i < 5; ++i)
            frame.invfMode[i] = 2;
        SbrChannelLevels levels;
        // The levels are set directly, bypassing the envelope decoder, and high enough for the
        // generated bands to stand far above the run without data.
        SetLevels(levels, 64 * 32768.0f, 1.0f);
        double high[2] = {};
        for (int withData = 0; withData < 2; ++withData)
        {
            Channel c;
            std::vector<float> out(input.size() * 2);
            for (size_t i = 0; i < input.size(); i += 1024)
            {
                const uint32_t m = withData ? SynthesizeSbrChannel(*c.state, &element, &frame, &levels, input.data() + i,
                                                                   out.data() + 2 * i, *c.work)
                                            : SynthesizeSbrChannel(*c.state, nullptr, nullptr, nullptr,
                                                                   input.data() + i, out.data() + 2 * i, *c.work);
                // The return value is the number of high bands in use, 0 when the frame has no SBR
                // data.
                EXPECT_EQ(m, withData ? uint32_t(t.sbrBands) : 0u);
            }
            // Energy above the crossover band in the last frame.
            const int n = 2048;
            // A QMF band spans n / 128 = 16 bins. Starting two bands above the crossover keeps its
            // edge out of the mean, and the 2048 samples from 4096 are exactly the third and last
            // frame.
            high[withData] = MeanPower(Spectrum(out.data() + 4096, n), n * (t.kx + 2) / 128, n / 2);
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v));
        }
        EXPECT_GT(high[1], 1000 * high[0]);
    }
}
}
