// Ogg-Vorbis files as decodeAudioData reads them.
#include "AudioReader.h"

#include "vyr/audio/ogg/OggReader.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::ReadAudio<vyr::audio::ogg::OggReader>(data, size);
}
