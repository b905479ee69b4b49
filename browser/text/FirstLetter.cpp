/*
 * Classifies code points by bisection and uses those classes to measure a first letter as a run of
 * bytes. One cursor moves forward over the text, and the length is its distance from the starting
 * offset.
 */
#include "browser/text/FirstLetter.h"

#include "browser/text/Utf8Lenient.h"

namespace browser::text
{
    uint32_t FirstLetterClass(uint32_t codePoint) noexcept
    {
        uint32_t low = 0;
        uint32_t high = kFirstLetterRangeCount;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            const FirstLetterRange& range = kFirstLetterClasses[middle];
            if (codePoint < range.first)
                high = middle;
            else if (codePoint > range.last)
                low = middle + 1;
            else
                return range.cls;
        }
        return 0;
    }

    // For the bytes "Ab with a leading quotation mark at offset 0, the quote takes c to 1, A takes
    // it to 2, and b has class 0, so the result is 2.
    uint64_t FirstLetterLength(core::StringView text, uint64_t offset) noexcept
    {
        const char* bytes = text.Data();
        const uint64_t length = text.Length();
        uint64_t c = offset;
        struct Decoded
        {
            uint32_t codePoint;
            uint32_t length;
        };
        auto decodeAt = [&](uint64_t at) {
            Decoded decoded{0, 1};
            decoded.codePoint = text::DecodeUtf8Lenient(bytes + at, length - at, decoded.length);
            return decoded;
        };
        while (c < length)
        {
            const Decoded decoded = decodeAt(c);
            if (FirstLetterClass(decoded.codePoint) != 1)
                break;
            c += decoded.length;
        }
        // Punctuation with nothing after it has no letter to attach to.
        if (c >= length)
            return 0;
        const Decoded letter = decodeAt(c);
        if (letter.codePoint <= 0x20 || letter.codePoint == 0xA0)
            return 0;
        c += letter.length;
        // Marks come first because they belong to the letter; a mark after the closing punctuation
        // ends the run.
        for (uint32_t wanted : {2u, 1u})
        {
            while (c < length)
            {
                const Decoded decoded = decodeAt(c);
                if (FirstLetterClass(decoded.codePoint) != wanted)
                    break;
                c += decoded.length;
            }
        }
        return c - offset;
    }
}
