/*
 * Raises decoded speech at 8, 12 or 16 kHz to 48 kHz with a polyphase FIR filter: each input
 * sample yields 6, 4 or 3 outputs, one from each phase of a longer prototype filter. The
 * coefficient tables are built once and shared by all upsamplers, while the last 64 input samples
 * belong to each object. Configure picks the tables and clears that history, so it comes before
 * Process. Process puts the history in front of each block of input, runs an SSE or AVX kernel
 * over it and saves the newest 64 samples for the next call.
 */
#include "vyr/audio/opus/SilkUpsampler.h"

#include "vyr/audio/opus/SilkUpsamplerFilters.h"

#include <cstring>
#include <immintrin.h>

namespace vyr::audio::opus
{
    namespace
    {
        // A low-pass filter designed at the output rate. Its taps are interleaved by phase: phase
        // j owns taps j, j + factor, j + 2 x factor and so on.
        struct Prototype
        {
            uint32_t factor;
            uint32_t length;
            const int16_t* taps;
        };

        // The position here is the bank number that BuildTables fills and Configure selects, so
        // the order must stay 8, 12, 16 kHz. Each factor is 48 divided by the rate in kHz.
        constexpr Prototype Prototypes[3] = {
            {6, 384, silk::UpsamplerPrototype8k},
            {4, 240, silk::UpsamplerPrototype12k},
            {3, 192, silk::UpsamplerPrototype16k},
        };

        // Must stay a multiple of 8, because the kernels step through a row eight coefficients at
        // a time with no remainder loop.
        constexpr uint32_t Padded = 64;
        // The phases come to 64, 60 and 64 coefficients. A longer phase would lose its oldest
        // coefficients in the reversed table.
        static_assert((384 + 5) / 6 <= Padded && (240 + 3) / 4 <= Padded && (192 + 2) / 3 <= Padded,
                      "every phase fits the padded length");

        SilkUpsampler::FilterTables BuildTables()
        {
            // Zeroed first, since the 60-coefficient phases of 12 kHz leave the first 4 places of
            // their reversed rows unwritten, and those must add nothing to the sum.
            SilkUpsampler::FilterTables tables{};
            for (int b = 0; b < 3; ++b)
            {
                const Prototype& p = Prototypes[b];
                const uint32_t taps = (p.length + p.factor - 1) / p.factor;
                tables.taps[b] = taps;
                for (uint32_t j = 0; j < p.factor; ++j)
                    for (uint32_t k = 0; k < taps; ++k)
                    {
                        // With factor 4, coefficient 3 of phase 2 is prototype tap 2 + 4 x 3 = 14.
                        // Places past the prototype's end, possible when its length is no multiple
                        // of the factor, become 0.
                        const uint32_t index = j + p.factor * k;
                        tables.banks[b][j * taps + k] = index < p.length ? float(p.taps[index]) / 32767.0f : 0.0f;
                    }
                // Coefficient k (of input i - k) goes to Padded - 1 - k.
                for (uint32_t j = 0; j < p.factor; ++j)
                    for (uint32_t k = 0; k < taps && k < Padded; ++k)
                        tables.reversed[b][j * Padded + Padded - 1 - k] = tables.banks[b][j * taps + k];
            }
            // Needed before the feature query in case a static constructor gets here before the
            // runtime has detected the CPU.
            __builtin_cpu_init();
            tables.wide = __builtin_cpu_supports("avx");
            return tables;
        }

        // The sums of two vectors' lanes, in lanes 0 and 1.
        inline __m128 SumPairs(__m128 a, __m128 b) noexcept
        {
            // The unpacks interleave a and b, so s holds a0+a2, b0+b2, a1+a3, b1+b3; adding its
            // upper half to its lower leaves the sum of a in lane 0 and that of b in lane 1.
            const __m128 s = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
            return _mm_add_ps(s, _mm_movehl_ps(s, s));
        }

        // Writes the Factor sums, each the total of its two sets of four.
        template <uint32_t Factor>
        inline float* Store(const __m128 (&low)[Factor], const __m128 (&high)[Factor], float* output,
                            uint32_t stride) noexcept
        {
            __m128 total[Factor];
            #pragma GCC unroll 8
            for (uint32_t j = 0; j < Factor; ++j)
                total[j] = _mm_add_ps(low[j], high[j]);
            #pragma GCC unroll 8
            for (uint32_t j = 0; j < Factor; j += 2)
            {
                // Phases are reduced two at a time. With factor 3 the last phase is paired with
                // itself and lane 1 is dropped, so exactly Factor values are written.
                const __m128 pair = SumPairs(total[j], total[j + 1 < Factor ? j + 1 : j]);
                output[0] = _mm_cvtss_f32(pair);
                output += stride;
                if (j + 1 < Factor)
                {
                    output[0] = _mm_cvtss_f32(_mm_shuffle_ps(pair, pair, 1));
                    output += stride;
                }
            }
            return output;
        }

