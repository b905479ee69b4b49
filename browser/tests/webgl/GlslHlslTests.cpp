// The HLSL writer: literals and type names, both entry points, statements,
// loops and switches, uniform loads, dynamic indexing, built-ins, texture
// calls, constructors, the support library, and the error line. Every
// program text is also run through a structural check: balanced brackets,
// each called helper or user function defined before its first call, no
// definition written twice, and the same text when translated again.

#include "GlslCompileSupport.h"

#include "browser/webgl/glsl/Hlsl.h"
#include "browser/webgl/glsl/Link.h"
#include "browser/webgl/Device.h"
#include "browser/webgl/GPUCommand.h"
#include "browser/webgl/GPUObjects.h"
#include "core/Format.h"
#include "core/tests/TestSupport.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace glsl_hlsl_tests
{
using namespace glsltest;

namespace
{
    // Copies by length into a std::string, which gives the tests find, substr and readable failure
    // messages.
    std::string Std(const core::String& text) { return std::string(text.Data(), text.Length()); }

    bool IsIdentifierChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

    // The structural faults of one stage text, "" when there are none.
    std::string StructuralFaults(const std::string& text)
    {
        // An error line has no structure to check, so it passes here. Callers that need a real
        // shader have to look for #error themselves.
        if (text.rfind("#error ", 0) == 0)
            return "";
        // Braces and parentheses are counted apart. Each count has to end at zero and may not drop
        // below it on the way, so a text with equal numbers in the wrong order, such as ")(", is
        // reported as well.
        int braces = 0;
        int parentheses = 0;
        for (char c : text)
        {
            braces += c == '{' ? 1 : c == '}' ? -1 : 0;
            parentheses += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (braces < 0 || parentheses < 0)
                return "a closing bracket without its opening one";
        }
        if (braces != 0 || parentheses != 0)
            return "unbalanced brackets";
        // Function definitions: a line at column 0 "type name(...)" followed by a "{" line.
        std::map<std::string, size_t> firstDefinition;
        // Whole head lines are kept here, while the map holds bare names. Overloads share a name
        // but differ in their head, so only an identical line counts as a second definition.
        std::set<std::string> heads;
        size_t at = 0;
        while (at < text.size())
        {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            // When the newline is the last character, end + 1 equals the size, a position that
            // compare still accepts.
            const bool next = end != std::string::npos && text.compare(end + 1, 2, "{\n") == 0;
            const size_t open = line.find('(');
            const size_t space = line.find(' ');
            // The first space has to come before the parenthesis, so a return type stands in front
            // of the name. Indented lines, preprocessor lines, structs and constant buffers are
            // left out, since they can also be followed by a brace line.
            if (next && !line.empty() && line[0] != '\t' && line[0] != '#' && open != std::string::npos && space != std::string::npos &&
                space < open && line.compare(0, 7, "struct ") != 0 && line.compare(0, 8, "cbuffer ") != 0)
            {
                // Takes the last space before the parenthesis, so a return type of several words
                // still leaves only the name: "float _g_f_3(float x)" gives "_g_f_3".
                const size_t nameStart = line.rfind(' ', open) + 1;
                const std::string name = line.substr(nameStart, open - nameStart);
                if (!heads.insert(line).second)
                    return "defined twice: " + line;
                // emplace does nothing for a name already present, so the position of the earliest
                // overload is kept.
                firstDefinition.emplace(name, at);
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        // Prototypes of user functions stand ahead of their definitions.
        for (size_t i = 0; i + 1 < text.size(); ++i)
        {
            // Stops only where an identifier begins, so an underscore inside a longer name is not
            // taken for the start of another one.
            if (text[i] != '_' || (i > 0 && IsIdentifierChar(text[i - 1])))
                continue;
            size_t j = i;
            while (j < text.size() && IsIdentifierChar(text[j]))
                ++j;
            const std::string name = text.substr(i, j - i);
            // Definitions and prototypes match this as well as calls. A definition passes its own
            // check because the recorded position is the start of its line, which is not after the
            // name.
            if (j < text.size() && text[j] == '(' && (name.rfind("_webgl_", 0) == 0 || name.rfind("_g_", 0) == 0))
            {
                const auto found = firstDefinition.find(name);
                if (found == firstDefinition.end())
                    return "called but never defined: " + name;
                // User functions are exempt from the order check because a prototype can make a
                // later definition callable. They still need a definition somewhere in the text.
                const bool user = name.rfind("_g_", 0) == 0;
                if (!user && found->second > i)
                    return "called before its definition: " + name;
            }
            // j stands on a character that cannot be part of an identifier, so the loop's own
            // increment may step over it without missing a name.
            i = j;
        }
        return "";
    }

    // Takes a pair of GLSL sources through compile, link and writing, and runs the common checks
    // on both texts in the constructor. A test that builds one therefore gets the bracket,
    // definition and repeatability checks without asking for them.
    struct Program
    {
        core::Ptr<Shader> vertex;
        core::Ptr<Shader> fragment;
        ProgramInfo info;
        std::string vertexText;
        std::string pixelText;

        Program(const std::string& vs, const std::string& fs, std::initializer_list<const char*> extensions = {}, uint8_t polygonOffset = 0)
        {
            // Only the vertex source decides the version for both stages, so the two sources have
            // to be written for the same one.
            const bool webgl2 = vs.rfind("#version 300 es", 0) == 0;
            const Result v = CompileText(webgl2 ? V2 : V1, vs, extensions);
            const Result f = CompileText(webgl2 ? F2 : F1, fs, extensions, webgl2 ? 8 : 4);
            EXPECT_NE(v.shader, nullptr) << v.log;
            EXPECT_NE(f.shader, nullptr) << f.log;
            // A failed EXPECT does not stop the constructor, and the shaders are dereferenced
            // below. Both texts then stay empty.
            if (v.shader == nullptr || f.shader == nullptr)
                return;
            // The results are const, so the cast is what allows the shader pointer to be moved
            // into the member.
            vertex = std::move(const_cast<Result&>(v).shader);
            fragment = std::move(const_cast<Result&>(f).shader);
            LinkLimits limits;
            // Has to agree with the count given to the fragment compile above, 8 or 4, so that
            // compiling and linking work to the same limit.
            limits.drawBuffers = webgl2 ? 8 : 4;
            core::String message;
            EXPECT_TRUE(Link(*vertex, *fragment, limits, info, message)) << Std(message);
            vertexText = Std(WriteProgramHlsl(*vertex, info, &polygonOffset));
            pixelText = Std(WriteProgramHlsl(*fragment, info, &polygonOffset));
            EXPECT_EQ(StructuralFaults(vertexText), "") << vertexText;
            EXPECT_EQ(StructuralFaults(pixelText), "") << pixelText;
            // Writing again from the same shader and link result has to give the same bytes. State
            // left behind by the first run, such as a counter for temporary names, would show up
            // here.
            EXPECT_EQ(Std(WriteProgramHlsl(*vertex, info, &polygonOffset)), vertexText);
            EXPECT_EQ(Std(WriteProgramHlsl(*fragment, info, &polygonOffset)), pixelText);
        }
    };

    // Moves on by one character after each hit, so overlapping matches count separately: "aa"
    // occurs twice in "aaa".
    size_t Occurrences(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

// As macros, these report a failure at the line of the test that uses them, and they print the
// whole shader text next to the part that was looked for.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\nin:\n" << (text)
#define EXPECT_LACKS(text, part) EXPECT_EQ((text).find(part), std::string::npos) << "unexpected: " << (part) << "\nin:\n" << (text)

    const char* const SimpleVertex = "attribute vec4 p;\nvoid main() { gl_Position = p; }\n";
    const char* const SimpleFragment = GLSL_FP "void main() { gl_FragColor = vec4(1.0); }\n";

    uint32_t Bits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }
}

TEST(GlslHlsl, LiteralsAndTypeNames)
{
    // Infinity and NaN have no HLSL literal, so they are written as asfloat of the decimal word:
    // 0x7F800000 is 2139095040. The smallest int is written as a subtraction because 2147483648
    // does not fit in an int before the minus is applied. Any nonzero bool word, here 2, means
    // true.
    struct
    {
        BasicType base;
        uint32_t word;
        const char* text;
    } literals[] = {
        {BasicType::Float, Bits(1.0f), "1.0"},
        {BasicType::Float, Bits(-2.0f), "-2.0"},
        {BasicType::Float, Bits(0.1f), "1e-1"},
        {BasicType::Float, Bits(0.5f), "5e-1"},
        {BasicType::Float, Bits(0.15f), "1.5e-1"},
        {BasicType::Float, Bits(16777216.0f), "1.6777216e7"},
        {BasicType::Float, 0x80000000u, "-0e0"},
        {BasicType::Float, 0x7F800000u, "asfloat(2139095040u)"},
        {BasicType::Float, 0x7FC00000u, "asfloat(2143289344u)"},
        {BasicType::Int, 0x80000000u, "(-2147483647 - 1)"},
        {BasicType::Int, uint32_t(-1), "(-1)"},
        {BasicType::Int, 7, "7"},
        {BasicType::Uint, 5, "5u"},
        {BasicType::Bool, 2, "true"},
        {BasicType::Bool, 0, "false"},
    };
    for (const auto& c : literals)
        EXPECT_EQ(Std(HlslLiteral(c.base, c.word)), c.text);

    // GLSL counts columns first and HLSL rows first. Keeping the digits in the same order means
    // that each GLSL column is stored as an HLSL row, which also decides the operand order of mul
    // further down.
    EXPECT_EQ(Std(HlslTypeName(Type::Matrix(2, 3))), "float2x3");
    EXPECT_EQ(Std(HlslTypeName(Type::Matrix(4, 4))), "float4x4");
    EXPECT_EQ(Std(HlslTypeName(Type::Vector(BasicType::Bool, 2))), "bool2");
    EXPECT_EQ(Std(HlslTypeName(Type::Scalar(BasicType::Uint))), "uint");
    Type array = Type::Vector(BasicType::Float, 3);
    array.arraySize = 4;
    EXPECT_EQ(Std(HlslDeclaration(array, "x")), "float3 x[4]");
    // Volume textures are declared as arrays of 2D slices, so filtering along the third axis has
    // to be written out in the shader, as the 3D gradient function in the support library test
    // shows.
    EXPECT_STREQ(HlslTextureType(BasicType::Sampler3D), "Texture2DArray<float4>");
    EXPECT_STREQ(HlslTextureType(BasicType::ISampler2D), "Texture2DArray<uint>");
    EXPECT_STREQ(SamplerKindSuffix(BasicType::USamplerCube), "uCube");
    EXPECT_STREQ(ZeroOffset(BasicType::SamplerCube), "int3(0, 0, 0)");
    // Dots and brackets turn into single underscores; the "]." in the middle gives one, not two.
    EXPECT_EQ(Std(SamplerPathSuffix(".lights[2].shadow")), "_lights_2_shadow");

    core::Array<uint32_t> values;
    values.PushBack(Bits(1.0f));
    values.PushBack(Bits(2.0f));
    EXPECT_EQ(Std(HlslConstantValue(Type::Vector(BasicType::Float, 2), values)), "float2(1.0, 2.0)");
    Type floats = Type::Scalar(BasicType::Float);
    // The array has three elements but values holds two words, so the missing one is expected as
    // 0.0.
    floats.arraySize = 3;
    EXPECT_EQ(Std(HlslConstantInitializer(floats, values)), "{1.0, 2.0, 0.0}");
}

TEST(GlslHlsl, FormatDefines)
{
    uint8_t formats[16] = {};
    formats[0] = 49;
    formats[2] = 20;
    formats[3] = 99;
    // The mask 0x5 has bits 0 and 2 set, so slots 0 and 2 are written. Slot 3 holds 99 but its bit
    // is clear, and it must not appear.
    EXPECT_EQ(Std(WriteFormatDefines(formats, 0x5)), "#define _WEBGL_FORMAT_0 49u\n#define _WEBGL_FORMAT_2 20u\n");
    EXPECT_EQ(Std(WriteFormatDefines(formats, 0)), "");
}

TEST(GlslHlsl, StageLayout)
{
    const Program program(SimpleVertex, SimpleFragment);
    const std::string& v = program.vertexText;
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(v.rfind("#pragma warning(disable: 3078 3203 3205 3206 3550 3556 3557 3570 3571 3578 3579 3581 4000 4008 4121 4714)\n\n", 0), 0u);
    // Sections in their order.
    const size_t uniforms = v.find("cbuffer _webgl_vertex_uniform_buffer : register(b0)\n{\n\tfloat4 _webgl_uniforms[1];\n};\n");
    const size_t driver = v.find("cbuffer _webgl_vertex_driver_buffer : register(b1)");
    const size_t attribute = v.find("Texture2D<uint> _webgl_attribute0 : register(t0);\nTexture2D<uint> _webgl_indices : register(t16);\n");
    const size_t statics = v.find("static float4 _webgl_Position;\nstatic float _webgl_PointSize = 1.0;\n");
    const size_t assemble = v.find("void _webgl_Assemble(");
    const size_t varyings = v.find("struct _webgl_Varyings\n{\n\tfloat4 position : SV_Position;\n};\n");
    const size_t defaults = v.find("#ifndef _WEBGL_FORMAT_0\n#define _WEBGL_FORMAT_0 asuint(_webgl_attributes[0]).w\n#endif\n");
    const size_t entry = v.find("_webgl_Varyings Main(uint _webgl_id : SV_VertexID, float4 _webgl_unused : WEBGL_UNUSED)\n{\n");
    // npos is the largest size_t, so a missing section breaks the comparison that follows it. Only
    // the last position needs its own check against npos.
    EXPECT_TRUE(uniforms < driver && driver < attribute && attribute < statics && statics < assemble && assemble < varyings &&
                varyings < defaults && defaults < entry && entry != std::string::npos)
        << v;
    // The names of user symbols end in a number given by the compiler, so the tests search for the
    // part in front of it.
    EXPECT_HAS(v, "\t_u_p_");
    EXPECT_HAS(v, " = _webgl_FetchFloat(_webgl_attribute0, 0u, _webgl_vertex, _webgl_instance, _WEBGL_FORMAT_0).xyzw;\n");
    EXPECT_HAS(v, "\tif(asuint(_webgl_draw.x) == 0u)\n\t{\n\t\tfloat _webgl_size = clamp(_webgl_PointSize, _webgl_viewport.z, _webgl_viewport.w);\n");
    EXPECT_HAS(v, "\t_webgl_out.position = float4(_webgl_p.x, -_webgl_p.y, asuint(_webgl_draw2.y) != 0u ? ");
    // The fragment shader does not read gl_PointCoord, so the varyings struct must not spend a
    // slot on it.
    EXPECT_LACKS(v, "point_coord");

    const std::string& p = program.pixelText;
    // GLSL defines the fourth component of gl_FragCoord as 1/w, which is why the entry point takes
    // the reciprocal of the position's w.
    EXPECT_HAS(p, "struct _webgl_Outputs\n{\n\tfloat4 c0 : SV_Target0;\n};\n\n"
                  "_webgl_Outputs Main(_webgl_Varyings _webgl_in, bool _webgl_front : SV_IsFrontFace)\n{\n"
                  "\t_webgl_FragCoord = float4(_webgl_in.position.xyz, 1.0 / _webgl_in.position.w);\n"
                  "\t_webgl_FrontFacing = asuint(_webgl_flags.x) != 0u || _webgl_front;\n");
    EXPECT_HAS(p, "\t_webgl_Outputs _webgl_result = (_webgl_Outputs)0;\n\t_webgl_result.c0 = _webgl_FragColor * _webgl_blend_scale;\n"
                  "\treturn _webgl_result;\n}\n");
    EXPECT_HAS(p, "static float4 _webgl_FragData[1];\n");
    EXPECT_LACKS(p, "SV_Depth");

    // The polygon-offset variant changes only the pixel stage.
    const Program offset(SimpleVertex, SimpleFragment, {}, 1);
    // Only the depth written by the pixel stage depends on the polygon offset, so both variants
    // can share one vertex text.
    EXPECT_EQ(offset.vertexText, v);
    EXPECT_HAS(offset.pixelText, "\tfloat depth : SV_Depth;\n");
    EXPECT_HAS(offset.pixelText, "_webgl_result.depth = saturate(_webgl_in.position.z + _webgl_polygon_offset.x * _webgl_slope + "
                                 "_webgl_polygon_offset.y);");
}

TEST(GlslHlsl, VaryingsAndPointCoordinates)
{
    const Program program(GLSL_V3 "in vec4 p;\nflat out int n;\nout vec2 t;\nout mat2 m;\n"
                                  "void main() { n = 3; t = p.xy; m = mat2(1.0); gl_Position = p; gl_PointSize = 2.0; }\n",
        GLSL_V3 GLSL_FP "flat in int n;\nin vec2 t;\nin mat2 m;\nout vec4 c;\n"
                        "void main() { c = vec4(t, float(n), m[1][1]) + vec4(gl_PointCoord, 0.0, 0.0); }\n");
    const std::string& v = program.vertexText;
    const std::string& p = program.pixelText;
    // HLSL cannot interpolate integers, so the flat int travels as raw bits in an unsigned
    // register. The vertex stage stores it with asuint and the pixel stage recovers it with asint,
    // as checked below.
    EXPECT_HAS(v, "nointerpolation uint4 r");
    EXPECT_HAS(v, "\tfloat2 point_coord : TEXCOORD");
    // Maps a corner in the range -1 to 1 onto 0 to 1 with y turned over, so a corner at y = 1 gets
    // the point coordinate 0, the top of the sprite.
    EXPECT_HAS(v, "_webgl_out.point_coord = float2(_webgl_c.x * 0.5 + 0.5, 0.5 - _webgl_c.y * 0.5);");
    EXPECT_HAS(v, " = asuint(_u_n_");
    EXPECT_HAS(p, "_webgl_PointCoord = _webgl_in.point_coord;");
    EXPECT_HAS(p, " = asint(_webgl_in.r");
    // A mat2 takes two slots, read into columns 0 and 1.
    EXPECT_HAS(p, "[0] = _webgl_in.r");
    EXPECT_HAS(p, "[1] = _webgl_in.r");
    // Both stages declare the same varyings struct.
    const size_t vs = v.find("struct _webgl_Varyings");
    const size_t ps = p.find("struct _webgl_Varyings");
    // These have to be ASSERTs: calling substr with npos as its start throws, which would hide the
    // real failure.
    ASSERT_NE(vs, std::string::npos);
    ASSERT_NE(ps, std::string::npos);
    // The stages are matched through the registers and semantics of this struct, so both
    // declarations have to agree to the letter.
    EXPECT_EQ(v.substr(vs, v.find("};", vs) - vs), p.substr(ps, p.find("};", ps) - ps));
}

TEST(GlslHlsl, FunctionsStatementsAndLoops)
{
    const Program program(GLSL_V3 "in vec4 p;\nvoid main() { gl_Position = p; }\n",
        GLSL_V3 GLSL_FP "out vec4 c;\n"
                        "float f(out float x, float y) { if (y > 0.0) return 1.0; return 2.0; }\n"
                        "float[3] g() { return float[3](1.0, 2.0, 3.0); }\n"
                        "void main() {\n"
                        "  float o; int a[2]; vec3 v = vec3(0.0); int i = int(gl_FragCoord.x);\n"
                        "  float r = f(o, 1.0) + g()[1] + float(a[1]);\n"
                        "  v[i] = 2.0; v[i] += 1.0; vec3 w = v; w[i] = 4.0;\n"
                        "  for (int k = 0; k < 4; ++k) { r += float(k); }\n"
                        "  for (int k = 0; k < 4 && f(o, r) > 0.0; k++) r += 1.0;\n"
                        "  switch (i) { case 1: r += 1.0; case 2: r += 2.0; break; case -1: r = 0.0; default: r = 5.0; }\n"
                        "  c = vec4(v + w, r) * (i == 0 ? 1.0 : 2.0);\n"
                        "}\n");
    const std::string& p = program.pixelText;
    // The function with an out parameter: prototype, zero fill, braced branch, final zero return.
    const size_t head = p.find("float _g_f_");
    ASSERT_NE(head, std::string::npos) << p;
    // The first match is the prototype. Cutting it after the closing parenthesis gives a head that
    // can be searched for again, once with a semicolon and once with a body.
    const std::string signature = p.substr(head, p.find(')', head) + 1 - head);
    EXPECT_HAS(signature, "(out float _u_x_");
    EXPECT_HAS(p, signature + ";\n");
    // HLSL wants an out parameter written on every path, and f does not assign x at all, so the
    // body has to begin by filling it with zero.
    EXPECT_HAS(p, signature + "\n{\n\t_u_x_");
    EXPECT_HAS(p, "\tif((_u_y_");
    // The branch written without braces gains them, and a closing zero return is added even where
    // an earlier return already ends the function.
    EXPECT_HAS(p, "\t{\n\t\treturn 1.0;\n\t}\n\treturn 2.0;\n\treturn (float)0;\n}\n");
    // The array-returning function hands its result back through an out parameter.
    EXPECT_HAS(p, "(out float _webgl_result[3])\n{\n\t[unroll] for(int _webgl_t");
    EXPECT_HAS(p, "\t_webgl_result = _webgl_t");
    // A local array without initialiser is zero-filled by a loop; a scalar by a cast zero.
    EXPECT_HAS(p, "\tfloat _u_o_");
    EXPECT_HAS(p, " = (float)0;\n");
    // Dynamic writes into vectors share one helper per key.
    EXPECT_HAS(p, "float _webgl_dynamic_write0(inout float3 c, int i, float x)\n");
    // The plain writes v[i] = 2.0 and w[i] = 4.0 share helper 0, while the compound v[i] += 1.0
    // needs helper 1. A third helper would mean that equal writes are no longer merged.
    EXPECT_HAS(p, "float _webgl_dynamic_write1(inout float3 c, int i, float x)\n");
    EXPECT_EQ(Occurrences(p, "_webgl_dynamic_write2("), 0u) << p;
    EXPECT_EQ(Occurrences(p, "_webgl_dynamic_write0("), 3u) << p; // definition and two calls
    // The index comes from a run-time value, so it is clamped into the vector's range before use.
    EXPECT_HAS(p, "clamp(_u_i_");
    // The simple loop keeps its form; the one with a side effect in its condition is split.
    EXPECT_HAS(p, "\tfor(; (_u_k_");
    // The second loop's condition calls f, which writes o through its out parameter, so it cannot
    // stay inside a simple for header. It becomes an endless loop whose first statement tests a
    // flag that starts out false.
    EXPECT_HAS(p, " = false;\n\t\t[loop] for(;;)\n\t\t{\n\t\t\tif(_webgl_t");
    // The switch repeats fall-through statements and ends its last group with a break.
    EXPECT_HAS(p, "\t\tcase 1:\n\t\t{\n");
    EXPECT_HAS(p, "\t\tcase (-1):\n\t\t{\n");
    // Case -1 has no break and runs into the default. HLSL does not allow a group with statements
    // to fall through, so the default's assignment to r is repeated directly after r = 0.0.
    EXPECT_HAS(p, " = 0.0);\n\t\t\t(_u_r_");
    const size_t case1 = p.find("\t\tcase 1:");
    const size_t case2 = p.find("\t\tcase 2:");
    ASSERT_TRUE(case1 != std::string::npos && case2 != std::string::npos);
    // Between the labels of case 1 and case 2 the text has to contain one copy of the statement
    // from case 2, because case 1 falls into it.
    EXPECT_EQ(Occurrences(p.substr(case1, case2 - case1), "+= 2.0"), 1u) << p;
    EXPECT_HAS(p, "= 5.0);\n\t\t\tbreak;\n\t\t}\n\t\t}\n");
    EXPECT_HAS(p, " ? 1.0 : 2.0)");
}

TEST(GlslHlsl, UniformLoads)
{
    const Program program(GLSL_V3 "in vec4 p;\nuniform float a;\nuniform float b;\nuniform vec2 v;\nuniform mat3 m;\nuniform float arr[4];\n"
                                  "struct S { float x; vec2 y; };\nuniform S s;\n"
                                  "layout(std140) uniform B { float ba; vec3 bb; float bc; layout(row_major) mat2x3 rm; };\n"
                                  "void main() { int i = gl_VertexID; gl_Position = p * a * b + vec4(v, 0.0, 0.0) + vec4(m * p.xyz, arr[i]) +"
                                  " vec4(s.x, s.y.x, bb.x + bc + ba, rm[1][2]); float c[4] = arr; gl_Position.x += c[1]; S w = s; gl_Position.y += w.x; }\n",
        GLSL_V3 GLSL_FP "out vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    const std::string& v = program.vertexText;
    EXPECT_HAS(v, "asfloat(_webgl_uniforms[");
    // GLSL's m * p becomes mul(p, m), with the vector first, because the matrix columns are stored
    // as HLSL rows.
    EXPECT_HAS(v, "mul(_u_p_");
    EXPECT_HAS(v, "float3x3(asfloat(_webgl_uniforms[");
    // Each element of a float array takes a whole 16-byte register, so the index is multiplied by
    // one register and only x is read.
    EXPECT_HAS(v, " * 1u].x)");
    // Reading a struct as a whole goes through a helper for that struct type, which takes the
    // first register as its argument and fills the members one by one.
    EXPECT_HAS(v, "_webgl_load__webgl_uniforms__s_S_");
    EXPECT_HAS(v, "(uint r)\n{\n\t_s_S_");
    // The row_major mat2x3 is stored as three rows of two values, so it is read as float3x2 and
    // transposed into the float2x3 used everywhere else.
    EXPECT_HAS(v, "transpose(float3x2(asfloat(_webgl_block");
    EXPECT_HAS(v, "[unroll] for(uint _webgl_t");
    // Block member offsets: float a, vec3 b, float c give 0, 16 and 28.
    EXPECT_HAS(v, "[1].w)");
    // The vec3 is aligned to 16 bytes and fills the first three components of register 1. The
    // float after it, at byte 28, takes the place left over: (28 - 16) / 4 = 3, which is w.
    EXPECT_HAS(v, "[1].xyz)");
}

TEST(GlslHlsl, BuiltinsConstructorsAndTextures)
{
    const Program program(GLSL_V3 "in vec4 p;\nuniform sampler2D vs;\nvoid main() { gl_Position = p + texture(vs, p.xy); }\n",
        GLSL_V3 GLSL_FP "uniform sampler2D t;\nuniform samplerCube q;\nuniform sampler2D arr[3];\nout vec4 c;\n"
                        "struct S { float a; vec2 b; };\n"
                        "vec4 look(sampler2D s, vec2 u) { return texture(s, u); }\n"
                        "void main() {\n"
                        "  vec2 u = gl_FragCoord.xy; int i = int(u.x);\n"
                        "  S s = S(1.0, u); S r = S(2.0, u);\n"
                        "  mat3 m3 = mat3(mat4(u.x)); mat2 m2 = mat2(u.x);\n"
                        "  vec4 a = texture(t, u) + textureLod(q, vec3(u, 1.0), 0.0) + textureProj(t, vec3(u, 2.0)) + texture(arr[1], u).x * look(t, u);\n"
                        "  a += vec4(mod(u.x, 2.0), mod(u.y, 3.0), atan(u.y, u.x), fract(u.x)) + vec4(outerProduct(vec3(1.0), u)[1], 0.0);\n"
                        "  a += texelFetch(t, ivec2(i), 0) + vec4(textureSize(t, 0), 0.0, 0.0) + vec4(mix(u, u * 2.0, bvec2(true, false)), sign(u));\n"
                        "  c = a + vec4(m3[0], m2[1][1]) + (s == r ? vec4(1.0) : vec4(0.0)) + vec4(inverse(m2)[0], 0.0, 0.0);\n"
                        "}\n");
    const std::string& v = program.vertexText;
    const std::string& p = program.pixelText;
    // A vertex shader has no screen-space derivatives, so texture() is written as a sample with an
    // explicit level of 0.
    EXPECT_HAS(v, "_webgl_sample_2D_lod(_webgl_texture0, _webgl_sampler0, 0u, ");
    // Texture registers t0 to t16 are taken by the sixteen attribute slots and the index buffer,
    // so the first sampler of the vertex stage starts at t17.
    EXPECT_HAS(v, "Texture2D<float4> _webgl_texture0 : register(t17);\nSamplerState _webgl_sampler0 : register(s0);\n");
    EXPECT_HAS(p, ", 0.0, float2(0.0, 0.0), float2(0.0, 0.0), int2(0, 0))");
    // In the pixel stage the same call keeps its automatic level, expressed as a sample with a
    // bias of 0.
    EXPECT_HAS(p, "_webgl_sample_2D_bias(_webgl_texture");
    EXPECT_HAS(p, "_webgl_sample_Cube_lod(");
    EXPECT_HAS(p, "_webgl_project2(");
    EXPECT_HAS(p, "t.SampleBias(s, p, lod, offset)");
    EXPECT_HAS(p, "t.SampleLevel(s, p, lod)");
    EXPECT_HAS(p, "Texture2D<float4> _webgl_texture");
    EXPECT_HAS(p, "[3] : register(t");
    EXPECT_HAS(p, "[1], _webgl_sampler");
    // A sampler parameter becomes a texture parameter of its HLSL type, so a function like look
    // can be called with different textures.
    EXPECT_HAS(p, "(Texture2D<float4> _u_s_");
    // mod is called twice with floats, and the helper must still be defined once.
    EXPECT_EQ(Occurrences(p, "float _webgl_mod(float x, float y)\n"), 1u);
    EXPECT_HAS(p, "atan2(");
    EXPECT_HAS(p, "frac(");
    EXPECT_HAS(p, "float2x3 _webgl_outer_float2x3(float3 c, float2 r)\n{\n\treturn float2x3(c * r.x, c * r.y);\n}\n");
    EXPECT_HAS(p, "_webgl_fetch_2D(");
    EXPECT_HAS(p, "_webgl_size_2D(");
    // HLSL's sign returns integers, so the result is cast back to the float type that GLSL
    // expects.
    EXPECT_HAS(p, "((float2)sign(");
    // HLSL's matrix cast would do for some sizes, but the text uses a named helper for mat3(mat4),
    // which keeps the top left corner.
    EXPECT_HAS(p, "float3x3 _webgl_float3x3_of_float4x4(float4x4 m)\n");
    EXPECT_HAS(p, "((float)(");
    // mat2(u.x) is written as the scalar times an identity matrix, because a plain HLSL conversion
    // from a scalar would fill every cell.
    EXPECT_HAS(p, "float2x2(1.0, 0.0, 0.0, 1.0))");
    EXPECT_HAS(p, "_webgl_make__s_S_");
    // HLSL has no == that gives one bool for a whole struct, so s == r calls a helper written for
    // that struct type.
    EXPECT_HAS(p, "bool _webgl_equal__s_S_");
    EXPECT_HAS(p, "_webgl_inverse(");
}

TEST(GlslHlsl, ErrorsBecomeOneLine)
{
    const Program program(GLSL_V3 "in vec4 p;\nuniform B { vec4 x; } b[2];\nvoid main() { int i = gl_VertexID; gl_Position = p + b[i].x; }\n",
        GLSL_V3 GLSL_FP "out vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    // The whole text is replaced by the error line, without any declarations before or after it,
    // so a caller can recognise failure by the prefix.
    EXPECT_EQ(program.vertexText, "#error an array of uniform blocks indexed with what is not a constant\n");
    // The error belongs to the vertex stage alone, and the fragment stage is still written in
    // full.
    EXPECT_EQ(program.pixelText.rfind("#pragma", 0), 0u);
}

TEST(GlslHlsl, SupportLibrary)
{
    core::Array<core::String> needs;
    // An unknown name gives an empty text and adds nothing to needs. That holds for a kind or mode
    // that does not exist as well as for a made-up function.
    EXPECT_TRUE(LookUpLibraryFunction("_webgl_sample_2D_proj", needs).IsEmpty());
    EXPECT_TRUE(LookUpLibraryFunction("_webgl_sample_2DRect_lod", needs).IsEmpty());
    EXPECT_TRUE(LookUpLibraryFunction("_webgl_nothing", needs).IsEmpty());
    EXPECT_EQ(needs.Count(), 0u);
    // needs receives the names of the helpers that the returned text calls. The writer has to
    // place those first, which is the order StructuralFaults checks.
    EXPECT_FALSE(LookUpLibraryFunction("_webgl_fetch", needs).IsEmpty());
    ASSERT_EQ(needs.Count(), 1u);
    EXPECT_EQ(Std(needs[0]), "_webgl_loadbits");
    needs.Clear();
    EXPECT_FALSE(LookUpLibraryFunction("_webgl_shadow", needs).IsEmpty());
    ASSERT_EQ(needs.Count(), 2u);
    EXPECT_EQ(Std(needs[0]), "_webgl_compare");
    EXPECT_EQ(Std(needs[1]), "_webgl_shadow_levels");
    // HLSL takes no offset when sampling a cube, so the argument that was passed in has to
    // disappear, whereas the 2D form keeps it.
    EXPECT_EQ(Std(SampleCall("Cube", "bias", "p", "offset")), "t.SampleBias(s, p, lod)");
    EXPECT_EQ(Std(SampleCall("2D", "grad", "p", "offset")), "t.SampleGrad(s, p, dx, dy, offset)");
    needs.Clear();
    const std::string grad3 = Std(LookUpLibraryFunction("_webgl_sample_3D_grad", needs));
    // A 3D sample is put together from two slices that are blended by the fraction between them.
    // Only the xy parts of the gradients and the offset reach each slice.
    EXPECT_HAS(grad3, "t.SampleGrad(s, c0, dx.xy, dy.xy, offset.xy)");
    EXPECT_HAS(grad3, "lerp(a, b, f)");
    // Every texture function of every kind and mode is generated and balanced.
    const char* const kinds[] = {"2D", "Cube", "2DArray", "3D", "2DShadow", "CubeShadow", "2DArrayShadow", "i2D", "u2D", "i3D", "u3D",
        "iCube", "uCube", "i2DArray", "u2DArray"};
    // Fifteen kinds with five forms make 75 functions. A kind that one form does not support would
    // come back empty and be named in the message.
    for (const char* kind : kinds)
        for (const char* form : {"_webgl_size_{0}", "_webgl_fetch_{0}", "_webgl_sample_{0}_bias", "_webgl_sample_{0}_lod", "_webgl_sample_{0}_grad"})
        {
            needs.Clear();
            const std::string text = Std(LookUpLibraryFunction(core::FormatToString(form, kind), needs));
            EXPECT_FALSE(text.empty()) << form << " " << kind;
            int depth = 0;
            for (char c : text)
                depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            EXPECT_EQ(depth, 0) << text;
        }
}

// ---- the subset form, compiled by the platform's shader compiler

namespace
{
    // The faults of a subset text: constructs the subset compiler refuses.
    std::string SubsetFaults(const std::string& text)
    {
        // These are plain substring searches, so one entry also covers longer names: "sin(" finds
        // "asin(" and "step(" finds "smoothstep(". The question mark stands for the conditional
        // operator.
        for (const char* refused : {"?", "[unroll]", "[loop]", "switch", "break;", "continue;", "discard", "asfloat(", "asint(", "SV_IsFrontFace",
                 "SampleLevel", "GetDimensions", "frac(", "sqrt(", "step(", "sin(", "any(", "all("})
            if (text.find(refused) != std::string::npos)
                return std::string("uses ") + refused;
        for (size_t i = 1; i < text.size(); ++i)
            if (text[i] == 'u' && text[i - 1] >= '0' && text[i - 1] <= '9')
            {
                // Walks back to the start of the word, because a digit before a u may also end a
                // name. "12u" begins with a digit and is reported; "_x2u" begins with an
                // underscore and is not.
                size_t j = i - 1;
                while (j > 0 && IsIdentifierChar(text[j - 1]))
                    --j;
                if (text[j] >= '0' && text[j] <= '9')
                    return "an unsigned literal suffix at " + text.substr(j, i - j + 1);
            }
        // Main is the one function.
        size_t functions = 0;
        // A closing parenthesis followed by a line with only a brace marks a possible function
        // head. Control statements and constant buffers have the same shape and are filtered out
        // below.
        for (size_t at = text.find(")\n{\n"); at != std::string::npos; at = text.find(")\n{\n", at + 1))
        {
            // When the head is on the first line rfind returns npos, and adding 1 wraps it to 0,
            // so the cut still starts at the beginning of the text.
            const size_t start = text.rfind('\n', at);
            const std::string head = text.substr(start + 1, at - start);
            if (!head.empty() && head[0] != '\t' && head.rfind("cbuffer ", 0) != 0 && head.rfind("if(", 0) != 0 && head.rfind("else", 0) != 0 && head.rfind("while(", 0) != 0)
                ++functions;
        }
        // Calls are inlined in this form, so the entry point has to be the only function left.
        if (functions != 1)
            return "defines " + std::to_string(functions) + " functions";
        return "";
    }

    // The counterpart of Program for the subset form. Besides checking the texts it has the device
    // compile them, and it records the outcome instead of failing, so each test decides what it
    // expects.
    struct SubsetProgram
    {
        std::string vertexText;
        std::string pixelText;
        // Becomes true only if both texts were written, a device exists and it created the
        // program.
        bool compiled = false;

        SubsetProgram(const std::string& vs, const std::string& fs, uint8_t polygonOffset = 0)
        {
            const bool webgl2 = vs.rfind("#version 300 es", 0) == 0;
            const Result v = CompileText(webgl2 ? V2 : V1, vs);
            const Result f = CompileText(webgl2 ? F2 : F1, fs);
            EXPECT_NE(v.shader, nullptr) << v.log;
            EXPECT_NE(f.shader, nullptr) << f.log;
            if (v.shader == nullptr || f.shader == nullptr)
                return;
            ProgramInfo info;
            LinkLimits limits;
            core::String message;
            EXPECT_TRUE(Link(*v.shader, *f.shader, limits, info, message)) << Std(message);
            vertexText = Std(WriteProgramHlsl(*v.shader, info, &polygonOffset, HlslForm::Subset));
            pixelText = Std(WriteProgramHlsl(*f.shader, info, &polygonOffset, HlslForm::Subset));
            EXPECT_EQ(Std(WriteProgramHlsl(*v.shader, info, &polygonOffset, HlslForm::Subset)), vertexText);
            // A refused shader leaves here without a test failure of its own. The text keeps the
            // error line and compiled stays false.
            if (vertexText.rfind("#error", 0) == 0 || pixelText.rfind("#error", 0) == 0)
                return;
            EXPECT_EQ(StructuralFaults(vertexText), "") << vertexText;
            EXPECT_EQ(StructuralFaults(pixelText), "") << pixelText;
            EXPECT_EQ(SubsetFaults(vertexText), "") << vertexText;
            EXPECT_EQ(SubsetFaults(pixelText), "") << pixelText;
            browser::webgl::Device* device = browser::webgl::Device::Shared();
            // Without a device the texts have still been checked above, but they count as not
            // compiled.
            if (device == nullptr)
                return;
            compiled = device->CreateProgram(core::StringView(vertexText.data(), vertexText.data() + vertexText.size()),
                           core::StringView(pixelText.data(), pixelText.data() + pixelText.size())) != nullptr;
        }
    };
}

TEST(GlslHlslSubset, ProgramsCompile)
{
    // Each case gathers constructs that this form must rewrite, such as early returns, break and
    // continue, writes through a dynamic index, and the intrinsics that SubsetFaults refuses.
    struct
    {
        const char* name;
        const char* vertex;
        const char* fragment;
    } cases[] = {
        {"plain", "attribute vec4 p;\nattribute vec2 t;\nvarying vec2 v;\nuniform mat4 m;\nvoid main() { v = t; gl_Position = m * p; gl_PointSize = 3.0; }\n",
            GLSL_FP "varying vec2 v;\nuniform sampler2D s;\nuniform vec4 k;\nvoid main() { gl_FragColor = texture2D(s, v) * k + vec4(gl_PointCoord, 0.0, 0.0) * "
                    "(gl_FrontFacing ? 1.0 : 0.5); }\n"},
        {"functions and flow",
            "attribute vec4 p;\nuniform vec4 u[4];\nuniform int n;\n"
            "float f(float x, out float y) { y = x * 2.0; if (x > 1.0) { return x; } for (int i = 0; i < 4; i++) { if (float(i) > x) return float(i); } "
            "return 0.5; }\n"
            "void main() { float y; float a = f(p.x, y);\n"
            "  vec4 s = vec4(0.0);\n"
            "  for (int i = 0; i < 4; i++) { if (i == n) break; if (i == 1) continue; s += u[i]; }\n"
            "  float w[3]; w[0] = 1.0; w[1] = 2.0; w[2] = 3.0; vec3 q = p.xyz;\n"
            "  for (int j = 0; j < 3; j++) { w[j] += 1.0; q[j] = w[j] + u[j].x; }\n"
            "  gl_Position = p * a * y + s + vec4(q, w[1] > 1.0 ? 1.0 : 0.0); }\n",
            GLSL_FP "uniform float t;\n"
                    "void main() { float x = t; gl_FragColor = vec4(sin(x), cos(x), sqrt(abs(x)) + fract(x) + mod(x, 2.0), step(0.5, x)) +\n"
                    "  vec4(exp(x), log(x + 2.0), pow(x, 2.0), smoothstep(0.0, 1.0, x)) + vec4(atan(x, 1.0), inversesqrt(x + 1.0), exp2(x), log2(x + 1.0)) +\n"
                    "  vec4(tan(x), asin(0.5), acos(0.5), sign(x)) + vec4(ceil(x), floor(x), radians(x), degrees(x)); }\n"},
        {"WebGL 2 statements",
            GLSL_V3 "in vec4 p;\nin ivec2 c;\nflat out int k;\nout vec4 v;\nstruct S { vec4 a; float b; };\nuniform S s;\nuniform mat4 m[2];\n"
                    "void main() { k = c.x; v = s.a * s.b + m[c.x][c.y]; vec3 q = p.xyz; q[c.y] = 2.0; v.xyz += q; v[c.x]++; switch (c.y) { case 0: v += 1.0; case 1: v *= 2.0; break; default: v = vec4(0.0); }\n"
                    "  int i = 0; for (int j = 8; j > 0; j -= 2) { if (j < c.x) break; i++; }\n"
                    "  gl_Position = p + vec4(float(i)); }\n",
            GLSL_V3 GLSL_FP "flat in int k;\nin vec4 v;\nout vec4 o;\n"
                            "void main() { vec4 a[2] = vec4[2](v, v * 2.0); o = a[k] + vec4(equal(v.xy, v.zw), lessThan(v.xy, v.zw)) +\n"
                            "  vec4(asinh(v.x), acosh(v.y + 2.0), atanh(0.5), sinh(v.z) + cosh(v.w) + tanh(v.x)); }\n"},
        {"integer colour outputs",
            GLSL_V3 "in vec4 p;\nvoid main() { gl_Position = p; }\n",
            GLSL_V3 GLSL_FP "layout(location = 0) out uvec4 o;\nlayout(location = 1) out ivec2 i;\n"
                            "void main() { o = uvec4(gl_FragCoord.xyxy); i = ivec2(-1, int(gl_FragCoord.y)); }\n"},
    };
    for (const auto& c : cases)
    {
        const SubsetProgram program(c.vertex, c.fragment);
        EXPECT_TRUE(program.compiled) << c.name << "\n" << program.vertexText << "\n----\n" << program.pixelText;
    }
    // The polygon-offset variant keeps the constant term only.
    const SubsetProgram offset(cases[0].vertex, cases[0].fragment, 1);
    EXPECT_TRUE(offset.compiled);
    // The full form adds _webgl_polygon_offset.x * _webgl_slope to this sum; here that term is
    // missing, and only the y part remains.
    EXPECT_HAS(offset.pixelText, "saturate(_webgl_in.position.z + _webgl_polygon_offset.y)");
}

TEST(GlslHlslSubset, WhatTheSubsetCannotWriteFailsThatFormOnly)
{
    // The chain of calls doubles at each step, so f14 would hold 2^14 = 16384 copies of the body
    // of f0. The nested loops would unroll to 300 * 300 = 90000 iterations. In the while case the
    // preceding for loop has a known count, so only the while is refused.
    struct
    {
        const char* fragment;
        const char* error;
    } cases[] = {
        {GLSL_FP "void main() { if (gl_FragCoord.x > 1.0) discard; gl_FragColor = vec4(1.0); }\n", "#error discard in a shader for this compiler\n"},
        {GLSL_V3 GLSL_FP "out vec4 o;\nvoid main() { float s = 0.0; for (int i = 0; i < 4; i++) { s += 1.0; } while (s < 9.0) { s += 1.0; } o = vec4(s); }\n",
            "#error a loop whose count is not known ahead in a shader for this compiler\n"},
        // Each function calls the next twice: inlining would double the text twenty times.
        {GLSL_FP "float f0(float x) { return x + 1.0; }\n"
                 "float f1(float x) { return f0(x) + f0(x * 2.0); }\nfloat f2(float x) { return f1(x) + f1(x * 2.0); }\n"
                 "float f3(float x) { return f2(x) + f2(x * 2.0); }\nfloat f4(float x) { return f3(x) + f3(x * 2.0); }\n"
                 "float f5(float x) { return f4(x) + f4(x * 2.0); }\nfloat f6(float x) { return f5(x) + f5(x * 2.0); }\n"
                 "float f7(float x) { return f6(x) + f6(x * 2.0); }\nfloat f8(float x) { return f7(x) + f7(x * 2.0); }\n"
                 "float f9(float x) { return f8(x) + f8(x * 2.0); }\nfloat f10(float x) { return f9(x) + f9(x * 2.0); }\n"
                 "float f11(float x) { return f10(x) + f10(x * 2.0); }\nfloat f12(float x) { return f11(x) + f11(x * 2.0); }\n"
                 "float f13(float x) { return f12(x) + f12(x * 2.0); }\nfloat f14(float x) { return f13(x) + f13(x * 2.0); }\n"
                 "void main() { gl_FragColor = vec4(f14(1.0)); }\n",
            "#error a shader too large for this compiler once its calls are inlined\n"},
        // Nested loops of known counts unroll to more than the bound allows.
        {GLSL_FP "void main() { float s = 0.0; for (int i = 0; i < 300; i++) { for (int j = 0; j < 300; j++) { s += 1.0; } } gl_FragColor = vec4(s); }\n",
            "#error a shader too large for this compiler once its loops are unrolled\n"},
        {"#extension GL_OES_standard_derivatives : enable\n" GLSL_FP "void main() { gl_FragColor = vec4(dFdx(gl_FragCoord.x)); }\n",
            "#error derivatives in a shader for this compiler\n"},
        {GLSL_V3 GLSL_FP "out vec4 o;\nvoid main() { o = vec4(unpackHalf2x16(packHalf2x16(gl_FragCoord.xy)), 0.0, 1.0); }\n",
            "#error half-float packing in a shader for this compiler\n"},
    };
    for (const auto& c : cases)
    {
        // Here the fragment source decides the version, and the vertex shader is picked to match
        // it.
        const bool webgl2 = std::string(c.fragment).rfind("#version 300 es", 0) == 0;
        const Result v = CompileText(webgl2 ? V2 : V1, webgl2 ? GLSL_V3 "in vec4 p;\nvoid main() { gl_Position = p; }\n" : SimpleVertex);
        const Result f = CompileText(webgl2 ? F2 : F1, c.fragment, {"GL_OES_standard_derivatives"});
        ASSERT_NE(f.shader, nullptr) << f.log;
        ProgramInfo info;
        LinkLimits limits;
        core::String message;
        ASSERT_TRUE(Link(*v.shader, *f.shader, limits, info, message));
        const uint8_t offset = 0;
        EXPECT_EQ(Std(WriteProgramHlsl(*f.shader, info, &offset, HlslForm::Subset)), c.error);
        // The same linked program has to come out in the full form, which shows that the limit
        // belongs to the subset writer and not to the compiler or the linker.
        EXPECT_EQ(Std(WriteProgramHlsl(*f.shader, info, &offset, HlslForm::Full)).rfind("#pragma", 0), 0u);
    }
}

namespace
{
    using browser::webgl::GPUCommand;
    using browser::webgl::GPUTexture;

    // Draws one triangle over a 4x4 target with the subset texts of the
    // program and returns the colour of pixel (1, 1) as RGBA8.
    // An attribute at location 0 for the draw: its buffer's bytes, its format code and its constant value.
    struct SubsetAttribute
    {
        std::vector<uint8_t> bytes;
        uint32_t format = 0;
        // Zeros with a last component of 1, the value WebGL gives an attribute that was not set.
        float constant[4] = {0, 0, 0, 1};
    };

    // Fills by hand the buffers that the shader texts read, submits one draw and reads the target
    // back. Without a device, target or program it returns 0, which the callers then see as wrong
    // channel values.
    uint32_t DrawSubsetProgram(const SubsetProgram& program, const SubsetAttribute* attribute = nullptr,
        const std::vector<float>& pixelUniforms = {})
    {
        browser::webgl::Device* device = browser::webgl::Device::Shared();
        if (device == nullptr)
            return 0;
        browser::webgl::GPUTextureDesc description;
        description.width = 4;
        description.height = 4;
        description.renderTarget = true;
        core::RCPtr<GPUTexture> target = device->CreateTexture(description);
        core::RCPtr<browser::webgl::GPUProgram> gpu = device->CreateProgram(
            core::StringView(program.vertexText.data(), program.vertexText.data() + program.vertexText.size()),
            core::StringView(program.pixelText.data(), program.pixelText.data() + program.pixelText.size()));
        if (!target || !gpu)
            return 0;
        browser::webgl::PipelineKey key;
        // Culling is off, so the winding of the triangle does not matter, even though the vertex
        // stage turns y over.
        key.cullMode = uint8_t(vyr::g3d::CullMode::None);
        key.colourSource = uint8_t(vyr::g3d::BlendFactor::One);
        key.alphaSource = uint8_t(vyr::g3d::AlphaBlendFactor::One);
        GPUCommand draw;
        draw.kind = GPUCommand::Kind::Draw;
        draw.targets[0] = target;
        draw.targetCount = 1;
        draw.viewport[2] = 4.0f;
        draw.viewport[3] = 4.0f;
        draw.scissor[2] = 4;
        draw.scissor[3] = 4;
        draw.program = gpu;
        draw.pipelineState = gpu->GetPipelineState(key);
        draw.primitive = 2;
        draw.vertexCount = 3;
        // The driver buffers: a triangle list of three vertices, the viewport
        // and point sizes, the depth range; the pixel stage's blend scale of one.
        std::vector<uint8_t> vertexDriver(2112, 0);
        const uint32_t drawWords[8] = {4, 3, 0, 0, 3, 0, 0, 0};
        std::memcpy(vertexDriver.data(), drawWords, sizeof drawWords);
        const float viewport[8] = {0.25f, 0.25f, 1.0f, 1024.0f, 0.0f, 1.0f, 1.0f, 0.0f};
        // Follows the eight 4-byte words of the draw, hence the offset of 32 bytes.
        std::memcpy(vertexDriver.data() + 32, viewport, sizeof viewport);
        if (attribute != nullptr)
        {
            // The format code goes into the fourth word, where the shader's default for
            // _WEBGL_FORMAT_0 reads asuint(_webgl_attributes[0]).w.
            const uint32_t layout[4] = {0, 0, 0, attribute->format};
            std::memcpy(vertexDriver.data() + 64, layout, sizeof layout);
            // Sixteen attributes of 16 bytes each start at byte 64, so the constant values begin
            // at 64 + 256 = 320.
            std::memcpy(vertexDriver.data() + 320, attribute->constant, sizeof attribute->constant);
            // The attribute's bytes are padded with zeros to 64, exactly the one row of 16 texels
            // of 4 bytes that is created below.
            std::vector<uint8_t> words(64, 0);
            std::memcpy(words.data(), attribute->bytes.data(), attribute->bytes.size() < 64 ? attribute->bytes.size() : 64);
            // The description only points at these two arrays, so they have to live until
            // CreateTexture has been called.
            const void* levels[1] = {words.data()};
            const uint64_t pitches[1] = {64};
            browser::webgl::GPUTextureDesc buffer;
            buffer.storage = browser::webgl::Storage::Integer;
            buffer.width = 16;
            buffer.height = 1;
            buffer.dynamic = true;
            buffer.data = levels;
            buffer.pitches = pitches;
            draw.vertexTextures[0] = device->CreateTexture(buffer);
        }
        std::vector<uint8_t> pixelDriver(1632, 0);
        const float depthRange[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        std::memcpy(pixelDriver.data(), depthRange, sizeof depthRange);
        const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // In the layout of the pixel driver buffer, three float4 take 48 bytes, sixteen matrices
        // 1024, two arrays of sixteen float4 512 and the two outputs 32, which makes 1616. The
        // blend scale multiplies the colour, so leaving it zero would draw black.
        std::memcpy(pixelDriver.data() + 1616, one, sizeof one);
        const std::vector<uint8_t> uniforms(256, 0);
        for (int stage = 0; stage < 2; ++stage)
        {
            // The first index is the stage, vertex then pixel, and the second the buffer: 0 for
            // the uniforms at b0 and 1 for the driver data at b1. Both stages start from zeroed
            // uniforms.
            draw.constants[stage][0].Resize(uniforms.size());
            std::memcpy(draw.constants[stage][0].Data(), uniforms.data(), uniforms.size());
        }
        // Only the pixel stage gets the caller's values, and at most the 256 bytes that were
        // reserved, which is 64 floats.
        if (!pixelUniforms.empty())
            std::memcpy(draw.constants[1][0].Data(), pixelUniforms.data(), pixelUniforms.size() * 4 < 256 ? pixelUniforms.size() * 4 : 256);
        draw.constants[0][1].Resize(vertexDriver.size());
        std::memcpy(draw.constants[0][1].Data(), vertexDriver.data(), vertexDriver.size());
        draw.constants[1][1].Resize(pixelDriver.size());
        std::memcpy(draw.constants[1][1].Data(), pixelDriver.data(), pixelDriver.size());
        core::Array<GPUCommand> commands;
        commands.PushBack(std::move(draw));
        device->Submit(commands);
        uint32_t pixel = 0;
        // Pixel (1, 1) lies one row down and 4 bytes in. The row pitch comes from the device
        // because rows may be padded beyond the 16 bytes of four pixels.
        device->Read(target.Get(), [&](const uint8_t* data, uint64_t rowPitch) { std::memcpy(&pixel, data + rowPitch + 4, 4); });
        return pixel;
    }
}

TEST(GlslHlslSubset, ProgramsDraw)
{
    // The corners (-1, -1), (3, -1) and (-1, 3) make one triangle that covers the whole viewport,
    // so no vertex buffer is needed and every pixel gets the fragment result.
    const char* const vertex = GLSL_V3 "void main() { vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                                       "  gl_Position = vec4(p, 0.0, 1.0); }\n";
    // In the first case f(3.5) returns at i = 4 with 0.4, which is 102. The loop adds 0.1 for i =
    // 0, 1, 3 and 4 and also reaches 102. The switch value is int(4.5) = 4, so b becomes 0.75,
    // which is 191, and falls through a case that adds nothing.
    struct
    {
        const char* name;
        // Several shaders add a k that depends on gl_FragCoord.x > 100. The target is 4 pixels
        // wide, so k is 0 when drawn, but the value is not a constant and the expression has to be
        // computed on the device.
        const char* fragment;
        // The pixel read back has its centre at (1.5, 1.5), so x = 1.5 / 3 = 0.5 in the cases that
        // divide by 3. There sin(0.5 * 1.0471976) = sin(pi / 6) = 0.5, which is stored as 128.
        uint8_t rgba[4];
    } cases[] = {
        {"returns in loops, break, continue and fall-through",
            GLSL_V3 "precision highp float;\nout vec4 o;\n"
                    "float f(float x) { for (int i = 0; i < 10; i++) { if (float(i) >= x) return float(i) * 0.1; } return 1.0; }\n"
                    "void main() {\n"
                    "  float s = 0.0;\n"
                    "  for (int i = 0; i < 8; i++) { if (i == 5) break; if (i == 2) continue; s += 0.1; }\n"
                    "  float r = f(3.5);\n"
                    "  float b = 0.5;\n"
                    "  switch (int(r * 10.0 + 0.5)) { case 4: b += 0.25; case 5: b += 0.0; break; default: b = 0.0; }\n"
                    "  o = vec4(r, s, b, 1.0);\n"
                    "}\n",
            {102, 102, 191, 255}},
        {"intrinsics built from others",
            GLSL_V3 "precision highp float;\nout vec4 o;\n"
                    "void main() { float x = gl_FragCoord.x / 3.0;\n"
                    "  o = vec4(sin(x * 1.0471976), cos(x * 2.0943952) * 0.5 + sqrt(x * 0.125), exp2(-2.0 * x) + log2(x) * 0.25 + fract(x + 1.0), 1.0); }\n",
            {128, 128, 191, 255}},
        {"inverse and hyperbolic functions",
            GLSL_V3 "precision highp float;\nout vec4 o;\n"
                    "void main() { float x = gl_FragCoord.x / 3.0; o = vec4(asinh(x), atan(2.0 * x) * 0.5, acos(x) * 0.5, tanh(x)); }\n",
            {123, 100, 134, 118}},
        {"exponentials, logarithms and modulo",
            GLSL_V3 "precision highp float;\nout vec4 o;\n"
                    "void main() { float x = gl_FragCoord.x / 3.0; o = vec4(exp(x) * 0.25, log(x + 1.0), mod(x * 5.0, 2.0), pow(x, 2.0)); }\n",
            {105, 103, 128, 64}},
        {"bits of infinities and NaNs",
            GLSL_V3 "precision highp float;\nout vec4 o;\n"
                    "void main() { uint k = uint(gl_FragCoord.x > 100.0);\n"
                    "  float n = uintBitsToFloat(0x7fc00000u + k); vec2 i = uintBitsToFloat(uvec2(0x7f800000u, 0xff800000u) + k);\n"
                    "  float q = intBitsToFloat(int(0xffc00001u + k)); float f = uintBitsToFloat(0x3f400000u + k);\n"
                    "  o = vec4(isnan(n) && isnan(q) ? 1.0 : 0.0, isinf(i.x) && i.x > 0.0 ? 1.0 : 0.0, isinf(i.y) && i.y < 0.0 ? 1.0 : 0.0, f); }\n",
            {255, 255, 255, 191}},
        {"16-bit packings",
            GLSL_V3 "precision highp float;\nout vec4 o;\n"
                    "void main() { float k = float(gl_FragCoord.x > 100.0);\n"
                    "  uint s = packSnorm2x16(vec2(-0.5 + k, 0.25)); uint u = packUnorm2x16(vec2(0.75, 2.0 + k));\n"
                    "  vec2 a = unpackSnorm2x16(s); vec2 b = unpackUnorm2x16(u);\n"
                    "  o = vec4(s == 0x2000c000u ? 1.0 : 0.0, u == 0xffffbfffu ? 1.0 : 0.0, a.x + 0.75 + a.y, b.x * b.y); }\n",
            {255, 255, 128, 191}},
        {"dynamic indexes and conditionals",
            GLSL_V3 "precision highp float;\nout vec4 o;\n"
                    "void main() { int k = int(gl_FragCoord.y) % 4; float a[4] = float[4](0.0, 0.2, 0.4, 0.6); vec4 v = vec4(0.1, 0.3, 0.5, 0.7);\n"
                    "  v[k] = 1.0; o = vec4(a[k], v[k], k == 1 ? 0.5 : 0.25, 1.0); }\n",
            {51, 255, 128, 255}},
    };
    for (const auto& c : cases)
    {
        const SubsetProgram program(vertex, c.fragment);
        // Stops at the first program that does not compile, since drawing it would return 0 and
        // add four misleading channel failures.
        ASSERT_TRUE(program.compiled) << c.name << "\n" << program.vertexText << "\n----\n" << program.pixelText;
        const uint32_t pixel = DrawSubsetProgram(program);
        for (int i = 0; i < 4; ++i)
        {
            const int channel = int((pixel >> (8 * i)) & 255);
            // Allows a difference of 2 steps out of 255 for rounding and for functions that are
            // approximated by other operations.
            EXPECT_NEAR(channel, c.rgba[i], 2) << c.name << " channel " << i << "\n" << program.pixelText;
        }
    }
}

TEST(GlslHlslSubset, EveryAttributeFormatIsFetched)
{
    // One program serves every format, because the format code is read from the driver buffer at
    // draw time and is not compiled in.
    const SubsetProgram program(GLSL_V3 "in vec4 a;\nout vec4 v;\nvoid main() { v = a;\n"
                                        "  gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }\n",
        GLSL_V3 "precision highp float;\nin vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n");
    ASSERT_TRUE(program.compiled) << program.vertexText;
    auto bytesOf = [](const void* data, size_t count) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(p, p + count);
    };
    const float floats[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const uint8_t ubytes[4] = {51, 102, 153, 255};
    // Signed bytes divide by 127: 25 / 127 = 0.197, which is 50 out of 255, and this is why the
    // expected red differs by one from the other rows.
    const int8_t bytes[3] = {25, 51, 76};
    const int16_t shorts[2] = {6553, 13107};
    const uint16_t ushorts[4] = {13107, 26214, 39321, 65535};
    // The halves stand for 0.25, 0.5, 0.75 and 1, so this row has its own expected colours.
    const uint16_t halves[4] = {0x3400, 0x3800, 0x3A00, 0x3C00};
    // Divided by 2^31 these give 0.2 and 0.4; the unsigned pair below reaches the same values when
    // divided by 2^32.
    const int32_t ints[2] = {429496729, 858993459};
    const uint32_t uints[2] = {858993459, 1717986918};
    // Red sits in the lowest ten bits. The fields divide by 1023, so 205 / 1023 = 0.2, and the two
    // top bits give 3 / 3 = 1.
    const uint32_t unsignedPacked = 205u | 409u << 10 | 614u << 20 | 3u << 30;
    // A signed ten-bit field has 511 as its largest value, so 102 / 511 = 0.2, and 1 is the
    // largest value of the two-bit alpha.
    const uint32_t signedPacked = 102u | 204u << 10 | 307u << 20 | 1u << 30;
    const float half = 0.5f;
    struct
    {
        const char* name;
        std::vector<uint8_t> data;
        // The low four bits hold the component type, the next ones the number of components, and
        // 0x80 marks a normalized format. A normalized unsigned byte vec4 is 3 + 64 + 128 = 0xC3.
        // Code 0 means no buffer, so the constant value is used.
        uint32_t format;
        // Components the buffer does not supply read as 0, 0 and 1, so a single float of 0.5 gives
        // (128, 0, 0, 255).
        uint8_t rgba[4];
    } cases[] = {
        {"float", bytesOf(floats, 16), 1 | 4 << 4, {51, 102, 153, 255}},
        {"one float", bytesOf(&half, 4), 1 | 1 << 4, {128, 0, 0, 255}},
        {"normalized unsigned byte", bytesOf(ubytes, 4), 3 | 4 << 4 | 0x80, {51, 102, 153, 255}},
        {"normalized byte of three", bytesOf(bytes, 3), 2 | 3 << 4 | 0x80, {50, 102, 153, 255}},
        {"normalized short of two", bytesOf(shorts, 4), 4 | 2 << 4 | 0x80, {51, 102, 0, 255}},
        {"normalized unsigned short", bytesOf(ushorts, 8), 5 | 4 << 4 | 0x80, {51, 102, 153, 255}},
        {"normalized int", bytesOf(ints, 8), 6 | 2 << 4 | 0x80, {51, 102, 0, 255}},
        {"normalized unsigned int", bytesOf(uints, 8), 7 | 2 << 4 | 0x80, {51, 102, 0, 255}},
        {"half float", bytesOf(halves, 8), 8 | 4 << 4, {64, 128, 191, 255}},
        {"signed 10-10-10-2", bytesOf(&signedPacked, 4), 9 | 4 << 4 | 0x80, {51, 102, 153, 255}},
        {"unsigned 10-10-10-2", bytesOf(&unsignedPacked, 4), 10 | 4 << 4 | 0x80, {51, 102, 153, 255}},
        {"constant", {}, 0, {51, 102, 153, 255}},
    };
    for (const auto& c : cases)
    {
        SubsetAttribute attribute;
        attribute.bytes = c.data;
        attribute.format = c.format;
        // Set for every row, although only the row with format 0 is meant to read it.
        std::memcpy(attribute.constant, floats, sizeof floats);
        const uint32_t pixel = DrawSubsetProgram(program, &attribute);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(int((pixel >> (8 * i)) & 255), c.rgba[i], 2) << c.name << " channel " << i;
    }
}

// Every vertex and fragment shader of the suite's ES 1.00 folder, linked with
// a partner of the suite's usual interface, is written in both forms: the
// full text without structural faults, the subset text either as its error
// line or as a text the platform's compiler takes.
TEST(GlslHlslSubset, SuiteShadersTranslate)
{
    SKIP_WITHOUT_CONFORMANCE_SUITES();
    const std::filesystem::path root = std::filesystem::path(core::test::ConformancePath("webgl")) / "conformance" / "ogles";
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "skipped: the WebGL conformance folder is absent";
    // Both partners declare the same varying, so a file from the suite finds its other side
    // whichever stage it belongs to.
    const std::string partnerVertex = "attribute vec4 gtf_Color;\nattribute vec4 gtf_Vertex;\nuniform mat4 gtf_ModelViewProjectionMatrix;\n"
                                      "varying vec4 color;\nvoid main() { color = gtf_Color; gl_Position = gtf_ModelViewProjectionMatrix * gtf_Vertex; }\n";
    const std::string partnerFragment = GLSL_FP "varying vec4 color;\nvoid main() { gl_FragColor = color; }\n";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().extension() == ".vert" || entry.path().extension() == ".frag")
            files.push_back(entry.path());
    // A directory is walked in no particular order; sorting keeps the list of faults the same from
    // run to run.
    std::sort(files.begin(), files.end());
    size_t translated = 0, subsetWritten = 0, subsetCompiled = 0;
    std::map<std::string, size_t> subsetErrors;
    std::string faults;
    browser::webgl::Device* device = browser::webgl::Device::Shared();
    for (const std::filesystem::path& file : files)
    {
        std::ifstream stream(file, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        const bool vertexFile = file.extension() == ".vert";
        const Result own = CompileText(vertexFile ? V1 : F1, text.str());
        // Files that do not compile or link are passed over without a fault. Only the count at the
        // end guards against too many being dropped.
        if (own.shader == nullptr)
            continue;
        const Result partner = CompileText(vertexFile ? F1 : V1, vertexFile ? partnerFragment : partnerVertex);
        // These refer into own and partner, so both results have to stay alive for the rest of the
        // loop body.
        const Shader& vs = vertexFile ? *own.shader : *partner.shader;
        const Shader& fs = vertexFile ? *partner.shader : *own.shader;
        ProgramInfo info;
        LinkLimits limits;
        core::String message;
        if (!Link(vs, fs, limits, info, message))
            continue;
        ++translated;
        const uint8_t offset = 0;
        const std::string name = file.filename().string();
        const std::string full = Std(WriteProgramHlsl(*own.shader, info, &offset));
        const std::string structural = StructuralFaults(full);
        // StructuralFaults accepts an error line, so a refusal of the full form has to be looked
        // for separately.
        if (full.rfind("#error", 0) == 0 || !structural.empty())
            faults += name + ": " + (structural.empty() ? full : structural) + "\n";
        const std::string subsetVertex = Std(WriteProgramHlsl(vs, info, &offset, HlslForm::Subset));
        const std::string subsetPixel = Std(WriteProgramHlsl(fs, info, &offset, HlslForm::Subset));
        // Only the text of the file's own stage is judged; the partner is there to make a complete
        // program.
        const std::string& mine = vertexFile ? subsetVertex : subsetPixel;
        if (mine.rfind("#error", 0) == 0)
        {
            // Cuts the seven characters of "#error " from the front and the newline from the end,
            // hence the size minus 8. Equal messages are then counted together.
            ++subsetErrors[mine.substr(7, mine.size() - 8)];
            continue;
        }
        ++subsetWritten;
        const std::string subsetFault = SubsetFaults(mine);
        if (!subsetFault.empty())
            faults += name + " (subset): " + subsetFault + "\n";
        // The device needs both stages, so the partner's subset text is compiled along with it.
        // Without a device every written text is reported as not compiled.
        if (device != nullptr && device->CreateProgram(core::StringView(subsetVertex.data(), subsetVertex.data() + subsetVertex.size()),
                                     core::StringView(subsetPixel.data(), subsetPixel.data() + subsetPixel.size())) != nullptr)
            ++subsetCompiled;
        else
            faults += name + " (subset): not compiled\n";
    }
    std::printf("%zu suite shaders translated; subset form written for %zu, compiled %zu\n", translated, subsetWritten, subsetCompiled);
    for (const auto& entry : subsetErrors)
        std::printf("  subset form refused %zu times: %s\n", entry.second, entry.first.c_str());
    // Without this bound the test would also pass if nearly all files had been skipped.
    EXPECT_GT(translated, 200u);
    EXPECT_EQ(faults, "");
}

// A whole pixel stage: declarations, the user functions with their
// prototypes, the varyings struct and the entry point, exactly.
TEST(GlslHlsl, GoldenPixelStage)
{
    const Program program("attribute vec4 p;\nvarying vec2 v;\nvoid main() { v = p.xy; gl_Position = p; }\n",
        GLSL_FP "varying vec2 v;\nuniform float k;\nfloat twice(float x) { return x * 2.0; }\n"
                "void main() { gl_FragColor = vec4(twice(v.x), k, 0.5, 1.0); }\n");
    // The raw string keeps tabs, quotes and parentheses as they are, and the named delimiter lets
    // ")" appear in the shader. Its text begins on the same line because a line break there would
    // become part of the expected output.
    const char* const golden = R"golden(#pragma warning(disable: 3078 3203 3205 3206 3550 3556 3557 3570 3571 3578 3579 3581 4000 4008 4121 4714)

struct _s_gl_DepthRangeParameters_6
{
	float _f_near;
	float _f_far;
	float _f_diff;
};

cbuffer _webgl_fragment_uniform_buffer : register(b0)
{
	float4 _webgl_uniforms[1];
};

cbuffer _webgl_fragment_driver_buffer : register(b1)
{
	float4 _webgl_depth_range;
	float4 _webgl_flags;
	float4 _webgl_polygon_offset;
	row_major float4x4 _webgl_swizzles[16];
	float4 _webgl_constants[16];
	float4 _webgl_samplers[16];
	float4 _webgl_outputs[2];
	float4 _webgl_blend_scale;
};


static float4 _webgl_FragCoord;
static bool _webgl_FrontFacing;
static float2 _webgl_PointCoord;
static float4 _webgl_FragColor;
static float4 _webgl_FragData[1];
static float _webgl_FragDepth;
static _s_gl_DepthRangeParameters_6 _webgl_DepthRange;
static float2 _u_v_16;


float _g_twice_18(float _u_x_19);
void _g_main_20();

float _g_twice_18(float _u_x_19)
{
	return (_u_x_19 * 2.0);
	return (float)0;
}

void _g_main_20()
{
	(_webgl_FragColor = float4((float)(_g_twice_18(_u_v_16.x)), (float)(asfloat(_webgl_uniforms[0].x)), (float)(5e-1), (float)(1.0)));
}

struct _webgl_Varyings
{
	float4 position : SV_Position;
	float4 r0 : TEXCOORD0;
};

struct _webgl_Outputs
{
	float4 c0 : SV_Target0;
};

_webgl_Outputs Main(_webgl_Varyings _webgl_in, bool _webgl_front : SV_IsFrontFace)
{
	_webgl_FragCoord = float4(_webgl_in.position.xyz, 1.0 / _webgl_in.position.w);
	_webgl_FrontFacing = asuint(_webgl_flags.x) != 0u || _webgl_front;
	_webgl_DepthRange._f_near = _webgl_depth_range.x;
	_webgl_DepthRange._f_far = _webgl_depth_range.y;
	_webgl_DepthRange._f_diff = _webgl_depth_range.z;
	_u_v_16 = _webgl_in.r0.xy;
	_g_main_20();
	_webgl_Outputs _webgl_result = (_webgl_Outputs)0;
	_webgl_result.c0 = _webgl_FragColor * _webgl_blend_scale;
	return _webgl_result;
}
)golden";
    // Exact equality also covers the numbers at the end of names such as _u_v_16, so a change in
    // how the compiler numbers symbols shows up here as well.
    EXPECT_EQ(program.pixelText, golden);
}

TEST(GlslHlslSubset, UniformsAreReadWithoutAsfloatOrNonConstantIndexes)
{
    // The pixel that is read has x = 1.5, so i = 1 and the first two channels come from k[1]. The
    // index is not constant, which makes the shader select the element without a dynamic register
    // access.
    const SubsetProgram program(GLSL_V3 "void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }\n",
        GLSL_V3 "precision highp float;\nuniform vec4 k[3];\nuniform mat2 m;\nuniform int n;\nout vec4 o;\n"
                "void main() { int i = int(gl_FragCoord.x) % 3; o = vec4(k[i].x, k[i].y, (m * vec2(0.0, 1.0)).x, m[1].y * float(n)); }\n");
    ASSERT_TRUE(program.compiled) << program.pixelText;
    // k[0..2] at 0, m's columns at 48 and 64, n at 80 (std140), n stored as int bits.
    std::vector<float> uniforms(24, 0.0f);
    // The middle vector differs from its neighbours, so a wrong index would give 0.9 or 0.8 in
    // place of 0.2 and 0.4.
    const float k[12] = {0.9f, 0.9f, 0.9f, 0.9f, 0.2f, 0.4f, 0.6f, 1.0f, 0.8f, 0.8f, 0.8f, 0.8f};
    std::memcpy(uniforms.data(), k, sizeof k);
    // Float 12 is byte 48, the first matrix column; the second starts at float 16, because std140
    // gives each column 16 bytes. Multiplying by (0, 1) selects that second column, so blue is
    // 0.75, which is 191.
    uniforms[12] = 0.5f;
    uniforms[13] = 0.25f;
    uniforms[16] = 0.75f;
    uniforms[17] = 1.0f;
    const int32_t one = 1;
    // The int has to be stored by its bits. Writing 1.0f would place the word 0x3F800000 there,
    // which read as an int is 1065353216.
    std::memcpy(&uniforms[20], &one, 4);
    const uint32_t pixel = DrawSubsetProgram(program, nullptr, uniforms);
    const uint8_t rgba[4] = {51, 102, 191, 255};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(int((pixel >> (8 * i)) & 255), rgba[i], 2) << "channel " << i << "\n" << program.pixelText;
}
}
