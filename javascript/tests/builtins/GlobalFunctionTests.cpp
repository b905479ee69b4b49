/*
 * Calls the functions and reads the values that SetUpGlobalFunctions puts on the global object,
 * and compares results and error texts with tables of cases. The fixture installs them in its
 * constructor, and the tests then go through Use, which looks a function up on the global object
 * by name. Inputs are built from UTF-16 units and results read back as units, so unpaired
 * surrogates can be passed in and compared. Failures are caught by ErrorOf, which turns a thrown
 * error into text and gives an empty string when nothing was thrown.
 */
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace javascript
{
    namespace global_function_tests
    {
    namespace
    {
        // The test framework builds a new fixture for each test, so the global object starts out
        // fresh and holds just what the constructor installs. The key list in
        // ValuesAndEvalOfNonStrings depends on that.
        class GlobalFunctionTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            GlobalFunctionTest() { runtime.SetUpGlobalFunctions(); }

            // The size is passed explicitly, so the string is taken unit by unit and a lone
            // surrogate such as 0xD800 survives.
            Value Str(const std::u16string& units) { return Value(PrimitiveString::New(units.data(), units.size())); }
            // The receiver is undefined, as in a plain call; an empty argument list tests what a
            // missing argument does.
            Value Use(const char* name, std::initializer_list<Value> arguments)
            {
                return Invoke(Value(), Global(), name, arguments);
            }
            // The value must be a string, as AsString is used without a check.
            std::u16string Units(const Value& value)
            {
                return std::u16string(value.AsString()->Data(), value.AsString()->Length());
            }
        };

        TEST_F(GlobalFunctionTest, ParseIntAndParseFloat)
        {
            struct IntCase
            {
                std::u16string text;
                Value radix;
                double expected;
            };
            // The radix is converted to a 32-bit integer first: 4294967296 + 16 wraps to 16, so
            // "10" gives 16, and -0.5 truncates to 0, which means the default of 10. After that 1,
            // 37 and -1 are outside 2 to 36 and give NaN. With radix 10, "0x1f" stops at the x and
            // yields 0. "zz" in base 36 is 35 * 36 + 35 = 1295, and 9007199254740993 is 2^53 + 1,
            // which a double rounds to 2^53.
            const IntCase ints[] = {
                {u"0x1f", Value(), 31},
                {u"0x1f", Value::Number(16), 31},
                {u"0x1f", Value::Number(10), 0},
                {u" \u00A0\u2028-12abc", Value(), -12},
                {u"", Value(), NAN},
                {u"10", Value::Number(37), NAN},
                {u"10", Value::Number(1), NAN},
                {u"10", Value::Number(-1), NAN},
                {u"10", Value::Number(0), 10},
                {u"10", Value::Number(-0.5), 10},
                {u"10", Value::Number(4294967296.0 + 16), 16},
                {u"9007199254740993", Value(), 9007199254740992.0},
                {u"zz", Value::Number(36), 1295},
            };
            for (const IntCase& c : ints)
            {
                const double result = Use("parseInt", {Str(c.text), c.radix}).AsNumber();
                // NaN is not equal to itself, so an expected NaN needs its own check.
                if (std::isnan(c.expected))
                    EXPECT_TRUE(std::isnan(result));
                else
                    EXPECT_EQ(result, c.expected);
            }
            // Minus zero compares equal to zero, so only the sign bit can tell that the sign was
            // kept.
            EXPECT_TRUE(std::signbit(Use("parseInt", {Str(u"-0")}).AsNumber()));

            struct FloatCase
            {
                std::u16string text;
                double expected;
            };
            // The longest prefix that is a number counts: an exponent without digits is dropped,
            // so "1e+" is 1, while "." has no digit and is NaN. Infinity is matched with its
            // capital letter only.
            const FloatCase floats[] = {
                {u"  3.14abc", 3.14}, {u"-Infinityx", -INFINITY}, {u".5", 0.5}, {u"5.", 5},
                {u"1e", 1},           {u"1e+", 1},                {u".", NAN},  {u"infinity", NAN},
            };
            for (const FloatCase& c : floats)
            {
                const double result = Use("parseFloat", {Str(c.text)}).AsNumber();
                if (std::isnan(c.expected))
                    EXPECT_TRUE(std::isnan(result));
                else
                    EXPECT_EQ(result, c.expected);
            }
        }

        TEST_F(GlobalFunctionTest, IsNaNAndIsFiniteConvertAndTheirFastEntriesDecline)
        {
            EXPECT_TRUE(Use("isNaN", {Str(u"abc")}).AsBoolean());
            EXPECT_TRUE(Use("isNaN", {}).AsBoolean());
            EXPECT_TRUE(Use("isFinite", {Str(u"12")}).AsBoolean());
            EXPECT_FALSE(Use("isFinite", {}).AsBoolean());
            const Value big(BigIntFromInt64(1));
            // A BigInt does not convert to a number implicitly, so the ordinary call throws. Only
            // the presence of an error is checked here, not its text.
            EXPECT_NE(ErrorOf([&] { Use("isNaN", {big}); }), "");

            // The fast entry is called directly from here on. Its return value says whether it
            // handled the call and the answer is in out, so a false return and a false answer are
            // different things.
            NativeFunction* isNaN = static_cast<Object*>(Global("isNaN").AsCell())->AsNativeFunction();
            Value out;
            // With no arguments the pointer is null and the count zero; the entry must go by the
            // count and treat the missing argument as undefined, which is NaN.
            EXPECT_TRUE(isNaN->FastCallback()(&runtime, Value(), nullptr, 0, out));
            EXPECT_TRUE(out.AsBoolean());
            // Strings are converted within the fast entry: the blanks are trimmed and 7 is left,
            // which is not NaN.
            const Value text = Str(u" 7 ");
            EXPECT_TRUE(isNaN->FastCallback()(&runtime, Value(), &text, 1, out));
            EXPECT_FALSE(out.AsBoolean());
            // Converting the BigInt would throw, so the entry declines and leaves the error to the
            // ordinary call.
            EXPECT_FALSE(isNaN->FastCallback()(&runtime, Value(), &big, 1, out));
            const Value object = Value::FromCell(NewObject().Get());
            NativeFunction* isFinite = static_cast<Object*>(Global("isFinite").AsCell())->AsNativeFunction();
            // Converting an object to a number can run script through valueOf or toString, so the
            // entry declines it as well.
            EXPECT_FALSE(isFinite->FastCallback()(&runtime, Value(), &object, 1, out));
        }

        TEST_F(GlobalFunctionTest, UriEncodingAndDecoding)
        {
            struct Case
            {
                const char* function;
                std::u16string input;
                std::u16string output;  // empty: "URI malformed"
            };
            // encodeURI keeps reserved characters such as #, and decodeURI leaves their escapes as
            // written, with the case of the hex digits: "%23%2f%41" becomes "%23%2fA". A surrogate
            // pair is encoded as one code point of four bytes, and half a pair is an error. The
            // decoder must refuse overlong forms (%C0%80), encoded surrogates (%ED%A0%80), values
            // above U+10FFFF (%F4%90%80%80), and sequences that are cut short or start with a
            // continuation byte.
            const Case cases[] = {
                {"encodeURI", u"#a b", u"#a%20b"},
                {"encodeURIComponent", u"#a b", u"%23a%20b"},
                {"encodeURIComponent", u"\u00E9", u"%C3%A9"},
                {"encodeURIComponent", u"\xD83D\xDE00", u"%F0%9F%98%80"},
                {"encodeURIComponent", u"\xD800", u""},
                {"encodeURI", u"\xDC00", u""},
                {"encodeURI", u"-_.!~*'()", u"-_.!~*'()"},
                {"decodeURI", u"%23%2f%41", u"%23%2fA"},
                {"decodeURIComponent", u"%23%2f", u"#/"},
                {"decodeURIComponent", u"%C3%A9%F0%9F%98%80", u"\u00E9\xD83D\xDE00"},
                {"decodeURIComponent", u"%C0%80", u""},
                {"decodeURIComponent", u"%ED%A0%80", u""},
                {"decodeURIComponent", u"%F4%90%80%80", u""},
                {"decodeURIComponent", u"%", u""},
                {"decodeURIComponent", u"%C3", u""},
                {"decodeURIComponent", u"%C3%41", u""},
                {"decodeURIComponent", u"%80", u""},
                {"decodeURIComponent", u"%zz", u""},
            };
            for (const Case& c : cases)
            {
                // An empty output marks a failing case, so a successful empty result cannot be put
                // in this table.
                if (c.output.empty())
                    EXPECT_EQ(ErrorOf([&] { Use(c.function, {Str(c.input)}); }), "URIError: URI malformed")
                        << c.function;
                else
                    EXPECT_EQ(Units(Use(c.function, {Str(c.input)})), c.output) << c.function;
            }
        }

        TEST_F(GlobalFunctionTest, EscapeAndUnescape)
        {
            struct Case
            {
                const char* function;
                std::u16string input;
                std::u16string output;
            };
            // Units below 256 become % and two digits, larger ones %u and four digits. unescape
            // never fails: a malformed escape is copied through, so "%41%u004" decodes its first
            // escape and keeps the second as text.
            const Case cases[] = {
                {"escape", u"\u00E4", u"%E4"},
                {"escape", u"\u20AC", u"%u20AC"},
                {"escape", u"a-b_c.d/e@f*g+h i", u"a-b_c.d/e@f*g+h%20i"},
                {"unescape", u"%u20ac", u"\u20AC"},
                {"unescape", u"%zz", u"%zz"},
                {"unescape", u"%4", u"%4"},
                {"unescape", u"%41%u004", u"A%u004"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Units(Use(c.function, {Str(c.input)})), c.output) << c.function;
        }

        TEST_F(GlobalFunctionTest, ValuesAndEvalOfNonStrings)
        {
            EXPECT_EQ(Global("globalThis").AsCell(), Global());
            // No attribute bits means that NaN is neither writable, enumerable nor configurable.
            EXPECT_EQ(Own(Global(), "NaN").AttributeBits(), 0);
            EXPECT_TRUE(std::isnan(Global("NaN").AsNumber()));
            EXPECT_EQ(Global("Infinity").AsNumber(), INFINITY);
            // eval returns an argument that is not a string unchanged, without running anything.
            EXPECT_EQ(Use("eval", {Value::Number(5)}).AsNumber(), 5);
            // The realm's slot and the global property must hold the very same function object,
            // not two equal ones.
            EXPECT_EQ(GetRealm()->Intrinsic(IntrinsicSlot::Eval), Global("eval").AsCell());
            // Own string keys come in the order of their creation, so this fixes the order of
            // installation as well as the set of names. A new global function has to be added here
            // at its place.
            EXPECT_EQ(OwnKeys(Global()),
                      (std::vector<std::string>{"globalThis", "undefined", "NaN", "Infinity", "eval", "parseInt",
                                                "parseFloat", "isNaN", "isFinite", "encodeURI", "encodeURIComponent",
                                                "decodeURI", "decodeURIComponent", "escape", "unescape"}));
        }

        TEST_F(GlobalFunctionTest, ResultsLongerThanTheLongestStringAreRefused)
        {
            // Each unit escapes to six: the result would pass 2^28 units.
            const std::u16string wide(MaxStringLength / 6 + 1, u'\u0100');
            // The division rounds down, so the added unit is what takes the result past the limit:
            // for 2^28 the input has 44739243 units and the result would have 268435458. The input
            // itself is far below the limit, so the error comes from escape.
            EXPECT_EQ(ErrorOf([&] { Use("escape", {Str(wide)}); }), "RangeError: Invalid string length");
        }
    }
    }
}
