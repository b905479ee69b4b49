#pragma once

// The SHA-1, SHA-256, SHA-384 and SHA-512 hash functions of FIPS 180-4, as
// incremental contexts and as one call over a whole byte range.
//
// A context is a plain value: it owns no memory, is copied by copying its
// bytes and needs no clean-up. Init sets it up, Update absorbs bytes (any
// length, 0 included) and Final writes the digest of everything absorbed so
// far without changing the context, so a context may absorb more and be
// finalised again (HMAC keeps keyed contexts this way). Nothing here fails
// or throws, except ComputeDigest when its result array cannot be allocated
// (core::OutOfMemory).
//
// SHA-1 is kept for Web Crypto and for the WebSocket handshake's accept value;
// it is no longer collision-resistant and must not be used where that matters.
//
// SHA-1 and SHA-256 blocks run on the processor's SHA instructions when it has
// them (checked once) and in portable code otherwise; both give the same
// digests. SHA-384 and SHA-512 make their message schedule in vector registers
// (AVX2 where the processor has it, SSE2 otherwise), with the portable form kept. SHA-1 keeps its order either way: the whole message schedule first,
// then the rounds.

#include "core/Array.h"

#include <cstdint>

namespace browser::crypto
{
    // Whether the processor has the SHA extensions (SHA1RNDS4, SHA256RNDS2 and
    // their schedule helpers) with SSSE3 and SSE4.1.
    bool ProcessorHasShaInstructions() noexcept;

    namespace detail
    {
        // Makes SHA-1 and SHA-256 use their portable form even on a processor
        // with the instructions (true) or go back to the processor check
        // (false); for tests that compare the two forms. Not for concurrent use.
        void UseSoftwareSha(bool software) noexcept;

        // The forms SHA-384 and SHA-512 blocks take, all giving the same digests: portable
        // code; the message schedule two words a vector in SSE2; and the schedule of two blocks
        // at once in AVX2 with the rounds on BMI2's rotations.
        enum class Sha512Form : int32_t
        {
            Portable,
            Vector128,
            Avx2,
        };

        // The form chosen when the program started: AVX2 where the processor and the system
        // have it (with BMI2), SSE2 otherwise.
        Sha512Form Sha512StartupForm() noexcept;

        // Makes SHA-384 and SHA-512 take the form; false, and nothing changed, when the
        // processor lacks it. For tests and benches that compare the forms. Not for
        // concurrent use.
        bool UseSha512Form(Sha512Form form) noexcept;
    }

    // Hash choice by the index Web Crypto keys and parameters carry.
    enum : int32_t
    {
        HashSha1 = 0,
        HashSha256 = 1,
        HashSha384 = 2,
        HashSha512 = 3,
    };

    // The digest size of a hash index in bytes (20, 32, 48, 64); any index
    // above 2 is SHA-512.
    uint32_t DigestSize(int32_t hash) noexcept;

    struct Sha1Context
    {
        static constexpr uint32_t BlockSize = 64;
        static constexpr uint32_t DigestSize = 20;

        uint32_t state[5];
        uint8_t buffer[64];
        uint64_t count;  // bytes absorbed; the buffer's fill is count mod 64

        void Init() noexcept;
        void Update(const void* data, uint64_t length) noexcept;
        void Final(uint8_t* out) const noexcept;
        // Folds the full block in the buffer into the state.
        void Compress() noexcept;
    };

    struct Sha256Context
    {
        static constexpr uint32_t BlockSize = 64;
        static constexpr uint32_t DigestSize = 32;

        uint32_t state[8];
        uint8_t buffer[64];
        uint64_t count;

        void Init() noexcept;
        void Update(const void* data, uint64_t length) noexcept;
        void Final(uint8_t* out) const noexcept;
        void Compress() noexcept;
    };

    // SHA-512, and SHA-384 when set up with Init384: the two differ only in
    // their initial values and in how much of the state makes the digest.
    struct Sha512Context
    {
        static constexpr uint32_t BlockSize = 128;

        uint64_t state[8];
        uint8_t buffer[128];
        uint64_t countLow;  // bytes absorbed, as a 128-bit number
        uint64_t countHigh;

        void Init() noexcept;
        void Init384() noexcept;
        void Update(const void* data, uint64_t length) noexcept;
        // Writes digestLength bytes: 64 for SHA-512, 48 for SHA-384.
        void Final(uint8_t* out, uint32_t digestLength = 64) const noexcept;
        void Compress() noexcept;
    };

    // The digest of the bytes by hash index (any value above 2 is SHA-512).
    core::Array<uint8_t> ComputeDigest(int32_t hash, const void* data, uint64_t length);
}
