/*
 * Hashes byte strings with SipHash and supplies the one random key that the process hashes under.
 * ProcessSipKey draws the key on its first call and returns the same one from then on. SipHash
 * mixes a key into four state words, absorbs the input eight bytes at a time, then a last word
 * made of the leftover bytes and the length, and folds the state into 64 bits.
 */
#include "core/KeyedHash.h"

#include "core/Exception.h"
#include "core/Random.h"

namespace core
{
    namespace detail
    {
        namespace
        {
            // The count must stay within 1 to 63, because a count of 0 would shift right by 64,
            // which is undefined.
            inline uint64_t Rotate(uint64_t x, int by) noexcept { return (x << by) | (x >> (64 - by)); }

            struct SipState
            {
                uint64_t v0, v1, v2, v3;

                void Round() noexcept
                {
                    v0 += v1;
                    v1 = Rotate(v1, 13) ^ v0;
                    v0 = Rotate(v0, 32);
                    v2 += v3;
                    v3 = Rotate(v3, 16) ^ v2;
                    v0 += v3;
                    v3 = Rotate(v3, 21) ^ v0;
                    v2 += v1;
                    v1 = Rotate(v1, 17) ^ v2;
                    v2 = Rotate(v2, 32);
                }

                void Absorb(uint64_t word, int rounds) noexcept
                {
                    v3 ^= word;
                    for (int i = 0; i < rounds; ++i)
                        Round();
                    v0 ^= word;
                }
            };

            SipKey DrawKey() noexcept
            {
                SipKey key{};
                try
                {
                    RandomBytes(&key, sizeof key);
                }
                catch (const SystemError&)
                {
                    // No entropy from the system: the clock and where this run's stack lies still
                    // differ from run to run.
                    const uint64_t clock = __builtin_ia32_rdtsc();
                    const uint64_t place = reinterpret_cast<uintptr_t>(&key);
                    // Both halves are assigned, so nothing of a failed draw is left in the key.
                    key.k0 = clock * 0x9E3779B97F4A7C15ull ^ place;
                    key.k1 = Rotate(place * 0xC2B2AE3D27D4EB4Full, 29) ^ clock;
                }
                return key;
            }
        }

        const SipKey& ProcessSipKey() noexcept
        {
            // A local static is initialised once even when threads race to it, so they all hash
            // under one key.
            static const SipKey key = DrawKey();
            return key;
        }

        uint64_t SipHash(const SipKey& key, const char* bytes, uint64_t length, int wordRounds, int endRounds) noexcept
        {
            SipState state{key.k0 ^ 0x736F6D6570736575ull, key.k1 ^ 0x646F72616E646F6Dull, key.k0 ^ 0x6C7967656E657261ull,
                           key.k1 ^ 0x7465646279746573ull};
            const char* cursor = bytes;
            for (uint64_t left = length; left >= 8; left -= 8, cursor += 8)
            {
                uint64_t word;
                __builtin_memcpy(&word, cursor, 8); // little-endian, as the hash reads its words
                state.Absorb(word, wordRounds);
            }
            // The top byte takes the length modulo 256, the lower seven the leftover bytes. With
            // 11 bytes, three are left for bits 0 to 23 and 0x0B sits in bits 56 to 63. The length
            // keeps a short text apart from the same text with a zero byte added.
            uint64_t last = length << 56;
            for (uint64_t i = 0; i < (length & 7); ++i)
                last |= static_cast<uint64_t>(static_cast<unsigned char>(cursor[i])) << (8 * i);
            state.Absorb(last, wordRounds);
            state.v2 ^= 0xFF;
            for (int i = 0; i < endRounds; ++i)
                state.Round();
            return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
        }
    }
}
