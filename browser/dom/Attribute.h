#pragma once

// One attribute of an element: local name, value, prefix, a one-byte namespace identifier (the
// identifiers of Element.h) and the URI of a namespace outside the known ones. Kept apart from
// Element.h so that the HTML tokenizer builds its tags' attributes in this very form and an
// element takes them over whole, without a copy.

#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    struct Attribute
    {
        core::String name; // local name
        core::String value;
        core::String prefix;
        uint8_t namespaceId = 0; // NoNamespace
        core::String namespaceURI; // only with OtherNamespace
    };
}
