/*
 * Turns the tokens of the background properties into computed images, sizes, repeats, positions
 * and boxes. The two Apply functions split a value into comma-separated layers, run the small
 * parsers on each layer, collect the results in a scratch ComputedStyle and copy them to the real
 * style once every layer has been accepted. Gradients take the deepest path: ParseGradient cuts
 * the function into arguments, reads an optional first argument for direction, shape or colour
 * interpolation, then reads the rest as colour stops. Parsers that take a cursor by reference move
 * it past what they used, and callers compare it with the end to catch leftovers.
 */
#include "browser/style/BackgroundValues.h"

#include "browser/css/Colour.h"
#include "browser/css/CssText.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/PositionValues.h"

namespace browser::style
{
    namespace
    {
        // One gradient function name with its decoded form. kind is 0 for linear, 1 for radial and
        // 2 for conic, and ParseGradient picks the reader of the first argument by it.
        struct GradientFunctionRow
        {
            const char* name;
            uint8_t kind;
            uint8_t repeating;
        };

        constexpr GradientFunctionRow kGradientFunctions[] = {
            {"linear-gradient", 0, 0}, {"repeating-linear-gradient", 0, 1}, {"radial-gradient", 1, 0},
            {"repeating-radial-gradient", 1, 1}, {"conic-gradient", 2, 0}, {"repeating-conic-gradient", 2, 1},
        };

        constexpr KeywordCode kRepeatKeywords[] = {{"repeat", 0}, {"no-repeat", 1}, {"space", 2}, {"round", 3}};
        // "local" shares code 0 with "scroll", so the computed style cannot tell the two apart.
        constexpr KeywordCode kAttachmentKeywords[] = {{"scroll", 0}, {"local", 0}, {"fixed", 1}};
        constexpr KeywordCode kBoxKeywords[] = {{"border-box", 0}, {"padding-box", 1}, {"content-box", 2}};
        // Codes 0 to 3 name a keyword size. ParseRadialGradientShape adds 4 for a size given as
        // lengths, so a new keyword here must not take that number.
        constexpr KeywordCode kRadialSizeKeywords[] = {
            {"closest-side", 0}, {"closest-corner", 1}, {"farthest-side", 2}, {"farthest-corner", 3}};

        // A half-open range of indexes into the token vector of the whole gradient; the tokens
        // themselves are not copied.
        struct GradientArgument
        {
            uint64_t start;
            uint64_t end;
        };

        // Tells for which colour space codes ParseColorInterpolation accepts a hue method after
        // the space name. The codes must stay in step with those css::ParseColourSpaceName writes.
        bool IsPolarColourSpace(uint8_t space) noexcept
        {
            return space == 11 || space == 13 || space == 14 || space == 15;
        }

