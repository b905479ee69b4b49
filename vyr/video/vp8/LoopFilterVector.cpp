// The 256-bit vector path of the VP8 loop filter: the eight pixels across
// the edge at 16 positions, widened to signed 16-bit lanes. Differences are
// the same on unsigned values, and clamping the signed results to -128..127
// is clamping pixels to 0..255, so only the adjustments work on value - 128.

#include "vyr/video/vp8/Reconstruction.h"

#include <immintrin.h>

#include <cstring>

namespace vyr::video::vp8
{
    namespace
    {
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i ClampVp8Lanes(__m256i v)
        {
            return _mm256_max_epi16(_mm256_min_epi16(v, _mm256_set1_epi16(127)), _mm256_set1_epi16(-128));
        }

        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i AbsDifferenceLanes(__m256i a, __m256i b)
        {
            return _mm256_abs_epi16(_mm256_sub_epi16(a, b));
        }

        // The common adjustment with the outer-tap term already masked;
        // returns the value q0 moved by.
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i CommonAdjustLanes(
            __m256i outerTerm, __m256i step, __m256i sp0, __m256i sq0, __m256i& newP0, __m256i& newQ0)
        {
            const __m256i three = _mm256_set1_epi16(3);
            __m256i a = ClampVp8Lanes(_mm256_add_epi16(outerTerm, _mm256_mullo_epi16(step, three)));
            const __m256i b = _mm256_srai_epi16(ClampVp8Lanes(_mm256_add_epi16(a, three)), 3);
            a = _mm256_srai_epi16(ClampVp8Lanes(_mm256_add_epi16(a, _mm256_set1_epi16(4))), 3);
            newQ0 = ClampVp8Lanes(_mm256_sub_epi16(sq0, a));
            newP0 = ClampVp8Lanes(_mm256_add_epi16(sp0, b));
            return a;
        }

