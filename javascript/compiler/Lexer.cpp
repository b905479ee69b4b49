/*
 * Splits UTF-8 source text into tokens, one per call, moving a single cursor that carries its line
 * and column along. NextToken clears the token, skips blanks and comments, and picks a reader by
 * the first byte; the reader consumes the text and fills in kind and value. Names and string
 * contents are interned in the atom table, and errors leave as parse errors with a position. A
 * slash comes out as a punctuator at first, and ReadRegExp scans again from that token's start
 * when a regular expression is wanted. Template text is read in parts, each ending at a backtick
 * or at the opening of a substitution.
 */
#include "javascript/compiler/Lexer.h"

#include "core/Array.h"
#include "core/Format.h"
#include "core/NumberText.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/NumberText.h"

namespace javascript
{
    namespace
    {
        // One fixed spelling and its token kind. The length is stored by hand and has to equal
        // that of the text, since matching and TokenKindText rely on it and not on the terminating
        // zero.
        struct LexerWord
        {
            const char* text;
            uint8_t length;
            TokenKind kind;
        };

        // Longer punctuators first, so the first hit is the longest match.
        constexpr LexerWord LexerPunctuators[] = {
            {">>>=", 4, TokenKind::ShiftRightUnsignedAssign},
            {"...", 3, TokenKind::Ellipsis},
            {"===", 3, TokenKind::StrictEqual},
            {"!==", 3, TokenKind::StrictNotEqual},
            {"**=", 3, TokenKind::StarStarAssign},
            {"<<=", 3, TokenKind::ShiftLeftAssign},
            {">>=", 3, TokenKind::ShiftRightAssign},
            {">>>", 3, TokenKind::ShiftRightUnsigned},
            {"&&=", 3, TokenKind::AmpersandAmpersandAssign},
            {"||=", 3, TokenKind::BarBarAssign},
            {"?""?=", 3, TokenKind::QuestionQuestionAssign},
            {"?.", 2, TokenKind::QuestionDot},
            {"=>", 2, TokenKind::Arrow},
            {"<=", 2, TokenKind::LessEqual},
            {">=", 2, TokenKind::GreaterEqual},
            {"==", 2, TokenKind::Equal},
            {"!=", 2, TokenKind::NotEqual},
            {"**", 2, TokenKind::StarStar},
            {"++", 2, TokenKind::PlusPlus},
            {"--", 2, TokenKind::MinusMinus},
            {"<<", 2, TokenKind::ShiftLeft},
            {">>", 2, TokenKind::ShiftRight},
            {"&&", 2, TokenKind::AmpersandAmpersand},
            {"||", 2, TokenKind::BarBar},
            {"?""?", 2, TokenKind::QuestionQuestion},
            {"+=", 2, TokenKind::PlusAssign},
            {"-=", 2, TokenKind::MinusAssign},
            {"*=", 2, TokenKind::StarAssign},
            {"/=", 2, TokenKind::SlashAssign},
            {"%=", 2, TokenKind::PercentAssign},
            {"&=", 2, TokenKind::AmpersandAssign},
            {"|=", 2, TokenKind::BarAssign},
            {"^=", 2, TokenKind::CaretAssign},
            {"{", 1, TokenKind::LeftBrace},
            {"}", 1, TokenKind::RightBrace},
            {"(", 1, TokenKind::LeftParen},
            {")", 1, TokenKind::RightParen},
            {"[", 1, TokenKind::LeftBracket},
            {"]", 1, TokenKind::RightBracket},
            {".", 1, TokenKind::Dot},
            {";", 1, TokenKind::Semicolon},
            {",", 1, TokenKind::Comma},
            {":", 1, TokenKind::Colon},
            {"?", 1, TokenKind::Question},
            {"<", 1, TokenKind::Less},
            {">", 1, TokenKind::Greater},
            {"+", 1, TokenKind::Plus},
            {"-", 1, TokenKind::Minus},
            {"*", 1, TokenKind::Star},
            {"/", 1, TokenKind::Slash},
            {"%", 1, TokenKind::Percent},
            {"&", 1, TokenKind::Ampersand},
            {"|", 1, TokenKind::Bar},
            {"^", 1, TokenKind::Caret},
            {"~", 1, TokenKind::Tilde},
            {"!", 1, TokenKind::Bang},
            {"=", 1, TokenKind::Assign},
        };

        constexpr uint32_t LexerPunctuatorCount = sizeof(LexerPunctuators) / sizeof(LexerPunctuators[0]);

        // The punctuators by their first character, each character's in the table's order (longest
        // first): a token is matched against the few that can start it rather than against all.
        struct LexerPunctuatorStarts
        {
            // For a character c, the entries order[first[c]] up to, but not including,
            // order[first[c] + count[c]] are indices into LexerPunctuators. For '>' they are 0, 6,
            // 7, 14, 21 and 45: >>>=, >>=, >>>, >=, >> and >. Indices are stored in a byte, so the
            // table cannot grow past 256 rows.
            uint8_t first[128] = {};
            uint8_t count[128] = {};
            uint8_t order[LexerPunctuatorCount] = {};
        };

