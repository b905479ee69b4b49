// Intl.DisplayNames: English names of languages, regions, scripts and
// currencies from small built-in tables; style and languageDisplay are read
// and reported but select nothing. Calendar and date-time-field codes have no
// names and always take the fallback.

#include "core/Format.h"
#include "javascript/intl/IntlFoundation.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    // One code and its English name. Tables of these rows carry no length, so each must end with a
    // row whose code is null, where DisplayNamesLookUp stops.
    struct DisplayNameRow
    {
        const char* code;
        const char* name;
    };

    // A const array at namespace scope has internal linkage by default; these earlier extern
    // declarations give the tables external linkage.
    extern const DisplayNameRow LanguageNameTable[];
    extern const DisplayNameRow RegionNameTable[];
    extern const DisplayNameRow ScriptNameTable[];

    // Keys must be spelled as CanonicalizeLanguageTag writes them, because the lookup compares
    // whole strings exactly. A regional tag needs its own row: en-GB has one, while a tag such as
    // en-CA does not borrow the name of en and takes the fallback.
    const DisplayNameRow LanguageNameTable[] = {
        {"ar", "Arabic"},     {"bn", "Bangla"},      {"cs", "Czech"},
        {"da", "Danish"},     {"de", "German"},      {"el", "Greek"},
        {"en", "English"},    {"en-GB", "British English"}, {"en-US", "American English"},
        {"es", "Spanish"},    {"fa", "Persian"},     {"fi", "Finnish"},
        {"fr", "French"},     {"he", "Hebrew"},      {"hi", "Hindi"},
        {"hu", "Hungarian"},  {"id", "Indonesian"},  {"it", "Italian"},
        {"ja", "Japanese"},   {"ko", "Korean"},      {"nl", "Dutch"},
        {"no", "Norwegian"},  {"pl", "Polish"},      {"pt", "Portuguese"},
        {"ro", "Romanian"},   {"ru", "Russian"},     {"sv", "Swedish"},
        {"th", "Thai"},       {"tr", "Turkish"},     {"uk", "Ukrainian"},
        {"vi", "Vietnamese"}, {"zh", "Chinese"},     {nullptr, nullptr},
    };

    // Keys are uppercase letters or three digits, matching the form DisplayNamesOf produces before
    // it searches. A lowercase key would never be found.
    const DisplayNameRow RegionNameTable[] = {
        {"AR", "Argentina"},   {"AT", "Austria"},       {"AU", "Australia"},
        {"BE", "Belgium"},     {"BR", "Brazil"},        {"CA", "Canada"},
        {"CH", "Switzerland"}, {"CN", "China"},         {"CZ", "Czechia"},
        {"DE", "Germany"},     {"DK", "Denmark"},       {"ES", "Spain"},
        {"FI", "Finland"},     {"FR", "France"},        {"GB", "United Kingdom"},
        {"GR", "Greece"},      {"HK", "Hong Kong SAR China"}, {"IE", "Ireland"},
        {"IL", "Israel"},      {"IN", "India"},         {"IT", "Italy"},
        {"JP", "Japan"},       {"KR", "South Korea"},   {"MX", "Mexico"},
        {"NL", "Netherlands"}, {"NO", "Norway"},        {"NZ", "New Zealand"},
        {"PL", "Poland"},      {"PT", "Portugal"},      {"RU", "Russia"},
        {"SE", "Sweden"},      {"SG", "Singapore"},     {"TR", "Turkey"},
        {"TW", "Taiwan"},      {"UA", "Ukraine"},       {"US", "United States"},
        {"ZA", "South Africa"}, {"419", "Latin America"}, {nullptr, nullptr},
    };

    // Keys have one capital followed by three lowercase letters, the form DisplayNamesOf builds
    // from the caller's text.
    const DisplayNameRow ScriptNameTable[] = {
        {"Arab", "Arabic"},   {"Cyrl", "Cyrillic"}, {"Grek", "Greek"},  {"Hans", "Simplified Han"},
        {"Hant", "Traditional Han"}, {"Hebr", "Hebrew"}, {"Jpan", "Japanese"}, {"Kore", "Korean"},
        {"Latn", "Latin"},    {"Thai", "Thai"},     {nullptr, nullptr},
    };

    namespace
    {
        // Holds the options as strings, written by the constructor and only read by the methods.
        // The defaults here are the same as those the constructor passes to the option reader;
        // type has none, because a missing type makes construction fail.
        class DisplayNamesObject final : public IntlObject
        {
        public:
            DisplayNamesObject(Runtime* runtime, Object* prototype) : IntlObject(runtime, prototype, IntlKind::DisplayNames)
            {
            }

            core::String type;
            core::String style = core::String("long");
            core::String fallback = core::String("code");
            core::String languageDisplay = core::String("dialect");
        };

        // Scans row by row with a case-sensitive comparison, so callers bring the code to the
        // table's spelling first. The result points at a string literal and needs no freeing; null
        // means no row matched, which is not an error.
        const char* DisplayNamesLookUp(const DisplayNameRow* table, core::StringView code) noexcept
        {
            for (const DisplayNameRow* row = table; row->code != nullptr; ++row)
                if (code.Equals(core::StringView(row->code)))
                    return row->name;
            return nullptr;
        }

        // Accepts ASCII letters of either case at exactly the given length. DisplayNamesOf depends
        // on this check before it changes case or indexes into the text.
        bool DisplayNamesLetters(core::StringView s, uint64_t length) noexcept
        {
            if (s.Length() != length)
                return false;
            for (char c : s)
                if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                    return false;
            return true;
        }

        bool DisplayNamesDigits(core::StringView s, uint64_t length) noexcept
        {
            if (s.Length() != length)
                return false;
            for (char c : s)
                if (c < '0' || c > '9')
                    return false;
            return true;
        }

        // The constructor passes the lengths of these arrays as literal numbers, so adding or
        // removing an entry means changing the count in the matching GetStringOption call too.
        const char* const DisplayNamesStyles[] = {"narrow", "short", "long"};
        const char* const DisplayNamesTypes[] = {"language", "region", "script", "currency", "calendar", "dateTimeField"};
        const char* const DisplayNamesFallbacks[] = {"code", "none"};
        const char* const DisplayNamesLanguageDisplays[] = {"dialect", "standard"};
        const char* const DisplayNamesMatchers[] = {"lookup", "best fit"};

        // Reading options can run script getters, which makes the order of the steps below visible
        // to scripts: the prototype first, then locales, then options one at a time. Reordering
        // the reads changes which getter runs first and which error wins when several options are
        // bad.
        void DisplayNamesConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor Intl.DisplayNames requires 'new'"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(IntlSlot::DisplayNamesPrototype));
            CellRef object(runtime->GetHeap().NewCell<DisplayNamesObject>(runtime, prototype.As<Object>()));
            // This is a plain pointer into the cell held by object, so object must keep its
            // reference until it is moved into the result at the end.
            DisplayNamesObject* names = object.As<DisplayNamesObject>();
            core::Array<core::String> requested = CanonicalizeLocaleList(runtime, *context->Argument(0));
            const Value options = GetOptionsObject(runtime, *context->Argument(1));
            core::String matcher;
            // The matcher is read for the effects of the read itself; its value goes no further,
            // and ResolveLocale receives just the requested list.
            GetStringOption(runtime, options, "localeMatcher", DisplayNamesMatchers, 2, core::StringView("best fit"), matcher);
            GetStringOption(runtime, options, "style", DisplayNamesStyles, 3, core::StringView("long"), names->style);
            // A false return means the option was absent. There is no sensible default for type,
            // so absence becomes a TypeError here.
            if (!GetStringOption(runtime, options, "type", DisplayNamesTypes, 6, core::StringView(), names->type))
                runtime->ThrowTypeError(core::StringView("Required option 'type' is missing"));
            GetStringOption(runtime, options, "fallback", DisplayNamesFallbacks, 2, core::StringView("code"), names->fallback);
            GetStringOption(runtime, options, "languageDisplay", DisplayNamesLanguageDisplays, 2, core::StringView("dialect"),
                            names->languageDisplay);
            names->SetLocale(ResolveLocale(requested));
            *out = Value(static_cast<CellRef&&>(object));
        }

        // Shared by the four types whose codes are checked. Being noreturn, it lets each check
        // fall straight through to code that assumes a well-formed code.
        [[noreturn]] void ThrowInvalidDisplayCode(Runtime* runtime)
        {
            runtime->ThrowRangeError(core::StringView("invalid_argument"));
        }

        // Works in three steps: validate the text for the object's type, rewrite it to the
        // spelling the tables use, then look it up. The rewritten code is kept because it is also
        // the fallback answer, so an unlisted region "xx" comes back as "XX".
        void DisplayNamesOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The kind check has to come before any field is read, since it is what makes the
            // downcast valid for an arbitrary receiver.
            DisplayNamesObject* names = static_cast<DisplayNamesObject*>(
                RequireIntlObject(context, IntlKind::DisplayNames, "Intl.DisplayNames.prototype.of"));
            // Conversion happens before the type is examined, so an argument that cannot become a
            // string throws for every type. It may also run script.
            const core::String text = ToString(runtime, *context->Argument(0))->ToUtf8();
            core::String code;
            // Stays null until a table matches. It points either at a literal or into
            // currencyName, which is declared at this level so that its buffer outlives the
            // currency branch.
            const char* name = nullptr;
            core::String currencyName;
            const core::String& type = names->type;
            if (type.EqualsCString("language"))
            {
                if (!CanonicalizeLanguageTag(text.View(), code))
                    ThrowInvalidDisplayCode(runtime);
                name = DisplayNamesLookUp(LanguageNameTable, code.View());
            }
            else if (type.EqualsCString("region"))
            {
                // A region is two letters or three digits. Uppercasing leaves digits alone, so
                // "us" becomes "US" and "419" stays as it is.
                if (!DisplayNamesLetters(text.View(), 2) && !DisplayNamesDigits(text.View(), 3))
                    ThrowInvalidDisplayCode(runtime);
                code = text.ToUpperAscii();
                name = DisplayNamesLookUp(RegionNameTable, code.View());
            }
            else if (type.EqualsCString("script"))
            {
                if (!DisplayNamesLetters(text.View(), 4))
                    ThrowInvalidDisplayCode(runtime);
                const core::String lower = text.ToLowerAscii();
                // Subtracting 32 turns an ASCII lowercase letter into its capital. The length and
                // letter check above guarantees that a first character exists and is a letter:
                // "LATN" is lowered to "latn" and rebuilt as "Latn".
                const char first = static_cast<char>(lower[0] - 32);
                core::Format(code, "{0}{1}", core::StringView(&first, &first + 1),
                             core::StringView(lower.Data() + 1, lower.Data() + lower.Length()));
                name = DisplayNamesLookUp(ScriptNameTable, code.View());
            }
            else if (type.EqualsCString("currency"))
            {
                if (!DisplayNamesLetters(text.View(), 3))
                    ThrowInvalidDisplayCode(runtime);
                code = text.ToUpperAscii();
                for (uint32_t i = 0; i < CurrencyTableSize; ++i)
                    if (code.EqualsCString(CurrencyTable[i].code))
                    {
                        // The singular name is copied because its first letter may need a capital,
                        // as "euro" would become "Euro", and the shared table must stay unchanged.
                        // A name that already starts with a capital passes through as it is.
                        currencyName = core::String(CurrencyTable[i].singular);
                        if (currencyName[0] >= 'a' && currencyName[0] <= 'z')
                            currencyName[0] = static_cast<char>(currencyName[0] - 32);
                        // Taken after the last change to currencyName; a later edit to that string
                        // could leave this pointer stale.
                        name = currencyName.Data();
                        break;
                    }
            }
            else
                code = text;
            // A found name wins. Otherwise the fallback decides between the default Value and the
            // code itself. A malformed code never gets this far, so "none" does not suppress the
            // RangeError.
            if (name != nullptr)
                *out = IntlString(runtime, core::StringView(name));
            else if (names->fallback.EqualsCString("none"))
                *out = Value();
            else
                *out = IntlString(runtime, code.View());
        }

        // Builds a new object on each call, so a script that changes the result does not affect
        // the formatter. Properties are defined in the order scripts see when they enumerate them.
        void DisplayNamesResolvedOptions(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            DisplayNamesObject* names = static_cast<DisplayNamesObject*>(
                RequireIntlObject(context, IntlKind::DisplayNames, "Intl.DisplayNames.prototype.resolvedOptions"));
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            DefineIntlResultProperty(o, "locale", IntlString(runtime, names->Locale().View()));
            DefineIntlResultProperty(o, "style", IntlString(runtime, names->style.View()));
            DefineIntlResultProperty(o, "type", IntlString(runtime, names->type.View()));
            DefineIntlResultProperty(o, "fallback", IntlString(runtime, names->fallback.View()));
            // Reported for language names alone, although the constructor reads and stores the
            // option for every type.
            if (names->type.EqualsCString("language"))
                DefineIntlResultProperty(o, "languageDisplay", IntlString(runtime, names->languageDisplay.View()));
            *out = Value(static_cast<CellRef&&>(result));
        }
    }

    void InstallIntlDisplayNames(Runtime* runtime, Object* intl)
    {
        // Must run first: the prototype fetched next comes from the slot named in this call. The 2
        // here, and the 1 and 0 below, are the argument counts of the functions.
        InstallIntlConstructor(runtime, intl, "DisplayNames", DisplayNamesConstructor, 2, IntlSlot::DisplayNamesPrototype,
                               "Intl.DisplayNames");
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntlSlot::DisplayNamesPrototype);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("of"), DisplayNamesOf, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resolvedOptions"),
                                            DisplayNamesResolvedOptions, 0, nullptr);
    }
}
