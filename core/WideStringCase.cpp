/*
 * Builds the copy in one forward pass over the units; the length reserved up front is enough
 * because no input unit yields more than one output unit.
 */
#include "core/WideStringCase.h"

namespace core
{
    WideString ToUpperAscii(const WideString& text)
    {
        WideString result;
        result.Reserve(text.Length());
        const WideString::Unit* cursor = text.begin();
        const WideString::Unit* const end = text.end();
        while (cursor != end)
        {
            const uint32_t unit = static_cast<uint16_t>(*cursor++);
            if (unit < 0xD800 || unit > 0xDFFF)
            {
                result.AppendUnit(static_cast<WideString::Unit>(unit >= 'a' && unit <= 'z' ? unit - 0x20 : unit));
                continue;
            }
            // A high surrogate counts only together with the low one right after it: 0xD83D 0xDE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (unit <= 0xDBFF && cursor != end)
            {
                const uint32_t low = static_cast<uint16_t>(*cursor);
                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    ++cursor;
                    result.AppendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            result.AppendUnit(static_cast<WideString::Unit>(0xFFFD));
        }
        return result;
    }
}
