#include "vyr/audio/PcmBuffer.h"

#include "core/Exception.h"

namespace vyr::audio
{
    namespace
    {
        // A field set for the re-size that follows, put back if it fails.
        template <typename T>
        void SetAndResize(PcmBuffer& buffer, T& field, T value, uint64_t frames)
        {
            const T old = field;
            field = value;
            try
            {
                buffer.Resize(frames);
            }
            catch (...)
            {
                field = old;
                throw;
            }
        }
    }

    void PcmBuffer::SetFormatTag(uint16_t formatTag) { SetAndResize(*this, m_formatTag, formatTag, m_frames); }
    void PcmBuffer::SetChannels(uint32_t channels)
    {
        SetAndResize(*this, m_channels, channels, m_frames);
        if (m_layout.Channels() != m_channels)
            m_layout = ChannelLayout();
    }

    void PcmBuffer::SetLayout(const ChannelLayout& layout) noexcept
    {
        m_layout = layout.Channels() == m_channels ? layout : ChannelLayout();
    }
    void PcmBuffer::SetSampleRate(uint32_t sampleRate) { SetAndResize(*this, m_sampleRate, sampleRate, m_frames); }
    void PcmBuffer::SetBitsPerSample(uint8_t bitsPerSample)
    {
        SetAndResize(*this, m_bitsPerSample, bitsPerSample, m_frames);
    }

    void PcmBuffer::Resize(uint64_t frames)
    {
        const uint32_t frameBytes = uint32_t(m_bitsPerSample / 8) * m_channels;
        // A product past 64 bits could never be allocated; wrapping it would
        // break the invariant with a small block.
        if (frameBytes != 0 && frames > UINT64_MAX / frameBytes)
            throw core::OutOfMemory();
        const uint64_t n = frames * frameBytes;
        if (n > m_bytes.Count())
            m_bytes.Reserve(n);
        m_bytes.SetCount(n);
        m_frames = frames;
    }
}
