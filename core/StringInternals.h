#pragma once

// What the UTF-8 string and the UTF-16 string share inside the library: the
// UTF-8 decoder and the growth of their records. Private to String.cpp and
// WideString.cpp; no public header includes it.

#include "core/Allocator.h"
#include "core/String.h"

#include <cstdint>
#include <cstring>

namespace core::detail
{
    inline bool IsContinuation(uint32_t byte) noexcept
    {
        return (byte & 0xC0) == 0x80;
    }

    // Decodes the sequence at the cursor, whose lead byte is 0x80 or more,
    // by the rules of core::Utf8::Next, and moves the cursor past what it
    // consumed. Bounded: never reads at or beyond end, and a sequence cut
    // short by end gives U+FFFD with the cursor at end (core::Utf8::NextBounded).
    // Unbounded: end is not used; the byte after the text must not be a
    // continuation byte, as the NUL of a string guarantees. Always inline:
    // it is the body of Utf8::Next and of the conversion loops, which lose
    // speed to a call per code point.
    template <bool Bounded>
    [[gnu::always_inline]] inline uint32_t DecodeNonAscii(const uint8_t*& cursor, const uint8_t* end) noexcept
    {
        constexpr uint32_t Replacement = Utf8::ReplacementCharacter;
        const uint8_t* p = cursor;
        const uint32_t lead = p[0];
        if (lead < 0xC0 || lead > 0xF7)
        {
            cursor = p + 1;
            return Replacement;
        }
        if (lead < 0xE0)
        {
            if constexpr (Bounded)
            {
                if (end - p < 2)
                {
                    cursor = end;
                    return Replacement;
                }
            }
            if (!IsContinuation(p[1]))
            {
                cursor = p + 1;
                return Replacement;
            }
            cursor = p + 2;
            const uint32_t value = ((lead & 0x1F) << 6) | (p[1] & 0x3F);
            return value < 0x80 ? Replacement : value;
        }
        // A cut sequence ends at the first byte that is no continuation byte
        // (read again as the start of the next code point), or at end.
        if (lead < 0xF0)
        {
            for (int i = 1; i < 3; ++i)
            {
                if constexpr (Bounded)
                {
                    if (p + i == end)
                    {
                        cursor = end;
                        return Replacement;
                    }
                }
                if (!IsContinuation(p[i]))
                {
                    cursor = p + i;
                    return Replacement;
                }
            }
            cursor = p + 3;
            const uint32_t value = ((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
            return value < 0x800 ? Replacement : value;
        }
        for (int i = 1; i < 4; ++i)
        {
            if constexpr (Bounded)
            {
                if (p + i == end)
                {
                    cursor = end;
                    return Replacement;
                }
            }
            if (!IsContinuation(p[i]))
            {
                cursor = p + i;
                return Replacement;
            }
        }
        cursor = p + 4;
        const uint32_t value =
            ((lead & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3F);
        return value < 0x10000 || value > Utf8::MaxCodePoint ? Replacement : value;
    }

    template <typename Unit>
    inline bool PointsInto(const Unit* p, const Unit* first, const Unit* last) noexcept
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        return a >= reinterpret_cast<uintptr_t>(first) && a <= reinterpret_cast<uintptr_t>(last);
    }

    // The growth of a string record (core::TString<UTF8> or core::WideString):
    // length, capacity (0 while the text is inline, else the heap block's size
    // in units, NUL included) and storage, which is the block's pointer or the
    // inline units. Room for n units plus the NUL: nothing when n is below the
    // capacity or below 8; otherwise exactly n + 1 units, grown in place when
    // the heap allows, else moved. Raises core::OutOfMemory with the record
    // unchanged.
    template <typename Unit>
    void ReserveUnits(uint64_t n, uint64_t length, uint64_t& capacity, Unit*& heap, const Unit* inlineUnits)
    {
        if (n < capacity || n < 8)
            return;
        // n + 1 units must be countable in bytes.
        if (n > UINT64_MAX / sizeof(Unit) - 1)
            ThrowOutOfMemory();
        const uint64_t units = n + 1;
        const uint64_t bytes = units * sizeof(Unit);
        if (capacity == 0)
        {
            auto block = static_cast<Unit*>(SystemDefaultAllocator::Allocate(bytes));
            if (block == nullptr)
                ThrowOutOfMemory();
            // The NUL moves along so that the text stays terminated.
            std::memcpy(block, inlineUnits, (length + 1) * sizeof(Unit));
            heap = block;
        }
        else if (!SystemDefaultAllocator::ExpandInPlace(heap, bytes))
        {
            auto block = static_cast<Unit*>(SystemDefaultAllocator::Reallocate(heap, bytes));
            if (block == nullptr)
                ThrowOutOfMemory();
            heap = block;
        }
        capacity = units;
    }

    // Reserves room for n units in the string and returns data again: count
    // units taken from the string's own text are found again where its
    // storage has moved.
    template <typename S, typename Unit>
    const Unit* ReserveKeeping(S& text, const Unit* data, uint64_t count, uint64_t n)
    {
        const Unit* own = text.Data();
        if (count != 0 && PointsInto(data, own, own + text.Length()))
        {
            const uint64_t offset = static_cast<uint64_t>(data - own);
            text.Reserve(n);
            return text.Data() + offset;
        }
        text.Reserve(n);
        return data;
    }
}
