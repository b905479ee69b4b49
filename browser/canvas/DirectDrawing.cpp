// The direct forms of the commonest drawings. Each one is taken only where
// the general path's result is known without its machinery: a whole-pixel
// rectangle has coverage exactly 1 inside and 0 outside, so a solid
// "source-over" fill is one blend weight for every pixel; a picture drawn
// 1:1 at a whole-pixel offset samples each texel exactly, and an opaque
// texel under "source-over" replaces its pixel. Anything else falls back to
// the general path, which also paints the pixels these forms hand back to it.

#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/canvas/PatternSource.h"
#include "browser/canvas/PictureSource.h"
#include "browser/graphics/Blend.h"

#include "core/ByteBuffer.h"
#include "core/Optional.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace browser::canvas
{
    namespace
    {
        std::atomic<bool> g_directDrawingAllowed{true};

        // Coverage 1 over a whole-pixel rectangle and 0 elsewhere: what the
        // rectangle coverage gives for a rectangle with whole-pixel corners.
        class DirectWholePixelShape final : public Context2D::Shape
        {
        public:
            explicit DirectWholePixelShape(core::Rect<int32_t> rect) noexcept : m_rect(rect) {}
            core::Rect<int32_t> Bounds() const noexcept override { return m_rect; }
            bool IsWholePixelRectangle() const noexcept override { return true; }
            const float* Coverage(int32_t y, int32_t x, int32_t n) override
            {
                const uint64_t count = uint64_t(n > 0 ? n : 0);
                if (m_row.Count() < count)
                    m_row.Resize(count);
                const bool rowInside = y >= m_rect.y && y < m_rect.Bottom();
                const int64_t from = rowInside ? std::clamp<int64_t>(int64_t(m_rect.x) - x, 0, int64_t(count)) : 0;
                const int64_t to = rowInside ? std::clamp<int64_t>(int64_t(m_rect.Right()) - x, from, int64_t(count)) : 0;
                // The row of the previous call is reused when it is the same span.
                if (!(m_from == from && m_to == to && m_count == int64_t(count)))
                {
                    float* row = m_row.Data();
                    std::fill(row, row + from, 0.0f);
                    std::fill(row + from, row + to, 1.0f);
                    std::fill(row + to, row + count, 0.0f);
                    m_from = from;
                    m_to = to;
                    m_count = int64_t(count);
                }
                return m_row.Data();
            }

        private:
            core::Rect<int32_t> m_rect;
            core::Array<float> m_row;
            int64_t m_from = -1, m_to = -1, m_count = -1;
        };

        // The mapped corner as the flattener maps it; false unless it is a
        // whole number within the range the rectangle coverage accepts.
        bool DirectWholePixelPoint(const Matrix2D& m, graphics::FloatPoint p, float& x, float& y) noexcept
        {
            x = float(m.MapX(p.x, p.y));
            y = float(m.MapY(p.x, p.y));
            return std::fabs(x) <= 1e7f && std::fabs(y) <= 1e7f && x == std::floor(x) && y == std::floor(y);
        }

        // "source-over" of one colour at one weight h (1 .. 254) over every
        // pixel of the area with the solid spans' integer rule: each colour
        // byte ((255 - h) d + c h + 127) / 255, alpha h + ((255 - h) d + 127)
        // / 255 (255 when opaque). Four pixels a step in 16-bit lanes, where
        // floor(x / 255) = (x + 1 + (x >> 8)) >> 8 for every x the rule makes
        // (below 65,153).
        __attribute__((target("avx2"), always_inline)) inline __m256i DirectBlendLanesWide(__m256i d, __m256i keep,
                                                                                            __m256i add, __m256i alpha,
                                                                                            __m256i one)
        {
            const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(d, keep), add);
            const __m256i q = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
            return _mm256_add_epi16(q, alpha);
        }

        // The same rule eight pixels a step (AVX2): the 16-bit lanes of the
        // SSE2 form, twice as wide; returns the columns done in each row.
        __attribute__((target("avx2"))) int32_t DirectBlendRowsWide(CanvasSurface& surface, core::Rect<int32_t> area,
                                                                    const uint32_t* add, uint32_t h, uint32_t keep,
                                                                    bool opaque) noexcept
        {
            const __m256i keepLanes = _mm256_set1_epi16(int16_t(keep));
            const __m256i addLanes = _mm256_setr_epi16(
                int16_t(add[0]), int16_t(add[1]), int16_t(add[2]), int16_t(add[3]), int16_t(add[0]), int16_t(add[1]),
                int16_t(add[2]), int16_t(add[3]), int16_t(add[0]), int16_t(add[1]), int16_t(add[2]), int16_t(add[3]),
                int16_t(add[0]), int16_t(add[1]), int16_t(add[2]), int16_t(add[3]));
            const __m256i alphaLanes = _mm256_setr_epi16(0, 0, 0, int16_t(h), 0, 0, 0, int16_t(h), 0, 0, 0, int16_t(h), 0,
                                                         0, 0, int16_t(h));
            const __m256i one = _mm256_set1_epi16(1);
            const __m256i zero = _mm256_setzero_si256();
            const __m256i opaqueBits = _mm256_set1_epi32(opaque ? int32_t(0xff000000u) : 0);
            const int32_t done = area.width & ~7;
            for (int32_t y = area.y; y < area.Bottom(); ++y)
            {
                uint8_t* p = surface.PixelAt(area.x, y);
                for (int32_t i = 0; i < done; i += 8, p += 32)
                {
                    // unpack and pack work within each 128-bit half, so the order comes back as it was.
                    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                    const __m256i low = DirectBlendLanesWide(_mm256_unpacklo_epi8(d, zero), keepLanes, addLanes, alphaLanes, one);
                    const __m256i high = DirectBlendLanesWide(_mm256_unpackhi_epi8(d, zero), keepLanes, addLanes, alphaLanes, one);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                                        _mm256_or_si256(_mm256_packus_epi16(low, high), opaqueBits));
                }
            }
            return done;
        }

        void DirectBlendArea(CanvasSurface& surface, core::Rect<int32_t> area, PackedRGBA colour, uint32_t h,
                             bool opaque) noexcept
        {
            const uint32_t keep = 255u - h;
            const uint32_t add[4] = {(colour & 255u) * h + 127u, ((colour >> 8) & 255u) * h + 127u,
                                     ((colour >> 16) & 255u) * h + 127u, 127u};
            const __m128i keepLanes = _mm_set1_epi16(int16_t(keep));
            const __m128i addLanes = _mm_setr_epi16(int16_t(add[0]), int16_t(add[1]), int16_t(add[2]), int16_t(add[3]),
                                                    int16_t(add[0]), int16_t(add[1]), int16_t(add[2]), int16_t(add[3]));
            const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, int16_t(h), 0, 0, 0, int16_t(h));
            const __m128i one = _mm_set1_epi16(1);
            const __m128i zero = _mm_setzero_si128();
            const __m128i opaqueBits = _mm_set1_epi32(opaque ? int32_t(0xff000000u) : 0);
            const auto blend = [&](__m128i d) {
                const __m128i x = _mm_add_epi16(_mm_mullo_epi16(d, keepLanes), addLanes);
                const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
                return _mm_add_epi16(q, alphaLanes);
            };
            // The wide form takes the groups of eight, the rest follows per row.
            const int32_t wide = graphics::HasWidePixelPaths() ? DirectBlendRowsWide(surface, area, add, h, keep, opaque) : 0;
            for (int32_t y = area.y; y < area.Bottom(); ++y)
            {
                uint8_t* p = surface.PixelAt(area.x + wide, y);
                int32_t i = wide;
                for (; i + 4 <= area.width; i += 4, p += 16)
                {
                    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const __m128i low = blend(_mm_unpacklo_epi8(d, zero));
                    const __m128i high = blend(_mm_unpackhi_epi8(d, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_packus_epi16(low, high), opaqueBits));
                }
                for (; i < area.width; ++i, p += 4)
                {
                    p[0] = uint8_t((keep * p[0] + add[0]) / 255u);
                    p[1] = uint8_t((keep * p[1] + add[1]) / 255u);
                    p[2] = uint8_t((keep * p[2] + add[2]) / 255u);
                    p[3] = opaque ? 255 : uint8_t(h + (keep * p[3] + 127u) / 255u);
                }
            }
        }

        // What "source-over" makes of an opaque texel of each byte value at
        // global alpha 1, found by running the compositor itself over every
        // destination byte; valid only when no destination changes it.
        struct DirectOpaqueTexels
        {
            bool valid = false;
            uint8_t value[256] = {};
        };

        DirectOpaqueTexels DirectBuildOpaqueTexels(Context2D& context)
        {
            DirectOpaqueTexels table;
            vyr::graphics::Image ramp(vyr::graphics::PixelFormat::R8G8B8A8, 256, 1);
            for (uint32_t c = 0; c < 256; ++c)
            {
                uint8_t* p = ramp.Row(0) + 4 * c;
                p[0] = p[1] = p[2] = uint8_t(c);
                p[3] = 255;
            }
            Context2D::PreparedPicture scratch;
            Context2D::PictureSource source(context, ramp, 0, Matrix2D(), 0, 0, 256, 1, false, {0, 0, 256, 1}, scratch);
            core::Array<float> planes;
            planes.Resize(4 * 256);
            core::Array<float> ones;
            ones.Resize(256);
            std::fill(ones.Data(), ones.Data() + 256, 1.0f);
            float* base = planes.Data();
            const SpanPlanes spans{base, base + 256, base + 512, base + 768};
            source.Fill(0, 0, 256, ones.Data(), spans);
            const SpanCompositor routine = SelectScalarSpanCompositor(SourceOverOperation, false);
            uint8_t row[4 * 256];
            for (uint32_t d = 0; d < 256; ++d)
            {
                std::memset(row, int(d), sizeof(row));
                routine(row, spans, nullptr, 256, 1.0f, false);
                for (uint32_t c = 0; c < 256; ++c)
                {
                    const uint8_t* p = row + 4 * c;
                    if (p[0] != p[1] || p[0] != p[2] || p[3] != 255 || (d > 0 && p[0] != table.value[c]))
                        return DirectOpaqueTexels{};
                    table.value[c] = p[0];
                }
            }
            table.valid = true;
            return table;
        }

        // What "source-over" at global alpha 1 makes of each straight texel
        // (c, c, c, a) over a transparent black pixel, found by running the
        // texel conversion and the compositor themselves: value[a][c] for
        // each colour byte, alpha a. Valid only when the three colour bytes
        // agree and the alpha is a.
        struct DirectClearTexels
        {
            bool valid = false;
            // The SSE2 conversion gives the table's bytes for every texel.
            bool sse2Agrees = false;
            // So does the integer form, round(c * a / 255) (the float steps never meet a tie).
            bool integerAgrees = false;
            uint8_t value[256][256] = {};
        };

        // Four straight texels to the bytes "source-over" leaves on
        // transparent black, by the float operations of the texel conversion
        // and the compositor in their order (SSE2): c / 255 times a / 255,
        // then times 255 plus 0.5, clamped and truncated; the alpha a / 255
        // the same way. Used only when it agrees with the table everywhere.
        inline __m128i DirectClearTexelsSse2(__m128i texels) noexcept
        {
            const __m128i zero = _mm_setzero_si128();
            const __m128 k255 = _mm_set1_ps(255.0f);
            const __m128i low = _mm_unpacklo_epi8(texels, zero);
            const __m128i high = _mm_unpackhi_epi8(texels, zero);
            const __m128i lanes[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                      _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
            __m128i out[4];
            for (int i = 0; i < 4; ++i)
            {
                // One pixel: r, g, b, a as floats over 255.
                const __m128 unit = _mm_div_ps(_mm_cvtepi32_ps(lanes[i]), k255);
                const __m128 alpha = _mm_shuffle_ps(unit, unit, _MM_SHUFFLE(3, 3, 3, 3));
                // Colour times alpha; the alpha lane keeps a / 255.
                const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
                const __m128 premultiplied =
                    _mm_or_ps(_mm_andnot_ps(alphaLane, _mm_mul_ps(unit, alpha)), _mm_and_ps(alphaLane, unit));
                __m128 scaled = _mm_add_ps(_mm_mul_ps(premultiplied, k255), _mm_set1_ps(0.5f));
                scaled = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), k255);
                out[i] = _mm_cvttps_epi32(scaled);
            }
            return _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
        }

        // The same four texels by integers: each colour byte c becomes round(c * a / 255), with
        // (x + 128 + ((x + 128) >> 8)) >> 8, exact for every product of two bytes; the alpha stays.
        inline __m128i DirectClearTexelsInteger(__m128i texels) noexcept
        {
            const __m128i zero = _mm_setzero_si128();
            const __m128i half = _mm_set1_epi16(128);
            const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xff000000u));
            const auto scale = [&](__m128i wide) {
                const __m128i alpha =
                    _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
                const __m128i product = _mm_add_epi16(_mm_mullo_epi16(wide, alpha), half);
                return _mm_srli_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), 8);
            };
            const __m128i scaled =
                _mm_packus_epi16(scale(_mm_unpacklo_epi8(texels, zero)), scale(_mm_unpackhi_epi8(texels, zero)));
            return _mm_or_si128(_mm_andnot_si128(alphaBytes, scaled), _mm_and_si128(alphaBytes, texels));
        }

        DirectClearTexels* DirectBuildClearTexels(Context2D& context)
        {
            auto* table = new DirectClearTexels();
            vyr::graphics::Image ramp(vyr::graphics::PixelFormat::R8G8B8A8, 256, 256);
            for (uint32_t a = 0; a < 256; ++a)
                for (uint32_t c = 0; c < 256; ++c)
                {
                    uint8_t* p = ramp.Row(a) + 4 * c;
                    p[0] = p[1] = p[2] = uint8_t(c);
                    p[3] = uint8_t(a);
                }
            Context2D::PreparedPicture scratch;
            Context2D::PictureSource source(context, ramp, 0, Matrix2D(), 0, 0, 256, 256, false, {0, 0, 256, 256},
                                            scratch);
            core::Array<float> planes;
            planes.Resize(4 * 256);
            float ones[256];
            std::fill(ones, ones + 256, 1.0f);
            float* base = planes.Data();
            const SpanPlanes spans{base, base + 256, base + 512, base + 768};
            const SpanCompositor routine = SelectScalarSpanCompositor(SourceOverOperation, false);
            uint8_t row[4 * 256];
            for (uint32_t a = 0; a < 256; ++a)
            {
                source.Fill(int32_t(a), 0, 256, ones, spans);
                std::memset(row, 0, sizeof(row));
                routine(row, spans, nullptr, 256, 1.0f, false);
                for (uint32_t c = 0; c < 256; ++c)
                {
                    const uint8_t* p = row + 4 * c;
                    if (p[0] != p[1] || p[0] != p[2] || p[3] != a)
                        return table;
                    table->value[a][c] = p[0];
                }
            }
            table->valid = true;
            bool agrees = true;
            for (uint32_t a = 0; a < 256 && agrees; ++a)
                for (uint32_t c = 0; c < 256 && agrees; c += 4)
                {
                    uint8_t texels[16], converted[16];
                    for (int k = 0; k < 4; ++k)
                    {
                        texels[4 * k] = texels[4 * k + 1] = texels[4 * k + 2] = uint8_t(c + k);
                        texels[4 * k + 3] = uint8_t(a);
                    }
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(converted),
                                     DirectClearTexelsSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels))));
                    for (int k = 0; k < 4; ++k)
                        agrees = agrees && converted[4 * k] == table->value[a][c + k] &&
                                 converted[4 * k + 1] == table->value[a][c + k] &&
                                 converted[4 * k + 2] == table->value[a][c + k] && converted[4 * k + 3] == a;
                }
            table->sse2Agrees = agrees;
            bool integerAgrees = true;
            for (uint32_t a = 0; a < 256 && integerAgrees; ++a)
                for (uint32_t c = 0; c < 256 && integerAgrees; c += 4)
                {
                    uint8_t texels[16], converted[16];
                    for (int k = 0; k < 4; ++k)
                    {
                        // Unequal colour bytes, so that a mix-up of lanes shows.
                        texels[4 * k] = uint8_t(c + k);
                        texels[4 * k + 1] = uint8_t(255 - (c + k));
                        texels[4 * k + 2] = uint8_t((c + k) ^ 0x5a);
                        texels[4 * k + 3] = uint8_t(a);
                    }
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(converted),
                                     DirectClearTexelsInteger(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels))));
                    for (int k = 0; k < 16; ++k)
                        integerAgrees = integerAgrees &&
                                        converted[k] == (k % 4 == 3 ? a : table->value[a][texels[k]]);
                }
            table->integerAgrees = integerAgrees;
            return table;
        }

        // Straight texels to the bytes "source-over" leaves on transparent
        // black, by the table (the scalar twin), four at a time where the
        // SSE2 form agreed with it.
        void DirectClearTexelRow(const DirectClearTexels& table, uint8_t* to, const uint8_t* from, int64_t count) noexcept
        {
            if (table.integerAgrees)
                for (; count >= 4; count -= 4, to += 16, from += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                                     DirectClearTexelsInteger(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))));
            else if (table.sse2Agrees)
                for (; count >= 4; count -= 4, to += 16, from += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                                     DirectClearTexelsSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))));
            for (int64_t k = 0; k < count; ++k, to += 4, from += 4)
            {
                const uint8_t* v = table.value[from[3]];
                to[0] = v[from[0]];
                to[1] = v[from[1]];
                to[2] = v[from[2]];
                to[3] = from[3];
            }
        }

        // Straight texels to the bytes "source-over" leaves on transparent black by the integer
        // form, eight a step (AVX2), in one pass: a step of opaque texels is their own bytes
        // (round(c * 255 / 255) is c), so it is stored as it is. Only where the integer form
        // agreed with the table; the count done, the tail left to the caller.
        __attribute__((target("avx2"))) int64_t DirectClearTexelRowWide(uint8_t* to, const uint8_t* from,
                                                                        int64_t count) noexcept
        {
            const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xff000000u));
            const __m256i half = _mm256_set1_epi16(128);
            const __m256i zero = _mm256_setzero_si256();
            // The alpha word of each pixel copied over its four words.
            const __m256i alphaWords = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7,
                                                        6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
            int64_t k = 0;
            for (; k + 8 <= count; k += 8)
            {
                const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * k));
                if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(t, alphaBytes), alphaBytes)) == -1)
                {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * k), t);
                    continue;
                }
                // The unpacks and the pack work within each 128-bit half, so the pixels keep their order.
                __m256i words[2] = {_mm256_unpacklo_epi8(t, zero), _mm256_unpackhi_epi8(t, zero)};
                for (__m256i& w : words)
                {
                    const __m256i product = _mm256_add_epi16(_mm256_mullo_epi16(w, _mm256_shuffle_epi8(w, alphaWords)), half);
                    w = _mm256_srli_epi16(_mm256_add_epi16(product, _mm256_srli_epi16(product, 8)), 8);
                }
                const __m256i scaled = _mm256_packus_epi16(words[0], words[1]);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * k),
                                    _mm256_or_si256(_mm256_andnot_si256(alphaBytes, scaled), _mm256_and_si256(alphaBytes, t)));
            }
            return k;
        }

        // The length of the run of texels from the start whose alpha is 255
        // (or, without opaque, is not), four a step (SSE2, which every x86-64
        // processor has).
        template <bool opaque>
        int64_t DirectAlphaRun(const uint8_t* texels, int64_t count) noexcept
        {
            int64_t k = 0;
            const __m128i alpha = _mm_set1_epi32(int32_t(0xff000000u));
            // The mask of a step of four texels that are all of the run.
            constexpr int wholeStep = opaque ? 0xffff : 0;
            for (; k + 4 <= count; k += 4)
            {
                const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 4 * k));
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(t, alpha), alpha)) != wholeStep)
                    break;
            }
            while (k < count && (texels[4 * k + 3] == 255) == opaque)
                ++k;
            return k;
        }

        // count copies of the pixel, 32 bytes a store (AVX2): over a canvas
        // held in the second-level cache they take about half the time of
        // 16-byte stores.
        __attribute__((target("avx2"))) void DirectWritePixelsWide(uint8_t* to, uint64_t count, uint32_t pixel) noexcept
        {
            const __m256i v = _mm256_set1_epi32(int32_t(pixel));
            uint64_t i = 0;
            for (; i + 8 <= count; i += 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * i), v);
            for (; i < count; ++i)
                std::memcpy(to + 4 * i, &pixel, 4);
        }

        // count pixels copied, 32 bytes a load and store (AVX2): the runs of a pattern's rows are
        // short, and the library's memcpy costs more per call than such a run's bytes.
        __attribute__((target("avx2"))) void DirectCopyPixelsWide(uint8_t* to, const uint8_t* from, uint64_t count) noexcept
        {
            uint64_t i = 0;
            for (; i + 8 <= count; i += 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * i),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * i)));
            for (; i < count; ++i)
                std::memcpy(to + 4 * i, from + 4 * i, 4);
        }

        void DirectCopyPixels(uint8_t* to, const uint8_t* from, uint64_t count, bool wide) noexcept
        {
            if (wide)
                DirectCopyPixelsWide(to, from, count);
            else
                std::memcpy(to, from, size_t(count) * 4);
        }

        void DirectWritePixels(uint8_t* to, uint64_t count, uint32_t pixel, bool wide) noexcept
        {
            if (wide)
                DirectWritePixelsWide(to, count, pixel);
            else
                core::FillPattern32(to, 4 * count, &pixel);
        }

        const DirectClearTexels& DirectClearTable(Context2D& context)
        {
            static const DirectClearTexels* table = DirectBuildClearTexels(context);
            return *table;
        }
    }

    void AllowDirectDrawing(bool allowed) noexcept { g_directDrawingAllowed.store(allowed, std::memory_order_relaxed); }

    bool DirectDrawingAllowed() noexcept { return g_directDrawingAllowed.load(std::memory_order_relaxed); }

    void WriteSolidArea(CanvasSurface& surface, core::Rect<int32_t> area, uint32_t pixel) noexcept
    {
        area = graphics::IntersectRects(area, surface.bounds);
        if (graphics::IsEmptyRect(area))
            return;
        const bool wide = graphics::HasWidePixelPaths();
        // Whole rows at once where the area spans them.
        if (area.x == 0 && area.width == surface.bounds.width && surface.stride == 4 * uint64_t(area.width))
        {
            DirectWritePixels(surface.PixelAt(0, area.y), uint64_t(area.width) * uint64_t(area.height), pixel, wide);
            return;
        }
        for (int32_t y = area.y; y < area.Bottom(); ++y)
            DirectWritePixels(surface.PixelAt(area.x, y), uint64_t(area.width), pixel, wide);
    }

    void WriteSolidPixels(uint8_t* pixels, uint64_t count, uint32_t pixel) noexcept
    {
        DirectWritePixels(pixels, count, pixel, graphics::HasWidePixelPaths());
    }

    bool Context2D::FillWholePixelRectangle(const graphics::PathBuilder& path, const Matrix2D& matrix)
    {
        const State& s = Current();
        if (!DirectDrawingAllowed() || s.CastsShadow())
            return false;
        // Patterns only onto a surface wholly clear before the fill.
        const bool pattern = s.fillStyle.kind == 2 && s.fillStyle.pattern && surface->KnownClear() && !surface->opaque &&
                             s.globalAlpha == 1 && s.globalCompositeOperation == SourceOverOperation && !s.clip;
        if (s.fillStyle.kind != 0 && !pattern)
            return false;
        // A rectangle path: move, three lines and close, with the move to its
        // start that a rect() leaves after it.
        const uint64_t verbCount = path.verbs.Count();
        if ((verbCount != 5 && verbCount != 6) || path.points.Count() < 4 || path.verbs[0] != graphics::PathVerb::Move ||
            path.verbs[1] != graphics::PathVerb::Line || path.verbs[2] != graphics::PathVerb::Line ||
            path.verbs[3] != graphics::PathVerb::Line || path.verbs[4] != graphics::PathVerb::Close ||
            (verbCount == 6 && path.verbs[5] != graphics::PathVerb::Move))
            return false;
        float px[4], py[4];
        for (int i = 0; i < 4; ++i)
            if (!DirectWholePixelPoint(matrix, path.points[uint64_t(i)], px[i], py[i]))
                return false;
        if (verbCount == 6)
        {
            float tx, ty;
            if (!DirectWholePixelPoint(matrix, path.points[4], tx, ty) || tx != px[0] || ty != py[0])
                return false;
        }
        // Upright, either way round, and not empty: an empty rectangle under
        // the operations that reach the whole canvas is the general path's.
        const bool horizontalFirst = py[0] == py[1] && px[1] == px[2] && py[2] == py[3] && px[3] == px[0];
        const bool verticalFirst = px[0] == px[1] && py[1] == py[2] && px[2] == px[3] && py[3] == py[0];
        if (!horizontalFirst && !verticalFirst)
            return false;
        const float left = std::min(px[0], px[2]), right = std::max(px[0], px[2]);
        const float top = std::min(py[0], py[2]), bottom = std::max(py[0], py[2]);
        if (!(left < right) || !(top < bottom))
            return false;
        const core::Rect<int32_t> rect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
        const core::Rect<int32_t> inside = graphics::IntersectRects(rect, surface->bounds);
        const CompositeOperation op = s.globalCompositeOperation < CompositeOperationCount ? s.globalCompositeOperation : 0;
        if (pattern)
            return FillPatternOntoClear(inside);
        if (op == SourceOverOperation && !s.clip)
        {
            if (graphics::IsEmptyRect(inside))
                return true;
            // The solid spans' weight at coverage 1: an opaque result is
            // the colour itself; otherwise the spans at coverage 1, rows
            // whole.
            const PackedRGBA colour = s.fillStyle.colour;
            const float alphaValue = float(s.globalAlpha) * (float((colour >> 24) & 255u) / 255.0f);
            const float scaled = alphaValue * 1.0f * 255.0f + 0.5f;
            const uint32_t h = !(scaled > 0.0f) ? 0u : scaled >= 255.0f ? 255u : uint32_t(scaled);
            const bool opaque = surface->opaque != 0;
            if (h >= 255)
                WriteSolidArea(*surface, inside, colour | 0xff000000u);
            else if (h > 0)
                DirectBlendArea(*surface, inside, colour, h, opaque);
            surface->MarkDirty(inside);
            return true;
        }
        if (op == CopyOperation && !s.clip)
        {
            // "copy" depends on the coverage alone: the routine's pixel at
            // coverage 1 inside, at coverage 0 over the rest of the canvas.
            const ColourSource premultiplied(s.fillStyle.colour);
            SolidSpanPainter painter(SelectSpanCompositor(op, false), premultiplied.premultiplied, float(s.globalAlpha),
                                     surface->opaque != 0, true, 8);
            uint32_t results[2] = {};
            const float coverage[2] = {1.0f, 0.0f};
            painter.Flush(reinterpret_cast<uint8_t*>(results), coverage, 2);
            const core::Rect<int32_t> all = surface->bounds;
            const core::Rect<int32_t> fill = graphics::IsEmptyRect(inside) ? core::Rect<int32_t>{} : inside;
            WriteSolidArea(*surface, {all.x, all.y, all.width, fill.y - all.y}, results[1]);
            WriteSolidArea(*surface, {all.x, fill.y, fill.x - all.x, fill.height}, results[1]);
            WriteSolidArea(*surface, fill, results[0]);
            WriteSolidArea(*surface, {fill.Right(), fill.y, all.Right() - fill.Right(), fill.height}, results[1]);
            WriteSolidArea(*surface, {all.x, fill.Bottom(), all.width, all.Bottom() - fill.Bottom()}, results[1]);
            surface->MarkDirty(all);
            return true;
        }
        if (op == 8 && !s.clip)
        {
            // "lighter": each byte by the routine's own table of results.
            if (graphics::IsEmptyRect(inside))
                return true;
            const ColourSource premultiplied(s.fillStyle.colour);
            SolidSpanPainter painter(SelectSpanCompositor(op, false), premultiplied.premultiplied, float(s.globalAlpha),
                                     surface->opaque != 0, true, 256);
            painter.UseTables(op);
            painter.BuildChannelTables();
            for (int32_t y = inside.y; y < inside.Bottom(); ++y)
                painter.PaintFullyCovered(surface->PixelAt(inside.x, y), inside.width);
            surface->MarkDirty(inside);
            return true;
        }
        // The other operations without a clip: the coverage is 1 inside the
        // rectangle and 0 outside, so the source planes are the same for
        // every row and the routine runs over them directly (coverage 0
        // outside the rectangle for the operations that reach the whole
        // canvas).
        if (!s.clip && op != ClearOperation)
        {
            const bool whole = !IsBoundedOperation(op);
            const core::Rect<int32_t> fill = graphics::IsEmptyRect(inside) ? core::Rect<int32_t>{} : inside;
            const core::Rect<int32_t> rows = whole ? surface->bounds : fill;
            const uint64_t width = uint64_t(surface->bounds.width);
            if (planeScratch.Count() < width * 8)
                planeScratch.Resize(width * 8);
            float* base = planeScratch.Data();
            const SpanPlanes colourPlanes{base, base + width, base + 2 * width, base + 3 * width};
            const SpanPlanes zeroPlanes{base + 4 * width, base + 5 * width, base + 6 * width, base + 7 * width};
            const ColourSource premultiplied(s.fillStyle.colour);
            // What the painter's spans hold: coverage times the colour.
            const float one = 1.0f, zero = 0.0f;
            for (int c = 0; c < 4; ++c)
            {
                float* const colourPlane = c == 0 ? colourPlanes.r : c == 1 ? colourPlanes.g : c == 2 ? colourPlanes.b : colourPlanes.a;
                float* const zeroPlane = c == 0 ? zeroPlanes.r : c == 1 ? zeroPlanes.g : c == 2 ? zeroPlanes.b : zeroPlanes.a;
                std::fill(colourPlane, colourPlane + width, one * premultiplied.premultiplied[c]);
                std::fill(zeroPlane, zeroPlane + width, zero * premultiplied.premultiplied[c]);
            }
            const SpanCompositor routine = SelectSpanCompositor(op, false);
            const float ga = float(s.globalAlpha);
            const bool opaque = surface->opaque != 0;
            // Inside, the routine's results by table where the operation has a table form.
            core::Optional<SolidSpanPainter> painter;
            if (SolidSpanPainter::HasTableForm(op))
            {
                painter.Emplace(routine, premultiplied.premultiplied, ga, opaque, IsSeparableOperation(op), 256);
                painter->UseTables(op);
            }
            for (int32_t y = rows.y; y < rows.Bottom(); ++y)
            {
                uint8_t* row = surface->PixelAt(0, y);
                const bool covered = y >= fill.y && y < fill.Bottom();
                if (whole)
                {
                    const int32_t to = covered ? fill.x : surface->bounds.width;
                    routine(row, zeroPlanes, nullptr, to, ga, opaque);
                    if (covered)
                        routine(row + 4 * uint64_t(fill.Right()), zeroPlanes, nullptr,
                                surface->bounds.width - fill.Right(), ga, opaque);
                }
                if (covered && !(painter && painter->PaintFullyCovered(row + 4 * uint64_t(fill.x), fill.width)))
                    routine(row + 4 * uint64_t(fill.x), colourPlanes, nullptr, fill.width, ga, opaque);
            }
            if (!graphics::IsEmptyRect(rows))
                surface->MarkDirty(rows);
            return true;
        }
        // Other operations and clips: the general compositing of the same
        // coverage, without the path.
        DirectWholePixelShape shape(inside);
        ColourSource source(s.fillStyle.colour);
        DrawPass(shape, source, false);
        return true;
    }

    bool Context2D::FillPatternOntoClear(core::Rect<int32_t> inside)
    {
        const State& s = Current();
        Matrix2D inverse, patternInverse;
        if (!s.transform.Invert(inverse) || !s.fillStyle.pattern->transform.Invert(patternInverse))
            return false;
        const DirectClearTexels& table = DirectClearTable(*this);
        if (!table.valid)
            return false;
        const bool wide = graphics::HasWidePixelPaths();
        // The source the general path would sample (it also taints the canvas for a cross-origin pattern).
        core::Ptr<Source> made = MakeSource(s.fillStyle);
        const PatternSource& source = static_cast<const PatternSource&>(*made);
        if (!IsIntegerTranslation(source.matrix) || source.width <= 0 || source.height <= 0 || source.pixels == nullptr)
        {
            // The general path over the same coverage, with the source made again.
            DirectWholePixelShape shape(inside);
            DrawPass(shape, *made, false);
            return true;
        }
        if (graphics::IsEmptyRect(inside))
            return true;
        // Each pattern row once as the bytes "source-over" leaves on
        // transparent black, then copied along the row; texels outside a
        // non-repeating axis are transparent and leave the pixels clear.
        if (patternRowScratch.Count() < 4 * uint64_t(source.width))
            patternRowScratch.Resize(4 * uint64_t(source.width));
        uint8_t* converted = patternRowScratch.Data();
        int64_t convertedRow = -1;
        const int64_t width = source.width, height = source.height;
        for (int32_t y = inside.y; y < inside.Bottom(); ++y)
        {
            int64_t j = int64_t(y) + int64_t(source.matrix.f);
            if (source.repeatY)
                j = ((j % height) + height) % height;
            else if (j < 0 || j >= height)
                continue;
            if (j != convertedRow)
            {
                DirectClearTexelRow(table, converted, source.pixels + uint64_t(j) * source.pitch, width);
                convertedRow = j;
            }
            uint8_t* pixels = surface->PixelAt(inside.x, y);
            int64_t col = int64_t(inside.x) + int64_t(source.matrix.e);
            int64_t done = 0;
            while (done < inside.width)
            {
                const int64_t rest = inside.width - done;
                int64_t start = -1, run;
                if (source.repeatX)
                {
                    start = ((col % width) + width) % width;
                    run = std::min(rest, width - start);
                }
                else if (col < 0)
                    run = std::min(rest, -col);
                else if (col < width)
                {
                    start = col;
                    run = std::min(rest, width - col);
                }
                else
                    run = rest;
                if (start >= 0)
                    DirectCopyPixels(pixels + 4 * done, converted + 4 * start, uint64_t(run), wide);
                done += run;
                col += run;
            }
        }
        surface->MarkDirty(inside);
        return true;
    }

    bool Context2D::DrawImageRows(const vyr::graphics::Image& picture, int32_t cacheKey, const Matrix2D& m, double left,
                                  double top, double right, double bottom, double x, double y, double w, double h,
                                  core::Rect<int32_t> bounds)
    {
        const State& s = Current();
        const Matrix2D& t = s.transform;
        if (!DirectDrawingAllowed() || s.clip || s.CastsShadow() || s.globalAlpha != 1 ||
            s.globalCompositeOperation != SourceOverOperation)
            return false;
        // 1:1 at a whole-pixel place: the device-to-picture matrix is a
        // whole translation and the destination's corners are whole pixels.
        if (!(t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) || !PictureSource::IsIntegerTranslation(m))
            return false;
        const double corners[4] = {x + t.e, y + t.f, x + w + t.e, y + h + t.f};
        for (const double v : corners)
            if (!(std::fabs(v) <= 1e7) || v != std::floor(v) || float(v) != v)
                return false;
        if (graphics::IsEmptyRect(bounds))
            return true;
        static const DirectOpaqueTexels opaqueTexels = DirectBuildOpaqueTexels(*this);
        if (!opaqueTexels.valid)
            return false;
        PictureSource source(*this, picture, cacheKey, m, left, top, right, bottom, s.imageSmoothingEnabled != 0, bounds,
                             scratchPicture);
        const SpanCompositor routine = SelectSpanCompositor(SourceOverOperation, false);
        const bool opaque = surface->opaque != 0;
        const uint64_t width = uint64_t(bounds.width);
        if (planeScratch.Count() < width * 5)
            planeScratch.Resize(width * 5);
        float* base = planeScratch.Data();
        const SpanPlanes planes{base, base + width, base + 2 * width, base + 3 * width};
        float* ones = base + 4 * width;
        std::fill(ones, ones + width, 1.0f);
        const int64_t e = int64_t(m.e), f = int64_t(m.f);
        // On a surface wholly clear before this drawing every pixel of the
        // bounds is still transparent black when its texel comes.
        const DirectClearTexels& clearTexels = DirectClearTable(*this);
        const bool ontoClear = surface->KnownClear() && !opaque && clearTexels.valid;
        const bool wideClear = clearTexels.integerAgrees && graphics::HasWidePixelPaths();
        static const bool opaqueCopies = [] {
            for (uint32_t c = 0; c < 256; ++c)
                if (opaqueTexels.value[c] != c)
                    return false;
            return true;
        }();
        // The columns whose texels need no clamping: one contiguous run of the source row.
        const int64_t firstInside = std::clamp<int64_t>(int64_t(source.x0) - (int64_t(bounds.x) + e), 0, bounds.width);
        const int64_t endInside =
            std::clamp<int64_t>(int64_t(source.x1) + 1 - (int64_t(bounds.x) + e), firstInside, bounds.width);
        for (int32_t row = bounds.y; row < bounds.Bottom(); ++row)
        {
            // The texels CopySpan reads, clamped to the source rectangle.
            const int64_t j = std::clamp<int64_t>(int64_t(row) + f, source.y0, source.y1);
            const uint8_t* texels = source.pixels + uint64_t(j) * source.pitch;
            uint8_t* pixels = surface->PixelAt(bounds.x, row);
            int32_t k = 0;
            while (k < bounds.width)
            {
                const uint8_t* texel = texels + 4 * std::clamp<int64_t>(int64_t(bounds.x) + k + e, source.x0, source.x1);
                if (k >= firstInside && k < endInside)
                {
                    // Onto transparent black the whole contiguous run in one pass.
                    if (ontoClear && wideClear)
                    {
                        const int64_t done = DirectClearTexelRowWide(pixels + 4 * k, texel, endInside - k);
                        DirectClearTexelRow(clearTexels, pixels + 4 * (k + done), texel + 4 * done,
                                            endInside - k - done);
                        k = int32_t(endInside);
                        continue;
                    }
                    // Opaque runs: copied when the table is the identity.
                    const int64_t run = DirectAlphaRun<true>(texel, endInside - k);
                    if (run > 0 && opaqueCopies)
                    {
                        std::memcpy(pixels + 4 * k, texel, size_t(run) * 4);
                        k += int32_t(run);
                        continue;
                    }
                    if (ontoClear && run == 0)
                    {
                        // Translucent texels onto transparent black, up to the next opaque one.
                        const int64_t r = 1 + DirectAlphaRun<false>(texel + 4, endInside - k - 1);
                        DirectClearTexelRow(clearTexels, pixels + 4 * k, texel, r);
                        k += int32_t(r);
                        continue;
                    }
                }
                if (texel[3] == 255)
                {
                    uint8_t* p = pixels + 4 * k;
                    p[0] = opaqueTexels.value[texel[0]];
                    p[1] = opaqueTexels.value[texel[1]];
                    p[2] = opaqueTexels.value[texel[2]];
                    p[3] = 255;
                    ++k;
                    continue;
                }
                // A transparent texel leaves its pixel as "source-over" does.
                if (texel[3] == 0)
                {
                    ++k;
                    continue;
                }
                // A run of translucent texels goes through the compositor.
                const int32_t start = k;
                for (++k; k < bounds.width; ++k)
                {
                    const uint8_t a = texels[4 * std::clamp<int64_t>(int64_t(bounds.x) + k + e, source.x0, source.x1) + 3];
                    if (a == 0 || a == 255)
                        break;
                }
                source.Fill(row, bounds.x + start, k - start, ones, planes);
                routine(pixels + 4 * start, planes, nullptr, k - start, 1.0f, opaque);
            }
        }
        surface->MarkDirty(bounds);
        return true;
    }
}
