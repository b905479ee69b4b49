#pragma once

// browser::webgl::glsl::Compile: the one entry point of the GLSL ES front
// end. It preprocesses the source of one shader, parses and type-checks it,
// runs the whole-shader checks and returns the compiled Shader, or null with
// an info log naming the first error.
//
// The info log is always overwritten: after a success it holds only the
// preprocessor's warning lines; after a failure those warnings followed by
// one line "ERROR: 0:{line}: {message}\n". Hostile sources end in an error,
// never in unbounded recursion. Only core::OutOfMemory is thrown; everything
// made for the call is freed on every path.

#include "browser/webgl/glsl/CompileOptions.h"
#include "browser/webgl/glsl/Syntax.h"
#include "core/Pointer.h"
#include "core/String.h"

namespace browser::webgl::glsl
{
    core::Ptr<Shader> Compile(core::StringView source, const CompileOptions& options, const ShaderLimits& limits, bool webgl2,
        core::String& infoLog);
}
