/*
 * Checks what building a pixel or vertex shader yields on the Direct3D 11 side: reflected names
 * and layouts, hashes, log lines, exceptions and include requests. Most cases hand a source string
 * to CompilePixel and examine the shader it returns; those that need bytecode or a particular
 * language construct PixelShader or VertexShader directly. Cases about logging create their
 * LogLines just before the construction they watch, since its lines are examined afterwards. Cases
 * about includes pass a loader, often one from IncludeFiles, whose notes show what was asked for,
 * in which order and on which thread.
 */
#include "vyr/tests/shaders/ShaderTestSupport.h"

#include "core/Exception.h"
#include "core/Thread.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/ShaderHash.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace shader_compile_tests
{
using namespace core::literals;

namespace
{
    using namespace vyr;
    using namespace vyr::test;
    using g3d::d3d11::PixelShader;
    using g3d::d3d11::VertexShader;

    // Main reads both textures, both samplers and both constants, because the compiler leaves
    // unused resources out of what reflection reports. The order of the declarations and their
    // registers is what the first test expects back.
    const std::string TexturedPixel = R"(
cbuffer c_Tint : register(b0)
{
    float4 g_Tint;
    float g_Strength;
};
Texture2D g_Base : register(t0);
Texture2D g_Detail : register(t1);
SamplerState g_Linear : register(s0);
SamplerState g_Point : register(s1);
float4 Main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET
{
    return (g_Base.Sample(g_Linear, uv) + g_Detail.Sample(g_Point, uv)) * g_Tint * g_Strength;
}
)";

    // Binds nothing, so its reflection lists must be empty. The include tests also put an #include
    // line in front of it, which leaves the include as the only possible cause of a failure.
    const std::string PlainPixel = R"(
float4 Main(float4 position : SV_POSITION) : SV_TARGET
{
    return float4(1.0, 0.5, 0.25, 1.0);
}
)";

    const std::string PlainVertex = R"(
