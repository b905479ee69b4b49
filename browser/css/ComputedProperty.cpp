/*
 * Turns one property name, together with an element's computed style and its layout box if it has
 * one, into the text of the computed value. SerializeComputedProperty handles custom properties
 * and display first, renames flow-relative names to physical ones, then looks the name up in a
 * sorted index of small rule functions; a name without a rule is tried as a shorthand and rebuilt
 * from its longhands. Rules take their input from a ComputedQuery and may ask for other properties
 * through ByName, which enters the same path again. The rule index and the property list are built
 * on first use and only read afterwards.
 */
#include "browser/css/ComputedProperty.h"

#include "browser/css/ComputedBackgroundText.h"
#include "browser/css/ComputedBoxText.h"
#include "browser/css/ComputedCompositeText.h"
#include "browser/css/ComputedGridText.h"
#include "browser/css/ComputedKeywordTables.h"
#include "browser/css/ComputedValueText.h"
#include "browser/css/CssText.h"
#include "browser/css/Declaration.h"
#include "browser/css/Shorthands.h"
#include "browser/css/StyleSheet.h"
#include "browser/css/TokenSerialize.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

#include "core/Format.h"

#include <algorithm>
#include <cmath>

namespace browser::css
{
    namespace
    {
        namespace computed_kw = computed_keywords;

        // Input of one lookup, passed by const reference to the rule that was found. It owns
        // nothing: style and box must outlive the call, which holds because
        // SerializeComputedProperty builds the query on its own stack and drops it on return.
        struct ComputedQuery
        {
            const style::ComputedStyle& style;
            // Null when the element has no box. Rules that read it must test for that and fall
            // back to a text that the style alone can give.
            const layout::LayoutBox* box;
            ViewportSize viewport;

            // Another property of the same element, by name.
            core::String ByName(core::StringView name) const
            {
                // Goes through the public entry point, so flow-relative names and table shorthands
                // work here as well. A rule must ask for other, narrower properties and not for
                // its own name, or the recursion would not end.
                return SerializeComputedProperty(style, box, name, viewport);
            }
        };

        using ComputedRule = core::String (*)(const ComputedQuery& q);

        // One line of the rule table. The rule is a plain function pointer, so the lambdas in the
        // table must not capture; all they need has to come from the query.
        struct ComputedRuleRow
        {
            // Points at a string literal and is therefore valid for the whole run; rows can be
            // copied into the index without copying text.
            const char* name;
            ComputedRule rule;
        };

        // The table is taken by reference to array so that its length N is deduced and handed on
        // with the code. A caller cannot pass a count that disagrees with the table, but a table
        // that has decayed to a pointer will not compile here.
        template <uint32_t N> core::String ComputedKeywordText(const char* const (&table)[N], uint32_t code)
        {
            return core::String(KeywordByCode(table, N, code));
        }

        core::String ComputedNumberText(double value)
        {
            return SerializeNumber(value);
        }

        // Whole-number counterpart of ComputedNumberText, used for z-index, order, font weight and
        // similar fields; they are widened to 64 bits, so one formatter serves them all.
        core::String ComputedDecimalText(int64_t value)
        {
            return core::FormatToString("{0}", value);
        }

        // Display is kept as a code plus flags, and one code can stand for several keywords. Codes
        // 1, 2, 5 and 6 are settled by their flags here, and the other codes are read from the
        // keyword table.
        core::String ComputedDisplayText(const style::ComputedStyle& s)
        {
            switch (s.display)
            {
            case 1:
                // The list-item flag is tested first, so a list item that also has the flow-root
                // flag prints as "list-item".
                return core::String(s.displayListItem ? "list-item" : s.displayFlowRoot ? "flow-root" : "block");
            case 2:
                return core::String(s.displayListItem ? "inline list-item" : "inline");
            case 5:
                // The legacy flag does not change the display code, so layout can treat the box as
                // flex while the text still gives the old keyword that was specified.
                return core::String(s.displayLegacyBox ? "-webkit-box" : "flex");
            case 6:
                return core::String(s.displayLegacyBox ? "-webkit-inline-box" : "inline-flex");
            default:
                // The bound is checked before the table is read; a code at or past kDisplayCount
                // ends as "inline".
                if (s.display < computed_kw::kDisplayCount)
                    return ComputedKeywordText(computed_kw::kDisplay, s.display);
                return core::String("inline");
            }
        }

        // Builds the four longhand names around the side word and asks for each one. Prefix
        // "border" with suffix "-width" gives "border-top-width" and so on; prefix "margin" with
        // an empty suffix gives "margin-top". The sides thus carry the same resolved values as the
        // longhands do.
        core::String ComputedFourSides(const ComputedQuery& q, core::StringView prefix, core::StringView suffix)
        {
            core::String sides[4];
            // The order top, right, bottom, left is the one CSS uses for four-value shorthands,
            // and CompactFourValues is handed the sides in that order.
            static constexpr const char* kSideWords[] = {"top", "right", "bottom", "left"};
            for (uint32_t i = 0; i < 4; ++i)
                sides[i] = q.ByName(core::FormatToString("{0}-{1}{2}", prefix, kSideWords[i], suffix));
            // The texts, not the numbers, are what gets combined, so two sides count as equal when
            // they print alike.
            return CompactFourValues(sides[0], sides[1], sides[2], sides[3]);
        }

        // min-width and min-height: auto stays auto only for flex and grid items (or with a ratio).
        core::String ComputedMinSize(const ComputedQuery& q, bool isWidth)
        {
            const style::ComputedStyle& s = q.style;
            if (isWidth ? s.minWidthAuto : s.minHeightAuto)
            {
                // Whether auto survives depends on the parent's layout, so without a box the
                // answer drops to "0px".
                if (q.box != nullptr)
                {
                    // A preferred ratio keeps auto whatever the parent is, so this test comes
                    // before the parent is looked at.
                    if (s.aspectRatioHasRatio)
                        return core::String("auto");
                    // The box may be a root without a parent, and the parent may have no style to
                    // offer; both cases leave parentStyle null and count as not being inside flex
                    // or grid.
                    const style::ComputedStyle* parentStyle =
                        q.box->parent != nullptr ? q.box->parent->StyleForQueries() : nullptr;
                    // Relies on the flex and grid containers holding the adjacent display codes 5
                    // to 8. Renumbering the display codes would break this range without a compile
                    // error.
                    const bool inFlexOrGrid =
                        parentStyle != nullptr && parentStyle->display >= 5 && parentStyle->display <= 8;
                    // Out-of-flow boxes are not flex or grid items, so their auto becomes "0px".
                    // Floating boxes are let through again, because float has no effect on a child
                    // of a flex or grid container and it remains an item there.
                    if ((!q.box->IsOutOfFlow() || q.box->IsFloating()) && inFlexOrGrid)
                        return core::String("auto");
                }
                return core::String("0px");
            }
            // A nonzero keyword takes precedence over the stored length, so minWidth or minHeight
            // is read only when neither auto nor a keyword is set. The fit-content argument goes
            // along because that keyword can carry a limit of its own.
            const uint8_t keyword = isWidth ? s.minWidthKeyword : s.minHeightKeyword;
            if (keyword != 0)
                return SerializeSizingKeyword(keyword, isWidth ? s.minWidthFitContent : s.minHeightFitContent);
            return SerializeLengthPercentage(isWidth ? s.minWidth : s.minHeight);
        }

