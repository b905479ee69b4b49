/*
 * Decodes one code point by taking the sequence length from the lead byte and folding in six bits
 * per continuation byte.
 */
#include "browser/text/Utf8Lenient.h"

namespace browser::text
{
    uint32_t DecodeUtf8Lenient(const char* text, uint64_t available, uint32_t& length) noexcept
    {
        const uint8_t lead = static_cast<uint8_t>(text[0]);
        const uint32_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Set before the checks, so both early returns report one byte.
        length = 1;
        if (n == 1 || available < n)
            return lead;
        // For n = 3 the mask is 0x0F, so 0xE2 contributes 2.
        uint32_t codePoint = lead & (0x7Fu >> n);
        for (uint32_t i = 1; i < n; ++i)
        {
            const uint8_t b = static_cast<uint8_t>(text[i]);
            if ((b & 0xC0) != 0x80)
                return lead;
            codePoint = (codePoint << 6) | (b & 0x3F);
        }
        length = n;
        return codePoint;
    }
}
