/*
 * Writes box-related computed properties and generated content as CSS text, using numbers from
 * layout where the box has them and the style's own values otherwise. ComputedBoxHasGeometry makes
 * that choice for margins, padding and sizes. Insets instead pick a containing rectangle by
 * position type, then resolve the given value or measure the box against it. Sides are numbered 0
 * top, 1 right, 2 bottom and 3 left throughout. Style and box are only read, so the geometry is
 * whatever layout last left there.
 */
#include "browser/css/ComputedBoxText.h"

#include "browser/css/ComputedKeywordTables.h"
#include "browser/css/ComputedValueText.h"
#include "browser/css/CssText.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/PositionedLayout.h"
#include "browser/style/BorderValues.h"
#include "browser/style/ComputedStyle.h"

#include "core/Format.h"

namespace browser::css
{
    namespace
    {
        // Indexed by the stored sizing keyword code. Entry 0 stands for no keyword, so
        // SerializeResolvedSize and SerializeFlexBasis test for a non-zero code before looking
        // here.
        constexpr const char* kComputedSizingKeywordNames[] = {"", "min-content", "max-content", "fit-content",
                                                               "stretch"};

        // The TaggedLP::kind value for auto. Several functions below compare with a plain 1 for
        // the same meaning, so a change has to reach them too.
        constexpr uint8_t kComputedTaggedAuto = 1;

        // These must match the codes stored in ComputedStyle::position; they select the containing
        // rectangle for insets and the percentage rule for margins.
        constexpr uint8_t kComputedPositionStatic = 0;
        constexpr uint8_t kComputedPositionRelative = 1;
        constexpr uint8_t kComputedPositionAbsolute = 2;
        constexpr uint8_t kComputedPositionFixed = 3;
        constexpr uint8_t kComputedPositionSticky = 4;

        // Any side above 2 reads as left, including the 4 that MatchSidePropertyName returns for
        // no match, so callers must check for that first.
        const style::TaggedLP& ComputedInsetSide(const style::ComputedStyle& style, uint32_t side) noexcept
        {
            return side == 0 ? style.top : side == 1 ? style.right : side == 2 ? style.bottom : style.left;
        }

        const style::TaggedLP& ComputedMarginSide(const style::ComputedStyle& style, uint32_t side) noexcept
        {
            return side == 0   ? style.marginTop
                   : side == 1 ? style.marginRight
                   : side == 2 ? style.marginBottom
                               : style.marginLeft;
        }

        // Padding has no auto value, so this gives a plain length or percentage and not a tagged
        // one.
        const style::LengthPercentage& ComputedPaddingSide(const style::ComputedStyle& style, uint32_t side) noexcept
        {
            return side == 0   ? style.paddingTop
                   : side == 1 ? style.paddingRight
                   : side == 2 ? style.paddingBottom
                               : style.paddingLeft;
        }

        // Text boxes never have geometry; inline boxes only once laid out.
        bool ComputedBoxHasGeometry(const layout::LayoutBox* box) noexcept
        {
            if (box == nullptr || box->kind == layout::BoxKind::Text)
                return false;
            // Only inline boxes are checked for a layout result; any other non-text box is taken
            // to have its geometry already.
            return box->kind != layout::BoxKind::Inline || box->hasLayoutResult;
        }

        // The length is read only when the kind is not auto.
        core::String ComputedTaggedOrAuto(const style::TaggedLP& value)
        {
            if (value.kind == 1)
                return core::String("auto");
            return SerializeLengthPercentage(value.value);
        }

        // Stands in for the containing block when no ancestor qualifies, with its origin at 0, 0.
        layout::LayoutRect ComputedViewportRect(float width, float height) noexcept
        {
            return layout::LayoutRect{0, 0, width, height};
        }

        // Relative positioning: the nearest ancestor that is not an inline box.
        layout::LayoutRect RelativeContainingRect(const layout::LayoutBox& box, float viewportWidth,
                                                  float viewportHeight) noexcept
        {
            // For a span inside a span inside a block, both the inner span's parent and any
            // further inline are passed over and the block's content rectangle is returned.
            for (const layout::LayoutBox* ancestor = box.parent; ancestor != nullptr; ancestor = ancestor->parent)
                if (ancestor->kind != layout::BoxKind::Inline)
                    return ancestor->content;
            return ComputedViewportRect(viewportWidth, viewportHeight);
        }

