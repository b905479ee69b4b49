/*
 * Checks AAC bit reading and Huffman decoding against values that can be worked out by hand. The
 * reader tests run one reader over a few fixed bytes, so an expected value depends on the reads,
 * seeks and skips before it. The Huffman tests build a table from parallel arrays of codes,
 * lengths and values, which appends its entries to an array the caller owns, and then decode from
 * that array at the table's root offset. UnaryCode supplies complete codes of a chosen longest
 * length, and BitWriter packs them into the bytes the reader takes back.
 */
#include "vyr/audio/aac/BitReader.h"
#include "vyr/tests/support/BitFieldWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace aac_bit_reader_tests
{
namespace
{
    using namespace vyr::audio::aac;

    TEST(AACBitReader, ReadsMostSignificantBitFirstAndZerosPastTheEnd)
    {
        // In binary 1010 0101 0011 1100 1111 1111: the reads of 1, 3 and 8 bits give 1, 010 and
        // 0101 0011, the last across a byte boundary, and 12 bits remain.
        const uint8_t bytes[] = {0xA5, 0x3C, 0xFF};
        BitReader reader(bytes, sizeof bytes);
        EXPECT_EQ(reader.ReadBits(1), 1u);
        EXPECT_EQ(reader.ReadBits(3), 0b010u);
        EXPECT_EQ(reader.ReadBits(8), 0x53u);
        EXPECT_EQ(reader.BitsConsumed(), 12u);
        EXPECT_EQ(reader.ReadBits(12), 0xCFFu);
        EXPECT_FALSE(reader.Overrun());
        EXPECT_EQ(reader.BitsLeft(), 0u);
        // Past the end: zeros, and the overrun shows only in the count.
        EXPECT_EQ(reader.ReadBits(32), 0u);
        // The 24 bits there were plus the 32 asked for beyond them: the position goes on counting
        // past the end.
        EXPECT_EQ(reader.BitsConsumed(), 56u);
        EXPECT_TRUE(reader.Overrun());
    }

    TEST(AACBitReader, ReadsThirtyTwoBitsAcrossRefills)
    {
        const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
        BitReader reader(bytes, sizeof bytes);
        EXPECT_EQ(reader.ReadBits(4), 0x1u);
        // Starting 4 bits into a byte, a 32-bit read touches five bytes, so it needs more than one
        // 32-bit load can hold.
        EXPECT_EQ(reader.ReadBits(32), 0x23456789u);
        EXPECT_EQ(reader.ReadBits(32), 0xABCDEF01u);
        // 4 + 32 + 32 = 68 of the 80 bits are gone. The peek must not move the position, or the
        // equal read after it would fail.
        EXPECT_EQ(reader.PeekBits(12), 0x122u);
        EXPECT_EQ(reader.ReadBits(12), 0x122u);
        EXPECT_EQ(reader.BitsConsumed(), 80u);
    }

    TEST(AACBitReader, AlignsToBytesOfTheRange)
    {
        const uint8_t bytes[] = {0xFF, 0x81, 0x42};
        BitReader reader(bytes, sizeof bytes);
        reader.ByteAlign();
        EXPECT_EQ(reader.BitsConsumed(), 0u) << "aligned already: nothing consumed";
        reader.ReadBits(3);
        reader.ByteAlign();
        EXPECT_EQ(reader.BitsConsumed(), 8u);
        EXPECT_EQ(reader.ReadBits(8), 0x81u);
        reader.ByteAlign();
        EXPECT_EQ(reader.BitsConsumed(), 16u);
        EXPECT_EQ(reader.ReadBits(8), 0x42u);
    }

    TEST(AACBitReader, MovesToABitPositionAndSkips)
    {
        const uint8_t bytes[] = {0x00, 0xF0, 0x0F, 0xAA};
        BitReader reader(bytes, sizeof bytes);
        reader.ReadBits(30);
        // Going back from bit 30 must drop whatever was already loaded. Bits 12 to 19 are the low
        // half of 0xF0 and the high half of 0x0F, both zero, and the next four are the F.
        reader.SeekToBit(12);
        EXPECT_EQ(reader.BitsConsumed(), 12u);
        EXPECT_EQ(reader.ReadBits(8), 0x00u);
        EXPECT_EQ(reader.ReadBits(4), 0xFu);
        reader.SeekToBit(0);
        reader.SkipBits(24);
        EXPECT_EQ(reader.ReadBits(8), 0xAAu);
        // A far skip moves without reading and may pass the end.
        reader.SeekToBit(0);
        reader.SkipBits(1000);
        EXPECT_EQ(reader.BitsConsumed(), 1000u);
        EXPECT_TRUE(reader.Overrun());
        EXPECT_EQ(reader.ReadBits(16), 0u);
        reader.SeekToBit(9);
        // Seeking back also ends the overrun state of the far skip. Bit 9 is the second bit of
        // 0xF0, so seven bits give 1110000, or 0x70.
        EXPECT_EQ(reader.ReadBits(7), 0x70u);
    }

    struct BitWriter : vyr::test::BitFieldWriter<BitWriter>
    {
    };

    // A complete code of lengths 1, 2, ..., n - 1, n, n: k ones and a zero for k < n, then n ones.
    struct UnaryCode
    {
        // Codes are right-aligned in their words. For a longest length of 3 they are 0, 10, 110
        // and 111, with lengths 1, 2, 3, 3 and values 1000, 1001, 1002, 2000.
        std::vector<uint32_t> codes;
        std::vector<uint8_t> lengths;
        std::vector<uint16_t> values;
        explicit UnaryCode(uint32_t longest)
        {
            for (uint32_t k = 0; k < longest; ++k)
            {
                codes.push_back(((1u << k) - 1) << 1);
                lengths.push_back(uint8_t(k + 1 < longest ? k + 1 : longest));
                values.push_back(uint16_t(1000 + k));
            }
            codes.back() = ((1u << (longest - 1)) - 1) << 1;
            codes.push_back((1u << longest) - 1);
            lengths.push_back(uint8_t(longest));
            values.push_back(2000);
        }
    };

    TEST(AACHuffman, ShortCodesHaveNoSubTablesAndTheirOwnRootWidth)
    {
        const UnaryCode code(7);
        core::Array<uint32_t> entries;
        // An entry already in the array shows that building appends: the root must start at 1 and
        // the 77 must still count in the total.
        entries.PushBack(77);
        const HuffmanTable table =
            BuildHuffmanTable(code.codes.data(), code.lengths.data(), code.values.data(), uint32_t(code.codes.size()), entries);
        EXPECT_EQ(table.rootOffset, 1u);
        EXPECT_EQ(table.rootWidth, 7u);
        EXPECT_EQ(entries.Count(), 1u + 128u);
        // With 7 bits the root's 128 entries resolve each code directly, so the top bit must be
        // clear in all of them.
        for (uint32_t e = 1; e < entries.Count(); ++e)
            EXPECT_EQ(entries[e] & 0x80000000u, 0u);
    }

    TEST(AACHuffman, DecodesEverySymbolThroughRootAndSubTables)
    {
        // The root is at most 10 bits wide: 3 and 10 fit in it, 11 is the first length past it,
        // and 16 and 19 reach further into sub-tables.
        for (uint32_t longest : {3u, 10u, 11u, 16u, 19u})
        {
            SCOPED_TRACE(longest);
            const UnaryCode code(longest);
            core::Array<uint32_t> entries;
            const HuffmanTable table =
                BuildHuffmanTable(code.codes.data(), code.lengths.data(), code.values.data(), uint32_t(code.codes.size()), entries);
            EXPECT_EQ(table.rootWidth, longest < 10 ? longest : 10u);
            // Every symbol twice, in a scrambled order, then a trailing marker.
            BitWriter writer;
            std::vector<uint16_t> expected;
            for (uint32_t round = 0; round < 2; ++round)
                for (size_t i = 0; i < code.codes.size(); ++i)
                {
                    // Stepping by 7 visits each symbol once a round only while the number of codes
                    // is not a multiple of 7. The sizes here are 4, 11, 12, 17 and 20; a longest
                    // length of 13 would give 14 codes and miss most of them.
                    const size_t j = (i * 7 + round) % code.codes.size();
                    writer.Put(code.codes[j], code.lengths[j]);
                    expected.push_back(code.values[j]);
                }
            writer.Put(0x5, 3);
            BitReader reader(writer.bytes.data(), writer.bytes.size());
            for (uint16_t value : expected)
                EXPECT_EQ(ReadHuffmanSymbol(reader, entries.Data() + table.rootOffset, table.rootWidth), value);
            EXPECT_EQ(reader.ReadBits(3), 0x5u) << "each symbol consumed exactly its length";
        }
    }

    TEST(AACHuffman, AbsentSymbolsAreLeftOut)
    {
        // The last code has length 0, which marks the symbol as absent. Taken as a real one-bit
        // code, 1 would clash with 10 and 11.
        const uint32_t codes[] = {0b0, 0b10, 0b11, 0b1};
        const uint8_t lengths[] = {1, 2, 2, 0};
        const uint16_t values[] = {1, 2, 3, 99};
        core::Array<uint32_t> entries;
        const HuffmanTable table = BuildHuffmanTable(codes, lengths, values, 4, entries);
        EXPECT_EQ(table.rootWidth, 2u);
        // Read from the top: 11, 10, 0, then padding, so the values come back as 3, 2, 1.
        const uint8_t bits[] = {0b11100000};
        BitReader reader(bits, 1);
        EXPECT_EQ(ReadHuffmanSymbol(reader, entries.Data() + table.rootOffset, table.rootWidth), 3u);
        EXPECT_EQ(ReadHuffmanSymbol(reader, entries.Data() + table.rootOffset, table.rootWidth), 2u);
        EXPECT_EQ(ReadHuffmanSymbol(reader, entries.Data() + table.rootOffset, table.rootWidth), 1u);
    }
}
}
