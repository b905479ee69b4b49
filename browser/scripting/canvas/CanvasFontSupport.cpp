#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/Page.h"
#include "browser/css/CalcUnits.h"
#include "browser/css/CssText.h"
#include "browser/css/StyleSheet.h"
#include "browser/css/Token.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/style/ApplyDeclaration.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/StyleResolver.h"
#include "core/NumberText.h"

namespace browser::scripting::canvas_bindings
{
    namespace
    {
        // The bounds of these tables are written out, so a new entry needs its bound raised too. A
        // bound larger than the list would leave null pointers at the end, which the loops over
        // the tables would turn into string views.
        constexpr const char* GenericFamilies[13] = {"serif",     "sans-serif", "cursive",  "fantasy",
                                                     "monospace", "system-ui",  "math",     "emoji",
                                                     "fangsong",  "ui-serif",   "ui-sans-serif",
                                                     "ui-monospace", "ui-rounded"};
        // Used to find where the size stands in a shorthand: an identifier from this table ends
        // the run of style, variant and weight words before it.
        constexpr const char* SizeKeywords[10] = {"xx-small", "x-small",   "small",  "medium", "large",
                                                  "x-large",  "xx-large",  "xxx-large", "larger", "smaller"};
        constexpr const char* ReservedFamilyWords[6] = {"initial", "inherit", "unset",
                                                        "default", "revert",  "revert-layer"};
        // Units whose length depends on the font of the canvas element or of the root element. A
        // dimension in one of them makes SetCanvasFont look up the element's computed style.
        constexpr const char* RelativeFontUnits[12] = {"em",  "ex",  "ch",  "ic",  "cap",  "lh",
                                                       "rem", "rex", "rch", "ric", "rcap", "rlh"};
        // ParseCanvasSpacing compares these exactly with a lowercased unit, so every entry must be
        // lowercase. Units outside the table, such as vw, are refused.
        constexpr const char* SpacingUnits[19] = {"px", "in", "cm", "mm", "q",   "pt",  "pc",  "em",   "ex", "ch",
                                                  "ic", "cap", "lh", "rem", "rex", "rch", "ric", "rcap", "rlh"};

        // Folds only the ASCII letters A to Z, independent of locale; all other bytes must match
        // exactly, so non-ASCII names stay case-sensitive.
        bool FontEqualsIgnoringCase(core::StringView a, core::StringView b) noexcept
        {
            if (a.Length() != b.Length())
                return false;
            for (uint64_t i = 0; i < a.Length(); ++i)
            {
                char x = a.Begin()[i], y = b.Begin()[i];
                if (x >= 'A' && x <= 'Z')
                    x = static_cast<char>(x - 'A' + 'a');
                if (y >= 'A' && y <= 'Z')
                    y = static_cast<char>(y - 'A' + 'a');
                if (x != y)
                    return false;
            }
            return true;
        }

        // N is deduced from the array, so the loop covers the whole table without a separate
        // count.
        template <uint64_t N>
        bool FontInList(core::StringView text, const char* const (&list)[N]) noexcept
        {
            for (const char* item : list)
                if (FontEqualsIgnoringCase(text, core::StringView(item)))
                    return true;
            return false;
        }

        core::String FontLowered(core::StringView text)
        {
            core::String out(text);
            for (uint64_t i = 0; i < out.Length(); ++i)
                if (out[i] >= 'A' && out[i] <= 'Z')
                    out[i] = static_cast<char>(out[i] - 'A' + 'a');
            return out;
        }

        // The index after a token, a whole function or block taken with its contents.
        uint64_t FontSkipValue(const css::TokenVector& tokens, uint64_t i) noexcept
        {
            // The index must be in range, as the token is read before any check. Callers compare
            // it with Count() first.
            if (!css::IsOpeningKind(tokens[i].kind))
                return i + 1;
            // Depth starts at 0 on the opening token itself, so the first pass raises it to 1 and
            // the decrement below cannot wrap. For calc(1px + (2px)) it goes 1, 2, 1, 0, and the
            // index after the last parenthesis is returned. The kind of closing bracket is not
            // matched against the opening one.
            uint64_t depth = 0;
            for (; i < tokens.Count(); ++i)
            {
                if (css::IsOpeningKind(tokens[i].kind))
                    ++depth;
                else if (tokens[i].kind == css::TokenKind::CloseParen || tokens[i].kind == css::TokenKind::CloseBracket ||
                         tokens[i].kind == css::TokenKind::CloseBrace)
                {
                    if (--depth == 0)
                        return i + 1;
                }
            }
            // A block left open runs to the end, so the caller sees no tokens after it.
            return tokens.Count();
        }

