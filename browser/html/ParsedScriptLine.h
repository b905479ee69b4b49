#pragma once
// The input line and column at which the text of a script element made by the HTML parser starts,
// kept on the element so that the script's errors, stacks and console messages can name lines and
// columns of the document; for another element the parser made with event handler attributes, the
// line where its start tag ends (column 0), which its handlers' errors name. Elements made any
// other way have none (Of answers 0). Nothing here throws.

#include "browser/dom/Element.h"

#include <cstdint>

namespace browser
{
    class ParsedScriptLine final : public dom::ElementExtension
    {
    public:
        ParsedScriptLine(uint32_t line, uint32_t column) noexcept : line(line), column(column) {}

        // The line (from 1) of the element's text, or 0 when the parser did not make it.
        static uint32_t Of(const dom::Element& element) noexcept
        {
            const auto* kept = dynamic_cast<const ParsedScriptLine*>(element.extension.Get());
            return kept != nullptr ? kept->line : 0;
        }
        // The column (from 1, in UTF-16 units) of the text's first character, or 0 as Of.
        static uint32_t ColumnOf(const dom::Element& element) noexcept
        {
            const auto* kept = dynamic_cast<const ParsedScriptLine*>(element.extension.Get());
            return kept != nullptr ? kept->column : 0;
        }

        uint32_t line;
        uint32_t column;
    };
}
