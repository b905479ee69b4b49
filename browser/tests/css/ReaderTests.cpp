// Reading rules and declarations over the flat token array.

#include "browser/css/TokenSerialize.h"
#include "browser/css/syntax/TokenReader.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reader_tests
{
using browser::css::Token;
using browser::css::TokenKind;
using browser::css::TokenVector;
using core::test::Std;
namespace syntax = browser::css::syntax;

namespace
{
    // Formats a declaration as "name=value", with " !" appended when it is important, so a test
    // can compare plain strings. Whitespace tokens are dropped first and the serializer chooses
    // the spacing: "--x:  a  b  " is recorded as "--x=a b".
    struct Declarations final : syntax::DeclarationSink
    {
        std::vector<std::string> seen;
        void OnDeclaration(core::String& name, TokenVector& value, bool important) override
        {
            TokenVector kept;
            for (const Token& t : value)
                if (t.kind != TokenKind::Whitespace)
                    kept.PushBack(t);
            seen.push_back(Std(name) + "=" + Std(browser::css::SerializeComponentValues(kept)) +
                           (important ? " !" : ""));
        }
    };

    // Records each rule as "@name[prelude]{...}" or "[prelude]{...}", reading nested contents.
    struct Rules final : syntax::RuleSink
    {
        std::vector<std::string> seen;
        Declarations declarations;
        bool readContents = true;
        // Holds the result of the latest ReadContents made by this object. A nested block reports
        // to its own Rules, so an inner result does not land here.
        bool lastClosed = true;
        // Half-open token indexes of the latest block's contents: the first is just past "{", the
        // last is the index of "}" or, for an open block, the token count.
        uint64_t rangeFirst = 0, rangeLast = 0;

        void OnRule(const TokenVector& tokens, const syntax::RulePrelude& prelude, syntax::RuleBlock* block) override
        {
            std::string text;
            if (prelude.isAtRule)
                text += "@" + Std(tokens[prelude.nameIndex].value);
            TokenVector slice;
            // The prelude is a half-open index range into the same token array the rule came from,
            // not a copy of its tokens.
            for (uint64_t i = prelude.preludeFirst; i < prelude.preludeLast; ++i)
                if (tokens[i].kind != TokenKind::Whitespace)
                    slice.PushBack(tokens[i]);
            text += "[" + Std(browser::css::SerializeComponentValues(slice)) + "]";
            if (block == nullptr)
                text += ";";
            else if (readContents)
            {
                // A fresh sink collects this block's contents, and its readContents starts out
                // true, so the recursion runs down to the innermost block. Declarations are
                // printed ahead of nested rules, which loses their interleaving: "b: c; &:hover {
                // d: e } f: g" comes out as "b=c;f=g;[& : hover]{d=e;}".
                Rules nested;
                lastClosed = block->ReadContents(&nested.declarations, &nested);
                text += "{";
                for (const auto& d : nested.declarations.seen)
                    text += d + ";";
                for (const auto& r : nested.seen)
                    text += r;
                text += "}";
                block->GetRange(rangeFirst, rangeLast);
            }
            else
            {
                block->GetRange(rangeFirst, rangeLast);
                text += "{...}";
            }
            seen.push_back(text);
        }
    };

    std::vector<std::string> ReadDecls(const char* text)
    {
        Declarations sink;
        syntax::ReadDeclarations(browser::css::Tokenize(text), &sink);
        return sink.seen;
    }

    std::vector<std::string> ReadRuleList(const char* text)
    {
        Rules sink;
        syntax::ReadRules(browser::css::Tokenize(text), &sink);
        return sink.seen;
    }

    using Strings = std::vector<std::string>;
}

TEST(CssReader, Declarations)
{
    struct Case
    {
        const char* text;
        Strings expected;
    };
    // A stray "}" ends the reading, so nothing after it is seen. A value that is one whole {}
    // block is kept, but in an ordinary property a block beside other tokens drops the
    // declaration. Nested rules are skipped together with their blocks, and reading resumes at "c:
    // d". Functions and brackets left open are closed in the output, while a mismatched "]" inside
    // "(" stays as an ordinary token.
    const Case cases[] = {
        {"color: red; } width: 1px", {"color=red"}},
        {"color: red !important; a: b ! IMPORTANT", {"color=red !", "a=b !"}},
        {"color: red important", {"color=red important"}},
        {"color: !important", {"color= !"}},
        {"--x: {a}", {"--x={a}"}},
        {"color: red {a}; width: 1px", {"width=1px"}},
        {"color: {a}", {"color={a}"}},
        {"color: rgb(1, 2", {"color=rgb(1, 2)"}},
        {"a: [x (y", {"a=[x (y)]"}},
        {"a: (a ] b)", {"a=(a] b)"}},
        {"@media x { a: b } c: d", {"c=d"}},
        {"a:hover { x: y } c: d", {"c=d"}},
        {"x y; c: d", {"c=d"}},
        {"--x:  a  b  ", {"--x=a b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadDecls(c.text), c.expected) << c.text;
}

TEST(CssReader, Rules)
{
    struct Case
    {
        const char* text;
        Strings expected;
    };
    // At the top level "--x: y { a: b }" is dropped as a rule, while inside a block the same shape
    // is a declaration. A prelude that reaches the end without a block gives no rule, but a block
    // left open still gives one.
    const Case cases[] = {
        {"a { color: red } b{}", {"[a]{color=red;}", "[b]{}"}},
        {"--x: y { a: b } c {}", {"[c]{}"}},
        {"@import 'x'; @media screen { a { b: c } }", {"@import[\"x\"];", "@media[screen]{[a]{b=c;}}"}},
        {"<!-- a {} -->", {"[a]{}"}},
        {"a { b: c; &:hover { d: e } f: g }", {"[a]{b=c;f=g;[& : hover]{d=e;}}"}},
        {"a { @media x { b: c } }", {"[a]{@media[x]{b=c;}}"}},
        {"a { --x: y { z } ; b: c }", {"[a]{--x=y {z};b=c;}"}},
        {"a { x {", {"[a]{[x]{}}"}},
        {"a", {}},
        {"@x a; b", {"@x[a];"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadRuleList(c.text), c.expected) << c.text;
}

// Values nesting around and past the levels a skip keeps on its frame, of mixed kinds: each closes
// where its own closer stands, those left open at the end close innermost first, and a block holding
// one ends at its closer or, left open, at the end of the tokens.
TEST(CssReader, DeepValuesCloseInOrder)
{
    // The depths 31 to 34 step one at a time across 32, with 1 as the simplest nesting and 70 well
    // beyond.
    for (const int depth : {1, 31, 32, 33, 34, 70})
    {
        std::string openers, closers;
        for (int i = 0; i < depth; ++i)
        {
            // The kinds repeat every three levels and each closer goes in at the front, so the
            // closers mirror the openers. Depth 4 gives "([f((" and "))])".
            openers += i % 3 == 0 ? "(" : i % 3 == 1 ? "[" : "f(";
            closers.insert(0, i % 3 == 1 ? "]" : ")");
        }
        const std::string closed = "a: " + openers + "x" + closers + "; c: d";
        EXPECT_EQ(ReadDecls(closed.c_str()), (Strings{"a=" + openers + "x" + closers, "c=d"})) << depth;
        const std::string open = "a: " + openers + "x";
        // The input has no closers, yet the expected text has all of them in mirrored order.
        EXPECT_EQ(ReadDecls(open.c_str()), (Strings{"a=" + openers + "x" + closers})) << depth;
        const std::string rule = "p" + openers + "x" + closers + " { a: b } q { }";
        EXPECT_EQ(ReadRuleList(rule.c_str()), (Strings{"[p" + openers + "x" + closers + "]{a=b;}", "[q]{}"})) << depth;

        // A block's range taken without reading its contents.
        for (const bool closedBlock : {true, false})
        {
            const std::string block = "@m { " + openers + "x" + (closedBlock ? closers + " } y" : "");
            const TokenVector tokens = browser::css::Tokenize(core::StringView(block.data(), block.data() + block.size()));
            Rules sink;
            // With the contents unread, the range has to come from GetRange finding the end of the
            // block by itself.
            sink.readContents = false;
            syntax::TokenReader reader(tokens);
            const uint64_t after = reader.ReadAtRule(0, false, &sink);
            // The closed text ends in "}", a space and "y", so "}" is the third token from the
            // end. The reader returns the index just past it, while for an open block the range
            // and the return value both stop at the token count.
            const uint64_t end = closedBlock ? tokens.Count() - 3 : tokens.Count();
            EXPECT_EQ(sink.rangeFirst, 3u) << block;
            EXPECT_EQ(sink.rangeLast, end) << block;
            EXPECT_EQ(after, closedBlock ? end + 1 : end) << block;
        }
    }
}

TEST(CssReader, BlockRanges)
{
    // Token indexes: "@m" 0, "{" 2, "a" 4, "}" 6, "x" 8, "{" 10, "y" 12, with whitespace at the
    // odd ones. The first block therefore covers 3 up to 6 and reading resumes at 7; the second
    // rule starts at 8 and its open block runs to the count, 13.
    const TokenVector tokens = browser::css::Tokenize("@m { a } x { y");
    Rules sink;
    sink.readContents = false;
    syntax::TokenReader reader(tokens);
    const uint64_t after = reader.ReadAtRule(0, false, &sink);
    EXPECT_EQ(sink.rangeFirst, 3u);
    EXPECT_EQ(sink.rangeLast, 6u);
    EXPECT_EQ(after, 7u);
    const uint64_t end = reader.ReadQualifiedRule(8, false, &sink);
    EXPECT_EQ(sink.rangeLast, tokens.Count());
    EXPECT_EQ(end, tokens.Count());

    // ReadContents reports an unterminated block as not closed.
    Rules reading;
    syntax::ReadRules(browser::css::Tokenize("a { b: c"), &reading);
    // The flag starts out true, so false here also shows that the rule was delivered and its
    // contents read.
    EXPECT_FALSE(reading.lastClosed);
}
}
