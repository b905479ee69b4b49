#pragma once

// The native exceptions by which script exceptions cross native code:
// javascript::ThrownValue carries the thrown value (one count held by the
// exception object), javascript::Termination a deadline stop that no script
// handler receives. The throw routines that make engine errors are members of
// javascript::Runtime (ThrowTypeError and its siblings).

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    // Error kinds, the order of the realm's error prototypes.
    enum class ErrorKind : uint8_t
    {
        Error = 0,
        EvalError = 1,
        RangeError = 2,
        ReferenceError = 3,
        SyntaxError = 4,
        TypeError = 5,
        URIError = 6,
    };

    // One row per error kind, in kind order; a native error constructor
    // carries its row as its data.
    struct ErrorKindRecord
    {
        uint8_t kind;
        const char* name;
    };
    constexpr uint32_t ErrorKindCount = 7;
    extern const ErrorKindRecord ErrorKindRecords[ErrorKindCount];

    // The name an error kind writes into its stack text ("Error" for any
    // unknown kind).
    const char* ErrorKindName(uint8_t kind) noexcept;

    class ThrownValue
    {
    public:
        explicit ThrownValue(Value value) noexcept : m_value(static_cast<Value&&>(value)) {}
        const Value& GetValue() const noexcept { return m_value; }

    private:
        Value m_value;
    };

    struct Termination
    {
        uint8_t unused = 0;
    };

    // Throws javascript::ThrownValue holding a copy of the value.
    [[noreturn]] void Throw(const Value& value);
}
