/*
 * Splits the flex, flex-flow, list-style and container shorthands into their longhand values and
 * joins those values back into text. Each parser pushes its longhands in a fixed order that the
 * matching serializer reads by index, so the two must be changed together. A parser starts from
 * defaults, replaces those the value names, and pushes only once the whole value is accepted, so a
 * false return leaves out as it was. A serializer checks the count of values before it writes
 * anything.
 */
#include "browser/css/Shorthands.h"

#include "browser/css/CssText.h"

namespace browser::css
{
    namespace
    {
        // The length test comes first, so the token is read only for a component of exactly one
        // token; an empty range gives false.
        bool IsFlexSingleIdent(const TokenVector& value, TokenRange range, core::StringView keyword) noexcept
        {
            return range.last == range.first + 1 && value[range.first].MatchesIdent(keyword);
        }
    }

    bool ParseFlexShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        // As the whole value, none gives 0 0 auto and auto gives 1 1 auto: the one factor serves
        // for both grow and shrink.
        if (value.Count() == 1 && (value[0].MatchesIdent("none") || value[0].MatchesIdent("auto")))
        {
            const int32_t factor = value[0].MatchesIdent("none") ? 0 : 1;
            out.PushBack(MakeTokenVector(MakeIntegerToken(factor)));
            out.PushBack(MakeTokenVector(MakeIntegerToken(factor)));
            out.PushBack(MakeTokenVector(MakeIdentToken("auto")));
            return true;
        }
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        if (components.IsEmpty())
            return false;
        // These stand in for whatever the shorthand leaves out: "2" alone becomes 2 1 0%.
        TokenVector grow = MakeTokenVector(MakeIntegerToken(1));
        TokenVector shrink = MakeTokenVector(MakeIntegerToken(1));
        TokenVector basis = MakeTokenVector(MakeIntegerPercentageToken(0));
        uint32_t numbers = 0;
        bool basisSeen = false;
        for (const TokenRange& component : components)
        {
            // The first two numbers are grow and shrink in that order. A third falls through to
            // the basis, so "1 1 0" has the basis 0, and in "1 1 0 0" the last component finds the
            // basis taken and the value is refused.
            if (numbers < 2 && IsNumberComponent(value, component))
            {
                (numbers == 0 ? grow : shrink) = CopyTokenRange(value, component);
                ++numbers;
                continue;
            }
            if (basisSeen)
                return false;
            basis = CopyTokenRange(value, component);
            basisSeen = true;
        }
        out.PushBack(std::move(grow));
        out.PushBack(std::move(shrink));
        out.PushBack(std::move(basis));
        return true;
    }

    bool SerializeFlexShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        if (values.Count() != 3)
            return false;
        // All three values are written even where they equal a default, so the text does not
        // depend on what the parser fills in.
        for (uint64_t i = 0; i < 3; ++i)
        {
            if (i > 0)
                out.AppendView(" ");
            out.Append(TokenListText(values[i]));
        }
        return true;
    }

    bool ParseFlexFlowShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        static const char* const directions[] = {"row", "row-reverse", "column", "column-reverse"};
        static const char* const wraps[] = {"nowrap", "wrap", "wrap-reverse"};
        TokenVector direction = MakeTokenVector(MakeIdentToken("row"));
        TokenVector wrap = MakeTokenVector(MakeIdentToken("nowrap"));
        bool directionSeen = false;
        bool wrapSeen = false;
        // The two keywords may come in either order, each at most once: "wrap column" gives column
        // and wrap, while "row column" is refused because the direction is taken and column is no
        // wrap keyword.
        for (const TokenRange& component : SplitComponents(value, 0, value.Count()))
        {
            if (!directionSeen && IsKeyword(value, component, directions, 4))
            {
                direction = CopyTokenRange(value, component);
                directionSeen = true;
            }
            else if (!wrapSeen && IsKeyword(value, component, wraps, 3))
            {
                wrap = CopyTokenRange(value, component);
                wrapSeen = true;
            }
            else
                return false;
        }
        // An empty value has no components and would otherwise pass as row nowrap.
        if (!directionSeen && !wrapSeen)
            return false;
        out.PushBack(std::move(direction));
        out.PushBack(std::move(wrap));
        return true;
    }

    bool SerializeFlexFlowShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        // These are the parser's own defaults in the order it pushes them, so a longhand left out
        // of the text comes back the same when it is read again.
        static const char* const defaults[] = {"row", "nowrap"};
        if (values.Count() != 2)
            return false;
        out.Append(JoinNonDefaultLonghands(values, defaults, 0));
        return true;
    }

    bool ParseListStyleShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        static const char* const positions[] = {"inside", "outside"};
        TokenVector position = MakeTokenVector(MakeIdentToken("outside"));
        TokenVector image = MakeTokenVector(MakeIdentToken("none"));
        TokenVector type = MakeTokenVector(MakeIdentToken("disc"));
        bool positionSeen = false;
        bool imageSeen = false;
        bool typeSeen = false;
        uint32_t nones = 0;
        for (const TokenRange& component : SplitComponents(value, 0, value.Count()))
        {
            // A none cannot be placed yet, as a later component may still fill the image or the
            // type, so it is only counted here and settled after the loop.
            if (IsFlexSingleIdent(value, component, "none"))
                ++nones;
            else if (!positionSeen && IsKeyword(value, component, positions, 2))
            {
                position = CopyTokenRange(value, component);
                positionSeen = true;
            }
            else if (!imageSeen && IsImageComponent(value, component))
            {
                image = CopyTokenRange(value, component);
                imageSeen = true;
            }
            else
            {
                // What is neither a position nor an image has to be the type: an identifier, a
                // string or a symbols() function, and only one of them.
                const Token& head = value[component.first];
                const bool typeLike = head.kind == TokenKind::Ident || head.kind == TokenKind::String ||
                                      (head.kind == TokenKind::Function && EqualsIgnoringAsciiCase(head.value, "symbols"));
                if (typeSeen || !typeLike)
                    return false;
                type = CopyTokenRange(value, component);
                typeSeen = true;
            }
        }
        // "none" is the image's or the type's, whichever the value leaves open.
        if (nones == 1)
        {
            if (imageSeen && typeSeen)
                return false;
            // The image already defaults to none, so only the type needs setting. "none" alone
            // gives outside none none, while "none square" keeps square and leaves the image at
            // none.
            if (!typeSeen)
                type = MakeTokenVector(MakeIdentToken("none"));
        }
        else if (nones == 2)
        {
            // Two nones fill both the image and the type, so naming either one as well is one
            // component too many.
            if (imageSeen || typeSeen)
                return false;
            type = MakeTokenVector(MakeIdentToken("none"));
        }
        else if (nones > 2)
            return false;
        if (!positionSeen && !imageSeen && !typeSeen && nones == 0)
            return false;
        out.PushBack(std::move(position));
        out.PushBack(std::move(image));
        out.PushBack(std::move(type));
        return true;
    }

    bool SerializeListStyleShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        static const char* const defaults[] = {"outside", "none", "disc"};
        if (values.Count() != 3)
            return false;
        out.Append(JoinNonDefaultLonghands(values, defaults, 0));
        return true;
    }

    // Tokens before the slash form the name and those after it the type: "a / size" gives a and
    // size, and "a" alone gives a and normal.
    bool ParseContainerShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        TokenVector name;
        TokenVector type = MakeTokenVector(MakeIdentToken("normal"));
        bool separated = false;
        for (const Token& token : value)
        {
            if (token.IsDelim('/'))
            {
                if (separated)
                    return false;
                separated = true;
                // The default is dropped at the slash, so "a /" ends with an empty type and is
                // refused below instead of passing as normal.
                type.Clear();
                continue;
            }
            (separated ? type : name).PushBack(token);
        }
        if (name.IsEmpty() || type.IsEmpty())
            return false;
        out.PushBack(std::move(name));
        out.PushBack(std::move(type));
        return true;
    }

    bool SerializeContainerShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        if (values.Count() != 2)
            return false;
        out.Append(TokenListText(values[0]));
        const core::String type = TokenListText(values[1]);
        // A type of normal is left out together with its slash, since the parser supplies it when
        // there is no slash.
        if (!(type == core::StringView("normal")))
        {
            out.AppendView(" / ");
            out.Append(type);
        }
        return true;
    }
}
