#pragma once

// A runtime with one hand-made realm (Object, Function and Array prototypes,
// the error prototypes and a global object) for tests of objects that call
// natives, make arrays or throw engine errors, and helpers to write native
// functions as lambdas and to read what a script exception says.

#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace javascript::testing
{
    // The object's own property keys as UTF-8 texts, in their order.
    inline std::vector<std::string> KeysOf(Object* object)
    {
        StringArray keys;
        object->OwnPropertyKeys(keys);
        std::vector<std::string> texts;
        for (const StringRef& key : keys)
            texts.push_back(key->ToUtf8().Data());
        return texts;
    }

    class TestRealm
    {
    public:
        using Native = std::function<Value(const CallContext&)>;

        TestRealm() : m_realm(runtime.GetHeap().NewCell<Realm>()), m_realmScope(&runtime, m_realm.As<Realm>())
        {
            Realm* realm = m_realm.As<Realm>();
            CellRef objectPrototype(Object::New(&runtime, nullptr));
            realm->SetFixed(FixedIntrinsic::ObjectPrototype, objectPrototype.As<Object>());
            for (FixedIntrinsic slot : {FixedIntrinsic::FunctionPrototype, FixedIntrinsic::ArrayPrototype})
            {
                CellRef prototype(Object::New(&runtime, objectPrototype.As<Object>()));
                realm->SetFixed(slot, prototype.As<Object>());
            }
            for (uint8_t kind = 0; kind <= static_cast<uint8_t>(ErrorKind::URIError); ++kind)
            {
                CellRef prototype(Object::New(&runtime, objectPrototype.As<Object>()));
                realm->SetFixed(static_cast<FixedIntrinsic>(static_cast<uint8_t>(FixedIntrinsic::ErrorPrototype) + kind),
                                prototype.As<Object>());
            }
            CellRef global(Object::New(&runtime, objectPrototype.As<Object>()));
            realm->SetGlobalObject(global.As<Object>());
        }

        Realm* GetRealm() const noexcept { return m_realm.As<Realm>(); }
        Object* Fixed(FixedIntrinsic slot) const noexcept { return GetRealm()->Fixed(slot); }

        // A plain object of the realm (counted).
        CellRef NewObject() { return CellRef(Object::New(&runtime, Fixed(FixedIntrinsic::ObjectPrototype))); }
        StringRef Key(const char* text) { return runtime.Intern(core::StringView(text)); }

        // A native function running the lambda; constructor when asked.
        CellRef Function(Native body, bool constructor = false)
        {
            m_natives.push_back(std::move(body));
            CellRef function = runtime.NewNativeFunction(core::StringView("native"), RunNative, 0, &m_natives.back());
            if (constructor)
                function.As<NativeFunction>()->SetConstructor();
            return function;
        }

        // Defines a data property (attributes 7 unless given) by name.
        void Put(Object* object, const char* name, const Value& value, uint8_t attributes = PropertyAttribute::Default)
        {
            object->DefineOwnProperty(Key(name).Get(), PropertyDescriptor::Data(value, attributes));
        }

        Value Read(Object* object, const char* name)
        {
            Value out;
            object->Get(out, Key(name).Get());
            return out;
        }

        // "Kind: message" of a thrown engine error, from its stack text.
        static std::string ErrorText(const ThrownValue& thrown)
        {
            const Value& value = thrown.GetValue();
            if (!value.IsObject())
                return "(not an object)";
            PropertyDescriptor stack;
            Object* error = static_cast<Object*>(value.AsCell());
            if (!error->GetOwnProperty(error->GetRuntime()->WellKnownName(WellKnown::Stack), stack) ||
                !stack.value.IsString())
                return "(no stack)";
            return stack.value.AsString()->ToUtf8().Data();
        }

        // What running the action throws, or "" when it returns.
        template <typename Action>
        static std::string ErrorOf(Action&& action)
        {
            try
            {
                action();
            }
            catch (const ThrownValue& thrown)
            {
                return ErrorText(thrown);
            }
            return "";
        }

        Runtime runtime;

    private:
        static void RunNative(Value* out, CallContext* context) { *out = (*static_cast<Native*>(context->data))(*context); }

        CellRef m_realm;
        RealmScope m_realmScope;
        std::deque<Native> m_natives;
    };
}
