#pragma once

// Small HTML text formats that the CSS value readers and the form controls share: leap years, valid
// floating-point number text, the date (YYYY-MM-DD) and time (HH:MM[:SS[.fff]]) components, and
// newline stripping. Pure functions; nothing throws except core::OutOfMemory from StripNewlines.

#include "core/String.h"

#include <cstdint>

namespace browser
{
    bool IsLeapYear(int64_t year) noexcept;
    // The whole text is "-"? digits ("." digits)? or "." digits, then an optional exponent; its value
    // is not looked at.
    bool HasFloatingPointNumberForm(core::StringView text) noexcept;
    // The same form, and the text reads as a finite number.
    bool IsValidFloatingPointNumber(core::StringView text) noexcept;
    // Reads YYYY-MM-DD (a year of 4 to 20 digits, 1 to 275760) at position; on success the day number
    // since 1970-01-01 and the position after the day.
    bool ReadDateComponent(core::StringView text, uint64_t& position, int64_t& dayNumber) noexcept;
    // Reads HH:MM, HH:MM:SS or HH:MM:SS.f (one to three fraction digits) at position; on success the
    // milliseconds since midnight and the position after what was read.
    bool ReadTimeComponent(core::StringView text, uint64_t& position, double& milliseconds) noexcept;
    // The text without any carriage return or line feed.
    core::String StripNewlines(core::StringView text);
}
