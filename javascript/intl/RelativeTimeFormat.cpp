/*
 * Formats a signed amount and a time unit as English relative time, such as "in 3 days" or
 * "yesterday". The constructor stores the style and whether fixed phrases may replace numbers.
 * format and formatToParts both go through PartitionRelativeTimePattern, which picks a row of the
 * unit table and emits typed parts; the first joins them into a string, the second turns them into
 * an array of parts. The direction is told by the words "in" and "ago", so the number itself is
 * formatted without a sign.
 */
#include "javascript/intl/RelativeTimeFormat.h"

#include "core/Format.h"
#include "javascript/intl/DecimalDigits.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    // Each row holds the unit name used for lookup, the long singular and plural, the short
    // singular and plural, the narrow word, and then the long and short phrases. A phrase triple
    // is indexed by the amount plus one, so it stands for -1, 0 and 1 in that order. A nullptr
    // entry means there is no phrase and the numeric form is used. The narrow style shares the
    // short phrases.
    const RelativeTimeUnitRow RelativeTimeUnitTable[8] = {
        {"second", "second", "seconds", "sec.", "sec.", "s", {nullptr, "now", nullptr}, {nullptr, "now", nullptr}},
        {"minute", "minute", "minutes", "min.", "min.", "m", {nullptr, "this minute", nullptr},
         {nullptr, "this minute", nullptr}},
        {"hour", "hour", "hours", "hr.", "hr.", "h", {nullptr, "this hour", nullptr}, {nullptr, "this hour", nullptr}},
        {"day", "day", "days", "day", "days", "d", {"yesterday", "today", "tomorrow"}, {"yesterday", "today", "tomorrow"}},
        {"week", "week", "weeks", "wk.", "wk.", "w", {"last week", "this week", "next week"},
         {"last wk.", "this wk.", "next wk."}},
        {"month", "month", "months", "mo.", "mo.", "mo", {"last month", "this month", "next month"},
         {"last mo.", "this mo.", "next mo."}},
        {"quarter", "quarter", "quarters", "qtr.", "qtrs.", "q", {"last quarter", "this quarter", "next quarter"},
         {"last qtr.", "this qtr.", "next qtr."}},
        {"year", "year", "years", "yr.", "yr.", "y", {"last year", "this year", "next year"},
         {"last yr.", "this yr.", "next yr."}},
    };

    namespace
    {
        // The lengths of these arrays are passed by hand to GetStringOption, so a new entry needs
        // its count raised in the constructor too.
        const char* const RelativeTimeMatchers[] = {"lookup", "best fit"};
        const char* const RelativeTimeStyles[] = {"long", "short", "narrow"};
        const char* const RelativeTimeNumerics[] = {"always", "auto"};

        void RelativeTimeFormatConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor Intl.RelativeTimeFormat requires 'new'"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(IntlSlot::RelativeTimeFormatPrototype));
            // The object stays owned by this CellRef until it is moved into the result; if an
            // option read throws, it is released with the half-filled state.
            CellRef object(runtime->GetHeap().NewCell<RelativeTimeFormatObject>(runtime, prototype.As<Object>()));
            RelativeTimeFormatObject* format = object.As<RelativeTimeFormatObject>();
            // The sequence of reads from here is visible to script through getters: locales,
            // localeMatcher, numberingSystem, style, numeric. Keep it when adding an option.
            core::Array<core::String> requested = CanonicalizeLocaleList(runtime, *context->Argument(0));
            const Value options = CoerceOptionsToObject(runtime, *context->Argument(1));
            core::String text;
            // text is a scratch string shared by three reads. The matcher does not influence
            // ResolveLocale, which gets just the requested list.
            GetStringOption(runtime, options, "localeMatcher", RelativeTimeMatchers, 2, core::StringView("best fit"), text);
            // Only Latin digits exist: any numbering system is read and dropped.
            GetStringOption(runtime, options, "numberingSystem", nullptr, 0, core::StringView(), text);
            format->SetLocale(ResolveLocale(requested));
            // The style is kept as text in the object and compared again on each format call; the
            // allowed list limits it to three spellings.
            GetStringOption(runtime, options, "style", RelativeTimeStyles, 3, core::StringView("long"), format->style);
            GetStringOption(runtime, options, "numeric", RelativeTimeNumerics, 2, core::StringView("always"), text);
            // text now holds the numeric option, the last one read into it. With the default
            // "always" the flag is false, and -1 day gives "1 day ago" rather than "yesterday".
            format->numericAuto = text.View().Equals(core::StringView("auto"));
            *out = Value(static_cast<CellRef&&>(object));
        }

        void RelativeTimeFormatFormat(Value* out, CallContext* context)
        {
            RelativeTimeFormatObject* format = static_cast<RelativeTimeFormatObject*>(RequireIntlObject(
                context, IntlKind::RelativeTimeFormat, "Intl.RelativeTimeFormat.prototype.format"));
            IntlPartList parts;
            // The partition function needs somewhere to put the unit, but a joined string has no
            // use for it.
            const char* unit = nullptr;
            PartitionRelativeTimePattern(context->runtime, *format, *context->Argument(0), *context->Argument(1), parts,
                                         unit);
            *out = IntlString(context->runtime, JoinParts(parts).View());
        }

        void RelativeTimeFormatFormatToParts(Value* out, CallContext* context)
        {
            RelativeTimeFormatObject* format = static_cast<RelativeTimeFormatObject*>(RequireIntlObject(
                context, IntlKind::RelativeTimeFormat, "Intl.RelativeTimeFormat.prototype.formatToParts"));
            IntlPartList parts;
            // This stays null when a fixed phrase was chosen. Otherwise it points into the static
            // unit table, so it needs no owner.
            const char* unit = nullptr;
            PartitionRelativeTimePattern(context->runtime, *format, *context->Argument(0), *context->Argument(1), parts,
                                         unit);
            *out = CreatePartsArray(context->runtime, parts, unit, nullptr);
        }

        void RelativeTimeFormatResolvedOptions(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RelativeTimeFormatObject* format = static_cast<RelativeTimeFormatObject*>(RequireIntlObject(
                context, IntlKind::RelativeTimeFormat, "Intl.RelativeTimeFormat.prototype.resolvedOptions"));
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            DefineIntlResultProperty(o, "locale", IntlString(runtime, format->Locale().View()));
            DefineIntlResultProperty(o, "style", IntlString(runtime, format->style.View()));
            DefineIntlResultProperty(o, "numeric",
                                     IntlString(runtime, core::StringView(format->numericAuto ? "auto" : "always")));
            // Reported as a constant because the constructor does not keep the requested numbering
            // system.
            DefineIntlResultProperty(o, "numberingSystem", IntlString(runtime, core::StringView("latn")));
            *out = Value(static_cast<CellRef&&>(result));
        }
    }

    RelativeTimeFormatObject::RelativeTimeFormatObject(Runtime* runtime, Object* prototype)
        : IntlObject(runtime, prototype, IntlKind::RelativeTimeFormat)
    {
    }

    RelativeTimeFormatObject::~RelativeTimeFormatObject() = default;

    // Appends either one phrase literal or the numeric form: "in " for the future, the number
    // split into typed parts, then the unit word, with " ago" for the past. For -1234 and "days"
    // in the long style the parts are "1", ",", "234" and " days ago". The unit is set for the
    // numeric form alone.
    void PartitionRelativeTimePattern(Runtime* runtime, const RelativeTimeFormatObject& format, const Value& value,
                                      const Value& unitValue, IntlPartList& out, const char*& unit)
    {
        unit = nullptr;
        // Both arguments are converted before either is checked, the amount first. Conversion can
        // run script, so this order decides which error a caller sees.
        const double v = ToNumber(runtime, value);
        core::String u = ToString(runtime, unitValue)->ToUtf8();
        if (std::isnan(v) || std::isinf(v))
            runtime->ThrowRangeError(core::StringView("Invalid value for relative time"));
        // One trailing "s" is removed, so "days" and "day" find the same row. The text "s" becomes
        // empty and matches nothing, as does "dayss", which becomes "days". The view points into
        // u, which must outlive it.
        core::StringView singularUnit = u.View();
        if (!singularUnit.IsEmpty() && singularUnit.Data()[singularUnit.Length() - 1] == 's')
            singularUnit = core::StringView(singularUnit.Data(), singularUnit.Data() + singularUnit.Length() - 1);
        const RelativeTimeUnitRow* row = nullptr;
        // There is no early exit, but the unit names in the table differ, so at most one row can
        // match.
        for (const RelativeTimeUnitRow& candidate : RelativeTimeUnitTable)
            if (singularUnit.Equals(core::StringView(candidate.unit)))
                row = &candidate;
        if (row == nullptr)
        {
            core::String message;
            core::Format(message, "Invalid unit argument for format() '{0}'", ToString(runtime, unitValue)->ToUtf8().View());
            runtime->ThrowRangeError(message.View());
        }
        const bool longStyle = format.style.View().Equals(core::StringView("long"));
        // Negative zero is left out although it compares equal to 0: it counts as past, so it goes
        // on to the numeric form and reads "0 days ago" instead of "today".
        if (format.numericAuto && (v == -1 || v == 1 || (v == 0 && !std::signbit(v))))
        {
            const char* const* phrases = longStyle ? row->longPhrases : row->shortPhrases;
            // v is exactly -1, 0 or 1 here, so the cast loses nothing and the index is 0, 1 or 2.
            // For the day row these give "yesterday", "today" and "tomorrow".
            const char* phrase = phrases[static_cast<int>(v) + 1];
            // Seconds, minutes and hours have no phrase for -1 and 1. They fall through, so 1
            // minute becomes "in 1 minute" even with numeric "auto".
            if (phrase != nullptr)
            {
                out.PushBack(IntlPart{"literal", core::String(phrase)});
                return;
            }
        }
        unit = row->unit;
        // Default digit options apply to each call; the constructor reads none for this type.
        const DigitOptions digits;
        const core::String text = FormatGroupedDecimal(std::fabs(v), digits);
        double integer = 0;
        // Rounding uses the same digits as the text above, so the word agrees with the number
        // shown: an amount that rounds to 1 takes the singular.
        const bool singular = RoundedIntegerPart(std::fabs(v), digits, integer) && integer == 1;
        const bool narrow = format.style.View().Equals(core::StringView("narrow"));
        // The narrow style has one word for singular and plural, so singular matters just for long
        // and short.
        const char* word = longStyle ? (singular ? row->longOne : row->longOther)
                           : narrow  ? row->narrow
                                     : (singular ? row->shortOne : row->shortOther);
        core::String unitText;
        const core::StringView rowUnit(row->unit);
        // Narrow words follow the number directly, as in "5h", except for day and month, which
        // keep the space. The space belongs to the unit literal, not to the number.
        if (!narrow || rowUnit.Equals(core::StringView("day")) || rowUnit.Equals(core::StringView("month")))
            unitText.AppendView(core::StringView(" "));
        unitText.AppendView(core::StringView(word));

        // signbit is used rather than a comparison with 0 so that negative zero is treated as
        // past.
        const bool negative = std::signbit(v);
        if (!negative)
            out.PushBack(IntlPart{"literal", core::String("in ")});
        // The formatted text already contains commas, but each group must become its own part. The
        // commas are dropped and the digits split again: "1,234" becomes "1234" and then the
        // groups "1" and "234".
        core::String integerDigits;
        uint64_t at = 0;
        const uint64_t n = text.Length();
        // The loop leaves at on the decimal point, or at n when there is none; the fraction step
        // below depends on that.
        for (; at < n && text[at] != '.'; ++at)
            if (text[at] != ',')
                integerDigits.AppendView(core::StringView(text.Data() + at, text.Data() + at + 1));
        core::Array<core::String> groups = GroupIntegerDigits(integerDigits.View(), true);
        // A separator goes before each group but the first. The strings are moved out of the
        // array, so groups must not be read after this loop.
        for (uint64_t i = 0; i < groups.Count(); ++i)
        {
            if (i > 0)
                out.PushBack(IntlPart{"group", core::String(",")});
            out.PushBack(IntlPart{"integer", static_cast<core::String&&>(groups[i])});
        }
        // Reached with at on the point, so the fraction starts one character later and runs to the
        // end of the text.
        if (at < n)
        {
            out.PushBack(IntlPart{"decimal", core::String(".")});
            out.PushBack(IntlPart{"fraction", core::String(core::StringView(text.Data() + at + 1, text.Data() + n))});
        }
        // The suffix joins the unit word in a single literal, giving " days ago" as one part
        // rather than two.
        if (negative)
            unitText.AppendView(core::StringView(" ago"));
        out.PushBack(IntlPart{"literal", static_cast<core::String&&>(unitText)});
    }

    void InstallIntlRelativeTimeFormat(Runtime* runtime, Object* intl)
    {
        // This call has to precede the prototype lookup, which reads the slot named here. The
        // methods are then added to that prototype, with 2 as the length of both formatting
        // methods for the amount and the unit.
        InstallIntlConstructor(runtime, intl, "RelativeTimeFormat", RelativeTimeFormatConstructor, 0,
                               IntlSlot::RelativeTimeFormatPrototype, "Intl.RelativeTimeFormat");
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntlSlot::RelativeTimeFormatPrototype);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("format"), RelativeTimeFormatFormat, 2, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("formatToParts"), RelativeTimeFormatFormatToParts, 2,
                                            nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resolvedOptions"),
                                            RelativeTimeFormatResolvedOptions, 0,
                                            nullptr);
    }
}
