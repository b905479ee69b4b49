#include "vyr/audio/AudioContext.h"

namespace vyr::audio
{
    ISource::~ISource() = default;
    IAudioContext::~IAudioContext() = default;
}
