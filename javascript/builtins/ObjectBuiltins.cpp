/*
 * Creates, inspects and alters objects on behalf of the functions of Object and Object.prototype.
 * A typical callback converts or checks its target, converts the key, asks the object itself to do
 * the work and turns a refusal into a TypeError. Loops over own keys work from a list taken
 * beforehand and look each property up again, because getters and proxy traps may change the
 * object meanwhile. Some callbacks serve two names, told apart by the data pointer given at
 * installation. HasOwnPropertyFast answers hasOwnProperty by a direct lookup and declines whatever
 * that cannot settle.
 */
#include "javascript/builtins/ObjectBuiltins.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/CollectionBuiltins.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PropertyDescriptors.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Enumerable is left out, so the built-in functions do not show up in for-in loops or
        // Object.keys.
        constexpr uint8_t ObjectMethodAttributes = PropertyAttribute::Writable | PropertyAttribute::Configurable;

        // An unchecked cast: the caller must already know that the value is an object.
        Object* ObjectOf(const Value& value) noexcept { return static_cast<Object*>(value.AsCell()); }

        Object* RealmObjectPrototype(Runtime* runtime)
        {
            return runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype);
        }

        // A null prototype is allowed and gives an object that inherits nothing, as ObjectCreate
        // and ObjectGroupBy need.
        Value NewPlainObjectValue(Runtime* runtime, Object* prototype)
        {
            return Value::FromCell(Object::New(runtime, prototype));
        }

        // The format takes the key as {0}. The key goes through PropertyKeyText because it may be
        // a symbol as well as a string.
        [[noreturn]] void ThrowObjectKeyError(Runtime* runtime, const char* format, PrimitiveString* key)
        {
            core::String message;
            core::Format(message, format, PropertyKeyText(*key));
            runtime->ThrowTypeError(message.View());
        }

        // ---- The constructor.

        void ObjectConstructorNative(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // For new Object(x) newTarget is the callee itself, so it behaves like the plain call
            // and converts x. A subclass calling super(x) has another newTarget: it gets a fresh
            // object with its own prototype, and x is ignored.
            if (context->newTarget != nullptr && context->newTarget != context->callee)
            {
                CellRef prototype = runtime->GetPrototypeFromConstructor(*context, RealmObjectPrototype(runtime));
                *out = NewPlainObjectValue(runtime, prototype.As<Object>());
                return;
            }
            const Value& value = *context->Argument(0);
            // Tested before ToObject, which throws for null and undefined; Object(null) has to
            // give an empty object.
            if (value.IsNullish())
                *out = NewPlainObjectValue(runtime, RealmObjectPrototype(runtime));
            else
                *out = Value(ToObject(runtime, value));
        }

        // ---- Listing own properties.

        enum class ObjectListKind : uint8_t
        {
            // These numbers travel as the data pointer: InstallObjectBuiltins casts them in and
            // ObjectValuesOrEntries casts them back, so Values arrives as a null pointer.
            Values = 0,
            Entries = 1,
        };

        void ObjectKeys(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // A primitive is wrapped for the listing, so Object.keys("ab") gives "0" and "1"; null
            // and undefined throw.
            CellRef object = ToObject(runtime, *context->Argument(0));
            StringArray keys;
            object.As<Object>()->EnumerableOwnStringKeys(keys);
            CellRef result = runtime->NewArray();
            ArrayObject* array = result.As<ArrayObject>();
            // Nothing is filtered after this point, so the count is exact. ObjectValuesOrEntries
            // cannot do the same, since keys may still drop out of its loop.
            array->Reserve(keys.Count());
            for (const StringRef& key : keys)
                array->Push(Value::FromString(key.Get()));
            *out = Value(static_cast<CellRef&&>(result));
        }

        // Object.values and Object.entries: the kind travels in the data pointer.
        void ObjectValuesOrEntries(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const bool entries =
                static_cast<ObjectListKind>(reinterpret_cast<uintptr_t>(context->data)) == ObjectListKind::Entries;
            CellRef held = ToObject(runtime, *context->Argument(0));
            Object* object = held.As<Object>();
            StringArray keys;
            // The list is fixed here and holds symbols and non-enumerable names too, so the loop
            // has to filter. A property added by a getter during the loop is not visited.
            object->OwnPropertyKeys(keys);
            CellRef result = runtime->NewArray();
            ArrayObject* array = result.As<ArrayObject>();
            for (const StringRef& key : keys)
            {
                if (key->IsSymbol())
                    continue;
                PropertyDescriptor own;
                // Looked up at the key's turn, not in advance, because an earlier getter may have
                // deleted or hidden it. If reading a deletes b, Object.values of the two returns
                // only the value of a.
                if (!object->GetOwnProperty(key.Get(), own) || !own.enumerable)
                    continue;
                Value value;
                // Read through Get and not from the descriptor, so that an accessor's getter runs
                // and yields a value.
                object->Get(value, key.Get());
                if (!entries)
                {
                    array->Push(value);
                    continue;
                }
                // Each entry needs an array of its own. An object with x set to 1 gives one pair,
                // "x" then 1. The pair is moved into the result, so it must be filled first.
                CellRef pair = runtime->NewArray();
                pair.As<ArrayObject>()->Push(Value::FromString(key.Get()));
                pair.As<ArrayObject>()->Push(value);
                array->Push(Value(static_cast<CellRef&&>(pair)));
            }
            *out = Value(static_cast<CellRef&&>(result));
        }

        // Object.getOwnPropertyNames (data null) and getOwnPropertySymbols.
        void ObjectGetOwnPropertyKeys(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // A non-null data pointer asks for symbols, a null one for strings.
            const bool symbols = context->data != nullptr;
            CellRef object = ToObject(runtime, *context->Argument(0));
            StringArray keys;
            object.As<Object>()->OwnPropertyKeys(keys);
            CellRef result = runtime->NewArray();
            ArrayObject* array = result.As<ArrayObject>();
            // One comparison serves both names: a key is kept when being a symbol matches what was
            // asked. Enumerability is not looked at, so the names of an empty array include
            // "length".
            for (const StringRef& key : keys)
                if (key->IsSymbol() == symbols)
                    array->Push(Value::FromString(key.Get()));
            *out = Value(static_cast<CellRef&&>(result));
        }

        void ObjectGetOwnPropertyDescriptor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The target is converted before the key, so a null target throws without running the
            // key's toString.
            CellRef object = ToObject(runtime, *context->Argument(0));
            StringRef key = ToPropertyKey(runtime, *context->Argument(1));
            PropertyDescriptor found;
            // A missing property gives undefined itself, while a property that holds undefined
            // gives a descriptor object.
            if (object.As<Object>()->GetOwnProperty(key.Get(), found))
                *out = FromPropertyDescriptor(runtime, found);
            else
                *out = Value();
        }

        void ObjectGetOwnPropertyDescriptors(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef held = ToObject(runtime, *context->Argument(0));
            Object* object = held.As<Object>();
            StringArray keys;
            object->OwnPropertyKeys(keys);
            Value result = NewPlainObjectValue(runtime, RealmObjectPrototype(runtime));
            for (const StringRef& key : keys)
            {
                PropertyDescriptor found;
                // A key can vanish between listing and lookup, for instance through a proxy's
                // traps; it is then left out of the result.
                if (!object->GetOwnProperty(key.Get(), found))
                    continue;
                const Value descriptor = FromPropertyDescriptor(runtime, found);
                // Defined, not assigned: assigning a key named "__proto__" would run the inherited
                // setter instead of creating a property. The result is not tested because a fresh
                // ordinary object does not refuse a new property.
                ObjectOf(result)->DefineOwnProperty(key.Get(),
                                                    PropertyDescriptor::Data(descriptor, PropertyAttribute::Default));
            }
            *out = static_cast<Value&&>(result);
        }

        // ---- Building objects.

        void ObjectFromEntriesAdder(Runtime* runtime, void* target, const Value& key, const Value& value)
        {
            // Runs once per entry, with target carrying the result object as a bare pointer. A
            // repeated key redefines the property, so entries a=1 then a=2 leave a as 2.
            StringRef propertyKey = ToPropertyKey(runtime, key);
            static_cast<Object*>(target)->DefineOwnProperty(propertyKey.Get(),
                                                            PropertyDescriptor::Data(value, PropertyAttribute::Default));
        }

        void ObjectFromEntries(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& iterable = *context->Argument(0);
            // Checked up front so that the message can describe the offending value.
            if (iterable.IsNullish())
            {
                core::String message;
                core::Format(message, "{0} is not iterable", DescribeValue(runtime, iterable));
                runtime->ThrowTypeError(message.View());
            }
            Value result = NewPlainObjectValue(runtime, RealmObjectPrototype(runtime));
            // The local result holds the object while the adder works on its raw pointer. If the
            // iteration throws, out has not been touched.
            AddEntriesFromIterable(runtime, iterable, ObjectFromEntriesAdder, ObjectOf(result));
            *out = static_cast<Value&&>(result);
        }

        void ObjectGroupBy(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The loop reads each group's key with AsString, so GroupBy has to return property
            // keys here and not arbitrary values.
            CellRef groups = GroupBy(runtime, *context->Argument(0), *context->Argument(1), true);
            CollectionObject* collection = groups.As<CollectionObject>();
            // No prototype, so a group named "toString" cannot be confused with an inherited
            // member.
            Value result = NewPlainObjectValue(runtime, nullptr);
            for (uint64_t i = 0; i < collection->EntryCount(); ++i)
            {
                const CollectionObject::Entry& entry = collection->EntryAt(i);
                // The index runs over slots, not live entries, and a hole has no key to define.
                if (entry.IsHole())
                    continue;
                ObjectOf(result)->DefineOwnProperty(entry.key.AsString(),
                                                    PropertyDescriptor::Data(entry.value, PropertyAttribute::Default));
            }
            *out = static_cast<Value&&>(result);
        }

        void ObjectAssign(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Kept as a Value because it serves as both the target and the receiver of Set. A
            // primitive target is wrapped, and that wrapper is what the call returns.
            Value to(ToObject(runtime, *context->Argument(0)));
            // Sources are applied from left to right, so for a key present in several of them the
            // last one wins.
            for (uint64_t i = 1; i < context->count; ++i)
            {
                const Value& source = context->arguments[i];
                // Null and undefined sources are skipped, whereas a null or undefined target has
                // already thrown above.
                if (source.IsNullish())
                    continue;
                CellRef held = ToObject(runtime, source);
                Object* from = held.As<Object>();
                StringArray keys;
                from->OwnPropertyKeys(keys);
                for (const StringRef& key : keys)
                {
                    PropertyDescriptor own;
                    // The enumerable test is repeated for each key since reading an earlier one
                    // may have changed the source. Symbols are copied as well, unlike in
                    // ObjectValuesOrEntries.
                    if (!from->GetOwnProperty(key.Get(), own) || !own.enumerable)
                        continue;
                    Value value;
                    from->Get(value, key.Get());
                    // Set and not a definition, so setters on the target run. A refusal, such as a
                    // read-only property, throws here, and properties copied before it stay on the
                    // target.
                    if (!ObjectOf(to)->Set(key.Get(), value, to))
                        ThrowObjectKeyError(runtime, "Cannot assign to read only property '{0}'", key.Get());
                }
            }
            *out = static_cast<Value&&>(to);
        }

        void RequirePrototypeValue(Runtime* runtime, const Value& prototype)
        {
            // Undefined is refused as well, so Object.create() without arguments throws.
            if (!prototype.IsObject() && !prototype.IsNull())
                runtime->ThrowTypeError(core::StringView("Object prototype may only be an Object or null"));
        }

        void ObjectCreate(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& prototype = *context->Argument(0);
            RequirePrototypeValue(runtime, prototype);
            // After the check above, a prototype that is not an object can only be null.
            Value result = NewPlainObjectValue(runtime, prototype.IsObject() ? ObjectOf(prototype) : nullptr);
            const Value& properties = *context->Argument(1);
            // Only undefined counts as omitted; an explicit null is passed on to
            // ObjectDefineProperties.
            if (!properties.IsUndefined())
                ObjectDefineProperties(runtime, ObjectOf(result), properties);
            *out = static_cast<Value&&>(result);
        }

        // ---- Prototypes.

        Value PrototypeValue(const CellRef& prototype)
        {
            // An empty reference marks the end of a prototype chain, which scripts see as null,
            // not undefined.
            return prototype ? Value::FromCell(prototype.Get()) : Value::Null();
        }

        void ObjectGetPrototypeOf(Value* out, CallContext* context)
        {
            // Primitives are accepted through their wrapper: for a string the answer is
            // String.prototype.
            CellRef object = ToObject(context->runtime, *context->Argument(0));
            *out = PrototypeValue(object.As<Object>()->GetPrototypeOf());
        }

        [[noreturn]] void ThrowPrototypeRefused(Runtime* runtime)
        {
            // Shared by Object.setPrototypeOf and the __proto__ setter. An object refuses, for
            // example, when it is not extensible or when the change would make its chain a cycle.
            runtime->ThrowTypeError(core::StringView("The prototype of the object cannot be changed to that"));
        }

        void ObjectSetPrototypeOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& object = *context->Argument(0);
            const Value& prototype = *context->Argument(1);
            if (object.IsNullish())
                runtime->ThrowTypeError(core::StringView("Object.setPrototypeOf called on null or undefined"));
            // Runs for primitive targets too: setPrototypeOf(5, 1) throws, though
            // setPrototypeOf(5, null) merely returns 5.
            RequirePrototypeValue(runtime, prototype);
            // A primitive skips the change and is returned as given, since it has no prototype
            // slot of its own.
            if (object.IsObject() &&
                !ObjectOf(object)->SetPrototypeOf(prototype.IsObject() ? ObjectOf(prototype) : nullptr))
                ThrowPrototypeRefused(runtime);
            *out = object;
        }

        // ---- Definitions and integrity.

        void ObjectDefineProperty(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& object = *context->Argument(0);
            // The target is not converted: a property defined on a temporary wrapper would be lost
            // at once.
            if (!object.IsObject())
                runtime->ThrowTypeError(core::StringView("Object.defineProperty called on non-object"));
            // Both conversions may run script or throw, and both are finished before the object is
            // changed. The key comes first, so its error wins when both fail.
            StringRef key = ToPropertyKey(runtime, *context->Argument(1));
            const PropertyDescriptor descriptor = ToPropertyDescriptor(runtime, *context->Argument(2));
            DefinePropertyOrThrow(runtime, ObjectOf(object), key.Get(), descriptor);
            *out = object;
        }

        void ObjectDefinePropertiesNative(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& object = *context->Argument(0);
            // Same rule as for a single property; ObjectCreate reaches the shared
            // ObjectDefineProperties with a new object and needs no such test.
            if (!object.IsObject())
                runtime->ThrowTypeError(core::StringView("Object.defineProperties called on non-object"));
            ObjectDefineProperties(runtime, ObjectOf(object), *context->Argument(1));
            *out = object;
        }

        // Object.freeze (data non-null) and Object.seal.
        void ObjectSetIntegrity(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const bool frozen = context->data != nullptr;
            const Value& object = *context->Argument(0);
            // A primitive has nothing to freeze and is returned unchanged. For an object, a false
            // result means it refused, and the message follows the level asked for.
            if (object.IsObject() && !SetIntegrityLevel(runtime, ObjectOf(object), frozen))
                runtime->ThrowTypeError(frozen ? core::StringView("Cannot freeze the object")
                                               : core::StringView("Cannot seal the object"));
            *out = object;
        }

        // Object.isFrozen (data non-null) and Object.isSealed.
        void ObjectTestIntegrity(Value* out, CallContext* context)
        {
            // A primitive counts as frozen and sealed, so Object.isFrozen(5) is true. The short
            // circuit also keeps ObjectOf away from values that are not objects.
            const Value& object = *context->Argument(0);
            *out = Value::Boolean(!object.IsObject() || TestIntegrityLevel(ObjectOf(object), context->data != nullptr));
        }

        void ObjectPreventExtensions(Value* out, CallContext* context)
        {
            const Value& object = *context->Argument(0);
            // As in ObjectSetIntegrity, primitives pass through and only an object's refusal
            // throws.
            if (object.IsObject() && !ObjectOf(object)->PreventExtensions())
                context->runtime->ThrowTypeError(core::StringView("Cannot prevent extensions of the object"));
            *out = object;
        }

        void ObjectIsExtensible(Value* out, CallContext* context)
        {
            // A primitive answers false here, in step with counting as frozen above.
            const Value& object = *context->Argument(0);
            *out = Value::Boolean(object.IsObject() && ObjectOf(object)->IsExtensible());
        }

        // SameValue differs from strict equality in two cases: NaN equals itself, and +0 and -0
        // are distinct. With no arguments, undefined is compared with undefined and the answer is
        // true.
        void ObjectIs(Value* out, CallContext* context)
        {
            *out = Value::Boolean(SameValue(*context->Argument(0), *context->Argument(1)));
        }

        void ObjectHasOwn(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Target first, then key: the reverse of ObjectPrototypeHasOwnProperty. The order
            // shows when both conversions would throw, as the first error is the one the script
            // sees.
            CellRef object = ToObject(runtime, *context->Argument(0));
            StringRef key = ToPropertyKey(runtime, *context->Argument(1));
            *out = Value::Boolean(object.As<Object>()->HasOwnProperty(key.Get()));
        }

        // ---- Object.prototype.

        void ObjectPrototypeHasOwnProperty(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The key is converted before the receiver, so a key whose toString throws reports
            // that error even on a null receiver.
            StringRef key = ToPropertyKey(runtime, *context->Argument(0));
            CellRef object = ToObject(runtime, *context->thisValue);
            *out = Value::Boolean(object.As<Object>()->HasOwnProperty(key.Get()));
        }

        void ObjectPrototypeIsPrototypeOf(Value* out, CallContext* context)
        {
            const Value& value = *context->Argument(0);
            // Settled before the receiver is converted, so a null receiver with a primitive
            // argument gives false and does not throw.
            if (!value.IsObject())
            {
                *out = Value::Boolean(false);
                return;
            }
            CellRef object = ToObject(context->runtime, *context->thisValue);
            uint32_t steps = 0;
            // The walk starts one step above the value, so an object is not its own prototype. The
            // same steps variable is handed by reference to each call and must not be reset inside
            // the loop.
            CellRef walk = Object::NextInPrototypeWalk(context->runtime, ObjectOf(value), steps);
            while (walk)
            {
                // Cells are compared by identity. A primitive receiver was wrapped just above, and
                // that new wrapper is on no chain, so it ends in false.
                if (walk.Get() == object.Get())
                {
                    *out = Value::Boolean(true);
                    return;
                }
                walk = Object::NextInPrototypeWalk(context->runtime, walk.As<Object>(), steps);
            }
            *out = Value::Boolean(false);
        }

        void ObjectPrototypePropertyIsEnumerable(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Key before receiver, as in hasOwnProperty. Inherited properties give false, even
            // enumerable ones.
            StringRef key = ToPropertyKey(runtime, *context->Argument(0));
            CellRef object = ToObject(runtime, *context->thisValue);
            PropertyDescriptor own;
            *out = Value::Boolean(object.As<Object>()->GetOwnProperty(key.Get(), own) && own.enumerable);
        }

        core::StringView BuiltinTag(Object* object)
        {
            // The kinds listed first report their class name; the others become "Function" or
            // "Object" by whether they can be called.
            switch (object->Kind())
            {
            case ObjectKind::Array:
            case ObjectKind::Error:
            case ObjectKind::BooleanWrapper:
            case ObjectKind::NumberWrapper:
            case ObjectKind::StringWrapper:
            case ObjectKind::Arguments:
            case ObjectKind::RegExp:
            case ObjectKind::Date:
                return object->ClassName();
            case ObjectKind::Proxy:
                // A proxy for an array reports "Array". Other proxies leave the switch and are
                // judged by IsCallable, so one for a function reports "Function".
                if (IsArrayValue(Value::FromCell(object)))
                    return core::StringView("Array");
                break;
            default:
                break;
            }
            return object->IsCallable() ? core::StringView("Function") : core::StringView("Object");
        }

        void ObjectPrototypeToString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& thisValue = *context->thisValue;
            // Undefined and null are answered before ToObject, which would throw for them.
            if (thisValue.IsUndefined())
            {
                *out = Value(runtime->Intern(core::StringView("[object Undefined]")));
                return;
            }
            if (thisValue.IsNull())
            {
                *out = Value(runtime->Intern(core::StringView("[object Null]")));
                return;
            }
            CellRef object = ToObject(runtime, thisValue);
            // Worked out before the tag property is read, because that read can run a getter.
            const core::StringView builtinTag = BuiltinTag(object.As<Object>());
            Value tag;
            object.As<Object>()->Get(tag, runtime->WellKnownName(WellKnown::SymbolToStringTag));
            core::String text;
            // Only a string replaces the built-in tag. A tag of "X" gives "[object X]", while a
            // tag of 5 on a plain object is ignored and gives "[object Object]".
            if (tag.IsString())
                core::Format(text, "[object {0}]", tag.AsString()->ToUtf8());
            else
                core::Format(text, "[object {0}]", builtinTag);
            *out = Value(runtime->StringFromUtf8(text.View()));
        }

        void ObjectPrototypeToLocaleString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Both the lookup and the call use the unconverted receiver, so a strict toString
            // method sees the primitive itself. The caller's arguments are not forwarded.
            const Value function = GetV(runtime, *context->thisValue, runtime->WellKnownName(WellKnown::ToString));
            *out = Call(runtime, function, *context->thisValue, nullptr, 0);
        }

        // An object returns itself and a primitive its wrapper; wrappers with a primitive to give
        // back override this on their own prototypes.
        void ObjectPrototypeValueOf(Value* out, CallContext* context)
        {
            *out = Value(ToObject(context->runtime, *context->thisValue));
        }

        // __defineGetter__ (data null) and __defineSetter__.
        void DefineLegacyAccessor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const bool setter = context->data != nullptr;
            CellRef object = ToObject(runtime, *context->thisValue);
            const Value& function = *context->Argument(1);
            // The function is the second argument but is checked before the key is converted, so a
            // bad function throws without running the key's toString.
            if (!function.IsObject() || !ObjectOf(function)->IsCallable())
                runtime->ThrowTypeError(setter ? core::StringView("The setter must be a function")
                                               : core::StringView("The getter must be a function"));
            // Only the half being defined is marked present. Adding a setter to a property that
            // already has a getter therefore keeps the getter.
            PropertyDescriptor descriptor;
            if (setter)
            {
                descriptor.setter = function;
                descriptor.hasSetter = true;
            }
            else
            {
                descriptor.getter = function;
                descriptor.hasGetter = true;
            }
            // The value and its presence flag go together: without the flag, a new property would
            // take the default of false.
            descriptor.hasEnumerable = descriptor.enumerable = true;
            descriptor.hasConfigurable = descriptor.configurable = true;
            StringRef key = ToPropertyKey(runtime, *context->Argument(0));
            // Refused, for example, when the existing property is not configurable; the refusal is
            // raised instead of returned.
            if (!object.As<Object>()->DefineOwnProperty(key.Get(), descriptor))
                ThrowObjectKeyError(runtime, "Cannot redefine property: {0}", key.Get());
            *out = Value();
        }

        // __lookupGetter__ (data null) and __lookupSetter__.
        void LookupLegacyAccessor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const bool setter = context->data != nullptr;
            CellRef object = ToObject(runtime, *context->thisValue);
            StringRef key = ToPropertyKey(runtime, *context->Argument(0));
            uint32_t steps = 0;
            // Begins at the object itself, unlike isPrototypeOf, and ends when the walk yields an
            // empty reference.
            while (object)
            {
                PropertyDescriptor own;
                // The nearest property with this key decides. If it is a data property the answer
                // is undefined, even when an accessor lies further up, since the accessor is
                // shadowed.
                if (object.As<Object>()->GetOwnProperty(key.Get(), own))
                {
                    *out = own.IsAccessor() ? (setter ? own.setter : own.getter) : Value();
                    return;
                }
                object = Object::NextInPrototypeWalk(runtime, object.As<Object>(), steps);
            }
            *out = Value();
        }

        void ObjectPrototypeProtoGetter(Value* out, CallContext* context)
        {
            // Primitives work through their wrapper, so (5).__proto__ is Number.prototype.
            CellRef object = ToObject(context->runtime, *context->thisValue);
            *out = PrototypeValue(object.As<Object>()->GetPrototypeOf());
        }

        void ObjectPrototypeProtoSetter(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& thisValue = *context->thisValue;
            if (thisValue.IsNullish())
                runtime->ThrowTypeError(core::StringView("Object.prototype.__proto__ called on null or undefined"));
            const Value& prototype = *context->Argument(0);
            *out = Value();
            // Assigning something that is neither an object nor null is ignored without an error,
            // as is assigning on a primitive. The result was set above because this path returns
            // early.
            if (!thisValue.IsObject() || (!prototype.IsObject() && !prototype.IsNull()))
                return;
            if (!ObjectOf(thisValue)->SetPrototypeOf(prototype.IsObject() ? ObjectOf(prototype) : nullptr))
                ThrowPrototypeRefused(runtime);
        }

        // One static function of Object. The data field is an integer so that the table can hold
        // small flags; it becomes the callback's data pointer when the function is created.
        struct ObjectStaticRow
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
            uintptr_t data;
        };
    }

    bool HasOwnPropertyFast(Runtime* runtime, const Value& thisValue, const Value* arguments, uint64_t count,
                            Value& out)
    {
        // A false return means "not answered here", not "no such property"; out is written only on
        // success. Primitive receivers need wrapping and a missing argument needs converting, so
        // both go to the ordinary call.
        if (!thisValue.IsObject() || count == 0)
            return false;
        Object* object = ObjectOf(thisValue);
        // A proxy must run its traps and a module namespace answers from its bindings, so a lookup
        // in the property table would not do.
        if (object->Kind() == ObjectKind::Proxy || object->Kind() == ObjectKind::ModuleNamespace)
            return false;
        const Value& argument = arguments[0];
        StringRef key;
        // Records whether the key is an array index, which matters for objects with exotic keys
        // below: "7" is one, "07" is not.
        bool index = false;
        if (argument.IsString())
        {
            key = runtime->AdoptString(*argument.AsString());
            index = key->ArrayIndex() != PrimitiveString::NotAnArrayIndex;
        }
        else if (argument.IsSymbol())
        {
            key = StringRef(argument.AsString());
        }
        else if (argument.IsNumber())
        {
            uint32_t number;
            // 1.5, -1 and NaN are not indexes and are declined, leaving their conversion to text
            // to the ordinary call. 7 becomes the same key as "7".
            if (!IsArrayIndexNumber(argument.AsNumber(), number))
                return false;
            key = runtime->InternIndex(number);
            index = true;
        }
        else
        {
            // Objects may run script when converted to a key; they and the remaining primitives
            // take the ordinary route.
            return false;
        }
        // Exotic keys may exist without an entry in the property table, so a failed lookup would
        // prove nothing about them. Index keys are therefore declined on such an object.
        if (object->HasExoticKeys())
        {
            if (index)
                return false;
            // Other names are declined only if the object treats this key as exotic. When just its
            // indexes are exotic, the question need not be asked.
            if (!object->HasExoticIndexKeysOnly() && object->IsExoticKey(key.Get()))
                return false;
        }
        // FindProperty gives a position, so 0 is a hit and only a negative result means absent.
        out = Value::Boolean(object->FindProperty(key.Get()) >= 0);
        return true;
    }

    void Runtime::InstallObjectBuiltins()
    {
        Realm* realm = CurrentRealm();
        Object* prototype = realm->Fixed(FixedIntrinsic::ObjectPrototype);
        CellRef constructor = NewConstructor(core::StringView("Object"), ObjectConstructorNative, 1, prototype);
        Object* object = constructor.As<Object>();

        // Each row gives name, callback, length and data. Paired names share a callback and differ
        // in data: freeze and isFrozen pass 1, seal and isSealed 0. Swapping those values would
        // silently swap the behaviour.
        const ObjectStaticRow statics[] = {
            {"keys", ObjectKeys, 1, 0},
            {"values", ObjectValuesOrEntries, 1, static_cast<uintptr_t>(ObjectListKind::Values)},
            {"entries", ObjectValuesOrEntries, 1, static_cast<uintptr_t>(ObjectListKind::Entries)},
            {"fromEntries", ObjectFromEntries, 1, 0},
            {"groupBy", ObjectGroupBy, 2, 0},
            {"assign", ObjectAssign, 2, 0},
            {"create", ObjectCreate, 2, 0},
            {"getPrototypeOf", ObjectGetPrototypeOf, 1, 0},
            {"setPrototypeOf", ObjectSetPrototypeOf, 2, 0},
            {"defineProperty", ObjectDefineProperty, 3, 0},
            {"defineProperties", ObjectDefinePropertiesNative, 2, 0},
            {"getOwnPropertyNames", ObjectGetOwnPropertyKeys, 1, 0},
            {"getOwnPropertySymbols", ObjectGetOwnPropertyKeys, 1, 1},
            {"getOwnPropertyDescriptor", ObjectGetOwnPropertyDescriptor, 2, 0},
            {"getOwnPropertyDescriptors", ObjectGetOwnPropertyDescriptors, 1, 0},
            {"freeze", ObjectSetIntegrity, 1, 1},
            {"isFrozen", ObjectTestIntegrity, 1, 1},
            {"seal", ObjectSetIntegrity, 1, 0},
            {"isSealed", ObjectTestIntegrity, 1, 0},
            {"preventExtensions", ObjectPreventExtensions, 1, 0},
            {"isExtensible", ObjectIsExtensible, 1, 0},
            {"is", ObjectIs, 2, 0},
            {"hasOwn", ObjectHasOwn, 2, 0},
        };
        for (const ObjectStaticRow& row : statics)
        {
            CellRef function = NewNativeFunction(core::StringView(row.name), row.callback, row.length,
                                                 reinterpret_cast<void*>(row.data));
            object->DefineDataProperty(core::StringView(row.name), Value::FromCell(function.Get()),
                                       ObjectMethodAttributes);
        }

        // Created at once and not on demand, because the fast callback has to be set on an
        // existing function object.
        CellRef hasOwnProperty = DefineNativeMethod(prototype, core::StringView("hasOwnProperty"),
                                                    ObjectPrototypeHasOwnProperty, 1, nullptr);
        hasOwnProperty.As<NativeFunction>()->SetFastCallback(HasOwnPropertyFast);
        DefineNativeMethodOnDemand(prototype, core::StringView("isPrototypeOf"), ObjectPrototypeIsPrototypeOf, 1, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("propertyIsEnumerable"), ObjectPrototypePropertyIsEnumerable, 1,
                                   nullptr);
        CellRef toString =
            DefineNativeMethod(prototype, core::StringView("toString"), ObjectPrototypeToString, 0, nullptr);
        // Recorded in the realm as well, so the built-in function stays reachable after a script
        // replaces the property.
        realm->SetIntrinsic(IntrinsicSlot::ObjectPrototypeToString, toString.As<Object>());
        DefineNativeMethodOnDemand(prototype, core::StringView("toLocaleString"), ObjectPrototypeToLocaleString, 0, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("valueOf"), ObjectPrototypeValueOf, 0, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("__defineGetter__"), DefineLegacyAccessor, 2, nullptr);
        // A data value of 1 makes the shared callback act as the setter variant; the getter
        // variant passes null.
        DefineNativeMethodOnDemand(prototype, core::StringView("__defineSetter__"), DefineLegacyAccessor, 2,
                                   reinterpret_cast<void*>(uintptr_t{1}));
        DefineNativeMethodOnDemand(prototype, core::StringView("__lookupGetter__"), LookupLegacyAccessor, 1, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("__lookupSetter__"), LookupLegacyAccessor, 1,
                                   reinterpret_cast<void*>(uintptr_t{1}));
        // Configurable without Enumerable: scripts can delete or redefine __proto__, and it stays
        // out of for-in loops.
        DefineNativeAccessorNow(prototype, core::StringView("__proto__"), ObjectPrototypeProtoGetter,
                                ObjectPrototypeProtoSetter, PropertyAttribute::Configurable, nullptr);
    }
}
