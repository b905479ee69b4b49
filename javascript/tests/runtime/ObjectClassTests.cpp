/*
 * Checks the wrapper objects for primitives, a date object, the write to an object's first
 * property, and the hash of values used as Map and Set keys. The string wrapper tests share a
 * fixture with one wrapper around "ab", whose characters and length appear as own properties
 * though its property table stores none of them. They compare what key listing, lookup,
 * definition, assignment and deletion report with the count of stored properties. The hash tests
 * ask that equal values hash alike, then that numbers and BigInts chosen to collide under a
 * simpler hash spread out.
 */
#include "javascript/runtime/ObjectClasses.h"

#include "core/tests/MixCollisions.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace javascript
{
    namespace object_class_tests
    {
    class StringWrapperTest : public ::testing::Test
    {
    protected:
        StringWrapperTest()
        {
            Value text(runtime.StringFromUtf8(core::StringView("ab")));
            wrapper = CellRef(runtime.GetHeap().NewCell<PrimitiveObject>(&runtime, nullptr, text));
        }
        // Returns a plain pointer; the fixture's wrapper reference is what keeps the object alive
        // through the test.
        PrimitiveObject* W() const { return wrapper.As<PrimitiveObject>(); }
        PrimitiveString* Key(const char* name)
        {
            // The fixture holds a reference to each key, so the raw pointer returned stays valid
            // until the test ends, even when the vector grows.
            m_keys.push_back(runtime.Intern(core::StringView(name)));
            return m_keys.back().Get();
        }
        // Copies the own keys out as UTF-8 text in the order the object lists them, so a test
        // checks order as well as membership.
        std::vector<std::string> Keys()
        {
            StringArray keys;
            W()->OwnPropertyKeys(keys);
            std::vector<std::string> names;
            for (const StringRef& key : keys)
                names.push_back(key->ToUtf8().Data());
            return names;
        }

        // Declared first and so destroyed last: the wrapper and key references below are released
        // while the runtime still exists.
        Runtime runtime;
        CellRef wrapper;
        std::vector<StringRef> m_keys;
    };

    TEST_F(StringWrapperTest, KeysAndDescriptors)
    {
        EXPECT_EQ(W()->Kind(), ObjectKind::StringWrapper);
        EXPECT_EQ(W()->GetShape(), runtime.GetRootShape(RootShape::StringWrapper));
        EXPECT_EQ(Keys(), (std::vector<std::string>{"0", "1", "length"}));
        W()->Set(Key("x"), Value::Number(1));
        W()->Set(Key("5"), Value::Number(1));
        // "5" lies past the two characters but is still an index, so it is listed before "length"
        // and before "x", which was added earlier.
        EXPECT_EQ(Keys(), (std::vector<std::string>{"0", "1", "5", "length", "x"}));

        PropertyDescriptor d;
        ASSERT_TRUE(W()->GetOwnProperty(Key("1"), d));
        EXPECT_EQ(d.value.AsString()->ToUtf8(), core::String("b"));
        // A character is enumerable but neither writable nor configurable; "length", checked
        // below, has no attribute at all.
        EXPECT_EQ(d.AttributeBits(), PropertyAttribute::Enumerable);
        EXPECT_FALSE(W()->GetOwnProperty(Key("2"), d));
        ASSERT_TRUE(W()->GetOwnProperty(Key("length"), d));
        EXPECT_EQ(d.value.AsNumber(), 2);
        EXPECT_EQ(d.AttributeBits(), 0);
        EXPECT_TRUE(W()->MayHaveIndexedProperties());
        Value element;
        W()->GetIndex(element, 0);
        // Compares pointers, not text: the element must be the very string the runtime hands out
        // for that character.
        EXPECT_EQ(element.AsString(), runtime.CharacterString(u'a').Get());
    }

    TEST_F(StringWrapperTest, FixedPropertiesResistChange)
    {
        EXPECT_FALSE(W()->Delete(Key("0")));
        W()->Set(Key("added"), Value::Number(1));
        // This deletion also matters to the count below, which is zero only if "added" has left
        // the table.
        EXPECT_TRUE(W()->Delete(Key("added")));

        PropertyDescriptor same;
        same.value = Value(runtime.CharacterString(u'a'));
        // Only the value is marked present, so the definition asks for no attribute change and
        // succeeds because the value matches the character already there.
        same.hasValue = true;
        EXPECT_TRUE(W()->DefineOwnProperty(Key("0"), same));
        EXPECT_EQ(W()->PropertyCount(), 0u);  // nothing stored
        PropertyDescriptor other;
        other.value = Value(runtime.CharacterString(u'z'));
        other.hasValue = true;
        EXPECT_FALSE(W()->DefineOwnProperty(Key("0"), other));

        EXPECT_FALSE(W()->Set(Key("1"), Value::Number(3)));
        EXPECT_FALSE(W()->Set(Key("length"), Value::Number(3)));
        EXPECT_TRUE(W()->Set(Key("2"), Value::Number(3)));  // past the end: an ordinary property
        // The one stored property is "2"; the refused writes to "1" and "length" left nothing in
        // the table.
        EXPECT_EQ(W()->PropertyCount(), 1u);
    }

    TEST(JavaScriptObjectClasses, OtherWrappersAreOrdinary)
    {
        Runtime runtime;
        // One class serves each primitive type, and the kind follows from the value passed in: a
        // number here, a boolean below.
        CellRef number(runtime.GetHeap().NewCell<PrimitiveObject>(&runtime, nullptr, Value::Number(1)));
        CellRef flag(runtime.GetHeap().NewCell<PrimitiveObject>(&runtime, nullptr, Value::Boolean(true)));
        EXPECT_EQ(number.As<Object>()->Kind(), ObjectKind::NumberWrapper);
        EXPECT_EQ(flag.As<Object>()->Kind(), ObjectKind::BooleanWrapper);
        EXPECT_FALSE(number.As<Object>()->HasExoticKeys());
        StringArray keys;
        number.As<Object>()->OwnPropertyKeys(keys);
        EXPECT_EQ(keys.Count(), 0u);
        EXPECT_EQ(number.As<Object>()->ClassName(), core::StringView("Number"));

        CellRef date(runtime.GetHeap().NewCell<DateObject>(&runtime, nullptr));
        EXPECT_TRUE(std::isnan(date.As<DateObject>()->TimeValue()));
        EXPECT_EQ(date.As<Object>()->ClassName(), core::StringView("Date"));

        // A first entry that is writable takes a new value without lookup.
        CellRef regexpLike(Object::New(&runtime, nullptr));
        // The object starts empty, so this property takes position 0, the one
        // SetFirstPropertyIfWritable writes to.
        regexpLike.As<Object>()->DefineDataProperty(core::StringView("lastIndex"), Value(), PropertyAttribute::Writable);
        EXPECT_TRUE(regexpLike.As<Object>()->SetFirstPropertyIfWritable(Value::Number(4)));
        EXPECT_EQ(regexpLike.As<Object>()->PropertyAt(0).value.AsNumber(), 4);
        // Defining the same name again without Writable makes the next call return false instead
        // of storing 5.
        regexpLike.As<Object>()->DefineDataProperty(core::StringView("lastIndex"), Value(), 0);
        EXPECT_FALSE(regexpLike.As<Object>()->SetFirstPropertyIfWritable(Value::Number(5)));
    }

    TEST(JavaScriptObjectClasses, HashValueFollowsSameValueZero)
    {
        // The two zeros differ in their bits but are the same key under SameValueZero, so they
        // must share a hash; the same goes for NaNs of either sign.
        EXPECT_EQ(HashValue(Value::Number(0.0)), HashValue(Value::Number(-0.0)));
        EXPECT_EQ(HashValue(Value::Number(NAN)), 0x7ff80000u);
        EXPECT_EQ(HashValue(Value::Number(-NAN)), 0x7ff80000u);
        EXPECT_NE(HashValue(Value::Number(1)), HashValue(Value::Number(2)));
        EXPECT_EQ(HashValue(Value()), 0u);
        EXPECT_EQ(HashValue(Value::Null()), 1u);
        EXPECT_EQ(HashValue(Value::Boolean(false)), 2u);
        EXPECT_EQ(HashValue(Value::Boolean(true)), 3u);
        Value a(NewStringFromUtf8(core::StringView("same")));
        Value b(NewStringFromUtf8(core::StringView("same")));
        // Confirms there are two separate string records, so the equal hashes below can come only
        // from their contents.
        EXPECT_NE(a.AsString(), b.AsString());
        EXPECT_EQ(HashValue(a), HashValue(b));
        Value big1(BigIntRef(new PrimitiveBigInt(core::BigUnsigned(77), true)));
        Value big2(BigIntRef(new PrimitiveBigInt(core::BigUnsigned(77), true)));
        Value big3(BigIntRef(new PrimitiveBigInt(core::BigUnsigned(77), false)));
        EXPECT_EQ(HashValue(big1), HashValue(big2));
        EXPECT_NE(HashValue(big1), HashValue(big3));
    }

    // 2^12 numbers, and as many BigInts, of one hash under the unkeyed schemes Map and Set once
    // used (an invertible mix of a number's bits; a BigInt's sign, bit length and lowest limb),
    // as a page could make them: under the keyed hash they spread, so that a table probing on the
    // low bits no longer walks one run of all of them. Among 4096 random 32-bit hashes two agree
    // with a chance of about 1 in 500; the bound lets through a few.
    TEST(JavaScriptObjectClasses, NumbersAndBigIntsOfOneUnkeyedHashSpread)
    {
        const std::vector<double> numbers = mix_collisions::NumbersOfOneMixedHash(4096);
        // A set keeps distinct hashes only, so each repeat leaves it one short of the number of
        // inputs: 4096 inputs must give at least 4092 entries.
        std::set<uint32_t> keyed;
        for (const double number : numbers)
        {
            uint64_t bits;
            std::memcpy(&bits, &number, sizeof bits);
            // Proves the inputs really collide under the unkeyed mix; without this the spread
            // checked below would show nothing.
            ASSERT_EQ(static_cast<uint32_t>(mix_collisions::Mix(bits)), 0x5bd1e995u) << number;
            keyed.insert(static_cast<uint32_t>(HashValue(Value::Number(number))));
        }
        EXPECT_GE(keyed.size(), numbers.size() - 4);

        // 2^100 + k * 2^64: one bit length and one lowest limb.
        keyed.clear();
        std::vector<Value> bigs;
        for (uint64_t k = 0; k < 4096; ++k)
        {
            // With k below 4096 the upper limb stays between 2^36 and 2^37, so each value has 101
            // bits and a lowest limb of zero.
            const uint64_t limbs[2] = {0, (uint64_t(1) << 36) + k};
            uint8_t bytes[sizeof limbs];
            std::memcpy(bytes, limbs, sizeof limbs);
            bigs.emplace_back(BigIntRef(new PrimitiveBigInt(core::BigIntegerFromBytes(bytes, sizeof bytes), false)));
            keyed.insert(static_cast<uint32_t>(HashValue(bigs.back())));
        }
        EXPECT_GE(keyed.size(), bigs.size() - 4);
        // A value's hash follows its value, not its record.
        const uint64_t limbs[2] = {0, (uint64_t(1) << 36) + 5};
        uint8_t bytes[sizeof limbs];
        std::memcpy(bytes, limbs, sizeof limbs);
        const Value again(BigIntRef(new PrimitiveBigInt(core::BigIntegerFromBytes(bytes, sizeof bytes), false)));
        // Entry 5 was built from k = 5, the same number as this new record.
        EXPECT_EQ(HashValue(again), HashValue(bigs[5]));
    }
    }
}
