/*
 * Reads the descriptors of an @font-face rule into a FaceDescriptors record, each kept as
 * normalised text. FromFontFaceRule turns every declaration's tokens back into text, sends the
 * family and src to parsers of their own and passes the rest to SetDescriptor, which tokenises the
 * text, applies a common gate and picks a parser. SetDescriptor works on a copy and stores it only
 * on success, so a refused value changes nothing. Values derived from a descriptor, such as the
 * weight bounds, are stored together with its text, and the comparison operator relies on that.
 */
#include "browser/fonts/FontFaces.h"

#include "browser/css/CssText.h"
#include "browser/css/Declaration.h"
#include "browser/css/Token.h"
#include "browser/css/TokenSerialize.h"
#include "browser/forms/FormNumbers.h"

#include <utility>

namespace browser::fonts
{
    namespace
    {
        using css::Token;
        using css::TokenKind;
        using Tokens = core::Array<Token>;

        // A name's index is its Descriptor value: DescriptorForName casts the index, and
        // SetDescriptor uses the value as an index into the texts. The order here, in the defaults
        // below and in the enumeration must stay the same.
        const char* const FaceDescriptorNames[DescriptorCount] = {
            "ascent-override", "descent-override", "font-display", "font-feature-settings",
            "line-gap-override", "size-adjust", "font-stretch", "font-style",
            "unicode-range", "font-variation-settings", "font-weight"};

        const char* const FaceDescriptorDefaults[DescriptorCount] = {
            "normal", "normal", "auto", "normal", "normal", "100%", "normal", "normal", "U+0-10FFFF", "normal", "normal"};

        // The parsers count tokens and look at neighbours by position, so whitespace is removed
        // for them. SerializeFamilyName keeps it, because there the spacing decides whether a name
        // can go unquoted. The unicodeRanges flag is set for the unicode-range descriptor alone,
        // whose parser accepts no other token kind as an item.
        Tokens FaceTokens(core::StringView text, bool unicodeRanges, bool keepWhitespace)
        {
            Tokens all = css::Tokenize(text, unicodeRanges);
            if (keepWhitespace)
                return all;
            Tokens out;
            for (Token& token : all)
                if (token.kind != TokenKind::Whitespace)
                    out.PushBack(std::move(token));
            return out;
        }

        void AppendFaceNumber(core::String& out, double number) { out.Append(forms::SerializeNumber(number)); }

        bool IsCssWideKeyword(const Token& token) noexcept
        {
            for (const char* word : {"inherit", "initial", "unset", "revert", "revert-layer"})
                if (token.MatchesIdent(word))
                    return true;
            return false;
        }

        bool IsCssWideOrDefault(const Token& token) noexcept
        {
            return IsCssWideKeyword(token) || token.MatchesIdent("default");
        }

