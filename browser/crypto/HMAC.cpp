/*
 * Computes HMAC over SHA-1, SHA-256, SHA-384 and SHA-512, and builds HKDF and PBKDF2 on top of it.
 * Traits structs describe the hashes, and the templates KeyedInit and KeyedMac do the work for all
 * four keyed types through the member macro. Init absorbs the key into an inner and an outer hash
 * state; Mac copies those states, so one keyed object serves many messages. HmacKey selects the
 * hash at run time, whereas the derivation functions fix it at compile time.
 */
#include "browser/crypto/HMAC.h"

#include <cstring>

namespace browser::crypto
{
    namespace
    {
        // How each keyed context sets up its hash and takes a digest.
        struct Sha1Traits
        {
            using Context = Sha1Context;
            static constexpr uint32_t Block = 64, Size = 20;
            static void Start(Context& c) noexcept { c.Init(); }
            static void Finish(const Context& c, uint8_t* out) noexcept { c.Final(out); }
        };
        struct Sha256Traits
        {
            using Context = Sha256Context;
            static constexpr uint32_t Block = 64, Size = 32;
            static void Start(Context& c) noexcept { c.Init(); }
            static void Finish(const Context& c, uint8_t* out) noexcept { c.Final(out); }
        };
        // SHA-384 runs on the SHA-512 context with a different starting state and a digest cut to
        // 48 bytes, so Init384 and the length 48 must stay paired.
        struct Sha384Traits
        {
            using Context = Sha512Context;
            static constexpr uint32_t Block = 128, Size = 48;
            static void Start(Context& c) noexcept { c.Init384(); }
            static void Finish(const Context& c, uint8_t* out) noexcept { c.Final(out, 48); }
        };
        struct Sha512Traits
        {
            using Context = Sha512Context;
            static constexpr uint32_t Block = 128, Size = 64;
            static void Start(Context& c) noexcept { c.Init(); }
            static void Finish(const Context& c, uint8_t* out) noexcept { c.Final(out, 64); }
        };

        // Brings the key to exactly one hash block, then feeds it to both states under different
        // pads. The key is not needed after this, since the states carry its effect.
        template <typename Traits, typename Keyed>
        void KeyedInit(Keyed& keyed, const void* key, uint64_t keyLength) noexcept
        {
            Traits::Start(keyed.inner);
            Traits::Start(keyed.outer);
            uint8_t block[Traits::Block] = {};
            // A key of exactly one block is used as it stands, and longer ones are replaced by
            // their digest. For SHA-256, a 65-byte key becomes 32 digest bytes followed by 32
            // zeros.
            if (keyLength <= Traits::Block)
            {
                // An empty key may come with a null pointer, which memcpy does not allow even for
                // zero bytes; the block then stays all zeros.
                if (keyLength != 0)
                    std::memcpy(block, key, keyLength);
            }
            else
            {
                typename Traits::Context hashed;
                Traits::Start(hashed);
                hashed.Update(key, keyLength);
                Traits::Finish(hashed, block);
            }
            uint8_t pad[Traits::Block];
            for (uint32_t i = 0; i < Traits::Block; ++i)
                pad[i] = block[i] ^ 0x36;
            keyed.inner.Update(pad, Traits::Block);
            // Rebuilt from block, not from the previous pad, because pad already holds the inner
            // mask.
            for (uint32_t i = 0; i < Traits::Block; ++i)
                pad[i] = block[i] ^ 0x5C;
            keyed.outer.Update(pad, Traits::Block);
        }

        // Hashes the message after the inner pad, then that digest after the outer pad. A non-null
        // counter adds 4 bytes to the end of the message, which spares Pbkdf2 from joining salt
        // and counter in a buffer.
        template <typename Traits, typename Keyed>
        void KeyedMac(const Keyed& keyed, const void* data, uint64_t length, const uint8_t* counter,
                      uint8_t* out) noexcept
        {
            // Working on a copy leaves the keyed state as Init made it, ready for the next
            // message.
            typename Traits::Context context = keyed.inner;
            context.Update(data, length);
            if (counter != nullptr)
                context.Update(counter, 4);
            uint8_t digest[Traits::Size];
            Traits::Finish(context, digest);
            context = keyed.outer;
            context.Update(digest, Traits::Size);
            // This is the first write to out, after data has been read in full, so the two may be
            // the same buffer; Pbkdf2 relies on that. out needs room for Traits::Size bytes.
            Traits::Finish(context, out);
        }

