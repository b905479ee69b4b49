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
        constexpr int32_t Sinpi19 = 5283;
        constexpr int32_t Sinpi29 = 9929;
        constexpr int32_t Sinpi39 = 13377;
        constexpr int32_t Sinpi49 = 15212;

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

        [[gnu::always_inline]] inline int32_t Sin64(int32_t angle) noexcept { return Cos64(angle - 32); }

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
            static V Mul(V a, int32_t c) noexcept { return a * c; }
            static V Add(V a, V b) noexcept { return a + b; }
            static V Sub(V a, V b) noexcept { return a - b; }
            static V Wrap(V a) noexcept { return int16_t(uint16_t(uint64_t(a))); }
            static V Round(V a) noexcept { return Wrap((a + 8192) >> 14); }
            static V Neg(V a) noexcept { return Wrap(-a); }
            static V Zero() noexcept { return 0; }
        };

        // Eight lanes in 32 bits, wrapping as the vector instructions do.
        struct LaneOps
        {
            using V = Lanes;
            template <typename F>
            static V Map(const V& a, const V& b, F f) noexcept
            {
                V r;
                for (int l = 0; l < 8; ++l)
                    r.v[l] = f(a.v[l], b.v[l]);
                return r;
            }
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

        // The same lanes in one 256-bit register.
        struct VectorOps
        {
            using V = __m256i;
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Mul(V a, int32_t c) noexcept
            {
                return _mm256_mullo_epi32(a, _mm256_set1_epi32(c));
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Add(V a, V b) noexcept
            {
                return _mm256_add_epi32(a, b);
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Sub(V a, V b) noexcept
            {
                return _mm256_sub_epi32(a, b);
            }
            // The shifts in the compiler's own vector arithmetic rather than
            // intrinsics, so that shifts of known zeros fold away as the
            // products and sums do.
            using Signed = int32_t __attribute__((vector_size(32)));
            using Unsigned = uint32_t __attribute__((vector_size(32)));
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Wrap(V a) noexcept
            {
                return V(Signed(Unsigned(a) << 16) >> 16);
            }
            // Bits 14 to 29 of the rounded sum, sign-extended: the shift by
            // 14 and the wrap to 16 bits in two shifts.
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Round(V a) noexcept
            {
                return V(Signed((Unsigned(a) + 8192u) << 2) >> 16);
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Neg(V a) noexcept
            {
                return Wrap(_mm256_sub_epi32(_mm256_setzero_si256(), a));
            }
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Zero() noexcept
            {
                return _mm256_setzero_si256();
            }
        };

        // Four lanes in one 128-bit register, for the 4-point kernels: the
        // 64-bit sums of the scalar ones kept modulo 2^32, which changes
        // nothing, since every value kept is rounded or wrapped to 16 bits
        // that come from bits below the 30th.
        struct QuadOps
        {
            using V = __m128i;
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
            [[gnu::always_inline]] __attribute__((target("avx2"))) static inline V Wrap(V a) noexcept
            {
                return _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            }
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

#define VP9_TRANSFORM_PROCESS_NAMESPACE scalar_process
#include "vyr/video/vp9/TransformProcess.inc"
#undef VP9_TRANSFORM_PROCESS_NAMESPACE

#pragma GCC push_options
#pragma GCC target("avx2")
#define VP9_TRANSFORM_PROCESS_NAMESPACE vector_process
#include "vyr/video/vp9/TransformProcess.inc"
#undef VP9_TRANSFORM_PROCESS_NAMESPACE
#pragma GCC pop_options

        enum class Kind
        {
            Dct = 0,
            Adst = 1,
        };

        // Live as RunProcess's: the inputs from Live on are never read.
        template <Kind K, int LogN, int Live = (1 << LogN)>
        __attribute__((target("avx2"))) void LaneKernelVector(const Lanes* input, Lanes* output) noexcept
        {
            constexpr int N = 1 << LogN;
            __m256i in[Live], out[N];
            for (int k = 0; k < Live; ++k)
                in[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input[k].v));
            vector_process::RunProcess<VectorOps, int(K), LogN, Live>(in, out);
            for (int k = 0; k < N; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(output[k].v), out[k]);
        }

        template <Kind K, int LogN>
        void LaneKernelScalar(const Lanes* input, Lanes* output) noexcept
        {
            scalar_process::RunProcess<LaneOps, int(K), LogN>(input, output);
        }

        template <Kind K, int LogN>
        void ChosenLaneKernel(const Lanes* input, Lanes* output) noexcept
        {
            if (VectorKernelsEnabled())
                LaneKernelVector<K, LogN>(input, output);
            else
                LaneKernelScalar<K, LogN>(input, output);
        }

        uint8_t ClipPixel(int32_t value) noexcept { return uint8_t(std::clamp(value, 0, 255)); }

        int32_t Saturate16(int32_t value) noexcept { return std::clamp<int32_t>(value, -32768, 32767); }

        // One row of eight residuals, before the final shift s, added to
        // the picture.
        [[gnu::always_inline]] __attribute__((target("avx2"))) inline void AddRowVector(__m256i x, uint32_t s,
                                                                                      uint8_t* row) noexcept
        {
            const __m256i residual = _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1 << (s - 1))), int(s));
            // Narrow to 16 bits with saturation, in lane order.
            const __m128i narrow =
                _mm_packs_epi32(_mm256_castsi256_si128(residual), _mm256_extracti128_si256(residual, 1));
            const __m128i samples = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
            const __m128i sum = _mm_add_epi16(samples, narrow);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(sum, sum));
        }

        // The residual's rows added to the picture, one group of eight
        // columns: the vector form of the column pass's last step.
        __attribute__((target("avx2"))) void AddColumnsVector(const Lanes* columns, uint32_t n, uint32_t s,
                                                              uint8_t* dst, int64_t stride) noexcept
        {
            for (uint32_t k = 0; k < n; ++k)
                AddRowVector(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns[k].v)), s,
                             dst + int64_t(k) * stride);
        }

        [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i Widen8(const int16_t* p) noexcept
        {
            return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        }

        // The two-pass driver's moves on vectors: widening loads of eight
        // coefficients, transposes in registers, saturating narrowing stores.
        // The same values as the scalar moves of InverseTransform2DLanes.
        // row reads the first rowLive of its inputs and column the first
        // columnLive (multiples of 8, or 4): coefficients from row
        // columnLive and column rowLive on must be zero, so that neither
        // pass needs them.
        __attribute__((target("avx2"))) void LanesVectorPasses(LaneKernel column, LaneKernel row, uint32_t n,
                                                               uint32_t s, uint32_t rowLive, uint32_t columnLive,
                                                               const int16_t* coefficients, uint8_t* dst,
                                                               int64_t stride) noexcept
        {
            int16_t intermediate[32 * 32];
            Lanes input[32], output[32];
            const uint32_t chunks = (rowLive + 7) / 8;
            const uint32_t groups = (columnLive + 7) / 8;
            for (uint32_t g = 0; g < groups; ++g)
            {
                const int16_t* rows = coefficients + g * 8 * n;
                __m128i any = _mm_setzero_si128();
                for (uint32_t r = 0; r < 8; ++r)
                    for (uint32_t chunk = 0; chunk < chunks; ++chunk)
                        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + r * n + chunk * 8)));
                int16_t* target = intermediate + g * 8 * n;
                if (_mm_testz_si128(any, any))
                {
                    std::memset(target, 0, sizeof(int16_t) * 8 * n);
                    continue;
                }
                for (uint32_t chunk = 0; chunk < chunks; ++chunk)
                {
                    __m256i block[8];
                    for (uint32_t r = 0; r < 8; ++r)
                        block[r] = Widen8(rows + r * n + chunk * 8);
                    transpose_vectors::Transpose8x8(block);
                    for (uint32_t r = 0; r < 8; ++r)
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(input[chunk * 8 + r].v), block[r]);
                }
                row(input, output);
                for (uint32_t chunk = 0; chunk < n / 8; ++chunk)
                {
                    __m256i block[8];
                    for (uint32_t r = 0; r < 8; ++r)
                        block[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(output[chunk * 8 + r].v));
                    transpose_vectors::Transpose8x8(block);
                    for (uint32_t r = 0; r < 8; ++r)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + r * n + chunk * 8),
                                         _mm_packs_epi32(_mm256_castsi256_si128(block[r]),
                                                         _mm256_extracti128_si256(block[r], 1)));
                }
            }
            for (uint32_t h = 0; h < n / 8; ++h)
            {
                for (uint32_t k = 0; k < columnLive; ++k)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(input[k].v), Widen8(intermediate + k * n + h * 8));
                column(input, output);
                AddColumnsVector(output, n, s, dst + h * 8, stride);
            }
        }

        // An 8x8 transform kept in registers from the coefficients to the
        // picture: the same values as LanesVectorPasses with 8-point kernels.
        // Live 4: only the first four rows and columns of coefficients may
        // be nonzero, and both passes read four inputs.
        template <int ColumnKind, int RowKind, int Live>
        __attribute__((target("avx2"))) void InverseTransform8x8Vector(const int16_t* coefficients, uint8_t* dst,
                                                                       int64_t stride) noexcept
        {
            __m256i v[8], w[8];
            for (int i = 0; i < 8; ++i)
                v[i] = Widen8(coefficients + 8 * i);
            // Lane i of v[k] becomes row i's input k.
            transpose_vectors::Transpose8x8(v);
            vector_process::RunProcess<VectorOps, RowKind, 3, Live>(v, w);
            // The rows' outputs narrowed to 16 bits with saturation, as the
            // stores between the passes narrow them.
            for (int k = 0; k < 8; ++k)
                w[k] = _mm256_max_epi32(_mm256_min_epi32(w[k], _mm256_set1_epi32(32767)), _mm256_set1_epi32(-32768));
            // Lane j of w[k] becomes column j's input k.
            transpose_vectors::Transpose8x8(w);
            vector_process::RunProcess<VectorOps, ColumnKind, 3, Live>(w, v);
            for (int k = 0; k < 8; ++k)
                AddRowVector(v[k], 5, dst + int64_t(k) * stride);
        }

        template <int Live>
        constexpr void (*Transforms8x8[4])(const int16_t*, uint8_t*, int64_t) noexcept = {
            InverseTransform8x8Vector<0, 0, Live>, InverseTransform8x8Vector<1, 0, Live>,
            InverseTransform8x8Vector<0, 1, Live>, InverseTransform8x8Vector<1, 1, Live>};

        // The vector kernels of 16 and 32 points by the inputs they read:
        // 4, 8 or all of 16 points, 8, 16 or all of 32. The 32-point ADST
        // row holds the DCT, as 32x32 blocks have no ADST.
        template <Kind K>
        constexpr LaneKernel ReachedKernels[2][3] = {
            {LaneKernelVector<K, 4, 4>, LaneKernelVector<K, 4, 8>, LaneKernelVector<K, 4, 16>},
            {LaneKernelVector<Kind::Dct, 5, 8>, LaneKernelVector<Kind::Dct, 5, 16>, LaneKernelVector<Kind::Dct, 5, 32>},
        };

        // The index in ReachedKernels of the smallest kernel of n points that
        // reads the first reached inputs, and the count it reads.
        uint32_t ReachedIndex(uint32_t n, uint32_t reached) noexcept
        {
            const uint32_t smallest = n == 32 ? 8 : 4;
            return reached <= smallest ? 0 : reached <= 2 * smallest ? 1 : 2;
        }
        uint32_t ReachedCount(uint32_t n, uint32_t index) noexcept
        {
            return (n == 32 ? 8u : 4u) << index;
        }

        // v added to each sample of the n x n block (n 4 to 32), clipped: a
        // saturating byte addition or subtraction of v's size, capped at
        // 255, which clips as the scalar sum does (SSE2, part of x86-64).
        void AddConstantVector(int32_t v, uint32_t n, uint8_t* dst, int64_t stride) noexcept
        {
            const __m128i amount = _mm_set1_epi8(char(uint8_t(std::min(v < 0 ? -v : v, 255))));
            const bool up = v >= 0;
            const auto apply = [&](__m128i samples) {
                return up ? _mm_adds_epu8(samples, amount) : _mm_subs_epu8(samples, amount);
            };
            for (uint32_t r = 0; r < n; ++r)
            {
                uint8_t* row = dst + int64_t(r) * stride;
                if (n == 4)
                {
                    int32_t word;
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
                const __m128i residual = _mm_srai_epi32(_mm_add_epi32(v[k], rounding), 4);
                int32_t word;
                std::memcpy(&word, row, 4);
                const __m128i samples = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(word));
                const __m128i sum = _mm_add_epi16(samples, _mm_packs_epi32(residual, residual));
                word = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
                std::memcpy(row, &word, 4);
            }
        }

        void AddColumnsScalar(const Lanes* columns, uint32_t n, uint32_t s, uint8_t* dst, int64_t stride) noexcept
        {
            for (uint32_t k = 0; k < n; ++k)
            {
                uint8_t* row = dst + int64_t(k) * stride;
                for (int l = 0; l < 8; ++l)
                {
                    const int32_t residual = Saturate16((columns[k].v[l] + (1 << (s - 1))) >> s);
                    row[l] = ClipPixel(row[l] + residual);
                }
            }
        }
    }

    void InverseDCT4(const int64_t* input, int64_t* output) noexcept
    {
        scalar_process::RunProcess<WideOps, 0, 2>(input, output);
    }
    void InverseADST4(const int64_t* input, int64_t* output) noexcept
    {
        scalar_process::RunProcess<WideOps, 1, 2>(input, output);
    }
    void InverseDCT8(const Lanes* input, Lanes* output) noexcept { ChosenLaneKernel<Kind::Dct, 3>(input, output); }
    void InverseADST8(const Lanes* input, Lanes* output) noexcept { ChosenLaneKernel<Kind::Adst, 3>(input, output); }
    void InverseDCT16(const Lanes* input, Lanes* output) noexcept { ChosenLaneKernel<Kind::Dct, 4>(input, output); }
    void InverseADST16(const Lanes* input, Lanes* output) noexcept { ChosenLaneKernel<Kind::Adst, 4>(input, output); }
    void InverseDCT32(const Lanes* input, Lanes* output) noexcept { ChosenLaneKernel<Kind::Dct, 5>(input, output); }

    void InverseTransform2DScalar(ScalarKernel column, ScalarKernel row, uint32_t n, uint32_t s,
                                  const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept
    {
        int64_t intermediate[4][4] = {};
        for (uint32_t i = 0; i < n; ++i)
        {
            int64_t work[4];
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
                const int32_t x = int32_t(uint32_t(uint64_t(out[k])));
                uint8_t& sample = dst[int64_t(k) * stride + j];
                sample = ClipPixel(sample + ((x + (1 << (s - 1))) >> s));
            }
        }
    }

    void InverseTransform2DLanes(LaneKernel column, LaneKernel row, uint32_t n, uint32_t s,
                                 const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept
    {
        if (VectorKernelsEnabled())
            return LanesVectorPasses(column, row, n, s, n, n, coefficients, dst, stride);
        int16_t intermediate[32 * 32];
        Lanes input[32], output[32];
        for (uint32_t g = 0; g < n / 8; ++g)
        {
            const int16_t* rows = coefficients + g * 8 * n;
            bool any = false;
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
                Transpose8x8(block);
                std::memcpy(&input[chunk * 8], block, sizeof block);
            }
            row(input, output);
            for (uint32_t chunk = 0; chunk < n / 8; ++chunk)
            {
                int32_t block[64];
                std::memcpy(block, &output[chunk * 8], sizeof block);
                Transpose8x8(block);
                for (uint32_t r = 0; r < 8; ++r)
                    for (uint32_t c = 0; c < 8; ++c)
                        target[r * n + chunk * 8 + c] = int16_t(Saturate16(block[8 * r + c]));
            }
        }
        for (uint32_t h = 0; h < n / 8; ++h)
        {
            for (uint32_t k = 0; k < n; ++k)
                for (uint32_t l = 0; l < 8; ++l)
                    input[k].v[l] = intermediate[k * n + h * 8 + l];
            column(input, output);
            AddColumnsScalar(output, n, s, dst + h * 8, stride);
        }
    }

    void InverseTransformAdd(uint8_t sizeCode, uint8_t typeCode, const int16_t* coefficients, int32_t eob,
                             uint8_t* dst, int64_t stride, uint32_t rowsReached, uint32_t columnsReached) noexcept
    {
        const uint32_t n = 4u << sizeCode;
        const uint32_t s = std::min<uint32_t>(6, sizeCode + 4);
        if (typeCode == 0 && eob == 1)
        {
            int32_t a = int32_t(WideOps::Round(int64_t(coefficients[0]) * 11585));
            a = int32_t(WideOps::Round(int64_t(a) * 11585));
            const int32_t v = (a + (1 << (s - 1))) >> s;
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
            if (sizeCode == 1)
                return (rowsReached <= 4 && columnsReached <= 4 ? Transforms8x8<4> : Transforms8x8<8>)[typeCode](
                    coefficients, dst, stride);
            const uint32_t rowIndex = ReachedIndex(n, columnsReached);
            const uint32_t columnIndex = ReachedIndex(n, rowsReached);
            const LaneKernel row = adstRows ? ReachedKernels<Kind::Adst>[sizeCode - 2][rowIndex]
                                            : ReachedKernels<Kind::Dct>[sizeCode - 2][rowIndex];
            const LaneKernel column = adstColumns ? ReachedKernels<Kind::Adst>[sizeCode - 2][columnIndex]
                                                  : ReachedKernels<Kind::Dct>[sizeCode - 2][columnIndex];
            return LanesVectorPasses(column, row, n, s, ReachedCount(n, rowIndex), ReachedCount(n, columnIndex),
                                     coefficients, dst, stride);
        }
        static constexpr LaneKernel Dcts[4] = {nullptr, InverseDCT8, InverseDCT16, InverseDCT32};
        // No 32-point ADST: 32x32 blocks are always DCT_DCT.
        static constexpr LaneKernel Adsts[4] = {nullptr, InverseADST8, InverseADST16, InverseDCT32};
        InverseTransform2DLanes(adstColumns ? Adsts[sizeCode] : Dcts[sizeCode],
                                adstRows ? Adsts[sizeCode] : Dcts[sizeCode], n, s, coefficients, dst, stride);
    }

    void InverseWalshHadamardAdd(const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept
    {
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
