// DOMStringList: the sorted, read-only name lists of objectStoreNames and indexNames.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // InstallStringList and MakeStringList both look the prototype up under this number, so
        // the members land on the object the lists inherit from.
        constexpr uint32_t StringListInterface = 208;
        // Only the address counts: UnwrapStringList compares it with an object's extension to
        // recognise a list. The value is never read.
        const uint8_t StringListClassTag = 0;

        // A sorted snapshot of names whose indices read like an array's, read-only.
        class StringListObject final : public javascript::Object
        {
        public:
            // The names are moved in and stay fixed from then on, so sorting has to be finished
            // before construction.
            StringListObject(javascript::Runtime* runtime, javascript::Object* prototype, core::Array<storage::DatabaseText>&& list)
                : javascript::Object(runtime, prototype), names(static_cast<core::Array<storage::DatabaseText>&&>(list))
            {
                MarkExotic();
                SetKind(javascript::ObjectKind::Host);
                // The cast only satisfies the parameter type; nothing here writes through the
                // pointer.
                SetExtension(const_cast<uint8_t*>(&StringListClassTag));
            }

            core::StringView ClassName() override { return "DOMStringList"; }
            bool MayHaveIndexedProperties() override { return true; }
            // Answers yes for names that are no index too; the overrides below tell the two apart
            // and pass the rest to the base class.
            bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

            // Symbols are sorted out first, so ArrayIndex is asked of string keys alone.
            static uint32_t IndexOf(javascript::PrimitiveString* key) noexcept
            {
                return key->IsSymbol() ? javascript::PrimitiveString::NotAnArrayIndex : key->ArrayIndex();
            }

            bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
            {
                const uint32_t index = IndexOf(key);
                if (index == javascript::PrimitiveString::NotAnArrayIndex)
                    return javascript::Object::GetOwnProperty(key, out);
                // An index past the end is absent without asking the base class, because
                // DefineOwnProperty lets none be stored there. With three names, key 3 ends here.
                if (index >= names.Count())
                    return false;
                // Writable is left out, which makes the entry read-only to script. The string is
                // made anew on each read.
                out = javascript::PropertyDescriptor::Data(
                    NewScriptString(names[index]),
                    javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable);
                return true;
            }

            bool DefineOwnProperty(javascript::PrimitiveString* key, const javascript::PropertyDescriptor& descriptor) override
            {
                // Refuses indexes past the end as well, so script can neither replace a name nor
                // grow the list. Other keys become ordinary properties.
                if (IndexOf(key) != javascript::PrimitiveString::NotAnArrayIndex)
                    return false;
                return javascript::Object::DefineOwnProperty(key, descriptor);
            }

            bool Delete(javascript::PrimitiveString* key) override
            {
                const uint32_t index = IndexOf(key);
                if (index == javascript::PrimitiveString::NotAnArrayIndex)
                    return javascript::Object::Delete(key);
                // Removing a name fails, while removing an index that holds nothing succeeds: with
                // two names, deleting 1 gives false and deleting 2 gives true.
                return index >= names.Count();
            }

            void OwnPropertyKeys(javascript::StringArray& out) override
            {
                javascript::Runtime* runtime = GetRuntime();
                // Indexes come first in ascending order, then the ordinary properties of the base
                // class. "length" is not among them, as it sits on the prototype.
                for (uint64_t i = 0; i < names.Count(); ++i)
                    out.PushBack(IndexName(runtime, i));
                javascript::Object::OwnPropertyKeys(out);
            }

            const core::Array<storage::DatabaseText> names;
        };

        // Compares unit by unit, and a text that is the start of another sorts before it: "ab"
        // comes before "abc", and "B" (66) before "a" (97). No locale or case rule takes part.
        bool UnitsLess(const storage::DatabaseText& a, const storage::DatabaseText& b) noexcept
        {
            const uint64_t n = a.Count() < b.Count() ? a.Count() : b.Count();
            for (uint64_t i = 0; i < n; ++i)
                if (a[i] != b[i])
                    return a[i] < b[i];
            return a.Count() < b.Count();
        }

        StringListObject& UnwrapStringList(const javascript::CallContext& context)
        {
            javascript::Object* object = ObjectOf(*context.thisValue);
            // The tag has to match before the cast below, since any object can be passed as the
            // receiver. The cast relies on the throw not returning.
            if (object == nullptr || object->Extension() != &StringListClassTag)
                context.runtime->ThrowTypeError("Illegal invocation");
            return *static_cast<StringListObject*>(object);
        }

        void StringListLength(Value* out, javascript::CallContext* context)
        {
            *out = Value::Number(static_cast<double>(UnwrapStringList(*context).names.Count()));
        }

        void StringListItem(Value* out, javascript::CallContext* context)
        {
            const StringListObject& list = UnwrapStringList(*context);
            CheckArgumentCount(*context, 1, "item", "DOMStringList");
            // The conversion wraps modulo 2^32: -1 becomes 4294967295 and normally gives null,
            // while 4294967296 and NaN both become 0 and give the first name. Out of range is null
            // here, whereas reading list[9] finds no property.
            const uint64_t index = static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0))));
            *out = index < list.names.Count() ? NewScriptString(list.names[index]) : Value::Null();
        }

        void StringListContains(Value* out, javascript::CallContext* context)
        {
            const StringListObject& list = UnwrapStringList(*context);
            CheckArgumentCount(*context, 1, "contains", "DOMStringList");
            const javascript::StringRef text = javascript::ToString(context->runtime, *context->Argument(0));
            const storage::DatabaseText wanted(text->Data(), text->Length());
            bool found = false;
            // A plain scan that makes no use of the sorting. Equal lengths with neither text less
            // than the other means the same units, so "Name" does not match "name".
            for (const storage::DatabaseText& name : list.names)
                if (name.Count() == wanted.Count() && !UnitsLess(name, wanted) && !UnitsLess(wanted, name))
                {
                    found = true;
                    break;
                }
            *out = Value::Boolean(found);
        }
    }

    void InstallStringList(javascript::Runtime* runtime, ScriptWindow& window)
    {
        if (javascript::Object* list = InterfacePrototype(window, StringListInterface))
        {
            runtime->DefineNativeAccessor(list, "length", &StringListLength, nullptr, MemberAttributes, nullptr);
            DefineMethod(runtime, list, "item", &StringListItem, 1);
            DefineMethod(runtime, list, "contains", &StringListContains, 1);
            Value values;
            // Takes the realm's own Array.prototype.values as the iterator. It works on any object
            // with a length and indexes, which is what lets for...of walk the list.
            runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ArrayPrototype)->GetByName(values, "values");
            list->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                                    javascript::PropertyDescriptor::Data(values, javascript::PropertyAttribute::Writable |
                                                                                     javascript::PropertyAttribute::Configurable));
        }
    }
}

namespace browser::scripting
{
    javascript::Value MakeStringList(javascript::Runtime* runtime, core::Array<storage::DatabaseText>&& names)
    {
        // Insertion sort by code units: equal names keep their order.
        for (uint64_t i = 1; i < names.Count(); ++i)
            for (uint64_t j = i; j > 0 && indexeddb::UnitsLess(names[j], names[j - 1]); --j)
                names[j].Swap(names[j - 1]);
        // Without a current window the prototype stays null, and the list then has its indexes but
        // not length, item or contains.
        javascript::Object* prototype = nullptr;
        if (ScriptWindow* window = CurrentWindowOf(runtime))
            prototype = InterfacePrototype(*window, indexeddb::StringListInterface);
        // The move comes after the sort, because the object's names are const and can't be
        // reordered later.
        auto* object = runtime->GetHeap().NewCell<indexeddb::StringListObject>(
            runtime, prototype, static_cast<core::Array<storage::DatabaseText>&&>(names));
        return javascript::Value::FromCell(object);
    }
}
