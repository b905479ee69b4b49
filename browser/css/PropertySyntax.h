#pragma once

// The syntax strings of registered custom properties ("<length>+",
// "auto | <percentage>", "*"): parsing, testing a value against a syntax,
// the computational independence of an initial value, and the CSS-wide
// keywords. Everything answers true or false; only core::OutOfMemory is
// raised.

#include "browser/css/CssWideKeyword.h"
#include "browser/css/Token.h"

namespace browser::css
{
    class PropertySyntax
    {
    public:
        struct Component
        {
            // 0 length ... 14 string (the data type names), 15 a literal keyword.
            uint8_t type = 15;
            // 0 none, 1 "+", 2 "#".
            uint8_t multiplier = 0;
            core::String keyword;

            bool Parse(core::StringView piece);
            bool MatchAt(const TokenVector& tokens, uint64_t& position) const;
        };

        bool universal = false;
        core::Array<Component> components;

        bool Parse(core::StringView text);
        bool Matches(const TokenVector& value) const;
        // A math function at the position whose category is one of the wanted ones.
        static bool MatchMath(const TokenVector& tokens, uint64_t& position, const uint8_t* categories,
                              uint32_t count);
    };

    bool IsComputationallyIndependent(const TokenVector& value) noexcept;
}
