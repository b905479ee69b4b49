#pragma once

// Rewrites of a declaration value before its property parser runs:
// var() and env() substitution, and the pre-evaluation of math functions and
// relative units (other than em, ex and rem) into single tokens.
//
// Substitution answers false when a reference cannot be substituted (the
// value is then invalid at computed-value time); the output holds a partial
// result that callers discard. It walks nested fallbacks with an explicit
// stack and refuses more than kMaxFallbackDepth nested fallbacks, and it never
// lets a custom property's tokens grow the output beyond kMaxSubstitutedTokens.
// Allocation failures raise core::OutOfMemory; nothing else is raised.

#include "browser/css/CalcUnits.h"
#include "browser/css/Token.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    struct CustomProperties;

    inline constexpr uint64_t kMaxSubstitutedTokens = 65536;
    inline constexpr uint64_t kMaxFallbackDepth = 100;

    // Where var() finds custom property values, already substituted.
    class VariableSource
    {
    public:
        virtual ~VariableSource() = default;
        // The value of the property called name ("--" included), or null.
        virtual const css::TokenVector* Lookup(core::StringView name) const = 0;
    };

    // Looks names up in an element's custom properties.
    class StyleVariables final : public VariableSource
    {
    public:
        explicit StyleVariables(const CustomProperties& properties) noexcept : m_properties(properties) {}
        const css::TokenVector* Lookup(core::StringView name) const override;

    private:
        const CustomProperties& m_properties;
    };

    // The one "0px" token env() gives for every known environment variable.
    const css::Token& ZeroPxToken();

    // Appends tokens [first, end) to out with each var() and env() replaced.
    bool SubstituteReferences(const css::TokenVector& tokens, uint64_t first, uint64_t end,
                              const VariableSource& source, css::TokenVector& out);

    // Math functions become single computed tokens; relative units other than
    // em, ex and rem become px. True (with the whole value in out) when
    // anything was replaced; false leaves out empty.
    bool PreEvaluateValue(const css::TokenVector& value, const css::UnitBases& bases, css::TokenVector& out);
    // The properties whose computed negative math results are clamped to 0.
    bool RefusesNegativeValues(core::StringView name) noexcept;
    // Negative (or NaN) computed numbers become 0, except mixed percentages.
    void ClampNegativeComputedTokens(css::TokenVector& tokens) noexcept;
}
