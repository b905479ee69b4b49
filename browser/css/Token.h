#pragma once

// browser::css::Token and the tokenizer: CSS text becomes a flat array of
// tokens after the tokenization of CSS Syntax Level 3. Blocks and functions
// are not nested here (see ComponentValue.h and syntax/TokenReader.h), and
// the end-of-input token is never stored by Tokenize.
//
// Tokenizing never fails: malformed constructs become BadString, BadUrl or
// Delim tokens, unterminated strings and urls end at the end of input with
// reachedEnd set, an unterminated comment swallows the rest. The only error
// is core::OutOfMemory.

#include "browser/style/SharedValue.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    enum class TokenKind : uint8_t
    {
        Ident = 0,
        Function = 1,
        AtKeyword = 2,
        Hash = 3,
        String = 4,
        BadString = 5,
        Url = 6,
        BadUrl = 7,
        Number = 8,
        Percentage = 9,
        Dimension = 10,
        UnicodeRange = 11,
        Whitespace = 12,
        CDO = 13,
        CDC = 14,
        Colon = 15,
        Semicolon = 16,
        Comma = 17,
        OpenBracket = 18,
        CloseBracket = 19,
        OpenParen = 20,
        CloseParen = 21,
        OpenBrace = 22,
        CloseBrace = 23,
        Delim = 24,
        End = 25,
    };

    // How deep blocks, functions, conditions and nested rules may go; deeper
    // input is invalid (it could otherwise exhaust the stack of any walk).
    inline constexpr uint32_t kMaxNestingDepth = 100;

    // Function, "[", "(" and "{" open a block; their closers follow.
    inline bool IsOpeningKind(TokenKind kind) noexcept
    {
        return kind == TokenKind::Function || kind == TokenKind::OpenBracket || kind == TokenKind::OpenParen ||
               kind == TokenKind::OpenBrace;
    }
    // CloseParen for Function and "(", CloseBracket for "[", CloseBrace for "{";
    // End for any other kind.
    TokenKind ClosingKindOf(TokenKind opener) noexcept;

    // What few tokens carry: a numeric token's source text longer than fits in the token itself, and
    // a mixed Percentage's px part and expression.
    struct TokenRareData
    {
        core::String representation;
        float lengthPart = 0;
        style::SharedValueRef expression;
    };

    struct Token
    {
        // A sheet's tokens are written to fresh memory by the hundred thousand, moved whenever their
        // buffer grows and kept in declarations: the token is 40 bytes, what few tokens carry is
        // held apart (see TokenRareData), and its bytes may be moved as they are.
        TokenKind kind = TokenKind::End;
        uint8_t isInteger : 1 = 0;
        uint8_t isComputed : 1 = 0;
        uint8_t isIdHash : 1 = 0;
        // String and Url: the end of input closed the token.
        uint8_t reachedEnd : 1 = 0;

    private:
        // All zero: nothing. Low bit set: a representation of up to kInlineRepresentation bytes in
        // place, its length in the bits above, its bytes after. Otherwise the low 48 bits of the
        // address of the TokenRareData this token owns (heap blocks are aligned, and user addresses
        // take 47 bits).
        static constexpr uint64_t kInlineRepresentation = 5;
        uint8_t m_extra[6] = {};

    public:
        // Ident, Function, AtKeyword, Hash: the name; String: the contents;
        // Url: the url; Delim: the character; Dimension: the unit; " " for
        // Whitespace; empty otherwise.
        core::String value;
        union
        {
            double number = 0;
            // UnicodeRange: the first and last code points.
            struct
            {
                uint32_t rangeFirst;
                uint32_t rangeLast;
            };
        };

        Token() noexcept = default;
        explicit Token(TokenKind k) noexcept : kind(k) {}
        Token(TokenKind k, core::StringView text) : kind(k), value(text) {}
        Token(const Token& other);
        Token(Token&& other) noexcept : value(static_cast<core::String&&>(other.value))
        {
            TakePlainParts(other);
            other.ClearExtra();
        }
        Token& operator=(const Token& other);
        Token& operator=(Token&& other) noexcept
        {
            if (this != &other)
            {
                if (HasRare())
                    FreeRare();
                value = static_cast<core::String&&>(other.value);
                TakePlainParts(other);
                other.ClearExtra();
            }
            return *this;
        }
        ~Token()
        {
            if (HasRare())
                FreeRare();
        }

        // Numeric tokens: the source text of the number, without "%" or unit.
        core::StringView Representation() const noexcept;
        void SetRepresentation(core::StringView text);
        // A Percentage made by math evaluation for a mixed result: the px part,
        // held as the float that lengths use; set only with the expression.
        float LengthPart() const noexcept { return HasRare() ? Rare()->lengthPart : 0.0f; }
        void SetLengthPart(float px);
        // A mixed Percentage's expression, evaluated again against a percentage base.
        const style::SharedValueRef& Expression() const noexcept;
        void SetExpression(style::SharedValueRef expression);

        // An Ident whose value equals the keyword after folding A-Z on both sides.
        bool MatchesIdent(core::StringView keyword) const noexcept;
        // A Function named "var" or "env" (ASCII case-insensitive). Asked of every token of every
        // declaration, so the kind and length are tested here before any letters.
        bool IsVarOrEnv() const noexcept
        {
            return kind == TokenKind::Function && value.Length() == 3 && NamesVarOrEnv();
        }
        bool IsSubstitutionFunction() const noexcept { return IsVarOrEnv(); }
        bool Is(TokenKind k) const noexcept { return kind == k; }

    private:
        bool NamesVarOrEnv() const noexcept;

        // One load of the token's first eight bytes (the kind and flags below the extra bytes): read
        // for every token destroyed or moved.
        uint64_t ExtraBits() const noexcept
        {
            uint64_t head;
            __builtin_memcpy(&head, static_cast<const void*>(this), sizeof(head));
            return head >> 16;
        }
        bool HasRare() const noexcept
        {
            const uint64_t bits = ExtraBits();
            return bits != 0 && (bits & 1) == 0;
        }
        TokenRareData* Rare() const noexcept { return reinterpret_cast<TokenRareData*>(ExtraBits()); }
        // The record, made (holding the representation in place so far) when there is none yet.
        TokenRareData& RareForWriting();
        // Takes the record into the extra bytes (freeing it and raising OutOfMemory if its address
        // does not fit them).
        void Hold(TokenRareData* rare);
        void FreeRare() noexcept;
        // Writes the whole first eight bytes, kind and flags kept, so that the load of them that
        // follows (the destructor of a token just moved from) is served from the store instead of
        // stalling on a narrower one.
        void StoreExtra(uint64_t extra) noexcept
        {
            uint64_t head;
            __builtin_memcpy(&head, static_cast<const void*>(this), sizeof(head));
            head = (head & 0xFFFF) | extra << 16;
            __builtin_memcpy(static_cast<void*>(this), &head, sizeof(head));
        }
        void ClearExtra() noexcept { StoreExtra(0); }
        // The kind, the flags, the extra bytes and the number, as they are (the value apart).
        void TakePlainParts(const Token& other) noexcept
        {
            __builtin_memcpy(static_cast<void*>(this), static_cast<const void*>(&other), kPlainHead);
            __builtin_memcpy(static_cast<void*>(&number), static_cast<const void*>(&other.number), sizeof(number));
        }
        static constexpr uint64_t kPlainHead = 8;

    public:
        bool IsDelim(char c) const noexcept { return kind == TokenKind::Delim && value.Length() == 1 && value[0] == c; }
    };
    static_assert(sizeof(Token) == 40, "a token is written by the hundred thousand: keep it small");
}

