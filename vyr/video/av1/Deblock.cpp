/*
 * Smooths the edges between transform blocks in the planes of a decoded AV1 frame. DeblockRange
 * walks the 4x4 units of a range for one pass, DeblockEdge decides whether the edge at a unit is
 * filtered and how wide and how strongly, and FilterEdgeSamples gathers four lines of samples, has
 * FilterFourLines filter them and stores them back. Pass 0 takes vertical edges and pass 1
 * horizontal ones; the standard has pass 1 work on the output of pass 0, so the samples it reads
 * must be through pass 0 first. Within a pass, separate ranges touch separate lines of samples.
 */
#include "vyr/video/av1/Deblock.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/FilterFrame.h"
#include "vyr/video/av1/Tables.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

namespace vyr::video::av1
{
    namespace
    {
        // Levels are clamped to this after each adjustment, which also keeps lvl >> 5 at 0 or 1.
        constexpr int32_t DeblockMaxLevel = 63;
        // DeblockEdge rejects sizes at or above these two counts before it uses them as table
        // indices.
        constexpr uint32_t DeblockTxSizeCount = 19;
        constexpr uint32_t DeblockBlockSizeCount = 22;

        bool DeblockHasSse41() noexcept
        {
            // The processor is asked once, on the first call, and the answer is kept.
            static const bool has = __builtin_cpu_supports("sse4.1");
            return has;
        }

        // The mode type of loop_filter_mode_deltas: 0 for the intra modes,
        // GLOBALMV and GLOBAL_GLOBALMV, 1 for the other inter modes.
        int32_t LoopFilterModeType(uint8_t yMode) noexcept
        {
            return (yMode <= 13 || yMode == 16 || yMode == 24) ? 0 : 1;
        }

