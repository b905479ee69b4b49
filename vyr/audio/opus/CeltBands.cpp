/*
 * Turns the coded band data of one frame into normalised spectral shapes, with budgets counted in
 * eighths of a bit. ComputeAllocation runs first and splits the frame's bits between bands, and
 * between shape and fine energy within each band. DecodeBands then walks the bands upwards,
 * splitting each recursively by decoded angles until a piece fits a pulse codebook, or filling it
 * from lower bands when it has no pulses. AntiCollapse works afterwards on the collapse masks
 * DecodeBands left, putting noise into empty short blocks. All reads go through one RangeDecoder,
 * so the order of reads and the integer arithmetic that sizes them are part of the format:
 * changing either puts everything after it out of step.
 */
#include "vyr/audio/opus/CeltBands.h"

#include "vyr/audio/opus/CeltTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vyr::audio::opus::celt
{
    using tables::BandEdges;

    namespace
    {
        // Budgets are shifted by this: 1 << BitResolution is 8, one whole bit in eighths.
        constexpr int32_t BitResolution = 3;
        // Taken off per degree of freedom when a band's bits are split, in eighths of a bit; a
        // larger value moves bits from fine energy to shape.
        constexpr int32_t FineOffset = 21;
        // Limit per channel and band; bits beyond it are carried to the next band.
        constexpr int32_t MaxFineBits = 8;
        // Interpolation weights are 64ths, and this many halvings narrow 0 to 64 down to one step.
        constexpr int32_t AllocationSteps = 6;

        // Bins in one short block; shift left by LM for the count in the whole frame.
        int32_t Width(int32_t band) { return BandEdges[band + 1] - BandEdges[band]; }

        // Integer division that rounds towards zero, as the reference arithmetic does.
        int32_t DivideTowardsZero(int32_t a, int32_t b) { return a / b; }

        // ------------------------------------------------------------------ allocation

        int32_t InterpolateBits(RangeDecoder& range, int32_t first, int32_t end, int32_t skipStart,
                                const int32_t* bits1, const int32_t* bits2, const int32_t* threshold,
                                const int32_t* caps, int32_t total, int32_t* balanceOut, int32_t skipReserve,
                                int32_t* intensity, int32_t intensityReserve, int32_t* dualStereo,
                                int32_t dualStereoReserve, int32_t* bits, int32_t* fineBits, int32_t* finePriority,
                                int32_t C, int32_t LM)
        {
            // One whole bit per channel: 8 for mono, 16 for stereo.
            const int32_t floor = C << BitResolution;
            const int32_t stereo = C > 1 ? 1 : 0;
            const int32_t logM = LM << BitResolution;
            int32_t lo = 0;
            int32_t hi = 1 << AllocationSteps;
            // Finds the largest weight whose allocation still fits the total. lo is taken to fit
            // and hi not to, and the gap halves from 64 to 1.
            for (int32_t step = 0; step < AllocationSteps; ++step)
            {
                const int32_t mid = (lo + hi) >> 1;
                int32_t psum = 0;
                bool done = false;
                // Runs from the top so that the highest band to reach its threshold sets done.
                // Bands below it keep their bits even when under their own threshold; weak bands
                // above it get the floor or nothing.
                for (int32_t j = end; j-- > first;)
                {
                    const int32_t tmp = bits1[j] + (mid * bits2[j] >> AllocationSteps);
                    if (tmp >= threshold[j] || done)
                    {
                        done = true;
                        psum += std::min(tmp, caps[j]);
                    }
                    else if (tmp >= floor)
                        psum += floor;
                }
                if (psum > total)
                    hi = mid;
                else
                    lo = mid;
            }
            // The same rule once more with the chosen weight, this time storing the result. psum
            // must match what the search measured, since all the leftovers below are counted from
            // it.
            int32_t psum = 0;
            bool done = false;
            for (int32_t j = end; j-- > first;)
            {
                int32_t tmp = bits1[j] + (lo * bits2[j] >> AllocationSteps);
                if (tmp < threshold[j] && !done)
                    tmp = tmp >= floor ? floor : 0;
                else
                    done = true;
                tmp = std::min(tmp, caps[j]);
                bits[j] = tmp;
                psum += tmp;
            }

            // Skipping, from the last band down.
            int32_t coded = end;
            // Each turn asks whether the topmost remaining band is dropped. The loop ends at a set
            // flag or when it reaches a band that may not be skipped.
            for (;; --coded)
            {
                const int32_t j = coded - 1;
                if (j <= skipStart)
                {
                    // No flag is read for a band at or below skipStart, so the bit held for it
                    // goes back into the total.
                    total += skipReserve;
                    break;
                }
                // Works out what this band would hold if coding ended here, by the same rule that
                // hands out the rest further down. With 50 left over 20 bins, each bin gets 2 and
                // 10 remain; with 16 bins below the band none of the 10 reaches it, with 6 below
                // it gets 4.
                int32_t left = total - psum;
                const int32_t span = BandEdges[coded] - BandEdges[first];
                const int32_t perCoefficient = left / span;
                left -= span * perCoefficient;
                const int32_t rem = std::max(left - (BandEdges[j] - BandEdges[first]), 0);
                const int32_t bandWidth = BandEdges[coded] - BandEdges[j];
                int32_t bandBits = bits[j] + perCoefficient * bandWidth + rem;
                // The flag is present only if the band reaches its threshold and could also pay
                // one bit above the floor. A poorer band is dropped without reading anything.
                if (bandBits >= std::max(threshold[j], floor + (1 << BitResolution)))
                {
                    if (range.DecodeBit(1))
                        break;
                    // A clear flag is paid for here. The set flag that ends the loop is paid from
                    // skipReserve, already off the total.
                    psum += 1 << BitResolution;
                    bandBits -= 1 << BitResolution;
                }
                // Gives back the band's bits and the intensity reserve together; the reserve is
                // then taken again at the lower price of a choice between fewer bands.
                psum -= bits[j] + intensityReserve;
                if (intensityReserve > 0)
                    intensityReserve = tables::Log2Fraction[j - first];
                psum += intensityReserve;
                // A dropped band that can afford it keeps one bit per channel, which the last loop
                // of this function turns into fine energy.
                if (bandBits >= floor)
                {
                    psum += floor;
                    bits[j] = floor;
                }
                else
                    bits[j] = 0;
            }

            // The value runs from first to coded inclusive; coded itself means that no coded band
            // uses intensity stereo.
            if (intensityReserve > 0)
                *intensity = first + int32_t(range.DecodeUniform(uint32_t(coded + 1 - first)));
            else
                *intensity = 0;
            // With intensity stereo from the first band on there is no dual stereo choice to read,
            // so its reserve returns to the total.
            if (*intensity <= first)
            {
                total += dualStereoReserve;
                dualStereoReserve = 0;
            }
            *dualStereo = dualStereoReserve > 0 ? int32_t(range.DecodeBit(1)) : 0;

            // The rest, an equal share per bin and then one bin-width at a time from the bottom.
            int32_t left = total - psum;
            // Must be worked out again, because skipping and the returned reserves changed psum,
            // total and coded.
            const int32_t span = BandEdges[coded] - BandEdges[first];
            const int32_t perCoefficient = left / span;
            left -= span * perCoefficient;
            for (int32_t j = first; j < coded; ++j)
                bits[j] += perCoefficient * Width(j);
            // The remainder is smaller than span, so one pass uses it up. A remainder of 10 over
            // widths 4, 4 and 8 is given as 4, 4 and 2.
            for (int32_t j = first; j < coded; ++j)
            {
                const int32_t tmp = std::min(left, Width(j));
                bits[j] += tmp;
                left -= tmp;
            }

            // Carries what a band cannot use up to the next one; the final value goes to the
            // caller, and DecodeBands starts from the balance in its frame.
            int32_t balance = 0;
            int32_t j = first;
            for (; j < coded; ++j)
            {
                const int32_t N = Width(j) << LM;
                const int32_t bit = bits[j] + balance;
                int32_t excess;
                if (N > 1)
                {
                    // Shape bits above the cap would buy nothing, so they become excess.
                    excess = std::max(bit - caps[j], 0);
                    bits[j] = bit - excess;
                    // A stereo band has one more degree of freedom.
                    const int32_t den = C * N + ((C == 2 && N > 2 && !*dualStereo && j < *intensity) ? 1 : 0);
                    // den times the log2 of the band's size, in eighths of a bit.
                    const int32_t NClogN = den * (tables::LogWidth[j] + logM);
                    int32_t offset = (NClogN >> 1) - den * FineOffset;
                    // Two-bin bands get a quarter of a bit more per degree of freedom.
                    if (N == 2)
                        offset += den << BitResolution >> 2;
                    // Below two, then three, bits per degree of freedom the offset is raised, so
                    // thinly coded bands spend relatively more on fine energy.
                    if (bits[j] + offset < den * 2 << BitResolution)
                        offset += NClogN >> 2;
                    else if (bits[j] + offset < den * 3 << BitResolution)
                        offset += NClogN >> 3;
                    // Adds half a bit per degree of freedom for rounding, then divides down to
                    // whole bits per channel. With den 8, bits 400 and offset -72: 400 - 72 + 32 =
                    // 360, 360 / 8 = 45, and 45 >> 3 gives 5 fine bits.
                    int32_t fine = std::max(0, bits[j] + offset + (den << (BitResolution - 1)));
                    fine = int32_t(uint32_t(fine) / uint32_t(den)) >> BitResolution;
                    // Fine energy may not cost more than the band owns, so here it takes what is
                    // there, shared between the channels.
                    if (C * fine > (bits[j] >> BitResolution))
                        fine = bits[j] >> stereo >> BitResolution;
                    fine = std::min(fine, MaxFineBits);
                    fineBits[j] = fine;
                    // 1 when rounding gave the band at least its share, 0 when it was left short.
                    // In the example above 5 * 64 = 320 is below 400 - 72 = 328, hence 0. Must be
                    // set before the fine bits are taken off bits[j].
                    finePriority[j] = fine * (den << BitResolution) >= bits[j] + offset ? 1 : 0;
                    bits[j] -= C * fine << BitResolution;
                }
                else
                {
                    // A single bin needs only a sign, one bit per channel; everything above that
                    // is excess.
                    excess = std::max(0, bit - (C << BitResolution));
                    bits[j] = bit - excess;
                    fineBits[j] = 0;
                    finePriority[j] = 1;
                }
                if (excess > 0)
                {
                    // Excess buys more fine bits before it moves on. Stereo with an excess of 40
                    // gets 40 >> 4 = 2 bits per channel, which costs 32, and 8 go to the next
                    // band.
                    const int32_t extraFine = std::min(excess >> (stereo + BitResolution), MaxFineBits - fineBits[j]);
                    fineBits[j] += extraFine;
                    const int32_t extraBits = extraFine * C << BitResolution;
                    // balance still holds what came in from the band below, so only the excess
                    // that arose in this band is compared.
                    finePriority[j] = extraBits >= excess - balance ? 1 : 0;
                    excess -= extraBits;
                }
                balance = excess;
            }
            *balanceOut = balance;
            // Skipped bands spend all they kept on fine energy.
            for (; j < end; ++j)
            {
                // j goes on from coded. Such a band holds either the floor, giving one fine bit
                // per channel, or nothing, which gives none and priority 1.
                fineBits[j] = bits[j] >> stereo >> BitResolution;
                bits[j] = 0;
                finePriority[j] = fineBits[j] < 1 ? 1 : 0;
            }
            // One past the last band with shape bits; bands from here up to end are filled without
            // pulses.
            return coded;
        }
    }

    // Sets side-information bits aside, picks the two neighbouring rows of the static table that
    // enclose the budget, and leaves the mix between them to InterpolateBits. total, offsets and
    // caps are in eighths of a bit. From the range decoder come, in this order, the skip flags,
    // the intensity band and the dual stereo flag, each only if its bits could be reserved.
    int32_t ComputeAllocation(RangeDecoder& range, int32_t first, int32_t end, const int32_t* offsets,
                              const int32_t* caps, int32_t trim, int32_t* intensity, int32_t* dualStereo,
                              int32_t total, int32_t* balance, int32_t* shapeBits, int32_t* fineBits,
                              int32_t* finePriority, int32_t C, int32_t LM)
    {
        // An overdrawn frame is treated as one with nothing to give.
        total = std::max(total, 0);
        int32_t skipStart = first;
        // One bit is held back for the flag that ends band skipping, if there is one to hold.
        const int32_t skipReserve = total >= 1 << BitResolution ? 1 << BitResolution : 0;
        total -= skipReserve;
        int32_t intensityReserve = 0;
        int32_t dualStereoReserve = 0;
        if (C == 2)
        {
            // The cost of choosing among all bands. If it cannot be met, both reserves stay 0 and
            // InterpolateBits reports 0 for both stereo parameters without reading.
            intensityReserve = tables::Log2Fraction[end - first];
            if (intensityReserve > total)
                intensityReserve = 0;
            else
            {
                total -= intensityReserve;
                dualStereoReserve = total >= 1 << BitResolution ? 1 << BitResolution : 0;
                total -= dualStereoReserve;
            }
        }
        int32_t bits1[BandCount] = {};
        int32_t bits2[BandCount] = {};
        int32_t threshold[BandCount] = {};
        int32_t trimOffset[BandCount] = {};
        for (int32_t j = first; j < end; ++j)
        {
            // The least worth coding: one bit per channel, or 3/16 bit per bin if that is more.
            // Width 4 at LM 3 is 32 bins, and 768 >> 4 = 48 eighths, or 6 bits.
            threshold[j] = std::max(C << BitResolution, (3 * Width(j) << LM << BitResolution) >> 4);
            // Tilts the allocation. A trim of 5 + LM is neutral; a higher one favours low bands,
            // since the factor end - j - 1 falls to 0 at the last band. Mono, width 4, LM 3, trim
            // 9 and ten bands above give 4 * 1 * 10 * 64 >> 6 = 40 eighths.
            trimOffset[j] = C * Width(j) * (trim - 5 - LM) * (end - j - 1) * (1 << (LM + BitResolution)) >> 6;
            // Single-bin bands gain more from a coarse value per bin.
            if (Width(j) << LM == 1)
                trimOffset[j] -= C << BitResolution;
        }
        // Table entries count 32nds of a bit per bin; the shift by 2 turns them into eighths.
        auto rowBits = [&](int32_t row, int32_t j) {
            return C * Width(j) * tables::StaticAllocation[row * BandCount + j] << LM >> 2;
        };
        // Binary search over rows 1 to 10 for the last one that fits, with the same rule from the
        // top band down that InterpolateBits uses.
        int32_t lo = 1;
        int32_t hi = 10;
        do
        {
            bool done = false;
            int32_t psum = 0;
            const int32_t mid = (lo + hi) >> 1;
            for (int32_t j = end; j-- > first;)
            {
                int32_t bits = rowBits(mid, j);
                if (bits > 0)
                    bits = std::max(0, bits + trimOffset[j]);
                // Added after the clamp at zero, so a negative tilt cannot eat into a band's
                // boost.
                bits += offsets[j];
                if (bits >= threshold[j] || done)
                {
                    done = true;
                    psum += std::min(bits, caps[j]);
                }
                else if (bits >= C << BitResolution)
                    psum += C << BitResolution;
            }
            if (psum > total)
                hi = mid - 1;
            else
                lo = mid + 1;
        } while (lo <= hi);
        // The search leaves lo at the first row that does not fit. Afterwards lo is the last
        // fitting row, 0 to 10, and hi the one above it.
        hi = lo--;
        for (int32_t j = first; j < end; ++j)
        {
            int32_t b1 = rowBits(lo, j);
            // Above the last row the caps stand in as the upper end.
            int32_t b2 = hi >= 11 ? caps[j] : rowBits(hi, j);
            if (b1 > 0)
                b1 = std::max(0, b1 + trimOffset[j]);
            if (b2 > 0)
                b2 = std::max(0, b2 + trimOffset[j]);
            // Row 0 gets no boost, so in the poorest frames boosts fade in with the interpolation
            // weight instead of being granted in full.
            if (lo > 0)
                b1 += offsets[j];
            b2 += offsets[j];
            // The highest boosted band and those below it cannot be skipped. Without boosts
            // skipStart stays at first, which protects the first band alone.
            if (offsets[j] > 0)
                skipStart = j;
            bits1[j] = b1;
            // Stored as a difference and kept non-negative, so a band's bits never fall as the
            // weight rises; the binary search in InterpolateBits depends on that.
            bits2[j] = std::max(0, b2 - b1);
        }
        return InterpolateBits(range, first, end, skipStart, bits1, bits2, threshold, caps, total, balance,
                               skipReserve, intensity, intensityReserve, dualStereo, dualStereoReserve, shapeBits,
                               fineBits, finePriority, C, LM);
    }

    // ---------------------------------------------------------------------- vectors

    void ExpRotation(float* X, int32_t length, int32_t stride, float c, float s)
    {
        // Rotates pairs of values stride apart, first upwards and then downwards, which smears
        // single pulses over their neighbours. The energy is kept as long as c * c + s * s is 1.
        const float ms = -s;
        if (stride == 1)
        {
            // Each step takes the value the one before wrote: held in a register, not memory.
            if (length < 2)
                return;
            // Holds the rotated upper value of the last pair, which is also the lower value of the
            // next.
            float x1 = X[0];
            for (int32_t i = 0; i < length - 1; ++i)
            {
                const float x2 = X[i + 1];
                X[i] = c * x1 + ms * x2;
                x1 = c * x2 + s * x1;
            }
            X[length - 1] = x1;
            if (length < 3)
                return;
            // The downward sweep leaves out the topmost pair, so two values are rotated only once.
            float x2 = X[length - 2];
            for (int32_t i = length - 3; i >= 0; --i)
            {
                const float x1 = X[i];
                X[i + 1] = c * x2 + s * x1;
                x2 = c * x1 + ms * x2;
            }
            X[0] = x2;
            return;
        }
        // Runs no turn when length is at most stride.
        for (int32_t i = 0; i < length - stride; ++i)
        {
            const float x1 = X[i];
            const float x2 = X[i + stride];
            X[i + stride] = c * x2 + s * x1;
            X[i] = c * x1 + ms * x2;
        }
        // Starts one stride lower than the upward sweep ended: for length 8 and stride 2 that one
        // covers i = 0 to 5, this one 3 to 0.
        for (int32_t i = length - 2 * stride - 1; i >= 0; --i)
        {
            const float x1 = X[i];
            const float x2 = X[i + stride];
            X[i + stride] = c * x2 + s * x1;
            X[i] = c * x1 + ms * x2;
        }
    }

    // One level of the Haar transform on stride interleaved sequences of N values each. With the
    // factor 1/sqrt(2) it is its own inverse, so the same function serves both to change the
    // time-frequency resolution and to change it back. With an odd N the last value of each
    // sequence stays as it is.
    void Haar1(float* X, int32_t N, int32_t stride)
    {
        N >>= 1;
        for (int32_t i = 0; i < stride; ++i)
            for (int32_t j = 0; j < N; ++j)
            {
                const float a = 0.70710678f * X[stride * 2 * j + i];
                const float b = 0.70710678f * X[stride * (2 * j + 1) + i];
                X[stride * 2 * j + i] = a + b;
                X[stride * (2 * j + 1) + i] = a - b;
            }
    }

    // Scales X to the length gain: (3, 4) with gain 1 becomes (0.6, 0.8). The tiny starting energy
    // avoids a division by zero, so an all-zero vector stays zero.
    void RenormaliseVector(float* X, int32_t N, float gain)
    {
        float energy = 1e-15f;
        for (int32_t i = 0; i < N; ++i)
            energy += X[i] * X[i];
        const float g = gain / std::sqrt(energy);
        for (int32_t i = 0; i < N; ++i)
            X[i] *= g;
    }

    // Turns mid and side into left and right, each of unit length. X must come in with unit length
    // and Y already scaled by its side gain, because the energies are computed on that basis.
    void StereoMerge(float* X, float* Y, float mid, int32_t N)
    {
        float cross = 0;
        float side = 0;
        for (int32_t j = 0; j < N; ++j)
        {
            cross += Y[j] * X[j];
            side += Y[j] * Y[j];
        }
        cross *= mid;
        // The squared lengths of mid * X - Y and mid * X + Y, found without building the vectors.
        // mid 0.8, side energy 0.36 and no correlation give 1 for both.
        const float left = mid * mid + side - 2 * cross;
        const float right = mid * mid + side + 2 * cross;
        // One channel would nearly cancel out and its gain would explode, so both take the mid
        // shape.
        if (right < 6e-4f || left < 6e-4f)
        {
            std::memcpy(Y, X, sizeof(float) * size_t(N));
            return;
        }
        const float leftGain = 1.0f / std::sqrt(left);
        const float rightGain = 1.0f / std::sqrt(right);
        for (int32_t j = 0; j < N; ++j)
        {
            const float l = mid * X[j];
            const float r = Y[j];
            X[j] = leftGain * (l - r);
            Y[j] = rightGain * (l + r);
        }
    }

    // The exact floor of the root. The two loops correct the floating-point estimate in either
    // direction, and 64-bit products keep (root + 1) squared from wrapping for n near the top of
    // the range. ComputeTheta needs the exact value to find symbol boundaries.
    uint32_t IntegerSquareRoot(uint32_t n)
    {
        uint64_t root = uint64_t(std::sqrt(double(n)));
        while (root * root > n)
            --root;
        while ((root + 1) * (root + 1) <= n)
            ++root;
        return uint32_t(root);
    }

    namespace
    {
        // V(n, k), the size of the pyramid codebook of n positions and k pulses, for every pair with
        // (n + 1)(k + 1) <= PulseTableLimit: the largest codebook the pulse cache allows needs 885
        // such entries. Row n holds k = 0 to PulseTableLimit / (n + 1) - 1. Sizes past 32 bits wrap,
        // but a codebook that fits has only smaller entries below it.
        constexpr uint32_t PulseTableLimit = 1024;

        // Adds up the row lengths so that the array in PulseTable has exactly the size
        // BuildPulseTable fills.
        constexpr uint32_t PulseTableEntries()
        {
            uint32_t total = 0;
            for (uint32_t n = 0; n < PulseTableLimit; ++n)
                total += PulseTableLimit / (n + 1);
            return total;
        }

        // Rows of shrinking length packed into one array, with rowStart giving the beginning of
        // each.
        struct PulseTable
        {
            uint32_t rowStart[PulseTableLimit];
            uint32_t values[PulseTableEntries()];

            // The result may be indexed by k only while (n + 1) * (k + 1) is within
            // PulseTableLimit; beyond that lies the next row.
            const uint32_t* Row(int32_t n) const { return values + rowStart[n]; }
        };

        // Row starts are laid out first, then each row is filled from the one before it.
        PulseTable BuildPulseTable()
        {
            PulseTable t{};
            uint32_t at = 0;
            for (uint32_t n = 0; n < PulseTableLimit; ++n)
            {
                t.rowStart[n] = at;
                at += PulseTableLimit / (n + 1);
            }
            // No positions can hold zero pulses in one way and more in none. Those zeros make
            // DecodePulses put all remaining pulses into the last position.
            for (uint32_t k = 0; k < PulseTableLimit; ++k)
                t.values[k] = k == 0 ? 1 : 0;
            for (uint32_t n = 1; n < PulseTableLimit; ++n)
            {
                uint32_t* row = t.values + t.rowStart[n];
                const uint32_t* above = t.values + t.rowStart[n - 1];
                row[0] = 1;
                // V(n, k) = V(n, k - 1) + V(n - 1, k) + V(n - 1, k - 1). So V(2, 2) = 4 + 2 + 2 =
                // 8: four vectors with both pulses in one place and four with one in each. The row
                // above is at least as long, so above[k] exists.
                for (uint32_t k = 1; k < PulseTableLimit / (n + 1); ++k)
                    row[k] = row[k - 1] + above[k] + above[k - 1];
            }
            return t;
        }

        const PulseTable& GetPulseTable()
        {
            // Built by the first call; initialisation of a local static happens once even if
            // several threads arrive together.
            static const PulseTable table = BuildPulseTable();
            return table;
        }
    }

    // Reads one codebook index and unfolds it into N signed counts whose magnitudes add up to K.
    // Returns the sum of their squares, which DecodeShape uses for scaling.
    uint32_t DecodePulses(RangeDecoder& range, int32_t N, int32_t K, int32_t* pulses)
    {
        // A pair outside the table reads nothing and yields an all-zero vector with energy 0.
        if (N < 1 || K < 1 || int64_t(N + 1) * (K + 1) > PulseTableLimit)
        {
            for (int32_t j = 0; j < N; ++j)
                pulses[j] = 0;
            return 0;
        }
        const PulseTable& table = GetPulseTable();
        // For N = 2 and K = 1 there are four codewords: indices 0 to 3 give (1, 0), (0, 1), (0,
        // -1) and (-1, 0).
        uint64_t i = range.DecodeUniform(table.Row(N)[K]);
        int32_t k = K;
        uint32_t energy = 0;
        const uint32_t* upper = table.Row(N);
        for (int32_t j = 0; j < N; ++j)
        {
            const uint32_t* lower = table.Row(N - j - 1);
            // The number of codewords whose value here is not negative: all those with zero here
            // plus half of the others. Indices from p on are the negative ones.
            uint64_t p = (uint64_t(lower[k]) + upper[k]) / 2;
            // The sign without a branch: it is as likely one way as the other.
            const uint64_t negative = uint64_t(0) - uint64_t(i >= p);
            i -= p & negative;
            // negative is all zeros or all ones, so this gives 1 or -1.
            const int32_t sign = int32_t(negative) | 1;
            const int32_t k0 = k;
            // p moves to the start of the block with no pulse here. While that lies beyond i, one
            // more pulse goes to this position and p steps back over the next block.
            p -= lower[k];
            while (p > i)
            {
                --k;
                p -= lower[k];
            }
            pulses[j] = sign * (k0 - k);
            energy += uint32_t((k0 - k) * (k0 - k));
            // Leaves the index within the chosen block, which codes the remaining positions with k
            // pulses.
            i -= p;
            upper = lower;
        }
        return energy;
    }

    // Decodes a pulse vector, scales it to the length gain and spreads it if it is sparse. Returns
    // the collapse mask: bit b is set if block b received a pulse.
    uint32_t DecodeShape(RangeDecoder& range, float* X, int32_t N, int32_t K, int32_t spreading, int32_t B,
                         float gain)
    {
        // One count per bin, so N may be at most 176.
        int32_t pulses[176];
        const uint32_t energy = DecodePulses(range, N, K, pulses);
        // Without pulses the gain is 0 rather than a division by zero.
        const float g = energy > 0 ? gain / std::sqrt(float(energy)) : 0.0f;
        for (int32_t i = 0; i < N; ++i)
            X[i] = g * float(pulses[i]);

        // Spreading applies only with fewer pulses than half the bins; spreading 0 switches it
        // off, which also keeps the table index from going below 0.
        if (2 * K < N && spreading != 0)
        {
            const int32_t factor = tables::SpreadFactors[spreading - 1];
            // More pulses mean a smaller angle. With N = 16 and factor * K = 16 the gain is 0.5
            // and theta 0.125, an angle of 11.25 degrees: c is about 0.981 and s about 0.195.
            const float spreadGain = float(N) / float(N + factor * K);
            const float theta = 0.5f * (spreadGain * spreadGain);
            const float c = float(std::cos(0.5 * 3.14159265358979323846 * theta));
            const float s = float(std::cos(0.5 * 3.14159265358979323846 * (1.0f - theta)));
            int32_t stride2 = 0;
            // Blocks of at least 8 bins are also rotated over a wide stride, near the square root
            // of the block length. For N = 32 and B = 1 the loop stops at 6, since 5 * 6 = 30 is
            // below 32 and 6 * 7 = 42 is not.
            if (N >= 8 * B)
            {
                stride2 = 1;
                while ((stride2 * stride2 + stride2) * B + (B >> 2) < N)
                    ++stride2;
            }
            const int32_t length = N / B;
            // Each block is rotated on its own, so no energy leaks into a block without pulses and
            // the mask below stays true.
            for (int32_t b = 0; b < B; ++b)
            {
                // The wide rotation comes first and with s and c exchanged; the two do not
                // commute, so their order matters.
                if (stride2 > 0)
                    ExpRotation(X + b * length, length, stride2, s, c);
                ExpRotation(X + b * length, length, 1, c, s);
            }
        }

        // A single block counts as filled without a look at the pulses.
        if (B <= 1)
            return 1;
        const int32_t length = N / B;
        uint32_t mask = 0;
        for (int32_t b = 0; b < B; ++b)
        {
            int32_t any = 0;
            for (int32_t j = 0; j < length; ++j)
                any |= pulses[b * length + j];
            if (any != 0)
                mask |= 1u << b;
        }
        return mask;
    }

    namespace
    {
        // ------------------------------------------------------------------ bands

        struct BandState
        {
            // What the band decoders share. DecodeBands sets band, tfChange and remainingBits anew
            // for each band, while the seed runs on through the whole frame.
            const FrameContext* frame;
            RangeDecoder* range;
            int32_t band;
            // Above 0 it joins short blocks for finer frequency resolution, below 0 it divides
            // blocks for finer time resolution.
            int32_t tfChange;
            // Eighths of a bit still available to the current band. It may dip below zero until
            // DecodePartition lowers its pulse count.
            int32_t remainingBits;
            uint32_t seed;
        };

        // The outcome of ComputeTheta. itheta measures the angle between the halves, 0 to 16384
        // for a quarter turn; imid and iside are its cosine and sine in Q15. delta tells how many
        // more eighths of a bit the second half should get than the first, and used is what
        // decoding the angle cost.
        struct Split
        {
            int32_t inverted;
            int32_t imid;
            int32_t iside;
            int32_t delta;
            int32_t itheta;
            int32_t used;
        };

        // Q15 products of 16-bit values, rounded, as the reference arithmetic takes them.
        int32_t FracMul16(int32_t a, int32_t b) { return (16384 + int32_t(int16_t(a)) * int16_t(b)) >> 15; }

        // Cosine in Q15 of an angle where 16384 is a quarter turn: 8192 gives 23171. Integer only,
        // because bit budgets are derived from it and must come out the same on every machine.
        int32_t BitExactCos(int32_t x)
        {
            const int32_t tmp = (4096 + x * x) >> 13;
            int32_t x2 = int16_t(tmp);
            x2 = int16_t((32767 - x2) + FracMul16(x2, -7651 + FracMul16(x2, 8277 + FracMul16(-626, x2))));
            return 1 + x2;
        }

        // log2(isin / icos) in steps of 1/2048. Both values are shifted up to 15 significant bits,
        // the shifts give the whole part and a polynomial the fraction. Equal arguments give 0.
        int32_t BitExactLog2Tan(int32_t isin, int32_t icos)
        {
            const int32_t lc = RangeDecoder::SignificantBits(uint32_t(icos));
            const int32_t ls = RangeDecoder::SignificantBits(uint32_t(isin));
            icos <<= 15 - lc;
            isin <<= 15 - ls;
            return (ls - lc) * (1 << 11) + FracMul16(isin, FracMul16(isin, -2597) + 7932) -
                   FracMul16(icos, FracMul16(icos, -2597) + 7932);
        }

        // The value f of a symbol of total ft, before its interval is known.
        uint32_t DecodeValue(RangeDecoder& range, uint32_t ft)
        {
            // DecodeUpdate uses this scale, so the two calls belong together, with the same ft and
            // no other read between them.
            range.scale = range.range / ft;
            const uint32_t s = range.value / range.scale;
            // Symbols are counted down from the top of the range. The minimum catches quotients
            // that rounding pushed to ft or above, so the result lies in 0 to ft - 1.
            return ft - std::min(s + 1, ft);
        }

        // Narrows the decoder to the interval fl to fh. The lowest symbol, with fl 0, also takes
        // the part of the range that the division in DecodeValue left over.
        void DecodeUpdate(RangeDecoder& range, uint32_t fl, uint32_t fh, uint32_t ft)
        {
            const uint32_t s = range.scale * (ft - fh);
            range.value -= s;
            range.range = fl > 0 ? range.scale * (fh - fl) : range.range - s;
            range.Normalize();
        }

        // The cost list for a band at one split level. LM can be -1 after splitting, hence the +
        // 1. The first byte is the highest index in the list; the entries after it hold costs less
        // one.
        const uint8_t* Cache(int32_t LM, int32_t band)
        {
            const int16_t index = tables::CacheIndex[(LM + 1) * BandCount + band];
            return tables::CacheBits + (index < 0 ? 0 : index);
        }

        // Binary search for the entry whose cost is nearest to bits; on a tie the cheaper one
        // wins. bits is lowered by one to match the stored form, in which zero pulses count as -1.
        int32_t BitsToPseudoPulses(int32_t band, int32_t LM, int32_t bits)
        {
            const uint8_t* cache = Cache(LM, band);
            int32_t lo = 0;
            int32_t hi = cache[0];
            --bits;
            for (int32_t i = 0; i < 6; ++i)
            {
                const int32_t mid = (lo + hi + 1) >> 1;
                if (int32_t(cache[mid]) >= bits)
                    hi = mid;
                else
                    lo = mid;
            }
            return bits - (lo == 0 ? -1 : int32_t(cache[lo])) <= int32_t(cache[hi]) - bits ? lo : hi;
        }

        // The true cost of an index: the stored value plus one, or nothing for no pulses.
        int32_t PseudoPulsesToBits(int32_t band, int32_t LM, int32_t q)
        {
            return q == 0 ? 0 : Cache(LM, band)[q] + 1;
        }

        // Exact up to 15, then eight steps per doubling: 16 gives 16, 17 gives 18, 24 gives 32.
        int32_t PulseCount(int32_t q) { return q < 8 ? q : (8 + (q & 7)) << ((q >> 3) - 1); }

        // Decodes how the energy divides between two halves, which are mid and side if stereo is
        // set and otherwise the lower and upper part of a partition. The cost comes off *b here,
        // but callers must take split.used off remainingBits themselves. The low B bits of *fill
        // belong to the first half, the next B to the second.
        void ComputeTheta(BandState& state, Split& split, int32_t N, int32_t* b, int32_t B, int32_t B0, int32_t LM,
                          bool stereo, uint32_t* fill)
        {
            RangeDecoder& range = *state.range;
            const int32_t pulseCap = tables::LogWidth[state.band] + LM * (1 << BitResolution);
            const int32_t offset = (pulseCap >> 1) - (stereo && N == 2 ? 16 : 4);
            // The number of angle steps.
            int32_t qn;
            {
                // Degrees of freedom of both halves together; a two-bin stereo pair has one less,
                // as its side follows from its mid up to a sign.
                int32_t N2 = 2 * N - 1;
                if (stereo && N == 2)
                    --N2;
                // The angle's share in eighths of a bit, limited so that pulseCap and four bits
                // remain for the shapes, and to eight bits at most.
                int32_t qb = DivideTowardsZero(*b + N2 * offset, N2);
                qb = std::min(*b - pulseCap - (4 << BitResolution), qb);
                qb = std::min(8 << BitResolution, qb);
                static constexpr int16_t Exp2Table[8] = {16384, 17866, 19483, 21247, 23170, 25267, 27554, 30048};
                // Less than half a bit allows only one step, so no angle is read.
                if (qb < (1 << BitResolution >> 1))
                    qn = 1;
                else
                {
                    // 2 to the power qb / 8, rounded to an even number so that the middle angle is
                    // itself a step. For qb = 20: 23170 >> 12 = 5, which becomes 6.
                    qn = Exp2Table[qb & 7] >> (14 - (qb >> BitResolution));
                    qn = (qn + 1) >> 1 << 1;
                }
            }
            // From the intensity band on no angle is sent, only perhaps an inversion flag.
            if (stereo && state.band >= state.frame->intensity)
                qn = 1;
            int32_t itheta = 0;
            int32_t inverted = 0;
            const int32_t tell = range.TellFraction();
            if (qn != 1)
            {
                if (stereo && N > 2)
                {
                    // Steps up to the middle have weight 3, the later ones weight 1. For qn = 8,
                    // x0 is 4 and ft is 19: a value of 13 gives step 4, and 16 gives step 6 with
                    // the interval 16 to 17.
                    const int32_t p0 = 3;
                    const int32_t x0 = qn / 2;
                    const uint32_t ft = uint32_t(p0 * (x0 + 1) + x0);
                    const int32_t fs = int32_t(DecodeValue(range, ft));
                    const int32_t x = fs < (x0 + 1) * p0 ? fs / p0 : x0 + 1 + (fs - (x0 + 1) * p0);
                    const uint32_t fl = uint32_t(x <= x0 ? p0 * x : (x - 1 - x0) + (x0 + 1) * p0);
                    const uint32_t fh = uint32_t(x <= x0 ? p0 * (x + 1) : (x - x0) + (x0 + 1) * p0);
                    DecodeUpdate(range, fl, fh, ft);
                    itheta = x;
                }
                else if (B0 > 1 || stereo)
                    itheta = int32_t(range.DecodeUniform(uint32_t(qn + 1)));
                else
                {
                    // Triangular weights with the peak in the middle: for qn = 8 they are 1 2 3 4
                    // 5 4 3 2 1, which add up to 25. A value of 7 lies in the rising part: the
                    // root of 57 is 7, so the step is 3, starting at 6 with weight 4. The other
                    // branch does the same, counted from the top.
                    const int32_t half = qn >> 1;
                    const uint32_t ft = uint32_t((half + 1) * (half + 1));
                    const uint32_t fm = DecodeValue(range, ft);
                    uint32_t fl;
                    uint32_t fs;
                    if (fm < uint32_t(half * (half + 1) >> 1))
                    {
                        itheta = int32_t((IntegerSquareRoot(8 * fm + 1) - 1) >> 1);
                        fs = uint32_t(itheta + 1);
                        fl = uint32_t(itheta * (itheta + 1) >> 1);
                    }
                    else
                    {
                        itheta = int32_t((2 * (qn + 1) - int32_t(IntegerSquareRoot(8 * (ft - fm - 1) + 1))) >> 1);
                        fs = uint32_t(qn + 1 - itheta);
                        fl = ft - uint32_t((qn + 1 - itheta) * (qn + 2 - itheta) >> 1);
                    }
                    DecodeUpdate(range, fl, fl + fs, ft);
                }
                // Brings the step to the fixed angle scale: step 3 of 8 becomes 6144.
                itheta = int32_t(uint32_t(itheta) * 16384u / uint32_t(qn));
            }
            else if (stereo)
            {
                // The inversion flag is present only if more than two bits are left both in this
                // budget and in the band.
                if (*b > 2 << BitResolution && state.remainingBits > 2 << BitResolution)
                    inverted = int32_t(range.DecodeBit(2));
                // Dropped only after it was read, so the range decoder stays in step.
                if (state.frame->ignoreInversion)
                    inverted = 0;
                itheta = 0;
            }
            // The actual cost, taken from the decoder's own count and not from the estimate qb.
            const int32_t used = range.TellFraction() - tell;
            *b -= used;

            int32_t imid;
            int32_t iside;
            int32_t delta;
            // All energy is in the first half. The second half's fill bits are cleared, and the
            // extreme delta steers the whole budget to the first. The next case mirrors this.
            if (itheta == 0)
            {
                imid = 32767;
                iside = 0;
                *fill &= (1u << B) - 1;
                delta = -16384;
            }
            else if (itheta == 16384)
            {
                imid = 0;
                iside = 32767;
                *fill &= ((1u << B) - 1) << B;
                delta = 16384;
            }
            else
            {
                imid = BitExactCos(itheta);
                iside = BitExactCos(16384 - itheta);
                // (N - 1) times log2(side / mid), in eighths. With N = 9 and a side half as strong
                // as the mid it is about -64, which gives the mid 8 bits more.
                delta = FracMul16((N - 1) << 7, BitExactLog2Tan(iside, imid));
            }
            split = {inverted, imid, iside, delta, itheta, used};
        }

        // A lone bin has only a sign: one raw bit per channel while a whole bit remains, else
        // positive. The value is always 1 or -1, and the fold output comes from X alone.
        uint32_t DecodeSingleBin(BandState& state, float* X, float* Y, float* foldOut)
        {
            float* x = X;
            for (int c = 0; c < (Y != nullptr ? 2 : 1); ++c)
            {
                uint32_t sign = 0;
                if (state.remainingBits >= 1 << BitResolution)
                {
                    sign = state.range->ReadRawBits(1);
                    state.remainingBits -= 1 << BitResolution;
                }
                x[0] = sign != 0 ? -1.0f : 1.0f;
                x = Y;
            }
            if (foldOut != nullptr)
                foldOut[0] = X[0];
            return 1;
        }

        // Decodes N bins with b eighths of a bit. A budget too large for the codebook is split in
        // two by an angle and each half decoded recursively; otherwise pulses, folding or noise
        // fill the piece. The result has the length gain, and the returned mask has one bit for
        // each of the B blocks.
        uint32_t DecodePartition(BandState& state, float* X, int32_t N, int32_t b, int32_t B, const float* fold,
                                 int32_t LM, float gain, uint32_t fill)
        {
            const int32_t B0 = B;
            const uint8_t* cache = Cache(LM, state.band);
            // cache[cache[0]] is the dearest codebook at this size. Splitting starts once the
            // budget is more than 1.5 bits above it, and stops at LM -1 or two bins.
            if (LM != -1 && b > cache[cache[0]] + 12 && N > 2)
            {
                N >>= 1;
                float* Y = X + N;
                --LM;
                // A single block has one fill bit, which is doubled so that both halves have their
                // own.
                if (B == 1)
                    fill = (fill & 1) | (fill << 1);
                B = (B + 1) >> 1;
                Split split;
                ComputeTheta(state, split, N, &b, B, B0, LM, false, &fill);
                const float mid = (1.0f / 32768) * float(split.imid);
                const float side = (1.0f / 32768) * float(split.iside);
                int32_t delta = split.delta;
                // Low-energy short blocks get more than their share.
                if (B0 > 1 && (split.itheta & 0x3fff) != 0)
                {
                    // Above 8192 the first half is the weaker one: shrinking the positive delta
                    // gives it bits. Otherwise delta is raised, but not past zero, in favour of
                    // the second half. LM has already been lowered here.
                    if (split.itheta > 8192)
                        delta -= delta >> (4 - LM);
                    else
                        delta = std::min(0, delta + (N << BitResolution >> (5 - LM)));
                }
                // Makes the halves differ by delta where b allows it; neither falls below 0 and
                // together they are exactly b.
                int32_t mbits = std::max(0, std::min(b, (b - delta) / 2));
                int32_t sbits = b - mbits;
                state.remainingBits -= split.used;
                const float* fold2 = fold != nullptr ? fold + N : nullptr;
                int32_t rebalance = state.remainingBits;
                uint32_t mask;
                // The half with more bits goes first, so that what it leaves can still help the
                // other. Of an unspent 40 eighths, 24 are kept back and 16 passed on, unless the
                // other half has no energy at all.
                if (mbits >= sbits)
                {
                    mask = DecodePartition(state, X, N, mbits, B, fold, LM, gain * mid, fill);
                    rebalance = mbits - (rebalance - state.remainingBits);
                    if (rebalance > 3 << BitResolution && split.itheta != 0)
                        sbits += rebalance - (3 << BitResolution);
                    // The second half's blocks come later in time, so its mask moves up by half
                    // the block count. With one block the shift is 0 and both halves share the
                    // bit.
                    mask |= DecodePartition(state, Y, N, sbits, B, fold2, LM, gain * side, fill >> B) << (B0 >> 1);
                }
                else
                {
                    mask = DecodePartition(state, Y, N, sbits, B, fold2, LM, gain * side, fill >> B) << (B0 >> 1);
                    rebalance = sbits - (rebalance - state.remainingBits);
                    if (rebalance > 3 << BitResolution && split.itheta != 16384)
                        mbits += rebalance - (3 << BitResolution);
                    mask |= DecodePartition(state, X, N, mbits, B, fold, LM, gain * mid, fill);
                }
                return mask;
            }

            int32_t q = BitsToPseudoPulses(state.band, LM, b);
            int32_t cost = PseudoPulsesToBits(state.band, LM, q);
            state.remainingBits -= cost;
            // The nearest cost may exceed what is left in the band, so pulses are given up until
            // it fits. Each turn refunds the old cost before charging the new one.
            while (state.remainingBits < 0 && q > 0)
            {
                state.remainingBits += cost;
                --q;
                cost = PseudoPulsesToBits(state.band, LM, q);
                state.remainingBits -= cost;
            }
            if (q != 0)
                return DecodeShape(*state.range, X, N, PulseCount(q), state.frame->spreading, B, gain);

            const uint32_t blockMask = uint32_t((uint64_t(1) << B) - 1);
            fill &= blockMask;
            // Every source block is empty, so the piece stays silent and reports 0, which lets
            // AntiCollapse find it later.
            if (fill == 0)
            {
                std::memset(X, 0, sizeof(float) * size_t(N));
                return 0;
            }
            uint32_t mask;
            if (fold == nullptr)
            {
                // No source to fold from: plain noise from the top 12 bits of the seed. Its scale
                // does not matter, since it is normalised below.
                for (int32_t j = 0; j < N; ++j)
                {
                    state.seed = NextSeed(state.seed);
                    X[j] = float(int32_t(state.seed) >> 20);
                }
                mask = blockMask;
            }
            else
            {
                // Folded, with a little noise about 48 dB down.
                for (int32_t j = 0; j < N; ++j)
                {
                    state.seed = NextSeed(state.seed);
                    const float tmp = (state.seed & 0x8000) != 0 ? 1.0f / 256 : -1.0f / 256;
                    X[j] = fold[j] + tmp;
                }
                // Only blocks whose source had content count as filled, in spite of the added
                // noise.
                mask = fill;
            }
            RenormaliseVector(X, N, gain);
            return mask;
        }

        // Reorders bins from interleaved, where bin j of all blocks lie side by side, to one block
        // after another. With hadamard set the blocks are also put into the sequence given by
        // Order, whose part for a stride starts at stride - 2: 0, 2, 6 and 14 for 2, 4, 8 and 16.
        void DeinterleaveHadamard(float* X, int32_t N0, int32_t stride, bool hadamard)
        {
            static constexpr int32_t Order[30] = {1, 0, 3, 0, 2, 1, 7, 0, 4, 3, 6, 1, 5, 2, 15,
                                                  0, 8, 7, 12, 3, 11, 4, 14, 1, 9, 6, 13, 2, 10, 5};
            float tmp[960];
            const int32_t N = N0 * stride;
            if (hadamard)
            {
                const int32_t* order = Order + stride - 2;
                for (int32_t i = 0; i < stride; ++i)
                    for (int32_t j = 0; j < N0; ++j)
                        tmp[order[i] * N0 + j] = X[j * stride + i];
            }
            else
                for (int32_t i = 0; i < stride; ++i)
                    for (int32_t j = 0; j < N0; ++j)
                        tmp[i * N0 + j] = X[j * stride + i];
            std::memcpy(X, tmp, sizeof(float) * size_t(N));
        }

        // The exact inverse of DeinterleaveHadamard. Both tables must stay equal, or blocks return
        // to the wrong place.
        void InterleaveHadamard(float* X, int32_t N0, int32_t stride, bool hadamard)
        {
            static constexpr int32_t Order[30] = {1, 0, 3, 0, 2, 1, 7, 0, 4, 3, 6, 1, 5, 2, 15,
                                                  0, 8, 7, 12, 3, 11, 4, 14, 1, 9, 6, 13, 2, 10, 5};
            float tmp[960];
            const int32_t N = N0 * stride;
            if (hadamard)
            {
                const int32_t* order = Order + stride - 2;
                for (int32_t i = 0; i < stride; ++i)
                    for (int32_t j = 0; j < N0; ++j)
                        tmp[j * stride + i] = X[order[i] * N0 + j];
            }
            else
                for (int32_t i = 0; i < stride; ++i)
                    for (int32_t j = 0; j < N0; ++j)
                        tmp[j * stride + i] = X[i * N0 + j];
            std::memcpy(X, tmp, sizeof(float) * size_t(N));
        }

        // A whole mono band with its time-frequency changes.
        uint32_t DecodeMonoBand(BandState& state, float* X, int32_t N, int32_t b, int32_t B, const float* fold,
                                int32_t LM, float* foldOut, float gain, uint32_t fill)
        {
            // The fold source is first brought to the resolution the band was coded in; after
            // decoding, X is taken back to the frame's own resolution, and the masks follow each
            // step.
            const int32_t N0 = N;
            int32_t NB = N / B;
            const int32_t B0Start = B;
            const bool longBlocks = B0Start == 1;
            int32_t tfChange = state.tfChange;
            if (N == 1)
                return DecodeSingleBin(state, X, nullptr, foldOut);

            const int32_t recombine = tfChange > 0 ? tfChange : 0;
            float scratch[960];
            float* source = nullptr;
            if (fold != nullptr)
            {
                // The steps below write in place, and later bands still fold from the same buffer,
                // so they work on a copy. Without such a step the buffer is only read.
                if (recombine != 0 || ((NB & 1) == 0 && tfChange < 0) || B0Start > 1)
                {
                    std::memcpy(scratch, fold, sizeof(float) * size_t(N));
                    source = scratch;
                }
                else
                    source = const_cast<float*>(fold);
            }
            static constexpr uint8_t Interleave[16] = {0, 1, 1, 1, 2, 3, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3};
            for (int32_t k = 0; k < recombine; ++k)
            {
                if (source != nullptr)
                    Haar1(source, N >> k, 1 << k);
                // Joins neighbouring blocks in pairs; a joined block counts as filled if either
                // was. 0x0F becomes 3.
                fill = Interleave[fill & 0xF] | Interleave[fill >> 4] << 2;
            }
            B >>= recombine;
            NB <<= recombine;
            int32_t timeDivide = 0;
            // Each turn doubles the blocks and halves their length. It stops early at an odd
            // length, so timeDivide counts the steps really made, for undoing them later.
            while ((NB & 1) == 0 && tfChange < 0)
            {
                if (source != nullptr)
                    Haar1(source, NB, B);
                fill |= fill << B;
                B <<= 1;
                NB >>= 1;
                ++timeDivide;
                ++tfChange;
            }
            const int32_t B0 = B;
            const int32_t NB0 = NB;
            // Shifting by recombine restores the number of short blocks the bins are interleaved
            // by.
            if (B0 > 1 && source != nullptr)
                DeinterleaveHadamard(source, NB >> recombine, B0 << recombine, longBlocks);

            uint32_t mask = DecodePartition(state, X, N, b, B, source, LM, gain, fill);

            // Undone in reverse: the block order first, then the time divisions, then the joined
            // blocks.
            if (B0 > 1)
                InterleaveHadamard(X, NB >> recombine, B0 << recombine, longBlocks);
            NB = NB0;
            B = B0;
            for (int32_t k = 0; k < timeDivide; ++k)
            {
                B >>= 1;
                NB <<= 1;
                // Two blocks merge into one, which counts as filled if either was.
                mask |= mask >> B;
                Haar1(X, NB, B);
            }
            static constexpr uint8_t Deinterleave[16] = {0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                                                         0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};
            for (int32_t k = 0; k < recombine; ++k)
            {
                // Each joined block becomes two again, both with its bit: 0101 becomes 00110011.
                mask = Deinterleave[mask & 0xF];
                Haar1(X, N0 >> k, 1 << k);
            }
            B <<= recombine;
            if (foldOut != nullptr)
            {
                // A unit vector has less energy per bin the wider the band. The root brings all
                // bands to the same level per bin, so a source that spans several bands is not
                // lopsided.
                const float n = std::sqrt(float(N0));
                for (int32_t j = 0; j < N0; ++j)
                    foldOut[j] = n * X[j];
            }
            return mask & uint32_t((uint64_t(1) << B) - 1);
        }

        // Decodes a band as mid and side and merges them into left and right. Only the mid folds
        // and writes foldOut.
        uint32_t DecodeStereoBand(BandState& state, float* X, float* Y, int32_t N, int32_t b, int32_t B,
                                  const float* fold, int32_t LM, float* foldOut, uint32_t fill)
        {
            if (N == 1)
                return DecodeSingleBin(state, X, Y, foldOut);
            // ComputeTheta may clear bits in fill, while the two-bin case needs the mask as it
            // came in.
            const uint32_t originalFill = fill;
            Split split;
            ComputeTheta(state, split, N, &b, B, B, LM, true, &fill);
            const float mid = (1.0f / 32768) * float(split.imid);
            const float side = (1.0f / 32768) * float(split.iside);
            uint32_t mask;
            if (N == 2)
            {
                // Mid and side are orthogonal: one bit codes the side.
                int32_t mbits = b;
                int32_t sbits = 0;
                if (split.itheta != 0 && split.itheta != 16384)
                    sbits = 1 << BitResolution;
                mbits -= sbits;
                // The stronger of the two is decoded in full, and the other is derived from it.
                const bool swap = split.itheta > 8192;
                state.remainingBits -= split.used + sbits;
                float* x2 = swap ? Y : X;
                float* y2 = swap ? X : Y;
                int32_t sign = 0;
                if (sbits != 0)
                    sign = int32_t(state.range->ReadRawBits(1));
                sign = 1 - 2 * sign;
                mask = DecodeMonoBand(state, x2, N, mbits, B, fold, LM, foldOut, 1.0f, originalFill);
                // The other vector turned by 90 degrees: (a, b) gives (-b, a) or, with the sign
                // bit set, (b, -a).
                y2[0] = float(-sign) * x2[1];
                y2[1] = float(sign) * x2[0];
                X[0] *= mid;
                X[1] *= mid;
                Y[0] *= side;
                Y[1] *= side;
                // Mid minus side is left, mid plus side is right. As both are orthogonal, the
                // results already have about unit length and StereoMerge is not needed.
                float tmp = X[0];
                X[0] = tmp - Y[0];
                Y[0] = tmp + Y[0];
                tmp = X[1];
                X[1] = tmp - Y[1];
                Y[1] = tmp + Y[1];
            }
            else
            {
                int32_t mbits = std::max(0, std::min(b, (b - split.delta) / 2));
                int32_t sbits = b - mbits;
                state.remainingBits -= split.used;
                int32_t rebalance = state.remainingBits;
                if (mbits >= sbits)
                {
                    mask = DecodeMonoBand(state, X, N, mbits, B, fold, LM, foldOut, 1.0f, fill);
                    rebalance = mbits - (rebalance - state.remainingBits);
                    if (rebalance > 3 << BitResolution && split.itheta != 0)
                        sbits += rebalance - (3 << BitResolution);
                    // The masks DecodeBands passes use only the low B bits, so fill >> B is 0 and
                    // a side without pulses comes out silent. The mid is decoded at gain 1 and the
                    // side at its own gain, as StereoMerge expects.
                    mask |= DecodeMonoBand(state, Y, N, sbits, B, nullptr, LM, nullptr, side, fill >> B);
                }
                else
                {
                    mask = DecodeMonoBand(state, Y, N, sbits, B, nullptr, LM, nullptr, side, fill >> B);
                    rebalance = sbits - (rebalance - state.remainingBits);
                    if (rebalance > 3 << BitResolution && split.itheta != 16384)
                        mbits += rebalance - (3 << BitResolution);
                    mask |= DecodeMonoBand(state, X, N, mbits, B, fold, LM, foldOut, 1.0f, fill);
                }
            }
            if (N != 2)
                StereoMerge(X, Y, mid, N);
            if (split.inverted != 0)
                for (int32_t j = 0; j < N; ++j)
                    Y[j] = -Y[j];
            return mask;
        }
    }

    // Decodes all bands in rising order into X and, for stereo, Y. Each band may fold from lower
    // ones, so the order is fixed. Writes C collapse masks per band and hands the advanced noise
    // seed back through the frame.
    void DecodeBands(const FrameContext& frame, float* X, float* Y, uint8_t* collapseMasks)
    {
        const int32_t M = 1 << frame.LM;
        // A transient frame has M interleaved short blocks, any other a single long one.
        const int32_t B = frame.transient ? M : 1;
        const int32_t C = frame.C;
        const int32_t first = frame.first;
        const int32_t end = frame.end;
        // The decoded shapes times sqrt(N), the source of folding, indexed like the spectrum.
        float fold[960];
        float fold2[960];
        std::memset(fold, 0, sizeof(fold));
        std::memset(fold2, 0, sizeof(fold2));
        RangeDecoder& range = *frame.range;
        BandState state{&frame, &range, 0, 0, 0, *frame.seed};
        int32_t balance = frame.balance;
        int32_t dualStereo = frame.dualStereo;
        int32_t foldPosition = 0;
        bool updateFold = true;
        const int32_t firstBin = M * BandEdges[first];
        for (int32_t i = first; i < end; ++i)
        {
            state.band = i;
            const bool last = i == end - 1;
            float* x = X + M * BandEdges[i];
            float* y = Y != nullptr ? Y + M * BandEdges[i] : nullptr;
            const int32_t N = M * BandEdges[i + 1] - M * BandEdges[i];
            const int32_t tell = range.TellFraction();
            // Together with the addition at the loop's end this adds each band's share and takes
            // off its real cost. A band with a share of 80 that moves the count from 100 to 170
            // leaves 10 more for later bands.
            if (i != first)
                balance -= tell;
            const int32_t remaining = frame.totalBits - tell - 1;
            state.remainingBits = remaining;
            int32_t b = 0;
            // Bands from codedBands on have no shape bits; they are filled by folding or noise.
            if (i <= frame.codedBands - 1)
            {
                // A surplus or debt is spread over up to three coded bands: 30 gives this one 10,
                // while the last coded band takes all of it.
                const int32_t currentBalance = DivideTowardsZero(balance, std::min(3, frame.codedBands - i));
                b = std::max(0, std::min(16383, std::min(remaining + 1, frame.shapeBits[i] + currentBalance)));
            }
            // The fold point moves up only if a full N bins lie between the first bin and this
            // band, and only if the band before had more than one bit per bin. A poorly coded band
            // is no good source. 0 means that there is none yet.
            if ((M * BandEdges[i] - N >= firstBin || i == first + 1) && (updateFold || foldPosition == 0))
                foldPosition = i;
            if (i == first + 1)
            {
                // A hybrid frame's second band folds from a copy of the end of its first.
                const int32_t n1 = M * (BandEdges[first + 1] - BandEdges[first]);
                const int32_t n2 = M * (BandEdges[first + 2] - BandEdges[first + 1]);
                if (n2 > n1)
                {
                    // Extends the first band to n2 bins: with n1 = 8 and n2 = 12, bins 4 to 7 are
                    // repeated at 8 to 11. The second band's own output later replaces them.
                    std::memmove(fold + firstBin + n1, fold + firstBin + 2 * n1 - n2, sizeof(float) * size_t(n2 - n1));
                    if (dualStereo != 0)
                        std::memmove(fold2 + firstBin + n1, fold2 + firstBin + 2 * n1 - n2,
                                     sizeof(float) * size_t(n2 - n1));
                }
            }
            state.tfChange = frame.tfChange[i];
            int32_t source = -1;
            uint32_t xMask;
            uint32_t yMask;
            // With the strongest spreading on long blocks and no time division the band gets noise
            // instead of a fold, with all mask bits set.
            if (foldPosition != 0 && (frame.spreading != 3 || B > 1 || state.tfChange < 0))
            {
                // The source is the N bins just below the fold point, but not from before the
                // first decoded bin.
                source = std::max(firstBin, M * BandEdges[foldPosition] - N);
                int32_t foldStart = foldPosition;
                // The two loops find the bands the source touches, so that their masks can be
                // combined. foldEnd stops at i, because higher bands are not decoded yet.
                while (M * BandEdges[--foldStart] > source)
                {
                }
                int32_t foldEnd = foldPosition - 1;
                while (++foldEnd < i && M * BandEdges[foldEnd] < source + N)
                {
                }
                xMask = 0;
                yMask = 0;
                int32_t j = foldStart;
                do
                {
                    xMask |= collapseMasks[j * C];
                    // For mono this is the same entry as the line above.
                    yMask |= collapseMasks[j * C + C - 1];
                } while (++j < foldEnd);
            }
            else
                xMask = yMask = uint32_t((uint64_t(1) << B) - 1);

            if (dualStereo != 0 && i == frame.intensity)
            {
                // Intensity stereo from here on folds from the average of both channels.
                dualStereo = 0;
                for (int32_t j = firstBin; j < M * BandEdges[i]; ++j)
                    fold[j] = 0.5f * (fold[j] + fold2[j]);
            }
            // Nothing folds from the last band, so its output is not kept.
            float* foldOut = last ? nullptr : fold + M * BandEdges[i];
            float* foldOut2 = last ? nullptr : fold2 + M * BandEdges[i];
            if (dualStereo != 0)
            {
                // Dual stereo codes the channels separately, with half the bits and a fold buffer
                // each.
                xMask = DecodeMonoBand(state, x, N, b / 2, B, source >= 0 ? fold + source : nullptr, frame.LM, foldOut,
                                       1.0f, xMask);
                yMask = DecodeMonoBand(state, y, N, b / 2, B, source >= 0 ? fold2 + source : nullptr, frame.LM,
                                       foldOut2, 1.0f, yMask);
            }
            else
            {
                if (y != nullptr)
                    xMask = DecodeStereoBand(state, x, y, N, b, B, source >= 0 ? fold + source : nullptr, frame.LM,
                                             foldOut, xMask | yMask);
                else
                    xMask = DecodeMonoBand(state, x, N, b, B, source >= 0 ? fold + source : nullptr, frame.LM,
                                           foldOut, 1.0f, xMask | yMask);
                // Merged channels share one mask; both entries are still written because later
                // bands read them by channel.
                yMask = xMask;
            }
            collapseMasks[i * C] = uint8_t(xMask);
            collapseMasks[i * C + C - 1] = uint8_t(yMask);
            balance += frame.shapeBits[i] + tell;
            updateFold = b > N << BitResolution;
        }
        *frame.seed = state.seed;
    }

    // Fills each short block whose mask bit is clear with noise of alternating random sign, at a
    // level drawn from the band's earlier energies. It needs the masks DecodeBands wrote and the
    // spectrum still in normalised, interleaved form. The seed is a copy, so the caller's does not
    // move.
    void AntiCollapse(float* X, float* Y, const uint8_t* collapseMasks, int32_t LM, int32_t C, int32_t first,
                      int32_t end, const float* energy, const float* previous1, const float* previous2,
                      const int32_t* shapeBits, uint32_t seed)
    {
        for (int32_t i = first; i < end; ++i)
        {
            const int32_t N0 = Width(i);
            // Eighths of a bit per bin. 63 shape bits over 4 bins at LM 3 give 64 / 4 >> 3 = 2,
            // and a threshold of about 0.42: the better a band is coded, the less noise it may
            // get.
            const int32_t depth = int32_t(uint32_t(1 + shapeBits[i]) / uint32_t(N0)) >> LM;
            const float threshold = 0.5f * std::exp2(-0.125f * float(depth));
            // Turns a level per bin into one that fits a band of unit length.
            const float scale = 1.0f / std::sqrt(float(N0 << LM));
            for (int32_t c = 0; c < C; ++c)
            {
                float prev1 = previous1[c * BandCount + i];
                float prev2 = previous2[c * BandCount + i];
                // Mono still reads the second channel's history and takes the louder one, so both
                // previous arrays need two channels of values.
                if (C == 1)
                {
                    prev1 = std::max(prev1, previous1[BandCount + i]);
                    prev2 = std::max(prev2, previous2[BandCount + i]);
                }
                // The rise over the quieter of two earlier energies, in powers of two. After a
                // jump of 3 the noise level is 2 / 8 = 0.25; a fall counts as no rise.
                const float difference = std::max(0.0f, energy[c * BandCount + i] - std::min(prev1, prev2));
                float r = 2.0f * std::exp2(-difference);
                if (LM == 3)
                    r *= 1.41421356f;
                r = std::min(threshold, r) * scale;
                float* x = (c == 0 ? X : Y) + (BandEdges[i] << LM);
                bool filled = false;
                for (int32_t k = 0; k < 1 << LM; ++k)
                {
                    if ((collapseMasks[i * C + c] & (1u << k)) != 0)
                        continue;
                    for (int32_t j = 0; j < N0; ++j)
                    {
                        seed = NextSeed(seed);
                        // The bins of block k lie 1 << LM apart, as the blocks are interleaved.
                        x[(j << LM) + k] = (seed & 0x8000) != 0 ? r : -r;
                    }
                    filled = true;
                }
                // The added noise made the vector longer, so a changed band is brought back to
                // unit length.
                if (filled)
                    RenormaliseVector(x, N0 << LM, 1.0f);
            }
        }
    }
}
