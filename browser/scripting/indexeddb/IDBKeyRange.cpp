// IDBKeyRange: its constructors and members, and key ranges from script values.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Heap.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Wraps a storage key range in a script object and turns script values back into ranges
        // for the request code. The static constructors check and convert their arguments, fill in
        // a range and pass it to NewKeyRangeObject, which creates the cell. In the other
        // direction, ValueToKeyRange accepts such an object, a plain key or a nullish value, and
        // KeyRangeOf gives direct access to the wrapped range. Both recognise a range object
        // through AsKeyRange, which compares a tag address instead of a class name.
        constexpr uint32_t KeyRangeInterface = 217;
        // The address of this tag identifies a key range object; its value is not read.
        const uint8_t KeyRangeClassTag = 0;

        // The range is const, so a pointer handed out by KeyRangeOf sees the same bounds for as
        // long as the object lives.
        class KeyRangeObject final : public javascript::Object
        {
        public:
            KeyRangeObject(javascript::Runtime* runtime, javascript::Object* prototype, storage::KeyRange&& keys)
                : javascript::Object(runtime, prototype), range(static_cast<storage::KeyRange&&>(keys))
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&KeyRangeClassTag));
            }

            core::StringView ClassName() override { return "IDBKeyRange"; }

            const storage::KeyRange range;
        };

        // Returns null for primitives and for other objects, which lets ValueToKeyRange try the
        // value as a key next. The static cast is valid only after the tag has matched.
        KeyRangeObject* AsKeyRange(const Value& value) noexcept
        {
            javascript::Object* object = ObjectOf(value);
            if (object == nullptr || object->Extension() != &KeyRangeClassTag)
                return nullptr;
            return static_cast<KeyRangeObject*>(object);
        }

        KeyRangeObject& UnwrapKeyRange(const javascript::CallContext& context)
        {
            KeyRangeObject* range = AsKeyRange(*context.thisValue);
            // A receiver of another kind, as in a getter called on a plain object, ends in a
            // TypeError. The dereference below relies on that throw not returning.
            if (range == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return *range;
        }

        void KeyRangeOnly(Value* out, javascript::CallContext* context)
        {
            CheckArgumentCount(*context, 1, "only", "IDBKeyRange");
            // The key becomes both ends of the range, so only(5) includes 5 and no other key.
            storage::DatabaseKey key = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "only", "IDBKeyRange");
            *out = NewKeyRangeObject(context->runtime, storage::KeyRange::Only(key));
        }

        void KeyRangeLowerBound(Value* out, javascript::CallContext* context)
        {
            CheckArgumentCount(*context, 1, "lowerBound", "IDBKeyRange");
            storage::KeyRange range;
            range.lower = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "lowerBound", "IDBKeyRange");
            // A missing second argument reads as undefined and so as false, which makes the bound
            // closed by default.
            range.lowerOpen = javascript::ToBoolean(*context->Argument(1));
            // There is no upper key, and the missing end is reported as open. lowerBound(5) thus
            // has lower 5, lowerOpen false, upper undefined and upperOpen true.
            range.upperOpen = true;
            *out = NewKeyRangeObject(context->runtime, static_cast<storage::KeyRange&&>(range));
        }

        void KeyRangeUpperBound(Value* out, javascript::CallContext* context)
        {
            CheckArgumentCount(*context, 1, "upperBound", "IDBKeyRange");
            storage::KeyRange range;
            range.upper = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "upperBound", "IDBKeyRange");
            range.upperOpen = javascript::ToBoolean(*context->Argument(1));
            // Mirror of lowerBound: the end without a key is marked open.
            range.lowerOpen = true;
            *out = NewKeyRangeObject(context->runtime, static_cast<storage::KeyRange&&>(range));
        }

        void KeyRangeBound(Value* out, javascript::CallContext* context)
        {
            CheckArgumentCount(*context, 2, "bound", "IDBKeyRange");
            storage::KeyRange range;
            range.lower = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "bound", "IDBKeyRange");
            range.upper = ValueToKeyOrThrow(context->runtime, *context->Argument(1), "bound", "IDBKeyRange");
            range.lowerOpen = javascript::ToBoolean(*context->Argument(2));
            range.upperOpen = javascript::ToBoolean(*context->Argument(3));
            // Both ends were assigned just above, so they can be dereferenced without a test.
            const int order = storage::CompareKeys(*range.lower, *range.upper);
            // Refuses ranges that no key could satisfy. bound(5, 3) fails because the order is
            // positive, and bound(3, 3, true) because equal ends need both sides closed; bound(3,
            // 3) passes and holds the single key 3.
            if (order > 0 || (order == 0 && (range.lowerOpen || range.upperOpen)))
                ThrowDOMException(context->runtime, "DataError",
                                  "Failed to execute 'bound' on 'IDBKeyRange': The lower key is greater than the upper "
                                  "key, or they are equal and an end is open.");
            *out = NewKeyRangeObject(context->runtime, static_cast<storage::KeyRange&&>(range));
        }

        void KeyRangeGetLower(Value* out, javascript::CallContext* context)
        {
            // An end without a key reads as undefined. Otherwise the key is converted to a script
            // value on each read, with no caching.
            const KeyRangeObject& range = UnwrapKeyRange(*context);
            *out = range.range.lower.HasValue() ? KeyToValue(context->runtime, *range.range.lower) : Value();
        }

        void KeyRangeGetUpper(Value* out, javascript::CallContext* context)
        {
            const KeyRangeObject& range = UnwrapKeyRange(*context);
            *out = range.range.upper.HasValue() ? KeyToValue(context->runtime, *range.range.upper) : Value();
        }

        void KeyRangeGetLowerOpen(Value* out, javascript::CallContext* context)
        {
            *out = Value::Boolean(UnwrapKeyRange(*context).range.lowerOpen);
        }

        void KeyRangeGetUpperOpen(Value* out, javascript::CallContext* context)
        {
            *out = Value::Boolean(UnwrapKeyRange(*context).range.upperOpen);
        }

        void KeyRangeIncludes(Value* out, javascript::CallContext* context)
        {
            // The receiver is tested before the argument count, so a wrong receiver is reported
            // first.
            const KeyRangeObject& range = UnwrapKeyRange(*context);
            CheckArgumentCount(*context, 1, "includes", "IDBKeyRange");
            const storage::DatabaseKey key = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "includes", "IDBKeyRange");
            *out = Value::Boolean(range.range.LowerAdmits(key) && range.range.UpperAdmits(key));
        }
    }

    void InstallKeyRange(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* prototype = InterfacePrototype(window, KeyRangeInterface);
        // Without a prototype in this window there is nothing to attach members to.
        if (prototype == nullptr)
            return;
        runtime->DefineNativeAccessor(prototype, "lower", &KeyRangeGetLower, nullptr, MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "upper", &KeyRangeGetUpper, nullptr, MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "lowerOpen", &KeyRangeGetLowerOpen, nullptr, MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "upperOpen", &KeyRangeGetUpperOpen, nullptr, MemberAttributes, nullptr);
        DefineMethod(runtime, prototype, "includes", &KeyRangeIncludes, 1);
        // The static functions belong on the constructor, which is reached through the prototype's
        // constructor property. If that is not an object, they are left out.
        Value constructor;
        prototype->GetByName(constructor, "constructor");
        if (javascript::Object* target = ObjectOf(constructor))
        {
            DefineMethod(runtime, target, "only", &KeyRangeOnly, 1);
            DefineMethod(runtime, target, "lowerBound", &KeyRangeLowerBound, 1);
            DefineMethod(runtime, target, "upperBound", &KeyRangeUpperBound, 1);
            DefineMethod(runtime, target, "bound", &KeyRangeBound, 2);
        }
    }
}

