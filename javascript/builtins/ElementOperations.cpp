#include "javascript/builtins/ElementOperations.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Shape.h"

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

    namespace
    {
        // Past the last array index every step is taken: a key there is no element of the table's.
        constexpr double ElementIndexLimit = 4294967295.0;
        // The single steps a change of the table costs before its indexes are gathered again,
        // beyond one for each of its entries, which a gathering walks.
        constexpr uint64_t StepsBeforeRegathering = 64;

        // The position of the first kept index at or above index.
        uint64_t LowerBound(const core::Array<uint32_t>& indexes, uint32_t index) noexcept
        {
            uint64_t low = 0;
            uint64_t high = indexes.Count();
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (indexes[middle] < index)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low;
        }
    }

    bool ElementCursor::Skips()
    {
        if (m_object->Kind() != ObjectKind::Array &&
            !(m_object->Kind() == ObjectKind::Ordinary && !m_object->HasExoticKeys()))
            return false;
        for (Object* p = m_object->Prototype(); p != nullptr; p = p->Prototype())
            if (IsDelegatingKind(p->Kind()) || (p->HasExoticKeys() && p->Kind() != ObjectKind::Array) ||
                p->MayHaveIndexedProperties())
                return false;
        return true;
    }

    bool ElementCursor::TableKnown()
    {
        Shape* shape = m_object->GetShape();
        const uint64_t version = shape != nullptr ? shape->Version() : 0;
        if (m_known && m_shape.Get() == shape && m_version == version)
            return true;
        if (m_known)
        {
            m_known = false;
            m_stepsBeforeRemaking = m_object->PropertyCount() + StepsBeforeRegathering;
        }
        if (m_stepsBeforeRemaking > 0)
        {
            --m_stepsBeforeRemaking;
            return false;
        }
        m_indexes.Clear();
        m_accessors.Clear();
        for (uint32_t position = 0; position < m_object->PropertyCount(); ++position)
        {
            const PropertyEntry& entry = m_object->PropertyAt(position);
            PrimitiveString* key = entry.Key();
            if (key == nullptr)
                continue;
            const uint32_t index = key->ArrayIndex();
            if (index == PrimitiveString::NotAnArrayIndex)
                continue;
            m_indexes.PushBack(index);
            if (entry.attributes & PropertyAttribute::Accessor)
                m_accessors.PushBack(index);
        }
        core::HeapSort(m_indexes);
        core::HeapSort(m_accessors);
        m_object->GetRuntime()->ChargeInterruptBudget(m_object->PropertyCount());
        m_shape = ShapeRef(shape);
        m_version = version;
        m_known = true;
        return true;
    }

    double ElementCursor::Next(double from, double end)
    {
        // Within an array's dense vector the answer is from whether or not the walk skips, so the
        // prototypes are not walked for it.
        if (m_object->Kind() == ObjectKind::Array &&
            from < static_cast<double>(static_cast<ArrayObject*>(m_object)->Elements().Count()))
            return from;
        if (!(from < end) || from >= ElementIndexLimit || !Skips())
            return from;
        const double limit = end < ElementIndexLimit ? end : ElementIndexLimit;
        if (!m_object->HasIndexKeys())
            return limit;
        if (!TableKnown())
            return from;
        const uint64_t position = LowerBound(m_indexes, static_cast<uint32_t>(from));
        if (position == m_indexes.Count())
            return limit;
        const double found = static_cast<double>(m_indexes[position]);
        return found < limit ? found : limit;
    }

    double ElementCursor::Previous(double from)
    {
        if (from < 0)
            return -1;
        double dense = -1;
        if (m_object->Kind() == ObjectKind::Array)
        {
            const double count = static_cast<double>(static_cast<ArrayObject*>(m_object)->Elements().Count());
            if (from < count)
                return from;
            dense = count - 1;
        }
        if (from >= ElementIndexLimit || !Skips())
            return from;
        if (!m_object->HasIndexKeys())
            return dense;
        if (!TableKnown())
            return from;
        // The last kept index at or below from.
        const uint64_t position = LowerBound(m_indexes, static_cast<uint32_t>(from) + 1);
        const double found = position == 0 ? -1 : static_cast<double>(m_indexes[position - 1]);
        return found > dense ? found : dense;
    }

    bool ElementCursor::StepIsQuiet(double index)
    {
        if (index < 0 || index >= ElementIndexLimit || !Skips())
            return false;
        if (!m_object->HasIndexKeys())
            return true;
        if (!TableKnown())
            return false;
        const uint32_t small = static_cast<uint32_t>(index);
        const uint64_t position = LowerBound(m_accessors, small);
        return position == m_accessors.Count() || m_accessors[position] != small;
    }

    void ElementCursor::Accept() noexcept
    {
        if (!m_known)
            return;
        Shape* shape = m_object->GetShape();
        m_shape = ShapeRef(shape);
        m_version = shape != nullptr ? shape->Version() : 0;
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
