#pragma once

// The nineteen SVG presentation properties: their table, parsing a
// declaration's tokens into the SVG group of a computed style, copying one
// property, and the inheritance of the group. Invalid values leave the group
// unchanged and answer false; only core::OutOfMemory is raised.

#include "browser/css/Token.h"
#include "browser/style/SVGStyle.h"

namespace browser::svg
{
    bool FindPresentationProperty(core::StringView name, uint8_t& id) noexcept;
    bool ParsePresentationProperty(uint8_t id, const css::TokenVector& tokens, const LengthBases& bases,
                                   style::SVGStyle& style);
    void CopyPresentationProperty(uint8_t id, const style::SVGStyle& source, style::SVGStyle& target);
    style::SVGStyle InheritPresentationStyle(const style::SVGStyle& parent);

    bool ParsePaint(const css::TokenVector& tokens, style::SVGPaint& out);
    bool ParseOpacity(const css::TokenVector& tokens, float& out);
    bool ParseFillRule(const css::TokenVector& tokens, uint8_t& out);
    bool ParseStrokeLength(const css::Token& token, const LengthBases& bases, bool negativeAllowed, Length& out);
    bool ParseDashArray(const css::TokenVector& tokens, const LengthBases& bases, core::Array<Length>& out);
    bool ParseUrlReference(const css::TokenVector& tokens, uint64_t& position, core::String& out);
    bool ParseSpecifiedColour(const css::TokenVector& tokens, uint64_t& position, style::SpecifiedColour& out);
}
