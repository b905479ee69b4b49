#pragma once

// javascript::Binding: one named binding of an environment record, and of the
// template a compiled scope gives each environment made for it. A plain
// record: copying it copies the name, the value and the flags.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    // The flags sit in the value's tail padding, so that a binding takes 24
    // bytes.
    struct Binding
    {
        StringRef name;
        // Empty until initialised.
        [[no_unique_address]] Value value;
        uint8_t immutable : 1 = 0;
        // Assignment is ignored in sloppy code and a TypeError in strict code
        // (the own name of a named function expression).
        uint8_t silentImmutable : 1 = 0;
        // Declared by let, const or class.
        uint8_t lexical : 1 = 0;
        // Made by a var declaration of eval code.
        uint8_t deletable : 1 = 0;
        // 0, or 1 plus the position of this binding's entry in the import list.
        uint32_t import = 0;
    };
    static_assert(sizeof(Binding) == 24, "a binding's flags share its value's padding");
}
