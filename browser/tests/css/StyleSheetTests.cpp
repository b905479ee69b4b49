// Style sheets: the statement reader, at-rules, nesting, flattening and rule text.

#include "browser/css/StyleSheet.h"
#include "browser/css/TokenSerialize.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace style_sheet_tests
{
using browser::css::Rule;
using browser::css::RuleType;
using browser::css::StyleSheet;
using core::test::Std;

namespace
{
    void WriteDeclarations(core::String& out, const core::Array<browser::css::Declaration>& declarations)
    {
        for (uint64_t i = 0; i < declarations.Count(); ++i)
        {
            if (i > 0)
                out.AppendView(" ");
            out.Append(declarations[i].name);
            out.AppendView(": ");
            out.Append(browser::css::SerializeComponentValues(declarations[i].value));
            out.AppendView(declarations[i].important ? " !important;" : ";");
        }
    }

    // Every top-level rule's text, one per line.
    std::string Text(const char* css)
    {
        const StyleSheet sheet = StyleSheet::Parse(css);
        std::string out;
        for (const auto& rule : sheet.rules)
            out += (out.empty() ? "" : "\n") + Std(browser::css::SerializeRule(*rule, WriteDeclarations));
        return out;
    }
}

TEST(CssStyleSheet, StatementsAndImports)
{
    struct Case
    {
        const char* css;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"@import 'a.css'; .x {} @import 'b.css';", "@import url(\"a.css\");\n.x { }"},
        {"@layer a; @import 'a.css';", "@layer a;\n@import url(\"a.css\");"},
        {"@charset 'utf-8'; .x{}", ".x { }"},
        {"@namespace svg url(x); @import 'a.css';", "@namespace svg url(x);"},
        {"@import 'a b.css' layer supports(display: grid) print;",
         "@import url(\"a b.css\") layer supports(display: grid) print;"},
        {"@import url('x') layer(base.reset);", "@import url(\"x\") layer(base.reset);"},
        {"@import 'x' layer(base reset) screen;", "@import url(\"x\") layer(base reset) screen;"},
        {"@import url('x' y);", ""},
        {"@import 1px;", ""},
        {"@import 'x' {}", ""},
        {"@import 'x' supports(foo);", ""},
        {"@import 'x' supports(foo(1));", "@import url(\"x\") supports(foo(1));"},
        // The address is written as a CSS string, so a quote, a backslash or a newline in it reads back.
        {"@import url(\"a\\\"b\");", "@import url(\"a\\\"b\");"},
        {"@import 'a\\\\b\\a c';", "@import url(\"a\\\\b\\a c\");"},
        {"@layer a, b.c;", "@layer a, b.c;"},
        {"@layer a,,b;", ""},
        {"@layer;", ""},
        {"@layer initial;", ""},
        {"@layer a b;", ""},
        {"@layer { }", "@layer {\n}"},
        {"@layer a, b { }", ""},
        {"@media print {}", "@media print {\n}"},
        {"@media print;", ""},
        {"@supports (a: b);", ""},
        {"@namespace x {}", ""},
        {"@page :first { margin: 0 }", "@page :first { margin: 0 }"},
        {"@FONT-FACE  {  font-family :  x  }", "@font-face { font-family : x }"},
        {"@keyframes k { from { a: b } }", "@keyframes k { from { a: b } }"},
        {"@unknown x;", ""},
        {".a { color: red; .b { color: green } color: blue }",
         ".a {\n  color: red;\n  & .b { color: green; }\n  color: blue;\n}"},
        {".a { .b {} }", ".a {\n  & .b { }\n}"},
        {"..a { .b {} } .c {}", ".c { }"},
        {".a { @font-face { x: y } @media print; }", ".a { }"},
        {".a { @media print { color: red } }", ".a {\n  @media print {\n  color: red;\n}\n}"},
        {"@media print { color: red; .x {} }", "@media print {\n  .x { }\n}"},
        {"@scope (.a) to (.b) { img {} }", "@scope (.a) to (.b) {\n  img { }\n}"},
        {"@scope (.a) to (.b::before) { }", ""},
        {"@scope (.a) (.b) { }", ""},
        {"@scope (.a) to { }", ""},
        {"@scope { @font-face { x: y } }", "@scope {\n  @font-face { x: y }\n}"},
        {"@container card (min-width: 400px) { .x {} }", "@container card (min-width: 400px) {\n  .x { }\n}"},
        {"@container none (width > 0) { }", ""},
        {"@supports (display: grid) and (not (display: inline-grid)) { }",
         "@supports (display: grid) and (not (display: inline-grid)) {\n}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.css), c.text) << c.css;
}

TEST(CssStyleSheet, DeclarationValuesArriveWholeFromLongAndHugeSheets)
{
    // Declarations take their tokens from the reader's buffer: long names, strings and urls (held
    // on the heap) arrive whole, and a declaration the reader gives up on is read again as a rule.
    const std::string longName(100000, 'n');
    const std::string css = ".a { --v:  " + longName +
                            "  'quoted text longer than seven bytes' ; Background-Image: url(a-long-address.png)  no-repeat ;"
                            " b:hover { color: red } width: 1px }";
    const StyleSheet sheet = StyleSheet::Parse(core::StringView(css.data(), css.data() + css.size()));
    ASSERT_EQ(sheet.rules.Count(), 1u);
    const Rule& a = *sheet.rules[0];
    ASSERT_EQ(a.declarations.Count(), 2u);
    EXPECT_EQ(Std(a.declarations[0].name), "--v");
    ASSERT_EQ(a.declarations[0].value.Count(), 2u);
    EXPECT_EQ(Std(a.declarations[0].value[0].value), longName);
    EXPECT_EQ(Std(a.declarations[0].value[1].value), "quoted text longer than seven bytes");
    EXPECT_EQ(Std(a.declarations[1].name), "background-image");
    ASSERT_EQ(a.declarations[1].value.Count(), 2u);
    EXPECT_EQ(a.declarations[1].value[0].kind, browser::css::TokenKind::Url);
    EXPECT_EQ(Std(a.declarations[1].value[0].value), "a-long-address.png");
    EXPECT_EQ(Std(a.declarations[1].value[1].value), "no-repeat");
    ASSERT_EQ(a.childRules.Count(), 2u);
    EXPECT_EQ(a.childRules[0]->type, RuleType::StyleRule);
    ASSERT_EQ(a.childRules[0]->declarations.Count(), 1u);
    EXPECT_EQ(Std(a.childRules[0]->declarations[0].name), "color");
    EXPECT_EQ(a.childRules[1]->type, RuleType::NestedDeclarations);

    // About a million tokens: 80,000 rules of 13 tokens each.
    std::string huge;
    for (int i = 0; i < 80000; ++i)
        huge += ".r{a:1 2 3 " + std::to_string(i) + "}";
    const StyleSheet big = StyleSheet::Parse(core::StringView(huge.data(), huge.data() + huge.size()));
    ASSERT_EQ(big.rules.Count(), 80000u);
    const Rule& last = *big.rules[79999];
    ASSERT_EQ(last.declarations.Count(), 1u);
    ASSERT_EQ(last.declarations[0].value.Count(), 4u);
    EXPECT_EQ(last.declarations[0].value[3].number, 79999.0);
}

// A top-level rule of many pieces' worth of tokens comes out whole (a block of 5,000 rules, a value
// of 30,000 openers left open), the rule after the block too; the reader's buffer grows to within a
// small multiple of the rule's tokens and goes back to a piece's size for the rule after it.
TEST(CssStyleSheet, RulesOfManyPiecesReadWhole)
{
    std::string media = "@media print { ";
    for (int i = 0; i < 5000; ++i)
        media += ".r" + std::to_string(i) + " { a: 1 " + std::to_string(i) + " } ";
    media += "} .t { color: red }";
    const StyleSheet sheet = StyleSheet::Parse(core::StringView(media.data(), media.data() + media.size()));
    const browser::css::SheetReadBufferSizes sizes = browser::css::LastSheetReadBufferSizes();
    const uint64_t tokens = browser::css::Tokenize(core::StringView(media.data(), media.data() + media.size())).Count();
    EXPECT_GE(sizes.largestCapacity, tokens - 10);
    EXPECT_LT(sizes.largestCapacity, 4 * tokens);
    EXPECT_LE(sizes.finalCapacity, 4096u);
    ASSERT_EQ(sheet.rules.Count(), 2u);
    ASSERT_EQ(sheet.rules[0]->childRules.Count(), 5000u);
    const Rule& last = *sheet.rules[0]->childRules[4999];
    ASSERT_EQ(last.declarations.Count(), 1u);
    ASSERT_EQ(last.declarations[0].value.Count(), 2u);
    EXPECT_EQ(last.declarations[0].value[1].number, 4999.0);
    ASSERT_EQ(sheet.rules[1]->declarations.Count(), 1u);
    EXPECT_EQ(Std(sheet.rules[1]->declarations[0].name), "color");

    const std::string bomb = ".a { width: " + std::string(30000, '(') + " }";
    const StyleSheet open = StyleSheet::Parse(core::StringView(bomb.data(), bomb.data() + bomb.size()));
    ASSERT_EQ(open.rules.Count(), 1u);
    ASSERT_EQ(open.rules[0]->declarations.Count(), 1u);
    const browser::css::TokenVector& value = open.rules[0]->declarations[0].value;
    // The openers, the "}" they took in, and a closer for each.
    ASSERT_EQ(value.Count(), 60001u);
    EXPECT_EQ(value[0].kind, browser::css::TokenKind::OpenParen);
    EXPECT_EQ(value[29999].kind, browser::css::TokenKind::OpenParen);
    EXPECT_EQ(value[30000].kind, browser::css::TokenKind::CloseBrace);
    EXPECT_EQ(value[30001].kind, browser::css::TokenKind::CloseParen);
    EXPECT_EQ(value[60000].kind, browser::css::TokenKind::CloseParen);
}

// A block read into a buffer that already holds a piece's worth of rules before it, or a block of a
// little more than two pieces, is no reason to reserve for the rest of a large sheet: the buffer
// grows by a small multiple of the tokens it has read at once, and the 2 MB of rules after the block
// read through a buffer of about twice a piece.
TEST(CssStyleSheet, BlocksOfAFewPiecesKeepTheReadBufferSmall)
{
    struct Case
    {
        int rulesBefore;
        int rulesInBlock;
        // The largest buffer allowed, in multiples of the tokens before the 2 MB.
        uint64_t largestPerToken;
    };
    // The first block alone is more than a piece, with the rules before it more than two; the second
    // block alone is more than two pieces.
    const Case cases[] = {{580, 300, 2}, {0, 700, 8}};
    for (const Case& c : cases)
    {
        std::string head;
        for (int i = 0; i < c.rulesBefore; ++i)
            head += ".a{b:c}";
        head += "@media print { ";
        for (int i = 0; i < c.rulesInBlock; ++i)
            head += ".r" + std::to_string(i) + " { a: 1 " + std::to_string(i) + " } ";
        head += "}";
        const uint64_t headTokens =
            browser::css::Tokenize(core::StringView(head.data(), head.data() + head.size())).Count();
        ASSERT_GT(headTokens, 8192u) << c.rulesInBlock;
        std::string text = head;
        text.reserve(head.size() + 2100000);
        while (text.size() < head.size() + 2000000)
            text += ".a{b:c}";
        const StyleSheet sheet = StyleSheet::Parse(core::StringView(text.data(), text.data() + text.size()));
        const browser::css::SheetReadBufferSizes sizes = browser::css::LastSheetReadBufferSizes();
        EXPECT_LE(sizes.largestCapacity, c.largestPerToken * headTokens) << c.rulesInBlock;
        EXPECT_LE(sizes.finalCapacity, 2 * headTokens) << c.rulesInBlock;
        const uint64_t before = static_cast<uint64_t>(c.rulesBefore);
        ASSERT_EQ(sheet.rules.Count(), before + 1u + (text.size() - head.size()) / 7) << c.rulesInBlock;
        EXPECT_EQ(sheet.rules[before]->childRules.Count(), static_cast<uint64_t>(c.rulesInBlock));
        const Rule& last = *sheet.rules[sheet.rules.Count() - 1];
        ASSERT_EQ(last.declarations.Count(), 1u);
        EXPECT_EQ(Std(last.declarations[0].name), "b");
    }
}

// A rule that runs to the end of a long sheet grows the reader's buffer to a little more than its
// tokens: a guess for the rest of the text a few tokens short doubled the buffer at the rule's very
// end, and a rule of a token for every byte gets no more room than the rest of the text can hold.
TEST(CssStyleSheet, RulesToTheEndOfTheSheetFitTheReadBuffer)
{
    struct Case
    {
        const char* what;
        std::string text;
        // Room allowed past the tokens, in eighths of them.
        uint64_t spareEighths;
    };
    std::string is;
    for (int i = 0; i < 100000; ++i)
        is += ":is(";
    is += "a { color: red }";
    std::string media = "@media print";
    for (int i = 1; i < 10000; ++i)
        media += ", (min-width: " + std::to_string(i) + "px)";
    media += " {";
    for (int i = 0; i < 10000; ++i)
        media += " .x" + std::to_string(i) + " { color: red }";
    media += " }";
    const Case cases[] = {{"a selector of openers", is, 2},
                          {"a block of rules behind a long media list", media, 2},
                          {"a value of one-byte openers", "a { width: " + std::string(100000, '(') + " }", 0}};
    for (const Case& c : cases)
    {
        const core::StringView text(c.text.data(), c.text.data() + c.text.size());
        const StyleSheet sheet = StyleSheet::Parse(text);
        const browser::css::SheetReadBufferSizes sizes = browser::css::LastSheetReadBufferSizes();
        const uint64_t tokens = browser::css::Tokenize(text).Count();
        EXPECT_GE(sizes.largestCapacity, tokens) << c.what;
        EXPECT_LE(sizes.largestCapacity, tokens + tokens * c.spareEighths / 8 + 8) << c.what;
    }
}

TEST(CssStyleSheet, RuleTree)
{
    const StyleSheet sheet = StyleSheet::Parse(".a { color: red; .b { color: green } color: blue }");
    ASSERT_EQ(sheet.rules.Count(), 1u);
    const Rule& a = *sheet.rules[0];
    ASSERT_EQ(a.declarations.Count(), 1u);
    ASSERT_EQ(a.childRules.Count(), 2u);
    EXPECT_EQ(a.childRules[0]->type, RuleType::StyleRule);
    EXPECT_EQ(a.childRules[1]->type, RuleType::NestedDeclarations);
    EXPECT_TRUE(a.childRules[0]->nested);
    EXPECT_EQ(sheet.version, 1u);
    EXPECT_EQ(StyleSheet::Parse("").version, 1u);

    const StyleSheet font = StyleSheet::Parse("@FONT-FACE { font-family: x; src: url(a) }");
    EXPECT_EQ(Std(font.rules[0]->At().atRuleName), "font-face");
    EXPECT_EQ(font.rules[0]->declarations.Count(), 2u);
    EXPECT_TRUE(StyleSheet::Parse("@keyframes k { from { a: b } }").rules[0]->declarations.IsEmpty());

    const StyleSheet import = StyleSheet::Parse("@import 'x' supports(display: grid) screen and (min-width: 100px);");
    const auto& prelude = import.rules[0]->At().importPrelude;
    EXPECT_EQ(prelude.supports.kind, 0);
    EXPECT_EQ(Std(prelude.supportsText), "display: grid");
    EXPECT_EQ(Std(prelude.mediaText), "screen and (min-width: 100px)");
    EXPECT_EQ(import.imports.Count(), 1u);

    const auto declarations = browser::css::ParseDeclarationBlock("COLOR: red; @media x {} width: 1px !important; }");
    ASSERT_EQ(declarations.Count(), 2u);
    EXPECT_EQ(Std(declarations[0].name), "color");
    EXPECT_EQ(declarations[1].important, 1);
}

namespace
{
    // "name=value" per declaration ("!" after the value when important), joined by "; "; with kinds, each
    // value token's kind too, so that a token whose text was taken and not its kind would show.
    std::string BlockForm(const core::Array<browser::css::Declaration>& declarations, bool kinds = true)
    {
        std::string out;
        for (const browser::css::Declaration& declaration : declarations)
        {
            out += (out.empty() ? "" : "; ") + Std(declaration.name) + "=" +
                   Std(browser::css::SerializeComponentValues(declaration.value)) + (declaration.important ? "!" : "");
            for (const browser::css::Token& token : declaration.value)
                out += kinds ? "," + std::to_string(static_cast<int>(token.kind)) : "";
        }
        return out;
    }
}

// Style attributes and cssText take their declarations' tokens out of the block's own token array: the
// declarations are those the copying reader gives, on the edges where taking could differ.
TEST(CssStyleSheet, DeclarationBlocksTakeTheirTokensAndReadAsTheCopyingReader)
{
    const std::string longWord(3000, 'w');
    const struct
    {
        std::string block;
        const char* form;
    } cases[] = {
        {"color: red !important; width: 1px ! IMPORTANT; --x: 1 !important", nullptr},
        {"margin: 0 !important !important; top: !important", nullptr},
        // Left open at the end: the reader closes what is open.
        {"color: red; width: calc(1px + (2px", "color=red; width=calc(1px + (2px))"},
        {"background: url(x", nullptr},
        {"--z: {a: [b", nullptr},
        {"content: 'unterminated", nullptr},
        {"color: blue; --n: { { x } ; y }; width: 2px", nullptr},
        // Braces in the value of a property that is not custom: a block alone is kept, a block among other
        // values drops the declaration.
        {"a: {b}; color: red {x}; d: e", nullptr},
        {"--a: ; --b:{}; c: ; --d:   value  ", nullptr},
        // A "}" ends the block; at-rules and rules inside it are read over.
        {"color: red } width: 1px", "color=red"},
        {"@media x { a: b } color: red; .q { b: c } width: 2px; @x;", nullptr},
        {"COLOR: Red; -webkit-box-flex: 1; --Mixed-Case: A", nullptr},
        {"--long: " + longWord + " '" + longWord + "'; font-family: \"" + longWord + "\"", nullptr},
        {";;; ; color: red;;", nullptr},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        const core::StringView text(c.block.data(), c.block.data() + c.block.size());
        const core::Array<browser::css::Declaration> taken = browser::css::ParseDeclarationBlock(text);
        core::Array<browser::css::Declaration> copied;
        browser::css::DeclarationMaker maker(copied);
        browser::css::syntax::ReadDeclarations(browser::css::Tokenize(text), &maker);
        EXPECT_EQ(BlockForm(taken), BlockForm(copied)) << c.block;
        if (c.form != nullptr)
        {
            EXPECT_EQ(BlockForm(taken, false), c.form) << c.block;
        }
    }
    // The awkward cases' meaning, as the cascade reads it.
    const auto important = browser::css::ParseDeclarationBlock("color: red !important; --x: 1 !important; top: 1px");
    ASSERT_EQ(important.Count(), 3u);
    EXPECT_EQ(important[0].important, 1);
    EXPECT_EQ(important[1].important, 1);
    EXPECT_EQ(Std(browser::css::SerializeComponentValues(important[1].value)), "1");
    EXPECT_EQ(important[2].important, 0);
    const auto braces = browser::css::ParseDeclarationBlock("--n: { { x } ; y }; width: 2px");
    ASSERT_EQ(braces.Count(), 2u);
    EXPECT_EQ(Std(braces[0].name), "--n");
    EXPECT_EQ(Std(braces[1].name), "width");
    const auto custom = browser::css::ParseDeclarationBlock(core::StringView(
        ("--long: " + longWord + "; --Mixed-Case: A").c_str()));
    ASSERT_EQ(custom.Count(), 2u);
    EXPECT_EQ(Std(custom[0].value[0].value), longWord);
    EXPECT_EQ(Std(custom[1].name), "--Mixed-Case");
}

TEST(CssStyleSheet, Flattening)
{
    const StyleSheet media = StyleSheet::Parse("@media print { .a {} } .b {}");
    ASSERT_EQ(media.styleRules.Count(), 2u);
    EXPECT_EQ(media.styleRules[0].Context().media.Count(), 1u);
    ASSERT_EQ(media.index.conditionalRules.Count(), 1u);
    EXPECT_EQ(media.index.conditionalRules[0], 0u);

    const StyleSheet layers = StyleSheet::Parse("@layer x { @layer y { .a {} } } @layer { .b {} } @layer { .c {} }");
    ASSERT_EQ(layers.styleRules.Count(), 3u);
    EXPECT_EQ(Std(layers.styleRules[0].Context().LayerName()), "x.y");
    EXPECT_EQ(layers.styleRules[1].Context().LayerName()[0], ' ');
    EXPECT_NE(Std(layers.styleRules[1].Context().LayerName()), Std(layers.styleRules[2].Context().LayerName()));
    EXPECT_TRUE(layers.index.hasLayers);
    EXPECT_FALSE(StyleSheet::Parse("@layer a; .x {}").index.hasLayers);

    const StyleSheet nested = StyleSheet::Parse(".a { x: 1; .b { } y: 2 }");
    ASSERT_EQ(nested.styleRules.Count(), 3u);
    EXPECT_EQ(Std(browser::css::SerializeSelectorList(nested.styleRules[1].Selectors())), ":is(.a) .b");
    EXPECT_EQ(Std(browser::css::SerializeSelectorList(nested.styleRules[2].Selectors())), ".a");

    const StyleSheet scope = StyleSheet::Parse("@scope (.card) to (& > .x) { img {} }");
    ASSERT_EQ(scope.styleRules.Count(), 1u);
    ASSERT_EQ(scope.styleRules[0].Context().scopes.Count(), 1u);
    const browser::css::ScopeBoundary& boundary = scope.styleRules[0].Context().scopes[0];
    EXPECT_EQ(Std(browser::css::SerializeSelectorList(boundary.startSelectors.Get())), ".card");
    EXPECT_EQ(Std(browser::css::SerializeSelectorList(boundary.limitSelectors.Get())), ":is(:where(:scope)) > .x");
    // Inside @scope, img is relative to the scope root (an implicit :scope that serialisation leaves out).
    EXPECT_TRUE(scope.styleRules[0].resolved);
    EXPECT_EQ(scope.styleRules[0].Selectors()[0].compounds.Count(), 2u);
    EXPECT_EQ(Std(browser::css::SerializeSelectorList(scope.styleRules[0].Selectors())), "img");

    EXPECT_TRUE(StyleSheet::Parse("@container (width > 0) { .a {} }").index.containerDependent);
    EXPECT_TRUE(StyleSheet::Parse(".a { width: 10cqw }").index.containerDependent);
    EXPECT_FALSE(StyleSheet::Parse(".a { width: 10px }").index.containerDependent);
}

TEST(CssStyleSheet, RuleIndex)
{
    const StyleSheet sheet = StyleSheet::Parse("#x .y {} ::before {} ::file-selector-button {} * {} div, [title] {}");
    const auto& plain = sheet.index.buckets[0];
    const auto* byClass = const_cast<browser::css::RuleBucket&>(plain).byClass.Find(browser::css::HashIgnoringAsciiCase("y"));
    ASSERT_NE(byClass, nullptr);
    ASSERT_EQ(byClass->Count(), 1u);
    EXPECT_EQ((*byClass)[0].rule, 0u);
    EXPECT_EQ((*byClass)[0].specificity, (browser::css::Specificity{1, 1, 0}));
    EXPECT_EQ((*byClass)[0].ancestorHashes[0], browser::css::HashIgnoringAsciiCase("x"));
    EXPECT_EQ(sheet.index.buckets[1].count, 1u);
    EXPECT_EQ(sheet.index.buckets[1].keyless.Count(), 1u);
    EXPECT_EQ(plain.keyless.Count(), 1u);
    EXPECT_EQ(plain.count, 4u);
    const auto* byType = const_cast<browser::css::RuleBucket&>(plain).byType.Find(browser::css::HashIgnoringAsciiCase("DIV"));
    ASSERT_NE(byType, nullptr);
    EXPECT_EQ((*byType)[0].rule, 4u);
    const auto* byAttribute = const_cast<browser::css::RuleBucket&>(plain).byAttribute.Find(browser::css::HashIgnoringAsciiCase("title"));
    ASSERT_NE(byAttribute, nullptr);
    EXPECT_EQ((*byAttribute)[0].selector, 1u);
}

// A parsed sheet's keyed maps are sized once, for the selectors filed in them, before any is filed:
// grown a key at a time, a large sheet's index relinked all its keys at every doubling. The size
// follows the selectors, never more, whether they name as many keys or share one.
TEST(CssStyleSheet, RuleIndexMapsAreSizedForTheirSelectors)
{
    const auto sheetOf = [](const char* shape, uint64_t n, uint64_t names) {
        std::string text;
        for (uint64_t i = 0; i < n; ++i)
        {
            char rule[64];
            std::snprintf(rule, sizeof rule, shape, static_cast<unsigned long long>(i % names));
            text += rule;
        }
        return StyleSheet::Parse(core::StringView(text.data(), text.data() + text.size()));
    };
    constexpr uint64_t kRules = 3000;
    const struct
    {
        const char* shape;
        uint64_t names;
    } cases[] = {{".c%llu { color: red }\n", kRules}, {".c%llu { color: red }\n", 1}, {".c%llu, .d { color: red }\n", kRules}};
    for (const auto& c : cases)
    {
        const StyleSheet sheet = sheetOf(c.shape, kRules, c.names);
        const browser::css::RuleBucket& plain = sheet.index.buckets[0];
        const uint64_t selectors = plain.count;
        EXPECT_EQ(plain.byClass.BucketCount(), core::HashTableCapacity(selectors)) << c.shape << " " << c.names;
        EXPECT_EQ(plain.byId.BucketCount(), 0u) << c.shape;
        EXPECT_EQ(plain.byType.BucketCount(), 0u) << c.shape;
    }
    // A sheet indexed again after an edit is sized the same way.
    StyleSheet edited = sheetOf("#i%llu {}\n", kRules, kRules);
    edited.Reindex();
    EXPECT_EQ(edited.index.buckets[0].byId.BucketCount(), core::HashTableCapacity(kRules));
    EXPECT_EQ(edited.index.buckets[0].byId.Count(), kRules);
}

TEST(CssStyleSheet, RuleEditing)
{
    using browser::css::InsertRuleText;
    StyleSheet styles = StyleSheet::Parse(".a {} .b {}");
    EXPECT_EQ(InsertRuleText(styles.rules, "@import 'x';", 1, 0), 3);
    EXPECT_EQ(InsertRuleText(styles.rules, "@import 'x';", 0, 0), 0);
    EXPECT_EQ(InsertRuleText(styles.rules, "@layer a;", 0, 0), 0);
    EXPECT_EQ(InsertRuleText(styles.rules, ".c {}", 0, 0), 3);
    EXPECT_EQ(InsertRuleText(styles.rules, ".c {}", 9, 0), 2);
    EXPECT_EQ(styles.rules.Count(), 4u);

    // An @import or @namespace behind the insertion point, past statement @layer rules, refuses a rule
    // that may not stand before it; an @namespace does so from anywhere behind, since the parser
    // keeps it behind other rules.
    const struct
    {
        const char* sheet;
        const char* rule;
        uint64_t index;
        uint8_t result;
    } behind[] = {
        {"@layer a; @layer b; @import 'x'; .a {} .b {}", ".c {}", 1, 3},
        {"@layer a; @layer b; @import 'x'; .a {} .b {}", "@layer c;", 1, 0},
        {"@layer a; @layer b; @import 'x'; .a {} .b {}", ".c {}", 3, 0},
        {"@import 'x'; @layer a; @import 'z'; .a {} .b {}", ".c {}", 1, 3},
        {"@import 'x'; @namespace n url(y); .a {} .b {}", ".c {}", 1, 3},
        {"@import 'x'; @namespace n url(y); .a {} .b {}", ".c {}", 2, 0},
        {"@import 'x'; @namespace n url(y); .a {} .b {}", "@layer c;", 1, 3},
        {".a {} @namespace n url(y);", ".c {}", 0, 3},
        {".a {} .b {} @namespace n url(y);", "@layer c;", 1, 3},
        {"@layer a; @import 'x'; .a {} @namespace n url(y);", "@namespace m url(z);", 1, 3},
    };
    for (const auto& c : behind)
    {
        StyleSheet sheet = StyleSheet::Parse(c.sheet);
        // The sheet's own word on @namespace rules only shortens the search.
        StyleSheet told = sheet;
        EXPECT_EQ(InsertRuleText(sheet.rules, c.rule, c.index, 0), c.result) << c.sheet << " + " << c.rule;
        EXPECT_EQ(InsertRuleText(told.rules, c.rule, c.index, 0, told.MayHoldNamespaceRules()), c.result)
            << c.sheet << " + " << c.rule;
    }
    // That word follows the sheet's edits, and is withheld while the rules were changed behind the index.
    StyleSheet counted = StyleSheet::Parse(".a {} .b {}");
    EXPECT_FALSE(counted.MayHoldNamespaceRules());
    counted.rules.PushBack(StyleSheet::Parse("@namespace n url(y);").rules[0]);
    EXPECT_TRUE(counted.MayHoldNamespaceRules());
    counted.IndexAppendedRules(2);
    EXPECT_TRUE(counted.MayHoldNamespaceRules());
    EXPECT_EQ(InsertRuleText(counted.rules, ".c {}", 1, 0, counted.MayHoldNamespaceRules()), 3);
    // (Scripts may not delete an @namespace rule while others stand; the sheet's own edits may.)
    counted.rules.RemoveAt(2);
    counted.IndexRemovedRule(2);
    EXPECT_FALSE(counted.MayHoldNamespaceRules());
    counted.rules.Insert(1, StyleSheet::Parse("@namespace m url(z);").rules[0]);
    counted.IndexInsertedRule(1);
    EXPECT_TRUE(counted.MayHoldNamespaceRules());
    EXPECT_EQ(InsertRuleText(counted.rules, ".c {}", 0, 0, counted.MayHoldNamespaceRules()), 3);
    counted.Reindex();
    EXPECT_TRUE(counted.MayHoldNamespaceRules());

    // Told the removed rule, the sheet keeps its count without reading the others: removing plain rules
    // from the end keeps it, and it comes to nothing only with the last @namespace rule.
    std::string spaced = "@namespace x url(y); @namespace z url(w);";
    for (int i = 0; i < 200; ++i)
        spaced += " .r" + std::to_string(i) + " {}";
    StyleSheet told = StyleSheet::Parse(spaced.c_str());
    EXPECT_TRUE(told.MayHoldNamespaceRules());
    while (!told.rules.IsEmpty())
    {
        const uint64_t last = told.rules.Count() - 1;
        const browser::css::RuleRef removed = told.rules[last];
        ASSERT_EQ(0, browser::css::DeleteRuleAt(told.rules, last));
        told.IndexRemovedRule(last, removed.Get());
        EXPECT_EQ(last != 0, told.MayHoldNamespaceRules()) << told.rules.Count() << " rules left";
    }
    // Told of a removed rule that is no @namespace rule, one in front of it still counts.
    StyleSheet front = StyleSheet::Parse("@namespace x url(y); .a {} .b {}");
    const browser::css::RuleRef plain = front.rules[1];
    ASSERT_EQ(0, browser::css::DeleteRuleAt(front.rules, 1));
    front.IndexRemovedRule(1, plain.Get());
    EXPECT_TRUE(front.MayHoldNamespaceRules());
    front.rules.RemoveAt(0);
    front.IndexRemovedRule(0);
    EXPECT_FALSE(front.MayHoldNamespaceRules());

    StyleSheet media = StyleSheet::Parse("@media print { .a {} }");
    EXPECT_EQ(InsertRuleText(media.rules[0]->childRules, "@import 'x';", 0, 1), 3);

    StyleSheet ns = StyleSheet::Parse(".a {}");
    EXPECT_EQ(InsertRuleText(ns.rules, "@namespace x url(y);", 1, 0), 3);
    EXPECT_EQ(InsertRuleText(ns.rules, "@namespace x url(y);", 0, 0), 4);
    StyleSheet empty = StyleSheet::Parse("");
    EXPECT_EQ(InsertRuleText(empty.rules, "@namespace x url(y);", 0, 0), 0);
    StyleSheet mixed = StyleSheet::Parse("@namespace x url(y); .a {}");
    EXPECT_EQ(browser::css::DeleteRuleAt(mixed.rules, 0), 4);
    EXPECT_EQ(browser::css::DeleteRuleAt(mixed.rules, 2), 2);
    EXPECT_EQ(browser::css::DeleteRuleAt(mixed.rules, 1), 0);
    EXPECT_EQ(mixed.rules.Count(), 1u);

    StyleSheet nested = StyleSheet::Parse(".a { }");
    auto& children = nested.rules[0]->childRules;
    for (uint8_t context = 0; context < 4; ++context)
        EXPECT_EQ(InsertRuleText(children, "color: red", 0, context), 1);
    EXPECT_EQ(InsertRuleText(children, ".b {}", 0, 2), 0);
    EXPECT_TRUE(children[0]->nested);
    EXPECT_EQ(InsertRuleText(children, ".b {} .c {}", 0, 2), 1);
    EXPECT_EQ(InsertRuleText(children, "", 0, 2), 1);
    EXPECT_EQ(InsertRuleText(children, "@font-face { x: y }", 0, 2), 3);
}

TEST(CssStyleSheet, SelectorDependencies)
{
    using browser::css::HashIgnoringAsciiCase;
    auto index = [](const char* css) { return StyleSheet::Parse(css).index.dependencies; };
    {
        const auto d = index(".a .b {}");
        const auto* entries = d.byClass.Find(HashIgnoringAsciiCase("a"));
        ASSERT_NE(entries, nullptr);
        EXPECT_EQ((*entries)[0].subjectKeyKind, 1);
        EXPECT_EQ((*entries)[0].subjectKey, HashIgnoringAsciiCase("b"));
        EXPECT_EQ(d.byClass.Find(HashIgnoringAsciiCase("b")), nullptr);
    }
    {
        const auto d = index(".a + .b {}");
        EXPECT_TRUE(d.features.classes.Contains(HashIgnoringAsciiCase("a")));
        EXPECT_EQ(d.byClass.Find(HashIgnoringAsciiCase("a")), nullptr);
    }
    {
        const auto d = index(".x:hover {}");
        EXPECT_TRUE(d.byPseudoClass[static_cast<int>(browser::css::PseudoClassKind::Hover)].IsEmpty());
        EXPECT_TRUE(d.allPseudoClasses & (uint64_t(1) << static_cast<int>(browser::css::PseudoClassKind::Hover)));
    }
    {
        const auto d = index(".x:hover .y {}");
        EXPECT_NE(d.byClass.Find(HashIgnoringAsciiCase("x")), nullptr);
        const auto& hover = d.byPseudoClass[static_cast<int>(browser::css::PseudoClassKind::Hover)];
        ASSERT_EQ(hover.Count(), 1u);
        EXPECT_EQ(hover[0].ownHashes[0], HashIgnoringAsciiCase("x"));
    }
    {
        const auto d = index("div:has(.a) {}");
        EXPECT_TRUE(d.hasFeatures.classes.Contains(HashIgnoringAsciiCase("a")));
        EXPECT_EQ(d.byClass.Find(HashIgnoringAsciiCase("a")), nullptr);
    }
    {
        const auto d = index(":is(.a .b) {}");
        const auto* a = d.byClass.Find(HashIgnoringAsciiCase("a"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ((*a)[0].subjectKeyKind, 4);
        EXPECT_NE(d.byClass.Find(HashIgnoringAsciiCase("b")), nullptr);
        EXPECT_EQ(index(":is(.a) {}").byClass.Find(HashIgnoringAsciiCase("a")), nullptr);
    }
}

// A walk keeps the first few argument lists and compounds it has visited in place and the rest in a
// set: every one of them past those still counts, once.
TEST(CssStyleSheet, SelectorDependenciesPastTheListsKeptInPlace)
{
    using browser::css::HashIgnoringAsciiCase;
    using browser::css::PseudoClassKind;
    const auto kinds =
        StyleSheet::Parse(".s:is(:hover):is(:focus):is(:active):is(:checked):is(:disabled):is(:enabled) {}").index.dependencies;
    for (PseudoClassKind kind : {PseudoClassKind::Hover, PseudoClassKind::Focus, PseudoClassKind::Active,
                                 PseudoClassKind::Checked, PseudoClassKind::Disabled, PseudoClassKind::Enabled})
        EXPECT_TRUE(kinds.allPseudoClasses & (uint64_t(1) << (static_cast<int>(kind) & 63))) << static_cast<int>(kind);
    const auto plain = StyleSheet::Parse(".s:is(.p1 .q1, .p2 .q2, .p3 .q3) {}").index.dependencies;
    for (const char* name : {"p1", "q1", "p2", "q2", "p3", "q3"})
        EXPECT_NE(plain.byClass.Find(HashIgnoringAsciiCase(name)), nullptr) << name;
    // The parent list reached twice through "&": its compounds past the first few register once.
    const auto twice = StyleSheet::Parse(".p1 .q1, .p2 .q2, .p3 .q3 { .x & & {} }").index.dependencies;
    // (the counts a walk keeping every list in place gives).
    for (const auto& [name, count] : {std::pair<const char*, uint64_t>{"p3", 2}, {"q3", 1}})
    {
        const auto* entries = twice.byClass.Find(HashIgnoringAsciiCase(name));
        ASSERT_NE(entries, nullptr) << name;
        EXPECT_EQ(entries->Count(), count) << name;
    }
    // A hundred thousand compounds in one walk: an :is() argument list and a scope boundary list
    // (the walk once scanned every compound it had registered before each next one).
    std::string is = ".s:is(";
    std::string scope = "@scope (";
    for (int i = 0; i < 100000; ++i)
    {
        is += (i == 0 ? ".a" : ", .a") + std::to_string(i) + " .b" + std::to_string(i);
        scope += (i == 0 ? ".c" : ", .c") + std::to_string(i);
    }
    is += ") {}";
    scope += ") { .x {} }";
    const auto manyArguments = StyleSheet::Parse(core::StringView(is.data(), is.data() + is.size())).index.dependencies;
    const auto manyBoundaries = StyleSheet::Parse(core::StringView(scope.data(), scope.data() + scope.size())).index.dependencies;
    for (const char* name : {"a0", "b0", "a99999", "b99999"})
        EXPECT_NE(manyArguments.byClass.Find(HashIgnoringAsciiCase(name)), nullptr) << name;
    for (const char* name : {"c0", "c50000", "c99999"})
        EXPECT_NE(manyBoundaries.byClass.Find(HashIgnoringAsciiCase(name)), nullptr) << name;
}

// Plain registrations are made once a walk for each argument list, whichever path reaches the
// list: a compound's own :is() (the rule's subject), an ancestor compound's, "&" reaching the
// parent's list at several places, :host() arguments; one-compound arguments keep the entry of the
// compound that holds them, once per place.
TEST(CssStyleSheet, PlainArgumentRegistrationsOncePerListAndWalk)
{
    using browser::css::HashIgnoringAsciiCase;
    const auto count = [](const browser::css::SheetIndex& d, const char* name) -> uint64_t {
        const auto* entries = d.byClass.Find(HashIgnoringAsciiCase(name));
        return entries == nullptr ? 0 : entries->Count();
    };
    const struct
    {
        const char* css;
        std::vector<std::pair<const char*, uint64_t>> counts;
    } cases[] = {
        // The subject's list and an ancestor's list are two lists: each registers.
        {":is(.a .b, .c) .x:is(.d .e, .f) {}", {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 0}}},
        // One list reached as an ancestor twice and as the subject: plain once, "& " entries per place.
        {".p .q, .r { .x & & & {} }", {{"p", 2}, {"q", 1}, {"r", 2}, {"x", 1}}},
        // :where() and :not() as :is(); nested arguments reached through a one-compound argument.
        {".s:where(.a .b):not(.c .d) {}", {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}},
        {".s :is(:is(.a .b), .c) .y {}", {{"a", 1}, {"b", 1}, {"c", 1}, {"s", 1}}},
        // :host() arguments register plain, in the subject and as an ancestor.
        {":host(.h) .x {} :host(.k) {}", {{"h", 1}, {"k", 1}, {"x", 0}}},
        // :has() arguments are features, not entries.
        {".s:has(.a .b) {}", {{"a", 0}, {"b", 0}}},
    };
    for (const auto& c : cases)
    {
        const StyleSheet sheet = StyleSheet::Parse(c.css);
        for (const auto& [name, expected] : c.counts)
            EXPECT_EQ(count(sheet.index.dependencies, name), expected) << c.css << " " << name;
    }
}

// The dependency lists' table across its growth: every key found with its entries in order, absent
// keys (neighbours of present ones, zero, keys whose home slots meet) not found, each key iterated once.
TEST(CssStyleSheet, DependencyMapFindsEveryKeyAcrossGrowth)
{
    browser::css::DependencyMap map;
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.begin(), map.end());
    std::vector<uint64_t> keys;
    for (uint64_t i = 0; i < 5000; ++i)
        // Multiples of a large power of two collide in the low bits; zero is a key like any other.
        keys.push_back(i % 2 == 0 ? (i << 40) : i * 0x9E3779B97F4A7C15ull);
    for (uint64_t round = 0; round < 3; ++round)
        for (uint64_t i = 0; i < keys.size(); ++i)
        {
            if (round > 0 && i % 3 != 0)
                continue;
            browser::css::DependencyEntry entry;
            entry.subjectKey = round * 100000 + i;
            map.Add(keys[i], entry);
        }
    EXPECT_EQ(map.Count(), keys.size());
    for (uint64_t i = 0; i < keys.size(); ++i)
    {
        const auto* list = map.Find(keys[i]);
        ASSERT_NE(list, nullptr) << i;
        ASSERT_EQ(list->Count(), i % 3 == 0 ? 3u : 1u) << i;
        for (uint64_t round = 0; round < list->Count(); ++round)
            EXPECT_EQ((*list)[round].subjectKey, round * 100000 + i) << i;
    }
    for (uint64_t absent : {uint64_t(1), (uint64_t(1) << 40) + 1, uint64_t(5001) << 40, uint64_t(3) << 40})
        EXPECT_EQ(map.Find(absent), nullptr) << absent;
    std::set<uint64_t> seen;
    for (const auto& slot : map)
        EXPECT_TRUE(seen.insert(slot.key).second) << slot.key;
    EXPECT_EQ(seen, std::set<uint64_t>(keys.begin(), keys.end()));
    const browser::css::DependencyMap copy = map;
    ASSERT_NE(copy.Find(keys[4998]), nullptr);
    EXPECT_EQ(copy.Find(keys[4998])->Count(), map.Find(keys[4998])->Count());
    // A moved-from table is empty and takes keys again.
    browser::css::DependencyMap moved = static_cast<browser::css::DependencyMap&&>(map);
    ASSERT_NE(moved.Find(keys[4998]), nullptr);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.Find(keys[4998]), nullptr);
    map.Add(keys[0], (*moved.Find(keys[0]))[0]);
    EXPECT_EQ(map.Count(), 1u);
    ASSERT_NE(map.Find(keys[0]), nullptr);
}

// Every entry of an @scope shares its boundary lists: 10^4 boundaries over 10^4 rules once took
// their product in copies of the list and in dependency walks.
TEST(CssStyleSheet, ALongScopeBoundaryIsSharedByTheRulesItHolds)
{
    std::string text = "@scope (";
    for (int i = 0; i < 10000; ++i)
        text += (i == 0 ? ".c" : ", .c") + std::to_string(i);
    text += ") to (.end) {";
    for (int i = 0; i < 10000; ++i)
        text += " .x" + std::to_string(i) + " { order: 1 }";
    text += " } .after { order: 2 }";
    const StyleSheet sheet = StyleSheet::Parse(core::StringView(text.data(), text.data() + text.size()));
    ASSERT_EQ(sheet.styleRules.Count(), 10001u);
    const auto& first = sheet.styleRules[0].Context().scopes[0];
    EXPECT_EQ(first.startSelectors.Count(), 10000u);
    for (uint64_t p : {uint64_t(1), uint64_t(5000), uint64_t(9999)})
    {
        EXPECT_TRUE(sheet.styleRules[p].Context().scopes[0].startSelectors.SharesWith(first.startSelectors)) << p;
        EXPECT_TRUE(sheet.styleRules[p].Context().scopes[0].limitSelectors.SharesWith(first.limitSelectors)) << p;
    }
    EXPECT_TRUE(sheet.styleRules[10000].Context().scopes.IsEmpty());
    for (const char* name : {"c0", "c9999", "end"})
        EXPECT_NE(sheet.index.dependencies.byClass.Find(browser::css::HashIgnoringAsciiCase(name)), nullptr) << name;
}

// The entries of a group rule's block share one context, which refers to the group rules instead of
// copying their conditions: a media list of 10^4 queries over 10^4 rules once took their product in
// copies. A nested block has a context of its own, and the entries after it share the first again.
TEST(CssStyleSheet, LongConditionsAreSharedByTheRulesTheyHold)
{
    std::string longMedia = "@media print";
    std::string longSupports = "@supports (color: red)";
    std::string layerName = "l0";
    for (int i = 1; i < 10000; ++i)
    {
        longMedia += ", (min-width: " + std::to_string(i) + "px)";
        longSupports += " or (order: " + std::to_string(i) + ")";
        layerName += ".l" + std::to_string(i);
    }
    const std::string longLayer = "@layer " + layerName;
    std::string rules;
    for (int i = 0; i < 10000; ++i)
        rules += " .x" + std::to_string(i) + " { order: 1 }";
    struct Case
    {
        std::string prelude;
        uint64_t media, supports, containers;
        bool layered;
    };
    const Case cases[] = {
        {longMedia, 1, 0, 0, false},
        {longSupports, 0, 1, 0, false},
        {longLayer, 0, 0, 0, true},
        {"@container (width > 1px)", 0, 0, 1, false},
        {longMedia + " { " + longSupports + " { " + longLayer, 1, 1, 0, true},
    };
    for (const Case& c : cases)
    {
        const uint64_t depth = c.media + c.supports + c.containers + (c.layered ? 1 : 0);
        std::string text = c.prelude + " {" + rules + " @media screen { .inner { order: 2 } } .last { order: 3 }";
        for (uint64_t i = 0; i < depth; ++i)
            text += " }";
        text += " .after { order: 4 }";
        const StyleSheet sheet = StyleSheet::Parse(core::StringView(text.data(), text.data() + text.size()));
        ASSERT_EQ(sheet.styleRules.Count(), 10003u) << c.prelude.substr(0, 30);
        const browser::css::StyleRule& first = sheet.styleRules[0];
        const browser::css::EntryContext& context = first.Context();
        EXPECT_EQ(context.media.Count(), c.media);
        EXPECT_EQ(context.supports.Count(), c.supports);
        EXPECT_EQ(context.containers.Count(), c.containers);
        if (c.media != 0)
        {
            EXPECT_EQ(context.media[0]->type, RuleType::Media);
            EXPECT_EQ(context.media[0]->At().media.queries.Count(), 10000u);
        }
        EXPECT_EQ(Std(context.LayerName()), c.layered ? layerName : std::string());
        for (uint64_t p : {uint64_t(1), uint64_t(5000), uint64_t(9999), uint64_t(10001)})
            EXPECT_TRUE(sheet.styleRules[p].SharesContextWith(first)) << p;
        // The nested @media block: its own context, one more media rule, the layer's name shared.
        const browser::css::EntryContext& inner = sheet.styleRules[10000].Context();
        EXPECT_FALSE(sheet.styleRules[10000].SharesContextWith(first));
        EXPECT_EQ(inner.media.Count(), c.media + 1);
        EXPECT_EQ(inner.layer.Get(), context.layer.Get());
        EXPECT_EQ(sheet.styleRules[10002].context.Get(), nullptr);
        EXPECT_EQ(sheet.index.conditionalRules.Count(), c.media + c.supports != 0 ? 10002u : 1u);
    }
}

// How far from a changed element the sheet's sibling combinators reach: "+" chains up to the
// first descendant or child combinator count, any "~" (or a sibling combinator inside an argument,
// a scope boundary or an "of" list) makes it unbounded. hasReach: anchors back from the change
// for :has() arguments that start with a sibling combinator; reach: siblings after it otherwise.
TEST(CssStyleSheet, SiblingReachesFollowTheSiblingCombinators)
{
    constexpr uint64_t kAll = UINT64_MAX;
    struct Case
    {
        const char* css;
        uint64_t hasReach;
        uint64_t reach;
    };
    const Case cases[] = {
        {".a .b {} .c > .d {} li:nth-child(2) {} p:has(.a) {} p:has(> .a + .b) {}", 0, 0},
        {"p:has(+ .a) {} .a + b {}", 1, 1},
        {"p:has(+ .a .b + .c) {} .a + b c {} .d + e > f {}", 1, 1},
        {"p:has(+ .a + .b > .c) {} p:has(+ .d) {} .a + b + c {}", 2, 2},
        {":is(p:has(+ a + b + c)) {} .a + b > c + d + e {}", 3, 2},
        {".x { & p:has(+ a + b) { color: red } }", 2, 0},
        {"p:has(~ .a) {} .a ~ b {}", kAll, kAll},
        {"p:has(+ .a ~ .b) {} p:has(+ .c) {} .a + b ~ c {}", kAll, kAll},
        {"p:has(.a, ~ .b .c) {} :is(.a + b) c {}", kAll, kAll},
        {"li:nth-child(2 of .a) {}", 0, kAll},
        {"@scope (.a + .b) { c { color: red } }", 0, kAll},
    };
    for (const Case& c : cases)
    {
        const StyleSheet sheet = StyleSheet::Parse(c.css);
        EXPECT_EQ(sheet.index.dependencies.hasSiblingReach, c.hasReach) << c.css;
        EXPECT_EQ(sheet.index.dependencies.siblingReach, c.reach) << c.css;
    }
}

TEST(CssStyleSheet, HostileNesting)
{
    // Doubling nesting shares each level's resolved list; deep nesting stops at the limit.
    std::string doubling;
    for (int i = 0; i < 45; ++i)
        doubling += ".a { & & { ";
    doubling += std::string(45 * 2, '}');
    const StyleSheet sheet = StyleSheet::Parse(core::test::View(doubling));
    EXPECT_EQ(sheet.styleRules.Count(), 90u);

    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += ".a{";
    const StyleSheet limited = StyleSheet::Parse(core::test::View(deep));
    EXPECT_EQ(limited.styleRules.Count(), browser::css::kMaxNestingDepth);
}

namespace
{
    // Everything indexing derives from a sheet, as sorted text, so that two sheets compare.
    template <typename Map, typename Write>
    void DumpSorted(std::string& out, const char* name, const Map& map, Write write)
    {
        std::vector<std::string> lines;
        for (const auto& node : map)
        {
            std::string line = std::to_string(node.key) + ":";
            write(line, node.value);
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        out += name;
        for (const std::string& line : lines)
            out += " " + line;
        out += "\n";
    }

    void DumpFeatures(std::string& out, const browser::css::SelectorFeatures& features)
    {
        std::vector<uint64_t> keys;
        for (const auto* set : {&features.ids, &features.classes, &features.attributes})
        {
            keys.clear();
            for (const auto& node : *set)
                keys.push_back(node.key);
            std::sort(keys.begin(), keys.end());
            for (uint64_t key : keys)
                out += std::to_string(key) + ",";
            out += "|";
        }
        out += std::to_string(features.pseudoClasses) + "\n";
    }

    std::string DumpDependencies(const StyleSheet& sheet);

    std::string DumpIndex(const StyleSheet& sheet, bool withDependencies = true)
    {
        std::string out = "imports " + std::to_string(sheet.imports.Count()) + "\n";
        for (const browser::css::StyleRule& entry : sheet.styleRules)
        {
            const browser::css::EntryContext& c = entry.Context();
            // An anonymous layer's name holds its rule's address, which differs between the sheets.
            const std::string name = Std(c.LayerName());
            const std::string layer = name.rfind(" anonymous", 0) == 0 ? "(anonymous)" : name;
            out += "entry " + layer + " " + std::to_string(c.media.Count()) + " " + std::to_string(c.supports.Count()) +
                   " " + std::to_string(c.scopes.Count()) + " " + std::to_string(c.containers.Count()) + " " +
                   std::to_string(entry.Selectors().Count()) + " " + std::to_string(entry.resolved) + "\n";
        }
        const browser::css::RuleIndex& index = sheet.index;
        // Numbers less the base are slots, which a fresh index numbers as positions from 0; an edited one
        // may leave a gap of empty slots, which no reference names.
        const auto position = [&sheet, &index](uint32_t number) -> std::string {
            const uint64_t slot = number - index.entryBase;
            if (slot >= sheet.styleRules.SlotCount() || !sheet.styleRules.Slots()[slot].rule)
                return "(empty slot " + std::to_string(slot) + ")";
            return std::to_string(sheet.styleRules.PositionOfSlot(slot));
        };
        const auto references = [&position](std::string& line, const browser::css::RuleList& list) {
            for (const browser::css::RuleReference& r : list)
                line += position(r.rule) + "." + std::to_string(r.selector) + "." + std::to_string(r.ancestorHashes[0]) + ",";
        };
        for (const browser::css::RuleBucket& bucket : index.buckets)
        {
            out += "bucket " + std::to_string(bucket.count) + "\n";
            DumpSorted(out, "id", bucket.byId, references);
            DumpSorted(out, "class", bucket.byClass, references);
            DumpSorted(out, "type", bucket.byType, references);
            DumpSorted(out, "attribute", bucket.byAttribute, references);
            std::string keyless;
            references(keyless, bucket.keyless);
            out += "keyless " + keyless + "\n";
        }
        for (uint32_t number : index.conditionalRules)
            out += position(number) + ",";
        out += "\nflags " + std::to_string(index.hasLayers) + std::to_string(index.containerDependent) + "\n";
        if (withDependencies)
            out += DumpDependencies(sheet);
        return out;
    }

    std::string DumpDependencies(const StyleSheet& sheet)
    {
        std::string out;
        const browser::css::RuleIndex& index = sheet.index;
        const auto entries = [](std::string& line, const core::Array<browser::css::DependencyEntry>& list) {
            for (const browser::css::DependencyEntry& e : list)
                line += std::to_string(e.ownHashes[0]) + "." + std::to_string(e.subjectKey) + ",";
        };
        const browser::css::SheetIndex& dependencies = index.dependencies;
        DumpSorted(out, "dep-id", dependencies.byId, entries);
        DumpSorted(out, "dep-class", dependencies.byClass, entries);
        DumpSorted(out, "dep-attribute", dependencies.byAttribute, entries);
        for (const auto& list : dependencies.byPseudoClass)
        {
            std::string line;
            entries(line, list);
            out += line + ";";
        }
        out += "\n";
        DumpFeatures(out, dependencies.features);
        DumpFeatures(out, dependencies.hasFeatures);
        DumpFeatures(out, dependencies.siblingFeatures);
        out += std::to_string(dependencies.allPseudoClasses) + " " + std::to_string(dependencies.hasSiblingReach) + " " +
               std::to_string(dependencies.siblingReach) + "\n";
        return out;
    }
}

TEST(CssStyleSheet, IndexingAppendedRulesEqualsReindexing)
{
    struct Case
    {
        const char* sheet;
        const char* appended;
    };
    const Case cases[] = {
        {"", ".a { color: red }"},
        {"", "@import 'x.css';"},
        {".a { color: red } #b > .c { margin: 0 }", ".a .d:hover { color: blue }"},
        {".a { color: red }", ".p { color: red; & > .q:focus { color: blue } .r & { margin: 0 } }"},
        {"@media print { .a { color: red } }", "@media screen { #x, .y::before { color: red } }"},
        {"@layer base { .a { color: red } }", "@layer base { .b { color: red } }"},
        {".a { color: red }", "@layer { :is(.m, #n) ~ .o { color: red } }"},
        {".a { color: red }", "@supports (display: grid) { [data-x] + p:nth-child(2 of .s) { color: red } }"},
        {".a { width: 1px }", "@container (min-width: 10px) { .c { width: 2cqw } }"},
        {".a { width: 1px }", "@scope (.root) to (.limit) { .in:has(> .kid) { color: red } }"},
        {"div { color: red }", "@font-face { font-family: x; src: url(y) }"},
        {"p:has(+ .a) { color: red }", "li:has(+ .b + .c .d) { color: red }"},
        {"p:has(+ .a) { color: red }", "@media screen { li:has(~ .b) { color: red } }"},
        {".a + b { color: red }", "@media screen { .c + d + e { color: red } .f ~ g { color: red } }"},
    };
    for (const Case& c : cases)
    {
        StyleSheet appended = StyleSheet::Parse(c.sheet);
        StyleSheet reindexed = StyleSheet::Parse(c.sheet);
        const uint64_t at = appended.rules.Count();
        ASSERT_EQ(0, browser::css::InsertRuleText(appended.rules, c.appended, at, 0)) << c.appended;
        ASSERT_EQ(0, browser::css::InsertRuleText(reindexed.rules, c.appended, at, 0)) << c.appended;
        const uint64_t version = appended.version;
        appended.IndexAppendedRules(at);
        reindexed.Reindex();
        EXPECT_EQ(DumpIndex(reindexed), DumpIndex(appended)) << c.sheet << " + " << c.appended;
        EXPECT_LT(version, appended.version);
    }
}

namespace
{
    // The dependency index as a sorted multiset of (map, key, entry) atoms: an edited index may hold a
    // rule's entries at the end of a list where a fresh one holds them in place.
    std::multiset<std::string> DependencyAtoms(const StyleSheet& sheet)
    {
        std::multiset<std::string> atoms;
        const browser::css::SheetIndex& d = sheet.index.dependencies;
        const auto add = [&](const char* name, uint64_t key, const core::Array<browser::css::DependencyEntry>& list) {
            for (const browser::css::DependencyEntry& e : list)
                atoms.insert(std::string(name) + std::to_string(key) + ":" + std::to_string(e.ownHashes[0]) + "." +
                             std::to_string(e.ancestorHashes[0]) + "." + std::to_string(e.subjectKey) + "." +
                             std::to_string(e.subjectKeyKind));
        };
        for (const auto& node : d.byId)
            add("id", node.key, node.value);
        for (const auto& node : d.byClass)
            add("class", node.key, node.value);
        for (const auto& node : d.byAttribute)
            add("attribute", node.key, node.value);
        for (uint64_t k = 0; k < browser::css::PseudoClassKindCount; ++k)
            add("pseudo", k, d.byPseudoClass[k]);
        const auto features = [&](const char* name, const browser::css::SelectorFeatures& f) {
            for (const auto& node : f.ids)
                atoms.insert(std::string(name) + "id" + std::to_string(node.key));
            for (const auto& node : f.classes)
                atoms.insert(std::string(name) + "class" + std::to_string(node.key));
            for (const auto& node : f.attributes)
                atoms.insert(std::string(name) + "attribute" + std::to_string(node.key));
            for (uint64_t bit = 0; bit < 64; ++bit)
                if ((f.pseudoClasses >> bit) & 1)
                    atoms.insert(std::string(name) + "pseudo" + std::to_string(bit));
        };
        features("f", d.features);
        features("h", d.hasFeatures);
        features("s", d.siblingFeatures);
        for (uint64_t bit = 0; bit < 64; ++bit)
            if ((d.allPseudoClasses >> bit) & 1)
                atoms.insert("all" + std::to_string(bit));
        return atoms;
    }

    // The edited sheet against the same rules indexed afresh: equal except that removals may leave
    // dependency atoms behind.
    void ExpectIndexedLikeFresh(const StyleSheet& edited, bool removed, const std::string& what)
    {
        StyleSheet fresh = edited;
        fresh.Reindex();
        EXPECT_EQ(DumpIndex(fresh, false), DumpIndex(edited, false)) << what;
        const std::multiset<std::string> want = DependencyAtoms(fresh);
        const std::multiset<std::string> have = DependencyAtoms(edited);
        if (removed)
            EXPECT_TRUE(std::includes(have.begin(), have.end(), want.begin(), want.end())) << what;
        else
            EXPECT_TRUE(want == have) << what;
    }
}

TEST(CssStyleSheet, IndexingAnInsertedOrRemovedRuleEqualsReindexing)
{
    // Every kind of top-level rule, with several entries per rule, conditions, layers and containers.
    const char* const sheetText =
        "@import 'a.css'; @layer first; .a { color: red } @media print { .b, #c { color: red } [d] { margin: 0 } } "
        ".e { color: red; & > .f:hover { color: blue } .g & { margin: 0 } color: green } "
        "@layer base { .h::before { color: red } } @supports (display: grid) { p:nth-child(2 of .s) { color: red } } "
        "@container (min-width: 10px) { .i { width: 2cqw } } @scope (.root) to (.limit) { .in:has(> .kid) { color: red } } "
        "@font-face { font-family: x; src: url(y) } .j { width: 1cqh } div { color: red }";
    struct Step
    {
        // Text to insert at position, or null to remove the rule at position; kEnd is the last place.
        const char* insert;
        uint64_t position;
    };
    constexpr uint64_t kEnd = ~uint64_t(0);
    const Step steps[] = {
        {nullptr, 2},  // the first style rule
        {".k:focus { color: red }", 2},
        {"@media screen { .l, .a { color: red } .m { color: red } }", 3},
        {nullptr, 11},  // .j, a container-dependent entry
        {"@layer { :is(.n, #o) ~ .p { color: red } }", 2},
        {nullptr, 7},  // @layer base
        {".q { color: red; & .r { & .s { margin: 0 } } }", 2},
        {nullptr, 0},  // the @import
        {"@import 'b.css';", 0},
        {nullptr, 1},  // @layer first
        {nullptr, 6},  // the nested rules' parent
        {"@container (width > 1px) { .t { color: red } }", 5},
        {nullptr, 2},
        // Rules with entries leave from the front: the rest keep their numbers, edits behind them and
        // before them still shift the right ones.
        {nullptr, 0},
        {nullptr, 0},
        {nullptr, 0},
        {"@media print { .y, .z { color: red } }", 2},
        {nullptr, 0},
        {".aa { color: red }", 0},
        {nullptr, 1},
        {"@supports (display: grid) { .ab { color: red } }", 6},
        {nullptr, 0},
        {nullptr, 0},
        // And from the back: the last rule with conditional entries, then a plain one, then one put back.
        {"@media print { .ac { color: red } .ad, .ae { color: blue } }", kEnd},
        {nullptr, kEnd},
        {".af { color: red }", kEnd},
        {nullptr, kEnd},
        {nullptr, kEnd},
    };
    StyleSheet sheet = StyleSheet::Parse(sheetText);
    uint64_t version = sheet.version;
    std::string history;
    for (const Step& step : steps)
    {
        const uint64_t position = step.position != kEnd ? step.position
                                  : step.insert != nullptr ? sheet.rules.Count()
                                                           : sheet.rules.Count() - 1;
        history += step.insert != nullptr ? std::string(" +") + step.insert : " -" + std::to_string(position);
        if (step.insert != nullptr)
        {
            ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, step.insert, position, 0)) << history;
            sheet.IndexInsertedRule(position);
        }
        else
        {
            ASSERT_EQ(0, browser::css::DeleteRuleAt(sheet.rules, position)) << history;
            sheet.IndexRemovedRule(position);
        }
        ExpectIndexedLikeFresh(sheet, true, history);
        EXPECT_LT(version, sheet.version);
        version = sheet.version;
    }
    // Inserts alone leave the dependency index exactly as a fresh one.
    StyleSheet inserted = StyleSheet::Parse(sheetText);
    for (const char* text : {".u { color: red }", "@media print { .v { color: red } }", "#w > .x { margin: 0 }"})
    {
        ASSERT_EQ(0, browser::css::InsertRuleText(inserted.rules, text, 3, 0));
        inserted.IndexInsertedRule(3);
        ExpectIndexedLikeFresh(inserted, false, text);
    }
}

