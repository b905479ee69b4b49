#pragma once

// Registered custom properties: @property rules turned into validated
// registrations, and the document's registry with its name index, which
// style resolution searches for every custom property. Invalid rules give no
// registration; only core::OutOfMemory is raised. The registry is shared by
// reference between the document and its computed styles; its count is plain,
// as a registry belongs to the thread that styles the page.

#include "browser/css/PropertySyntax.h"
#include "browser/css/StyleSheet.h"

#include "core/Pointer.h"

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
        core::String name;
        core::String syntaxText;
        PropertySyntax syntax;
        uint8_t inherits = 0;
        uint8_t hasInitialValue = 0;
        TokenVector initialValue;
    };

    bool MakePropertyRegistration(const Rule& rule, PropertyRegistration& out);

    struct PropertyRegistry : core::detail::CountedRecord
    {
        core::Array<PropertyRegistration> registrations;
        // Open addressing: 0 empty, else the registration's position plus one.
        core::Array<uint32_t> nameIndex;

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
