/*
 * Decodes SILK packets to float samples in two stages per frame: symbols are parsed into
 * SilkFrameIndices, then synthesis rebuilds gains, filters and excitation and runs them through
 * the pitch and LPC filters. DecodeFrame drives this for one or two channels and hands the result
 * to WriteOutput, which unmixes mid and side and upsamples. The channels carry sample histories,
 * gain, lag and NLSF state between frames, so frames must be decoded in order. Parsing must
 * consume exactly the coded symbols, even for data that is dropped, or everything after it is
 * misread. Conceal continues the sound from the same histories when a frame is absent.
 */
#include "vyr/audio/opus/SilkDecoder.h"

#include "vyr/audio/opus/SilkTables.h"

#include <cmath>
#include <cstring>

namespace vyr::audio::opus
{
    namespace
    {
        int32_t Clamp(int32_t low, int32_t v, int32_t high) { return v < low ? low : v > high ? high : v; }
        float ClampUnit(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }
        int32_t Ilog(uint32_t x) { return RangeDecoder::SignificantBits(x); }

        // The array's length is taken as the alphabet size and the frequencies must sum to 256,
        // because ftb is fixed at 8. Tables whose rows are only partly used go through the
        // overload with an explicit count.
        template <size_t N>
        int32_t Symbol(RangeDecoder& range, const uint8_t (&f)[N])
        {
            return int32_t(range.DecodeSymbol(f, uint32_t(N), 8));
        }
        int32_t Symbol(RangeDecoder& range, const uint8_t* f, uint32_t count)
        {
            return int32_t(range.DecodeSymbol(f, count, 8));
        }

        // 0, 1, 2 for 8, 12, 16 kHz.
        int32_t RateIndex(int32_t rate) { return rate == 8 ? 0 : rate == 12 ? 1 : 2; }

        // The pitch contour codebook of the rate and frame size: its probabilities, its offsets
        // (rows of `subframes` entries) and its size.
        struct Contour
        {
            const uint8_t* pdf;
            const int8_t* offsets;
            uint32_t size;
        };
        // Subframe counts other than 4 select the 10 ms tables. The 12 and 16 kHz rates share
        // their tables, so rate matters here only as 8 or not 8.
        Contour ContourTable(int32_t rate, int32_t subframes)
        {
            if (rate == 8)
                return subframes == 4 ? Contour{silk::PitchContourNb20Ms, &silk::PitchOffsetsNb20Ms[0][0], 11}
                                      : Contour{silk::PitchContourNb10Ms, &silk::PitchOffsetsNb10Ms[0][0], 3};
            return subframes == 4 ? Contour{silk::PitchContourMbWb20Ms, &silk::PitchOffsetsMbWb20Ms[0][0], 34}
                                  : Contour{silk::PitchContourMbWb10Ms, &silk::PitchOffsetsMbWb10Ms[0][0], 12};
        }

        // 2^(x / 128) in Q16, as RFC 6716 approximates it.
        int32_t Log2Lin(int32_t x)
        {
            // The integer part of x / 128 becomes a shift and the remainder a slightly bent linear
            // interpolation. For x = 2090, i is 16 and f is 42, the corrected fraction is 32, and
            // the result is 65536 + 32 * 512 = 81920, or 1.25 in Q16.
            const int32_t i = x >> 7;
            const int32_t f = x & 127;
            const int64_t whole = int64_t(1) << i;
            return int32_t(whole + (((-174 * f * (128 - f)) >> 16) + f) * (whole >> 7));
        }

        // One round of bandwidth expansion of Q17 coefficients by the Q16 chirp factor.
        void BandwidthExpand(int32_t* a, int32_t order, int32_t chirp)
        {
            // Coefficient k is scaled by the chirp to the power k + 1, so later ones shrink more:
            // a chirp of 32768 halves the first and quarters the second. The 64-bit products keep
            // a 32-bit coefficient times a Q16 factor from overflowing.
            const int64_t first = chirp;
            int64_t sc = chirp;
            for (int32_t k = 0; k < order; ++k)
            {
                a[k] = int32_t((int64_t(a[k]) * sc) >> 16);
                sc = (first * sc + 32768) >> 16;
            }
        }

        // The NLSF minimum spacings of the order (order + 1 entries).
        const int16_t* MinSpacing(bool order16) { return order16 ? silk::NlsfMinSpacingWb : silk::NlsfMinSpacingNbMb; }

        // Enforces the minimum distance between neighbouring NLSFs and to the borders 0 and 32768,
        // changing the array in place. Each pass repairs just the tightest gap, which can squeeze
        // the gaps next to it, hence the repetition. Input that already keeps the distances is
        // returned unchanged. delta must hold order + 1 entries, one per gap including both
        // borders.
        void StabilizeNlsf(int32_t* nlsf, int32_t order, const int16_t* delta)
        {
            for (int pass = 0; pass < 20; ++pass)
            {
                int32_t worst = 0;
                int32_t worstValue = 0;
                for (int32_t i = 0; i <= order; ++i)
                {
                    const int32_t below = i == 0 ? 0 : nlsf[i - 1];
                    const int32_t above = i == order ? 32768 : nlsf[i];
                    const int32_t value = above - below - delta[i];
                    // The first gap seeds the minimum, and the strict comparison keeps the lowest
                    // index on a tie. That choice affects the output, because it decides which
                    // pair is moved first.
                    if (i == 0 || value < worstValue)
                    {
                        worst = i;
                        worstValue = value;
                    }
                }
                if (worstValue >= 0)
                    return;
                if (worst == 0)
                    nlsf[0] = delta[0];
                else if (worst == order)
                    nlsf[order - 1] = 32768 - delta[order];
                else
                {
                    // The centre is limited so that all the gaps below and above the pair still
                    // have room for their minimum spacing. Within those limits, 100 and 101 with
                    // spacing 5 get centre 101 and become 99 and 104.
                    int32_t minCenter = delta[worst] >> 1;
                    for (int32_t k = 0; k < worst; ++k)
                        minCenter += delta[k];
                    int32_t maxCenter = 32768 - (delta[worst] >> 1);
                    for (int32_t k = worst + 1; k <= order; ++k)
                        maxCenter -= delta[k];
                    const int32_t center = Clamp(minCenter, (nlsf[worst - 1] + nlsf[worst] + 1) >> 1, maxCenter);
                    nlsf[worst - 1] = center - (delta[worst] >> 1);
                    nlsf[worst] = nlsf[worst - 1] + delta[worst];
                }
            }
            // The fallback: sorted, then pushed apart forwards and backwards.
            for (int32_t i = 1; i < order; ++i)
            {
                const int32_t v = nlsf[i];
                int32_t j = i - 1;
                while (j >= 0 && nlsf[j] > v)
                {
                    nlsf[j + 1] = nlsf[j];
                    --j;
                }
                nlsf[j + 1] = v;
            }
            // Raising values from the bottom up settles the lower border and the inner gaps, but
            // may push the top values too close to 32768.
            for (int32_t k = 0; k < order; ++k)
            {
                const int32_t low = (k == 0 ? 0 : nlsf[k - 1]) + delta[k];
                if (nlsf[k] < low)
                    nlsf[k] = low;
            }
            // Going down from the top then restores the upper border, lowering a value just as far
            // as its upper neighbour demands. It has to follow the forward pass, whose overshoot
            // it corrects.
            for (int32_t k = order - 1; k >= 0; --k)
            {
                const int32_t high = (k == order - 1 ? 32768 : nlsf[k + 1]) - delta[k + 1];
                if (nlsf[k] > high)
                    nlsf[k] = high;
            }
        }

