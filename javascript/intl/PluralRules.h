#pragma once

// Intl.PluralRules objects: the English cardinal rule (one, other) and
// ordinal rule (one, two, few, other), applied to a number as it would be
// shown under the object's digit options.
//
// Failures (script exceptions): TypeError "Constructor Intl.PluralRules
// requires 'new'", "start or end is undefined", "Method {0} called on
// incompatible receiver"; RangeError "start or end is NaN"; the option
// readers' errors and those of ToNumber pass through.

#include "javascript/intl/IntlFoundation.h"

namespace javascript
{
    class PluralRulesObject final : public IntlObject
    {
    public:
        PluralRulesObject(Runtime* runtime, Object* prototype);
        ~PluralRulesObject() override;

        bool ordinal = false;
        DigitOptions digits;
    };

    // "one", "two", "few" or "other" (static text).
    const char* ResolvePlural(double n, const DigitOptions& digits, bool ordinal);

    // Intl.PluralRules with its prototype members.
    void InstallIntlPluralRules(Runtime* runtime, Object* intl);
}
