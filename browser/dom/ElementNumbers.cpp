/*
 * Reads an attribute as a floating-point number, with the caller's fallback when the text does not
 * parse.
 */
#include "browser/dom/Element.h"

#include "browser/forms/FormNumbers.h"

#include <cstring>

namespace browser::dom
{
    double Element::FloatAttribute(core::StringView name, double fallback) const noexcept
    {
        // Stays empty when no attribute has the name, so the parser sees a missing attribute as it
        // sees an empty one.
        core::StringView text;
        for (const Attribute& attribute : attributes)
            if (attribute.name.Length() == name.Length() &&
                (name.Length() == 0 || std::memcmp(attribute.name.Data(), name.Data(), name.Length()) == 0))
            {
                text = attribute.value.View();
                break;
            }
        double value = 0;
        return ParseHtmlFloat(text, value) ? value : fallback;
    }
}
