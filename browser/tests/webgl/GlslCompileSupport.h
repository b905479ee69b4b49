#pragma once

// Compiling small shaders in the GLSL tests: the stage and version of a
// case, the compile itself, and the first error of an info log.

#include "browser/webgl/glsl/Compile.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace glsltest
{
    using namespace browser::webgl::glsl;

    // Vertex or fragment shader, for a WebGL 1 or a WebGL 2 context. The
    // source decides the version ("#version 300 es" needs a WebGL 2 context).
    enum Stage
    {
        V1,
        F1,
        V2,
        F2,
    };

    struct Result
    {
        core::Ptr<Shader> shader;
        std::string log;

        // The message of the log's error line, or "" after a success.
        std::string Error() const
        {
            const size_t at = log.find("ERROR: 0:");
            if (at == std::string::npos)
                return "";
            const size_t colon = log.find(": ", at + 9);
            const size_t end = log.find('\n', colon);
            return log.substr(colon + 2, end - colon - 2);
        }
        int Line() const
        {
            const size_t at = log.find("ERROR: 0:");
            return at == std::string::npos ? -1 : std::stoi(log.substr(at + 9));
        }
    };

    inline Result CompileText(Stage stage, const std::string& source, std::initializer_list<const char*> extensions = {},
        int32_t maxDrawBuffers = -1)
    {
        CompileOptions options;
        options.fragment = (stage == F1 || stage == F2) ? 1 : 0;
        options.webgl2 = (stage == V2 || stage == F2) ? 1 : 0;
        for (const char* extension : extensions)
            options.extensions.PushBack(core::String(extension));
        ShaderLimits limits;
        limits.maxDrawBuffers = maxDrawBuffers >= 0 ? maxDrawBuffers : (options.webgl2 ? 8 : 1);
        Result result;
        core::String log;
        result.shader = Compile(core::StringView(source.data(), source.data() + source.size()), options, limits, options.webgl2 != 0, log);
        result.log.assign(log.Data(), log.Length());
        return result;
    }

    // One row of a table: the stage, the source, and the expected error ("" to compile).
    struct Case
    {
        Stage stage;
        const char* source;
        const char* error;
    };

    inline void RunCases(const Case* begin, const Case* end)
    {
        for (const Case* c = begin; c != end; ++c)
        {
            const Result result = CompileText(c->stage, c->source);
            EXPECT_EQ(result.Error(), c->error) << "source:\n" << c->source << "\nlog: " << result.log;
            EXPECT_EQ(result.shader != nullptr, *c->error == 0) << c->source;
        }
    }

    template <size_t N>
    void RunCases(const Case (&cases)[N])
    {
        RunCases(cases, cases + N);
    }
}

#define GLSL_V3 "#version 300 es\n"
#define GLSL_FP "precision mediump float;\n"
#define GLSL_MAIN "void main() {}\n"
