#pragma once

// browser::webgl::Value: the tagged answer of every WebGL query that can
// answer values of several kinds (getParameter, getVertexAttrib and the
// get*Parameter family). All fields exist side by side; `kind` says which
// holds the answer and the others stay empty. The bindings turn kinds 2 to 5
// into numbers, 7 into an array of booleans, 8 to 10 into Int32Array,
// Uint32Array and Float32Array, 11 into the object's script wrapper and 0
// into null. A Value is moved, never copied; its destructor releases the
// object and frees the arrays and the text. Only core::OutOfMemory escapes.

#include "browser/webgl/Objects.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>
#include <initializer_list>

namespace browser::webgl
{
    class Value
    {
    public:
        enum : uint8_t
        {
            Null = 0,
            Boolean = 1,
            Int = 2,      // GLint, signed
            Enum = 3,     // GLenum and GLuint values
            Float = 4,    // stored as double
            Int64 = 5,    // GLint64 of WebGL 2
            Text = 6,
            Bools = 7,
            Ints = 8,     // Int32Array
            Uints = 9,    // Uint32Array
            Floats = 10,  // Float32Array
            ObjectRef = 11,
        };

        Value() noexcept = default;
        explicit Value(bool value) noexcept : kind(Boolean), flag(value) {}
        explicit Value(int64_t value) noexcept : kind(Int), integer(uint64_t(value)) {}
        explicit Value(int32_t value) noexcept : Value(int64_t(value)) {}
        explicit Value(uint32_t value) noexcept : kind(Enum), integer(value) {}
        explicit Value(double value) noexcept : kind(Float), number(value) {}
        explicit Value(float value) noexcept : Value(double(value)) {}
        explicit Value(uint64_t value) noexcept : kind(Int64), integer(value) {}
        // Kind 11 also for null: the bindings show it as null.
        explicit Value(Object* value) noexcept : kind(ObjectRef), object(value) {}
        explicit Value(core::String value) noexcept : kind(Text), text(std::move(value)) {}
        static Value FromInts(const int32_t* values, uint64_t count);
        static Value FromUints(const uint32_t* values, uint64_t count);
        static Value FromFloats(const float* values, uint64_t count);
        static Value FromBools(const bool* values, uint64_t count);

        Value(Value&& other) noexcept = default;
        Value& operator=(Value&& other) noexcept = default;
        Value(const Value&) = delete;
        Value& operator=(const Value&) = delete;
        ~Value();

        // The signed reading of `integer` (kind 2).
        int64_t Signed() const noexcept { return int64_t(integer); }

        uint8_t kind = Null;
        bool flag = false;
        uint64_t integer = 0;
        double number = 0.0;
        core::String text;
        core::Array<bool> bools;
        core::Array<int32_t> ints;
        core::Array<uint32_t> uints;
        core::Array<float> floats;
        core::RCPtr<Object> object;
    };
}
