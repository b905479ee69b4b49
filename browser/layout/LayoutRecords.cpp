#include "browser/layout/LayoutRecords.h"

namespace browser::layout
{
    void SortBySpan(core::Array<SpanningCell>& cells) noexcept
    {
        for (uint64_t i = 1; i < cells.Count(); ++i)
        {
            SpanningCell moving = cells[i];
            uint64_t j = i;
            // Only a strictly smaller key passes its predecessor, which keeps equal keys in order.
            while (j > 0 && (moving.span < cells[j - 1].span ||
                             (moving.span == cells[j - 1].span && moving.firstColumn < cells[j - 1].firstColumn)))
            {
                cells[j] = cells[j - 1];
                --j;
            }
            cells[j] = moving;
        }
    }
}