        // Extracts a fixed-size key, prk, from the input material under the salt, then expands it
        // into length bytes by chaining MACs. A zero length gives an empty out, as the loop is
        // never entered.
        template <typename Keyed>
        void Hkdf(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                  uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out)
        {
            constexpr uint32_t hl = Keyed::MacSize;
            const uint8_t zeros[hl] = {};
            Keyed extract;
            // Without a salt, the extract key is hl zero bytes, the default that HKDF defines.
            if (saltLength == 0)
                extract.Init(zeros, hl);
            else
                extract.Init(salt, saltLength);
            uint8_t prk[hl];
            extract.Mac(ikm, ikmLength, prk);
            Keyed expand;
            expand.Init(prk, hl);

            out.Resize(length);
            core::Array<uint8_t> work;
            // Room for the longest message, made of the previous block, info and one counter byte,
            // so the array need not grow inside the loop.
            work.Reserve(hl + infoLength + 1);
            uint8_t t[hl];
            uint64_t written = 0;
            for (uint32_t i = 1; written < length; ++i)
            {
                work.Clear();
                // The first block has no predecessor, so its message is just info and the counter.
                if (i > 1)
                    work.InsertRange(work.end(), t, t + hl);
                const uint8_t* infoBytes = static_cast<const uint8_t*>(info);
                if (infoLength != 0)
                    work.InsertRange(work.end(), infoBytes, infoBytes + infoLength);
                // Numbering starts at 1 and the counter comes last; changing either would change
                // the derived bytes.
                work.PushBack(static_cast<uint8_t>(i));
                expand.Mac(work.Data(), work.Count(), t);
                // The last block may be used in part: with hl = 32 and length = 42, the rounds
                // copy 32 and then 10 bytes.
                const uint64_t take = length - written < hl ? length - written : hl;
                std::memcpy(out.Data() + written, t, take);
                written += take;
            }
        }

        template <typename Keyed>
        void Pbkdf2(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                    uint64_t saltLength, uint32_t iterations, uint64_t length)
        {
            constexpr uint32_t hl = Keyed::MacSize;
            Keyed keyed;
            // The password is absorbed once here, so the cost of a round does not depend on its
            // length.
            keyed.Init(password, passwordLength);
            // Drops whatever the caller's array held, so a zero length returns an empty array and
            // not old contents.
            out = core::Array<uint8_t>();
            if (length == 0)
                return;
            out.Resize(length);
            for (uint64_t i = 1; (i - 1) * hl < length; ++i)
            {
                // The block number goes in with its high byte first: block 1 is 00 00 00 01 and
                // block 258 is 00 00 01 02.
                const uint8_t counter[4] = {uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
                uint8_t u[hl], t[hl];
                keyed.MacWithCounter(salt, saltLength, counter, u);
                std::memcpy(t, u, hl);
                // The MAC of salt and counter is already the first iteration, so counting starts
                // at 1: iterations = 3 runs this loop twice, while 0 and 1 both skip it.
                for (uint32_t n = 1; n < iterations; ++n)
                {
                    // Each result is the next message, so the rounds of a block must run in order;
                    // t gathers the XOR of them all.
                    keyed.Mac(u, hl, u);
                    for (uint32_t j = 0; j < hl; ++j)
                        t[j] ^= u[j];
                }
                const uint64_t offset = (i - 1) * hl;
                // Blocks are independent and land at their own offsets. With hl = 20 and length =
                // 50 the offsets are 0, 20 and 40, and the copies 20, 20 and 10 bytes.
                std::memcpy(out.Data() + offset, t, length - offset < hl ? length - offset : hl);
            }
        }
    }

// Defines the three members of a keyed type by forwarding to the templates. Mac passes a null
// counter, which KeyedMac takes as no suffix.
#define VES_HMAC_MEMBERS(Keyed, Traits)                                                                          \
    void Keyed::Init(const void* key, uint64_t keyLength) noexcept { KeyedInit<Traits>(*this, key, keyLength); } \
    void Keyed::Mac(const void* data, uint64_t length, uint8_t* out) const noexcept                             \
    {                                                                                                            \
        KeyedMac<Traits>(*this, data, length, nullptr, out);                                                     \
    }                                                                                                            \
    void Keyed::MacWithCounter(const void* data, uint64_t length, const uint8_t* counter, uint8_t* out)         \
        const noexcept                                                                                           \
    {                                                                                                            \
        KeyedMac<Traits>(*this, data, length, counter, out);                                                     \
    }

