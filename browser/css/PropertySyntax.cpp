/*
 * Parses the syntax string of a registered custom property and tests token lists against it.
 * PropertySyntax::Parse cuts the string at "|" and hands the trimmed pieces to Component::Parse.
 * Matches drops whitespace tokens, then lets Component::MatchAt move a position through the rest;
 * an alternative succeeds when that position reaches the end. Type numbers are positions in
 * kSyntaxTypeNames, so the table, Component::Parse and the switch in MatchAt have to agree.
 * IsComputationallyIndependent stands apart and needs no syntax.
 */
#include "browser/css/PropertySyntax.h"

#include "browser/css/CalcParse.h"
#include "browser/css/CalcUnits.h"
#include "browser/css/Colour.h"
#include "browser/css/CssText.h"

namespace browser::css
{
    namespace
    {
        // A name's position is the type number stored in a Component: "length" is 0,
        // "transform-list" 12, "string" 14. Inserting or reordering names shifts what the cases of
        // MatchAt refer to, and 15 is taken by literal keywords.
        const char* const kSyntaxTypeNames[15] = {"length",     "number", "percentage", "length-percentage",
                                                  "color",      "image",  "url",        "integer",
                                                  "angle",      "time",   "resolution", "transform-function",
                                                  "transform-list", "custom-ident", "string"};

        const char* const kImageFunctions[] = {"url",
                                               "linear-gradient",
                                               "radial-gradient",
                                               "conic-gradient",
                                               "repeating-linear-gradient",
                                               "repeating-radial-gradient",
                                               "repeating-conic-gradient",
                                               "-webkit-linear-gradient",
                                               "-webkit-radial-gradient",
                                               "-webkit-repeating-linear-gradient",
                                               "-webkit-repeating-radial-gradient",
                                               "-webkit-gradient",
                                               "image-set",
                                               "-webkit-image-set",
                                               "cross-fade",
                                               "image",
                                               "element",
                                               "paint"};

        // The count 21 is also written out in the calls in MatchAt; a name added here needs those
        // raised too, or the search stops before it.
        const char* const kTransformFunctions[21] = {"matrix",     "matrix3d", "translate", "translatex", "translatey",
                                                     "translatez", "translate3d", "scale",  "scalex",     "scaley",
                                                     "scalez",     "scale3d",  "rotate",    "rotatex",    "rotatey",
                                                     "rotatez",    "rotate3d", "skew",      "skewx",      "skewy",
                                                     "perspective"};

        bool SyntaxIsBlank(char c) noexcept { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

        // Returns a view into the caller's characters. Text of blanks alone gives an empty view,
        // which Component::Parse refuses.
        core::StringView SyntaxTrim(core::StringView text) noexcept
        {
            const char* b = text.Begin();
            const char* e = text.End();
            while (b < e && SyntaxIsBlank(*b))
                ++b;
            while (e > b && SyntaxIsBlank(e[-1]))
                --e;
            return core::StringView(b, e);
        }

        // Converts one of the unit and keeps just the answer whether ConvertToPixels accepted it;
        // the pixel value, worked out from default bases, is dropped.
        bool IsLengthUnit(core::StringView unit) noexcept
        {
            double px;
            const RelativeLengthBases bases;
            return ConvertToPixels(1, unit, bases, px);
        }

        bool UnitIn(const Token& t, std::initializer_list<const char*> units) noexcept
        {
            if (t.kind != TokenKind::Dimension)
                return false;
            for (const char* u : units)
                if (EqualsIgnoringAsciiCase(t.value, u))
                    return true;
            return false;
        }

        bool FunctionNamedOneOf(const Token& t, const char* const* names, uint64_t count) noexcept
        {
            if (t.kind != TokenKind::Function)
                return false;
            for (uint64_t i = 0; i < count; ++i)
                if (EqualsIgnoringAsciiCase(t.value, names[i]))
                    return true;
            return false;
        }

        // Moves position just past the closer of the function it stands on; brackets of the three
        // kinds count alike. In rotate(calc(1)) the two functions raise the depth to 2, the closer
        // at index 3 lowers it to 1, and the closer at index 4 sets position to 5.
        void SkipFunction(const TokenVector& tokens, uint64_t& position) noexcept
        {
            uint64_t depth = 0;
            for (uint64_t i = position; i < tokens.Count(); ++i)
            {
                const TokenKind k = tokens[i].kind;
                if (k == TokenKind::Function || k == TokenKind::OpenParen || k == TokenKind::OpenBracket ||
                    k == TokenKind::OpenBrace)
                    ++depth;
                else if (k == TokenKind::CloseParen || k == TokenKind::CloseBracket || k == TokenKind::CloseBrace)
                {
                    if (depth <= 1)
                    {
                        position = i + 1;
                        return;
                    }
                    --depth;
                }
            }
            // Without a closer the function runs to the end of the list, as CSS has it.
            position = tokens.Count();
        }

        bool Math(const TokenVector& tokens, uint64_t& position, std::initializer_list<CalcCategory> wanted)
        {
            // Room for three categories, which <length-percentage> uses in full; a longer list
            // would write past the end.
            uint8_t categories[3];
            uint32_t n = 0;
            for (CalcCategory c : wanted)
                categories[n++] = static_cast<uint8_t>(c);
            return PropertySyntax::MatchMath(tokens, position, categories, n);
        }
    }

