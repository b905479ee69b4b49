/*
 * Turns a Number or BigInt into a list of typed text parts and exposes that to scripts as the
 * Intl.NumberFormat constructor and its prototype members. InitializeNumberFormat reads the locale
 * and options once into a NumberFormatObject, and the formatting functions then take that object
 * as const. Every formatting path goes through PartitionNumeric, which converts the script value
 * to decimal digits and a sign, and then PartitionNumberPattern, which scales, rounds, groups and
 * adds sign, symbol or unit. The format function and formatRange join the parts into text, while
 * formatToParts hands them out as an array. Options are kept as their option words and compared by
 * text at formatting time.
 */
#include "javascript/intl/NumberFormat.h"

#include "core/Format.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/intl/UnitTable.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstdint>

namespace javascript
{
    namespace
    {
        // The lengths of these word lists are passed by hand at the GetStringOption calls in
        // InitializeNumberFormat, so adding or removing a word means changing the count there too.
        const char* const NumberFormatMatchers[] = {"lookup", "best fit"};
        const char* const NumberFormatStyles[] = {"decimal", "percent", "currency", "unit"};
        const char* const NumberFormatCurrencyDisplays[] = {"code", "symbol", "narrowSymbol", "name"};
        const char* const NumberFormatCurrencySigns[] = {"standard", "accounting"};
        const char* const NumberFormatUnitDisplays[] = {"short", "narrow", "long"};
        const char* const NumberFormatNotations[] = {"standard", "scientific", "engineering", "compact"};
        const char* const NumberFormatCompactDisplays[] = {"short", "long"};
        const char* const NumberFormatSignDisplays[] = {"auto", "never", "always", "exceptZero", "negative"};
        // Indexed by the power of a thousand that RoundCompact returns, 0 to 4. RoundCompact caps
        // its shift at 12 decimal places to stay inside both tables; a longer table needs a higher
        // cap.
        const char* const NumberFormatCompactShort[] = {"", "K", "M", "B", "T"};
        // The leading space is not printed from here: PartitionNumberPattern skips it with + 1 and
        // emits the space as a literal part of its own.
        const char* const NumberFormatCompactLong[] = {"", " thousand", " million", " billion", " trillion"};

        bool NumberFormatIs(const core::String& field, const char* word)
        {
            return field.View().Equals(core::StringView(word));
        }

