/*
 * Implements the script-visible Date: the constructor, its static functions and the prototype
 * methods. InstallDateBuiltins registers them from tables in which several names share one
 * callback, told apart by a data word that the callback reads from its CallContext. A typical
 * method checks its receiver with ThisDateObject, converts its arguments, computes on doubles with
 * the calendar functions and, when it is a setter, stores a clipped result through StoreDateTime.
 * Argument conversion may run script, so its place relative to the other steps is visible to
 * callers.
 */
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/intl/DateTimeFormat.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Enumerable is left out, so for-in loops and Object.keys do not list the methods.
        constexpr uint8_t DateMethodAttributes = PropertyAttribute::Writable | PropertyAttribute::Configurable;

        Value DateText(Runtime* runtime, const core::String& text) { return Value(runtime->NewString(text.View())); }

        // ThisTimeValue: the Date object this is, or the TypeError.
        DateObject* ThisDateObject(const CallContext& context)
        {
            // The kind is tested before the cast, as a method can be called on any receiver, for
            // instance through Function.prototype.call.
            const Value& thisValue = *context.thisValue;
            if (thisValue.IsObject() && static_cast<Object*>(thisValue.AsCell())->Kind() == ObjectKind::Date)
                return static_cast<DateObject*>(thisValue.AsCell());
            context.runtime->ThrowTypeError(core::StringView("this is not a Date object."));
        }

        double DateNumberArgument(const CallContext& context, uint64_t i)
        {
            // Callers ask for argument 0 even when the call passed none, so this relies on
            // Argument accepting an index past the count.
            return ToNumber(context.runtime, *context.Argument(i));
        }

        // Year, month, date, hours, minutes, seconds, milliseconds from the
        // arguments (at most seven), as the constructor and Date.UTC read them.
        double DateFromComponents(const CallContext& context)
        {
            // Omitted fields take these defaults: the date starts at 1 and the rest at 0. The year
            // has no default and is read in every case.
            double fields[7] = {NAN, 0, 1, 0, 0, 0, 0};
            const uint64_t count = context.count < 7 ? context.count : 7;
            fields[0] = DateNumberArgument(context, 0);
            // The arguments are converted from left to right, and an earlier NaN does not cut this
            // short, because each conversion may have side effects in script.
            for (uint64_t i = 1; i < count; ++i)
                fields[i] = DateNumberArgument(context, i);
            double year = fields[0];
            // False only for NaN, which is passed on and makes the whole result NaN.
            if (year == year)
            {
                const double integer = ToIntegerOrInfinity(year);
                // Two-digit years mean the 1900s: 99 and 99.9 both give 1999, while 100 stays the
                // year 100.
                if (integer >= 0 && integer <= 99)
                    year = 1900 + integer;
            }
            return MakeDate(MakeDay(year, fields[1], fields[2]), MakeTime(fields[3], fields[4], fields[5], fields[6]));
        }

        void DateConstructorNative(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Called without new, Date ignores its arguments and returns the current time as text.
            if (context->newTarget == nullptr)
            {
                *out = DateText(runtime, FormatDateString(CurrentTime()));
                return;
            }
            double t;
            if (context->count == 0)
            {
                t = CurrentTime();
            }
            else if (context->count == 1)
            {
                const Value& value = context->arguments[0];
                // A Date argument is copied by its time value, so no toString or valueOf defined
                // by script takes part.
                if (value.IsObject() && static_cast<Object*>(value.AsCell())->Kind() == ObjectKind::Date)
                {
                    t = static_cast<DateObject*>(value.AsCell())->TimeValue();
                }
                else
                {
                    // The conversion comes before the choice: an object that turns into a string
                    // is parsed like a string, and everything else is taken as a number of
                    // milliseconds.
                    const Value primitive = ToPrimitive(runtime, value, PrimitiveHint::Default);
                    t = primitive.IsString() ? ParseDate(*primitive.AsString()) : ToNumber(runtime, primitive);
                }
                t = TimeClip(t);
            }
            else
            {
                // Components are wall-clock time, so the local offset is removed before the range
                // check; DateUtc uses the same fields without that step.
                t = TimeClip(UtcFromLocal(DateFromComponents(*context)));
            }
            // Taken from the new target, so a subclass instance gets its subclass prototype. The
            // lookup can run script and follows the argument conversions.
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Fixed(FixedIntrinsic::DatePrototype));
            CellRef date(runtime->GetHeap().NewCell<DateObject>(runtime, prototype.As<Object>()));
            date.As<DateObject>()->SetTimeValue(t);
            *out = Value(static_cast<CellRef&&>(date));
        }

        void DateNow(Value* out, CallContext*) { *out = Value::Number(CurrentTime()); }

        void DateParse(Value* out, CallContext* context)
        {
            // The reference keeps the converted string alive while it is parsed.
            StringRef text = ToString(context->runtime, *context->Argument(0));
            *out = Value::Number(ParseDate(*text));
        }

        // Date.UTC(2024) fills in the default month and day and gives 1704067200000, the start of
        // that year in UTC.
        void DateUtc(Value* out, CallContext* context) { *out = Value::Number(TimeClip(DateFromComponents(*context))); }

        // ---- Getters: {component, local} in the data word.
        enum class DateComponent : uint8_t
        {
            // These values travel in the low byte of the data word, below the local flag at 0x100.
            Year = 0,
            Month,
            Date,
            WeekDay,
            Hours,
            Minutes,
            Seconds,
            Milliseconds,
        };

        uintptr_t DateGetterData(DateComponent component, bool local)
        {
            // For example, getHours carries 0x104 and getUTCHours 0x004.
            return static_cast<uintptr_t>(component) | (local ? 0x100 : 0);
        }

        void DateComponentGetter(Value* out, CallContext* context)
        {
            const auto data = reinterpret_cast<uintptr_t>(context->data);
            double t = ThisDateObject(*context)->TimeValue();
            // An invalid date answers NaN here, before any time zone lookup or calendar
            // arithmetic.
            if (t != t)
            {
                *out = Value::Number(NAN);
                return;
            }
            // After this shift the same UTC arithmetic yields the local fields.
            if ((data & 0x100) != 0)
                t = LocalTime(t);
            double month;
            double date;
            double result = 0;
            switch (static_cast<DateComponent>(data & 0xFF))
            {
            case DateComponent::Year:
                result = YearFromTime(t);
                break;
            case DateComponent::Month:
                // One call yields both month, from 0, and date; the wanted one is written to
                // result and the other is dropped.
                MonthAndDateFromTime(t, result, date);
                break;
            case DateComponent::Date:
                MonthAndDateFromTime(t, month, result);
                break;
            case DateComponent::WeekDay:
                result = WeekDay(t);
                break;
            case DateComponent::Hours:
                result = HourFromTime(t);
                break;
            case DateComponent::Minutes:
                result = MinFromTime(t);
                break;
            case DateComponent::Seconds:
                result = SecFromTime(t);
                break;
            case DateComponent::Milliseconds:
                result = MsFromTime(t);
                break;
            }
            *out = Value::Number(result);
        }

        double StoreDateTime(DateObject* date, double v, Value* out)
        {
            // Stores v unchanged, so callers clip it first; the setter returns the same number to
            // script.
            date->SetTimeValue(v);
            *out = Value::Number(v);
            return v;
        }

        // ---- Time setters: {first field 0 hours .. 3 milliseconds, local}.
        void DateTimeSetter(Value* out, CallContext* context)
        {
            const auto data = reinterpret_cast<uintptr_t>(context->data);
            const uint32_t first = static_cast<uint32_t>(data & 0xFF);
            const bool local = (data & 0x100) != 0;
            DateObject* date = ThisDateObject(*context);
            // Read before the arguments are converted: if a conversion changes this date from
            // script, the calculation still starts from the old value.
            double t = date->TimeValue();
            double given[4];
            bool has[4] = {false, false, false, false};
            for (uint32_t k = 0; first + k < 4; ++k)
            {
                // The first field is read even without an argument; later ones only when passed.
                // For setMinutes(5, 30), first is 1, so minutes and seconds are given while hours
                // and milliseconds come from the date.
                if (k > 0 && k >= context->count)
                    break;
                given[first + k] = DateNumberArgument(*context, k);
                has[first + k] = true;
            }
            // Tested only after the conversions, so their side effects and errors occur for an
            // invalid date as well. The date stays invalid.
            if (t != t)
            {
                *out = Value::Number(NAN);
                return;
            }
            if (local)
                t = LocalTime(t);
            // Fields that were not given are read from t, which is local time by now for the local
            // setters.
            const double fields[4] = {has[0] ? given[0] : HourFromTime(t), has[1] ? given[1] : MinFromTime(t),
                                      has[2] ? given[2] : SecFromTime(t), has[3] ? given[3] : MsFromTime(t)};
            // Fields past their range carry over: setHours(25) gives 01:00 on the next day.
            double v = MakeDate(Day(t), MakeTime(fields[0], fields[1], fields[2], fields[3]));
            if (local)
                v = UtcFromLocal(v);
            StoreDateTime(date, TimeClip(v), out);
        }

        // ---- Date setters: {first field 0 year .. 2 date, local}.
        void DateDateSetter(Value* out, CallContext* context)
        {
            const auto data = reinterpret_cast<uintptr_t>(context->data);
            const uint32_t first = static_cast<uint32_t>(data & 0xFF);
            const bool local = (data & 0x100) != 0;
            DateObject* date = ThisDateObject(*context);
            double t = date->TimeValue();
            double given[3];
            bool has[3] = {false, false, false};
            for (uint32_t k = 0; first + k < 3; ++k)
            {
                // As in DateTimeSetter, the first argument counts as given even when it is absent.
                if (k > 0 && k >= context->count)
                    break;
                given[first + k] = DateNumberArgument(*context, k);
                has[first + k] = true;
            }
            if (t != t)
            {
                // Setting the year can revive an invalid date, but a month or a day alone cannot,
                // as there is no year to combine it with.
                if (first != 0)
                {
                    *out = Value::Number(NAN);
                    return;
                }
                // Zero stands for midnight on 1 January 1970 and is not shifted by LocalTime, so
                // for the local setter it is midnight on the wall clock.
                t = 0;
            }
            else if (local)
            {
                t = LocalTime(t);
            }
            double month;
            double day;
            MonthAndDateFromTime(t, month, day);
            const double year = has[0] ? given[0] : YearFromTime(t);
            // The day is kept even when the new month is shorter: setMonth(1) on 31 January 2023
            // gives 3 March. The time of day stays the same.
            double v = MakeDate(MakeDay(year, has[1] ? given[1] : month, has[2] ? given[2] : day), TimeWithinDay(t));
            if (local)
                v = UtcFromLocal(v);
            StoreDateTime(date, TimeClip(v), out);
        }

        void DateGetTime(Value* out, CallContext* context) { *out = Value::Number(ThisDateObject(*context)->TimeValue()); }

        void DateGetTimezoneOffset(Value* out, CallContext* context)
        {
            // UTC minus local time in minutes, so a zone two hours ahead of UTC gives -120.
            const double t = ThisDateObject(*context)->TimeValue();
            *out = Value::Number(t != t ? NAN : (t - LocalTime(t)) / MsPerMinute);
        }

        void DateSetTime(Value* out, CallContext* context)
        {
            // The receiver is checked before the argument is converted, so a wrong receiver throws
            // without running the argument's valueOf.
            DateObject* date = ThisDateObject(*context);
            StoreDateTime(date, TimeClip(DateNumberArgument(*context, 0)), out);
        }

        void DateToJson(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Works on any receiver that ToObject accepts, not just on Date objects.
            const Value object(ToObject(runtime, *context->thisValue));
            const Value primitive = ToPrimitive(runtime, object, PrimitiveHint::Number);
            // An invalid date becomes null instead of reaching toISOString, which throws for it.
            if (primitive.IsNumber() && !std::isfinite(primitive.AsNumber()))
            {
                *out = Value::Null();
                return;
            }
            Value method;
            // The method is looked up on the object, so an override in a subclass or on the
            // instance is the one called.
            static_cast<Object*>(object.AsCell())->GetByName(method, core::StringView("toISOString"));
            if (!method.IsObject() || !static_cast<Object*>(method.AsCell())->IsCallable())
                runtime->ThrowTypeError(core::StringView("toISOString is not a function"));
            *out = Call(runtime, method, object, nullptr, 0);
        }

        void DateGetYear(Value* out, CallContext* context)
        {
            // Years count from 1900 in local time: 2024 gives 124 and 1899 gives -1.
            const double t = ThisDateObject(*context)->TimeValue();
            *out = Value::Number(t != t ? NAN : YearFromTime(LocalTime(t)) - 1900);
        }

        void DateSetYear(Value* out, CallContext* context)
        {
            DateObject* date = ThisDateObject(*context);
            double t = date->TimeValue();
            const double y = DateNumberArgument(*context, 0);
            // An invalid date starts from 1 January 1970, so setYear can make it valid again.
            t = t != t ? 0 : LocalTime(t);
            // A NaN argument leaves this in place, and MakeDay then makes the stored value NaN.
            double year = NAN;
            if (y == y)
            {
                year = ToIntegerOrInfinity(y);
                // The same two-digit rule as in DateFromComponents: 0 to 99 mean 1900 to 1999.
                if (year >= 0 && year <= 99)
                    year += 1900;
            }
            double month;
            double day;
            MonthAndDateFromTime(t, month, day);
            const double v = MakeDate(MakeDay(year, month, day), TimeWithinDay(t));
            StoreDateTime(date, TimeClip(UtcFromLocal(v)), out);
        }

        // ---- Texts: the form in the data word.
        enum class DateTextForm : uint8_t
        {
            String = 0,
            DateOnly,
            TimeOnly,
            Utc,
            Iso,
        };

        void DateTextMethod(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const double t = ThisDateObject(*context)->TimeValue();
            switch (static_cast<DateTextForm>(reinterpret_cast<uintptr_t>(context->data)))
            {
            case DateTextForm::String:
                *out = DateText(runtime, FormatDateString(t));
                break;
            case DateTextForm::DateOnly:
                *out = DateText(runtime, FormatDateOnlyString(t));
                break;
            case DateTextForm::TimeOnly:
                *out = DateText(runtime, FormatTimeOnlyString(t));
                break;
            case DateTextForm::Utc:
                *out = DateText(runtime, FormatUtcString(t));
                break;
            case DateTextForm::Iso:
                // FormatIsoDate needs a finite value, so an invalid date ends in a RangeError
                // here; the other forms pass NaN to their formatter.
                if (t != t)
                    runtime->ThrowRangeError(core::StringView("Invalid time value"));
                *out = DateText(runtime, FormatIsoDate(t));
                break;
            }
        }

        void DateToPrimitive(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Any object will do as receiver, since the conversion goes through its own toString
            // and valueOf.
            const Value& thisValue = *context->thisValue;
            if (!thisValue.IsObject())
                runtime->ThrowTypeError(
                    core::StringView("Date.prototype[Symbol.toPrimitive] called on a value that is not an object"));
            const Value& hint = *context->Argument(0);
            PrimitiveHint chosen;
            // A default hint counts as string for dates, so adding a number to a date with + joins
            // texts. Values other than the three hint strings are a TypeError.
            if (hint.IsString() && (hint.AsString()->EqualsUtf8(core::StringView("string")) ||
                                    hint.AsString()->EqualsUtf8(core::StringView("default"))))
                chosen = PrimitiveHint::String;
            else if (hint.IsString() && hint.AsString()->EqualsUtf8(core::StringView("number")))
                chosen = PrimitiveHint::Number;
            else
                runtime->ThrowTypeError(core::StringView("Invalid hint"));
            *out = OrdinaryToPrimitive(runtime, static_cast<Object*>(thisValue.AsCell()), chosen);
        }

        // data: 0 both date and time, 1 date only, 2 time only.
        void DateLocaleMethod(Value* out, CallContext* context)
        {
            // The two comparisons become the date and time flags: 0 gives both, 1 drops the time
            // and 2 drops the date.
            const uintptr_t form = reinterpret_cast<uintptr_t>(context->data);
            *out = DateToLocaleString(context->runtime, ThisDateObject(*context)->TimeValue(), *context->Argument(0),
                                      *context->Argument(1), form != 2, form != 1);
        }

        // One table row for a function; data reaches the callback as the context's data word, and
        // length is the argument count script sees.
        struct DateMethodRow
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
            uintptr_t data;
        };
    }

    void Runtime::InstallDateBuiltins()
    {
        Object* prototype = CurrentRealm()->Fixed(FixedIntrinsic::DatePrototype);
        CellRef constructor = NewConstructor(core::StringView("Date"), DateConstructorNative, 7, prototype);
        Object* date = constructor.As<Object>();
        const DateMethodRow statics[] = {{"now", DateNow, 0, 0}, {"parse", DateParse, 1, 0}, {"UTC", DateUtc, 7, 0}};
        for (const DateMethodRow& row : statics)
        {
            CellRef function = NewNativeFunction(core::StringView(row.name), row.callback, row.length, nullptr);
            date->DefineDataProperty(core::StringView(row.name), Value::FromCell(function.Get()), DateMethodAttributes);
        }
        // Must stay equal to the 0x100 bit that DateGetterData sets and the setters test.
        constexpr uintptr_t local = 0x100;
        // In the setter rows the low part of data is the first field the method sets, and length
        // is the number of fields from there on: setMinutes starts at field 1 of 4 and takes up to
        // 3.
        const DateMethodRow methods[] = {
            {"getDate", DateComponentGetter, 0, DateGetterData(DateComponent::Date, true)},
            {"getDay", DateComponentGetter, 0, DateGetterData(DateComponent::WeekDay, true)},
            {"getFullYear", DateComponentGetter, 0, DateGetterData(DateComponent::Year, true)},
            {"getHours", DateComponentGetter, 0, DateGetterData(DateComponent::Hours, true)},
            {"getMilliseconds", DateComponentGetter, 0, DateGetterData(DateComponent::Milliseconds, true)},
            {"getMinutes", DateComponentGetter, 0, DateGetterData(DateComponent::Minutes, true)},
            {"getMonth", DateComponentGetter, 0, DateGetterData(DateComponent::Month, true)},
            {"getSeconds", DateComponentGetter, 0, DateGetterData(DateComponent::Seconds, true)},
            {"getUTCDate", DateComponentGetter, 0, DateGetterData(DateComponent::Date, false)},
            {"getUTCDay", DateComponentGetter, 0, DateGetterData(DateComponent::WeekDay, false)},
            {"getUTCFullYear", DateComponentGetter, 0, DateGetterData(DateComponent::Year, false)},
            {"getUTCHours", DateComponentGetter, 0, DateGetterData(DateComponent::Hours, false)},
            {"getUTCMilliseconds", DateComponentGetter, 0, DateGetterData(DateComponent::Milliseconds, false)},
            {"getUTCMinutes", DateComponentGetter, 0, DateGetterData(DateComponent::Minutes, false)},
            {"getUTCMonth", DateComponentGetter, 0, DateGetterData(DateComponent::Month, false)},
            {"getUTCSeconds", DateComponentGetter, 0, DateGetterData(DateComponent::Seconds, false)},
            {"setHours", DateTimeSetter, 4, 0 | local},
            {"setMinutes", DateTimeSetter, 3, 1 | local},
            {"setSeconds", DateTimeSetter, 2, 2 | local},
            {"setMilliseconds", DateTimeSetter, 1, 3 | local},
            {"setUTCHours", DateTimeSetter, 4, 0},
            {"setUTCMinutes", DateTimeSetter, 3, 1},
            {"setUTCSeconds", DateTimeSetter, 2, 2},
            {"setUTCMilliseconds", DateTimeSetter, 1, 3},
            {"setFullYear", DateDateSetter, 3, 0 | local},
            {"setMonth", DateDateSetter, 2, 1 | local},
            {"setDate", DateDateSetter, 1, 2 | local},
            {"setUTCFullYear", DateDateSetter, 3, 0},
            {"setUTCMonth", DateDateSetter, 2, 1},
            {"setUTCDate", DateDateSetter, 1, 2},
            {"getTime", DateGetTime, 0, 0},
            {"valueOf", DateGetTime, 0, 0},
            {"getTimezoneOffset", DateGetTimezoneOffset, 0, 0},
            {"setTime", DateSetTime, 1, 0},
            {"toJSON", DateToJson, 1, 0},
            {"getYear", DateGetYear, 0, 0},
            {"setYear", DateSetYear, 1, 0},
            {"toString", DateTextMethod, 0, static_cast<uintptr_t>(DateTextForm::String)},
            {"toDateString", DateTextMethod, 0, static_cast<uintptr_t>(DateTextForm::DateOnly)},
            {"toTimeString", DateTextMethod, 0, static_cast<uintptr_t>(DateTextForm::TimeOnly)},
            {"toUTCString", DateTextMethod, 0, static_cast<uintptr_t>(DateTextForm::Utc)},
            {"toISOString", DateTextMethod, 0, static_cast<uintptr_t>(DateTextForm::Iso)},
            {"toLocaleString", DateLocaleMethod, 0, 0},
            {"toLocaleDateString", DateLocaleMethod, 0, 1},
            {"toLocaleTimeString", DateLocaleMethod, 0, 2},
        };
        // The table is gone after this function returns. What is handed over does not point into
        // it: a literal's text, a function pointer and a number carried as a pointer.
        for (const DateMethodRow& row : methods)
            DefineNativeMethodOnDemand(prototype, core::StringView(row.name), row.callback, row.length,
                                       reinterpret_cast<void*>(row.data));
        // toGMTString is the same function object as toUTCString, so it is read back from the
        // prototype, which has to happen after the loop has defined it.
        Value utcString;
        prototype->GetByName(utcString, core::StringView("toUTCString"));
        prototype->DefineDataProperty(core::StringView("toGMTString"), utcString, DateMethodAttributes);
        // Keyed by a symbol and, unlike the named methods, not writable: script can redefine it
        // but not assign to it.
        DefineNativeMethodByKey(prototype, WellKnownName(WellKnown::SymbolToPrimitive), DateToPrimitive, 1,
                                PropertyAttribute::Configurable);
    }
}
