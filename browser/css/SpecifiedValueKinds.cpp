/*
 * Decides from a property's name which kind of normalisation its value needs, and supplies several
 * of the normalisers for those kinds. ValueKindOf tries a once-built map of exact names first and
 * falls back on prefix and suffix rules, so an exact entry overrides a pattern. The normalisers
 * read a token list, divide it into components, and append the canonical order or shortest form to
 * the output. QuoteUrlTokens differ in that it rewrites its argument in place.
 */
#include "browser/css/SpecifiedValues.h"

#include "browser/css/CssText.h"

#include "core/HashMap.h"

namespace browser::css
{
    namespace
    {
        // The length test comes first, so the view over the leading characters cannot run past the
        // end of a shorter name.
        bool KindNameStartsWith(core::StringView name, core::StringView prefix) noexcept
        {
            return name.Length() >= prefix.Length() &&
                   core::StringView(name.Data(), name.Data() + prefix.Length()) == prefix;
        }

        // Without the length test, subtracting the suffix length could give a pointer before the
        // start of the name.
        bool KindNameEndsWith(core::StringView name, core::StringView suffix) noexcept
        {
            return name.Length() >= suffix.Length() &&
                   core::StringView(name.End() - suffix.Length(), name.End()) == suffix;
        }

        // One exact property name and the number that NormalizeLonghandValue switches on.
        struct NamedValueKind
        {
            const char* name;
            ValueKind kind;
        };

        // Exact names after the transform names and the colour rule.
        const NamedValueKind kExactValueKinds[] = {
            {"background-position", 15},   {"background-position-x", 2},  {"background-position-y", 2},
            {"box-shadow", 19},            {"text-shadow", 19},           {"background-size", 16},
            {"background-clip", 18},       {"background-repeat", 17},     {"background-image", 0},
            {"grid-row-start", 9},         {"grid-row-end", 9},           {"grid-column-start", 9},
            {"grid-column-end", 9},        {"grid-template-rows", 10},    {"grid-template-columns", 10},
            {"grid-auto-rows", 10},        {"grid-auto-columns", 10},     {"grid-template-areas", 11},
            {"grid-auto-flow", 12},        {"text-decoration-line", 5},   {"border-image-slice", 6},
            {"border-image-width", 7},     {"border-image-outset", 7},    {"border-image-repeat", 8},
            {"border-image-source", 0},    {"list-style-image", 0},       {"list-style-type", 0},
            {"container-name", 0},
        };

        // Ranges are half-open, with last one past the final token, so this holds for a component
        // of exactly one token.
        bool IsSingleIdentLayer(const TokenVector& value, TokenRange range, core::StringView keyword) noexcept
        {
            return range.last == range.first + 1 && value[range.first].MatchesIdent(keyword);
        }
    }

    // The first match wins. border-image-width is an exact entry of kind 7, whereas
    // border-top-width has no entry and gets kind 2 from the suffix rule near the end. Names are
    // compared as given, so they must arrive in lower case.
    ValueKind ValueKindOf(core::StringView name) noexcept
    {
        // The named kinds in one lookup, each as the rules below in order give it: every declaration
        // normalised asks, and the names were compared one by one.
        static const core::HashMap<core::StringView, ValueKind> named = [] {
            static const NamedValueKind transforms[] = {
                {"transform", 20},         {"translate", 21},          {"rotate", 22},      {"scale", 23},
                {"transform-origin", 24},  {"perspective-origin", 25}, {"perspective", 2},  {"aspect-ratio", 13},
            };
            // The keys view string literals, which last as long as the program, so the map can
            // outlive this initialiser.
            core::HashMap<core::StringView, ValueKind> built;
            for (const NamedValueKind& entry : transforms)
                built.TryInsert(core::StringView(entry.name), entry.kind);
            for (const NamedValueKind& entry : kExactValueKinds)
            {
                const core::StringView exact(entry.name);
                built.TryInsert(exact, exact == "color" || KindNameEndsWith(exact, "-color") ? ValueKind(14) : entry.kind);
            }
            return built;
        }();
        if (const ValueKind* kind = named.Find(name))
            return *kind;
        if (name == "color" || KindNameEndsWith(name, "-color"))
            return 14;
        // Covers the alignment properties as a family: align-items and justify-content both get
        // kind 4.
        if (KindNameStartsWith(name, "align-") || KindNameStartsWith(name, "justify-"))
            return 4;
        if (KindNameEndsWith(name, "-radius"))
            return 3;
        // Has no trailing dash, so it takes in margin itself as well as margin-top and
        // margin-inline-start.
        for (const char* prefix : {"margin", "padding", "inset"})
            if (KindNameStartsWith(name, prefix))
                return 2;
        for (const char* exact : {"top", "right", "bottom", "left", "row-gap", "column-gap", "flex-basis",
                                  "outline-offset", "text-decoration-thickness"})
            if (name == exact)
                return 2;
        // Reached after the exact names, which keeps border-image-width out of the plain length
        // kind.
        if (KindNameEndsWith(name, "-width"))
            return 2;
        // Everything left over is treated as keywords and merely lower-cased.
        return 1;
    }

