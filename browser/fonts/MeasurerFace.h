#pragma once

// browser::fonts::MeasurerFace: one loaded web face instance as a text
// measurer takes it (TextMeasurer::FontHandle): the family it joins, its
// typeface, weight and style, its decoration metrics and the characters it
// has and may serve. A plain record; the typeface is not owned and must
// outlive every measurer given it.

#include "browser/fonts/FontCoverage.h"
#include "browser/forms/CodePointSet.h"

#include "core/String.h"

#include <cstdint>

namespace vyr::graphics
{
    class Typeface;
}

namespace browser::fonts
{
    struct MeasurerFace
    {
        core::String family;
        vyr::graphics::Typeface* typeface = nullptr;
        uint32_t weight = 400;
        uint8_t italic = 0;
        DecorationMetrics decoration;
        CodePointSet glyphs;       // unrestricted: every character
        CodePointSet unicodeRange; // unrestricted: every character
    };
}
