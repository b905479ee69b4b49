// The GLSL compile entry: info logs, the whole-shader checks (main, static
// use, varying packing, output and input locations) and the records a
// compiled shader keeps.

#include "GlslCompileSupport.h"

namespace glsl_compile_tests
{
using namespace glsltest;

TEST(GlslCompile, InfoLogs)
{
    // Even a source without any text gets a line number, 1.
    const Result empty = CompileText(V1, "");
    EXPECT_EQ(empty.shader, nullptr);
    EXPECT_EQ(empty.log, "ERROR: 0:1: the shader has no main function\n");

    const Result good = CompileText(V1, GLSL_MAIN);
    ASSERT_NE(good.shader, nullptr);
    EXPECT_EQ(good.log, "");

    // A warning stays in the log of a success, and comes before the error of a failure.
    const Result warned = CompileText(V1, "#extension GL_foo : warn\n" GLSL_MAIN);
    ASSERT_NE(warned.shader, nullptr) << warned.log;
    EXPECT_EQ(warned.log, "WARNING: 0:1: the extension GL_foo is not supported\n");
    const Result both = CompileText(V1, "#extension GL_foo : warn\nvoid main() {\n  float x = 1;\n}\n");
    EXPECT_EQ(both.log, "WARNING: 0:1: the extension GL_foo is not supported\nERROR: 0:3: cannot initialize a float with a int\n");

    // Lines follow #line; the preprocessor's own errors use the same form.
    EXPECT_EQ(CompileText(V1, "#line 40\nvoid main() { x; }\n").log, "ERROR: 0:40: 'x' is not declared\n");
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(CompileText(V1, "#error stop here\n" GLSL_MAIN).log.rfind("ERROR: 0:1: ", 0), 0u);
    // The end of the shader is reported at the End token's line.
    EXPECT_EQ(CompileText(V1, "void f() {}\n\n\n").log, "ERROR: 0:4: the shader has no main function\n");
    // A prototype is not enough; main needs a body.
    EXPECT_EQ(CompileText(V1, "void main();\n").Error(), "the shader has no main function");
    EXPECT_EQ(CompileText(V1, "void main() {}\nfloat x\n").log, "ERROR: 0:3: unexpected end of the shader, expected ';'\n");
}

TEST(GlslCompile, FragmentOutputsOfWebGL1)
{
    // Only writes conflict: the last row reads gl_FragColor and writes gl_FragData, which is
    // allowed. A write counts even in a function main never calls, as f in the first row shows,
    // unlike the varyings in the packing test.
    const Case cases[] = {
        {F1, "void f() { gl_FragColor = vec4(1.0); }\nvoid main() { gl_FragData[0] = vec4(1.0); }\n",
            "a shader cannot write both gl_FragColor and gl_FragData"},
        {F1, "void main() { gl_FragData[0] = vec4(1.0); }\n", ""},
        {F1, GLSL_FP "void main() { vec4 c = gl_FragColor; gl_FragData[0] = c; }\n", ""},
    };
    RunCases(cases);
}

TEST(GlslCompile, VaryingPacking)
{
    // Builds a vertex shader with the given numbers of vec4 and float varyings that main writes,
    // and of vec4 varyings that are only declared. The extra text goes in front of main, so it can
    // declare varyings and functions of its own.
    auto shader = [](int vec4s, int floats, int unused, const char* extra = "") {
        std::string source;
        std::string body;
        for (int i = 0; i < vec4s; ++i)
        {
            source += "varying vec4 v" + std::to_string(i) + ";\n";
            body += " v" + std::to_string(i) + " = vec4(1.0);";
        }
        for (int i = 0; i < floats; ++i)
        {
            source += "varying float f" + std::to_string(i) + ";\n";
            body += " f" + std::to_string(i) + " = 1.0;";
        }
        for (int i = 0; i < unused; ++i)
            source += "varying vec4 u" + std::to_string(i) + ";\n";
        return source + extra + "void main() {" + body + " }\n";
    };
    // Each vec4 fills one row, so 15 is the largest number that fits.
    EXPECT_EQ(CompileText(V1, shader(15, 0, 0)).Error(), "");
    EXPECT_EQ(CompileText(V1, shader(16, 0, 0)).Error(), "the shader's varyings do not fit in 15 varying vectors");
    // Only the two written varyings take up rows; the hundred unused ones are free.
    EXPECT_EQ(CompileText(V1, shader(2, 0, 100)).Error(), "");
    EXPECT_EQ(CompileText(V1, shader(7, 8, 0)).Error(), "");
    // Four floats share a row: 7 + 32 / 4 = 15 rows, exactly full. The 33rd float in the next
    // check would need a sixteenth.
    EXPECT_EQ(CompileText(V1, shader(7, 32, 0)).Error(), "");
    EXPECT_EQ(CompileText(V1, shader(7, 33, 0)).Error(), "the shader's varyings do not fit in 15 varying vectors");
    // A varying written only by a function main never reaches does not count.
    EXPECT_EQ(CompileText(V1, shader(15, 0, 0, "varying vec4 w;\nvoid f() { w = vec4(1.0); }\n")).Error(), "");
    // Every mat2 takes two full rows.
    EXPECT_EQ(CompileText(V1, "varying mat2 m[7];\nvoid main() { m[0] = mat2(1.0); }\n").Error(), "");
    // Eight mat2 varyings need 16 rows, one too many, while the array of seven above needs 14.
    std::string mats;
    for (int i = 0; i < 8; ++i)
        mats += "varying mat2 m" + std::to_string(i) + ";\n";
    mats += "void main() {";
    for (int i = 0; i < 8; ++i)
        mats += " m" + std::to_string(i) + " = mat2(1.0);";
    EXPECT_EQ(CompileText(V1, mats + " }\n").Error(), "the shader's varyings do not fit in 15 varying vectors");
    // A huge array varying does not fit, and is measured without overflow.
    EXPECT_EQ(CompileText(V1, "varying vec4 v[100000000];\nvoid main() { v[0] = vec4(1.0); }\n").Error(),
        "the shader's varyings do not fit in 15 varying vectors");
    // Fragment shaders count the varyings they read.
    std::string fragment = GLSL_FP;
    // Sixteen are declared, more than would fit, but main reads only v0 and v15, so two rows are
    // counted.
    for (int i = 0; i < 16; ++i)
        fragment += "varying vec4 v" + std::to_string(i) + ";\n";
    fragment += "void main() { gl_FragColor = v0 + v15; }\n";
    EXPECT_EQ(CompileText(F1, fragment).Error(), "");
}

TEST(GlslCompile, LocationsOfWebGL2)
{
    // CompileText allows 8 draw buffers for WebGL 2, so outputs have locations 0 to 7. An array
    // takes one location per element: a[2] fits at 6 but not at 7, and at 0 it collides with an
    // output at 1. Vertex inputs have locations 0 to 15, and a matrix takes one per column: a mat2
    // fits at 14 but not at 15, and a mat3 at 0 covers 0 to 2 and so overlaps an input at 1.
    // Inputs without a location may stand beside one that has it.
    const Case cases[] = {
        {F2, GLSL_V3 "out highp vec4 o;\n" GLSL_MAIN, ""},
        {F2, GLSL_V3 "out highp vec4 a;\nout highp vec4 b;\n" GLSL_MAIN, "every output of a fragment shader with more than one needs a location"},
        {F2, GLSL_V3 "layout(location = 0) out highp vec4 a;\nlayout(location = 1) out highp vec4 b;\n" GLSL_MAIN, ""},
        {F2, GLSL_V3 "layout(location = 0) out highp vec4 a[2];\nlayout(location = 1) out highp vec4 b;\n" GLSL_MAIN,
            "fragment shader output locations overlap or are out of range"},
        {F2, GLSL_V3 "layout(location = 7) out highp vec4 a;\nlayout(location = 8) out highp vec4 b;\n" GLSL_MAIN,
            "fragment shader output locations overlap or are out of range"},
        {F2, GLSL_V3 "layout(location = 7) out highp vec4 a[2];\n" GLSL_MAIN, "fragment shader output location out of range"},
        {F2, GLSL_V3 "layout(location = 6) out highp vec4 a[2];\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "layout(location = 15) in mat2 m;\n" GLSL_MAIN, "vertex input location out of range"},
        {V2, GLSL_V3 "layout(location = 14) in mat2 m;\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "layout(location = 16) in vec4 a;\n" GLSL_MAIN, "vertex input location out of range"},
        {V2, GLSL_V3 "layout(location = 1) in vec4 a;\nlayout(location = 0) in mat3 b;\n" GLSL_MAIN, "vertex input locations overlap"},
        {V2, GLSL_V3 "layout(location = 1) in vec4 a;\nin vec4 b;\nin vec4 c;\n" GLSL_MAIN, ""},
    };
    RunCases(cases);
    // A single output may leave out its location, and the compiled record then says 0.
    const Result single = CompileText(F2, GLSL_V3 "out highp vec4 o;\n" GLSL_MAIN);
    ASSERT_NE(single.shader, nullptr);
    for (const auto& variable : single.shader->variables)
        if (variable->name.View() == "o")
        {
            EXPECT_EQ(variable->location, 0);
        }
}

TEST(GlslCompile, StaticUseAndRecords)
{
    // The uniform a is touched only in unused(), which main never reaches, while b is read in
    // helper(), which main calls. The two therefore tell use anywhere in the source from use that
    // main can reach.
    const Result result = CompileText(V1, "uniform float a;\nuniform float b;\nattribute vec4 p;\n"
                                          "float helper() { return b; }\nvoid unused() { gl_PointSize = a; }\n"
                                          "void main() { gl_Position = p * helper(); }\n");
    ASSERT_NE(result.shader, nullptr) << result.log;
    const Shader& shader = *result.shader;
    EXPECT_EQ(shader.version, 100u);
    EXPECT_EQ(shader.fragment, 0);
    // Looks a variable up by name among the built-ins and the shader's own, and gives null when
    // there is none.
    auto find = [&](const char* name) -> const Variable* {
        for (const auto& variable : shader.variables)
            if (variable->name.View() == core::StringView(name))
                return variable.Get();
        return nullptr;
    };
    // Its one use is in a function that is not reachable, so it does not count.
    EXPECT_EQ(find("a")->used, 0);
    EXPECT_EQ(find("b")->used, 1);
    EXPECT_EQ(find("p")->used, 1);
    // The built-ins come first: gl_Position takes id 1 in a vertex shader.
    EXPECT_EQ(find("gl_Position")->id, 1);
    // gl_PointSize is written only in unused(), so it stays out of the list and gl_Position is the
    // single entry.
    ASSERT_EQ(shader.usedBuiltins.Count(), 1u);
    EXPECT_EQ(shader.usedBuiltins[0]->builtin, BuiltinVariable::Position);
    // Ids are positive and rise strictly along the list; this also makes them unique. Gaps would
    // be accepted.
    int32_t lastId = 0;
    for (const auto& variable : shader.variables)
    {
        EXPECT_GT(variable->id, lastId);
        lastId = variable->id;
    }
    // main itself is marked reachable, just like helper.
    for (const auto& function : shader.functions)
        EXPECT_EQ(function->reachable, function->name.View() != "unused" ? 1 : 0);

    const Result fragment = CompileText(F1, GLSL_FP "void main() { gl_FragColor = gl_FragCoord; }\n");
    ASSERT_NE(fragment.shader, nullptr);
    for (const auto& variable : fragment.shader->variables)
        if (variable->name.View() == "gl_FragCoord")
        {
            EXPECT_EQ(variable->id, 1);
        }
    EXPECT_EQ(fragment.shader->writesFragColor, 1);
    // gl_FragColor comes first although gl_FragCoord has id 1, so this list does not follow the
    // order of ids.
    ASSERT_EQ(fragment.shader->usedBuiltins.Count(), 2u);
    EXPECT_EQ(fragment.shader->usedBuiltins[0]->builtin, BuiltinVariable::FragColor);
    EXPECT_EQ(fragment.shader->usedBuiltins[1]->builtin, BuiltinVariable::FragCoord);

    const Result invariant = CompileText(V1, "#pragma STDGL invariant(all)\nvarying vec4 v;\n" GLSL_MAIN);
    ASSERT_NE(invariant.shader, nullptr) << invariant.log;
    EXPECT_EQ(invariant.shader->invariantAll, 1);
    for (const auto& variable : invariant.shader->variables)
        if (variable->name.View() == "v" || variable->name.View() == "gl_Position")
        {
            EXPECT_EQ(variable->invariant, variable->name.View() == "v" ? 1 : 0);
        }
}

TEST(GlslCompile, HostileInputEndsInErrors)
{
    // Deep mixtures of every recursive construct stop at the nesting limit.
    std::string source = "uniform vec4 u[2];\nvoid main() { vec4 v; ";
    for (int i = 0; i < 60; ++i)
        source += "if (true) { ";
    source += "v = ";
    // Each round opens a negation, two constructor calls, an index and their brackets, and none of
    // them is ever closed.
    for (int i = 0; i < 20000; ++i)
        source += "-(vec4(u[int(";
    source += "0.0";
    // The source also breaks off with everything open. The error must be the one about nesting,
    // which shows that parsing stopped at the limit and did not run on to the end of the text.
    EXPECT_EQ(CompileText(V1, source).Error(), "the shader is nested too deeply");
    // Random bytes and truncated declarations are errors, never crashes.
    const char* const fragments[] = {"void main() { struct", "struct S { S s; };", "void main() { float x = 1.0 ? : ;", "uniform", "void",
        "void main() { for (", "float f(float", "void main() { vec4 v = v.", "precision", "invariant", "#version 300 es\nlayout(",
        "#version 300 es\nuniform B {", "void main() { ((((", "void main() { a[", "const int i = 1 ? 2;"};
    // A WebGL 2 context accepts both kinds of source: the two fragments with a version line are
    // read as version 300, the rest as version 100.
    for (const char* text : fragments)
    {
        const Result result = CompileText(V2, text);
        EXPECT_EQ(result.shader, nullptr) << text;
        // A missing shader is not enough; the log must also hold an error line that Error() can
        // find.
        EXPECT_NE(result.Error(), "") << text;
    }
}

TEST(GlslCompile, ManyMembersCasesAndBlocks)
{
    // Large structures, switches and block lists are checked by lookups, not by pairwise comparison.
    std::string structure = "struct S {";
    for (int i = 0; i < 20000; ++i)
        structure += " float m" + std::to_string(i) + ";";
    structure += " };\nvoid main() { S s; float x = 0.0;";
    // The members are read from last to first, so a search from the front would walk almost the
    // whole list at the start. Comparing 20000 members pairwise would take about 200 million
    // steps.
    for (int i = 0; i < 20000; ++i)
        structure += " x += s.m" + std::to_string(19999 - i) + ";";
    EXPECT_EQ(CompileText(V1, structure + " }\n").Error(), "");
    // A structure of 17 members: q, the last one, must be found, and the error must name r, which
    // is not there.
    EXPECT_EQ(CompileText(V1, "struct S { float a; float b; float c; float d; float e; float f; float g; float h; float i; float j;"
                              " float k; float l; float m; float n; float o; float p; float q; };\n"
                              "void main() { S s; s.q = 1.0; s.r = 2.0; }\n")
                  .Error(),
        "'r' is no member of S");
    EXPECT_EQ(CompileText(V1, "struct S { float a; float b; float a; };\n" GLSL_MAIN).Error(), "'a' is already a member of the structure");

    std::string cases = GLSL_V3 "void main() { int x = 1; switch (x) {";
    // Every label is different and has a statement after it, so the switch compiles until
    // something is added to it.
    for (int i = 0; i < 20000; ++i)
        cases += " case " + std::to_string(i) + ": x = 2;";
    EXPECT_EQ(CompileText(V2, cases + " } }\n").Error(), "");
    // The label 7 is already in the generated list, thousands of cases earlier, so a duplicate is
    // found at any distance.
    EXPECT_EQ(CompileText(V2, cases + " case 7: break; } }\n").Error(), "a case given twice");

    std::string blocks = GLSL_V3;
    // The blocks have no instance name, which puts their members in the global scope; the numbered
    // member names keep them apart.
    for (int i = 0; i < 5000; ++i)
        blocks += "uniform B" + std::to_string(i) + " { vec4 a" + std::to_string(i) + "; };\n";
    EXPECT_EQ(CompileText(V2, blocks + GLSL_MAIN).Error(), "");
    // The member z is new, so only the block's name can collide, with the B17 from the loop.
    EXPECT_EQ(CompileText(V2, blocks + "uniform B17 { vec4 z; };\n" GLSL_MAIN).Error(),
        "'B17': a uniform block of that name is declared already");
}
}