        // One colour stop argument (or a transition hint when no colour parses).
        bool ParseGradientStopArgument(const css::TokenVector& tokens, GradientArgument argument, bool isLast,
                                       bool conic, const FontContext& font, bool& lastWasHint,
                                       core::Array<ColorStop>& stops)
        {
            ColorStop stop;
            uint64_t i = argument.start;
            bool colourFound = false;
            if (i < argument.end && tokens[i].MatchesIdent("currentcolor"))
            {
                stop.isCurrentColor = 1;
                ++i;
                colourFound = true;
            }
            else if (i < argument.end)
            {
                // The colour is read with a separate cursor, so a failed attempt leaves i at the
                // start of the argument. The test against argument.end refuses a colour that would
                // run into the next argument.
                uint64_t cursor = i;
                css::ColourValue colour;
                core::String text;
                uint32_t rgba = stop.rgba;
                if (css::ParseColourTokens(tokens, cursor, rgba, text, &colour) && cursor <= argument.end)
                {
                    stop.rgba = rgba;
                    stop.text = std::move(text);
                    stop.colour = std::move(colour);
                    i = cursor;
                    colourFound = true;
                }
            }
            if (!colourFound)
            {
                // A hint has to stand between two colour stops: it may not come first, last or
                // straight after another hint, and it is a single token. The first case is covered
                // because ParseGradient starts lastWasHint as true.
                if (lastWasHint || isLast || argument.end - argument.start != 1)
                    return false;
                const css::Token& token = tokens[argument.start];
                ColorStop hint;
                hint.isHint = 1;
                hint.autoPosition = 0;
                float degrees;
                if (conic && token.kind == css::TokenKind::Percentage)
                    hint.position = LengthPercentage::Percentage(static_cast<float>(token.number));
                else if (conic && ParseAngle(token, degrees))
                {
                    // A full turn of 360 degrees equals 100%, so dividing by 3.6 gives the
                    // percentage: 90deg becomes 25%. positionIsAngle records that the value was
                    // written as an angle.
                    hint.position = LengthPercentage::Percentage(degrees / 3.6f);
                    hint.positionIsAngle = 1;
                }
                else if (conic || !ParseLengthPercentage(token, font, hint.position))
                    return false;
                stops.PushBack(std::move(hint));
                lastWasHint = true;
                return true;
            }
            LengthPercentage positions[2];
            bool angles[2] = {false, false};
            uint32_t count = 0;
            while (i < argument.end)
            {
                // A colour takes at most two positions. count is tested first, so a third token is
                // refused before it could index past the two-element arrays.
                if (count == 2 || !ParseColorStopPosition(tokens[i], conic, font, positions[count], angles[count]))
                    return false;
                ++count;
                ++i;
            }
            // Without a position the stop keeps the autoPosition it was built with; the placed
            // stops below clear that flag.
            if (count == 0)
                stops.PushBack(std::move(stop));
            // Two positions give two stops of the same colour: "red 10% 30%" adds red at 10% and
            // red at 30%, which makes a solid band. Each is a copy because the original is needed
            // again for the second.
            for (uint32_t k = 0; k < count; ++k)
            {
                ColorStop placed = stop;
                placed.autoPosition = 0;
                placed.position = positions[k];
                placed.positionIsAngle = angles[k] ? 1 : 0;
                stops.PushBack(std::move(placed));
            }
            lastWasHint = false;
            return true;
        }
    }

    // Reads one stop position. Conic gradients take a percentage or an angle, and the angle is
    // stored as its share of a full turn; the other kinds take a length or percentage. isAngle is
    // cleared first, so it is also defined on failure.
    bool ParseColorStopPosition(const css::Token& token, bool conic, const FontContext& font, LengthPercentage& out,
                                bool& isAngle)
    {
        isAngle = false;
        if (!conic)
            return ParseLengthPercentage(token, font, out);
        if (token.kind == css::TokenKind::Percentage)
        {
            out = LengthPercentage::Percentage(static_cast<float>(token.number));
            return true;
        }
        float degrees;
        if (!ParseAngle(token, degrees))
            return false;
        out = LengthPercentage::Percentage(degrees / 3.6f);
        isAngle = true;
        return true;
    }

    // Cuts an "in <space>" clause, with an optional "<method> hue", out of a gradient's first
    // argument and returns the remaining range through outStart and outEnd. Having no clause
    // counts as success and leaves the full range. On failure the gradient may already be partly
    // written, which ParseGradient tolerates because it works on a local one.
    bool ParseColorInterpolation(const css::TokenVector& tokens, uint64_t start, uint64_t end, Gradient& gradient,
                                 uint64_t& outStart, uint64_t& outEnd)
    {
        outStart = start;
        outEnd = end;
        // Depth counts open parentheses, so an "in" inside a nested function is not mistaken for
        // the start of the clause.
        uint64_t depth = 0;
        uint64_t in = end;
        for (uint64_t i = start; i < end; ++i)
        {
            const css::TokenKind kind = tokens[i].kind;
            if (depth == 0 && tokens[i].MatchesIdent("in"))
            {
                in = i;
                break;
            }
            if (kind == css::TokenKind::Function || kind == css::TokenKind::OpenParen)
                ++depth;
            else if (kind == css::TokenKind::CloseParen && depth > 0)
                --depth;
        }
        if (in == end)
            return true;
        if (in + 1 >= end || tokens[in + 1].kind != css::TokenKind::Ident ||
            !css::ParseColourSpaceName(tokens[in + 1].value, gradient.colorSpace))
            return false;
        // The clause is two tokens long, or four with a hue method. After a space that is not
        // polar the hue words stay outside it, and ParseGradient then rejects them as leftovers.
        uint64_t clauseEnd = in + 2;
        if (in + 3 < end && tokens[in + 3].MatchesIdent("hue") && IsPolarColourSpace(gradient.colorSpace))
        {
            if (tokens[in + 2].kind != css::TokenKind::Ident ||
                !css::ParseHueInterpolationMethod(tokens[in + 2].value, gradient.hueMethod))
                return false;
            clauseEnd = in + 4;
        }
        gradient.hasInterpolation = 1;
        // The clause must open or close the argument. For "to right in oklab" in is 2 and
        // clauseEnd is 4, the end, so outEnd becomes 2 and "to right" remains. With words on both
        // sides the gradient is rejected.
        if (in == start)
            outStart = clauseEnd;
        else if (clauseEnd == end)
            outEnd = in;
        else
            return false;
        return true;
    }

