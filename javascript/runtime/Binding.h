#pragma once

// javascript::Binding: one named binding of an environment record, and of the
// template a compiled scope gives each environment made for it. A plain
// record: copying it copies the name, the value and the flags.
//
// The name and the flags sit in the value's tail padding, so that a binding
// takes 16 bytes and a closure's environment of one binding 80; the name is
// a packed string reference, as a property entry's key is. An import binding
// keeps its position in the environment's import list in its value: writers
// of values leave import bindings alone, and a value that holds no position
// reads as uninitialised. Nothing here throws.

#include "javascript/runtime/PackedStringRef.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct Binding
    {
        // Empty until initialised; an import binding's position in its list.
        [[no_unique_address]] Value value;
        uint8_t immutable : 1 = 0;
        // Assignment is ignored in sloppy code and a TypeError in strict code
        // (the own name of a named function expression).
        uint8_t silentImmutable : 1 = 0;
        // Declared by let, const or class.
        uint8_t lexical : 1 = 0;
        // Made by a var declaration of eval code.
        uint8_t deletable : 1 = 0;
        // An alias of a binding of another module, through the import list.
        uint8_t import : 1 = 0;
        PackedStringRef name;

        void MakeImport(uint32_t position) noexcept
        {
            import = 1;
            value = Value::Number(static_cast<double>(position));
        }
        // The import list position of an import binding; past every list's
        // end (UINT32_MAX) for a value that holds no position, so that a
        // stray write reads as uninitialised rather than as another import.
        uint32_t ImportPosition() const noexcept
        {
            if (!value.IsNumber())
                return UINT32_MAX;
            const double position = value.AsNumber();
            if (!(position >= 0 && position < 4294967295.0))
                return UINT32_MAX;
            const uint32_t whole = static_cast<uint32_t>(position);
            return static_cast<double>(whole) == position ? whole : UINT32_MAX;
        }
    };
    static_assert(sizeof(Binding) == 16, "a binding's name and flags share its value's padding");
}
