#pragma once

// Little-endian fields of the package format, read from and written to byte
// buffers (no alignment needed). Private to the package code.

#include <cstdint>

namespace vyr::foundation::qbv::bytes
{
    inline uint16_t Read16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | p[1] << 8); }

    inline uint32_t Read32(const uint8_t* p) noexcept
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    inline uint64_t Read64(const uint8_t* p) noexcept { return uint64_t(Read32(p)) | uint64_t(Read32(p + 4)) << 32; }

    inline void Write16(uint8_t* p, uint16_t value) noexcept
    {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }

    inline void Write32(uint8_t* p, uint32_t value) noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(value >> (8 * i));
    }

    inline void Write64(uint8_t* p, uint64_t value) noexcept
    {
        Write32(p, static_cast<uint32_t>(value));
        Write32(p + 4, static_cast<uint32_t>(value >> 32));
    }
}
