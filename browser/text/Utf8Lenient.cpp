#include "browser/text/Utf8Lenient.h"

namespace browser::text
{
    DecodedCodePoint DecodeUtf8Lenient(const uint8_t* bytes, uint64_t length) noexcept
    {
        const uint32_t lead = bytes[0];
        DecodedCodePoint stray{lead, 1};
        if (lead < 0x80)
            return stray;
        uint32_t count;
        uint32_t value;
        uint32_t minimum;
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            count = 2;
            value = lead & 0x1F;
            minimum = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            count = 3;
            value = lead & 0x0F;
            minimum = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            count = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        }
        else
            return stray;
        if (length < count)
            return stray;
        for (uint32_t i = 1; i < count; ++i)
        {
            if ((bytes[i] & 0xC0) != 0x80)
                return stray;
            value = (value << 6) | (bytes[i] & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return stray;
        return DecodedCodePoint{value, count};
    }
}
