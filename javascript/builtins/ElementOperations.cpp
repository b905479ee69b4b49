#include "javascript/builtins/ElementOperations.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // The fast-path test: an integer 0 <= x < 4294967295.
        bool ElementIndexFits(double index, uint32_t& out) noexcept
        {
            if (!(index >= 0 && index < 4294967295.0))
                return false;
            out = static_cast<uint32_t>(index);
            return static_cast<double>(out) == index;
        }

        [[noreturn]] void ThrowElementError(Runtime* runtime, const char* pattern, double index)
        {
            core::String message;
            core::Format(message, pattern, FormatNumber(index));
            runtime->ThrowTypeError(message.View());
        }
    }

    StringRef KeyForIndex(Runtime* runtime, double index)
    {
        uint32_t small;
        if (ElementIndexFits(index, small))
            return runtime->InternIndex(small);
        return ToPropertyKey(runtime, Value::Number(index));
    }

    void GetByIndex(Runtime* runtime, Value& out, Object* object, double index)
    {
        runtime->CheckStackAndBudget();
        uint32_t small;
        if (ElementIndexFits(index, small))
        {
            object->GetIndex(out, small);
            return;
        }
        StringRef key = KeyForIndex(runtime, index);
        object->Get(out, key.Get());
    }

    bool HasPropertyByIndex(Runtime* runtime, Object* object, double index)
    {
        runtime->CheckStackAndBudget();
        uint32_t small;
        if (ElementIndexFits(index, small))
            return object->HasIndex(small);
        StringRef key = KeyForIndex(runtime, index);
        return object->HasProperty(key.Get());
    }

    void CreateDataPropertyOrThrow(Runtime* runtime, Object* object, double index, const Value& value)
    {
        uint32_t small;
        bool defined;
        if (ElementIndexFits(index, small))
            defined = object->DefineIndex(small, value);
        else
        {
            StringRef key = KeyForIndex(runtime, index);
            defined = object->DefineOwnProperty(key.Get(), PropertyDescriptor::Data(value, PropertyAttribute::Default));
        }
        if (!defined)
            ThrowElementError(runtime, "Cannot define property '{0}'", index);
    }

    void SetByIndexOrThrow(Runtime* runtime, Object* object, double index, const Value& value)
    {
        runtime->CheckStackAndBudget();
        uint32_t small;
        bool stored;
        if (ElementIndexFits(index, small))
            stored = object->SetIndex(small, value);
        else
        {
            StringRef key = KeyForIndex(runtime, index);
            stored = object->Set(key.Get(), value);
        }
        if (!stored)
            ThrowElementError(runtime, "Cannot assign to read only property '{0}'", index);
    }

    void DeletePropertyOrThrow(Runtime* runtime, Object* object, double index)
    {
        StringRef key = KeyForIndex(runtime, index);
        if (!object->Delete(key.Get()))
            ThrowElementError(runtime, "Cannot delete property '{0}'", index);
    }

    void SetLengthOrThrow(Runtime* runtime, Object* object, double length)
    {
        if (!object->Set(runtime->WellKnownName(WellKnown::Length), Value::Number(length)))
            runtime->ThrowTypeError(core::StringView("Cannot assign to read only property 'length'"));
    }

    double CheckArrayLength(Runtime* runtime, double length)
    {
        if (length > 9007199254740991.0)
            runtime->ThrowTypeError(core::StringView("The array would be too long"));
        if (length > 4294967295.0)
            runtime->ThrowRangeError(core::StringView("Invalid array length"));
        return length;
    }

    bool TryGetIndex(Runtime* runtime, Object* object, double index, Value& out)
    {
        // The quick reads count against the budget as the general ones do: a search of a long
        // array is one call and no loop of the interpreter.
        runtime->CountInterruptCheck();
        uint32_t small;
        if (object->Kind() == ObjectKind::Array && ElementIndexFits(index, small))
        {
            const ElementVector& elements = static_cast<ArrayObject*>(object)->Elements();
            if (small < elements.Count() && !elements[small].IsEmpty())
            {
                out = elements[small];
                return true;
            }
        }
        else if (object->Kind() == ObjectKind::Host && ElementIndexFits(index, small) &&
                 object->GetOwnElementQuietly(small, out))
            return true;
        if (!HasPropertyByIndex(runtime, object, index))
            return false;
        GetByIndex(runtime, out, object, index);
        return true;
    }

    void RequireCallable(Runtime* runtime, const Value& value)
    {
        if (value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable())
            return;
        core::String message;
        core::Format(message, "{0} is not a function", DescribeValue(runtime, value));
        runtime->ThrowTypeError(message.View());
    }
}
