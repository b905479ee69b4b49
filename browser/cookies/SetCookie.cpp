/*
 * Turns the text of a Set-Cookie header into a ParsedSetCookie, and a cookie date into UTC
 * milliseconds. ParseSetCookie checks the whole header for refused bytes, splits the name and
 * value off before the first ";", has IsCookieNameAndValue judge them, then walks the remaining
 * pieces and passes each to ApplyAttribute, which writes into the same record. Pieces are applied
 * in header order, so what a repeated attribute does depends on its branch there.
 * SplitSetCookieHeader is a separate step for a folded value, whose pieces can then be parsed one
 * by one. Nothing is kept between calls: the time comes in as an argument, so the same input gives
 * the same record.
 */
#include "browser/cookies/SetCookie.h"
#include "browser/net/FetchText.h"

namespace browser::cookies
{
    namespace
    {
        bool IsSpaceOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

        // The result is a view into the same bytes, so it lives no longer than they do. For text
        // that is all blanks the first loop runs to the end and the second does nothing, which
        // gives an empty view.
        core::StringView Trim(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsSpaceOrTab(*begin))
                ++begin;
            while (end != begin && IsSpaceOrTab(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // Lowers text alone, so lowerWord must already be in lower case or it cannot match.
        bool EqualsIgnoringCase(core::StringView text, core::StringView lowerWord) noexcept
        {
            if (text.Length() != lowerWord.Length())
                return false;
            for (uint64_t i = 0; i < text.Length(); ++i)
                if (fetchtext::LowerAscii(text[i]) != lowerWord[i])
                    return false;
            return true;
        }

        // A missing character gives End(), not null, so callers use the result directly as the end
        // of a piece and compare it with End() to learn whether the character was there.
        const char* Find(core::StringView text, char c) noexcept
        {
            for (const char* p = text.Begin(); p != text.End(); ++p)
                if (*p == c)
                    return p;
            return text.End();
        }

        bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // now + span without overflowing: the sum saturates at the largest time.
        int64_t AddCapped(int64_t now, int64_t span) noexcept
        {
            // Both callers pass a positive span, so the sum can only overflow upwards and
            // INT64_MAX is the right bound.
            int64_t sum;
            if (__builtin_add_overflow(now, span, &sum))
                return INT64_MAX;
            return sum;
        }

        // A value that is not an optional "-" and digits returns before out is touched, so
        // "Max-Age=60; Max-Age=x" keeps the 60 seconds.
        void ParseMaxAge(core::StringView value, int64_t now, ParsedSetCookie& out)
        {
            if (value.IsEmpty())
                return;
            const char first = value[0];
            if (!IsDigit(first) && first != '-')
                return;
            if (first == '-' && value.Length() == 1)
                return;
            for (uint64_t i = 1; i < value.Length(); ++i)
                if (!IsDigit(value[i]))
                    return;
            const bool negative = first == '-';
            // Digits stop adding up once the number reaches the cap, so it
            // never overflows, however many digits follow.
            constexpr int64_t CapSeconds = MaxCookieLifetimeMs / 1000;
            int64_t number = 0;
            // The cap is 34560000 seconds. The largest number still extended is 34559999, which
            // becomes at most 345599999, so the later multiplication by 1000 fits easily. For
            // "99999999999" it stops at 99999999 and the span is then cut to 400 days.
            for (uint64_t i = negative ? 1 : 0; i < value.Length(); ++i)
                if (number < CapSeconds)
                    number = number * 10 + (value[i] - '0');
            // "0", "000", "-0" and "-5" all end here; after a minus sign the digits no longer
            // matter.
            if (negative || number == 0)
            {
                out.maxAgeExpiry = EarliestCookieTime;
                return;
            }
            const int64_t span = number * 1000 < MaxCookieLifetimeMs ? number * 1000 : MaxCookieLifetimeMs;
            out.maxAgeExpiry = AddCapped(now, span);
        }

        // Expects name and value already trimmed. A name that matches no branch changes nothing.
        void ApplyAttribute(core::StringView name, core::StringView value, int64_t now, ParsedSetCookie& out)
        {
            if (EqualsIgnoringCase(name, "expires"))
            {
                // A text that is no date leaves an earlier Expires in place.
                if (core::Optional<int64_t> date = ParseCookieDate(value))
                {
                    const int64_t cap = AddCapped(now, MaxCookieLifetimeMs);
                    out.expires = *date < cap ? *date : cap;
                }
            }
            else if (EqualsIgnoringCase(name, "max-age"))
            {
                ParseMaxAge(value, now, out);
            }
            else if (EqualsIgnoringCase(name, "domain"))
            {
                if (value.IsEmpty())
                    return;
                // One dot goes, so ".Example.com" becomes "example.com" while "..a" keeps its
                // second dot. A lone "." leaves a domain that is present but empty, unlike
                // "Domain=", which returned above and kept any earlier domain.
                if (value[0] == '.')
                    value = core::StringView(value.Begin() + 1, value.End());
                core::String domain(value);
                for (char& c : domain)
                    c = fetchtext::LowerAscii(c);
                out.domain = static_cast<core::String&&>(domain);
            }
            else if (EqualsIgnoringCase(name, "path"))
            {
                out.hasPathAttribute = true;
                // The last Path decides even when it is unusable: "Path=/a; Path=b" ends with no
                // path, though hasPathAttribute stays true.
                if (!value.IsEmpty() && value[0] == '/')
                    out.path = core::String(value);
                else
                    out.path.Reset();
            }
            else if (EqualsIgnoringCase(name, "secure"))
            {
                out.secure = true;
            }
            else if (EqualsIgnoringCase(name, "httponly"))
            {
                out.httpOnly = true;
            }
            else if (EqualsIgnoringCase(name, "partitioned"))
            {
                out.partitioned = true;
            }
            else if (EqualsIgnoringCase(name, "samesite"))
            {
                // An unknown word also overwrites, so "SameSite=Lax; SameSite=x" ends as
                // Unspecified, not Lax.
                if (EqualsIgnoringCase(value, "none"))
                    out.sameSite = SameSite::None;
                else if (EqualsIgnoringCase(value, "lax"))
                    out.sameSite = SameSite::Lax;
                else if (EqualsIgnoringCase(value, "strict"))
                    out.sameSite = SameSite::Strict;
                else
                    out.sameSite = SameSite::Unspecified;
            }
        }

        // Cookie-date delimiters: tab, 0x20-0x2F, 0x3B-0x40, 0x5B-0x60, 0x7B-0x7E.
        bool IsDateDelimiter(unsigned char c) noexcept
        {
            // The colon (0x3A) falls in the gap between two ranges on purpose of the format:
            // "07:28:00" has to stay one token for ParseTimeToken.
            return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                   (c >= 0x7B && c <= 0x7E);
        }

        // One to max digits at the cursor, followed by the end or a non-digit;
        // the cursor moves past the digits.
        bool ReadDigits(const char*& cursor, const char* end, uint32_t minimum, uint32_t maximum, uint32_t& value)
        {
            uint32_t count = 0;
            value = 0;
            while (cursor != end && IsDigit(*cursor))
            {
                // One digit too many fails at once, which also keeps value small enough for 32
                // bits. The cursor and value are then left part way, so callers must drop them.
                if (++count > maximum)
                    return false;
                value = value * 10 + static_cast<uint32_t>(*cursor - '0');
                ++cursor;
            }
            return count >= minimum;
        }

        // Checks the shape alone: "9:5:07pm" gives 9, 5 and 7, and "99:99:99" passes too, as
        // ParseCookieDate tests the ranges. A failure can leave hour and minute written.
        bool ParseTimeToken(core::StringView token, uint32_t& hour, uint32_t& minute, uint32_t& second)
        {
            const char* cursor = token.Begin();
            const char* end = token.End();
            if (!ReadDigits(cursor, end, 1, 2, hour) || cursor == end || *cursor != ':')
                return false;
            ++cursor;
            if (!ReadDigits(cursor, end, 1, 2, minute) || cursor == end || *cursor != ':')
                return false;
            ++cursor;
            // Anything may follow the seconds.
            return ReadDigits(cursor, end, 1, 2, second);
        }

        // Text after the digits is allowed, so "12th" reads as 12, but a digit beyond the maximum
        // makes the token fail.
        bool ParseNumberToken(core::StringView token, uint32_t minimum, uint32_t maximum, uint32_t& value)
        {
            const char* cursor = token.Begin();
            return ReadDigits(cursor, token.End(), minimum, maximum, value);
        }

        // The first three letters decide, in any case: "Oct", "OCTOBER" and "octxyz" all give 10.
        bool ParseMonthToken(core::StringView token, uint32_t& month)
        {
            if (token.Length() < 3)
                return false;
            static const char* const Months[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
            const char prefix[3] = {fetchtext::LowerAscii(token[0]), fetchtext::LowerAscii(token[1]), fetchtext::LowerAscii(token[2])};
            for (uint32_t i = 0; i < 12; ++i)
                if (prefix[0] == Months[i][0] && prefix[1] == Months[i][1] && prefix[2] == Months[i][2])
                {
                    month = i + 1;
                    return true;
                }
            return false;
        }

        bool IsLeapYear(int64_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

        // The month must be 1 to 12, as it indexes the table; ParseMonthToken gives no other
        // number.
        uint32_t DaysInMonth(int64_t year, uint32_t month) noexcept
        {
            static const uint8_t Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
        }
    }

    void ParsedSetCookie::Reset()
    {
        name.Clear();
        value.Clear();
        expires.Reset();
        maxAgeExpiry.Reset();
        domain.Reset();
        path.Reset();
        hasPathAttribute = false;
        secure = false;
        httpOnly = false;
        partitioned = false;
        sameSite.Reset();
    }

    int64_t DaysFromCivil(int64_t year, uint32_t month, uint32_t day) noexcept
    {
        // Howard Hinnant's days_from_civil: eras of 400 years from 0000-03-01.
        year -= month <= 2 ? 1 : 0;
        // Division truncates towards zero, so negative years are moved down by 399 first: year -1
        // gives era -1 and year 399 of that era.
        const int64_t era = (year >= 0 ? year : year - 399) / 400;
        const int64_t yearOfEra = year - era * 400;
        // Months count from March, which puts the leap day at the end of the year. The fraction
        // gives the days before the month: 0 for March, 31 for April, 61 for May. The day must be
        // at least 1, since the arithmetic is unsigned up to here.
        const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
        const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
        // 1970-01-01 the year is 1969, era 4, day 135080 of the era: 584388 + 135080 - 719468 = 0.
        return era * 146097 + dayOfEra - 719468;
    }

    bool IsCookieNameAndValue(core::StringView name, core::StringView value) noexcept
    {
        if (name.Length() + value.Length() > MaxNameValueBytes || (name.IsEmpty() && value.IsEmpty()))
            return false;
        // Trim cuts only at the ends, so an equal length proves there was nothing to cut.
        // ParseSetCookie has trimmed already; other callers get the same rule checked here.
        if (Trim(name).Length() != name.Length() || Trim(value).Length() != value.Length())
            return false;
        // A tab around them is white space, trimmed already; one inside is a control byte like the
        // others, and drops this cookie alone.
        for (const char c : name)
            if (IsRefusedCookieByte(static_cast<unsigned char>(c)) || c == '\t' || c == ';' || c == '=')
                return false;
        // "=" is allowed in a value, since the pair is split at its first one: "a=b=c" gives the
        // name "a" and the value "b=c".
        for (const char c : value)
            if (IsRefusedCookieByte(static_cast<unsigned char>(c)) || c == '\t' || c == ';')
                return false;
        return true;
    }

    bool ParseSetCookie(core::StringView header, int64_t now, ParsedSetCookie& out)
    {
        out.Reset();

        // Control characters other than tab anywhere reject the whole header.
        for (const char c : header)
            if (IsRefusedCookieByte(static_cast<unsigned char>(c)))
                return false;

        const char* pairEnd = Find(header, ';');
        const core::StringView pair(header.Begin(), pairEnd);
        const char* equals = Find(pair, '=');
        core::StringView name, value;
        if (equals != pair.End())
        {
            name = Trim(core::StringView(pair.Begin(), equals));
            value = Trim(core::StringView(equals + 1, pair.End()));
        }
        else
        {
            // Without "=" the whole pair is the value and the name stays empty, so "foo" is a
            // nameless cookie.
            value = Trim(pair);
        }
        if (!IsCookieNameAndValue(name, value))
            return false;
        out.name = name;
        out.value = value;

        const char* cursor = pairEnd;
        // At the top of the loop the cursor is on a ";" or at the end, which is why stepping over
        // one byte is allowed. A trailing ";" yields one empty piece that matches no attribute.
        while (cursor != header.End())
        {
            ++cursor; // past the ';'
            const char* pieceEnd = Find(core::StringView(cursor, header.End()), ';');
            const core::StringView piece(cursor, pieceEnd);
            cursor = pieceEnd;
            const char* attributeEquals = Find(piece, '=');
            // Without "=" attributeEquals is the end of the piece, so a bare "Secure" is all name
            // and gets an empty value.
            const core::StringView attributeName = Trim(core::StringView(piece.Begin(), attributeEquals));
            const core::StringView attributeValue = attributeEquals != piece.End()
                                                        ? Trim(core::StringView(attributeEquals + 1, piece.End()))
                                                        : core::StringView();
            // Drops this attribute alone; the cookie and an earlier attribute of the same name
            // stay. The length is measured after trimming.
            if (attributeValue.Length() > MaxAttributeValueBytes)
                continue;
            ApplyAttribute(attributeName, attributeValue, now, out);
        }
        return true;
    }

    // Each token fills the first field still open that it fits, tried as time, day, month, year.
    // In "Wed, 21 Oct 2015 07:28:00 GMT", "Wed" and "GMT" fit nothing and are passed over, 21 is
    // the day, and 2015 has too many digits for a day and becomes the year. A zone name therefore
    // does not shift the time.
    core::Optional<int64_t> ParseCookieDate(core::StringView text)
    {
        bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
        uint32_t hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor != end)
        {
            while (cursor != end && IsDateDelimiter(static_cast<unsigned char>(*cursor)))
                ++cursor;
            const char* tokenBegin = cursor;
            while (cursor != end && !IsDateDelimiter(static_cast<unsigned char>(*cursor)))
                ++cursor;
            // An empty token means that only delimiters were left before the end.
            if (tokenBegin == cursor)
                break;
            const core::StringView token(tokenBegin, cursor);
            // The token parsers may write to their outputs and still fail, so they write here and
            // the fields are set on success alone.
            uint32_t h, m, s, number;
            if (!foundTime && ParseTimeToken(token, h, m, s))
            {
                foundTime = true;
                hour = h;
                minute = m;
                second = s;
            }
            else if (!foundDay && ParseNumberToken(token, 1, 2, number))
            {
                foundDay = true;
                day = number;
            }
            else if (!foundMonth && ParseMonthToken(token, number))
            {
                foundMonth = true;
                month = number;
            }
            else if (!foundYear && ParseNumberToken(token, 2, 4, number))
            {
                foundYear = true;
                year = number;
            }
        }

        if (!foundTime || !foundDay || !foundMonth || !foundYear)
            return {};
        // Two-digit years: 94 becomes 1994 and 15 becomes 2015. Three-digit ones are left as they
        // are and fail the 1601 test below.
        if (year >= 70 && year <= 99)
            year += 1900;
        else if (year <= 69)
            year += 2000;
        // The lower bound on the year keeps results from falling before EarliestCookieTime. A leap
        // second (60) is refused.
        if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
            return {};
        // Catches dates such as 30 Feb, and must come after the year is expanded, as the length of
        // February depends on it.
        if (day > DaysInMonth(year, month))
            return {};
        const int64_t days = DaysFromCivil(year, month, day);
        // The year has at most four digits, so the product stays far inside 64 bits. 1970-01-02
        // 00:00:01 gives 86400000 + 1000.
        return core::Optional<int64_t>(days * 86400000 + (int64_t(hour) * 3600 + minute * 60 + second) * 1000);
    }

    // A comma starts a new cookie only when a token directly followed by "=" comes after it. In
    // "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT, b=2" the first comma is followed by "21" and a
    // space and stays part of the date; the second is followed by "b=" and splits.
    core::Array<core::String> SplitSetCookieHeader(core::StringView value)
    {
        core::Array<core::String> pieces;
        const char* const begin = value.Begin();
        const char* const end = value.End();
        const char* pieceStart = begin;
        const char* cursor = begin;
        while (cursor != end)
        {
            if (*cursor != ',')
            {
                ++cursor;
                continue;
            }
            const char* comma = cursor;
            const char* token = comma + 1;
            while (token != end && IsSpaceOrTab(*token))
                ++token;
            const char* tokenEnd = token;
            while (tokenEnd != end && *tokenEnd != '\t' && *tokenEnd != ' ' && *tokenEnd != ',' && *tokenEnd != ';' &&
                   *tokenEnd != '=')
                ++tokenEnd;
            if (tokenEnd != token && tokenEnd != end && *tokenEnd == '=')
            {
                pieces.PushBack(core::String(Trim(core::StringView(pieceStart, comma))));
                pieceStart = token;
                // The name holds no comma, as the token scan would have stopped there, so the
                // search can go on after the "=".
                cursor = tokenEnd + 1;
            }
            else
            {
                // Goes on right behind this comma, not behind the token, so that a comma ending
                // the token is tested too: "a=1,,b=2" splits at the second one.
                cursor = comma + 1;
            }
        }
        // The last piece has no comma to end it and is added here, which also gives the single
        // empty string for an empty value.
        pieces.PushBack(core::String(Trim(core::StringView(pieceStart, end))));
        return pieces;
    }
}
