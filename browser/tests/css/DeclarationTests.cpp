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

// The consuming reader hands over its value buffer, which a declaration may take whole: values with
// and without whitespace, one after another, each keep exactly their own tokens (no token of an
// earlier, longer value stays behind), synthesised closers included.
TEST(CssDeclaration, ConsumedValuesKeepTheirOwnTokens)
{
    const auto describe = [](const Declaration& d) {
        std::string out = Std(d.name) + ":";
        for (const browser::css::Token& t : d.value)
        {
            core::String text;
            browser::css::SerializeToken(text, t);
            out += "[" + Std(text) + "]";
        }
        return out + (d.important ? "!" : "");
    };
    core::Array<Declaration> list;
    browser::css::DeclarationMaker maker(list);
    browser::css::TokenVector tokens = browser::css::Tokenize(
        "margin: 0 auto 10px 3px; color:red; --x:{a b}; top:1px!important; "
        "--y: var(--x,1px) ; left: 2px ; z-index:3; width:calc(1px+2px");
    browser::css::syntax::TokenReader reader(tokens, true);
    reader.ReadDeclarationList(&maker);
    const char* expected[] = {"margin:[0][auto][10px][3px]", "color:[red]", "--x:[{][a][b][}]",
                              "top:[1px]!", "--y:[var(][--x][,][1px][)]", "left:[2px]", "z-index:[3]",
                              "width:[calc(][1px][2px][)]"};
    ASSERT_EQ(list.Count(), sizeof expected / sizeof *expected);
    for (uint64_t i = 0; i < list.Count(); ++i)
    {
        EXPECT_EQ(describe(list[i]), expected[i]);
        EXPECT_EQ(list[i].value.Capacity(), list[i].value.Count()) << expected[i];
    }

    // Short values first, so that the reader's buffer is each one's exact size and is taken whole
    // (the last meets the buffer the one before it left, of its size).
    core::Array<Declaration> taken;
    browser::css::DeclarationMaker takingMaker(taken);
    browser::css::TokenVector short_ = browser::css::Tokenize("top:1px!important; color:red; margin:0 auto; x:a,b");
    browser::css::syntax::TokenReader shortReader(short_, true);
    shortReader.ReadDeclarationList(&takingMaker);
    const char* takenExpected[] = {"top:[1px]!", "color:[red]", "margin:[0][auto]", "x:[a][,][b]"};
    ASSERT_EQ(taken.Count(), sizeof takenExpected / sizeof *takenExpected);
    for (uint64_t i = 0; i < taken.Count(); ++i)
    {
        EXPECT_EQ(describe(taken[i]), takenExpected[i]);
        EXPECT_EQ(taken[i].value.Capacity(), taken[i].value.Count()) << takenExpected[i];
    }
}
}

namespace declaration_tests
{
namespace
{
    // Each token of the value serialized in brackets.
    std::string Bracketed(const browser::css::TokenVector& value)
    {
        core::String text;
        for (const browser::css::Token& t : value)
        {
            text.AppendView("[");
            browser::css::SerializeToken(text, t);
            text.AppendView("]");
        }
        return Std(text);
    }

    std::string Repeat(const std::string& piece, int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += piece;
        return out;
    }
}

// Long values read by the consuming reader: every kept token stays in order (the synthesised closers
// of blocks left open included), no whitespace is left at any place in it, at most an eighth of the
// block is spare, and the declarations after each read right. The reader hands values over without
// whitespace, so closing up is tried on its own below.
TEST(CssDeclaration, LongConsumedValuesAreClosedUpInPlace)
{
    struct Case
    {
        std::string value;
        std::string expected;
        bool spareAllowed;
        // An unclosed value runs to the end of the text and takes the declaration after it in.
        bool closes;
    };
    const Case cases[] = {
        // Unclosed: 40 openers, spaces inside, then the closers the reader adds.
        {Repeat("(", 40) + "a b", Repeat("[(]", 40) + "[a][b][;][after][:][y]" + Repeat("[)]", 40), true, false},
        // Whitespace at the start, in the middle and at the end of the kept run.
        {"f(" + Repeat("1,", 30) + " 2 ,3)", "[f(]" + Repeat("[1][,]", 30) + "[2][,][3][)]", true, true},
        // One space in every two tokens: copied to its own size.
        {Repeat("a ", 20) + "b", Repeat("[a]", 20) + "[b]", false, true},
    };
    for (const Case& c : cases)
    {
        core::Array<Declaration> list;
        browser::css::DeclarationMaker maker(list);
        const std::string text = "first: x; --v: " + c.value + "; after: y";
        browser::css::TokenVector tokens = browser::css::Tokenize(core::StringView(text.c_str()));
        browser::css::syntax::TokenReader reader(tokens, true);
        reader.ReadDeclarationList(&maker);
        const bool closes = c.closes;
        ASSERT_EQ(list.Count(), closes ? 3u : 2u) << c.value;
        EXPECT_EQ(Std(list[0].name), "first");
        EXPECT_EQ(Bracketed(list[0].value), "[x]");
        const Declaration& d = list[1];
        EXPECT_EQ(Bracketed(d.value), c.expected) << c.value;
        for (const browser::css::Token& t : d.value)
            EXPECT_NE(t.kind, browser::css::TokenKind::Whitespace) << c.value;
        if (c.spareAllowed)
            EXPECT_LE((d.value.Capacity() - d.value.Count()) * 8, d.value.Capacity()) << c.value;
        else
            EXPECT_EQ(d.value.Capacity(), d.value.Count()) << c.value;
        if (closes)
        {
            EXPECT_EQ(Std(list[2].name), "after");
            EXPECT_EQ(Bracketed(list[2].value), "[y]");
        }
    }
}
}

