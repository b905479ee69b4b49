/*
 * Applies the deblocking masks to the samples of a picture. A row of superblocks is walked from
 * left to right; for each one the masks are adjusted, then the vertical and after them the
 * horizontal edges of a plane are cut into segments of 8 or 16 lines. A segment is loaded as
 * 16-bit lanes, filtered by one shared kernel source built once for plain integers and once for
 * AVX2, and stored back if the kernel reports a change. Filters read samples that earlier ones
 * have rewritten, so the order of edges is part of the result and can't be rearranged freely.
 */
#include "vyr/video/vp9/LoopFilter.h"

#include "vyr/video/TransposeVectors.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vyr::video::vp9
{
    namespace
    {
        // Sixteen 16-bit lanes in plain integers.
        struct EdgeLaneOps
        {
            struct V
            {
                int16_t v[16];
            };
            // Applies f lane by lane in int and narrows the result to 16 bits, so sums wrap just
            // as the vector instructions do. Even Abs(-32768) agrees with its AVX2 twin: both
            // yield -32768.
            template <typename F>
            static V Map(const V& a, const V& b, F f) noexcept
            {
                V r;
                for (int l = 0; l < 16; ++l)
                    r.v[l] = int16_t(f(a.v[l], b.v[l]));
                return r;
            }
            static V Set1(int16_t x) noexcept
            {
                V r;
                for (int16_t& lane : r.v)
                    lane = x;
                return r;
            }
            static V Load(const int16_t* x) noexcept
            {
                V r;
                std::memcpy(r.v, x, sizeof r.v);
                return r;
            }
            static void Store(int16_t* x, const V& a) noexcept { std::memcpy(x, a.v, sizeof a.v); }
            static V Add(const V& a, const V& b) noexcept { return Map(a, b, [](int x, int y) { return x + y; }); }
            static V Sub(const V& a, const V& b) noexcept { return Map(a, b, [](int x, int y) { return x - y; }); }
            static V Abs(const V& a) noexcept { return Map(a, a, [](int x, int) { return x < 0 ? -x : x; }); }
            static V Min(const V& a, const V& b) noexcept
            {
                return Map(a, b, [](int x, int y) { return std::min(x, y); });
            }
            static V Max(const V& a, const V& b) noexcept
            {
                return Map(a, b, [](int x, int y) { return std::max(x, y); });
            }
            // A true lane is -1, all bits set, and a false one 0. Not, And and Or can then combine
            // masks bit by bit, and Select and Any can take the outcome.
            static V Gt(const V& a, const V& b) noexcept
            {
                return Map(a, b, [](int x, int y) { return x > y ? -1 : 0; });
            }
            static V Not(const V& a) noexcept { return Map(a, a, [](int x, int) { return ~x; }); }
            static V And(const V& a, const V& b) noexcept { return Map(a, b, [](int x, int y) { return x & y; }); }
            static V Or(const V& a, const V& b) noexcept { return Map(a, b, [](int x, int y) { return x | y; }); }
            static V Shr(const V& a, int n) noexcept { return Map(a, a, [n](int x, int) { return x >> n; }); }
            // This tests a whole lane for nonzero, while the AVX2 version picks byte by byte on
            // the top bit of each mask byte. The two agree only for masks whose lanes are 0 or -1,
            // so a plain value must not be passed as a mask.
            static V Select(const V& mask, const V& a, const V& b) noexcept
            {
                V r;
                for (int l = 0; l < 16; ++l)
                    r.v[l] = mask.v[l] ? a.v[l] : b.v[l];
                return r;
            }
            static bool Any(const V& mask) noexcept
            {
                for (int16_t lane : mask.v)
                    if (lane)
                        return true;
                return false;
            }
        };

        // The same lanes in one 256-bit register.
        struct EdgeVectorOps
        {
            using V = __m256i;
// The operations carry the AVX2 target themselves because the file as a whole isn't built for it.
// Being always inlined, they can be used only from functions that have that target too.
#define VP9_EDGE_OP [[gnu::always_inline]] __attribute__((target("avx2"))) static inline
            VP9_EDGE_OP V Set1(int16_t x) noexcept { return _mm256_set1_epi16(x); }
            VP9_EDGE_OP V Load(const int16_t* x) noexcept
            {
                return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
            }
            VP9_EDGE_OP void Store(int16_t* x, V a) noexcept { _mm256_storeu_si256(reinterpret_cast<__m256i*>(x), a); }
            VP9_EDGE_OP V Add(V a, V b) noexcept { return _mm256_add_epi16(a, b); }
            VP9_EDGE_OP V Sub(V a, V b) noexcept { return _mm256_sub_epi16(a, b); }
            VP9_EDGE_OP V Abs(V a) noexcept { return _mm256_abs_epi16(a); }
            VP9_EDGE_OP V Min(V a, V b) noexcept { return _mm256_min_epi16(a, b); }
            VP9_EDGE_OP V Max(V a, V b) noexcept { return _mm256_max_epi16(a, b); }
            VP9_EDGE_OP V Gt(V a, V b) noexcept { return _mm256_cmpgt_epi16(a, b); }
            VP9_EDGE_OP V Not(V a) noexcept { return _mm256_xor_si256(a, _mm256_set1_epi16(-1)); }
            VP9_EDGE_OP V And(V a, V b) noexcept { return _mm256_and_si256(a, b); }
            VP9_EDGE_OP V Or(V a, V b) noexcept { return _mm256_or_si256(a, b); }
            // An arithmetic shift, so negative lanes round down as in the integer version: -3 >> 1
            // is -2 in both.
            VP9_EDGE_OP V Shr(V a, int n) noexcept { return _mm256_sra_epi16(a, _mm_cvtsi32_si128(n)); }
            VP9_EDGE_OP V Select(V mask, V a, V b) noexcept { return _mm256_blendv_epi8(b, a, mask); }
            VP9_EDGE_OP bool Any(V mask) noexcept { return !_mm256_testz_si256(mask, mask); }
#undef VP9_EDGE_OP
        };

        // The samples of one segment as lanes: rows[k] for k < n holds p(n-1-k)
        // of each line, rows[n + k] q(k). Lanes past the line count stay 0.
        struct EdgeSamples
        {
            // The 32-byte alignment also covers the aligned 16-byte stores at lanes 0 and 8 of a
            // row.
            alignas(32) int16_t rows[16][16];
        };

// The kernel source is included twice, and the macro gives each copy its own namespace so that
// their names don't collide. A change to the kernel therefore reaches both builds, and an
// operation it newly needs has to be added to EdgeLaneOps and EdgeVectorOps alike.
#define VP9_EDGE_FILTER_NAMESPACE scalar_edges
#include "vyr/video/vp9/EdgeFilterProcess.inc"
#undef VP9_EDGE_FILTER_NAMESPACE

#pragma GCC push_options
#pragma GCC target("avx2")
// This copy is compiled inside the AVX2 target region, which the always inlined vector operations
// require. The pop afterwards keeps AVX2 instructions out of the code below, which also runs on
// processors without them.
#define VP9_EDGE_FILTER_NAMESPACE vector_edges
#include "vyr/video/vp9/EdgeFilterProcess.inc"
#undef VP9_EDGE_FILTER_NAMESPACE
#pragma GCC pop_options

        // The 2n samples across the edge of each of its 8 or 16 lines into
        // rows of lanes, and back; on SSE2 steps, which every x86-64 has.
        void LoadEdgePixels(EdgeSamples& samples, const uint8_t* q0, int64_t across, int64_t along, int n,
                            int lines) noexcept
        {
            if (across == 1)
            {
                // A vertical edge: each line's 2n samples lie side by side,
                // eight at a time widened and turned into rows by eights of
                // lines.
                std::memset(&samples, 0, sizeof samples);
                const __m128i zero = _mm_setzero_si128();
                for (int group = 0; group < lines / 8; ++group)
                    for (int half = 0; half < 2 * n / 8; ++half)
                    {
                        __m128i r[8];
                        for (int i = 0; i < 8; ++i)
                            r[i] = _mm_unpacklo_epi8(
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q0 + (8 * group + i) * along - n +
                                                                                 8 * half)),
                                zero);
                        transpose_vectors::TransposeWords8x8(r);
                        for (int k = 0; k < 8; ++k)
                            _mm_store_si128(reinterpret_cast<__m128i*>(samples.rows[8 * half + k] + 8 * group), r[k]);
                    }
                return;
            }
            // A horizontal edge (along is 1): each of the 2n rows holds one
            // sample of every line side by side, widened in one step.
            const __m128i zero = _mm_setzero_si128();
            for (int k = -n; k < n; ++k)
            {
                const uint8_t* at = q0 + k * across;
                // With 8 lines only 8 bytes are read, so the load doesn't reach past the segment.
                // The upper half of the register is then zero, and so are lanes 8 to 15 after
                // widening.
                const __m128i bytes = lines == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(at))
                                                  : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
                _mm_store_si128(reinterpret_cast<__m128i*>(samples.rows[n + k]), _mm_unpacklo_epi8(bytes, zero));
                _mm_store_si128(reinterpret_cast<__m128i*>(samples.rows[n + k] + 8), _mm_unpackhi_epi8(bytes, zero));
            }
            // With n = 4 the loop above fills rows 0 to 7 only; the rest is cleared so that the
            // kernel is never handed uninitialised samples.
            for (int k = 2 * n; k < 16; ++k)
                std::memset(samples.rows[k], 0, sizeof samples.rows[k]);
        }

        // Writes back all 2n samples of each line, including those the filter left alone, so the
        // whole span has to be writable and free of other writers meanwhile. Lanes past the line
        // count are not stored.
        void StoreEdgePixels(const EdgeSamples& samples, uint8_t* q0, int64_t across, int64_t along, int n,
                             int lines) noexcept
        {
            // Packing with unsigned saturation is the clamp to 0 to 255.
            if (across == 1)
            {
                // The load's steps backwards.
                for (int group = 0; group < lines / 8; ++group)
                    for (int half = 0; half < 2 * n / 8; ++half)
                    {
                        __m128i r[8];
                        for (int k = 0; k < 8; ++k)
                            r[k] = _mm_load_si128(
                                reinterpret_cast<const __m128i*>(samples.rows[8 * half + k] + 8 * group));
                        // Transposing is its own inverse, so the routine used for loading also
                        // turns rows back into lines.
                        transpose_vectors::TransposeWords8x8(r);
                        for (int i = 0; i < 8; ++i)
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + (8 * group + i) * along - n + 8 * half),
                                             _mm_packus_epi16(r[i], r[i]));
                    }
                return;
            }
            for (int k = -n; k < n; ++k)
            {
                const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(samples.rows[n + k]));
                const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(samples.rows[n + k] + 8));
                const __m128i bytes = _mm_packus_epi16(low, high);
                uint8_t* at = q0 + k * across;
                if (lines == 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
                else
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), bytes);
            }
        }

        // Gives the inlined vector kernel a function with the AVX2 target to live in. It may be
        // called only on a processor that has AVX2, which is why FilterEdge asks
        // VectorKernelsEnabled first.
        __attribute__((target("avx2"))) bool FilterLanesVector(int width, EdgeSamples& samples, const int16_t* limit,
                                                              const int16_t* blimit, const int16_t* hev) noexcept
        {
            return vector_edges::FilterLanes<EdgeVectorOps>(width, samples, limit, blimit, hev);
        }
    }

    void FilterEdge(int width, uint8_t* q0, int64_t across, int64_t along, int lines, const uint8_t* first,
                    const uint8_t* second) noexcept
    {
        // The 16-wide filter works on 8 samples on each side of the edge, the 8- and 4-wide ones
        // on 4. Those samples have to exist on both sides, which is why edges on the picture's
        // left and top border are dropped before this point.
        const int n = width == 16 ? 8 : 4;
        EdgeSamples samples;
        LoadEdgePixels(samples, q0, across, along, n, lines);
        alignas(32) int16_t limit[16], blimit[16], hev[16];
        for (int line = 0; line < 16; ++line)
        {
            // Lanes 0 to 7 take the first triple and 8 to 15 the second. Both are read even for 8
            // lines, so second must point to three valid bytes then too; the callers pass the
            // first triple again.
            const uint8_t* triple = line < 8 ? first : second;
            limit[line] = triple[0];
            blimit[line] = triple[1];
            hev[line] = triple[2];
        }
        const bool changed = VectorKernelsEnabled()
                                 ? FilterLanesVector(width, samples, limit, blimit, hev)
                                 : scalar_edges::FilterLanes<EdgeLaneOps>(width, samples, limit, blimit, hev);
        if (changed)
            StoreEdgePixels(samples, q0, across, along, n, lines);
    }
}