    // Expects a trimmed piece. "<length>+" gives multiplier 1 and type 0; "auto" gives type 15
    // with its keyword. A failure can leave the multiplier set, so the caller drops the component.
    bool PropertySyntax::Component::Parse(core::StringView piece)
    {
        if (piece.IsEmpty())
            return false;
        const char last = piece[piece.Length() - 1];
        if (last == '+' || last == '#')
        {
            multiplier = last == '+' ? 1 : 2;
            // The sign must touch what it follows: "<length> +" leaves a trailing space after this
            // cut, so the test for ">" fails.
            piece = core::StringView(piece.Begin(), piece.End() - 1);
            if (piece.IsEmpty())
                return false;
        }
        if (piece[0] == '<')
        {
            if (piece.Length() < 3 || piece[piece.Length() - 1] != '>')
                return false;
            const core::StringView name(piece.Begin() + 1, piece.End() - 1);
            for (uint8_t i = 0; i < 15; ++i)
                if (name.Equals(kSyntaxTypeNames[i]))
                {
                    // A transform list repeats by itself and takes no multiplier, whereas
                    // "<transform-function>+" is allowed.
                    if (i == 12 && multiplier != 0)
                        return false;
                    type = i;
                    return true;
                }
            return false;
        }
        const TokenVector tokens = Tokenize(piece);
        if (tokens.Count() != 1 || tokens[0].kind != TokenKind::Ident)
            return false;
        // CSS reserves these words, so they cannot be literals; <custom-ident> in MatchAt refuses
        // the same ones.
        if (IsCssWideKeyword(tokens[0].value) || EqualsIgnoringAsciiCase(tokens[0].value, "default"))
            return false;
        type = 15;
        keyword = tokens[0].value;
        return true;
    }

    // Clears the earlier result first, so an object can be parsed into again. After a failure no
    // components remain and universal is false, so Matches refuses any value.
    bool PropertySyntax::Parse(core::StringView text)
    {
        const core::StringView trimmed = SyntaxTrim(text);
        components.Clear();
        universal = false;
        if (trimmed.Equals("*"))
        {
            universal = true;
            return true;
        }
        const char* start = trimmed.Begin();
        // p goes as far as the end itself, where the last piece is closed as if a bar stood there.
        // "auto | <percentage>" gives two pieces; empty text, or a bar with nothing on one side,
        // gives an empty piece and fails the whole string.
        for (const char* p = trimmed.Begin();; ++p)
        {
            if (p < trimmed.End() && *p != '|')
                continue;
            Component component;
            if (!component.Parse(SyntaxTrim(core::StringView(start, p))))
            {
                components.Clear();
                return false;
            }
            components.PushBack(static_cast<Component&&>(component));
            if (p >= trimmed.End())
                break;
            start = p + 1;
        }
        return true;
    }

