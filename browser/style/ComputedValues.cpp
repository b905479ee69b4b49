/*
 * Resolves colours that depend on the current colour, and compares colour values and gradient
 * stops field by field.
 */
#include "browser/style/ComputedValues.h"

namespace browser::style
{
    Rgba ComputedColour::Resolve(Rgba currentColour) const
    {
        if (isCurrentColor)
            return currentColour;
        if (!text.IsEmpty())
        {
            // Both colours travel packed with red in the low byte, so opaque red is 0xFF0000FF.
            core::Optional<uint32_t> parsed = css::ParseColour(text.View(), currentColour.Packed());
            // Text that no longer parses draws nothing rather than a stale colour.
            return parsed ? Rgba::FromPacked(*parsed) : Rgba::Transparent();
        }
        return rgba;
    }

    bool ColourValuesEqual(const css::ColourValue& a, const css::ColourValue& b)
    {
        // The counts must match before the loops below, which index b's lists up to a's counts.
        if (a.kind != b.kind || !(a.name == b.name) || !(a.alpha == b.alpha) || a.alphaNone != b.alphaNone ||
            a.components.Count() != b.components.Count() || a.branches.Count() != b.branches.Count())
            return false;
        for (uint64_t i = 0; i < a.components.Count(); ++i)
            if (!(a.components[i].value == b.components[i].value) || a.components[i].none != b.components[i].none)
                return false;
        // Branches nest only as deep as the colour parser allows.
        for (uint64_t i = 0; i < a.branches.Count(); ++i)
            if (!ColourValuesEqual(a.branches[i], b.branches[i]))
                return false;
        return true;
    }

    bool operator==(const ColorStop& a, const ColorStop& b)
    {
        // The position is compared even when autoPosition is set, so two automatic stops holding
        // different positions are unequal.
        return a.rgba == b.rgba && a.isCurrentColor == b.isCurrentColor && a.text == b.text &&
               ColourValuesEqual(a.colour, b.colour) && a.isHint == b.isHint && a.autoPosition == b.autoPosition &&
               a.position == b.position && a.positionIsAngle == b.positionIsAngle;
    }
}
