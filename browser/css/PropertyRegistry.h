#pragma once

// Registered custom properties: @property rules turned into validated
// registrations, and the document's registry with its name index, which
// style resolution searches for every custom property. Invalid rules give no
// registration; only core::OutOfMemory is raised.

#include "browser/css/PropertySyntax.h"
#include "browser/css/StyleSheet.h"

#include "core/Pointer.h"

namespace browser::css
{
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
        static bool Equals(const PropertyRegistry* a, const PropertyRegistry* b) noexcept;
    };
}