namespace
{
    // A rule list that keeps a gap must read in the order the edits give by position, by walking it and as
    // its two runs.
    void ExpectRuleListReads(const browser::css::RuleRefList& rules, const std::vector<const Rule*>& model,
                             const std::string& history)
    {
        ASSERT_EQ(model.size(), rules.Count()) << history;
        for (uint64_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(model[i], rules[i].Get()) << "rule " << i << " after" << history;
        std::vector<const Rule*> walked;
        std::vector<const Rule*> runs;
        for (const browser::css::RuleRef& rule : rules)
            walked.push_back(rule.Get());
        for (const browser::css::RuleRefList::Run run : {rules.Before(), rules.Behind()})
            for (const browser::css::RuleRef* at = run.begin; at != run.end; ++at)
                runs.push_back(at->Get());
        EXPECT_EQ(model, walked) << history;
        EXPECT_EQ(model, runs) << history;
    }
}

TEST(CssStyleSheet, EditsThroughTheEntryGapIndexAsReindexing)
{
    // Edits go through a run of empty slots that moves to where the sheet is edited: a run of inserts at
    // one place uses it up and widens it, edits elsewhere move it (renumbering the entries it passes,
    // few by their selectors, many in every list), removals grow it until it is closed. After every edit
    // the index must read as a fresh one, every reference naming a live entry in source order.
    const char* const kinds[] = {
        ".a{n} {{ color: red }}", "@media screen {{ .b{n}, #c{n} {{ color: red }} }}",
        "@layer l{m} {{ .d{n}::before {{ color: red }} }}", ".e{n} {{ color: red; & > .f{n}:hover {{ color: blue }} }}",
        "@supports (display: grid) {{ p:nth-child(2 of .g{n}) {{ color: red }} }}", "@font-face {{ font-family: x{n} }}",
        "span {{ width: {n}px }}", "@container (min-width: {n}px) {{ .h{n} {{ width: 2cqw }} }}",
    };
    const auto ruleText = [&kinds](uint64_t n) {
        std::string text = kinds[n % 8];
        std::string out;
        for (uint64_t i = 0; i < text.size(); ++i)
        {
            if (text.compare(i, 3, "{n}") == 0)
            {
                out += std::to_string(n);
                i += 2;
            }
            else if (text.compare(i, 3, "{m}") == 0)
            {
                out += std::to_string(n % 3);
                i += 2;
            }
            else if (text.compare(i, 2, "{{") == 0 || text.compare(i, 2, "}}") == 0)
            {
                out += text[i];
                ++i;
            }
            else
                out += text[i];
        }
        return out;
    };
    std::string sheetText;
    for (uint64_t n = 0; n < 40; ++n)
        sheetText += ruleText(n) + "\n";
    StyleSheet sheet = StyleSheet::Parse(sheetText.c_str());
    uint64_t next = 1000;
    std::string history;
    // The top-level rules keep a gap of their own: after every edit they must read in the order the edits
    // give, by position, by walking them and as their two runs, and a removed rule must be released (the
    // gap's slots hold no reference).
    std::vector<const browser::css::Rule*> model;
    for (const browser::css::RuleRef& rule : sheet.rules)
        model.push_back(rule.Get());
    bool ruleGap = false;
    const auto expectRules = [&] {
        ExpectRuleListReads(sheet.rules, model, history);
        ruleGap = ruleGap || sheet.rules.GapSize() != 0;
    };
    const auto insert = [&](uint64_t position) {
        const std::string text = ruleText(next++);
        history += " +" + std::to_string(position);
        ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, text.c_str(), position, 0)) << text;
        sheet.IndexInsertedRule(position);
        ASSERT_TRUE(std::find(model.begin(), model.end(), sheet.rules[position].Get()) == model.end()) << history;
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(position), sheet.rules[position].Get());
        expectRules();
    };
    const auto remove = [&](uint64_t position) {
        history += " -" + std::to_string(position);
        const browser::css::RuleRef removed = sheet.rules[position];
        ASSERT_EQ(0, browser::css::DeleteRuleAt(sheet.rules, position));
        sheet.IndexRemovedRule(position);
        EXPECT_EQ(1u, removed->RefCount()) << history;
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
        expectRules();
    };
    // Many inserts at one place: the gap runs out and is widened, more than once.
    for (int i = 0; i < 60; ++i)
    {
        insert(17);
        ExpectIndexedLikeFresh(sheet, false, history);
    }
    // Edits that move the gap a little and a long way, both ways, and removals on either side of it.
    uint64_t seed = 12345;
    for (int i = 0; i < 160; ++i)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t count = sheet.rules.Count();
        const uint64_t roll = seed >> 33;
        const uint64_t position = roll % 4 == 0 ? roll / 4 % (count + 1) : 17 + roll % 5;
        if ((roll >> 8) % 3 == 0 && count > 1)
            remove(position < count ? position : count - 1);
        else
            insert(position <= count ? position : count);
        ExpectIndexedLikeFresh(sheet, true, history);
    }
    // Removals in the middle until the gap outgrows the entries and is closed, then from both ends.
    while (sheet.rules.Count() > 12)
    {
        remove(sheet.rules.Count() / 2);
        ExpectIndexedLikeFresh(sheet, true, history);
    }
    while (!sheet.rules.IsEmpty())
    {
        remove(sheet.rules.Count() % 2 == 0 ? 0 : sheet.rules.Count() - 1);
        ExpectIndexedLikeFresh(sheet, true, history);
    }
    EXPECT_EQ(0u, sheet.styleRules.SlotCount());
    EXPECT_TRUE(ruleGap);
    // An emptied sheet fills again from the start.
    insert(0);
    insert(0);
    insert(1);
    ExpectIndexedLikeFresh(sheet, true, history);

    // A rule whose entries use the gap up exactly leaves the empty gap behind them; removing them from the
    // end then must not leave its place past the entries.
    StyleSheet exact = StyleSheet::Parse(".a {} .b {} .c {} .d {} .e {} .f {}");
    ASSERT_EQ(0, browser::css::InsertRuleText(exact.rules, ".g {}", 5, 0));
    exact.IndexInsertedRule(5);
    ASSERT_NE(0u, exact.styleRules.GapSize());
    std::string block = "@media screen {";
    for (uint64_t i = 0; i < exact.styleRules.GapSize(); ++i)
        block += " .m" + std::to_string(i) + " {}";
    block += " }";
    ASSERT_EQ(0, browser::css::InsertRuleText(exact.rules, block.c_str(), 6, 0));
    exact.IndexInsertedRule(6);
    ASSERT_EQ(0u, exact.styleRules.GapSize());
    for (uint64_t position : {7, 6})
    {
        ASSERT_EQ(0, browser::css::DeleteRuleAt(exact.rules, position));
        exact.IndexRemovedRule(position);
        EXPECT_LE(exact.styleRules.GapAt(), exact.styleRules.Count()) << "removed " << position;
        ExpectIndexedLikeFresh(exact, true, "exact fill, then removed " + std::to_string(position));
    }
    ASSERT_EQ(0, browser::css::InsertRuleText(exact.rules, ".h {}", 3, 0));
    exact.IndexInsertedRule(3);
    ExpectIndexedLikeFresh(exact, true, "exact fill, removed, inserted");

    // Lists long enough to keep gaps of their own: every "span" rule files under one key and every other
    // rule is conditional. Edits near one place and far away move those gaps and the entry counts' place
    // (from which the entries before an edit are summed) both ways.
    std::string longText;
    for (uint64_t n = 0; n < 300; ++n)
        longText += n % 2 == 0 ? "span { width: " + std::to_string(n) + "px }\n" : "@media screen { .m" + std::to_string(n) + " {} }\n";
    StyleSheet gapped = StyleSheet::Parse(longText.c_str());
    const browser::css::RuleList* spans = gapped.index.buckets[0].byType.Find(browser::css::HashIgnoringAsciiCase("span"));
    ASSERT_NE(nullptr, spans);
    bool listGap = false;
    bool conditionalGap = false;
    history.clear();
    for (int i = 0; i < 200; ++i)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t roll = seed >> 33;
        const uint64_t count = gapped.rules.Count();
        const uint64_t position = roll % 5 == 0 ? roll / 8 % count : 40 + roll % 7;
        if ((roll >> 12) % 2 == 0)
        {
            history += " -" + std::to_string(position);
            ASSERT_EQ(0, browser::css::DeleteRuleAt(gapped.rules, position));
            gapped.IndexRemovedRule(position);
        }
        else
        {
            const std::string text = (roll >> 13) % 2 == 0 ? "span { width: 1px }" : "@media print { .p" + std::to_string(i) + " {} }";
            history += " +" + std::to_string(position);
            ASSERT_EQ(0, browser::css::InsertRuleText(gapped.rules, text.c_str(), position, 0));
            gapped.IndexInsertedRule(position);
        }
        listGap = listGap || spans->GapSize() != 0;
        conditionalGap = conditionalGap || gapped.index.conditionalRules.GapSize() != 0;
        ExpectIndexedLikeFresh(gapped, true, history);
    }
    EXPECT_TRUE(listGap);
    EXPECT_TRUE(conditionalGap);
    // Drained from the middle, the lists' gaps outgrow their references and close, and the lists fall under
    // the size that keeps one; then from both ends down to none.
    while (gapped.rules.Count() > 12)
    {
        const uint64_t position = gapped.rules.Count() / 2;
        history += " -" + std::to_string(position);
        ASSERT_EQ(0, browser::css::DeleteRuleAt(gapped.rules, position));
        gapped.IndexRemovedRule(position);
        ExpectIndexedLikeFresh(gapped, true, history);
    }
    while (!gapped.rules.IsEmpty())
    {
        const uint64_t position = gapped.rules.Count() % 2 == 0 ? 0 : gapped.rules.Count() - 1;
        history += " -" + std::to_string(position);
        ASSERT_EQ(0, browser::css::DeleteRuleAt(gapped.rules, position));
        gapped.IndexRemovedRule(position);
        ExpectIndexedLikeFresh(gapped, true, history);
    }
}

