#include "vyr/audio/opus/SilkUpsampler.h"

#include "vyr/audio/opus/SilkUpsamplerFilters.h"

#include <cstring>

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
            }
            return tables;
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
            for (uint32_t i = 0; i < n; ++i)
            {
                // x[i - k] is work[taps + i - k].
                const float* newest = work + taps + i;
                for (uint32_t j = 0; j < factor; ++j)
                {
                    const float* c = coefficients + j * taps;
                    float sum = 0;
                    for (uint32_t k = 0; k < taps; ++k)
                        sum += newest[-int32_t(k)] * c[k];
                    *output = sum;
                    output += stride;
                }
            }
            std::memcpy(history, work + n, taps * sizeof(float));
            input += n;
            count -= n;
        }
    }
}
