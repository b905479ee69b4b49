/*
 * Draws shapes onto the canvas surface row by row: a shape yields coverage floats, a source yields
 * colour, and a span routine blends the two into RGBA bytes under an optional clip. DrawPass
 * settles the area and picks the cheapest path that fits the operation, source and clip, with
 * DrawGeneral as the path for the rest. SolidSpanPainter shortens fully covered groups of one
 * colour with lookup tables, which a small cache in each thread hands on to later painters.
 * Scratch rows and planes are reused between rows, so a coverage pointer must be used up before
 * the next row is asked for. The eight-pixel loops and their one-pixel tails follow the same
 * arithmetic, so where a span is split does not show in the bytes.
 */
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"

#include "browser/graphics/Blend.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace browser::canvas
{
    namespace
    {
        // The span [x, x + n) of a row of rowWidth values starting at column
        // rowX: a pointer into the row when it lies inside, else the scratch
        // zeroed with the overlapping part copied (row null: all zeros).
        const float* PipelineSpanOfRow(const float* row, int32_t rowX, int32_t rowWidth, int32_t x, int32_t n,
                                       core::Array<float>& scratch)
        {
            // The sums are taken in 64 bits because x + n may pass the 32-bit range. The pointer
            // returned here is into the caller's row and lives only as long as that row's
            // contents.
            if (row != nullptr && x >= rowX && int64_t(x) + n <= int64_t(rowX) + rowWidth)
                return row + (x - rowX);
            if (scratch.Count() < uint64_t(n > 0 ? n : 0))
                scratch.Resize(uint64_t(n));
            // The scratch still holds the span of an earlier call, so all n values are cleared
            // before the overlap is copied in.
            std::fill(scratch.Data(), scratch.Data() + (n > 0 ? n : 0), 0.0f);
            if (row != nullptr)
            {
                // With a row at column 10 of width 5 and a span at x = 8 of n = 4, from is 10 and
                // to is 12: scratch[2] and scratch[3] take row[0] and row[1], and the first two
                // stay 0. Without overlap from is not below to and the loop does nothing.
                const int64_t from = std::max<int64_t>(x, rowX);
                const int64_t to = std::min<int64_t>(int64_t(x) + n, int64_t(rowX) + rowWidth);
                for (int64_t i = from; i < to; ++i)
                    scratch[uint64_t(i - x)] = row[i - rowX];
            }
            return scratch.Data();
        }

        // trunc(clamp(v, 0, 255)) with NaN as 0.
        inline int32_t PipelineClampByte(float v) noexcept
        {
            // Written as a negated comparison so that NaN, which compares false, ends up here too.
            if (!(v > 0.0f))
                return 0;
            // The upper bound is tested before the cast, since converting a float beyond the
            // int32_t range is undefined.
            return v >= 255.0f ? 255 : static_cast<int32_t>(v);
        }

        // Blends one pixel with an integer weight h, which must not exceed 255 or keep would wrap.
        // The colour's own alpha byte is not read here: the caller has to have multiplied it into
        // the weight.
        inline void PipelineBlendSolidPixel(uint8_t* p, int32_t h, PackedRGBA colour, bool opaque) noexcept
        {
            // Weight 0 leaves all four bytes alone, the alpha under the opaque flag included; the
            // eight-pixel version does the same.
            if (h <= 0)
                return;
            // Adding 127 before the division rounds to the nearest level. With h = 128, a
            // destination byte of 0 and a colour byte of 200, (0 + 25600 + 127) / 255 gives 100.
            const uint32_t keep = 255u - uint32_t(h);
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t((keep * p[c] + ((colour >> (8 * c)) & 255u) * uint32_t(h) + 127u) / 255u);
            // The quotient is at most keep, so the sum cannot pass 255. With h = 128 and an old
            // alpha of 64, (127 * 64 + 127) / 255 is 32 and the new alpha 160.
            p[3] = opaque ? 255 : uint8_t(uint32_t(h) + (keep * p[3] + 127u) / 255u);
        }

        __attribute__((target("avx2"))) void PipelineColourSpanWide(const float* colour, const float* coverage,
                                                                     int64_t count, const SpanPlanes& planes) noexcept
        {
            const __m256 r = _mm256_set1_ps(colour[0]);
            const __m256 g = _mm256_set1_ps(colour[1]);
            const __m256 b = _mm256_set1_ps(colour[2]);
            const __m256 a = _mm256_set1_ps(colour[3]);
            // Only whole groups of eight are written; ColourSpan hands the remaining columns to
            // ColourSpanTail.
            for (int64_t i = 0; i + 8 <= count; i += 8)
            {
                const __m256 c = _mm256_loadu_ps(coverage + i);
                _mm256_storeu_ps(planes.r + i, _mm256_mul_ps(c, r));
                _mm256_storeu_ps(planes.g + i, _mm256_mul_ps(c, g));
                _mm256_storeu_ps(planes.b + i, _mm256_mul_ps(c, b));
                _mm256_storeu_ps(planes.a + i, _mm256_mul_ps(c, a));
            }
        }

        // h of eight pixels from the float weights, clamped and truncated.
        __attribute__((target("avx2"), always_inline)) inline __m256i PipelineWideWeights(__m256 weight)
        {
            // The same steps as PipelineClampByte(weight * 255 + 0.5), so a pixel gets the same
            // weight in a group as in a tail. A weight of 0.5 becomes 127.5 + 0.5 and so 128.
            __m256 v = _mm256_add_ps(_mm256_mul_ps(weight, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
            // The operand order matters: when either operand is NaN the instruction returns the
            // second one, here 0. Swapped, a NaN would pass on.
            v = _mm256_max_ps(v, _mm256_setzero_ps());
            v = _mm256_min_ps(v, _mm256_set1_ps(255.0f));
            return _mm256_cvttps_epi32(v);
        }

        // (keep d + s h + 127) / 255 in 16-bit lanes, keep = 255 - h.
        __attribute__((target("avx2"), always_inline)) inline __m256i PipelineBlendWords(__m256i h, __m256i d, __m256i s)
        {
            // The largest sum is 255 * 255 + 127 = 65152, which fits an unsigned 16-bit lane but
            // not a signed one, so the steps after it must be unsigned.
            const __m256i sum = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_set1_epi16(255), h), d), _mm256_mullo_epi16(s, h)),
                _mm256_set1_epi16(127));
            // The high half drops 16 bits and the shift 7 more, a division by 2^23 after the
            // product with 32897. A sum of 25727 gives 12914 and then 100, as 25727 / 255 does.
            // The cast to int16_t merely carries the bit pattern; the multiplication reads it as
            // unsigned.
            return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(int16_t(32897))), 7);
        }

        // One group of eight with its weights: true when it was written.
        __attribute__((target("avx2"), always_inline)) inline void PipelineBlendGroup(uint8_t* p, __m256i h,
                                                                                      PackedRGBA colour, bool opaque)
        {
            const __m256i full = _mm256_set1_epi32(255);
            const __m256i none = _mm256_setzero_si256();
            // A movemask of -1 means that all 32 bytes matched, that is, all eight weights.
            const int allFull = _mm256_movemask_epi8(_mm256_cmpeq_epi32(h, full));
            const int allNone = _mm256_movemask_epi8(_mm256_cmpeq_epi32(h, none));
            if (allNone == -1)
                return;
            if (allFull == -1)
            {
                // What the blend gives at weight 255: keep is 0, each colour byte comes out as
                // itself and the alpha as 255. The destination need not be read.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_set1_epi32(int32_t(colour | 0xff000000u)));
                return;
            }
            // In 16-bit lanes, four bytes a pixel: (keep d + s h + 127) / 255 never exceeds 65152, and
            // its quotient by the high half of the product with 32897, shifted by 7, is the exact one.
            // The alpha lane takes s = 255: h + (keep da + 127) / 255 is that same quotient.
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            // Copies the low byte of each 32-bit weight to all four bytes of its pixel. The
            // shuffle works within each 128-bit half, which is why the index pattern appears
            // twice.
            const __m256i spread = _mm256_shuffle_epi8(
                h, _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8,
                                    12, 12, 12, 12));
            // Every pixel has the same colour, so the low unpacking serves the low and high halves
            // alike. The alpha byte is forced to 255 because the alpha lane needs that as its s.
            const __m256i source = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(colour | 0xff000000u)), none);
            // Both the unpacking and the packing work within 128-bit halves, so the pixels come
            // back in their first order. Values are at most 255 and the saturation of the packing
            // never bites.
            __m256i out = _mm256_packus_epi16(
                PipelineBlendWords(_mm256_unpacklo_epi8(spread, none), _mm256_unpacklo_epi8(d, none), source),
                PipelineBlendWords(_mm256_unpackhi_epi8(spread, none), _mm256_unpackhi_epi8(d, none), source));
            if (opaque)
                out = _mm256_or_si256(out, _mm256_set1_epi32(int32_t(0xff000000u)));
            // Pixels of weight 0 keep their bytes (also the alpha under the opaque flag).
            out = _mm256_blendv_epi8(out, d, _mm256_cmpeq_epi32(h, none));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
        }

        __attribute__((target("avx2"))) int64_t PipelineBlendSolidWide(uint8_t* pixels, const float* coverage,
                                                                       const float* clip, int64_t count,
                                                                       PackedRGBA colour, float alpha, bool opaque)
        {
            const __m256 a = _mm256_set1_ps(alpha);
            int64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                const __m256 cov = _mm256_loadu_ps(coverage + i);
                // Coverage 0 gives weight 0 whatever the clip and alpha (NaN too
                // rounds to 0): such groups, most of a sparse shape's row, keep
                // their pixels.
                if (_mm256_movemask_ps(_mm256_cmp_ps(cov, _mm256_setzero_ps(), _CMP_EQ_OQ)) == 0xff)
                    continue;
                // The products are formed in the same order as in BlendSolidSpan. Float
                // multiplication is not associative, so another order could move a weight by one
                // level between the groups and the tail.
                const __m256 weight = clip != nullptr ? _mm256_mul_ps(_mm256_mul_ps(cov, _mm256_loadu_ps(clip + i)), a)
                                                      : _mm256_mul_ps(a, cov);
                PipelineBlendGroup(pixels + i * 4, PipelineWideWeights(weight), colour, opaque);
            }
            // A multiple of eight, with the skipped groups counted as done; the caller carries on
            // from this pixel.
            return i;
        }
    }

    // ---- Shapes

    const float* Context2D::RasterShape::Coverage(int32_t y, int32_t x, int32_t n)
    {
        // Resolves one row of the rasteriser and cuts the asked span out of it. The pointer
        // returned leads into m_row or m_scratch, and the next call overwrites both.
        const core::Rect<int32_t> r = m_rasteriser.Rect();
        // Rows outside the shape are zeros, not an error: operations that touch whole rows ask for
        // them too.
        if (r.width <= 0 || r.height <= 0 || y < r.y || y >= r.Bottom())
            return PipelineSpanOfRow(nullptr, 0, 0, x, n, m_scratch);
        if (m_row.Count() < uint64_t(r.width))
            m_row.Resize(uint64_t(r.width));
        // The rasteriser counts rows from the top of its own rectangle, and the whole row is
        // resolved even when the span is narrower.
        m_rasteriser.ResolveRow(y - r.y, m_evenOdd, m_row.Data());
        return PipelineSpanOfRow(m_row.Data(), r.x, r.width, x, n, m_scratch);
    }

    const float* Context2D::UprightShape::Coverage(int32_t y, int32_t x, int32_t n)
    {
        const core::Rect<int32_t> r = m_coverage.rect;
        if (r.width <= 0 || r.height <= 0 || y < r.y || y >= r.Bottom())
            return PipelineSpanOfRow(nullptr, 0, 0, x, n, m_scratch);
        // The coverage was worked out beforehand, so a span inside the rectangle is handed out
        // without a copy.
        return PipelineSpanOfRow(m_coverage.Row(y - r.y), r.x, r.width, x, n, m_scratch);
    }

    const float* Context2D::MaskShape::Coverage(int32_t y, int32_t x, int32_t n)
    {
        // A mask without values draws as if it covered nothing.
        if (m_rect.width <= 0 || m_rect.height <= 0 || y < m_rect.y || y >= m_rect.Bottom() || m_values == nullptr)
            return PipelineSpanOfRow(nullptr, 0, 0, x, n, m_scratch);
        // Rows lie end to end with m_rect.width values each; the product is taken in 64 bits so
        // that a large mask does not overflow it.
        const float* row = m_values + uint64_t(y - m_rect.y) * uint64_t(m_rect.width);
        return PipelineSpanOfRow(row, m_rect.x, m_rect.width, x, n, m_scratch);
    }

    // ---- Colour source

    Context2D::ColourSource::ColourSource(PackedRGBA packed) noexcept : colour(packed)
    {
        constexpr float oneOver255 = 0.003921569f;
        // The packed colour has red in its lowest byte and alpha in its highest. Alpha 128 with
        // blue 255 gives about 0.502 for both premultiplied values. The state's global alpha is
        // left out, as the span routines take it as an argument of their own.
        const float a = float((packed >> 24) & 255u) * oneOver255;
        premultiplied[0] = float(packed & 255u) * oneOver255 * a;
        premultiplied[1] = float((packed >> 8) & 255u) * oneOver255 * a;
        premultiplied[2] = float((packed >> 16) & 255u) * oneOver255 * a;
        premultiplied[3] = a;
    }

    // The row and column go unused because the colour is the same everywhere; the coverage alone
    // shapes the planes.
    void Context2D::ColourSource::Fill(int32_t, int32_t, int32_t n, const float* coverage, const SpanPlanes& planes)
    {
        ColourSpan(premultiplied, coverage, n, planes);
    }

    void ColourSpanTail(const float* colour, const float* coverage, int64_t count, const SpanPlanes& planes) noexcept
    {
        for (int64_t i = 0; i < count; ++i)
        {
            planes.r[i] = coverage[i] * colour[0];
            planes.g[i] = coverage[i] * colour[1];
            planes.b[i] = coverage[i] * colour[2];
            planes.a[i] = coverage[i] * colour[3];
        }
    }

    // Fills the four planes with the premultiplied colour scaled by coverage, so that a routine
    // run without a mask sees a partly covered pixel as a fainter source.
    void ColourSpan(const float* colour, const float* coverage, int64_t count, const SpanPlanes& planes) noexcept
    {
        int64_t done = 0;
        if (graphics::HasWidePixelPaths() && count >= 8)
        {
            PipelineColourSpanWide(colour, coverage, count, planes);
            // Clears the low three bits: of 21 columns 16 are done in groups and 5 are left for
            // the tail.
            done = count & ~int64_t(7);
        }
        ColourSpanTail(colour, coverage + done, count - done, planes.Advanced(done));
    }

    // ---- Solid source-over

    int64_t BlendSolidSpan8(uint8_t* pixels, const float* coverage, int64_t count, PackedRGBA colour, float alpha,
                            bool opaque) noexcept
    {
        // A result of 0 means that no pixel was drawn, and the caller then gives the whole span to
        // BlendSolidSpan. The same holds for the clipped variant.
        if (!graphics::HasWidePixelPaths() || count < 8)
            return 0;
        return PipelineBlendSolidWide(pixels, coverage, nullptr, count, colour, alpha, opaque);
    }

    int64_t BlendSolidSpanClipped8(uint8_t* pixels, const float* coverage, const float* clip, int64_t count,
                                   PackedRGBA colour, float alpha, bool opaque) noexcept
    {
        if (!graphics::HasWidePixelPaths() || count < 8)
            return 0;
        return PipelineBlendSolidWide(pixels, coverage, clip, count, colour, alpha, opaque);
    }

    // Finishes what the eight-pixel functions leave, or does the whole span when they returned 0.
    // clip may be null; coverage may not.
    void BlendSolidSpan(uint8_t* pixels, const float* coverage, const float* clip, int64_t count, PackedRGBA colour,
                        float alpha, bool opaque) noexcept
    {
        for (int64_t i = 0; i < count; ++i)
        {
            const float weight = clip != nullptr ? coverage[i] * clip[i] * alpha : alpha * coverage[i];
            PipelineBlendSolidPixel(pixels + i * 4, PipelineClampByte(weight * 255.0f + 0.5f), colour, opaque);
        }
    }

    namespace
    {
        // Groups of eight mask bytes by their weights in the table (the bytes themselves when
        // identity is set); groups of bytes 0 keep their pixels. The count done.
        __attribute__((target("avx2"))) int64_t PipelineBlendByteMaskWide(uint8_t* pixels, const uint8_t* mask,
                                                                          int64_t count, const int32_t* weights,
                                                                          bool identity, PackedRGBA colour,
                                                                          bool opaque)
        {
            int64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                uint64_t eight;
                // Eight mask bytes are tested at once. Skipping on zero is right because
                // weights[0] is 0 for whatever alpha: 0 * 255 + 0.5 truncates to 0, and NaN is
                // clamped to 0.
                std::memcpy(&eight, mask + i, 8);
                if (eight == 0)
                    continue;
                // With an identity table the bytes are their own weights, so widening them
                // replaces eight table reads.
                const __m256i h =
                    identity ? _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(eight)))
                             : _mm256_setr_epi32(weights[mask[i]], weights[mask[i + 1]], weights[mask[i + 2]],
                                                 weights[mask[i + 3]], weights[mask[i + 4]], weights[mask[i + 5]],
                                                 weights[mask[i + 6]], weights[mask[i + 7]]);
                PipelineBlendGroup(pixels + i * 4, h, colour, opaque);
            }
            return i;
        }
    }

    // Blends one colour through a byte mask laid out over rect, rows packed at rect.width bytes.
    // Of the state it reads just the global alpha: clip, shadow and composite operation play no
    // part, so the caller must know that they do not matter for this drawing.
    void Context2D::DrawSolidByteMask(core::Rect<int32_t> rect, const uint8_t* bytes, PackedRGBA colour)
    {
        const State& s = Current();
        const core::Rect<int32_t> area = graphics::IntersectRects(rect, surface->bounds);
        if (graphics::IsEmptyRect(area))
            return;
        const bool opaque = surface->opaque != 0;
        const float alphaValue = float(s.globalAlpha) * (float((colour >> 24) & 255u) / 255.0f);
        // Each byte's weight by the float steps of the span blend: the coverage v / 255, times the
        // alpha, to a byte rounded.
        constexpr int32_t byteValues = 256;
        constexpr int64_t cacheLineBytes = 64;
        // The table belongs to the context and outlives the call, so a run of masks with the same
        // alpha pays for it once.
        int32_t* const weights = byteMaskWeights;
        // Compared by bits, so that a NaN alpha is made once too.
        if (std::memcmp(&byteMaskAlpha, &alphaValue, sizeof alphaValue) != 0)
        {
            bool identity = true;
            for (int32_t v = 0; v < byteValues; ++v)
            {
                const float coverage = float(v) / 255.0f;
                const float weight = alphaValue * coverage;
                // The same rounding as the span blend. With a global alpha of 0.5 and a colour
                // alpha of 128, the mask byte 255 gets weight 64.
                weights[v] = PipelineClampByte(weight * 255.0f + 0.5f);
                identity = identity && weights[v] == v;
            }
            // Alpha 1 gives an identity table, as v / 255 * 255 + 0.5 truncates back to v.
            byteMaskIdentity = identity;
            // The alpha is the key of the table and must change together with weights and
            // byteMaskIdentity, or a later call would take stale weights for its own.
            byteMaskAlpha = alphaValue;
        }
        const bool identity = byteMaskIdentity;
        const bool wide = graphics::HasWidePixelPaths();
        const int64_t n = area.width;
        for (int32_t y = area.y; y < area.Bottom(); ++y)
        {
            // Offsets are taken from rect, not from the cut area. For a mask at (-3, -2) of width
            // 10 the first visible pixel is (0, 0), whose byte is 2 * 10 + 3 = 23.
            const uint8_t* mask = bytes + uint64_t(y - rect.y) * uint64_t(rect.width) + uint64_t(area.x - rect.x);
            uint8_t* pixels = surface->PixelAt(area.x, y);
            // The next row's pixels are asked for now: a line of text is a few rows of a wide
            // canvas, too short a stride for the processor to foresee, and its blend waits on them.
            if (y + 1 < area.Bottom())
            {
                const uint8_t* next = surface->PixelAt(area.x, y + 1);
                // One request per 64 bytes, which is 16 pixels. The test above keeps the request
                // inside the area, so no row past its bottom is asked for.
                for (int64_t b = 0; b < 4 * n; b += cacheLineBytes)
                    _mm_prefetch(reinterpret_cast<const char*>(next + b), _MM_HINT_T0);
            }
            const int64_t done = wide ? PipelineBlendByteMaskWide(pixels, mask, n, weights, identity, colour, opaque) : 0;
            // Takes the columns after the last whole group, or the full row where the wide path is
            // not available.
            for (int64_t i = done; i < n; ++i)
                PipelineBlendSolidPixel(pixels + i * 4, weights[mask[i]], colour, opaque);
        }
        surface->MarkDirty(area);
    }

    // ---- Solid painter

    namespace
    {
        // The tables a painter made, for the painters after it with the same
        // inputs (every byte of them follows from those).
        struct SolidTableRecord
        {
            // The fields from here to kind form the key. A fresh record has kind 0, which no
            // lookup asks for, so it cannot match by accident.
            SpanCompositor routine = nullptr;
            float colour[4] = {};
            float globalAlpha = 0.0f;
            uint8_t opaque = 0;
            CompositeOperation operation = 0;
            // 1: the channel tables, 2: the alpha table.
            uint8_t kind = 0;
            // Has a meaning for the channel tables alone; mapsValid and maps serve both kinds.
            uint8_t additive = 0;
            uint8_t mapsValid = 0;
            PixelByteMaps maps;
            // Just the table that belongs to kind is filled; the other may hold bytes from an
            // earlier use of the record.
            uint8_t channelTable[4][256];
            uint32_t alphaTable[256];
        };

        struct SolidTableCache
        {
            SolidTableRecord records[4];
            uint32_t next = 0;
        };

        // One cache per thread, so records are read and replaced without a lock.
        thread_local SolidTableCache t_solidTables;

        bool SolidTableMatches(const SolidTableRecord& record, const SolidSpanPainter& painter, uint8_t kind) noexcept
        {
            // Colour and alpha are compared as bytes: a NaN then finds its own record again, while
            // 0 and -0 count as different and at worst cost a second table.
            return record.kind == kind && record.routine == painter.routine &&
                   record.operation == painter.tableOperation && record.opaque == painter.opaque &&
                   std::memcmp(record.colour, painter.colour, sizeof(record.colour)) == 0 &&
                   std::memcmp(&record.globalAlpha, &painter.globalAlpha, sizeof(float)) == 0;
        }

        // The pointer leads into the ring and holds until NewSolidTables reuses that record, so
        // callers copy the tables out at once.
        const SolidTableRecord* FindSolidTables(const SolidSpanPainter& painter, uint8_t kind) noexcept
        {
            for (const SolidTableRecord& record : t_solidTables.records)
                if (SolidTableMatches(record, painter, kind))
                    return &record;
            return nullptr;
        }

        // The record to fill for the painter's tables, the oldest one.
        SolidTableRecord& NewSolidTables(const SolidSpanPainter& painter, uint8_t kind) noexcept
        {
            SolidTableCache& cache = t_solidTables;
            SolidTableRecord& record = cache.records[cache.next];
            // The ring goes 0, 1, 2, 3 and back to 0. Being found does not renew a record: the
            // fifth new one replaces the first even if that was just used.
            cache.next = (cache.next + 1) % 4;
            // From here on the record matches its key although the tables are still the old ones.
            // The caller must fill them and their flags before another lookup.
            record.routine = painter.routine;
            std::memcpy(record.colour, painter.colour, sizeof(record.colour));
            record.globalAlpha = painter.globalAlpha;
            record.opaque = painter.opaque;
            record.operation = painter.tableOperation;
            record.kind = kind;
            return record;
        }
    }

    // Holds what stays the same for a whole drawing: routine, premultiplied colour, global alpha
    // and flags. One painter should serve all rows, because it counts groups to decide when a
    // table is worth making.
    SolidSpanPainter::SolidSpanPainter(SpanCompositor compositor, const float* premultipliedColour, float alpha,
                                       bool opaqueFlag, bool separableFlag, int64_t maxWidth)
        : routine(compositor), globalAlpha(alpha), opaque(opaqueFlag ? 1 : 0), separable(separableFlag ? 1 : 0)
    {
        std::memcpy(colour, premultipliedColour, sizeof(colour));
        // At least 256, because the table builders run 256 pixels through Flush in one go, however
        // narrow the drawing is.
        planeLength = std::max<int64_t>(maxWidth, 256);
        planeBuffer.Resize(uint64_t(planeLength) * 4);
    }

    SpanPlanes SolidSpanPainter::Planes() noexcept
    {
        float* base = planeBuffer.Data();
        // The four planes lie end to end in one buffer, planeLength floats each.
        return {base, base + planeLength, base + 2 * planeLength, base + 3 * planeLength};
    }

    // Runs count pixels through the routine itself, for which the tables are shortcuts. The
    // coverage goes into the source planes, hence the null mask. count must not exceed
    // planeLength.
    void SolidSpanPainter::Flush(uint8_t* pixels, const float* coverage, int64_t count)
    {
        // Paint calls this with nothing pending whenever two shortcut groups adjoin.
        if (count <= 0)
            return;
        const SpanPlanes planes = Planes();
        ColourSpan(colour, coverage, count, planes);
        routine(pixels, planes, nullptr, int32_t(count), globalAlpha, opaque != 0);
    }

    // Makes the tables for opaque destination pixels at full coverage. For a separable operation a
    // colour byte of the result depends on the same byte of the destination once its alpha is
    // fixed at 255, so 256 grey pixels give the entries of all three channels.
    void SolidSpanPainter::BuildOpaqueTable()
    {
        if (tableBuilt)
            return;
        // Set before the outcome is known, so that a table that proves unusable is not tried again
        // for later groups.
        tableBuilt = 1;
        uint32_t results[256];
        float ones[256];
        for (uint32_t i = 0; i < 256; ++i)
        {
            results[i] = i | (i << 8) | (i << 16) | 0xff000000u;
            ones[i] = 1.0f;
        }
        Flush(reinterpret_cast<uint8_t*>(results), ones, 256);
        tableAlphaBits = results[0] & 0xff000000u;
        tableValid = 1;
        for (uint32_t i = 0; i < 256; ++i)
        {
            // The lookup joins one alpha to all results, so a single pixel with another alpha
            // rules the tables out.
            if ((results[i] & 0xff000000u) != tableAlphaBits)
                tableValid = 0;
            // Each byte is stored at its place in the pixel, so a lookup is three reads and some
            // ORs: for red 10, green 20 and blue 30, table[10] | table[276] | table[542] |
            // tableAlphaBits.
            table[i] = results[i] & 0xffu;
            table[256 + i] = results[i] & 0xff00u;
            table[512 + i] = results[i] & 0xff0000u;
        }
    }

    void SolidSpanPainter::BuildChannelTables()
    {
        if (channelTablesBuilt)
            return;
        channelTablesBuilt = 1;
        // Kind 1 asks for channel tables. The tables, the maps and both flags have to be copied
        // together, since PaintFullyCovered picks its method by the flags.
        if (const SolidTableRecord* kept = FindSolidTables(*this, 1))
        {
            std::memcpy(channelTable, kept->channelTable, sizeof(channelTable));
            channelAdditive = kept->additive;
            channelMapsValid = kept->mapsValid;
            channelMaps = kept->maps;
            return;
        }
        MakeChannelTables();
        // Taken after the tables are made, so the time during which the record has a new key and
        // old contents is just these few lines.
        SolidTableRecord& record = NewSolidTables(*this, 1);
        std::memcpy(record.channelTable, channelTable, sizeof(channelTable));
        record.additive = channelAdditive;
        record.mapsValid = channelMapsValid;
        record.maps = channelMaps;
    }

    void SolidSpanPainter::MakeChannelTables()
    {
        uint32_t results[256];
        float ones[256];
        for (uint32_t v = 0; v < 256; ++v)
        {
            // Puts v into all four bytes, 0x80 giving 0x80808080. One run of 256 pixels then
            // yields the tables of all four channels, which holds only for operations where a byte
            // depends on itself alone.
            results[v] = v * 0x01010101u;
            ones[v] = 1.0f;
        }
        Flush(reinterpret_cast<uint8_t*>(results), ones, 256);
        channelAdditive = 1;
        for (uint32_t v = 0; v < 256; ++v)
            for (int c = 0; c < 4; ++c)
            {
                channelTable[c][v] = uint8_t(results[v] >> (8 * c));
                // Tests whether the whole table is a saturating add of what a 0 byte becomes. With
                // 40 at entry 0, entry 200 must be 240 and entry 230 must be 255. Entry 0 is
                // stored in the first round, before the others are compared with it.
                if (channelTable[c][v] != std::min<uint32_t>(255, v + channelTable[c][0]))
                    channelAdditive = 0;
            }
        // "destination-in" and "destination-out" scale every byte by the
        // source alpha or its complement.
        if (channelAdditive || (tableOperation != 5 && tableOperation != 6))
            return;
        // Multiplied as floats and widened afterwards, so the slope starts from the float product
        // and not from a more precise one.
        const double sourceAlpha = double(colour[3] * globalAlpha);
        // "destination-in" keeps the share of the source alpha, "destination-out" the rest: with a
        // source alpha of 0.25 the slopes are 0.25 and 0.75.
        const double slope = tableOperation == 5 ? sourceAlpha : 1.0 - sourceAlpha;
        // Assumed valid until a channel cannot be fitted; the tables then still serve, read byte
        // by byte.
        channelMapsValid = 1;
        for (int c = 0; c < 4 && channelMapsValid; ++c)
        {
            // Channels of one table (all four, or the colour under an opaque alpha) are fitted once.
            if (c > 0 && std::memcmp(channelTable[c], channelTable[c - 1], 256) == 0)
                channelMaps.channel[c] = channelMaps.channel[c - 1];
            else if (!FitByteMap(channelTable[c], slope, channelMaps.channel[c]))
                channelMapsValid = 0;
        }
    }

    void SolidSpanPainter::BuildAlphaTable()
    {
        if (alphaTableBuilt)
            return;
        alphaTableBuilt = 1;
        // Kind 2 asks for alpha tables. The record's maps field holds the alpha maps here and the
        // channel maps under kind 1.
        if (const SolidTableRecord* kept = FindSolidTables(*this, 2))
        {
            std::memcpy(alphaTable, kept->alphaTable, sizeof(alphaTable));
            alphaMapsValid = kept->mapsValid;
            alphaMaps = kept->maps;
        }
        else
        {
            MakeAlphaTable();
            SolidTableRecord& record = NewSolidTables(*this, 2);
            std::memcpy(record.alphaTable, alphaTable, sizeof(alphaTable));
            record.mapsValid = alphaMapsValid;
            record.maps = alphaMaps;
        }
        // A second copy of the same 256 entries, which PaintFullyCovered reads when alphaTable
        // lies badly against the pixels. It is needed on both paths above, so it is filled after
        // them.
        std::memcpy(alphaSpare + 256, alphaTable, sizeof(alphaTable));
    }

    void SolidSpanPainter::MakeAlphaTable()
    {
        float ones[256];
        for (uint32_t a = 0; a < 256; ++a)
        {
            // The colour bytes are left 0 because "source-in" and "source-out" look at the
            // destination's alpha alone. The array is both the input and, after Flush, the table.
            alphaTable[a] = a << 24;
            ones[a] = 1.0f;
        }
        Flush(reinterpret_cast<uint8_t*>(alphaTable), ones, 256);
        // Byte c of "source-in" rises with the alpha by the colour's byte c
        // times the global alpha, that of "source-out" falls by as much.
        alphaMapsValid = 1;
        for (int c = 0; c < 4 && alphaMapsValid; ++c)
        {
            uint8_t channel[256];
            // Pulls byte c out of the 256 packed results, since a map is fitted for one channel at
            // a time.
            for (uint32_t a = 0; a < 256; ++a)
                channel[a] = uint8_t(alphaTable[a] >> (8 * c));
            if (!FitByteMap(channel, double(colour[c] * globalAlpha), alphaMaps.channel[c]))
                alphaMapsValid = 0;
        }
        // The four maps are used together, so they must also pass as a set; otherwise alphaTable
        // is read pixel by pixel.
        alphaMapsValid = alphaMapsValid && AlphaByteMapsFit(alphaMaps);
    }

    bool SolidSpanPainter::HasTableForm(CompositeOperation op) noexcept
    {
        return DirectDrawingAllowed() && (op == 8 || op == 5 || op == 6 || op == 1 || op == 2 || HasPorterDuffBytes(op));
    }

    // Chooses the table form for PaintFullyCovered. Call it before painting or building tables:
    // tableOperation is part of the cache key and decides which maps are fitted. An operation
    // without a table form leaves the fields as they were.
    void SolidSpanPainter::UseTables(CompositeOperation op) noexcept
    {
        if (!HasTableForm(op))
            return;
        // Each byte of "lighter", "destination-in" and "destination-out"
        // depends on that byte alone; "source-in" and "source-out" make a
        // pixel from its alpha alone.
        perChannel = op == 8 || op == 5 || op == 6;
        alphaOnly = op == 1 || op == 2;
        tableOperation = op;
    }

    // Paints pixels whose coverage is 1 throughout; the caller must have checked that. False means
    // that nothing was written and the pixels still have to go through the routine.
    bool SolidSpanPainter::PaintFullyCovered(uint8_t* pixels, int64_t count)
    {
        // The 256-entry tables pay once 256 pixels have come.
        auto worthATable = [count](uint8_t built, int32_t& groups) {
            if (built)
                return true;
            // Counts groups of eight over all calls of this painter and stops at INT32_MAX instead
            // of overflowing. Calls of 8 pixels pass the limit at the 33rd; a single call of 264
            // pixels passes it at once.
            groups = int32_t(std::min<int64_t>(int64_t(groups) + count / 8, INT32_MAX));
            return groups > 32;
        };
        if (HasPorterDuffBytes(tableOperation))
        {
            PorterDuffBytes form;
            MakePorterDuffBytes(tableOperation, colour, globalAlpha, opaque != 0, form);
            ApplyPorterDuffBytes(pixels, count, form);
            return true;
        }
        if (perChannel)
        {
            if (!worthATable(channelTablesBuilt, channelGroups))
                return false;
            BuildChannelTables();
            if (channelAdditive)
            {
                // Entry 0 of each channel is the amount added, so the four of them make the one
                // pixel to add to all the others.
                AddBytes(pixels, count,
                         uint32_t(channelTable[0][0]) | uint32_t(channelTable[1][0]) << 8 |
                             uint32_t(channelTable[2][0]) << 16 | uint32_t(channelTable[3][0]) << 24);
                return true;
            }
            int64_t k = 0;
            const int64_t bytes = 4 * count;
            // The maps may stop short of count; k is then the byte from which the tables take
            // over.
            if (channelMapsValid)
                k = 4 * ApplyByteMaps4(pixels, count, channelMaps);
            for (; k < bytes; k += 4)
            {
                uint32_t p;
                std::memcpy(&p, pixels + k, 4);
                // One read per channel, each with the pixel's own byte as index, put back at its
                // place.
                const uint32_t out = uint32_t(channelTable[0][p & 255u]) | uint32_t(channelTable[1][(p >> 8) & 255u]) << 8 |
                                     uint32_t(channelTable[2][(p >> 16) & 255u]) << 16 |
                                     uint32_t(channelTable[3][p >> 24]) << 24;
                std::memcpy(pixels + k, &out, 4);
            }
            return true;
        }
        if (alphaOnly)
        {
            if (!worthATable(alphaTableBuilt, alphaGroups))
                return false;
            BuildAlphaTable();
            // As with the channels, the maps do what they can and the loop below finishes the rest
            // from the table.
            const int64_t done = alphaMapsValid ? ApplyAlphaByteMaps(pixels, count, alphaMaps) : 0;
            pixels += 4 * done;
            count -= done;
            for (int64_t k = 0; k < count; k += 64)
            {
                uint8_t* group = pixels + k * 4;
                // A load whose address agrees modulo 4 KiB with that of a recent store can be held
                // up as if it depended on it. The table entry of the group's first pixel is
                // therefore compared with the group's address: a distance of 32, say, switches
                // these 64 pixels to the spare copy. Both copies hold the same values, so the
                // choice affects speed alone.
                const uintptr_t apart = (uintptr_t(&alphaTable[group[3]]) - uintptr_t(group)) & 4095;
                const uint32_t* table = apart < 64 || apart > 4096 - 320 ? alphaSpare + 256 : alphaTable;
                const int64_t n = std::min<int64_t>(64, count - k);
                for (int64_t j = 0; j < n; ++j)
                {
                    uint32_t p;
                    std::memcpy(&p, group + j * 4, 4);
                    std::memcpy(group + j * 4, &table[p >> 24], 4);
                }
            }
            return true;
        }
        return false;
    }

    // Paints one span at any coverage. Groups of eight that allow a shortcut are written directly;
    // the others are left pending and reach the routine in runs as long as possible. For 20 pixels
    // with a shortcut at 8 to 15, Flush gets 0 to 7 and, at the end, 16 to 19.
    void SolidSpanPainter::Paint(uint8_t* pixels, const float* coverage, int64_t count)
    {
        // Pixels before pending are finished, and those from pending to i still wait for Flush.
        // Every shortcut must flush that stretch and move pending past its own group.
        int64_t pending = 0;
        int64_t i = 0;
        for (; i + 8 <= count; i += 8)
        {
            if (destinationFree)
            {
                const float first = coverage[i];
                // Just 1 and 0 are looked for, as there is one remembered result for each of them.
                bool uniform = first == 1.0f || first == 0.0f;
                for (int k = 1; k < 8 && uniform; ++k)
                    uniform = coverage[i + k] == first;
                if (uniform)
                {
                    const bool full = first == 1.0f;
                    uint8_t& known = full ? hasFullResult : hasEmptyResult;
                    uint32_t& result = full ? fullResult : emptyResult;
                    if (!known)
                    {
                        // The destination has no influence here, so eight zero pixels stand in for
                        // it; the one result then serves every such group of this painter.
                        uint32_t zeros[8] = {};
                        float values[8];
                        std::fill(values, values + 8, first);
                        Flush(reinterpret_cast<uint8_t*>(zeros), values, 8);
                        result = zeros[0];
                        known = 1;
                    }
                    Flush(pixels + pending * 4, coverage + pending, i - pending);
                    for (int k = 0; k < 8; ++k)
                        std::memcpy(pixels + (i + k) * 4, &result, 4);
                    pending = i + 8;
                    continue;
                }
            }
            bool fullCoverage = true;
            // Exactly 1 is required, since the tables were made with coverage 1 and hold for
            // nothing else.
            for (int k = 0; k < 8; ++k)
                fullCoverage = fullCoverage && coverage[i + k] == 1.0f;
            if (!fullCoverage)
                continue;
            // Table forms: the group and the pending pixels before it are apart.
            if (PaintFullyCovered(pixels + i * 4, 8))
            {
                // Flushing after the group was painted is harmless, because the pending pixels end
                // where the group begins.
                Flush(pixels + pending * 4, coverage + pending, i - pending);
                pending = i + 8;
                continue;
            }
            uint32_t group[8];
            std::memcpy(group, pixels + i * 4, sizeof(group));
            bool transparent = true;
            bool allOpaque = true;
            for (uint32_t p : group)
            {
                // Transparent means that all four bytes are 0. A pixel with alpha 0 and leftover
                // colour does not qualify and goes through the routine.
                transparent = transparent && p == 0;
                allOpaque = allOpaque && (p >> 24) == 255u;
            }
            if (transparent)
            {
                if (!hasTransparentResult)
                {
                    // Eight transparent pixels at full coverage have one common result, worked out
                    // once by the routine and then copied.
                    uint32_t zeros[8] = {};
                    const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
                    Flush(reinterpret_cast<uint8_t*>(zeros), ones, 8);
                    transparentResult = zeros[0];
                    hasTransparentResult = 1;
                }
                Flush(pixels + pending * 4, coverage + pending, i - pending);
                for (int k = 0; k < 8; ++k)
                    std::memcpy(pixels + (i + k) * 4, &transparentResult, 4);
                pending = i + 8;
                continue;
            }
            if (allOpaque && separable)
            {
                // Opaque groups are counted apart from those of PaintFullyCovered. The tables are
                // made at the 33rd group; earlier groups stay pending for the routine.
                ++opaqueGroups;
                if (opaqueGroups > 32)
                    BuildOpaqueTable();
                if (tableValid)
                {
                    Flush(pixels + pending * 4, coverage + pending, i - pending);
                    for (int k = 0; k < 8; ++k)
                    {
                        const uint32_t p = group[k];
                        // The pixel comes from the local copy. Its alpha is known to be 255, the
                        // one case the tables were made for.
                        const uint32_t out =
                            table[p & 255u] | table[256 + ((p >> 8) & 255u)] | table[512 + ((p >> 16) & 255u)] | tableAlphaBits;
                        std::memcpy(pixels + (i + k) * 4, &out, 4);
                    }
                    pending = i + 8;
                }
            }
        }
        // Draws whatever is still pending, the up to seven pixels after the last whole group
        // included.
        Flush(pixels + pending * 4, coverage + pending, count - pending);
    }

    // ---- Clip runs

    const ClipMask::Run* ClipMask::RowRuns(int32_t row, uint32_t& count)
    {
        // Splits the mask rows into runs of one kind on the first call and answers later calls
        // from the stored lists. The mask must therefore not change once a row has been asked for.
        const int32_t width = mask.rect.width, height = mask.rect.height;
        if (m_rowRuns.IsEmpty() && width > 0 && height > 0)
        {
            m_rowRuns.Reserve(uint64_t(height) + 1);
            for (int32_t y = 0; y < height; ++y)
            {
                // Notes where the row's runs begin in the shared list. With one more entry after
                // the last row, the runs of row k lie between entries k and k + 1.
                m_rowRuns.PushBack(uint32_t(m_runs.Count()));
                const float* v = mask.values.Data() + uint64_t(y) * uint64_t(width);
                // The residues edge accumulation leaves beside a shape are
                // the tiny values.
                auto kindOf = [](float value) -> uint8_t {
                    // Kind 0 is nothing (NaN included), 1 is full, 3 is below 2^-10 and 2 is the
                    // rest. The order of the tests counts: kind 3 would take in zeros if they were
                    // not caught first.
                    return !(value > 0.0f) ? 0 : value >= 1.0f ? 1 : value < 0.0009765625f ? 3 : 2;
                };
                for (int32_t x = 0; x < width;)
                {
                    // Runs follow each other without gaps and neighbours differ in kind. The row
                    // 0, 0, 0.5, 1, 1 gives {0, 2, 0}, {2, 3, 2} and {3, 5, 1}, with end one past
                    // the last column.
                    const uint8_t kind = kindOf(v[x]);
                    int32_t end = x + 1;
                    while (end < width && kindOf(v[end]) == kind)
                        ++end;
                    m_runs.PushBack(Run{x, end, kind});
                    x = end;
                }
            }
            m_rowRuns.PushBack(uint32_t(m_runs.Count()));
        }
        // A row outside the mask has no runs, and callers see a count of 0 with a null pointer.
        if (row < 0 || row >= height || m_rowRuns.IsEmpty())
        {
            count = 0;
            return nullptr;
        }
        count = m_rowRuns[uint64_t(row) + 1] - m_rowRuns[uint64_t(row)];
        return m_runs.Data() + m_rowRuns[uint64_t(row)];
    }

    // ---- Draw

    void Context2D::ClearArea(core::Rect<int32_t> area)
    {
        // A surface already wholly clear since its last change is left as it
        // is; the change is still counted.
        const bool wasClear = surface->KnownClear();
        // Clear means transparent black, or black with alpha 255 on an opaque surface.
        if (!wasClear)
            WriteSolidArea(*surface, area, surface->opaque != 0 ? 0xff000000u : 0u);
        surface->MarkDirty(area);
        // Clearing a part says nothing about the rest, so the surface is noted as clear only when
        // it was so before or the area is all of it. The counter is read after MarkDirty so that
        // the note includes this change.
        if (wasClear || area == surface->bounds)
            surface->clearAtChange = surface->changeCounter;
    }

    void Context2D::Draw(Shape& shape, Source& source) { DrawPass(shape, source, true); }

    // Draws one shape with one source, and its shadow first if asked. It works out the area, picks
    // a drawing method and marks the area dirty. With withShadow false no shadow is drawn, yet a
    // state that casts one still keeps the drawing off the solid paths.
    void Context2D::DrawPass(Shape& shape, Source& source, bool withShadow)
    {
        const State& s = Current();
        // A transform with an infinite or NaN value maps nothing anywhere.
        if (!CurrentTransformUsable())
            return;
        // The shadow lies under the drawing; the drawing then goes through
        // the float planes as the shadow did.
        const bool shadow = s.CastsShadow();
        if (shadow && withShadow)
            DrawShadow(shape, source);
        const core::Rect<int32_t> b = shape.Bounds();
        // An unknown operation number falls back to 0 here too, in agreement with the routine
        // selectors.
        const CompositeOperation op = s.globalCompositeOperation < CompositeOperationCount ? s.globalCompositeOperation : 0;
        const bool wholeRows = !IsBoundedOperation(op);
        // An unbounded operation also changes pixels the shape does not cover, so its area starts
        // as the whole surface. The clip then limits both cases, and the clip row lookups below
        // rely on the area lying inside the clip's rectangle.
        core::Rect<int32_t> area = wholeRows ? surface->bounds : graphics::IntersectRects(b, surface->bounds);
        if (s.clip)
            area = graphics::IntersectRects(area, s.clip->mask.rect);
        if (graphics::IsEmptyRect(area))
            return;
        // Without a clip "clear" leaves transparent (or opaque) black over
        // the whole area whatever the shape and source.
        if (op == ClearOperation && !s.clip && DirectDrawingAllowed())
        {
            // ClearArea marks the surface itself, hence the return before the MarkDirty at the
            // end.
            ClearArea(area);
            return;
        }
        PackedRGBA colour = 0;
        const bool solid = !shadow && source.SolidColour(colour);
        // The order of the tests matters: a solid colour under "source-over" is taken here, so the
        // pixel form is left with sources that have no single colour. A solid colour under a clip
        // has paths of its own for "copy", "clear" and "lighter"; its other operations go to
        // DrawGeneral.
        if (solid && op == SourceOverOperation)
            DrawSolidSourceOver(shape, colour, area);
        else if (PixelFormApplies() && source.PreparePixels(uint64_t(area.width) * uint64_t(area.height)))
            DrawPixelsSourceOver(shape, source, area);
        else if (solid && !s.clip)
            DrawSolidPainter(shape, colour, area, wholeRows);
        else if (solid && (op == CopyOperation || op == ClearOperation) && DirectDrawingAllowed())
            DrawClippedDestinationFree(shape, colour, area);
        else if (solid && op == 8 && DirectDrawingAllowed())
            DrawClippedLighter(shape, colour, area);
        else
            DrawGeneral(shape, source, area, wholeRows);
        surface->MarkDirty(area);
    }

    namespace
    {
        const float* PipelineClipRow(const ClipMask* clip, int32_t x, int32_t y) noexcept
        {
            // A null row stands for no clip, and the span functions accept it as such.
            if (clip == nullptr)
                return nullptr;
            const core::Rect<int>& r = clip->mask.rect;
            // Valid only for a point inside the clip's rectangle, which DrawPass ensures by
            // cutting the area to it.
            return clip->mask.values.Data() + uint64_t(y - r.y) * uint64_t(r.width) + uint64_t(x - r.x);
        }

        // Four planes of width floats in the scratch, grown as needed.
        SpanPlanes PipelineScratchPlanes(core::Array<float>& scratch, int32_t width)
        {
            const uint64_t w = uint64_t(width);
            // The scratch grows and is never shrunk here. Its contents are left over from earlier
            // rows or drawings, so a reader must fill what it uses.
            if (scratch.Count() < w * 4)
                scratch.Resize(w * 4);
            float* base = scratch.Data();
            return {base, base + w, base + 2 * w, base + 3 * w};
        }

        // The first covered index and one past the last (both n when none).
        void PipelineCoveredRange(const float* c, int32_t n, int32_t& l, int32_t& g) noexcept
        {
            // Four a step (SSE2) over what is not above 0, then one by one.
            const __m128 zero = _mm_setzero_ps();
            l = 0;
            // The comparison is false for NaN, so NaN counts as not covered, as in the loops after
            // it.
            while (l + 4 <= n && _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(c + l), zero)) == 0)
                l += 4;
            while (l < n && !(c[l] > 0.0f))
                ++l;
            g = n;
            // The bound against l keeps the load inside the part not yet ruled out. For 0, 0, 0.5,
            // 0, 1, 0 the result is l = 2 and g = 5; the 0 between them stays in the range.
            while (g - 4 >= l && _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(c + g - 4), zero)) == 0)
                g -= 4;
            while (g > l && !(c[g - 1] > 0.0f))
                --g;
            if (l == n)
                g = n;
        }

        // visit(y, x, coverage, n) for the covered part of each row of the
        // area (rows without coverage are left out).
        template <class Visit>
        void PipelineEachCoveredSpan(Context2D::Shape& shape, core::Rect<int32_t> area, Visit&& visit)
        {
            for (int32_t y = area.y; y < area.Bottom(); ++y)
            {
                const float* c = shape.Coverage(y, area.x, area.width);
                int32_t l, g;
                PipelineCoveredRange(c, area.width, l, g);
                // The pointer is moved along with the column, so the visitor's index 0 is its x.
                if (l < g)
                    visit(y, area.x + l, c + l, int64_t(g - l));
            }
        }
    }

    namespace
    {
        // The length of the run of values equal to value from the start,
        // eight a step (SSE2).
        int32_t PipelineUniformRun(const float* values, int32_t count, float value) noexcept
        {
            const __m128 v = _mm_set1_ps(value);
            int32_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                const __m128 same = _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(values + i), v),
                                               _mm_cmpeq_ps(_mm_loadu_ps(values + i + 4), v));
                // All four bits set means that both halves matched in all lanes, so the eight
                // values are equal to value.
                if (_mm_movemask_ps(same) != 15)
                    break;
            }
            // Finds the exact end inside the group that failed, or in the last few values: a run
            // of 13 takes one step of eight and five single ones.
            while (i < count && values[i] == value)
                ++i;
            return i;
        }

        // The runs of coverage 1 and 0 of a shape's rows from a column of
        // the area on: read from the coverage, or, for a whole-pixel
        // rectangle, known without it.
        class PipelineCoverageRuns
        {
        public:
            // The shape's kind and bounds are asked for once; StartRow must be called for each row
            // before Ones or Zeros.
            PipelineCoverageRuns(const Context2D::Shape& shape, core::Rect<int32_t> area) noexcept
                : m_rectangle(shape.IsWholePixelRectangle()), m_bounds(shape.Bounds()), m_area(area)
            {
            }

            // The next row's coverage (from the area's left edge).
            void StartRow(int32_t y, const float* coverage) noexcept
            {
                m_coverage = coverage;
                const bool inside = y >= m_bounds.y && y < m_bounds.Bottom();
                // Coverage 1 in [m_left, m_right), 0 elsewhere.
                m_left = inside ? int64_t(m_bounds.x) - m_area.x : m_area.width;
                // Outside the rectangle's rows both ends are the area's width, which leaves no
                // column of ones. With the area at x = 10 and the rectangle from 8 to 14, the ends
                // are -2 and 4, so columns 0 to 3 have coverage 1.
                m_right = inside ? std::max<int64_t>(m_left, int64_t(m_bounds.Right()) - m_area.x) : m_area.width;
            }

            // How many of the n columns from column i have coverage 1 (or 0).
            int32_t Ones(int32_t i, int32_t n) const noexcept
            {
                if (!m_rectangle)
                    return PipelineUniformRun(m_coverage + i, n, 1.0f);
                // Worked out from the two ends without reading any coverage, however long the run
                // is.
                return i >= m_left && i < m_right ? int32_t(std::min<int64_t>(n, m_right - i)) : 0;
            }
            int32_t Zeros(int32_t i, int32_t n) const noexcept
            {
                if (!m_rectangle)
                    return PipelineUniformRun(m_coverage + i, n, 0.0f);
                // Left of the rectangle the zeros end where it begins; right of it they go on to
                // the end of the asked columns. Inside it the answer is 0.
                if (i < m_left)
                    return int32_t(std::min<int64_t>(n, m_left - i));
                return i >= m_right ? n : 0;
            }

        private:
            bool m_rectangle;
            core::Rect<int32_t> m_bounds;
            core::Rect<int32_t> m_area;
            const float* m_coverage = nullptr;
            // In 64 bits, because the difference of two 32-bit coordinates may not fit in 32.
            int64_t m_left = 0, m_right = 0;
        };

        // visit(y, coverage, clip, row, runs, runCount, offset) for each row of
        // the area under the clip: the shape's coverage, the clip's values and
        // the pixels from the area's left edge, and the clip's runs of that
        // row, whose columns less offset are the area's.
        template <class Visit>
        void PipelineEachClippedRow(Context2D::Shape& shape, ClipMask& clipMask, CanvasSurface& surface,
                                    core::Rect<int32_t> area, Visit&& visit)
        {
            // Clip runs count from the clip's left edge. With the clip at x = 10 and the area at x
            // = 14 the offset is 4, and a run from 6 to 9 covers the area's columns 2 to 4.
            const int32_t offset = area.x - clipMask.mask.rect.x;
            for (int32_t y = area.y; y < area.Bottom(); ++y)
            {
                uint32_t runCount = 0;
                const ClipMask::Run* runs = clipMask.RowRuns(y - clipMask.mask.rect.y, runCount);
                // Rows without coverage are visited too, since "copy" and "clear" change them as
                // well.
                visit(y, shape.Coverage(y, area.x, area.width), PipelineClipRow(&clipMask, area.x, y),
                      surface.PixelAt(area.x, y), runs, runCount, offset);
            }
        }
    }

    void Context2D::DrawSolidSourceOver(Shape& shape, PackedRGBA colour, core::Rect<int32_t> area)
    {
        const State& s = Current();
        const bool opaque = surface->opaque != 0;
        // The colour's alpha goes into the weight, because the blend reads the unmultiplied colour
        // bytes and takes their alpha as 255.
        const float alphaValue = float(s.globalAlpha) * (float((colour >> 24) & 255u) / 255.0f);
        PipelineEachCoveredSpan(shape, area, [&](int32_t y, int32_t x, const float* c, int64_t n) {
            uint8_t* pixels = surface->PixelAt(x, y);
            const float* clipRow = PipelineClipRow(s.clip.Get(), x, y);
            const int64_t done = clipRow != nullptr ? BlendSolidSpanClipped8(pixels, c, clipRow, n, colour, alphaValue, opaque)
                                                    : BlendSolidSpan8(pixels, c, n, colour, alphaValue, opaque);
            // Starts at the first pixel the eight-wide call did not reach; the clip pointer moves
            // along unless it is null.
            BlendSolidSpan(pixels + done * 4, c + done, clipRow != nullptr ? clipRow + done : nullptr, n - done, colour,
                           alphaValue, opaque);
        });
    }

    bool Context2D::PixelFormApplies() const noexcept
    {
        const State& s = Current();
        // The operation is compared as stored, without the fallback for unknown numbers, so such a
        // number does not take the pixel form.
        return !s.CastsShadow() && s.globalCompositeOperation == SourceOverOperation && DirectDrawingAllowed();
    }

    void Context2D::DrawPixelsSourceOver(Shape& shape, Source& source, core::Rect<int32_t> area)
    {
        const State& s = Current();
        const bool opaque = surface->opaque != 0;
        const float alpha = float(s.globalAlpha);
        // One row of the area's width is enough, as each span is filled and blended before the
        // next one is visited.
        if (pixelScratch.Count() < uint64_t(area.width))
            pixelScratch.Resize(uint64_t(area.width));
        uint32_t* row = pixelScratch.Data();
        PipelineEachCoveredSpan(shape, area, [&](int32_t y, int32_t x, const float* c, int64_t n) {
            // The pixels are written from the start of the scratch, not at column x, and so line
            // up with c, which also begins at the span.
            source.FillPixels(y, x, int32_t(n), row);
            BlendPixelsSpan(surface->PixelAt(x, y), row, c, PipelineClipRow(s.clip.Get(), x, y), n, alpha, opaque);
        });
    }

    void Context2D::DrawSolidPainter(Shape& shape, PackedRGBA colour, core::Rect<int32_t> area, bool wholeRows)
    {
        const State& s = Current();
        const ColourSource premultiplied(colour);
        // The routine is the unmasked one: this path is taken without a clip, and the painter puts
        // the coverage into the planes.
        SolidSpanPainter painter(SelectSpanCompositor(s.globalCompositeOperation, false), premultiplied.premultiplied,
                                 float(s.globalAlpha), surface->opaque != 0,
                                 IsSeparableOperation(s.globalCompositeOperation), area.width);
        const CompositeOperation op = s.globalCompositeOperation;
        // "copy" and "clear" ignore the destination, which lets the painter reuse one result for
        // full groups and one for empty groups.
        painter.destinationFree = DirectDrawingAllowed() && (op == CopyOperation || op == ClearOperation);
        painter.UseTables(op);
        for (int32_t y = area.y; y < area.Bottom(); ++y)
        {
            const float* c = shape.Coverage(y, area.x, area.width);
            if (wholeRows)
            {
                // Zero coverage has to be painted as well here: an unbounded operation changes
                // those pixels.
                painter.Paint(surface->PixelAt(area.x, y), c, area.width);
                continue;
            }
            int32_t l, g;
            PipelineCoveredRange(c, area.width, l, g);
            if (l < g)
                painter.Paint(surface->PixelAt(area.x + l, y), c + l, g - l);
        }
    }

    void Context2D::DrawClippedDestinationFree(Shape& shape, PackedRGBA colour, core::Rect<int32_t> area)
    {
        const State& s = Current();
        const SpanCompositor routine = SelectSpanCompositor(s.globalCompositeOperation, true);
        const ColourSource source(colour);
        const SpanPlanes planes = PipelineScratchPlanes(planeScratch, area.width);
        const float ga = float(s.globalAlpha);
        const bool opaque = surface->opaque != 0;
        // Where the clip is 1 and the coverage 1 or 0 the routine's pixel
        // does not depend on the destination, and where the clip is 0 it
        // keeps it: only the rest goes through the routine.
        uint32_t results[2] = {};
        {
            const float coverage[2] = {1.0f, 0.0f};
            const float clip[2] = {1.0f, 1.0f};
            ColourSpan(source.premultiplied, coverage, 2, planes);
            routine(reinterpret_cast<uint8_t*>(results), planes, clip, 2, ga, opaque);
        }
        const int32_t w = area.width;
        PipelineCoverageRuns coverageRuns(shape, area);
        PipelineEachClippedRow(shape, *s.clip.Get(), *surface, area, [&](int32_t y, const float* c, const float* m,
                                                                          uint8_t* row, const ClipMask::Run* runs,
                                                                          uint32_t runCount, int32_t offset) {
            coverageRuns.StartRow(y, c);
            // The routine over [from, to) and on up to a multiple of 8
            // pixels, which its eight-pixel loop does faster than its
            // one-pixel tail; whatever it takes in gets the same bytes.
            auto run = [&](int32_t from, int32_t to) {
                // Rounds the length up: from 3 to 8 is 5 columns, which become 8 and end at 11, or
                // at w if that is nearer. The caller goes on from the returned column, not from
                // the one it asked for.
                to = std::min(w, from + ((to - from + 7) & ~7));
                ColourSpan(source.premultiplied, c + from, to - from, planes);
                routine(row + 4 * int64_t(from), planes, m + from, to - from, ga, opaque);
                return to;
            };
            // Columns of the area before next are done.
            int32_t next = 0;
            for (uint32_t k = 0; k < runCount && next < w; ++k)
            {
                // A run may begin left of the area, or before columns that a rounded-up call has
                // already done, so it is cut to next.
                const int32_t from = std::max(runs[k].start - offset, next);
                const int32_t to = std::min(runs[k].end - offset, w);
                if (from >= to)
                    continue;
                // A weight below 2^-10 moves x = D + (R - D) m by less than
                // a quarter step of x * 255 + 0.5, so every byte stays; the
                // opaque surface's alpha of 255 is written, not kept.
                if (runs[k].kind == 0 || (runs[k].kind == 3 && !opaque))
                {
                    next = to;
                    continue;
                }
                if (runs[k].kind != 1)
                {
                    // Partial clip over full coverage: the pixel moves
                    // towards the routine's pixel at coverage 1 by the clip's
                    // byte, in integers (within a level of the routine).
                    if (coverageRuns.Ones(from, to - from) == to - from)
                    {
                        // results[0] is the routine's pixel at coverage 1 and clip 1, the point
                        // this run moves towards.
                        LerpWeightedBytes(row + 4 * int64_t(from), m + from, to - from, results[0], opaque);
                        next = to;
                    }
                    else
                        next = run(from, to);
                    continue;
                }
                // Clip 1: coverage 1 or 0 gives the routine's pixel for it
                // without the destination; the rest goes through it.
                int32_t i = from;
                while (i < to)
                {
                    const int32_t ones = coverageRuns.Ones(i, to - i);
                    // Zeros are asked for only when there are no ones, since a column cannot be
                    // both.
                    const int32_t zeros = ones > 0 ? 0 : coverageRuns.Zeros(i, to - i);
                    if (ones > 0 || zeros > 0)
                    {
                        // One of the two counts is 0, so the sum is the length of whichever run
                        // was found.
                        WriteSolidPixels(row + 4 * int64_t(i), uint64_t(ones + zeros), results[ones > 0 ? 0 : 1]);
                        i += ones + zeros;
                        continue;
                    }
                    // Reached when the column is neither 1 nor 0, which a whole-pixel rectangle
                    // never yields. The partial columns are gathered so that the routine gets them
                    // in one call.
                    int32_t end = i + 1;
                    while (end < to && c[end] != 1.0f && c[end] != 0.0f)
                        ++end;
                    i = run(i, end);
                }
                // The last call may have gone past this run, and the next run must then start
                // where it stopped.
                next = std::max(i, to);
            }
        });
    }

    void Context2D::DrawClippedLighter(Shape& shape, PackedRGBA colour, core::Rect<int32_t> area)
    {
        const State& s = Current();
        const SpanCompositor routine = SelectSpanCompositor(8, true);
        const ColourSource source(colour);
        const SpanPlanes planes = PipelineScratchPlanes(planeScratch, area.width);
        const float ga = float(s.globalAlpha);
        const bool opaque = surface->opaque != 0;
        // A bounded operation keeps every pixel of a transparent source.
        if (!(source.premultiplied[3] * ga > 0.0f))
            return;
        // The unmasked routine's bytes at coverage 1, per channel: a
        // saturating add of one pixel for almost every colour.
        SolidSpanPainter painter(SelectSpanCompositor(8, false), source.premultiplied, ga, opaque, true, 256);
        // Must precede the building of the tables, which are looked up in the cache by this
        // operation.
        painter.UseTables(8);
        // Built at once instead of after 256 pixels, because the additive test and the amounts
        // below are needed before the first row. It also means that PaintFullyCovered does not
        // turn down short runs later on.
        painter.BuildChannelTables();
        uint32_t add = 0;
        // The amount added per channel is what a 0 byte becomes; the four are packed into one
        // pixel for AddWeightedBytes.
        for (int c = 0; c < 4; ++c)
            add |= uint32_t(painter.channelTable[c][0]) << (8 * c);
        const int32_t w = area.width;
        PipelineCoverageRuns coverageRuns(shape, area);
        PipelineEachClippedRow(shape, *s.clip.Get(), *surface, area, [&](int32_t y, const float* c, const float* m,
                                                                          uint8_t* row, const ClipMask::Run* runs,
                                                                          uint32_t runCount, int32_t offset) {
            coverageRuns.StartRow(y, c);
            for (uint32_t k = 0; k < runCount; ++k)
            {
                // Runs of a row do not overlap, so no pixel is added to twice.
                const int32_t from = std::max(runs[k].start - offset, 0);
                const int32_t to = std::min(runs[k].end - offset, w);
                // Clip 0 keeps the pixel; below 2^-10 no byte moves (the
                // opaque surface's alpha of 255 is written, not kept).
                if (from >= to || runs[k].kind == 0 || (runs[k].kind == 3 && !opaque))
                    continue;
                uint8_t* p = row + 4 * int64_t(from);
                // The routine is needed when the tables are no plain add or when some column of
                // the run is not fully covered. Otherwise a full clip takes the painter's add and
                // a partial one the add weighted by the clip.
                if (!painter.channelAdditive || coverageRuns.Ones(from, to - from) != to - from)
                {
                    ColourSpan(source.premultiplied, c + from, to - from, planes);
                    routine(p, planes, m + from, to - from, ga, opaque);
                }
                else if (runs[k].kind == 1)
                    painter.PaintFullyCovered(p, to - from);
                else
                    AddWeightedBytes(p, m + from, to - from, add, opaque);
            }
        });
    }

    // The path for any source, operation and clip: each row's colour is laid into four float
    // planes and one call of the routine composites it.
    void Context2D::DrawGeneral(Shape& shape, Source& source, core::Rect<int32_t> area, bool wholeRows)
    {
        const State& s = Current();
        // The masked routine takes the clip row as its coverage argument. The shape's own coverage
        // is already in the planes through Fill.
        const SpanCompositor routine = SelectSpanCompositor(s.globalCompositeOperation, bool(s.clip));
        const SpanPlanes planes = PipelineScratchPlanes(planeScratch, area.width);
        const float ga = float(s.globalAlpha);
        const bool opaque = surface->opaque != 0;
        for (int32_t y = area.y; y < area.Bottom(); ++y)
        {
            const float* c = shape.Coverage(y, area.x, area.width);
            int32_t l, g;
            PipelineCoveredRange(c, area.width, l, g);
            // The source is asked just for the covered columns, written at their own places in the
            // planes.
            if (l < g)
                source.Fill(y, area.x + l, g - l, c + l, planes.Advanced(l));
            const float* clipRow = PipelineClipRow(s.clip.Get(), area.x, y);
            if (wholeRows)
            {
                // The planes still hold the previous row. Outside the covered part they must read
                // as a transparent source, or old colours would be drawn there. In a row without
                // coverage l equals the width, and this first call clears it all.
                planes.ZeroRange(0, l);
                planes.ZeroRange(g, area.width);
                routine(surface->PixelAt(area.x, y), planes, clipRow, area.width, ga, opaque);
            }
            else if (l < g)
            {
                // A bounded operation keeps pixels under a transparent source, so the call is
                // confined to the covered span, with pixels, planes and clip all moved on by l.
                routine(surface->PixelAt(area.x + l, y), planes.Advanced(l), clipRow != nullptr ? clipRow + l : nullptr,
                        g - l, ga, opaque);
            }
        }
    }
}
