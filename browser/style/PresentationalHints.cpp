/*
 * Turns an element's legacy HTML attributes and SVG presentation attributes into CSS declarations.
 * PresentationalHintDeclarations has BuildHintText write the HTML hints as one declaration text
 * and parses that once, then adds the SVG attributes of elements in the SVG namespace, each parsed
 * by itself. The helpers append pieces that end in "; ", so they can follow one another in any
 * number, and append nothing for a value they cannot read. Because the HTML pieces share one text,
 * a helper lets in only fixed words, digits it has scanned or a colour it has test-parsed. No
 * state is kept between calls.
 */
#include "browser/style/PresentationalHints.h"

#include "browser/css/CssText.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"

#include "core/Format.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // Each entry is matched exactly against an attribute name, and that name is then pasted in
        // front of the value as the CSS property, so an entry has to be both. Width and height are
        // absent because they count only on an outermost svg, which
        // AppendSvgPresentationAttributes handles itself.
        const char* const kSvgPresentationHintNames[] = {
            "fill", "fill-opacity", "fill-rule", "stroke", "stroke-opacity", "stroke-width", "stroke-linecap",
            "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "clip-rule",
            "stop-color", "stop-opacity", "clip-path", "mask", "flood-color", "flood-opacity",
            "color-interpolation-filters",
            // CSS properties that SVG elements take as attributes too.
            "color", "display", "visibility", "opacity", "overflow", "font-size", "font-family", "font-weight",
            "font-style", "filter",
        };

        // Compared without regard to case by IsSvgLengthText, which deals with "%" and a missing
        // unit before it looks here. An svg width or height in a unit outside this list yields no
        // declaration.
        const char* const kCssLengthUnitsForHints[] = {
            "px", "em", "ex", "rem", "ch", "cm", "mm", "in", "pt", "pc", "q", "vw", "vh", "vmin", "vmax",
        };

        // Form feed is not in this set. The svg width and height code strips it as well, and tests
        // for it beside this function.
        bool IsHintTrimmed(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        // The result points into the caller's characters, so it lasts only as long as they do.
        // Text of nothing but white space gives an empty view, since the first loop stops at the
        // end and the second then has nothing to drop.
        core::StringView TrimHint(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin < end && IsHintTrimmed(*begin))
                ++begin;
            while (end > begin && IsHintTrimmed(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        bool IsHintDigit(char c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        bool IsHintHexDigit(char c) noexcept
        {
            return IsHintDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }

        // Byte-wise equality with the lengths compared first, in line: every element's name and
        // attribute names are compared with many names here, nearly all of another length.
        inline bool SameName(core::StringView a, core::StringView b) noexcept
        {
            return a.Length() == b.Length() && a.Equals(b);
        }

        // The first attribute named exactly so, in any namespace.
        const dom::Attribute* HintAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            // A linear scan that returns a pointer into the element's own list, so the caller owns
            // nothing. Null means the attribute is missing, while an attribute with an empty value
            // is still found; flags such as nowrap and reversed depend on that difference.
            for (const dom::Attribute& attribute : element->attributes)
                if (SameName(attribute.name.View(), name))
                    return &attribute;
            return nullptr;
        }

        // The number text of a dimension value and whether it ends in "%"; false without digits.
        bool ReadHintDimension(core::StringView value, core::StringView& number, bool& percent) noexcept
        {
            // Text after the number is ignored: "12.5em" gives "12.5" with percent false, and
            // "50%" gives "50" with percent true. A sign or a leading point fails, because the
            // first character after trimming has to be a digit.
            const core::StringView text = TrimHint(value);
            const char* cursor = text.Begin();
            while (cursor < text.End() && IsHintDigit(*cursor))
                ++cursor;
            if (cursor == text.Begin())
                return false;
            // The point is taken only with a digit behind it, so "7." reads as "7". The length
            // test comes first so that cursor[1] is not read past the end.
            if (cursor + 1 < text.End() && *cursor == '.' && IsHintDigit(cursor[1]))
            {
                ++cursor;
                while (cursor < text.End() && IsHintDigit(*cursor))
                    ++cursor;
            }
            // The number is a view into the value passed in, not a copy. Both outputs are left
            // untouched when the function returns false.
            number = core::StringView(text.Begin(), cursor);
            percent = cursor < text.End() && *cursor == '%';
            return true;
        }

        // Whether a declaration text reads as exactly one declaration of that property, not important.
        bool IsSingleDeclarationOf(core::StringView text, core::StringView property)
        {
            // Pasting an attribute's value after a property name can yield more than one
            // declaration: "red; float: left" gives two and fails the count test. A value ending
            // in "!important" fails the last test.
            core::Array<css::Declaration> parsed = css::ParseDeclarationBlock(text);
            return parsed.Count() == 1 && parsed[0].name.View().Equals(property) && !parsed[0].important;
        }

        // Writes the declaration into a string of its own first and copies it to the shared text
        // only if it parses alone as this property. A refused value therefore cannot disturb the
        // hints around it.
        void AppendColourHint(core::String& out, core::StringView property, const dom::Attribute* attribute)
        {
            if (attribute == nullptr)
                return;
            const core::StringView value = TrimHint(attribute->value.View());
            if (value.IsEmpty())
                return;
            // Three or six hex digits without a "#" get one: "ff0000" becomes "#ff0000". "red"
            // also has three characters, but "r" is no hex digit, so it stays a colour name;
            // "#ff0000" has seven and is kept as written.
            bool hex = value.Length() == 3 || value.Length() == 6;
            for (char c : value)
                hex = hex && IsHintHexDigit(c);
            core::String declaration;
            core::Format(declaration, "{0}: {1}{2}; ", property, core::StringView(hex ? "#" : ""), value);
            if (IsSingleDeclarationOf(declaration.View(), property))
                out += declaration.View();
        }

        // Keeps the leading digits alone and makes them pixels: "12.7" gives 12px and "5%" gives
        // 5px. Only digits from the attribute reach the output, so no test parse is needed as it
        // is for colours.
        void AppendLeadingDigitsHint(core::String& out, core::StringView property, const dom::Attribute* attribute)
        {
            if (attribute == nullptr)
                return;
            const core::StringView text = TrimHint(attribute->value.View());
            const char* cursor = text.Begin();
            while (cursor < text.End() && IsHintDigit(*cursor))
                ++cursor;
            if (cursor == text.Begin())
                return;
            core::Format(out, "{0}: {1}px; ", property, core::StringView(text.Begin(), cursor));
        }

        // The two flags go straight to LegacyTextAlign and decide which keywords the element
        // accepts and whether the -webkit- forms are written. An unknown keyword adds nothing.
        void AppendTextAlignHint(core::String& out, const dom::Element* element, bool prefixed, bool absmiddle)
        {
            if (const dom::Attribute* align = HintAttribute(element, "align"))
                if (core::Optional<core::StringView> keyword = LegacyTextAlign(align->value.View(), prefixed, absmiddle))
                    core::Format(out, "text-align: {0}; ", *keyword);
        }

        void AppendVerticalAlignHint(core::String& out, const dom::Element* element)
        {
            const dom::Attribute* valign = HintAttribute(element, "valign");
            if (valign == nullptr)
                return;
            const core::StringView value = TrimHint(valign->value.View());
            // The keywords differ from one another, so at most one matches and the loop needs no
            // break. The list's own lower-case spelling is written, not the attribute's text.
            for (const char* keyword : {"top", "middle", "bottom", "baseline"})
                if (EqualsIgnoringAsciiCase(value, keyword))
                    core::Format(out, "vertical-align: {0}; ", core::StringView(keyword));
        }

        // The search starts at the parent, so the element itself is not a candidate. It ends at
        // the first parent that is not an element, which means a table or body outside a shadow
        // tree is not found from within it.
        const dom::Element* NearestAncestorNamed(const dom::Element* element, core::StringView name) noexcept
        {
            for (const dom::Node* node = element->parent; node != nullptr && dom::IsElement(node); node = node->parent)
                if (static_cast<const dom::Element*>(node)->localName.View().Equals(name))
                    return static_cast<const dom::Element*>(node);
            return nullptr;
        }

        // Inside a shadow tree the root is a fragment, not the document, so the climb goes on from
        // the fragment's host until it reaches a document. A detached tree, or a fragment without
        // a host, counts as not quirks.
        bool InQuirksDocument(const dom::Element* element) noexcept
        {
            const dom::Node* node = element;
            for (;;)
            {
                const dom::Node* root = dom::RootOf(node);
                if (root->nodeType == dom::DocumentNodeType)
                    return static_cast<const dom::Document*>(root)->mode == dom::Document::Quirks;
                if (root->nodeType == dom::FragmentNodeType && static_cast<const dom::DocumentFragment*>(root)->host)
                {
                    node = static_cast<const dom::DocumentFragment*>(root)->host;
                    continue;
                }
                return false;
            }
        }

        // A 32-bit integer other than 0: an optional sign and digits only.
        bool IsNonZeroInt32(core::StringView text) noexcept
        {
            // "1", "+1" and "-1" pass; "0", "-0", "1px" and the empty text do not. The text is not
            // trimmed here, so the caller passes it trimmed.
            const char* cursor = text.Begin();
            bool negative = false;
            if (cursor < text.End() && (*cursor == '+' || *cursor == '-'))
                negative = *cursor++ == '-';
            if (cursor == text.End())
                return false;
            uint64_t value = 0;
            for (; cursor < text.End(); ++cursor)
            {
                if (!IsHintDigit(*cursor))
                    return false;
                value = value * 10 + static_cast<uint64_t>(*cursor - '0');
                // Checking after each digit keeps value at 2147483648 or less before the next
                // multiplication, so the 64-bit number cannot wrap however long the text is.
                if (value > 2147483648ull)
                    return false;
            }
            // 2147483648 gets through the loop because it is valid with a minus sign; without one
            // it is one above the largest 32-bit integer.
            if (!negative && value > 2147483647ull)
                return false;
            return value != 0;
        }

        // A valid ol start: optional sign, digits only, within -2147483646 to 2147483646.
        bool ParseOrderedListStart(core::StringView value, int64_t& start) noexcept
        {
            // The range stops one short of the 32-bit limits because BuildHintText adds or
            // subtracts 1 and casts to int32_t: 2147483646 + 1 still fits. Trailing text such as
            // "5a" is refused, and start is not written on failure.
            const core::StringView text = TrimHint(value);
            const char* cursor = text.Begin();
            bool negative = false;
            if (cursor < text.End() && (*cursor == '+' || *cursor == '-'))
                negative = *cursor++ == '-';
            if (cursor == text.End())
                return false;
            int64_t number = 0;
            for (; cursor < text.End(); ++cursor)
            {
                if (!IsHintDigit(*cursor))
                    return false;
                number = number * 10 + (*cursor - '0');
                if (number > 2147483646)
                    return false;
            }
            start = negative ? -number : number;
            return true;
        }

        // Left and right float the element, and the other values set its vertical alignment,
        // several of them sharing one result. The declarations are fixed text with their closing
        // "; ", so nothing of the attribute's own text is written.
        void AppendImageAlignHint(core::String& out, core::StringView value)
        {
            const core::StringView text = TrimHint(value);
            struct Row
            {
                const char* value;
                const char* declaration;
            };
            static const Row kRows[] = {
                {"left", "float: left; "},
                {"right", "float: right; "},
                {"top", "vertical-align: top; "},
                {"middle", "vertical-align: middle; "},
                {"center", "vertical-align: middle; "},
                {"absmiddle", "vertical-align: middle; "},
                {"abscenter", "vertical-align: middle; "},
                {"bottom", "vertical-align: baseline; "},
                {"baseline", "vertical-align: baseline; "},
                {"texttop", "vertical-align: text-top; "},
                {"absbottom", "vertical-align: bottom; "},
            };
            for (const Row& row : kRows)
            {
                if (EqualsIgnoringAsciiCase(text, row.value))
                {
                    out += core::StringView(row.declaration);
                    return;
                }
            }
        }

        // A whole SVG length text: a non-negative number, then nothing, "%" or a CSS length unit.
        bool IsSvgLengthText(core::StringView text) noexcept
        {
            const char* cursor = text.Begin();
            if (cursor < text.End() && *cursor == '+')
                ++cursor;
            const char* digits = cursor;
            while (cursor < text.End() && IsHintDigit(*cursor))
                ++cursor;
            // Digits on one side of the point are enough: ".5" passes through the fraction test
            // below, while "." or "+" alone has none and fails.
            bool any = cursor > digits;
            if (cursor < text.End() && *cursor == '.')
            {
                ++cursor;
                const char* fraction = cursor;
                while (cursor < text.End() && IsHintDigit(*cursor))
                    ++cursor;
                any = any || cursor > fraction;
            }
            if (!any)
                return false;
            // Everything after the number has to be the unit, so "10px 5" and "1e3" fail, and
            // trailing white space would too. The caller trims the text first.
            const core::StringView unit(cursor, text.End());
            if (unit.IsEmpty() || unit.Equals("%"))
                return true;
            for (const char* known : kCssLengthUnitsForHints)
                if (EqualsIgnoringAsciiCase(unit, known))
                    return true;
            return false;
        }

        bool IsSvgPresentationHintName(core::StringView name) noexcept
        {
            for (const char* known : kSvgPresentationHintNames)
                if (name.Equals(known))
                    return true;
            return false;
        }
    }

    // Anything other than a percentage becomes pixels, whatever unit was written: "50%" gives
    // "width: 50%; ", while "50" and "50em" both give "width: 50px; ". Zero is accepted here and
    // gives 0px.
    void AppendDimensionHint(core::String& out, core::StringView name, core::StringView value)
    {
        core::StringView number;
        bool percent = false;
        if (!ReadHintDimension(value, number, percent))
            return;
        core::Format(out, "{0}: {1}{2}; ", name, number, core::StringView(percent ? "%" : "px"));
    }

    // The scan only decides whether a digit from 1 to 9 occurs in the leading number: "0" and
    // "0.0" add nothing, "0.5" goes on. AppendDimensionHint then reads the value afresh and can
    // still refuse it, as it does ".5", which has no leading digit.
    void AppendNonZeroDimensionHint(core::String& out, core::StringView name, core::StringView value)
    {
        const core::StringView text = TrimHint(value);
        bool nonZero = false;
        for (const char* cursor = text.Begin(); cursor < text.End() && (IsHintDigit(*cursor) || *cursor == '.');
             ++cursor)
            nonZero = nonZero || (*cursor >= '1' && *cursor <= '9');
        if (nonZero)
            AppendDimensionHint(out, name, value);
    }

    // The returned views point at string literals, so they outlive the value. "middle" is
    // understood only with prefixed set, and "absmiddle" gives the plain "center" even then.
    core::Optional<core::StringView> LegacyTextAlign(core::StringView value, bool prefixed, bool absmiddle)
    {
        const core::StringView text = TrimHint(value);
        if (EqualsIgnoringAsciiCase(text, "left"))
            return core::StringView(prefixed ? "-webkit-left" : "left");
        if (EqualsIgnoringAsciiCase(text, "right"))
            return core::StringView(prefixed ? "-webkit-right" : "right");
        if (EqualsIgnoringAsciiCase(text, "center"))
            return core::StringView(prefixed ? "-webkit-center" : "center");
        if (EqualsIgnoringAsciiCase(text, "middle"))
            return prefixed ? core::Optional<core::StringView>(core::StringView("-webkit-center"))
                            : core::Optional<core::StringView>();
        if (EqualsIgnoringAsciiCase(text, "justify"))
            return core::StringView("justify");
        if (absmiddle && EqualsIgnoringAsciiCase(text, "absmiddle"))
            return core::StringView("center");
        return core::Optional<core::StringView>();
    }

    // A missing, unreadable or negative border gives 1, so the result cannot show whether the
    // attribute is there; callers test for it first. "3px" gives 3, "0" and "-0" give 0, "-2" and
    // "" give 1.
    uint32_t TableBorderWidth(const dom::Element* table)
    {
        const dom::Attribute* border = HintAttribute(table, "border");
        if (border == nullptr)
            return 1;
        const core::StringView text = TrimHint(border->value.View());
        const char* cursor = text.Begin();
        bool negative = false;
        if (cursor < text.End() && (*cursor == '+' || *cursor == '-'))
            negative = *cursor++ == '-';
        if (cursor == text.End() || !IsHintDigit(*cursor))
            return 1;
        uint64_t value = 0;
        for (; cursor < text.End() && IsHintDigit(*cursor); ++cursor)
        {
            // Clamping at each digit keeps value within 32 bits before the next multiplication, so
            // a very long number neither wraps the 64-bit sum nor is cut by the cast at the end.
            value = value * 10 + static_cast<uint64_t>(*cursor - '0');
            if (value > 4294967295ull)
                value = 4294967295ull;
        }
        if (negative && value != 0)
            return 1;
        return static_cast<uint32_t>(value);
    }

    core::Optional<core::StringView> LegacyListStyleType(core::StringView value, bool numeric, bool bullets)
    {
        const core::StringView text = TrimHint(value);
        // The one-character types are compared exactly because case carries meaning: "a" is
        // lower-alpha and "A" is upper-alpha. The bullet names further down ignore case.
        if (numeric && text.Length() == 1)
        {
            switch (text[0])
            {
            case '1': return core::StringView("decimal");
            case 'a': return core::StringView("lower-alpha");
            case 'A': return core::StringView("upper-alpha");
            case 'i': return core::StringView("lower-roman");
            case 'I': return core::StringView("upper-roman");
            default: break;
            }
        }
        if (bullets)
            for (const char* bullet : {"disc", "circle", "square"})
                if (EqualsIgnoringAsciiCase(text, bullet))
                    return core::StringView(bullet);
        return core::Optional<core::StringView>();
    }

    // Appends the hints in a fixed order to one text, which is empty when nothing applies. Some
    // pieces come from an ancestor: cells read their table, and links read the body.
    core::String BuildHintText(const dom::Element* element)
    {
        core::String out;
        const core::StringView name = element->localName.View();
        // Every hint but a table cell's reads an attribute of the element's own, and none reads class,
        // id or style: most elements have only those, and the forty name tests below find nothing.
        // A hint added later that reads no attribute of its element (an ancestor's, the document's
        // mode) must join the cells here, or it is never built.
        if (!SameName(name, "td") && !SameName(name, "th"))
        {
            bool hintAttribute = false;
            for (const dom::Attribute& attribute : element->attributes)
            {
                const core::StringView attributeName = attribute.name.View();
                hintAttribute = hintAttribute || !(SameName(attributeName, "class") || SameName(attributeName, "id") ||
                                                   SameName(attributeName, "style"));
            }
            if (!hintAttribute)
                return out;
        }

        // 1. Lists.
        const bool isOl = SameName(name, "ol");
        const bool isUl = SameName(name, "ul");
        const bool isLi = SameName(name, "li");
        // The flags limit each element to its own kinds: ol takes numbering types, ul takes
        // bullets and li takes both. A ul with type "a" therefore gets no hint.
        if (isOl || isUl || isLi)
            if (const dom::Attribute* type = HintAttribute(element, "type"))
                if (core::Optional<core::StringView> keyword =
                        LegacyListStyleType(type->value.View(), isOl || isLi, isUl || isLi))
                    core::Format(out, "list-style-type: {0}; ", *keyword);

        // 2. Ordered list numbering.
        if (isOl)
        {
            const bool reversed = HintAttribute(element, "reversed") != nullptr;
            const dom::Attribute* startAttribute = HintAttribute(element, "start");
            int64_t start = 0;
            // An item steps the list-item counter before its number shows, so the reset lies one
            // step before the first number. Start 5 resets to 4, or to 6 when reversed, since that
            // list counts down. With no usable start, a reversed list is reset without a number,
            // leaving the first value to the counter, and a plain list gets nothing.
            if (startAttribute != nullptr && ParseOrderedListStart(startAttribute->value.View(), start))
            {
                if (reversed)
                    core::Format(out, "counter-reset: reversed(list-item) {0}; ", static_cast<int32_t>(start + 1));
                else
                    core::Format(out, "counter-reset: list-item {0}; ", static_cast<int32_t>(start - 1));
            }
            else if (reversed)
                out += core::StringView("counter-reset: reversed(list-item); ");
        }

        // 3. Direction.
        if (const dom::Attribute* dir = HintAttribute(element, "dir"))
        {
            // Any other value, such as "auto", adds no declaration.
            const core::StringView value = TrimHint(dir->value.View());
            if (EqualsIgnoringAsciiCase(value, "ltr"))
                out += core::StringView("direction: ltr; ");
            else if (EqualsIgnoringAsciiCase(value, "rtl"))
                out += core::StringView("direction: rtl; ");
        }

        // 4. Element-specific rules.
        const bool isImageLike =
            SameName(name, "img") || SameName(name, "iframe") || SameName(name, "object") || SameName(name, "embed");
        // Video takes width and height like the image-like elements but stays out of the align
        // rule below.
        if (isImageLike || SameName(name, "video"))
        {
            for (const char* dimension : {"width", "height"})
                if (const dom::Attribute* attribute = HintAttribute(element, dimension))
                    AppendDimensionHint(out, dimension, attribute->value.View());
        }
        if (isImageLike)
            if (const dom::Attribute* align = HintAttribute(element, "align"))
                AppendImageAlignHint(out, align->value.View());
        // Anything but a non-zero integer removes the border, so "0", "no" and an empty value all
        // do. Without the attribute the border is left alone.
        if (SameName(name, "iframe"))
            if (const dom::Attribute* frameBorder = HintAttribute(element, "frameborder"))
                if (!IsNonZeroInt32(TrimHint(frameBorder->value.View())))
                    out += core::StringView("border-width: 0; ");
        if (SameName(name, "table"))
        {
            // A width of zero is dropped, but a height of zero is kept and gives "height: 0px; ".
            // The two calls differ for that reason.
            if (const dom::Attribute* width = HintAttribute(element, "width"))
                AppendNonZeroDimensionHint(out, "width", width->value.View());
            if (const dom::Attribute* height = HintAttribute(element, "height"))
                AppendDimensionHint(out, "height", height->value.View());
            if (const dom::Attribute* align = HintAttribute(element, "align"))
            {
                const core::StringView value = TrimHint(align->value.View());
                if (EqualsIgnoringAsciiCase(value, "left"))
                    out += core::StringView("float: left; ");
                else if (EqualsIgnoringAsciiCase(value, "right"))
                    out += core::StringView("float: right; ");
                else if (EqualsIgnoringAsciiCase(value, "center"))
                    out += core::StringView("margin-left: auto; margin-right: auto; ");
            }
            AppendColourHint(out, "background-color", HintAttribute(element, "bgcolor"));
            AppendLeadingDigitsHint(out, "border-spacing", HintAttribute(element, "cellspacing"));
            // The presence test is needed because TableBorderWidth answers 1 for a table without
            // the attribute. A border of 0 writes the zero width and no border style.
            if (HintAttribute(element, "border") != nullptr)
            {
                const uint32_t width = TableBorderWidth(element);
                core::Format(out, "border-width: {0}px; ", width);
                if (width != 0)
                    out += core::StringView("border-style: outset; ");
            }
            AppendColourHint(out, "border-color", HintAttribute(element, "bordercolor"));
        }
        const bool isCell = SameName(name, "td") || SameName(name, "th");
        const bool isRowOrGroup =
            SameName(name, "tr") || SameName(name, "thead") || SameName(name, "tbody") || SameName(name, "tfoot");
        if (isCell)
        {
            // Kept in a variable because the nowrap rule below needs the same attribute again.
            const dom::Attribute* width = HintAttribute(element, "width");
            if (width != nullptr)
                AppendNonZeroDimensionHint(out, "width", width->value.View());
            if (const dom::Attribute* height = HintAttribute(element, "height"))
                AppendNonZeroDimensionHint(out, "height", height->value.View());
            AppendColourHint(out, "background-color", HintAttribute(element, "bgcolor"));
            // These hints come from the nearest table, so a change to its cellpadding or border
            // changes what its cells get. The table's border width only switches the cell border
            // on: border 5 still gives each cell 1px.
            if (const dom::Element* table = NearestAncestorNamed(element, "table"))
            {
                AppendLeadingDigitsHint(out, "padding", HintAttribute(table, "cellpadding"));
                if (HintAttribute(table, "border") != nullptr && TableBorderWidth(table) != 0)
                    out += core::StringView("border-width: 1px; border-style: inset; ");
            }
            if (HintAttribute(element, "nowrap") != nullptr)
            {
                bool suppressed = false;
                // In a quirks document a width in pixels overrides nowrap. The width hint is built
                // again in a scratch string so that both rules agree on what a usable width is:
                // "100" cancels nowrap, while "50%" and "0" do not.
                if (width != nullptr && InQuirksDocument(element))
                {
                    core::String widthHint;
                    AppendNonZeroDimensionHint(widthHint, "width", width->value.View());
                    const core::StringView text = widthHint.View();
                    // Tells a percentage by the ending "%; " that AppendDimensionHint writes, so a
                    // change to that format has to be made here too. The length test keeps End() -
                    // 3 inside the text.
                    suppressed = !text.IsEmpty() &&
                                 !(text.Length() >= 3 && core::StringView(text.End() - 3, text.End()).Equals("%; "));
                }
                if (!suppressed)
                    out += core::StringView("white-space: nowrap; ");
            }
            AppendTextAlignHint(out, element, true, true);
            AppendVerticalAlignHint(out, element);
        }
        if (isRowOrGroup)
        {
            // Rows and row groups accept a height of 0, unlike cells, which use the non-zero form.
            if (const dom::Attribute* height = HintAttribute(element, "height"))
                AppendDimensionHint(out, "height", height->value.View());
            AppendColourHint(out, "background-color", HintAttribute(element, "bgcolor"));
            AppendTextAlignHint(out, element, true, true);
            AppendVerticalAlignHint(out, element);
        }
        if (SameName(name, "col") || SameName(name, "colgroup"))
            if (const dom::Attribute* width = HintAttribute(element, "width"))
                AppendDimensionHint(out, "width", width->value.View());
        // A div uses the prefixed keywords, so "middle" centres it. The paragraphs and headings
        // below use the plain ones, where "middle" adds nothing.
        if (SameName(name, "div"))
            AppendTextAlignHint(out, element, true, false);
        if (SameName(name, "p") || SameName(name, "h1") || SameName(name, "h2") || SameName(name, "h3") || SameName(name, "h4") ||
            SameName(name, "h5") || SameName(name, "h6"))
            AppendTextAlignHint(out, element, false, false);
        if (SameName(name, "body"))
        {
            AppendColourHint(out, "background-color", HintAttribute(element, "bgcolor"));
            AppendColourHint(out, "color", HintAttribute(element, "text"));
        }
        // The colour sits on the body, but the link still passes the early return at the top
        // because its own href counts as a hint attribute.
        if (SameName(name, "a") && HintAttribute(element, "href") != nullptr)
            if (const dom::Element* body = NearestAncestorNamed(element, "body"))
                AppendColourHint(out, "color", HintAttribute(body, "link"));
        return out;
    }

    // Adds to the declarations already in the array and leaves those in place. An attribute that
    // fails a check is skipped without affecting the others.
    void AppendSvgPresentationAttributes(const dom::Element* element, core::Array<css::Declaration>& out)
    {
        const dom::Node* parent = element->parent;
        // An svg directly inside an HTML element is outermost, and so is one with no parent
        // element. One whose parent is an SVG element is nested, and its width and height are not
        // turned into CSS.
        const bool parentIsSvgElement = parent != nullptr && dom::IsElement(parent) &&
                                        static_cast<const dom::Element*>(parent)->namespaceId == dom::SVGNamespace;
        const bool outermost = element->localName.View().Equals("svg") && !parentIsSvgElement;
        // The 100% defaults are only for an svg at the top of its tree, not for one inside an HTML
        // element. An attribute that is present but unreadable still blocks the default for its
        // dimension.
        if (outermost && (parent == nullptr || !dom::IsElement(parent)))
        {
            for (const char* dimension : {"width", "height"})
            {
                if (element->FindAttribute(dimension, dom::NoNamespace) != nullptr)
                    continue;
                core::String text;
                core::Format(text, "{0}: 100%", core::StringView(dimension));
                for (css::Declaration& declaration : css::ParseDeclarationBlock(text.View()))
                    out.PushBack(std::move(declaration));
            }
        }
        for (const dom::Attribute& attribute : element->attributes)
        {
            // Attributes in a namespace are skipped here, whereas HintAttribute matches by name in
            // any namespace.
            if (attribute.namespaceId != dom::NoNamespace)
                continue;
            const core::StringView name = attribute.name.View();
            core::String value;
            // On other elements width and height fall through to the name list, which lacks them,
            // and so are skipped.
            if (outermost && (name.Equals("width") || name.Equals("height")))
            {
                const char* begin = attribute.value.View().Begin();
                const char* end = attribute.value.View().End();
                while (begin < end && (IsHintTrimmed(*begin) || *begin == '\f'))
                    ++begin;
                while (end > begin && (IsHintTrimmed(end[-1]) || end[-1] == '\f'))
                    --end;
                const core::StringView trimmed(begin, end);
                // Drops negative sizes, keywords and calc() expressions. It also refuses empty
                // text, which the index of the last character just below relies on.
                if (!IsSvgLengthText(trimmed))
                    continue;
                const char last = trimmed[trimmed.Length() - 1];
                // SVG allows a bare number where CSS needs a unit, so "200" becomes "200px". "50%"
                // and "10em" end in neither a digit nor a point and are kept as they are.
                if (IsHintDigit(last) || last == '.')
                    core::Format(value, "{0}px", trimmed);
                else
                    value = core::String(trimmed);
            }
            else if (IsSvgPresentationHintName(name))
                value = attribute.value;
            else
                continue;
            // Each attribute is parsed alone so that its value can yield only its own property. A
            // fill of "red; opacity: 0" gives two declarations and is dropped whole, as is a value
            // marked important.
            core::String text;
            core::Format(text, "{0}:{1}", name, value.View());
            core::Array<css::Declaration> parsed = css::ParseDeclarationBlock(text.View());
            if (parsed.Count() == 1 && parsed[0].name.View().Equals(name) && !parsed[0].important)
                out.PushBack(std::move(parsed[0]));
        }
    }

    core::Array<css::Declaration> PresentationalHintDeclarations(const dom::Element* element)
    {
        core::Array<css::Declaration> declarations;
        // The text is held in a local because the parser is given only a view of it.
        const core::String text = BuildHintText(element);
        if (!text.IsEmpty())
            declarations = css::ParseDeclarationBlock(text.View());
        // Has to follow the parse above, whose assignment replaces the whole array and would
        // discard anything appended earlier. SVG declarations therefore come after the HTML ones.
        if (element->namespaceId == dom::SVGNamespace)
            AppendSvgPresentationAttributes(element, declarations);
        return declarations;
    }
}
