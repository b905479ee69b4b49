#pragma once

// The Web Audio interfaces of windows: AudioContext (rendered into the page's mixer, with its
// states, the activation gate, resume, suspend, close and latencies), OfflineAudioContext with its
// rendering, the node wrappers (destination, gain, stereo panner, dynamics compressor, buffer
// source, media element source, script processor) with connect and disconnect, AudioParam with its
// automation methods, and AudioBuffer. Worker globals get none of them. The wrappers own counted
// references to the engine's graph, nodes and sample data (browser/webaudio); every write the
// rendering may see is made under the graph's lock.
//
// Receivers of another class throw TypeError "Illegal invocation"; argument errors throw TypeErrors,
// RangeErrors or DOMExceptions with the interfaces' own messages before anything changes. The
// promise-returning members never throw: they return rejected promises. decodeAudioData decodes on
// the page's media-decoding scheduler; the per-turn step settles what finished. Promises are settled and
// events fired in tasks of the context's window. Runtime thread only; allocation raises
// core::OutOfMemory.

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Defines the members on the window's Web Audio prototypes.
    void InstallWebAudio(javascript::Runtime* runtime, ScriptWindow& window);
    // The periodic update of one window, with the performance-counter reading now: each realtime
    // context that is running and not pulled by an audio output catches up on the clock and drops
    // the nodes that can no longer sound; then, for every active context in order, "ended" tasks,
    // then "audioprocess" tasks, then the settling of finished decodings are queued.
    void UpdateAudioContexts(ScriptWindow& window, uint64_t now);
    // The window forgets its document or closes: each of its active contexts closes at once without
    // events (its graph leaves the mixer); pending decodings and waiting resumes are dropped
    // unsettled, and the window's list is emptied.
    void CloseAudioContexts(ScriptWindow& window);
    // Per event-loop turn: UpdateAudioContexts for every page window of the runtime's engine.
    void WebAudioTurn(javascript::Runtime* runtime);
    // Whether a context of the runtime's windows has work for the next turn: a decoding finished,
    // a source ended, a script processor block is ready, or a running graph that no audio output
    // pulls must catch up on the clock.
    bool WebAudioHasWork(javascript::Runtime* runtime) noexcept;
}
