#include "vyr/audio/vorbis/VorbisDecoder.h"

#include <cmath>

#include <emmintrin.h>

namespace vyr::audio::vorbis
{
    void Imdct::Prepare(uint32_t blockSize)
    {
        const double pi = 3.14159265358979323846;
        n = blockSize;
        const uint32_t quarter = blockSize / 4;
        twiddles.Resize(2 * uint64_t(quarter));
        for (uint32_t i = 0; i < quarter; ++i)
        {
            const double theta = 2.0 * pi * (double(i) + 0.125) / double(blockSize);
            twiddles[2 * i] = float(std::cos(theta));
            twiddles[2 * i + 1] = float(-std::sin(theta));
        }
        fftTwiddles.Resize(2 * uint64_t(blockSize / 8));
        for (uint32_t i = 0; i < blockSize / 8; ++i)
        {
            const double phi = 2.0 * pi * double(i) / double(quarter);
            fftTwiddles[2 * i] = float(std::cos(phi));
            fftTwiddles[2 * i + 1] = float(-std::sin(phi));
        }
        // Stage of span s: twiddle j of fftTwiddles at j x (quarter / s), for j below s / 2.
        stageTwiddles.Clear();
        for (uint32_t span = 4; span <= quarter; span *= 2)
        {
            const uint32_t halfSpan = span / 2;
            const uint32_t stride = quarter / span;
            for (uint32_t part = 0; part < 2; ++part)
                for (uint32_t j = 0; j < halfSpan; ++j)
                {
                    const float w = fftTwiddles[2 * j * stride + part];
                    stageTwiddles.PushBack(w);
                    stageTwiddles.PushBack(w);
                }
        }
        uint32_t bits = 0;
        while ((1u << bits) < quarter)
            ++bits;
        bitReversal.Resize(quarter);
        for (uint32_t i = 0; i < quarter; ++i)
        {
            uint32_t reversed = 0;
            for (uint32_t b = 0; b < bits; ++b)
                if ((i & (1u << b)) != 0)
                    reversed |= 1u << (bits - 1 - b);
            bitReversal[i] = uint16_t(reversed);
        }
        const uint32_t half = blockSize / 2;
        windowSlope.Resize(half);
        for (uint32_t i = 0; i < half; ++i)
        {
            const double s = std::sin((double(i) + 0.5) / double(half) * pi / 2.0);
            windowSlope[i] = float(std::sin(pi / 2.0 * s * s));
        }
    }

    void Imdct::Transform(float* spectrum, float* scratch) const noexcept
    {
        const uint32_t half = n / 2;
        const uint32_t quarter = n / 4;
        const float* tw = twiddles.Data();
        const uint16_t* reversal = bitReversal.Data();
        for (uint32_t i = 0; i < quarter; ++i)
        {
            const float x = spectrum[2 * i];
            const float y = spectrum[half - 1 - 2 * i];
            const float c = tw[2 * i];
            const float s = tw[2 * i + 1];
            float* target = scratch + 2 * uint32_t(reversal[i]);
            target[0] = c * x - s * y;
            target[1] = c * y + s * x;
        }
        // Span 2: the one twiddle of the stage, as every later stage computes it.
        const float wr0 = fftTwiddles.IsEmpty() ? 1.0f : fftTwiddles[0];
        const float wi0 = fftTwiddles.IsEmpty() ? 0.0f : fftTwiddles[1];
        for (uint32_t group = 0; group + 1 < quarter; group += 2)
        {
            float* a = scratch + 2 * group;
            float* b = a + 2;
            const float vr = b[0] * wr0 - b[1] * wi0;
            const float vi = b[0] * wi0 + b[1] * wr0;
            b[0] = a[0] - vr;
            b[1] = a[1] - vi;
            a[0] += vr;
            a[1] += vi;
        }
        // Wider spans two butterflies at a time. The same products, sums and differences as one at
        // a time (the imaginary part's two products are added in the other order, which is exact),
        // so the results are the same to the bit.
        const __m128 negateReal = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
        const float* stage = stageTwiddles.Data();
        for (uint32_t span = 4; span <= quarter; span *= 2)
        {
            const uint32_t halfSpan = span / 2;
            const float* real = stage;
            const float* imaginary = stage + 2 * halfSpan;
            for (uint32_t group = 0; group < quarter; group += span)
            {
                float* a = scratch + 2 * group;
                float* b = a + 2 * halfSpan;
                for (uint32_t j = 0; j < halfSpan; j += 2)
                {
                    const __m128 x = _mm_loadu_ps(a + 2 * j);
                    const __m128 y = _mm_loadu_ps(b + 2 * j);
                    // (br wr, bi wr) and (bi wi, br wi) per butterfly.
                    const __m128 direct = _mm_mul_ps(y, _mm_loadu_ps(real + 2 * j));
                    const __m128 crossed =
                        _mm_mul_ps(_mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1)), _mm_loadu_ps(imaginary + 2 * j));
                    const __m128 v = _mm_add_ps(direct, _mm_xor_ps(crossed, negateReal));
                    _mm_storeu_ps(b + 2 * j, _mm_sub_ps(x, v));
                    _mm_storeu_ps(a + 2 * j, _mm_add_ps(x, v));
                }
            }
            stage += 4 * halfSpan;
        }
        for (uint32_t i = 0; i < quarter; ++i)
        {
            const float d = scratch[2 * i];
            const float f = scratch[2 * i + 1];
            const float c = tw[2 * i];
            const float s = tw[2 * i + 1];
            spectrum[2 * i] = c * d - s * f;
            spectrum[half - 1 - 2 * i] = -(c * f + s * d);
        }
    }
}
