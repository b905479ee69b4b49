#pragma once

// vyr::audio::opus::CeltDecoder: the CELT layer of one Opus elementary stream (RFC 6716 section
// 4.3, with the band energy cap and hybrid folding of RFC 8251): CELT-only frames, the upper bands
// of hybrid frames and the short redundant frames of mode transitions, in the 48 kHz mode with 21
// bands and frames of 120, 240, 480 or 960 samples, into 32-bit floats with full scale 1.
//
// A plain record inside its owner, which sets `channels` and then calls Reset. It allocates
// nothing and never throws: a damaged frame still decodes to some signal, and the caller judges
// the damage by the range decoder's bit count. Concealment plays noise shaped by the last band
// energies, fading out.

#include "vyr/audio/opus/RangeDecoder.h"

#include <cstdint>

namespace vyr::audio::opus
{
    struct CeltDecoder
    {
        // Channels of the output (1 or 2); kept by Reset.
        uint32_t channels = 1;
        // Per channel: the last 1032 samples (after the post-filter, before de-emphasis), then
        // room for one frame. Signal values are in the 16-bit scale until the output is written.
        float history[2][1992] = {};
        // The windowed last 120 samples of the previous inverse transform.
        float overlapTail[2][120] = {};
        // log2 band amplitudes, channel 0 then channel 1.
        float bandEnergy[42] = {};
        // The energies of the last two frames that were not transient.
        float prevEnergy1[42] = {};
        float prevEnergy2[42] = {};
        float deemphasisMemory[2] = {};
        int32_t postFilterPeriod = 0;
        int32_t postFilterPeriodOld = 0;
        float postFilterGain = 0;
        float postFilterGainOld = 0;
        int32_t postFilterTapset = 0;
        int32_t postFilterTapsetOld = 0;
        // Noise generator state of folding, anti-collapse and concealment.
        uint32_t seed = 0;
        // Concealed frames since the last decoded one.
        int32_t lossCount = 0;
        uint8_t hasDecoded = 0;
        // Coded channels of the last decoded frame.
        uint32_t lastStreamChannels = 1;

        // Back to the state after construction, `channels` unchanged.
        void Reset() noexcept;

        // Decodes one frame of N samples (120, 240, 480; anything else is 960) coded with C
        // channels, bands first to end - 1, from a range decoder set up on the frame (and for a
        // hybrid frame already past its SILK layer), writing N x `channels` interleaved floats.
        // A frame of at most one byte is concealed.
        void DecodeFrame(RangeDecoder& range, uint32_t N, uint32_t C, uint32_t first, uint32_t end,
                         float* output) noexcept;

        // Writes N x `channels` floats standing in for a lost frame: silence before the first
        // decoded frame, else noise at the last energies, 9 dB down in the first concealed frame
        // and 3 dB more in each further one.
        void ConcealFrame(uint32_t N, uint32_t first, uint32_t end, float* output) noexcept;

        // Spectrum (two arrays of 960, one per coded channel) to time samples at history[c][1032]
        // with the overlap of the previous frame added.
        void Synthesize(float (*spectrum)[960], uint32_t C, uint32_t N, bool transient) noexcept;
        // The pitch post-filter of one channel over the new frame in the history, fading from the
        // parameters in force to the frame's new ones.
        void PostFilter(uint32_t channel, uint32_t N, uint32_t LM, int32_t period, float gain, int32_t tapset) noexcept;
        // De-emphasis into the interleaved output, then the histories move on by N.
        void Deemphasize(uint32_t N, float* output) noexcept;
    };

    namespace celt
    {
        // n values of unit norm noise from the generator (v[0] = 1 if all came out 0).
        void FillNoise(float* v, uint32_t n, uint32_t& seed) noexcept;
    }
}