        // ParseFamilyName refuses these only as a single unquoted word: serif fails, while "serif"
        // in quotes or the two words My serif are family names.
        bool IsGenericFamily(const Token& token) noexcept
        {
            for (const char* word : {"serif", "sans-serif", "cursive", "fantasy", "monospace", "system-ui", "emoji",
                                     "math", "fangsong", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded"})
                if (token.MatchesIdent(word))
                    return true;
            return false;
        }

        // The keyword's index in the list, or -1.
        template <size_t N>
        int KeywordIndex(const Token& token, const char* const (&words)[N]) noexcept
        {
            for (size_t i = 0; i < N; ++i)
                if (token.MatchesIdent(words[i]))
                    return int(i);
            return -1;
        }

        bool IsFourByteTag(const Token& token) noexcept
        {
            // Length() counts bytes here, and each one must be printable ASCII, space included.
            if (token.kind != TokenKind::String || token.value.Length() != 4)
                return false;
            for (char c : token.value)
                if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E)
                    return false;
            return true;
        }

        // Comma-separated items: calls item(tokens, position) for each; false when an item fails,
        // the list is empty or ends in a comma.
        template <typename Item>
        bool ParseFaceCommaList(const Tokens& tokens, Item item)
        {
            uint64_t position = 0;
            if (tokens.IsEmpty())
                return false;
            for (;;)
            {
                if (!item(position))
                    return false;
                if (position == tokens.Count())
                    return true;
                if (tokens[position].kind != TokenKind::Comma)
                    return false;
                ++position;
                // A comma promises another item, so a list that ends in one is refused as a whole.
                if (position == tokens.Count())
                    return false;
            }
        }

        // Takes one or two values, each normal or a percentage that is not negative, and joins
        // them with a space. The result is built aside, so that a bad second value does not leave
        // half a text behind.
        bool ParseOverride(const Tokens& tokens, core::String& text)
        {
            if (tokens.IsEmpty() || tokens.Count() > 2)
                return false;
            core::String out;
            for (const Token& token : tokens)
            {
                if (!out.IsEmpty())
                    out.AppendView(" ");
                if (token.MatchesIdent("normal"))
                    out.AppendView("normal");
                else if (token.kind == TokenKind::Percentage && token.number >= 0)
                {
                    AppendFaceNumber(out, token.number);
                    out.AppendView("%");
                }
                else
                    return false;
            }
            text = std::move(out);
            return true;
        }

        bool ParseStretch(const Tokens& tokens, core::String& text)
        {
            // auto stands only alone; next to a second value it matches no stretch keyword and
            // fails below.
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            {
                text = core::String("auto");
                return true;
            }
            if (tokens.IsEmpty() || tokens.Count() > 2)
                return false;
            core::String out;
            for (const Token& token : tokens)
            {
                if (!out.IsEmpty())
                    out.AppendView(" ");
                const StretchKeyword* keyword = nullptr;
                for (const StretchKeyword& candidate : StretchKeywords)
                    if (token.MatchesIdent(candidate.name))
                        keyword = &candidate;
                // A keyword is written as the table spells it and a percentage stays a percentage,
                // in the order given: CONDENSED 110% becomes "condensed 110%".
                if (keyword != nullptr)
                    out.AppendView(keyword->name);
                else if (token.kind == TokenKind::Percentage && token.number >= 0)
                {
                    AppendFaceNumber(out, token.number);
                    out.AppendView("%");
                }
                else
                    return false;
            }
            text = std::move(out);
            return true;
        }

        bool ParseStyle(const Tokens& tokens, core::String& text, bool& italic)
        {
            if (tokens.IsEmpty())
                return false;
            static const char* const plain[] = {"auto", "normal", "italic"};
            const int keyword = KeywordIndex(tokens[0], plain);
            if (keyword >= 0)
            {
                if (tokens.Count() != 1)
                    return false;
                text = core::String(plain[keyword]);
                italic = keyword == 2;
                return true;
            }
            // oblique takes at most two angles, which makes three tokens in all.
            if (!tokens[0].MatchesIdent("oblique") || tokens.Count() > 3)
                return false;
            core::String out("oblique");
            double first = 0;
            for (uint64_t i = 1; i < tokens.Count(); ++i)
            {
                double degrees = 0;
                // The limits apply to the angle in degrees, while the text keeps the number and
                // unit as given: 10grad is checked as 9 degrees and written as 10grad, and 0.5turn
                // is 180 degrees and fails.
                if (!AngleTokenDegrees(tokens[i], degrees) || degrees < -90 || degrees > 90)
                    return false;
                if (i == 1)
                    first = degrees;
                out.AppendView(" ");
                AppendFaceNumber(out, tokens[i].number);
                out.Append(AsciiLowercase(tokens[i].value));
            }
            text = std::move(out);
            // Bare oblique counts as italic. With angles the first one decides: oblique 10deg sets
            // the flag, oblique 0deg 20deg does not.
            italic = tokens.Count() == 1 || first != 0;
            return true;
        }

        bool ParseWeight(const Tokens& tokens, core::String& text, int32_t& low, int32_t& high)
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            {
                text = core::String("auto");
                low = high = 400;
                return true;
            }
            // This limit also keeps the index into the two-element weights array in range.
            if (tokens.IsEmpty() || tokens.Count() > 2)
                return false;
            core::String out;
            int32_t weights[2] = {0, 0};
            for (uint64_t i = 0; i < tokens.Count(); ++i)
            {
                const Token& token = tokens[i];
                if (!out.IsEmpty())
                    out.AppendView(" ");
                if (token.MatchesIdent("normal"))
                {
                    weights[i] = 400;
                    out.AppendView("normal");
                }
                else if (token.MatchesIdent("bold"))
                {
                    weights[i] = 700;
                    out.AppendView("bold");
                }
                else if (token.kind == TokenKind::Number && token.number >= 1 && token.number <= 1000)
                {
                    // The bounds are rounded to the nearest integer while the text keeps the
                    // number as given: 350.6 is stored as 351 and written as 350.6.
                    weights[i] = int32_t(token.number + 0.5);
                    AppendFaceNumber(out, token.number);
                }
                else
                    return false;
            }
            // A single weight is a range of one value; without the copy, the 0 in the second slot
            // would become the lower bound.
            if (tokens.Count() == 1)
                weights[1] = weights[0];
            // A reversed pair is accepted: 700 400 gives the bounds 400 and 700, while the text
            // keeps the order as given. Later code may count on low not exceeding high.
            low = weights[0] < weights[1] ? weights[0] : weights[1];
            high = weights[0] < weights[1] ? weights[1] : weights[0];
            text = std::move(out);
            return true;
        }

