#pragma once

// Presentational hints: the legacy presentation attributes of HTML elements
// (bgcolor, align, width, cellpadding, ...) as CSS declaration text, and the
// presentation attributes of SVG elements as declarations. Nothing is
// validated beyond the rules of each hint: the CSS parser drops what it does
// not accept. Nothing is kept between calls; only core::OutOfMemory is raised.

#include "browser/css/Declaration.h"

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::style
{
    // The HTML hint text of an element: declarations each ending in "; ", possibly empty.
    core::String BuildHintText(const dom::Element* element);
    // The SVG presentation declarations of an element in the SVG namespace, appended to out.
    void AppendSvgPresentationAttributes(const dom::Element* element, core::Array<css::Declaration>& out);
    // The hint text and the SVG declarations, parsed, in that order.
    core::Array<css::Declaration> PresentationalHintDeclarations(const dom::Element* element);

    // "name: <number><unit>; " from the leading number of a length attribute (px or %).
    void AppendDimensionHint(core::String& out, core::StringView name, core::StringView value);
    // The same, only when the leading number is not zero.
    void AppendNonZeroDimensionHint(core::String& out, core::StringView name, core::StringView value);
    // The text-align keyword of a legacy align value, or nothing.
    core::Optional<core::StringView> LegacyTextAlign(core::StringView value, bool prefixed, bool absmiddle);
    // The border width a table's border attribute gives.
    uint32_t TableBorderWidth(const dom::Element* table);
    // The list-style-type keyword of a legacy type attribute, or nothing.
    core::Optional<core::StringView> LegacyListStyleType(core::StringView value, bool numeric, bool bullets);
}
