#pragma once

// vyr::audio::opus::SilkUpsampler: raises one SILK channel from its internal
// rate (8, 12 or 16 kHz) to 48 kHz by the factor 6, 4 or 3, with a polyphase
// FIR interpolation filter of low delay.
//
// The three prototype low-pass filters (minimum-phase windowed sincs, delayed)
// are designed at build time by tools/design-silk-upsampler and held as 16-bit
// integers; BuildFilterTables splits them into their phases once per process.
// Each phase has unit gain at 0 Hz; as filters at 48 kHz they are flat to
// 0.45 of the internal rate, 3 dB down at half of it, more than 57 dB down
// from 0.6 of it and 73 dB from 0.65. An impulse peaks 29 output samples
// (8 kHz) or 35 (12 and 16 kHz) after its first output sample.
//
// Nothing here allocates after the tables are built, and nothing fails.

#include <cstdint>

namespace vyr::audio::opus
{
    struct SilkUpsampler
    {
        // One bank per internal rate (8, 12, 16 kHz): `factor` phases of
        // `taps` coefficients each, phase-major.
        struct FilterTables
        {
            float banks[3][384];
            uint32_t taps[3];
            // The same phases reversed and padded at their oldest end to 64 coefficients each
            // (phase j at [64 j]), so that a phase's sum runs forwards through the input, eight
            // samples at a time.
            alignas(32) float reversed[3][6 * 64];
            // The processor runs AVX, which takes the eight samples in one step (with the same
            // arithmetic, so the output does not depend on it).
            bool wide;
        };

        // Output samples per input sample: 6, 4 or 3; before Configure 1, with no
        // coefficients, so that Process writes silence.
        uint32_t factor = 1;
        uint32_t taps = 0;
        const float* coefficients = nullptr;
        // The bank's phases reversed and padded (see FilterTables).
        const float* reversed = nullptr;
        bool wide = false;
        // The last 64 input samples, the newest at the end; the last `taps` are the filter's.
        float upsamplerHistory[64] = {};

        // Builds the three banks on the first call; concurrent first callers
        // wait for one another.
        static const FilterTables& BuildFilterTables();

        // Takes the bank of the internal rate (8000, 12000 or 16000) and
        // clears the history.
        void Configure(uint32_t internalRate);

        // Reads count input samples and writes count x `factor` output samples
        // at output[0], output[stride], output[2 stride] and so on. Successive
        // calls continue the signal as one call over the joined input would.
        void Process(const float* input, uint32_t count, float* output, uint32_t stride) noexcept;
    };
}
