// GLSL preprocessor macros and the expressions of #if, #elif and #line.

#include "browser/webgl/glsl/Preprocessor.h"

#include <gtest/gtest.h>

#include <string>

namespace glsl_macro_tests
{
using namespace browser::webgl::glsl;

namespace
{
    // Runs small shader sources through the preprocessor and compares the tokens that come out, or
    // the error and its line, with what the GLSL macro rules call for. Expand does each run on its
    // own options, output and preprocessor, so no macro survives from one source to the next. The
    // result lands in an Outcome, where either the error fields or the token fields are filled.
    // Plain source tables go through RunCases, while tables of #if expressions are first wrapped
    // by Condition so that the value shows up as the token yes or no. Longer sources are built in
    // loops to reach the limits on depth and token count.
    struct Outcome
    {
        bool ok = false;
        // Set from a caught error and left at 0 on success; the lines of tokens are in lines.
        int32_t line = 0;
        std::string error;
        // Token texts joined by one blank, whatever the spacing of the source: "(x)" reads "( x
        // )".
        std::string text;
        // One entry per token in text, in the same order.
        std::vector<int32_t> lines;
    };

    // Defaults to a vertex shader without extensions. A CompileError is turned into a failed
    // Outcome here, so tests compare it as data; an exception of another type goes through to the
    // test framework.
    Outcome Expand(const std::string& source, bool fragment = false, std::initializer_list<const char*> extensions = {})
    {
        CompileOptions options;
        options.fragment = fragment ? 1 : 0;
        // Each source runs as in a WebGL 2 context, yet one without a #version line still reads
        // __VERSION__ as 100.
        options.webgl2 = 1;
        for (const char* extension : extensions)
            options.extensions.PushBack(core::String(extension));
        PreprocessorOutput output;
        Preprocessor preprocessor(options, output);
        Outcome outcome;
        try
        {
            // The view is built from two pointers into source, which has to stay alive until Run
            // returns.
            preprocessor.Run(core::StringView(source.data(), source.data() + source.size()));
        }
        catch (const CompileError& error)
        {
            outcome.line = error.line;
            outcome.error = std::string(error.message.Data(), error.message.Length());
            // Returns before the output is read, so tokens produced ahead of the error are dropped
            // and text stays empty.
            return outcome;
        }
        outcome.ok = true;
        for (const Token& token : output.tokens)
        {
            // The End token only marks the end of the list and must not add an entry to text or
            // lines.
            if (token.kind == TokenKind::End)
                break;
            if (!outcome.text.empty())
                outcome.text += ' ';
            outcome.text.append(token.text.Data(), token.text.Length());
            outcome.lines.push_back(token.line);
        }
        return outcome;
    }

    // A row either has tokens, and then error and line are not read, or has null tokens, and then
    // error must be a real string because it is compared with a std::string.
    struct Case
    {
        const char* source;
        const char* tokens; // null when an error is expected
        const char* error;
        int32_t line;
    };

    // Uses EXPECT checks, so a failing row does not stop the ones after it, and prints the source
    // to tell which row it was.
    void RunCases(const Case* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const Case& c = cases[i];
            const Outcome outcome = Expand(c.source);
            if (c.tokens != nullptr)
            {
                EXPECT_TRUE(outcome.ok) << c.source << "\n-> " << outcome.error;
                EXPECT_EQ(outcome.text, c.tokens) << c.source;
            }
            else
            {
                EXPECT_FALSE(outcome.ok) << c.source << "\n-> " << outcome.text;
                EXPECT_EQ(outcome.error, c.error) << c.source;
                EXPECT_EQ(outcome.line, c.line) << c.source;
            }
        }
    }

    // "#if <expression>" choosing between the tokens yes and no.
    std::string Condition(const std::string& expression) { return "#if " + expression + "\nyes\n#else\nno\n#endif"; }
}

