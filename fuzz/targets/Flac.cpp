// FLAC files as decodeAudioData reads them.
#include "AudioReader.h"

#include "vyr/audio/flac/FLACReader.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::ReadAudio<vyr::audio::flac::FLACReader>(data, size);
}