        void AppendUpperHex(core::String& out, uint32_t value)
        {
            char digits[8];
            int count = 0;
            // The body runs at least once so that 0 gives "0". Digits come out lowest first and
            // are appended in reverse: 0x1F600 is collected as 0, 0, 6, F, 1. Eight places are
            // enough for 32 bits.
            do
            {
                digits[count++] = "0123456789ABCDEF"[value & 15];
                value >>= 4;
            } while (value != 0);
            while (count > 0)
            {
                --count;
                out.AppendView(core::StringView(&digits[count], &digits[count] + 1));
            }
        }

        bool ParseRanges(const Tokens& tokens, core::String& text, core::Array<UnicodeRangePair>& ranges)
        {
            core::Array<UnicodeRangePair> read;
            core::String out;
            const bool ok = ParseFaceCommaList(tokens, [&](uint64_t& position) {
                const Token& token = tokens[position];
                if (token.kind != TokenKind::UnicodeRange || token.rangeLast < token.rangeFirst ||
                    token.rangeLast > 0x10FFFF)
                    return false;
                if (!out.IsEmpty())
                    out.AppendView(", ");
                out.AppendView("U+");
                AppendUpperHex(out, token.rangeFirst);
                // A single code point is written without a second bound, so a range from 41 to 41
                // becomes "U+41", and one from 400 to 4FF becomes "U+400-4FF".
                if (token.rangeLast != token.rangeFirst)
                {
                    out.AppendView("-");
                    AppendUpperHex(out, token.rangeLast);
                }
                read.PushBack(UnicodeRangePair{token.rangeFirst, token.rangeLast});
                ++position;
                return true;
            });
            if (!ok)
                return false;
            // One range over all of Unicode is stored as an empty list, so an empty list means no
            // restriction. The text still names the range.
            if (read.Count() == 1 && read[0].first == 0 && read[0].last == 0x10FFFF)
                read.Clear();
            text = std::move(out);
            ranges = std::move(read);
            return true;
        }

