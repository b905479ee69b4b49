/*
 * Parses the side information of an AC-3 audio block, derives from it how many bits each mantissa
 * has, and reads the mantissas into coefficients. Control runs in that order for a block:
 * ReadAudioBlock fills BlockState and marks the slots whose allocation is out of date,
 * AllocateBits turns a slot's exponents into bap values, and ReadMantissas uses both to produce
 * coefficients. BlockState carries values from block to block within a syncframe, so blocks must
 * be read in order from block 0, which has to send whatever later blocks may reuse. The bitstream
 * has no resynchronisation point inside a block, so one field read with the wrong width shifts
 * everything after it.
 */
#include "vyr/audio/ac3/AC3Decoder.h"

#include "vyr/audio/ac3/Ac3Tables.h"

#include <cstring>

namespace vyr::audio::ac3
{
    namespace
    {
        // Bins covered by one exponent difference, indexed by exponent strategy. Strategy 0 means
        // reuse and sends no exponents, so its 0 must never reach the divisions by 3 * size.
        constexpr uint32_t ExponentGroupSize[4] = {0, 1, 2, 4};

        // Adds two levels on a logarithmic scale: the larger one plus a correction looked up by
        // half their distance. For 1000 and 900 the address is 50 and the result 1000 +
        // LogAdd[50]. Distances beyond the table share its last entry.
        inline int32_t LogAdd(int32_t a, int32_t b) noexcept
        {
            const int32_t c = a - b;
            int32_t address = (c < 0 ? -c : c) >> 1;
            if (address > 255)
                address = 255;
            return (c >= 0 ? a : b) + tables::LogAdd[address];
        }

        // Carries the low-frequency compensation from band to band. A rise of exactly 256, which
        // is two exponent steps of 128, sets it to 384 below band 7 or 320 below band 20; a fall
        // lowers it by 64, never under 0, and any other rise or a level pair leaves it alone. From
        // band 20 on it shrinks by 128 whatever the levels are.
        inline int32_t LowComp(int32_t a, int32_t b0, int32_t b1, uint32_t bin) noexcept
        {
            if (bin < 7)
            {
                if (b0 + 256 == b1)
                    a = 384;
                else if (b0 > b1)
                    a = a - 64 > 0 ? a - 64 : 0;
            }
            else if (bin < 20)
            {
                if (b0 + 256 == b1)
                    a = 320;
                else if (b0 > b1)
                    a = a - 64 > 0 ? a - 64 : 0;
            }
            else
                a = a - 128 > 0 ? a - 128 : 0;
            return a;
        }

        inline int32_t Max(int32_t a, int32_t b) noexcept
        {
            return a > b ? a : b;
        }

        // Reads one delta bit allocation list; the bands it reaches must stay within the 50.
        void ReadDelta(BitReader& reader, DeltaAllocation& delta)
        {
            delta.segments = uint8_t(reader.ReadBits(3) + 1);
            uint32_t reach = 0;
            for (uint32_t seg = 0; seg < delta.segments; ++seg)
            {
                delta.offsets[seg] = uint8_t(reader.ReadBits(5));
                delta.lengths[seg] = uint8_t(reader.ReadBits(4));
                delta.codes[seg] = uint8_t(reader.ReadBits(3));
                // Offsets count from the end of the segment before, so the sum of offsets and
                // lengths is where the last segment ends. Offset 20 with length 10, then offset 15
                // with length 6, reaches 51 and is refused.
                reach += delta.offsets[seg] + delta.lengths[seg];
            }
            if (reach > 50)
                ThrowBadFormat("AC-3 delta bit allocation past band 50");
            delta.active = true;
        }
    }