namespace vyr::video::vp9
{
    namespace
    {
        // The order limit, blimit, high edge variance is what FilterEdge expects at indices 0, 1
        // and 2.
        struct Triple
        {
            uint8_t values[3];
        };

        Triple ThresholdsOf(const LoopFilterThresholds& thresholds, uint8_t level) noexcept
        {
            // Masking keeps the index inside the 64-entry tables for any byte.
            const uint8_t l = level & 63;
            return Triple{{thresholds.limit[l], thresholds.blimit[l], thresholds.hevThreshold[l]}};
        }
    }

    void FilterVerticalEdgesRowPair(int planeKind, uint8_t* s0, int64_t stride, uint32_t mask16, uint32_t mask8,
                                    uint32_t mask4, uint32_t maskInner, const LoopFilterThresholds& thresholds,
                                    const uint8_t* levels) noexcept
    {
        const uint32_t rowBits = planeKind == 0 ? 8 : 4;
        const uint32_t rowMask = (1u << rowBits) - 1;
        // The two block rows' columns, each row on its own so that a shift
        // never carries the lower row's bits into the upper row.
        uint32_t upperMasks[4] = {mask16 & rowMask, mask8 & rowMask, mask4 & rowMask, maskInner & rowMask};
        uint32_t lowerMasks[4] = {(mask16 >> rowBits) & rowMask, (mask8 >> rowBits) & rowMask,
                                  (mask4 >> rowBits) & rowMask, (maskInner >> rowBits) & rowMask};
        static constexpr int Widths[4] = {16, 8, 4, 4};
        uint8_t* s1 = s0 + 8 * stride;
        // Columns run from left to right, and within a column the border edge comes before the
        // inner one. Both matter, because a filter reads samples left of its edge that the
        // previous one may have changed. The loop ends once no bits are left, so trailing columns
        // without edges cost nothing.
        for (uint32_t c = 0; (upperMasks[0] | upperMasks[1] | upperMasks[2] | upperMasks[3] | lowerMasks[0] |
                              lowerMasks[1] | lowerMasks[2] | lowerMasks[3]) != 0;
             ++c)
        {
            const Triple upper = ThresholdsOf(thresholds, levels[c]);
            const Triple lower = ThresholdsOf(thresholds, levels[c + rowBits]);
            for (int kind = 0; kind < 4; ++kind)
            {
                const bool top = (upperMasks[kind] & 1) != 0;
                const bool bottom = (lowerMasks[kind] & 1) != 0;
                if (!top && !bottom)
                    continue;
                // Kind 3 is the inner edge, four samples into the block: column 3 gives x = 28 for
                // it and 24 for the other kinds.
                const int64_t x = 8 * int64_t(c) + (kind == 3 ? 4 : 0);
                // When both rows have the same kind of edge they are filtered as one segment of 16
                // lines. The 8- and 4-wide filters use each row's own thresholds, while the
                // 16-wide one uses the upper row's for all 16 lines.
                if (top && bottom)
                    FilterEdge(Widths[kind], s0 + x, 1, stride, 16, upper.values,
                               kind == 0 ? upper.values : lower.values);
                else if (top)
                    FilterEdge(Widths[kind], s0 + x, 1, stride, 8, upper.values, upper.values);
                else
                    FilterEdge(Widths[kind], s1 + x, 1, stride, 8, lower.values, lower.values);
            }
            for (int kind = 0; kind < 4; ++kind)
            {
                upperMasks[kind] >>= 1;
                lowerMasks[kind] >>= 1;
            }
        }
    }