        // Sticky positioning: the nearest scroll container below the root, else as relative.
        layout::LayoutRect StickyContainingRect(const layout::LayoutBox& box, float viewportWidth,
                                                float viewportHeight) noexcept
        {
            // The test on ancestor->parent ends the walk before the root box, so a root that
            // scrolls is not picked here.
            for (const layout::LayoutBox* ancestor = box.parent; ancestor != nullptr && ancestor->parent != nullptr;
                 ancestor = ancestor->parent)
            {
                // A box without a style to query cannot be judged, so the walk goes on to its
                // parent.
                const style::ComputedStyle* style = ancestor->StyleForQueries();
                if (style == nullptr)
                    continue;
                // Overflow codes 0 and 4 do not make a scroll container. One scrolling axis is
                // enough, whichever side is being asked for.
                const bool scrollsX = style->overflowX != 0 && style->overflowX != 4;
                const bool scrollsY = style->overflowY != 0 && style->overflowY != 4;
                if (scrollsX || scrollsY)
                    return ancestor->content;
            }
            return RelativeContainingRect(box, viewportWidth, viewportHeight);
        }

        // Absolute and fixed positioning: the padding box of the containing block's box; for a
        // positioned inline, the rectangle its lines give, which layout places the box in.
        layout::LayoutRect PositionedContainingRect(const layout::LayoutBox& box, bool isAbsolute, float viewportWidth,
                                                    float viewportHeight)
        {
            for (const layout::LayoutBox* ancestor = box.parent; ancestor != nullptr; ancestor = ancestor->parent)
            {
                const style::ComputedStyle* style = ancestor->StyleForQueries();
                // For a fixed box isAbsolute is false, so positioned ancestors are passed over and
                // only one with a transform or containment can stop the walk.
                const bool positioned = isAbsolute && style != nullptr && style->position != kComputedPositionStatic;
                if (positioned || ancestor->HasTransformOrContainment())
                    return ancestor->kind == layout::BoxKind::Inline
                               ? layout::PositionedContainingBlock(box, viewportWidth, viewportHeight)
                               : ancestor->PaddingRect();
            }
            return ComputedViewportRect(viewportWidth, viewportHeight);
        }

        // The distance from the containing rectangle's edge to the box's margin edge on that side.
        float PositionedAutoInset(const layout::LayoutBox& box, const layout::LayoutRect& container, uint32_t side)
        {
            // The content rectangle is the innermost one, so padding, border and margin are added
            // outwards to reach the margin edge. With a container from 0 to 500, content from 30
            // to 130 and 20 of right padding, border and margin together, the right inset is 500 -
            // 150 = 350. A box that sticks out gives a negative inset.
            const layout::LayoutRect& c = box.content;
            switch (side)
            {
            case 0:
                return (c.y - box.padding.top - box.border.top - box.margin.top) - container.y;
            case 1:
                return (container.x + container.width) -
                       (c.x + c.width + box.padding.right + box.border.right + box.margin.right);
            case 2:
                return (container.y + container.height) -
                       (c.y + c.height + box.padding.bottom + box.border.bottom + box.margin.bottom);
            default:
                return (c.x - box.padding.left - box.border.left - box.margin.left) - container.x;
            }
        }
    }

    core::String SerializeComputedContent(const style::ComputedStyle& style)
    {
        // The none flag is tested first, so it wins even if items are stored. No content kind or
        // an empty item list both read as "normal".
        if (style.contentNone)
            return core::String("none");
        if (style.contentKind == 0 || style.content.IsEmpty())
            return core::String("normal");
        core::String text;
        for (const style::ContentItem& item : style.content)
        {
            // Testing the text rather than an index puts a space between items but not before the
            // first.
            if (!text.IsEmpty())
                text += " ";
            switch (item.kind)
            {
            case 0:
                text += SerializeString(item.text.View());
                break;
            case 1:
                core::Format(text, "attr({0})", item.text);
                break;
            case 2:
                // Counter style 1 is the default and is left out, giving "counter(n)" for a
                // counter named n; any other style is added as a second argument.
                if (item.style == 1)
                    core::Format(text, "counter({0})", item.text);
                else
                    core::Format(text, "counter({0}, {1})", item.text, ListStyleTypeName(item.style));
                break;
            case 3:
                // Unlike the counter style, the separator is a required argument of counters(), so
                // it is written in both forms.
                if (item.style == 1)
                    core::Format(text, "counters({0}, {1})", item.text, SerializeString(item.separator.View()));
                else
                    core::Format(text, "counters({0}, {1}, {2})", item.text, SerializeString(item.separator.View()),
                                 ListStyleTypeName(item.style));
                break;
            case 4:
                text += "open-quote";
                break;
            case 5:
                text += "close-quote";
                break;
            case 6:
                text += "no-open-quote";
                break;
            case 7:
                text += "no-close-quote";
                break;
            // Any kind above 7 ends here and is written as an image URL, so a new item kind needs
            // its own case above.
            default:
                core::Format(text, "url({0})", SerializeString(item.text.View()));
                break;
            }
        }
        return text;
    }

