/*
 * Implements Intl.DateTimeFormat and the locale strings of Date. CreateDateTimeFormat reads the
 * options in a fixed order, settles time zone, hour cycle and components, and has
 * BuildDateTimePattern turn them into a flat list of parts kept on the object. Formatting reads no
 * options from script: FormatDateTimePattern moves the time value to the zone's local time, splits
 * it into fields and renders the stored parts in order into typed pieces. The format function
 * joins the pieces, formatToParts returns them as an array, and the range methods run the same
 * pattern once for each end.
 */
#include "javascript/intl/DateTimeFormat.h"

#include "core/Format.h"
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // The allowed option values. The readers get each table's length as a literal in
        // CreateDateTimeFormat, so a change in a table must be matched at its calls.
        const char* const DateTimeMatchers[] = {"lookup", "best fit"};
        const char* const DateTimeFormatMatchers[] = {"basic", "best fit"};
        const char* const DateTimeHourCycles[] = {"h11", "h12", "h23", "h24"};
        const char* const DateTimeTextStyles[] = {"narrow", "short", "long"};
        const char* const DateTimeNumericStyles[] = {"2-digit", "numeric"};
        const char* const DateTimeMonthStyles[] = {"2-digit", "numeric", "narrow", "short", "long"};
        const char* const DateTimeZoneNameStyles[] = {"short", "long", "shortOffset", "longOffset", "shortGeneric",
                                                      "longGeneric"};
        const char* const DateTimeStyles[] = {"full", "long", "medium", "short"};

        // Indexed by DateTimeFieldValues::weekday, so Sunday must stay first.
        const char* const DateTimeWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
        // Indexed by the zero-based month. DateTimeNameForm cuts the short and narrow forms out of
        // these names, so no separate tables exist for them.
        const char* const DateTimeMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};

        // Indexed by the numeric value of DateTimePartKind, so the order must follow that
        // enumeration. "dayPeriod" stands twice because the flexible day period and AM/PM are
        // separate kinds that script sees under one name.
        const char* const DateTimePartTypeNames[] = {"literal", "weekday", "era",    "year",   "month",
                                                     "day",     "dayPeriod", "dayPeriod", "hour", "minute",
                                                     "second",  "fractionalSecond", "timeZoneName"};

        bool DateTimeIs(const core::String& text, const char* value) noexcept
        {
            return text.View().Equals(core::StringView(value));
        }

        // The default is an empty view, so an option that is absent leaves an empty string. The
        // pattern builders and resolvedOptions take an empty component to mean that the field was
        // not asked for.
        void ReadDateTimeComponent(Runtime* runtime, const Value& options, const char* name, const char* const* allowed,
                                   uint32_t count, core::String& out)
        {
            GetStringOption(runtime, options, name, allowed, count, core::StringView(), out);
        }

        // Components in the order of the table of date-time components, for
        // the style conflict check.
        const char* FirstPresentDateTimeComponent(const DateTimeComponents& c) noexcept
        {
            // Only the first hit is returned, since the error message names a single option. With
            // both weekday and hour set, the answer is "weekday".
            if (!c.weekday.IsEmpty())
                return "weekday";
            if (!c.era.IsEmpty())
                return "era";
            if (!c.year.IsEmpty())
                return "year";
            if (!c.month.IsEmpty())
                return "month";
            if (!c.day.IsEmpty())
                return "day";
            if (!c.dayPeriod.IsEmpty())
                return "dayPeriod";
            if (!c.hour.IsEmpty())
                return "hour";
            if (!c.minute.IsEmpty())
                return "minute";
            if (!c.second.IsEmpty())
                return "second";
            // The one numeric component; here 0 plays the part of the empty string.
            if (c.fractionalSecondDigits > 0)
                return "fractionalSecondDigits";
            if (!c.timeZoneName.IsEmpty())
                return "timeZoneName";
            // Null tells the caller that there is no conflict.
            return nullptr;
        }

        // Expands the two styles into the components a caller could have listed by hand, so that
        // one pattern builder serves both. Either style may be empty, and then its half of c stays
        // untouched.
        void DateTimeComponentsFromStyles(const core::String& dateStyle, const core::String& timeStyle,
                                          DateTimeComponents& c)
        {
            if (!dateStyle.IsEmpty())
            {
                if (DateTimeIs(dateStyle, "full"))
                    c.weekday = core::String("long");
                // For 5 January 2024, "short" leads to 1/5/24, "medium" to Jan 5, 2024, "long" to
                // January 5, 2024, and "full" puts the weekday in front of the long form.
                c.year = core::String(DateTimeIs(dateStyle, "short") ? "2-digit" : "numeric");
                c.month = core::String(DateTimeIs(dateStyle, "full") || DateTimeIs(dateStyle, "long") ? "long"
                                       : DateTimeIs(dateStyle, "medium")                             ? "short"
                                                                                                     : "numeric");
                c.day = core::String("numeric");
            }
            if (!timeStyle.IsEmpty())
            {
                c.hour = core::String("numeric");
                c.minute = core::String("2-digit");
                // "short" stops at the minute; the three longer styles add the second.
                if (!DateTimeIs(timeStyle, "short"))
                    c.second = core::String("2-digit");
                // Only "full" and "long" name the zone, with its long and short name respectively.
                // For "medium" and "short" the component stays empty.
                if (DateTimeIs(timeStyle, "full"))
                    c.timeZoneName = core::String("long");
                else if (DateTimeIs(timeStyle, "long"))
                    c.timeZoneName = core::String("short");
            }
        }

        // Chooses between the layout with a month name and the one with slashes. It is false for
        // an empty month as well, so a date without a month takes the numeric branches.
        bool DateTimeIsWordMonth(const core::String& month) noexcept
        {
            return DateTimeIs(month, "long") || DateTimeIs(month, "short") || DateTimeIs(month, "narrow");
        }

        // One instant split into calendar and clock fields of the formatter's time zone.
        struct DateTimeFieldValues
        {
            // Counted with a year 0: 0 is 1 BC and -1 is 2 BC. The Era and Year cases convert it.
            double year;
            // 0 to 11, fit for indexing the month names; the numeric form adds 1.
            int32_t month;
            int32_t day;
            // 0 to 6, starting at Sunday.
            int32_t weekday;
            int32_t hour;
            int32_t minute;
            int32_t second;
            int32_t millisecond;
        };

        // Expects milliseconds that already include the zone offset. Passing the plain time value
        // would give the fields in UTC.
        DateTimeFieldValues DateTimeFieldsAt(double l) noexcept
        {
            DateTimeFieldValues f;
            f.year = YearFromTime(l);
            // The date helper writes doubles; both values are small whole numbers, so the casts
            // below lose nothing.
            double month = 0;
            double date = 0;
            MonthAndDateFromTime(l, month, date);
            f.month = static_cast<int32_t>(month);
            f.day = static_cast<int32_t>(date);
            f.weekday = static_cast<int32_t>(WeekDay(l));
            f.hour = static_cast<int32_t>(HourFromTime(l));
            f.minute = static_cast<int32_t>(MinFromTime(l));
            f.second = static_cast<int32_t>(SecFromTime(l));
            f.millisecond = static_cast<int32_t>(MsFromTime(l));
            return f;
        }

        // "September" gives "September" for long, "Sep" for short and "S" for narrow. Narrow forms
        // can coincide: Tuesday and Thursday both become "T".
        core::String DateTimeNameForm(const char* name, const core::String& style)
        {
            const core::StringView view(name);
            if (DateTimeIs(style, "long"))
                return core::String(view);
            return core::String(view.SliceCodePoints(0, DateTimeIs(style, "short") ? 3 : 1));
        }

        // With twoDigits set, 5 is padded to "05"; without it the result is "5".
        core::String DateTimeNumber(int32_t value, bool twoDigits)
        {
            return core::FormatToString(core::StringView(twoDigits ? "{0p0w2}" : "{0}"), value);
        }

        // Renders one part of the pattern. f holds the local fields, while t is the unshifted time
        // value, which only the time zone name needs.
        core::String FormatDateTimePart(const DateTimePatternPart& part, const DateTimeFormatObject& format,
                                        const DateTimeFieldValues& f, double t)
        {
            // The part's text has two meanings: for a literal it is the output itself, for the
            // other kinds it is the style to render with.
            const core::String& style = part.text;
            switch (part.kind)
            {
            case DateTimePartKind::Literal:
                return part.text;
            case DateTimePartKind::Weekday:
                return DateTimeNameForm(DateTimeWeekdayNames[f.weekday], style);
            case DateTimePartKind::Era:
            {
                // There is no year 0 in this era system, so year 0 already counts as BC.
                const bool ad = f.year > 0;
                if (DateTimeIs(style, "long"))
                    return core::String(ad ? "Anno Domini" : "Before Christ");
                if (DateTimeIs(style, "short"))
                    return core::String(ad ? "AD" : "BC");
                return core::String(ad ? "A" : "B");
            }
            case DateTimePartKind::Year:
            {
                // Turns the internal year into the year of its era: 2024 stays 2024, 0 becomes 1
                // and -43 becomes 44. The result is at least 1, which keeps the remainder below
                // from going negative.
                const double y = f.year > 0 ? f.year : 1 - f.year;
                // 2005 gives 5 and prints as "05"; 1900 prints as "00".
                if (DateTimeIs(style, "2-digit"))
                    return DateTimeNumber(static_cast<int32_t>(std::fmod(y, 100)), true);
                return FormatNumber(y);
            }
            case DateTimePartKind::Month:
                // Names take the zero-based month as index, while the number printed below starts
                // at 1 for January.
                if (DateTimeIsWordMonth(style))
                    return DateTimeNameForm(DateTimeMonthNames[f.month], style);
                return DateTimeNumber(f.month + 1, DateTimeIs(style, "2-digit"));
            case DateTimePartKind::Day:
                return DateTimeNumber(f.day, DateTimeIs(style, "2-digit"));
            case DateTimePartKind::FlexibleDayPeriod:
                // The order of the tests matters. This one takes 21:00 to 05:59, so the next only
                // sees 6 to 11 as morning, and the later ones split the rest into afternoon up to
                // 17:59 and evening up to 20:59.
                if (f.hour < 6 || f.hour >= 21)
                    return core::String("at night");
                if (f.hour < 12)
                    return core::String("in the morning");
                // Noon is the one minute mark 12:00:00; milliseconds are not looked at. 12:00:01
                // is already "in the afternoon".
                if (f.hour == 12 && f.minute == 0 && f.second == 0)
                    return core::String(DateTimeIs(style, "narrow") ? "n" : "noon");
                if (f.hour < 18)
                    return core::String("in the afternoon");
                return core::String("in the evening");
            case DateTimePartKind::AmPm:
                // Midnight falls under AM and noon under PM, which matches the 12 that the h12
                // cycle prints for both.
                return core::String(f.hour < 12 ? "AM" : "PM");
            case DateTimePartKind::Hour:
            {
                // The field runs from 0 to 23 and each cycle maps it: h12 turns 0 into 12 and 13
                // into 1, h11 turns 12 into 0, h24 turns 0 into 24, and h23 keeps the value.
                int32_t h = f.hour;
                const bool h23 = DateTimeIs(format.hourCycle, "h23");
                const bool h24 = DateTimeIs(format.hourCycle, "h24");
                if (DateTimeIs(format.hourCycle, "h12"))
                    h = h % 12 == 0 ? 12 : h % 12;
                else if (DateTimeIs(format.hourCycle, "h11"))
                    h = h % 12;
                else if (h24 && h == 0)
                    h = 24;
                // The 24-hour cycles are padded even when the style is "numeric", so 9 o'clock
                // prints as "09". resolvedOptions reports "2-digit" for the hour in those cycles
                // to agree with this.
                return DateTimeNumber(h, DateTimeIs(style, "2-digit") || h23 || h24);
            }
            case DateTimePartKind::Minute:
                return DateTimeNumber(f.minute, DateTimeIs(style, "2-digit"));
            case DateTimePartKind::Second:
                return DateTimeNumber(f.second, DateTimeIs(style, "2-digit"));
            case DateTimePartKind::FractionalSecond:
            {
                // The digit count comes from the formatter, because the pattern part carries no
                // style. Digits are cut off and not rounded: 987 ms gives "9", "98" or "987".
                // Leading zeros are kept, so 45 ms with two digits gives "04".
                const int32_t d = format.components.fractionalSecondDigits;
                if (d == 1)
                    return core::FormatToString(core::StringView("{0}"), f.millisecond / 100);
                if (d == 2)
                    return core::FormatToString(core::StringView("{0p0w2}"), f.millisecond / 10);
                return core::FormatToString(core::StringView("{0p0w3}"), f.millisecond);
            }
            case DateTimePartKind::TimeZoneName:
                // Gets the time value itself and not the shifted one, because a zone's name can
                // depend on the instant, as with daylight saving time.
                return TimeZoneDisplayName(format.timeZone, t, style.View());
            }
            // Reached only by a kind that has no case above.
            return core::String();
        }

        // Undefined, and so a call without an argument, means the current time. Other values go
        // through ToNumber, so null is read as 0 and formats the start of 1970.
        double DateTimeArgumentTime(Runtime* runtime, const Value& date)
        {
            const double x = TimeClip(date.IsUndefined() ? CurrentTime() : ToNumber(runtime, date));
            // Only NaN differs from itself. TimeClip yields NaN for non-finite numbers and for
            // times beyond the range of Date, so this one test covers them all.
            if (x != x)
                runtime->ThrowRangeError(core::StringView("Invalid time value"));
            return x;
        }

        void DateTimeFormatConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(IntlSlot::DateTimeFormatPrototype));
            CellRef object(runtime->GetHeap().NewCell<DateTimeFormatObject>(runtime, prototype.As<Object>()));
            // With no date or time field requested, numeric year, month and day are filled in.
            // Asking for just an hour is enough to suppress that default.
            CreateDateTimeFormat(runtime, object.As<DateTimeFormatObject>(), *context->Argument(0),
                                 *context->Argument(1), DateTimeRequired::Any, DateTimeDefaults::Date);
            *out = Value(static_cast<CellRef&&>(object));
        }

        void DateTimeFormatBoundFormat(Value* out, CallContext* context)
        {
            // DateTimeFormatFormatGetter stored the formatter in slot 0, so the cast needs no
            // check. The receiver is ignored, which lets the function be passed around on its own,
            // for instance to Array.prototype.map.
            const Value& captured = *static_cast<ClosureFunction*>(context->callee)->Captured(0);
            const DateTimeFormatObject* format = static_cast<DateTimeFormatObject*>(captured.AsCell());
            const double x = DateTimeArgumentTime(context->runtime, *context->Argument(0));
            IntlPartList parts;
            FormatDateTimePattern(*format, x, parts);
            *out = IntlString(context->runtime, JoinParts(parts).View());
        }

        void DateTimeFormatFormatGetter(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            DateTimeFormatObject* format = static_cast<DateTimeFormatObject*>(
                RequireIntlObject(context, IntlKind::DateTimeFormat, "get Intl.DateTimeFormat.prototype.format"));
            // Made at the first read and kept, so repeated reads give the identical function.
            if (!format->boundFormat.IsObject())
            {
                CellRef function = ClosureFunction::New(runtime, nullptr, nullptr, DateTimeFormatBoundFormat, 1);
                *function.As<ClosureFunction>()->Captured(0) = Value::FromCell(format);
                // Formatter and function now hold each other; Trace and Clear account for this
                // reference.
                format->boundFormat = Value(static_cast<CellRef&&>(function));
            }
            *out = format->boundFormat;
        }

        void DateTimeFormatFormatToParts(Value* out, CallContext* context)
        {
            DateTimeFormatObject* format = static_cast<DateTimeFormatObject*>(
                RequireIntlObject(context, IntlKind::DateTimeFormat, "Intl.DateTimeFormat.prototype.formatToParts"));
            // The receiver has been checked by now, so a wrong receiver throws before the
            // argument's conversion can run script.
            const double x = DateTimeArgumentTime(context->runtime, *context->Argument(0));
            IntlPartList parts;
            // The same call as in the bound format function, so the values of the array, joined in
            // order, spell the text that format returns for the same time.
            FormatDateTimePattern(*format, x, parts);
            *out = CreatePartsArray(context->runtime, parts, nullptr, nullptr);
        }

        // Fills two lists that run in step: sources[i] says which end of the range parts[i] came
        // from. Whoever adds a part must add its source too.
        void PartitionDateTimeRangePattern(CallContext* context, const char* methodName, IntlPartList& parts,
                                           core::Array<core::String>& sources)
        {
            Runtime* runtime = context->runtime;
            DateTimeFormatObject* format =
                static_cast<DateTimeFormatObject*>(RequireIntlObject(context, IntlKind::DateTimeFormat, methodName));
            const Value start = *context->Argument(0);
            const Value end = *context->Argument(1);
            // Unlike format, a missing date does not mean now. Both arguments are tested before
            // either one is converted.
            if (start.IsUndefined() || end.IsUndefined())
                runtime->ThrowTypeError(core::StringView("startDate and endDate are required"));
            // The start is converted and checked completely before the end is touched, so an
            // invalid start throws without running the end's valueOf.
            const double x = TimeClip(ToNumber(runtime, start));
            if (x != x)
                runtime->ThrowRangeError(core::StringView("Invalid time value"));
            const double y = TimeClip(ToNumber(runtime, end));
            if (y != y)
                runtime->ThrowRangeError(core::StringView("Invalid time value"));
            // The two times are not compared with each other; an end before the start is formatted
            // in the order given.
            IntlPartList endParts;
            FormatDateTimePattern(*format, x, parts);
            FormatDateTimePattern(*format, y, endParts);
            // Compares the rendered texts and not the times. With a date-only pattern, 9:00 and
            // 17:00 of one day look the same, so the date appears once and its parts are marked as
            // shared.
            if (JoinParts(parts).View().Equals(JoinParts(endParts).View()))
            {
                for (uint64_t i = 0; i < parts.Count(); ++i)
                    sources.PushBack(core::String("shared"));
                return;
            }
            for (uint64_t i = 0; i < parts.Count(); ++i)
                sources.PushBack(core::String("startRange"));
            // The separator belongs to neither end, hence the source "shared" pushed right after
            // it.
            parts.PushBack(IntlPart{"literal", core::String("\xE2\x80\x89\xE2\x80\x93\xE2\x80\x89")});
            sources.PushBack(core::String("shared"));
            // Both ends are written out in full, even where fields agree: 5 and 7 January 2024
            // repeat the month and the year.
            for (IntlPart& part : endParts)
            {
                parts.PushBack(static_cast<IntlPart&&>(part));
                sources.PushBack(core::String("endRange"));
            }
        }

        void DateTimeFormatFormatRange(Value* out, CallContext* context)
        {
            IntlPartList parts;
            core::Array<core::String> sources;
            // The shared helper always fills sources; this method returns plain text and has no
            // use for them.
            PartitionDateTimeRangePattern(context, "Intl.DateTimeFormat.prototype.formatRange", parts, sources);
            *out = IntlString(context->runtime, JoinParts(parts).View());
        }

        void DateTimeFormatFormatRangeToParts(Value* out, CallContext* context)
        {
            IntlPartList parts;
            core::Array<core::String> sources;
            // Here the sources go along to the array, where they tell script which end each part
            // belongs to.
            PartitionDateTimeRangePattern(context, "Intl.DateTimeFormat.prototype.formatRangeToParts", parts, sources);
            *out = CreatePartsArray(context->runtime, parts, nullptr, &sources);
        }

        void DefineDateTimeOption(Runtime* runtime, Object* o, const char* name, const core::String& value)
        {
            DefineIntlResultProperty(o, name, IntlString(runtime, value.View()));
        }

        void DateTimeFormatResolvedOptions(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            DateTimeFormatObject* format = static_cast<DateTimeFormatObject*>(RequireIntlObject(
                context, IntlKind::DateTimeFormat, "Intl.DateTimeFormat.prototype.resolvedOptions"));
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            DefineDateTimeOption(runtime, o, "locale", format->Locale());
            // Calendar and numbering system are constants. CreateDateTimeFormat checks the syntax
            // of the two options but does not keep their values.
            DefineIntlResultProperty(o, "calendar", IntlString(runtime, core::StringView("gregory")));
            DefineIntlResultProperty(o, "numberingSystem", IntlString(runtime, core::StringView("latn")));
            DefineDateTimeOption(runtime, o, "timeZone", format->timeZone.name);
            const core::String& cycle = format->hourCycle;
            // The cycle is empty when the pattern has no hour; then both hourCycle and hour12 are
            // left out.
            if (!cycle.IsEmpty())
            {
                DefineDateTimeOption(runtime, o, "hourCycle", cycle);
                DefineIntlResultProperty(o, "hour12", Value::Boolean(DateTimeIs(cycle, "h11") || DateTimeIs(cycle, "h12")));
            }
            // A formatter made from styles reports the styles and not the fields they expand to.
            // Its stored components are empty anyway, because the expansion goes into a local
            // variable.
            if (!format->dateStyle.IsEmpty())
            {
                DefineDateTimeOption(runtime, o, "dateStyle", format->dateStyle);
                if (!format->timeStyle.IsEmpty())
                    DefineDateTimeOption(runtime, o, "timeStyle", format->timeStyle);
            }
            else if (!format->timeStyle.IsEmpty())
                DefineDateTimeOption(runtime, o, "timeStyle", format->timeStyle);
            else
            {
                const DateTimeComponents& c = format->components;
                const core::String twoDigit("2-digit");
                // One row per text component, in the order in which script will see the
                // properties. Both arms of each conditional are const strings that outlive the
                // loop, so the reference member binds without a copy.
                const struct
                {
                    const char* name;
                    const core::String& value;
                } rows[] = {
                    {"weekday", c.weekday},
                    {"era", c.era},
                    {"year", c.year},
                    {"month", c.month},
                    {"day", c.day},
                    {"dayPeriod", c.dayPeriod},
                    {"hour", !c.hour.IsEmpty() && (DateTimeIs(cycle, "h23") || DateTimeIs(cycle, "h24")) ? twoDigit : c.hour},
                    {"minute", !c.minute.IsEmpty() && !c.hour.IsEmpty() ? twoDigit : c.minute},
                    {"second", !c.second.IsEmpty() && (!c.minute.IsEmpty() || !c.hour.IsEmpty()) ? twoDigit : c.second},
                };
                // Rows with an empty value were not requested and are skipped.
                for (const auto& row : rows)
                    if (!row.value.IsEmpty())
                        DefineDateTimeOption(runtime, o, row.name, row.value);
                // Handled outside the table because its value is a number.
                if (c.fractionalSecondDigits > 0)
                    DefineIntlResultProperty(o, "fractionalSecondDigits", Value::Number(c.fractionalSecondDigits));
                if (!c.timeZoneName.IsEmpty())
                    DefineDateTimeOption(runtime, o, "timeZoneName", c.timeZoneName);
            }
            *out = Value(static_cast<CellRef&&>(result));
        }
    }

    // For a literal, the style argument is the text to print.
    void DateTimePattern::Push(DateTimePartKind kind, core::StringView style)
    {
        parts.PushBack(DateTimePatternPart{kind, core::String(style)});
    }

    // Extends a literal that is already last instead of starting another. As long as literals are
    // added through here, formatToParts never shows two of them in a row.
    void DateTimePattern::AppendLiteral(core::StringView text)
    {
        if (parts.Count() != 0 && parts[parts.Count() - 1].kind == DateTimePartKind::Literal)
        {
            parts[parts.Count() - 1].text.AppendView(text);
            return;
        }
        Push(DateTimePartKind::Literal, text);
    }

    // Only hands the kind to the base. Locale, time zone and pattern come from
    // CreateDateTimeFormat, which both creators here call before the object is used.
    DateTimeFormatObject::DateTimeFormatObject(Runtime* runtime, Object* prototype)
        : IntlObject(runtime, prototype, IntlKind::DateTimeFormat)
    {
    }

    DateTimeFormatObject::~DateTimeFormatObject() = default;

    void DateTimeFormatObject::Trace(Visitor& visitor)
    {
        IntlObject::Trace(visitor);
        // Until the format getter has run, the slot holds no cell to visit.
        if (boundFormat.IsObject())
            visitor.VisitCell(boundFormat.AsCell());
    }

    void DateTimeFormatObject::Clear() noexcept
    {
        IntlObject::Clear();
        // Lets go of the bound function, which ends the cycle with the formatter it captured.
        boundFormat.Release();
    }

    // required says which group of fields must be present, defaults says which fields are filled
    // in if that group is missing. Reading an option can run script, so the order of the reads is
    // observable and must stay as it is, even for options whose value is dropped.
    void CreateDateTimeFormat(Runtime* runtime, DateTimeFormatObject* format, const Value& locales,
                              const Value& optionsValue, DateTimeRequired required, DateTimeDefaults defaults)
    {
        const core::Array<core::String> requested = CanonicalizeLocaleList(runtime, locales);
        const Value options = CoerceOptionsToObject(runtime, optionsValue);
        // Takes the two matcher options, which are read only so that a value outside their tables
        // throws.
        core::String ignored;
        GetStringOption(runtime, options, "localeMatcher", DateTimeMatchers, 2, core::StringView("best fit"), ignored);
        // Both may be any well-formed type sequence. A malformed one throws a RangeError; a
        // well-formed one is accepted and has no further effect.
        for (const char* name : {"calendar", "numberingSystem"})
        {
            core::String value;
            if (GetStringOption(runtime, options, name, nullptr, 0, core::StringView(), value) &&
                !IsUnicodeTypeSequence(value.View()))
            {
                core::String message;
                core::Format(message, "Invalid {0} : {1}", core::StringView(name), value.View());
                runtime->ThrowRangeError(message.View());
            }
        }
        // Three answers: negative for absent, 0 for false and 1 for true. Absent must stay
        // distinct from false, because false forces the h23 cycle.
        const int8_t hour12 = GetBooleanOption(runtime, options, "hour12");
        core::String hourCycle;
        GetStringOption(runtime, options, "hourCycle", DateTimeHourCycles, 4, core::StringView(), hourCycle);
        // hour12 wins over hourCycle. The clearing comes after the read, so an invalid hourCycle
        // still throws when hour12 is present.
        if (hour12 >= 0)
            hourCycle = core::String();
        format->SetLocale(ResolveLocale(requested));
        {
            // The time zone is fetched as a raw value and given to ResolveTimeZone, undefined
            // included. The block ends the life of the key once the property has been read.
            StringRef key = runtime->Intern(core::StringView("timeZone"));
            format->timeZone = ResolveTimeZone(runtime, GetV(runtime, options, key.Get()));
        }
        // The components are read straight into the formatter, from weekday down to timeZoneName.
        DateTimeComponents& c = format->components;
        ReadDateTimeComponent(runtime, options, "weekday", DateTimeTextStyles, 3, c.weekday);
        ReadDateTimeComponent(runtime, options, "era", DateTimeTextStyles, 3, c.era);
        ReadDateTimeComponent(runtime, options, "year", DateTimeNumericStyles, 2, c.year);
        ReadDateTimeComponent(runtime, options, "month", DateTimeMonthStyles, 5, c.month);
        ReadDateTimeComponent(runtime, options, "day", DateTimeNumericStyles, 2, c.day);
        ReadDateTimeComponent(runtime, options, "dayPeriod", DateTimeTextStyles, 3, c.dayPeriod);
        ReadDateTimeComponent(runtime, options, "hour", DateTimeNumericStyles, 2, c.hour);
        ReadDateTimeComponent(runtime, options, "minute", DateTimeNumericStyles, 2, c.minute);
        ReadDateTimeComponent(runtime, options, "second", DateTimeNumericStyles, 2, c.second);
        // 0 stands for not requested, which is why later tests ask for more than 0.
        c.fractionalSecondDigits = GetNumberOption(runtime, options, "fractionalSecondDigits", 3, 0);
        ReadDateTimeComponent(runtime, options, "timeZoneName", DateTimeZoneNameStyles, 6, c.timeZoneName);
        GetStringOption(runtime, options, "formatMatcher", DateTimeFormatMatchers, 2, core::StringView("best fit"),
                        ignored);
        GetStringOption(runtime, options, "dateStyle", DateTimeStyles, 4, core::StringView(), format->dateStyle);
        GetStringOption(runtime, options, "timeStyle", DateTimeStyles, 4, core::StringView(), format->timeStyle);

        // Styles and single components exclude each other, and the rest of the function splits on
        // this flag.
        const bool styled = !format->dateStyle.IsEmpty() || !format->timeStyle.IsEmpty();
        if (styled)
        {
            // With dateStyle "short" and year "numeric" the message reads "Can't set option year
            // when dateStyle is used". If both styles are given, dateStyle is the one named.
            if (const char* component = FirstPresentDateTimeComponent(c))
            {
                core::String message;
                core::Format(message, "Can't set option {0} when {1} is used", core::StringView(component),
                             core::StringView(format->dateStyle.IsEmpty() ? "timeStyle" : "dateStyle"));
                runtime->ThrowTypeError(message.View());
            }
            // A caller that asks for the time alone cannot take a date style, and the next test is
            // its mirror image. DateTimeRequired::Any passes both.
            if (required == DateTimeRequired::Time && !format->dateStyle.IsEmpty())
                runtime->ThrowTypeError(core::StringView("Invalid option : dateStyle"));
            if (required == DateTimeRequired::Date && !format->timeStyle.IsEmpty())
                runtime->ThrowTypeError(core::StringView("Invalid option : timeStyle"));
        }
        else
        {
            // Era and time zone name count for neither group. A caller who sets only one of them
            // still gets the default fields next to it.
            const bool noDate = c.weekday.IsEmpty() && c.year.IsEmpty() && c.month.IsEmpty() && c.day.IsEmpty();
            const bool hasTime = !c.dayPeriod.IsEmpty() || !c.hour.IsEmpty() || !c.minute.IsEmpty() ||
                                 !c.second.IsEmpty() || c.fractionalSecondDigits > 0;
            // A formatter that requires a date but was given only an hour needs the defaults, so
            // it shows the date and the hour. With Any, that same hour is enough and nothing is
            // added.
            const bool needed = (required == DateTimeRequired::Date && noDate) ||
                                (required == DateTimeRequired::Time && !hasTime) ||
                                (required == DateTimeRequired::Any && noDate && !hasTime);
            // The tests are written as "not the other group" so that DateTimeDefaults::All passes
            // both and fills all six fields.
            if (needed && defaults != DateTimeDefaults::Time)
                c.year = c.month = c.day = core::String("numeric");
            if (needed && defaults != DateTimeDefaults::Date)
                c.hour = c.minute = c.second = core::String("numeric");
        }

        // Set only if an hour will be printed. A time style always includes one, but its expansion
        // is not stored in c, hence the second condition. The order of preference is hour12, then
        // hourCycle, then h12.
        if (!c.hour.IsEmpty() || !format->timeStyle.IsEmpty())
            format->hourCycle = hour12 == 1   ? core::String("h12")
                                : hour12 == 0 ? core::String("h23")
                                : hourCycle.IsEmpty() ? core::String("h12")
                                                      : hourCycle;

        if (styled)
        {
            // The expansion stays local, so the stored components remain empty and resolvedOptions
            // can report the styles alone.
            DateTimeComponents fromStyles;
            DateTimeComponentsFromStyles(format->dateStyle, format->timeStyle, fromStyles);
            // The two longer styles join date and time with " at ", as in January 5, 2024 at 3:04
            // PM; the shorter ones use a comma. Without styles, a long month name makes the same
            // choice.
            const bool at = DateTimeIs(format->dateStyle, "full") || DateTimeIs(format->dateStyle, "long");
            BuildDateTimePattern(fromStyles, format->hourCycle.View(), at, format->pattern);
        }
        else
            BuildDateTimePattern(c, format->hourCycle.View(), DateTimeIs(c.month, "long"), format->pattern);
    }

    // Lays out the date in one of three ways: with a month name, with a weekday alone, or with
    // numbers and slashes. The era follows whichever was used.
    void BuildDatePattern(const DateTimeComponents& c, DateTimePattern& out)
    {
        // Remembers where this call began, so that the era can tell whether anything was written
        // before it.
        const uint64_t start = out.parts.Count();
        const bool w = !c.weekday.IsEmpty();
        const bool y = !c.year.IsEmpty();
        const bool m = !c.month.IsEmpty();
        const bool d = !c.day.IsEmpty();
        // All fields give Friday, January 5, 2024. Absent fields take their separators with them.
        if (DateTimeIsWordMonth(c.month))
        {
            if (w)
            {
                out.Push(DateTimePartKind::Weekday, c.weekday.View());
                out.AppendLiteral(core::StringView(", "));
            }
            out.Push(DateTimePartKind::Month, c.month.View());
            if (d)
            {
                out.AppendLiteral(core::StringView(" "));
                out.Push(DateTimePartKind::Day, c.day.View());
            }
            if (y)
            {
                // The comma only separates the day from the year: January 5, 2024, but January
                // 2024.
                out.AppendLiteral(core::StringView(d ? ", " : " "));
                out.Push(DateTimePartKind::Year, c.year.View());
            }
        }
        else if (!m && !y && !d)
        {
            // No month, day or year: the weekday stands alone, or nothing is written if that is
            // absent too.
            if (w)
                out.Push(DateTimePartKind::Weekday, c.weekday.View());
        }
        else
        {
            // A weekday with only a day number goes behind it, as in 5 Friday. In the other
            // numeric dates it leads, as in Friday, 1/5/2024.
            const bool dayOnly = d && !m && !y;
            if (w && !dayOnly)
            {
                out.Push(DateTimePartKind::Weekday, c.weekday.View());
                out.AppendLiteral(core::StringView(", "));
            }
            // Puts a slash only between fields that are present: month and year without a day give
            // 1/2024.
            bool written = false;
            // The order of the rows is the printed order: month, day, year.
            const struct
            {
                bool present;
                DateTimePartKind kind;
                const core::String& style;
            } fields[] = {{m, DateTimePartKind::Month, c.month},
                          {d, DateTimePartKind::Day, c.day},
                          {y, DateTimePartKind::Year, c.year}};
            for (const auto& field : fields)
            {
                if (!field.present)
                    continue;
                if (written)
                    out.AppendLiteral(core::StringView("/"));
                out.Push(field.kind, field.style.View());
                written = true;
            }
            if (w && dayOnly)
            {
                out.AppendLiteral(core::StringView(" "));
                out.Push(DateTimePartKind::Weekday, c.weekday.View());
            }
        }
        if (!c.era.IsEmpty())
        {
            // An era with nothing before it gets no leading space.
            if (out.parts.Count() != start)
                out.AppendLiteral(core::StringView(" "));
            out.Push(DateTimePartKind::Era, c.era.View());
        }
    }

    // Lays out the time. With an hour, the minute and second follow it and the hour cycle decides
    // on a day period; without an hour, the cycle has no influence.
    void BuildTimePattern(const DateTimeComponents& c, core::StringView hourCycle, DateTimePattern& out)
    {
        const uint64_t start = out.parts.Count();
        const bool n = !c.minute.IsEmpty();
        const bool s = !c.second.IsEmpty();
        const bool p = !c.dayPeriod.IsEmpty();
        const core::StringView twoDigit("2-digit");
        if (!c.hour.IsEmpty())
        {
            out.Push(DateTimePartKind::Hour, c.hour.View());
            // An hour with a second brings in the minute even if it was not requested, so that the
            // second is not read as a minute.
            if (n || s)
            {
                out.AppendLiteral(core::StringView(":"));
                // Behind an hour, minutes and seconds are padded whatever style was asked for:
                // 3:04, not 3:4. resolvedOptions applies the same rule to the values it reports.
                out.Push(DateTimePartKind::Minute, twoDigit);
                if (s)
                {
                    out.AppendLiteral(core::StringView(":"));
                    out.Push(DateTimePartKind::Second, twoDigit);
                }
            }
            if (c.fractionalSecondDigits > 0)
            {
                out.AppendLiteral(core::StringView("."));
                // The style is empty because FormatDateTimePart takes the digit count from the
                // formatter's components.
                out.Push(DateTimePartKind::FractionalSecond, core::StringView());
            }
            // Only the 12-hour cycles are ambiguous without a day period. A requested dayPeriod
            // replaces AM/PM, as in 3 in the afternoon; in h23 and h24 it is not printed beside an
            // hour.
            if (hourCycle.Equals(core::StringView("h11")) || hourCycle.Equals(core::StringView("h12")))
            {
                out.AppendLiteral(core::StringView(" "));
                if (p)
                    out.Push(DateTimePartKind::FlexibleDayPeriod, c.dayPeriod.View());
                else
                    out.Push(DateTimePartKind::AmPm, core::StringView("short"));
            }
            // The rest of the function deals with times that have no hour.
            return;
        }
        // A minute or a second on its own keeps the requested style, so "numeric" prints 5 and not
        // 05.
        if (!n)
        {
            if (s)
                out.Push(DateTimePartKind::Second, c.second.View());
        }
        else if (!s)
            out.Push(DateTimePartKind::Minute, c.minute.View());
        else
        {
            // Together they read as a clock, 04:05, and both are padded.
            out.Push(DateTimePartKind::Minute, twoDigit);
            out.AppendLiteral(core::StringView(":"));
            out.Push(DateTimePartKind::Second, twoDigit);
        }
        if (c.fractionalSecondDigits > 0)
        {
            // The dot follows a second; a fraction requested alone prints as bare digits, such as
            // 987.
            if (s)
                out.AppendLiteral(core::StringView("."));
            out.Push(DateTimePartKind::FractionalSecond, core::StringView());
        }
        // Without an hour the day period comes last, and stands alone without a space if nothing
        // precedes it.
        if (p)
        {
            if (out.parts.Count() != start)
                out.AppendLiteral(core::StringView(" "));
            out.Push(DateTimePartKind::FlexibleDayPeriod, c.dayPeriod.View());
        }
    }

    // Joins the date and time halves. at picks " at " over a comma as the joiner. Whatever out
    // held before is replaced.
    void BuildDateTimePattern(const DateTimeComponents& c, core::StringView hourCycle, bool at, DateTimePattern& out)
    {
        // The halves are built apart so that each can be tested for being empty before a joiner is
        // placed.
        DateTimePattern datePart;
        DateTimePattern timePart;
        BuildDatePattern(c, datePart);
        BuildTimePattern(c, hourCycle, timePart);
        // The zone name counts as part of the time half. With a date and no time it is therefore
        // joined like a time, as in 1/5/2024, UTC.
        if (!c.timeZoneName.IsEmpty())
        {
            if (timePart.parts.Count() != 0)
                timePart.AppendLiteral(core::StringView(" "));
            timePart.Push(DateTimePartKind::TimeZoneName, c.timeZoneName.View());
        }
        out.parts = static_cast<core::Array<DateTimePatternPart>&&>(datePart.parts);
        // A half that is empty leaves no joiner behind.
        if (out.parts.Count() != 0 && timePart.parts.Count() != 0)
            out.AppendLiteral(core::StringView(at ? " at " : ", "));
        for (DateTimePatternPart& part : timePart.parts)
        {
            // Literals go through AppendLiteral to keep the rule that neighbours are merged; the
            // other parts are moved over whole.
            if (part.kind == DateTimePartKind::Literal)
                out.AppendLiteral(part.text.View());
            else
                out.parts.PushBack(static_cast<DateTimePatternPart&&>(part));
        }
    }

    // Appends one piece per pattern part to out. t must be a valid time value, since the callers
    // here have already turned NaN away.
    void FormatDateTimePattern(const DateTimeFormatObject& format, double t, IntlPartList& out)
    {
        // The offset is looked up for this very instant, so summer and winter dates can differ. At
        // t = 0 in a zone one hour ahead of UTC, l is 3600000 and the hour field is 1.
        const double l = t + TimeZoneOffset(format.timeZone, t, nullptr, nullptr);
        const DateTimeFieldValues fields = DateTimeFieldsAt(l);
        for (const DateTimePatternPart& part : format.pattern.parts)
            out.PushBack(IntlPart{DateTimePartTypeNames[static_cast<uint8_t>(part.kind)],
                                  FormatDateTimePart(part, format, fields, t)});
    }

    // Formats through a temporary formatter, with the same option checks and errors as the
    // constructor.
    Value DateToLocaleString(Runtime* runtime, double t, const Value& locales, const Value& options, bool wantDate,
                             bool wantTime)
    {
        // Answered before the locales and options are looked at, so an invalid date gives this
        // text even when the options would have thrown.
        if (t != t)
            return IntlString(runtime, core::StringView("Invalid Date"));
        // Both flags accept either group of fields and one flag insists on its own. With neither
        // set, the call is treated as time only.
        const DateTimeRequired required = wantDate && wantTime ? DateTimeRequired::Any
                                          : wantDate            ? DateTimeRequired::Date
                                                                : DateTimeRequired::Time;
        // Both flags ask for All, so a call without options shows date and time, where the
        // constructor's default shows the date alone.
        const DateTimeDefaults defaults = wantDate && wantTime ? DateTimeDefaults::All
                                          : wantDate            ? DateTimeDefaults::Date
                                                                : DateTimeDefaults::Time;
        // The reference keeps the formatter alive until the text has been made; nothing else
        // refers to it, as no bound function is created.
        CellRef object(runtime->GetHeap().NewCell<DateTimeFormatObject>(
            runtime, runtime->CurrentRealm()->Intrinsic(IntlSlot::DateTimeFormatPrototype)));
        DateTimeFormatObject* format = object.As<DateTimeFormatObject>();
        CreateDateTimeFormat(runtime, format, locales, options, required, defaults);
        IntlPartList parts;
        FormatDateTimePattern(*format, t, parts);
        return IntlString(runtime, JoinParts(parts).View());
    }

    void InstallIntlDateTimeFormat(Runtime* runtime, Object* intl)
    {
        InstallIntlConstructor(runtime, intl, "DateTimeFormat", DateTimeFormatConstructor, 0,
                               IntlSlot::DateTimeFormatPrototype, "Intl.DateTimeFormat");
        // Fetched after InstallIntlConstructor, which received the same slot.
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntlSlot::DateTimeFormatPrototype);
        // The null setter makes format a read-only accessor.
        runtime->DefineNativeAccessor(prototype, core::StringView("format"), DateTimeFormatFormatGetter, nullptr,
                                      PropertyAttribute::Configurable, nullptr);
        // The number after each function is the method's length: one date here, start and end for
        // the range methods, none for resolvedOptions.
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("formatToParts"), DateTimeFormatFormatToParts, 1,
                                            nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("formatRange"), DateTimeFormatFormatRange, 2, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("formatRangeToParts"), DateTimeFormatFormatRangeToParts,
                                            2, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resolvedOptions"), DateTimeFormatResolvedOptions, 0,
                                            nullptr);
    }
}