    // Has three outcomes. True means the argument was a direction; false with error clear means it
    // is something else, so the caller may read it as a colour stop; false with error set means it
    // began as a direction but is malformed, and the whole gradient fails.
    bool ParseLinearGradientDirection(const css::TokenVector& tokens, uint64_t start, uint64_t end, Gradient& gradient,
                                      bool& error)
    {
        error = false;
        if (start >= end)
            return false;
        float degrees;
        if (ParseAngle(tokens[start], degrees))
        {
            if (end - start != 1)
            {
                error = true;
                return false;
            }
            gradient.hasAngle = 1;
            gradient.angle = degrees;
            return true;
        }
        if (!tokens[start].MatchesIdent("to"))
            return false;
        // Left and top are -1, right and bottom are 1, and 0 means the axis was not named. "to top
        // right" gives horizontal 1 and vertical -1. The zero tests let each axis be named once,
        // so "to left right" is an error.
        int32_t horizontal = 0;
        int32_t vertical = 0;
        for (uint64_t i = start + 1; i < end; ++i)
        {
            const css::Token& token = tokens[i];
            if ((token.MatchesIdent("left") || token.MatchesIdent("right")) && horizontal == 0)
                horizontal = token.MatchesIdent("left") ? -1 : 1;
            else if ((token.MatchesIdent("top") || token.MatchesIdent("bottom")) && vertical == 0)
                vertical = token.MatchesIdent("top") ? -1 : 1;
            else
            {
                error = true;
                return false;
            }
        }
        // A bare "to" names no side and is an error.
        if (horizontal == 0 && vertical == 0)
        {
            error = true;
            return false;
        }
        gradient.horizontalSide = horizontal;
        gradient.verticalSide = vertical;
        return true;
    }

    bool ParseGradientCenter(const css::TokenVector& tokens, uint64_t& cursor, uint64_t end, const FontContext& font,
                             Gradient& gradient)
    {
        // ParsePosition is given a whole vector and no end index, so the range is copied to stop
        // it from reading on into the colour stops. All copied tokens must be used; the cursor and
        // the centre change on success alone.
        css::TokenVector copy;
        for (uint64_t i = cursor; i < end; ++i)
            copy.PushBack(tokens[i]);
        uint64_t position = 0;
        LengthPercentage x;
        LengthPercentage y;
        if (!ParsePosition(copy, position, font, x, y) || position != copy.Count())
            return false;
        gradient.centerX = std::move(x);
        gradient.centerY = std::move(y);
        cursor = end;
        return true;
    }