TEST(CssStyleSheet, EditsAtBothEndsInTurnLeaveTheGapsAtTheFront)
{
    // A long sheet edited near its front and near its end in turn. The front edits keep gaps near the
    // front (in the rules, the entries, the "span" list and the conditional numbers); an edit near the end
    // moves the few items behind it instead of bringing each gap across the sheet, so the gaps stay where
    // they are. After every edit the index must read as a fresh one.
    std::string text;
    for (int n = 0; n < 600; ++n)
    {
        const std::string number = std::to_string(n);
        // The last rule conditional, so that the end edits renumber conditional numbers behind them.
        text += n % 10 == 9 ? "@media screen { .m" + number + " span { color: red } .k" + number + " { color: red } }\n"
                            : ".r" + number + " span { width: " + number + "px }\n";
    }
    StyleSheet sheet = StyleSheet::Parse(core::StringView(text.data(), text.data() + text.size()));
    const browser::css::RuleList* spans = sheet.index.buckets[0].byType.Find(browser::css::HashIgnoringAsciiCase("span"));
    ASSERT_NE(nullptr, spans);
    const auto before = [](const auto& list) { return uint64_t(list.Before().end - list.Before().begin); };
    std::string history;
    for (int i = 0; i < 40; ++i)
    {
        const uint64_t position = i % 2 == 0 ? 1 : sheet.rules.Count() - 1;
        const std::string rule = i % 4 < 2 ? ".edit span { width: 3px }" : "@media print { .p span { color: red } .q { color: red } }";
        history += " +" + std::to_string(position);
        ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, core::StringView(rule.data(), rule.data() + rule.size()), position, 0));
        sheet.IndexInsertedRule(position);
        ExpectIndexedLikeFresh(sheet, true, history);
        EXPECT_EQ(rule.substr(0, 6) == ".edit " ? 1u : 2u, sheet.styleRules.Count() - 660) << history;
        history += " -" + std::to_string(position);
        ASSERT_EQ(0, browser::css::DeleteRuleAt(sheet.rules, position));
        sheet.IndexRemovedRule(position);
        ExpectIndexedLikeFresh(sheet, true, history);
        if (i == 0)
            continue;
        EXPECT_NE(0u, sheet.rules.GapSize()) << history;
        EXPECT_LE(before(sheet.rules), 2u) << history;
        EXPECT_NE(0u, sheet.styleRules.GapSize()) << history;
        EXPECT_LE(sheet.styleRules.GapAt(), 2u) << history;
        EXPECT_NE(0u, spans->GapSize()) << history;
        EXPECT_LE(before(*spans), 2u) << history;
        EXPECT_LE(before(sheet.index.conditionalRules), 2u) << history;
    }
    // Edits at the end alone, many in a row: the entries they move behind them add up, and the entry gap is
    // brought there after all, so that they then fill it as edits at one place do.
    for (int i = 0; i < 100; ++i)
    {
        const uint64_t position = sheet.rules.Count() - 1;
        history += " +-" + std::to_string(position);
        ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, ".edit span { width: 3px }", position, 0));
        sheet.IndexInsertedRule(position);
        ASSERT_EQ(0, browser::css::DeleteRuleAt(sheet.rules, position));
        sheet.IndexRemovedRule(position);
    }
    ExpectIndexedLikeFresh(sheet, true, history);
    EXPECT_EQ(sheet.styleRules.Count() - 2, sheet.styleRules.GapAt()) << history;
    // An edit at the front and then one just past the middle, where moving the items behind costs about
    // what bringing the gaps does (a few less): the gaps come to the middle at once, so that the edits there
    // that follow move nothing.
    const uint64_t past = sheet.rules.Count() / 2 + 4;
    for (const uint64_t position : {uint64_t(1), past})
    {
        history += " +" + std::to_string(position);
        ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, ".edit span { width: 3px }", position, 0));
        sheet.IndexInsertedRule(position);
        ExpectIndexedLikeFresh(sheet, true, history);
    }
    EXPECT_EQ(past + 1, before(sheet.rules)) << history;
    EXPECT_GT(sheet.styleRules.GapAt(), 300u) << history;
    EXPECT_GT(before(*spans), 250u) << history;
}

