/*
 * Flattens a ComputedStyle into plain values, reducing display, visibility and overflow to 0 or 1
 * flags; number, first and second pass through untouched.
 */
#include "browser/style/SVGStyleSnapshot.h"

#include "browser/style/ComputedStyle.h"

namespace browser::style
{
    SVGStyleSnapshot SVGStyleSnapshot::From(const ComputedStyle& style, float number, int32_t first, int32_t second)
    {
        SVGStyleSnapshot snapshot;
        snapshot.svg = style.svg;
        snapshot.colour = style.color.Packed();
        snapshot.displayed = style.display != 0 ? 1 : 0;
        snapshot.visible = style.visibility == 0 ? 1 : 0;
        snapshot.opacity = style.opacity;
        // Codes 0 and 3 count as showing, and both axes must pass: 0 with 3 gives 1.
        const auto showsOverflow = [](uint8_t overflow) { return overflow == 0 || overflow == 3; };
        snapshot.overflowVisible = showsOverflow(style.overflowX) && showsOverflow(style.overflowY) ? 1 : 0;
        // With no filter or several, filterReference stays empty.
        if (style.filter.Count() == 1 && style.filter[0].kind == static_cast<uint8_t>(FilterKind::Url))
            snapshot.filterReference = style.filter[0].url;
        snapshot.fontSize = style.fontSize;
        snapshot.number = number;
        snapshot.pair[0] = first;
        snapshot.pair[1] = second;
        return snapshot;
    }
}