    // Reads shape and size in either order, then an optional "at" with the centre. It reports
    // through the same pair of result and error as ParseLinearGradientDirection.
    bool ParseRadialGradientShape(const css::TokenVector& tokens, uint64_t start, uint64_t end,
                                  const FontContext& font, Gradient& gradient, bool& error)
    {
        error = false;
        bool shapeSeen = false;
        bool circle = false;
        bool sizeSeen = false;
        LengthPercentage lengths[2];
        bool computed[2] = {false, false};
        uint32_t lengthCount = 0;
        for (uint64_t i = start; i < end; ++i)
        {
            const css::Token& token = tokens[i];
            if (token.MatchesIdent("at"))
            {
                uint64_t cursor = i + 1;
                if (!ParseGradientCenter(tokens, cursor, end, font, gradient))
                {
                    error = true;
                    return false;
                }
                // The centre has taken everything up to the end, so nothing may follow it and the
                // walk stops here.
                break;
            }
            if (!shapeSeen && (token.MatchesIdent("circle") || token.MatchesIdent("ellipse")))
            {
                shapeSeen = true;
                circle = token.MatchesIdent("circle");
                continue;
            }
            if (!sizeSeen)
            {
                if (MatchKeyword(token, kRadialSizeKeywords, gradient.sizeKind))
                {
                    sizeSeen = true;
                    continue;
                }
                if (ParseLengthPercentage(token, font, lengths[0]))
                {
                    // Whether each length came from a computed token is remembered, because
                    // negative values are treated differently below for computed and literal
                    // lengths.
                    computed[0] = token.isComputed != 0;
                    lengthCount = 1;
                    // A second length directly after the first belongs to the same size. The extra
                    // step of i skips it, otherwise the loop would meet it again with sizeSeen set
                    // and fail.
                    if (i + 1 < end && ParseLengthPercentage(tokens[i + 1], font, lengths[1]))
                    {
                        computed[1] = tokens[i + 1].isComputed != 0;
                        lengthCount = 2;
                        ++i;
                    }
                    gradient.sizeKind = 4;
                    sizeSeen = true;
                    continue;
                }
            }
            // An unknown first token means this is no shape at all, perhaps a colour, and the
            // caller goes on to the stops. Once a shape or size has been read, an unknown token is
            // an error.
            error = i != start;
            return false;
        }
        // With no shape word the size decides: one length means a circle, while two lengths, a
        // keyword or no size mean an ellipse.
        if (!shapeSeen)
            circle = lengthCount == 1;
        if (gradient.sizeKind == 4)
        {
            // A computed length below zero is clamped to 0, while a negative literal stays as it
            // is and is rejected by the next test.
            for (uint32_t k = 0; k < lengthCount; ++k)
                if (computed[k] && !lengths[k].IsPercentage() && lengths[k].value < 0)
                    lengths[k].value = 0;
            // A circle needs exactly one length that is not a percentage, an ellipse exactly two
            // values. So "circle 50%" and "ellipse 40px" both fail. Writing the range test as
            // !(value >= 0) also refuses NaN.
            const bool shapeOk = circle ? lengthCount == 1 && !lengths[0].IsPercentage() : lengthCount == 2;
            if (!shapeOk || !(lengths[0].value >= 0) || (lengthCount == 2 && !(lengths[1].value >= 0)))
            {
                error = true;
                return false;
            }
            gradient.radiusX = lengths[0];
            // A circle stores its single radius on both axes.
            gradient.radiusY = lengthCount == 2 ? lengths[1] : lengths[0];
        }
        gradient.isCircle = circle ? 1 : 0;
        return true;
    }

