/*
 * Splits CSS text into tokens in one forward pass, and keeps the less common parts of a token in
 * one small packed field. The Tokenizer normalises its text at most once; each NextInto then looks
 * at the byte at m_position, picks a Consume method and leaves m_position just past what was read.
 * The Consume methods share that position and trust the caller to have checked how the token
 * starts. At the end of the text the token is left untouched, so a fresh Token must start out as
 * End, the kind that stops the loops.
 */
#include "browser/css/Token.h"

#include "browser/css/CssText.h"

#include "core/NumberText.h"

namespace browser::css
{
    namespace
    {
        // Carriage returns and form feeds need no test, since preprocessing has already turned
        // them into line feeds.
        inline bool TokIsWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n'; }
        inline bool TokIsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
        inline bool TokIsHexDigit(char c) noexcept
        {
            return TokIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }
        // Meant for bytes that passed TokIsHexDigit: 'f' gives 5 + 10 = 15. Any other byte falls
        // through to the last line and gives a meaningless value.
        inline uint32_t TokHexValue(char c) noexcept
        {
            if (TokIsDigit(c))
                return static_cast<uint32_t>(c - '0');
            if (c >= 'a' && c <= 'f')
                return static_cast<uint32_t>(c - 'a' + 10);
            return static_cast<uint32_t>(c - 'A' + 10);
        }
        inline bool TokIsNameStart(char c) noexcept
        {
            // Every byte of a multi-byte UTF-8 character is 0x80 or above, so such characters join
            // names without being decoded. The cast matters where char is signed, as those bytes
            // would be negative.
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<uint8_t>(c) >= 0x80;
        }
        inline bool TokIsName(char c) noexcept { return TokIsNameStart(c) || TokIsDigit(c) || c == '-'; }
        inline bool TokIsNonPrintable(char c) noexcept
        {
            const uint8_t b = static_cast<uint8_t>(c);
            // Tab (9) and line feed (10) are left out on purpose: they count as whitespace, which
            // ConsumeUrl treats differently.
            return b <= 8 || b == 11 || (b >= 14 && b <= 31) || b == 127;
        }

        // Exact powers of ten: numbers of up to 15 digits divide once by one of them.
        constexpr double kTokPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                              1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    }

    // A Function closes with ")" because its token already includes the "(". Kinds that open
    // nothing give End, which serves as "no closer".
    TokenKind ClosingKindOf(TokenKind opener) noexcept
    {
        switch (opener)
        {
        case TokenKind::Function:
        case TokenKind::OpenParen:
            return TokenKind::CloseParen;
        case TokenKind::OpenBracket:
            return TokenKind::CloseBracket;
        case TokenKind::OpenBrace:
            return TokenKind::CloseBrace;
        default:
            return TokenKind::End;
        }
    }

    bool Token::MatchesIdent(core::StringView keyword) const noexcept
    {
        // The kind is part of the test, so a string token "auto" does not match the keyword auto.
        return kind == TokenKind::Ident && EqualsIgnoringAsciiCase(value, keyword);
    }

    bool Token::NamesVarOrEnv() const noexcept
    {
        // Looks only at the text, not at the kind: an ident or a string with the value var answers
        // true as well, so the caller must check that it has a function.
        return EqualsIgnoringAsciiCase(value, "var") || EqualsIgnoringAsciiCase(value, "env");
    }

    namespace
    {
        // The empty reference that Expression hands out for tokens without rare data. It returns
        // by reference, so the object has to outlive the call.
        const style::SharedValueRef t_noExpression;
    }

    Token::Token(const Token& other) : value(other.value)
    {
        TakePlainParts(other);
        if (other.HasRare())
        {
            // Empties the packed field before allocating. If the allocation throws, this token is
            // not left with a pointer to rare data that the other token owns.
            ClearExtra();
            Hold(new TokenRareData(*other.Rare()));
        }
    }

    Token& Token::operator=(const Token& other)
    {
        if (this != &other)
        {
            // The copy is finished before this token changes, so a failed allocation leaves the
            // old value in place.
            Token copy(other);
            *this = static_cast<Token&&>(copy);
        }
        return *this;
    }

