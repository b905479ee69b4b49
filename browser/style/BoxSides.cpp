/*
 * Connects shorthand values such as a margin or border width to the individual fields of a
 * computed style. A group function first collects pointers to the fields; the parse functions then
 * turn each token into a value and store the results through those pointers. The field type of the
 * group selects both the parse overload and the grammar used for one component. Border colours
 * arrive already parsed and go straight to the spreading step.
 */
#include "browser/style/BoxSides.h"

#include "browser/style/ComputedStyle.h"

namespace browser::style
{
    namespace
    {
        template <typename T>
        SideFields<T> MakeSideFields(T& top, T& right, T& bottom, T& left) noexcept
        {
            // These positions must match the columns of kSpread in AssignBoxSides and the indices
            // BoxSide takes.
            SideFields<T> fields;
            fields.side[0] = &top;
            fields.side[1] = &right;
            fields.side[2] = &bottom;
            fields.side[3] = &left;
            return fields;
        }

        bool ParseSideComponent(const css::Token& token, const FontContext& font, TaggedLP& out)
        {
            return ParseLengthPercentageOrAuto(token, font, out);
        }

        bool ParseSideComponent(const css::Token& token, const FontContext& font, LengthPercentage& out)
        {
            if (!ParseLengthPercentage(token, font, out))
                return false;
            // The sign is read from the token, so -5px is refused whatever its unit; by then out
            // may already be written, which is harmless because it is the caller's local array.
            return !(token.number < 0);
        }

        bool ParseSideComponent(const css::Token& token, const FontContext& font, float& out)
        {
            return ParseLineWidth(token, font, out);
        }

        // The font context is unused, but keeping the parameter lets ParseSidesInto call every
        // overload alike.
        bool ParseSideComponent(const css::Token& token, const FontContext&, uint8_t& out)
        {
            return ParseLineStyle(token, out);
        }

        template <typename T>
        bool ParseSidesInto(const css::TokenVector& tokens, const FontContext& font, const SideFields<T>& out)
        {
            uint64_t count = tokens.Count();
            // This also bounds the writes to given, which has room for four.
            if (count < 1 || count > 4)
                return false;
            // Components collect here first, so a failure on the third leaves the style's fields
            // as they were.
            T given[4] = {};
            for (uint64_t i = 0; i < count; ++i)
                if (!ParseSideComponent(tokens[i], font, given[i]))
                    return false;
            // With "1px 2px 3px" the count is 3 and the row {0, 1, 2, 1} gives top 1px, right 2px,
            // bottom 3px, left 2px.
            AssignBoxSides(static_cast<uint32_t>(count), given, out);
            return true;
        }
    }

    // The pointers lead into s itself, so the result must not outlive it.
    SideFields<TaggedLP> MarginSides(ComputedStyle& s) noexcept
    {
        return MakeSideFields(s.marginTop, s.marginRight, s.marginBottom, s.marginLeft);
    }

    SideFields<TaggedLP> InsetSides(ComputedStyle& s) noexcept
    {
        return MakeSideFields(s.top, s.right, s.bottom, s.left);
    }

    SideFields<LengthPercentage> PaddingSides(ComputedStyle& s) noexcept
    {
        return MakeSideFields(s.paddingTop, s.paddingRight, s.paddingBottom, s.paddingLeft);
    }

    SideFields<float> BorderWidthSides(ComputedStyle& s) noexcept
    {
        return MakeSideFields(s.borderTopWidth, s.borderRightWidth, s.borderBottomWidth, s.borderLeftWidth);
    }

    SideFields<uint8_t> BorderStyleSides(ComputedStyle& s) noexcept
    {
        return MakeSideFields(s.borderTopStyle, s.borderRightStyle, s.borderBottomStyle, s.borderLeftStyle);
    }

    SideFields<ComputedColour> BorderColourSides(ComputedStyle& s) noexcept
    {
        return MakeSideFields(s.borderTopColor, s.borderRightColor, s.borderBottomColor, s.borderLeftColor);
    }

    // given must hold at least count colours; a count outside 1 to 4 changes nothing.
    void AssignBorderColorSides(uint32_t count, const ComputedColour* given, const SideFields<ComputedColour>& out)
    {
        AssignBoxSides(count, given, out);
    }

    bool ParseBoxSides(const css::TokenVector& tokens, const FontContext& font, const SideFields<TaggedLP>& out)
    {
        return ParseSidesInto(tokens, font, out);
    }

    bool ParseBoxSides(const css::TokenVector& tokens, const FontContext& font, const SideFields<LengthPercentage>& out)
    {
        return ParseSidesInto(tokens, font, out);
    }

    bool ParseBoxSides(const css::TokenVector& tokens, const FontContext& font, const SideFields<float>& out)
    {
        return ParseSidesInto(tokens, font, out);
    }

    bool ParseBoxSides(const css::TokenVector& tokens, const FontContext& font, const SideFields<uint8_t>& out)
    {
        return ParseSidesInto(tokens, font, out);
    }
}
