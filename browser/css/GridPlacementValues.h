#pragma once

// The grid placement values: one grid line (auto, an integer, a name, span)
// and the line records of the grid-row, grid-column and grid-area shorthands.
// Line numbers stay within -10000 to 10000. Parsers answer with a bool and
// leave their outputs unchanged on failure; core::OutOfMemory is the only
// exception.

#include "browser/css/Token.h"
#include "browser/style/ComputedValues.h"

#include "core/Array.h"

#include <cstdint>

namespace browser::css
{
    inline constexpr int32_t kMaxGridLineNumber = 10000;

    bool ParseGridLine(const TokenVector& tokens, uint64_t start, uint64_t end, style::GridLine& out);
    // lines is 2 (grid-row, grid-column) or 4 (grid-area: row start, column start, row end, column end).
    bool ParseGridPlacement(const TokenVector& tokens, uint64_t count, uint32_t lines, style::GridLine* out);
    // Every "/" delim of the first count tokens, at any depth.
    core::Array<uint64_t> FindSlashDelims(const TokenVector& tokens, uint64_t count);
    // A lone name is repeated for an omitted line; anything else leaves it auto.
    style::GridLine DeriveOmittedGridLine(const style::GridLine& line);
}
