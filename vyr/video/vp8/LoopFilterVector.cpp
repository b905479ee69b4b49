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

#include <cstring>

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
            StoreEight(second + offset, _mm_unpackhi_epi64(v, v));
        }

        // 16 rows of 8 bytes (p3..q3 of each position) into 8 registers of
        // 16 lanes, one per pixel across the edge.
        [[gnu::always_inline]] inline void TransposeIn(const __m128i* r, EdgeLanes& e)
        {
            // Pairs of rows interleaved by byte, then by 16 and 32 bits.
            __m128i a[8], b[8], c[8];
            for (int i = 0; i < 8; ++i)
                a[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
            for (int i = 0; i < 4; ++i)
            {
                b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
                b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
            }
            // c[0..3]: rows 0..7, columns (0,1) (2,3) (4,5) (6,7); c[4..7]: rows 8..15.
            for (int half = 0; half < 2; ++half)
            {
                const __m128i* s = b + 4 * half;
                c[4 * half + 0] = _mm_unpacklo_epi32(s[0], s[2]);
                c[4 * half + 1] = _mm_unpackhi_epi32(s[0], s[2]);
                c[4 * half + 2] = _mm_unpacklo_epi32(s[1], s[3]);
                c[4 * half + 3] = _mm_unpackhi_epi32(s[1], s[3]);
            }
            e.p3 = _mm_unpacklo_epi64(c[0], c[4]);
            e.p2 = _mm_unpackhi_epi64(c[0], c[4]);
            e.p1 = _mm_unpacklo_epi64(c[1], c[5]);
            e.p0 = _mm_unpackhi_epi64(c[1], c[5]);
            e.q0 = _mm_unpacklo_epi64(c[2], c[6]);
            e.q1 = _mm_unpackhi_epi64(c[2], c[6]);
            e.q2 = _mm_unpacklo_epi64(c[3], c[7]);
            e.q3 = _mm_unpackhi_epi64(c[3], c[7]);
        }

        // The inverse of TransposeIn: r[i] gets the 8 bytes of position i in
        // its low half.
        [[gnu::always_inline]] inline void TransposeOut(const EdgeLanes& e, __m128i* r)
        {
            const __m128i columns[8] = {e.p3, e.p2, e.p1, e.p0, e.q0, e.q1, e.q2, e.q3};
            // d[2k]: positions 0..7 of columns 2k and 2k + 1 by byte; d[2k + 1]: 8..15.
            __m128i d[8], f[8];
            for (int k = 0; k < 4; ++k)
            {
                d[2 * k] = _mm_unpacklo_epi8(columns[2 * k], columns[2 * k + 1]);
                d[2 * k + 1] = _mm_unpackhi_epi8(columns[2 * k], columns[2 * k + 1]);
            }
            // f[4h + 0/1]: positions 8h + 0..3 / 8h + 4..7, columns 0..3;
            // f[4h + 2/3]: the same positions, columns 4..7.
            for (int h = 0; h < 2; ++h)
            {
                f[4 * h + 0] = _mm_unpacklo_epi16(d[h], d[2 + h]);
                f[4 * h + 1] = _mm_unpackhi_epi16(d[h], d[2 + h]);
                f[4 * h + 2] = _mm_unpacklo_epi16(d[4 + h], d[6 + h]);
                f[4 * h + 3] = _mm_unpackhi_epi16(d[4 + h], d[6 + h]);
            }
            for (int h = 0; h < 2; ++h)
            {
                const __m128i* s = f + 4 * h;
                __m128i* out = r + 8 * h;
                const __m128i rows01 = _mm_unpacklo_epi32(s[0], s[2]);
                const __m128i rows23 = _mm_unpackhi_epi32(s[0], s[2]);
                const __m128i rows45 = _mm_unpacklo_epi32(s[1], s[3]);
                const __m128i rows67 = _mm_unpackhi_epi32(s[1], s[3]);
                out[0] = rows01;
                out[1] = _mm_unpackhi_epi64(rows01, rows01);
                out[2] = rows23;
                out[3] = _mm_unpackhi_epi64(rows23, rows23);
                out[4] = rows45;
                out[5] = _mm_unpackhi_epi64(rows45, rows45);
                out[6] = rows67;
                out[7] = _mm_unpackhi_epi64(rows67, rows67);
            }
        }

        [[gnu::always_inline]] inline uint8_t* PositionAt(uint8_t* first, uint8_t* second, int64_t along, int i)
        {
            return i < 8 ? first + along * i : second + along * (i - 8);
        }
    }

    void FilterEdgeVector(uint32_t type, uint8_t* first, uint8_t* second, int64_t across, int64_t along,
                          uint32_t limit, uint32_t interior, uint32_t threshold) noexcept
    {
        using namespace vp8_loop_filter_lanes;
        EdgeLanes e;
        if (along == 1)
        {
            // A horizontal edge: each row across it is one register.
            e.p3 = LoadAlong(first, second, -4 * across);
            e.p2 = LoadAlong(first, second, -3 * across);
            e.p1 = LoadAlong(first, second, -2 * across);
            e.p0 = LoadAlong(first, second, -across);
            e.q0 = LoadAlong(first, second, 0);
            e.q1 = LoadAlong(first, second, across);
            e.q2 = LoadAlong(first, second, 2 * across);
            e.q3 = LoadAlong(first, second, 3 * across);
            if (!FilterLanes(type, e, limit, interior, threshold))
                return;
            if (type == MacroblockEdgeFilter)
            {
                StoreAlong(first, second, -3 * across, e.p2);
                StoreAlong(first, second, 2 * across, e.q2);
            }
            StoreAlong(first, second, -2 * across, e.p1);
            StoreAlong(first, second, -across, e.p0);
            StoreAlong(first, second, 0, e.q0);
            StoreAlong(first, second, across, e.q1);
            return;
        }
        // A vertical edge (across is 1): p3..q3 of each position are the 8
        // bytes before and after it in its row. The whole 8 bytes are stored
        // back; p3 and q3 never change.
        __m128i rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = LoadEight(PositionAt(first, second, along, i) - 4);
        TransposeIn(rows, e);
        if (!FilterLanes(type, e, limit, interior, threshold))
            return;
        TransposeOut(e, rows);
        for (int i = 0; i < 16; ++i)
            StoreEight(PositionAt(first, second, along, i) - 4, rows[i]);
    }
}
