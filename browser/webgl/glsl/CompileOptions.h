#pragma once

// browser::webgl::glsl::CompileOptions and ShaderLimits: everything the
// context tells the GLSL front end about one compile. compileShader fills
// them; the preprocessor and the parser only read them.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::webgl::glsl
{
    struct CompileOptions
    {
        // 1 for a fragment shader, 0 for a vertex shader.
        uint8_t fragment = 0;
        // The context is a WebGL 2 context: "#version 300 es" is accepted and
        // identifiers of directive lines may be 1024 bytes long instead of 256.
        uint8_t webgl2 = 0;
        // The GLSL extensions the context has enabled, in the order
        // "GL_OES_standard_derivatives", "GL_EXT_shader_texture_lod",
        // "GL_EXT_frag_depth", "GL_EXT_draw_buffers" when present.
        core::Array<core::String> extensions;
    };

    // The resource limits that become the built-in gl_Max and gl_Min
    // constants. The defaults are what compileShader passes for a WebGL 1
    // context without GL_EXT_draw_buffers (maxDrawBuffers becomes 8 with the
    // extension or in a WebGL 2 context).
    struct ShaderLimits
    {
        int32_t maxVertexAttribs = 16;
        int32_t maxVertexUniformVectors = 4096;
        int32_t maxVertexOutputVectors = 15;
        int32_t maxVaryingVectors = 15;
        int32_t maxVertexTextureImageUnits = 16;
        int32_t maxCombinedTextureImageUnits = 32;
        int32_t maxTextureImageUnits = 16;
        int32_t maxFragmentUniformVectors = 1024;
        int32_t maxFragmentInputVectors = 15;
        int32_t maxDrawBuffers = 1;
        int32_t minProgramTexelOffset = -8;
        int32_t maxProgramTexelOffset = 7;
    };
}
