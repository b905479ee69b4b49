// GLSL expressions: operator type rules, assignments and l-values,
// swizzles, indexing, ?: and comma, literals, constant folding and the
// nesting and complexity limits.

#include "GlslCompileSupport.h"

#include "browser/webgl/glsl/Operators.h"

namespace glsl_expression_tests
{
using namespace glsltest;

namespace
{
    // The first declarator's initialiser of the first declaration in main.
    const Expression* FirstInitializer(const Result& result)
    {
        // A failed compile gives no shader, and main without an initialised declaration gives null
        // too, so callers assert on the returned pointer before they read through it.
        if (result.shader == nullptr)
            return nullptr;
        // Only statements directly in main's body are looked at, in source order. Statements that
        // are no declaration, or that declare nothing, are passed over. The declarator taken may
        // itself have no initialiser, which also yields null.
        const Statement* body = result.shader->main->body;
        for (const Statement* statement : body->statements)
            if (statement->kind == StatementKind::Declaration && !statement->declarators.IsEmpty())
                return statement->declarators[0].initializer;
        return nullptr;
    }

    // Folded values are kept as 32-bit words whatever their type. This reinterprets the bits and
    // converts nothing: the word 0x40C00000 reads back as 6.0f, where a cast would give about
    // 1.09e9.
    float AsFloat(uint32_t word) { return __builtin_bit_cast(float, word); }
}

// Most rejected rows sit near an accepted one that differs in a single operand, operator or
// language version, so that a rule made too loose or too strict shows up as one failing row.
TEST(GlslExpressions, OperatorTypes)
{
    // Each row holds the stage, the source and the expected message, with an empty message for a
    // source that must compile. Matrix names give columns, then rows: mat2x3 * mat3x2 is two
    // columns of three rows times three columns of two, hence a mat3. A vec2 on the left of a
    // mat3x2 meets three columns of two rows and gives a vec3. Shifts may mix signedness and take
    // a scalar count for a vector, but not a vector count for a scalar.
    const Case cases[] = {
        {V1, "void main() { float x = 1 + 1.0; }\n", "cannot apply the operator to a int and a float"},
        {V1, "void main() { vec3 v = vec3(1.0) * mat3(1.0); }\n", ""},
        {V1, "void main() { vec3 v = mat3(1.0) * vec3(1.0); vec2 w = mat2(1.0) * vec2(1.0); }\n", ""},
        {V2, GLSL_V3 "void main() { mat3 m = mat2x3(1.0) * mat3x2(1.0); }\n", ""},
        {V2, GLSL_V3 "void main() { mat2 m = mat2x3(1.0) * mat3x2(1.0); }\n", "cannot initialize a mat2 with a mat3"},
        {V2, GLSL_V3 "void main() { vec3 v = vec2(1.0) * mat3x2(1.0); }\n", ""},
        {V2, GLSL_V3 "void main() { vec3 v = vec3(1.0) * mat3x2(1.0); }\n", "cannot apply the operator to a vec3 and a mat3x2"},
        {V1, "void main() { mat3 m = mat3(1.0) + vec3(1.0); }\n", "cannot apply the operator to a mat3 and a vec3"},
        {V1, "void main() { mat3 m = mat3(1.0) + 1.0; m = 2.0 * m; vec4 v = vec4(1.0) / 2.0; }\n", ""},
        {V1, "void main() { vec3 v = vec3(1.0) + vec2(1.0); }\n", "cannot apply the operator to a vec3 and a vec2"},
        {V1, "void main() { ivec2 v = ivec2(1) * 2; }\n", ""},
        {V1, "void main() { int x = 5 % 2; }\n", "'%' is reserved in GLSL ES 1.00"},
        {V1, "void main() { int x = 5; x %= 2; }\n", "'%=' is reserved in GLSL ES 1.00"},
        {V1, "void main() { int x = 5 & 2; }\n", "'&' is reserved in GLSL ES 1.00"},
        {V1, "void main() { int x = 5 << 2; }\n", "'<<' is reserved in GLSL ES 1.00"},
        {V1, "void main() { int x = ~5; }\n", "'~' is reserved in GLSL ES 1.00"},
        {V2, GLSL_V3 "void main() { int x = 5 % 2; x %= 2; uvec2 u = uvec2(7u) & 3u; }\n", ""},
        {V2, GLSL_V3 "void main() { float x = 5.0 % 2.0; }\n", "cannot apply the operator to a float and a float"},
        {V2, GLSL_V3 "void main() { ivec3 a = ivec3(1) << 2; ivec3 b = ivec3(1) << uvec3(1u); }\n", ""},
        {V2, GLSL_V3 "void main() { int a = 1 << ivec3(1); }\n", "cannot apply the operator to a int and a ivec3"},
        {V2, GLSL_V3 "void main() { ivec3 a = ivec3(1) << ivec2(1); }\n", "cannot apply the operator to a ivec3 and a ivec2"},
        {V2, GLSL_V3 "void main() { float a[2]; float b[2]; bool e = a == b; }\n", ""},
        {V1, "void main() { float a[2]; float b[2]; bool e = a == b; }\n", "cannot apply the operator to a float[2] and a float[2]"},
        {V2, GLSL_V3 "void main() { float a[2]; float b[3]; bool e = a == b; }\n", "cannot apply the operator to a float[2] and a float[3]"},
        {V1, "struct S { float x; };\nvoid main() { S a; S b; bool e = a == b; }\n", ""},
        {V1, "struct S { float x[2]; };\nvoid main() { S a; S b; bool e = a == b; }\n", "cannot apply the operator to a S and a S"},
        {V1, "uniform sampler2D s;\nuniform sampler2D t;\nvoid main() { bool e = s == t; }\n",
            "cannot apply the operator to a sampler2D and a sampler2D"},
        {V1, "void main() { bool b = vec2(1.0) < vec2(2.0); }\n", "cannot apply the operator to a vec2 and a vec2"},
        {V1, "void main() { bool b = 1 < 2 && 1.0 >= 2.0 ^^ true || false; }\n", ""},
        {V1, "void main() { bool b = 1 && true; }\n", "cannot apply the operator to a int and a bool"},
        {V1, "void main() { bool b = -true; }\n", "cannot apply the operator to a bool"},
        {V1, "void main() { bool b = !bvec2(true); }\n", "cannot apply ! to a bvec2"},
        {V2, GLSL_V3 "void main() { int i = ~1; uvec2 u = ~uvec2(1u); }\n", ""},
        {V2, GLSL_V3 "void main() { float f = ~1.0; }\n", "cannot apply ~ to a float"},
        {V1, "void main() { bool b = true; b++; }\n", "cannot increment or decrement a bool"},
        {V1, "void main() { vec4 v = vec4(1.0); v++; --v; mat2 m = mat2(1.0); m++; }\n", ""},
        {V1, "void main() { float a[2]; a++; }\n", "cannot increment or decrement a float[2]"},
    };
    RunCases(cases);
}

// Covers what may stand left of an assignment and which types may cross it. There are no implicit
// conversions, so even an int literal assigned to a float is an error.
TEST(GlslExpressions, AssignmentsAndLValues)
{
    // A compound assignment needs an operator result of the left side's own type. vec2 *= mat2
    // gives a vec2 and passes. float *= vec2 would give a vec2, and mat2 *= vec2 a vec2 as well,
    // so both are refused, with the message naming the two operands. A repeated component such as
    // v.xx is refused only when written to; reading it is fine. An `in` parameter is a writable
    // copy unless it is also const.
    const Case cases[] = {
        {V1, "void main() { float a; float b; float c = 1.0; a = b = c; }\n", ""},
        {V1, "void main() { float a; a = 1; }\n", "cannot assign a int to a float"},
        {V1, "void main() { float a[2]; float b[2]; a = b; }\n", "arrays, and structures holding them, cannot be assigned in GLSL ES 1.00"},
        {V2, GLSL_V3 "void main() { float a[2]; float b[2]; a = b; }\n", ""},
        {V1, "uniform sampler2D s;\nvoid f(sampler2D t) { t = s; }\n" GLSL_MAIN, "samplers cannot be assigned"},
        {V1, "void main() { vec3 v; v.xyz = vec3(1.0); v.zx = vec2(0.0); }\n", ""},
        {V1, "void main() { vec3 v; v.xx = vec2(1.0); }\n", "a swizzle written to cannot repeat a component"},
        {V1, "void main() { vec3 v; vec2 w = v.xx; }\n", ""},
        {V1, "void main() { 1.0 = 2.0; }\n", "the left side of an assignment must be an l-value"},
        {V1, "void main() { float a; (a + 1.0) = 2.0; }\n", "the left side of an assignment must be an l-value"},
        {V1, "uniform float u;\nvoid main() { u = 1.0; }\n", "'u' cannot be written"},
        {V1, "const float c = 1.0;\nvoid main() { c = 2.0; }\n", "'c' cannot be written"},
        {V1, "attribute float a;\nvoid main() { a = 1.0; }\n", "'a' cannot be written"},
        {V1, "void f(const float x) { x = 1.0; }\n" GLSL_MAIN, "'x' cannot be written"},
        {V1, "void f(in float x) { x = 1.0; }\n" GLSL_MAIN, ""},
        {F1, GLSL_FP "void main() { gl_FragCoord = vec4(1.0); }\n", "'gl_FragCoord' cannot be written"},
        {F1, "void main() { gl_FragColor = vec4(1.0); gl_FragData[0] = vec4(1.0); }\n",
            "a shader cannot write both gl_FragColor and gl_FragData"},
        {V1, "void main() { gl_Position = vec4(1.0); gl_PointSize = 1.0; }\n", ""},
        {V1, "void main() { gl_MaxDrawBuffers = 2; }\n", "'gl_MaxDrawBuffers' cannot be written"},
        {V2, GLSL_V3 "void main() { int i = gl_VertexID; gl_InstanceID = 1; }\n", "'gl_InstanceID' cannot be written"},
        {V1, "void main() { float a; a += 1.0; a *= 2.0; vec2 v; v *= mat2(1.0); }\n", ""},
        {V1, "void main() { float a; a += 1; }\n", "cannot apply the operator to a float and a int"},
        {V1, "void main() { vec2 v; v *= mat3(1.0); }\n", "cannot apply the operator to a vec2 and a mat3"},
        {V1, "void main() { float f; f *= vec2(1.0); }\n", "cannot apply the operator to a float and a vec2"},
        {V1, "void main() { vec2 v; mat2 m; m *= v; }\n", "cannot apply the operator to a mat2 and a vec2"},
    };
    RunCases(cases);
}

// Separates three reasons to refuse an index: its type is not an integer, its constant value is
// out of range, or it is not constant where the stage and version demand that.
TEST(GlslExpressions, SelectionsAndIndexing)
{
    // The WebGL 1.0 rows turn on what is indexed and by what. Vectors and matrices take any
    // integer here, while a local array takes constants and loop indices or expressions made of
    // them: with i up to 3, a[i / 2 + 1] reaches at most 3 / 2 + 1 = 2. A vertex shader may index
    // a uniform array freely unless it holds samplers; a fragment shader may not. In GLSL ES 3.00
    // the uniform array is free in the fragment shader too, but samplers still need constants.
    const Case cases[] = {
        {V1, "void main() { vec3 v; float x = v.xg; }\n", "invalid swizzle 'xg'"},
        {V1, "void main() { vec3 v; float x = v.w; }\n", "invalid swizzle 'w'"},
        {V1, "void main() { vec4 v; vec4 w = v.xyzwx; }\n", "invalid swizzle 'xyzwx'"},
        {V1, "void main() { vec4 v; vec4 w = v.rgba + v.stpq + v.xyzw; }\n", ""},
        {V1, "void main() { float f; float x = f.x; }\n", "cannot select 'x' of a float"},
        {V1, "void main() { mat2 m; float x = m.x; }\n", "cannot select 'x' of a mat2"},
        {V1, "struct S { float a; };\nvoid main() { S s; float x = s.b; }\n", "'b' is no member of S"},
        {V1, "void main() { vec2 v; float x = v.(); }\n", "syntax error after '.'"},
        {V1, "void main() { float f; float x = f[0]; }\n", "a float cannot be indexed"},
        {V1, "void main() { vec2 v; float x = v[2]; }\n", "index out of range"},
        {V1, "void main() { vec2 v; float x = v[-1]; }\n", "index out of range"},
        {V1, "void main() { mat3 m; vec3 c = m[2]; float e = m[2][2]; }\n", ""},
        {V1, "void main() { mat3 m; vec3 c = m[3]; }\n", "index out of range"},
        {V1, "void main() { float a[2]; float x = a[1.0]; }\n", "an index must be an integer"},
        {V2, GLSL_V3 "void main() { float a[2]; float x = a[1u]; }\n", ""},
        {V1, "void main() { vec4 v; int i = 1; float x = v[i]; mat2 m; vec2 c = m[i]; }\n", ""},
        {V1, "void main() { float a[2]; int i = 1; float x = a[i]; }\n",
            "an array can only be indexed with a constant-index-expression in WebGL 1.0's shaders"},
        {V1, "void main() { float a[4]; for (int i = 0; i < 4; ++i) { a[i] = 1.0; a[i / 2 + 1] = 2.0; } }\n", ""},
        {V1, "uniform vec4 u[4];\nattribute float k;\nvoid main() { gl_Position = u[int(k)]; }\n", ""},
        {V1, "uniform sampler2D s[2];\nattribute float k;\nvoid main() { gl_Position = texture2DLod(s[int(k)], vec2(0.0), 0.0); }\n",
            "an array can only be indexed with a constant-index-expression in WebGL 1.0's shaders"},
        {F1, GLSL_FP "uniform vec4 u[4];\nvarying float k;\nvoid main() { gl_FragColor = u[int(k)]; }\n",
            "an array can only be indexed with a constant-index-expression in WebGL 1.0's shaders"},
        {F1, GLSL_FP "uniform vec4 u[4];\nvoid main() { for (int i = 0; i < 4; ++i) gl_FragColor += u[i]; }\n", ""},
        {F2, GLSL_V3 "precision mediump float;\nuniform sampler2D s[2];\nuniform int k;\nout vec4 o;\nvoid main() { o = texture(s[k], vec2(0.0)); }\n",
            "samplers can only be indexed with constant expressions"},
        {F2, GLSL_V3 "precision mediump float;\nuniform vec4 u[2];\nuniform int k;\nout vec4 o;\nvoid main() { o = u[k]; }\n", ""},
        {F1, "void main() { gl_FragData[1] = vec4(1.0); }\n", "index out of range"},
        {V2, GLSL_V3 "void main() { float a[4]; int n = a.length(); const int m = a.length(); }\n", ""},
        {V2, GLSL_V3 "void main() { float f; int n = f.length(); }\n", "length() can only be applied to arrays"},
        {V2, GLSL_V3 "struct S { float x; };\nvoid main() { S s = S(1.0); float f = s.x; }\n", ""},
    };
    // The rows using a.length() on a named array include one that initialises a const int, which
    // compiles only if the length counts as a constant expression.
    RunCases(cases);

    // gl_FragData past 0 needs the extension enabled by the shader, not only by the context.
    const char* const fragData = "void main() { gl_FragData[1] = vec4(1.0); }\n";
    EXPECT_EQ(CompileText(F1, fragData, {"GL_EXT_draw_buffers"}, 8).Error(), "index out of range");
    // The directive is put in front because #extension has to come before any ordinary code. The
    // std::string is needed as fragData is a pointer, so the literal cannot simply be joined to
    // it.
    EXPECT_EQ(CompileText(F1, std::string("#extension GL_EXT_draw_buffers : enable\n") + fragData, {"GL_EXT_draw_buffers"}, 8).Error(), "");

    // length() of an array with side effects keeps the call and is not constant.
    const Result result = CompileText(V2, GLSL_V3 "float a[4];\nfloat[4] f() { return a; }\nvoid main() { int n = f().length(); }\n");
    // ASSERT ends the test here on failure, which keeps the tree from being read through a null
    // shader, and the log says why the compile failed.
    ASSERT_NE(result.shader, nullptr) << result.log;
    // The initialiser is expected as the tree of (f(), 4): the call remains as the left operand so
    // that it still runs, and the length known from float[4] is the right one.
    const Expression* length = FirstInitializer(result);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->kind, ExpressionKind::Binary);
    // The node keeps its operator as a 16-bit number, hence the cast of the enumerator.
    EXPECT_EQ(length->op, uint16_t(Operator::Comma));
    // The call on the left keeps the whole from being constant, even though the value it yields is
    // known.
    EXPECT_EQ(length->constant, 0);
    // The right operand alone does carry a folded value, the array size 4.
    EXPECT_EQ(length->operands[1]->value[0], 4u);
}

