/*
 * Implements the script-level conversions, comparisons, addition, property access and calls that
 * work on a Value of any tag. Most conversions take a fast path for tags that need no script, then
 * reduce an object through ToPrimitive and go on with the primitive it returned. ToPrimitive, Get
 * and Call can run script, which makes the order of these steps visible to a program and part of
 * the contract. Element access turns a key into an array index or a string from the runtime, then
 * hands over to GetIndex, SetIndex, Get or Set on the object or on the primitive's prototype.
 * Failures leave through the runtime's throw functions, which do not return, so several branches
 * end without a return statement.
 */
#include "javascript/runtime/AbstractOperations.h"

#include "javascript/builtins/ArrayObject.h"

#include "core/Format.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/ProxyObject.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // Numbered intrinsic slot of BigInt.prototype.
        constexpr uint32_t AbstractBigIntPrototypeSlot = Realm::BigIntPrototypeSlot;

        // Unchecked cast: callers must have tested IsObject first, or hold a value that GetMethod
        // returned and that is not undefined.
        Object* AsObject(const Value& value) noexcept { return static_cast<Object*>(value.AsCell()); }

        // Maps a hint to the string passed to a Symbol.toPrimitive method. The names for number
        // and string are the same ones TypeOf returns.
        WellKnown HintName(PrimitiveHint hint) noexcept
        {
            switch (hint)
            {
            case PrimitiveHint::Number:
                return WellKnown::Number;
            case PrimitiveHint::String:
                return WellKnown::String;
            default:
                return WellKnown::Default;
            }
        }

        // The pattern must contain {0}, which receives the description of the value. Being
        // noreturn, it lets GetMethod end on this call without a return value.
        [[noreturn]] void ThrowNotCallable(Runtime* runtime, const Value& value, const char* pattern)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        // Compares sign and magnitude separately, so 5n and -5n differ although their magnitudes
        // match.
        bool SameBigInt(const PrimitiveBigInt& a, const PrimitiveBigInt& b) noexcept
        {
            return a.IsNegative() == b.IsNegative() && a.Magnitude() == b.Magnitude();
        }

        // The display of a key not converted yet: a string's own text, else the inspector's.
        core::String UnconvertedKeyText(Runtime* runtime, const Value& key)
        {
            // A string is returned without the inspector's formatting, because the caller puts its
            // own quotes around the key in the error message.
            if (key.IsString())
                return key.AsString()->ToUtf8();
            return DescribeValue(runtime, key);
        }

        // Joins two strings for AddValues. The length is tested before anything is built, so an
        // oversized result ends in a RangeError; a sum of exactly MaxStringLength is still
        // accepted.
        StringRef ConcatChecked(Runtime* runtime, PrimitiveString& left, PrimitiveString& right)
        {
            if (left.Length() + right.Length() > MaxStringLength)
                runtime->ThrowRangeError(core::StringView("Invalid string length"));
            return Concat(left, right);
        }
    }

    // Returns a value that is not an object, whichever tag it has. Callers rely on this to stop
    // recursing: ToNumber and ToString call themselves once more on the result and then land in a
    // primitive branch.
    Value ToPrimitive(Runtime* runtime, const Value& value, PrimitiveHint hint)
    {
        if (!value.IsObject())
            return value;
        // A Symbol.toPrimitive method takes full precedence: when it exists, valueOf and toString
        // are not tried, even if it returns an object. GetMethod maps null to undefined, so a null
        // property counts as absent, while some other value that cannot be called throws.
        Value exotic = GetMethod(runtime, value, runtime->WellKnownName(WellKnown::SymbolToPrimitive));
        if (!exotic.IsUndefined())
        {
            const Value hintName = Value::FromString(runtime->WellKnownName(HintName(hint)));
            Value result;
            AsObject(exotic)->Call(result, value, &hintName, 1);
            if (result.IsObject())
                runtime->ThrowTypeError(core::StringView("Cannot convert object to primitive value"));
            return result;
        }
        return OrdinaryToPrimitive(runtime, AsObject(value), hint);
    }

    // Tries the two conversion methods in the order the hint asks for: toString first for String,
    // valueOf first for Number and Default. The second is called only when the first reports
    // false, and a TypeError follows when both do.
    Value OrdinaryToPrimitive(Runtime* runtime, Object* object, PrimitiveHint hint)
    {
        const WellKnown first = hint == PrimitiveHint::String ? WellKnown::ToString : WellKnown::ValueOf;
        const WellKnown second = hint == PrimitiveHint::String ? WellKnown::ValueOf : WellKnown::ToString;
        Value result;
        if (object->CallConversionMethod(runtime->WellKnownName(first), result) ||
            object->CallConversionMethod(runtime->WellKnownName(second), result))
            return result;
        runtime->ThrowTypeError(core::StringView("Cannot convert object to primitive value"));
    }

    // Runs no script and cannot throw, so it may be used on the raw result of a call, as
    // InstanceofOperator does.
    bool ToBoolean(const Value& value) noexcept
    {
        switch (value.Tag())
        {
        case ValueTag::Boolean:
            return value.AsBoolean();
        case ValueTag::Number:
        {
            const double d = value.AsNumber();
            // The self-comparison is false only for NaN, and -0 compares equal to 0, so NaN, 0 and
            // -0 all give false.
            return d == d && d != 0;
        }
        case ValueTag::String:
            return value.AsString()->Length() != 0;
        case ValueTag::Symbol:
            return true;
        case ValueTag::BigInt:
            return !value.AsBigInt()->IsZero();
        case ValueTag::Object:
            // An object is true unless it reports itself as undefined-like; TypeOf and
            // IsLooselyEqual make the same exception.
            return !AsObject(value)->IsUndefinedLike();
        default:
            return false;
        }
    }

    // Converts the tags that need neither script nor an error. For a Symbol, BigInt or Object it
    // returns false and leaves out unwritten, so callers must test the result before reading out.
    bool ToNumberPrimitive(const Value& value, double& out) noexcept
    {
        switch (value.Tag())
        {
        case ValueTag::Undefined:
        case ValueTag::Empty:
            out = NAN;
            return true;
        case ValueTag::Null:
            out = 0;
            return true;
        case ValueTag::Boolean:
            out = value.AsBoolean() ? 1 : 0;
            return true;
        case ValueTag::Number:
            out = value.AsNumber();
            return true;
        case ValueTag::String:
            out = StringToNumber(value.AsString()->Data(), value.AsString()->Length());
            return true;
        default:
            return false;
        }
    }

    double ToNumber(Runtime* runtime, const Value& value)
    {
        double result;
        // Undefined, null, booleans, numbers and strings finish here; only Symbol, BigInt and
        // Object go on.
        if (ToNumberPrimitive(value, result))
            return result;
        if (value.IsSymbol())
            runtime->ThrowTypeError(core::StringView("Cannot convert a Symbol value to a number"));
        if (value.IsBigInt())
            runtime->ThrowTypeError(core::StringView("Cannot convert a BigInt value to a number"));
        // An object's primitive goes through the whole function again, so a valueOf that returns a
        // Symbol or a BigInt ends in the matching TypeError above.
        return ToNumber(runtime, ToPrimitive(runtime, value, PrimitiveHint::Number));
    }

    // Like ToNumber, but lets a BigInt through unchanged, so the result is either a Number or a
    // BigInt. Callers with two operands must still handle a mixed pair.
    Value ToNumeric(Runtime* runtime, const Value& value)
    {
        if (value.IsNumber() || value.IsBigInt())
            return value;
        Value primitive = ToPrimitive(runtime, value, PrimitiveHint::Number);
        // Tested before ToNumber, which would throw for a BigInt.
        if (primitive.IsBigInt())
            return primitive;
        return Value::Number(ToNumber(runtime, primitive));
    }

    // Accepts booleans, BigInts and parsable strings. A Number is refused: 1 reaches the default
    // branch and throws a TypeError, as do undefined and null.
    BigIntRef ToBigInt(Runtime* runtime, const Value& value)
    {
        Value primitive = ToPrimitive(runtime, value, PrimitiveHint::Number);
        switch (primitive.Tag())
        {
        case ValueTag::Boolean:
            return BigIntFromInt64(primitive.AsBoolean() ? 1 : 0);
        case ValueTag::BigInt:
            return BigIntRef(primitive.AsBigInt());
        case ValueTag::String:
        {
            BigIntRef result = StringToBigInt(primitive.AsString()->Data(), primitive.AsString()->Length());
            // An empty reference means the text did not parse as an integer. That is a SyntaxError
            // here, whereas IsLooselyEqual and IsLessThan treat the same outcome as not equal or
            // undefined.
            if (!result)
            {
                core::String message;
                core::Format(message, "Cannot convert {0} to a BigInt", primitive.AsString()->ToUtf8());
                runtime->ThrowSyntaxError(message.View());
            }
            return result;
        }
        case ValueTag::Symbol:
            runtime->ThrowTypeError(core::StringView("Cannot convert a Symbol value to a BigInt"));
        default:
        {
            core::String message;
            core::Format(message, "Cannot convert {0} to a BigInt", DescribeValue(runtime, primitive));
            runtime->ThrowTypeError(message.View());
        }
        }
    }

    StringRef NumberToString(Runtime* runtime, double x)
    {
        uint32_t index;
        if (IsArrayIndexNumber(x, index))
        {
            // Small indices come from the runtime's index strings, which avoids formatting them
            // again; larger ones fall through to the digit loop.
            if (index < Runtime::IndexCacheSize)
                return runtime->InternIndex(index);
        }
        // Integers below 2^53 print as their digits: written straight into the string.
        if (x == __builtin_trunc(x) && __builtin_fabs(x) <= 9007199254740991.0)
        {
            // The largest magnitude allowed here has 16 digits, so 24 units leave room for the
            // sign. Digits are written from the end backwards: -42 stores 2, 4 and then the minus
            // sign, start ends at digits + 21 and the length is 3.
            char16_t digits[24];
            char16_t* start = digits + 24;
            uint64_t magnitude = static_cast<uint64_t>(__builtin_fabs(x));
            // The body must run at least once so that zero yields one digit instead of an empty
            // string.
            do
            {
                *--start = static_cast<char16_t>(u'0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            // -0 is not less than 0, so it prints without a sign.
            if (x < 0)
                *--start = u'-';
            return PrimitiveString::New(start, static_cast<uint64_t>(digits + 24 - start));
        }
        // Fractions, large magnitudes, NaN and the infinities end up here: NaN fails the
        // comparison with its truncated self, and an infinity fails the magnitude limit.
        return runtime->NewString(FormatNumber(x).View());
    }

    StringRef ToString(Runtime* runtime, const Value& value)
    {
        switch (value.Tag())
        {
        case ValueTag::Undefined:
        case ValueTag::Empty:
            return StringRef(runtime->WellKnownName(WellKnown::Undefined));
        case ValueTag::Null:
            return StringRef(runtime->WellKnownName(WellKnown::Null));
        case ValueTag::Boolean:
            return StringRef(runtime->WellKnownName(value.AsBoolean() ? WellKnown::True : WellKnown::False));
        case ValueTag::Number:
            return NumberToString(runtime, value.AsNumber());
        case ValueTag::String:
            return StringRef(value.AsString());
        case ValueTag::Symbol:
            // This throw does not return; if it did, control would fall into the BigInt case with
            // a Symbol value.
            runtime->ThrowTypeError(core::StringView("Cannot convert a Symbol value to a string"));
        case ValueTag::BigInt:
            return runtime->NewString(value.AsBigInt()->ToString(10).View());
        default:
            // Only an object gets here. The String hint makes toString run before valueOf, and the
            // second pass handles whatever primitive came back.
            return ToString(runtime, ToPrimitive(runtime, value, PrimitiveHint::String));
        }
    }

    // Gives the object on which property lookups for a primitive continue. The result is null when
    // there is no current realm, and also for undefined, null, empty and object values, so callers
    // must check it before use.
    Object* GetPrimitivePrototype(Runtime* runtime, const Value& value)
    {
        Realm* realm = runtime->CurrentRealm();
        if (realm == nullptr)
            return nullptr;
        switch (value.Tag())
        {
        case ValueTag::Boolean:
            return realm->Fixed(FixedIntrinsic::BooleanPrototype);
        case ValueTag::Number:
            return realm->Fixed(FixedIntrinsic::NumberPrototype);
        case ValueTag::String:
            return realm->Fixed(FixedIntrinsic::StringPrototype);
        case ValueTag::Symbol:
            return realm->Fixed(FixedIntrinsic::SymbolPrototype);
        case ValueTag::BigInt:
            return realm->Intrinsic(AbstractBigIntPrototypeSlot);
        default:
            return nullptr;
        }
    }

    // Returns the same object for an object, and a newly allocated wrapper for the other
    // primitives. Undefined, empty and null throw, so callers that accept them must filter first,
    // as CopyDataProperties does.
    CellRef ToObject(Runtime* runtime, const Value& value)
    {
        switch (value.Tag())
        {
        case ValueTag::Undefined:
        case ValueTag::Empty:
            runtime->ThrowTypeError(core::StringView("Cannot convert undefined to object"));
        case ValueTag::Null:
            runtime->ThrowTypeError(core::StringView("Cannot convert null to object"));
        case ValueTag::Object:
            return CellRef(value.AsCell());
        default:
            return CellRef(
                runtime->GetHeap().NewCell<PrimitiveObject>(runtime, GetPrimitivePrototype(runtime, value), value));
        }
    }

    // Produces a key from the runtime's own strings, or the symbol itself. GetV and
    // CopyDataProperties compare keys by pointer, so text that has not passed through the runtime
    // must not be used as a key in its place.
    StringRef ToPropertyKey(Runtime* runtime, const Value& value)
    {
        if (value.IsString())
            return runtime->AdoptString(*value.AsString());
        // A symbol is stored in a string cell and keeps its identity as a key; sending it through
        // ToString would throw.
        if (value.IsSymbol())
            return StringRef(value.AsString());
        uint32_t index;
        if (value.IsNumber() && IsArrayIndexNumber(value.AsNumber(), index))
            return runtime->InternIndex(index);
        // Symbols have to be tested again after this step, since an object's conversion method may
        // return one.
        Value primitive = ToPrimitive(runtime, value, PrimitiveHint::String);
        if (primitive.IsSymbol())
            return StringRef(primitive.AsString());
        StringRef text = ToString(runtime, primitive);
        return runtime->AdoptString(*text);
    }

    double ToIntegerOrInfinity(double x) noexcept
    {
        // NaN becomes 0, so later range comparisons never see it.
        if (x != x)
            return 0;
        if (x == INFINITY || x == -INFINITY)
            return x;
        // Rounds towards zero: -2.7 becomes -floor(2.7), which is -2. For -0.5 this gives -0, and
        // the next line turns that into +0.
        const double integer = x < 0 ? -std::floor(-x) : std::floor(x);
        return integer == 0 ? 0.0 : integer;
    }

    // Resolves a start or end argument against a length and clamps it to 0..length. With length 5,
    // -2 gives 3, -9 gives 0 and 7 gives 5. Infinities clamp the same way. Only undefined selects
    // whenUndefined; null converts to 0.
    double ToRelativeIndex(Runtime* runtime, const Value& value, double length, double whenUndefined)
    {
        if (value.IsUndefined())
            return whenUndefined;
        const double relative = ToIntegerOrInfinity(ToNumber(runtime, value));
        if (relative < 0)
            return relative + length > 0 ? relative + length : 0;
        return relative < length ? relative : length;
    }

    // The low 32 bits of the result are the value modulo 2^32; the upper bits are not cleared on
    // the first path. For example -1 returns -1, whose low 32 bits are 4294967295, so callers must
    // narrow the result.
    int64_t ToUint32(double x) noexcept
    {
        // Strict bounds keep the cast defined, since converting a double outside the int64_t range
        // is undefined behaviour. NaN fails both comparisons and is handled below.
        if (x > -9223372036854775808.0 && x < 9223372036854775808.0)
            return static_cast<int64_t>(x);
        if (x != x || x == INFINITY || x == -INFINITY)
            return 0;
        // Reduces before casting, because the value itself does not fit. fmod keeps the sign of
        // its first operand, hence the correction for a negative remainder.
        double r = std::fmod(std::trunc(x), 4294967296.0);
        if (r < 0)
            r += 4294967296.0;
        return static_cast<int64_t>(r);
    }

    bool IsLooselyEqual(Runtime* runtime, const Value& xIn, const Value& yIn)
    {
        Value x = xIn;
        Value y = yIn;
        // A pass either returns or converts one operand: booleans become numbers and objects
        // become primitives, so the loop ends. For true == "1", x becomes 1, and the next pass
        // compares it with the string converted to 1 and returns true.
        for (;;)
        {
            if (x.Tag() == y.Tag())
                return IsStrictlyEqual(x, y);
            if (x.IsNullish() && y.IsNullish())
                return true;
            // Null and undefined are not converted to numbers, so null == 0 is false. Besides each
            // other they equal only an undefined-like object.
            if (x.IsNullish() || y.IsNullish())
            {
                const Value& other = x.IsNullish() ? y : x;
                return other.IsObject() && AsObject(other)->IsUndefinedLike();
            }
            if (x.IsNumber() && y.IsString())
                return x.AsNumber() == ToNumber(runtime, y);
            if (x.IsString() && y.IsNumber())
                return ToNumber(runtime, x) == y.AsNumber();
            if ((x.IsString() && y.IsBigInt()) || (x.IsBigInt() && y.IsString()))
            {
                const Value& big = x.IsBigInt() ? x : y;
                const Value& text = x.IsBigInt() ? y : x;
                BigIntRef n = StringToBigInt(text.AsString()->Data(), text.AsString()->Length());
                // Text that does not parse as a BigInt gives an empty reference and compares
                // unequal instead of throwing.
                return n && SameBigInt(*big.AsBigInt(), *n);
            }
            if (x.IsBoolean())
            {
                x = Value::Number(x.AsBoolean() ? 1 : 0);
                continue;
            }
            if (y.IsBoolean())
            {
                y = Value::Number(y.AsBoolean() ? 1 : 0);
                continue;
            }
            // Boolean operands were already turned into numbers above, so the object is converted
            // only after that step.
            if (x.IsObject() && !y.IsObject() && !y.IsEmpty())
            {
                x = ToPrimitive(runtime, x, PrimitiveHint::Default);
                continue;
            }
            if (y.IsObject() && !x.IsObject() && !x.IsEmpty())
            {
                y = ToPrimitive(runtime, y, PrimitiveHint::Default);
                continue;
            }
            if ((x.IsBigInt() && y.IsNumber()) || (x.IsNumber() && y.IsBigInt()))
            {
                const double number = x.IsNumber() ? x.AsNumber() : y.AsNumber();
                // NaN and the infinities equal no BigInt, so only finite numbers reach
                // CompareWithNumber.
                if (number != number || number == INFINITY || number == -INFINITY)
                    return false;
                const PrimitiveBigInt& big = x.IsBigInt() ? *x.AsBigInt() : *y.AsBigInt();
                return big.CompareWithNumber(number) == 0;
            }
            return false;
        }
    }

    // Answers x < y with three outcomes; Undefined means that a NaN or an unparsable BigInt text
    // was involved. It is separate from NotLess because a caller that derives >= by negating the
    // answer must still get false for NaN.
    Comparison IsLessThan(Runtime* runtime, const Value& x, const Value& y, bool leftFirst)
    {
        auto numbers = [](double a, double b) {
            if (a != a || b != b)
                return Comparison::Undefined;
            return a < b ? Comparison::Less : Comparison::NotLess;
        };
        if (x.IsNumber() && y.IsNumber())
            return numbers(x.AsNumber(), y.AsNumber());
        Value px;
        Value py;
        // A caller may swap the operands to evaluate a > b as b < a. Passing false for leftFirst
        // then keeps the program's left operand converted first, which script can observe.
        if (leftFirst)
        {
            px = ToPrimitive(runtime, x, PrimitiveHint::Number);
            py = ToPrimitive(runtime, y, PrimitiveHint::Number);
        }
        else
        {
            py = ToPrimitive(runtime, y, PrimitiveHint::Number);
            px = ToPrimitive(runtime, x, PrimitiveHint::Number);
        }
        // Two strings compare as text, so "10" is less than "9". If only one is a string, it is
        // converted to a number or BigInt instead.
        if (px.IsString() && py.IsString())
            return px.AsString()->Compare(*py.AsString()) < 0 ? Comparison::Less : Comparison::NotLess;
        if (px.IsBigInt() && py.IsString())
        {
            BigIntRef ny = StringToBigInt(py.AsString()->Data(), py.AsString()->Length());
            if (!ny)
                return Comparison::Undefined;
            return px.AsBigInt()->Compare(*ny) < 0 ? Comparison::Less : Comparison::NotLess;
        }
        if (px.IsString() && py.IsBigInt())
        {
            BigIntRef nx = StringToBigInt(px.AsString()->Data(), px.AsString()->Length());
            if (!nx)
                return Comparison::Undefined;
            return nx->Compare(*py.AsBigInt()) < 0 ? Comparison::Less : Comparison::NotLess;
        }
        // Symbols throw in ToNumeric. A remaining string becomes a Number, since pairs of string
        // and BigInt were handled above.
        const Value nx = ToNumeric(runtime, px);
        const Value ny = ToNumeric(runtime, py);
        if (nx.IsNumber() && ny.IsNumber())
            return numbers(nx.AsNumber(), ny.AsNumber());
        if (nx.IsBigInt() && ny.IsBigInt())
            return nx.AsBigInt()->Compare(*ny.AsBigInt()) < 0 ? Comparison::Less : Comparison::NotLess;
        if (nx.IsBigInt())
        {
            const double n = ny.AsNumber();
            if (n != n)
                return Comparison::Undefined;
            return nx.AsBigInt()->CompareWithNumber(n) < 0 ? Comparison::Less : Comparison::NotLess;
        }
        const double n = nx.AsNumber();
        if (n != n)
            return Comparison::Undefined;
        // The BigInt is the right operand here, so the test is reversed: x < y holds when y
        // compares greater than x. For 1 < 2n, 2n compares above 1 and the answer is Less.
        return ny.AsBigInt()->CompareWithNumber(n) > 0 ? Comparison::Less : Comparison::NotLess;
    }

    // Two numbers or two strings are handled first because they need no conversion.
    Value AddValues(Runtime* runtime, const Value& x, const Value& y)
    {
        if (x.IsNumber() && y.IsNumber())
            return Value::Number(x.AsNumber() + y.AsNumber());
        if (x.IsString() && y.IsString())
            return Value(ConcatChecked(runtime, *x.AsString(), *y.AsString()));
        // Both operands become primitives before either is tested for being a string, because an
        // object may turn into one. The choice between joining and adding depends on these
        // results: 1 + "2" gives "12".
        const Value px = ToPrimitive(runtime, x, PrimitiveHint::Default);
        const Value py = ToPrimitive(runtime, y, PrimitiveHint::Default);
        if (px.IsString() || py.IsString())
        {
            StringRef sx = ToString(runtime, px);
            StringRef sy = ToString(runtime, py);
            return Value(ConcatChecked(runtime, *sx, *sy));
        }
        const Value nx = ToNumeric(runtime, px);
        const Value ny = ToNumeric(runtime, py);
        if (nx.IsNumber() && ny.IsNumber())
            return Value::Number(nx.AsNumber() + ny.AsNumber());
        if (nx.IsBigInt() && ny.IsBigInt())
            return Value(BigIntAdd(nx.AsBigInt()->Magnitude(), nx.AsBigInt()->IsNegative(), ny.AsBigInt()->Magnitude(),
                                   ny.AsBigInt()->IsNegative()));
        // One side is a Number and the other a BigInt at this point, and they are not converted
        // into each other implicitly.
        ThrowBigIntMix(runtime);
    }

    // Returns a runtime name without adding a reference. Null reports "object", and the
    // undefined-like test must come before the callable test, or such an object could report
    // "function".
    PrimitiveString* TypeOf(Runtime* runtime, const Value& value)
    {
        switch (value.Tag())
        {
        case ValueTag::Null:
            return runtime->WellKnownName(WellKnown::Object);
        case ValueTag::Boolean:
            return runtime->WellKnownName(WellKnown::Boolean);
        case ValueTag::Number:
            return runtime->WellKnownName(WellKnown::Number);
        case ValueTag::String:
            return runtime->WellKnownName(WellKnown::String);
        case ValueTag::Symbol:
            return runtime->WellKnownName(WellKnown::Symbol);
        case ValueTag::BigInt:
            return runtime->WellKnownName(WellKnown::Bigint);
        case ValueTag::Object:
            if (AsObject(value)->IsUndefinedLike())
                return runtime->WellKnownName(WellKnown::Undefined);
            return runtime->WellKnownName(AsObject(value)->IsCallable() ? WellKnown::Function : WellKnown::Object);
        default:
            return runtime->WellKnownName(WellKnown::Undefined);
        }
    }

    bool InstanceofOperator(Runtime* runtime, const Value& value, const Value& target)
    {
        if (!target.IsObject())
            runtime->ThrowTypeError(core::StringView("Right-hand side of 'instanceof' is not an object"));
        // A Symbol.hasInstance method replaces the default check entirely, so with one present the
        // target need not be callable. Its result is reduced with ToBoolean.
        Value handler = GetMethod(runtime, target, runtime->WellKnownName(WellKnown::SymbolHasInstance));
        if (!handler.IsUndefined())
        {
            Value result;
            AsObject(handler)->Call(result, target, &value, 1);
            return ToBoolean(result);
        }
        if (!AsObject(target)->IsCallable())
            runtime->ThrowTypeError(core::StringView("Right-hand side of 'instanceof' is not callable"));
        return OrdinaryHasInstance(runtime, target, value);
    }

    // Walks the prototype chain of value looking for the constructor's prototype object. A
    // constructor that cannot be called gives false rather than an error.
    bool OrdinaryHasInstance(Runtime* runtime, const Value& constructor, const Value& value)
    {
        if (!constructor.IsObject() || !AsObject(constructor)->IsCallable())
            return false;
        int local = 0;
        // Bound functions can nest, and each level recurses through InstanceofOperator, so the
        // stack is checked before going deeper.
        runtime->CheckStack(&local);
        if (Object* bound = AsObject(constructor)->GetBoundTarget())
            return InstanceofOperator(runtime, value, Value::FromCell(bound));
        // Must precede the prototype read: a primitive value gives false without running a getter
        // or failing on a non-object prototype.
        if (!value.IsObject())
            return false;
        Value prototype;
        AsObject(constructor)->Get(prototype, runtime->WellKnownName(WellKnown::Prototype));
        if (!prototype.IsObject())
            runtime->ThrowTypeError(core::StringView("Function has non-object prototype in instanceof check"));
        uint32_t steps = 0;
        // The walk starts at the next object after value, so an object is not an instance merely
        // by being the prototype itself. The same steps counter is passed through the whole walk
        // and must not be reset inside the loop.
        CellRef current = Object::NextInPrototypeWalk(runtime, AsObject(value), steps);
        while (current)
        {
            if (current.Get() == prototype.AsCell())
                return true;
            current = Object::NextInPrototypeWalk(runtime, current.As<Object>(), steps);
        }
        return false;
    }

    // Reads a property from any value, passing the original value as receiver so that a getter
    // found on a prototype sees the primitive and not its prototype.
    Value GetV(Runtime* runtime, const Value& value, PrimitiveString* key)
    {
        if (value.IsObject())
        {
            Value out;
            AsObject(value)->Get(out, key, value);
            return out;
        }
        if (value.IsString())
        {
            PrimitiveString* text = value.AsString();
            // Pointer comparison, which works only when key is the runtime's own string for that
            // name. Length and in-range indices are answered without creating a wrapper; an index
            // past the end continues to the prototype.
            if (key == runtime->WellKnownName(WellKnown::Length))
                return Value::Number(static_cast<double>(text->Length()));
            const uint32_t index = key->ArrayIndex();
            if (index != PrimitiveString::NotAnArrayIndex && index < text->Length())
                return Value(runtime->CharacterString(text->Data()[index]));
        }
        Object* prototype = GetPrimitivePrototype(runtime, value);
        if (prototype == nullptr)
        {
            if (value.IsNullish() || value.IsEmpty())
                ThrowPropertyAccessError(runtime, value, key->ToUtf8().View(), true);
            return Value();
        }
        Value out;
        prototype->Get(out, key, value);
        return out;
    }

    Value GetElement(Runtime* runtime, const Value& base, const Value& key)
    {
        uint32_t index;
        // Numeric keys that are array indices avoid building a key string for objects and for
        // characters inside a string. A nullish base falls through to the error below.
        if (key.IsNumber() && IsArrayIndexNumber(key.AsNumber(), index))
        {
            if (base.IsObject())
            {
                Value out;
                AsObject(base)->GetIndex(out, index);
                return out;
            }
            if (base.IsString() && index < base.AsString()->Length())
                return Value(runtime->CharacterString(base.AsString()->Data()[index]));
            if (!base.IsNullish() && !base.IsEmpty())
            {
                StringRef indexKey = runtime->InternIndex(index);
                return GetV(runtime, base, indexKey.Get());
            }
        }
        // Tested before ToPropertyKey, so null[key] throws without first running the key's
        // conversion methods.
        if (base.IsNullish() || base.IsEmpty())
            ThrowPropertyAccessError(runtime, base, UnconvertedKeyText(runtime, key).View(), true);
        StringRef k = ToPropertyKey(runtime, key);
        // A text key such as "7" is routed to GetIndex as well, so it reaches the same element as
        // the number 7.
        if (base.IsObject() && k->ArrayIndex() != PrimitiveString::NotAnArrayIndex)
        {
            Value out;
            AsObject(base)->GetIndex(out, k->ArrayIndex());
            return out;
        }
        return GetV(runtime, base, k.Get());
    }

    // Passes back the result of Set or SetIndex, leaving it to the caller to decide what a false
    // means. As in GetElement, a nullish base is refused before the key is converted.
    bool SetElement(Runtime* runtime, const Value& base, const Value& key, const Value& value)
    {
        uint32_t index;
        if (base.IsObject() && key.IsNumber() && IsArrayIndexNumber(key.AsNumber(), index))
            return AsObject(base)->SetIndex(index, value);
        if (base.IsNullish() || base.IsEmpty())
            ThrowPropertyAccessError(runtime, base, UnconvertedKeyText(runtime, key).View(), false);
        StringRef k = ToPropertyKey(runtime, key);
        if (base.IsObject())
        {
            if (k->ArrayIndex() != PrimitiveString::NotAnArrayIndex)
                return AsObject(base)->SetIndex(k->ArrayIndex(), value);
            return AsObject(base)->Set(k.Get(), value, base);
        }
        Object* prototype = GetPrimitivePrototype(runtime, base);
        if (prototype == nullptr)
            ThrowPropertyAccessError(runtime, base, k->ToUtf8().View(), false);
        // The lookup starts at the prototype but base stays the receiver, so a setter found there
        // is given the primitive.
        return prototype->Set(k.Get(), value, base);
    }

    // Returns undefined for a missing or null property, so callers need only test IsUndefined
    // before calling the result.
    Value GetMethod(Runtime* runtime, const Value& value, PrimitiveString* key)
    {
        Value method = GetV(runtime, value, key);
        if (method.IsNullish())
            return Value();
        if (method.IsObject() && AsObject(method)->IsCallable())
            return method;
        ThrowNotCallable(runtime, method, "{0} is not a function");
    }

    Value Call(Runtime* runtime, const Value& function, const Value& thisValue, const Value* arguments, uint64_t count)
    {
        if (!function.IsObject() || !AsObject(function)->IsCallable())
            ThrowNotCallable(runtime, function, "{0} is not a function");
        Value out;
        AsObject(function)->Call(out, thisValue, arguments, count);
        return out;
    }

    Value Construct(Runtime* runtime, const Value& function, const Value* arguments, uint64_t count)
    {
        if (!function.IsObject() || !AsObject(function)->IsConstructor())
            ThrowNotCallable(runtime, function, "{0} is not a constructor");
        Value out;
        // The function is passed as its own new.target, as in a plain new expression.
        AsObject(function)->Construct(out, arguments, count, AsObject(function));
        return out;
    }

    // Only an undefined constructor property selects the default; null is not an object and
    // throws. For Symbol.species both null and undefined select the default. Both reads may run
    // getters.
    Value SpeciesConstructor(Runtime* runtime, Object* object, const Value& defaultConstructor)
    {
        Value constructor;
        object->Get(constructor, runtime->WellKnownName(WellKnown::Constructor));
        if (constructor.IsUndefined())
            return defaultConstructor;
        if (!constructor.IsObject())
            runtime->ThrowTypeError(core::StringView("The constructor property is not an object"));
        Value species;
        AsObject(constructor)->Get(species, runtime->WellKnownName(WellKnown::SymbolSpecies));
        if (species.IsNullish())
            return defaultConstructor;
        if (species.IsObject() && AsObject(species)->IsConstructor())
            return species;
        runtime->ThrowTypeError(core::StringView("The constructor's [Symbol.species] is not a constructor"));
    }

    double LengthOfArrayLike(Runtime* runtime, Object* object)
    {
        // An array's length is a field, always equal to its "length".
        if (object->Kind() == ObjectKind::Array)
            return static_cast<ArrayObject*>(object)->Length();
        Value length;
        object->Get(length, runtime->WellKnownName(WellKnown::Length));
        const double len = ToIntegerOrInfinity(ToNumber(runtime, length));
        // Negative lengths and NaN, already turned into 0, give 0. The upper clamp is 2^53 - 1,
        // the largest integer up to which doubles count without gaps, so Infinity yields that
        // value too.
        if (len <= 0)
            return 0;
        return len >= 9007199254740991.0 ? 9007199254740991.0 : len;
    }

    // Copies own enumerable properties, as object spread does; excluded holds the keys to leave
    // out, as in a rest pattern, and may be null. Nullish and empty sources copy nothing.
    void CopyDataProperties(Runtime* runtime, Object* target, const Value& source, const StringArray* excluded)
    {
        if (source.IsNullish() || source.IsEmpty())
            return;
        CellRef from = ToObject(runtime, source);
        Object* fromObject = from.As<Object>();
        // Holds bare pointers, valid because the excluded array keeps its references during the
        // call. Keys match by address, so they must come from ToPropertyKey or an equivalent
        // source.
        core::Array<PrimitiveString*> excludedKeys;
        if (excluded != nullptr)
            for (const StringRef& key : *excluded)
                excludedKeys.PushBack(key.Get());
        // True means the copy is complete; false leads to the generic loop below.
        if (target->CopyDataPropertiesFast(fromObject, excluded != nullptr ? &excludedKeys : nullptr))
            return;
        StringArray keys;
        fromObject->OwnPropertyKeys(keys);
        for (const StringRef& key : keys)
        {
            if (excludedKeys.Contains(key.Get()))
                continue;
            PropertyDescriptor descriptor;
            // Checked for each key just before its read, because a getter run for an earlier key
            // may have deleted this property or made it non-enumerable.
            if (!fromObject->GetOwnProperty(key.Get(), descriptor) || !descriptor.enumerable)
                continue;
            Value value;
            fromObject->Get(value, key.Get());
            // Defines the property instead of assigning it, so setters on the target's prototype
            // chain do not run and a getter's result is stored as plain data.
            target->DefineOwnProperty(key.Get(), PropertyDescriptor::Data(value, PropertyAttribute::Default));
        }
    }

    bool IsArrayValue(const Value& value)
    {
        if (!value.IsObject())
            return false;
        Object* object = AsObject(value);
        // A proxy has its own kind, so the question is passed on to the proxy overload instead of
        // being answered from the kind.
        if (object->Kind() == ObjectKind::Proxy)
            return IsArray(static_cast<ProxyObject*>(object));
        return object->Kind() == ObjectKind::Array;
    }

    core::String SymbolDescriptiveString(const PrimitiveString& symbol)
    {
        core::String text;
        core::Format(text, "Symbol({0})", symbol.ToUtf8());
        return text;
    }

    core::String PropertyKeyText(const PrimitiveString& key)
    {
        // Symbols need the descriptive form, since their bare text would look like an ordinary
        // string key.
        return key.IsSymbol() ? SymbolDescriptiveString(key) : key.ToUtf8();
    }

    // Builds messages such as: Cannot read properties of null (reading 'x'). With reading false
    // the wording changes to set and setting.
    void ThrowPropertyAccessError(Runtime* runtime, const Value& base, core::StringView keyText, bool reading)
    {
        core::String message;
        core::Format(message, "Cannot {0} properties of {1} ({2} '{3}')", reading ? "read" : "set",
                     base.IsNull() ? "null" : "undefined", reading ? "reading" : "setting", keyText);
        runtime->ThrowTypeError(message.View());
    }

    void ThrowBigIntMix(Runtime* runtime)
    {
        runtime->ThrowTypeError(core::StringView("Cannot mix BigInt and other types, use explicit conversions"));
    }
}