        uint64_t FontSkipSpace(const css::TokenVector& tokens, uint64_t i) noexcept
        {
            while (i < tokens.Count() && tokens[i].kind == css::TokenKind::Whitespace)
                ++i;
            return i;
        }

        // The space goes in only between words, so optional parts can be left out without a
        // leading or doubled space.
        void AppendWord(core::String& text, core::StringView word)
        {
            if (!text.IsEmpty())
                text.AppendView(" ");
            text.AppendView(word);
        }

        // The family list after the size of a font shorthand, serialised; false when malformed.
        bool SerializeFontFamilyList(const css::TokenVector& tokens, core::String& out)
        {
            // One index moves forward through three stages: size, optional line height, families.
            // The result is built in a local string and moved to out at the end, so out is
            // unchanged on failure.
            uint64_t i = 0;
            bool afterOblique = false;
            // 1. The size.
            for (;;)
            {
                i = FontSkipSpace(tokens, i);
                if (i >= tokens.Count())
                    return false;
                const css::Token& token = tokens[i];
                // An angle is also a dimension token, so without this test the 10deg in "oblique
                // 10deg 12px Georgia" would be taken for the size.
                const bool angle = token.kind == css::TokenKind::Dimension &&
                                   (FontEqualsIgnoringCase(token.value.View(), "deg") ||
                                    FontEqualsIgnoringCase(token.value.View(), "grad") ||
                                    FontEqualsIgnoringCase(token.value.View(), "rad") ||
                                    FontEqualsIgnoringCase(token.value.View(), "turn"));
                const bool isSize = token.kind == css::TokenKind::Function ||
                                    token.kind == css::TokenKind::Percentage ||
                                    token.kind == css::TokenKind::Dimension ||
                                    (token.kind == css::TokenKind::Ident && FontInList(token.value.View(), SizeKeywords));
                // Directly after "oblique", a function or an angle belongs to the slant and is
                // skipped. Skipping it clears afterOblique, so in "oblique calc(5deg) calc(1px +
                // 9px) Georgia" the second function is the size. Plain numbers such as the weight
                // 700 never count as a size.
                if (isSize && !(afterOblique && (token.kind == css::TokenKind::Function || angle)))
                {
                    i = FontSkipValue(tokens, i);
                    break;
                }
                afterOblique = token.kind == css::TokenKind::Ident && token.MatchesIdent("oblique");
                i = FontSkipValue(tokens, i);
            }
            // 2. The line height.
            i = FontSkipSpace(tokens, i);
            // The slash may have spaces on both sides. The line height is stepped over whole,
            // function or not, and leaves no trace in the serialised list.
            if (i < tokens.Count() && tokens[i].kind == css::TokenKind::Delim && tokens[i].value.View() == "/")
            {
                i = FontSkipSpace(tokens, i + 1);
                if (i >= tokens.Count())
                    return false;
                i = FontSkipValue(tokens, i);
            }
            // 3. The families.
            core::String text;
            for (;;)
            {
                i = FontSkipSpace(tokens, i);
                // Reached with no tokens left when no family follows the size, as in "12px", or
                // when the list ends in a comma. Both are malformed.
                if (i >= tokens.Count())
                    return false;
                core::String family;
                bool generic = false;
                if (tokens[i].kind == css::TokenKind::String)
                {
                    family = tokens[i].value;
                    ++i;
                }
                else if (tokens[i].kind == css::TokenKind::Ident)
                {
                    uint64_t words = 0;
                    while (i < tokens.Count() && tokens[i].kind == css::TokenKind::Ident)
                    {
                        // One reserved word is enough to refuse the whole list, even inside a
                        // longer unquoted name.
                        if (FontInList(tokens[i].value.View(), ReservedFamilyWords))
                            return false;
                        AppendWord(family, tokens[i].value.View());
                        ++words;
                        // Looks past the space for another identifier. If there is one, the name
                        // goes on and the words are joined by a single space, however many stood
                        // between them; if not, the index stops just after the last word.
                        uint64_t next = FontSkipSpace(tokens, i + 1);
                        if (next < tokens.Count() && tokens[next].kind == css::TokenKind::Ident)
                            i = next;
                        else
                        {
                            i = i + 1;
                            break;
                        }
                    }
                    // Only a name that is a single unquoted word can be generic: SERIF is, and is
                    // written as serif, while a two-word name containing it keeps its spelling.
                    generic = words == 1 && FontInList(family.View(), GenericFamilies);
                }
                else
                    return false;
                if (!text.IsEmpty())
                    text.AppendView(", ");
                if (generic)
                    text.AppendView(FontLowered(family.View()).View());
                else
                {
                    // A name that needs no escaping as an identifier is written bare, any other as
                    // a quoted string. Georgia stays Georgia, while Open Sans comes out in quotes
                    // because of its space.
                    const core::String identifier = css::SerializeIdentifier(family.View());
                    if (identifier.View() == family.View())
                        text.AppendView(family.View());
                    else
                        text.AppendView(css::SerializeString(family.View()).View());
                }
                i = FontSkipSpace(tokens, i);
                if (i >= tokens.Count())
                    break;
                if (tokens[i].kind != css::TokenKind::Comma)
                    return false;
                ++i;
            }
            out = static_cast<core::String&&>(text);
            return true;
        }

