#pragma once

// HMAC (RFC 2104, FIPS 198-1) over the SHA contexts, and the two key
// derivation functions built on it: HKDF (RFC 5869) and PBKDF2 (RFC 8018).
//
// A keyed context takes the key once (Init) and then computes any number of
// MACs without touching the key again: it keeps an inner hash context that has
// absorbed the key block XOR 0x36 and an outer one that has absorbed it XOR
// 0x5C. Like the hash contexts it is a plain value that owns no memory. Mac
// and MacWithCounter leave it unchanged.
//
// Nothing here fails; the functions that return or fill an array raise
// core::OutOfMemory when it cannot be allocated. The callers check lengths and
// iteration counts before they call (HKDF's length is at most 255 digests).

#include "browser/crypto/SHA.h"

#include "core/Array.h"

#include <cstdint>

namespace browser::crypto
{
    struct HmacSha1
    {
        static constexpr uint32_t MacSize = 20;
        Sha1Context inner;
        Sha1Context outer;

        void Init(const void* key, uint64_t keyLength) noexcept;
        void Mac(const void* data, uint64_t length, uint8_t* out) const noexcept;
        // The MAC of data followed by the four counter bytes, which the caller
        // has laid out big-endian.
        void MacWithCounter(const void* data, uint64_t length, const uint8_t* counter, uint8_t* out) const noexcept;
    };

    struct HmacSha256
    {
        static constexpr uint32_t MacSize = 32;
        Sha256Context inner;
        Sha256Context outer;

        void Init(const void* key, uint64_t keyLength) noexcept;
        void Mac(const void* data, uint64_t length, uint8_t* out) const noexcept;
        void MacWithCounter(const void* data, uint64_t length, const uint8_t* counter, uint8_t* out) const noexcept;
    };

    struct HmacSha384
    {
        static constexpr uint32_t MacSize = 48;
        Sha512Context inner;
        Sha512Context outer;

        void Init(const void* key, uint64_t keyLength) noexcept;
        void Mac(const void* data, uint64_t length, uint8_t* out) const noexcept;
        void MacWithCounter(const void* data, uint64_t length, const uint8_t* counter, uint8_t* out) const noexcept;
    };

    struct HmacSha512
    {
        static constexpr uint32_t MacSize = 64;
        Sha512Context inner;
        Sha512Context outer;

        void Init(const void* key, uint64_t keyLength) noexcept;
        void Mac(const void* data, uint64_t length, uint8_t* out) const noexcept;
        void MacWithCounter(const void* data, uint64_t length, const uint8_t* counter, uint8_t* out) const noexcept;
    };

    // A key of any of the four hashes, chosen by hash index (any value above 2 is
    // SHA-512), kept as its keyed context: after Init each MAC costs the
    // message's hashing and two blocks, not the key's set-up. A plain value like
    // the contexts; before Init it holds no key (IsSet is false) and must not
    // compute a MAC.
    class HmacKey
    {
    public:
        HmacKey() noexcept {}

        void Init(int32_t hash, const void* key, uint64_t keyLength) noexcept;
        bool IsSet() const noexcept { return hash_ >= 0; }
        // 20, 32, 48 or 64 bytes.
        uint32_t MacSize() const noexcept;
        void Mac(const void* data, uint64_t length, uint8_t* out) const noexcept;
        // The MAC as a new array (core::OutOfMemory when it cannot be allocated).
        core::Array<uint8_t> Mac(const void* data, uint64_t length) const;

    private:
        int32_t hash_ = -1;
        union
        {
            HmacSha1 sha1_;
            HmacSha256 sha256_;
            HmacSha384 sha384_;
            HmacSha512 sha512_;
        };
    };

    // The MAC of the data under the key, by hash index (any value above 2 is
    // SHA-512).
    core::Array<uint8_t> ComputeHmac(int32_t hash, const void* key, uint64_t keyLength, const void* data,
                                     uint64_t length);

    // HKDF, extract then expand: out is set to length bytes. An empty salt
    // stands for one digest of zero bytes.
    void HkdfSha1(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                  uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out);
    void HkdfSha256(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                    uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out);
    void HkdfSha384(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                    uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out);
    void HkdfSha512(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                    uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out);

    // PBKDF2: out is made afresh with length bytes. An iteration count of 0
    // counts as 1.
    void Pbkdf2Sha1(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                    uint64_t saltLength, uint32_t iterations, uint64_t length);
    void Pbkdf2Sha256(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                      uint64_t saltLength, uint32_t iterations, uint64_t length);
    void Pbkdf2Sha384(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                      uint64_t saltLength, uint32_t iterations, uint64_t length);
    void Pbkdf2Sha512(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                      uint64_t saltLength, uint32_t iterations, uint64_t length);
}
