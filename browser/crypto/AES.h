#pragma once

// The AES block cipher (FIPS 197) for 128, 192 and 256-bit keys and the Web
// Crypto modes built on it: CBC with PKCS#7 padding, CTR with a counter of a
// chosen width, the RFC 3394 key wrap and GCM (SP 800-38D).
//
// The cipher runs on the processor's AES and carry-less multiplication
// instructions when it has them; otherwise on a table-free software form that
// does the same steps with no secret-dependent memory access or branch, so a
// processor without them gives the same results, only slower.
//
// Every operation sets up its own AesCipher on the stack from the raw key
// bytes (16, 24 or 32 of them; the callers have refused every other length)
// and drops it: nothing derived from a key outlives the call. The mode
// functions report bad input by returning false and never throw, except
// core::OutOfMemory for their result arrays. The callers check IV, counter
// and tag sizes before they call.

#include "core/Array.h"

#include <cstdint>

namespace browser::crypto
{
    // Whether the processor has AESENC and friends and PCLMULQDQ (checked once).
    bool ProcessorHasAesInstructions() noexcept;

    namespace detail
    {
        // Makes the cipher use its software form even on a processor with the
        // instructions (true) or go back to the processor check (false); for
        // tests that run every vector through both forms. Not for concurrent use.
        void UseSoftwareAes(bool software) noexcept;
        // The same for the 256-bit form of the instructions, used where a mode runs enough blocks:
        // narrow (true) keeps to 128-bit registers. Not for concurrent use.
        void UseNarrowAes(bool narrow) noexcept;
        bool HasWideAes() noexcept;
    }

    // One key size's schedule: encryption round keys 0 to Nr, the decryption
    // keys of the rounds in between (InvMixColumns of encryption round key
    // Nr - i for round i) and a working block.
    template <int Rounds>
    struct alignas(16) AesSchedule
    {
        static constexpr int Nr = Rounds;
        uint8_t roundKeys[Rounds + 1][16];
        uint8_t decryptionKeys[Rounds - 1][16];
        uint8_t working[16];

        // Reads the key bytes at the start of roundKeys and writes the rest of
        // the schedule.
        void ExpandKey() noexcept;
        void EncryptBlock(uint8_t* block) noexcept;
        void DecryptBlock(uint8_t* block) noexcept;
        // EncryptBlock on each of count blocks from in to out (which may be in), one block after
        // another; on the instructions the round keys stay in registers for the whole run.
        void EncryptBlocks(const uint8_t* in, uint8_t* out, uint64_t count) noexcept;
        // CBC decryption of count blocks from in to out (which may be in): DecryptBlock of each,
        // XOR the ciphertext block before it (iv for the first).
        void CbcDecryptBlocks(const uint8_t* iv, const uint8_t* in, uint8_t* out, uint64_t count) noexcept;
        // CBC encryption of count blocks in place: each block XOR the one before (iv for the
        // first), then EncryptBlock; on the instructions the chain stays in a register.
        void CbcEncryptBlocks(const uint8_t* iv, uint8_t* data, uint64_t count) noexcept;
        // Counter mode over count whole blocks from in to out (which may be in): block j is XORed
        // with the encryption of counter with its last eight bytes, read as a big-endian number,
        // plus j. The caller keeps that sum from carrying out of the bits its counter may change.
        void CounterXorBlocks(const uint8_t* counter, const uint8_t* in, uint8_t* out, uint64_t count) noexcept;

        // The GCM steps over this size's schedule.
        void GcmStart(const uint8_t* iv, uint64_t ivLength, uint8_t* h, uint8_t* j0) noexcept;
        void GcmCounterXor(const uint8_t* counter, uint8_t* data, uint64_t length) noexcept;
        void GcmTag(const uint8_t* h, const uint8_t* j0, const uint8_t* aad, uint64_t aadLength,
                    const uint8_t* ciphertext, uint64_t length, uint8_t* tag) noexcept;
    };
    using Aes128 = AesSchedule<10>;
    using Aes192 = AesSchedule<12>;
    using Aes256 = AesSchedule<14>;

    struct alignas(16) AesCipher
    {
        uint64_t keyLength = 0;
        Aes128 aes128;
        Aes192 aes192;
        Aes256 aes256;

        // Stores the key length, copies the key into the matching schedule and
        // expands it. length is 16, 24 or 32.
        void SetUp(const uint8_t* key, uint64_t length) noexcept;
        // One 16-byte block in place.
        void EncryptBlock(uint8_t* block) noexcept;
        void DecryptBlock(uint8_t* block) noexcept;
        // The same for count blocks from in to out (which may be in), one after another.
        void EncryptBlocks(const uint8_t* in, uint8_t* out, uint64_t count) noexcept;
        void CbcEncryptBlocks(const uint8_t* iv, uint8_t* data, uint64_t count) noexcept;
        void CbcDecryptBlocks(const uint8_t* iv, const uint8_t* in, uint8_t* out, uint64_t count) noexcept;
        void CounterXorBlocks(const uint8_t* counter, const uint8_t* in, uint8_t* out, uint64_t count) noexcept;

