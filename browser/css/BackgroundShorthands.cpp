/*
 * Expands the background and background-position shorthands into one token list per longhand, and
 * writes such lists back as shorthand text. ParseBackgroundShorthand cuts the value at commas, has
 * ParseBackgroundLayer sort each layer into eight parts, and joins those parts into comma lists
 * with the colour as a ninth result. A part is known by its index alone: image, x position, y
 * position, size, repeat, attachment, origin, clip. The serializers cut the lists at commas again
 * and, for background, leave out what the parser would fill in by default. Both parsers append to
 * out only after the whole value has parsed.
 */
#include "browser/css/Shorthands.h"

#include "browser/css/SpecifiedValues.h"

namespace browser::css
{
    namespace
    {
        // The texts of the eight layer parts at their defaults, in longhand order.
        const char* const kBackgroundLayerDefaults[] = {"none",   "0%",     "0%",          "auto",
                                                        "repeat", "scroll", "padding-box", "border-box"};
        const char* const kBackgroundPositionKeywords[] = {"left", "right", "top", "bottom", "center"};
        const char* const kBackgroundSizeKeywords[] = {"cover", "contain"};
        const char* const kBackgroundRepeatKeywords[] = {"repeat", "space", "round", "no-repeat"};
        // Kept apart from the four keywords above because these already describe both axes and so
        // cannot take a second keyword.
        const char* const kBackgroundAxisRepeatKeywords[] = {"repeat-x", "repeat-y"};
        const char* const kBackgroundAttachmentKeywords[] = {"scroll", "fixed", "local"};
        const char* const kBackgroundBoxKeywords[] = {"border-box", "padding-box", "content-box"};
        // Valid for clip but not for origin, so they are collected separately from the box
        // keywords.
        const char* const kBackgroundClipOnlyKeywords[] = {"border-area", "text"};

        // Whitespace tokens are dropped so that a default has just its value tokens, one for each
        // entry of the defaults table.
        TokenVector BackgroundTextTokens(core::StringView text)
        {
            TokenVector tokens;
            for (Token& token : Tokenize(text))
                if (token.kind != TokenKind::Whitespace)
                    tokens.PushBack(std::move(token));
            return tokens;
        }

        bool IsBackgroundSingleKind(const TokenVector& value, TokenRange range, TokenKind kind) noexcept
        {
            return range.last == range.first + 1 && value[range.first].kind == kind;
        }

        bool IsBackgroundSingleIdent(const TokenVector& value, TokenRange range, core::StringView keyword) noexcept
        {
            return range.last == range.first + 1 && value[range.first].MatchesIdent(keyword);
        }

        bool IsBackgroundPositionComponent(const TokenVector& value, TokenRange range)
        {
            return IsKeyword(value, range, kBackgroundPositionKeywords, 5) || IsLengthComponent(value, range) ||
                   IsBackgroundSingleKind(value, range, TokenKind::Percentage);
        }

        // A single token must be a dimension, a percentage, a plain zero or "auto"; a nonzero
        // number such as 5 fails for want of a unit. Longer ranges, such as a function with its
        // arguments, are left to IsLengthComponent.
        bool IsBackgroundSizeItem(const TokenVector& value, TokenRange range)
        {
            if (range.last == range.first + 1)
            {
                const Token& token = value[range.first];
                return token.kind == TokenKind::Dimension || token.kind == TokenKind::Percentage ||
                       (token.kind == TokenKind::Number && token.number == 0) || token.MatchesIdent("auto");
            }
            return IsLengthComponent(value, range);
        }

        // Copies components [from, to) as one run. It needs from < to, because it reads
        // components[to - 1]; the callers check for an empty run or start from a component that
        // already matched.
        TokenVector BackgroundSpan(const TokenVector& value, const core::Array<TokenRange>& components, uint64_t from,
                                   uint64_t to)
        {
            return CopyTokenRange(value, {components[from].first, components[to - 1].last});
        }

        core::Array<TokenVector> BackgroundLayerTexts(const TokenVector& value)
        {
            core::Array<TokenVector> layers;
            for (const TokenRange& range : SplitAtCommas(value))
                layers.PushBack(CopyTokenRange(value, range));
            return layers;
        }
    }

