#pragma once

// What every Intl object stands on: the base class javascript::IntlObject
// (object kind 34 with a resolved locale and an Intl kind), the receiver
// check of the prototype methods, language tags and their canonical form,
// locale lists, the two available locales ("en" and "en-US", default
// "en-US") with locale resolution, the readers of constructor options, the
// digit options of number formatting, the typed parts of formatted output and
// the currency data.
//
// Failures are script exceptions (javascript::ThrownValue) made through the
// runtime's throw helpers: TypeError "Method {0} called on incompatible
// receiver", "Language ID should be string or object.", "Options must be an
// object"; RangeError "Incorrect locale information provided: {0}", "Value {0}
// out of range for Intl options property {1}", "{0} value is out of range.".
// Exceptions of ToObject, ToNumber, ToString and of getters pass through.
// Growth raises core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;

    enum class IntlKind : uint8_t
    {
        Collator = 0,
        DateTimeFormat = 1,
        DisplayNames = 2,
        ListFormat = 3,
        Locale = 4,
        NumberFormat = 5,
        PluralRules = 6,
        RelativeTimeFormat = 7,
        Segmenter = 8,
        Segments = 9,
        SegmentIterator = 10,
    };

    class IntlObject : public Object
    {
    public:
        IntlObject(Runtime* runtime, Object* prototype, IntlKind kind);
        ~IntlObject() override;

        IntlKind GetIntlKind() const noexcept { return m_intlKind; }
        const core::String& Locale() const noexcept { return m_locale; }
        void SetLocale(core::String locale) { m_locale = static_cast<core::String&&>(locale); }

    private:
        core::String m_locale;
        IntlKind m_intlKind;
    };

    // The Intl object of that kind a value holds, else null.
    IntlObject* AsIntlObject(const Value& value, IntlKind kind) noexcept;
    // The this value as an Intl object of the kind; else the TypeError
    // "Method {0} called on incompatible receiver" with the method's name.
    IntlObject* RequireIntlObject(CallContext* context, IntlKind kind, const char* methodName);

    struct IntlPart
    {
        const char* type;  // static text
        core::String value;
    };

    using IntlPartList = core::Array<IntlPart>;

    struct DigitOptions
    {
        int32_t minimumIntegerDigits = 1;
        int32_t minimumFractionDigits = 0;
        int32_t maximumFractionDigits = 3;
        int32_t minimumSignificantDigits = 1;
        int32_t maximumSignificantDigits = 21;
        bool useSignificantDigits = false;
    };

    struct CurrencyRow
    {
        const char* code;
        const char* symbol;
        const char* narrowSymbol;
        const char* singular;
        const char* plural;
        int32_t digits;
    };

    extern const CurrencyRow CurrencyTable[];
    extern const uint32_t CurrencyTableSize;

    // True with the canonical form in out, false for a tag that is not
    // structurally valid (out is then unspecified).
    bool CanonicalizeLanguageTag(core::StringView tag, core::String& out);
    // The tag up to, not including, its first subtag of one character.
    core::String RemoveUnicodeExtensions(core::StringView tag);
    // "en" or "en-US" when the tag falls back to one of them, else empty.
    core::String BestAvailableLocale(core::StringView tag);

    // Unique canonical tags in request order.
    core::Array<core::String> CanonicalizeLocaleList(Runtime* runtime, const Value& locales);
    // One element of a locale list, appended unless already present.
    void AppendCanonicalLocale(Runtime* runtime, const Value& element, core::Array<core::String>& list);
    // "en" or "en-US".
    core::String ResolveLocale(const core::Array<core::String>& requested);
    // The body of every supportedLocalesOf: a new Array of strings.
    Value SupportedLocales(Runtime* runtime, const Value& locales, const Value& options);

    Value GetOptionsObject(Runtime* runtime, const Value& options);
    Value CoerceOptionsToObject(Runtime* runtime, const Value& options);
    // allowed may be null (any value); an empty fallback means none. True
    // when out received the value read or the fallback.
    bool GetStringOption(Runtime* runtime, const Value& options, const char* name, const char* const* allowed,
                         uint32_t allowedCount, core::StringView fallback, core::String& out);
    // -1 undefined, 0 false, 1 true.
    int8_t GetBooleanOption(Runtime* runtime, const Value& options, const char* name);
    // Between 1 and maximum, floored; undefined gives the fallback.
    int32_t GetNumberOption(Runtime* runtime, const Value& options, const char* name, int32_t maximum, int32_t fallback);
    // The rounding options are validated and dropped.
    DigitOptions SetNumberFormatDigitOptions(Runtime* runtime, const Value& options, int32_t minimumFractionDefault,
                                             int32_t maximumFractionDefault);
    // One or more pieces of 3 to 8 ASCII letters or digits joined by "-".
    bool IsUnicodeTypeSequence(core::StringView text) noexcept;

    core::String JoinParts(const IntlPartList& parts);
    // unit may be null; sources null or one text per part.
    Value CreatePartsArray(Runtime* runtime, const IntlPartList& parts, const char* unit,
                           const core::Array<core::String>* sources);

    // A new string of UTF-8 text (the empty-string atom for empty text).
    Value IntlString(Runtime* runtime, core::StringView text);
    // The string of a non-empty text, else undefined.
    Value StringValueOrUndefined(Runtime* runtime, const core::String& text);
    // A new ordinary object of the realm's Object.prototype.
    CellRef NewIntlResultObject(Runtime* runtime);
    // A data property (writable, enumerable, configurable).
    void DefineIntlResultProperty(Object* object, const char* name, const Value& value);
    // A script Array of the texts.
    Value IntlStringArray(Runtime* runtime, const core::Array<core::String>& texts);
}