        // (k w + 63) >> 7, clamped.
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i MacroblockTapLanes(__m256i w, int16_t k)
        {
            return ClampVp8Lanes(_mm256_srai_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(w, _mm256_set1_epi16(k)), _mm256_set1_epi16(63)), 7));
        }

        // Lanes where a > limit.
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i AboveLanes(__m256i a, int limit)
        {
            return _mm256_cmpgt_epi16(a, _mm256_set1_epi16(static_cast<int16_t>(limit)));
        }
    }

    bool VectorFilterAvailable() noexcept
    {
        return __builtin_cpu_supports("avx2");
    }

    __attribute__((target("avx2"))) void FilterEdgeVector(uint32_t type, uint8_t* first, int64_t across,
                                                          int64_t along, uint32_t count, uint32_t limit,
                                                          uint32_t interior, uint32_t threshold) noexcept
    {
        // LoadEdge: rows[k] holds pixel k - 4 across the edge at each position.
        uint8_t rows[8][16] = {};
        if (along == 1)
        {
            for (int k = 0; k < 8; ++k)
                std::memcpy(rows[k], first + across * (k - 4), count);
        }
        else
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint8_t* at = first + along * int64_t(i);
                for (int k = 0; k < 8; ++k)
                    rows[k][i] = at[across * (k - 4)];
            }
        }
        __m256i v[8];
        for (int k = 0; k < 8; ++k)
            v[k] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k])));
        const __m256i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];

        // Edge test: 4|p0 - q0| + |p1 - q1| <= 2 limit + 1.
        const __m256i edge = _mm256_add_epi16(_mm256_slli_epi16(AbsDifferenceLanes(p0, q0), 2),
                                              AbsDifferenceLanes(p1, q1));
        __m256i pass = _mm256_andnot_si256(AboveLanes(edge, int(2 * limit + 1)), _mm256_set1_epi16(-1));
        __m256i highVariance = _mm256_setzero_si256();
        if (type != SimpleEdgeFilter)
        {
            __m256i largest = _mm256_max_epi16(AbsDifferenceLanes(p3, p2), AbsDifferenceLanes(p2, p1));
            largest = _mm256_max_epi16(largest, AbsDifferenceLanes(p1, p0));
            largest = _mm256_max_epi16(largest, AbsDifferenceLanes(q1, q0));
            largest = _mm256_max_epi16(largest, AbsDifferenceLanes(q2, q1));
            largest = _mm256_max_epi16(largest, AbsDifferenceLanes(q3, q2));
            pass = _mm256_andnot_si256(AboveLanes(largest, int(interior)), pass);
            highVariance = _mm256_or_si256(AboveLanes(AbsDifferenceLanes(p1, p0), int(threshold)),
                                           AboveLanes(AbsDifferenceLanes(q1, q0), int(threshold)));
        }
        if (count == 8)
            pass = _mm256_and_si256(pass, _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0));
        if (_mm256_testz_si256(pass, pass))
            return;

        const __m256i bias = _mm256_set1_epi16(128);
        const __m256i sp2 = _mm256_sub_epi16(p2, bias), sp1 = _mm256_sub_epi16(p1, bias);
        const __m256i sp0 = _mm256_sub_epi16(p0, bias), sq0 = _mm256_sub_epi16(q0, bias);
        const __m256i sq1 = _mm256_sub_epi16(q1, bias), sq2 = _mm256_sub_epi16(q2, bias);
        const __m256i outer = ClampVp8Lanes(_mm256_sub_epi16(sp1, sq1));
        const __m256i step = _mm256_sub_epi16(sq0, sp0);
        const __m256i three = _mm256_set1_epi16(3);
        __m256i rp2 = sp2, rp1 = sp1, rp0 = sp0, rq0 = sq0, rq1 = sq1, rq2 = sq2;
        if (type == SimpleEdgeFilter)
        {
            __m256i np0, nq0;
            CommonAdjustLanes(outer, step, sp0, sq0, np0, nq0);
            rp0 = _mm256_blendv_epi8(sp0, np0, pass);
            rq0 = _mm256_blendv_epi8(sq0, nq0, pass);
        }
        else if (type == MacroblockEdgeFilter)
        {
            __m256i np0, nq0;
            CommonAdjustLanes(outer, step, sp0, sq0, np0, nq0);
            const __m256i hevPass = _mm256_and_si256(pass, highVariance);
            const __m256i flatPass = _mm256_andnot_si256(highVariance, pass);
            const __m256i w = ClampVp8Lanes(_mm256_add_epi16(outer, _mm256_mullo_epi16(step, three)));
            const __m256i a27 = MacroblockTapLanes(w, 27), a18 = MacroblockTapLanes(w, 18),
                          a9 = MacroblockTapLanes(w, 9);
            rp0 = _mm256_blendv_epi8(sp0, np0, hevPass);
            rq0 = _mm256_blendv_epi8(sq0, nq0, hevPass);
            rp0 = _mm256_blendv_epi8(rp0, ClampVp8Lanes(_mm256_add_epi16(sp0, a27)), flatPass);
            rq0 = _mm256_blendv_epi8(rq0, ClampVp8Lanes(_mm256_sub_epi16(sq0, a27)), flatPass);
            rp1 = _mm256_blendv_epi8(sp1, ClampVp8Lanes(_mm256_add_epi16(sp1, a18)), flatPass);
            rq1 = _mm256_blendv_epi8(sq1, ClampVp8Lanes(_mm256_sub_epi16(sq1, a18)), flatPass);
            rp2 = _mm256_blendv_epi8(sp2, ClampVp8Lanes(_mm256_add_epi16(sp2, a9)), flatPass);
            rq2 = _mm256_blendv_epi8(sq2, ClampVp8Lanes(_mm256_sub_epi16(sq2, a9)), flatPass);
        }
        else
        {
            __m256i np0, nq0;
            const __m256i a =
                CommonAdjustLanes(_mm256_and_si256(outer, highVariance), step, sp0, sq0, np0, nq0);
            rp0 = _mm256_blendv_epi8(sp0, np0, pass);
            rq0 = _mm256_blendv_epi8(sq0, nq0, pass);
            const __m256i flatPass = _mm256_andnot_si256(highVariance, pass);
            const __m256i half = _mm256_srai_epi16(_mm256_add_epi16(a, _mm256_set1_epi16(1)), 1);
            rp1 = _mm256_blendv_epi8(sp1, ClampVp8Lanes(_mm256_add_epi16(sp1, half)), flatPass);
            rq1 = _mm256_blendv_epi8(sq1, ClampVp8Lanes(_mm256_sub_epi16(sq1, half)), flatPass);
        }

        // StoreEdge: back to bytes, rows p2 to q2.
        const __m256i results[6] = {rp2, rp1, rp0, rq0, rq1, rq2};
        for (int k = 0; k < 6; ++k)
        {
            const __m256i u = _mm256_add_epi16(results[k], bias);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[k + 1]),
                            _mm_packus_epi16(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1)));
        }
        if (along == 1)
        {
            for (int k = 1; k < 7; ++k)
                std::memcpy(first + across * (k - 4), rows[k], count);
        }
        else
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                uint8_t* at = first + along * int64_t(i);
                for (int k = 1; k < 7; ++k)
                    at[across * (k - 4)] = rows[k][i];
            }
        }
    }
}
