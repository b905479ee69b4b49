#pragma once

// TextEncoder and TextDecoder for windows and workers, and the byte and string conversions other
// bindings share: UTF-8 bytes to a script string, a byte array to a new Uint8Array, and the bytes
// of a buffer source. TextEncoder writes UTF-8 only; TextDecoder decodes the nine encodings of
// browser/net/Encoding.h with the fatal and ignoreBOM options and streaming.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// construction, argument and "The encoded data was not valid." messages, RangeError for an unknown
// label or a string past the language's length limit; exceptions of ToString and of the options'
// getters pass through. Allocation raises core::OutOfMemory. The thread of the global's agent only.

#include "core/Array.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class ArrayBufferObject;
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // The interface objects' behaviour.
    void ConstructTextEncoder(javascript::Value* out, javascript::CallContext* context);
    void ConstructTextDecoder(javascript::Value* out, javascript::CallContext* context);

    // The members of TextEncoder and TextDecoder on the window's prototypes.
    void InstallEncodingBindings(javascript::Runtime* runtime, ScriptWindow& window);

    // The string of UTF-8 bytes, each maximal ill-formed subsequence as one U+FFFD; the shared empty
    // string for no bytes. RangeError "Invalid string length" past the language's limit.
    javascript::Value DecodeUtf8ToString(javascript::Runtime* runtime, const uint8_t* bytes, uint64_t length);
    // The same for bytes that lie in pieces, as if joined (a sequence may span pieces), optionally
    // without a leading byte-order mark; the pieces are read in place.
    struct ByteSpan
    {
        const uint8_t* data;
        uint64_t length;
    };
    javascript::Value DecodeUtf8PiecesToString(javascript::Runtime* runtime, const ByteSpan* pieces, uint64_t count,
                                               bool dropByteOrderMark);

    // A new Uint8Array of the current realm over a new ArrayBuffer that takes the bytes over.
    javascript::Value NewUint8ArrayFromBytes(javascript::Runtime* runtime, core::Array<uint8_t>&& bytes);

    // When the value is an ArrayBuffer (a SharedArrayBuffer too when allowShared) or a view of one:
    // true, with a copy of its bytes in out (none when detached or out of bounds). False for any
    // other value, out untouched.
    bool GetBufferSourceBytes(const javascript::Value& value, bool allowShared, core::Array<uint8_t>& out);

    // Where a buffer source's bytes are, in place: its buffer (null when there is none) and the
    // in-bounds range (empty when detached or out of bounds; shared buffers too). False for a value
    // that is no ArrayBuffer or view of one.
    bool LocateBufferSource(const javascript::Value& value, javascript::ArrayBufferObject*& buffer,
                            const uint8_t*& data, uint64_t& length);

    namespace detail
    {
        // Makes UTF-8 decoding keep to 128-bit registers for its ASCII runs even where the processor
        // has 256-bit ones (true), or go back to the processor check (false); for tests that run
        // every case through both forms. Not for concurrent use.
        void UseNarrowAsciiSteps(bool narrow) noexcept;
        bool HasWideAsciiSteps() noexcept;
    }
}
