// The 128-bit vector path of the VP8 loop filter: the eight pixels across
// the edge at 16 positions as 16 byte lanes (SSE2, so every x64 processor
// runs it). A vertical edge is loaded as 16 rows of 8 bytes and transposed
// so that each register holds one of p3..q3, filtered exactly as a
// horizontal edge, and transposed back.
//
// The adjustments work on value - 128 in signed bytes. Saturating byte
// arithmetic gives the clamps of the scalar path: -128..127 is 0..255 after
// the bias, and in w = c(c(p1 - q1) + 3 (q0 - p0)) the three additions of
// q0 - p0 all go the same way, so clamping after each is clamping the sum.

#include "vyr/video/vp8/Reconstruction.h"

#include <emmintrin.h>

namespace vyr::video::vp8
{
    namespace vp8_loop_filter_lanes
    {
        // Arithmetic shift right of signed bytes, which SSE2 lacks: a logical
        // shift, then the sign bit moved down is extended again.
        template <int N>
        [[gnu::always_inline]] inline __m128i ShiftSignedBytes(__m128i x)
        {
            const __m128i low = _mm_set1_epi8(static_cast<char>(0xFF >> N));
            const __m128i sign = _mm_set1_epi8(static_cast<char>(0x80 >> N));
            const __m128i shifted = _mm_and_si128(_mm_srli_epi16(x, N), low);
            return _mm_sub_epi8(_mm_xor_si128(shifted, sign), sign);
        }

        [[gnu::always_inline]] inline __m128i AbsDifference(__m128i a, __m128i b)
        {
            return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        }

        // Lanes (all ones) where the unsigned a is at most limit.
        [[gnu::always_inline]] inline __m128i AtMost(__m128i a, __m128i limit)
        {
            return _mm_cmpeq_epi8(_mm_subs_epu8(a, limit), _mm_setzero_si128());
        }