    // Takes two neighbouring columns at once where both have a top edge of the same width. The
    // masks are not trimmed here, unlike in the vertical pass, so they must hold the bits of a
    // single row; further bits would carry the loop beyond the superblock. With mask8 = 7 alone,
    // columns 0 and 1 go as one segment of 16 samples, then column 2 as one of 8.
    void FilterHorizontalEdgesRow(uint8_t* s, int64_t stride, uint32_t mask16, uint32_t mask8, uint32_t mask4,
                                  uint32_t maskInner, const LoopFilterThresholds& thresholds,
                                  const uint8_t* levels) noexcept
    {
        uint32_t c = 0;
        while ((mask16 | mask8 | mask4 | maskInner) != 0)
        {
            uint32_t step = 1;
            uint8_t* at = s + 8 * int64_t(c);
            uint8_t* inner = at + 4 * stride;
            const Triple first = ThresholdsOf(thresholds, levels[c]);
            // The inner mask is not consulted for these columns. Inner bits are entered only for
            // 4x4 transforms, whose edges are never filed under the 16-wide masks.
            if ((mask16 & 1) != 0)
            {
                if ((mask16 & 2) != 0)
                {
                    // A pair under the 16-wide filter takes the thresholds of its left column for
                    // all 16 samples.
                    FilterEdge(16, at, stride, 1, 16, first.values, first.values);
                    step = 2;
                }
                else
                    FilterEdge(16, at, stride, 1, 8, first.values, first.values);
            }
            else if (((mask8 | mask4) & 1) != 0)
            {
                const int width = (mask8 & 1) != 0 ? 8 : 4;
                const uint32_t same = width == 8 ? mask8 : mask4;
                if ((same & 2) != 0)
                {
                    const Triple second = ThresholdsOf(thresholds, levels[c + 1]);
                    FilterEdge(width, at, stride, 1, 16, first.values, second.values);
                    // The step of 2 skips column c + 1, so its inner edge has to be handled here
                    // as well, with its own thresholds when it stands alone. Inner edges follow
                    // the top edge because they read the four lines above them, which the top edge
                    // may have changed.
                    if ((maskInner & 3) == 3)
                        FilterEdge(4, inner, stride, 1, 16, first.values, second.values);
                    else if ((maskInner & 1) != 0)
                        FilterEdge(4, inner, stride, 1, 8, first.values, first.values);
                    else if ((maskInner & 2) != 0)
                        FilterEdge(4, inner + 8, stride, 1, 8, second.values, second.values);
                    step = 2;
                }
                else
                {
                    FilterEdge(width, at, stride, 1, 8, first.values, first.values);
                    if ((maskInner & 1) != 0)
                        FilterEdge(4, inner, stride, 1, 8, first.values, first.values);
                }
            }
            else if ((maskInner & 1) != 0)
                FilterEdge(4, inner, stride, 1, 8, first.values, first.values);
            c += step;
            // Shifting by the step drops the finished columns and keeps bit 0 in line with column
            // c.
            mask16 >>= step;
            mask8 >>= step;
            mask4 >>= step;
            maskInner >>= step;
        }
    }

