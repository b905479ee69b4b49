#pragma once

// Moves of pixel rows whose width is a block size (4 to 64 bytes) for the video decoders: at those
// sizes a fixed-size copy or fill compiles to a few register moves, where a move of variable size
// is a call into the C run-time library for every row of every block. Other sizes take the call.
// Nothing here throws.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vyr::video
{
    namespace pixel_rows
    {
        // Largest: the widest fixed size (32 or 64); wider counts take the call.
        template <uint64_t Largest, typename Move>
        inline void BySize(uint64_t count, Move&& move) noexcept
        {
            if (count == 4)
                move(std::integral_constant<uint64_t, 4>{});
            else if (count == 8)
                move(std::integral_constant<uint64_t, 8>{});
            else if (count == 16)
                move(std::integral_constant<uint64_t, 16>{});
            else if (count == 32)
                move(std::integral_constant<uint64_t, 32>{});
            else if (Largest >= 64 && count == 64)
                move(std::integral_constant<uint64_t, Largest >= 64 ? 64 : 32>{});
            else
                move(count);
        }

        template <typename Size>
        constexpr uint64_t Value(Size size) noexcept
        {
            if constexpr (std::is_integral_v<Size>)
                return size;
            else
                return Size::value;
        }
    }

    // One row of an intra block (at most 32 wide at a fixed size).
    inline void CopyPixels(uint8_t* to, const uint8_t* from, uint64_t count) noexcept
    {
        pixel_rows::BySize<32>(count, [&](auto size) { std::memcpy(to, from, pixel_rows::Value(size)); });
    }

    inline void FillPixels(uint8_t* to, uint8_t value, uint64_t count) noexcept
    {
        pixel_rows::BySize<32>(count, [&](auto size) { std::memset(to, value, pixel_rows::Value(size)); });
    }

    // The loops take their pointers as locals: captured by reference, every row's stores (bytes,
    // which may alias anything) would make the compiler reload them from the capture.
    inline void CopyPixelRows(const uint8_t* from, int64_t fromStride, uint8_t* to, int64_t toStride, uint64_t width,
                              uint64_t height) noexcept
    {
        pixel_rows::BySize<64>(width, [from, fromStride, to, toStride, height](auto size) {
            const uint8_t* source = from;
            uint8_t* destination = to;
            const int64_t sourceStep = fromStride, destinationStep = toStride;
            const uint64_t count = pixel_rows::Value(size);
            // The pointers step only between rows, never past the block's last one.
            for (uint64_t r = height; r != 0;)
            {
                std::memcpy(destination, source, count);
                if (--r == 0)
                    break;
                source += sourceStep;
                destination += destinationStep;
            }
        });
    }

    inline void FillPixelRows(uint8_t* to, int64_t toStride, uint8_t value, uint64_t width, uint64_t height) noexcept
    {
        pixel_rows::BySize<64>(width, [to, toStride, value, height](auto size) {
            uint8_t* destination = to;
            const int64_t step = toStride;
            const uint8_t fill = value;
            const uint64_t count = pixel_rows::Value(size);
            for (uint64_t r = height; r != 0;)
            {
                std::memset(destination, fill, count);
                if (--r == 0)
                    break;
                destination += step;
            }
        });
    }
}
