/*
 * Converts between time values, which are milliseconds held in a double with NaN for an invalid
 * date, and text. The formatters build their output from shared helpers for the date, time and
 * zone parts, and the caller decides whether those helpers see local or UTC time. Parsing runs in
 * two stages: ParseDate tries the strict ISO grammar first and falls back to a tolerant scanner
 * when that gives NaN. Both parsers collect fields, check ranges, build a time value, shift it to
 * UTC and pass it through TimeClip. NaN is also how the parsers report text they reject, so it
 * must never stand for a usable date.
 */
#include "core/Format.h"
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/intl/TimeZones.h"
#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/PrimitiveString.h"

namespace javascript
{
    namespace
    {
        // Indexed directly by WeekDay, so Sunday has to stay at 0; the month table below is
        // likewise indexed by a zero-based month.
        const char* const DateWeekDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        const char* const DateMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // Lower case because the free-form parser folds its words before comparing. The index of a
        // match becomes the zero-based month.
        const char* const DateParseMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
        const char* const DateParseWeekDays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

        struct DateZoneAbbreviation
        {
            const char* name;
            int32_t hours;
        };
        // Whole hours relative to UTC, negative to the west. Names must be lower case and are
        // matched in full, not by prefix.
        const DateZoneAbbreviation DateZoneAbbreviations[] = {
            {"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7},
        };

        // Truncates toward zero. The argument must be finite and fit in 32 bits, which is why NaN
        // has to be dealt with before any field is formatted.
        int32_t DateField(double x) noexcept { return static_cast<int32_t>(x); }

        // Expects a time already shifted to the zone to be shown, and does no conversion itself.
        void AppendDatePart(core::String& out, double local)
        {
            double month;
            double date;
            MonthAndDateFromTime(local, month, date);
            core::Format(out, "{0} {1} {2p0w2} {3}", DateWeekDayNames[DateField(WeekDay(local))],
                         DateMonthNames[DateField(month)], DateField(date), FormatDateYear(YearFromTime(local)));
        }

        // Works on whichever clock the caller passes: FormatUtcString hands it the raw time value,
        // the local formatters hand it LocalTime(t).
        void AppendTimePart(core::String& out, double t)
        {
            core::Format(out, "{0p0w2}:{1p0w2}:{2p0w2}", DateField(HourFromTime(t)), DateField(MinFromTime(t)),
                         DateField(SecFromTime(t)));
        }

        // Unlike the two helpers above, this takes the unshifted time value, because the offset
        // and the zone name are both looked up for that instant.
        void AppendZonePart(core::String& out, double t)
        {
            const int32_t minutes = static_cast<int32_t>(LocalTZA(t) / MsPerMinute);
            // The sign is split off first so that division and remainder work on a positive
            // number: -210 minutes gives magnitude 210, then 3 and 30, printed as GMT-0330.
            const int32_t magnitude = minutes < 0 ? -minutes : minutes;
            core::Format(out, "GMT{0}{1p0w2}{2p0w2}", minutes < 0 ? "-" : "+", magnitude / 60, magnitude % 60);
            const core::String name = LocalTimeZoneName(t);
            if (!name.IsEmpty())
                core::Format(out, " ({0})", name);
        }

        bool IsDateDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

        // ---- The ISO parser.

        class IsoDateCursor
        {
        public:
            IsoDateCursor(const char16_t* units, uint64_t length) : m_units(units), m_length(length) {}

            // m_position never passes m_length, since each advance comes after an AtEnd check;
            // equality is therefore enough.
            bool AtEnd() const noexcept { return m_position == m_length; }
            // Consumes the unit only on a match, so a failed Take can be followed by a test for
            // another unit at the same position.
            bool Take(char16_t c) noexcept
            {
                if (AtEnd() || m_units[m_position] != c)
                    return false;
                ++m_position;
                return true;
            }
            // Exactly count digits.
            bool Digits(uint32_t count, double& out) noexcept
            {
                // On failure the digits already read stay consumed and out is not written. The ISO
                // parser copes by returning NaN at once whenever this fails.
                double value = 0;
                for (uint32_t i = 0; i < count; ++i)
                {
                    if (AtEnd() || !IsDateDigit(m_units[m_position]))
                        return false;
                    value = value * 10 + (m_units[m_position++] - u'0');
                }
                out = value;
                return true;
            }
            // One or more digits as milliseconds: 100, 10, 1, then tenths; floored.
            bool Fraction(double& out) noexcept
            {
                // For the digits 1234 the sum is 100 + 20 + 3 + 0.4, floored to 123. Digits past
                // the third are still consumed, so that a zone can follow them.
                double value = 0;
                double scale = 100;
                const uint64_t start = m_position;
                while (!AtEnd() && IsDateDigit(m_units[m_position]))
                {
                    value += (m_units[m_position++] - u'0') * scale;
                    scale /= 10;
                }
                out = std::floor(value);
                return m_position > start;
            }
            // Gives 0 at the end, which equals none of the signs the parser compares it with, so
            // no separate end check is needed.
            char16_t Peek() const noexcept { return AtEnd() ? 0 : m_units[m_position]; }

        private:
            const char16_t* m_units;
            uint64_t m_length;
            uint64_t m_position = 0;
        };

        // ---- The free-form parser.

        // An offset's number is hh or hhmm.
        constexpr uint32_t MaxOffsetDigits = 4;

        // The digit count is kept beside the value because 5 and 0005 are equal as numbers but
        // differ as years: the first is expanded to 2005, the second stays 5.
        struct LegacyDateNumber
        {
            double value;
            uint32_t digits;
        };

        bool IsDateAsciiLetter(char16_t c) noexcept { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

        // Compares the whole word. The word has no terminator, hence the length; name must have
        // one. A shorter name stops the loop at its terminator, since word holds only letters, and
        // the final test rejects a longer name such as gmt for the word gm.
        bool DateWordIs(const char* word, uint32_t length, const char* name) noexcept
        {
            uint32_t i = 0;
            for (; i < length; ++i)
                if (name[i] != word[i])
                    return false;
            return name[i] == 0;
        }

        // Looks at three letters and ignores the rest, so mar, march and marzo all match mar. The
        // length test must come first, as shorter words leave the later elements of the buffer
        // unset.
        bool DateWordStartsWith(const char* word, uint32_t length, const char* name) noexcept
        {
            return length >= 3 && word[0] == name[0] && word[1] == name[1] && word[2] == name[2];
        }
    }

    // Pads to four digits with the sign outside the padding, so year -5 becomes -0005. Widening to
    // 64 bits before negating keeps the smallest 32-bit value from overflowing.
    core::String FormatDateYear(double year)
    {
        const int32_t y = static_cast<int32_t>(year);
        core::String text;
        if (y >= 0)
            core::Format(text, "{0p0w4}", y);
        else
            core::Format(text, "-{0p0w4}", -static_cast<int64_t>(y));
        return text;
    }

    core::String FormatDateString(double t)
    {
        core::String text;
        // Only NaN differs from itself. The test has to precede LocalTime and the field casts,
        // which need a real number.
        if (t != t)
        {
            text.AppendView(core::StringView("Invalid Date"));
            return text;
        }
        const double local = LocalTime(t);
        AppendDatePart(text, local);
        text.AppendView(core::StringView(" "));
        AppendTimePart(text, local);
        text.AppendView(core::StringView(" "));
        // Passes t rather than local: looking up the offset with an already shifted time could
        // land on the other side of a daylight saving change.
        AppendZonePart(text, t);
        return text;
    }

    core::String FormatDateOnlyString(double t)
    {
        core::String text;
        if (t != t)
            text.AppendView(core::StringView("Invalid Date"));
        else
            AppendDatePart(text, LocalTime(t));
        return text;
    }

    core::String FormatTimeOnlyString(double t)
    {
        core::String text;
        if (t != t)
        {
            text.AppendView(core::StringView("Invalid Date"));
            return text;
        }
        AppendTimePart(text, LocalTime(t));
        text.AppendView(core::StringView(" "));
        AppendZonePart(text, t);
        return text;
    }

    // Uses t unshifted throughout, and puts the day before the month after a comma: time value 0
    // gives Thu, 01 Jan 1970 00:00:00 GMT.
    core::String FormatUtcString(double t)
    {
        core::String text;
        if (t != t)
        {
            text.AppendView(core::StringView("Invalid Date"));
            return text;
        }
        double month;
        double date;
        MonthAndDateFromTime(t, month, date);
        core::Format(text, "{0}, {1p0w2} {2} {3} ", DateWeekDayNames[DateField(WeekDay(t))], DateField(date),
                     DateMonthNames[DateField(month)], FormatDateYear(YearFromTime(t)));
        AppendTimePart(text, t);
        text.AppendView(core::StringView(" GMT"));
        return text;
    }

    // Has no text for an invalid date, so the caller must make sure t is not NaN.
    core::String FormatIsoDate(double t)
    {
        const double year = YearFromTime(t);
        double month;
        double date;
        MonthAndDateFromTime(t, month, date);
        core::String yearText;
        // Years outside 0 to 9999 take a sign and six digits: -1 becomes -000001 and 10000 becomes
        // +010000. ParseIsoDate reads both forms back.
        if (year >= 0 && year <= 9999)
            core::Format(yearText, "{0p0w4}", DateField(year));
        else
            core::Format(yearText, "{0}{1p0w6}", year < 0 ? "-" : "+", DateField(std::fabs(year)));
        core::String text;
        core::Format(text, "{0}-{1p0w2}-{2p0w2}T{3p0w2}:{4p0w2}:{5p0w2}.{6p0w3}Z", yearText, DateField(month) + 1,
                     DateField(date), DateField(HourFromTime(t)), DateField(MinFromTime(t)), DateField(SecFromTime(t)),
                     DateField(MsFromTime(t)));
        return text;
    }

    // Accepts a year, year-month or full date, optionally followed by T and a time. Every part has
    // a fixed number of digits except the fraction, and any leftover text yields NaN.
    double ParseIsoDate(const char16_t* units, uint64_t length)
    {
        IsoDateCursor cursor(units, length);
        double year;
        if (cursor.Peek() == u'+' || cursor.Peek() == u'-')
        {
            const bool negative = cursor.Peek() == u'-';
            cursor.Take(cursor.Peek());
            // A signed year needs exactly six digits. Minus zero is refused, so year 0 can be
            // written only as 0000 or +000000.
            if (!cursor.Digits(6, year) || (negative && year == 0))
                return NAN;
            if (negative)
                year = -year;
        }
        else if (!cursor.Digits(4, year))
        {
            return NAN;
        }
        double month = 1;
        double day = 1;
        // The day is read only inside the month branch, so it cannot appear without a month. Parts
        // left out keep the value 1, making 2020-03 the first of March.
        if (cursor.Take(u'-'))
        {
            if (!cursor.Digits(2, month) || month < 1 || month > 12)
                return NAN;
            if (cursor.Take(u'-') && (!cursor.Digits(2, day) || day < 1 || day > 31))
                return NAN;
        }
        double hours = 0;
        double minutes = 0;
        double seconds = 0;
        double milliseconds = 0;
        bool hasTime = false;
        bool hasZone = false;
        double offset = 0;
        if (!cursor.AtEnd())
        {
            // The conditions run left to right and each consumes input, so their order is the
            // grammar itself. Hours without minutes are refused.
            if (!cursor.Take(u'T') || !cursor.Digits(2, hours) || !cursor.Take(u':') || !cursor.Digits(2, minutes))
                return NAN;
            hasTime = true;
            if (cursor.Take(u':'))
            {
                if (!cursor.Digits(2, seconds))
                    return NAN;
                if (cursor.Take(u'.') && !cursor.Fraction(milliseconds))
                    return NAN;
            }
            // Hour 24 is allowed only as exact midnight at the end of the day: 2020-01-01T24:00
            // means the same moment as 2020-01-02T00:00.
            if (hours > 24 || minutes > 59 || seconds > 59 ||
                (hours == 24 && (minutes != 0 || seconds != 0 || milliseconds != 0)))
                return NAN;
            if (cursor.Take(u'Z'))
            {
                hasZone = true;
            }
            else if (cursor.Peek() == u'+' || cursor.Peek() == u'-')
            {
                const double sign = cursor.Peek() == u'-' ? -1 : 1;
                cursor.Take(cursor.Peek());
                double offsetHours;
                double offsetMinutes;
                if (!cursor.Digits(2, offsetHours) || !cursor.Take(u':') || !cursor.Digits(2, offsetMinutes) ||
                    offsetHours > 23 || offsetMinutes > 59)
                    return NAN;
                hasZone = true;
                // For +05:30 this is 5 * 3600000 + 30 * 60000 = 19800000 ms, subtracted later
                // because such a clock runs ahead of UTC.
                offset = sign * (offsetHours * MsPerHour + offsetMinutes * MsPerMinute);
            }
            if (!cursor.AtEnd())
                return NAN;
        }
        double t = MakeDate(MakeDay(year, month - 1, day), MakeTime(hours, minutes, seconds, milliseconds));
        // A time without a zone is read as local time. A date alone is read as UTC, since offset
        // is still 0 in that case.
        if (hasTime && !hasZone)
            t = UtcFromLocal(t);
        else
            t -= offset;
        return TimeClip(t);
    }

    // Scans the text once, collecting up to three plain numbers, a month name, a time and a zone
    // in nearly any order, then decides which number is the day, month or year.
    double ParseLegacyDate(const char16_t* units, uint64_t length)
    {
        LegacyDateNumber numbers[3];
        uint32_t numberCount = 0;
        bool negativeNext = false;
        // A negative hour means no time has been seen yet, just as a negative monthName means no
        // month name. Both are tested that way below.
        double hour = -1;
        double minute = 0;
        double second = 0;
        double millisecond = 0;
        int32_t monthName = -1;
        int32_t meridiem = 0;  // 1 am, 2 pm
        bool zone = false;
        double zoneOffset = 0;
        uint64_t i = 0;
        // Advances the shared index i and returns how many digits it took. With no digits value
        // becomes 0, so callers that require a number must check the count.
        auto readNumber = [&](double& value) {
            uint32_t digits = 0;
            value = 0;
            while (i < length && IsDateDigit(units[i]))
            {
                value = value * 10 + (units[i++] - u'0');
                ++digits;
            }
            return digits;
        };
        // Every branch must either move i forward or return, otherwise the loop would never end.
        while (i < length)
        {
            const char16_t c = units[i];
            if (IsStrWhiteSpace(c))
            {
                ++i;
                continue;
            }
            if (c == u'(')
            {
                // Parenthesised text is a comment and may nest; the zone name written by
                // AppendZonePart is skipped here. The first pass sees the opening bracket, so
                // depth is at least 1 before it is lowered. An unclosed comment runs to the end of
                // the text.
                uint32_t depth = 0;
                while (i < length)
                {
                    if (units[i] == u'(')
                        ++depth;
                    else if (units[i] == u')' && --depth == 0)
                    {
                        ++i;
                        break;
                    }
                    ++i;
                }
                continue;
            }
            if (c == u',' || c == u'.' || c == u'/')
            {
                ++i;
                continue;
            }
            if (c == u'+' || c == u'-')
            {
                const bool digitFollows = i + 1 < length && IsDateDigit(units[i + 1]);
                // After a time or a zone a sign starts an offset: one without its number, or
                // one longer than hhmm, makes the text no date rather than a zone far away.
                if (hour >= 0 || zone)
                {
                    if (!digitFollows)
                        return NAN;
                    const double sign = c == u'-' ? -1 : 1;
                    ++i;
                    double n;
                    const uint32_t digits = readNumber(n);
                    if (digits > MaxOffsetDigits)
                        return NAN;
                    double minutes;
                    // Three or four digits pack hours and minutes together: 0530 is read as 530,
                    // giving 5 * 60 + 30 = 330 minutes. One or two digits are hours, with optional
                    // minutes after a colon.
                    if (digits > 2)
                    {
                        minutes = std::floor(n / 100) * 60 + std::fmod(n, 100);
                    }
                    else
                    {
                        minutes = n * 60;
                        if (i < length && units[i] == u':')
                        {
                            ++i;
                            double extra;
                            readNumber(extra);
                            minutes += extra;
                        }
                    }
                    // Replaces any earlier offset instead of adding to it, so for GMT+0200 the
                    // sign and number decide the result.
                    zoneOffset = sign * minutes * MsPerMinute;
                    zone = true;
                    continue;
                }
                // Before any time or zone, a minus marks a negative number only at the start or
                // after white space. In 2020-1-5 the dashes are plain separators.
                if (c == u'-' && digitFollows && (i == 0 || IsStrWhiteSpace(units[i - 1])))
                    negativeNext = true;
                ++i;
                continue;
            }
            if (IsDateDigit(c))
            {
                double n;
                const uint32_t digits = readNumber(n);
                // The first number followed by a colon is the hour. Once hour is set, a second
                // such number is stored as a date number and its colon then ends the scan with
                // NaN.
                if (i < length && units[i] == u':' && hour < 0)
                {
                    ++i;
                    hour = n;
                    if (readNumber(minute) == 0)
                        return NAN;
                    if (i < length && units[i] == u':')
                    {
                        ++i;
                        readNumber(second);
                        if (i < length && units[i] == u'.')
                        {
                            ++i;
                            double value = 0;
                            double scale = 100;
                            while (i < length && IsDateDigit(units[i]))
                            {
                                value += (units[i++] - u'0') * scale;
                                scale /= 10;
                            }
                            millisecond = std::floor(value);
                        }
                    }
                    continue;
                }
                if (numberCount == 3)
                    return NAN;
                numbers[numberCount++] = {negativeNext ? -n : n, digits};
                negativeNext = false;
                continue;
            }
            if (IsDateAsciiLetter(c))
            {
                // Room for 16 letters; a longer run is refused before it is stored. No terminator
                // is written, so the helpers are given the count.
                char word[17];
                uint32_t letters = 0;
                while (i < length && IsDateAsciiLetter(units[i]))
                {
                    if (letters == 16)
                        return NAN;
                    // Setting bit 0x20 turns an ASCII capital into its small letter and leaves
                    // small letters alone: J, 0x4A, becomes j, 0x6A.
                    word[letters++] = static_cast<char>(units[i++] | 0x20);
                }
                if (DateWordIs(word, letters, "am") || DateWordIs(word, letters, "pm"))
                {
                    meridiem = word[0] == 'a' ? 1 : 2;
                    continue;
                }
                if (DateWordIs(word, letters, "z") || DateWordIs(word, letters, "ut") ||
                    DateWordIs(word, letters, "gmt") || DateWordIs(word, letters, "utc"))
                {
                    zone = true;
                    continue;
                }
                bool abbreviation = false;
                for (const DateZoneAbbreviation& entry : DateZoneAbbreviations)
                    if (DateWordIs(word, letters, entry.name))
                    {
                        zone = true;
                        zoneOffset = entry.hours * MsPerHour;
                        abbreviation = true;
                    }
                if (abbreviation)
                    continue;
                // Needs to come after the am, pm, z and ut tests, which are shorter than three
                // letters. A lone T ends up here and is refused.
                if (letters < 3)
                    return NAN;
                bool known = false;
                for (int32_t m = 0; m < 12 && !known; ++m)
                    if (DateWordStartsWith(word, letters, DateParseMonths[m]))
                    {
                        monthName = m;
                        known = true;
                    }
                // Weekday names are recognised but not stored, so they have no effect on the date
                // and are not compared with it.
                for (int32_t d = 0; d < 7 && !known; ++d)
                    known = DateWordStartsWith(word, letters, DateParseWeekDays[d]);
                if (!known)
                    return NAN;
                continue;
            }
            return NAN;
        }

        double year;
        double month;
        double day;
        if (monthName < 0)
        {
            if (numberCount != 3)
                return NAN;
            // A first number with more than two digits or above 31 cannot be a month or day, so
            // the order is year, month, day. Otherwise it is month, day, year: 1/2/2020 is the
            // second of January.
            if (numbers[0].digits > 2 || numbers[0].value > 31)
            {
                year = numbers[0].value;
                month = numbers[1].value - 1;
                day = numbers[2].value;
            }
            else
            {
                month = numbers[0].value - 1;
                day = numbers[1].value;
                year = numbers[2].value;
            }
            if (numbers[0].digits > 2 || numbers[0].value > 31)
            {
                // Short years pivot at 50: 49 becomes 2049 and 50 becomes 1950. Here the number is
                // above 31, so 99/1/5 is the fifth of January 1999.
                if (numbers[0].digits <= 2 && numbers[0].value >= 0)
                    year = numbers[0].value < 50 ? 2000 + numbers[0].value : 1900 + numbers[0].value;
            }
            else if (numbers[2].digits <= 2 && numbers[2].value >= 0)
            {
                year = numbers[2].value < 50 ? 2000 + numbers[2].value : 1900 + numbers[2].value;
            }
        }
        else
        {
            month = monthName;
            // With a month name, a single number is the year and not the day: Mar 5 gives the
            // first of March 2005.
            if (numberCount == 1)
            {
                day = 1;
                year = numbers[0].value;
                if (numbers[0].digits <= 2 && numbers[0].value >= 0)
                    year = year < 50 ? 2000 + year : 1900 + year;
            }
            else if (numberCount == 2)
            {
                // The day comes first unless the first number can only be a year, so 5 Mar 2020
                // and 2020 Mar 5 give the same date.
                const bool yearFirst = numbers[0].digits > 2 || numbers[0].value > 31 || numbers[0].value < 0;
                const LegacyDateNumber& yearNumber = yearFirst ? numbers[0] : numbers[1];
                day = yearFirst ? numbers[1].value : numbers[0].value;
                year = yearNumber.value;
                if (yearNumber.digits <= 2 && yearNumber.value >= 0)
                    year = year < 50 ? 2000 + year : 1900 + year;
            }
            else
            {
                return NAN;
            }
        }
        double h = hour < 0 ? 0 : hour;
        if (meridiem != 0)
        {
            // Without a time h is 0, so am or pm on its own is refused here too.
            if (h < 1 || h > 12)
                return NAN;
            // The remainder maps 12 to 0 before the afternoon shift: 12 am gives 0, 12 pm gives 12
            // and 3 pm gives 15.
            h = std::fmod(h, 12) + (meridiem == 2 ? 12 : 0);
        }
        // Numeric months were lowered by one above, so a written month of 0 arrives as -1 and is
        // caught here.
        if (month < 0 || month > 11 || day < 1 || day > 31 || h > 24 || minute > 59 || second > 59)
            return NAN;
        double t = MakeDate(MakeDay(year, month, day), MakeTime(h, minute, second, millisecond));
        // Subtracting a western offset adds time: 10:00 EST is 15:00 UTC. With no zone the text is
        // local even when it has no time, so 2020/1/5 is local midnight while the ISO form
        // 2020-01-05 is UTC midnight.
        t = zone ? t - zoneOffset : UtcFromLocal(t);
        return TimeClip(t);
    }

    double ParseDate(const PrimitiveString& text)
    {
        // The strict parser must go first, as the tolerant one would also accept 2020-01-05 but
        // read it as local time. A space in place of the T fails the strict grammar and is left to
        // the second parser.
        const double iso = ParseIsoDate(text.Data(), text.Length());
        return iso == iso ? iso : ParseLegacyDate(text.Data(), text.Length());
    }
}