    // Expects a record that AdjustLoopFilterMask has already processed: it reads indices 0 to 2
    // only and leaves clipping at the right and bottom mostly to the masks.
    void FilterChromaPlane(uint8_t* plane, int64_t stride, const LoopFilterMask& mask,
                           const LoopFilterThresholds& thresholds, uint32_t miRow, uint32_t miRows) noexcept
    {
        uint8_t levels[16];
        // A chroma block covers two by two luma blocks and takes the level of the upper left one.
        // Row 1, column 3 reads levelY[22], which is luma row 2, column 6.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                levels[4 * r + c] = mask.levelY[16 * r + 2 * c];
        // A pair is two chroma block rows: 16 lines, 4 luma block rows and 8 mask bits. If only
        // its upper row lies in the picture, the adjusted masks hold no bits for the lower one.
        for (uint32_t pair = 0; pair < 2 && miRow + 4 * pair < miRows; ++pair)
            FilterVerticalEdgesRowPair(1, plane + 16 * int64_t(pair) * stride, stride, mask.leftUV[2] >> (8 * pair),
                                       mask.leftUV[1] >> (8 * pair), mask.leftUV[0] >> (8 * pair),
                                       mask.internal4x4UV >> (8 * pair), thresholds, levels + 8 * pair);
        for (uint32_t j = 0; j < 4 && miRow + 2 * j < miRows; ++j)
        {
            // The picture's first row has no top edges; a chroma row whose
            // lower half lies below the picture has no inner edge.
            const bool top = miRow + 2 * j != 0;
            // With miRows = 5 and miRow = 0, j = 2 starts at luma row 4, the last one, so that
            // chroma row has just four lines in the picture. Its vertical inner edges were still
            // filtered above; only the horizontal one is left out.
            const bool innerInside = miRow + 2 * j != miRows - 1;
            const uint32_t shift = 4 * j;
            FilterHorizontalEdgesRow(plane + 8 * int64_t(j) * stride, stride,
                                     top ? (mask.aboveUV[2] >> shift) & 15 : 0,
                                     top ? (mask.aboveUV[1] >> shift) & 15 : 0,
                                     top ? (mask.aboveUV[0] >> shift) & 15 : 0,
                                     innerInside ? (mask.internal4x4UV >> shift) & 15 : 0, thresholds, levels + 4 * j);
        }
    }

