/*
 * Reads the SBR header and derives from it, with the output rate, the band borders that SBR works
 * by. DeriveSbrFrequencyTables runs the chain: it finds the range k0 to k2, divides it into the
 * master table, picks the high, low and noise borders out of that, then places the patches and the
 * limiter borders. Each step reads what earlier ones stored in SbrFrequencyTables, so their order
 * is fixed. Settings outside the limits end in false, with the tables possibly filled in part.
 */
#include "vyr/audio/aac/SbrTables.h"

#include <cmath>
#include <cstring>

namespace vyr::audio::aac
{
    namespace
    {
        // Halves round upwards for either sign: 2.5 gives 3 and -2.5 gives -2.
        int32_t Nint(double x) { return int32_t(std::floor(x + 0.5)); }

        // An insertion sort in place, enough for lists of a few dozen entries. A count of 0 or 1
        // changes nothing.
        void SortAscending(int32_t* values, uint32_t count)
        {
            for (uint32_t i = 1; i < count; ++i)
                for (uint32_t j = i; j > 0 && values[j - 1] > values[j]; --j)
                {
                    const int32_t t = values[j];
                    values[j] = values[j - 1];
                    values[j - 1] = t;
                }
        }

        // The standard's start frequency offsets by rate group.
        constexpr int8_t StartOffsets[6][16] = {
            {-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7},
            {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13},
            {-5, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16},
            {-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16},
            {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20},
            {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 24},
        };

        // The offset row and startMin of a rate, or false for a rate without tables.
        bool RateGroup(uint32_t rate, int& row, int32_t& startMin)
        {
            // row and startMin are written only for a known rate. 64000 shares its row with 48000
            // but not its startMin, so the one cannot be derived from the other.
            switch (rate)
            {
            case 16000: row = 0, startMin = 3000; return true;
            case 22050: row = 1, startMin = 3000; return true;
            case 24000: row = 2, startMin = 3000; return true;
            case 32000: row = 3, startMin = 4000; return true;
            case 44100:
            case 48000: row = 4, startMin = 4000; return true;
            case 64000: row = 4, startMin = 5000; return true;
            case 88200:
            case 96000: row = 5, startMin = 5000; return true;
            default: return false;
            }
        }

        bool Contains(const int32_t* values, int32_t count, int32_t value)
        {
            for (int32_t i = 0; i < count; ++i)
                if (values[i] == value)
                    return true;
            return false;
        }
    }

    // Fields are read in bitstream order: 16 bits that are always present, then 5 more if extra1
    // is set and 6 more if extra2 is. Both flags precede both optional groups, so they have to be
    // read together. An absent group gets fixed defaults; nothing is kept from an earlier header.
    void ReadSbrHeader(BitReader& reader, SbrHeader& header)
    {
        header.ampRes = uint8_t(reader.ReadBits(1));
        header.startFreq = uint8_t(reader.ReadBits(4));
        header.stopFreq = uint8_t(reader.ReadBits(4));
        header.xoverBand = uint8_t(reader.ReadBits(3));
        reader.SkipBits(2);
        const bool extra1 = reader.ReadBit();
        const bool extra2 = reader.ReadBit();
        header.freqScale = 2;
        header.alterScale = 1;
        header.noiseBands = 2;
        if (extra1)
        {
            header.freqScale = uint8_t(reader.ReadBits(2));
            header.alterScale = uint8_t(reader.ReadBits(1));
            header.noiseBands = uint8_t(reader.ReadBits(2));
        }
        header.limiterBands = 2;
        header.limiterGains = 2;
        header.interpolFreq = 1;
        header.smoothingMode = 1;
        if (extra2)
        {
            header.limiterBands = uint8_t(reader.ReadBits(2));
            header.limiterGains = uint8_t(reader.ReadBits(2));
            header.interpolFreq = uint8_t(reader.ReadBits(1));
            header.smoothingMode = uint8_t(reader.ReadBits(1));
        }
    }

