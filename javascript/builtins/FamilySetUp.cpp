/*
 * Holds shared helpers of Runtime and Object: creating a global constructor tied to its prototype,
 * checking the native stack, and listing an object's enumerable string keys. The key listing reads
 * the property table directly for plain objects and otherwise asks the object key by key.
 */
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    CellRef Runtime::NewConstructor(core::StringView name, NativeCallback callback, int32_t length, Object* prototype,
                                    void* data)
    {
        CellRef constructor = NewNativeFunction(name, callback, length, data);
        NativeFunction* function = constructor.As<NativeFunction>();
        function->SetConstructor();
        // Attributes of 0 fix the constructor's "prototype" for good, whereas "constructor" on the
        // prototype can be rewritten by script.
        function->SetOwnProperty(WellKnownName(WellKnown::Prototype),
                                 PropertyDescriptor::Data(Value::FromCell(prototype), 0));
        prototype->SetOwnProperty(WellKnownName(WellKnown::Constructor),
                                  PropertyDescriptor::Data(Value::FromCell(function),
                                                           PropertyAttribute::Writable | PropertyAttribute::Configurable));
        CurrentRealm()->GlobalObject()->DefineDataProperty(
            name, Value::FromCell(function), PropertyAttribute::Writable | PropertyAttribute::Configurable);
        return constructor;
    }

    void Runtime::CheckStackAndBudget()
    {
        // The address of a local marks how deep the native stack currently is.
        const char here = 0;
        CheckStack(&here);
    }

    void Object::EnumerableTableKeys(StringArray& out) const
    {
        // PropertyCount is an upper bound, as symbols and non-enumerable entries are left out
        // below.
        out.Reserve(out.Count() + PropertyCount());
        for (uint32_t i = 0; i < PropertyCount(); ++i)
        {
            const PropertyEntry& entry = PropertyAt(i);
            if (!entry.Key()->IsSymbol() && (entry.attributes & PropertyAttribute::Enumerable) != 0)
                out.PushBack(StringRef(entry.Key()));
        }
    }

    void Object::EnumerableOwnStringKeys(StringArray& out)
    {
        // The table may be used alone just when no key can live outside it, which is why exotic
        // and indexed keys rule it out.
        if (Kind() == ObjectKind::Ordinary && !HasExoticKeys() && !MayHaveIndexedProperties())
        {
            // Plain objects: the table is the answer, no virtual calls.
            EnumerableTableKeys(out);
            return;
        }
        StringArray keys;
        OwnPropertyKeys(keys);
        for (const StringRef& key : keys)
        {
            if (key->IsSymbol())
                continue;
            // A key whose property went between the two questions is skipped.
            PropertyDescriptor descriptor;
            if (GetOwnProperty(key.Get(), descriptor) && descriptor.enumerable)
                out.PushBack(key);
        }
    }
}
