#pragma once

// Helpers of the style tests: values as the declaration reader hands them
// over (no whitespace tokens), and math results as single computed tokens.

#include "browser/css/CalcSerialize.h"
#include "browser/css/Token.h"

#include <gtest/gtest.h>

namespace style_test
{
    inline browser::css::TokenVector Value(const char* text)
    {
        browser::css::TokenVector tokens = browser::css::Tokenize(text);
        browser::css::TokenVector value;
        for (browser::css::Token& token : tokens)
            if (token.kind != browser::css::TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // The token a math function evaluates to, as the pre-evaluation makes it.
    inline browser::css::Token MathToken(const char* text)
    {
        browser::css::TokenVector tokens = Value(text);
        uint64_t position = 0;
        browser::css::Token out;
        browser::css::UnitBases bases;
        EXPECT_TRUE(browser::css::EvaluateMathFunction(tokens, position, bases, out)) << text;
        return out;
    }
}
