#include "browser/storage/DatabaseKey.h"

#include <cstring>

namespace browser::storage
{
    namespace database_key
    {
        constexpr uint8_t KeyNumberTag = 0x10;
        constexpr uint8_t KeyDateTag = 0x20;
        constexpr uint8_t KeyStringTag = 0x30;
        constexpr uint8_t KeyBinaryTag = 0x40;
        constexpr uint8_t KeyArrayTag = 0x50;

        uint64_t ReadKeyNumberBits(const uint8_t* p) noexcept
        {
            uint64_t u = 0;
            for (int i = 0; i < 8; ++i)
                u = (u << 8) | p[i];
            return u;
        }

        bool IsKeyPathStart(uint32_t c) noexcept;

        bool IsKeyPathPart(uint32_t c) noexcept
        {
            if (c < 0x80)
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
            if (c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000 ||
                c == 0xFEFF || c == 0x2028 || c == 0x2029 || c == 0x2E2F)
                return false;
            return !(c >= 0xD800 && c <= 0xDFFF);
        }

        bool IsKeyPathStart(uint32_t c) noexcept
        {
            if (c < 0x80)
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
            return IsKeyPathPart(c) && c != 0x200C && c != 0x200D;
        }
    }

    using namespace database_key;

    DatabaseKey::DatabaseKey()
    {
        m_bytes.Reserve(9);
        m_bytes.PushBack(KeyNumberTag);
        EncodeNumberKey(0.0, m_bytes);
    }

    DatabaseKey DatabaseKey::FromNumber(double value)
    {
        DatabaseKey key{Unset{}};
        key.m_bytes.PushBack(KeyNumberTag);
        EncodeNumberKey(value, key.m_bytes);
        return key;
    }

    DatabaseKey DatabaseKey::FromDate(double timeValue)
    {
        DatabaseKey key{Unset{}};
        key.m_bytes.PushBack(KeyDateTag);
        EncodeNumberKey(timeValue, key.m_bytes);
        return key;
    }

    DatabaseKey DatabaseKey::FromString(const char16_t* units, uint64_t count)
    {
        DatabaseKey key{Unset{}};
        if (count > (UINT64_MAX - 2) / 3)
            key.m_bytes.Reserve(UINT64_MAX);  // raises core::OutOfMemory
        key.m_bytes.Reserve(3 * count + 2);
        key.m_bytes.PushBack(KeyStringTag);
        for (uint64_t i = 0; i < count; ++i)
        {
            key.m_bytes.PushBack(1);
            key.m_bytes.PushBack(static_cast<uint8_t>(units[i] >> 8));
            key.m_bytes.PushBack(static_cast<uint8_t>(units[i] & 0xFF));
        }
        key.m_bytes.PushBack(0);
        return key;
    }

    DatabaseKey DatabaseKey::FromBinary(const uint8_t* bytes, uint64_t count)
    {
        DatabaseKey key{Unset{}};
        if (count > (UINT64_MAX - 2) / 2)
            key.m_bytes.Reserve(UINT64_MAX);
        key.m_bytes.Reserve(2 * count + 2);
        key.m_bytes.PushBack(KeyBinaryTag);
        for (uint64_t i = 0; i < count; ++i)
        {
            key.m_bytes.PushBack(1);
            key.m_bytes.PushBack(bytes[i]);
        }
        key.m_bytes.PushBack(0);
        return key;
    }

