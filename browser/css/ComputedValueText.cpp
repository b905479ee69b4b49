#include "browser/css/ComputedValueText.h"

#include "browser/css/CalcSerialize.h"
#include "browser/css/Colour.h"
#include "browser/css/ComputedKeywordTables.h"
#include "browser/style/ComputedStyle.h"

#include "core/Format.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        // Integer digits of a magnitude: how often it divides by 10 while still at least 1.
        uint32_t ComputedNumberIntegerDigits(double magnitude) noexcept
        {
            uint32_t digits = 0;
            while (magnitude >= 1)
            {
                magnitude /= 10;
                ++digits;
            }
            return digits;
        }
    }

    core::String SerializeNumber(double value)
    {
        if (std::isnan(value))
            return core::String("NaN");
        if (value == 0)
            return core::String("0");
        const double magnitude = std::fabs(value);
        const char* sign = value < 0 ? "-" : "";
        if (magnitude >= 1e18)
            return core::FormatToString("{0}{1.0}", sign, magnitude);

        const uint32_t integerDigits = ComputedNumberIntegerDigits(magnitude);
        const uint32_t fractionDigits = integerDigits >= 6 ? 0 : 6 - integerDigits;
        double scale = 1.0;
        uint64_t divisor = 1;
        for (uint32_t i = 0; i < fractionDigits; ++i)
        {
            scale *= 10;
            divisor *= 10;
        }
        // Below 1e18 x 1e6 this fits 64 bits; halves round away from zero.
        const uint64_t scaled = static_cast<uint64_t>(magnitude * scale + 0.5);
        const uint64_t integerPart = scaled / divisor;
        uint64_t fraction = scaled % divisor;

        core::String text = core::FormatToString("{0}{1}", scaled != 0 ? sign : "", integerPart);
        if (fraction != 0)
        {
            char digits[8];
            uint32_t width = fractionDigits;
            for (uint32_t i = width; i > 0; --i)
            {
                digits[i - 1] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            while (width > 0 && digits[width - 1] == '0')
                --width;
            text += ".";
            text += core::StringView(digits, digits + width);
        }
        return text;
    }

    core::String SerializePixels(float value)
    {
        return core::FormatToString("{0}px", SerializeNumber(static_cast<double>(value)));
    }

    core::String SerializeLengthPercentage(const style::LengthPercentage& value)
    {
        if (value.unit != 1)
            return SerializePixels(value.value);
        if (value.calc)
            return SerializeCalc(value.calc->root);
        if (value.offset == 0)
            return core::FormatToString("{0}%", SerializeNumber(static_cast<double>(value.value)));
        return core::FormatToString("calc({0}% {1} {2})", SerializeNumber(static_cast<double>(value.value)),
                                    value.offset < 0 ? "-" : "+", SerializePixels(std::fabs(value.offset)));
    }

    core::String SerializeDegrees(double degrees)
    {
        return core::FormatToString("{0}deg", SerializeNumber(degrees));
    }

    core::String SerializeRgba(style::Rgba colour)
    {
        const uint32_t r = colour.r;
        const uint32_t g = colour.g;
        const uint32_t b = colour.b;
        if (colour.a == 255)
            return core::FormatToString("rgb({0}, {1}, {2})", r, g, b);
        // Three decimals, computed in single precision.
        const float thousandths = std::round(static_cast<float>(colour.a) / 255.0f * 1000.0f);
        const float alpha = thousandths / 1000.0f;
        return core::FormatToString("rgba({0}, {1}, {2}, {3})", r, g, b, SerializeNumber(static_cast<double>(alpha)));
    }

    core::String SerializeComputedColour(const style::ComputedColour& colour, const style::ComputedStyle& style)
    {
        style::Rgba resolved = colour.rgba;
        if (colour.isCurrentColor)
            resolved = style.color;
        else if (!colour.text.IsEmpty())
        {
            core::Optional<uint32_t> parsed = ParseColour(colour.text.View(), style.color.Packed());
            resolved = parsed ? style::Rgba::FromPacked(parsed.Value()) : style::Rgba::Transparent();
        }
        return SerializeRgba(resolved);
    }

    core::String CompactFourValues(core::StringView top, core::StringView right, core::StringView bottom,
                                   core::StringView left)
    {
        if (!(left == right))
            return core::FormatToString("{0} {1} {2} {3}", top, right, bottom, left);
        if (!(bottom == top))
            return core::FormatToString("{0} {1} {2}", top, right, bottom);
        if (!(right == top))
            return core::FormatToString("{0} {1}", top, right);
        return core::String(top);
    }

    core::String CompactValuePair(core::StringView first, core::StringView second)
    {
        if (first == second)
            return core::String(first);
        return core::FormatToString("{0} {1}", first, second);
    }

    core::StringView KeywordByCode(const char* const* table, uint32_t count, uint32_t code) noexcept
    {
        return code < count ? core::StringView(table[code]) : core::StringView();
    }

    core::StringView BorderStyleName(uint8_t code) noexcept
    {
        return KeywordByCode(computed_keywords::kBorderStyle, computed_keywords::kBorderStyleCount, code);
    }

    core::StringView OutlineStyleName(uint8_t code) noexcept
    {
        return KeywordByCode(computed_keywords::kOutlineStyle, computed_keywords::kOutlineStyleCount, code);
    }

    core::StringView ContentDistributionName(uint8_t code) noexcept
    {
        return KeywordByCode(computed_keywords::kContentDistribution, computed_keywords::kContentDistributionCount,
                             code);
    }

    core::StringView SelfAlignmentName(uint8_t code) noexcept
    {
        return KeywordByCode(computed_keywords::kSelfAlignment, computed_keywords::kSelfAlignmentCount, code);
    }

    core::StringView ListStyleTypeName(uint8_t code) noexcept
    {
        return KeywordByCode(computed_keywords::kListStyleType, computed_keywords::kListStyleTypeCount, code);
    }

    core::String SerializeAlignment(core::StringView keyword, uint8_t overflowPosition)
    {
        if (keyword.Length() == 0)
            return core::String();
        if (overflowPosition == 1)
            return core::FormatToString("safe {0}", keyword);
        if (overflowPosition == 2)
            return core::FormatToString("unsafe {0}", keyword);
        return core::String(keyword);
    }
}
