/*
 * Checks how an SBR header is read from bits and turned into the band tables the decoder works
 * with: start and stop borders, master, high, low and noise tables, patches and limiter bands.
 * Small hand-computed cases pin down the rounding and refusal rules of the single steps, and a
 * final sweep over headers and rates checks the relations between all the tables. A refused header
 * is part of the contract, so several tests look at which fields the derivation has stored when it
 * answers false.
 */
#include "vyr/audio/aac/SbrTables.h"
#include "vyr/audio/aac/BitReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace sbr_tables_tests
{
namespace
{
    using namespace vyr::audio::aac;

    // The rates the final sweep covers. Some that have no tables, such as 8000 and 44000, are
    // tested for refusal in StopFrequenciesAndRateGroups.
    constexpr uint32_t Rates[] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};

    // The default arguments match what ReadSbrHeader fills in when the first optional group is
    // absent: scale 2 and alter 1. Noise and limiter fields are left for the caller to set.
    SbrHeader Header(uint8_t startFreq, uint8_t stopFreq, uint8_t freqScale = 2, uint8_t alterScale = 1, uint8_t xover = 0)
    {
        SbrHeader h;
        h.startFreq = startFreq;
        h.stopFreq = stopFreq;
        h.freqScale = freqScale;
        h.alterScale = alterScale;
        h.xoverBand = xover;
        return h;
    }

    TEST(SbrTables, ReadsTheHeaderWithItsDefaults)
    {
        // amp 1, start 5, stop 9, xover 2, reserved, extra1 1, extra2 0; then 3, 0, 1.
        const uint8_t bits[] = {0b10101100, 0b10100010, 0b11001000};
        vyr::audio::aac::BitReader reader(bits, sizeof bits);
        SbrHeader h;
        // Set to something other than its default, so the check for 2 below shows that the reader
        // writes defaults and does not just leave old values.
        h.limiterBands = 0;
        ReadSbrHeader(reader, h);
        EXPECT_EQ(h.ampRes, 1);
        EXPECT_EQ(h.startFreq, 5);
        EXPECT_EQ(h.stopFreq, 9);
        EXPECT_EQ(h.xoverBand, 2);
        EXPECT_EQ(h.freqScale, 3);
        EXPECT_EQ(h.alterScale, 0);
        EXPECT_EQ(h.noiseBands, 1);
        EXPECT_EQ(h.limiterBands, 2) << "the default without header_extra_2";
        EXPECT_EQ(h.limiterGains, 2);
        EXPECT_EQ(h.interpolFreq, 1);
        EXPECT_EQ(h.smoothingMode, 1);
        // The fixed part with both flags takes 16 bits and the first group 5 (2 + 1 + 2).
        EXPECT_EQ(reader.BitsConsumed(), 21u);

        // Neither extra: defaults for both groups; both: every field read.
        const uint8_t plain[] = {0x00, 0x00};
        vyr::audio::aac::BitReader plainReader(plain, 2);
        // The same header object is read into again. It still holds 3, 0 and 1 from the first
        // read, so the defaults must replace them.
        ReadSbrHeader(plainReader, h);
        EXPECT_EQ(h.freqScale, 2);
        EXPECT_EQ(h.alterScale, 1);
        EXPECT_EQ(h.noiseBands, 2);
        EXPECT_EQ(plainReader.BitsConsumed(), 16u);
        // The last two bits of the second byte set both flags. The third byte then holds five
        // zeros for the first group and 11 for limiterBands; limiterGains straddles the third and
        // fourth bytes. 16 + 5 + 6 makes 27 bits.
        const uint8_t full[] = {0x00, 0x03, 0b00000110, 0x00};
        vyr::audio::aac::BitReader fullReader(full, 4);
        ReadSbrHeader(fullReader, h);
        EXPECT_EQ(h.freqScale, 0);
        EXPECT_EQ(h.alterScale, 0);
        EXPECT_EQ(h.noiseBands, 0);
        EXPECT_EQ(h.limiterBands, 3);
        EXPECT_EQ(h.limiterGains, 0);
        EXPECT_EQ(h.interpolFreq, 0);
        EXPECT_EQ(h.smoothingMode, 0);
        EXPECT_EQ(fullReader.BitsConsumed(), 27u);
    }

    TEST(SbrTables, BandWidthsSpanTheirRangeSorted)
    {
        int32_t widths[13];
        // Splits the 41 bands from 23 to 64 into 13 widths. They must add up exactly, since
        // running sums of them form the borders, and rounding must not leave a wider band below a
        // narrower one.
        ComputeSbrBandWidths(23, 64, 13, widths);
        int32_t sum = 0;
        for (int i = 0; i < 13; ++i)
        {
            sum += widths[i];
            if (i > 0)
            {
                EXPECT_LE(widths[i - 1], widths[i]);
            }
        }
        EXPECT_EQ(sum, 64 - 23);
    }

    TEST(SbrTables, LinearMasterTablesSpreadTheRemainder)
    {
        SbrFrequencyTables t{};
        // Scale 0 selects equal widths, here 2 as alterScale is 1. Four bands cover 8 of the 9,
        // and the missing one goes to the last band: 16 to 19.
        ASSERT_TRUE(BuildSbrMasterTable(Header(0, 0, 0, 1), 10, 19, t));
        ASSERT_EQ(t.masterCount, 4);
        const uint8_t expected[] = {10, 12, 14, 16, 19};
        for (int i = 0; i <= 4; ++i)
            EXPECT_EQ(t.master[i], expected[i]) << i;

        // Width 1: an odd span loses its last band's extra unit to the last width.
        ASSERT_TRUE(BuildSbrMasterTable(Header(0, 0, 0, 0), 10, 15, t));
        EXPECT_EQ(t.masterCount, 4);
        EXPECT_EQ(t.master[4], 15);
        EXPECT_EQ(t.master[3], 13);
        // Too narrow for one band.
        EXPECT_FALSE(BuildSbrMasterTable(Header(0, 0, 0, 0), 10, 11, t));
    }

    TEST(SbrTables, StopFrequenciesAndRateGroups)
    {
        // k0 and k2 are stored once they pass their checks, whatever later
        // steps decide.
        SbrFrequencyTables t;
        // stopFreq 14 and 15 double and triple k0 before the limit of 64.
        DeriveSbrFrequencyTables(Header(0, 14), 32000, t);
        EXPECT_EQ(t.k0, 10);
        EXPECT_EQ(t.k2, 20);
        DeriveSbrFrequencyTables(Header(0, 15), 32000, t);
        EXPECT_EQ(t.k2, 30);
        DeriveSbrFrequencyTables(Header(15, 15), 32000, t);
        EXPECT_EQ(t.k0, 32);
        EXPECT_EQ(t.k2, 64) << "3 x 32, limited";
        // 64 kHz: startMin 5000 with the offsets of 44.1 and 48 kHz.
        DeriveSbrFrequencyTables(Header(3, 14), 64000, t);
        EXPECT_EQ(t.k0, 10);
        DeriveSbrFrequencyTables(Header(3, 14), 48000, t);
        EXPECT_EQ(t.k0, 11);
        // Rates without tables.
        for (uint32_t rate : {8000u, 11025u, 12000u, 44000u, 192000u})
            EXPECT_FALSE(DeriveSbrFrequencyTables(Header(5, 9), rate, t)) << rate;
    }

    TEST(SbrTables, TheSpanLimitDependsOnTheRate)
    {
        // A span that fails its check leaves k2 unstored (0).
        SbrFrequencyTables t;
        // 44.1 kHz, k0 = 12 + 16 = 28, k2 = 64: a span of 36 is above 35.
        EXPECT_FALSE(DeriveSbrFrequencyTables(Header(14, 13), 44100, t));
        // The same t is used for all calls, so a 0 after an earlier success, as in the later
        // checks, also shows that the derivation clears old results before it starts.
        EXPECT_EQ(t.k2, 0);
        // 44.1 kHz, k0 = 12 + 20 = 32: a span of 32 passes.
        DeriveSbrFrequencyTables(Header(15, 13), 44100, t);
        EXPECT_EQ(t.k2, 64);
        // 48 kHz, k0 = 11 + 20 = 31: a span of 33 is above 32.
        EXPECT_FALSE(DeriveSbrFrequencyTables(Header(15, 13), 48000, t));
        EXPECT_EQ(t.k2, 0);
        // 32 kHz, k0 = 16 + 3 = 19: a span of 45 is inside 48.
        DeriveSbrFrequencyTables(Header(7, 13), 32000, t);
        EXPECT_EQ(t.k0, 19);
        EXPECT_EQ(t.k2, 64);
        // 32 kHz, k0 = 16 + 2: a span of 46 passes, k0 = 16 + 0 (span 48) too, 16 - 1 (49) not.
        DeriveSbrFrequencyTables(Header(4, 13), 32000, t);
        EXPECT_EQ(t.k2, 64);
        EXPECT_FALSE(DeriveSbrFrequencyTables(Header(3, 13), 32000, t));
        EXPECT_EQ(t.k2, 0);
    }

    TEST(SbrTables, HeadersWithoutAMasterTableAreRefused)
    {
        // Start and stop frequencies whose master table would be empty
        // (k0 = k2), reversed (k0 > k2) or longer than the rate allows: the
        // derivation answers false, with every scale, and stores nothing
        // past k0.
        struct Case
        {
            // k0 and k2 note the borders behind the refusal. The rows come in three groups: k0
            // above k2, k0 equal to k2, and spans over the limit, such as 47 - 8 = 39 against 35
            // at 44.1 kHz.
            uint32_t rate;
            uint8_t startFreq;
            uint8_t stopFreq;
            int32_t k0;
            int32_t k2;
        };
        const Case cases[] = {
            {96000, 9, 0, 14, 13}, {96000, 10, 1, 16, 15}, {88200, 11, 0, 18, 15}, {48000, 12, 0, 22, 21},
            {44100, 14, 1, 28, 25}, {64000, 13, 1, 23, 22},
            {96000, 8, 0, 13, 13}, {96000, 15, 7, 31, 31}, {44100, 12, 0, 23, 23}, {24000, 15, 0, 32, 32},
            {32000, 15, 0, 32, 32}, {88200, 13, 4, 23, 23},
            {22050, 0, 12, 12, 61}, {24000, 0, 13, 11, 64}, {32000, 0, 12, 10, 61}, {44100, 0, 9, 8, 47},
            {48000, 0, 8, 7, 41}, {64000, 0, 8, 6, 41}, {96000, 0, 9, 5, 39},
        };
        for (const Case& c : cases)
            for (uint8_t scale = 0; scale < 4; ++scale)
                for (uint8_t alter = 0; alter < 2; ++alter)
                {
                    SCOPED_TRACE(testing::Message() << c.rate << " " << int(c.startFreq) << " " << int(c.stopFreq)
                                                    << " " << int(scale) << " " << int(alter));
                    SbrFrequencyTables t;
                    EXPECT_FALSE(DeriveSbrFrequencyTables(Header(c.startFreq, c.stopFreq, scale, alter), c.rate, t));
                    EXPECT_EQ(t.masterCount, 0);
                    EXPECT_EQ(t.k2, 0);
                }
    }

    TEST(SbrTables, LogarithmicMasterTablesSplitAtTwiceK0)
    {
        // Two regions above 2.2449 k0: 12 bands per octave up to k1 = 2 k0, then warped ones.
        SbrFrequencyTables t{};
        // 50 / 20 = 2.5 is above 2.2449, hence two regions. The upper one gets 2 * floor(0.32 * 12
        // / 2.6 + 0.5) = 2 bands, so the table has 14 in all.
        ASSERT_TRUE(BuildSbrMasterTable(Header(0, 0, 1, 1), 20, 50, t));
        EXPECT_EQ(t.master[12], 40);
        EXPECT_EQ(t.masterCount, 12 + 2 * int(std::floor(std::log2(50.0 / 40) * 12 / 2.6 + 0.5)));
        EXPECT_EQ(t.master[t.masterCount], 50);
        for (int i = 1; i <= t.masterCount; ++i)
            EXPECT_LT(t.master[i - 1], t.master[i]);
        // One region at and below it.
        ASSERT_TRUE(BuildSbrMasterTable(Header(0, 0, 3, 0), 10, 22, t));
        EXPECT_EQ(t.masterCount, 2 * int(std::floor(std::log2(2.2) * 8 / 2 + 0.5)));
        EXPECT_EQ(t.master[t.masterCount], 22);
        // Bands narrower than one QMF band fail.
        EXPECT_FALSE(BuildSbrMasterTable(Header(0, 0, 1, 0), 10, 20, t));
    }

    TEST(SbrTables, LimiterTables)
    {
        SbrFrequencyTables t;
        SbrHeader h = Header(5, 9);
        h.limiterBands = 0;
        ASSERT_TRUE(DeriveSbrFrequencyTables(h, 44100, t));
        // limiterBands 0 asks for a single limiter band over the whole SBR range.
        EXPECT_EQ(t.limiterCount, 1);
        EXPECT_EQ(t.limiter[0], t.low[0]);
        EXPECT_EQ(t.limiter[1], t.low[t.lowCount]);

        // Equal candidates collapse even when both are patch borders.
        SbrFrequencyTables m{};
        // A table filled by hand with just what the limiter builder needs here. The patch borders
        // are 20, 20 + 10 and 30 + 10, the same as the low borders, so each candidate occurs
        // twice.
        m.kx = 20;
        m.lowCount = 2;
        m.low[0] = 20, m.low[1] = 30, m.low[2] = 40;
        m.patchCount = 2;
        m.patchWidth[0] = 10, m.patchWidth[1] = 10;
        h.limiterBands = 3;
        BuildSbrLimiterTable(h, m);
        ASSERT_EQ(m.limiterCount, 2);
        EXPECT_EQ(m.limiter[0], 20);
        EXPECT_EQ(m.limiter[1], 30);
        EXPECT_EQ(m.limiter[2], 40);
    }

    // Every header at every rate: a derivation that succeeds gives consistent tables.
    TEST(SbrTables, EveryUsableHeaderGivesConsistentTables)
    {
        int usable = 0;
        for (uint32_t rate : Rates)
            for (uint8_t start = 0; start < 16; ++start)
                for (uint8_t stop = 0; stop < 16; ++stop)
                    for (uint8_t scale = 0; scale < 4; ++scale)
                        for (uint8_t alter = 0; alter < 2; ++alter)
                            for (uint8_t xover = 0; xover < 8; xover += 3)
                                for (uint8_t noise = 0; noise < 4; noise += 3)
                                    for (uint8_t limiter = 0; limiter < 4; limiter += 3)
                                    {
                                        SbrHeader h = Header(start, stop, scale, alter, xover);
                                        h.noiseBands = noise;
                                        h.limiterBands = limiter;
                                        // A new table set per header, so no result can lean on the
                                        // one before. The assertions end the whole test at the
                                        // first header that breaks a rule, and the trace names it.
                                        SbrFrequencyTables t;
                                        if (!DeriveSbrFrequencyTables(h, rate, t))
                                            continue;
                                        ++usable;
                                        SCOPED_TRACE(testing::Message() << rate << " " << int(start) << " " << int(stop) << " " << int(scale) << " " << int(alter) << " " << int(xover));
                                        ASSERT_EQ(t.master[0], t.k0);
                                        ASSERT_EQ(t.master[t.masterCount], t.k2);
                                        // Strictly rising borders mean that no band is empty; the
                                        // high, low and noise tables rest on these borders.
                                        for (int i = 1; i <= t.masterCount; ++i)
                                            ASSERT_LT(t.master[i - 1], t.master[i]);
                                        ASSERT_EQ(t.high[0], t.kx);
                                        // The core supplies 32 QMF bands, so the crossover cannot
                                        // lie above them.
                                        ASSERT_LE(t.kx, 32);
                                        ASSERT_EQ(t.high[t.highCount], t.kx + t.sbrBands);
                                        // High, low and noise tables must share both outer
                                        // borders, or some bands would be left without an energy
                                        // or a noise level.
                                        ASSERT_EQ(t.low[0], t.high[0]);
                                        ASSERT_EQ(t.low[t.lowCount], t.high[t.highCount]);
                                        ASSERT_EQ(t.noise[0], t.low[0]);
                                        ASSERT_EQ(t.noise[t.noiseCount], t.low[t.lowCount]);
                                        ASSERT_GE(t.noiseCount, 1);
                                        // The inverse filtering modes and their history are filled
                                        // for five noise bands in the synthesis tests, which is
                                        // the limit checked here.
                                        ASSERT_LE(t.noiseCount, 5);
                                        // The patches fill the SBR range from below kx.
                                        int32_t covered = 0;
                                        for (int p = 0; p < t.patchCount; ++p)
                                        {
                                            // Patches copy from band 1 upward and stay below k0,
                                            // so band 0 is not used as a source.
                                            ASSERT_GE(t.patchStart[p], 1);
                                            ASSERT_LE(t.patchStart[p] + t.patchWidth[p], t.k0);
                                            covered += t.patchWidth[p];
                                        }
                                        ASSERT_LE(covered, t.sbrBands);
                                        ASSERT_GE(covered, t.sbrBands - 2) << "only a narrow last patch is dropped";
                                        // A dropped narrow last patch can take the top border with it.
                                        ASSERT_EQ(t.limiter[0], t.low[0]);
                                        ASSERT_LE(t.limiter[t.limiterCount], t.low[t.lowCount]);
                                        ASSERT_GE(t.limiterCount, 1);
                                        for (int i = 1; i <= t.limiterCount; ++i)
                                            ASSERT_LT(t.limiter[i - 1], t.limiter[i]);
                                    }
        // Guards against a sweep that passes because nearly every header was refused and skipped.
        EXPECT_GT(usable, 1000);
    }
}
}
