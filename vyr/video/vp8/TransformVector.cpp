// The 128-bit vector path of the VP8 inverse DCT: four 32-bit lanes, one
// column (first pass) or one row (second pass) per vector, the products
// wrapping in 32 bits exactly as the scalar path's.

#include "vyr/video/vp8/Reconstruction.h"

#include <immintrin.h>

#include <cstring>

namespace vyr::video::vp8
{
    namespace
    {
        // Multiplies each lane by 35468/65536, about 0.5412, rounding towards minus infinity: 100
        // gives 54 and -100 gives -55.
        [[gnu::always_inline]] __attribute__((target("sse4.1"))) inline __m128i IdctSinLanes(__m128i x)
        {
            return _mm_srai_epi32(_mm_mullo_epi32(x, _mm_set1_epi32(35468)), 16);
        }

        // Multiplies each lane by about 1.3066, as x plus 20091/65536 of x: 100 gives 130. Adding
        // x separately keeps the factor small: with a single factor of 85627 the product would
        // leave 32 bits once x passes 25079.
        [[gnu::always_inline]] __attribute__((target("sse4.1"))) inline __m128i IdctCosLanes(__m128i x)
        {
            return _mm_add_epi32(x, _mm_srai_epi32(_mm_mullo_epi32(x, _mm_set1_epi32(20091)), 16));
        }

        // Transposes the 4x4 block in place, so r0 ends with lane 0 of all four inputs. A second
        // call undoes the first, which InverseDctAddVector relies on to return to row order.
        [[gnu::always_inline]] __attribute__((target("sse4.1"))) inline void TransposeIdctLanes(__m128i& r0, __m128i& r1,
                                                                                                __m128i& r2, __m128i& r3)
        {
            const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
            const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
            const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
            const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
            r0 = _mm_unpacklo_epi64(t0, t1);
            r1 = _mm_unpackhi_epi64(t0, t1);
            r2 = _mm_unpacklo_epi64(t2, t3);
            r3 = _mm_unpackhi_epi64(t2, t3);
        }
    }

    // Asks the processor at run time. The functions below are compiled for SSE4.1 whatever the
    // rest of the build targets, so a caller must get true here before calling them; elsewhere
    // their instructions would fault.
    bool VectorTransformAvailable() noexcept
    {
        return __builtin_cpu_supports("sse4.1");
    }

