/*
 * Turns the arguments scripts pass to Intl constructors and methods into checked, canonical
 * values, and builds the result values handed back. Locale arguments go through
 * CanonicalizeLocaleList, which tidies each tag and drops repeats; ResolveLocale then shortens the
 * tags one by one until "en" or "en-US" remains, while SupportedLocales filters the same list.
 * Option readers share one pattern: fetch the property, treat undefined as absent, convert, check,
 * and throw on a bad value. Reading and converting can run script code, so the order of the calls
 * is visible to scripts. The code relies on the runtime's Throw calls not returning.
 */
#include "javascript/intl/IntlFoundation.h"

#include "core/Format.h"
#include "core/HashMap.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    // In each row the second string is unique across the table, while the third may be shared: CAD
    // has "CA$" and "$", and SEK, NOK and DKK all have "kr". Text that must tell currencies apart
    // therefore needs the second one.
    const CurrencyRow CurrencyTable[] = {
        {"USD", "$", "$", "US dollar", "US dollars", 2},
        {"EUR", "€", "€", "euro", "euros", 2},
        {"GBP", "£", "£", "British pound", "British pounds", 2},
        {"JPY", "¥", "¥", "Japanese yen", "Japanese yen", 0},
        {"CNY", "CN¥", "¥", "Chinese yuan", "Chinese yuan", 2},
        {"INR", "₹", "₹", "Indian rupee", "Indian rupees", 2},
        {"KRW", "₩", "₩", "South Korean won", "South Korean won", 0},
        {"CAD", "CA$", "$", "Canadian dollar", "Canadian dollars", 2},
        {"AUD", "A$", "$", "Australian dollar", "Australian dollars", 2},
        {"NZD", "NZ$", "$", "New Zealand dollar", "New Zealand dollars", 2},
        {"HKD", "HK$", "$", "Hong Kong dollar", "Hong Kong dollars", 2},
        {"MXN", "MX$", "$", "Mexican peso", "Mexican pesos", 2},
        {"BRL", "R$", "R$", "Brazilian real", "Brazilian reals", 2},
        {"TWD", "NT$", "$", "New Taiwan dollar", "New Taiwan dollars", 2},
        {"ILS", "₪", "₪", "Israeli new shekel", "Israeli new shekels", 2},
        {"VND", "₫", "₫", "Vietnamese dong", "Vietnamese dong", 0},
        {"CHF", "CHF", "CHF", "Swiss franc", "Swiss francs", 2},
        {"SEK", "SEK", "kr", "Swedish krona", "Swedish kronor", 2},
        {"NOK", "NOK", "kr", "Norwegian krone", "Norwegian kroner", 2},
        {"DKK", "DKK", "kr", "Danish krone", "Danish kroner", 2},
        {"PLN", "PLN", "zł", "Polish zloty", "Polish zlotys", 2},
        {"RUB", "RUB", "₽", "Russian ruble", "Russian rubles", 2},
        {"BHD", "BHD", "BHD", "Bahraini dinar", "Bahraini dinars", 3},
        {"KWD", "KWD", "KWD", "Kuwaiti dinar", "Kuwaiti dinars", 3},
        {"CLP", "CLP", "$", "Chilean peso", "Chilean pesos", 0},
        {"ISK", "ISK", "kr", "Icelandic króna", "Icelandic krónur", 0},
    };
    // Derived from the array, so a row can be added or removed without touching a count.
    const uint32_t CurrencyTableSize = sizeof(CurrencyTable) / sizeof(CurrencyTable[0]);

    namespace
    {
        // These helpers test plain ASCII ranges and ignore the C locale, so tags are handled alike
        // on every host and non-ASCII UTF-8 bytes are neither letters nor digits.
        bool IntlIsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
        bool IntlIsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
        // ASCII upper and lower case letters lie 32 apart ('A' is 65, 'a' is 97); any other
        // character is returned unchanged.
        char IntlLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
        char IntlUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

        // An empty view gives true, so a caller that needs at least one letter has to test the
        // length as well.
        bool IntlAllLetters(core::StringView s) noexcept
        {
            for (char c : s)
                if (!IntlIsAsciiLetter(c))
                    return false;
            return true;
        }

        bool IntlAllDigits(core::StringView s) noexcept
        {
            for (char c : s)
                if (!IntlIsAsciiDigit(c))
                    return false;
            return true;
        }

        void IntlAppendLower(core::String& out, core::StringView s)
        {
            for (char c : s)
            {
                const char lower = IntlLower(c);
                out.AppendView(core::StringView(&lower, &lower + 1));
            }
        }

        void IntlAppendUpper(core::String& out, core::StringView s)
        {
            for (char c : s)
            {
                const char upper = IntlUpper(c);
                out.AppendView(core::StringView(&upper, &upper + 1));
            }
        }

        // Splits at every "-" (an empty piece for a leading, trailing or doubled one).
        core::Array<core::StringView> IntlSplitSubtags(core::StringView tag)
        {
            // The pieces are views into the caller's text and copy nothing, so that text must
            // outlive the returned array.
            core::Array<core::StringView> pieces;
            const char* start = tag.Begin();
            for (const char* p = tag.Begin();; ++p)
            {
                // The end is tested before the character is read, so the last piece is stored
                // without reading past the view. The list always has at least one entry: "" gives
                // one empty piece, and "en--US" gives "en", "" and "US".
                if (p == tag.End() || *p == '-')
                {
                    pieces.PushBack(core::StringView(start, p));
                    if (p == tag.End())
                        break;
                    start = p + 1;
                }
            }
            return pieces;
        }

        // Compares exactly, including case, so "Lookup" does not match "lookup".
        bool IntlValueIsIn(core::StringView text, const char* const* allowed, uint32_t count) noexcept
        {
            for (uint32_t i = 0; i < count; ++i)
                if (text.Equals(core::StringView(allowed[i])))
                    return true;
            return false;
        }

        // ToNumber of a raw digit option, floored, within [minimum, maximum].
        int32_t IntlDigitOptionValue(Runtime* runtime, const Value& value, const char* name, double minimum, double maximum)
        {
            const double x = ToNumber(runtime, value);
            // NaN needs its own test because both comparisons are false for it. The range is
            // checked before flooring, so with a maximum of 21 the value 21.5 throws, while 2.9
            // passes and becomes 2. Checking first also keeps the cast to int32_t within range.
            if (std::isnan(x) || x < minimum || x > maximum)
            {
                core::String message;
                core::Format(message, "{0} value is out of range.", core::StringView(name));
                runtime->ThrowRangeError(message.View());
            }
            return static_cast<int32_t>(std::floor(x));
        }

        const char* const IntlLocaleMatcherValues[] = {"lookup", "best fit"};
    }

    IntlObject::IntlObject(Runtime* runtime, Object* prototype, IntlKind kind) : Object(runtime, prototype), m_intlKind(kind)
    {
        // AsIntlObject tests this mark before it casts, so each IntlObject has to carry it.
        SetKind(ObjectKind::Intl);
    }

    IntlObject::~IntlObject() = default;

    // Gives null both for values that are no Intl object and for Intl objects of another kind, so
    // callers can probe any value without an exception.
    IntlObject* AsIntlObject(const Value& value, IntlKind kind) noexcept
    {
        if (!value.IsObject())
            return nullptr;
        Object* object = static_cast<Object*>(value.AsCell());
        if (object->Kind() != ObjectKind::Intl)
            return nullptr;
        // The cast is valid only after the kind test above; the finer Intl kind can be read only
        // once the object is known to be an IntlObject.
        IntlObject* intl = static_cast<IntlObject*>(object);
        return intl->GetIntlKind() == kind ? intl : nullptr;
    }

    // For methods that need a given receiver: a mismatch ends in a TypeError naming the method, so
    // code after the call can use the result without a null test.
    IntlObject* RequireIntlObject(CallContext* context, IntlKind kind, const char* methodName)
    {
        IntlObject* object = AsIntlObject(*context->thisValue, kind);
        if (object == nullptr)
        {
            core::String message;
            core::Format(message, "Method {0} called on incompatible receiver", core::StringView(methodName));
            context->runtime->ThrowTypeError(message.View());
        }
        return object;
    }

    // Checks the tag's structure and writes its canonical case in one pass from left to right:
    // "EN-latn-us" becomes "en-Latn-US". Subtags are not looked up in a registry, so well-formed
    // unknown ones pass. On false, out may hold a partly built tag and must not be used.
    bool CanonicalizeLanguageTag(core::StringView tag, core::String& out)
    {
        out.Clear();
        core::Array<core::StringView> subtags = IntlSplitSubtags(tag);
        for (const core::StringView& subtag : subtags)
        {
            // Rejecting empty pieces here covers an empty tag as well as leading, trailing and
            // doubled hyphens. Later steps can then read the first character of any subtag without
            // a length test.
            if (subtag.Length() < 1 || subtag.Length() > 8)
                return false;
            for (char c : subtag)
                if (!IntlIsAsciiLetter(c) && !IntlIsAsciiDigit(c))
                    return false;
        }
        // The language.
        const core::StringView language = subtags[0];
        // With the length limits above, this leaves languages of 2, 3 or 5 to 8 letters. A lone
        // "x" is refused here, so a tag made only of private-use parts is not accepted.
        const uint64_t languageLength = language.Length();
        if (!IntlAllLetters(language) || languageLength == 1 || languageLength == 4)
            return false;
        IntlAppendLower(out, language);
        // From here i marks the next unread subtag. Each optional part advances it only on a
        // match, so a part out of order is left for the extension loop, which rejects it: in
        // "en-US-Latn" the "Latn" fails there.
        uint64_t i = 1;
        const uint64_t n = subtags.Count();
        // The script.
        if (i < n && subtags[i].Length() == 4 && IntlAllLetters(subtags[i]))
        {
            out.AppendView(core::StringView("-"));
            IntlAppendUpper(out, core::StringView(subtags[i].Begin(), subtags[i].Begin() + 1));
            IntlAppendLower(out, core::StringView(subtags[i].Begin() + 1, subtags[i].End()));
            ++i;
        }
        // The region.
        if (i < n && ((subtags[i].Length() == 2 && IntlAllLetters(subtags[i])) ||
                      (subtags[i].Length() == 3 && IntlAllDigits(subtags[i]))))
        {
            out.AppendView(core::StringView("-"));
            IntlAppendUpper(out, subtags[i]);
            ++i;
        }
        // The variants, each once (a set: a hostile tag may hold very many).
        core::HashSet<core::String> variants;
        // A four-character variant must start with a digit, which keeps it apart from a script:
        // "1996" is a variant, "Latn" is not.
        while (i < n && (subtags[i].Length() >= 5 || (subtags[i].Length() == 4 && IntlIsAsciiDigit(subtags[i][0]))))
        {
            core::String variant;
            // Lower-cased before the duplicate test, so "sl-rozaj-ROZAJ" is rejected as a repeat.
            IntlAppendLower(variant, subtags[i]);
            out.AppendView(core::StringView("-"));
            out.Append(variant);
            // TryInsert yields end() when the entry is already present. The variant is moved into
            // the set here, so it has to be appended to out first.
            if (variants.TryInsert(static_cast<core::String&&>(variant)) == variants.end())
                return false;
            ++i;
        }
        // The extensions and the private-use part.
        char seen[36] = {};
        while (i < n)
        {
            // Whatever is left must open with a one-character singleton; a longer subtag here
            // fitted none of the earlier parts.
            if (subtags[i].Length() != 1)
                return false;
            const char singleton = IntlLower(subtags[i][0]);
            // Digits take slots 0 to 9 and letters 10 to 35, filling the 36 entries: 'u' lands in
            // 10 + 20 = 30. Lower-casing first keeps the index in range and makes "U" and "u"
            // count as the same singleton.
            const int slot = IntlIsAsciiDigit(singleton) ? singleton - '0' : 10 + (singleton - 'a');
            // "x" needs no duplicate test, since its run takes everything to the end of the tag
            // and no second one can be met.
            if (singleton != 'x')
            {
                if (seen[slot])
                    return false;
                seen[slot] = 1;
            }
            out.AppendView(core::StringView("-"));
            out.AppendView(core::StringView(&singleton, &singleton + 1));
            ++i;
            const uint64_t runStart = i;
            // An ordinary extension ends at the next one-character subtag, but after "x" such
            // subtags are plain content: "en-x-a-b" is one private-use part.
            while (i < n && (singleton == 'x' || subtags[i].Length() != 1))
            {
                out.AppendView(core::StringView("-"));
                IntlAppendLower(out, subtags[i]);
                ++i;
            }
            // A singleton needs at least one subtag after it, so "en-u" and "en-u-x-foo" both
            // fail.
            if (i == runStart)
                return false;
        }
        return true;
    }

    // Cuts at the first one-character subtag after the language, so every extension and the
    // private-use part go, not only "u": "de-DE-t-en-u-co-phonebk" becomes "de-DE". Case is kept
    // as it was.
    core::String RemoveUnicodeExtensions(core::StringView tag)
    {
        core::String out;
        core::Array<core::StringView> subtags = IntlSplitSubtags(tag);
        for (uint64_t i = 0; i < subtags.Count(); ++i)
        {
            if (i > 0 && subtags[i].Length() == 1)
                break;
            if (i > 0)
                out.AppendView(core::StringView("-"));
            out.AppendView(subtags[i]);
        }
        return out;
    }

    // Shortens the tag from the right until it is "en" or "en-US", or gives an empty string when
    // nothing fits. "en-GB" becomes "en"; "fr-CA" becomes "fr", has no hyphen left and fails. The
    // comparison is case-sensitive, so the tag should already be canonical.
    core::String BestAvailableLocale(core::StringView tag)
    {
        core::String candidate = RemoveUnicodeExtensions(tag);
        for (;;)
        {
            if (candidate.EqualsCString("en") || candidate.EqualsCString("en-US"))
                return candidate;
            const char* data = candidate.Data();
            int64_t cut = -1;
            // The index is signed so that counting down can pass zero and end the loop; an
            // unsigned one would wrap round.
            for (int64_t i = static_cast<int64_t>(candidate.Length()) - 1; i >= 0; --i)
                if (data[i] == '-')
                {
                    cut = i;
                    break;
                }
            if (cut < 0)
                return core::String();
            // A singleton left at the end goes with the cut.
            if (cut >= 2 && data[cut - 2] == '-')
                cut -= 2;
            // The new string is built from the old buffer before the assignment replaces it. Each
            // round is shorter than the last, so the loop ends.
            candidate = core::String(data, static_cast<uint64_t>(cut));
        }
    }

    namespace
    {
        core::String IntlCanonicalLocaleOf(Runtime* runtime, const Value& element)
        {
            core::String tag;
            // A Locale object already holds its tag, so it is taken directly, without a string
            // conversion that script code could override.
            if (IntlObject* locale = AsIntlObject(element, IntlKind::Locale))
                tag = locale->Locale();
            else
            {
                // Numbers, booleans, null and undefined are refused instead of being turned into
                // text such as "null", which could pass as a language subtag.
                if (!element.IsString() && !element.IsObject())
                    runtime->ThrowTypeError(core::StringView("Language ID should be string or object."));
                const core::String text = ToString(runtime, element)->ToUtf8();
                if (!CanonicalizeLanguageTag(text.View(), tag))
                {
                    core::String message;
                    core::Format(message, "Incorrect locale information provided: {0}", text.View());
                    runtime->ThrowRangeError(message.View());
                }
            }
            return tag;
        }
    }

    void AppendCanonicalLocale(Runtime* runtime, const Value& element, core::Array<core::String>& list)
    {
        core::String tag = IntlCanonicalLocaleOf(runtime, element);
        // Canonical forms are compared, so "EN-us" after "en-US" adds nothing. The scan covers the
        // whole list on each call, which suits short lists.
        for (const core::String& present : list)
            if (present.Equals(tag))
                return;
        list.PushBack(static_cast<core::String&&>(tag));
    }

    core::Array<core::String> CanonicalizeLocaleList(Runtime* runtime, const Value& locales)
    {
        core::Array<core::String> list;
        if (locales.IsUndefined())
            return list;
        // A string has to be caught before the array-like walk, which would otherwise take "en" as
        // the two elements "e" and "n".
        if (locales.IsString() || AsIntlObject(locales, IntlKind::Locale) != nullptr)
        {
            AppendCanonicalLocale(runtime, locales, list);
            return list;
        }
        // Seen tags in a set: a long list stays linear.
        core::HashSet<core::String> seen;
        CellRef object = ToObject(runtime, locales);
        Object* o = object.As<Object>();
        const double length = LengthOfArrayLike(runtime, o);
        // The counter is a double because an array-like's length may exceed 32 bits.
        for (double k = 0; k < length; ++k)
        {
            // A huge array-like walks its length; the walk stays interruptible.
            runtime->CheckStackAndBudget();
            // Indexes up to 4294967294 fit the integer key path; larger ones are converted to
            // property keys as numbers.
            StringRef key = k < 4294967295.0 ? runtime->InternIndex(static_cast<uint32_t>(k))
                                             : ToPropertyKey(runtime, Value::Number(k));
            // Holes are skipped, whereas an element that is present but undefined goes on and
            // throws a TypeError.
            if (!o->HasProperty(key.Get()))
                continue;
            Value element;
            o->Get(element, key.Get());
            core::String tag = IntlCanonicalLocaleOf(runtime, element);
            // The set receives the tag before it is moved into the list; the list keeps the order
            // of first appearance.
            if (seen.TryInsert(tag) != seen.end())
                list.PushBack(static_cast<core::String&&>(tag));
        }
        return list;
    }

    // The caller's order decides: the first tag with any match wins, even if a later one would
    // match more exactly. ["fr", "en-GB", "en-US"] gives "en", and an empty list gives "en-US".
    core::String ResolveLocale(const core::Array<core::String>& requested)
    {
        for (const core::String& tag : requested)
        {
            core::String available = BestAvailableLocale(tag.View());
            if (!available.IsEmpty())
                return available;
        }
        return core::String("en-US");
    }

    Value SupportedLocales(Runtime* runtime, const Value& locales, const Value& options)
    {
        // Locales are processed before the options are touched, so a bad tag throws before any
        // option getter runs.
        core::Array<core::String> requested = CanonicalizeLocaleList(runtime, locales);
        Value object = CoerceOptionsToObject(runtime, options);
        core::String matcher;
        // The matcher is read so that its getter runs and a value outside the list throws; the
        // filter below works the same for both values.
        GetStringOption(runtime, object, "localeMatcher", IntlLocaleMatcherValues, 2, core::StringView("best fit"), matcher);
        core::Array<core::String> supported;
        // The requested tag is kept, not the shortened match: "en-GB" stays "en-GB", while "de" is
        // dropped.
        for (const core::String& tag : requested)
            if (!BestAvailableLocale(tag.View()).IsEmpty())
                supported.PushBack(tag);
        return IntlStringArray(runtime, supported);
    }

    // The strict form: a primitive such as "x" throws here, while CoerceOptionsToObject wraps it
    // in an object.
    Value GetOptionsObject(Runtime* runtime, const Value& options)
    {
        if (options.IsUndefined())
            return Value::FromCell(Object::New(runtime, nullptr));
        if (options.IsObject())
            return options;
        runtime->ThrowTypeError(core::StringView("Options must be an object"));
    }

    Value CoerceOptionsToObject(Runtime* runtime, const Value& options)
    {
        if (options.IsUndefined())
            return Value::FromCell(Object::New(runtime, nullptr));
        return Value(ToObject(runtime, options));
    }

    // Returns true when out was set, from the property or the fallback. An empty fallback means
    // there is no default: an absent option then gives false and leaves out untouched. An
    // allowedCount of 0 accepts any string.
    bool GetStringOption(Runtime* runtime, const Value& options, const char* name, const char* const* allowed,
                         uint32_t allowedCount, core::StringView fallback, core::String& out)
    {
        StringRef key = runtime->Intern(core::StringView(name));
        Value value = GetV(runtime, options, key.Get());
        if (value.IsUndefined())
        {
            if (fallback.IsEmpty())
                return false;
            out = fallback;
            return true;
        }
        core::String text = ToString(runtime, value)->ToUtf8();
        if (allowedCount != 0 && !IntlValueIsIn(text.View(), allowed, allowedCount))
        {
            core::String message;
            core::Format(message, "Value {0} out of range for Intl options property {1}", text.View(), core::StringView(name));
            runtime->ThrowRangeError(message.View());
        }
        out = static_cast<core::String&&>(text);
        return true;
    }

    // Three results keep "not given" apart from false: -1 for undefined, otherwise 0 or 1. Testing
    // the result as a plain bool would take -1 for true.
    int8_t GetBooleanOption(Runtime* runtime, const Value& options, const char* name)
    {
        StringRef key = runtime->Intern(core::StringView(name));
        Value value = GetV(runtime, options, key.Get());
        if (value.IsUndefined())
            return -1;
        return ToBoolean(value) ? 1 : 0;
    }

    // The lower bound is fixed at 1. The fallback is returned as it is, without a range check.
    int32_t GetNumberOption(Runtime* runtime, const Value& options, const char* name, int32_t maximum, int32_t fallback)
    {
        StringRef key = runtime->Intern(core::StringView(name));
        Value value = GetV(runtime, options, key.Get());
        if (value.IsUndefined())
            return fallback;
        return IntlDigitOptionValue(runtime, value, name, 1, maximum);
    }

    DigitOptions SetNumberFormatDigitOptions(Runtime* runtime, const Value& options, int32_t minimumFractionDefault,
                                             int32_t maximumFractionDefault)
    {
        DigitOptions result;
        result.minimumIntegerDigits = GetNumberOption(runtime, options, "minimumIntegerDigits", 21, 1);
        const char* const rawNames[] = {"minimumFractionDigits", "maximumFractionDigits", "minimumSignificantDigits",
                                        "maximumSignificantDigits"};
        // The four values are fetched first and converted later, because both steps can run script
        // code and their order shows. Indexes 0 and 1 hold the fraction limits, 2 and 3 the
        // significant-digit limits.
        Value raw[4];
        for (int i = 0; i < 4; ++i)
        {
            StringRef key = runtime->Intern(core::StringView(rawNames[i]));
            raw[i] = GetV(runtime, options, key.Get());
        }
        GetNumberOption(runtime, options, "roundingIncrement", 5000, 1);
        static const char* const roundingModes[] = {"ceil",      "floor",     "expand",    "trunc",   "halfCeil",
                                                    "halfFloor", "halfExpand", "halfTrunc", "halfEven"};
        static const char* const roundingPriorities[] = {"auto", "morePrecision", "lessPrecision"};
        static const char* const trailingZeroDisplays[] = {"auto", "stripIfInteger"};
        // These reads fill no field of the result, but each still runs its getter and rejects a
        // value outside its list.
        core::String ignored;
        GetStringOption(runtime, options, "roundingMode", roundingModes, 9, core::StringView("halfExpand"), ignored);
        GetStringOption(runtime, options, "roundingPriority", roundingPriorities, 3, core::StringView("auto"), ignored);
        GetStringOption(runtime, options, "trailingZeroDisplay", trailingZeroDisplays, 2, core::StringView("auto"), ignored);

        // Either significant-digit option takes precedence over the fraction options, whose raw
        // values are then never converted or checked.
        if (!raw[2].IsUndefined() || !raw[3].IsUndefined())
        {
            const int32_t mnsd =
                raw[2].IsUndefined() ? 1 : IntlDigitOptionValue(runtime, raw[2], "minimumSignificantDigits", 1, 21);
            // The minimum serves as lower bound for the maximum, so 5 with a maximum of 3 throws a
            // RangeError.
            const int32_t mxsd =
                raw[3].IsUndefined() ? 21 : IntlDigitOptionValue(runtime, raw[3], "maximumSignificantDigits", mnsd, 21);
            result.minimumFractionDigits = 0;
            result.maximumFractionDigits = 3;
            result.minimumSignificantDigits = mnsd;
            result.maximumSignificantDigits = mxsd;
            result.useSignificantDigits = true;
            return result;
        }
        result.minimumSignificantDigits = 1;
        result.maximumSignificantDigits = 21;
        result.useSignificantDigits = false;
        if (raw[0].IsUndefined() && raw[1].IsUndefined())
        {
            result.minimumFractionDigits = minimumFractionDefault;
            result.maximumFractionDigits = maximumFractionDefault;
            return result;
        }
        const bool hasMinimum = !raw[0].IsUndefined();
        const bool hasMaximum = !raw[1].IsUndefined();
        const int32_t mnfd = hasMinimum ? IntlDigitOptionValue(runtime, raw[0], "minimumFractionDigits", 0, 100) : 0;
        const int32_t mxfd = hasMaximum ? IntlDigitOptionValue(runtime, raw[1], "maximumFractionDigits", 0, 100) : 0;
        if (!hasMinimum)
        {
            // A lone maximum pulls the default minimum down: with a default of 2, a maximum of 0
            // gives 0 and 0 instead of throwing.
            result.minimumFractionDigits = mxfd < minimumFractionDefault ? mxfd : minimumFractionDefault;
            result.maximumFractionDigits = mxfd;
        }
        else if (!hasMaximum)
        {
            result.minimumFractionDigits = mnfd;
            // A lone minimum pushes the default maximum up: with a default of 3, a minimum of 5
            // gives 5 and 5.
            result.maximumFractionDigits = mnfd > maximumFractionDefault ? mnfd : maximumFractionDefault;
        }
        else
        {
            // Only when both were given is a crossed pair the caller's mistake, so it throws
            // instead of being adjusted.
            if (mnfd > mxfd)
                runtime->ThrowRangeError(core::StringView("maximumFractionDigits value is out of range."));
            result.minimumFractionDigits = mnfd;
            result.maximumFractionDigits = mxfd;
        }
        return result;
    }

    // Accepts hyphen-separated pieces of 3 to 8 ASCII letters or digits: "latn" and
    // "islamic-civil" pass, "ab" fails.
    bool IsUnicodeTypeSequence(core::StringView text) noexcept
    {
        uint64_t pieceLength = 0;
        for (const char c : text)
        {
            if (c == '-')
            {
                if (pieceLength < 3)
                    return false;
                pieceLength = 0;
                continue;
            }
            if (!IntlIsAsciiLetter(c) && !IntlIsAsciiDigit(c))
                return false;
            if (++pieceLength > 8)
                return false;
        }
        // The last piece has no hyphen after it and is checked here, which also rejects empty text
        // and a trailing hyphen.
        return pieceLength >= 3;
    }

    core::String JoinParts(const IntlPartList& parts)
    {
        core::String text;
        for (const IntlPart& part : parts)
            text.Append(part.value);
        return text;
    }

    // Both unit and sources may be null, and their properties are then left out. The unit goes on
    // every part except literals; sources is matched by index, and parts beyond its end get no
    // "source".
    Value CreatePartsArray(Runtime* runtime, const IntlPartList& parts, const char* unit,
                           const core::Array<core::String>* sources)
    {
        CellRef array = runtime->NewArray();
        for (uint64_t i = 0; i < parts.Count(); ++i)
        {
            const IntlPart& part = parts[i];
            CellRef object = NewIntlResultObject(runtime);
            Object* o = object.As<Object>();
            DefineIntlResultProperty(o, "type", IntlString(runtime, core::StringView(part.type)));
            DefineIntlResultProperty(o, "value", IntlString(runtime, part.value.View()));
            if (unit != nullptr && !core::StringView(part.type).Equals(core::StringView("literal")))
                DefineIntlResultProperty(o, "unit", IntlString(runtime, core::StringView(unit)));
            if (sources != nullptr && i < sources->Count())
                DefineIntlResultProperty(o, "source", IntlString(runtime, (*sources)[i].View()));
            array.As<ArrayObject>()->Push(Value::FromCell(o));
        }
        return Value(static_cast<CellRef&&>(array));
    }

    Value IntlString(Runtime* runtime, core::StringView text)
    {
        // Empty text uses the runtime's existing empty string instead of creating a new one.
        if (text.IsEmpty())
            return Value::FromString(runtime->WellKnownName(WellKnown::Empty));
        return Value(runtime->NewString(text));
    }

    // For fields where empty text means "not set": scripts see undefined, not "".
    Value StringValueOrUndefined(Runtime* runtime, const core::String& text)
    {
        return text.IsEmpty() ? Value() : IntlString(runtime, text.View());
    }

    // Uses the current realm's Object.prototype, so results act like ordinary objects, unlike the
    // prototype-less ones made for absent options.
    CellRef NewIntlResultObject(Runtime* runtime)
    {
        return CellRef(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
    }

    void DefineIntlResultProperty(Object* object, const char* name, const Value& value)
    {
        object->DefineDataProperty(core::StringView(name), value,
                                   PropertyAttribute::Writable | PropertyAttribute::Enumerable |
                                       PropertyAttribute::Configurable);
    }

    Value IntlStringArray(Runtime* runtime, const core::Array<core::String>& texts)
    {
        CellRef array = runtime->NewArray();
        for (const core::String& text : texts)
            array.As<ArrayObject>()->Push(IntlString(runtime, text.View()));
        return Value(static_cast<CellRef&&>(array));
    }
}
