/*
 * Checks how a Runtime turns native callbacks into named methods and accessors, how it picks the
 * realm that supplies a prototype, and how its kept-alive set owns cells. Every test builds its
 * own Runtime, and CellRef variables hold the cells that must outlive a step. New functions take
 * their prototype and realm from the realm current at that moment, so a RealmScope has to be
 * entered before they are made.
 */
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace definition_tests
    {
    namespace
    {
        // Ignores its context, so the same callback can stand in as a method, a getter, a setter
        // or a constructor.
        void ReturnsSeven(Value* out, CallContext*) { *out = Value::Number(7); }

        // Reads the name the way a script would, through the property, and copies it out. The
        // property must hold a string.
        std::string NameOf(Runtime& runtime, const CellRef& function)
        {
            Value name;
            function.As<Object>()->Get(name, runtime.WellKnownName(WellKnown::Name));
            return name.AsString()->ToUtf8().Data();
        }
    }

    TEST(JavaScriptDefinitions, MethodsAndAccessors)
    {
        Runtime runtime;
        CellRef realm(runtime.GetHeap().NewCell<Realm>());
        CellRef functionPrototype(Object::New(&runtime, nullptr));
        // The intrinsic has to be in place before the first native function is made, since that
        // function's prototype is compared with it below.
        realm.As<Realm>()->SetFixed(FixedIntrinsic::FunctionPrototype, functionPrototype.As<Object>());
        RealmScope inRealm(&runtime, realm.As<Realm>());

        CellRef target(Object::New(&runtime, nullptr));
        Object* object = target.As<Object>();
        CellRef method = runtime.DefineNativeMethod(object, core::StringView("seven"), ReturnsSeven, 0, nullptr);
        EXPECT_EQ(method.As<Object>()->Prototype(), functionPrototype.Get());
        PropertyDescriptor d;
        ASSERT_TRUE(object->GetOwnProperty(runtime.Intern(core::StringView("seven")).Get(), d));
        EXPECT_EQ(d.AttributeBits(), PropertyAttribute::Writable | PropertyAttribute::Configurable);
        Value result;
        method.As<Object>()->Call(result, Value(), nullptr, 0);
        EXPECT_EQ(result.AsNumber(), 7);

        StringRef iterator(runtime.WellKnownName(WellKnown::SymbolIterator));
        // A symbol key gives a function name in brackets around the symbol's description.
        CellRef byKey = runtime.DefineNativeMethodByKey(object, iterator.Get(), ReturnsSeven, 0, 5);
        EXPECT_EQ(NameOf(runtime, byKey), "[Symbol.iterator]");

        runtime.DefineNativeAccessorByKey(object, runtime.WellKnownName(WellKnown::Length), ReturnsSeven, ReturnsSeven);
        ASSERT_TRUE(object->GetOwnProperty(runtime.WellKnownName(WellKnown::Length), d));
        // An accessor has no Writable bit, so unlike the method above it shows Configurable alone.
        // The getter and setter come from one key and differ in their name's prefix.
        EXPECT_EQ(d.AttributeBits(), PropertyAttribute::Accessor | PropertyAttribute::Configurable);
        EXPECT_EQ(NameOf(runtime, CellRef(d.getter.AsCell())), "get length");
        EXPECT_EQ(NameOf(runtime, CellRef(d.setter.AsCell())), "set length");
        Value viaGetter;
        object->Get(viaGetter, runtime.WellKnownName(WellKnown::Length));
        EXPECT_EQ(viaGetter.AsNumber(), 7);

        // A symbol without a description adds nothing to the name, so the prefix and its space
        // remain: "get ".
        StringRef anonymous = PrimitiveString::NewSymbol(nullptr, 0, false);
        EXPECT_EQ(MakeFunctionName(&runtime, core::StringView("get"), anonymous.Get())->ToUtf8(), core::String("get "));
    }

    TEST(JavaScriptDefinitions, PrototypeFromConstructorCrossesRealms)
    {
        Runtime runtime;
        CellRef here(runtime.GetHeap().NewCell<Realm>());
        CellRef there(runtime.GetHeap().NewCell<Realm>());
        CellRef herePrototype(Object::New(&runtime, nullptr));
        CellRef therePrototype(Object::New(&runtime, nullptr));
        // Both realms hold a different object under the same intrinsic number, so the pointer that
        // comes back tells which realm was asked.
        here.As<Realm>()->SetIntrinsic(29, herePrototype.As<Object>());
        there.As<Realm>()->SetIntrinsic(29, therePrototype.As<Object>());

        CellRef foreign;
        {
            // The scope ends before the lookups, so foreign belongs to the other realm while the
            // calls below run in this one.
            RealmScope inThere(&runtime, there.As<Realm>());
            foreign = runtime.NewNativeFunction(core::StringView("F"), ReturnsSeven, 0, nullptr);
        }
        RealmScope inHere(&runtime, here.As<Realm>());
        CellRef callee = runtime.NewNativeFunction(core::StringView("C"), ReturnsSeven, 0, nullptr);
        CallContext context{&runtime, callee.As<Object>(), nullptr, nullptr, 0, nullptr, nullptr, Value()};
        // The context has a null newTarget here, so the default passed in comes back unchanged.
        EXPECT_EQ(runtime.GetPrototypeFromConstructor(context, herePrototype.As<Object>()).Get(), herePrototype.Get());

        // new.target of another realm without an object "prototype": that realm's intrinsic.
        context.newTarget = foreign.As<Object>();
        EXPECT_EQ(runtime.GetPrototypeFromConstructor(context, herePrototype.As<Object>()).Get(), therePrototype.Get());
        // With an object "prototype", that object.
        CellRef own(Object::New(&runtime, nullptr));
        foreign.As<Object>()->DefineDataProperty(core::StringView("prototype"), Value::FromCell(own.Get()), 0);
        EXPECT_EQ(runtime.GetPrototypeFromConstructor(context, herePrototype.As<Object>()).Get(), own.Get());

        // The realm of a bound function is its target's.
        CellRef bound = BoundFunction::Create(&runtime, foreign.As<Object>(), Value(), nullptr, 0);
        EXPECT_EQ(runtime.GetObjectRealm(bound.As<Object>()), there.As<Realm>());
        // A value that is no function has no realm of its own; the current one is the answer.
        EXPECT_EQ(runtime.GetFunctionRealm(Value::Number(1)), here.As<Realm>());
    }

    TEST(JavaScriptDefinitions, KeptAliveSet)
    {
        Runtime runtime;
        const uint64_t before = runtime.GetHeap().CellCount();
        // A new object starts with a count of zero, so after the insertion the set's reference is
        // the sole one and Count() is 1. The refused second insertion must not add to it, or
        // Clear() would leave the object behind.
        Object* object = Object::New(&runtime, nullptr);
        EXPECT_TRUE(runtime.KeptAlive().TryEmplace(object));
        EXPECT_FALSE(runtime.KeptAlive().TryEmplace(object));
        EXPECT_EQ(object->Count(), 1);
        // The set's reference comes from outside the object graph, so the collector must not take
        // the object for garbage.
        EXPECT_EQ(runtime.GetHeap().CollectCycles(), 0u);
        // Dropping the last reference frees the object at once, without a collection; the raw
        // pointer must not be used after this.
        runtime.KeptAlive().Clear();
        EXPECT_EQ(runtime.GetHeap().CellCount(), before);
    }
    }
}