    // Reads 16 coefficients in row order and changes a 4x4 pixel block. With 20 as the first
    // coefficient and the rest 0, the first pass leaves 20 in lane 0 of each row, the second makes
    // every value (20 + 4) >> 3 = 3, and each pixel grows by 3.
    __attribute__((target("sse4.1"))) void InverseDctAddVector(const int16_t* in, uint8_t* destination,
                                                               int64_t stride) noexcept
    {
        // Rows of coefficients, one column per lane.
        __m128i r0 = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
        __m128i r1 = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4)));
        __m128i r2 = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8)));
        __m128i r3 = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 12)));

        // Vertical pass.
        __m128i a1 = _mm_add_epi32(r0, r2);
        __m128i b1 = _mm_sub_epi32(r0, r2);
        __m128i c1 = _mm_sub_epi32(IdctSinLanes(r1), IdctCosLanes(r3));
        __m128i d1 = _mm_add_epi32(IdctCosLanes(r1), IdctSinLanes(r3));
        r0 = _mm_add_epi32(a1, d1);
        r1 = _mm_add_epi32(b1, c1);
        r2 = _mm_sub_epi32(b1, c1);
        r3 = _mm_sub_epi32(a1, d1);

        // Horizontal pass on the transposed block: one row per lane.
        TransposeIdctLanes(r0, r1, r2, r3);
        // Rounding is applied in this pass alone: adding 4 before the shift by 3 rounds to the
        // nearest eighth, and the first pass keeps its full values.
        const __m128i four = _mm_set1_epi32(4);
        a1 = _mm_add_epi32(r0, r2);
        b1 = _mm_sub_epi32(r0, r2);
        c1 = _mm_sub_epi32(IdctSinLanes(r1), IdctCosLanes(r3));
        d1 = _mm_add_epi32(IdctCosLanes(r1), IdctSinLanes(r3));
        r0 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a1, d1), four), 3);
        r1 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(b1, c1), four), 3);
        r2 = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(b1, c1), four), 3);
        r3 = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(a1, d1), four), 3);
        // Each vector holds an output column at this point; the pixels are added by row.
        TransposeIdctLanes(r0, r1, r2, r3);

        // Add to the prediction; signed then unsigned saturation clamps.
        __m128i* rows[4] = {&r0, &r1, &r2, &r3};
        for (int i = 0; i < 4; ++i)
        {
            uint8_t* out = destination + stride * i;
            int32_t pixels;
            std::memcpy(&pixels, out, 4);
            const __m128i sum = _mm_add_epi32(*rows[i], _mm_cvtepu8_epi32(_mm_cvtsi32_si128(pixels)));
            // A sum of 65541 saturates to 32767 and then to 255, where dropping its upper half
            // would leave 5. Negative sums end as 0.
            const __m128i narrowed = _mm_packus_epi16(_mm_packs_epi32(sum, sum), _mm_setzero_si128());
            pixels = _mm_cvtsi128_si32(narrowed);
            std::memcpy(out, &pixels, 4);
        }
    }

    // Adds one value to a 4x4 block, the case where only the first coefficient is set. The value
    // must already be rounded and shifted, and must fit 16 bits.
    __attribute__((target("sse4.1"))) void DcAddVector(int32_t add, uint8_t* destination, int64_t stride) noexcept
    {
        // Rows move through general registers one at a time: four narrow
        // stores read back as one wide load would stall store forwarding.
        int32_t r0, r1, r2, r3;
        std::memcpy(&r0, destination, 4);
        std::memcpy(&r1, destination + stride, 4);
        std::memcpy(&r2, destination + 2 * stride, 4);
        std::memcpy(&r3, destination + 3 * stride, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i value = _mm_set1_epi16(int16_t(add));
        const __m128i top = _mm_unpacklo_epi32(_mm_cvtsi32_si128(r0), _mm_cvtsi32_si128(r1));
        const __m128i bottom = _mm_unpacklo_epi32(_mm_cvtsi32_si128(r2), _mm_cvtsi32_si128(r3));
        // Bytes widen to 16 bits for the addition and saturate back to 0..255. The result holds
        // one pixel row per 32-bit lane, rows 0 and 1 from top, 2 and 3 from bottom.
        const __m128i sums = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(top, zero), value),
                                              _mm_add_epi16(_mm_unpacklo_epi8(bottom, zero), value));
        r0 = _mm_cvtsi128_si32(sums);
        r1 = _mm_extract_epi32(sums, 1);
        r2 = _mm_extract_epi32(sums, 2);
        r3 = _mm_extract_epi32(sums, 3);
        std::memcpy(destination, &r0, 4);
        std::memcpy(destination + stride, &r1, 4);
        std::memcpy(destination + 2 * stride, &r2, 4);
        std::memcpy(destination + 3 * stride, &r3, 4);
    }

    // Does the work of DcAddVector for 4x4 blocks lying side by side. A count of 2 changes 8
    // pixels per row; any other count is handled as 4 and changes 16.
    __attribute__((target("sse4.1"))) void DcAddRowVector(const int16_t* blocks, uint32_t count, uint8_t* destination,
                                                          int64_t stride) noexcept
    {
        // Blocks lie 16 coefficients apart and only the first of each is read: 20 adds 3, -20 adds
        // -2, and 0 leaves its block's pixels as they are.
        auto add = [blocks](uint32_t b) { return int16_t((blocks[16 * b] + 4) >> 3); };
        const __m128i zero = _mm_setzero_si128();
        // The low four lanes carry block 0's value and the high four block 1's, matching the eight
        // pixels widened from the left of a row.
        const __m128i left = _mm_unpacklo_epi64(_mm_set1_epi16(add(0)), _mm_set1_epi16(add(1)));
        if (count == 2)
        {
            for (int i = 0; i < 4; ++i)
            {
                uint8_t* out = destination + stride * i;
                const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out));
                const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi8(pixels, zero), left);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sums, sums));
            }
            return;
        }
        // Read only past the return above, since a pair has no blocks 2 and 3.
        const __m128i right = _mm_unpacklo_epi64(_mm_set1_epi16(add(2)), _mm_set1_epi16(add(3)));
        for (int i = 0; i < 4; ++i)
        {
            uint8_t* out = destination + stride * i;
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(pixels, zero), left),
                                              _mm_add_epi16(_mm_unpackhi_epi8(pixels, zero), right)));
        }
    }
}
