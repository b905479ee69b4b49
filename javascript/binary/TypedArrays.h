#pragma once

// The script-visible typed arrays: the creation and validation steps every
// typed-array built-in shares (receiver checks, species creation, allocation
// of an array and its buffer, filling from another typed array, a buffer, an
// iterable or an array-like), the twelve constructors, %TypedArray% with from
// and of, the %TypedArray%.prototype accessors and methods, the Uint8Array
// base64 and hex conversions, and InstallTypedArrays, which puts them into a
// realm's intrinsic slots (javascript::BinarySlot).
//
// Failures are script exceptions (javascript::ThrownValue): TypeError for
// wrong receivers, detached or out-of-bounds arrays, mixed BigInt and Number
// kinds and bad species results; RangeError for lengths, offsets and indexes
// ("Array buffer allocation failed" above 2^31 bytes); SyntaxError for
// malformed base64 or hexadecimal text. Whatever callbacks, conversions and
// species constructors throw passes through at once; elements already
// written stay written. Set-up raises only core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class ArrayBufferObject;
    class Runtime;
    class TypedArrayObject;
    struct CallContext;
    enum class TypedArrayKind : uint8_t;

    // ---- receiver checks

    // The this value as a typed array (no bounds check), else TypeError
    // "Method {0} called on incompatible receiver {1}".
    TypedArrayObject* RequireTypedArrayReceiver(CallContext* context, core::StringView methodName);
    // A typed array in bounds: "{0} is not a typed array" for anything else,
    // the out-of-bounds or detached TypeError for one out of bounds.
    TypedArrayObject* ValidateTypedArray(Runtime* runtime, const Value& value, core::StringView methodName);
    // Whether the two kinds mix BigInt and Number content.
    bool TypedArrayContentTypesDiffer(TypedArrayKind a, TypedArrayKind b) noexcept;

    // ---- creation

    CellRef TypedArrayCreateFromConstructor(Runtime* runtime, const Value& constructor, const Value* arguments,
                                            uint64_t count);
    CellRef TypedArraySpeciesCreate(Runtime* runtime, TypedArrayObject* exemplar, const Value* arguments, uint64_t count);
    CellRef TypedArraySpeciesCreateWithLength(Runtime* runtime, TypedArrayObject* exemplar, double length);
    // Always the current realm's constructor of the exemplar's kind.
    CellRef TypedArrayCreateSameType(Runtime* runtime, TypedArrayObject* exemplar, double length);
    // A typed array of the kind without a buffer, on new.target's prototype.
    CellRef AllocateTypedArray(CallContext* context, TypedArrayKind kind);
    void AllocateTypedArrayBuffer(Runtime* runtime, TypedArrayObject* array, double length);
    void InitializeTypedArrayFromTypedArray(Runtime* runtime, TypedArrayObject* array, TypedArrayObject* source);
    void InitializeTypedArrayFromArrayBuffer(Runtime* runtime, TypedArrayObject* array, ArrayBufferObject* buffer,
                                             const Value& byteOffset, const Value& length);
    // callback.call(thisArg, element, index, array).
    Value CallTypedArrayCallback(Runtime* runtime, const Value& callback, const Value& thisArgument, const Value& element,
                                 double index, TypedArrayObject* array);

    // The shared body of the twelve constructors and their per-kind entries.
    void ConstructTypedArray(Value* out, CallContext* context, TypedArrayKind kind);
    void AbstractTypedArrayConstructor(Value* out, CallContext* context);
    void TypedArrayFrom(Value* out, CallContext* context);
    void TypedArrayOf(Value* out, CallContext* context);

    // ---- set and sort

    void SetTypedArrayFromTypedArray(Runtime* runtime, TypedArrayObject* target, double targetOffset,
                                     TypedArrayObject* source);
    void SetTypedArrayFromArrayLike(Runtime* runtime, TypedArrayObject* target, double targetOffset, const Value& source);
    // The elements [0, len) read once and sorted stably (by the comparison
    // function when it is not undefined).
    ValueArray SortTypedArrayValues(Runtime* runtime, TypedArrayObject* array, uint64_t len, const Value& comparefn);

    // ---- base64 and hex

    enum class Base64Alphabet : uint8_t
    {
        Base64 = 0,
        Base64Url = 1,
    };

    enum class LastChunkHandling : uint8_t
    {
        Loose = 0,
        Strict = 1,
        StopBeforePartial = 2,
    };

    struct DecodeResult
    {
        core::Array<uint8_t> bytes;
        // UTF-16 units of the input consumed.
        uint64_t read = 0;
        uint8_t error = 0;
    };

    DecodeResult FromBase64(const char16_t* text, uint64_t length, Base64Alphabet alphabet, LastChunkHandling handling,
                            double maxLength);
    DecodeResult FromHex(const char16_t* text, uint64_t length, double maxLength);

    // ---- realm set-up

    // Fills the typed-array intrinsic slots of the current realm and defines
    // the twelve global constructors; after the ArrayBuffer family.
    void InstallTypedArrays(Runtime* runtime);
}
