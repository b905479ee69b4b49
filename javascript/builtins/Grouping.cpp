/*
 * Sorts the values of an iterable into arrays by the key a callback returns for each, and hands
 * back a Map-kind collection from key to array.
 */
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/CollectionBuiltins.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    CellRef GroupBy(Runtime* runtime, const Value& items, const Value& callback, bool propertyKeys)
    {
        if (items.IsNullish())
        {
            core::String message;
            core::Format(message, "Cannot group {0}", items.IsNull() ? "null" : "undefined");
            runtime->ThrowTypeError(message.View());
        }
        // Checked before the iterator is opened, so a bad callback leaves nothing to close.
        RequireCallable(runtime, callback);
        Object* mapPrototype = runtime->CurrentRealm()->Intrinsic(IntrinsicSlot::MapPrototype);
        CellRef result(runtime->GetHeap().NewCell<CollectionObject>(runtime, mapPrototype, ObjectKind::Map));
        CollectionObject* groups = result.As<CollectionObject>();
        IteratorRecord record = GetIterator(runtime, items);
        double k = 0;
        Value value;
        while (IteratorStepValue(runtime, record, value))
        {
            // Only failures while handling a value close the iterator. An exception from the step
            // in the loop condition comes from the iterator itself and passes straight through.
            try
            {
                // 2^53 - 1 is the last index up to which a double counts exactly.
                if (k >= 9007199254740991.0)
                    runtime->ThrowTypeError(core::StringView("Too many values to group"));
                const Value arguments[2] = {value, Value::Number(k)};
                Value key = Call(runtime, callback, Value(), arguments, 2);
                // Makes keys that name the same property share a group: the number 1 and the
                // string "1" become one key.
                if (propertyKeys)
                    key = Value(ToPropertyKey(runtime, key));
                Value group;
                if (groups->Has(key))
                    groups->Get(group, key);
                else
                {
                    group = Value(runtime->NewArray());
                    groups->Set(key, group);
                }
                // The cast holds because the collection receives nothing but the arrays made here.
                static_cast<ArrayObject*>(group.AsCell())->Push(value);
            }
            catch (const ThrownValue& thrown)
            {
                const Value exception = thrown.GetValue();
                IteratorCloseAndThrow(runtime, record, exception);
            }
            k += 1;
        }
        return result;
    }
}
