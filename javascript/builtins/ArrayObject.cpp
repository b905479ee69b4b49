/*
 * Stores array elements in two places: a dense vector for plain elements near the start, where an
 * Empty value marks a hole, and the object's property table for elements with other attributes or
 * far beyond the vector. The length is a separate number that may exceed the vector's count, and
 * an index is live in one place at a time. ElementVector keeps spare slots before and after its
 * elements, so that both ends can grow or shrink cheaply. ArrayObject's methods try the vector
 * first and fall back to the Object versions, and they raise the length when a store lands at or
 * past it.
 */
#include "javascript/builtins/ArrayObject.h"

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        constexpr uint8_t ArrayPlainElement =
            PropertyAttribute::Writable | PropertyAttribute::Enumerable | PropertyAttribute::Configurable;

        // The vector has no room for attributes, so just an element with this exact set may live
        // there; others go to the property table.
        bool IsPlainArrayElement(const PropertyDescriptor& descriptor) noexcept
        {
            return !descriptor.IsAccessor() && descriptor.writable && descriptor.enumerable && descriptor.configurable;
        }

        bool IsArrayIndexKeyOfArray(PrimitiveString* key) noexcept
        {
            return key->ArrayIndex() != PrimitiveString::NotAnArrayIndex;
        }
    }

    namespace
    {
        // Values move by their bits: a value is a tag and a payload that points nowhere into
        // itself, so this is the same as moving each one and forgetting the old bytes.
        void MoveValueBits(Value* to, const Value* from, uint64_t n) noexcept
        {
            // The ranges may overlap, hence memmove. The source slots keep their old bits but no
            // longer own anything, so they must be built anew or left outside the count, not
            // assigned to or destroyed. The zero test also keeps null pointers of an empty vector
            // away from memmove.
            if (n != 0 && to != from)
                __builtin_memmove(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(Value));
        }

        void ConstructUndefined(Value* first, uint64_t n) noexcept
        {
            // Placement new is needed because the slots are raw or hold bits that have moved away;
            // an assignment would release a value that is now owned elsewhere.
            for (uint64_t i = 0; i < n; ++i)
                ::new (static_cast<void*>(first + i)) Value();
        }
    }

    ElementVector::~ElementVector()
    {
        Clear();
        core::SystemDefaultAllocator::Free(m_data - m_front);
    }

    // Moves the elements to a new block with front free slots before them and capacity slots
    // counted from the first element. The old block is freed only once the new one exists, so a
    // failed allocation does not free the elements. They are moved by their bits, so no destructor
    // runs on the old slots.
    void ElementVector::Relocate(uint64_t front, uint64_t capacity)
    {
        if (front + capacity > MaxCount || capacity < m_count)
            core::detail::ThrowOutOfMemory();
        Value* block = static_cast<Value*>(core::SystemDefaultAllocator::Allocate((front + capacity) * sizeof(Value)));
        // Refused: what the script dropped may make the room.
        if (block == nullptr && Heap::CollectForRefusedBlock())
            block = static_cast<Value*>(core::SystemDefaultAllocator::Allocate((front + capacity) * sizeof(Value)));
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        if (m_count != 0)
            __builtin_memcpy(static_cast<void*>(block + front), static_cast<const void*>(m_data), m_count * sizeof(Value));
        core::SystemDefaultAllocator::Free(m_data - m_front);
        m_data = block + front;
        m_front = static_cast<uint32_t>(front);
        m_capacity = static_cast<uint32_t>(capacity);
    }

    void ElementVector::MakeRoomAtEnd(uint64_t n)
    {
        if (uint64_t(m_count) + n <= m_capacity)
            return;
        if (uint64_t(m_count) + n > MaxCount)
            core::detail::ThrowOutOfMemory();
        // Room freed at the front by at least as many removals as there are elements is taken
        // back by one move, which those removals paid for (a queue of push and shift).
        if (m_front >= m_count && uint64_t(m_front) + m_capacity >= uint64_t(m_count) + n)
        {
            // Slides the elements back to the start of the block instead of allocating. With
            // m_front 6, m_count 4, m_capacity 4 and one slot wanted, the 4 elements move down by
            // 6 and the capacity becomes 10.
            Value* base = m_data - m_front;
            MoveValueBits(base, m_data, m_count);
            m_capacity += m_front;
            m_front = 0;
            m_data = base;
            return;
        }
        // Doubling keeps a run of appends cheap: a full vector of 8 goes to 16. From capacity 0
        // the doubled size is still 0, so the exact need takes over.
        uint64_t wanted = 2 * uint64_t(m_capacity);
        if (wanted < uint64_t(m_count) + n)
            wanted = uint64_t(m_count) + n;
        if (wanted > MaxCount)
            wanted = MaxCount;
        Relocate(0, wanted);
    }

    Value& ElementVector::PushBack(const Value& value)
    {
        // The value may be an element of this very vector, and making room can free the block it
        // lies in, so it is copied first.
        Value copy(value);
        MakeRoomAtEnd(1);
        Value* slot = ::new (static_cast<void*>(m_data + m_count)) Value(static_cast<Value&&>(copy));
        ++m_count;
        return *slot;
    }

    Value* ElementVector::Append(Value&& value)
    {
        Value taken(static_cast<Value&&>(value));
        MakeRoomAtEnd(1);
        Value* slot = ::new (static_cast<void*>(m_data + m_count)) Value(static_cast<Value&&>(taken));
        ++m_count;
        return slot;
    }

    void ElementVector::Reserve(uint64_t n)
    {
        if (n <= m_capacity)
            return;
        if (n > MaxCount)
            core::detail::ThrowOutOfMemory();
        // Gives exactly n slots and keeps the front room. Growth by doubling is left to callers,
        // as in TryAppend and GrowDense.
        Relocate(m_front, n);
    }

    void ElementVector::Resize(uint64_t n)
    {
        if (n <= m_count)
        {
            for (uint64_t i = n; i < m_count; ++i)
                m_data[i].~Value();
            m_count = static_cast<uint32_t>(n);
            return;
        }
        MakeRoomAtEnd(n - m_count);
        // New slots are undefined, which are real elements; GrowDense is the way to add holes.
        ConstructUndefined(m_data + m_count, n - m_count);
        m_count = static_cast<uint32_t>(n);
    }

    void ElementVector::Clear() noexcept
    {
        // Released after the vector is empty: a release may free a cell that reaches this array.
        Value* data = m_data;
        const uint64_t count = m_count;
        m_count = 0;
        m_data -= m_front;
        m_capacity += m_front;
        m_front = 0;
        for (uint64_t i = 0; i < count; ++i)
            data[i].~Value();
    }

    // Moves no elements: m_data steps forward and the removed slots become front room, so m_front
    // + m_capacity still covers the whole block. n must not exceed m_count. Once the vector is
    // empty, that room goes back to the capacity.
    void ElementVector::RemoveFront(uint64_t n) noexcept
    {
        for (uint64_t i = 0; i < n; ++i)
            m_data[i].~Value();
        m_data += n;
        m_front += static_cast<uint32_t>(n);
        m_capacity -= static_cast<uint32_t>(n);
        m_count -= static_cast<uint32_t>(n);
        if (m_count == 0)
        {
            m_data -= m_front;
            m_capacity += m_front;
            m_front = 0;
        }
    }

    void ElementVector::InsertFront(uint64_t n)
    {
        if (n == 0)
            return;
        if (n > m_front)
        {
            if (uint64_t(m_count) + n > MaxCount)
                core::detail::ThrowOutOfMemory();
            // Room before the elements in proportion to them, so that a run of insertions at
            // the front moves the elements a number of times that grows with the log of the run.
            const uint64_t grown = uint64_t(m_count) + n;
            // With 10 elements, capacity 16, no front room and n = 2, grown is 12, front is 2 + 6
            // = 8 and back is 6. After the move and the step back by 2, six free slots remain for
            // later insertions. Near MaxCount the extra room is given up.
            uint64_t front = n + grown / 2;
            const uint64_t back = m_capacity - m_count;
            if (front + grown + back > MaxCount)
                front = n;
            Relocate(front, m_count + back);
        }
        m_data -= n;
        m_front -= static_cast<uint32_t>(n);
        m_capacity += static_cast<uint32_t>(n);
        m_count += static_cast<uint32_t>(n);
        ConstructUndefined(m_data, n);
    }

    void ElementVector::RemoveRange(uint64_t index, uint64_t n) noexcept
    {
        if (n == 0)
            return;
        for (uint64_t i = index; i < index + n; ++i)
            m_data[i].~Value();
        const uint64_t after = m_count - index - n;
        // Closes the gap from the shorter side. Removing 2 of 10 elements at index 1 leaves 7
        // after the gap, so the one before it moves up by 2 and the start advances. At index 7 the
        // single element after the gap moves down instead. index + n must not exceed m_count.
        if (index < after)
        {
            MoveValueBits(m_data + n, m_data, index);
            m_data += n;
            m_front += static_cast<uint32_t>(n);
            m_capacity -= static_cast<uint32_t>(n);
        }
        else
            MoveValueBits(m_data + index, m_data + index + n, after);
        m_count -= static_cast<uint32_t>(n);
    }

    void ElementVector::InsertRange(uint64_t index, uint64_t n)
    {
        if (n == 0)
            return;
        const uint64_t after = m_count - index;
        if (index < after)
        {
            // With 10 elements and 3 inserted at index 2, the old ones first sit at 3 to 12. The
            // first two then move back to 0 and 1, which leaves slots 2 to 4 to be built as
            // undefined below.
            InsertFront(n);
            // The first index elements go back to the front, leaving the new slots at index.
            MoveValueBits(m_data, m_data + n, index);
        }
        else
        {
            MakeRoomAtEnd(n);
            MoveValueBits(m_data + index + n, m_data + index, after);
            m_count += static_cast<uint32_t>(n);
        }
        ConstructUndefined(m_data + index, n);
    }

    static_assert(sizeof(ArrayObject) <= sizeof(Object) + 32, "the length shares the element vector's last word");

    ArrayObject::ArrayObject(Runtime* runtime, Object* prototype)
        : Object(runtime, prototype, runtime->GetRootShape(RootShape::Array), true)
    {
        SetKind(ObjectKind::Array);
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
        // The length has no entry in the property table; its descriptor is made on demand from the
        // two fields, and is neither enumerable nor configurable.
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
        // A read-only length forbids new elements at or past it, and this is refused before
        // anything changes.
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
            // A dense element is updated in place. One already in the table stays there, even if
            // it has become plain again, and so does a new one more than DenseWindow past the
            // vector's end, which would otherwise need a long run of holes.
            if (fromDense)
                m_elements[index] = result.value;
            else if (position >= 0 || index > m_elements.Count() + DenseWindow)
                SetOwnProperty(key, result);
            else
                StoreDense(index, result.value);
        }
        else
        {
            // The slot becomes a hole before the table gets the element, so the index is not live
            // in both places. The value itself is already in result.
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
        // Rejects what uint32_t cannot hold exactly: 2.5 turns into 2 and NaN into 0, and neither
        // equals its number. The string "3" converts to 3 both times and passes.
        if (!(static_cast<double>(newLength) == numberLength))
            runtime->ThrowRangeError(core::StringView("Invalid array length"));
        PropertyDescriptor withLength = descriptor;
        withLength.value = Value::Number(newLength);
        if (!ValidateAndApplyPropertyDescriptor(Extensible(), &current, withLength, result))
            return false;
        // The length changes while it is still writable. Storing the new flag first would make
        // SetLength refuse a request that sets a value and read-only together.
        const bool done = SetLength(newLength);
        // A request for a read-only length holds even when the shrink stopped.
        m_lengthWritable = result.writable;
        return done;
    }

    bool ArrayObject::SetLength(uint32_t newLength)
    {
        // An unchanged length succeeds even when it is read-only.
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
                    // The highest blocking index wins. Shrinking from 10 to 2 with
                    // non-configurable elements at 4 and 6 gives a floor of 7: elements from 7 up
                    // go, the length becomes 7 and the result is false.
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
            // Looked up afresh for each key, as earlier removals may have shifted positions in the
            // table.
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
            // Holes at the end of the vector are trimmed: with [a, hole, c], deleting index 2
            // leaves a count of 1. The array's length stays as it was.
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

    // elementLimit counts dense elements only. With a limit of 2 and three dense elements, the
    // listing stops at the third, without length or the named keys; if the limit is not exceeded,
    // the list is complete.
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
            // Merges the two ascending sources: with dense elements 0 and 2 and a table key 1, key
            // 1 is placed just before 2. Table keys above the last dense element follow after the
            // loop.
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

    // May answer true for a vector that contains only holes. That errs on the careful side, since
    // callers then just take the slower path.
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
        // Stores the element only when nothing but the vector is concerned. With index keys in the
        // table, this index might be among them, so the method gives up for the whole array. A
        // false answer leaves the array unchanged, and the caller takes the general path.
        if (!Extensible() || !(index < m_length || m_lengthWritable) || HasIndexKeys() ||
            index == PrimitiveString::NotAnArrayIndex || index > m_elements.Count() + DenseWindow)
            return false;
        // An assignment must respect a setter or read-only element inherited at this index, so
        // SetIndex asks for this walk. DefineIndex creates an own element whatever the prototypes
        // hold, and skips it.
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
        // Widened before adding 1 so that the sum cannot wrap. Callers have already checked the
        // window and the table, and they update m_length themselves.
        if (index >= m_elements.Count())
            GrowDense(uint64_t(index) + 1);
        m_elements[index] = value;
    }

    void ArrayObject::Push(const Value& value)
    {
        // Appending to the vector is right only if its end is also the array's end. With length 5
        // and 2 dense elements, the value belongs at index 5, and SetIndex puts it there.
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
        // All tests come before the first store, so a false answer means nothing was appended. The
        // values must not lie in this array's own vector, because the Reserve below may free its
        // block.
        const uint64_t count = m_elements.Count();
        if (count != m_length || !m_lengthWritable || uint64_t(m_length) + n > 0xFFFFFFFFu || HasIndexKeys() ||
            !Extensible())
            return false;
        for (Object* p = Prototype(); p != nullptr; p = p->Prototype())
            if (IsDelegatingKind(p->Kind()) || p->MayHaveIndexedProperties())
                return false;
        if (m_elements.Capacity() < count + n)
        {
            // Makes room once for the whole batch: from a full 8, adding 3 reserves 16 and adding
            // 20 reserves 28.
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
        // Fills with Empty, so skipped indices stay holes. With a count of 3 and n = 6, slots 3 to
        // 5 become holes, and StoreDense then writes its value over slot 5.
        for (uint64_t i = count; i < n; ++i)
            m_elements.PushBack(Value::Empty());
    }
}