    // A wider set than the names with transform kinds above: transform-box, transform-style and
    // backface-visibility belong here although ValueKindOf gives them the fallback kind. The whole
    // name must match.
    bool IsTransformProperty(core::StringView name) noexcept
    {
        for (const char* known : {"transform", "translate", "rotate", "scale", "transform-origin", "perspective-origin",
                                  "perspective", "transform-box", "transform-style", "backface-visibility"})
            if (name == known)
                return true;
        return false;
    }

    // Replaces each url token by three tokens: the function url, a string with the same text, and
    // a closing parenthesis. Two urls separated by a comma thus grow from three tokens to seven.
    void QuoteUrlTokens(TokenVector& value)
    {
        // A first pass looks for a url so that the usual value without one is left alone and no
        // second list is built.
        bool any = false;
        for (const Token& token : value)
            if (token.kind == TokenKind::Url)
                any = true;
        if (!any)
            return;
        TokenVector quoted;
        // Each url adds two tokens, so the spare eight cover four urls.
        quoted.Reserve(value.Count() + 8);
        // Tokens are moved out of value as the loop goes; it holds emptied tokens until the
        // assignment at the end replaces them.
        for (Token& token : value)
        {
            if (token.kind != TokenKind::Url)
            {
                quoted.PushBack(std::move(token));
                continue;
            }
            quoted.PushBack(Token(TokenKind::Function, "url"));
            Token text(TokenKind::String);
            text.value = std::move(token.value);
            quoted.PushBack(std::move(text));
            quoted.PushBack(Token(TokenKind::CloseParen));
        }
        value = std::move(quoted);
    }

    // Writes auto first and always gives the ratio both numbers: 2 auto becomes auto 2 / 1. All
    // refusals of a surplus component happen before anything is appended, and an empty value gives
    // false with out unchanged.
    bool NormalizeAspectRatio(const TokenVector& value, TokenVector& out)
    {
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        const uint64_t n = value.Count();
        bool autoSeen = false;
        bool ratioSeen = false;
        bool slash = false;
        TokenRange ratio;
        for (uint64_t i = 0; i < components.Count(); ++i)
        {
            const TokenRange& component = components[i];
            if (!autoSeen && IsSingleIdentLayer(value, component, "auto"))
            {
                autoSeen = true;
                continue;
            }
            // A ratio was already taken, so another component has no place in the value.
            if (ratioSeen)
                return false;
            ratioSeen = true;
            ratio = component;
            // component.last indexes the token just after the component. For 16 / 9 that is the
            // slash at index 1, and the third component supplies the end of the range, 3. The
            // slash counts as a component of its own, which is why the index moves on by two.
            if (component.last + 1 < n && value[component.last].IsDelim('/') && i + 2 < components.Count())
            {
                ratio.last = components[i + 2].last;
                slash = true;
                i += 2;
            }
        }
        if (autoSeen)
            out.PushBack(MakeIdentToken("auto"));
        if (ratioSeen)
        {
            for (uint64_t i = ratio.first; i < ratio.last; ++i)
                out.PushBack(value[i]);
            // A lone number stands for a ratio to one, so the second half is written out.
            if (!slash)
            {
                out.PushBack(Token(TokenKind::Delim, "/"));
                out.PushBack(MakeIntegerToken(1));
            }
        }
        return autoSeen || ratioSeen;
    }

