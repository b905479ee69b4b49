/*
 * Parses and checks the text of form values byte by byte, and brings colours and line text into
 * their sanitised form. The date and time parsers work through a cursor owned by the caller: they
 * advance it over what they read and do not judge the text behind it, so a caller that needs the
 * whole string used up has to compare the cursor with the length. ParseDateComponent checks its
 * fields before DaysFromCivil turns them into a day number. IsValidFloatingPointNumber judges its
 * whole text itself.
 */
#include "browser/css/FormValues.h"

#include "browser/css/Colour.h"

#include "core/Format.h"
#include "core/NumberText.h"

#include <cmath>

namespace browser::forms
{
    namespace
    {
        bool FormIsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // Exactly two digits at the position.
        bool TwoDigits(core::StringView text, uint64_t& p, uint32_t& value) noexcept
        {
            if (p + 2 > text.Length() || !FormIsDigit(text[p]) || !FormIsDigit(text[p + 1]))
            {
                // Skips whatever digits are there, so that the cursor ends behind the bad field on
                // failure too: for "7:30" it stops at the colon.
                while (p < text.Length() && FormIsDigit(text[p]))
                    ++p;
                return false;
            }
            value = static_cast<uint32_t>((text[p] - '0') * 10 + (text[p + 1] - '0'));
            p += 2;
            // A third digit makes the field too long.
            return !(p < text.Length() && FormIsDigit(text[p]));
        }
    }

    bool IsLeapYear(int64_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

    int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) noexcept
    {
        // Counts years from March, which puts the leap day at the end of a year: January and
        // February belong to the year before.
        y -= m <= 2 ? 1 : 0;
        // Rounds down for negative years as well, so that yoe stays within 0 to 399: y = -1 gives
        // era -1 and yoe 399.
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // An era of 400 years has 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306
        // and doe 135080; 584388 + 135080 - 719468 is 0.
        return era * 146097 + doe - 719468;
    }

    bool ParseDateComponent(core::StringView text, uint64_t& position, int64_t& dayNumber) noexcept
    {
        uint64_t& p = position;
        int64_t year = 0;
        uint32_t digits = 0;
        while (p < text.Length() && FormIsDigit(text[p]) && digits < 20)
        {
            // Stops accumulating once the value is far past the accepted range, so that 20 digits
            // cannot overflow it; the cursor still moves over them.
            if (year < 1000000000)
                year = year * 10 + (text[p] - '0');
            ++p;
            ++digits;
        }
        // Leading zeros count towards the four digits, so "0001" is year 1 while "999" fails.
        // Years 1 to 275760 pass.
        if (digits < 4 || year - 1 < 0 || year - 1 > 275759)
            return false;
        if (p >= text.Length() || text[p] != '-')
            return false;
        ++p;
        uint32_t month, day;
        if (!TwoDigits(text, p, month) || month < 1 || month > 12)
            return false;
        if (p >= text.Length() || text[p] != '-')
            return false;
        ++p;
        // Read without TwoDigits, so a third digit is no error here: it stays unread at the cursor
        // for the caller to judge.
        if (p + 2 > text.Length() || !FormIsDigit(text[p]) || !FormIsDigit(text[p + 1]))
            return false;
        day = static_cast<uint32_t>((text[p] - '0') * 10 + (text[p + 1] - '0'));
        p += 2;
        static const uint32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const uint32_t maximum = month == 2 && IsLeapYear(year) ? 29 : lengths[month - 1];
        if (day < 1 || day > maximum)
            return false;
        dayNumber = DaysFromCivil(year, month, day);
        return true;
    }

    bool ParseTimeComponent(core::StringView text, uint64_t& position, double& milliseconds) noexcept
    {
        uint64_t& p = position;
        uint32_t hour, minute, second = 0;
        if (!TwoDigits(text, p, hour) || hour > 23)
            return false;
        if (p >= text.Length() || text[p] != ':')
            return false;
        ++p;
        if (!TwoDigits(text, p, minute) || minute > 59)
            return false;
        double fraction = 0;
        if (p < text.Length() && text[p] == ':')
        {
            ++p;
            if (!TwoDigits(text, p, second) || second > 59)
                return false;
            if (p < text.Length() && text[p] == '.')
            {
                ++p;
                uint32_t n = 0, f = 0;
                // Takes at most three digits; a fourth stays unread at the cursor.
                while (p < text.Length() && FormIsDigit(text[p]) && n < 3)
                {
                    f = f * 10 + static_cast<uint32_t>(text[p] - '0');
                    ++p;
                    ++n;
                }
                if (n == 0)
                    return false;
                // Scales the digits to milliseconds: ".5" has f = 5 and n = 1, which gives 5 * 100
                // = 500, and ".05" gives 50.
                fraction = f * std::pow(10.0, 3 - static_cast<int>(n));
            }
        }
        milliseconds = (hour * 3600.0 + minute * 60.0 + second) * 1000 + fraction;
        return true;
    }

    core::String SanitiseColourValue(core::StringView text)
    {
        const css::ParsedComponentValue parsed = css::ParseComponentValue(text);
        if (parsed.status == 0)
        {
            const core::Optional<css::ColourValue> colour = css::ParseColourValue(parsed.value, nullptr);
            if (colour.HasValue())
            {
                const core::Optional<uint32_t> rgba = colour.Value().ToRGBA8();
                if (rgba.HasValue())
                {
                    // Red is in the lowest byte and the top byte is left out: 0x80302010 becomes
                    // "#102030".
                    const uint32_t v = rgba.Value();
                    return core::FormatToString("#{0xw2}{1xw2}{2xw2}", v & 0xFF, (v >> 8) & 0xFF,
                                                (v >> 16) & 0xFF);
                }
            }
        }
        return core::String("#000000");
    }

    core::String StripNewlines(core::StringView text)
    {
        core::String out;
        const char* run = text.Begin();
        for (const char* p = text.Begin(); p < text.End(); ++p)
        {
            if (*p != '\r' && *p != '\n')
                continue;
            // Copies the stretch since the last newline in one go. Between the two characters of
            // "\r\n" that stretch is empty.
            out.AppendView(core::StringView(run, p));
            run = p + 1;
        }
        out.AppendView(core::StringView(run, text.End()));
        return out;
    }

    bool IsValidFloatingPointNumber(core::StringView text) noexcept
    {
        uint64_t p = 0;
        const uint64_t n = text.Length();
        if (p < n && text[p] == '-')
            ++p;
        uint64_t digits = 0;
        while (p < n && FormIsDigit(text[p]))
            ++p, ++digits;
        if (p < n && text[p] == '.')
        {
            ++p;
            uint64_t fraction = 0;
            while (p < n && FormIsDigit(text[p]))
                ++p, ++fraction;
            if (fraction == 0)
                return false;
            // Digits on either side of the point will do, so ".5" passes, but "1." has already
            // failed above.
            digits += fraction;
        }
        if (digits == 0)
            return false;
        if (p < n && (text[p] == 'e' || text[p] == 'E'))
        {
            ++p;
            if (p < n && (text[p] == '+' || text[p] == '-'))
                ++p;
            uint64_t exponent = 0;
            while (p < n && FormIsDigit(text[p]))
                ++p, ++exponent;
            if (exponent == 0)
                return false;
        }
        if (p != n)
            return false;
        // Reached only with well-formed text, so words such as "inf" are already refused; this
        // turns away numbers that parse to something not finite.
        return std::isfinite(core::ParseDouble(text));
    }
}