TEST(GlslMacros, Expansion)
{
    const Case cases[] = {
        {"#define A\nx A y", "x y", nullptr, 0},
        {"#define A 1 + 2\nA * A", "1 + 2 * 1 + 2", nullptr, 0},
        {"#define A A\nA", "A", nullptr, 0},
        {"#define A B\n#define B A\nA B", "A B", nullptr, 0},
        {"#define F(x) F(x)\nF(1)", "F ( 1 )", nullptr, 0},
        {"#define F(x) (x)\nF\n(1)", "( 1 )", nullptr, 0},
        {"#define F(x) (x)\nF\n#define G\n(1)", "F ( 1 )", nullptr, 0},
        {"#define F(x) (x)\nF + 1", "F + 1", nullptr, 0},
        {"#define F() 7\nF()", "7", nullptr, 0},
        {"#define F() 7\nF(1)", nullptr, "the macro F takes 0 arguments, and is given 1", 2},
        {"#define F(a) [a]\nF()", "[ ]", nullptr, 0},
        {"#define F(a, b) a-b\nF((1, 2), 3)", "( 1 , 2 ) - 3", nullptr, 0},
        {"#define F(a, b) a-b\nF(1)", nullptr, "the macro F takes 2 arguments, and is given 1", 2},
        {"#define F(a) a\nF(1, 2)", nullptr, "the macro F takes 1 arguments, and is given 2", 2},
        {"#define F(a) a\nF(1", nullptr, "unexpected end of file in a call of the macro F", 2},
        {"#define F(a) a\nF(@)", nullptr, "invalid character '@'", 2},
        {"#define F(a) a\nF(\n\n@)", nullptr, "invalid character '@'", 2},
        // A "#" line inside the arguments is no directive.
        {"#define F(a) a\nF(\n#x\n)", nullptr, "unexpected '#'", 4},
        {"#define F(a) a\nF(1\n#define G 2\n) G", nullptr, "unexpected '#'", 4},
        // Arguments are expanded first; the result is rescanned.
        {"#define ONE 1\n#define F(a) a + a\nF(ONE)", "1 + 1", nullptr, 0},
        {"#define G(x) x\n#define F G\nF(3)", "3", nullptr, 0},
        {"#define F(x) x\n#define A F\n#define B A(5)\nB", "5", nullptr, 0},
        // An argument that names the macro being expanded stays unexpandable.
        {"#define F(x) x\nF(F)(2)", "F ( 2 )", nullptr, 0},
        {"#define P (\n#define F(x) x\nF P 4)", "F ( 4 )", nullptr, 0},
        {"__VERSION__", "100", nullptr, 0},
        {"#version 300 es\n__VERSION__", "300", nullptr, 0},
        {"#line 100\n\n\n\n__LINE__", "103", nullptr, 0},
    };
    // The count has to be taken here, where cases is still an array; inside RunCases it is a
    // pointer.
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(GlslMacros, LinesOfReplacements)
{
    // Object-like replacements carry the line of the name; a call spread over lines, the line of its ")".
    const Outcome object = Expand("#define A a b\n\nA");
    // Stops the test on failure, since lines would be empty and the next comparison would only
    // repeat the problem.
    ASSERT_TRUE(object.ok);
    EXPECT_EQ(object.lines, (std::vector<int32_t>{3, 3}));
    const Outcome call = Expand("#define F(x) x z\nF(\ny\n\n) w");
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.text, "y z w");
    EXPECT_EQ(call.lines, (std::vector<int32_t>{5, 5, 5}));
}

