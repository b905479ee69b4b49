/*
 * Bisects the half-open index span [low, high) of the table, which works only while its ranges are
 * sorted and disjoint.
 */
#include "browser/text/BidiClassTable.h"

namespace browser::text
{
    uint8_t LookupBidiClass(uint32_t codePoint) noexcept
    {
        uint32_t low = 0;
        uint32_t high = BidiClassTableCount;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            const BidiClassRange& range = BidiClassTable[middle];
            if (codePoint < range.first)
                high = middle;
            else if (codePoint > range.last)
                low = middle + 1;
            else
                return range.bidiClass;
        }
        // An empty table also ends here.
        return 0;
    }
}