    // Does not ask HasRare, so it is for tokens that do hold rare data. Clearing the field
    // afterwards keeps the freed pointer from being used or freed again.
    void Token::FreeRare() noexcept
    {
        delete Rare();
        ClearExtra();
    }

    // Gives the token a rare data object on first use. A number text kept inline is moved into the
    // new object first, because Hold overwrites the field that contains it.
    TokenRareData& Token::RareForWriting()
    {
        if (HasRare())
            return *Rare();
        TokenRareData* rare = new TokenRareData();
        try
        {
            // Copying the text can throw while nothing owns the new object yet, hence the delete
            // in the handler.
            rare->representation = Representation();
        }
        catch (...)
        {
            delete rare;
            throw;
        }
        // Stays outside the try block: Hold deletes the object itself when it refuses the address,
        // and the handler would delete it a second time.
        Hold(rare);
        return *rare;
    }

    // Takes ownership of the object and stores its address in the 48 bits of the packed field. An
    // object held before is not freed here. The allocation's alignment leaves the lowest bit
    // clear, which is how Representation tells an address from inline text.
    void Token::Hold(TokenRareData* rare)
    {
        const uint64_t bits = reinterpret_cast<uint64_t>(rare);
        if ((bits >> 48) != 0)
        {
            // Never met in a 47-bit user address space; refused rather than cut short.
            delete rare;
            core::detail::ThrowOutOfMemory();
        }
        StoreExtra(bits);
    }

    // The field has three forms: zero for no text, lowest bit clear for the address of rare data,
    // lowest bit set for inline text. Inline, the low byte is the length shifted left by one plus
    // the marker bit, so 5 means two characters, which start at the next byte. The view points
    // into the token or its rare data and is valid only while that stays in place unchanged.
    core::StringView Token::Representation() const noexcept
    {
        const uint64_t bits = ExtraBits();
        if (bits == 0)
            return core::StringView();
        if ((bits & 1) == 0)
            return Rare()->representation.View();
        const char* text = reinterpret_cast<const char*>(m_extra + 1);
        return core::StringView(text, text + ((bits & 0xFF) >> 1));
    }

    void Token::SetRepresentation(core::StringView text)
    {
        // Once rare data exists the text belongs there; packing it inline would overwrite the
        // address and lose the other rare parts.
        if (HasRare())
        {
            Rare()->representation = text;
            return;
        }
        if (text.Length() > kInlineRepresentation)
        {
            RareForWriting().representation = text;
            return;
        }
        if (text.IsEmpty())
        {
            ClearExtra();
            return;
        }
        uint64_t bytes = 0;
        __builtin_memcpy(&bytes, text.Begin(), text.Length());
        // Shifting by 8 makes room for the length byte. A three-character text gets 3 << 1 | 1 = 7
        // there. This counts on a little-endian machine, where the first character copied is the
        // lowest byte and so lands right after the length.
        StoreExtra(bytes << 8 | text.Length() << 1 | 1);
    }

    void Token::SetLengthPart(float px)
    {
        // Zero on a token without rare data allocates nothing. With rare data it must still be
        // written, to replace an earlier value.
        if (px == 0 && !HasRare())
            return;
        RareForWriting().lengthPart = px;
    }

    const style::SharedValueRef& Token::Expression() const noexcept
    {
        return HasRare() ? Rare()->expression : t_noExpression;
    }

    void Token::SetExpression(style::SharedValueRef expression)
    {
        // As with the length part, an empty reference costs no allocation, but it does replace an
        // expression that is already held.
        if (!expression && !HasRare())
            return;
        RareForWriting().expression = static_cast<style::SharedValueRef&&>(expression);
    }

