/*
 * Checks the ChaCha block routine, which XORs keystream into a buffer and moves the block counter
 * kept in its sixteen-word state. State lays out constant, key, counter and nonce, and Keystream
 * obtains the bare stream by enciphering zeros. Published vectors fix the results for 20 rounds,
 * while ReferenceBlocks computes the cipher word by word so that the vector forms can be compared
 * for other round counts and lengths. Each call changes the state it is given, so tests that need
 * the same stream twice build a second state from the same values.
 */
#include "core/ChaCha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cha_cha_tests
{
namespace
{
    // Reads pairs of lower-case hex digits, so "1f" becomes 1 * 16 + 15 = 31. An odd last digit is
    // dropped.
    std::vector<uint8_t> FromHex(const char* hex)
    {
        std::vector<uint8_t> bytes;
        // The first digit is tested before the second is read, which keeps the loop from looking
        // past the terminator.
        for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
        {
            auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
            bytes.push_back(static_cast<uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
        }
        return bytes;
    }

    // The top byte is widened before its shift because a value of 0x80 or more moved up 24 bits
    // does not fit a signed int. The bytes 00 01 02 03 give 0x03020100.
    uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

    // The alignment puts the words on a 16-byte boundary, the width of an SSE register.
    struct alignas(16) State
    {
        // Words 0 to 3 hold the constant, 4 to 11 the key, 12 and 13 the block counter with its
        // low half first, and 14 and 15 the nonce.
        uint32_t words[16];

        // Key bytes and the four words after the key as the stream's text gives them.
        State(const std::vector<uint8_t>& key, uint32_t w12, uint32_t w13, uint32_t w14, uint32_t w15)
        {
            std::memcpy(words, core::ChaChaConstant, 16);
            for (int i = 0; i < 8; ++i)
                words[4 + i] = Le32(key.data() + 4 * i);
            words[12] = w12;
            words[13] = w13;
            words[14] = w14;
            words[15] = w15;
        }

        // Joins the two halves, widening the high word first so that the shift by 32 is defined.
        uint64_t Counter() const { return words[12] | (static_cast<uint64_t>(words[13]) << 32); }
    };

    // XOR with zero leaves the keystream itself in the buffer. The state is taken by reference and
    // comes back with its counter advanced, so a second call continues the stream.
    std::vector<uint8_t> Keystream(State& state, size_t length, uint32_t rounds)
    {
        std::vector<uint8_t> bytes(length, 0);
        core::ChaChaBlocks(state.words, bytes.data(), length, rounds);
        return bytes;
    }

    // The quarter-round as published, on the sixteen words in turn: an
    // independent check of the vector forms' row and diagonal handling.
    void ReferenceBlocks(uint32_t* state, uint8_t* data, uint64_t length, uint64_t rounds)
    {
        // Used with 16, 12, 8 and 7 only; a distance of 0 would make the right shift one by 32,
        // which is undefined.
        auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
        auto quarter = [&](uint32_t* x, int a, int b, int c, int d) {
            x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 16);
            x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 12);
            x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 8);
            x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 7);
        };
        // Counting in 64 bits carries from word 12 into word 13 and, at the very top, wraps to 0
        // without reaching the nonce.
        uint64_t counter = state[12] | (static_cast<uint64_t>(state[13]) << 32);
        for (uint64_t offset = 0; offset < length; offset += 64)
        {
            uint32_t input[16];
            // The input words are kept apart from the working copy because they are added to it
            // after the rounds.
            std::memcpy(input, state, 64);
            input[12] = static_cast<uint32_t>(counter);
            input[13] = static_cast<uint32_t>(counter >> 32);
            uint32_t x[16];
            std::memcpy(x, input, 64);
            // One pass does two rounds, first the columns and then the diagonals, so the round
            // count is expected to be even.
            for (uint64_t i = 0; i < rounds / 2; ++i)
            {
                // Columns of the 4 by 4 matrix: indices four apart.
                quarter(x, 0, 4, 8, 12); quarter(x, 1, 5, 9, 13); quarter(x, 2, 6, 10, 14); quarter(x, 3, 7, 11, 15);
                // Diagonals: each index moves one column to the right as it goes down a row,
                // wrapping at the edge, as in 3, 4, 9, 14.
                quarter(x, 0, 5, 10, 15); quarter(x, 1, 6, 11, 12); quarter(x, 2, 7, 8, 13); quarter(x, 3, 4, 9, 14);
            }
            // Words are written low byte first: byte 6 of a block comes from word 1 shifted down
            // by 16. The second condition ends a partial last block.
            for (uint64_t i = 0; i < 64 && offset + i < length; ++i)
                data[offset + i] ^= static_cast<uint8_t>((x[i / 4] + input[i / 4]) >> (8 * (i % 4)));
            // A partial block uses up a whole counter value too.
            ++counter;
        }
        state[12] = static_cast<uint32_t>(counter);
        state[13] = static_cast<uint32_t>(counter >> 32);
    }

    // The key bytes count up from 0 to 31, so key word 0 is 0x03020100 and a byte-order mistake
    // shows at once.
    const std::vector<uint8_t> RfcKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

    // The ChaCha20 block function test: counter 1, nonce 00:00:00:09:00:00:00:4a:00:00:00:00
    // (in this layout the nonce's first word is the counter's high word).
    TEST(ChaChaTests, PublishedBlockWithTwentyRounds)
    {
        // Nonce words are read low byte first as well: 00:00:00:09 becomes 0x09000000 and
        // 00:00:00:4a becomes 0x4a000000.
        State state(RfcKey, 1, 0x09000000, 0x4a000000, 0);
        const std::vector<uint8_t> expected = FromHex(
            "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
            "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
        EXPECT_EQ(expected, Keystream(state, 64, 20));
        EXPECT_EQ(2u, state.words[12]);
        // No carry left the low word, so the high word still holds the nonce's first four bytes.
        EXPECT_EQ(0x09000000u, state.words[13]);
        EXPECT_EQ(0x4a000000u, state.words[14]);
    }

    // The published ChaCha20 encryption of 114 bytes: two whole blocks and a
    // partial one, XORed into the plain text.
    TEST(ChaChaTests, PublishedEncryptionWithTwentyRounds)
    {
        const char* plain = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                            "future, sunscreen would be it.";
        std::vector<uint8_t> buffer(plain, plain + std::strlen(plain));
        ASSERT_EQ(114u, buffer.size());
        State state(RfcKey, 1, 0, 0x4a000000, 0);
        core::ChaChaBlocks(state.words, buffer.data(), buffer.size(), 20);
        const std::vector<uint8_t> expected = FromHex(
            "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
            "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
            "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
            "5af90bbf74a35be6b40b8eedf2785e42874d");
        EXPECT_EQ(expected, buffer);
        // 114 bytes are 64 and 50, which start blocks 1 and 2 and leave the counter at 3.
        EXPECT_EQ(3u, state.Counter());
    }

    TEST(ChaChaTests, EightRoundsWithZeroKeyAndNonce)
    {
        State state(std::vector<uint8_t>(32, 0), 0, 0, 0, 0);
        const std::vector<uint8_t> expected = FromHex(
            "3e00ef2f895f40d67f5bb8e81f09a5a12c840ec3ce9a7f3b181be188ef711a1e"
            "984ce172b9216f419f445367456d5619314a42a3da86b001387bfdb80e0cfe42");
        EXPECT_EQ(expected, Keystream(state, 64, 8));
    }

    // A call ending inside a block discards that block's rest: the next call
    // starts at the following whole block.
    TEST(ChaChaTests, SplitCallsContinueAtTheNextWholeBlock)
    {
        // Lengths on both sides of a block's edge: 63 and 64 use one block, 65 and 127 use two.
        for (size_t first : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{127}})
        {
            State whole(RfcKey, 7, 0, 1, 2);
            // Five blocks are 320 bytes, more than the 128 + 100 that the split calls can reach.
            const std::vector<uint8_t> stream = Keystream(whole, 64 * 5, 8);

            State split(RfcKey, 7, 0, 1, 2);
            const std::vector<uint8_t> a = Keystream(split, first, 8);
            // Rounds up: (64 + 63) / 64 = 1, while (65 + 63) / 64 = 2.
            const uint64_t blocks = (first + 63) / 64;
            EXPECT_EQ(7 + blocks, split.Counter()) << first;
            const std::vector<uint8_t> b = Keystream(split, 100, 8);

            EXPECT_TRUE(std::equal(a.begin(), a.end(), stream.begin())) << first;
            EXPECT_TRUE(std::equal(b.begin(), b.end(), stream.begin() + static_cast<ptrdiff_t>(64 * blocks))) << first;
        }
    }

    TEST(ChaChaTests, CounterWrapsWithoutTouchingTheNonce)
    {
        // Both counter words are all ones, so the first block uses the highest counter and the
        // second uses 0, leaving 1.
        State wrapping(RfcKey, 0xFFFFFFFF, 0xFFFFFFFF, 0x11111111, 0x22222222);
        const std::vector<uint8_t> stream = Keystream(wrapping, 128, 20);
        EXPECT_EQ(1u, wrapping.Counter());
        EXPECT_EQ(0x11111111u, wrapping.words[14]);
        EXPECT_EQ(0x22222222u, wrapping.words[15]);

        // The expected stream is put together from two separate one-block calls, so it does not
        // depend on the wrap inside a single call.
        State last(RfcKey, 0xFFFFFFFF, 0xFFFFFFFF, 0x11111111, 0x22222222);
        State zero(RfcKey, 0, 0, 0x11111111, 0x22222222);
        std::vector<uint8_t> expected = Keystream(last, 64, 20);
        const std::vector<uint8_t> second = Keystream(zero, 64, 20);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(expected, stream);
    }

    TEST(ChaChaTests, XorsIntoWhatTheBufferHolds)
    {
        // Two equal states, because producing the stream moves the first one's counter on.
        State a(RfcKey, 0, 0, 0, 0);
        State b(RfcKey, 0, 0, 0, 0);
        const std::vector<uint8_t> stream = Keystream(a, 100, 8);
        std::vector<uint8_t> buffer(100);
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<uint8_t>(i * 13);
        const std::vector<uint8_t> original = buffer;
        core::ChaChaBlocks(b.words, buffer.data(), buffer.size(), 8);
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(original[i] ^ stream[i], buffer[i]) << i;
    }

    // The all-zero key and nonce with 20 rounds: the published first two
    // keystream blocks of ChaCha20 (counters 0 and 1).
    TEST(ChaChaTests, PublishedZeroKeyStreamWithTwentyRounds)
    {
        State state(std::vector<uint8_t>(32, 0), 0, 0, 0, 0);
        const std::vector<uint8_t> expected = FromHex(
            "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
            "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"
            "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
            "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f");
        EXPECT_EQ(expected, Keystream(state, 128, 20));
        // 128 bytes are exactly two blocks; no third one is started.
        EXPECT_EQ(2u, state.Counter());
    }

    // How far one call moves the counter, and that a call over nothing
    // touches neither the data nor the state.
    TEST(ChaChaTests, CounterAdvancesByBlocksStarted)
    {
        struct Case
        {
            size_t length;
            uint64_t blocks;
        };
        // The lengths stand at and beside the block edges, so 64 must count one block and 65 two.
        for (const Case c : {Case{0, 0}, Case{1, 1}, Case{63, 1}, Case{64, 1}, Case{65, 2}, Case{100, 2}, Case{128, 2},
                             Case{129, 3}})
        {
            State state(RfcKey, 5, 0, 0xAAAAAAAA, 0xBBBBBBBB);
            State before = state;
            // One byte more than is enciphered, which serves as a marker behind the data and gives
            // the zero-length case a buffer to point at.
            std::vector<uint8_t> buffer(c.length + 1, 0x5C);
            core::ChaChaBlocks(state.words, buffer.data(), c.length, 20);
            EXPECT_EQ(5 + c.blocks, state.Counter()) << c.length;
            // 48 bytes are the first twelve words, the constant and the key; the counter after
            // them is expected to differ.
            EXPECT_EQ(0, std::memcmp(before.words, state.words, 48)) << c.length;
            EXPECT_EQ(0xAAAAAAAAu, state.words[14]);
            EXPECT_EQ(0xBBBBBBBBu, state.words[15]);
            EXPECT_EQ(0x5C, buffer[c.length]) << "the byte after the data is untouched, length " << c.length;
            if (c.length == 0)
            {
                EXPECT_EQ(std::vector<uint8_t>(1, 0x5C), buffer);
            }
        }
    }

    // 100 bytes take blocks 0 and 1; the next 28 bytes come from block 2,
    // not from bytes 100 to 127 of the stream.
    TEST(ChaChaTests, SecondCallStartsAtTheThirdBlock)
    {
        State whole(RfcKey, 0, 0, 3, 4);
        const std::vector<uint8_t> stream = Keystream(whole, 192, 20);
        State split(RfcKey, 0, 0, 3, 4);
        // Called only to move the counter from 0 to 2; the bytes themselves are not needed.
        Keystream(split, 100, 20);
        const std::vector<uint8_t> next = Keystream(split, 28, 20);
        EXPECT_TRUE(std::equal(next.begin(), next.end(), stream.begin() + 128));
        // The 28 bytes took block 2, so the next free one is 3.
        EXPECT_EQ(3u, split.Counter());
    }

    TEST(ChaChaTests, EncipheringTwiceRestoresTheData)
    {
        std::vector<uint8_t> data(1000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 3);
        const std::vector<uint8_t> original = data;
        // Deciphering puts the original back, so the second round count starts from the same data
        // as the first.
        for (uint64_t rounds : {uint64_t{8}, uint64_t{20}})
        {
            State first(RfcKey, 42, 0, 9, 9);
            // Starting at byte 1 makes the data unaligned and leaves byte 0 outside the range.
            core::ChaChaBlocks(first.words, data.data() + 1, 999, rounds);
            EXPECT_NE(original, data);
            // A fresh state with the same counter is needed: 999 bytes moved the first one 16
            // blocks on, from 42 to 58, where the stream is a different one.
            State second(RfcKey, 42, 0, 9, 9);
            core::ChaChaBlocks(second.words, data.data() + 1, 999, rounds);
            EXPECT_EQ(original, data) << rounds;
        }
    }

    // Both vector forms against the published quarter-round computed word by
    // word, for every round count the routine allows and for unaligned data
    // of every partial-block length.
    TEST(ChaChaTests, VectorFormsMatchTheDefinition)
    {
        // The shuffle form is called directly below, and on a processor without SSSE3 its
        // instructions would fault.
        const bool shuffles = core::detail::ProcessorHasSsse3();
        for (uint64_t rounds : {uint64_t{2}, uint64_t{8}, uint64_t{12}, uint64_t{20}})
        {
            for (size_t length : {size_t{1}, size_t{17}, size_t{64}, size_t{127}, size_t{200}, size_t{256}})
            {
                std::vector<uint8_t> pattern(length + 1);
                for (size_t i = 0; i < pattern.size(); ++i)
                    pattern[i] = static_cast<uint8_t>(i * 31 + rounds);

                // The low counter word is two blocks short of wrapping, so the 200- and 256-byte
                // cases, at four blocks each, carry into the high word in the middle of a call.
                State reference(RfcKey, 0xFFFFFFFE, 0x12345678, 0x9ABCDEF0, 0x0F1E2D3C);
                std::vector<uint8_t> expected = pattern;
                ReferenceBlocks(reference.words, expected.data() + 1, length, rounds);

                State sse2 = State(RfcKey, 0xFFFFFFFE, 0x12345678, 0x9ABCDEF0, 0x0F1E2D3C);
                std::vector<uint8_t> viaShifts = pattern;
                core::detail::ChaChaBlocksSse2(sse2.words, viaShifts.data() + 1, length, rounds);
                EXPECT_EQ(expected, viaShifts) << rounds << " rounds, " << length << " bytes";
                EXPECT_EQ(reference.Counter(), sse2.Counter());

                State chosen = State(RfcKey, 0xFFFFFFFE, 0x12345678, 0x9ABCDEF0, 0x0F1E2D3C);
                std::vector<uint8_t> viaChoice = pattern;
                // The public entry is compared as well, whichever form it picks on this processor.
                core::ChaChaBlocks(chosen.words, viaChoice.data() + 1, length, rounds);
                EXPECT_EQ(expected, viaChoice) << rounds << " rounds, " << length << " bytes";

                if (shuffles)
                {
                    State ssse3 = State(RfcKey, 0xFFFFFFFE, 0x12345678, 0x9ABCDEF0, 0x0F1E2D3C);
                    std::vector<uint8_t> viaShuffles = pattern;
                    core::detail::ChaChaBlocksSsse3(ssse3.words, viaShuffles.data() + 1, length, rounds);
                    EXPECT_EQ(expected, viaShuffles) << rounds << " rounds, " << length << " bytes";
                    EXPECT_EQ(reference.Counter(), ssse3.Counter());
                }
            }
        }
    }
}
}