        bool IsAsciiLetterForCurrency(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

        // Exact, case-sensitive search. InitializeNumberFormat upper-cases the code before it is
        // stored, so "usd" still finds a row for "USD". A null result is normal for a well-formed
        // code that the table lacks, and callers fall back to the code itself or to 2 digits.
        const CurrencyRow* FindCurrencyRow(core::StringView code)
        {
            for (uint32_t i = 0; i < CurrencyTableSize; ++i)
                if (code.Equals(core::StringView(CurrencyTable[i].code)))
                    return &CurrencyTable[i];
            return nullptr;
        }

        // Exact search for one simple unit or for a compound that has its own row; null means not
        // listed. Compounds without a row are split at "-per-" by the callers.
        const UnitRow* FindUnitRow(core::StringView identifier)
        {
            for (uint32_t i = 0; i < UnitTableSize; ++i)
                if (identifier.Equals(core::StringView(UnitTable[i].identifier)))
                    return &UnitTable[i];
            return nullptr;
        }

        // The position of the first "-per-", or -1.
        int64_t FindUnitPer(core::StringView unit)
        {
            const char* p = unit.Data();
            const uint64_t n = unit.Length();
            // Written as i + 5 <= n rather than i <= n - 5, because n is unsigned and the
            // subtraction would wrap for a text shorter than five characters.
            for (uint64_t i = 0; i + 5 <= n; ++i)
                if (p[i] == '-' && p[i + 1] == 'p' && p[i + 2] == 'e' && p[i + 3] == 'r' && p[i + 4] == '-')
                    return static_cast<int64_t>(i);
            return -1;
        }

        // Accepts a listed unit, or two listed units around the first "-per-". For "mile-per-hour"
        // the split is at 4, so "mile" and, from 4 + 5 = 9, "hour" must both have rows.
        // AppendUnitParts repeats this split, so the two must keep the same rules.
        bool IsWellFormedUnit(core::StringView unit)
        {
            if (FindUnitRow(unit) != nullptr)
                return true;
            const int64_t per = FindUnitPer(unit);
            if (per < 0)
                return false;
            const uint64_t at = static_cast<uint64_t>(per);
            return FindUnitRow(core::StringView(unit.Data(), unit.Data() + at)) != nullptr &&
                   FindUnitRow(core::StringView(unit.Data() + at + 5, unit.Data() + unit.Length())) != nullptr;
        }

        // Reads one option without converting it, for callers that must tell undefined from other
        // values. The read can run a script getter and can throw.
        Value NumberFormatGetV(Runtime* runtime, const Value& options, const char* name)
        {
            StringRef key = runtime->Intern(core::StringView(name));
            return GetV(runtime, options, key.Get());
        }

        // Rounding positions beyond the digits change nothing (a BigInt may
        // have any number of them); far below them everything rounds away.
        int32_t ClampRoundingPosition(int64_t p)
        {
            // Callers add exponent and digit count in 64 bits and narrow only here, so the sum
            // cannot overflow. With at most 3 fraction digits, 0.00001 has exponent -4 and
            // position -1, where nothing is left to round up. For 0.0005 the position is 0, where
            // the first digit still decides the result.
            return static_cast<int32_t>(p < -1 ? -1 : p > INT32_MAX ? INT32_MAX : p);
        }

        void AppendNumberPart(IntlPartList& out, const char* type, core::StringView value)
        {
            out.PushBack(IntlPart{type, core::String(value)});
        }

        // Compact rounding; returns the power of a thousand chosen.
        int32_t RoundCompact(const NumberFormatObject& format, DecimalDigits& x, DigitOptions& d)
        {
            // An exponent counts the digits before the decimal point, so 1234 has exponent 4 and
            // 0.01 has exponent -1. On return x holds the scaled and rounded value; 1234 becomes
            // 1.2 with power 1. The caller skips zero, which has no digits to scale.
            int32_t power = 0;
            // A second pass is needed when rounding carries into the next thousand. 999999 is
            // first scaled to 999.999 and rounds to 1000, which would print as "1000K"; the second
            // pass starts from 1000000 and gives 1 with power 2, "1M".
            for (int pass = 0; pass < 2; ++pass)
            {
                // Work on a copy, so that x keeps its full digits until a scale has been accepted.
                DecimalDigits y = x;
                const int32_t e = x.exponent;
                // Rounds the magnitude e - 1 down to a multiple of three: 12345 has e = 5, so h =
                // 3 and 12.345 remains. Values below 1000, fractions included, are not scaled.
                int32_t h = e - 1 < 3 ? 0 : 3 * ((e - 1) / 3);
                // Trillion is the largest word in the tables, so bigger values keep a longer
                // integer instead: 10 to the 15th has h = 15, is cut to 12 and shows as 1000
                // trillion.
                if (h > 12)
                    h = 12;
                y.exponent = e - h;
                int64_t n = 0;
                // Default compact rounding keeps two significant digits but never drops integer
                // digits: 1.234 gives 1.2, 12.34 gives 12 and 123.4 gives 123. If the script set
                // digit options, those decide the position instead.
                if (format.compactRounding)
                    n = y.exponent > 2 ? y.exponent : 2;
                else if (d.useSignificantDigits)
                    n = d.maximumSignificantDigits;
                else
                    n = static_cast<int64_t>(y.exponent) + d.maximumFractionDigits;
                y.RoundAt(ClampRoundingPosition(n));
                // At h = 12 there is no larger word to move to, so a four-digit integer is
                // accepted. The pass check makes the second pass final.
                if (y.exponent > 3 && h < 12 && pass == 0)
                {
                    // Restores the original scale with the rounded digits, so the next pass picks
                    // h from the carried value.
                    x.digits = y.digits;
                    x.exponent = y.exponent + h;
                    continue;
                }
                x = y;
                power = h / 3;
                break;
            }
            if (format.compactRounding)
            {
                // The digits are already rounded, so the caller's copy of the options is changed
                // to stop Split from padding: 1000 must give "1K", not "1.0K". This is why d is a
                // reference to a copy and not to format.digits.
                d.minimumFractionDigits = 0;
                d.useSignificantDigits = false;
            }
            return power;
        }

        // Scales x to a mantissa, rounds it and returns the power of ten to print after "E". In
        // scientific notation 1234 becomes 1.234 with exponent 3. In engineering notation 12345
        // becomes 12.345 with exponent 3, so the mantissa has one to three integer digits. The
        // caller skips zero, whose exponent is shown as 0.
        int32_t RoundExponent(const NumberFormatObject& format, DecimalDigits& x, const DigitOptions& d)
        {
            const bool engineering = NumberFormatIs(format.notation, "engineering");
            int32_t e = x.exponent - 1;
            // Rounds down to a multiple of three for negative values too, where plain division
            // would round toward zero. For 0.01, e = -2 gives -((2 + 2) / 3) * 3 = -3, so the
            // mantissa is 10 and not 0.01.
            if (engineering)
                e = (e >= 0 ? e / 3 : -((-e + 2) / 3)) * 3;
            x.exponent -= e;
            x.RoundAt(ClampRoundingPosition(d.useSignificantDigits
                                                 ? d.maximumSignificantDigits
                                                 : static_cast<int64_t>(x.exponent) + d.maximumFractionDigits));
            const int32_t step = engineering ? 3 : 1;
            // Rounding can carry past the allowed integer width. With at most 3 fraction digits,
            // 9.9999 rounds to 10 and has to become 1 with the exponent raised by one; in
            // engineering notation 999.9999 becomes 1 with the exponent raised by three.
            if (x.exponent > step)
            {
                e += step;
                x.exponent -= step;
            }
            return e;
        }

        // Writes the unit text, with a leading space where one belongs, to out. It reads the
        // finished number parts to choose singular or plural, so it must run before those parts
        // are moved away.
        void AppendUnitParts(const NumberFormatObject& format, bool isNaN, const IntlPartList& number, IntlPartList& out)
        {
            const core::StringView unit = format.unit.View();
            const UnitRow* s = FindUnitRow(unit);
            const UnitRow* r = nullptr;
            if (s == nullptr)
            {
                const int64_t per = FindUnitPer(unit);
                if (per < 0)
                    return;
                const uint64_t at = static_cast<uint64_t>(per);
                s = FindUnitRow(core::StringView(unit.Data(), unit.Data() + at));
                r = FindUnitRow(core::StringView(unit.Data() + at + 5, unit.Data() + unit.Length()));
                if (s == nullptr || r == nullptr)
                    return;
            }
            // The choice is made on the text, not the value: "1" is singular, while "1.0" is
            // plural. The number parts carry no sign, so -1 is singular as well.
            const bool singular = !isNaN && JoinParts(number).View().Equals(core::StringView("1"));
            core::String text;
            if (NumberFormatIs(format.unitDisplay, "long"))
            {
                // Only the numerator follows the number; the denominator stays singular, as in "5
                // miles per hour".
                text.AppendView(core::StringView(singular ? s->singular : s->plural));
                if (r != nullptr)
                {
                    text.AppendView(core::StringView(" per "));
                    text.AppendView(core::StringView(r->singular));
                }
                AppendNumberPart(out, "literal", core::StringView(" "));
                out.PushBack(IntlPart{"unit", static_cast<core::String&&>(text)});
                return;
            }
            const bool narrow = NumberFormatIs(format.unitDisplay, "narrow");
            const core::StringView identifier(s->identifier);
            const bool dayOrByte = identifier.Equals(core::StringView("day")) || identifier.Equals(core::StringView("byte"));
            // Days and bytes have no separate short plural, so the short style borrows the full
            // plural word for them.
            if (narrow)
                text.AppendView(core::StringView(s->narrowForm));
            else if (!singular && dayOrByte)
                text.AppendView(core::StringView(s->plural));
            else
            {
                const core::StringView shortForm(s->shortForm);
                text.AppendView(shortForm);
                // These four abbreviations take an "s" in the plural, as in "2 hrs"; other short
                // forms do not change with the number.
                if (!singular && (shortForm.Equals(core::StringView("hr")) || shortForm.Equals(core::StringView("wk")) ||
                                  shortForm.Equals(core::StringView("yr")) || shortForm.Equals(core::StringView("mth"))))
                    text.AppendView(core::StringView("s"));
            }
            if (r != nullptr)
            {
                text.AppendView(core::StringView("/"));
                text.AppendView(core::StringView(narrow ? r->narrowForm : r->shortForm));
            }
            // The space is left out when the numerator's row asks for it, or for a simple unit in
            // narrow style. Narrow compounds, days and bytes keep the space unless the row says
            // otherwise.
            const bool glued = s->noSpace != 0 || (narrow && r == nullptr && !dayOrByte);
            if (!glued)
                AppendNumberPart(out, "literal", core::StringView(" "));
            out.PushBack(IntlPart{"unit", static_cast<core::String&&>(text)});
        }

        // The prototype comes from the constructor call, so a subclass gets its own, with the
        // realm's prototype as the default. The result is stored only after initialization has
        // finished, so an option error never hands out a half-filled object.
        void NumberFormatConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(IntlSlot::NumberFormatPrototype));
            CellRef object(runtime->GetHeap().NewCell<NumberFormatObject>(runtime, prototype.As<Object>()));
            InitializeNumberFormat(runtime, object.As<NumberFormatObject>(), *context->Argument(0), *context->Argument(1));
            *out = Value(static_cast<CellRef&&>(object));
        }

