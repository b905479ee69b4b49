/*
 * Turns computed style values into CSS text, leaving out components that equal their defaults
 * where the syntax allows it. The functions share no state: most test for a none or keyword case
 * first, then assemble the text from the shared number, length, angle and colour writers. Lists
 * are built one item at a time through a joining helper that looks at whether the output is still
 * empty. The computed transform and its origin also need a reference rectangle, against which
 * percentages are resolved.
 */
#include "browser/css/ComputedCompositeText.h"

#include "browser/css/ComputedValueText.h"
#include "browser/css/CssText.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

#include "core/Format.h"

namespace browser::css
{
    namespace
    {
        // Looked up with the raw filter kind code, so the order has to follow FilterKind and the
        // count of 11 passed at the lookup has to change with the table.
        constexpr const char* kComputedFilterNames[] = {"blur",      "brightness", "contrast", "drop-shadow",
                                                        "grayscale", "hue-rotate", "invert",   "opacity",
                                                        "saturate",  "sepia",      "url"};
        // Codes 0 to 7 in order; code 8 stands for a length or percentage and is handled before
        // the lookup.
        constexpr const char* kComputedVerticalAlignNames[] = {"baseline", "top",         "bottom", "middle",
                                                               "text-top", "text-bottom", "sub",    "super"};

        // The separator goes in only when something has already been written, so callers can skip
        // items without leaving a stray separator at the front.
        void AppendComputedSeparated(core::String& out, core::StringView separator, core::StringView text)
        {
            if (!out.IsEmpty())
                out += separator;
            out += text;
        }

        // Colour, x, y and blur of a shadow or drop-shadow().
        core::String ComputedShadowCore(const style::Shadow& shadow, const style::ComputedStyle& style)
        {
            // Shared by shadow lists and drop-shadow(); spread and inset are left to the list
            // writer because drop-shadow() has neither.
            return core::FormatToString("{0} {1} {2} {3}", SerializeComputedColour(shadow.colour, style),
                                        SerializePixels(shadow.x), SerializePixels(shadow.y),
                                        SerializePixels(shadow.blur));
        }

        // The angle of a rotation about a principal axis, negated for a negative axis.
        core::String ComputedAxisAngle(double axis, double angle)
        {
            // Turning by 90deg about -z is the same as turning by -90deg about z. Only the sign of
            // the axis counts, so an axis of -2 with angle 90 gives -90deg. Callers pass a
            // component that is not 0.
            return SerializeDegrees(axis < 0 ? -angle : angle);
        }
    }

    core::String SerializeMatrix(const Matrix3D& matrix)
    {
        const double* m = matrix.m;
        // The values are stored column by column, so the 2D part sits at 0, 1, 4 and 5 and the
        // translation at 12 and 13. A move by 10 and 20 pixels gives matrix(1, 0, 0, 1, 10, 20).
        if (Matrix3D::Is2D(matrix))
            return core::FormatToString("matrix({0}, {1}, {2}, {3}, {4}, {5})", SerializeNumber(m[0]),
                                        SerializeNumber(m[1]), SerializeNumber(m[4]), SerializeNumber(m[5]),
                                        SerializeNumber(m[12]), SerializeNumber(m[13]));
        core::String text("matrix3d(");
        for (int i = 0; i < 16; ++i)
        {
            if (i != 0)
                text += ", ";
            text += SerializeNumber(m[i]);
        }
        text += ")";
        return text;
    }

    core::String SerializeComputedTransform(const style::ComputedStyle& style, const layout::LayoutBox* box)
    {
        if (style.transform.IsEmpty())
            return core::String("none");
        // Without a box the rectangle keeps its zero size, so percentage translations contribute
        // nothing to the matrix while lengths still do.
        layout::LayoutRect reference;
        if (box != nullptr)
            reference = layout::TransformReferenceBox(*box);
        return SerializeMatrix(ComputeTransformMatrix(style.transform, reference.width, reference.height));
    }

    core::String SerializeTransformOrigin(const style::LengthPercentage& x, const style::LengthPercentage& y, float z,
                                          const layout::LayoutRect& reference)
    {
        core::String text = core::FormatToString("{0} {1}", SerializePixels(x.Resolve(reference.width)),
                                                 SerializePixels(y.Resolve(reference.height)));
        if (z != 0)
        {
            text += " ";
            text += SerializePixels(z);
        }
        return text;
    }

    core::String SerializeTranslate(const TranslateValue& value)
    {
        if (value.none)
            return core::String("none");
        core::String x = SerializeLengthPercentage(value.x);
        core::String y = SerializeLengthPercentage(value.y);
        if (value.z != 0)
            return core::FormatToString("{0} {1} {2}", x, y, SerializePixels(value.z));
        // A zero y is dropped only when it is a plain length: 10px with y 0px gives "10px", but
        // with y 0% it gives "10px 0%". A z other than 0 has already returned above, since y must
        // then be written to keep z in third place.
        if (value.y.IsPercentage() || value.y.value != 0)
            return core::FormatToString("{0} {1}", x, y);
        return x;
    }

