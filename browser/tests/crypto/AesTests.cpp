// AES and its modes against the published examples (FIPS 197 appendix C,
// RFC 3394 section 4, the test cases of the GCM paper) and the edge cases
// of padding, counter widths, key wrap lengths and tags. Every test runs twice:
// on the processor's AES instructions and on the software form.

#include "CryptoTestSupport.h"

#include "browser/crypto/AES.h"

#include <mbedtls/gcm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace aes_tests
{
using namespace crypto_test;
namespace crypto = browser::crypto;

// Every case through each form the cipher can take: the 256-bit instructions where a mode has them,
// the 128-bit ones alone, and the software steps.
enum class AesForm { Wide, Narrow, Software };

// Applies the form under test through two switches that outlive the test object, so what SetUp
// turns on has to be undone in TearDown. A form the processor lacks is skipped; the software form
// has no such condition.
class Aes : public ::testing::TestWithParam<AesForm>
{
protected:
    // The skips return before the switches are touched. Narrow needs the AES instructions just as
    // Wide does, and from there differs from it by UseNarrowAes alone.
    void SetUp() override
    {
        if (GetParam() != AesForm::Software && !crypto::ProcessorHasAesInstructions())
            GTEST_SKIP() << "this processor has no AES instructions";
        if (GetParam() == AesForm::Wide && !crypto::detail::HasWideAes())
            GTEST_SKIP() << "this processor has no 256-bit AES instructions";
        crypto::detail::UseSoftwareAes(GetParam() == AesForm::Software);
        crypto::detail::UseNarrowAes(GetParam() == AesForm::Narrow);
    }
    // GoogleTest calls this even after a skip or a fatal failure, so both switches are off again
    // for the next test. The plain AesForms tests rely on that, as they take the instruction form
    // for their starting point.
    void TearDown() override
    {
        crypto::detail::UseSoftwareAes(false);
        crypto::detail::UseNarrowAes(false);
    }
};

// Encrypts one 16-byte block with no mode around it, on a copy and with a key schedule built
// afresh, so it follows the form switched on at the time of the call. The counter tests use it as
// their reference: encrypting a counter block gives the key stream for that block.
std::string Ecb(const Bytes& key, const Bytes& block)
{
    crypto::AesCipher cipher;
    cipher.SetUp(key.data(), key.size());
    Bytes b = block;
    cipher.EncryptBlock(b.data());
    return ToHex(b);
}

Bytes Counter(const char* hex) { return FromHex(hex); }

// bits is the width of the counter at the low end of the 16-byte block; what lies above it stays
// fixed. A refusal counts as a test failure here, so the test of refusals calls AesCtrCrypt
// directly.
std::string Ctr(const Bytes& key, const Bytes& counter, uint32_t bits, const Bytes& data)
{
    core::Array<uint8_t> out;
    EXPECT_TRUE(crypto::AesCtrCrypt(ToArray(key), counter.data(), bits, data.data(), data.size(), out));
    return ToHex(out);
}

INSTANTIATE_TEST_SUITE_P(Forms, Aes, ::testing::Values(AesForm::Wide, AesForm::Narrow, AesForm::Software),
                         [](const ::testing::TestParamInfo<AesForm>& info) {
                             // These become the last part of the test names, as in
                             // Forms/Aes.KeyWrapRfc3394/Software, so they must differ from each
                             // other and hold nothing but letters, digits or underscores.
                             return info.param == AesForm::Wide     ? "WideInstructions"
                                    : info.param == AesForm::Narrow ? "Instructions"
                                                                    : "Software";
                         });

TEST_P(Aes, Fips197Examples)
{
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    const struct
    {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases)
    {
        const Bytes key = FromHex(c.key);
        crypto::AesCipher cipher;
        cipher.SetUp(key.data(), key.size());
        Bytes block = plain;
        cipher.EncryptBlock(block.data());
        EXPECT_EQ(ToHex(block), c.cipher) << key.size() << "-byte key";
        // One SetUp serves both directions: the same cipher turns the block it has just encrypted
        // back in place.
        cipher.DecryptBlock(block.data());
        EXPECT_EQ(ToHex(block), ToHex(plain)) << key.size() << "-byte key";
    }
}

// Compares two forms within one test, so it flips the switch itself; the fixture would hold one
// form for the whole body.
TEST(AesForms, InstructionsAndSoftwareAgree)
{
    if (!crypto::ProcessorHasAesInstructions())
        GTEST_SKIP() << "this processor has no AES instructions";
    Bytes block(16);
    for (size_t keyLength : {16, 24, 32})
        for (int round = 0; round < 20; ++round)
        {
            Bytes key(keyLength);
            // The sum is cut to a byte: for i = 7, round 0 and a 16-byte key, 259 + 16 = 275
            // becomes 19.
            for (size_t i = 0; i < keyLength; ++i)
                key[i] = uint8_t(i * 37 + round * 101 + keyLength);
            for (size_t i = 0; i < 16; ++i)
                block[i] = uint8_t(i * 13 + round);
            const std::string hard = Ecb(key, block);
            crypto::detail::UseSoftwareAes(true);
            const std::string soft = Ecb(key, block);
            // Switched back before the next round, whose first call has to run on the instructions
            // again.
            crypto::detail::UseSoftwareAes(false);
            EXPECT_EQ(hard, soft);
        }
}

TEST_P(Aes, CbcPaddingAndRefusals)
{
    const core::Array<uint8_t> key = ToArray(FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
    const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
    // SP 800-38A F.2.1, first block, then a whole block of padding.
    const Bytes plain = FromHex("6bc1bee22e409f96e93d7e117393172a");
    // Sixteen bytes already fill a block, so the padding is a second block of sixteen bytes of
    // value 16, and 32 bytes come out.
    core::Array<uint8_t> sealed = crypto::AesCbcEncrypt(key, iv.data(), plain.data(), plain.size());
    ASSERT_EQ(sealed.Count(), 32u);
    EXPECT_EQ(ToHex(sealed).substr(0, 32), "7649abac8119b246cee98e9b12e9197d");
    core::Array<uint8_t> opened;
    ASSERT_TRUE(crypto::AesCbcDecrypt(key, iv.data(), sealed.Data(), sealed.Count(), opened));
    EXPECT_EQ(ToHex(opened), ToHex(plain));

    EXPECT_EQ(crypto::AesCbcEncrypt(key, iv.data(), nullptr, 0).Count(), 16u) << "nothing encrypts to one block";
    // Ciphertext must be a whole number of blocks and not empty. The sealed buffer holds 32 bytes,
    // so these lengths stay inside it.
    for (uint64_t length : {0, 15, 17})
        EXPECT_FALSE(crypto::AesCbcDecrypt(key, iv.data(), sealed.Data(), length, opened)) << length;

    // Craft last blocks whose padding byte is 0, 17 and 255, or broken inside.
    crypto::AesCipher cipher;
    cipher.SetUp(key.Data(), key.Count());
    for (int bad : {0, 17, 255, -1})
    {
        // Starts from a valid block of padding, sixteen bytes of value 16, and spoils one byte. 0,
        // 17 and 255 lie outside the range 1 to 16. The -1 case keeps the final 16 but turns byte
        // 3 into 15, so it is refused only if the padding bytes before the last are compared too.
        Bytes last(16, 16);
        if (bad >= 0)
            last[15] = uint8_t(bad);
        else
            last[3] = 15;
        // Xoring the IV in before encrypting builds a CBC block by hand: decryption xors it out
        // again and sees exactly the bytes of last, so the padding is the one thing that can be
        // refused.
        for (int i = 0; i < 16; ++i)
            last[i] ^= iv[i];
        cipher.EncryptBlock(last.data());
        EXPECT_FALSE(crypto::AesCbcDecrypt(key, iv.data(), last.data(), 16, opened)) << bad;
    }
}

TEST_P(Aes, CtrCounterWidths)
{
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes zeros(32, 0);
    // Two blocks of zeros show the key stream of the counter block and of its successor.
    auto next = [&](const char* counterHex, uint32_t bits, const char* successorHex) {
        // Each block is 32 hex digits, so substr(32) below is the second block's key stream, which
        // must equal the successor counter encrypted on its own.
        const std::string stream = Ctr(key, Counter(counterHex), bits, zeros);
        EXPECT_EQ(stream.substr(32), Ecb(key, FromHex(successorHex))) << counterHex << " with " << bits << " bits";
    };
    // With 8 bits the ff becomes 00 and the 0e beside it gets no carry. With 64 bits, in the next
    // row, the carry is dropped before it reaches the 07.
    next("000102030405060708090a0b0c0d0eff", 8, "000102030405060708090a0b0c0d0e00");
    next("0001020304050607ffffffffffffffff", 64, "00010203040506070000000000000000");
    // With 65 bits the counter also takes the lowest bit of byte 7. Here that bit is 0 in 06, so
    // the carry makes it 07. In the next row it is 1 in 07, so the counter wraps to zero and
    // leaves 06. The seven bits above it keep their value both times.
    next("0001020304050606ffffffffffffffff", 65, "00010203040506070000000000000000");
    next("0001020304050607ffffffffffffffff", 65, "00010203040506060000000000000000");
    next("ffffffffffffffffffffffffffffffff", 128, "00000000000000000000000000000000");
    next("000102030405060708090a0b0c0d0e0f", 32, "000102030405060708090a0b0c0d0e10");

    // SP 800-38A F.5.1, with a tail that is not a whole block.
    const Bytes plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a57");
    EXPECT_EQ(Ctr(key, FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), 128, plain),
              "874d6191b620e3261bef6864990db6ce9806f66b");
    // Empty data is accepted, not refused, and gives empty output.
    EXPECT_EQ(Ctr(key, FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), 128, Bytes()), "");
}

