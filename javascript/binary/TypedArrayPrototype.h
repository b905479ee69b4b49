#pragma once

// The tables of %TypedArray%.prototype that javascript::InstallTypedArrays
// defines: the thirty methods in their order of definition, the four
// getters (three with a fast entry the interpreter tries first) and the
// [Symbol.toStringTag] getter, and the Uint8Array base64 and hex natives.
// The natives throw as javascript/binary/TypedArrays.h
// says.

#include "javascript/runtime/Functions.h"

#include <cstdint>

namespace javascript
{
    struct TypedArrayPrototypeEntry
    {
        const char* name;
        NativeCallback callback;
        int32_t length;
    };

    struct TypedArrayAccessorEntry
    {
        const char* name;
        NativeCallback getter;
        FastNativeCallback fast;
    };

    constexpr uint32_t TypedArrayPrototypeMethodCount = 30;
    extern const TypedArrayPrototypeEntry TypedArrayPrototypeMethods[TypedArrayPrototypeMethodCount];
    extern const TypedArrayAccessorEntry TypedArrayPrototypeAccessors[4];
    extern const NativeCallback TypedArrayToStringTagGetter;

    // set, sort and toSorted.
    void TypedArrayPrototypeSet(Value* out, CallContext* context);
    void TypedArrayPrototypeSort(Value* out, CallContext* context);
    void TypedArrayPrototypeToSorted(Value* out, CallContext* context);

    // Uint8Array's own: the statics fromBase64 and fromHex, and the prototype
    // methods toBase64, toHex, setFromBase64 and setFromHex.
    void Uint8ArrayFromBase64(Value* out, CallContext* context);
    void Uint8ArrayFromHex(Value* out, CallContext* context);
    void Uint8ArrayToBase64(Value* out, CallContext* context);
    void Uint8ArrayToHex(Value* out, CallContext* context);
    void Uint8ArraySetFromBase64(Value* out, CallContext* context);
    void Uint8ArraySetFromHex(Value* out, CallContext* context);

    // Stores the fast routine as the fast entry of the getter of the
    // object's own accessor property of that name.
    void SetFastGetter(Object* object, core::StringView name, FastNativeCallback fast);
}
