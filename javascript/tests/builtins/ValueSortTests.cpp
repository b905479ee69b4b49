/*
 * Tests a stable sort that insertion-sorts runs of 32 elements and then merges them, together with
 * the orders that drive it. An order object supplies Less, and StableSortValues asks it about
 * pairs, so the tests can record the calls, run a script function or throw in the middle. Plain
 * tests cover call counts, argument order, stability, numbers and BigInts. The fixtures add a
 * realm, which script comparators and string conversion need; the last group sorts entries that
 * pair a value with its string key.
 */
#include "javascript/binary/SortComparator.h"
#include "javascript/builtins/SortEntry.h"
#include "javascript/builtins/ValueSort.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace javascript
{
    namespace value_sort_tests
    {
    namespace
    {
        // Orders numbers by their integer part only, so the fraction shows
        // whether equal keys kept their order; records every call.
        struct IntegerPartOrder
        {
            // Argument pairs in the order of the calls, the first argument of Less first.
            std::vector<std::pair<double, double>> calls;
            // With 3.7 and 3.2 both floors are 3, so neither is less than the other and the two
            // count as equal. A strict comparison is what lets the sort leave such pairs in place.
            bool Less(const Value& x, const Value& y)
            {
                calls.emplace_back(x.AsNumber(), y.AsNumber());
                return std::floor(x.AsNumber()) < std::floor(y.AsNumber());
            }
        };

        ValueArray NumbersOf(const std::vector<double>& numbers)
        {
            ValueArray vector;
            for (double n : numbers)
                vector.PushBack(Value::Number(n));
            return vector;
        }

        // An element that is no longer a number becomes -12345, which none of the inputs contain,
        // so a damaged slot shows up as a mismatch.
        std::vector<double> NumbersIn(const ValueArray& vector)
        {
            std::vector<double> numbers;
            for (const Value& v : vector)
                numbers.push_back(v.IsNumber() ? v.AsNumber() : -12345);
            return numbers;
        }

        TEST(ValueSortTest, CallCountsFollowTheRunsAndMerges)
        {
            struct Case
            {
                uint64_t n;
                // For 65 elements the two full runs take 31 calls each and the lone last element
                // takes none. Merging the full runs takes 32, and merging those 64 with the last
                // element takes 64, which makes 158.
                size_t calls;
            };
            // Ascending input: each insertion stops at once, a merge compares
            // the second run's first element with each of the first run's,
            // and an empty second run takes no call.
            const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {32, 31}, {33, 31 + 32}, {64, 62 + 32}, {65, 62 + 32 + 64}};
            for (const Case& c : cases)
            {
                std::vector<double> input;
                for (uint64_t i = 0; i < c.n; ++i)
                    input.push_back(static_cast<double>(i));
                ValueArray vector = NumbersOf(input);
                IntegerPartOrder order;
                // The order is passed by reference, so the calls it recorded can be counted after
                // the sort.
                StableSortValues(vector, order);
                EXPECT_EQ(order.calls.size(), c.calls) << c.n << " elements";
                EXPECT_EQ(NumbersIn(vector), input);
            }
        }

        TEST(ValueSortTest, TheLaterElementIsAlwaysTheFirstArgument)
        {
            // 33 equal keys: the run's insertions compare each with its left
            // neighbour, then the merge compares the lone element with each
            // of the first run in turn.
            std::vector<double> input;
            // The values go from 0 to 0.32, so all have the integer part 0 and count as equal, yet
            // each can be told apart in the recorded calls.
            for (int i = 0; i < 33; ++i)
                input.push_back(i / 100.0);
            ValueArray vector = NumbersOf(input);
            IntegerPartOrder order;
            StableSortValues(vector, order);
            // 31 calls for the insertions of the first run, none for the second run of one
            // element, and 32 for the merge.
            ASSERT_EQ(order.calls.size(), 63u);
            // Less(later, earlier) is false for equal keys, so an element moves ahead only if it
            // is strictly less. Swapping the arguments would need the opposite reading of the
            // answer to stay stable, and script comparators could see the change.
            for (int i = 1; i < 32; ++i)
                EXPECT_EQ(order.calls[i - 1], std::make_pair(input[i], input[i - 1]));
            for (int i = 0; i < 32; ++i)
                EXPECT_EQ(order.calls[31 + i], std::make_pair(input[32], input[i]));
            EXPECT_EQ(NumbersIn(vector), input);
        }

        TEST(ValueSortTest, LongShuffledInputSortsStably)
        {
            // Keys 0 to 9 with the input position in the fraction.
            std::vector<double> input;
            // A fixed seed gives the same input in each run, and the unsigned arithmetic below
            // wraps around by definition.
            uint32_t seed = 12345;
            for (int i = 0; i < 1000; ++i)
            {
                seed = seed * 1103515245 + 12345;
                // The position adds at most 0.0999, so it never changes the integer part. Key 7 at
                // position 12, for example, becomes 7.0012.
                input.push_back(static_cast<double>((seed >> 16) % 10) + i / 10000.0);
            }
            // A stable sort has exactly one right answer for a given order, so the standard
            // library's result can be compared element by element.
            std::vector<double> expected = input;
            std::stable_sort(expected.begin(), expected.end(),
                             [](double a, double b) { return std::floor(a) < std::floor(b); });
            ValueArray vector = NumbersOf(input);
            IntegerPartOrder order;
            StableSortValues(vector, order);
            EXPECT_EQ(NumbersIn(vector), expected);
        }

        TEST(ValueSortTest, NumericOrderPutsNaNLastAndNegativeZeroFirst)
        {
            // The zeros stand in the input as +0, -0, +0, so the negative one has to move although
            // the two compare equal with ==.
            ValueArray vector = NumbersOf({NAN, 1, 0.0, -0.0, -INFINITY, NAN, 0.0});
            NumericSortOrder order;
            StableSortValues(vector, order);
            // The results are checked one by one, because comparing whole vectors would fail on
            // NaN and would miss a wrong sign of zero.
            const std::vector<double> sorted = NumbersIn(vector);
            ASSERT_EQ(sorted.size(), 7u);
            EXPECT_EQ(sorted[0], -INFINITY);
            EXPECT_TRUE(sorted[1] == 0 && std::signbit(sorted[1]));
            EXPECT_TRUE(sorted[2] == 0 && !std::signbit(sorted[2]));
            EXPECT_TRUE(sorted[3] == 0 && !std::signbit(sorted[3]));
            EXPECT_EQ(sorted[4], 1);
            EXPECT_TRUE(std::isnan(sorted[5]) && std::isnan(sorted[6]));
        }

        TEST(ValueSortTest, BigIntOrderIsNumericAndStable)
        {
            // Each BigInt is created separately, so the three fives are equal in value but differ
            // in their payload bits, which the test uses as identities.
            ValueArray vector;
            for (int64_t v : {5, -3, 0, 5, -100, 5})
                vector.PushBack(Value(BigIntFromInt64(v)));
            // The three fives, by identity, in their input order.
            const uint64_t five[] = {vector[0].PayloadBits(), vector[3].PayloadBits(), vector[5].PayloadBits()};
            BigIntSortOrder order;
            StableSortValues(vector, order);
            std::vector<std::string> texts;
            for (const Value& v : vector)
                texts.push_back(v.AsBigInt()->ToString(10).Data());
            EXPECT_EQ(texts, (std::vector<std::string>{"-100", "-3", "0", "5", "5", "5"}));
            // After -100, -3 and 0 the fives take positions 3 to 5, and must stand there in the
            // order they had at 0, 3 and 5.
            EXPECT_EQ(vector[3].PayloadBits(), five[0]);
            EXPECT_EQ(vector[4].PayloadBits(), five[1]);
            EXPECT_EQ(vector[5].PayloadBits(), five[2]);
        }

        class SortComparatorTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            // Wraps the native body in a script function and sorts with it as the comparator. The
            // sort is over before this returns, so a body may capture the caller's locals by
            // reference.
            std::vector<double> SortWith(const std::vector<double>& input, std::function<Value(const CallContext&)> body)
            {
                ValueArray vector = NumbersOf(input);
                SortComparator comparator(&runtime, Value::FromCell(Function(std::move(body)).Get()));
                StableSortValues(vector, comparator);
                return NumbersIn(vector);
            }
        };

        TEST_F(SortComparatorTest, ResultsThatAreNotNegativeKeepTheOrder)
        {
            const std::vector<double> input = {3, 1, 2, 5, 4};
            // Only a result below zero puts the first argument ahead. Undefined and the text abc
            // convert to NaN, which is not below zero, and neither is -0. As the later element is
            // the first argument, all these results leave the input unchanged.
            const Value results[] = {Value::Number(NAN), Value::Number(0), Value::Number(-0.0), Value(),
                                     Value(runtime.NewString(core::StringView("abc"))), Value::Number(7)};
            for (const Value& result : results)
                EXPECT_EQ(SortWith(input, [&](const CallContext&) { return result; }), input);
        }

        TEST_F(SortComparatorTest, AscendingComparisonSorts)
        {
            // 37 and 100 share no factor, so the input holds each number from 0 to 99 once, and
            // position i must end up holding i.
            std::vector<double> input;
            for (int i = 0; i < 100; ++i)
                input.push_back((i * 37) % 100);
            const std::vector<double> sorted = SortWith(input, [](const CallContext& context) {
                return Value::Number(context.arguments[0].AsNumber() - context.arguments[1].AsNumber());
            });
            for (int i = 0; i < 100; ++i)
                EXPECT_EQ(sorted[i], i);
        }

        TEST_F(SortComparatorTest, AlwaysLessStillEndsWithEveryElementOnce)
        {
            std::vector<double> input;
            for (int i = 0; i < 70; ++i)
                input.push_back(i);
            // A comparator that always says less contradicts itself, so no particular order can be
            // expected. The test asks only that the sort ends within a bounded number of calls and
            // neither loses nor repeats an element.
            uint64_t calls = 0;
            std::vector<double> sorted = SortWith(input, [&](const CallContext&) {
                ++calls;
                return Value::Number(-1);
            });
            // Sorting the result again removes the arbitrary order before the comparison with the
            // ascending input.
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, input);
            // Two full runs and a run of 6 at worst, then the merges.
            EXPECT_LE(calls, 2 * 496u + 15u + 63u + 69u);
        }

        TEST_F(SortComparatorTest, ResultConversionRunsScriptAndItsErrorsPropagate)
        {
            // An object result converts through its valueOf.
            CellRef negative = NewObject();
            Put(negative.As<Object>(), "valueOf", Value::FromCell(Function([](const CallContext&) {
                                                      return Value::Number(-1);
                                                  }).Get()));
            // The single call compares 2 with 1; the object converts to -1, so 2 moves in front.
            EXPECT_EQ(SortWith({1, 2}, [&](const CallContext&) { return Value::FromCell(negative.Get()); }),
                      (std::vector<double>{2, 1}));
            // A symbol result cannot become a number.
            const Value symbol(runtime.SymbolFor(Key("s").Get()));
            EXPECT_NE(ErrorOf([&] { SortWith({1, 2}, [&](const CallContext&) { return symbol; }); }), "");
        }

        TEST_F(SortComparatorTest, AThrowOnTheThirdCallEndsTheSortAtOnce)
        {
            // Five elements need at least four calls, so a throw on the third always comes in the
            // middle of the sort. The count must still be 3 afterwards, which shows that no call
            // followed the error.
            int calls = 0;
            ValueArray vector = NumbersOf({5, 4, 3, 2, 1});
            SortComparator comparator(&runtime, Value::FromCell(Function([&](const CallContext&) -> Value {
                                                    if (++calls == 3)
                                                        runtime.ThrowTypeError(core::StringView("third"));
                                                    return Value::Number(-1);
                                                }).Get()));
            EXPECT_EQ(ErrorOf([&] { StableSortValues(vector, comparator); }), "TypeError: third");
            EXPECT_EQ(calls, 3);
        }
    }
    }
}


