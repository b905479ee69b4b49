// GLSL statements: scopes, conditions, loops with the WebGL 1 loop form,
// switch, jumps, returns and discard.

#include "GlslCompileSupport.h"

namespace glsl_statement_tests
{
using namespace glsltest;

// Compiles short GLSL sources and checks either the error reported or the syntax tree that was
// built. Rules that one line of GLSL can show sit in tables, which pair a stage and a source with
// the expected message and go to RunCases. Sources that must be generated, and the check of the
// tree itself, go through CompileText instead. Each test builds its own input, so no state passes
// from one to the next. The messages are spelled out here in full, so rewording one in the
// compiler means changing its rows too.
TEST(GlslStatements, WebGL1ForLoops)
{
    // The WebGL 1 rows check the form of the loop, not its meaning. "i = i + 1" and "10 > i" are
    // refused although they mean the same as "++i" and "i < 10". The float loop from 0.0 in steps
    // of -0.25 is accepted although it moves away from 1.0. A constant may be an expression: with
    // n = 4 the loop runs from 4 up to, but not including, 8. Passing the index to an out or inout
    // parameter counts as changing it.
    const Case cases[] = {
        {V1, "void main() { for (int i = 0; i < 10; ++i) {} }\n", ""},
        {V1, "void main() { for (int i = 0; i < 10; i++) {} }\n", ""},
        {V1, "void main() { for (int i = 10; i >= 0; i--) {} }\n", ""},
        {V1, "void main() { for (int i = 0; i < 10; i += 2) {} }\n", ""},
        {V1, "void main() { for (float f = 0.0; f != 1.0; f -= 0.25) {} }\n", ""},
        {V1, "const int n = 4;\nvoid main() { for (int i = n; i < n * 2; ++i) {} }\n", ""},
        {V1, "void main() { for (int i = 0; i < 10; i = i + 1) {} }\n", "the loop index must be moved by a constant expression"},
        {V1, "uniform int s;\nvoid main() { for (int i = 0; i < 10; i += s) {} }\n", "the loop index must be moved by a constant expression"},
        {V1, "void main() { for (int i = 0; i < 10;) {} }\n", "the loop index must be moved by a constant expression"},
        {V1, "void main() { for (int i = 0; 10 > i; ++i) {} }\n", "the loop condition must compare the loop index with a constant expression"},
        {V1, "uniform int n;\nvoid main() { for (int i = 0; i < n; ++i) {} }\n",
            "the loop condition must compare the loop index with a constant expression"},
        {V1, "void main() { for (int i = 0; ; ++i) {} }\n", "the loop condition must compare the loop index with a constant expression"},
        {V1, "void main() { int i; for (i = 0; i < 10; ++i) {} }\n", "the loop index must be declared in the for statement"},
        {V1, "void main() { for (int i = 0, j = 0; i < 10; ++i) {} }\n", "the loop index must be declared in the for statement"},
        {V1, "void main() { for (bool b = true; b == false; b = false) {} }\n", "the loop index must be an int or a float"},
        {V1, "uniform int n;\nvoid main() { for (int i = n; i < 10; ++i) {} }\n",
            "the loop index must be initialized with a constant expression"},
        {V1, "void main() { for (int i = 0; i < 10; ++i) { i = 2; } }\n", "the loop index cannot be changed in the loop's body"},
        {V1, "void main() { for (int i = 0; i < 10; ++i) { i++; } }\n", "the loop index cannot be changed in the loop's body"},
        {V1, "void f(out int x) { x = 1; }\nvoid main() { for (int i = 0; i < 10; ++i) { f(i); } }\n",
            "the loop index cannot be changed in the loop's body"},
        {V1, "void f(inout int x) {}\nvoid main() { for (int i = 0; i < 10; ++i) f(i); }\n",
            "the loop index cannot be changed in the loop's body"},
        {V1, "void main() { for (int i = 0; i < 10; ++i) {} int i = 3; i = 4; }\n", ""},
        {V1, "void main() { while (true) {} }\n", "while loops are not allowed in WebGL 1.0's shaders"},
        {V1, "void main() { do {} while (true); }\n", "do-while loops are not allowed in WebGL 1.0's shaders"},
        {V2, GLSL_V3 "void main() { for (int i = 0; i < 10; i = i + 1) { i = 2; } }\n", ""},
        {V2, GLSL_V3 "void main() { int i; for (i = 0; 10 > i;) {} }\n", ""},
        {V2, GLSL_V3 "void main() { while (true) { break; } do { continue; } while (false); }\n", ""},
        {V2, GLSL_V3 "void main() { float x = 1.0; while (bool b = x > 0.0) { x -= 1.0; } }\n", ""},
        {V2, GLSL_V3 "void main() { while (int n = 1) {} }\n", "a condition must be a boolean expression"},
        {V2, GLSL_V3 "void main() { for (;;) { break; } }\n", ""},
    };
    // The ban on changing the index ends with its loop, so a later "int i" in the same function
    // can be assigned. The WebGL 2 rows accept the loop forms refused above, yet a condition that
    // declares a variable must still be a bool, which is why "while (int n = 1)" fails.
    RunCases(cases);
}

TEST(GlslStatements, ConditionsScopesAndJumps)
{
    // A branch or loop body without braces still has a scope of its own: both arms of an if may
    // declare x, and neither x is visible after it. A name becomes visible only after its own
    // initializer, so "float x = x" fails while "float x = 1.0, y = x" compiles. Returning the int
    // 1 from a float function is refused because GLSL ES has no implicit conversions.
    const Case cases[] = {
        {V1, "void main() { if (1) {} }\n", "a condition must be a boolean expression"},
        {V1, "void main() { bvec2 b; if (b) {} }\n", "a condition must be a boolean expression"},
        {V1, "void main() { if (true) float x = 1.0; else float x = 2.0; }\n", ""},
        {V1, "void main() { if (true) float x = 1.0; x = 2.0; }\n", "'x' is not declared"},
        {V1, "void main() { { float y; } y = 1.0; }\n", "'y' is not declared"},
        {V1, "float g;\nvoid main() { float g; { float g; } }\n", ""},
        {V2, GLSL_V3 "void main() { do float x = 1.0; while (false); }\n", ""},
        {V1, "void main() { break; }\n", "break outside a loop or switch"},
        {V1, "void main() { continue; }\n", "continue outside a loop"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 1: break; } }\n", ""},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 1: continue; } }\n", "continue outside a loop"},
        {V1, "void main() { discard; }\n", "discard can only be used in the fragment shader"},
        {F1, "void main() { if (true) { discard; } }\n", ""},
        {F1, "float f() { discard; return 1.0; }\nvoid main() { f(); }\n", "no precision specified for float"},
        {F1, GLSL_FP "float f() { discard; return 1.0; }\nvoid main() { f(); }\n", ""},
        {V1, "float f() { return; }\n" GLSL_MAIN, "a function that returns a value must return one"},
        {V1, "float f() { return 1; }\n" GLSL_MAIN, "cannot return a int from a function that returns a float"},
        {V1, "void f() { return 1.0; }\n" GLSL_MAIN, "a void function cannot return a value"},
        {V1, "vec2 f() { return vec2(1.0); }\nvoid g() { return; }\n" GLSL_MAIN, ""},
        {V1, "void main() { const float; }\n", "a declaration must declare something"},
        {V1, "void main() { float; }\n", ""},
        {V1, "void main() { ; ; {} }\n", ""},
        {V1, "void main() { float x = 1.0, y = x; }\n", ""},
        {V1, "void main() { float x = x; }\n", "'x' is not declared"},
    };
    // The two rows for a float function with discard differ only in GLSL_FP. Fragment shaders have
    // no default precision for float, so without that text the precision error is reported and the
    // discard is not what is being tested.
    RunCases(cases);
}

