/*
 * Runs whole messages through the block cipher: CBC with padding, CTR, key wrap and GCM. Each
 * function sizes an output array, builds a LocalCipher from the raw key and hands the bytes to the
 * cipher's bulk or single-block calls. The work here is what surrounds those calls: padding,
 * counter arithmetic, the wrap's register chain and length checks. No state is shared between
 * calls, and the expanded key is wiped when the LocalCipher leaves scope.
 */
#include "browser/crypto/AES.h"
#include "browser/crypto/CryptoBytes.h"

#include "core/ByteBuffer.h"

#include <cstring>

namespace browser::crypto
{
    namespace
    {
        // RFC 3394's default initial value.
        constexpr uint64_t KeyWrapIV = 0xA6A6A6A6A6A6A6A6ull;



        // The cipher holds the expanded key: it is cleared when the operation ends.
        struct LocalCipher
        {
            AesCipher cipher;
            explicit LocalCipher(const core::Array<uint8_t>& key) noexcept { cipher.SetUp(key.Data(), key.Count()); }
            // Runs on every way out of a function, early returns and exceptions included, so no
            // return path has to wipe the key itself. It covers the whole object, whichever of the
            // three schedules was in use.
            ~LocalCipher() { Wipe(&cipher, sizeof(cipher)); }
        };
    }

    core::Array<uint8_t> AesCbcEncrypt(const core::Array<uint8_t>& key, const uint8_t* iv, const uint8_t* data,
                                       uint64_t length)
    {
        // From 1 to 16, never 0: 20 bytes take 12 and become 32, while 16 bytes take a full extra
        // block and also become 32. Decryption relies on there being at least one padding byte.
        const uint64_t padding = 16 - length % 16;
        core::Array<uint8_t> out;
        out.Resize(length + padding);
        if (length != 0)
            std::memcpy(out.Data(), data, length);
        // Every padding byte holds the padding's length, which is how AesCbcDecrypt finds where
        // the text ends.
        std::memset(out.Data() + length, int(padding), padding);
        LocalCipher local(key);
        local.cipher.CbcEncryptBlocks(iv, out.Data(), out.Count() / 16);
        return out;
    }

    bool AesCbcDecrypt(const core::Array<uint8_t>& key, const uint8_t* iv, const uint8_t* data, uint64_t length,
                       core::Array<uint8_t>& out)
    {
        // Refusing 0 here also keeps out[length - 1] below from indexing before the array.
        if (length == 0 || length % 16 != 0)
            return false;
        LocalCipher local(key);
        out.Resize(length);
        local.cipher.CbcDecryptBlocks(iv, data, out.Data(), length / 16);
        const uint8_t v = out[length - 1];
        // With v at most 16 and length at least 16, length - v below cannot go under zero.
        if (v == 0 || v > 16)
            return false;
        // With 32 bytes ending in 12, bytes 20 to 31 must all be 12, and the first 20 are kept.
        for (uint64_t i = length - v; i < length; ++i)
            if (out[i] != v)
                return false;
        out.Resize(length - v);
        return true;
    }

