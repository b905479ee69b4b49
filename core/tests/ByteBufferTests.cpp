/*
 * Checks three byte routines: a four-byte pattern fill, an XOR of one range into another, and an
 * equality test that has to keep reading after it meets a difference. Expected bytes come from
 * literals, from a plain loop or from a reference that copies its source first, and spare bytes
 * beside the fill and XOR ranges show a stray write. The last test lays the end of one range on a
 * guard page and counts the faults in an exception handler, which shares three globals with the
 * test body.
 */
#include "core/ByteBuffer.h"

#include <gtest/gtest.h>

#include "core/Windows.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace byte_buffer_tests
{
namespace
{
    // Steps by 7 modulo 256. As 7 is odd, no value returns within 256 bytes, so a read from a
    // slightly shifted place yields a different byte. Ramp(3) is 1, 8, 15.
    std::vector<uint8_t> Ramp(size_t n, uint8_t start = 1)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(start + i * 7);
        return v;
    }

    TEST(FillPattern32Tests, RepeatsPatternAndCutsTheTail)
    {
        const uint8_t pattern[4] = {0x11, 0x22, 0x33, 0x44};
        uint8_t buffer[8];
        std::memset(buffer, 0xEE, sizeof buffer);
        // Six bytes are one whole pattern and its first two bytes; the two 0xEE bytes lie past the
        // length and must survive.
        core::FillPattern32(buffer, 6, pattern);
        const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0xEE, 0xEE};
        EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof expected));
    }

    TEST(FillPattern32Tests, EveryLengthAndOffsetAcrossTheVectorPath)
    {
        const uint8_t pattern[4] = {0xA1, 0xB2, 0xC3, 0xD4};
        for (size_t offset = 0; offset < 4; ++offset)
            for (size_t length = 0; length <= 140; ++length)
            {
                // The 16 spare bytes leave at least 13 behind the filled range, even at offset 3.
                std::vector<uint8_t> buffer(length + 16, 0x5A);
                core::FillPattern32(buffer.data() + offset, length, pattern);
                for (size_t i = 0; i < buffer.size(); ++i)
                {
                    const bool inside = i >= offset && i < offset + length;
                    // The pattern is counted from the destination's first byte, not from an
                    // aligned address: at offset 3, index 3 holds pattern[0].
                    const uint8_t want = inside ? pattern[(i - offset) % 4] : 0x5A;
                    ASSERT_EQ(want, buffer[i]) << "offset " << offset << " length " << length << " index " << i;
                }
            }
    }

    // The reference: read all of the source first, then XOR it in.
    void XorWithCopy(uint8_t* destination, const uint8_t* source, size_t length)
    {
        std::vector<uint8_t> copy(source, source + length);
        for (size_t i = 0; i < length; ++i)
            destination[i] ^= copy[i];
    }

    TEST(XorBytesTests, DestinationOneByteAfterSource)
    {
        uint8_t bytes[4] = {0x01, 0x02, 0x04, 0x08};
        uint8_t expected[4];
        std::memcpy(expected, bytes, 4);
        XorWithCopy(expected + 1, expected, 3);
        core::XorBytes(bytes + 1, bytes, 3);
        EXPECT_EQ(0, std::memcmp(bytes, expected, 4));
        // Worked from the old bytes: 02^01 = 03, 04^02 = 06, 08^04 = 0C. Feeding each new byte
        // into the next step would give 03, 07, 0F.
        const uint8_t literal[4] = {0x01, 0x03, 0x06, 0x0C};
        EXPECT_EQ(0, std::memcmp(bytes, literal, 4));
    }

    TEST(XorBytesTests, OverlapInBothDirectionsAndInPlace)
    {
        const int shifts[] = {-17, -8, -1, 0, 1, 3, 8, 33};
        for (int shift : shifts)
            for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{64}, size_t{200}})
            {
                std::vector<uint8_t> actual = Ramp(length + 80);
                std::vector<uint8_t> expected = actual;
                const size_t source = 40;
                // The sum is formed as int because the shift may be negative. Destinations start
                // between 23 and 73, which the 80 spare bytes cover at each length.
                const size_t destination = static_cast<size_t>(static_cast<int>(source) + shift);
                XorWithCopy(expected.data() + destination, expected.data() + source, length);
                core::XorBytes(actual.data() + destination, actual.data() + source, length);
                ASSERT_EQ(expected, actual) << "shift " << shift << " length " << length;
            }
    }

    TEST(XorBytesTests, SeparateRangesOfEveryBlockSize)
    {
        for (size_t length = 0; length <= 300; ++length)
        {
            std::vector<uint8_t> source = Ramp(length + 1, 3);
            std::vector<uint8_t> actual = Ramp(length + 1, 100);
            std::vector<uint8_t> expected = actual;
            XorWithCopy(expected.data() + 1, source.data(), length);
            core::XorBytes(actual.data() + 1, source.data(), length);
            ASSERT_EQ(expected, actual) << "length " << length;
        }
    }

    TEST(ConstantTimeEqualsTests, ResultForEveryLengthAndDifferencePlace)
    {
        EXPECT_TRUE(core::ConstantTimeEquals(nullptr, nullptr, 0));
        const uint8_t one = 1, two = 2;
        // With length 0 the differing bytes must not count.
        EXPECT_TRUE(core::ConstantTimeEquals(&one, &two, 0));
        for (size_t length = 1; length <= 150; ++length)
        {
            std::vector<uint8_t> a = Ramp(length);
            std::vector<uint8_t> b = a;
            ASSERT_TRUE(core::ConstantTimeEquals(a.data(), b.data(), length)) << length;
            // At length 1 the three places are all index 0, which works because the second XOR
            // restores the byte before the next place is tried.
            for (size_t at : {size_t{0}, length / 2, length - 1})
            {
                b[at] ^= 0x80;
                ASSERT_FALSE(core::ConstantTimeEquals(a.data(), b.data(), length)) << length << " at " << at;
                b[at] ^= 0x80;
            }
        }
    }

    // A guard page after the ranges reports the first read of it; a first-byte
    // difference must not stop the comparison before the last bytes.
    uintptr_t g_guardBegin = 0;
    // One past the guarded page; the handler treats the bounds as a half-open range.
    uintptr_t g_guardEnd = 0;
    volatile LONG g_guardHits = 0;

    // Windows removes the guard from a page as it raises the violation, so continuing repeats the
    // faulting read and this time it succeeds.
    LONG CALLBACK CountGuardHits(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        // The faulting address is the second parameter, so a record with fewer than two has none
        // to compare.
        if (record->ExceptionCode == STATUS_GUARD_PAGE_VIOLATION && record->NumberParameters >= 2)
        {
            const uintptr_t address = record->ExceptionInformation[1];
            if (address >= g_guardBegin && address < g_guardEnd)
            {
                InterlockedIncrement(&g_guardHits);
                return EXCEPTION_CONTINUE_EXECUTION;
            }
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    TEST(ConstantTimeEqualsTests, ReadsTheLastBytesWhenTheFirstDiffer)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        uint8_t* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        ASSERT_NE(nullptr, base);
        void* handler = AddVectoredExceptionHandler(1, CountGuardHits);
        ASSERT_NE(nullptr, handler);
        g_guardBegin = reinterpret_cast<uintptr_t>(base + page);
        g_guardEnd = g_guardBegin + page;

        // Two ranges of 200 bytes that differ in their first byte; the second
        // one's last 8 bytes lie on the guarded page.
        const size_t length = 200;
        // The second range starts 192 bytes before the page boundary, leaving its last 8 bytes
        // beyond it.
        uint8_t* second = base + page + 8 - length;
        uint8_t* first = base;
        // Filling has to come before the page is guarded, or these writes would use up the one
        // fault.
        for (size_t i = 0; i < length; ++i)
            first[i] = second[i] = static_cast<uint8_t>(i);
        first[0] ^= 1;
        DWORD old = 0;
        ASSERT_TRUE(VirtualProtect(base + page, page, PAGE_READWRITE | PAGE_GUARD, &old));

        g_guardHits = 0;
        const bool equal = core::ConstantTimeEquals(first, second, length);
        const LONG hits = g_guardHits;

        RemoveVectoredExceptionHandler(handler);
        VirtualFree(base, 0, MEM_RELEASE);
        EXPECT_FALSE(equal);
        // Zero would mean that the comparison never reached the tail; a second fault cannot come,
        // since the first one removed the guard.
        EXPECT_EQ(1, hits);
    }
}
}
