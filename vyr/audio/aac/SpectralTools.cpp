/*
 * Turns a channel's quantised integers into spectral lines and applies the AAC tools that work on
 * them. DequantizeSpectrum clears and fills the spectrum, so it has to run before the functions
 * that add to or rewrite the lines. Bands are chosen by codebook number: 1 to 11 hold coded lines,
 * 13 noise, 14 and 15 intensity. Grouped loops keep a running first window, and window w's lines
 * start at 128 * w; a long block has the single window 0. The pair tools read one channel to
 * change the other, so the order in which channels are handled matters.
 */
#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/aac/AacTables.h"

#include "core/String.h"

#include <cmath>
#include <cstring>

namespace vyr::audio::aac
{
    using namespace core::literals;

    namespace
    {
        // Copying the bytes gives the bit pattern without breaking the aliasing rules, as a
        // pointer cast would.
        uint32_t FloatBitsOf(float f) noexcept
        {
            uint32_t b;
            std::memcpy(&b, &f, 4);
            return b;
        }

        float FloatFromBits(uint32_t b) noexcept
        {
            float f;
            std::memcpy(&f, &b, 4);
            return f;
        }

        // The upper 16 bits of a float, truncated, rounded to nearest even, or rounded with ties
        // away from zero: the arithmetic the Main predictor is defined in.
        float Truncate16(float f) noexcept { return FloatFromBits(FloatBitsOf(f) & 0xFFFF0000u); }
        float RoundEven16(float f) noexcept
        {
            // Adding 0x7FFF plus the lowest kept bit carries past a tie only when that bit is odd.
            // With a low half of 0x8000, an even upper half stays and an odd one moves up to the
            // next even. The sign bit takes no part, so both signs round alike.
            const uint32_t b = FloatBitsOf(f);
            return FloatFromBits((b + 0x7FFFu + ((b >> 16) & 1u)) & 0xFFFF0000u);
        }
        float RoundAway16(float f) noexcept { return FloatFromBits((FloatBitsOf(f) + 0x8000u) & 0xFFFF0000u); }

        // 2^(x/4) for an integer x.
        float QuarterPower(const SharedTables& t, int32_t x) noexcept
        {
            // Masking and shifting split negative x correctly too: -3 becomes remainder 1 and
            // exponent -1, and 2^(1/4) / 2 is 2^(-3/4).
            return std::ldexp(t.quarter[x & 3], x >> 2);
        }

        void ResetPredictor(PredictorState& p) noexcept { p = PredictorState{0, 0, 0, 0, 1, 1}; }
    }

    void DequantizeSpectrum(const SharedTables& t, ChannelStream& s, int32_t* q)
    {
        std::memset(s.spectrum, 0, sizeof s.spectrum);
        const IcsInfo& ics = s.ics;
        if (s.pulse.present)
        {
            uint32_t position = ics.bandOffsets[s.pulse.startBand];
            for (uint32_t i = 0; i < s.pulse.count; ++i)
            {
                // Offsets accumulate, so each pulse is placed relative to the one before it and
                // only the first is relative to the start band.
                position += s.pulse.offset[i];
                if (position > 1023)
                    throw BadFormat("a pulse past the lines"_sv);
                // A pulse moves the value away from zero, and a zero counts as negative: amplitude
                // 3 turns 5 into 8, -5 into -8 and 0 into -3. This has to happen on the integers,
                // before the power law.
                if (q[position] > 0)
                    q[position] += s.pulse.amplitude[i];
                else
                    q[position] -= s.pulse.amplitude[i];
            }
        }
        uint32_t window = 0;
        for (uint32_t g = 0; g < ics.groupCount; ++g)
        {
            for (uint32_t b = 0; b < ics.maxSfb; ++b)
            {
                const uint32_t cb = s.codebooks[g][b];
                // For noise and intensity bands the scale factor slot holds an energy or a
                // position, which must not index the gain table.
                if (cb == 0 || cb > 11)
                    continue;
                const float gain = t.gains[s.scalefactors[g][b]];
                const uint32_t lo = ics.bandOffsets[b], hi = ics.bandOffsets[b + 1];
                for (uint32_t w = window; w < window + ics.groupLength[g]; ++w)
                    for (uint32_t k = lo; k < hi; ++k)
                    {
                        const int32_t v = q[128 * w + k];
                        const uint32_t magnitude = uint32_t(v < 0 ? -v : v);
                        // Magnitudes beyond the table use its last entry, 8251, so a large value
                        // cannot read past the end.
                        const float value = gain * t.powers[magnitude < 8252 ? magnitude : 8251];
                        // The value is never negative, so setting the top bit negates it. For v =
                        // -8 and scale factor 104 the gain is 2 and the power 16, giving -32.
                        s.spectrum[128 * w + k] = FloatFromBits(FloatBitsOf(value) | (v < 0 ? 0x80000000u : 0u));
                    }
            }
            window += ics.groupLength[g];
        }
    }

