#include "javascript/intl/NumberToLocaleString.h"

#include "javascript/intl/DecimalDigits.h"
#include "javascript/intl/IntlFoundation.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    Value FormatNumberToLocaleString(Runtime* runtime, const Value& value, const Value& locales, const Value& options)
    {
        // The reads that come before the NumberFormat settings.
        core::Array<core::String> requested = CanonicalizeLocaleList(runtime, locales);
        const Value optionsObject = CoerceOptionsToObject(runtime, options);
        static const char* const matchers[] = {"lookup", "best fit"};
        core::String ignored;
        GetStringOption(runtime, optionsObject, "localeMatcher", matchers, 2, core::StringView("best fit"), ignored);
        GetStringOption(runtime, optionsObject, "numberingSystem", nullptr, 0, core::StringView(), ignored);
        ResolveLocale(requested);

        core::String text;
        if (value.IsBigInt())
        {
            bool negative = false;
            DecimalDigits d = DecimalDigits::FromBigInt(*value.AsBigInt(), negative);
            core::String integer;
            core::String fraction;
            d.Split(DigitOptions(), integer, fraction);
            if (negative)
                text.AppendView(core::StringView("-"));
            core::Array<core::String> groups = GroupIntegerDigits(integer.View(), true);
            for (uint64_t i = 0; i < groups.Count(); ++i)
            {
                if (i > 0)
                    text.AppendView(core::StringView(","));
                text.Append(groups[i]);
            }
        }
        else
        {
            const double x = value.AsNumber();
            if (std::isnan(x))
                text.AppendView(core::StringView("NaN"));
            else
            {
                if (std::signbit(x))
                    text.AppendView(core::StringView("-"));
                if (std::isinf(x))
                    text.AppendView(core::StringView("\xE2\x88\x9E"));
                else
                    text.Append(FormatGroupedDecimal(x, DigitOptions()));
            }
        }
        return Value(runtime->StringFromUtf8(text.View()));
    }
}
