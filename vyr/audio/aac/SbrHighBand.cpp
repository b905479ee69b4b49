/*
 * Rebuilds the upper QMF bands from copies of the lower ones and shapes them to the transmitted
 * levels. GenerateSbrHighBand fits a two-tap complex predictor to each source band and filters the
 * copied bands into workspace.high; AdjustSbrHighBand then measures those bands, works out gains,
 * noise and sine levels, and writes workspace.adjusted, so it must run second. Slots in the low
 * and high buffers lie two later than in the adjusted one, which leaves room for the filter's two
 * past samples. Both functions carry values from frame to frame in SbrChannelState, so frames of a
 * channel must come in order.
 */
#include "vyr/audio/aac/Sbr.h"
#include "vyr/audio/aac/SbrData.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace vyr::audio::aac
{
    namespace
    {
        // Keeps the limiter's quotients defined for silent bands: with both sums 0 the ratio comes
        // out as 1.
        constexpr float Eps = 1e-12f;

        // A switch between modes 0 and 1 gives 0.6 in either direction, in place of the table's 0
        // or 0.75. The previous mode matters for nothing else.
        float ChirpTarget(uint8_t mode, uint8_t previous)
        {
            if ((mode == 0 && previous == 1) || (mode == 1 && previous == 0))
                return 0.6f;
            static constexpr float Targets[4] = {0.0f, 0.75f, 0.9f, 0.98f};
            return Targets[mode & 3];
        }

        // The noise band that holds QMF band m, searching on from g.
        int32_t NoiseBandOf(const SbrFrequencyTables& tables, int32_t m, int32_t g)
        {
            // The search moves upwards only, so callers start at 0 and visit the QMF bands in
            // rising order, passing the last result back in. A band beyond the last border stays
            // in the last noise band.
            while (g + 1 < tables.noiseCount && m >= tables.noise[g + 1])
                ++g;
            return g;
        }

        struct CovarianceValue
        {
            double re;
            double im;
        };

        // The covariances of source bands 0 to 31, each phi(a, b) the sum over the 38 slots n of
        // low[n - a + 2][s] conj(low[n - b + 2][s]) in double, slot after slot as a single sum.
        struct SourceCovariances
        {
            // The aligned stores in CovariancesOf need the 16 byte alignment. phi11 and phi22 are
            // sums of squared magnitudes, so they have no imaginary part to keep.
            alignas(16) double re01[32], im01[32], re02[32], im02[32], re11[32], re12[32], im12[32], re22[32];
        };

        // Two bands at a time, each lane doing exactly one band's sums.
        void CovariancesOf(const SbrQmfSlot32* low, int32_t bands, SourceCovariances& c)
        {
            // Loads just the two floats it needs, so that the last pair of a row does not read
            // beyond it, and widens them to double.
            const auto pair = [](const float* values) {
                return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values))));
            };
            for (int32_t s = 0; s < bands; s += 2)
            {
                __m128d re01 = _mm_setzero_pd(), im01 = re01, re02 = re01, im02 = re01;
                __m128d re11 = re01, re12 = re01, im12 = re01, re22 = re01;
                // Slot n + 2 is the current sample and n the oldest, so the sums touch slots 0 to
                // 39 of low.
                for (int n = 0; n < 38; ++n)
                {
                    const __m128d x0r = pair(low[n + 2].re + s), x0i = pair(low[n + 2].im + s);
                    const __m128d x1r = pair(low[n + 1].re + s), x1i = pair(low[n + 1].im + s);
                    const __m128d x2r = pair(low[n].re + s), x2i = pair(low[n].im + s);
                    re01 = _mm_add_pd(re01, _mm_add_pd(_mm_mul_pd(x0r, x1r), _mm_mul_pd(x0i, x1i)));
                    // The imaginary part of x conj(y) is xi yr - xr yi; the order of the two
                    // products fixes the sign that the predictor formulas below rely on.
                    im01 = _mm_add_pd(im01, _mm_sub_pd(_mm_mul_pd(x0i, x1r), _mm_mul_pd(x0r, x1i)));
                    re02 = _mm_add_pd(re02, _mm_add_pd(_mm_mul_pd(x0r, x2r), _mm_mul_pd(x0i, x2i)));
                    im02 = _mm_add_pd(im02, _mm_sub_pd(_mm_mul_pd(x0i, x2r), _mm_mul_pd(x0r, x2i)));
                    re11 = _mm_add_pd(re11, _mm_add_pd(_mm_mul_pd(x1r, x1r), _mm_mul_pd(x1i, x1i)));
                    re12 = _mm_add_pd(re12, _mm_add_pd(_mm_mul_pd(x1r, x2r), _mm_mul_pd(x1i, x2i)));
                    im12 = _mm_add_pd(im12, _mm_sub_pd(_mm_mul_pd(x1i, x2r), _mm_mul_pd(x1r, x2i)));
                    re22 = _mm_add_pd(re22, _mm_add_pd(_mm_mul_pd(x2r, x2r), _mm_mul_pd(x2i, x2i)));
                }
                _mm_store_pd(c.re01 + s, re01);
                _mm_store_pd(c.im01 + s, im01);
                _mm_store_pd(c.re02 + s, re02);
                _mm_store_pd(c.im02 + s, im02);
                _mm_store_pd(c.re11 + s, re11);
                _mm_store_pd(c.re12 + s, re12);
                _mm_store_pd(c.im12 + s, im12);
                _mm_store_pd(c.re22 + s, re22);
            }
        }

        // The weights add up to 1, so a gain that stays constant passes through smoothing
        // unchanged. The first one belongs to the current slot, the last to the oldest.
        constexpr float SmoothingFilter[5] = {0.33333333333333f, 0.30150283239582f, 0.21816949906249f,
                                              0.11516383427084f, 0.03183050093751f};
        // Factors of about -3, 0 and +3 dB on the limiter's gain ceiling. The last is so large
        // that the fixed cap of 100000 normally takes over.
        constexpr float LimiterGains[4] = {0.70795f, 1.0f, 1.41254f, 10000000000.0f};
        // Added sinusoids turn by a quarter period per slot, so four phases cover the whole cycle
        // without any trigonometry.
        constexpr float SinePhaseRe[4] = {1, 0, -1, 0};
        constexpr float SinePhaseIm[4] = {0, 1, 0, -1};
    }

    // The result is x[n] + a0 x[n - 1] + a1 x[n - 2] per copied band, which flattens tonal
    // sources. The bandwidth of the target's noise band sets how strongly, from a plain copy at 0
    // to nearly the full filter.
    void GenerateSbrHighBand(const SbrFrequencyTables& tables, const SbrChannelFrame& frame,
                             SbrChannelState& state, SbrWorkspace& workspace)
    {
        float bandwidth[5] = {};
        for (int32_t i = 0; i < tables.noiseCount; ++i)
        {
            const float target = ChirpTarget(frame.invfMode[i], state.previousInvfMode[i]);
            const float previous = state.previousBandwidth[i];
            // The bandwidth follows its target with a small share of the old value, a larger one
            // when falling. From 0 towards 0.75 it goes to 0.68 at once; from 0.98 towards 0 it
            // goes to 0.245.
            float bw = target < previous ? 0.75f * target + 0.25f * previous : 0.90625f * target + 0.09375f * previous;
            // Lets a decay end: 0.98 falls to 0.245, 0.061 and 0.0153, and the last becomes 0.
            if (bw < 0.015625f)
                bw = 0;
            if (bw > 0.99609375f)
                bw = 0.99609375f;
            bandwidth[i] = bw;
        }

        const SbrQmfSlot32* low = workspace.low;
        SbrQmfSlot64* high = workspace.high;
        // Envelope borders count pairs of slots, and the 2 skips the history slots. Borders 0 and
        // 16 give slots 2 to 33, both included, so that n - 2 starts at slot 0.
        const int32_t first = 2 * frame.envelopeBorders[0] + 2;
        const int32_t last = 2 * frame.envelopeBorders[frame.envelopeCount] + 1;
        const int32_t end = tables.kx + tables.sbrBands;
        int32_t m = tables.kx;
        int32_t g = 0;
        // Every source band's covariances at once (patches that copy a band again reuse them).
        int32_t sources = 0;
        for (int32_t p = 0; p < tables.patchCount; ++p)
            if (tables.patchStart[p] + tables.patchWidth[p] > sources)
                sources = tables.patchStart[p] + tables.patchWidth[p];
        SourceCovariances covariances;
        // Bands are summed in pairs, so 5 sources become 6. The limit of 32 is what the arrays
        // hold.
        CovariancesOf(low, sources < 32 ? (sources + 1) & ~1 : 32, covariances);
        // Each target band's predictor first, then the filter over the slots, the bands of a
        // patch (consecutive targets of consecutive sources) four at a time, each lane doing one
        // band's arithmetic.
        alignas(16) float c0r[64], c0i[64], c1r[64], c1i[64];
        // Where the predictor pass placed each patch and how many bands it kept, for the filter
        // pass to repeat the same layout.
        int32_t patchTarget[5];
        int32_t patchBands[5];
        for (int32_t p = 0; p < tables.patchCount; ++p)
        {
            patchTarget[p] = m;
            // The last patch may reach beyond the SBR range; the test on m cuts it off there.
            for (int32_t j = 0; j < tables.patchWidth[p] && m < end; ++j, ++m)
            {
                const int32_t s = tables.patchStart[p] + j;
                const CovarianceValue phi01{covariances.re01[s], covariances.im01[s]};
                const CovarianceValue phi02{covariances.re02[s], covariances.im02[s]};
                const double phi11 = covariances.re11[s];
                const CovarianceValue phi12{covariances.re12[s], covariances.im12[s]};
                const double phi22 = covariances.re22[s];
                // The determinant of the 2 by 2 predictor equations. Shrinking the cross term
                // slightly keeps d above zero for a perfectly predictable source, where phi11
                // phi22 equals the squared magnitude of phi12.
                const double d = phi22 * phi11 - (phi12.re * phi12.re + phi12.im * phi12.im) / (1 + 1e-6);
                CovarianceValue a1{0, 0};
                CovarianceValue a0{0, 0};
                if (d != 0)
                {
                    // (phi01 phi12 - phi02 phi11) / d
                    a1.re = (phi01.re * phi12.re - phi01.im * phi12.im - phi02.re * phi11) / d;
                    a1.im = (phi01.re * phi12.im + phi01.im * phi12.re - phi02.im * phi11) / d;
                }
                // A silent source has phi11 = 0; its coefficients stay 0 and the band is copied as
                // it is.
                if (phi11 != 0)
                {
                    // -(phi01 + a1 conj(phi12)) / phi11
                    a0.re = -(phi01.re + a1.re * phi12.re + a1.im * phi12.im) / phi11;
                    a0.im = -(phi01.im + a1.im * phi12.re - a1.re * phi12.im) / phi11;
                }
                // A coefficient of magnitude 4 or more marks an unusable fit. Both are dropped
                // together, since a0 was computed from a1.
                if (a0.re * a0.re + a0.im * a0.im >= 16 || a1.re * a1.re + a1.im * a1.im >= 16)
                    a0 = a1 = {0, 0};
                g = NoiseBandOf(tables, m, g);
                // The second tap gets the square of the bandwidth, which draws the filter's zeros
                // towards the origin by the factor b: 0.5 scales the taps by 0.5 and 0.25.
                const double b = bandwidth[g];
                c0r[m] = float(b * a0.re);
                c0i[m] = float(b * a0.im);
                c1r[m] = float(b * b * a1.re);
                c1i[m] = float(b * b * a1.im);
            }
            patchBands[p] = m - patchTarget[p];
        }
        for (int32_t p = 0; p < tables.patchCount; ++p)
        {
            const int32_t target = patchTarget[p];
            const int32_t source = tables.patchStart[p];
            const int32_t bands = patchBands[p];
            for (int32_t n = first; n <= last; ++n)
            {
                const float* x0r = low[n].re + source;
                const float* x0i = low[n].im + source;
                const float* x1r = low[n - 1].re + source;
                const float* x1i = low[n - 1].im + source;
                const float* x2r = low[n - 2].re + source;
                const float* x2i = low[n - 2].im + source;
                float* yr = high[n].re + target;
                float* yi = high[n].im + target;
                int32_t j = 0;
                // Source and target may start at any band, so the loads are unaligned. A patch of
                // 10 bands takes two rounds here and leaves two bands to the loop below.
                for (; j + 4 <= bands; j += 4)
                {
                    const __m128 a0r = _mm_loadu_ps(c0r + target + j), a0i = _mm_loadu_ps(c0i + target + j);
                    const __m128 a1r = _mm_loadu_ps(c1r + target + j), a1i = _mm_loadu_ps(c1i + target + j);
                    const __m128 v0r = _mm_loadu_ps(x0r + j), v0i = _mm_loadu_ps(x0i + j);
                    const __m128 v1r = _mm_loadu_ps(x1r + j), v1i = _mm_loadu_ps(x1i + j);
                    const __m128 v2r = _mm_loadu_ps(x2r + j), v2i = _mm_loadu_ps(x2i + j);
                    _mm_storeu_ps(yr + j, _mm_add_ps(_mm_add_ps(v0r, _mm_sub_ps(_mm_mul_ps(a0r, v1r), _mm_mul_ps(a0i, v1i))),
                                                     _mm_sub_ps(_mm_mul_ps(a1r, v2r), _mm_mul_ps(a1i, v2i))));
                    _mm_storeu_ps(yi + j, _mm_add_ps(_mm_add_ps(v0i, _mm_add_ps(_mm_mul_ps(a0r, v1i), _mm_mul_ps(a0i, v1r))),
                                                     _mm_add_ps(_mm_mul_ps(a1r, v2i), _mm_mul_ps(a1i, v2r))));
                }
                // Adds in the same grouping as the vector code, so that a band's arithmetic does
                // not depend on its place in the patch.
                for (; j < bands; ++j)
                {
                    const int32_t t = target + j;
                    yr[j] = x0r[j] + (c0r[t] * x1r[j] - c0i[t] * x1i[j]) + (c1r[t] * x2r[j] - c1i[t] * x2i[j]);
                    yi[j] = x0i[j] + (c0r[t] * x1i[j] + c0i[t] * x1r[j]) + (c1r[t] * x2i[j] + c1i[t] * x2r[j]);
                }
            }
        }
        // Bands that no patch reached are cleared, because the adjustment reads the whole SBR
        // range.
        for (; m < end; ++m)
            for (int32_t n = first; n <= last; ++n)
                high[n].re[m] = high[n].im[m] = 0;

        // Stored last, since the loop at the top needs the old values of each noise band.
        for (int32_t i = 0; i < tables.noiseCount; ++i)
        {
            state.previousBandwidth[i] = bandwidth[i];
            state.previousInvfMode[i] = frame.invfMode[i];
        }
    }

    // Works envelope by envelope: place the sinusoids, measure the energy, derive gain, noise and
    // sine levels, limit them, then apply them slot by slot. Relies on workspace.high as left by
    // GenerateSbrHighBand for the same frame.
    void AdjustSbrHighBand(const SbrFrequencyTables& tables, const SbrHeader& header, const SbrChannelFrame& frame,
                           const SbrChannelLevels& levels, SbrChannelState& state, SbrWorkspace& workspace)
    {
        const int32_t kx = tables.kx;
        const int32_t bands = tables.sbrBands;
        const SbrQmfSlot64* high = workspace.high;
        SbrQmfSlot64* out = workspace.adjusted;
        const int32_t transientEnvelope = frame.transientEnvelope;
        // Lives outside the loop because the map of the last envelope is what the next frame
        // needs.
        uint8_t sinusoids[64] = {};

        for (int32_t l = 0; l < frame.envelopeCount; ++l)
        {
            const int32_t from = 2 * frame.envelopeBorders[l];
            const int32_t to = 2 * frame.envelopeBorders[l + 1];
            const float slots = float(to - from);
            // The second noise floor applies from the first envelope that starts at or after the
            // middle noise border.
            const int32_t q = frame.noiseFloorCount == 2 && frame.envelopeBorders[l] >= frame.noiseBorders[1] ? 1 : 0;
            // A transient pointed at the very end of the last frame belongs to the first envelope
            // of this one. A transientEnvelope of -1 matches no envelope.
            const bool transient = l == transientEnvelope || (l == 0 && state.previousTransientAtEnd != 0);

            std::memset(sinusoids, 0, sizeof sinusoids);
            for (int32_t k = 0; k < tables.highCount; ++k)
                if (frame.addHarmonic[k] != 0)
                {
                    // The sinusoid sits in the middle QMF band of its high-resolution band:
                    // borders 20 and 24 give 22.
                    const int32_t mid = (tables.high[k] + tables.high[k + 1]) / 2;
                    // With a transient, a new sinusoid starts at that envelope, while one that
                    // already sounded in the last frame goes on from the start. Without one, -1
                    // lets it start in envelope 0.
                    if (l >= transientEnvelope || state.previousSinusoidMap[mid] != 0)
                        sinusoids[mid] = 1;
                }

            // Per QMF band from kx: wanted energy E, current energy C, noise
            // level Q and whether its scale factor band has a sinusoid.
            float wanted[64];
            float current[64];
            float noiseLevel[64];
            uint8_t bandHasSine[64];
            const bool highRes = frame.freqRes[l] != 0;
            const uint8_t* borders = highRes ? tables.high : tables.low;
            const int32_t count = highRes ? tables.highCount : tables.lowCount;
            int32_t g = 0;
            for (int32_t b = 0; b < count; ++b)
            {
                const int32_t lo = borders[b];
                const int32_t hi = borders[b + 1];
                // An empty band has no energy to average, and its width is a divisor below.
                if (lo >= hi)
                    continue;
                bool sine = false;
                float total = 0;
                for (int32_t m = lo; m < hi; ++m)
                {
                    // One sinusoid marks the whole band, which at low resolution can span two
                    // high-resolution ones.
                    sine = sine || sinusoids[m] != 0;
                    float e = 0;
                    for (int32_t t = from; t < to; ++t)
                        e += high[t + 2].re[m] * high[t + 2].re[m] + high[t + 2].im[m] * high[t + 2].im[m];
                    current[m - kx] = e / slots;
                    total += e;
                }
                // A second pass, because the band's total energy and its sinusoid flag are known
                // only after the first.
                for (int32_t m = lo; m < hi; ++m)
                {
                    // Without interpolation the QMF bands of a scale factor band share its mean
                    // energy, so they get the same wanted to current ratio.
                    if (header.interpolFreq == 0)
                        current[m - kx] = total / (slots * float(hi - lo));
                    wanted[m - kx] = levels.envelope[l][b];
                    g = NoiseBandOf(tables, m, g);
                    noiseLevel[m - kx] = levels.noise[q][g];
                    bandHasSine[m - kx] = sine;
                }
            }

            float gain[64];
            float noise[64];
            float sine[64];
            for (int32_t i = 0; i < bands; ++i)
            {
                const float e = wanted[i];
                const float c = current[i];
                const float nq = noiseLevel[i];
                // Splits the wanted energy between noise and the rest by Q: with E = 100 and Q = 1
                // both get 50. The sinusoid, where there is one, takes the second part.
                noise[i] = std::sqrt(e * nq / (1 + nq));
                sine[i] = sinusoids[kx + i] != 0 ? std::sqrt(e / (1 + nq)) : 0.0f;
                // Beside a sinusoid the copied signal gets just the noise's share. In a transient
                // no noise is added, so the copy takes the full energy. The 1 added to C keeps the
                // quotient finite for silent bands; E = 200, C = 99 and Q = 1 give a gain of 1
                // normally and 1.41 in a transient.
                if (bandHasSine[i])
                    gain[i] = std::sqrt(e / (1 + c) * nq / (1 + nq));
                else if (transient)
                    gain[i] = std::sqrt(e / (1 + c));
                else
                    gain[i] = std::sqrt(e / ((1 + c) * (1 + nq)));
            }

            const float limiterGain = LimiterGains[header.limiterGains & 3];
            for (int32_t i = 0; i < tables.limiterCount; ++i)
            {
                const int32_t lo = tables.limiter[i] - kx;
                const int32_t hi = tables.limiter[i + 1] - kx;
                float sumWanted = 0;
                float sumCurrent = 0;
                for (int32_t k = lo; k < hi; ++k)
                {
                    sumWanted += wanted[k];
                    sumCurrent += current[k];
                }
                // The ceiling is the mean gain of the limiter band times the chosen factor: sums
                // of 400 and 100 with a factor of 1 allow gains up to 2.
                float maxGain = limiterGain * std::sqrt((sumWanted + Eps) / (sumCurrent + Eps));
                if (maxGain > 100000.0f)
                    maxGain = 100000.0f;
                float denominator = 0;
                for (int32_t k = lo; k < hi; ++k)
                {
                    if (gain[k] > maxGain)
                    {
                        // Noise falls by the same ratio as the gain, and must be scaled before the
                        // gain is overwritten.
                        noise[k] = noise[k] * maxGain / gain[k];
                        gain[k] = maxGain;
                    }
                    denominator += gain[k] * gain[k] * current[k] + sine[k] * sine[k];
                    // Counts noise just where the output loop adds it, so that the sum matches the
                    // energy really produced.
                    if (sine[k] == 0 && !transient)
                        denominator += noise[k] * noise[k];
                }
                // Makes up for the energy lost to limiting by raising the three parts together, at
                // most by a factor of about 1.58, or 4 dB.
                float boost = std::sqrt((sumWanted + Eps) / (denominator + Eps));
                if (boost > 1.584893192f)
                    boost = 1.584893192f;
                for (int32_t k = lo; k < hi; ++k)
                {
                    gain[k] *= boost;
                    noise[k] *= boost;
                    sine[k] *= boost;
                }
            }

            // After a restart there are no earlier gains, so the first envelope's values fill the
            // history and smoothing starts from a steady state.
            if (state.historyInitialised == 0)
            {
                for (int row = 0; row < 4; ++row)
                {
                    std::memcpy(state.gainHistory[row], gain, sizeof(float) * size_t(bands));
                    std::memcpy(state.noiseHistory[row], noise, sizeof(float) * size_t(bands));
                }
                state.historyInitialised = 1;
            }

            const bool smooth = header.smoothingMode == 0 && !transient;
            for (int32_t t = from; t < to; ++t)
            {
                float appliedGain[64];
                float appliedNoise[64];
                for (int32_t i = 0; i < bands; ++i)
                {
                    if (smooth)
                    {
                        // Row 3 holds the latest slot and gets the second weight, row 0 the oldest
                        // and gets the last.
                        appliedGain[i] = SmoothingFilter[0] * gain[i];
                        appliedNoise[i] = SmoothingFilter[0] * noise[i];
                        for (int row = 0; row < 4; ++row)
                        {
                            appliedGain[i] += SmoothingFilter[4 - row] * state.gainHistory[row][i];
                            appliedNoise[i] += SmoothingFilter[4 - row] * state.noiseHistory[row][i];
                        }
                    }
                    else
                    {
                        appliedGain[i] = gain[i];
                        appliedNoise[i] = noise[i];
                    }
                }
                // The rows overlap while moving up, hence memmove. The history advances in
                // unsmoothed slots too, so that smoothing can resume with recent gains.
                std::memmove(state.gainHistory[0], state.gainHistory[1], sizeof state.gainHistory[0] * 3);
                std::memmove(state.noiseHistory[0], state.noiseHistory[1], sizeof state.noiseHistory[0] * 3);
                // Stores the gains before smoothing; storing the smoothed ones would make the
                // filter feed on its own output.
                std::memcpy(state.gainHistory[3], gain, sizeof(float) * size_t(bands));
                std::memcpy(state.noiseHistory[3], noise, sizeof(float) * size_t(bands));

                const SbrQmfSlot64& x = high[t + 2];
                SbrQmfSlot64& y = out[t];
                int32_t noiseIndex = state.noiseIndex;
                const int32_t sineIndex = state.sineIndex;
                for (int32_t i = 0; i < bands; ++i)
                {
                    const int32_t m = kx + i;
                    // Advances for each band, even where a sinusoid or transient leaves the noise
                    // unused, so the position depends solely on how many bands and slots have
                    // passed. The mask wraps it at the table's 512 entries.
                    noiseIndex = (noiseIndex + 1) & 511;
                    float re = appliedGain[i] * x.re[m];
                    float im = appliedGain[i] * x.im[m];
                    if (sine[i] != 0)
                    {
                        re += sine[i] * SinePhaseRe[sineIndex];
                        // Odd QMF bands take the imaginary part with the opposite sign. The parity
                        // is that of the absolute band m, not of i.
                        im += (m & 1 ? -sine[i] : sine[i]) * SinePhaseIm[sineIndex];
                    }
                    else if (!transient)
                    {
                        re += appliedNoise[i] * SbrNoiseTable[2 * noiseIndex];
                        im += appliedNoise[i] * SbrNoiseTable[2 * noiseIndex + 1];
                    }
                    y.re[m] = re;
                    y.im[m] = im;
                }
                state.noiseIndex = noiseIndex;
                state.sineIndex = (sineIndex + 1) & 3;
            }
        }

        std::memcpy(state.previousSinusoidMap, sinusoids, sizeof sinusoids);
        // The grid can place the transient one past the last envelope; the next frame's first
        // envelope then counts as transient.
        state.previousTransientAtEnd = transientEnvelope == frame.envelopeCount ? 1 : 0;
    }
}
