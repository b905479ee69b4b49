#pragma once

// Routines over raw byte ranges shared by picture clears and the cipher code.
// They take plain pointers and lengths, allocate nothing and raise nothing.

#include <cstdint>

namespace core
{
    // Writes the four pattern bytes over the whole destination, repeated from
    // its first byte: byte k of the pattern lands at every offset equal to k
    // modulo 4. A length that is not a multiple of 4 ends with the pattern's
    // first one to three bytes.
    void FillPattern32(void* destination, uint64_t length, const void* pattern) noexcept;

    // destination[i] ^= source[i] for every i below length. Overlapping ranges
    // give the result of reading the whole source before writing anything.
    void XorBytes(void* destination, const void* source, uint64_t length) noexcept;

    // Whether the two ranges hold the same bytes (true for length 0). Every
    // byte of both ranges is read whatever they hold, so the time taken depends
    // on the length only: for authentication tags and signatures.
    bool ConstantTimeEquals(const void* first, const void* second, uint64_t length) noexcept;
}
