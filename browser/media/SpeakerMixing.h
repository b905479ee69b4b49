#pragma once

// browser::media speaker mixing: the weights with which the speaker layouts of Web Audio (mono,
// stereo, quad and 5.1, channels in the order L R C LFE SL SR) mix into one another. Web Audio's
// buses and the media elements' mixer share them, so that a 5.1 track on stereo speakers keeps its
// centre and surround channels.

#include <cstdint>

namespace browser::media
{
    // Whether a channel count is one of the speaker layouts: 1, 2, 4 or 6.
    bool IsSpeakerLayout(uint32_t channels) noexcept;
    // The weight of input channel inputIndex of inputChannels in output channel outputIndex of
    // outputChannels, both speaker layouts and different.
    float SpeakerWeight(uint32_t inputChannels, uint32_t outputChannels, uint32_t inputIndex,
                        uint32_t outputIndex) noexcept;
}
