#pragma once

// The machine's local time zone from the Windows time-zone rules: the offset
// of local time from UTC at an instant, daylight saving included, and the
// zone's name at that instant. Each thread keeps the rules of the last four
// calendar years it looked up. Nothing here throws; a failed conversion
// gives no result (offset 0, empty name).

#include "core/String.h"

#include <cstdint>

namespace javascript
{
    // Local time minus UTC in milliseconds at the UTC time value t; 0 when
    // the system cannot convert. Instants outside 1601 .. 30827 are moved by
    // whole 400-year cycles first.
    double LocalTZA(double t);

    // The Windows standard or daylight name of the local zone, whichever is
    // in force at t; empty when unknown.
    core::String LocalTimeZoneName(double t);
}