    // Parsing works on a copy of the position, which is written back on success alone, so a failed
    // try leaves the caller where it was. CalcCategory::Other does not match even when listed.
    bool PropertySyntax::MatchMath(const TokenVector& tokens, uint64_t& position, const uint8_t* categories,
                                   uint32_t count)
    {
        if (position >= tokens.Count() || tokens[position].kind != TokenKind::Function ||
            !IsCalcFunction(tokens[position].value))
            return false;
        uint64_t cursor = position;
        CalcExpression tree;
        if (!ParseCalc(tokens, cursor, tree))
            return false;
        CalcType type;
        if (!tree.ComputeType(type))
            return false;
        const uint8_t category = static_cast<uint8_t>(type.Category());
        for (uint32_t i = 0; i < count; ++i)
            if (categories[i] == category && category != static_cast<uint8_t>(CalcCategory::Other))
            {
                position = cursor;
                return true;
            }
        return false;
    }

    // Matches the component once, without its multiplier, and on success leaves position after
    // what it took. Matches does not use the position after a failure.
    bool PropertySyntax::Component::MatchAt(const TokenVector& tokens, uint64_t& position) const
    {
        // Also catches a list that ends in a comma, where Matches asks for one more item.
        if (position >= tokens.Count())
            return false;
        const Token& t = tokens[position];
        auto take = [&] {
            ++position;
            return true;
        };
        switch (type)
        {
        case 0:
            // Zero may go without a unit: 0 is a length, 5 is not. <percentage> has no such
            // exception, so 0 fails there.
            if ((t.kind == TokenKind::Dimension && IsLengthUnit(t.value)) ||
                (t.kind == TokenKind::Number && t.number == 0))
                return take();
            return Math(tokens, position, {CalcCategory::Length});
        case 1:
            if (t.kind == TokenKind::Number)
                return take();
            return Math(tokens, position, {CalcCategory::Number});
        case 2:
            if (t.kind == TokenKind::Percentage)
                return take();
            return Math(tokens, position, {CalcCategory::Percentage});
        case 3:
            if (t.kind == TokenKind::Percentage || (t.kind == TokenKind::Dimension && IsLengthUnit(t.value)) ||
                (t.kind == TokenKind::Number && t.number == 0))
                return take();
            // A calculation need not mix the two: pure lengths and pure percentages belong here as
            // well.
            return Math(tokens, position,
                        {CalcCategory::LengthPercentage, CalcCategory::Length, CalcCategory::Percentage});
        case 4:
        {
            // The colour found is thrown away; what counts is whether one stands here and where it
            // ends.
            uint32_t rgba;
            core::String deferred;
            return ParseColourTokens(tokens, position, rgba, deferred, nullptr);
        }
        case 5:
            if (t.kind == TokenKind::Url)
                return take();
            if (FunctionNamedOneOf(t, kImageFunctions, sizeof(kImageFunctions) / sizeof(kImageFunctions[0])))
            {
                SkipFunction(tokens, position);
                return true;
            }
            return false;
        case 6:
            if (t.kind == TokenKind::Url)
                return take();
            // An unquoted url(...) is a token of its own, but a quoted one arrives as a function,
            // so both are tested.
            if (t.kind == TokenKind::Function && EqualsIgnoringAsciiCase(t.value, "url"))
            {
                SkipFunction(tokens, position);
                return true;
            }
            return false;
        case 7:
            if (t.kind == TokenKind::Number && t.isInteger)
                return take();
            // CSS rounds a calculation used where an integer is wanted, so the category Number is
            // enough here.
            return Math(tokens, position, {CalcCategory::Number});
        case 8:
            if (UnitIn(t, {"deg", "grad", "rad", "turn"}))
                return take();
            return Math(tokens, position, {CalcCategory::Angle});
        case 9:
            if (UnitIn(t, {"s", "ms"}))
                return take();
            return Math(tokens, position, {CalcCategory::Time});
        case 10:
            if (UnitIn(t, {"dpi", "dpcm", "dppx", "x"}))
                return take();
            return Math(tokens, position, {CalcCategory::Resolution});
        case 11:
            if (!FunctionNamedOneOf(t, kTransformFunctions, 21))
                return false;
            SkipFunction(tokens, position);
            return true;
        case 12:
        {
            if (!FunctionNamedOneOf(t, kTransformFunctions, 21))
                return false;
            // Takes the whole run, so rotate(1deg) scale(2) is one match. SkipFunction moves on by
            // at least one token, which ends the loop.
            while (position < tokens.Count() && FunctionNamedOneOf(tokens[position], kTransformFunctions, 21))
                SkipFunction(tokens, position);
            return true;
        }
        case 13:
            if (t.kind == TokenKind::Ident && !IsCssWideKeyword(t.value) && !EqualsIgnoringAsciiCase(t.value, "default"))
                return take();
            return false;
        case 14:
            if (t.kind == TokenKind::String)
                return take();
            return false;
        default:
            // The keyword is compared with Equals, unlike units and function names, where ASCII
            // case is ignored.
            if (t.kind == TokenKind::Ident && t.value.Equals(keyword))
                return take();
            return false;
        }
    }

