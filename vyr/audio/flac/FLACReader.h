#pragma once

// vyr::audio::flac::FLACReader: the whole-file reader for FLAC streams
// (optionally behind one ID3v2 tag). The constructor reads the stream whole
// and checks the signature and the metadata blocks; DecodeAll decodes every
// frame (fixed and LPC prediction, Rice-coded residuals, wasted bits, stereo
// decorrelation, CRC-8 and CRC-16) into integer PCM of whole bytes, 12- and
// 20-bit streams shifted up to 16 and 24 bits, 8-bit output unsigned.
//
// Failures: the constructor raises flac::BadFormat for a stream it cannot
// open. Damaged frames never leave DecodeAll: one with a plausible header
// that is the next expected becomes silence of its block size, anything else
// is skipped byte by byte until the next sync that decodes. Samples are
// computed in 64 bits and each predicted sample is checked against its bit
// depth, so a hostile residual fails its frame. The work spent on frames that
// fail is bounded per file, and DecodeAll raises flac::BadFormat rather than
// produce more than OutputBudgetBytes. core::OutOfMemory passes through.

#include "vyr/audio/AudioException.h"
#include "vyr/audio/IAudioFileReader.h"

#include "core/Array.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace vyr::audio::flac
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::audio::AudioException, "BadFormat");

    struct StreamInfo
    {
        uint32_t minBlockSize = 0;
        uint32_t maxBlockSize = 0;
        uint32_t minFrameSize = 0;
        uint32_t maxFrameSize = 0;
        uint32_t sampleRate = 0;
        uint32_t channels = 0;
        uint32_t bitsPerSample = 0;
        uint64_t totalSamples = 0;
        uint8_t md5[16] = {};
    };

    struct FrameHeader
    {
        bool variableBlockSize = false;
        uint32_t blockSize = 0;
        // 0: the stream's rate.
        uint32_t sampleRate = 0;
        uint32_t channels = 0;
        // 0 independent, 1 left/side, 2 right/side, 3 mid/side.
        uint8_t decorrelation = 0;
        // 0: the stream's depth.
        uint32_t bitsPerSample = 0;
        // The frame number or, with a variable block size, the first sample number.
        uint64_t codedNumber = 0;
        // Bytes including the CRC-8.
        uint32_t headerLength = 0;
    };

    // A most-significant-bit-first reader over one byte range; bytes past the
    // end read as zeros and an overrun shows in Position.
    class BitReader
    {
    public:
        BitReader(const uint8_t* data, uint64_t length) noexcept : m_data(data), m_length(length) {}

        // n bits (0 to 32) as an unsigned value.
        uint32_t ReadBits(uint32_t n) noexcept;
        bool ReadBit() noexcept { return ReadBits(1) != 0; }
        // n bits (0 to 64) as a two's complement value.
        int64_t ReadSigned(uint32_t n) noexcept;
        // Zeros up to a one, or false when only the zeros past the end are left.
        bool ReadUnary(uint64_t limit, uint64_t& count) noexcept;
        uint64_t Position() const noexcept { return m_next * 8 - m_cachedBits; }
        uint64_t Length() const noexcept { return m_length; }

    private:
        void Refill() noexcept;

        const uint8_t* m_data;
        uint64_t m_length;
        uint64_t m_next = 0;
        uint64_t m_cache = 0;
        uint32_t m_cachedBits = 0;
    };

    struct CRCTables
    {
        uint8_t crc8[256];
        uint16_t crc16[256];
    };
    const CRCTables& GetCRCTables();

    // The workspace of frame decoding: 64-bit samples, channel after channel.
    struct FrameDecoder
    {
        StreamInfo info;
        core::Array<int64_t> workspace;
    };

    // Reads STREAMINFO's 34 bytes.
    void ParseStreamInfo(const uint8_t* bytes, StreamInfo& out);

    // False for anything that is not a frame header; never throws.
    bool ParseFrameHeader(const uint8_t* bytes, uint64_t length, FrameHeader& out) noexcept;

    // Decodes the frame at bytes into interleaved samples at out (channels x
    // the block size) and returns the block size; consumed gets the frame's
    // bytes. On a failure, examined (when given) gets the work spent.
    uint32_t DecodeFrame(FrameDecoder& decoder, const uint8_t* bytes, uint64_t length, int32_t* out,
                         FrameHeader* header, uint64_t* consumed, uint64_t* examined = nullptr);

    void DecodeSubframe(BitReader& reader, uint32_t blockSize, uint32_t sampleBits, int64_t* out);
    void DecodeResidual(BitReader& reader, uint32_t blockSize, uint32_t order, int64_t* out);

    class FLACReader final : public IAudioFileReader
    {
    public:
        // Reads the stream whole from its position. A smaller output budget
        // than the default serves tests.
        explicit FLACReader(core::Stream& stream, uint64_t outputBudget = OutputBudgetBytes);
        ~FLACReader() override = default;

        FLACReader(const FLACReader&) = delete;
        FLACReader& operator=(const FLACReader&) = delete;

        uint16_t FormatTag() const override { return 1; }
        uint32_t Channels() const override { return m_info.channels; }
        uint32_t SampleRate() const override { return m_info.sampleRate; }
        uint8_t BitsPerSample() const override { return uint8_t((m_info.bitsPerSample + 7) / 8 * 8); }
        const StreamInfo& Info() const noexcept { return m_info; }

        void DecodeAll(PcmBuffer& out) override;

    private:
        core::Array<uint8_t> m_fileBytes;
        uint64_t m_audioStart = 0;
        StreamInfo m_info;
        uint64_t m_outputBudget;
        // A Vorbis comment's WAVEFORMATEXTENSIBLE_CHANNEL_MASK, 0 without one.
        uint32_t m_channelMask = 0;
    };
}
