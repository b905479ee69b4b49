#pragma once

// vyr::audio::vorbis: the Vorbis I channel order and the order the engine plays, shared by the
// Vorbis decoder and by Opus of mapping family 1, whose channels stand in the same order.
//
// Vorbis names the positions of 1 to 8 channels: mono; L R; L C R; FL FR BL BR; FL C FR BL BR;
// FL C FR BL BR LFE; FL C FR SL SR BC LFE; FL C FR SL SR BL BR LFE. The engine (Web Audio's order up
// to 5.1, which is WAVE's) plays left, right, centre, LFE, then the back pair or back centre, then
// the side pair: 3.0 FL FR FC, 5.1 FL FR FC LFE BL BR, 6.1 FL FR FC LFE BC SL SR, 7.1 FL FR FC LFE BL
// BR SL SR. Beyond 8 channels the order is the application's and channels keep it.

#include <cstdint>

namespace vyr::audio::vorbis
{
    // The most channels whose positions the Vorbis order names.
    constexpr uint32_t VorbisOrderMaximumChannels = 8;

    // Row n, for n channels: entry i is the channel in Vorbis order that output channel i takes.
    inline constexpr uint8_t VorbisOrderSources[VorbisOrderMaximumChannels + 1][VorbisOrderMaximumChannels] = {
        {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 5, 3, 4}, {0, 2, 1, 6, 5, 3, 4},
        {0, 2, 1, 7, 5, 6, 3, 4},
    };

    // The channel in Vorbis order that output channel output (< channels) of the engine's order takes.
    constexpr uint32_t VorbisChannelOfOutput(uint32_t channels, uint32_t output) noexcept
    {
        return channels <= VorbisOrderMaximumChannels ? VorbisOrderSources[channels][output] : output;
    }
}