TEST(CssStyleSheet, ChildRuleEditsThroughTheGapReadAndReleaseLikeAVector)
{
    // A group rule's children keep a gap of their own once they fill 64 slots: edits at both ends and across
    // the middle must leave them in the order the edits give, and each removed child released (the gap's
    // slots hold no reference, and none is kept twice). The sheet is indexed again after each edit, as
    // scripts' edits do.
    std::string sheetText = ".before { color: red } @media screen {";
    for (int n = 0; n < 100; ++n)
        sheetText += " .c" + std::to_string(n) + " { width: " + std::to_string(n) + "px }";
    sheetText += " } .after { color: blue }";
    StyleSheet sheet = StyleSheet::Parse(sheetText.c_str());
    ASSERT_EQ(3u, sheet.rules.Count());
    browser::css::RuleRefList& children = sheet.rules[1]->childRules;
    std::vector<const Rule*> model;
    for (const browser::css::RuleRef& rule : children)
        model.push_back(rule.Get());
    ASSERT_EQ(100u, model.size());
    std::string history;
    uint64_t next = 1000;
    bool gapSeen = false;
    const auto insert = [&](uint64_t position) {
        const std::string text = ".c" + std::to_string(next++) + " { width: 1px }";
        history += " +" + std::to_string(position);
        ASSERT_EQ(0, browser::css::InsertRuleText(children, text.c_str(), position, 1)) << history;
        sheet.Reindex();
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(position), children[position].Get());
        ExpectRuleListReads(children, model, history);
        gapSeen = gapSeen || children.GapSize() != 0;
    };
    const auto remove = [&](uint64_t position) {
        history += " -" + std::to_string(position);
        const browser::css::RuleRef removed = children[position];
        const uint32_t held = removed->RefCount();
        ASSERT_EQ(0, browser::css::DeleteRuleAt(children, position)) << history;
        EXPECT_EQ(held - 1, removed->RefCount()) << history;
        // The sheet's index held it too, until made again.
        sheet.Reindex();
        EXPECT_EQ(1u, removed->RefCount()) << history;
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
        ExpectRuleListReads(children, model, history);
        gapSeen = gapSeen || children.GapSize() != 0;
    };
    // Both ends in turn (an edit far behind the gap moves the few children behind it, the gap coming over
    // only once those so moved would pass half of what it moves); then runs across the middle.
    for (int i = 0; i < 6; ++i)
    {
        insert(1);
        remove(model.size() - 2);
        insert(model.size() - 1);
        remove(1);
    }
    insert(0);
    remove(0);
    for (uint64_t position = 5; position + 5 < model.size(); position += 13)
        insert(position);
    for (uint64_t position = model.size() - 7; position > 3; position -= 11)
        remove(position);
    remove(model.size() - 1);
    for (int i = 0; i < 20; ++i)
        insert(model.size() / 2);
    for (int i = 0; i < 30; ++i)
        remove(model.size() / 3);
    // Down to a short list, which gives its gap up, and empty.
    while (model.size() > 1)
        remove(model.size() % 2 == 0 ? 0 : model.size() / 2);
    EXPECT_EQ(0u, children.GapSize());
    remove(0);
    EXPECT_TRUE(gapSeen);
    insert(0);
    insert(1);
}

