#include "vyr/audio/aac/Sbr.h"
#include "vyr/audio/aac/SbrData.h"

#include <cmath>
#include <cstring>

namespace vyr::audio::aac
{
    namespace
    {
        // Sum of a[i] b[i] over 64 values in eight running sums, a form the
        // compiler turns into vector code without reassociating a single sum.
        inline float Dot64(const float* a, const float* b)
        {
            float sums[8] = {};
            for (int i = 0; i < 64; i += 8)
                for (int j = 0; j < 8; ++j)
                    sums[j] += a[i + j] * b[i + j];
            return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
        }

        void Analyse(const SbrStaticTables& tables, float* x, const float* input, SbrQmfSlot32& slot)
        {
            std::memmove(x + 32, x, 288 * sizeof(float));
            for (int i = 0; i < 32; ++i)
                x[31 - i] = input[i];
            const float* c = SbrQmfWindow;
            float u[64];
            for (int n = 0; n < 64; ++n)
            {
                float sum = 0;
                for (int j = 0; j < 5; ++j)
                    sum += x[n + 64 * j] * c[2 * (n + 64 * j)];
                u[n] = sum;
            }
            for (int k = 0; k < 32; ++k)
            {
                slot.re[k] = Dot64(u, tables.analysisCos[k]);
                slot.im[k] = Dot64(u, tables.analysisSin[k]);
            }
        }

        void Synthesise(const SbrStaticTables& tables, float* v, const float* re, const float* im, float* output)
        {
            std::memmove(v + 128, v, 1152 * sizeof(float));
            // Row 127 - n of the matrices is row n with the cosines negated (its angle is minus
            // row n's, less pi), so each pair of values takes one pair of products.
            for (int n = 0; n < 64; ++n)
            {
                const float a = Dot64(re, tables.synthesisCos[n]);
                const float b = Dot64(im, tables.synthesisSin[n]);
                v[n] = a - b;
                v[127 - n] = -a - b;
            }
            const float* c = SbrQmfWindow;
            for (int j = 0; j < 64; ++j)
            {
                float sum = 0;
                for (int i = 0; i < 5; ++i)
                    sum += v[256 * i + j] * c[128 * i + j] + v[256 * i + 192 + j] * c[128 * i + 64 + j];
                output[j] = sum;
            }
        }
    }

    void ResetSbrChannelState(SbrChannelState& state)
    {
        std::memset(&state, 0, sizeof state);
        state.previousEndSlot = 32;
        state.previousKx = 32;
    }

    uint32_t SynthesizeSbrChannel(SbrChannelState& state, const SbrElementState* element,
                                  const SbrChannelFrame* frame, const SbrChannelLevels* levels, const float* input,
                                  float* output, SbrWorkspace& workspace)
    {
        const SbrStaticTables& tables = GetSbrStaticTables();

        std::memcpy(workspace.low, state.lowHistory, sizeof state.lowHistory);
        for (int t = 0; t < SbrQmfSlots; ++t)
            Analyse(tables, state.analysisBuffer, input + 32 * t, workspace.low[t + 8]);

        std::memset(workspace.adjusted, 0, sizeof workspace.adjusted);

        const bool withData = element != nullptr && frame != nullptr && levels != nullptr;
        int32_t kx = 32;
        int32_t m = 0;
        int32_t endSlot = 32;
        if (withData)
        {
            kx = element->tables.kx;
            m = element->tables.sbrBands;
            endSlot = 2 * frame->envelopeBorders[frame->envelopeCount];
            GenerateSbrHighBand(element->tables, *frame, state, workspace);
            AdjustSbrHighBand(element->tables, element->header, *frame, *levels, state, workspace);
        }
        else
        {
            state.historyInitialised = 0;
            state.previousTransientAtEnd = 0;
            std::memset(state.previousSinusoidMap, 0, sizeof state.previousSinusoidMap);
        }

        const int32_t overlap = state.previousEndSlot > 32 ? state.previousEndSlot - 32 : 0;
        float re[64];
        float im[64];
        for (int t = 0; t < SbrQmfSlots; ++t)
        {
            const bool old = t < overlap;
            const int32_t bandStart = old ? state.previousKx : kx;
            const int32_t bandEnd = bandStart + (old ? state.previousM : m);
            const SbrQmfSlot64& high = old ? state.highOverlap[t] : workspace.adjusted[t];
            const SbrQmfSlot32& low = workspace.low[t + 2];
            for (int k = 0; k < 64; ++k)
            {
                if (k < bandStart)
                {
                    // bandStart never exceeds 32, the low band's width.
                    re[k] = low.re[k];
                    im[k] = low.im[k];
                }
                else if (k < bandEnd)
                {
                    re[k] = high.re[k];
                    im[k] = high.im[k];
                }
                else
                    re[k] = im[k] = 0;
            }
            Synthesise(tables, state.synthesisBuffer, re, im, output + 64 * t);
        }

        std::memcpy(state.lowHistory, workspace.low + 32, sizeof state.lowHistory);
        if (kx < 32)
            for (SbrQmfSlot32& slot : state.lowHistory)
                for (int k = kx; k < 32; ++k)
                    slot.re[k] = slot.im[k] = 0;
        std::memcpy(state.highOverlap, workspace.adjusted + 32, sizeof state.highOverlap);
        state.previousEndSlot = endSlot;
        state.previousKx = kx;
        state.previousM = m;
        return uint32_t(m);
    }
}
