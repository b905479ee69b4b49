/*
 * Parses SVG presentation properties from CSS tokens into an SVGStyle, and copies and inherits
 * them. A property is known by its index in the name table: FindPresentationProperty yields the
 * index, and ParsePresentationProperty and CopyProperty switch on it. The parsers build their
 * result in a local or check the value first, so a rejected value returns false and leaves the
 * style as it was. Those that take a position move it only on success, which lets a caller try
 * another form at the same token.
 */
#include "browser/css/SvgPresentation.h"

#include "browser/css/Colour.h"
#include "browser/css/CssText.h"
#include "browser/css/Length.h"

namespace browser::svg
{
    namespace
    {
        // The order is fixed by the case numbers in ParsePresentationProperty and CopyProperty.
        // Moving an entry changes which field a name reaches, and adding one also means raising
        // the 19 here and in FindPresentationProperty.
        const char* const kPresentationProperties[19] = {
            "fill",           "fill-opacity",     "fill-rule",         "stroke",           "stroke-opacity",
            "stroke-width",   "stroke-linecap",   "stroke-linejoin",   "stroke-miterlimit", "stroke-dasharray",
            "stroke-dashoffset", "clip-rule",     "stop-color",        "stop-opacity",     "clip-path",
            "mask",           "flood-color",      "flood-opacity",     "color-interpolation-filters"};

        // The tokens without whitespace.
        core::Array<const css::Token*> Significant(const css::TokenVector& tokens)
        {
            core::Array<const css::Token*> out;
            for (const css::Token& t : tokens)
                if (t.kind != css::TokenKind::Whitespace)
                    out.PushBack(&t);
            return out;
        }

        // True only when the keyword is the sole token besides whitespace, so "none none" does not
        // match "none".
        bool OneIdent(const css::TokenVector& tokens, const char* keyword)
        {
            const auto s = Significant(tokens);
            return s.Count() == 1 && s[0]->MatchesIdent(keyword);
        }

        void SkipSpace(const css::TokenVector& tokens, uint64_t& p) noexcept
        {
            while (p < tokens.Count() && tokens[p].kind == css::TokenKind::Whitespace)
                ++p;
        }

        // The position of the matching word is the value stored, so the order of the words at a
        // call defines the meaning of the field. With "butt", "round", "square", the keyword
        // "round" gives 1. out is untouched when nothing matches.
        bool KeywordIndex(const css::TokenVector& tokens, std::initializer_list<const char*> words, uint8_t& out)
        {
            uint8_t i = 0;
            for (const char* w : words)
            {
                if (OneIdent(tokens, w))
                {
                    out = i;
                    return true;
                }
                ++i;
            }
            return false;
        }
    }

    bool FindPresentationProperty(core::StringView name, uint8_t& id) noexcept
    {
        for (uint8_t i = 0; i < 19; ++i)
            if (name.Equals(kPresentationProperties[i]))
            {
                id = i;
                return true;
            }
        return false;
    }

    // Accepts both token forms of a URL: an unquoted one is a single Url token, while a quoted one
    // comes as a url function, a string and a closing parenthesis. Leading whitespace is not
    // skipped, so callers do that first.
    bool ParseUrlReference(const css::TokenVector& tokens, uint64_t& position, core::String& out)
    {
        if (position >= tokens.Count())
            return false;
        const css::Token& t = tokens[position];
        if (t.kind == css::TokenKind::Url)
        {
            out = t.value;
            ++position;
            return true;
        }
        if (t.kind != css::TokenKind::Function || !EqualsIgnoringAsciiCase(t.value, "url"))
            return false;
        // Works on a copy, so position still points at the function token if the string or the
        // closing parenthesis is absent.
        uint64_t p = position + 1;
        SkipSpace(tokens, p);
        if (p >= tokens.Count() || tokens[p].kind != css::TokenKind::String)
            return false;
        const uint64_t string = p++;
        SkipSpace(tokens, p);
        if (p >= tokens.Count() || tokens[p].kind != css::TokenKind::CloseParen)
            return false;
        out = tokens[string].value;
        position = p + 1;
        return true;
    }

