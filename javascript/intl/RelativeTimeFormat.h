#pragma once

// Intl.RelativeTimeFormat objects: English phrases such as "in 3 days" and
// "3 days ago" in long, short and narrow style, and with numeric "auto" the
// fixed phrases such as "yesterday" for -1, 0 and 1.
//
// Failures (script exceptions): TypeError "Constructor
// Intl.RelativeTimeFormat requires 'new'", "Method {0} called on incompatible
// receiver"; RangeError "Invalid value for relative time", "Invalid unit
// argument for format() '{0}'"; the option readers' errors and those of
// ToNumber and ToString pass through.

#include "javascript/intl/IntlFoundation.h"

namespace javascript
{
    class RelativeTimeFormatObject final : public IntlObject
    {
    public:
        RelativeTimeFormatObject(Runtime* runtime, Object* prototype);
        ~RelativeTimeFormatObject() override;

        core::String style{"long"};
        bool numericAuto = false;
    };

    struct RelativeTimeUnitRow
    {
        const char* unit;
        const char* longOne;
        const char* longOther;
        const char* shortOne;
        const char* shortOther;
        const char* narrow;
        // Phrases for -1, 0 and +1; null where English has none.
        const char* longPhrases[3];
        const char* shortPhrases[3];
    };

    extern const RelativeTimeUnitRow RelativeTimeUnitTable[8];

    // value and unit are the method's arguments 0 and 1; unit receives the
    // row's unit when a number is shown, else null.
    void PartitionRelativeTimePattern(Runtime* runtime, const RelativeTimeFormatObject& format, const Value& value,
                                      const Value& unitValue, IntlPartList& out, const char*& unit);

    // Intl.RelativeTimeFormat with its prototype members.
    void InstallIntlRelativeTimeFormat(Runtime* runtime, Object* intl);
}
