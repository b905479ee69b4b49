#pragma once

// Web Audio's decodeAudioData below the bindings: DecodeAudioFile recognises a whole file by its
// first bytes, decodes the first audio track of a WebM or MP4 file (through the media engine's
// parsers and audio pipeline) or a whole WAV, Ogg, FLAC or AC-3 file (through the audio readers), turns
// the samples into planar 32-bit floats and resamples them to the context's rate with a windowed
// sinc. It runs inside one task of the media-decoding pool and keeps no thread.
//
// Every failure gives a null result, never an exception: unrecognised or damaged data, a codec
// without a decoder, more than 32 channels, no frames, or memory running out.

#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/audio/ChannelLayout.h"

#include <cstdint>

namespace vyr::audio
{
    class PcmBuffer;
}

namespace browser::webaudio
{
    // The samples AudioBuffers and buffer sources share; not changed once shared.
    struct AudioBufferData : core::detail::AtomicRefCountBase<AudioBufferData>
    {
        uint32_t numberOfChannels = 0;
        uint64_t length = 0;
        float sampleRate = 0;
        // Planar: channel c at c x length.
        core::Array<float> samples;
        // The speaker position of each channel where the decoded stream names them; the channels
        // themselves stay as decoded (nothing is mixed).
        vyr::audio::ChannelLayout layout;

        uint32_t NumberOfChannels() const noexcept { return numberOfChannels; }
        // Zero-filled planes; core::OutOfMemory when they cannot be had.
        void Allocate(uint32_t channels, uint64_t frames, float rate);
    };

    core::RCPtr<AudioBufferData> DecodeAudioFile(const uint8_t* bytes, uint64_t size, float contextRate);
    // The first audio track of a WebM or MP4 file at its own rate; null for other data, no
    // decodable audio, or a track its decoder refused before it gave any sound.
    core::RCPtr<AudioBufferData> DecodeMediaContainer(const uint8_t* bytes, uint64_t size);
    // A whole WAV, Ogg, FLAC or AC-3 file at its own rate; null when no reader takes the data. The
    // readers' exceptions pass through.
    core::RCPtr<AudioBufferData> OpenAudioFileReader(const uint8_t* bytes, uint64_t size);
    core::RCPtr<AudioBufferData> PcmToAudioBufferData(const vyr::audio::PcmBuffer& pcm);
    core::RCPtr<AudioBufferData> Resample(const AudioBufferData& data, float targetRate);
}
