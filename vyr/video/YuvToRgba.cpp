/*
 * Turns 4:2:0 luma and chroma planes into 8-bit RGBA one row at a time. The public functions pick
 * a vector row routine or none and hand over to one shared template. That template blends two
 * chroma rows into temporary sums weighted by 4, lets the vector routine convert the leading
 * multiple of 8 pixels and finishes the row pixel by pixel. Both paths blend horizontally by
 * another 4 and use the same coefficients, rounding and clamping, so their bytes agree. The
 * working state is local to a call: the coefficients and two row buffers.
 */
#include "vyr/video/YuvToRgba.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/ProcessorFeatures.h"

#include <immintrin.h>

#include <algorithm>
#include <memory>
#include <new>

namespace vyr::graphics
{
    namespace
    {
        // Value times 16384, rounded half away from zero.
        int32_t Fixed14(double value) noexcept
        {
            // The cast cuts towards zero, so the half has to carry the value's sign. The BT.601
            // limited-range Cb-to-green factor scales to about -6418.6: taking off 0.5 and cutting
            // gives -6419, where adding 0.5 would give -6418.
            const double scaled = value * 16384.0;
            return static_cast<int32_t>(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
        }

        // The two chroma rows blended for one luma row. The weights add up to 4; both indices may
        // name the same row, which then counts in full.
        struct ChromaRow
        {
            uint32_t first;
            int32_t firstWeight;
            uint32_t second;
            int32_t secondWeight;
        };

        // Relies on y lying inside the picture, which keeps y / 2 at or below lastRow, so just the
        // neighbour needs limiting. With 6 luma rows lastRow is 2: under midway siting luma row 3
        // takes 3 parts of chroma row 1 and 1 of row 2, and luma row 5 takes 3 + 1 parts of row 2.
        ChromaRow VerticalWeights(uint32_t y, uint32_t lastRow, bool onEvenRow) noexcept
        {
            const uint32_t f = y / 2;
            const bool odd = (y & 1) != 0;
            if (onEvenRow)
                return odd ? ChromaRow{f, 2, std::min(f + 1, lastRow), 2} : ChromaRow{f, 4, f, 0};
            // Midway siting puts chroma row f a quarter of the chroma spacing from luma rows 2f
            // and 2f + 1, hence 3 parts of f and 1 of the neighbour on the luma row's side.
            if (odd)
                return ChromaRow{f, 3, std::min(f + 1, lastRow), 1};
            // The test for 0 keeps the unsigned f - 1 from wrapping at the top edge.
            return ChromaRow{f, 3, f == 0 ? 0 : f - 1, 1};
        }

        inline uint8_t ClampToByte(int64_t v) noexcept
        {
            return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }

        // One pixel of the per-pixel arithmetic; cb and cr are 16 times the
        // interpolated samples. Acc is 32-bit for 8-bit input, 64-bit deeper.
        template <typename Acc>
        inline void ConvertPixel(Acc y, Acc cb, Acc cr, const YUVToRGBCoefficients& c, int depth,
                                 uint8_t* out) noexcept
        {
            const int s = depth - 8;
            // Chroma arrives times 16, so luma is brought to the same scale before the two are
            // added. The offset is stored for 8 bits and shifted to the depth: 16 becomes 64 at 10
            // bits.
            const Acc luma = Acc(c.lumaScale) * ((y - (Acc(c.lumaOffset) << s)) * 16);
            // Neutral chroma is 128 at 8 bits, or 2048 once multiplied by 16. Taking it off makes
            // u and v signed, and 0 for grey.
            const Acc u = cb - (Acc(2048) << s);
            const Acc v = cr - (Acc(2048) << s);
            // The shift drops 14 coefficient bits, 4 interpolation bits and the depth - 8 extra
            // sample bits; round is half of that divisor. Limited-range 8-bit white (235) gives
            // 19077 * 219 * 16 = 66845808, which shifted by 18 would be 254; with 131072 added it
            // is 255.
            const Acc round = Acc(1) << (depth + 9);
            const int shift = depth + 10;
            // Results can leave the byte range on either side. Full-range 10-bit white, 1023,
            // comes to 255.75 and rounds to 256, which the clamp brings back to 255.
            out[0] = ClampToByte((luma + Acc(c.crToR) * v + round) >> shift);
            out[1] = ClampToByte((luma + Acc(c.cbToG) * u + Acc(c.crToG) * v + round) >> shift);
            out[2] = ClampToByte((luma + Acc(c.cbToB) * u + round) >> shift);
            out[3] = 255;
        }

        // Converts pixels from the row's start in steps of 8 and returns how
        // many it converted. cbSums and crSums are the extended vertical sums
        // (entry 0 repeats the first column); yRow points at 8- or 16-bit
        // samples as the row function was made for.
        using VectorRow = uint32_t (*)(const void* yRow, const int32_t* cbSums, const int32_t* crSums,
                                       uint32_t width, const YUVToRGBCoefficients& c, bool onEvenColumn,
                                       uint8_t* out);

        // Four chroma sums, each duplicated for the two pixels it serves.
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i LoadPairs(const int32_t* sums)
        {
            // The indices stay within 0 to 3 because the upper half of the widened register is
            // undefined after the cast.
            const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
            return _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums))), pairs);
        }

        // The arithmetic shift keeps the sign, so negative sums end at 0. Lanes must leave here
        // within 0 to 255, or the packing of the four channels would spill into the neighbouring
        // byte. Shift is a template parameter so that it is a compile-time constant.
        template <int Shift>
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i FinishChannel(__m256i sum)
        {
            return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, Shift), _mm256_setzero_si256()),
                                    _mm256_set1_epi32(255));
        }

        // Gives 16 times the chroma for 8 pixels from x = 2k. Entry k + 1 holds column k, since
        // entry 0 is the repeated edge. The furthest read is entry k + 5; with 8 pixels left in
        // the row that is at most columns + 1, the last entry.
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i HorizontalAvx2(const int32_t* sums,
                                                                                          uint32_t k,
                                                                                          bool onEvenColumn)
        {
            const __m256i current = LoadPairs(sums + k + 1);
            const __m256i next = LoadPairs(sums + k + 2);
            if (onEvenColumn)
            {
                const __m256i even = _mm256_slli_epi32(current, 2);
                const __m256i odd = _mm256_slli_epi32(_mm256_add_epi32(current, next), 1);
                // Mask 0xAA takes lanes 1, 3, 5 and 7 from the second operand. These are the odd
                // pixels, as x is a multiple of 8.
                return _mm256_blend_epi32(even, odd, 0xAA);
            }
            const __m256i previous = LoadPairs(sums + k);
            const __m256i three = _mm256_add_epi32(current, _mm256_slli_epi32(current, 1));
            // Even pixels lean towards the previous column and odd ones towards the next, the same
            // 3 to 1 split as in the per-pixel loop.
            return _mm256_blend_epi32(_mm256_add_epi32(three, previous), _mm256_add_epi32(three, next), 0xAA);
        }

        // 32-bit lanes hold every intermediate exactly for samples of up to
        // 10 bits: the largest sum is below 2^30. Deeper samples go pixel by
        // pixel with 64-bit sums.
        template <typename Sample, int Depth>
        __attribute__((target("avx2"))) uint32_t ConvertRowAvx2(const void* samples, const int32_t* cbSums,
                                                                const int32_t* crSums, uint32_t width,
                                                                const YUVToRGBCoefficients& c, bool onEvenColumn,
                                                                uint8_t* out)
        {
            static_assert(Depth >= 8 && Depth <= 10);
            constexpr int s = Depth - 8;
            const Sample* yRow = static_cast<const Sample*>(samples);
            const __m256i lumaScale = _mm256_set1_epi32(c.lumaScale);
            const __m256i lumaOffset = _mm256_set1_epi32(c.lumaOffset << s);
            const __m256i crToR = _mm256_set1_epi32(c.crToR);
            const __m256i cbToG = _mm256_set1_epi32(c.cbToG);
            const __m256i crToG = _mm256_set1_epi32(c.crToG);
            const __m256i cbToB = _mm256_set1_epi32(c.cbToB);
            const __m256i neutral = _mm256_set1_epi32(2048 << s);
            const __m256i round = _mm256_set1_epi32(1 << (Depth + 9));
            // Lanes are stored little-endian, so the top byte is the fourth in memory: A after R,
            // G and B.
            const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
            uint32_t x = 0;
            // Stops while fewer than 8 pixels remain, so that neither the luma load nor the store
            // passes the row's visible width. The caller converts the rest.
            for (; x + 8 <= width; x += 8)
            {
                __m256i y;
                // Both loads fetch exactly 8 samples: 8 bytes here, 16 bytes in the other branch.
                if constexpr (sizeof(Sample) == 1)
                    y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yRow + x)));
                else
                    y = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow + x)));
                const __m256i luma =
                    _mm256_mullo_epi32(lumaScale, _mm256_slli_epi32(_mm256_sub_epi32(y, lumaOffset), 4));
                const __m256i u = _mm256_sub_epi32(HorizontalAvx2(cbSums, x / 2, onEvenColumn), neutral);
                const __m256i v = _mm256_sub_epi32(HorizontalAvx2(crSums, x / 2, onEvenColumn), neutral);
                // Luma and the rounding term are common to the three channels, so they are added
                // once.
                const __m256i base = _mm256_add_epi32(luma, round);
                constexpr int shift = Depth + 10;
                const __m256i r = FinishChannel<shift>(_mm256_add_epi32(base, _mm256_mullo_epi32(crToR, v)));
                const __m256i g = FinishChannel<shift>(_mm256_add_epi32(
                    base, _mm256_add_epi32(_mm256_mullo_epi32(cbToG, u), _mm256_mullo_epi32(crToG, v))));
                const __m256i b = FinishChannel<shift>(_mm256_add_epi32(base, _mm256_mullo_epi32(cbToB, u)));
                const __m256i rgba = _mm256_or_si256(
                    _mm256_or_si256(r, _mm256_slli_epi32(g, 8)), _mm256_or_si256(_mm256_slli_epi32(b, 16), alpha));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<size_t>(x)), rgba);
            }
            return x;
        }

        // The shared row loop. Acc must hold the per-pixel sums at the given depth, and vectorRow,
        // when not null, must be made for the same Sample type and depth. Strides count samples,
        // whereas outputPitch counts bytes.
        template <typename Sample, typename Acc>
        void ConvertPicture(const Sample* yPlane, const Sample* cbPlane, const Sample* crPlane, size_t yStride,
                            size_t cbStride, size_t crStride, uint32_t width, uint32_t height,
                            YUVColourDescription colour, uint8_t* output, size_t outputPitch, int depth,
                            VectorRow vectorRow)
        {
            // Without this, height 0 would wrap lastRow, and width 0 would make the edge copies
            // below read sums that were not set.
            if (width == 0 || height == 0)
                return;
            const YUVToRGBCoefficients c = MakeYUVToRGBCoefficients(colour);
            // Rounded up, so that an odd last column or row has its own chroma sample: width 5 has
            // 3 chroma columns.
            const uint32_t columns = (width + 1) / 2;
            const uint32_t lastRow = (height + 1) / 2 - 1;
            const bool onEvenColumn = colour.horizontalSiting == 1;
            const bool onEvenRow = colour.verticalSiting == 1;

            // Two rows of vertical sums, each extended by one column on either
            // side, allocated once for the whole picture.
            const size_t entries = static_cast<size_t>(columns) + 2;
            // Allocated without initial values, since each row fills all entries before reading
            // them. A failed allocation is raised before any output is written.
            std::unique_ptr<int32_t[]> cbSums(new (std::nothrow) int32_t[entries]);
            std::unique_ptr<int32_t[]> crSums(new (std::nothrow) int32_t[entries]);
            if (!cbSums || !crSums)
                core::detail::ThrowOutOfMemory();

            for (uint32_t y = 0; y < height; ++y)
            {
                const ChromaRow rows = VerticalWeights(y, lastRow, onEvenRow);
                const Sample* cb1 = cbPlane + rows.first * cbStride;
                const Sample* cb2 = cbPlane + rows.second * cbStride;
                const Sample* cr1 = crPlane + rows.first * crStride;
                const Sample* cr2 = crPlane + rows.second * crStride;
                for (uint32_t k = 0; k < columns; ++k)
                {
                    // Sums carry 4 times the sample: neutral 8-bit chroma gives 512 here and 2048
                    // after the horizontal blend.
                    cbSums[k + 1] = rows.firstWeight * int32_t(cb1[k]) + rows.secondWeight * int32_t(cb2[k]);
                    crSums[k + 1] = rows.firstWeight * int32_t(cr1[k]) + rows.secondWeight * int32_t(cr2[k]);
                }
                // Repeating the edge columns lets both paths read a neighbour without a bounds
                // test. This has to follow the loop that fills the real columns; with 3 columns,
                // entry 0 copies 1 and entry 4 copies 3.
                cbSums[0] = cbSums[1];
                crSums[0] = crSums[1];
                cbSums[columns + 1] = cbSums[columns];
                crSums[columns + 1] = crSums[columns];

                const Sample* yRow = yPlane + y * yStride;
                uint8_t* out = output + y * outputPitch;
                uint32_t x = 0;
                if (vectorRow)
                    x = vectorRow(yRow, cbSums.get(), crSums.get(), width, c, onEvenColumn, out);
                // Continues where the vector routine stopped: for width 21 it handles pixels 16 to
                // 20, or the whole row when there is no routine.
                for (; x < width; ++x)
                {
                    const uint32_t k = x / 2;
                    // Shifted by one so that index k is chroma column k; -1 and columns are then
                    // valid and reach the repeated edges.
                    const int32_t* cbS = cbSums.get() + 1;
                    const int32_t* crS = crSums.get() + 1;
                    int32_t cb;
                    int32_t cr;
                    if (onEvenColumn)
                    {
                        cb = (x & 1) ? 2 * cbS[k] + 2 * cbS[k + 1] : 4 * cbS[k];
                        cr = (x & 1) ? 2 * crS[k] + 2 * crS[k + 1] : 4 * crS[k];
                    }
                    else
                    {
                        const int32_t side = (x & 1) ? 1 : -1;
                        // k is widened to a signed type first: added to a 32-bit unsigned 0, side
                        // -1 would become a huge index instead of -1.
                        cb = 3 * cbS[k] + cbS[int64_t(k) + side];
                        cr = 3 * crS[k] + crS[int64_t(k) + side];
                    }
                    ConvertPixel<Acc>(Acc(yRow[x]), Acc(cb), Acc(cr), c, depth, out + 4 * static_cast<size_t>(x));
                }
            }
        }

        // Runs before any conversion. A depth below 8 would make the shift by depth - 8 negative,
        // and samples wider than 16 bits do not fit the input type.
        void CheckDepth(uint32_t bitDepth)
        {
            if (bitDepth < 9 || bitDepth > 16)
                throw core::InvalidArgument("The bit depth of a high-depth picture must be 9 to 16.");
        }
    }

    YUVToRGBCoefficients MakeYUVToRGBCoefficients(YUVColourDescription colour) noexcept
    {
        double kr = 0.299;
        double kb = 0.114;
        if (colour.matrix == 1)
        {
            kr = 0.2126;
            kb = 0.0722;
        }
        else if (colour.matrix == 2)
        {
            kr = 0.2627;
            kb = 0.0593;
        }
        // The three luma weights add up to 1, so green's follows from the other two. The green
        // factors below are negative and divided by it because green is what remains of luma once
        // red and blue are taken out.
        const double kg = 1.0 - kr - kb;
        const bool full = colour.fullRange != 0;
        // Limited range spreads 219 luma steps and 224 chroma steps over 255, hence 255/219 and
        // 255/224. Full range needs no stretching and no offset.
        const double lumaScale = full ? 1.0 : 1.1643835616438356;
        const double chromaScale = full ? 1.0 : 1.1383928571428572;
        return YUVToRGBCoefficients{
            Fixed14(lumaScale),
            full ? 0 : 16,
            Fixed14(2.0 * (1.0 - kr) * chromaScale),
            Fixed14(-2.0 * kb * (1.0 - kb) * chromaScale / kg),
            Fixed14(-2.0 * kr * (1.0 - kr) * chromaScale / kg),
            Fixed14(2.0 * (1.0 - kb) * chromaScale),
        };
    }

    void ConvertYUV420ToRGBA(const uint8_t* yPlane, const uint8_t* cbPlane, const uint8_t* crPlane, size_t yStride,
                             size_t cbStride, size_t crStride, uint32_t width, uint32_t height,
                             YUVColourDescription colour, uint8_t* output, size_t outputPitch)
    {
        // The row routine is compiled for AVX2 whatever the rest of the build targets, so it may
        // be passed on only after the processor check.
        ConvertPicture<uint8_t, int32_t>(yPlane, cbPlane, crPlane, yStride, cbStride, crStride, width, height, colour,
                                         output, outputPitch, 8,
                                         detail::YUVVectorPathAvailable() ? ConvertRowAvx2<uint8_t, 8> : nullptr);
    }

    void ConvertHighDepthYUV420ToRGBA(const uint16_t* yPlane, const uint16_t* cbPlane, const uint16_t* crPlane,
                                      size_t yStride, size_t cbStride, size_t crStride, uint32_t width,
                                      uint32_t height, YUVColourDescription colour, uint8_t* output,
                                      size_t outputPitch, uint32_t bitDepth)
    {
        CheckDepth(bitDepth);
        // Stays null for 11 to 16 bits, which sends the whole picture through the per-pixel loop.
        // There 64-bit sums are needed: at 16 bits full-range white alone reaches 16384 * 65535 *
        // 16, about 1.7 * 10^10.
        VectorRow vectorRow = nullptr;
        if (detail::YUVVectorPathAvailable() && bitDepth <= 10)
            vectorRow = bitDepth == 9 ? ConvertRowAvx2<uint16_t, 9> : ConvertRowAvx2<uint16_t, 10>;
        ConvertPicture<uint16_t, int64_t>(yPlane, cbPlane, crPlane, yStride, cbStride, crStride, width, height,
                                          colour, output, outputPitch, static_cast<int>(bitDepth), vectorRow);
    }

    namespace detail
    {
        void ConvertYUV420ToRGBAScalar(const uint8_t* yPlane, const uint8_t* cbPlane, const uint8_t* crPlane,
                                       size_t yStride, size_t cbStride, size_t crStride, uint32_t width,
                                       uint32_t height, YUVColourDescription colour, uint8_t* output,
                                       size_t outputPitch)
        {
            // The null routine makes the per-pixel loop start at column 0 in each row.
            ConvertPicture<uint8_t, int32_t>(yPlane, cbPlane, crPlane, yStride, cbStride, crStride, width, height,
                                             colour, output, outputPitch, 8, nullptr);
        }

        void ConvertHighDepthYUV420ToRGBAScalar(const uint16_t* yPlane, const uint16_t* cbPlane,
                                                const uint16_t* crPlane, size_t yStride, size_t cbStride,
                                                size_t crStride, uint32_t width, uint32_t height,
                                                YUVColourDescription colour, uint8_t* output, size_t outputPitch,
                                                uint32_t bitDepth)
        {
            // The same check as in the vector-capable function, so both accept the same depths.
            CheckDepth(bitDepth);
            ConvertPicture<uint16_t, int64_t>(yPlane, cbPlane, crPlane, yStride, cbStride, crStride, width, height,
                                              colour, output, outputPitch, static_cast<int>(bitDepth), nullptr);
        }

        // The single gate for the AVX2 routines; both public converters ask it on each call.
        bool YUVVectorPathAvailable() noexcept
        {
            return core::ProcessorHasAvx2();
        }
    }
}
