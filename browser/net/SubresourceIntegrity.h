#pragma once

// browser::SubresourceIntegrity: whether fetched bytes match integrity metadata ("sha384-<base64>"
// items separated by white space), as script elements, module imports and fetch() ask.
//
// Items whose algorithm is not sha256, sha384 or sha512 (any letter case) are ignored, as are
// their options after "?". Metadata with no usable item matches anything. Otherwise only the items
// of the strongest algorithm given count, and the bytes match when the base64 digest of any of
// them equals its value exactly. Nothing here fails or throws except core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    struct IntegrityItem
    {
        // 1 sha256, 2 sha384, 3 sha512: a larger number is a stronger algorithm.
        uint8_t algorithm = 0;
        core::String value;
    };

    // The usable items of the metadata, in their order.
    core::Array<IntegrityItem> ParseIntegrityMetadata(core::StringView metadata);

    bool MatchesIntegrity(core::StringView metadata, const void* bytes, uint64_t length);
}
