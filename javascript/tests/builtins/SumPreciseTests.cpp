/*
 * Checks that Math.sumPrecise adds the numbers of an iterable exactly and rounds once, and that it
 * refuses other input with the right error. Tests hand doubles to the fixture, which wraps them in
 * a script array, calls the function on the realm's Math object and reads the result back as a
 * double. Zero and NaN results get checks of their own, because equality cannot see the sign of a
 * zero and never matches NaN.
 */
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace javascript
{
    namespace sum_precise_tests
    {
    namespace
    {
        // GoogleTest builds a new fixture for each test, so each one starts with its own
        // iterators, collections and Math. The sums need the first of these to walk an array, and
        // one test also needs Set.
        class SumPreciseTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            SumPreciseTest()
            {
                runtime.SetUpIterators();
                runtime.SetUpCollections();
                runtime.SetUpMath();
            }

            Value ArrayOf(const std::vector<Value>& values)
            {
                CellRef array = runtime.NewArray();
                for (const Value& v : values)
                    array.As<ArrayObject>()->Push(v);
                return Value::FromCell(array.Get());
            }
            Value Sum(const Value& items)
            {
                return Invoke(Value(), static_cast<Object*>(Global("Math").AsCell()), "sumPrecise", {items});
            }
            double SumOf(const std::vector<double>& numbers)
            {
                std::vector<Value> values;
                for (double x : numbers)
                    values.push_back(Value::Number(x));
                return Sum(ArrayOf(values)).AsNumber();
            }
        };

        TEST_F(SumPreciseTest, AddsExactlyAndRoundsOnce)
        {
            const double max = 1.7976931348623157e308;
            struct Case
            {
                std::vector<double> numbers;
                double sum;
            };
            // Adding left to right in doubles would fail several of these: 1e20 + 0.1 is 1e20
            // again, so the first case would give 0, and 9007199254740992 + 1 rounds back to
            // itself. In the fourth case max + max would already be infinite, while the exact
            // total is max. Twice 1e308 does exceed max, so only there do finite inputs give
            // Infinity.
            const Case cases[] = {
                {{1e20, 0.1, -1e20}, 0.1},
                {{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 1},
                {{9007199254740992.0, 1, 1}, 9007199254740994.0},
                {{max, max, -max}, max},
                {{1e308, 1e308}, INFINITY},
                {{5e-324, 5e-324}, 1e-323},
                {{INFINITY, 1e308}, INFINITY},
                {{-INFINITY, -1}, -INFINITY},
                {{1.5, -0.5, -3}, -2},
            };
            for (const Case& c : cases)
                EXPECT_EQ(SumOf(c.numbers), c.sum);
            // Opposite infinities have no sum, and a NaN wins over an infinity.
            for (const std::vector<double>& nan : {std::vector<double>{INFINITY, -INFINITY}, {NAN, INFINITY}})
                EXPECT_TRUE(std::isnan(SumOf(nan)));
        }

        TEST_F(SumPreciseTest, TheSignOfZero)
        {
            // An empty sum is -0, and adding negative zeros leaves it so; a single +0, or finite
            // values that cancel, turn the result into +0.
            EXPECT_TRUE(std::signbit(SumOf({})));
            EXPECT_TRUE(std::signbit(SumOf({-0.0, -0.0})));
            const double mixed = SumOf({-0.0, 0.0});
            EXPECT_TRUE(mixed == 0 && !std::signbit(mixed));
            const double cancelled = SumOf({1, -1});
            EXPECT_TRUE(cancelled == 0 && !std::signbit(cancelled));
        }

        TEST_F(SumPreciseTest, ErrorsAndClosing)
        {
            EXPECT_EQ(ErrorOf([&] { Sum(Value()); }), "TypeError: Cannot sum undefined");
            EXPECT_EQ(ErrorOf([&] { Sum(Value::Null()); }), "TypeError: Cannot sum null");
            EXPECT_EQ(ErrorOf([&] { Sum(Value::Number(5)); }), "TypeError: 5 is not iterable");
            // The NaN in front does not end the checks: the string after it is still refused, not
            // converted to 1.
            EXPECT_EQ(ErrorOf([&] { Sum(ArrayOf({Value::Number(NAN), Value(runtime.NewString(core::StringView("1")))})); }),
                      "TypeError: 1 is not a number");

            // A BigInt closes the iterator before the error leaves.
            auto returns = std::make_shared<int>(0);
            auto position = std::make_shared<int>(0);
            CellRef iterator = NewObject();
            // The first call yields 1 and later calls yield 2n, with done left false, so only the
            // error can end this iteration. The counters are shared pointers captured by value and
            // live as long as the closures.
            Put(iterator.As<Object>(), "next", Value::FromCell(Function([this, position](const CallContext&) {
                                                   const Value value = *position == 0 ? Value::Number(1)
                                                                                      : Value(BigIntFromInt64(2));
                                                   ++*position;
                                                   return Value(CreateIterResultObject(&runtime, value, false));
                                               }).Get()));
            Put(iterator.As<Object>(), "return", Value::FromCell(Function([this, returns](const CallContext&) {
                                                     ++*returns;
                                                     return Value::FromCell(NewObject().Get());
                                                 }).Get()));
            CellRef iterable = NewObject();
            iterable.As<Object>()->SetOwnProperty(
                runtime.WellKnownName(WellKnown::SymbolIterator),
                PropertyDescriptor::Data(Value::FromCell(Function([&](const CallContext&) {
                                             return Value::FromCell(iterator.Get());
                                         }).Get()),
                                         PropertyAttribute::Default));
            EXPECT_EQ(ErrorOf([&] { Sum(Value::FromCell(iterable.Get())); }), "TypeError: 2n is not a number");
            EXPECT_EQ(*returns, 1);
        }

        TEST_F(SumPreciseTest, AnyIterableIsAccepted)
        {
            // The temporary list lives until the end of the full expression, so the pointer from
            // begin() stays valid during the call.
            const Value set = Construct(&runtime, Global("Set"),
                                        std::initializer_list<Value>{ArrayOf({Value::Number(1), Value::Number(2)})}.begin(), 1);
            EXPECT_EQ(Sum(set).AsNumber(), 3);
        }
    }
    }
}