    // Sorts the components of one comma-free layer into the eight parts, in whatever order they
    // were written. Each kind has a flag or a count, so a repeated kind falls through to the final
    // else and fails the layer. The colour is written only when the final layer names one;
    // otherwise the caller's value stays.
    bool ParseBackgroundLayer(const TokenVector& layer, bool isFinalLayer, core::Array<TokenVector>& parts,
                              TokenVector& colour)
    {
        // The array is reused from layer to layer, so it is emptied and refilled with defaults;
        // parts the layer does not mention keep these.
        parts.Clear();
        for (const char* text : kBackgroundLayerDefaults)
            parts.PushBack(BackgroundTextTokens(text));
        bool imageSeen = false;
        bool positionSeen = false;
        bool repeatSeen = false;
        bool attachmentSeen = false;
        bool colourSeen = false;
        // Boxes are only recorded during the loop, because what the first one means depends on how
        // many there are in the end and on whether a clip-only keyword turns up.
        TokenRange boxes[2];
        uint64_t boxCount = 0;
        TokenVector clipOnly;

        const core::Array<TokenRange> components = SplitComponents(layer, 0, layer.Count());
        const uint64_t n = components.Count();
        uint64_t i = 0;
        while (i < n)
        {
            const TokenRange& component = components[i];
            if (!imageSeen &&
                (IsImageComponent(layer, component) || IsBackgroundSingleIdent(layer, component, "none")))
            {
                parts[0] = CopyTokenRange(layer, component);
                imageSeen = true;
                ++i;
            }
            else if (!positionSeen && IsBackgroundPositionComponent(layer, component))
            {
                // Takes the longest run of up to four position components, as in "right 10px
                // bottom 20px", and lets SplitPosition judge the combination. A fifth one is left
                // for the next turn of the loop, where positionSeen is already set.
                uint64_t end = i;
                while (end < n && end - i < 4 && IsBackgroundPositionComponent(layer, components[end]))
                    ++end;
                TokenVector horizontal;
                TokenVector vertical;
                if (!SplitPosition(BackgroundSpan(layer, components, i, end), horizontal, vertical))
                    return false;
                parts[1] = std::move(horizontal);
                parts[2] = std::move(vertical);
                i = end;
                // A size is looked for only straight after a position. A slash in another place
                // matches no branch and fails the layer.
                if (i < n && components[i].last == components[i].first + 1 && layer[components[i].first].IsDelim('/'))
                {
                    const uint64_t sizeStart = i + 1;
                    // "cover" and "contain" stand alone, so one component is consumed; other sizes
                    // may have one or two items.
                    if (sizeStart < n && IsKeyword(layer, components[sizeStart], kBackgroundSizeKeywords, 2))
                    {
                        parts[3] = CopyTokenRange(layer, components[sizeStart]);
                        i = sizeStart + 1;
                    }
                    else
                    {
                        uint64_t sizeEnd = sizeStart;
                        while (sizeEnd < n && sizeEnd - sizeStart < 2 && IsBackgroundSizeItem(layer, components[sizeEnd]))
                            ++sizeEnd;
                        // A slash with no size behind it is an error, whether the layer ends there
                        // or something else follows.
                        if (sizeEnd == sizeStart)
                            return false;
                        parts[3] = BackgroundSpan(layer, components, sizeStart, sizeEnd);
                        i = sizeEnd;
                    }
                }
                positionSeen = true;
            }
            else if (!repeatSeen && (IsKeyword(layer, component, kBackgroundRepeatKeywords, 4) ||
                                     IsKeyword(layer, component, kBackgroundAxisRepeatKeywords, 2)))
            {
                parts[4] = CopyTokenRange(layer, component);
                const bool perAxis = IsKeyword(layer, component, kBackgroundRepeatKeywords, 4);
                ++i;
                // A second keyword is taken only after a per-axis one. "repeat space" stores both
                // tokens, while "repeat-x space" stores the first and then fails on the second,
                // since repeatSeen is set by then.
                if (perAxis && i < n && IsKeyword(layer, components[i], kBackgroundRepeatKeywords, 4))
                {
                    for (uint64_t t = components[i].first; t < components[i].last; ++t)
                        parts[4].PushBack(layer[t]);
                    ++i;
                }
                repeatSeen = true;
            }
            else if (!attachmentSeen && IsKeyword(layer, component, kBackgroundAttachmentKeywords, 3))
            {
                parts[5] = CopyTokenRange(layer, component);
                attachmentSeen = true;
                ++i;
            }
            else if (boxCount < 2 && IsKeyword(layer, component, kBackgroundBoxKeywords, 3))
            {
                boxes[boxCount++] = component;
                ++i;
            }
            else if (IsKeyword(layer, component, kBackgroundClipOnlyKeywords, 2) &&
                     !ContainsIdent(clipOnly, layer[component.first].value))
            {
                // Both clip-only keywords may appear together, in either order, but the
                // ContainsIdent test above turns away a repeat such as "text text".
                clipOnly.PushBack(layer[component.first]);
                ++i;
            }
            else if (isFinalLayer && !colourSeen && IsColourComponent(layer, component))
            {
                // A colour in an earlier layer reaches the final else and fails, as the whole
                // background has just one colour.
                colour = CopyTokenRange(layer, component);
                colourSeen = true;
                ++i;
            }
            else
                return false;
        }
        if (!clipOnly.IsEmpty())
        {
            // With a clip-only keyword the clip is already decided, so a single box can only be
            // the origin and a second box would have no part to go to.
            if (boxCount == 2)
                return false;
            if (boxCount == 1)
                parts[6] = CopyTokenRange(layer, boxes[0]);
            else
                parts[6] = MakeTokenVector(MakeIdentToken(ContainsIdent(clipOnly, "border-area") ? "border-box"
                                                                                                 : "padding-box"));
            parts[7] = std::move(clipOnly);
        }
        else if (boxCount == 1)
        {
            // One box sets both origin and clip, so "content-box" gives content-box twice.
            parts[6] = CopyTokenRange(layer, boxes[0]);
            parts[7] = CopyTokenRange(layer, boxes[0]);
        }
        else if (boxCount == 2)
        {
            // Of two boxes the first written is the origin and the second the clip.
            parts[6] = CopyTokenRange(layer, boxes[0]);
            parts[7] = CopyTokenRange(layer, boxes[1]);
        }
        return true;
    }

