// The object record's layout: tables that start inside the object's own block
// and move out of line when they outgrow it, and accessors' setters kept in the
// side record beside their entries; then the same edges from script, through
// the interpreter's literals, constructors and property caches.

#include "core/AllocatorStatistics.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/tests/builtins/ScriptRealm.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace javascript
{
    namespace object_layout_tests
    {
    using javascript::testing::KeysOf;
    // A script run in a fresh realm, and the log it must leave.
    struct ScriptCase
    {
        const char* what;
        const char* source;
        const char* expected;
    };

    template <size_t N>
    void ExpectScriptLogs(const ScriptCase (&cases)[N])
    {
        for (const ScriptCase& c : cases)
        {
            testing::ScriptRealm realm;
            EXPECT_EQ(realm.Run(c.source), c.expected) << c.what;
        }
    }

    // A callable object that records the first argument of each call.
    class LayoutRecordingFunction final : public Object
    {
    public:
        explicit LayoutRecordingFunction(Runtime* runtime) : Object(runtime, nullptr)
        {
            SetKind(ObjectKind::Function);
        }
        bool IsCallable() override { return true; }
        void Call(Value& out, const Value&, const Value* arguments, uint64_t count) override
        {
            calls.push_back(count > 0 && arguments[0].IsNumber() ? arguments[0].AsNumber() : -1);
            out = Value();
        }
        std::vector<double> calls;
    };

    class ObjectLayoutTest : public ::testing::Test
    {
    protected:
        PrimitiveString* Key(const std::string& name)
        {
            m_keys.push_back(runtime.Intern(core::StringView(name.c_str())));
            return m_keys.back().Get();
        }
        static Object* O(const CellRef& ref) { return ref.As<Object>(); }
        double NumberAt(Object* object, const std::string& name)
        {
            Value value;
            object->Get(value, Key(name));
            return value.IsNumber() ? value.AsNumber() : -1;
        }
        CellRef NewRecorder() { return CellRef(runtime.GetHeap().NewCell<LayoutRecordingFunction>(&runtime)); }
        static PropertyDescriptor AccessorWithSetter(Object* setter)
        {
            return PropertyDescriptor::Accessor(Value(), Value::FromCell(setter),
                                                PropertyAttribute::Enumerable | PropertyAttribute::Configurable);
        }

        Runtime runtime;
        std::vector<StringRef> m_keys;
    };

    TEST_F(ObjectLayoutTest, InlineTablesSpillOutOfLineInOrder)
    {
        for (uint32_t hint : {1u, 3u, 7u, Object::InlineEntryLimit})
        {
            SCOPED_TRACE(hint);
            CellRef object(Object::New(&runtime, nullptr, hint));
            ASSERT_TRUE(O(object)->HasInlineEntries());
            const uint32_t room = O(object)->PropertyCapacity();
            EXPECT_GE(room, hint);
            std::vector<std::string> expected;
            for (uint32_t i = 0; i < room + 5; ++i)
            {
                expected.push_back("p" + std::to_string(i));
                O(object)->Set(Key(expected.back()), Value::Number(i));
                // The block holds exactly its room; the next property moves the table.
                EXPECT_EQ(O(object)->HasInlineEntries(), i + 1 <= room);
            }
            EXPECT_EQ(KeysOf(O(object)), expected);
            for (uint32_t i = 0; i < room + 5; ++i)
                EXPECT_EQ(NumberAt(O(object), expected[i]), i);
        }
        // No hint, or one past the limit, gives the plain record with no table yet.
        for (uint32_t hint : {0u, Object::InlineEntryLimit + 1})
        {
            CellRef object(Object::New(&runtime, nullptr, hint));
            EXPECT_FALSE(O(object)->HasInlineEntries());
            EXPECT_EQ(O(object)->PropertyCapacity(), 0u);
        }
    }

    TEST_F(ObjectLayoutTest, DeletingFromInlineSlotsKeepsOrderAndShape)
    {
        CellRef a(Object::New(&runtime, nullptr, 3));
        CellRef b(Object::New(&runtime, nullptr, 3));
        for (Object* o : {O(a), O(b)})
            for (const char* name : {"a", "b", "c"})
                o->Set(Key(name), Value::Number(name[0]));
        // Inline or not, objects built the same way share their shape.
        CellRef plain(Object::New(&runtime, nullptr));
        for (const char* name : {"a", "b", "c"})
            O(plain)->Set(Key(name), Value::Number(0));
        EXPECT_EQ(O(a)->GetShape(), O(b)->GetShape());
        EXPECT_EQ(O(a)->GetShape(), O(plain)->GetShape());

        EXPECT_TRUE(O(a)->Delete(Key("b")));
        EXPECT_TRUE(O(a)->HasInlineEntries());
        EXPECT_TRUE(O(a)->GetShape()->IsUnshared());
        O(a)->Set(Key("d"), Value::Number('d'));
        EXPECT_EQ(KeysOf(O(a)), (std::vector<std::string>{"a", "c", "d"}));
        EXPECT_EQ(NumberAt(O(a), "c"), 'c');
        EXPECT_EQ(NumberAt(O(a), "d"), 'd');
        EXPECT_EQ(KeysOf(O(b)), (std::vector<std::string>{"a", "b", "c"}));
    }

    // The attribute byte shares the value's padding: no value write, table move or redefinition
    // of the value may reach it, whatever the tag written and the attributes held.
    TEST_F(ObjectLayoutTest, AttributesBesideValuesSurviveEveryValueWrite)
    {
        CellRef cell(Object::New(&runtime, nullptr));
        const Value values[] = {Value(), Value::Null(), Value::Boolean(true), Value::Number(-0.5),
                                Value::FromString(Key("text")), Value::FromCell(O(cell))};
        for (uint8_t attributes = 0; attributes <= PropertyAttribute::Default; ++attributes)
            for (uint32_t hint : {0u, 2u})
            {
                SCOPED_TRACE(std::to_string(attributes) + " hint " + std::to_string(hint));
                CellRef object(Object::New(&runtime, nullptr, hint));
                O(object)->SetOwnProperty(Key("held"), PropertyDescriptor::Data(Value::Number(1), attributes));
                for (const Value& value : values)
                {
                    O(object)->SetPropertyValueAt(0, value);
                    // Enough neighbours to move the table out of line and through several blocks.
                    O(object)->Set(Key("n" + std::to_string(O(object)->PropertyCount())), value);
                    PropertyDescriptor out;
                    ASSERT_TRUE(O(object)->GetOwnProperty(Key("held"), out));
                    EXPECT_EQ(out.AttributeBits(), attributes);
                    EXPECT_TRUE(SameValue(out.value, value));
                }
                if ((attributes & PropertyAttribute::Writable) != 0)
                {
                    PropertyDescriptor valueOnly;
                    valueOnly.hasValue = true;
                    valueOnly.value = Value::FromString(Key("again"));
                    ASSERT_TRUE(O(object)->DefineOwnProperty(Key("held"), valueOnly));
                    EXPECT_EQ(O(object)->PropertyAt(0).attributes, attributes);
                }
                for (uint32_t i = 1; i < O(object)->PropertyCount(); ++i)
                    EXPECT_EQ(O(object)->PropertyAt(i).attributes, PropertyAttribute::Default);
            }
    }

    // Each entry keeps its key in the tail padding of its value: every value write, every move of
    // the table (growth, removal) and every attribute change must leave the keys whole and counted.
    TEST_F(ObjectLayoutTest, KeysBesideValuesSurviveWritesMovesAndRemovals)
    {
        const Value values[] = {Value(), Value::Null(), Value::Boolean(true), Value::Number(-0.5),
                                Value::Number(1e300), Value::FromString(Key("text"))};
        for (uint32_t hint : {0u, 2u, 5u})
        {
            SCOPED_TRACE(hint);
            CellRef object(Object::New(&runtime, nullptr, hint));
            // Symbols: fresh strings whose counts only the table and this test hold.
            std::vector<StringRef> keys;
            for (int i = 0; i < 12; ++i)
            {
                keys.push_back(PrimitiveString::NewSymbol(u"k", 1, true));
                O(object)->SetOwnProperty(keys.back().Get(), PropertyDescriptor::Data(Value::Number(i), PropertyAttribute::Default));
            }
            for (uint32_t i = 0; i < O(object)->PropertyCount(); ++i)
                for (const Value& value : values)
                {
                    O(object)->SetPropertyValueAt(i, value);
                    ASSERT_EQ(O(object)->PropertyAt(i).Key(), keys[i].Get());
                    EXPECT_EQ(O(object)->PropertyAt(i).attributes, PropertyAttribute::Default);
                }
            // A non-writable, then an accessor, in the middle.
            O(object)->SetOwnProperty(keys[4].Get(), PropertyDescriptor::Data(Value::Number(4), PropertyAttribute::Enumerable));
            O(object)->SetOwnProperty(keys[5].Get(), PropertyDescriptor::Accessor(Value(), Value(), PropertyAttribute::Configurable));
            EXPECT_EQ(O(object)->PropertyAt(4).Key(), keys[4].Get());
            EXPECT_EQ(O(object)->PropertyAt(5).Key(), keys[5].Get());
            // Removals shift the later entries down, each key with its own value.
            for (int removed : {0, 6, 10})
                ASSERT_TRUE(O(object)->Delete(keys[removed].Get()));
            // The object's shape is unshared by now and names no key: each count left is this
            // test's, and the table's for the keys it still has.
            for (int removed : {0, 6, 10})
                EXPECT_EQ(keys[removed]->Count(), 1);
            const int left[] = {1, 2, 3, 4, 5, 7, 8, 9, 11};
            for (int kept : left)
                EXPECT_EQ(keys[kept]->Count(), 2);
            ASSERT_EQ(O(object)->PropertyCount(), 9u);
            for (uint32_t i = 0; i < 9; ++i)
            {
                EXPECT_EQ(O(object)->PropertyAt(i).Key(), keys[left[i]].Get());
                EXPECT_EQ(O(object)->FindProperty(keys[left[i]].Get()), int64_t(i));
            }
            PropertyDescriptor out;
            ASSERT_TRUE(O(object)->GetOwnProperty(keys[4].Get(), out));
            EXPECT_EQ(out.AttributeBits(), PropertyAttribute::Enumerable);
            EXPECT_EQ(out.value.AsNumber(), 4);
            ASSERT_TRUE(O(object)->GetOwnProperty(keys[5].Get(), out));
            EXPECT_TRUE(out.IsAccessor());
            object = CellRef();
            for (const StringRef& key : keys)
                EXPECT_EQ(key->Count(), 1);
        }
    }

    // A table large enough for a key index finds each key where it is, and no key it lost, through
    // removals from the front (which move the start), the middle and the back, additions that grow
    // the index, and keys taken off and put back; checked against a plain list after every step.
    TEST_F(ObjectLayoutTest, AnIndexedTableFindsEveryKeyThroughRemovalsAndAdditions)
    {
        constexpr int KeyCount = 300;
        std::vector<PrimitiveString*> keys;
        for (int i = 0; i < KeyCount; ++i)
            keys.push_back(Key("key" + std::to_string(i)));
        CellRef object(Object::New(&runtime, nullptr));
        std::vector<PrimitiveString*> model;
        auto check = [&](const char* step) {
            ASSERT_EQ(O(object)->PropertyCount(), model.size()) << step;
            for (uint32_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(O(object)->FindProperty(model[i]), int64_t(i)) << step << " " << i;
            for (PrimitiveString* key : keys)
            {
                if (std::find(model.begin(), model.end(), key) == model.end())
                {
                    ASSERT_EQ(O(object)->FindProperty(key), -1) << step;
                }
            }
        };
        auto add = [&](int i) {
            O(object)->SetOwnProperty(keys[i], PropertyDescriptor::Data(Value::Number(i), PropertyAttribute::Default));
            model.push_back(keys[i]);
        };
        auto remove = [&](uint32_t position) {
            ASSERT_TRUE(O(object)->Delete(model[position]));
            model.erase(model.begin() + position);
        };
        for (int i = 0; i < KeyCount / 2; ++i)
            add(i);
        check("first half");
        for (int step = 0; step < 40; ++step)
            remove(0);
        check("front");
        for (uint32_t step = 0; step < 40; ++step)
            remove(static_cast<uint32_t>(model.size() / 3));
        check("middle");
        for (int step = 0; step < 20; ++step)
            remove(static_cast<uint32_t>(model.size() - 1));
        check("back");
        for (int i = KeyCount / 2; i < KeyCount; ++i)
            add(i);
        check("second half");
        // Every other key off, then back at the end in the other order.
        std::vector<int> taken;
        for (uint32_t position = 0; position < model.size(); ++position)
        {
            for (int i = 0; i < KeyCount; ++i)
                if (keys[i] == model[position])
                    taken.push_back(i);
            remove(position);
        }
        check("every other");
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            add(*it);
        check("put back");
        for (uint32_t i = 0; i < model.size(); ++i)
            EXPECT_EQ(O(object)->PropertyAt(i).Key(), model[i]);
        Value value;
        O(object)->Get(value, keys[KeyCount - 1]);
        EXPECT_EQ(value.AsNumber(), KeyCount - 1);
    }

    // A trimmed table holds what it had and no more room: every key where it was with its value,
    // attributes and setter, found through the index; then it grows again for what comes after.
    // Tables of each kind of block: pooled, past the pools, and one in the object's own block.
    TEST_F(ObjectLayoutTest, ATrimmedTableKeepsItsPropertiesAndGrowsAgain)
    {
        CellRef setter = NewRecorder();
        for (uint32_t count : {3u, 20u, 100u})
        {
            SCOPED_TRACE(count);
            CellRef object(Object::New(&runtime, nullptr));
            for (uint32_t i = 0; i < count; ++i)
            {
                const std::string name = "p" + std::to_string(i);
                if (i % 7 == 3)
                    O(object)->SetOwnProperty(Key(name), AccessorWithSetter(O(setter)));
                else
                    O(object)->SetOwnProperty(Key(name), PropertyDescriptor::Data(Value::Number(i), PropertyAttribute::Default));
            }
            ASSERT_GT(O(object)->PropertyCapacity(), count);
            O(object)->TrimProperties();
            EXPECT_EQ(O(object)->PropertyCapacity(), count);
            auto check = [&](uint32_t upTo) {
                for (uint32_t i = 0; i < upTo; ++i)
                {
                    PrimitiveString* key = Key("p" + std::to_string(i));
                    ASSERT_EQ(O(object)->FindProperty(key), int64_t(i));
                    PropertyDescriptor out;
                    ASSERT_TRUE(O(object)->GetOwnProperty(key, out));
                    if (i % 7 == 3 && i < count)
                        EXPECT_TRUE(out.setter.IsObject() && out.setter.AsCell() == setter.Get());
                    else
                        EXPECT_EQ(out.value.AsNumber(), double(i));
                }
                EXPECT_EQ(O(object)->FindProperty(Key("missing")), -1);
            };
            check(count);
            for (uint32_t i = count; i < count * 2; ++i)
                O(object)->SetOwnProperty(Key("p" + std::to_string(i)), PropertyDescriptor::Data(Value::Number(i), PropertyAttribute::Default));
            check(count * 2);
            // p3 is an accessor where it came before the trim, a data property after.
            ASSERT_TRUE(O(object)->Set(Key("p3"), Value::Number(5)));
            const std::vector<double>& calls = setter.As<LayoutRecordingFunction>()->calls;
            if (count > 3)
            {
                ASSERT_FALSE(calls.empty());
                EXPECT_EQ(calls.back(), 5);
            }
            else
            {
                EXPECT_EQ(NumberAt(O(object), "p3"), 5);
            }
        }
        // A table still in the object's block keeps its place.
        CellRef small(Object::New(&runtime, nullptr, 4));
        O(small)->SetOwnProperty(Key("a"), PropertyDescriptor::Data(Value::Number(1), PropertyAttribute::Default));
        ASSERT_TRUE(O(small)->HasInlineEntries());
        O(small)->TrimProperties();
        EXPECT_TRUE(O(small)->HasInlineEntries());
        EXPECT_EQ(NumberAt(O(small), "a"), 1);
    }

    // An out-of-line table's block goes back to the pool of the class its capacity fills, for
    // every capacity a pooled table can have, and a table past the pools to the general heap.
    TEST_F(ObjectLayoutTest, OutOfLineTablesReturnToThePoolTheyCameFrom)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "In the checked heap freed blocks go to the program's heap at once.";
        Heap& heap = runtime.GetHeap();
        for (uint32_t wanted = 1; wanted <= 50; ++wanted)
        {
            SCOPED_TRACE(wanted);
            CellRef object(Object::New(&runtime, nullptr));
            O(object)->ReserveProperties(wanted);
            const uint64_t bytes = uint64_t(O(object)->PropertyCapacity()) * sizeof(PropertyEntry);
            EXPECT_GE(O(object)->PropertyCapacity(), wanted);
            const uint64_t units = (bytes + Heap::SizeClassUnit - 1) / Heap::SizeClassUnit;
            if (units > Heap::SizeClassCount)
            {
                EXPECT_EQ(O(object)->PropertyCapacity(), wanted);
                continue;
            }
            // The block holds no more whole entries than the capacity says.
            EXPECT_LT(units * Heap::SizeClassUnit, bytes + sizeof(PropertyEntry));
            const uint8_t sizeClass = static_cast<uint8_t>(units);
            // The object's own block joins its class's list too.
            const uint64_t before = heap.FreeListLength(sizeClass) + (O(object)->SizeClass() == sizeClass ? 1 : 0);
            object = CellRef();
            EXPECT_EQ(heap.FreeListLength(sizeClass), before + 1);
        }
    }

    // A table of its own may be the very block that follows its object's (a freed neighbour): it is
    // still not the object's inline table, and goes back to its pool when the object goes.
    TEST_F(ObjectLayoutTest, ATableInTheBlockAfterItsObjectIsStillItsOwn)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "In the checked heap freed blocks go to the program's heap at once.";
        Heap& heap = runtime.GetHeap();
        // The shapes of a, b, c made first, so that giving the object its properties takes no block
        // but its table's.
        CellRef shaped(Object::New(&runtime, nullptr));
        for (const char* name : {"a", "b", "c"})
            O(shaped)->Set(Key(name), Value::Number(0));
        // Two plain objects whose blocks lie one after the other.
        std::vector<CellRef> objects;
        Object* low = nullptr;
        size_t high = 0;
        // The record may be shorter than its block: neighbours lie a block apart.
        const uint64_t blockBytes = uint64_t(O(shaped)->SizeClass()) * Heap::SizeClassUnit;
        ASSERT_GE(blockBytes, sizeof(Object));
        for (size_t i = 0; i < 256 && low == nullptr; ++i)
        {
            objects.emplace_back(Object::New(&runtime, nullptr));
            const auto* made = reinterpret_cast<const unsigned char*>(O(objects.back()));
            for (size_t j = 0; j + 1 < objects.size() && low == nullptr; ++j)
            {
                const auto* other = reinterpret_cast<const unsigned char*>(O(objects[j]));
                if (other == made + blockBytes)
                    low = O(objects.back()), high = j;
                else if (made == other + blockBytes)
                    low = O(objects[j]), high = objects.size() - 1;
            }
        }
        ASSERT_NE(low, nullptr) << "no two objects' blocks lay side by side";
        ASSERT_EQ(low->SizeClass(), O(objects[high])->SizeClass());
        // The higher one goes, its block to the head of its pool, where the lower one's first table
        // (of its size) is taken from.
        const uint8_t objectClass = low->SizeClass();
        objects[high] = CellRef();
        heap.CollectCycles();
        // A first table of as many entries as a block of the object's class holds, taken from there.
        low->ReserveProperties(static_cast<uint32_t>(uint64_t(objectClass) * Heap::SizeClassUnit / sizeof(PropertyEntry)));
        for (const char* name : {"a", "b", "c"})
            low->Set(Key(name), Value::Number(1));
        const uint64_t units =
            (uint64_t(low->PropertyCapacity()) * sizeof(PropertyEntry) + Heap::SizeClassUnit - 1) / Heap::SizeClassUnit;
        ASSERT_EQ(units, objectClass) << "the first table is not of the object's size: the case cannot be shown";
        ASSERT_EQ(reinterpret_cast<const unsigned char*>(&low->PropertyAt(0)),
                  reinterpret_cast<const unsigned char*>(low) + blockBytes);
        EXPECT_FALSE(low->HasInlineEntries());
        EXPECT_EQ(NumberAt(low, "b"), 1);
        // Its going gives back both blocks: the object's and its table's.
        const uint64_t before = heap.FreeListLength(objectClass);
        for (CellRef& object : objects)
            if (object.Get() == low)
                object = CellRef();
        heap.CollectCycles();
        EXPECT_EQ(heap.FreeListLength(objectClass), before + 2);
    }

    // A trim lets the key index of a large table go (most of a window's prototypes are never
    // searched): the next search makes it again, and removals at the front and in the middle and
    // additions after the trim leave every key found where it now is.
    TEST_F(ObjectLayoutTest, ATrimmedLargeTableFindsEveryKeyThroughRemovalsAndAdditions)
    {
        constexpr uint32_t Count = 40;
        CellRef object(Object::New(&runtime, nullptr));
        std::vector<std::string> names;
        for (uint32_t i = 0; i < Count; ++i)
        {
            names.push_back("k" + std::to_string(i));
            O(object)->SetOwnProperty(Key(names.back()), PropertyDescriptor::Data(Value::Number(i), PropertyAttribute::Default));
        }
        ASSERT_EQ(O(object)->FindProperty(Key("k39")), 39);
        O(object)->TrimProperties();
        auto expectAll = [&] {
            for (uint32_t i = 0; i < names.size(); ++i)
                ASSERT_EQ(O(object)->FindProperty(Key(names[i])), int64_t(i)) << names[i];
            EXPECT_EQ(O(object)->FindProperty(Key("missing")), -1);
        };
        ASSERT_TRUE(O(object)->Delete(Key("k0")));
        names.erase(names.begin());
        expectAll();
        O(object)->TrimProperties();
        ASSERT_TRUE(O(object)->Delete(Key("k20")));
        names.erase(names.begin() + 19);
        O(object)->SetOwnProperty(Key("late"), PropertyDescriptor::Data(Value::Number(1), PropertyAttribute::Default));
        names.push_back("late");
        expectAll();
    }

    TEST_F(ObjectLayoutTest, SettersFollowTheirEntries)
    {
        CellRef first = NewRecorder();
        CellRef second = NewRecorder();
        CellRef object(Object::New(&runtime, nullptr, 2));
        O(object)->Set(Key("a"), Value::Number(1));
        O(object)->SetOwnProperty(Key("s"), AccessorWithSetter(O(first)));
        O(object)->Set(Key("b"), Value::Number(2));
        O(object)->SetOwnProperty(Key("t"), AccessorWithSetter(O(second)));
        // Past the inline room: the setters move with the table.
        for (int i = 0; i < 6; ++i)
            O(object)->Set(Key("x" + std::to_string(i)), Value::Number(i));
        EXPECT_FALSE(O(object)->HasInlineEntries());

        // A removal below both accessors shifts their entries and setters together.
        EXPECT_TRUE(O(object)->Delete(Key("a")));
        O(object)->Set(Key("s"), Value::Number(10));
        O(object)->Set(Key("t"), Value::Number(20));
        EXPECT_EQ(static_cast<LayoutRecordingFunction*>(O(first))->calls, std::vector<double>{10});
        EXPECT_EQ(static_cast<LayoutRecordingFunction*>(O(second))->calls, std::vector<double>{20});

        // Accessor to data drops the setter; data to accessor takes one.
        PropertyDescriptor data = PropertyDescriptor::Data(Value::Number(5), PropertyAttribute::Default);
        EXPECT_TRUE(O(object)->DefineOwnProperty(Key("s"), data));
        PropertyDescriptor seen;
        ASSERT_TRUE(O(object)->GetOwnProperty(Key("s"), seen));
        EXPECT_TRUE(seen.IsData());
        EXPECT_EQ(O(object)->SetterAt(static_cast<uint32_t>(O(object)->FindProperty(Key("s")))).Tag(),
                  ValueTag::Undefined);
        EXPECT_TRUE(O(object)->DefineOwnProperty(Key("b"), AccessorWithSetter(O(first))));
        ASSERT_TRUE(O(object)->GetOwnProperty(Key("b"), seen));
        EXPECT_TRUE(seen.IsAccessor());
        EXPECT_EQ(seen.setter.AsCell(), first.Get());
        EXPECT_EQ(seen.getter.Tag(), ValueTag::Undefined);
        ASSERT_TRUE(O(object)->GetOwnProperty(Key("t"), seen));
        EXPECT_EQ(seen.setter.AsCell(), second.Get());
        // A property appended after the accessors has no setter of its own.
        O(object)->Set(Key("late"), Value::Number(7));
        EXPECT_EQ(NumberAt(O(object), "late"), 7);
        EXPECT_EQ(O(object)->SetterAt(static_cast<uint32_t>(O(object)->FindProperty(Key("late")))).Tag(),
                  ValueTag::Undefined);
    }

    TEST_F(ObjectLayoutTest, CyclesThroughInlineSlotsAndSettersAreCollected)
    {
        {
            // Object and setter hold each other only through the side record.
            CellRef object(Object::New(&runtime, nullptr, 2));
            CellRef setter = NewRecorder();
            O(object)->SetOwnProperty(Key("s"), AccessorWithSetter(O(setter)));
            O(setter)->Set(Key("owner"), Value::FromCell(O(object)));
            // And an inline object that holds itself.
            CellRef self(Object::New(&runtime, nullptr, 1));
            O(self)->Set(Key("self"), Value::FromCell(O(self)));
        }
        EXPECT_EQ(runtime.GetHeap().CollectCycles(), 3u);
    }

    // Clear (the collector's and the teardown's) empties the table and takes the
    // one shape of emptied objects: no allocation per object, no stale positions.
    TEST_F(ObjectLayoutTest, ClearedObjectsShareTheEmptiedShape)
    {
        CellRef shared(Object::New(&runtime, nullptr, 2));
        CellRef twin(Object::New(&runtime, nullptr, 2));
        CellRef unshared(Object::New(&runtime, nullptr));
        for (Object* o : {O(shared), O(twin), O(unshared)})
        {
            o->Set(Key("a"), Value::Number(1));
            o->Set(Key("b"), Value::Number(2));
        }
        EXPECT_TRUE(O(unshared)->Delete(Key("a")));
        Shape* before = O(twin)->GetShape();
        Shape* own = O(unshared)->GetShape();
        const uint64_t version = own->Version();

        O(shared)->Clear();
        O(unshared)->Clear();
        EXPECT_EQ(O(shared)->GetShape(), runtime.GetRootShape(RootShape::Cleared));
        EXPECT_EQ(O(shared)->PropertyCount(), 0u);
        EXPECT_FALSE(O(shared)->HasInlineEntries());
        EXPECT_EQ(O(shared)->FindProperty(Key("a")), -1);
        // An unshared shape stays, one version on, so caches of it miss.
        EXPECT_EQ(O(unshared)->GetShape(), own);
        EXPECT_GT(own->Version(), version);
        // The twin keeps its layout; the emptied object can grow again.
        EXPECT_EQ(O(twin)->GetShape(), before);
        EXPECT_EQ(NumberAt(O(twin), "b"), 2);
        O(shared)->Set(Key("c"), Value::Number(3));
        EXPECT_EQ(NumberAt(O(shared), "c"), 3);
        EXPECT_EQ(O(shared)->GetShape()->Parent(), runtime.GetRootShape(RootShape::Cleared));
    }

    TEST(ObjectLayoutScriptTest, LiteralsConstructorsAndCachesAcrossTheLayout)
    {
        const ScriptCase cases[] = {
            {"constructed objects, then one spilling past its inline room",
             "function P(a) { this.a = a; this.b = a + 1; this.c = a + 2; }"
             "var s = 0; for (var i = 0; i < 50; i++) { var p = new P(i); s += p.a + p.b + p.c; }"
             "var q = new P(1); for (var k = 0; k < 30; k++) q['x' + k] = k;"
             "log = s + ' ' + Object.keys(q).length + ' ' + q.x29 + ' ' + q.c;",
             "3825 33 29 3"},
            {"a constructor whose instances outgrow the inline limit",
             "function Big() { for (var k = 0; k < 20; k++) this['f' + k] = k; }"
             "var last; for (var i = 0; i < 3; i++) last = new Big();"
             "log = Object.keys(last).join();",
             "f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13,f14,f15,f16,f17,f18,f19"},
            {"deleting from a literal's slots", "var o = {a: 1, b: 2, c: 3}; delete o.b; o.d = 4; log = JSON.stringify(o);",
             "{\"a\":1,\"c\":3,\"d\":4}"},
            {"freezing and sealing",
             "'use strict'; var o = {a: 1, b: 2}; Object.freeze(o); var r = '';"
             "try { o.a = 5; } catch (e) { r += e.constructor.name; }"
             "var s = Object.seal({x: 1}); s.x = 2; try { delete s.x; } catch (e) { r += '+' + e.constructor.name; }"
             "globalThis.log = r + ' ' + Object.isFrozen(o) + ' ' + o.a + ' ' + s.x;",
             "TypeError+TypeError true 1 2"},
            {"a prototype change", "var o = {a: 1}; Object.setPrototypeOf(o, {z: 9}); log = '' + (o.a + o.z);", "10"},
            {"getters and setters in a literal's slots",
             "var o = {_v: 1, get g() { return this._v * 2; }, set g(v) { this._v = v; }};"
             "for (var i = 0; i < 10; i++) o.g = i; log = '' + o.g;",
             "18"},
            {"a cached prototype setter after an earlier property is deleted",
             "var proto = {a: 1, set s(v) { this.seen = v; }, b: 2}; var o = Object.create(proto);"
             "for (var i = 0; i < 10; i++) o.s = i; delete proto.a;"
             "for (var i = 10; i < 20; i++) o.s = i; log = o.seen + ' ' + Object.keys(o);",
             "19 seen"},
            {"spread and accessors in one literal",
             "var o = {...{a: 1, b: 2}, get c() { return 3; }}; log = Object.keys(o) + ' ' + o.c;", "a,b,c 3"},
        };
        ExpectScriptLogs(cases);
    }
    }
}

