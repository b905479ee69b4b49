#pragma once

// vyr::audio::AudioException: every failure of the sound output, and the base
// of the audio codecs' own exceptions (a codec's BadFormat, the Ogg reader's
// UnsupportedCodec). Kind "AudioException"; it always carries a message.

#include "core/Exception.h"

namespace vyr::audio
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(AudioException, ::core::Exception, "AudioException");
}
