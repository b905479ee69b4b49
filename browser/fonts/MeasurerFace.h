#pragma once

// browser::fonts::MeasurerFace: one loaded web face instance as a text
// measurer takes it (TextMeasurer::FontHandle): the family it joins, its
// typeface, weight and style, its decoration metrics and the characters it
// has and may serve. The typeface is borrowed from the loaded font, of
// which the record (and every measurer made from it) holds a counted
// reference; a face of another origin may leave that reference null and
// then keeps its typeface alive itself.

#include "browser/fonts/FontCoverage.h"
#include "browser/fonts/LoadedFont.h"
#include "browser/fonts/CodePointSet.h"

#include "core/Pointer.h"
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
        // The heaviest weight its rule claims (a font-weight range's end); 0: weight.
        uint32_t weightMax = 0;
        uint8_t italic = 0;
        DecorationMetrics decoration;
        CodePointSet glyphs;       // unrestricted: every character
        CodePointSet unicodeRange; // unrestricted: every character
        core::RCPtr<LoadedFont> owner;
    };
}