    // Tries the alternatives in the order written until one uses up the tokens. With "<length> |
    // <length>+" and 1px 2px, the first stops at position 1 of 2, and the second reaches 2 and
    // matches.
    bool PropertySyntax::Matches(const TokenVector& value) const
    {
        // Tested before emptiness, so "*" accepts an empty value, which the other syntaxes refuse.
        if (universal)
            return true;
        TokenVector tokens;
        for (const Token& t : value)
            if (t.kind != TokenKind::Whitespace)
                tokens.PushBack(t);
        if (tokens.IsEmpty())
            return false;
        for (const Component& component : components)
        {
            uint64_t position = 0;
            if (!component.MatchAt(tokens, position))
                continue;
            bool failed = false;
            while (!failed && position < tokens.Count())
            {
                // Nothing but MatchAt moves the position in this branch; a type that matched
                // without taking a token would loop forever.
                if (component.multiplier == 1)
                {
                    if (tokens[position].kind == TokenKind::Comma || !component.MatchAt(tokens, position))
                        failed = true;
                }
                else if (component.multiplier == 2)
                {
                    // With "<length>#" and 1px, 2px the position goes from 1 over the comma to 2,
                    // then to 3, the end. A trailing comma fails, as no item follows it.
                    if (tokens[position].kind != TokenKind::Comma)
                        failed = true;
                    else
                    {
                        ++position;
                        if (!component.MatchAt(tokens, position))
                            failed = true;
                    }
                }
                else
                    break;
            }
            if (!failed && position == tokens.Count())
                return true;
        }
        return false;
    }

    // False when the value depends on fonts, line heights, containers or substitution. The token
    // list is flat, so units inside functions are seen too: calc(1px + 2em) gives false, while
    // 10vw gives true, as does an empty list.
    bool IsComputationallyIndependent(const TokenVector& value) noexcept
    {
        static const char* const units[] = {"em",  "ex",  "ch",   "ic",  "cap", "lh",  "rem",   "rex",  "rch",
                                            "ric", "rcap", "rlh", "cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax"};
        for (const Token& t : value)
        {
            if (t.kind == TokenKind::Dimension)
                for (const char* u : units)
                    if (EqualsIgnoringAsciiCase(t.value, u))
                        return false;
            if (t.kind == TokenKind::Function &&
                (EqualsIgnoringAsciiCase(t.value, "var") || EqualsIgnoringAsciiCase(t.value, "env") ||
                 EqualsIgnoringAsciiCase(t.value, "attr")))
                return false;
        }
        return true;
    }
}