    // Fills codebook 13 bands with random lines scaled to the energy sent in the scale factor
    // slot. The generator state lives in the decoder and runs on from band to band, so the order
    // of calls determines the noise produced. With a null partner or element, each band gets fresh
    // noise.
    void SubstituteNoise(Decoder& d, ChannelStream& s, const ChannelStream* partner, const ElementState* element) noexcept
    {
        const SharedTables& t = *d.tables;
        const IcsInfo& ics = s.ics;
        uint32_t window = 0;
        for (uint32_t g = 0; g < ics.groupCount; ++g)
        {
            for (uint32_t b = 0; b < ics.maxSfb; ++b)
            {
                if (s.codebooks[g][b] != 13)
                    continue;
                const uint32_t lo = ics.bandOffsets[b], hi = ics.bandOffsets[b + 1];
                const int32_t energy = s.scalefactors[g][b];
                // Here a set mid/side flag means that both channels share the same noise. The
                // partner's finished lines are copied, so the partner must have been through this
                // function first. Energies of 8 here and 4 there give a factor of 2.
                if (partner != nullptr && element != nullptr && element->msUsed[g][b] && partner->codebooks[g][b] == 13)
                {
                    const float scale = QuarterPower(t, energy - partner->scalefactors[g][b]);
                    for (uint32_t w = window; w < window + ics.groupLength[g]; ++w)
                        for (uint32_t k = lo; k < hi; ++k)
                            s.spectrum[128 * w + k] = partner->spectrum[128 * w + k] * scale;
                    continue;
                }
                for (uint32_t w = window; w < window + ics.groupLength[g]; ++w)
                {
                    float* line = s.spectrum + 128 * w;
                    float sum = 0.0f;
                    for (uint32_t k = lo; k < hi; ++k)
                    {
                        // A 32-bit xorshift step. It never leaves zero once there, so the state
                        // has to start non-zero.
                        uint32_t x = d.noiseState;
                        x ^= x << 13;
                        x ^= x >> 17;
                        x ^= x << 5;
                        d.noiseState = x;
                        const float v = float(int32_t(x));
                        line[k] = v;
                        sum += v * v;
                    }
                    // Dividing by the root of the sum makes the band's squares add up to
                    // 2^(energy/2) in each window: energy 8 gives 16. The test avoids a division
                    // by zero when the sum is zero.
                    const float scale = sum > 0.0f ? QuarterPower(t, energy) / std::sqrt(sum) : 0.0f;
                    for (uint32_t k = lo; k < hi; ++k)
                        line[k] *= scale;
                }
            }
            window += ics.groupLength[g];
        }
    }

    // Restores left and right from mid and side in place. The window layout comes from the first
    // channel alone, so both channels must share it.
    void ApplyMidSide(const ElementState& e, ChannelStream& first, ChannelStream& second) noexcept
    {
        const IcsInfo& ics = first.ics;
        uint32_t window = 0;
        for (uint32_t g = 0; g < ics.groupCount; ++g)
        {
            for (uint32_t b = 0; b < ics.maxSfb; ++b)
            {
                // In noise and intensity bands the flag has another meaning, shared noise or a
                // reversed sign, so such a band in either channel is left alone.
                if (!e.msUsed[g][b] || first.codebooks[g][b] >= 13 || second.codebooks[g][b] >= 13)
                    continue;
                const uint32_t lo = ics.bandOffsets[b], hi = ics.bandOffsets[b + 1];
                for (uint32_t w = window; w < window + ics.groupLength[g]; ++w)
                {
                    float* l = first.spectrum + 128 * w;
                    float* r = second.spectrum + 128 * w;
                    for (uint32_t k = lo; k < hi; ++k)
                    {
                        // Both inputs are read before either is overwritten: mid 3 and side 1
                        // become 4 and 2.
                        const float m = l[k], side = r[k];
                        l[k] = m + side;
                        r[k] = m - side;
                    }
                }
            }
            window += ics.groupLength[g];
        }
    }

