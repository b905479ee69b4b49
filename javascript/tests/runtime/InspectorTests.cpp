#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"

#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/ProxyObject.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/WeakReferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace javascript
{
    namespace inspector_tests
    {
    class InspectorTest : public ::testing::Test
    {
    protected:
        std::string D(const Value& value)
        {
            const core::String text = DescribeValue(&runtime, value);
            return std::string(text.Data(), text.Length());
        }
        Value Str(const char* text) { return Value(runtime.StringFromUtf8(core::StringView(text))); }
        Object* NewObject()
        {
            m_held.push_back(CellRef(Object::New(&runtime, nullptr)));
            return m_held.back().As<Object>();
        }
        void Put(Object* o, const char* key, const Value& value)
        {
            o->DefineDataProperty(core::StringView(key), value, PropertyAttribute::Default);
        }

        Runtime runtime;
        std::vector<CellRef> m_held;
    };

    void NoOp(Value*, CallContext*) {}


    TEST_F(InspectorTest, Primitives)
    {
        EXPECT_EQ(D(Value()), "undefined");
        EXPECT_EQ(D(Value::Null()), "null");
        EXPECT_EQ(D(Value::Boolean(false)), "false");
        EXPECT_EQ(D(Value::Number(-0.0)), "-0");
        EXPECT_EQ(D(Value::Number(0)), "0");
        EXPECT_EQ(D(Value::Number(NAN)), "NaN");
        EXPECT_EQ(D(Value::Number(1.5)), "1.5");
        EXPECT_EQ(D(Str("it's")), "it's");
        EXPECT_EQ(D(Value(PrimitiveString::NewSymbol(u"tag", 3, true))), "Symbol(tag)");
        EXPECT_EQ(D(Value(PrimitiveString::NewSymbol(nullptr, 0, false))), "Symbol()");
        EXPECT_EQ(D(Value(BigIntRef(new PrimitiveBigInt(core::BigUnsigned(12), true)))), "-12n");
        EXPECT_EQ(D(Value::Empty()), "<empty>");
    }

    TEST_F(InspectorTest, ObjectsNestAndStop)
    {
        Object* o = NewObject();
        Put(o, "q", Str("it's\n"));
        Put(o, "a-b", Value::Number(1));
        Put(o, "", Value::Number(2));
        o->SetOwnProperty(PrimitiveString::NewSymbol(u"s", 1, true).Get(), PropertyDescriptor::Data(Value::Number(3), 7));
        o->SetOwnProperty(runtime.Intern(core::StringView("hidden")).Get(), PropertyDescriptor::Data(Value::Number(4), 5));
        Put(o, "self", Value::FromCell(o));
        EXPECT_EQ(D(Value::FromCell(o)), "{ q: 'it\\'s\\n', 'a-b': 1, '': 2, self: [Circular], [Symbol(s)]: 3 }");

        Object* a = NewObject();
        Object* b = NewObject();
        Object* c = NewObject();
        Put(a, "b", Value::FromCell(b));
        Put(b, "c", Value::FromCell(c));
        Put(c, "d", Value::FromCell(NewObject()));
        EXPECT_EQ(D(Value::FromCell(NewObject())), "{}");
        Object* top = NewObject();
        Put(top, "a", Value::FromCell(b));
        EXPECT_EQ(D(Value::FromCell(a)), "{ b: { c: { d: [Object] } } }");

        Object* many = NewObject();
        for (int i = 0; i < 150; ++i)
            Put(many, ("k" + std::to_string(i)).c_str(), Value::Number(i));
        const std::string text = D(Value::FromCell(many));
        EXPECT_NE(text.find("k99: 99, ..."), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 7), ", ... }");
        EXPECT_EQ(text.find("k100"), std::string::npos);

        CellRef getter(runtime.GetHeap().NewCell<NativeFunction>(&runtime, nullptr, runtime.WellKnownName(WellKnown::Empty),
                                                                 NoOp, 0, nullptr));
        Object* accessors = NewObject();
        accessors->DefineAccessorPropertyByName(core::StringView("g"), getter.As<Object>(), nullptr, 7);
        accessors->DefineAccessorPropertyByName(core::StringView("gs"), getter.As<Object>(), getter.As<Object>(), 7);
        EXPECT_EQ(D(Value::FromCell(accessors)), "{ g: [Getter], gs: [Getter/Setter] }");
    }

    TEST_F(InspectorTest, ArraysShowHoles)
    {
        const auto array = [&](uint32_t length) {
            CellRef made(runtime.GetHeap().NewCell<ArrayObject>(&runtime, nullptr));
            made.As<ArrayObject>()->SetLength(length);
            return made;
        };
        CellRef holes = array(3);
        holes.As<Object>()->DefineIndex(0, Value::Number(1));
        holes.As<Object>()->DefineIndex(2, Value::Number(3));
        EXPECT_EQ(D(Value::FromCell(holes.Get())), "[ 1, <1 empty item>, 3 ]");
        CellRef empty = array(5);
        EXPECT_EQ(D(Value::FromCell(empty.Get())), "[ <5 empty items> ]");
        CellRef none = array(0);
        EXPECT_EQ(D(Value::FromCell(none.Get())), "[]");
    }

    TEST_F(InspectorTest, LongArraysStopAfterTheEntryLimit)
    {
        const auto array = [&](uint32_t count) {
            CellRef made(runtime.GetHeap().NewCell<ArrayObject>(&runtime, nullptr));
            for (uint32_t i = 0; i < count; ++i)
                made.As<ArrayObject>()->Push(Value::Number(i));
            return made;
        };
        // A huge array is described from its first elements alone.
        CellRef huge = array(1000000);
        std::string text = D(Value::FromCell(huge.Get()));
        EXPECT_EQ(text.substr(0, 9), "[ 0, 1, 2");
        EXPECT_EQ(text.substr(text.size() - 15), ", 98, 99, ... ]");
        // Exactly the limit: the named property after the elements is the truncated entry.
        CellRef full = array(100);
        Put(full.As<Object>(), "name", Value::Number(7));
        text = D(Value::FromCell(full.Get()));
        EXPECT_EQ(text.substr(text.size() - 15), ", 98, 99, ... ]");
        // Below it the named property and a trailing gap are written.
        CellRef few = array(2);
        Put(few.As<Object>(), "name", Value::Number(7));
        few.As<ArrayObject>()->SetLength(4);
        EXPECT_EQ(D(Value::FromCell(few.Get())), "[ 0, 1, name: 7, <2 empty items> ]");
    }

    TEST_F(InspectorTest, ProxiesShowTheirTargetsWithoutRunningTraps)
    {
        Object* target = NewObject();
        Put(target, "a", Value::Number(1));
        // A handler whose every trap would be a plain number: reading one would throw.
        Object* handler = NewObject();
        Put(handler, "ownKeys", Value::Number(1));
        Put(handler, "getOwnPropertyDescriptor", Value::Number(1));
        CellRef inner(runtime.GetHeap().NewCell<ProxyObject>(&runtime, target, handler));
        CellRef outer(runtime.GetHeap().NewCell<ProxyObject>(&runtime, inner.As<Object>(), handler));
        Object* holder = NewObject();
        Put(holder, "p", Value::FromCell(outer.Get()));
        EXPECT_EQ(D(Value::FromCell(holder)), "{ p: { a: 1 } }");
        inner.As<ProxyObject>()->Revoke();
        EXPECT_EQ(D(Value::FromCell(outer.Get())), "<Revoked Proxy>");
    }

    TEST_F(InspectorTest, FunctionsErrorsAndWrappers)
    {
        CellRef named(runtime.GetHeap().NewCell<NativeFunction>(&runtime, nullptr,
                                                                runtime.Intern(core::StringView("f")).Get(), NoOp, 0, nullptr));
        EXPECT_EQ(D(Value::FromCell(named.Get())), "[Function: f]");
        CellRef anonymous(runtime.GetHeap().NewCell<NativeFunction>(&runtime, nullptr, runtime.WellKnownName(WellKnown::Empty),
                                                                    NoOp, 0, nullptr));
        EXPECT_EQ(D(Value::FromCell(anonymous.Get())), "[Function (anonymous)]");

        CellRef error = runtime.NewError(5, core::StringView("bad"));
        EXPECT_EQ(D(Value::FromCell(error.Get())), "TypeError: bad");
        CellRef bare(runtime.GetHeap().NewCell<ErrorObject>(&runtime, nullptr));
        bare.As<Object>()->DefineDataProperty(core::StringView("message"), Str("m"), 5);
        EXPECT_EQ(D(Value::FromCell(bare.Get())), "Error: m");

        CellRef wrapped(runtime.GetHeap().NewCell<PrimitiveObject>(&runtime, nullptr, Str("abc")));
        EXPECT_EQ(D(Value::FromCell(wrapped.Get())), "[String: 'abc']");

        const struct
        {
            double time;
            const char* text;
        } dates[] = {
            {0, "1970-01-01T00:00:00.000Z"},
            {951782400123.0, "2000-02-29T00:00:00.123Z"},
            {-1, "1969-12-31T23:59:59.999Z"},
            {NAN, "Invalid Date"},
            {-62198755200000.0, "-000001-01-01T00:00:00.000Z"},
            {253402300800000.0, "+010000-01-01T00:00:00.000Z"},
        };
        for (const auto& d : dates)
        {
            CellRef date(runtime.GetHeap().NewCell<DateObject>(&runtime, nullptr));
            date.As<DateObject>()->SetTimeValue(d.time);
            EXPECT_EQ(D(Value::FromCell(date.Get())), d.text);
        }
    }

    // Maps and Sets show their size and live entries in insertion order,
    // keys and values quoted and one level deeper, like the other
    // collections.
    TEST_F(InspectorTest, MapsAndSetsShowSizeAndEntries)
    {
        const auto collection = [&](ObjectKind kind) {
            m_held.push_back(CellRef(runtime.GetHeap().NewCell<CollectionObject>(&runtime, nullptr, kind)));
            return m_held.back().As<CollectionObject>();
        };
        const auto value = [](Object* object) { return Value::FromCell(object); };

        CollectionObject* emptyMap = collection(ObjectKind::Map);
        CollectionObject* emptySet = collection(ObjectKind::Set);

        CollectionObject* map = collection(ObjectKind::Map);
        map->Set(Str("a"), Value::Number(1));
        map->Set(Value::Number(-0.0), Str("it's"));
        map->Set(Str("b"), Value::Number(2));
        map->Set(Str("a"), Value::Number(3));

        // Deleted entries stay as holes in the table until compaction.
        CollectionObject* deleted = collection(ObjectKind::Set);
        for (int i = 0; i < 4; ++i)
            deleted->Set(Value::Number(i), Value());
        deleted->Delete(Value::Number(0));
        deleted->Delete(Value::Number(2));
        CollectionObject* cleared = collection(ObjectKind::Map);
        cleared->Set(Str("k"), Value::Number(1));
        cleared->Delete(Str("k"));

        Object* withProperty = NewObject();
        Put(withProperty, "x", Value::Number(1));
        CollectionObject* nested = collection(ObjectKind::Set);
        nested->Set(value(withProperty), Value());
        nested->Set(value(emptyMap), Value());

        CollectionObject* self = collection(ObjectKind::Map);
        self->Set(Str("me"), value(self));
        self->Set(value(self), Value::Null());

        // A Map three levels down is cut off like any other object.
        Object* outer = NewObject();
        Object* middle = NewObject();
        Put(outer, "m", value(middle));
        CollectionObject* deepSet = collection(ObjectKind::Set);
        deepSet->Set(value(map), Value());
        Put(middle, "s", value(deepSet));

        const struct
        {
            Value described;
            const char* text;
        } cases[] = {
            {value(emptyMap), "Map(0) {}"},
            {value(emptySet), "Set(0) {}"},
            {value(map), "Map(3) { 'a' => 3, 0 => 'it\\'s', 'b' => 2 }"},
            {value(deleted), "Set(2) { 1, 3 }"},
            {value(cleared), "Map(0) {}"},
            {value(nested), "Set(2) { { x: 1 }, Map(0) {} }"},
            {value(self), "Map(2) { 'me' => [Circular], [Circular] => null }"},
            {value(outer), "{ m: { s: Set(1) { [Object] } } }"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(D(c.described), c.text);

        // After 100 entries the rest are left out.
        CollectionObject* large = collection(ObjectKind::Set);
        for (int i = 0; i < 150; ++i)
            large->Set(Value::Number(i), Value());
        const std::string text = D(value(large));
        EXPECT_EQ(text.substr(0, 13), "Set(150) { 0,");
        EXPECT_NE(text.find(" 98, 99, ... }"), std::string::npos);
        EXPECT_EQ(text.find("100"), std::string::npos);
    }

    // A WeakRef shows its target while it lives, then that it was cleared.
    TEST_F(InspectorTest, WeakRefsShowTheirTargetUntilItDies)
    {
        CellRef target(Object::New(&runtime, nullptr));
        Put(target.As<Object>(), "a", Value::Number(1));
        CellRef weakRef(runtime.GetHeap().NewCell<WeakRefObject>(&runtime, nullptr, Value::FromCell(target.Get())));
        EXPECT_EQ(D(Value::FromCell(weakRef.Get())), "WeakRef { { a: 1 } }");
        target = CellRef();
        EXPECT_EQ(D(Value::FromCell(weakRef.Get())), "WeakRef { <cleared> }");
        CellRef symbolRef(runtime.GetHeap().NewCell<WeakRefObject>(
            &runtime, nullptr, Value(PrimitiveString::NewSymbol(u"s", 1, true))));
        EXPECT_EQ(D(Value::FromCell(symbolRef.Get())), "WeakRef { Symbol(s) }");
    }
    }
}
