/*
 * Expands the shorthands for box sides, value pairs, place-*, border radius, borders, outline,
 * text decoration and border image into one token list per longhand, and joins such lists back
 * into text. A parser cuts its value into parts, tests or counts them, and appends to out in a
 * fixed order once its checks have passed. Serializers depend on that order and on the exact
 * number of lists, and return false when the number differs. Parts that were not written get
 * default lists, and the serializers leave out texts equal to those defaults, so the default
 * tables and the parsers must agree.
 */
#include "browser/css/Shorthands.h"

#include "browser/css/AlignmentValues.h"
#include "browser/css/SpecifiedValues.h"
#include "browser/css/TokenSerialize.h"

namespace browser::css
{
    namespace
    {
        const char* const kBorderStyleKeywords[] = {"none", "hidden", "dotted", "dashed", "solid",
                                                    "double", "groove", "ridge", "inset", "outset"};
        const char* const kBorderWidthKeywords[] = {"thin", "medium", "thick"};
        // In the order width, style, colour, matching the lists that the border serializers pass
        // to JoinNonDefaultLonghands, which compares by index.
        const char* const kBorderSideDefaults[] = {"medium", "none", "currentcolor"};
        // The serialized forms of the lists from MakeBorderImageDefaults, in the same order.
        // SerializeBorderShorthand compares against them, so a change to one needs the same change
        // to the other.
        const char* const kBorderImageDefaultTexts[] = {"none", "100%", "1", "0", "stretch"};

        bool IsBoxSingleIdent(const TokenVector& value, TokenRange range, core::StringView keyword) noexcept
        {
            return range.last == range.first + 1 && value[range.first].MatchesIdent(keyword);
        }

        bool IsBoxSingleKind(const TokenVector& value, TokenRange range, TokenKind kind) noexcept
        {
            return range.last == range.first + 1 && value[range.first].kind == kind;
        }

        // Percentages are not tested for here, unlike in the text-decoration thickness and the
        // border-image width.
        bool IsBorderWidthComponent(const TokenVector& value, TokenRange range)
        {
            return IsKeyword(value, range, kBorderWidthKeywords, 3) || IsLengthComponent(value, range);
        }

        bool IsBorderStyleComponent(const TokenVector& value, TokenRange range)
        {
            return IsKeyword(value, range, kBorderStyleKeywords, 10);
        }

        // Adds the tokens of one component behind those already in target, with no separator token
        // between them. The longhands that take several items, such as decoration lines or slices,
        // are built up this way.
        void AppendBoxRangeTokens(TokenVector& target, const TokenVector& value, TokenRange range)
        {
            for (uint64_t i = range.first; i < range.last && i < value.Count(); ++i)
                target.PushBack(value[i]);
        }

        // Width, style and colour in any order (outline also takes "auto" as a style);
        // parts[0] width, parts[1] style, parts[2] colour.
        bool ParseAnyOrderBorderParts(const TokenVector& value, bool isOutline, TokenVector parts[3])
        {
            // Parts that are not written keep these values, so "solid" alone yields medium, solid,
            // currentcolor.
            parts[0] = MakeTokenVector(MakeIdentToken("medium"));
            parts[1] = MakeTokenVector(MakeIdentToken("none"));
            parts[2] = MakeTokenVector(MakeIdentToken("currentcolor"));
            bool seen[3] = {false, false, false};
            for (const TokenRange& component : SplitComponents(value, 0, value.Count()))
            {
                int part = -1;
                // A part that has been seen is skipped, so the second style in "solid dashed"
                // finds no place and part stays -1, which fails the value.
                if (!seen[1] && (IsBorderStyleComponent(value, component) ||
                                 (isOutline && IsBoxSingleIdent(value, component, "auto"))))
                    part = 1;
                else if (!seen[0] && IsBorderWidthComponent(value, component))
                    part = 0;
                else if (!seen[2] && IsColourComponent(value, component))
                    part = 2;
                if (part < 0)
                    return false;
                parts[part] = CopyTokenRange(value, component);
                seen[part] = true;
            }
            // An empty value runs through the loop without an error and is refused here, because
            // at least one part must be written.
            return seen[0] || seen[1] || seen[2];
        }

