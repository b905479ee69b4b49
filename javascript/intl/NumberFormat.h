#pragma once

// Intl.NumberFormat objects and the English number formatting engine: the
// resolved options as option words with the digit options, the option reading
// shared by the constructor and Number's and BigInt's toLocaleString, and the
// typed parts of a formatted value (standard, compact, scientific and
// engineering notation; decimal, percent, currency and unit styles; sign
// display and grouping). Only English data exist: numbering systems and
// rounding options are read and ignored.
//
// Failures (script exceptions): RangeError "Invalid currency code : {0}",
// "Invalid unit argument for Intl.NumberFormat() '{0}'", "Value {0} out of
// range for Intl.NumberFormat options property useGrouping"; TypeError
// "Currency code is required with currency style.", "Unit is required with
// unit style.", "start or end is undefined", "Method {0} called on
// incompatible receiver"; the option readers' errors and those of ToNumeric
// pass through. Growth raises core::OutOfMemory.

#include "javascript/intl/DecimalDigits.h"
#include "javascript/intl/IntlFoundation.h"

namespace javascript
{
    class NumberFormatObject final : public IntlObject
    {
    public:
        NumberFormatObject(Runtime* runtime, Object* prototype);
        ~NumberFormatObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        core::String style{"decimal"};
        core::String currency;
        core::String currencyDisplay{"symbol"};
        core::String currencySign{"standard"};
        core::String unit;
        core::String unitDisplay{"short"};
        core::String notation{"standard"};
        core::String compactDisplay{"short"};
        core::String signDisplay{"auto"};
        core::String useGrouping{"auto"};
        bool compactRounding = false;
        DigitOptions digits;
        Value boundFormat;
    };

    void InitializeNumberFormat(Runtime* runtime, NumberFormatObject* format, const Value& locales, const Value& options);
    // A NumberFormat of the current realm's prototype initialised from the
    // two arguments (counted), made without the constructor function.
    CellRef NewInitializedNumberFormat(Runtime* runtime, const Value& locales, const Value& options);

    // The parts of ToNumeric(value) appended to out.
    void PartitionNumeric(Runtime* runtime, const NumberFormatObject& format, const Value& value, IntlPartList& out);
    // magnitude is the absolute value; it is rounded by the engine.
    void PartitionNumberPattern(const NumberFormatObject& format, bool negative, DecimalDigits magnitude, bool isNaN,
                                bool isInfinity, IntlPartList& out);

    // Intl.NumberFormat with its prototype members.
    void InstallIntlNumberFormat(Runtime* runtime, Object* intl);
}
