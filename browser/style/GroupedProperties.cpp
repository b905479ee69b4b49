// The grouped handlers of declaration application: alignment and grid,
// aspect-ratio, containment, touch-action with the scrollbar properties, and
// isolation with background-blend-mode. Each answers whether it recognised
// the name; a rejected value leaves the style unchanged.

#include "browser/css/AlignmentValues.h"
#include "browser/css/CssWideKeyword.h"
#include "browser/css/GridPlacementValues.h"
#include "browser/css/GridTrackValues.h"
#include "browser/style/BoxKeywords.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/GroupedProperties.h"
#include "browser/style/ListAndBoxValues.h"
#include "browser/style/SizingValues.h"

#include <cmath>
#include <utility>

namespace browser::style
{
    namespace
    {
        // One axis of a place shorthand, as pointers into the style record. The code and its
        // overflow byte describe a single value, so ApplyPlaceShorthand writes both or neither.
        struct AlignmentTarget
        {
            uint8_t* code;
            uint8_t* overflow;
        };

        // Parses the tokens of [first, end) as one axis of a place shorthand. An empty range is
        // refused here, before either parser sees it. The self flag reaches only the
        // self-alignment parser, so it has no effect when content is set.
        bool ParseAlignmentPart(const css::TokenVector& tokens, uint64_t first, uint64_t end, bool content,
                                bool justify, bool self, uint8_t& code, uint8_t& overflow)
        {
            if (first >= end)
                return false;
            return content ? css::ParseContentAlignment(tokens, first, end, justify, code, overflow)
                           : css::ParseSelfAlignment(tokens, first, end, justify, self, code, overflow);
        }

        // place-content, place-items, place-self: the first split where both parts parse.
        void ApplyPlaceShorthand(const css::TokenVector& tokens, bool content, bool self, AlignmentTarget align,
                                 AlignmentTarget justify)
        {
            const uint64_t count = tokens.Count();
            // No separator marks where the align part ends, so each split is tried from the left.
            // With three tokens the tries are 1+2, then 2+1, then all three as the align part with
            // nothing left for justify. With no tokens the loop never runs and the style stays as
            // it was.
            for (uint64_t split = 1; split <= count; ++split)
            {
                // Fresh locals for each try, so that a split whose first part parsed and whose
                // second part failed leaves nothing behind for the next one, and nothing in the
                // style.
                uint8_t alignCode = 0, alignOverflow = 0, justifyCode = 0, justifyOverflow = 0;
                if (!ParseAlignmentPart(tokens, 0, split, content, false, self, alignCode, alignOverflow))
                    continue;
                if (split < count)
                {
                    // The second part must use up every remaining token and is parsed with justify
                    // true, so it may be judged by other rules than the first. A failure moves on
                    // to a longer align part.
                    if (!ParseAlignmentPart(tokens, split, count, content, true, self, justifyCode, justifyOverflow))
                        continue;
                }
                else if (content && (alignCode == 12 || alignCode == 13))
                {
                    // A baseline does not apply along the inline axis: that side starts.
                    justifyCode = 8;
                    justifyOverflow = 0;
                }
                else
                {
                    // With a single value both axes get the same pair. For place-items and
                    // place-self this holds for codes 12 and 13 too, since the exception above
                    // asks for content.
                    justifyCode = alignCode;
                    justifyOverflow = alignOverflow;
                }
                *align.code = alignCode;
                *align.overflow = alignOverflow;
                *justify.code = justifyCode;
                *justify.overflow = justifyOverflow;
                // The first split that parses wins; a longer align part is not tried after it.
                return;
            }
        }

