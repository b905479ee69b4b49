/*
 * Fills a span with the colours of a pattern image, writing premultiplied floats times coverage
 * into separate planes. Fill answers an empty span or missing image itself and passes the rest to
 * SampleSpan. When the matrix is a plain whole-pixel shift, SampleSpan copies texels in runs;
 * otherwise it picks one of eight template instances that map pixel centres through the matrix and
 * sample nearest or bilinear. Outside a direction that doesn't repeat, the result is transparent,
 * and it is still written to the planes.
 */
#include "browser/canvas/PatternSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace browser::canvas
{
    namespace
    {
        constexpr int32_t patternTranslationLimit = 4194304;

        // Truncation; NaN and values outside 32 bits give the lowest integer.
        int32_t PatternToInt32(float value) noexcept
        {
            // The negated test catches NaN as well as values out of range, whose conversion to an
            // integer would be undefined.
            if (!(value >= -2147483648.0f && value < 2147483648.0f))
                return INT32_MIN;
            return int32_t(value);
        }

        // The % operator keeps the sign of the dividend, so -1 with size 8 gives -1 and is moved
        // up to 7. The size must be positive, which Fill checks before sampling.
        int32_t PatternWrap(int64_t i, int32_t size) noexcept
        {
            int64_t r = i % size;
            if (r < 0)
                r += size;
            return int32_t(r);
        }

        // Straight R8G8B8A8 to premultiplied floats.
        void PatternTexel(const uint8_t* pixel, float* out) noexcept
        {
            const float a = float(pixel[3]) / 255.0f;
            out[0] = float(pixel[0]) / 255.0f * a;
            out[1] = float(pixel[1]) / 255.0f * a;
            out[2] = float(pixel[2]) / 255.0f * a;
            out[3] = a;
        }

        // Overwrites the planes rather than adding to them. Scaling colour and alpha by the same k
        // keeps the result premultiplied.
        void PatternStore(const SpanPlanes& planes, int64_t i, const float* colour, float k) noexcept
        {
            planes.r[i] = colour[0] * k;
            planes.g[i] = colour[1] * k;
            planes.b[i] = colour[2] * k;
            planes.a[i] = colour[3] * k;
        }

        // The two neighbouring texels along one axis. A tap whose has flag is false lies outside
        // the image and must not be read; fraction is the weight of tap1.
        struct PatternAxis
        {
            int32_t tap0 = 0, tap1 = 0;
            bool has0 = false, has1 = false;
            float fraction = 0;
        };

        // Nearest: one tap; false for a transparent pixel.
        bool PatternNearestAxis(float u, int32_t size, bool repeat, int32_t& tap) noexcept
        {
            if (repeat)
            {
                // The floor comes first because truncation rounds towards zero: -0.25 has to
                // become -1 and wrap to the last texel, not 0.
                tap = PatternWrap(PatternToInt32(std::floor(u)), size);
                return true;
            }
            if (u < 0.0f || u >= float(size))
                return false;
            tap = PatternToInt32(std::floor(u));
            // Also rejects NaN, which passes both comparisons above and then converts to
            // INT32_MIN.
            return tap >= 0 && tap < size;
        }

        // Bilinear: two taps and the fraction; false for a transparent pixel.
        bool PatternBilinearAxis(float u, int32_t size, bool repeat, PatternAxis& axis) noexcept
        {
            // Positions outside the image are cut off sharply, even where a neighbouring tap would
            // still touch the edge texel.
            if (!repeat && (u < 0.0f || u >= float(size)))
                return false;
            // Texel centres lie at half positions, so the shift makes them whole numbers. u = 3.25
            // gives s = 2.75, taps 2 and 3, and fraction 0.75.
            const float s = u - 0.5f;
            const int32_t i0 = PatternToInt32(std::floor(s));
            axis.fraction = s - float(i0);
            if (repeat)
            {
                axis.tap0 = PatternWrap(i0, size);
                // Wrapping the second tap separately joins the seam: with size 4 and i0 = 3 it is
                // texel 0.
                axis.tap1 = PatternWrap(int64_t(i0) + 1, size);
                axis.has0 = axis.has1 = true;
            }
            else
            {
                const int64_t i1 = int64_t(i0) + 1;
                // At the edge one tap may be missing. u = 0.25 gives i0 = -1 and fraction 0.75, so
                // only texel 0 contributes, with weight 0.75.
                axis.has0 = i0 >= 0 && i0 < size;
                axis.has1 = i1 >= 0 && i1 < size;
                axis.tap0 = i0;
                axis.tap1 = int32_t(axis.has1 ? i1 : 0);
            }
            return true;
        }

        struct PatternImage
        {
            const uint8_t* pixels;
            uint64_t pitch;
            int32_t width, height;
            // The pitch is in bytes and the offsets are 64-bit, so large images don't overflow.
            // Both indices must be non-negative, since they are cast to unsigned.
            const uint8_t* At(int32_t i, int32_t j) const noexcept { return pixels + uint64_t(j) * pitch + 4 * uint64_t(i); }
        };

        // One pixel of any sampling routine: the centre mapped, sampled and
        // stored times coverage.
        template <bool smooth, bool repeatAlongX, bool repeatAlongY>
        void PatternSamplePixels(const PatternImage& image, const Matrix2D& m, int32_t y, int32_t x,
                                 const float* coverage, int64_t count, const SpanPlanes& planes) noexcept
        {
            const double py = double(float(y) + 0.5f);
            static constexpr float zero[4] = {0, 0, 0, 0};
            for (int64_t k = 0; k < count; ++k)
            {
                const double px = double(float(int64_t(x) + k) + 0.5f);
                // The matrix takes surface pixels to image positions. The sum is formed in double
                // and rounded to float once.
                const float u = float((py * m.c + px * m.a) + m.e);
                const float v = float((py * m.d + px * m.b) + m.f);
                if constexpr (!smooth)
                {
                    int32_t i, j;
                    // If the first axis fails, j is never set, but then neither index is read.
                    if (!PatternNearestAxis(u, image.width, repeatAlongX, i) ||
                        !PatternNearestAxis(v, image.height, repeatAlongY, j))
                    {
                        PatternStore(planes, k, zero, coverage[k]);
                        continue;
                    }
                    float colour[4];
                    PatternTexel(image.At(i, j), colour);
                    PatternStore(planes, k, colour, coverage[k]);
                }
                else
                {
                    PatternAxis ax, ay;
                    if (!PatternBilinearAxis(u, image.width, repeatAlongX, ax) ||
                        !PatternBilinearAxis(v, image.height, repeatAlongY, ay))
                    {
                        PatternStore(planes, k, zero, coverage[k]);
                        continue;
                    }
                    const float fx = ax.fraction, fy = ay.fraction;
                    // The order matches the bits of tap below: bit 0 picks the column, bit 1 the
                    // row. fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125, which add up
                    // to 1.
                    const float weights[4] = {(1 - fy) * (1 - fx), (1 - fy) * fx, (1 - fx) * fy, fy * fx};
                    const bool hasX[2] = {ax.has0, ax.has1};
                    const bool hasY[2] = {ay.has0, ay.has1};
                    const int32_t tapX[2] = {ax.tap0, ax.tap1};
                    const int32_t tapY[2] = {ay.tap0, ay.tap1};
                    float sum[4] = {0, 0, 0, 0};
                    for (int tap = 0; tap < 4; ++tap)
                    {
                        const int sx = tap & 1, sy = tap >> 1;
                        // Missing taps count as transparent, and the other weights are not raised
                        // to make up for them, so edges fade. Taps of zero weight are not fetched.
                        if (!hasX[sx] || !hasY[sy] || !(weights[tap] > 0.0f))
                            continue;
                        float colour[4];
                        PatternTexel(image.At(tapX[sx], tapY[sy]), colour);
                        for (int ch = 0; ch < 4; ++ch)
                        {
                            const float product = weights[tap] * colour[ch];
                            sum[ch] = sum[ch] + product;
                        }
                    }
                    PatternStore(planes, k, sum, coverage[k]);
                }
            }
        }

        using PatternRoutine = void (*)(const PatternImage&, const Matrix2D&, int32_t, int32_t, const float*, int64_t,
                                        const SpanPlanes&) noexcept;

        // Indexed by repeatY + 2 repeatX + 4 smoothing.
        constexpr PatternRoutine patternRoutines[8] = {
            PatternSamplePixels<false, false, false>, PatternSamplePixels<false, false, true>,
            PatternSamplePixels<false, true, false>,  PatternSamplePixels<false, true, true>,
            PatternSamplePixels<true, false, false>,  PatternSamplePixels<true, false, true>,
            PatternSamplePixels<true, true, false>,   PatternSamplePixels<true, true, true>,
        };
    }

    bool IsIntegerTranslation(const Matrix2D& m) noexcept
    {
        // NaN fails the equalities; an infinite offset equals its own floor but fails the limit.
        return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == std::floor(m.e) && m.f == std::floor(m.f) &&
               std::fabs(m.e) < patternTranslationLimit && std::fabs(m.f) < patternTranslationLimit;
    }

    void Context2D::PatternSource::Fill(int32_t y, int32_t x, int32_t n, const float* coverage,
                                        const SpanPlanes& planes)
    {
        if (n <= 0)
            return;
        if (width <= 0 || height <= 0 || pixels == nullptr)
        {
            static constexpr float transparent[4] = {0, 0, 0, 0};
            ColourSpan(transparent, coverage, n, planes);
            return;
        }
        SampleSpan(repeatX != 0, repeatY != 0, y, x, coverage, n, planes);
    }

    void Context2D::PatternSource::SampleSpan(bool repeatAlongX, bool repeatAlongY, int32_t y, int32_t x,
                                              const float* coverage, int32_t count,
                                              const SpanPlanes& planes) const noexcept
    {
        // Smoothing isn't consulted: under a whole-pixel shift the bilinear fraction is 0, leaving
        // one texel at full weight. Widening before std::abs matters for INT32_MIN, whose
        // magnitude doesn't fit 32 bits.
        if (IsIntegerTranslation(matrix) && std::abs(int64_t(y)) < patternTranslationLimit &&
            std::abs(int64_t(x)) < patternTranslationLimit && count < patternTranslationLimit)
        {
            SampleTranslated(repeatAlongX, repeatAlongY, y, x, coverage, count, planes);
            return;
        }
        // The sampling works in 64-bit offsets throughout, so one routine
        // serves images of every size.
        const PatternImage image{pixels, pitch, width, height};
        // Smoothing with repeat along x alone gives 0 + 2 + 4 = 6, the instance <true, true,
        // false>.
        const int index = int(repeatAlongY) + 2 * int(repeatAlongX) + 4 * int(smoothing != 0);
        patternRoutines[index](image, matrix, y, x, coverage, count, planes);
    }

    void Context2D::PatternSource::SampleTranslated(bool repeatAlongX, bool repeatAlongY, int32_t y, int32_t x,
                                                    const float* coverage, int32_t count,
                                                    const SpanPlanes& planes) const noexcept
    {
        static constexpr float transparent[4] = {0, 0, 0, 0};
        int64_t row = int64_t(y) + int64_t(matrix.f);
        if (repeatAlongY)
            row = PatternWrap(row, height);
        else if (row < 0 || row >= height)
        {
            ColourSpanTail(transparent, coverage, count, planes);
            return;
        }
        const uint8_t* rowPixels = pixels + uint64_t(row) * pitch;
        int64_t col = int64_t(x) + int64_t(matrix.e);
        int64_t done = 0;
        while (done < count)
        {
            const int64_t rest = count - done;
            int64_t run;
            // Stays -1 for a run outside the image, which is then written as transparent.
            int64_t start = -1;
            if (repeatAlongX)
            {
                start = PatternWrap(col, width);
                // A run stops at the image's right edge. With width 4, column 6 and 10 pixels, the
                // first run starts at texel 2 and takes 2, followed by two runs of 4.
                run = std::min<int64_t>(rest, width - start);
            }
            else if (col < 0)
                run = std::min<int64_t>(rest, -col);
            else if (col < width)
            {
                start = col;
                run = std::min<int64_t>(rest, width - col);
            }
            else
                run = rest;
            if (start < 0)
                ColourSpanTail(transparent, coverage + done, run, planes.Advanced(done));
            else
                for (int64_t k = 0; k < run; ++k)
                {
                    float colour[4];
                    PatternTexel(rowPixels + 4 * uint64_t(start + k), colour);
                    PatternStore(planes, done + k, colour, coverage[done + k]);
                }
            // Whichever case applied, run is at least 1, so the loop ends.
            done += run;
            col += run;
        }
    }
}