// Both operators pass a value through from an operand, so the rows mostly check which operand
// types are let through: voids and arrays are not.
TEST(GlslExpressions, ConditionalAndComma)
{
    // The array rows use two float[2] of the same type, which GLSL ES 3.00 can assign and compare,
    // so the refusal comes from the operator and not from a type mismatch. The pair of const rows
    // shows a version difference: (1.0, 2.0) is a constant expression in GLSL ES 1.00 and is not
    // one in 3.00.
    const Case cases[] = {
        {V1, "void main() { float x = true ? 1.0 : 2.0; }\n", ""},
        {V1, "void main() { float x = 1 ? 1.0 : 2.0; }\n", "the condition of ?: must be a boolean"},
        {V1, "void main() { float x = true ? 1.0 : 2; }\n", "the two sides of ?: are of different types, float and int"},
        {V2, GLSL_V3 "void main() { float a[2]; float b[2]; float c[2] = true ? a : b; }\n",
            "?: cannot choose between arrays, or structures holding them, in WebGL"},
        {V1, "void f() {}\nvoid main() { true ? f() : f(); }\n", "?: cannot choose between voids"},
        {V1, "void main() { float x = (1.0, 2.0); }\n", ""},
        {V1, "void f() {}\nvoid main() { float x = (f(), 2.0); }\n", "the comma operator cannot be used on voids in WebGL"},
        {V2, GLSL_V3 "void main() { float a[2]; float x = (a, 2.0); }\n",
            "the comma operator cannot be used on arrays, or structures holding them, in WebGL"},
        {V1, "const float c = (1.0, 2.0);\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "const float c = (1.0, 2.0);\n" GLSL_MAIN, "a const variable must be initialized with a constant expression"},
        {V1, "void main() { float x = 1.0; x = x > 0.0 ? x : -x; }\n", ""},
    };
    RunCases(cases);
}

// Checks the exact bits a literal becomes, not just that it is accepted, by compiling it as the
// only initialiser in main.
TEST(GlslExpressions, Literals)
{
    struct Row
    {
        // Also decides whether the source gets the GLSL ES 3.00 prefix, as the limits and suffixes
        // allowed differ between the versions.
        Stage stage;
        // Pasted unchanged into the source after the equals sign.
        const char* literal;
        // The whole expected message, or empty when the literal is valid.
        const char* error;
        // Used twice: it picks the type of the declared variable, and it is compared with the type
        // of the parsed literal.
        BasicType basic;
        // The expected bits, so a float is given by its encoding: 1.5 is 0x3FC00000. It is not
        // looked at when an error is expected.
        uint32_t word;
    };
    // Decimal 2147483648 is one past the largest int: GLSL ES 1.00 takes it as the bits
    // 0x80000000, 3.00 refuses it. Hexadecimal and u-suffixed literals may fill all 32 bits in
    // 3.00, and 4294967296, which needs a 33rd, fails in both. A leading zero means octal, so 010
    // is 8. A float beyond the range is no error: 1e39 becomes infinity, 0x7F800000, while the
    // last row must still round to the largest finite float, 0x7F7FFFFF.
    const Row rows[] = {
        {V1, "2147483648", "", BasicType::Int, 0x80000000u},
        {V2, "2147483648", "integer constant '2147483648' too large", BasicType::Int, 0},
        {V2, "2147483647", "", BasicType::Int, 0x7FFFFFFFu},
        {V1, "4294967296", "integer constant '4294967296' too large", BasicType::Int, 0},
        {V2, "4294967296", "integer constant '4294967296' too large", BasicType::Int, 0},
        {V1, "0xFFFFFFFF", "", BasicType::Int, 0xFFFFFFFFu},
        {V2, "0xFFFFFFFF", "", BasicType::Int, 0xFFFFFFFFu},
        {V2, "4294967295u", "", BasicType::Uint, 0xFFFFFFFFu},
        {V1, "1u", "invalid integer constant '1u'", BasicType::Int, 0},
        {V1, "010", "", BasicType::Int, 8},
        {V1, "08", "integer constant '08' too large", BasicType::Int, 0},
        {V1, "12abc", "invalid integer constant '12abc'", BasicType::Int, 0},
        {V1, "0x1F", "", BasicType::Int, 31},
        {V1, "1.0f", "invalid floating point constant '1.0f'", BasicType::Float, 0},
        {V2, "1.5f", "", BasicType::Float, 0x3FC00000u},
        {V1, "1e", "invalid floating point constant '1e'", BasicType::Float, 0},
        {V1, "1.2.3", "invalid floating point constant '1.2.3'", BasicType::Float, 0},
        {V1, "2e-1", "", BasicType::Float, 0x3E4CCCCDu},
        {V1, ".5", "", BasicType::Float, 0x3F000000u},
        {V1, "5.", "", BasicType::Float, 0x40A00000u},
        {V1, "1e39", "", BasicType::Float, 0x7F800000u},
        // Read as a double, then rounded to float: 0.1 is 0x3DCCCCCD.
        {V1, "0.1", "", BasicType::Float, 0x3DCCCCCDu},
        {V1, "3.4028234663852886e38", "", BasicType::Float, 0x7F7FFFFFu},
    };
    for (const Row& row : rows)
    {
        // The declared type has to match the literal, since without implicit conversions a wrong
        // one would fail the row with an initialisation error instead of the result under test.
        const char* typeName = row.basic == BasicType::Float ? "float" : row.basic == BasicType::Uint ? "uint" : "int";
        const std::string source = std::string(row.stage == V2 ? GLSL_V3 : "") + "void main() { " + typeName + " x = " + row.literal + "; }\n";
        const Result result = CompileText(row.stage, source);
        EXPECT_EQ(result.Error(), row.error) << row.literal;
        // Rows that expect an error have no tree to inspect, and the assertions below would end
        // the whole loop on them.
        if (*row.error != 0)
            continue;
        // The literal's own node is what the initialiser points to, so its type and value can be
        // read directly.
        const Expression* value = FirstInitializer(result);
        ASSERT_NE(value, nullptr) << row.literal;
        EXPECT_EQ(value->type.basic, row.basic) << row.literal;
        // Asserted, not just expected, because the next check reads element 0.
        ASSERT_EQ(value->value.Count(), 1u) << row.literal;
        EXPECT_EQ(value->value[0], row.word) << row.literal;
    }
}

// Checks that folding reaches through swizzles, column indexing, constructors, members and
// conversions, and where it must stop.
TEST(GlslExpressions, ConstantFolding)
{
    // v.zy is (3, 2), doubled (6, 4). mat2(2.0) has 2 on its diagonal, so its second column m[1]
    // is (0, 2), and the sum is (6, 6). A swizzle taken in the wrong order would give (4, 8), and
    // the first column instead of the second (8, 4).
    const Result result = CompileText(V1, "const vec3 v = vec3(1.0, 2.0, 3.0);\nconst mat2 m = mat2(2.0);\n"
                                          "void main() { vec2 a = v.zy * 2.0 + m[1]; }\n");
    ASSERT_NE(result.shader, nullptr) << result.log;
    const Expression* a = FirstInitializer(result);
    ASSERT_NE(a, nullptr);
    // The flag is checked before the value, which is only meaningful for a node that was folded.
    ASSERT_EQ(a->constant, 1);
    ASSERT_EQ(a->value.Count(), 2u);
    EXPECT_EQ(AsFloat(a->value[0]), 6.0f);
    EXPECT_EQ(AsFloat(a->value[1]), 6.0f);

    // Three declarations, read back below by their position in main. The integer sum goes one past
    // the largest int and must wrap to the smallest, 0x80000000, instead of failing or staying
    // unfolded.
    const Result chain = CompileText(V1, "void main() { int x = 2147483647 + 1; float y = true ? 2.0 : 3.0; bool z = -(3) < 0; }\n");
    ASSERT_NE(chain.shader, nullptr) << chain.log;
    const Statement* body = chain.shader->main->body;
    EXPECT_EQ(body->statements[0]->declarators[0].initializer->value[0], 0x80000000u);
    EXPECT_EQ(AsFloat(body->statements[1]->declarators[0].initializer->value[0]), 2.0f);
    // A folded bool is stored as a word too, with 1 for true: -(3) is below 0.
    EXPECT_EQ(body->statements[2]->declarators[0].initializer->value[0], 1u);

    // Integer division by zero is left unfolded, so it is no constant expression.
    EXPECT_EQ(CompileText(V1, "const int c = 1 / 0;\n" GLSL_MAIN).Error(), "a const variable must be initialized with a constant expression");
    // An array size must be a constant integer expression, so compiling at all proves the folding:
    // int(2.5) drops the fraction to give 2, and the size is 3.
    EXPECT_EQ(CompileText(V1, "float a[int(2.5) + 1];\n" GLSL_MAIN).Error(), "");
    // The size comes from a constant structure: member y is (2, 3), its component y is 3.0, and
    // the conversion makes it 3.
    EXPECT_EQ(CompileText(V1, "struct S { float x; vec2 y; };\nconst S s = S(1.0, vec2(2.0, 3.0));\nfloat a[int(s.y.y)];\n" GLSL_MAIN).Error(), "");
}

// Two separate limits are at work. One bounds how deep the parser descends, the other the height
// of a finished tree, and each shape of input below is meant to meet a particular one.
TEST(GlslExpressions, NestingAndComplexity)
{
    // Builds a sum of the given number of terms; the first u is already there, so the loop starts
    // at 1. The chain groups to the left, which makes the tree as high as it has terms. A uniform
    // is used because its value is unknown at compile time, so the sum cannot fold to one
    // constant.
    auto sum = [](int terms) {
        std::string source = "uniform float u;\nvoid main() { float x = u";
        for (int i = 1; i < terms; ++i)
            source += " + u";
        return source + "; }\n";
    };
    EXPECT_EQ(CompileText(V1, sum(256)).Error(), "");
    // With one level per term, 256 is the greatest height accepted and 257 is the first refused.
    EXPECT_EQ(CompileText(V1, sum(257)).Error(), "the expression is too complex");
    // Long chains are built by loops and measured without recursion.
    EXPECT_EQ(CompileText(V1, sum(100000)).Error(), "the expression is too complex");

    // Opens and closes the same number of parentheses around 1.0, so depth is the only thing that
    // can be wrong with the source.
    auto parens = [](int levels) {
        std::string source = "void main() { float x = ";
        for (int i = 0; i < levels; ++i)
            source += "(";
        source += "1.0";
        for (int i = 0; i < levels; ++i)
            source += ")";
        return source + "; }\n";
    };
    // The initialiser and the statement take two levels; each parenthesis one more.
    EXPECT_EQ(CompileText(V1, parens(125)).Error(), "");
    // 125 parentheses and the two outer levels make 127, which passes; 127 make 129, which does
    // not.
    EXPECT_EQ(CompileText(V1, parens(127)).Error(), "the shader is nested too deeply");
    // The limit has to stop the descent while it is still going on. A recursive parser that only
    // measured the depth afterwards could run out of stack at this size.
    EXPECT_EQ(CompileText(V1, parens(500000)).Error(), "the shader is nested too deeply");

    // Puts the operator before x the given number of times. The space in "- " matters: without it,
    // two minus signs would be read as one decrement.
    auto prefix = [](const char* op, int levels) {
        std::string source = "void main() { float x = 1.0; bool b = true; x = ";
        for (int i = 0; i < levels; ++i)
            source += op;
        return source + "x; }\n";
    };
    EXPECT_EQ(CompileText(V1, prefix("- ", 100)).Error(), "");
    EXPECT_EQ(CompileText(V1, prefix("- ", 300000)).Error(), "the shader is nested too deeply");
    // Without spaces the plus signs pair up into 150000 nested increments. The nesting error must
    // come first, on the way down, before the missing l-value inside could be noticed.
    EXPECT_EQ(CompileText(V1, prefix("+", 300000)).Error(), "the shader is nested too deeply");
    // Logical not takes only a boolean, so this source needs its own bool variable and operand.
    // The constructor arguments are the count, then the character.
    EXPECT_EQ(CompileText(V1, std::string("void main() { bool b = ") + std::string(300000, '!') + "true; }\n").Error(),
        "the shader is nested too deeply");

    // Nested calls and constructors count their arguments' levels.
    std::string calls = "void main() { float x = ";
    // Opened and closed in equal numbers, as float(float(1.0)) would be for two steps.
    for (int i = 0; i < 100000; ++i)
        calls += "float(";
    calls += "1.0";
    for (int i = 0; i < 100000; ++i)
        calls += ")";
    EXPECT_EQ(CompileText(V1, calls + "; }\n").Error(), "the shader is nested too deeply");
    std::string indices = "uniform vec4 u[2];\nvoid main() { vec4 v = u[";
    // Each step adds an index and a constructor inside it. One step gives u[int(u[0].x)], with the
    // outermost bracket closed only when the source is compiled below.
    for (int i = 0; i < 100000; ++i)
        indices += "int(u[";
    indices += "0";
    for (int i = 0; i < 100000; ++i)
        indices += "].x)";
    EXPECT_EQ(CompileText(V1, indices + "]; }\n").Error(), "the shader is nested too deeply");
    // A long comma chain is bounded like any other tree.
    std::string commas = "void main() { float x = 1.0; x = (x";
    // The operands all sit inside one pair of parentheses, so the parser does not go deeper with
    // each comma. Only the tree grows, which is why the complexity message is expected and not the
    // nesting one.
    for (int i = 0; i < 100000; ++i)
        commas += ", x";
    EXPECT_EQ(CompileText(V1, commas + "); }\n").Error(), "the expression is too complex");
}

// Covers identifiers and tokens that cannot serve as a value, and sources that break off early.
TEST(GlslExpressions, NamesAsValues)
{
    // The end of the source is reported in two ways: where a certain token must follow, the
    // message names it, and where an expression should start, it does not. The gl_ rows depend on
    // stage and version: gl_FragColor is absent from GLSL ES 3.00, gl_FragDepth and gl_VertexID
    // from 1.00, and gl_FragDepthEXT is undeclared until its extension is enabled.
    const Case cases[] = {
        {V1, "void main() { float x = y; }\n", "'y' is not declared"},
        {V1, "void f() {}\nvoid main() { float x = f; }\n", "'f' is not a variable"},
        {V1, "struct S { float x; };\nvoid main() { float x = S; }\n", "syntax error: a type where a value was expected"},
        {V1, "void main() { float x = main; }\n", "'main' is not a variable"},
        {V1, "void main() { float x = vec2; }\n", "syntax error: a type where a value was expected"},
        {V1, "void main() { float x = while; }\n", "syntax error: 'while' is a reserved word"},
        {V1, "void main() { float x = ; }\n", "syntax error: unexpected ';'"},
        {V1, "void main() { float x = 1.0", "unexpected end of the shader, expected ';'"},
        {V1, "void main() { float x = ", "unexpected end of the shader"},
        {V1, "void main() { float x = 1.0 }\n", "syntax error: '}' where ';' was expected"},
        {V1, "void main() { float x = 1.0;\n", "unexpected end of the shader, expected '}'"},
        {F1, "void main() { gl_FragDepthEXT = 1.0; }\n", "'gl_FragDepthEXT' is not declared"},
        {F1, "void main() { gl_FragDepth = 1.0; }\n", "'gl_FragDepth' is not declared"},
        {V1, "void main() { int i = gl_VertexID; }\n", "'gl_VertexID' is not declared"},
        {F2, GLSL_V3 "void main() { gl_FragColor = vec4(1.0); }\n", "'gl_FragColor' is not declared"},
        {F2, GLSL_V3 "void main() { gl_FragDepth = 1.0; }\n", ""},
    };
    RunCases(cases);
    // Here the extension is both offered to the compile and enabled by the directive, so the name
    // refused in the table above becomes available.
    const Result depth = CompileText(F1, "#extension GL_EXT_frag_depth : enable\nvoid main() { gl_FragDepthEXT = 1.0; }\n",
        {"GL_EXT_frag_depth"});
    ASSERT_NE(depth.shader, nullptr) << depth.log;
    // Writing the depth must also be recorded on the shader, not merely accepted.
    EXPECT_EQ(depth.shader->usesFragDepth, 1);
}

// Checks precedence and associativity from the shape of the tree, which an error message alone
// could not show.
TEST(GlslExpressions, Grouping)
{
    // All operands are uniforms or plain variables, so nothing folds and each operator keeps its
    // node.
    const Result result = CompileText(V1, "uniform bool a;\nuniform bool b;\nuniform bool c;\nuniform bool d;\nuniform float x;\n"
                                          "void main() { bool g = a || b ^^ c && d; float s = x - x - x; float p; float q; p = q = x; }\n");
    ASSERT_NE(result.shader, nullptr) << result.log;
    // Main's statements by index: 0 declares g, 1 declares s, 2 and 3 declare p and q, and 4 is
    // the assignment. Adding a statement shifts the indices used below.
    const core::Array<Statement*>& body = result.shader->main->body->statements;
    // a || (b ^^ (c && d))
    const Expression* g = body[0]->declarators[0].initializer;
    EXPECT_EQ(g->op, uint16_t(Operator::LogicalOr));
    // The left operand of || is a alone, so the tighter operators have all gathered on the right.
    EXPECT_EQ(g->operands[0]->kind, ExpressionKind::VariableRef);
    EXPECT_EQ(g->operands[1]->op, uint16_t(Operator::LogicalXor));
    EXPECT_EQ(g->operands[1]->operands[1]->op, uint16_t(Operator::LogicalAnd));
    // (x - x) - x
    const Expression* s = body[1]->declarators[0].initializer;
    // Subtraction groups to the left, so the nested node is on the left and the right operand is a
    // lone x. A leaf has height 1, x - x has 2 and the whole has 3, the figure checked at the end.
    EXPECT_EQ(s->op, uint16_t(Operator::Subtract));
    EXPECT_EQ(s->operands[0]->op, uint16_t(Operator::Subtract));
    EXPECT_EQ(s->operands[1]->kind, ExpressionKind::VariableRef);
    // p = (q = x)
    const Expression* assign = body[4]->expression;
    // Assignment groups to the right, so the value assigned to p is itself an assignment, the one
    // to q.
    EXPECT_EQ(assign->kind, ExpressionKind::Assign);
    EXPECT_EQ(assign->operands[0]->variable->name.View(), "p");
    EXPECT_EQ(assign->operands[1]->kind, ExpressionKind::Assign);
    EXPECT_EQ(assign->operands[1]->operands[0]->variable->name.View(), "q");
    // Heights are kept in the nodes.
    EXPECT_EQ(s->height, 3u);
}

// Structures with equal members remain different types, while precision qualifiers play no part in
// matching.
TEST(GlslExpressions, TypesCompareByIdentityAndIgnorePrecision)
{
    // The last rows probe built-in constants through array sizes. In GLSL ES 1.00 a[0] fits and
    // a[1] does not, so gl_MaxDrawBuffers is 1 there; in 3.00 a[7] needs at least 8. The minimum
    // texel offset is negative, so the subtraction adds its magnitude, and a[14] needs a
    // difference of at least 15.
    const Case cases[] = {
        {V1, "struct A { float x; };\nstruct B { float x; };\nvoid main() { A a = B(1.0); }\n", "cannot initialize a A with a B"},
        {V1, "void main() { lowp float a = 1.0; highp float b = a; mediump vec2 v = vec2(b); }\n", ""},
        {V1, "float a[gl_MaxDrawBuffers];\nvoid main() { a[0] = 1.0; }\n", ""},
        {V1, "float a[gl_MaxDrawBuffers];\nvoid main() { a[1] = 1.0; }\n", "index out of range"},
        {V2, GLSL_V3 "float a[gl_MaxDrawBuffers];\nvoid main() { a[7] = 1.0; }\n", ""},
        {V2, GLSL_V3 "int a[gl_MaxProgramTexelOffset - gl_MinProgramTexelOffset];\nvoid main() { a[14] = 1; }\n", ""},
    };
    RunCases(cases);
}
}
