// The shader programs of the WebGL conformance suite, read in place for the shader benchmarks: the
// ogles cases' vertex and fragment shader files and the vertex and fragment script blocks that the
// glsl pages name together, each pair once.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace bench
{
    struct GlslSuiteProgram
    {
        std::string vertex;
        std::string fragment;
        bool webgl2 = false;
    };

    // The suite's webgl folder as this process reaches it (the host path, else through Wine's Z:
    // drive); empty when it is not there.
    std::filesystem::path GlslSuiteRoot();

    std::vector<GlslSuiteProgram> CollectGlslSuitePrograms(const std::filesystem::path& root);
}
