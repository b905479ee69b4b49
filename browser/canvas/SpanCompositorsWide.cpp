// The eight-lane span compositors: AVX2 with FMA, compiled for that target
// only here and chosen at run time (HasWideSpanPaths). They run the same
// kernel as the scalar routines, so every pixel gets the same bytes.

#include "browser/canvas/CompositeOperation.h"

#include <immintrin.h>

#include <utility>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace browser::canvas
{
    namespace wide_composite
    {
        struct M
        {
            __m256 v;
        };
        struct F
        {
            __m256 v;
            F() = default;
            F(__m256 x) : v(x) {}
            F(float x) : v(_mm256_set1_ps(x)) {}
        };
        inline F operator+(F a, F b) { return F(_mm256_add_ps(a.v, b.v)); }
        inline F operator-(F a, F b) { return F(_mm256_sub_ps(a.v, b.v)); }
        inline F operator*(F a, F b) { return F(_mm256_mul_ps(a.v, b.v)); }
        inline F operator/(F a, F b) { return F(_mm256_div_ps(a.v, b.v)); }
        inline M operator<(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
        inline M operator>(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
        inline M operator<=(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
        inline M operator>=(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
        inline M operator==(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
        inline M operator!=(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)}; }
        inline M And(M a, M b) { return {_mm256_and_ps(a.v, b.v)}; }
        inline M Or(M a, M b) { return {_mm256_or_ps(a.v, b.v)}; }
        inline M Not(M a) { return {_mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))}; }
        inline F Select(M m, F a, F b) { return F(_mm256_blendv_ps(b.v, a.v, m.v)); }
        inline F Sqrt(F a) { return F(_mm256_sqrt_ps(a.v)); }
        inline F Abs(F a) { return F(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)); }
        // b / 255 without a division: one multiplication by the float nearest
        // 1/255 and one correction step, which rounds like the division.
        inline F ByteToUnit(F b)
        {
            const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
            const __m256 u = _mm256_mul_ps(b.v, k);
            const __m256 residual = _mm256_fnmadd_ps(u, _mm256_set1_ps(255.0f), b.v);
            return F(_mm256_fmadd_ps(residual, k, u));
        }

#include "browser/canvas/SpanCompositeKernel.inc"

        inline F WideChannel(__m256i pixels, int shift)
        {
            return F(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(pixels, _mm_cvtsi32_si128(shift)),
                                                         _mm256_set1_epi32(255))));
        }

        template <int Op, bool Masked>
        __attribute__((always_inline)) inline void CompositeSpanWideRun(uint8_t* pixels, const SpanPlanes& source,
                                                                        const float* coverage, int32_t count,
                                                                        float globalAlpha, bool opaque) noexcept
        {
            if (count <= 0)
                return;
            const F ga(globalAlpha);
            const F zero(0.0f);
            const F one(1.0f);
            int32_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                uint8_t* p = pixels + static_cast<int64_t>(i) * 4;
                const F sa(_mm256_loadu_ps(source.a + i));
                const F cov = Masked ? F(_mm256_loadu_ps(coverage + i)) : one;
                if constexpr (CompositeIsBounded(Op))
                {
                    // Nothing to draw in the whole group: the destination is not even read.
                    if (_mm256_movemask_ps((sa * ga > zero).v) == 0)
                        continue;
                }
                bool readDestination = true;
                // Unmasked copy and clear never keep a pixel and never read D.
                if constexpr (!Masked && (Op == 9 || Op == 11))
                    readDestination = false;
                if constexpr (Op == 0)
                {
                    // Full source alpha (and full coverage): the result does not depend on D.
                    M full = sa * ga == one;
                    if constexpr (Masked)
                        full = And(full, cov == one);
                    readDestination = _mm256_movemask_ps(full.v) != 0xff;
                }
                const __m256i old = readDestination ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
                                                    : _mm256_setzero_si256();
                const F d[4] = {WideChannel(old, 0), WideChannel(old, 8), WideChannel(old, 16), WideChannel(old, 24)};
                F out[4];
                const M keep = CompositeLanes<Op, Masked, F, M>(F(_mm256_loadu_ps(source.r + i)),
                                                                F(_mm256_loadu_ps(source.g + i)),
                                                                F(_mm256_loadu_ps(source.b + i)), sa, cov, ga, d,
                                                                opaque, out);
                __m256i packed = _mm256_cvttps_epi32(out[0].v);
                packed = _mm256_or_si256(packed, _mm256_slli_epi32(_mm256_cvttps_epi32(out[1].v), 8));
                packed = _mm256_or_si256(packed, _mm256_slli_epi32(_mm256_cvttps_epi32(out[2].v), 16));
                packed = _mm256_or_si256(packed, _mm256_slli_epi32(_mm256_cvttps_epi32(out[3].v), 24));
                if (readDestination)
                    packed = _mm256_blendv_epi8(packed, old, _mm256_castps_si256(keep.v));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), packed);
            }
            if (i < count)
            {
                const SpanPlanes rest = source.Advanced(i);
                SelectScalarSpanCompositor(static_cast<CompositeOperation>(Op), Masked)(
                    pixels + static_cast<int64_t>(i) * 4, rest, Masked ? coverage + i : nullptr, count - i, globalAlpha,
                    opaque);
            }
        }

        template <int Op, bool Masked>
        void CompositeSpanWide(uint8_t* pixels, const SpanPlanes& source, const float* coverage, int32_t count,
                               float globalAlpha, bool opaque) noexcept
        {
            CompositeSpanWideRun<Op, Masked>(pixels, source, coverage, count, globalAlpha, opaque);
        }

        // The masked routines with every lane group inlined: where the
        // inliner left a blend mode's group a call, its vectors went through
        // the stack, whose place depends on the callers' frame sizes and can
        // fall on the rows' and planes' addresses modulo 4 KiB (false
        // store-to-load dependences; up to half as slow again). The unmasked
        // routines are left to the inliner: forcing theirs grew their frames.
        template <int Op>
        __attribute__((flatten)) void CompositeSpanWideMasked(uint8_t* pixels, const SpanPlanes& source,
                                                              const float* coverage, int32_t count, float globalAlpha,
                                                              bool opaque) noexcept
        {
            CompositeSpanWideRun<Op, true>(pixels, source, coverage, count, globalAlpha, opaque);
        }

        template <bool Masked, int... Ops>
        SpanCompositor WideTable(int op, std::integer_sequence<int, Ops...>)
        {
            static constexpr SpanCompositor table[] = {Masked ? &CompositeSpanWideMasked<Ops> : &CompositeSpanWide<Ops, false>...};
            return table[op];
        }
    }

    namespace detail
    {
        SpanCompositor WideSpanCompositor(CompositeOperation op, bool masked) noexcept
        {
            const int id = op < CompositeOperationCount ? op : 0;
            const auto ops = std::make_integer_sequence<int, CompositeOperationCount>();
            return masked ? wide_composite::WideTable<true>(id, ops) : wide_composite::WideTable<false>(id, ops);
        }
    }
}

#pragma GCC pop_options
