/*
 * Reads numbers, dates and times out of HTML attribute text with hand-written scanners that move
 * an index over the characters. The date and time readers share one fixed-width digit reader, work
 * on a local index and write the caller's position and result only on success, so a failed read
 * leaves both as they were. They stop after what they understood, so the caller must check for
 * leftover text itself.
 */
#include "browser/css/HtmlMicrosyntax.h"

#include "browser/dom/Node.h"
#include "browser/forms/FormNumbers.h"

namespace browser
{
    namespace
    {
        bool MicrosyntaxDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // Exactly count digits at position.
        bool ReadMicrosyntaxDigits(core::StringView text, uint64_t& position, int count, int& value) noexcept
        {
            // Position must not lie past the end of the text, because this unsigned subtraction
            // would wrap to a huge count. On a later failure position is unchanged, but value may
            // hold a partial number.
            if (text.Length() - position < static_cast<uint64_t>(count))
                return false;
            value = 0;
            for (int i = 0; i < count; ++i)
            {
                const char c = text[position + i];
                if (!MicrosyntaxDigit(c))
                    return false;
                value = value * 10 + (c - '0');
            }
            position += count;
            return true;
        }

        // Month must already be checked to be 1 to 12, since it indexes the table directly.
        int DaysInMicrosyntaxMonth(int64_t year, int month) noexcept
        {
            static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
        }
    }

    bool IsLeapYear(int64_t year) noexcept
    {
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }

    bool HasFloatingPointNumberForm(core::StringView text) noexcept
    {
        uint64_t i = 0;
        const uint64_t n = text.Length();
        if (i < n && text[i] == '-')
            ++i;
        uint64_t digits = 0;
        while (i < n && MicrosyntaxDigit(text[i]))
            ++i, ++digits;
        // A dot needs a digit after it but none before it: ".5" and "-.5" pass, "5." fails. A
        // leading plus sign is never accepted.
        if (i < n && text[i] == '.')
        {
            ++i;
            uint64_t fraction = 0;
            while (i < n && MicrosyntaxDigit(text[i]))
                ++i, ++fraction;
            if (fraction == 0)
                return false;
            digits += fraction;
        }
        if (digits == 0)
            return false;
        if (i < n && (text[i] == 'e' || text[i] == 'E'))
        {
            ++i;
            if (i < n && (text[i] == '+' || text[i] == '-'))
                ++i;
            uint64_t exponent = 0;
            while (i < n && MicrosyntaxDigit(text[i]))
                ++i, ++exponent;
            if (exponent == 0)
                return false;
        }
        return i == n;
    }

    bool IsValidFloatingPointNumber(core::StringView text) noexcept
    {
        double value = 0;
        return HasFloatingPointNumberForm(text) && ParseHtmlFloat(text, value);
    }

    bool ReadDateComponent(core::StringView text, uint64_t& position, int64_t& dayNumber) noexcept
    {
        uint64_t i = position;
        int64_t year = 0;
        uint64_t yearDigits = 0;
        while (i < text.Length() && MicrosyntaxDigit(text[i]))
        {
            // Leading zeros count towards the digit limit but not towards the value.
            if (++yearDigits > 20)
                return false;
            // Stops accumulating once the year is over the limit, which rules out overflow: the
            // largest value reached is 2757609, and the range check below still rejects it.
            if (year <= 275760)
                year = year * 10 + (text[i] - '0');
            ++i;
        }
        if (yearDigits < 4 || year < 1 || year > 275760)
            return false;
        if (i >= text.Length() || text[i] != '-')
            return false;
        ++i;
        int month = 0;
        int day = 0;
        if (!ReadMicrosyntaxDigits(text, i, 2, month) || month < 1 || month > 12)
            return false;
        if (i >= text.Length() || text[i] != '-')
            return false;
        ++i;
        // The month is validated first because the day limit depends on it and on the year:
        // 2024-02-29 passes, 2023-02-29 fails.
        if (!ReadMicrosyntaxDigits(text, i, 2, day) || day < 1 || day > DaysInMicrosyntaxMonth(year, month))
            return false;
        dayNumber = forms::DaysFromCivil(year, month, day);
        position = i;
        return true;
    }

    bool ReadTimeComponent(core::StringView text, uint64_t& position, double& milliseconds) noexcept
    {
        uint64_t i = position;
        int hour = 0;
        int minute = 0;
        int second = 0;
        if (!ReadMicrosyntaxDigits(text, i, 2, hour) || hour > 23)
            return false;
        if (i >= text.Length() || text[i] != ':')
            return false;
        ++i;
        if (!ReadMicrosyntaxDigits(text, i, 2, minute) || minute > 59)
            return false;
        int fraction = 0;
        // Seconds are optional, but a second colon commits to them: "12:30" is read, while
        // "12:30:" fails as a whole.
        if (i < text.Length() && text[i] == ':')
        {
            uint64_t j = i + 1;
            if (!ReadMicrosyntaxDigits(text, j, 2, second) || second > 59)
                return false;
            i = j;
            // A dot with no digit after it is not consumed, so position ends on the dot and the
            // read still succeeds.
            if (i + 1 < text.Length() && text[i] == '.' && MicrosyntaxDigit(text[i + 1]))
            {
                ++i;
                int count = 0;
                // A fourth fraction digit stays unread for the caller to notice.
                while (count < 3 && i < text.Length() && MicrosyntaxDigit(text[i]))
                {
                    fraction = fraction * 10 + (text[i] - '0');
                    ++count;
                    ++i;
                }
                // Scales short fractions to milliseconds: ".5" gives 5, then 50, then 500.
                for (; count < 3; ++count)
                    fraction *= 10;
            }
        }
        // For 01:02:03.5 this is 3723 seconds times 1000 plus 500, or 3723500.
        milliseconds = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + fraction;
        position = i;
        return true;
    }

    core::String StripNewlines(core::StringView text)
    {
        core::String result;
        for (char c : text)
            if (c != '\r' && c != '\n')
                dom::AppendByte(result, c);
        return result;
    }
}