        core::String BoxText(const TokenVector& value)
        {
            return SerializeComponentValues(value);
        }

        // Compares serialized text rather than tokens, so two lists count as equal when they would
        // be written the same way.
        bool SameBoxTexts(const TokenVector& a, const TokenVector& b)
        {
            return BoxText(a) == BoxText(b).View();
        }

        // Writes just the leading texts, as many as CountSideValues asks for, so sides that can be
        // inferred from earlier ones are left out.
        core::String JoinSideTexts(const core::String texts[4])
        {
            return JoinWithSpaces(texts, CountSideValues(texts[0], texts[1], texts[2], texts[3]));
        }

        // The components of [first, end) from index i on while they pass the test.
        template <typename Test>
        uint64_t CollectBorderImageItems(const core::Array<TokenRange>& components, uint64_t i, Test test)
        {
            // Returns i itself when the first component fails the test or i is already past the
            // end. Callers recognise an empty run by comparing the result with their start index.
            while (i < components.Count() && test(components[i]))
                ++i;
            return i;
        }
    }

    // ---- sides, pairs, place-*, border-radius ----

    core::String JoinWithSpaces(const core::String* texts, uint64_t n)
    {
        core::String joined;
        for (uint64_t i = 0; i < n; ++i)
        {
            if (i > 0)
                joined.AppendView(" ");
            joined.Append(texts[i]);
        }
        return joined;
    }

    // Appends four lists whether one, two, three or four components were written; SideSpreadIndex
    // picks the component each side takes. Only the number of components is checked.
    bool ParseFourSides(const TokenVector& value, core::Array<TokenVector>& out)
    {
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        const uint64_t n = components.Count();
        if (n < 1 || n > 4)
            return false;
        for (uint64_t side = 0; side < 4; ++side)
            out.PushBack(CopyTokenRange(value, components[SideSpreadIndex(n, side)]));
        return true;
    }

    bool SerializeFourSides(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        if (values.Count() != 4)
            return false;
        core::String texts[4];
        for (uint64_t side = 0; side < 4; ++side)
            texts[side] = BoxText(values[side]);
        out.Append(JoinSideTexts(texts));
        return true;
    }

    // With one component, n - 1 is 0 and both lists get the same value; with two, the second list
    // gets the second. "1px" gives 1px and 1px, "1px 2px" gives 1px and 2px.
    bool ParseValuePair(const TokenVector& value, core::Array<TokenVector>& out)
    {
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        const uint64_t n = components.Count();
        if (n < 1 || n > 2)
            return false;
        out.PushBack(CopyTokenRange(value, components[0]));
        out.PushBack(CopyTokenRange(value, components[n - 1]));
        return true;
    }

    bool SerializeValuePair(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        if (values.Count() != 2)
            return false;
        const core::String first = BoxText(values[0]);
        const core::String second = BoxText(values[1]);
        out.Append(first);
        // The second value is dropped when it reads the same as the first, since ParseValuePair
        // repeats a lone value.
        if (!(first == second.View()))
        {
            out.AppendView(" ");
            out.Append(second);
        }
        return true;
    }

    // Tests each component before ParseValuePair appends anything. An empty value passes the loop
    // untested and is then refused by the count check in ParseValuePair.
    bool ParseLogicalBorderWidths(const TokenVector& value, core::Array<TokenVector>& out)
    {
        for (const TokenRange& component : SplitComponents(value, 0, value.Count()))
            if (!IsBorderWidthComponent(value, component))
                return false;
        return ParseValuePair(value, out);
    }