    // Appends nine lists: the eight parts, each with one entry per layer, then the colour. For
    // "fixed, red" the attachment list is "fixed, scroll", the image list is "none, none" and the
    // colour is red.
    bool ParseBackgroundShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        const core::Array<TokenRange> layers = SplitAtCommas(value);
        // ParseBackgroundLayer would accept an empty layer and return all defaults, so empty
        // ranges are refused before it is called.
        for (const TokenRange& layer : layers)
            if (layer.last <= layer.first)
                return false;
        TokenVector results[8];
        // Seeded here because ParseBackgroundLayer leaves the colour alone when none is written.
        TokenVector colour = MakeTokenVector(MakeIdentToken("transparent"));
        core::Array<TokenVector> parts;
        for (uint64_t l = 0; l < layers.Count(); ++l)
        {
            if (!ParseBackgroundLayer(CopyTokenRange(value, layers[l]), l + 1 == layers.Count(), parts, colour))
                return false;
            for (uint64_t p = 0; p < 8; ++p)
            {
                // The separator goes into all eight lists at once, which keeps their layer counts
                // equal, as the serializer requires.
                if (l > 0)
                    results[p].PushBack(Token(TokenKind::Comma));
                // The tokens can be moved out, since the next ParseBackgroundLayer call clears and
                // rebuilds parts.
                for (Token& token : parts[p])
                    results[p].PushBack(std::move(token));
            }
        }
        for (TokenVector& result : results)
            out.PushBack(std::move(result));
        out.PushBack(std::move(colour));
        return true;
    }

    // Expects the nine lists in the order ParseBackgroundShorthand appends them. It returns false,
    // with out unchanged, when the number of lists is wrong or their layers do not pair up.
    bool SerializeBackgroundShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        if (values.Count() != 9)
            return false;
        core::Array<TokenVector> layers[8];
        for (uint64_t p = 0; p < 8; ++p)
        {
            layers[p] = BackgroundLayerTexts(values[p]);
            // One comma list of layers can only be written when each part has an entry for each
            // layer.
            if (layers[p].Count() != layers[0].Count())
                return false;
        }
        const uint64_t count = layers[0].Count();
        core::String text;
        for (uint64_t l = 0; l < count; ++l)
        {
            core::String s[8];
            for (uint64_t p = 0; p < 8; ++p)
                s[p] = TokenListText(layers[p][l]);
            core::String layer;
            auto appendPart = [&](core::StringView part) {
                if (!layer.IsEmpty())
                    layer.AppendView(" ");
                layer.AppendView(part);
            };
            if (!(s[0] == core::StringView("none")))
                appendPart(s[0]);
            const bool defaultSize = s[3] == core::StringView("auto");
            // A size can only follow a position and a slash, so a default position is still
            // written when the size is not "auto": a size of cover gives "0% 0% / cover".
            if (!(s[1] == core::StringView("0%") && s[2] == core::StringView("0%") && defaultSize))
            {
                appendPart(s[1]);
                appendPart(s[2]);
                if (!defaultSize)
                {
                    layer.AppendView(" / ");
                    layer.Append(s[3]);
                }
            }
            if (!(s[4] == core::StringView("repeat")))
                appendPart(s[4]);
            if (!(s[5] == core::StringView("scroll")))
                appendPart(s[5]);
            const TokenVector& clip = layers[7][l];
            // This branch handles a clip that is one plain box, where origin and clip can share or
            // drop keywords. Clips with "text" or "border-area" go to the else branch.
            if (clip.Count() == 1 && IsKeyword(clip, {0, 1}, kBackgroundBoxKeywords, 3))
            {
                // Equal boxes shrink to one keyword, which the parser copies to both parts. The
                // default pair padding-box and border-box is dropped, and other pairs are written
                // origin first.
                if (s[6] == s[7].View())
                    appendPart(s[6]);
                else if (!(s[6] == core::StringView("padding-box") && s[7] == core::StringView("border-box")))
                {
                    appendPart(s[6]);
                    appendPart(s[7]);
                }
            }
            else
            {
                // Repeats the origin the parser infers from a clip-only keyword. Clip "text" with
                // origin padding-box becomes just "text", while origin border-box gives
                // "border-box text".
                const char* expectedOrigin = ContainsIdent(clip, "border-area") ? "border-box" : "padding-box";
                if (!(s[6] == core::StringView(expectedOrigin)))
                    appendPart(s[6]);
                appendPart(s[7]);
            }
            if (l + 1 == count)
            {
                const core::String colour = TokenListText(values[8]);
                if (!(colour == core::StringView("transparent")))
                    appendPart(colour);
            }
            // A layer with nothing but defaults still needs a word, because the parser refuses an
            // empty layer between commas.
            if (layer.IsEmpty())
                layer = "none";
            if (l > 0)
                text.AppendView(", ");
            text.Append(layer);
        }
        out.Append(text);
        return true;
    }

    // Each layer must be one complete position for SplitPosition. The x and y halves go into two
    // lists with commas at the same places, so entry l of one belongs to entry l of the other.
    bool ParseBackgroundPositionShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        const core::Array<TokenRange> layers = SplitAtCommas(value);
        TokenVector x;
        TokenVector y;
        for (uint64_t l = 0; l < layers.Count(); ++l)
        {
            if (layers[l].last <= layers[l].first)
                return false;
            TokenVector horizontal;
            TokenVector vertical;
            if (!SplitPosition(CopyTokenRange(value, layers[l]), horizontal, vertical))
                return false;
            if (l > 0)
            {
                x.PushBack(Token(TokenKind::Comma));
                y.PushBack(Token(TokenKind::Comma));
            }
            for (Token& token : horizontal)
                x.PushBack(std::move(token));
            for (Token& token : vertical)
                y.PushBack(std::move(token));
        }
        out.PushBack(std::move(x));
        out.PushBack(std::move(y));
        return true;
    }

    // Pairs the two lists layer by layer and always writes both axes: x "0%, 50%" with y "10%,
    // 20%" gives "0% 10%, 50% 20%". Lists of different length have no such pairing and return
    // false.
    bool SerializeBackgroundPositionShorthand(const core::Array<TokenVector>& values, core::String& out,
                                              const ShorthandInfo&)
    {
        if (values.Count() != 2)
            return false;
        const core::Array<TokenVector> x = BackgroundLayerTexts(values[0]);
        const core::Array<TokenVector> y = BackgroundLayerTexts(values[1]);
        if (x.Count() != y.Count())
            return false;
        for (uint64_t l = 0; l < x.Count(); ++l)
        {
            if (l > 0)
                out.AppendView(", ");
            out.Append(TokenListText(x[l]));
            out.AppendView(" ");
            out.Append(TokenListText(y[l]));
        }
        return true;
    }
}
