#pragma once

// browser::fonts coverage and decoration metrics of a decoded TrueType
// font: which characters its cmap maps to glyphs (from the best (0, any),
// (3, 1) or (3, 10) subtable of format 4 or 12) and where its underline and
// strikeout lines go, in ems.
//
// Both answer false on unusable data and leave their output as it was;
// only core::OutOfMemory escapes.

#include "browser/fonts/CodePointSet.h"

#include <cstdint>

namespace browser::fonts
{
    struct DecorationMetrics
    {
        bool present = false;
        float underlineOffset = 0;    // positive below the baseline
        float underlineThickness = 0;
        float strikeoutPosition = 0;  // positive above the baseline
        float strikeoutThickness = 0;
        // The OS/2 table's typographic ascender, descender (positive below) and line gap, in ems,
        // when its USE_TYPO_METRICS flag asks that lines be measured by them.
        bool useTypoMetrics = false;
        float typoAscender = 0;
        float typoDescender = 0;
        float typoLineGap = 0;
    };

    bool ReadCharacterCoverage(const uint8_t* data, uint64_t length, CodePointSet& set);
    bool ReadDecorationMetrics(const uint8_t* data, uint64_t length, DecorationMetrics& metrics);
}