    bool ParseSpecifiedColour(const css::TokenVector& tokens, uint64_t& position, style::SpecifiedColour& out)
    {
        uint32_t rgba = 0;
        core::String deferred;
        uint64_t p = position;
        if (!css::ParseColourTokens(tokens, p, rgba, deferred, nullptr))
            return false;
        style::SpecifiedColour colour;
        // A colour for which ParseColourTokens returns deferred text keeps that text, and argb
        // stays at its default. The two are alternatives.
        if (!deferred.IsEmpty())
            colour.text = static_cast<core::String&&>(deferred);
        else
            colour.argb = ((rgba >> 24) << 24) | ((rgba & 0xFF) << 16) | (((rgba >> 8) & 0xFF) << 8) | ((rgba >> 16) & 0xFF);
        out = static_cast<style::SpecifiedColour&&>(colour);
        position = p;
        return true;
    }

    // The kinds set here are 0 none, 1 colour, 2 URL, 3 context-fill and 4 context-stroke. The
    // keywords must be the whole value.
    bool ParsePaint(const css::TokenVector& tokens, style::SVGPaint& out)
    {
        style::SVGPaint paint;
        if (OneIdent(tokens, "none") || OneIdent(tokens, "context-fill") || OneIdent(tokens, "context-stroke"))
        {
            paint.kind = OneIdent(tokens, "none") ? 0 : (OneIdent(tokens, "context-fill") ? 3 : 4);
            out = static_cast<style::SVGPaint&&>(paint);
            return true;
        }
        uint64_t p = 0;
        SkipSpace(tokens, p);
        if (p >= tokens.Count())
            return false;
        // If this fails p has not moved, so the colour attempt below starts at the same token.
        if (ParseUrlReference(tokens, p, paint.url))
        {
            paint.kind = 2;
            SkipSpace(tokens, p);
            // After a URL, "none" or a colour may follow as a fallback. "none" is consumed without
            // setting hasFallback, so it is stored just like a URL on its own.
            if (p < tokens.Count())
            {
                if (tokens[p].MatchesIdent("none"))
                    ++p;
                else if (ParseSpecifiedColour(tokens, p, paint.colour))
                    paint.hasFallback = true;
                else
                    return false;
            }
        }
        else if (ParseSpecifiedColour(tokens, p, paint.colour))
            paint.kind = 1;
        else
            return false;
        SkipSpace(tokens, p);
        // Leftover tokens reject the whole paint, so "red blue" fails.
        if (p != tokens.Count())
            return false;
        out = static_cast<style::SVGPaint&&>(paint);
        return true;
    }

    bool ParseOpacity(const css::TokenVector& tokens, float& out)
    {
        const auto s = Significant(tokens);
        if (s.Count() != 1)
            return false;
        float v;
        if (s[0]->kind == css::TokenKind::Number)
            v = static_cast<float>(s[0]->number);
        else if (s[0]->kind == css::TokenKind::Percentage)
            v = static_cast<float>(s[0]->number) / 100.0f;
        else
            return false;
        // Values out of range are clamped, not rejected: 150% becomes 1.5 and then 1, and -0.2
        // becomes 0.
        out = v < 0 ? 0 : (v > 1 ? 1 : v);
        return true;
    }

    bool ParseFillRule(const css::TokenVector& tokens, uint8_t& out)
    {
        return KeywordIndex(tokens, {"nonzero", "evenodd"}, out);
    }

