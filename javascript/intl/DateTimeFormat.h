#pragma once

// Intl.DateTimeFormat objects: options read into English Gregorian patterns
// (ordered literal and field parts), instants formatted into typed parts,
// ranges, and the formatting behind Date.prototype.toLocaleString and its two
// siblings.
//
// Failures (script exceptions): RangeError "Invalid calendar : {0}",
// "Invalid numberingSystem : {0}", "Invalid time value", "Invalid time zone
// specified: {0}"; TypeError "Can't set option {0} when {1} is used",
// "Invalid option : dateStyle", "Invalid option : timeStyle", "startDate and
// endDate are required", "Method {0} called on incompatible receiver"; the
// option readers' errors and those of ToNumber and ToString pass through.

#include "javascript/intl/IntlFoundation.h"
#include "javascript/intl/TimeZones.h"

#include <cstdint>

namespace javascript
{
    struct DateTimeComponents
    {
        core::String weekday;
        core::String era;
        core::String year;
        core::String month;
        core::String day;
        core::String dayPeriod;
        core::String hour;
        core::String minute;
        core::String second;
        int32_t fractionalSecondDigits = 0;
        core::String timeZoneName;
    };

    enum class DateTimePartKind : uint8_t
    {
        Literal = 0,
        Weekday = 1,
        Era = 2,
        Year = 3,
        Month = 4,
        Day = 5,
        FlexibleDayPeriod = 6,
        AmPm = 7,
        Hour = 8,
        Minute = 9,
        Second = 10,
        FractionalSecond = 11,
        TimeZoneName = 12,
    };

    struct DateTimePatternPart
    {
        DateTimePartKind kind;
        core::String text;  // a literal's text, else the field's style
    };

    struct DateTimePattern
    {
        core::Array<DateTimePatternPart> parts;

        void Push(DateTimePartKind kind, core::StringView style);
        // Adjacent literals merge.
        void AppendLiteral(core::StringView text);
    };

    class DateTimeFormatObject final : public IntlObject
    {
    public:
        DateTimeFormatObject(Runtime* runtime, Object* prototype);
        ~DateTimeFormatObject() override;
        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        TimeZoneRecord timeZone;
        DateTimeComponents components;
        core::String hourCycle;
        core::String dateStyle;
        core::String timeStyle;
        DateTimePattern pattern;
        Value boundFormat;
    };

    enum class DateTimeRequired : uint8_t { Date = 0, Time = 1, Any = 2 };
    enum class DateTimeDefaults : uint8_t { Date = 0, Time = 1, All = 2 };

    void CreateDateTimeFormat(Runtime* runtime, DateTimeFormatObject* format, const Value& locales, const Value& options,
                              DateTimeRequired required, DateTimeDefaults defaults);

    void BuildDatePattern(const DateTimeComponents& components, DateTimePattern& out);
    void BuildTimePattern(const DateTimeComponents& components, core::StringView hourCycle, DateTimePattern& out);
    void BuildDateTimePattern(const DateTimeComponents& components, core::StringView hourCycle, bool at,
                              DateTimePattern& out);

    // t is clipped and not NaN.
    void FormatDateTimePattern(const DateTimeFormatObject& format, double t, IntlPartList& out);

    // The text of Date.prototype.toLocaleString (both), toLocaleDateString
    // (date only) and toLocaleTimeString (time only).
    Value DateToLocaleString(Runtime* runtime, double t, const Value& locales, const Value& options, bool wantDate,
                             bool wantTime);

    void InstallIntlDateTimeFormat(Runtime* runtime, Object* intl);
}
