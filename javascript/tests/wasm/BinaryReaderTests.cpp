// The binary reader: LEB128 integers with the over-long and unused-bit rules,
// raw constants, UTF-8 names, and absolute error offsets in sub-readers.

#include "javascript/wasm/BinaryReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace binary_reader_tests
{
using javascript::wasm::BinaryReader;
using javascript::wasm::DecodeError;

namespace
{
    // Selects the read method for a table row, so that one loop can cover all the integer forms.
    enum class Reader
    {
        U32,
        U64,
        S32,
        S33,
        S64,
    };

    // One encoding with its expected result. The value is held as int64_t for every reader, so an
    // unsigned 64-bit result is written as the signed number with the same bits: 2^63 appears as
    // INT64_MIN.
    struct LebCase
    {
        Reader reader;
        std::vector<uint8_t> bytes;
        int64_t value;       // when accepted
        const char* failure; // null when accepted
        uint64_t offset;     // of the failure
    };

    // Widens the result to int64_t; for U64 the cast keeps the bit pattern, matching how the table
    // writes it.
    int64_t Read(BinaryReader& reader, Reader which)
    {
        switch (which)
        {
        case Reader::U32: return reader.ReadU32();
        case Reader::U64: return static_cast<int64_t>(reader.ReadU64());
        case Reader::S32: return reader.ReadS32();
        case Reader::S33: return reader.ReadS33();
        case Reader::S64: return reader.ReadS64();
        }
        // Reached only by a value outside the enumeration.
        return 0;
    }

    // Uses the stored length, so the text does not have to end in a zero byte.
    std::string Message(const DecodeError& error) { return std::string(error.message.Data(), error.message.Length()); }

    TEST(WasmBinaryReader, LebRules)
    {
        const std::vector<uint8_t> tenOnes(9, 0xFF);
        // Nine continuation bytes with empty payloads cover 9 * 7 = 63 bits, so the last byte
        // starts at bit 63: for U64, ten(0x01) is 2^63, and 0x02 would need bit 64.
        auto ten = [&](uint8_t last) {
            std::vector<uint8_t> bytes(9, 0x80);
            bytes.push_back(last);
            return bytes;
        };
        // Five bytes carry 35 payload bits, so a 32-bit value may use only four bits of the fifth:
        // 0x0F completes 2^32 - 1, 0x1F sets bit 32 and is too large, and 0x8F asks for a sixth
        // byte and is too long. For signed readers the unused bits must repeat the sign: 0x78 ends
        // the smallest S32, while 0x4F has the sign bit set but not all the bits above it. Padding
        // is accepted as long as it stays within the byte limit.
        const LebCase cases[] = {
            {Reader::U32, {0x80, 0x80, 0x80, 0x80, 0x00}, 0, nullptr, 0},
            {Reader::U32, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295, nullptr, 0},
            {Reader::U32, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 0, "integer too large", 5},
            {Reader::U32, {0xFF, 0xFF, 0xFF, 0xFF, 0x8F}, 0, "integer representation too long", 5},
            {Reader::U32, {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, "integer representation too long", 5},
            {Reader::U32, {0x80, 0x80}, 0, "unexpected end", 2},
            {Reader::U32, {}, 0, "unexpected end", 0},
            {Reader::S32, {0x7F}, -1, nullptr, 0},
            {Reader::S32, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, -1, nullptr, 0},
            {Reader::S32, {0x80, 0x80, 0x80, 0x80, 0x78}, -2147483648LL, nullptr, 0},
            {Reader::S32, {0xFF, 0xFF, 0xFF, 0xFF, 0x4F}, 0, "integer too large", 5},
            {Reader::S32, {0xFF, 0xFF, 0xFF, 0xFF, 0x87}, 0, "integer representation too long", 5},
            {Reader::S32, {0x40}, -64, nullptr, 0},
            {Reader::S33, {0x80, 0x80, 0x80, 0x80, 0x70}, -4294967296LL, nullptr, 0},
            {Reader::S33, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295LL, nullptr, 0},
            {Reader::S33, {0x80, 0x80, 0x80, 0x80, 0x10}, 0, "integer too large", 5},
            {Reader::S33, {0x70}, -16, nullptr, 0},
            {Reader::S64, ten(0x01), 0, "integer too large", 10},
            {Reader::S64, ten(0x7F), INT64_MIN, nullptr, 0},
            {Reader::S64, ten(0x80), 0, "integer representation too long", 10},
            {Reader::U64, ten(0x01), INT64_MIN, nullptr, 0},
            {Reader::U64, ten(0x02), 0, "integer too large", 10},
            {Reader::U64, ten(0x81), 0, "integer representation too long", 10},
        };
        for (const LebCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "reader " << static_cast<int>(c.reader) << ", " << c.bytes.size()
                                            << " bytes, last " << (c.bytes.empty() ? 0 : int(c.bytes.back())));
            // With base 0 the expected offsets are plain byte counts up to and including the
            // rejected byte, or the input's length when it ends early.
            BinaryReader reader(c.bytes.data(), c.bytes.size(), 0);
            if (c.failure == nullptr)
            {
                EXPECT_EQ(Read(reader, c.reader), c.value);
                // A right value is not enough: padded forms must be consumed to their last byte
                // too.
                EXPECT_TRUE(reader.AtEnd());
                continue;
            }
            try
            {
                Read(reader, c.reader);
                // Reached only when the read did not throw; without it, a wrongly accepted
                // encoding would pass unnoticed.
                ADD_FAILURE() << "accepted";
            }
            catch (const DecodeError& error)
            {
                EXPECT_EQ(Message(error), c.failure);
                EXPECT_EQ(error.offset, c.offset);
            }
        }
    }

    TEST(WasmBinaryReader, Names)
    {
        struct NameCase
        {
            std::vector<uint8_t> bytes; // length byte included
            const char* failure;
        };
        // The malformed rows cover the different UTF-8 rules: overlong forms (C0 80, E0 80 80), a
        // surrogate (ED A0 80), a code point above U+10FFFF (F4 90 80 80), a stray continuation
        // byte, a sequence cut short by the name's end, and a lead byte followed by plain ASCII.
        const NameCase cases[] = {
            {{0x00}, nullptr},
            {{0x03, 'a', 'b', 'c'}, nullptr},
            {{0x04, 0xF0, 0x9F, 0x98, 0x80}, nullptr},
            {{0x03, 'a', 'b'}, "length out of bounds"},
            {{0x02, 0xC0, 0x80}, "malformed UTF-8 encoding"},
            {{0x03, 0xED, 0xA0, 0x80}, "malformed UTF-8 encoding"},
            {{0x04, 0xF4, 0x90, 0x80, 0x80}, "malformed UTF-8 encoding"},
            {{0x03, 0xE0, 0x80, 0x80}, "malformed UTF-8 encoding"},
            {{0x01, 0x80}, "malformed UTF-8 encoding"},
            {{0x02, 0xE2, 0x82}, "malformed UTF-8 encoding"},
            {{0x02, 0xC2, 0x41}, "malformed UTF-8 encoding"},
        };
        for (const NameCase& c : cases)
        {
            // The nonzero base shows whether error offsets include it.
            BinaryReader reader(c.bytes.data(), c.bytes.size(), 100);
            if (c.failure == nullptr)
            {
                const core::String name = reader.ReadName();
                // Skipping one byte is enough because lengths below 128 take a single LEB128 byte.
                EXPECT_EQ(std::string(name.Data(), name.Length()), std::string(c.bytes.begin() + 1, c.bytes.end()));
                continue;
            }
            try
            {
                reader.ReadName();
                ADD_FAILURE() << "accepted a name of " << c.bytes.size() << " bytes";
            }
            catch (const DecodeError& error)
            {
                EXPECT_EQ(Message(error), c.failure);
                // A malformed name is reported just after the name.
                if (std::string(c.failure) == "malformed UTF-8 encoding")
                {
                    // For the two-byte input 01 80 this is 100 + 2 = 102.
                    EXPECT_EQ(error.offset, 100 + c.bytes.size());
                }
            }
        }
    }

    TEST(WasmBinaryReader, SubReaderReportsAbsoluteOffsets)
    {
        // Three bytes to skip, then a five-byte U32 whose last byte makes it too large.
        const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
        BinaryReader whole(bytes.data(), bytes.size(), 0);
        whole.cursor += 3;
        // Take hands out the next five bytes and moves whole past them, and the new reader's base
        // records where they began.
        BinaryReader section = whole.Take(5);
        EXPECT_TRUE(whole.AtEnd());
        EXPECT_EQ(section.base, 3u);
        // Stays 0 if nothing is thrown, which the check against 8 then catches.
        uint64_t sectionOffset = 0;
        try
        {
            section.ReadU32();
        }
        catch (const DecodeError& error)
        {
            sectionOffset = error.offset;
        }
        // Reads the same bytes without a sub-reader, to compare the reported positions.
        BinaryReader direct(bytes.data(), bytes.size(), 0);
        direct.cursor += 3;
        uint64_t directOffset = 0;
        try
        {
            direct.ReadU32();
        }
        catch (const DecodeError& error)
        {
            directOffset = error.offset;
        }
        // Base 3 plus the five bytes read.
        EXPECT_EQ(sectionOffset, 8u);
        EXPECT_EQ(directOffset, sectionOffset);
    }

    TEST(WasmBinaryReader, RawConstants)
    {
        // The ninth byte leaves something unread after the first eight, so the second read fails
        // on a partial value and not on empty input.
        const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA};
        BinaryReader reader(bytes.data(), bytes.size(), 0);
        // Raw constants are little-endian: the first byte, 0x01, ends up lowest.
        EXPECT_EQ(reader.ReadRaw64(), 0x0807060504030201ull);
        try
        {
            reader.ReadRaw64();
            ADD_FAILURE() << "read past the end";
        }
        catch (const DecodeError& error)
        {
            EXPECT_EQ(Message(error), "unexpected end");
            // The error points at the start of the failed read, 8, and not at the end of the
            // input, 9.
            EXPECT_EQ(error.offset, 8u);
        }
        // Limited to four bytes, so a 32-bit read has to fit the input exactly.
        BinaryReader four(bytes.data(), 4, 0);
        EXPECT_EQ(four.ReadRaw32(), 0x04030201u);
    }
}
}
