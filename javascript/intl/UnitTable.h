#pragma once

// The engine's unit data: 45 rows in code-point order of the identifier, with
// the short and narrow forms, the long singular and plural names, and whether
// the unit follows the number without a space in short and narrow display.
// Constant; nothing fails.

#include <cstdint>

namespace javascript
{
    struct UnitRow
    {
        const char* identifier;
        const char* shortForm;
        const char* narrowForm;
        const char* singular;
        const char* plural;
        uint8_t noSpace;
    };

    extern const UnitRow UnitTable[];
    extern const uint32_t UnitTableSize;
}
