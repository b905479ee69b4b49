// for-in key lists and rest arguments.

#include "javascript/interpreter/EnumerateObjectProperties.h"

#include "core/HashMap.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    void EnumerateObjectProperties(Object* object, StringArray& out)
    {
        Runtime* runtime = object->GetRuntime();
        core::HashMap<PrimitiveString*, uint8_t> seen;
        CellRef current(object);
        StringArray keys;
        while (current.Get() != nullptr)
        {
            runtime->CheckStackAndBudget();
            Object* holder = current.As<Object>();
            keys.Clear();
            holder->OwnPropertyKeys(keys);
            for (const StringRef& key : keys)
            {
                if (key->IsSymbol() || seen.Contains(key.Get()))
                    continue;
                seen.Insert(key.Get(), 1);
                PropertyDescriptor descriptor;
                if (holder->GetOwnProperty(key.Get(), descriptor) && descriptor.enumerable)
                    out.PushBack(key);
            }
            current = holder->GetPrototypeOf();
        }
    }

    void Interpreter::ForInKeys(Value& keys, Value& object, const Value& source)
    {
        CellRef list = m_runtime->NewArray();
        if (source.IsNullish() || source.IsEmpty())
        {
            object = Value();
            keys = Value::FromCell(list.Get());
            return;
        }
        CellRef target = ToObject(m_runtime, source);
        StringArray names;
        EnumerateObjectProperties(target.As<Object>(), names);
        auto* array = list.As<ArrayObject>();
        array->Reserve(names.Count());
        for (const StringRef& name : names)
            array->Push(Value::FromStringRef(name));
        object = Value::FromCell(target.Get());
        keys = Value::FromCell(list.Get());
    }

    bool Interpreter::ForInNext(Value& key, const Value& keys, Value& index, const Value& object)
    {
        auto* list = static_cast<ArrayObject*>(keys.AsCell());
        const uint32_t n = list->Length();
        uint32_t i = index.IsNumber() ? static_cast<uint32_t>(ToUint32(index.AsNumber())) : 0;
        while (i < n)
        {
            Value candidate;
            list->GetIndex(candidate, i);
            i += 1;
            // A key deleted since the list was taken is skipped.
            if (candidate.IsString() && object.IsObject() &&
                static_cast<Object*>(object.AsCell())->HasProperty(candidate.AsString()))
            {
                index = Value::Number(i);
                key = static_cast<Value&&>(candidate);
                return true;
            }
        }
        index = Value::Number(n);
        return false;
    }

    void Interpreter::CreateRest(Value& destination, const Frame* frame, uint32_t first)
    {
        CellRef rest = m_runtime->NewArray();
        auto* array = rest.As<ArrayObject>();
        if (first < frame->argumentCount)
        {
            array->Reserve(frame->argumentCount - first);
            for (uint64_t i = first; i < frame->argumentCount; ++i)
                array->Push(frame->arguments[i]);
        }
        destination = Value::FromCell(rest.Get());
    }
}
