/*
 * Creates native functions, defines them on objects as methods and accessors, and finds the realm
 * an object belongs to. A definition is made at once or, through the on-demand paths, left as an
 * interned record that the object is asked to take; if a record cannot be used or the object
 * declines it, the function is created immediately. New functions take their prototype from the
 * current realm, so that realm has to be set before members are defined. The realm lookup also
 * lets a constructor called with a foreign new.target use the matching prototype of that target's
 * realm.
 */
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/ProxyObject.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Windows maps nothing in the first 64 KiB: a data word below this is a number (a field's
        // index, a code) carried as a pointer, not an address.
        constexpr uintptr_t SmallNumberDataLimit = 0x10000;

        // Data a function record that outlives every realm may hold: a number, or an address in the
        // program's image (a table row, a name), never a record of a realm's.
        bool IsLastingData(const void* data) noexcept
        {
            // Null and small numbers pass the first test, so the image lookup runs only for values
            // that could be addresses.
            return reinterpret_cast<uintptr_t>(data) < SmallNumberDataLimit || core::InProgramImage(data);
        }

        // Enumerable is left out, so methods defined with these attributes do not show up in
        // for-in loops.
        constexpr uint8_t DefinitionMethodAttributes = PropertyAttribute::Writable | PropertyAttribute::Configurable;

        Object* CurrentFunctionPrototype(Runtime* runtime)
        {
            Realm* realm = runtime->CurrentRealm();
            // Without a current realm the function is created with a null prototype.
            return realm != nullptr ? realm->Fixed(FixedIntrinsic::FunctionPrototype) : nullptr;
        }

        // The name of a native function defined under a key: the runtime's atom, so that every
        // realm defining the same member shares one string instead of making its own copy (a
        // window's bindings name thousands of functions). A plain key is its own name.
        StringRef NativeFunctionName(Runtime* runtime, core::StringView prefix, PrimitiveString* key)
        {
            // Only a string key without a prefix can serve unchanged; a symbol needs its brackets
            // and an accessor its "get" or "set", so those names are built first and then adopted.
            if (prefix.Length() == 0 && !key->IsSymbol())
                return runtime->AdoptString(*key);
            StringRef name = MakeFunctionName(runtime, prefix, key);
            return runtime->AdoptString(*name);
        }
    }

    StringRef MakeFunctionName(Runtime*, core::StringView prefix, PrimitiveString* key)
    {
        // Prefix "get" with key "size" gives "get size", and a symbol described as
        // "Symbol.iterator" gives "[Symbol.iterator]". A symbol without a description adds
        // nothing, which leaves an empty name when there is no prefix.
        Utf16Builder name;
        if (prefix.Length() != 0)
        {
            name.AppendUtf8(prefix);
            name.Append(u' ');
        }
        if (!key->IsSymbol())
        {
            name.Append(key->Data(), key->Length());
        }
        else if (key->HasDescription())
        {
            name.Append(u'[');
            name.Append(key->Data(), key->Length());
            name.Append(u']');
        }
        return name.ToString();
    }

    bool CellSet::TryEmplace(Cell* cell)
    {
        // Each entry pairs the bare pointer, used as the key, with a CellRef to the same cell, so
        // key and reference leave the map together.
        return m_map.TryInsert(cell, CellRef(cell)) != m_map.end();
    }

    void CellSet::Clear() noexcept { m_map.Clear(); }

    CellRef Runtime::NewNativeFunction(PrimitiveString* name, NativeCallback callback, int32_t length, void* data)
    {
        // A negative length becomes 0; cast directly, -1 would turn into 4294967295.
        const uint32_t count = length > 0 ? static_cast<uint32_t>(length) : 0;
        return CellRef(
            m_heap.NewCell<NativeFunction>(this, CurrentFunctionPrototype(this), name, callback, count, data));
    }

    CellRef Runtime::NewNativeFunction(core::StringView name, NativeCallback callback, int32_t length, void* data)
    {
        StringRef atom = name.Length() == 0 ? StringRef(m_wellKnown[WellKnown::Empty]) : Intern(name);
        return NewNativeFunction(atom.Get(), callback, length, data);
    }

    CellRef Runtime::DefineNativeMethod(Object* object, core::StringView name, NativeCallback callback, int32_t length,
                                        void* data)
    {
        CellRef function = NewNativeFunction(name, callback, length, data);
        object->DefineDataProperty(name, Value::FromCell(function.Get()), DefinitionMethodAttributes);
        return function;
    }

    CellRef Runtime::DefineNativeMethodByKey(Object* object, PrimitiveString* key, NativeCallback callback,
                                             int32_t length, uint8_t attributes)
    {
        // The prefix is empty, so a string key is the name itself and a symbol key gives its
        // bracketed description.
        StringRef name = NativeFunctionName(this, core::StringView(), key);
        CellRef function = NewNativeFunction(name.Get(), callback, length, nullptr);
        object->SetOwnProperty(key, PropertyDescriptor::Data(Value::FromCell(function.Get()), attributes));
        return function;
    }

    void Runtime::DefineNativeAccessorByKey(Object* object, PrimitiveString* key, NativeCallback getter,
                                            NativeCallback setter)
    {
        // A callback that is null leaves its reference empty, and the property is then defined
        // with that half missing. The getter reports length 0 and the setter 1, matching the
        // arguments they take.
        CellRef getterFunction;
        CellRef setterFunction;
        if (getter != nullptr)
            getterFunction = NewNativeFunction(NativeFunctionName(this, core::StringView("get"), key).Get(), getter, 0, nullptr);
        if (setter != nullptr)
            setterFunction = NewNativeFunction(NativeFunctionName(this, core::StringView("set"), key).Get(), setter, 1, nullptr);
        object->DefineAccessorProperty(key, getterFunction.As<Object>(), setterFunction.As<Object>(),
                                       PropertyAttribute::Configurable);
    }

    OnDemandFunctionTable& Runtime::OnDemandFunctions()
    {
        // The table is made on first use. Allocation is the non-throwing form, so that a failure
        // is raised as the engine's own out-of-memory error.
        if (m_onDemandFunctions == nullptr)
        {
            m_onDemandFunctions = new (std::nothrow) OnDemandFunctionTable();
            if (m_onDemandFunctions == nullptr)
                core::detail::ThrowOutOfMemory();
        }
        return *m_onDemandFunctions;
    }

    void Runtime::DefineNativeMethodOnDemand(Object* object, PrimitiveString* key, NativeCallback callback,
                                             int32_t length, uint8_t attributes, FastNativeCallback fast, void* data,
                                             uint8_t inlineOperation)
    {
        const uint32_t count = length > 0 ? static_cast<uint32_t>(length) : 0;
        StringRef name = NativeFunctionName(this, core::StringView(), key);
        Realm* realm = CurrentRealm();
        // A record is shared beyond one realm, so its data must be lasting, and the object needs a
        // realm to go with the record. If either is lacking, the function is made below.
        if (realm != nullptr && IsLastingData(data))
        {
            const OnDemandFunction* record =
                OnDemandFunctions().Intern(name.Get(), callback, fast, data, count, inlineOperation);
            // False means the object did not take the record, and control falls through to the
            // immediate definition.
            if (object->DefineOnDemand(key, realm, record, nullptr, nullptr, attributes))
                return;
        }
        CellRef function = NewNativeFunction(name.Get(), callback, length, data);
        NativeFunction* native = function.As<NativeFunction>();
        // The fast callback and inline operation are set here because NewNativeFunction does not
        // take them; without these calls the function would lack what the record carries.
        native->SetFastCallback(fast);
        native->SetInlineOperation(inlineOperation);
        object->SetOwnProperty(key, PropertyDescriptor::Data(Value::FromCell(function.Get()), attributes));
    }

    void Runtime::DefineNativeMethodOnDemand(Object* object, core::StringView name, NativeCallback callback,
                                             int32_t length, void* data, FastNativeCallback fast,
                                             uint8_t inlineOperation)
    {
        // The attributes are fixed to writable and configurable here; a caller needing others has
        // to use the overload that takes a key.
        StringRef key = name.Length() == 0 ? StringRef(m_wellKnown[WellKnown::Empty]) : Intern(name);
        DefineNativeMethodOnDemand(object, key.Get(), callback, length, DefinitionMethodAttributes, fast, data,
                                   inlineOperation);
    }

    void Runtime::DefineNativeAccessor(Object* object, core::StringView name, NativeCallback getter,
                                       NativeCallback setter, uint8_t attributes, void* data)
    {
        Realm* realm = CurrentRealm();
        // The same two conditions as for on-demand methods: a realm to go with the record and data
        // that may outlive it.
        if (!IsLastingData(data) || realm == nullptr)
        {
            DefineNativeAccessorNow(object, name, getter, setter, attributes, data);
            return;
        }
        StringRef key = Intern(name);
        const OnDemandFunction* getterRecord = nullptr;
        const OnDemandFunction* setterRecord = nullptr;
        // Accessor records have no fast callback; the final argument is the length, 0 for a getter
        // and 1 for a setter.
        if (getter != nullptr)
            getterRecord = OnDemandFunctions().Intern(NativeFunctionName(this, core::StringView("get"), key.Get()).Get(),
                                                      getter, nullptr, data, 0);
        if (setter != nullptr)
            setterRecord = OnDemandFunctions().Intern(NativeFunctionName(this, core::StringView("set"), key.Get()).Get(),
                                                      setter, nullptr, data, 1);
        // A pair rides in the getter's place alone.
        if (getterRecord != nullptr && setterRecord != nullptr)
        {
            // A getter alone is passed as (getter, null), a setter alone as (null, setter), and
            // both as (pair, null). Clearing the setter keeps the pair from being passed together
            // with a second record.
            getterRecord = OnDemandFunctions().InternPair(getterRecord, setterRecord);
            setterRecord = nullptr;
        }
        if (!object->DefineOnDemand(key.Get(), realm, nullptr, getterRecord, setterRecord, attributes))
            DefineNativeAccessorNow(object, name, getter, setter, attributes, data);
    }

    void Runtime::DefineNativeAccessorNow(Object* object, core::StringView name, NativeCallback getter,
                                          NativeCallback setter, uint8_t attributes, void* data)
    {
        StringRef key = Intern(name);
        CellRef getterFunction;
        CellRef setterFunction;
        // The temporary name lives until the end of the full expression, so the raw pointer from
        // Get() stays valid throughout the call.
        if (getter != nullptr)
            getterFunction = NewNativeFunction(NativeFunctionName(this, core::StringView("get"), key.Get()).Get(), getter, 0, data);
        if (setter != nullptr)
            setterFunction = NewNativeFunction(NativeFunctionName(this, core::StringView("set"), key.Get()).Get(), setter, 1, data);
        object->DefineAccessorProperty(key.Get(), getterFunction.As<Object>(), setterFunction.As<Object>(), attributes);
    }

    Realm* Runtime::GetObjectRealm(Object* object)
    {
        // Follows proxies and bound functions inward until an object reports a realm. A bound
        // function over a proxy over f goes to the proxy, then to f, provided neither wrapper
        // reports a realm itself. When the chain ends without one, the current realm is the
        // answer.
        for (Object* o = object; o != nullptr;)
        {
            if (Realm* realm = o->GetRealm())
                return realm;
            if (o->Kind() == ObjectKind::Proxy)
            {
                o = static_cast<ProxyObject*>(o)->Target();
                // A null target marks a revoked proxy, which has no realm to give, so this lookup
                // can throw.
                if (o == nullptr)
                    ThrowTypeError(core::StringView("Cannot perform 'GetFunctionRealm' on a proxy that has been revoked"));
                continue;
            }
            // A null bound target ends the loop.
            o = o->GetBoundTarget();
        }
        return m_currentRealm;
    }

    Realm* Runtime::GetFunctionRealm(const Value& value)
    {
        if (!value.IsObject())
            return m_currentRealm;
        // The non-throwing variant for script errors: a ThrownValue from the walk gives the
        // current realm instead. Exceptions of other types still pass through.
        try
        {
            return GetObjectRealm(static_cast<Object*>(value.AsCell()));
        }
        catch (const ThrownValue&)
        {
            return m_currentRealm;
        }
    }

    CellRef Runtime::GetPrototypeFromConstructor(const CallContext& context, Object* defaultPrototype)
    {
        Object* target = context.newTarget;
        // Without a new.target, or when it is the callee itself, the default is returned and the
        // "prototype" property is not read.
        if (target == nullptr || target == context.callee)
            return CellRef(defaultPrototype);
        Value prototype;
        // This read can run script, through a getter or a proxy trap, so it may throw or have side
        // effects; the current realm is read only after it.
        target->Get(prototype, m_wellKnown[WellKnown::Prototype]);
        if (prototype.IsObject())
            return CellRef(prototype.AsCell());
        // Reached when "prototype" is not an object. GetObjectRealm is used rather than
        // GetFunctionRealm, so a revoked proxy raises its TypeError here.
        Realm* realm = GetObjectRealm(target);
        Realm* current = m_currentRealm;
        if (realm == current || current == nullptr || defaultPrototype == nullptr)
            return CellRef(defaultPrototype);
        // The default prototype is identified by its position: if it sits in slot 5 of the current
        // realm, slot 5 of the target's realm is returned. An empty slot there falls back to the
        // default.
        for (uint32_t slot = 0; slot < Realm::FixedSlotCount; ++slot)
            if (current->Fixed(static_cast<FixedIntrinsic>(slot)) == defaultPrototype)
            {
                Object* other = realm->Fixed(static_cast<FixedIntrinsic>(slot));
                return CellRef(other != nullptr ? other : defaultPrototype);
            }
        // Numbered intrinsics are searched the same way once no fixed slot has matched.
        for (uint32_t slot = 0; slot < Realm::NumberedSlotCount; ++slot)
            if (current->Intrinsic(slot) == defaultPrototype)
            {
                Object* other = realm->Intrinsic(slot);
                return CellRef(other != nullptr ? other : defaultPrototype);
            }
        // A default that is in neither set of slots has no counterpart to look up, so it is used
        // as it is.
        return CellRef(defaultPrototype);
    }

    Object* Heap::NewPlainObject(Runtime* runtime, Object* prototype) { return Object::New(runtime, prototype); }

    ArrayObject* Heap::NewPlainArray(Runtime* runtime, Object* prototype)
    {
        // The division rounds up. With 112 bytes for class 7 a unit is 16 bytes, so sizes 97 to
        // 112 give 7 while 113 gives 8 and stops the build.
        static_assert((sizeof(ArrayObject) + SizeClassUnit - 1) / SizeClassUnit == 7,
                      "arrays live in pool class 7 (112 bytes)");
        return NewPooledCell<ArrayObject>(runtime, prototype);
    }

    CellRef Runtime::NewArray()
    {
        // As with functions, having no current realm gives a null prototype rather than an error.
        Object* prototype = m_currentRealm != nullptr ? m_currentRealm->Fixed(FixedIntrinsic::ArrayPrototype) : nullptr;
        return CellRef(m_heap.NewPlainArray(this, prototype));
    }
}
