#pragma once

// vyr::audio::aac: the AAC decoder (MPEG-4 general audio, the AAC Main, LC and LTP object types
// with frames of 1024 samples) for the media pipeline, Web Audio's file decoding and the ADTS
// reader.
//
// A stream is described by an AudioSpecificConfig (ParseAudioSpecificConfig) from which
// CreateDecoder makes a decoder; DecodeFrame then turns one raw data block into one frame of
// interleaved float samples (full scale +-1.0, not clipped) in the layout's output order, and
// ConcealFrame stands in for a block that DecodeFrame refused.
//
// Failures: malformed input raises BadFormat (a vyr::audio::AudioException) with a lower-case
// phrase naming what was found; valid streams using something the decoder does not take raise
// core::NotImplemented naming the feature ("AAC SSR"); memory exhaustion raises
// core::OutOfMemory. A refused block leaves the decoder usable: the caller conceals and goes
// on. A decoder is used by one thread at a time; the constant tables are shared, built once
// per process.
//
// Spectral band replication rides in fill elements (vyr/audio/aac/Sbr.h). A stream whose
// configuration announces it, or whose first frame carries an SBR payload while twice the core
// rate is at most 96 kHz, plays at twice the core rate with its high band rebuilt; parametric
// stereo, which travels in the SBR payload's extended data, is skipped, so such a stream plays
// as its mono channel.

#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/audio/AudioException.h"
#include "vyr/audio/ChannelLayout.h"
#include "vyr/audio/aac/BitReader.h"
#include "vyr/audio/aac/Sbr.h"

#include <cstdint>

