// SHA-1 against the FIPS 180 examples, fed whole and in pieces.

#include "browser/crypto/SHA1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
    // Taking the digest as an array reference keeps its length in the type, so a buffer of any
    // other size does not compile. Each byte becomes two lower-case digits, which is the form the
    // expected strings use.
    std::string Hex(const uint8_t (&digest)[browser::crypto::SHA1::DigestSize])
    {
        std::string out;
        // Two digits and the terminating zero that snprintf writes.
        char pair[3];
        for (uint8_t byte : digest)
        {
            std::snprintf(pair, sizeof(pair), "%02x", byte);
            out += pair;
        }
        return out;
    }
}

TEST(SHA1, KnownDigests)
{
    struct Case
    {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
    {
        browser::crypto::SHA1 whole;
        whole.Update(c.message.data(), c.message.size());
        uint8_t digest[browser::crypto::SHA1::DigestSize];
        whole.Finish(digest);
        EXPECT_EQ(Hex(digest), c.digest) << c.message.size() << " bytes";

        // Pieces of awkward sizes give the same digest.
        browser::crypto::SHA1 pieces;
        size_t offset = 0;
        // The steps run 1, 14, 27 and so on up to 105, then 105 % 97 + 13 = 21, so the cuts fall
        // at shifting places within the 64-byte blocks. For the empty message the loop does not
        // run, and Finish is called with no Update before it.
        for (size_t step = 1; offset < c.message.size(); step = step % 97 + 13)
        {
            const size_t take = std::min(step, c.message.size() - offset);
            pieces.Update(c.message.data() + offset, take);
            offset += take;
        }
        pieces.Finish(digest);
        EXPECT_EQ(Hex(digest), c.digest) << c.message.size() << " bytes in pieces";
    }
}

TEST(SHA1, PaddingEdgesAgreeWithPieces)
{
    // Padding needs one marker byte and an eight-byte length. With 55 bytes that just fills a
    // 64-byte block; 56 spills into a second. 119 and 120 are the same edge one block later.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u})
    {
        const std::string message(length, 'q');
        browser::crypto::SHA1 whole;
        whole.Update(message.data(), message.size());
        uint8_t first[browser::crypto::SHA1::DigestSize];
        whole.Finish(first);
        browser::crypto::SHA1 bytewise;
        for (char c : message)
            bytewise.Update(&c, 1);
        uint8_t second[browser::crypto::SHA1::DigestSize];
        bytewise.Finish(second);
        EXPECT_EQ(Hex(first), Hex(second)) << length;
        // Finish leaves the object ready for a new message.
        whole.Update("abc", 3);
        whole.Finish(first);
        EXPECT_EQ(Hex(first), "a9993e364706816aba3e25717850c26c9cd0d89d");
    }
}