    // Parses one gradient function starting at the cursor. out and cursor are written at the very
    // end, so on failure the caller can try another reading from the same token.
    bool ParseGradient(const css::TokenVector& tokens, uint64_t& cursor, const FontContext& font, Gradient& out)
    {
        if (cursor >= tokens.Count() || tokens[cursor].kind != css::TokenKind::Function)
            return false;
        const GradientFunctionRow* row = nullptr;
        for (const GradientFunctionRow& candidate : kGradientFunctions)
            if (EqualsIgnoringAsciiCase(tokens[cursor].value, candidate.name))
                row = &candidate;
        if (row == nullptr)
            return false;

        core::Array<GradientArgument> arguments;
        // Depth starts at 1 because the function token itself opens the first parenthesis. Commas
        // split at depth 1 only, so "linear-gradient(red, rgb(0, 0, 255))" has two arguments, not
        // four.
        uint64_t depth = 1;
        uint64_t argumentStart = cursor + 1;
        uint64_t i = cursor + 1;
        // When no closing parenthesis is found, the function runs to the end of the tokens.
        uint64_t end = tokens.Count();
        for (; i < tokens.Count(); ++i)
        {
            const css::TokenKind kind = tokens[i].kind;
            if (kind == css::TokenKind::Function || kind == css::TokenKind::OpenParen)
                ++depth;
            else if (kind == css::TokenKind::CloseParen && --depth == 0)
            {
                end = i;
                break;
            }
            else if (kind == css::TokenKind::Comma && depth == 1)
            {
                arguments.PushBack({argumentStart, i});
                argumentStart = i + 1;
            }
        }
        // The last argument has no comma after it and is added here. This also ensures that
        // arguments[0] exists below, even for an empty function.
        arguments.PushBack({argumentStart, end});
        const uint64_t after = end < tokens.Count() ? end + 1 : tokens.Count();
        for (GradientArgument& argument : arguments)
        {
            while (argument.start < argument.end && tokens[argument.start].kind == css::TokenKind::Whitespace)
                ++argument.start;
            while (argument.end > argument.start && tokens[argument.end - 1].kind == css::TokenKind::Whitespace)
                --argument.end;
        }

        Gradient gradient;
        gradient.kind = row->kind;
        gradient.repeating = row->repeating;
        uint64_t firstStart;
        uint64_t firstEnd;
        // The interpolation clause goes first because it can stand before or after the direction;
        // the readers below then see just what is left of the argument.
        if (!ParseColorInterpolation(tokens, arguments[0].start, arguments[0].end, gradient, firstStart, firstEnd))
            return false;
        bool prelude = false;
        bool error = false;
        if (gradient.kind == 0)
            prelude = ParseLinearGradientDirection(tokens, firstStart, firstEnd, gradient, error);
        else if (gradient.kind == 1)
            prelude = ParseRadialGradientShape(tokens, firstStart, firstEnd, font, gradient, error);
        else if (firstStart < firstEnd)
        {
            // A conic prelude is "from" with an angle, "at" with a centre, or both in that order.
            // If neither word is found, prelude stays false and the argument is read as a colour
            // stop.
            uint64_t k = firstStart;
            if (tokens[k].MatchesIdent("from"))
            {
                prelude = true;
                if (k + 1 >= firstEnd || !ParseAngle(tokens[k + 1], gradient.fromAngle))
                    error = true;
                k += 2;
                if (!error && k < firstEnd)
                {
                    if (!tokens[k].MatchesIdent("at"))
                        error = true;
                }
            }
            if (!error && k < firstEnd && tokens[k].MatchesIdent("at"))
            {
                prelude = true;
                uint64_t centre = k + 1;
                if (!ParseGradientCenter(tokens, centre, firstEnd, font, gradient))
                    error = true;
            }
        }
        if (error)
            return false;
        if (gradient.hasInterpolation)
        {
            // An argument with an interpolation clause cannot also be a colour stop, so leftovers
            // that were not a valid prelude reject the gradient. A clause alone counts as the
            // prelude, which makes the stops start at argument 1.
            if (!prelude && firstStart < firstEnd)
                return false;
            prelude = true;
        }
        const uint64_t firstStop = prelude ? 1 : 0;
        if (firstStop >= arguments.Count())
            return false;
        // Starting as if a hint had just been read makes ParseGradientStopArgument refuse a hint
        // in first place.
        bool lastWasHint = true;
        for (uint64_t a = firstStop; a < arguments.Count(); ++a)
        {
            if (arguments[a].start >= arguments[a].end)
                return false;
            if (!ParseGradientStopArgument(tokens, arguments[a], a + 1 == arguments.Count(), gradient.kind == 2, font,
                                           lastWasHint, gradient.stops))
                return false;
        }
        if (lastWasHint)
            return false;
        out = std::move(gradient);
        cursor = after;
        return true;
    }

