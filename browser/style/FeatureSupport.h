#pragma once

// Feature support checks: whether the style system understands a
// declaration or a property, found by applying the declaration to an
// initial-value style and seeing whether anything changed. A per-thread probe
// cache keeps, for each property name, a sample declaration known to change
// the style (at most 1024 names; the cache empties before it grows beyond).
// Answers are plain bools; only core::OutOfMemory is raised.

#include "browser/css/Declaration.h"
#include "browser/css/Supports.h"

#include "core/String.h"

namespace browser::style
{
    class StyleResolver;

    bool SupportsDeclaration(const StyleResolver& resolver, const css::Declaration& declaration);
    bool SupportsProperty(const StyleResolver& resolver, core::StringView name);
    bool EvaluateSupports(const StyleResolver& resolver, const css::SupportsCondition& condition);
    // How many names this thread's probe cache holds.
    uint64_t PropertyProbeCount() noexcept;
}
