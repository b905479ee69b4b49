/*
 * Converts between the text of form controls and plain numbers, and computes the numeric state of
 * range, progress and meter elements. ValueToNumber and NumberToValue pick a parser or a
 * serializer by input type. The parsers read parts from left to right through a shared position
 * and accept a string only when the position ends exactly at its length, except ParseHtmlFloat,
 * which stops where the number stops. Dates, weeks and local date-times all pass through a day
 * number counted from 1970-01-01, with DaysFromCivil and CivilFromDays as inverse conversions. No
 * state is kept between calls, so the functions can be called in any order.
 */
#include "browser/forms/FormNumbers.h"

#include "browser/css/CssText.h"
#include "browser/css/HtmlMicrosyntax.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "core/Format.h"
#include "core/NumberText.h"

#include <cmath>

namespace browser
{
    // Scans by hand to find where the number ends, then gives just that slice to
    // core::ParseDouble. On failure value keeps what the caller had in it, so a default set
    // beforehand survives.
    bool ParseHtmlFloat(core::StringView text, double& value) noexcept
    {
        const uint64_t n = text.Length();
        uint64_t i = 0;
        while (i < n && (text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r' || text[i] == ' '))
            ++i;
        if (i == n)
            return false;
        bool negative = false;
        if (text[i] == '-')
            negative = true, ++i;
        else if (text[i] == '+')
            ++i;
        const uint64_t numberStart = i;
        auto digit = [&](uint64_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
        while (digit(i))
            ++i;
        const bool integerDigits = i > numberStart;
        // A point counts only with a digit after it: "5." reads as 5 with the point left as
        // trailing text, while ".5" needs no integer digits.
        if (i < n && text[i] == '.' && digit(i + 1))
        {
            ++i;
            while (digit(i))
                ++i;
        }
        else if (!integerDigits)
            return false;
        if (i < n && (text[i] == 'e' || text[i] == 'E'))
        {
            // The exponent is scanned with a second index, and i moves only once a digit is found.
            // So "1e" and "1e+" read as 1 instead of failing.
            uint64_t j = i + 1;
            if (j < n && (text[j] == '+' || text[j] == '-'))
                ++j;
            if (digit(j))
            {
                while (digit(j))
                    ++j;
                i = j;
            }
        }
        // The decimal reader takes no "+": the sign is applied here instead.
        const double magnitude = core::ParseDouble(core::StringView(text.Begin() + numberStart, text.Begin() + i));
        const double result = negative ? -magnitude : magnitude;
        // Catches numbers that are well formed but too large for a double, such as "1e999".
        if (!std::isfinite(result))
            return false;
        value = result;
        return true;
    }
}

namespace browser::forms
{
    namespace
    {
        constexpr double kMillisecondsPerDay = 86400000.0;

        // Rounds toward negative infinity, where C++ division rounds toward zero. Days and years
        // before the epoch need this: -1 / 400 gives 0 with remainder -1, corrected here to -1.
        int64_t FloorDivideDays(int64_t a, int64_t b) noexcept
        {
            int64_t q = a / b;
            if ((a % b != 0) && ((a < 0) != (b < 0)))
                --q;
            return q;
        }

        // Monday 0 ... Sunday 6; day 0 (1970-01-01) is a Thursday.
        int WeekdayOfDay(int64_t day) noexcept
        {
            int64_t w = (day + 3) % 7;
            // % keeps the sign of the dividend, so days before 1969-12-29 give a negative
            // remainder. Day -4 gives -1, which becomes 6, a Sunday.
            if (w < 0)
                w += 7;
            return static_cast<int>(w);
        }

        // January 4 is in week 1 of every ISO week year, so the Monday on or before it starts that
        // week. For 1970, January 4 is day 3, a Sunday, and the result is day -3, 1969-12-29. Week
        // 1 can thus begin in the previous calendar year.
        int64_t MondayOfWeekOne(int64_t year) noexcept
        {
            const int64_t january4 = DaysFromCivil(year, 1, 4);
            return january4 - WeekdayOfDay(january4);
        }

        void AppendFormYear(core::String& out, int64_t year) { core::Format(out, "{0p0w4}", year); }

        bool WholeDate(core::StringView text, int64_t& day) noexcept
        {
            uint64_t position = 0;
            // The component reader may stop early, so the position check is what rejects trailing
            // text.
            return ReadDateComponent(text, position, day) && position == text.Length();
        }

        bool WholeTime(core::StringView text, double& ms) noexcept
        {
            uint64_t position = 0;
            return ReadTimeComponent(text, position, ms) && position == text.Length();
        }

        // Year of 4 to 20 digits, 1 to 275760, at position.
        bool ReadFormYear(core::StringView text, uint64_t& position, int64_t& year) noexcept
        {
            uint64_t i = position;
            uint64_t digits = 0;
            year = 0;
            while (i < text.Length() && text[i] >= '0' && text[i] <= '9')
            {
                if (++digits > 20)
                    return false;
                // Accumulation stops once the year is past the limit, while the digits are still
                // consumed. The value therefore never exceeds 2757609 and cannot overflow, however
                // many digits follow.
                if (year <= 275760)
                    year = year * 10 + (text[i] - '0');
                ++i;
            }
            if (digits < 4 || year < 1 || year > 275760)
                return false;
            // The position moves only on success; year is overwritten even when the read fails.
            position = i;
            return true;
        }

        bool ReadTwoFormDigits(core::StringView text, uint64_t& position, int& value) noexcept
        {
            // Expects position to be at most the length: the subtraction is unsigned and would
            // wrap to a huge count otherwise.
            if (text.Length() - position < 2)
                return false;
            const char a = text[position];
            const char b = text[position + 1];
            if (a < '0' || a > '9' || b < '0' || b > '9')
                return false;
            value = (a - '0') * 10 + (b - '0');
            position += 2;
            return true;
        }

        bool IsFormStepBlank(char c) noexcept { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; }
    }

    // Tries 0, 1, 2... decimals and returns the first text that parses back to the same double.
    // For 0.1, no decimals give "0", which differs, and one decimal gives "0.1", which matches.
    // The digits are built from an integer scaled by a power of ten, so no exponent appears in
    // these results.
    core::String SerializeNumber(double value)
    {
        if (!std::isfinite(value))
            return core::String("0");
        const double magnitude = std::fabs(value);
        uint64_t scale = 1;
        for (int precision = 0; precision <= 15; ++precision, scale *= 10)
        {
            const double n = std::floor(magnitude * static_cast<double>(scale) + 0.5);
            // Below 9e15 every integer is exact in a double, and the cast to uint64_t is in range.
            // More decimals only make n larger, so the search ends here.
            if (n >= 9e15)
                break;
            const uint64_t whole = static_cast<uint64_t>(n);
            core::String text;
            // The sign is left out when the digits round to zero, so neither -0.0 nor a coarse
            // rounding of -0.3 yields "-0".
            if (value < 0 && whole != 0)
                text.AppendView("-");
            core::Format(text, "{0}", whole / scale);
            if (precision > 0)
            {
                text.AppendView(".");
                // The fraction is padded with zeros to the precision: 205 at scale 100 must give
                // "2.05", not "2.5".
                core::Format(text, "{0p0w@1}", whole % scale, static_cast<uint32_t>(precision));
            }
            if (core::ParseDouble(text) == value)
                return text;
        }
        core::String text;
        core::Format(text, "{0}", value);
        return text;
    }

    // Counts years from March 1, so that a leap day falls at the end of a year and does not shift
    // the months after it. 400-year eras of 146097 days repeat exactly, and 719468 is the number
    // of days from 0000-03-01 to 1970-01-01. For 1970-01-01: year 1969, era 4, year of era 369,
    // day of year 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0. The month must be
    // 1 to 12; the day is simply added, without a check.
    int64_t DaysFromCivil(int64_t year, int month, int day) noexcept
    {
        year -= month <= 2 ? 1 : 0;
        const int64_t era = FloorDivideDays(year, 400);
        const int64_t yearOfEra = year - era * 400;
        const int64_t monthIndex = month > 2 ? month - 3 : month + 9;
        // (153 * m + 2) / 5 gives the days before month m counted from March: 0, 31, 61 and so on,
        // following the 31 and 30 day pattern.
        const int64_t dayOfYear = (153 * monthIndex + 2) / 5 + day - 1;
        const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return era * 146097 + dayOfEra - 719468;
    }

    // Undoes DaysFromCivil step by step: era, year of era, day of the March-based year, then month
    // and day. Works for negative day numbers because the era is a floored quotient.
    void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) noexcept
    {
        days += 719468;
        const int64_t era = FloorDivideDays(days, 146097);
        const int64_t dayOfEra = days - era * 146097;
        // Takes out the leap days before dividing by 365. The last term matters only on the final
        // day of an era, a February 29: 146096 would otherwise give year 400 in place of 399.
        const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
        day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
        month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
        // January and February belong to the March-based year before, so they get one year added
        // back.
        year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    }

    bool ParseDateString(core::StringView text, int64_t& dayNumber) noexcept { return WholeDate(text, dayNumber); }

    bool ParseMonthString(core::StringView text, double& months) noexcept
    {
        uint64_t i = 0;
        int64_t year = 0;
        int month = 0;
        if (!ReadFormYear(text, i, year) || i >= text.Length() || text[i] != '-')
            return false;
        ++i;
        if (!ReadTwoFormDigits(text, i, month) || month < 1 || month > 12 || i != text.Length())
            return false;
        // 23641 is 1970 * 12 + 1, which makes "1970-01" month 0 and "1969-12" month -1.
        months = static_cast<double>(year * 12 + month - 23641);
        return true;
    }

    bool ParseWeekString(core::StringView text, int64_t& monday) noexcept
    {
        uint64_t i = 0;
        int64_t year = 0;
        int week = 0;
        // The length test comes before the two character reads, which keeps text[i + 1] in bounds.
        if (!ReadFormYear(text, i, year) || text.Length() - i < 2 || text[i] != '-' || text[i + 1] != 'W')
            return false;
        i += 2;
        if (!ReadTwoFormDigits(text, i, week) || i != text.Length() || week < 1)
            return false;
        const int january1 = WeekdayOfDay(DaysFromCivil(year, 1, 1));
        // A year has 53 ISO weeks when January 1 is a Thursday, or a Wednesday in a leap year.
        // 2020 began on a Wednesday and was a leap year, so "2020-W53" is accepted, while
        // "2021-W53" is not.
        const bool longYear = january1 == 3 || (january1 == 2 && IsLeapYear(year));
        if (week > (longYear ? 53 : 52))
            return false;
        monday = MondayOfWeekOne(year) + 7 * static_cast<int64_t>(week - 1);
        return true;
    }

    bool ParseTimeString(core::StringView text, double& milliseconds) noexcept { return WholeTime(text, milliseconds); }

    bool ParseDateTimeLocalString(core::StringView text, double& milliseconds) noexcept
    {
        uint64_t i = 0;
        int64_t day = 0;
        double time = 0;
        // Either a "T" or one space may separate date and time; SerializeDateTimeLocal writes the
        // "T" form.
        if (!ReadDateComponent(text, i, day) || i >= text.Length() || (text[i] != 'T' && text[i] != ' '))
            return false;
        ++i;
        if (!ReadTimeComponent(text, i, time) || i != text.Length())
            return false;
        milliseconds = static_cast<double>(day) * kMillisecondsPerDay + time;
        return true;
    }

    core::String SerializeDate(int64_t dayNumber)
    {
        int64_t year = 0;
        int month = 0;
        int day = 0;
        CivilFromDays(dayNumber, year, month, day);
        core::String text;
        AppendFormYear(text, year);
        core::Format(text, "-{0p0w2}-{1p0w2}", month, day);
        return text;
    }

    // Floors the year so that months before 1970 work: -1 gives year index -1, hence 1969, and
    // month -1 + 12 + 1 = 12, written "1969-12". Expects a whole number of months; NumberToValue
    // floors first.
    core::String SerializeMonth(double months)
    {
        const double yearIndex = std::floor(months / 12);
        const int64_t year = static_cast<int64_t>(yearIndex) + 1970;
        const int month = static_cast<int>(months - 12 * yearIndex) + 1;
        core::String text;
        AppendFormYear(text, year);
        core::Format(text, "-{0p0w2}", month);
        return text;
    }

    core::String SerializeWeek(int64_t dayNumber)
    {
        const int64_t monday = dayNumber - WeekdayOfDay(dayNumber);
        int64_t year = 0;
        int month = 0;
        int day = 0;
        // The week's Thursday decides which year the week belongs to. 2021-01-01 is a Friday whose
        // week has its Thursday on 2020-12-31, so it is written "2020-W53".
        CivilFromDays(monday + 3, year, month, day);
        const int64_t week = 1 + (monday - MondayOfWeekOne(year)) / 7;
        core::String text;
        AppendFormYear(text, year);
        core::Format(text, "-W{0p0w2}", week);
        return text;
    }

    // Wraps any finite time into one day, rounds to whole milliseconds and writes the shortest
    // form: 0 gives "00:00", 1500 gives "00:00:01.5" and -1 gives "23:59:59.999".
    core::String SerializeTime(double milliseconds)
    {
        double ms = std::fmod(milliseconds, kMillisecondsPerDay);
        if (ms < 0)
            ms += kMillisecondsPerDay;
        // The second fmod is needed because rounding can reach a full day: 86399999.6 becomes
        // 86400000, which must read "00:00" and not "24:00".
        ms = std::fmod(std::floor(ms + 0.5), kMillisecondsPerDay);
        const int64_t whole = static_cast<int64_t>(ms);
        const int64_t hours = whole / 3600000;
        const int64_t minutes = whole / 60000 % 60;
        const int64_t seconds = whole / 1000 % 60;
        int64_t fraction = whole % 1000;
        core::String text;
        core::Format(text, "{0p0w2}:{1p0w2}", hours, minutes);
        // Seconds are written for a fraction alone too, since the fraction has to follow them: 500
        // gives "00:00:00.5".
        if (seconds != 0 || fraction != 0)
            core::Format(text, ":{0p0w2}", seconds);
        if (fraction != 0)
        {
            core::String digits;
            core::Format(digits, "{0p0w3}", fraction);
            uint64_t length = digits.Length();
            // The fraction is not zero here, so a nonzero digit stops the loop before the text is
            // empty.
            while (length > 0 && digits.View()[length - 1] == '0')
                --length;
            text.AppendView(".");
            text.AppendView(core::StringView(digits.Data(), digits.Data() + length));
        }
        return text;
    }

    core::String SerializeDateTimeLocal(double milliseconds)
    {
        // Flooring keeps the time of day non-negative before 1970: -1 is day -1 plus 86399999 ms,
        // written "1969-12-31T23:59:59.999".
        const double days = std::floor(milliseconds / kMillisecondsPerDay);
        core::String date = SerializeDate(static_cast<int64_t>(days));
        core::String time = SerializeTime(milliseconds - days * kMillisecondsPerDay);
        return core::FormatToString("{0}T{1}", date, time);
    }

    // The unit of number depends on the type: months for "month", the plain value for "number" and
    // "range", milliseconds for the rest. Numbers from different types must not be mixed. Other
    // input types and other elements give false.
    bool ValueToNumber(const dom::Element* element, core::StringView value, double& number) noexcept
    {
        if (!element->IsHTML("input"))
            return false;
        const core::StringView type = element->InputType();
        if (type.Equals("number") || type.Equals("range"))
            return ParseHtmlFloat(value, number);
        if (type.Equals("date"))
        {
            int64_t day = 0;
            if (!WholeDate(value, day))
                return false;
            number = static_cast<double>(day) * kMillisecondsPerDay;
            return true;
        }
        if (type.Equals("month"))
            return ParseMonthString(value, number);
        if (type.Equals("week"))
        {
            int64_t monday = 0;
            if (!ParseWeekString(value, monday))
                return false;
            number = static_cast<double>(monday) * kMillisecondsPerDay;
            return true;
        }
        if (type.Equals("time"))
            return WholeTime(value, number);
        if (type.Equals("datetime-local"))
            return ParseDateTimeLocalString(value, number);
        return false;
    }

    core::String NumberToValue(const dom::Element* element, double number)
    {
        const core::StringView type = element->IsHTML("input") ? element->InputType() : core::StringView();
        if (std::isfinite(number))
        {
            // Flooring picks the day that contains the instant, also before the epoch: -1 ms
            // belongs to day -1, not to day 0.
            if (type.Equals("date"))
                return SerializeDate(static_cast<int64_t>(std::floor(number / kMillisecondsPerDay)));
            if (type.Equals("week"))
                return SerializeWeek(static_cast<int64_t>(std::floor(number / kMillisecondsPerDay)));
            if (type.Equals("time"))
                return SerializeTime(number);
            if (type.Equals("month"))
                return SerializeMonth(std::floor(number));
            if (type.Equals("datetime-local"))
                return SerializeDateTimeLocal(number);
        }
        // Also reached by a date or time type when the number is not finite, in which case the
        // result is "0".
        return SerializeNumber(number);
    }

    // Settles the limits first, then the step, then the value, since each depends on the one
    // before. A maximum below the minimum is raised to it, leaving a single possible value.
    RangeState ComputeRangeState(const dom::Element* element, core::StringView candidate) noexcept
    {
        RangeState state;
        state.min = element->FloatAttribute("min", 0);
        state.max = element->FloatAttribute("max", 100);
        if (state.max < state.min)
            state.max = state.min;
        bool anyStep = false;
        double step = 1;
        if (HasAttribute(element, "step"))
        {
            core::StringView text = AttributeValue(element, "step");
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsFormStepBlank(*begin))
                ++begin;
            while (end != begin && IsFormStepBlank(end[-1]))
                --end;
            core::StringView trimmed(begin, end);
            double parsed = 0;
            // Anything other than "any" or a positive number leaves the step at 1, so the division
            // by step below never sees zero or a negative step.
            if (EqualsIgnoringAsciiCase(trimmed, "any"))
                anyStep = true;
            else if (ParseHtmlFloat(trimmed, parsed) && parsed > 0)
                step = parsed;
        }
        double value = 0;
        // The candidate must be valid as a whole, because ParseHtmlFloat alone would accept "5px".
        // Otherwise the midpoint is used: 50 for limits 0 and 100.
        if (!(IsValidFloatingPointNumber(candidate) && ParseHtmlFloat(candidate, value)))
            value = state.min + (state.max - state.min) * 0.5;
        value = value < state.min ? state.min : (value > state.max ? state.max : value);
        if (!anyStep)
        {
            // Snaps to the nearest step counted from min, with ties going up. With min 0, max 10
            // and step 4, a value of 10 snaps to 12, which is over the maximum, and so falls back
            // to 8.
            double v = std::floor((value - state.min) / step + 0.5) * step + state.min;
            if (v > state.max)
                v -= step;
            if (v < state.min)
                v = state.min;
            // Removes binary noise from the multiplication at nine decimals: 3 * 0.1 gives
            // 0.30000000000000004, which becomes 0.3. Below a million the scaled value stays under
            // 1e15, where whole numbers are exact.
            if (std::fabs(v) < 1000000)
                v = std::floor(v * 1e9 + 0.5) / 1e9;
            value = v;
        }
        state.value = value;
        return state;
    }

    double ProgressPosition(const dom::Element* element) noexcept
    {
        if (!HasAttribute(element, "value"))
            return -1;
        double max = element->FloatAttribute("max", 1);
        // A zero or negative maximum would break the division below, so 1 takes its place.
        if (max <= 0)
            max = 1;
        double value = element->FloatAttribute("value", 0);
        if (value < 0)
            value = 0;
        return (value < max ? value : max) / max;
    }

    // Establishes min <= low <= high <= max, with value and optimum also between min and max. The
    // order matters, as each clamp uses limits already settled.
    MeterState ComputeMeterState(const dom::Element* element) noexcept
    {
        MeterState s;
        auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); };
        s.min = element->FloatAttribute("min", 0);
        s.max = element->FloatAttribute("max", 1);
        if (s.max < s.min)
            s.max = s.min;
        s.value = clamp(element->FloatAttribute("value", 0), s.min, s.max);
        s.low = clamp(element->FloatAttribute("low", s.min), s.min, s.max);
        s.high = element->FloatAttribute("high", s.max);
        // high is bounded by the clamped low, so low wins a conflict: low 0.7 with high 0.3 gives
        // 0.7 for both.
        s.high = s.high < s.low ? s.low : (s.high > s.max ? s.max : s.high);
        // Defaults to the middle of the range and is not tied to low or high, so it may lie below,
        // between or above them.
        s.optimum = clamp(element->FloatAttribute("optimum", (s.min + s.max) / 2), s.min, s.max);
        return s;
    }
}