TEST(CssStyleSheet, ParsedSheetsCountContainerEntriesAsReindexingDoes)
{
    // Parsing notes container use as it reads each declaration; indexing the same rules again walks
    // every declaration instead. Both must count the same entries.
    const struct
    {
        const char* sheet;
        uint64_t entries;
    } cases[] = {
        {".a { width: 10px } .b { color: red }", 0},
        {".a { width: 10cqw } .b { color: red }", 1},
        {".a { width: 10CQMIN }", 1},
        {".a { width: 10\\63qh }", 1},
        {".a { width: 10cqx }", 0},
        {".a { CONTAINER-TYPE: size }", 1},
        {".a { container: card / inline-size }", 1},
        {".a { --container: 1cqi }", 1},
        {".a { color: red; & .b { margin: 0 } width: 1cqb }", 1},
        {".a { color: red; & .b { height: 2cqh } }", 1},
        {"@media screen { .a { width: 1cqw } .b { color: red } }", 1},
        {"@supports (display: grid) { @layer x { .a { width: calc(1cqi + 1px) } } }", 1},
        {"@container (width > 1px) { .a { color: red } .b { width: 1px } }", 2},
        {"@scope (.card) { img { inline-size: 5cqi } }", 1},
        {"@page { width: 1cqw } @font-face { font-family: x } .a { color: red }", 0},
        {".a { width: var(--w, 1cqw) }", 1},
    };
    for (const auto& c : cases)
    {
        const StyleSheet parsed = StyleSheet::Parse(c.sheet);
        StyleSheet again = parsed;
        again.Reindex();
        EXPECT_EQ(c.entries, parsed.index.containerEntries) << c.sheet;
        EXPECT_EQ(again.index.containerEntries, parsed.index.containerEntries) << c.sheet;
        EXPECT_EQ(again.index.containerDependent, parsed.index.containerDependent) << c.sheet;
    }
    // A rule added after a parse that found no container use is judged by its own declarations,
    // inserted at the front or appended.
    for (const char* rule : {".b { width: 1cqw }", "@media all { .c { width: 1cqi } }"})
        for (const bool atFront : {true, false})
        {
            StyleSheet sheet = StyleSheet::Parse(".a { color: red }");
            ASSERT_EQ(sheet.index.containerEntries, 0u);
            const uint64_t at = atFront ? 0 : sheet.rules.Count();
            ASSERT_EQ(browser::css::InsertRuleText(sheet.rules, rule, at, 0), 0) << rule;
            if (atFront)
                sheet.IndexInsertedRule(0);
            else
                sheet.IndexAppendedRules(at);
            EXPECT_EQ(sheet.index.containerEntries, 1u) << rule << (atFront ? " at the front" : " appended");
            EXPECT_EQ(sheet.index.containerDependent, 1u) << rule;
        }
}

