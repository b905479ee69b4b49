#include "javascript/runtime/ScriptFunction.h"

#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/Parser.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/Environment.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace javascript
{
    namespace script_function_tests
    {
    using javascript::testing::KeysOf;
    // Stands for the interpreter: records what reaches it.
    class RecordingRunner final : public ScriptRunner
    {
    public:
        void RunScript(Value& out, CompiledScript&) override { out = Value::Number(-1); }
        void CallFunction(Value& out, ScriptFunction* function, const Value& thisValue, const Value*,
                          uint64_t count) override
        {
            called = function;
            thisSeen = thisValue;
            out = Value::Number(static_cast<double>(count));
        }
        void ConstructFunction(Value& out, ScriptFunction* function, const Value*, uint64_t,
                               Object* newTarget) override
        {
            called = function;
            newTargetSeen = newTarget;
            out = Value::Number(100);
        }
        const void* InnermostFrameMarker() const noexcept override { return nullptr; }
        Realm* GetIncumbentRealm() override { return nullptr; }
        void AppendStackTrace(Utf16Builder&, uint32_t, Object*) override {}

        ScriptFunction* called = nullptr;
        Value thisSeen;
        Object* newTargetSeen = nullptr;
    };

    class ScriptFunctionTest : public ::testing::Test
    {
    protected:
        ScriptFunctionTest()
        {
            Realm* realm = test.GetRealm();
            for (uint32_t slot : {Realm::GeneratorFunctionPrototypeSlot, Realm::GeneratorPrototypeSlot,
                                  Realm::AsyncFunctionPrototypeSlot, Realm::AsyncGeneratorFunctionPrototypeSlot,
                                  Realm::AsyncGeneratorPrototypeSlot})
            {
                CellRef intrinsic = test.NewObject();
                realm->SetIntrinsic(slot, intrinsic.As<Object>());
            }
            environment = Environment::Create(runtime().GetHeap(), nullptr, 0);
        }

        Runtime& runtime() { return test.runtime; }

        // The function node of the first function declaration of the source.
        FunctionNode* Parse(const char* source)
        {
            Parser parser(runtime().Atoms());
            script = parser.ParseScript(core::StringView(source), core::StringView("test.js"), false);
            EXPECT_TRUE(script) << parser.GetError().message.Data();
            return static_cast<FunctionDeclaration*>(script->program->body[0])->function;
        }

        CellRef Make(FunctionNode* node)
        {
            return ScriptFunction::New(&runtime(), ScriptFunction::PrototypeFor(&runtime(), node), script.Get(),
                                       node, environment.As<Environment>());
        }


        PropertyDescriptor Own(Object* object, const char* name)
        {
            PropertyDescriptor descriptor;
            EXPECT_TRUE(object->GetOwnProperty(test.Key(name).Get(), descriptor)) << name;
            return descriptor;
        }

        testing::TestRealm test;
        CompiledScriptRef script;
        CellRef environment;
    };

    // "length" counts the parameters before the first default; the own keys
    // of a fresh function are length, name, prototype; the prototype object
    // links back through a writable, configurable "constructor".
    TEST_F(ScriptFunctionTest, LazyLengthNamePrototypeAppearInOrder)
    {
        CellRef hold = Make(Parse("function f(a, b = 1, c) {}"));
        ScriptFunction* function = hold.As<ScriptFunction>();
        EXPECT_EQ(function->PropertyCount(), 0u);
        EXPECT_EQ(KeysOf(function), (std::vector<std::string>{"length", "name", "prototype"}));

        const PropertyDescriptor length = Own(function, "length");
        EXPECT_EQ(length.value.AsNumber(), 1);
        EXPECT_EQ(length.AttributeBits(), PropertyAttribute::Configurable);
        EXPECT_EQ(test.Read(function, "name").AsString()->ToUtf8(), core::StringView("f"));
        const PropertyDescriptor prototype = Own(function, "prototype");
        EXPECT_EQ(prototype.AttributeBits(), PropertyAttribute::Writable);
        Object* made = static_cast<Object*>(prototype.value.AsCell());
        EXPECT_EQ(made->Prototype(), test.Fixed(FixedIntrinsic::ObjectPrototype));
        const PropertyDescriptor constructor = Own(made, "constructor");
        EXPECT_EQ(constructor.value.AsCell(), function);
        EXPECT_EQ(constructor.AttributeBits(), PropertyAttribute::Writable | PropertyAttribute::Configurable);
    }

    // A property assigned before any lazy one is touched comes after them,
    // where it would be had they been made with the function; a run-time
    // name wins over the node's.
    TEST_F(ScriptFunctionTest, LaterPropertiesComeAfterTheLazyOnesAndRuntimeNamesWin)
    {
        CellRef hold = Make(Parse("function f() {}"));
        ScriptFunction* function = hold.As<ScriptFunction>();
        StringRef runtimeName = test.Key("get x");
        function->SetRuntimeName(runtimeName.Get());
        test.Put(function, "extra", Value::Number(1));
        EXPECT_EQ(KeysOf(function), (std::vector<std::string>{"length", "name", "prototype", "extra"}));
        EXPECT_EQ(test.Read(function, "name").AsString(), runtimeName.Get());
    }

    // Made on a table with no other key, the lazy properties take their places as they are added:
    // two such functions keep sharing one shape, which no caches need to tell apart.
    TEST_F(ScriptFunctionTest, LazyPropertiesOfAnEmptyTableKeepTheSharedShape)
    {
        CellRef first = Make(Parse("function f(a) {}"));
        CellRef second = Make(Parse("function g(a, b) {}"));
        for (const CellRef& hold : {first, second})
        {
            test.Read(hold.As<Object>(), "name");
            test.Read(hold.As<Object>(), "prototype");
        }
        EXPECT_EQ(first.As<Object>()->GetShape(), second.As<Object>()->GetShape());
        EXPECT_FALSE(first.As<Object>()->GetShape()->IsUnshared());
        EXPECT_EQ(KeysOf(first.As<Object>()), (std::vector<std::string>{"length", "name", "prototype"}));
    }

    // Read after the prototype (as every constructor's name is, through its instances'
    // "constructor"), length and name move before it and the function takes the shared shape of one
    // whose name was read first; a function with more keys than a small table's stays unshared.
    TEST_F(ScriptFunctionTest, LazyNameReadAfterThePrototypeKeepsTheSharedShape)
    {
        CellRef nameFirst = Make(Parse("function f(a) {}"));
        test.Read(nameFirst.As<Object>(), "name");
        test.Read(nameFirst.As<Object>(), "prototype");
        CellRef first = Make(Parse("function g(a) {}"));
        CellRef second = Make(Parse("function h(a, b) {}"));
        for (const CellRef& hold : {first, second})
        {
            test.Read(hold.As<Object>(), "prototype");
            test.Read(hold.As<Object>(), "name");
        }
        EXPECT_EQ(first.As<Object>()->GetShape(), second.As<Object>()->GetShape());
        EXPECT_EQ(first.As<Object>()->GetShape(), nameFirst.As<Object>()->GetShape());
        EXPECT_FALSE(first.As<Object>()->GetShape()->IsUnshared());
        EXPECT_EQ(KeysOf(first.As<Object>()), (std::vector<std::string>{"length", "name", "prototype"}));
        EXPECT_EQ(test.Read(second.As<Object>(), "length").AsNumber(), 2);

        CellRef many = Make(Parse("function m() {}"));
        std::vector<std::string> keys{"length", "name", "prototype"};
        for (int i = 0; i < 20; ++i)
        {
            const std::string key = "k" + std::to_string(i);
            test.Put(many.As<Object>(), key.c_str(), Value::Number(i));
            keys.push_back(key);
        }
        test.Read(many.As<Object>(), "prototype");
        test.Read(many.As<Object>(), "name");
        EXPECT_TRUE(many.As<Object>()->GetShape()->IsUnshared());
        EXPECT_EQ(KeysOf(many.As<Object>()), keys);
        EXPECT_EQ(test.Read(many.As<Object>(), "k19").AsNumber(), 19);
    }

    // Deleting a made lazy property removes it for good: "name" deleted
    // before anything else touched it is not made again on the next read.
    // "prototype" is not configurable, so its delete is refused and it stays.
    TEST_F(ScriptFunctionTest, DeletedLazyPropertiesStayDeleted)
    {
        CellRef hold = Make(Parse("function f() {}"));
        ScriptFunction* function = hold.As<ScriptFunction>();
        PrimitiveString* name = runtime().WellKnownName(WellKnown::Name);
        PrimitiveString* prototype = runtime().WellKnownName(WellKnown::Prototype);
        EXPECT_TRUE(function->Delete(name));
        EXPECT_TRUE(function->LengthAndNameMade());
        EXPECT_FALSE(function->HasOwnProperty(name));
        EXPECT_TRUE(test.Read(function, "name").IsUndefined());
        EXPECT_FALSE(function->Delete(prototype));
        EXPECT_TRUE(function->PrototypeSettled());
        EXPECT_TRUE(test.Read(function, "prototype").IsObject());
        EXPECT_EQ(KeysOf(function), (std::vector<std::string>{"length", "prototype"}));
    }

    // Which kinds of function are constructors and own a "prototype", and
    // what that prototype inherits from; the function's own [[Prototype]]
    // follows its kind too.
    TEST_F(ScriptFunctionTest, KindsDecideConstructorPrototypeAndParent)
    {
        struct Case
        {
            const char* what;
            bool arrow, method, generator, async, classConstructor;
            bool constructor;
            bool hasPrototype;
            int32_t prototypeParentSlot;  // -1: Object.prototype with "constructor"
            int32_t functionParentSlot;   // -1: Function.prototype
        };
        const Case cases[] = {
            {"plain", false, false, false, false, false, true, true, -1, -1},
            {"class constructor", false, false, false, false, true, true, true, -1, -1},
            {"arrow", true, false, false, false, false, false, false, 0, -1},
            {"method", false, true, false, false, false, false, false, 0, -1},
            {"async", false, false, false, true, false, false, false, 0, Realm::AsyncFunctionPrototypeSlot},
            {"generator", false, false, true, false, false, false, true, Realm::GeneratorPrototypeSlot,
             Realm::GeneratorFunctionPrototypeSlot},
            {"async generator", false, false, true, true, false, false, true, Realm::AsyncGeneratorPrototypeSlot,
             Realm::AsyncGeneratorFunctionPrototypeSlot},
            {"generator method", false, true, true, false, false, false, true, Realm::GeneratorPrototypeSlot,
             Realm::GeneratorFunctionPrototypeSlot},
        };
        script = CompiledScriptRef(new CompiledScript(core::StringView(""), core::StringView("kinds.js")));
        Realm* realm = test.GetRealm();
        for (const Case& c : cases)
        {
            FunctionNode* node = script->NewNode<FunctionNode>(1, 1);
            node->isArrow = c.arrow;
            node->isMethod = c.method;
            node->isGenerator = c.generator;
            node->isAsync = c.async;
            node->isClassConstructor = c.classConstructor;
            CellRef hold = Make(node);
            ScriptFunction* function = hold.As<ScriptFunction>();
            EXPECT_EQ(function->IsConstructor(), c.constructor) << c.what;
            EXPECT_EQ(function->IsClassConstructor(), c.classConstructor) << c.what;
            EXPECT_EQ(function->Prototype(), c.functionParentSlot < 0 ? test.Fixed(FixedIntrinsic::FunctionPrototype)
                                                                     : realm->Intrinsic(c.functionParentSlot))
                << c.what;
            EXPECT_EQ(function->GetShape(), runtime().GetRootShape(c.hasPrototype ? RootShape::FunctionWithPrototype
                                                                                  : RootShape::Function))
                << c.what;
            // Its keys are exotic (the lazy ones), all of them, not just indexes.
            EXPECT_TRUE(function->HasExoticKeys()) << c.what;
            EXPECT_FALSE(function->HasExoticIndexKeysOnly()) << c.what;
            PrimitiveString* key = runtime().WellKnownName(WellKnown::Prototype);
            EXPECT_EQ(function->HasOwnProperty(key), c.hasPrototype) << c.what;
            if (!c.hasPrototype)
                continue;
            Object* made = static_cast<Object*>(test.Read(function, "prototype").AsCell());
            if (c.prototypeParentSlot < 0)
            {
                EXPECT_EQ(made->Prototype(), test.Fixed(FixedIntrinsic::ObjectPrototype)) << c.what;
                EXPECT_TRUE(made->HasOwnProperty(runtime().WellKnownName(WellKnown::Constructor))) << c.what;
            }
            else
            {
                EXPECT_EQ(made->Prototype(), realm->Intrinsic(c.prototypeParentSlot)) << c.what;
                EXPECT_FALSE(made->HasOwnProperty(runtime().WellKnownName(WellKnown::Constructor))) << c.what;
            }
        }
    }

    // The lazy prototype object is made in the function's own realm even
    // when another realm is current.
    TEST_F(ScriptFunctionTest, PrototypeObjectComesFromTheFunctionsRealm)
    {
        CellRef hold = Make(Parse("function f() {}"));
        CellRef other(runtime().GetHeap().NewCell<Realm>());
        CellRef otherObjectPrototype = test.NewObject();
        other.As<Realm>()->SetFixed(FixedIntrinsic::ObjectPrototype, otherObjectPrototype.As<Object>());
        Value prototype;
        {
            RealmScope scope(&runtime(), other.As<Realm>());
            prototype = test.Read(hold.As<Object>(), "prototype");
            EXPECT_EQ(runtime().CurrentRealm(), other.Get());
        }
        EXPECT_EQ(static_cast<Object*>(prototype.AsCell())->Prototype(), test.Fixed(FixedIntrinsic::ObjectPrototype));
        EXPECT_EQ(hold.As<ScriptFunction>()->GetRealm(), test.GetRealm());
    }

    // The exact source bytes; the native-code text for the built-ins script
    // (with the made name) and for a range the source cannot hold (with
    // whatever name exists, none when never touched).
    TEST_F(ScriptFunctionTest, SourceTextIsTheExactSourceOrTheNativeCodeText)
    {
        FunctionNode* node = Parse("  function g(x) { return x /* keep */ ; }  ");
        CellRef hold = Make(node);
        core::String text;
        hold.As<ScriptFunction>()->SourceText(text);
        EXPECT_EQ(text.View(), core::StringView("function g(x) { return x /* keep */ ; }"));

        script->isBuiltinsScript = true;
        CellRef builtin = Make(node);
        builtin.As<ScriptFunction>()->SourceText(text);
        EXPECT_EQ(text.View(), core::StringView("function g() { [native code] }"));
        script->isBuiltinsScript = false;

        node->sourceEnd = static_cast<uint32_t>(script->Source().Length() + 1);
        CellRef broken = Make(node);
        broken.As<ScriptFunction>()->SourceText(text);
        EXPECT_EQ(text.View(), core::StringView("function () { [native code] }"));
    }

    // Calls and constructions go to the script runner; a function that is
    // not a constructor refuses construction before reaching it; without a
    // runner a call is a TypeError.
    TEST_F(ScriptFunctionTest, CallsAndConstructionsReachTheScriptRunner)
    {
        script = CompiledScriptRef(new CompiledScript(core::StringView(""), core::StringView("calls.js")));
        FunctionNode* plainNode = script->NewNode<FunctionNode>(1, 1);
        FunctionNode* arrowNode = script->NewNode<FunctionNode>(1, 1);
        arrowNode->isArrow = true;
        CellRef plain = Make(plainNode);
        CellRef arrow = Make(arrowNode);

        // The runtime's own interpreter stands aside for this test.
        runtime().SetScriptRunner(nullptr);
        EXPECT_EQ(testing::TestRealm::ErrorOf([&] {
                      Value out;
                      plain.As<Object>()->Call(out, Value(), nullptr, 0);
                  }),
                  "TypeError: Script code cannot run: the runtime has no interpreter");

        RecordingRunner runner;
        runtime().SetScriptRunner(&runner);
        Value out;
        const Value arguments[2] = {Value::Number(1), Value::Number(2)};
        plain.As<Object>()->Call(out, Value::Number(7), arguments, 2);
        EXPECT_EQ(runner.called, plain.Get());
        EXPECT_EQ(runner.thisSeen.AsNumber(), 7);
        EXPECT_EQ(out.AsNumber(), 2);
        plain.As<Object>()->Construct(out, arguments, 2, nullptr);
        EXPECT_EQ(runner.newTargetSeen, plain.Get());
        EXPECT_EQ(out.AsNumber(), 100);

        runner.called = nullptr;
        EXPECT_EQ(testing::TestRealm::ErrorOf([&] { arrow.As<Object>()->Construct(out, nullptr, 0, nullptr); }),
                  "TypeError: The function is not a constructor");
        EXPECT_EQ(runner.called, nullptr);
        runtime().SetScriptRunner(runtime().GetInterpreter());
    }

    // A closure's own side record (captured this, home object, run-time
    // name) shares a word with the object's side record: it stays reachable
    // while accessors' setters move that word into the object's side record
    // and back, and a plain closure keeps its 112-byte block and no host tag.
    TEST_F(ScriptFunctionTest, ClosureSideRecordSurvivesTheObjectsSideRecord)
    {
        FunctionNode* node = Parse("function f() {}");
        CellRef plain = Make(node);
        EXPECT_EQ(plain.As<Object>()->SizeClass(), ScriptFunction::PoolSizeClass);
        EXPECT_LE(sizeof(ScriptFunction), 112u);
        EXPECT_EQ(plain.As<Object>()->Extension(), nullptr);
        EXPECT_EQ(plain.As<ScriptFunction>()->HomeObject(), nullptr);
        EXPECT_TRUE(plain.As<ScriptFunction>()->CapturedThis().IsUndefined());

        CellRef home = test.NewObject();
        CellRef accessor = test.NewObject();
        StringRef runtimeName = test.Key("renamed");
        CellRef hold = ScriptFunction::New(&runtime(), ScriptFunction::PrototypeFor(&runtime(), node), script.Get(),
                                           node, environment.As<Environment>(), Value::Number(5));
        ScriptFunction* function = hold.As<ScriptFunction>();
        function->SetHomeObject(home.As<Object>());
        auto check = [&](const char* when) {
            EXPECT_EQ(function->CapturedThis().AsNumber(), 5) << when;
            EXPECT_EQ(function->HomeObject(), home.As<Object>()) << when;
            EXPECT_EQ(function->RuntimeName(), nullptr) << when;
        };
        check("before any setter");
        for (const char* key : {"a", "b"})
            function->DefineAccessorProperty(test.Key(key).Get(), accessor.As<Object>(), accessor.As<Object>(),
                                             PropertyAttribute::Configurable);
        check("with setters");
        function->SetRuntimeName(runtimeName.Get());
        EXPECT_EQ(function->RuntimeName(), runtimeName.Get());
        EXPECT_TRUE(function->Delete(test.Key("a").Get()));
        EXPECT_TRUE(function->Delete(test.Key("b").Get()));
        EXPECT_EQ(function->RuntimeName(), runtimeName.Get());
        EXPECT_EQ(test.Read(function, "name").AsString(), runtimeName.Get());
        EXPECT_EQ(KeysOf(function), (std::vector<std::string>{"length", "name", "prototype"}));
        function->SetRuntimeName(nullptr);
        check("after the setters left");
        // Clearing (as the collector does) moves the word back from the
        // object's side record, which deleting the accessors kept: the names
        // stay, the references go.
        function->SetRuntimeName(runtimeName.Get());
        function->Clear();
        EXPECT_EQ(function->RuntimeName(), runtimeName.Get());
        EXPECT_EQ(function->HomeObject(), nullptr);
        EXPECT_TRUE(function->CapturedThis().IsUndefined());
    }

    // A host's tag would take the word that holds a closure's side record:
    // it ends the process, saying why, whether or not the record exists yet;
    // an ordinary object still takes one.
    using ScriptFunctionDeathTest = ScriptFunctionTest;
    TEST_F(ScriptFunctionDeathTest, AHostTagOnAClosureIsRefused)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        static const uint8_t tag = 0;
        FunctionNode* node = Parse("function f() {}");
        CellRef plain = Make(node);
        EXPECT_TRUE(plain.As<Object>()->EngineOwnsExtension());
        EXPECT_DEATH(plain.As<Object>()->SetExtension(const_cast<uint8_t*>(&tag)),
                     "A host tried to tag an object whose extension word holds the engine's own record");
        CellRef arrow = ScriptFunction::New(&runtime(), ScriptFunction::PrototypeFor(&runtime(), node), script.Get(),
                                            node, environment.As<Environment>(), Value::Number(5));
        EXPECT_DEATH(arrow.As<Object>()->SetExtension(const_cast<uint8_t*>(&tag)), "A host tried to tag");
        EXPECT_EQ(arrow.As<ScriptFunction>()->CapturedThis().AsNumber(), 5);

        CellRef object = test.NewObject();
        EXPECT_FALSE(object.As<Object>()->EngineOwnsExtension());
        object.As<Object>()->SetExtension(const_cast<uint8_t*>(&tag));
        EXPECT_EQ(object.As<Object>()->Extension(), &tag);
    }

    // The functions of the runtime that first makes one from a script hold
    // it through a single reference, a function of another runtime through
    // its own; the script lives until the last function of either goes, and
    // a function alone keeps it (its source text still reads).
    TEST_F(ScriptFunctionTest, FunctionsHoldTheirScriptUntilTheLastGoes)
    {
        FunctionNode* node = Parse("function f(a) { return a; }");
        testing::TestRealm other;
        const auto make = [&](Runtime& owner) {
            return ScriptFunction::New(&owner, nullptr, script.Get(), node, nullptr);
        };
        EXPECT_EQ(script->RefCount(), 1u);
        CellRef first = make(runtime());
        CellRef second = make(runtime());
        CellRef third = make(runtime());
        EXPECT_EQ(script->RefCount(), 2u);
        CellRef foreign = make(other.runtime);
        CellRef foreignToo = make(other.runtime);
        EXPECT_EQ(script->RefCount(), 4u);
        foreign = CellRef();
        EXPECT_EQ(script->RefCount(), 3u);
        first = CellRef();
        second = CellRef();
        EXPECT_EQ(script->RefCount(), 3u);
        // The owner's count starts again after falling to zero.
        third = CellRef();
        EXPECT_EQ(script->RefCount(), 2u);
        third = make(runtime());
        EXPECT_EQ(script->RefCount(), 3u);
        third = CellRef();
        foreignToo = CellRef();
        EXPECT_EQ(script->RefCount(), 1u);

        CellRef alone = make(runtime());
        script = CompiledScriptRef();
        core::String text;
        alone.As<ScriptFunction>()->SourceText(text);
        EXPECT_STREQ(text.Data(), "function f(a) { return a; }");
    }

    // A function can outlive its runtime (the heap leaves a counted cell
    // alive), still holding the script through that runtime's count. A later
    // runtime, even one made at the same address, does not take that count
    // over: its functions take references of their own, and the survivor
    // still reads its source once it alone holds the script.
    TEST_F(ScriptFunctionTest, AFunctionOutlivingItsRuntimeKeepsItsHold)
    {
        FunctionNode* node = Parse("function f(a) { return a; }");
        std::optional<testing::TestRealm> realm(std::in_place);
        const auto make = [&] { return ScriptFunction::New(&realm->runtime, nullptr, script.Get(), node, nullptr); };
        const Runtime* address = &realm->runtime;
        CellRef survivor = make();
        EXPECT_EQ(script->RefCount(), 2u);
        realm.reset();
        EXPECT_EQ(script->RefCount(), 2u);

        realm.emplace();
        ASSERT_EQ(&realm->runtime, address);
        CellRef later = make();
        CellRef laterToo = make();
        EXPECT_EQ(script->RefCount(), 4u);
        later = CellRef();
        laterToo = CellRef();
        EXPECT_EQ(script->RefCount(), 2u);
        later = make();
        realm.reset();
        EXPECT_EQ(script->RefCount(), 3u);
        later = CellRef();
        EXPECT_EQ(script->RefCount(), 2u);

        script = CompiledScriptRef();
        core::String text;
        survivor.As<ScriptFunction>()->SourceText(text);
        EXPECT_STREQ(text.Data(), "function f(a) { return a; }");
    }

    // A closure stored in a binding of the environment it closes over, and
    // an arrow whose captured function environment's this is the arrow, are
    // cycles the collector reclaims; their class elements are traced too.
    TEST_F(ScriptFunctionTest, ClosureCyclesAreCollected)
    {
        script = CompiledScriptRef(new CompiledScript(core::StringView(""), core::StringView("cycles.js")));
        FunctionNode* node = script->NewNode<FunctionNode>(1, 1);
        FunctionNode* arrowNode = script->NewNode<FunctionNode>(1, 1);
        arrowNode->isArrow = true;
        Heap& heap = runtime().GetHeap();
        const uint64_t before = heap.CellCount();
        {
            CellRef scope = Environment::Create(heap, environment.As<Environment>(), 1);
            CellRef function = ScriptFunction::New(&runtime(), nullptr, script.Get(), node, scope.As<Environment>());
            scope.As<Environment>()->AddBinding(test.Key("f").Get(), Value::FromCell(function.Get()), false);
            // The made prototype links back to the function too.
            test.Read(function.As<Object>(), "prototype");

            CellRef frame = FunctionEnvironment::Create(heap, nullptr, nullptr, Value(), 0);
            CellRef arrow = ScriptFunction::New(&runtime(), nullptr, script.Get(), arrowNode,
                                                environment.As<Environment>(), Value(),
                                                frame.As<FunctionEnvironment>());
            frame.As<FunctionEnvironment>()->SetThisValue(Value::FromCell(arrow.Get()));

            CellRef owner = ScriptFunction::New(&runtime(), nullptr, script.Get(), node, environment.As<Environment>());
            auto* elements = new ClassElements();
            elements->fields.PushBack(ClassFieldDefinition{test.Key("x"), 0, Value::FromCell(owner.Get())});
            owner.As<ScriptFunction>()->SetClassElements(elements);
        }
        EXPECT_EQ(heap.CollectCycles(), 6u);
        EXPECT_EQ(heap.CellCount(), before);
    }
    }
}
