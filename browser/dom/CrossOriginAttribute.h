#pragma once

// browser::CORSSettingOf: an element's crossorigin attribute as the CORS setting its fetches use
// (browser/net/Cors.h): None without the attribute, UseCredentials for "use-credentials" in any
// case, Anonymous for any other value. Reads the attribute only; nothing fails or throws.

#include "browser/net/Cors.h"

namespace browser
{
    namespace dom
    {
        class Element;
    }

    CORSSetting CORSSettingOf(const dom::Element& element);
}
