/*
 * Formats one value through a temporary NumberFormat, which is initialised before the value is
 * partitioned, so errors from locales or options come before any conversion error.
 */
#include "javascript/intl/NumberToLocaleString.h"

#include "javascript/intl/NumberFormat.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    Value FormatNumberToLocaleString(Runtime* runtime, const Value& value, const Value& locales, const Value& options)
    {
        CellRef format = NewInitializedNumberFormat(runtime, locales, options);
        IntlPartList parts;
        PartitionNumeric(runtime, *format.As<NumberFormatObject>(), value, parts);
        return IntlString(runtime, JoinParts(parts).View());
    }
}
