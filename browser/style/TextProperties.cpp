// The named rows of declaration application for text, font, colour,
// background, list and generated-content properties.

#include "browser/css/Colour.h"
#include "browser/css/CssText.h"
#include "browser/style/ApplyDeclaration.h"
#include "browser/style/BackgroundValues.h"
#include "browser/style/BoxKeywords.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/FontValues.h"
#include "browser/style/ListAndBoxValues.h"
#include "browser/style/SizingValues.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // The codes are what ComputedStyle stores, and ApplyTextAlign also writes some of them as
        // bare numbers: 0 and 1 follow the text direction, 2 and 4 are the physical left and
        // right, and 3 is center. The -webkit- and -moz- spellings share a code, so they cannot be
        // told apart later. Renumbering a row means changing those literals and
        // kTextAlignLastKeywords too.
        const KeywordCode kTextAlignKeywords[] = {
            {"start", 0},         {"end", 1},          {"left", 2},           {"center", 3},
            {"right", 4},         {"justify", 5},      {"justify-all", 6},    {"-webkit-left", 7},
            {"-moz-left", 7},     {"-webkit-center", 8}, {"-moz-center", 8},  {"-webkit-right", 9},
            {"-moz-right", 9},
        };
        // Uses the codes of kTextAlignKeywords. auto is left out because it has no code:
        // ApplyTextAndFontProperty stores it by clearing textAlignLastSet.
        const KeywordCode kTextAlignLastKeywords[] = {
            {"left", 2}, {"center", 3}, {"right", 4}, {"start", 0}, {"end", 1}, {"justify", 5},
        };
        const KeywordCode kDirectionKeywords[] = {{"ltr", 0}, {"rtl", 1}};
        const KeywordCode kUnicodeBidiKeywords[] = {
            {"normal", 0}, {"embed", 1}, {"isolate", 2}, {"bidi-override", 3}, {"isolate-override", 4}, {"plaintext", 5},
        };
        const KeywordCode kWhiteSpaceKeywords[] = {
            {"normal", 0}, {"nowrap", 1}, {"pre", 2}, {"pre-wrap", 3}, {"break-spaces", 4}, {"pre-line", 5},
        };
        const KeywordCode kTextTransformKeywords[] = {
            {"none", 0}, {"capitalize", 1}, {"uppercase", 2}, {"lowercase", 3},
        };
        const KeywordCode kFontVariantKeywords[] = {{"small-caps", 1}, {"normal", 0}};
        const KeywordCode kFontKerningKeywords[] = {{"auto", 0}, {"normal", 1}, {"none", 2}};
        const KeywordCode kBoxDecorationBreakKeywords[] = {{"slice", 0}, {"clone", 1}};
        const KeywordCode kPointerEventsKeywords[] = {
            {"auto", 0}, {"none", 1},    {"visiblepainted", 2}, {"visiblefill", 3}, {"visiblestroke", 4}, {"visible", 5},
            {"painted", 6}, {"fill", 7}, {"stroke", 8},         {"all", 9},         {"bounding-box", 10},
        };
        const KeywordCode kVisibilityKeywords[] = {{"visible", 0}, {"hidden", 1}, {"collapse", 2}};
        const KeywordCode kListStylePositionKeywords[] = {{"inside", 1}, {"outside", 0}};
        // The style keeps the cursor as text, not as a code, and takes the spelling from this
        // table rather than from the token.
        const char* const kCursorKeywords[] = {
            "auto",      "default",   "none",        "context-menu", "help",        "pointer",     "progress",
            "wait",      "cell",      "crosshair",   "text",         "vertical-text", "alias",     "copy",
            "move",      "no-drop",   "not-allowed", "grab",         "grabbing",    "e-resize",    "n-resize",
            "ne-resize", "nw-resize", "s-resize",    "se-resize",    "sw-resize",   "w-resize",    "ew-resize",
            "ns-resize", "nesw-resize", "nwse-resize", "col-resize", "row-resize",  "all-scroll",  "zoom-in",
            "zoom-out",
        };

        // The count test makes the keyword the whole value: hidden matches, hidden hidden does
        // not. code is written on a match and left alone otherwise, so callers store it only when
        // this answers true.
        bool SingleKeyword(const css::TokenVector& tokens, const KeywordCode* table, uint64_t rows, uint8_t& code)
        {
            if (tokens.Count() != 1)
                return false;
            for (uint64_t i = 0; i < rows; ++i)
            {
                if (tokens[0].MatchesIdent(table[i].name))
                {
                    code = table[i].code;
                    return true;
                }
            }
            return false;
        }

        template <uint64_t N>
        bool SingleKeyword(const css::TokenVector& tokens, const KeywordCode (&table)[N], uint8_t& code)
        {
            return SingleKeyword(tokens, table, N, code);
        }

        // em comes from the style being built, not from context, so the element's font size must
        // be in place before lengths in em are resolved. In context.font, slot 1 is read as rem
        // and slot 2 as ex.
        FontContext TextFontContext(const ComputedStyle& style, const LengthContext& context) noexcept
        {
            FontContext font;
            font.em = style.fontSize;
            font.ex = static_cast<float>(context.font[2]);
            font.rem = static_cast<float>(context.font[1]);
            return font;
        }

        // A length-percentage resolved against the font size as its percentage base (spacing).
        bool ParseSpacing(const css::Token& token, const FontContext& font, float fontSize, float& px)
        {
            if (token.MatchesIdent("normal"))
            {
                px = 0;
                return true;
            }
            LengthPercentage value;
            if (!ParseLengthPercentage(token, font, value))
                return false;
            // With a 16px font, 50% gives 8. The result is a plain pixel number, so the percentage
            // is settled here and does not follow a later change of font size.
            px = value.Resolve(fontSize);
            return true;
        }

        // currentcolor on the color property itself means the inherited colour, since the
        // element's own colour is what is being set. A value that fails to parse leaves
        // style.color unchanged.
        void ApplyColourProperty(ComputedStyle& style, const ComputedStyle* parent, const css::TokenVector& tokens)
        {
            ComputedColour colour;
            if (!ParseWholeComputedColour(tokens, colour))
                return;
            // Without a parent, the default colour of a fresh ComputedStyle stands in for the
            // inherited one.
            const Rgba parentColour = parent != nullptr ? parent->color : ComputedStyle().color;
            if (colour.isCurrentColor)
            {
                style.color = parentColour;
                return;
            }
            // An empty text means that rgba is already the final colour.
            if (colour.text.IsEmpty())
            {
                style.color = colour.rgba;
                return;
            }
            // A colour that still has text is parsed again, this time with the inherited colour as
            // an input, so that the style gets a concrete value. If that fails, nothing is stored.
            core::Optional<uint32_t> parsed = css::ParseColour(colour.text.View(), parentColour.Packed());
            if (parsed)
                style.color = Rgba::FromPacked(*parsed);
        }

        void ApplyTextAlign(ComputedStyle& style, const ComputedStyle* parent, const css::TokenVector& tokens)
        {
            if (tokens.Count() != 1)
                return;
            uint8_t code = 0;
            if (SingleKeyword(tokens, kTextAlignKeywords, code))
            {
                style.textAlign = code;
                return;
            }
            if (tokens[0].MatchesIdent("-internal-center"))
            {
                // Keeps the parent's alignment unless it is start, and centers otherwise: a parent
                // at 4 gives 4, while a parent at 0, or no parent, gives 3.
                style.textAlign = parent != nullptr && parent->textAlign != 0 ? parent->textAlign : 3;
                return;
            }
            if (tokens[0].MatchesIdent("match-parent"))
            {
                if (parent == nullptr)
                {
                    style.textAlign = 0;
                    return;
                }
                uint8_t value = parent->textAlign;
                // start and end become left or right by the parent's direction, because the
                // child's own may differ and would flip the meaning. Under a right-to-left parent,
                // 0 becomes 4 and 1 becomes 2; under a left-to-right one, 0 becomes 2 and 1
                // becomes 4. Other codes are copied as they are.
                const bool rightToLeft = parent->direction == 1;
                if (value == 0)
                    value = rightToLeft ? 4 : 2;
                else if (value == 1)
                    value = rightToLeft ? 2 : 4;
                style.textAlign = value;
            }
        }

        // Accepts one length and the two keywords in whatever order, and collects them in locals
        // so that a bad token halfway leaves the style as it was. With a 16px font, hanging 2em
        // stores a 32px indent and sets the hanging flag; each-line hanging is dropped because it
        // has no length.
        void ApplyTextIndent(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font)
        {
            bool haveLength = false;
            bool eachLine = false;
            bool hanging = false;
            LengthPercentage length;
            for (const css::Token& token : tokens)
            {
                if (token.MatchesIdent("each-line"))
                {
                    // A repeated keyword makes the whole declaration invalid, as does a second
                    // length, which fails the haveLength test below.
                    if (eachLine)
                        return;
                    eachLine = true;
                }
                else if (token.MatchesIdent("hanging"))
                {
                    if (hanging)
                        return;
                    hanging = true;
                }
                else if (!haveLength && ParseLengthPercentage(token, font, length))
                    haveLength = true;
                else
                    return;
            }
            if (!haveLength)
                return;
            style.textIndent = std::move(length);
            // Both flags are written even when their keyword is absent, which clears what an
            // earlier declaration set.
            style.textIndentEachLine = eachLine ? 1 : 0;
            style.textIndentHanging = hanging ? 1 : 0;
        }

        // tabSize has two meanings, told apart by tabSizeIsLength: 4 is stored as 4 with the flag
        // at 0, a count of spaces, and 32px as 32 with the flag at 1. Negative values and
        // percentages are refused.
        void ApplyTabSize(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font)
        {
            if (tokens.Count() != 1)
                return;
            const css::Token& token = tokens[0];
            // Numbers are handled before lengths, so a bare 0 is a count and not a zero length.
            if (token.kind == css::TokenKind::Number)
            {
                if (token.number < 0)
                    return;
                style.tabSize = static_cast<float>(token.number);
                style.tabSizeIsLength = 0;
                return;
            }
            if (token.kind != css::TokenKind::Dimension)
                return;
            LengthPercentage length;
            if (!ParseLengthPercentage(token, font, length) || length.IsPercentage() || length.value < 0)
                return;
            style.tabSize = length.value;
            style.tabSizeIsLength = 1;
        }

        // Parses the shorthand's parts in whatever order, each at most once, into locals, and
        // stores them together at the end. A token is offered to the parsers of the parts not yet
        // seen, in a fixed sequence, and one that fits none of them drops the declaration.
        void ApplyTextDecoration(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font)
        {
            uint32_t lines = 0;
            bool linePart = false;
            bool styleSet = false;
            bool thicknessSet = false;
            bool colourSet = false;
            uint8_t decorationStyle = 0;
            TaggedLP thickness;
            ComputedColour colour;
            uint64_t i = 0;
            while (i < tokens.Count())
            {
                const css::Token& token = tokens[i];
                uint32_t bit = 0;
                // none uses up the line part with lines still 0, so none underline is refused:
                // underline is no longer tried as a line keyword.
                if (!linePart && token.MatchesIdent("none"))
                {
                    linePart = true;
                    ++i;
                    continue;
                }
                if (!linePart && ParseDecorationLineKeyword(token, bit))
                {
                    // A run of line keywords with nothing between them, none repeated.
                    linePart = true;
                    // Starts again at the token that just matched, so that its bit is added here
                    // too. A line keyword after the run has ended is refused, since linePart is
                    // set: underline red overline is dropped.
                    while (i < tokens.Count() && ParseDecorationLineKeyword(tokens[i], bit))
                    {
                        if ((lines & bit) != 0)
                            return;
                        lines |= bit;
                        ++i;
                    }
                    continue;
                }
                uint8_t code = 0;
                if (!styleSet && ParseDecorationStyle(token, code))
                {
                    styleSet = true;
                    decorationStyle = code;
                    ++i;
                    continue;
                }
                if (!thicknessSet && ParseDecorationLength(token, true, font, thickness))
                {
                    thicknessSet = true;
                    ++i;
                    continue;
                }
                if (!colourSet)
                {
                    // Parsing works on a copy of the position, so a failed attempt leaves i in
                    // place. Requiring the cursor to move keeps the loop from running forever on a
                    // success that consumed nothing.
                    uint64_t cursor = i;
                    if (ParseComputedColour(tokens, cursor, colour) && cursor > i)
                    {
                        colourSet = true;
                        i = cursor;
                        continue;
                    }
                }
                return;
            }
            // Parts that were not given are reset to their defaults, as a shorthand requires:
            // underline after an earlier underline wavy red drops both the wavy style and the red.
            style.textDecorationLine = lines;
            style.textDecorationStyle = decorationStyle;
            style.textDecorationThickness = thicknessSet ? thickness : TaggedLP();
            style.textDecorationColor = colourSet ? std::move(colour) : ComputedColour();
        }

        // One value serves both ends: 2px sets start and end to 2px, while 2px 4px sets them
        // apart. auto is marked by kind 1, and its lengths stay at their defaults.
        void ApplyDecorationInset(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font)
        {
            DecorationInset inset;
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            {
                inset.kind = 1;
                style.textDecorationInset = std::move(inset);
                return;
            }
            if (tokens.Count() < 1 || tokens.Count() > 2)
                return;
            if (!ParseLengthPercentage(tokens[0], font, inset.start))
                return;
            if (tokens.Count() == 2)
            {
                if (!ParseLengthPercentage(tokens[1], font, inset.end))
                    return;
            }
            else
                inset.end = inset.start;
            style.textDecorationInset = std::move(inset);
        }

        // Stores a bit mask, with 1 for start and 2 for end, so start end gives 3. all is 4, a
        // code of its own rather than the sum of the two.
        void ApplySkipSpaces(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("all"))
            {
                style.textDecorationSkipSpaces = 4;
                return;
            }
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("none"))
            {
                style.textDecorationSkipSpaces = 0;
                return;
            }
            uint32_t bits = 0;
            if (tokens.Count() < 1 || tokens.Count() > 2)
                return;
            for (const css::Token& token : tokens)
            {
                // all and none give no bit here, so they are refused next to another keyword, and
                // the mask test refuses a repeat such as start start.
                uint32_t bit = token.MatchesIdent("start") ? 1 : token.MatchesIdent("end") ? 2 : 0;
                if (bit == 0 || (bits & bit) != 0)
                    return;
                bits |= bit;
            }
            style.textDecorationSkipSpaces = bits;
        }

        void ApplyUnderlinePosition(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("from-font"))
            {
                style.textUnderlinePosition = 1;
                return;
            }
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            {
                style.textUnderlinePosition = 0;
                return;
            }
            // left and right are checked but not recorded: under left stores 2, the same as under,
            // and left alone stores 0, the same as auto.
            bool under = false;
            bool side = false;
            if (tokens.Count() < 1 || tokens.Count() > 2)
                return;
            for (const css::Token& token : tokens)
            {
                if (token.MatchesIdent("under") && !under)
                    under = true;
                else if ((token.MatchesIdent("left") || token.MatchesIdent("right")) && !side)
                    side = true;
                else
                    return;
            }
            style.textUnderlinePosition = under ? 2 : 0;
        }

        // The end of a url() function at first (its closing parenthesis + 1), or 0.
        uint64_t SkipCursorImage(const css::TokenVector& tokens, uint64_t first)
        {
            // first must be a valid index. A Url token holds the whole url, while url with a
            // quoted string arrives as a function whose end has to be searched for. 0 can mean
            // failure because a real end is at least first + 1.
            const css::Token& token = tokens[first];
            if (token.kind == css::TokenKind::Url)
                return first + 1;
            if (token.kind != css::TokenKind::Function || !EqualsIgnoringAsciiCase(token.value, "url"))
                return 0;
            for (uint64_t i = first + 1; i < tokens.Count(); ++i)
                if (tokens[i].kind == css::TokenKind::CloseParen)
                    return i + 1;
            return 0;
        }

        // Images are checked for form and then skipped; what is stored is the final keyword, which
        // is required. For url(a) 4 5, pointer the tokens are the url at 0, the numbers at 1 and
        // 2, the comma at 3 and the keyword at 4: next goes from 1 to 3, and i becomes 4.
        void ApplyCursor(ComputedStyle& style, const css::TokenVector& tokens)
        {
            uint64_t i = 0;
            while (i + 1 < tokens.Count())
            {
                uint64_t next = SkipCursorImage(tokens, i);
                if (next == 0)
                    return;
                // The two numbers after an image are its hotspot and come as a pair; a single one
                // is left in place and fails the comma test.
                if (next + 1 < tokens.Count() && tokens[next].kind == css::TokenKind::Number &&
                    tokens[next + 1].kind == css::TokenKind::Number)
                    next += 2;
                if (next >= tokens.Count() || tokens[next].kind != css::TokenKind::Comma)
                    return;
                i = next + 1;
            }
            // Exactly one token must be left. An empty value and one that ends in a comma both
            // stop here.
            if (i + 1 != tokens.Count())
                return;
            for (const char* keyword : kCursorKeywords)
            {
                if (tokens[i].MatchesIdent(keyword))
                {
                    style.cursor = core::String(core::StringView(keyword));
                    return;
                }
            }
        }

        // The arguments of a function token at first: [first + 1, close), with close its closing
        // parenthesis at the same depth; false when it is not closed.
        bool FunctionArguments(const css::TokenVector& tokens, uint64_t first, uint64_t& close) noexcept
        {
            // A function token counts as an opening parenthesis because it includes one. In
            // counter(a, f(b)) starting at 0, f raises depth at 3, the parenthesis at 5 lowers it,
            // and the one at 6 is met at depth 0 and returned in close.
            uint32_t depth = 0;
            for (uint64_t i = first + 1; i < tokens.Count(); ++i)
            {
                const css::TokenKind kind = tokens[i].kind;
                if (kind == css::TokenKind::Function || kind == css::TokenKind::OpenParen)
                    ++depth;
                else if (kind == css::TokenKind::CloseParen)
                {
                    if (depth == 0)
                    {
                        close = i;
                        return true;
                    }
                    --depth;
                }
            }
            return false;
        }

        // The first token picks the branch, so the value must hold at least one. A value that
        // starts with neither none nor normal is parsed as a list of items, built apart so that
        // one bad item leaves the old content whole.
        void ApplyContent(ComputedStyle& style, const css::TokenVector& tokens, core::StringView baseURL)
        {
            const bool startsNone = tokens[0].MatchesIdent("none");
            if (startsNone || tokens[0].MatchesIdent("normal"))
            {
                for (const css::Token& token : tokens)
                    if (!token.MatchesIdent("none") && !token.MatchesIdent("normal"))
                        return;
                // Both keywords leave no items and kind 0; contentNone is what tells none from
                // normal.
                style.content.Clear();
                style.contentKind = 0;
                style.contentNone = startsNone ? 1 : 0;
                return;
            }
            core::Array<ContentItem> items;
            uint64_t i = 0;
            while (i < tokens.Count())
            {
                const css::Token& token = tokens[i];
                // Item kinds are 0 for a string, 1 for attr(), 4 to 7 for the quote keywords and 8
                // for a url; a counter item is filled in by ParseCounterFunction.
                ContentItem item;
                if (token.kind == css::TokenKind::String)
                {
                    item.kind = 0;
                    item.text = token.value;
                    ++i;
                }
                else if (token.MatchesIdent("open-quote") || token.MatchesIdent("close-quote") ||
                         token.MatchesIdent("no-open-quote") || token.MatchesIdent("no-close-quote"))
                {
                    item.kind = token.MatchesIdent("open-quote")      ? 4
                                : token.MatchesIdent("close-quote")   ? 5
                                : token.MatchesIdent("no-open-quote") ? 6
                                                                      : 7;
                    ++i;
                }
                else if (token.kind == css::TokenKind::Function && EqualsIgnoringAsciiCase(token.value, "attr"))
                {
                    uint64_t close = 0;
                    // attr() with nothing inside has close at i + 1 and is refused. Tokens between
                    // the name and close are skipped without a check.
                    if (!FunctionArguments(tokens, i, close) || close == i + 1 ||
                        tokens[i + 1].kind != css::TokenKind::Ident)
                        return;
                    item.kind = 1;
                    // The name is lowercased, so attr(DATA-X) stores data-x.
                    item.text = AsciiLowercase(tokens[i + 1].value.View());
                    i = close + 1;
                }
                else if (token.kind == css::TokenKind::Function && (EqualsIgnoringAsciiCase(token.value, "counter") ||
                                                                   EqualsIgnoringAsciiCase(token.value, "counters")))
                {
                    uint64_t close = 0;
                    if (!FunctionArguments(tokens, i, close))
                        return;
                    const bool isCounters = EqualsIgnoringAsciiCase(token.value, "counters");
                    if (!ParseCounterFunction(tokens, i + 1, close, isCounters, item))
                        return;
                    i = close + 1;
                }
                else
                {
                    uint64_t cursor = i;
                    // What is left must be a url, so this is also where an unknown token ends the
                    // parse. ParseURL moves cursor past what it read, and i has to follow, or the
                    // same token would be read again.
                    if (!ParseURL(tokens, cursor, baseURL, item.text))
                        return;
                    item.kind = 8;
                    i = cursor;
                }
                items.PushBack(std::move(item));
            }
            style.content = std::move(items);
            style.contentKind = 1;
            style.contentNone = 0;
        }

        void ApplyListStyleType(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() != 1)
                return;
            uint8_t code = 0;
            // A string gets code 16 and carries its text in listStyleTypeString; a keyword clears
            // that text, so that no string outlives the declaration that set it.
            if (tokens[0].kind == css::TokenKind::String)
            {
                style.listStyleType = 16;
                style.listStyleTypeString = tokens[0].value;
                return;
            }
            if (!ParseListStyleType(tokens[0], code))
                return;
            style.listStyleType = code;
            style.listStyleTypeString.Clear();
        }

        void ApplyListStyleImage(ComputedStyle& style, const css::TokenVector& tokens, core::StringView baseURL)
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("none"))
            {
                style.listStyleImage.Clear();
                return;
            }
            // The url must use up the whole value, hence the cursor test: url(a) url(b) changes
            // nothing.
            uint64_t cursor = 0;
            core::String url;
            if (ParseURL(tokens, cursor, baseURL, url) && cursor == tokens.Count())
                style.listStyleImage = std::move(url);
        }

        void ApplyQuotes(ComputedStyle& style, const css::TokenVector& tokens)
        {
            // quotesKind is 0 for auto and 1 otherwise, so none is kind 1 with an empty list, and
            // the list has to be cleared for both keywords.
            if (tokens.Count() == 1 && (tokens[0].MatchesIdent("none") || tokens[0].MatchesIdent("auto")))
            {
                style.quotes.Clear();
                style.quotesKind = tokens[0].MatchesIdent("none") ? 1 : 0;
                return;
            }
            // Strings come in pairs of opening and closing marks, so four strings describe two
            // levels of nesting and three are refused.
            if (tokens.Count() % 2 != 0)
                return;
            core::Array<core::String> quotes;
            for (const css::Token& token : tokens)
            {
                if (token.kind != css::TokenKind::String)
                    return;
                quotes.PushBack(token.value);
            }
            style.quotes = std::move(quotes);
            style.quotesKind = 1;
        }

        // Replaces the list as a whole once the value has parsed, and keeps the old list when it
        // has not. defaultValue is for a counter named without a number, and differs between the
        // counter properties.
        void ApplyCounterList(core::Array<CounterEntry>& list, const css::TokenVector& tokens, int32_t defaultValue,
                              bool allowReversed)
        {
            core::Array<CounterEntry> parsed;
            if (ParseCounterList(tokens, defaultValue, allowReversed, parsed))
                list = std::move(parsed);
        }

        bool ParseTextOverflowSide(const css::Token& token, TextOverflowSide& out)
        {
            if (token.MatchesIdent("clip"))
                out.kind = 0;
            else if (token.MatchesIdent("ellipsis"))
                out.kind = 1;
            else if (token.kind == css::TokenKind::String)
            {
                out.kind = 2;
                out.text = token.value;
            }
            else
                return false;
            return true;
        }

        void ApplyTextOverflow(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() < 1 || tokens.Count() > 2)
                return;
            TextOverflowSide first;
            TextOverflowSide second;
            if (!ParseTextOverflowSide(tokens[0], first))
                return;
            if (tokens.Count() == 2 && !ParseTextOverflowSide(tokens[1], second))
                return;
            // A single value goes to textOverflowStart, and textOverflowEnd gets a default side.
            // Readers need textOverflowTwoValues to know whether the first value is one side or
            // the whole declaration.
            style.textOverflowStart = std::move(first);
            style.textOverflowEnd = std::move(second);
            style.textOverflowTwoValues = tokens.Count() == 2 ? 1 : 0;
        }

        bool IsBackgroundLonghand(core::StringView name) noexcept
        {
            return name.Equals("background-image") || name.Equals("background-size") ||
                   name.Equals("background-repeat") || name.Equals("background-attachment") ||
                   name.Equals("background-position") || name.Equals("background-clip") ||
                   name.Equals("background-origin") || name.Equals("background-position-x") ||
                   name.Equals("background-position-y");
        }
    }

    // A true answer means that the name is handled here, not that the value was good: a malformed
    // value, such as up for direction, answers true and leaves the style as it was.
    bool ApplyTextAndFontProperty(ComputedStyle& style, const ComputedStyle* parent, core::StringView name,
                                  const css::TokenVector& tokens, const LengthContext& context,
                                  core::StringView baseURL)
    {
        // Built on entry, so its em is the font size the style holds at that moment; a font-size
        // applied later does not reach lengths already resolved.
        const FontContext font = TextFontContext(style, context);
        // A math function can pass this test when PreEvaluateValue has folded its tokens into one
        // beforehand.
        const bool single = tokens.Count() == 1;
        uint8_t code = 0;
        if (name.Equals("display"))
        {
            ApplyDisplay(tokens, style);
            return true;
        }
        if (name.Equals("color"))
        {
            ApplyColourProperty(style, parent, tokens);
            return true;
        }
        if (name.Equals("background-color"))
        {
            ComputedColour colour;
            // currentcolor is kept as a flag, not resolved, so the background does not depend on
            // whether color has been applied yet.
            if (single && tokens[0].MatchesIdent("currentcolor"))
            {
                style.backgroundColorIsCurrentColor = 1;
                style.backgroundColorText.Clear();
            }
            else if (ParseWholeComputedColour(tokens, colour) && !colour.isCurrentColor)
            {
                // The flag and the text are overwritten along with the colour, so no trace of an
                // earlier currentcolor or text value stays behind.
                style.backgroundColor = colour.rgba;
                style.backgroundColorIsCurrentColor = 0;
                style.backgroundColorText = std::move(colour.text);
            }
            return true;
        }
        if (IsBackgroundLonghand(name))
        {
            ApplyBackgroundLonghand(name, tokens, font, baseURL, style);
            return true;
        }
        if (name.Equals("background"))
        {
            ApplyBackground(tokens, font, baseURL, style);
            return true;
        }
        if (name.Equals("font-size"))
        {
            float px = 0;
            // Sizes in em refer to the parent's font size, not to font.em, which holds this
            // element's own. Without a parent the base is 16, so 2em gives 32.
            const float parentSize = parent != nullptr ? parent->fontSize : 16.0f;
            if (single && ParseFontSize(tokens[0], parentSize, font.ex, font.rem, px))
                style.fontSize = px;
            return true;
        }
        if (name.Equals("font-weight"))
        {
            int32_t weight = 0;
            // The parent's weight is the base for bolder and lighter, with 400 in its place when
            // there is no parent.
            if (single && ParseFontWeight(tokens[0], parent != nullptr ? parent->fontWeight : 400, weight))
                style.fontWeight = weight;
            return true;
        }
        if (name.Equals("font-style"))
        {
            // oblique with an angle takes two tokens. The angle is checked and then dropped:
            // oblique 10deg stores 1.
            if (single && ParseFontStyle(tokens[0], code))
                style.fontStyle = code;
            else if (tokens.Count() == 2 && tokens[0].MatchesIdent("oblique") && IsObliqueAngle(tokens[1]))
                style.fontStyle = 1;
            return true;
        }
        if (name.Equals("font-family"))
        {
            core::String families;
            if (ParseFontFamily(tokens, 0, families))
                style.fontFamily = std::move(families);
            return true;
        }
        if (name.Equals("font"))
        {
            ApplyFontShorthand(style, parent, tokens, font.rem, font.ex);
            return true;
        }
        if (name.Equals("font-kerning"))
        {
            if (SingleKeyword(tokens, kFontKerningKeywords, code))
                style.fontKerning = code;
            return true;
        }
        if (name.Equals("font-variant"))
        {
            if (SingleKeyword(tokens, kFontVariantKeywords, code))
                style.fontVariant = code;
            return true;
        }
        if (name.Equals("line-height"))
        {
            float px = 0;
            float number = 0;
            // Relative line heights use style.fontSize, so the font size has to be applied first.
            // The pixel and number results are stored together, so that an earlier 1.5 is not left
            // beside a later 20px.
            if (single && ParseLineHeight(tokens[0], style.fontSize, font.ex, font.rem, px, number))
            {
                style.lineHeight = px;
                style.lineHeightNumber = number;
            }
            return true;
        }
        if (name.Equals("text-align"))
        {
            ApplyTextAlign(style, parent, tokens);
            return true;
        }
        if (name.Equals("direction"))
        {
            if (SingleKeyword(tokens, kDirectionKeywords, code))
                style.direction = code;
            return true;
        }
        if (name.Equals("unicode-bidi"))
        {
            if (SingleKeyword(tokens, kUnicodeBidiKeywords, code))
                style.unicodeBidi = code;
            return true;
        }
        if (name.Equals("text-align-last"))
        {
            // start has code 0 too, so textAlignLastSet is what separates it from auto.
            if (single && tokens[0].MatchesIdent("auto"))
            {
                style.textAlignLastSet = 0;
                style.textAlignLast = 0;
            }
            else if (SingleKeyword(tokens, kTextAlignLastKeywords, code))
            {
                style.textAlignLastSet = 1;
                style.textAlignLast = code;
            }
            return true;
        }
        if (name.Equals("white-space"))
        {
            if (SingleKeyword(tokens, kWhiteSpaceKeywords, code))
                style.whiteSpace = code;
            return true;
        }
        if (name.Equals("vertical-align"))
        {
            TaggedLP value;
            if (single && ParseVerticalAlign(tokens[0], font, value))
                style.verticalAlign = std::move(value);
            return true;
        }
        if (name.Equals("text-indent"))
        {
            ApplyTextIndent(style, tokens, font);
            return true;
        }
        if (name.Equals("tab-size"))
        {
            ApplyTabSize(style, tokens, font);
            return true;
        }
        if (name.Equals("letter-spacing") || name.Equals("word-spacing"))
        {
            float px = 0;
            if (single && ParseSpacing(tokens[0], font, style.fontSize, px))
                (name.Equals("letter-spacing") ? style.letterSpacing : style.wordSpacing) = px;
            return true;
        }
        if (name.Equals("text-transform"))
        {
            if (SingleKeyword(tokens, kTextTransformKeywords, code))
                style.textTransform = code;
            return true;
        }
        if (name.Equals("text-decoration-line"))
        {
            uint32_t lines = 0;
            // spelling-error and grammar-error are accepted but store 0, like none, and so clear
            // lines set before.
            if (single && (tokens[0].MatchesIdent("none") || tokens[0].MatchesIdent("spelling-error") ||
                           tokens[0].MatchesIdent("grammar-error")))
                style.textDecorationLine = 0;
            else if (ParseTextDecorationLine(tokens, lines))
                style.textDecorationLine = lines;
            return true;
        }
        if (name.Equals("text-decoration"))
        {
            ApplyTextDecoration(style, tokens, font);
            return true;
        }
        if (name.Equals("text-decoration-style"))
        {
            if (single && ParseDecorationStyle(tokens[0], code))
                style.textDecorationStyle = code;
            return true;
        }
        if (name.Equals("text-decoration-color"))
        {
            ComputedColour colour;
            if (ParseWholeComputedColour(tokens, colour))
                style.textDecorationColor = std::move(colour);
            return true;
        }
        if (name.Equals("text-decoration-thickness") || name.Equals("text-underline-offset"))
        {
            // The two properties share a parser; this flag tells it which one is meant, and then
            // selects the field to write.
            const bool thickness = name.Equals("text-decoration-thickness");
            TaggedLP value;
            if (single && ParseDecorationLength(tokens[0], thickness, font, value))
                (thickness ? style.textDecorationThickness : style.textUnderlineOffset) = std::move(value);
            return true;
        }
        if (name.Equals("text-decoration-inset"))
        {
            ApplyDecorationInset(style, tokens, font);
            return true;
        }
        if (name.Equals("box-decoration-break"))
        {
            if (SingleKeyword(tokens, kBoxDecorationBreakKeywords, code))
                style.boxDecorationBreak = code;
            return true;
        }
        if (name.Equals("text-decoration-skip-spaces"))
        {
            ApplySkipSpaces(style, tokens);
            return true;
        }
        if (name.Equals("text-underline-position"))
        {
            ApplyUnderlinePosition(style, tokens);
            return true;
        }
        if (name.Equals("cursor"))
        {
            ApplyCursor(style, tokens);
            return true;
        }
        if (name.Equals("pointer-events"))
        {
            if (SingleKeyword(tokens, kPointerEventsKeywords, code))
                style.pointerEvents = code;
            return true;
        }
        if (name.Equals("visibility"))
        {
            if (SingleKeyword(tokens, kVisibilityKeywords, code))
                style.visibility = code;
            return true;
        }
        if (name.Equals("content"))
        {
            ApplyContent(style, tokens, baseURL);
            return true;
        }
        if (name.Equals("list-style-type"))
        {
            ApplyListStyleType(style, tokens);
            return true;
        }
        if (name.Equals("list-style-position"))
        {
            if (SingleKeyword(tokens, kListStylePositionKeywords, code))
                style.listStylePosition = code;
            return true;
        }
        if (name.Equals("list-style-image"))
        {
            ApplyListStyleImage(style, tokens, baseURL);
            return true;
        }
        if (name.Equals("list-style"))
        {
            ApplyListStyle(tokens, baseURL, style);
            return true;
        }
        if (name.Equals("quotes"))
        {
            ApplyQuotes(style, tokens);
            return true;
        }
        if (name.Equals("counter-reset"))
        {
            // A counter named without a number is reset to 0, and this is the one counter property
            // that allows reversed().
            ApplyCounterList(style.counterReset, tokens, 0, true);
            return true;
        }
        if (name.Equals("counter-increment"))
        {
            // The default is 1, so naming a counter without a number adds one to it.
            ApplyCounterList(style.counterIncrement, tokens, 1, false);
            return true;
        }
        if (name.Equals("counter-set"))
        {
            ApplyCounterList(style.counterSet, tokens, 0, false);
            return true;
        }
        if (name.Equals("text-overflow"))
        {
            ApplyTextOverflow(style, tokens);
            return true;
        }
        // No name matched and the style has not been touched, so the caller can try the property
        // elsewhere.
        return false;
    }
}
