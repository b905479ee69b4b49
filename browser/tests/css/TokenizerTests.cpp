// The tokenizer: preprocessing, each consume step, exact numbers and the
// unicode-range mode.

#include "browser/css/Token.h"
#include "browser/css/CalcExpression.h"
#include "browser/css/TokenSerialize.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tokenizer_tests
{
using browser::css::Token;
using browser::css::TokenKind;
using browser::css::Tokenize;
using core::test::Std;

namespace
{
    // A compact picture of a token list: kind letters and values.
    std::string Describe(const browser::css::TokenVector& tokens)
    {
        // Entries are separated by one space, and a whitespace token prints as "_", so the
        // expected strings show exactly where whitespace tokens stand.
        std::string out;
        for (const Token& t : tokens)
        {
            if (!out.empty())
                out += ' ';
            switch (t.kind)
            {
            case TokenKind::Ident: out += "ident(" + Std(t.value) + ")"; break;
            case TokenKind::Function: out += "fn(" + Std(t.value) + ")"; break;
            case TokenKind::AtKeyword: out += "at(" + Std(t.value) + ")"; break;
            case TokenKind::Hash: out += (t.isIdHash ? "id#(" : "hash(") + Std(t.value) + ")"; break;
            // A string cut off by the end of the input is still a String token; reachedEnd is what
            // tells it from a closed one.
            case TokenKind::String: out += (t.reachedEnd ? "string-eof(" : "string(") + Std(t.value) + ")"; break;
            case TokenKind::BadString: out += "bad-string"; break;
            case TokenKind::Url: out += "url(" + Std(t.value) + ")"; break;
            case TokenKind::BadUrl: out += "bad-url"; break;
            // Numeric tokens print their source text rather than the parsed value, so "12.50%"
            // shows as 12.50 and a kept plus sign stays visible.
            case TokenKind::Number: out += "num(" + Std(t.Representation()) + ")"; break;
            case TokenKind::Percentage: out += "pct(" + Std(t.Representation()) + ")"; break;
            case TokenKind::Dimension: out += "dim(" + Std(t.Representation()) + "," + Std(t.value) + ")"; break;
            case TokenKind::UnicodeRange:
                out += "range(" + std::to_string(t.rangeFirst) + "-" + std::to_string(t.rangeLast) + ")";
                break;
            case TokenKind::Whitespace: out += "_"; break;
            case TokenKind::CDO: out += "CDO"; break;
            case TokenKind::CDC: out += "CDC"; break;
            case TokenKind::Delim: out += "delim(" + Std(t.value) + ")"; break;
            // The remaining kinds, such as a closing parenthesis, are shown through the
            // serializer, so these expectations depend on SerializeToken as well.
            default:
            {
                core::String text;
                browser::css::SerializeToken(text, t);
                out += Std(text);
            }
            }
        }
        return out;
    }

    // Takes a std::string and passes both ends to the view, so an embedded NUL counts as input
    // instead of ending the text.
    std::string Tok(const std::string& text, bool ranges = false)
    {
        return Describe(Tokenize(core::StringView(text.data(), text.data() + text.size()), ranges));
    }
}

TEST(CssTokenizer, TokenShapes)
{
    struct Case
    {
        // Needs an owned string with a length because one row contains a NUL byte. In that row's
        // expected text the literal is split before "b", since b is a hex digit and would
        // otherwise join the escape.
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"a /* x */ b", "ident(a) _ _ ident(b)"},
        {"a /* open", "ident(a) _"},
        {"/**//**/x", "ident(x)"},
        {"\"abc", "string-eof(abc)"},
        {"'ab\nc", "bad-string _ ident(c)"},
        {"'a\\\nb'", "string(ab)"},
        {"'a\\", "string-eof(a)"},
        {"url( x.png )", "url(x.png)"},
        {"url( \"x\")", "fn(url) _ string(x) )"},
        {"url(  \"x\")", "fn(url) _ string(x) )"},
        {"url(a b) c", "bad-url _ ident(c)"},
        {"url(a\\) b) c", "bad-url _ ident(c)"},
        {"url(a\"b) c", "bad-url _ ident(c)"},
        {"URL(x)", "url(x)"},
        {"u\\72l(x)", "url(x)"},
        {"Foo(", "fn(Foo)"},
        {"#1a #a1 # x", "hash(1a) _ id#(a1) _ delim(#) _ ident(x)"},
        {"--> -x -- - <!--", "CDC _ ident(-x) _ ident(--) _ delim(-) _ CDO"},
        {"\\41 B", "ident(AB)"},
        {"\\0 \\D800 \\110000", "ident(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD)"},
        {"\\\nx", "delim(\\) _ ident(x)"},
        {std::string("a\0b", 3), "ident(a\xEF\xBF\xBD" "b)"},
        {"a\r\nb", "ident(a) _ ident(b)"},
        {"a\r\rb\fc", "ident(a) _ ident(b) _ ident(c)"},
        {"@media @ 1", "at(media) _ delim(@) _ num(1)"},
        {"12.50% +5 1e3px 1em 1e-x .5 -.5 +.x 1.", "pct(12.50) _ num(+5) _ dim(1e3,px) _ dim(1,em) _ dim(1,e-x) _ num(.5) _ num(-.5) _ delim(+) delim(.) ident(x) _ num(1) delim(.)"},
        {"U+26", "ident(U) num(+26)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tok(c.text), c.expected) << c.text;
}

TEST(CssTokenizer, UnicodeRanges)
{
    // The same text gives ident(U) num(+26) when the flag is off. With it on the digits are
    // hexadecimal, so 26 prints as 38.
    EXPECT_EQ(Tok("U+26", true), "range(38-38)");
    EXPECT_EQ(Tok("u+0-7F", true), "range(0-127)");
    // Each question mark stands for 0 in the first bound and F in the last: 0x400 to 0x4FF is 1024
    // to 1279.
    EXPECT_EQ(Tok("U+4??", true), "range(1024-1279)");
    // A hyphen without a hex digit behind it is not part of the range and is left as a token of
    // its own.
    EXPECT_EQ(Tok("U+1-", true), "range(1-1) delim(-)");
    // Six wildcards reach 0xFFFFFF, beyond the last Unicode code point 0x10FFFF; the tokenizer
    // reports the bound as written and leaves limits to its callers.
    EXPECT_EQ(Tok("U+??????", true), "range(0-16777215)");
    EXPECT_EQ(Tok("U+x", true), "ident(U) delim(+) ident(x)");
}

TEST(CssTokenizer, Numbers)
{
    struct Case
    {
        const char* text;
        TokenKind kind;
        double number;
        bool integer;
    };
    // The integer flag follows the notation, not the value: 1e3 equals 1000 but has an exponent,
    // so it is not an integer, while twenty nines remain one although the double rounds to 1e20.
    // Overflow gives infinity, and 0.30000000000000004 must not collapse to 0.3.
    const Case cases[] = {
        {"12.50%", TokenKind::Percentage, 12.5, false},
        {"+5", TokenKind::Number, 5, true},
        {"1e3px", TokenKind::Dimension, 1000, false},
        {"0.1", TokenKind::Number, 0.1, false},
        {"123456789012345", TokenKind::Number, 123456789012345.0, true},
        {"1234567890123456", TokenKind::Number, 1234567890123456.0, true},
        {"0.30000000000000004", TokenKind::Number, 0.30000000000000004, false},
        {"1e400", TokenKind::Number, HUGE_VAL, false},
        {"-1E-2", TokenKind::Number, -0.01, false},
        {"99999999999999999999", TokenKind::Number, 1e20, true},
    };
    for (const Case& c : cases)
    {
        const auto tokens = Tokenize(c.text);
        // The list from Tokenize carries no End token, so a single number gives a count of exactly
        // 1.
        ASSERT_EQ(tokens.Count(), 1u) << c.text;
        EXPECT_EQ(tokens[0].kind, c.kind) << c.text;
        EXPECT_EQ(tokens[0].number, c.number) << c.text;
        EXPECT_EQ(tokens[0].isInteger != 0, c.integer) << c.text;
        // Representation leaves out the unit or percent sign, so it is compared with as many
        // leading characters of the source: "1e3" for "1e3px".
        EXPECT_EQ(Std(tokens[0].Representation()), std::string(c.text).substr(0, Std(tokens[0].Representation()).size()));
    }
    const auto negativeZero = Tokenize("-0");
    // -0.0 compares equal to 0.0, so the sign bit has to be read directly.
    EXPECT_TRUE(std::signbit(negativeZero[0].number));
}

TEST(CssTokenizer, NumberText)
{
    // Serializes just the first token, so the text passed in must produce at least one.
    auto text = [](const char* css) {
        core::String out;
        browser::css::SerializeToken(out, Tokenize(css)[0]);
        return Std(out);
    };
    EXPECT_EQ(text("10"), "10");
    EXPECT_EQ(text("0.1"), "0.1");
    EXPECT_EQ(text("-5px"), "-5px");
    EXPECT_EQ(text("50%"), "50%");
    // The serializer writes the parsed number rather than the source text, and a value this small
    // comes out as plain 0.
    EXPECT_EQ(text("1e-7"), "0");
    // Integers beyond 64 bits clamp instead of converting out of range.
    EXPECT_EQ(text("99999999999999999999"), "9223372036854775807");
    EXPECT_EQ(text("-99999999999999999999"), "-9223372036854775808");
}

// A token holds a short number text in place and a longer one, or a mixed percentage's parts,
// in a record of its own: copies own their record, moves hand it over, and tokens moved as bytes
// when their array grows keep all of it.
TEST(CssTokenizer, TokenRecordKeepsItsParts)
{
    // The lengths run from empty to 30 characters, so texts kept in place and texts kept in a
    // record both pass through the copy checks.
    const char* texts[] = {"", "1", "-1.25", "-0.125", "0.30000000000000004", "123456789012345678901234567890"};
    for (const char* text : texts)
    {
        Token token(TokenKind::Number);
        token.SetRepresentation(text);
        EXPECT_EQ(Std(token.Representation()), text);
        Token copy(token);
        // Changing the original after the copy shows whether the two share storage; the copy must
        // still return the old text.
        token.SetRepresentation("7");
        EXPECT_EQ(Std(copy.Representation()), text) << "a copy keeps its own text";
        EXPECT_EQ(Std(token.Representation()), "7");
        // Assignment lands on a token that already holds a text, possibly in a record, which must
        // be replaced completely.
        copy = token;
        EXPECT_EQ(Std(copy.Representation()), "7");
    }

    browser::css::CalcExpression leaf;
    leaf.value = 3;
    leaf.unit = "px";
    Token mixed(TokenKind::Percentage);
    mixed.SetRepresentation("50");
    // The order matters: the short text is set first, so adding a length part has to carry it
    // along when the record is created.
    mixed.SetLengthPart(-4.5f);
    mixed.SetExpression(browser::style::SharedValue::Make(static_cast<browser::css::CalcExpression&&>(leaf)));
    EXPECT_EQ(Std(mixed.Representation()), "50") << "the text moves into the record made for the rest";
    Token copied(mixed);
    EXPECT_EQ(copied.LengthPart(), -4.5f);
    EXPECT_EQ(copied.Expression().Get(), mixed.Expression().Get()) << "copies share the expression";
    Token moved(static_cast<Token&&>(mixed));
    EXPECT_EQ(moved.LengthPart(), -4.5f);
    // The moved-from token must remain readable: its length part is 0 and its expression and text
    // are empty.
    EXPECT_EQ(mixed.LengthPart(), 0.0f);
    EXPECT_FALSE(mixed.Expression());
    EXPECT_TRUE(mixed.Representation().IsEmpty());

    browser::css::TokenVector tokens;
    for (int i = 0; i < 1000; ++i)
    {
        // PushBack returns a reference to the new element, which is filled before the next push
        // because growth may relocate the array. Even entries start as copies with a record, odd
        // ones as plain tokens.
        Token& token = tokens.PushBack(i % 2 == 0 ? copied : Token(TokenKind::Number));
        token.value = std::to_string(i).c_str();
        // Lengths cycle from 0 to 8, and on even entries the new text must replace the copied "50"
        // without disturbing the length part or expression beside it.
        token.SetRepresentation(std::string(static_cast<size_t>(i % 9), '1').c_str());
    }
    for (int i = 0; i < 1000; ++i)
    {
        EXPECT_EQ(Std(tokens[i].value), std::to_string(i));
        EXPECT_EQ(Std(tokens[i].Representation()), std::string(static_cast<size_t>(i % 9), '1'));
        EXPECT_EQ(tokens[i].LengthPart(), i % 2 == 0 ? -4.5f : 0.0f);
        EXPECT_EQ(tokens[i].Expression().Get() != nullptr, i % 2 == 0);
    }
    EXPECT_EQ(tokens[0].Expression()->root.value, 3.0);
}

TEST(CssTokenizer, NextKeepsReturningEnd)
{
    // Pulling tokens one at a time does deliver an End token, unlike the list from Tokenize, so a
    // caller may read past the end without counting.
    browser::css::Tokenizer tokenizer("a", false);
    EXPECT_EQ(tokenizer.Next().kind, TokenKind::Ident);
    EXPECT_EQ(tokenizer.Next().kind, TokenKind::End);
    EXPECT_EQ(tokenizer.Next().kind, TokenKind::End);
}

TEST(CssTokenizer, TokenTests)
{
    // Whitespace tokens take the odd places, so the words stand at 0, 2, 4, 6 and 8.
    const auto tokens = Tokenize("COLOR colorx var( ENV( calc(");
    EXPECT_TRUE(tokens[0].MatchesIdent("color"));
    EXPECT_FALSE(tokens[2].MatchesIdent("color"));
    EXPECT_TRUE(tokens[4].IsVarOrEnv());
    EXPECT_TRUE(tokens[6].IsVarOrEnv());
    EXPECT_FALSE(tokens[8].IsVarOrEnv());
    // Only a function token of exactly those letters; an ident "var" is not one.
    const auto near = Tokenize("vAr( eNv( va( vars( var");
    EXPECT_TRUE(near[0].IsVarOrEnv());
    EXPECT_TRUE(near[2].IsVarOrEnv());
    EXPECT_FALSE(near[4].IsVarOrEnv());
    EXPECT_FALSE(near[6].IsVarOrEnv());
    EXPECT_FALSE(near[8].IsVarOrEnv());
    // U+00C0 and U+00E0 are upper and lower case of one letter, but ident matching folds ASCII
    // letters only.
    EXPECT_FALSE(Tokenize("\xC3\x80")[0].MatchesIdent("\xC3\xA0"));
}

// Text that needs no preprocessing is read where it lies: a view into a longer buffer ends where
// the view ends, whatever bytes follow it, as a copy would.
TEST(CssTokenizer, ViewEndsTheText)
{
    // The length is the part of the buffer that the view covers. With "12px" cut at 2 the p must
    // not be seen, or the number would turn into a dimension; with "\41 x" cut at 1 the backslash
    // is the last character and becomes U+FFFD.
    const struct
    {
        const char* buffer;
        uint64_t length;
        const char* expected;
    } cases[] = {
        {"ab", 1, "ident(a)"},
        {"12px", 2, "num(12)"},
        {"1.5e3", 3, "num(1.5)"},
        {"\\41 x", 1, "ident(\xEF\xBF\xBD)"},
        {"\"abc\"", 3, "string-eof(ab)"},
        {"url(a b)", 5, "url(a)"},
        {"/* c */x", 5, ""},
        {"<!--x", 3, "delim(<) delim(!) delim(-)"},
        {"--> y", 2, "ident(--)"},
        {"a\r\nb", 2, "ident(a) _"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(Tokenize(core::StringView(c.buffer, c.buffer + c.length))), c.expected) << c.buffer;
}

TEST(CssTokenizer, HostileInputStaysLinear)
{
    // A long run of escaped function names tokenizes in one pass.
    std::string text;
    // The escape \31 is the digit 1 and takes the following space with it, so each round adds one
    // function token named "1" and no whitespace token. That is why the count equals the number of
    // rounds.
    for (int i = 0; i < 100000; ++i)
        text += "\\31 (";
    const auto tokens = Tokenize(core::StringView(text.data(), text.data() + text.size()));
    ASSERT_EQ(tokens.Count(), 100000u);
    EXPECT_EQ(tokens[99999].kind, TokenKind::Function);
    EXPECT_EQ(Std(tokens[99999].value), "1");
}
}