// Messages of many blocks, whose key stream and decryption go a run of blocks at a time: CTR
// against the cipher block by block (an 8-bit counter wraps inside a run), CBC both ways, and GCM
// against mbedTLS, at lengths on and around the runs' edges.
TEST_P(Aes, LongMessagesAgreeBlockByBlock)
{
    for (size_t keyLength : {16, 24, 32})
    {
        Bytes key(keyLength);
        for (size_t i = 0; i < keyLength; ++i)
            key[i] = uint8_t(i * 29 + keyLength);
        // 13 and 28 blocks of CBC run the 128-bit form's eight-block step and tail after (or
        // without) a 16-block step of the wide form.
        for (size_t length : {size_t(1), size_t(200), size_t(447), size_t(511), size_t(512), size_t(513), size_t(1031),
                              size_t(4097)})
        {
            SCOPED_TRACE(::testing::Message() << keyLength << "-byte key, " << length << " bytes");
            Bytes data(length);
            for (size_t i = 0; i < length; ++i)
                data[i] = uint8_t(i * 7 + 3);
            // CTR with an 8-bit counter starting near its wrap, block by block through Ecb.
            Bytes counter = FromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaef0");
            std::string expected;
            for (size_t at = 0; at < length; at += 16)
            {
                const Bytes stream = FromHex(Ecb(key, counter));
                for (size_t i = 0; i < 16 && at + i < length; ++i)
                    expected += ToHex(Bytes{uint8_t(data[at + i] ^ stream[i])});
                // Raising the last byte alone is what an 8-bit counter does: the sixteenth block
                // uses ff, and the seventeenth uses 00 with the ae before it unchanged.
                ++counter[15];
            }
            // An 8-bit counter has 256 values and so covers 4096 bytes. The 4097-byte message
            // needs a 257th block, which would repeat key stream, so CTR is left out for it while
            // CBC and GCM still run.
            if (length <= 256 * 16)
            {
                EXPECT_EQ(Ctr(key, FromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaef0"), 8, data), expected);
            }

            const core::Array<uint8_t> k = ToArray(key);
            const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
            // Padding adds 1 to 16 bytes, so 511 bytes make 32 blocks, while 512 and 513 both make
            // 33.
            const core::Array<uint8_t> sealed = crypto::AesCbcEncrypt(k, iv.data(), data.data(), length);
            core::Array<uint8_t> opened;
            ASSERT_TRUE(crypto::AesCbcDecrypt(k, iv.data(), sealed.Data(), sealed.Count(), opened));
            EXPECT_EQ(ToHex(opened), ToHex(data));
            // The first block decrypts on its own as the cipher's inverse.
            crypto::AesCipher cipher;
            cipher.SetUp(key.data(), key.size());
            Bytes first(sealed.Data(), sealed.Data() + 16);
            cipher.DecryptBlock(first.data());
            for (int i = 0; i < 16; ++i)
                first[i] ^= iv[i];
            // In a message shorter than a block the remaining bytes are padding, so the comparison
            // stops at the message's end: two hex digits for a length of 1.
            EXPECT_EQ(ToHex(first).substr(0, 2 * std::min<size_t>(16, length)), ToHex(data).substr(0, 2 * std::min<size_t>(16, length)));
            // In place: a step reads each of its ciphertext blocks before it writes a result over it.
            Bytes inPlace(sealed.Data(), sealed.Data() + sealed.Count());
            // This call works on bare blocks and leaves the padding in place, so the result is
            // longer than the message and is compared over its first 2 * length digits.
            cipher.CbcDecryptBlocks(iv.data(), inPlace.data(), inPlace.data(), inPlace.size() / 16);
            EXPECT_EQ(ToHex(inPlace).substr(0, 2 * length), ToHex(data));

            // The iv buffer serves twice: its first 12 bytes are the IV and its first 5 the
            // additional data. The mbedTLS call below has to use the same two ranges.
            const core::Array<uint8_t> gcm = crypto::AesGcmEncrypt(k, iv.data(), 12, iv.data(), 5, data.data(), length, 16);
            // AesGcmEncrypt returns the ciphertext with the tag behind it, so mbedTLS is told to
            // write its tag at oracle + length, which gives the same layout.
            Bytes oracle(length + 16);
            mbedtls_gcm_context g;
            mbedtls_gcm_init(&g);
            // mbedTLS takes the key size in bits: 128, 192 or 256 here.
            mbedtls_gcm_setkey(&g, MBEDTLS_CIPHER_ID_AES, key.data(), unsigned(keyLength * 8));
            mbedtls_gcm_crypt_and_tag(&g, MBEDTLS_GCM_ENCRYPT, length, iv.data(), 12, iv.data(), 5, data.data(),
                                      oracle.data(), 16, oracle.data() + length);
            mbedtls_gcm_free(&g);
            EXPECT_EQ(ToHex(gcm), ToHex(oracle));
            ASSERT_TRUE(crypto::AesGcmDecrypt(k, iv.data(), 12, iv.data(), 5, gcm.Data(), gcm.Count(), 16, opened));
            EXPECT_EQ(ToHex(opened), ToHex(data));
        }
    }
}

// Counters of 32, 64 and 128 bits that wrap their low word in the first run of blocks (the
// 128-bit one carrying into its high word, the others not), then count on in later runs,
// against the cipher block by block.
TEST_P(Aes, CtrCountersWrapAcrossWords)
{
    const Bytes key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    Bytes data(16 * 70 + 5);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + 1);
    for (uint32_t bits : {32u, 64u, 128u})
    {
        SCOPED_TRACE(bits);
        // Eight blocks use last bytes f8 to ff, and the ninth wraps. With 32 bits the last four
        // bytes go to zero and the ff bytes before them stay; with 64 the whole low half goes to
        // zero; with 128 the carry also turns the f7 in byte 7 into f8. The message has 71 blocks,
        // so counting goes on well past the wrap.
        const Bytes start = FromHex("f0f1f2f3f4f5f6f7fffffffffffffff8");
        Bytes counter = start;
        std::string expected;
        for (size_t at = 0; at < data.size(); at += 16)
        {
            const Bytes stream = FromHex(Ecb(key, counter));
            for (size_t i = 0; i < 16 && at + i < data.size(); ++i)
                expected += ToHex(Bytes{uint8_t(data[at + i] ^ stream[i])});
            // Add one to the low bits of the big-endian block.
            for (int i = 15; i >= 16 - int(bits / 8) && ++counter[size_t(i)] == 0; --i)
            {
            }
        }
        EXPECT_EQ(Ctr(key, start, bits, data), expected);
    }
}

// Counters whose low bits do not wrap over the message take one run of whole blocks and a
// tail: the sum must carry through every byte of the low word (up to seven here), at lengths
// with and without a tail and groups of eight blocks, against the cipher block by block.
TEST_P(Aes, CtrCountersThatDoNotWrapCarryThroughTheirLowBytes)
{
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    struct Case
    {
        const char* start;
        uint32_t bits;
    };
    // Sixteen blocks after f0 the last byte overflows. A low half of 00000000000000f0 then ends in
    // 0100, a carry through one byte, while 00fffffffffffff0 becomes 0100000000000000, a carry
    // through seven. Its leading 00 takes that carry, so the high half stays the same even with
    // 128 bits, as the last row checks with one ending in fe.
    const Case cases[] = {
        {"f0f1f2f3f4f5f6f700000000000000f0", 16},
        {"f0f1f2f3f4f5f6f700000000000000f0", 32},
        {"f0f1f2f3f4f5f6f700fffffffffffff0", 64},
        {"f0f1f2f3f4f5f6f700fffffffffffff0", 128},
        {"fffffffffffffffe00fffffffffffff0", 128},
    };
    // These are 8 whole blocks, 70 blocks and 5 bytes, and 8 blocks and 15 bytes. The last byte
    // overflows at the seventeenth block, so the middle length is the one that meets the carry;
    // the other two check a short run without and with a tail.
    for (size_t length : {size_t(16 * 8), size_t(16 * 70 + 5), size_t(16 * 9 - 1)})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.start << ", " << c.bits << " bits, " << length << " bytes");
            Bytes data(length);
            for (size_t i = 0; i < length; ++i)
                data[i] = uint8_t(i * 11 + 5);
            Bytes counter = Counter(c.start);
            std::string expected;
            for (size_t at = 0; at < length; at += 16)
            {
                const Bytes stream = FromHex(Ecb(key, counter));
                for (size_t i = 0; i < 16 && at + i < length; ++i)
                    expected += ToHex(Bytes{uint8_t(data[at + i] ^ stream[i])});
                // The condition does the counting: it raises a byte and goes on to the left if
                // that byte became zero. The index is tested first, so bytes above the counter
                // stay untouched; 16 bits keep the loop to bytes 15 and 14.
                for (int i = 15; i >= 16 - int(c.bits / 8) && ++counter[size_t(i)] == 0; --i)
                {
                }
            }
            EXPECT_EQ(Ctr(key, Counter(c.start), c.bits, data), expected);
        }
}