    void FilterSuperblock(uint8_t* y, uint8_t* u, uint8_t* v, int64_t lumaStride, int64_t chromaStride,
                          LoopFilterMask& mask, const LoopFilterThresholds& thresholds, uint32_t miRow, uint32_t miCol,
                          uint32_t miRows, uint32_t miCols) noexcept
    {
        // Changes the record in place, and must run before any plane is filtered, since the loops
        // below rely on folded and clipped masks.
        AdjustLoopFilterMask(mask, miRow, miCol, miRows, miCols);
        // All vertical edges of the superblock are done before the first horizontal one, as VP9
        // prescribes. Two block rows go at a time; should the second lie below the picture, its
        // bits have been cleared.
        for (uint32_t r = 0; r < 8 && miRow + r < miRows; r += 2)
            FilterVerticalEdgesRowPair(0, y + 8 * int64_t(r) * lumaStride, lumaStride,
                                       uint32_t(mask.leftY[2] >> (8 * r)), uint32_t(mask.leftY[1] >> (8 * r)),
                                       uint32_t(mask.leftY[0] >> (8 * r)), uint32_t(mask.internal4x4Y >> (8 * r)),
                                       thresholds, mask.levelY + 8 * r);
        for (uint32_t r = 0; r < 8 && miRow + r < miRows; ++r)
        {
            // The masks may still hold top edges for the picture's first row; they are dropped
            // here because there are no samples above it. Luma inner edges need no such test, as
            // the picture is counted in whole 8x8 luma blocks.
            const bool top = miRow + r != 0;
            const uint32_t shift = 8 * r;
            FilterHorizontalEdgesRow(y + 8 * int64_t(r) * lumaStride, lumaStride,
                                     top ? uint32_t(mask.aboveY[2] >> shift) & 255 : 0,
                                     top ? uint32_t(mask.aboveY[1] >> shift) & 255 : 0,
                                     top ? uint32_t(mask.aboveY[0] >> shift) & 255 : 0,
                                     uint32_t(mask.internal4x4Y >> shift) & 255, thresholds, mask.levelY + 8 * r);
        }
        FilterChromaPlane(u, chromaStride, mask, thresholds, miRow, miRows);
        FilterChromaPlane(v, chromaStride, mask, thresholds, miRow, miRows);
    }
}