    // Turns CR LF, a lone CR and a form feed into one line feed each, and NUL into U+FFFD, so that
    // the tokenizer meets a single kind of line break. "a\r\nb\fc" becomes "a\nb\nc".
    core::String PreprocessCss(core::StringView text)
    {
        core::String out;
        // Enough unless the text contains NUL, which grows from one byte to three.
        out.Reserve(text.Length());
        const char* p = text.Begin();
        const char* end = text.End();
        while (p < end)
        {
            // Copy the run of bytes that need no change in one piece.
            const char* run = p;
            while (p < end && *p != '\r' && *p != '\f' && *p != '\0')
                ++p;
            if (p > run)
                out.AppendView(core::StringView(run, p));
            if (p == end)
                break;
            if (*p == '\0')
                out.AppendView("\xEF\xBF\xBD");
            else
            {
                // Steps onto the line feed of a CR LF pair; the increment at the end of the loop
                // then passes it, so the pair yields one line feed.
                if (*p == '\r' && p + 1 < end && p[1] == '\n')
                    ++p;
                out.AppendView("\n");
            }
            ++p;
        }
        return out;
    }

    namespace
    {
        // Whether preprocessing would change the text: most sheets have no CR, FF or NUL at all.
        bool NeedsPreprocessing(core::StringView text) noexcept
        {
            for (const char c : text)
                if (c == '\r' || c == '\f' || c == '\0')
                    return true;
            return false;
        }
    }

    Tokenizer::Tokenizer(core::StringView text, bool unicodeRanges) : m_unicodeRanges(unicodeRanges)
    {
        // Text that preprocessing leaves as it is is read in place instead of copied.
        if (NeedsPreprocessing(text))
        {
            m_preprocessed = PreprocessCss(text);
            // m_data points into m_preprocessed from here on, so that string must stay unchanged
            // while tokens are read.
            m_data = m_preprocessed.Data();
            m_length = m_preprocessed.Length();
        }
        else
        {
            // The caller's text is not copied, so it has to outlive the tokenizer.
            m_data = text.Data();
            m_length = text.Length();
        }
    }

    bool Tokenizer::IsValidEscapeAt(uint64_t p) const noexcept
    {
        if (ByteAt(p) != '\\' || AtEnd(p))
            return false;
        // A backslash as the very last byte counts as an escape, for which ConsumeEscape gives
        // U+FFFD. Before a line feed it does not, so it ends a name there.
        return AtEnd(p + 1) || m_data[p + 1] != '\n';
    }

    // After a "-" the second byte decides: "-a", "--" and a hyphen before an escape start an
    // identifier, while "-5" and a lone "-" do not.
    bool Tokenizer::WouldStartIdentifier(uint64_t p) const noexcept
    {
        if (AtEnd(p))
            return false;
        const char c = m_data[p];
        if (c == '-')
        {
            if (AtEnd(p + 1))
                return false;
            const char next = m_data[p + 1];
            return TokIsNameStart(next) || next == '-' || IsValidEscapeAt(p + 1);
        }
        if (TokIsNameStart(c))
            return true;
        return IsValidEscapeAt(p);
    }

    // Looks at up to three bytes without moving: "+.5", "-3" and ".5" start a number, "+." and "."
    // alone do not. Positions past the end are asked for freely, so ByteAt must not give a digit,
    // sign or point there.
    bool Tokenizer::WouldStartNumber(uint64_t p) const noexcept
    {
        const char c = ByteAt(p);
        if (c == '+' || c == '-')
        {
            const char next = ByteAt(p + 1);
            if (TokIsDigit(next))
                return true;
            return next == '.' && TokIsDigit(ByteAt(p + 2));
        }
        if (c == '.')
            return TokIsDigit(ByteAt(p + 1));
        return TokIsDigit(c);
    }

    Token Tokenizer::Next()
    {
        Token token;
        NextInto(token);
        return token;
    }

