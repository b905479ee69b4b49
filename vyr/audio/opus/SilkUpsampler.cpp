#include "vyr/audio/opus/SilkUpsampler.h"

#include "vyr/audio/opus/SilkUpsamplerFilters.h"

#include <cstring>
#include <emmintrin.h>

namespace vyr::audio::opus
{
    namespace
    {
        struct Prototype
        {
            uint32_t factor;
            uint32_t length;
            const int16_t* taps;
        };

        constexpr Prototype Prototypes[3] = {
            {6, 384, silk::UpsamplerPrototype8k},
            {4, 240, silk::UpsamplerPrototype12k},
            {3, 192, silk::UpsamplerPrototype16k},
        };

        SilkUpsampler::FilterTables BuildTables()
        {
            SilkUpsampler::FilterTables tables{};
            for (int b = 0; b < 3; ++b)
            {
                const Prototype& p = Prototypes[b];
                const uint32_t taps = (p.length + p.factor - 1) / p.factor;
                tables.taps[b] = taps;
                for (uint32_t j = 0; j < p.factor; ++j)
                    for (uint32_t k = 0; k < taps; ++k)
                    {
                        const uint32_t index = j + p.factor * k;
                        tables.banks[b][j * taps + k] = index < p.length ? float(p.taps[index]) / 32767.0f : 0.0f;
                    }
                for (uint32_t j = 0; j < p.factor; ++j)
                    for (uint32_t k = 0; k < taps; ++k)
                        tables.reversed[b][j * taps + k] = tables.banks[b][j * taps + taps - 1 - k];
            }
            return tables;
        }

        // The sums of two vectors' lanes, in lanes 0 and 1.
        inline __m128 SumPairs(__m128 a, __m128 b) noexcept
        {
            const __m128 s = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
            return _mm_add_ps(s, _mm_movehl_ps(s, s));
        }

        // count outputs of every phase, from input samples whose window of Taps starts at
        // window[i] (oldest first). Phases of up to four use two sets of sums, so that more
        // additions are in flight at once.
        template <uint32_t Factor, uint32_t Taps>
        void Interpolate(const float* reversed, const float* window, uint32_t count, float* output,
                         uint32_t stride) noexcept
        {
            static_assert(Taps % 8 == 0 || Taps % 4 == 0);
            constexpr uint32_t Sets = Factor <= 4 && Taps % 8 == 0 ? 2 : 1;
            for (uint32_t i = 0; i < count; ++i)
            {
                const float* x = window + i;
                __m128 sum[Sets][Factor];
                for (uint32_t s = 0; s < Sets; ++s)
                    for (uint32_t j = 0; j < Factor; ++j)
                        sum[s][j] = _mm_setzero_ps();
                for (uint32_t m = 0; m < Taps; m += 4 * Sets)
                    for (uint32_t s = 0; s < Sets; ++s)
                    {
                        const __m128 v = _mm_loadu_ps(x + m + 4 * s);
                        for (uint32_t j = 0; j < Factor; ++j)
                            sum[s][j] = _mm_add_ps(sum[s][j], _mm_mul_ps(v, _mm_load_ps(reversed + j * Taps + m + 4 * s)));
                    }
                __m128 total[Factor];
                for (uint32_t j = 0; j < Factor; ++j)
                    total[j] = Sets == 2 ? _mm_add_ps(sum[0][j], sum[Sets - 1][j]) : sum[0][j];
                for (uint32_t j = 0; j < Factor; j += 2)
                {
                    const __m128 pair = SumPairs(total[j], total[j + 1 < Factor ? j + 1 : j]);
                    output[0] = _mm_cvtss_f32(pair);
                    output += stride;
                    if (j + 1 < Factor)
                    {
                        output[0] = _mm_cvtss_f32(_mm_shuffle_ps(pair, pair, 1));
                        output += stride;
                    }
                }
            }
        }
    }

    const SilkUpsampler::FilterTables& SilkUpsampler::BuildFilterTables()
    {
        static const FilterTables tables = BuildTables();
        return tables;
    }

    void SilkUpsampler::Configure(uint32_t internalRate)
    {
        const FilterTables& tables = BuildFilterTables();
        const int bank = internalRate == 8000 ? 0 : internalRate == 12000 ? 1 : 2;
        factor = Prototypes[bank].factor;
        taps = tables.taps[bank];
        coefficients = tables.banks[bank];
        reversed = tables.reversed[bank];
        std::memset(upsamplerHistory, 0, sizeof upsamplerHistory);
    }

    void SilkUpsampler::Process(const float* input, uint32_t count, float* output, uint32_t stride) noexcept
    {
        constexpr uint32_t BlockSize = 320;
        float work[64 + BlockSize];
        float* history = upsamplerHistory + 64 - taps;
        while (count > 0)
        {
            const uint32_t n = count < BlockSize ? count : BlockSize;
            std::memcpy(work, history, taps * sizeof(float));
            std::memcpy(work + taps, input, n * sizeof(float));
            // The window of output i ends at its newest input, work[taps + i].
            const float* window = work + 1;
            if (factor == 6 && taps == 64)
                Interpolate<6, 64>(reversed, window, n, output, stride);
            else if (factor == 4 && taps == 60)
                Interpolate<4, 60>(reversed, window, n, output, stride);
            else if (factor == 3 && taps == 64)
                Interpolate<3, 64>(reversed, window, n, output, stride);
            else
            {
                // Any other bank (none before Configure: silence), one sum at a time.
                float* out = output;
                for (uint32_t i = 0; i < n; ++i)
                    for (uint32_t j = 0; j < factor; ++j, out += stride)
                    {
                        float sum = 0;
                        for (uint32_t k = 0; k < taps; ++k)
                            sum += window[i + k] * reversed[j * taps + k];
                        *out = sum;
                    }
            }
            output += n * factor * stride;
            std::memcpy(history, work + n, taps * sizeof(float));
            input += n;
            count -= n;
        }
    }
}