namespace declaration_tests
{
// A reader that consumes its array hands its sink each value without whitespace, so that a
// declaration can take the buffer as it is; a reader over a shared array keeps the whitespace.
TEST(CssDeclaration, ConsumingReaderLeavesWhitespaceOut)
{
    class Recorder final : public browser::css::syntax::DeclarationSink
    {
    public:
        std::string seen;
        void OnDeclaration(core::String& name, browser::css::TokenVector& value, bool important) override
        {
            seen += Std(name) + ":";
            for (const browser::css::Token& t : value)
            {
                core::String text;
                browser::css::SerializeToken(text, t);
                seen += "[" + Std(text) + "]";
            }
            seen += (important ? "!;" : ";");
        }
    };
    const char* text = "margin: 0  auto ; --x: { a  b } ; f: g( 1 , 2 ) ! important; w: ( a";
    Recorder consumed;
    browser::css::TokenVector tokens = browser::css::Tokenize(text);
    browser::css::syntax::TokenReader consuming(tokens, true);
    consuming.ReadDeclarationList(&consumed);
    EXPECT_EQ(consumed.seen, "margin:[0][auto];--x:[{][a][b][}];f:[g(][1][,][2][)]!;w:[(][a][)];");
    Recorder shared;
    browser::css::syntax::ReadDeclarations(browser::css::Tokenize(text), &shared);
    EXPECT_EQ(shared.seen,
              "margin:[0][ ][auto];--x:[{][ ][a][ ][b][ ][}];f:[g(][ ][1][ ][,][ ][2][ ][)]!;w:[(][ ][a][)];");
}
}

namespace declaration_tests
{
// A value handed over with whitespace (a property's value set from script, a buffer kept after a
// declaration was refused) is closed up in its own block when at most an eighth of the block would be
// spare, and copied to a block of its own size otherwise: whitespace at the start, in the middle and
// at the end goes, the other tokens keep their order, and the block kept is the one handed over.
TEST(CssDeclaration, ValuesWithWhitespaceAreClosedUpOrCopied)
{
    struct Case
    {
        std::string value;
        // The block's capacity, at least the value's tokens.
        uint64_t capacity;
        bool closedUp;
    };
    // 35 tokens kept of 38: the 5 spare in a block of 40 are one eighth exactly, in one of 41 more.
    const std::string spaced = " " + Repeat("a,", 8) + "  " + Repeat("b,", 9) + "c  ";
    // 42 tokens, none whitespace, in a block larger than the value.
    const std::string solid = Repeat("d,", 21);
    const Case cases[] = {
        {spaced, 40, true},
        {spaced, 41, false},
        {solid, 48, true},
        {solid, 49, false},
    };
    for (const Case& c : cases)
    {
        const browser::css::TokenVector tokens = browser::css::Tokenize(core::StringView(c.value.c_str()));
        ASSERT_LE(tokens.Count(), c.capacity) << c.value;
        browser::css::TokenVector value;
        value.Reserve(c.capacity);
        std::string expected;
        uint64_t kept = 0;
        for (const browser::css::Token& t : tokens)
        {
            value.PushBack(t);
            if (t.kind == browser::css::TokenKind::Whitespace)
                continue;
            core::String text;
            browser::css::SerializeToken(text, t);
            expected += "[" + Std(text) + "]";
            ++kept;
        }
        ASSERT_EQ(value.Capacity(), c.capacity) << c.value;
        Declaration d;
        ASSERT_TRUE(browser::css::MakeDeclaration(core::String("--v"), static_cast<browser::css::TokenVector&&>(value), 0, d))
            << c.value;
        EXPECT_EQ(Bracketed(d.value), expected) << c.value << " in " << c.capacity;
        EXPECT_EQ(d.value.Count(), kept) << c.value;
        EXPECT_EQ(d.value.Capacity(), c.closedUp ? c.capacity : kept) << c.value << " in " << c.capacity;
    }
}
}