    // The traits' Context has to match the type's inner and outer states, since KeyedMac copies
    // them into a Traits::Context.
    VES_HMAC_MEMBERS(HmacSha1, Sha1Traits)
    VES_HMAC_MEMBERS(HmacSha256, Sha256Traits)
    VES_HMAC_MEMBERS(HmacSha384, Sha384Traits)
    VES_HMAC_MEMBERS(HmacSha512, Sha512Traits)
#undef VES_HMAC_MEMBERS

    void HmacKey::Init(int32_t hash, const void* key, uint64_t keyLength) noexcept
    {
        // An id outside the range falls back to SHA-512. Storing the corrected id keeps MacSize
        // and the switch in Mac in step with the state that was keyed here.
        hash_ = hash < HashSha1 || hash > HashSha512 ? HashSha512 : hash;
        switch (hash_)
        {
        case HashSha1: sha1_.Init(key, keyLength); break;
        case HashSha256: sha256_.Init(key, keyLength); break;
        case HashSha384: sha384_.Init(key, keyLength); break;
        default: sha512_.Init(key, keyLength); break;
        }
    }

    // Follows the id stored by Init, which may differ from the one the caller passed.
    uint32_t HmacKey::MacSize() const noexcept { return DigestSize(hash_); }

    // Needs an earlier Init, because it reads the one state that Init keyed for hash_. The caller
    // provides MacSize() bytes at out.
    void HmacKey::Mac(const void* data, uint64_t length, uint8_t* out) const noexcept
    {
        switch (hash_)
        {
        case HashSha1: sha1_.Mac(data, length, out); break;
        case HashSha256: sha256_.Mac(data, length, out); break;
        case HashSha384: sha384_.Mac(data, length, out); break;
        default: sha512_.Mac(data, length, out); break;
        }
    }

    core::Array<uint8_t> HmacKey::Mac(const void* data, uint64_t length) const
    {
        core::Array<uint8_t> out;
        out.Resize(MacSize());
        Mac(data, length, out.Data());
        return out;
    }

    // Keys a new object on each call; for many messages under one key, a kept HmacKey avoids
    // repeating that setup.
    core::Array<uint8_t> ComputeHmac(int32_t hash, const void* key, uint64_t keyLength, const void* data,
                                     uint64_t length)
    {
        HmacKey keyed;
        keyed.Init(hash, key, keyLength);
        return keyed.Mac(data, length);
    }

    // The hash sets the block size of the expansion: 64 bytes of output take four rounds here, at
    // 20 bytes a round, but one in HkdfSha512.
    void HkdfSha1(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                  uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out)
    {
        Hkdf<HmacSha1>(ikm, ikmLength, salt, saltLength, info, infoLength, length, out);
    }
    void HkdfSha256(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                    uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out)
    {
        Hkdf<HmacSha256>(ikm, ikmLength, salt, saltLength, info, infoLength, length, out);
    }
    void HkdfSha384(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                    uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out)
    {
        Hkdf<HmacSha384>(ikm, ikmLength, salt, saltLength, info, infoLength, length, out);
    }
    void HkdfSha512(const void* ikm, uint64_t ikmLength, const void* salt, uint64_t saltLength, const void* info,
                    uint64_t infoLength, uint64_t length, core::Array<uint8_t>& out)
    {
        Hkdf<HmacSha512>(ikm, ikmLength, salt, saltLength, info, infoLength, length, out);
    }

    // The output array comes first in this family and last in the HKDF one. It is replaced, not
    // appended to.
    void Pbkdf2Sha1(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                    uint64_t saltLength, uint32_t iterations, uint64_t length)
    {
        Pbkdf2<HmacSha1>(out, password, passwordLength, salt, saltLength, iterations, length);
    }
    void Pbkdf2Sha256(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                      uint64_t saltLength, uint32_t iterations, uint64_t length)
    {
        Pbkdf2<HmacSha256>(out, password, passwordLength, salt, saltLength, iterations, length);
    }
    void Pbkdf2Sha384(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                      uint64_t saltLength, uint32_t iterations, uint64_t length)
    {
        Pbkdf2<HmacSha384>(out, password, passwordLength, salt, saltLength, iterations, length);
    }
    // A wider digest needs fewer blocks, and each block runs the full iteration count: 64 bytes
    // take one block here against four in Pbkdf2Sha1.
    void Pbkdf2Sha512(core::Array<uint8_t>& out, const void* password, uint64_t passwordLength, const void* salt,
                      uint64_t saltLength, uint32_t iterations, uint64_t length)
    {
        Pbkdf2<HmacSha512>(out, password, passwordLength, salt, saltLength, iterations, length);
    }
}
