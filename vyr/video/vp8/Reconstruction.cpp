/*
 * Turns coefficients and neighbouring pixels into the pixels of a macroblock, then smooths its
 * edges. Prediction writes the destination first and AddResidual adds the inverse transforms onto
 * it in place, with InverseWalshHadamard supplying the luma DCs beforehand where it is used.
 * FilterMacroblock works on finished pixels with limits from ComputeFilterParams. One process-wide
 * switch chooses between vector and scalar kernels; the transforms also ask whether their vector
 * form is available.
 */
#include "vyr/video/vp8/Reconstruction.h"

#include "vyr/video/DecodedPicture.h"
#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp8/Header.h"

#include <emmintrin.h>

#include <cstring>

namespace vyr::video::vp8
{
    namespace
    {
        uint8_t ClampVp8Pixel(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

        // Halves round up: 10 and 11 give 22 >> 1 = 11.
        uint8_t Vp8Average2(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

        // The middle value counts twice: 10, 20, 40 give (10 + 40 + 40 + 2) >> 2 = 23.
        uint8_t Vp8Average3(uint32_t a, uint32_t b, uint32_t c) { return static_cast<uint8_t>((a + 2 * b + c + 2) >> 2); }

        int32_t ClampSigned8(int32_t v) { return v < -128 ? -128 : v > 127 ? 127 : v; }

        int32_t AbsVp8(int32_t v) { return v < 0 ? -v : v; }

        // Products on 32-bit values that wrap, as the format's arithmetic
        // does for hostile coefficients (and without overflow in C++).
        int32_t IdctMultiplySin(int32_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x) * 35468u) >> 16; }

