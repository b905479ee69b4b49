#pragma once

// vyr::audio::ChannelLayout: the speaker position of each channel of decoded audio, as its stream
// names them (an AAC channel or program configuration, Vorbis and Opus channel mappings, FLAC's
// channel assignment, AC-3's audio coding mode, a WAVE channel mask). Decoders put it beside their
// samples so that a mixer can place each channel by position; a layout that names nothing stands
// for a stream whose channels have no positions, which is then mixed by its channel count.
//
// A named layout holds each position at most once, so it has at most SpeakerPositionCount
// channels. A plain value; nothing fails.

#include <cstdint>

namespace vyr::audio
{
    // The positions of a WAVE channel mask, in the order of its bits (bit n is position n).
    enum class SpeakerPosition : uint8_t
    {
        FrontLeft = 0,
        FrontRight = 1,
        FrontCentre = 2,
        LowFrequency = 3,
        BackLeft = 4,
        BackRight = 5,
        FrontLeftOfCentre = 6,
        FrontRightOfCentre = 7,
        BackCentre = 8,
        SideLeft = 9,
        SideRight = 10,
        TopCentre = 11,
        TopFrontLeft = 12,
        TopFrontCentre = 13,
        TopFrontRight = 14,
        TopBackLeft = 15,
        TopBackCentre = 16,
        TopBackRight = 17,
    };

    inline constexpr uint32_t SpeakerPositionCount = 18;

    // The most channels whose positions the engine's order names (EngineOrder).
    inline constexpr uint32_t EngineOrderMaximumChannels = 8;

    class ChannelLayout
    {
    public:
        // Names nothing.
        ChannelLayout() noexcept = default;

        // The channels in the given positions, in that order; names nothing when there are none,
        // more than SpeakerPositionCount, or a position repeats.
        static ChannelLayout FromPositions(const SpeakerPosition* positions, uint32_t count) noexcept;
        // One channel a set bit of a WAVE channel mask, in bit order; names nothing unless the
        // mask sets exactly `channels` of the defined bits and no other.
        static ChannelLayout FromMask(uint32_t mask, uint32_t channels) noexcept;
        // The order in which the decoders give Vorbis, Opus of mapping families 0 and 1, FLAC and
        // MP3 (the order of Web Audio up to 5.1, which is WAVE's): mono FC; FL FR; FL FR FC; FL FR BL
        // BR; FL FR FC BL BR; FL FR FC LFE BL BR; FL FR FC LFE BC SL SR; FL FR FC LFE BL BR SL SR.
        // Names nothing for other counts.
        static ChannelLayout EngineOrder(uint32_t channels) noexcept;

        bool IsNamed() const noexcept { return m_count != 0; }
        // 0 when nothing is named.
        uint32_t Channels() const noexcept { return m_count; }
        // The position of a channel below Channels().
        SpeakerPosition Position(uint32_t channel) const noexcept { return m_positions[channel]; }
        // The WAVE channel mask of the positions, 0 when nothing is named.
        uint32_t Mask() const noexcept;

        bool operator==(const ChannelLayout& other) const noexcept;
        bool operator!=(const ChannelLayout& other) const noexcept { return !(*this == other); }

    private:
        uint8_t m_count = 0;
        SpeakerPosition m_positions[SpeakerPositionCount] = {};
    };
}
