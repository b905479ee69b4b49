/*
 * Converts between time values and calendar fields in doubles, and between UTC and local time.
 * Fields become a time value through MakeDay and MakeTime, joined by MakeDate and limited by
 * TimeClip; YearFromTime and MonthAndDateFromTime go the other way. NaN passes through as the
 * invalid date.
 */
#include "core/Exception.h"
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/intl/TimeZones.h"
#include "javascript/runtime/AbstractOperations.h"

#include <windows.h>

namespace javascript
{
    namespace
    {
        constexpr double DateMsPerMeanYear = 31556952000.0;
        constexpr double DateMaxTimeValue = 8.64e15;
        constexpr double DateCumulativeDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

        double DaysBeforeMonth(double month, bool leap) noexcept
        {
            // Months count from 0, so the leap day is added from March on: 60 days precede March
            // in a leap year, 59 otherwise.
            return DateCumulativeDays[static_cast<int>(month)] + (leap && month >= 2 ? 1 : 0);
        }

        uint64_t DateEpochFileTime()
        {
            // Computed on the first call and kept; if the conversion throws, the next call tries
            // again.
            static const uint64_t epoch = [] {
                SYSTEMTIME start{};
                start.wYear = 1970;
                start.wMonth = 1;
                start.wDay = 1;
                FILETIME file;
                if (!SystemTimeToFileTime(&start, &file))
                    core::ThrowInvalidArgument();
                return (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
            }();
            return epoch;
        }
    }

    bool IsLeapYear(double year) noexcept
    {
        return std::fmod(year, 4) == 0 && (std::fmod(year, 100) != 0 || std::fmod(year, 400) == 0);
    }

    double YearFromTime(double t) noexcept
    {
        // The mean year of 365.2425 days gives an estimate that the loops correct. For
        // 31536000000, the start of 1971, it gives 1970 and the second loop adds one.
        double year = std::floor(t / DateMsPerMeanYear) + 1970;
        while (t < DayFromYear(year) * MsPerDay)
            year -= 1;
        while (t >= DayFromYear(year + 1) * MsPerDay)
            year += 1;
        return year;
    }

    void MonthAndDateFromTime(double t, double& month, double& date) noexcept
    {
        const double year = YearFromTime(t);
        const bool leap = IsLeapYear(year);
        const double day = Day(t) - DayFromYear(year);
        // Searches down from December. Day 60 of a leap year stops at month 2 and gives date 1,
        // the first of March.
        double m = 11;
        while (m > 0 && day < DaysBeforeMonth(m, leap))
            m -= 1;
        month = m;
        date = day - DaysBeforeMonth(m, leap) + 1;
    }

    double MakeTime(double hour, double minute, double second, double millisecond) noexcept
    {
        if (!std::isfinite(hour) || !std::isfinite(minute) || !std::isfinite(second) || !std::isfinite(millisecond))
            return NAN;
        return ToIntegerOrInfinity(hour) * MsPerHour + ToIntegerOrInfinity(minute) * MsPerMinute +
               ToIntegerOrInfinity(second) * MsPerSecond + ToIntegerOrInfinity(millisecond);
    }

    double MakeDay(double year, double month, double date) noexcept
    {
        if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date))
            return NAN;
        year = ToIntegerOrInfinity(year);
        month = ToIntegerOrInfinity(month);
        date = ToIntegerOrInfinity(date);
        // Excess months carry into the year: month 14 of 2023 is March 2024, and month -1 is
        // December of the year before. The date may overflow too, so date 0 is the last day of the
        // previous month.
        const double ym = year + std::floor(month / 12);
        if (!std::isfinite(ym) || std::fabs(ym) > 1e9)
            return NAN;
        const double mn = FloorModulo(month, 12);
        return DayFromYear(ym) + DaysBeforeMonth(mn, IsLeapYear(ym)) + date - 1;
    }

    double TimeClip(double t) noexcept
    {
        if (!std::isfinite(t) || std::fabs(t) > DateMaxTimeValue)
            return NAN;
        return ToIntegerOrInfinity(t);
    }

    double LocalTime(double t) { return t + LocalTZA(t); }

    double UtcFromLocal(double t)
    {
        if (!std::isfinite(t))
            return NAN;
        // Offsets are less than a day: a local time a day past the range is past it in UTC too,
        // and no zone is asked.
        if (std::fabs(t) > DateMaxTimeValue + MsPerDay)
            return t;
        // Tries the offset in force a day earlier, then a day later, keeping one that still holds
        // at the resulting instant. A repeated hour thus gives its first occurrence.
        const double before = LocalTZA(t - MsPerDay);
        const double u = t - before;
        if (LocalTZA(u) == before)
            return u;
        const double after = LocalTZA(t + MsPerDay);
        const double v = t - after;
        if (LocalTZA(v) == after)
            return v;
        // Neither offset fits a skipped time, so the earlier one is used: 02:30 skipped by a
        // one-hour jump reads back as 03:30.
        return u;
    }

    double CurrentTime()
    {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
        // FILETIME counts 100-nanosecond units, so 10000 make a millisecond; the signed difference
        // allows a clock set before 1970.
        const int64_t since = static_cast<int64_t>(ticks - DateEpochFileTime());
        return std::floor(static_cast<double>(since) / 10000.0);
    }
}
