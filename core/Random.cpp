#include "core/Random.h"

#include "core/ChaCha.h"
#include "core/Exception.h"

#include "core/Windows.h"
#include <wincrypt.h>

#include <atomic>

namespace core
{
    namespace
    {
        // A fresh provider context for every draw, released whatever happens.
        bool SystemEntropy(void* buffer, uint32_t length)
        {
            HCRYPTPROV provider = 0;
            if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
                return false;
            const bool ok = CryptGenRandom(provider, length, static_cast<BYTE*>(buffer)) != FALSE;
            CryptReleaseContext(provider, 0);
            return ok;
        }

        std::atomic<detail::EntropySource> g_entropySource{&SystemEntropy};

        struct KeystreamState
        {
            alignas(16) uint32_t words[16];
            bool initialised;
        };

        struct GeneratorState
        {
            uint64_t s0;
            uint64_t s1;
            bool initialised;
        };

        thread_local KeystreamState t_keystream;
        thread_local GeneratorState t_generator;

        uint32_t Le32(const uint8_t* p) noexcept
        {
            return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                   (static_cast<uint32_t>(p[3]) << 24);
        }

        uint64_t Le64(const uint8_t* p) noexcept { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

        void Seed(KeystreamState& state)
        {
            const detail::EntropySource draw = g_entropySource.load(std::memory_order_acquire);
            uint8_t key[32], nonce[8], counter[8];
            const bool ok = draw(key, 32) && draw(nonce, 8) && draw(counter, 8);
            if (!ok)
            {
                __builtin_memset(key, 0, sizeof key);
                __asm__ volatile("" : : "r"(key) : "memory");
                throw SystemError();
            }
            for (int i = 0; i < 4; ++i)
                state.words[i] = ChaChaConstant[i];
            for (int i = 0; i < 8; ++i)
                state.words[4 + i] = Le32(key + 4 * i);
            state.words[12] = Le32(counter);
            state.words[13] = Le32(counter + 4);
            state.words[14] = Le32(nonce);
            state.words[15] = Le32(nonce + 4);
            __builtin_memset(key, 0, sizeof key);
            __asm__ volatile("" : : "r"(key) : "memory");
            state.initialised = true;
        }
    }

    void RandomBytes(void* buffer, uint64_t length)
    {
        // One look-up of the emulated thread-local per call.
        KeystreamState& state = t_keystream;
        if (!state.initialised)
            Seed(state);
        if (length == 0)
            return;
        __builtin_memset(buffer, 0, length);
        ChaChaBlocks(state.words, buffer, length, 8);
    }

    void RandomSeed(uint8_t* seed)
    {
        RandomBytes(seed, 16);
        uint8_t batch[64];
        unsigned used = sizeof batch;  // no batch drawn yet
        for (int i = 0; i < 16; ++i)
        {
            while (seed[i] == 0)
            {
                if (used == sizeof batch)
                {
                    RandomBytes(batch, sizeof batch);
                    used = 0;
                }
                seed[i] = batch[used++];
            }
        }
    }

    uint64_t RandomUInt64()
    {
        GeneratorState& state = t_generator;
        if (!state.initialised)
        {
            uint8_t seed[16];
            RandomSeed(seed);
            state.s0 = Le64(seed);
            state.s1 = Le64(seed + 8);
            state.initialised = true;
        }
        return detail::Xoroshiro128PlusNext(state.s0, state.s1);
    }

    namespace detail
    {
        EntropySource SetEntropySource(EntropySource source) noexcept
        {
            return g_entropySource.exchange(source != nullptr ? source : &SystemEntropy, std::memory_order_acq_rel);
        }
    }
}
