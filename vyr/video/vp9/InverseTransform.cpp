/*
 * Turns a block of coefficients back into residuals and adds them to the picture, clipping to
 * 0..255. InverseTransformAdd chooses the route: a flat addition when just the first coefficient
 * of a DCT block counts, otherwise vector or scalar passes by block size. Each two-dimensional
 * route transforms rows first, then columns, then rounds off the final shift. The one-dimensional
 * kernels come from TransformProcess.inc, compiled twice and given their arithmetic by the Ops
 * types here, so the scalar and vector routes share one description of the transform.
 * InverseWalshHadamardAdd does the lossless 4x4 blocks. Working data lives on the stack, and no
 * state passes between calls.
 */
#include "vyr/video/vp9/InverseTransform.h"

#include "vyr/video/TransposeVectors.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/vp9/Tables.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vyr::video::vp9
{
    namespace
    {
        // The first two add up to the fourth, 5283 + 9929 = 15212, so none of them can be changed
        // alone without losing that relation.
        constexpr int32_t Sinpi19 = 5283;
        constexpr int32_t Sinpi29 = 9929;
        constexpr int32_t Sinpi39 = 13377;
        constexpr int32_t Sinpi49 = 15212;

        // Cosine with 128 steps to the full turn, from a table of the first quarter, entries 0 to
        // 32. Masking with 127 also brings negative angles into range: -8 becomes 120 and reads
        // entry 8. Angle 40 lies in the second quarter and gives minus entry 24.
        [[gnu::always_inline]] inline int32_t Cos64(int32_t angle) noexcept
        {
            const int32_t a = angle & 127;
            if (a <= 32)
                return tables::Cos64Lookup[a];
            if (a <= 64)
                return -tables::Cos64Lookup[64 - a];
            if (a <= 96)
                return -tables::Cos64Lookup[a - 64];
            return tables::Cos64Lookup[128 - a];
        }

        // The sine is the cosine a quarter turn, 32 steps, earlier: Sin64(40) is Cos64(8).
        [[gnu::always_inline]] inline int32_t Sin64(int32_t angle) noexcept { return Cos64(angle - 32); }

        // Mirrors the lowest bits of x: with 3 bits, 3 (011) becomes 6 (110) and 1 becomes 4.
        // Higher bits of x are dropped.
        [[gnu::always_inline]] inline constexpr uint32_t BitReverse(uint32_t bits, uint32_t x) noexcept
        {
            uint32_t t = 0;
            for (uint32_t i = 0; i < bits; ++i)
                t |= ((x >> i) & 1) << (bits - 1 - i);
            return t;
        }

        // The arithmetic of the 4-point kernels: 64-bit products and sums,
        // values kept in the working array reduced to 16 bits.
        struct WideOps
        {
            using V = int64_t;
            using W = V;
            // V and W are one type here, as 64 bits hold an unrounded product just as well as a
            // kept value.
            static constexpr bool Paired = false;
            static V Mul(V a, int32_t c) noexcept { return a * c; }
            static V Add(V a, V b) noexcept { return a + b; }
            static V Sub(V a, V b) noexcept { return a - b; }
            // Keeps the low 16 bits as a signed number, so 40000 becomes -25536. The vector forms
            // drop the same bits, which is what keeps the routes byte-identical even for extreme
            // coefficients.
            static V Wrap(V a) noexcept { return int16_t(uint16_t(uint64_t(a))); }
            // Takes off the 14 fractional bits of the constants, halves going up: 24576, which is
            // 1.5, gives 32768 >> 14 = 2. The result is then wrapped, not saturated.
            static V Round(V a) noexcept { return Wrap((a + 8192) >> 14); }
            // Wrapped as well, because -32768 has no positive counterpart in 16 bits and must stay
            // -32768 as it does in a vector lane.
            static V Neg(V a) noexcept { return Wrap(-a); }
            static V Zero() noexcept { return 0; }
        };

        // Eight lanes in 32 bits, wrapping as the vector instructions do.
        struct LaneOps
        {
            using V = Lanes;
            using W = V;
            static constexpr bool Paired = false;
            // Applies f lane by lane. Steps with one operand pass it twice and ignore the second
            // argument.
            template <typename F>
            static V Map(const V& a, const V& b, F f) noexcept
            {
                V r;
                for (int l = 0; l < 8; ++l)
                    r.v[l] = f(a.v[l], b.v[l]);
                return r;
            }
            // The product is formed unsigned because overflow of a signed one would be undefined;
            // converted back, it has the low 32 bits that a vector multiply keeps.
            static V Mul(const V& a, int32_t c) noexcept
            {
                return Map(a, a, [c](int32_t x, int32_t) { return int32_t(uint32_t(x) * uint32_t(c)); });
            }
            static V Add(const V& a, const V& b) noexcept
            {
                return Map(a, b, [](int32_t x, int32_t y) { return int32_t(uint32_t(x) + uint32_t(y)); });
            }
            static V Sub(const V& a, const V& b) noexcept
            {
                return Map(a, b, [](int32_t x, int32_t y) { return int32_t(uint32_t(x) - uint32_t(y)); });
            }
            static V Wrap(const V& a) noexcept
            {
                return Map(a, a, [](int32_t x, int32_t) { return int32_t(int16_t(uint16_t(uint32_t(x)))); });
            }
            // The addition is unsigned so that it can wrap, then the value is made signed again
            // before the shift, which must carry the sign down.
            static V Round(const V& a) noexcept
            {
                return Map(a, a, [](int32_t x, int32_t) {
                    return int32_t(int16_t(uint16_t(uint32_t(int32_t(uint32_t(x) + 8192u) >> 14))));
                });
            }
            static V Neg(const V& a) noexcept
            {
                return Map(a, a, [](int32_t x, int32_t) { return int32_t(int16_t(uint16_t(0u - uint32_t(x)))); });
            }
            static V Zero() noexcept { return V{}; }
        };


        // Four lanes in one 128-bit register, for the 4-point kernels: the
        // 64-bit sums of the scalar ones kept modulo 2^32, which changes
        // nothing, since every value kept is rounded or wrapped to 16 bits
        // that come from bits below the 30th.
        struct QuadOps
        {
            using V = __m128i;
            using W = V;
            static constexpr bool Paired = false;
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Mul(V a, int32_t c) noexcept
            {
                return _mm_mullo_epi32(a, _mm_set1_epi32(c));
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Add(V a, V b) noexcept
            {
                return _mm_add_epi32(a, b);
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Sub(V a, V b) noexcept
            {
                return _mm_sub_epi32(a, b);
            }
            // Moving the low half up and shifting it back arithmetically discards the high 16 bits
            // and extends the sign of bit 15.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Wrap(V a) noexcept
            {
                return _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            }
            // The left shift by 2 puts bits 14 to 29 at the top, and the arithmetic shift by 16
            // brings them down with their sign, so rounding and wrapping take one pair of shifts.
            // 24576 + 8192 = 32768, times 4 is 131072, and >> 16 gives 2.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Round(V a) noexcept
            {
                return _mm_srai_epi32(_mm_slli_epi32(_mm_add_epi32(a, _mm_set1_epi32(8192)), 2), 16);
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Neg(V a) noexcept
            {
                return Wrap(_mm_sub_epi32(_mm_setzero_si128(), a));
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Zero() noexcept
            {
                return _mm_setzero_si128();
            }
        };

        // Sixteen-bit lanes, eight (Bytes 16) or sixteen (32) to a
        // register, for the 8- to 32-point kernels of 8-bit pictures. Every
        // value the 32-bit kernels keep is already wrapped to 16 bits; each
        // pair of constants has |cos| + |sin| at most 23170, so a pair's
        // products and their sum stay under 2^30, and the ADSTs' sums of two
        // such pairs under 2^31; both paths keep bits 14 to 29 of each
        // rounded sum. So the paired multiply-adds below give the same
        // values for every input: no block needs the 32-bit lanes.
        template <int Bytes>
        struct RegisterOf;
        // Names for one register seen as lanes of different widths. A cast between these types of
        // equal size reinterprets the bits and converts no values.
        template <>
        struct RegisterOf<16>
        {
            using Type = __m128i;
            using Words = int16_t __attribute__((vector_size(16)));
            using UnsignedWords = uint16_t __attribute__((vector_size(16)));
            using Dwords = int32_t __attribute__((vector_size(16)));
            using UnsignedDwords = uint32_t __attribute__((vector_size(16)));
        };
        template <>
        struct RegisterOf<32>
        {
            using Type = __m256i;
            using Words = int16_t __attribute__((vector_size(32)));
            using UnsignedWords = uint16_t __attribute__((vector_size(32)));
            using Dwords = int32_t __attribute__((vector_size(32)));
            using UnsignedDwords = uint32_t __attribute__((vector_size(32)));
        };

        // Arithmetic on 16-bit lanes, where a product no longer fits its lane. Kept values are a
        // V, unrounded sums a W of two registers, and RoundWide leads from W back to V.
        // Multiplications are done by rotations of two inputs, as the instruction used multiplies
        // and adds in pairs.
        template <int Bytes>
        struct PairOps
        {
            static constexpr bool Wide256 = Bytes == 32;
            using R = typename RegisterOf<Bytes>::Type;
            using V = R;
            // 32-bit values of the lanes in the interleaved halves' order.
            struct W
            {
                // On 32 bytes the interleaving works inside each 128-bit half, so lo holds lanes 0
                // to 3 and 8 to 11, hi the others. RoundWide's pack works by halves too and puts
                // the lanes back in order; a change to one needs the matching change to the other.
                R lo, hi;
            };
            static constexpr bool Paired = true;

            // The width-free steps in the compiler's own vector arithmetic.
            using Words = typename RegisterOf<Bytes>::Words;
            using UnsignedWords = typename RegisterOf<Bytes>::UnsignedWords;
            using Dwords = typename RegisterOf<Bytes>::Dwords;
            using UnsignedDwords = typename RegisterOf<Bytes>::UnsignedDwords;

            // Sums and differences wrap to 16 bits, so in unsigned lanes.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Add(V a, V b) noexcept
            {
                return V(UnsignedWords(a) + UnsignedWords(b));
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Sub(V a, V b) noexcept
            {
                return V(UnsignedWords(a) - UnsignedWords(b));
            }
            // Nothing to do, as a 16-bit lane cannot hold more than the wrapped value.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Wrap(V a) noexcept { return a; }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Zero() noexcept { return V(Words{}); }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Neg(V a) noexcept
            {
                return Sub(Zero(), a);
            }
            // x in the even 16-bit lanes, y in the odd ones.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline R Constants(int32_t x,
                                                                                           int32_t y) noexcept
            {
                // Adding a scalar to a zero vector copies it to every 32-bit lane. x goes through
                // uint16_t so that a negative one does not spill its sign into y's half: x = 3, y
                // = -1 gives 0xFFFF0003.
                return R(Dwords{} + int32_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)));
            }
            // Multiplies matching 16-bit lanes as signed numbers and adds the two products of each
            // neighbouring pair, giving one 32-bit value per pair.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline R MultiplyAdd(R a, R b) noexcept
            {
                if constexpr (Wide256)
                    return _mm256_madd_epi16(a, b);
                else
                    return _mm_madd_epi16(a, b);
            }
            // Signed 32-bit sums, which must not overflow. The bound given above RegisterOf covers
            // two rotation results added or subtracted; a longer chain of unrounded sums would go
            // past it.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline W AddWide(W a, W b) noexcept
            {
                return {R(Dwords(a.lo) + Dwords(b.lo)), R(Dwords(a.hi) + Dwords(b.hi))};
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline W SubWide(W a, W b) noexcept
            {
                return {R(Dwords(a.lo) - Dwords(b.lo)), R(Dwords(a.hi) - Dwords(b.hi))};
            }
            // Bits 14 to 29 of the rounded sum, sign-extended (the shift by
            // 14 and the wrap to 16 bits in two shifts), so that the
            // narrowing pack never saturates.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline R Round32(R a) noexcept
            {
                return R(Dwords((UnsignedDwords(a) + 8192u) << 2) >> 16);
            }
            // Narrows both halves back to one register. The pack saturates, so its inputs must
            // already fit 16 bits, which Round32 sees to.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V RoundWide(W a) noexcept
            {
                if constexpr (Wide256)
                    return _mm256_packs_epi32(Round32(a.lo), Round32(a.hi));
                else
                    return _mm_packs_epi32(Round32(a.lo), Round32(a.hi));
            }
            // a c - b s and a s + b c, unrounded.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline void
            RotateWide(V a, V b, int32_t c, int32_t s, W& x, W& y) noexcept
            {
                // Puts a and b side by side, so that one multiply-add with (c, -s) gives a c - b s
                // and one with (s, c) gives a s + b c. For a = 3, b = 2, c = 5, s = 2 those are 15
                // - 4 = 11 and 6 + 10 = 16.
                R lo, hi;
                if constexpr (Wide256)
                {
                    lo = _mm256_unpacklo_epi16(a, b);
                    hi = _mm256_unpackhi_epi16(a, b);
                }
                else
                {
                    lo = _mm_unpacklo_epi16(a, b);
                    hi = _mm_unpackhi_epi16(a, b);
                }
                const R first = Constants(c, -s), second = Constants(s, c);
                x = {MultiplyAdd(lo, first), MultiplyAdd(hi, first)};
                y = {MultiplyAdd(lo, second), MultiplyAdd(hi, second)};
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline void Rotate(V& a, V& b, int32_t c,
                                                                                           int32_t s) noexcept
            {
                // Both results are computed from the old a and b before either is overwritten.
                W x, y;
                RotateWide(a, b, c, s, x, y);
                a = RoundWide(x);
                b = RoundWide(y);
            }
        };

// The same kernel source is included twice under different namespace names. This first copy is
// compiled for the base processor, so it can run where AVX2 is missing.
#define VP9_TRANSFORM_PROCESS_NAMESPACE scalar_process
#include "vyr/video/vp9/TransformProcess.inc"
#undef VP9_TRANSFORM_PROCESS_NAMESPACE

#pragma GCC push_options
#pragma GCC target("avx2")
// The second copy is compiled with AVX2 switched on, since the always-inline steps of QuadOps and
// PairOps can be inlined only into functions built for that target. Callers must check the
// processor first.
#define VP9_TRANSFORM_PROCESS_NAMESPACE vector_process
#include "vyr/video/vp9/TransformProcess.inc"
#undef VP9_TRANSFORM_PROCESS_NAMESPACE
#pragma GCC pop_options

        // The numbers are passed on to RunProcess as its kind argument and match the plain 0 and 1
        // used for the 4x4 and 8x8 templates, so they must not be renumbered.
        enum class Kind
        {
            Dct = 0,
            Adst = 1,
        };

        // Runs a transform of 2^LogN points on eight independent inputs at once, one per lane.
        template <Kind K, int LogN>
        void LaneKernelScalar(const Lanes* input, Lanes* output) noexcept
        {
            scalar_process::RunProcess<LaneOps, int(K), LogN>(input, output);
        }

        uint8_t ClipPixel(int32_t value) noexcept { return uint8_t(std::clamp(value, 0, 255)); }

        int32_t Saturate16(int32_t value) noexcept { return std::clamp<int32_t>(value, -32768, 32767); }

        // Loads without an alignment requirement, so coefficient blocks and buffers may start at
        // any address valid for int16_t.
        template <typename R>
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline R LoadWords(const int16_t* p) noexcept
        {
            if constexpr (sizeof(R) == 32)
                return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            else
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        }

        template <typename R>
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline void StoreWords(int16_t* p, R v) noexcept
        {
            if constexpr (sizeof(R) == 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        }

        // r[i] lane j becomes r[j] lane i, for 8 (__m128i) or 16 (__m256i)
        // rows.
        template <typename R>
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline void TransposeWords(R* r) noexcept
        {
            if constexpr (sizeof(R) == 32)
                transpose_vectors::TransposeWords16x16(r);
            else
                transpose_vectors::TransposeWords8x8(r);
        }

        // One row of residuals, before the final shift s (4 to 6), added
        // to the picture. The rounding multiply gives (x + 2^(s-1)) >> s
        // exactly for every 16-bit x.
        template <typename R>
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline void AddRowWords(R x, uint32_t s,
                                                                                     uint8_t* row) noexcept
        {
            if constexpr (sizeof(R) == 32)
            {
                // The multiplier 2^(15 - s) undoes part of the instruction's built-in shift by 15
                // and leaves a rounded shift by s. For s = 6 and x = 100, (100 * 512 + 16384) >>
                // 15 = 2, the same as (100 + 32) >> 6.
                const __m256i residual = _mm256_mulhrs_epi16(x, _mm256_set1_epi16(int16_t(1 << (15 - s))));
                const __m256i samples = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
                // With s at least 4 the residual lies within -2048 to 2048, so adding a sample
                // cannot overflow 16 bits. The clipping is left to the unsigned pack.
                const __m256i sum = _mm256_add_epi16(samples, residual);
                // The halves are packed as two 128-bit operands because a 256-bit pack would work
                // inside each half and leave the sixteen samples split.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row),
                                 _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
            }
            else
            {
                const __m128i residual = _mm_mulhrs_epi16(x, _mm_set1_epi16(int16_t(1 << (15 - s))));
                const __m128i samples = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
                const __m128i sum = _mm_add_epi16(samples, residual);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(sum, sum));
            }
        }

        using WordKernel = void (*)(const __m256i*, __m256i*) noexcept;

        // Live as RunProcess's: the inputs from Live on are never read.
        template <Kind K, int LogN, int Live>
        __attribute__((target("avx2"))) void WordKernelVector(const __m256i* input, __m256i* output) noexcept
        {
            vector_process::RunProcess<PairOps<32>, int(K), LogN, Live>(input, output);
        }

        // The 16x16 and 32x32 transforms on sixteen 16-bit lanes: row
        // groups of sixteen, transposed in registers, the rows' outputs kept
        // as the column pass reads them, then the columns, sixteen at a
        // time, added to the picture. row reads the first rowLive of its
        // inputs and column the first columnLive (4, 8, 16 or 32):
        // coefficients from row columnLive and column rowLive on must be
        // zero, so that neither pass needs them.
        __attribute__((target("avx2"))) void WordPasses(WordKernel column, WordKernel row, uint32_t n, uint32_t s,
                                                        uint32_t rowLive, uint32_t columnLive,
                                                        const int16_t* coefficients, uint8_t* dst,
                                                        int64_t stride) noexcept
        {
            constexpr uint32_t L = 16;
            // Left unset at first. The row pass writes whole groups of 16 rows, and the column
            // pass reads the first columnLive rows, which those groups cover.
            int16_t intermediate[32 * 32];
            __m256i input[32], output[32];
            // Rounded up to whole registers: rowLive 4, 8 or 16 takes one chunk, 32 takes two.
            // Whole chunks are loaded even when fewer inputs are live. The same holds for row
            // groups.
            const uint32_t chunks = (rowLive + L - 1) / L;
            const uint32_t groups = (columnLive + L - 1) / L;
            for (uint32_t g = 0; g < groups; ++g)
            {
                const int16_t* rows = coefficients + g * L * n;
                // Gathers the bits of all coefficients loaded in this group, so that one test
                // tells whether the group is entirely zero.
                __m256i any = _mm256_setzero_si256();
                for (uint32_t chunk = 0; chunk < chunks; ++chunk)
                {
                    for (uint32_t r = 0; r < L; ++r)
                    {
                        input[chunk * L + r] = LoadWords<__m256i>(rows + r * n + chunk * L);
                        any = _mm256_or_si256(any, input[chunk * L + r]);
                    }
                }
                int16_t* target = intermediate + g * L * n;
                if (_mm256_testz_si256(any, any))
                {
                    // Zero rows transform to zero, so the kernel can be skipped, but the column
                    // pass still reads these rows and they must be cleared.
                    std::memset(target, 0, sizeof(int16_t) * L * n);
                    continue;
                }
                // After this, lane r of input[k] is coefficient k of row r, so one kernel call
                // transforms sixteen rows.
                for (uint32_t chunk = 0; chunk < chunks; ++chunk)
                    TransposeWords(input + chunk * L);
                row(input, output);
                // Goes over n / L chunks, not the live count, because a few nonzero inputs spread
                // over all n outputs of a row. The transpose restores row order, which lets the
                // column pass load its lanes directly.
                for (uint32_t chunk = 0; chunk < n / L; ++chunk)
                {
                    TransposeWords(output + chunk * L);
                    for (uint32_t r = 0; r < L; ++r)
                        StoreWords(target + r * n + chunk * L, output[chunk * L + r]);
                }
            }
            // Each step covers a strip of 16 columns. Only the inputs are limited to columnLive;
            // the outputs reach all n picture rows.
            for (uint32_t h = 0; h < n / L; ++h)
            {
                for (uint32_t k = 0; k < columnLive; ++k)
                    input[k] = LoadWords<__m256i>(intermediate + k * n + h * L);
                column(input, output);
                for (uint32_t k = 0; k < n; ++k)
                    AddRowWords(output[k], s, dst + int64_t(k) * stride + h * L);
            }
        }

        // The 8x8 transform whole in registers, on eight 16-bit lanes: rows,
        // then columns, then the residual (final shift 5) added to the
        // block. Live as RunProcess's, for both passes.
        template <int ColumnKind, int RowKind, int Live>
        __attribute__((target("avx2"))) void InverseTransform8x8Vector(const int16_t* coefficients, uint8_t* dst,
                                                                       int64_t stride) noexcept
        {
            __m128i v[8], w[8];
            for (int i = 0; i < 8; ++i)
                v[i] = LoadWords<__m128i>(coefficients + 8 * i);
            // Lane i of v[k] becomes row i's input k.
            TransposeWords(v);
            vector_process::RunProcess<PairOps<16>, RowKind, 3, Live>(v, w);
            // Lane j of w[k] becomes column j's input k.
            TransposeWords(w);
            // Writes back into v, whose coefficients are no longer needed once the row pass has
            // filled w.
            vector_process::RunProcess<PairOps<16>, ColumnKind, 3, Live>(w, v);
            for (int k = 0; k < 8; ++k)
                AddRowWords(v[k], 5, dst + int64_t(k) * stride);
        }

        // Indexed by the type code: 1 is ADST down the columns, 2 along the rows, 3 both. The
        // template arguments name the column kind first, so entry 1 is <1, 0>.
        template <int Live>
        constexpr void (*Transforms8x8[4])(const int16_t*, uint8_t*, int64_t) noexcept = {
            InverseTransform8x8Vector<0, 0, Live>, InverseTransform8x8Vector<1, 0, Live>,
            InverseTransform8x8Vector<0, 1, Live>, InverseTransform8x8Vector<1, 1, Live>};

        // The vector kernels of 16 and 32 points by the inputs they read:
        // 4, 8 or all of 16 points, 8, 16 or all of 32. The 32-point ADST
        // row holds the DCT, as 32x32 blocks have no ADST.
        template <Kind K>
        constexpr WordKernel ReachedKernels[2][3] = {
            {WordKernelVector<K, 4, 4>, WordKernelVector<K, 4, 8>, WordKernelVector<K, 4, 16>},
            {WordKernelVector<Kind::Dct, 5, 8>, WordKernelVector<Kind::Dct, 5, 16>, WordKernelVector<Kind::Dct, 5, 32>},
        };

        // The index in ReachedKernels of the smallest kernel of n points that
        // reads the first reached inputs, and the count it reads.
        uint32_t ReachedIndex(uint32_t n, uint32_t reached) noexcept
        {
            // For 16 points, 5 reached inputs are more than 4 but fit 8, so the index is 1. For 32
            // points the steps are 8, 16 and 32, and 9 inputs also give index 1.
            const uint32_t smallest = n == 32 ? 8 : 4;
            return reached <= smallest ? 0 : reached <= 2 * smallest ? 1 : 2;
        }
        uint32_t ReachedCount(uint32_t n, uint32_t index) noexcept
        {
            // Must follow the Live arguments in ReachedKernels: a count larger than the kernel
            // reads is wasted loading, a smaller one leaves kernel inputs unset. Index 1 gives 8
            // of 16 points or 16 of 32.
            return (n == 32 ? 8u : 4u) << index;
        }

        // v added to each sample of the n x n block (n 4 to 32), clipped: a
        // saturating byte addition or subtraction of v's size, capped at
        // 255, which clips as the scalar sum does (SSE2, part of x86-64).
        void AddConstantVector(int32_t v, uint32_t n, uint8_t* dst, int64_t stride) noexcept
        {
            // The size of v goes into every byte and the sign picks addition or subtraction. With
            // v = -300 the amount is 255, and subtracting it takes any sample to 0, as clipping
            // the plain sum would.
            const __m128i amount = _mm_set1_epi8(char(uint8_t(std::min(v < 0 ? -v : v, 255))));
            const bool up = v >= 0;
            const auto apply = [&](__m128i samples) {
                return up ? _mm_adds_epu8(samples, amount) : _mm_subs_epu8(samples, amount);
            };
            for (uint32_t r = 0; r < n; ++r)
            {
                uint8_t* row = dst + int64_t(r) * stride;
                // Narrow blocks load and store exactly 4 or 8 bytes, so the samples to the right
                // of the block are not rewritten. Widths 16 and 32 are whole registers.
                if (n == 4)
                {
                    int32_t word;
                    // Copying through an integer avoids both an unaligned access and reading bytes
                    // through an int32_t pointer.
                    std::memcpy(&word, row, 4);
                    word = _mm_cvtsi128_si32(apply(_mm_cvtsi32_si128(word)));
                    std::memcpy(row, &word, 4);
                }
                else if (n == 8)
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(row),
                                     apply(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row))));
                else
                    for (uint32_t c = 0; c < n; c += 16)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + c),
                                         apply(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c))));
            }
        }

        // Interleaves 32-bit lanes, then 64-bit halves, so that lane i of v[k] becomes lane k of
        // v[i]. The four temporaries hold the whole input before v is overwritten.
        __attribute__((target("avx2"))) inline void Transpose4x4(__m128i* v) noexcept
        {
            const __m128i a = _mm_unpacklo_epi32(v[0], v[1]), b = _mm_unpacklo_epi32(v[2], v[3]);
            const __m128i c = _mm_unpackhi_epi32(v[0], v[1]), d = _mm_unpackhi_epi32(v[2], v[3]);
            v[0] = _mm_unpacklo_epi64(a, b);
            v[1] = _mm_unpackhi_epi64(a, b);
            v[2] = _mm_unpacklo_epi64(c, d);
            v[3] = _mm_unpackhi_epi64(c, d);
        }

        // The 4x4 transform on four lanes: rows, then columns, then the
        // residual (final shift 4) added to the block. The same bytes as
        // InverseTransform2DScalar with the 4-point kernels.
        template <int ColumnKind, int RowKind>
        __attribute__((target("avx2"))) void InverseTransform4x4Vector(const int16_t* coefficients, uint8_t* dst,
                                                                       int64_t stride) noexcept
        {
            __m128i v[4], w[4];
            for (int i = 0; i < 4; ++i)
                v[i] = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coefficients + 4 * i)));
            // Lane i of v[k] becomes row i's input k.
            Transpose4x4(v);
            vector_process::RunProcess<QuadOps, RowKind, 2>(v, w);
            // Lane j of w[i] becomes column j's input i.
            Transpose4x4(w);
            vector_process::RunProcess<QuadOps, ColumnKind, 2>(w, v);
            const __m128i rounding = _mm_set1_epi32(8);
            for (int k = 0; k < 4; ++k)
            {
                uint8_t* row = dst + int64_t(k) * stride;
                // Rounded shift by 4: 24 gives (24 + 8) >> 4 = 2 and 23 gives 1. The outputs are
                // 16-bit values, so the result stays near 2048 at most and the narrowing pack
                // below does not saturate.
                const __m128i residual = _mm_srai_epi32(_mm_add_epi32(v[k], rounding), 4);
                int32_t word;
                std::memcpy(&word, row, 4);
                const __m128i samples = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(word));
                const __m128i sum = _mm_add_epi16(samples, _mm_packs_epi32(residual, residual));
                word = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
                std::memcpy(row, &word, 4);
            }
        }

        // One pass of the lossless transform on four lanes: the scalar
        // pass's 32-bit sums, each kept value wrapped to 16 bits.
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline void WalshHadamardPass(__m128i* v,
                                                                                           int shift) noexcept
        {
            const __m128i count = _mm_cvtsi32_si128(shift);
            // The inputs arrive in the order a, c, d, b while the results are stored as a, b, c,
            // d. Swapping either order changes the transform.
            __m128i a = _mm_sra_epi32(v[0], count), c = _mm_sra_epi32(v[1], count);
            __m128i d = _mm_sra_epi32(v[2], count), b = _mm_sra_epi32(v[3], count);
            a = _mm_add_epi32(a, c);
            d = _mm_sub_epi32(d, b);
            const __m128i e = _mm_srai_epi32(_mm_sub_epi32(a, d), 1);
            // b and c are replaced first, each by e minus its old value, and then a and d are
            // corrected with the new b and c. The order of these four lines therefore matters.
            b = _mm_sub_epi32(e, b);
            c = _mm_sub_epi32(e, c);
            a = _mm_sub_epi32(a, b);
            d = _mm_add_epi32(d, c);
            v[0] = QuadOps::Wrap(a);
            v[1] = QuadOps::Wrap(b);
            v[2] = QuadOps::Wrap(c);
            v[3] = QuadOps::Wrap(d);
        }

        // The 4x4 lossless block on four lanes: rows, then columns, then the
        // residual added with a saturating sum, which clips as the scalar
        // one does, since a sum that saturates lies far outside 0 to 255.
        __attribute__((target("avx2"))) void InverseWalshHadamardVector(const int16_t* coefficients, uint8_t* dst,
                                                                        int64_t stride) noexcept
        {
            __m128i v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coefficients + 4 * i)));
            // Lane i of v[k] becomes row i's input k.
            Transpose4x4(v);
            // The shift by 2 happens in the row pass alone; the column pass runs on its results
            // unscaled.
            WalshHadamardPass(v, 2);
            // Lane j of v[k] becomes column j's input k.
            Transpose4x4(v);
            WalshHadamardPass(v, 0);
            for (int k = 0; k < 4; ++k)
            {
                uint8_t* row = dst + int64_t(k) * stride;
                int32_t word;
                std::memcpy(&word, row, 4);
                const __m128i samples = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(word));
                const __m128i sum = _mm_adds_epi16(samples, _mm_packs_epi32(v[k], v[k]));
                word = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
                std::memcpy(row, &word, 4);
            }
        }

        // Adds eight columns at once: columns[k].v[l] belongs to row k, column l of the strip at
        // dst.
        void AddColumnsScalar(const Lanes* columns, uint32_t n, uint32_t s, uint8_t* dst, int64_t stride) noexcept
        {
            for (uint32_t k = 0; k < n; ++k)
            {
                uint8_t* row = dst + int64_t(k) * stride;
                for (int l = 0; l < 8; ++l)
                {
                    // Rounds to nearest with halves going up. For s = 5, 47 gives (47 + 16) >> 5 =
                    // 1 and 48 gives 2.
                    const int32_t residual = Saturate16((columns[k].v[l] + (1 << (s - 1))) >> s);
                    row[l] = ClipPixel(row[l] + residual);
                }
            }
        }
    }

    // One transform per call on 64-bit values, unlike the larger sizes below. The template
    // arguments are the kind and the exponent of the length, so 2 means four points.
    void InverseDCT4(const int64_t* input, int64_t* output) noexcept
    {
        scalar_process::RunProcess<WideOps, 0, 2>(input, output);
    }
    void InverseADST4(const int64_t* input, int64_t* output) noexcept
    {
        scalar_process::RunProcess<WideOps, 1, 2>(input, output);
    }
    // These five transform eight inputs per call, with output[k].v[l] belonging to lane l. They
    // have the LaneKernel signature, so that InverseTransform2DLanes can take them as row or
    // column pass.
    void InverseDCT8(const Lanes* input, Lanes* output) noexcept { LaneKernelScalar<Kind::Dct, 3>(input, output); }
    void InverseADST8(const Lanes* input, Lanes* output) noexcept { LaneKernelScalar<Kind::Adst, 3>(input, output); }
    void InverseDCT16(const Lanes* input, Lanes* output) noexcept { LaneKernelScalar<Kind::Dct, 4>(input, output); }
    void InverseADST16(const Lanes* input, Lanes* output) noexcept { LaneKernelScalar<Kind::Adst, 4>(input, output); }
    void InverseDCT32(const Lanes* input, Lanes* output) noexcept { LaneKernelScalar<Kind::Dct, 5>(input, output); }

    void InverseTransform2DScalar(ScalarKernel column, ScalarKernel row, uint32_t n, uint32_t s,
                                  const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept
    {
        // Sized for n up to 4. It starts at zero because a row without coefficients is skipped
        // below and must still read as zeros in the column pass.
        int64_t intermediate[4][4] = {};
        for (uint32_t i = 0; i < n; ++i)
        {
            int64_t work[4];
            // Collects the bits of the row's coefficients; zero at the end means the whole row is
            // zero.
            int16_t any = 0;
            for (uint32_t j = 0; j < n; ++j)
            {
                work[j] = coefficients[i * n + j];
                any = int16_t(any | coefficients[i * n + j]);
            }
            if (any != 0)
                row(work, intermediate[i]);
        }
        for (uint32_t j = 0; j < n; ++j)
        {
            int64_t work[4], out[4];
            for (uint32_t i = 0; i < n; ++i)
                work[i] = intermediate[i][j];
            column(work, out);
            for (uint32_t k = 0; k < n; ++k)
            {
                // Reduces the 64-bit output to its low 32 bits through unsigned types before the
                // rounding shift, which works on signed 32-bit values.
                const int32_t x = int32_t(uint32_t(uint64_t(out[k])));
                uint8_t& sample = dst[int64_t(k) * stride + j];
                // The residual is rounded and shifted before the sample is added, and clipping
                // comes last; clipping the residual first would give other results.
                sample = ClipPixel(sample + ((x + (1 << (s - 1))) >> s));
            }
        }
    }

    void InverseTransform2DLanes(LaneKernel column, LaneKernel row, uint32_t n, uint32_t s,
                                 const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept
    {
        // Not cleared up front: each group of eight rows is either transformed into it or set to
        // zero, so the column pass finds every entry written.
        int16_t intermediate[32 * 32];
        Lanes input[32], output[32];
        for (uint32_t g = 0; g < n / 8; ++g)
        {
            const int16_t* rows = coefficients + g * 8 * n;
            bool any = false;
            // Stops at the first nonzero coefficient, so the full scan is paid only by groups that
            // are then skipped.
            for (uint32_t i = 0; i < 8 * n && !any; ++i)
                any = rows[i] != 0;
            int16_t* target = intermediate + g * 8 * n;
            if (!any)
            {
                std::memset(target, 0, sizeof(int16_t) * 8 * n);
                continue;
            }
            for (uint32_t chunk = 0; chunk < n / 8; ++chunk)
            {
                int32_t block[64];
                for (uint32_t r = 0; r < 8; ++r)
                    for (uint32_t c = 0; c < 8; ++c)
                        block[8 * r + c] = rows[r * n + chunk * 8 + c];
                // Turns eight rows by eight columns so that input[k].v[r] is coefficient k of row
                // r, as the lane kernels expect.
                Transpose8x8(block);
                // Copies 64 values over eight consecutive Lanes, which relies on a Lanes being
                // exactly eight 32-bit values without padding.
                std::memcpy(&input[chunk * 8], block, sizeof block);
            }
            row(input, output);
            for (uint32_t chunk = 0; chunk < n / 8; ++chunk)
            {
                int32_t block[64];
                std::memcpy(block, &output[chunk * 8], sizeof block);
                Transpose8x8(block);
                // Stores the row results in picture order, narrowed to 16 bits.
                for (uint32_t r = 0; r < 8; ++r)
                    for (uint32_t c = 0; c < 8; ++c)
                        target[r * n + chunk * 8 + c] = int16_t(Saturate16(block[8 * r + c]));
            }
        }
        // No transpose is needed here: neighbouring columns of a row go straight into neighbouring
        // lanes.
        for (uint32_t h = 0; h < n / 8; ++h)
        {
            for (uint32_t k = 0; k < n; ++k)
                for (uint32_t l = 0; l < 8; ++l)
                    input[k].v[l] = intermediate[k * n + h * 8 + l];
            column(input, output);
            AddColumnsScalar(output, n, s, dst + h * 8, stride);
        }
    }

    // rowsReached and columnsReached limit where nonzero coefficients may lie. The vector routes
    // for 8x8 and up rely on them to skip inputs, so a value that is too small would lose
    // coefficients; the other routes do not look at them.
    void InverseTransformAdd(uint8_t sizeCode, uint8_t typeCode, const int16_t* coefficients, int32_t eob,
                             uint8_t* dst, int64_t stride, uint32_t rowsReached, uint32_t columnsReached) noexcept
    {
        const uint32_t n = 4u << sizeCode;
        // The final shift is 4, 5, 6 and 6 for blocks of 4, 8, 16 and 32.
        const uint32_t s = std::min<uint32_t>(6, sizeCode + 4);
        // With a single coefficient in first place, both DCT passes give a constant, so the whole
        // block changes by one value. An ADST is not flat for that input, hence the test of
        // typeCode.
        if (typeCode == 0 && eob == 1)
        {
            // One multiplication per pass, each rounded and wrapped on its own as the full
            // transform does. For coefficient 100 in an 8x8 block the passes give 71 and then 50,
            // and (50 + 16) >> 5 adds 2 to each sample.
            int32_t a = int32_t(WideOps::Round(int64_t(coefficients[0]) * 11585));
            a = int32_t(WideOps::Round(int64_t(a) * 11585));
            const int32_t v = (a + (1 << (s - 1))) >> s;
            // AddConstantVector uses nothing beyond SSE2, so it has a different condition from the
            // AVX2 routines below, which ask VectorKernelsEnabled.
            if (VectorKernelsAllowed())
                return AddConstantVector(v, n, dst, stride);
            for (uint32_t r = 0; r < n; ++r)
                for (uint32_t c = 0; c < n; ++c)
                {
                    uint8_t& sample = dst[int64_t(r) * stride + c];
                    sample = ClipPixel(sample + v);
                }
            return;
        }
        // Type code 1 is ADST on the columns, 2 on the rows, 3 on both and 0 on neither.
        const bool adstColumns = typeCode == 1 || typeCode == 3;
        const bool adstRows = typeCode == 2 || typeCode == 3;
        if (sizeCode == 0)
        {
            if (VectorKernelsEnabled())
            {
                if (adstColumns)
                    return adstRows ? InverseTransform4x4Vector<1, 1>(coefficients, dst, stride)
                                    : InverseTransform4x4Vector<1, 0>(coefficients, dst, stride);
                return adstRows ? InverseTransform4x4Vector<0, 1>(coefficients, dst, stride)
                                : InverseTransform4x4Vector<0, 0>(coefficients, dst, stride);
            }
            InverseTransform2DScalar(adstColumns ? InverseADST4 : InverseDCT4, adstRows ? InverseADST4 : InverseDCT4,
                                     n, s, coefficients, dst, stride);
            return;
        }
        if (VectorKernelsEnabled())
        {
            // The short 8x8 variant reads four inputs in both passes, so it needs both limits to
            // be at most 4. A block reaching 3 rows but 5 columns takes the full one.
            if (sizeCode == 1)
                return (rowsReached <= 4 && columnsReached <= 4 ? Transforms8x8<4> : Transforms8x8<8>)[typeCode](
                    coefficients, dst, stride);
            // The limits cross over: the inputs of the row pass are the columns of the block, so
            // columnsReached chooses the row kernel and rowsReached the column kernel. A 32x32
            // block reaching 10 columns and 3 rows gets 16 inputs per row and 8 per column.
            const uint32_t rowIndex = ReachedIndex(n, columnsReached);
            const uint32_t columnIndex = ReachedIndex(n, rowsReached);
            // The table starts at 16 points, so sizeCode 2 is its entry 0 and sizeCode 3 its entry
            // 1.
            const WordKernel row = adstRows ? ReachedKernels<Kind::Adst>[sizeCode - 2][rowIndex]
                                            : ReachedKernels<Kind::Dct>[sizeCode - 2][rowIndex];
            const WordKernel column = adstColumns ? ReachedKernels<Kind::Adst>[sizeCode - 2][columnIndex]
                                                  : ReachedKernels<Kind::Dct>[sizeCode - 2][columnIndex];
            return WordPasses(column, row, n, s, ReachedCount(n, rowIndex), ReachedCount(n, columnIndex),
                                     coefficients, dst, stride);
        }
        // Entry 0 stays null because 4x4 blocks have returned above. These kernels read all n
        // inputs.
        static constexpr LaneKernel Dcts[4] = {nullptr, InverseDCT8, InverseDCT16, InverseDCT32};
        // No 32-point ADST: 32x32 blocks are always DCT_DCT.
        static constexpr LaneKernel Adsts[4] = {nullptr, InverseADST8, InverseADST16, InverseDCT32};
        InverseTransform2DLanes(adstColumns ? Adsts[sizeCode] : Dcts[sizeCode],
                                adstRows ? Adsts[sizeCode] : Dcts[sizeCode], n, s, coefficients, dst, stride);
    }

    void InverseWalshHadamardAdd(const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept
    {
        if (VectorKernelsEnabled())
            return InverseWalshHadamardVector(coefficients, dst, stride);
        // Transforms four values in place, the scalar form of WalshHadamardPass. For {16, 0, 0, 0}
        // and shift 2, a is 4 and e is 2, and the result is {2, 2, 2, 2}.
        auto transform = [](int32_t* t, int shift) {
            int32_t a = t[0] >> shift, c = t[1] >> shift, d = t[2] >> shift, b = t[3] >> shift;
            a += c;
            d -= b;
            const int32_t e = (a - d) >> 1;
            b = e - b;
            c = e - c;
            a -= b;
            d += c;
            t[0] = int16_t(a);
            t[1] = int16_t(b);
            t[2] = int16_t(c);
            t[3] = int16_t(d);
        };
        int32_t m[4][4];
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 4; ++j)
                m[i][j] = coefficients[4 * i + j];
            transform(m[i], 2);
        }
        // Runs on the finished rows with shift 0. Continuing with 16 as the sole coefficient, each
        // column holds {2, 0, 0, 0} and becomes {1, 1, 1, 1}, so each of the 16 samples rises by
        // 1. No rounding shift follows.
        for (int j = 0; j < 4; ++j)
        {
            int32_t t[4] = {m[0][j], m[1][j], m[2][j], m[3][j]};
            transform(t, 0);
            for (int k = 0; k < 4; ++k)
            {
                uint8_t& sample = dst[int64_t(k) * stride + j];
                sample = ClipPixel(sample + t[k]);
            }
        }
    }
}
