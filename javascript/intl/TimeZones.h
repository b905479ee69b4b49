#pragma once

// The machine's local time zone from the Windows time-zone rules: the offset
// of local time from UTC at an instant, daylight saving included, and the
// zone's name at that instant. Each thread keeps the rules of the last four
// calendar years it looked up. A failed conversion gives no result (offset
// 0, empty name).
//
// The zones of Intl.DateTimeFormat: the local zone, UTC and its aliases,
// fixed offsets (+05:30) and the "Etc/GMT" zones, with their English display
// names. Only ResolveTimeZone throws: RangeError "Invalid time zone
// specified: {0}", and what ToString of the option throws.

#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
    class Value;

    struct TimeZoneRecord
    {
        core::String name;
        bool isDefault = false;
        bool isFixedOffset = false;
        double offsetMs = 0;  // local minus UTC, when fixed
    };

    // Local time minus UTC in milliseconds at the UTC time value t; 0 when
    // the system cannot convert. Instants outside 1601 .. 30827 are moved by
    // whole 400-year cycles first.
    double LocalTZA(double t);

    // The Windows standard or daylight name of the local zone, whichever is
    // in force at t; empty when unknown.
    core::String LocalTimeZoneName(double t);

    // The system ICU library's answers (icu.dll from the system folder); each
    // fails, or is empty, when the library or one of its functions is missing.
    core::String DefaultTimeZoneId();
    // Case-insensitive match of a known identifier, then its canonical form.
    bool CanonicalizeIanaTimeZone(core::StringView name, core::String& out);
    // Offset in ms (local minus UTC) and the English names at t.
    bool IcuZoneInfo(core::StringView zone, double t, double& offset, core::String& longName, core::String& shortName);

    bool IsUtcAlias(core::StringView name) noexcept;
    // "Etc/GMT+5" and its kin: minutes east of UTC and the normalised name.
    bool ParseEtcGmtZone(core::StringView name, int32_t& minutes, core::String& out);
    // +hh:mm or -hh:mm.
    core::String FormatOffsetName(int32_t minutes);
    // "GMT", GMT+5, GMT+5:30 (short) or GMT+05:30 (long).
    core::String FormatGmtOffset(double offsetMs, bool longForm);
    // timeZone undefined gives the machine's zone.
    TimeZoneRecord ResolveTimeZone(Runtime* runtime, const Value& timeZone);
    // Names are written only when the zone supplies them; either may be null.
    double TimeZoneOffset(const TimeZoneRecord& zone, double t, core::String* longName, core::String* shortName);
    // style: "long", "short", "shortOffset", "longOffset", "shortGeneric",
    // "longGeneric".
    core::String TimeZoneDisplayName(const TimeZoneRecord& zone, double t, core::StringView style);
}
