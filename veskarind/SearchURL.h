#pragma once

// The search address: what is typed into the address field and is no address
// is searched for through the engine configuration's "Veskarind"/"SearchURL",
// an http or https address in which "%s" stands for the typed words (without
// it, the words go at its end). The setting is read and checked once at
// start-up; an empty result turns searching off.

#include "core/String.h"

namespace core::vdf
{
    class Node;
}

namespace veskarind
{
    // The configured search address from the process's engine configuration,
    // or the empty string (with a warning in the log) when it is missing or
    // is no http or https address.
    core::String ReadSearchURL();

    // The same for a given configuration tree (its root section).
    core::String ReadSearchURL(const core::vdf::Node& configuration);
}
