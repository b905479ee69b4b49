#include "javascript/builtins/ArrayObject.h"

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        constexpr uint8_t ArrayPlainElement =
            PropertyAttribute::Writable | PropertyAttribute::Enumerable | PropertyAttribute::Configurable;

        bool IsPlainArrayElement(const PropertyDescriptor& descriptor) noexcept
        {
            return !descriptor.IsAccessor() && descriptor.writable && descriptor.enumerable && descriptor.configurable;
        }

        bool IsArrayIndexKeyOfArray(PrimitiveString* key) noexcept
        {
            return key->ArrayIndex() != PrimitiveString::NotAnArrayIndex;
        }
    }

    ArrayObject::ArrayObject(Runtime* runtime, Object* prototype) : Object(runtime, prototype)
    {
        SetKind(ObjectKind::Array);
        MarkExotic();
        SetInitialShape(runtime->GetRootShape(RootShape::Array));
    }

    ArrayObject::~ArrayObject() { m_elements.Clear(); }

    void ArrayObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        for (const Value& element : m_elements)
            if (element.IsObject())
                visitor.VisitCell(element.AsCell());
    }

    void ArrayObject::Clear() noexcept
    {
        Object::Clear();
        m_elements.Clear();
    }

    PropertyDescriptor ArrayObject::LengthDescriptor() const noexcept
    {
        return PropertyDescriptor::Data(Value::Number(m_length), m_lengthWritable ? PropertyAttribute::Writable : 0);
    }

    bool ArrayObject::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        if (key == GetRuntime()->WellKnownName(WellKnown::Length))
        {
            out = LengthDescriptor();
            return true;
        }
        const uint32_t index = key->ArrayIndex();
        if (index != PrimitiveString::NotAnArrayIndex && IsDenseElement(index))
        {
            out = PropertyDescriptor::Data(m_elements[index], ArrayPlainElement);
            return true;
        }
        return Object::GetOwnProperty(key, out);
    }

    bool ArrayObject::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        if (key == GetRuntime()->WellKnownName(WellKnown::Length))
            return ArraySetLength(descriptor);
        const uint32_t index = key->ArrayIndex();
        if (index != PrimitiveString::NotAnArrayIndex)
            return DefineOwnIndex(key, index, descriptor);
        return Object::DefineOwnProperty(key, descriptor);
    }

    bool ArrayObject::DefineOwnIndex(PrimitiveString* key, uint32_t index, const PropertyDescriptor& descriptor)
    {
        if (index >= m_length && !m_lengthWritable)
            return false;
        const bool fromDense = IsDenseElement(index);
        int64_t position = -1;
        PropertyDescriptor current;
        if (fromDense)
        {
            current = PropertyDescriptor::Data(m_elements[index], ArrayPlainElement);
        }
        else
        {
            position = FindProperty(key);
            if (position >= 0)
                current = DescriptorAt(static_cast<uint32_t>(position));
        }
        PropertyDescriptor result;
        if (!ValidateAndApplyPropertyDescriptor(Extensible(), fromDense || position >= 0 ? &current : nullptr,
                                                descriptor, result))
            return false;

        if (IsPlainArrayElement(result))
        {
            if (fromDense)
                m_elements[index] = result.value;
            else if (position >= 0 || index > m_elements.Count() + DenseWindow)
                SetOwnProperty(key, result);
            else
                StoreDense(index, result.value);
        }
        else
        {
            if (fromDense)
                m_elements[index] = Value::Empty();
            SetOwnProperty(key, result);
        }
        if (index >= m_length)
            m_length = index + 1;
        return true;
    }

    bool ArrayObject::ArraySetLength(const PropertyDescriptor& descriptor)
    {
        const PropertyDescriptor current = LengthDescriptor();
        PropertyDescriptor result;
        if (!descriptor.hasValue)
        {
            if (!ValidateAndApplyPropertyDescriptor(Extensible(), &current, descriptor, result))
                return false;
            m_lengthWritable = result.writable;
            return true;
        }
        Runtime* runtime = GetRuntime();
        // Converted twice, in this order, as the language does.
        const uint32_t newLength = static_cast<uint32_t>(ToUint32(ToNumber(runtime, descriptor.value)));
        const double numberLength = ToNumber(runtime, descriptor.value);
        if (!(static_cast<double>(newLength) == numberLength))
            runtime->ThrowRangeError(core::StringView("Invalid array length"));
        PropertyDescriptor withLength = descriptor;
        withLength.value = Value::Number(newLength);
        if (!ValidateAndApplyPropertyDescriptor(Extensible(), &current, withLength, result))
            return false;
        const bool done = SetLength(newLength);
        // A request for a read-only length holds even when the shrink stopped.
        m_lengthWritable = result.writable;
        return done;
    }

    bool ArrayObject::SetLength(uint32_t newLength)
    {
        if (newLength == m_length)
            return true;
        if (!m_lengthWritable)
            return false;
        if (newLength > m_length)
        {
            m_length = newLength;
            return true;
        }
        // A non-configurable element at or above the new length stops the
        // shrink just above it; nothing below it goes.
        uint64_t floor = newLength;
        bool blocked = false;
        StringArray keys;
        if (HasIndexKeys())
        {
            Object::OwnPropertyKeys(keys);
            for (const StringRef& key : keys)
            {
                if (!IsArrayIndexKeyOfArray(key.Get()))
                    continue;
                const uint32_t index = key->ArrayIndex();
                if (index < newLength)
                    continue;
                const int64_t position = FindProperty(key.Get());
                if (position >= 0 && !(PropertyAt(static_cast<uint32_t>(position)).attributes &
                                       PropertyAttribute::Configurable))
                {
                    if (!blocked || uint64_t(index) + 1 > floor)
                        floor = uint64_t(index) + 1;
                    blocked = true;
                }
            }
        }
        // Dense elements are all configurable.
        if (m_elements.Count() > floor)
            m_elements.Resize(floor);
        for (uint64_t i = keys.Count(); i-- > 0;)
        {
            PrimitiveString* key = keys[i].Get();
            if (!IsArrayIndexKeyOfArray(key) || key->ArrayIndex() < floor)
                continue;
            const int64_t position = FindProperty(key);
            if (position >= 0)
                RemovePropertyAt(static_cast<uint32_t>(position));
        }
        if (blocked)
        {
            m_length = static_cast<uint32_t>(floor);
            return false;
        }
        m_length = newLength;
        return true;
    }

    bool ArrayObject::Delete(PrimitiveString* key)
    {
        if (key == GetRuntime()->WellKnownName(WellKnown::Length))
            return false;
        const uint32_t index = key->ArrayIndex();
        if (index != PrimitiveString::NotAnArrayIndex && IsDenseElement(index))
        {
            m_elements[index] = Value::Empty();
            uint64_t count = m_elements.Count();
            while (count > 0 && m_elements[count - 1].IsEmpty())
                --count;
            m_elements.Resize(count);
            return true;
        }
        return Object::Delete(key);
    }

    void ArrayObject::OwnPropertyKeys(StringArray& out) { LeadingOwnPropertyKeys(out, UINT64_MAX); }

    void ArrayObject::LeadingOwnPropertyKeys(StringArray& out, uint64_t elementLimit)
    {
        StringArray table;
        Object::OwnPropertyKeys(table);
        // The table lists its index keys first, ascending.
        uint64_t indexKeys = 0;
        while (indexKeys < table.Count() && IsArrayIndexKeyOfArray(table[indexKeys].Get()))
            ++indexKeys;
        Runtime* runtime = GetRuntime();
        uint64_t next = 0;
        for (uint64_t j = 0; j < m_elements.Count(); ++j)
        {
            if (m_elements[j].IsEmpty())
                continue;
            while (next < indexKeys && table[next]->ArrayIndex() < j)
                out.PushBack(table[next++]);
            if (elementLimit-- == 0)
                return;
            out.PushBack(runtime->InternIndex(static_cast<uint32_t>(j)));
        }
        while (next < indexKeys)
            out.PushBack(table[next++]);
        out.PushBack(StringRef(runtime->WellKnownName(WellKnown::Length)));
        for (uint64_t i = indexKeys; i < table.Count(); ++i)
            out.PushBack(table[i]);
    }

    bool ArrayObject::MayHaveIndexedProperties() { return m_elements.Count() != 0 || HasIndexKeys(); }

    void ArrayObject::GetIndex(Value& out, uint32_t index)
    {
        if (IsDenseElement(index))
        {
            out = m_elements[index];
            return;
        }
        Object::GetIndex(out, index);
    }

    bool ArrayObject::TryStoreDense(uint32_t index, const Value& value, bool askPrototypes)
    {
        if (!Extensible() || !(index < m_length || m_lengthWritable) || HasIndexKeys() ||
            index == PrimitiveString::NotAnArrayIndex || index > m_elements.Count() + DenseWindow)
            return false;
        if (askPrototypes)
            for (Object* p = Prototype(); p != nullptr; p = p->Prototype())
                if (p->MayHaveIndexedProperties())
                    return false;
        StoreDense(index, value);
        if (index >= m_length)
            m_length = index + 1;
        return true;
    }

    bool ArrayObject::SetIndex(uint32_t index, const Value& value)
    {
        if (IsDenseElement(index))
        {
            m_elements[index] = value;
            return true;
        }
        if (TryStoreDense(index, value, true))
            return true;
        return Object::SetIndex(index, value);
    }

    bool ArrayObject::HasIndex(uint32_t index)
    {
        if (IsDenseElement(index))
            return true;
        return Object::HasIndex(index);
    }

    bool ArrayObject::DefineIndex(uint32_t index, const Value& value)
    {
        if (IsDenseElement(index))
        {
            m_elements[index] = value;
            return true;
        }
        if (TryStoreDense(index, value, false))
            return true;
        StringRef key = GetRuntime()->InternIndex(index);
        return DefineOwnProperty(key.Get(), PropertyDescriptor::Data(value, ArrayPlainElement));
    }

    bool ArrayObject::IsExoticKey(PrimitiveString* key) { return key == GetRuntime()->WellKnownName(WellKnown::Length); }

    void ArrayObject::StoreDense(uint32_t index, const Value& value)
    {
        if (index >= m_elements.Count())
            GrowDense(uint64_t(index) + 1);
        m_elements[index] = value;
    }

    void ArrayObject::Push(const Value& value)
    {
        if (m_elements.Count() == m_length && Extensible() && m_lengthWritable && !HasIndexKeys() &&
            m_length < PrimitiveString::NotAnArrayIndex)
        {
            m_elements.PushBack(value);
            ++m_length;
            return;
        }
        SetIndex(m_length, value);
    }

    bool ArrayObject::TryAppend(const Value* values, uint64_t n)
    {
        const uint64_t count = m_elements.Count();
        if (count != m_length || !m_lengthWritable || uint64_t(m_length) + n > 0xFFFFFFFFu || HasIndexKeys() ||
            !Extensible())
            return false;
        for (Object* p = Prototype(); p != nullptr; p = p->Prototype())
            if (IsDelegatingKind(p->Kind()) || p->MayHaveIndexedProperties())
                return false;
        if (m_elements.Capacity() < count + n)
        {
            const uint64_t doubled = 2 * m_elements.Capacity();
            m_elements.Reserve(doubled > count + n ? doubled : count + n);
        }
        for (uint64_t i = 0; i < n; ++i)
            m_elements.PushBack(values[i]);
        m_length = static_cast<uint32_t>(count + n);
        return true;
    }

    void ArrayObject::Reserve(uint64_t n) { m_elements.Reserve(n); }

    void ArrayObject::GrowDense(uint64_t n)
    {
        const uint64_t count = m_elements.Count();
        if (n <= count)
            return;
        if (m_elements.Capacity() < n)
        {
            const uint64_t doubled = 2 * m_elements.Capacity();
            m_elements.Reserve(doubled > n ? doubled : n);
        }
        for (uint64_t i = count; i < n; ++i)
            m_elements.PushBack(Value::Empty());
    }
}
