// Declarations: names, aliases, whitespace and the var()/env() check.

#include "browser/css/Declaration.h"
#include "browser/css/TokenSerialize.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace declaration_tests
{
using browser::css::Declaration;
using core::test::Std;

namespace
{
    bool Make(const char* name, const char* value, Declaration& out)
    {
        return browser::css::MakeDeclaration(core::String(name), browser::css::Tokenize(value), 0, out);
    }

    bool Check(const char* value) { return browser::css::CheckSubstitutions(browser::css::Tokenize(value)); }
}

TEST(CssDeclaration, NamesAndValues)
{
    Declaration d;
    ASSERT_TRUE(Make("COLOR", "Red", d));
    EXPECT_EQ(Std(d.name), "color");
    EXPECT_EQ(Std(d.value[0].value), "Red");
    ASSERT_TRUE(Make("--Main-Color", " x ", d));
    EXPECT_EQ(Std(d.name), "--Main-Color");
    ASSERT_TRUE(Make("-WebKit-Transform", "none", d));
    EXPECT_EQ(Std(d.name), "transform");
    ASSERT_TRUE(Make("grid-gap", "1px", d));
    EXPECT_EQ(Std(d.name), "gap");
    ASSERT_TRUE(Make("-moz-appearance", "none", d));
    EXPECT_EQ(Std(d.name), "appearance");
    ASSERT_TRUE(Make("-webkit-box-orient", "x", d));
    EXPECT_EQ(Std(d.name), "-webkit-box-orient");
    EXPECT_FALSE(Make("margin", "  ", d));
    EXPECT_TRUE(Make("--x", "", d));
    EXPECT_FALSE(Make("--", "", d));
    ASSERT_TRUE(Make("margin", "1px  2px", d));
    EXPECT_EQ(d.value.Count(), 2u);
    ASSERT_TRUE(Make("width", "calc(var(--a) + 1px)", d));
    EXPECT_EQ(browser::css::PropertyAliases().Count(), 48u);
}

TEST(CssDeclaration, SubstitutionCheck)
{
    struct Case
    {
        const char* value;
        bool ok;
    };
    const Case cases[] = {
        {"calc(var(--a) + 1px)", true},
        {"var()", false},
        {"var(,x)", false},
        {"var(--a", true},
        {"var(", false},
        {"a;b", false},
        {"var(--a, a;b)", false},
        {"(a;b)", true},
        {"a)", false},
        {"!", false},
        {"[!]", true},
        {"env(safe-area-inset-top 0, 1px)", true},
        {"env(1px)", false},
        {"env(x -1)", false},
        {"env(x 1 2)", true},
        {"var(--a, var(--b, !))", false},
        {"\"a\nb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check(c.value), c.ok) << c.value;
}

TEST(CssDeclaration, MakerDropsRejected)
{
    core::Array<Declaration> list;
    browser::css::DeclarationMaker maker(list);
    browser::css::syntax::ReadDeclarations(browser::css::Tokenize("A: b; c: ; --d: ; e: var(,) ; f: 1 2 !important"),
                                           &maker);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(Std(list[0].name), "a");
    EXPECT_EQ(Std(list[1].name), "--d");
    EXPECT_EQ(Std(list[2].name), "f");
    EXPECT_EQ(list[2].important, 1);
    EXPECT_EQ(list[2].value.Count(), 2u);
}
}
