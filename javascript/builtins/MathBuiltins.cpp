/*
 * Implements the Math object: plain double functions, templates that wrap them as callbacks, and
 * the setup that installs constants and functions from tables. Most functions come in two forms, a
 * native callback that converts its arguments with ToNumber and a fast entry that accepts only
 * arguments that are numbers already and otherwise returns false. Both forms call the same numeric
 * code, so they agree on results. Runtime::SetUpMath creates the object in the current realm and
 * registers the forms together with a MathIntrinsic id.
 */
#include "javascript/builtins/MathBuiltins.h"

#include "javascript/builtins/Float16.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // These wrappers give the math functions the one signature the templates below accept, a
        // noexcept function from double to double. The std functions are overloaded and could not
        // be named as template arguments so simply.
        double MathAbsOf(double x) noexcept { return std::fabs(x); }
        double MathCeilOf(double x) noexcept { return std::ceil(x); }
        double MathFloorOf(double x) noexcept { return std::floor(x); }
        // Does not use std::round, which takes halves away from zero: it turns -2.5 into -3, where
        // Math.round gives -2.
        double MathRoundOf(double x) noexcept { return MathRound(x); }
        // Negative values are mirrored, floored and mirrored back, which rounds toward zero and
        // keeps the sign: -0.5 becomes -floor(0.5) = -0. NaN and -0 fail x < 0 and pass through
        // floor unchanged.
        double MathTruncOf(double x) noexcept { return x < 0 ? -std::floor(-x) : std::floor(x); }
        // The last branch returns x itself, so 0, -0 and NaN come back as they are.
        double MathSignOf(double x) noexcept { return x > 0 ? 1.0 : x < 0 ? -1.0 : x; }
        double MathSqrtOf(double x) noexcept { return std::sqrt(x); }
        double MathCbrtOf(double x) noexcept { return std::cbrt(x); }
        double MathSinOf(double x) noexcept { return std::sin(x); }
        double MathCosOf(double x) noexcept { return std::cos(x); }
        double MathTanOf(double x) noexcept { return std::tan(x); }
        double MathAsinOf(double x) noexcept { return std::asin(x); }
        double MathAcosOf(double x) noexcept { return std::acos(x); }
        double MathAtanOf(double x) noexcept { return std::atan(x); }
        double MathSinhOf(double x) noexcept { return std::sinh(x); }
        double MathCoshOf(double x) noexcept { return std::cosh(x); }
        double MathTanhOf(double x) noexcept { return std::tanh(x); }
        double MathAcoshOf(double x) noexcept { return std::acosh(x); }
        double MathAsinhOf(double x) noexcept { return std::asinh(x); }
        double MathAtanhOf(double x) noexcept { return std::atanh(x); }
        double MathExpOf(double x) noexcept { return std::exp(x); }
        double MathExpm1Of(double x) noexcept { return std::expm1(x); }
        double MathLogOf(double x) noexcept { return std::log(x); }
        double MathLog2Of(double x) noexcept { return std::log2(x); }
        double MathLog10Of(double x) noexcept { return std::log10(x); }
        double MathLog1pOf(double x) noexcept { return std::log1p(x); }
        double MathFroundOf(double x) noexcept { return static_cast<double>(static_cast<float>(x)); }
        double MathF16roundOf(double x) noexcept { return Float16ToDouble(DoubleToFloat16(x)); }
        double MathClz32Of(double x) noexcept
        {
            // __builtin_clz is undefined for 0, hence the separate 32. For 1 it gives 31; -1 wraps
            // to 0xFFFFFFFF and gives 0.
            const uint32_t n = static_cast<uint32_t>(ToUint32(x));
            return n == 0 ? 32.0 : static_cast<double>(__builtin_clz(n));
        }

        double MathPowOf(double base, double exponent) noexcept { return NumberPow(base, exponent); }
        double MathAtan2Of(double y, double x) noexcept { return std::atan2(y, x); }
        double MathImulOf(double a, double b) noexcept
        {
            // Multiplied as unsigned because overflow then wraps modulo 2^32, while signed
            // overflow would be undefined. Only the final product is read as signed: 0xFFFFFFFF *
            // 5 wraps to 0xFFFFFFFB, which is -5.
            const uint32_t product = static_cast<uint32_t>(ToUint32(a)) * static_cast<uint32_t>(ToUint32(b));
            return static_cast<double>(static_cast<int32_t>(product));
        }

        // Native callback for a function of one argument. ToNumber can run script and can throw,
        // in which case out stays unwritten.
        template <double (*F)(double) noexcept>
        void MathUnaryNative(Value* out, CallContext* context)
        {
            *out = Value::Number(F(ToNumber(context->runtime, *context->Argument(0))));
        }

        // Fast entry for the same F. A missing argument or one that is not a number is declined
        // before out is written, so conversion and its side effects are left to MathUnaryNative.
        template <double (*F)(double) noexcept>
        bool MathUnaryFast(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            if (count < 1 || !arguments[0].IsNumber())
                return false;
            out = Value::Number(F(arguments[0].AsNumber()));
            return true;
        }

        template <double (*F)(double, double) noexcept>
        void MathBinaryNative(Value* out, CallContext* context)
        {
            // Two statements, not two arguments of one call, because C++ leaves the evaluation
            // order of arguments open and script can observe which conversion runs first. The
            // second runs even if the first gave NaN.
            const double a = ToNumber(context->runtime, *context->Argument(0));
            const double b = ToNumber(context->runtime, *context->Argument(1));
            *out = Value::Number(F(a, b));
        }

        template <double (*F)(double, double) noexcept>
        bool MathBinaryFast(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            if (count < 2 || !arguments[0].IsNumber() || !arguments[1].IsNumber())
                return false;
            out = Value::Number(F(arguments[0].AsNumber(), arguments[1].AsNumber()));
            return true;
        }

        // Every argument converted once, in order; the first exception ends it.
        core::Array<double> MathConvertAll(CallContext* context)
        {
            core::Array<double> values;
            values.Reserve(context->count);
            for (uint64_t i = 0; i < context->count; ++i)
                values.PushBack(ToNumber(context->runtime, context->arguments[i]));
            return values;
        }

        // True for an empty list as well, so Math.max() and Math.hypot() without arguments are
        // answered by their fast entries.
        bool MathAllNumbers(const Value* arguments, uint64_t count) noexcept
        {
            for (uint64_t i = 0; i < count; ++i)
                if (!arguments[i].IsNumber())
                    return false;
            return true;
        }

        template <bool Max>
        void MathMinMaxNative(Value* out, CallContext* context)
        {
            // All conversions finish before the comparison, so a NaN early in the list does not
            // keep later arguments from being converted.
            const core::Array<double> values = MathConvertAll(context);
            *out = Value::Number(MathMinMax(values.Data(), values.Count(), Max));
        }

        // Folds the arguments pairwise through MathMinMax, which needs no array. For max(1, 3, 2)
        // best goes from -Infinity to 1, to 3, and stays 3. Using MathMinMax for each pair keeps
        // the treatment of 0 and -0 the same as in the native form.
        template <bool Max>
        bool MathMinMaxFast(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            if (!MathAllNumbers(arguments, count))
                return false;
            double best = Max ? -INFINITY : INFINITY;
            // NaN is kept in a flag and never put into best; it decides the result once the loop
            // is over.
            bool nan = false;
            for (uint64_t i = 0; i < count; ++i)
            {
                const double n = arguments[i].AsNumber();
                const double pair[2] = {best, n};
                if (std::isnan(n))
                    nan = true;
                else
                    best = MathMinMax(pair, 2, Max);
            }
            out = Value::Number(nan ? NAN : best);
            return true;
        }

        void MathHypotNative(Value* out, CallContext* context)
        {
            const core::Array<double> values = MathConvertAll(context);
            *out = Value::Number(MathHypot(values.Data(), values.Count()));
        }

        bool MathHypotFast(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            if (!MathAllNumbers(arguments, count))
                return false;
            // MathHypot passes over its input twice and wants contiguous doubles, so the numbers
            // are first unpacked from their Values.
            core::Array<double> values;
            values.Reserve(count);
            for (uint64_t i = 0; i < count; ++i)
                values.PushBack(arguments[i].AsNumber());
            out = Value::Number(MathHypot(values.Data(), values.Count()));
            return true;
        }

        // The call runs in the function's realm, whose generator it draws from.
        void MathRandomNative(Value* out, CallContext* context)
        {
            *out = Value::Number(context->runtime->CurrentRealm()->NextRandom());
        }

        // One row of the function table. id is I::None for functions without an intrinsic of their
        // own, and fast is null where only the ordinary callback may run.
        struct MathFunctionEntry
        {
            const char* name;
            int32_t length;
            MathIntrinsic id;
            NativeCallback callback;
            FastNativeCallback fast;
        };

        // Builds a row whose two callbacks are instantiated from the same F, so they cannot drift
        // apart; length is fixed at 1.
        template <double (*F)(double) noexcept>
        constexpr MathFunctionEntry MathUnary(const char* name, MathIntrinsic id)
        {
            return {name, 1, id, MathUnaryNative<F>, MathUnaryFast<F>};
        }
        template <double (*F)(double, double) noexcept>
        constexpr MathFunctionEntry MathBinary(const char* name, MathIntrinsic id)
        {
            return {name, 2, id, MathBinaryNative<F>, MathBinaryFast<F>};
        }
    }

    // Largest or smallest of count doubles. An empty list gives the starting value, -Infinity for
    // max and Infinity for min, and a single NaN makes the result NaN.
    double MathMinMax(const double* values, uint64_t count, bool max) noexcept
    {
        double best = max ? -INFINITY : INFINITY;
        bool nan = false;
        for (uint64_t i = 0; i < count; ++i)
        {
            const double n = values[i];
            if (std::isnan(n))
                nan = true;
            else if (max ? n > best : n < best)
                best = n;
            else if (n == 0 && best == 0 && (max ? std::signbit(best) : !std::signbit(best)))
                best = n;
        }
        return nan ? NAN : best;
    }

    // Square root of the sum of squares, computed on values scaled by the largest magnitude so
    // that squaring neither overflows nor vanishes. For 3e200 and 4e200 the scaled values are 0.75
    // and 1, the sum is 1.5625, its root 1.25, and the result 5e200; the plain squares would
    // exceed the range of double.
    double MathHypot(const double* values, uint64_t count) noexcept
    {
        bool infinite = false;
        bool nan = false;
        double largest = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            const double n = std::fabs(values[i]);
            if (std::isnan(n))
                nan = true;
            else if (std::isinf(n))
                infinite = true;
            else if (n > largest)
                largest = n;
        }
        // Infinity is tested before NaN because it wins: hypot(NaN, Infinity) is Infinity.
        if (infinite)
            return INFINITY;
        if (nan)
            return NAN;
        // Covers an empty list and one of zeros only, and prevents the division 0 / 0 below. The
        // result is +0 even for -0.
        if (largest == 0)
            return 0;
        double sum = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            const double scaled = values[i] / largest;
            sum += scaled * scaled;
        }
        return std::sqrt(sum) * largest;
    }

    // Creates Math as an ordinary object below Object.prototype, which the realm must already hold
    // along with its global object.
    void Runtime::SetUpMath()
    {
        Realm* realm = CurrentRealm();
        // made holds the reference for the length of this function; math is only a bare pointer to
        // the same object.
        CellRef made(Object::New(this, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* math = made.As<Object>();
        realm->GlobalObject()->DefineDataProperty(core::StringView("Math"), Value::FromCell(math),
                                                  PropertyAttribute::Writable | PropertyAttribute::Configurable);
        math->SetOwnProperty(WellKnownName(WellKnown::SymbolToStringTag),
                             PropertyDescriptor::Data(Value(NewString(core::StringView("Math"))),
                                                      PropertyAttribute::Configurable));
        struct Constant
        {
            const char* name;
            double value;
        };
        static constexpr Constant Constants[] = {
            {"E", 2.718281828459045},     {"LN10", 2.302585092994046},   {"LN2", 0.6931471805599453},
            {"LOG10E", 0.4342944819032518}, {"LOG2E", 1.4426950408889634}, {"PI", 3.141592653589793},
            {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
        };
        // Attribute 0 makes the constants read-only, not enumerable and not configurable, unlike
        // the Math property on the global object, which script may replace.
        for (const Constant& constant : Constants)
            math->DefineDataProperty(core::StringView(constant.name), Value::Number(constant.value), 0);

        using I = MathIntrinsic;
        // The second field is the length script sees, not a limit: max, min and hypot report 2 but
        // accept any number of arguments.
        static constexpr MathFunctionEntry Functions[] = {
            MathUnary<MathAbsOf>("abs", I::Abs),
            MathUnary<MathCeilOf>("ceil", I::Ceil),
            MathUnary<MathFloorOf>("floor", I::Floor),
            MathUnary<MathRoundOf>("round", I::Round),
            MathUnary<MathTruncOf>("trunc", I::Trunc),
            MathUnary<MathSignOf>("sign", I::Sign),
            MathUnary<MathSqrtOf>("sqrt", I::Sqrt),
            MathUnary<MathCbrtOf>("cbrt", I::Cbrt),
            MathUnary<MathSinOf>("sin", I::Sin),
            MathUnary<MathCosOf>("cos", I::Cos),
            MathUnary<MathTanOf>("tan", I::Tan),
            MathUnary<MathAsinOf>("asin", I::Asin),
            MathUnary<MathAcosOf>("acos", I::Acos),
            MathUnary<MathAtanOf>("atan", I::Atan),
            MathUnary<MathSinhOf>("sinh", I::None),
            MathUnary<MathCoshOf>("cosh", I::None),
            MathUnary<MathTanhOf>("tanh", I::None),
            MathUnary<MathAcoshOf>("acosh", I::None),
            MathUnary<MathAsinhOf>("asinh", I::None),
            MathUnary<MathAtanhOf>("atanh", I::None),
            MathUnary<MathExpOf>("exp", I::Exp),
            MathUnary<MathExpm1Of>("expm1", I::None),
            MathUnary<MathLogOf>("log", I::Log),
            MathUnary<MathLog2Of>("log2", I::Log2),
            MathUnary<MathLog10Of>("log10", I::Log10),
            MathUnary<MathLog1pOf>("log1p", I::None),
            MathUnary<MathFroundOf>("fround", I::Fround),
            MathUnary<MathF16roundOf>("f16round", I::None),
            {"sumPrecise", 1, I::None, MathSumPrecise, nullptr},
            MathBinary<MathPowOf>("pow", I::Pow),
            MathBinary<MathAtan2Of>("atan2", I::Atan2),
            {"max", 2, I::Max, MathMinMaxNative<true>, MathMinMaxFast<true>},
            {"min", 2, I::Min, MathMinMaxNative<false>, MathMinMaxFast<false>},
            {"hypot", 2, I::Hypot, MathHypotNative, MathHypotFast},
            // No fast entry: it would run in the caller's realm and draw from
            // the wrong generator.
            {"random", 0, I::Random, MathRandomNative, nullptr},
            MathBinary<MathImulOf>("imul", I::Imul),
            MathUnary<MathClz32Of>("clz32", I::Clz32),
        };
        for (const MathFunctionEntry& entry : Functions)
        {
            // The id is narrowed to one byte here, so the values of MathIntrinsic have to fit in
            // uint8_t.
            DefineNativeMethodOnDemand(math, core::StringView(entry.name), entry.callback, entry.length, nullptr,
                                       entry.fast, static_cast<uint8_t>(entry.id));
        }
    }
}