        // count inputs' outputs of every phase; the window of input i is window[i] to
        // window[i + Padded - 1], oldest first. Each phase sums in two sets of four lanes, eight
        // coefficients a step: the sets of even and odd steps of four. The loops over phases and
        // steps are unrolled so that the sums stay in registers.
        template <uint32_t Factor>
        void Interpolate(const float* reversed, const float* window, uint32_t count, float* output,
                         uint32_t stride) noexcept
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                const float* x = window + i;
                __m128 low[Factor];
                __m128 high[Factor];
                #pragma GCC unroll 8
                for (uint32_t j = 0; j < Factor; ++j)
                    low[j] = high[j] = _mm_setzero_ps();
                #pragma GCC unroll 8
                for (uint32_t m = 0; m < Padded; m += 8)
                {
                    // The window moves by one float per input, so these loads cannot assume
                    // alignment. The loaded samples serve all phases before the next step.
                    const __m128 v0 = _mm_loadu_ps(x + m);
                    const __m128 v1 = _mm_loadu_ps(x + m + 4);
                    #pragma GCC unroll 8
                    for (uint32_t j = 0; j < Factor; ++j)
                    {
                        low[j] = _mm_add_ps(low[j], _mm_mul_ps(v0, _mm_loadu_ps(reversed + j * Padded + m)));
                        high[j] = _mm_add_ps(high[j], _mm_mul_ps(v1, _mm_loadu_ps(reversed + j * Padded + m + 4)));
                    }
                }
                output = Store<Factor>(low, high, output, stride);
            }
        }

        // The same sums with both sets in one register of eight.
        template <uint32_t Factor>
        __attribute__((target("avx"))) void InterpolateWide(const float* reversed, const float* window, uint32_t count,
                                                             float* output, uint32_t stride) noexcept
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                const float* x = window + i;
                __m256 sum[Factor];
                #pragma GCC unroll 8
                for (uint32_t j = 0; j < Factor; ++j)
                    sum[j] = _mm256_setzero_ps();
                #pragma GCC unroll 8
                for (uint32_t m = 0; m < Padded; m += 8)
                {
                    const __m256 v = _mm256_loadu_ps(x + m);
                    #pragma GCC unroll 8
                    for (uint32_t j = 0; j < Factor; ++j)
                        sum[j] = _mm256_add_ps(sum[j], _mm256_mul_ps(v, _mm256_loadu_ps(reversed + j * Padded + m)));
                }
                __m128 low[Factor];
                __m128 high[Factor];
                #pragma GCC unroll 8
                for (uint32_t j = 0; j < Factor; ++j)
                {
                    // Lanes 0 to 3 and 4 to 7 match the two sets of Interpolate, so both kernels
                    // add in the same order and share Store.
                    low[j] = _mm256_castps256_ps128(sum[j]);
                    high[j] = _mm256_extractf128_ps(sum[j], 1);
                }
                output = Store<Factor>(low, high, output, stride);
            }
            // Clears the upper register halves, so that SSE code run afterwards pays no transition
            // penalty.
            _mm256_zeroupper();
        }

        template <uint32_t Factor>
        void Run(bool wide, const float* reversed, const float* window, uint32_t count, float* output,
                 uint32_t stride) noexcept
        {
            if (wide)
                InterpolateWide<Factor>(reversed, window, count, output, stride);
            else
                Interpolate<Factor>(reversed, window, count, output, stride);
        }
    }

    const SilkUpsampler::FilterTables& SilkUpsampler::BuildFilterTables()
    {
        // Built on the first call, with initialisation that is thread-safe in C++. Upsamplers keep
        // pointers into this object and do not own them.
        static const FilterTables tables = BuildTables();
        return tables;
    }

    void SilkUpsampler::Configure(uint32_t internalRate)
    {
        const FilterTables& tables = BuildFilterTables();
        // The rate is in Hz here, and any value other than 8000 or 12000 selects the 16 kHz bank.
        const int bank = internalRate == 8000 ? 0 : internalRate == 12000 ? 1 : 2;
        factor = Prototypes[bank].factor;
        taps = tables.taps[bank];
        coefficients = tables.banks[bank];
        reversed = tables.reversed[bank];
        wide = tables.wide;
        // Samples of an earlier stream or rate must not run into the new one; the filter starts
        // from silence.
        std::memset(upsamplerHistory, 0, sizeof upsamplerHistory);
    }

    void SilkUpsampler::Process(const float* input, uint32_t count, float* output, uint32_t stride) noexcept
    {
        // Bounds the stack buffer; longer input is handled in several rounds. 320 samples are 20
        // ms at 16 kHz and give 960 outputs.
        constexpr uint32_t BlockSize = 320;
        // The 64 samples before the block, then the block.
        float work[Padded + BlockSize];
        while (count > 0)
        {
            const uint32_t n = count < BlockSize ? count : BlockSize;
            std::memcpy(work, upsamplerHistory, sizeof upsamplerHistory);
            std::memcpy(work + Padded, input, n * sizeof(float));
            // The window of input i ends with it, at work[Padded + i].
            const float* window = work + 1;
            // The factor becomes a template argument so the kernels' phase loops have a fixed
            // length. A new factor in Prototypes needs its own branch here.
            if (factor == 6)
                Run<6>(wide, reversed, window, n, output, stride);
            else if (factor == 4)
                Run<4>(wide, reversed, window, n, output, stride);
            else if (factor == 3)
                Run<3>(wide, reversed, window, n, output, stride);
            else
            {
                // Before Configure: silence.
                float* out = output;
                for (uint32_t i = 0; i < n * factor; ++i, out += stride)
                    *out = 0;
            }
            // Stride counts floats between outputs of one channel; with 2, the samples in between
            // are left untouched for the other channel.
            output += n * factor * stride;
            // Also right for blocks shorter than the history: with n = 40 it keeps 24 older
            // samples followed by the 40 new ones.
            std::memcpy(upsamplerHistory, work + n, sizeof upsamplerHistory);
            input += n;
            count -= n;
        }
    }
}