        // Tells whether resolving the value needs the element's style, so that plain sizes avoid
        // that work. "12px Georgia" gives false, "1.2em Georgia" and "12px/120% Georgia" give
        // true.
        bool FontNeedsElementBasis(const css::TokenVector& tokens) noexcept
        {
            uint64_t depth = 0;
            for (const css::Token& token : tokens)
            {
                if (depth == 0)
                {
                    // A function counts as relative without a look inside, since something like
                    // calc(1em + 2px) can hide a relative unit.
                    if (token.kind == css::TokenKind::Function || token.kind == css::TokenKind::Percentage)
                        return true;
                    if (token.kind == css::TokenKind::Dimension && FontInList(token.value.View(), RelativeFontUnits))
                        return true;
                    if (token.kind == css::TokenKind::Ident &&
                        (token.MatchesIdent("larger") || token.MatchesIdent("smaller")))
                        return true;
                }
                if (css::IsOpeningKind(token.kind))
                    ++depth;
                else if ((token.kind == css::TokenKind::CloseParen || token.kind == css::TokenKind::CloseBracket ||
                          token.kind == css::TokenKind::CloseBrace) &&
                         depth > 0)
                    --depth;
            }
            return false;
        }

        // The defaults apply when no element style is available: a 10px font, a 16px root font,
        // and line heights of 1.2 times each, 12 and 19.2.
        struct CanvasFontBasisValues
        {
            float size = 10;
            float lineHeight = 12;
            float rootSize = 16;
            float rootLineHeight = 19.2f;
        };

        // Each early return hands back the defaults, so a canvas that is not connected, has no
        // window or page, or has no style resolver still gets a usable basis.
        CanvasFontBasisValues CanvasFontBasis(const javascript::CallContext& context, ContextObject* wrapper)
        {
            CanvasFontBasisValues basis;
            dom::Element* element = ConnectedCanvasElement(context, wrapper);
            if (element == nullptr)
                return basis;
            const dom::Node* root = element;
            // Climbs to the topmost node. The cast to a document below is valid only because
            // nodeType is checked first.
            while (root->parent != nullptr)
                root = root->parent;
            ScriptEngine* engine = ScriptEngineOf(context);
            if (root->nodeType != dom::DocumentNodeType || engine == nullptr)
                return basis;
            auto* document = const_cast<dom::Document*>(static_cast<const dom::Document*>(root));
            ScriptWindow* window = engine->WindowOfDocument(document);
            if (window == nullptr || window->page == nullptr)
                return basis;
            style::StyleResolver* resolver = window->page->UpdatedStyleResolver();
            if (resolver == nullptr)
                return basis;
            const style::ComputedStyle own = resolver->ComputeStyle(document, element, nullptr);
            basis.size = own.fontSize;
            // A negative line height stands for one not given as a length, and becomes 1.2 times
            // the font size: 24 for a 20px font.
            basis.lineHeight = own.lineHeight < 0 ? own.fontSize * 1.2f : own.lineHeight;
            basis.rootSize = 16;
            basis.rootLineHeight = 19.2f;
            // Root units use the document's first element child; other nodes before it, such as a
            // doctype or comment, are passed over. With no element child the values 16 and 19.2
            // stay.
            for (dom::Node* child = document->FirstChild(); child != nullptr; child = child->nextSibling)
                if (dom::IsElement(child))
                {
                    const style::ComputedStyle rootStyle =
                        resolver->ComputeStyle(document, static_cast<dom::Element*>(child), nullptr);
                    basis.rootSize = rootStyle.fontSize;
                    basis.rootLineHeight = rootStyle.lineHeight < 0 ? rootStyle.fontSize * 1.2f : rootStyle.lineHeight;
                    break;
                }
            return basis;
        }
    }

