#pragma once

// Computed-value texts of the background layer longhands (one text per
// layer, joined by ", ") and of computed gradients with their colour
// interpolation clause. Nothing is rejected; only core::OutOfMemory is raised.

#include "browser/style/ComputedValues.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::css
{
    // Layers written for the named longhand (any unknown name counts
    // background-origin's layers); at least 1.
    uint64_t BackgroundLayerCount(const style::ComputedStyle& style, core::StringView name);
    // background-image, -repeat, -attachment, -position(-x/-y), -size, -clip;
    // any other name is written as background-origin.
    core::String SerializeBackgroundLonghand(const style::ComputedStyle& style, core::StringView name);
    core::String SerializeGradient(const style::Gradient& gradient);
    // "in <space>" and " <method> hue"; empty when the space has no name here.
    core::String SerializeGradientInterpolation(const style::Gradient& gradient);
}
