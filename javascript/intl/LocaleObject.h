#pragma once

// Intl.Locale objects: one canonical language tag split into language,
// script, region and variants, with the Unicode extension keywords ca, co,
// hc, kf, kn and nu lifted into fields (an empty field is absent). Other
// extensions and private use are dropped. The likely-subtags data knows only
// "en" (and "und"). The constructor family is installed by
// javascript::InstallIntlLocale (javascript/intl/IntlNamespace.h).
//
// Failures (script exceptions): TypeError "Constructor Intl.Locale requires
// 'new'", "First argument to Intl.Locale constructor can't be empty or
// missing", "Method {0} called on incompatible receiver"; RangeError
// "Incorrect locale information provided" and the option readers' errors.

#include "javascript/intl/IntlFoundation.h"

namespace javascript
{
    class LocaleObject final : public IntlObject
    {
    public:
        LocaleObject(Runtime* runtime, Object* prototype) : IntlObject(runtime, prototype, IntlKind::Locale) {}

        // The tag is canonical.
        void ParseTag(core::StringView tag);
        core::String BaseName() const;
        core::String ToString() const;
        void CopyFields(const LocaleObject& other);

        core::String language;
        core::String script;
        core::String region;
        core::String variants;
        core::String calendar;
        core::String caseFirst;
        core::String collation;
        core::String hourCycle;
        core::String numberingSystem;
        core::String numeric;
    };
}
