// AAC files (ADTS) as decodeAudioData reads them.
#include "AudioReader.h"

#include "vyr/audio/aac/AACReader.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::ReadAudio<vyr::audio::aac::AACReader>(data, size);
}