        void LpcToFloat(const int16_t* q12, int32_t order, float* out)
        {
            for (int32_t k = 0; k < order; ++k)
                out[k] = float(q12[k]) / 4096.0f;
        }

        // Predicts a sample from the ones before it: a[k] weights the sample k + 1 positions back.
        // The caller must provide order valid samples in front of x, which is why the state
        // buffers begin with history.
        float FilterSum(const float* x, const float* a, int32_t order)
        {
            // x points at the sample after the newest one used. Four partial sums from the oldest
            // sample on, so that the additions overlap and a recursive caller waits for its newest
            // sample through few of them.
            float s0 = 0;
            float s1 = 0;
            float s2 = 0;
            float s3 = 0;
            int32_t k = order - 1;
            for (; k >= 3; k -= 4)
            {
                s3 += x[-k - 1] * a[k];
                s2 += x[-k] * a[k - 1];
                s1 += x[-k + 1] * a[k - 2];
                s0 += x[-k + 2] * a[k - 3];
            }
            // Order 16 is used up by the blocks of four; order 10 leaves the two newest samples
            // for this loop.
            for (; k >= 0; --k)
                s0 += x[-k - 1] * a[k];
            return (s3 + s2) + (s1 + s0);
        }
    }

    // Reads one joint symbol and two refinements per weight, in this fixed order, and returns the
    // weights in Q13 (8192 is 1.0). It touches no decoder state, so redundancy frames can use it
    // with a throwaway array.
    void DecodeStereoWeights(RangeDecoder& range, int32_t weights[2])
    {
        const int32_t n = Symbol(range, silk::StereoStage1);
        const int32_t i0 = Symbol(range, silk::StereoStage2);
        const int32_t i1 = Symbol(range, silk::StereoStage3);
        const int32_t i2 = Symbol(range, silk::StereoStage2);
        const int32_t i3 = Symbol(range, silk::StereoStage3);
        const int16_t* w = silk::StereoWeights;
        // The joint symbol packs two coarse positions. For n = 13 they are 2 and 3, so i0 = 1 and
        // i2 = 0 give a = 7 and b = 9.
        const int32_t a = i0 + 3 * (n / 5);
        const int32_t b = i2 + 3 * (n % 5);
        // 6554 is a tenth in Q16, so the last refinement selects an odd number of tenths between
        // two table entries; i3 = 2 means five tenths, the middle. w1 must be known first, since
        // the other weight is stored with it subtracted.
        const int32_t w1 = w[b] + (((w[b + 1] - w[b]) * 6554) >> 16) * (2 * i3 + 1);
        weights[0] = w[a] + (((w[a + 1] - w[a]) * 6554) >> 16) * (2 * i1 + 1) - w1;
        weights[1] = w1;
    }

    // Distributes count pulses over blockSize positions by coding how many fall in the left half
    // and recursing, left half completely before right. blockSize must be a power of two, at most
    // 16. A single pulse in 16 positions costs four symbols, at sizes 16, 8, 4 and 2, because the
    // empty halves consume none.
    void DecodePulseSplit(RangeDecoder& range, int32_t count, int32_t blockSize, int32_t* dest)
    {
        if (blockSize == 1)
        {
            dest[0] = count;
            return;
        }
        // Nothing is coded for an empty partition, but its positions must still be cleared, since
        // dest holds values from earlier frames.
        if (count == 0)
        {
            std::memset(dest, 0, sizeof(int32_t) * size_t(blockSize));
            return;
        }
        // Partitions of 2, 4, 8 and 16 positions.
        const int32_t table = Ilog(uint32_t(blockSize)) - 2;
        // The left count can be 0 to count, so the alphabet has count + 1 symbols and the row for
        // count pulses is count - 1.
        const int32_t left = Symbol(range, silk::ShellSplit[table][count - 1], uint32_t(count + 1));
        DecodePulseSplit(range, left, blockSize / 2, dest);
        DecodePulseSplit(range, count - left, blockSize / 2, dest + blockSize / 2);
    }

