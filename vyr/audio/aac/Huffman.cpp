/*
 * Builds two-level lookup tables for Huffman codes, appended to an array that can hold several
 * tables. A root indexed by up to ten bits resolves short codes at once, and longer ones go
 * through a link to a sub-table indexed by their remaining bits. BuildHuffmanTable first sizes
 * everything, then writes the links, then the leaves, which find their sub-tables through those
 * links.
 */
#include "vyr/audio/aac/BitReader.h"

#include <emmintrin.h>

namespace vyr::audio::aac
{
    namespace
    {
        constexpr uint32_t MaxRootWidth = 10;

        uint32_t LongestLength(const uint8_t* lengths, uint32_t count) noexcept
        {
            __m128i most = _mm_setzero_si128();
            uint32_t i = 0;
            for (; i + 16 <= count; i += 16)
                most = _mm_max_epu8(most, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths + i)));
            alignas(16) uint8_t lanes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), most);
            uint32_t longest = 0;
            for (uint8_t lane : lanes)
                longest = lane > longest ? lane : longest;
            for (; i < count; ++i)
                longest = lengths[i] > longest ? lengths[i] : longest;
            return longest;
        }

        // The value fills the low 16 bits and the code length, at most 31, the bits from 16 up.
        // Bit 31 therefore stays clear, which tells a leaf from a link.
        uint32_t Leaf(uint16_t value, uint32_t length) noexcept { return uint32_t(value) | (length << 16); }
    }

    HuffmanTable BuildHuffmanTable(const uint32_t* codes, const uint8_t* lengths, const uint16_t* values,
                                   uint32_t count, core::Array<uint32_t>& entries)
    {
        uint32_t longest = LongestLength(lengths, count);
        if (longest > 31)
            longest = 31;
        // A root of at least one bit keeps the lookup's shift defined for an empty code.
        const uint32_t r = longest == 0 ? 1 : (longest < MaxRootWidth ? longest : MaxRootWidth);
        const uint64_t base = entries.Count();
        const uint32_t rootSize = 1u << r;

        // Sub-table width of each root index: the longest tail below it.
        uint8_t tail[1u << MaxRootWidth] = {};
        uint64_t total = rootSize;
        for (uint32_t j = 0; j < count; ++j)
        {
            const uint32_t l = lengths[j] > 31 ? 31 : lengths[j];
            if (l > r)
            {
                // The shift is done in 64 bits and the mask drops stray bits above the code's
                // length, so that the root index stays in range.
                const uint32_t code = codes[j] & ((uint64_t(1) << l) - 1);
                const uint32_t top = code >> (l - r);
                if (l - r > tail[top])
                    tail[top] = uint8_t(l - r);
            }
        }
        for (uint32_t i = 0; i < rootSize; ++i)
            if (tail[i] != 0)
                total += uint64_t(1) << tail[i];

        // Growing the array may move its storage, so the root pointer is taken afterwards and the
        // table is returned as an index.
        entries.Resize(base + total);
        uint32_t* root = entries.Data() + base;

        // Sub-tables follow the root in ascending order of their root index.
        uint64_t next = rootSize;
        for (uint32_t i = 0; i < rootSize; ++i)
            if (tail[i] != 0)
            {
                // A link has bit 31 set, the sub-table's width in bits 24 to 28 and its offset
                // from the root in the low 24 bits.
                root[i] = 0x80000000u | (uint32_t(tail[i]) << 24) | uint32_t(next);
                next += uint64_t(1) << tail[i];
            }

        for (uint32_t j = 0; j < count; ++j)
        {
            const uint32_t l = lengths[j] > 31 ? 31 : lengths[j];
            if (l == 0)
                continue;
            const uint32_t code = codes[j] & ((uint64_t(1) << l) - 1);
            const uint32_t leaf = Leaf(values[j], l);
            if (l <= r)
            {
                // A short code owns each index that begins with it: with a 10-bit root, the 3-bit
                // code 101 fills the 128 entries from 640.
                const uint32_t first = code << (r - l);
                for (uint32_t k = 0; k < (1u << (r - l)); ++k)
                    root[first + k] = leaf;
            }
            else
            {
                const uint32_t link = root[code >> (l - r)];
                const uint32_t s = (link >> 24) & 31;
                uint32_t* sub = root + (link & 0xFFFFFFu);
                const uint32_t low = code & ((1u << (l - r)) - 1);
                // A sub-table is as wide as its longest tail, so shorter tails are repeated: in
                // one of 3 bits, the 1-bit tail 1 fills entries 4 to 7.
                const uint32_t spread = s - (l - r);
                const uint32_t first = low << spread;
                for (uint32_t k = 0; k < (1u << spread); ++k)
                    sub[first + k] = leaf;
            }
        }
        return HuffmanTable{base, r};
    }
}
