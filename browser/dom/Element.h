#pragma once

// The part of a document element that fetching code reads: its attributes in
// document order. Names of HTML elements are stored in lower case.

#include "core/Array.h"
#include "core/String.h"

namespace browser::dom
{
    struct Attribute
    {
        core::String name;
        core::String value;
    };

    class Element
    {
    public:
        core::Array<Attribute> attributes;
    };
}
