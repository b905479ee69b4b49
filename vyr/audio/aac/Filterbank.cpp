#include "vyr/audio/aac/AACDecoder.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <xmmintrin.h>

namespace vyr::audio::aac
{
    void ImdctSetup(uint32_t n, ImdctTables& out) noexcept
    {
        out.n = n;
        const uint32_t half = n / 2;
        uint32_t bits = 0;
        while ((1u << bits) < half)
            ++bits;
        for (uint32_t k = 0; k < half; ++k)
        {
            const double theta = (k + 0.125) * std::numbers::pi / n;
            out.twiddle[k] = Complex{float(std::cos(theta)), float(-std::sin(theta))};
            uint32_t r = 0;
            for (uint32_t b = 0; b < bits; ++b)
                r |= ((k >> b) & 1u) << (bits - 1 - b);
            out.reverse[k] = uint16_t(r);
        }
        for (uint32_t k = 0; k < n / 4; ++k)
        {
            const double phi = 2.0 * std::numbers::pi * k / half;
            out.fft[k] = Complex{float(std::cos(phi)), float(-std::sin(phi))};
        }
        for (uint32_t span = 4; span < half; span *= 2)
            for (uint32_t j = 0; j < span; ++j)
            {
                out.stageRe[span - 4 + j] = out.fft[j * (half / (2 * span))].re;
                out.stageIm[span - 4 + j] = out.fft[j * (half / (2 * span))].im;
            }
    }