namespace javascript
{
    namespace value_sort_tests
    {
    namespace
    {
        class SortEntryTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            // Sorts the values by their string keys; returns the keys in order.
            std::vector<std::u16string> SortByKeys(const std::vector<Value>& values)
            {
                // Each key is computed once, before the sort starts, so no string conversion runs
                // while elements are being moved.
                SortEntryArray entries;
                for (const Value& value : values)
                    entries.PushBack(SortEntry(value, ToString(&runtime, value)));
                SortEntryKeyOrder order;
                StableSortValues(entries, order);
                std::vector<std::u16string> keys;
                // Copies by pointer and length, because a key may contain a NUL that would
                // otherwise cut it short.
                for (const SortEntry& entry : entries)
                    keys.emplace_back(entry.key->Data(), entry.key->Length());
                return keys;
            }
            Value Str(const std::u16string& text) { return Value(PrimitiveString::New(text.data(), text.size())); }
        };

        // Numbers sort as text here: 10 comes before 9 because the unit for 1 is below the unit
        // for 9, and a string that is a prefix of another comes first. The surrogate 0xD83D is
        // below 0xE000, although the code point it starts is above it.
        TEST_F(SortEntryTest, KeysCompareByCodeUnits)
        {
            EXPECT_EQ(SortByKeys({Value::Number(10), Value::Number(9), Value::Number(1)}),
                      (std::vector<std::u16string>{u"1", u"10", u"9"}));
            EXPECT_EQ(SortByKeys({Str(u"ab"), Str(u"a")}), (std::vector<std::u16string>{u"a", u"ab"}));
            // A code point above U+FFFF sorts by its high surrogate.
            EXPECT_EQ(SortByKeys({Str(u"\uE000"), Str(u"\xD83D\xDE00")}),
                      (std::vector<std::u16string>{u"\xD83D\xDE00", u"\uE000"}));
        }

