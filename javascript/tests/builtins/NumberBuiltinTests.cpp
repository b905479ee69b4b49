/*
 * Calls the Number and Boolean built-ins straight from C++, without evaluating script source, and
 * compares values, attributes, key order and error texts with literal expectations. The fixture
 * fills a realm with both constructors, and its small helpers turn a call into a number or a text
 * that a table row can hold. Where a native function also has a fast entry, the tests call it
 * beside the ordinary path, because both must give the same answer for the same arguments.
 */
#include "javascript/builtins/NumberBuiltins.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace javascript
{
    namespace number_builtin_tests
    {
    namespace
    {
        class NumberBuiltinTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            NumberBuiltinTest()
            {
                // Stand-ins for the global functions Number shares.
                for (const char* name : {"parseInt", "parseFloat"})
                    Put(Global(), name, Value::FromCell(Function([](const CallContext&) { return Value(); }).Get()),
                        PropertyAttribute::Writable | PropertyAttribute::Configurable);
                // Has to follow the puts above: a later test expects Number.parseInt and
                // Number.parseFloat to be the very cells stored on the global object, so the
                // globals must exist when Number is set up.
                runtime.SetUpNumber();
                runtime.SetUpBoolean();
            }

            Object* NumberFunction() { return static_cast<Object*>(Global("Number").AsCell()); }
            // Comes from the realm's fixed intrinsics and not from the constructor's prototype
            // property, so the prototype check on a constructed wrapper compares against an
            // independent source.
            Object* NumberPrototype() { return Fixed(FixedIntrinsic::NumberPrototype); }
            Object* BooleanPrototype() { return Fixed(FixedIntrinsic::BooleanPrototype); }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }

            // Calls Number as a plain function with an undefined receiver, so the result is a
            // primitive. An empty list passes a count of zero, which Number tells apart from an
            // explicit undefined: the first gives 0, the second NaN.
            Value NumberOf(std::initializer_list<Value> arguments)
            {
                return Call(&runtime, Global("Number"), Value(), arguments.begin(), arguments.size());
            }
            // The receiver is the primitive number itself. Tests that need a wrapper, or a
            // receiver of the wrong type, call Invoke directly.
            std::string Method(double x, const char* name, std::initializer_list<Value> arguments)
            {
                return Text(Invoke(Value::Number(x), NumberPrototype(), name, arguments));
            }
        };

        TEST_F(NumberBuiltinTest, NumberConvertsAndWraps)
        {
            // The sign bit is checked separately because -0 == 0 holds in C++, so the comparison
            // alone would accept a negative zero.
            EXPECT_TRUE(std::signbit(NumberOf({}).AsNumber()) == false && NumberOf({}).AsNumber() == 0);
            EXPECT_TRUE(std::isnan(NumberOf({Value()}).AsNumber()));
            EXPECT_EQ(NumberOf({Value::Null()}).AsNumber(), 0);
            EXPECT_EQ(NumberOf({Str("0x10")}).AsNumber(), 16);
            EXPECT_EQ(NumberOf({Value(BigIntFromInt64(-5))}).AsNumber(), -5);
            // The value is 2^53 + 1, which lies halfway between the doubles 2^53 and 2^53 + 2.
            // Ties go to the even significand, so the conversion must give 9007199254740992. The
            // end pointer, digits + 16, leaves out the terminating zero byte.
            const char digits[] = "9007199254740993";
            EXPECT_EQ(NumberOf({Value(BigIntFromDigits(digits, digits + 16, 10))}).AsNumber(), 9007199254740992.0);
            // Shifting 1 left by 1024 bits gives 2^1024, the first power of two above the largest
            // finite double, so the conversion must overflow to Infinity. The value is moved into
            // NewBigInt, so huge must not be read afterwards.
            core::BigUnsigned huge(1);
            core::ShiftBigIntegerLeft(huge, 1024);
            EXPECT_EQ(NumberOf({Value(NewBigInt(static_cast<core::BigUnsigned&&>(huge), false))}).AsNumber(), INFINITY);
            EXPECT_EQ(ErrorOf([&] { NumberOf({Value(PrimitiveString::NewSymbol(nullptr, 0, false))}); }),
                      "TypeError: Cannot convert a Symbol value to a number");

            const Value five = Value::Number(5);
            const Value wrapper = Construct(&runtime, Global("Number"), &five, 1);
            ASSERT_TRUE(wrapper.IsObject());
            EXPECT_EQ(static_cast<Object*>(wrapper.AsCell())->Prototype(), NumberPrototype());
            EXPECT_EQ(Invoke(wrapper, NumberPrototype(), "valueOf").AsNumber(), 5);
            // Number.prototype is itself a Number object holding 0, so valueOf accepts it as a
            // receiver.
            EXPECT_EQ(Invoke(Value::FromCell(NumberPrototype()), NumberPrototype(), "valueOf").AsNumber(), 0);

            // The fast entry answers what the call would, and declines what could run script.
            auto* number = static_cast<NativeFunction*>(NumberFunction());
            // An assertion and not an expectation, because the next checks call through this
            // pointer.
            ASSERT_NE(number->FastCallback(), nullptr);
            Value out;
            // Trimming white space and parsing a string runs no script, so the fast entry can
            // finish this one itself.
            const Value text = Str(" 12 ");
            EXPECT_TRUE(number->FastCallback()(&runtime, Value(), &text, 1, out));
            EXPECT_EQ(out.AsNumber(), 12);
            // Converting an object may call its valueOf or toString, so the fast entry must return
            // false and leave the work to the ordinary call. The content of out is not looked at
            // then.
            const Value object = Value::FromCell(NewObject().Get());
            EXPECT_FALSE(number->FastCallback()(&runtime, Value(), &object, 1, out));
        }

        // Unlike the global isNaN and isFinite, these predicates answer false for anything that is
        // not already a number: the string "5" is neither an integer nor finite here.
        TEST_F(NumberBuiltinTest, StaticPredicatesNeverConvert)
        {
            struct Case
            {
                const char* predicate;
                Value argument;
                bool answer;
            };
            // The safe range ends at 2^53 - 1 = 9007199254740991 on both sides. 2^53 is an integer
            // but not a safe one, because 2^53 + 1 rounds to the same double.
            const Case cases[] = {
                {"isInteger", Value::Number(5.0), true},
                {"isInteger", Str("5"), false},
                {"isInteger", Value::Number(5.5), false},
                {"isInteger", Value::Number(INFINITY), false},
                {"isSafeInteger", Value::Number(9007199254740991.0), true},
                {"isSafeInteger", Value::Number(-9007199254740991.0), true},
                {"isSafeInteger", Value::Number(9007199254740992.0), false},
                {"isFinite", Str("5"), false},
                {"isFinite", Value::Number(1e308), true},
                {"isNaN", Str("x"), false},
                {"isNaN", Value::Number(NAN), true},
            };
            for (const Case& c : cases)
            {
                const Value function = Read(NumberFunction(), c.predicate);
                EXPECT_EQ(Call(&runtime, function, Value(), &c.argument, 1).AsBoolean(), c.answer) << c.predicate;
                const FastNativeCallback fast = static_cast<NativeFunction*>(function.AsCell())->FastCallback();
                // A fast entry is optional. The isSafeInteger rows leave here, as the check after
                // the loop pins that it has none.
                if (fast == nullptr)
                    continue;
                Value out;
                EXPECT_TRUE(fast(&runtime, Value(), &c.argument, 1, out));
                EXPECT_EQ(out.AsBoolean(), c.answer) << c.predicate << " (fast)";
                // With no arguments the pointer is null, so the callback has to test the count
                // before reading. It still answers, with false, instead of declining.
                EXPECT_TRUE(fast(&runtime, Value(), nullptr, 0, out));
                EXPECT_FALSE(out.AsBoolean()) << c.predicate << " of nothing";
            }
            EXPECT_EQ(static_cast<NativeFunction*>(Read(NumberFunction(), "isSafeInteger").AsCell())->FastCallback(),
                      nullptr);
        }

        TEST_F(NumberBuiltinTest, ConstantsSharedFunctionsAndAttributes)
        {
            EXPECT_EQ(Read(NumberFunction(), "MIN_VALUE").AsNumber(), 5e-324);
            // 2^-52 is the distance from 1 to the next larger double.
            EXPECT_EQ(Read(NumberFunction(), "EPSILON").AsNumber(), std::ldexp(1.0, -52));
            EXPECT_EQ(Read(NumberFunction(), "MAX_VALUE").AsNumber(), 1.7976931348623157e308);
            // Zero bits mean that the constant is not writable, enumerable or configurable,
            // whereas the functions below are writable and configurable.
            EXPECT_EQ(Own(NumberFunction(), "MAX_SAFE_INTEGER").AttributeBits(), 0);
            EXPECT_EQ(Own(NumberFunction(), "isNaN").AttributeBits(),
                      PropertyAttribute::Writable | PropertyAttribute::Configurable);
            // Compares cells, so a second function with the same behaviour would not pass.
            EXPECT_EQ(Read(NumberFunction(), "parseInt").AsCell(), Global("parseInt").AsCell());
            EXPECT_EQ(Read(NumberFunction(), "parseFloat").AsCell(), Global("parseFloat").AsCell());
            // The vector comparison covers order as well as membership. Own string keys are listed
            // in creation order, so moving an installation step in the setup shows up here.
            EXPECT_EQ(OwnKeys(NumberFunction()),
                      (std::vector<std::string>{"length", "name", "prototype", "MAX_SAFE_INTEGER", "MIN_SAFE_INTEGER",
                                                "MAX_VALUE", "MIN_VALUE", "EPSILON", "POSITIVE_INFINITY",
                                                "NEGATIVE_INFINITY", "NaN", "isInteger", "isSafeInteger", "isFinite",
                                                "isNaN", "parseInt", "parseFloat"}));
            struct Length
            {
                const char* method;
                double length;
            };
            for (const Length& l : {Length{"toString", 1}, Length{"toLocaleString", 0}, Length{"valueOf", 0},
                                    Length{"toFixed", 1}, Length{"toExponential", 1}, Length{"toPrecision", 1}})
                EXPECT_EQ(Read(static_cast<Object*>(Read(NumberPrototype(), l.method).AsCell()), "length").AsNumber(),
                          l.length)
                    << l.method;
        }

        TEST_F(NumberBuiltinTest, FormattingMethods)
        {
            struct Case
            {
                double x;
                const char* method;
                // Method is handed this value in every row, so a left-out argument is tested as an
                // explicit undefined.
                Value argument;
                const char* text;
            };
            // 0.1 in base 2 ends in 1101 because the nearest double lies slightly above 0.1. A
            // radix of 10.9 is truncated to 10. 1.005 is stored slightly below its decimal form
            // and gives 1.00, while 2.5 is an exact tie and goes to 3; the sign is set aside
            // first, so -2.5 gives -3. From 1e21 on, toFixed falls back to plain number text.
            // toPrecision turns exponential when the exponent is below -6 or not below the
            // precision: 123456 has exponent 5, and 5 >= 2.
            const Case cases[] = {
                {255, "toString", Value::Number(16), "ff"},
                {-255, "toString", Value::Number(2), "-11111111"},
                {2.5, "toString", Value::Number(2), "10.1"},
                {-0.0, "toString", Value::Number(2), "0"},
                {NAN, "toString", Value::Number(2), "NaN"},
                {0.1, "toString", Value::Number(2), "0.0001100110011001100110011001100110011001100110011001101"},
                {10, "toString", Value(), "10"},
                {10, "toString", Value::Number(10.9), "10"},
                {1.005, "toFixed", Value::Number(2), "1.00"},
                {2.5, "toFixed", Value::Number(0), "3"},
                {-2.5, "toFixed", Value::Number(0), "-3"},
                {-0.0, "toFixed", Value::Number(2), "0.00"},
                {1e21, "toFixed", Value::Number(2), "1e+21"},
                {123.456, "toExponential", Value::Number(2), "1.23e+2"},
                {0, "toExponential", Value(), "0e+0"},
                {0, "toExponential", Value::Number(2), "0.00e+0"},
                {NAN, "toExponential", Value::Number(-1), "NaN"},
                {123.456, "toPrecision", Value::Number(4), "123.5"},
                {0.000001234, "toPrecision", Value::Number(2), "0.0000012"},
                {0.0000001234, "toPrecision", Value::Number(2), "1.2e-7"},
                {123456, "toPrecision", Value::Number(2), "1.2e+5"},
                {NAN, "toPrecision", Value::Number(0), "NaN"},
                {5, "toPrecision", Value(), "5"},
                {1234.5, "toLocaleString", Value(), "1,234.5"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Method(c.x, c.method, {c.argument}), c.text) << c.method << " " << c.x;

            struct Failure
            {
                double x;
                const char* method;
                double argument;
                const char* message;
            };
            // The order of checks shows in NaN: toFixed tests its range first, so NaN with 101
            // digits throws, while toExponential and toPrecision answer "NaN" in the table above
            // despite a bad argument. A NaN radix converts to 0 and so falls below 2.
            const Failure failures[] = {
                {10, "toString", 1, "RangeError: toString() radix must be between 2 and 36"},
                {10, "toString", 37, "RangeError: toString() radix must be between 2 and 36"},
                {10, "toString", NAN, "RangeError: toString() radix must be between 2 and 36"},
                {NAN, "toFixed", 101, "RangeError: toFixed() digits argument must be between 0 and 100"},
                {1, "toFixed", -1, "RangeError: toFixed() digits argument must be between 0 and 100"},
                {1, "toExponential", 101, "RangeError: toExponential() argument must be between 0 and 100"},
                {1, "toPrecision", 0, "RangeError: toPrecision() argument must be between 1 and 100"},
                {1, "toPrecision", INFINITY, "RangeError: toPrecision() argument must be between 1 and 100"},
            };
            for (const Failure& f : failures)
                EXPECT_EQ(ErrorOf([&] { Method(f.x, f.method, {Value::Number(f.argument)}); }), f.message);

            // The receiver check comes before the argument's conversion.
            bool converted = false;
            CellRef valued = NewObject();
            // The flag records whether the conversion ran at all. The returned 2 is in range for
            // both toFixed and toPrecision, so no range error can get in the way.
            Put(valued.As<Object>(), "valueOf", Value::FromCell(Function([&](const CallContext&) {
                converted = true;
                return Value::Number(2);
            }).Get()));
            EXPECT_EQ(ErrorOf([&] {
                          Invoke(Str("1"), NumberPrototype(), "toFixed", {Value::FromCell(valued.Get())});
                      }),
                      "TypeError: Number.prototype.toFixed requires that 'this' be a Number");
            EXPECT_FALSE(converted);
            // Infinity's toPrecision still converts its argument.
            EXPECT_EQ(Method(INFINITY, "toPrecision", {Value::FromCell(valued.Get())}), "Infinity");
            // The flag was still false after the toFixed call, so only the toPrecision call can
            // have set it.
            EXPECT_TRUE(converted);
        }

        TEST_F(NumberBuiltinTest, Boolean)
        {
            const Value falseValue = Value::Boolean(false);
            const Value falseWrapper = Construct(&runtime, Global("Boolean"), &falseValue, 1);
            ASSERT_TRUE(falseWrapper.IsObject());
            EXPECT_FALSE(Invoke(falseWrapper, BooleanPrototype(), "valueOf").AsBoolean());
            // Every ordinary object is truthy, so a wrapper holding false converts to true
            // although its valueOf gives false.
            EXPECT_TRUE(Call(&runtime, Global("Boolean"), Value(), &falseWrapper, 1).AsBoolean());
            const Value empty = Str("");
            EXPECT_FALSE(Call(&runtime, Global("Boolean"), Value(), &empty, 1).AsBoolean());

            const Value text = Invoke(Value::Boolean(true), BooleanPrototype(), "toString");
            EXPECT_EQ(text.AsString(), runtime.WellKnownName(WellKnown::True));
            EXPECT_EQ(Text(Invoke(falseWrapper, BooleanPrototype(), "toString")), "false");
            // A receiver of another type is rejected and not converted to a boolean, even though 1
            // is truthy.
            EXPECT_EQ(ErrorOf([&] { Invoke(Value::Number(1), BooleanPrototype(), "valueOf"); }),
                      "TypeError: Boolean.prototype.valueOf requires that 'this' be a Boolean");
            EXPECT_EQ(Read(BooleanPrototype(), "constructor").AsCell(), Global("Boolean").AsCell());
        }
    }
    }
}