        // GCM with a tag of tagLength bytes (4 to 16): Seal encrypts data in place
        // and writes the tag; Open checks the tag first and decrypts in place only
        // when it matches.
        void GcmSeal(const uint8_t* iv, uint64_t ivLength, const uint8_t* aad, uint64_t aadLength, uint8_t* data,
                     uint64_t length, uint8_t* tag, uint32_t tagLength) noexcept;
        bool GcmOpen(const uint8_t* iv, uint64_t ivLength, const uint8_t* aad, uint64_t aadLength, uint8_t* data,
                     uint64_t length, const uint8_t* expectedTag, uint32_t tagLength) noexcept;

    private:
        // Calls f with the schedule of the key's size: the one place that chooses it.
        template <typename F>
        auto WithSchedule(F&& f) noexcept
        {
            if (keyLength == 16)
                return f(aes128);
            if (keyLength == 24)
                return f(aes192);
            return f(aes256);
        }
    };

    // GHASH over a hash subkey H: Y = (Y XOR X) * H for each 16-byte block X,
    // the last block of each Update padded with zeros.
    struct Ghash
    {
        uint64_t h[2];  // the 16 bytes as one big-endian number: [0] low word, [1] high word
        uint64_t y[2];

        void Start(const uint8_t* subkey) noexcept;
        void Update(const uint8_t* data, uint64_t length) noexcept;
        void Finish(uint8_t* out) const noexcept;
    };
    inline void GhashStart(Ghash& g, const uint8_t* subkey) noexcept { g.Start(subkey); }
    inline void GhashUpdate(Ghash& g, const uint8_t* data, uint64_t length) noexcept { g.Update(data, length); }
    inline void GhashFinish(const Ghash& g, uint8_t* out) noexcept { g.Finish(out); }

    // CBC with PKCS#7 padding. The result is longer than the data by 1 to 16 bytes.
    core::Array<uint8_t> AesCbcEncrypt(const core::Array<uint8_t>& key, const uint8_t* iv, const uint8_t* data,
                                       uint64_t length);
    // False for a length of 0 or not a multiple of 16, or bad padding.
    bool AesCbcDecrypt(const core::Array<uint8_t>& key, const uint8_t* iv, const uint8_t* data, uint64_t length,
                       core::Array<uint8_t>& out);

    // CTR with the rightmost counterLength bits (1 to 128) of the 16-byte
    // counter block counting modulo 2^counterLength and the other bits fixed.
    // False, with nothing written, when the data needs more blocks than the
    // counter has values: the key stream would repeat.
    bool AesCtrCrypt(const core::Array<uint8_t>& key, const uint8_t* counter, uint32_t counterLength,
                     const uint8_t* data, uint64_t length, core::Array<uint8_t>& out);

    // RFC 3394 key wrap: false unless the length is a multiple of 8 of at
    // least 16 (wrap) or 24 (unwrap); unwrap is also false when the integrity
    // check fails, leaving unchecked bytes in out for the caller to discard.
    bool AesKeyWrap(const core::Array<uint8_t>& key, const uint8_t* data, uint64_t length, core::Array<uint8_t>& out);
    bool AesKeyUnwrap(const core::Array<uint8_t>& key, const uint8_t* data, uint64_t length,
                      core::Array<uint8_t>& out);

    // GCM numbers the blocks of one message with a 32-bit counter that starts at 2, so a message
    // may have at most 2^32 - 2 blocks; a longer one would reuse the key stream. The callers refuse
    // longer text before encrypting; decryption refuses it itself.
    inline constexpr uint64_t GcmMaxTextLength = ((uint64_t(1) << 32) - 2) * 16;

    // GCM: the ciphertext followed by the first tagLength bytes of the tag.
    core::Array<uint8_t> AesGcmEncrypt(const core::Array<uint8_t>& key, const uint8_t* iv, uint64_t ivLength,
                                       const uint8_t* aad, uint64_t aadLength, const uint8_t* data, uint64_t length,
                                       uint32_t tagLength);
    // False when the input is shorter than the tag, its text longer than GcmMaxTextLength, or the tag
    // does not match;
    // then out is left as it was and no plaintext is produced.
    bool AesGcmDecrypt(const core::Array<uint8_t>& key, const uint8_t* iv, uint64_t ivLength, const uint8_t* aad,
                       uint64_t aadLength, const uint8_t* data, uint64_t length, uint32_t tagLength,
                       core::Array<uint8_t>& out);
}