    // Places borders at a constant ratio and takes the differences of the rounded borders, so
    // rounding errors do not add up and the widths sum to to - from. For 8 to 16 in 4 bands the
    // borders are 10, 11, 13 and 16 and the widths 2, 1, 2, 3, sorted to 1, 2, 2, 3. from must be
    // above zero, and a width can come out as 0 where bands are dense.
    void ComputeSbrBandWidths(int32_t from, int32_t to, uint32_t count, int32_t* widths)
    {
        int32_t previous = from;
        for (uint32_t i = 0; i < count; ++i)
        {
            const int32_t next = Nint(from * std::pow(double(to) / from, double(i + 1) / count));
            widths[i] = next - previous;
            previous = next;
        }
        SortAscending(widths, count);
    }

    // Expects 1 <= k0 < k2 and writes masterCount + 1 borders from k0 to k2. Band counts are
    // tested against 48, the size of widths, before anything is written there.
    bool BuildSbrMasterTable(const SbrHeader& header, int32_t k0, int32_t k2, SbrFrequencyTables& tables)
    {
        int32_t widths[48];
        int32_t count = 0;
        if (header.freqScale == 0)
        {
            const int32_t dk = header.alterScale == 0 ? 1 : 2;
            const int32_t numBands = header.alterScale == 0 ? 2 * ((k2 - k0) / 2) : 2 * ((k2 - k0 + 2) / 4);
            if (numBands < 1 || numBands > 48)
                return false;
            for (int32_t i = 0; i < numBands; ++i)
                widths[i] = dk;
            // The rest that an even number of bands leaves is taken from the lowest bands or given
            // to the highest, one each. With dk = 2 a range of 11 gets 6 bands, 12 in all, so the
            // first shrinks to 1; a range of 13 also gets 6, and the last grows to 3.
            int32_t k2Diff = k2 - k0 - numBands * dk;
            for (int32_t i = 0; k2Diff < 0; ++i, ++k2Diff)
                widths[i] -= 1;
            for (int32_t i = numBands - 1; k2Diff > 0; --i, --k2Diff)
                widths[i] += 1;
            count = numBands;
        }
        else
        {
            const int32_t bands = header.freqScale == 1 ? 12 : header.freqScale == 2 ? 10 : 8;
            // A wide range is split one octave above k0, so that warp can make the upper bands
            // fewer and wider. For k0 = 16, k2 = 48, freqScale 2 and alterScale 1, k1 is 32,
            // numBands0 is 10 and numBands1 is 2 Nint(2.25) = 4.
            const bool twoRegions = k2 > 2.2449 * k0;
            const int32_t k1 = twoRegions ? 2 * k0 : k2;
            const int32_t numBands0 = 2 * Nint(std::log2(double(k1) / k0) * bands / 2.0);
            if (numBands0 < 1 || numBands0 > 48)
                return false;
            ComputeSbrBandWidths(k0, k1, uint32_t(numBands0), widths);
            // The widths are sorted, so testing the first rules out an empty band anywhere in the
            // region.
            if (widths[0] <= 0)
                return false;
            count = numBands0;
            if (twoRegions)
            {
                const double warp = header.alterScale != 0 ? 1.3 : 1.0;
                const int32_t numBands1 = 2 * Nint(std::log2(double(k2) / k1) * bands / (2.0 * warp));
                if (numBands1 < 1 || numBands0 + numBands1 > 48)
                    return false;
                int32_t* widths1 = widths + numBands0;
                ComputeSbrBandWidths(k1, k2, uint32_t(numBands1), widths1);
                // The second region's first band is kept no narrower than the first region's last.
                if (widths1[0] < widths[numBands0 - 1])
                {
                    // Width moves from the last band to the first, which keeps the sum and so the
                    // end at k2. Half the spread is the most that moves: widths 2, 3, 4, 5 after a
                    // band of 3 give a = 1 and b = 1, and become 3, 3, 4, 4.
                    const int32_t a = widths[numBands0 - 1] - widths1[0];
                    const int32_t b = (widths1[numBands1 - 1] - widths1[0]) / 2;
                    const int32_t change = a < b ? a : b;
                    widths1[0] += change;
                    widths1[numBands1 - 1] -= change;
                    SortAscending(widths1, uint32_t(numBands1));
                }
                if (widths1[0] <= 0)
                    return false;
                count += numBands1;
            }
        }
        // The running sum of the widths. The example of 16 to 48 gives 16, 17, 18, 19, 20, 22, 24,
        // 26, 28, 30, 32, 35, 39, 43, 48.
        tables.master[0] = uint8_t(k0);
        for (int32_t i = 0; i < count; ++i)
            tables.master[i + 1] = uint8_t(tables.master[i] + widths[i]);
        tables.masterCount = count;
        return true;
    }

