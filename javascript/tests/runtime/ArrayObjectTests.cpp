/*
 * Exercises the array object through its C++ interface: element stores, definitions, deletes,
 * length changes, key listing, bulk appends and garbage collection. Elements live either in a
 * dense vector or in a table of index keys, and many tests check which of the two holds an element
 * as well as the value read back. Length is tracked apart from both, so it can exceed the number
 * of slots in the vector. Refused operations are expected to return false, while an invalid length
 * throws. The arrays come from a fixture helper that keeps a reference to each one until the test
 * ends or drops them.
 */
#include "javascript/builtins/ArrayObject.h"

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace javascript
{
    namespace array_object_tests
    {
    using javascript::testing::KeysOf;
    class ArrayObjectTest : public ::testing::Test, public testing::TestRealm
    {
    protected:
        ArrayObject* NewArray(std::initializer_list<double> values = {})
        {
            // The new array goes into m_held before the first Push, so a reference already holds
            // it while elements are added. Callers can then use the raw pointer for as long as
            // m_held keeps its entry.
            ArrayObject* array = runtime.GetHeap().NewCell<ArrayObject>(&runtime, Fixed(FixedIntrinsic::ArrayPrototype));
            m_held.push_back(CellRef(array));
            for (double value : values)
                array->Push(Value::Number(value));
            return array;
        }


        bool DefineLength(ArrayObject* array, const Value& value)
        {
            // Only the value is marked as present, so the definition leaves the length's writable
            // state alone. The result is false when the length could not be brought to the
            // requested value; an invalid number throws instead.
            PropertyDescriptor length;
            length.value = value;
            length.hasValue = true;
            return array->DefineOwnProperty(runtime.WellKnownName(WellKnown::Length), length);
        }

        double At(ArrayObject* array, uint32_t index)
        {
            Value out;
            array->GetIndex(out, index);
            // A hole or a non-number becomes NAN, which equals nothing, itself included, so an
            // EXPECT_EQ on a missing element fails whatever number it expects.
            return out.IsNumber() ? out.AsNumber() : NAN;
        }

        // Owns the references behind the raw pointers that NewArray returns. Clearing it gives up
        // those arrays, which the cycle collection test relies on.
        std::vector<CellRef> m_held;
    };

    TEST_F(ArrayObjectTest, AStoreBeyondTheEndLeavesHolesAndListsOnlyItsIndex)
    {
        ArrayObject* array = NewArray();
        EXPECT_TRUE(array->SetIndex(5, Value::Number(1)));
        // The vector has slots 0 to 5, of which 0 to 4 are holes. A hole takes up a slot but is
        // neither reported by HasIndex nor listed as a key.
        EXPECT_EQ(array->Elements().Count(), 6u);
        EXPECT_EQ(array->Length(), 6u);
        EXPECT_FALSE(array->HasIndex(0));
        EXPECT_EQ(KeysOf(array), (std::vector<std::string>{"5", "length"}));
        PropertyDescriptor length;
        ASSERT_TRUE(array->GetOwnProperty(runtime.WellKnownName(WellKnown::Length), length));
        EXPECT_EQ(length.value.AsNumber(), 6);
        EXPECT_TRUE(length.writable);
        EXPECT_FALSE(length.enumerable || length.configurable);
    }

    TEST_F(ArrayObjectTest, IndexesWithinTheWindowStayDenseAndFartherOnesGoToTheTable)
    {
        struct Case
        {
            uint32_t first;   // stored first (none when 0)
            uint32_t second;  // then this one
            bool dense;       // whether the second is in the dense vector
        };
        // The window reaches 1024 past the current vector size. An empty array takes index 1024
        // densely but not 1025. Once 1024 is stored the vector has 1025 slots, so the limit moves
        // to 1025 + 1024 = 2049, and 2050 goes to the table.
        const Case cases[] = {
            {0, 1024, true},
            {0, 1025, false},
            {1024, 2049, true},
            {1024, 2050, false},
        };
        for (const Case& c : cases)
        {
            ArrayObject* array = NewArray();
            if (c.first != 0)
            {
                ASSERT_TRUE(array->SetIndex(c.first, Value::Number(1)));
            }
            ASSERT_TRUE(array->SetIndex(c.second, Value::Number(2)));
            EXPECT_EQ(array->Elements().Count() > c.second, c.dense) << c.second;
            EXPECT_EQ(array->HasIndexKeys(), !c.dense) << c.second;
            // The length follows the highest index in both cases, wherever the element is kept.
            EXPECT_EQ(array->Length(), c.second + 1) << c.second;
            EXPECT_EQ(At(array, c.second), 2) << c.second;
        }
    }

    TEST_F(ArrayObjectTest, AnElementWithOtherAttributesMovesToTheTableForGood)
    {
        ArrayObject* array = NewArray({1, 2, 3});
        // A definition that names no attributes leaves those of the existing element unchanged, so
        // the element can stay dense.
        PropertyDescriptor valueOnly;
        valueOnly.value = Value::Number(5);
        valueOnly.hasValue = true;
        ASSERT_TRUE(array->DefineOwnProperty(Key("1").Get(), valueOnly));
        EXPECT_FALSE(array->HasIndexKeys());
        EXPECT_EQ(At(array, 1), 5);

        PropertyDescriptor readOnly;
        // Marking writable as present while its value stays false makes the element read-only. The
        // dense vector has no such elements, so this one moves to the table with its value 5 kept.
        readOnly.hasWritable = true;
        ASSERT_TRUE(array->DefineOwnProperty(Key("1").Get(), readOnly));
        EXPECT_TRUE(array->HasIndexKeys());
        // The vector keeps an empty slot at index 1, so element 2 does not shift. Reads of index 1
        // have to go on to the table.
        EXPECT_TRUE(array->Elements()[1].IsEmpty());
        EXPECT_EQ(At(array, 0), 1);
        EXPECT_EQ(At(array, 1), 5);
        EXPECT_EQ(At(array, 2), 3);
        EXPECT_EQ(KeysOf(array), (std::vector<std::string>{"0", "1", "2", "length"}));
        EXPECT_FALSE(array->SetIndex(1, Value::Number(9)));

        // Made writable again, it stays in the table.
        PropertyDescriptor writable;
        writable.hasWritable = writable.writable = true;
        ASSERT_TRUE(array->DefineOwnProperty(Key("1").Get(), writable));
        EXPECT_TRUE(array->Elements()[1].IsEmpty());
        EXPECT_TRUE(array->SetIndex(1, Value::Number(9)));
        EXPECT_EQ(At(array, 1), 9);
    }

    TEST_F(ArrayObjectTest, DeletingTheLastElementTrimsTheVectorButNotTheLength)
    {
        ArrayObject* array = NewArray({1, 2, 3});
        // Deleting index 1 only opens a hole, since 2 still follows it. Deleting 2 then trims the
        // trailing slot and that hole as well, so the count falls from 3 to 1.
        EXPECT_TRUE(array->Delete(Key("1").Get()));
        EXPECT_TRUE(array->Delete(Key("2").Get()));
        EXPECT_EQ(array->Elements().Count(), 1u);
        EXPECT_EQ(array->Length(), 3u);
        EXPECT_FALSE(array->HasIndex(2));
        EXPECT_FALSE(array->Delete(runtime.WellKnownName(WellKnown::Length)));
    }

    TEST_F(ArrayObjectTest, LengthAcceptsOnlyExactUnsignedIntegers)
    {
        struct Case
        {
            Value value;
            const char* error;
            uint32_t length;
        };
        // The largest length is 4294967295, or 2^32 - 1, and one more is refused. A string is
        // converted to a number first, so "2" shrinks the array. Refused values leave the length
        // at 3.
        const Case cases[] = {
            {Value::Number(1.5), "RangeError: Invalid array length", 3},
            {Value::Number(-1), "RangeError: Invalid array length", 3},
            {Value::Number(NAN), "RangeError: Invalid array length", 3},
            {Value::Number(4294967296.0), "RangeError: Invalid array length", 3},
            {Value(runtime.Intern(core::StringView("2"))), "", 2},
            {Value::Number(4294967295.0), "", 4294967295u},
        };
        for (const Case& c : cases)
        {
            ArrayObject* array = NewArray({1, 2, 3});
            EXPECT_EQ(ErrorOf([&] { DefineLength(array, c.value); }), c.error);
            EXPECT_EQ(array->Length(), c.length);
        }
    }

    TEST_F(ArrayObjectTest, ANonConfigurableElementStopsTheShrinkAndKeepsWhatLiesBelowIt)
    {
        ArrayObject* array = NewArray({0, 1, 2, 3, 4, 5, 6});
        PropertyDescriptor fixed;
        // Configurable is marked as present but left false, so the element can no longer be
        // deleted. Its value is not part of the definition and stays as it was.
        fixed.hasConfigurable = true;
        ASSERT_TRUE(array->DefineOwnProperty(Key("4").Get(), fixed));
        // Shrinking works down from the top: 6 and 5 are removed, 4 refuses, and the length
        // settles at 4 + 1 = 5 instead of 1. The partial shrink stays in place although the result
        // is false.
        EXPECT_FALSE(DefineLength(array, Value::Number(1)));
        EXPECT_EQ(array->Length(), 5u);
        for (uint32_t i = 0; i <= 4; ++i)
            EXPECT_EQ(At(array, i), static_cast<double>(i)) << i;
        for (uint32_t i = 5; i <= 6; ++i)
            EXPECT_FALSE(array->HasIndex(i)) << i;
        // Two blockers: the higher one decides.
        ASSERT_TRUE(array->DefineOwnProperty(Key("2").Get(), fixed));
        // Element 4 is met before element 2, so nothing is removed, and even the deletable element
        // 3 survives.
        EXPECT_FALSE(DefineLength(array, Value::Number(0)));
        EXPECT_EQ(array->Length(), 5u);
        EXPECT_EQ(At(array, 3), 3);
    }

    TEST_F(ArrayObjectTest, AReadOnlyLengthRefusesStoresBeyondIt)
    {
        ArrayObject* array = NewArray({1});
        PropertyDescriptor readOnly;
        readOnly.hasWritable = true;
        ASSERT_TRUE(array->DefineOwnProperty(runtime.WellKnownName(WellKnown::Length), readOnly));
        EXPECT_FALSE(array->LengthWritable());
        // Index 1 would raise the length from 1 to 2, which a read-only length forbids. Index 0
        // lies below the length, so storing there still works.
        EXPECT_FALSE(array->SetIndex(1, Value::Number(2)));
        EXPECT_FALSE(array->DefineIndex(1, Value::Number(2)));
        EXPECT_FALSE(array->SetLength(0));
        EXPECT_TRUE(array->SetIndex(0, Value::Number(3)));
        EXPECT_EQ(array->Length(), 1u);
        // Shrinking and freezing the length in one definition: both hold.
        ArrayObject* other = NewArray({1, 2, 3});
        PropertyDescriptor shrinkAndFreeze;
        shrinkAndFreeze.value = Value::Number(1);
        // Writable is present and false, next to a new value. The shrink from 3 to 1 must be
        // carried out before the length is frozen, or the freeze would block it.
        shrinkAndFreeze.hasValue = shrinkAndFreeze.hasWritable = true;
        EXPECT_TRUE(other->DefineOwnProperty(runtime.WellKnownName(WellKnown::Length), shrinkAndFreeze));
        EXPECT_EQ(other->Length(), 1u);
        EXPECT_FALSE(other->LengthWritable());
    }

    TEST_F(ArrayObjectTest, APrototypeSetterRunsForStoresButNotForPush)
    {
        int setterCalls = 0;
        CellRef setter = Function([&](const CallContext&) {
            ++setterCalls;
            return Value();
        });
        Fixed(FixedIntrinsic::ArrayPrototype)
            ->DefineOwnProperty(Key("0").Get(), PropertyDescriptor::Accessor(Value(), Value::FromCell(setter.Get()), 4));
        ArrayObject* stored = NewArray();
        // The store finds the inherited setter at index 0 and calls it. It reports success, yet no
        // own element is created, so the length stays 0.
        EXPECT_TRUE(stored->SetIndex(0, Value::Number(1)));
        EXPECT_EQ(setterCalls, 1);
        EXPECT_EQ(stored->Length(), 0u);
        ArrayObject* pushed = NewArray();
        // Push creates an own element without consulting the prototype, so the setter count does
        // not move.
        pushed->Push(Value::Number(1));
        EXPECT_EQ(setterCalls, 1);
        EXPECT_EQ(At(pushed, 0), 1);
        // Bulk appends refuse while a prototype may hold indexes.
        const Value values[] = {Value::Number(2), Value::Number(3)};
        EXPECT_FALSE(pushed->TryAppend(values, 2));
        EXPECT_EQ(pushed->Length(), 1u);
    }

    TEST_F(ArrayObjectTest, OwnKeysMergeDenseAndTableIndexesBeforeLengthAndNames)
    {
        ArrayObject* array = NewArray({0, 1, 2});
        PropertyDescriptor readOnly;
        readOnly.hasWritable = true;
        ASSERT_TRUE(array->DefineOwnProperty(Key("1").Get(), readOnly));
        Put(array, "x", Value::Number(1));
        array->DefineOwnProperty(runtime.WellKnownName(WellKnown::SymbolIterator),
                                 PropertyDescriptor::Data(Value(), PropertyAttribute::Default));
        // Index 1 sits in the table but is listed between its dense neighbours. After the indexes
        // come length, then other names, then symbols.
        EXPECT_EQ(KeysOf(array), (std::vector<std::string>{"0", "1", "2", "length", "x", "Symbol.iterator"}));
        const Value values[] = {Value::Number(3), Value::Number(4)};
        // An array with index keys in its table refuses a bulk append. The plain array below has
        // none, so it grows from 1 to 3 elements.
        EXPECT_FALSE(array->TryAppend(values, 2));
        ArrayObject* plain = NewArray({1});
        EXPECT_TRUE(plain->TryAppend(values, 2));
        EXPECT_EQ(plain->Length(), 3u);
        EXPECT_EQ(At(plain, 2), 4);
    }

    TEST_F(ArrayObjectTest, LeadingKeysStopBeforeTheElementPastTheLimit)
    {
        // 0 and 2 are dense, 1 lives in the table (read-only), 3 is dense again.
        ArrayObject* array = NewArray({0, 1, 2, 3});
        PropertyDescriptor readOnly;
        readOnly.hasWritable = true;
        ASSERT_TRUE(array->DefineOwnProperty(Key("1").Get(), readOnly));
        Put(array, "x", Value::Number(1));
        // Each call starts with an empty key list, so the results for different limits do not add
        // up.
        const auto leading = [&](uint64_t limit) {
            StringArray keys;
            array->LeadingOwnPropertyKeys(keys, limit);
            std::vector<std::string> texts;
            for (const StringRef& key : keys)
                texts.push_back(key->ToUtf8().Data());
            return texts;
        };
        EXPECT_EQ(leading(0), (std::vector<std::string>{}));
        // The table's index keys below the dense element that ends the list come before the stop.
        EXPECT_EQ(leading(1), (std::vector<std::string>{"0", "1"}));
        // The limit counts dense elements only. Here 0 and 2 use it up and the list stops before
        // 3, with table key 1 added on the way. A limit of 3 covers all dense elements, so length
        // and names follow too.
        EXPECT_EQ(leading(2), (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(leading(3), (std::vector<std::string>{"0", "1", "2", "3", "length", "x"}));
        EXPECT_EQ(leading(UINT64_MAX), KeysOf(array));
    }

    TEST_F(ArrayObjectTest, AnArrayHoldingItselfIsCollected)
    {
        ArrayObject* array = NewArray();
        array->Push(Value::FromCell(array));
        // The array's reference to itself remains after this, so dropping the outside reference
        // does not free it and the cycle collector has to. The raw pointer must not be used after
        // the collection.
        m_held.clear();
        EXPECT_EQ(runtime.GetHeap().CollectCycles(), 1u);
    }

    TEST_F(ArrayObjectTest, RuntimeMadeArraysComeFromTheRealmAndThePool)
    {
        CellRef array = runtime.NewArray();
        EXPECT_EQ(array.As<Object>()->Prototype(), Fixed(FixedIntrinsic::ArrayPrototype));
        // The size class is the object's size in units, rounded up: adding one unit less one
        // before dividing makes a partly filled unit count as whole.
        EXPECT_EQ(array.As<Object>()->SizeClass(), (sizeof(ArrayObject) + Heap::SizeClassUnit - 1) / Heap::SizeClassUnit);
        EXPECT_EQ(array.As<Object>()->Kind(), ObjectKind::Array);
        // The length is read from the field; no element needs to exist.
        array.As<ArrayObject>()->SetLength(4000000000u);
        // 4000000000 is beyond the signed 32-bit range, so this also shows that the length is
        // treated as unsigned on its way to a double.
        EXPECT_EQ(LengthOfArrayLike(&runtime, array.As<Object>()), 4000000000.0);
        Object* plain = runtime.GetHeap().NewPlainObject(&runtime, nullptr);
        CellRef holdPlain(plain);
        EXPECT_EQ(plain->SizeClass(), (sizeof(Object) + Heap::SizeClassUnit - 1) / Heap::SizeClassUnit);
    }
    }
}
