#include "browser/graphics/ScrollPositions.h"

#include <cmath>

namespace browser::graphics
{
    float RoundToDevicePixels(float value, float maximum, float scale) noexcept
    {
        if (!std::isfinite(value) || value < 0)
            value = 0;
        else if (value > maximum)
            value = maximum;
        if (!(scale > 0) || !std::isfinite(scale))
            scale = 1;
        // The grid point in double: a large offset times the ratio stays exact enough to round.
        const double grid = std::floor(static_cast<double>(value) * scale + 0.5);
        const float result = static_cast<float>(grid / scale);
        return result > maximum ? maximum : result;
    }

    float AlignScrollPosition(float targetStart, float targetSize, float viewStart, float viewSize,
                              uint8_t alignment) noexcept
    {
        const float s = targetStart;
        const float t = targetSize;
        const float v = viewStart;
        const float w = viewSize;
        switch (alignment)
        {
        case kScrollAlignStart:
            return s;
        case kScrollAlignCenter:
            return s + (t - w) / 2;
        case kScrollAlignEnd:
            return s + t - w;
        case kScrollAlignCenterIfHidden:
        {
            // An empty target shows when it lies on the view or its edges.
            const bool shows = t > 0 ? s < v + w && s + t > v : s >= v && s <= v + w;
            return !(w > 0) || shows ? v : s + (t - w) / 2;
        }
        default:
            break;
        }
        // Nearest: move as little as shows the target, and not at all when it is in view or
        // covers the view on both sides.
        if (v > s)
        {
            if (s + t > v + w)
                return v;
            if (w > t)
                return s;
        }
        if (s + t > v + w && t > w)
            return s;
        if (v > s && t > w)
            return s + t - w;
        if (s + t > v + w)
            return t < w ? s + t - w : v;
        return v;
    }
}