    // Works like ParseLogicalBorderWidths, with the ten border style keywords as the test, so
    // outline's "auto" is not accepted.
    bool ParseLogicalBorderStyles(const TokenVector& value, core::Array<TokenVector>& out)
    {
        for (const TokenRange& component : SplitComponents(value, 0, value.Count()))
            if (!IsBorderStyleComponent(value, component))
                return false;
        return ParseValuePair(value, out);
    }

    bool ParseLogicalBorderColors(const TokenVector& value, core::Array<TokenVector>& out)
    {
        for (const TokenRange& component : SplitComponents(value, 0, value.Count()))
            if (!IsColourComponent(value, component))
                return false;
        return ParseValuePair(value, out);
    }

    // Splits the value into an align part and a justify part. The two flags pass the kind of
    // property on to FindAlignmentSplit: place-content sets isContent, place-self sets isSelf, and
    // place-items sets neither.
    bool ParsePlaceShorthand(const TokenVector& value, bool isContent, bool isSelf, core::Array<TokenVector>& out)
    {
        const uint64_t n = value.Count();
        uint64_t split = 0;
        // From here on split lies between 1 and n, so the align part has at least one token and
        // the justify range cannot run backwards. split counts tokens, not components, since an
        // alignment can take more than one word.
        if (n == 0 || !FindAlignmentSplit(value, n, isContent, isSelf, split) || split < 1 || split > n)
            return false;
        TokenVector align = CopyTokenRange(value, {0, split});
        TokenVector justify;
        if (split < n)
            justify = CopyTokenRange(value, {split, n});
        else if (isContent && ContainsIdent(align, "baseline"))
            justify = MakeTokenVector(MakeIdentToken("start"));
        else
            justify = align;
        out.PushBack(std::move(align));
        out.PushBack(std::move(justify));
        return true;
    }

    bool ParsePlaceContent(const TokenVector& value, core::Array<TokenVector>& out)
    {
        return ParsePlaceShorthand(value, true, false, out);
    }

    bool ParsePlaceItems(const TokenVector& value, core::Array<TokenVector>& out)
    {
        return ParsePlaceShorthand(value, false, false, out);
    }

    bool ParsePlaceSelf(const TokenVector& value, core::Array<TokenVector>& out)
    {
        return ParsePlaceShorthand(value, false, true, out);
    }