// GCM's counter is its last four bytes modulo 2^32: a message across their wrap leaves the
// twelve bytes before them as they were.
TEST_P(Aes, GcmCounterWrapsItsLastFourBytesAlone)
{
    const Bytes key = FromHex("feffe9928665731c6d6a8f9467308308");
    // fffffffa leaves six blocks before the wrap, so the seventh of the thirteen blocks uses
    // 00000000 behind the unchanged f888.
    const Bytes start = FromHex("cafebabefacedbaddecaf888fffffffa");
    Bytes data(16 * 12 + 7);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 3 + 1);
    Bytes counter = start;
    Bytes expected = data;
    for (size_t at = 0; at < data.size(); at += 16)
    {
        const Bytes stream = FromHex(Ecb(key, counter));
        for (size_t i = 0; i < 16 && at + i < data.size(); ++i)
            expected[at + i] ^= stream[i];
        // Stopping at byte 12 drops the carry out of the 32-bit counter. One step further would
        // change the 88 in byte 11.
        for (int i = 15; i >= 12 && ++counter[size_t(i)] == 0; --i)
        {
        }
    }
    // Uses the AES-128 schedule without an AesCipher around it. The key has to be in roundKeys[0]
    // before ExpandKey runs, as the later round keys are derived from it. GcmCounterXor then works
    // in place and takes start itself as the counter of the first block, with no increment before
    // it.
    crypto::Aes128 schedule;
    std::memcpy(schedule.roundKeys[0], key.data(), 16);
    schedule.ExpandKey();
    schedule.GcmCounterXor(start.data(), data.data(), data.size());
    EXPECT_EQ(ToHex(data), ToHex(expected));
}