    bool AesCtrCrypt(const core::Array<uint8_t>& key, const uint8_t* counter, uint32_t counterLength,
                     const uint8_t* data, uint64_t length, core::Array<uint8_t>& out)
    {
        // A counter of L bits has 2^L values; more blocks than that would
        // reuse key stream within one call.
        const uint64_t blocks = length / 16 + (length % 16 != 0 ? 1 : 0);
        // With a 4-bit counter, 256 bytes need 16 blocks and pass, while 257 need 17 and are
        // refused. From 64 bits up no check is needed, as a 64-bit byte length cannot reach 2^64
        // blocks.
        if (counterLength < 64 && blocks > (uint64_t(1) << counterLength))
            return false;
        uint64_t hi = LoadBig64(counter);
        uint64_t lo = LoadBig64(counter + 8);
        uint64_t maskLo, maskHi;
        // The masks mark the bits of each word that count. Widths 64 and 128 have their own cases
        // because shifting a 64-bit value by 64 is undefined. A 72-bit counter gets all of the low
        // word and maskHi = 255.
        if (counterLength < 64)
        {
            maskLo = (uint64_t(1) << counterLength) - 1;
            maskHi = 0;
        }
        else if (counterLength == 64)
        {
            maskLo = ~uint64_t(0);
            maskHi = 0;
        }
        else if (counterLength < 128)
        {
            maskLo = ~uint64_t(0);
            maskHi = (uint64_t(1) << (counterLength - 64)) - 1;
        }
        else
        {
            maskLo = ~uint64_t(0);
            maskHi = ~uint64_t(0);
        }
        core::Array<uint8_t> result;
        result.Resize(length);
        LocalCipher local(key);
        // The first test keeps maskLo - blocks from underflowing, as with 16 blocks on a 4-bit
        // counter (15 - 16). The second is slightly strict: for 8 bits starting at 250, five
        // blocks pass, but six take the slower path although 255 would be the last value used.
        if (maskLo >= blocks && (lo & maskLo) <= maskLo - blocks)
        {
            // The counter's low word does not wrap over the message: each block's counter is
            // the one before plus one, with nothing carried into the high word.
            alignas(16) uint8_t block[16];
            StoreBig64(block, hi);
            StoreBig64(block + 8, lo);
            const uint64_t whole = length / 16;
            local.cipher.CounterXorBlocks(block, data, result.Data(), whole);
            if (length % 16 != 0)
            {
                // The last partial block is padded to 16 bytes because CounterXorBlocks handles
                // whole blocks only. Its counter is the start plus the whole blocks already done.
                alignas(16) uint8_t tail[16] = {};
                std::memcpy(tail, data + 16 * whole, length % 16);
                StoreBig64(block + 8, lo + whole);
                local.cipher.CounterXorBlocks(block, tail, tail, 1);
                std::memcpy(result.Data() + 16 * whole, tail, length % 16);
                // Past the message's end the tail was zero before the XOR, so those bytes are now
                // bare key stream.
                Wipe(tail, sizeof(tail));
            }
            // The result is moved in only at the end, so data may point into out's old storage
            // while it is read.
            out = static_cast<core::Array<uint8_t>&&>(result);
            return true;
        }
        // The key stream a run of counter blocks at a time, each block encrypted on its own.
        constexpr uint64_t RunBlocks = 32;
        alignas(16) uint8_t stream[16 * RunBlocks];
        for (uint64_t offset = 0; offset < length;)
        {
            const uint64_t left = (length - offset + 15) / 16;
            const uint64_t blocks = left < RunBlocks ? left : RunBlocks;
            // Tested again for each run, so only a run that reaches the wrap pays for the
            // step-by-step form.
            if (maskLo >= blocks && (lo & maskLo) <= maskLo - blocks)
            {
                // The counter's low word does not wrap within the run: each block is the one
                // before plus one, with nothing carried into the high word.
                const int64_t high = int64_t(__builtin_bswap64(hi));
                // _mm_set_epi64x takes the upper lane first, so the high word, passed second,
                // lands in the first eight bytes, as the big-endian counter needs.
                for (uint64_t b = 0; b < blocks; ++b)
                    _mm_store_si128(reinterpret_cast<__m128i*>(stream + 16 * b),
                                    _mm_set_epi64x(int64_t(__builtin_bswap64(lo + b)), high));
                lo += blocks;
            }
            else
                for (uint64_t b = 0; b < blocks; ++b)
                {
                    // One 16-byte store of each counter block (see Xor16).
                    _mm_store_si128(reinterpret_cast<__m128i*>(stream + 16 * b),
                                    _mm_set_epi64x(int64_t(__builtin_bswap64(lo)), int64_t(__builtin_bswap64(hi))));
                    // Adds one within the counting bits and leaves the fixed ones alone: with 8
                    // bits, a low byte of 255 becomes 0 and the other 56 bits stay.
                    const uint64_t c0 = ((lo & maskLo) + 1) & maskLo;
                    lo = c0 | (lo & ~maskLo);
                    // A carry exists only when the whole low word counts and has just become 0.
                    // For a 64-bit counter maskHi is 0, so the carry is dropped and the high word
                    // stays fixed.
                    const uint64_t carry = (maskLo == ~uint64_t(0) && c0 == 0) ? 1 : 0;
                    hi = (((hi & maskHi) + carry) & maskHi) | (hi & ~maskHi);
                }
            local.cipher.EncryptBlocks(stream, stream, blocks);
            // The last run may end inside a block: for 20 bytes left, two blocks are encrypted, 16
            // bytes go through Xor16 and 4 are XORed singly.
            const uint64_t take = length - offset < 16 * blocks ? length - offset : 16 * blocks;
            uint64_t i = 0;
            for (; i + 16 <= take; i += 16)
                Xor16(result.Data() + offset + i, data + offset + i, stream + i);
            for (; i < take; ++i)
                result[offset + i] = uint8_t(data[offset + i] ^ stream[i]);
            offset += take;
        }
        Wipe(stream, sizeof(stream));
        out = static_cast<core::Array<uint8_t>&&>(result);
        return true;
    }