    // Reads one frame's symbols into indices without synthesising anything. Of the channel it
    // changes just prevLag and prevVoiced, which later conditional lag coding builds on. The order
    // of the reads is the order of the bitstream and cannot be rearranged. lpcOrder and sampleRate
    // must be set beforehand, because they select tables and alphabet sizes.
    void DecodeSilkIndices(RangeDecoder& range, SilkChannel& channel, int32_t subframes, bool voiceActive,
                           int32_t codingMode, SilkFrameIndices& indices)
    {
        // One symbol carries both types: 5 gives signal type 2, which is voiced, and offset type
        // 1.
        const int32_t frameType = Symbol(range, silk::FrameType[voiceActive ? 1 : 0]);
        indices.signalType = frameType >> 1;
        indices.quantOffsetType = frameType & 1;
        indices.independentGain = codingMode != SilkCodeConditionally;
        const bool voiced = indices.signalType == 2;

        for (int32_t s = 0; s < subframes; ++s)
        {
            // An independent first gain is absolute, in two parts: msb 5 and lsb 3 give 43. The
            // remaining gains are deltas that Synthesize resolves against lastGainIndex.
            if (s == 0 && indices.independentGain)
            {
                const int32_t msb = Symbol(range, silk::GainMsb[indices.signalType]);
                const int32_t lsb = Symbol(range, silk::GainLsb);
                indices.gainIndex[0] = msb * 8 + lsb;
            }
            else
                indices.gainIndex[s] = Symbol(range, silk::DeltaGain);
        }

        const bool order16 = channel.lpcOrder == 16;
        indices.nlsfStage1 = Symbol(range, silk::NlsfStage1[(order16 ? 2 : 0) + (voiced ? 1 : 0)]);
        for (int32_t k = 0; k < channel.lpcOrder; ++k)
        {
            // The stage 1 vector decides, coefficient by coefficient, which stage 2 codebook
            // applies, so nlsfStage1 has to be decoded first.
            const int32_t book = order16 ? silk::NlsfStage2SelectWb[indices.nlsfStage1][k]
                                         : silk::NlsfStage2SelectNbMb[indices.nlsfStage1][k];
            const int32_t symbol = Symbol(range, silk::NlsfStage2[order16 ? 1 : 0][book]);
            // Symbols 0 to 8 stand for -4 to 4, and the two end values are escapes extended by
            // another symbol. Symbol 0 with extension 3 gives -7; symbol 8 with extension 2 gives
            // 6.
            int32_t value = symbol - 4;
            if (symbol == 0)
                value -= Symbol(range, silk::NlsfExtension);
            else if (symbol == 8)
                value += Symbol(range, silk::NlsfExtension);
            indices.nlsfResidual[k] = value;
        }
        // The value 4 means no interpolation. Frames of two subframes code no symbol for it and so
        // must get 4 here.
        indices.nlsfInterpolation = subframes == 4 ? Symbol(range, silk::NlsfInterpolation) : 4;

        // For other signal types the pitch fields keep whatever an earlier frame left in them.
        // That is harmless as long as readers check the signal type first, as Synthesize does.
        if (voiced)
        {
            const int32_t rateIndex = RateIndex(channel.sampleRate);
            int32_t lag = 0;
            bool absolute = true;
            if (codingMode == SilkCodeConditionally && channel.prevVoiced)
            {
                const int32_t delta = Symbol(range, silk::PitchDelta);
                // Delta 0 is the escape to an absolute lag and delta 9 repeats the previous one.
                // With prevLag 100, delta 12 gives 103.
                if (delta > 0)
                {
                    lag = channel.prevLag + delta - 9;
                    absolute = false;
                }
            }
            if (absolute)
            {
                const int32_t high = Symbol(range, silk::PitchHigh);
                const int32_t low = Symbol(range, silk::PitchLow[rateIndex], uint32_t(silk::PitchLagParameters[rateIndex][0]));
                lag = high * silk::PitchLagParameters[rateIndex][0] + low + silk::PitchLagParameters[rateIndex][1];
            }
            // The lag is stored unclamped, because the next delta refers to this coded value.
            // Synthesize limits the lag per subframe, after the contour offset is added.
            channel.prevLag = lag;
            indices.lagIndex = lag;
            const Contour contour = ContourTable(channel.sampleRate, subframes);
            indices.contourIndex = Symbol(range, contour.pdf, contour.size);
            indices.periodicityIndex = Symbol(range, silk::Periodicity);
            for (int32_t s = 0; s < subframes; ++s)
                indices.ltpFilterIndex[s] =
                    Symbol(range, silk::LtpFilter[indices.periodicityIndex], uint32_t(8) << indices.periodicityIndex);
            // The scale is coded just for fully independent frames; the other two modes, including
            // the independent one without LTP scaling, use index 0.
            indices.ltpScaleIndex = codingMode == SilkCodeIndependently ? Symbol(range, silk::LtpScaling) : 0;
        }
        channel.prevVoiced = voiced;

        indices.seed = Symbol(range, silk::Seed);

        // The excitation: shell blocks of 16, the last one of a 10 ms frame at 12 kHz half used.
        const int32_t length = subframes * channel.subframeLength;
        // A 10 ms frame at 12 kHz has 120 samples and takes 8 blocks, so 128 pulses are written.
        // The longest frame, 4 subframes of 80, takes 20 blocks, which is the size of the arrays
        // below.
        const int32_t blocks = (length + 15) / 16;
        const int32_t rateLevel = Symbol(range, silk::RateLevel[voiced ? 1 : 0]);
        int32_t counts[20];
        int32_t extraBits[20];
        for (int32_t b = 0; b < blocks; ++b)
        {
            // A count of 17 is an escape: the block has one more low bit per coefficient and its
            // count is read again at level 9, or at level 10 for the last attempt.
            int32_t count = Symbol(range, silk::PulseCount[rateLevel]);
            int32_t lsbs = 0;
            // Level 10 cannot give 17, so a block has at most 10 extra bits.
            while (count == 17 && lsbs < 10)
            {
                ++lsbs;
                count = Symbol(range, silk::PulseCount[lsbs == 10 ? 10 : 9]);
            }
            counts[b] = count;
            extraBits[b] = lsbs;
        }
        // Splits, low bits and signs are three separate passes, since the stream holds each kind
        // for all the blocks before the next kind begins.
        for (int32_t b = 0; b < blocks; ++b)
            DecodePulseSplit(range, counts[b], 16, indices.pulses + 16 * b);
        for (int32_t b = 0; b < blocks; ++b)
        {
            if (extraBits[b] == 0)
                continue;
            for (int32_t i = 0; i < 16; ++i)
            {
                int32_t& v = indices.pulses[16 * b + i];
                // Bits arrive from the highest down: a magnitude of 3 followed by bits 1 and 0
                // becomes 7 and then 14. Zero positions take part as well and can become non-zero
                // here.
                for (int32_t bit = 0; bit < extraBits[b]; ++bit)
                    v = 2 * v + Symbol(range, silk::ExcitationLsb);
            }
        }
        for (int32_t b = 0; b < blocks; ++b)
        {
            // The sign table depends on the pulse count before the low bits were added, capped at
            // 6, so counts must not be recomputed from the final magnitudes.
            const uint8_t* pdf =
                silk::Sign[indices.signalType][indices.quantOffsetType][counts[b] < 6 ? counts[b] : 6];
            for (int32_t i = 0; i < 16; ++i)
            {
                int32_t& v = indices.pulses[16 * b + i];
                // Symbol 0 means negative. Zero coefficients have no sign in the stream, so
                // reading one for them would lose step.
                if (v != 0 && Symbol(range, pdf, 2) == 0)
                    v = -v;
            }
        }
    }