    // Reads one token. A bare number is kept as it is with unit None, a percentage stays
    // unresolved, and other lengths are turned into pixels using bases, after which they carry
    // unit None too.
    bool ParseStrokeLength(const css::Token& token, const LengthBases& bases, bool negativeAllowed, Length& out)
    {
        Length length;
        if (token.kind == css::TokenKind::Number)
            length = {static_cast<float>(token.number), LengthUnit::None};
        else
        {
            const core::Optional<css::Length> parsed = css::ParseLength(token);
            if (!parsed.HasValue())
                return false;
            if (parsed.Value().unit == css::LengthUnit::Percentage)
                length = {parsed.Value().value, LengthUnit::Percent};
            else
                length = {css::ResolveLengthToPixels(parsed.Value(), bases.fontSize, bases.rootFontSize, 0,
                                                     bases.fontSize / 2, {bases.viewportWidth, bases.viewportHeight}),
                          LengthUnit::None};
        }
        // The check comes after conversion, so it covers numbers, percentages and resolved lengths
        // alike.
        if (!negativeAllowed && length.value < 0)
            return false;
        out = length;
        return true;
    }

    bool ParseDashArray(const css::TokenVector& tokens, const LengthBases& bases, core::Array<Length>& out)
    {
        if (OneIdent(tokens, "none"))
        {
            // "none" is stored as an empty array. A list that would end up empty is rejected
            // further down, so for a parsed value empty means "none".
            out.Clear();
            return true;
        }
        const auto s = Significant(tokens);
        core::Array<Length> lengths;
        // Starting as true makes a leading comma fail the same test as a doubled one. "5 3" and
        // "5, 3" both pass, while ",5", "5,,3" and "5," are rejected, the last by the check after
        // the loop.
        bool lastComma = true;
        for (const css::Token* t : s)
        {
            if (t->kind == css::TokenKind::Comma)
            {
                if (lastComma)
                    return false;
                lastComma = true;
                continue;
            }
            Length length;
            if (!ParseStrokeLength(*t, bases, false, length))
                return false;
            lengths.PushBack(length);
            lastComma = false;
        }
        if (lengths.IsEmpty() || lastComma)
            return false;
        out = static_cast<core::Array<Length>&&>(lengths);
        return true;
    }

    // Returns false for an unknown id as well as for a value that does not parse. It handles only
    // the property's own grammar, so a keyword not listed for it is rejected.
    bool ParsePresentationProperty(uint8_t id, const css::TokenVector& tokens, const LengthBases& bases,
                                   style::SVGStyle& style)
    {
        const auto s = Significant(tokens);
        switch (id)
        {
        case 0:
            return ParsePaint(tokens, style.fill);
        case 3:
            return ParsePaint(tokens, style.stroke);
        case 1:
            return ParseOpacity(tokens, style.fillOpacity);
        case 4:
            return ParseOpacity(tokens, style.strokeOpacity);
        case 13:
            return ParseOpacity(tokens, style.stopOpacity);
        case 17:
            return ParseOpacity(tokens, style.floodOpacity);
        case 2:
            return ParseFillRule(tokens, style.fillRule);
        case 11:
            return ParseFillRule(tokens, style.clipRule);
        case 5:
        case 10:
            // Only the dash offset, id 10, may be negative; a negative stroke width is rejected.
            return s.Count() == 1 &&
                   ParseStrokeLength(*s[0], bases, id == 10, id == 5 ? style.strokeWidth : style.strokeDashoffset);
        case 6:
            return KeywordIndex(tokens, {"butt", "round", "square"}, style.strokeLinecap);
        case 7:
            return KeywordIndex(tokens, {"miter", "round", "bevel"}, style.strokeLinejoin);
        case 8:
            // Written as a negated comparison so that a NaN is rejected along with numbers below
            // 1.
            if (s.Count() != 1 || s[0]->kind != css::TokenKind::Number || !(s[0]->number >= 1))
                return false;
            style.strokeMiterlimit = static_cast<float>(s[0]->number);
            return true;
        case 9:
            return ParseDashArray(tokens, bases, style.strokeDasharray);
        case 12:
        case 16:
        {
            uint64_t p = 0;
            SkipSpace(tokens, p);
            style::SpecifiedColour colour;
            if (!ParseSpecifiedColour(tokens, p, colour))
                return false;
            SkipSpace(tokens, p);
            // The colour must be the whole value. It sits in a local until this check passes, so
            // trailing tokens cannot leave a half-accepted colour in the style.
            if (p != tokens.Count())
                return false;
            (id == 12 ? style.stopColor : style.floodColor) = static_cast<style::SpecifiedColour&&>(colour);
            return true;
        }
        case 14:
        case 15:
        {
            core::String& target = id == 14 ? style.clipPath : style.mask;
            if (OneIdent(tokens, "none"))
            {
                // An empty string stands for "none", the same state InheritPresentationStyle sets
                // for a child.
                target.Clear();
                return true;
            }
            uint64_t p = 0;
            SkipSpace(tokens, p);
            core::String url;
            if (!ParseUrlReference(tokens, p, url))
                return false;
            SkipSpace(tokens, p);
            if (p != tokens.Count())
                return false;
            target = static_cast<core::String&&>(url);
            return true;
        }
        case 18:
        {
            uint8_t code;
            if (!KeywordIndex(tokens, {"auto", "srgb", "linearrgb"}, code))
                return false;
            // "auto" and "srgb" have indexes 0 and 1 and both store 0; "linearrgb" has index 2 and
            // stores 1.
            style.colorInterpolationFilters = code == 2 ? 1 : 0;
            return true;
        }
        default:
            return false;
        }
    }