    // Rebuilds the second channel's intensity bands as scaled copies of the first channel's lines.
    // It uses those lines as they stand at the call, so the first channel's dequantising and noise
    // filling must already be done.
    void ApplyIntensity(const SharedTables& t, const ElementState& e, const ChannelStream& first,
                        ChannelStream& second) noexcept
    {
        const IcsInfo& ics = second.ics;
        uint32_t window = 0;
        for (uint32_t g = 0; g < ics.groupCount; ++g)
        {
            for (uint32_t b = 0; b < ics.maxSfb; ++b)
            {
                const uint32_t cb = second.codebooks[g][b];
                if (cb != 14 && cb != 15)
                    continue;
                // The position counts quarter powers downwards: 4 halves the level and -4 doubles
                // it.
                float scale = QuarterPower(t, -second.scalefactors[g][b]);
                // Codebook 14 inverts the sign and 15 keeps it, and a set mid/side flag swaps the
                // two. So 14 without the flag and 15 with it come out negative.
                if ((cb == 14) != (e.msUsed[g][b] != 0))
                    scale = -scale;
                const uint32_t lo = ics.bandOffsets[b], hi = ics.bandOffsets[b + 1];
                for (uint32_t w = window; w < window + ics.groupLength[g]; ++w)
                    for (uint32_t k = lo; k < hi; ++k)
                        second.spectrum[128 * w + k] = first.spectrum[128 * w + k] * scale;
            }
            window += ics.groupLength[g];
        }
    }

    // Runs a backward-adaptive two-stage predictor for each line, with state carried from frame to
    // frame. A short block resets all predictors and predicts nothing. In long blocks the state is
    // updated even where prediction is off or the band lies past maxSfb, because later frames
    // build on it.
    void PredictMain(const Decoder& d, core::Array<PredictorState>& predictors, ChannelStream& s) noexcept
    {
        const IcsInfo& ics = s.ics;
        const uint64_t count = predictors.Count();
        if (ics.windowSequence == EightShort)
        {
            for (PredictorState& p : predictors)
                ResetPredictor(p);
            return;
        }
        const uint32_t row = TableRow(d.samplingIndex);
        const uint32_t limit = tables::PredSfbMax[row];
        const uint16_t* offsets = tables::SwbOffsetLong[row];
        for (uint32_t b = 0; b < limit; ++b)
        {
            const bool noise = b < ics.maxSfb && s.codebooks[0][b] == 13;
            const bool apply = ics.predictorDataPresent && b < ics.maxSfb && ics.predictionUsed[b] && !noise;
            for (uint32_t k = offsets[b]; k < offsets[b + 1] && k < count; ++k)
            {
                PredictorState& p = predictors[k];
                // A variance of 1 or less gives a zero coefficient, so a freshly reset predictor
                // contributes nothing and a division by zero cannot occur.
                const float k1 = p.var0 > 1.0f ? p.cor0 * RoundEven16(0.953125f / p.var0) : 0.0f;
                const float k2 = p.var1 > 1.0f ? p.cor1 * RoundEven16(0.953125f / p.var1) : 0.0f;
                float x = s.spectrum[k];
                if (apply)
                {
                    // The prediction is added before the update below, so the state follows the
                    // reconstructed line and not the transmitted residual.
                    x += RoundAway16(k1 * p.r0 + k2 * p.r1);
                    s.spectrum[k] = x;
                }
                const float r0 = p.r0, r1 = p.r1;
                // Both coefficients were computed from the previous state, and the second stage
                // works on what the first leaves over. Each stored value is cut to its upper 16
                // bits; keeping more precision would make the state drift from the encoder's.
                const float e1 = x - k1 * r0;
                p.cor1 = Truncate16(r1 * e1 + 0.90625f * p.cor1);
                p.var1 = Truncate16(0.5f * (r1 * r1 + e1 * e1) + 0.90625f * p.var1);
                p.cor0 = Truncate16(r0 * x + 0.90625f * p.cor0);
                p.var0 = Truncate16(0.5f * (r0 * r0 + x * x) + 0.90625f * p.var0);
                p.r1 = Truncate16(0.953125f * (r0 - k1 * x));
                p.r0 = Truncate16(0.953125f * x);
                // The reset comes after the update, so a noise band leaves no history behind.
                if (noise)
                    ResetPredictor(p);
            }
        }
        if (ics.predictorResetGroup != 0)
            for (uint64_t k = ics.predictorResetGroup - 1u; k < count; k += 30)
                ResetPredictor(predictors[k]);
    }