    // Reads horizontal radii before the slash and vertical radii after it, each spread over four
    // corners by ParseFourSides. Each corner's list then holds its horizontal radius followed by
    // its vertical one, so "10px / 5px" gives "10px 5px" four times.
    bool ParseBorderRadiusShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        const core::Array<TokenRange> parts = SplitAtSlashes(value);
        if (parts.Count() > 2)
            return false;
        core::Array<TokenVector> horizontal;
        if (!ParseFourSides(CopyTokenRange(value, parts[0]), horizontal))
            return false;
        // Without a slash the vertical radii are the same as the horizontal ones.
        core::Array<TokenVector> vertical = horizontal;
        if (parts.Count() == 2)
        {
            // ParseFourSides appends, so without this the entries 0 to 3 read below would still be
            // the horizontal radii.
            vertical.Clear();
            if (!ParseFourSides(CopyTokenRange(value, parts[1]), vertical))
                return false;
        }
        for (uint64_t corner = 0; corner < 4; ++corner)
        {
            TokenVector radius = std::move(horizontal[corner]);
            for (Token& token : vertical[corner])
                radius.PushBack(std::move(token));
            out.PushBack(std::move(radius));
        }
        return true;
    }

    // Undoes the corner pairs by gathering the four horizontal and the four vertical texts, and
    // shortens each group on its own. Four corners of "10px 5px" become "10px / 5px".
    bool SerializeBorderRadiusShorthand(const core::Array<TokenVector>& values, core::String& out,
                                        const ShorthandInfo&)
    {
        if (values.Count() != 4)
            return false;
        core::String horizontal[4];
        core::String vertical[4];
        bool elliptical = false;
        for (uint64_t corner = 0; corner < 4; ++corner)
        {
            const TokenVector& value = values[corner];
            const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
            // A corner may hold one radius or two. With one, the last component is also the first,
            // so both directions get the same text.
            if (components.Count() != 1 && components.Count() != 2)
                return false;
            horizontal[corner] = BoxText(CopyTokenRange(value, components[0]));
            vertical[corner] = BoxText(CopyTokenRange(value, components[components.Count() - 1]));
            // One corner with differing radii is enough to need the slash, and then all four
            // vertical radii take part.
            if (!(horizontal[corner] == vertical[corner].View()))
                elliptical = true;
        }
        out.Append(JoinSideTexts(horizontal));
        if (elliptical)
        {
            out.AppendView(" / ");
            out.Append(JoinSideTexts(vertical));
        }
        return true;
    }

    // ---- border, border sides, outline, text-decoration ----

    core::String JoinNonDefaultLonghands(const core::Array<TokenVector>& values, const char* const* defaults,
                                         uint64_t fallback)
    {
        // Joins the texts that differ from their defaults. The defaults array is read at each
        // index of values, so it needs at least as many entries, in the same order.
        core::String joined;
        for (uint64_t i = 0; i < values.Count(); ++i)
        {
            const core::String text = BoxText(values[i]);
            if (text == core::StringView(defaults[i]))
                continue;
            if (!joined.IsEmpty())
                joined.AppendView(" ");
            joined.Append(text);
        }
        // When all values are defaults, the one at index fallback is written so that the shorthand
        // is not empty: medium, none, currentcolor with fallback 1 gives "none". A fallback
        // outside values leaves the result empty.
        if (joined.IsEmpty() && fallback < values.Count())
            joined = BoxText(values[fallback]);
        return joined;
    }

    // The order is source, slice, width, outset, repeat. ParseBorderImageShorthand overwrites
    // entries by these indices, and ParseBorderShorthand appends the lists unchanged.
    core::Array<TokenVector> MakeBorderImageDefaults()
    {
        core::Array<TokenVector> defaults;
        defaults.PushBack(MakeTokenVector(MakeIdentToken("none")));
        defaults.PushBack(MakeTokenVector(MakeIntegerPercentageToken(100)));
        defaults.PushBack(MakeTokenVector(MakeIntegerToken(1)));
        defaults.PushBack(MakeTokenVector(MakeIntegerToken(0)));
        defaults.PushBack(MakeTokenVector(MakeIdentToken("stretch")));
        return defaults;
    }

    bool ParseBorderSide(const TokenVector& value, core::Array<TokenVector>& out)
    {
        TokenVector parts[3];
        if (!ParseAnyOrderBorderParts(value, false, parts))
            return false;
        for (TokenVector& part : parts)
            out.PushBack(std::move(part));
        return true;
    }

    bool SerializeBorderSide(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        if (values.Count() != 3)
            return false;
        out.Append(JoinNonDefaultLonghands(values, kBorderSideDefaults, 1));
        return true;
    }

    // Appends 17 lists: widths at 0 to 3, styles at 4 to 7, colours at 8 to 11 and border-image at
    // 12 to 16. The parts are copied, not moved, because each is used for four sides.
    bool ParseBorderShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        TokenVector parts[3];
        if (!ParseAnyOrderBorderParts(value, false, parts))
            return false;
        for (const TokenVector& part : parts)
            for (uint64_t side = 0; side < 4; ++side)
                out.PushBack(part);
        // The border shorthand also resets border-image, although its syntax has no way to name
        // one.
        for (TokenVector& image : MakeBorderImageDefaults())
            out.PushBack(std::move(image));
        return true;
    }

    // Succeeds only for what a single border value can express: four equal sides and a
    // border-image at its defaults. In other cases it returns false and leaves out unchanged.
    bool SerializeBorderShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        if (values.Count() != 17)
            return false;
        // Compares the first side of each group with the other three. For group 1 that is
        // values[4] against values[5], values[6] and values[7].
        for (uint64_t group = 0; group < 3; ++group)
            for (uint64_t side = 1; side < 4; ++side)
                if (!SameBoxTexts(values[group * 4], values[group * 4 + side]))
                    return false;
        for (uint64_t i = 0; i < 5; ++i)
            if (!(BoxText(values[12 + i]) == core::StringView(kBorderImageDefaultTexts[i])))
                return false;
        // All sides are equal by now, so the first of each group stands for the rest, in the order
        // of kBorderSideDefaults.
        core::Array<TokenVector> top;
        top.PushBack(values[0]);
        top.PushBack(values[4]);
        top.PushBack(values[8]);
        out.Append(JoinNonDefaultLonghands(top, kBorderSideDefaults, 1));
        return true;
    }

    // Appends width, style and colour for one edge and then the same three for the other. The
    // lists are grouped by edge here, while ParseBorderShorthand groups them by property, so the
    // indices do not carry over.
    bool ParseLogicalBorderShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        TokenVector parts[3];
        if (!ParseAnyOrderBorderParts(value, false, parts))
            return false;
        for (uint64_t edge = 0; edge < 2; ++edge)
            for (const TokenVector& part : parts)
                out.PushBack(part);
        return true;
    }

    bool SerializeLogicalBorderShorthand(const core::Array<TokenVector>& values, core::String& out,
                                         const ShorthandInfo&)
    {
        if (values.Count() != 6)
            return false;
        // The two edges lie three entries apart, so index 1 and index 4 are the two styles. Edges
        // that differ cannot be written as one value.
        for (uint64_t i = 0; i < 3; ++i)
            if (!SameBoxTexts(values[i], values[i + 3]))
                return false;
        core::Array<TokenVector> start;
        for (uint64_t i = 0; i < 3; ++i)
            start.PushBack(values[i]);
        out.Append(JoinNonDefaultLonghands(start, kBorderSideDefaults, 1));
        return true;
    }

    // Passing true lets "auto" count as a style, which the border parsers refuse.
    bool ParseOutlineShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        TokenVector parts[3];
        if (!ParseAnyOrderBorderParts(value, true, parts))
            return false;
        // The outline lists go out as colour, style, width, the reverse of the order in parts.
        out.PushBack(std::move(parts[2]));
        out.PushBack(std::move(parts[1]));
        out.PushBack(std::move(parts[0]));
        return true;
    }

    bool SerializeOutlineShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        // Follows the colour, style, width order of ParseOutlineShorthand. The style stays at
        // index 1, so an all-default outline is written as "none".
        static const char* const defaults[] = {"currentcolor", "none", "medium"};
        if (values.Count() != 3)
            return false;
        out.Append(JoinNonDefaultLonghands(values, defaults, 1));
        return true;
    }

    // Sorts components into line, thickness, style and colour in whatever order they come. Style,
    // thickness and colour are accepted once each, while line keywords add up, so "underline
    // overline" becomes one list of two tokens.
    bool ParseTextDecorationShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        static const char* const lines[] = {"none", "underline", "overline", "line-through", "blink",
                                            "spelling-error", "grammar-error"};
        static const char* const styles[] = {"solid", "double", "dotted", "dashed", "wavy"};
        // Starts empty rather than at "none" because keywords are appended to it; the default is
        // filled in after the loop.
        TokenVector line;
        TokenVector thickness = MakeTokenVector(MakeIdentToken("auto"));
        TokenVector style = MakeTokenVector(MakeIdentToken("solid"));
        TokenVector colour = MakeTokenVector(MakeIdentToken("currentcolor"));
        bool styleSeen = false;
        bool thicknessSeen = false;
        bool colourSeen = false;
        for (const TokenRange& component : SplitComponents(value, 0, value.Count()))
        {
            if (IsKeyword(value, component, lines, 7))
                AppendBoxRangeTokens(line, value, component);
            else if (!styleSeen && IsKeyword(value, component, styles, 5))
            {
                style = CopyTokenRange(value, component);
                styleSeen = true;
            }
            else if (!thicknessSeen &&
                     (IsBoxSingleIdent(value, component, "auto") || IsBoxSingleIdent(value, component, "from-font") ||
                      IsLengthComponent(value, component) || IsBoxSingleKind(value, component, TokenKind::Percentage)))
            {
                thickness = CopyTokenRange(value, component);
                thicknessSeen = true;
            }
            else if (!colourSeen && IsColourComponent(value, component))
            {
                colour = CopyTokenRange(value, component);
                colourSeen = true;
            }
            else
                return false;
        }
        // Refuses a value with no components at all, which the loop does not catch.
        if (line.IsEmpty() && !styleSeen && !thicknessSeen && !colourSeen)
            return false;
        if (line.IsEmpty())
            line.PushBack(MakeIdentToken("none"));
        // The order line, thickness, style, colour is the one the defaults in
        // SerializeTextDecorationShorthand are listed in.
        out.PushBack(std::move(line));
        out.PushBack(std::move(thickness));
        out.PushBack(std::move(style));
        out.PushBack(std::move(colour));
        return true;
    }

    bool SerializeTextDecorationShorthand(const core::Array<TokenVector>& values, core::String& out,
                                          const ShorthandInfo&)
    {
        static const char* const defaults[] = {"none", "auto", "solid", "currentcolor"};
        if (values.Count() != 4)
            return false;
        // Fallback 0 makes the line value stand for an all-default decoration, which is written as
        // "none".
        out.Append(JoinNonDefaultLonghands(values, defaults, 0));
        return true;
    }

    // ---- border-image ----

    bool ParseBorderImageShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        static const char* const repeats[] = {"stretch", "repeat", "round", "space"};
        core::Array<TokenVector> lists = MakeBorderImageDefaults();
        bool sourceSeen = false;
        bool repeatSeen = false;
        bool sliceSeen = false;
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        // The bounds check comes first because callers pass the end of a run, which may equal the
        // number of components.
        auto isSlash = [&](uint64_t i) {
            return i < components.Count() && components[i].last == components[i].first + 1 &&
                   value[components[i].first].IsDelim('/');
        };
        auto isSliceItem = [&](const TokenRange& c) {
            return IsNumberComponent(value, c) || IsBoxSingleKind(value, c, TokenKind::Percentage) ||
                   IsBoxSingleIdent(value, c, "fill");
        };
        auto isWidthItem = [&](const TokenRange& c) {
            return IsNumberComponent(value, c) || IsBoxSingleKind(value, c, TokenKind::Percentage) ||
                   IsLengthComponent(value, c) || IsBoxSingleIdent(value, c, "auto");
        };
        // Outsets take numbers and lengths, but neither percentages nor "auto", which widths do
        // accept.
        auto isOutsetItem = [&](const TokenRange& c) {
            return IsNumberComponent(value, c) || IsLengthComponent(value, c);
        };
        auto collect = [&](uint64_t from, uint64_t to) {
            TokenVector items;
            for (uint64_t k = from; k < to; ++k)
                AppendBoxRangeTokens(items, value, components[k]);
            return items;
        };
        uint64_t i = 0;
        while (i < components.Count())
        {
            const TokenRange& component = components[i];
            if (!sourceSeen && (IsImageComponent(value, component) || IsBoxSingleIdent(value, component, "none")))
            {
                lists[0] = CopyTokenRange(value, component);
                sourceSeen = true;
                ++i;
                continue;
            }
            if (!repeatSeen && IsKeyword(value, component, repeats, 4))
            {
                lists[4] = CopyTokenRange(value, component);
                ++i;
                // One or two repeat keywords are taken together. A second keyword separated from
                // the first by something else is refused, as repeatSeen is set by then.
                if (i < components.Count() && IsKeyword(value, components[i], repeats, 4))
                    AppendBoxRangeTokens(lists[4], value, components[i++]);
                repeatSeen = true;
                continue;
            }
            // What is neither source nor repeat must open the slice group, and there can be only
            // one such group.
            if (sliceSeen || !isSliceItem(component))
                return false;
            uint64_t stop = CollectBorderImageItems(components, i, isSliceItem);
            lists[1] = collect(i, stop);
            const bool firstSlash = isSlash(stop);
            bool widthFound = false;
            bool secondSlash = false;
            if (firstSlash)
            {
                const uint64_t widthStart = stop + 1;
                stop = CollectBorderImageItems(components, widthStart, isWidthItem);
                // The width may be missing when a second slash follows. "30 / / 5px" keeps the
                // default width of 1 and sets the outset to 5px.
                if (stop > widthStart)
                {
                    lists[2] = collect(widthStart, stop);
                    widthFound = true;
                }
                if (isSlash(stop))
                {
                    secondSlash = true;
                    if (stop + 1 == components.Count())
                        return false;
                    const uint64_t outsetStart = stop + 1;
                    stop = CollectBorderImageItems(components, outsetStart, isOutsetItem);
                    // Once the second slash is there an outset must follow, so "30 / 10px /
                    // stretch" is refused.
                    if (stop == outsetStart)
                        return false;
                    lists[3] = collect(outsetStart, stop);
                }
                // A single slash must be followed by a width, which rules out "30 /" and "30 /
                // stretch".
                if (!widthFound && !secondSlash)
                    return false;
            }
            sliceSeen = true;
            // Continues behind everything the group consumed, so a source or repeat written after
            // it is still read.
            i = stop;
        }
        if (!sourceSeen && !repeatSeen && !sliceSeen)
            return false;
        for (TokenVector& list : lists)
            out.PushBack(std::move(list));
        return true;
    }

    bool SerializeBorderImageShorthand(const core::Array<TokenVector>& values, core::String& out,
                                       const ShorthandInfo&)
    {
        if (values.Count() != 5)
            return false;
        const core::String source = BoxText(values[0]);
        const core::String slice = BoxText(values[1]);
        const core::String width = BoxText(values[2]);
        const core::String outset = BoxText(values[3]);
        const core::String repeat = BoxText(values[4]);
        core::String text;
        if (!(source == core::StringView("none")))
            text = source;
        const bool defaultWidth = width == core::StringView("1");
        const bool defaultOutset = outset == core::StringView("0");
        // Width and outset can only follow a slice, so a default slice is still written when one
        // of them is not default: a width of 2 gives "100% / 2".
        if (!(slice == core::StringView("100%")) || !defaultWidth || !defaultOutset)
        {
            if (!text.IsEmpty())
                text.AppendView(" ");
            text.Append(slice);
            if (!defaultOutset)
            {
                // With a default width the space between the slashes stays empty, as in "100% / /
                // 5px"; the parser reads that back as width 1. Otherwise the width goes between
                // them, as in "100% / 2 / 5px".
                text.AppendView(" /");
                if (!defaultWidth)
                {
                    text.AppendView(" ");
                    text.Append(width);
                }
                text.AppendView(" / ");
                text.Append(outset);
            }
            else if (!defaultWidth)
            {
                text.AppendView(" / ");
                text.Append(width);
            }
        }
        if (!(repeat == core::StringView("stretch")))
        {
            if (!text.IsEmpty())
                text.AppendView(" ");
            text.Append(repeat);
        }
        // All five values are defaults here. The parser takes "none" as the source and fills in
        // the other four, so the same lists come back.
        if (text.IsEmpty())
            text = "none";
        out.Append(text);
        return true;
    }
}
