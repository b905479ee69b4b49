#pragma once

// Digit helpers that the number writers and parsers share. Private to the
// library's .cpp files: no public header includes it.

#include <cstdint>

namespace core::detail
{
    // "00", "01", ..., "99": the integer writers take two digits at a time.
    inline constexpr char DigitPairs[201] =
        "00010203040506070809"
        "10111213141516171819"
        "20212223242526272829"
        "30313233343536373839"
        "40414243444546474849"
        "50515253545556575859"
        "60616263646566676869"
        "70717273747576777879"
        "80818283848586878889"
        "90919293949596979899";

    // The two digits of a value below 100.
    inline void CopyDigitPair(char* to, uint32_t pair) noexcept
    {
        __builtin_memcpy(to, DigitPairs + 2 * pair, 2);
    }

    // The decimal digits of the value (no leading zeros, "0" for 0), written
    // right to left so that they end at end; returns where they begin.
    template <typename U>
    inline char* WriteDecimalBefore(char* end, U value) noexcept
    {
        char* p = end;
        while (value >= 100)
        {
            const U pair = value % 100;
            value /= 100;
            p -= 2;
            CopyDigitPair(p, static_cast<uint32_t>(pair));
        }
        if (value >= 10)
        {
            p -= 2;
            CopyDigitPair(p, static_cast<uint32_t>(value));
        }
        else
            *--p = static_cast<char>('0' + value);
        return p;
    }

    // The value of a hexadecimal digit of either case, or -1 for any other
    // character or code point.
    inline int32_t HexDigitValue(uint32_t c) noexcept
    {
        if (c >= '0' && c <= '9')
            return static_cast<int32_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<int32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<int32_t>(c - 'A' + 10);
        return -1;
    }
}
