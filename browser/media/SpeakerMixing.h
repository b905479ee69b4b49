#pragma once

// browser::media speaker mixing: the weights with which the speaker layouts of Web Audio (mono,
// stereo, quad and 5.1, channels in the order L R C LFE SL SR) mix into one another, which Web
// Audio's buses and the media elements' mixer share, so that a 5.1 track on stereo speakers keeps
// its centre and surround channels; and the media elements' down-mix to stereo by the positions a
// stream names.

#include "vyr/audio/ChannelLayout.h"

#include <cstdint>

namespace browser::media
{
    // Whether a channel count is one of the speaker layouts: 1, 2, 4 or 6.
    bool IsSpeakerLayout(uint32_t channels) noexcept;
    // The weight of input channel inputIndex of inputChannels in output channel outputIndex of
    // outputChannels, both speaker layouts and different.
    float SpeakerWeight(uint32_t inputChannels, uint32_t outputChannels, uint32_t inputIndex,
                        uint32_t outputIndex) noexcept;

    // The weights with which a stream's channels of named positions down-mix to stereo, by
    // position as ffmpeg's default down-mix does (nothing normalised): front left and right, and
    // the pair beside the centre, 1 into their side; the centre 0.7071 into both; each back and
    // side channel 0.7071 into its side; the back centre 0.5 into both; the LFE and the height
    // channels left out. weights[2 x j + i] is channel j's weight in speaker i. False, with nothing
    // written, for a layout that names nothing, mono FC or stereo FL FR (which keep Web Audio's
    // rules).
    bool StereoDownMixWeights(const vyr::audio::ChannelLayout& layout, float* weights) noexcept;

    // The down-mix to stereo, as StereoDownMixWeights, of a count of more than two channels, by
    // the positions of the engine's order (ChannelLayout::EngineOrder): 3.0 L R C, quad L R BL BR
    // (the front pair whole), 5.0 L R C and the surround pair, 5.1 as Web Audio's rule, 6.1 L R C
    // LFE BC SL SR, 7.1 L R C LFE BL BR SL SR. False, with nothing written, for mono, stereo and
    // the counts the order does not name. Web Audio's buses mix by their own rules; the media
    // elements' mixer down-mixes so where the stream names no positions of its own.
    bool CountStereoDownMixWeights(uint32_t channels, float* weights) noexcept;
}