    // Covers the bands from kx to end with runs copied from below k0, each as wide as the source
    // allows. For the example at 48000 with kx = 16, goalSb is 43 and the patches end at 30, 43
    // and 48, with widths 14, 13, 5 and starts 2, 2, 11.
    bool BuildSbrPatches(uint32_t outputRate, SbrFrequencyTables& tables)
    {
        const int32_t goalSb = Nint(2048000.0 / outputRate);
        const int32_t k0 = tables.k0;
        const int32_t kx = tables.kx;
        const int32_t end = kx + tables.sbrBands;
        // The border the search begins at: the first one not below goalSb, or the top. The scan
        // needs no bound, because the last master border equals end.
        int32_t k = tables.masterCount;
        if (goalSb < end)
        {
            k = 0;
            while (tables.master[k] < goalSb)
                ++k;
        }
        int32_t msb = k0;
        int32_t usb = kx;
        int32_t patches = 0;
        bool reached = false;
        // The pass count ends the search when neither usb nor the goal moves any more.
        for (int pass = 0; pass < 49 && !reached; ++pass)
        {
            int32_t j = k;
            int32_t sb;
            int32_t odd;
            for (;;)
            {
                sb = tables.master[j];
                // odd keeps the distance from source to target even, as usb - start equals sb - k0
                // + odd. For k0 = 16 and sb = 43 it is 1, and the patch copies from band 2 to band
                // 30, a shift of 28.
                odd = (sb - 2 + k0) % 2;
                if (sb <= k0 - 1 + msb - odd || j == 0)
                    break;
                --j;
            }
            const int32_t width = sb - usb > 0 ? sb - usb : 0;
            if (width > 0)
            {
                if (patches == 5)
                    return false;
                const int32_t start = k0 - odd - width;
                // Band 0 is not accepted as a source.
                if (start < 1)
                    return false;
                tables.patchStart[patches] = uint8_t(start);
                tables.patchWidth[patches] = uint8_t(width);
                ++patches;
                usb = sb;
                msb = sb;
            }
            else
                msb = kx;
            // Once within two bands of the current goal, later passes aim at the top border.
            if (tables.master[k] - sb < 3)
                k = tables.masterCount;
            reached = sb == end;
        }
        if (!reached)
            return false;
        // A last patch of one or two bands is dropped unless it is the only one. This comes after
        // the test of reached, so it does not count as failure.
        if (patches > 1 && tables.patchWidth[patches - 1] < 3)
            --patches;
        tables.patchCount = patches;
        return patches > 0;
    }

    // Joins the low borders with the inner patch borders, then thins out those that lie too close.
    // In the example with limiterBands 2, the list 16, 18, 20, 24, 28, 30, 32, 39, 43, 48 becomes
    // 16, 20, 24, 30, 43, 48.
    void BuildSbrLimiterTable(const SbrHeader& header, SbrFrequencyTables& tables)
    {
        if (header.limiterBands == 0)
        {
            tables.limiter[0] = tables.low[0];
            tables.limiter[1] = tables.low[tables.lowCount];
            tables.limiterCount = 1;
            return;
        }
        const double bandsPerOctave = header.limiterBands == 1 ? 1.2 : header.limiterBands == 2 ? 2.0 : 3.0;
        int32_t borders[6];
        borders[0] = tables.kx;
        for (int32_t i = 1; i <= tables.patchCount; ++i)
            borders[i] = borders[i - 1] + tables.patchWidth[i - 1];

        int32_t list[49 + 5];
        int32_t size = 0;
        for (int32_t i = 0; i <= tables.lowCount; ++i)
            list[size++] = tables.low[i];
        for (int32_t i = 1; i < tables.patchCount; ++i)
            list[size++] = borders[i];
        SortAscending(list, uint32_t(size));

        auto remove = [&](int32_t at) {
            for (int32_t i = at; i + 1 < size; ++i)
                list[i] = list[i + 1];
            --size;
        };
        const int32_t borderCount = tables.patchCount + 1;
        int32_t k = 1;
        while (k < size)
        {
            if (std::log2(double(list[k]) / list[k - 1]) * bandsPerOctave >= 0.49)
            {
                ++k;
                continue;
            }
            // Of a close pair, a duplicate or an upper border that is no patch border goes first,
            // then a lower one that is none; two different patch borders both stay. The first
            // entry is kx, itself a patch border, so it is never removed.
            if (list[k] == list[k - 1] || !Contains(borders, borderCount, list[k]))
                remove(k);
            else if (!Contains(borders, borderCount, list[k - 1]))
                remove(k - 1);
            else
                ++k;
        }
        for (int32_t i = 0; i < size; ++i)
            tables.limiter[i] = uint8_t(list[i]);
        tables.limiterCount = size - 1;
    }

