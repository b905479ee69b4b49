#pragma once

// @supports conditions (and the supports() of @import): a small tree of
// declaration tests, "not", "and", "or" and general terms whose answer is
// fixed at parse time (selector(), at-rule(), anything unknown). Evaluating
// declaration tests is left to whoever holds the property parsers. Failure is
// a false result; nothing but core::OutOfMemory is raised.

#include "browser/css/ComponentValue.h"
#include "browser/css/Declaration.h"
#include "browser/css/NodeList.h"

namespace browser::css
{
    struct SupportsCondition
    {
        // 0 declaration test, 1 not, 2 and, 3 or, 4 general term.
        uint8_t kind = 4;
        Declaration declaration;
        NodeList<SupportsCondition> children;
        // Kind 4: 1 supported, 0 not.
        uint8_t result = 0;
    };

    bool ParseSupportsCondition(const ComponentValueList& values, uint64_t first, uint64_t last, SupportsCondition& out);
    bool ParseSupportsInParens(const ComponentValue& value, SupportsCondition& out);
    bool ParseDeclarationComponents(const ComponentValueList& values, uint64_t first, uint64_t last, Declaration& out);
}