TEST_P(Aes, CtrRefusesToReuseTheKeyStream)
{
    const core::Array<uint8_t> key = ToArray(FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
    const Bytes counter(16, 0);
    const Bytes data(16 * 4 + 1, 0);
    core::Array<uint8_t> out;
    // Two bits of counter give four blocks: 64 bytes pass, 65 would wrap.
    EXPECT_TRUE(crypto::AesCtrCrypt(key, counter.data(), 2, data.data(), 64, out));
    EXPECT_EQ(out.Count(), 64u);
    EXPECT_FALSE(crypto::AesCtrCrypt(key, counter.data(), 2, data.data(), 65, out));
    // One bit of counter gives two blocks, so 32 bytes are the most that pass and the 33rd would
    // need a third block.
    EXPECT_FALSE(crypto::AesCtrCrypt(key, counter.data(), 1, data.data(), 33, out));
    EXPECT_TRUE(crypto::AesCtrCrypt(key, counter.data(), 1, data.data(), 32, out));
}

TEST_P(Aes, KeyWrapRfc3394)
{
    const Bytes data = FromHex("00112233445566778899aabbccddeeff");
    const struct
    {
        const char* key;
        const char* wrapped;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
    };
    for (const auto& c : cases)
    {
        const core::Array<uint8_t> key = ToArray(FromHex(c.key));
        core::Array<uint8_t> wrapped, unwrapped;
        // Wrapping adds one 8-byte unit, which carries the integrity check: 16 bytes become 24.
        ASSERT_TRUE(crypto::AesKeyWrap(key, data.data(), data.size(), wrapped));
        EXPECT_EQ(ToHex(wrapped), c.wrapped);
        ASSERT_TRUE(crypto::AesKeyUnwrap(key, wrapped.Data(), wrapped.Count(), unwrapped));
        EXPECT_EQ(ToHex(unwrapped), ToHex(data));
        // Flips a single bit. Unwrapping then no longer recovers the expected check value, so it
        // has to refuse the input and not return an altered key.
        wrapped[5] ^= 0x10;
        EXPECT_FALSE(crypto::AesKeyUnwrap(key, wrapped.Data(), wrapped.Count(), unwrapped));
    }
    const core::Array<uint8_t> key = ToArray(FromHex(cases[0].key));
    core::Array<uint8_t> out;
    // The data to wrap must be a multiple of 8 bytes and at least 16 long: 8 is too short and 12
    // is no multiple. Wrapped data is one unit longer, so 24 bytes is the least that unwraps and
    // 16 is refused.
    EXPECT_FALSE(crypto::AesKeyWrap(key, data.data(), 8, out));
    EXPECT_FALSE(crypto::AesKeyWrap(key, data.data(), 12, out));
    EXPECT_FALSE(crypto::AesKeyUnwrap(key, data.data(), 16, out));
}

TEST_P(Aes, GcmPublishedCases)
{
    const core::Array<uint8_t> zeroKey = ToArray(Bytes(16, 0));
    const Bytes zeros(16, 0), iv12(12, 0);
    // The result is the ciphertext followed by the tag, 32 hex digits of each here. With no text,
    // as in the next check, a null pointer goes with the zero length and the tag alone comes back.
    EXPECT_EQ(ToHex(crypto::AesGcmEncrypt(zeroKey, iv12.data(), 12, nullptr, 0, zeros.data(), 16, 16)),
              "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf");
    EXPECT_EQ(ToHex(crypto::AesGcmEncrypt(zeroKey, iv12.data(), 12, nullptr, 0, nullptr, 0, 16)),
              "58e2fccefa7e3061367f1d57a4e7455a");

    const core::Array<uint8_t> key = ToArray(FromHex("feffe9928665731c6d6a8f9467308308"));
    const Bytes plain = FromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e"
                                "2449a6b525b16aedf5aa0de657ba637b39");
    const Bytes aad = FromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const std::string common = "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f"
                               "6a5aac84aa051ba30b396a0aac973d58e091";
    // The IVs are 12, 8 and 60 bytes long. GCM puts a 12-byte IV straight into its counter block
    // but hashes other lengths into one, so the last two rows cover that second path. The text is
    // 60 bytes, so it also ends in a partial block of 12.
    const struct
    {
        const char* iv;
        std::string sealed;
    } cases[] = {
        {"cafebabefacedbaddecaf888", common + "5bc94fbc3221a5db94fae95ae7121a47"},
        {"cafebabefacedbad", "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b0975"
                             "44d4896b424989b5e1ebac0f07c23f45983612d2e79e3b0785561be14aaca2fccb"},
        {"9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0"
         "de6a57a637b39b",
         "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6fd62875d2ac"
         "a417034c34aee5619cc5aefffe0bfa462af43c1699d050"},
    };
    for (const auto& c : cases)
    {
        const Bytes iv = FromHex(c.iv);
        const core::Array<uint8_t> sealed = crypto::AesGcmEncrypt(key, iv.data(), iv.size(), aad.data(), aad.size(),
                                                                  plain.data(), plain.size(), 16);
        EXPECT_EQ(ToHex(sealed), c.sealed) << iv.size() << "-byte IV";
        core::Array<uint8_t> opened;
        ASSERT_TRUE(crypto::AesGcmDecrypt(key, iv.data(), iv.size(), aad.data(), aad.size(), sealed.Data(),
                                          sealed.Count(), 16, opened));
        EXPECT_EQ(ToHex(opened), ToHex(plain));
    }
}