        // Sets order from a single number token, rounded and clamped to an int32_t. Any other
        // token count or kind leaves the old order in place.
        void ApplyOrder(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() != 1 || tokens[0].kind != css::TokenKind::Number)
                return;
            const css::Token& token = tokens[0];
            // A literal must be written as an integer, so 1.5 is refused, while a computed number
            // may carry a fraction and is rounded below.
            if (!token.isInteger && !token.isComputed)
                return;
            // Rounds to the nearest integer with halves going up: 2.5 becomes 3 and -2.5 becomes
            // -2.
            double value = std::floor(token.number + 0.5);
            // Written as a negated comparison so that NaN, which fails every ordered comparison,
            // also ends up at the lower bound. Both clamps must come before the cast, because
            // converting a double outside the int32_t range is undefined behaviour.
            if (!(value >= -1000000000.0))
                value = -1000000000.0;
            if (value > 1000000000.0)
                value = 1000000000.0;
            style.order = static_cast<int32_t>(value);
        }

        // Replaces the rows, the column count and the named areas together, since they describe
        // one template and must not be mixed with those of an earlier declaration. The two lists
        // are moved out of the argument, so the caller must not use them afterwards.
        void WriteGridTemplateAreas(ComputedStyle& style, GridTemplateAreas&& areas)
        {
            style.gridTemplateAreas = std::move(areas.rows);
            style.gridTemplateAreasColumns = areas.columnCount;
            style.gridTemplateAreasNamed = std::move(areas.areas);
        }