TEST(GlslStatements, Switch)
{
    // Labels belong to the switch directly around them. A case inside an if or a plain block is
    // refused, while a nested switch may use case 1 again. The label must have exactly the type of
    // the switch value, so 1u does not fit an int, and it must be constant, so the variable y is
    // refused even though it was set to 2. An empty switch is valid, but a trailing label with
    // nothing after it is not.
    const Case cases[] = {
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 0: case 1: x = 2; break; default: x = 3; } }\n", ""},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) {} }\n", ""},
        {V2, GLSL_V3 "void main() { uint x = 1u; switch (x) { case 1u: break; } }\n", ""},
        {V2, GLSL_V3 "void main() { float x = 1.0; switch (x) { case 1: break; } }\n", "a switch takes an integer"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { x = 2; case 1: break; } }\n", "statements before the first case of a switch"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 1: x = 2; default: } }\n",
            "a case at the end of a switch with no statement after it"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 1: if (true) { case 2: x = 1; } } }\n",
            "a case or default not among the statements of its switch"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 1: { case 2: x = 1; } } }\n",
            "a case or default not among the statements of its switch"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 1: switch (x) { case 1: break; } } }\n", ""},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 1: break; case 1: break; } }\n", "a case given twice"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { case 1u: break; } }\n", "a case takes a constant of the switch's type"},
        {V2, GLSL_V3 "void main() { int x = 1; int y = 2; switch (x) { case y: break; } }\n", "a case takes a constant of the switch's type"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) { default: break; default: break; } }\n", "default given twice"},
        {V2, GLSL_V3 "void main() { case 1: ; }\n", "case outside a switch"},
        {V2, GLSL_V3 "void main() { default: ; }\n", "default outside a switch"},
        {V2, GLSL_V3 "void main() { int x = 1; switch (x) x = 1; }\n", "syntax error: 'x' where '{' was expected"},
        {V1, "void main() { int x = 1; switch (x) { case 1: break; } }\n", "syntax error: 'switch' is a reserved word"},
    };
    RunCases(cases);
}

