#pragma once

// The runtime tests' hand-made realm with the primitive prototypes that the
// family set-ups expect to find, and helpers to call a global's methods and
// list an object's own keys.

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <string>
#include <utility>
#include <vector>

namespace javascript::testing
{
    class BuiltinsRealm : public TestRealm
    {
    public:
        BuiltinsRealm()
        {
            Object* objectPrototype = Fixed(FixedIntrinsic::ObjectPrototype);
            // As the realm makes them: wrappers of "", +0 and false, and a plain object.
            const std::pair<FixedIntrinsic, Value> wrappers[] = {
                {FixedIntrinsic::StringPrototype, Value::FromString(runtime.WellKnownName(WellKnown::Empty))},
                {FixedIntrinsic::NumberPrototype, Value::Number(0)},
                {FixedIntrinsic::BooleanPrototype, Value::Boolean(false)},
            };
            for (const auto& [slot, primitive] : wrappers)
            {
                CellRef prototype(runtime.GetHeap().NewCell<PrimitiveObject>(&runtime, objectPrototype, primitive));
                GetRealm()->SetFixed(slot, prototype.As<Object>());
            }
            CellRef symbolPrototype(Object::New(&runtime, objectPrototype));
            GetRealm()->SetFixed(FixedIntrinsic::SymbolPrototype, symbolPrototype.As<Object>());
        }

        Object* Global() const noexcept { return GetRealm()->GlobalObject(); }

        Value Global(const char* name) { return Read(Global(), name); }

        // object[name](arguments...) with the given receiver.
        Value Invoke(const Value& receiver, Object* holder, const char* name, std::initializer_list<Value> arguments = {})
        {
            Value function = Read(holder, name);
            return Call(&runtime, function, receiver, arguments.begin(), arguments.size());
        }

        std::vector<std::string> OwnKeys(Object* object)
        {
            StringArray keys;
            object->OwnPropertyKeys(keys);
            std::vector<std::string> texts;
            for (const StringRef& key : keys)
                texts.push_back(PropertyKeyText(*key).Data());
            return texts;
        }

        // The own property's descriptor; fails the test when it is missing.
        PropertyDescriptor Own(Object* object, PrimitiveString* key)
        {
            PropertyDescriptor descriptor;
            if (!object->GetOwnProperty(key, descriptor))
                ADD_FAILURE() << "no own property " << PropertyKeyText(*key).Data();
            return descriptor;
        }
        PropertyDescriptor Own(Object* object, const char* name) { return Own(object, Key(name).Get()); }

        static std::string Text(const Value& value)
        {
            return value.IsString() ? std::string(value.AsString()->ToUtf8().Data()) : std::string("(not a string)");
        }
    };
}
