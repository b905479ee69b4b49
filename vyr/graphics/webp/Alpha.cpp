/*
 * Turns a WebP alpha chunk into a plane of width times height alpha bytes. The first byte selects
 * how the samples are stored and which filter was applied. They are either copied as they stand or
 * taken from the green channel of an image read by LosslessDecoder, and then the filter's
 * predictions are added back in place.
 */
#include "vyr/graphics/webp/Exception.h"
#include "vyr/graphics/webp/Lossless.h"
#include "vyr/graphics/webp/Lossy.h"

#include <cstring>

namespace vyr::graphics::webp
{
    namespace
    {
        [[noreturn]] void ThrowAlphaError(const char* message) { throw BadFormat(core::StringView(message)); }

        uint8_t GradientPredictAlpha(uint8_t left, uint8_t above, uint8_t aboveLeft)
        {
            const int v = int(left) + int(above) - int(aboveLeft);
            return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }

    void DecodeAlpha(const uint8_t* data, uint64_t size, uint32_t width, uint32_t height, uint8_t* plane)
    {
        if (size == 0)
            ThrowAlphaError("empty alpha chunk");
        const uint32_t method = data[0] & 3;
        const uint32_t filter = (data[0] >> 2) & 3;
        const uint32_t preprocessing = (data[0] >> 4) & 3;
        // A preprocessing value of 1 is accepted but does not change the decoding.
        if (method > 1 || preprocessing > 1 || (data[0] >> 6) != 0)
            ThrowAlphaError("invalid alpha chunk header");
        const uint64_t count = uint64_t(width) * height;
        if (method == 0)
        {
            // size - 1 cannot wrap, because an empty chunk was rejected above.
            if (size - 1 < count)
                ThrowAlphaError("alpha chunk too small");
            std::memcpy(plane, data + 1, count);
        }
        else
        {
            core::Array<uint32_t> pixels;
            // Bit reading starts at 1, behind the header byte; the dimensions come from the
            // caller.
            LosslessDecoder decoder(data, size, 1);
            decoder.DecodeImageStream(width, height, true, pixels);
            for (uint64_t i = 0; i < count; ++i)
                plane[i] = uint8_t(pixels[i] >> 8);
        }

        if (filter == 0)
            return;
        for (uint32_t y = 0; y < height; ++y)
        {
            uint8_t* row = plane + uint64_t(y) * width;
            const uint8_t* above = y > 0 ? row - width : nullptr;
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t prediction;
                if (y == 0)
                    prediction = x == 0 ? 0 : row[x - 1];
                else if (filter == 1)
                    prediction = x == 0 ? above[0] : row[x - 1];
                else if (filter == 2)
                    prediction = above[x];
                else
                    prediction = x == 0 ? above[0] : GradientPredictAlpha(row[x - 1], above[x], above[x - 1]);
                // Later predictions read this finished value, so the order of the loops matters.
                row[x] = uint8_t(row[x] + prediction);
            }
        }
    }
}