    // Writes 3 * groups * groupSize bytes, so the caller must have that much room at destination.
    // The running exponent passes from group to group, and the starting value itself is not
    // written.
    void BitReader::ReadExponentGroups(int32_t exponent, uint32_t groups, uint32_t groupSize, uint8_t* destination)
    {
        for (uint32_t g = 0; g < groups; ++g)
        {
            const uint32_t v = ReadBits(7);
            if (v > 124)
                ThrowBadFormat("AC-3 exponent group out of range");
            // Three base-5 digits, each less 2. Code 88 has the digits 3, 2, 3 and gives +1, 0,
            // +1; from exponent 5 with groupSize 2 that writes 6 6 6 6 7 7.
            const int32_t differences[3] = {int32_t(v / 25) - 2, int32_t((v % 25) / 5) - 2, int32_t(v % 5) - 2};
            for (int32_t d : differences)
            {
                exponent += d;
                if (exponent < 0 || exponent > 24)
                    ThrowBadFormat("AC-3 exponent out of range");
                for (uint32_t i = 0; i < groupSize; ++i)
                    *destination++ = uint8_t(exponent);
            }
        }
    }

    // Reads the fields strictly in bitstream order. Whatever a block does not send keeps its value
    // in state, and a reuse that has nothing valid behind it raises BadFormat. When that happens
    // state is left partly updated, so the rest of the syncframe cannot be decoded from it.
    void ReadAudioBlock(BitReader& reader, uint32_t block, BlockState& state)
    {
        const Tables& tables = InitTables();
        const uint32_t n = state.nfchans;
        const bool first = block == 0;

        for (uint32_t ch = 0; ch < n; ++ch)
            state.blksw[ch] = uint8_t(reader.ReadBits(1));
        for (uint32_t ch = 0; ch < n; ++ch)
            state.dithflag[ch] = uint8_t(reader.ReadBits(1));
        // Acmod 0 carries two independent programmes, each with a dynamic range gain of its own. A
        // gain that is not sent holds from the block before, or is 1 in block 0.
        const uint32_t programs = state.acmod == 0 ? 2 : 1;
        for (uint32_t p = 0; p < programs; ++p)
        {
            float& gain = p == 0 ? state.dynrng : state.dynrng2;
            if (reader.ReadBit())
                gain = tables.dynamicRange[reader.ReadBits(8)];
            else if (first)
                gain = 1.0f;
        }

        // These flags only gather reasons for a new allocation. Later steps set them and none
        // clears them, so a slot still at 0 at the end can keep the bap of the block before.
        for (uint32_t slot = 0; slot < 7; ++slot)
            state.allocationNeeded[slot] = first ? 1 : 0;

        // Coupling strategy.
        const uint8_t previousCplinu = first ? 0 : state.cplinu;
        // The old membership is copied before the strategy overwrites it: a channel that joins
        // coupling in this block has no earlier coordinates to reuse.
        uint8_t previousChincpl[5];
        std::memcpy(previousChincpl, state.chincpl, sizeof previousChincpl);
        bool setupChanged = false;
        bool rangeChanged = false;
        if (reader.ReadBit())
        {
            for (uint32_t slot = 0; slot < 7; ++slot)
                state.allocationNeeded[slot] = 1;
            const uint8_t oldBegin = state.cplbegf, oldEnd = state.cplendf, oldSubbands = state.ncplsubnd;
            uint8_t oldStructure[18];
            std::memcpy(oldStructure, state.bandStructure, sizeof oldStructure);
            state.cplinu = uint8_t(reader.ReadBits(1));
            if (state.cplinu != 0)
            {
                if (state.acmod < 2)
                    ThrowBadFormat("AC-3 coupling in 1+1 or 1/0");
                uint32_t coupled = 0;
                for (uint32_t ch = 0; ch < n; ++ch)
                {
                    state.chincpl[ch] = uint8_t(reader.ReadBits(1));
                    coupled += state.chincpl[ch];
                }
                if (coupled < 2)
                    ThrowBadFormat("AC-3 coupling of fewer than two channels");
                state.phsflginu = state.acmod == 2 ? uint8_t(reader.ReadBits(1)) : 0;
                state.cplbegf = uint8_t(reader.ReadBits(4));
                state.cplendf = uint8_t(reader.ReadBits(4));
                if (state.cplendf + 2 < state.cplbegf)
                    ThrowBadFormat("AC-3 coupling that ends before it begins");
                // The check above keeps this at 1 or more, and the 4-bit codes keep it at 18 or
                // less, the size of the subband arrays.
                state.ncplsubnd = uint8_t(3 + state.cplendf - state.cplbegf);
                std::memset(state.bandStructure, 0, sizeof state.bandStructure);
                uint8_t band = 0;
                state.subbandToBand[0] = 0;
                // A structure bit of 1 merges the subband into the band before it, and 0 opens a
                // new band. With five subbands and the bits 0, 1, 0, 1 the map is 0, 1, 1, 2, 2,
                // which makes three bands.
                for (uint32_t s = 1; s < state.ncplsubnd; ++s)
                {
                    state.bandStructure[s] = uint8_t(reader.ReadBits(1));
                    if (state.bandStructure[s] == 0)
                        ++band;
                    state.subbandToBand[s] = band;
                }
                state.ncplbnd = uint8_t(band + 1);
                // A moved range makes old exponents useless, since they belong to other bins. A
                // changed band structure matters only to the coordinates, which are sent per band,
                // so setupChanged is the wider test of the two.
                rangeChanged = oldBegin != state.cplbegf || oldEnd != state.cplendf;
                setupChanged = previousCplinu == 0 || first || oldBegin != state.cplbegf ||
                               oldEnd != state.cplendf || oldSubbands != state.ncplsubnd ||
                               std::memcmp(oldStructure, state.bandStructure, sizeof oldStructure) != 0;
                // A subband is 12 bins wide. Codes 4 and 6 give bins 85 to 145, end excluded: 60
                // bins, matching 3 + 6 - 4 = 5 subbands.
                state.start[CouplingSlot] = uint16_t(state.cplbegf * 12 + 37);
                state.end[CouplingSlot] = uint16_t(state.cplendf * 12 + 73);
            }
            else
                std::memset(state.chincpl, 0, sizeof state.chincpl);
        }
        else if (first)
            ThrowBadFormat("AC-3 block 0 without its coupling strategy");

        // Coupling coordinates.
        if (state.cplinu != 0)
        {
            bool anyCoordinates = false;
            for (uint32_t ch = 0; ch < n; ++ch)
            {
                if (state.chincpl[ch] == 0)
                    continue;
                if (reader.ReadBit())
                {
                    anyCoordinates = true;
                    const uint32_t master = reader.ReadBits(2);
                    for (uint32_t b = 0; b < state.ncplbnd; ++b)
                    {
                        const uint32_t e = reader.ReadBits(4);
                        const uint32_t m = reader.ReadBits(4);
                        // The mantissa has an implied leading one except at e 15, where small
                        // values lose it. With e 2, m 8 and master 1 this is 24 / 32 = 0.75 and
                        // the shift is 5, so the coordinate is 0.75 * 8 / 32 = 0.1875. The largest
                        // shift, 15 + 9 = 24, is the last entry of negativePowers.
                        const float mantissa = e == 15 ? float(m) / 16.0f : float(m + 16) / 32.0f;
                        const uint32_t shift = e + 3 * master;
                        state.cplco[ch][b] = mantissa * 8.0f * tables.negativePowers[shift];
                    }
                }
                else if (setupChanged || previousCplinu == 0 || previousChincpl[ch] == 0)
                    ThrowBadFormat("AC-3 coupled channel without the coupling coordinates it needs");
            }
            // Phase flags are in the bitstream only if at least one channel sent coordinates in
            // this block; reading them otherwise would consume bits of the next field.
            if (state.acmod == 2 && state.phsflginu != 0 && anyCoordinates)
                for (uint32_t b = 0; b < state.ncplbnd; ++b)
                    state.phsflg[b] = uint8_t(reader.ReadBits(1));
        }

        // Rematrixing.
        if (state.acmod == 2)
        {
            // The lower coupling starts, the fewer rematrixing bands lie under it. The count
            // decides how many flags are read, and old flags can be reused only while the count
            // stays the same.
            const uint8_t bands = state.cplinu == 0 ? 4 : state.cplbegf == 0 ? 2 : state.cplbegf <= 2 ? 3 : 4;
            const uint8_t previousBands = state.nrematbd;
            state.nrematbd = bands;
            if (reader.ReadBit())
            {
                std::memset(state.rematflg, 0, sizeof state.rematflg);
                for (uint32_t k = 0; k < bands; ++k)
                    state.rematflg[k] = uint8_t(reader.ReadBits(1));
            }
            else if (first || bands != previousBands)
                ThrowBadFormat("AC-3 rematrixing flags not sent where they had to be");
        }

        // Exponent strategies and bandwidths.
        uint32_t cplexpstr = 0;
        if (state.cplinu != 0)
            cplexpstr = reader.ReadBits(2);
        for (uint32_t ch = 0; ch < n; ++ch)
            state.chexpstr[ch] = uint8_t(reader.ReadBits(2));
        uint32_t lfeexpstr = 0;
        if (state.lfeon != 0)
            lfeexpstr = reader.ReadBits(1);
        for (uint32_t ch = 0; ch < n; ++ch)
            if (state.chexpstr[ch] != 0 && state.chincpl[ch] == 0)
            {
                state.chbwcod[ch] = uint8_t(reader.ReadBits(6));
                // Code 60 gives an end of 3 * 60 + 73 = 253, where the last band closes. Larger
                // codes would lead past the bands, and from 62 on past the 256 bins.
                if (state.chbwcod[ch] > 60)
                    ThrowBadFormat("AC-3 channel bandwidth code past 60");
            }
        if (state.cplinu != 0 && cplexpstr == 0 && (first || previousCplinu == 0 || rangeChanged))
            ThrowBadFormat("AC-3 coupling exponents reused where there are none to reuse");
        for (uint32_t ch = 0; ch < n; ++ch)
        {
            uint16_t end;
            // A coupled channel carries its own coefficients only up to where coupling starts. Its
            // end therefore moves with the coupling range, and the check below refuses old
            // exponents once the end differs from the block before.
            if (state.chincpl[ch] != 0)
                end = state.start[CouplingSlot];
            else if (state.chexpstr[ch] != 0)
                end = uint16_t(3 * state.chbwcod[ch] + 73);
            else
                end = state.end[ch];
            if (state.chexpstr[ch] == 0 && (first || end != state.end[ch]))
                ThrowBadFormat("AC-3 exponents reused where there are none to reuse");
            state.start[ch] = 0;
            state.end[ch] = end;
        }
        if (state.lfeon != 0 && lfeexpstr == 0 && first)
            ThrowBadFormat("AC-3 block 0 without LFE exponents");

        // Exponents.
        if (state.cplinu != 0 && cplexpstr != 0)
        {
            const uint32_t size = ExponentGroupSize[cplexpstr];
            const uint32_t start = state.start[CouplingSlot];
            // The range is a multiple of 12 bins and a group covers 3, 6 or 12, so the division is
            // exact and the groups end right at the coupling end.
            const uint32_t groups = (state.end[CouplingSlot] - start) / (3 * size);
            // This is only the reference for the first difference and is not stored, unlike the
            // first exponent of the other channels. Doubling lets 4 bits span 0 to 30; the range
            // check applies after the first difference.
            const int32_t absolute = int32_t(reader.ReadBits(4)) << 1;
            reader.ReadExponentGroups(absolute, groups, size, state.exponents[CouplingSlot] + start);
            state.allocationNeeded[CouplingSlot] = 1;
        }
        for (uint32_t ch = 0; ch < n; ++ch)
        {
            if (state.chexpstr[ch] == 0)
                continue;
            const uint32_t size = ExponentGroupSize[state.chexpstr[ch]];
            // Bin 0 has the absolute exponent, so the groups must cover end - 1 bins, rounded up.
            // End 73 with size 4 gives 81 / 12 = 6 groups, or 72 bins. End 76 gives 7 groups and
            // writes up to bin 84, past the end but still inside the 256 entries.
            const uint32_t groups = (state.end[ch] + 3 * size - 4) / (3 * size);
            const int32_t absolute = int32_t(reader.ReadBits(4));
            state.exponents[ch][0] = uint8_t(absolute);
            reader.ReadExponentGroups(absolute, groups, size, state.exponents[ch] + 1);
            // The two bits after a channel's exponents are not used here but must be consumed to
            // stay aligned. Neither coupling nor LFE has them.
            reader.SkipBits(2);
            state.allocationNeeded[ch] = 1;
        }
        if (state.lfeon != 0 && lfeexpstr != 0)
        {
            const int32_t absolute = int32_t(reader.ReadBits(4));
            state.exponents[LfeSlot][0] = uint8_t(absolute);
            // Two groups of three plus the absolute one make seven LFE exponents, bins 0 to 6. The
            // slot's start and end are not set in this function.
            reader.ReadExponentGroups(absolute, 2, 1, state.exponents[LfeSlot] + 1);
            state.allocationNeeded[LfeSlot] = 1;
        }

        // Bit allocation parameters.
        const bool baie = reader.ReadBit();
        if (baie)
        {
            state.sdcycod = uint8_t(reader.ReadBits(2));
            state.fdcycod = uint8_t(reader.ReadBits(2));
            state.sgaincod = uint8_t(reader.ReadBits(2));
            state.dbpbcod = uint8_t(reader.ReadBits(2));
            state.floorcod = uint8_t(reader.ReadBits(3));
        }
        else if (first)
            ThrowBadFormat("AC-3 block 0 without its bit allocation parameters");
        const bool snroffste = reader.ReadBit();
        if (snroffste)
        {
            state.csnroffst = uint8_t(reader.ReadBits(6));
            if (state.cplinu != 0)
            {
                state.fsnroffst[CouplingSlot] = uint8_t(reader.ReadBits(4));
                state.fgaincod[CouplingSlot] = uint8_t(reader.ReadBits(3));
            }
            for (uint32_t ch = 0; ch < n; ++ch)
            {
                state.fsnroffst[ch] = uint8_t(reader.ReadBits(4));
                state.fgaincod[ch] = uint8_t(reader.ReadBits(3));
            }
            if (state.lfeon != 0)
            {
                state.fsnroffst[LfeSlot] = uint8_t(reader.ReadBits(4));
                state.fgaincod[LfeSlot] = uint8_t(reader.ReadBits(3));
            }
        }
        else if (first)
            ThrowBadFormat("AC-3 block 0 without its SNR offsets");
        // The leak values start the excitation of the coupling slot, which has no lower bands to
        // build it up from. They must come with the first coupled block and may be reused
        // afterwards.
        if (state.cplinu != 0)
        {
            if (reader.ReadBit())
            {
                state.cplfleak = uint8_t(reader.ReadBits(3));
                state.cplsleak = uint8_t(reader.ReadBits(3));
                state.allocationNeeded[CouplingSlot] = 1;
            }
            else if (first || previousCplinu == 0)
                ThrowBadFormat("AC-3 coupling without its leak initialization");
        }

        // Delta bit allocation.
        if (reader.ReadBit())
        {
            // All the codes come before the first list, so they are collected first and acted on
            // afterwards. Code 0 keeps the list in force, 1 reads a new one, 2 switches it off and
            // 3 is refused.
            uint32_t cplCode = 0;
            if (state.cplinu != 0)
                cplCode = reader.ReadBits(2);
            uint32_t codes[5] = {};
            for (uint32_t ch = 0; ch < n; ++ch)
                codes[ch] = reader.ReadBits(2);
            if (state.cplinu != 0)
            {
                if (cplCode == 3)
                    ThrowBadFormat("AC-3 delta bit allocation of the reserved state");
                if (cplCode == 1)
                    ReadDelta(reader, state.delta[CouplingSlot]);
                else if (cplCode == 2)
                    state.delta[CouplingSlot].active = false;
            }
            for (uint32_t ch = 0; ch < n; ++ch)
            {
                if (codes[ch] == 3)
                    ThrowBadFormat("AC-3 delta bit allocation of the reserved state");
                if (codes[ch] == 1)
                    ReadDelta(reader, state.delta[ch]);
                else if (codes[ch] == 2)
                    state.delta[ch].active = false;
            }
            for (uint32_t slot = 0; slot < 7; ++slot)
                state.allocationNeeded[slot] = 1;
        }
        else
        {
            if (first)
                for (uint32_t slot = 0; slot < 7; ++slot)
                    state.delta[slot].active = false;
            if (baie || snroffste)
                for (uint32_t slot = 0; slot < 7; ++slot)
                    state.allocationNeeded[slot] = 1;
        }

        // Skipped bytes.
        if (reader.ReadBit())
            reader.SkipBits(uint64_t(reader.ReadBits(9)) * 8);
    }