TEST(CssStyleSheet, ChangedDeclarationsKeepTheIndexAsReindexingWould)
{
    // Declarations decide only whether an entry depends on containers; an entry under @container
    // depends on them whatever its declarations say.
    StyleSheet sheet = StyleSheet::Parse(".a { color: red } .b { width: 1cqw } @media all { .c { color: red } } "
                                         "@container (width > 1px) { .d { color: red } } "
                                         ".e { color: red; & .f { margin: 0 } color: blue }");
    browser::css::Rule* media = sheet.rules[2].Get();
    browser::css::Rule* container = sheet.rules[3].Get();
    browser::css::Rule* nesting = sheet.rules[4].Get();
    struct Step
    {
        const char* what;
        browser::css::Rule* rule;
        const char* declarations;
    };
    const Step steps[] = {
        {"a gains a container unit", sheet.rules[0].Get(), "width: 2cqi"},
        {"b loses its container unit", sheet.rules[1].Get(), "width: 1px"},
        {"a names container-type", sheet.rules[0].Get(), "container-type: size"},
        {"a plain again", sheet.rules[0].Get(), "color: green"},
        {"c, inside @media, gains a unit", media->childRules[0].Get(), "height: 3cqh"},
        {"d, inside @container, gains and keeps its dependence", container->childRules[0].Get(), "height: 3cqh"},
        {"d plain again", container->childRules[0].Get(), "color: red"},
        {"the nested declarations of e gain a unit", nesting->childRules[1].Get(), "width: 1cqmin"},
        {"c plain again", media->childRules[0].Get(), "color: red"},
        {"the nested declarations of e plain again", nesting->childRules[1].Get(), "color: blue"},
    };
    uint64_t version = sheet.version;
    for (const Step& step : steps)
    {
        ASSERT_NE(nullptr, step.rule) << step.what;
        const bool used = browser::css::DeclarationsUseContainers(step.rule->declarations);
        step.rule->declarations = browser::css::ParseDeclarationBlock(step.declarations);
        sheet.IndexChangedDeclarations(step.rule, used);
        StyleSheet fresh = sheet;
        fresh.Reindex();
        EXPECT_EQ(DumpIndex(fresh, false), DumpIndex(sheet, false)) << step.what;
        EXPECT_EQ(fresh.index.containerEntries, sheet.index.containerEntries) << step.what;
        EXPECT_EQ(fresh.index.containerDependent, sheet.index.containerDependent) << step.what;
        EXPECT_LT(version, sheet.version) << step.what;
        version = sheet.version;
    }
    // Edits by insertion still take the incremental path after a declaration change.
    ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, ".g { width: 1cqb }", 1, 0));
    sheet.IndexInsertedRule(1);
    ExpectIndexedLikeFresh(sheet, false, "an insert after declaration changes");
}