    // Predicts the spectrum from earlier output: a delayed, scaled stretch of history is windowed,
    // transformed and added to the flagged bands. It does nothing for short blocks, without LTP
    // data, or when the history does not hold exactly 3072 samples.
    void PredictLongTerm(const SharedTables& t, ChannelState& state, ChannelStream& s) noexcept
    {
        if (s.ics.windowSequence == EightShort || !s.ltp.present || state.ltpHistory.Count() != 3072)
            return;
        alignas(32) float estimate[2048];
        alignas(32) float lines[1024];
        const float c = tables::LtpCoefficients[s.ltp.coef];
        const float* history = state.ltpHistory.Data();
        for (uint32_t i = 0; i < 2048; ++i)
        {
            const uint32_t index = 2048 + i - s.ltp.lag;
            // Samples the history does not reach yet count as zero. With a lag of 100, i = 1123
            // reads the last entry, 3071, and the rest of the block is zero.
            estimate[i] = index <= 3071 ? c * history[index] : 0.0f;
        }
        WindowBlock(t, s.ics.windowSequence, state.previousShape, s.ics.windowShape, estimate);
        ForwardMdct(t, estimate, lines);
        // The spectrum still holds the TNS residual at this stage, so the estimate gets the
        // analysis filter to match. The channel's own TNS synthesis therefore has to come after
        // this function.
        if (s.tns.present)
            FilterTns(t, s, s.tns, lines, true);
        const uint32_t bands = s.ics.maxSfb < 40 ? s.ics.maxSfb : 40;
        for (uint32_t b = 0; b < bands; ++b)
        {
            if (!s.ltp.longUsed[b] || s.codebooks[0][b] == 13)
                continue;
            for (uint32_t k = s.ics.bandOffsets[b]; k < s.ics.bandOffsets[b + 1]; ++k)
                s.spectrum[k] += lines[k];
        }
    }