    bool SetCanvasFont(const javascript::CallContext& context, ContextObject* wrapper, core::StringView text,
                       canvas::Context2D::State& state)
    {
        // 1. One declaration of "font", not important.
        const core::String block = core::FormatToString("font: {0}", text);
        // The text is spliced into a declaration, so it could hold more than a font value. "10px
        // a; color: red" yields two declarations and is refused by the count.
        core::Array<css::Declaration> declarations = css::ParseDeclarationBlock(block.View());
        if (declarations.Count() != 1 || declarations[0].name.View() != core::StringView("font") ||
            declarations[0].important)
            return false;
        const css::Declaration& declaration = declarations[0];
        // 2. The CSS-wide keywords.
        const char* begin = text.Begin();
        const char* end = text.End();
        auto trimmed = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
        while (begin < end && trimmed(*begin))
            ++begin;
        while (end > begin && trimmed(end[-1]))
            --end;
        // A view into the caller's text, not a copy. The keywords are compared with the whole
        // trimmed value, as they are valid in a style sheet but not for a canvas font.
        const core::StringView bare(begin, end);
        for (const char* keyword : {"inherit", "initial", "unset", "revert", "revert-layer"})
            if (FontEqualsIgnoringCase(bare, core::StringView(keyword)))
                return false;
        // 3. The family text.
        core::String family;
        // Done before any style lookup, so malformed text is refused cheaply. The string is kept
        // for step 9.
        if (!SerializeFontFamilyList(declaration.value, family))
            return false;
        // 4. The unit basis, from the canvas element only when the value is relative to it.
        CanvasFontBasisValues basis;
        // Without a wrapper, relative values resolve against the 10px default.
        if (FontNeedsElementBasis(declaration.value) && wrapper != nullptr)
            basis = CanvasFontBasis(context, wrapper);
        // 5. and 6. Resolved as the style system resolves an element's font.
        style::ComputedStyle parent;
        // This parent stands in for the canvas element, so percentages and relative keywords start
        // from the same size as the em units set up below.
        parent.fontSize = basis.size;
        parent.fontFamily = core::String("sans-serif");
        style::ComputedStyle resolved;
        style::InheritedStyle(resolved, &parent);
        // An impossible size and an empty family mark the fields as unset. If they are still there
        // after ApplyDeclaration, the shorthand was not applied, which step 7 tests.
        resolved.fontSize = -1;
        resolved.fontFamily = core::String();
        style::LengthContext bases;
        // The entries go in pairs, element then root, in the order LengthContext::font is indexed.
        // With sizes 20 and 16 the first ten are 20, 16, 10, 8, 10, 8, 20, 16, 14 and 11.2,
        // followed by the two line heights.
        const double s = basis.size, r = basis.rootSize;
        const double font[12] = {s, r, 0.5 * s, 0.5 * r, 0.5 * s, 0.5 * r, s, r, 0.7 * s, 0.7 * r,
                                 basis.lineHeight, basis.rootLineHeight};
        for (int i = 0; i < 12; ++i)
            bases.font[i] = font[i];
        bases.viewportWidth = 0;
        bases.viewportHeight = 0;
        bases.containerWidth = -1;
        bases.containerHeight = -1;
        style::ApplyDeclaration(resolved, &parent, declaration, bases, core::StringView());
        // 7. A shorthand the style system refused.
        if (resolved.fontSize < 0 || resolved.fontFamily.IsEmpty())
            return false;
        // 8. The state's fields.
        state.fontSize = resolved.fontSize;
        state.fontWeight = static_cast<uint32_t>(resolved.fontWeight);
        // Oblique also sets the style's flag; only the word "italic" makes canvas text italic.
        bool italic = false;
        for (const css::Token& token : declaration.value)
            if (token.kind == css::TokenKind::Ident && token.MatchesIdent("italic"))
                italic = true;
        // The loop also sees the family names, so the word alone is not enough: in "12px italic"
        // it is the family, and the resolved style must agree before the text is slanted.
        italic = italic && resolved.fontStyle == 1;
        state.fontStyle = italic ? 1 : 0;
        state.fontFamily = resolved.fontFamily;
        // 9. The text the attribute reads back.
        core::String written;
        // The parts follow the order of the shorthand, with default values left out, so the result
        // can be parsed again. "italic 700 12px/30px Georgia" reads back as "italic bold 12px
        // Georgia", without the line height.
        if (italic)
            AppendWord(written, "italic");
        if (resolved.fontVariant == 1)
            AppendWord(written, "small-caps");
        if (resolved.fontWeight == 700)
            AppendWord(written, "bold");
        else if (resolved.fontWeight != 400)
            AppendWord(written, core::FormatToString("{0}", resolved.fontWeight).View());
        char digits[64];
        const uint32_t length = core::FloatToChars(digits, resolved.fontSize, core::FloatTextForm::Plain);
        AppendWord(written, core::FormatToString("{0}px", core::StringView(digits, digits + length)).View());
        AppendWord(written, family.View());
        state.font = static_cast<core::String&&>(written);
        return true;
    }

