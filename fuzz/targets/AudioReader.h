#pragma once

// An audio file read whole by one of the readers decodeAudioData uses: a refusal is the codec's
// exception; anything else escaping, or a sanitizer report, is a finding.

#include "FuzzInput.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "vyr/audio/PcmBuffer.h"

namespace fuzz
{
    template <typename Reader>
    int ReadAudio(const uint8_t* data, size_t size)
    {
        try
        {
            // The read-only view decodeAudioData gives the readers.
            core::MemoryStream stream(data, size);
            vyr::audio::PcmBuffer pcm;
            Reader(stream).DecodeAll(pcm);
        }
        catch (const core::Exception&)
        {
        }
        return 0;
    }
}
