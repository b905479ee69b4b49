/*
 * Scans an element's attribute list for the first crossorigin entry and turns its value into a
 * CORS setting.
 */
#include "browser/dom/CrossOriginAttribute.h"

#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"

namespace browser
{
    CORSSetting CORSSettingOf(const dom::Element& element)
    {
        using namespace core::literals;
        for (const dom::Attribute& attribute : element.attributes)
        {
            // The name must match exactly, unlike the value below, and the attribute's namespace
            // is not looked at.
            if (!attribute.name.View().Equals("crossorigin"_sv))
                continue;
            return fetchtext::EqualsIgnoringAsciiCase(attribute.value, "use-credentials"_sv)
                       ? CORSSetting::UseCredentials
                       : CORSSetting::Anonymous;
        }
        return CORSSetting::None;
    }
}
