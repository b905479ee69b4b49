/*
 * Builds the typed array family in the current realm: an abstract constructor and prototype that
 * carry the shared methods and accessors, then one concrete constructor and prototype per element
 * kind, linked to inherit from them. The objects go into the realm's intrinsic slots, from which
 * typed array creation later takes its default constructors and prototypes by kind. The order of
 * the steps matters: the shared methods must be defined before the iterator property is read from
 * them, and the concrete pairs must be in their slots before the base64 and hex methods can be
 * attached.
 */
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/binary/TypedArrayPrototype.h"
#include "javascript/binary/TypedArrays.h"
#include "javascript/regexp/RegExpBuiltins.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    // Indexed by the numeric value of TypedArrayKind: entry k has to construct kind k.
    extern const NativeCallback TypedArrayConstructorEntries[TypedArrayKindCount];

    // Gives an accessor that the object already has as its own property a second, fast callback.
    // The getter is found through the property's descriptor. When the name is absent, has no
    // getter object or the getter is not a native function, nothing changes and the ordinary
    // getter goes on serving reads.
    void SetFastGetter(Object* object, core::StringView name, FastNativeCallback fast)
    {
        StringRef key = object->GetRuntime()->Intern(name);
        PropertyDescriptor descriptor;
        if (!object->GetOwnProperty(key.Get(), descriptor) || !descriptor.getter.IsObject())
            return;
        NativeFunction* getter = static_cast<Object*>(descriptor.getter.AsCell())->AsNativeFunction();
        if (getter != nullptr)
            getter->SetFastCallback(fast);
    }

    void InstallTypedArrays(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        constexpr uint8_t methodAttributes = PropertyAttribute::Writable | PropertyAttribute::Configurable;

        CellRef prototypeHold(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* prototype = prototypeHold.As<Object>();
        CellRef abstractHold =
            runtime->NewNativeFunction(core::StringView("TypedArray"), AbstractTypedArrayConstructor, 0, nullptr);
        NativeFunction* abstract = abstractHold.As<NativeFunction>();
        // Marked as a constructor so that classes can extend it and it passes the constructor
        // check in from and of, although its callback throws on every call.
        abstract->SetConstructor();
        abstract->SetOwnProperty(runtime->WellKnownName(WellKnown::Prototype),
                                 PropertyDescriptor::Data(Value::FromCell(prototype), 0));
        prototype->SetOwnProperty(runtime->WellKnownName(WellKnown::Constructor),
                                  PropertyDescriptor::Data(Value::FromCell(abstract), methodAttributes));
        realm->SetIntrinsic(BinarySlot::TypedArray, abstract);
        realm->SetIntrinsic(BinarySlot::TypedArrayPrototype, prototype);

        runtime->DefineNativeMethodOnDemand(abstract, core::StringView("from"), TypedArrayFrom, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(abstract, core::StringView("of"), TypedArrayOf, 0, nullptr);
        runtime->DefineNativeAccessorByKey(abstract, runtime->WellKnownName(WellKnown::SymbolSpecies), ReturnThis, nullptr);

        for (const TypedArrayAccessorEntry& accessor : TypedArrayPrototypeAccessors)
        {
            // Defined at once, unlike the methods below, because SetFastGetter looks for the
            // finished getter function right afterwards.
            runtime->DefineNativeAccessorNow(prototype, core::StringView(accessor.name), accessor.getter, nullptr,
                                             PropertyAttribute::Configurable, nullptr);
            if (accessor.fast != nullptr)
                SetFastGetter(prototype, core::StringView(accessor.name), accessor.fast);
        }
        runtime->DefineNativeAccessorByKey(prototype, runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                           TypedArrayToStringTagGetter, nullptr);

        for (const TypedArrayPrototypeEntry& method : TypedArrayPrototypeMethods)
            runtime->DefineNativeMethodOnDemand(prototype, core::StringView(method.name), method.callback, method.length,
                                                nullptr);
        // @@iterator is the last method ("values") itself: reading it makes that one.
        Value values;
        // The table must therefore keep "values" as its last entry: a method added after it would
        // become the iterator. Both properties end up holding the same function object.
        prototype->GetByName(values, core::StringView(TypedArrayPrototypeMethods[TypedArrayPrototypeMethodCount - 1].name));
        prototype->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolIterator),
                                  PropertyDescriptor::Data(values, methodAttributes));
        // Shared with Array.prototype once that family has defined its own
        // (never the one Array.prototype inherits from Object.prototype).
        Value arrayToString;
        // When Array.prototype has no own toString to read, nothing is defined here and a lookup
        // goes on to what the prototype inherits.
        if (ReadOwnDataPropertyRaw(realm->Fixed(FixedIntrinsic::ArrayPrototype), runtime->WellKnownName(WellKnown::ToString),
                                   arrayToString) &&
            arrayToString.IsObject())
            prototype->SetOwnProperty(runtime->WellKnownName(WellKnown::ToString),
                                      PropertyDescriptor::Data(arrayToString, methodAttributes));

        StringRef bytesPerElement = runtime->Intern(core::StringView("BYTES_PER_ELEMENT"));
        for (uint8_t k = 0; k < TypedArrayKindCount; ++k)
        {
            const TypedArrayKind kind = static_cast<TypedArrayKind>(k);
            const Value bytes = Value::Number(ElementSize(kind));
            CellRef ownPrototype(Object::New(runtime, prototype));
            CellRef constructor =
                runtime->NewConstructor(TypedArrayName(kind), TypedArrayConstructorEntries[k], 3, ownPrototype.As<Object>());
            // Static lookups such as Int8Array.from reach the abstract constructor through this
            // link; instance methods are found through ownPrototype, whose parent is the shared
            // prototype.
            constructor.As<Object>()->SetPrototypeOf(abstract);
            constructor.As<Object>()->SetOwnProperty(bytesPerElement.Get(), PropertyDescriptor::Data(bytes, 0));
            ownPrototype.As<Object>()->SetOwnProperty(bytesPerElement.Get(), PropertyDescriptor::Data(bytes, 0));
            // The slots of the kinds are consecutive and in kind order.
            // CurrentTypedArrayConstructor and AllocateTypedArray compute the same sums, so the
            // enumeration and the slots have to stay in step.
            realm->SetIntrinsic(BinarySlot::FirstTypedArrayConstructor + k, constructor.As<Object>());
            realm->SetIntrinsic(BinarySlot::FirstTypedArrayPrototype + k, ownPrototype.As<Object>());
        }

        // The 1 is the kind number of Uint8Array, so renumbering the kinds would hang these
        // methods on another type. They go on this pair alone and not on the shared one, which
        // keeps the other kinds from inheriting them.
        Object* uint8Constructor = realm->Intrinsic(BinarySlot::FirstTypedArrayConstructor + 1);
        Object* uint8Prototype = realm->Intrinsic(BinarySlot::FirstTypedArrayPrototype + 1);
        runtime->DefineNativeMethodOnDemand(uint8Constructor, core::StringView("fromBase64"), Uint8ArrayFromBase64, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(uint8Constructor, core::StringView("fromHex"), Uint8ArrayFromHex, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(uint8Prototype, core::StringView("toBase64"), Uint8ArrayToBase64, 0, nullptr);
        runtime->DefineNativeMethodOnDemand(uint8Prototype, core::StringView("toHex"), Uint8ArrayToHex, 0, nullptr);
        runtime->DefineNativeMethodOnDemand(uint8Prototype, core::StringView("setFromBase64"),
                                            Uint8ArraySetFromBase64, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(uint8Prototype, core::StringView("setFromHex"), Uint8ArraySetFromHex, 1, nullptr);
    }
}
