// MP3 files as decodeAudioData reads them.
#include "AudioReader.h"

#include "vyr/audio/mp3/MP3Reader.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::ReadAudio<vyr::audio::mp3::MP3Reader>(data, size);
}