        // Built at compile time by one pass over the table per ASCII character. The inner loop
        // goes upwards, which keeps the longest-first order inside each group; a character that
        // starts no punctuator gets a count of 0.
        constexpr LexerPunctuatorStarts MakeLexerPunctuatorStarts()
        {
            LexerPunctuatorStarts starts;
            uint32_t next = 0;
            for (uint32_t c = 0; c < 128; ++c)
            {
                starts.first[c] = static_cast<uint8_t>(next);
                for (uint32_t i = 0; i < LexerPunctuatorCount; ++i)
                    if (static_cast<unsigned char>(LexerPunctuators[i].text[0]) == c)
                    {
                        starts.order[next++] = static_cast<uint8_t>(i);
                        ++starts.count[c];
                    }
            }
            return starts;
        }

        constexpr LexerPunctuatorStarts LexerPunctuatorsByStart = MakeLexerPunctuatorStarts();

        // The order of the rows matters: TokenKindText finds a keyword by its distance from
        // TokenKind::Break, so the rows must follow the order of the enumerators. The bound must
        // match the number of rows as well, since a missing row would leave an entry with a null
        // text that LexerKeywordKind would read.
        constexpr LexerWord LexerKeywords[36] = {
            {"break", 5, TokenKind::Break},         {"case", 4, TokenKind::Case},
            {"catch", 5, TokenKind::Catch},         {"class", 5, TokenKind::Class},
            {"const", 5, TokenKind::Const},         {"continue", 8, TokenKind::Continue},
            {"debugger", 8, TokenKind::Debugger},   {"default", 7, TokenKind::Default},
            {"delete", 6, TokenKind::Delete},       {"do", 2, TokenKind::Do},
            {"else", 4, TokenKind::Else},           {"enum", 4, TokenKind::Enum},
            {"export", 6, TokenKind::Export},       {"extends", 7, TokenKind::Extends},
            {"false", 5, TokenKind::False},         {"finally", 7, TokenKind::Finally},
            {"for", 3, TokenKind::For},             {"function", 8, TokenKind::Function},
            {"if", 2, TokenKind::If},               {"import", 6, TokenKind::Import},
            {"in", 2, TokenKind::In},               {"instanceof", 10, TokenKind::InstanceOf},
            {"new", 3, TokenKind::New},             {"null", 4, TokenKind::Null},
            {"return", 6, TokenKind::Return},       {"super", 5, TokenKind::Super},
            {"switch", 6, TokenKind::Switch},       {"this", 4, TokenKind::This},
            {"throw", 5, TokenKind::Throw},         {"true", 4, TokenKind::True},
            {"try", 3, TokenKind::Try},             {"typeof", 6, TokenKind::TypeOf},
            {"var", 3, TokenKind::Var},             {"void", 4, TokenKind::Void},
            {"while", 5, TokenKind::While},         {"with", 4, TokenKind::With},
        };

        // The keyword spelled by the bytes, or Identifier.
        TokenKind LexerKeywordKind(const char* text, uint64_t length) noexcept
        {
            // The shortest keywords have 2 letters and the longest, instanceof, has 10. The length
            // test comes first, so text[0] is not read for an empty spelling. Words outside the
            // table, such as let, come out as Identifier.
            if (length < 2 || length > 10 || text[0] < 'a' || text[0] > 'z')
                return TokenKind::Identifier;
            for (const LexerWord& word : LexerKeywords)
            {
                if (word.text[0] != text[0] || word.length != length)
                    continue;
                // The first letter has already been compared, so the loop starts at 1.
                bool same = true;
                for (uint64_t i = 1; i < length && same; ++i)
                    same = word.text[i] == text[i];
                if (same)
                    return word.kind;
            }
            return TokenKind::Identifier;
        }

        bool LexerIsDecimalDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        bool LexerIsAsciiIdentifierStart(uint32_t c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
        }

        bool LexerIsIdentifierStart(uint32_t c) noexcept
        {
            if (c < 0x80)
                return LexerIsAsciiIdentifierStart(c);
            // The joiners U+200C and U+200D may continue a name but not begin one, so they are
            // taken out of the part characters here.
            return c != 0x200C && c != 0x200D && IsIdentifierPart(c);
        }