    void QuarterTransform(const ImdctTables& setup, const float* input, float* output, Complex* scratch) noexcept
    {
        const uint32_t n = setup.n;
        const uint32_t half = n / 2;
        // The scratch holds the real parts, then the imaginary parts, so that butterflies run
        // four at a time.
        float* zr = reinterpret_cast<float*>(scratch);
        float* zi = zr + half;
        for (uint32_t k = 0; k < half; ++k)
        {
            const float a = input[2 * k], b = input[n - 1 - 2 * k];
            const Complex w = setup.twiddle[k];
            zr[setup.reverse[k]] = a * w.re - b * w.im;
            zi[setup.reverse[k]] = a * w.im + b * w.re;
        }
        // The first two stages have the twiddles 1 and -i: sums, differences and swaps only.
        for (uint32_t s = 0; s < half; s += 4)
        {
            const float r0 = zr[s] + zr[s + 1], i0 = zi[s] + zi[s + 1];
            const float r1 = zr[s] - zr[s + 1], i1 = zi[s] - zi[s + 1];
            const float r2 = zr[s + 2] + zr[s + 3], i2 = zi[s + 2] + zi[s + 3];
            const float r3 = zr[s + 2] - zr[s + 3], i3 = zi[s + 2] - zi[s + 3];
            zr[s] = r0 + r2, zi[s] = i0 + i2;
            zr[s + 2] = r0 - r2, zi[s + 2] = i0 - i2;
            // The fourth point times -i.
            zr[s + 1] = r1 + i3, zi[s + 1] = i1 - r3;
            zr[s + 3] = r1 - i3, zi[s + 3] = i1 + r3;
        }
        for (uint32_t span = 4; span < half; span *= 2)
        {
            const float* tr = setup.stageRe + span - 4;
            const float* ti = setup.stageIm + span - 4;
            for (uint32_t start = 0; start < half; start += 2 * span)
            {
                float* lr = zr + start;
                float* li = zi + start;
                float* hr = lr + span;
                float* hi = li + span;
                for (uint32_t j = 0; j < span; j += 4)
                {
                    const __m128 wr = _mm_loadu_ps(tr + j), wi = _mm_loadu_ps(ti + j);
                    const __m128 xr = _mm_loadu_ps(hr + j), xi = _mm_loadu_ps(hi + j);
                    const __m128 vr = _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi));
                    const __m128 vi = _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr));
                    const __m128 ar = _mm_loadu_ps(lr + j), ai = _mm_loadu_ps(li + j);
                    _mm_storeu_ps(hr + j, _mm_sub_ps(ar, vr));
                    _mm_storeu_ps(hi + j, _mm_sub_ps(ai, vi));
                    _mm_storeu_ps(lr + j, _mm_add_ps(ar, vr));
                    _mm_storeu_ps(li + j, _mm_add_ps(ai, vi));
                }
            }
        }
        for (uint32_t k = 0; k < half; ++k)
        {
            const Complex w = setup.twiddle[k];
            const float cr = zr[k], ci = zi[k];
            output[2 * k] = cr * w.re - ci * w.im;
            output[n - 1 - 2 * k] = -(cr * w.im + ci * w.re);
        }
    }

    void WindowBlock(const SharedTables& tables, uint32_t sequence, uint32_t rising, uint32_t falling,
                     float* x) noexcept
    {
        const float* lp = tables.longWindow[rising];
        const float* lc = tables.longWindow[falling];
        const float* sp = tables.shortWindow[rising];
        const float* sc = tables.shortWindow[falling];
        switch (sequence)
        {
        case OnlyLong:
            for (uint32_t n = 0; n < 1024; ++n)
                x[n] *= lp[n];
            for (uint32_t n = 0; n < 1024; ++n)
                x[1024 + n] *= lc[1023 - n];
            break;
        case LongStart:
            for (uint32_t n = 0; n < 1024; ++n)
                x[n] *= lp[n];
            for (uint32_t n = 0; n < 128; ++n)
                x[1472 + n] *= sc[127 - n];
            std::memset(x + 1600, 0, 448 * sizeof(float));
            break;
        case LongStop:
            std::memset(x, 0, 448 * sizeof(float));
            for (uint32_t n = 0; n < 128; ++n)
                x[448 + n] *= sp[n];
            for (uint32_t n = 0; n < 1024; ++n)
                x[1024 + n] *= lc[1023 - n];
            break;
        default:
            break;
        }
    }

    void RunFilterbank(const SharedTables& tables, const IcsInfo& ics, uint32_t previousShape, const float* spectrum,
                       float* overlap, float* output) noexcept
    {
        alignas(32) float x[2048];
        alignas(32) float u[1024];
        alignas(16) Complex scratch[512];
        if (ics.windowSequence != EightShort)
        {
            QuarterTransform(tables.imdct1024, spectrum, u, scratch);
            constexpr float scale = 1.0f / 1024.0f;
            for (uint32_t n = 0; n < 512; ++n)
                x[n] = u[512 + n] * scale;
            for (uint32_t m = 0; m < 1024; ++m)
                x[512 + m] = -u[1023 - m] * scale;
            for (uint32_t m = 0; m < 512; ++m)
                x[1536 + m] = -u[m] * scale;
            WindowBlock(tables, ics.windowSequence, previousShape, ics.windowShape, x);
        }
        else
        {
            std::memset(x, 0, sizeof x);
            const float* f = tables.shortWindow[ics.windowShape];
            constexpr float scale = 1.0f / 128.0f;
            for (uint32_t w = 0; w < 8; ++w)
            {
                QuarterTransform(tables.imdct128, spectrum + 128 * w, u, scratch);
                const float* r = tables.shortWindow[w == 0 ? previousShape : ics.windowShape];
                float* b = x + 448 + 128 * w;
                for (uint32_t n = 0; n < 64; ++n)
                    b[n] += u[64 + n] * scale * r[n];
                for (uint32_t n = 64; n < 128; ++n)
                    b[n] -= u[191 - n] * scale * r[n];
                for (uint32_t n = 128; n < 192; ++n)
                    b[n] -= u[191 - n] * scale * f[255 - n];
                for (uint32_t n = 192; n < 256; ++n)
                    b[n] -= u[n - 192] * scale * f[255 - n];
            }
        }
        for (uint32_t n = 0; n < 1024; ++n)
        {
            output[n] = overlap[n] + x[n];
            overlap[n] = x[1024 + n];
        }
    }

    void FilterbankChannel(const Decoder& decoder, ChannelState& state, const ChannelStream& stream,
                           float* output) noexcept
    {
        RunFilterbank(*decoder.tables, stream.ics, state.previousShape, stream.spectrum, state.overlap, output);
        state.previousShape = stream.ics.windowShape;
        if (state.ltpHistory.Count() == 3072)
        {
            float* h = state.ltpHistory.Data();
            std::memmove(h, h + 1024, 1024 * sizeof(float));
            std::memcpy(h + 1024, output, 1024 * sizeof(float));
            std::memcpy(h + 2048, state.overlap, 1024 * sizeof(float));
        }
    }

    void ForwardMdct(const SharedTables& tables, const float* x, float* lines) noexcept
    {
        alignas(32) float u[1024];
        alignas(16) Complex scratch[512];
        for (uint32_t n = 0; n < 512; ++n)
        {
            u[n] = -x[1535 - n] - x[1536 + n];
            u[512 + n] = x[n] - x[1023 - n];
        }
        QuarterTransform(tables.imdct1024, u, lines, scratch);
        for (uint32_t k = 0; k < 1024; ++k)
            lines[k] *= 2.0f;
    }
}