        // One line of the sample filtering process; t(k) is the sample at
        // offset k from the edge.
        template <typename Tap>
        void FilterOneLine(Tap t, uint32_t plane, const EdgeStrength& strength, uint32_t filterSize,
                           int32_t bitDepth) noexcept
        {
            // Limits are given on the 8-bit scale and shifted up to the sample depth: at 10 bits
            // the shift is 2 and a limit of 5 becomes 20. The depth must be at least 8.
            const int32_t shift = bitDepth - 8;
            // Four samples on each side are read whatever the filter size, so the caller must fill
            // offsets -4 to 3 even for the narrow filter.
            const int32_t q0 = t(0), q1 = t(1), q2 = t(2), q3 = t(3);
            const int32_t p0 = t(-1), p1 = t(-2), p2 = t(-3), p3 = t(-4);
            const int32_t threshBd = strength.thresh << shift;
            // Set when there is a large step right beside the edge on either side. The narrow
            // filter then leaves p1 and q1 alone and lets their difference steer the correction.
            const bool hev = std::abs(p1 - p0) > threshBd || std::abs(q1 - q0) > threshBd;
            // How many samples the tests look at. Chroma stops at 6, three on each side, even
            // where the filter size is 8.
            const uint32_t filterLen = filterSize == 4 ? 4 : plane != 0 ? 6 : filterSize == 8 ? 8 : 16;
            const int32_t limitBd = strength.limit << shift;
            const int32_t blimitBd = strength.blimit << shift;
            // True means the line is left as it is: a step this large is taken for picture
            // content. With p1 = p0 = 100 and q0 = q1 = 110 the last test compares 10 * 2 + 10 / 2
            // = 25 with blimit.
            bool mask = std::abs(p1 - p0) > limitBd || std::abs(q1 - q0) > limitBd ||
                        std::abs(p0 - q0) * 2 + std::abs(p1 - q1) / 2 > blimitBd;
            if (filterLen >= 6)
                mask = mask || std::abs(p2 - p1) > limitBd || std::abs(q2 - q1) > limitBd;
            if (filterLen >= 8)
                mask = mask || std::abs(p3 - p2) > limitBd || std::abs(q3 - q2) > limitBd;
            if (mask)
                return;
            // One step of the 8-bit scale: 1 at 8 bits, 4 at 10 bits.
            const int32_t one = 1 << shift;
            bool flat = false;
            // Flat means that the near samples lie within one step of p0 or q0 on their own side.
            // p3 and q3 count just for luma, since the chroma filter does not reach them.
            if (filterSize >= 8)
            {
                bool m = std::abs(p1 - p0) > one || std::abs(q1 - q0) > one || std::abs(p2 - p0) > one ||
                         std::abs(q2 - q0) > one;
                if (filterLen >= 8)
                    m = m || std::abs(p3 - p0) > one || std::abs(q3 - q0) > one;
                flat = !m;
            }
            bool flat2 = false;
            // Extends the flatness test to offsets -7 to -5 and 4 to 6, the outer samples that the
            // widest filter reads.
            if (filterSize >= 16)
            {
                bool m = false;
                for (int k = 4; k <= 6; ++k)
                    m = m || std::abs(t(-k - 1) - p0) > one || std::abs(t(k) - q0) > one;
                flat2 = !m;
            }
            if (filterSize == 4 || !flat)
            {
                // The narrow filter, in the signed range around the middle value.
                const int32_t low = -(1 << (bitDepth - 1));
                const int32_t high = (1 << (bitDepth - 1)) - 1;
                auto c = [low, high](int32_t v) { return std::clamp(v, low, high); };
                const int32_t middle = 0x80 << shift;
                const int32_t ps1 = p1 - middle, ps0 = p0 - middle, qs0 = q0 - middle, qs1 = q1 - middle;
                // At 8 bits, p1 = p0 = 100 and q0 = q1 = 108 without hev give filter = 24, filter1
                // = 28 >> 3 = 3 and filter2 = 27 >> 3 = 3. That makes p0 103 and q0 105; f = 2
                // then makes p1 102 and q1 106, a ramp in place of the step.
                int32_t filter = hev ? c(ps1 - qs1) : 0;
                filter = c(filter + 3 * (qs0 - ps0));
                // The offsets 4 and 3 round the two sides differently: a filter value of 4 moves
                // q0 by 1 and p0 by 0. Clamping before the shift keeps the sum in the signed
                // sample range.
                const int32_t filter1 = c(filter + 4) >> 3;
                const int32_t filter2 = c(filter + 3) >> 3;
                t(0) = c(qs0 - filter1) + middle;
                t(-1) = c(ps0 + filter2) + middle;
                if (!hev)
                {
                    const int32_t f = (filter1 + 1) >> 1;
                    t(1) = c(qs1 - f) + middle;
                    t(-2) = c(ps1 + f) + middle;
                }
                return;
            }
            // The sum of the weights is 8, or 16 if the outer samples are flat too.
            const int32_t log2Size = (filterSize == 8 || !flat2) ? 3 : 4;
            // n samples change on each side and one more is read. There are 2n + 1 taps, and those
            // within n2 of the centre count twice, so the weights add up to the divisor: 7 + 1 = 8
            // for luma, 5 + 3 = 8 for chroma, 13 + 3 = 16 for the widest.
            const int32_t n = log2Size == 4 ? 6 : plane == 0 ? 3 : 2;
            const int32_t n2 = (log2Size == 3 && plane == 0) ? 0 : 1;
            // Each output must be computed from unfiltered samples, hence the copy. Offset k is
            // stored at k + 8, so -7 to 6 fits the array.
            int32_t in[16];
            for (int32_t k = -(n + 1); k <= n; ++k)
                in[k + 8] = t(k);
            int32_t F[16];
            for (int32_t i = -n; i < n; ++i)
            {
                int32_t sum = 0;
                for (int32_t j = -n; j <= n; ++j)
                {
                    // Positions past the last sample read repeat that sample. For the 8-weight
                    // luma filter at i = -3, offset -4 counts three times, -3 twice, and -2, -1
                    // and 0 once each.
                    const int32_t p = std::clamp(i + j, -(n + 1), n);
                    sum += in[p + 8] * (std::abs(j) <= n2 ? 2 : 1);
                }
                F[i + 8] = (sum + (1 << (log2Size - 1))) >> log2Size;
            }
            for (int32_t i = -n; i < n; ++i)
                t(i) = F[i + 8];
        }

