#pragma once

// browser::fonts variable font instancing: a TrueType variable font (a
// whole sfnt file) is written as a static font at given axis values, with
// its outlines, advances and bounds moved to the instance, head, hhea and
// OS/2 recomputed, MVAR and cvar applied and every variation table dropped.
//
// False only for a font that cannot be instanced at all (unreadable, no
// usable fvar, missing or short glyf, loca, hmtx, head, hhea or maxp);
// damaged variation data is skipped and the instance still written. Only
// core::OutOfMemory escapes.

#include "browser/fonts/FontTables.h"
#include "browser/fonts/FontVariations.h"

#include "core/Array.h"

#include <cstdint>

namespace browser::fonts
{
    // One fvar axis; minimum <= def <= maximum always holds after reading.
    struct FontAxis
    {
        uint32_t tag = 0;
        float minimum = 0;
        float def = 0;
        float maximum = 0;
    };

    // One requested axis value, in the axis's user units.
    struct AxisSetting
    {
        uint32_t tag = 0;
        float value = 0;
    };

    // Reads the axes of an fvar table; false when it is null or malformed.
    bool ReadAxes(const FontTable* fvar, core::Array<FontAxis>& axes);

    // The normalised coordinates (F2Dot14 units) of the settings; the last
    // setting of a tag wins; user receives the clamped user values.
    void NormalizeSettings(const core::Array<FontAxis>& axes, const core::Array<AxisSetting>& settings,
                           NormalizedCoordinates& coordinates, core::Array<float>& user);

    // Maps normalised coordinates through avar's segment maps in place (all or nothing).
    void ApplyAvar(const FontTable* avar, NormalizedCoordinates& coordinates);

    bool VariableFontInstancer(const uint8_t* data, uint64_t length, const core::Array<AxisSetting>& settings,
                               core::Array<uint8_t>& out);
}
