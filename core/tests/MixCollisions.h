#pragma once

// Numbers of one hash under an unkeyed, invertible 64-bit mix (x ^= x >> 33, x *= C, x ^= x >> 33,
// the mix script numbers were once hashed with for Map and Set), as a hostile page would make
// them: the mix run backwards from images that share their low 32 bits gives numbers whose hashes
// are all equal, so that a table probing on the low bits puts them all in one run. For tests and
// benches.

#include <cstdint>
#include <cstring>
#include <vector>

namespace mix_collisions
{
    constexpr uint64_t Multiplier = 0xff51afd7ed558ccdull;

    constexpr uint64_t Mix(uint64_t x) noexcept
    {
        x ^= x >> 33;
        x *= Multiplier;
        return x ^ (x >> 33);
    }

    // The multiplier's inverse modulo 2^64: Newton's step doubles the bits that are right, and an
    // odd number is its own inverse modulo 8.
    constexpr uint64_t InverseMultiplier() noexcept
    {
        uint64_t inverse = Multiplier;
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - Multiplier * inverse;
        return inverse;
    }

    // A shift of 33 or more undoes itself, so the mix's inverse is its steps in reverse.
    constexpr uint64_t Unmix(uint64_t x) noexcept
    {
        x ^= x >> 33;
        x *= InverseMultiplier();
        return x ^ (x >> 33);
    }

    // n distinct finite, non-zero numbers whose bits all mix to the same low 32 bits.
    inline std::vector<double> NumbersOfOneMixedHash(uint64_t n)
    {
        std::vector<double> numbers;
        numbers.reserve(n);
        for (uint64_t high = 1; numbers.size() < n; ++high)
        {
            const uint64_t bits = Unmix((high << 32) | 0x5bd1e995u);
            double number;
            std::memcpy(&number, &bits, sizeof number);
            if (number == 0 || number != number || number - number != 0)
                continue;  // zeros, NaNs and infinities are one key each
            numbers.push_back(number);
        }
        return numbers;
    }
}
