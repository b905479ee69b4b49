/*
 * Checks the BigInt function, its asIntN and asUintN, the prototype's methods and the property
 * layout by calling them natively, without running script source. The fixture installs BigInt in a
 * realm, builds operands from decimal text and turns results back into text. That lets the tests
 * keep operands and expected results in tables of strings, with failures compared as error name
 * and message. Where identity matters, the payload pointers are compared instead.
 */
#include "javascript/builtins/BigIntBuiltins.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace javascript
{
    namespace big_int_builtin_tests
    {
    namespace
    {
        // The test framework builds a new fixture for each test, so no test sees a realm changed
        // by another.
        class BigIntBuiltinTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            // The base class has already made the primitive prototypes when this body runs. BigInt
            // must be installed here, before a test asks for the global or the prototype slot.
            BigIntBuiltinTest() { runtime.SetUpBigInt(); }

            // The cast is unchecked and relies on the global still holding the function object.
            Object* BigIntFunction() { return static_cast<Object*>(Global("BigInt").AsCell()); }
            // Read from the realm's slot and not from the function's prototype property, so it is
            // the object that primitive BigInts use.
            Object* Prototype() { return GetRealm()->Intrinsic(Realm::BigIntPrototypeSlot); }

            // Accepts an optional minus sign followed by decimal digits. Only the magnitude is
            // parsed and the sign is applied afterwards: "-12" parses "12" and then negates it.
            Value Big(const char* decimal)
            {
                const bool negative = decimal[0] == '-';
                const char* digits = decimal + (negative ? 1 : 0);
                BigIntRef magnitude = BigIntFromDigits(digits, digits + std::strlen(digits), 10);
                return Value(negative ? BigIntNegate(*magnitude) : magnitude);
            }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }

            // The decimal text of a BigInt result, else what kind it was.
            static std::string Decimal(const Value& value)
            {
                // A wrong type yields a marker text, so the comparison fails with a readable
                // message and AsBigInt is never asked for a payload that is not there.
                if (!value.IsBigInt())
                    return "(not a BigInt)";
                return BigIntToString(*value.AsBigInt(), 10).Data();
            }

            // A plain call with an undefined receiver; construction is a separate path that the
            // conversion test expects to fail.
            Value CallBigInt(const Value& argument)
            {
                return Call(&runtime, Global("BigInt"), Value(), &argument, 1);
            }
        };

        TEST_F(BigIntBuiltinTest, ConversionOfNumbersAndOtherValues)
        {
            struct Case
            {
                Value argument;
                const char* result;
            };
            // Negative zero loses its sign. 9007199254740992 is 2^53 and 1e21 is also exact as a
            // double, so their digits must come out without rounding. Strings may carry a radix
            // prefix or surrounding spaces, and a BigInt argument passes through.
            const Case cases[] = {
                {Value::Number(-0.0), "0"},
                {Value::Number(9007199254740992.0), "9007199254740992"},
                {Value::Number(1e21), "1000000000000000000000"},
                {Value::Number(-7), "-7"},
                {Value::Boolean(true), "1"},
                {Str("0x10"), "16"},
                {Str("  -12  "), "-12"},
                {Big("5"), "5"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Decimal(CallBigInt(c.argument)), c.result) << c.result;

            struct Failure
            {
                Value argument;
                const char* message;
            };
            // The error type depends on the argument: 1.5 as a number is a RangeError, while the
            // string "1.5" is a SyntaxError because it does not parse as an integer. Undefined and
            // symbols have no conversion and give a TypeError.
            const Failure failures[] = {
                {Value::Number(1.5), "RangeError: The number 1.5 cannot be converted to a BigInt because it is not an integer"},
                {Value::Number(NAN), "RangeError: The number NaN cannot be converted to a BigInt because it is not an integer"},
                {Value::Number(INFINITY),
                 "RangeError: The number Infinity cannot be converted to a BigInt because it is not an integer"},
                {Str("1.5"), "SyntaxError: Cannot convert 1.5 to a BigInt"},
                {Value(), "TypeError: Cannot convert undefined to a BigInt"},
                {Value(PrimitiveString::NewSymbol(nullptr, 0, false)), "TypeError: Cannot convert a Symbol value to a BigInt"},
            };
            for (const Failure& f : failures)
                EXPECT_EQ(ErrorOf([&] { CallBigInt(f.argument); }), f.message);
            EXPECT_EQ(ErrorOf([&] { Construct(&runtime, Global("BigInt"), nullptr, 0); }),
                      "TypeError: BigInt is not a constructor");
        }

        // Both functions keep the value modulo 2^bits; asIntN then subtracts 2^bits if the result
        // is at least 2^(bits-1). With 8 bits, 257 becomes 1 and -1 becomes 255 unsigned, while
        // 255 becomes -1, 128 becomes -128 and 127 stays.
        TEST_F(BigIntBuiltinTest, AsIntNAndAsUintN)
        {
            struct Case
            {
                const char* function;
                // A double, since the table needs a fraction and widths beyond the 32-bit integer
                // range.
                double bits;
                const char* value;
                const char* result;
            };
            // The width is truncated towards zero before its range check, so -0.5 counts as 0 and
            // gives 0. 9007199254740991 is the largest safe integer and still a valid width; a
            // value that already fits costs nothing extra at such widths.
            const Case cases[] = {
                {"asUintN", 8, "257", "1"},
                {"asUintN", 8, "-1", "255"},
                {"asUintN", 0, "-123", "0"},
                {"asUintN", 2147483648.0, "5", "5"},
                {"asIntN", 8, "255", "-1"},
                {"asIntN", 8, "128", "-128"},
                {"asIntN", 8, "127", "127"},
                {"asIntN", 9007199254740991.0, "-5", "-5"},
                {"asIntN", -0.5, "7", "0"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Decimal(Invoke(Value(), BigIntFunction(), c.function, {Value::Number(c.bits), Big(c.value)})),
                          c.result)
                    << c.function << " " << c.bits << " " << c.value;

            // Fitting values come back as the very payload.
            const Value fits = Big("5");
            EXPECT_EQ(Invoke(Value(), BigIntFunction(), "asIntN", {Value::Number(64), fits}).AsBigInt(), fits.AsBigInt());

            // The limits are tested one step outside on both sides: -1 below zero here, and 2^53
            // just above the largest safe integer next.
            EXPECT_EQ(ErrorOf([&] { Invoke(Value(), BigIntFunction(), "asUintN", {Value::Number(-1), Big("1")}); }),
                      "RangeError: Invalid value: not (convertible to) a safe integer");
            EXPECT_EQ(ErrorOf([&] {
                          Invoke(Value(), BigIntFunction(), "asIntN", {Value::Number(9007199254740992.0), Big("1")});
                      }),
                      "RangeError: Invalid value: not (convertible to) a safe integer");
            // Wrapping -1 to 2147483648 bits would need a result with that many one bits, which is
            // over the size limit. The table's 5 passes at the same width because it needs no
            // wrapping.
            EXPECT_EQ(ErrorOf([&] {
                          Invoke(Value(), BigIntFunction(), "asUintN", {Value::Number(2147483648.0), Big("-1")});
                      }),
                      "RangeError: Maximum BigInt size exceeded");
            // The bits are checked before the value is converted.
            EXPECT_EQ(ErrorOf([&] { Invoke(Value(), BigIntFunction(), "asUintN", {Value::Number(-1), Value::Number(1)}); }),
                      "RangeError: Invalid value: not (convertible to) a safe integer");
            // With a valid width the number 1 is itself refused, which shows that the RangeError
            // above came from the width. Any error text will do here.
            EXPECT_NE(ErrorOf([&] { Invoke(Value(), BigIntFunction(), "asUintN", {Value::Number(8), Value::Number(1)}); }),
                      "");
        }

        TEST_F(BigIntBuiltinTest, PrototypeMethods)
        {
            struct Case
            {
                const char* value;
                Value radix;
                const char* text;
            };
            // An undefined radix means 10. Negative values print a sign and then the magnitude, so
            // -255 is "-ff". The radix is truncated: 36.9 becomes 36, where the digit for 35 is
            // "z".
            const Case cases[] = {
                {"255", Value::Number(16), "ff"},
                {"-255", Value::Number(16), "-ff"},
                {"255", Value(), "255"},
                {"0", Value::Number(2), "0"},
                {"35", Value::Number(36.9), "z"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Text(Invoke(Big(c.value), Prototype(), "toString", {c.radix})), c.text) << c.text;
            // 1 and 37 lie just outside the range, and infinity must be refused as well.
            for (double radix : {1.0, 37.0, double(INFINITY)})
                EXPECT_EQ(ErrorOf([&] { Invoke(Big("1"), Prototype(), "toString", {Value::Number(radix)}); }),
                          "RangeError: toString() radix must be between 2 and 36");

            const Value wrapped = Big("42");
            // A wrapper object must be unwrapped to its primitive; valueOf has to return the same
            // payload, not an equal copy.
            Value wrapper = Value::FromCell(runtime.GetHeap().NewCell<PrimitiveObject>(&runtime, Prototype(), wrapped));
            EXPECT_EQ(Invoke(wrapper, Prototype(), "valueOf").AsBigInt(), wrapped.AsBigInt());
            EXPECT_EQ(Text(Invoke(wrapper, Prototype(), "toString")), "42");

            struct Receiver
            {
                const char* method;
                const char* message;
            };
            const Receiver receivers[] = {
                {"valueOf", "TypeError: BigInt.prototype.valueOf requires that 'this' be a BigInt"},
                {"toString", "TypeError: BigInt.prototype.toString requires that 'this' be a BigInt"},
                {"toLocaleString", "TypeError: BigInt.prototype.toLocaleString requires that 'this' be a BigInt"},
            };
            // The argument 99 is also an invalid radix, so the TypeError for toString proves that
            // the receiver is checked first.
            for (const Receiver& r : receivers)
                EXPECT_EQ(ErrorOf([&] { Invoke(Value::Number(1), Prototype(), r.method, {Value::Number(99)}); }),
                          r.message);

            // Digits are grouped in threes from the right and the sign stays outside the grouping;
            // three digits need no separator.
            EXPECT_EQ(Text(Invoke(Big("1234"), Prototype(), "toLocaleString")), "1,234");
            EXPECT_EQ(Text(Invoke(Big("-1234567"), Prototype(), "toLocaleString")), "-1,234,567");
            EXPECT_EQ(Text(Invoke(Big("999"), Prototype(), "toLocaleString")), "999");
        }

        TEST_F(BigIntBuiltinTest, PropertiesAndAttributes)
        {
            // The comparison is sensitive to order, so adding or moving a property in the set-up
            // changes the expected list. The symbol key comes after the string keys.
            EXPECT_EQ(OwnKeys(BigIntFunction()),
                      (std::vector<std::string>{"length", "name", "prototype", "asIntN", "asUintN"}));
            EXPECT_EQ(OwnKeys(Prototype()),
                      (std::vector<std::string>{"constructor", "toString", "toLocaleString", "valueOf",
                                                "Symbol(Symbol.toStringTag)"}));
            // Zero bits mean that the property is neither writable, enumerable nor configurable.
            EXPECT_EQ(Own(BigIntFunction(), "prototype").AttributeBits(), 0);
            EXPECT_EQ(Own(Prototype(), "constructor").AttributeBits(),
                      PropertyAttribute::Writable | PropertyAttribute::Configurable);
            EXPECT_EQ(Own(Global(), "BigInt").AttributeBits(), PropertyAttribute::Writable | PropertyAttribute::Configurable);
            EXPECT_EQ(Read(BigIntFunction(), "length").AsNumber(), 1);
            EXPECT_EQ(Read(static_cast<Object*>(Read(BigIntFunction(), "asUintN").AsCell()), "length").AsNumber(), 2);
            EXPECT_EQ(Prototype()->Prototype(), Fixed(FixedIntrinsic::ObjectPrototype));
            // Primitive BigInts find their methods through the realm's slot.
            EXPECT_EQ(Text(GetV(&runtime, Big("3"), runtime.WellKnownName(WellKnown::SymbolToStringTag))), "BigInt");
        }
    }
    }
}