        bool LexerIsLineTerminator(uint32_t c) noexcept { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

        // The value of a digit in bases up to 36, with 99 for other characters. A caller needs
        // just one comparison with its radix: 'g' gives 16 and '_' gives 99, and both fail the
        // test for a hexadecimal digit.
        int32_t LexerDigitValue(char c) noexcept
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'z')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'Z')
                return c - 'A' + 10;
            return 99;
        }
    }

    core::StringView TokenKindText(TokenKind kind) noexcept
    {
        for (const LexerWord& word : LexerPunctuators)
        {
            if (word.kind == kind)
                return core::StringView(word.text, word.text + word.length);
        }
        if (IsKeywordToken(kind))
        {
            // Break is row 0, and each later keyword's row is its distance from Break in the
            // enumeration.
            const LexerWord& word = LexerKeywords[static_cast<uint8_t>(kind) - static_cast<uint8_t>(TokenKind::Break)];
            return core::StringView(word.text, word.text + word.length);
        }
        // Kinds without a fixed spelling, such as Number or Identifier, get an empty view.
        return core::StringView();
    }

    // NextToken fills the same token object again and again, and a reader sets only the fields
    // that concern it. A field left out here would carry over from the token before, for example a
    // legacyOctal flag from a number to the next name.
    void Token::Reset() noexcept
    {
        kind = TokenKind::EndOfInput;
        startOffset = 0;
        endOffset = 0;
        line = 1;
        column = 1;
        newlineBefore = false;
        templateTail = false;
        raw = nullptr;
        escapeError.Clear();
        escapeErrorLine = 0;
        escapeErrorColumn = 0;
        legacyOctal = false;
        escaped = false;
        escapedKeyword = false;
        number = 0;
        bigInt = BigIntRef();
        value = nullptr;
    }

    // The lexer keeps pointers into the source and to the atom table and copies neither, so both
    // must outlive it.
    Lexer::Lexer(const char* begin, const char* end, AtomTable& atoms, bool module)
        : m_sourceBegin(begin), m_sourceEnd(end), m_current(begin), m_module(module), m_atoms(&atoms)
    {
        // Keeps every offset into the text, the end included, within 32 bits.
        if (static_cast<uint64_t>(end - begin) >= UINT32_MAX)
            ThrowParseError("The source text is too long", 1, 1);
    }

    // Reports the cursor's present position, so a caller that wants to point at a certain
    // character moves the cursor there first. It does not return; ReadHexDigit ends in it without
    // a return value.
    void Lexer::Fail(core::StringView message) const
    {
        ThrowParseError(message, static_cast<int32_t>(m_line), m_column);
    }

    // Decodes the code point at the cursor without moving the cursor and leaves next just after
    // it; a caller accepts the character by assigning next to m_current. Callers first make sure
    // that some input is left.
    uint32_t Lexer::PeekCodePoint(const char*& next) const noexcept
    {
        next = m_current;
        return core::Utf8::NextBounded(next, m_sourceEnd);
    }

    // The cursor must be at a line terminator, because any byte other than a carriage return or
    // newline is taken for the first of a three-byte U+2028 or U+2029. A carriage return followed
    // by a newline counts as one line.
    void Lexer::AdvanceLineTerminator() noexcept
    {
        const char c = *m_current;
        if (c == '\r')
        {
            ++m_current;
            if (m_current < m_sourceEnd && *m_current == '\n')
                ++m_current;
        }
        else if (c == '\n')
            ++m_current;
        else
            m_current += 3; // U+2028 or U+2029
        ++m_line;
        m_column = 1;
    }

    // Stops in front of the line terminator and leaves it to SkipWhiteSpaceAndComments, which
    // counts the line and sets the newline flags. The comment's opening characters need no special
    // step, as they are skipped like the rest.
    void Lexer::SkipLineComment() noexcept
    {
        while (m_current < m_sourceEnd)
        {
            const unsigned char c = static_cast<unsigned char>(*m_current);
            if (c == '\n' || c == '\r')
                return;
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8; comparing bytes finds them
            // without decoding.
            if (c == 0xE2 && m_sourceEnd - m_current >= 3 && static_cast<unsigned char>(m_current[1]) == 0x80 &&
                (static_cast<unsigned char>(m_current[2]) == 0xA8 || static_cast<unsigned char>(m_current[2]) == 0xA9))
                return;
            if (c < 0x80)
                ++m_current;
            else
                core::Utf8::NextBounded(m_current, m_sourceEnd);
            // Columns count code points, not bytes: a three-byte character moves the column by
            // one.
            ++m_column;
        }
    }

    // Returns at the first byte that belongs to a token, or at the end of the input. A line
    // terminator on the way, also one inside a block comment, sets newlineBefore in the token
    // about to be read.
    void Lexer::SkipWhiteSpaceAndComments(Token& token)
    {
        // Outside modules, <!-- opens a line comment anywhere, but --> does so only where no token
        // has come before it on the line, so n-->0 still reads as -- and >. A #! counts as a
        // comment only at the very first byte of the source; elsewhere the # is left to NextToken.
        while (m_current < m_sourceEnd)
        {
            const unsigned char c = static_cast<unsigned char>(*m_current);
            const uint64_t left = static_cast<uint64_t>(m_sourceEnd - m_current);
            if (c == '\n' || c == '\r')
            {
                AdvanceLineTerminator();
                // Holds until NextToken has read a token. Blanks and comments leave it alone, so
                // an indented --> is still a comment.
                m_atLineStart = true;
                token.newlineBefore = true;
            }
            else if (c == ' ' || c == '\t' || c == '\v' || c == '\f')
            {
                ++m_current;
                ++m_column;
            }
            else if (c == '/' && left >= 2 && m_current[1] == '/')
                SkipLineComment();
            else if (c == '/' && left >= 2 && m_current[1] == '*')
            {
                // Kept for the error: an unterminated comment is reported where it opens, not at
                // the end of the input.
                const uint32_t startLine = m_line;
                const int32_t startColumn = m_column;
                m_current += 2;
                m_column += 2;
                for (;;)
                {
                    if (m_current >= m_sourceEnd)
                        ThrowParseError("Unterminated comment", static_cast<int32_t>(startLine), startColumn);
                    const char* next = nullptr;
                    const uint32_t d = PeekCodePoint(next);
                    if (d == '*' && next < m_sourceEnd && *next == '/')
                    {
                        m_current += 2;
                        m_column += 2;
                        break;
                    }
                    if (LexerIsLineTerminator(d))
                    {
                        AdvanceLineTerminator();
                        token.newlineBefore = true;
                    }
                    else
                    {
                        m_current = next;
                        ++m_column;
                    }
                }
            }
            else if (c == '<' && !m_module && left >= 4 && m_current[1] == '!' && m_current[2] == '-' && m_current[3] == '-')
                SkipLineComment();
            else if (c == '-' && !m_module && m_atLineStart && left >= 3 && m_current[1] == '-' && m_current[2] == '>')
                SkipLineComment();
            else if (c == '#' && m_current == m_sourceBegin && left >= 2 && m_current[1] == '!')
                SkipLineComment();
            else if (c >= 0x80)
            {
                // Beyond ASCII, only line terminators and white space are skipped; other
                // characters go back to NextToken as the start of a token.
                const char* next = nullptr;
                const uint32_t d = PeekCodePoint(next);
                if (d == 0x2028 || d == 0x2029)
                {
                    AdvanceLineTerminator();
                    m_atLineStart = true;
                    token.newlineBefore = true;
                }
                else if (IsWhiteSpace(d))
                {
                    m_current = next;
                    ++m_column;
                }
                else
                    return;
            }
            else
                return;
        }
    }

    // The start position is taken after the skipping and the end offset after the reader, so the
    // two enclose just the token's text. At the end of the input the cursor stays put, and further
    // calls give EndOfInput again.
    void Lexer::NextToken(Token& token)
    {
        token.Reset();
        SkipWhiteSpaceAndComments(token);
        token.startOffset = Offset();
        token.line = static_cast<int32_t>(m_line);
        token.column = m_column;
        if (m_current >= m_sourceEnd)
        {
            token.kind = TokenKind::EndOfInput;
            token.endOffset = token.startOffset;
            return;
        }
        const unsigned char c = static_cast<unsigned char>(*m_current);
        if (c == '"' || c == '\'')
            ReadString(token);
        else if (LexerIsDecimalDigit(static_cast<char>(c)) ||
                 (c == '.' && m_sourceEnd - m_current >= 2 && LexerIsDecimalDigit(m_current[1])))
            ReadNumber(token);
        else if (c == '\\')
            ReadIdentifier(token);
        else if (c == '`')
        {
            // ReadTemplatePart expects the cursor past the delimiter that opens the part, so the
            // backtick is consumed here.
            ++m_current;
            ++m_column;
            ReadTemplatePart(token);
        }
        else if (c >= 0x80)
        {
            // A character that cannot begin a name is sent to ReadPunctuator, which has no match
            // for non-ASCII input and reports it.
            const char* next = nullptr;
            if (LexerIsIdentifierStart(PeekCodePoint(next)))
                ReadIdentifier(token);
            else
                ReadPunctuator(token);
        }
        else if (LexerIsAsciiIdentifierStart(c))
            ReadIdentifier(token);
        else if (c == '#')
            ReadPrivateName(token);
        else
            ReadPunctuator(token);
        token.endOffset = Offset();
        // From here to the next line terminator a --> is no longer a comment.
        m_atLineStart = false;
    }

    // Consumes one digit, or fails with the cursor still on the wrong character.
    uint32_t Lexer::ReadHexDigit()
    {
        if (m_current < m_sourceEnd)
        {
            const int32_t digit = LexerDigitValue(*m_current);
            if (digit < 16)
            {
                ++m_current;
                ++m_column;
                return static_cast<uint32_t>(digit);
            }
        }
        Fail("Invalid hexadecimal escape sequence");
    }

    // Starts just after the u and takes either one or more digits in braces or exactly four
    // digits. The four-digit form can return half of a surrogate pair; it is for the caller to
    // decide what to do with it.
    uint32_t Lexer::ReadUnicodeEscape()
    {
        if (m_current < m_sourceEnd && *m_current == '{')
        {
            ++m_current;
            ++m_column;
            uint32_t value = 0;
            bool any = false;
            for (;;)
            {
                if (m_current >= m_sourceEnd)
                    Fail("Invalid Unicode escape sequence");
                const char c = *m_current;
                if (c == '}' && any)
                {
                    ++m_current;
                    ++m_column;
                    return value;
                }
                const int32_t digit = LexerDigitValue(c);
                if (digit >= 16)
                    Fail("Invalid Unicode escape sequence");
                value = value * 16 + static_cast<uint32_t>(digit);
                if (value > 0x10FFFF)
                    Fail("Undefined Unicode code point");
                any = true;
                ++m_current;
                ++m_column;
            }
        }
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value * 16 + ReadHexDigit();
        return value;
    }

    // Reads a name from its first character on. An unescaped first character is tested only as a
    // part character here, so callers must have checked that it can start a name; an escaped one
    // is checked below.
    void Lexer::ReadIdentifier(Token& token)
    {
        const char* start = m_current;
        // Stays empty until the first escape. A name without escapes is interned straight from the
        // source bytes.
        Utf16Builder builder;
        bool escaped = false;
        while (m_current < m_sourceEnd)
        {
            const unsigned char c = static_cast<unsigned char>(*m_current);
            if (c == '\\')
            {
                const char* escapeStart = m_current;
                ++m_current;
                ++m_column;
                if (m_current >= m_sourceEnd || *m_current != 'u')
                    Fail("Invalid escape in an identifier");
                ++m_current;
                ++m_column;
                const uint32_t codePoint = ReadUnicodeEscape();
                const bool first = escapeStart == start;
                if (first ? !LexerIsIdentifierStart(codePoint) : !IsIdentifierPart(codePoint))
                    Fail("Invalid escape in an identifier");
                if (!escaped)
                {
                    builder.AppendUtf8(core::StringView(start, escapeStart));
                    escaped = true;
                }
                builder.AppendCodePoint(codePoint);
            }
            else if (c < 0x80)
            {
                if (!IsIdentifierPart(c))
                    break;
                if (escaped)
                    builder.Append(static_cast<char16_t>(c));
                ++m_current;
                ++m_column;
            }
            else
            {
                const char* next = nullptr;
                const uint32_t codePoint = PeekCodePoint(next);
                if (!IsIdentifierPart(codePoint))
                    break;
                if (escaped)
                    builder.AppendCodePoint(codePoint);
                m_current = next;
                ++m_column;
            }
        }
        if (!escaped)
        {
            token.kind = LexerKeywordKind(start, static_cast<uint64_t>(m_current - start));
            // The spelling is interned for keywords as well, so value is set whatever the kind.
            token.value = m_atoms->Intern(core::StringView(start, m_current));
            return;
        }
        token.kind = TokenKind::Identifier;
        token.escaped = true;
        token.value = m_atoms->Intern(builder.Data(), builder.Count());
        // The buffer has room for all keywords, the longest having 10 letters, so a longer name
        // need not be looked at.
        if (builder.Count() <= 12)
        {
            char ascii[12];
            bool allAscii = true;
            for (uint64_t i = 0; i < builder.Count() && allAscii; ++i)
            {
                // Without this test a unit cut down to a byte could spell a keyword: U+0169 would
                // become 0x69, the letter i.
                allAscii = builder.Data()[i] < 0x80;
                ascii[i] = static_cast<char>(builder.Data()[i]);
            }
            if (allAscii && LexerKeywordKind(ascii, builder.Count()) != TokenKind::Identifier)
                token.escapedKeyword = true;
        }
    }

    // Reads the name after the # with ReadIdentifier and then replaces its result. The start is
    // checked first because ReadIdentifier would take the 1 in #1 as a part character.
    void Lexer::ReadPrivateName(Token& token)
    {
        ++m_current;
        ++m_column;
        if (m_current >= m_sourceEnd)
            Fail("Invalid or unexpected token");
        const char* next = nullptr;
        if (*m_current != '\\' && !LexerIsIdentifierStart(PeekCodePoint(next)))
            Fail("Invalid or unexpected token");
        ReadIdentifier(token);
        // Refers to the string held by token.value, so it must be copied into the builder before
        // token.value is replaced.
        const PrimitiveString& name = *token.value;
        Utf16Builder builder;
        builder.Append(u'#');
        builder.Append(name.Data(), name.Length());
        // The atom includes the #, so #x and x have different values.
        token.value = m_atoms->Intern(builder.Data(), builder.Count());
        // Overrides what ReadIdentifier found: #if is a private name, not the keyword, and how it
        // was spelled makes no difference.
        token.kind = TokenKind::PrivateName;
        token.escaped = false;
        token.escapedKeyword = false;
    }

    // Chooses the radix from the prefix, collects the digits, converts them, and finally checks
    // for a BigInt suffix and for what follows the literal.
    void Lexer::ReadNumber(Token& token)
    {
        // The literal as the converters need it: separators and radix prefix left out, the point,
        // exponent mark and sign kept. 1_000.5E3 is collected as 1000.5e3, which gives 1000500.
        core::Array<char> digits;
        int32_t radix = 10;
        bool nonInteger = false;
        // Digits of the radix with separators only between two digits.
        auto readDigits = [&](int32_t digitRadix) {
            bool lastWasDigit = false;
            while (m_current < m_sourceEnd)
            {
                const char c = *m_current;
                if (c == '_')
                {
                    // Needs a digit of this radix on both sides. 1_0 passes, while 1_ and 1__0
                    // fail at the first separator, and 0x_1 fails because each call starts with no
                    // digit seen.
                    if (!lastWasDigit || m_current + 1 >= m_sourceEnd || LexerDigitValue(m_current[1]) >= digitRadix)
                        Fail("Numeric separators are only allowed between digits");
                    lastWasDigit = false;
                }
                else if (LexerDigitValue(c) < digitRadix)
                {
                    digits.PushBack(c);
                    lastWasDigit = true;
                }
                else
                    break;
                ++m_current;
                ++m_column;
            }
        };
        const uint64_t left = static_cast<uint64_t>(m_sourceEnd - m_current);
        const char second = left >= 2 ? m_current[1] : '\0';
        if (*m_current == '0' && (second == 'x' || second == 'X' || second == 'o' || second == 'O' || second == 'b' || second == 'B'))
        {
            radix = (second == 'x' || second == 'X') ? 16 : (second == 'o' || second == 'O') ? 8 : 2;
            m_current += 2;
            m_column += 2;
            readDigits(radix);
            // readDigits accepts an empty run, so a bare 0x has to be caught here.
            if (digits.Count() == 0)
                Fail("Missing digits after the radix prefix");
        }
        else if (*m_current == '0' && second == '_')
        {
            // Moves past the zero so that the error points at the separator.
            ++m_current;
            ++m_column;
            Fail("Numeric separators are not allowed after a leading zero");
        }
        else if (*m_current == '0' && LexerIsDecimalDigit(second))
        {
            // Set for any number with a digit right after a leading zero, whether it turns out
            // octal or decimal.
            token.legacyOctal = true;
            bool decimal = false;
            const char* scan = m_current + 1;
            // Looks ahead over the whole run of digits, since a late 8 or 9 changes the radix of
            // all of them: 010 is 8, but 0108 is one hundred and eight.
            while (scan < m_sourceEnd && (LexerIsDecimalDigit(*scan) || *scan == '_'))
            {
                if (*scan == '_')
                {
                    // Puts the cursor on the separator, so that Fail reports that column.
                    m_column += static_cast<int32_t>(scan - m_current);
                    m_current = scan;
                    Fail("Numeric separators are not allowed in a number that begins with 0");
                }
                decimal = decimal || *scan == '8' || *scan == '9';
                ++scan;
            }
            if (!decimal)
            {
                radix = 8;
                readDigits(8);
            }
        }
        // Only decimal literals have a fraction or an exponent. In 0x1e5 the e was already read as
        // a digit, giving 485. A literal such as .5 arrives with no digits before the point, and
        // the first call then reads none.
        if (radix == 10)
        {
            readDigits(10);
            if (m_current < m_sourceEnd && *m_current == '.')
            {
                nonInteger = true;
                ++m_current;
                ++m_column;
                digits.PushBack('.');
                if (m_current < m_sourceEnd && *m_current == '_')
                    Fail("Numeric separators are only allowed between digits");
                readDigits(10);
            }
            if (m_current < m_sourceEnd && (*m_current == 'e' || *m_current == 'E'))
            {
                nonInteger = true;
                ++m_current;
                ++m_column;
                digits.PushBack('e');
                if (m_current < m_sourceEnd && (*m_current == '+' || *m_current == '-'))
                {
                    digits.PushBack(*m_current);
                    ++m_current;
                    ++m_column;
                }
                // Another empty run that readDigits would let through, as in 1e+.
                if (m_current >= m_sourceEnd || !LexerIsDecimalDigit(*m_current))
                    Fail("Missing digits in the exponent");
                readDigits(10);
            }
            token.number = core::ParseDouble(core::StringView(digits.Data(), digits.Data() + digits.Count()));
        }
        else
        {
            // Rounded once from the exact integer, also beyond 2^53.
            core::Array<char16_t> units;
            for (uint64_t i = 0; i < digits.Count(); ++i)
                units.PushBack(static_cast<char16_t>(digits.Data()[i]));
            double value = 0;
            ParseRadixDigits(units.Data(), units.Count(), radix, value);
            token.number = value;
        }
        token.kind = TokenKind::Number;
        // The digits collected above serve again for the BigInt, which is why the point and
        // exponent forms are refused first: past that test the array holds nothing but digits of
        // the radix.
        if (m_current < m_sourceEnd && *m_current == 'n')
        {
            if (nonInteger || token.legacyOctal)
                Fail("Invalid BigInt literal");
            ++m_current;
            ++m_column;
            token.kind = TokenKind::BigInt;
            token.bigInt = BigIntFromDigits(digits.Data(), digits.Data() + digits.Count(), radix);
        }
        // Rejects 3in and 1.toString, and also digits beyond the radix: 0b12 stops after the 1 and
        // fails on the 2.
        if (m_current < m_sourceEnd)
        {
            const char* next = nullptr;
            const uint32_t c = PeekCodePoint(next);
            if ((c < 0x80 && LexerIsDecimalDigit(static_cast<char>(c))) || c == '\\' || LexerIsIdentifierStart(c))
                Fail("An identifier or a number follows a numeric literal directly");
        }
    }

    // Starts just after the backslash and appends what the escape stands for. Shared by strings
    // and templates; inTemplate forbids octal escapes and changes the message for input that ends
    // here.
    void Lexer::ReadEscape(Utf16Builder& builder, Token& token, bool inTemplate)
    {
        if (m_current >= m_sourceEnd)
            Fail(inTemplate ? "Unterminated template literal" : "Unterminated string literal");
        const char c = *m_current;
        if (static_cast<unsigned char>(c) >= 0x80)
        {
            const char* next = nullptr;
            const uint32_t codePoint = PeekCodePoint(next);
            // A backslash before a line terminator continues the line and adds nothing to the
            // value.
            if (codePoint == 0x2028 || codePoint == 0x2029)
                AdvanceLineTerminator();
            else
            {
                builder.AppendCodePoint(codePoint);
                m_current = next;
                ++m_column;
            }
            return;
        }
        if (c == '\n' || c == '\r')
        {
            AdvanceLineTerminator();
            return;
        }
        const char following = m_sourceEnd - m_current >= 2 ? m_current[1] : '\0';
        // \0 is the null character only when no digit follows. \01 goes on to the octal case
        // below.
        if (c == '0' && !LexerIsDecimalDigit(following))
        {
            builder.Append(u'\0');
            ++m_current;
            ++m_column;
            return;
        }
        if (LexerIsDecimalDigit(c))
        {
            if (inTemplate)
                Fail("Octal escape sequences are not allowed in template literals");
            token.legacyOctal = true;
            // \8 and \9 are not octal and stand for the digit itself, but they set the flag all
            // the same.
            if (c == '8' || c == '9')
            {
                builder.Append(static_cast<char16_t>(c));
                ++m_current;
                ++m_column;
                return;
            }
            // The limit keeps the value within a byte: \377 is 255, while \400 reads only 40, a
            // space, and leaves the last 0 as plain text.
            const int maxDigits = c <= '3' ? 3 : 2;
            uint32_t value = 0;
            for (int i = 0; i < maxDigits && m_current < m_sourceEnd && *m_current >= '0' && *m_current <= '7'; ++i)
            {
                value = value * 8 + static_cast<uint32_t>(*m_current - '0');
                ++m_current;
                ++m_column;
            }
            builder.Append(static_cast<char16_t>(value));
            return;
        }
        // The letter is passed first, so that the hexadecimal readers begin at their digits.
        ++m_current;
        ++m_column;
        switch (c)
        {
        case 'b': builder.Append(u'\b'); return;
        case 'f': builder.Append(u'\f'); return;
        case 'n': builder.Append(u'\n'); return;
        case 'r': builder.Append(u'\r'); return;
        case 't': builder.Append(u'\t'); return;
        case 'v': builder.Append(u'\v'); return;
        case 'x':
        {
            const uint32_t high = ReadHexDigit();
            const uint32_t low = ReadHexDigit();
            builder.Append(static_cast<char16_t>(high * 16 + low));
            return;
        }
        case 'u':
        {
            const uint32_t codePoint = ReadUnicodeEscape();
            if (codePoint > 0xFFFF)
                builder.AppendCodePoint(codePoint);
            else
                builder.Append(static_cast<char16_t>(codePoint));
            return;
        }
        // Other ASCII characters stand for themselves, among them both quotes and the backslash.
        default: builder.Append(static_cast<char16_t>(c)); return;
        }
    }

    void Lexer::ReadString(Token& token)
    {
        const char quote = *m_current;
        // A string left open is reported at its opening quote, since the cursor may be far away by
        // then.
        const int32_t quoteLine = static_cast<int32_t>(m_line);
        const int32_t quoteColumn = m_column;
        ++m_current;
        ++m_column;
        Utf16Builder builder;
        for (;;)
        {
            if (m_current >= m_sourceEnd)
                ThrowParseError("Unterminated string literal", quoteLine, quoteColumn);
            const char c = *m_current;
            if (c == quote)
            {
                ++m_current;
                ++m_column;
                break;
            }
            // Only a raw newline or carriage return is refused. U+2028 and U+2029 go through the
            // non-ASCII branch below and become part of the value.
            if (c == '\n' || c == '\r')
                ThrowParseError("Unterminated string literal", quoteLine, quoteColumn);
            if (c == '\\')
            {
                ++m_current;
                ++m_column;
                // Marks the token as legacyOctal when the escape is an octal one; the string is
                // still read to its end.
                ReadEscape(builder, token, false);
            }
            else if (static_cast<unsigned char>(c) >= 0x80)
            {
                const char* next = nullptr;
                builder.AppendCodePoint(PeekCodePoint(next));
                m_current = next;
                ++m_column;
            }
            else
            {
                builder.Append(static_cast<char16_t>(c));
                ++m_current;
                ++m_column;
            }
        }
        token.kind = TokenKind::String;
        token.value = m_atoms->Intern(builder.Data(), builder.Count());
    }

    // Reads up to and past the next backtick or ${ and builds two texts at once: cooked has the
    // escapes replaced, raw keeps them as written. It also sets the end offset and the line-start
    // flag itself, so it leaves a finished token when called without NextToken.
    void Lexer::ReadTemplatePart(Token& token)
    {
        // Cleared here as well because a call that does not come through NextToken has no Reset
        // before it.
        token.escapeError.Clear();
        token.escapeErrorLine = 0;
        token.escapeErrorColumn = 0;
        Utf16Builder cooked;
        Utf16Builder raw;
        for (;;)
        {
            if (m_current >= m_sourceEnd)
                ThrowParseError("Unterminated template literal", token.line, token.column);
            const char c = *m_current;
            if (c == '`')
            {
                ++m_current;
                ++m_column;
                token.templateTail = true;
                break;
            }
            // A $ without a brace after it is ordinary text.
            if (c == '$' && m_current + 1 < m_sourceEnd && m_current[1] == '{')
            {
                m_current += 2;
                m_column += 2;
                token.templateTail = false;
                break;
            }
            if (c == '\\')
            {
                const char* escapeStart = m_current;
                try
                {
                    ++m_current;
                    ++m_column;
                    ReadEscape(cooked, token, true);
                }
                catch (ParseError& error)
                {
                    // Only the first bad escape of a part is kept, with its own position.
                    if (token.escapeError.IsEmpty())
                    {
                        token.escapeError = static_cast<core::String&&>(error.message);
                        token.escapeErrorLine = error.line;
                        token.escapeErrorColumn = error.column;
                    }
                }
                // Copies the source text from the backslash to wherever ReadEscape stopped, also
                // after a failure. A carriage return, alone or with a newline, becomes a single
                // newline here just as it does outside escapes.
                for (const char* p = escapeStart; p < m_current;)
                {
                    if (*p == '\r')
                    {
                        raw.Append(u'\n');
                        ++p;
                        if (p < m_current && *p == '\n')
                            ++p;
                    }
                    else
                        raw.AppendCodePoint(core::Utf8::NextBounded(p, m_current));
                }
            }
            else if (c == '\n' || c == '\r')
            {
                // Both texts get one newline for any of the three spellings, so the file's line
                // endings do not show in the value.
                AdvanceLineTerminator();
                cooked.Append(u'\n');
                raw.Append(u'\n');
            }
            else if (static_cast<unsigned char>(c) >= 0x80)
            {
                const char* next = nullptr;
                const uint32_t codePoint = PeekCodePoint(next);
                cooked.AppendCodePoint(codePoint);
                raw.AppendCodePoint(codePoint);
                if (codePoint == 0x2028 || codePoint == 0x2029)
                {
                    // These two are kept as they are and not turned into a newline, but they do
                    // begin a new line for positions.
                    ++m_line;
                    m_column = 1;
                }
                else
                    ++m_column;
                m_current = next;
            }
            else
            {
                cooked.Append(static_cast<char16_t>(c));
                raw.Append(static_cast<char16_t>(c));
                ++m_current;
                ++m_column;
            }
        }
        token.kind = TokenKind::Template;
        token.raw = m_atoms->Intern(raw.Data(), raw.Count());
        // After a bad escape there is no cooked text, so escapeError has to be looked at before
        // value is used; raw is set in either case.
        token.value = token.escapeError.IsEmpty() ? m_atoms->Intern(cooked.Data(), cooked.Count()) : StringRef();
        token.endOffset = Offset();
        m_atLineStart = false;
    }

    // Reads the token again as a regular expression. The token must be the one that began at the
    // opening slash; its start offset, line and column are used and left unchanged.
    void Lexer::ReadRegExp(Token& token)
    {
        // Goes back to just after the slash, whatever was consumed since. That covers a token read
        // as /=, whose = is then the pattern's first character.
        m_current = m_sourceBegin + token.startOffset + 1;
        m_line = static_cast<uint32_t>(token.line);
        m_column = token.column + 1;
        // Inside brackets a slash does not end the literal, as in /[/]/.
        bool inClass = false;
        for (;;)
        {
            if (m_current >= m_sourceEnd)
                ThrowParseError("Unterminated regular expression literal", token.line, token.column);
            const char* next = nullptr;
            uint32_t c = PeekCodePoint(next);
            if (LexerIsLineTerminator(c))
                ThrowParseError("Unterminated regular expression literal", token.line, token.column);
            m_current = next;
            ++m_column;
            // The character after a backslash is passed over unseen, so \/ does not end the
            // literal and \[ does not open a class. It still may not be a line terminator.
            if (c == '\\')
            {
                if (m_current >= m_sourceEnd)
                    ThrowParseError("Unterminated regular expression literal", token.line, token.column);
                c = PeekCodePoint(next);
                if (LexerIsLineTerminator(c))
                    ThrowParseError("Unterminated regular expression literal", token.line, token.column);
                m_current = next;
                ++m_column;
            }
            else if (c == '[')
                inClass = true;
            else if (c == ']')
                inClass = false;
            else if (c == '/' && !inClass)
                break;
        }
        // Takes all name characters that follow as flags, without checking that they are valid
        // ones.
        while (m_current < m_sourceEnd)
        {
            const char* next = nullptr;
            if (!IsIdentifierPart(PeekCodePoint(next)))
                break;
            m_current = next;
            ++m_column;
        }
        token.kind = TokenKind::RegExp;
        // The value is the whole literal with its slashes and flags, made as a new string and not
        // interned.
        token.value = NewStringFromUtf8(core::StringView(m_sourceBegin + token.startOffset, m_current));
        token.endOffset = Offset();
        m_atLineStart = false;
    }

    // Takes the first row that matches among those sharing the first character, which is the
    // longest because of the table's order.
    void Lexer::ReadPunctuator(Token& token)
    {
        const uint64_t left = static_cast<uint64_t>(m_sourceEnd - m_current);
        const unsigned char c = static_cast<unsigned char>(*m_current);
        // The index covers ASCII only; any other byte gets a count of 0 and goes straight to the
        // error.
        const uint32_t first = c < 128 ? LexerPunctuatorsByStart.first[c] : 0;
        const uint32_t count = c < 128 ? LexerPunctuatorsByStart.count[c] : 0;
        for (uint32_t k = first; k < first + count; ++k)
        {
            const LexerWord& word = LexerPunctuators[LexerPunctuatorsByStart.order[k]];
            // Keeps the comparison inside the source: with a single > left at the end, the longer
            // rows are passed over.
            if (word.length > left)
                continue;
            bool same = true;
            for (uint32_t i = 1; i < word.length && same; ++i)
                same = word.text[i] == m_current[i];
            if (!same)
                continue;
            // `a?.5:b` is a conditional, not an optional chain.
            if (word.kind == TokenKind::QuestionDot && left >= 3 && LexerIsDecimalDigit(m_current[2]))
                continue;
            m_current += word.length;
            m_column += word.length;
            token.kind = word.kind;
            return;
        }
        // Only printable ASCII is quoted in the message; control characters and non-ASCII bytes
        // get the plain text.
        if (c >= 0x20 && c <= 0x7E)
            Fail(core::FormatToString("Unexpected character '{0c}'", uint32_t{c}));
        Fail("Unexpected character");
    }
}
