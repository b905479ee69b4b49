#pragma once

// Spectral band replication (HE-AAC, ISO/IEC 14496-3): the payload of an
// AAC fill element parsed into one frame record per element, its envelopes
// and noise floors decoded into levels, and the channel synthesis that
// splits the core's 1024 samples into 32 QMF subbands, rebuilds the high
// band from them and joins both in a 64-band synthesis at twice the core
// rate.
//
// The AAC decoder owns every record here (one SbrElementState and SbrFrame
// per element, one SbrChannelState per channel) and calls, per frame and
// element: ReadSbrExtension from its fill element parser, the commit of
// CommitSbrFrame once the element's channels are decoded, then
// DecodeSbrEnvelopes and SynthesizeSbrChannel with SBR data when the
// payload was accepted, else SynthesizeSbrChannel alone, which only
// resamples.
//
// Nothing here throws except GetSbrStaticTables (core::OutOfMemory on its
// first call); nothing logs. A payload that fails its checks is reported by
// a false answer and the caller ignores it. Each record is used by one
// thread at a time; the static tables are shared read-only.

#include "core/Array.h"
#include "vyr/audio/aac/BitReader.h"
#include "vyr/audio/aac/SbrTables.h"

#include <cstdint>

namespace vyr::audio::aac
{

    // A frame has 16 SBR time slots, 32 QMF slots.
    constexpr int32_t SbrQmfSlots = 32;

    // The parsed data of one channel in one frame; values stay quantised.
    struct SbrChannelFrame
    {
        // 0 FIXFIX, 1 FIXVAR, 2 VARFIX, 3 VARVAR.
        int32_t frameClass;
        // L_E, 1 to 5, and L_Q, 1 or 2.
        int32_t envelopeCount;
        int32_t noiseFloorCount;
        // Borders in SBR time slots (two QMF slots each), L_E + 1 and L_Q + 1 of them.
        uint8_t envelopeBorders[6];
        uint8_t noiseBorders[3];
        // Per envelope: 0 low, 1 high frequency resolution.
        uint8_t freqRes[5];
        // l_A: the envelope that starts at the transient, or -1.
        int32_t transientEnvelope;
        uint8_t ampRes;
        // 1 when coded as differences in time, 0 in frequency.
        uint8_t envelopeTimeDelta[5];
        uint8_t noiseTimeDelta[2];
        // Per noise band, 0 to 3.
        uint8_t invfMode[5];
        // Coded values times the step delta (2 for a balance channel).
        int16_t envelope[5][48];
        int16_t noise[2][5];
        uint8_t addHarmonicFlag;
        // Per high-resolution band.
        uint8_t addHarmonic[48];
    };

    // The result of one payload for one element.
    struct SbrFrame
    {
        uint8_t headerPresent;
        SbrHeader header;
        uint8_t tablesRecomputed;
        uint8_t reset;
        // Meaningful only when tablesRecomputed.
        SbrFrequencyTables tables;
        // The payload was parsed completely.
        uint8_t valid;
        uint8_t coupling;
        // The second is used only for a channel pair.
        SbrChannelFrame channel[2];
    };

    // Energies and noise levels of one channel and frame.
    struct SbrChannelLevels
    {
        // E_orig per envelope and band of that envelope's resolution.
        float envelope[5][48];
        // Q_orig per noise floor and noise band.
        float noise[2][5];
    };

    // One QMF slot of 32 or 64 complex subband values.
    struct SbrQmfSlot32
    {
        float re[32];
        float im[32];
    };
    struct SbrQmfSlot64
    {
        float re[64];
        float im[64];
    };

    // What survives of one channel from frame to frame. ResetSbrChannelState
    // gives the initial state.
    struct SbrChannelState
    {
        // Analysis bank input, newest sample first.
        float analysisBuffer[320];
        // Synthesis bank values, newest first.
        float synthesisBuffer[1280];
        // The last 8 analysis slots of the previous frame.
        SbrQmfSlot32 lowHistory[8];
        // The adjusted high band of the previous frame's slots 32 to 37.
        SbrQmfSlot64 highOverlap[6];
        // 2 t_E[L_E] of the previous frame, 32 to 38.
        int32_t previousEndSlot;
        int32_t previousKx;
        int32_t previousM;
        uint8_t previousTransientAtEnd;
        // The last decoded envelope, at high resolution, and noise floor.
        int16_t previousEnvelope[48];
        int16_t previousNoise[5];
        uint8_t previousInvfMode[5];
        float previousBandwidth[5];
        // Gains and noise levels of the four previous QMF slots, oldest row
        // first, indexed by QMF band - kx.
        float gainHistory[4][64];
        float noiseHistory[4][64];
        uint8_t historyInitialised;
        // Sinusoid per absolute QMF band in the previous frame's last envelope.
        uint8_t previousSinusoidMap[64];
        int32_t noiseIndex;
        int32_t sineIndex;
    };

