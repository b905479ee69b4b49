// Component value trees: consuming, the single-item parsers, flattening and
// serialising back, and the nesting bound.

#include "browser/css/ComponentValue.h"
#include "browser/css/TokenSerialize.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace component_value_tests
{
using browser::css::ComponentValue;
using browser::css::ComponentValueList;
using browser::css::TokenKind;
using core::test::Std;

namespace
{
    // A bracketed picture of a tree: blocks as "(...)" with their opener, functions as "name(...)".
    std::string Shape(const ComponentValueList& list)
    {
        std::string out;
        for (const ComponentValue& v : list)
        {
            if (!out.empty())
                out += ',';
            core::String token;
            // For a block or function the token is its opener, so "(b)" is drawn as "({b}".
            // Closers that match are not stored in the tree and do not show up.
            browser::css::SerializeToken(token, v.token);
            if (v.kind == ComponentValue::Kind::PreservedToken)
                out += v.token.kind == TokenKind::Whitespace ? "_" : Std(token);
            else
                out += Std(token) + "{" + Shape(v.children) + "}";
        }
        return out;
    }

    std::string ShapeOf(const char* text)
    {
        return Shape(browser::css::ComponentValuesFromTokens(browser::css::Tokenize(text)));
    }

    std::string Serialized(const ComponentValueList& list)
    {
        core::String out;
        bool pending = false;
        browser::css::SerializeComponentValueRange(out, list, 0, list.Count(), pending);
        return Std(out);
    }
}

TEST(CssComponentValues, Trees)
{
    // A closer ends only a block of its own kind. In "[a)" the parenthesis is kept as an ordinary
    // child and the bracket block runs to the end of input; at the top level a stray brace is
    // likewise kept.
    EXPECT_EQ(ShapeOf("f(a (b) c)"), "f({a,_,({b},_,c}");
    EXPECT_EQ(ShapeOf("[a)"), "[{a,)}");
    EXPECT_EQ(ShapeOf("(a"), "({a}");
    EXPECT_EQ(ShapeOf("a } b"), "a,_,},_,b");
    EXPECT_EQ(ShapeOf("{[(x)]}"), "{{[{({x}}}");
}

TEST(CssComponentValues, Flattening)
{
    const auto list = browser::css::ComponentValuesFromTokens(browser::css::Tokenize("(a f( b [c"));
    // Nine tokens were read, whitespace included, and flattening adds the three missing closers,
    // which makes 12.
    EXPECT_EQ(browser::css::CountFlattenedTokens(list), 12u);
    const auto tokens = browser::css::ComponentValuesToTokens(list);
    ASSERT_EQ(tokens.Count(), 12u);
    // Closers come innermost first: the bracket, then f(, then the outer parenthesis.
    EXPECT_EQ(tokens[9].kind, TokenKind::CloseBracket);
    EXPECT_EQ(tokens[10].kind, TokenKind::CloseParen);
    EXPECT_EQ(tokens[11].kind, TokenKind::CloseParen);
    // This route to tokens leaves out whitespace, so the space after "f(" is gone, while the space
    // between b and the bracket is written by the serialiser.
    const auto compact = browser::css::ComponentValueRangeToTokens(list, 0, 1);
    EXPECT_EQ(Std(browser::css::SerializeComponentValues(compact)), "(a f(b [c]))");
    // Serialising and tokenizing again gives the same count, whitespace aside.
    const std::string text = Serialized(list);
    EXPECT_EQ(text, "(a f( b [c]))");
    EXPECT_EQ(browser::css::Tokenize(core::StringView(text.data(), text.data() + text.size())).Count(), 12u);
}

TEST(CssComponentValues, SingleValue)
{
    auto red = browser::css::ParseComponentValue("  red  ");
    EXPECT_EQ(red.status, 0);
    EXPECT_TRUE(red.value.token.MatchesIdent("red"));
    // The status tells the failures apart: 1 for nothing but whitespace, 3 for something left
    // after the first value.
    EXPECT_EQ(browser::css::ParseComponentValue("red blue").status, 3);
    EXPECT_EQ(browser::css::ParseComponentValue("   ").status, 1);
    auto block = browser::css::ParseComponentValue(" (a b) ");
    EXPECT_EQ(block.status, 0);
    EXPECT_EQ(block.value.kind, ComponentValue::Kind::SimpleBlock);
    // Whitespace inside the block counts as a child, while the whitespace around the block was
    // skipped.
    EXPECT_EQ(block.value.children.Count(), 3u);
}

TEST(CssComponentValues, SingleRule)
{
    auto qualified = browser::css::ParseRule("a { color: red }");
    EXPECT_EQ(qualified.status, 0);
    // Kind 1 is a qualified rule and 0 an at-rule, as the @media case shows.
    EXPECT_EQ(qualified.kind, 1);
    EXPECT_EQ(Shape(qualified.qualifiedPrelude), "a,_");
    EXPECT_EQ(Shape(qualified.qualifiedBlock), "_,color,:,_,red,_");
    auto media = browser::css::ParseRule("@media x { }");
    EXPECT_EQ(media.status, 0);
    EXPECT_EQ(media.kind, 0);
    EXPECT_EQ(Std(media.name), "media");
    EXPECT_TRUE(media.hasBlock);
    // A prelude that starts like a custom property declaration does not make a rule, so it shares
    // status 2 with a rule that lacks its block.
    EXPECT_EQ(browser::css::ParseRule("--x: { }").status, 2);
    EXPECT_EQ(browser::css::ParseRule("a {} b").status, 3);
    EXPECT_EQ(browser::css::ParseRule("").status, 1);
    EXPECT_EQ(browser::css::ParseRule("a").status, 2);

    // Classifying the tokens answers as parsing the rule does, through stray closers, custom-property
    // preludes, unclosed blocks and nesting past the depth bound.
    std::string deep;
    // 150 levels lie beyond the bound of 100, so the texts built from this reach the point where
    // openers are no longer nested.
    for (int i = 0; i < 150; ++i)
        deep += "(";
    std::string deepClosed = deep;
    for (int i = 0; i < 150; ++i)
        deepClosed += ")";
    const std::string texts[] = {"a { color: red }", "@media x { }", "--x: { }", "a {} b", "", "   ", "a",
                                 "@import 'x.css';", "@import 'x.css'", "@x a; b", "@x } a { } ", "@x;  ", "@x; ;",
                                 "a } b { }", "--x { }", " --x : y { }", "--x y: { }", "(--x: y) { }", "a { (} b",
                                 "a { [ { ] } } ", "a { ", "@media x { a { } ", "f(a { } ) { }", "a[{] { }",
                                 "a " + deep + " { }", "a { " + deep + " } }", "a " + deepClosed + " { } b",
                                 "@x " + deep + " { } }", "a { } /* c */ ", "<!-- a { } -->"};
    // Parsing builds a tree and classifying only scans tokens, yet all four answers must agree. A
    // change to the rule grammar or the depth bound in one has to be made in the other.
    for (const std::string& text : texts)
    {
        const core::StringView view(text.data(), text.data() + text.size());
        const auto parsed = browser::css::ParseRule(view);
        const auto classified = browser::css::ClassifyRuleTokens(browser::css::Tokenize(view));
        EXPECT_EQ(parsed.status, classified.status) << text;
        EXPECT_EQ(parsed.kind, classified.kind) << text;
        EXPECT_EQ(Std(parsed.name), Std(classified.name)) << text;
        EXPECT_EQ(parsed.hasBlock, classified.hasBlock) << text;
    }

    auto stream = browser::css::ComponentValueStream::FromText("@x a; b");
    // The at-rule takes its semicolon with it, so the next read from the same stream starts at the
    // space before b. The two consuming calls must keep this order.
    auto rule = browser::css::ConsumeAtRule(stream);
    EXPECT_EQ(Shape(rule.prelude), "_,a");
    EXPECT_FALSE(rule.hasBlock);
    EXPECT_EQ(Shape(browser::css::ConsumeComponentValueList(stream)), "_,b");
}

TEST(CssComponentValues, DeepNestingIsBounded)
{
    // 100,000 "(" build a tree no deeper than the nesting limit: building,
    // flattening, serialising, copying and destroying it take bounded stack.
    std::string text(100000, '(');
    auto list = browser::css::ComponentValuesFromTokens(
        browser::css::Tokenize(core::StringView(text.data(), text.data() + text.size())));
    uint32_t depth = 0;
    const ComponentValueList* level = &list;
    // Follows the first child down while it is still a block; past the limit an opener is a plain
    // token, which ends the walk.
    while (!level->IsEmpty() && (*level)[0].kind == ComponentValue::Kind::SimpleBlock)
    {
        ++depth;
        level = &(*level)[0].children.Items();
    }
    EXPECT_EQ(depth, browser::css::kMaxNestingDepth);
    const ComponentValueList copy = list;
    // All 100,000 openers survive, but only the 100 that became blocks get a closer.
    EXPECT_EQ(browser::css::ComponentValuesToTokens(copy).Count(), 100000u + 100u);
    EXPECT_EQ(Serialized(copy).size(), 100000u + 100u);
}
}