// A token's string, its record and its expression know nothing of where the token lies.
template <>
inline constexpr bool core::IsRelocatable<browser::css::Token> = true;

namespace browser::css
{

    using TokenVector = core::Array<Token>;

    // CR, FF and CRLF become LF; NUL becomes U+FFFD. Nothing else changes.
    core::String PreprocessCss(core::StringView text);

    class Tokenizer
    {
    public:
        // The text must outlive the tokenizer: text that needs no preprocessing is read in place.
        Tokenizer(core::StringView text, bool unicodeRanges);
        // Never copied or moved: the read position may point into the tokenizer's own storage.
        Tokenizer(const Tokenizer&) = delete;
        Tokenizer& operator=(const Tokenizer&) = delete;

        // The next token, comments skipped; End at the end of input, forever.
        Token Next();
        // Next into a fresh (default) token.
        void NextInto(Token& token);
        // Appends the next token; false, with nothing appended, at the end of input.
        bool NextInto(TokenVector& tokens);

        bool WouldStartIdentifier(uint64_t position) const noexcept;
        // Bytes of the (preprocessed) text not read yet: at least as many as the tokens still to come.
        uint64_t BytesLeft() const noexcept { return m_length - m_position; }

    private:
        void ConsumeDelim(Token& token);
        void ConsumeString(Token& token, char quote);
        void ConsumeNumeric(Token& token);
        void ConsumeIdentLike(Token& token);
        void ConsumeUrl(Token& token);
        void ConsumeBadUrlRemnants();
        void ConsumeUnicodeRange(Token& token);
        core::String ConsumeName();
        void ConsumeEscape(core::String& out);

        bool AtEnd(uint64_t p) const noexcept { return p >= m_length; }
        // The byte at p, or 0 past the end (0 never occurs after preprocessing).
        char ByteAt(uint64_t p) const noexcept { return p < m_length ? m_data[p] : '\0'; }
        bool IsValidEscapeAt(uint64_t p) const noexcept;
        bool WouldStartNumber(uint64_t p) const noexcept;

        // The preprocessed text when preprocessing changed it; m_data reads it or the caller's text.
        core::String m_preprocessed;
        const char* m_data = nullptr;
        uint64_t m_length = 0;
        uint64_t m_position = 0;
        bool m_unicodeRanges = false;
    };

    // The tokens of the text in source order, without the End token.
    // unicodeRanges is set only by the parser of the "unicode-range" descriptor.
    TokenVector Tokenize(core::StringView text, bool unicodeRanges = false);
}