    // Rebuilds the NLSF vector as a codebook vector plus a weighted residual, then enforces the
    // minimum spacings. Values are Q15 fractions of the half circle, 0 to 32767.
    void DecodeNlsf(const SilkFrameIndices& indices, bool order16, int16_t nlsf[16])
    {
        const int32_t order = order16 ? 16 : 10;
        const int32_t stage1 = indices.nlsfStage1;
        const uint8_t* codebook = order16 ? silk::NlsfCodebookWb[stage1] : silk::NlsfCodebookNbMb[stage1];
        // Quantisation step in Q16, about 0.15 for order 16 and 0.18 for order 10.
        const int32_t step = order16 ? 9830 : 11796;

        int32_t residual[16];
        // Runs backwards because each residual is predicted from the one above it; the topmost has
        // no prediction.
        for (int32_t k = order - 1; k >= 0; --k)
        {
            int32_t prediction = 0;
            if (k + 1 < order)
            {
                const int32_t weight = order16
                                           ? silk::NlsfPredictionWb[silk::NlsfPredictionSelectWb[stage1][k]][k]
                                           : silk::NlsfPredictionNbMb[silk::NlsfPredictionSelectNbMb[stage1][k]][k];
                prediction = (residual[k + 1] * weight) >> 8;
            }
            const int32_t i2 = indices.nlsfResidual[k];
            const int32_t sign = i2 > 0 ? 1 : i2 < 0 ? -1 : 0;
            // Non-zero indices are pulled towards zero by 102/1024, about a tenth of a step. An
            // index of 2 at step 9830 gives (2048 - 102) * 9830 >> 16 = 291, in Q10.
            residual[k] = prediction + ((((i2 * 1024) - sign * 102) * step) >> 16);
        }

        int32_t values[16];
        for (int32_t k = 0; k < order; ++k)
        {
            // The inverse harmonic mean weight of the codebook vector, by the square-root
            // approximation.
            const int32_t below = k == 0 ? 0 : codebook[k - 1];
            const int32_t above = k + 1 == order ? 256 : codebook[k + 1];
            // Codebook entries must rise strictly and lie above 0, otherwise a divisor here is
            // zero. Closely spaced entries give a large weight and hence a small correction below.
            const int32_t w2 = (1024 / (codebook[k] - below) + 1024 / (above - codebook[k])) << 16;
            const int32_t i = Ilog(uint32_t(w2));
            const int32_t f = (w2 >> (i - 8)) & 127;
            // Halving the exponent for the square root leaves a factor of about the root of two,
            // chosen by the parity of i. With gaps of 16 on both sides, w2 is 2^23, i is 24, f is
            // 0 and the weight becomes 46214 >> 4 = 2888.
            const int32_t y = ((i & 1) ? 32768 : 46214) >> ((32 - i) >> 1);
            const int32_t weight = y + ((213 * f * y) >> 16);
            // Codebook entries are Q8 and move to Q15 here. An entry of 100 with residual 291 and
            // weight 2888 gives 12800 + 1650 = 14450.
            values[k] = Clamp(0, (codebook[k] << 7) + (residual[k] << 14) / weight, 32767);
        }
        StabilizeNlsf(values, order, MinSpacing(order16));
        for (int32_t k = 0; k < order; ++k)
            nlsf[k] = int16_t(values[k]);
        // The unused tail is defined too, because Synthesize copies the whole array into prevNlsf.
        for (int32_t k = order; k < 16; ++k)
            nlsf[k] = 0;
    }

    // Checks Q12 coefficients by stepping the filter down one order at a time and examining the
    // reflection coefficient of each order. It rejects filters that are unstable or whose
    // prediction gain exceeds about 10000. The input is left untouched.
    bool IsLpcStable(const int16_t* lpc, int32_t order)
    {
        int32_t dc = 0;
        for (int32_t k = 0; k < order; ++k)
            dc += lpc[k];
        // A coefficient sum above 1.0 (4096) is rejected at once, before the costlier recursion.
        if (dc > 4096)
            return false;
        int64_t a[16];
        for (int32_t k = 0; k < order; ++k)
            a[k] = int64_t(lpc[k]) * 4096;
        int64_t inverseGain = int64_t(1) << 30;
        for (int32_t k = order - 1; k >= 0; --k)
        {
            // The values are Q24 now, so the limit is about 0.99975. A last coefficient of 4096
            // becomes 16777216 and fails.
            if (a[k] > 16773022 || a[k] < -16773022)
                return false;
            const int64_t rc = -a[k] * 128;
            // One minus the squared reflection coefficient, in Q30; the running product of these
            // factors is the inverse prediction gain, and 107374 is about 0.0001 of full scale.
            const int64_t divisor = (int64_t(1) << 30) - ((rc * rc) >> 32);
            inverseGain = ((inverseGain * divisor) >> 32) * 4;
            if (inverseGain < 107374)
                return false;
            if (k == 0)
                break;
            const int32_t b1 = Ilog(uint32_t(divisor));
            const int32_t b2 = b1 - 16;
            // A fixed-point reciprocal of divisor: a coarse quotient first, then one correction by
            // its measured error. The rounding is part of the result, so replacing this by a plain
            // division could change which filters pass.
            const int64_t inverse = ((int64_t(1) << 29) - 1) / (divisor >> (b2 + 1));
            const int64_t error = (int64_t(1) << 29) - (((divisor << (15 - b2)) * inverse) >> 16);
            const int64_t gain = (inverse << 16) + ((error * inverse) >> 13);
            // The new row needs its own buffer, since entry n and its mirror k - n - 1 are both
            // computed from the old values.
            int64_t next[16];
            for (int32_t n = 0; n < k; ++n)
            {
                const int64_t numerator = a[n] - ((a[k - n - 1] * rc + (int64_t(1) << 30)) >> 31);
                next[n] = (numerator * gain + (int64_t(1) << (b1 - 1))) >> b1;
                if (next[n] > INT32_MAX || next[n] < INT32_MIN)
                    return false;
            }
            for (int32_t n = 0; n < k; ++n)
                a[n] = next[n];
        }
        return true;
    }