        // The factor is 1 + 20091 / 65536, about 1.307. Adding x separately keeps the product of a
        // 16-bit x within 32 bits; for x = 100 the product gives 30 and the result is 130.
        int32_t IdctMultiplyCos(int32_t x)
        {
            return static_cast<int32_t>(static_cast<uint32_t>(x) +
                                        static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(x) * 20091u) >> 16));
        }
    }

    // Each output is the DC of one of 16 luma blocks, hence the step of 16; the other coefficients
    // are untouched. An input holding only input[0] = 80 gives 80 in all of middle's first column,
    // then the same unrounded 80 for all 16 outputs.
    void InverseWalshHadamard(const int16_t* input, int16_t* coefficients) noexcept
    {
        int16_t middle[16];
        for (int i = 0; i < 4; ++i)
        {
            const int32_t a1 = input[i] + input[12 + i];
            const int32_t b1 = input[4 + i] + input[8 + i];
            const int32_t c1 = input[4 + i] - input[8 + i];
            const int32_t d1 = input[i] - input[12 + i];
            middle[i] = static_cast<int16_t>(a1 + b1);
            middle[4 + i] = static_cast<int16_t>(c1 + d1);
            middle[8 + i] = static_cast<int16_t>(a1 - b1);
            middle[12 + i] = static_cast<int16_t>(d1 - c1);
        }
        for (int i = 0; i < 4; ++i)
        {
            const int16_t* row = middle + 4 * i;
            const int32_t a1 = row[0] + row[3];
            const int32_t b1 = row[1] + row[2];
            const int32_t c1 = row[1] - row[2];
            const int32_t d1 = row[0] - row[3];
            coefficients[(4 * i + 0) * 16] = RoundWalshHadamard(a1 + b1);
            coefficients[(4 * i + 1) * 16] = RoundWalshHadamard(c1 + d1);
            coefficients[(4 * i + 2) * 16] = RoundWalshHadamard(a1 - b1);
            coefficients[(4 * i + 3) * 16] = RoundWalshHadamard(d1 - c1);
        }
    }

    namespace
    {
        bool vp8VectorKernelsEnabled = true;
    }

    void SetVectorKernelsEnabled(bool enabled) noexcept
    {
        // Relaxed order is enough because the flag guards no other data. A change can take effect
        // between two kernel calls, even within a macroblock.
        __atomic_store_n(&vp8VectorKernelsEnabled, enabled, __ATOMIC_RELAXED);
    }

    bool VectorKernelsEnabled() noexcept
    {
        return __atomic_load_n(&vp8VectorKernelsEnabled, __ATOMIC_RELAXED);
    }

    namespace
    {
        // Nothing but (perhaps) the DC.
        bool DcOnlyBlock(const int16_t* in) noexcept
        {
            // The 16 coefficients are 32 bytes, so four words cover them. On a little-endian
            // processor in[0] is the low 16 bits of the first word, which the mask drops. The copy
            // avoids alignment and aliasing trouble.
            uint64_t words[4];
            std::memcpy(words, in, sizeof words);
            return ((words[0] & ~uint64_t(0xFFFF)) | words[1] | words[2] | words[3]) == 0;
        }
    }

    void InverseDctAdd(const int16_t* in, uint8_t* destination, int64_t stride) noexcept
    {
        // Most blocks hold nothing or their DC alone: the transform of a DC
        // alone adds (DC + 4) >> 3 to every pixel, of nothing nothing.
        if (DcOnlyBlock(in))
        {
            if (in[0] == 0)
                return;
            // With only in[0] set, the first pass copies it down the first column and the second
            // along each row, so every pixel gets the same rounded value: 20 adds 24 >> 3 = 3, and
            // -5 adds -1 >> 3 = -1.
            const int32_t add = (in[0] + 4) >> 3;
            // Availability is asked once and kept, whereas the switch is read again on every call.
            static const bool vectorAdd = VectorTransformAvailable();
            if (vectorAdd && VectorKernelsEnabled())
            {
                DcAddVector(add, destination, stride);
                return;
            }
            for (int i = 0; i < 4; ++i)
            {
                uint8_t* out = destination + stride * i;
                for (int j = 0; j < 4; ++j)
                    out[j] = ClampVp8Pixel(out[j] + add);
            }
            return;
        }
        static const bool vectorTransform = VectorTransformAvailable();
        if (vectorTransform && VectorKernelsEnabled())
            InverseDctAddVector(in, destination, stride);
        else
            InverseDctAddScalar(in, destination, stride);
    }

    // The first pass combines coefficients four apart, the second the four of each row. The
    // products drop their fraction, so swapping the passes could change pixels. Rounding by + 4
    // and >> 3 comes once, at the very end.
    void InverseDctAddScalar(const int16_t* in, uint8_t* destination, int64_t stride) noexcept
    {
        // The intermediate values stay 32 bits wide, so sums beyond the 16-bit range are not cut
        // between the passes.
        int32_t middle[16];
        for (int i = 0; i < 4; ++i)
        {
            const int32_t a1 = in[i] + in[8 + i];
            const int32_t b1 = in[i] - in[8 + i];
            const int32_t c1 = IdctMultiplySin(in[4 + i]) - IdctMultiplyCos(in[12 + i]);
            const int32_t d1 = IdctMultiplyCos(in[4 + i]) + IdctMultiplySin(in[12 + i]);
            middle[i] = a1 + d1;
            middle[12 + i] = a1 - d1;
            middle[4 + i] = b1 + c1;
            middle[8 + i] = b1 - c1;
        }
        for (int i = 0; i < 4; ++i)
        {
            const int32_t* row = middle + 4 * i;
            const int32_t a1 = row[0] + row[2];
            const int32_t b1 = row[0] - row[2];
            const int32_t c1 = IdctMultiplySin(row[1]) - IdctMultiplyCos(row[3]);
            const int32_t d1 = IdctMultiplyCos(row[1]) + IdctMultiplySin(row[3]);
            uint8_t* out = destination + stride * i;
            // The sum is clamped after the prediction is added, not before: a residual of 300 on a
            // pixel of 10 ends at 255.
            out[0] = ClampVp8Pixel(out[0] + ((a1 + d1 + 4) >> 3));
            out[3] = ClampVp8Pixel(out[3] + ((a1 - d1 + 4) >> 3));
            out[1] = ClampVp8Pixel(out[1] + ((b1 + c1 + 4) >> 3));
            out[2] = ClampVp8Pixel(out[2] + ((b1 - c1 + 4) >> 3));
        }
    }

    namespace
    {
        // One row of count (2 or 4) side-by-side blocks: when all are DC-only
        // and the vector kernels run, one pass over the row's pixels.
        // withAc: a bit for each block that may hold more than its DC; with
        // none set the row needs no look at its coefficients past the DCs.
        void AddResidualRow(const int16_t* blocks, uint32_t count, uint8_t* destination, int64_t stride,
                            uint32_t withAc) noexcept
        {
            // A clear bit in withAc is a promise: the vector path then adds that block's DC
            // without checking the rest, so wrongly clear bits would lose coefficients. Setting a
            // bit needlessly costs only a check.
            static const bool vectorAdd = VectorTransformAvailable();
            if (vectorAdd && VectorKernelsEnabled())
            {
                bool dcOnly = withAc == 0;
                if (dcOnly)
                {
                    // OR of the DCs is zero only if each is zero, and then the row's pixels are
                    // left untouched.
                    int32_t dcs = 0;
                    for (uint32_t b = 0; b < count; ++b)
                        dcs |= blocks[16 * b];
                    if (dcs == 0)
                        return;
                }
                else
                {
                    // Blocks without their mark add their DC (or nothing);
                    // marked ones (all, by default) are looked at once.
                    for (uint32_t b = 0; b < count; ++b)
                    {
                        const int16_t* block = blocks + 16 * b;
                        // The shift binds before the &, so this tests bit b. A marked block that
                        // turns out to be DC-only falls through to the cheaper add.
                        if ((withAc >> b & 1) && !DcOnlyBlock(block))
                            InverseDctAddVector(block, destination + 4 * b, stride);
                        else if (block[0] != 0)
                            DcAddVector((block[0] + 4) >> 3, destination + 4 * b, stride);
                    }
                    return;
                }
                DcAddRowVector(blocks, count, destination, stride);
                return;
            }
            // The scalar path ignores withAc, as InverseDctAdd examines each block itself.
            for (uint32_t b = 0; b < count; ++b)
                InverseDctAdd(blocks + 16 * b, destination + 4 * b, stride);
        }
    }

    // Coefficients and acBlocks share one numbering: blocks 0..15 are luma in raster order, 16..19
    // U and 20..23 V. Without includeLuma only the chroma blocks are added.
    void AddResidual(DecodedPicture& picture, uint32_t column, uint32_t row, const int16_t* coefficients,
                     bool includeLuma, uint32_t acBlocks) noexcept
    {
        const int64_t lumaStride = int64_t(picture.strides[DecodedPicture::Y]);
        if (includeLuma)
        {
            uint8_t* luma = picture.planes[DecodedPicture::Y].Data() + lumaStride * 16 * row + 16 * column;
            // Four blocks of 16 coefficients make 64 per row of blocks, and four mask bits.
            for (int r = 0; r < 4; ++r)
                AddResidualRow(coefficients + r * 64, 4, luma + lumaStride * 4 * r, lumaStride,
                               (acBlocks >> (4 * r)) & 15);
        }
        for (int p = 0; p < 2; ++p)
        {
            const uint32_t plane = p == 0 ? DecodedPicture::U : DecodedPicture::V;
            const int64_t stride = int64_t(picture.strides[plane]);
            uint8_t* chroma = picture.planes[plane].Data() + stride * 8 * row + 8 * column;
            // For V (p = 1) and its second row (r = 1) this is block 16 + 4 + 2 = 22, with mask
            // bits 22 and 23.
            for (int r = 0; r < 2; ++r)
                AddResidualRow(coefficients + (16 + p * 4 + 2 * r) * 16, 2, chroma + stride * 4 * r, stride,
                               (acBlocks >> (16 + p * 4 + 2 * r)) & 3);
        }
    }

    namespace
    {
        // n is a constant so that each row's fill or copy is a few stores.
        template <uint32_t n>
        void Vp8PredictBlockOf(uint32_t mode, const uint8_t* above, const uint8_t* left, bool hasAbove, bool hasLeft,
                            uint8_t* destination, int64_t stride) noexcept
        {
            // The base-2 logarithm of n, so the averages below divide by shifting.
            const uint32_t shift = n == 16 ? 4 : 3;
            switch (mode)
            {
            case 0:
            {
                // With neither edge present the block becomes mid-grey, 128.
                uint32_t value = 128;
                uint32_t sum = 0;
                if (hasAbove && hasLeft)
                {
                    for (uint32_t i = 0; i < n; ++i)
                        sum += above[i] + left[i];
                    // The sum covers 2n pixels, so half of that is added and the shift is one
                    // larger. For n = 16, an edge of 100s above and 101s at the left give (3216 +
                    // 16) >> 5 = 101.
                    value = (sum + n) >> (shift + 1);
                }
                else if (hasAbove)
                {
                    for (uint32_t i = 0; i < n; ++i)
                        sum += above[i];
                    value = (sum + n / 2) >> shift;
                }
                else if (hasLeft)
                {
                    for (uint32_t i = 0; i < n; ++i)
                        sum += left[i];
                    value = (sum + n / 2) >> shift;
                }
                for (uint32_t r = 0; r < n; ++r)
                    std::memset(destination + stride * r, int(value), n);
                break;
            }
            // This and the following modes read their edges whatever hasAbove and hasLeft say, so
            // the caller must supply readable edge pixels even at the picture's border.
            case 1:
                for (uint32_t r = 0; r < n; ++r)
                    std::memcpy(destination + stride * r, above, n);
                break;
            case 2:
                for (uint32_t r = 0; r < n; ++r)
                    std::memset(destination + stride * r, left[r], n);
                break;
            // Any mode other than 0, 1 and 2 ends here, and above[-1], the corner pixel, must be
            // readable.
            default:
            {
                // above[c] + left[r] - above[-1] in 16-bit lanes, clamped by
                // the pack.
                const __m128i zero = _mm_setzero_si128();
                __m128i top;
                if constexpr (n == 16)
                    top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above));
                else
                    top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(above));
                const __m128i topLow = _mm_unpacklo_epi8(top, zero);
                // For n = 8 the load zeroes the upper eight bytes; the lanes made from them are
                // computed but not stored.
                const __m128i topHigh = _mm_unpackhi_epi8(top, zero);
                for (uint32_t r = 0; r < n; ++r)
                {
                    // The difference lies in -255..255, so adding a pixel cannot overflow 16 bits.
                    // Left 180, corner 100 and above 200 give 80 + 200 = 280, which the pack
                    // clamps to 255.
                    const __m128i side = _mm_set1_epi16(static_cast<int16_t>(int32_t(left[r]) - above[-1]));
                    const __m128i row =
                        _mm_packus_epi16(_mm_add_epi16(topLow, side), _mm_add_epi16(topHigh, side));
                    if constexpr (n == 16)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + stride * r), row);
                    else
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + stride * r), row);
                }
                break;
            }
            }
        }
    }

    // Any n other than 16 is treated as 8.
    void PredictBlock(uint32_t mode, const uint8_t* above, const uint8_t* left, bool hasAbove, bool hasLeft,
                      uint32_t n, uint8_t* destination, int64_t stride) noexcept
    {
        if (n == 16)
            Vp8PredictBlockOf<16>(mode, above, left, hasAbove, hasLeft, destination, stride);
        else
            Vp8PredictBlockOf<8>(mode, above, left, hasAbove, hasLeft, destination, stride);
    }

    // A must be readable from A[-1] to A[7], since modes 4 and 7 use the four pixels beyond the
    // block's width; L holds four. The block is built in b first, so the edges may lie in the
    // picture next to the destination.
    void PredictSubblock(uint32_t mode, const uint8_t* A, const uint8_t* L, uint8_t* destination,
                         int64_t stride) noexcept
    {
        uint8_t b[4][4];
        const uint32_t P = A[-1];
        // The edge from the bottom-left to the top-right: L3 L2 L1 L0 P A0 A1 A2 A3.
        const uint32_t E[9] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3]};
        switch (mode)
        {
        case 0:
        {
            // Starting at 4 rounds the average of eight pixels: 10s above and 20s at the left give
            // 124 >> 3 = 15.
            uint32_t sum = 4;
            for (int i = 0; i < 4; ++i)
                sum += A[i] + L[i];
            std::memset(b, int(sum >> 3), sizeof b);
            break;
        }
        case 1:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    b[r][c] = ClampVp8Pixel(int32_t(L[r]) + A[c] - int32_t(P));
            break;
        // Each column is the smoothed pixel above it; the last column already reads A[4].
        case 2:
            for (int c = 0; c < 4; ++c)
            {
                const uint8_t v = Vp8Average3(c == 0 ? P : A[c - 1], A[c], A[c + 1]);
                for (int r = 0; r < 4; ++r)
                    b[r][c] = v;
            }
            break;
        // The last row has no pixel below L[3] to smooth with, so L[3] is counted again.
        case 3:
        {
            const uint8_t rows[4] = {Vp8Average3(P, L[0], L[1]), Vp8Average3(L[0], L[1], L[2]), Vp8Average3(L[1], L[2], L[3]),
                                     Vp8Average3(L[2], L[3], L[3])};
            for (int r = 0; r < 4; ++r)
                std::memset(b[r], rows[r], 4);
            break;
        }
        // Pixels with the same r + c are equal. At r + c = 6 the third pixel would be A[8], past
        // the edge, so A[7] is repeated.
        case 4:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    b[r][c] = r + c == 6 ? Vp8Average3(A[6], A[7], A[7]) : Vp8Average3(A[r + c], A[r + c + 1], A[r + c + 2]);
            break;
        // Pixels with the same c - r are equal. The first index runs from 0 at the bottom left to
        // 6 at the top right, which keeps the last one within E[8].
        case 5:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    b[r][c] = Vp8Average3(E[3 - r + c], E[4 - r + c], E[5 - r + c]);
            break;
        // Each value repeats two rows down and one column right. Rows 0 and 2 take two-pixel
        // averages along the top edge, rows 1 and 3 three-pixel ones.
        case 6:
            b[3][0] = Vp8Average3(E[1], E[2], E[3]);
            b[2][0] = Vp8Average3(E[2], E[3], E[4]);
            b[3][1] = b[1][0] = Vp8Average3(E[3], E[4], E[5]);
            b[2][1] = b[0][0] = Vp8Average2(E[4], E[5]);
            b[3][2] = b[1][1] = Vp8Average3(E[4], E[5], E[6]);
            b[2][2] = b[0][1] = Vp8Average2(E[5], E[6]);
            b[3][3] = b[1][2] = Vp8Average3(E[5], E[6], E[7]);
            b[2][3] = b[0][2] = Vp8Average2(E[6], E[7]);
            b[1][3] = Vp8Average3(E[6], E[7], E[8]);
            b[0][3] = Vp8Average2(E[7], E[8]);
            break;
        // Values repeat two rows down and one column left, but b[2][3] and b[3][3] leave the
        // pattern: b[2][3] smooths A[4], A[5] and A[6], not a two-pixel average of A[4] and A[5].
        case 7:
            b[0][0] = Vp8Average2(A[0], A[1]);
            b[1][0] = Vp8Average3(A[0], A[1], A[2]);
            b[2][0] = b[0][1] = Vp8Average2(A[1], A[2]);
            b[1][1] = b[3][0] = Vp8Average3(A[1], A[2], A[3]);
            b[2][1] = b[0][2] = Vp8Average2(A[2], A[3]);
            b[3][1] = b[1][2] = Vp8Average3(A[2], A[3], A[4]);
            b[2][2] = b[0][3] = Vp8Average2(A[3], A[4]);
            b[3][2] = b[1][3] = Vp8Average3(A[3], A[4], A[5]);
            b[2][3] = Vp8Average3(A[4], A[5], A[6]);
            b[3][3] = Vp8Average3(A[5], A[6], A[7]);
            break;
        // Each value repeats one row up and two columns right, climbing from the bottom-left
        // corner of the edge.
        case 8:
            b[3][0] = Vp8Average2(E[0], E[1]);
            b[3][1] = Vp8Average3(E[0], E[1], E[2]);
            b[2][0] = b[3][2] = Vp8Average2(E[1], E[2]);
            b[2][1] = b[3][3] = Vp8Average3(E[1], E[2], E[3]);
            b[2][2] = b[1][0] = Vp8Average2(E[2], E[3]);
            b[2][3] = b[1][1] = Vp8Average3(E[2], E[3], E[4]);
            b[1][2] = b[0][0] = Vp8Average2(E[3], E[4]);
            b[1][3] = b[0][1] = Vp8Average3(E[3], E[4], E[5]);
            b[0][2] = Vp8Average3(E[4], E[5], E[6]);
            b[0][3] = Vp8Average3(E[5], E[6], E[7]);
            break;
        // Only the left edge is used. Positions that would run below L[3] are filled with L[3]
        // itself.
        default:
            b[0][0] = Vp8Average2(L[0], L[1]);
            b[0][1] = Vp8Average3(L[0], L[1], L[2]);
            b[0][2] = b[1][0] = Vp8Average2(L[1], L[2]);
            b[0][3] = b[1][1] = Vp8Average3(L[1], L[2], L[3]);
            b[1][2] = b[2][0] = Vp8Average2(L[2], L[3]);
            b[1][3] = b[2][1] = Vp8Average3(L[2], L[3], L[3]);
            b[2][2] = b[2][3] = b[3][0] = b[3][1] = b[3][2] = b[3][3] = static_cast<uint8_t>(L[3]);
            break;
        }
        for (int r = 0; r < 4; ++r)
            std::memcpy(destination + stride * r, b[r], 4);
    }

    void ComputeFilterParams(int32_t level, int32_t sharpness, bool keyFrame, FilterParams& params) noexcept
    {
        if (level <= 0)
        {
            // Zero marks the filter as off, which FilterMacroblock tests before anything else. The
            // other fields keep their old values here.
            params.edgeLimit = 0;
            return;
        }
        int32_t interior = level;
        if (sharpness > 0)
        {
            // Level 32 with sharpness 5 gives 32 >> 2 = 8, capped at 9 - 5 = 4, and so an edge
            // limit of 2 * 32 + 4 = 68.
            interior >>= sharpness > 4 ? 2 : 1;
            if (interior > 9 - sharpness)
                interior = 9 - sharpness;
        }
        // The shift can reach zero, as for level 1 with sharpness 1; the limit is then raised to
        // 1.
        if (interior < 1)
            interior = 1;
        params.interiorLimit = static_cast<uint32_t>(interior);
        params.edgeLimit = static_cast<uint32_t>(2 * level + interior);
        // Inter frames have an extra step at 20: level 30 gives 1 on a key frame and 2 otherwise.
        if (keyFrame)
            params.threshold = level >= 40 ? 2 : level >= 15 ? 1 : 0;
        else
            params.threshold = level >= 40 ? 3 : level >= 20 ? 2 : level >= 15 ? 1 : 0;
    }

    namespace
    {
        // The vector path takes 16 positions across a horizontal edge (along
        // 1) or a vertical one (across 1), and edge limits below 255 (real
        // streams stay under 200).
        bool Vp8VectorEdge(int64_t across, int64_t along, uint32_t limit) noexcept
        {
            // The vector path compares saturated bytes, so a sum cut to 255 must still exceed the
            // limit; with a limit of 255 it would pass.
            return (along == 1 || across == 1) && limit < 255 && VectorKernelsEnabled();
        }
    }

    // first is the pixel just after the edge (q0) at position 0. across steps over the edge, along
    // to the next position.
    void FilterEdge(uint32_t type, uint8_t* first, int64_t across, int64_t along, uint32_t count, uint32_t limit,
                    uint32_t interior, uint32_t threshold) noexcept
    {
        if (count == 16 && Vp8VectorEdge(across, along, limit))
            FilterEdgeVector(type, first, first + 8 * along, across, along, limit, interior, threshold);
        else
            FilterEdgeScalar(type, first, across, along, count, limit, interior, threshold);
    }

    // Two edges of eight positions, such as U and V at the same place, fill the 16 lanes of one
    // vector call. They share limits but no pixels, so the scalar path can do them one after the
    // other.
    void FilterEdgePair(uint32_t type, uint8_t* first, uint8_t* second, int64_t across, int64_t along,
                        uint32_t limit, uint32_t interior, uint32_t threshold) noexcept
    {
        if (Vp8VectorEdge(across, along, limit))
        {
            FilterEdgeVector(type, first, second, across, along, limit, interior, threshold);
            return;
        }
        FilterEdgeScalar(type, first, across, along, 8, limit, interior, threshold);
        FilterEdgeScalar(type, second, across, along, 8, limit, interior, threshold);
    }

    void FilterEdgeScalar(uint32_t type, uint8_t* first, int64_t across, int64_t along, uint32_t count,
                          uint32_t limit, uint32_t interior, uint32_t threshold) noexcept
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // All eight pixels are read before any is written, so later writes for this position
            // do not disturb the tests. Even the simple filter reads four pixels on each side.
            uint8_t* q = first + along * int64_t(i);
            const int32_t p3 = q[-4 * across], p2 = q[-3 * across], p1 = q[-2 * across], p0 = q[-across];
            const int32_t q0 = q[0], q1 = q[across], q2 = q[2 * across], q3 = q[3 * across];
            // With limit 10 the bound is 21: differences of 5 and 1 give 21 and are filtered, 5
            // and 2 give 22 and are left alone.
            if (4 * AbsVp8(p0 - q0) + AbsVp8(p1 - q1) > int32_t(2 * limit + 1))
                continue;
            if (type != SimpleEdgeFilter)
            {
                const int32_t I = int32_t(interior);
                // One step above the interior limit on either side marks real detail, and the
                // position is skipped.
                if (AbsVp8(p3 - p2) > I || AbsVp8(p2 - p1) > I || AbsVp8(p1 - p0) > I || AbsVp8(q1 - q0) > I ||
                    AbsVp8(q2 - q1) > I || AbsVp8(q3 - q2) > I)
                    continue;
            }
            // Signed values (pixel - 128); clamping them to -128..127 is
            // clamping the pixels to 0..255.
            const int32_t sp1 = p1 - 128, sp0 = p0 - 128, sq0 = q0 - 128, sq1 = q1 - 128;
            // A step next to the edge larger than the threshold counts as high variance, which
            // decides below how many pixels are changed.
            const bool highVariance = type != SimpleEdgeFilter && (AbsVp8(p1 - p0) > int32_t(threshold) ||
                                                                    AbsVp8(q1 - q0) > int32_t(threshold));
            // Changes only p0 and q0, and returns q0's adjustment for the inner-edge case. With p1
            // = p0 = 100, q0 = q1 = 108 and outer taps, the value is -8 + 24 = 16, both
            // adjustments are 2, and the pixels become 102 and 106.
            auto commonAdjust = [&](bool outerTaps) {
                int32_t a = ClampSigned8((outerTaps ? ClampSigned8(sp1 - sq1) : 0) + 3 * (sq0 - sp0));
                // b must be taken before a is overwritten. The different roundings matter: a value
                // of 4 gives b = 0 but a = 1, so only q0 moves.
                const int32_t b = ClampSigned8(a + 3) >> 3;
                a = ClampSigned8(a + 4) >> 3;
                q[0] = static_cast<uint8_t>(ClampSigned8(sq0 - a) + 128);
                q[-across] = static_cast<uint8_t>(ClampSigned8(sp0 + b) + 128);
                return a;
            };
            if (type == SimpleEdgeFilter)
            {
                commonAdjust(true);
                continue;
            }
            if (type == MacroblockEdgeFilter)
            {
                if (highVariance)
                {
                    commonAdjust(true);
                    continue;
                }
                // Smooth positions spread the step over three pixels a side. With 100s before and
                // 108s after the edge, w = 16 and the taps give 3, 2 and 1, so p2..q2 become 101,
                // 102, 103, 105, 106, 107.
                const int32_t sp2 = p2 - 128, sq2 = q2 - 128;
                const int32_t w = ClampSigned8(ClampSigned8(sp1 - sq1) + 3 * (sq0 - sp0));
                int32_t a = ClampSigned8((27 * w + 63) >> 7);
                q[0] = static_cast<uint8_t>(ClampSigned8(sq0 - a) + 128);
                q[-across] = static_cast<uint8_t>(ClampSigned8(sp0 + a) + 128);
                a = ClampSigned8((18 * w + 63) >> 7);
                q[across] = static_cast<uint8_t>(ClampSigned8(sq1 - a) + 128);
                q[-2 * across] = static_cast<uint8_t>(ClampSigned8(sp1 + a) + 128);
                a = ClampSigned8((9 * w + 63) >> 7);
                q[2 * across] = static_cast<uint8_t>(ClampSigned8(sq2 - a) + 128);
                q[-3 * across] = static_cast<uint8_t>(ClampSigned8(sp2 + a) + 128);
                continue;
            }
            // Inner edges use the outer taps only at high variance; otherwise p1 and q1 are
            // themselves moved, by half of a rounded up. The same 100 to 108 step gives a = 3 and
            // half = 2: 102, 103, 105, 106.
            const int32_t a = commonAdjust(highVariance);
            if (!highVariance)
            {
                const int32_t half = (a + 1) >> 1;
                q[across] = static_cast<uint8_t>(ClampSigned8(sq1 - half) + 128);
                q[-2 * across] = static_cast<uint8_t>(ClampSigned8(sp1 + half) + 128);
            }
        }
    }

    // y, u and v point at the macroblock's top-left pixels. Filtering its left or top edge reads
    // four pixels beyond it and changes up to three, so leftEdge and topEdge must be false where
    // no neighbour exists.
    void FilterMacroblock(uint8_t* y, uint8_t* u, uint8_t* v, int64_t lumaStride, int64_t chromaStride,
                          const FilterParams& params, bool simple, bool leftEdge, bool topEdge) noexcept
    {
        if (params.edgeLimit == 0)
            return;
        // Edge limits reach 193 at most with the format's levels.
        if (params.edgeLimit + 4 < 255 && VectorKernelsEnabled())
        {
            FilterMacroblockVector(y, u, v, lumaStride, chromaStride, params, simple, leftEdge, topEdge);
            return;
        }
        // The order is left edge, inner vertical edges, top edge, inner horizontal edges. Each
        // step reads pixels the previous ones changed, so reordering them alters the picture;
        // FilterMacroblockVector keeps the same order.
        const uint32_t E = params.edgeLimit;
        const uint32_t I = params.interiorLimit;
        const uint32_t T = params.threshold;
        // The simple filter touches luma only; u and v are not used.
        if (simple)
        {
            if (leftEdge)
                FilterEdge(SimpleEdgeFilter, y, 1, lumaStride, 16, E + 4, I, T);
            // Inner edges lie at 4, 8 and 12 and use the plain limit, while macroblock edges get 4
            // more and so are filtered more readily.
            if (params.innerEdges)
                for (int c = 4; c < 16; c += 4)
                    FilterEdge(SimpleEdgeFilter, y + c, 1, lumaStride, 16, E, I, T);
            if (topEdge)
                FilterEdge(SimpleEdgeFilter, y, lumaStride, 1, 16, E + 4, I, T);
            if (params.innerEdges)
                for (int r = 4; r < 16; r += 4)
                    FilterEdge(SimpleEdgeFilter, y + lumaStride * r, lumaStride, 1, 16, E, I, T);
            return;
        }
        if (leftEdge)
        {
            FilterEdge(MacroblockEdgeFilter, y, 1, lumaStride, 16, E + 4, I, T);
            FilterEdgePair(MacroblockEdgeFilter, u, v, 1, chromaStride, E + 4, I, T);
        }
        if (params.innerEdges)
        {
            for (int c = 4; c < 16; c += 4)
                FilterEdge(InnerEdgeFilter, y + c, 1, lumaStride, 16, E, I, T);
            // Chroma blocks are 8 pixels wide, so each plane has a single inner edge, at 4.
            FilterEdgePair(InnerEdgeFilter, u + 4, v + 4, 1, chromaStride, E, I, T);
        }
        if (topEdge)
        {
            FilterEdge(MacroblockEdgeFilter, y, lumaStride, 1, 16, E + 4, I, T);
            FilterEdgePair(MacroblockEdgeFilter, u, v, chromaStride, 1, E + 4, I, T);
        }
        // These edges come last, once the top edge has changed rows that the edge at row 4 reads.
        if (params.innerEdges)
        {
            for (int r = 4; r < 16; r += 4)
                FilterEdge(InnerEdgeFilter, y + lumaStride * r, lumaStride, 1, 16, E, I, T);
            FilterEdgePair(InnerEdgeFilter, u + chromaStride * 4, v + chromaStride * 4, chromaStride, 1, E, I, T);
        }
    }
}