    // Reads a layer that consists of one image and nothing else. "none" gives a default
    // BackgroundImage, so the layer still takes up a place in the list.
    bool ParseImage(const css::TokenVector& layer, const FontContext& font, core::StringView baseURL,
                    BackgroundImage& out)
    {
        if (layer.Count() == 1 && layer[0].MatchesIdent("none"))
        {
            out = BackgroundImage();
            return true;
        }
        uint64_t cursor = 0;
        core::String url;
        if (ParseURL(layer, cursor, baseURL, url) && cursor == layer.Count())
        {
            out = BackgroundImage();
            out.url = std::move(url);
            return true;
        }
        // The URL attempt may have moved the cursor before it was turned down, so the gradient
        // attempt starts again from the first token.
        cursor = 0;
        Gradient gradient;
        if (ParseGradient(layer, cursor, font, gradient) && cursor == layer.Count())
        {
            out = BackgroundImage();
            out.hasGradient = 1;
            out.gradient = std::move(gradient);
            return true;
        }
        return false;
    }

    // Accepts "cover" (kind 1), "contain" (kind 2) or one or two values. It may stop before the
    // end of the tokens: the longhand treats that as an error, the shorthand goes on with other
    // components.
    bool ParseBackgroundSize(const css::TokenVector& tokens, uint64_t& cursor, const FontContext& font,
                             BackgroundSize& out)
    {
        if (cursor < tokens.Count() && (tokens[cursor].MatchesIdent("cover") || tokens[cursor].MatchesIdent("contain")))
        {
            out = BackgroundSize();
            out.kind = tokens[cursor].MatchesIdent("cover") ? 1 : 2;
            ++cursor;
            return true;
        }
        TaggedLP values[2];
        uint32_t count = 0;
        uint64_t i = cursor;
        while (count < 2 && i < tokens.Count())
        {
            if (tokens[i].kind == css::TokenKind::Whitespace)
            {
                ++i;
                continue;
            }
            // Kind 0 holds a length or percentage, which must not be negative; auto skips that
            // test. A bad second value ends the loop without failing, and the cursor stays just
            // after the first.
            if (!ParseLengthPercentageOrAuto(tokens[i], font, values[count]) ||
                (values[count].kind == 0 && !(values[count].value.value >= 0)))
                break;
            ++count;
            ++i;
            cursor = i;
        }
        if (count == 0)
            return false;
        BackgroundSize size;
        size.width = values[0];
        // A missing height is auto: "50%" gives width 50% and height auto. values[1] is not used
        // in that case, since a rejected second token may have written to it.
        size.height = count == 2 ? values[1] : TaggedLP::Auto();
        out = std::move(size);
        return true;
    }