    DatabaseKey DatabaseKey::FromArray(const DatabaseKey* elements, uint64_t count)
    {
        uint64_t total = 2;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (elements[i].Count() > UINT64_MAX - total)
                total = UINT64_MAX;
            else
                total += elements[i].Count();
        }
        DatabaseKey key{Unset{}};
        key.m_bytes.Reserve(total);
        key.m_bytes.PushBack(KeyArrayTag);
        for (uint64_t i = 0; i < count; ++i)
            key.m_bytes.InsertRange(key.m_bytes.end(), elements[i].Data(), elements[i].Data() + elements[i].Count());
        key.m_bytes.PushBack(0);
        return key;
    }

    DatabaseKey DatabaseKey::FromEncoded(const uint8_t* bytes, uint64_t count)
    {
        DatabaseKey key{Unset{}};
        key.m_bytes.InsertRange(key.m_bytes.end(), bytes, bytes + count);
        return key;
    }

    double DatabaseKey::ToNumber() const noexcept
    {
        if (m_bytes.Count() < 9 || (m_bytes[0] != KeyNumberTag && m_bytes[0] != KeyDateTag))
            return 0.0;
        uint64_t u = ReadKeyNumberBits(m_bytes.Data() + 1);
        if ((u >> 63) != 0)
            u &= ~(uint64_t{1} << 63);
        else
            u = ~u;
        double value;
        std::memcpy(&value, &u, 8);
        return value;
    }

    DatabaseText DatabaseKey::ToString() const
    {
        DatabaseText text;
        if (m_bytes.Count() == 0 || m_bytes[0] != KeyStringTag)
            return text;
        text.Reserve((m_bytes.Count() - 1) / 3);
        for (uint64_t i = 1; i + 2 < m_bytes.Count() && m_bytes[i] == 1; i += 3)
            text.PushBack(static_cast<char16_t>((m_bytes[i + 1] << 8) | m_bytes[i + 2]));
        return text;
    }

    core::Array<uint8_t> DatabaseKey::ToBytes() const
    {
        core::Array<uint8_t> bytes;
        if (m_bytes.Count() == 0 || m_bytes[0] != KeyBinaryTag)
            return bytes;
        bytes.Reserve((m_bytes.Count() - 1) / 2);
        for (uint64_t i = 1; i + 1 < m_bytes.Count() && m_bytes[i] == 1; i += 2)
            bytes.PushBack(m_bytes[i + 1]);
        return bytes;
    }

    void DatabaseKey::ToArray(core::Array<DatabaseKey>& out) const
    {
        if (m_bytes.Count() == 0 || m_bytes[0] != KeyArrayTag)
            return;
        uint64_t at = 1;
        while (at < m_bytes.Count() && m_bytes[at] != 0)
        {
            const uint64_t length = EncodedKeyLength(m_bytes.Data() + at, m_bytes.Count() - at);
            if (length == 0)
                return;
            out.PushBack(FromEncoded(m_bytes.Data() + at, length));
            at += length;
        }
    }

    namespace
    {
        // -1, 0 or 1 by unsigned bytewise order of n bytes each. Every table search compares keys,
        // which are short (a number is nine bytes), and the runtime's memcmp is a call that goes a
        // byte at a time under Wine: eight bytes a step, read big-endian, keep the same order.
        inline int CompareSpans(const uint8_t* a, const uint8_t* b, uint64_t n) noexcept
        {
            uint64_t i = 0;
            for (; n - i >= 8; i += 8)
            {
                uint64_t x;
                uint64_t y;
                std::memcpy(&x, a + i, 8);
                std::memcpy(&y, b + i, 8);
                if (x != y)
                    return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
            }
            for (; i < n; ++i)
                if (a[i] != b[i])
                    return a[i] < b[i] ? -1 : 1;
            return 0;
        }
    }

    bool operator==(const DatabaseKey& a, const DatabaseKey& b) noexcept
    {
        return a.Count() == b.Count() && CompareSpans(a.Data(), b.Data(), a.Count()) == 0;
    }

    void EncodeNumberKey(double value, core::Array<uint8_t>& out)
    {
        if (value == 0.0)
            value = 0.0;
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        if ((bits >> 63) == 0)
            bits |= uint64_t{1} << 63;
        else
            bits = ~bits;
        for (int shift = 56; shift >= 0; shift -= 8)
            out.PushBack(static_cast<uint8_t>(bits >> shift));
    }

    int CompareKeyBytes(const uint8_t* a, uint64_t aCount, const uint8_t* b, uint64_t bCount) noexcept
    {
        const uint64_t shorter = aCount < bCount ? aCount : bCount;
        const int c = CompareSpans(a, b, shorter);
        if (c != 0)
            return c;
        if (aCount == bCount)
            return 0;
        return aCount < bCount ? -1 : 1;
    }

    int CompareKeys(const DatabaseKey& a, const DatabaseKey& b) noexcept
    {
        return CompareKeyBytes(a.Data(), a.Count(), b.Data(), b.Count());
    }

    uint64_t EncodedKeyLength(const uint8_t* p, uint64_t n) noexcept
    {
        // One walk: open arrays are counted, never recursed into.
        uint64_t at = 0;
        uint32_t depth = 0;
        for (;;)
        {
            if (at >= n)
                return 0;
            if (depth > 0 && p[at] == 0)
            {
                ++at;
                --depth;
                if (depth == 0)
                    return at;
                continue;
            }
            const uint8_t tag = p[at];
            if (tag == KeyNumberTag || tag == KeyDateTag)
            {
                if (n - at < 9)
                    return 0;
                at += 9;
            }
            else if (tag == KeyStringTag || tag == KeyBinaryTag)
            {
                const uint64_t step = tag == KeyStringTag ? 3 : 2;
                ++at;
                for (;;)
                {
                    if (at >= n)
                        return 0;
                    if (p[at] == 0)
                    {
                        ++at;
                        break;
                    }
                    if (p[at] != 1 || n - at < step)
                        return 0;
                    at += step;
                }
            }
            else if (tag == KeyArrayTag)
            {
                if (depth == MaxKeyNesting)
                    return 0;
                ++depth;
                ++at;
                continue;
            }
            else
                return 0;
            if (depth == 0)
                return at;
        }
    }

    KeyRange KeyRange::Only(const DatabaseKey& key)
    {
        KeyRange range;
        range.lower = key;
        range.upper = key;
        return range;
    }

    bool KeyRange::LowerAdmits(const DatabaseKey& key) const noexcept
    {
        if (!lower.HasValue())
            return true;
        const int c = CompareKeys(key, *lower);
        return c == 0 ? !lowerOpen : c > 0;
    }

    bool KeyRange::UpperAdmits(const DatabaseKey& key) const noexcept
    {
        if (!upper.HasValue())
            return true;
        const int c = CompareKeys(key, *upper);
        return c == 0 ? !upperOpen : c < 0;
    }

    bool IsValidKeyPath(const char16_t* units, uint64_t count) noexcept
    {
        if (count == 0)
            return true;
        bool atStart = true;
        for (uint64_t i = 0; i < count; ++i)
        {
            uint32_t c = units[i];
            if (c == '.')
            {
                if (atStart)
                    return false;
                atStart = true;
                continue;
            }
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            }
            if (!(atStart ? IsKeyPathStart(c) : IsKeyPathPart(c)))
                return false;
            atStart = false;
        }
        return !atStart;
    }
}
