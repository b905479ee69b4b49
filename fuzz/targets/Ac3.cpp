// AC-3 files as decodeAudioData reads them.
#include "AudioReader.h"

#include "vyr/audio/ac3/AC3Reader.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::ReadAudio<vyr::audio::ac3::AC3Reader>(data, size);
}