        // Three forms are tried in order: sizing keyword, present length, and "none" when there is
        // no limit. The box is not used, which is why max-width and max-height are absent from
        // NeedsLayoutForComputedValue.
        core::String ComputedMaxSize(const ComputedQuery& q, bool isWidth)
        {
            const style::ComputedStyle& s = q.style;
            const uint8_t keyword = isWidth ? s.maxWidthKeyword : s.maxHeightKeyword;
            if (keyword != 0)
                return SerializeSizingKeyword(keyword, isWidth ? s.maxWidthFitContent : s.maxHeightFitContent);
            const style::OptionalLP& value = isWidth ? s.maxWidth : s.maxHeight;
            // The present flag tells "no maximum" from a maximum of zero, so max-width: 0 still
            // prints as a length.
            if (value.present)
                return SerializeLengthPercentage(value.value);
            return core::String("none");
        }

        // Shared by border-image-source and list-style-image. An empty URL stands for the absence
        // of an image and gives "none".
        core::String ComputedUrlOrNone(const core::String& url)
        {
            if (url.IsEmpty())
                return core::String("none");
            // SerializeString does the quoting and escaping, so a quote or bracket within the URL
            // cannot end the url() text early.
            return core::FormatToString("url({0})", SerializeString(url.View()));
        }

        // A side is a tagged value: kind 1 is a bare multiplier, kind 2 is auto, and other kinds
        // are read as a length or percentage. Only the field that belongs to the kind is read.
        core::String ComputedBorderImageSideText(const style::BorderImageSide& side)
        {
            if (side.kind == 1)
                return ComputedNumberText(side.number);
            if (side.kind == 2)
                return core::String("auto");
            return SerializeLengthPercentage(side.length);
        }

        // Takes a reference to exactly four sides, in the order top, right, bottom, left, so width
        // and outset share it and a shorter array does not compile.
        core::String ComputedBorderImageSidesText(const style::BorderImageSide (&sides)[4])
        {
            return CompactFourValues(ComputedBorderImageSideText(sides[0]), ComputedBorderImageSideText(sides[1]),
                                     ComputedBorderImageSideText(sides[2]), ComputedBorderImageSideText(sides[3]));
        }

        core::String ComputedBorderImageSliceText(const style::BorderImage& image)
        {
            core::String slices[4];
            // Slices are either percentages or plain numbers without a unit. Unit 1 goes through
            // the length-percentage text; other slices print just their number, so 30 comes out as
            // "30" and not "30px".
            for (uint32_t i = 0; i < 4; ++i)
                slices[i] = image.slice[i].unit == 1 ? SerializeLengthPercentage(image.slice[i])
                                                     : ComputedNumberText(image.slice[i].value);
            core::String text = CompactFourValues(slices[0], slices[1], slices[2], slices[3]);
            // The fill keyword follows the compacted numbers. Four slices of 30 with fill set give
            // "30 fill" once equal sides are merged.
            if (image.sliceFill)
                text += " fill";
            return text;
        }

        // The side index runs 0 top, 1 right, 2 bottom, 3 left, and both local arrays follow it.
        // It must stay below 4, since it is used as an index without a check.
        core::String ComputedBorderSideText(const ComputedQuery& q, uint32_t side)
        {
            const style::ComputedStyle& s = q.style;
            const uint8_t styles[4] = {s.borderTopStyle, s.borderRightStyle, s.borderBottomStyle, s.borderLeftStyle};
            const style::ComputedColour* colours[4] = {&s.borderTopColor, &s.borderRightColor, &s.borderBottomColor,
                                                       &s.borderLeftColor};
            // The parts come as width, style, colour for each side. The border rule compares these
            // texts as they are, so the order must be the same for all four sides.
            return core::FormatToString("{0} {1} {2}", SerializeBorderWidthSide(s, side), BorderStyleName(styles[side]),
                                        SerializeComputedColour(*colours[side], s));
        }

        // border-block and border-inline: both ends equal, else nothing.
        core::String ComputedBorderAxisText(const ComputedQuery& q, core::StringView axis)
        {
            // "border-block" becomes "border-block-start", which the flow-relative mapping turns
            // into "border-top" before a rule is found. For "border-inline" the physical side
            // depends on the direction, yet the result is the same either way because both ends
            // have to match.
            core::String start = q.ByName(core::FormatToString("{0}-start", axis));
            core::String end = q.ByName(core::FormatToString("{0}-end", axis));
            if (start == end)
                return start;
            // One shorthand text cannot describe two different ends, so unequal ends give the
            // empty text. A block start of 1px and a block end of 2px is such a case.
            return core::String();
        }

        // Widths from 1 upward are cut to whole pixels, so 2.7 gives 2. Widths below 1 keep their
        // value, because flooring 0.5 to 0 would make a thin outline read as absent.
        core::String ComputedOutlineWidthText(float width)
        {
            return SerializePixels(width >= 1 ? std::floor(width) : width);
        }

        // The background colour is held in three separate style fields. They are gathered into one
        // ComputedColour so that current colour and kept source text go through the same
        // serializer as the other colours.
        core::String ComputedBackgroundColourText(const style::ComputedStyle& s)
        {
            style::ComputedColour colour;
            colour.rgba = s.backgroundColor;
            colour.isCurrentColor = s.backgroundColorIsCurrentColor;
            colour.text = s.backgroundColorText;
            return SerializeComputedColour(colour, s);
        }

        core::String ComputedBlendModesText(const style::ComputedStyle& s)
        {
            // An empty list means that no blend mode was set and reads as the initial value;
            // without this test the text would be empty, which elsewhere stands for "no value".
            if (s.backgroundBlendMode.IsEmpty())
                return core::String("normal");
            core::String text;
            for (uint64_t i = 0; i < s.backgroundBlendMode.Count(); ++i)
            {
                if (i != 0)
                    text += ", ";
                text += KeywordByCode(computed_kw::kMixBlendMode, computed_kw::kMixBlendModeCount,
                                      s.backgroundBlendMode[i]);
            }
            return text;
        }

        // Gathers line, thickness, style and colour, then drops those equal to their initial
        // value. An underline with nothing else set gives "underline"; no line with a wavy style
        // gives "wavy".
        core::String ComputedTextDecorationText(const ComputedQuery& q)
        {
            const style::ComputedStyle& s = q.style;
            // Current colour is turned into its keyword here and not resolved to a colour value,
            // so that it can match the default in the fourth slot and be left out.
            core::String parts[4] = {SerializeTextDecorationLine(s.textDecorationLine),
                                     q.ByName("text-decoration-thickness"), q.ByName("text-decoration-style"),
                                     s.textDecorationColor.isCurrentColor
                                         ? core::String("currentcolor")
                                         : SerializeComputedColour(s.textDecorationColor, s)};
            // Must stay in the same order as parts, since entries are compared by position.
            static constexpr const char* kDefaults[] = {"none", "auto", "solid", "currentcolor"};
            core::String text;
            for (uint32_t i = 0; i < 4; ++i)
            {
                if (parts[i].View() == core::StringView(kDefaults[i]))
                    continue;
                // The separator depends on whether something was written already, not on the
                // index, because leading parts may have been skipped.
                if (!text.IsEmpty())
                    text += " ";
                text += parts[i];
            }
            // With all four parts at their defaults nothing was added, and the shorthand then
            // reads "none".
            if (text.IsEmpty())
                return core::String("none");
            return text;
        }

        // The bits are, from the lowest: size, inline-size, layout, style, paint. The combined
        // keywords are tested before the single bits, so a set that has a short name is printed by
        // that name.
        core::String ComputedContainText(uint8_t contain)
        {
            if (contain == 0)
                return core::String("none");
            // 29 is 1 + 4 + 8 + 16, that is size, layout, style and paint together.
            if (contain == 29)
                return core::String("strict");
            // 28 is 4 + 8 + 16, the strict set without size.
            if (contain == 28)
                return core::String("content");
            static constexpr const char* kContainWords[] = {"size", "inline-size", "layout", "style", "paint"};
            core::String text;
            // Walks the bits upward, so the words come out in the order of the table however they
            // were specified. A value of 18 is 2 + 16 and gives "inline-size paint".
            for (uint32_t bit = 0; bit < 5; ++bit)
                if ((contain & (1u << bit)) != 0)
                {
                    if (!text.IsEmpty())
                        text += " ";
                    text += kContainWords[bit];
                }
            return text;
        }

