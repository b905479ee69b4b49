#pragma once

// The transform of CELT's synthesis (RFC 6716 section 4.3.7): the inverse
// MDCT of 120, 240, 480 or 960 coefficients with CELT's low-overlap window,
// computed by a pre-twiddle, a complex FFT of half the size and a
// post-twiddle, and the tables both use.
//
// Nothing here allocates or fails; the tables are built once per process on
// first use and are read-only afterwards.

#include <cstdint>

namespace vyr::audio::opus::celt
{
    struct Complex
    {
        float re;
        float im;
    };

    // Window, then per size index s (N = 120 << s, n = N / 2) the first n of
    // 480 FFT twiddles exp(-2 pi i j / n), pre-twiddles
    // exp(-i pi (4j + 1) / (4N)) and post-twiddles exp(-i pi j / N).
    struct Tables
    {
        // The rising half sin(pi/2 sin^2(pi (i + 0.5) / 240)); the falling
        // half is read backwards.
        float window[120];
        Complex fftTwiddles[4][480];
        Complex preTwiddles[4][480];
        Complex postTwiddles[4][480];
    };

    // Built in double precision on the first call; concurrent first callers
    // wait for one builder.
    const Tables& GetTables();

    // Reads N = 120 << shift (shift 0 to 3) coefficients input[k x stride]
    // and produces N + 120 samples: the inverse MDCT's samples from
    // (N - 120) / 2 on, the first 120 windowed by the rising half and added to
    // what output holds, the last 120 windowed by the falling half. No
    // scaling is applied.
    void InverseMdct(const Tables& tables, const float* input, uint32_t stride, uint32_t shift, float* output);

    // The unnormalised forward DFT Z[k] = sum z[j] exp(-2 pi i j k / n) into
    // output in natural order, for n whose factors are 2, 3, 4 and 5.
    // twiddles[twiddleStride x j] must be exp(-2 pi i j / n). Input and
    // output must not overlap.
    void Fft(const Complex* input, Complex* output, uint32_t n, uint32_t inputStride, const Complex* twiddles,
             uint32_t twiddleStride);
}