        // Handles the grid names, each by the same pattern: parse into locals, move them into the
        // style only on success, and return true either way. The result tells whether the name was
        // known, not whether the value was accepted.
        bool ApplyGridProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens,
                               const FontContext& font)
        {
            const uint64_t count = tokens.Count();
            if (name.Equals("grid-template-columns") || name.Equals("grid-template-rows"))
            {
                GridTemplate track;
                if (css::ParseGridTemplate(tokens, 0, count, font, track))
                    (name.Equals("grid-template-columns") ? style.gridTemplateColumns : style.gridTemplateRows) =
                        std::move(track);
                return true;
            }
            if (name.Equals("grid-template-areas"))
            {
                GridTemplateAreas areas;
                if (css::ParseTemplateAreas(tokens, count, areas))
                    WriteGridTemplateAreas(style, std::move(areas));
                return true;
            }
            if (name.Equals("grid-template"))
            {
                // The shorthand fills three locals and writes them all on success. A part that the
                // parser leaves at its default therefore overwrites what an earlier
                // grid-template-areas or track list had set, as a shorthand must.
                GridTemplate rows;
                GridTemplate columns;
                GridTemplateAreas areas;
                if (css::ParseGridTemplateRecords(tokens, count, font, rows, columns, areas))
                {
                    style.gridTemplateRows = std::move(rows);
                    style.gridTemplateColumns = std::move(columns);
                    WriteGridTemplateAreas(style, std::move(areas));
                }
                return true;
            }
            if (name.Equals("grid"))
            {
                // Covers more than grid-template: the automatic tracks and the flow are replaced
                // too, so an earlier grid-auto-rows or grid-auto-flow does not survive an accepted
                // grid declaration.
                GridValue grid;
                if (css::ParseGridRecords(tokens, count, font, grid))
                {
                    style.gridTemplateRows = std::move(grid.rows);
                    style.gridTemplateColumns = std::move(grid.columns);
                    WriteGridTemplateAreas(style, std::move(grid.areas));
                    style.gridAutoRows = std::move(grid.autoRows);
                    style.gridAutoColumns = std::move(grid.autoColumns);
                    // The direction and the dense flag are kept in separate fields; gridAutoFlow
                    // takes only the column flag.
                    style.gridAutoFlow = grid.autoFlowColumn;
                    style.gridAutoFlowDense = grid.dense;
                }
                return true;
            }
            if (name.Equals("grid-auto-columns") || name.Equals("grid-auto-rows"))
            {
                core::Array<TrackSize> sizes;
                if (css::ParseAutoTracks(tokens, 0, count, font, sizes))
                    (name.Equals("grid-auto-columns") ? style.gridAutoColumns : style.gridAutoRows) = std::move(sizes);
                return true;
            }
            if (name.Equals("grid-auto-flow"))
            {
                uint8_t column = 0;
                uint8_t dense = 0;
                if (css::ParseGridAutoFlow(tokens, count, column, dense))
                {
                    style.gridAutoFlow = column;
                    style.gridAutoFlowDense = dense;
                }
                return true;
            }
            // Maps the four single-line names to their field, so that they share one parse below.
            // A null pointer means the name is none of them and the search goes on.
            GridLine* line = name.Equals("grid-row-start")      ? &style.gridRowStart
                             : name.Equals("grid-row-end")      ? &style.gridRowEnd
                             : name.Equals("grid-column-start") ? &style.gridColumnStart
                             : name.Equals("grid-column-end")   ? &style.gridColumnEnd
                                                                : nullptr;
            if (line != nullptr)
            {
                // Parsed into a temporary rather than through the pointer, so a refused value
                // cannot leave the field half written.
                GridLine parsed;
                if (css::ParseGridLine(tokens, 0, count, parsed))
                    *line = std::move(parsed);
                return true;
            }
            if (name.Equals("grid-row") || name.Equals("grid-column"))
            {
                // At most two lines, start before end. Both are taken from the array once the
                // whole value has parsed, so a bad end line also keeps the old start line.
                GridLine lines[2];
                if (css::ParseGridPlacement(tokens, count, 2, lines))
                {
                    const bool row = name.Equals("grid-row");
                    (row ? style.gridRowStart : style.gridColumnStart) = std::move(lines[0]);
                    (row ? style.gridRowEnd : style.gridColumnEnd) = std::move(lines[1]);
                }
                return true;
            }
            if (name.Equals("grid-area"))
            {
                GridLine lines[4];
                if (css::ParseGridPlacement(tokens, count, 4, lines))
                {
                    style.gridRowStart = std::move(lines[0]);
                    style.gridColumnStart = std::move(lines[1]);
                    style.gridRowEnd = std::move(lines[2]);
                    style.gridColumnEnd = std::move(lines[3]);
                }
                return true;
            }
            // Reached only when no name matched, so a caller may offer the declaration to another
            // handler.
            return false;
        }

        // Words that cannot name a container. "and", "or" and "not" are operators in a container
        // query's condition, where a container of that name would be ambiguous; "none" stands for
        // the absence of names and is accepted only alone, by ParseContainerNames.
        bool IsReservedContainerName(const css::Token& token) noexcept
        {
            return css::IsCssWideKeyword(token) || token.MatchesIdent("none") || token.MatchesIdent("default") ||
                   token.MatchesIdent("and") || token.MatchesIdent("or") || token.MatchesIdent("not");
        }

        // Stores containment as a bit set built from the keyword table below. The three
        // whole-value keywords are looked for only when there is one token; in a longer list they
        // are not in the table, so "strict paint" is refused.
        void ApplyContain(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() == 1)
            {
                if (tokens[0].MatchesIdent("strict"))
                {
                    // The bits of size, layout, style and paint: 1 + 4 + 8 + 16 = 29.
                    style.contain = 29;
                    return;
                }
                if (tokens[0].MatchesIdent("content"))
                {
                    // The same set without size: 4 + 8 + 16 = 28.
                    style.contain = 28;
                    return;
                }
                if (tokens[0].MatchesIdent("none"))
                {
                    style.contain = 0;
                    return;
                }
            }
            // Each keyword has a bit of its own, which lets the loop find repeats with a single
            // mask test. A new keyword needs an unused bit, and 29 above has to be reconsidered
            // with it.
            static const KeywordCode kContainKeywords[] = {
                {"size", 1}, {"inline-size", 2}, {"layout", 4}, {"style", 8}, {"paint", 16},
            };
            uint8_t bits = 0;
            if (tokens.IsEmpty())
                return;
            for (const css::Token& token : tokens)
            {
                uint8_t bit = 0;
                // An unknown word or a repeated one refuses the whole list. In "paint paint" the
                // second token finds bit 16 already set and the function returns before
                // style.contain is touched.
                if (!MatchKeyword(token, kContainKeywords, bit) || (bits & bit) != 0)
                    return;
                bits |= bit;
            }
            // Bits 1 and 2 are size and inline-size, which exclude each other. "size layout" gives
            // 5 and passes; "size inline-size" gives 3 and is refused.
            if ((bits & 3) == 3)
                return;
            style.contain = bits;
        }

        // Stores the permitted touch gestures as a bit set and returns whether the value was
        // accepted. Pan and pinch keywords may come in any order, but at most one for each axis
        // and one pinch-zoom.
        bool ApplyTouchAction(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() == 1)
            {
                // 63 has bit 32 on top of the 31 of "manipulation". The keyword list below reaches
                // at most 3 + 12 + 16 = 31, so "auto" stays distinct from any list, while "pan-x
                // pan-y pinch-zoom" is stored just like "manipulation".
                if (tokens[0].MatchesIdent("auto"))
                    return style.touchAction = 63, true;
                if (tokens[0].MatchesIdent("none"))
                    return style.touchAction = 0, true;
                if (tokens[0].MatchesIdent("manipulation"))
                    return style.touchAction = 31, true;
            }
            // The axis keywords are the union of their two directions: pan-x is 1 + 2 = 3 and
            // pan-y is 4 + 8 = 12.
            static const KeywordCode kHorizontal[] = {{"pan-x", 3}, {"pan-left", 1}, {"pan-right", 2}};
            static const KeywordCode kVertical[] = {{"pan-y", 12}, {"pan-up", 4}, {"pan-down", 8}};
            bool horizontal = false;
            bool vertical = false;
            bool pinch = false;
            uint8_t bits = 0;
            if (tokens.IsEmpty())
                return false;
            for (const css::Token& token : tokens)
            {
                uint8_t bit = 0;
                // The flag of an axis blocks a second keyword for it. In "pan-left pan-right" the
                // second token matches the horizontal table but finds the flag set, matches
                // nothing further down and refuses the value. "pan-left pan-up" gives 1 + 4 = 5.
                if (MatchKeyword(token, kHorizontal, bit) && !horizontal)
                    horizontal = true;
                else if (MatchKeyword(token, kVertical, bit) && !vertical)
                    vertical = true;
                else if (token.MatchesIdent("pinch-zoom") && !pinch)
                {
                    pinch = true;
                    bit = 16;
                }
                else
                    return false;
                bits |= bit;
            }
            // Written only after the last token was accepted, so a bad word late in the list
            // leaves the old value.
            style.touchAction = bits;
            return true;
        }
    }

    // The length test comes first and keeps tokens[first] from being read when the range is empty,
    // as happens for a container value that ends in its slash.
    bool ParseContainerType(const css::TokenVector& tokens, uint64_t first, uint64_t end, uint8_t& type) noexcept
    {
        static const KeywordCode kContainerTypes[] = {{"normal", 0}, {"size", 1}, {"inline-size", 2}};
        return end == first + 1 && MatchKeyword(tokens[first], kContainerTypes, type);
    }

    bool ParseContainerNames(const css::TokenVector& tokens, uint64_t first, uint64_t end,
                             core::Array<core::String>& names)
    {
        // Names are gathered here and moved out at the end, so a false answer leaves the caller's
        // list as it was.
        core::Array<core::String> result;
        // "none" counts only as the whole range. Among other names it is caught as a reserved
        // word, so "none card" is refused.
        if (end == first + 1 && tokens[first].MatchesIdent("none"))
        {
            names = std::move(result);
            return true;
        }
        for (uint64_t i = first; i < end; ++i)
        {
            if (tokens[i].kind != css::TokenKind::Ident || IsReservedContainerName(tokens[i]))
                return false;
            result.PushBack(tokens[i].value);
        }
        // An empty range is an error, not an empty list; an accepted empty list can therefore come
        // only from "none".
        if (result.IsEmpty())
            return false;
        names = std::move(result);
        return true;
    }

    // Tries the alignment names and order first and passes every other name to ApplyGridProperty,
    // whose answer becomes the result. The font context is needed only there.
    bool ApplyAlignmentOrGridProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens,
                                      const FontContext& font)
    {
        const uint64_t count = tokens.Count();
        uint8_t code = 0;
        uint8_t overflow = 0;
        if (name.Equals("align-content") || name.Equals("justify-content"))
        {
            const bool justify = name.Equals("justify-content");
            // The parser gets the whole token range, so the count test keeps an empty value away
            // from it. The code and its overflow byte are then stored together.
            if (count > 0 && css::ParseContentAlignment(tokens, 0, count, justify, code, overflow))
            {
                (justify ? style.justifyContent : style.alignContent) = code;
                (justify ? style.justifyContentOverflow : style.alignContentOverflow) = overflow;
            }
            return true;
        }
        if (name.Equals("place-content"))
        {
            // The content flag is true here, so the self flag is never looked at.
            ApplyPlaceShorthand(tokens, true, false, {&style.alignContent, &style.alignContentOverflow},
                                {&style.justifyContent, &style.justifyContentOverflow});
            return true;
        }
        if (name.Equals("align-items") || name.Equals("align-self") || name.Equals("justify-items") ||
            name.Equals("justify-self"))
        {
            // Two independent flags cover the four names: justify picks the axis, and self
            // separates a box's own alignment from the one it sets for its items.
            const bool justify = name.Equals("justify-items") || name.Equals("justify-self");
            const bool self = name.Equals("align-self") || name.Equals("justify-self");
            if (count > 0 && css::ParseSelfAlignment(tokens, 0, count, justify, self, code, overflow))
            {
                // The last branch needs no test, because the enclosing condition admits only four
                // names. A name added to that condition must be added to this choice and to the
                // one below, or it would write to justifySelf.
                uint8_t* target = name.Equals("align-items")     ? &style.alignItems
                                  : name.Equals("align-self")    ? &style.alignSelf
                                  : name.Equals("justify-items") ? &style.justifyItems
                                                                 : &style.justifySelf;
                uint8_t* targetOverflow = name.Equals("align-items")     ? &style.alignItemsOverflow
                                          : name.Equals("align-self")    ? &style.alignSelfOverflow
                                          : name.Equals("justify-items") ? &style.justifyItemsOverflow
                                                                         : &style.justifySelfOverflow;
                *target = code;
                *targetOverflow = overflow;
            }
            return true;
        }
        if (name.Equals("place-items"))
        {
            ApplyPlaceShorthand(tokens, false, false, {&style.alignItems, &style.alignItemsOverflow},
                                {&style.justifyItems, &style.justifyItemsOverflow});
            return true;
        }
        if (name.Equals("place-self"))
        {
            ApplyPlaceShorthand(tokens, false, true, {&style.alignSelf, &style.alignSelfOverflow},
                                {&style.justifySelf, &style.justifySelfOverflow});
            return true;
        }
        if (name.Equals("order"))
        {
            ApplyOrder(style, tokens);
            return true;
        }
        return ApplyGridProperty(style, name, tokens, font);
    }

    bool ApplyAspectRatio(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens)
    {
        if (!name.Equals("aspect-ratio"))
            return false;
        // All four fields are replaced together, so a ratio from an earlier declaration cannot
        // remain beside a new auto flag.
        AspectRatio ratio;
        if (ParseAspectRatio(tokens, ratio))
        {
            style.aspectRatioAuto = ratio.isAuto;
            style.aspectRatioHasRatio = ratio.hasRatio;
            style.aspectRatioWidth = ratio.width;
            style.aspectRatioHeight = ratio.height;
        }
        return true;
    }

    bool ApplyContainmentProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens)
    {
        const uint64_t count = tokens.Count();
        if (name.Equals("contain"))
        {
            ApplyContain(style, tokens);
            return true;
        }
        if (name.Equals("container-type"))
        {
            uint8_t type = 0;
            if (ParseContainerType(tokens, 0, count, type))
                style.containerType = type;
            return true;
        }
        if (name.Equals("container-name"))
        {
            core::Array<core::String> names;
            if (ParseContainerNames(tokens, 0, count, names))
                style.containerName = std::move(names);
            return true;
        }
        if (name.Equals("container"))
        {
            // Finds the first slash, with count standing for none. For "card / size" count is 3
            // and slash is 1, so the names are [0, 1) and the type is [2, 3). A second slash falls
            // into the type's range, which is then longer than one token and refused.
            uint64_t slash = count;
            for (uint64_t i = 0; i < count && slash == count; ++i)
                if (tokens[i].IsDelim('/'))
                    slash = i;
            core::Array<core::String> names;
            // Stays 0, "normal", when there is no slash, so "container: card" also resets an
            // earlier container-type.
            uint8_t type = 0;
            if (!ParseContainerNames(tokens, 0, slash, names))
                return true;
            if (slash < count && !ParseContainerType(tokens, slash + 1, count, type))
                return true;
            // Both parts have passed by now. Writing the names any earlier would leave them
            // changed when the type turns out to be invalid.
            style.containerName = std::move(names);
            style.containerType = type;
            return true;
        }
        return false;
    }

    bool ApplyTouchActionOrScrollbar(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens)
    {
        if (name.Equals("touch-action"))
        {
            ApplyTouchAction(style, tokens);
            return true;
        }
        if (name.Equals("scrollbar-width"))
        {
            static const KeywordCode kScrollbarWidths[] = {{"auto", 0}, {"thin", 1}, {"none", 2}};
            uint8_t code = 0;
            if (tokens.Count() == 1 && MatchKeyword(tokens[0], kScrollbarWidths, code))
                style.scrollbarWidth = code;
            return true;
        }
        if (name.Equals("scrollbar-color"))
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            {
                // The two colours go back to their default along with the flag, so no colour of an
                // earlier declaration stays behind in the record or is inherited from it.
                style.scrollbarColorAuto = 1;
                style.scrollbarThumbColor = ComputedColour();
                style.scrollbarTrackColor = ComputedColour();
                return true;
            }
            ComputedColour thumb;
            ComputedColour track;
            // One cursor serves both colours: the second parse starts where the first stopped, and
            // the comparison with the token count refuses anything left over. A single colour is
            // refused as well, since the track must parse too.
            uint64_t cursor = 0;
            if (ParseComputedColour(tokens, cursor, thumb) && ParseComputedColour(tokens, cursor, track) &&
                cursor == tokens.Count())
            {
                style.scrollbarColorAuto = 0;
                style.scrollbarThumbColor = std::move(thumb);
                style.scrollbarTrackColor = std::move(track);
            }
            return true;
        }
        return false;
    }

    bool ApplyIsolationOrBlendModes(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens)
    {
        if (name.Equals("isolation"))
        {
            static const KeywordCode kIsolation[] = {{"auto", 0}, {"isolate", 1}};
            uint8_t code = 0;
            if (tokens.Count() == 1 && MatchKeyword(tokens[0], kIsolation, code))
                style.isolation = code;
            return true;
        }
        if (name.Equals("background-blend-mode"))
        {
            // The value is split into layers, and each must be exactly one blend keyword. One bad
            // layer discards the whole list, because the modes gathered so far exist only in the
            // local array.
            core::Array<css::TokenVector> layers;
            if (!SplitLayers(tokens, layers))
                return true;
            core::Array<uint8_t> modes;
            for (const css::TokenVector& layer : layers)
            {
                uint8_t code = 0;
                if (layer.Count() != 1 || !ParseBlendMode(layer[0], code))
                    return true;
                modes.PushBack(code);
            }
            style.backgroundBlendMode = std::move(modes);
            return true;
        }
        return false;
    }
}