    core::String SerializeRotate(const RotateValue& value)
    {
        if (value.none)
            return core::String("none");
        const double x = value.axisX;
        const double y = value.axisY;
        const double z = value.axisZ;
        // The z axis is the default of rotate, so its angle stands alone without an axis name. The
        // test that z is not 0 sends an all-zero axis to the general form at the end.
        if (x == 0 && y == 0 && z != 0)
            return ComputedAxisAngle(z, value.angle);
        if (y == 0 && z == 0 && x != 0)
            return core::FormatToString("x {0}", ComputedAxisAngle(x, value.angle));
        if (x == 0 && z == 0 && y != 0)
            return core::FormatToString("y {0}", ComputedAxisAngle(y, value.angle));
        // Skew axes, and the all-zero one, keep their components as stored, so the angle is
        // written without a sign change.
        return core::FormatToString("{0} {1} {2} {3}", SerializeNumber(x), SerializeNumber(y), SerializeNumber(z),
                                    SerializeDegrees(value.angle));
    }

    core::String SerializeScale(const ScaleValue& value)
    {
        if (value.none)
            return core::String("none");
        // A z scale other than 1 forces all three numbers, even when x and y are equal: 2, 2, 3
        // gives "2 2 3", while 2, 2, 1 gives "2".
        if (value.sz != 1)
            return core::FormatToString("{0} {1} {2}", SerializeNumber(value.sx), SerializeNumber(value.sy),
                                        SerializeNumber(value.sz));
        if (!(value.sx == value.sy))
            return core::FormatToString("{0} {1}", SerializeNumber(value.sx), SerializeNumber(value.sy));
        return SerializeNumber(value.sx);
    }

    core::String SerializeShadowList(const core::Array<style::Shadow>& shadows, const style::ComputedStyle& style,
                                     bool writeSpread)
    {
        if (shadows.IsEmpty())
            return core::String("none");
        core::String text;
        for (const style::Shadow& shadow : shadows)
        {
            // Each shadow is completed in its own string first, so the comma separates whole
            // shadows and not their parts. With spread and inset, one reads as colour, 1px 2px 3px
            // 4px, inset.
            core::String one = ComputedShadowCore(shadow, style);
            if (writeSpread)
                core::Format(one, " {0}", SerializePixels(shadow.spread));
            if (shadow.inset)
                one += " inset";
            AppendComputedSeparated(text, ", ", one);
        }
        return text;
    }

    core::String SerializeFilterList(const core::Array<style::FilterFunction>& filters,
                                     const style::ComputedStyle& style)
    {
        if (filters.IsEmpty())
            return core::String("none");
        core::String text;
        for (const style::FilterFunction& filter : filters)
        {
            core::String argument;
            // The kind decides the unit of the argument: px for blur, deg for hue-rotate, a quoted
            // string for url. The remaining functions, such as opacity or sepia, take a bare
            // number.
            switch (static_cast<style::FilterKind>(filter.kind))
            {
            case style::FilterKind::Blur:
                argument = SerializePixels(filter.amount);
                break;
            case style::FilterKind::DropShadow:
                argument = ComputedShadowCore(filter.shadow, style);
                break;
            case style::FilterKind::HueRotate:
                argument = SerializeDegrees(filter.amount);
                break;
            case style::FilterKind::Url:
                argument = SerializeString(filter.url.View());
                break;
            default:
                argument = SerializeNumber(filter.amount);
                break;
            }
            core::StringView name = KeywordByCode(kComputedFilterNames, 11, filter.kind);
            // Filter functions are separated by spaces, unlike the comma-separated shadows.
            AppendComputedSeparated(text, " ", core::FormatToString("{0}({1})", name, argument));
        }
        return text;
    }

    core::String SerializeCounterList(const core::Array<style::CounterEntry>& entries)
    {
        core::String text;
        for (const style::CounterEntry& entry : entries)
        {
            if (entry.valueImplicit)
                continue;
            core::String one = entry.reversed ? core::FormatToString("reversed({0}) {1}", entry.name, entry.value)
                                              : core::FormatToString("{0} {1}", entry.name, entry.value);
            AppendComputedSeparated(text, " ", one);
        }
        // Tests the text and not the entries, because a list whose entries were all skipped must
        // also read "none".
        if (text.IsEmpty())
            return core::String("none");
        return text;
    }

    core::String SerializeTextDecorationLine(uint32_t lines)
    {
        if (lines == 0)
            return core::String("none");
        static constexpr const char* kLineNames[] = {"underline", "overline", "line-through", "blink"};
        core::String text;
        // Bit n selects name n, so the output order is fixed whatever order the author wrote: 5
        // has bits 0 and 2 set and gives "underline line-through".
        for (uint32_t bit = 0; bit < 4; ++bit)
            if ((lines & (1u << bit)) != 0)
                AppendComputedSeparated(text, " ", kLineNames[bit]);
        return text;
    }

    core::String SerializeDecorationLength(const style::TaggedLP& value)
    {
        if (value.kind == 0)
            return core::String("auto");
        if (value.kind == 1)
            return core::String("from-font");
        return SerializeLengthPercentage(value.value);
    }

    core::String SerializeVerticalAlign(const style::TaggedLP& value)
    {
        // Must come before the table lookup, which has no entry for code 8.
        if (value.kind == 8)
            return SerializeLengthPercentage(value.value);
        return core::String(KeywordByCode(kComputedVerticalAlignNames, 8, value.kind));
    }

    core::String SerializeListStyleType(const style::ComputedStyle& style)
    {
        // Code 16 marks a style given as a string, which is written quoted; other codes are
        // written by name.
        if (style.listStyleType == 16)
            return SerializeString(style.listStyleTypeString.View());
        return core::String(ListStyleTypeName(style.listStyleType));
    }
}
