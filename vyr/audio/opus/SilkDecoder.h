#pragma once

// vyr::audio::opus::SilkDecoder: the SILK layer of one Opus frame (SILK-only or hybrid; 10, 20, 40
// or 60 ms; mono or mid/side stereo), RFC 6716 section 4.2, read from the frame's range decoder and
// written at 48 kHz (or, for measuring, at the internal rate) into its caller's buffer.
//
// Parameters are parsed and dequantised in integers exactly as the RFC gives them, so that the
// range decoder stays in step bit for bit; the normalised LSFs become LPC coefficients in the RFC's
// fixed point. Excitation, long-term and short-term synthesis, stereo unmixing and concealment run
// in floating point with full scale 1.0, and every output sample is clamped to -1..1.
//
// Low-bit-rate redundancy frames are parsed to keep the range decoder in step and then dropped (no
// forward error correction). Lost frames are concealed by SilkChannel::Conceal: the last pitch
// period repeated for voiced speech, shaped noise otherwise, both fading.
//
// Nothing here allocates, throws or fails: the range decoder reads zeros past the end of its frame,
// every index is bounded by its table and lags are clamped, so damaged data decodes to some sound.
// Callers pass what a TOC byte can say: rates of 8, 12 or 16 kHz, frames of 10, 20, 40 or 60 ms,
// one or two output channels. One thread uses a decoder at a time.

#include "vyr/audio/opus/RangeDecoder.h"
#include "vyr/audio/opus/SilkUpsampler.h"

#include <cstdint>

namespace vyr::audio::opus
{
    // The parameters of one SILK frame as the bitstream codes them.
    struct SilkFrameIndices
    {
        // 0 inactive, 1 unvoiced, 2 voiced.
        int32_t signalType = 0;
        int32_t quantOffsetType = 0;
        // The first subframe's gain is coded absolutely.
        bool independentGain = false;
        int32_t gainIndex[4] = {};
        int32_t nlsfStage1 = 0;
        int32_t nlsfResidual[16] = {};
        // Q2 weight of the new NLSFs in the first half of a 20 ms frame; 4 = no interpolation.
        int32_t nlsfInterpolation = 4;
        // The frame's primary pitch lag in samples (voiced frames).
        int32_t lagIndex = 0;
        int32_t contourIndex = 0;
        int32_t periodicityIndex = 0;
        int32_t ltpFilterIndex[4] = {};
        int32_t ltpScaleIndex = 0;
        int32_t seed = 0;
        // Signed excitation values, whole shell blocks of 16.
        int32_t pulses[320] = {};
    };

    // The state of one coded channel (mid or mono, or side).
    struct SilkChannel
    {
        // Internal rate in kHz: 8, 12 or 16; 0 before the first frame.
        int32_t sampleRate = 0;
        int32_t lpcOrder = 10;
        // Samples of 5 ms.
        int32_t subframeLength = 40;
        // The next frame is the first since a reset: no NLSF interpolation.
        bool firstFrame = true;
        int16_t prevNlsf[16] = {};
        int32_t lastGainIndex = 10;
        // For the relative coding of the pitch lag within one Opus frame.
        bool prevVoiced = false;
        int32_t prevLag = 0;
        // 320 samples of history, then the current frame (clamped output).
        float output[640] = {};
        // The unclamped LPC synthesis values: 16 of history, then the current frame.
        float lpcState[16 + 320] = {};
        // The gain-scaled residual: 320 of history, then the current frame.
        float excitation[640] = {};
        // The last good frame's second-half LPC coefficients.
        float lastLpc[16] = {};
        int32_t lastSignalType = 0;
        // Pitch lag of the last good frame's last subframe if voiced, else 0.
        int32_t lastLag = 0;
        // Samples concealed since the last good frame.
        int32_t concealedSamples = 0;
        float concealRms = 0;
        int32_t concealSeed = 0;
        SilkUpsampler upsampler;

        // Clears the whole state and sets the internal rate (8, 12 or 16 kHz) and its upsampler.
        void SetSampleRate(int32_t rate);

        // Writes one frame of subframes x subframeLength samples at the internal rate.
        void Synthesize(const SilkFrameIndices& indices, int32_t subframes, float* out);

        // Writes n (at most 320) concealed samples at the internal rate.
        void Conceal(int32_t n, float* out);
    };

    struct SilkDecoder
    {
        // 0 = mid or mono, 1 = side.
        SilkChannel channel[2];
        SilkFrameIndices indices;
        // Channels coded in the previous Opus frame; 0 after a reset.
        int32_t prevCodedChannels = 0;
        // This frame is mono after a stereo frame at the same rate (first SILK frame only).
        bool stereoToMono = false;
        bool prevMidOnly = false;
        // The previous frame's stereo prediction weights (Q13).
        int32_t prevWeights[2] = {};
        // The last two mid samples and the last side sample.
        float delay[3] = {};
        // A frame was decoded since the last reset.
        bool decodedAny = false;

        // Back to the constructed state: both channels without a rate, no stereo history.
        void Reset();

        // Decodes the SILK layer of one Opus frame of durationMs (10, 20, 40 or 60) at the internal
        // rate in kHz and writes durationMs x 48 x outputChannels interleaved floats; with
        // internalRate set, durationMs x rate x outputChannels samples without upsampling instead.
        void DecodeFrame(RangeDecoder& range, int32_t rate, int32_t durationMs, bool stereo, int32_t outputChannels,
                         float* out, bool internalRate = false);

        // Brings count samples of each channel at the internal rate to the output: the one-sample
        // delay, unmixing or duplication, and upsampling (none with internalRate).
        void WriteOutput(const float* channel0, const float* channel1, int32_t count, int32_t rate,
                         const int32_t weights[2], bool stereo, int32_t outputChannels, float* out,
                         bool internalRate = false);
    };

    // Coding modes of DecodeSilkIndices.
    constexpr int32_t SilkCodeIndependently = 0;
    constexpr int32_t SilkCodeIndependentlyNoLtpScaling = 1;
    constexpr int32_t SilkCodeConditionally = 2;

    // Reads one SILK frame's parameters and pulses; updates the channel's prevVoiced and prevLag.
    void DecodeSilkIndices(RangeDecoder& range, SilkChannel& channel, int32_t subframes, bool voiceActive,
                           int32_t codingMode, SilkFrameIndices& indices);
    // Distributes count pulses over blockSize (16, 8, 4, 2 or 1) positions from dest on.
    void DecodePulseSplit(RangeDecoder& range, int32_t count, int32_t blockSize, int32_t* dest);
    // The two stereo prediction weights (Q13).
    void DecodeStereoWeights(RangeDecoder& range, int32_t weights[2]);
    // The stabilised NLSFs (Q15) of the indices, order 16 or 10.
    void DecodeNlsf(const SilkFrameIndices& indices, bool order16, int16_t nlsf[16]);
    // Stable Q12 LPC coefficients of NLSFs of the order (10 or 16).
    void NlsfToLpc(const int16_t* nlsf, int32_t order, int16_t lpc[16]);
    // Whether Q12 coefficients of the order give a filter that may be used.
    bool IsLpcStable(const int16_t* lpc, int32_t order);
    // Mid and side at the internal rate (kHz) to left and right, clamped, with the weights
    // ramping from the decoder's previous ones over 8 ms.
    void UnmixSilkStereo(SilkDecoder& decoder, const float* mid, const float* side, int32_t count, int32_t rate,
                         const int32_t weights[2], float* left, float* right);
}