    core::String SerializeLengthPercentagePair(const style::LengthPercentage& first,
                                               const style::LengthPercentage& second)
    {
        return CompactValuePair(SerializeLengthPercentage(first), SerializeLengthPercentage(second));
    }

    // Returns the side number 0 to 3, or 4 when the name is not one of the four side properties.
    uint32_t MatchSidePropertyName(core::StringView name, core::StringView prefix, core::StringView suffix)
    {
        // The style builder matches the same names; its prefix carries the dash.
        uint8_t side = 4;
        // The caller passes the prefix without its dash, so "margin" is matched as "margin-".
        const core::String dashed = core::FormatToString("{0}-", prefix);
        return style::MatchSidePropertyName(name, dashed.View(), suffix, side) ? side : 4;
    }

    core::String SerializeResolvedMargin(const style::ComputedStyle& style, const layout::LayoutBox* box, uint32_t side)
    {
        // Kept as the style gives it, so that the cases below can choose between this value and
        // the one layout used.
        const style::TaggedLP& given = ComputedMarginSide(style, side);
        // An inline box (not an atomic inline) reports its margins as given, percentages and auto too.
        if (!ComputedBoxHasGeometry(box) || (box->kind == layout::BoxKind::Inline && !box->isReplaced))
            return ComputedTaggedOrAuto(given);
        // Pages read margins as browsers report them: a length as given and a percentage of the
        // containing block's width, never the used value that an over-constrained width moves into
        // the end margin (a library sizing a child to its container subtracts these). Only an auto
        // margin, and a percentage on a positioned box, report what layout gave the box.
        if (given.kind != kComputedTaggedAuto)
        {
            // A 10px right margin reads as 10px even if layout widened it to 300 to fill the line.
            if (!given.value.IsPercentage())
                return SerializePixels(given.value.value);
            // Percentages use the containing block's width for all four sides, top and bottom
            // included: 10% in a block 400 wide gives 40px. Absolute and fixed boxes skip the
            // walk, as does a box with no non-inline ancestor, and take the used margin below.
            if (style.position != kComputedPositionAbsolute && style.position != kComputedPositionFixed)
                for (const layout::LayoutBox* ancestor = box->parent; ancestor != nullptr; ancestor = ancestor->parent)
                    if (ancestor->kind != layout::BoxKind::Inline)
                        return SerializePixels(given.value.Resolve(ancestor->content.width));
        }
        return SerializePixels(box->margin.Side(side));
    }

    core::String SerializeResolvedPadding(const style::ComputedStyle& style, const layout::LayoutBox* box,
                                          uint32_t side)
    {
        // With geometry a percentage comes out as used pixels; without it, the percentage itself
        // is written.
        if (ComputedBoxHasGeometry(box))
            return SerializePixels(box->padding.Side(side));
        return SerializeLengthPercentage(ComputedPaddingSide(style, side));
    }

    core::String SerializeBorderWidthSide(const style::ComputedStyle& style, uint32_t side)
    {
        const float widths[4] = {style.borderTopWidth, style.borderRightWidth, style.borderBottomWidth,
                                 style.borderLeftWidth};
        const uint8_t styles[4] = {style.borderTopStyle, style.borderRightStyle, style.borderBottomStyle,
                                   style.borderLeftStyle};
        // A side above 3 is read as left, which also keeps the index inside the two arrays.
        const uint32_t index = side < 4 ? side : 3;
        // Style codes 0 and 1 mean no border takes up space, so a width of 3px with style code 1
        // is written as 0px.
        return SerializePixels(styles[index] > 1 ? widths[index] : 0.0f);
    }

    core::String SerializeSizingKeyword(uint8_t code, const style::OptionalLP& fitContent)
    {
        // Code 3 has two forms: with a stored limit it becomes a function such as
        // "fit-content(200px)", and without one the bare keyword from the table.
        if (code == 3 && fitContent.present)
            return core::FormatToString("fit-content({0})", SerializeLengthPercentage(fitContent.value));
        return core::String(KeywordByCode(kComputedSizingKeywordNames, 5, code));
    }