    // Expects a freshly made token. At the end of the text nothing is written to it, and strings
    // and urls append to the value that is already there.
    void Tokenizer::NextInto(Token& token)
    {
        const uint64_t length = m_length;
        // Comments produce no token; an unterminated one swallows the rest.
        while (m_position + 1 < length && m_data[m_position] == '/' && m_data[m_position + 1] == '*')
        {
            uint64_t p = m_position + 2;
            while (p + 1 < length && !(m_data[p] == '*' && m_data[p + 1] == '/'))
                ++p;
            // The search stops one byte short of the end when no closer is found, which is why
            // that case sets the position to the end itself.
            m_position = p + 1 < length ? p + 2 : length;
        }
        if (m_position >= length)
            return;
        const char c = m_data[m_position];
        switch (c)
        {
        case ' ':
        case '\t':
        case '\n':
            while (m_position < length && TokIsWhitespace(m_data[m_position]))
                ++m_position;
            // A whole run of whitespace gives one token whose value is a single space, whatever
            // the run contained.
            token.kind = TokenKind::Whitespace;
            token.value.Assign(" ", 1);
            return;
        case '"':
        case '\'':
            ++m_position;
            ConsumeString(token, c);
            return;
        case '#':
            // Any name byte may follow the "#", a digit included: "#1a" is a Hash too, but with
            // isIdHash 0, since 1a is no identifier.
            if (TokIsName(ByteAt(m_position + 1)) || IsValidEscapeAt(m_position + 1))
            {
                ++m_position;
                token.kind = TokenKind::Hash;
                // Has to be asked before ConsumeName, which moves m_position past the name.
                token.isIdHash = WouldStartIdentifier(m_position) ? 1 : 0;
                token.value = ConsumeName();
            }
            else
                ConsumeDelim(token);
            return;
        case '(':
            token.kind = TokenKind::OpenParen;
            break;
        case ')':
            token.kind = TokenKind::CloseParen;
            break;
        case '[':
            token.kind = TokenKind::OpenBracket;
            break;
        case ']':
            token.kind = TokenKind::CloseBracket;
            break;
        case '{':
            token.kind = TokenKind::OpenBrace;
            break;
        case '}':
            token.kind = TokenKind::CloseBrace;
            break;
        case ':':
            token.kind = TokenKind::Colon;
            break;
        case ';':
            token.kind = TokenKind::Semicolon;
            break;
        case ',':
            token.kind = TokenKind::Comma;
            break;
        case '+':
        case '.':
            if (WouldStartNumber(m_position))
                ConsumeNumeric(token);
            else
                ConsumeDelim(token);
            return;
        case '-':
            // The order of the tests matters. "-5" must be tried as a number first, and "-->" must
            // come before the identifier test, which accepts the leading "--" and would leave the
            // ">" behind.
            if (WouldStartNumber(m_position))
                ConsumeNumeric(token);
            else if (ByteAt(m_position + 1) == '-' && ByteAt(m_position + 2) == '>')
            {
                m_position += 3;
                token.kind = TokenKind::CDC;
            }
            else if (WouldStartIdentifier(m_position))
                ConsumeIdentLike(token);
            else
                ConsumeDelim(token);
            return;
        case '<':
            if (ByteAt(m_position + 1) == '!' && ByteAt(m_position + 2) == '-' && ByteAt(m_position + 3) == '-')
            {
                m_position += 4;
                token.kind = TokenKind::CDO;
            }
            else
                ConsumeDelim(token);
            return;
        case '@':
            // Without an identifier after it the "@" stands alone: "@1" gives a Delim and then a
            // Number.
            if (WouldStartIdentifier(m_position + 1))
            {
                ++m_position;
                token.kind = TokenKind::AtKeyword;
                token.value = ConsumeName();
            }
            else
                ConsumeDelim(token);
            return;
        case '\\':
            if (IsValidEscapeAt(m_position))
                ConsumeIdentLike(token);
            else
                ConsumeDelim(token);
            return;
        case 'U':
        case 'u':
            // Read as a range only on request, because the same text means something else
            // elsewhere: without the flag "u+a" is the ident u, a "+" and the ident a.
            if (m_unicodeRanges && m_position + 2 < length && m_data[m_position + 1] == '+' &&
                (TokIsHexDigit(m_data[m_position + 2]) || m_data[m_position + 2] == '?'))
                ConsumeUnicodeRange(token);
            else
                ConsumeIdentLike(token);
            return;
        default:
            if (TokIsDigit(c))
                ConsumeNumeric(token);
            else if (TokIsNameStart(c))
                ConsumeIdentLike(token);
            else
                ConsumeDelim(token);
            return;
        }
        // Only the one-byte punctuation cases break out of the switch to get here; the others move
        // m_position themselves and return.
        ++m_position;
        return;
    }

