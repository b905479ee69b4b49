#pragma once

// The An+B microsyntax of the nth-child family of pseudo-classes, decided on
// tokens so that spellings the tokenizer merges (a dimension with the unit
// "n-1") are recognised. Values beyond 32 bits saturate. Reports failure by
// a false result only; raises nothing but core::OutOfMemory.

#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    bool ParseAnPlusB(core::StringView text, int32_t& a, int32_t& b);
}