    // Sorts the parts of one shadow into colour, lengths, inset, whatever order they came in:
    // inset 2px 3px red comes out with the colour first and inset last. A none that is the sole
    // component stays as it is.
    void NormalizeShadowLayer(const TokenVector& layer, TokenVector& out)
    {
        const core::Array<TokenRange> components = SplitComponents(layer, 0, layer.Count());
        if (components.Count() == 1 && IsSingleIdentLayer(layer, components[0], "none"))
        {
            out.PushBack(MakeIdentToken("none"));
            return;
        }
        // Separate lists let the parts be met in any order; lengths keep their order among
        // themselves, which gives them their meaning.
        TokenVector colour;
        TokenVector lengths;
        bool inset = false;
        for (const TokenRange& component : components)
        {
            // The order of tests matters, since whatever is neither inset nor a length is taken to
            // be the colour.
            if (IsSingleIdentLayer(layer, component, "inset"))
                inset = true;
            else if (IsLengthComponent(layer, component))
                AppendLengths(layer, component.first, component.last, lengths);
            else
                NormalizeColour(CopyTokenRange(layer, component), colour);
        }
        for (Token& token : colour)
            out.PushBack(std::move(token));
        for (Token& token : lengths)
            out.PushBack(std::move(token));
        if (inset)
            out.PushBack(MakeIdentToken("inset"));
    }

    // Brings one layer to a standard form: 50% becomes 50% auto, auto auto becomes auto, and a
    // lone cover, contain or auto stays single.
    void NormalizeBackgroundSizeLayer(const TokenVector& layer, TokenVector& out)
    {
        static const char* const keywords[] = {"cover", "contain"};
        TokenVector lengths;
        AppendLengths(layer, 0, layer.Count(), lengths);
        // Splits the converted tokens, not the layer, because the ranges are used below to index
        // lengths.
        const core::Array<TokenRange> components = SplitComponents(lengths, 0, lengths.Count());
        const bool oneKeyword = components.Count() == 1 && (IsKeyword(lengths, components[0], keywords, 2) ||
                                                            IsSingleIdentLayer(lengths, components[0], "auto"));
        if (components.Count() == 2 && IsSingleIdentLayer(lengths, components[0], "auto") &&
            IsSingleIdentLayer(lengths, components[1], "auto"))
        {
            out.PushBack(std::move(lengths[0]));
            return;
        }
        for (Token& token : lengths)
            out.PushBack(std::move(token));
        // One size sets the width and leaves the height automatic, so the implied auto is spelled
        // out. A single keyword is complete by itself and must not gain one.
        if (components.Count() == 1 && !oneKeyword)
            out.PushBack(MakeIdentToken("auto"));
    }

    // Shortens a pair of keywords where one keyword says the same: repeat repeat becomes repeat,
    // and repeat no-repeat becomes repeat-x. A pair such as space round has no short form and is
    // kept, as is a single keyword.
    void NormalizeBackgroundRepeatLayer(const TokenVector& layer, TokenVector& out)
    {
        TokenVector lowered;
        AppendLowercased(layer, 0, layer.Count(), lowered);
        if (lowered.Count() == 2 && lowered[0].kind == TokenKind::Ident && lowered[1].kind == TokenKind::Ident)
        {
            // These views refer to text held by the tokens in lowered, so they must not be read
            // once those tokens are moved.
            const core::StringView first = lowered[0].value;
            const core::StringView second = lowered[1].value;
            if (first == second)
            {
                out.PushBack(std::move(lowered[0]));
                return;
            }
            // The first keyword is the horizontal axis and the second the vertical, so the order
            // decides between repeat-x and repeat-y.
            if (first == "repeat" && second == "no-repeat")
            {
                out.PushBack(MakeIdentToken("repeat-x"));
                return;
            }
            if (first == "no-repeat" && second == "repeat")
            {
                out.PushBack(MakeIdentToken("repeat-y"));
                return;
            }
        }
        for (Token& token : lowered)
            out.PushBack(std::move(token));
    }

    // Puts border-area before text when exactly those two come the other way round, so both
    // spellings give the same tokens. Any other layer keeps its order and is lower-cased.
    void NormalizeBackgroundClipLayer(const TokenVector& layer, TokenVector& out)
    {
        if (layer.Count() == 2 && layer[0].MatchesIdent("text") && layer[1].MatchesIdent("border-area"))
        {
            out.PushBack(MakeIdentToken("border-area"));
            out.PushBack(MakeIdentToken("text"));
            return;
        }
        AppendLowercased(layer, 0, layer.Count(), out);
    }
}
