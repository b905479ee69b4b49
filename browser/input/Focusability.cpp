/*
 * Decides from an element's markup whether it can take focus, which tab index it has and whether
 * an "inert" attribute covers it. The element's kind gives the default, and ParseTabIndex supplies
 * the explicit "tabindex" that can add to it or replace its index. Nothing is stored, so each call
 * reflects the attributes as they are now.
 */
#include "browser/input/Focusability.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"

namespace browser::dom
{
    namespace
    {
        bool IsTabIndexBlank(char c) noexcept { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; }
    }

    // Leaves value untouched when it returns false. Text after the digits is ignored: " +3px"
    // gives 3, while "-" and "px" fail.
    bool ParseTabIndex(const Element* element, int32_t& value) noexcept
    {
        if (!forms::HasAttribute(element, "tabindex"))
            return false;
        const core::StringView text = forms::AttributeValue(element, "tabindex");
        const char* p = text.Begin();
        const char* end = text.End();
        while (p != end && IsTabIndexBlank(*p))
            ++p;
        while (end != p && IsTabIndexBlank(end[-1]))
            --end;
        if (p == end)
            return false;
        bool negative = false;
        if (*p == '+' || *p == '-')
        {
            negative = *p == '-';
            ++p;
        }
        if (p == end || *p < '0' || *p > '9')
            return false;
        // The negative limit is one larger, so that -2147483648 still parses. Checking after each
        // digit keeps the 64-bit magnitude far from overflow, however long the digits run.
        const int64_t limit = negative ? 2147483648LL : 2147483647LL;
        int64_t magnitude = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
        {
            magnitude = magnitude * 10 + (*p - '0');
            if (magnitude > limit)
                return false;
        }
        value = static_cast<int32_t>(negative ? -magnitude : magnitude);
        return true;
    }

    bool Element::IsFocusableByDefault() const noexcept
    {
        if (namespaceId != HTMLNamespace)
            return false;
        const core::StringView name = localName.View();
        // Form controls return here or just below, so "contenteditable" cannot make a disabled one
        // focusable by default.
        if (name.Equals("input"))
            return !InputType().Equals("hidden") && !forms::IsDisabled(this);
        if (name.Equals("button") || name.Equals("select") || name.Equals("textarea"))
            return !forms::IsDisabled(this);
        if (name.Equals("summary") || name.Equals("iframe"))
            return true;
        if ((name.Equals("a") || name.Equals("area")) && forms::HasAttribute(this, "href"))
            return true;
        // An empty "contenteditable" counts as editable, as does a link without "href" that
        // carries the attribute.
        return forms::HasAttribute(this, "contenteditable") && !forms::AttributeValue(this, "contenteditable").Equals("false");
    }

    bool Element::IsFocusableArea() const noexcept
    {
        int32_t value = 0;
        return IsFocusableByDefault() || ParseTabIndex(this, value);
    }

    int32_t Element::TabIndex() const noexcept
    {
        int32_t value = 0;
        // Any valid negative index is reported as -1, so "-5" gives -1.
        if (ParseTabIndex(this, value))
            return value < 0 ? -1 : value;
        return IsFocusableByDefault() ? 0 : -1;
    }

    bool IsInert(const Element* element, const Node* stop) noexcept
    {
        for (const Node* node = element; node != nullptr;)
        {
            if (IsElement(node) && forms::HasAttribute(static_cast<const Element*>(node), "inert"))
                return true;
            // Tested after the attribute, so that stop itself can still make the element inert. A
            // null stop lets the walk run to the top.
            if (node == stop)
                return false;
            // The node type is checked before the cast; a fragment that has a parent is left
            // through that parent like any other node.
            if (node->parent == nullptr && node->nodeType == FragmentNodeType)
                node = static_cast<const DocumentFragment*>(node)->host;
            else
                node = node->parent;
        }
        return false;
    }
}
