// Program links: varying matching and packing, invariance, attribute
// locations and bindings, std140 uniforms and sampler units across the
// stages, uniform blocks, fragment outputs, transform feedback, and the
// messages of every failing check.

#include "GlslCompileSupport.h"

#include "browser/webgl/glsl/Link.h"

#include <functional>
#include <vector>

namespace glsl_link_tests
{
using namespace glsltest;

namespace
{
    // Compiles both stages (they must compile) and links them.
    struct LinkRun
    {
        // The run keeps both shaders next to the linked info, so a test can look at any of them
        // for as long as the run lives.
        core::Ptr<Shader> vertex;
        core::Ptr<Shader> fragment;
        ProgramInfo info;
        // Stays false, with an empty message, when a stage does not compile and the link is not
        // reached. The EXPECT_NE in the constructor has already recorded the failure by then, so a
        // table row that expects "" cannot pass unnoticed.
        bool ok = false;
        std::string message;

        // Compiles the vertex stage, then the fragment stage, and links them under default
        // LinkLimits that adjust may change first. varyingVectors goes to the compiler's limits
        // alone, so a test can let a stage compile with more varyings than the link accepts.
        LinkRun(const std::string& vs, const std::string& fs, const std::function<void(LinkLimits&)>& adjust = {},
            int32_t varyingVectors = 15)
        {
            // rfind with position 0 can match at the very start only, so this is a prefix test.
            // The vertex source decides for both stages: a 1.00 fragment paired with a 3.00 vertex
            // shader is compiled with WebGL 2 options, which the case of differing versions needs
            // to get as far as the link.
            const bool webgl2 = vs.rfind("#version 300 es", 0) == 0;
            CompileOptions options;
            options.webgl2 = webgl2 ? 1 : 0;
            ShaderLimits shaderLimits;
            shaderLimits.maxDrawBuffers = webgl2 ? 8 : 1;
            shaderLimits.maxVaryingVectors = varyingVectors;
            shaderLimits.maxVertexOutputVectors = varyingVectors;
            shaderLimits.maxFragmentInputVectors = varyingVectors;
            core::String log;
            vertex = Compile(core::StringView(vs.data(), vs.data() + vs.size()), options, shaderLimits, webgl2, log);
            EXPECT_NE(vertex, nullptr) << vs << "\n" << std::string(log.Data(), log.Length());
            // The same options serve both compiles, so this flag has to be set after the vertex
            // stage is compiled and before the fragment stage.
            options.fragment = 1;
            fragment = Compile(core::StringView(fs.data(), fs.data() + fs.size()), options, shaderLimits, webgl2, log);
            EXPECT_NE(fragment, nullptr) << fs << "\n" << std::string(log.Data(), log.Length());
            if (vertex == nullptr || fragment == nullptr)
                return;
            LinkLimits limits;
            // A default-constructed std::function tests false, so passing {} means the default
            // limits; calling it unchecked would throw.
            if (adjust)
                adjust(limits);
            core::String text;
            ok = Link(*vertex, *fragment, limits, info, text);
            message.assign(text.Data(), text.Length());
            // Holds every link made through this helper to one rule: success comes with no message
            // and failure comes with one. That is why the tables can compare the message alone, ""
            // standing for a link.
            EXPECT_EQ(ok, message.empty()) << message;
        }

        // Returns a pointer into info, so it must not outlive the run, and null when no entry has
        // exactly this name. Names are those the linker lists: an array is found as "f[0]", a
        // structure member as "u.a" and a member of a block with an instance name as "B.m".
        const ProgramInfo::Uniform* FindUniform(const char* name) const
        {
            for (const ProgramInfo::Uniform& uniform : info.uniforms)
                if (uniform.name.View() == core::StringView(name))
                    return &uniform;
            return nullptr;
        }
        const ProgramInfo::Varying* FindVarying(const char* name) const
        {
            for (const ProgramInfo::Varying& varying : info.varyings)
                if (varying.name.View() == core::StringView(name))
                    return &varying;
            return nullptr;
        }
        // Gives the varying's slots as a vector that can be compared whole. A slot is register * 4
        // + component, so 6 is the third component of register 1. An unknown name gives {-99},
        // which makes the comparison fail with readable values instead of dereferencing null.
        std::vector<int32_t> Slots(const char* name) const
        {
            const ProgramInfo::Varying* varying = FindVarying(name);
            return varying ? std::vector<int32_t>(varying->slots.begin(), varying->slots.end()) : std::vector<int32_t>{-99};
        }
        int32_t AttributeLocation(const char* name) const
        {
            for (const ProgramInfo::Variable& attribute : info.attributes)
                if (attribute.name.View() == core::StringView(name))
                    return attribute.location;
            // Differs from -1, which the linker itself gives as the location of a built-in input,
            // so a missing attribute cannot be taken for one of those.
            return -99;
        }
    };

    // A pair of stages and the message their link gives ("" for a link).
    struct LinkCase
    {
        const char* vertex;
        const char* fragment;
        const char* message;
    };

    // Taking the array by reference lets the row count be deduced, so a row added to a table runs
    // without a count to update. Rows run with default limits; tables that need others have their
    // own Row type and loop.
    template <size_t N>
    void RunLinkCases(const LinkCase (&cases)[N])
    {
        for (const LinkCase& row : cases)
            EXPECT_EQ(LinkRun(row.vertex, row.fragment).message, row.message) << row.vertex << "\n" << row.fragment;
    }

    // Joins the names in list order with a space after each, the last included, so expected
    // strings end in a space. One comparison then checks the order, the count and the absence of
    // extra entries.
    std::string Names(const core::Array<ProgramInfo::Uniform>& uniforms)
    {
        std::string names;
        for (const ProgramInfo::Uniform& uniform : uniforms)
            names += std::string(uniform.name.Data(), uniform.name.Length()) + " ";
        return names;
    }

