/*
 * Turns number, date, string, binary and array keys into byte strings whose unsigned bytewise
 * order is the key order, so comparing two keys needs no decoding. A key is one tag byte and its
 * payload; strings, binaries and arrays end in a zero byte. The From functions reserve the exact
 * size through Place and fill it, the To functions walk the same form back, and EncodedKeyLength
 * finds where one key ends inside a longer run of bytes. Key ranges compare through the same
 * bytes. The key path check at the end stands apart and works on UTF-16 text.
 */
#include "browser/storage/DatabaseKey.h"

#include "core/Allocator.h"

#include <cstring>
#include <utility>

namespace browser::storage
{
    namespace database_key
    {
        // The first byte decides between types, so any number sorts before any date, then strings,
        // binaries and arrays. No tag may be zero, since a zero where an element could begin
        // closes an array.
        constexpr uint8_t KeyNumberTag = 0x10;
        constexpr uint8_t KeyDateTag = 0x20;
        constexpr uint8_t KeyStringTag = 0x30;
        constexpr uint8_t KeyBinaryTag = 0x40;
        constexpr uint8_t KeyArrayTag = 0x50;

        // Reads big-endian, the inverse of the byte loop in WriteNumberKey; the sign mapping is
        // left to the caller.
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
            // Spaces, line separators and the byte order mark end an identifier. Other characters
            // from 0x80 up pass without a look at Unicode's letter tables, except surrogates,
            // which get here only when unpaired.
            if (c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000 ||
                c == 0xFEFF || c == 0x2028 || c == 0x2029 || c == 0x2E2F)
                return false;
            return !(c >= 0xD800 && c <= 0xDFFF);
        }

