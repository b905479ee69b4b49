#pragma once

// The work vector of Array.prototype.sort and toSorted without a comparison
// function: each element with its string key (made once) and that key's first
// eight code units kept beside it, and the ordering the stable value sort runs
// over it: by key (code units, a proper prefix first; never runs script).
// Sorts with a comparison function sort the values alone (SortComparator).
//
// Moving an entry leaves the source undefined with a null key; nothing else
// changes counts. Growth raises core::OutOfMemory.

#include "core/Array.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct SortEntry
    {
        Value value;
        StringRef key;
        // The key's first eight code units, four a word, the first in the top bits, absent units
        // 0: two keys whose prefixes differ are ordered by them, so most comparisons of a large
        // sort never reach the strings' memory.
        uint64_t prefix[2] = {0, 0};

        SortEntry() noexcept = default;
        SortEntry(Value v, StringRef k) noexcept
            : value(static_cast<Value&&>(v)), key(static_cast<StringRef&&>(k)),
              prefix{KeyPrefix(key.Get(), 0), KeyPrefix(key.Get(), 4)}
        {
        }
        SortEntry(SortEntry&& other) noexcept
            : value(static_cast<Value&&>(other.value)), key(static_cast<StringRef&&>(other.key)),
              prefix{other.prefix[0], other.prefix[1]}
        {
        }
        SortEntry& operator=(SortEntry&& other) noexcept
        {
            if (this != &other)
            {
                value = static_cast<Value&&>(other.value);
                key = static_cast<StringRef&&>(other.key);
                prefix[0] = other.prefix[0];
                prefix[1] = other.prefix[1];
            }
            return *this;
        }

        // A prefix padded with 0 orders as the keys do: at the first unit where two prefixes
        // differ, either both keys have that unit, or the shorter key ended there and the other
        // has a unit above 0, so it is the longer key with the shorter as a proper prefix.
        static uint64_t KeyPrefix(const PrimitiveString* key, uint64_t first) noexcept
        {
            if (key == nullptr || key->Length() <= first)
                return 0;
            const char16_t* units = key->Data() + first;
            const uint64_t left = key->Length() - first;
            const uint64_t length = left < 4 ? left : 4;
            uint64_t word = 0;
            for (uint64_t i = 0; i < length; ++i)
                word |= static_cast<uint64_t>(units[i]) << (48 - 16 * i);
            return word;
        }
        SortEntry(const SortEntry&) = delete;
        SortEntry& operator=(const SortEntry&) = delete;
    };

    using SortEntryArray = core::Array<SortEntry>;

    struct SortEntryKeyOrder
    {
        bool Less(const SortEntry& x, const SortEntry& y) const noexcept
        {
            if (x.prefix[0] != y.prefix[0])
                return x.prefix[0] < y.prefix[0];
            if (x.prefix[1] != y.prefix[1])
                return x.prefix[1] < y.prefix[1];
            return x.key->Compare(*y.key) < 0;
        }
    };
}
