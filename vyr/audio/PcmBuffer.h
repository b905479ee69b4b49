#pragma once

// vyr::audio::PcmBuffer: the one result record of every whole-file audio
// reader, a plain value owned by whoever decodes.
//
// It holds interleaved frames: the sample of channel c in frame i starts at
// byte (BitsPerSample() / 8) x (i x Channels() + c), little-endian. Format
// tag 1 is integer PCM (8 bits unsigned with 128 as silence, wider ones
// signed); tag 3 is IEEE floating point (32 or 64 bits; the WAV reader also
// passes 16-bit half precision through as stored).
//
// Invariant after every operation: Bytes().Count() equals Frames() x
// ((BitsPerSample() / 8) x Channels()), the inner product taken in unsigned
// 32-bit arithmetic. The format setters re-size the bytes at once, so a
// reader sets the format first and then sizes the buffer once with Resize.
// New bytes are never initialised: the caller writes every byte it sized.
//
// The channel layout names each channel's speaker position where the stream
// names them; it names nothing by default, and a layout of another channel
// count than Channels() is not kept (SetChannels drops one that no longer fits).
//
// The only failure is core::OutOfMemory from Resize (or a setter), raised
// before anything changes.

#include "core/Array.h"
#include "vyr/audio/ChannelLayout.h"

#include <cstdint>

namespace vyr::audio
{
    class PcmBuffer
    {
    public:
        // Integer PCM, 16 bits, no channels, no frames.
        PcmBuffer() noexcept = default;

        uint16_t FormatTag() const noexcept { return m_formatTag; }
        uint32_t Channels() const noexcept { return m_channels; }
        uint32_t SampleRate() const noexcept { return m_sampleRate; }
        uint8_t BitsPerSample() const noexcept { return m_bitsPerSample; }
        uint64_t Frames() const noexcept { return m_frames; }
        const ChannelLayout& Layout() const noexcept { return m_layout; }

        // The samples; their count follows the invariant above.
        const core::Array<uint8_t>& Bytes() const noexcept { return m_bytes; }
        uint8_t* Data() noexcept { return m_bytes.Data(); }
        const uint8_t* Data() const noexcept { return m_bytes.Data(); }

        // Each stores its field and re-sizes the bytes for the current frame
        // count. On core::OutOfMemory the field keeps its old value.
        void SetFormatTag(uint16_t formatTag);
        void SetChannels(uint32_t channels);
        void SetSampleRate(uint32_t sampleRate);
        void SetBitsPerSample(uint8_t bitsPerSample);
        // Set after the channels; names nothing when its count is not Channels().
        void SetLayout(const ChannelLayout& layout) noexcept;

        // Sets the frame count and sizes the bytes to it: storage grows to
        // exactly the size asked for and never shrinks. A byte size that
        // cannot be addressed or allocated raises core::OutOfMemory with the
        // buffer unchanged.
        void Resize(uint64_t frames);

    private:
        uint16_t m_formatTag = 1;
        uint32_t m_channels = 0;
        uint32_t m_sampleRate = 0;
        uint8_t m_bitsPerSample = 16;
        uint64_t m_frames = 0;
        core::Array<uint8_t> m_bytes;
        ChannelLayout m_layout;
    };
}
