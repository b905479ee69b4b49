#pragma once

// The language's abstract operations on values. Operations that may run
// script take the runtime first and report script errors only by throwing
// javascript::ThrownValue; results are new counted references.

#include "core/String.h"
#include "javascript/runtime/PrimitiveString.h"

namespace javascript
{
    class Runtime;

    // The name of a function defined under a property key: the prefix and a
    // space when the prefix is not empty, then the key's text, or a symbol's
    // description in brackets (nothing for a symbol without one). Not interned.
    StringRef MakeFunctionName(Runtime* runtime, core::StringView prefix, PrimitiveString* key);
}

#include "javascript/runtime/PrimitiveBigInt.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Object;

    enum class PrimitiveHint : uint8_t
    {
        Default = 0,
        Number = 1,
        String = 2,
    };

    // IsLessThan's answer: less, not less, or undefined (NaN or a bad BigInt text).
    enum class Comparison : uint8_t
    {
        Less = 0,
        NotLess = 1,
        Undefined = 2,
    };

    // Maximum length of a script string in UTF-16 units ("Invalid string length").
    constexpr uint64_t MaxStringLength = 0x10000000;

    Value ToPrimitive(Runtime* runtime, const Value& value, PrimitiveHint hint);
    Value OrdinaryToPrimitive(Runtime* runtime, Object* object, PrimitiveHint hint);
    bool ToBoolean(const Value& value) noexcept;
    // False for symbols, BigInts and objects (nothing runs).
    bool ToNumberPrimitive(const Value& value, double& out) noexcept;
    double ToNumber(Runtime* runtime, const Value& value);
    Value ToNumeric(Runtime* runtime, const Value& value);
    BigIntRef ToBigInt(Runtime* runtime, const Value& value);
    StringRef ToString(Runtime* runtime, const Value& value);
    StringRef NumberToString(Runtime* runtime, double x);
    CellRef ToObject(Runtime* runtime, const Value& value);
    // An interned string or a symbol.
    StringRef ToPropertyKey(Runtime* runtime, const Value& value);
    double ToIntegerOrInfinity(double x) noexcept;
    // A relative start or end (slice, fill, copyWithin, ...): negative counts
    // back from length, the result is clamped to [0, length]; undefined gives
    // whenUndefined without conversion.
    double ToRelativeIndex(Runtime* runtime, const Value& value, double length, double whenUndefined);
    // The low 32 bits are ToUint32; read as int32_t they are ToInt32.
    int64_t ToUint32(double x) noexcept;
    inline int32_t ToInt32(double x) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(ToUint32(x))); }
    // Inline: every element access by a Number key asks it.
    inline bool IsArrayIndexNumber(double x, uint32_t& index) noexcept
    {
        if (!(x >= 0 && x <= 4294967294.0))
            return false;
        const auto integer = static_cast<uint32_t>(x);
        if (static_cast<double>(integer) != x)
            return false;
        index = integer;
        return true;
    }
    // Boolean.prototype, Number.prototype, ... of the current realm; null for the rest.
    Object* GetPrimitivePrototype(Runtime* runtime, const Value& value);

    bool IsLooselyEqual(Runtime* runtime, const Value& x, const Value& y);
    Comparison IsLessThan(Runtime* runtime, const Value& x, const Value& y, bool leftFirst);
    Value AddValues(Runtime* runtime, const Value& x, const Value& y);
    // The runtime's atom; no count taken.
    PrimitiveString* TypeOf(Runtime* runtime, const Value& value);
    bool InstanceofOperator(Runtime* runtime, const Value& value, const Value& target);
    bool OrdinaryHasInstance(Runtime* runtime, const Value& constructor, const Value& value);
    Value GetElement(Runtime* runtime, const Value& base, const Value& key);
    bool SetElement(Runtime* runtime, const Value& base, const Value& key, const Value& value);

    Value GetV(Runtime* runtime, const Value& value, PrimitiveString* key);
    Value GetMethod(Runtime* runtime, const Value& value, PrimitiveString* key);
    Value Call(Runtime* runtime, const Value& function, const Value& thisValue, const Value* arguments, uint64_t count);
    Value Construct(Runtime* runtime, const Value& function, const Value* arguments, uint64_t count);
    Value SpeciesConstructor(Runtime* runtime, Object* object, const Value& defaultConstructor);
    double LengthOfArrayLike(Runtime* runtime, Object* object);
    void CopyDataProperties(Runtime* runtime, Object* target, const Value& source, const StringArray* excluded);
    bool IsArrayValue(const Value& value);
    core::String SymbolDescriptiveString(const PrimitiveString& symbol);
    // A property key as messages show it: a symbol as "Symbol({0})" with its
    // description, a string as its own text.
    core::String PropertyKeyText(const PrimitiveString& key);

    [[noreturn]] void ThrowPropertyAccessError(Runtime* runtime, const Value& base, core::StringView keyText, bool reading);
    [[noreturn]] void ThrowBigIntMix(Runtime* runtime);
}