    // Converts NLSFs to Q12 predictor coefficients: cosines, then two polynomials, then their
    // combination, and finally two rounds of limiting so that the result fits 16 bits and is
    // stable. The input must lie in 0 to 32767.
    void NlsfToLpc(const int16_t* nlsf, int32_t order, int16_t lpc[16])
    {
        const uint8_t* ordering = order == 16 ? silk::NlsfOrderingWb : silk::NlsfOrderingNbMb;
        int64_t c[16];
        for (int32_t k = 0; k < order; ++k)
        {
            // The high bits select a cosine entry and the low 8 bits interpolate to the next. 8320
            // gives i = 32 and f = 128, halfway between entries 32 and 33; i reaches 127, so entry
            // 128 must exist.
            const int32_t i = nlsf[k] >> 8;
            const int32_t f = nlsf[k] & 255;
            // The ordering decides in which sequence the factors are multiplied in below. As each
            // product is rounded, the sequence influences the exact coefficients.
            c[ordering[k]] = (silk::Cosine[i] * 256 + (silk::Cosine[i + 1] - silk::Cosine[i]) * f + 4) >> 3;
        }

        // The products of the root pairs of P (even cosines) and Q (odd ones), Q16; only the
        // first half of each symmetric polynomial is kept.
        const int32_t half = order / 2;
        int64_t p[10] = {};
        int64_t q[10] = {};
        p[0] = q[0] = int64_t(1) << 16;
        p[1] = -c[0];
        q[1] = -c[1];
        for (int32_t k = 1; k < half; ++k)
        {
            int64_t np[10], nq[10];
            for (int32_t j = 0; j <= k + 1; ++j)
            {
                // Row k - 1 holds entries 0 .. k; beyond them it mirrors: entry k + 1 = entry k - 1.
                auto at = [k](const int64_t* row, int32_t index) -> int64_t {
                    if (index < 0)
                        return 0;
                    if (index == k + 1)
                        return row[k - 1];
                    return row[index];
                };
                // Multiplies the polynomial by 1 - c*z + z^2, where c is twice a cosine in Q16.
                // The old row is needed for all entries, so results are collected in np and nq and
                // copied afterwards.
                np[j] = at(p, j) + at(p, j - 2) - ((c[2 * k] * at(p, j - 1) + 32768) >> 16);
                nq[j] = at(q, j) + at(q, j - 2) - ((c[2 * k + 1] * at(q, j - 1) + 32768) >> 16);
            }
            for (int32_t j = 0; j <= k + 1; ++j)
            {
                p[j] = np[j];
                q[j] = nq[j];
            }
        }
        int32_t a[16];
        for (int32_t k = 0; k < half; ++k)
        {
            // P still lacks its factor 1 + z and Q its factor 1 - z, which become the sum and the
            // difference of neighbours. Their symmetry yields coefficients k and order - k - 1
            // together. The halving of P + Q is left out, so the Q16 sums count as Q17.
            const int64_t qd = q[k + 1] - q[k];
            const int64_t ps = p[k + 1] + p[k];
            a[k] = int32_t(-qd - ps);
            a[order - k - 1] = int32_t(qd - ps);
        }

        // Range limiting: at most 10 rounds of bandwidth expansion, then saturation.
        int round = 0;
        for (; round < 10; ++round)
        {
            int32_t index = 0;
            int32_t largest = 0;
            for (int32_t k = 0; k < order; ++k)
            {
                const int32_t magnitude = a[k] < 0 ? -a[k] : a[k];
                if (magnitude > largest)
                {
                    largest = magnitude;
                    index = k;
                }
            }
            // The cap of 163838 keeps the shift by 14 below within 32 bits: 131071 << 14 is just
            // under 2^31.
            const int32_t maxQ12 = ((largest + 16) >> 5) < 163838 ? (largest + 16) >> 5 : 163838;
            if (maxQ12 <= 32767)
                break;
            // The chirp aims the largest coefficient just under the limit, allowing for its being
            // scaled index + 1 times. For 40000 at index 0 it is 65470 - 11850 = 53620, which
            // brings 40000 down to about 32727.
            const int32_t chirp = 65470 - ((maxQ12 - 32767) << 14) / ((maxQ12 * (index + 1)) >> 2);
            BandwidthExpand(a, order, chirp);
        }
        // Reached when ten rounds did not end early. The clamped Q12 values return to Q17, so that
        // the expansion below starts from what lpc holds.
        if (round == 10)
            for (int32_t k = 0; k < order; ++k)
                a[k] = Clamp(-32768, (a[k] + 16) >> 5, 32767) * 32;

        // Gain limiting: expand until the Q12 filter is stable (at the 16th round it is zero).
        for (int32_t k = 0; k < order; ++k)
            lpc[k] = int16_t((a[k] + 16) >> 5);
        for (int32_t i = 0; i < 16; ++i)
        {
            if (IsLpcStable(lpc, order))
                break;
            // The factors 65534, 65532, 65528 and so on act on the already expanded a, and i = 15
            // gives 0. Rounding anew from the Q17 values avoids piling up Q12 rounding errors.
            BandwidthExpand(a, order, 65536 - (2 << i));
            for (int32_t k = 0; k < order; ++k)
                lpc[k] = int16_t((a[k] + 16) >> 5);
        }
        for (int32_t k = order; k < 16; ++k)
            lpc[k] = 0;
    }

    // Restarts the channel for a rate in kHz, dropping all histories including the upsampler's.
    // Callers wanting to keep or copy upsampler state must do so after this call.
    void SilkChannel::SetSampleRate(int32_t rate)
    {
        SilkUpsampler::BuildFilterTables();
        *this = SilkChannel();
        sampleRate = rate;
        lpcOrder = rate == 16 ? 16 : 10;
        subframeLength = 5 * rate;
        // There is no previous NLSF vector to blend with, so this flag makes Synthesize ignore the
        // interpolation index once.
        firstFrame = true;
        lastGainIndex = 10;
        lastLag = 100;
        concealSeed = 3176576;
        upsampler.Configure(uint32_t(rate) * 1000);
    }

