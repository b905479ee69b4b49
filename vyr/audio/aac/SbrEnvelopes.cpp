/*
 * Undoes the delta coding of envelope and noise floor values, then turns the results into linear
 * energies and noise ratios. DecodeSbrEnvelopes runs DecodeChannel on the channels first and
 * converts afterwards, since either output of a coupled pair needs the level from channel 0 and
 * the balance from channel 1. Time differences reach back into the previous frame through the
 * channel state, which DecodeChannel also updates, so a frame must pass through here once and in
 * stream order.
 */
#include "vyr/audio/aac/Sbr.h"

#include <cmath>
#include <cstring>

namespace vyr::audio::aac
{
    namespace
    {
        // Decoded envelopes and noise floors of one channel, in steps of the
        // frame's amplitude resolution.
        struct Decoded
        {
            int16_t envelope[5][48];
            int16_t noise[2][5];
        };

        void DecodeChannel(const SbrFrequencyTables& tables, const SbrChannelFrame& frame, SbrChannelState& state,
                           Decoded& out)
        {
            std::memset(&out, 0, sizeof out);
            const int32_t highCount = tables.highCount;
            // Low-resolution bands join two high ones, except that an odd high count leaves the
            // first low band just one. With 5 high bands the low ones start at 0, 1 and 3.
            const int32_t odd = highCount % 2;
            int16_t* previous = state.previousEnvelope;
            for (int32_t l = 0; l < frame.envelopeCount; ++l)
            {
                const bool high = frame.freqRes[l] != 0;
                const int32_t n = high ? highCount : tables.lowCount;
                const int16_t* v = frame.envelope[l];
                int16_t* e = out.envelope[l];
                // The first high-resolution band of band k.
                auto first = [&](int32_t k) { return high || k == 0 ? k : 2 * k - odd; };
                if (frame.envelopeTimeDelta[l] == 0)
                {
                    // The first value is absolute and the rest are steps from band to band: 10,
                    // -1, 2 becomes 10, 9, 11.
                    e[0] = v[0];
                    for (int32_t k = 1; k < n; ++k)
                        e[k] = int16_t(e[k - 1] + v[k]);
                }
                else
                    for (int32_t k = 0; k < n; ++k)
                        e[k] = int16_t(previous[first(k)] + v[k]);
                // The next envelope's time differences refer to this one, at high resolution.
                for (int32_t k = 0; k < n; ++k)
                {
                    // The last band has no successor to end at, so it runs up to the high count.
                    const int32_t end = k + 1 == n ? highCount : first(k + 1);
                    for (int32_t b = first(k); b < end; ++b)
                        previous[b] = e[k];
                }
            }

            const int32_t noiseCount = tables.noiseCount;
            for (int32_t j = 0; j < frame.noiseFloorCount; ++j)
            {
                const int16_t* v = frame.noise[j];
                int16_t* q = out.noise[j];
                if (frame.noiseTimeDelta[j] == 0)
                {
                    q[0] = v[0];
                    for (int32_t k = 1; k < noiseCount; ++k)
                        q[k] = int16_t(q[k - 1] + v[k]);
                }
                else
                {
                    // The second floor refers to the first of the same frame.
                    const int16_t* reference = j == 0 ? state.previousNoise : out.noise[0];
                    for (int32_t k = 0; k < noiseCount; ++k)
                        q[k] = int16_t(reference[k] + v[k]);
                }
            }
            // The next frame continues from the last floor of this one. This needs a floor count
            // of at least 1, which ReadSbrGrid sets.
            std::memcpy(state.previousNoise, out.noise[frame.noiseFloorCount - 1], sizeof state.previousNoise);
        }

        int32_t BandCount(const SbrFrequencyTables& tables, const SbrChannelFrame& frame, int32_t l)
        {
            return frame.freqRes[l] != 0 ? tables.highCount : tables.lowCount;
        }
    }

    void DecodeSbrEnvelopes(const SbrFrequencyTables& tables, const SbrFrame& frame, uint32_t channelCount,
                            SbrChannelState* const* states, SbrChannelLevels* levels)
    {
        Decoded decoded[2];
        for (uint32_t i = 0; i < channelCount; ++i)
            DecodeChannel(tables, frame.channel[i], *states[i], decoded[i]);

        const bool coupled = channelCount == 2 && frame.coupling != 0;
        for (uint32_t i = 0; i < channelCount; ++i)
        {
            const SbrChannelFrame& f = frame.channel[i];
            // One step doubles the energy at the coarse resolution and multiplies it by the square
            // root of 2 at the fine one: a value of 10 gives 64 * 2^10 or 64 * 2^5 = 2048.
            const double alpha = f.ampRes != 0 ? 1.0 : 0.5;
            SbrChannelLevels& out = levels[i];
            for (int32_t l = 0; l < f.envelopeCount; ++l)
            {
                const int32_t n = BandCount(tables, f, l);
                for (int32_t k = 0; k < n; ++k)
                {
                    double value;
                    if (!coupled)
                        value = 64 * std::exp2(alpha * decoded[i].envelope[l][k]);
                    else
                    {
                        // The level is the sum of both channels, hence the extra 1 in the
                        // exponent. At pan 0 both get half of it; at pan 1 channel 0 gets two
                        // thirds and channel 1 one third.
                        const double level = 64 * std::exp2(alpha * decoded[0].envelope[l][k] + 1);
                        const double pan = alpha * decoded[1].envelope[l][k] - 12;
                        value = level / (1 + std::exp2(i == 0 ? -pan : pan));
                    }
                    out.envelope[l][k] = float(value);
                }
            }
            for (int32_t j = 0; j < f.noiseFloorCount; ++j)
                for (int32_t k = 0; k < tables.noiseCount; ++k)
                {
                    // A larger value means less noise: 6 gives a ratio of 1 and 8 gives 0.25. The
                    // amplitude resolution plays no part here.
                    double value;
                    if (!coupled)
                        value = std::exp2(6 - decoded[i].noise[j][k]);
                    else
                    {
                        const double level = std::exp2(7 - decoded[0].noise[j][k]);
                        const double pan = decoded[1].noise[j][k] - 12.0;
                        value = level / (1 + std::exp2(i == 0 ? -pan : pan));
                    }
                    out.noise[j][k] = float(value);
                }
        }
    }
}