        Value NumberFormatToString(Runtime* runtime, const NumberFormatObject& format, const Value& value)
        {
            IntlPartList parts;
            PartitionNumeric(runtime, format, value, parts);
            return IntlString(runtime, JoinParts(parts).View());
        }

        // Body of the function returned by the format getter. The format comes from captured slot
        // 0 and not from the receiver, so the function can be passed around on its own, for
        // example to an array's map.
        void NumberFormatBoundFormat(Value* out, CallContext* context)
        {
            const Value& captured = *static_cast<ClosureFunction*>(context->callee)->Captured(0);
            const NumberFormatObject* format = static_cast<NumberFormatObject*>(captured.AsCell());
            *out = NumberFormatToString(context->runtime, *format, *context->Argument(0));
        }

        // Creates the bound function on first read and keeps it in boundFormat, so later reads
        // return the same function object.
        void NumberFormatFormatGetter(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            NumberFormatObject* format = static_cast<NumberFormatObject*>(
                RequireIntlObject(context, IntlKind::NumberFormat, "get Intl.NumberFormat.prototype.format"));
            if (!format->boundFormat.IsObject())
            {
                // Format and function now refer to each other. NumberFormatObject::Trace and Clear
                // handle the format's side of this cycle.
                CellRef function = ClosureFunction::New(runtime, nullptr, nullptr, NumberFormatBoundFormat, 1);
                *function.As<ClosureFunction>()->Captured(0) = Value::FromCell(format);
                format->boundFormat = Value(static_cast<CellRef&&>(function));
            }
            *out = format->boundFormat;
        }