    // Appends the next token and returns true, or returns false at the end of the text with the
    // token count unchanged.
    bool Tokenizer::NextInto(TokenVector& tokens)
    {
        // Made in its slot, so the token is never moved: a sheet's tokens come by the hundred thousand.
        tokens.ReserveMore(1);
        Token* slot = ::new (static_cast<void*>(tokens.Data() + tokens.Count())) Token();
        try
        {
            NextInto(*slot);
        }
        catch (...)
        {
            // The vector does not count this slot yet and will not destroy it, so the token is
            // destroyed by hand here and in the End case.
            slot->~Token();
            throw;
        }
        if (slot->kind == TokenKind::End)
        {
            slot->~Token();
            return false;
        }
        // Raised only after the token is complete, so the vector never counts a half-built one.
        tokens.SetCount(tokens.Count() + 1);
        return true;
    }

    // Takes one byte, which the caller has seen to exist. It is ASCII in every case, since bytes
    // from 0x80 up start identifiers, so no UTF-8 character is split.
    void Tokenizer::ConsumeDelim(Token& token)
    {
        token.kind = TokenKind::Delim;
        token.value = core::StringView(m_data + m_position, m_data + m_position + 1);
        ++m_position;
    }

    // Starts behind the opening quote. Only the same quote closes the string, so "it's" in double
    // quotes keeps its apostrophe. Plain runs are appended in one piece, and only escapes are
    // handled singly.
    void Tokenizer::ConsumeString(Token& token, char quote)
    {
        token.kind = TokenKind::String;
        const uint64_t length = m_length;
        for (;;)
        {
            const uint64_t run = m_position;
            while (m_position < length && m_data[m_position] != quote && m_data[m_position] != '\n' &&
                   m_data[m_position] != '\\')
                ++m_position;
            if (m_position > run)
                token.value.AppendView(core::StringView(m_data + run, m_data + m_position));
            if (m_position >= length)
            {
                // An unterminated string at the end of the text remains a String with what was
                // read; the flag records that its closing quote was missing.
                token.reachedEnd = 1;
                return;
            }
            const char c = m_data[m_position];
            if (c == quote)
            {
                ++m_position;
                return;
            }
            if (c == '\n')
            {
                // The line feed is not consumed, so the next token is the Whitespace that begins
                // with it. The partial text is dropped.
                token.kind = TokenKind::BadString;
                token.value.Clear();
                return;
            }
            // A backslash: dropped at the end, a line continuation before a line feed.
            if (m_position + 1 >= length)
                ++m_position;
            else if (m_data[m_position + 1] == '\n')
                m_position += 2;
            else
            {
                ++m_position;
                ConsumeEscape(token.value);
            }
        }
    }

