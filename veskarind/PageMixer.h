#pragma once

// What the audio output asks of a page's mixer (browser::media::AudioMixer,
// one per page, with its own lock, its media inputs and its Web Audio
// renderers). The operations are the media engine's (the pointers start as
// browser::media::ConformAudioMixer and PullAudioMixer; tests put their own
// in); the audio output only calls them, always while it holds its own lock
// and never with another mixer's lock held.

#include <cstdint>

namespace browser::media
{
    class AudioMixer;
}

namespace veskarind::page_mixer
{
    // Under the mixer's lock: when its output rate or channel count differ
    // from the given ones, both are set and every input is reset (queued
    // buffers dropped, positions set to 0). Then, under the mixer's lock
    // again, its output latency becomes latencyFrames.
    extern void (*Conform)(browser::media::AudioMixer& mixer, uint32_t sampleRate, uint32_t channels,
                           uint32_t latencyFrames);

    // One pull, under the mixer's lock: the mixer is marked as pulled at the
    // performance-counter reading now; the first (its channels × frames)
    // floats of the buffer are set to 0; every media input that is active
    // and not connected to a Web Audio graph mixes itself in with its gain;
    // every Web Audio renderer renders into it with the frame count and the
    // mixer's rate and channel count.
    extern void (*Pull)(browser::media::AudioMixer& mixer, float* buffer, uint32_t frames, uint64_t now);

    // Under the mixer's lock: whether an open output has it registered, so that a late pull is
    // waited for (a stalled output thread) rather than taken for an output that stopped.
    extern void (*Hold)(browser::media::AudioMixer& mixer, bool held);
}
