/*
 * Fills and searches the side tables of compiled code, whose entries are named by index. The Add
 * methods append to a table and return the index; those for numbers, atoms and nodes first look in
 * a hash map kept beside the table, so a repeated one shares its entry, while each cache request
 * makes a new record. A switch table is built case by case and searched later, and both sides use
 * the same helpers, so a value is looked for where its case was stored.
 */
#include "javascript/compiler/FunctionCode.h"

namespace javascript
{
    namespace
    {
        // The key of a number case or constant: its bits, with -0 as +0 when asked.
        uint64_t CodeNumberBits(double number, bool zeroAsPositive) noexcept
        {
            // -0 compares equal to 0, so this also turns -0 into +0, whose bits differ only in the
            // sign.
            if (zeroAsPositive && number == 0)
                number = 0;
            uint64_t bits;
            __builtin_memcpy(&bits, &number, sizeof bits);
            return bits;
        }

        // The dense index of an integral number in [0, limit), or -1.
        int64_t SwitchDenseIndex(double number, uint32_t limit) noexcept
        {
            // Written as a negation so that NaN, for which both comparisons are false, gives -1
            // too. The range is checked before the cast, which is undefined for a number that
            // int64_t cannot hold.
            if (!(number >= 0 && number < limit))
                return -1;
            const int64_t index = static_cast<int64_t>(number);
            // 2.5 becomes 2 and differs, so it gives -1; -0 gives index 0.
            return static_cast<double>(index) == number ? index : -1;
        }
    }

    int32_t SwitchTable::FindString(PrimitiveString* string) const
    {
        const int32_t* head = m_stringHeads.Find(string->Hash());
        for (int32_t i = head != nullptr ? *head : -1; i >= 0; i = m_stringNext[i])
            if (m_heldStrings[i]->Equals(*string))
                return i;
        return -1;
    }

    int32_t SwitchTable::Lookup(const Value& value) const
    {
        if (value.IsNumber())
        {
            const double number = value.AsNumber();
            const int64_t index = SwitchDenseIndex(number, DenseLimit);
            // AddNumber never puts such a number in the map, so a miss here is final.
            if (index >= 0)
                return static_cast<uint64_t>(index) < m_dense.Count() ? m_dense[index] : -1;
            if (number != number || m_numbers.IsEmpty())
                return -1;
            const int32_t* target = m_numbers.Find(NumberBitsKey{CodeNumberBits(number, true)});
            return target != nullptr ? *target : -1;
        }
        if (value.IsString())
        {
            const int32_t i = FindString(value.AsString());
            return i >= 0 ? m_stringTargets[i] : -1;
        }
        return -1;
    }

    void SwitchTable::AddNumber(double number, int32_t target)
    {
        const int64_t index = SwitchDenseIndex(number, DenseLimit);
        if (index >= 0)
        {
            // A first case of 5 makes six entries, with -1 in 0 to 4 standing for no case.
            while (m_dense.Count() <= static_cast<uint64_t>(index))
                m_dense.PushBack(-1);
            if (m_dense[index] == -1)
                m_dense[index] = target;
            return;
        }
        if (number != number)
            return;
        m_numbers.TryInsert(NumberBitsKey{CodeNumberBits(number, true)}, target);
    }

    void SwitchTable::AddString(PrimitiveString* string, int32_t target)
    {
        if (FindString(string) >= 0)
            return;
        const int32_t index = static_cast<int32_t>(m_heldStrings.Count());
        const uint32_t hash = string->Hash();
        int32_t* head = m_stringHeads.Find(hash);
        m_heldStrings.PushBack(StringRef(string));
        m_stringTargets.PushBack(target);
        // The new entry becomes the front of its hash's chain and links to the former head.
        m_stringNext.PushBack(head != nullptr ? *head : -1);
        if (head != nullptr)
            *head = index;
        else
            m_stringHeads.Insert(hash, index);
    }

    // The entries must be sorted by word index. With entries at words 0, 4 and 9, index 6 ends the
    // search with low at 2 and gives entry 1.
    const Node* FunctionCode::NodeAt(uint32_t wordIndex) const noexcept
    {
        // The last entry whose word index is not after the given one.
        uint64_t low = 0;
        uint64_t high = positions.Count();
        while (low < high)
        {
            const uint64_t middle = low + (high - low) / 2;
            if (positions[middle].wordIndex <= wordIndex)
                low = middle + 1;
            else
                high = middle;
        }
        return low == 0 ? nullptr : positions[low - 1].node;
    }

    // -0 keeps an entry apart from +0, since a program can tell the two apart.
    uint32_t FunctionCode::AddNumberConstant(double number)
    {
        const NumberBitsKey bits{CodeNumberBits(number, false)};
        if (const uint32_t* index = m_numberConstants.Find(bits))
            return *index;
        const uint32_t index = static_cast<uint32_t>(constants.Count());
        constants.PushBack(Value::Number(number));
        m_numberConstants.Insert(bits, index);
        return index;
    }

    uint32_t FunctionCode::AddStringConstant(PrimitiveString* atom)
    {
        if (const uint32_t* index = m_stringConstants.Find(atom))
            return *index;
        const uint32_t index = static_cast<uint32_t>(constants.Count());
        constants.PushBack(Value::FromString(atom));
        m_stringConstants.Insert(atom, index);
        return index;
    }

    uint32_t FunctionCode::AddConstant(const Value& value)
    {
        const uint32_t index = static_cast<uint32_t>(constants.Count());
        constants.PushBack(value);
        return index;
    }

    uint32_t FunctionCode::AddName(PrimitiveString* atom)
    {
        if (const uint32_t* index = m_nameIndexes.Find(atom))
            return *index;
        const uint32_t index = static_cast<uint32_t>(names.Count());
        names.PushBack(StringRef(atom));
        m_nameIndexes.Insert(atom, index);
        return index;
    }

    uint32_t FunctionCode::AddNode(const Node* node)
    {
        if (const uint32_t* index = m_nodeIndexes.Find(node))
            return *index;
        const uint32_t index = static_cast<uint32_t>(nodes.Count());
        nodes.PushBack(node);
        m_nodeIndexes.Insert(node, index);
        return index;
    }

    uint32_t FunctionCode::AddNameCache()
    {
        // Both tables grow together or not at all.
        const uint32_t index = static_cast<uint32_t>(nameCacheHops.Count());
        // Room is reserved in both tables first, so a failed allocation cannot leave one longer
        // than the other and break the shared index.
        nameCaches.ReserveMore(1);
        nameCacheHops.ReserveMore(1);
        nameCaches.PushBack(GlobalNameCache{});
        nameCacheHops.PushBack(HopSlot{});
        return index;
    }

    uint32_t FunctionCode::AddPropertyCache()
    {
        const uint32_t index = static_cast<uint32_t>(propertyCaches.Count());
        propertyCaches.PushBack(PropertyCache{});
        return index;
    }
}
