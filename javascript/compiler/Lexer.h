#pragma once

// javascript::Lexer turns UTF-8 source text into tokens one at a time, on the
// parser's demand. It is a plain value: look-ahead copies it, reads a token or
// two and puts the copy back. Every token carries its byte offsets, line and
// column (1-based, columns in code points), whether a line terminator preceded
// it, and its value; names and string values are atoms of the given table, so
// names compare by pointer.
// - The lexer never decides between division and a regular expression: it
//   yields `/` or `/=` and the parser asks ReadRegExp to rescan that token.
// - Template parts are read by ReadTemplatePart, after a backquote (NextToken
//   does that) or after the `}` that closes a substitution (the parser does).
//   An invalid escape inside a template part does not throw: it is recorded
//   in the token (escapeError) and the cooked value is left null.
// Failures: every lexical error throws javascript::ParseError with its
// message and position; core::OutOfMemory passes through.

#include "core/String.h"
#include "javascript/compiler/ParseError.h"
#include "javascript/runtime/PrimitiveBigInt.h"
#include "javascript/runtime/PrimitiveString.h"

#include <cstdint>

namespace javascript
{
    class Utf16Builder;

    enum class TokenKind : uint8_t
    {
        EndOfInput = 0,
        Identifier,
        PrivateName,
        Number,
        BigInt,
        String,
        Template,
        RegExp,
        // Punctuators.
        LeftBrace, // 8
        RightBrace,
        LeftParen,
        RightParen,
        LeftBracket,
        RightBracket,
        Dot,
        Ellipsis,
        Semicolon,
        Comma,
        Colon,
        Question,
        QuestionDot,
        Arrow,
        Less,
        Greater,
        LessEqual,
        GreaterEqual,
        Equal,
        NotEqual,
        StrictEqual,
        StrictNotEqual,
        Plus,
        Minus,
        Star,
        Slash,
        Percent,
        StarStar,
        PlusPlus,
        MinusMinus,
        ShiftLeft,
        ShiftRight,
        ShiftRightUnsigned,
        Ampersand,
        Bar,
        Caret,
        Tilde,
        Bang,
        AmpersandAmpersand,
        BarBar,
        QuestionQuestion,
        Assign,
        PlusAssign,
        MinusAssign,
        StarAssign,
        SlashAssign,
        PercentAssign,
        StarStarAssign,
        ShiftLeftAssign,
        ShiftRightAssign,
        ShiftRightUnsignedAssign,
        AmpersandAssign,
        BarAssign,
        CaretAssign,
        AmpersandAmpersandAssign,
        BarBarAssign,
        QuestionQuestionAssign, // 64
        // Keywords, in alphabetical order.
        Break, // 65
        Case,
        Catch,
        Class,
        Const,
        Continue,
        Debugger,
        Default,
        Delete,
        Do,
        Else,
        Enum,
        Export,
        Extends,
        False,
        Finally,
        For,
        Function,
        If,
        Import,
        In,
        InstanceOf,
        New,
        Null,
        Return,
        Super,
        Switch,
        This,
        Throw,
        True,
        Try,
        TypeOf,
        Var,
        Void,
        While,
        With, // 100
    };

    constexpr bool IsKeywordToken(TokenKind kind) noexcept
    {
        return kind >= TokenKind::Break && kind <= TokenKind::With;
    }

    // The text of a punctuator or keyword kind; empty for the others.
    core::StringView TokenKindText(TokenKind kind) noexcept;

    struct Token
    {
        TokenKind kind = TokenKind::EndOfInput;
        uint32_t startOffset = 0;
        uint32_t endOffset = 0;
        int32_t line = 1;
        int32_t column = 1;
        bool newlineBefore = false;
        bool templateTail = false;
        // Template parts: the raw text.
        StringRef raw;
        // Template parts: the first invalid escape, empty when none.
        core::String escapeError;
        int32_t escapeErrorLine = 0;
        int32_t escapeErrorColumn = 0;
        bool legacyOctal = false;
        bool escaped = false;
        bool escapedKeyword = false;
        double number = 0;
        BigIntRef bigInt;
        // Names, strings, cooked template text (null after an invalid
        // escape), or the whole `/body/flags` of a regular expression.
        StringRef value;

        void Reset() noexcept;
    };

    class Lexer
    {
    public:
        // The text must stay alive while the lexer is used; it is limited to
        // 4 GiB - 1 bytes, since offsets are 32-bit.
        Lexer(const char* begin, const char* end, AtomTable& atoms, bool module);

        void NextToken(Token& token);
        void ReadTemplatePart(Token& token);
        void ReadRegExp(Token& token);

        // Throws a ParseError at the current position.
        [[noreturn]] void Fail(core::StringView message) const;

        uint32_t Line() const noexcept { return m_line; }
        int32_t Column() const noexcept { return m_column; }
        uint32_t Offset() const noexcept { return static_cast<uint32_t>(m_current - m_sourceBegin); }
        bool IsModule() const noexcept { return m_module; }

    private:
        void SkipWhiteSpaceAndComments(Token& token);
        void SkipLineComment() noexcept;
        void ReadIdentifier(Token& token);
        void ReadPrivateName(Token& token);
        void ReadNumber(Token& token);
        void ReadString(Token& token);
        void ReadPunctuator(Token& token);
        // Returns false when the escape was a line continuation or appended
        // nothing else worth noting; escapes go into the builder.
        void ReadEscape(Utf16Builder& builder, Token& token, bool inTemplate);
        uint32_t ReadUnicodeEscape();
        uint32_t ReadHexDigit();
        uint32_t PeekCodePoint(const char*& next) const noexcept;
        void AdvanceLineTerminator() noexcept;

        const char* m_sourceBegin;
        const char* m_sourceEnd;
        const char* m_current;
        uint32_t m_line = 1;
        int32_t m_column = 1;
        bool m_atLineStart = true;
        bool m_module = false;
        AtomTable* m_atoms;
    };
}
