#pragma once

// vyr::audio::aac::BitReader: the most-significant-bit-first reader of the
// AAC decoder and its SBR tool over one byte range (not owned). A 64-bit
// cache holds the unread bits left-aligned and is refilled byte by byte
// whenever 56 or fewer bits remain, so one refill serves any read of up to
// 32 bits and any Huffman lookup. Bits of the cache below the count are
// either zero or the stream's next bits.
//
// The reader never fails: bytes past the end of the range load as zeros.
// Parsers detect an overrun themselves by comparing BitsConsumed with
// size x 8 after each syntax unit (Overrun says the same). Nothing throws.
//
// The fields are public so that a hot loop may run on a local copy of the
// state and store it back.
//
// Huffman codebooks live in one array of 32-bit entries, each codebook a
// root table of 2^R entries (R at most 10) with second-level tables after
// it. A leaf entry holds the symbol in bits 0-15 and the full code length in
// bits 16-20; a link entry (root tables only) has bit 31 set, the width S of
// its sub-table in bits 24-28 and the sub-table's offset from the root in
// bits 0-23.

#include "core/Array.h"

#include <cstdint>
#include <cstring>

namespace vyr::audio::aac
{
    struct BitReader
    {
        const uint8_t* data = nullptr;
        // Length of the range in bytes.
        uint64_t size = 0;
        // Index of the next byte to load into the cache.
        uint64_t position = 0;
        // Unread bits, left-aligned: the next bit of the stream is bit 63.
        uint64_t cache = 0;
        // Valid bits in the cache.
        uint32_t count = 0;

        BitReader() noexcept = default;
        BitReader(const uint8_t* bytes, uint64_t length) noexcept : data(bytes), size(length) {}

        // Loads bytes until more than 56 bits are cached. Away from the end one 8-byte load
        // does it; the bits it leaves below the count are the stream's next bits, which the
        // next refill puts in the same places again.
        void Refill() noexcept
        {
            if (count > 56)
                return;
            if (position + 8 <= size)
            {
                uint64_t word;
                std::memcpy(&word, data + position, 8);
                cache |= __builtin_bswap64(word) >> count;
                const uint32_t bytes = (64 - count) >> 3;
                position += bytes;
                count += bytes * 8;
                return;
            }
            while (count <= 56)
            {
                const uint64_t byte = position < size ? data[position] : 0;
                cache |= byte << (56 - count);
                ++position;
                count += 8;
            }
        }

        // The next n bits (0 to 32) as an unsigned value.
        uint32_t ReadBits(uint32_t n) noexcept
        {
            if (n == 0)
                return 0;
            Refill();
            const uint32_t value = uint32_t(cache >> (64 - n));
            cache <<= n;
            count -= n;
            return value;
        }

        bool ReadBit() noexcept { return ReadBits(1) != 0; }

        // The next n bits (0 to 32) without consuming them.
        uint32_t PeekBits(uint32_t n) noexcept
        {
            if (n == 0)
                return 0;
            Refill();
            return uint32_t(cache >> (64 - n));
        }

        // Skips any number of bits; far skips move without reading.
        void SkipBits(uint64_t n) noexcept
        {
            if (n > 64)
            {
                SeekToBit(BitsConsumed() + n);
                return;
            }
            while (n > 32)
            {
                ReadBits(32);
                n -= 32;
            }
            ReadBits(uint32_t(n));
        }

        // Bits consumed so far from the start of the range.
        uint64_t BitsConsumed() const noexcept { return position * 8 - count; }

        // Bits consumed past the end of the range (0 while within it).
        bool Overrun() const noexcept { return BitsConsumed() > size * 8; }

        // Bits left in the range (0 once past its end).
        uint64_t BitsLeft() const noexcept
        {
            const uint64_t consumed = BitsConsumed();
            return consumed >= size * 8 ? 0 : size * 8 - consumed;
        }

        // Moves to the next byte boundary counted from the start of the range;
        // at a boundary it consumes nothing.
        void ByteAlign() noexcept
        {
            position = (BitsConsumed() + 7) / 8;
            cache = 0;
            count = 0;
        }

        // Moves to a bit offset from the start of the range; an offset past
        // the end reads zeros from there on.
        void SeekToBit(uint64_t bit) noexcept
        {
            position = bit / 8;
            cache = 0;
            count = 0;
            const uint32_t within = uint32_t(bit % 8);
            if (within != 0)
                ReadBits(within);
        }
    };

    // Where one codebook's root table lies in its entry array.
    struct HuffmanTable
    {
        uint64_t rootOffset = 0;
        uint32_t rootWidth = 0;
    };

    // Appends the lookup tables of a prefix code to entries. codes are
    // right-aligned code words, lengths their lengths in bits (0 marks an
    // absent symbol, at most 31), values the symbols returned. Raises
    // core::OutOfMemory, leaving entries as it was.
    HuffmanTable BuildHuffmanTable(const uint32_t* codes, const uint8_t* lengths, const uint16_t* values,
                                   uint32_t count, core::Array<uint32_t>& entries);

    // Decodes one symbol with the root table at root of width rootWidth.
    // An index no code word reaches yields symbol 0 and consumes nothing.
    inline uint16_t ReadHuffmanSymbol(BitReader& reader, const uint32_t* root, uint32_t rootWidth) noexcept;

    // The same lookup without the refill, for a caller that knows the cache holds at least the
    // code's longest word.
    inline uint16_t LookUpHuffmanSymbol(BitReader& reader, const uint32_t* root, uint32_t rootWidth) noexcept
    {
        uint32_t e = root[reader.cache >> (64 - rootWidth)];
        if ((e & 0x80000000u) != 0)
        {
            const uint32_t s = (e >> 24) & 31;
            e = root[(e & 0xFFFFFFu) + ((reader.cache << rootWidth) >> (64 - s))];
        }
        const uint32_t length = (e >> 16) & 31;
        reader.cache <<= length;
        reader.count -= length;
        return uint16_t(e & 0xFFFF);
    }

    inline uint16_t ReadHuffmanSymbol(BitReader& reader, const uint32_t* root, uint32_t rootWidth) noexcept
    {
        reader.Refill();
        return LookUpHuffmanSymbol(reader, root, rootWidth);
    }
}