    bool DeriveSbrFrequencyTables(const SbrHeader& header, uint32_t outputRate, SbrFrequencyTables& tables)
    {
        std::memset(&tables, 0, sizeof tables);
        int row;
        int32_t startMin;
        if (!RateGroup(outputRate, row, startMin))
            return false;

        // At 48000, 10.67 rounds to 11 and startFreq 8 adds 5, so k0 is 16.
        const int32_t k0 = Nint(startMin * 128.0 / outputRate) + StartOffsets[row][header.startFreq & 15];
        int32_t k2;
        if (header.stopFreq == 14)
            k2 = 2 * k0;
        else if (header.stopFreq == 15)
            k2 = 3 * k0;
        else
        {
            const int32_t s = outputRate < 32000 ? 6000 : outputRate < 64000 ? 8000 : 10000;
            const int32_t stopMin = Nint(s * 128.0 / outputRate);
            int32_t widths[13];
            ComputeSbrBandWidths(stopMin, 64, 13, widths);
            // Adds the first stopFreq of 13 widths that together reach 64: 0 gives stopMin itself,
            // which is 21 at 48000, and 13 gives 64.
            k2 = stopMin;
            for (int i = 0; i < header.stopFreq; ++i)
                k2 += widths[i];
        }

        if (k0 < 1)
            return false;
        // The multiples of k0 can pass the last band: 3 times 24 is 72.
        if (k2 > 64)
            k2 = 64;
        if (k0 >= k2)
            return false;
        const int32_t limit = outputRate == 44100 ? 35 : outputRate >= 48000 ? 32 : 48;
        if (k2 - k0 > limit)
            return false;
        tables.k0 = k0;
        tables.k2 = k2;

        if (!BuildSbrMasterTable(header, k0, k2, tables))
            return false;

        // At least one master band has to remain above the crossover.
        if (header.xoverBand >= tables.masterCount)
            return false;
        const int32_t highCount = tables.masterCount - header.xoverBand;
        for (int32_t i = 0; i <= highCount; ++i)
            tables.high[i] = tables.master[header.xoverBand + i];
        // Each low band joins two high bands; if their number is odd, the first stands alone. 14
        // high bands give low borders at high 0, 2, 4 and so on, 5 give them at 0, 1, 3 and 5.
        const int32_t lowCount = (highCount + 1) / 2;
        tables.low[0] = tables.high[0];
        for (int32_t i = 1; i <= lowCount; ++i)
            tables.low[i] = tables.high[2 * i - (highCount % 2)];
        tables.highCount = highCount;
        tables.lowCount = lowCount;
        tables.kx = tables.high[0];
        tables.sbrBands = tables.high[highCount] - tables.kx;
        // The analysis bank supplies 32 low bands and the synthesis bank takes 64, so neither
        // border may lie beyond these.
        if (tables.kx > 32 || tables.high[highCount] > 64)
            return false;

        int32_t noiseCount = 1;
        if (header.noiseBands != 0)
        {
            noiseCount = Nint(header.noiseBands * std::log2(double(k2) / tables.kx));
            if (noiseCount < 1)
                noiseCount = 1;
        }
        if (noiseCount > 5)
            return false;
        tables.noiseCount = noiseCount;
        tables.noise[0] = tables.low[0];
        int32_t index = 0;
        for (int32_t k = 1; k <= noiseCount; ++k)
        {
            // Divides the low bands still left by the noise bands still left, so the last step
            // lands on lowCount. With 7 low and 3 noise bands, index goes 2, 4, 7.
            index += (lowCount - index) / (noiseCount + 1 - k);
            tables.noise[k] = tables.low[index];
        }

        if (!BuildSbrPatches(outputRate, tables))
            return false;
        BuildSbrLimiterTable(header, tables);
        return true;
    }
}
