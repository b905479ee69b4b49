#pragma once

// Property descriptors as script objects and back, batch definition from a
// descriptor map, and the sealed and frozen integrity levels.
//
// Everything runs script through the objects' internal methods (getters,
// proxy traps), whose exceptions pass through unchanged; the checks here throw
// TypeErrors as javascript::ThrownValue with the texts below. Nothing is
// rolled back after a failure.

#include "core/Array.h"
#include "javascript/runtime/Object.h"

namespace javascript
{
    class Runtime;

    // Descriptors read ahead of a batch definition; appending moves a
    // descriptor in, growth doubles from 1 and raises core::OutOfMemory.
    using PropertyDescriptorList = core::Array<PropertyDescriptor>;

    // The descriptor an object describes: "enumerable", "configurable",
    // "value", "writable", "get", "set" probed in that order with HasProperty
    // and read with Get. TypeErrors: "A property description must be an
    // object", "A getter must be a function", "A setter must be a function",
    // "A property cannot have both accessors and a value or writability".
    PropertyDescriptor ToPropertyDescriptor(Runtime* runtime, const Value& object);

    // A new plain object of the current realm's Object.prototype with the
    // descriptor's present fields, in the order value, writable, get, set,
    // enumerable, configurable; written raw, so nothing inherited runs.
    Value FromPropertyDescriptor(Runtime* runtime, const PropertyDescriptor& descriptor);

    // DefineOwnProperty, with a refusal thrown as "Cannot redefine property: {0}".
    void DefinePropertyOrThrow(Runtime* runtime, Object* object, PrimitiveString* key,
                               const PropertyDescriptor& descriptor);

    // Object.defineProperties: every enumerable own descriptor of properties
    // is read first, then each is defined in key order.
    void ObjectDefineProperties(Runtime* runtime, Object* object, const Value& properties);

    // Seals (frozen false) or freezes the object; false only when it refused
    // PreventExtensions. A refused definition throws "Cannot redefine property: {0}".
    bool SetIntegrityLevel(Runtime* runtime, Object* object, bool frozen);

    // Whether the object is sealed (frozen false) or frozen.
    bool TestIntegrityLevel(Object* object, bool frozen);
}