namespace vyr::audio::aac
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::audio::AudioException, "BadFormat");

    // Whether SBR payloads are decoded. While false the first-frame decision always finds SBR
    // absent and fill elements of SBR type are skipped by their length.
    inline constexpr bool SbrDecoding = true;

    // ---- constant tables shared by every decoder ----

    struct Complex
    {
        float re;
        float im;
    };

    // The twiddles and bit reversal of one inverse MDCT size, sized for 1024 lines; the
    // 128-line set-up uses the beginnings.
    struct ImdctTables
    {
        uint32_t n = 0;
        Complex twiddle[512];
        Complex fft[256];
        uint16_t reverse[512];
        // The FFT twiddles of each stage from 8 points on, contiguous (the stage whose blocks
        // are 2 x span points long starts at span - 4), real and imaginary parts apart.
        alignas(16) float stageRe[512];
        alignas(16) float stageIm[512];
    };

    struct SharedTables
    {
        core::Array<uint32_t> huffman;
        // Spectrum codebooks 1 to 11 at 0 to 10.
        uint64_t spectrumRoot[11];
        uint32_t spectrumWidth[11];
        uint64_t scalefactorRoot;
        uint32_t scalefactorWidth;
        // Rising halves of the windows, shape 0 sine and 1 KBD.
        alignas(32) float longWindow[2][1024];
        alignas(32) float shortWindow[2][128];
        // |q|^(4/3) for q = 0 to 8251.
        float powers[8252];
        // 2^((s - 100) / 4) for s = 0 to 255.
        float gains[256];
        float quarter[4];
        // Row 0 for 3-bit, row 1 for 4-bit TNS coefficients, at coefficient + 4 or + 8.
        float tns[2][16];
        ImdctTables imdct1024;
        ImdctTables imdct128;
    };

    // The process-wide tables, built on the first call under a thread-safe one-time
    // initialisation; raises core::OutOfMemory (and a later call tries again).
    const SharedTables& InitSharedTables();

    // ---- configuration and layout ----

    struct ProgramConfig
    {
        uint8_t elementTag;
        uint8_t objectType;
        uint8_t samplingFrequencyIndex;
        uint8_t frontCount;
        uint8_t sideCount;
        uint8_t backCount;
        uint8_t lfeCount;
        uint8_t assocDataCount;
        uint8_t couplingCount;
        // Is-CPE flag, element tag.
        uint8_t front[15][2];
        uint8_t side[15][2];
        uint8_t back[15][2];
        uint8_t lfe[4];
        // Independently switched flag, element tag.
        uint8_t coupling[15][2];
    };

    struct AudioSpecificConfig
    {
        int32_t objectType = 2;
        int32_t samplingFrequency = 0;
        uint8_t channelConfiguration = 0;
        uint8_t frameLengthFlag = 0;
        uint8_t dependsOnCoreCoder = 0;
        // 0 not signalled, 1 signalled absent, 2 present.
        uint8_t sbrSignalling = 0;
        int32_t extensionSamplingFrequency = 0;
        uint8_t parametricStereo = 0;
        uint8_t programConfigPresent = 0;
        ProgramConfig programConfig{};
    };

    enum ElementType : int32_t
    {
        ElementSce = 0,
        ElementCpe = 1,
        ElementCce = 2,
        ElementLfe = 3,
    };

    // The output position of a channel is the code of its vyr::audio::SpeakerPosition, or
    // NoPosition; the output channels take them in the order of their codes.
    inline constexpr uint8_t NoPosition = uint8_t(SpeakerPositionCount);

    // The channel configurations of one single channel element and of one channel pair.
    inline constexpr uint32_t MonoConfiguration = 1;
    inline constexpr uint32_t StereoConfiguration = 2;

    inline constexpr uint32_t MaxElements = 48;
    inline constexpr uint32_t MaxChannels = 93;

    struct LayoutElement
    {
        int32_t type;
        uint8_t tag;
        int32_t firstChannel;
        uint8_t position[2];
    };

    struct ChannelLayout
    {
        LayoutElement elements[MaxElements];
        uint32_t elementCount = 0;
        uint32_t channelCount = 0;
        // Elements matched by type and tag (else by type and order).
        uint8_t fromProgramConfig = 0;
        // A program configuration whose lists do not pair up: its channels keep element order, and
        // their positions are the decoder's guesses, which NamedLayout does not name.
        uint8_t elementOrder = 0;
        uint8_t outputPositions[MaxChannels];
        // Entry c is the interleaving slot of channel c.
        int32_t outputIndex[MaxChannels];
    };

    // Raises BadFormat "a reserved sampling frequency index" or "an AudioSpecificConfig shorter
    // than its syntax".
    void ParseAudioSpecificConfig(const uint8_t* bytes, uint64_t length, AudioSpecificConfig& out);
    int32_t ReadAudioObjectType(BitReader& reader) noexcept;
    // 0 for the reserved indices 13 and 14.
    int32_t ReadSamplingFrequency(BitReader& reader) noexcept;
    // The frequency of an index 0 to 12, 0 for others.
    int32_t SamplingFrequencyOfIndex(uint32_t index) noexcept;
    // Byte alignment counts from the start of the reader's range.
    void ParseProgramConfig(BitReader& reader, ProgramConfig& out) noexcept;
    // False for reserved configurations and a program configuration without channels; raises
    // core::NotImplemented for 22.2.
    bool BuildChannelLayout(uint32_t channelConfiguration, const ProgramConfig* config, ChannelLayout& out);
    // The speaker positions of a layout's output channels; nothing when a channel has no position.
    ::vyr::audio::ChannelLayout NamedLayout(const ChannelLayout& layout) noexcept;
    // The layout of a block whose one channel element, of type SCE or CPE, is not what a mono or
    // stereo channel configuration names: a pair plays as stereo, and a single channel under a
    // stereo configuration plays in the left of two channels, the right silent, as the common
    // decoder plays such streams. False for other configurations and element types.
    bool BuildFrameLayout(uint32_t channelConfiguration, int32_t elementType, ChannelLayout& out);

    // ---- decoder state ----

    enum WindowSequence : uint8_t
    {
        OnlyLong = 0,
        LongStart = 1,
        EightShort = 2,
        LongStop = 3,
    };

    struct LtpData
    {
        uint8_t present;
        uint16_t lag;
        uint8_t coef;
        uint8_t longUsed[40];
    };

    struct IcsInfo
    {
        uint8_t windowSequence;
        uint8_t windowShape;
        uint8_t maxSfb;
        uint8_t windowCount;
        uint8_t groupCount;
        uint8_t groupLength[8];
        const uint16_t* bandOffsets;
        uint8_t bandCount;
        uint8_t tnsMaxBands;
        uint8_t predictorDataPresent;
        uint8_t predictorResetGroup;
        uint8_t predictionUsed[41];
        LtpData ltp[2];
    };

    struct PulseData
    {
        uint8_t present;
        uint8_t count;
        uint8_t startBand;
        uint8_t offset[4];
        uint8_t amplitude[4];
    };

    struct TnsFilter
    {
        uint8_t length;
        uint8_t order;
        uint8_t direction;
        uint8_t coefRes;
        int8_t coef[20];
    };

    struct TnsData
    {
        uint8_t present;
        uint8_t filterCount[8];
        TnsFilter filters[8][3];
    };

    struct ChannelStream
    {
        IcsInfo ics;
        LtpData ltp;
        uint8_t globalGain;
        uint8_t codebooks[8][51];
        // Scalefactor, noise energy or intensity position, by the band's codebook.
        int16_t scalefactors[8][51];
        PulseData pulse;
        TnsData tns;
        alignas(32) float spectrum[1024];

        ChannelStream() noexcept;
    };

    struct PredictorState
    {
        float r0, r1, cor0, cor1, var0, var1;
    };

    struct ChannelState
    {
        alignas(32) float overlap[1024] = {};
        uint8_t previousShape = 0;
        core::Array<PredictorState> predictors;
        core::Array<float> ltpHistory;
        SbrChannelState sbr;
        // The first 1024 hold the core output, all 2048 the SBR output.
        alignas(32) float output[2048] = {};
    };

    struct ElementState
    {
        int32_t type;
        uint8_t tag;
        int32_t layoutIndex;
        uint8_t commonWindow;
        uint8_t msMaskPresent;
        uint8_t msUsed[8][51];
        uint8_t sbrPayloadSeen;
        uint8_t sbrPayloadParsed;
        // This frame's SBR payload, meaningful when sbrPayloadParsed.
        SbrFrame sbrFrame;
    };

    struct CouplingTarget
    {
        uint8_t isCpe;
        uint8_t tag;
        uint8_t ccL;
        uint8_t ccR;
        uint8_t list[2];
    };

    struct CouplingState
    {
        ChannelStream stream;
        ChannelState state;
        // 0 before the targets' TNS, 1 after it, 2 on their time signal.
        uint8_t couplingPoint = 0;
        uint32_t targetCount = 0;
        CouplingTarget targets[8] = {};
        uint8_t gainListCount = 0;
        float gains[16][8][51] = {};
        alignas(32) float timeOutput[1024] = {};
    };

    struct Decoder
    {
        const SharedTables* tables = nullptr;
        AudioSpecificConfig config;
        uint32_t samplingIndex = 0;
        uint8_t layoutKnown = 0;
        ChannelLayout layout{};
        // Set by the first block that decodes; until then a mono or stereo configuration gives way
        // to what the blocks hold (BuildFrameLayout).
        uint8_t blockDecoded = 0;
        core::Array<core::Ptr<ChannelState>> channels;
        core::Array<core::Ptr<ChannelStream>> streams;
        core::Ptr<CouplingState> coupling[16];
        uint8_t couplingSeen[16] = {};
        ElementState elements[64] = {};
        uint32_t elementCount = 0;
        uint8_t elementSeen[MaxElements] = {};
        uint8_t sbrDecided = 0;
        uint8_t sbrPresent = 0;
        // The last usable SBR header and its tables, per element of the layout.
        SbrElementState sbrElements[MaxElements];
        // Working storage of the SBR synthesis, shared by the channels one after another.
        SbrWorkspace sbrWork;
        SbrChannelLevels sbrLevels[2];
        alignas(32) float sbrInput[1024];
        int32_t outputSampleRate = 0;
        uint32_t noiseState = 0x2545F491u;
        int32_t quantized[1024] = {};
    };

    using DecoderHolder = core::Ptr<Decoder>;

    // Raises core::NotImplemented, BadFormat or core::OutOfMemory; nothing stays allocated.
    DecoderHolder CreateDecoder(const AudioSpecificConfig& config);
    // A fresh decoder with the same tables, configuration and frequency index.
    void ResetDecoder(DecoderHolder& holder);
    void DestroyDecoder(DecoderHolder& holder) noexcept;
    void ApplyChannelLayout(Decoder& decoder, const ChannelLayout& layout);
    void ResetChannelState(const Decoder& decoder, ChannelState& state);
    // The index of a frequency among the standard ones, or by the standard's mapping.
    uint32_t SamplingFrequencyIndex(int32_t frequency) noexcept;
    // Spectral lines that AAC Main predicts at a sampling frequency index.
    uint32_t PredictionLimit(uint32_t samplingIndex) noexcept;
    // The row of the band and limit tables for a sampling frequency index (7350 Hz uses 8000 Hz's).
    inline uint32_t TableRow(uint32_t samplingIndex) noexcept { return samplingIndex < 12 ? samplingIndex : 11; }

    // The samples per channel of the frames this decoder outputs.
    inline uint32_t FrameSamples(const Decoder& decoder) noexcept { return decoder.sbrPresent ? 2048 : 1024; }
    inline uint32_t ChannelCount(const Decoder& decoder) noexcept
    {
        return decoder.layoutKnown ? decoder.layout.channelCount : 0;
    }

    // ---- raw data block syntax ----

    void ParseRawDataBlock(Decoder& decoder, BitReader& reader);
    void ParseChannelElement(Decoder& decoder, BitReader& reader, ElementState& element);
    void ParseChannelStream(Decoder& decoder, BitReader& reader, bool commonWindow, bool intensityAllowed,
                            ChannelStream& stream);
    void ParseIcsInfo(Decoder& decoder, BitReader& reader, bool readSecondLtp, IcsInfo& ics);
    void ParseCouplingElement(Decoder& decoder, BitReader& reader, uint32_t tag);
    void ParseFillElement(Decoder& decoder, BitReader& reader, ElementState* last);
    uint32_t SkipDynamicRangeInfo(BitReader& reader) noexcept;
    void SkipDataStreamElement(BitReader& reader) noexcept;

    // ---- spectral tools ----

    void DequantizeSpectrum(const SharedTables& tables, ChannelStream& stream, int32_t* quantized);
    void SubstituteNoise(Decoder& decoder, ChannelStream& stream, const ChannelStream* partner,
                         const ElementState* element) noexcept;
    void ApplyMidSide(const ElementState& element, ChannelStream& first, ChannelStream& second) noexcept;
    void ApplyIntensity(const SharedTables& tables, const ElementState& element, const ChannelStream& first,
                        ChannelStream& second) noexcept;
    void PredictMain(const Decoder& decoder, core::Array<PredictorState>& predictors, ChannelStream& stream) noexcept;
    void PredictLongTerm(const SharedTables& tables, ChannelState& state, ChannelStream& stream) noexcept;
    void FilterTns(const SharedTables& tables, const ChannelStream& stream, const TnsData& tns, float* spectrum,
                   bool analysis) noexcept;
    void ApplyCoupling(Decoder& decoder, const ElementState& element, uint32_t channel, uint32_t point,
                       float* target) noexcept;

    // ---- filterbank ----

    void ImdctSetup(uint32_t n, ImdctTables& out) noexcept;
    // n inputs to n outputs through a complex FFT of n / 2 points.
    void QuarterTransform(const ImdctTables& setup, const float* input, float* output, Complex* scratch) noexcept;
    void WindowBlock(const SharedTables& tables, uint32_t sequence, uint32_t rising, uint32_t falling,
                     float* samples) noexcept;
    void RunFilterbank(const SharedTables& tables, const IcsInfo& ics, uint32_t previousShape, const float* spectrum,
                       float* overlap, float* output) noexcept;
    void FilterbankChannel(const Decoder& decoder, ChannelState& state, const ChannelStream& stream,
                           float* output) noexcept;
    // 2048 windowed samples to 1024 lines.
    void ForwardMdct(const SharedTables& tables, const float* samples, float* lines) noexcept;

    // ---- frames ----

    // Decodes one raw data block into output (channel count x 2048 floats, or 93 x 2048 while
    // no layout is known); returns the samples per channel. consumed, when given, receives the
    // bytes the block took (never more than length).
    uint32_t DecodeFrame(DecoderHolder& holder, const uint8_t* block, uint64_t length, float* output,
                         uint64_t* consumed);
    // Stands in for a block DecodeFrame refused; never refuses.
    uint32_t ConcealFrame(DecoderHolder& holder, float* output) noexcept;
    void ReconstructFrame(Decoder& decoder) noexcept;
    // 0 when a sample is not finite.
    uint32_t WriteOutput(const Decoder& decoder, float* output) noexcept;
}
