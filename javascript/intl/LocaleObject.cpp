/*
 * Implements Intl.Locale: a tag is canonicalized, split into fields by ParseTag, overridden by the
 * constructor's options and put together again by ToString. Each object holds both the fields and
 * the finished text set with SetLocale; toString returns the stored text while the getters read
 * the fields, so code that changes a field must store the text anew. maximize and minimize work on
 * a copy made by LocaleCopy, leaving the receiver as it was. An empty field means the part is
 * absent, and its getter gives undefined, except that language gives a string and numeric a
 * boolean.
 */
#include "javascript/intl/LocaleObject.h"

#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // ASCII letters only; a byte of a multi-byte UTF-8 character fails. Empty text passes, so
        // callers check the length as well.
        bool LocaleIsLetters(core::StringView s) noexcept
        {
            for (char c : s)
                if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                    return false;
            return true;
        }

        bool LocaleIsDigits(core::StringView s) noexcept
        {
            for (char c : s)
                if (c < '0' || c > '9')
                    return false;
            return true;
        }

        // Two letters or three digits: "US" and "419" pass, "U1" and "41" don't.
        bool LocaleIsRegion(core::StringView s) noexcept
        {
            return (s.Length() == 2 && LocaleIsLetters(s)) || (s.Length() == 3 && LocaleIsDigits(s));
        }

        // Form of a script subtag: "LATN" becomes "latn", then "Latn", as 32 is the distance
        // between the ASCII cases.
        core::String LocaleTitleCase(const core::String& s)
        {
            core::String lower = s.ToLowerAscii();
            if (!lower.IsEmpty() && lower[0] >= 'a' && lower[0] <= 'z')
                lower[0] = static_cast<char>(lower[0] - 32);
            return lower;
        }

        // Writes "-key-value", so "ca" with "gregory" adds "-ca-gregory". An absent keyword adds
        // nothing, which lets ToString call this without testing the field.
        void LocaleAppendKeyword(core::String& out, const char* key, const core::String& value)
        {
            if (value.IsEmpty())
                return;
            out.AppendView(core::StringView("-"));
            out.AppendView(core::StringView(key));
            out.AppendView(core::StringView("-"));
            out.Append(value);
        }

        [[noreturn]] void ThrowIncorrectLocale(Runtime* runtime)
        {
            runtime->ThrowRangeError(core::StringView("Incorrect locale information provided"));
        }

        // The name goes into the TypeError for a wrong receiver. The cast holds only as long as
        // objects of kind Locale are LocaleObject instances.
        LocaleObject* ThisLocale(CallContext* context, const char* name)
        {
            return static_cast<LocaleObject*>(RequireIntlObject(context, IntlKind::Locale, name));
        }

        // The option reads pass the lengths 4 and 3 by hand, so they must follow changes here.
        const char* const LocaleHourCycles[] = {"h11", "h12", "h23", "h24"};
        const char* const LocaleCaseFirsts[] = {"upper", "lower", "false"};

        void LocaleConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor Intl.Locale requires 'new'"));
            const Value& tagArgument = *context->Argument(0);
            // Other primitives are refused rather than converted, so a number or null is a
            // TypeError and not a bad tag.
            if (!tagArgument.IsString() && !tagArgument.IsObject())
                runtime->ThrowTypeError(core::StringView("First argument to Intl.Locale constructor can't be empty or missing"));
            core::String text;
            // An existing Locale hands over its stored text; its toString, which script may have
            // replaced, is not called.
            if (IntlObject* locale = AsIntlObject(tagArgument, IntlKind::Locale))
                text = locale->Locale();
            else
                text = ToString(runtime, tagArgument)->ToUtf8();
            core::String tag;
            // ParseTag compares singletons and keys in lower case and does not check the
            // structure, so only a canonical tag may reach it.
            if (!CanonicalizeLanguageTag(text.View(), tag))
                ThrowIncorrectLocale(runtime);
            CellRef prototype =
                runtime->GetPrototypeFromConstructor(*context, runtime->CurrentRealm()->Intrinsic(IntlSlot::LocalePrototype));
            CellRef object(runtime->GetHeap().NewCell<LocaleObject>(runtime, prototype.As<Object>()));
            LocaleObject* result = object.As<LocaleObject>();
            // Tag first, options second: an option replaces the field from the tag, and one left
            // undefined keeps it.
            result->ParseTag(tag.View());

            const Value options = CoerceOptionsToObject(runtime, *context->Argument(1));
            core::String value;
            if (GetStringOption(runtime, options, "language", nullptr, 0, core::StringView(), value))
            {
                const uint64_t n = value.Length();
                // Accepts 2, 3 or 5 to 8 letters. Four are refused because that length belongs to
                // a script subtag, as in the "Latn" of "en-Latn".
                if (!LocaleIsLetters(value.View()) || n < 2 || n == 4 || n > 8)
                    ThrowIncorrectLocale(runtime);
                result->language = value.ToLowerAscii();
            }
            if (GetStringOption(runtime, options, "script", nullptr, 0, core::StringView(), value))
            {
                if (value.Length() != 4 || !LocaleIsLetters(value.View()))
                    ThrowIncorrectLocale(runtime);
                result->script = LocaleTitleCase(value);
            }
            if (GetStringOption(runtime, options, "region", nullptr, 0, core::StringView(), value))
            {
                if (!LocaleIsRegion(value.View()))
                    ThrowIncorrectLocale(runtime);
                result->region = value.ToUpperAscii();
            }
            if (GetStringOption(runtime, options, "calendar", nullptr, 0, core::StringView(), value))
                result->calendar = value.ToLowerAscii();
            if (GetStringOption(runtime, options, "collation", nullptr, 0, core::StringView(), value))
                result->collation = value.ToLowerAscii();
            if (GetStringOption(runtime, options, "hourCycle", LocaleHourCycles, 4, core::StringView(), value))
                result->hourCycle = value;
            if (GetStringOption(runtime, options, "caseFirst", LocaleCaseFirsts, 3, core::StringView(), value))
                result->caseFirst = value;
            // -1 means undefined and keeps the tag's setting. False is stored as the text "false",
            // since an empty field would mean absent.
            const int8_t numeric = GetBooleanOption(runtime, options, "numeric");
            if (numeric >= 0)
                result->numeric = core::String(numeric != 0 ? "true" : "false");
            if (GetStringOption(runtime, options, "numberingSystem", nullptr, 0, core::StringView(), value))
                result->numberingSystem = value.ToLowerAscii();
            // The text stored by ParseTag is out of date once options were applied. "en-US" with
            // region "gb" and hourCycle "h23" ends as "en-GB-u-hc-h23".
            result->SetLocale(result->ToString());
            *out = Value(static_cast<CellRef&&>(object));
        }

        void LocaleToStringMethod(Value* out, CallContext* context)
        {
            *out = IntlString(context->runtime, ThisLocale(context, "Intl.Locale.prototype.toString")->Locale().View());
        }

        void LocaleBaseNameGetter(Value* out, CallContext* context)
        {
            *out = IntlString(context->runtime,
                              ThisLocale(context, "get Intl.Locale.prototype.baseName")->BaseName().View());
        }

        // ParseTag fills language for each tag, so this returns a string where the script and
        // region getters may return undefined.
        void LocaleLanguageGetter(Value* out, CallContext* context)
        {
            *out = IntlString(context->runtime, ThisLocale(context, "get Intl.Locale.prototype.language")->language.View());
        }

        void LocaleScriptGetter(Value* out, CallContext* context)
        {
            *out = StringValueOrUndefined(context->runtime, ThisLocale(context, "get Intl.Locale.prototype.script")->script);
        }

        void LocaleRegionGetter(Value* out, CallContext* context)
        {
            *out = StringValueOrUndefined(context->runtime, ThisLocale(context, "get Intl.Locale.prototype.region")->region);
        }

        void LocaleCalendarGetter(Value* out, CallContext* context)
        {
            *out = StringValueOrUndefined(context->runtime,
                                          ThisLocale(context, "get Intl.Locale.prototype.calendar")->calendar);
        }

        void LocaleCollationGetter(Value* out, CallContext* context)
        {
            *out = StringValueOrUndefined(context->runtime,
                                          ThisLocale(context, "get Intl.Locale.prototype.collation")->collation);
        }

        void LocaleHourCycleGetter(Value* out, CallContext* context)
        {
            *out = StringValueOrUndefined(context->runtime,
                                          ThisLocale(context, "get Intl.Locale.prototype.hourCycle")->hourCycle);
        }

        void LocaleCaseFirstGetter(Value* out, CallContext* context)
        {
            *out = StringValueOrUndefined(context->runtime,
                                          ThisLocale(context, "get Intl.Locale.prototype.caseFirst")->caseFirst);
        }

        void LocaleNumberingSystemGetter(Value* out, CallContext* context)
        {
            *out = StringValueOrUndefined(
                context->runtime, ThisLocale(context, "get Intl.Locale.prototype.numberingSystem")->numberingSystem);
        }

        // An absent keyword gives false, just as "kn-false" does; the two differ only in the text.
        void LocaleNumericGetter(Value* out, CallContext* context)
        {
            *out = Value::Boolean(ThisLocale(context, "get Intl.Locale.prototype.numeric")->numeric.EqualsCString("true"));
        }

        // maximize and minimize: a copy on %Locale.prototype%.
        CellRef LocaleCopy(CallContext* context, const char* name)
        {
            // The copy takes its prototype from the current realm, so calling this on an instance
            // of a script subclass gives a plain Intl.Locale.
            Runtime* runtime = context->runtime;
            LocaleObject* self = ThisLocale(context, name);
            CellRef object(runtime->GetHeap().NewCell<LocaleObject>(
                runtime, runtime->CurrentRealm()->Intrinsic(IntlSlot::LocalePrototype)));
            object.As<LocaleObject>()->CopyFields(*self);
            return object;
        }

        // Knows likely subtags for English alone and fills only empty parts: "en" becomes
        // "en-Latn-US", "und-GB" becomes "en-Latn-GB", and "fr" stays "fr".
        void LocaleMaximize(Value* out, CallContext* context)
        {
            CellRef object = LocaleCopy(context, "Intl.Locale.prototype.maximize");
            LocaleObject* locale = object.As<LocaleObject>();
            if (locale->language.EqualsCString("en") || locale->language.EqualsCString("und"))
            {
                locale->language = core::String("en");
                if (locale->script.IsEmpty())
                    locale->script = core::String("Latn");
                if (locale->region.IsEmpty())
                    locale->region = core::String("US");
            }
            locale->SetLocale(locale->ToString());
            *out = Value(static_cast<CellRef&&>(object));
        }

        // Script and region are tested separately, so "en-Latn-US" becomes "en" and "en-Latn-GB"
        // becomes "en-GB"; other languages keep both parts.
        void LocaleMinimize(Value* out, CallContext* context)
        {
            CellRef object = LocaleCopy(context, "Intl.Locale.prototype.minimize");
            LocaleObject* locale = object.As<LocaleObject>();
            if (locale->language.EqualsCString("en"))
            {
                if (locale->script.EqualsCString("Latn"))
                    locale->script.Clear();
                if (locale->region.EqualsCString("US"))
                    locale->region.Clear();
            }
            locale->SetLocale(locale->ToString());
            *out = Value(static_cast<CellRef&&>(object));
        }
    }

    // Walks the subtags once with i, each part being optional after the language.
    // "en-US-u-ca-gregory-kn" gives language "en", region "US", calendar "gregory" and numeric
    // "true". Only variants is cleared beforehand, so the object has to be newly made; the tag
    // must hold at least one subtag.
    void LocaleObject::ParseTag(core::StringView tag)
    {
        core::Array<core::StringView> subtags = tag.Split('-');
        const uint64_t n = subtags.Count();
        uint64_t i = 0;
        language = core::String(subtags[i++]);
        // Length alone doesn't tell a script from a variant: in "de-1996" the digits fail the
        // letter test, and "1996" ends up in variants.
        if (i < n && subtags[i].Length() == 4 && LocaleIsLetters(subtags[i]))
            script = core::String(subtags[i++]);
        if (i < n && LocaleIsRegion(subtags[i]))
            region = core::String(subtags[i++]);
        variants.Clear();
        while (i < n && subtags[i].Length() != 1)
        {
            if (!variants.IsEmpty())
                variants.AppendView(core::StringView("-"));
            variants.AppendView(subtags[i++]);
        }
        while (i < n)
        {
            // In a valid tag each pass starts on a singleton, because the loops before and below
            // stop only at a one-character subtag or the end.
            const char singleton = subtags[i][0];
            ++i;
            // After "x" the rest is private use, where even "u" has no extension meaning.
            if (singleton == 'x')
                break;
            if (singleton != 'u')
            {
                while (i < n && subtags[i].Length() != 1)
                    ++i;
                continue;
            }
            // Attributes (long subtags right after "u") are skipped.
            while (i < n && subtags[i].Length() > 2)
                ++i;
            while (i < n && subtags[i].Length() == 2)
            {
                const core::StringView key = subtags[i++];
                core::String value;
                // A value may span several subtags: "ca-islamic-civil" gives "islamic-civil". A
                // subtag of two characters starts the next key.
                while (i < n && subtags[i].Length() >= 3)
                {
                    if (!value.IsEmpty())
                        value.AppendView(core::StringView("-"));
                    value.AppendView(subtags[i++]);
                }
                // A key without a value stands for "true", as "kn" does in "en-u-kn".
                if (value.IsEmpty())
                    value = core::String("true");
                if (key.Equals(core::StringView("ca")))
                    calendar = value;
                else if (key.Equals(core::StringView("co")))
                    collation = value;
                else if (key.Equals(core::StringView("hc")))
                    hourCycle = value;
                else if (key.Equals(core::StringView("kf")))
                    caseFirst = value;
                else if (key.Equals(core::StringView("kn")))
                    numeric = value;
                else if (key.Equals(core::StringView("nu")))
                    numberingSystem = value;
            }
        }
        SetLocale(ToString());
    }

    // variants is already joined with hyphens, so it is appended as one piece behind script and
    // region, the order language tags require.
    core::String LocaleObject::BaseName() const
    {
        core::String out(language);
        for (const core::String* part : {&script, &region, &variants})
            if (!part->IsEmpty())
            {
                out.AppendView(core::StringView("-"));
                out.Append(*part);
            }
        return out;
    }

    // Keywords are written in alphabetical order of their keys, so equal fields give equal text
    // whatever the order in the source tag: calendar "gregory" and numbering system "latn" on "en"
    // give "en-u-ca-gregory-nu-latn".
    core::String LocaleObject::ToString() const
    {
        core::String keywords;
        LocaleAppendKeyword(keywords, "ca", calendar);
        LocaleAppendKeyword(keywords, "co", collation);
        LocaleAppendKeyword(keywords, "hc", hourCycle);
        LocaleAppendKeyword(keywords, "kf", caseFirst);
        // "true" is the implied value of a key and is left out, giving "-kn"; "false" gives
        // "-kn-false".
        if (numeric.EqualsCString("true"))
            keywords.AppendView(core::StringView("-kn"));
        else
            LocaleAppendKeyword(keywords, "kn", numeric);
        LocaleAppendKeyword(keywords, "nu", numberingSystem);
        core::String out = BaseName();
        // Each keyword brings its own leading hyphen; "-u" is added only when one exists, since a
        // bare "-u" is not a valid extension.
        if (!keywords.IsEmpty())
        {
            out.AppendView(core::StringView("-u"));
            out.Append(keywords);
        }
        return out;
    }

    // A new field must be added here as well as in ParseTag and ToString, or maximize and minimize
    // would lose it. The text is copied as it stands, so a caller that then edits fields has to
    // rebuild it.
    void LocaleObject::CopyFields(const LocaleObject& other)
    {
        language = other.language;
        script = other.script;
        region = other.region;
        variants = other.variants;
        calendar = other.calendar;
        caseFirst = other.caseFirst;
        collation = other.collation;
        hourCycle = other.hourCycle;
        numberingSystem = other.numberingSystem;
        numeric = other.numeric;
        SetLocale(other.Locale());
    }

    void InstallIntlLocale(Runtime* runtime, Object* intl)
    {
        InstallIntlConstructor(runtime, intl, "Locale", LocaleConstructor, 1, IntlSlot::LocalePrototype, "Intl.Locale");
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntlSlot::LocalePrototype);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("toString"), LocaleToStringMethod, 0, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("maximize"), LocaleMaximize, 0, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("minimize"), LocaleMinimize, 0, nullptr);
        const struct
        {
            const char* name;
            NativeCallback getter;
        } getters[] = {
            {"baseName", LocaleBaseNameGetter},   {"language", LocaleLanguageGetter},
            {"script", LocaleScriptGetter},       {"region", LocaleRegionGetter},
            {"calendar", LocaleCalendarGetter},   {"collation", LocaleCollationGetter},
            {"hourCycle", LocaleHourCycleGetter}, {"caseFirst", LocaleCaseFirstGetter},
            {"numeric", LocaleNumericGetter},     {"numberingSystem", LocaleNumberingSystemGetter},
        };
        // The null setter makes the properties read-only: assigning to one throws in strict code.
        // They live on the prototype, so each getter has to check its receiver.
        for (const auto& getter : getters)
            runtime->DefineNativeAccessor(prototype, core::StringView(getter.name), getter.getter, nullptr,
                                          PropertyAttribute::Configurable, nullptr);
    }
}