    // Works on the slot's exponents alone, without touching the reader: levels per bin, levels per
    // band, excitation, masking curve, then a table lookup per bin. An empty range returns before
    // end - 1 is used as an index and leaves bap as it was. The local arrays are filled only for
    // the bands in range.
    void AllocateBits(BlockState& state, uint32_t slot, int32_t fastGain, int32_t snrOffset) noexcept
    {
        const uint32_t start = state.start[slot];
        const uint32_t end = state.end[slot];
        uint8_t* bap = state.bap[slot];
        if (end <= start)
            return;
        const uint8_t* exponents = state.exponents[slot];
        int16_t psd[256];
        int32_t bandPsd[50];
        int32_t excite[50];
        int32_t mask[50];

        // Exponent 0, the loudest, becomes 3072 and exponent 24 becomes 0, with 128 for each step.
        for (uint32_t bin = start; bin < end; ++bin)
            psd[bin] = int16_t(3072 - (int32_t(exponents[bin]) << 7));

        // Integration into bands.
        uint32_t j = start;
        uint32_t k = tables::BinToBand[start];
        uint32_t lastBin;
        do
        {
            // The last band may be cut short by the slot's end; the loop stops after the band that
            // reaches it.
            lastBin = tables::BandStart[k] + tables::BandSize[k];
            if (lastBin > end)
                lastBin = end;
            bandPsd[k] = psd[j];
            ++j;
            for (; j < lastBin; ++j)
                bandPsd[k] = LogAdd(bandPsd[k], psd[j]);
            ++k;
        } while (end > lastBin);

        // Excitation.
        const int32_t slowDecay = tables::SlowDecay[state.sdcycod & 3];
        const int32_t fastDecay = tables::FastDecay[state.fdcycod & 3];
        const int32_t slowGain = tables::SlowGain[state.sgaincod & 3];
        const int32_t knee = tables::DbPerBit[state.dbpbcod & 3];
        const int32_t floor = tables::Floor[state.floorcod & 7];
        const uint32_t bandStart = tables::BinToBand[start];
        const uint32_t bandEnd = uint32_t(tables::BinToBand[end - 1]) + 1;
        const bool lfe = slot == LfeSlot;
        int32_t fastLeak = 0, slowLeak = 0;
        uint32_t begin;
        if (bandStart == 0)
        {
            int32_t lowComp = 0;
            lowComp = LowComp(lowComp, bandPsd[0], bandPsd[1], 0);
            excite[0] = bandPsd[0] - fastGain - lowComp;
            lowComp = LowComp(lowComp, bandPsd[1], bandPsd[2], 1);
            excite[1] = bandPsd[1] - fastGain - lowComp;
            begin = 7;
            for (uint32_t bin = 2; bin < 7; ++bin)
            {
                // LFE ends with band 6, so bandPsd[7] was never filled and must not be read. The
                // compensation from band 5 is kept instead.
                const bool skip = lfe && bin == 6;
                if (!skip)
                    lowComp = LowComp(lowComp, bandPsd[bin], bandPsd[bin + 1], bin);
                fastLeak = bandPsd[bin] - fastGain;
                slowLeak = bandPsd[bin] - slowGain;
                excite[bin] = fastLeak - lowComp;
                // While the levels fall, both leaks restart from each band without decay. The
                // first band not louder than the next ends this phase, and the decaying leaks take
                // over from the band after it. If none is found, they take over at band 7.
                if (!skip && bandPsd[bin] <= bandPsd[bin + 1])
                {
                    begin = bin + 1;
                    break;
                }
            }
            const uint32_t stop = bandEnd < 22 ? bandEnd : 22;
            for (uint32_t bin = begin; bin < stop; ++bin)
            {
                if (!(lfe && bin == 6))
                    lowComp = LowComp(lowComp, bandPsd[bin], bandPsd[bin + 1], bin);
                // Each leak drops by its decay per band unless the band itself lifts it again, so
                // a loud band also masks quieter ones above it. The compensation is taken from the
                // fast leak only.
                fastLeak = Max(fastLeak - fastDecay, bandPsd[bin] - fastGain);
                slowLeak = Max(slowLeak - slowDecay, bandPsd[bin] - slowGain);
                excite[bin] = Max(fastLeak - lowComp, slowLeak);
            }
            begin = 22;
        }
        else
        {
            begin = bandStart;
            // The coupling range starts above band 0, so the transmitted codes stand in for the
            // leaks of the bands below: code 3 gives 3 * 256 + 768 = 1536.
            fastLeak = (int32_t(state.cplfleak) << 8) + 768;
            slowLeak = (int32_t(state.cplsleak) << 8) + 768;
        }
        for (uint32_t bin = begin; bin < bandEnd; ++bin)
        {
            fastLeak = Max(fastLeak - fastDecay, bandPsd[bin] - fastGain);
            slowLeak = Max(slowLeak - slowDecay, bandPsd[bin] - slowGain);
            excite[bin] = Max(fastLeak, slowLeak);
        }

        // Masking curve.
        const int16_t* threshold = tables::HearingThreshold + (state.fscod < 3 ? state.fscod : 0) * 50;
        for (uint32_t bin = bandStart; bin < bandEnd; ++bin)
        {
            // Bands quieter than the knee have their excitation raised by a quarter of the
            // distance: 400 below adds 100. The hearing threshold is then the lower limit of the
            // mask.
            if (bandPsd[bin] < knee)
                excite[bin] += (knee - bandPsd[bin]) >> 2;
            mask[bin] = Max(excite[bin], threshold[bin]);
        }

        // Delta bit allocation.
        const DeltaAllocation& delta = state.delta[slot];
        if (delta.active && slot != LfeSlot)
        {
            uint32_t band = 0;
            for (uint32_t seg = 0; seg < delta.segments; ++seg)
            {
                band += delta.offsets[seg];
                const int32_t code = delta.codes[seg];
                // Codes 0 to 3 lower the mask by 512 to 128 and codes 4 to 7 raise it by 128 to
                // 512, so there is no code for no change. A lower mask gives the bins of that band
                // more bits.
                const int32_t change = code >= 4 ? (code - 3) * 128 : (code - 4) * 128;
                for (uint32_t i = 0; i < delta.lengths[seg] && band < 50; ++i, ++band)
                    mask[band] += change;
            }
        }

        // Bit allocation pointers.
        uint32_t i = start;
        j = tables::BinToBand[start];
        do
        {
            lastBin = tables::BandStart[j] + tables::BandSize[j];
            if (lastBin > end)
                lastBin = end;
            int32_t m = mask[j] - snrOffset - floor;
            if (m < 0)
                m = 0;
            // Clearing the low five bits puts the mask on steps of 32, the same step the address
            // below uses. The floor is taken off before the rounding and added back after it, so
            // the result never lies under the floor.
            m = (m & 0x1FE0) + floor;
            for (; i < lastBin; ++i)
            {
                // The height of the bin above the mask in steps of 32: 3072 over a mask of 1056 is
                // 2016 >> 5 = 63, the top entry. Bins below the mask use entry 0.
                int32_t address = (psd[i] - m) >> 5;
                address = address < 0 ? 0 : address > 63 ? 63 : address;
                bap[i] = tables::BitAllocationPointer[address];
            }
            ++j;
        } while (end > lastBin);
    }