namespace vyr::video::vp9
{
    // Filters one row of superblocks. Left and top edges also rewrite samples of the neighbours to
    // the left and above, so columns go from left to right, and rows have to be filtered from top
    // to bottom, with no two adjacent rows handled at once without coordination.
    void FilterSuperblockRow(VP9Decoder::FrameJob& job, uint32_t row) noexcept
    {
        DecodedPicture& picture = *job.picture;
        const int64_t lumaStride = int64_t(picture.strides[DecodedPicture::Y]);
        // Both chroma planes are filtered with the U plane's stride.
        const int64_t chromaStride = int64_t(picture.strides[DecodedPicture::U]);
        for (uint32_t column = 0; column < job.sb64Cols; ++column)
        {
            uint8_t* y = picture.planes[DecodedPicture::Y].Data() + 64 * int64_t(row) * lumaStride + 64 * column;
            uint8_t* u = picture.planes[DecodedPicture::U].Data() + 32 * int64_t(row) * chromaStride + 32 * column;
            uint8_t* v = picture.planes[DecodedPicture::V].Data() + 32 * int64_t(row) * chromaStride + 32 * column;
            // Records lie in raster order, sb64Cols to a row; the product is formed in 64 bits so
            // that it can't wrap. Superblock row 2, column 3 of a picture 10 superblocks wide uses
            // record 23 and starts at block position (16, 24).
            LoopFilterMask& mask = job.loopFilterMasks[uint64_t(row) * job.sb64Cols + column];
            FilterSuperblock(y, u, v, lumaStride, chromaStride, mask, job.thresholds, 8 * row, 8 * column, job.miRows,
                             job.miCols);
        }
    }
}