    bool AesKeyWrap(const core::Array<uint8_t>& key, const uint8_t* data, uint64_t length, core::Array<uint8_t>& out)
    {
        if (length < 16 || length % 8 != 0)
            return false;
        const uint64_t n = length / 8;
        LocalCipher local(key);
        // Eight bytes longer than the input: the first eight are kept free for A, so register i
        // sits at 8 * i.
        out.Resize(length + 8);
        std::memcpy(out.Data() + 8, data, length);
        uint64_t a = KeyWrapIV;
        uint8_t b[16];
        // Each step needs the A left by the one before, so the blocks cannot be encrypted in bulk.
        for (uint64_t j = 0; j <= 5; ++j)
            for (uint64_t i = 1; i <= n; ++i)
            {
                uint8_t* r = out.Data() + 8 * i;
                // A | R[i] in one 16-byte store (see Xor16).
                uint64_t half;
                std::memcpy(&half, r, 8);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_set_epi64x(int64_t(half), int64_t(__builtin_bswap64(a))));
                local.cipher.EncryptBlock(b);
                // The step number n * j + i runs from 1 to 6n without gaps: for n = 2, from 1 to
                // 12. Unwrapping must XOR the same numbers in reverse.
                a = LoadBig64(b) ^ (n * j + i);
                std::memcpy(r, b + 8, 8);
            }
        StoreBig64(out.Data(), a);
        Wipe(b, sizeof(b));
        return true;
    }

    bool AesKeyUnwrap(const core::Array<uint8_t>& key, const uint8_t* data, uint64_t length,
                      core::Array<uint8_t>& out)
    {
        if (length < 24 || length % 8 != 0)
            return false;
        const uint64_t n = length / 8 - 1;
        LocalCipher local(key);
        out.Resize(length - 8);
        std::memcpy(out.Data(), data + 8, length - 8);
        uint64_t a = LoadBig64(data);
        uint8_t b[16];
        // Undoes the wrap's steps last to first, so j goes 5 to 0 and i goes n to 1. The decrement
        // inside the test lets the unsigned j stop after 0.
        for (uint64_t j = 6; j-- > 0;)
            for (uint64_t i = n; i >= 1; --i)
            {
                // The output has no slot for A, so register i is one place lower than in
                // AesKeyWrap.
                uint8_t* r = out.Data() + 8 * (i - 1);
                uint64_t half;
                std::memcpy(&half, r, 8);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(b),
                                 _mm_set_epi64x(int64_t(half), int64_t(__builtin_bswap64(a ^ (n * j + i)))));
                // The step number was XORed into A after encryption, so it is removed above,
                // before decrypting.
                local.cipher.DecryptBlock(b);
                a = LoadBig64(b);
                std::memcpy(r, b + 8, 8);
            }
        // The block still holds the last unwrapped register, which is key material.
        Wipe(b, sizeof(b));
        uint8_t check[8], expected[8];
        // A is back at the initial value only if every step was undone with the right key on
        // unchanged data.
        StoreBig64(check, a);
        StoreBig64(expected, KeyWrapIV);
        return core::ConstantTimeEquals(check, expected, 8);
    }

    core::Array<uint8_t> AesGcmEncrypt(const core::Array<uint8_t>& key, const uint8_t* iv, uint64_t ivLength,
                                       const uint8_t* aad, uint64_t aadLength, const uint8_t* data, uint64_t length,
                                       uint32_t tagLength)
    {
        core::Array<uint8_t> out;
        out.Resize(length + tagLength);
        if (length != 0)
            std::memcpy(out.Data(), data, length);
        LocalCipher local(key);
        // Encrypts the copied text in place and writes the tag straight after it, in the tagLength
        // bytes reserved by the resize.
        local.cipher.GcmSeal(iv, ivLength, aad, aadLength, out.Data(), length, out.Data() + length, tagLength);
        return out;
    }

    bool AesGcmDecrypt(const core::Array<uint8_t>& key, const uint8_t* iv, uint64_t ivLength, const uint8_t* aad,
                       uint64_t aadLength, const uint8_t* data, uint64_t length, uint32_t tagLength,
                       core::Array<uint8_t>& out)
    {
        // Must come before the subtraction, which would otherwise wrap to a huge text length.
        if (length < tagLength)
            return false;
        const uint64_t textLength = length - tagLength;
        if (textLength > GcmMaxTextLength)
            return false;
        // Works on a separate copy, so a tag mismatch returns with out untouched.
        core::Array<uint8_t> buffer;
        buffer.Resize(textLength);
        if (textLength != 0)
            std::memcpy(buffer.Data(), data, textLength);
        LocalCipher local(key);
        if (!local.cipher.GcmOpen(iv, ivLength, aad, aadLength, buffer.Data(), textLength, data + textLength,
                                  tagLength))
            return false;
        out = static_cast<core::Array<uint8_t>&&>(buffer);
        return true;
    }
}