        bool IsKeyPathStart(uint32_t c) noexcept
        {
            if (c < 0x80)
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
            // The two zero-width joiners may continue an identifier but not begin one.
            return IsKeyPathPart(c) && c != 0x200C && c != 0x200D;
        }
    }

    using namespace database_key;

    namespace database_key
    {
        // The 8-byte number form (see EncodeNumberKey) written at p.
        void WriteNumberKey(double value, uint8_t* p) noexcept
        {
            // Negative zero compares equal to zero but has its sign bit set; without this the two
            // would encode as different keys.
            if (value == 0.0)
                value = 0.0;
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            // Positive numbers get the top bit set, and negative ones are inverted whole so that a
            // larger magnitude sorts lower. The leading bytes become 3F FF for -2, 40 0F for -1,
            // 80 00 for 0 and BF F0 for 1.
            if ((bits >> 63) == 0)
                bits |= uint64_t{1} << 63;
            else
                bits = ~bits;
            for (int i = 0; i < 8; ++i)
                p[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        }
    }

    // Gives room for count bytes and sets the length, but frees nothing, so it is called on a key
    // that holds no block. The length changes only once allocation has succeeded.
    uint8_t* DatabaseKey::Place(uint64_t count)
    {
        if (count > InlineBytes)
        {
            void* block = core::SystemDefaultAllocator::Allocate(count);
            if (block == nullptr)
                core::detail::ThrowOutOfMemory();
            m_heap = static_cast<uint8_t*>(block);
            m_count = count;
            return m_heap;
        }
        m_count = count;
        return m_inline;
    }

    void DatabaseKey::Release() noexcept
    {
        // The length alone tells whether a heap block is owned, so m_count must never change apart
        // from the storage.
        if (m_count > InlineBytes)
            core::SystemDefaultAllocator::Free(m_heap);
        m_count = 0;
    }

    DatabaseKey::DatabaseKey()
    {
        uint8_t* p = Place(9);
        p[0] = KeyNumberTag;
        WriteNumberKey(0.0, p + 1);
    }

    DatabaseKey::DatabaseKey(const DatabaseKey& other)
    {
        std::memcpy(Place(other.m_count), other.Data(), other.m_count);
    }

    DatabaseKey::DatabaseKey(DatabaseKey&& other) noexcept : m_count(other.m_count)
    {
        // Copying the inline bytes must also carry m_heap, so this relies on the pointer lying
        // within them. The source's length then goes to zero, or both keys would free one block.
        std::memcpy(m_inline, other.m_inline, InlineBytes);
        other.m_count = 0;
    }

    DatabaseKey& DatabaseKey::operator=(const DatabaseKey& other)
    {
        if (this != &other)
        {
            // The copy is made first, so a failed allocation leaves this key as it was.
            DatabaseKey copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    DatabaseKey& DatabaseKey::operator=(DatabaseKey&& other) noexcept
    {
        if (this != &other)
        {
            // Frees the old block before its pointer is overwritten; the self-check above keeps a
            // key from freeing what it is about to take.
            Release();
            std::memcpy(m_inline, other.m_inline, InlineBytes);
            m_count = other.m_count;
            other.m_count = 0;
        }
        return *this;
    }

    DatabaseKey::~DatabaseKey() { Release(); }

    DatabaseKey DatabaseKey::FromNumber(double value)
    {
        DatabaseKey key{Unset{}};
        uint8_t* p = key.Place(9);
        p[0] = KeyNumberTag;
        WriteNumberKey(value, p + 1);
        return key;
    }

    DatabaseKey DatabaseKey::FromDate(double timeValue)
    {
        DatabaseKey key{Unset{}};
        uint8_t* p = key.Place(9);
        p[0] = KeyDateTag;
        WriteNumberKey(timeValue, p + 1);
        return key;
    }

    DatabaseKey DatabaseKey::FromString(const char16_t* units, uint64_t count)
    {
        // Keeps 3 * count + 2 from wrapping round to a small allocation that the loop would
        // overrun.
        if (count > (UINT64_MAX - 2) / 3)
            core::detail::ThrowOutOfMemory();
        DatabaseKey key{Unset{}};
        uint8_t* p = key.Place(3 * count + 2);
        *p++ = KeyStringTag;
        for (uint64_t i = 0; i < count; ++i)
        {
            // The 1 before each unit tells a zero unit from the end, and makes a prefix sort
            // first: "a" is 30 01 00 61 00, and "ab" has 01 where "a" has its final 00.
            p[0] = 1;
            p[1] = static_cast<uint8_t>(units[i] >> 8);
            p[2] = static_cast<uint8_t>(units[i] & 0xFF);
            p += 3;
        }
        *p = 0;
        return key;
    }

    DatabaseKey DatabaseKey::FromBinary(const uint8_t* bytes, uint64_t count)
    {
        if (count > (UINT64_MAX - 2) / 2)
            core::detail::ThrowOutOfMemory();
        DatabaseKey key{Unset{}};
        uint8_t* p = key.Place(2 * count + 2);
        *p++ = KeyBinaryTag;
        for (uint64_t i = 0; i < count; ++i)
        {
            // Marked as in strings, so a zero byte is data: the single byte 00 becomes 40 01 00
            // 00.
            p[0] = 1;
            p[1] = bytes[i];
            p += 2;
        }
        *p = 0;
        return key;
    }

    DatabaseKey DatabaseKey::FromArray(const DatabaseKey* elements, uint64_t count)
    {
        // Starts at 2 for the tag and the closing zero. An array holding one number takes 2 + 9 =
        // 11 bytes.
        uint64_t total = 2;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (elements[i].Count() > UINT64_MAX - total)
                core::detail::ThrowOutOfMemory();
            total += elements[i].Count();
        }
        DatabaseKey key{Unset{}};
        uint8_t* p = key.Place(total);
        *p++ = KeyArrayTag;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (elements[i].Count() != 0)
                std::memcpy(p, elements[i].Data(), elements[i].Count());
            p += elements[i].Count();
        }
        *p = 0;
        return key;
    }

    // Takes the bytes as they are, without checking their form; EncodedKeyLength is what tells
    // whether they make a whole key.
    DatabaseKey DatabaseKey::FromEncoded(const uint8_t* bytes, uint64_t count)
    {
        DatabaseKey key{Unset{}};
        if (count != 0)
            std::memcpy(key.Place(count), bytes, count);
        return key;
    }

    double DatabaseKey::ToNumber() const noexcept
    {
        const uint8_t* const bytes = Data();
        // Dates share the number form, so both are read here; any other type or a short key gives
        // 0.
        if (m_count < 9 || (bytes[0] != KeyNumberTag && bytes[0] != KeyDateTag))
            return 0.0;
        uint64_t u = ReadKeyNumberBits(bytes + 1);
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
        const uint8_t* const bytes = Data();
        DatabaseText text;
        if (m_count == 0 || bytes[0] != KeyStringTag)
            return text;
        text.Reserve((m_count - 1) / 3);
        // Stops at the closing zero, or at the end of the bytes if a unit is cut short.
        for (uint64_t i = 1; i + 2 < m_count && bytes[i] == 1; i += 3)
            text.PushBack(static_cast<char16_t>((bytes[i + 1] << 8) | bytes[i + 2]));
        return text;
    }

    core::Array<uint8_t> DatabaseKey::ToBytes() const
    {
        const uint8_t* const encoded = Data();
        core::Array<uint8_t> bytes;
        if (m_count == 0 || encoded[0] != KeyBinaryTag)
            return bytes;
        bytes.Reserve((m_count - 1) / 2);
        for (uint64_t i = 1; i + 1 < m_count && encoded[i] == 1; i += 2)
            bytes.PushBack(encoded[i + 1]);
        return bytes;
    }

    // Appends to out without clearing it. A nested array comes out as one element, and a malformed
    // element ends the walk with the earlier ones kept.
    void DatabaseKey::ToArray(core::Array<DatabaseKey>& out) const
    {
        const uint8_t* const bytes = Data();
        if (m_count == 0 || bytes[0] != KeyArrayTag)
            return;
        uint64_t at = 1;
        while (at < m_count && bytes[at] != 0)
        {
            const uint64_t length = EncodedKeyLength(bytes + at, m_count - at);
            if (length == 0)
                return;
            out.PushBack(FromEncoded(bytes + at, length));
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
                // The swap makes the first byte the most significant. Loaded little-endian, 01 00
                // would count as 1 and 00 01 as 256, the reverse of their byte order.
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

    // Appends the eight payload bytes only, with no tag.
    void EncodeNumberKey(double value, core::Array<uint8_t>& out)
    {
        uint8_t form[8];
        WriteNumberKey(value, form);
        out.InsertRange(out.end(), form, form + 8);
    }

    int CompareKeyBytes(const uint8_t* a, uint64_t aCount, const uint8_t* b, uint64_t bCount) noexcept
    {
        const uint64_t shorter = aCount < bCount ? aCount : bCount;
        const int c = CompareSpans(a, b, shorter);
        if (c != 0)
            return c;
        // One whole key is never a proper prefix of another, so length decides only for empty or
        // partial bytes, the shorter first.
        if (aCount == bCount)
            return 0;
        return aCount < bCount ? -1 : 1;
    }

    int CompareKeys(const DatabaseKey& a, const DatabaseKey& b) noexcept
    {
        return CompareKeyBytes(a.Data(), a.Count(), b.Data(), b.Count());
    }

    // Length of the first key in n bytes, ignoring what follows it, or 0 if it is cut short,
    // malformed or nested too deep. For 50 30 00 00, an array holding an empty string, the first
    // 00 ends the string, the second the array, and the result is 4.
    uint64_t EncodedKeyLength(const uint8_t* p, uint64_t n) noexcept
    {
        // One walk: open arrays are counted, never recursed into.
        uint64_t at = 0;
        uint32_t depth = 0;
        for (;;)
        {
            if (at >= n)
                return 0;
            // Only inside an array does a zero in tag position mean an end; at depth 0 it falls
            // through to the unknown tags and fails.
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
                    // Steps over marker and payload together, so a zero in the payload is not
                    // taken for the end.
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
        // An open bound shuts out only the key equal to it: above an open 5, 5 is refused and 6
        // admitted.
        return c == 0 ? !lowerOpen : c > 0;
    }

    bool KeyRange::UpperAdmits(const DatabaseKey& key) const noexcept
    {
        if (!upper.HasValue())
            return true;
        const int c = CompareKeys(key, *upper);
        return c == 0 ? !upperOpen : c < 0;
    }

    // Accepts the empty path or identifiers joined by single dots: "a.b1" passes, while ".a",
    // "a..b", "a." and "1a" fail.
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
            // Joins a surrogate pair into one code point before testing it: D83D DE00 becomes
            // 0x1F600.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            }
            if (!(atStart ? IsKeyPathStart(c) : IsKeyPathPart(c)))
                return false;
            atStart = false;
        }
        // Still being at a start here means the path ended in a dot.
        return !atStart;
    }
}
