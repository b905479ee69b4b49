#include "vyr/audio/ChannelLayout.h"

namespace vyr::audio
{
    namespace
    {
        using P = SpeakerPosition;

        constexpr P EngineOrders[EngineOrderMaximumChannels + 1][EngineOrderMaximumChannels] = {
            {},
            {P::FrontCentre},
            {P::FrontLeft, P::FrontRight},
            {P::FrontLeft, P::FrontRight, P::FrontCentre},
            {P::FrontLeft, P::FrontRight, P::BackLeft, P::BackRight},
            {P::FrontLeft, P::FrontRight, P::FrontCentre, P::BackLeft, P::BackRight},
            {P::FrontLeft, P::FrontRight, P::FrontCentre, P::LowFrequency, P::BackLeft, P::BackRight},
            {P::FrontLeft, P::FrontRight, P::FrontCentre, P::LowFrequency, P::BackCentre, P::SideLeft, P::SideRight},
            {P::FrontLeft, P::FrontRight, P::FrontCentre, P::LowFrequency, P::BackLeft, P::BackRight, P::SideLeft,
             P::SideRight},
        };
    }

    ChannelLayout ChannelLayout::FromPositions(const SpeakerPosition* positions, uint32_t count) noexcept
    {
        ChannelLayout layout;
        if (count == 0 || count > SpeakerPositionCount)
            return layout;
        uint32_t seen = 0;
        for (uint32_t c = 0; c < count; ++c)
        {
            const uint32_t p = uint32_t(positions[c]);
            if (p >= SpeakerPositionCount || (seen >> p & 1) != 0)
                return ChannelLayout();
            seen |= 1u << p;
            layout.m_positions[c] = positions[c];
        }
        layout.m_count = uint8_t(count);
        return layout;
    }

    ChannelLayout ChannelLayout::FromMask(uint32_t mask, uint32_t channels) noexcept
    {
        ChannelLayout layout;
        if (mask >> SpeakerPositionCount != 0 || uint32_t(__builtin_popcount(mask)) != channels || channels == 0)
            return layout;
        for (uint32_t p = 0; p < SpeakerPositionCount; ++p)
            if ((mask >> p & 1) != 0)
                layout.m_positions[layout.m_count++] = SpeakerPosition(p);
        return layout;
    }

    ChannelLayout ChannelLayout::EngineOrder(uint32_t channels) noexcept
    {
        if (channels == 0 || channels > EngineOrderMaximumChannels)
            return ChannelLayout();
        return FromPositions(EngineOrders[channels], channels);
    }

    uint32_t ChannelLayout::Mask() const noexcept
    {
        uint32_t mask = 0;
        for (uint32_t c = 0; c < m_count; ++c)
            mask |= 1u << uint32_t(m_positions[c]);
        return mask;
    }

    bool ChannelLayout::operator==(const ChannelLayout& other) const noexcept
    {
        if (m_count != other.m_count)
            return false;
        for (uint32_t c = 0; c < m_count; ++c)
            if (m_positions[c] != other.m_positions[c])
                return false;
        return true;
    }
}
