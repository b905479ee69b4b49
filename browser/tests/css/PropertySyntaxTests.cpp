// Registered custom property syntax strings and value matching.

#include "browser/css/PropertySyntax.h"

#include <gtest/gtest.h>

using browser::css::PropertySyntax;

namespace
{
    bool Valid(const char* syntax)
    {
        PropertySyntax s;
        return s.Parse(syntax);
    }

    bool Matches(const char* syntax, const char* value)
    {
        PropertySyntax s;
        EXPECT_TRUE(s.Parse(syntax)) << syntax;
        return s.Matches(browser::css::Tokenize(value));
    }
}

TEST(CssPropertySyntax, Strings)
{
    struct Case
    {
        const char* syntax;
        bool valid;
    };
    const Case cases[] = {
        {"  *  ", true},           {"* | <length>", false},    {"<length>", true},    {"<Length>", false},
        {"< length >", false},     {"<transform-list>+", false}, {"<transform-function>+", true},
        {"inherit", false},        {"default", false},          {"DEFAULT", false},    {"auto | <length>", true},
        {"", false},               {"|<length>", false},        {"<length>|", false},  {"<length>||<number>", false},
        {"   ", false},            {"+", false},                {"foo bar", false},    {"<length>#", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Valid(c.syntax), c.valid) << c.syntax;
}

TEST(CssPropertySyntax, Values)
{
    struct Case
    {
        const char* syntax;
        const char* value;
        bool matches;
    };
    const Case cases[] = {
        {"*", "anything { }", true},
        {"<length>+", "1px 2px", true},
        {"<length>+", "1px, 2px", false},
        {"<length>#", "1px, 2px", true},
        {"<length>#", "1px 2px", false},
        {"<length> | auto", "auto", true},
        {"<length> | auto", "3em", true},
        {"<length> | auto", "AUTO", false},
        {"<custom-ident>", "inherit", false},
        {"<custom-ident>", "Default", false},
        {"<custom-ident>", "foo", true},
        {"<integer>", "3", true},
        {"<integer>", "calc(1.5)", true},
        {"<integer>", "1.5", false},
        {"<length>", "0", true},
        {"<length>", "1", false},
        {"<length>", "calc(1px + 2em)", true},
        {"<length-percentage>", "calc(10% + 1px)", true},
        {"<angle>", "0", false},
        {"<angle>", "1turn", true},
        {"<image>", "linear-gradient(red, rgb(0 0 0))", true},
        {"<url>", "url(x.png)", true},
        {"<color>", "rgb(1 2 3)", true},
        {"<color>", "currentcolor", true},
        {"<color>+", "red blue", true},
        {"<transform-list>", "rotate(1deg) scale(2)", true},
        {"<string>", "'x'", true},
        {"<length>", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(c.syntax, c.value), c.matches) << c.syntax << " : " << c.value;

    EXPECT_TRUE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("10px")));
    EXPECT_TRUE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("50vw")));
    EXPECT_FALSE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("2em")));
    EXPECT_FALSE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("1cqw")));
    EXPECT_FALSE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("calc(var(--x))")));
    EXPECT_TRUE(browser::css::IsCssWideKeyword("Revert-Layer"));
}
