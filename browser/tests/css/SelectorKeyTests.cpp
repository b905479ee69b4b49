// Specificity, rule keys and ancestor hashes.

#include "browser/css/Selector.h"

#include <gtest/gtest.h>

#include <string>

namespace selector_key_tests
{
using browser::css::HashIgnoringAsciiCase;
using browser::css::SelectorList;

namespace
{
    // A parse failure is recorded with the text but does not stop the test. Callers index the
    // result directly, so the text has to hold at least one selector.
    SelectorList Parse(const char* text)
    {
        SelectorList list;
        EXPECT_TRUE(browser::css::ParseSelectorText(text, list)) << text;
        return list;
    }

    std::string SpecificityOf(const char* text)
    {
        const auto s = Parse(text)[0].Specificity();
        return std::to_string(s.ids) + "," + std::to_string(s.classes) + "," + std::to_string(s.types);
    }

    // Takes the key of the last compound, the one that describes the matched element itself: "a
    // :where(span)" is keyed by span and not by a.
    browser::css::RuleKey KeyOf(const char* text)
    {
        const SelectorList list = Parse(text);
        const auto& compounds = list[0].compounds;
        return compounds[compounds.Count() - 1].RuleKey();
    }
}

TEST(CssSelectorKeys, Specificity)
{
    struct Case
    {
        const char* text;
        const char* specificity;
    };
    // The logical pseudo-classes add nothing of their own and take their most specific argument,
    // so ":is(#a, .b) c" is 1,0,0 plus 0,0,1. :where() counts as zero, while :nth-child() and
    // :host() add one class on top of their argument.
    const Case cases[] = {
        {"#a .b c", "1,1,1"},
        {"a::before", "0,0,2"},
        {":is(#a, .b) c", "1,0,1"},
        {":where(#a) c", "0,0,1"},
        {":not(.a, #b)", "1,0,0"},
        {":nth-child(2n of #a)", "1,1,0"},
        {"::slotted(span.x)", "0,1,2"},
        {"::part(label):hover", "0,1,1"},
        {"[x]:hover", "0,2,0"},
        {"*", "0,0,0"},
        {"*|*", "0,0,0"},
        {":host(.a)", "0,2,0"},
        {":has(> #a)", "1,0,0"},
        // Every id of a compound counts, the same one repeated too.
        {"#a#a", "2,0,0"},
        {"div#a.c#b", "2,1,1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpecificityOf(c.text), c.specificity) << c.text;

    const SelectorList pair = Parse("a, #b");
    EXPECT_EQ(pair[0].Specificity(), (browser::css::Specificity{0, 0, 1}));
    EXPECT_EQ(pair[1].Specificity(), (browser::css::Specificity{1, 0, 0}));

    const auto tokens = browser::css::Tokenize(".c");
    SelectorList scoped;
    ASSERT_TRUE(browser::css::ParseScopedSelectorTokens(tokens, 0, tokens.Count(), scoped));
    EXPECT_EQ(scoped[0].Specificity(), (browser::css::Specificity{0, 1, 0}));
    SelectorList nested;
    // A nested selector without "&" counts only what is written until its parent is resolved.
    // ResolveNesting then adds the parent's specificity: 0,1,0 with "#p" becomes 1,1,0.
    ASSERT_TRUE(browser::css::ParseNestedSelectorTokens(tokens, 0, tokens.Count(), nested));
    EXPECT_EQ(nested[0].Specificity(), (browser::css::Specificity{0, 1, 0}));
    browser::css::SelectorListHandle parent;
    parent.Assign(Parse("#p"));
    browser::css::ResolveNesting(nested, parent);
    EXPECT_EQ(nested[0].Specificity(), (browser::css::Specificity{1, 1, 0}));
}

TEST(CssSelectorKeys, RuleKeysAndHashes)
{
    EXPECT_EQ(HashIgnoringAsciiCase("DIV"), HashIgnoringAsciiCase("div"));
    // The two UTF-8 sequences differ only by 0x20 in their second byte, the same distance as
    // between ASCII cases, so folding bytes outside ASCII would make them equal.
    EXPECT_NE(HashIgnoringAsciiCase("\xC3\x89"), HashIgnoringAsciiCase("\xC3\xA9"));
    EXPECT_EQ(HashIgnoringAsciiCase(""), 0xCBF29CE484222325ull);

    struct Case
    {
        const char* text;
        // As the cases show, 0 is an id, 1 a class, 2 a type, 3 an attribute and 4 no usable key,
        // for which the hash is zero.
        uint8_t kind;
        const char* name;
    };
    // An id inside a single-argument :is() beats the type beside it, but two alternatives give no
    // key, since an element may match through either one.
    const Case cases[] = {
        {"#a.b", 0, "a"},   {".b[x]", 1, "b"},         {"[x]", 3, "x"},       {"::before", 4, ""},
        {"*", 4, ""},       {"div", 2, "div"},         {":is(.a)", 1, "a"},   {"div:is(#x)", 0, "x"},
        {":is(.a, .b)", 4, ""}, {"a :where(span)", 2, "span"},
    };
    for (const Case& c : cases)
    {
        const auto key = KeyOf(c.text);
        EXPECT_EQ(key.kind, c.kind) << c.text;
        EXPECT_EQ(key.hash, c.kind == 4 ? 0 : HashIgnoringAsciiCase(c.name)) << c.text;
    }

    uint64_t hashes[4];
    // The subject c is left out. Ids and classes fill the slots ahead of type names, so .a comes
    // before the nearer p.
    Parse("div.a > p #b c")[0].AncestorHashes(hashes);
    EXPECT_EQ(hashes[0], HashIgnoringAsciiCase("b"));
    EXPECT_EQ(hashes[1], HashIgnoringAsciiCase("a"));
    EXPECT_EQ(hashes[2], HashIgnoringAsciiCase("p"));
    EXPECT_EQ(hashes[3], HashIgnoringAsciiCase("div"));
    // Siblings are not ancestors and give no hashes. The array still holds the four values from
    // above, so the zeros also show that unused slots are overwritten.
    Parse("a + b ~ c")[0].AncestorHashes(hashes);
    EXPECT_EQ(hashes[0] | hashes[1] | hashes[2] | hashes[3], 0u);
}
}