        TEST_F(SortEntryTest, KeysSharingTheirFirstUnitsOrderAsWholeStrings)
        {
            // Keys that differ only past the first four or eight units, end where the other has
            // a NUL or U+FFFF, or are proper prefixes of each other: the entries' kept prefixes
            // must order them as a comparison of the whole strings does, and ties stay stable.
            const char16_t alphabet[] = {u'\0', u'a', u'b', u'\xFFFF'};
            std::vector<std::u16string> texts;
            uint32_t seed = 7;
            for (int i = 0; i < 3000; ++i)
            {
                seed = seed * 1103515245u + 12345u;
                // One bit picks the base text, which is then cut to a length from 0 to its full
                // size. Up to three units from the alphabet follow, so the texts have 0 to 11
                // units and can end or differ on either side of the fourth and the eighth.
                std::u16string text = (seed >> 8) % 2 == 0 ? u"abcd" : u"abcdefgh";
                text.resize((seed >> 12) % 11 < text.size() ? (seed >> 12) % 11 : text.size());
                for (uint32_t extra = (seed >> 20) % 4; extra > 0; --extra)
                {
                    seed = seed * 1103515245u + 12345u;
                    text.push_back(alphabet[(seed >> 16) % 4]);
                }
                texts.push_back(text);
            }
            SortEntryArray entries;
            // The value of each entry is its input position, which makes the order of equal keys
            // visible after the sort.
            for (uint64_t i = 0; i < texts.size(); ++i)
                entries.PushBack(SortEntry(Value::Number(static_cast<double>(i)), ToString(&runtime, Str(texts[i]))));
            SortEntryKeyOrder order;
            StableSortValues(entries, order);
            // Checking neighbours is enough, since whole-string order is transitive. Where two
            // keys are equal, the input positions must increase.
            for (uint64_t i = 1; i < entries.Count(); ++i)
            {
                const int compared = entries[i - 1].key->Compare(*entries[i].key);
                ASSERT_LE(compared, 0) << "at " << i;
                if (compared == 0)
                {
                    ASSERT_LT(entries[i - 1].value.AsNumber(), entries[i].value.AsNumber()) << "at " << i;
                }
            }
        }

