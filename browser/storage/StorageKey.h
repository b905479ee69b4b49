#pragma once

// browser::storage::StorageKey: the partition of every store of pages (local storage, databases,
// file systems, caches): the top-level document's site and the calling document's origin. Its text
// form "{0} {1}" (site, one space, origin) names it inside the stores. Text allocates and may raise
// core::OutOfMemory; nothing else fails.

#include "core/String.h"

namespace browser::storage
{
    struct StorageKey
    {
        core::String site;
        core::String origin;

        core::String Text() const;
        friend bool operator==(const StorageKey&, const StorageKey&) = default;
    };
}