TEST(GlslMacros, Definitions)
{
    // Names starting with GL_ are refused by prefix, so GL_NOTHING cannot be undefined although
    // nothing defines it, while plain GL is free. Two leading underscores are allowed unless the
    // name is predefined. Redefinitions are compared by kind, parameter names, body tokens and
    // whether blanks stand between them, so renaming x to y is already a difference. Bodies are
    // stored unexpanded: Y still gives X after X is undefined.
    const Case cases[] = {
        {"#define", nullptr, "#define takes the name of the macro", 1},
        {"#define 1", nullptr, "#define takes the name of the macro", 1},
        {"#define GL_X 1", nullptr, "the macro name GL_X is reserved", 1},
        {"#define GL_ES 1", nullptr, "the macro name GL_ES is reserved", 1},
        {"#define defined 1", nullptr, "the macro name defined is reserved", 1},
        {"#define GL 1\nGL", "1", nullptr, 0},
        {"#define __X 2\n#define a__b 3\n__X a__b", "2 3", nullptr, 0},
        {"#define __LINE__ 1", nullptr, "the predefined macro __LINE__ cannot be redefined", 1},
        {"#define F(a", nullptr, "unterminated macro parameter list", 1},
        {"#define F(", nullptr, "unterminated macro parameter list", 1},
        {"#define F(,a) a", nullptr, "invalid macro parameter list", 1},
        {"#define F(a,) a", nullptr, "invalid macro parameter list", 1},
        {"#define F(a,,b) a", nullptr, "invalid macro parameter list", 1},
        {"#define F(a b) a", nullptr, "invalid macro parameter list", 1},
        {"#define F(1) a", nullptr, "invalid macro parameter list", 1},
        {"#define F(a, a) a", nullptr, "the macro parameter a is named twice", 1},
        {"#define F a ## b", nullptr, "token pasting is not in the language", 1},
        // A blank before "(" makes an object-like macro.
        {"#define F (x) x\nF", "( x ) x", nullptr, 0},
        // Redefinitions: identical is silent, more blanks where there was one too, a new blank is not.
        {"#define A 1 + 2\n#define A 1 + 2\nA", "1 + 2", nullptr, 0},
        {"#define A 1 + 2\n#define A 1   +\t2\nA", "1 + 2", nullptr, 0},
        {"#define A 1 +2\n#define A 1 + 2", nullptr, "the macro A is defined again otherwise", 2},
        {"#define A 1\n#define A 2", nullptr, "the macro A is defined again otherwise", 2},
        {"#define A(x) x\n#define A(y) y", nullptr, "the macro A is defined again otherwise", 2},
        {"#define A(x) x\n#define A x", nullptr, "the macro A is defined again otherwise", 2},
        // A block comment spanning a line break does not end the directive.
        {"#define A /* x\n y */ 5\nA", "5", nullptr, 0},
        {"#define A 1\n#undef A\nA", "A", nullptr, 0},
        {"#undef NOT_DEFINED\nx", "x", nullptr, 0},
        {"#undef", nullptr, "#undef takes one identifier", 1},
        {"#undef A B", nullptr, "#undef takes one identifier", 1},
        {"#undef GL_ES", nullptr, "the predefined macro GL_ES cannot be undefined", 1},
        {"#undef GL_NOTHING", nullptr, "the predefined macro GL_NOTHING cannot be undefined", 1},
        {"#undef __FILE__", nullptr, "the predefined macro __FILE__ cannot be undefined", 1},
        {"#define X 1\n#define Y X\n#undef X\nY", "X", nullptr, 0},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

// An undefined name passes through as an ordinary identifier, so the text itself tells which
// macros exist: "1" for a defined one, the name for the rest.
TEST(GlslMacros, PredefinedMacros)
{
    EXPECT_EQ(Expand("GL_ES GL_FRAGMENT_PRECISION_HIGH").text, "1 GL_FRAGMENT_PRECISION_HIGH");
    EXPECT_EQ(Expand("GL_ES GL_FRAGMENT_PRECISION_HIGH", true).text, "1 1");
    // An extension macro follows the context, whatever #extension says.
    EXPECT_EQ(Expand("#extension GL_EXT_frag_depth : disable\nGL_EXT_frag_depth GL_EXT_draw_buffers", false, {"GL_EXT_frag_depth"}).text,
        "1 GL_EXT_draw_buffers");
    EXPECT_EQ(Expand("#extension GL_EXT_draw_buffers : enable\n#ifdef GL_EXT_draw_buffers\nyes\n#endif").text, "");
}

TEST(GlslMacros, ExpansionDepth)
{
    // Builds n calls around a single 1, all on the last line of the prefix or just after it: n = 2
    // gives F(F(1)). A prefix ending in "#if " turns the same calls into a condition.
    auto nestedCalls = [](int n, const std::string& prefix) {
        std::string source = prefix;
        for (int i = 0; i < n; ++i)
            source += "F(";
        source += "1";
        for (int i = 0; i < n; ++i)
            source += ")";
        return source;
    };
    // 64 calls nested in each other's arguments expand; the 65th does not.
    EXPECT_EQ(Expand(nestedCalls(64, "#define F(x) x\n")).text, "1");
    const Outcome deep = Expand(nestedCalls(65, "#define F(x) x\n"));
    EXPECT_EQ(deep.error, "macros expanded too deep");
    EXPECT_EQ(deep.line, 2);
    // An empty list expanded too deep has no token of its own: line 0 plus the #line offset.
    std::string empty = "#define F(x) x\n#line 10\n";
    for (int i = 0; i < 65; ++i)
        empty += "F(";
    empty += std::string(65, ')');
    const Outcome emptyDeep = Expand(empty);
    EXPECT_EQ(emptyDeep.error, "macros expanded too deep");
    EXPECT_EQ(emptyDeep.line, 7); // #line 10 on line 2: an offset of 7
    // In #if the expression takes one level itself.
    EXPECT_EQ(Expand(nestedCalls(63, "#define F(x) x\n#if ") + "\nyes\n#endif").text, "yes");
    EXPECT_EQ(Expand(nestedCalls(64, "#define F(x) x\n#if ") + "\nyes\n#endif").error, "macros expanded too deep");
}

TEST(GlslMacros, HostileExpansion)
{
    // Each macro doubles the one before: 2^40 tokens are refused, not produced.
    std::string doubling = "#define M0 x\n";
    // M1 gives two x, M2 four, and so on. The definitions alone are cheap, because nothing is
    // expanded until M40 is used.
    for (int i = 1; i <= 40; ++i)
        doubling += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    doubling += "M40";
    const Outcome doubled = Expand(doubling);
    EXPECT_EQ(doubled.error, "macros expand to too many tokens");
    EXPECT_EQ(doubled.line, 42);

    // The same through arguments, which are expanded completely before substitution.
    std::string arguments = "#define D(x) x x x x\n";
    // Each D makes four copies of its expanded argument, so 20 levels would give 4^20 = 2^40
    // tokens. The nesting stays well under the limit of 64, which leaves the token limit to stop
    // it.
    for (int i = 0; i < 20; ++i)
        arguments += "D(";
    arguments += "y";
    for (int i = 0; i < 20; ++i)
        arguments += ")";
    EXPECT_EQ(Expand(arguments).error, "macros expand to too many tokens");

    // A long chain of macros, each naming the next, and a self-referencing one read many times, are linear.
    std::string chain;
    // Each body names a macro defined only on the next line, which works because names are looked
    // up at the time of use. The 20000 steps are not nested arguments and must not run into the
    // depth limit of 64. C20000 has no definition and ends the chain.
    for (int i = 0; i < 20000; ++i)
        chain += "#define C" + std::to_string(i) + " C" + std::to_string(i + 1) + "\n";
    chain += "C0";
    EXPECT_EQ(Expand(chain).text, "C20000");
    std::string self = "#define S S\n";
    for (int i = 0; i < 100000; ++i)
        self += "S ";
    const Outcome selfOutcome = Expand(self);
    ASSERT_TRUE(selfOutcome.ok);
    // 100000 one-letter tokens with 99999 blanks between them.
    EXPECT_EQ(selfOutcome.text.size(), 100000u * 2 - 1);
}

TEST(GlslMacros, ConditionValues)
{
    struct Row
    {
        const char* expression;
        bool holds;
    };
    // Values are 32-bit and signed, and they wrap: 4294967295 reads as -1, and 2147483648 already
    // is the lowest value, whose negation is itself. Dividing that value by -1 needs its own
    // handling, as the plain C++ division overflows. Shift counts are not masked to five bits: 1
    // << 32 is 0, not 1, and a count of -1 shifts everything out as well. Division truncates
    // toward zero, so -7 / 2 is -3. The side skipped by && or || is still parsed but raises no
    // error for a zero divisor or an unknown name.
    const Row rows[] = {
        {"1", true},
        {"0", false},
        {"4294967295 == -1", true},
        {"0xFFFFFFFF == -1", true},
        {"10u == 10 && 0x10U == 16 && 017 == 15 && 0 == 0u", true},
        {"-2147483648 / -1 == -2147483648", true},
        {"-2147483648 % -1 == 0", true},
        {"-7 / 2 == -3 && -7 % 2 == -1 && 7 % -2 == 1", true},
        {"1 << 32 == 0", true},
        {"-1 >> 40 == -1", true},
        {"1 << -1 == 0", true},
        {"8 >> -1 == 0", true},
        {"-8 >> 1 == -4", true},
        {"2147483647 + 1 == -2147483648", true},
        {"-(-2147483648) == -2147483648", true},
        {"~0 == -1 && !5 == 0 && !0 == 1 && +3 == 3", true},
        {"1 + 2 * 3 == 7 && (1 + 2) * 3 == 9", true},
        {"10 - 4 - 3 == 3", true},
        {"1 | 2 ^ 3 & 4 == 3", true},
        {"1 < 2 == 1", true},
        {"-1 < 0 && 5 >= 5 && 4 <= 3 == 0 && 2 > 1 && 1 != 2", true},
        {"0 && undefinedName", false},
        {"1 || undefinedName", true},
        {"0 && 1 / 0", false},
        {"1 || 1 % 0", true},
        {"0 && (1 / 0 + undefinedName)", false},
        {"defined GL_ES && defined(GL_ES) && defined ( GL_ES ) && !defined NOPE", true},
    };
    for (const Row& row : rows)
    {
        const Outcome outcome = Expand(Condition(row.expression));
        EXPECT_TRUE(outcome.ok) << row.expression << " -> " << outcome.error;
        // A failed run has empty text, which matches neither yes nor no.
        EXPECT_EQ(outcome.text, row.holds ? "yes" : "no") << row.expression;
    }
}

TEST(GlslMacros, ConditionErrors)
{
    struct Row
    {
        const char* expression;
        const char* error;
    };
    // The unknown name after "1 &&" is an error because that side is evaluated, unlike after "0
    // &&". 4294967296 is the first value that no longer fits 32 bits, and 08 is octal with a digit
    // that octal lacks. Tokens left over after a complete expression, as in "1 2", make it invalid
    // rather than being ignored.
    const Row rows[] = {
        {"undefinedName", "undefined identifier undefinedName in a conditional directive"},
        {"true", "undefined identifier true in a conditional directive"},
        {"1 && undefinedName", "undefined identifier undefinedName in a conditional directive"},
        {"4294967296", "invalid integer 4294967296 in a conditional directive"},
        {"08", "invalid integer 08 in a conditional directive"},
        {"1.0", "invalid integer 1.0 in a conditional directive"},
        {"1e3", "invalid integer 1e3 in a conditional directive"},
        {"0x", "invalid integer 0x in a conditional directive"},
        {"0xG", "invalid integer 0xG in a conditional directive"},
        {"1uu", "invalid integer 1uu in a conditional directive"},
        {"1 / 0", "division by zero in a conditional directive"},
        {"1 % (2 - 2)", "division by zero in a conditional directive"},
        {"defined", "invalid use of defined"},
        {"defined 1", "invalid use of defined"},
        {"defined(X", "invalid use of defined"},
        {"1 +", "incomplete expression in a conditional directive"},
        {"(1", "missing ) in a conditional directive"},
        {"(1 2)", "missing ) in a conditional directive"},
        {"1 2", "invalid expression in a conditional directive"},
        {"1 ? 2 : 3", "invalid expression in a conditional directive"},
        {"1, 2", "invalid expression in a conditional directive"},
        {"*1", "invalid expression in a conditional directive"},
        {"1 = 1", "invalid expression in a conditional directive"},
        {"1 ^^ 1", "invalid expression in a conditional directive"},
    };
    for (const Row& row : rows)
    {
        const Outcome outcome = Expand("\n" + Condition(row.expression));
        EXPECT_EQ(outcome.error, row.error) << row.expression;
        EXPECT_EQ(outcome.line, 2) << row.expression;
    }
    // A macro that expands to nothing is no expression; a "defined" made by a macro is no operator.
    EXPECT_EQ(Expand("#define E\n" + Condition("E")).error, "#if takes an expression");
    EXPECT_EQ(Expand("#define D defined\n" + Condition("D GL_ES")).error, "undefined identifier defined in a conditional directive");
    EXPECT_EQ(Expand("#define ONE 1\n#define F(x) (x + ONE)\n" + Condition("F(1) == 2")).text, "yes");
    // The call has to close on the #if line itself; the lines after it are not searched for the
    // ")", and the message is the one for the end of the file.
    EXPECT_EQ(Expand("#define F(x) x\n" + Condition("F(1")).error, "unexpected end of file in a call of the macro F");
}

TEST(GlslMacros, HostileConditions)
{
    // Parentheses and unary operators are bounded instead of recursing without limit.
    for (const char* opener : {"(", "- ", "!", "~", "+ "})
    {
        std::string ok;
        std::string deep;
        for (int i = 0; i < 128; ++i)
            ok += opener;
        for (int i = 0; i < 100000; ++i)
            deep += opener;
        std::string closeOk = std::string(opener) == "(" ? std::string(128, ')') : "";
        // Only parentheses need closing; they are balanced here so that depth is the one thing
        // wrong with the expression.
        std::string closeDeep = std::string(opener) == "(" ? std::string(100000, ')') : "";
        // 128 levels must be accepted. Only success is checked, as the value depends on the
        // operator.
        EXPECT_TRUE(Expand(Condition(ok + "1" + closeOk)).ok) << opener;
        const Outcome outcome = Expand(Condition(deep + "1" + closeDeep));
        EXPECT_EQ(outcome.error, "the expression of a conditional directive is nested too deeply") << opener;
    }
    // A long flat chain of binary operators is a loop, not recursion.
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i)
        chain += " + 1";
    // The leading 1 plus 100000 additions gives 100001, so the sum also shows that no term was
    // lost.
    EXPECT_EQ(Expand(Condition(chain + " == 100001")).text, "yes");
}
}
