#include "javascript/intl/NumberToLocaleString.h"

#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // Appends the decimal digits of an integer text grouped by three.
        void AppendLocaleGroupedDigits(core::String& out, const char* digits, uint64_t count)
        {
            for (uint64_t i = 0; i < count; ++i)
            {
                if (i != 0 && (count - i) % 3 == 0)
                    out.AppendView(core::StringView(","));
                out.AppendView(core::StringView(&digits[i], &digits[i] + 1));
            }
        }

        // The magnitude rounded to three fraction digits, half away from zero
        // on its shortest digits: grouped integer digits, then the fraction
        // digits without trailing zeros.
        void AppendLocaleRoundedMagnitude(core::String& out, double magnitude)
        {
            core::String shortest;
            int32_t k = 0;
            if (magnitude != 0)
                ShortestDigits(magnitude, shortest, k);
            const int64_t count = static_cast<int64_t>(shortest.Length());
            const int64_t point = k;
            // Digit of exponent e (10^e) of the shortest form: index point - 1 - e.
            auto digitAt = [&](int64_t e) -> char {
                const int64_t i = point - 1 - e;
                return i >= 0 && i < count ? shortest.Data()[i] : '0';
            };
            const int64_t top = point > 1 ? point - 1 : 0;
            core::Array<char> digits;  // exponents top down to -3
            for (int64_t e = top; e >= -3; --e)
                digits.PushBack(digitAt(e));
            uint64_t integerCount = static_cast<uint64_t>(top + 1);
            if (digitAt(-4) >= '5')
            {
                uint64_t i = digits.Count();
                bool carry = true;
                while (carry && i > 0)
                {
                    --i;
                    if (digits[i] == '9')
                        digits[i] = '0';
                    else
                    {
                        ++digits[i];
                        carry = false;
                    }
                }
                if (carry)
                {
                    digits.Insert(0, '1');
                    ++integerCount;
                }
            }
            AppendLocaleGroupedDigits(out, digits.Data(), integerCount);
            uint64_t fractionEnd = digits.Count();
            while (fractionEnd > integerCount && digits[fractionEnd - 1] == '0')
                --fractionEnd;
            if (fractionEnd > integerCount)
            {
                out.AppendView(core::StringView("."));
                for (uint64_t i = integerCount; i < fractionEnd; ++i)
                    out.AppendView(core::StringView(&digits[i], &digits[i] + 1));
            }
        }
    }

    Value FormatNumberToLocaleString(Runtime* runtime, const Value& value, const Value& locales, const Value& options)
    {
        (void)locales;
        (void)options;
        core::String text;
        if (value.IsBigInt())
        {
            const PrimitiveBigInt& x = *value.AsBigInt();
            const core::String digits = BigIntToString(x, 10, runtime);
            const char* begin = digits.Data();
            uint64_t count = digits.Length();
            if (count > 0 && begin[0] == '-')
            {
                text.AppendView(core::StringView("-"));
                ++begin;
                --count;
            }
            AppendLocaleGroupedDigits(text, begin, count);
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
                    AppendLocaleRoundedMagnitude(text, std::fabs(x));
            }
        }
        return Value(runtime->StringFromUtf8(text.View()));
    }
}