    // Calls for the slots of a block must follow the bitstream order with the same groups object,
    // because values left over from a group go to the next bin of that kind, even in another slot.
    // The dither seed likewise runs on from call to call. Nothing is raised here: invalid group
    // codes become zeros.
    void ReadMantissas(const Tables& tables, BitReader& source, const uint8_t* exponents, const uint8_t* bap,
                       uint32_t start, uint32_t end, bool dither, MantissaGroups& groups, int32_t& seed,
                       float* coefficients) noexcept
    {
        // A copy the compiler can keep in registers; it goes back at the end.
        BitReader reader = source;
        struct WriteBack
        {
            BitReader& to;
            const BitReader& from;
            ~WriteBack() { to = from; }
        } writeBack{source, reader};
        int32_t state = seed;
        struct SeedBack
        {
            int32_t& to;
            const int32_t& from;
            ~SeedBack() { to = from; }
        } seedBack{seed, state};
        const float* powers = tables.negativePowers;
        static constexpr uint8_t widths[16] = {0, 0, 0, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};
        for (uint32_t bin = start; bin < end; ++bin)
        {
            float value;
            const uint32_t b = bap[bin];
            switch (b)
            {
            case 0:
                if (dither)
                {
                    // The step is done unsigned because signed overflow would be undefined. The
                    // factor scales the full 32-bit range to about -0.707 to 0.707.
                    state = int32_t(uint32_t(state) * 1664525u + 1013904223u);
                    value = float(state) * 3.2922254e-10f;
                }
                else
                    value = 0.0f;
                break;
            case 1:
                // Five bits hold three 3-level values as base-3 digits: code 14 is 1, 1, 2. Codes
                // 27 to 31 stand for nothing and give zeros. left1 counts what remains, so 3 -
                // left1 is the next index, and no bits are read until the group is used up.
                if (groups.left1 == 0)
                {
                    const uint32_t code = reader.ReadBits(5);
                    if (code > 26)
                        groups.values1[0] = groups.values1[1] = groups.values1[2] = 0.0f;
                    else
                    {
                        groups.values1[0] = tables.bap1[code / 9];
                        groups.values1[1] = tables.bap1[(code % 9) / 3];
                        groups.values1[2] = tables.bap1[code % 3];
                    }
                    groups.left1 = 3;
                }
                value = groups.values1[3 - groups.left1--];
                break;
            case 2:
                if (groups.left2 == 0)
                {
                    // Three 5-level values in 7 bits: code 38 splits into 1, 2, 3.
                    const uint32_t code = reader.ReadBits(7);
                    if (code > 124)
                        groups.values2[0] = groups.values2[1] = groups.values2[2] = 0.0f;
                    else
                    {
                        groups.values2[0] = tables.bap2[code / 25];
                        groups.values2[1] = tables.bap2[(code % 25) / 5];
                        groups.values2[2] = tables.bap2[code % 5];
                    }
                    groups.left2 = 3;
                }
                value = groups.values2[3 - groups.left2--];
                break;
            case 3:
                value = tables.bap3[reader.ReadBits(3)];
                break;
            case 4:
                if (groups.left4 == 0)
                {
                    // Two 11-level values in 7 bits: code 25 splits into 2 and 3.
                    const uint32_t code = reader.ReadBits(7);
                    if (code > 120)
                        groups.values4[0] = groups.values4[1] = 0.0f;
                    else
                    {
                        groups.values4[0] = tables.bap4[code / 11];
                        groups.values4[1] = tables.bap4[code % 11];
                    }
                    groups.left4 = 2;
                }
                value = groups.values4[2 - groups.left4--];
                break;
            case 5:
                value = tables.bap5[reader.ReadBits(4)];
                break;
            default:
            {
                const uint32_t bits = widths[b];
                // Moving the bits to the top puts their sign bit in bit 31, so no separate sign
                // extension is needed, and dividing by 2^31 gives -1 up to just under 1. With 5
                // bits, 01000 becomes 0.5 and 10000 becomes -1.
                const int32_t raw = int32_t(reader.ReadBits(bits) << (32 - bits));
                value = float(raw) * (1.0f / 2147483648.0f);
                break;
            }
            }
            // The exponent scales each mantissa, dither included, so noise put in place of a bin
            // without bits follows that bin's level.
            coefficients[bin] = value * powers[exponents[bin]];
        }
    }
}
