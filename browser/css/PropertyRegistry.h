#pragma once

// browser::css::PropertyRegistry: the custom properties a document has
// registered (by "property" at-rules or by script), shared by reference
// between the document and its computed styles, looked up by exact name
// through an open-addressing index of the names' 32-bit FNV-1a hashes.
//
// Find never fails; RebuildIndex and copies raise core::OutOfMemory only.
// The count is plain: a registry belongs to the thread that styles the page.

#include "browser/css/Token.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    // 32-bit FNV-1a over the bytes of a custom property name.
    inline uint32_t HashCustomPropertyName(core::StringView name) noexcept
    {
        uint32_t hash = 0x811c9dc5u;
        for (uint64_t i = 0; i < name.Length(); ++i)
        {
            hash ^= static_cast<uint8_t>(name[i]);
            hash *= 16777619u;
        }
        return hash;
    }

    struct PropertyRegistration
    {
        // The full name, "--" included.
        core::String name;
        core::String syntaxText;
        // 1 for the syntax "*".
        uint8_t universal = 1;
        uint8_t inherits = 0;
        uint8_t hasInitialValue = 0;
        TokenVector initialValue;
    };

    struct PropertyRegistry : core::detail::CountedRecord
    {
        core::Array<PropertyRegistration> registrations;
        // 0 an empty slot, else a registration's position + 1.
        core::Array<uint32_t> index;

        const PropertyRegistration* Find(core::StringView name) const noexcept;
        // Must follow every change of the registrations.
        void RebuildIndex();
        // The same registry, or equal registrations in the same order.
        static bool Equals(const PropertyRegistry* a, const PropertyRegistry* b) noexcept;
    };

    using PropertyRegistryRef = core::RCPtr<PropertyRegistry>;

    // Same count and, pairwise, kind, texts, numbers (NaN never equal), the
    // same expression holder, flags and unicode-range bounds.
    bool TokenVectorsIdentical(const TokenVector& a, const TokenVector& b) noexcept;
}
