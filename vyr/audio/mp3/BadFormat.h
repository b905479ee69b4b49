#pragma once

// vyr::audio::mp3::BadFormat: every MP3 decoding error; its message names
// the fault ("MP3 frame fails its CRC").

#include "vyr/audio/AudioException.h"

namespace vyr::audio::mp3
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::audio::AudioException, "BadFormat");
}
