/*
 * Converts between script-visible descriptor objects and the engine's PropertyDescriptor, and
 * applies descriptors to objects singly, in bulk, or to seal and freeze them. In a
 * PropertyDescriptor, a has flag says whether a field was given at all, apart from its value; both
 * conversions and the integrity functions depend on that distinction. A definition that the object
 * refuses becomes a TypeError naming the key, while a refusal to prevent extensions comes back as
 * false for the caller to handle.
 */
#include "javascript/builtins/PropertyDescriptors.h"

#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Probes one field: HasProperty, then Get only when it answered true.
        bool ReadDescriptorField(Runtime* runtime, Object* object, WellKnown name, Value& out)
        {
            PrimitiveString* key = runtime->WellKnownName(name);
            if (!object->HasProperty(key))
                return false;
            object->Get(out, key);
            return true;
        }

        // Undefined passes, since a descriptor may name an accessor explicitly as absent; null, a
        // number or a plain object throws the message given.
        void CheckAccessorFunction(Runtime* runtime, const Value& function, const char* message)
        {
            if (!function.IsUndefined() &&
                !(function.IsObject() && static_cast<Object*>(function.AsCell())->IsCallable()))
                runtime->ThrowTypeError(core::StringView(message));
        }

        [[noreturn]] void ThrowCannotRedefine(Runtime* runtime, PrimitiveString* key)
        {
            core::String message;
            core::Format(message, "Cannot redefine property: {0}", key->ToUtf8());
            runtime->ThrowTypeError(message.View());
        }

        void DefineDescriptorField(Runtime* runtime, Object* object, WellKnown name, const Value& value)
        {
            object->SetOwnProperty(runtime->WellKnownName(name),
                                   PropertyDescriptor::Data(value, PropertyAttribute::Default));
        }
    }

    PropertyDescriptor ToPropertyDescriptor(Runtime* runtime, const Value& value)
    {
        if (!value.IsObject())
            runtime->ThrowTypeError(core::StringView("A property description must be an object"));
        Object* object = static_cast<Object*>(value.AsCell());
        // Held while getters and traps run.
        const Value hold = value;
        PropertyDescriptor descriptor;
        // Shared by the boolean fields. A value left from an earlier field is never used, because
        // it is read only after ReadDescriptorField returned true and so has just written it.
        Value field;
        // Script can observe the order of these probes through getters and proxy traps, so the
        // sequence enumerable, configurable, value, writable, get, set must be kept.
        if (ReadDescriptorField(runtime, object, WellKnown::Enumerable, field))
        {
            descriptor.hasEnumerable = true;
            descriptor.enumerable = ToBoolean(field);
        }
        if (ReadDescriptorField(runtime, object, WellKnown::Configurable, field))
        {
            descriptor.hasConfigurable = true;
            descriptor.configurable = ToBoolean(field);
        }
        // Presence is recorded separately from the value: { value: undefined } sets hasValue,
        // while {} leaves it false.
        if (ReadDescriptorField(runtime, object, WellKnown::Value, descriptor.value))
            descriptor.hasValue = true;
        if (ReadDescriptorField(runtime, object, WellKnown::Writable, field))
        {
            descriptor.hasWritable = true;
            descriptor.writable = ToBoolean(field);
        }
        if (ReadDescriptorField(runtime, object, WellKnown::Get, descriptor.getter))
        {
            descriptor.hasGetter = true;
            CheckAccessorFunction(runtime, descriptor.getter, "A getter must be a function");
        }
        if (ReadDescriptorField(runtime, object, WellKnown::Set, descriptor.setter))
        {
            descriptor.hasSetter = true;
            CheckAccessorFunction(runtime, descriptor.setter, "A setter must be a function");
        }
        // Presence counts here, not content: { get: undefined, value: 1 } throws although its
        // getter is undefined. The test comes after all six probes, so their side effects have
        // happened by then.
        if ((descriptor.hasGetter || descriptor.hasSetter) && (descriptor.hasValue || descriptor.hasWritable))
            runtime->ThrowTypeError(core::StringView("A property cannot have both accessors and a value or writability"));
        return descriptor;
    }

    Value FromPropertyDescriptor(Runtime* runtime, const PropertyDescriptor& descriptor)
    {
        Realm* realm = runtime->CurrentRealm();
        // Without a current realm the new object gets a null prototype.
        Object* prototype = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
        Value result = Value::FromCell(Object::New(runtime, prototype));
        Object* object = static_cast<Object*>(result.AsCell());
        // Fields not present in the descriptor create no property, so a partial descriptor yields
        // a partial object.
        if (descriptor.hasValue)
            DefineDescriptorField(runtime, object, WellKnown::Value, descriptor.value);
        if (descriptor.hasWritable)
            DefineDescriptorField(runtime, object, WellKnown::Writable, Value::Boolean(descriptor.writable));
        if (descriptor.hasGetter)
            DefineDescriptorField(runtime, object, WellKnown::Get, descriptor.getter);
        if (descriptor.hasSetter)
            DefineDescriptorField(runtime, object, WellKnown::Set, descriptor.setter);
        if (descriptor.hasEnumerable)
            DefineDescriptorField(runtime, object, WellKnown::Enumerable, Value::Boolean(descriptor.enumerable));
        if (descriptor.hasConfigurable)
            DefineDescriptorField(runtime, object, WellKnown::Configurable, Value::Boolean(descriptor.configurable));
        return result;
    }

    void DefinePropertyOrThrow(Runtime* runtime, Object* object, PrimitiveString* key,
                               const PropertyDescriptor& descriptor)
    {
        if (!object->DefineOwnProperty(key, descriptor))
            ThrowCannotRedefine(runtime, key);
    }

    // Works in two passes: every descriptor is read and validated before the first definition, so
    // an exception from a getter or a malformed descriptor comes before this function has defined
    // anything. A refusal in the second pass leaves the earlier definitions in place.
    void ObjectDefineProperties(Runtime* runtime, Object* object, const Value& properties)
    {
        CellRef props = ToObject(runtime, properties);
        Object* source = props.As<Object>();
        StringArray keys;
        source->OwnPropertyKeys(keys);
        StringArray definedKeys;
        PropertyDescriptorList descriptors;
        for (const StringRef& key : keys)
        {
            PropertyDescriptor own;
            // The key list is a snapshot, and a getter run for an earlier key may have deleted
            // this one or made it non-enumerable, so each key is looked up again.
            if (!source->GetOwnProperty(key.Get(), own) || !own.enumerable)
                continue;
            Value descriptorObject;
            source->Get(descriptorObject, key.Get());
            descriptors.PushBack(ToPropertyDescriptor(runtime, descriptorObject));
            // Only converted keys are kept, so both lists share an index: with keys a, b, c and b
            // non-enumerable, definedKeys is a, c and descriptors[1] belongs to c.
            definedKeys.PushBack(key);
        }
        for (uint64_t i = 0; i < definedKeys.Count(); ++i)
            DefinePropertyOrThrow(runtime, object, definedKeys[i].Get(), descriptors[i]);
    }

    bool SetIntegrityLevel(Runtime* runtime, Object* object, bool frozen)
    {
        // Comes before the keys are listed, so that no property can be added after the listing and
        // escape the loop.
        if (!object->PreventExtensions())
            return false;
        StringArray keys;
        object->OwnPropertyKeys(keys);
        for (const StringRef& key : keys)
        {
            PropertyDescriptor descriptor;
            // Only the attributes being changed are marked present; the value, accessors and
            // enumerability are left out of the request.
            descriptor.hasConfigurable = true;
            descriptor.configurable = false;
            if (frozen)
            {
                PropertyDescriptor current;
                if (!object->GetOwnProperty(key.Get(), current))
                    continue;
                // Writability applies to data properties alone, so an accessor is only made
                // non-configurable.
                if (!current.IsAccessor())
                {
                    descriptor.hasWritable = true;
                    descriptor.writable = false;
                }
            }
            if (!object->DefineOwnProperty(key.Get(), descriptor))
                ThrowCannotRedefine(runtime, key.Get());
        }
        return true;
    }

    // A non-extensible object without properties is both sealed and frozen. One with a
    // non-configurable but writable data property gives true for frozen = false and false for
    // frozen = true.
    bool TestIntegrityLevel(Object* object, bool frozen)
    {
        if (object->IsExtensible())
            return false;
        StringArray keys;
        object->OwnPropertyKeys(keys);
        for (const StringRef& key : keys)
        {
            PropertyDescriptor current;
            if (!object->GetOwnProperty(key.Get(), current))
                continue;
            if (current.configurable)
                return false;
            if (frozen && !current.IsAccessor() && current.writable)
                return false;
        }
        return true;
    }
}
