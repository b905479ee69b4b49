#pragma once

// Style sources of an SVG document used as an image: the end of the XML
// prolog (so that the first element can be tested) and the sink that takes
// the sheets dom::Element::CollectStyleSheets parses from the document's own
// "style" elements. Nothing here fails but for core::OutOfMemory.

#include "core/Pointer.h"

#include <cstdint>

namespace browser::css
{
    class StyleSheet;
}

namespace browser::style
{
    // Receives the sheets of an SVG image document, taking ownership.
    class StyleSheetSink
    {
    public:
        virtual ~StyleSheetSink() = default;
        virtual void TakeSheet(core::Ptr<css::StyleSheet> sheet) = 0;
    };

    // The position of the first content after a byte order mark, white space,
    // processing instructions, comments and declarations; the length when the
    // text ends first (an unclosed construct runs to the end).
    uint64_t SkipXmlProlog(const char* text, uint64_t length) noexcept;
}
