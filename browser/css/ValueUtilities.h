#pragma once

// The toolkit that property parsers, shorthand callbacks and specified-value
// normalisers share on a flat, whitespace-free token vector: token makers,
// splitters into top-level components and slash- or comma-separated parts,
// range copies, lower-casing copies, the value tests that classify one
// component, and the side count of four-sided values.
//
// All functions are pure apart from the vectors they append to; nothing
// reports errors, and core::OutOfMemory is the only exception.

#include "browser/css/CssWideKeyword.h"
#include "browser/css/Token.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    // Tokens [first, last) of one vector.
    struct TokenRange
    {
        uint64_t first = 0;
        uint64_t last = 0;
    };

    Token MakeIdentToken(core::StringView text);
    Token MakeIntegerToken(int32_t n);
    Token MakeIntegerPercentageToken(int32_t n);
    Token MakeZeroPxToken();
    TokenVector MakeTokenVector(Token token);

    // Top-level component values of [from, to): a block or function with its
    // contents (to the end when unclosed), or a single token.
    core::Array<TokenRange> SplitComponents(const TokenVector& tokens, uint64_t from, uint64_t to);
    // The ranges between top-level "/" delims (one more than there are delims).
    core::Array<TokenRange> SplitAtSlashes(const TokenVector& tokens);
    // The ranges between top-level commas.
    core::Array<TokenRange> SplitAtCommas(const TokenVector& tokens);
    TokenVector CopyTokenRange(const TokenVector& tokens, TokenRange range);
    // Lower-cased copies, math functions kept as written.
    void AppendLowercased(const TokenVector& tokens, uint64_t from, uint64_t to, TokenVector& out);
    // As AppendLowercased, with a lone zero written as 0px.
    void AppendLengths(const TokenVector& tokens, uint64_t from, uint64_t to, TokenVector& out);
    // Idents, function names and units lower-cased; other tokens unchanged.
    Token LowercasedToken(const Token& token);

    bool ContainsFunction(const TokenVector& tokens, core::StringView name) noexcept;
    bool ContainsIdent(const TokenVector& tokens, core::StringView keyword) noexcept;
    bool IsKeyword(const TokenVector& tokens, TokenRange range, const char* const* keywords, uint64_t count) noexcept;
    bool IsLengthComponent(const TokenVector& tokens, TokenRange range) noexcept;
    bool IsNumberComponent(const TokenVector& tokens, TokenRange range) noexcept;
    bool IsColourComponent(const TokenVector& tokens, TokenRange range);
    bool IsImageComponent(const TokenVector& tokens, TokenRange range) noexcept;
    // How many of four side texts a four-side value must write (1 to 4).
    uint32_t CountSideValues(core::StringView top, core::StringView right, core::StringView bottom,
                             core::StringView left) noexcept;
    // The text of a token list as the shorthand serialisers write it.
    core::String TokenListText(const TokenVector& tokens);
}
