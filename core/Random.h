#pragma once

// The program's single source of random data. Each thread is seeded once from
// the operating system's entropy and then runs its own 8-round ChaCha
// keystream, so no lock is ever taken and no two threads share a stream.

#include <cstdint>

namespace core
{
    // Overwrites length bytes with random bytes. The first call on a thread
    // draws the seed; when that fails it raises core::SystemError without
    // writing any byte, and the next call tries again. Each call starts at a
    // fresh 64-byte block of the thread's keystream.
    void RandomBytes(void* buffer, uint64_t length);

    // Writes 16 random bytes, none of them zero: the seed of a small
    // generator. Raises as RandomBytes.
    void RandomSeed(uint8_t* seed);

    // The next number of the calling thread's xoroshiro128+ generator, seeded
    // with RandomSeed on the thread's first call. Not for keys or secrets.
    uint64_t RandomUInt64();

    namespace detail
    {
        // One step of xoroshiro128+ (rotations 55, 14, 36): returns s0 + s1
        // and advances the two words.
        inline uint64_t Xoroshiro128PlusNext(uint64_t& s0, uint64_t& s1) noexcept
        {
            const uint64_t result = s0 + s1;
            const uint64_t t = s0 ^ s1;
            s0 = ((s0 << 55) | (s0 >> 9)) ^ t ^ (t << 14);
            s1 = (t << 36) | (t >> 28);
            return result;
        }

        // One draw of entropy (the seeding makes three: 32, 8 and 8 bytes);
        // false when it failed. Tests replace the system's source to script
        // the seed; null restores it. Returns the source that was in place.
        using EntropySource = bool (*)(void* buffer, uint32_t length);
        EntropySource SetEntropySource(EntropySource source) noexcept;
    }
}