        void NumberFormatFormatToParts(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            NumberFormatObject* format = static_cast<NumberFormatObject*>(
                RequireIntlObject(context, IntlKind::NumberFormat, "Intl.NumberFormat.prototype.formatToParts"));
            IntlPartList parts;
            PartitionNumeric(runtime, *format, *context->Argument(0), parts);
            *out = CreatePartsArray(runtime, parts, nullptr, nullptr);
        }

        void NumberFormatFormatRange(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            NumberFormatObject* format = static_cast<NumberFormatObject*>(
                RequireIntlObject(context, IntlKind::NumberFormat, "Intl.NumberFormat.prototype.formatRange"));
            // Both ends are checked before either is converted, since conversion can run script
            // code: an undefined end throws before start's conversion has had any effect.
            if (context->Argument(0)->IsUndefined() || context->Argument(1)->IsUndefined())
                runtime->ThrowTypeError(core::StringView("start or end is undefined"));
            IntlPartList start;
            PartitionNumeric(runtime, *format, *context->Argument(0), start);
            IntlPartList end;
            PartitionNumeric(runtime, *format, *context->Argument(1), end);
            const core::String a = JoinParts(start);
            const core::String b = JoinParts(end);
            core::String text;
            // The comparison uses the formatted text, so two different numbers that round alike
            // count as equal: 1.0001 and 1.0002 give "~1" with default digits. Otherwise both full
            // texts are joined by an en dash, as in 1–2, each with its own symbol or unit.
            if (a.View().Equals(b.View()))
                core::Format(text, "~{0}", a.View());
            else
                core::Format(text, "{0}\xE2\x80\x93{1}", a.View(), b.View());
            *out = IntlString(runtime, text.View());
        }

