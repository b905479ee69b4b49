// WAV files as decodeAudioData reads them.
#include "AudioReader.h"

#include "vyr/audio/wav/WAVReader.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::ReadAudio<vyr::audio::wav::WAVReader>(data, size);
}
