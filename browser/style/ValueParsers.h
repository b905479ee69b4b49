#pragma once

// The style builder's shared value parsers: length-percentages, "auto",
// radii, angles, line widths and styles, colours, URLs and the split of a
// value into comma-separated layers. Every property parser builds on these.
//
// Each parser answers with a bool and writes its output only as a temporary
// of the caller: false means the declaration has no effect. Cursor parsers
// leave the cursor just past what they read (and may move it on failure).
// Values reach them without whitespace, math functions already evaluated
// into single tokens. Nothing is raised for bad CSS; allocation failures
// raise core::OutOfMemory.

#include "browser/css/Token.h"
#include "browser/style/ComputedValues.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    // The font sizes relative lengths resolve against while a style is built.
    struct FontContext
    {
        float em = 16;
        float ex = 8;
        float rem = 16;
    };

    // A length (resolved to px now, absolute units on 1/64 px) or a
    // percentage (kept with its px part and expression). 0 is a length; a
    // computed number 0 is not.
    bool ParseLengthPercentage(const css::Token& token, const FontContext& font, LengthPercentage& out);
    // Kind 1 for "auto", kind 0 with the length otherwise.
    bool ParseLengthPercentageOrAuto(const css::Token& token, const FontContext& font, TaggedLP& out);
    // Non-negative; a math result clamps a negative length to 0 and keeps a percentage.
    bool ParseRadius(const css::Token& token, const FontContext& font, LengthPercentage& out);
    // Degrees from deg, grad, rad, turn, or a plain 0.
    bool ParseAngle(const css::Token& token, float& degrees) noexcept;
    // thin 1, medium 3, thick 5, or a non-negative length in px.
    bool ParseLineWidth(const css::Token& token, const FontContext& font, float& px);
    // Border line style codes: none 0 ... outset 9.
    bool ParseLineStyle(const css::Token& token, uint8_t& code) noexcept;
    // currentcolor (rgba kept, text emptied) or a colour at the cursor.
    bool ParseComputedColour(const css::TokenVector& tokens, uint64_t& cursor, ComputedColour& out);
    bool ParseWholeComputedColour(const css::TokenVector& tokens, ComputedColour& out);
    // A url token, or url("...") as a function with one string; resolved.
    bool ParseURL(const css::TokenVector& tokens, uint64_t& cursor, core::StringView baseURL, core::String& out);
    // Empty text gives "about:invalid"; other text is resolved against the base.
    void ResolveStyleURL(core::String& out, core::StringView baseURL, core::StringView text);
    // Top-level comma-separated layers; an empty layer anywhere fails.
    bool SplitLayers(const css::TokenVector& tokens, core::Array<css::TokenVector>& layers);

    // A keyword table row; tables are searched in order, first match wins.
    struct KeywordCode
    {
        const char* name;
        uint8_t code;
    };

    // The code of the first row whose name the token matches as an ident.
    template <uint64_t N>
    bool MatchKeyword(const css::Token& token, const KeywordCode (&table)[N], uint8_t& code) noexcept
    {
        for (const KeywordCode& row : table)
        {
            if (token.MatchesIdent(row.name))
            {
                code = row.code;
                return true;
            }
        }
        return false;
    }
}
