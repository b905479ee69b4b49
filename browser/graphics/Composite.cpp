#include "browser/graphics/Composite.h"

#include <cstring>

namespace browser::graphics
{
    namespace
    {
        inline uint8_t CompositeToByte(float t) noexcept
        {
            const float v = t + 0.5f;
            if (!(v > 0))
                return 0;
            return v < 255.0f ? uint8_t(int(v)) : uint8_t(255);
        }

        inline void CompositeOnePixel(uint8_t* d, const uint8_t* s, float opacity) noexcept
        {
            if (s[3] == 0)
                return;
            float scaled[4];
            for (int c = 0; c < 4; ++c)
                scaled[c] = float(s[c]) * opacity;
            const float a = scaled[3] / 255.0f;
            const float keep = 1.0f - a;
            for (int c = 0; c < 3; ++c)
                d[c] = CompositeToByte(scaled[c] + float(d[c]) * keep);
            d[3] = CompositeToByte((a * 255.0f) + float(d[3]) * keep);
        }
    }

    void CompositePremultipliedRow(void* destination, const void* source, uint64_t count, float opacity) noexcept
    {
        uint8_t* d = static_cast<uint8_t*>(destination);
        const uint8_t* s = static_cast<const uint8_t*>(source);
        uint64_t i = 0;
        while (i < count)
        {
            if (count - i >= 4)
            {
                const uint8_t* block = s + i * 4;
                if ((block[3] | block[7] | block[11] | block[15]) == 0)
                {
                    i += 4;
                    continue;
                }
                if (opacity == 1.0f && (block[3] & block[7] & block[11] & block[15]) == 255)
                {
                    std::memcpy(d + i * 4, block, 16);
                    i += 4;
                    continue;
                }
            }
            const uint64_t step = count - i >= 2 ? 2 : 1;
            for (uint64_t k = 0; k < step; ++k)
                CompositeOnePixel(d + (i + k) * 4, s + (i + k) * 4, opacity);
            i += step;
        }
    }

    void FillRunPremultiplied(void* destination, uint64_t count, float red, float green, float blue, float alpha) noexcept
    {
        uint8_t* d = static_cast<uint8_t*>(destination);
        const float colour[4] = {red, green, blue, alpha * 255.0f};
        const float keep = 1.0f - alpha;
        for (uint64_t i = 0; i < count; ++i, d += 4)
        {
            for (int c = 0; c < 4; ++c)
                d[c] = CompositeToByte(float(d[c]) * keep + colour[c]);
        }
    }
}