TEST(GlslStatements, NestingLimit)
{
    // 128 open levels are accepted: the body of main is one statement, each block one more.
    auto nested = [](int blocks) {
        // Opens the given number of blocks inside main and closes them all again, so the text
        // stays well formed and depth is the only thing that can be wrong with it.
        std::string source = "void main() { ";
        for (int i = 0; i < blocks; ++i)
            source += "{ ";
        for (int i = 0; i < blocks; ++i)
            source += "} ";
        return source + "}\n";
    };
    // 128 and 129 blocks sit on the two sides of the limit, so a check that is off by one in
    // either direction fails here.
    EXPECT_EQ(CompileText(V1, nested(128)).Error(), "");
    EXPECT_EQ(CompileText(V1, nested(129)).Error(), "the shader is nested too deeply");
    // A hostile depth ends in the same error, never in a stack overflow.
    EXPECT_EQ(CompileText(V1, nested(200000)).Error(), "the shader is nested too deeply");
    // Nested if statements have no braces to count, so this shows that the limit covers statements
    // that contain statements and not just blocks.
    std::string ifs = "void main() { ";
    for (int i = 0; i < 100000; ++i)
        ifs += "if (true) ";
    EXPECT_EQ(CompileText(V1, ifs + "; }\n").Error(), "the shader is nested too deeply");
}

TEST(GlslStatements, Records)
{
    // Uses a while loop that declares its condition, because that form fills both the declaration
    // and the expression fields of the loop's record.
    const Result result = CompileText(V2, GLSL_V3 "void main() { float x = 1.0; while (bool b = x > 0.0) { x -= 1.0; } }\n");
    // The tree is read through pointers from here on, so a failed compilation has to stop the test
    // and show its log.
    ASSERT_NE(result.shader, nullptr) << result.log;
    const Statement* body = result.shader->main->body;
    ASSERT_EQ(body->statements.Count(), 2u);
    // A new block record starts with newScope set to 1. The parser has to clear it for the body of
    // a function, and for the loop body checked at the end.
    EXPECT_EQ(body->newScope, 0);
    // Index 0 is the declaration of x, so the loop is the second statement.
    const Statement* loop = body->statements[1];
    ASSERT_EQ(loop->kind, StatementKind::While);
    ASSERT_NE(loop->conditionDeclaration, nullptr);
    ASSERT_EQ(loop->conditionDeclaration->declarators.Count(), 1u);
    EXPECT_EQ(loop->condition->kind, ExpressionKind::VariableRef);
    // The condition must refer to the very record that the declaration made, not to another
    // variable of the same name, so the pointers are compared.
    EXPECT_EQ(loop->condition->variable, loop->conditionDeclaration->declarators[0].variable);
    EXPECT_EQ(loop->body->newScope, 0);
}

TEST(GlslStatements, ArrayDeclarationsOfWebGL2)
{
    // A declaration and a constructor call both begin with a type and a bracket. These rows hold
    // both kinds, with a size that is a number or a sum.
    const Case cases[] = {
        {V2, GLSL_V3 "void main() { float[2] a; a[0] = 1.0; float[3] b = float[3](1.0, 2.0, 3.0), c = b; }\n", ""},
        {V2, GLSL_V3 "void main() { float[2](1.0, 2.0)[0]; }\n", ""},
        {V2, GLSL_V3 "void main() { float[1 + 1] a; }\n", ""},
    };
    RunCases(cases);
    // The look-ahead that tells an array declaration from a constructor reads at most 63 tokens.
    std::string size;
    // Forty times "1 + " and a final 1 make 81 tokens between the brackets, more than the
    // look-ahead reads. The source is then parsed as an expression, hence the error about a type
    // in place of a value.
    for (int i = 0; i < 40; ++i)
        size += "1 + ";
    EXPECT_EQ(CompileText(V2, GLSL_V3 "void main() { float[" + size + "1] a; }\n").Error(), "syntax error: a type where a value was expected");
}
}