    // Takes source before target, while CopyProperty takes the target first, so the arguments swap
    // places here.
    void CopyPresentationProperty(uint8_t id, const style::SVGStyle& source, style::SVGStyle& target)
    {
        style::SVGStyle::CopyProperty(id, target, source);
    }

    // Starts from a full copy of the parent, then puts back the initial value of the properties
    // that do not inherit. A new field therefore inherits by default, and a non-inherited one must
    // be reset here.
    style::SVGStyle InheritPresentationStyle(const style::SVGStyle& parent)
    {
        style::SVGStyle child = parent;
        // A default-constructed style supplies the initial values, so they are defined in one
        // place, by SVGStyle itself.
        const style::SVGStyle initial;
        child.stopColor = initial.stopColor;
        child.stopOpacity = initial.stopOpacity;
        child.floodColor = initial.floodColor;
        child.floodOpacity = initial.floodOpacity;
        child.clipPath.Clear();
        child.mask.Clear();
        return child;
    }
}

namespace browser::style
{
    // Copies the one field that belongs to property from s to d, using the same numbers as the
    // name table. An unknown number changes nothing.
    void SVGStyle::CopyProperty(uint8_t property, SVGStyle& d, const SVGStyle& s)
    {
        // Copying a style onto itself has no effect, so it returns before any field, such as the
        // dash array or a string, is assigned to itself.
        if (&d == &s)
            return;
        switch (property)
        {
        case 0: d.fill = s.fill; break;
        case 1: d.fillOpacity = s.fillOpacity; break;
        case 2: d.fillRule = s.fillRule; break;
        case 3: d.stroke = s.stroke; break;
        case 4: d.strokeOpacity = s.strokeOpacity; break;
        case 5: d.strokeWidth = s.strokeWidth; break;
        case 6: d.strokeLinecap = s.strokeLinecap; break;
        case 7: d.strokeLinejoin = s.strokeLinejoin; break;
        case 8: d.strokeMiterlimit = s.strokeMiterlimit; break;
        case 9: d.strokeDasharray = s.strokeDasharray; break;
        case 10: d.strokeDashoffset = s.strokeDashoffset; break;
        case 11: d.clipRule = s.clipRule; break;
        case 12: d.stopColor = s.stopColor; break;
        case 13: d.stopOpacity = s.stopOpacity; break;
        case 14: d.clipPath = s.clipPath; break;
        case 15: d.mask = s.mask; break;
        case 16: d.floodColor = s.floodColor; break;
        case 17: d.floodOpacity = s.floodOpacity; break;
        case 18: d.colorInterpolationFilters = s.colorInterpolationFilters; break;
        default: break;
        }
    }
}