        // Builds a fresh object from the stored settings. Properties are defined in the order
        // scripts will see when listing them, so moving a line changes visible behaviour.
        // Currency, unit and compact entries appear only where the style or notation uses them.
        void NumberFormatResolvedOptions(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            NumberFormatObject* format = static_cast<NumberFormatObject*>(
                RequireIntlObject(context, IntlKind::NumberFormat, "Intl.NumberFormat.prototype.resolvedOptions"));
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            auto text = [runtime](const core::String& s) { return IntlString(runtime, s.View()); };
            DefineIntlResultProperty(o, "locale", text(format->Locale()));
            DefineIntlResultProperty(o, "numberingSystem", IntlString(runtime, core::StringView("latn")));
            DefineIntlResultProperty(o, "style", text(format->style));
            if (NumberFormatIs(format->style, "currency"))
            {
                DefineIntlResultProperty(o, "currency", text(format->currency));
                DefineIntlResultProperty(o, "currencyDisplay", text(format->currencyDisplay));
                DefineIntlResultProperty(o, "currencySign", text(format->currencySign));
            }
            if (NumberFormatIs(format->style, "unit"))
            {
                DefineIntlResultProperty(o, "unit", text(format->unit));
                DefineIntlResultProperty(o, "unitDisplay", text(format->unitDisplay));
            }
            const DigitOptions& d = format->digits;
            DefineIntlResultProperty(o, "minimumIntegerDigits", Value::Number(d.minimumIntegerDigits));
            // Shows whichever pair of digit limits is in force, matching the choice made when
            // rounding.
            if (d.useSignificantDigits)
            {
                DefineIntlResultProperty(o, "minimumSignificantDigits", Value::Number(d.minimumSignificantDigits));
                DefineIntlResultProperty(o, "maximumSignificantDigits", Value::Number(d.maximumSignificantDigits));
            }
            else
            {
                DefineIntlResultProperty(o, "minimumFractionDigits", Value::Number(d.minimumFractionDigits));
                DefineIntlResultProperty(o, "maximumFractionDigits", Value::Number(d.maximumFractionDigits));
            }
            // Grouping is stored as a word, but "off" is reported as the boolean false and not as
            // the text "false".
            if (NumberFormatIs(format->useGrouping, "false"))
                DefineIntlResultProperty(o, "useGrouping", Value::Boolean(false));
            else
                DefineIntlResultProperty(o, "useGrouping", text(format->useGrouping));
            DefineIntlResultProperty(o, "notation", text(format->notation));
            if (NumberFormatIs(format->notation, "compact"))
                DefineIntlResultProperty(o, "compactDisplay", text(format->compactDisplay));
            DefineIntlResultProperty(o, "signDisplay", text(format->signDisplay));
            // This and the next three entries are constants, as the formatter has no setting for
            // them.
            DefineIntlResultProperty(o, "roundingIncrement", Value::Number(1));
            DefineIntlResultProperty(o, "roundingMode", IntlString(runtime, core::StringView("halfExpand")));
            DefineIntlResultProperty(o, "roundingPriority", IntlString(runtime, core::StringView("auto")));
            DefineIntlResultProperty(o, "trailingZeroDisplay", IntlString(runtime, core::StringView("auto")));
            *out = Value(static_cast<CellRef&&>(result));
        }
    }

    NumberFormatObject::NumberFormatObject(Runtime* runtime, Object* prototype)
        : IntlObject(runtime, prototype, IntlKind::NumberFormat)
    {
    }

    NumberFormatObject::~NumberFormatObject() = default;

    // The bound function captures this format, so the collector has to see the reference from this
    // side as well to recognise the pair as a cycle. The field is empty until the format getter
    // has run.
    void NumberFormatObject::Trace(Visitor& visitor)
    {
        IntlObject::Trace(visitor);
        if (boundFormat.IsObject())
            visitor.VisitCell(boundFormat.AsCell());
    }

    // Releases the cached function and so breaks the cycle with it.
    void NumberFormatObject::Clear() noexcept
    {
        IntlObject::Clear();
        boundFormat.Release();
    }

    // Fills a new format object from the script arguments. Option reads can run getters, so their
    // order is visible to scripts and should not be rearranged. Errors leave through the runtime's
    // throw calls, and the code after those calls relies on them not returning.
    void InitializeNumberFormat(Runtime* runtime, NumberFormatObject* format, const Value& locales, const Value& optionsValue)
    {
        core::Array<core::String> requested = CanonicalizeLocaleList(runtime, locales);
        const Value options = CoerceOptionsToObject(runtime, optionsValue);
        // The matcher is read for its side effects and to reject unknown words; its value does not
        // affect which locale is chosen.
        core::String ignored;
        GetStringOption(runtime, options, "localeMatcher", NumberFormatMatchers, 2, core::StringView("best fit"), ignored);
        // Only Latin digits exist: any numbering system is read and dropped.
        GetStringOption(runtime, options, "numberingSystem", nullptr, 0, core::StringView(), ignored);
        format->SetLocale(ResolveLocale(requested));

        GetStringOption(runtime, options, "style", NumberFormatStyles, 4, core::StringView("decimal"), format->style);
        core::String currency;
        const bool hasCurrency = GetStringOption(runtime, options, "currency", nullptr, 0, core::StringView(), currency);
        // The code is checked even when the style is not currency, so a malformed one throws in
        // any style. It is stored only for the currency style.
        if (hasCurrency)
        {
            bool wellFormed = currency.Length() == 3;
            for (uint64_t i = 0; wellFormed && i < 3; ++i)
                wellFormed = IsAsciiLetterForCurrency(currency[i]);
            if (!wellFormed)
            {
                core::String message;
                core::Format(message, "Invalid currency code : {0}", currency.View());
                runtime->ThrowRangeError(message.View());
            }
        }
        GetStringOption(runtime, options, "currencyDisplay", NumberFormatCurrencyDisplays, 4, core::StringView("symbol"),
                        format->currencyDisplay);
        GetStringOption(runtime, options, "currencySign", NumberFormatCurrencySigns, 2, core::StringView("standard"),
                        format->currencySign);
        core::String unit;
        const bool hasUnit = GetStringOption(runtime, options, "unit", nullptr, 0, core::StringView(), unit);
        if (hasUnit && !IsWellFormedUnit(unit.View()))
        {
            core::String message;
            core::Format(message, "Invalid unit argument for Intl.NumberFormat() '{0}'", unit.View());
            runtime->ThrowRangeError(message.View());
        }
        GetStringOption(runtime, options, "unitDisplay", NumberFormatUnitDisplays, 3, core::StringView("short"),
                        format->unitDisplay);
        if (NumberFormatIs(format->style, "currency"))
        {
            if (!hasCurrency)
                runtime->ThrowTypeError(core::StringView("Currency code is required with currency style."));
            // Upper-cases ASCII letters by hand, because the table search is case-sensitive. The
            // length check above guarantees that the three characters exist.
            for (uint64_t i = 0; i < 3; ++i)
                if (currency[i] >= 'a' && currency[i] <= 'z')
                    currency[i] = static_cast<char>(currency[i] - 'a' + 'A');
            format->currency = static_cast<core::String&&>(currency);
        }
        else if (NumberFormatIs(format->style, "unit"))
        {
            if (!hasUnit)
                runtime->ThrowTypeError(core::StringView("Unit is required with unit style."));
            format->unit = static_cast<core::String&&>(unit);
        }
        GetStringOption(runtime, options, "notation", NumberFormatNotations, 4, core::StringView("standard"),
                        format->notation);

        // Default fraction digits by style: 0 to 3 in general, 0 for percent, and the currency's
        // own count in standard notation, or 2 if the currency has no row. Currency in compact,
        // scientific or engineering notation keeps the general 0 to 3.
        int32_t minimumFractionDefault = 0;
        int32_t maximumFractionDefault = 3;
        if (NumberFormatIs(format->style, "percent"))
            maximumFractionDefault = 0;
        else if (NumberFormatIs(format->style, "currency") && NumberFormatIs(format->notation, "standard"))
        {
            const CurrencyRow* row = FindCurrencyRow(format->currency.View());
            minimumFractionDefault = maximumFractionDefault = row != nullptr ? row->digits : 2;
        }
        // Seen only for which are undefined; the digit reader reads them again.
        bool anyDigitOption = false;
        static const char* const digitNames[] = {"minimumFractionDigits", "maximumFractionDigits",
                                                 "minimumSignificantDigits", "maximumSignificantDigits"};
        for (const char* name : digitNames)
            if (!NumberFormatGetV(runtime, options, name).IsUndefined())
                anyDigitOption = true;
        format->digits = SetNumberFormatDigitOptions(runtime, options, minimumFractionDefault, maximumFractionDefault);
        const bool compact = NumberFormatIs(format->notation, "compact");
        // Default compact rounding applies only if the script set none of the four names above.
        // minimumIntegerDigits is not among them, so setting it alone leaves this rounding on.
        format->compactRounding = compact && !anyDigitOption;
        if (format->compactRounding)
            format->digits.minimumFractionDigits = 0;
        GetStringOption(runtime, options, "compactDisplay", NumberFormatCompactDisplays, 2, core::StringView("short"),
                        format->compactDisplay);

        // Compact notation starts from "min2", which leaves four-digit integers ungrouped.
        const core::StringView groupingDefault(compact ? "min2" : "auto");
        const Value grouping = NumberFormatGetV(runtime, options, "useGrouping");
        if (grouping.IsUndefined())
            format->useGrouping = groupingDefault;
        else if (grouping.IsBoolean())
            format->useGrouping = core::StringView(grouping.AsBoolean() ? "always" : "false");
        else
        {
            // Other values are matched by their text first. The strings "true" and "false" both
            // select the default, so only the boolean false or another falsy value turns grouping
            // off: null becomes "null", matches nothing, is falsy and stores "false". A truthy
            // value with unknown text, such as 5, is a RangeError.
            core::String text = ToString(runtime, grouping)->ToUtf8();
            const core::StringView view = text.View();
            if (view.Equals(core::StringView("always")) || view.Equals(core::StringView("auto")) ||
                view.Equals(core::StringView("min2")))
                format->useGrouping = view;
            else if (view.Equals(core::StringView("true")) || view.Equals(core::StringView("false")))
                format->useGrouping = groupingDefault;
            else if (!ToBoolean(grouping))
                format->useGrouping = core::StringView("false");
            else
            {
                core::String message;
                core::Format(message, "Value {0} out of range for Intl.NumberFormat options property useGrouping", view);
                runtime->ThrowRangeError(message.View());
            }
        }
        GetStringOption(runtime, options, "signDisplay", NumberFormatSignDisplays, 5, core::StringView("auto"),
                        format->signDisplay);
    }

    // For native code that needs a format without a script constructor call; it uses the current
    // realm's prototype directly.
    CellRef NewInitializedNumberFormat(Runtime* runtime, const Value& locales, const Value& options)
    {
        CellRef object(runtime->GetHeap().NewCell<NumberFormatObject>(
            runtime, runtime->CurrentRealm()->Intrinsic(IntlSlot::NumberFormatPrototype)));
        InitializeNumberFormat(runtime, object.As<NumberFormatObject>(), locales, options);
        return object;
    }

    // Converts the value and splits off its sign, so the pattern code sees only a magnitude.
    // ToNumeric can run script and throw, but that happens before a part is added to out. A BigInt
    // goes straight to digits without passing through a double, so large values stay exact.
    void PartitionNumeric(Runtime* runtime, const NumberFormatObject& format, const Value& value, IntlPartList& out)
    {
        const Value v = ToNumeric(runtime, value);
        if (v.IsBigInt())
        {
            bool negative = false;
            DecimalDigits x = DecimalDigits::FromBigInt(*v.AsBigInt(), negative);
            PartitionNumberPattern(format, negative, static_cast<DecimalDigits&&>(x), false, false, out);
            return;
        }
        // std::signbit rather than n < 0 is used below so that negative zero counts as negative
        // and prints as "-0" with the default sign display.
        const double n = v.AsNumber();
        if (std::isnan(n))
            PartitionNumberPattern(format, false, DecimalDigits(), true, false, out);
        else if (std::isinf(n))
            PartitionNumberPattern(format, std::signbit(n), DecimalDigits(), false, true, out);
        else
            PartitionNumberPattern(format, std::signbit(n), DecimalDigits::FromDouble(std::fabs(n)), false, false, out);
    }

    // Builds the unsigned number into a separate list first, then writes sign, symbol and number
    // to out in the order the style needs. The caller passes a magnitude in x; for NaN and
    // infinity x is not used.
    void PartitionNumberPattern(const NumberFormatObject& format, bool negative, DecimalDigits x, bool isNaN,
                                bool isInfinity, IntlPartList& out)
    {
        IntlPartList number;
        bool zero = false;
        if (isNaN)
            AppendNumberPart(number, "nan", core::StringView("NaN"));
        else if (isInfinity)
            AppendNumberPart(number, "infinity", core::StringView("\xE2\x88\x9E"));
        else
        {
            // A copy, because RoundCompact changes the digit options for this one call while the
            // format object is shared between calls.
            DigitOptions d = format.digits;
            const bool scientific = NumberFormatIs(format.notation, "scientific") ||
                                    NumberFormatIs(format.notation, "engineering");
            int32_t shownExponent = 0;
            int32_t compactPower = 0;
            // Raising the exponent by two multiplies by 100 exactly, before rounding: 0.256
            // becomes 25.6 and, with the default 0 fraction digits, prints as "26%". Zero is held
            // as an empty digit list and is left alone here and in the scaling steps below.
            if (NumberFormatIs(format.style, "percent") && !x.digits.IsEmpty())
                x.exponent += 2;
            if (NumberFormatIs(format.notation, "compact") && !x.digits.IsEmpty())
                compactPower = RoundCompact(format, x, d);
            else if (scientific && !x.digits.IsEmpty())
                shownExponent = RoundExponent(format, x, d);
            else
                x.RoundAt(ClampRoundingPosition(d.useSignificantDigits
                                                    ? d.maximumSignificantDigits
                                                    : static_cast<int64_t>(x.exponent) + d.maximumFractionDigits));
            // Taken after rounding, so a small value that rounds away counts as zero for the sign:
            // -0.0001 with default digits gives "-0" under "auto" but "0" under "negative" and
            // "exceptZero".
            zero = x.digits.IsEmpty();
            core::String integer;
            core::String fraction;
            x.Split(d, integer, fraction);
            // With "min2", or "auto" in compact notation, a separator needs at least two digits
            // before it: 1234 stays as it is and 12345 becomes "12,345". "always" also groups four
            // digits.
            const bool shortInteger = integer.Length() < 5;
            bool grouping = true;
            if (NumberFormatIs(format.useGrouping, "false"))
                grouping = false;
            else if (NumberFormatIs(format.useGrouping, "min2") && shortInteger)
                grouping = false;
            else if (NumberFormatIs(format.notation, "compact") && NumberFormatIs(format.useGrouping, "auto") &&
                     shortInteger)
                grouping = false;
            core::Array<core::String> groups = GroupIntegerDigits(integer.View(), grouping);
            for (uint64_t i = 0; i < groups.Count(); ++i)
            {
                if (i > 0)
                    AppendNumberPart(number, "group", core::StringView(","));
                number.PushBack(IntlPart{"integer", static_cast<core::String&&>(groups[i])});
            }
            if (!fraction.IsEmpty())
            {
                AppendNumberPart(number, "decimal", core::StringView("."));
                number.PushBack(IntlPart{"fraction", static_cast<core::String&&>(fraction)});
            }
            // Written for zero too, giving "0E0". The minus sign is a part of its own, so the
            // digits are formatted from the absolute value.
            if (scientific)
            {
                AppendNumberPart(number, "exponentSeparator", core::StringView("E"));
                if (shownExponent < 0)
                    AppendNumberPart(number, "exponentMinusSign", core::StringView("-"));
                core::String exponentText;
                core::Format(exponentText, "{0}", static_cast<int64_t>(shownExponent < 0 ? -shownExponent : shownExponent));
                number.PushBack(IntlPart{"exponentInteger", static_cast<core::String&&>(exponentText)});
            }
            if (compactPower > 0)
            {
                if (NumberFormatIs(format.compactDisplay, "long"))
                {
                    AppendNumberPart(number, "literal", core::StringView(" "));
                    // The + 1 skips the table word's leading space, which was just added as a
                    // literal part. compactPower is 1 to 4 here, within the table.
                    AppendNumberPart(number, "compact", core::StringView(NumberFormatCompactLong[compactPower] + 1));
                }
                else
                    AppendNumberPart(number, "compact", core::StringView(NumberFormatCompactShort[compactPower]));
            }
        }

        // 0 means no sign part. NaN never gets a sign, and "never" matches no branch below and so
        // leaves 0.
        char sign = 0;
        if (!isNaN)
        {
            const core::String& display = format.signDisplay;
            if (NumberFormatIs(display, "auto"))
                sign = negative ? '-' : 0;
            else if (NumberFormatIs(display, "always"))
                sign = negative ? '-' : '+';
            else if (NumberFormatIs(display, "exceptZero"))
                sign = zero ? 0 : negative ? '-' : '+';
            else if (NumberFormatIs(display, "negative"))
                sign = negative && !zero ? '-' : 0;
        }
        const bool currencyStyle = NumberFormatIs(format.style, "currency");
        bool parenthesis = false;
        // Accounting style replaces the minus sign with parentheses. The closing one is added at
        // the very end, after any currency name, so the flag has to be carried that far.
        if (currencyStyle && sign == '-' && NumberFormatIs(format.currencySign, "accounting"))
        {
            AppendNumberPart(out, "literal", core::StringView("("));
            parenthesis = true;
        }
        else if (sign == '-')
            AppendNumberPart(out, "minusSign", core::StringView("-"));
        else if (sign == '+')
            AppendNumberPart(out, "plusSign", core::StringView("+"));

        // Moves the texts out of number, so it may run once only, and anything that reads the
        // number's text has to come before it.
        auto appendNumber = [&out, &number]() {
            for (IntlPart& part : number)
                out.PushBack(IntlPart{part.type, static_cast<core::String&&>(part.value)});
        };
        if (currencyStyle)
        {
            const CurrencyRow* row = FindCurrencyRow(format.currency.View());
            if (NumberFormatIs(format.currencyDisplay, "name"))
            {
                // Compared before appendNumber empties the parts it reads.
                const bool singular = !isNaN && JoinParts(number).View().Equals(core::StringView("1.00"));
                appendNumber();
                AppendNumberPart(out, "literal", core::StringView(" "));
                AppendNumberPart(out, "currency",
                                 row == nullptr ? format.currency.View()
                                                : core::StringView(singular ? row->singular : row->plural));
            }
            else
            {
                // Without a table row, the three-letter code stands in for the symbol in each
                // display mode.
                core::StringView text = format.currency.View();
                if (row != nullptr)
                {
                    if (NumberFormatIs(format.currencyDisplay, "code"))
                        text = core::StringView(row->code);
                    else if (NumberFormatIs(format.currencyDisplay, "narrowSymbol"))
                        text = core::StringView(row->narrowSymbol);
                    else
                        text = core::StringView(row->symbol);
                }
                AppendNumberPart(out, "currency", text);
                // A symbol that ends in a letter, such as the code "USD", is separated from the
                // digits by a no-break space; one like "$" is joined directly to them.
                const char last = text.IsEmpty() ? 0 : text.Data()[text.Length() - 1];
                if ((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z'))
                    AppendNumberPart(out, "literal", core::StringView("\xC2\xA0"));
                appendNumber();
            }
        }
        else if (NumberFormatIs(format.style, "percent"))
        {
            appendNumber();
            AppendNumberPart(out, "percentSign", core::StringView("%"));
        }
        else if (NumberFormatIs(format.style, "unit"))
        {
            // The unit text is built before the number is appended, because choosing the plural
            // reads the number parts that appendNumber moves away.
            IntlPartList unitParts;
            AppendUnitParts(format, isNaN, number, unitParts);
            appendNumber();
            for (IntlPart& part : unitParts)
                out.PushBack(IntlPart{part.type, static_cast<core::String&&>(part.value)});
        }
        else
            appendNumber();
        if (parenthesis)
            AppendNumberPart(out, "literal", core::StringView(")"));
    }

    void InstallIntlNumberFormat(Runtime* runtime, Object* intl)
    {
        InstallIntlConstructor(runtime, intl, "NumberFormat", NumberFormatConstructor, 0, IntlSlot::NumberFormatPrototype,
                               "Intl.NumberFormat");
        // Read after InstallIntlConstructor, which is given this same slot for the prototype.
        // format is installed as a getter with no setter, while the other members are plain
        // methods.
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntlSlot::NumberFormatPrototype);
        runtime->DefineNativeAccessor(prototype, core::StringView("format"), NumberFormatFormatGetter, nullptr,
                                      PropertyAttribute::Configurable, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("formatToParts"), NumberFormatFormatToParts,
                                            1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("formatRange"), NumberFormatFormatRange, 2, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resolvedOptions"),
                                            NumberFormatResolvedOptions, 0, nullptr);
    }
}