        TEST_F(SortEntryTest, EqualKeysKeepTheirOrderAndLongVectorsMatchInsertion)
        {
            SortEntryArray entries;
            // The number 1 and the string 1 have the same key, so only the type of the value shows
            // whether the two were swapped.
            entries.PushBack(SortEntry(Value::Number(1), ToString(&runtime, Value::Number(1))));
            entries.PushBack(SortEntry(Str(u"1"), ToString(&runtime, Str(u"1"))));
            SortEntryKeyOrder order;
            StableSortValues(entries, order);
            EXPECT_TRUE(entries[0].value.IsNumber());
            EXPECT_TRUE(entries[1].value.IsString());

            // 100 numbers: the same as one insertion sort of the whole vector.
            std::vector<Value> values;
            // 101 is prime and does not divide 7919, so the 100 values are all different and the
            // sorted order is unique.
            for (int i = 0; i < 100; ++i)
                values.push_back(Value::Number((i * 7919) % 101));
            SortEntryArray whole;
            for (const Value& value : values)
                whole.PushBack(SortEntry(value, ToString(&runtime, value)));
            // One insertion sort over all 100 entries involves no merge, while SortByKeys has to
            // merge several runs. Equal results show that the merges order the entries as
            // insertion does.
            InsertionSortRun(whole.begin(), whole.end(), order);
            std::vector<std::u16string> expected;
            for (const SortEntry& entry : whole)
                expected.emplace_back(entry.key->Data(), entry.key->Length());
            EXPECT_EQ(SortByKeys(values), expected);
        }

        TEST_F(SortEntryTest, TheComparatorOrderSeesTheValues)
        {
            // Here the elements are bare values with no string key, and the comparator function
            // receives the numbers themselves, so it can subtract them.
            core::Array<Value> values;
            for (double x : {3.0, 1.0, 2.0})
                values.PushBack(Value::Number(x));
            SortComparator order(&runtime, Value::FromCell(Function([](const CallContext& context) {
                                     return Value::Number(context.arguments[0].AsNumber() -
                                                          context.arguments[1].AsNumber());
                                 }).Get()));
            StableSortValues(values, order);
            EXPECT_EQ(values[0].AsNumber(), 1);
            EXPECT_EQ(values[1].AsNumber(), 2);
            EXPECT_EQ(values[2].AsNumber(), 3);
        }
    }
    }
}
