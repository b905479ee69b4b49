/*
 * Feeds source texts to the Lexer and checks the tokens, their positions and the errors thrown.
 * Most tests go through LexAll or LexOne, which set up a Lexer over a byte range and an AtomTable;
 * LexError turns a thrown ParseError into a return value, so tables of bad texts can be checked in
 * a loop. Template continuations and regular expressions cannot be told apart by the lexer alone,
 * so their tests drive it by hand: they read up to a `}` or a slash and then ask for a rescan from
 * that token. The last test cuts one dense text at every length to prove that reading stops at the
 * end of the buffer.
 */
#include "javascript/compiler/Lexer.h"
#include "javascript/runtime/BigInt.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace javascript
{
    namespace lexer_tests
    {
    namespace
    {
        // A null string yields a marker text, so a comparison can tell it from an empty string.
        std::u16string Units(const StringRef& string)
        {
            if (string.Get() == nullptr)
                return u"<null>";
            return std::u16string(string->Data(), string->Data() + string->Length());
        }

        // Narrows unit by unit, which keeps the text intact for ASCII content; higher units would
        // lose their upper bits.
        std::string Ascii(const StringRef& string)
        {
            std::string out;
            for (char16_t unit : Units(string))
                out.push_back(static_cast<char>(unit));
            return out;
        }

        // Keeps the source next to the tokens lexed from it. Members are destroyed in reverse
        // order, so the tokens go before the atom table that their names came from.
        struct LexedText
        {
            AtomTable atoms;
            std::string text;
            std::vector<Token> tokens;
        };

        // Every token of the text up to EndOfInput (not included).
        void LexAll(LexedText& out, const std::string& text, bool module = false)
        {
            // The copy comes first because the lexer gets raw pointers into out.text; the buffer
            // must not change while it runs.
            out.text = text;
            Lexer lexer(out.text.data(), out.text.data() + out.text.size(), out.atoms, module);
            for (;;)
            {
                // A new token for each round, so no flag or value of the previous one can leak
                // into the next.
                Token token;
                lexer.NextToken(token);
                if (token.kind == TokenKind::EndOfInput)
                    break;
                out.tokens.push_back(token);
            }
        }

        // Returns the first token and ignores the rest of the text. The atom table belongs to the
        // caller, who can then keep it alive as long as the token.
        Token LexOne(AtomTable& atoms, const std::string& text)
        {
            Lexer lexer(text.data(), text.data() + text.size(), atoms, false);
            Token token;
            lexer.NextToken(token);
            return token;
        }

        // The error of lexing the whole text, or "" when it lexes.
        ParseError LexError(const std::string& text, bool module = false)
        {
            // Tokens read before the error are dropped with this local; the caller sees the error
            // alone. A default ParseError has an empty message, which is how success is told.
            LexedText lexed;
            try
            {
                LexAll(lexed, text, module);
            }
            catch (ParseError& error)
            {
                return error;
            }
            return ParseError();
        }

        // Built from pointer and length, so it does not depend on a terminating zero.
        std::string Message(const ParseError& error) { return std::string(error.message.Data(), error.message.Length()); }

        std::vector<TokenKind> Kinds(const LexedText& lexed)
        {
            std::vector<TokenKind> kinds;
            for (const Token& token : lexed.tokens)
                kinds.push_back(token.kind);
            return kinds;
        }
    }

    TEST(JavaScriptLexer, PositionsAndLineTerminators)
    {
        LexedText lexed;
        LexAll(lexed, "a\r\nb /*\n*/ c \xE2\x80\xA8 d\t\xC3\xA9x");
        ASSERT_EQ(lexed.tokens.size(), 5u);
        EXPECT_EQ(lexed.tokens[0].line, 1);
        EXPECT_FALSE(lexed.tokens[0].newlineBefore);
        EXPECT_EQ(lexed.tokens[1].line, 2);
        EXPECT_EQ(lexed.tokens[1].column, 1);
        EXPECT_TRUE(lexed.tokens[1].newlineBefore);
        EXPECT_EQ(lexed.tokens[1].startOffset, 3u);
        EXPECT_EQ(lexed.tokens[1].endOffset, 4u);
        // A line terminator inside a block comment counts.
        EXPECT_EQ(lexed.tokens[2].line, 3);
        EXPECT_EQ(lexed.tokens[2].column, 4);
        EXPECT_TRUE(lexed.tokens[2].newlineBefore);
        // U+2028 ends a line; a tab and a two-byte character count one column.
        EXPECT_EQ(lexed.tokens[3].line, 4);
        EXPECT_EQ(lexed.tokens[3].column, 2);
        EXPECT_EQ(Units(lexed.tokens[3].value), u"d");
        EXPECT_EQ(lexed.tokens[4].column, 4);
        EXPECT_EQ(Units(lexed.tokens[4].value), u"\u00E9x");
        LexedText wide;
        // Bytes and columns drift apart here: the two-byte letter, the tab, the three-byte space
        // U+2003 and the plain space take 2 + 1 + 3 + 1 = 7 bytes but four columns, so `x` is at
        // offset 7 and column 5.
        LexAll(wide, "\xC3\xA9\t\xE2\x80\x83 x");
        ASSERT_EQ(wide.tokens.size(), 2u);
        EXPECT_EQ(wide.tokens[1].column, 5);
        EXPECT_EQ(wide.tokens[1].startOffset, 7u);
    }

    TEST(JavaScriptLexer, HtmlLikeCommentsAndHashbang)
    {
        struct Case
        {
            const char* text;
            bool module;
            std::vector<TokenKind> kinds;
        };
        // In a script `<!--` starts a comment anywhere, while `-->` does so at the start of the
        // text or with nothing but a comment before it on its line. In a module both are ordinary
        // operators: `<!--` gives `<`, `!` and `--`. A hashbang line is skipped under the module
        // goal as well.
        const Case cases[] = {
            {"x = 1 /*\n*/ --> y", false,
             {TokenKind::Identifier, TokenKind::Assign, TokenKind::Number, TokenKind::MinusMinus, TokenKind::Greater,
              TokenKind::Identifier}},
            {"x\n  /* a */ --> y\nz", false, {TokenKind::Identifier, TokenKind::Identifier}},
            {"--> at the start", false, {}},
            {"a <!-- b\nc", false, {TokenKind::Identifier, TokenKind::Identifier}},
            {"a <!-- b", true, {TokenKind::Identifier, TokenKind::Less, TokenKind::Bang, TokenKind::MinusMinus, TokenKind::Identifier}},
            {"--> y", true, {TokenKind::MinusMinus, TokenKind::Greater, TokenKind::Identifier}},
            {"#!/usr/bin/env shell\nx", true, {TokenKind::Identifier}},
        };
        for (const Case& c : cases)
        {
            LexedText lexed;
            LexAll(lexed, c.text, c.module);
            EXPECT_EQ(Kinds(lexed), c.kinds) << c.text;
        }
        // A single space before `#!` is enough to make it an error, since a hashbang counts at
        // offset 0 alone.
        EXPECT_EQ(Message(LexError(" #!x")), "Invalid or unexpected token");
        const ParseError comment = LexError("a\n  /* open");
        EXPECT_EQ(Message(comment), "Unterminated comment");
        EXPECT_EQ(comment.line, 2);
        EXPECT_EQ(comment.column, 3);
    }

    TEST(JavaScriptLexer, IdentifiersKeywordsAndEscapes)
    {
        LexedText lexed;
        LexAll(lexed, "if \\u0069f l\\u0065t instanceof $_a9 \xCF\x80x \\u{1D400}b #priv #\\u0061b let");
        ASSERT_EQ(lexed.tokens.size(), 10u);
        EXPECT_EQ(lexed.tokens[0].kind, TokenKind::If);
        EXPECT_EQ(lexed.tokens[1].kind, TokenKind::Identifier);
        EXPECT_TRUE(lexed.tokens[1].escaped);
        EXPECT_TRUE(lexed.tokens[1].escapedKeyword);
        EXPECT_EQ(Units(lexed.tokens[1].value), u"if");
        EXPECT_TRUE(lexed.tokens[2].escaped);
        EXPECT_FALSE(lexed.tokens[2].escapedKeyword);
        // Names are atoms: the escaped and the plain `let` are one string.
        EXPECT_EQ(lexed.tokens[2].value.Get(), lexed.tokens[9].value.Get());
        EXPECT_EQ(lexed.tokens[3].kind, TokenKind::InstanceOf);
        EXPECT_EQ(lexed.tokens[4].kind, TokenKind::Identifier);
        EXPECT_EQ(Units(lexed.tokens[5].value), u"\u03C0x");
        // A code point above U+FFFF is stored as a surrogate pair, so this name has three UTF-16
        // units.
        EXPECT_EQ(Units(lexed.tokens[6].value), u"\U0001D400b");
        EXPECT_EQ(lexed.tokens[7].kind, TokenKind::PrivateName);
        EXPECT_EQ(Units(lexed.tokens[7].value), u"#priv");
        EXPECT_EQ(lexed.tokens[8].kind, TokenKind::PrivateName);
        EXPECT_EQ(Units(lexed.tokens[8].value), u"#ab");
        EXPECT_FALSE(lexed.tokens[8].escaped);
        EXPECT_FALSE(lexed.tokens[9].escaped);

        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case errors[] = {
            {"a\\x41", "Invalid escape in an identifier"},
            {"\\u0031a", "Invalid escape in an identifier"},
            {"a\\u0020", "Invalid escape in an identifier"},
            {"a\\u{}", "Invalid Unicode escape sequence"},
            {"a\\u{110000}", "Undefined Unicode code point"},
            {"a\\u12", "Invalid hexadecimal escape sequence"},
            {"#", "Invalid or unexpected token"},
            {"# a", "Invalid or unexpected token"},
        };
        for (const Case& c : errors)
            EXPECT_EQ(Message(LexError(c.text)), c.message) << c.text;
    }

    TEST(JavaScriptLexer, NumericLiterals)
    {
        struct Case
        {
            const char* text;
            double value;
            bool legacyOctal;
        };
        // A leading zero followed by digits is legacy octal, so `017` is 15, but an 8 or 9 turns
        // the number decimal: `019` is 19 and `08.5` may even have a fraction. Both forms set
        // legacyOctal, which strict code needs to refuse them. For the rounding rows,
        // 0x20000000000001 is 2^53 + 1, halfway between 2^53 and 2^53 + 2, and goes down to the
        // even one; 2^53 + 3 goes up to 2^53 + 4 for the same reason.
        const Case cases[] = {
            {"0x1F", 31, false},     {"0b101", 5, false},  {"0o17", 15, false},       {"017", 15, true},
            {"019", 19, true},       {"08.5", 8.5, true},  {"0", 0, false},           {"0.5", 0.5, false},
            {".25", 0.25, false},    {"1_000", 1000, false}, {"1e3", 1000, false},     {"2E-2", 0.02, false},
            {"0xA_b", 0xAB, false}, {"5.", 5, false},
            // Beyond 2^53 the exact value is rounded once (ties to even).
            {"0x20000000000001", 9007199254740992.0, false},
            {"0x20000000000003", 9007199254740996.0, false},
            {"0x1fffffffffffff", 9007199254740991.0, false},
            {"0.1", 0.1, false},
        };
        for (const Case& c : cases)
        {
            AtomTable atoms;
            const Token token = LexOne(atoms, c.text);
            EXPECT_EQ(token.kind, TokenKind::Number) << c.text;
            // Compared exactly, without a tolerance, so a result that is off by the last bit
            // fails.
            EXPECT_EQ(token.number, c.value) << c.text;
            EXPECT_EQ(token.legacyOctal, c.legacyOctal) << c.text;
        }

        struct BigCase
        {
            const char* text;
            const char* decimal;
        };
        // Prefixes and separators work as in plain numbers, so `0b1_1n` is 3. The 30-digit row is
        // far beyond 64 bits and shows that no digit is lost on the way.
        const BigCase bigInts[] = {{"10n", "10"}, {"0x1Fn", "31"}, {"0n", "0"}, {"0b1_1n", "3"},
                                   {"123456789012345678901234567890n", "123456789012345678901234567890"}};
        for (const BigCase& c : bigInts)
        {
            AtomTable atoms;
            const Token token = LexOne(atoms, c.text);
            // Must stop the test on a mismatch, because the next step dereferences bigInt.
            ASSERT_EQ(token.kind, TokenKind::BigInt) << c.text;
            const core::String text = BigIntToString(*token.bigInt, 10);
            EXPECT_EQ(std::string(text.Data(), text.Length()), c.decimal);
        }

        struct ErrorCase
        {
            const char* text;
            const char* message;
            int32_t column;
        };
        // The column is that of the offending character, or one past the text when something is
        // missing: `1__0` reports the first separator at 2, `1e` the absent digit at 3. In
        // `1.toString` the dot belongs to the number, so the complaint is about the `t` at column
        // 3.
        const ErrorCase errors[] = {
            {"1__0", "Numeric separators are only allowed between digits", 2},
            {"1_", "Numeric separators are only allowed between digits", 2},
            {"0x_1", "Numeric separators are only allowed between digits", 3},
            {"1._5", "Numeric separators are only allowed between digits", 3},
            {"1e5_", "Numeric separators are only allowed between digits", 4},
            {"0_1", "Numeric separators are not allowed after a leading zero", 2},
            {"07_7", "Numeric separators are not allowed in a number that begins with 0", 3},
            {"1e", "Missing digits in the exponent", 3},
            {"1e+", "Missing digits in the exponent", 4},
            {"0x", "Missing digits after the radix prefix", 3},
            {"1.5n", "Invalid BigInt literal", 4},
            {"1e3n", "Invalid BigInt literal", 4},
            {"017n", "Invalid BigInt literal", 4},
            {"08n", "Invalid BigInt literal", 3},
            {"3in x", "An identifier or a number follows a numeric literal directly", 2},
            {"0b12", "An identifier or a number follows a numeric literal directly", 4},
            {"1.toString", "An identifier or a number follows a numeric literal directly", 3},
            {"1\\u0061", "An identifier or a number follows a numeric literal directly", 2},
        };
        for (const ErrorCase& c : errors)
        {
            const ParseError error = LexError(c.text);
            EXPECT_EQ(Message(error), c.message) << c.text;
            EXPECT_EQ(error.line, 1) << c.text;
            EXPECT_EQ(error.column, c.column) << c.text;
        }
    }

    TEST(JavaScriptLexer, StringLiterals)
    {
        struct Case
        {
            const char* text;
            std::u16string value;
            bool legacyOctal;
        };
        // `\103` is octal 67, a `C`. `\400` would exceed 255, so the escape ends after `\40`, a
        // space, and the last 0 is plain text. `\0` is not legacy on its own but becomes so before
        // an 8. A backslash before CR LF removes both characters, an unpaired surrogate is kept as
        // it is, and U+2028 may stand in a string unescaped. The value with a zero unit in it
        // needs an explicit length, or it would end there.
        const Case cases[] = {
            {"'\\x41\\u0042\\u{43}\\103'", u"ABCC", true},
            {"'\\08'", std::u16string(u"\0" u"8", 2), true},
            {"'\\0'", std::u16string(1, u'\0'), false},
            {"'\\400'", u" 0", true},
            {"'\\8'", u"8", true},
            {"\"\\b\\f\\n\\r\\t\\v\\q\\'\"", u"\b\f\n\r\t\vq'", false},
            {"'a\\\r\nb'", u"ab", false},
            {"'\\u{1F600}\\uD83D'", u"\U0001F600\xD83D", false},
            {"'\xE2\x80\xA8\xC3\xA9'", u"\u2028\u00E9", false},
        };
        for (const Case& c : cases)
        {
            AtomTable atoms;
            const Token token = LexOne(atoms, c.text);
            EXPECT_EQ(token.kind, TokenKind::String) << c.text;
            EXPECT_EQ(Units(token.value), c.value) << c.text;
            EXPECT_EQ(token.legacyOctal, c.legacyOctal) << c.text;
        }
        AtomTable atoms;
        const Token continued = LexOne(atoms, "'a\\\nb' x");
        // The line continuation adds nothing to the value but still counts in the offsets: quote,
        // `a`, backslash, line feed, `b`, quote are 6 bytes.
        EXPECT_EQ(continued.endOffset, 6u);

        struct ErrorCase
        {
            const char* text;
            const char* message;
            int32_t line;
            int32_t column;
        };
        const ErrorCase errors[] = {
            {"x = 'ab\ncd'", "Unterminated string literal", 1, 5},
            {"  \"abc", "Unterminated string literal", 1, 3},
            {"'ab\\", "Unterminated string literal", 1, 5},
            {"'\\u{110000}'", "Undefined Unicode code point", 1, 10},
            {"'\\u{}'", "Invalid Unicode escape sequence", 1, 5},
            {"'\\u{12'", "Invalid Unicode escape sequence", 1, 7},
            {"'\\xg0'", "Invalid hexadecimal escape sequence", 1, 4},
            {"'\\u00g0'", "Invalid hexadecimal escape sequence", 1, 6},
        };
        for (const ErrorCase& c : errors)
        {
            const ParseError error = LexError(c.text);
            EXPECT_EQ(Message(error), c.message) << c.text;
            EXPECT_EQ(error.line, c.line) << c.text;
            EXPECT_EQ(error.column, c.column) << c.text;
        }
    }

    // A template without substitutions is one token with templateTail set. Line ends are
    // normalised in the value and in the raw text alike, so CR LF gives a single line feed in
    // both.
    TEST(JavaScriptLexer, TemplateParts)
    {
        LexedText lexed;
        LexAll(lexed, "`a\r\nb`");
        ASSERT_EQ(lexed.tokens.size(), 1u);
        EXPECT_EQ(lexed.tokens[0].kind, TokenKind::Template);
        EXPECT_TRUE(lexed.tokens[0].templateTail);
        EXPECT_EQ(Units(lexed.tokens[0].value), u"a\nb");
        EXPECT_EQ(Units(lexed.tokens[0].raw), u"a\nb");

        LexedText invalid;
        // A bad escape does not throw here: the token comes back with a null value, its raw text
        // and the stored error with a position. The user of the token can then decide, as a tagged
        // template accepts such text and an untagged one does not.
        LexAll(invalid, "`\\xg`");
        ASSERT_EQ(invalid.tokens.size(), 1u);
        EXPECT_EQ(Units(invalid.tokens[0].raw), u"\\xg");
        EXPECT_EQ(invalid.tokens[0].value.Get(), nullptr);
        EXPECT_EQ(std::string(invalid.tokens[0].escapeError.Data(), invalid.tokens[0].escapeError.Length()),
                  "Invalid hexadecimal escape sequence");
        EXPECT_EQ(invalid.tokens[0].escapeErrorLine, 1);
        EXPECT_EQ(invalid.tokens[0].escapeErrorColumn, 4);

        // Only the first invalid escape is kept; an octal escape is one too.
        LexedText octal;
        LexAll(octal, "`\\01\\u{`");
        EXPECT_EQ(std::string(octal.tokens[0].escapeError.Data(), octal.tokens[0].escapeError.Length()),
                  "Octal escape sequences are not allowed in template literals");
        EXPECT_EQ(Units(octal.tokens[0].raw), u"\\01\\u{");

        // A substitution: the parser resumes the template after its `}`.
        const std::string text = "`x${a}y\\\r\nz`";
        AtomTable atoms;
        Lexer lexer(text.data(), text.data() + text.size(), atoms, false);
        // The lexer cannot know whether a `}` closes a block or a substitution. The caller
        // therefore lexes `${` content as normal tokens, waits for the RightBrace and hands that
        // same token to ReadTemplatePart, which goes on with the template text.
        Token token;
        lexer.NextToken(token);
        EXPECT_EQ(token.kind, TokenKind::Template);
        EXPECT_FALSE(token.templateTail);
        EXPECT_EQ(Units(token.value), u"x");
        lexer.NextToken(token);
        EXPECT_EQ(token.kind, TokenKind::Identifier);
        lexer.NextToken(token);
        ASSERT_EQ(token.kind, TokenKind::RightBrace);
        lexer.ReadTemplatePart(token);
        EXPECT_EQ(token.kind, TokenKind::Template);
        EXPECT_TRUE(token.templateTail);
        // The escaped line break vanishes from the value, while the raw text keeps the backslash
        // and a normalised line feed.
        EXPECT_EQ(Units(token.value), u"yz");
        EXPECT_EQ(Units(token.raw), u"y\\\nz");
        EXPECT_EQ(token.endOffset, text.size());
        EXPECT_EQ(lexer.Line(), 2u);

        // The escaped backtick does not close the template. The position is that of the opening
        // backtick.
        const ParseError unterminated = LexError("x\n  `ab\\`");
        EXPECT_EQ(Message(unterminated), "Unterminated template literal");
        EXPECT_EQ(unterminated.line, 2);
        EXPECT_EQ(unterminated.column, 3);
    }

    TEST(JavaScriptLexer, RegularExpressionRescan)
    {
        struct Case
        {
            const char* text;
            const char* value;
        };
        // A slash inside `[...]` does not end the literal, nor does an escaped one, and an escaped
        // `]` keeps the class open. The rescan starts again at the token's first character, so the
        // `=` that was lexed as part of `/=` becomes the first character of the pattern. Flags run
        // on until a character that cannot belong to a name, here the `.`.
        const Case cases[] = {
            {"/[/]/g;", "/[/]/g"},
            {"/a\\/b/ x", "/a\\/b/"},
            {"/=a/gimsuyd.x", "/=a/gimsuyd"},
            {"/[\\]/]/", "/[\\]/]/"},
        };
        for (const Case& c : cases)
        {
            const std::string text = c.text;
            AtomTable atoms;
            Lexer lexer(text.data(), text.data() + text.size(), atoms, false);
            Token token;
            lexer.NextToken(token);
            ASSERT_TRUE(token.kind == TokenKind::Slash || token.kind == TokenKind::SlashAssign) << c.text;
            lexer.ReadRegExp(token);
            EXPECT_EQ(token.kind, TokenKind::RegExp);
            EXPECT_EQ(Ascii(token.value), c.value) << c.text;
            // The literal starts at offset 0, so its end offset equals its length.
            EXPECT_EQ(token.endOffset, std::string(c.value).size()) << c.text;
            // The value is a new string, not an atom.
            EXPECT_EQ(atoms.Find(token.value->Data(), token.value->Length(), HashUtf16(token.value->Data(), token.value->Length())),
                      nullptr);
        }
        // A line break ends the literal with an error even after a backslash, U+2028 counts as
        // one, and an open class at the end of input fails as well.
        for (const char* text : {"x\n /a\\\nb/", "x\n /a[/", "x\n /ab\xE2\x80\xA8/"})
        {
            const std::string source = text;
            AtomTable atoms;
            Lexer lexer(source.data(), source.data() + source.size(), atoms, false);
            Token token;
            lexer.NextToken(token);
            // The first call read `x`; the second gives the slash that the rescan needs.
            lexer.NextToken(token);
            try
            {
                lexer.ReadRegExp(token);
                // Reached when nothing was thrown, which would otherwise let the row pass
                // silently.
                ADD_FAILURE() << text;
            }
            catch (ParseError& error)
            {
                EXPECT_EQ(Message(error), "Unterminated regular expression literal");
                EXPECT_EQ(error.line, 2);
                EXPECT_EQ(error.column, 2);
            }
        }
    }

    TEST(JavaScriptLexer, PunctuatorsAndLookAhead)
    {
        LexedText lexed;
        LexAll(lexed, "a?.5:b ?.c >>>= >>> ... ?" "?= **= => !== ||= &&");
        EXPECT_EQ(Kinds(lexed), (std::vector<TokenKind>{TokenKind::Identifier, TokenKind::Question, TokenKind::Number,
                                                         TokenKind::Colon, TokenKind::Identifier, TokenKind::QuestionDot,
                                                         TokenKind::Identifier, TokenKind::ShiftRightUnsignedAssign,
                                                         TokenKind::ShiftRightUnsigned, TokenKind::Ellipsis,
                                                         TokenKind::QuestionQuestionAssign, TokenKind::StarStarAssign,
                                                         TokenKind::Arrow, TokenKind::StrictNotEqual, TokenKind::BarBarAssign,
                                                         TokenKind::AmpersandAmpersand}));
        EXPECT_EQ(lexed.tokens[2].number, 0.5);
        // These pin the numeric values of two kinds. A kind added or removed ahead of them shifts
        // the numbers and fails here.
        EXPECT_EQ(static_cast<int>(TokenKind::QuestionQuestionAssign), 64);
        EXPECT_EQ(static_cast<int>(TokenKind::With), 100);
        EXPECT_EQ(std::string(TokenKindText(TokenKind::ShiftRightUnsignedAssign).Data(), 4), ">>>=");
        EXPECT_EQ(std::string(TokenKindText(TokenKind::InstanceOf).Data(), 10), "instanceof");

        // A printable character is quoted in the message; a control character and the invisible
        // U+200C are not.
        const ParseError at = LexError("a @b");
        EXPECT_EQ(Message(at), "Unexpected character '@'");
        EXPECT_EQ(at.column, 3);
        EXPECT_EQ(Message(LexError("a \x01")), "Unexpected character");
        EXPECT_EQ(Message(LexError("a \xE2\x80\x8C")), "Unexpected character");

        // Look-ahead copies the lexer and puts the copy back.
        const std::string text = "let [x] = y";
        AtomTable atoms;
        Lexer lexer(text.data(), text.data() + text.size(), atoms, false);
        Token token;
        lexer.NextToken(token);
        // A plain copy holds the whole reading state, so assigning it back undoes the look-ahead
        // and the same `[` is read again, still at column 5.
        Lexer saved = lexer;
        Token scratch;
        lexer.NextToken(scratch);
        EXPECT_EQ(scratch.kind, TokenKind::LeftBracket);
        lexer = saved;
        lexer.NextToken(token);
        EXPECT_EQ(token.kind, TokenKind::LeftBracket);
        EXPECT_EQ(token.column, 5);
    }

    // Every punctuator lexes as itself alone, before another of its own and cut off at the end of the
    // input (where a longer one sharing its first character no longer fits).
    TEST(JavaScriptLexer, EveryPunctuatorLexesAsItself)
    {
        int punctuators = 0;
        // Walks the numeric values instead of a written list, so a new punctuator is covered
        // without touching the test. Values with no text, and kinds whose text begins with a
        // letter, are skipped.
        for (int k = 1; k < 256; ++k)
        {
            const TokenKind kind = static_cast<TokenKind>(k);
            const core::StringView text = TokenKindText(kind);
            // The cast to unsigned char is needed because std::ispunct is undefined for negative
            // values other than EOF.
            if (text.IsEmpty() || !std::ispunct(static_cast<unsigned char>(text[0])))
                continue;
            ++punctuators;
            const std::string own(text.Data(), text.Length());
            LexedText alone;
            LexAll(alone, own);
            EXPECT_EQ(Kinds(alone), std::vector<TokenKind>{kind}) << own;
            LexedText twice;
            LexAll(twice, own + " " + own + "a");
            EXPECT_EQ(Kinds(twice), (std::vector<TokenKind>{kind, kind, TokenKind::Identifier})) << own;
        }
        // Without a floor on the count the loop could skip everything and still pass.
        EXPECT_GT(punctuators, 50) << "the punctuators are no longer found by their text";

        struct Case
        {
            const char* text;
            std::vector<TokenKind> kinds;
        };
        // The longest punctuator wins at each position, with no regard for what would parse:
        // `>>>>=` splits into `>>>` and `>=`, and `=>=` into `=>` and `=`. `?.` at the end of
        // input is whole, but gives way to `?` when a digit follows.
        const Case cases[] = {
            {">>>", {TokenKind::ShiftRightUnsigned}},
            {">>>>=", {TokenKind::ShiftRightUnsigned, TokenKind::GreaterEqual}},
            {"?.", {TokenKind::QuestionDot}},
            {"?.1", {TokenKind::Question, TokenKind::Number}},
            {"=>=", {TokenKind::Arrow, TokenKind::Assign}},
            {"!===", {TokenKind::StrictNotEqual, TokenKind::Assign}},
            {"....", {TokenKind::Ellipsis, TokenKind::Dot}},
            {"a**", {TokenKind::Identifier, TokenKind::StarStar}},
        };
        for (const Case& c : cases)
        {
            LexedText lexed;
            LexAll(lexed, c.text);
            EXPECT_EQ(Kinds(lexed), c.kinds) << c.text;
        }
    }

    TEST(JavaScriptLexer, EveryPrefixOfATextLexesOrFailsCleanly)
    {
        // Cuts land inside comments, escapes, multi-byte characters,
        // templates and regular expressions; each prefix lives in a buffer of
        // exactly its size.
        const std::string text = "#!x\n/* \xE2\x80\xA8 */ let \xCF\x80 = `a${b}\\u{1F600}` + '\\x41\\\r\n' / /[/]\\/x/g;"
                                 " 0x1F_0n <!-- c\n--> d\n#p ?. 1_0.5e-3 \\u0061";
        // Both ends are included, from the empty text to the complete one.
        for (size_t length = 0; length <= text.size(); ++length)
        {
            // The heap block has the length of the prefix, so a read past the end leaves the
            // allocation, where a memory checker can catch it.
            std::vector<char> buffer(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
            AtomTable atoms;
            Lexer lexer(buffer.data(), buffer.data() + buffer.size(), atoms, false);
            try
            {
                Token token;
                // Bounds the loop in case the lexer stops advancing; the check after the loop then
                // fails, as the last token is not EndOfInput.
                for (int guard = 0; guard < 200; ++guard)
                {
                    lexer.NextToken(token);
                    if (token.kind == TokenKind::EndOfInput)
                        break;
                    ASSERT_LE(token.endOffset, length);
                    // Tokens must not be empty, or the lexer could return the same place for ever.
                    ASSERT_LT(token.startOffset, token.endOffset);
                    if (token.kind == TokenKind::Slash)
                    {
                        // The rescan runs on copies, so the main lexer goes on reading the slash
                        // as a division. Its errors are swallowed, since a slash here need not
                        // begin a complete literal.
                        Lexer copy = lexer;
                        Token scratch = token;
                        try
                        {
                            copy.ReadRegExp(scratch);
                            ASSERT_LE(scratch.endOffset, length);
                        }
                        catch (ParseError&)
                        {
                        }
                    }
                    // The one `}` token this text can produce closes the substitution, so no brace
                    // counting is needed.
                    if (token.kind == TokenKind::RightBrace)
                        lexer.ReadTemplatePart(token);
                }
                EXPECT_EQ(token.kind, TokenKind::EndOfInput) << length;
            }
            catch (ParseError& error)
            {
                // A failure is acceptable as long as it carries a message and a position counted
                // from 1.
                EXPECT_FALSE(error.message.IsEmpty()) << length;
                EXPECT_GE(error.line, 1);
                EXPECT_GE(error.column, 1);
            }
        }
    }
    }
}