        bool ParseFeatureSettings(const Tokens& tokens, core::String& text)
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("normal"))
            {
                text = core::String("normal");
                return true;
            }
            core::String out;
            const bool ok = ParseFaceCommaList(tokens, [&](uint64_t& position) {
                if (!IsFourByteTag(tokens[position]))
                    return false;
                const Token& tag = tokens[position++];
                double value = 1;
                // The value after a tag is optional and defaults to 1; a comma or the end of the
                // list means that it was left out.
                if (position < tokens.Count() && tokens[position].kind != TokenKind::Comma)
                {
                    const Token& setting = tokens[position++];
                    if (setting.MatchesIdent("on"))
                        value = 1;
                    else if (setting.MatchesIdent("off"))
                        value = 0;
                    else if (setting.kind == TokenKind::Number && setting.isInteger && setting.number >= 0)
                        value = setting.number;
                    else
                        return false;
                }
                if (!out.IsEmpty())
                    out.AppendView(", ");
                css::AppendSerializedString(out, tag.value);
                // A value of 1 is not written, so on, 1 and no value at all give the same text:
                // "liga" on, "kern" off becomes "liga", "kern" 0.
                if (value != 1)
                {
                    out.AppendView(" ");
                    AppendFaceNumber(out, value);
                }
                return true;
            });
            if (!ok)
                return false;
            text = std::move(out);
            return true;
        }

        bool ParseVariationSettings(const Tokens& tokens, core::String& text)
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("normal"))
            {
                text = core::String("normal");
                return true;
            }
            core::String out;
            const bool ok = ParseFaceCommaList(tokens, [&](uint64_t& position) {
                // Unlike a feature, a variation axis must have a value, and it may be any number,
                // including negative and fractional ones. The bound is tested before the second
                // token is read.
                if (!IsFourByteTag(tokens[position]) || position + 1 >= tokens.Count() ||
                    tokens[position + 1].kind != TokenKind::Number)
                    return false;
                if (!out.IsEmpty())
                    out.AppendView(", ");
                css::AppendSerializedString(out, tokens[position].value);
                out.AppendView(" ");
                AppendFaceNumber(out, tokens[position + 1].number);
                position += 2;
                return true;
            });
            if (!ok)
                return false;
            text = std::move(out);
            return true;
        }

        // The common gate: var() at the top level, or a lone CSS-wide keyword.
        bool RefusedByGate(const Tokens& tokens) noexcept
        {
            // Only a lone keyword is refused here; one among other tokens is left for the
            // descriptor's own parser to judge.
            if (tokens.Count() == 1 && IsCssWideKeyword(tokens[0]))
                return true;
            uint32_t depth = 0;
            for (const Token& token : tokens)
            {
                if (depth == 0 && token.kind == TokenKind::Function && EqualsIgnoringAsciiCase(token.value, "var"))
                    return true;
                if (css::IsOpeningKind(token.kind))
                    ++depth;
                else if ((token.kind == TokenKind::CloseParen || token.kind == TokenKind::CloseBracket ||
                          token.kind == TokenKind::CloseBrace) &&
                         depth > 0)
                    --depth;
            }
            return false;
        }

        // Past the rest of a failed src entry: to the next comma at depth 0.
        void SkipSourceEntry(const Tokens& tokens, uint64_t& position) noexcept
        {
            uint64_t depth = 0;
            while (position < tokens.Count())
            {
                const TokenKind kind = tokens[position].kind;
                // The position stays on the comma, which ParseSourceList then steps over. Commas
                // inside parentheses do not count: in foo(a, b) x, url(c) the skip ends at the
                // comma after x.
                if (depth == 0 && kind == TokenKind::Comma)
                    return;
                if (kind == TokenKind::Function || kind == TokenKind::OpenParen)
                    ++depth;
                else if (kind == TokenKind::CloseParen && depth > 0)
                    --depth;
                ++position;
            }
        }

        // A source entry counts only when nothing is left over after it, so both successful paths
        // of ParseSourceEntry end in this test.
        bool AtEntryEnd(const Tokens& tokens, uint64_t position) noexcept
        {
            return position == tokens.Count() || tokens[position].kind == TokenKind::Comma;
        }

        bool IsFunctionNamed(const Tokens& tokens, uint64_t position, const char* name) noexcept
        {
            // The bound is checked here and in IsCloseParen, so callers may ask about a position
            // at or past the end and simply get false.
            return position < tokens.Count() && tokens[position].kind == TokenKind::Function &&
                   EqualsIgnoringAsciiCase(tokens[position].value, name);
        }

        bool IsCloseParen(const Tokens& tokens, uint64_t position) noexcept
        {
            return position < tokens.Count() && tokens[position].kind == TokenKind::CloseParen;
        }

        // Reads one src entry: local(name), or an address followed by an optional format() and
        // then an optional tech(), in that order. On false, the position may have stopped in the
        // middle of the entry and source may be partly filled, so the caller rewinds the one and
        // drops the other.
        bool ParseSourceEntry(const Tokens& tokens, uint64_t& position, FontSource& source)
        {
            if (IsFunctionNamed(tokens, position, "local"))
            {
                ++position;
                core::String name;
                // The name follows the family name rules, so local(serif) is refused and
                // local("serif") is accepted.
                if (!ParseFamilyName(tokens, position, name) || !IsCloseParen(tokens, position))
                    return false;
                ++position;
                source.kind = 1;
                source.location = std::move(name);
                return AtEntryEnd(tokens, position);
            }
            // An unquoted address arrives as a single Url token, while a quoted one is a url
            // function, a string and a closing parenthesis.
            if (position < tokens.Count() && tokens[position].kind == TokenKind::Url)
                source.location = tokens[position++].value;
            else if (IsFunctionNamed(tokens, position, "url") && position + 2 < tokens.Count() &&
                     tokens[position + 1].kind == TokenKind::String && IsCloseParen(tokens, position + 2))
            {
                source.location = tokens[position + 1].value;
                position += 3;
            }
            else
                return false;
            // An empty address keeps its place in the list under a URL that cannot load, instead
            // of making the entry fail.
            if (source.location.IsEmpty())
                source.location = core::String("about:invalid");
            source.kind = 0;
            if (IsFunctionNamed(tokens, position, "format"))
            {
                // Exactly one identifier or string is accepted, so format("a", "b") fails the
                // entry. The name is stored in lowercase: format("WOFF2") gives woff2.
                if (position + 2 >= tokens.Count() ||
                    (tokens[position + 1].kind != TokenKind::Ident && tokens[position + 1].kind != TokenKind::String) ||
                    !IsCloseParen(tokens, position + 2))
                    return false;
                source.format = AsciiLowercase(tokens[position + 1].value);
                position += 3;
            }
            if (IsFunctionNamed(tokens, position, "tech"))
            {
                ++position;
                bool any = false;
                for (;;)
                {
                    // One unsupported technology fails the whole entry, which leaves the choice to
                    // the other entries of the list.
                    if (position >= tokens.Count() || !tokens[position].MatchesIdent("features-opentype"))
                        return false;
                    any = true;
                    ++position;
                    if (IsCloseParen(tokens, position))
                        break;
                    if (position >= tokens.Count() || tokens[position].kind != TokenKind::Comma)
                        return false;
                    ++position;
                }
                ++position;
                if (!any)
                    return false;
            }
            return AtEntryEnd(tokens, position);
        }

        // A declaration's value as text again: unicode-range from its tokens' own texts.
        core::String RangeDeclarationText(const Tokens& value)
        {
            core::String out;
            for (const Token& token : value)
            {
                switch (token.kind)
                {
                case TokenKind::Ident:
                case TokenKind::Delim:
                    out.Append(token.value);
                    break;
                case TokenKind::Number:
                    out.AppendView(token.Representation());
                    break;
                case TokenKind::Dimension:
                    out.AppendView(token.Representation());
                    out.Append(token.value);
                    break;
                case TokenKind::Comma:
                    out.AppendView(",");
                    break;
                default:
                    // No range can be read from this text, so SetDescriptor refuses it and the
                    // record keeps its earlier unicode-range.
                    return core::String("!");
                }
            }
            return out;
        }
    }

    // ParseStretch writes these names into the descriptor text, so their spelling here is the
    // normalised one.
    const StretchKeyword StretchKeywords[9] = {
        {"ultra-condensed", 50}, {"extra-condensed", 62.5f}, {"condensed", 75},      {"semi-condensed", 87.5f},
        {"normal", 100},         {"semi-expanded", 112.5f},  {"expanded", 125},      {"extra-expanded", 150},
        {"ultra-expanded", 200}};

    // Converts by a factor per unit: 0.25turn times 360 is 90. A number without a unit is refused,
    // even 0, and degrees is left alone on false.
    bool AngleTokenDegrees(const css::Token& token, double& degrees) noexcept
    {
        if (token.kind != TokenKind::Dimension)
            return false;
        static const char* const units[] = {"deg", "grad", "rad", "turn"};
        static const double factors[] = {1, 0.9, 57.29577951308232, 360};
        for (int i = 0; i < 4; ++i)
            if (EqualsIgnoringAsciiCase(token.value, units[i]))
            {
                degrees = token.number * factors[i];
                return true;
            }
        return false;
    }

    bool DescriptorForName(core::StringView name, Descriptor& descriptor) noexcept
    {
        // font-width is another name for font-stretch and has no entry of its own in the table, so
        // it is tested first.
        if (EqualsIgnoringAsciiCase(name, "font-width"))
        {
            descriptor = Descriptor::FontStretch;
            return true;
        }
        for (uint32_t i = 0; i < DescriptorCount; ++i)
            if (EqualsIgnoringAsciiCase(name, FaceDescriptorNames[i]))
            {
                descriptor = Descriptor(i);
                return true;
            }
        return false;
    }

    FaceDescriptors::FaceDescriptors()
    {
        // Each descriptor starts with its default text, so one that is never set or always refused
        // still reads as a valid value.
        for (uint32_t i = 0; i < DescriptorCount; ++i)
            texts[i] = core::String(FaceDescriptorDefaults[i]);
    }

    bool FaceDescriptors::SetDescriptor(Descriptor descriptor, core::StringView text)
    {
        // A value outside the enumeration would index past the texts array.
        if (uint32_t(descriptor) >= DescriptorCount)
            return false;
        const Tokens tokens = FaceTokens(text, descriptor == Descriptor::UnicodeRange, false);
        if (RefusedByGate(tokens))
            return false;
        // The parsers write to this copy, both the text and the derived fields, and it replaces
        // the record only when the whole value was accepted.
        FaceDescriptors copy = *this;
        core::String& out = copy.texts[uint32_t(descriptor)];
        bool ok = false;
        switch (descriptor)
        {
        case Descriptor::AscentOverride:
        case Descriptor::DescentOverride:
        case Descriptor::LineGapOverride:
            ok = ParseOverride(tokens, out);
            break;
        case Descriptor::SizeAdjust:
            ok = tokens.Count() == 1 && tokens[0].kind == TokenKind::Percentage && tokens[0].number >= 0;
            if (ok)
            {
                // The copy still holds the previous text and the number is appended, so without
                // this reset 90% would become "100%90%".
                out = core::String();
                AppendFaceNumber(out, tokens[0].number);
                out.AppendView("%");
            }
            break;
        case Descriptor::FontDisplay:
        {
            static const char* const displays[] = {"auto", "block", "swap", "fallback", "optional"};
            const int keyword = tokens.Count() == 1 ? KeywordIndex(tokens[0], displays) : -1;
            ok = keyword >= 0;
            if (ok)
            {
                // The mode is the keyword's index: swap is stored as 2.
                copy.display = uint8_t(keyword);
                out = core::String(displays[keyword]);
            }
            break;
        }
        case Descriptor::FontFeatureSettings:
            ok = ParseFeatureSettings(tokens, out);
            break;
        case Descriptor::FontVariationSettings:
            ok = ParseVariationSettings(tokens, out);
            break;
        case Descriptor::FontStretch:
            ok = ParseStretch(tokens, out);
            break;
        case Descriptor::FontStyle:
            ok = ParseStyle(tokens, out, copy.italic);
            break;
        case Descriptor::FontWeight:
            ok = ParseWeight(tokens, out, copy.weightMin, copy.weightMax);
            break;
        case Descriptor::UnicodeRange:
            ok = ParseRanges(tokens, out, copy.unicodeRanges);
            break;
        }
        if (!ok)
            return false;
        *this = std::move(copy);
        return true;
    }

    // Builds a fresh record and replaces this one only when both a family and at least one usable
    // source were found. A later valid declaration overrides an earlier one of the same name; an
    // invalid one is passed over and the earlier value stands. Unknown names are ignored.
    bool FaceDescriptors::FromFontFaceRule(const core::Array<css::Declaration>& declarations)
    {
        FaceDescriptors record;
        bool hasFamily = false;
        bool hasSources = false;
        for (const css::Declaration& declaration : declarations)
        {
            const core::StringView name = declaration.name.View();
            const bool isRange = EqualsIgnoringAsciiCase(name, "unicode-range");
            const core::String text =
                isRange ? RangeDeclarationText(declaration.value) : css::SerializeComponentValues(declaration.value);
            if (EqualsIgnoringAsciiCase(name, "font-family"))
            {
                const Tokens tokens = FaceTokens(text, false, false);
                uint64_t position = 0;
                core::String familyName;
                // The name has to use up the whole value: for A, B the parser stops at the comma
                // with A read, and this second test refuses the declaration.
                if (ParseFamilyName(tokens, position, familyName) && position == tokens.Count())
                {
                    record.family = std::move(familyName);
                    hasFamily = true;
                }
                continue;
            }
            if (EqualsIgnoringAsciiCase(name, "src"))
            {
                // ParseSourceList empties the list it is given, so it gets a local one; otherwise
                // a later bad src would wipe out the sources already accepted.
                core::Array<FontSource> list;
                if (ParseSourceList(text, list))
                {
                    record.sources = std::move(list);
                    hasSources = true;
                }
                continue;
            }
            Descriptor descriptor;
            if (DescriptorForName(name, descriptor))
                record.SetDescriptor(descriptor, text);
        }
        if (!hasFamily || !hasSources)
            return false;
        *this = std::move(record);
        return true;
    }

    // Compares the family with regard to case, the sources in order and every descriptor text. The
    // derived fields need no test of their own, because SetDescriptor stores them from the same
    // text.
    bool operator==(const FaceDescriptors& a, const FaceDescriptors& b) noexcept
    {
        if (!a.family.View().Equals(b.family.View()) || a.sources.Count() != b.sources.Count())
            return false;
        for (uint64_t i = 0; i < a.sources.Count(); ++i)
        {
            const FontSource& x = a.sources[i];
            const FontSource& y = b.sources[i];
            if (x.kind != y.kind || !x.location.View().Equals(y.location.View()) ||
                !x.format.View().Equals(y.format.View()))
                return false;
        }
        for (uint32_t i = 0; i < DescriptorCount; ++i)
            if (!a.texts[i].View().Equals(b.texts[i].View()))
                return false;
        return true;
    }

    bool FaceDescriptors::SharesSlotWith(const FaceDescriptors& other) const noexcept
    {
        // The family is compared without regard to ASCII case and the weight by its bounds, so
        // bold and 700 match. Style and stretch are compared as text, so a stretch of normal and
        // one of 100% differ. Sources play no part.
        if (!EqualsIgnoringAsciiCase(family, other.family) || weightMin != other.weightMin ||
            weightMax != other.weightMax || !Text(Descriptor::FontStyle).View().Equals(other.Text(Descriptor::FontStyle)) ||
            !Text(Descriptor::FontStretch).View().Equals(other.Text(Descriptor::FontStretch)) ||
            unicodeRanges.Count() != other.unicodeRanges.Count())
            return false;
        // Ranges are compared pair by pair in the order written, so the same ranges in another
        // order do not match.
        for (uint64_t i = 0; i < unicodeRanges.Count(); ++i)
            if (unicodeRanges[i].first != other.unicodeRanges[i].first ||
                unicodeRanges[i].last != other.unicodeRanges[i].last)
                return false;
        return true;
    }

    int32_t FaceDescriptors::RepresentativeWeight() const noexcept
    {
        // Gives the weight in the range that lies closest to 400: a range of 100 to 300 gives 300,
        // 500 to 900 gives 500, and 300 to 700 gives 400 itself. It relies on weightMin not
        // exceeding weightMax, which ParseWeight ensures.
        if (weightMin <= 400 && 400 <= weightMax)
            return 400;
        return weightMax < 400 ? weightMax : weightMin;
    }

    // Reads a string, or a run of identifiers, and stops at the first other token; what may follow
    // is for the caller to check. The position and family change only on success.
    bool ParseFamilyName(const Tokens& tokens, uint64_t& position, core::String& family)
    {
        if (position < tokens.Count() && tokens[position].kind == TokenKind::String)
        {
            family = tokens[position++].value;
            return true;
        }
        uint64_t end = position;
        while (end < tokens.Count() && tokens[end].kind == TokenKind::Ident)
        {
            // One such word anywhere in an unquoted name refuses it, whereas a generic family is
            // refused only when it is the whole name.
            if (IsCssWideOrDefault(tokens[end]))
                return false;
            ++end;
        }
        if (end == position || (end - position == 1 && IsGenericFamily(tokens[position])))
            return false;
        core::String out;
        for (uint64_t i = position; i < end; ++i)
        {
            // Words are joined by one space, whatever stood between them in the source.
            if (i != position)
                out.AppendView(" ");
            out.Append(tokens[i].value);
        }
        family = std::move(out);
        position = end;
        return true;
    }

    // Returns the name without quotes when it can be read as an unquoted family name, and as a CSS
    // string otherwise. The tests run from token shape to spacing to a trial parse, and the first
    // failure settles for quotes.
    core::String SerializeFamilyName(core::StringView family)
    {
        const Tokens tokens = FaceTokens(family, false, true);
        // A plain name alternates words and gaps and so has an odd number of tokens: Open Sans has
        // three.
        bool plain = !tokens.IsEmpty() && tokens.Count() % 2 == 1 && !family.IsEmpty() && family[0] != ' ' &&
                     family[family.Length() - 1] != ' ';
        for (uint64_t i = 0; plain && i < tokens.Count(); ++i)
            plain = tokens[i].kind == (i % 2 == 0 ? TokenKind::Ident : TokenKind::Whitespace);
        // A run of spaces is a single whitespace token and passes the test above, but reading the
        // name back would leave one space, so such a name needs quotes.
        for (uint64_t i = 1; plain && i < family.Length(); ++i)
            plain = !(family[i] == ' ' && family[i - 1] == ' ');
        if (plain)
        {
            const Tokens names = FaceTokens(family, false, false);
            uint64_t position = 0;
            core::String parsed;
            // The trial parse catches names with a plain shape and a special meaning: serif and
            // inherit are refused by ParseFamilyName and therefore come out quoted.
            plain = ParseFamilyName(names, position, parsed) && position == names.Count();
        }
        return plain ? core::String(family) : css::SerializeString(family);
    }

    // A bad entry is dropped and the others are kept; the result is false only when no entry is
    // left.
    bool ParseSourceList(core::StringView text, core::Array<FontSource>& sources)
    {
        sources.Clear();
        const Tokens tokens = FaceTokens(text, false, false);
        uint64_t position = 0;
        while (position < tokens.Count())
        {
            FontSource source;
            const uint64_t start = position;
            if (ParseSourceEntry(tokens, position, source))
                sources.PushBack(std::move(source));
            else
            {
                // The failed parse may have stopped inside parentheses. For url(a)
                // tech(variations, x), url(b) a skip from there would end at the comma inside
                // tech(); starting over from the entry's beginning counts the depth correctly.
                position = start;
                SkipSourceEntry(tokens, position);
            }
            // This step also ends the turn for an empty entry, where neither the parser nor the
            // skip moves, so the loop always gets further.
            if (position < tokens.Count())
                ++position; // the comma
        }
        return !sources.IsEmpty();
    }

    core::Array<core::String> SplitFamilyList(core::StringView text)
    {
        core::Array<core::String> out;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        auto space = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
        // An empty view may have a null start, which ends the loop at once. A cursor equal to end
        // is let in for text that finishes with a comma: the last piece is then empty.
        while (cursor != nullptr && cursor <= end)
        {
            const char* comma = cursor;
            while (comma < end && *comma != ',')
                ++comma;
            const char* first = cursor;
            const char* last = comma;
            while (first < last && space(*first))
                ++first;
            while (last > first && space(last[-1]))
                --last;
            // Pieces that are empty after trimming are left out, so "A, , B" gives A and B.
            if (first < last)
                out.PushBack(core::String(core::StringView(first, last)));
            // Leaving here keeps the cursor from being set one past the end of the text.
            if (comma == end)
                break;
            cursor = comma + 1;
        }
        return out;
    }
}