    // Turns parsed indices into subframes * subframeLength samples and advances the histories. It
    // must run once per regular frame, in order, since gains, NLSF blending and both filters
    // continue from the frame before. out receives samples clamped to -1 to 1.
    void SilkChannel::Synthesize(const SilkFrameIndices& indices, int32_t subframes, float* out)
    {
        const int32_t order = lpcOrder;
        const int32_t length = subframes * subframeLength;
        const int32_t sub = subframeLength;

        // Gains (Q16).
        int32_t gains[4];
        for (int32_t s = 0; s < subframes; ++s)
        {
            int32_t logGain;
            // An absolute gain may fall at most 16 steps below the last one: after 50, an index of
            // 20 becomes 34.
            if (s == 0 && indices.independentGain)
                logGain = indices.gainIndex[0] > lastGainIndex - 16 ? indices.gainIndex[0] : lastGainIndex - 16;
            else
            {
                const int32_t delta = indices.gainIndex[s];
                // Delta 4 keeps the gain. The steeper first formula wins once delta exceeds
                // lastGainIndex + 12, allowing big jumps: from 10, delta 40 gives 64 against 46,
                // clamped to 63.
                const int32_t a = 2 * delta - 16;
                const int32_t b = lastGainIndex + delta - 4;
                logGain = Clamp(0, a > b ? a : b, 63);
            }
            lastGainIndex = logGain;
            gains[s] = Log2Lin(((1907825 * logGain) >> 16) + 2090);
        }

        // LPC coefficients of the two halves.
        int16_t nlsf[16];
        DecodeNlsf(indices, order == 16, nlsf);
        int16_t q12[16];
        float secondHalf[16];
        float firstHalf[16];
        NlsfToLpc(nlsf, order, q12);
        LpcToFloat(q12, order, secondHalf);
        const int32_t interpolation = firstFrame ? 4 : indices.nlsfInterpolation;
        if (interpolation < 4)
        {
            int16_t blended[16] = {};
            // The index counts quarters of the way from the previous vector to the new one: index
            // 2 between 1000 and 1400 gives 1200.
            for (int32_t k = 0; k < order; ++k)
                blended[k] = int16_t(prevNlsf[k] + ((interpolation * (nlsf[k] - prevNlsf[k])) >> 2));
            int16_t q12First[16];
            NlsfToLpc(blended, order, q12First);
            LpcToFloat(q12First, order, firstHalf);
        }
        else
            std::memcpy(firstHalf, secondHalf, sizeof firstHalf);
        // Must follow the blending, which needs the old vector. The new vector is kept, not the
        // blended one.
        std::memcpy(prevNlsf, nlsf, sizeof prevNlsf);

        // Pitch lags and LTP filters.
        const bool voiced = indices.signalType == 2;
        int32_t lags[4] = {};
        float taps[4][5] = {};
        float ltpScale = 0;
        if (voiced)
        {
            const int32_t rateIndex = RateIndex(sampleRate);
            const int32_t minLag = silk::PitchLagParameters[rateIndex][1];
            const int32_t maxLag = silk::PitchLagParameters[rateIndex][2];
            const Contour contour = ContourTable(sampleRate, subframes);
            const int32_t row = Clamp(0, indices.contourIndex, int32_t(contour.size) - 1);
            for (int32_t s = 0; s < subframes; ++s)
            {
                // The contour offset can carry a subframe's lag out of range; the clamp keeps the
                // history reads below within their buffers.
                lags[s] = Clamp(minLag, indices.lagIndex + contour.offsets[row * subframes + s], maxLag);
                const int8_t* t = silk::LtpTaps[indices.periodicityIndex][indices.ltpFilterIndex[s]];
                for (int32_t k = 0; k < 5; ++k)
                    taps[s][k] = float(t[k]) / 128.0f;
            }
            ltpScale = float(silk::LtpScales[indices.ltpScaleIndex]);
        }

        // The excitation (Q23 as floats).
        float e[320];
        {
            const int32_t offset = silk::QuantizationOffsets[indices.signalType][indices.quantOffsetType];
            uint32_t seed = uint32_t(indices.seed);
            for (int32_t i = 0; i < length; ++i)
            {
                const int32_t p = indices.pulses[i];
                // Magnitudes move 20/256 towards zero before the offset is added. A pulse of 2
                // gives 512 - 20 = 492 plus the offset, while a zero pulse leaves the offset
                // alone.
                int32_t v = p * 256;
                if (p > 0)
                    v -= 20;
                else if (p < 0)
                    v += 20;
                v += offset;
                // The generator's top bit flips the sign, and the pulse is then mixed into the
                // seed. Samples therefore have to be processed in order, from the original pulse
                // values.
                seed = seed * 196314165u + 907633515u;
                if (seed & 0x80000000u)
                    v = -v;
                seed += uint32_t(p);
                e[i] = float(v) / 8388608.0f;
            }
        }

        // These pointers skip the stored history, so negative indices reach into earlier frames.
        float* outFrame = output + 320;
        float* lpcFrame = lpcState + 16;
        float* excitationFrame = excitation + 320;
        // The LPC residual of the frame, with room for 290 earlier positions (the longest lag and
        // the LTP filter's reach).
        float residualBuffer[320 + 320];
        float* res = residualBuffer + 320;

        for (int32_t s = 0; s < subframes; ++s)
        {
            const int32_t j = s * sub;
            const float* a = s < subframes / 2 ? firstHalf : secondHalf;
            const float gain = float(gains[s]);
            if (voiced)
            {
                const int32_t lag = lags[s];
                // From the third subframe on the filter differs from the one that shaped the first
                // half, so that half's residual has to be derived again with the new coefficients.
                const bool interpolatedHalf = subframes == 4 && s >= 2 && interpolation < 4;
                const int32_t outEnd = interpolatedHalf ? 2 * sub : 0;
                const float scale = interpolatedHalf ? 16384.0f : ltpScale;
                // The five taps are centred on the lag, so the oldest value needed lies two
                // positions before it.
                const int32_t start = j - lag - 2;
                // Earlier output is whitened with the current filter and divided by the current
                // gain, because res is kept before gain. outFrame serves here as lpcState has just
                // 16 samples of history, while this reaches 290 + 16 = 306 back. With scale 16384
                // the factor equals the 65536 / gain of the next loop.
                for (int32_t i = start; i < outEnd && i < j; ++i)
                    res[i] = 4.0f * scale / gain * ClampUnit(outFrame[i] - FilterSum(outFrame + i, a, order));
                for (int32_t i = start > outEnd ? start : outEnd; i < j; ++i)
                    res[i] = 65536.0f / gain * (lpcFrame[i] - FilterSum(lpcFrame + i, a, order));
                const float* t = taps[s];
                for (int32_t i = j; i < j + sub; ++i)
                {
                    // back[-2] is exactly one lag ago. When the lag is shorter than the subframe,
                    // the loop reads values it has just written, so it cannot be reordered.
                    const float* back = res + i - lag + 2;
                    res[i] = e[i] + t[0] * back[0] + t[1] * back[-1] + t[2] * back[-2] + t[3] * back[-3] +
                             t[4] * back[-4];
                }
            }
            else
                for (int32_t i = j; i < j + sub; ++i)
                    res[i] = e[i];

            for (int32_t i = j; i < j + sub; ++i)
            {
                const float x = gain / 65536.0f * res[i];
                const float v = x + FilterSum(lpcFrame + i, a, order);
                // The recursion continues from the unclamped value; the clamped copy goes to the
                // output and to the pitch history. The scaled excitation is kept for Conceal.
                lpcFrame[i] = v;
                outFrame[i] = ClampUnit(v);
                excitationFrame[i] = x;
            }
        }

        std::memcpy(lastLpc, secondHalf, sizeof(float) * size_t(order));
        lastSignalType = indices.signalType;
        lastLag = voiced ? lags[subframes - 1] : 0;
        concealedSamples = 0;
        firstFrame = false;
        std::memcpy(out, outFrame, sizeof(float) * size_t(length));
        // Shifts the newest samples to the front as history for the next frame. A 10 ms frame is
        // shorter than the 320 samples kept, so source and destination overlap and memcpy would
        // not do.
        std::memmove(output, output + length, sizeof(float) * 320);
        std::memmove(lpcState, lpcState + length, sizeof(float) * 16);
        std::memmove(excitation, excitation + length, sizeof(float) * 320);
    }

