#pragma once

// The native side of the streams: InstallStreams runs the engine's embedded Streams script in a
// window or worker global with a natives object, and the entry points below let the rest of the
// engine make, feed, read whole, tee and inspect the streams that script makes. The compressing of
// CompressionStream and DecompressionStream is native too: a CodecObject wraps one zlib stream.
//
// Failures: a compile error or an exception of the script is reported as an uncaught exception of
// the window, which then has no streams module. Entry points that call the script throw TypeError
// "Streams are not there in this window." for such a window, and let the script's own exceptions
// propagate as thrown values (javascript::ThrownValue). Allocation raises core::OutOfMemory.
// Everything runs on the thread of the runtime it is given; nothing is locked.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>
#include <zlib.h>

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;
    struct ByteSpan;

    // The joined text of the embedded Streams script: one parenthesised function of (global,
    // internals, records).
    core::String JoinStreamsScript();

    // Runs the Streams script in the window's realm (compiled once per engine) and keeps its
    // natives object as the window's streams module. Reports failures; never throws for them.
    void InstallStreams(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime);

    // The six type tests (isDataView, isArrayBuffer, isAbortSignal, isElement, isDocument,
    // isShadowRoot) on a natives object of the current realm.
    void DefineTypeTests(javascript::Runtime* runtime, javascript::Object* natives);

    // One zlib stream for the "deflate", "deflate-raw" or "gzip" format. The flags only ever turn
    // from false to true; bad or misplaced data sets failed and never throws.
    class CodecObject final : public javascript::Object
    {
    public:
        // A decompressor hands out at most this many bytes per call and keeps the rest of its
        // input, so a small compressed input never becomes one huge array.
        static constexpr uint64_t DecompressedPieceLimit = 65536;

        CodecObject(javascript::Runtime* runtime, javascript::Object* prototype, bool decompress);
        ~CodecObject() override;
        core::StringView ClassName() override { return "Codec"; }

        // Initialises zlib with the format's window bits; false when zlib refuses.
        bool Initialise(int windowBits);
        // Runs the bytes through zlib, appending what comes out to output; finish ends a
        // compressor's input. A decompressor stops once output holds DecompressedPieceLimit bytes
        // and keeps the input it did not take for Continue.
        void Process(const uint8_t* input, uint64_t length, bool finish, core::Array<uint8_t>& output);
        // Whether a decompressor kept input or may have output left from its last call.
        bool HasPending() const noexcept { return !m_pending.IsEmpty() || m_moreOutput; }
        // Goes on with the kept input (and any new bytes after it).
        void Continue(const uint8_t* input, uint64_t length, core::Array<uint8_t>& output);

        bool decompress = false;
        bool initialised = false;
        bool ended = false;
        bool failed = false;

    private:
        z_stream m_stream{};
        core::Array<uint8_t> m_pending;
        bool m_moreOutput = false;
    };

    // A new ArrayBuffer of the current realm holding a copy of the bytes, and a Uint8Array over all
    // of it; zero bytes give an empty Uint8Array.
    javascript::Value MakeUint8Array(javascript::Runtime* runtime, const uint8_t* bytes, uint64_t count);

    // The window's streams function of that name called with this undefined; TypeError "Streams are
    // not there in this window." when the window (or its module, or the function) is missing.
    javascript::Value CallStreamsFunction(javascript::Runtime* runtime, ScriptWindow* window, core::StringView name,
                                          const javascript::Value* arguments, uint64_t count);
    // A closed ReadableStream holding the bytes as one chunk, or null.
    javascript::Value MakeBodyStreamOfBytes(javascript::Runtime* runtime, ScriptWindow* window, const uint8_t* bytes,
                                            uint64_t count);
    // The same, taking the bytes over instead of copying them.
    javascript::Value MakeBodyStreamOfBytes(javascript::Runtime* runtime, ScriptWindow* window, core::Array<uint8_t>&& bytes);
    // A body stream handle {stream, enqueue, close, error} whose cancel calls the function, or null.
    // With a resume function the stream bounds what it holds unread (see EnqueueBodyBytes).
    javascript::Value MakeBodyStream(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& cancel,
                                     const javascript::Value& resume = javascript::Value());
    // Feed, close and error a body stream handle; each does nothing once the stream is done.
    // EnqueueBodyBytes answers true while a bounded stream is full: it came to hold 4 MiB unread
    // and no read has brought it below since. The source should pause until the stream calls its
    // resume function.
    bool EnqueueBodyBytes(javascript::Runtime* runtime, const javascript::Value& handle, const uint8_t* bytes,
                          uint64_t count);
    // The same for bytes the stream takes over as its chunk's buffer, without a copy.
    bool EnqueueBodyBytes(javascript::Runtime* runtime, const javascript::Value& handle, core::Array<uint8_t>&& bytes);
    void CloseBodyStream(javascript::Runtime* runtime, const javascript::Value& handle);
    void ErrorBodyStream(javascript::Runtime* runtime, const javascript::Value& handle, const javascript::Value& reason);
    // Whether the value is a ReadableStream of any realm of the engine; false without a module.
    bool IsReadableStream(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& value);
    // The Fetch standard's test of an unusable body: disturbed, or else locked.
    bool StreamIsDisturbedOrLocked(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& stream);
    // Reads the stream to its end: success gets one Uint8Array of every byte (with asChunks, the
    // module's own array of the chunks as read instead, for CollectByteChunks), failure the error.
    // Past limit bytes the read stops, the stream is cancelled and failure gets a TypeError that
    // names the limit.
    void ReadStreamWhole(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& stream,
                         const javascript::Value& success, const javascript::Value& failure, uint64_t limit,
                         bool asChunks = false);
    // The bytes of each non-empty chunk of an array of byte views, in place (valid until script runs).
    void CollectByteChunks(javascript::Runtime* runtime, const javascript::Value& chunks, core::Array<ByteSpan>& out);
    // The spans' bytes in one block.
    core::Array<uint8_t> JoinByteChunks(const core::Array<ByteSpan>& spans);
    // The two branches of the stream; the second gets copies (or structured clones) of the chunks.
    void TeeStream(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& stream,
                   javascript::Value& first, javascript::Value& second);
    // A FileSystemWritableFileStream over the open file object, or undefined without a module.
    javascript::Value MakeWritableFileStream(javascript::Runtime* runtime, ScriptWindow* window,
                                             const javascript::Value& file);
}