    bool ParseRepeatKeyword(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kRepeatKeywords, code);
    }

    // Yields one code per axis. "repeat-x" stands for repeat across and no-repeat down, codes 0
    // and 1, and takes no second keyword.
    bool ParseBackgroundRepeat(const css::TokenVector& tokens, uint64_t& cursor, uint8_t& horizontal,
                               uint8_t& vertical) noexcept
    {
        if (cursor >= tokens.Count())
            return false;
        if (tokens[cursor].MatchesIdent("repeat-x") || tokens[cursor].MatchesIdent("repeat-y"))
        {
            const bool x = tokens[cursor].MatchesIdent("repeat-x");
            horizontal = x ? 0 : 1;
            vertical = x ? 1 : 0;
            ++cursor;
            return true;
        }
        uint8_t first;
        if (!ParseRepeatKeyword(tokens[cursor], first))
            return false;
        // A single keyword applies to both axes, so "space" gives 2 and 2. This relies on a failed
        // second match leaving the value as it is.
        uint8_t second = first;
        if (cursor + 1 < tokens.Count() && ParseRepeatKeyword(tokens[cursor + 1], second))
            cursor += 2;
        else
            cursor += 1;
        horizontal = first;
        vertical = second;
        return true;
    }

    bool ParseAttachment(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kAttachmentKeywords, code);
    }

    bool ParseBoxKeyword(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kBoxKeywords, code);
    }

    // Adds two codes that are valid for background-clip alone. background-origin and the shorthand
    // call ParseBoxKeyword directly and so refuse "text" and "border-area".
    bool ParseClipKeyword(const css::Token& token, uint8_t& code) noexcept
    {
        if (token.MatchesIdent("border-area"))
            code = 3;
        else if (token.MatchesIdent("text"))
            code = 4;
        else
            return ParseBoxKeyword(token, code);
        return true;
    }

    bool ApplyBackgroundLonghand(core::StringView name, const css::TokenVector& tokens, const FontContext& font,
                                 core::StringView baseURL, ComputedStyle& style)
    {
        core::Array<css::TokenVector> layers;
        if (!SplitLayers(tokens, layers))
            return false;
        // A scratch style collects the lists, so a bad value in a later layer returns with the
        // real style untouched, although earlier layers had parsed.
        ComputedStyle fresh;
        for (const css::TokenVector& layer : layers)
        {
            uint64_t cursor = 0;
            bool ok;
            if (name == "background-image")
            {
                BackgroundImage image;
                ok = ParseImage(layer, font, baseURL, image);
                if (ok)
                    fresh.backgroundImage.PushBack(std::move(image));
            }
            else if (name == "background-size")
            {
                BackgroundSize size;
                ok = ParseBackgroundSize(layer, cursor, font, size) && cursor == layer.Count();
                if (ok)
                    fresh.backgroundSize.PushBack(std::move(size));
            }
            else if (name == "background-repeat")
            {
                uint8_t x;
                uint8_t y;
                ok = ParseBackgroundRepeat(layer, cursor, x, y) && cursor == layer.Count();
                if (ok)
                {
                    fresh.backgroundRepeatX.PushBack(x);
                    fresh.backgroundRepeatY.PushBack(y);
                }
            }
            else if (name == "background-attachment")
            {
                uint8_t code;
                ok = layer.Count() == 1 && ParseAttachment(layer[0], code);
                if (ok)
                    fresh.backgroundAttachment.PushBack(code);
            }
            else if (name == "background-position")
            {
                LengthPercentage x;
                LengthPercentage y;
                ok = ParsePosition(layer, cursor, font, x, y) && cursor == layer.Count();
                if (ok)
                {
                    fresh.backgroundPositionX.PushBack(std::move(x));
                    fresh.backgroundPositionY.PushBack(std::move(y));
                }
            }
            else if (name == "background-position-x" || name == "background-position-y")
            {
                const bool horizontal = name == "background-position-x";
                LengthPercentage value;
                // The axis parser gets the whole layer and no cursor, so there is no leftover test
                // here as there is for the other longhands.
                ok = ParseBackgroundPositionAxis(layer, horizontal, font, value);
                if (ok)
                    (horizontal ? fresh.backgroundPositionX : fresh.backgroundPositionY).PushBack(std::move(value));
            }
            else if (name == "background-clip" || name == "background-origin")
            {
                const bool clip = name == "background-clip";
                uint8_t code;
                ok = layer.Count() == 1 && (clip ? ParseClipKeyword(layer[0], code) : ParseBoxKeyword(layer[0], code));
                if (ok)
                    (clip ? fresh.backgroundClip : fresh.backgroundOrigin).PushBack(code);
            }
            else
                return false;
            if (!ok)
                return false;
        }
        style.CopyProperty(fresh, name);
        return true;
    }

    // Parses the shorthand. In each layer the components may come in any order, each at most once
    // apart from two box keywords. Every pass of the inner loop recognises a component or rejects
    // the whole declaration.
    bool ApplyBackground(const css::TokenVector& tokens, const FontContext& font, core::StringView baseURL,
                         ComputedStyle& style)
    {
        core::Array<css::TokenVector> layers;
        if (!SplitLayers(tokens, layers))
            return false;
        ComputedStyle fresh;
        // Transparent is the colour that gets copied when the value names none, so "background:
        // none" also resets an earlier background colour.
        ComputedColour colour = ComputedColour::Of(Rgba::Transparent());
        for (uint64_t l = 0; l < layers.Count(); ++l)
        {
            const css::TokenVector& layer = layers[l];
            const bool lastLayer = l + 1 == layers.Count();
            // These start as the initial values, so a component that is left out is reset. Origin
            // 1 is padding-box and clip 0 is border-box, as in BackgroundLayer.
            BackgroundImage image;
            BackgroundSize size;
            uint8_t repeatX = 0;
            uint8_t repeatY = 0;
            uint8_t attachment = 0;
            LengthPercentage positionX = LengthPercentage::Percentage(0);
            LengthPercentage positionY = LengthPercentage::Percentage(0);
            uint8_t origin = 1;
            uint8_t clip = 0;
            bool colourSeen = false;
            bool imageSeen = false;
            bool repeatSeen = false;
            bool attachmentSeen = false;
            bool positionSeen = false;
            uint32_t boxes = 0;
            uint64_t cursor = 0;
            while (cursor < layer.Count())
            {
                const css::Token& token = layer[cursor];
                // A colour belongs to the last layer alone. In an earlier layer no other branch
                // takes it, so "red, none" is rejected.
                if (lastLayer && !colourSeen)
                {
                    uint64_t at = cursor;
                    if (ParseComputedColour(layer, at, colour))
                    {
                        colourSeen = true;
                        cursor = at;
                        continue;
                    }
                }
                if (!imageSeen)
                {
                    if (token.MatchesIdent("none"))
                    {
                        // "none" uses up the image slot, so a url() or gradient later in the same
                        // layer is an error.
                        imageSeen = true;
                        ++cursor;
                        continue;
                    }
                    uint64_t at = cursor;
                    if (ParseURL(layer, at, baseURL, image.url))
                    {
                        imageSeen = true;
                        cursor = at;
                        continue;
                    }
                    at = cursor;
                    if (ParseGradient(layer, at, font, image.gradient))
                    {
                        image.hasGradient = 1;
                        imageSeen = true;
                        cursor = at;
                        continue;
                    }
                }
                if (!repeatSeen && ParseBackgroundRepeat(layer, cursor, repeatX, repeatY))
                {
                    repeatSeen = true;
                    continue;
                }
                if (!attachmentSeen && ParseAttachment(token, attachment))
                {
                    attachmentSeen = true;
                    ++cursor;
                    continue;
                }
                if (!positionSeen)
                {
                    uint64_t at = cursor;
                    if (ParsePosition(layer, at, font, positionX, positionY))
                    {
                        positionSeen = true;
                        cursor = at;
                        // A size is recognised only after a slash that directly follows the
                        // position, as in "0 0 / cover". Once the slash is there, a missing or
                        // invalid size rejects the declaration.
                        if (cursor < layer.Count() && layer[cursor].IsDelim('/'))
                        {
                            ++cursor;
                            if (!ParseBackgroundSize(layer, cursor, font, size))
                                return false;
                        }
                        continue;
                    }
                }
                uint8_t box;
                if (boxes < 2 && ParseBoxKeyword(token, box))
                {
                    // The first box keyword sets both origin and clip, and a second one replaces
                    // clip alone. "content-box" gives 2 and 2; "padding-box content-box" gives
                    // origin 1 and clip 2.
                    if (boxes == 0)
                        origin = box;
                    clip = box;
                    ++boxes;
                    ++cursor;
                    continue;
                }
                return false;
            }
            // Each list gets one entry per layer, even for default values, so all of them match
            // the image count and the entries of one layer share an index.
            fresh.backgroundImage.PushBack(std::move(image));
            fresh.backgroundSize.PushBack(std::move(size));
            fresh.backgroundRepeatX.PushBack(repeatX);
            fresh.backgroundRepeatY.PushBack(repeatY);
            fresh.backgroundAttachment.PushBack(attachment);
            fresh.backgroundPositionX.PushBack(std::move(positionX));
            fresh.backgroundPositionY.PushBack(std::move(positionY));
            fresh.backgroundOrigin.PushBack(origin);
            fresh.backgroundClip.PushBack(clip);
        }
        fresh.backgroundColor = colour.rgba;
        fresh.backgroundColorIsCurrentColor = colour.isCurrentColor;
        fresh.backgroundColorText = std::move(colour.text);
        style.CopyProperty(fresh, "background");
        return true;
    }
}