    // Called with m_position just behind the backslash; appends the one character that the escape
    // stands for. The end of the text gives U+FFFD.
    void Tokenizer::ConsumeEscape(core::String& out)
    {
        const uint64_t length = m_length;
        if (m_position >= length)
        {
            out.AppendCodePoint(0xFFFD);
            return;
        }
        if (TokIsHexDigit(m_data[m_position]))
        {
            uint32_t value = 0;
            int digits = 0;
            while (digits < 6 && m_position < length && TokIsHexDigit(m_data[m_position]))
            {
                // Six digits at most give 0xFFFFFF, so the value cannot overflow 32 bits.
                value = value * 16 + TokHexValue(m_data[m_position]);
                ++m_position;
                ++digits;
            }
            // One whitespace after the digits belongs to the escape, so that a hex letter can
            // follow: "\41 b" is "Ab", while "\41b" is the single code point 0x41B.
            if (m_position < length && TokIsWhitespace(m_data[m_position]))
                ++m_position;
            // Zero, surrogates and values above the Unicode limit, such as \110000, cannot be
            // written as valid text and become U+FFFD.
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
                value = 0xFFFD;
            out.AppendCodePoint(value);
            return;
        }
        // Any other character stands for itself and is taken whole. Its first byte tells the UTF-8
        // length: 0xE2 & 0xF0 is 0xE0, so three bytes.
        const uint8_t lead = static_cast<uint8_t>(m_data[m_position]);
        uint64_t n = 1;
        if ((lead & 0xE0) == 0xC0)
            n = 2;
        else if ((lead & 0xF0) == 0xE0)
            n = 3;
        else if ((lead & 0xF8) == 0xF0)
            n = 4;
        // Keeps the copy inside the text when it ends in the middle of a character.
        if (n > length - m_position)
            n = length - m_position;
        out.AppendView(core::StringView(m_data + m_position, m_data + m_position + n));
        m_position += n;
    }

    // Collects name bytes and decoded escapes until neither follows. It does not check the first
    // byte, so callers make sure a name starts here; otherwise the result is empty.
    core::String Tokenizer::ConsumeName()
    {
        core::String name;
        const uint64_t length = m_length;
        for (;;)
        {
            const uint64_t run = m_position;
            while (m_position < length && TokIsName(m_data[m_position]))
                ++m_position;
            if (m_position > run)
                name.AppendView(core::StringView(m_data + run, m_data + m_position));
            if (!IsValidEscapeAt(m_position))
                return name;
            ++m_position;
            ConsumeEscape(name);
        }
    }

    // Reads sign, digits, fraction and exponent, then decides by what follows whether this is a
    // dimension, a percentage or a plain number. The caller has checked WouldStartNumber, so at
    // least one digit is present.
    void Tokenizer::ConsumeNumeric(Token& token)
    {
        token.isInteger = 1;
        const uint64_t start = m_position;
        double sign = 1;
        if (ByteAt(m_position) == '+' || ByteAt(m_position) == '-')
        {
            if (ByteAt(m_position) == '-')
                sign = -1;
            ++m_position;
        }
        // The digits are gathered as one integer and scaled afterwards: "-1.25" gives accumulator
        // 125, two fraction digits and sign -1, so 125 / 100 * -1 = -1.25. Fifteen digits stay
        // below 2^53, hence exact as a double.
        uint64_t accumulator = 0;
        uint64_t accumulated = 0;
        uint64_t digits = 0;
        uint64_t fractionDigits = 0;
        while (TokIsDigit(ByteAt(m_position)))
        {
            // Digits past the fifteenth are only counted. The count then sends the number to
            // ParseDouble, and the accumulator is ignored.
            if (accumulated < 15)
            {
                accumulator = accumulator * 10 + static_cast<uint64_t>(ByteAt(m_position) - '0');
                ++accumulated;
            }
            ++digits;
            ++m_position;
        }
        // A point without a digit behind it is not part of the number: "1." gives the number 1 and
        // then a Delim.
        if (ByteAt(m_position) == '.' && TokIsDigit(ByteAt(m_position + 1)))
        {
            // Set by the spelling, not the value: 1.0 is no integer token.
            token.isInteger = 0;
            ++m_position;
            while (TokIsDigit(ByteAt(m_position)))
            {
                if (accumulated < 15)
                {
                    accumulator = accumulator * 10 + static_cast<uint64_t>(ByteAt(m_position) - '0');
                    ++accumulated;
                    ++fractionDigits;
                }
                ++digits;
                ++m_position;
            }
        }
        bool hasExponent = false;
        // An "e" is an exponent only if a digit follows, directly or after a sign. In "2em" it is
        // left alone and becomes the start of the unit.
        if (ByteAt(m_position) == 'e' || ByteAt(m_position) == 'E')
        {
            const char after = ByteAt(m_position + 1);
            const uint64_t digitsAt = (after == '+' || after == '-') ? m_position + 2 : m_position + 1;
            if (TokIsDigit(ByteAt(digitsAt)))
            {
                token.isInteger = 0;
                hasExponent = true;
                m_position = digitsAt;
                while (TokIsDigit(ByteAt(m_position)))
                    ++m_position;
            }
        }
        // Covers sign, digits and exponent but no unit, so it is taken before ConsumeName moves
        // on.
        const core::StringView representation(m_data + start, m_data + m_position);
        token.SetRepresentation(representation);
        // Up to 15 digits without exponent divide exactly once; the rest goes
        // through the correctly rounded general conversion. An exponent of
        // zero digits (1e0) takes the general path too: the result is the same.
        if (digits > 15 || hasExponent)
            token.number = core::ParseDouble(representation);
        else
            token.number = static_cast<double>(accumulator) / kTokPowersOfTen[fractionDigits] * sign;
        // "5px" takes px as its unit. In "10-3" the "-" is followed by a digit and starts no
        // identifier, so the result is the numbers 10 and -3.
        if (WouldStartIdentifier(m_position))
        {
            token.kind = TokenKind::Dimension;
            token.value = ConsumeName();
        }
        else if (ByteAt(m_position) == '%')
        {
            ++m_position;
            token.kind = TokenKind::Percentage;
        }
        else
            token.kind = TokenKind::Number;
    }

