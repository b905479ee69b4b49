// Selector parsing in its three modes, pseudo-classes and pseudo-elements,
// nesting resolution and serialisation.

#include "browser/css/Selector.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace selector_tests
{
using browser::css::PseudoClassKind;
using browser::css::PseudoElementKind;
using browser::css::SelectorList;
using core::test::Std;

namespace
{
    // The serialised list, or "-" when the text does not parse.
    std::string Round(const char* text, uint8_t mode = 0, bool forgiving = true)
    {
        // The parser takes a token array and an index range, so the full range is passed. The
        // modes differ in how a selector begins: 0 takes a plain selector, 1 turns "a" into "& a",
        // and 2 lets "> .c" keep its leading combinator.
        const auto tokens = browser::css::Tokenize(text);
        browser::css::SelectorParser parser(tokens, 0, tokens.Count());
        // With this off, one bad entry fails the whole parse. With it on, a list such as the one
        // in :is() drops the entry and keeps the rest.
        parser.forgivingAllowed = forgiving;
        SelectorList list;
        if (!parser.ParseList(list, mode))
            return "-";
        return Std(browser::css::SerializeSelectorList(list));
    }

    // A value-returning function cannot use ASSERT_TRUE, which returns void, so a failed parse is
    // recorded and the caller goes on. Callers then index list[0], so the text given here must
    // hold at least one valid selector.
    SelectorList Parse(const char* text)
    {
        SelectorList list;
        EXPECT_TRUE(browser::css::ParseSelectorText(text, list)) << text;
        return list;
    }
}

TEST(CssSelector, ParseAndSerialise)
{
    struct Case
    {
        const char* text;
        const char* serialised;
    };
    // Rows with "-" must be refused as a whole. The others pin the normal form: one space around
    // combinators, the id ahead of the classes whatever the source order ("A.B#C" gives "A#C.B"),
    // attribute values in double quotes, and An+B without spaces or needless parts ("1n+0" gives
    // "n"). Letter case is lowered for pseudo names and attribute names, but kept for classes, ids
    // and highlight names.
    const Case cases[] = {
        {"", "-"},
        {",", "-"},
        {"a,", "-"},
        {",a", "-"},
        {" a , b ", "a, b"},
        {"a>b", "a > b"},
        {"A  >  B", "A > B"},
        {"a >b", "a > b"},
        {"a~b", "a ~ b"},
        {"a+b", "a + b"},
        {"a    b", "a b"},
        {"a >> b", "-"},
        {"a > > b", "-"},
        {"A.B#C", "A#C.B"},
        // Type names serialise as written: lowered, an SVG name read back and set again would no
        // longer match its element.
        {"foreignObject", "foreignObject"},
        {"svg>linearGradient:not(clipPath)", "svg > linearGradient:not(clipPath)"},
        {"*|feBlend, :is(textPath)", "feBlend, :is(textPath)"},
        {"#a#b", "#a#b"},
        {"div#a.c#b", "div#a#b.c"},
        {"#1", "-"},
        {".1", "-"},
        {". a", "-"},
        {"*|a", "a"},
        {"*|*", "*"},
        {"*", "*"},
        {"svg|a", "-"},
        {"|a", "-"},
        {"[HREF]", "[href]"},
        {"[a=B i]", "[a=\"B\" i]"},
        {"[a=b s]", "[a=\"b\" s]"},
        {"[a=b S]", "[a=\"b\" s]"},
        {"[a=b x]", "-"},
        {"[a=1]", "-"},
        {"[a = 'b']", "[a=\"b\"]"},
        {"[a ~ = b]", "-"},
        {"[lang|=en i]", "[lang|=\"en\" i]"},
        {"[title='a\"b']", "[title=\"a\\\"b\"]"},
        {".a", ".a"},
        {"div.a", "div.a"},
        {".a*", "-"},
        {"::before", "::before"},
        {":before", "::before"},
        {"::BEFORE", "::before"},
        {":marker", "-"},
        {"::marker", "::marker"},
        {"::-moz-placeholder", "::placeholder"},
        {"::-webkit-input-placeholder", "::placeholder"},
        {"::file-selector-button", "::file-selector-button"},
        {"::picker(select)", "::picker(select)"},
        {"::picker(other)", "-"},
        {"::highlight(a b)", "-"},
        {"::Highlight(Mine)", "::highlight(Mine)"},
        {"a::before b", "-"},
        {"a::before.x", "-"},
        {"::before:hover", "-"},
        {"::before, a", "::before, a"},
        {"::slotted(.a)", "::slotted(.a)"},
        {"::slotted(span)", "::slotted(span)"},
        {"::slotted(.a .b)", "-"},
        {"::slotted(.a, .b)", "-"},
        {"::slotted(::before)", "-"},
        {"::cue(.a)", "::cue(.a)"},
        {"::cue(.a .b)", "-"},
        {"::part(a b):hover::before", "::part(a b):hover::before"},
        {"::part(label icon):hover::before", "::part(label icon):hover::before"},
        {"::part(a):first-child", "-"},
        {"::part()", "-"},
        {"::part(a)::before:hover", "-"},
        {"::part(a):is(:hover, :first-child)", "::part(a):is(:hover)"},
        {"::part(a):not(:first-child)", "-"},
        {"#\\31 23", "#\\31 23"},
        {".a\\ b", ".a\\ b"},
        {":HOVER", ":hover"},
        {":unknown", "-"},
        {":-webkit-any(a)", "-"},
        {":TARGET", ":target"},
        {":is(a, ?\?\?)", ":is(a)"},
        {":where()", ":where()"},
        {":not()", "-"},
        {":has()", "-"},
        {":has(> .a, + .b)", ":has(> .a, + .b)"},
        {":has(>.a)", ":has(> .a)"},
        {":has(:has(.a))", "-"},
        {":is(:has(.a :has(.b)))", ":is()"},
        {":has(:is(.a))", ":has(:is(.a))"},
        {":is(.a,.b)", ":is(.a, .b)"},
        {":is(.a, !!)", ":is(.a)"},
        {":is(::before)", ":is()"},
        {":not(::before)", "-"},
        {":nth-child(odd)", ":nth-child(2n+1)"},
        {":nth-child(even)", ":nth-child(2n)"},
        {":nth-child(2n + 1)", ":nth-child(2n+1)"},
        {":nth-child(-n+3)", ":nth-child(-n+3)"},
        {":nth-child( 5 )", ":nth-child(5)"},
        {":nth-child(+5)", ":nth-child(5)"},
        {":nth-child(1n+0)", ":nth-child(n)"},
        {":nth-child(0n-2)", ":nth-child(-2)"},
        {":nth-child(2n-1 of .a)", ":nth-child(2n-1 of .a)"},
        {":nth-child(2n OF .a, .b)", ":nth-child(2n of .a, .b)"},
        {":nth-child(2n+1 of)", "-"},
        {":nth-child(foo)", "-"},
        {":nth-of-type(2n of .a)", "-"},
        {":NTH-CHILD(2)", ":nth-child(2)"},
        {":nth-child (2)", "-"},
        {":lang(en, 'fr-CA')", ":lang(en, fr-CA)"},
        {":lang('en')", ":lang(en)"},
        {":lang()", "-"},
        {":lang", "-"},
        {":dir(RTL)", ":dir(rtl)"},
        {":dir", "-"},
        {":heading(1,2)", ":heading(1, 2)"},
        {":heading(1.5)", "-"},
        {":heading", ":heading"},
        {":host", ":host"},
        {":host(.a)", ":host(.a)"},
        {":host-context(.a)", ":host-context(.a)"},
        {":host(.a .b)", "-"},
        {":host-context(.a, .b)", "-"},
        {":host-context", "-"},
        {":IS(.a)", ":is(.a)"},
        {":Not(.a)", ":not(.a)"},
        {"&.a", "&.a"},
        {".a&", ".a&"},
        {"&div", "-"},
        {"div&", "div&"},
    };
    // The source text is streamed into the failure message because all rows share this one
    // assertion.
    for (const Case& c : cases)
        EXPECT_EQ(Round(c.text), c.serialised) << c.text;

    EXPECT_EQ(Round(":is(a, ?\?\?)", 0, false), "-");
    // A :has() inside another :has() is invalid. Forgiving mode drops that entry and leaves
    // ":is()", while here the error reaches the top and refuses the list.
    EXPECT_EQ(Round(":is(:has(.a :has(.b)))", 0, false), "-");
}

TEST(CssSelector, Modes)
{
    // A nested selector gets a leading "&" when it starts with a combinator or has no "&" of its
    // own. So "a &" stays as it is, while "> .a &" is still prefixed because its combinator needs
    // a left-hand side.
    EXPECT_EQ(Round("> a", 1), "& > a");
    EXPECT_EQ(Round("a", 1), "& a");
    EXPECT_EQ(Round("a &", 1), "a &");
    EXPECT_EQ(Round("> .a &", 1), "& > .a &");
    EXPECT_EQ(Round("> .c", 1), "& > .c");
    EXPECT_EQ(Round(".c", 2), ".c");
    EXPECT_EQ(Round("> .c", 2), "> .c");
    EXPECT_EQ(Round(":scope > .a", 2), ":scope > .a");

    const auto tokens = browser::css::Tokenize(".c");
    SelectorList scoped;
    ASSERT_TRUE(browser::css::ParseScopedSelectorTokens(tokens, 0, tokens.Count(), scoped));
    // The scope is a real compound in front of ".c", which is why the count is two. It is marked
    // as implicit, so matching code has to expect a compound that nobody wrote. The count is
    // asserted first because the next line indexes the array.
    ASSERT_EQ(scoped[0].compounds.Count(), 2u);
    EXPECT_TRUE(scoped[0].compounds[0].implicitScope);
}

TEST(CssSelector, Model)
{
    // The model holds the lowered type name "a", although serialising "A" gives "A" back: the name
    // to match and the name as written are separate. Class and id keep their case in the model
    // too.
    const SelectorList list = Parse("A.B#C[x]:hover::before");
    const auto& compound = list[0].compounds[0];
    EXPECT_EQ(Std(compound.typeName), "a");
    EXPECT_EQ(Std(compound.classes[0]), "B");
    EXPECT_EQ(Std(compound.id), "C");
    EXPECT_EQ(compound.pseudoClasses[0].kind, PseudoClassKind::Hover);
    EXPECT_EQ(compound.pseudoElement, PseudoElementKind::Before);

    const SelectorList nth = Parse(":nth-child(2n+1 of .a, .b)");
    const auto& pseudo = nth[0].compounds[0].pseudoClasses[0];
    EXPECT_EQ(pseudo.a, 2);
    EXPECT_EQ(pseudo.b, 1);
    EXPECT_EQ(pseudo.selectors.Count(), 2u);

    const SelectorList has = Parse(":has(> .a, + .b)");
    // The combinators run parallel to the selectors of the :has() argument, one for each entry, so
    // entry 0 is ".a" reached by Child and entry 1 is ".b" reached by NextSibling.
    const auto& combinators = has[0].compounds[0].pseudoClasses[0].relativeCombinators;
    ASSERT_EQ(combinators.Count(), 2u);
    EXPECT_EQ(combinators[0], browser::css::Combinator::Child);
    EXPECT_EQ(combinators[1], browser::css::Combinator::NextSibling);
    EXPECT_TRUE(has[0].ContainsHas());
    // The search has to go down through nested argument lists, here :is, then :not, then :has.
    EXPECT_TRUE(Parse(":is(:not(:has(a)))")[0].ContainsHas());
    EXPECT_FALSE(Parse(":is(a)")[0].ContainsHas());

    // Each "&" is stored as a pseudo-class, which gives three, and leadingNesting counts those
    // written before anything else in the compound, which gives two. Serialising needs that split
    // to tell "&.a" from ".a&".
    const SelectorList leading = Parse("&&.a&");
    EXPECT_EQ(leading[0].compounds[0].leadingNesting, 2);
    EXPECT_EQ(leading[0].compounds[0].pseudoClasses.Count(), 3u);
}

TEST(CssSelector, Nesting)
{
    browser::css::SelectorListHandle parent;
    // The parent list includes a pseudo-element on purpose. It cannot stand inside :is(), so after
    // resolution "&" becomes ":is(.p)" alone, both at the top level and inside :has().
    parent.Assign(Parse(".p, ::before"));
    const auto tokens = browser::css::Tokenize("& .c, :has(&)");
    SelectorList nested;
    ASSERT_TRUE(browser::css::ParseNestedSelectorTokens(tokens, 0, tokens.Count(), nested));
    browser::css::ResolveNesting(nested, parent);
    EXPECT_EQ(Std(browser::css::SerializeSelectorList(nested)), ":is(.p) .c, :has(:is(.p))");

    // Resolving level after level shares each parent's list: ".a{& &{& &{...}}}" stays linear.
    browser::css::SelectorListHandle level;
    level.Assign(Parse(".a"));
    const auto doubled = browser::css::Tokenize("& &");
    // Sixty rounds of "& &" describe 2^60 paths to the innermost ".a". If resolution copied the
    // parent for every "&", memory would run out long before the loop ended.
    for (int i = 0; i < 60; ++i)
    {
        SelectorList next;
        ASSERT_TRUE(browser::css::ParseNestedSelectorTokens(doubled, 0, doubled.Count(), next));
        browser::css::ResolveNesting(next, level);
        const auto& pseudos = next[0].compounds;
        // Both "&" of one level must point at the same list object; equal contents would not be
        // enough to keep the growth linear.
        EXPECT_TRUE(pseudos[0].pseudoClasses[0].selectors.SharesWith(pseudos[1].pseudoClasses[0].selectors));
        // The cast moves the list into the handle, so next is not read again after this line. The
        // handle then serves as the parent of the following round.
        level.Assign(static_cast<SelectorList&&>(next));
    }
    // Walks over the shared lists visit each list once, not once per path.
    EXPECT_FALSE(level.Get()[0].ContainsHas());
    // Each level doubles the specificity of "& &"; the count saturates instead of wrapping.
    EXPECT_EQ(level.Get()[0].Specificity(), (browser::css::Specificity{0, UINT32_MAX, 0}));
}

TEST(CssSelector, HostileNesting)
{
    // The input opens 100000 levels and must come back as a plain failure. A parser that recursed
    // for each level without a bound would exhaust the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += ":is(";
    deep += "a";
    SelectorList list;
    EXPECT_FALSE(browser::css::ParseSelectorText(core::test::View(deep), list));
    // Fifty closed levels still have to parse, so any depth bound must lie above that.
    std::string fine;
    for (int i = 0; i < 50; ++i)
        fine += ":is(";
    fine += "a" + std::string(50, ')');
    EXPECT_TRUE(browser::css::ParseSelectorText(core::test::View(fine), list));
}
}