TEST_P(Aes, GcmShortTagsAndTampering)
{
    const core::Array<uint8_t> key = ToArray(FromHex("feffe9928665731c6d6a8f9467308308"));
    const Bytes iv = FromHex("cafebabefacedbaddecaf888"), aad = FromHex("0102"), plain = FromHex("a0a1a2a3a4");
    core::Array<uint8_t> sealed =
        crypto::AesGcmEncrypt(key, iv.data(), iv.size(), aad.data(), aad.size(), plain.data(), plain.size(), 4);
    ASSERT_EQ(sealed.Count(), plain.size() + 4);
    // A marker of two bytes, which opening this five-byte text could not leave behind, so any
    // write to the output on refusal shows up.
    core::Array<uint8_t> opened = ToArray(FromHex("5a5a"));
    // Nine bytes in all: 0 to 4 are ciphertext and 5 to 8 the short tag, so a flipped bit in
    // either part has to be noticed.
    for (size_t i = 0; i < sealed.Count(); ++i)
    {
        core::Array<uint8_t> bad = sealed;
        bad[i] ^= 1;
        EXPECT_FALSE(crypto::AesGcmDecrypt(key, iv.data(), iv.size(), aad.data(), aad.size(), bad.Data(), bad.Count(),
                                           4, opened))
            << "byte " << i;
        EXPECT_EQ(ToHex(opened), "5a5a") << "a refused input leaves the output as it was";
    }
    // The additional data is not part of the sealed bytes, yet the tag covers it: with 02 changed
    // to 03 the untouched ciphertext has to be refused.
    const Bytes otherAad = FromHex("0103");
    EXPECT_FALSE(crypto::AesGcmDecrypt(key, iv.data(), iv.size(), otherAad.data(), otherAad.size(), sealed.Data(),
                                       sealed.Count(), 4, opened));
    // Three bytes cannot hold a four-byte tag; taking one from the other in unsigned arithmetic
    // would give a huge text length.
    EXPECT_FALSE(crypto::AesGcmDecrypt(key, iv.data(), iv.size(), aad.data(), aad.size(), sealed.Data(), 3, 4, opened))
        << "shorter than the tag";
    // Text of more than 2^32 - 2 blocks would wrap the 32-bit block counter: refused before a byte
    // is read (the length alone decides, so a short buffer stands for the long one).
    EXPECT_EQ(crypto::GcmMaxTextLength, 68719476704u);
    // One byte of text over the limit, plus the 4 bytes of tag, because the limit counts the text
    // alone.
    EXPECT_FALSE(crypto::AesGcmDecrypt(key, iv.data(), iv.size(), aad.data(), aad.size(), sealed.Data(),
                                       crypto::GcmMaxTextLength + 1 + 4, 4, opened));
    EXPECT_EQ(ToHex(opened), "5a5a");

    // The tag alone: an empty plaintext.
    const core::Array<uint8_t> tagOnly =
        crypto::AesGcmEncrypt(key, iv.data(), iv.size(), nullptr, 0, nullptr, 0, 16);
    ASSERT_EQ(tagOnly.Count(), 16u);
    ASSERT_TRUE(
        crypto::AesGcmDecrypt(key, iv.data(), iv.size(), nullptr, 0, tagOnly.Data(), tagOnly.Count(), 16, opened));
    // opened still held the marker before this call, so a count of zero also shows that success
    // replaces the old content.
    EXPECT_EQ(opened.Count(), 0u);
}