namespace browser::scripting
{
    // Fills out from a range object, a nullish value or a single key, tried in that order. The key
    // conversion runs before out is touched, so a value that is not a valid key leaves out
    // unchanged.
    void ValueToKeyRange(javascript::Runtime* runtime, storage::KeyRange& out, const javascript::Value& value,
                         bool nullDisallowed, core::StringView operation, core::StringView interfaceName)
    {
        if (const indexeddb::KeyRangeObject* range = indexeddb::AsKeyRange(value))
        {
            out = range->range;
            return;
        }
        if (value.IsNullish())
        {
            // The caller decides what a nullish query means: get and delete pass true and raise
            // DataError, while count and the cursor requests pass false and receive a default
            // range without bounds.
            if (nullDisallowed)
                ThrowDOMException(runtime, "DataError",
                                  core::FormatToString("Failed to execute '{0}' on '{1}': No key or key range specified.",
                                                       operation, interfaceName)
                                      .View());
            out = storage::KeyRange();
            return;
        }
        // A plain key becomes a closed range with equal ends: 7 turns into lower 7 and upper 7,
        // which matches just that key.
        const storage::DatabaseKey key = ValueToKeyOrThrow(runtime, value, operation, interfaceName);
        out.lower = key;
        out.upper = key;
        out.lowerOpen = false;
        out.upperOpen = false;
    }

    // The pointer leads into the script object and is valid only while that object is alive, so
    // copy the range if it has to last longer.
    const storage::KeyRange* KeyRangeOf(const javascript::Value& value) noexcept
    {
        const indexeddb::KeyRangeObject* range = indexeddb::AsKeyRange(value);
        return range != nullptr ? &range->range : nullptr;
    }

    javascript::Value NewKeyRangeObject(javascript::Runtime* runtime, storage::KeyRange&& range)
    {
        javascript::Object* prototype = nullptr;
        // With no current window the prototype stays null and the object is still created.
        if (ScriptWindow* window = CurrentWindowOf(runtime))
            prototype = InterfacePrototype(*window, indexeddb::KeyRangeInterface);
        auto* object =
            runtime->GetHeap().NewCell<indexeddb::KeyRangeObject>(runtime, prototype, static_cast<storage::KeyRange&&>(range));
        return javascript::Value::FromCell(object);
    }
}