    // Accepts exactly one token apart from whitespace: a dimension in a known unit, or a bare
    // zero. The outputs are written only on success.
    bool ParseCanvasSpacing(core::StringView text, double& value, core::String& unit)
    {
        const css::TokenVector tokens = css::Tokenize(text);
        const css::Token* only = nullptr;
        for (const css::Token& token : tokens)
        {
            if (token.kind == css::TokenKind::Whitespace)
                continue;
            if (only != nullptr)
                return false;
            // Points into tokens, which stays alive and unchanged until the function returns.
            only = &token;
        }
        if (only == nullptr || !std::isfinite(only->number))
            return false;
        if (only->kind == css::TokenKind::Dimension)
        {
            // The unit is stored in lowercase, so "5PX" gives 5 and "px".
            const core::String lowered = FontLowered(only->value.View());
            for (const char* name : SpacingUnits)
                if (lowered.View() == core::StringView(name))
                {
                    value = only->number;
                    unit = lowered;
                    return true;
                }
            return false;
        }
        // Zero is the one number allowed without a unit, and is stored as 0px; "5" is refused.
        if (only->kind == css::TokenKind::Number && only->number == 0)
        {
            value = 0;
            unit = core::String("px");
            return true;
        }
        return false;
    }

    // Replaces one character by one space and collapses nothing, so the length is kept and a
    // carriage return plus line feed becomes two spaces.
    core::String ReplaceCanvasWhitespace(core::StringView text)
    {
        core::String out(text);
        for (uint64_t i = 0; i < out.Length(); ++i)
            if (out[i] == '\t' || out[i] == '\n' || out[i] == '\f' || out[i] == '\r')
                out[i] = ' ';
        return out;
    }

    void MakeCanvasFontStyle(style::ComputedStyle& style, const canvas::Context2D::State& state)
    {
        // Starts from a fresh style, so nothing from an earlier state survives when a cached
        // object is refilled.
        style = style::ComputedStyle();
        style.fontSize = state.fontSize;
        style.fontWeight = static_cast<int32_t>(state.fontWeight);
        style.fontStyle = state.fontStyle;
        style.fontFamily = state.fontFamily;
        style.letterSpacing = static_cast<float>(canvas::ResolveSpacing(state.letterSpacing, state.fontSize));
        style.wordSpacing = static_cast<float>(canvas::ResolveSpacing(state.wordSpacing, state.fontSize));
        // The context's fontKerning has the codes of the style's font-kerning.
        style.fontKerning = state.fontKerning;
    }

    // Keeps one style per wrapper and rebuilds it only when an input differs. The returned
    // reference is to that shared object, so a later call with another state overwrites what it
    // shows.
    const style::ComputedStyle& CanvasTextStyle(ContextObject& wrapper, const canvas::Context2D::State& state)
    {
        ContextObject::TextStyleKey& key = wrapper.textStyleKey;
        // The key holds resolved spacing, not the written number and unit, so two spellings of the
        // same length share a style, and a change of font size that alters the spacing is noticed.
        const double letter = canvas::ResolveSpacing(state.letterSpacing, state.fontSize);
        const double word = canvas::ResolveSpacing(state.wordSpacing, state.fontSize);
        // A field newly copied by MakeCanvasFontStyle must also be compared here and stored below,
        // or a change to it would leave a stale style in use.
        if (!wrapper.textStyle || key.fontSize != state.fontSize || key.fontWeight != state.fontWeight ||
            key.fontStyle != state.fontStyle || key.letterSpacing != letter || key.wordSpacing != word ||
            key.fontKerning != state.fontKerning || key.fontFamily != state.fontFamily)
        {
            if (!wrapper.textStyle)
                wrapper.textStyle = core::MakePtr<style::ComputedStyle>();
            MakeCanvasFontStyle(*wrapper.textStyle, state);
            key.fontSize = state.fontSize;
            key.fontWeight = state.fontWeight;
            key.fontStyle = state.fontStyle;
            key.letterSpacing = letter;
            key.wordSpacing = word;
            key.fontKerning = state.fontKerning;
            key.fontFamily = state.fontFamily;
        }
        return *wrapper.textStyle;
    }
}