    // Filters along frequency in each window. With analysis false it undoes the encoder's TNS
    // recursively; with analysis true it applies the forward filter. The lines may belong to s or
    // be a separate buffer laid out the same way.
    void FilterTns(const SharedTables& t, const ChannelStream& s, const TnsData& tns, float* spectrum, bool analysis) noexcept
    {
        const IcsInfo& ics = s.ics;
        const uint32_t limit = ics.tnsMaxBands < ics.maxSfb ? ics.tnsMaxBands : ics.maxSfb;
        for (uint32_t w = 0; w < ics.windowCount; ++w)
        {
            float* x = spectrum + (ics.windowSequence == EightShort ? 128 * w : 0);
            uint32_t top = ics.bandCount;
            for (uint32_t f = 0; f < tns.filterCount[w]; ++f)
            {
                const TnsFilter& filter = tns.filters[w][f];
                // Filters are stacked from the highest band down, each starting where the last one
                // ended. With 49 bands, a first filter of length 10 covers bands 39 to 48; a limit
                // of 40 then leaves it only band 39.
                const uint32_t bottom = top > filter.length ? top - filter.length : 0;
                const uint32_t order = filter.order;
                if (order != 0)
                {
                    const uint32_t start = ics.bandOffsets[bottom < limit ? bottom : limit];
                    const uint32_t end = ics.bandOffsets[top < limit ? top : limit];
                    if (start < end)
                    {
                        // The arrays allow an order of at most 20, as a[0] is not used by the
                        // filter.
                        float a[21] = {};
                        float previous[21];
                        const float* table = t.tns[filter.coefRes];
                        const int32_t offset = filter.coefRes ? 8 : 4;
                        for (uint32_t m = 1; m <= order; ++m)
                        {
                            // The offset undoes the shift by which the table stores negative
                            // codes, and the mask keeps the index within 0 to 15.
                            const float k = table[(filter.coef[m - 1] + offset) & 15];
                            // Turns reflection coefficients into direct filter coefficients, one
                            // order at a time. The copy is needed because a[i] and a[m - i] each
                            // depend on the other's old value. Coefficients 0.5 and 0.2 give a[1]
                            // = 0.5 + 0.2 * 0.5 = 0.6 and a[2] = 0.2.
                            std::memcpy(previous, a, sizeof a);
                            a[m] = k;
                            for (uint32_t i = 1; i < m; ++i)
                                a[i] = previous[i] + k * previous[m - i];
                        }
                        float state[20] = {};
                        const int32_t step = filter.direction ? -1 : 1;
                        // A set direction filters downwards from the last line of the range.
                        int32_t n = filter.direction ? int32_t(end) - 1 : int32_t(start);
                        for (uint32_t count = end - start; count > 0; --count, n += step)
                        {
                            const float in = x[n];
                            float sum = 0.0f;
                            for (uint32_t i = 0; i < order; ++i)
                                sum += a[i + 1] * state[i];
                            const float out = analysis ? in + sum : in - sum;
                            for (uint32_t i = order - 1; i > 0; --i)
                                state[i] = state[i - 1];
                            // Synthesis feeds back its own past outputs, while analysis looks at
                            // past inputs. The input was saved first because x[n] is overwritten
                            // in place.
                            state[0] = analysis ? in : out;
                            x[n] = out;
                        }
                    }
                }
                // This also runs for a filter of order 0, which skips its bands without filtering
                // them.
                top = bottom;
            }
        }
    }

    // Adds to target each coupling channel that names this element and works at the given point.
    // Target must hold 1024 values: time samples for point 2, otherwise spectral lines.
    // Contributions accumulate, so a second call with the same arguments would add them twice.
    void ApplyCoupling(Decoder& d, const ElementState& e, uint32_t channel, uint32_t point, float* target) noexcept
    {
        const bool isCpe = e.type == ElementCpe;
        for (uint32_t tag = 0; tag < 16; ++tag)
        {
            if (!d.couplingSeen[tag] || !d.coupling[tag] || d.coupling[tag]->couplingPoint != point)
                continue;
            const CouplingState& c = *d.coupling[tag];
            for (uint32_t i = 0; i < c.targetCount; ++i)
            {
                const CouplingTarget& tg = c.targets[i];
                if (tg.tag != e.tag || (tg.isCpe != 0) != isCpe)
                    continue;
                // For a channel pair, flags restrict the coupling to the marked channels; with
                // neither flag set, both channels receive it.
                if (isCpe && (tg.ccL || tg.ccR) && !(channel == 0 ? tg.ccL : tg.ccR))
                    continue;
                const uint32_t list = tg.list[channel == 0 ? 0 : 1];
                if (point == 2)
                {
                    // In the time domain there are no bands, so a single gain covers the whole
                    // frame.
                    const float gain = c.gains[list][0][0];
                    for (uint32_t n = 0; n < 1024; ++n)
                        target[n] += gain * c.timeOutput[n];
                    continue;
                }
                // Groups and band limits come from the coupling channel, so the target's lines
                // must be in the same window layout.
                const IcsInfo& ics = c.stream.ics;
                uint32_t window = 0;
                for (uint32_t g = 0; g < ics.groupCount; ++g)
                {
                    for (uint32_t b = 0; b < ics.maxSfb; ++b)
                    {
                        if (c.stream.codebooks[g][b] == 0)
                            continue;
                        const float gain = c.gains[list][g][b];
                        for (uint32_t w = window; w < window + ics.groupLength[g]; ++w)
                            for (uint32_t k = ics.bandOffsets[b]; k < ics.bandOffsets[b + 1]; ++k)
                                target[128 * w + k] += gain * c.stream.spectrum[128 * w + k];
                    }
                    window += ics.groupLength[g];
                }
            }
        }
    }
}