        void FilterFourLinesScalar(int32_t (*taps)[4], uint32_t plane, const EdgeStrength& strength,
                                   uint32_t filterSize, int32_t bitDepth) noexcept
        {
            // Row k + 8 of taps holds offset k, so the edge lies between rows 7 and 8, and the
            // column is the line.
            for (int line = 0; line < 4; ++line)
                FilterOneLine([taps, line](int32_t k) -> int32_t& { return taps[k + 8][line]; }, plane, strength,
                              filterSize, bitDepth);
        }

#pragma GCC push_options
#pragma GCC target("sse4.1")
        // The same with the four lines in the lanes of 128-bit vectors:
        // every mask is computed for all lanes, and each filter's result
        // is blended into the lanes that take it.
        void FilterFourLinesVector(int32_t (*taps)[4], uint32_t plane, const EdgeStrength& strength,
                                   uint32_t filterSize, int32_t bitDepth) noexcept
        {
            const int32_t shift = bitDepth - 8;
            auto load = [taps](int32_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[k + 8])); };
            auto store = [taps](int32_t k, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(taps[k + 8]), v); };
            auto absDiff = [](__m128i a, __m128i b) { return _mm_abs_epi32(_mm_sub_epi32(a, b)); };
            auto above = [](__m128i v, int32_t limit) { return _mm_cmpgt_epi32(v, _mm_set1_epi32(limit)); };
            const __m128i q0 = load(0), q1 = load(1), q2 = load(2), q3 = load(3);
            const __m128i p0 = load(-1), p1 = load(-2), p2 = load(-3), p3 = load(-4);
            const __m128i ap1p0 = absDiff(p1, p0), aq1q0 = absDiff(q1, q0);
            const int32_t threshBd = strength.thresh << shift;
            const __m128i hev = _mm_or_si128(above(ap1p0, threshBd), above(aq1q0, threshBd));
            const uint32_t filterLen = filterSize == 4 ? 4 : plane != 0 ? 6 : filterSize == 8 ? 8 : 16;
            const int32_t limitBd = strength.limit << shift;
            const int32_t blimitBd = strength.blimit << shift;
            __m128i mask = _mm_or_si128(above(ap1p0, limitBd), above(aq1q0, limitBd));
            // The logical shift matches the scalar division by 2 because an absolute difference is
            // not negative.
            const __m128i edge = _mm_add_epi32(_mm_slli_epi32(absDiff(p0, q0), 1), _mm_srli_epi32(absDiff(p1, q1), 1));
            mask = _mm_or_si128(mask, above(edge, blimitBd));
            if (filterLen >= 6)
                mask =
                    _mm_or_si128(mask, _mm_or_si128(above(absDiff(p2, p1), limitBd), above(absDiff(q2, q1), limitBd)));
            if (filterLen >= 8)
                mask =
                    _mm_or_si128(mask, _mm_or_si128(above(absDiff(p3, p2), limitBd), above(absDiff(q3, q2), limitBd)));
            // From here on a set lane is one to be filtered, the reverse of mask. If no lane is
            // left, taps stays untouched.
            const __m128i filterMask = _mm_xor_si128(mask, _mm_set1_epi32(-1));
            if (_mm_testz_si128(filterMask, filterMask))
                return;
            const int32_t one = 1 << shift;
            __m128i flat = _mm_setzero_si128();
            if (filterSize >= 8)
            {
                __m128i m = _mm_or_si128(above(ap1p0, one), above(aq1q0, one));
                m = _mm_or_si128(m, _mm_or_si128(above(absDiff(p2, p0), one), above(absDiff(q2, q0), one)));
                if (filterLen >= 8)
                    m = _mm_or_si128(m, _mm_or_si128(above(absDiff(p3, p0), one), above(absDiff(q3, q0), one)));
                // Limiting flat to filterMask, and flat2 to flat below, keeps lanes that failed
                // the limits out of the flat filters as well.
                flat = _mm_andnot_si128(m, filterMask);
            }
            __m128i flat2 = _mm_setzero_si128();
            if (filterSize >= 16)
            {
                __m128i m = _mm_setzero_si128();
                for (int32_t k = 4; k <= 6; ++k)
                    m = _mm_or_si128(
                        m, _mm_or_si128(above(absDiff(load(-k - 1), p0), one), above(absDiff(load(k), q0), one)));
                flat2 = _mm_andnot_si128(m, flat);
            }
            // narrow, flat8 and flat2 split filterMask into three sets without overlap, so each
            // filtered lane takes exactly one filter.
            const __m128i narrow = _mm_andnot_si128(flat, filterMask);
            const __m128i flat8 = _mm_andnot_si128(flat2, flat);
            if (!_mm_testz_si128(narrow, narrow))
            {
                const __m128i low = _mm_set1_epi32(-(1 << (bitDepth - 1)));
                const __m128i high = _mm_set1_epi32((1 << (bitDepth - 1)) - 1);
                auto c = [low, high](__m128i v) { return _mm_min_epi32(_mm_max_epi32(v, low), high); };
                const __m128i middle = _mm_set1_epi32(0x80 << shift);
                const __m128i ps1 = _mm_sub_epi32(p1, middle), ps0 = _mm_sub_epi32(p0, middle);
                const __m128i qs0 = _mm_sub_epi32(q0, middle), qs1 = _mm_sub_epi32(q1, middle);
                // The and with hev replaces the scalar choice: lanes without it start from 0.
                __m128i filter = _mm_and_si128(hev, c(_mm_sub_epi32(ps1, qs1)));
                const __m128i d = _mm_sub_epi32(qs0, ps0);
                // Adds d three times in place of a multiplication by 3.
                filter = c(_mm_add_epi32(filter, _mm_add_epi32(d, _mm_add_epi32(d, d))));
                const __m128i filter1 = _mm_srai_epi32(c(_mm_add_epi32(filter, _mm_set1_epi32(4))), 3);
                const __m128i filter2 = _mm_srai_epi32(c(_mm_add_epi32(filter, _mm_set1_epi32(3))), 3);
                const __m128i oq0 = _mm_add_epi32(c(_mm_sub_epi32(qs0, filter1)), middle);
                const __m128i op0 = _mm_add_epi32(c(_mm_add_epi32(ps0, filter2)), middle);
                const __m128i f = _mm_srai_epi32(_mm_add_epi32(filter1, _mm_set1_epi32(1)), 1);
                const __m128i oq1 = _mm_add_epi32(c(_mm_sub_epi32(qs1, f)), middle);
                const __m128i op1 = _mm_add_epi32(c(_mm_add_epi32(ps1, f)), middle);
                // p1 and q1 change just in narrow lanes without hev, so they need a mask of their
                // own.
                const __m128i outer = _mm_andnot_si128(hev, narrow);
                store(0, _mm_blendv_epi8(q0, oq0, narrow));
                store(-1, _mm_blendv_epi8(p0, op0, narrow));
                store(1, _mm_blendv_epi8(q1, oq1, outer));
                store(-2, _mm_blendv_epi8(p1, op1, outer));
            }
            // The flat filters read the original samples, which the narrow
            // filter changed only in lanes they leave alone.
            auto wide = [&](__m128i lanes, int32_t log2Size) {
                if (_mm_testz_si128(lanes, lanes))
                    return;
                // Same shape as in FilterOneLine; a change to the tap counts or weights must be
                // made in both.
                const int32_t n = log2Size == 4 ? 6 : plane == 0 ? 3 : 2;
                const int32_t n2 = (log2Size == 3 && plane == 0) ? 0 : 1;
                __m128i in[16];
                // Loads from taps again, not from q0, p0 and the rest, so that the blend at the
                // end gives the lanes left out their current values, results of the narrow filter
                // included.
                for (int32_t k = -(n + 1); k <= n; ++k)
                    in[k + 8] = load(k);
                __m128i F[16];
                const __m128i rounding = _mm_set1_epi32(1 << (log2Size - 1));
                for (int32_t i = -n; i < n; ++i)
                {
                    __m128i sum = rounding;
                    for (int32_t j = -n; j <= n; ++j)
                    {
                        // No library templates here: they would be instantiated for this target.
                        const int32_t p = i + j < -(n + 1) ? -(n + 1) : i + j > n ? n : i + j;
                        const __m128i v = in[p + 8];
                        sum = _mm_add_epi32(sum, (j >= -n2 && j <= n2) ? _mm_add_epi32(v, v) : v);
                    }
                    F[i + 8] = _mm_srai_epi32(sum, log2Size);
                }
                for (int32_t i = -n; i < n; ++i)
                    store(i, _mm_blendv_epi8(in[i + 8], F[i + 8], lanes));
            };
            // The second call reloads what the first one stored, but their lanes do not overlap,
            // so neither sees filtered input in a lane it takes.
            wide(flat8, 3);
            wide(flat2, 4);
        }
