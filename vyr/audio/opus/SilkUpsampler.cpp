#include "vyr/audio/opus/SilkUpsampler.h"

#include "core/Array.h"

#include <cmath>
#include <cstring>

namespace vyr::audio::opus
{
    namespace
    {
        constexpr double Pi = 3.14159265358979323846;

        // What one prototype is designed to, in fractions of the internal
        // rate: the passband up to 0.45, a cosine ramp through half power at
        // 0.5, the stopband from 0.6. The target delay and the band weights
        // were chosen so that the impulse peaks where callers expect it.
        struct PrototypeDesign
        {
            uint32_t factor;
            uint32_t length;
            double delay;
            double passWeight;
            double transitionWeight;
            double stopWeight;
        };

        constexpr PrototypeDesign Designs[3] = {
            {6, 384, 28.0, 100.0, 0.1, 1e6},
            {4, 240, 35.0, 100.0, 0.3, 1e6},
            {3, 192, 35.0, 100.0, 0.3, 1e6},
        };

        // The integral of cos(k w) over [a, b].
        double IntegralOfCosine(double a, double b, double k)
        {
            return k == 0 ? b - a : (std::sin(b * k) - std::sin(a * k)) / k;
        }

        // Minimises the weighted squared error between the filter's response
        // and A(w) e^(-i w delay): solves the normal equations R h = p, whose
        // matrix is symmetric Toeplitz and positive definite, by Cholesky.
        core::Array<double> DesignPrototype(const PrototypeDesign& d)
        {
            const uint32_t n = d.length;
            const double passEdge = 2 * Pi * 0.45 / d.factor;
            const double stopEdge = 2 * Pi * 0.6 / d.factor;
            // The transition band's integrals by the midpoint rule.
            constexpr int Steps = 400;
            const double step = (stopEdge - passEdge) / Steps;

            core::Array<double> r;
            r.Resize(n);
            for (uint32_t lag = 0; lag < n; ++lag)
            {
                double transition = 0;
                for (int s = 0; s < Steps; ++s)
                    transition += std::cos((passEdge + (s + 0.5) * step) * lag);
                r[lag] = d.passWeight * IntegralOfCosine(0, passEdge, lag) +
                         d.stopWeight * IntegralOfCosine(stopEdge, Pi, lag) + d.transitionWeight * transition * step;
            }
            core::Array<double> p;
            p.Resize(n);
            for (uint32_t m = 0; m < n; ++m)
            {
                const double offset = m - d.delay;
                double transition = 0;
                for (int s = 0; s < Steps; ++s)
                {
                    const double w = passEdge + (s + 0.5) * step;
                    transition += std::cos(Pi / 2 * (w - passEdge) / (stopEdge - passEdge)) * std::cos(w * offset);
                }
                p[m] = d.passWeight * IntegralOfCosine(0, passEdge, offset) + d.transitionWeight * transition * step;
            }

            // Lower triangle L with L L^T = R.
            core::Array<double> l;
            l.Resize(uint64_t(n) * n);
            for (uint32_t j = 0; j < n; ++j)
            {
                double diagonal = r[0];
                for (uint32_t k = 0; k < j; ++k)
                    diagonal -= l[uint64_t(j) * n + k] * l[uint64_t(j) * n + k];
                diagonal = std::sqrt(diagonal);
                l[uint64_t(j) * n + j] = diagonal;
                for (uint32_t i = j + 1; i < n; ++i)
                {
                    double t = r[i - j];
                    for (uint32_t k = 0; k < j; ++k)
                        t -= l[uint64_t(i) * n + k] * l[uint64_t(j) * n + k];
                    l[uint64_t(i) * n + j] = t / diagonal;
                }
            }
            core::Array<double> y, h;
            y.Resize(n);
            h.Resize(n);
            for (uint32_t i = 0; i < n; ++i)
            {
                double t = p[i];
                for (uint32_t k = 0; k < i; ++k)
                    t -= l[uint64_t(i) * n + k] * y[k];
                y[i] = t / l[uint64_t(i) * n + i];
            }
            for (uint32_t i = n; i-- > 0;)
            {
                double t = y[i];
                for (uint32_t k = i + 1; k < n; ++k)
                    t -= l[uint64_t(k) * n + i] * h[k];
                h[i] = t / l[uint64_t(i) * n + i];
            }
            return h;
        }

        SilkUpsampler::FilterTables BuildTables()
        {
            SilkUpsampler::FilterTables tables{};
            for (int b = 0; b < 3; ++b)
            {
                const PrototypeDesign& d = Designs[b];
                const core::Array<double> prototype = DesignPrototype(d);
                const uint32_t taps = (d.length + d.factor - 1) / d.factor;
                tables.taps[b] = taps;
                for (uint32_t j = 0; j < d.factor; ++j)
                {
                    // Each phase is scaled to unit gain at 0 Hz, so that a
                    // constant passes unchanged.
                    double sum = 0;
                    for (uint32_t k = 0; k < taps && j + d.factor * k < d.length; ++k)
                        sum += prototype[j + d.factor * k];
                    for (uint32_t k = 0; k < taps; ++k)
                    {
                        const uint32_t index = j + d.factor * k;
                        tables.banks[b][j * taps + k] = index < d.length ? float(prototype[index] / sum) : 0.0f;
                    }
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
        factor = Designs[bank].factor;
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