    // Reads a name and lets the next byte decide: without "(" it is an Ident, with it a Function,
    // or a Url if the name is url and no quote follows.
    void Tokenizer::ConsumeIdentLike(Token& token)
    {
        core::String name = ConsumeName();
        if (ByteAt(m_position) != '(')
        {
            token.kind = TokenKind::Ident;
            token.value = static_cast<core::String&&>(name);
            return;
        }
        ++m_position;
        // The comparison sees the decoded name, so "\75 rl(" is taken as url( as well.
        if (EqualsIgnoringAsciiCase(name, "url"))
        {
            // Skips whitespace but leaves the last one, so two bytes are enough to find a quote
            // behind it. A quoted url( then becomes a Function, and the remaining space and the
            // string follow as tokens of their own.
            while (TokIsWhitespace(ByteAt(m_position)) && TokIsWhitespace(ByteAt(m_position + 1)))
                ++m_position;
            const char next = ByteAt(m_position);
            const char after = ByteAt(m_position + 1);
            if (next == '"' || next == '\'' || (TokIsWhitespace(next) && (after == '"' || after == '\'')))
            {
                token.kind = TokenKind::Function;
                token.value = static_cast<core::String&&>(name);
                return;
            }
            ConsumeUrl(token);
            return;
        }
        token.kind = TokenKind::Function;
        token.value = static_cast<core::String&&>(name);
    }

    // Starts behind "url(" and collects the unquoted address in token.value. A ")" or the end of
    // the text completes the token and returns; the breaks out of the loop all lead to the bad url
    // handling below.
    void Tokenizer::ConsumeUrl(Token& token)
    {
        token.kind = TokenKind::Url;
        const uint64_t length = m_length;
        while (m_position < length && TokIsWhitespace(m_data[m_position]))
            ++m_position;
        for (;;)
        {
            if (m_position >= length)
            {
                token.reachedEnd = 1;
                return;
            }
            const char c = m_data[m_position];
            if (c == ')')
            {
                ++m_position;
                return;
            }
            if (TokIsWhitespace(c))
            {
                // Whitespace is allowed only at the end: "url(a )" is complete, while "url(a b)"
                // breaks off at the b.
                while (m_position < length && TokIsWhitespace(m_data[m_position]))
                    ++m_position;
                if (m_position >= length)
                {
                    token.reachedEnd = 1;
                    return;
                }
                if (m_data[m_position] == ')')
                {
                    ++m_position;
                    return;
                }
                break;
            }
            // These bytes may not stand unescaped in an unquoted url. The offending one is passed
            // before the rest is skipped.
            if (c == '"' || c == '\'' || c == '(' || TokIsNonPrintable(c))
            {
                ++m_position;
                break;
            }
            if (c == '\\')
            {
                if (IsValidEscapeAt(m_position))
                {
                    ++m_position;
                    ConsumeEscape(token.value);
                    continue;
                }
                ++m_position;
                break;
            }
            // The byte here is none of those that stop the inner loop, so the run has at least one
            // byte and the outer loop always advances.
            const uint64_t run = m_position;
            while (m_position < length)
            {
                const char b = m_data[m_position];
                if (TokIsWhitespace(b) || TokIsNonPrintable(b) || b == '"' || b == '\'' || b == '(' || b == ')' ||
                    b == '\\')
                    break;
                ++m_position;
            }
            token.value.AppendView(core::StringView(m_data + run, m_data + m_position));
        }
        // Skips to the closing ")" so that the rest of the broken url is not read as tokens; the
        // partial address is then thrown away.
        ConsumeBadUrlRemnants();
        token.kind = TokenKind::BadUrl;
        token.value.Clear();
        token.reachedEnd = 0;
    }

