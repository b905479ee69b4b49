#pragma once

// Numbers, dates and times of form controls: the HTML reading of floating-point numbers, the
// shortest exact writing of a number, proleptic Gregorian day arithmetic, month, week and local
// date-time strings, value-to-number conversion by input type and back, and the numeric state of
// range, progress and meter elements. Units: dates and weeks as milliseconds since 1970-01-01 (day
// numbers in 64-bit integers), months as months since January 1970, times as milliseconds since
// midnight. Pure functions of their arguments and the element's attributes; failures are false
// results; nothing throws except core::OutOfMemory.

#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser
{
    // Leading ASCII whitespace skipped, trailing text ignored; false for no number or a non-finite one.
    bool ParseHtmlFloat(core::StringView text, double& value) noexcept;
}

namespace browser::forms
{
    struct RangeState
    {
        double min = 0;
        double max = 0;
        double value = 0;
    };

    struct MeterState
    {
        double min = 0;
        double max = 0;
        double value = 0;
        double low = 0;
        double high = 0;
        double optimum = 0;
    };

    // The fewest decimals (up to 15) that read back exactly, else six-decimal fixed notation;
    // "0" for a value that is not finite.
    core::String SerializeNumber(double value);

    int64_t DaysFromCivil(int64_t year, int month, int day) noexcept;
    void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) noexcept;

    bool ParseDateString(core::StringView text, int64_t& dayNumber) noexcept;
    bool ParseMonthString(core::StringView text, double& months) noexcept;
    // The day number of the week's Monday.
    bool ParseWeekString(core::StringView text, int64_t& monday) noexcept;
    bool ParseTimeString(core::StringView text, double& milliseconds) noexcept;
    bool ParseDateTimeLocalString(core::StringView text, double& milliseconds) noexcept;

    core::String SerializeDate(int64_t dayNumber);
    core::String SerializeMonth(double months);
    core::String SerializeWeek(int64_t dayNumber);
    core::String SerializeTime(double milliseconds);
    core::String SerializeDateTimeLocal(double milliseconds);

    bool ValueToNumber(const dom::Element* element, core::StringView value, double& number) noexcept;
    core::String NumberToValue(const dom::Element* element, double number);

    RangeState ComputeRangeState(const dom::Element* element, core::StringView candidate) noexcept;
    // -1 when indeterminate.
    double ProgressPosition(const dom::Element* element) noexcept;
    MeterState ComputeMeterState(const dom::Element* element) noexcept;
}
