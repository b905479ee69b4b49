/*
 * Turns tokenised CSS values for box sizes, aspect ratio, vertical alignment, text decoration and
 * list styles into the small codes and lengths that ComputedStyle holds. The Parse functions
 * answer through out parameters and return false for a value they do not accept;
 * ApplySizingProperty and ApplyListStyle also store the result, and only once the whole value has
 * passed. Keywords are looked up in tables of name and code, and some functions use further codes
 * of their own beside them, so a table and its function must change together.
 */
#include "browser/style/SizingValues.h"

#include "browser/css/CssText.h"
#include "browser/style/ComputedStyle.h"

namespace browser::style
{
    namespace
    {
        // Prefixed spellings share the code of the plain keyword: stretch and
        // -webkit-fill-available both give 4. No entry uses 0, which ApplySizingProperty stores
        // when the property holds no sizing keyword.
        constexpr KeywordCode kSizingKeywords[] = {
            {"min-content", 1},         {"max-content", 2},         {"fit-content", 3},
            {"stretch", 4},             {"-webkit-fill-available", 4}, {"-moz-available", 4},
            {"-webkit-min-content", 1}, {"-webkit-max-content", 2}, {"-webkit-fit-content", 3},
            {"-moz-min-content", 1},    {"-moz-max-content", 2},    {"-moz-fit-content", 3},
        };

        // These codes become the kind of a TaggedLP in ParseVerticalAlign, where 8 marks a length,
        // so a new keyword must not take 8.
        constexpr KeywordCode kVerticalAlignKeywords[] = {
            {"baseline", 0}, {"top", 1},         {"bottom", 2}, {"middle", 3},
            {"text-top", 4}, {"text-bottom", 5}, {"sub", 6},    {"super", 7},
        };

        constexpr KeywordCode kDecorationStyleKeywords[] = {
            {"solid", 0}, {"double", 1}, {"dotted", 2}, {"dashed", 3}, {"wavy", 4},
        };

        // Synonyms share a code, as lower-alpha and lower-latin do. ApplyListStyle uses 16 for a
        // quoted string, so codes here must stay clear of it.
        constexpr KeywordCode kListStyleTypeKeywords[] = {
            {"none", 0},         {"decimal", 1},           {"decimal-leading-zero", 2}, {"lower-roman", 3},
            {"upper-roman", 4},  {"lower-alpha", 5},       {"lower-latin", 5},          {"upper-alpha", 6},
            {"upper-latin", 6},  {"disc", 7},              {"circle", 8},               {"square", 9},
            {"lower-greek", 10}, {"armenian", 11},         {"upper-armenian", 11},      {"lower-armenian", 12},
            {"georgian", 13},    {"disclosure-open", 14},  {"disclosure-closed", 15},
        };

        // A single length-percentage of 0 or more.
        bool ParseNonNegativeSizingLength(const css::TokenVector& tokens, const FontContext& font,
                                          LengthPercentage& out)
        {
            return tokens.Count() == 1 && ParseLengthPercentage(tokens[0], font, out) && out.value >= 0;
        }
    }

