#pragma once

// The script-visible ArrayBuffer and SharedArrayBuffer (constructors,
// prototype getters, resize, slice, transfer, transferToFixedLength, grow,
// ArrayBuffer.isView) and the allocation helpers the typed arrays and the
// bindings share. Buffers made here hold at most 2^31 bytes; a resizable
// ArrayBuffer's memory is only its current length, a growable
// SharedArrayBuffer reserves its maximum and commits as it grows.
//
// Failures are script exceptions (javascript::ThrownValue): TypeError for
// wrong receivers, a missing new, detached or undetachable buffers and bad
// species results; RangeError for lengths, maxima and failed allocation
// ("Array buffer allocation failed"). A failed resize, grow or transfer
// leaves the buffer as it was. Set-up raises only core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class ArrayBufferObject;
    class Runtime;
    struct CallContext;
    class Value;

    // The largest byte length of a buffer made by script or by the engine.
    constexpr uint64_t MaxArrayBufferByteLength = uint64_t(1) << 31;

    // A zero-filled byte array of length bytes; above the limit or out of
    // memory, RangeError "Array buffer allocation failed".
    core::Array<uint8_t> CreateByteDataBlock(Runtime* runtime, double length);
    // The receiver as an unshared (or shared) buffer; anything else is the
    // TypeError "Method {0} called on incompatible receiver {1}".
    ArrayBufferObject* RequireArrayBuffer(CallContext* context, core::StringView methodName);
    ArrayBufferObject* RequireSharedArrayBuffer(CallContext* context, core::StringView methodName);
    // Both buffer families and DataView, in the current realm, whose global object and
    // Object and Function prototypes must exist.
    void InstallArrayBuffers(Runtime* runtime);
}
