#pragma once

// The work vector of Array.prototype.sort and toSorted: each element with
// its string key (made once, when there is no comparison function), and the
// two orderings the stable value sort runs over it: by key (code units, a
// proper prefix first; never runs script) and by the comparison function.
//
// Moving an entry leaves the source undefined with a null key; nothing else
// changes counts. The comparator ordering throws what the function or the
// conversion of its result throws; growth raises core::OutOfMemory.

#include "core/Array.h"
#include "javascript/binary/SortComparator.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct SortEntry
    {
        Value value;
        StringRef key;

        SortEntry() noexcept = default;
        SortEntry(Value v, StringRef k) noexcept : value(static_cast<Value&&>(v)), key(static_cast<StringRef&&>(k)) {}
        SortEntry(SortEntry&& other) noexcept
            : value(static_cast<Value&&>(other.value)), key(static_cast<StringRef&&>(other.key))
        {
        }
        SortEntry& operator=(SortEntry&& other) noexcept
        {
            if (this != &other)
            {
                value = static_cast<Value&&>(other.value);
                key = static_cast<StringRef&&>(other.key);
            }
            return *this;
        }
        SortEntry(const SortEntry&) = delete;
        SortEntry& operator=(const SortEntry&) = delete;
    };

    using SortEntryArray = core::Array<SortEntry>;

    struct SortEntryKeyOrder
    {
        bool Less(const SortEntry& x, const SortEntry& y) const noexcept { return x.key->Compare(*y.key) < 0; }
    };

    class SortEntryComparatorOrder
    {
    public:
        SortEntryComparatorOrder(Runtime* runtime, const Value& function) noexcept : m_comparator(runtime, function) {}
        bool Less(const SortEntry& x, const SortEntry& y) { return m_comparator.Less(x.value, y.value); }

    private:
        SortComparator m_comparator;
    };
}