        // Bits 1 and 2 are left and right, 4 and 8 are up and down, and 16 is pinch zoom. The
        // three values with a keyword of their own are tested first, and the rest are spelled out
        // word by word.
        core::String ComputedTouchActionText(uint8_t bits)
        {
            if (bits == 63)
                return core::String("auto");
            if (bits == 0)
                return core::String("none");
            // 31 sets all the panning bits and pinch zoom, 1 + 2 + 4 + 8 + 16. It has to be tested
            // here, or it would print as "pan-x pan-y pinch-zoom".
            if (bits == 31)
                return core::String("manipulation");
            core::String text;
            auto add = [&text](const char* word) {
                if (!text.IsEmpty())
                    text += " ";
                text += word;
            };
            // Both directions of an axis merge into the axis keyword, so the pair is tested before
            // its single bits. For 19, which is 1 + 2 + 16, the result is "pan-x pinch-zoom"; for
            // 6, which is 2 + 4, it is "pan-right pan-up".
            if ((bits & 3) == 3)
                add("pan-x");
            else if (bits & 1)
                add("pan-left");
            else if (bits & 2)
                add("pan-right");
            if ((bits & 12) == 12)
                add("pan-y");
            else if (bits & 4)
                add("pan-up");
            else if (bits & 8)
                add("pan-down");
            if (bits & 16)
                add("pinch-zoom");
            return text;
        }

        core::String ComputedContainerNameText(const core::Array<core::String>& names)
        {
            if (names.IsEmpty())
                return core::String("none");
            core::String text;
            for (uint64_t i = 0; i < names.Count(); ++i)
            {
                if (i != 0)
                    text += " ";
                // Names are author-chosen identifiers, so they are escaped on the way out; a name
                // with special characters would otherwise not read back as one identifier.
                AppendSerializedIdentifier(text, names[i].View());
            }
            return text;
        }

        // Three results are possible: "auto" without a ratio, "16 / 9" for a plain ratio, and
        // "auto 16 / 9" when both were given.
        core::String ComputedAspectRatioText(const style::ComputedStyle& s)
        {
            // Width and height are meaningful only when this flag is set, so it is tested before
            // they are read.
            if (!s.aspectRatioHasRatio)
                return core::String("auto");
            core::String ratio = core::FormatToString("{0} / {1}", ComputedNumberText(s.aspectRatioWidth),
                                                      ComputedNumberText(s.aspectRatioHeight));
            if (s.aspectRatioAuto)
                return core::FormatToString("auto {0}", ratio);
            return ratio;
        }

        // Codes 2 to 5 have their own keywords; the remaining codes, zero included, read as
        // "stretch".
        core::String ComputedWebkitBoxAlignText(uint8_t code)
        {
            switch (code)
            {
            case 2:
                return core::String("start");
            case 3:
                return core::String("end");
            case 4:
                return core::String("center");
            case 5:
                return core::String("baseline");
            default:
                return core::String("stretch");
            }
        }

        // Gives the used track sizes when the box has a grid layout result and the computed track
        // list otherwise. The same style can therefore yield different texts before and after
        // layout, which is why both properties are listed in NeedsLayoutForComputedValue.
        core::String ComputedGridTrackListText(const ComputedQuery& q, bool columns)
        {
            const style::GridTemplate& value = columns ? q.style.gridTemplateColumns : q.style.gridTemplateRows;
            // A box alone is not enough: a box that was not laid out as a grid has no result, and
            // its template is printed as computed.
            if (q.box != nullptr && q.box->gridResult)
            {
                const layout::GridAxisResult& axis = columns ? q.box->gridResult->columns : q.box->gridResult->rows;
                if (axis.isSubgrid)
                    return SerializeResolvedSubgrid(value, axis.trackSizes.Count() + 1);
                // The leading implicit count tells the serializer how many tracks lie before the
                // explicit grid, so that line names are attached to the right tracks. The repeat
                // count says how often an automatic repeat() was expanded.
                return SerializeResolvedTrackList(value, axis.trackSizes, axis.leadingImplicitTracks,
                                                  axis.autoRepeatCount);
            }
            return SerializeTrackList(value);
        }

        // Row is the default direction and is left out next to dense, so a dense row flow gives
        // "dense", while the column flow keeps its word and gives "column dense".
        core::String ComputedGridAutoFlowText(const style::ComputedStyle& s)
        {
            if (s.gridAutoFlow == 1)
                return core::String(s.gridAutoFlowDense ? "column dense" : "column");
            return core::String(s.gridAutoFlowDense ? "dense" : "row");
        }

        // Supplies the rectangle against which transform-origin and perspective-origin are
        // resolved. Without a box a value-initialised rectangle is passed, so the serializer still
        // gets an argument and does not need to know about boxes.
        layout::LayoutRect ComputedReferenceBox(const ComputedQuery& q)
        {
            return q.box != nullptr ? layout::TransformReferenceBox(*q.box) : layout::LayoutRect{};
        }

        // Copies both lines into one array because SerializeGridPlacement reads its lines
        // consecutively. The start has to come first, since a later line may be left out only with
        // regard to an earlier one.
        core::String ComputedPairOfLines(const style::GridLine& start, const style::GridLine& end)
        {
            const style::GridLine lines[2] = {start, end};
            return SerializeGridPlacement(lines, 2);
        }

