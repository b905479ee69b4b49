/*
 * Converts, tests and formats numbers and booleans for scripts, and installs the functions that do
 * so on the two constructors and their prototypes. Each prototype method first unwraps its
 * receiver through ThisNumberValue or ThisBooleanValue; those that take a radix or digit count
 * then convert it, check its range and hand a small integer to a formatter. The static predicates
 * are plain answer functions plugged into callback templates. A constructor converts its argument
 * first and only then looks at newTarget to choose between a bare primitive and a wrapper object.
 * Set-up needs the realm's prototypes and the global parseInt and parseFloat to exist already.
 */
#include "javascript/builtins/NumberBuiltins.h"

#include "core/Format.h"
#include "javascript/intl/NumberToLocaleString.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // 2^53 - 1, the last integer whose successor still has a double of its own:
        // 9007199254740993 rounds to 9007199254740992.
        constexpr double NumberMaxSafeInteger = 9007199254740991.0;

        bool NumberIsIntegral(const Value& value) noexcept
        {
            // IsNumber comes first so that AsNumber is read only from a Number; the string "5"
            // answers false. The finite test is needed because floor(Infinity) equals Infinity and
            // would otherwise pass. 5.5 floors to 5 and fails, while -0 passes.
            return value.IsNumber() && std::isfinite(value.AsNumber()) && std::floor(value.AsNumber()) == value.AsNumber();
        }

        // The static predicates: argument 0 or undefined, never converted.
        const Value& NumberPredicateArgument(const Value* arguments, uint64_t count) noexcept
        {
            // Static because the result is a reference, which must outlive this call when there is
            // no argument to refer to.
            static const Value missing;
            return count > 0 ? arguments[0] : missing;
        }

        bool NumberIsIntegerAnswer(const Value& v) noexcept { return NumberIsIntegral(v); }
        bool NumberIsSafeIntegerAnswer(const Value& v) noexcept
        {
            // The magnitude is compared, so one bound serves both signs. 9007199254740992 is
            // integral but one past the bound, and fails.
            return NumberIsIntegral(v) && std::fabs(v.AsNumber()) <= NumberMaxSafeInteger;
        }
        bool NumberIsFiniteAnswer(const Value& v) noexcept { return v.IsNumber() && std::isfinite(v.AsNumber()); }
        bool NumberIsNaNAnswer(const Value& v) noexcept { return v.IsNumber() && std::isnan(v.AsNumber()); }

        // Answer is a template argument, so each predicate becomes a callback of its own with the
        // signature the runtime calls and needs no data pointer.
        template <bool (*Answer)(const Value&) noexcept>
        void NumberPredicateNative(Value* out, CallContext* context)
        {
            *out = Value::Boolean(Answer(*context->Argument(0)));
        }

        template <bool (*Answer)(const Value&) noexcept>
        bool NumberPredicateFastCall(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            // Arguments arrive here as a raw array, so the count has to be consulted before
            // reading one. The result is true on every path: no argument needs converting, so
            // there is never a reason to fall back to the ordinary call.
            out = Value::Boolean(Answer(NumberPredicateArgument(arguments, count)));
            return true;
        }

        // An argument that counts digits or a radix: ToIntegerOrInfinity(ToNumber).
        double NumberIntegerArgument(Runtime* runtime, const Value& argument)
        {
            // ToNumber can run script and throw. The second step turns NaN into 0 and truncates
            // towards zero, so "3.9" gives 3. Infinities survive it, which is why callers compare
            // the double with their limits before casting to int32_t.
            return ToIntegerOrInfinity(ToNumber(runtime, argument));
        }

        // A formatter's text made into a string: written on the stack, one allocation.
        StringRef NewNumberText(Runtime* runtime, uint32_t (*format)(double, int32_t, char*) noexcept, double x,
                                int32_t argument)
        {
            // The formatter gets a bare pointer and no capacity, so the argument must already be
            // within the range its caller allows.
            char text[NumberFormatCapacity];
            const uint32_t length = format(x, argument, text);
            return runtime->NewString(core::StringView::FromPointerAndLength(text, length));
        }

        void NumberPrototypeToString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The receiver is checked before the radix is converted, so a bad receiver throws
            // without running the radix's valueOf.
            const double x = context->ThisNumberValue(core::StringView("toString"));
            const Value* radixArgument = context->Argument(0);
            double radix = 10;
            // Omitted and explicit undefined both keep radix 10. Null is not undefined: it
            // converts to 0 and is refused below.
            if (!radixArgument->IsUndefined())
            {
                radix = NumberIntegerArgument(runtime, *radixArgument);
                // The truncated value is tested: 36.9 became 36 and passes, 1.9 became 1 and
                // throws. NaN became 0 and throws too, and neither infinity reaches the cast.
                if (radix < 2 || radix > 36)
                    runtime->ThrowRangeError(core::StringView("toString() radix must be between 2 and 36"));
            }
            // A default and an explicit 10 share this route, so both give the same text as an
            // ordinary conversion to string.
            if (radix == 10)
            {
                *out = Value(NumberToString(runtime, x));
                return;
            }
            *out = Value(NewNumberText(runtime, FormatNumberRadixInto, x, static_cast<int32_t>(radix)));
        }

        void NumberPrototypeToLocaleString(Value* out, CallContext* context)
        {
            // The number is wrapped in a fresh Value below, so the formatter receives a primitive
            // even when the receiver was a wrapper object.
            const double x = context->ThisNumberValue(core::StringView("toLocaleString"));
            *out = FormatNumberToLocaleString(context->runtime, Value::Number(x), *context->Argument(0),
                                              *context->Argument(1));
        }

        void NumberPrototypeValueOf(Value* out, CallContext* context)
        {
            *out = Value::Number(context->ThisNumberValue(core::StringView("valueOf")));
        }

        void NumberPrototypeToFixed(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const double x = context->ThisNumberValue(core::StringView("toFixed"));
            const Value* digitsArgument = context->Argument(0);
            // An omitted count means no fraction digits. The conversion may run script, and it
            // finishes before the range is judged.
            const double f = digitsArgument->IsUndefined() ? 0 : NumberIntegerArgument(runtime, *digitsArgument);
            // Truncation came first, so -0.5 counts as zero and 100.9 as 100, while 101 and
            // Infinity throw.
            if (f < 0 || f > 100)
                runtime->ThrowRangeError(core::StringView("toFixed() digits argument must be between 0 and 100"));
            *out = Value(NewNumberText(runtime, FormatFixedInto, x, static_cast<int32_t>(f)));
        }

        void NumberPrototypeToExponential(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const double x = context->ThisNumberValue(core::StringView("toExponential"));
            const Value* digitsArgument = context->Argument(0);
            // Kept apart from the count because undefined and 0 differ: 0 asks for no fraction
            // digits, undefined for as many as the number needs.
            const bool unset = digitsArgument->IsUndefined();
            const double f = unset ? 0 : NumberIntegerArgument(runtime, *digitsArgument);
            // Placed after the conversion and before the range check. Infinity with a count of
            // 1000 therefore returns "Infinity", yet an argument whose valueOf throws still
            // throws.
            if (!std::isfinite(x))
            {
                *out = Value(NumberToString(runtime, x));
                return;
            }
            // An unset count skips the check and reaches the formatter as -1, which no checked
            // count can equal.
            if (!unset && (f < 0 || f > 100))
                runtime->ThrowRangeError(core::StringView("toExponential() argument must be between 0 and 100"));
            *out = Value(NewNumberText(runtime, FormatExponentialInto, x, unset ? -1 : static_cast<int32_t>(f)));
        }

        void NumberPrototypeToPrecision(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const double x = context->ThisNumberValue(core::StringView("toPrecision"));
            const Value* precisionArgument = context->Argument(0);
            // Without a precision the result is the ordinary text, so 123.456 stays "123.456";
            // undefined must not be converted, as it would become 0 and be refused.
            if (precisionArgument->IsUndefined())
            {
                *out = Value(NumberToString(runtime, x));
                return;
            }
            const double p = NumberIntegerArgument(runtime, *precisionArgument);
            // As in toExponential, this precedes the range check: NaN with precision 0 returns
            // "NaN".
            if (!std::isfinite(x))
            {
                *out = Value(NumberToString(runtime, x));
                return;
            }
            // The lower limit is 1 here because significant digits are counted, not fraction
            // digits; 0.9 truncates to 0 and throws.
            if (p < 1 || p > 100)
                runtime->ThrowRangeError(core::StringView("toPrecision() argument must be between 1 and 100"));
            *out = Value(NewNumberText(runtime, FormatPrecisionInto, x, static_cast<int32_t>(p)));
        }

        void BooleanPrototypeToString(Value* out, CallContext* context)
        {
            const bool b = context->ThisBooleanValue(core::StringView("toString"));
            *out = Value::FromString(context->runtime->WellKnownName(b ? WellKnown::True : WellKnown::False));
        }

        void BooleanPrototypeValueOf(Value* out, CallContext* context)
        {
            *out = Value::Boolean(context->ThisBooleanValue(core::StringView("valueOf")));
        }

        // Both callbacks must be built from the same answer function, or the result would depend
        // on which route a call takes.
        void DefineNumberPredicate(Runtime* runtime, Object* number, core::StringView name, NativeCallback callback,
                                   FastNativeCallback fast)
        {
            runtime->DefineNativeMethodOnDemand(number, name, callback, 1, nullptr, fast);
        }
    }

    double CallContext::ThisNumberValue(core::StringView methodName) const
    {
        // Accepts a Number or a Number wrapper and converts nothing else: toFixed called on the
        // string "5" throws.
        const Value& receiver = *thisValue;
        if (receiver.IsNumber())
            return receiver.AsNumber();
        // The kind must be tested before the cast to PrimitiveObject, since other objects do not
        // have that layout.
        if (receiver.IsObject() && static_cast<Object*>(receiver.AsCell())->Kind() == ObjectKind::NumberWrapper)
            return static_cast<PrimitiveObject*>(receiver.AsCell())->Primitive().AsNumber();
        core::String message;
        core::Format(message, "Number.prototype.{0} requires that 'this' be a Number", methodName);
        // ThrowTypeError leaves by exception; the function has no value to return past this point.
        runtime->ThrowTypeError(message.View());
    }

    bool CallContext::ThisBooleanValue(core::StringView methodName) const
    {
        // Same scheme as ThisNumberValue, with no truthiness applied: a receiver of 0 or "true"
        // throws.
        const Value& receiver = *thisValue;
        if (receiver.IsBoolean())
            return receiver.AsBoolean();
        if (receiver.IsObject() && static_cast<Object*>(receiver.AsCell())->Kind() == ObjectKind::BooleanWrapper)
            return static_cast<PrimitiveObject*>(receiver.AsCell())->Primitive().AsBoolean();
        core::String message;
        core::Format(message, "Boolean.prototype.{0} requires that 'this' be a Boolean", methodName);
        runtime->ThrowTypeError(message.View());
    }

    void NumberConstructor(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        double n = 0;
        // The count is tested, not the value, because Number() is 0 while Number(undefined) is
        // NaN.
        if (context->count > 0)
        {
            // ToNumeric lets a BigInt through where ToNumber would throw. It may run script, and
            // does so before newTarget's prototype is looked up.
            const Value primitive = ToNumeric(runtime, context->arguments[0]);
            if (primitive.IsBigInt())
            {
                const PrimitiveBigInt& big = *primitive.AsBigInt();
                // The magnitude carries no sign, so the sign is applied afterwards: -5n gives 5,
                // then -5.
                n = BigUnsignedToDouble(big.Magnitude(), 0);
                if (big.IsNegative())
                    n = -n;
            }
            else
                n = primitive.AsNumber();
        }
        if (context->newTarget == nullptr)
        {
            *out = Value::Number(n);
            return;
        }
        // The prototype comes from newTarget, so a subclass instance gets its subclass's
        // prototype; the realm's own is the fallback.
        CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, runtime->CurrentRealm()->Fixed(FixedIntrinsic::NumberPrototype));
        *out = Value::FromCell(
            runtime->GetHeap().NewCell<PrimitiveObject>(runtime, prototype.As<Object>(), Value::Number(n)));
    }

    bool NumberConstructorFastCall(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
    {
        double n = 0;
        // On false, out is left unwritten and the caller must make the ordinary call.
        if (count > 0 && !ToNumberPrimitive(arguments[0], n))
            return false;
        out = Value::Number(n);
        return true;
    }

    void BooleanConstructor(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        // ToBoolean runs no script. With no argument the value is undefined, hence false.
        const bool b = ToBoolean(*context->Argument(0));
        if (context->newTarget == nullptr)
        {
            *out = Value::Boolean(b);
            return;
        }
        // The wrapper is an object and so truthy even when it holds false; valueOf gives the held
        // value back.
        CellRef prototype = runtime->GetPrototypeFromConstructor(
            *context, runtime->CurrentRealm()->Fixed(FixedIntrinsic::BooleanPrototype));
        *out = Value::FromCell(
            runtime->GetHeap().NewCell<PrimitiveObject>(runtime, prototype.As<Object>(), Value::Boolean(b)));
    }

    void Runtime::SetUpNumber()
    {
        Realm* realm = CurrentRealm();
        Object* prototype = realm->Fixed(FixedIntrinsic::NumberPrototype);
        CellRef constructor = NewConstructor(core::StringView("Number"), NumberConstructor, 1, prototype);
        Object* number = constructor.As<Object>();
        constructor.As<NativeFunction>()->SetFastCallback(NumberConstructorFastCall);

        struct Constant
        {
            const char* name;
            double value;
        };
        const Constant constants[] = {
            {"MAX_SAFE_INTEGER", NumberMaxSafeInteger},
            {"MIN_SAFE_INTEGER", -NumberMaxSafeInteger},
            {"MAX_VALUE", 1.7976931348623157e308},
            {"MIN_VALUE", 4.9406564584124654e-324},
            {"EPSILON", 2.220446049250313e-16},
            {"POSITIVE_INFINITY", INFINITY},
            {"NEGATIVE_INFINITY", -INFINITY},
            {"NaN", NAN},
        };
        // Attributes of 0 make the constants read-only, non-enumerable and non-configurable.
        for (const Constant& constant : constants)
            number->DefineDataProperty(core::StringView(constant.name), Value::Number(constant.value), 0);

        DefineNumberPredicate(this, number, core::StringView("isInteger"), NumberPredicateNative<NumberIsIntegerAnswer>,
                              NumberPredicateFastCall<NumberIsIntegerAnswer>);
        {
            CellRef function = NewNativeFunction(core::StringView("isSafeInteger"),
                                                 NumberPredicateNative<NumberIsSafeIntegerAnswer>, 1, nullptr);
            number->DefineDataProperty(core::StringView("isSafeInteger"), Value::FromCell(function.Get()),
                                       PropertyAttribute::Writable | PropertyAttribute::Configurable);
        }
        DefineNumberPredicate(this, number, core::StringView("isFinite"), NumberPredicateNative<NumberIsFiniteAnswer>,
                              NumberPredicateFastCall<NumberIsFiniteAnswer>);
        DefineNumberPredicate(this, number, core::StringView("isNaN"), NumberPredicateNative<NumberIsNaNAnswer>,
                              NumberPredicateFastCall<NumberIsNaNAnswer>);
        for (const char* name : {"parseInt", "parseFloat"})
        {
            Value function;
            // The function object is read from the global and shared, so Number.parseInt and the
            // global parseInt are identical. The globals must be installed before this runs.
            realm->GlobalObject()->GetByName(function, core::StringView(name));
            number->DefineDataProperty(core::StringView(name), function,
                                       PropertyAttribute::Writable | PropertyAttribute::Configurable);
        }

        DefineNativeMethodOnDemand(prototype, core::StringView("toString"), NumberPrototypeToString, 1, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("toLocaleString"), NumberPrototypeToLocaleString, 0, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("valueOf"), NumberPrototypeValueOf, 0, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("toFixed"), NumberPrototypeToFixed, 1, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("toExponential"), NumberPrototypeToExponential, 1, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("toPrecision"), NumberPrototypeToPrecision, 1, nullptr);
    }

    void Runtime::SetUpBoolean()
    {
        Object* prototype = CurrentRealm()->Fixed(FixedIntrinsic::BooleanPrototype);
        CellRef constructor = NewConstructor(core::StringView("Boolean"), BooleanConstructor, 1, prototype);
        // Both methods take no data; the receiver check is what separates them from Number's
        // methods of the same names.
        DefineNativeMethodOnDemand(prototype, core::StringView("toString"), BooleanPrototypeToString, 0, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("valueOf"), BooleanPrototypeValueOf, 0, nullptr);
    }
}