        // (k w + 63) >> 7 of signed bytes, in 16-bit lanes; the results fit
        // in -27..27, so packing them back never saturates.
        [[gnu::always_inline]] inline __m128i MacroblockTap(__m128i wLow, __m128i wHigh, int16_t k)
        {
            const __m128i factor = _mm_set1_epi16(k);
            const __m128i round = _mm_set1_epi16(63);
            const __m128i low = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(wLow, factor), round), 7);
            const __m128i high = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(wHigh, factor), round), 7);
            return _mm_packs_epi16(low, high);
        }

        struct EdgeLanes
        {
            __m128i p3, p2, p1, p0, q0, q1, q2, q3;
        };

        // Filters the 16 positions in place; false when no position passed
        // the edge tests (nothing changed, nothing to store).
        [[gnu::always_inline]] inline bool FilterLanes(uint32_t type, EdgeLanes& e, uint32_t limit, uint32_t interior,
                                                      uint32_t threshold)
        {
            // Edge test: 4|p0 - q0| + |p1 - q1| <= 2 limit + 1 is
            // 2|p0 - q0| + (|p1 - q1| >> 1) <= limit; limit is below 255, so
            // a saturated sum fails as the exact one does.
            const __m128i halfOuter =
                _mm_and_si128(_mm_srli_epi16(AbsDifference(e.p1, e.q1), 1), _mm_set1_epi8(0x7F));
            const __m128i inner = AbsDifference(e.p0, e.q0);
            __m128i pass = AtMost(_mm_adds_epu8(_mm_adds_epu8(inner, inner), halfOuter),
                                  _mm_set1_epi8(static_cast<char>(limit)));
            __m128i highVariance = _mm_setzero_si128();
            if (type != SimpleEdgeFilter)
            {
                const __m128i pSide = AbsDifference(e.p1, e.p0);
                const __m128i qSide = AbsDifference(e.q1, e.q0);
                __m128i largest = _mm_max_epu8(AbsDifference(e.p3, e.p2), AbsDifference(e.p2, e.p1));
                largest = _mm_max_epu8(largest, _mm_max_epu8(pSide, qSide));
                largest = _mm_max_epu8(largest, _mm_max_epu8(AbsDifference(e.q2, e.q1), AbsDifference(e.q3, e.q2)));
                const uint32_t clampedInterior = interior > 255 ? 255 : interior;
                pass = _mm_and_si128(pass, AtMost(largest, _mm_set1_epi8(static_cast<char>(clampedInterior))));
                const uint32_t clampedThreshold = threshold > 255 ? 255 : threshold;
                highVariance = _mm_xor_si128(
                    AtMost(_mm_max_epu8(pSide, qSide), _mm_set1_epi8(static_cast<char>(clampedThreshold))),
                    _mm_set1_epi8(-1));
            }
            if (_mm_movemask_epi8(pass) == 0)
                return false;

            const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
            __m128i sp1 = _mm_xor_si128(e.p1, bias), sp0 = _mm_xor_si128(e.p0, bias);
            __m128i sq0 = _mm_xor_si128(e.q0, bias), sq1 = _mm_xor_si128(e.q1, bias);
            const __m128i three = _mm_set1_epi8(3), four = _mm_set1_epi8(4);
            const __m128i step = _mm_subs_epi8(sq0, sp0);
            __m128i outer = _mm_subs_epi8(sp1, sq1);
            if (type == InnerEdgeFilter)
                outer = _mm_and_si128(outer, highVariance);
            __m128i w = _mm_adds_epi8(_mm_adds_epi8(_mm_adds_epi8(outer, step), step), step);
            // A lane whose w is 0 is left as it is by every step below.
            w = _mm_and_si128(w, pass);
            if (type == SimpleEdgeFilter || type == InnerEdgeFilter)
            {
                const __m128i a = ShiftSignedBytes<3>(_mm_adds_epi8(w, four));
                const __m128i b = ShiftSignedBytes<3>(_mm_adds_epi8(w, three));
                sq0 = _mm_subs_epi8(sq0, a);
                sp0 = _mm_adds_epi8(sp0, b);
                if (type == InnerEdgeFilter)
                {
                    const __m128i half =
                        _mm_andnot_si128(highVariance, ShiftSignedBytes<1>(_mm_adds_epi8(a, _mm_set1_epi8(1))));
                    sq1 = _mm_subs_epi8(sq1, half);
                    sp1 = _mm_adds_epi8(sp1, half);
                    e.p1 = _mm_xor_si128(sp1, bias);
                    e.q1 = _mm_xor_si128(sq1, bias);
                }
                e.p0 = _mm_xor_si128(sp0, bias);
                e.q0 = _mm_xor_si128(sq0, bias);
                return true;
            }

            // Macroblock edges: high-variance positions take the common
            // adjustment, the others the three taps.
            const __m128i sharp = _mm_and_si128(w, highVariance);
            const __m128i a = ShiftSignedBytes<3>(_mm_adds_epi8(sharp, four));
            const __m128i b = ShiftSignedBytes<3>(_mm_adds_epi8(sharp, three));
            sq0 = _mm_subs_epi8(sq0, a);
            sp0 = _mm_adds_epi8(sp0, b);
            const __m128i flat = _mm_andnot_si128(highVariance, w);
            const __m128i flatLow = _mm_srai_epi16(_mm_unpacklo_epi8(_mm_setzero_si128(), flat), 8);
            const __m128i flatHigh = _mm_srai_epi16(_mm_unpackhi_epi8(_mm_setzero_si128(), flat), 8);
            const __m128i a27 = MacroblockTap(flatLow, flatHigh, 27);
            const __m128i a18 = MacroblockTap(flatLow, flatHigh, 18);
            const __m128i a9 = MacroblockTap(flatLow, flatHigh, 9);
            __m128i sp2 = _mm_xor_si128(e.p2, bias), sq2 = _mm_xor_si128(e.q2, bias);
            sq0 = _mm_subs_epi8(sq0, a27);
            sp0 = _mm_adds_epi8(sp0, a27);
            sq1 = _mm_subs_epi8(sq1, a18);
            sp1 = _mm_adds_epi8(sp1, a18);
            sq2 = _mm_subs_epi8(sq2, a9);
            sp2 = _mm_adds_epi8(sp2, a9);
            e.p2 = _mm_xor_si128(sp2, bias);
            e.p1 = _mm_xor_si128(sp1, bias);
            e.p0 = _mm_xor_si128(sp0, bias);
            e.q0 = _mm_xor_si128(sq0, bias);
            e.q1 = _mm_xor_si128(sq1, bias);
            e.q2 = _mm_xor_si128(sq2, bias);
            return true;
        }

        [[gnu::always_inline]] inline __m128i LoadEight(const uint8_t* at)
        {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
        }

        [[gnu::always_inline]] inline void StoreEight(uint8_t* at, __m128i v)
        {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), v);
        }

        [[gnu::always_inline]] inline void StoreHighEight(uint8_t* at, __m128i v)
        {
            _mm_storeh_pd(reinterpret_cast<double*>(at), _mm_castsi128_pd(v));
        }

        // The row of an edge at offset k across it: positions 0..7 at first,
        // 8..15 at second.
        [[gnu::always_inline]] inline __m128i LoadAlong(const uint8_t* first, const uint8_t* second, int64_t offset)
        {
            if (second == first + 8)
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + offset));
            return _mm_unpacklo_epi64(LoadEight(first + offset), LoadEight(second + offset));
        }

        [[gnu::always_inline]] inline void StoreAlong(uint8_t* first, uint8_t* second, int64_t offset, __m128i v)
        {
            if (second == first + 8)
            {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(first + offset), v);
                return;
            }
            StoreEight(first + offset, v);
            StoreHighEight(second + offset, v);
        }

        // An edge across rows (a horizontal edge): each row across it is one
        // register. stride is the step across the edge.
        template <uint32_t Type>
        [[gnu::always_inline]] inline void FilterRowEdge(uint8_t* first, uint8_t* second, int64_t stride,
                                                          uint32_t limit, uint32_t interior, uint32_t threshold)
        {
            EdgeLanes e;
            e.p3 = LoadAlong(first, second, -4 * stride);
            e.p2 = LoadAlong(first, second, -3 * stride);
            e.p1 = LoadAlong(first, second, -2 * stride);
            e.p0 = LoadAlong(first, second, -stride);
            e.q0 = LoadAlong(first, second, 0);
            e.q1 = LoadAlong(first, second, stride);
            e.q2 = LoadAlong(first, second, 2 * stride);
            e.q3 = LoadAlong(first, second, 3 * stride);
            if (!FilterLanes(Type, e, limit, interior, threshold))
                return;
            if (Type == MacroblockEdgeFilter)
            {
                StoreAlong(first, second, -3 * stride, e.p2);
                StoreAlong(first, second, 2 * stride, e.q2);
            }
            StoreAlong(first, second, -2 * stride, e.p1);
            StoreAlong(first, second, -stride, e.p0);
            StoreAlong(first, second, 0, e.q0);
            StoreAlong(first, second, stride, e.q1);
        }

        // An edge across columns (a vertical edge): the 8 bytes p3..q3 of
        // each of the 16 rows, transposed so that each register holds one of
        // them, and back. stride is the step to the next row; the whole 8
        // bytes are stored back (p3 and q3 never change).
        template <uint32_t Type>
        [[gnu::always_inline]] inline void FilterColumnEdge(uint8_t* first, uint8_t* second, int64_t stride,
                                                             uint32_t limit, uint32_t interior, uint32_t threshold)
        {
            uint8_t* const f = first - 4;
            uint8_t* const s = second - 4;
            // Rows interleaved in pairs by byte, then by 16, 32 and 64 bits.
            const __m128i a0 = _mm_unpacklo_epi8(LoadEight(f), LoadEight(f + stride));
            const __m128i a1 = _mm_unpacklo_epi8(LoadEight(f + 2 * stride), LoadEight(f + 3 * stride));
            const __m128i a2 = _mm_unpacklo_epi8(LoadEight(f + 4 * stride), LoadEight(f + 5 * stride));
            const __m128i a3 = _mm_unpacklo_epi8(LoadEight(f + 6 * stride), LoadEight(f + 7 * stride));
            const __m128i a4 = _mm_unpacklo_epi8(LoadEight(s), LoadEight(s + stride));
            const __m128i a5 = _mm_unpacklo_epi8(LoadEight(s + 2 * stride), LoadEight(s + 3 * stride));
            const __m128i a6 = _mm_unpacklo_epi8(LoadEight(s + 4 * stride), LoadEight(s + 5 * stride));
            const __m128i a7 = _mm_unpacklo_epi8(LoadEight(s + 6 * stride), LoadEight(s + 7 * stride));
            // b0, b1: rows 0..3, columns 0..3 and 4..7; b2, b3 rows 4..7 ...
            const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
            const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
            const __m128i b4 = _mm_unpacklo_epi16(a4, a5), b5 = _mm_unpackhi_epi16(a4, a5);
            const __m128i b6 = _mm_unpacklo_epi16(a6, a7), b7 = _mm_unpackhi_epi16(a6, a7);
            // c0: columns 0 and 1 of rows 0..7; c4: the same of rows 8..15.
            const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
            const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
            const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
            const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
            EdgeLanes e;
            e.p3 = _mm_unpacklo_epi64(c0, c4);
            e.p2 = _mm_unpackhi_epi64(c0, c4);
            e.p1 = _mm_unpacklo_epi64(c1, c5);
            e.p0 = _mm_unpackhi_epi64(c1, c5);
            e.q0 = _mm_unpacklo_epi64(c2, c6);
            e.q1 = _mm_unpackhi_epi64(c2, c6);
            e.q2 = _mm_unpacklo_epi64(c3, c7);
            e.q3 = _mm_unpackhi_epi64(c3, c7);
            if (!FilterLanes(Type, e, limit, interior, threshold))
                return;
            // d0: columns 0 and 1 of positions 0..7 by byte, d1 of 8..15 ...
            const __m128i d0 = _mm_unpacklo_epi8(e.p3, e.p2), d1 = _mm_unpackhi_epi8(e.p3, e.p2);
            const __m128i d2 = _mm_unpacklo_epi8(e.p1, e.p0), d3 = _mm_unpackhi_epi8(e.p1, e.p0);
            const __m128i d4 = _mm_unpacklo_epi8(e.q0, e.q1), d5 = _mm_unpackhi_epi8(e.q0, e.q1);
            const __m128i d6 = _mm_unpacklo_epi8(e.q2, e.q3), d7 = _mm_unpackhi_epi8(e.q2, e.q3);
            // g0: columns 0..3 of positions 0..3, g1 of 4..7; g2, g3 columns 4..7.
            const __m128i g0 = _mm_unpacklo_epi16(d0, d2), g1 = _mm_unpackhi_epi16(d0, d2);
            const __m128i g2 = _mm_unpacklo_epi16(d4, d6), g3 = _mm_unpackhi_epi16(d4, d6);
            const __m128i g4 = _mm_unpacklo_epi16(d1, d3), g5 = _mm_unpackhi_epi16(d1, d3);
            const __m128i g6 = _mm_unpacklo_epi16(d5, d7), g7 = _mm_unpackhi_epi16(d5, d7);
            // Two whole rows in each.
            const __m128i r01 = _mm_unpacklo_epi32(g0, g2), r23 = _mm_unpackhi_epi32(g0, g2);
            const __m128i r45 = _mm_unpacklo_epi32(g1, g3), r67 = _mm_unpackhi_epi32(g1, g3);
            const __m128i r89 = _mm_unpacklo_epi32(g4, g6), r1011 = _mm_unpackhi_epi32(g4, g6);
            const __m128i r1213 = _mm_unpacklo_epi32(g5, g7), r1415 = _mm_unpackhi_epi32(g5, g7);
            StoreEight(f, r01);
            StoreHighEight(f + stride, r01);
            StoreEight(f + 2 * stride, r23);
            StoreHighEight(f + 3 * stride, r23);
            StoreEight(f + 4 * stride, r45);
            StoreHighEight(f + 5 * stride, r45);
            StoreEight(f + 6 * stride, r67);
            StoreHighEight(f + 7 * stride, r67);
            StoreEight(s, r89);
            StoreHighEight(s + stride, r89);
            StoreEight(s + 2 * stride, r1011);
            StoreHighEight(s + 3 * stride, r1011);
            StoreEight(s + 4 * stride, r1213);
            StoreHighEight(s + 5 * stride, r1213);
            StoreEight(s + 6 * stride, r1415);
            StoreHighEight(s + 7 * stride, r1415);
        }

        template <uint32_t Type>
        [[gnu::always_inline]] inline void FilterEdgeOf(uint8_t* first, uint8_t* second, int64_t across,
                                                        int64_t along, uint32_t limit, uint32_t interior,
                                                        uint32_t threshold)
        {
            if (along == 1)
                FilterRowEdge<Type>(first, second, across, limit, interior, threshold);
            else
                FilterColumnEdge<Type>(first, second, along, limit, interior, threshold);
        }
    }

    void FilterEdgeVector(uint32_t type, uint8_t* first, uint8_t* second, int64_t across, int64_t along,
                          uint32_t limit, uint32_t interior, uint32_t threshold) noexcept
    {
        using namespace vp8_loop_filter_lanes;
        if (type == SimpleEdgeFilter)
            FilterEdgeOf<SimpleEdgeFilter>(first, second, across, along, limit, interior, threshold);
        else if (type == MacroblockEdgeFilter)
            FilterEdgeOf<MacroblockEdgeFilter>(first, second, across, along, limit, interior, threshold);
        else
            FilterEdgeOf<InnerEdgeFilter>(first, second, across, along, limit, interior, threshold);
    }

    void FilterMacroblockVector(uint8_t* y, uint8_t* u, uint8_t* v, int64_t lumaStride, int64_t chromaStride,
                                const FilterParams& params, bool simple, bool leftEdge, bool topEdge) noexcept
    {
        using namespace vp8_loop_filter_lanes;
        const uint32_t E = params.edgeLimit;
        const uint32_t I = params.interiorLimit;
        const uint32_t T = params.threshold;
        if (simple)
        {
            if (leftEdge)
                FilterColumnEdge<SimpleEdgeFilter>(y, y + 8 * lumaStride, lumaStride, E + 4, I, T);
            if (params.innerEdges)
                for (int c = 4; c < 16; c += 4)
                    FilterColumnEdge<SimpleEdgeFilter>(y + c, y + c + 8 * lumaStride, lumaStride, E, I, T);
            if (topEdge)
                FilterRowEdge<SimpleEdgeFilter>(y, y + 8, lumaStride, E + 4, I, T);
            if (params.innerEdges)
                for (int r = 4; r < 16; r += 4)
                    FilterRowEdge<SimpleEdgeFilter>(y + lumaStride * r, y + lumaStride * r + 8, lumaStride, E, I, T);
            return;
        }
        if (leftEdge)
        {
            FilterColumnEdge<MacroblockEdgeFilter>(y, y + 8 * lumaStride, lumaStride, E + 4, I, T);
            FilterColumnEdge<MacroblockEdgeFilter>(u, v, chromaStride, E + 4, I, T);
        }
        if (params.innerEdges)
        {
            for (int c = 4; c < 16; c += 4)
                FilterColumnEdge<InnerEdgeFilter>(y + c, y + c + 8 * lumaStride, lumaStride, E, I, T);
            FilterColumnEdge<InnerEdgeFilter>(u + 4, v + 4, chromaStride, E, I, T);
        }
        if (topEdge)
        {
            FilterRowEdge<MacroblockEdgeFilter>(y, y + 8, lumaStride, E + 4, I, T);
            FilterRowEdge<MacroblockEdgeFilter>(u, v, chromaStride, E + 4, I, T);
        }
        if (params.innerEdges)
        {
            for (int r = 4; r < 16; r += 4)
                FilterRowEdge<InnerEdgeFilter>(y + lumaStride * r, y + lumaStride * r + 8, lumaStride, E, I, T);
            FilterRowEdge<InnerEdgeFilter>(u + chromaStride * 4, v + chromaStride * 4, chromaStride, E, I, T);
        }
    }
}
