#include "browser/style/SVGImageStyle.h"

#include "browser/css/StyleSheet.h"
#include "browser/dom/Element.h"

#include <cstring>

namespace browser::style
{
    namespace
    {
        bool SvgPrologStartsWith(const char* text, uint64_t length, uint64_t position, const char* prefix) noexcept
        {
            const uint64_t n = std::strlen(prefix);
            return position + n <= length && std::memcmp(text + position, prefix, n) == 0;
        }

        // The position just past the next occurrence of the terminator, or the length.
        uint64_t SvgPrologSkipPast(const char* text, uint64_t length, uint64_t position, const char* terminator) noexcept
        {
            const uint64_t n = std::strlen(terminator);
            for (uint64_t i = position; i + n <= length; ++i)
                if (std::memcmp(text + i, terminator, n) == 0)
                    return i + n;
            return length;
        }
    }

    uint64_t SkipXmlProlog(const char* text, uint64_t length) noexcept
    {
        uint64_t position = SvgPrologStartsWith(text, length, 0, "\xEF\xBB\xBF") ? 3 : 0;
        while (position < length)
        {
            const char c = text[position];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++position;
            else if (SvgPrologStartsWith(text, length, position, "<?"))
                position = SvgPrologSkipPast(text, length, position + 2, "?>");
            else if (SvgPrologStartsWith(text, length, position, "<!--"))
                position = SvgPrologSkipPast(text, length, position + 4, "-->");
            else if (SvgPrologStartsWith(text, length, position, "<!"))
                position = SvgPrologSkipPast(text, length, position + 2, ">");
            else
                return position;
        }
        return length;
    }
}

namespace browser::dom
{
    void Element::CollectStyleSheets(style::StyleSheetSink& sink) const
    {
        // Depth first in document order, without recursion: a deep document
        // costs no stack. Style elements are parsed and not entered.
        const Node* node = FirstChild();
        while (node != nullptr)
        {
            bool enter = false;
            if (IsElement(node))
            {
                const Element* element = static_cast<const Element*>(node);
                const bool isStyle = (element->namespaceId == HTMLNamespace || element->namespaceId == SVGNamespace) &&
                                     element->localName.View() == "style";
                if (isStyle)
                {
                    core::String text = element->TextContent();
                    sink.TakeSheet(core::Ptr<css::StyleSheet>(new css::StyleSheet(css::StyleSheet::Parse(text))));
                }
                else
                    enter = element->FirstChild() != nullptr;
            }
            if (enter)
            {
                node = node->FirstChild();
                continue;
            }
            while (node != nullptr && node != this && node->nextSibling == nullptr)
                node = node->parent;
            if (node == nullptr || node == this)
                break;
            node = node->nextSibling;
        }
    }
}
