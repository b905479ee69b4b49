// Members whose native functions are made when first read: every way a script reaches one gives
// the same function, made once, in the realm of the object that holds it, with its name and
// length; a cache filled on one object never hands out another object's member unmade; and the
// holder keeps its realm alive for the functions still to be made.

#include "javascript/tests/builtins/ScriptRealm.h"

#include "javascript/runtime/Functions.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace on_demand_function_tests
    {
    namespace
    {
        void Seven(Value* out, CallContext*) { *out = Value::Number(7); }
        // 7 + the fast entry's own mark, so that a test sees which entry answered.
        bool FastSeven(Runtime*, const Value&, const Value*, uint64_t, Value& out)
        {
            out = Value::Number(70);
            return true;
        }
        // Keeps its argument as the receiver's "stored".
        void Store(Value* out, CallContext* context)
        {
            static_cast<Object*>(context->thisValue->AsCell())->SetByName("stored", *context->Argument(0));
            *out = Value();
        }
        // The field number the accessor's data word carries.
        void DataField(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(reinterpret_cast<uintptr_t>(context->data)));
        }

        constexpr uint8_t Enumerable = PropertyAttribute::Enumerable | PropertyAttribute::Configurable;
        constexpr uintptr_t FieldThree = 3;

        // An object of the current realm with "stored" (so that the setter changes no shape), then
        // on demand a method, a fast method, an accessor pair and a getter carrying a number.
        CellRef MakeHolder(Runtime& runtime)
        {
            CellRef holder(Object::New(&runtime, runtime.CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
            Object* object = holder.As<Object>();
            object->SetByName("stored", Value());
            runtime.DefineNativeMethodOnDemand(object, runtime.Intern("seven").Get(), Seven, 0,
                                               PropertyAttribute::Default, nullptr);
            runtime.DefineNativeMethodOnDemand(object, runtime.Intern("fast").Get(), Seven, 2,
                                               PropertyAttribute::Default, FastSeven);
            runtime.DefineNativeAccessor(object, "size", Seven, Store, Enumerable, nullptr);
            runtime.DefineNativeAccessor(object, "field", DataField, nullptr, Enumerable,
                                         reinterpret_cast<void*>(FieldThree));
            return holder;
        }

        // A script realm whose global has "a", a holder of its own realm, and "b", a holder of
        // another realm of the same runtime (the same shape as a).
        struct TwoRealms
        {
            testing::ScriptRealm script;
            CellRef other{script.runtime.NewRealm(nullptr, nullptr)};

            TwoRealms()
            {
                Runtime& runtime = script.runtime;
                CellRef here = MakeHolder(runtime);
                CellRef there;
                {
                    RealmScope inOther(&runtime, other.As<Realm>());
                    there = MakeHolder(runtime);
                    other.As<Realm>()->GlobalObject()->SetByName("b", Value::FromCell(there.Get()));
                }
                script.Global()->SetByName("a", Value::FromCell(here.Get()));
                script.Global()->SetByName("b", Value::FromCell(there.Get()));
                script.Global()->SetByName("otherFunction",
                                           Value::FromCell(other.As<Realm>()->Fixed(FixedIntrinsic::FunctionPrototype)));
            }
        };
    }

    TEST(JavaScriptOnDemandFunctions, EveryReadGivesTheOneFunctionOfTheHoldersRealm)
    {
        struct Case
        {
            const char* name;
            const char* source;
            const char* expected;
        };
        const Case cases[] = {
            {"a call, the name, the length and one identity",
             "'' + a.seven() + a.seven.name + a.seven.length + (a.seven === a.seven) + (a.seven !== b.seven)",
             "7seven0truetrue"},
            {"the realm of the holder, whichever realm reads it",
             "'' + (Object.getPrototypeOf(a.seven) === Function.prototype) +"
             " (Object.getPrototypeOf(b.seven) === otherFunction) + (b.seven instanceof Function)",
             "truetruefalse"},
            {"the descriptors of the accessor pair",
             "var d = Object.getOwnPropertyDescriptor(b, 'size'); d.get.name + ',' + d.set.name + ',' +"
             " d.get.length + d.set.length + ',' + (d.get === Object.getOwnPropertyDescriptor(b, 'size').get) +"
             " (d.set === Object.getOwnPropertyDescriptor(b, 'size').set)",
             "get size,set size,01,truetrue"},
            {"the getter read first, the setter after",
             "var r = '' + b.size; b.size = 4; r + b.stored + Object.getOwnPropertyDescriptor(b, 'size').set.name",
             "74set size"},
            {"a getter redefined alone keeps the setter still to make",
             "Object.defineProperty(b, 'size', { get() { return 1; } }); b.size = 9; '' + b.size + b.stored",
             "19"},
            {"a method's descriptor is the function a read gives",
             "var d = Object.getOwnPropertyDescriptor(a, 'seven'); '' + (d.value === a.seven) + d.writable +"
             " d.enumerable + d.configurable",
             "truetruetruetrue"},
            {"the fast entry rides with the function",
             "'' + a.fast() + a.fast.length", "702"},
            {"a number carried as data",
             "'' + a.field + b.field", "33"},
            {"a read cache filled on one holder, then another of the same shape",
             "function r(o) { return o.seven; } r(a); r(a); r(a);"
             "'' + typeof r(b) + (r(b) === b.seven) + (r(b) !== r(a)) + r(b)()",
             "functiontruetrue7"},
            {"a method call cache filled on one holder, then another",
             "function c(o) { return o.seven(); } c(a); c(a); c(a); '' + c(b) + c(b)",
             "77"},
            {"a getter cache filled on one holder, then another",
             "function g(o) { return o.size; } g(a); g(a); g(a); '' + g(b) + g(b)",
             "77"},
            {"a setter cache filled on one holder, then another",
             "function w(o, v) { o.size = v; } w(a, 1); w(a, 2); w(b, 3); w(b, 4); '' + a.stored + b.stored",
             "24"},
            {"the setter made alone, the getter still to make",
             "b.size = 5; '' + b.stored + typeof Object.getOwnPropertyDescriptor(b, 'size').get", "5function"},
            {"spread and assign copy made functions and call getters",
             "var s = { ...b }; var t = Object.assign({}, a);"
             "'' + (s.seven === b.seven) + (t.seven === a.seven) + s.size + t.field",
             "truetrue73"},
            {"JSON leaves functions out and calls the getters",
             "JSON.stringify(b)", "{\"size\":7,\"field\":3}"},
            {"keys, values and entries",
             "Object.keys(a).join() + ',' + (Object.values(a)[1] === a.seven) + Object.entries(b)[3][1]",
             "stored,seven,fast,size,field,true7"},
            {"replaced or deleted before any read",
             "Object.defineProperty(a, 'seven', { value: 1 }); delete b.seven; '' + a.seven + b.seven + ('seven' in b)",
             "1undefinedfalse"},
            {"frozen: the functions stay readable",
             "Object.freeze(b); '' + b.seven() + Object.isFrozen(b) + Object.getOwnPropertyDescriptor(b, 'fast').writable",
             "7truefalse"},
        };
        for (const Case& c : cases)
        {
            TwoRealms realms;
            EXPECT_EQ(c.expected, realms.script.Outcome(c.source)) << c.name;
        }
    }

    // A holder used as a prototype: its members still to make are found through the chain of the
    // objects that inherit from it, by every road that walks one, and made once, in its realm.
    TEST(JavaScriptOnDemandFunctions, AHolderAsAPrototypeGivesItsMembersThroughEveryRoad)
    {
        struct Case
        {
            const char* name;
            const char* source;
            const char* expected;
        };
        const Case cases[] = {
            {"a read, a call and one identity through one and two levels",
             "var o = Object.create(b), p = Object.create(o); '' + o.seven() + p.fast() + (p.seven === b.seven) +"
             " (Object.getPrototypeOf(o.seven) === otherFunction)",
             "770truetrue"},
            {"in, Reflect.has and hasOwnProperty",
             "var o = Object.create(a); '' + ('seven' in o) + Reflect.has(o, 'size') + o.hasOwnProperty('seven') +"
             " ('missing' in o)",
             "truetruefalsefalse"},
            {"Reflect.get with a receiver calls the getter on the receiver",
             "var o = Object.create(a); var receiver = { stored: 0 }; '' + Reflect.get(o, 'field', receiver) +"
             " (Reflect.get(o, 'seven', receiver) === a.seven)",
             "3true"},
            {"the holder's descriptor, none on the heir",
             "var o = Object.create(a); var d = Object.getOwnPropertyDescriptor(a, 'seven');"
             " '' + (Object.getOwnPropertyDescriptor(o, 'seven') === undefined) + (d.value === o.seven)",
             "truetrue"},
            {"a with statement over the heir",
             "var o = Object.create(b); var r; with (o) { r = '' + seven() + field; } r",
             "73"},
            {"the setter through the chain stores on the receiver",
             "var o = Object.create(a); o.size = 6; '' + o.stored + a.hasOwnProperty('stored') + o.hasOwnProperty('size')",
             "6truefalse"},
            {"caches of a read, a call and a getter through the chain, holders of one shape",
             "function r(o) { return o.seven; } function c(o) { return o.fast(); } function g(o) { return o.size; }"
             "var x = Object.create(a), y = Object.create(b); for (var i = 0; i < 10; i++) { r(x); c(x); g(x); }"
             "'' + (r(y) === b.seven) + c(y) + g(y) + (r(x) === a.seven)",
             "true707true"},
            {"super in a method of an object whose prototype is the holder",
             "var o = { __proto__: a, m() { return super.seven() + super.field; } }; '' + o.m() + o.m()",
             "1010"},
            {"a prototype swapped between runs of one place",
             "function r(o) { return typeof o.seven; } var o = Object.create(a); r(o); r(o);"
             "Object.setPrototypeOf(o, null); var s = r(o); Object.setPrototypeOf(o, b); s + r(o)",
             "undefinedfunction"},
        };
        for (const Case& c : cases)
        {
            TwoRealms realms;
            EXPECT_EQ(c.expected, realms.script.Outcome(c.source)) << c.name;
        }
    }

    // The holder keeps the realm in its extension word while it needs no side record, hands it
    // to a side record made later (many properties, a host tag) and takes it back when a trim
    // leaves the side record holding nothing else: through every move, the functions are made in
    // the realm they were defined in and a host's tag reads as it was set.
    TEST(JavaScriptOnDemandFunctions, TheRealmMovesWithTheHoldersSideRecord)
    {
        static const uint8_t Tag = 1;
        testing::ScriptRealm script;
        Runtime& runtime = script.runtime;
        CellRef other(runtime.NewRealm(nullptr, nullptr));
        Realm* there = other.As<Realm>();
        const auto prototypeOf = [&](const Value& function) {
            return static_cast<Object*>(function.AsCell())->Prototype();
        };
        for (int variant = 0; variant < 3; ++variant)
        {
            SCOPED_TRACE(variant);
            CellRef holder;
            {
                RealmScope inOther(&runtime, there);
                holder = MakeHolder(runtime);
            }
            Object* object = holder.As<Object>();
            EXPECT_EQ(object->Extension(), nullptr);
            if (variant >= 1)
            {
                // Past the table size that is searched through an index: a side record.
                for (int i = 0; i < 20; ++i)
                    object->SetByName(("p" + std::to_string(i)).c_str(), Value::Number(i));
                Value found;
                object->GetByName(found, "p19");
                EXPECT_EQ(found.AsNumber(), 19);
                object->TrimProperties();
            }
            if (variant == 2)
            {
                object->SetExtension(const_cast<uint8_t*>(&Tag));
                object->TrimProperties();
            }
            EXPECT_EQ(object->Extension(), variant == 2 ? &Tag : nullptr);
            runtime.GetHeap().CollectCycles();
            Value seven;
            object->GetByName(seven, "seven");
            ASSERT_TRUE(seven.IsObject());
            EXPECT_EQ(prototypeOf(seven), there->Fixed(FixedIntrinsic::FunctionPrototype));
            PropertyDescriptor size;
            ASSERT_TRUE(object->GetOwnProperty(runtime.Intern("size").Get(), size));
            ASSERT_TRUE(size.setter.IsObject());
            EXPECT_EQ(prototypeOf(size.setter), there->Fixed(FixedIntrinsic::FunctionPrototype));
        }
    }

    // A holder of a realm nothing else keeps: the realm lives on through the holder until its
    // functions are made, and is collected with it after.
    TEST(JavaScriptOnDemandFunctions, TheHolderKeepsItsRealmForFunctionsStillToMake)
    {
        testing::ScriptRealm script;
        Runtime& runtime = script.runtime;
        Object* global = script.Global();
        {
            CellRef other(runtime.NewRealm(nullptr, nullptr));
            RealmScope inOther(&runtime, other.As<Realm>());
            CellRef holder = MakeHolder(runtime);
            global->SetByName("b", Value::FromCell(holder.Get()));
        }
        runtime.GetHeap().CollectCycles();
        EXPECT_EQ("7,get size,true", script.Outcome("'' + b.seven() + ',' + Object.getOwnPropertyDescriptor(b, 'size').get.name"
                                                    " + ',' + (Object.getPrototypeOf(b.seven) !== Function.prototype)"));
        EXPECT_EQ("undefined", script.Outcome("b = undefined"));
        runtime.GetHeap().CollectCycles();
    }
}
}
