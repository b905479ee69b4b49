/*
 * Turns a caller's time zone value into a TimeZoneRecord, then reports the zone's offset and
 * English display name at a given instant. ResolveTimeZone tries the accepted spellings in a fixed
 * order and records the outcome as a name plus two flags. TimeZoneOffset reads those flags to
 * choose between the stored offset, the Windows rules and ICU. TimeZoneDisplayName builds on that
 * answer and falls back to offset text where no name came back. Names equivalent to UTC are folded
 * to the single name "UTC", which the display code later compares against.
 */
#include "javascript/intl/TimeZones.h"

#include "core/Format.h"
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // The zero forms such as "Etc/GMT+0" have to be listed here, because ParseEtcGmtZone
        // refuses an hour that starts with 0.
        const char* const TimeZoneUtcAliases[] = {
            "UTC",           "Etc/UTC",   "Etc/GMT",  "GMT",   "Etc/UCT", "UCT",      "Etc/Universal", "Universal",
            "Etc/Zulu",      "Zulu",      "Etc/Greenwich", "Greenwich", "GMT0", "GMT+0", "GMT-0", "Etc/GMT0",
            "Etc/GMT+0",     "Etc/GMT-0"};

        char TimeZoneLowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

        bool TimeZoneEqualsIgnoringCase(core::StringView a, core::StringView b) noexcept
        {
            if (a.Length() != b.Length())
                return false;
            for (uint64_t i = 0; i < a.Length(); ++i)
                if (TimeZoneLowerAscii(a[i]) != TimeZoneLowerAscii(b[i]))
                    return false;
            return true;
        }

        bool TimeZoneIsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // +hh, +hhmm or +hh:mm; false for anything else.
        bool ParseTimeZoneOffsetText(core::StringView s, int32_t& minutes) noexcept
        {
            // The minutes may follow with or without a colon: "+0530" has j = 3 and "-08:00" has j
            // = 4, and the length must then be exactly j + 2, so "+05:3" fails. The output is
            // written only on success.
            const uint64_t n = s.Length();
            if (n < 3 || (s[0] != '+' && s[0] != '-') || !TimeZoneIsDigit(s[1]) || !TimeZoneIsDigit(s[2]))
                return false;
            const int32_t hours = (s[1] - '0') * 10 + (s[2] - '0');
            int32_t mins = 0;
            if (n > 3)
            {
                const uint64_t j = s[3] == ':' ? 4 : 3;
                if (n != j + 2 || !TimeZoneIsDigit(s[j]) || !TimeZoneIsDigit(s[j + 1]))
                    return false;
                mins = (s[j] - '0') * 10 + (s[j + 1] - '0');
            }
            if (hours > 23 || mins > 59)
                return false;
            // The sign is applied to the whole sum, so "-00:30" gives -30 although its hour is
            // zero.
            minutes = (hours * 60 + mins) * (s[0] == '-' ? -1 : 1);
            return true;
        }

        bool TimeZoneEndsWith(core::StringView text, core::StringView tail) noexcept
        {
            // The length test comes first, since otherwise End() minus the tail's length could
            // point before the start of the text.
            return text.Length() >= tail.Length() &&
                   core::StringView(text.End() - tail.Length(), text.End()).Equals(tail);
        }
    }

    bool IsUtcAlias(core::StringView name) noexcept
    {
        for (const char* alias : TimeZoneUtcAliases)
            if (TimeZoneEqualsIgnoringCase(name, core::StringView(alias)))
                return true;
        return false;
    }

    bool ParseEtcGmtZone(core::StringView name, int32_t& minutes, core::String& out)
    {
        const uint64_t n = name.Length();
        // Seven characters of "Etc/GMT", a sign and one or two digits make 9 or 10; this check
        // also makes the fixed indexes below valid.
        if (n != 9 && n != 10)
            return false;
        if (!TimeZoneEqualsIgnoringCase(core::StringView(name.Begin(), name.Begin() + 7), core::StringView("Etc/GMT")))
            return false;
        const char sign = name[7];
        if ((sign != '+' && sign != '-') || !TimeZoneIsDigit(name[8]) || name[8] == '0')
            return false;
        int32_t hours = name[8] - '0';
        if (n == 10)
        {
            if (!TimeZoneIsDigit(name[9]))
                return false;
            hours = hours * 10 + (name[9] - '0');
        }
        // The range is lopsided: "Etc/GMT+12" and "Etc/GMT-14" are the furthest names accepted.
        if (hours > (sign == '+' ? 12 : 14))
            return false;
        // Signs in these names run opposite to ordinary offsets: "Etc/GMT+5" lies west of
        // Greenwich and gives -300 minutes.
        minutes = sign == '+' ? -60 * hours : 60 * hours;
        out.Clear();
        // The prefix is written afresh, so "etc/gmt+5" comes out as "Etc/GMT+5".
        core::Format(out, "Etc/GMT{0}", core::StringView(name.Begin() + 7, name.End()));
        return true;
    }

    core::String FormatOffsetName(int32_t minutes)
    {
        // The magnitude is split instead of the signed value, because the remainder of a negative
        // number is negative: -330 becomes 330, then 5 and 30, giving "-05:30".
        const int32_t a = minutes < 0 ? -minutes : minutes;
        return core::FormatToString(core::StringView("{0}{1p0w2}:{2p0w2}"), core::StringView(minutes < 0 ? "-" : "+"),
                                    a / 60, a % 60);
    }

    core::String FormatGmtOffset(double offsetMs, bool longForm)
    {
        // Seconds are cut toward zero: -28378000 ms is about -472.97 minutes, becomes -472 and
        // prints as "GMT-7:52" in the short form. An offset of less than a minute prints as plain
        // "GMT".
        const int32_t m = static_cast<int32_t>(std::trunc(offsetMs / 60000.0));
        if (m == 0)
            return core::String("GMT");
        const core::StringView sign(m < 0 ? "-" : "+");
        const int32_t a = m < 0 ? -m : m;
        if (longForm)
            return core::FormatToString(core::StringView("GMT{0}{1p0w2}:{2p0w2}"), sign, a / 60, a % 60);
        // The short form shows minutes only when there are some: 330 gives "GMT+5:30" and 60 gives
        // "GMT+1".
        if (a % 60 != 0)
            return core::FormatToString(core::StringView("GMT{0}{1}:{2p0w2}"), sign, a / 60, a % 60);
        return core::FormatToString(core::StringView("GMT{0}{1}"), sign, a / 60);
    }

    TimeZoneRecord ResolveTimeZone(Runtime* runtime, const Value& timeZone)
    {
        TimeZoneRecord record;
        if (timeZone.IsUndefined())
        {
            // Without the system's zone identifier the local zone is named by
            // its offset now; its offsets always follow the Windows rules.
            record.isDefault = true;
            record.name = DefaultTimeZoneId();
            // An identifier that is a UTC alias is not taken at its word: the current offset then
            // picks the name, 0 giving "UTC" and 120 giving "+02:00". Only the name is frozen this
            // way; isDefault makes TimeZoneOffset look the offset up for each instant.
            if (!record.name.IsEmpty() && !IsUtcAlias(record.name.View()))
                return record;
            const int32_t m = static_cast<int32_t>(std::trunc(LocalTZA(CurrentTime()) / 60000.0));
            record.name = m == 0 ? core::String("UTC") : FormatOffsetName(m);
            return record;
        }
        const core::String text = ToString(runtime, timeZone)->ToUtf8();
        int32_t minutes = 0;
        if (ParseTimeZoneOffsetText(text.View(), minutes))
        {
            record.isFixedOffset = true;
            record.offsetMs = minutes * 60000.0;
            // Equal offsets get one spelling: "-0800" and "-08" both become "-08:00", and "-00:00"
            // becomes "+00:00", because an integer has no negative zero.
            record.name = FormatOffsetName(minutes);
            return record;
        }
        // This has to come before ParseEtcGmtZone, which would turn away "Etc/GMT0" and its signed
        // forms.
        if (IsUtcAlias(text.View()))
        {
            record.isFixedOffset = true;
            record.name = core::String("UTC");
            return record;
        }
        if (ParseEtcGmtZone(text.View(), minutes, record.name))
        {
            record.isFixedOffset = true;
            record.offsetMs = minutes * 60000.0;
            return record;
        }
        core::String canonical;
        if (!CanonicalizeIanaTimeZone(text.View(), canonical))
        {
            core::String message;
            core::Format(message, "Invalid time zone specified: {0}", text.View());
            // The code below relies on this call not returning, as canonical is still empty here.
            runtime->ThrowRangeError(message.View());
        }
        // A name outside the alias table may still canonicalize to one inside it, so the result is
        // tested again and gets the same record as a direct alias.
        if (IsUtcAlias(canonical.View()))
        {
            record.isFixedOffset = true;
            record.name = core::String("UTC");
            return record;
        }
        record.name = static_cast<core::String&&>(canonical);
        return record;
    }

    double TimeZoneOffset(const TimeZoneRecord& zone, double t, core::String* longName, core::String* shortName)
    {
        // The name outputs are left untouched on this path, so a caller that wants to detect a
        // missing name must pass in empty strings.
        if (zone.isFixedOffset)
            return zone.offsetMs;
        double offset = 0;
        core::String icuLong;
        core::String icuShort;
        const bool answered = IcuZoneInfo(zone.name.View(), t, offset, icuLong, icuShort);
        if (zone.isDefault)
        {
            // The Windows rules give the local offset whatever ICU says.
            offset = LocalTZA(t);
            // Only the long name has a Windows substitute; an empty short name is replaced by
            // offset text in TimeZoneDisplayName.
            if (!answered)
                icuLong = LocalTimeZoneName(t);
        }
        else if (!answered)
            offset = 0;
        if (longName != nullptr)
            *longName = static_cast<core::String&&>(icuLong);
        if (shortName != nullptr)
            *shortName = static_cast<core::String&&>(icuShort);
        return offset;
    }

    core::String TimeZoneDisplayName(const TimeZoneRecord& zone, double t, core::StringView style)
    {
        core::String longName;
        core::String shortName;
        const double offset = TimeZoneOffset(zone, t, &longName, &shortName);
        const bool isUtc = zone.name.View().Equals(core::StringView("UTC"));
        // Fixed zones bring no names back from TimeZoneOffset, and without this UTC would be shown
        // as "GMT" in both lengths.
        if (isUtc)
        {
            longName = core::String("Coordinated Universal Time");
            shortName = core::String("UTC");
        }
        // A fixed zone such as "+05:30" gets its names here: "GMT+05:30" long and "GMT+5:30"
        // short.
        if (longName.IsEmpty())
            longName = FormatGmtOffset(offset, true);
        if (shortName.IsEmpty())
            shortName = FormatGmtOffset(offset, false);
        if (style.Equals(core::StringView("long")))
            return longName;
        if (style.Equals(core::StringView("shortOffset")))
            return FormatGmtOffset(offset, false);
        if (style.Equals(core::StringView("longOffset")))
            return FormatGmtOffset(offset, true);
        if (style.Equals(core::StringView("shortGeneric")))
        {
            const core::StringView s = shortName.View();
            // Dropping the last two letters and adding T removes the season: "PST" and "PDT" both
            // give "PT". At least three letters are required so that something remains before the
            // T.
            if (s.Length() >= 3 && s.Length() <= 5 && !isUtc &&
                (TimeZoneEndsWith(s, core::StringView("ST")) || TimeZoneEndsWith(s, core::StringView("DT"))))
                return core::FormatToString(core::StringView("{0}T"), core::StringView(s.Begin(), s.End() - 2));
            return FormatGmtOffset(offset, false);
        }
        if (style.Equals(core::StringView("longGeneric")))
        {
            const core::StringView l = longName.View();
            // "Pacific Daylight Time" becomes "Pacific Time"; a name with none of these endings is
            // returned whole. The views point into longName, which must stay unchanged until the
            // result is built.
            for (const char* ending : {" Standard Time", " Daylight Time", " Summer Time"})
            {
                const core::StringView e(ending);
                if (TimeZoneEndsWith(l, e))
                    return core::FormatToString(core::StringView("{0} Time"),
                                                core::StringView(l.Begin(), l.End() - e.Length()));
            }
            return longName;
        }
        // Reached by "short" and by any style not tested above.
        return shortName;
    }
}