    core::String SerializeTextOverflowSide(const style::TextOverflowSide& side)
    {
        // Any kind other than 1 and 2 falls through to "clip".
        if (side.kind == 1)
            return core::String("ellipsis");
        if (side.kind == 2)
            return SerializeString(side.text.View());
        return core::String("clip");
    }

    core::String SerializeFlexBasis(const style::ComputedStyle& style)
    {
        // The three sources are tried in order: the content flag, a sizing keyword, then the
        // length or auto. The last is meaningful only when the first two are unset.
        if (style.flexBasisContent)
            return core::String("content");
        if (style.flexBasisKeyword != 0)
            return core::String(KeywordByCode(kComputedSizingKeywordNames, 5, style.flexBasisKeyword));
        return ComputedTaggedOrAuto(style.flexBasis);
    }

    core::String SerializeResolvedSize(const style::ComputedStyle& style, const layout::LayoutBox* box, SizeAxis axis)
    {
        const bool isWidth = axis == SizeAxis::Width;
        // Table columns and column groups report their computed size.
        if (ComputedBoxHasGeometry(box) && style.display != 15 && style.display != 16)
        {
            float size = isWidth ? box->content.width : box->content.height;
            // The box stores its content size, while box-sizing 1 counts padding and border too.
            // Content 100 wide with 10 of padding and 1 of border on each side is reported as
            // 122px.
            if (style.boxSizing == 1)
                size += isWidth ? box->padding.left + box->padding.right + box->border.left + box->border.right
                                : box->padding.top + box->padding.bottom + box->border.top + box->border.bottom;
            return SerializePixels(size);
        }
        // The keyword is stored apart from the length, so it has to be checked first or a width of
        // min-content would be written from the unrelated length field.
        const uint8_t keyword = isWidth ? style.widthKeyword : style.heightKeyword;
        if (keyword != 0)
            return SerializeSizingKeyword(keyword, isWidth ? style.widthFitContent : style.heightFitContent);
        return ComputedTaggedOrAuto(isWidth ? style.width : style.height);
    }

    // The flag decides alone; the length is ignored when the gap is normal.
    core::String SerializeGap(const style::LengthPercentage& value, bool isNormal)
    {
        if (isNormal)
            return core::String("normal");
        return SerializeLengthPercentage(value);
    }

    core::String SerializeResolvedInset(const style::ComputedStyle& style, const layout::LayoutBox* box, uint32_t side,
                                        float viewportWidth, float viewportHeight)
    {
        const style::TaggedLP& value = ComputedInsetSide(style, side);
        // Insets have no effect on a static box, and without a box there is nothing to measure, so
        // the computed value is written, percentages included.
        if (box == nullptr || style.position == kComputedPositionStatic)
            return ComputedTaggedOrAuto(value);

        layout::LayoutRect container;
        if (style.position == kComputedPositionRelative)
            container = RelativeContainingRect(*box, viewportWidth, viewportHeight);
        else if (style.position == kComputedPositionSticky)
            container = StickyContainingRect(*box, viewportWidth, viewportHeight);
        else
            container = PositionedContainingRect(*box, style.position == kComputedPositionAbsolute, viewportWidth,
                                                 viewportHeight);

        const bool vertical = side == 0 || side == 2;
        // Top and bottom percentages resolve against the height, left and right against the width:
        // top 10% in a container 300 high gives 30px.
        const float base = vertical ? container.height : container.width;
        if (value.kind != 1)
            return SerializePixels(value.value.Resolve(base));
        // An auto inset on a sticky box means it does not stick on that side, so there is no pixel
        // distance to report.
        if (style.position == kComputedPositionSticky)
            return core::String("auto");
        if (style.position == kComputedPositionRelative)
        {
            // Adding 2 modulo 4 gives the facing side: 0 pairs with 2 and 1 with 3. A relative box
            // with left 20px and right auto reports right as -20px; when both are auto, neither
            // moves the box and the result is 0px.
            const style::TaggedLP& opposite = ComputedInsetSide(style, (side + 2) % 4);
            return SerializePixels(opposite.kind != 1 ? -opposite.value.Resolve(base) : 0.0f);
        }
        // Only absolute and fixed boxes get this far, and their auto insets are measured from
        // where layout placed the box.
        return SerializePixels(PositionedAutoInset(*box, container, side));
    }

    core::Array<core::String> BuildComputedPropertyList()
    {
        core::Array<core::String> names;
        // The final size is known from the table, so one reservation up front avoids regrowth
        // while the names are copied in table order.
        names.Reserve(computed_keywords::kComputedPropertiesCount);
        for (const char* name : computed_keywords::kComputedProperties)
            names.PushBack(core::String(name));
        return names;
    }
}
