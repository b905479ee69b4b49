/*
 * Rebuilds frames of audio from range-coded band energies and unit-norm band shapes. DecodeFrame
 * reads its fields in bitstream order, and whether a field is present depends on the bits used so
 * far, so reads can't be reordered. Shapes scaled by energies form a spectrum, which Synthesize
 * turns into samples in history; PostFilter works on those, and Deemphasize comes last because it
 * shifts history along. ConcealFrame sends noise through Synthesize and Deemphasize instead.
 * Energies, overlap tails, filter state and seed carry over between frames, so frames must come in
 * stream order.
 */
#include "vyr/audio/opus/CeltDecoder.h"

#include "vyr/audio/opus/CeltBands.h"
#include "vyr/audio/opus/CeltTables.h"
#include "vyr/audio/opus/CeltTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vyr::audio::opus
{
    using celt::BandCount;
    using celt::tables::BandEdges;

    namespace
    {
        // The longest post-filter period is 1022 and its outer tap reaches 2 samples further, so
        // up to 1024 past samples are read. With 960 new samples this fills the 1992 entries.
        constexpr int32_t HistorySize = 1032;
        constexpr float SilentEnergy = -28.0f;

        // Coarse energy prediction by LM, in 1/32768.
        constexpr float InterFrame[4] = {29440 / 32768.0f, 26112 / 32768.0f, 21248 / 32768.0f, 16384 / 32768.0f};
        // The share of each step q kept out of the next band's prediction. About 0.92 at LM 0, so
        // a step of 1 carries over 0.08; at LM 3, 0.8 carries over.
        constexpr float InterBand[4] = {30147 / 32768.0f, 22282 / 32768.0f, 12124 / 32768.0f, 6554 / 32768.0f};
        constexpr float IntraInterBand = 4915 / 32768.0f;
        constexpr uint8_t SmallEnergyFrequencies[3] = {2, 1, 1};

        // Centre tap, then the taps one and two samples to either side. In each row the centre
        // plus twice the others is 1, so the gain, at most 0.75, bounds the feedback in CombFilter
        // and it dies away.
        constexpr float PostFilterTaps[3][3] = {
            {0.306640625f, 0.217041015625f, 0.129638671875f},
            {0.4638671875f, 0.26806640625f, 0.0f},
            {0.7998046875f, 0.10009765625f, 0.0f},
        };

        // Other sizes give 3. Callers recompute N as 120 << LM, so an N of 700 becomes 960 and
        // fits the buffers.
        uint32_t FrameLM(uint32_t N) { return N == 120 ? 0 : N == 240 ? 1 : N == 480 ? 2 : 3; }

        // Predicts each energy from the same band of the previous frame, still in energy on entry,
        // and from the steps of lower bands, then adds a whole step q. An intra frame drops the
        // first part and so doesn't depend on earlier frames.
        void DecodeCoarseEnergy(RangeDecoder& range, float* energy, int32_t first, int32_t end, bool intra,
                                int32_t C, int32_t LM)
        {
            const float coefficient = intra ? 0.0f : InterFrame[LM];
            const float beta = intra ? IntraInterBand : InterBand[LM];
            const uint8_t* model = celt::tables::EnergyModel + (LM * 2 + (intra ? 1 : 0)) * 42;
            const int32_t budget = int32_t(range.storage) * 8;
            float predictor[2] = {0, 0};
            for (int32_t i = first; i < end; ++i)
                for (int32_t c = 0; c < C; ++c)
                {
                    const int32_t left = budget - range.Tell();
                    int32_t q;
                    // The coding shrinks with the bits left: a Laplace value, one of three values,
                    // a single bit, and with nothing left an assumed fall of one.
                    if (left >= 15)
                    {
                        const int32_t pair = 2 * std::min(i, 20);
                        q = range.DecodeLaplace(uint32_t(model[pair]) << 7, uint32_t(model[pair + 1]) << 6);
                    }
                    else if (left >= 2)
                    {
                        const int32_t k = int32_t(range.DecodeSymbol(SmallEnergyFrequencies, 3, 2));
                        // Maps k = 0, 1, 2 to q = 0, -1, 1; for k = 1, 0 ^ -1 is -1.
                        q = (k >> 1) ^ -(k & 1);
                    }
                    else if (left >= 1)
                        q = -int32_t(range.DecodeBit(1));
                    else
                        q = -1;
                    float& e = energy[c * BandCount + i];
                    // Limits how far a very quiet past frame can pull the prediction down: at LM 3
                    // the past contributes no less than 0.5 x -9 = -4.5.
                    e = std::max(-9.0f, e);
                    e = coefficient * e + predictor[c] + float(q);
                    predictor[c] = predictor[c] + float(q) - beta * float(q);
                }
        }

        // Reads band flags coded as changes from the band before, then maps them through TfSelect.
        // When bits run short, the last flag is repeated.
        void DecodeTf(RangeDecoder& range, int32_t first, int32_t end, bool transient, int32_t* tfChange, int32_t LM)
        {
            int32_t budget = int32_t(range.storage) * 8;
            int32_t tell = range.Tell();
            int32_t logp = transient ? 2 : 4;
            const int32_t selectReserve = LM > 0 && tell + logp + 1 <= budget ? 1 : 0;
            budget -= selectReserve;
            int32_t changed = 0;
            int32_t current = 0;
            for (int32_t i = first; i < end; ++i)
            {
                if (tell + logp <= budget)
                {
                    current ^= int32_t(range.DecodeBit(uint32_t(logp)));
                    tell = range.Tell();
                    changed |= current;
                }
                tfChange[i] = current;
                logp = transient ? 4 : 5;
            }
            const int8_t* table = celt::tables::TfSelect + LM * 8 + (transient ? 4 : 0);
            int32_t select = 0;
            // The select bit is read only if the two halves of the table differ at the entry for
            // `changed`; reading it otherwise would shift the fields that follow.
            if (selectReserve != 0 && table[0 + changed] != table[2 + changed])
                select = int32_t(range.DecodeBit(1));
            for (int32_t i = first; i < end; ++i)
                tfChange[i] = table[2 * select + tfChange[i]];
        }
    }

    namespace celt
    {
        // Divides n random integers by the root of their sum of squares. n must be at most 176,
        // the size of the local buffer.
        void FillNoise(float* v, uint32_t n, uint32_t& seed) noexcept
        {
            int64_t sum = 0;
            int32_t values[176];
            for (uint32_t i = 0; i < n; ++i)
            {
                seed = NextSeed(seed);
                values[i] = int32_t(seed) >> 20;
                sum += int64_t(values[i]) * values[i];
            }
            // All values zero would divide by zero below, so a unit vector is returned and the
            // norm is still 1.
            if (sum == 0)
            {
                for (uint32_t i = 0; i < n; ++i)
                    v[i] = i == 0 ? 1.0f : 0.0f;
                return;
            }
            const float g = float(1.0 / std::sqrt(double(sum)));
            for (uint32_t i = 0; i < n; ++i)
                v[i] = float(values[i]) * g;
        }
    }

    void CeltDecoder::Reset() noexcept
    {
        std::memset(history, 0, sizeof(history));
        std::memset(overlapTail, 0, sizeof(overlapTail));
        std::memset(bandEnergy, 0, sizeof(bandEnergy));
        std::memset(deemphasisMemory, 0, sizeof(deemphasisMemory));
        for (int i = 0; i < 42; ++i)
            prevEnergy1[i] = prevEnergy2[i] = SilentEnergy;
        postFilterPeriod = postFilterPeriodOld = 0;
        postFilterGain = postFilterGainOld = 0;
        postFilterTapset = postFilterTapsetOld = 0;
        seed = 0;
        lossCount = 0;
        hasDecoded = 0;
        lastStreamChannels = 1;
    }

    void CeltDecoder::DecodeFrame(RangeDecoder& range, uint32_t N, uint32_t C, uint32_t firstBand, uint32_t endBand,
                                  float* output) noexcept
    {
        const int32_t LM = int32_t(FrameLM(N));
        N = 120u << LM;
        const int32_t M = 1 << LM;
        const int32_t first = int32_t(std::min(firstBand, 20u));
        const int32_t end = std::clamp(int32_t(endBand), first, 21);
        C = C == 2 ? 2 : 1;
        if (range.storage <= 1)
        {
            ConcealFrame(N, uint32_t(first), uint32_t(end), output);
            return;
        }
        const int32_t bytes = int32_t(range.storage);

        // A mono frame predicts from the louder of the two stored channels, band by band. After a
        // mono frame both halves are equal and this changes nothing.
        if (C == 1)
            for (uint32_t i = 0; i < BandCount; ++i)
                bandEnergy[i] = std::max(bandEnergy[i], bandEnergy[BandCount + i]);

        int32_t total = bytes * 8;
        int32_t tell = range.Tell();
        bool silence;
        // Tell is 1 on a decoder that has read nothing, so a hybrid frame past its SILK layer has
        // no silence flag.
        if (tell >= total)
            silence = true;
        else if (tell == 1)
            silence = range.DecodeBit(15) != 0;
        else
            silence = false;
        if (silence)
        {
            // Every remaining bit counts as used.
            tell = total;
            // Tell now returns total, so the budget checks below fail and the optional fields take
            // their defaults without reading.
            range.totalBits += tell - range.Tell();
        }

        int32_t period = 0;
        float gain = 0;
        int32_t tapset = 0;
        // Only frames that start at band 0 carry post-filter parameters; for others the gain stays
        // 0 and the filter fades out.
        if (first == 0 && tell + 16 <= total)
        {
            if (range.DecodeBit(1) != 0)
            {
                const uint32_t octave = range.DecodeUniform(6);
                // Octave 0 gives periods 15 to 30 and octave 5 gives 511 to 1022. For octave 2 and
                // raw bits 10 the period is 64 + 10 - 1 = 73.
                period = int32_t((16u << octave) + range.ReadRawBits(4 + octave)) - 1;
                const uint32_t g = range.ReadRawBits(3);
                if (range.Tell() + 2 <= total)
                    tapset = int32_t(range.DecodeSymbol(celt::tables::TapsetFrequencies, 3, 2));
                gain = 0.09375f * float(g + 1);
            }
            tell = range.Tell();
        }

        bool transient = false;
        if (LM > 0 && tell + 3 <= total)
        {
            transient = range.DecodeBit(3) != 0;
            tell = range.Tell();
        }
        const bool intra = tell + 3 <= total ? range.DecodeBit(3) != 0 : false;

        DecodeCoarseEnergy(range, bandEnergy, first, end, intra, int32_t(C), LM);

        int32_t tfChange[BandCount] = {};
        DecodeTf(range, first, end, transient, tfChange, LM);

        int32_t spreading = 2;
        if (range.Tell() + 4 <= total)
            spreading = int32_t(range.DecodeSymbol(celt::tables::SpreadFrequencies, 4, 5));

        int32_t caps[BandCount] = {};
        for (int32_t i = 0; i < int32_t(BandCount); ++i)
        {
            const int32_t width = BandEdges[i + 1] - BandEdges[i];
            caps[i] = (celt::tables::Caps[(LM * 2 + int32_t(C) - 1) * 21 + i] + 64) * int32_t(C) * width << LM >> 2;
        }

        // Dynamic allocation, in eighth bits.
        int32_t offsets[BandCount] = {};
        int32_t totalEighths = total << 3;
        int32_t eighths = range.TellFraction();
        int32_t logp = 6;
        for (int32_t i = first; i < end; ++i)
        {
            const int32_t width = int32_t(C) * (BandEdges[i + 1] - BandEdges[i]) << LM;
            // A boost step is 6 bits, held between 1/8 bit and 1 bit per coefficient: a width of 4
            // gives 32 eighths, 16 gives 48 and 96 gives 96.
            const int32_t quanta = std::min(width << 3, std::max(6 << 3, width));
            int32_t loopLogp = logp;
            int32_t boost = 0;
            // The first flag of a band costs logp bits and later ones 1 bit. Steps granted come
            // off totalEighths, leaving less for the bands that follow.
            while (eighths + (loopLogp << 3) < totalEighths && boost < caps[i])
            {
                const uint32_t flag = range.DecodeBit(uint32_t(loopLogp));
                eighths = range.TellFraction();
                if (flag == 0)
                    break;
                boost += quanta;
                totalEighths -= quanta;
                loopLogp = 1;
            }
            offsets[i] = boost;
            if (boost > 0)
                logp = std::max(2, logp - 1);
        }

        const int32_t trim =
            eighths + (6 << 3) <= totalEighths ? int32_t(range.DecodeSymbol(celt::tables::TrimFrequencies, 11, 7)) : 5;

        int32_t bits = (bytes * 8 << 3) - range.TellFraction() - 1;
        // One bit is set aside for the flag read after the band shapes. It must leave the budget
        // before the allocation, or the shapes could spend it.
        const int32_t antiCollapseReserve = transient && LM >= 2 && bits >= (LM + 2) << 3 ? 1 << 3 : 0;
        bits -= antiCollapseReserve;

        celt::Allocation allocation;
        if (end > first)
            allocation.codedBands = celt::ComputeAllocation(
            range, first, end, offsets, caps, trim, &allocation.intensity, &allocation.dualStereo, bits,
            &allocation.balance, allocation.shapeBits, allocation.fineBits, allocation.finePriority, int32_t(C), LM);

        // Fine energy.
        for (int32_t i = first; i < end; ++i)
        {
            const int32_t f = allocation.fineBits[i];
            if (f <= 0)
                continue;
            for (uint32_t c = 0; c < C; ++c)
            {
                // The f raw bits pick the middle of one of 2^f slices of the interval from -0.5 to
                // 0.5: f = 2 and q = 3 adds 3.5 / 4 - 0.5 = 0.375.
                const uint32_t q = range.ReadRawBits(uint32_t(f));
                bandEnergy[c * BandCount + i] += (float(q) + 0.5f) * float(1 << (14 - f)) * (1.0f / 16384) - 0.5f;
            }
        }

        float shapes[2][960];
        std::memset(shapes, 0, sizeof(shapes));
        uint8_t collapseMasks[BandCount * 2] = {};
        celt::FrameContext frame;
        frame.range = &range;
        frame.first = first;
        frame.end = end;
        frame.LM = LM;
        frame.C = int32_t(C);
        frame.transient = transient;
        frame.spreading = spreading;
        frame.dualStereo = allocation.dualStereo;
        frame.intensity = allocation.intensity;
        frame.tfChange = tfChange;
        frame.shapeBits = allocation.shapeBits;
        frame.totalBits = (bytes * (8 << 3)) - antiCollapseReserve;
        frame.balance = allocation.balance;
        frame.codedBands = allocation.codedBands;
        frame.seed = &seed;
        // For mono output Synthesize averages the two channels, and bands of opposite sign would
        // cancel there.
        frame.ignoreInversion = channels == 1;
        celt::DecodeBands(frame, shapes[0], C == 2 ? shapes[1] : nullptr, collapseMasks);

        const bool antiCollapse = antiCollapseReserve > 0 && range.ReadRawBits(1) != 0;

        // The last bits refine the energies, priority 0 first.
        int32_t bitsLeft = total - range.Tell();
        for (int32_t priority = 0; priority < 2; ++priority)
            for (int32_t i = first; i < end && bitsLeft >= int32_t(C); ++i)
            {
                if (allocation.fineBits[i] >= 8 || allocation.finePriority[i] != priority)
                    continue;
                for (uint32_t c = 0; c < C; ++c)
                {
                    const uint32_t q = range.ReadRawBits(1);
                    // Halves the slice chosen by the fine bits: with fineBits 2, whose slices are
                    // 0.25 wide, the energy moves by 0.0625 up or down.
                    bandEnergy[c * BandCount + i] +=
                        (float(q) - 0.5f) * float(1 << (14 - allocation.fineBits[i] - 1)) * (1.0f / 16384);
                    --bitsLeft;
                }
            }

        // Needs this frame's final energies but prevEnergy1 and prevEnergy2 still from earlier
        // frames, so it must stay ahead of their update below.
        if (antiCollapse)
            celt::AntiCollapse(shapes[0], shapes[1], collapseMasks, LM, int32_t(C), first, end, bandEnergy,
                               prevEnergy1, prevEnergy2, allocation.shapeBits, seed);

        // Denormalisation, with the energy capped at 2^32.
        float spectrum[2][960];
        for (uint32_t c = 0; c < C; ++c)
        {
            float* out = spectrum[c];
            std::memset(out, 0, sizeof(float) * 960);
            if (silence)
                continue;
            for (int32_t i = first; i < end; ++i)
            {
                const float g =
                    std::exp2(std::min(32.0f, bandEnergy[c * BandCount + i] + celt::tables::MeanEnergy[i]));
                for (int32_t k = M * BandEdges[i]; k < M * BandEdges[i + 1]; ++k)
                    out[k] = shapes[c][k] * g;
            }
        }
        // Replaces the steps of -1 that the coarse decoder applied for want of bits.
        if (silence)
            for (float& e : bandEnergy)
                e = SilentEnergy;

        // A silent frame also passes through here with a zero spectrum, so the previous frame's
        // overlap still plays out.
        Synthesize(spectrum, C, N, transient);
        postFilterPeriod = std::max(postFilterPeriod, 15);
        postFilterPeriodOld = std::max(postFilterPeriodOld, 15);
        for (uint32_t c = 0; c < channels; ++c)
            PostFilter(c, N, uint32_t(LM), period, gain, tapset);
        postFilterPeriodOld = postFilterPeriod;
        postFilterGainOld = postFilterGain;
        postFilterTapsetOld = postFilterTapset;
        postFilterPeriod = period;
        postFilterGain = gain;
        postFilterTapset = tapset;
        // Longer frames have already faded to the new parameters inside PostFilter. A 120-sample
        // frame has not, so its Old fields keep the previous set and the fade happens in the next
        // frame.
        if (LM > 0)
        {
            postFilterPeriodOld = postFilterPeriod;
            postFilterGainOld = postFilterGain;
            postFilterTapsetOld = postFilterTapset;
        }

        if (C == 1)
            std::memcpy(bandEnergy + BandCount, bandEnergy, sizeof(float) * BandCount);
        // The past energies feed anti-collapse. A transient frame can lower prevEnergy1 but never
        // raise it, and leaves prevEnergy2 alone.
        if (!transient)
        {
            std::memcpy(prevEnergy2, prevEnergy1, sizeof(prevEnergy1));
            std::memcpy(prevEnergy1, bandEnergy, sizeof(bandEnergy));
        }
        else
            for (int i = 0; i < 42; ++i)
                prevEnergy1[i] = std::min(prevEnergy1[i], bandEnergy[i]);
        // Bands outside this frame's range get fixed values, so a later frame with a wider range
        // doesn't predict from stale energies.
        for (uint32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < int32_t(BandCount); ++i)
                if (i < first || i >= end)
                {
                    bandEnergy[c * BandCount + i] = 0;
                    prevEnergy1[c * BandCount + i] = prevEnergy2[c * BandCount + i] = SilentEnergy;
                }
        // Ties the next frame's noise to the bitstream, so the generator no longer depends on how
        // far concealment advanced it.
        seed = range.range;
        Deemphasize(N, output);
        lossCount = 0;
        hasDecoded = 1;
        lastStreamChannels = C;
    }

    // Overwrites spectrum when coded and output channel counts differ. The last 120 samples wait
    // in overlapTail, since they are complete only once the next frame is added.
    void CeltDecoder::Synthesize(float (*spectrum)[960], uint32_t C, uint32_t N, bool transient) noexcept
    {
        const celt::Tables& tables = celt::GetTables();
        const uint32_t LM = FrameLM(N);
        N = 120u << LM;
        if (channels == 2 && C == 1)
            std::memcpy(spectrum[1], spectrum[0], sizeof(float) * N);
        else if (channels == 1 && C == 2)
            for (uint32_t k = 0; k < N; ++k)
                spectrum[0][k] = 0.5f * spectrum[0][k] + 0.5f * spectrum[1][k];
        for (uint32_t c = 0; c < channels; ++c)
        {
            float temporary[960 + 120];
            std::memset(temporary, 0, sizeof(float) * 120);
            if (transient)
            {
                // Short blocks are interleaved: block b takes coefficients b, b + M, b + 2M and so
                // on. Each adds its start to the tail left by the block before, so they must run
                // in ascending order.
                const uint32_t M = 1u << LM;
                for (uint32_t b = 0; b < M; ++b)
                    celt::InverseMdct(tables, spectrum[c] + b, M, 0, temporary + 120 * b);
            }
            else
                celt::InverseMdct(tables, spectrum[c], 1, LM, temporary);
            float* x = history[c] + HistorySize;
            for (uint32_t k = 0; k < 120; ++k)
                x[k] = overlapTail[c][k] + temporary[k];
            for (uint32_t k = 120; k < N; ++k)
                x[k] = temporary[k];
            for (uint32_t k = 0; k < 120; ++k)
                overlapTail[c][k] = temporary[N + k];
        }
    }

    namespace
    {
        // One segment of the comb filter, in place, fading from (T0, g0, s0) to (T1, g1, s1) over
        // its first 120 samples.
        void CombFilter(float* x, int32_t length, int32_t T0, int32_t T1, float g0, float g1, int32_t s0, int32_t s1,
                        const float* window)
        {
            if (g0 == 0 && g1 == 0)
                return;
            // A period of at least 15 keeps the nearest tap 13 samples behind, so each read finds
            // a finished sample.
            T0 = std::max(T0, 15);
            T1 = std::max(T1, 15);
            s0 = std::clamp(s0, 0, 2);
            s1 = std::clamp(s1, 0, 2);
            const float a00 = g0 * PostFilterTaps[s0][0];
            const float a01 = g0 * PostFilterTaps[s0][1];
            const float a02 = g0 * PostFilterTaps[s0][2];
            const float a10 = g1 * PostFilterTaps[s1][0];
            const float a11 = g1 * PostFilterTaps[s1][1];
            const float a12 = g1 * PostFilterTaps[s1][2];
            // An unchanged filter needs no fade.
            int32_t fade = std::min(120, length);
            if (g0 == g1 && T0 == T1 && s0 == s1)
                fade = 0;
            int32_t i = 0;
            for (; i < fade; ++i)
            {
                // The squared window rises from near 0 to near 1 and the two weights sum to 1. The
                // filter feeds on its own output, so samples must go in order.
                const float f = window[i] * window[i];
                x[i] = x[i] +
                       (1.0f - f) * (a00 * x[i - T0] + a01 * (x[i - T0 + 1] + x[i - T0 - 1]) +
                                     a02 * (x[i - T0 + 2] + x[i - T0 - 2])) +
                       f * (a10 * x[i - T1] + a11 * (x[i - T1 + 1] + x[i - T1 - 1]) +
                            a12 * (x[i - T1 + 2] + x[i - T1 - 2]));
            }
            if (g1 == 0)
                return;
            for (; i < length; ++i)
                x[i] = x[i] + a10 * x[i - T1] + a11 * (x[i - T1 + 1] + x[i - T1 - 1]) +
                       a12 * (x[i - T1 + 2] + x[i - T1 - 2]);
        }
    }

    // The first 120 samples complete the change between the two stored parameter sets; the rest
    // fades to the arguments. DecodeFrame updates the stored sets only after the last channel,
    // because both channels read them.
    void CeltDecoder::PostFilter(uint32_t channel, uint32_t N, uint32_t LM, int32_t period, float gain,
                                 int32_t tapset) noexcept
    {
        const float* window = celt::GetTables().window;
        float* x = history[channel] + HistorySize;
        CombFilter(x, 120, postFilterPeriodOld, postFilterPeriod, postFilterGainOld, postFilterGain,
                   postFilterTapsetOld, postFilterTapset, window);
        if (LM > 0)
            CombFilter(x + 120, int32_t(N) - 120, postFilterPeriod, period, postFilterGain, gain, postFilterTapset,
                       tapset, window);
    }

    // Adds about 0.85 of the previous unscaled output to each sample: an impulse of 32768 gives 1,
    // 0.85, 0.7225 and so on.
    void CeltDecoder::Deemphasize(uint32_t N, float* output) noexcept
    {
        if (channels == 2)
        {
            // Both channels in one pass, so that the two recursions overlap.
            float m0 = deemphasisMemory[0];
            float m1 = deemphasisMemory[1];
            const float* x0 = history[0] + HistorySize;
            const float* x1 = history[1] + HistorySize;
            for (uint32_t k = 0; k < N; ++k)
            {
                m0 = x0[k] + m0;
                m1 = x1[k] + m1;
                output[2 * k] = m0 * (1.0f / 32768);
                output[2 * k + 1] = m1 * (1.0f / 32768);
                m0 = 0.8500061035f * m0;
                m1 = 0.8500061035f * m1;
            }
            deemphasisMemory[0] = m0;
            deemphasisMemory[1] = m1;
            // Keeps the last 1032 samples as the past of the next frame. The ranges overlap
            // because N is below 1032, hence memmove.
            for (uint32_t c = 0; c < 2; ++c)
                std::memmove(history[c], history[c] + N, sizeof(float) * HistorySize);
            return;
        }
        for (uint32_t c = 0; c < channels; ++c)
        {
            float m = deemphasisMemory[c];
            const float* x = history[c] + HistorySize;
            for (uint32_t k = 0; k < N; ++k)
            {
                m = x[k] + m;
                output[k * channels + c] = m * (1.0f / 32768);
                m = 0.8500061035f * m;
            }
            deemphasisMemory[c] = m;
            std::memmove(history[c], history[c] + N, sizeof(float) * HistorySize);
        }
    }

    // Lowers bandEnergy itself, so repeated losses go on fading and the next decoded frame
    // predicts from the faded values.
    void CeltDecoder::ConcealFrame(uint32_t N, uint32_t firstBand, uint32_t endBand, float* output) noexcept
    {
        const uint32_t LM = FrameLM(N);
        N = 120u << LM;
        if (hasDecoded == 0)
        {
            std::memset(output, 0, sizeof(float) * N * channels);
            return;
        }
        const int32_t first = int32_t(std::min(firstBand, 20u));
        const int32_t end = std::clamp(int32_t(endBand), first, 21);
        // The noise isn't post-filtered, so the filter state is cleared once and the next decoded
        // frame fades in from zero gain.
        if (lossCount == 0)
        {
            postFilterPeriod = postFilterPeriodOld = 15;
            postFilterGain = postFilterGainOld = 0;
            postFilterTapset = postFilterTapsetOld = 0;
        }
        const float decay = lossCount == 0 ? 1.5f : 0.5f;
        const uint32_t C = lastStreamChannels == 2 ? 2 : 1;
        for (uint32_t c = 0; c < C; ++c)
            for (int32_t i = first; i < end; ++i)
            {
                float& e = bandEnergy[c * BandCount + i];
                // An energy of 2 goes to 0.5 on the first loss, then 0, then -0.5, and stops at
                // SilentEnergy.
                e = std::max(e - decay, SilentEnergy);
            }
        if (C == 1)
            std::memcpy(bandEnergy + BandCount, bandEnergy, sizeof(float) * BandCount);
        float spectrum[2][960];
        std::memset(spectrum, 0, sizeof(spectrum));
        const uint32_t M = 1u << LM;
        for (uint32_t c = 0; c < C; ++c)
            for (int32_t i = first; i < end; ++i)
            {
                float* band = spectrum[c] + M * BandEdges[i];
                const uint32_t width = M * uint32_t(BandEdges[i + 1] - BandEdges[i]);
                celt::FillNoise(band, width, seed);
                const float g =
                    std::exp2(std::min(32.0f, bandEnergy[c * BandCount + i] + celt::tables::MeanEnergy[i]));
                for (uint32_t k = 0; k < width; ++k)
                    band[k] *= g;
            }
        Synthesize(spectrum, C, N, false);
        Deemphasize(N, output);
        ++lossCount;
    }
}
