#pragma once

// The band layer of CELT (RFC 6716 sections 4.3.3 to 4.3.5, with the hybrid folding of RFC 8251):
// the division of a frame's bits among its bands, the decoding of each band's normalised shape
// (splits, stereo angles, pyramid vector quantisation, spreading, time-frequency changes and
// folding of lower bands), and the anti-collapse fill of transient frames.
//
// The integer decisions follow the reference decoder exactly, so the range decoder stays in step
// with the encoder bit for bit; the shapes are computed in floating point. Nothing here allocates,
// throws or fails: a damaged frame decodes to some shape, and the caller judges the damage by the
// bits used. Work arrays are on the stack; the codebook-size table is built once per process.

#include "vyr/audio/opus/RangeDecoder.h"

#include <cstdint>

namespace vyr::audio::opus::celt
{
    constexpr uint32_t BandCount = 21;

    // What the allocation gives one frame.
    struct Allocation
    {
        int32_t codedBands = 0;
        int32_t intensity = 0;
        int32_t dualStereo = 0;
        // Eighth bits beyond the caps, carried into the band loop.
        int32_t balance = 0;
        // Per band: the shape budget in eighth bits, the fine-energy bits and their priority.
        int32_t shapeBits[BandCount] = {};
        int32_t fineBits[BandCount] = {};
        int32_t finePriority[BandCount] = {};
    };

    // Divides total eighth bits among the bands first..end - 1 (dynamic offsets and caps in eighth
    // bits, trim 0 to 10, C channels, LM 0 to 3), reading the skip flags, the intensity band and the
    // dual-stereo flag on the way; returns the number of coded bands (also in the result).
    int32_t ComputeAllocation(RangeDecoder& range, int32_t first, int32_t end, const int32_t* offsets,
                              const int32_t* caps, int32_t trim, int32_t* intensity, int32_t* dualStereo,
                              int32_t total, int32_t* balance, int32_t* shapeBits, int32_t* fineBits,
                              int32_t* finePriority, int32_t C, int32_t LM);

    // The frame as the band decoder needs it.
    struct FrameContext
    {
        RangeDecoder* range = nullptr;
        int32_t first = 0;
        int32_t end = 0;
        int32_t LM = 0;
        int32_t C = 1;
        bool transient = false;
        // 0 off, 1 light, 2 normal, 3 aggressive.
        int32_t spreading = 2;
        int32_t dualStereo = 0;
        int32_t intensity = 0;
        const int32_t* tfChange = nullptr;
        const int32_t* shapeBits = nullptr;
        // Eighth bits of the frame less the anti-collapse reserve.
        int32_t totalBits = 0;
        int32_t balance = 0;
        int32_t codedBands = 0;
        uint32_t* seed = nullptr;
        // The decoder mixes to one channel: a stereo band's phase inversion is read but not applied,
        // since an inverted side would cancel the band in the mix.
        bool ignoreInversion = false;
    };

    // Decodes the normalised shapes of every band into X (and Y for C = 2), 960 floats each, and
    // writes one collapse mask per band and channel (index band x C + channel).
    void DecodeBands(const FrameContext& frame, float* X, float* Y, uint8_t* collapseMasks);

    // Fills the short blocks of a transient frame that got no pulse with noise at the energy the
    // previous frames justify (energies of both channels, 21 each), then renormalises those bands.
    void AntiCollapse(float* X, float* Y, const uint8_t* collapseMasks, int32_t LM, int32_t C, int32_t first,
                      int32_t end, const float* energy, const float* previous1, const float* previous2,
                      const int32_t* shapeBits, uint32_t seed);

    // Pulses of the unique codeword i of the pyramid codebook of N positions and K pulses
    // (RFC 6716 section 4.3.4.2) from the range decoder; returns the sum of their squares.
    uint32_t DecodePulses(RangeDecoder& range, int32_t N, int32_t K, int32_t* pulses);

    // X = the decoded pulses normalised to gain, spread by the rotation of the given spreading over
    // B blocks; returns the mask of blocks that hold a pulse.
    uint32_t DecodeShape(RangeDecoder& range, float* X, int32_t N, int32_t K, int32_t spreading, int32_t B,
                         float gain);

    // The spreading rotation's two passes over one block of length L with the pair stride d.
    void ExpRotation(float* X, int32_t length, int32_t stride, float c, float s);
    // One level of the Haar transform over stride interleaved sequences of N values each.
    void Haar1(float* X, int32_t N, int32_t stride);
    // Mid and side (side already scaled) to left and right, with the mid's gain.
    void StereoMerge(float* X, float* Y, float mid, int32_t N);
    // X scaled to the norm gain.
    void RenormaliseVector(float* X, int32_t N, float gain);
    // The floor of the square root.
    uint32_t IntegerSquareRoot(uint32_t n);
    // The next value of the noise generator.
    inline uint32_t NextSeed(uint32_t seed) { return seed * 1664525u + 1013904223u; }
}
