// The object record's layout: tables that start inside the object's own block
// and move out of line when they outgrow it, and accessors' setters kept in the
// side record beside their entries; then the same edges from script, through
// the interpreter's literals, constructors and property caches.

#include "core/AllocatorStatistics.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace javascript
{
    namespace object_layout_tests
    {
    namespace
    {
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
            std::vector<std::string> KeysOf(Object* object)
            {
                StringArray keys;
                object->OwnPropertyKeys(keys);
                std::vector<std::string> names;
                for (const StringRef& key : keys)
                    names.push_back(key->ToUtf8().Data());
                return names;
            }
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
    }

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
        const struct
        {
            const char* what;
            const char* source;
            const char* expected;
        } cases[] = {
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
        for (const auto& c : cases)
        {
            testing::ScriptRealm realm;
            EXPECT_EQ(realm.Run(c.source), c.expected) << c.what;
        }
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
        const struct
        {
            const char* what;
            const char* source;
            const char* expected;
        } cases[] = {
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
            {"__proto__ as a shorthand or a method name is an own property",
             "(function () { var __proto__ = 5; var d = {__proto__}; var m = {__proto__() { return 'm'; }};"
             "log = Object.keys(d).length + ' ' + d.hasOwnProperty('__proto__') + ' ' + d.__proto__ + ' ' +"
             "(Object.getPrototypeOf(d) === Object.prototype) + ' ' + m.hasOwnProperty('__proto__') + ' ' +"
             "(Object.getPrototypeOf(m) === Object.prototype) + ' ' + m.__proto__(); })();",
             "1 true 5 true true true m"},
            {"plain closures keep their names",
             "function outer() { return function inner() {}; } log = outer().name + (function () {}).name.length;",
             "inner0"},
        };
        for (const auto& c : cases)
        {
            testing::ScriptRealm realm;
            EXPECT_EQ(realm.Run(c.source), c.expected) << c.what;
        }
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
    }
}