TEST(CssStyleSheet, EditsMadeBehindTheIndexReindexEverything)
{
    // Rules changed behind the index's back: the incremental paths see the count mismatch and reindex.
    StyleSheet sheet = StyleSheet::Parse(".a { color: red } .b { color: red } .c { color: red }");
    ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, ".d { color: red }", 1, 0));
    ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, ".e { color: red }", 0, 0));
    sheet.IndexInsertedRule(0);
    ExpectIndexedLikeFresh(sheet, false, "two inserts, one told");
    sheet.rules.RemoveAt(4);
    sheet.rules.RemoveAt(0);
    sheet.IndexRemovedRule(0);
    ExpectIndexedLikeFresh(sheet, false, "two removals, one told");
    // A sheet built by hand has never been indexed.
    StyleSheet built;
    built.rules = StyleSheet::Parse(".f { color: red } .g { color: red }").rules;
    built.IndexRemovedRule(0);
    ExpectIndexedLikeFresh(built, false, "never indexed");
}

TEST(CssStyleSheet, RemovingEveryRuleFromTheFrontAndInsertingAtTheFrontStayLinear)
{
    // 10^4 rules: reindexing after each edit would index 10^8 entries.
    constexpr int kRules = 10000;
    std::string text;
    for (int i = 0; i < kRules; ++i)
        text += (i % 10 == 0 ? "@media print { .r" : ".r") + std::to_string(i) + (i % 3 == 0 ? " > #k" : " .k") +
                std::to_string(i % 50) + (i % 10 == 0 ? " { color: red } }\n" : " { color: red }\n");
    StyleSheet sheet = StyleSheet::Parse(core::StringView(text.data(), text.data() + text.size()));
    ASSERT_EQ(uint64_t(kRules), sheet.styleRules.Count());
    for (int i = 0; i < kRules / 2; ++i)
    {
        ASSERT_EQ(0, browser::css::DeleteRuleAt(sheet.rules, 0));
        sheet.IndexRemovedRule(0);
    }
    ExpectIndexedLikeFresh(sheet, true, "half removed");
    for (int i = kRules / 2; i < kRules; ++i)
    {
        ASSERT_EQ(0, browser::css::DeleteRuleAt(sheet.rules, 0));
        sheet.IndexRemovedRule(0);
    }
    // Removing everything rebuilt the dependency index on the way: nothing of the removed rules is left.
    ExpectIndexedLikeFresh(sheet, false, "all removed");
    EXPECT_EQ(0u, sheet.styleRules.Count());
    for (int i = 0; i < kRules; ++i)
    {
        const std::string rule = ".n" + std::to_string(i % 100) + (i % 7 == 0 ? ":hover" : "") + " { color: red }";
        ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, core::StringView(rule.data(), rule.data() + rule.size()), 0, 0));
        sheet.IndexInsertedRule(0);
    }
    ExpectIndexedLikeFresh(sheet, false, "all inserted at the front");
    // The first rule inserted, ".n0:hover", is last now: its reference is the last of its list, and the
    // slot it names holds the last entry.
    const browser::css::RuleList* n0 =
        sheet.index.buckets[0].byClass.Find(browser::css::HashIgnoringAsciiCase("n0"));
    ASSERT_NE(nullptr, n0);
    const uint64_t slot = (*n0)[n0->Count() - 1].rule - sheet.index.entryBase;
    ASSERT_LT(slot, sheet.styleRules.SlotCount());
    EXPECT_EQ(uint64_t(kRules - 1), sheet.styleRules.PositionOfSlot(slot));
    EXPECT_EQ(sheet.styleRules[kRules - 1].rule.Get(), sheet.styleRules.Slots()[slot].rule.Get());
}