    // Fills n samples for absent audio from the state Synthesize left: voiced sound repeats its
    // last pitch period, the rest becomes noise of matching level. concealedSamples counts across
    // calls, so the fading continues until Synthesize resets it.
    void SilkChannel::Conceal(int32_t n, float* out)
    {
        // Steps of at most 320 samples fit the histories.
        for (; n > 320; n -= 320, out += 320)
            Conceal(320, out);
        if (n <= 0)
            return;
        const int32_t fs = sampleRate > 0 ? sampleRate : 16;
        const int32_t order = lpcOrder;
        // Decided once per step of at most 320 samples; after 40 ms of concealment, voiced sound
        // changes to noise as well.
        const bool voicedContinuation = lastSignalType == 2 && lastLag > 0 && concealedSamples < 40 * fs;

        float a[16];
        float chirp = 0.99f;
        for (int32_t k = 0; k < order; ++k)
        {
            // Damps the last filter by 0.99 to the power k + 1, so its resonances die away.
            a[k] = chirp * lastLpc[k];
            chirp *= 0.99f;
        }

        float* outFrame = output + 320;
        float* lpcFrame = lpcState + 16;
        float* excitationFrame = excitation + 320;

        // The level is measured at the start of a gap, over the last subframe. Later the history
        // contains concealed samples, which would feed the fading back into the measurement.
        if (concealedSamples == 0)
        {
            double energy = 0;
            for (int32_t i = 320 - subframeLength; i < 320; ++i)
                energy += double(excitation[i]) * excitation[i];
            concealRms = float(std::sqrt(energy / subframeLength));
        }
        // The level halves every 20 ms, expressed per pitch period because each repeat copies the
        // one before and compounds. At 16 kHz a lag of 160 is 10 ms and gives about 0.71.
        const double period = std::pow(0.5, double(lastLag) / (20.0 * fs));
        const double perSample = std::pow(0.5, 1.0 / (20.0 * fs));
        // The noise has faded once for every concealed sample from 10 ms to 400 ms.
        const int32_t faded = Clamp(0, concealedSamples - 10 * fs, 390 * fs);
        // Recomputed from the sample count, so splitting a gap over several calls gives the same
        // fade. After 30 ms at 16 kHz, faded is 320 and the gain 0.5.
        double noiseGain = std::pow(perSample, double(faded));
        // Uniform 24-bit noise has an RMS of full scale over the root of three; this factor
        // normalises it to 1 before concealRms applies.
        constexpr double UnitPower = 1.7320508075688772 / 8388608.0;

        uint32_t seed = uint32_t(concealSeed);
        for (int32_t i = 0; i < n; ++i)
        {
            float x;
            if (voicedContinuation)
                x = excitationFrame[i - lastLag] * (concealedSamples < 10 * fs ? 1.0f : float(period));
            else
            {
                seed = seed * 196314165u + 907633515u;
                x = float(double(int32_t(seed) >> 8) * UnitPower * concealRms * noiseGain);
                if (concealedSamples >= 10 * fs && concealedSamples < 400 * fs)
                    noiseGain *= perSample;
            }
            const float v = x + FilterSum(lpcFrame + i, a, order);
            lpcFrame[i] = v;
            outFrame[i] = ClampUnit(v);
            excitationFrame[i] = x;
            ++concealedSamples;
        }
        concealSeed = int32_t(seed);
        std::memcpy(out, outFrame, sizeof(float) * size_t(n));
        std::memmove(output, output + n, sizeof(float) * 320);
        std::memmove(lpcState, lpcState + n, sizeof(float) * 16);
        std::memmove(excitation, excitation + n, sizeof(float) * 320);
        // The next frame's gain is decoded relative to this neutral index instead of the level
        // before the gap.
        lastGainIndex = 10;
    }

    // Rebuilds left and right from mid, side and the two prediction weights, one sample late
    // because the smoothing needs the following mid sample. The decoder's delay carries the
    // missing neighbours from call to call.
    void UnmixSilkStereo(SilkDecoder& decoder, const float* mid, const float* side, int32_t count, int32_t rate,
                         const int32_t weights[2], float* left, float* right)
    {
        // Pieces of at most 320 samples; the ramp of at most 128 ends within the first.
        for (; count > 320; count -= 320, mid += 320, side += 320, left += 320, right += 320)
            UnmixSilkStereo(decoder, mid, side, 320, rate, weights, left, right);
        if (count <= 0)
            return;
        // mid[i] is m[i + 2] and side[i] is s[i + 1], the history in front.
        float m[322];
        float sd[321];
        m[0] = decoder.delay[0];
        m[1] = decoder.delay[1];
        sd[0] = decoder.delay[2];
        std::memcpy(m + 2, mid, sizeof(float) * size_t(count));
        std::memcpy(sd + 1, side, sizeof(float) * size_t(count));
        const float ramp = float(8 * rate);
        const float prev0 = float(decoder.prevWeights[0]);
        const float prev1 = float(decoder.prevWeights[1]);
        const float delta0 = float(weights[0] - decoder.prevWeights[0]);
        const float delta1 = float(weights[1] - decoder.prevWeights[1]);
        for (int32_t i = 0; i < count; ++i)
        {
            // Weights glide from the previous pair over 8 ms to avoid a jump: at 16 kHz, sample 63
            // is halfway. Later pieces see equal old and new weights, so restarting the ramp has
            // no effect.
            const float t = float(i + 1) < ramp ? float(i + 1) / ramp : 1.0f;
            const float w0 = (prev0 + t * delta0) / 8192.0f;
            const float w1 = (prev1 + t * delta1) / 8192.0f;
            const float p0 = (m[i] + 2 * m[i + 1] + m[i + 2]) * 0.25f;
            // The side is predicted from the smoothed mid and from the mid itself; the coded side
            // adds what remains.
            const float s = ClampUnit(sd[i] + w0 * p0 + w1 * m[i + 1]);
            left[i] = ClampUnit(m[i + 1] + s);
            right[i] = ClampUnit(m[i + 1] - s);
        }
        // The last two mid samples and the last side sample become the front of the next call.
        decoder.delay[0] = m[count];
        decoder.delay[1] = m[count + 1];
        decoder.delay[2] = sd[count];
        decoder.prevWeights[0] = weights[0];
        decoder.prevWeights[1] = weights[1];
    }

    void SilkDecoder::Reset()
    {
        channel[0] = SilkChannel();
        channel[1] = SilkChannel();
        // Zero matches neither the mono nor the stereo test in DecodeFrame, so no transition
        // handling runs for the next packet.
        prevCodedChannels = 0;
        stereoToMono = false;
        prevMidOnly = false;
        prevWeights[0] = prevWeights[1] = 0;
        delay[0] = delay[1] = delay[2] = 0;
        decodedAny = false;
    }

    // Writes one frame's samples interleaved, at the internal rate or upsampled to 48 kHz. Stereo
    // into two outputs is unmixed; in the other cases channel 0 alone is used, delayed equally so
    // that switching does not shift the sound.
    void SilkDecoder::WriteOutput(const float* channel0, const float* channel1, int32_t count, int32_t rate,
                                  const int32_t weights[2], bool stereo, int32_t outputChannels, float* out,
                                  bool internalRate)
    {
        // Pieces of at most 320 samples, one SILK frame's most, give the same as one call.
        const int32_t perSample = (internalRate ? 1 : 48 / rate) * outputChannels;
        for (; count > 320; count -= 320, out += 320 * perSample)
        {
            WriteOutput(channel0, channel1, 320, rate, weights, stereo, outputChannels, out, internalRate);
            channel0 += 320;
            // Channel 1 is read only for stereo into two outputs; mono callers may pass none.
            channel1 = channel1 ? channel1 + 320 : nullptr;
        }
        if (count <= 0)
            return;
        const uint32_t stride = uint32_t(outputChannels);
        if (stereo && outputChannels == 2)
        {
            float left[320];
            float right[320];
            UnmixSilkStereo(*this, channel0, channel1, count, rate, weights, left, right);
            if (internalRate)
                for (int32_t i = 0; i < count; ++i)
                {
                    out[2 * i] = left[i];
                    out[2 * i + 1] = right[i];
                }
            else
            {
                channel[0].upsampler.Process(left, uint32_t(count), out, 2);
                channel[1].upsampler.Process(right, uint32_t(count), out + 1, 2);
            }
            return;
        }

        // The mid alone, one sample late as the stereo path has it.
        float delayed[320];
        delayed[0] = delay[1];
        std::memcpy(delayed + 1, channel0, sizeof(float) * size_t(count - 1));
        // Must come before delay[1] is overwritten, since a single-sample call moves the old
        // delay[1] down.
        delay[0] = count >= 2 ? channel0[count - 2] : delay[1];
        delay[1] = channel0[count - 1];
        const uint32_t factor = internalRate ? 1 : 48 / uint32_t(rate);
        if (internalRate)
            for (int32_t i = 0; i < count; ++i)
                out[i * stride] = delayed[i];
        else
            channel[0].upsampler.Process(delayed, uint32_t(count), out, stride);
        if (outputChannels == 2)
        {
            // Right after stereo, the second output still runs through its own upsampler, whose
            // history differs from channel 0's. Otherwise the finished first output is simply
            // copied.
            if (stereoToMono && !internalRate)
                channel[1].upsampler.Process(delayed, uint32_t(count), out + 1, 2);
            else
                for (uint32_t i = 0; i < uint32_t(count) * factor; ++i)
                    out[2 * i + 1] = out[2 * i];
        }
    }

