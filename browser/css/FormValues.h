#pragma once

// The HTML microsyntaxes that input elements sanitise their values with:
// dates and times, the leap-year rule, colour values, newline stripping and
// valid floating-point numbers. UTF-8 read as bytes; only ASCII counts.
// Results report failure; only core::OutOfMemory is raised.

#include "core/String.h"

#include <cstdint>

namespace browser::forms
{
    bool IsLeapYear(int64_t year) noexcept;
    // Days since 1970-01-01; the position is left after what was read, also on failure.
    bool ParseDateComponent(core::StringView text, uint64_t& position, int64_t& dayNumber) noexcept;
    // Milliseconds since midnight.
    bool ParseTimeComponent(core::StringView text, uint64_t& position, double& milliseconds) noexcept;
    // Any CSS colour as "#rrggbb" (alpha dropped); "#000000" for anything else.
    core::String SanitiseColourValue(core::StringView text);
    core::String StripNewlines(core::StringView text);
    bool IsValidFloatingPointNumber(core::StringView text) noexcept;
    // The count of days from 1970-01-01 to a date of the proleptic Gregorian calendar.
    int64_t DaysFromCivil(int64_t year, uint32_t month, uint32_t day) noexcept;
}