        // The per-property rules, one row per name.
        const ComputedRuleRow kComputedRuleRows[] = {
            // Display, box and positioning.
            {"position", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kPosition, q.style.position); }},
            {"float", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kFloat, q.style.cssFloat); }},
            {"css-float", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kFloat, q.style.cssFloat); }},
            {"clear", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kClear, q.style.clear); }},
            {"box-sizing",
             [](const ComputedQuery& q) { return core::String(q.style.boxSizing == 1 ? "border-box" : "content-box"); }},
            {"visibility", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kVisibility, q.style.visibility); }},
            {"overflow-x", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kOverflow, q.style.overflowX); }},
            {"overflow-y", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kOverflow, q.style.overflowY); }},
            {"overflow",
             [](const ComputedQuery& q) {
                 // The horizontal value goes first, as in the two-value form of the shorthand.
                 return CompactValuePair(KeywordByCode(computed_kw::kOverflow, computed_kw::kOverflowCount, q.style.overflowX),
                                         KeywordByCode(computed_kw::kOverflow, computed_kw::kOverflowCount, q.style.overflowY));
             }},
            {"overlay", [](const ComputedQuery& q) { return core::String(q.style.overlay == 0 ? "none" : "auto"); }},
            {"z-index",
             [](const ComputedQuery& q) {
                 // A separate flag marks auto, so an explicit z-index of 0 prints as "0" and is
                 // not taken for auto.
                 return q.style.zIndexSet ? ComputedDecimalText(q.style.zIndex) : core::String("auto");
             }},
            {"order", [](const ComputedQuery& q) { return ComputedDecimalText(q.style.order); }},
            {"isolation", [](const ComputedQuery& q) { return core::String(q.style.isolation == 0 ? "auto" : "isolate"); }},
            {"opacity", [](const ComputedQuery& q) { return ComputedNumberText(q.style.opacity); }},
            {"aspect-ratio", [](const ComputedQuery& q) { return ComputedAspectRatioText(q.style); }},
            {"contain", [](const ComputedQuery& q) { return ComputedContainText(q.style.contain); }},
            {"container-type",
             [](const ComputedQuery& q) {
                 return core::String(q.style.containerType == 1   ? "size"
                                     : q.style.containerType == 2 ? "inline-size"
                                                                  : "normal");
             }},
            {"container-name", [](const ComputedQuery& q) { return ComputedContainerNameText(q.style.containerName); }},
            {"appearance", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kAppearance, q.style.appearance); }},
            {"pointer-events",
             [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kPointerEvents, q.style.pointerEvents); }},
            {"touch-action", [](const ComputedQuery& q) { return ComputedTouchActionText(q.style.touchAction); }},
            {"cursor", [](const ComputedQuery& q) { return q.style.cursor; }},

            // Sizes, margins, paddings and insets.
            {"width", [](const ComputedQuery& q) { return SerializeResolvedSize(q.style, q.box, SizeAxis::Width); }},
            {"height", [](const ComputedQuery& q) { return SerializeResolvedSize(q.style, q.box, SizeAxis::Height); }},
            {"min-width", [](const ComputedQuery& q) { return ComputedMinSize(q, true); }},
            {"min-height", [](const ComputedQuery& q) { return ComputedMinSize(q, false); }},
            {"max-width", [](const ComputedQuery& q) { return ComputedMaxSize(q, true); }},
            {"max-height", [](const ComputedQuery& q) { return ComputedMaxSize(q, false); }},
            {"margin-top", [](const ComputedQuery& q) { return SerializeResolvedMargin(q.style, q.box, 0); }},
            {"margin-right", [](const ComputedQuery& q) { return SerializeResolvedMargin(q.style, q.box, 1); }},
            {"margin-bottom", [](const ComputedQuery& q) { return SerializeResolvedMargin(q.style, q.box, 2); }},
            {"margin-left", [](const ComputedQuery& q) { return SerializeResolvedMargin(q.style, q.box, 3); }},
            {"padding-top", [](const ComputedQuery& q) { return SerializeResolvedPadding(q.style, q.box, 0); }},
            {"padding-right", [](const ComputedQuery& q) { return SerializeResolvedPadding(q.style, q.box, 1); }},
            {"padding-bottom", [](const ComputedQuery& q) { return SerializeResolvedPadding(q.style, q.box, 2); }},
            {"padding-left", [](const ComputedQuery& q) { return SerializeResolvedPadding(q.style, q.box, 3); }},
            {"top",
             [](const ComputedQuery& q) {
                 // The four inset rules are the only ones that read the viewport size; other rules
                 // merely carry it along for ByName. The third argument is the side: 0 top, 1
                 // right, 2 bottom, 3 left.
                 return SerializeResolvedInset(q.style, q.box, 0, q.viewport.width, q.viewport.height);
             }},
            {"right",
             [](const ComputedQuery& q) {
                 return SerializeResolvedInset(q.style, q.box, 1, q.viewport.width, q.viewport.height);
             }},
            {"bottom",
             [](const ComputedQuery& q) {
                 return SerializeResolvedInset(q.style, q.box, 2, q.viewport.width, q.viewport.height);
             }},
            {"left",
             [](const ComputedQuery& q) {
                 return SerializeResolvedInset(q.style, q.box, 3, q.viewport.width, q.viewport.height);
             }},
            {"margin", [](const ComputedQuery& q) { return ComputedFourSides(q, "margin", ""); }},
            {"padding", [](const ComputedQuery& q) { return ComputedFourSides(q, "padding", ""); }},

            // Borders and outline.
            {"border-top-width", [](const ComputedQuery& q) { return SerializeBorderWidthSide(q.style, 0); }},
            {"border-right-width", [](const ComputedQuery& q) { return SerializeBorderWidthSide(q.style, 1); }},
            {"border-bottom-width", [](const ComputedQuery& q) { return SerializeBorderWidthSide(q.style, 2); }},
            {"border-left-width", [](const ComputedQuery& q) { return SerializeBorderWidthSide(q.style, 3); }},
            {"border-top-style", [](const ComputedQuery& q) { return core::String(BorderStyleName(q.style.borderTopStyle)); }},
            {"border-right-style",
             [](const ComputedQuery& q) { return core::String(BorderStyleName(q.style.borderRightStyle)); }},
            {"border-bottom-style",
             [](const ComputedQuery& q) { return core::String(BorderStyleName(q.style.borderBottomStyle)); }},
            {"border-left-style", [](const ComputedQuery& q) { return core::String(BorderStyleName(q.style.borderLeftStyle)); }},
            {"border-top-color",
             [](const ComputedQuery& q) { return SerializeComputedColour(q.style.borderTopColor, q.style); }},
            {"border-right-color",
             [](const ComputedQuery& q) { return SerializeComputedColour(q.style.borderRightColor, q.style); }},
            {"border-bottom-color",
             [](const ComputedQuery& q) { return SerializeComputedColour(q.style.borderBottomColor, q.style); }},
            {"border-left-color",
             [](const ComputedQuery& q) { return SerializeComputedColour(q.style.borderLeftColor, q.style); }},
            {"border-top-left-radius",
             [](const ComputedQuery& q) {
                 // The horizontal radius precedes the vertical one; the other three corners follow
                 // the same pattern.
                 return SerializeLengthPercentagePair(q.style.borderTopLeftRadius.horizontal,
                                                      q.style.borderTopLeftRadius.vertical);
             }},
            {"border-top-right-radius",
             [](const ComputedQuery& q) {
                 return SerializeLengthPercentagePair(q.style.borderTopRightRadius.horizontal,
                                                      q.style.borderTopRightRadius.vertical);
             }},
            {"border-bottom-right-radius",
             [](const ComputedQuery& q) {
                 return SerializeLengthPercentagePair(q.style.borderBottomRightRadius.horizontal,
                                                      q.style.borderBottomRightRadius.vertical);
             }},
            {"border-bottom-left-radius",
             [](const ComputedQuery& q) {
                 return SerializeLengthPercentagePair(q.style.borderBottomLeftRadius.horizontal,
                                                      q.style.borderBottomLeftRadius.vertical);
             }},
            {"border-collapse",
             [](const ComputedQuery& q) { return core::String(q.style.borderCollapse == 1 ? "collapse" : "separate"); }},
            {"border-spacing",
             [](const ComputedQuery& q) {
                 // Horizontal spacing comes first, as in the two-value form of border-spacing.
                 return CompactValuePair(SerializePixels(q.style.borderSpacingH), SerializePixels(q.style.borderSpacingV));
             }},
            {"border-image-source", [](const ComputedQuery& q) { return ComputedUrlOrNone(q.style.borderImage.source); }},
            {"border-image-slice", [](const ComputedQuery& q) { return ComputedBorderImageSliceText(q.style.borderImage); }},
            {"border-image-width", [](const ComputedQuery& q) { return ComputedBorderImageSidesText(q.style.borderImage.width); }},
            {"border-image-outset",
             [](const ComputedQuery& q) { return ComputedBorderImageSidesText(q.style.borderImage.outset); }},
            {"border-image-repeat",
             [](const ComputedQuery& q) {
                 // The horizontal keyword comes first. Both codes are looked up in the same table
                 // with its count, so an out-of-range code is left to KeywordByCode.
                 return CompactValuePair(
                     KeywordByCode(computed_kw::kBorderImageRepeat, computed_kw::kBorderImageRepeatCount,
                                   q.style.borderImage.repeatHorizontal),
                     KeywordByCode(computed_kw::kBorderImageRepeat, computed_kw::kBorderImageRepeatCount, q.style.borderImage.repeatVertical));
             }},
            {"outline-style", [](const ComputedQuery& q) { return core::String(OutlineStyleName(q.style.outlineStyle)); }},
            {"outline-width", [](const ComputedQuery& q) { return ComputedOutlineWidthText(q.style.outlineWidth); }},
            {"outline-offset", [](const ComputedQuery& q) { return SerializePixels(q.style.outlineOffset); }},
            {"outline-color", [](const ComputedQuery& q) { return SerializeComputedColour(q.style.outlineColor, q.style); }},
            {"border-top", [](const ComputedQuery& q) { return ComputedBorderSideText(q, 0); }},
            {"border-right", [](const ComputedQuery& q) { return ComputedBorderSideText(q, 1); }},
            {"border-bottom", [](const ComputedQuery& q) { return ComputedBorderSideText(q, 2); }},
            {"border-left", [](const ComputedQuery& q) { return ComputedBorderSideText(q, 3); }},
            {"border",
             [](const ComputedQuery& q) {
                 // The shorthand exists only when the four sides print the same text. With 2px on
                 // top and 1px elsewhere, the first comparison fails and the result is empty.
                 core::String top = q.ByName("border-top");
                 for (const char* side : {"border-right", "border-bottom", "border-left"})
                     if (!(q.ByName(side) == top))
                         return core::String();
                 return top;
             }},
            {"border-width", [](const ComputedQuery& q) { return ComputedFourSides(q, "border", "-width"); }},
            {"border-style", [](const ComputedQuery& q) { return ComputedFourSides(q, "border", "-style"); }},
            {"border-color", [](const ComputedQuery& q) { return ComputedFourSides(q, "border", "-color"); }},
            {"border-block", [](const ComputedQuery& q) { return ComputedBorderAxisText(q, "border-block"); }},
            {"border-inline", [](const ComputedQuery& q) { return ComputedBorderAxisText(q, "border-inline"); }},
            {"outline",
             [](const ComputedQuery& q) {
                 // The colour leads here, followed by style and width, unlike the border sides,
                 // where the width leads. The width is read through ByName so that it gets the
                 // same rounding as outline-width.
                 return core::FormatToString("{0} {1} {2}", q.ByName("outline-color"), OutlineStyleName(q.style.outlineStyle),
                                             q.ByName("outline-width"));
             }},

            // Colours and backgrounds.
            {"color", [](const ComputedQuery& q) { return SerializeRgba(q.style.color); }},
            {"background-color", [](const ComputedQuery& q) { return ComputedBackgroundColourText(q.style); }},
            {"background-blend-mode", [](const ComputedQuery& q) { return ComputedBlendModesText(q.style); }},
            {"background-attachment",
             [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-attachment"); }},
            {"background-clip", [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-clip"); }},
            {"background-image",
             [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-image"); }},
            {"background-origin",
             [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-origin"); }},
            {"background-position",
             [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-position"); }},
            {"background-position-x",
             [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-position-x"); }},
            {"background-position-y",
             [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-position-y"); }},
            {"background-repeat",
             [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-repeat"); }},
            {"background-size", [](const ComputedQuery& q) { return SerializeBackgroundLonghand(q.style, "background-size"); }},
            {"caret-color",
             [](const ComputedQuery& q) {
                 // An automatic caret takes the element's text colour and is given as that colour,
                 // while accent-color below keeps the keyword auto.
                 return q.style.caretColorAuto ? SerializeRgba(q.style.color)
                                               : SerializeComputedColour(q.style.caretColor, q.style);
             }},
            {"accent-color",
             [](const ComputedQuery& q) {
                 return q.style.accentColorAuto ? core::String("auto")
                                                : SerializeComputedColour(q.style.accentColor, q.style);
             }},
            {"scrollbar-color",
             [](const ComputedQuery& q) {
                 // Thumb and track colours are set as a pair; the auto flag covers both, and the
                 // thumb is written first.
                 if (q.style.scrollbarColorAuto)
                     return core::String("auto");
                 return core::FormatToString("{0} {1}", SerializeComputedColour(q.style.scrollbarThumbColor, q.style),
                                             SerializeComputedColour(q.style.scrollbarTrackColor, q.style));
             }},
            {"scrollbar-width",
             [](const ComputedQuery& q) {
                 return core::String(q.style.scrollbarWidth == 1   ? "thin"
                                     : q.style.scrollbarWidth == 2 ? "none"
                                                                   : "auto");
             }},

            // Fonts, text and lists.
            {"font-size", [](const ComputedQuery& q) { return SerializePixels(q.style.fontSize); }},
            {"font-weight", [](const ComputedQuery& q) { return ComputedDecimalText(q.style.fontWeight); }},
            {"font-style", [](const ComputedQuery& q) { return core::String(q.style.fontStyle == 1 ? "italic" : "normal"); }},
            {"font-family", [](const ComputedQuery& q) { return q.style.fontFamily; }},
            {"font-variant",
             [](const ComputedQuery& q) { return core::String(q.style.fontVariant != 0 ? "small-caps" : "normal"); }},
            {"font-variant-caps",
             [](const ComputedQuery& q) { return core::String(q.style.fontVariant != 0 ? "small-caps" : "normal"); }},
            {"line-height",
             [](const ComputedQuery& q) {
                 // -1 is the mark for "normal", so a line height of 0 is a real value and prints
                 // in pixels.
                 return q.style.lineHeight == -1 ? core::String("normal") : SerializePixels(q.style.lineHeight);
             }},
            {"letter-spacing",
             [](const ComputedQuery& q) {
                 // Zero and "normal" mean the same for letter spacing and both print as "normal".
                 // The word-spacing rule below has no such case and prints zero as a pixel length.
                 return q.style.letterSpacing == 0 ? core::String("normal") : SerializePixels(q.style.letterSpacing);
             }},
            {"word-spacing", [](const ComputedQuery& q) { return SerializePixels(q.style.wordSpacing); }},
            {"text-align", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kTextAlign, q.style.textAlign); }},
            {"text-transform", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kTextTransform, q.style.textTransform); }},
            {"text-indent", [](const ComputedQuery& q) { return SerializeLengthPercentage(q.style.textIndent); }},
            {"white-space", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kWhiteSpace, q.style.whiteSpace); }},
            {"unicode-bidi", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kUnicodeBidi, q.style.unicodeBidi); }},
            {"direction", [](const ComputedQuery& q) { return core::String(q.style.direction == 1 ? "rtl" : "ltr"); }},
            {"tab-size",
             [](const ComputedQuery& q) {
                 // The one number is either a length or a count of spaces, and the flag decides: 8
                 // prints as a pixel length with the flag and as "8" without it.
                 return q.style.tabSizeIsLength ? SerializePixels(q.style.tabSize) : ComputedNumberText(q.style.tabSize);
             }},
            {"vertical-align", [](const ComputedQuery& q) { return SerializeVerticalAlign(q.style.verticalAlign); }},
            {"text-decoration-line",
             [](const ComputedQuery& q) { return SerializeTextDecorationLine(q.style.textDecorationLine); }},
            {"text-decoration-style",
             [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kTextDecorationStyle, q.style.textDecorationStyle); }},
            {"text-decoration-color",
             [](const ComputedQuery& q) { return SerializeComputedColour(q.style.textDecorationColor, q.style); }},
            {"text-decoration-thickness",
             [](const ComputedQuery& q) { return SerializeDecorationLength(q.style.textDecorationThickness); }},
            {"text-underline-offset",
             [](const ComputedQuery& q) { return SerializeDecorationLength(q.style.textUnderlineOffset); }},
            {"text-underline-position",
             [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kTextUnderlinePosition, q.style.textUnderlinePosition); }},
            {"text-decoration", [](const ComputedQuery& q) { return ComputedTextDecorationText(q); }},
            {"text-shadow", [](const ComputedQuery& q) { return SerializeShadowList(q.style.textShadow, q.style, false); }},
            {"text-overflow",
             [](const ComputedQuery& q) {
                 core::String start = SerializeTextOverflowSide(q.style.textOverflowStart);
                 // The second side is written only when two values were given, so a single keyword
                 // reads back as a single keyword.
                 if (!q.style.textOverflowTwoValues)
                     return start;
                 return core::FormatToString("{0} {1}", start, SerializeTextOverflowSide(q.style.textOverflowEnd));
             }},
            {"list-style-type", [](const ComputedQuery& q) { return SerializeListStyleType(q.style); }},
            {"list-style-position",
             [](const ComputedQuery& q) { return core::String(q.style.listStylePosition == 1 ? "inside" : "outside"); }},
            {"list-style-image", [](const ComputedQuery& q) { return ComputedUrlOrNone(q.style.listStyleImage); }},
            {"content", [](const ComputedQuery& q) { return SerializeComputedContent(q.style); }},
            {"counter-reset", [](const ComputedQuery& q) { return SerializeCounterList(q.style.counterReset); }},
            {"counter-increment", [](const ComputedQuery& q) { return SerializeCounterList(q.style.counterIncrement); }},
            {"counter-set", [](const ComputedQuery& q) { return SerializeCounterList(q.style.counterSet); }},
            {"table-layout", [](const ComputedQuery& q) { return core::String(q.style.tableLayout == 1 ? "fixed" : "auto"); }},
            {"caption-side", [](const ComputedQuery& q) { return core::String(q.style.captionSide == 1 ? "bottom" : "top"); }},
            {"empty-cells", [](const ComputedQuery& q) { return core::String(q.style.emptyCells == 1 ? "hide" : "show"); }},

            // Flex, alignment, gaps and legacy boxes.
            {"flex-direction", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kFlexDirection, q.style.flexDirection); }},
            {"flex-wrap", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kFlexWrap, q.style.flexWrap); }},
            {"flex-grow", [](const ComputedQuery& q) { return ComputedNumberText(q.style.flexGrow); }},
            {"flex-shrink", [](const ComputedQuery& q) { return ComputedNumberText(q.style.flexShrink); }},
            {"flex-basis", [](const ComputedQuery& q) { return SerializeFlexBasis(q.style); }},
            {"flex",
             [](const ComputedQuery& q) {
                 // The three parts are written out in full, defaults included, in the order grow,
                 // shrink, basis.
                 return core::FormatToString("{0} {1} {2}", ComputedNumberText(q.style.flexGrow), ComputedNumberText(q.style.flexShrink),
                                             SerializeFlexBasis(q.style));
             }},
            {"flex-flow",
             [](const ComputedQuery& q) {
                 // Both halves are written even at their initial values, so the default reads "row
                 // nowrap".
                 return core::FormatToString("{0} {1}", q.ByName("flex-direction"), q.ByName("flex-wrap"));
             }},
            {"justify-content",
             [](const ComputedQuery& q) {
                 // The distribution keyword and its overflow mode are stored apart and joined
                 // here; the align and justify rules below do the same with their own pair of
                 // fields.
                 return SerializeAlignment(ContentDistributionName(q.style.justifyContent), q.style.justifyContentOverflow);
             }},
            {"align-content",
             [](const ComputedQuery& q) {
                 return SerializeAlignment(ContentDistributionName(q.style.alignContent), q.style.alignContentOverflow);
             }},
            {"align-items",
             [](const ComputedQuery& q) {
                 // Items and self properties use the self-alignment names, not the distribution
                 // names of the two rules above, because the codes belong to a different set.
                 return SerializeAlignment(SelfAlignmentName(q.style.alignItems), q.style.alignItemsOverflow);
             }},
            {"align-self",
             [](const ComputedQuery& q) {
                 return SerializeAlignment(SelfAlignmentName(q.style.alignSelf), q.style.alignSelfOverflow);
             }},
            {"justify-items",
             [](const ComputedQuery& q) {
                 return SerializeAlignment(SelfAlignmentName(q.style.justifyItems), q.style.justifyItemsOverflow);
             }},
            {"justify-self",
             [](const ComputedQuery& q) {
                 return SerializeAlignment(SelfAlignmentName(q.style.justifySelf), q.style.justifySelfOverflow);
             }},
            {"place-content",
             [](const ComputedQuery& q) { return CompactValuePair(q.ByName("align-content"), q.ByName("justify-content")); }},
            {"place-items",
             [](const ComputedQuery& q) { return CompactValuePair(q.ByName("align-items"), q.ByName("justify-items")); }},
            {"place-self",
             [](const ComputedQuery& q) { return CompactValuePair(q.ByName("align-self"), q.ByName("justify-self")); }},
            {"row-gap", [](const ComputedQuery& q) { return SerializeGap(q.style.rowGap, q.style.rowGapNormal); }},
            {"column-gap", [](const ComputedQuery& q) { return SerializeGap(q.style.columnGap, q.style.columnGapNormal); }},
            {"gap",
             [](const ComputedQuery& q) {
                 // The row gap comes first. Each gap has its own flag for "normal", so normal is
                 // kept apart from a gap of zero.
                 return CompactValuePair(SerializeGap(q.style.rowGap, q.style.rowGapNormal),
                                         SerializeGap(q.style.columnGap, q.style.columnGapNormal));
             }},
            {"-webkit-box-align", [](const ComputedQuery& q) { return ComputedWebkitBoxAlignText(q.style.webkitBoxAlign); }},
            {"-webkit-box-direction",
             [](const ComputedQuery& q) { return core::String(q.style.webkitBoxDirection == 0 ? "normal" : "reverse"); }},
            {"-webkit-box-orient",
             [](const ComputedQuery& q) {
                 return core::String(q.style.webkitBoxOrient == 0 ? "horizontal" : "vertical");
             }},
            {"-webkit-box-pack",
             [](const ComputedQuery& q) {
                 // The old box model has its own packing words. Codes 1 to 3 are named, and the
                 // others, zero included, read as the initial "start".
                 switch (q.style.webkitBoxPack)
                 {
                 case 1:
                     return core::String("end");
                 case 2:
                     return core::String("center");
                 case 3:
                     return core::String("justify");
                 default:
                     return core::String("start");
                 }
             }},
            {"-webkit-box-flex", [](const ComputedQuery& q) { return ComputedNumberText(q.style.webkitBoxFlex); }},
            {"-webkit-box-ordinal-group", [](const ComputedQuery& q) { return ComputedDecimalText(q.style.webkitBoxOrdinalGroup); }},
            {"-webkit-line-clamp",
             [](const ComputedQuery& q) {
                 // Zero means that no clamp is set and gives "none"; it is not printed as a
                 // number.
                 return q.style.webkitLineClamp == 0 ? core::String("none") : ComputedDecimalText(q.style.webkitLineClamp);
             }},

            // Grid.
            {"grid-template-columns", [](const ComputedQuery& q) { return ComputedGridTrackListText(q, true); }},
            {"grid-template-rows", [](const ComputedQuery& q) { return ComputedGridTrackListText(q, false); }},
            {"grid-template-areas", [](const ComputedQuery& q) { return SerializeTemplateAreas(q.style.gridTemplateAreas); }},
            {"grid-auto-columns", [](const ComputedQuery& q) { return SerializeAutoTracks(q.style.gridAutoColumns); }},
            {"grid-auto-rows", [](const ComputedQuery& q) { return SerializeAutoTracks(q.style.gridAutoRows); }},
            {"grid-auto-flow", [](const ComputedQuery& q) { return ComputedGridAutoFlowText(q.style); }},
            {"grid-row-start", [](const ComputedQuery& q) { return SerializeGridLine(q.style.gridRowStart); }},
            {"grid-row-end", [](const ComputedQuery& q) { return SerializeGridLine(q.style.gridRowEnd); }},
            {"grid-column-start", [](const ComputedQuery& q) { return SerializeGridLine(q.style.gridColumnStart); }},
            {"grid-column-end", [](const ComputedQuery& q) { return SerializeGridLine(q.style.gridColumnEnd); }},
            {"grid-row", [](const ComputedQuery& q) { return ComputedPairOfLines(q.style.gridRowStart, q.style.gridRowEnd); }},
            {"grid-column",
             [](const ComputedQuery& q) { return ComputedPairOfLines(q.style.gridColumnStart, q.style.gridColumnEnd); }},
            {"grid-area",
             [](const ComputedQuery& q) {
                 // The order row-start, column-start, row-end, column-end is what
                 // SerializeGridPlacement expects for four lines. Swapping entries would change
                 // which ends can be left out and what the text means.
                 const style::GridLine lines[4] = {q.style.gridRowStart, q.style.gridColumnStart, q.style.gridRowEnd,
                                                   q.style.gridColumnEnd};
                 return SerializeGridPlacement(lines, 4);
             }},
            {"grid-template", [](const ComputedQuery& q) { return SerializeComputedGridTemplate(q.style); }},
            {"grid", [](const ComputedQuery& q) { return SerializeComputedGrid(q.style); }},

            // Transforms and effects.
            {"transform", [](const ComputedQuery& q) { return SerializeComputedTransform(q.style, q.box); }},
            {"transform-origin",
             [](const ComputedQuery& q) {
                 // The origin is resolved against the box that transforms refer to, so percentages
                 // can become pixels once the box is laid out.
                 return SerializeTransformOrigin(q.style.transformOriginX, q.style.transformOriginY,
                                                 q.style.transformOriginZ, ComputedReferenceBox(q));
             }},
            {"perspective-origin",
             [](const ComputedQuery& q) {
                 // perspective-origin has no depth part, so zero is passed for the third
                 // coordinate that transform-origin uses.
                 return SerializeTransformOrigin(q.style.perspectiveOriginX, q.style.perspectiveOriginY, 0,
                                                 ComputedReferenceBox(q));
             }},
            {"perspective",
             [](const ComputedQuery& q) {
                 // The flag, not the length, decides on "none", so a perspective of zero still
                 // prints in pixels.
                 return q.style.perspectiveSet ? SerializePixels(q.style.perspective) : core::String("none");
             }},
            {"transform-box", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kTransformBox, q.style.transformBox); }},
            {"transform-style",
             [](const ComputedQuery& q) { return core::String(q.style.transformStyle != 0 ? "preserve-3d" : "flat"); }},
            {"backface-visibility",
             [](const ComputedQuery& q) { return core::String(q.style.backfaceVisibility != 0 ? "hidden" : "visible"); }},
            {"translate", [](const ComputedQuery& q) { return SerializeTranslate(q.style.translate); }},
            {"rotate", [](const ComputedQuery& q) { return SerializeRotate(q.style.rotate); }},
            {"scale", [](const ComputedQuery& q) { return SerializeScale(q.style.scale); }},
            {"box-shadow", [](const ComputedQuery& q) { return SerializeShadowList(q.style.boxShadow, q.style, true); }},
            {"filter", [](const ComputedQuery& q) { return SerializeFilterList(q.style.filter, q.style); }},
            {"mix-blend-mode", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kMixBlendMode, q.style.mixBlendMode); }},
            {"object-fit", [](const ComputedQuery& q) { return ComputedKeywordText(computed_kw::kObjectFit, q.style.objectFit); }},
            {"object-position",
             [](const ComputedQuery& q) {
                 // Both coordinates are written even when they are equal, because one value alone
                 // would mean centring on the other axis.
                 return core::FormatToString("{0} {1}", SerializeLengthPercentage(q.style.objectPositionX),
                                             SerializeLengthPercentage(q.style.objectPositionY));
             }},
        };

        // Rows ordered by name length and then bytes, so a lookup is a handful of compares.
        bool ComputedRuleNameBefore(core::StringView a, core::StringView b) noexcept
        {
            // Comparing lengths first settles most pairs without touching the text, and it makes
            // the memcmp below valid, as both names then have the same number of bytes. So "top"
            // sorts before "clear", while "order" and "width" are told apart by their bytes.
            if (a.Length() != b.Length())
                return a.Length() < b.Length();
            return __builtin_memcmp(a.Data(), b.Data(), a.Length()) < 0;
        }

        // A sorted copy of the rule table, which lets the table itself stay grouped by topic. New
        // rows can be added to it in any place.
        struct ComputedRuleIndex
        {
            core::Array<ComputedRuleRow> rows;

            ComputedRuleIndex()
            {
                // Room for the exact number of rows is taken at once, so the loop does not grow
                // the array step by step.
                rows.Reserve(sizeof(kComputedRuleRows) / sizeof(kComputedRuleRows[0]));
                for (const ComputedRuleRow& row : kComputedRuleRows)
                    rows.PushBack(row);
                // Must use the same ordering as Find, or the binary search would miss rows. Names
                // have to be unique too: of two equal ones, the search would return whichever the
                // sort happened to put first.
                std::sort(rows.begin(), rows.end(), [](const ComputedRuleRow& a, const ComputedRuleRow& b) {
                    return ComputedRuleNameBefore(a.name, b.name);
                });
            }

            // Binary search by the same length-then-bytes order. Returns null for a name without a
            // rule, which sends the caller on to the shorthand table.
            ComputedRule Find(core::StringView name) const noexcept
            {
                const ComputedRuleRow* first = rows.begin();
                const ComputedRuleRow* last = rows.end();
                const ComputedRuleRow* found =
                    std::lower_bound(first, last, name, [](const ComputedRuleRow& row, core::StringView key) {
                        return ComputedRuleNameBefore(row.name, key);
                    });
                // lower_bound gives the first row that does not sort before the name, which may be
                // a different name or the end. Only the comparison after the end test proves a
                // match.
                if (found != last && core::StringView(found->name) == name)
                    return found->rule;
                return nullptr;
            }
        };

        const ComputedRuleIndex& ComputedRules()
        {
            // Built by the first call; the language makes concurrent first calls wait for that one
            // construction. If building throws, the object stays unbuilt and the next call tries
            // again.
            static const ComputedRuleIndex index;
            return index;
        }

        bool ComputedNameStartsWith(core::StringView text, core::StringView prefix) noexcept
        {
            // The length test must come first: it keeps memcmp from reading past the end of a text
            // shorter than the prefix.
            return text.Length() >= prefix.Length() &&
                   __builtin_memcmp(text.Data(), prefix.Data(), prefix.Length()) == 0;
        }

        // Flow-relative names to physical ones for a horizontal writing mode.
        bool MapFlowRelativeComputedName(core::StringView name, bool rightToLeft, core::String& out)
        {
            // The inline axis is horizontal in this mapping, so inline-size is the width in both
            // directions and rightToLeft plays no part for these names.
            static constexpr const char* kFixedAliases[][2] = {
                {"inline-size", "width"},         {"block-size", "height"},         {"min-inline-size", "min-width"},
                {"min-block-size", "min-height"}, {"max-inline-size", "max-width"}, {"max-block-size", "max-height"}};
            for (const auto& alias : kFixedAliases)
                if (name == core::StringView(alias[0]))
                {
                    // The output is written only on a match; when the function returns false, out
                    // is as the caller left it.
                    out = alias[1];
                    return true;
                }
            // Each row holds the flow-relative corner, then its physical corner for left-to-right,
            // then for right-to-left. The first word names the block edge and the second the
            // inline edge, so start-start is top-left in one direction and top-right in the other.
            static constexpr const char* kCorners[][3] = {
                {"border-start-start-radius", "border-top-left-radius", "border-top-right-radius"},
                {"border-start-end-radius", "border-top-right-radius", "border-top-left-radius"},
                {"border-end-start-radius", "border-bottom-left-radius", "border-bottom-right-radius"},
                {"border-end-end-radius", "border-bottom-right-radius", "border-bottom-left-radius"}};
            for (const auto& corner : kCorners)
                if (name == core::StringView(corner[0]))
                {
                    // Column 0 is the searched name itself, hence the indices 1 and 2.
                    out = corner[rightToLeft ? 2 : 1];
                    return true;
                }
            static constexpr const char* kPrefixes[] = {"margin-", "padding-", "border-", "inset-"};
            for (const char* prefix : kPrefixes)
            {
                const core::StringView prefixView(prefix);
                if (!ComputedNameStartsWith(name, prefixView))
                    continue;
                // The part after the prefix, as a view into the caller's text:
                // "margin-inline-start" leaves "inline-start". Nothing is copied, so the view is
                // valid only while name is.
                const core::StringView rest(name.Data() + prefixView.Length(), name.Data() + name.Length());
                struct FlowSide
                {
                    const char* word;
                    const char* ltr;
                    const char* rtl;
                };
                // Block sides have the same physical side in both columns, because the direction
                // only mirrors the horizontal axis.
                static constexpr FlowSide kSides[] = {{"inline-start", "left", "right"},
                                                      {"inline-end", "right", "left"},
                                                      {"block-start", "top", "top"},
                                                      {"block-end", "bottom", "bottom"}};
                for (const FlowSide& side : kSides)
                {
                    const core::StringView word(side.word);
                    if (!ComputedNameStartsWith(rest, word))
                        continue;
                    // What follows the side word is kept and appended unchanged. For
                    // "border-inline-start-color" the tail is "-color", giving "border-left-color"
                    // from left to right and "border-right-color" from right to left.
                    const core::StringView tail(rest.Data() + word.Length(), rest.Data() + rest.Length());
                    // The side word must end the name or be followed by a dash; otherwise a longer
                    // word that merely begins alike would be taken for it.
                    if (tail.Length() != 0 && tail.Data()[0] != '-')
                        continue;
                    const bool isInset = prefixView == core::StringView("inset-");
                    // Physical insets have no prefix of their own, so "inset-inline-end" becomes
                    // plain "right" or "left", while margin, padding and border keep theirs.
                    out = core::FormatToString("{0}{1}{2}", isInset ? core::StringView() : prefixView,
                                               rightToLeft ? side.rtl : side.ltr, tail);
                    return true;
                }
            }
            // Physical names such as "margin-top" and two-ended shorthands such as "margin-inline"
            // or "border-block" pass the prefix test but match no side, so they arrive here and
            // keep their own name.
            return false;
        }

        // A shorthand without a rule of its own: its longhands' computed texts
        // are read back as declarations and the shorthand table rebuilds the
        // shorthand from them. Empty when a longhand has no text or the table
        // cannot combine them.
        core::String SerializeShorthandFromTable(const ComputedQuery& q, core::StringView name)
        {
            // This is the last step of the lookup, so a name that is no known shorthand either
            // ends here with the empty text.
            const ShorthandInfo* info = FindShorthand(name);
            if (info == nullptr)
                return core::String();
            core::String declarations;
            for (const core::StringView& longhand : info->longhands)
            {
                // Longhands are read through the full path, so they carry values resolved against
                // layout where their own rules do that.
                core::String value = q.ByName(longhand);
                // A single missing part makes the shorthand impossible to state, so the work stops
                // at once instead of handing over an incomplete set.
                if (value.IsEmpty())
                    return core::String();
                // Adds one declaration per longhand. Two longhands a and b with the texts 1px and
                // 2px produce "a: 1px;b: 2px;", which the parser below reads back as a block.
                core::Format(declarations, "{0}: {1};", longhand, value);
            }
            const core::Array<Declaration> list = ParseDeclarationBlock(declarations.View());
            core::String text;
            // Needed as an output argument and not used further: the declarations are written
            // without a priority, and computed values have none.
            bool important = false;
            if (!GetShorthandValue(name, list, text, important))
                return core::String();
            return text;
        }
    }

    // The order of the steps matters. Custom names are taken first because authors choose them
    // freely, and flow-relative names are mapped before the index is searched because the index
    // holds no rows for them.
    core::String SerializeComputedProperty(const style::ComputedStyle& style, const layout::LayoutBox* box,
                                           core::StringView name, ViewportSize viewport)
    {
        // The length must exceed two, so a bare "--" is not looked up as a custom property.
        if (name.Length() > 2 && name.Data()[0] == '-' && name.Data()[1] == '-')
        {
            const TokenVector* value = style.customProperties.Lookup(name);
            // A custom property that is not set on the style gives the empty text; one that is set
            // is written back from its stored tokens.
            return value != nullptr ? SerializeComponentValues(*value) : core::String();
        }
        // Display has no row in the rule table, so it must be answered before the search.
        if (name == "display")
            return ComputedDisplayText(style);
        core::String physical;
        // Starts again with the physical name. A mapped name begins with a physical side or is a
        // physical size or corner, so it does not map a second time and the recursion is one level
        // deep.
        if (MapFlowRelativeComputedName(name, style.direction == 1, physical))
            return SerializeComputedProperty(style, box, physical.View(), viewport);
        const ComputedQuery query{style, box, viewport};
        // A rule's answer is final even when it is empty: "border" with differing sides does not
        // go on to the shorthand table.
        if (ComputedRule rule = ComputedRules().Find(name))
            return rule(query);
        return SerializeShorthandFromTable(query, name);
    }

    // Tells whether the text for a name can depend on the layout box. It has to agree with the
    // rules above: a rule that starts reading q.box needs its name here, or its callers could be
    // given a text from an outdated layout.
    bool NeedsLayoutForComputedValue(core::StringView name) noexcept
    {
        // Names are compared as given, without the flow-relative mapping, so "inline-size" and its
        // relatives are listed next to the physical names. The minimum sizes belong here because
        // their auto value depends on the parent box.
        static constexpr const char* kLayoutNames[] = {"width",
                                                       "height",
                                                       "top",
                                                       "right",
                                                       "bottom",
                                                       "left",
                                                       "block-size",
                                                       "inline-size",
                                                       "min-width",
                                                       "min-height",
                                                       "min-block-size",
                                                       "min-inline-size",
                                                       "grid-template-columns",
                                                       "grid-template-rows",
                                                       "transform",
                                                       "transform-origin",
                                                       "perspective-origin"};
        for (const char* layoutName : kLayoutNames)
            if (name == core::StringView(layoutName))
                return true;
        // Matching by prefix covers the shorthand, the four sides and the flow-relative forms at
        // once: "margin", "margin-left" and "margin-inline-start" all pass the first test.
        return ComputedNameStartsWith(name, "margin") || ComputedNameStartsWith(name, "padding") ||
               ComputedNameStartsWith(name, "inset");
    }

    // The list is made on the first call and shared after that; the returned reference stays valid
    // until static objects are destroyed at exit, so callers need no copy.
    const core::Array<core::String>& ComputedPropertyList()
    {
        static const core::Array<core::String> names = BuildComputedPropertyList();
        return names;
    }
}
