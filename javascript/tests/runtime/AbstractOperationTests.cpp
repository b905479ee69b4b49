/*
 * Runs the abstract operations of the language directly from C++, without evaluating a script, and
 * compares results, error texts and the order in which user methods are called. The fixture gives
 * each test its own runtime and log, and builds objects whose valueOf and toString are native
 * callbacks that write to that log. Failures are observed through ErrorOf, which turns a thrown
 * error into its message. The tests go from conversion to primitives, through comparison, addition
 * and number conversion, to property access, calls and instanceof.
 */
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace javascript
{
    namespace abstract_operation_tests
    {
    // Each callback appends its data (a tag) to the log and returns what the test asked for.
    struct ConversionLog
    {
        // Tags in call order, such as "left.valueOf". Tests clear it between steps, because it
        // gathers everything since the fixture was made.
        std::vector<std::string> calls;
    };
    // The callbacks are plain functions and cannot capture the fixture, so they find its log here.
    // It is set only while a fixture exists, and a logging callback run at another time would
    // dereference null.
    ConversionLog* g_conversionLog = nullptr;

    // Gives back the receiver, which is an object and so no valid primitive. The conversion has to
    // go on to the other method, or fail if there is none left.
    void ReturnsObject(Value* out, CallContext* context)
    {
        g_conversionLog->calls.push_back(static_cast<const char*>(context->data));
        *out = *context->thisValue;
    }
    // Gives a primitive string, which ends the conversion and makes an addition concatenate.
    void ReturnsS(Value* out, CallContext* context)
    {
        g_conversionLog->calls.push_back(static_cast<const char*>(context->data));
        *out = Value(context->runtime->StringFromUtf8(core::StringView("s")));
    }
    void ReturnsNumber(Value* out, CallContext* context)
    {
        g_conversionLog->calls.push_back(static_cast<const char*>(context->data));
        *out = Value::Number(1);
    }
    // Writes nothing to the log; it shows itself by its message. A test expecting another error
    // text fails with "called" if this ran.
    void Throws(Value*, CallContext* context) { context->runtime->ThrowError(0, core::StringView("called")); }

    class AbstractOperationTest : public ::testing::Test
    {
    protected:
        // Members are built before this body runs, so the log exists when its address is taken.
        AbstractOperationTest() { g_conversionLog = &log; }
        ~AbstractOperationTest() override { g_conversionLog = nullptr; }

        // An object with valueOf and toString of the given behaviours.
        Value Convertible(NativeCallback valueOf, NativeCallback toString, const char* tag)
        {
            Object* object = Object::New(&runtime, nullptr);
            Value value = Value::FromCell(object);
            // Each tag is a separate heap string because the method keeps a bare pointer to its
            // characters. When m_tags grows, only the owning pointers move. A vector of plain
            // strings could move short texts such as "o.valueOf", which are often stored inside
            // the string object, and leave that pointer dangling.
            std::string* valueTag = new std::string(std::string(tag) + ".valueOf");
            std::string* stringTag = new std::string(std::string(tag) + ".toString");
            m_tags.emplace_back(valueTag);
            m_tags.emplace_back(stringTag);
            // A null callback leaves the method undefined on the object, which lets a test offer
            // just one of the two.
            if (valueOf != nullptr)
                runtime.DefineNativeMethod(object, core::StringView("valueOf"), valueOf, 0,
                                           const_cast<char*>(valueTag->c_str()));
            if (toString != nullptr)
                runtime.DefineNativeMethod(object, core::StringView("toString"), toString, 0,
                                           const_cast<char*>(stringTag->c_str()));
            return value;
        }
        std::string Message(const ThrownValue& thrown)
        {
            // The casts are unchecked: the thrown value must be an object and its message a
            // string, as holds for the errors raised by the runtime.
            Value message;
            static_cast<Object*>(thrown.GetValue().AsCell())->Get(message, runtime.WellKnownName(WellKnown::Message));
            return message.AsString()->ToUtf8().Data();
        }
        // Runs the call and returns the message of what it threw, or an empty string if it
        // returned normally, so a missing error fails the comparison. Exceptions of other types
        // pass through and fail the test. Only the text is compared, not the kind of error.
        template <typename F>
        std::string ErrorOf(F call)
        {
            try
            {
                call();
            }
            catch (const ThrownValue& thrown)
            {
                return Message(thrown);
            }
            return "";
        }
        Value Str(const char* text) { return Value(runtime.StringFromUtf8(core::StringView(text))); }
        Value Big(int64_t v) { return Value(BigIntFromInt64(v)); }

        Runtime runtime;
        ConversionLog log;
        // Owns the tags that the native methods point to, so they last as long as a test can call
        // those methods.
        std::vector<std::unique_ptr<std::string>> m_tags;
    };

    TEST_F(AbstractOperationTest, ToPrimitiveOrderAndFailures)
    {
        // Addition asks valueOf first. It returns an object, so toString is asked and gives "s";
        // with a string on one side, 1 becomes "1" and the result is "s1".
        const Value object = Convertible(ReturnsObject, ReturnsS, "o");
        const Value sum = AddValues(&runtime, object, Value::Number(1));
        EXPECT_EQ(sum.AsString()->ToUtf8(), core::String("s1"));
        EXPECT_EQ(log.calls, (std::vector<std::string>{"o.valueOf", "o.toString"}));

        // With both methods returning an object no primitive can be had, and the conversion must
        // throw instead of trying again.
        const Value stubborn = Convertible(ReturnsObject, ReturnsObject, "b");
        EXPECT_EQ(ErrorOf([&] { AddValues(&runtime, stubborn, Value::Number(1)); }),
                  "Cannot convert object to primitive value");

        // The greater-than form converts the right operand first.
        log.calls.clear();
        const Value left = Convertible(ReturnsNumber, nullptr, "left");
        const Value right = Convertible(ReturnsNumber, nullptr, "right");
        // The expression left > right is computed as right < left, so the operands arrive swapped.
        // The false flag has the second argument converted first, which restores the order of the
        // source: left, then right.
        IsLessThan(&runtime, right, left, false);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"left.valueOf", "right.valueOf"}));

        log.calls.clear();
        // Conversion to a string asks toString first. Its result is already primitive, so valueOf
        // must not appear in the log.
        EXPECT_EQ(ToString(&runtime, Convertible(ReturnsNumber, ReturnsS, "t"))->ToUtf8(), core::String("s"));
        EXPECT_EQ(log.calls, (std::vector<std::string>{"t.toString"}));
    }

    TEST_F(AbstractOperationTest, LooseEqualityAndComparison)
    {
        // A default Value is undefined. A string compared with a BigInt is parsed as one: "1"
        // equals 1n, while "x" does not parse and gives false, not an error. BigInt and number are
        // compared exactly, so 1n is not 1.5. A boolean becomes a number first: true is 1, and "1"
        // is then 1 too.
        const struct
        {
            Value x, y;
            bool equal;
        } cases[] = {
            {Value::Null(), Value(), true},
            {Value::Null(), Value::Number(0), false},
            {Str("1"), Big(1), true},
            {Str("x"), Big(1), false},
            {Big(1), Value::Number(1.5), false},
            {Big(1), Value::Number(INFINITY), false},
            {Big(2), Value::Number(2), true},
            {Value::Boolean(true), Str("1"), true},
            {Value::Number(NAN), Value::Number(NAN), false},
            {Str("ab"), Str("ab"), true},
        };
        for (const auto& c : cases)
            EXPECT_EQ(IsLooselyEqual(&runtime, c.x, c.y), c.equal) << DescribeValue(&runtime, c.x).Data() << " == " << DescribeValue(&runtime, c.y).Data();

        // The result has three states. A string that is no BigInt, or a NaN, makes the operands
        // unordered on either side, which must stay distinct from NotLess: a caller that negates
        // the result for >= would otherwise answer true.
        EXPECT_EQ(IsLessThan(&runtime, Big(1), Str("x"), true), Comparison::Undefined);
        EXPECT_EQ(IsLessThan(&runtime, Str("x"), Big(1), false), Comparison::Undefined);
        EXPECT_EQ(IsLessThan(&runtime, Value::Number(NAN), Value::Number(NAN), false), Comparison::Undefined);
        // Neither side is rounded to the other's type: 1n is less than 1.5, though truncating 1.5
        // would make them equal.
        EXPECT_EQ(IsLessThan(&runtime, Big(1), Value::Number(1.5), true), Comparison::Less);
        EXPECT_EQ(IsLessThan(&runtime, Str("a"), Str("b"), true), Comparison::Less);
        EXPECT_EQ(IsLessThan(&runtime, Value::Number(2), Big(1), true), Comparison::NotLess);

        Object* undefinedLike = Object::New(&runtime, nullptr);
        // Holds a reference for the rest of the test, since the Values made below are temporaries.
        CellRef hold(undefinedLike);
        // Such an object behaves like document.all in a browser: loosely equal to null and
        // undefined, false as a condition, and "undefined" to typeof, while still being an object.
        undefinedLike->SetUndefinedLike();
        EXPECT_TRUE(IsLooselyEqual(&runtime, Value::FromCell(undefinedLike), Value::Null()));
        EXPECT_TRUE(IsLooselyEqual(&runtime, Value(), Value::FromCell(undefinedLike)));
        EXPECT_FALSE(ToBoolean(Value::FromCell(undefinedLike)));
        EXPECT_EQ(TypeOf(&runtime, Value::FromCell(undefinedLike)), runtime.WellKnownName(WellKnown::Undefined));
    }

    TEST_F(AbstractOperationTest, AdditionWithBigIntsAndStrings)
    {
        // The check for strings comes before the one for mixed numeric types, so "a" + 1n joins
        // the texts while 1 + 1n throws.
        EXPECT_EQ(AddValues(&runtime, Str("a"), Big(1)).AsString()->ToUtf8(), core::String("a1"));
        EXPECT_EQ(ErrorOf([&] { AddValues(&runtime, Value::Number(1), Big(1)); }),
                  "Cannot mix BigInt and other types, use explicit conversions");
        EXPECT_EQ(AddValues(&runtime, Big(2), Big(-5)).AsBigInt()->ToString(10), core::String("-3"));
    }

    TEST_F(AbstractOperationTest, NumberConversions)
    {
        // Truncating -0.7 gives negative zero, which has to become positive zero. The two compare
        // equal, so the sign bit is tested separately.
        EXPECT_TRUE(ToIntegerOrInfinity(-0.7) == 0 && !std::signbit(ToIntegerOrInfinity(-0.7)));
        EXPECT_EQ(ToIntegerOrInfinity(-INFINITY), -INFINITY);
        // The mask leaves just the low 32 bits to compare. -1 modulo 2^32 is 4294967295, and
        // ToInt32 reads the same bits as -1.
        EXPECT_EQ(ToUint32(-1) & 0xFFFFFFFF, 0xFFFFFFFFu);
        EXPECT_EQ(ToInt32(-1), -1);
        // The value is reduced modulo 2^32 and not clamped: 1e20 is 23283064365 times 2^32 plus
        // 1661992960. NaN and infinity have no remainder and give 0.
        EXPECT_EQ(ToUint32(1e20) & 0xFFFFFFFF, 1661992960u);
        EXPECT_EQ(ToUint32(NAN), 0);
        EXPECT_EQ(ToUint32(INFINITY), 0);
        EXPECT_EQ(ToInt32(4294967295.0), -1);

        // 4294967295 is one more than the largest array index, so its text is not interned as an
        // index would be.
        StringRef big = NumberToString(&runtime, 4294967295.0);
        EXPECT_FALSE(big->IsAtom());
        EXPECT_EQ(big->ToUtf8(), core::String("4294967295"));
        // Negative zero prints without its sign and must give the very string interned for index
        // 0, so the pointers are compared.
        EXPECT_EQ(NumberToString(&runtime, -0.0).Get(), runtime.InternIndex(0).Get());
        // Integers up to 2^53 take the direct digit path; the rest go through the general formatter.
        const struct
        {
            // The rows sit on both sides of the limits: 2^53 - 1 and 2^53 for the digit path, and
            // 21 against 22 digits for the notation. 123456789012345680000 has 21 digits and is
            // written out, while 1e21 would need 22 and takes an exponent.
            double number;
            const char* text;
        } texts[] = {
            {255, "255"}, {256, "256"}, {-1, "-1"}, {-256, "-256"}, {4294967296.0, "4294967296"},
            {9007199254740991.0, "9007199254740991"}, {-9007199254740991.0, "-9007199254740991"},
            {9007199254740992.0, "9007199254740992"}, {1e21, "1e+21"}, {-1e21, "-1e+21"}, {123456789012345680000.0, "123456789012345680000"},
            {0.5, "0.5"}, {-1e-7, "-1e-7"}, {NAN, "NaN"}, {-INFINITY, "-Infinity"},
        };
        for (const auto& entry : texts)
            EXPECT_EQ(NumberToString(&runtime, entry.number)->ToUtf8(), core::String(entry.text)) << entry.text;
        // Keys come back interned: the number 12 and the text "x" give the same strings as
        // interning them directly, so equal keys are equal pointers.
        EXPECT_EQ(ToPropertyKey(&runtime, Value::Number(12)).Get(), runtime.InternIndex(12).Get());
        EXPECT_EQ(ToPropertyKey(&runtime, Str("x")).Get(), runtime.Intern(core::StringView("x")).Get());

        EXPECT_EQ(ErrorOf([&] { ToNumber(&runtime, Big(1)); }), "Cannot convert a BigInt value to a number");
        EXPECT_EQ(ErrorOf([&] { ToString(&runtime, Value(PrimitiveString::NewSymbol(nullptr, 0, false))); }),
                  "Cannot convert a Symbol value to a string");
        // A number with a fraction and a text that is no integer are both refused, never truncated
        // to 1n.
        EXPECT_EQ(ErrorOf([&] { ToBigInt(&runtime, Value::Number(1.5)); }), "Cannot convert 1.5 to a BigInt");
        EXPECT_EQ(ErrorOf([&] { ToBigInt(&runtime, Str("1.5")); }), "Cannot convert 1.5 to a BigInt");
        EXPECT_EQ(ToBigInt(&runtime, Value::Boolean(true))->ToString(10), core::String("1"));
        EXPECT_EQ(ErrorOf([&] { ToObject(&runtime, Value::Null()); }), "Cannot convert null to object");
        // Primitives are wrapped according to their type, while null, tested just above, has no
        // wrapper and throws.
        EXPECT_EQ(ToObject(&runtime, Str("ab")).As<Object>()->Kind(), ObjectKind::StringWrapper);

        const struct
        {
            // Lengths are clamped to the range from 0 to 2^53 - 1 after truncation: -5 gives 0,
            // 2^60 gives 9007199254740991, and the string "3.9" is converted first and gives 3.
            Value length;
            double expected;
        } lengths[] = {{Value::Number(-5), 0}, {Value::Number(1152921504606846976.0), 9007199254740991.0}, {Str("3.9"), 3}};
        for (const auto& c : lengths)
        {
            CellRef object(Object::New(&runtime, nullptr));
            object.As<Object>()->Set(runtime.WellKnownName(WellKnown::Length), c.length);
            EXPECT_EQ(LengthOfArrayLike(&runtime, object.As<Object>()), c.expected);
        }
    }

    TEST_F(AbstractOperationTest, PropertyAccessErrorsAndCalls)
    {
        // The key's toString is not called when the base is undefined.
        const Value key = Convertible(nullptr, Throws, "k");
        const std::string message = ErrorOf([&] { GetElement(&runtime, Value(), key); });
        // Its methods are not enumerable, so the display is an empty object.
        EXPECT_EQ(message, "Cannot read properties of undefined (reading '{}')");
        // The message names both the base and the key, so the check of the base must come before
        // any write is tried.
        EXPECT_EQ(ErrorOf([&] { SetElement(&runtime, Value::Null(), Str("foo"), Value()); }),
                  "Cannot set properties of null (setting 'foo')");
        EXPECT_EQ(ErrorOf([&] { GetV(&runtime, Value(), runtime.Intern(core::StringView("foo")).Get()); }),
                  "Cannot read properties of undefined (reading 'foo')");
        // A primitive string answers indices and length itself: index 1 of "abc" is "b".
        EXPECT_EQ(GetElement(&runtime, Str("abc"), Value::Number(1)).AsString()->ToUtf8(), core::String("b"));
        EXPECT_EQ(GetV(&runtime, Str("abc"), runtime.WellKnownName(WellKnown::Length)).AsNumber(), 3);

        // The value is shown as text in the message, a string without quotes.
        EXPECT_EQ(ErrorOf([&] { Call(&runtime, Value::Number(3), Value(), nullptr, 0); }), "3 is not a function");
        EXPECT_EQ(ErrorOf([&] { Construct(&runtime, Str("x"), nullptr, 0); }), "x is not a constructor");
        // A symbol used as a function name is shown by its description in square brackets, after
        // the prefix and a space.
        EXPECT_EQ(MakeFunctionName(&runtime, core::StringView("set"), runtime.WellKnownName(WellKnown::SymbolIterator))
                      ->ToUtf8(),
                  core::String("set [Symbol.iterator]"));
    }

    TEST_F(AbstractOperationTest, InstanceofThroughBoundFunctions)
    {
        // instanceof reads the function's prototype property and does not call the function, so
        // the callback never runs and needs no tag as its data.
        CellRef constructor = runtime.NewNativeFunction(core::StringView("C"), ReturnsNumber, 0, nullptr);
        CellRef prototype(Object::New(&runtime, nullptr));
        constructor.As<Object>()->DefineDataProperty(core::StringView("prototype"), Value::FromCell(prototype.Get()), 0);
        CellRef instance(Object::New(&runtime, prototype.As<Object>()));
        // A bound function has no prototype property of its own. The operator must go on to the
        // target function and use the prototype defined there.
        CellRef bound = BoundFunction::Create(&runtime, constructor.As<Object>(), Value(), nullptr, 0);
        EXPECT_TRUE(InstanceofOperator(&runtime, Value::FromCell(instance.Get()), Value::FromCell(bound.Get())));
        // The search starts at the prototype of the left operand, not at the operand itself, so
        // the prototype object is not an instance of its own constructor.
        EXPECT_FALSE(InstanceofOperator(&runtime, Value::FromCell(prototype.Get()), Value::FromCell(constructor.Get())));
        // The right side is checked before the left one: an undefined left operand would otherwise
        // give false without an error.
        EXPECT_EQ(ErrorOf([&] { InstanceofOperator(&runtime, Value(), Value::Number(1)); }),
                  "Right-hand side of 'instanceof' is not an object");
        // An object that cannot be called gets a different message from a value that is no object
        // at all.
        CellRef plain(Object::New(&runtime, nullptr));
        EXPECT_EQ(ErrorOf([&] { InstanceofOperator(&runtime, Value(), Value::FromCell(plain.Get())); }),
                  "Right-hand side of 'instanceof' is not callable");
    }
    }
}
