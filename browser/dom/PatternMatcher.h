#pragma once

// What the script engine gives a document so that form validation can check "pattern" attributes:
// the value must match the whole pattern, compiled as "^(?:pattern)$" with the v flag. Without a
// matcher no pattern mismatch is reported. Implementations never throw.

#include "core/String.h"

namespace browser::dom
{
    class PatternMatcher
    {
    public:
        virtual ~PatternMatcher() = default;
        virtual bool Matches(core::StringView pattern, core::StringView value) = 0;
    };
}