#pragma GCC pop_options
    } // namespace

    DeblockFrame MakeDeblockFrame(const SequenceHeader& sequence, const FrameHeader& header) noexcept
    {
        DeblockFrame frame;
        SetFilterFrameFormat(frame, sequence, header);
        // The cap is applied before the conversion to a signed type, so the frame size cannot turn
        // negative.
        frame.FrameWidth = int32_t(std::min(header.FrameWidth, 65536u));
        frame.FrameHeight = int32_t(std::min(header.FrameHeight, 65536u));
        frame.segmentation_enabled = header.segmentation_enabled;
        for (int segment = 0; segment < 8; ++segment)
            for (int feature = 0; feature < 8; ++feature)
            {
                frame.FeatureEnabled[segment][feature] = header.FeatureEnabled[segment][feature];
                frame.FeatureData[segment][feature] = header.FeatureData[segment][feature];
            }
        frame.delta_lf_multi = header.delta_lf_multi;
        // Limited before narrowing: 256 cut down to 8 bits would become 0 and switch the filter
        // off.
        for (int i = 0; i < 4; ++i)
            frame.loop_filter_level[i] = uint8_t(std::min(header.loop_filter_level[i], uint32_t(DeblockMaxLevel)));
        // Capped at 7, the sharpness keeps 9 - sharpness in EdgeFilterStrength at 2 or more, above
        // the lower bound of 1 that the clamp there needs.
        frame.loop_filter_sharpness = uint8_t(std::min(header.loop_filter_sharpness, 7u));
        frame.loop_filter_delta_enabled = header.loop_filter_delta_enabled;
        for (int i = 0; i < 8; ++i)
            frame.loop_filter_ref_deltas[i] = header.loop_filter_ref_deltas[i];
        frame.loop_filter_mode_deltas[0] = header.loop_filter_mode_deltas[0];
        frame.loop_filter_mode_deltas[1] = header.loop_filter_mode_deltas[1];
        return frame;
    }

    void FilterFourLines(int32_t (*taps)[4], uint32_t plane, const EdgeStrength& strength, uint32_t filterSize,
                         int32_t bitDepth) noexcept
    {
        // The vector path needs both the general switch and SSE4.1, which is tested separately.
        // The two paths are written to give the same samples, so the choice should affect speed
        // alone.
        if (VectorKernelsEnabled() && DeblockHasSse41())
            FilterFourLinesVector(taps, plane, strength, filterSize, bitDepth);
        else
            FilterFourLinesScalar(taps, plane, strength, filterSize, bitDepth);
    }

    void FilterEdgeSamples(uint16_t* samples, int64_t stride, uint32_t pass, uint32_t plane,
                           const EdgeStrength& strength, uint32_t filterSize, int32_t bitDepth) noexcept
    {
        // Eight samples on each side for the widest filter, else four. Rows of taps outside the
        // reach stay 0, and the smaller filters do not read them.
        const int32_t reach = filterSize >= 16 ? 8 : 4;
        int32_t taps[16][4] = {};
        // Pass 0 crosses a vertical edge along a row; pass 1 a horizontal
        // edge down a column.
        const int64_t along = pass == 0 ? 1 : stride;
        // The stride counts 16-bit samples, not bytes, since it is added to a uint16_t pointer.
        const int64_t across = pass == 0 ? stride : 1;
        for (int32_t k = -reach; k < reach; ++k)
            for (int line = 0; line < 4; ++line)
                taps[k + 8][line] = samples[k * along + line * across];
        FilterFourLines(taps, plane, strength, filterSize, bitDepth);
        // The whole reach is written back, samples that did not change included, so work running
        // at the same time must stay off these samples even where no filter applies.
        for (int32_t k = -reach; k < reach; ++k)
            for (int line = 0; line < 4; ++line)
                samples[k * along + line * across] = uint16_t(std::clamp(taps[k + 8][line], 0, 65535));
    }

    // Works out the level and limits from the block at a luma unit. It checks neither frame.blocks
    // nor the position; DeblockEdge has done so before it calls.
    EdgeStrength EdgeFilterStrength(const DeblockFrame& frame, int32_t row, int32_t col, uint32_t plane,
                                    uint32_t pass) noexcept
    {
        // A missing block yields level 0, which the caller takes as nothing to filter.
        EdgeStrength s{};
        const BlockInfo* block = frame.blocks[int64_t(row) * frame.MiCols + col];
        if (!block)
            return s;
        // Picks the level: 0 for luma in pass 0, 1 for luma in pass 1, 2 and 3 for the two chroma
        // planes in either pass. The segment feature for the same level sits at 1 + i.
        const uint32_t i = plane == 0 ? pass : plane + 1;
        // Without separate deltas per level, entry 0 serves them all.
        const int32_t deltaLF = block->DeltaLF[frame.delta_lf_multi ? i : 0];
        int32_t lvl = std::clamp(deltaLF + int32_t(frame.loop_filter_level[i]), 0, DeblockMaxLevel);
        const uint32_t segment = block->segment_id & 7;
        if (frame.segmentation_enabled && frame.FeatureEnabled[segment][1 + i])
            lvl = std::clamp(lvl + int32_t(frame.FeatureData[segment][1 + i]), 0, DeblockMaxLevel);
        if (frame.loop_filter_delta_enabled)
        {
            // From level 32 up the deltas count double: with a reference delta of 1 and no mode
            // delta, 20 becomes 21 but 40 becomes 42.
            const int32_t nShift = lvl >> 5;
            const int32_t ref = block->RefFrame[0];
            // A reference of 0 or less takes delta 0 and no mode delta; a positive one adds the
            // mode delta to its own.
            if (ref <= 0)
                lvl += frame.loop_filter_ref_deltas[0] * (1 << nShift);
            else
                lvl += frame.loop_filter_ref_deltas[std::min(ref, 7)] * (1 << nShift) +
                       frame.loop_filter_mode_deltas[LoopFilterModeType(block->YMode)] * (1 << nShift);
            lvl = std::clamp(lvl, 0, DeblockMaxLevel);
        }
        const int32_t sharpness = frame.loop_filter_sharpness;
        const int32_t shift = sharpness > 4 ? 2 : sharpness > 0 ? 1 : 0;
        s.lvl = lvl;
        // Higher sharpness lowers the limit, which never falls below 1. Level 32 at sharpness 0
        // gives limit 32, blimit 2 * 34 + 32 = 100 and thresh 2; at sharpness 5 the shifted 8 is
        // cut to 4 and blimit is 72.
        s.limit = sharpness > 0 ? std::clamp(lvl >> shift, 1, 9 - sharpness) : std::max(1, lvl >> shift);
        s.blimit = 2 * (lvl + 2) + s.limit;
        s.thresh = lvl >> 4;
        return s;
    }

    void DeblockEdge(const DeblockFrame& frame, const SamplePlanes& planes, uint32_t plane, uint32_t pass, int32_t row,
                     int32_t col) noexcept
    {
        const int32_t x = col * 4;
        const int32_t y = row * 4;
        // Units outside the visible frame are skipped, and so are the left and top frame borders,
        // which have no neighbour to blend with.
        if (x >= frame.FrameWidth || y >= frame.FrameHeight || (pass == 0 && x == 0) || (pass == 1 && y == 0))
            return;
        if (row < 0 || col < 0 || row >= frame.MiRows || col >= frame.MiCols || !frame.blocks ||
            !frame.txSizes[plane] || !planes.samples[plane])
            return;
        const int32_t subX = plane == 0 ? 0 : frame.subsampling_x;
        const int32_t subY = plane == 0 ? 0 : frame.subsampling_y;
        // A subsampled chroma unit covers two luma units in that direction, and its block is taken
        // from the odd one: row 4 looks at row 5. The minimum keeps this inside a frame with an
        // odd count.
        const int32_t unitRow = std::min(row | subY, frame.MiRows - 1);
        const int32_t unitCol = std::min(col | subX, frame.MiCols - 1);
        const int32_t xP = x >> subX;
        const int32_t yP = y >> subY;
        // Steps back to the unit across the edge: one luma unit, or two where the plane is
        // subsampled in that direction.
        const int32_t prevRow = unitRow - (pass == 1 ? 1 << subY : 0);
        const int32_t prevCol = unitCol - (pass == 0 ? 1 << subX : 0);
        if (prevRow < 0 || prevCol < 0)
            return;
        const BlockInfo* block = frame.blocks[int64_t(unitRow) * frame.MiCols + unitCol];
        if (!block || !frame.blocks[int64_t(prevRow) * frame.MiCols + prevCol])
            return;
        const uint8_t* txGrid = frame.txSizes[plane];
        const int64_t txStride = frame.txSizeStride[plane];
        // The size grid of a plane is indexed in the plane's own 4x4 units, hence the shifts; the
        // block grid stays in luma units.
        const uint32_t txSz = txGrid[int64_t(unitRow >> subY) * txStride + (unitCol >> subX)];
        const uint32_t prevTxSz = txGrid[int64_t(prevRow >> subY) * txStride + (prevCol >> subX)];
        if (txSz >= DeblockTxSizeCount || prevTxSz >= DeblockTxSizeCount || block->MiSize >= DeblockBlockSizeCount)
            return;
        const int32_t position = pass == 0 ? xP : yP;
        const int32_t txLength = pass == 0 ? tables::Tx_Width[txSz] : tables::Tx_Height[txSz];
        // Transform blocks start at multiples of their length, so a remainder means the unit lies
        // inside one: position 8 with a length of 16 is no edge.
        if (position % txLength != 0)
            return;
        const uint32_t planeSize = plane == 0 ? block->MiSize : tables::Subsampled_Size[block->MiSize][subX][subY];
        bool isBlockEdge = true;
        // If the subsampled size is not a valid block size, the edge goes on counting as a block
        // edge.
        if (planeSize < DeblockBlockSizeCount)
        {
            const int32_t blockLength =
                4 * (pass == 0 ? tables::Num_4x4_Blocks_Wide[planeSize] : tables::Num_4x4_Blocks_High[planeSize]);
            isBlockEdge = position % blockLength == 0;
        }
        // A skipped inter block has no residual, so its inner transform boundaries cause no step
        // and are left alone. Its outer edges are still filtered.
        if (!isBlockEdge && block->skip && block->RefFrame[0] > 0)
            return;
        const int32_t prevLength = pass == 0 ? tables::Tx_Width[prevTxSz] : tables::Tx_Height[prevTxSz];
        // The shorter transform sets the width, so that the filter does not reach too far into it:
        // 32 beside 8 gives 8, 64 beside 32 gives 16 for luma and 8 for chroma.
        const uint32_t filterSize = uint32_t(std::min(plane == 0 ? 16 : 8, std::min(txLength, prevLength)));
        EdgeStrength strength = EdgeFilterStrength(frame, unitRow, unitCol, plane, pass);
        // If this side has level 0, the block across the edge decides; the edge is left alone when
        // both are 0.
        if (strength.lvl == 0)
            strength = EdgeFilterStrength(frame, prevRow, prevCol, plane, pass);
        if (strength.lvl == 0)
            return;
        // The taps must lie inside the plane: 4 (or 8) samples on each side
        // across the edge, 4 lines along it.
        const int32_t reach = filterSize >= 16 ? 8 : 4;
        const int32_t acrossEnd = pass == 0 ? planes.width[plane] : planes.height[plane];
        const int32_t alongEnd = pass == 0 ? planes.height[plane] : planes.width[plane];
        const int32_t alongStart = pass == 0 ? yP : xP;
        if (position - reach < 0 || position + reach > acrossEnd || alongStart + 4 > alongEnd)
            return;
        uint16_t* samples = planes.samples[plane] + int64_t(yP) * planes.stride[plane] + xP;
        FilterEdgeSamples(samples, planes.stride[plane], pass, plane, strength, filterSize, frame.BitDepth);
    }

    // first and end count 4x4 luma units, rows in pass 0 and columns in pass 1, with end excluded.
    // Values outside the frame are cut off.
    void DeblockRange(const DeblockFrame& frame, const SamplePlanes& planes, uint32_t pass, int32_t first,
                      int32_t end) noexcept
    {
        // Without luma levels the frame is not filtered at all, whatever the
        // chroma levels and deltas say.
        if (frame.loop_filter_level[0] == 0 && frame.loop_filter_level[1] == 0)
            return;
        for (uint32_t plane = 0; plane < uint32_t(std::clamp(frame.NumPlanes, 0, 3)); ++plane)
        {
            // Chroma plane 1 uses level 2 and plane 2 uses level 3; a level of 0 skips that plane
            // but not the other.
            if (plane > 0 && frame.loop_filter_level[plane + 1] == 0)
                continue;
            // With subsampling a chroma unit spans two luma units, so just the even ones are
            // visited.
            const int32_t rowStep = plane == 0 ? 1 : 1 << frame.subsampling_y;
            const int32_t colStep = plane == 0 ? 1 : 1 << frame.subsampling_x;
            if (pass == 0)
            {
                for (int32_t row = std::max(first, 0); row < std::min(end, frame.MiRows); ++row)
                {
                    // Tested against the absolute row, not counted from first, so a range that
                    // starts at an odd row neither repeats nor shifts the chroma units of its
                    // neighbour.
                    if (row % rowStep != 0)
                        continue;
                    // Columns must go from left to right: edges four samples apart overlap in the
                    // samples they read, so each one sees the result of the one before.
                    for (int32_t col = 0; col < frame.MiCols; col += colStep)
                        DeblockEdge(frame, planes, plane, pass, row, col);
                }
            }
            else
            {
                // The range limits columns here and rows run over the full height from top to
                // bottom, which gives horizontal edges the same fixed order down each column.
                for (int32_t row = 0; row < frame.MiRows; row += rowStep)
                    for (int32_t col = std::max(first, 0); col < std::min(end, frame.MiCols); ++col)
                        if (col % colStep == 0)
                            DeblockEdge(frame, planes, plane, pass, row, col);
            }
        }
    }
} // namespace vyr::video::av1
