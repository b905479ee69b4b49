// Registered custom properties: syntax strings, value matching, @property rules and the registry.

#include "browser/css/PropertyRegistry.h"
#include "browser/css/PropertySyntax.h"

#include <gtest/gtest.h>

#include <string>

namespace property_syntax_tests
{
using browser::css::PropertySyntax;

namespace
{
    bool Valid(const char* syntax)
    {
        PropertySyntax s;
        return s.Parse(syntax);
    }

    // A syntax that does not parse is reported here under its own text, so that it is not mistaken
    // for a value that failed to match. The value keeps its whitespace tokens.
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
    // Type names are case-sensitive and allow no spaces inside the angle brackets, and "*" must
    // stand alone. <transform-list> is already a list and takes no multiplier, while
    // <transform-function> does. Reserved words are refused in any case, and a bar needs a
    // component on both sides.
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
    // "+" wants values separated by spaces and "#" wants commas; neither accepts the other form.
    // Keywords named in a syntax match with exact case, so AUTO fails against auto. <integer>
    // refuses a literal 1.5 but takes calc(1.5), and a bare 0 is a length but not an angle.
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
    // Viewport units pass because they do not depend on the element. em and container units do,
    // and fail on the next two lines.
    EXPECT_TRUE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("50vw")));
    EXPECT_FALSE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("2em")));
    EXPECT_FALSE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("1cqw")));
    // The var() sits inside calc(), so the check has to look beyond the outermost function.
    EXPECT_FALSE(browser::css::IsComputationallyIndependent(browser::css::Tokenize("calc(var(--x))")));
    EXPECT_TRUE(browser::css::IsCssWideKeyword("Revert-Layer"));
}

// @property rules and the registry.

namespace
{
    // Only the first rule of the sheet is used, and the emptiness test must come first so that
    // rules[0] is not read from an empty sheet.
    bool Register(const char* css, browser::css::PropertyRegistration& out)
    {
        const auto sheet = browser::css::StyleSheet::Parse(css);
        return !sheet.rules.IsEmpty() && browser::css::MakePropertyRegistration(*sheet.rules[0], out);
    }
}

TEST(CssPropertyRegistry, Registrations)
{
    browser::css::PropertyRegistration r;
    ASSERT_TRUE(Register("@property --x { syntax: '<length>'; inherits: false; initial-value: 0px }", r));
    EXPECT_EQ(r.inherits, 0);
    // The spaces around 0px are not part of the stored value, which leaves a single token.
    EXPECT_EQ(r.initialValue.Count(), 1u);
    // Extra spaces around the name and the upper-case TRUE are both accepted.
    ASSERT_TRUE(Register("@property  --x  { syntax: '<length>'; inherits: TRUE; initial-value: 0px }", r));
    EXPECT_EQ(r.inherits, 1);
    ASSERT_TRUE(Register("@property --x { syntax: '*'; inherits: true }", r));
    // r still held an initial value from the call before, so this also shows that a new
    // registration replaces the old one. The syntax '*' may omit the value, while '<length>'
    // without one is refused below.
    EXPECT_FALSE(r.hasInitialValue);
    // The later syntax descriptor wins: 3 fits <number> but would not fit the keyword x.
    ASSERT_TRUE(Register("@property --x { syntax: 'x'; syntax: '<number>'; inherits: true; initial-value: 3 }", r));
    EXPECT_EQ(r.syntax.components[0].type, 1);

    // Each rule breaks one requirement, in this order: inherits is missing, is not a boolean, or
    // has two values; syntax is not a string; the initial value is missing, has the wrong type, or
    // depends on a font size; the name lacks its two dashes, or has nothing after them.
    const char* invalid[] = {
        "@property --x { syntax: '<length>'; initial-value: 0px }",
        "@property --x { syntax: '<length>'; inherits: maybe; initial-value: 0px }",
        "@property --x { syntax: '<length>'; inherits: true false; initial-value: 0px }",
        "@property --x { syntax: length; inherits: true; initial-value: 0px }",
        "@property --x { syntax: '<length>'; inherits: true }",
        "@property --x { syntax: '<length>'; inherits: true; initial-value: red }",
        "@property --x { syntax: '<length>'; inherits: true; initial-value: 2em }",
        "@property x { syntax: '*'; inherits: true }",
        "@property -- { syntax: '*'; inherits: true }",
    };
    for (const char* css : invalid)
        EXPECT_FALSE(Register(css, r)) << css;
}

TEST(CssPropertyRegistry, Index)
{
    browser::css::PropertyRegistry registry;
    // Looking up a name before any index has been built must give null.
    EXPECT_EQ(registry.Find("--a"), nullptr);
    // Nine entries are just enough to make the index grow once.
    for (int i = 0; i < 9; ++i)
    {
        browser::css::PropertyRegistration r;
        r.name = core::String("--p") + core::String(std::to_string(i).c_str());
        registry.registrations.PushBack(static_cast<browser::css::PropertyRegistration&&>(r));
        // Entries are pushed straight into the array, so the index is rebuilt after each one to
        // stay in step with it.
        registry.RebuildIndex();
        // The index stays at most half full: 8 names fit in 16 slots, and the ninth raises it to
        // 32.
        EXPECT_EQ(registry.nameIndex.Count(), i + 1 <= 8 ? 16u : 32u);
    }
    ASSERT_NE(registry.Find("--p7"), nullptr);
    // Find returns a pointer into the array itself, not to a copy, so adding registrations later
    // may invalidate it.
    EXPECT_EQ(registry.Find("--p7"), &registry.registrations[7]);
    // The loop stops at --p8, so this name was never added.
    EXPECT_EQ(registry.Find("--p9"), nullptr);

    browser::css::PropertyRegistry copy;
    copy.registrations = registry.registrations;
    // The copy has no rebuilt index and is still equal, so the comparison rests on the
    // registrations alone.
    EXPECT_TRUE(browser::css::PropertyRegistry::Equals(&registry, &copy));
    // A difference in a single field of one entry is enough to make the registries unequal.
    copy.registrations[3].inherits = 1;
    EXPECT_FALSE(browser::css::PropertyRegistry::Equals(&registry, &copy));
    EXPECT_FALSE(browser::css::PropertyRegistry::Equals(&registry, nullptr));
}
}
