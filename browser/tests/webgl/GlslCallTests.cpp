// GLSL calls: constructors of every shape, user functions and built-ins
// with overload resolution, extensions, stages and texel offsets.

#include "GlslCompileSupport.h"

#include "browser/webgl/glsl/BuiltinFunctions.h"

namespace glsl_call_tests
{
using namespace glsltest;

namespace
{
    // Constant values are kept as raw 32-bit words. This reinterprets the bits instead of
    // converting the number, so the word 0x40400000 becomes 3.0.
    float AsFloat(uint32_t word) { return __builtin_bit_cast(float, word); }

    // Compiles a global constant c with the given constructor and returns the components the
    // compiler folded it to. It suits float-based types only, because every word is read back as a
    // float. A failed compile yields an empty vector, so the caller's comparison fails as well.
    std::vector<float> ConstantOf(const char* type, const char* constructor)
    {
        // GLSL_MAIN is a string literal joined to the one before it. The version directive is put
        // in front at the compile below, because it has to open the shader.
        const std::string source = std::string("const ") + type + " c = " + constructor + ";\n" GLSL_MAIN;
        const Result result = CompileText(V2, GLSL_V3 + source);
        std::vector<float> values;
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // one, so the null case is handled by hand after it.
        EXPECT_NE(result.shader, nullptr) << result.log;
        if (result.shader == nullptr)
            return values;
        // The list also holds the built-in variables, so c is found by name and not by position.
        for (const auto& variable : result.shader->variables)
            if (variable->name.View() == "c")
                for (uint32_t word : variable->value)
                    values.push_back(AsFloat(word));
        return values;
    }
}

TEST(GlslCalls, Constructors)
{
    // Arguments are used up component by component. The last one needed may have components to
    // spare, but an argument of which nothing is used is an error. So vec3(vec4(1.0)) compiles,
    // taking 3 of 4, while vec2(vec2(1.0), 1.0) has filled both components before it reaches the
    // 1.0. vec4(vec3(1.0)) ends one short; only a single scalar is repeated. Structure and array
    // constructors are stricter: they want the exact count and exact types, so float[2](1, 2.0)
    // fails on the int.
    const Case cases[] = {
        {V1, "void main() { vec4 v = vec4(1.0); }\n", ""},
        {V1, "void main() { vec4 v = vec4(vec2(1.0), 1.0, 2.0); }\n", ""},
        {V1, "void main() { vec4 v = vec4(vec3(1.0)); }\n", "not enough components to the constructor"},
        {V1, "void main() { vec3 v = vec3(vec4(1.0)); }\n", ""},
        {V1, "void main() { vec2 v = vec2(vec2(1.0), 1.0); }\n", "too many arguments to the constructor"},
        {V1, "void main() { mat2 m = mat2(1.0); mat3 n = mat3(m); mat2 o = mat2(n); }\n", ""},
        {V1, "void main() { mat2 m = mat2(mat2(1.0), 1.0); }\n", "a matrix constructed from a matrix takes nothing else"},
        {V1, "void main() { mat2 m = mat2(1.0, 2.0, vec2(1.0)); }\n", ""},
        {V1, "void main() { vec4 v = vec4(mat2(1.0)); }\n", ""},
        {V1, "void main() { float f = float(vec3(1.0)); }\n", ""},
        {V1, "void main() { float f = float(1.0, 2.0); }\n", "too many arguments to the constructor"},
        {V1, "void main() { int i = int(1.5); bool b = bool(2); ivec2 v = ivec2(true, 2.5); }\n", ""},
        {V1, "void main() { vec2 v = vec2(); }\n", "a constructor needs arguments"},
        {V1, "void main() { vec2 v = vec2(void); }\n", "a constructor needs arguments"},
        {V1, "void f() {}\nvoid main() { vec2 v = vec2(f()); }\n", "invalid argument of a constructor"},
        {V1, "uniform sampler2D s;\nvoid main() { vec2 v = vec2(s); }\n", "invalid argument of a constructor"},
        {V1, "uniform sampler2D s;\nvoid main() { sampler2D(s); }\n", "invalid argument of a constructor"},
        {V1, "uniform int s;\nvoid main() { sampler2D(s); }\n", "cannot construct a sampler2D"},
        {V1, "void main() { void(1.0); }\n", "cannot construct a void"},
        {V1, "struct S { float a; vec2 b; };\nvoid main() { S s = S(1.0, vec2(2.0)); }\n", ""},
        {V1, "struct S { float a; vec2 b; };\nvoid main() { S s = S(1.0); }\n", "the constructor of S takes 2 arguments"},
        {V1, "struct S { float a; vec2 b; };\nvoid main() { S s = S(1.0, 2.0); }\n", "argument 2 of the constructor of S is of the wrong type"},
        {V1, "struct S { float a; };\nvoid main() { vec2 v = vec2(S(1.0)); }\n", "arrays and structures cannot be arguments of this constructor"},
        {V2, GLSL_V3 "void main() { float a[3] = float[](1.0, 2.0, 3.0); }\n", ""},
        {V2, GLSL_V3 "void main() { float a[2] = float[2](1.0, 2.0, 3.0); }\n",
            "an array constructor takes as many arguments as the array has elements"},
        {V2, GLSL_V3 "void main() { float a[2] = float[2](1, 2.0); }\n", "an array constructor's arguments must be of its elements' type"},
        {V2, GLSL_V3 "struct S { float a; };\nvoid main() { S s[2] = S[2](S(1.0), S(2.0)); }\n", ""},
        {V2, GLSL_V3 "void main() { float a[2]; vec2 v = vec2(a); }\n", "arrays and structures cannot be arguments of this constructor"},
        {V2, GLSL_V3 "void main() { mat2x3 m = mat2x3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0); uvec2 u = uvec2(-1); }\n", ""},
    };
    // Messages are compared whole, so rewording an error in the compiler means changing its rows
    // here.
    RunCases(cases);

    // A lone scalar fills every component of a vector.
    EXPECT_EQ(ConstantOf("vec4", "vec4(2.0)"), (std::vector<float>{2, 2, 2, 2}));
    // For a matrix a lone scalar goes on the diagonal only and the rest is zero.
    EXPECT_EQ(ConstantOf("mat2", "mat2(3.0)"), (std::vector<float>{3, 0, 0, 3}));
    // Values are listed column by column. The mat2 fills the upper left corner and the remainder
    // comes from the identity matrix: columns (1, 2, 0), (3, 4, 0) and (0, 0, 1).
    EXPECT_EQ(ConstantOf("mat3", "mat3(mat2(1.0, 2.0, 3.0, 4.0))"), (std::vector<float>{1, 2, 0, 3, 4, 0, 0, 0, 1}));
    EXPECT_EQ(ConstantOf("vec3", "vec3(vec4(1.0, 2.0, 3.0, 4.0))"), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(ConstantOf("vec4", "vec4(mat2(1.0, 2.0, 3.0, 4.0))"), (std::vector<float>{1, 2, 3, 4}));
    // Each argument is converted to the component type by itself, so the int 1 and the bool true
    // both become 1.0.
    EXPECT_EQ(ConstantOf("vec2", "vec2(1, true)"), (std::vector<float>{1, 1}));
    // Indexing a constant array is folded too, leaving a single word.
    EXPECT_EQ(ConstantOf("float", "float[3](1.0, 2.0, 3.0)[2]"), (std::vector<float>{3}));
}

TEST(GlslCalls, UserFunctions)
{
    // Calls convert nothing, so f(1) does not reach f(float). A user function named like a
    // built-in adds to its overloads: with float sin(int) declared, sin(vec2) still finds the
    // built-in and sin(true) fits neither. A variable of that name hides the functions altogether.
    // An argument for an out parameter must be something the shader may write, which rules out
    // literals, uniforms and constants, for user functions and for modf alike. In a version 100
    // shader modf has no overload at all.
    const Case cases[] = {
        {V1, "void f(float x) {}\nvoid main() { f(1); }\n", "no matching overload of 'f'"},
        {V1, "void f(float x) {}\nvoid f(int x) {}\nvoid main() { f(1); f(1.0); }\n", ""},
        {V1, "void f(float x) {}\nvoid main() { f(); }\n", "no matching overload of 'f'"},
        {V1, "void f() {}\nvoid main() { f(void); }\n", ""},
        {V1, "void f() {}\nvoid g(float x) {}\nvoid main() { g(f()); }\n", "void cannot be an argument"},
        {V1, "void main() { float f; f(1.0); }\n", "'f' is not a function"},
        {V1, "struct S { float x; };\nvoid main() { float s; s(1.0); }\n", "'s' is not a function"},
        {V1, "void main() { nothing(1.0); }\n", "no function named 'nothing'"},
        {V1, "uniform float u;\nvoid f(out float x) { x = 1.0; }\nvoid main() { f(u); }\n", "'u' cannot be written"},
        {V1, "void f(out float x) { x = 1.0; }\nvoid main() { f(2.0); }\n", "the left side of an assignment must be an l-value"},
        {F1, GLSL_FP "void f(out vec4 c) { c = vec4(1.0); }\nvoid main() { f(gl_FragColor); }\n", ""},
        {V1, "float sin(int x) { return 1.0; }\nvoid main() { float a = sin(vec2(1.0)).x; }\n", ""},
        {V1, "float sin(int x) { return 1.0; }\nvoid main() { float a = sin(true); }\n", "no matching overload of 'sin'"},
        {V1, "void main() { float sin = 1.0; float y = sin(1.0); }\n", "'sin' is not a function"},
        {V1, "void main() { float a = sin(1); }\n", "no matching overload of 'sin'"},
        {V1, "void main() { vec3 c = cross(vec3(1.0), vec3(2.0)); float d = dot(vec2(1.0), vec2(1.0)); }\n", ""},
        {V1, "void main() { float a[2]; float l = length(a); }\n", "no matching overload of 'length'"},
        {V1, "void main() { vec2 v = modf(vec2(1.5), vec2(0.0)); }\n", "no matching overload of 'modf'"},
        {V2, GLSL_V3 "void main() { vec2 i; vec2 v = modf(vec2(1.5), i); }\n", ""},
        {V2, GLSL_V3 "const vec2 i = vec2(0.0);\nvoid main() { vec2 v = modf(vec2(1.5), i); }\n", "'i' cannot be written"},
    };
    RunCases(cases);

    // One callee entry per called function, in order of first call.
    const Result result = CompileText(V1, "void g() {}\nvoid h() {}\nvoid f() { h(); g(); h(); }\nvoid main() { f(); }\n");
    ASSERT_NE(result.shader, nullptr) << result.log;
    // Points into the compiled shader, so it is valid only as long as result is.
    const Function* f = nullptr;
    for (const auto& function : result.shader->functions)
        if (function->name.View() == "f")
            f = function.Get();
    ASSERT_NE(f, nullptr);
    // The second call of h adds no entry. The count is asserted first because the lines below
    // index the array.
    ASSERT_EQ(f->callees.Count(), 2u);
    EXPECT_EQ(f->callees[0]->name.View(), "h");
    EXPECT_EQ(f->callees[1]->name.View(), "g");
}

TEST(GlslCalls, BuiltinsStagesAndExtensions)
{
    // The rows also fix which error wins. dFdx in a vertex shader without the extension is
    // reported for its stage, not for the extension, whereas texture2D in a version 300 shader
    // counts as having no overload. Texel offsets may run from -8 to 7 inclusive, so 8 and -9 fail
    // on either side and ivec2(-8, 7) passes. An offset must also be a constant expression: the
    // uniform k is refused, while gl_MaxProgramTexelOffset is accepted.
    const Case cases[] = {
        {F1, GLSL_FP "void main() { float d = dFdx(1.0); }\n", "'dFdx' needs the extension GL_OES_standard_derivatives"},
        {V1, "void main() { float d = dFdx(1.0); }\n", "'dFdx' is not available in this shader stage"},
        {F1, GLSL_FP "uniform sampler2D s;\nvoid main() { vec4 c = texture2DLodEXT(s, vec2(0.0), 0.0); }\n",
            "'texture2DLodEXT' needs the extension GL_EXT_shader_texture_lod"},
        {F1, GLSL_FP "uniform sampler2D s;\nvoid main() { vec4 c = texture2DLod(s, vec2(0.0), 0.0); }\n",
            "'texture2DLod' is not available in this shader stage"},
        {V1, "uniform sampler2D s;\nvoid main() { gl_Position = texture2DLod(s, vec2(0.0), 0.0); }\n", ""},
        {F1, GLSL_FP "uniform sampler2D s;\nvoid main() { gl_FragColor = texture2D(s, vec2(0.0), 1.0); }\n", ""},
        {V1, "uniform sampler2D s;\nvoid main() { gl_Position = texture2D(s, vec2(0.0), 1.0); }\n", "'texture2D' is not available in this shader stage"},
        {V2, GLSL_V3 "uniform sampler2D s;\nvoid main() { gl_Position = texture2D(s, vec2(0.0)); }\n", "no matching overload of 'texture2D'"},
        {F2, GLSL_V3 "precision mediump float;\nout vec4 o;\nvoid main() { o = vec4(dFdx(1.0)); }\n", ""},
        {V2, GLSL_V3 "uniform sampler2D s;\nvoid main() { gl_Position = textureOffset(s, vec2(0.0), ivec2(8, 0)); }\n",
            "texel offset out of range"},
        {V2, GLSL_V3 "uniform sampler2D s;\nvoid main() { gl_Position = textureOffset(s, vec2(0.0), ivec2(0), 1.0); }\n",
            "'textureOffset' is not available in this shader stage"},
        {F2, GLSL_V3 "precision mediump float;\nuniform sampler2D s;\nout vec4 o;\nvoid main() { o = textureOffset(s, vec2(0.0), ivec2(8, 0)); }\n",
            "texel offset out of range"},
        {F2, GLSL_V3 "precision mediump float;\nuniform sampler2D s;\nout vec4 o;\nvoid main() { o = textureOffset(s, vec2(0.0), ivec2(-9, 0)); }\n",
            "texel offset out of range"},
        {F2, GLSL_V3 "precision mediump float;\nuniform sampler2D s;\nout vec4 o;\nvoid main() { o = textureOffset(s, vec2(0.0), ivec2(-8, 7)); }\n", ""},
        {F2, GLSL_V3 "precision mediump float;\nuniform sampler2D s;\nout vec4 o;\nvoid main() { o = textureOffset(s, vec2(0.0), ivec2(-8, 7), 1.0); }\n", ""},
        {F2, GLSL_V3 "precision mediump float;\nuniform sampler2D s;\nuniform ivec2 k;\nout vec4 o;\nvoid main() { o = textureOffset(s, vec2(0.0), k); }\n",
            "texel offsets must be constant expressions"},
        {V2, GLSL_V3 "uniform sampler2D s;\nvoid main() { gl_Position = texelFetchOffset(s, ivec2(0), 0, ivec2(gl_MaxProgramTexelOffset)); }\n", ""},
    };
    RunCases(cases);

    // The extension appears twice on purpose: the directive enables it in the source, and the list
    // given to CompileText offers it to the shader. The directive stands before the precision
    // statement because extension directives must precede all other code.
    const char* const derivatives = "#extension GL_OES_standard_derivatives : enable\n" GLSL_FP "void main() { float d = fwidth(1.0); }\n";
    const Result result = CompileText(F1, derivatives, {"GL_OES_standard_derivatives"});
    ASSERT_NE(result.shader, nullptr) << result.log;
    EXPECT_EQ(result.shader->usesDerivatives, 1);

    const Result folded = CompileText(V1, "void main() { float a = max(2.0, 3.0); vec2 b = abs(vec2(-1.0, 2.0)); }\n");
    ASSERT_NE(folded.shader, nullptr) << folded.log;
    // The first statement of main is the declaration of a, and its initializer is the call to max.
    const Expression* a = folded.shader->main->body->statements[0]->declarators[0].initializer;
    // Folding does not replace the node. It stays a built-in call with its operation, and the
    // result is stored beside it.
    EXPECT_EQ(a->kind, ExpressionKind::BuiltinCall);
    EXPECT_EQ(a->op, uint16_t(BuiltinOp::Max));
    // The value is read only once the expression is known to be constant.
    ASSERT_EQ(a->constant, 1);
    EXPECT_EQ(AsFloat(a->value[0]), 3.0f);
}

TEST(GlslCalls, Recursion)
{
    // A cycle is an error even when main never enters it, as in the first two rows. Declaring a
    // function without a body is fine until something calls it. The last row reaches a along
    // several paths without any cycle, so a search that took every function met twice for
    // recursion would fail here.
    const Case cases[] = {
        {V1, "void f() { f(); }\n" GLSL_MAIN, "'f' calls itself, recursion is not allowed"},
        {V1, "void g();\nvoid f() { g(); }\nvoid g() { f(); }\n" GLSL_MAIN, "'g' calls itself, recursion is not allowed"},
        {V1, "void f();\nvoid main() { f(); }\n", "'f' is called but never defined"},
        {V1, "void f();\n" GLSL_MAIN, ""},
        {V1, "float f();\nfloat g = f();\nvoid main() {}\n", "a global variable must be initialized with a constant expression"},
        {V1, "void a() {}\nvoid b() { a(); a(); }\nvoid c() { b(); a(); }\nvoid main() { c(); b(); }\n", ""},
    };
    RunCases(cases);
    const Result result = CompileText(V1, "void g();\nvoid f() { g(); }\nvoid g() { f(); }\n" GLSL_MAIN);
    EXPECT_EQ(result.Line(), 3);
}
}