namespace javascript
{
    namespace object_layout_tests
    {
    // Closures keep what few of them need (an arrow's captures, home objects,
    // class elements, run-time names) in a side record.
    TEST(ObjectLayoutScriptTest, ClosuresWithAndWithoutSideRecords)
    {
        const ScriptCase cases[] = {
            {"an arrow's captured this",
             "var o = {v: 7, m() { return [1, 2].map(x => this.v * x); }}; log = '' + o.m();", "7,14"},
            {"an arrow's captured new.target",
             "function F() { this.t = (() => new.target === F)(); } log = '' + new F().t;", "true"},
            {"a method's home object",
             "var base = {hi() { return 'b'; }}; var d = {__proto__: base, hi() { return super.hi() + 'd'; }};"
             "log = d.hi();",
             "bd"},
            {"class fields and private methods",
             "class C { #p = 3; x = 4; #m() { return this.#p; } get() { return this.#m() + this.x; } }"
             "log = '' + new C().get();",
             "7"},
            {"computed and accessor names",
             "var k = 'dyn'; var o = {[k]: function () {}, get [k + 'G']() { return 1; }};"
             "log = o.dyn.name + ' ' + Object.getOwnPropertyDescriptor(o, 'dynG').get.name;",
             "dyn get dynG"},
            {"plain closures keep their names",
             "function outer() { return function inner() {}; } log = outer().name + (function () {}).name.length;",
             "inner0"},
        };
        ExpectScriptLogs(cases);
    }

