#pragma once

// browser::storage::DatabaseKey: an IndexedDB key in its one form, an order-preserving byte string.
// Plain unsigned bytewise order of two encodings (a proper prefix first) is the key order: numbers
// before dates before strings before binary keys before arrays. The format is persistent: the
// database file writes these bytes as they are, so every byte binds.
//
//   number  10, the 8-byte number form                      9 bytes
//   date    20, the 8-byte number form of the time value    9 bytes
//   string  30, per UTF-16 unit: 01 high low, then 00       3n + 2
//   binary  40, per byte: 01 b, then 00                     2n + 2
//   array   50, the element encodings, then 00              2 + their sum
//
// Arrays nest at most MaxKeyNesting levels deep: the converters refuse deeper values and
// EncodedKeyLength refuses deeper encodings, so no stored or crafted key can make a recursive
// reader run out of stack. A key of up to InlineBytes bytes (every number and date, short strings
// and arrays of them) lives inside the object: tables, index entries and undo logs hold millions
// of keys, and a heap block each would double what they cost. A moved-from key is empty (no
// bytes) until assigned. Nothing here throws except core::OutOfMemory; the decoders expect
// well-formed keys and give 0, empty text, no bytes or no elements for a key of another type.
//
// browser::storage::KeyRange is a range of keys with open or closed optional bounds;
// browser::storage::KeyPath the key path of an object store or index.

#include "core/Array.h"
#include "core/Optional.h"

#include <cstdint>

namespace browser::storage
{
    // UTF-16 code units of a database, store or index name or a key-path string.
    using DatabaseText = core::Array<char16_t>;

    enum class KeyType : uint8_t
    {
        Number = 0x10,
        Date = 0x20,
        String = 0x30,
        Binary = 0x40,
        Array = 0x50,
    };

    // The deepest nesting of arrays inside one key (an array key is one level).
    constexpr uint32_t MaxKeyNesting = 256;

    class DatabaseKey
    {
    public:
        static constexpr uint64_t InlineBytes = 16;

        // The number 0.
        DatabaseKey();
        DatabaseKey(const DatabaseKey& other);
        DatabaseKey(DatabaseKey&& other) noexcept;
        DatabaseKey& operator=(const DatabaseKey& other);
        DatabaseKey& operator=(DatabaseKey&& other) noexcept;
        ~DatabaseKey();

        static DatabaseKey FromNumber(double value);
        static DatabaseKey FromDate(double timeValue);
        static DatabaseKey FromString(const char16_t* units, uint64_t count);
        static DatabaseKey FromBinary(const uint8_t* bytes, uint64_t count);
        static DatabaseKey FromArray(const DatabaseKey* elements, uint64_t count);
        // Takes bytes that the caller knows to be one encoded key (EncodedKeyLength).
        static DatabaseKey FromEncoded(const uint8_t* bytes, uint64_t count);

        KeyType Type() const noexcept { return static_cast<KeyType>(Data()[0]); }
        double ToNumber() const noexcept;
        DatabaseText ToString() const;
        core::Array<uint8_t> ToBytes() const;
        void ToArray(core::Array<DatabaseKey>& out) const;

        const uint8_t* Data() const noexcept { return m_count <= InlineBytes ? m_inline : m_heap; }
        uint64_t Count() const noexcept { return m_count; }

        friend bool operator==(const DatabaseKey& a, const DatabaseKey& b) noexcept;

    private:
        struct Unset
        {
        };
        explicit DatabaseKey(Unset) noexcept {}

        // Gives an unset key room for count bytes, inline or in its own block, for the caller to fill.
        uint8_t* Place(uint64_t count);
        void Release() noexcept;

        union
        {
            uint8_t m_inline[InlineBytes];
            uint8_t* m_heap;
        };
        uint64_t m_count = 0;
    };

    // Appends the 8-byte number form: -0 as +0, the sign bit set for positive values and every
    // bit inverted for negative ones, most significant byte first.
    void EncodeNumberKey(double value, core::Array<uint8_t>& out);

    // -1, 0 or 1 by unsigned bytewise order, a proper prefix first.
    int CompareKeys(const DatabaseKey& a, const DatabaseKey& b) noexcept;
    int CompareKeyBytes(const uint8_t* a, uint64_t aCount, const uint8_t* b, uint64_t bCount) noexcept;
    inline bool operator<(const DatabaseKey& a, const DatabaseKey& b) noexcept { return CompareKeys(a, b) < 0; }

    // The length of the one well-formed encoding that starts the span, or 0 when none does (or
    // when its arrays nest deeper than MaxKeyNesting). Iterative.
    uint64_t EncodedKeyLength(const uint8_t* bytes, uint64_t count) noexcept;

    struct KeyRange
    {
        core::Optional<DatabaseKey> lower;
        core::Optional<DatabaseKey> upper;
        bool lowerOpen = false;
        bool upperOpen = false;

        static KeyRange Only(const DatabaseKey& key);
        bool LowerAdmits(const DatabaseKey& key) const noexcept;
        bool UpperAdmits(const DatabaseKey& key) const noexcept;
        bool Includes(const DatabaseKey& key) const noexcept { return LowerAdmits(key) && UpperAdmits(key); }
    };

    struct KeyPath
    {
        enum Kind : uint8_t
        {
            None = 0,
            String = 1,
            List = 2,
        };

        uint8_t kind = None;
        core::Array<DatabaseText> strings;
    };

    // The key-path syntax: the empty string, or identifiers joined by single dots.
    bool IsValidKeyPath(const char16_t* units, uint64_t count) noexcept;
}
