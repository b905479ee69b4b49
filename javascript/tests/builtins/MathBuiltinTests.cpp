/*
 * Checks the functions and constants of the Math object, the random sequence of a realm and the
 * conversions between double and binary16. Functions are looked up by name on the Math object and
 * run either through the general call, which converts its arguments, or through the fast entry,
 * which may decline. One table runs both ways and demands the same answer from each. The other
 * tests cover what a table of numbers cannot show: conversion order, refusals, property layout and
 * the ids stored on the functions.
 */
#include "javascript/builtins/Float16.h"
#include "javascript/builtins/MathBuiltins.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace javascript
{
    namespace math_builtin_tests
    {
    namespace
    {
        class MathBuiltinTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            MathBuiltinTest() { runtime.SetUpMath(); }

            Object* Math() { return static_cast<Object*>(Global("Math").AsCell()); }
            NativeFunction* MathFunction(const char* name)
            {
                // Unchecked cast: the name must belong to a function, since a constant such as PI
                // holds no function cell.
                return static_cast<NativeFunction*>(Read(Math(), name).AsCell());
            }
            Value Apply(const char* name, std::initializer_list<Value> arguments)
            {
                return Invoke(Value(), Math(), name, arguments);
            }

            // Comparing bit patterns tells -0 from 0, which == treats as equal. memcpy reads the
            // bits without breaking the aliasing rules.
            static uint64_t Bits(double x)
            {
                uint64_t bits;
                std::memcpy(&bits, &x, sizeof bits);
                return bits;
            }
        };

        TEST_F(MathBuiltinTest, ResultsMatchOnBothEntries)
        {
            struct Case
            {
                const char* function;
                // Refers to an array that lives as long as the table; a Case copied out to outlive
                // it would be left dangling.
                std::initializer_list<double> arguments;
                double result;
            };
            // Halves round upwards, so 2.5 gives 3 and -2.5 gives -2. 0.49999999999999994 must
            // give 0, although adding 0.5 and flooring would give 1. pow(1, Infinity) is NaN here,
            // unlike C's pow, which gives 1. In imul 4294967295 wraps to -1, so times 5 is -5. For
            // f16round, 65520 is halfway between 65504, the largest finite value, and 65536, and
            // goes to Infinity. 2^-25 is halfway between 0 and 2^-24 and goes to the even 0.
            const Case cases[] = {
                {"round", {-0.5}, -0.0},
                {"round", {2.5}, 3},
                {"round", {-2.5}, -2},
                {"round", {0.49999999999999994}, 0},
                {"trunc", {-0.5}, -0.0},
                {"ceil", {-0.5}, -0.0},
                {"sign", {-0.0}, -0.0},
                {"sign", {-3}, -1},
                {"max", {}, -INFINITY},
                {"min", {}, INFINITY},
                {"max", {-0.0, 0.0}, 0.0},
                {"min", {0.0, -0.0}, -0.0},
                {"max", {1, NAN, 3}, NAN},
                {"hypot", {}, 0},
                {"hypot", {-0.0}, 0},
                {"hypot", {NAN, INFINITY}, INFINITY},
                {"hypot", {3, 4}, 5},
                {"hypot", {3e-200, 4e-200}, 5e-200},
                {"pow", {NAN, 0}, 1},
                {"pow", {1, INFINITY}, NAN},
                {"pow", {-1, -INFINITY}, NAN},
                {"imul", {4294967295.0, 5}, -5},
                {"clz32", {0}, 32},
                {"clz32", {-1}, 0},
                {"clz32", {1}, 31},
                {"fround", {5.5}, 5.5},
                {"fround", {5.05}, 5.050000190734863},
                {"f16round", {65519.99}, 65504},
                {"f16round", {65520}, INFINITY},
                {"f16round", {std::ldexp(1.0, -25)}, 0},
                {"f16round", {std::ldexp(3.0, -25)}, std::ldexp(1.0, -23)},
                {"f16round", {NAN}, NAN},
                {"f16round", {-1.5}, -1.5},
                {"atan2", {1, 0}, 1.5707963267948966},
                {"log", {-1}, NAN},
                {"log", {0}, -INFINITY},
                {"atanh", {1}, INFINITY},
                {"acos", {2}, NAN},
                {"abs", {-0.0}, 0.0},
            };
            for (const Case& c : cases)
            {
                std::vector<Value> arguments;
                for (double a : c.arguments)
                    arguments.push_back(Value::Number(a));
                NativeFunction* function = MathFunction(c.function);
                const Value general =
                    Call(&runtime, Value::FromCell(function), Value(), arguments.data(), arguments.size());
                ASSERT_TRUE(general.IsNumber()) << c.function;
                // NaN has many bit patterns, so only its being NaN is compared.
                if (std::isnan(c.result))
                    EXPECT_TRUE(std::isnan(general.AsNumber())) << c.function;
                else
                    EXPECT_EQ(Bits(general.AsNumber()), Bits(c.result)) << c.function << " gave " << general.AsNumber();
                Value fast;
                // Every row must be accepted, including those without arguments, where the count
                // is 0 and the pointer may be null.
                ASSERT_TRUE(function->FastCallback()(&runtime, Value(), arguments.data(), arguments.size(), fast))
                    << c.function;
                EXPECT_TRUE(Bits(fast.AsNumber()) == Bits(general.AsNumber()) ||
                            (std::isnan(fast.AsNumber()) && std::isnan(general.AsNumber())))
                    << c.function << " (fast)";
            }
        }

        TEST_F(MathBuiltinTest, HypotScalesInsteadOfOverflowing)
        {
            // The squares alone would overflow to Infinity or underflow to 0.
            const double big[] = {1e200, 1e200};
            const double tiny[] = {3e-300, 4e-300};
            // 1e200 squared is 1e400, beyond the largest double of about 1.8e308, and 3e-300
            // squared is 9e-600, below the smallest. The comparison allows a few units in the last
            // place, since the final rounding is not fixed.
            EXPECT_DOUBLE_EQ(MathHypot(big, 2), 1e200 * std::sqrt(2.0));
            EXPECT_DOUBLE_EQ(MathHypot(tiny, 2), 5e-300);
            EXPECT_DOUBLE_EQ(Apply("hypot", {Value::Number(1e200), Value::Number(1e200)}).AsNumber(),
                             1e200 * std::sqrt(2.0));
        }

        TEST_F(MathBuiltinTest, ConversionOrderAndFastEntryRefusals)
        {
            std::vector<std::string> converted;
            // Builds an object whose valueOf logs its label before giving the value, so the shared
            // list shows which arguments were converted and in what order.
            auto valued = [&](const char* label, double value) {
                CellRef object = NewObject();
                Put(object.As<Object>(), "valueOf", Value::FromCell(Function([&converted, label, value](const CallContext&) {
                    converted.push_back(label);
                    return Value::Number(value);
                }).Get()));
                return Value::FromCell(object.Get());
            };
            // Every argument is converted, even after a NaN.
            EXPECT_TRUE(std::isnan(Apply("max", {Value::Number(NAN), valued("a", 1), valued("b", 2)}).AsNumber()));
            EXPECT_EQ(converted, (std::vector<std::string>{"a", "b"}));
            converted.clear();
            // The NaN base must not settle the result early: the exponent is converted, turns out
            // to be 0, and the answer is 1.
            EXPECT_EQ(Apply("pow", {Value::Number(NAN), valued("e", 0)}).AsNumber(), 1);
            EXPECT_EQ(converted, (std::vector<std::string>{"e"}));
            // Extra arguments of unary functions are never touched.
            const Value symbol = Value(PrimitiveString::NewSymbol(nullptr, 0, false));
            EXPECT_EQ(Apply("abs", {Value::Number(-1), symbol}).AsNumber(), 1);
            EXPECT_EQ(ErrorOf([&] { Apply("max", {Value::Number(1), symbol, valued("late", 1)}); }),
                      "TypeError: Cannot convert a Symbol value to a number");
            EXPECT_EQ(ErrorOf([&] { Apply("floor", {Value(BigIntFromInt64(1))}); }),
                      "TypeError: Cannot convert a BigInt value to a number");

            // The 7 is a marker that shows whether a declined call wrote to the result.
            Value out = Value::Number(7);
            const Value text = Value(runtime.NewString(core::StringView("2")));
            // Text would need converting, floor has no argument to work on, and pow has just one
            // of its two. The fast entry declines all three instead of converting or filling in.
            EXPECT_FALSE(MathFunction("floor")->FastCallback()(&runtime, Value(), &text, 1, out));
            EXPECT_FALSE(MathFunction("floor")->FastCallback()(&runtime, Value(), nullptr, 0, out));
            const Value one = Value::Number(1);
            EXPECT_FALSE(MathFunction("pow")->FastCallback()(&runtime, Value(), &one, 1, out));
            EXPECT_EQ(out.AsNumber(), 7);  // untouched on refusal
            for (int i = 0; i < 100; ++i)
            {
                const double r = Apply("random", {}).AsNumber();
                EXPECT_TRUE(r >= 0 && r < 1) << r;
            }
        }

        TEST_F(MathBuiltinTest, ObjectLayoutAndIntrinsicIds)
        {
            const std::vector<std::string> keys = OwnKeys(Math());
            // Stops the test here if there are too few keys, because the iterator range below
            // would otherwise run past the end.
            ASSERT_GE(keys.size(), 9u);
            // String keys in creation order; the symbol key comes after them.
            EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 9),
                      (std::vector<std::string>{"E", "LN10", "LN2", "LOG10E", "LOG2E", "PI", "SQRT1_2", "SQRT2", "abs"}));
            // A function created after clz32 would take this place, so additions to Math show up
            // here.
            EXPECT_EQ(keys[keys.size() - 2], "clz32");
            EXPECT_EQ(keys.back(), "Symbol(Symbol.toStringTag)");
            // No attribute bits means not writable, enumerable or configurable. Set and Delete
            // therefore return false, and PI keeps its value.
            EXPECT_EQ(Own(Math(), "PI").AttributeBits(), 0);
            EXPECT_FALSE(Math()->Set(Key("PI").Get(), Value::Number(3)));
            EXPECT_FALSE(Math()->Delete(Key("PI").Get()));
            EXPECT_EQ(Read(Math(), "PI").AsNumber(), 3.141592653589793);
            EXPECT_EQ(Own(Global(), "Math").AttributeBits(), PropertyAttribute::Writable | PropertyAttribute::Configurable);
            EXPECT_EQ(Text(Own(Math(), runtime.WellKnownName(WellKnown::SymbolToStringTag)).value), "Math");

            struct Id
            {
                const char* function;
                MathIntrinsic id;
                double length;
            };
            // None marks a function without an inline id, such as sinh. The length is the declared
            // one: max reports 2 although it takes any number of arguments.
            const Id ids[] = {
                {"abs", MathIntrinsic::Abs, 1},     {"atan2", MathIntrinsic::Atan2, 2}, {"hypot", MathIntrinsic::Hypot, 2},
                {"random", MathIntrinsic::Random, 0}, {"trunc", MathIntrinsic::Trunc, 1}, {"sinh", MathIntrinsic::None, 1},
                {"f16round", MathIntrinsic::None, 1}, {"max", MathIntrinsic::Max, 2},   {"imul", MathIntrinsic::Imul, 2},
            };
            for (const Id& i : ids)
            {
                EXPECT_EQ(MathFunction(i.function)->InlineOperation(), static_cast<uint8_t>(i.id)) << i.function;
                EXPECT_EQ(Read(MathFunction(i.function), "length").AsNumber(), i.length) << i.function;
            }
            // The ids are stored on functions as plain bytes, so the number itself is pinned; this
            // fails if changes to the enum shift Trunc.
            EXPECT_EQ(static_cast<uint8_t>(MathIntrinsic::Trunc), 27);
        }

        TEST_F(MathBuiltinTest, RandomDrawsFromItsOwnRealm)
        {
            // Each realm seeds apart: two sequences on one thread do not coincide.
            CellRef first(runtime.GetHeap().NewCell<Realm>());
            CellRef second(runtime.GetHeap().NewCell<Realm>());
            // One equal pair of draws does not fail the test; all four pairs would have to match.
            bool differ = false;
            for (int i = 0; i < 4; ++i)
            {
                const double a = first.As<Realm>()->NextRandom();
                const double b = second.As<Realm>()->NextRandom();
                EXPECT_TRUE(a >= 0 && a < 1);
                differ = differ || a != b;
            }
            EXPECT_TRUE(differ);
            // A fast entry would run in the caller's realm, so random has none.
            EXPECT_EQ(MathFunction("random")->FastCallback(), nullptr);
        }

        TEST_F(MathBuiltinTest, Float16ConversionsRoundToEven)
        {
            struct Case
            {
                double x;
                uint16_t bits;
                double back;  // the binary16 value read back
            };
            // Near 1 the binary16 values lie 2^-10 apart. 1 + 2^-11 is halfway between 0x3C00 and
            // 0x3C01 and goes to the even 0x3C00. 1 + 3 * 2^-11 is halfway between 0x3C01 and
            // 0x3C02 and goes up to 0x3C02, which reads back as 1 + 2^-9. 2^-24 is the smallest
            // subnormal and 2^-14 the smallest normal value, so the rows cover both sides of that
            // border.
            const Case cases[] = {
                {0.0, 0x0000, 0.0},
                {-0.0, 0x8000, -0.0},
                {1.0, 0x3C00, 1.0},
                {-2.0, 0xC000, -2.0},
                {65504, 0x7BFF, 65504},
                {65520, 0x7C00, INFINITY},
                {std::ldexp(1.0, -24), 0x0001, std::ldexp(1.0, -24)},
                {std::ldexp(1.0, -14), 0x0400, std::ldexp(1.0, -14)},
                {1.0 + std::ldexp(1.0, -11), 0x3C00, 1.0},  // a tie goes to the even neighbour
                {1.0 + 3 * std::ldexp(1.0, -11), 0x3C02, 1.0 + std::ldexp(1.0, -9)},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(DoubleToFloat16(c.x), c.bits) << c.x;
                // Reads the expected bits back, not the computed ones, so a failure in one
                // direction does not hide or cause one in the other.
                EXPECT_EQ(Bits(Float16ToDouble(c.bits)), Bits(c.back)) << c.x;
            }
            EXPECT_TRUE(std::isnan(Float16ToDouble(DoubleToFloat16(NAN))));
        }
    }
    }
}