TEST_P(Aes, GcmCounterWrapsInItsLastFourBytes)
{
    const Bytes key = FromHex("feffe9928665731c6d6a8f9467308308");
    crypto::AesCipher cipher;
    cipher.SetUp(key.data(), key.size());
    const Bytes counter = FromHex("0102030405060708090a0b0cffffffff");
    Bytes data(32, 0);
    // SetUp with a 16-byte key has prepared the aes128 member, which is called directly here.
    // Xoring into zeros leaves the bare key stream: the first block comes from the counter as
    // given, the second from the wrapped one, where the 0c before the last four bytes gets no
    // carry.
    cipher.aes128.GcmCounterXor(counter.data(), data.data(), data.size());
    EXPECT_EQ(ToHex(data).substr(0, 32), Ecb(key, counter));
    EXPECT_EQ(ToHex(data).substr(32), Ecb(key, FromHex("0102030405060708090a0b0c00000000")));
    EXPECT_EQ(ToHex(counter), "0102030405060708090a0b0cffffffff") << "the caller's counter block is unchanged";
}

TEST(AesForms, GhashInstructionsAndSoftwareAgree)
{
    if (!crypto::ProcessorHasAesInstructions())
        GTEST_SKIP() << "this processor has no carry-less multiplication";
    // 117 bytes are seven whole blocks and a tail of 5, so the two forms are compared on a run of
    // blocks and on an incomplete last block.
    Bytes h(16), data(16 * 7 + 5);
    for (int round = 0; round < 16; ++round)
    {
        // The sum is cut to a byte, so the 0x80 added in round 3 flips the top bit of each byte of
        // the hash key.
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = uint8_t(i * 29 + round * 7 + (round == 3 ? 0x80 : 0));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 31 + round);
        uint8_t hard[16], soft[16];
        crypto::Ghash g;
        g.Start(h.data());
        g.Update(data.data(), data.size());
        g.Finish(hard);
        crypto::detail::UseSoftwareAes(true);
        // The same object is used again under the other form. Start has to come after the switch,
        // so that the hash key is set up anew and nothing of the first hash carries over.
        g.Start(h.data());
        g.Update(data.data(), data.size());
        g.Finish(soft);
        crypto::detail::UseSoftwareAes(false);
        EXPECT_EQ(ToHex(hard, 16), ToHex(soft, 16)) << round;
    }
}
}