    void Tokenizer::ConsumeBadUrlRemnants()
    {
        const uint64_t length = m_length;
        while (m_position < length)
        {
            if (m_data[m_position] == ')')
            {
                ++m_position;
                return;
            }
            // An escaped ")" must not end the skipping, so escapes are read whole and their text
            // discarded. Quotes have no meaning here: a ")" between them ends it too.
            if (IsValidEscapeAt(m_position))
            {
                ++m_position;
                core::String discarded;
                ConsumeEscape(discarded);
                continue;
            }
            ++m_position;
        }
    }

    // The caller has checked for "u+" and a hex digit or "?", so skipping two bytes lands on the
    // first of these.
    void Tokenizer::ConsumeUnicodeRange(Token& token)
    {
        token.kind = TokenKind::UnicodeRange;
        m_position += 2;
        uint32_t first = 0;
        int digits = 0;
        while (digits < 6 && TokIsHexDigit(ByteAt(m_position)))
        {
            first = first * 16 + TokHexValue(ByteAt(m_position));
            ++m_position;
            ++digits;
        }
        if (digits < 6)
        {
            int questions = 0;
            // Digits and question marks together make up at most six places.
            while (digits + questions < 6 && ByteAt(m_position) == '?')
            {
                ++m_position;
                ++questions;
            }
            if (questions > 0)
            {
                token.rangeFirst = first << (4 * questions);
                token.rangeLast = ((first + 1) << (4 * questions)) - 1;
                return;
            }
        }
        uint32_t last = first;
        // A "-" without a hex digit behind it is left for the next token, and the range is then a
        // single code point: "U+26" has 0x26 at both ends.
        if (ByteAt(m_position) == '-' && TokIsHexDigit(ByteAt(m_position + 1)))
        {
            ++m_position;
            last = 0;
            digits = 0;
            while (digits < 6 && TokIsHexDigit(ByteAt(m_position)))
            {
                last = last * 16 + TokHexValue(ByteAt(m_position));
                ++m_position;
                ++digits;
            }
        }
        token.rangeFirst = first;
        token.rangeLast = last;
    }

    // Reads the whole text into a vector. The End token only stops the loop and is not stored, so
    // empty text gives an empty vector.
    TokenVector Tokenize(core::StringView text, bool unicodeRanges)
    {
        TokenVector tokens;
        // A starting guess of one token per two bytes. It is no upper bound: "a,b,c" has five
        // tokens in five bytes, and the vector then grows as they are added.
        tokens.Reserve(text.Length() / 2 + 1);
        Tokenizer tokenizer(text, unicodeRanges);
        // Each token appended as it comes: building them in the vector's own slots made a long
        // selector text of nested functions 1.7x slower to tokenize, for no gain on a sheet's.
        for (;;)
        {
            Token token = tokenizer.Next();
            if (token.kind == TokenKind::End)
                break;
            tokens.PushBack(static_cast<Token&&>(token));
        }
        return tokens;
    }
}
