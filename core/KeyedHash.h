#pragma once

// core::KeyedHashString: a 32-bit hash of text under a key drawn at random once per process
// (SipHash-1-3 over the text's bytes, the two halves of its 64 bits folded together), for tables
// whose keys come from a page. Names of one unkeyed hash can be made offline (two blocks of equal
// FNV-1a hash chain into 2^k names of one hash), and a table of them compares each with all the
// others; under an unknown key no such set can be prepared. A text's hash stays the same for the
// whole run and differs from one run to the next, so nothing stored or compared across runs may
// use it. When the system gives no entropy the key comes from the clock and an address, weaker
// but never a failure.

#include "core/String.h"

#include <cstdint>

namespace core
{
    namespace detail
    {
        struct SipKey
        {
            uint64_t k0;
            uint64_t k1;
        };

        // The process's key, drawn on first use (from any thread).
        const SipKey& ProcessSipKey() noexcept;

        // SipHash of length bytes under the key, with the given rounds per word and at the end
        // (1 and 3 for the tables; 2 and 4, the published vectors' rounds, for its tests).
        uint64_t SipHash(const SipKey& key, const char* bytes, uint64_t length, int wordRounds, int endRounds) noexcept;
    }

    namespace detail
    {
        // The tables' 32-bit hash of length bytes under the given key.
        inline uint32_t KeyedHashBytesUnder(const SipKey& key, const void* bytes, uint64_t length) noexcept
        {
            const uint64_t hash = SipHash(key, static_cast<const char*>(bytes), length, 1, 3);
            return static_cast<uint32_t>(hash ^ (hash >> 32));
        }

        // Both halves of the 128-bit product, folded together.
        inline uint64_t FoldedProduct(uint64_t a, uint64_t b) noexcept
        {
            const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
            return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
        }

        // The tables' 32-bit hash of one 64-bit word (a script number's bits) under the given
        // key: two products of the word and the key's halves, each folded, so that every bit of
        // the word reaches every bit of the hash by way of the key. A few cycles where SipHash of
        // eight bytes takes five rounds, which made a Map of integers a sixth slower; the word
        // is fixed-length, so no length has to be absorbed.
        inline uint32_t KeyedHashWordUnder(const SipKey& key, uint64_t word) noexcept
        {
            const uint64_t once = FoldedProduct(word ^ key.k0, key.k1 | 1);
            const uint64_t hash = FoldedProduct(once ^ key.k1, key.k0 | 1);
            return static_cast<uint32_t>(hash ^ (hash >> 32));
        }
    }

    // The same hash of any bytes, for tables keyed by text of another form (UTF-16 units).
    inline uint32_t KeyedHashBytes(const void* bytes, uint64_t length) noexcept
    {
        return detail::KeyedHashBytesUnder(detail::ProcessSipKey(), bytes, length);
    }

    inline uint32_t KeyedHashWord(uint64_t word) noexcept
    {
        return detail::KeyedHashWordUnder(detail::ProcessSipKey(), word);
    }

    inline uint32_t KeyedHashString(TStringView<UTF8> text) noexcept
    {
        return KeyedHashBytes(text.Begin(), text.Length());
    }
}
