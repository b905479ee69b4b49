#pragma once

// What the page message panel says about a failed load: a heading and one
// sentence for the kind of failure, naming the host where that helps.

#include "core/String.h"

namespace veskarind
{
    struct LoadError;

    struct ErrorPageText
    {
        core::String heading;
        core::String explanation;
    };

    ErrorPageText DescribeLoadError(const LoadError& error);
}
