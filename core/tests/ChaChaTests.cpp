#include "core/ChaCha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    std::vector<uint8_t> FromHex(const char* hex)
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
        {
            auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
            bytes.push_back(static_cast<uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
        }
        return bytes;
    }

    uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

    struct alignas(16) State
    {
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

        uint64_t Counter() const { return words[12] | (static_cast<uint64_t>(words[13]) << 32); }
    };

    std::vector<uint8_t> Keystream(State& state, size_t length, uint32_t rounds)
    {
        std::vector<uint8_t> bytes(length, 0);
        core::ChaChaBlocks(state.words, bytes.data(), length, rounds);
        return bytes;
    }

    const std::vector<uint8_t> RfcKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

    // The ChaCha20 block function test: counter 1, nonce 00:00:00:09:00:00:00:4a:00:00:00:00
    // (in this layout the nonce's first word is the counter's high word).
    TEST(ChaChaTests, PublishedBlockWithTwentyRounds)
    {
        State state(RfcKey, 1, 0x09000000, 0x4a000000, 0);
        const std::vector<uint8_t> expected = FromHex(
            "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
            "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
        EXPECT_EQ(expected, Keystream(state, 64, 20));
        EXPECT_EQ(2u, state.words[12]);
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
        for (size_t first : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{127}})
        {
            State whole(RfcKey, 7, 0, 1, 2);
            const std::vector<uint8_t> stream = Keystream(whole, 64 * 5, 8);

            State split(RfcKey, 7, 0, 1, 2);
            const std::vector<uint8_t> a = Keystream(split, first, 8);
            const uint64_t blocks = (first + 63) / 64;
            EXPECT_EQ(7 + blocks, split.Counter()) << first;
            const std::vector<uint8_t> b = Keystream(split, 100, 8);

            EXPECT_TRUE(std::equal(a.begin(), a.end(), stream.begin())) << first;
            EXPECT_TRUE(std::equal(b.begin(), b.end(), stream.begin() + static_cast<ptrdiff_t>(64 * blocks))) << first;
        }
    }

    TEST(ChaChaTests, CounterWrapsWithoutTouchingTheNonce)
    {
        State wrapping(RfcKey, 0xFFFFFFFF, 0xFFFFFFFF, 0x11111111, 0x22222222);
        const std::vector<uint8_t> stream = Keystream(wrapping, 128, 20);
        EXPECT_EQ(1u, wrapping.Counter());
        EXPECT_EQ(0x11111111u, wrapping.words[14]);
        EXPECT_EQ(0x22222222u, wrapping.words[15]);

        State last(RfcKey, 0xFFFFFFFF, 0xFFFFFFFF, 0x11111111, 0x22222222);
        State zero(RfcKey, 0, 0, 0x11111111, 0x22222222);
        std::vector<uint8_t> expected = Keystream(last, 64, 20);
        const std::vector<uint8_t> second = Keystream(zero, 64, 20);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(expected, stream);
    }

    TEST(ChaChaTests, XorsIntoWhatTheBufferHolds)
    {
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
}
