/*
 * Maps composite operation numbers to canvas names and back, and to the routine that composites a
 * span of float source planes onto RGBA bytes. SelectSpanCompositor takes the eight-lane routine
 * where the processor allows it and the scalar one otherwise; each scalar table holds one
 * instantiation of the kernel per operation, indexed by the operation's number. The kernel is
 * included as text inside scalar_composite, so it compiles against the one-lane F and M defined
 * just above it. Numbers past the known range are drawn as operation 0.
 */
#include "browser/canvas/CompositeOperation.h"

#include "browser/graphics/Blend.h"
#include "core/ProcessorFeatures.h"

#include <cstring>
#include <utility>

namespace browser::canvas
{
    namespace
    {
        struct CompositeNameRecord
        {
            uint64_t id;
            const char* name;
        };

        constexpr CompositeNameRecord CompositeNames[CompositeOperationCount] = {
            {0, "source-over"},      {1, "source-in"},     {2, "source-out"},   {3, "source-atop"},
            {4, "destination-over"}, {5, "destination-in"}, {6, "destination-out"}, {7, "destination-atop"},
            {8, "lighter"},          {9, "copy"},          {10, "xor"},         {11, "clear"},
            {12, "multiply"},        {13, "screen"},       {14, "overlay"},     {15, "darken"},
            {16, "lighten"},         {17, "color-dodge"},  {18, "color-burn"},  {19, "hard-light"},
            {20, "soft-light"},      {21, "difference"},   {22, "exclusion"},   {23, "hue"},
            {24, "saturation"},      {25, "color"},        {26, "luminosity"},
        };
    }

    core::StringView CompositeOperationName(CompositeOperation op) noexcept
    {
        for (const CompositeNameRecord& record : CompositeNames)
            if (record.id == op)
                return core::StringView(record.name);
        return core::StringView("source-over");
    }

    // On no match out keeps its old value, so the result must be tested before out is used.
    bool FindCompositeOperation(core::StringView name, CompositeOperation& out) noexcept
    {
        for (const CompositeNameRecord& record : CompositeNames)
        {
            if (name.Equals(core::StringView(record.name)))
            {
                out = static_cast<CompositeOperation>(record.id);
                return true;
            }
        }
        return false;
    }

    bool IsBoundedOperation(CompositeOperation op) noexcept
    {
        // The six listed operations change the destination even where the source is transparent:
        // "destination-in", for one, multiplies it by a source alpha of 0. Callers must run them
        // over the whole area, not just the shape. An unknown number counts as bounded, in line
        // with its being drawn as operation 0.
        return !(op == 1 || op == 2 || op == 5 || op == 7 || op == 9 || op == 11);
    }

    // From 23 ("hue") on, the result of a colour channel depends on all three, so tables per
    // channel cannot stand in for the routine.
    bool IsSeparableOperation(CompositeOperation op) noexcept { return op < 23 || op >= CompositeOperationCount; }

    void SpanPlanes::ZeroRange(int64_t from, int64_t to) const noexcept
    {
        // Must come before the cast below: a negative difference would turn into a huge size_t.
        if (to <= from)
            return;
        const size_t bytes = static_cast<size_t>(to - from) * sizeof(float);
        std::memset(r + from, 0, bytes);
        std::memset(g + from, 0, bytes);
        std::memset(b + from, 0, bytes);
        std::memset(a + from, 0, bytes);
    }

    namespace scalar_composite
    {
        // One float lane: the scalar twin of the eight-lane type.
        struct M
        {
            bool v;
        };
        struct F
        {
            float v;
            F() = default;
            constexpr F(float x) : v(x) {}
        };
        inline F operator+(F a, F b) { return F(a.v + b.v); }
        inline F operator-(F a, F b) { return F(a.v - b.v); }
        inline F operator*(F a, F b) { return F(a.v * b.v); }
        inline F operator/(F a, F b) { return F(a.v / b.v); }
        inline M operator<(F a, F b) { return {a.v < b.v}; }
        inline M operator>(F a, F b) { return {a.v > b.v}; }
        inline M operator<=(F a, F b) { return {a.v <= b.v}; }
        inline M operator>=(F a, F b) { return {a.v >= b.v}; }
        inline M operator==(F a, F b) { return {a.v == b.v}; }
        inline M operator!=(F a, F b) { return {a.v != b.v}; }
        inline M And(M a, M b) { return {a.v && b.v}; }
        inline M Or(M a, M b) { return {a.v || b.v}; }
        inline M Not(M a) { return {!a.v}; }
        inline F Select(M m, F a, F b) { return m.v ? a : b; }
        inline F Sqrt(F a) { return F(__builtin_sqrtf(a.v)); }
        inline F Abs(F a) { return F(__builtin_fabsf(a.v)); }
        // A true division; the eight-lane twin corrects its product so that it rounds to the same
        // float.
        inline F ByteToUnit(F b) { return F(b.v / 255.0f); }

#include "browser/canvas/SpanCompositeKernel.inc"

        template <int Op, bool Masked>
        void CompositeSpanOne(uint8_t* pixels, const SpanPlanes& source, const float* coverage, int32_t count,
                              float globalAlpha, bool opaque) noexcept
        {
            for (int32_t i = 0; i < count; ++i)
            {
                uint8_t* p = pixels + static_cast<int64_t>(i) * 4;
                // All four bytes are read before any is written, since a colour channel's result
                // may need the destination alpha.
                const F d[4] = {F(p[0]), F(p[1]), F(p[2]), F(p[3])};
                F out[4];
                const M keep = CompositeLanes<Op, Masked, F, M>(F(source.r[i]), F(source.g[i]), F(source.b[i]),
                                                                F(source.a[i]), Masked ? F(coverage[i]) : F(1.0f),
                                                                F(globalAlpha), d, opaque, out);
                // A kept pixel is not written at all, so its bytes stay exact instead of passing
                // through float and back.
                if (keep.v)
                    continue;
                // The cast truncates, so any rounding must already be in out.
                for (int c = 0; c < 4; ++c)
                    p[c] = static_cast<uint8_t>(static_cast<int32_t>(out[c].v));
            }
        }

        template <bool Masked, int... Ops>
        constexpr SpanCompositor ScalarTable(int op, std::integer_sequence<int, Ops...>)
        {
            // The sequence counts up from 0, so position and operation number agree.
            constexpr SpanCompositor table[] = {&CompositeSpanOne<Ops, Masked>...};
            return table[op];
        }
    }

    SpanCompositor SelectScalarSpanCompositor(CompositeOperation op, bool masked) noexcept
    {
        const int id = op < CompositeOperationCount ? op : 0;
        const auto ops = std::make_integer_sequence<int, CompositeOperationCount>();
        return masked ? scalar_composite::ScalarTable<true>(id, ops) : scalar_composite::ScalarTable<false>(id, ops);
    }

    bool HasWideSpanPaths() noexcept
    {
        // The check of AVX2 readies the processor record that the check of FMA reads.
        static const bool hasFma = core::ProcessorHasAvx2() && __builtin_cpu_supports("fma") != 0;
        return hasFma && graphics::HasWidePixelPaths();
    }

    SpanCompositor SelectSpanCompositor(CompositeOperation op, bool masked) noexcept
    {
        if (HasWideSpanPaths())
        {
            // A null entry falls through to the scalar routine.
            if (SpanCompositor wide = detail::WideSpanCompositor(op < CompositeOperationCount ? op : 0, masked))
                return wide;
        }
        return SelectScalarSpanCompositor(op, masked);
    }
}