    // Working storage of one SynthesizeSbrChannel call, kept by the caller
    // (one serves every channel of a decoder) so that the call needs neither
    // its 80 KB of stack, which a decoding task's stack may not have, nor an
    // allocation.
    struct SbrWorkspace
    {
        // Slots 0 to 7 from the history, 8 to 39 this frame's analysis.
        SbrQmfSlot32 low[40];
        // Same slot numbering as low.
        SbrQmfSlot64 high[40];
        // Slot t belongs to low slot t + 2.
        SbrQmfSlot64 adjusted[38];
        // The analysis and synthesis buffers of the channel with room below them for a frame's
        // new values, so that each slot's values go in front of the last slot's instead of the
        // whole buffer moving up; the state takes the newest values back at the end.
        float analysisRun[320 + 32 * 32];
        float synthesisRun[1280 + 32 * 128];
    };

    // Process-wide tables, built once.
    struct SbrStaticTables
    {
        // Lookup entries of the ten Huffman codes (in the order of
        // SbrHuffmanCodes), each code's symbols 0 .. 2 lav.
        core::Array<uint32_t> huffman;
        HuffmanTable codes[10];
        // 2 cos and 2 sin of pi (k + 0.5) (2n - 0.5) / 64.
        float analysisCos[32][64];
        float analysisSin[32][64];
        // cos and sin of pi (2n - 255) (k + 0.5) / 128, divided by 64.
        float synthesisCos[128][64];
        float synthesisSin[128][64];
    };

    // Builds the tables on the first call, under the thread-safe
    // initialisation of a function-local static; raises core::OutOfMemory,
    // and the next call tries again.
    const SbrStaticTables& GetSbrStaticTables();
    void BuildSbrStaticTables(SbrStaticTables& tables);

    // Parses one SBR payload of a fill element (extension type 13, or 14
    // with a CRC) for the element before it. The reader stands just after
    // the extension type; payloadBits is the fill element's byte count x 8
    // - 4; the output rate is twice the core rate. The reader is left where
    // parsing stopped: the caller moves to the fill element's end itself.
    // True when the payload was parsed completely (frame.valid) and also
    // when no header has been seen yet (frame.valid 0, nothing after the
    // header flag read); false when it must be ignored (a CRC mismatch, a
    // header without usable tables, a grid that breaks its rules, a read
    // past the payload's end), and the frame may then hold partial data.
    bool ReadSbrExtension(BitReader& reader, uint32_t payloadBits, bool withCrc, bool channelPair,
                          uint32_t outputRate, const SbrElementState& element, SbrFrame& frame);

    // The syntax readers of one channel's data.
    bool ReadSbrGrid(BitReader& reader, const SbrHeader& header, SbrChannelFrame& channel);
    void ReadSbrDeltaDirections(BitReader& reader, SbrChannelFrame& channel);
    void ReadSbrEnvelope(BitReader& reader, const SbrFrequencyTables& tables, bool balance,
                         SbrChannelFrame& channel);
    void ReadSbrNoiseFloor(BitReader& reader, const SbrFrequencyTables& tables, bool balance,
                           SbrChannelFrame& channel);
    void ReadSbrSinusoids(BitReader& reader, const SbrFrequencyTables& tables, SbrChannelFrame& channel);
    void SkipSbrExtendedData(BitReader& reader);

    // After the element's channels are decoded for the frame: when the
    // payload was accepted with a header, the element takes the header and
    // any new tables, becomes valid, and a first or changed header restarts
    // the channels' gain histories and noise sequence. channelCount states.
    void CommitSbrFrame(bool accepted, const SbrFrame& frame, SbrElementState& element,
                        SbrChannelState* const* states, uint32_t channelCount);

    // The initial state: every field 0 except previousEndSlot and previousKx 32.
    void ResetSbrChannelState(SbrChannelState& state);

    // Undoes the delta coding of the element's channels (1 or 2) and
    // dequantises them; the tables are the element's committed ones.
    void DecodeSbrEnvelopes(const SbrFrequencyTables& tables, const SbrFrame& frame, uint32_t channelCount,
                            SbrChannelState* const* states, SbrChannelLevels* levels);

    // One channel's frame: 1024 core samples in, 2048 samples at twice the
    // rate out, in the same scale (the output must not overlap the input).
    // With element, frame and levels all given the high band is rebuilt and
    // the number of reconstructed QMF bands is returned; otherwise the call
    // only resamples through both banks and returns 0.
    uint32_t SynthesizeSbrChannel(SbrChannelState& state, const SbrElementState* element,
                                  const SbrChannelFrame* frame, const SbrChannelLevels* levels, const float* input,
                                  float* output, SbrWorkspace& workspace);

    // The two middle stages of SynthesizeSbrChannel: the high band of slots
    // 2 t_E[0] + 2 .. 2 t_E[L_E] + 1 from the low band, and its adjustment
    // into workspace.adjusted.
    void GenerateSbrHighBand(const SbrFrequencyTables& tables, const SbrChannelFrame& frame,
                             SbrChannelState& state, SbrWorkspace& workspace);
    void AdjustSbrHighBand(const SbrFrequencyTables& tables, const SbrHeader& header, const SbrChannelFrame& frame,
                           const SbrChannelLevels& levels, SbrChannelState& state, SbrWorkspace& workspace);
}
