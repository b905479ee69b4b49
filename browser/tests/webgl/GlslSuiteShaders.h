#pragma once

// The shaders of the WebGL conformance suite (Khronos WebGL repository,
// sdk/tests, read in place from the shared conformance folder) whose
// expectation is written literally in their page: the ogles "build" cases'
// compstat (a vertex and a fragment file together), every shader an ogles
// "compare" case renders with (which must compile), and the script blocks of
// conformance/glsl and conformance2/glsl3 pages with a literal vShaderSuccess
// or fShaderSuccess (or, for pages that run one test, the "succeed"/"fail" of
// the shader's first comment). Reading only: nothing is compiled here.

#include "GlslCompileSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace glsltest
{
    struct SuiteShader
    {
        Stage stage;
        std::string source;
    };

    struct SuiteCase
    {
        // The page's path under the suite and the case, as the expected-failure lists name it.
        std::string key;
        // Every shader of the case compiles.
        bool expected = true;
        // One shader, or the vertex then the fragment shader of an ogles build case.
        std::vector<SuiteShader> shaders;
    };

    // The cases of the suite under root (its webgl folder) in a stable order; oglesCases counts the
    // leading ones that come from conformance/ogles.
    std::vector<SuiteCase> CollectSuiteCases(const std::filesystem::path& root, size_t& oglesCases);
}