// One declaration read from a name and a value, directly where both are plain, gives what reading the
// block "name: value" gives: the same declaration, or nothing when that is not one declaration of the
// name without !important.
TEST(CssStyleSheet, ASingleDeclarationReadsAsItsBlock)
{
    const char* const names[] = {"width", "color", "margin", "--x", "--my-var", "-webkit-transform", "WIDTH",
                                 "font-family", "--", "-", "x1", "1x", "a b", "grid-area", "unknown-thing"};
    const char* const values[] = {
        "10px", "red", "1px solid red", "calc(1px + 2px)", "calc(1px + (2px * 3))", "rgb(1, 2, 3)",
        "var(--x)", "var(--x", "red !important", "red ! important", "red !", "red;", "red; width: 5px",
        "{a}", "a {b}", "[a]", "url(x)", "url( x )", "\"str\"", "'bad", "'line\nbreak'", "\\31 0px",
        "1px /* c */ 2px", "1px /* open", "a)", "((a)", "a,b , c", "#fff", "+5", "-5px", "1e3px",
        "u+26", "a:b", "1px/2px", "@media", "<!--", "-->", "a  b", "\t", "0", "--", "  ",
    };
    for (const char* name : names)
        for (const char* value : values)
        {
            const std::string text = std::string(name) + ": " + value;
            core::Array<browser::css::Declaration> block =
                browser::css::ParseDeclarationBlock(core::StringView(text.data(), text.data() + text.size()));
            const bool want = block.Count() == 1 && block[0].important == 0 && Std(block[0].name) == name;
            browser::css::Declaration got;
            const bool have = browser::css::ParseSingleDeclaration(name, value, got);
            ASSERT_EQ(want, have) << text;
            if (!want)
                continue;
            EXPECT_EQ(Std(block[0].name), Std(got.name)) << text;
            EXPECT_EQ(block[0].important, got.important) << text;
            ASSERT_EQ(block[0].value.Count(), got.value.Count()) << text;
            for (uint64_t i = 0; i < got.value.Count(); ++i)
                EXPECT_EQ(block[0].value[i].kind, got.value[i].kind) << text;
            EXPECT_EQ(Std(browser::css::SerializeComponentValues(block[0].value)),
                      Std(browser::css::SerializeComponentValues(got.value)))
                << text;
        }
}

TEST(CssStyleSheet, ASheetReadInPiecesEqualsOneReadWhole)
{
    // Long sheets are tokenized a run of whole top-level rules at a time (about 4096 tokens). Each
    // tail is read behind 1 filler rule (one piece) and behind 1023 to 1026 of them (".f{}" is four
    // tokens), so that pieces end just before the tail, inside it and behind it: the tail's rules
    // must come out the same.
    const char* const tails[] = {
        ".a { color: red } .b { margin: 0 }",
        "} .a { color: red }",                        // a stray closer starts a rule
        "( { } ) .a { color: red } .b { color: blue }",  // a brace block inside parentheses
        "[ { ] } .a { color: red }",                  // a closer that matches nothing is skipped
        "@import 'x.css'; .a { color: red }",         // no @import after rules, in any piece
        "@media print { .a { color: red } } @supports (display: grid) { .b { color: red } }",
        ".a { color: red; & .b { color: blue } } .c:hover { color: red }",
        "--x: { a } .a { color: red }",
        ".a { color: \"open string\n} .b { color: red }",
        "@font-face { font-family: x } .a { color: red",  // ends inside a block
        ".a { width: calc(1px + (2px ; } .b { color: red }",
        "<!-- .a { color: red } --> .b { color: red }",
    };
    const auto textOf = [](const std::string& sheetText, uint64_t skip) {
        const StyleSheet sheet = StyleSheet::Parse(core::StringView(sheetText.data(), sheetText.data() + sheetText.size()));
        std::string out;
        for (uint64_t i = skip; i < sheet.rules.Count(); ++i)
            out += Std(browser::css::SerializeRule(*sheet.rules[i], WriteDeclarations)) + "\n";
        return out + std::to_string(sheet.styleRules.Count() - skip);
    };
    for (const char* tail : tails)
    {
        const std::string whole = textOf(std::string(".f{}") + tail, 1);
        for (int fillers = 1023; fillers <= 1026; ++fillers)
        {
            std::string text;
            for (int i = 0; i < fillers; ++i)
                text += ".f{}";
            EXPECT_EQ(whole, textOf(text + tail, fillers)) << tail << " behind " << fillers;
        }
    }
}
// Selectors written alike share one number while any user holds it; the last release frees it for the
// next new shape, and the released shape is filed afresh when it comes back, never found as it was.
TEST(CssStyleSheet, SelectorSharesNumberShapesWrittenAlike)
{
    const auto handle = [](const char* text) {
        browser::css::SelectorList list;
        EXPECT_TRUE(browser::css::ParseSelectorText(text, list)) << text;
        browser::css::SelectorListHandle held;
        held.Assign(static_cast<browser::css::SelectorList&&>(list));
        return held;
    };
    browser::css::SelectorShares shares;
    const browser::css::SelectorListHandle a = handle("li:nth-child(2n+1), p > span");
    const browser::css::SelectorListHandle b = handle("p > span, li:nth-child(2n+1)");
    const browser::css::SelectorListHandle d = handle("em");
    const uint32_t li = shares.Acquire(a, 0);
    const uint32_t span = shares.Acquire(a, 1);
    EXPECT_NE(li, 0u);
    EXPECT_NE(span, 0u);
    EXPECT_NE(li, span);
    EXPECT_EQ(shares.Acquire(b, 1), li);
    EXPECT_EQ(shares.Acquire(b, 0), span);
    // Shapes whose match reads more than the element are not numbered, nor selectors past the list.
    EXPECT_EQ(shares.Acquire(handle(":has(p)"), 0), 0u);
    EXPECT_EQ(shares.Acquire(handle(":scope > p"), 0), 0u);
    EXPECT_EQ(shares.Acquire(a, 2), 0u);

    shares.Release(li);
    EXPECT_EQ(shares.Acquire(a, 0), li);
    shares.Release(li);
    shares.Release(li);
    // Every user gone: the shape comes back under the freed number, filed anew.
    EXPECT_EQ(shares.Acquire(b, 1), li);
    shares.Release(li);
    const uint32_t em = shares.Acquire(d, 0);
    EXPECT_EQ(em, li);
    const uint32_t again = shares.Acquire(a, 0);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, em);
    EXPECT_NE(again, span);
    EXPECT_EQ(shares.Acquire(b, 1), again);
    EXPECT_EQ(shares.Acquire(d, 0), em);
    EXPECT_EQ(shares.Acquire(b, 0), span);
    EXPECT_LT(again, shares.Limit());
}
// Shapes that meet under one hash are chained: a release unlinks its shape wherever it stands in the
// chain and leaves the others found under their own numbers. "#a#b.c" and "#a.b.c" read the same names
// in the same order, so the hash takes them alike while they are different shapes.
TEST(CssStyleSheet, SelectorSharesChainsShapesOfOneHash)
{
    constexpr int kShapes = 9;
    browser::css::SelectorListHandle lists[kShapes];
    for (int s = 0; s < kShapes; ++s)
    {
        // The id, then s further ids and the rest of the names as classes.
        std::string text = "#n0";
        for (int n = 1; n < 10; ++n)
            text += (n <= s ? "#n" : ".n") + std::to_string(n);
        browser::css::SelectorList list;
        ASSERT_TRUE(browser::css::ParseSelectorText(text.c_str(), list)) << text;
        lists[s].Assign(static_cast<browser::css::SelectorList&&>(list));
    }
    browser::css::SelectorShares shares;
    uint32_t numbers[kShapes];
    for (int s = 0; s < kShapes; ++s)
        numbers[s] = shares.Acquire(lists[s], 0);
    const std::set<uint32_t> distinct(numbers, numbers + kShapes - 1);
    EXPECT_EQ(distinct.size(), uint64_t(kShapes - 1));
    EXPECT_EQ(distinct.count(0), 0u);
    // Past the few kept under one hash a shape is not shared.
    EXPECT_EQ(numbers[kShapes - 1], 0u);

    // The shape filed last heads the chain; one in the middle has shapes on either side.
    const int head = kShapes - 2, middle = 3;
    shares.Release(numbers[middle]);
    shares.Release(numbers[head]);
    // Freed numbers come back last freed first.
    EXPECT_EQ(shares.Acquire(lists[head], 0), numbers[head]);
    EXPECT_EQ(shares.Acquire(lists[middle], 0), numbers[middle]);
    for (int s = 0; s < kShapes - 1; ++s)
    {
        EXPECT_EQ(shares.Acquire(lists[s], 0), numbers[s]) << s;
        shares.Release(numbers[s]);
    }
    EXPECT_EQ(shares.Acquire(lists[kShapes - 1], 0), 0u);
}
// Inserting takes exactly one rule: none or two (a second rule, or declarations beside a nested rule)
// change nothing, and the rule inserted is the one read, at its place.
TEST(CssStyleSheet, InsertRuleTextTakesExactlyOneRule)
{
    struct Case
    {
        const char* text;
        uint8_t context;
        uint8_t result;
        const char* serialised;
    };
    const Case cases[] = {
        {"b { color: red }", 0, 0, "b { }"},
        {"  @media print { i { } }  ", 0, 0, "@media print {\n  i { }\n}"},
        {"b {} c {}", 0, 1, nullptr},
        {"b {} @media print {}", 0, 1, nullptr},
        {"", 0, 1, nullptr},
        {"b", 0, 1, nullptr},
        // One rule by its tokens that reading drops: selectors that do not parse.
        {"!! { }", 0, 1, nullptr},
        {"b:nonsense { }", 0, 1, nullptr},
        // Declarations alone are no rule here (the object model reads them as nested declarations itself).
        {"color: blue", 2, 1, nullptr},
        {"& b { }", 2, 0, "& b { }"},
        {"color: blue; & b { }", 2, 1, nullptr},
        {"& b { } & c { }", 2, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        StyleSheet sheet = StyleSheet::Parse("x {} y {}");
        EXPECT_EQ(browser::css::InsertRuleText(sheet.rules, c.text, 1, c.context), c.result) << c.text;
        if (c.result != 0)
        {
            EXPECT_EQ(sheet.rules.Count(), 2u) << c.text;
            continue;
        }
        ASSERT_EQ(sheet.rules.Count(), 3u) << c.text;
        EXPECT_EQ(Std(browser::css::SerializeRule(*sheet.rules[1], nullptr)), c.serialised) << c.text;
        EXPECT_EQ(Std(browser::css::SerializeRule(*sheet.rules[2], nullptr)), "y { }") << c.text;
    }
}
}