    // Decodes one packet of 10, 20, 40 or 60 ms: transitions first, then header bits, redundancy
    // frames and regular frames. The range decoder must stand at the packet's first symbol.
    // indices is scratch space shared by all channels and frames.
    void SilkDecoder::DecodeFrame(RangeDecoder& range, int32_t rate, int32_t durationMs, bool stereo,
                                  int32_t outputChannels, float* out, bool internalRate)
    {
        // 10 and 20 ms are one frame, 40 ms two and 60 ms three; just the 10 ms frame has two
        // subframes.
        const int32_t frames = durationMs <= 20 ? 1 : durationMs / 20;
        const int32_t subframes = durationMs == 10 ? 2 : 4;
        const int32_t coded = stereo ? 2 : 1;

        if (stereo)
        {
            // The side channel was idle during mono, so its state is stale even when the rate is
            // unchanged.
            if (prevCodedChannels == 1)
                channel[1].SetSampleRate(rate);
            stereoToMono = false;
        }
        else
            stereoToMono = prevCodedChannels == 2 && channel[0].sampleRate == rate;
        for (int32_t c = 0; c < coded; ++c)
            if (channel[c].sampleRate != rate)
                channel[c].SetSampleRate(rate);
        // Runs after SetSampleRate, which would discard the copied upsampler. Both outputs carried
        // the same signal in mono, so the right one continues from the left one's history, and the
        // weights ramp up from zero.
        if (stereo && outputChannels == 2 && prevCodedChannels == 1)
        {
            prevWeights[0] = prevWeights[1] = 0;
            delay[2] = 0;
            channel[1].upsampler = channel[0].upsampler;
        }
        prevCodedChannels = coded;

        // Header bits: voice activity per SILK frame, then the redundancy flag, per channel.
        bool voiceActive[2][3] = {};
        bool lbrr[2][3] = {};
        for (int32_t c = 0; c < coded; ++c)
        {
            for (int32_t f = 0; f < frames; ++f)
                voiceActive[c][f] = range.DecodeBit(1) != 0;
            lbrr[c][0] = range.DecodeBit(1) != 0;
        }
        // A separate loop, because the per-frame flags follow the header bits of both channels.
        // For a single frame the channel's flag already says everything.
        for (int32_t c = 0; c < coded; ++c)
        {
            if (!lbrr[c][0])
                continue;
            if (frames == 1)
                continue;
            const int32_t flags = frames == 2 ? Symbol(range, silk::LbrrFlags40Ms) : Symbol(range, silk::LbrrFlags60Ms);
            // Bit f belongs to frame f: flags 5 marks frames 0 and 2.
            for (int32_t f = 0; f < frames; ++f)
                lbrr[c][f] = ((flags >> f) & 1) != 0;
        }

        // Redundancy frames: parsed to keep in step, then dropped.
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t c = 0; c < coded; ++c)
            {
                if (!lbrr[c][f])
                    continue;
                if (stereo && c == 0)
                {
                    int32_t ignored[2];
                    DecodeStereoWeights(range, ignored);
                    // The mid-only flag is coded just when the side has no redundancy frame here.
                    if (!lbrr[1][f])
                        Symbol(range, silk::MidOnly);
                }
                // Conditional coding needs the same channel's redundancy frame directly before.
                // prevLag and prevVoiced change here, but the regular frames start with
                // independent coding and do not read these leftovers.
                const int32_t mode = f > 0 && lbrr[c][f - 1] ? SilkCodeConditionally : SilkCodeIndependently;
                DecodeSilkIndices(range, channel[c], subframes, true, mode, indices);
            }

        const int32_t frameLength = subframes * channel[0].subframeLength;
        const int32_t outputPerFrame = frameLength * (internalRate ? 1 : 48 / rate) * outputChannels;
        for (int32_t f = 0; f < frames; ++f)
        {
            int32_t weights[2] = {prevWeights[0], prevWeights[1]};
            bool midOnly = false;
            if (stereo)
            {
                DecodeStereoWeights(range, weights);
                // With side voice activity the side is certainly coded, so the flag is absent and
                // midOnly stays false.
                if (!voiceActive[1][f])
                    midOnly = Symbol(range, silk::MidOnly) == 1;
                if (!midOnly && prevMidOnly)
                {
                    // The side channel restarts after frames that did not code it.
                    SilkChannel& side = channel[1];
                    std::memset(side.output, 0, sizeof side.output);
                    std::memset(side.lpcState, 0, sizeof side.lpcState);
                    std::memset(side.excitation, 0, sizeof side.excitation);
                    side.lastGainIndex = 10;
                    // Prevents blending with an NLSF vector from before the pause.
                    side.firstFrame = true;
                    side.lastSignalType = 0;
                    side.lastLag = 100;
                }
            }
            float samples[2][320];
            for (int32_t c = 0; c < coded; ++c)
            {
                if (c == 1 && midOnly)
                {
                    // A silent side still goes through unmixing, where the weights predict it from
                    // the mid.
                    std::memset(samples[1], 0, sizeof samples[1]);
                    continue;
                }
                // The first frame is independent. A side frame following a mid-only one has
                // nothing recent to refer to, so it is independent too, but without a coded LTP
                // scale.
                const int32_t mode = f == 0                        ? SilkCodeIndependently
                                     : c == 1 && prevMidOnly       ? SilkCodeIndependentlyNoLtpScaling
                                                                   : SilkCodeConditionally;
                DecodeSilkIndices(range, channel[c], subframes, voiceActive[c][f], mode, indices);
                channel[c].Synthesize(indices, subframes, samples[c]);
            }
            // Updated after the channel loop, which still needs the previous frame's value to
            // choose the side's mode.
            prevMidOnly = midOnly;
            WriteOutput(samples[0], samples[1], frameLength, rate, weights, stereo, outputChannels,
                        out + f * outputPerFrame, internalRate);
            // The separate upsampler run applies to the first frame after the switch; later ones
            // copy the first output.
            stereoToMono = false;
        }
        decodedAny = true;
    }
}