    // These four have no uniforms, attributes or varyings, so whatever a link reports comes from
    // the stage they are paired with. The pair must match in version, since the link refuses a
    // 1.00 shader with a 3.00 one.
    const char* const PlainFragment = GLSL_FP "void main() { gl_FragColor = vec4(1.0); }\n";
    const char* const PlainVertex = "void main() { gl_Position = vec4(0.0); }\n";
    const char* const PlainFragment3 = GLSL_V3 GLSL_FP "out vec4 o;\nvoid main() { o = vec4(1.0); }\n";
    const char* const PlainVertex3 = GLSL_V3 "void main() { gl_Position = vec4(0.0); }\n";
}

TEST(GlslLink, VaryingsMatchByNameTypeAndQualifiers)
{
    // Declared but unused without a vertex output links; used, it fails naming the version's word.
    EXPECT_TRUE(LinkRun(PlainVertex, GLSL_FP "varying vec4 v;\nvoid main() { gl_FragColor = vec4(1.0); }\n").ok);
    EXPECT_EQ(LinkRun(PlainVertex, GLSL_FP "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n").message,
        "the fragment shader's varying 'v' is not written by the vertex shader");
    EXPECT_EQ(LinkRun(PlainVertex3, GLSL_V3 GLSL_FP "in vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n").message,
        "the fragment shader's input 'v' is not written by the vertex shader");

    // The vertex shaders in these rows declare v without assigning it, and the rows with an empty
    // message show that the declaration is enough. Invariance is compared both ways for a 1.00
    // varying, while for the built-ins an invariant fragment input needs its vertex counterpart to
    // be invariant: gl_FragCoord goes with gl_Position, and gl_PointCoord with gl_PointSize, so an
    // invariant gl_Position does not help the last row.
    const LinkCase rows[] = {
        {"varying vec3 v;\nvoid main() { gl_Position = vec4(0.0); }\n", GLSL_FP "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n",
            "'v' is of different types in the vertex and fragment shaders"},
        // Precision takes no part in matching varyings.
        {"varying highp vec4 v;\nvoid main() { gl_Position = vec4(0.0); }\n", GLSL_FP "varying lowp vec4 v;\nvoid main() { gl_FragColor = v; }\n",
            ""},
        {"invariant varying vec4 v;\nvoid main() { gl_Position = vec4(0.0); }\n",
            GLSL_FP "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n", "'v' is invariant in only one of the shaders"},
        {"#pragma STDGL invariant(all)\nvarying vec4 v;\nvoid main() { gl_Position = vec4(0.0); }\n",
            GLSL_FP "invariant varying vec4 v;\nvoid main() { gl_FragColor = v; }\n", ""},
        {GLSL_V3 "flat out float v;\nvoid main() { gl_Position = vec4(0.0); }\n",
            GLSL_V3 GLSL_FP "in float v;\nout vec4 o;\nvoid main() { o = vec4(v); }\n",
            "'v' is interpolated differently in the vertex and fragment shaders"},
        // 3.00 does not compare invariance.
        {GLSL_V3 "invariant out vec4 v;\nvoid main() { gl_Position = vec4(0.0); }\n",
            GLSL_V3 GLSL_FP "in vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n", ""},
        {GLSL_V3 "out vec4 v;\nvoid main() { gl_Position = vec4(0.0); }\n", GLSL_FP "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n",
            "the vertex and fragment shaders are of different versions"},
        {"varying vec4 v;\nvoid main() { gl_Position = vec4(0.0); }\n",
            GLSL_FP "invariant gl_FragCoord;\nvoid main() { gl_FragColor = gl_FragCoord; }\n", "gl_FragCoord is invariant but gl_Position is not"},
        {"invariant gl_Position;\nvoid main() { gl_Position = vec4(0.0); }\n",
            GLSL_FP "invariant gl_FragCoord;\nvoid main() { gl_FragColor = gl_FragCoord; }\n", ""},
        {"invariant gl_Position;\nvoid main() { gl_Position = vec4(0.0); }\n",
            GLSL_FP "invariant gl_PointCoord;\nvoid main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n",
            "gl_PointCoord is invariant but gl_PointSize is not"},
    };
    RunLinkCases(rows);
}

TEST(GlslLink, VaryingPacking)
{
    const LinkRun mixed("varying vec4 a;\nvarying float b;\nvarying vec2 c;\nvarying float d;\n"
                        "void main() { gl_Position = vec4(0.0); a = vec4(0.0); b = 0.0; c = vec2(0.0); d = 0.0; }\n",
        GLSL_FP "varying vec4 a;\nvarying float b;\nvarying vec2 c;\nvarying float d;\n"
                "void main() { gl_FragColor = a + vec4(b, c, d); }\n");
    ASSERT_TRUE(mixed.ok) << mixed.message;
    // Larger varyings are placed before smaller ones, whatever the declaration order. a fills
    // register 0, c takes the first half of register 1 at slot 4, and the floats b and d fill the
    // rest at 1 * 4 + 2 = 6 and 7. Placed in declaration order, c would not be at 4.
    EXPECT_EQ(mixed.Slots("a"), (std::vector<int32_t>{0}));
    EXPECT_EQ(mixed.Slots("c"), (std::vector<int32_t>{4}));
    EXPECT_EQ(mixed.Slots("b"), (std::vector<int32_t>{6}));
    EXPECT_EQ(mixed.Slots("d"), (std::vector<int32_t>{7}));
    // The components add up to 4 + 1 + 2 + 1 = 8, exactly two registers, so any gap left by the
    // packing would show here.
    EXPECT_EQ(mixed.info.varyingRegisters, 2);
    // No register is set aside for gl_PointCoord when the fragment shader does not read it.
    EXPECT_EQ(mixed.info.pointCoordRegister, -1);
    // The list keeps the fragment shader's order.
    ASSERT_EQ(mixed.info.varyings.Count(), 4u);
    // Comparing one character is enough because the four names are one character long. In packing
    // order c would come second, so this tells the two orders apart.
    EXPECT_EQ(std::string(mixed.info.varyings[1].name.Data(), 1), "b");

    const LinkRun array("varying float x[4];\nvoid main() { gl_Position = vec4(0.0); x[0] = 0.0; x[1] = 0.0; x[2] = 0.0; x[3] = 0.0; }\n",
        GLSL_FP "varying float x[4];\nvoid main() { gl_FragColor = vec4(x[0], x[1], x[2], x[3]); }\n");
    ASSERT_TRUE(array.ok) << array.message;
    // The elements lie side by side as the four components of register 0, one slot per element, so
    // the array costs one register and not four.
    EXPECT_EQ(array.Slots("x"), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(array.info.varyingRegisters, 1);

    // Flat and centroid varyings never share a register with another class; a matrix takes a vector per column.
    const LinkRun classes(GLSL_V3 "flat out int i;\nout float f;\ncentroid out float g;\nout mat2 m;\n"
                                  "void main() { gl_Position = vec4(0.0); i = 1; f = 0.0; g = 0.0; m = mat2(1.0); }\n",
        GLSL_V3 GLSL_FP "flat in highp int i;\nin float f;\nin float g;\nin mat2 m;\nout vec4 o;\n"
                        "void main() { o = vec4(float(i), f, g, m[0][0]); }\n");
    ASSERT_TRUE(classes.ok) << classes.message;
    // The two vec2 columns of m fill register 0. i is flat and opens register 1; f is of the same
    // class as m but finds register 0 full and opens register 2; g is centroid and opens register
    // 3. Hence the slots 4, 8 and 12 and the count of 4.
    EXPECT_EQ(classes.Slots("m"), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(classes.Slots("i"), (std::vector<int32_t>{4}));
    EXPECT_EQ(classes.Slots("f"), (std::vector<int32_t>{8}));
    EXPECT_EQ(classes.Slots("g"), (std::vector<int32_t>{12}));
    // The fragment shader declares g without centroid, yet the link succeeds and the flag is set:
    // it follows the vertex output. A difference in flat, in contrast, fails the link.
    EXPECT_EQ(classes.FindVarying("g")->centroid, 1);
    EXPECT_EQ(classes.FindVarying("i")->flat, 1);
    EXPECT_EQ(classes.info.varyingRegisters, 4);

    // Struct varyings pack member by member.
    const LinkRun members(GLSL_V3 "struct S { vec2 p; float q; };\nout S s;\nvoid main() { gl_Position = vec4(0.0); s = S(vec2(0.0), 1.0); }\n",
        GLSL_V3 GLSL_FP "struct S { vec2 p; float q; };\nin S s;\nout vec4 o;\nvoid main() { o = vec4(s.p, s.q, 1.0); }\n");
    ASSERT_TRUE(members.ok) << members.message;
    // The one varying s gives an entry per structure member, told apart by the member index. p
    // takes slots 0 and 1, and q goes in behind it at slot 2 of the same register.
    ASSERT_EQ(members.info.varyings.Count(), 2u);
    EXPECT_EQ(members.info.varyings[0].member, 0);
    EXPECT_EQ(members.info.varyings[1].member, 1);
    EXPECT_EQ(members.info.varyings[0].slots[0], 0);
    EXPECT_EQ(members.info.varyings[1].slots[0], 2);
}

TEST(GlslLink, VaryingLimitAndPointCoord)
{
    // Builds a vertex and fragment pair that passes n vec4 varyings. Each is written in one stage
    // and read in the other, because declared but unused varyings would not count against the
    // limit. With pointCoord the fragment shader also reads gl_PointCoord.
    auto sources = [](int n, bool pointCoord) {
        std::string vs, fs = GLSL_FP, writes, reads = "vec4(0.0)";
        for (int i = 0; i < n; ++i)
        {
            vs += "varying vec4 v" + std::to_string(i) + ";\n";
            fs += "varying vec4 v" + std::to_string(i) + ";\n";
            writes += " v" + std::to_string(i) + " = vec4(0.0);";
            reads += " + v" + std::to_string(i);
        }
        if (pointCoord)
            reads += " + vec4(gl_PointCoord, 0.0, 0.0)";
        return std::make_pair(vs + "void main() { gl_Position = vec4(0.0);" + writes + " }\n", fs + "void main() { gl_FragColor = " + reads + "; }\n");
    };
    const auto sixteen = sources(16, false);
    // The 16 raises the compiler's limits so that both stages compile; the link's own limit stays
    // at 15 and is the one that fails.
    EXPECT_EQ(LinkRun(sixteen.first, sixteen.second, {}, 16).message, "the shaders pass 16 vectors of varyings, more than the 15 there can be");
    const auto fifteen = sources(15, true);
    const LinkRun run(fifteen.first, fifteen.second, {}, 16);
    ASSERT_TRUE(run.ok) << run.message;
    // The varyings use up registers 0 to 14. gl_PointCoord goes into the next one, 15, and counts
    // neither in varyingRegisters nor against the limit of 15, so a full set of varyings still
    // links with it.
    EXPECT_EQ(run.info.varyingRegisters, 15);
    EXPECT_EQ(run.info.pointCoordRegister, 15);
}

TEST(GlslLink, AttributeLocations)
{
    const std::string twoAttributes = "attribute vec4 p;\nattribute mat4 m;\nvoid main() { gl_Position = m * p; }\n";
    const LinkRun bound(twoAttributes, PlainFragment, [](LinkLimits& limits) { limits.attributeBindings.Insert(core::String("p"), 1); });
    ASSERT_TRUE(bound.ok) << bound.message;
    // p keeps its bound location 1. m needs four locations in a row; 0 is free but 1 is not, so
    // the first run that fits is 2 to 5.
    EXPECT_EQ(bound.AttributeLocation("p"), 1);
    EXPECT_EQ(bound.AttributeLocation("m"), 2);

    struct Row
    {
        const char* vertex;
        // Name and location pairs, put into attributeBindings before the link.
        std::vector<std::pair<const char*, int32_t>> bindings;
        // Set low in some rows so that the locations run out with few attributes.
        int32_t maxAttributes;
        const char* message;
    };
    // A mat4 takes four locations: at 13 it would need up to 16, one past the last of 16, while at
    // 12 it ends on 15. Bound at 2 it covers 2 to 5 and so meets the vec4 at 4. Two messages tell
    // the clashes apart: "bound to" for two bindings of equal location in 3.00, "is at" for the
    // final locations. In the last row a stays at 5 despite its binding to 7, so b's binding to 5
    // clashes.
    const Row rows[] = {
        {"attribute mat4 m;\nvoid main() { gl_Position = m[0]; }\n", {{"m", 13}}, 16, "attribute 'm' is at a location out of range"},
        {"attribute mat4 m;\nvoid main() { gl_Position = m[0]; }\n", {{"m", 12}}, 16, ""},
        {"attribute vec4 a;\nattribute vec4 b;\nvoid main() { gl_Position = a + b; }\n", {{"a", 3}, {"b", 3}}, 16,
            "attribute 'b' is at a location another attribute is at too"},
        // A mat4 overlapping a bound vec4.
        {"attribute vec4 a;\nattribute mat4 m;\nvoid main() { gl_Position = a + m[0]; }\n", {{"a", 4}, {"m", 2}}, 16,
            "attribute 'm' is at a location another attribute is at too"},
        {"attribute vec4 a;\nattribute vec4 b;\nattribute vec4 c;\nvoid main() { gl_Position = a + b + c; }\n", {}, 2,
            "too many attributes: no locations left for 'c'"},
        // A matrix needs consecutive free locations: 0 and 2 are left, not two in a row.
        {"attribute vec4 a;\nattribute mat2 m;\nvoid main() { gl_Position = a + m[0].xyxy; }\n", {{"a", 1}}, 3,
            "too many attributes: no locations left for 'm'"},
        // 1.00: unused attributes bound to one location do not clash.
        {"attribute vec4 a;\nattribute vec4 b;\nvoid main() { gl_Position = a; }\n", {{"a", 0}, {"b", 0}}, 16, ""},
        // 3.00: they do, used or not.
        {GLSL_V3 "in vec4 a;\nin vec4 b;\nvoid main() { gl_Position = vec4(0.0); }\n", {{"a", 5}, {"b", 5}}, 16,
            "attribute 'b' is bound to a location another attribute is bound to"},
        // 3.00: a layout location wins over a binding and is not a binding.
        {GLSL_V3 "layout(location = 5) in vec4 a;\nin vec4 b;\nvoid main() { gl_Position = a + b; }\n", {{"a", 7}, {"b", 5}}, 16,
            "attribute 'b' is at a location another attribute is at too"},
    };
    for (const Row& row : rows)
    {
        // The fragment shader is chosen by the vertex shader's version, or the rows would fail on
        // differing versions before showing their own message.
        const LinkRun run(row.vertex, std::string(row.vertex).rfind("#version", 0) == 0 ? PlainFragment3 : PlainFragment,
            [&](LinkLimits& limits) {
                limits.maxVertexAttributes = row.maxAttributes;
                for (const auto& binding : row.bindings)
                    limits.attributeBindings.InsertOrAssign(core::String(binding.first), binding.second);
            });
        EXPECT_EQ(run.message, row.message) << row.vertex;
    }

    // Unbound attributes fill the lowest free locations in declaration order; built-in inputs are listed apart.
    const LinkRun waiting(GLSL_V3 "in vec4 a;\nlayout(location = 0) in vec4 b;\nin mat3 c;\nin vec2 d;\n"
                                  "void main() { gl_Position = a + b + vec4(c[0], d.x) + vec4(float(gl_VertexID)); }\n",
        PlainFragment3);
    ASSERT_TRUE(waiting.ok) << waiting.message;
    // Attributes with a given location are placed first, so b holds 0 although a is declared
    // before it. a then takes 1, the mat3 c takes 2 to 4, one location per column, and d gets 5.
    EXPECT_EQ(waiting.AttributeLocation("b"), 0);
    EXPECT_EQ(waiting.AttributeLocation("a"), 1);
    EXPECT_EQ(waiting.AttributeLocation("c"), 2);
    EXPECT_EQ(waiting.AttributeLocation("d"), 5);
    // gl_VertexID takes no location and has its own list, so it cannot use up a location the
    // attributes need.
    ASSERT_EQ(waiting.info.builtinInputs.Count(), 1u);
    EXPECT_EQ(std::string(waiting.info.builtinInputs[0].name.Data(), waiting.info.builtinInputs[0].name.Length()), "gl_VertexID");
    EXPECT_EQ(waiting.info.builtinInputs[0].location, -1);
}

TEST(GlslLink, DefaultBlockUniformLayout)
{
    const LinkRun structs("struct S { vec3 a; float b; };\nuniform S u;\nuniform float f[3];\nuniform vec2 g;\n"
                          "void main() { gl_Position = vec4(u.a, u.b) + vec4(f[0], f[1], f[2], 0.0) + g.xyxy; }\n",
        PlainFragment);
    ASSERT_TRUE(structs.ok) << structs.message;
    // A structure is listed member by member, while an array of a basic type is one entry named
    // with "[0]" whose size gives the element count.
    EXPECT_EQ(Names(structs.info.uniforms), "u.a u.b f[0] g ");
    // Index 0 of the per-stage arrays is the vertex stage and index 1 the fragment stage. The vec3
    // a ends at byte 12, and the float b fits straight behind it, so u takes 16 bytes.
    EXPECT_EQ(structs.FindUniform("u.a")->offset[0], 0);
    EXPECT_EQ(structs.FindUniform("u.b")->offset[0], 12);
    EXPECT_EQ(structs.FindUniform("u.b")->blockOffset, 12);
    // Array elements are rounded up to 16 bytes even for a float, so f covers 16 to 64 with its
    // three elements and g starts at 64.
    EXPECT_EQ(structs.FindUniform("f[0]")->offset[0], 16);
    EXPECT_EQ(structs.FindUniform("f[0]")->arrayStride, 16);
    EXPECT_EQ(structs.FindUniform("f[0]")->size, 3);
    EXPECT_EQ(structs.FindUniform("f[0]")->isArray, 1);
    EXPECT_EQ(structs.FindUniform("g")->offset[0], 64);
    // The fragment stage does not use g, so it has no offset there.
    EXPECT_EQ(structs.FindUniform("g")->offset[1], -1);
    // g ends at 72, and the total is rounded up to whole 16-byte vectors: 80.
    EXPECT_EQ(structs.info.uniformBytes[0], 80u);
    EXPECT_EQ(structs.info.uniformBytes[1], 0u);

    // A sampler member is laid out as a scalar and gets a unit instead of an offset.
    const LinkRun sampled("void main() { gl_Position = vec4(0.0); }\n",
        GLSL_FP "struct S { vec3 a; float b; sampler2D s; };\nuniform S u[2];\nuniform sampler2D t;\nuniform mat3 m;\n"
                "void main() { gl_FragColor = texture2D(u[1].s, u[0].a.xy * u[1].b) + texture2D(t, m[1].xy); }\n");
    ASSERT_TRUE(sampled.ok) << sampled.message;
    // The shader reads s from u[1] only, but use counts for the whole uniform u, so the members of
    // both elements are listed and the sampler in u[0] gets a unit as well.
    EXPECT_EQ(Names(sampled.info.uniforms), "u[0].a u[0].b u[0].s u[1].a u[1].b u[1].s t m ");
    // In S, a is at 0, b at 12 and the place for s at 16 to 20, rounded up to 32 for the
    // structure. That makes 32 the distance between the elements of u.
    EXPECT_EQ(sampled.FindUniform("u[1].a")->offset[1], 32);
    EXPECT_EQ(sampled.FindUniform("u[0].s")->offset[1], -1);
    // Units are handed out in listing order within the stage: the members of u get 0 and 1, then t
    // gets 2.
    EXPECT_EQ(sampled.FindUniform("u[0].s")->samplerUnit[1], 0);
    EXPECT_EQ(sampled.FindUniform("u[1].s")->samplerUnit[1], 1);
    EXPECT_EQ(sampled.FindUniform("t")->samplerUnit[1], 2);
    // u ends at 2 * 32 = 64 and m starts right there, so t, a sampler outside a structure, takes
    // up no bytes.
    EXPECT_EQ(sampled.FindUniform("m")->offset[1], 64);
    EXPECT_EQ(sampled.FindUniform("m")->matrixStride, 16);
    EXPECT_EQ(sampled.info.samplerCounts[1], 3u);
    // m has three columns of 16 bytes from 64, which ends at 112.
    EXPECT_EQ(sampled.info.uniformBytes[1], 112u);
    // This map is looked up by the name the shader declares, for use where only that name is at
    // hand.
    EXPECT_EQ(*sampled.info.samplerUnits[1].Find(core::StringView("t")), 2);
}

TEST(GlslLink, UniformsAcrossStages)
{
    // c is mediump in the vertex shader to agree with the default precision of the fragment
    // source. Left unqualified it would be highp there, and the link would fail on differing
    // precisions.
    const LinkRun both("uniform vec4 a;\nuniform mediump vec4 c;\nvoid main() { gl_Position = a + c; }\n",
        GLSL_FP "uniform vec4 b;\nuniform vec4 c;\nuniform sampler2D s;\nvoid main() { gl_FragColor = b + c + texture2D(s, vec2(0.0)); }\n");
    ASSERT_TRUE(both.ok) << both.message;
    // The vertex shader's uniforms come first, followed by those of the fragment shader not listed
    // yet. c is one entry for both stages.
    EXPECT_EQ(Names(both.info.uniforms), "a c b s ");
    // Offsets are worked out for each stage on its own. c lands on 16 in both only because one
    // vec4 comes before it in each, a in the vertex shader and b in the fragment shader.
    EXPECT_EQ(both.FindUniform("c")->offset[0], 16);
    EXPECT_EQ(both.FindUniform("c")->offset[1], 16);
    EXPECT_EQ(both.FindUniform("b")->offset[0], -1);
    EXPECT_EQ(both.FindUniform("s")->samplerUnit[0], -1);

    // The vec3 c in the second row is not used by its fragment shader and still fails, so types
    // are compared for declared uniforms, used or not. bool links because it has no precision to
    // compare. Structures are compared member by member: a different member precision is reported
    // as a precision, and a different member name as a type.
    const LinkCase rows[] = {
        {"uniform highp vec4 c;\nvoid main() { gl_Position = c; }\n", GLSL_FP "uniform mediump vec4 c;\nvoid main() { gl_FragColor = c; }\n",
            "uniform 'c' is of different precisions in the vertex and fragment shaders"},
        {"uniform vec4 c;\nvoid main() { gl_Position = c; }\n", GLSL_FP "uniform vec3 c;\nvoid main() { gl_FragColor = vec4(1.0); }\n",
            "uniform 'c' is of different types in the vertex and fragment shaders"},
        {"uniform bool c;\nvoid main() { gl_Position = vec4(float(c)); }\n", GLSL_FP "uniform bool c;\nvoid main() { gl_FragColor = vec4(float(c)); }\n", ""},
        {"struct S { highp float x; };\nuniform S c;\nvoid main() { gl_Position = vec4(c.x); }\n",
            GLSL_FP "struct S { mediump float x; };\nuniform S c;\nvoid main() { gl_FragColor = vec4(c.x); }\n",
            "uniform 'c' is of different precisions in the vertex and fragment shaders"},
        {"struct S { float x; };\nuniform S c;\nvoid main() { gl_Position = vec4(c.x); }\n",
            GLSL_FP "struct S { float y; };\nuniform S c;\nvoid main() { gl_FragColor = vec4(c.y); }\n",
            "uniform 'c' is of different types in the vertex and fragment shaders"},
    };
    RunLinkCases(rows);
}

TEST(GlslLink, UniformAndSamplerLimits)
{
    // One element of an array in use makes the whole array count: a[0] costs four vectors, s[0]
    // three samplers and t[1] two, five samplers for both stages together.
    const std::string vs = "uniform vec4 a[4];\nuniform sampler2D s[3];\nvoid main() { gl_Position = a[0] + texture2D(s[0], vec2(0.0)); }\n";
    const std::string fs = GLSL_FP "uniform sampler2D t[2];\nvoid main() { gl_FragColor = texture2D(t[1], vec2(0.0)); }\n";
    struct Row
    {
        std::function<void(LinkLimits&)> adjust;
        const char* message;
    };
    // Several rows sit on either side of a limit: 4 vectors fit into 4 but not into 3, and 3 + 2
    // samplers fit into a combined 5 but not into 4.
    const Row rows[] = {
        {[](LinkLimits&) {}, ""},
        {[](LinkLimits& l) { l.vertexUniformVectors = 4; }, ""},
        {[](LinkLimits& l) { l.vertexUniformVectors = 3; }, "the vertex shader's uniforms take 4 vectors, more than the 3 there can be"},
        {[](LinkLimits& l) { l.vertexSamplers = 2; }, "the vertex shader uses 3 samplers, more than the 2 there can be"},
        {[](LinkLimits& l) { l.fragmentSamplers = 1; }, "the fragment shader uses 2 samplers, more than the 1 there can be"},
        {[](LinkLimits& l) { l.combinedSamplers = 5; }, ""},
        {[](LinkLimits& l) { l.combinedSamplers = 4; }, "the shaders use more samplers than there can be together"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LinkRun(vs, fs, row.adjust).message, row.message);

    // Unused uniforms take no space; gl_DepthRange adds its three entries.
    const LinkRun depth("uniform vec4 unused;\nvoid main() { gl_Position = vec4(gl_DepthRange.near); }\n", PlainFragment);
    ASSERT_TRUE(depth.ok);
    // unused is absent from the list, while gl_DepthRange is listed with all three members
    // although the shader reads only near.
    EXPECT_EQ(Names(depth.info.uniforms), "gl_DepthRange.near gl_DepthRange.far gl_DepthRange.diff ");
    // The gl_DepthRange entries have neither an offset nor a sampler unit and take none of the
    // uniform space.
    EXPECT_EQ(depth.info.uniformBytes[0], 0u);
    EXPECT_EQ(depth.info.uniforms[0].offset[0], -1);
    EXPECT_EQ(depth.info.uniforms[0].samplerUnit[1], -1);
}

TEST(GlslLink, UniformBlocks)
{
    // b is an array of blocks of which only b[0] is read. C is declared in both stages and has to
    // agree, including precision, hence the mediump in the vertex shader to match the fragment
    // source's default.
    const LinkRun arrayed(GLSL_V3 "uniform B { vec4 a; mat2 m; } b[3];\nuniform C { mediump float x; mediump vec3 y; };\n"
                                  "void main() { gl_Position = b[0].a + vec4(x, y); }\n",
        GLSL_V3 GLSL_FP "uniform C { float x; vec3 y; };\nout vec4 o;\nvoid main() { o = vec4(x, y); }\n");
    ASSERT_TRUE(arrayed.ok) << arrayed.message;
    const auto& blocks = arrayed.info.blocks;
    // Each element of a block array is a block of its own, so B gives three and C, shared by the
    // stages, one.
    ASSERT_EQ(blocks.Count(), 4u);
    const char* names[] = {"B[0]", "B[1]", "B[2]", "C"};
    // Registers start at 2 and are counted separately in each stage. C comes after the three B
    // blocks in the vertex stage and gets 5, but it is the first block of the fragment stage and
    // gets 2. A stage that does not have the block shows -1.
    const int32_t vertexRegisters[] = {2, 3, 4, 5};
    const int32_t fragmentRegisters[] = {-1, -1, -1, 2};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(std::string(blocks[i].name.Data(), blocks[i].name.Length()), names[i]);
        EXPECT_EQ(blocks[i].registers[0], vertexRegisters[i]);
        EXPECT_EQ(blocks[i].registers[1], fragmentRegisters[i]);
    }
    // B holds a vec4 of 16 bytes and a mat2 of two 16-byte columns, 48 in all. In C the float x is
    // at 0 and the vec3 y is aligned to 16 and ends at 28, which rounds up to 32.
    EXPECT_EQ(blocks[0].size, 48);
    EXPECT_EQ(blocks[3].size, 32);
    // The elements of a block array share one set of uniform entries instead of repeating them, so
    // their member lists are equal.
    EXPECT_EQ(std::vector<int32_t>(blocks[0].members.begin(), blocks[0].members.end()),
        std::vector<int32_t>(blocks[2].members.begin(), blocks[2].members.end()));
    // Members of a block with an instance name are prefixed with the block's name B, not the
    // instance's b; those of C, which has no instance name, stand alone.
    EXPECT_EQ(Names(arrayed.info.uniforms), "B.a B.m x y ");
    EXPECT_EQ(arrayed.FindUniform("B.m")->blockOffset, 16);
    // For a member of a block array, blockIndex names the first element of the array.
    EXPECT_EQ(arrayed.FindUniform("B.m")->blockIndex, 0);
    EXPECT_EQ(arrayed.FindUniform("y")->blockOffset, 16);
    EXPECT_EQ(arrayed.FindUniform("y")->blockIndex, 3);
    // A block member has its place in blockOffset and no offset among the stage's plain uniforms.
    EXPECT_EQ(arrayed.FindUniform("y")->offset[0], -1);
    // The map is keyed by the block name without a subscript and gives the register of the first
    // element; the others follow in order.
    EXPECT_EQ(*arrayed.info.blockRegisters[0].Find(core::StringView("B")), 2);
    EXPECT_EQ(*arrayed.info.blockRegisters[1].Find(core::StringView("C")), 2);

    // Row-major matrices: 16 bytes a row, flagged on the uniform.
    const LinkRun rowMajor(GLSL_V3 "layout(row_major) uniform R { mat2x4 m; float f; };\nvoid main() { gl_Position = m[0] + vec4(f); }\n", PlainFragment3);
    ASSERT_TRUE(rowMajor.ok) << rowMajor.message;
    // m has two columns of four rows, so stored by rows it takes 4 * 16 = 64 bytes, where columns
    // would take 32. f is then at 64 and ends at 68, which rounds up to 80.
    EXPECT_EQ(rowMajor.info.blocks[0].size, 80);
    EXPECT_EQ(rowMajor.FindUniform("f")->blockOffset, 64);
    EXPECT_EQ(rowMajor.FindUniform("m")->rowMajor, 1);
    EXPECT_EQ(rowMajor.FindUniform("f")->rowMajor, 0);

    struct Row
    {
        const char* vertex;
        const char* fragment;
        std::function<void(LinkLimits&)> adjust;
        const char* message;
    };
    // x has no precision of its own and takes the fragment source's default, so a vertex block
    // matches it with mediump and not with highp.
    const char* const fragmentWithC = GLSL_V3 GLSL_FP "uniform C { float x; };\nout vec4 o;\nvoid main() { o = vec4(x); }\n";
    // A block must agree in member types, in member precision and in having an instance name or
    // not. The 64 vec4 of D take 64 * 16 = 1024 bytes, which passes a limit of 1024 and fails at
    // 1023. The elements of a block array count one by one even when just d[0] is read, so 12 pass
    // and 13 fail.
    const Row rows[] = {
        {GLSL_V3 "uniform C { int x; };\nvoid main() { gl_Position = vec4(float(x)); }\n", fragmentWithC, {},
            "uniform block 'C' is declared differently in the vertex and fragment shaders"},
        {GLSL_V3 "uniform C { highp float x; };\nvoid main() { gl_Position = vec4(x); }\n", fragmentWithC, {},
            "uniform block 'C' is declared differently in the vertex and fragment shaders"},
        {GLSL_V3 "uniform C { mediump float x; } c;\nvoid main() { gl_Position = vec4(c.x); }\n", fragmentWithC, {},
            "uniform block 'C' is declared differently in the vertex and fragment shaders"},
        {GLSL_V3 "uniform C { mediump float x; };\nvoid main() { gl_Position = vec4(x); }\n", fragmentWithC, {}, ""},
        {GLSL_V3 "uniform D { vec4 v[64]; };\nvoid main() { gl_Position = v[0]; }\n", PlainFragment3, [](LinkLimits& l) { l.uniformBlockSize = 1023; },
            "uniform block 'D' is larger than a uniform block can be"},
        {GLSL_V3 "uniform D { vec4 v[64]; };\nvoid main() { gl_Position = v[0]; }\n", PlainFragment3, [](LinkLimits& l) { l.uniformBlockSize = 1024; }, ""},
        {GLSL_V3 "uniform D { vec4 v; } d[13];\nvoid main() { gl_Position = d[0].v; }\n", PlainFragment3, {},
            "the vertex shader uses 13 uniform blocks, more than the 12 there can be"},
        {GLSL_V3 "uniform D { vec4 v; } d[12];\nvoid main() { gl_Position = d[0].v; }\n", PlainFragment3, {}, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LinkRun(row.vertex, row.fragment, row.adjust).message, row.message) << row.vertex;
}

TEST(GlslLink, OutputsAndBroadcastColour)
{
    const LinkRun located(PlainVertex3, GLSL_V3 GLSL_FP "layout(location = 1) out vec4 a;\nlayout(location = 0) out vec4 b;\nvoid main() { a = vec4(1.0); }\n",
        [](LinkLimits& l) { l.drawBuffers = 8; });
    ASSERT_TRUE(located.ok) << located.message;
    // b is never written and is listed all the same, and the list follows the declarations rather
    // than the locations.
    ASSERT_EQ(located.info.outputs.Count(), 2u);
    EXPECT_EQ(located.info.outputs[0].location, 1);
    EXPECT_EQ(located.info.outputs[1].location, 0);
    // Taken over from the link limits, not counted from the outputs, of which there are two.
    EXPECT_EQ(located.info.drawBuffers, 8);
    EXPECT_EQ(located.info.version, 300u);

    const LinkRun plain(PlainVertex3, PlainFragment3);
    ASSERT_EQ(plain.info.outputs.Count(), 1u);
    // A single output without a layout qualifier gets location 0.
    EXPECT_EQ(plain.info.outputs[0].location, 0);
    EXPECT_EQ(plain.info.broadcastColor, 0);

    // GLSL ES 1.00 with GL_EXT_draw_buffers writing gl_FragColor broadcasts it.
    const std::string fs = "#extension GL_EXT_draw_buffers : enable\n" GLSL_FP "void main() { gl_FragColor = vec4(1.0); }\n";
    // LinkRun cannot be used here: it gives a 1.00 shader one draw buffer and passes no
    // extensions. So the stages are compiled by hand, with the extension in the options as well as
    // enabled in the source.
    CompileOptions options;
    options.fragment = 1;
    options.extensions.PushBack(core::String("GL_EXT_draw_buffers"));
    ShaderLimits shaderLimits;
    shaderLimits.maxDrawBuffers = 8;
    core::String log;
    const core::Ptr<Shader> fragment = Compile(core::StringView(fs.data(), fs.data() + fs.size()), options, shaderLimits, false, log);
    ASSERT_NE(fragment, nullptr) << std::string(log.Data(), log.Length());
    const Result vertex = CompileText(V1, PlainVertex);
    ASSERT_NE(vertex.shader, nullptr);
    ProgramInfo info;
    core::String message;
    ASSERT_TRUE(Link(*vertex.shader, *fragment, LinkLimits(), info, message));
    EXPECT_EQ(info.broadcastColor, 1);
}

TEST(GlslLink, TransformFeedback)
{
    // v has 2 * 3 = 6 components, w has 1 and gl_Position has 4, which the limits below are
    // measured against. gl_PointSize is not written here, but the rows show it can still be
    // captured.
    const std::string vs = GLSL_V3 "out vec3 v[2];\nout float w;\nvoid main() { gl_Position = vec4(0.0); v[0] = vec3(0.0); v[1] = vec3(1.0); w = 1.0; }\n";
    auto names = [](std::vector<const char*> list, bool interleaved) {
        // The returned function is called after names() has returned, so it must capture list and
        // interleaved by value; references would dangle.
        return [list, interleaved](LinkLimits& l) {
            for (const char* name : list)
                l.feedbackVaryings.PushBack(core::String(name));
            l.interleaved = interleaved;
        };
    };
    struct Row
    {
        std::vector<const char*> names;
        bool interleaved;
        const char* message;
    };
    // gl_Position passes as a separate attribute with four components while v fails with six, and
    // interleaving lifts that limit for v. An empty list links in both modes. Duplicates are
    // refused in both modes, for built-in names too.
    const Row rows[] = {
        {{"gl_Position", "v"}, false, "transform feedback varying 'v' has more components than a buffer of separate attributes can take"},
        {{"gl_Position", "v"}, true, ""},
        {{}, false, ""},
        {{}, true, ""},
        {{"w", "gl_Position", "w"}, true, "transform feedback varying 'w' is given twice"},
        {{"w", "x"}, false, "transform feedback varying 'x' is not an output of the vertex shader"},
        {{"gl_PointSize", "w", "gl_Position"}, false, ""},
        {{"gl_PointSize", "w", "gl_Position", "gl_PointSize"}, false, "transform feedback varying 'gl_PointSize' is given twice"},
        {{"w", "gl_Position", "gl_PointSize", "v"}, false, "transform feedback varying 'v' has more components than a buffer of separate attributes can take"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LinkRun(vs, PlainFragment3, names(row.names, row.interleaved)).message, row.message) << row.names.size();

    const LinkRun interleaved(vs, PlainFragment3, names({"gl_Position", "v"}, true));
    ASSERT_EQ(interleaved.info.feedbackVaryings.Count(), 2u);
    // v is declared as vec3[2], but its feedback entry has the element type, with no array size,
    // and location reads 2, the number of elements.
    EXPECT_EQ(interleaved.info.feedbackVaryings[1].location, 2);
    EXPECT_EQ(interleaved.info.feedbackVaryings[1].type.arraySize, 0);
    EXPECT_EQ(interleaved.info.interleaved, 1);

    // Interleaved components add up across names; separate mode counts the names.
    LinkRun full(vs, PlainFragment3, [](LinkLimits& l) {
        l.interleaved = true;
        // gl_Position, v and w come to 4 + 6 + 1 = 11 components, exactly this limit; the next run
        // sets 10 and fails by one.
        l.interleavedComponents = 11;
        l.feedbackVaryings.PushBack(core::String("gl_Position"));
        l.feedbackVaryings.PushBack(core::String("v"));
        l.feedbackVaryings.PushBack(core::String("w"));
    });
    EXPECT_TRUE(full.ok) << full.message;
    const LinkRun over(vs, PlainFragment3, [](LinkLimits& l) {
        l.interleaved = true;
        l.interleavedComponents = 10;
        l.feedbackVaryings.PushBack(core::String("gl_Position"));
        l.feedbackVaryings.PushBack(core::String("v"));
        l.feedbackVaryings.PushBack(core::String("w"));
    });
    EXPECT_EQ(over.message, "the transform feedback varyings have more components than interleaved feedback can take");
    const LinkRun many(vs, PlainFragment3, [](LinkLimits& l) {
        // Three names against two buffers. Each of them is small enough for a buffer of its own,
        // so only the count can fail.
        l.separateAttributes = 2;
        l.feedbackVaryings.PushBack(core::String("gl_Position"));
        l.feedbackVaryings.PushBack(core::String("w"));
        l.feedbackVaryings.PushBack(core::String("gl_PointSize"));
    });
    EXPECT_EQ(many.message, "more transform feedback varyings than there can be separate buffers");
}

TEST(GlslLink, Std140Layout)
{
    struct Row
    {
        Type type;
        bool rowMajor;
        int64_t alignment;
        int64_t size;
    };
    // Takes the type by value and returns the changed copy, so the original keeps its array size.
    auto arrayOf = [](Type type, int32_t n) {
        type.arraySize = n;
        return type;
    };
    // Matrix takes columns, then rows. Columns, or rows when row-major, are stored as vectors of
    // 16 bytes: a 2 by 4 matrix takes 2 * 16 = 32 by columns and 4 * 16 = 64 by rows. Array
    // elements round up to 16 as well, so float[3] takes 48. A vec3 is aligned to 16 but is only
    // 12 long, which lets a float follow it directly.
    const Row rows[] = {
        {Type::Scalar(BasicType::Float), false, 4, 4},
        {Type::Vector(BasicType::Float, 2), false, 8, 8},
        {Type::Vector(BasicType::Int, 3), false, 16, 12},
        {Type::Vector(BasicType::Bool, 4), false, 16, 16},
        {Type::Matrix(3, 3), false, 16, 48},
        {Type::Matrix(2, 4), false, 16, 32},
        {Type::Matrix(2, 4), true, 16, 64},
        {arrayOf(Type::Scalar(BasicType::Float), 3), false, 16, 48},
        {arrayOf(Type::Matrix(2, 3), 2), false, 16, 64},
        {arrayOf(Type::Matrix(2, 3), 2), true, 16, 96},
        {Type::Scalar(BasicType::Sampler2D), false, 4, 4},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(Std140Alignment(row.type), row.alignment) << row.type.Name().Data();
        EXPECT_EQ(Std140Size(row.type, row.rowMajor), row.size) << row.type.Name().Data();
    }
    StructType empty;
    // A structure without members still takes one 16-byte vector, not zero. OfStruct is given a
    // pointer, so the StructType has to outlive the Type.
    EXPECT_EQ(Std140Size(Type::OfStruct(&empty), false), 16);
    StructType mixed;
    mixed.members.PushBack(StructMember{core::String("a"), Type::Scalar(BasicType::Float)});
    mixed.members.PushBack(StructMember{core::String("b"), Type::Vector(BasicType::Float, 3)});
    mixed.members.PushBack(StructMember{core::String("c"), Type::Vector(BasicType::Float, 2)});
    mixed.members.PushBack(StructMember{core::String("d"), Type::Matrix(2, 2)});
    // a ends at 4, so b moves up to 16 and ends at 28. c needs a multiple of 8 and goes to 32,
    // ending at 40. d is aligned to 16 and goes to 48, and its two columns end at 80, already a
    // multiple of 16.
    EXPECT_EQ(Std140MemberOffset(mixed, 1, false), 16);
    EXPECT_EQ(Std140MemberOffset(mixed, 2, false), 32);
    EXPECT_EQ(Std140MemberOffset(mixed, 3, false), 48);
    EXPECT_EQ(Std140Size(Type::OfStruct(&mixed), false), 80);
    EXPECT_EQ(Std140Alignment(Type::OfStruct(&mixed)), 16);

    // Equality: structures by name and members; precision only when asked, never for bool.
    StructType other = mixed;
    // other is a copy at another address, so the structures are compared by content and not by
    // pointer. Two stages depend on this, as each declares its own structure.
    EXPECT_TRUE(TypeEquals(Type::OfStruct(&mixed), Type::OfStruct(&other), true));
    // Changes the member in the copy only, so from here on the two differ in the precision of d
    // and in nothing else yet.
    other.members[3].type.precision = Precision::Low;
    EXPECT_TRUE(TypeEquals(Type::OfStruct(&mixed), Type::OfStruct(&other), false));
    EXPECT_FALSE(TypeEquals(Type::OfStruct(&mixed), Type::OfStruct(&other), true));
    // A different name separates the structures even when precision is ignored and the members
    // have the same types.
    other.name = "T";
    EXPECT_FALSE(TypeEquals(Type::OfStruct(&mixed), Type::OfStruct(&other), false));
    Type lowBool = Type::Scalar(BasicType::Bool);
    lowBool.precision = Precision::Low;
    EXPECT_TRUE(TypeEquals(lowBool, Type::Scalar(BasicType::Bool), true));
    EXPECT_FALSE(TypeEquals(arrayOf(Type::Scalar(BasicType::Float), 2), arrayOf(Type::Scalar(BasicType::Float), 3), false));
}

TEST(GlslLink, ManyUnusedDeclarationsInBothStages)
{
    // Thousands of unmatched unused varyings and of uniforms and blocks on
    // both sides are matched by name; one mismatch among them is found.
    const int n = 3000;
    std::string vs, fs = GLSL_FP;
    for (int i = 0; i < n; ++i)
    {
        const std::string index = std::to_string(i);
        vs += "varying vec4 w" + index + ";\nuniform mediump vec4 u" + index + ";\n";
        // Vertex varyings are w0, w1 and so on, and fragment ones v0, v1 and so on, so no names
        // meet. The uniforms do share their names, and only the last one differs, vec3 against
        // vec4, so the 2999 pairs before it must match without an error.
        fs += "varying vec4 v" + index + ";\nuniform " + std::string(i == n - 1 ? "mediump vec3" : "mediump vec4") + " u" + index + ";\n";
    }
    const LinkRun run(vs + "void main() { gl_Position = u7; }\n", fs + "void main() { gl_FragColor = vec4(0.0); }\n");
    // u2999 is read in neither stage, yet its types are still compared. The 3000 unused varyings
    // of either stage are far over the varying limits and cause no error.
    EXPECT_EQ(run.message, "uniform 'u2999' is of different types in the vertex and fragment shaders");

    std::string vs3 = GLSL_V3, fs3 = GLSL_V3 GLSL_FP;
    for (int i = 0; i < n; ++i)
    {
        const std::string index = std::to_string(i);
        vs3 += "uniform B" + index + " { mediump vec4 b" + index + "; };\nout vec4 p" + index + ";\n";
        // The block names are equal in both stages and declared alike, whereas the vertex outputs
        // p and the fragment inputs o do not meet by name.
        fs3 += "uniform B" + index + " { mediump vec4 b" + index + "; };\nin vec4 o" + index + ";\n";
    }
    const LinkRun blocks(vs3 + "void main() { gl_Position = b0; }\n", fs3 + "out vec4 c;\nvoid main() { c = vec4(0.0); }\n");
    // Declared blocks count even though b0 is the only member read, and the message gives the full
    // number.
    EXPECT_EQ(blocks.message, "the vertex shader uses 3000 uniform blocks, more than the 12 there can be");
    // The block list stops growing at the limit of 12 although 3000 were counted, so after a
    // failed link info may be partly filled.
    EXPECT_EQ(blocks.info.blocks.Count(), 12u);
}
}
