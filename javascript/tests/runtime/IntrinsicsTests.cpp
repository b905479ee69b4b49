#include "javascript/compiler/CompiledScript.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/ProxyObject.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace intrinsics_tests
    {
    namespace
    {
        Value ReadProperty(Object* object, const char* name)
        {
            Value out;
            object->GetByName(out, core::StringView(name));
            return out;
        }

        // Stands for the interpreter running the built-ins script: each run
        // gives a fresh table with one method, as a real run makes new
        // function objects per realm.
        class BuiltinsRunner final : public ScriptRunner
        {
        public:
            explicit BuiltinsRunner(Runtime* runtime) : m_runtime(runtime) {}
            void RunScript(Value& out, CompiledScript& script) override
            {
                builtinsFlag = script.isBuiltinsScript;
                ++runs;
                Realm* realm = m_runtime->CurrentRealm();
                CellRef result(Object::New(m_runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
                CellRef table(Object::New(m_runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
                CellRef map = m_runtime->NewNativeFunction(core::StringView("map"), Nothing, 1, nullptr);
                table.As<Object>()->DefineDataProperty(core::StringView("map"), Value::FromCell(map.Get()), 7);
                result.As<Object>()->DefineDataProperty(core::StringView("ArrayPrototype"),
                                                        Value::FromCell(table.Get()), 7);
                out = Value(static_cast<CellRef&&>(result));
            }
            void CallFunction(Value&, ScriptFunction*, const Value&, const Value*, uint64_t) override {}
            void ConstructFunction(Value&, ScriptFunction*, const Value*, uint64_t, Object*) override {}
            const void* InnermostFrameMarker() const noexcept override { return nullptr; }
            Realm* GetIncumbentRealm() override { return nullptr; }
            void AppendStackTrace(Utf16Builder&, uint32_t, Object*) override {}

            static void Nothing(Value* out, CallContext*) { *out = Value(); }

            int runs = 0;
            bool builtinsFlag = false;

        private:
            Runtime* m_runtime;
        };

        CellRef MakeGlobalWithMarker(Runtime* runtime, Object* objectPrototype, void* context)
        {
            CellRef global(Object::New(runtime, objectPrototype));
            global.As<Object>()->DefineDataProperty(core::StringView("window"), Value::Number(1), 7);
            *static_cast<Object**>(context) = objectPrototype;
            return global;
        }

        CellRef FailingGlobal(Runtime* runtime, Object*, void*)
        {
            runtime->ThrowTypeError(core::StringView("no global"));
        }
    }

    // The fixed intrinsics and how they link; the global object, its
    // environment and the families' globals.
    TEST(JavaScriptIntrinsics, ANewRealmHasLinkedFixedIntrinsicsAndTheFamilies)
    {
        Runtime runtime;
        CellRef hold = runtime.NewRealm(nullptr, nullptr);
        Realm* realm = hold.As<Realm>();
        EXPECT_EQ(runtime.CurrentRealm(), runtime.FirstRealm());
        EXPECT_NE(realm, runtime.FirstRealm());
        Object* objectPrototype = realm->Fixed(FixedIntrinsic::ObjectPrototype);
        ASSERT_NE(objectPrototype, nullptr);
        EXPECT_EQ(objectPrototype->Prototype(), nullptr);
        CellRef other(Object::New(&runtime, nullptr));
        EXPECT_FALSE(objectPrototype->SetPrototypeOf(other.As<Object>()));
        EXPECT_TRUE(objectPrototype->SetPrototypeOf(nullptr));

        Object* functionPrototype = realm->Fixed(FixedIntrinsic::FunctionPrototype);
        EXPECT_TRUE(functionPrototype->IsCallable());
        EXPECT_EQ(functionPrototype->Prototype(), objectPrototype);
        RealmScope scope(&runtime, realm);
        EXPECT_TRUE(Call(&runtime, Value::FromCell(functionPrototype), Value(), nullptr, 0).IsUndefined());
        EXPECT_EQ(ReadProperty(functionPrototype, "name").AsString(), runtime.WellKnownName(WellKnown::Empty));

        EXPECT_EQ(realm->Fixed(FixedIntrinsic::ArrayPrototype)->Kind(), ObjectKind::Array);
        EXPECT_EQ(realm->Fixed(FixedIntrinsic::StringPrototype)->Kind(), ObjectKind::StringWrapper);
        EXPECT_EQ(realm->Fixed(FixedIntrinsic::NumberPrototype)->Kind(), ObjectKind::NumberWrapper);
        EXPECT_EQ(realm->Fixed(FixedIntrinsic::BooleanPrototype)->Kind(), ObjectKind::BooleanWrapper);
        EXPECT_EQ(runtime.CurrentStringPrototype(), realm->Fixed(FixedIntrinsic::StringPrototype));
        for (uint8_t slot = 3; slot <= 9; ++slot)
            EXPECT_EQ(realm->Fixed(static_cast<FixedIntrinsic>(slot))->Prototype(), objectPrototype) << int(slot);
        for (uint8_t slot = 10; slot <= 15; ++slot)
            EXPECT_EQ(realm->Fixed(static_cast<FixedIntrinsic>(slot))->Prototype(),
                      realm->Fixed(FixedIntrinsic::ErrorPrototype))
                << int(slot);

        Object* global = realm->GlobalObject();
        EXPECT_EQ(global->Prototype(), objectPrototype);
        EXPECT_GE(global->PropertyCapacity(), 64u);
        Environment* environment = static_cast<Environment*>(realm->GlobalEnvironment());
        ASSERT_NE(environment, nullptr);
        EXPECT_EQ(environment->BindingObject(), global);
        EXPECT_EQ(environment->Outer(), nullptr);
        for (const char* name : {"Number", "Boolean", "Proxy", "Reflect", "Math", "Symbol", "BigInt"})
            EXPECT_TRUE(ReadProperty(global, name).IsObject()) << name;
        EXPECT_EQ(runtime.GetIntrinsic(Realm::BigIntPrototypeSlot), realm->Intrinsic(Realm::BigIntPrototypeSlot));
        EXPECT_NE(runtime.GetIntrinsic(Realm::BigIntPrototypeSlot), nullptr);
        // The runtime's own interpreter has run the built-ins script.
        EXPECT_NE(runtime.BuiltinsScript(), nullptr);
    }

    // A factory makes the global object on the new realm's Object.prototype;
    // a factory that throws leaves the current realm as it was.
    TEST(JavaScriptIntrinsics, FactoriesMakeTheGlobalObjectAndFailuresRestoreTheRealm)
    {
        Runtime runtime;
        Object* seenPrototype = nullptr;
        CellRef hold = runtime.NewRealm(MakeGlobalWithMarker, &seenPrototype);
        Realm* realm = hold.As<Realm>();
        EXPECT_EQ(seenPrototype, realm->Fixed(FixedIntrinsic::ObjectPrototype));
        EXPECT_EQ(ReadProperty(realm->GlobalObject(), "window").AsNumber(), 1);

        RealmScope scope(&runtime, realm);
        EXPECT_THROW(runtime.NewRealm(FailingGlobal, nullptr), ThrownValue);
        EXPECT_EQ(runtime.CurrentRealm(), realm);
    }

    // With an interpreter, each realm runs the built-ins script (compiled
    // once, flagged as the built-ins script) and gets its own methods on
    // Array.prototype, writable, configurable and not enumerable.
    TEST(JavaScriptIntrinsics, EachRealmGetsItsOwnScriptWrittenArrayMethods)
    {
        Runtime runtime;
        BuiltinsRunner runner(&runtime);
        runtime.SetScriptRunner(&runner);
        CellRef first = runtime.NewRealm(nullptr, nullptr);
        CompiledScript* script = runtime.BuiltinsScript();
        ASSERT_NE(script, nullptr);
        CellRef second = runtime.NewRealm(nullptr, nullptr);
        EXPECT_EQ(runtime.BuiltinsScript(), script);
        EXPECT_EQ(runner.runs, 2);
        EXPECT_TRUE(runner.builtinsFlag);

        Object* firstArray = first.As<Realm>()->Fixed(FixedIntrinsic::ArrayPrototype);
        Object* secondArray = second.As<Realm>()->Fixed(FixedIntrinsic::ArrayPrototype);
        PropertyDescriptor firstMap;
        PropertyDescriptor secondMap;
        StringRef map = runtime.Intern(core::StringView("map"));
        ASSERT_TRUE(firstArray->GetOwnProperty(map.Get(), firstMap));
        ASSERT_TRUE(secondArray->GetOwnProperty(map.Get(), secondMap));
        EXPECT_TRUE(firstMap.value.IsObject());
        EXPECT_NE(firstMap.value.AsCell(), secondMap.value.AsCell());
        EXPECT_EQ(firstMap.AttributeBits(), PropertyAttribute::Writable | PropertyAttribute::Configurable);
        runtime.SetScriptRunner(nullptr);
    }

    // The realm of bound functions and proxies is their target's; a revoked
    // proxy has none: GetObjectRealm throws, GetFunctionRealm falls back.
    TEST(JavaScriptIntrinsics, FunctionRealmsFollowBoundTargetsAndProxies)
    {
        Runtime runtime;
        CellRef home = runtime.NewRealm(nullptr, nullptr);
        CellRef elsewhere = runtime.NewRealm(nullptr, nullptr);
        CellRef function;
        {
            RealmScope scope(&runtime, home.As<Realm>());
            function = runtime.NewNativeFunction(core::StringView("f"), BuiltinsRunner::Nothing, 0, nullptr);
        }
        RealmScope scope(&runtime, elsewhere.As<Realm>());
        CellRef bound = BoundFunction::Create(&runtime, function.As<Object>(), Value(), nullptr, 0);
        CellRef boundTwice = BoundFunction::Create(&runtime, bound.As<Object>(), Value(), nullptr, 0);
        EXPECT_EQ(runtime.GetObjectRealm(boundTwice.As<Object>()), home.Get());
        CellRef handler(Object::New(&runtime, nullptr));
        CellRef proxy(runtime.GetHeap().NewCell<ProxyObject>(&runtime, function.As<Object>(), handler.As<Object>()));
        EXPECT_EQ(runtime.GetObjectRealm(proxy.As<Object>()), home.Get());
        proxy.As<ProxyObject>()->Revoke();
        EXPECT_THROW(runtime.GetObjectRealm(proxy.As<Object>()), ThrownValue);
        EXPECT_EQ(runtime.GetFunctionRealm(Value::FromCell(proxy.Get())), elsewhere.Get());
    }
    }
}
