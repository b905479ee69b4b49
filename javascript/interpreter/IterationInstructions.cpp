// Iterators held in registers (for-of, array destructuring, spread),
// for-in key lists and rest arguments.

#include "javascript/interpreter/EnumerateObjectProperties.h"

#include "core/Format.h"
#include "core/HashMap.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/IteratorObject.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    void EnumerateObjectProperties(Object* object, StringArray& out)
    {
        Runtime* runtime = object->GetRuntime();
        core::HashMap<PrimitiveString*, uint8_t> seen;
        CellRef current(object);
        StringArray keys;
        uint32_t steps = 0;
        while (current.Get() != nullptr)
        {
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
            current = Object::NextInPrototypeWalk(runtime, holder, steps);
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

    namespace
    {
        IteratorRecord IterationRecordFromRegisters(const Value& iterator, const Value& next)
        {
            IteratorRecord record;
            record.iterator = CellRef(iterator.AsCell());
            record.nextMethod = next;
            return record;
        }
    }

    void Interpreter::GetIteratorInto(Value& iterator, Value& next, const Value& source)
    {
        IteratorRecord record = GetIterator(m_runtime, source);
        iterator = Value::FromCell(record.iterator.Get());
        next = record.nextMethod;
    }

    bool Interpreter::StepIterator(Value& value, Value& done, const Value& iterator, const Value& next)
    {
        if (done.IsBoolean() && done.AsBoolean())
        {
            value = Value();
            return false;
        }
        // Marked finished first: a next() that throws leaves it unclosed.
        done = Value::Boolean(true);
        if (iterator.IsObject() && next.IsObject())
        {
            auto* object = static_cast<Object*>(iterator.AsCell());
            const ObjectKind kind = object->Kind();
            Realm* realm = m_runtime->CurrentRealm();
            const Cell* nextFunction = next.AsCell();
            // Built-in iterators with their own next step without a call.
            if (kind == ObjectKind::ArrayIterator && realm != nullptr &&
                nextFunction == realm->Intrinsic(IntrinsicSlot::ArrayIteratorNext))
            {
                auto* arrayIterator = static_cast<IteratorObject*>(object);
                const Value* target = arrayIterator->Target();
                if (arrayIterator->GetIterationKind() == IterationKind::Values && target->IsObject() &&
                    static_cast<Object*>(target->AsCell())->Kind() == ObjectKind::Array)
                {
                    auto* array = static_cast<ArrayObject*>(target->AsCell());
                    const double index = arrayIterator->NextIndex();
                    if (index >= array->Length())
                    {
                        arrayIterator->Finish();
                        value = Value();
                        return false;
                    }
                    arrayIterator->SetNextIndex(index + 1);
                    Value element;
                    try
                    {
                        array->GetIndex(element, static_cast<uint32_t>(index));
                    }
                    catch (const ThrownValue&)
                    {
                        arrayIterator->Finish();
                        throw;
                    }
                    value = static_cast<Value&&>(element);
                    done = Value::Boolean(false);
                    return true;
                }
            }
            if (realm != nullptr &&
                ((kind == ObjectKind::MapIterator && nextFunction == realm->Intrinsic(IntrinsicSlot::MapIteratorNext)) ||
                 (kind == ObjectKind::SetIterator && nextFunction == realm->Intrinsic(IntrinsicSlot::SetIteratorNext))))
            {
                Value entry;
                if (!m_runtime->StepCollectionIterator(static_cast<IteratorObject*>(object), entry))
                {
                    value = Value();
                    return false;
                }
                value = static_cast<Value&&>(entry);
                done = Value::Boolean(false);
                return true;
            }
            // A generator stepped by the intrinsic next hands its value over
            // without the result object; only yield*'s inner results are read.
            if (kind == ObjectKind::Generator && realm != nullptr &&
                nextFunction == realm->Intrinsic(IntrinsicSlot::GeneratorNext))
            {
                Value stepped;
                const int step = StepGeneratorForIteration(stepped, object);
                if (step == 0)
                {
                    value = Value();
                    return false;
                }
                if (step < 0)
                {
                    auto* result = static_cast<Object*>(stepped.AsCell());
                    Value finished;
                    result->Get(finished, m_runtime->WellKnownName(WellKnown::Done), stepped);
                    if (ToBoolean(finished))
                    {
                        value = Value();
                        return false;
                    }
                    Value inner;
                    result->Get(inner, m_runtime->WellKnownName(WellKnown::Value), stepped);
                    stepped = static_cast<Value&&>(inner);
                }
                value = static_cast<Value&&>(stepped);
                done = Value::Boolean(false);
                return true;
            }
        }
        IteratorRecord record = IterationRecordFromRegisters(iterator, next);
        Value result;
        if (!IteratorStepValue(m_runtime, record, result))
        {
            value = Value();
            return false;
        }
        value = static_cast<Value&&>(result);
        done = Value::Boolean(false);
        return true;
    }

    void Interpreter::CloseIteratorOfHandler(const Value& iterator, Value& done, bool afterThrow)
    {
        if ((done.IsBoolean() && done.AsBoolean()) || !iterator.IsObject())
            return;
        done = Value::Boolean(true);
        IteratorRecord record = IterationRecordFromRegisters(iterator, Value());
        if (afterThrow)
            IteratorCloseAfterThrow(m_runtime, record);
        else
            IteratorClose(m_runtime, record);
    }

    void Interpreter::ArraySpread(const Value& target, const Value& source)
    {
        auto* array = static_cast<ArrayObject*>(target.AsCell());
        IteratorRecord record;
        if (source.IsObject() && static_cast<Object*>(source.AsCell())->Kind() == ObjectKind::Array)
        {
            const Value method = GetMethod(m_runtime, source, m_runtime->WellKnownName(WellKnown::SymbolIterator));
            if (IsUntouchedArrayIteration(m_runtime, source, method))
            {
                // The untouched built-in iteration reads index by index: no
                // iterator object is made.
                auto* from = static_cast<ArrayObject*>(source.AsCell());
                array->Reserve(static_cast<uint64_t>(array->Length()) + from->Length());
                for (uint32_t i = 0; i < from->Length(); ++i)
                {
                    Value element;
                    from->GetIndex(element, i);
                    array->DefineIndex(array->Length(), element);
                }
                return;
            }
            if (method.IsNullish())
            {
                core::String message;
                core::Format(message, "{0} is not iterable", DescribeValue(m_runtime, source));
                m_runtime->ThrowTypeError(message);
            }
            record = GetIteratorFromMethod(m_runtime, source, method);
        }
        else
            record = GetIterator(m_runtime, source);
        Value item;
        while (IteratorStepValue(m_runtime, record, item))
            array->Push(item);
    }
}
