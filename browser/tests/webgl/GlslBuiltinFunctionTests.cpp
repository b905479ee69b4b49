// The table of GLSL built-in functions: its extent, versions, stages,
// extensions and the overloads the language has or lacks.

#include "browser/webgl/glsl/BuiltinFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace glsl_builtin_function_tests
{
using namespace browser::webgl::glsl;

namespace
{
    // Looks the name up with version 300, whatever version the test itself is about, so that names
    // such as mat2x3 and uvec3 resolve too. Resolve applies the version of the call separately.
    // The array size keeps its default, since Resolve matches only arguments whose arraySize is
    // zero.
    Type T(const char* name)
    {
        const TypeName* row = FindTypeName(name, 300);
        EXPECT_NE(row, nullptr) << name;
        Type type;
        type.basic = row->basic;
        type.columns = row->columns;
        type.rows = row->rows;
        return type;
    }

    // Stands for the place of a call: the shader's version, its stage and the extensions it has
    // enabled. Resolve reads nothing else about the shader.
    struct Context
    {
        uint32_t version = 100;
        bool fragment = true;
        // Consulted only when the version is 100; in a version 300 context the list has no effect.
        std::vector<std::string> extensions;
    };

    // The first overload that passes the callers' five tests, or null.
    const BuiltinFunction* Resolve(const char* name, std::vector<Type> arguments, const Context& context)
    {
        // An unknown name gives null here and a known name without a fitting overload gives null
        // at the end, so a null result alone does not tell the two apart.
        const core::Array<BuiltinFunction>* overloads = FindBuiltinFunction(name);
        if (overloads == nullptr)
            return nullptr;
        for (const BuiltinFunction& overload : *overloads)
        {
            // Both bounds are inclusive. A row outside them is skipped rather than ending the
            // search, because a later row of the same name may cover this version.
            if (context.version < overload.minVersion || context.version > overload.maxVersion)
                continue;
            // Has to come before the loop below, which indexes the parameters by the number of
            // arguments.
            if (overload.parameterCount != arguments.size())
                continue;
            bool match = true;
            for (size_t i = 0; i < arguments.size(); ++i)
            {
                const Type& p = overload.parameters[i];
                const Type& a = arguments[i];
                // The match is exact, with no implicit conversion: an ivec2 differs from a vec2 in
                // its basic type, a mat2x3 from a mat3x2 in columns and rows.
                if (p.basic != a.basic || p.columns != a.columns || p.rows != a.rows || a.arraySize != 0)
                    match = false;
            }
            if (!match || !(context.fragment ? overload.inFragmentShader : overload.inVertexShader))
                continue;
            if (overload.extension != nullptr && context.version == 100)
            {
                bool enabled = false;
                // Compares the text of the names, and one hit anywhere in the list is enough.
                for (const std::string& extension : context.extensions)
                    enabled |= extension == overload.extension;
                if (!enabled)
                    continue;
            }
            return &overload;
        }
        return nullptr;
    }

    // None of these four enables an extension; tests that need one build a Context in place.
    const Context Fragment100{100, true, {}};
    const Context Vertex100{100, false, {}};
    const Context Fragment300{300, true, {}};
    const Context Vertex300{300, false, {}};
}

TEST(GlslBuiltinFunctions, TableExtent)
{
    // The language's chapter of built-ins, exactly: 101 names, 643 overloads.
    BuiltinFunctionTable* table = BuildBuiltinFunctionTable();
    uint64_t overloads = 0;
    uint32_t outFunctions = 0;
    // Each node maps one function name to the array of all its overloads.
    for (auto& node : *table)
    {
        overloads += node.value.Count();
        for (const BuiltinFunction& overload : node.value)
        {
            EXPECT_GE(overload.op, 40);
            EXPECT_LE(overload.op, 129);
            // Only modf writes through a parameter, its second one. It has one overload each for
            // float, vec2, vec3 and vec4, hence the four counted below.
            if (overload.outParameters != 0)
            {
                ++outFunctions;
                EXPECT_EQ(std::string(node.key.Data(), node.key.Length()), "modf");
                EXPECT_EQ(overload.outParameters, 2);
            }
        }
    }
    // The two totals guard different mistakes: a row entered twice under an existing name leaves
    // 101 alone but raises 643.
    EXPECT_EQ(table->Count(), 101u);
    EXPECT_EQ(overloads, 643u);
    EXPECT_EQ(outFunctions, 4u);
    // Fifteen sampler types take a plain call, and all of them but sampler2DArrayShadow also take
    // a bias: 15 + 14 = 29.
    EXPECT_EQ(FindBuiltinFunction("texture")->Count(), 29u);
    // Four forms with equal operands plus three of a vector with a scalar make 7, once each for
    // float, int and uint: 21.
    EXPECT_EQ(FindBuiltinFunction("min")->Count(), 21u);
    EXPECT_EQ(FindBuiltinFunction("clamp")->Count(), 21u);
    // The built table belongs to the caller, so the test frees it.
    delete table;
}

TEST(GlslBuiltinFunctions, VersionsStagesAndExtensions)
{
    const Type v2 = T("vec2"), v3 = T("vec3"), v4 = T("vec4"), f = T("float"), s2 = T("sampler2D");
    EXPECT_NE(Resolve("texture2D", {s2, v2}, Fragment100), nullptr);
    EXPECT_EQ(Resolve("texture2D", {s2, v2}, Fragment300), nullptr);
    EXPECT_EQ(Resolve("texture", {s2, v2}, Fragment100), nullptr);
    EXPECT_NE(Resolve("texture", {s2, v2}, Vertex300), nullptr);

    // Bias forms are fragment-only and flagged.
    const BuiltinFunction* biased = Resolve("texture2D", {s2, v2, f}, Fragment100);
    ASSERT_NE(biased, nullptr);
    EXPECT_EQ(biased->hasBias, 1);
    EXPECT_EQ(Resolve("texture2D", {s2, v2, f}, Vertex100), nullptr);
    EXPECT_EQ(Resolve("texture2D", {s2, v2}, Vertex100)->hasBias, 0);

    // In version 100 the explicit level of detail is split by stage: the plain name exists for
    // vertex shaders, the EXT name for fragment shaders with the extension enabled. Enabling it
    // does not open the EXT name to vertex shaders.
    EXPECT_NE(Resolve("texture2DLod", {s2, v2, f}, Vertex100), nullptr);
    EXPECT_EQ(Resolve("texture2DLod", {s2, v2, f}, Fragment100), nullptr);
    EXPECT_EQ(Resolve("texture2DLodEXT", {s2, v2, f}, Fragment100), nullptr);
    EXPECT_NE(Resolve("texture2DLodEXT", {s2, v2, f}, Context{100, true, {"GL_EXT_shader_texture_lod"}}), nullptr);
    EXPECT_EQ(Resolve("texture2DLodEXT", {s2, v2, f}, Context{100, false, {"GL_EXT_shader_texture_lod"}}), nullptr);

    EXPECT_EQ(Resolve("dFdx", {v3}, Fragment100), nullptr);
    EXPECT_NE(Resolve("dFdx", {v3}, Context{100, true, {"GL_OES_standard_derivatives"}}), nullptr);
    EXPECT_NE(Resolve("fwidth", {f}, Fragment300), nullptr);
    // Version 300 has derivatives in the core language, so its row names no extension.
    EXPECT_EQ(Resolve("fwidth", {f}, Fragment300)->extension, nullptr);
    EXPECT_EQ(Resolve("dFdy", {v2}, Vertex300), nullptr);
    EXPECT_EQ(Resolve("dFdy", {v2}, Context{100, false, {"GL_OES_standard_derivatives"}}), nullptr);
    EXPECT_EQ(Resolve("dFdx", {v3}, Fragment300)->op, static_cast<uint16_t>(BuiltinOp::DFdx));

    // The vec4 already holds the coordinate, layer and reference value. This sampler has no bias
    // form in any stage, while samplerCubeShadow has one for fragment shaders.
    EXPECT_EQ(Resolve("texture", {T("sampler2DArrayShadow"), v4, f}, Fragment300), nullptr);
    EXPECT_NE(Resolve("texture", {T("sampler2DArrayShadow"), v4}, Fragment300), nullptr);
    EXPECT_NE(Resolve("texture", {T("samplerCubeShadow"), v4, f}, Fragment300), nullptr);
    EXPECT_EQ(Resolve("texture", {T("samplerCubeShadow"), v4, f}, Vertex300), nullptr);
}

TEST(GlslBuiltinFunctions, Overloads)
{
    const Type f = T("float"), v2 = T("vec2"), v3 = T("vec3"), i = T("int"), iv2 = T("ivec2");
    // The scalar may only be the second operand of min, but it is the first of step.
    EXPECT_NE(Resolve("min", {v2, f}, Vertex100), nullptr);
    EXPECT_EQ(Resolve("min", {f, v2}, Vertex100), nullptr);
    EXPECT_NE(Resolve("step", {f, v3}, Vertex100), nullptr);
    // Integer forms of min and clamp begin with version 300.
    EXPECT_EQ(Resolve("min", {iv2, i}, Vertex100), nullptr);
    EXPECT_NE(Resolve("min", {iv2, i}, Vertex300), nullptr);
    EXPECT_NE(Resolve("clamp", {T("uvec3"), T("uint"), T("uint")}, Vertex300), nullptr);
    EXPECT_EQ(Resolve("clamp", {T("uvec3"), T("uint"), T("uint")}, Vertex100), nullptr);

    // The first vector gives the rows and the second the columns, so vec3 by vec2 has 2 columns of
    // 3 rows, written mat2x3.
    const BuiltinFunction* outer = Resolve("outerProduct", {v3, v2}, Vertex300);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(std::string(outer->returnType.Name().Data()), "mat2x3");
    const BuiltinFunction* transpose = Resolve("transpose", {T("mat2x3")}, Vertex300);
    ASSERT_NE(transpose, nullptr);
    EXPECT_EQ(std::string(transpose->returnType.Name().Data()), "mat3x2");
    EXPECT_NE(Resolve("matrixCompMult", {T("mat3"), T("mat3")}, Vertex100), nullptr);
    // Non-square matrices do not exist in version 100, so only the square overloads are found
    // there.
    EXPECT_EQ(Resolve("matrixCompMult", {T("mat2x3"), T("mat2x3")}, Vertex100), nullptr);

    // An array argument matches no parameter; there is no scalar relational form.
    Type array = f;
    // The copy still equals a float in basic type, columns and rows, so only the array size can
    // make the match fail.
    array.arraySize = 2;
    EXPECT_EQ(Resolve("abs", {array}, Vertex100), nullptr);
    EXPECT_EQ(Resolve("lessThan", {f, f}, Vertex100), nullptr);
    EXPECT_NE(Resolve("equal", {T("bvec2"), T("bvec2")}, Vertex100), nullptr);

    // atan shares a name between two operations.
    EXPECT_EQ(Resolve("atan", {f}, Vertex100)->op, static_cast<uint16_t>(BuiltinOp::Atan));
    // The number of arguments alone picks the operation.
    EXPECT_EQ(Resolve("atan", {f, f}, Vertex100)->op, static_cast<uint16_t>(BuiltinOp::Atan2));
    EXPECT_EQ(Resolve("textureCubeLod", {T("samplerCube"), v3, f}, Vertex100)->op, static_cast<uint16_t>(BuiltinOp::TextureLod));
    EXPECT_EQ(FindBuiltinFunction("Texture"), nullptr);
    EXPECT_EQ(FindBuiltinFunction("gl_Position"), nullptr);
}

TEST(GlslBuiltinFunctions, FirstLookupFromManyThreads)
{
    // Each thread writes only its own slot, so the vector needs no lock; the joins below make the
    // slots ready to read.
    std::vector<const core::Array<BuiltinFunction>*> found(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < found.size(); ++t)
        threads.emplace_back([&found, t] { found[t] = FindBuiltinFunction("mix"); });
    for (std::thread& thread : threads)
        thread.join();
    // Equal addresses show that all threads were given one shared table, not a copy each.
    for (const auto* overloads : found)
        EXPECT_EQ(overloads, found[0]);
    // Needed on its own, because eight null results would also be equal.
    ASSERT_NE(found[0], nullptr);
}
}