namespace javascript
{
    namespace definition_tests
    {
    TEST(JavaScriptDefinitions, TheKeptAliveSetHoldsEachCellOnce)
    {
        Runtime runtime;
        CellRef object(Object::New(&runtime, nullptr));
        CellSet& kept = runtime.KeptAlive();
        EXPECT_TRUE(kept.TryEmplace(object.Get()));
        EXPECT_FALSE(kept.TryEmplace(object.Get()));
        EXPECT_EQ(kept.Count(), 1u);
        // One count belongs to the CellRef and one to the set.
        EXPECT_EQ(object->Count(), 2);
        kept.Rehash(1000);
        const uint64_t buckets = kept.BucketCount();
        EXPECT_GE(buckets, 1000u);
        // A power of two has a single bit set, so with 1024 buckets, for example, 1024 & 1023 is
        // 0.
        EXPECT_EQ(buckets & (buckets - 1), 0u);
        kept.Rehash(10);
        EXPECT_EQ(kept.BucketCount(), buckets) << "never shrinks";
        EXPECT_TRUE(kept.Contains(object.Get()));
        // Clearing gives back the references but keeps the bucket array.
        kept.Clear();
        EXPECT_EQ(object->Count(), 1);
        EXPECT_EQ(kept.BucketCount(), buckets);
    }
    }
}
