#pragma once

// Date: time values and calendar arithmetic on doubles, the texts the Date
// built-ins write and the two parsers behind Date.parse, and (in
// Runtime::InstallDateBuiltins) the constructor and Date.prototype.
//
// A time value counts milliseconds since 1970-01-01T00:00:00 UTC; NaN is the
// invalid date. The arithmetic and the parsers never throw (invalid input
// gives NaN); CurrentTime raises core::InvalidArgument only when the system
// cannot convert the epoch. Local time comes from LocalTZA.

#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cmath>
#include <cstdint>

namespace javascript
{
    constexpr double MsPerDay = 86400000.0;
    constexpr double MsPerHour = 3600000.0;
    constexpr double MsPerMinute = 60000.0;
    constexpr double MsPerSecond = 1000.0;

    bool IsLeapYear(double year) noexcept;
    inline double DayFromYear(double year) noexcept
    {
        return 365.0 * (year - 1970) + std::floor((year - 1969) / 4) - std::floor((year - 1901) / 100) +
               std::floor((year - 1601) / 400);
    }
    inline double Day(double t) noexcept { return std::floor(t / MsPerDay); }
    inline double TimeWithinDay(double t) noexcept { return t - Day(t) * MsPerDay; }
    // x modulo m with the sign of m (floor division).
    inline double FloorModulo(double x, double m) noexcept { return x - std::floor(x / m) * m; }
    inline double WeekDay(double t) noexcept { return FloorModulo(Day(t) + 4, 7); }
    inline double HourFromTime(double t) noexcept { return FloorModulo(std::floor(t / MsPerHour), 24); }
    inline double MinFromTime(double t) noexcept { return FloorModulo(std::floor(t / MsPerMinute), 60); }
    inline double SecFromTime(double t) noexcept { return FloorModulo(std::floor(t / MsPerSecond), 60); }
    inline double MsFromTime(double t) noexcept { return FloorModulo(t, MsPerSecond); }
    double YearFromTime(double t) noexcept;
    void MonthAndDateFromTime(double t, double& month, double& date) noexcept;
    double MakeTime(double hour, double minute, double second, double millisecond) noexcept;
    double MakeDay(double year, double month, double date) noexcept;
    inline double MakeDate(double day, double time) noexcept
    {
        if (!std::isfinite(day) || !std::isfinite(time))
            return NAN;
        const double t = day * MsPerDay + time;
        return std::isfinite(t) ? t : NAN;
    }
    double TimeClip(double t) noexcept;
    // t plus the local offset at t.
    double LocalTime(double t);
    // The UTC time value of the local (wall-clock) time value t; t itself when it lies more than
    // a day past the range a date holds (TimeClip makes it NaN).
    double UtcFromLocal(double t);
    // The system clock in whole milliseconds.
    double CurrentTime();

    // The texts, in UTF-8; "Invalid Date" for NaN where the form has one.
    core::String FormatDateYear(double year);
    core::String FormatDateString(double t);
    core::String FormatDateOnlyString(double t);
    core::String FormatTimeOnlyString(double t);
    core::String FormatUtcString(double t);
    // t must be finite.
    core::String FormatIsoDate(double t);

    // The parsers over UTF-16 units: a clipped time value or NaN.
    double ParseIsoDate(const char16_t* units, uint64_t length);
    double ParseLegacyDate(const char16_t* units, uint64_t length);
    // ParseIsoDate, then ParseLegacyDate when that gives NaN.
    double ParseDate(const PrimitiveString& text);
}
