// SHA digests, HMAC, HKDF and PBKDF2 against the published examples (FIPS
// 180-4, RFC 2202, RFC 4231, RFC 5869, RFC 6070), against mbedTLS as a second
// oracle at every padding boundary, and the contexts' copy-and-continue rules.

#include "CryptoTestSupport.h"

#include "browser/crypto/HMAC.h"
#include "browser/crypto/SHA.h"

#include "core/tests/TestSupport.h"

#include <mbedtls/md.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace digest_tests
{
using namespace crypto_test;
namespace crypto = browser::crypto;

namespace
{
    // The digest under test, from a single ComputeDigest call, as lower-case hex. An empty vector
    // may hand over a null pointer with length 0.
    std::string Digest(int32_t hash, const Bytes& data)
    {
        return ToHex(crypto::ComputeDigest(hash, data.data(), data.size()));
    }

    // Matches the hash index to mbedTLS's type. The default branch takes SHA-512, so any index
    // without a case of its own is compared with SHA-512.
    mbedtls_md_type_t OracleType(int32_t hash)
    {
        switch (hash)
        {
        case crypto::HashSha1: return MBEDTLS_MD_SHA1;
        case crypto::HashSha256: return MBEDTLS_MD_SHA256;
        case crypto::HashSha384: return MBEDTLS_MD_SHA384;
        default: return MBEDTLS_MD_SHA512;
        }
    }

    std::string OracleDigest(int32_t hash, const Bytes& data)
    {
        // 64 bytes is the SHA-512 digest, the longest of the four. Shorter ones fill only the
        // front, and the size mbedTLS reports decides how much is turned into hex.
        uint8_t out[64];
        const mbedtls_md_info_t* info = mbedtls_md_info_from_type(OracleType(hash));
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // does not compile in a function that returns a string.
        EXPECT_EQ(mbedtls_md(info, data.data(), data.size(), out), 0);
        return ToHex(out, mbedtls_md_get_size(info));
    }

    // The HMAC counterpart of OracleDigest. The key goes in at its full length, so mbedTLS does
    // its own padding or hashing of it and shares no step with the code under test.
    std::string OracleHmac(int32_t hash, const Bytes& key, const Bytes& data)
    {
        uint8_t out[64];
        const mbedtls_md_info_t* info = mbedtls_md_info_from_type(OracleType(hash));
        EXPECT_EQ(mbedtls_md_hmac(info, key.data(), key.size(), data.data(), data.size(), out), 0);
        return ToHex(out, mbedtls_md_get_size(info));
    }

    // Test data that depends only on the seed, so a failing length can be run again with the same
    // bytes. Each byte is the low eight bits of one draw.
    Bytes Seeded(size_t length, uint64_t seed)
    {
        core::test::SeededRandom random{seed};
        Bytes out(length);
        for (uint8_t& b : out)
            b = uint8_t(random.Next());
        return out;
    }
}

struct PublishedCase
{
    int32_t hash;
    std::string message;
    const char* digest;
};

std::vector<PublishedCase> PublishedDigests()
{
    using Case = PublishedCase;
    // 56 bytes: with the 0x80 byte and the 8-byte length that makes 65, one more than a 64-byte
    // block, so the padding needs a second block.
    const std::string twoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The same for the 128-byte block: 112 bytes, 0x80 and a 16-byte length make 129.
    const std::string twoBlock512 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmn"
                                    "opqrlmnopqrsmnopqrstnopqrstu";
    const Case cases[] = {
        {crypto::HashSha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {crypto::HashSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {crypto::HashSha1, twoBlock, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {crypto::HashSha1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {crypto::HashSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {crypto::HashSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {crypto::HashSha256, twoBlock, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {crypto::HashSha384, "",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {crypto::HashSha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {crypto::HashSha384, twoBlock512,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {crypto::HashSha512, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd"
         "47417a81a538327af927da3e"},
        {crypto::HashSha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
         "643ce80e2a9ac94fa54ca49f"},
        {crypto::HashSha512, twoBlock512,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329ee"
         "b6dd26545e96e55b874be909"},
    };
    return std::vector<Case>(std::begin(cases), std::end(cases));
}

TEST(Sha, PublishedDigests)
{
    // The failure text gives the size and not the message, as one of the messages is a million
    // bytes long.
    for (const PublishedCase& c : PublishedDigests())
        EXPECT_EQ(Digest(c.hash, FromText(c.message)), c.digest) << c.hash << ": " << c.message.size() << " bytes";
}

TEST(Sha, PaddingBoundariesAgreeWithMbedTls)
{
    // 55/56 and 111/112 bytes of fill are where the length spills into a second block.
    for (int32_t hash = 0; hash < 4; ++hash)
        for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 111, 112, 113, 127, 128, 129, 1000, 4097})
        {
            // The seed changes with the length, so the messages are not just prefixes of one
            // another.
            const Bytes data = Seeded(length, 0x9e3779b97f4a7c15ull + length);
            EXPECT_EQ(Digest(hash, data), OracleDigest(hash, data)) << hash << ": " << length << " bytes";
        }
}

// SHA-1 and SHA-256 on the processor's SHA instructions and in portable code give the same
// digests at every length around the block and padding boundaries, fed whole and in uneven
// pieces (on a processor without the instructions both runs take the portable form).
TEST(Sha, InstructionAndPortableFormsAgree)
{
    std::printf("The processor %s the SHA instructions\n",
                crypto::ProcessorHasShaInstructions() ? "has" : "does not have");
    core::test::SeededRandom random{0x5A17u};
    Bytes data(1100);
    for (uint8_t& b : data)
        b = uint8_t(random.Next());
    // Each length up to 200 is tried, which passes three 64-byte block ends, then every 37th: 237,
    // 274 and so on to 1088.
    for (int32_t hash : {crypto::HashSha1, crypto::HashSha256})
        for (size_t length = 0; length <= data.size(); length += length < 200 ? 1 : 37)
        {
            const Bytes part(data.begin(), data.begin() + length);
            // The portable digest is taken first as the reference. The switch is turned back
            // before the first ASSERT, since a failing ASSERT leaves the test at once and would
            // otherwise leave the portable form selected.
            crypto::detail::UseSoftwareSha(true);
            const std::string portable = Digest(hash, part);
            crypto::detail::UseSoftwareSha(false);
            ASSERT_EQ(Digest(hash, part), portable) << "hash " << hash << ", " << length << " bytes";
            // Agreement between the two forms would not show an error they share, so the result is
            // also held against mbedTLS.
            ASSERT_EQ(Digest(hash, part), OracleDigest(hash, part)) << "hash " << hash << ", " << length << " bytes";
            // The same bytes in pieces of 1, 7 and 61 bytes through one context.
            crypto::Sha1Context sha1;
            crypto::Sha256Context sha256;
            sha1.Init();
            sha256.Init();
            size_t at = 0;
            for (size_t piece = 0; at < length; ++piece)
            {
                // The last piece is cut to what is left. For 100 bytes the pieces are 1, 7, 61, 1,
                // 7 and 23. A round of three is 69 bytes, so the pieces meet the 64-byte blocks at
                // shifting offsets.
                const size_t take = std::min(length - at, piece % 3 == 0 ? size_t(1) : piece % 3 == 1 ? size_t(7) : size_t(61));
                sha1.Update(part.data() + at, take);
                sha256.Update(part.data() + at, take);
                at += take;
            }
            // Both contexts were fed, but only the one for the current hash is finished. The
            // buffer fits the longer digest, and DigestSize picks the 20 or 32 bytes to compare.
            uint8_t out[32];
            if (hash == crypto::HashSha1)
                sha1.Final(out);
            else
                sha256.Final(out);
            ASSERT_EQ(ToHex(Bytes(out, out + crypto::DigestSize(hash))), portable) << "in pieces, " << length << " bytes";
        }
    crypto::detail::UseSoftwareSha(false);
}

// SHA-384 and SHA-512 in each vector form agree with the portable form: on the published
// digests, at every length from 0 to 1,000 bytes (every fill of the last block, runs of one to
// seven blocks), on an even and an odd run of 16 KiB and more, and fed in uneven pieces, which
// sends single blocks through the context's buffer between runs from the input.
TEST(Sha, Sha512FormsAgree)
{
    namespace detail = crypto::detail;
    struct FormCase
    {
        detail::Sha512Form form;
        const char* name;
    };
    const FormCase forms[] = {{detail::Sha512Form::Vector128, "SSE2"}, {detail::Sha512Form::Avx2, "AVX2"}};
    // One buffer serves all lengths, each test message being a prefix of it, so it must be as long
    // as the largest entry in lengths.
    const Bytes data = Seeded(16384 + 129, 0x512);
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 1000; ++length)
        lengths.push_back(length);
    // With 128-byte blocks these are 128 blocks, 129 blocks, and 129 blocks with one byte over.
    for (size_t length : {size_t(16384), size_t(16384 + 128), size_t(16384 + 129)})
        lengths.push_back(length);

    // The portable form's digests, checked against mbedTLS, are what the others must give.
    ASSERT_TRUE(detail::UseSha512Form(detail::Sha512Form::Portable));
    // Index 0 holds SHA-384 and index 1 SHA-512, with one entry per element of lengths in the same
    // order. HashSha384 + h relies on HashSha512 being the next value.
    std::vector<std::string> expected[2];
    for (size_t length : lengths)
        for (int h = 0; h < 2; ++h)
        {
            const Bytes part(data.begin(), data.begin() + length);
            expected[h].push_back(Digest(crypto::HashSha384 + h, part));
            // mbedTLS checks a sample: the multiples of 61 up to 976 and the three long runs.
            // Since 61 is odd, those 17 multiples each leave a different fill in the last 128-byte
            // block.
            if (length % 61 == 0 || length > 1000)
            {
                ASSERT_EQ(expected[h].back(), OracleDigest(crypto::HashSha384 + h, part)) << length << " bytes";
            }
        }

    for (const FormCase& f : forms)
    {
        // A form the processor lacks is reported and skipped, so the test can pass there without
        // having compared it.
        if (!detail::UseSha512Form(f.form))
        {
            std::printf("The processor lacks the %s form of SHA-512: not compared\n", f.name);
            continue;
        }
        for (const PublishedCase& c : PublishedDigests())
        {
            // The form chosen here concerns only the two 128-byte-block hashes, so the SHA-1 and
            // SHA-256 rows are left out.
            if (c.hash >= crypto::HashSha384)
            {
                EXPECT_EQ(Digest(c.hash, FromText(c.message)), c.digest) << f.name << ", " << c.message.size() << " bytes";
            }
        }
        for (size_t i = 0; i < lengths.size(); ++i)
        {
            const Bytes part(data.begin(), data.begin() + lengths[i]);
            for (int h = 0; h < 2; ++h)
                ASSERT_EQ(Digest(crypto::HashSha384 + h, part), expected[h][i]) << f.name << ", " << lengths[i] << " bytes";
        }
        // Pieces of 1, 200 and 333 bytes: runs of one and two blocks straight from the input, with
        // the buffer filled and emptied between them.
        for (size_t i = 0; i < lengths.size(); i += 97)
        {
            crypto::Sha512Context context;
            context.Init();
            const size_t length = lengths[i];
            size_t at = 0;
            for (size_t piece = 0; at < length; ++piece)
            {
                // In 128-byte blocks, the first piece leaves 1 byte over. The 200 bytes bring the
                // total to 201, one block and 73 over. Of the 333, 55 complete that block, two
                // whole blocks follow and 22 are left. The step of 97 stops at index 970, so the
                // long runs are not fed in pieces.
                const size_t take = std::min(length - at, piece % 3 == 0 ? size_t(1) : piece % 3 == 1 ? size_t(200) : size_t(333));
                context.Update(data.data() + at, take);
                at += take;
            }
            uint8_t out[64];
            context.Final(out);
            // Init sets the context up for SHA-512, hence index 1 of the expected digests.
            EXPECT_EQ(ToHex(out, 64), expected[1][i]) << f.name << " in pieces, " << length << " bytes";
        }
    }
    // The chosen form outlasts this test, so the startup form is selected again for the tests that
    // run after it.
    detail::UseSha512Form(detail::Sha512StartupForm());
}

TEST(Sha, PiecesFinalTwiceAndContinue)
{
    const Bytes data = Seeded(777, 7);
    const std::string whole = Digest(crypto::HashSha256, data);

    crypto::Sha256Context pieces;
    pieces.Init();
    size_t offset = 0;
    // The steps run 1, 14, 27, 40 up to 105, then 21, 34 and on. After the first they stay between
    // 13 and 109, so the loop always advances and pieces both shorter and longer than a block
    // occur.
    for (size_t step = 1; offset < data.size(); step = step % 97 + 13)
    {
        const size_t take = std::min(step, data.size() - offset);
        pieces.Update(data.data() + offset, take);
        offset += take;
    }
    uint8_t out[32];
    pieces.Final(out);
    EXPECT_EQ(ToHex(out, 32), whole);
    // Final has to leave the running state alone. If padding were written into it, this second
    // digest would differ from the first.
    pieces.Final(out);
    EXPECT_EQ(ToHex(out, 32), whole) << "a second Final gives the same digest";

    // Final, more data, Final: the digest of the whole message.
    crypto::Sha512Context context;
    // SHA-384 runs on the SHA-512 context with its own starting values, and the caller passes the
    // 48-byte length to Final.
    context.Init384();
    // 300 bytes are two 128-byte blocks and 44 bytes waiting in the buffer. Those 44 must survive
    // the first Final for the continued digest to come out right.
    context.Update(data.data(), 300);
    uint8_t part[48];
    context.Final(part, 48);
    EXPECT_EQ(ToHex(part, 48), Digest(crypto::HashSha384, Bytes(data.begin(), data.begin() + 300)));
    context.Update(data.data() + 300, data.size() - 300);
    context.Final(part, 48);
    EXPECT_EQ(ToHex(part, 48), Digest(crypto::HashSha384, data));

    crypto::Sha1Context sha1;
    sha1.Init();
    // Here the first Final falls exactly on a block end, with nothing waiting in the buffer. Its
    // digest is overwritten unchecked, since only its effect on the continued message matters.
    sha1.Update(data.data(), 64);
    uint8_t first[20];
    sha1.Final(first);
    sha1.Update(data.data() + 64, data.size() - 64);
    sha1.Final(first);
    EXPECT_EQ(ToHex(first, 20), Digest(crypto::HashSha1, data));
}

TEST(Sha, IndexAboveThreeIsSha512)
{
    const Bytes data = FromText("abc");
    EXPECT_EQ(Digest(4, data), Digest(crypto::HashSha512, data));
    EXPECT_EQ(Digest(100, data), Digest(crypto::HashSha512, data));
    // No data at all, as a null pointer and length 0, must still give a full 64-byte digest.
    EXPECT_EQ(crypto::ComputeDigest(7, nullptr, 0).Count(), 64u);
}

TEST(Hmac, PublishedValues)
{
    struct Case
    {
        int32_t hash;
        Bytes key;
        Bytes data;
        const char* mac;
    };
    const Bytes key131(131, 0xaa);
    const Bytes big = FromText("Test Using Larger Than Block-Size Key - Hash Key First");
    // Keys of 4 and 20 bytes are shorter than a block and get filled up with zeros, while those of
    // 80 and 131 bytes are longer than their hash's block and are hashed first, so both ways of
    // preparing a key are covered.
    const Case cases[] = {
        // RFC 2202
        {crypto::HashSha1, Bytes(20, 0x0b), FromText("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {crypto::HashSha1, FromText("Jefe"), FromText("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {crypto::HashSha1, Bytes(80, 0xaa), big, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        // RFC 4231 test cases 1, 2 and 6 (a 131-byte key)
        {crypto::HashSha256, Bytes(20, 0x0b), FromText("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {crypto::HashSha384, Bytes(20, 0x0b), FromText("Hi There"),
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {crypto::HashSha512, Bytes(20, 0x0b), FromText("Hi There"),
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914ee"
         "b61f1702e696c203a126854"},
        {crypto::HashSha256, FromText("Jefe"), FromText("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {crypto::HashSha256, key131, big, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {crypto::HashSha384, key131, big,
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {crypto::HashSha512, key131, big,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f"
         "63f0aec8b915a985d786598"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(crypto::ComputeHmac(c.hash, c.key.data(), c.key.size(), c.data.data(), c.data.size())),
                  c.mac)
            << c.hash << " with a key of " << c.key.size() << " bytes";
}

TEST(Hmac, KeyLengthsAroundTheBlockAgreeWithMbedTls)
{
    const Bytes data = Seeded(200, 3);
    for (int32_t hash = 0; hash < 4; ++hash)
    {
        // Indices 0 and 1 are taken as the hashes with 64-byte blocks and 2 and 3 as those with
        // 128. For 64 the key lengths are 0, 1, 63, 64, 65 and 192: a key of exactly one block is
        // used as it stands, and one byte more makes it hashed.
        const size_t block = hash < 2 ? 64 : 128;
        for (size_t keyLength : {size_t(0), size_t(1), block - 1, block, block + 1, 3 * block})
        {
            const Bytes key = Seeded(keyLength, 11 + keyLength);
            EXPECT_EQ(ToHex(crypto::ComputeHmac(hash, key.data(), key.size(), data.data(), data.size())),
                      OracleHmac(hash, key, data))
                << hash << " with a key of " << keyLength << " bytes";
        }
        // An empty key is a block of zeros.
        const Bytes zeros(block, 0);
        // HMAC fills a short key with zeros to the block length, so no key and a block of zeros
        // must give the same MAC.
        EXPECT_EQ(ToHex(crypto::ComputeHmac(hash, nullptr, 0, data.data(), data.size())),
                  ToHex(crypto::ComputeHmac(hash, zeros.data(), zeros.size(), data.data(), data.size())));
    }
}

TEST(Hmac, KeyedContextIsReusableAndCountsTheCounter)
{
    const Bytes key = Seeded(40, 5), data = Seeded(90, 6);
    crypto::HmacSha256 keyed;
    keyed.Init(key.data(), key.size());
    uint8_t first[32], second[32], counted[32];
    keyed.Mac(data.data(), data.size(), first);
    // The same message again without another Init: the MAC matches only if the first call left the
    // keyed state as it was.
    keyed.Mac(data.data(), data.size(), second);
    EXPECT_EQ(ToHex(first, 32), ToHex(second, 32));
    // The four bytes are not all alike, so a reversed order would change the MAC.
    const uint8_t counter[4] = {0, 0, 1, 2};
    keyed.MacWithCounter(data.data(), data.size(), counter, counted);
    Bytes joined = data;
    joined.insert(joined.end(), counter, counter + 4);
    // The expected value is the plain HMAC of the 90 data bytes followed by the 4 counter bytes,
    // in the order given.
    EXPECT_EQ(ToHex(counted, 32), OracleHmac(crypto::HashSha256, key, joined));
}

// A key set up once serves message after message with each hash: the kept midstates are not
// disturbed by a MAC, and keys longer than the block are hashed first (RFC 4231 test case 7,
// whose 131-byte key is longer than both block sizes; its data spans several blocks).
TEST(Hmac, KeptKeyServesManyMessages)
{
    const Bytes key131(131, 0xaa), key20(20, 0x0b);
    const Bytes case7 = FromText("This is a test using a larger than block-size key and a larger than block-size data. "
                                 "The key needs to be hashed before being used by the HMAC algorithm.");
    struct Published
    {
        int32_t hash;
        const char* mac;
    };
    const Published published[] = {
        {crypto::HashSha256, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {crypto::HashSha384,
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
        {crypto::HashSha512,
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de"
         "0446065c97440fa8c6a58"},
    };
    // The first message comes back at the end, after a short, an empty and a 1000-byte one, so a
    // state altered on the way would show up in the last MAC.
    const Bytes messages[] = {case7, FromText("Hi There"), Bytes(), Seeded(1000, 21), case7};
    for (int32_t hash = 0; hash < 4; ++hash)
        for (const Bytes* key : {&key20, &key131})
        {
            // A new object for each hash and key, which must report itself unset until Init has
            // run.
            crypto::HmacKey kept;
            EXPECT_FALSE(kept.IsSet());
            kept.Init(hash, key->data(), key->size());
            ASSERT_TRUE(kept.IsSet());
            EXPECT_EQ(kept.MacSize(), crypto::DigestSize(hash));
            for (const Bytes& message : messages)
                EXPECT_EQ(ToHex(kept.Mac(message.data(), message.size())), OracleHmac(hash, *key, message))
                    << hash << " with a key of " << key->size() << " bytes, " << message.size() << " bytes of data";
            // The published MACs belong to the 131-byte key only. Comparing addresses is enough,
            // as the loop walks pointers to these two vectors.
            if (key != &key131)
                continue;
            // SHA-1 has no row in this table, so for it the loop compares nothing and the mbedTLS
            // check above stands alone.
            for (const Published& p : published)
            {
                if (p.hash == hash)
                {
                    EXPECT_EQ(ToHex(kept.Mac(case7.data(), case7.size())), p.mac) << hash;
                }
            }
        }
}

TEST(Hkdf, PublishedOutputs)
{
    core::Array<uint8_t> out;
    // RFC 5869 A.1, A.3 (empty salt and info) and A.4 (SHA-1).
    const Bytes ikm(22, 0x0b);
    const Bytes salt = FromHex("000102030405060708090a0b0c"), info = FromHex("f0f1f2f3f4f5f6f7f8f9");
    // 42 bytes take two SHA-256 blocks, 32 and 10 bytes, so the chaining from one block to the
    // next is covered too. With SHA-1 below it takes three: 20, 20 and 2.
    crypto::HkdfSha256(ikm.data(), ikm.size(), salt.data(), salt.size(), info.data(), info.size(), 42, out);
    EXPECT_EQ(ToHex(out),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // The array still holds the previous output. The comparison covers its whole length, so the
    // call must replace the contents and not append to them.
    crypto::HkdfSha256(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, 42, out);
    EXPECT_EQ(ToHex(out),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    const Bytes ikm11(11, 0x0b);
    crypto::HkdfSha1(ikm11.data(), ikm11.size(), salt.data(), salt.size(), info.data(), info.size(), 42, out);
    EXPECT_EQ(ToHex(out),
              "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896");
}

TEST(Hkdf, EmptySaltLengthsAndTheLargestOutput)
{
    // 48 zeros, the digest length of SHA-384, which HKDF uses as the salt when none is given.
    const Bytes ikm = Seeded(30, 8), info = Seeded(9, 9), zeros(48, 0);
    core::Array<uint8_t> a, b;
    crypto::HkdfSha384(ikm.data(), ikm.size(), nullptr, 0, info.data(), info.size(), 100, a);
    crypto::HkdfSha384(ikm.data(), ikm.size(), zeros.data(), zeros.size(), info.data(), info.size(), 100, b);
    EXPECT_EQ(ToHex(a), ToHex(b)) << "an empty salt is a digest's length of zeros";

    // A length that is not a multiple of the digest uses the first bytes of the last block.
    crypto::HkdfSha384(ikm.data(), ikm.size(), nullptr, 0, info.data(), info.size(), 70, b);
    // 70 bytes are one 48-byte block and 22 bytes of the next. The requested length does not enter
    // the computation, so they equal the first 70 of the 100 bytes, which is 140 hex digits.
    EXPECT_EQ(ToHex(b), ToHex(a).substr(0, 140));

    // HKDF numbers its blocks with a single byte starting at 1, so 255 digests, here 16320 bytes,
    // is the most it can give.
    crypto::HkdfSha512(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, 255 * 64, a);
    EXPECT_EQ(a.Count(), 255u * 64);
    // Asking for 0 bytes must empty the array, which still holds the 16320 bytes from the call
    // before.
    crypto::HkdfSha512(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, 0, a);
    EXPECT_EQ(a.Count(), 0u);
}

TEST(Pbkdf2, PublishedOutputs)
{
    // RFC 6070.
    struct Case
    {
        // std::string with an explicit length keeps the zero bytes in the last case. Built from
        // the literal alone, the password would end at "pass" and the salt at "sa".
        std::string password, salt;
        uint32_t iterations;
        // 20 bytes is one SHA-1 block, 25 needs 5 bytes of a second, and 16 cuts the first one
        // short.
        uint64_t length;
        const char* dk;
    };
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases)
    {
        core::Array<uint8_t> out;
        crypto::Pbkdf2Sha1(out, c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.iterations,
                           c.length);
        EXPECT_EQ(ToHex(out), c.dk) << c.iterations << " iterations";
    }
}

TEST(Pbkdf2, OneIterationIsTheFirstMacBlock)
{
    const Bytes password = Seeded(12, 12), salt = Seeded(16, 13);
    core::Array<uint8_t> out, zero;
    // 64 bytes is exactly one SHA-512 block, and with one iteration there is nothing to XOR into
    // it, so the output is a single HMAC that mbedTLS can confirm.
    crypto::Pbkdf2Sha512(out, password.data(), password.size(), salt.data(), salt.size(), 1, 64);
    Bytes block = salt;
    // PBKDF2 appends the block number to the salt as four big-endian bytes, counting from 1.
    block.insert(block.end(), {0, 0, 0, 1});
    EXPECT_EQ(ToHex(out), OracleHmac(crypto::HashSha512, password, block));
    crypto::Pbkdf2Sha512(zero, password.data(), password.size(), salt.data(), salt.size(), 0, 64);
    EXPECT_EQ(ToHex(zero), ToHex(out)) << "0 iterations count as 1";
    // A length of 0 must leave out empty, although it held 64 bytes before the call.
    crypto::Pbkdf2Sha256(out, password.data(), password.size(), salt.data(), salt.size(), 3, 0);
    EXPECT_EQ(out.Count(), 0u);
}
}
