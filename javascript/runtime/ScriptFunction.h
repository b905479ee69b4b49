#pragma once

// javascript::ScriptFunction: the function object of script code (every
// function, arrow, method, accessor, generator, async function and class
// constructor). It ties a function node of a compiled script to the
// environment it closes over and the realm it was made in, keeps what an arrow
// captures from its creator, a method's home object and what a class
// constructor installs on each instance. Its own "length", "name" and
// "prototype" are made only when something first looks at them; once made
// they stay made, even when deleted later. What most closures lack (an arrow's
// captures, a home object, class elements, run-time names) lives in a side
// record made on first use and held in the object's extension word (a host's
// tag on a script function ends the process, and a host's test against its
// tag's address answers false for one), so that a plain closure fits a
// 112-byte block.
//
// Calls and constructions go to the runtime's script runner (the interpreter).
// Construct of a function that is not a constructor throws the TypeError
// "The function is not a constructor"; without a script runner a call throws
// a TypeError too. Exceptions of the running code pass through unchanged.
// Making the lazy properties, and the setters below when they first need the
// side record, raise core::OutOfMemory. Not thread-safe.

#include "core/Array.h"
#include "core/Pointer.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"

#include <cstdint>

namespace javascript
{
    class CompiledScript;
    class Environment;
    class FunctionEnvironment;
    class FunctionNode;

    struct ClassFieldDefinition
    {
        // A property key, or a private name (with its '#').
        StringRef name;
        uint8_t isPrivate = 0;
        // The initializer function, or undefined for a field without one.
        Value initializer;
    };

    // What each instance of a class receives.
    struct ClassElements
    {
        // Kinds PrivateElement::Method and PrivateElement::AccessorPair.
        core::Array<PrivateElement> privateMethods;
        core::Array<ClassFieldDefinition> fields;
    };

    class ScriptFunction final : public Object
    {
    public:
        // The pool class every script function comes from.
        static constexpr uint8_t PoolSizeClass = 7;

        // Counted, from pool class 7 (112 bytes). The captures are for arrows only
        // (undefined and null otherwise); the realm is the current one.
        static CellRef New(Runtime* runtime, Object* prototype, CompiledScript* script, FunctionNode* node,
                           Environment* environment, const Value& capturedThis = Value(),
                           FunctionEnvironment* capturedFunctionEnvironment = nullptr);
        // The prototype a new closure of the node takes from the current
        // realm: AsyncGeneratorFunction.prototype, GeneratorFunction.prototype,
        // AsyncFunction.prototype or Function.prototype by its flags.
        static Object* PrototypeFor(Runtime* runtime, const FunctionNode* node);

        ScriptFunction(Runtime* runtime, Object* prototype, CompiledScript* script, FunctionNode* node,
                       Environment* environment, const Value& capturedThis,
                       FunctionEnvironment* capturedFunctionEnvironment);
        ~ScriptFunction() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;
        bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override;
        bool DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor) override;
        bool Delete(PrimitiveString* key) override;
        void OwnPropertyKeys(StringArray& out) override;
        bool IsCallable() override { return true; }
        bool IsConstructor() override;
        bool IsClassConstructor() override;
        bool IsScriptFunction() override { return true; }
        void Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count) override;
        void Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget) override;
        // Inline, so that the call path's read through a ScriptFunction (the class is final)
        // is one load.
        Realm* GetRealm() override { return m_realm.As<Realm>(); }
        void SourceText(core::String& out) override;
        bool IsExoticKey(PrimitiveString* key) override;

        CompiledScript* Script() const noexcept
        {
            return reinterpret_cast<CompiledScript*>(m_script & ~static_cast<uintptr_t>(1));
        }
        FunctionNode* Node() const noexcept { return m_node; }
        // Inline: every call the interpreter pushes reads it.
        Environment* GetEnvironment() const noexcept { return m_environment.As<Environment>(); }
        const Value& CapturedThis() const noexcept;
        FunctionEnvironment* CapturedFunctionEnvironment() const noexcept;
        Object* HomeObject() const noexcept;
        void SetHomeObject(Object* object);
        ClassElements* GetClassElements() const noexcept;
        // Takes ownership (replacing and freeing earlier elements, and the
        // given ones when the side record cannot be made).
        void SetClassElements(ClassElements* elements);
        // A run-time name wins over the node's.
        PrimitiveString* RuntimeName() const noexcept;
        void SetRuntimeName(PrimitiveString* name);
        PrimitiveString* InitializerName() const noexcept;
        void SetInitializerName(PrimitiveString* name);
        bool LengthAndNameMade() const noexcept { return ClassFlagA(); }
        bool PrototypeSettled() const noexcept { return ClassFlagB(); }
        // For a class constructor, whose "prototype" its definition makes:
        // no default prototype object is ever made.
        void MarkPrototypeSettled() noexcept { SetClassFlagB(); }
        void MarkLengthAndNameMade() noexcept { SetClassFlagA(); }

        // Makes "length" and "name", or settles "prototype", when the key is
        // one of them and it is still lazy.
        void MaterializeLazyProperty(PrimitiveString* key);

    private:
        struct Extras;

        // Whether a closure of the node gets "prototype" when first asked.
        static bool LazyPrototypeOf(const FunctionNode* node) noexcept;
        bool HasLazyPrototype() const noexcept;
        Extras* ExtrasRecord() const noexcept { return static_cast<Extras*>(Extension()); }
        Extras& MakeExtras();
        void DropExtras() noexcept;

        // The script, held through CompiledScript::HoldForFunction; the low
        // bit says the hold is its owner runtime's plain count.
        uintptr_t m_script = 0;
        FunctionNode* m_node;
        CellRef m_environment;
        CellRef m_realm;
    };
}
