#pragma once

// The SILK upsampler's prototype low-pass filters for 8, 12 and 16 kHz (factors 6, 4 and 3), each
// phase summing to 32768; designed at build time by tools/design-silk-upsampler, which states and
// checks their response.

#include <cstdint>

namespace vyr::audio::opus::silk
{
    extern const int16_t UpsamplerPrototype8k[384];
    extern const int16_t UpsamplerPrototype12k[240];
    extern const int16_t UpsamplerPrototype16k[192];
}