    bool ParseSizingKeyword(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kSizingKeywords, code);
    }

    // The two outputs describe one value together. A lone keyword clears fitContent, while
    // fit-content(200px) gives keyword 3 with the length present. The bare word fit-content also
    // gives 3, so only fitContent.present tells the two forms apart.
    bool ParseSizingValue(const css::TokenVector& tokens, const FontContext& font, uint8_t& keyword,
                          OptionalLP& fitContent)
    {
        if (tokens.Count() == 1)
        {
            if (!ParseSizingKeyword(tokens[0], keyword))
                return false;
            fitContent.Reset();
            return true;
        }
        // The function form is exactly three tokens: the function, one argument and the closing
        // parenthesis. Two arguments make the list longer and are refused.
        if (tokens.Count() != 3 || tokens[0].kind != css::TokenKind::Function ||
            !EqualsIgnoringAsciiCase(tokens[0].value, "fit-content") || tokens[2].kind != css::TokenKind::CloseParen)
            return false;
        LengthPercentage argument;
        if (!ParseLengthPercentage(tokens[1], font, argument) || !(argument.value >= 0))
            return false;
        keyword = 3;
        fitContent.present = 1;
        fitContent.value = std::move(argument);
        return true;
    }

    // Takes auto and a ratio at most once each, in either order: "auto 16 / 9" and "16 / 9 auto"
    // both give isAuto 1, width 16 and height 9. A lone 2 means 2 to 1. The list must hold no
    // whitespace tokens, since one would be refused as neither auto nor a number. The caller's
    // value is replaced only on success.
    bool ParseAspectRatio(const css::TokenVector& tokens, AspectRatio& out) noexcept
    {
        AspectRatio result;
        bool sawAuto = false;
        bool sawNumber = false;
        for (uint64_t i = 0; i < tokens.Count(); ++i)
        {
            const css::Token& token = tokens[i];
            if (token.MatchesIdent("auto"))
            {
                if (sawAuto)
                    return false;
                sawAuto = true;
                result.isAuto = 1;
                continue;
            }
            // Written as a negated >= so that NaN is refused along with negative numbers; a test
            // for < 0 would let it through.
            if (token.kind != css::TokenKind::Number || !(token.number >= 0) || sawNumber)
                return false;
            sawNumber = true;
            result.hasRatio = 1;
            result.width = static_cast<float>(token.number);
            result.height = 1;
            if (i + 1 < tokens.Count() && tokens[i + 1].IsDelim('/'))
            {
                if (i + 2 >= tokens.Count())
                    return false;
                const css::Token& denominator = tokens[i + 2];
                if (denominator.kind != css::TokenKind::Number || !(denominator.number >= 0))
                    return false;
                result.height = static_cast<float>(denominator.number);
                // Steps over the slash and the denominator, and the loop's own increment over the
                // numerator: from index 0 in "16 / 9 auto" the next token read is index 3.
                i += 2;
            }
        }
        if (!sawAuto && !sawNumber)
            return false;
        out = result;
        return true;
    }

    // Kinds 0 to 7 are the keywords and 8 is a length or percentage. There is no sign test here,
    // unlike the sizes, so a negative shift is accepted.
    bool ParseVerticalAlign(const css::Token& token, const FontContext& font, TaggedLP& out)
    {
        uint8_t kind;
        if (MatchKeyword(token, kVerticalAlignKeywords, kind))
        {
            out.kind = kind;
            // Resets the length so that a reused output does not carry an old one beside a
            // keyword.
            out.value = LengthPercentage();
            return true;
        }
        if (!ParseLengthPercentage(token, font, out.value))
            return false;
        out.kind = 8;
        return true;
    }

    bool ParseDecorationLineKeyword(const css::Token& token, uint32_t& bit) noexcept
    {
        if (token.MatchesIdent("underline"))
            bit = 1;
        else if (token.MatchesIdent("overline"))
            bit = 2;
        else if (token.MatchesIdent("line-through"))
            bit = 4;
        else if (token.MatchesIdent("blink"))
            bit = 8;
        else
            return false;
        return true;
    }

    // Builds a mask with one bit for each line, so "underline overline" gives 1 | 2 = 3. An empty
    // list or a repeated keyword fails, and the caller's mask is then left as it was.
    bool ParseTextDecorationLine(const css::TokenVector& tokens, uint32_t& lines) noexcept
    {
        if (tokens.IsEmpty())
            return false;
        // These words are accepted only alone and draw no lines. In a longer list they reach
        // ParseDecorationLineKeyword, which does not know them, and the whole value fails.
        if (tokens.Count() == 1 && (tokens[0].MatchesIdent("none") || tokens[0].MatchesIdent("spelling-error") ||
                                    tokens[0].MatchesIdent("grammar-error")))
        {
            lines = 0;
            return true;
        }
        uint32_t result = 0;
        for (const css::Token& token : tokens)
        {
            uint32_t bit;
            if (!ParseDecorationLineKeyword(token, bit) || (result & bit) != 0)
                return false;
            result |= bit;
        }
        lines = result;
        return true;
    }

    bool ParseDecorationStyle(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kDecorationStyleKeywords, code);
    }

    // The kind is 0 for auto, 1 for from-font and 2 for a length. The caller decides whether
    // from-font is allowed; when it is not, the word is tried as a length like any other token.
    bool ParseDecorationLength(const css::Token& token, bool allowFromFont, const FontContext& font, TaggedLP& out)
    {
        if (token.MatchesIdent("auto"))
        {
            out.kind = 0;
            out.value = LengthPercentage();
            return true;
        }
        if (allowFromFont && token.MatchesIdent("from-font"))
        {
            out.kind = 1;
            out.value = LengthPercentage();
            return true;
        }
        if (!ParseLengthPercentage(token, font, out.value))
            return false;
        out.kind = 2;
        return true;
    }

    bool ParseListStyleType(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kListStyleTypeKeywords, code);
    }

    // Type, image and position may come in any order, each at most once. They are gathered in
    // locals that start as disc (7), no image and outside (0), so a part left out is reset in the
    // style, and a value that fails leaves the style unchanged.
    bool ApplyListStyle(const css::TokenVector& tokens, core::StringView baseURL, ComputedStyle& style)
    {
        uint8_t type = 7;
        core::String typeString;
        core::String image;
        uint8_t position = 0;
        bool positionSet = false;
        bool typeSet = false;
        bool imageSet = false;
        uint32_t noneCount = 0;
        uint64_t i = 0;
        while (i < tokens.Count())
        {
            const css::Token& token = tokens[i];
            if (token.kind == css::TokenKind::Whitespace)
            {
                ++i;
                continue;
            }
            // Tested ahead of the type table, which also lists none, because the word can stand
            // for the type or the image. Which one it means is known only after the other tokens
            // are read, so it is just counted here.
            if (token.MatchesIdent("none"))
            {
                ++noneCount;
                ++i;
                continue;
            }
            if (!positionSet && (token.MatchesIdent("inside") || token.MatchesIdent("outside")))
            {
                position = token.MatchesIdent("inside") ? 1 : 0;
                positionSet = true;
                ++i;
                continue;
            }
            if (!typeSet)
            {
                if (ParseListStyleType(token, type))
                {
                    typeSet = true;
                    ++i;
                    continue;
                }
                if (token.kind == css::TokenKind::String)
                {
                    type = 16;
                    typeString = token.value;
                    typeSet = true;
                    ++i;
                    continue;
                }
            }
            // The loop relies on ParseURL to move i past the URL, hence no increment below. A
            // second type, image or position matches no branch and ends at the return.
            if (!imageSet && ParseURL(tokens, i, baseURL, image))
            {
                imageSet = true;
                continue;
            }
            return false;
        }
        if (noneCount > 2)
            return false;
        // Two nones fill both the type and the image, so neither may also be given; a position
        // still may.
        if (noneCount == 2)
        {
            if (typeSet || imageSet)
                return false;
            type = 0;
        }
        else if (noneCount == 1)
        {
            // One none goes to whichever part is free: "none disc" keeps type 7 without an image,
            // and none with a URL gives type 0 with that image. With both already given it has no
            // place.
            if (typeSet && imageSet)
                return false;
            if (!typeSet)
                type = 0;
        }
        // All four fields are stored together. The string is empty unless the type is 16, which
        // clears one left by an earlier declaration.
        style.listStyleType = type;
        style.listStyleTypeString = std::move(typeString);
        style.listStyleImage = std::move(image);
        style.listStylePosition = position;
        return true;
    }

    // Each property is spread over a length, a keyword code and a fit-content argument, all
    // written together so that nothing of an earlier declaration remains: a width of 50px after
    // min-content puts widthKeyword back to 0. Another name or an unacceptable value returns false
    // with the style untouched.
    bool ApplySizingProperty(core::StringView name, const css::TokenVector& tokens, const FontContext& font,
                             ComputedStyle& style)
    {
        const bool isWidth = name == "width";
        const bool isHeight = name == "height";
        const bool isMinWidth = name == "min-width";
        const bool isMinHeight = name == "min-height";
        const bool isMaxWidth = name == "max-width";
        const bool isMaxHeight = name == "max-height";
        uint8_t keyword = 0;
        OptionalLP fitContent;
        const bool sized = ParseSizingValue(tokens, font, keyword, fitContent);
        if (isWidth || isHeight)
        {
            // A sizing keyword leaves the length as auto, so the keyword code has to be read along
            // with it.
            TaggedLP value = TaggedLP::Auto();
            if (!sized)
            {
                // Kind 1 passes without a sign test; other kinds need a value of 0 or more.
                if (tokens.Count() != 1 || !ParseLengthPercentageOrAuto(tokens[0], font, value) ||
                    !(value.kind == 1 || value.value.value >= 0))
                    return false;
                keyword = 0;
                fitContent.Reset();
            }
            (isWidth ? style.width : style.height) = std::move(value);
            (isWidth ? style.widthKeyword : style.heightKeyword) = keyword;
            (isWidth ? style.widthFitContent : style.heightFitContent) = std::move(fitContent);
            return true;
        }
        if (isMinWidth || isMinHeight)
        {
            uint8_t isAuto = 0;
            // Stays default-constructed for auto and for sizing keywords, so the auto flag and
            // keyword code decide whether the stored length counts.
            LengthPercentage length;
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            {
                isAuto = 1;
                keyword = 0;
                fitContent.Reset();
            }
            else if (!sized)
            {
                if (!ParseNonNegativeSizingLength(tokens, font, length))
                    return false;
                keyword = 0;
                fitContent.Reset();
            }
            (isMinWidth ? style.minWidth : style.minHeight) = std::move(length);
            (isMinWidth ? style.minWidthAuto : style.minHeightAuto) = isAuto;
            (isMinWidth ? style.minWidthKeyword : style.minHeightKeyword) = keyword;
            (isMinWidth ? style.minWidthFitContent : style.minHeightFitContent) = std::move(fitContent);
            return true;
        }
        if (isMaxWidth || isMaxHeight)
        {
            // Absent both for none and for a sizing keyword; the keyword code separates them, 0
            // for none and 1 for min-content. A maximum of 0 is a real limit and has present set.
            OptionalLP value;
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("none"))
            {
                keyword = 0;
                fitContent.Reset();
            }
            else if (!sized)
            {
                if (!ParseNonNegativeSizingLength(tokens, font, value.value))
                    return false;
                value.present = 1;
                keyword = 0;
                fitContent.Reset();
            }
            (isMaxWidth ? style.maxWidth : style.maxHeight) = std::move(value);
            (isMaxWidth ? style.maxWidthKeyword : style.maxHeightKeyword) = keyword;
            (isMaxWidth ? style.maxWidthFitContent : style.maxHeightFitContent) = std::move(fitContent);
            return true;
        }
        return false;
    }
}