    // The edges a change to the property table or to private elements could break, from script.
    TEST(ObjectLayoutScriptTest, PropertyOrderPrototypesAndPrivateNames)
    {
        const ScriptCase cases[] = {
            {"deletion and re-addition move a key to the end",
             "var o = {a: 1, b: 2, c: 3}; delete o.a; o.a = 4; delete o.c; o.d = 5; o.c = 6;"
             "log = JSON.stringify(o) + ' ' + Object.keys(o);",
             "{\"b\":2,\"a\":4,\"d\":5,\"c\":6} b,a,d,c"},
            {"a large object made a dictionary and refilled",
             "var o = {}; for (var i = 0; i < 40; i++) o['p' + i] = i;"
             "for (var i = 0; i < 40; i += 2) delete o['p' + i];"
             "for (var i = 0; i < 4; i++) o['p' + i] = -i; var s = 0; for (var k in o) s += o[k];"
             "log = Object.keys(o).slice(0, 3) + '|' + Object.keys(o).slice(-4) + ' ' + s + ' ' + o.p39;",
             "p1,p3,p5|p37,p39,p0,p2 390 39"},
            {"integer keys first, then strings, then symbols, in order",
             "var s = Symbol('s'); var o = {b: 1, 2: 1, [s]: 1, a: 1, 1: 1}; delete o.b; o.b = 2;"
             "log = Reflect.ownKeys(o).map(String).join();",
             "1,2,a,b,Symbol(s)"},
            {"setPrototypeOf in a loop over objects of one shape",
             "var ps = [{w: 'p0'}, {w: 'p1'}, {w: 'p2'}]; var os = [];"
             "for (var i = 0; i < 30; i++) os.push({x: i, y: i});"
             "for (var i = 0; i < 30; i++) Object.setPrototypeOf(os[i], ps[i % 3]);"
             "var r = ''; for (var i = 0; i < 6; i++) r += os[i].w + os[i].x; log = r;",
             "p00p11p22p03p14p25"},
            {"a proxy as a prototype",
             "var seen = []; var p = new Proxy({}, {get(t, k, r) { seen.push(String(k)); return k === 'z' ? 26 : undefined; },"
             "has(t, k) { return k === 'z'; }});"
             "var o = Object.create(p); o.a = 1; log = o.a + ' ' + o.z + ' ' + ('z' in o) + ' ' + seen;",
             "1 26 true z"},
            {"__proto__ in a literal, and computed",
             "var base = {k: 'b'}; var o = {__proto__: base, a: 1}; var p = {__proto__: null, a: 1};"
             "var c = {['__proto__']: 2};"
             "log = o.k + Object.keys(o) + ' ' + Object.getPrototypeOf(p) + ' ' +"
             "(Object.getPrototypeOf(c) === Object.prototype) + c.__proto__ + Object.keys(c);",
             "ba null true2__proto__"},
            {"__proto__ as a shorthand or a method name is an own property",
             "(function () { var __proto__ = 5; var d = {__proto__}; var m = {__proto__() { return 'm'; }};"
             "log = Object.keys(d).length + ' ' + d.hasOwnProperty('__proto__') + ' ' + d.__proto__ + ' ' +"
             "(Object.getPrototypeOf(d) === Object.prototype) + ' ' + m.hasOwnProperty('__proto__') + ' ' +"
             "(Object.getPrototypeOf(m) === Object.prototype) + ' ' + m.__proto__(); })();",
             "1 true 5 true true true m"},
            {"accessors and non-writable properties in shaped objects",
             "'use strict'; function mk() { var o = {v: 1}; Object.defineProperty(o, 'ro', {value: 7, enumerable: true});"
             "Object.defineProperty(o, 'acc', {get() { return this.v * 10; }, set(x) { this.v = x; }, enumerable: true});"
             "return o; } var a = mk(), b = mk(); a.acc = 3; var r = '';"
             "try { b.ro = 1; } catch (e) { r = e.constructor.name; }"
             "globalThis.log = a.acc + ' ' + b.acc + ' ' + b.ro + ' ' + r + ' ' + Object.keys(a);",
             "30 10 7 TypeError v,ro,acc"},
            {"freeze and seal on objects sharing a shape",
             "var a = {x: 1, y: 2}, b = {x: 3, y: 4}; Object.freeze(a); Object.seal(b); a.x = 9; b.x = 8; b.z = 1;"
             "delete b.y; var c = {x: 5, y: 6}; c.x = 7;"
             "log = [a.x, b.x, b.z, b.y, c.x, Object.isFrozen(a), Object.isSealed(b), Object.isFrozen(b), Object.isSealed(c)].join();",
             "1,8,,4,7,true,true,false,false"},
            {"private names of two classes on one object",
             "class A { #x = 'a'; static get(o) { return o.#x; } static has(o) { return #x in o; } }"
             "class B { #x = 'b'; static get(o) { return o.#x; } static has(o) { return #x in o; } }"
             "var a = new A(), b = new B(); var r = A.get(a) + B.get(b) + A.has(b) + B.has(a) + A.has(a);"
             "try { A.get(b); } catch (e) { r += ' ' + e.constructor.name; } log = r;",
             "abfalsefalsetrue TypeError"},
            {"private methods and accessors",
             "class C { #v = 1; #m() { return this.#v + 1; } get #a() { return this.#v * 10; } set #a(x) { this.#v = x; }"
             "static #s() { return 's'; } run() { this.#a = 4; var r = this.#m() + ' ' + this.#a + ' ' + C.#s();"
             "try { this.#m = 1; } catch (e) { r += ' ' + e.constructor.name; } return r; } }"
             "log = new C().run();",
             "5 40 s TypeError"},
            {"a private field added to a foreign object by a return override",
             "class Base { constructor(o) { return o; } }"
             "class Stamp extends Base { #id = 'stamped'; static id(o) { return o.#id; } static has(o) { return #x in o; }"
             "#x; }"
             "var target = {plain: 1}; new Stamp(target); var r = Stamp.id(target) + ' ' + Stamp.has(target) + ' ' +"
             "Object.keys(target) + ' ' + JSON.stringify(target);"
             "try { new Stamp(target); } catch (e) { r += ' ' + e.constructor.name; } log = r;",
             "stamped true plain {\"plain\":1} TypeError"},
            {"many private fields on one object, read through one method",
             "class M { #a = 1; #b = 2; #c = 3; #d = 4; #e = 5; #f = 6; #g = 7; #h = 8; #i = 9;"
             "sum() { return this.#a + this.#b + this.#c + this.#d + this.#e + this.#f + this.#g + this.#h + this.#i; } }"
             "var s = 0; for (var k = 0; k < 20; k++) s += new M().sum(); log = '' + s;",
             "900"},
        };
        ExpectScriptLogs(cases);
    }

    TEST(ObjectLayoutScriptTest, CyclesThroughCapturedThisAreCollected)
    {
        testing::ScriptRealm realm;
        ASSERT_EQ(realm.Run("(function () { function F() { this.self = () => this; }"
                            "for (var i = 0; i < 100; i++) new F(); })(); log = 'made';"),
                  "made");
        // Each instance and its arrow hold each other only through the arrow's captured this.
        EXPECT_GE(realm.runtime.GetHeap().CollectCycles(), 200u);
    }

    TEST(ObjectLayoutScriptTest, CyclesThroughPrivateElementsAreCollected)
    {
        testing::ScriptRealm realm;
        ASSERT_EQ(realm.Run("(function () { class C { #self = this; #f = () => this; }"
                            "for (var i = 0; i < 100; i++) new C(); })(); log = 'made';"),
                  "made");
        // Each instance holds itself in one private field and its arrow in the other: only the
        // collector's walk of the private elements sees those references as inside the cycle.
        EXPECT_GE(realm.runtime.GetHeap().CollectCycles(), 200u);
    }
    }
}