float4 Main(float2 position : POSITION) : SV_POSITION
{
    return float4(position, 0.0, 1.0);
}
)";

    TEST(ShaderCompile, ReflectsTexturesSamplersAndConstantBuffersInOrder)
    {
        // Created before the compile, so that the timing line checked at the end can be among its
        // lines.
        LogLines log;
        const auto shader = CompilePixel(TexturedPixel, "textured");

        ASSERT_EQ(shader->TextureCount(), 2u);
        EXPECT_EQ(Std(shader->TextureName(0)), "g_Base");
        EXPECT_EQ(Std(shader->TextureName(1)), "g_Detail");
        ASSERT_EQ(shader->SamplerCount(), 2u);
        EXPECT_EQ(Std(shader->SamplerName(0)), "g_Linear");
        EXPECT_EQ(Std(shader->SamplerName(1)), "g_Point");

        ASSERT_EQ(shader->ConstantBufferCount(), 1u);
        EXPECT_EQ(Std(shader->ConstantBufferName(0)), "c_Tint");
        // The float4 takes 16 bytes and the float 4, together 20; constant buffers are sized in
        // 16-byte registers, so this rounds up to 32.
        EXPECT_EQ(shader->ConstantBufferSize(0), 32u);
        ASSERT_EQ(shader->VariableCount(0), 2u);
        EXPECT_EQ(Std(shader->VariableName(0, 0)), "g_Tint");
        EXPECT_EQ(shader->VariableOffset(0, 0), 0u);
        EXPECT_EQ(shader->VariableType(0, 0), uint8_t(g3d::VariableType::Float4));
        EXPECT_EQ(Std(shader->VariableName(0, 1)), "g_Strength");
        EXPECT_EQ(shader->VariableOffset(0, 1), 16u);
        EXPECT_EQ(shader->VariableType(0, 1), uint8_t(g3d::VariableType::Float));

        // Texture and sampler positions are their places in the bound-resource list.
        for (uint32_t position : shader->TextureResources())
            EXPECT_NE(position, shader->SamplerResources()[0]);
        EXPECT_NE(shader->GetDeviceShader(), nullptr);
        EXPECT_GT(shader->BytecodeSize(), 0u);
        // The expected text ends where the measured time begins, as that differs from run to run.
        EXPECT_TRUE(log.Has("0 D3D11: Shader 'textured' compilation took ")) << ::testing::PrintToString(log.Lines());
    }

    TEST(ShaderCompile, AShaderWithoutResourcesHasEmptyLists)
    {
        const auto shader = CompilePixel(PlainPixel);
        EXPECT_EQ(shader->TextureCount(), 0u);
        EXPECT_TRUE(shader->TextureResources().IsEmpty());
        EXPECT_EQ(shader->SamplerCount(), 0u);
        EXPECT_EQ(shader->ConstantBufferCount(), 0u);
    }

    // Each reflected type and its codes: row pitch, element pitch, declared
    // type, packing and value type, for the variable alone and as an array.
    struct TypeCase
    {
        // An HLSL member declaration without its semicolon. The member must be called v, the name
        // that ShaderWith reads and the test looks up.
        const char* declaration;
        uint8_t rowPitch;
        // Bytes from one array element to the next, 0 for a variable that is no array. Matrices
        // count 16 per stored row or column: a column_major float4x3 has three columns, so 3 * 16
        // = 48, while a float4x4 has 64.
        uint8_t elementPitch;
        // Tells row_major from column_major, which the value type does not: float3x3 is declared
        // as 5 or 39, yet its value type is 5 both times.
        uint8_t declared;
        uint8_t packing;
        uint8_t value;
        // Must agree with the declaration, and arrays must have exactly three elements: the flag
        // makes the shader read v[2] and the test expect a count of 3.
        bool array;
    };

    // The float4x4 row without a qualifier repeats the codes of the column_major one, because
    // column-major is the HLSL default.
    const TypeCase TypeCases[] = {
        {"float v", 4, 0, 0, 0, 0, false},
        {"float2 v", 16, 0, 1, 1, 1, false},
        {"float3 v", 16, 0, 2, 2, 2, false},
        {"float4 v", 16, 0, 3, 3, 3, false},
        {"row_major float3x3 v", 16, 0, 5, 6, 5, false},
        {"row_major float4x4 v", 16, 0, 6, 9, 6, false},
        {"column_major float3x3 v", 16, 0, 39, 7, 5, false},
        {"column_major float4x3 v", 16, 0, 41, 8, 6, false},
        {"column_major float4x4 v", 16, 0, 40, 10, 6, false},
        {"float4x4 v", 16, 0, 40, 10, 6, false},
        {"uint v", 4, 0, 11, 22, 11, false},
        {"float v[3]", 4, 4, 15, 11, 15, true},
        {"float2 v[3]", 16, 16, 16, 12, 16, true},
        {"float3 v[3]", 16, 16, 17, 13, 17, true},
        {"float4 v[3]", 16, 16, 18, 14, 18, true},
        {"row_major float3x3 v[3]", 16, 48, 20, 17, 20, true},
        {"row_major float4x4 v[3]", 16, 64, 21, 20, 21, true},
        {"column_major float3x3 v[3]", 16, 48, 43, 18, 20, true},
        {"column_major float4x3 v[3]", 16, 48, 45, 19, 21, true},
        {"column_major float4x4 v[3]", 16, 64, 44, 21, 21, true},
        {"uint v[3]", 4, 4, 26, 23, 26, true},
    };

    // A pixel shader whose only constant is v, after a float4 that fixes the
    // offset of v at 16. Every component of v is read so none is dropped.
    std::string ShaderWith(const std::string& declaration, bool array)
    {
        // An array is read at its last element, index 2 of three.
        const std::string element = array ? "v[2]" : "v";
        // The order of these checks matters, since they search for substrings. The 'x' of a matrix
        // is looked for before "float4", or "float4x4 v" would be treated as a vector. Each branch
        // widens its value to a float4, except uint, which becomes a scalar that the addition
        // spreads: "float3 v[3]" gives float4(v[2], 1.0). The matrix branch uses indices up to 2,
        // so a matrix in the table needs at least three rows and three columns.
        return "cbuffer c_Values : register(b0)\n{\n    float4 first;\n    " + declaration +
               ";\n};\nfloat4 Main(float4 position : SV_POSITION) : SV_TARGET\n{\n    return first + float4(1.0, 1.0, "
               "1.0, 1.0) * length(float4(0.0, 0.0, 0.0, 0.0) + " +
               (declaration.find("uint") != std::string::npos ? "float(" + element + ")"
                : declaration.find('x') != std::string::npos ? "float4(" + element + "[0][0], " + element + "[1][1], " + element + "[2][2], " + element + "[2][0])"
                : declaration.find("float4") != std::string::npos ? element
                : declaration.find("float3") != std::string::npos ? "float4(" + element + ", 1.0)"
                : declaration.find("float2") != std::string::npos ? "float4(" + element + ", 1.0, 1.0)"
                : "float4(" + element + ", 1.0, 1.0, 1.0)") +
               ");\n}\n";
    }

    TEST(ShaderCompile, VariableTypesGetTheirCodes)
    {
        for (const TypeCase& c : TypeCases)
        {
            // One loop covers the whole table, so a failure has to name the declaration it belongs
            // to.
            SCOPED_TRACE(c.declaration);
            const auto shader = CompilePixel(ShaderWith(c.declaration, c.array));
            ASSERT_EQ(shader->ConstantBufferCount(), 1u);
            ASSERT_EQ(shader->VariableCount(0), 2u);
            EXPECT_EQ(Std(shader->VariableName(0, 1)), "v");
            // Index 0 is the leading float4 named first; v follows it at index 1, in the next
            // register.
            EXPECT_EQ(shader->VariableOffset(0, 1), 16u);
            EXPECT_EQ(shader->VariableRowPitch(0, 1), c.rowPitch);
            EXPECT_EQ(shader->VariableElementPitch(0, 1), c.elementPitch);
            EXPECT_EQ(shader->VariableDeclaredType(0, 1), c.declared);
            EXPECT_EQ(shader->VariablePacking(0, 1), c.packing);
            EXPECT_EQ(shader->VariableType(0, 1), c.value);
            // A plain variable reports 0 elements, not 1.
            EXPECT_EQ(shader->VariableElementCount(0, 1), c.array ? 3u : 0u);
            // This list is indexed without a buffer. With a single buffer, v has the same index
            // here as within its buffer.
            const auto& variable = shader->Variables()[1];
            EXPECT_EQ(variable.bufferIndex, 0u);
        }
    }

    TEST(ShaderCompile, UnsupportedVariableTypesAreRefused)
    {
        for (const char* declaration : {"int v", "bool v", "float1 v", "float2x2 v", "uint2 v", "int v[2]"})
        {
            SCOPED_TRACE(declaration);
            // The source has to be valid HLSL, or the compile itself would fail before the type is
            // looked at. Types with a "2" in their declaration need [0].x to become a scalar:
            // "float2x2 v" is read as float(v[0].x), "int v" as float(v).
            const std::string text = std::string("cbuffer c_Values : register(b0)\n{\n    ") + declaration +
                                     ";\n};\nfloat4 Main(float4 position : SV_POSITION) : SV_TARGET\n{\n"
                                     "    return float4(1.0, 1.0, 1.0, 1.0) * float(v" +
                                     (std::string(declaration).find("2") != std::string::npos ? "[0].x" : "") +
                                     ");\n}\n";
            // A failed compile raises GraphicsException instead, so this type shows that the
            // refusal comes from the variable's type.
            EXPECT_THROW(CompilePixel(text), core::NotImplemented);
        }
    }

    TEST(ShaderCompile, BytecodeIsUsedAsItIsAndHashesLikeTheCompiledShader)
    {
        const auto compiled = CompilePixel(TexturedPixel, "first");
        // Copied with an explicit size, because bytecode is binary and may contain zero bytes that
        // would end a C string early.
        const std::string bytes(static_cast<const char*>(compiled->BytecodeData()), compiled->BytecodeSize());

        // Starts after the first compile, whose own timing line would otherwise break the check
        // for an empty log below.
        LogLines log;
        core::MemoryStream source = Source(bytes);
        PixelShader fromBytecode(nullptr, TestDevice(), &source, "second", g3d::ShaderLanguage::Bytecode, NoIncludes());
        EXPECT_EQ(fromBytecode.Hash(), compiled->Hash());
        // The hash covers the bytecode bytes and nothing else, so it can be computed from the
        // bytes without a shader.
        EXPECT_EQ(fromBytecode.Hash(), g3d::d3d11::detail::HashBytes(bytes.data(), bytes.size()));
        EXPECT_EQ(fromBytecode.TextureCount(), 2u);
        EXPECT_EQ(fromBytecode.SamplerCount(), 2u);
        EXPECT_EQ(Std(fromBytecode.ConstantBufferName(0)), "c_Tint");
        EXPECT_EQ(Std(fromBytecode.Name()), "second");
        EXPECT_TRUE(log.Lines().empty()) << "no compile, no log line";

        // Byte-for-byte equal bytecode, whatever the name: the same hash.
        const auto again = CompilePixel(TexturedPixel, "third");
        EXPECT_EQ(again->Hash(), compiled->Hash());
        const auto other = CompilePixel(PlainPixel);
        EXPECT_NE(other->Hash(), compiled->Hash());
    }

    TEST(ShaderCompile, BytecodeHashFollowsTheMixedFnvSteps)
    {
        // Worked by hand: h = (h ^ mix(b)) * prime for each byte.
        const uint8_t bytes[] = {0x00, 0xFF, 0x44};
        // The 64-bit FNV offset basis, the state before any byte has been taken in.
        uint64_t expected = 0xcbf29ce484222325ull;
        for (uint8_t b : bytes)
        {
            // Widened to an unsigned 64-bit value first, so that the shifts and products below
            // wrap modulo 2^64.
            uint64_t k = b;
            // The same as ~k + (k << 21). Byte 0x00 becomes 0xFFFFFFFFFFFFFFFF and byte 0xFF
            // becomes 0x1FDFFF00, so a zero byte does not enter the hash as zero.
            k = (k << 21) - k - 1;
            k ^= k >> 24;
            k *= 265;
            k ^= k >> 14;
            k *= 21;
            k ^= k >> 28;
            k *= 0x80000001ull;
            // Exclusive-or first, then the multiplication by the 64-bit FNV prime, which is the
            // FNV-1a order; swapping the two gives other hashes.
            expected = (expected ^ k) * 0x100000001b3ull;
        }
        EXPECT_EQ(g3d::d3d11::detail::HashBytes(bytes, sizeof(bytes)), expected);
        // Pins the mixing step to a fixed number, independent of the loop above.
        EXPECT_EQ(g3d::d3d11::detail::Mix64(0), 0x77cfa1eef01bca90ull);
        // With no bytes to take in, the hash is the start value itself.
        EXPECT_EQ(g3d::d3d11::detail::HashBytes(bytes, 0), 0xcbf29ce484222325ull);
    }

    TEST(ShaderCompile, BadBytecodeAndUnknownLanguagesAreRefused)
    {
        const std::string garbage = "not a shader at all";
        core::MemoryStream source = Source(garbage);
        EXPECT_THROW(PixelShader(nullptr, TestDevice(), &source, "garbage", g3d::ShaderLanguage::Bytecode, NoIncludes()),
                     core::WindowsHResult);

        // The source is one that compiles elsewhere, so the language number alone is the reason
        // for the refusal.
        for (uint32_t language : {1u, 7u, 11u})
        {
            core::MemoryStream text = Source(PlainPixel);
            EXPECT_THROW(PixelShader(nullptr, TestDevice(), &text, "p", g3d::ShaderLanguage(language), NoIncludes()),
                         g3d::ShaderLanguageNotSupported);
        }
        for (g3d::ShaderLanguage language : {g3d::ShaderLanguage::HLSL40, g3d::ShaderLanguage::HLSL41})
        {
            // A new stream for each language, so that no construction depends on where an earlier
            // one left the read position.
            core::MemoryStream text = Source(PlainVertex);
            VertexShader shader(nullptr, TestDevice(), &text, "older model", language, NoIncludes());
            EXPECT_NE(shader.GetDeviceShader(), nullptr);
        }
    }

    TEST(ShaderCompile, CompileErrorsLogTheCompilerAndRaiseGraphicsException)
    {
        LogLines log;
        // Written out instead of using EXPECT_THROW, because the exception's text is checked too
        // and a ShaderException has to be told apart. FAIL() returns from the test and does not
        // throw, so the handlers do not catch it.
        try
        {
            CompilePixel("float4 Main() : SV_TARGET { return undeclared; }", "broken");
            FAIL() << "a broken shader compiled";
        }
        catch (const g3d::ShaderException&)
        {
            FAIL() << "a compile failure is not a shader exception";
        }
        catch (const g3d::GraphicsException& e)
        {
            // The exception's text is general; the compiler's own message is found only in the
            // log, which is why the log is checked as well.
            EXPECT_EQ(Std(e.Text().View()), "GraphicsException: shader compile failed");
        }
        EXPECT_TRUE(log.Has("1 D3D11: D3DCompile() failed with error ")) << ::testing::PrintToString(log.Lines());
        EXPECT_TRUE(log.Has("1 D3D11: Shader compilation error:\n")) << ::testing::PrintToString(log.Lines());
        // A failed compile must not leave the timing line of a successful one.
        EXPECT_FALSE(log.Has("0 D3D11: Shader 'broken' compilation took"));
    }

    // An include loader over a table of files that notes every request and
    // the thread it was made on.
    struct IncludeFiles
    {
        // Contents by the exact path text requested: "a/b.hlsl" and "/a/b.hlsl" are two separate
        // entries.
        std::map<std::string, std::string> files;
        // Noted before the lookup, so requests for files that are not in the table count as well.
        std::vector<std::string> requests;
        // Grows together with requests: entry i is the thread that made request i.
        std::vector<uint32_t> threads;

        // The returned loader keeps a pointer to this object, which therefore has to stay alive
        // and in place until the compile is over. Nothing is locked, so one object serves one
        // compiling thread.
        g3d::d3d11::IncludeOpener Opener()
        {
            return [this](const core::PathName& path) -> core::Ptr<core::Stream> {
                const std::string name = Std(path.ToString().View());
                requests.push_back(name);
                threads.push_back(core::Thread::CurrentId());
                const auto found = files.find(name);
                // A null stream reports the file as not openable without raising, which is a
                // different path from a loader that throws.
                if (found == files.end())
                    return nullptr;
                return core::MakePtr<core::MemoryStream>(found->second.data(), found->second.size());
            };
        }
    };

    TEST(ShaderCompile, IncludesAreAnsweredOnTheConstructingThread)
    {
        IncludeFiles includes;
        // Quoted includes ask for the relative path, angle brackets for the
        // rooted one; the first file starts with a byte-order mark, which the
        // compiler must not see.
        includes.files["a/b.hlsl"] = "\xEF\xBB\xBF#include \"c.hlsl\"\n#define SCALE 0.5\n";
        // Included from within a/b.hlsl, yet requested as plain "c.hlsl": the path is passed on as
        // written, not joined to the folder of the including file.
        includes.files["c.hlsl"] = "#define OFFSET 0.25\n";
        // Each file defines a different macro and the shader uses all three, so it compiles only
        // if the contents of each one arrived.
        includes.files["/a/b.hlsl"] = "#define BIAS 0.125\n";
        const std::string text = "#include \"a/b.hlsl\"\n#include <a/b.hlsl>\n"
                                 "float4 Main(float4 position : SV_POSITION) : SV_TARGET\n"
                                 "{ return float4(SCALE, OFFSET, BIAS, 1.0); }\n";
        const auto shader = CompilePixel(text, "with includes", includes.Opener());
        EXPECT_NE(shader->GetDeviceShader(), nullptr);
        // The nested include is asked for while its parent is being read, hence c.hlsl comes
        // before the second include of the main text.
        ASSERT_EQ(includes.requests.size(), 3u);
        EXPECT_EQ(includes.requests[0], "a/b.hlsl");
        EXPECT_EQ(includes.requests[1], "c.hlsl");
        EXPECT_EQ(includes.requests[2], "/a/b.hlsl");
        for (uint32_t thread : includes.threads)
            EXPECT_EQ(thread, core::Thread::CurrentId());
    }

    TEST(ShaderCompile, AnIncludeLoaderThatRaisesEndsTheCompileWithItsException)
    {
        int calls = 0;
        // Two includes, so that a compile which carried on after the first exception would show up
        // as a second call.
        const std::string text = "#include \"first.hlsl\"\n#include \"second.hlsl\"\n" + PlainPixel;
        try
        {
            CompilePixel(text, "raising", [&calls](const core::PathName&) -> core::Ptr<core::Stream> {
                ++calls;
                throw core::FileNotFound("first.hlsl"_sv);
            });
            FAIL() << "the compile succeeded";
        }
        catch (const core::FileNotFound& e)
        {
            // The loader's exception arrives with its own type and text, not turned into the
            // general compile failure.
            EXPECT_EQ(Std(e.Text().View()), "FileNotFound: first.hlsl");
        }
        EXPECT_EQ(calls, 1) << "the loader is not asked again after it raised";

        // A path that climbs above the root fails inside the compiler's
        // callback; its exception still reaches the caller.
        EXPECT_THROW(CompilePixel("#include \"/../x.hlsl\"\n" + PlainPixel, "bad path"), core::InvalidPath);

        // The compositor's loader refuses every include.
        EXPECT_THROW(CompilePixel("#include <x.hlsl>\n" + PlainPixel, "no includes",
                                  [](const core::PathName&) -> core::Ptr<core::Stream> {
                                      // Passes through unchanged as well, so callers can tell a
                                      // refused include from an error found by the compiler, which
                                      // raises GraphicsException.
                                      throw g3d::ShaderCompileError("no includes"_sv);
                                  }),
                     g3d::ShaderCompileError);
    }

    TEST(ShaderCompile, AnIncludeThatCannotBeOpenedFailsTheCompile)
    {
        LogLines log;
        IncludeFiles includes;
        // The loader returns null here and raises nothing, so this ends as an ordinary compile
        // failure.
        EXPECT_THROW(CompilePixel("#include \"missing.hlsl\"\n" + PlainPixel, "missing", includes.Opener()),
                     g3d::GraphicsException);
        // The missing file is asked for once, with no second attempt under another path.
        EXPECT_EQ(includes.requests.size(), 1u);
        EXPECT_TRUE(log.Has("1 D3D11: Shader 'missing' include 'missing.hlsl' could not be opened"))
            << ::testing::PrintToString(log.Lines());

        // No loader at all behaves the same.
        EXPECT_THROW(CompilePixel("#include \"missing.hlsl\"\n" + PlainPixel, "none", g3d::d3d11::IncludeOpener()),
                     g3d::GraphicsException);
    }

    TEST(ShaderCompile, SeveralShadersCompileAtOnceFromDifferentThreads)
    {
        constexpr int Threads = 4;
        std::atomic<int> compiled{0};
        // Sized before the threads start: each one writes only its own element and the vector
        // never grows, so no lock is needed.
        std::vector<uint64_t> hashes(Threads);
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i)
        {
            // The index is captured by value because the loop goes on changing it; the counter and
            // the hashes are captured by reference and outlive the threads, which are joined
            // below.
            threads.emplace_back([i, &compiled, &hashes] {
                IncludeFiles includes;
                // Thread 0 gets 0.0 and thread 3 gets 3.0, so each shader has a different constant
                // and with it different bytecode.
                includes.files["value.hlsl"] = "#define VALUE " + std::to_string(i) + ".0\n";
                const std::string text = "#include \"value.hlsl\"\n"
                                         "float4 Main(float4 position : SV_POSITION) : SV_TARGET\n"
                                         "{ return float4(VALUE, 0.0, 0.0, 1.0); }\n";
                // An exception that left the thread function would end the whole process. It is
                // swallowed here, and the failure shows as a count below Threads.
                try
                {
                    hashes[i] = CompilePixel(text, "parallel", includes.Opener())->Hash();
                    if (includes.requests.size() == 1)
                        ++compiled;
                }
                catch (...)
                {
                }
            });
        }
        // The results may be read only after every thread has been joined.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(compiled.load(), Threads);
        // Each thread's include reached its own compile.
        for (int i = 1; i < Threads; ++i)
            EXPECT_NE(hashes[i], hashes[0]);
    }
}
}
