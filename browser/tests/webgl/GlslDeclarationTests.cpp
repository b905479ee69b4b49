// GLSL declarations: qualifiers and layouts, precisions, arrays and their
// sizes, structures, storage rules, initialisers, uniform blocks and
// functions.

#include "GlslCompileSupport.h"

namespace glsl_declaration_tests
{
using namespace glsltest;

// The rows come in near pairs that differ by one token, so a broken rule shows up as one wrong row
// instead of a broken table. Order is tested apart from repetition: "centroid invariant out"
// expects the message about order, "centroid centroid out" the message about a qualifier given
// twice, and "flat smooth out" the one about a clash within a group. A change to qualifier parsing
// has to keep these three outcomes distinct.
TEST(GlslDeclarations, QualifiersAndLayouts)
{
    // The same word gets a different answer depending on where it stands. "in" at global scope is
    // refused with a message naming GLSL ES 1.00, centroid on a uniform has its own message, and
    // centroid on a vertex input has yet another. For locations, -1, 1u and 4294967295 all expect
    // "invalid location"; the last is 2^32 - 1, which would turn into -1 if it were narrowed to a
    // signed 32-bit integer. Adjacent string literals are joined by the compiler, so each row is
    // one source text.
    const Case cases[] = {
        {F1, "lowp highp float x;\n" GLSL_MAIN, "more than one precision qualifier"},
        {V1, "highp const float x = 1.0;\n" GLSL_MAIN, "qualifiers in the wrong order"},
        {V1, "const lowp float x = 1.0;\n" GLSL_MAIN, ""},
        {V1, "invariant varying vec4 v;\n" GLSL_MAIN, ""},
        {V1, "invariant uniform vec4 v;\n" GLSL_MAIN, "invariant can only qualify varyings"},
        {V1, "invariant invariant varying vec4 v;\n" GLSL_MAIN, "invariant given twice"},
        {V1, "uniform attribute vec4 v;\n" GLSL_MAIN, "more than one storage qualifier"},
        {V1, "in vec4 v;\n" GLSL_MAIN, "in and out can only qualify parameters in GLSL ES 1.00"},
        {F1, "attribute vec4 v;\n" GLSL_MAIN, "attributes can only be declared in the vertex shader"},
        {F2, GLSL_V3 "centroid in highp vec2 v;\nout highp vec4 o;\n" GLSL_MAIN, ""},
        {F2, GLSL_V3 "centroid uniform vec2 v;\n" GLSL_MAIN, "centroid can only qualify in or out"},
        {V2, GLSL_V3 "centroid in vec2 v;\n" GLSL_MAIN, "interpolation qualifiers only apply to shader inputs and outputs"},
        {V2, GLSL_V3 "invariant centroid out vec4 v;\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "centroid invariant out vec4 v;\n" GLSL_MAIN, "qualifiers in the wrong order"},
        {V2, GLSL_V3 "flat smooth out vec4 v;\n" GLSL_MAIN, "more than one interpolation qualifier"},
        {V2, GLSL_V3 "centroid centroid out vec4 v;\n" GLSL_MAIN, "centroid given twice"},
        {V2, GLSL_V3 "layout(location = 0x3) in vec4 a;\n" GLSL_MAIN, ""},
        // Packing and matrix layouts belong to uniform blocks, their members and the default statement.
        {V2, GLSL_V3 "layout(std140) uniform vec4 a;\n" GLSL_MAIN, "block layouts only apply to uniform blocks and their members"},
        {V2, GLSL_V3 "layout(row_major) uniform mat4 m;\n" GLSL_MAIN, "block layouts only apply to uniform blocks and their members"},
        {V2, GLSL_V3 "layout(location = 0, column_major) in vec4 a;\n" GLSL_MAIN, "block layouts only apply to uniform blocks and their members"},
        {V2, GLSL_V3 "layout(std140, row_major) uniform;\nlayout(std140) uniform B { layout(column_major) mat4 m; };\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "layout(location = -1) in vec4 a;\n" GLSL_MAIN, "invalid location"},
        {V2, GLSL_V3 "layout(location = 1u) in vec4 a;\n" GLSL_MAIN, "invalid location"},
        {V2, GLSL_V3 "layout(location = 4294967295) in vec4 a;\n" GLSL_MAIN, "invalid location"},
        {V2, GLSL_V3 "layout(location = 1) uniform vec4 a;\n" GLSL_MAIN,
            "locations can only be given to vertex shader inputs and fragment shader outputs"},
        {V2, GLSL_V3 "layout(packed) uniform B { vec4 a; };\n" GLSL_MAIN, "the layout 'packed' is not supported in WebGL"},
        {V2, GLSL_V3 "layout(shared) uniform B { vec4 a; };\n" GLSL_MAIN, "the layout 'shared' is not supported in WebGL"},
        {V2, GLSL_V3 "layout(foo) uniform B { vec4 a; };\n" GLSL_MAIN, "unknown layout qualifier 'foo'"},
        {V2, GLSL_V3 "layout(1) uniform B { vec4 a; };\n" GLSL_MAIN, "invalid layout qualifier"},
        {V2, GLSL_V3 "layout(std140, row_major) uniform;\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "layout(std140);\n" GLSL_MAIN, "a declaration must declare something"},
        {V1, "uniform float;\n" GLSL_MAIN, "a declaration must declare something"},
        {V1, "lowp float;\n" GLSL_MAIN, ""},
        {V1, "struct S { float x; };\n" GLSL_MAIN, ""},
        {V1, "const struct S { float x; };\n" GLSL_MAIN, "a declaration must declare something"},
        {V1, "inout float x;\n" GLSL_MAIN, "inout can only qualify parameters"},
    };
    RunCases(cases);
}

// Checks the values stored for locations, which a table of messages cannot show. Number bases are
// the point: a literal starting with 0x is hexadecimal and one starting with a plain 0 is octal.
TEST(GlslDeclarations, LocationNumbers)
{
    // 0x3 gives 3, and 010 is octal, so it gives 1 * 8 + 0 = 8. A reader that took the second as
    // decimal would store 10, and one that stopped at the leading zero would store 0. The two
    // locations differ, so the inputs do not compete for one slot.
    const Result result = CompileText(V2, GLSL_V3 "layout(location = 0x3) in vec4 a;\nlayout(location = 010) in vec4 b;\n" GLSL_MAIN);
    // A fatal assertion, because the loop below dereferences the shader. The log is streamed so
    // that a failed compile reports its reason here.
    ASSERT_NE(result.shader, nullptr) << result.log;
    std::vector<int32_t> locations;
    // The storage filter keeps other entries of the variable list out of the result. Locations are
    // gathered in list order and compared as a sequence, so the check also relies on the list
    // following declaration order: 8 before 3 would fail.
    for (const auto& variable : result.shader->variables)
        if (variable->storage == Storage::VertexInput)
            locations.push_back(variable->location);
    EXPECT_EQ(locations, (std::vector<int32_t>{3, 8}));
}

// Default precisions are scoped like declarations. A precision statement in an inner block ends
// with that block's closing brace, so the float declared after it is again without a precision,
// while one declared in the same scope as the statement is covered.
TEST(GlslDeclarations, Precisions)
{
    // The default is looked up per type: sampler3D expects the missing precision message, while
    // sampler2D and samplerCube have defaults in the language. The need for a precision reaches
    // function return types too, as the vec3 f() row shows. A precision qualifier on a bool or a
    // structure is an error of its own, separate from a missing one.
    const Case cases[] = {
        {F1, "precision mediump float;\nfloat x;\n" GLSL_MAIN, ""},
        {F1, "float x;\n" GLSL_MAIN, "no precision specified for float"},
        {F1, "highp float x;\n" GLSL_MAIN, ""},
        {F1, "int x;\n" GLSL_MAIN, ""},
        {F1, "vec3 f() { return vec3(1.0); }\n" GLSL_MAIN, "no precision specified for float"},
        {F1, "void main() { precision highp float; float x; }\n", ""},
        {F1, "void main() { { precision highp float; } float x; }\n", "no precision specified for float"},
        {V2, GLSL_V3 "uniform sampler3D s;\n" GLSL_MAIN, "no precision specified for sampler3D"},
        {V2, GLSL_V3 "uniform highp sampler3D s;\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "precision lowp isampler2D;\nuniform isampler2D s;\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "uniform sampler2D s;\nuniform samplerCube c;\n" GLSL_MAIN, ""},
        {V1, "precision highp vec4;\n" GLSL_MAIN, "precision can only be set for float, int and the sampler types"},
        {V2, GLSL_V3 "precision highp uint;\n" GLSL_MAIN, "precision can only be set for float, int and the sampler types"},
        {V1, "precision high float;\n" GLSL_MAIN, "precision takes lowp, mediump or highp"},
        {V1, "lowp bool b;\n" GLSL_MAIN, "precision qualifiers do not apply to bool"},
        {V1, "struct S { float x; };\nlowp S s;\n" GLSL_MAIN, "precision qualifiers do not apply to S"},
    };
    RunCases(cases);
}

// Covers how an array size is folded, checked and, for an unsized array, taken from its
// initialiser. The table holds the messages; the compile after it reads the size that was stored.
TEST(GlslDeclarations, ArraysAndSizes)
{
    // The limits work out as follows, counting one word per component. 1073741824 vec4 make
    // 4294967296 words, which is 2^32 and would wrap to 0. Two arrays of 300000000 vec4 make
    // 1200000000 words each, which fits a signed 32-bit integer, but their sum of 2400000000 does
    // not, so the total must be checked as members are added. 134217727 mat4 make 2147483632
    // words, just under 2^31, which places that row right at the edge.
    const Case cases[] = {
        {V1, "float a[0];\n" GLSL_MAIN, "the size of an array must be greater than zero"},
        {V1, "float a[-1];\n" GLSL_MAIN, "the size of an array must be greater than zero"},
        {V1, "float a[2.0];\n" GLSL_MAIN, "the size of an array must be a constant integer expression"},
        {V1, "uniform int n;\nfloat a[n];\n" GLSL_MAIN, "the size of an array must be a constant integer expression"},
        {V1, "const int n = 3;\nfloat a[n * 2 + gl_MaxDrawBuffers];\n" GLSL_MAIN, ""},
        {V1, "float a[];\n" GLSL_MAIN, "an array must have a size"},
        {V2, GLSL_V3 "float a[2][3];\n" GLSL_MAIN, "arrays of arrays are not in GLSL ES 3.00"},
        {V2, GLSL_V3 "float[2] a[3];\n" GLSL_MAIN, "arrays of arrays are not in GLSL ES"},
        {V2, GLSL_V3 "float a[] = float[](1.0, 2.0);\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "float a[];\n" GLSL_MAIN, "an unsized array must be initialized"},
        {V2, GLSL_V3 "uniform float u[];\n" GLSL_MAIN, "an array must have a size"},
        {V2, GLSL_V3 "float a[3] = float[](1.0, 2.0);\n" GLSL_MAIN, "cannot initialize a float[3] with a float[2]"},
        {V1, "float b[2];\nfloat a[2] = b;\n" GLSL_MAIN, "arrays, and structures holding them, cannot be initialized in GLSL ES 1.00"},
        {V2, GLSL_V3 "uniform float u[2u];\n" GLSL_MAIN, ""},
        // A uint size above the signed range, and sizes whose words would pass 32 bits, are refused.
        {V2, GLSL_V3 "uniform float u[3000000000u];\n" GLSL_MAIN, "the size of an array is too large"},
        {V2, GLSL_V3 "uniform vec4 u[1073741824];\n" GLSL_MAIN, "the type vec4[1073741824] is too large"},
        {V2, GLSL_V3 "struct S { vec4 a[300000000]; vec4 b[300000000]; };\n" GLSL_MAIN, "the type S is too large"},
        {V2, GLSL_V3 "uniform mat4 u[134217727];\n" GLSL_MAIN, ""},
    };
    RunCases(cases);
    // The size is left out of the declaration, so it has to come from the two constructor
    // arguments. The array is local to main, which means the shader's variable list must include
    // locals for the loop below to find it.
    const Result result = CompileText(V2, GLSL_V3 "void main() { float a[] = float[](1.0, 2.0); }\n");
    ASSERT_NE(result.shader, nullptr);
    // Starting at 0 makes a missing variable fail the check below, since 0 can never equal the
    // expected 2.
    int32_t size = 0;
    for (const auto& variable : result.shader->variables)
        if (variable->name.View() == "a")
            size = variable->type.arraySize;
    EXPECT_EQ(size, 2);
}

// Beyond the message table, two compiles look at the records left behind: the name given to a
// structure without one, and the order of declaration entries when a structure and a variable
// share one statement.
TEST(GlslDeclarations, Structures)
{
    // Nesting depth counts the outermost structure as 1: D holds C, which holds B, which holds A,
    // giving 4, and E around D gives 5 and the depth message. Names follow scope: after "float S;"
    // inside main, S is a variable, so "S s;" is read as an expression and the parser stops at 's'
    // expecting ';'. In "S S;" the type is read before the new variable hides it.
    const Case cases[] = {
        {V1, "struct S { float x; } s;\n" GLSL_MAIN, ""},
        {V1, "struct { highp float x; } s;\n" GLSL_MAIN, ""},
        {V1, "struct S { };\n" GLSL_MAIN, "a structure must have members"},
        {V1, "struct S { float x; float x; };\n" GLSL_MAIN, "'x' is already a member of the structure"},
        {V1, "struct S { uniform float x; };\n" GLSL_MAIN, "members of a structure cannot be qualified"},
        {V1, "struct S { void x; };\n" GLSL_MAIN, "a member of a structure cannot be void"},
        {V1, "struct S { struct T { float x; } t; };\n" GLSL_MAIN, "structures cannot be defined in structures"},
        {V1, "struct S { float; };\n" GLSL_MAIN, "syntax error: a member of a structure must be named"},
        {V1, "struct S { float gl_x; };\n" GLSL_MAIN, "'gl_x': identifiers starting with gl_ are reserved"},
        {V1, "struct S { float x; };\nstruct S { float y; };\n" GLSL_MAIN, "'S' is already declared"},
        {V1, "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\nstruct D { C c; };\n" GLSL_MAIN, ""},
        {V1, "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\nstruct D { C c; };\nstruct E { D d; };\n" GLSL_MAIN,
            "structures are nested more than 4 deep"},
        {V1, "void main() { struct S { float x; }; S s; s.x = 1.0; }\n", ""},
        // A type alone may lead the declarators, at the global scope as inside functions.
        {V1, "struct S { float x; }, a;\nvoid main() { a.x = 1.0; }\n", ""},
        {V1, "uniform struct S { float x; }, a, b;\nvoid main() { gl_Position = vec4(a.x + b.x); }\n", ""},
        {V1, "float, f;\nvoid main() { f = 1.0; }\n", ""},
        {V1, "void main() { struct S { float x; }, a; a.x = 1.0; }\n", ""},
        {V1, "float, g();\n" GLSL_MAIN, "syntax error: '(' where ';' was expected"},
        {V1, "float,;\n" GLSL_MAIN, "syntax error: unexpected ';'"},
        {V1, "struct S { float x; };\nvoid main() { S S; }\n", ""},
        {V1, "struct S { float x; };\nvoid main() { float S; S s; }\n", "syntax error: 's' where ';' was expected"},
        {V2, GLSL_V3 "struct S { float x[]; };\n" GLSL_MAIN, "an array must have a size"},
        {V2, GLSL_V3 "struct S { float[2] x[2]; };\n" GLSL_MAIN, "arrays of arrays are not in GLSL ES"},
    };
    RunCases(cases);

    // An unnamed structure still needs a name of its own, for instance when it has to be written
    // out as a type. The member carries highp, although the point here is the structure's name.
    const Result named = CompileText(V1, "struct { highp float x; } s;\n" GLSL_MAIN);
    ASSERT_NE(named.shader, nullptr);
    const StructType* anonymous = nullptr;
    // The list may hold named structures as well, so the flag picks the entry. The source defines
    // a single unnamed structure; with several, the last would win. The pointer is borrowed from
    // the shader, so named must outlive its use.
    for (const auto& structure : named.shader->structs)
        if (structure->anonymous)
            anonymous = structure.Get();
    ASSERT_NE(anonymous, nullptr);
    // The expected name is built from the structure's own id, so the test fixes the pattern and
    // not a particular number: an id of 5 would require _webgl_struct5. Passing the length
    // explicitly avoids relying on a terminating zero in the stored name.
    EXPECT_EQ(std::string(anonymous->name.Data(), anonymous->name.Length()), "_webgl_struct" + std::to_string(anonymous->id));

    // A structure defined with a variable gives a Struct entry, then a Variables entry.
    const Result both = CompileText(V1, "struct S { float x; } s;\n" GLSL_MAIN);
    ASSERT_NE(both.shader, nullptr);
    // Three entries come from two statements: the structure S, the variable s and main. The count
    // is asserted first because the next lines index up to 2.
    ASSERT_EQ(both.shader->declarations.Count(), 3u);
    // The structure must come before the variable, since anything walking the entries in order
    // needs the type before its first use.
    EXPECT_EQ(both.shader->declarations[0].kind, DeclarationKind::Struct);
    EXPECT_EQ(both.shader->declarations[1].kind, DeclarationKind::Variables);
    EXPECT_EQ(both.shader->declarations[2].kind, DeclarationKind::Function);
}

// What a variable may be depends on its storage, its type and the language version together, so
// the same type recurs under different storage and the same initialiser under different versions.
TEST(GlslDeclarations, StorageRules)
{
    // Rules look through structures: an int member makes the whole output structure need flat, and
    // a sampler member bars a plain variable of that structure. Initialising a global from a
    // uniform, "u * 2.0", is listed for both versions but expects the constant expression message
    // under GLSL_V3, while an attribute, a texture lookup or gl_FragCoord expects it in the older
    // language. "texture" is a built-in name in GLSL ES 3.00 and "texture2D" is not, hence the
    // different outcome for those two names.
    const Case cases[] = {
        {V2, GLSL_V3 "flat out int i;\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "out int i;\n" GLSL_MAIN, "integer shader inputs and outputs must be flat"},
        {V2, GLSL_V3 "out bool b;\n" GLSL_MAIN, "shader inputs and outputs cannot be booleans or samplers"},
        {F2, GLSL_V3 "out mat2 m;\n" GLSL_MAIN, "fragment shader outputs can only be scalars and vectors of numbers"},
        {F2, GLSL_V3 "out highp ivec4 o[2];\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "in bool b;\n" GLSL_MAIN, "vertex shader inputs can only be scalars, vectors and matrices of numbers"},
        {V2, GLSL_V3 "in float a[2];\n" GLSL_MAIN, "vertex shader inputs can only be scalars, vectors and matrices of numbers"},
        {V2, GLSL_V3 "in mat3 m;\nin ivec2 i;\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "struct S { float x; };\nout S s[2];\n" GLSL_MAIN, "shader inputs and outputs cannot be arrays of structures"},
        {V2, GLSL_V3 "struct S { float x[2]; };\nout S s;\n" GLSL_MAIN,
            "a structure of shader inputs and outputs can hold numbers, vectors and matrices only"},
        {V2, GLSL_V3 "struct S { int x; };\nout S s;\n" GLSL_MAIN, "integer shader inputs and outputs must be flat"},
        {V2, GLSL_V3 "struct S { int x; vec2 y; };\nflat out S s;\n" GLSL_MAIN, ""},
        {V1, "attribute int a;\n" GLSL_MAIN, "attributes can only be float, vectors of floats and matrices"},
        {V1, "attribute vec4 a[2];\n" GLSL_MAIN, "attributes can only be float, vectors of floats and matrices"},
        {V1, "varying ivec2 v;\n" GLSL_MAIN, "varyings can only be float, vectors of floats, matrices and arrays of those"},
        {V1, "varying mat3 v[2];\n" GLSL_MAIN, ""},
        {V1, "void v;\n" GLSL_MAIN, "variables cannot be void"},
        {V1, "sampler2D s;\n" GLSL_MAIN, "samplers can only be uniforms or parameters"},
        {V1, "struct S { sampler2D t; };\nS s;\n" GLSL_MAIN, "samplers can only be uniforms or parameters"},
        {V1, "struct S { sampler2D t; };\nuniform S s;\n" GLSL_MAIN, ""},
        {V1, "void main() { uniform float x; }\n", "local variables can only be const"},
        {V1, "uniform float u = 1.0;\n" GLSL_MAIN, "shader inputs, outputs and uniforms cannot be initialized"},
        {V1, "const float c;\n" GLSL_MAIN, "a const variable must be initialized"},
        {V1, "uniform float u;\nconst float c = u;\n" GLSL_MAIN, "a const variable must be initialized with a constant expression"},
        {V1, "float f = 1;\n" GLSL_MAIN, "cannot initialize a float with a int"},
        {V1, "uniform float u;\nfloat g = u * 2.0;\n" GLSL_MAIN, ""},
        {V1, "attribute float a;\nfloat g = a;\n" GLSL_MAIN, "a global variable must be initialized with a constant expression"},
        {F1, GLSL_FP "uniform sampler2D s;\nvec4 g = texture2D(s, vec2(0.0));\n" GLSL_MAIN,
            "a global variable must be initialized with a constant expression"},
        {F1, GLSL_FP "vec4 g = gl_FragCoord;\n" GLSL_MAIN, "a global variable must be initialized with a constant expression"},
        {V2, GLSL_V3 "uniform float u;\nfloat g = u * 2.0;\n" GLSL_MAIN, "a global variable must be initialized with a constant expression"},
        {V1, "invariant gl_Position;\n" GLSL_MAIN, ""},
        {F1, "invariant gl_FragCoord;\n" GLSL_MAIN, ""},
        {F2, GLSL_V3 "invariant gl_FragCoord;\n" GLSL_MAIN, "'gl_FragCoord' cannot be made invariant"},
        {V1, "invariant nothing;\n" GLSL_MAIN, "'nothing' is not declared"},
        {V1, "void main() { invariant gl_Position; }\n", "invariant can only be declared at the global scope"},
        {V1, "invariant uniform float u;\n" GLSL_MAIN, "invariant can only qualify varyings"},
        {V2, GLSL_V3 "invariant uniform float u;\n" GLSL_MAIN, "invariant can only qualify outputs"},
        {V1, "float x;\nfloat x;\n" GLSL_MAIN, "'x' is already declared"},
        {V2, GLSL_V3 "float texture;\n" GLSL_MAIN, "'texture' is the name of a built-in function"},
        {V2, GLSL_V3 "void main() { float texture2D; }\n", ""},
    };
    RunCases(cases);
}

// Block members are visible in two ways. With an instance name they are reached through it, as in
// b.a; without one they enter the global scope directly, which is why a later "uniform vec4 a"
// clashes with a member a.
TEST(GlslDeclarations, UniformBlocks)
{
    // The instance name is not a value: "b;" as a statement expects an error although b.a on the
    // same line is an ordinary expression. Block names must be unique even when their members
    // differ, as the two B rows with a and c show. A structure may be used as a member type if it
    // was defined earlier, but not defined inside the block, whether it is named or not.
    const Case cases[] = {
        {V2, GLSL_V3 "uniform B { vec4 a; mat4 m; } b;\nvoid main() { gl_Position = b.a * b.m; }\n", ""},
        {V2, GLSL_V3 "uniform B { vec4 a; };\nvoid main() { gl_Position = a; }\n", ""},
        {V2, GLSL_V3 "uniform B { vec4 a; } b[2];\nvoid main() { gl_Position = b[1].a; }\n", ""},
        {V2, GLSL_V3 "uniform B { vec4 a; } b;\nvoid main() { gl_Position = b.a; b; }\n", "a uniform block is not a value, only its members are"},
        {F2, GLSL_V3 "uniform B { highp sampler2D s; };\n" GLSL_MAIN, "uniform blocks cannot hold samplers"},
        {V2, GLSL_V3 "uniform B { vec4 a; };\nuniform B { vec4 c; };\n" GLSL_MAIN, "'B': a uniform block of that name is declared already"},
        {V2, GLSL_V3 "invariant uniform B { vec4 a; };\n" GLSL_MAIN, "a uniform block cannot be invariant"},
        {V2, GLSL_V3 "uniform B { in vec4 a; };\n" GLSL_MAIN, "members of a uniform block can only be uniforms"},
        {V2, GLSL_V3 "uniform B { invariant vec4 a; };\n" GLSL_MAIN, "members of a uniform block cannot be invariant"},
        {V2, GLSL_V3 "uniform B { float a[]; };\n" GLSL_MAIN, "an array must have a size"},
        {V2, GLSL_V3 "uniform B { vec4 a; };\nuniform vec4 a;\n" GLSL_MAIN, "'a' is already declared"},
        {V2, GLSL_V3 "uniform B { layout(row_major) mat4 m; uniform vec4 v; } b;\n" GLSL_MAIN, ""},
        {V1, "uniform B { vec4 a; };\n" GLSL_MAIN, "'B' is not a type"},
        {V2, GLSL_V3 "uniform B { };\n" GLSL_MAIN, "a uniform block must have members"},
        {V2, GLSL_V3 "uniform B { } b;\n" GLSL_MAIN, "a uniform block must have members"},
        {V2, GLSL_V3 "uniform B { struct S { vec4 a; } s; };\n" GLSL_MAIN, "structures cannot be defined in uniform blocks"},
        {V2, GLSL_V3 "uniform B { struct { vec4 a; } s; } b;\n" GLSL_MAIN, "structures cannot be defined in uniform blocks"},
        {V2, GLSL_V3 "struct S { vec4 a; };\nuniform B { S s; } b;\nvoid main() { gl_Position = b.s.a; }\n", ""},
    };
    RunCases(cases);

    // Matrix order is inherited in steps: the default statement sets row_major, the block takes
    // it, and each member takes the block's order unless it has its own layout. Here m overrides
    // it and n does not. main reads one column of m, which is a vec4 and so fits gl_Position.
    const Result result = CompileText(V2, GLSL_V3 "layout(row_major) uniform;\nuniform B { layout(column_major) mat4 m; mat4 n; } b;\n"
                                               "void main() { gl_Position = b.m[0]; }\n");
    ASSERT_NE(result.shader, nullptr) << result.log;
    ASSERT_EQ(result.shader->uniformBlocks.Count(), 1u);
    // A reference into the shader held by result, taken after the count has been asserted so that
    // index 0 exists.
    const UniformBlock& block = *result.shader->uniformBlocks[0];
    // The block has no layout of its own, so the 1 can come only from the default statement ahead
    // of it.
    EXPECT_EQ(block.rowMajor, 1);
    ASSERT_EQ(block.members.Count(), 2u);
    // The member's column_major wins over the inherited order. Together with the 1 expected for n,
    // this catches an override that leaks into later members or into the block.
    EXPECT_EQ(block.members[0]->rowMajor, 0);
    EXPECT_EQ(block.members[1]->rowMajor, 1);
    // Reading b.m[0] touches a single member, yet the use is recorded on the block as a whole.
    EXPECT_EQ(block.used, 1);
}

// A declaration is matched to an earlier one by name and parameter types, and only then are return
// type and parameter qualifiers compared. That is why f(float) and f(int) can stand side by side,
// while changing in to out on the same types is a conflict.
TEST(GlslDeclarations, Functions)
{
    // Parameters share the scope of the function's outermost block, so "float x" directly in the
    // body clashes with parameter x, while the same line one block deeper merely hides it.
    // Functions and variables share one namespace, checked in both orders by the x and f rows.
    // GLSL ES 1.00 lets a built-in be overloaded but not redefined: sin(int) is a new overload,
    // and sin(1.0) in the same shader still finds the built-in. Under GLSL_V3 both are refused.
    const Case cases[] = {
        {V1, "int main() { return 0; }\n", "main must be void main()"},
        {V1, "void main(float x) {}\n", "main must be void main()"},
        {V1, "void main(void) {}\n", ""},
        {V1, "void f();\nvoid f();\n" GLSL_MAIN, "'f' is declared twice"},
        {V2, GLSL_V3 "void f();\nvoid f();\n" GLSL_MAIN, ""},
        {V1, "void f() {}\nvoid f();\n" GLSL_MAIN, ""},
        {V1, "void f() {}\nvoid f() {}\n" GLSL_MAIN, "'f' is defined twice"},
        {V1, "void f(in float x);\nvoid f(out float x) {}\n" GLSL_MAIN, "'f' is declared again with other parameter qualifiers"},
        {V1, "void f(float x);\nint f(float x) { return 1; }\n" GLSL_MAIN, "'f' is declared again with another return type"},
        {V1, "void f(float x);\nvoid f(int x);\nvoid f(float x) {}\nvoid f(int x) {}\n" GLSL_MAIN, ""},
        {V2, GLSL_V3 "float sin(float x) { return x; }\n" GLSL_MAIN, "'sin': built-in functions cannot be redefined or overloaded"},
        {V1, "float sin(float x) { return x; }\n" GLSL_MAIN, "'sin': built-in functions cannot be redefined"},
        {V1, "float sin(int x) { return 1.0; }\nvoid main() { float a = sin(1); float b = sin(1.0); }\n", ""},
        {F1, "float sin(float x) { return x; }\n" GLSL_MAIN, "no precision specified for float"},
        {V1, "void f(out sampler2D s) {}\n" GLSL_MAIN, "samplers can only be in parameters"},
        {V1, "void f(const in int x) {}\n" GLSL_MAIN, ""},
        {V1, "void f(in const int x) {}\n" GLSL_MAIN, "more than one storage qualifier"},
        {V1, "void f(uniform int x) {}\n" GLSL_MAIN, "parameters can only be const, in, out or inout"},
        {V1, "void f(void x) {}\n" GLSL_MAIN, "parameters cannot be void"},
        {V1, "void f(struct S { float x; } s) {}\n" GLSL_MAIN, "structures cannot be defined in parameters"},
        {V1, "void f(float, int) {}\n" GLSL_MAIN, ""},
        {V1, "void f(float x, float x) {}\n" GLSL_MAIN, "'x' is already declared"},
        {V1, "void f(float x) { float x; }\n" GLSL_MAIN, "'x' is already declared"},
        {V1, "void f(float x) { { float x; } }\n" GLSL_MAIN, ""},
        {V1, "float[2] f() { return float[2](1.0, 2.0); }\n" GLSL_MAIN, "syntax error: unexpected '['"},
        {V2, GLSL_V3 "float[2] f() { return float[2](1.0, 2.0); }\n" GLSL_MAIN, ""},
        {V1, "struct S { float a[2]; };\nS f() { S s; return s; }\n" GLSL_MAIN,
            "functions cannot return arrays, or structures holding them, in GLSL ES 1.00"},
        {V1, "sampler2D f() {}\n" GLSL_MAIN, "functions cannot return samplers"},
        {V1, "uniform float f() { return 1.0; }\n" GLSL_MAIN, "a function's return type can only have a precision"},
        {V1, "highp float f() { return 1.0; }\n" GLSL_MAIN, ""},
        {V1, "float x;\nvoid x() {}\n" GLSL_MAIN, "'x' is already declared"},
        {V1, "void f() {}\nfloat f;\n" GLSL_MAIN, "'f' is already declared"},
        {V1, "void f() x\n" GLSL_MAIN, "syntax error: unexpected 'x'"},
        {V1, "void main() { void g(); }\n", "functions can only be declared at the global scope"},
        {V1, "void f(float gl_x) {}\n" GLSL_MAIN, "'gl_x': identifiers starting with gl_ are reserved"},
    };
    RunCases(cases);

    // The prototype's record stays the function, with the definition's body and parameters.
    const Result result = CompileText(V1, "void f(float);\nvoid f(float named) {}\nvoid main() { f(1.0); }\n");
    ASSERT_NE(result.shader, nullptr) << result.log;
    // Three function statements leave two entries, as the prototype and definition of f are merged
    // and main is the other. A third entry would mean the definition had been recorded separately.
    ASSERT_EQ(result.shader->declarations.Count(), 2u);
    // Entry 0 is where the prototype stood, so the position comes from the first declaration even
    // though the contents come from the definition.
    const Function* f = result.shader->declarations[0].function;
    ASSERT_NE(f, nullptr);
    // The prototype has no body, so a non-null one shows that the definition was merged into this
    // record.
    EXPECT_NE(f->body, nullptr);
    EXPECT_EQ(f->line, 2);
    ASSERT_EQ(f->parameters.Count(), 1u);
    // The prototype leaves its parameter unnamed, so this name can come only from the definition.
    // The body refers to parameters by the definition's names, which is why those must replace the
    // prototype's.
    EXPECT_EQ(std::string(f->parameters[0]->name.Data(), f->parameters[0]->name.Length()), "named");
    // main calls f(1.0) after both declarations, and that call must mark the merged record that is
    // in the list.
    EXPECT_EQ(f->reachable, 1);
}
}
