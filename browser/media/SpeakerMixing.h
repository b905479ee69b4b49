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

    // Whether a count of channels that is no speaker layout has a down-mix to stereo by position:
    // 3, 5, 7 and 8, whose channels the decoders give in WAVE's order (3.0 L R C, 5.0 L R C and the
    // surround pair, 6.1 L R C LFE BC SL SR, 7.1 L R C LFE BL BR SL SR). Web Audio's buses mix such
    // counts discretely, as its rules say; the media elements' mixer down-mixes them.
    bool HasStereoDownMix(uint32_t channels) noexcept;
    // The weight of input channel inputIndex of such a count in stereo output channel outputIndex:
    // left and right 1 into their side, the centre and each surround channel 0.7071 (ITU's
    // down-mix, as for 5.1), the back centre 0.5 into both (half power into each surround), the LFE
    // left out.
    float StereoDownMixWeight(uint32_t inputChannels, uint32_t inputIndex, uint32_t outputIndex) noexcept;
}
