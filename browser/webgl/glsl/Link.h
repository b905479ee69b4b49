#pragma once

// browser::webgl::glsl::Link: the program linker of the WebGL shader
// compiler. It takes the vertex and the fragment Shader of the front end,
// checks that they fit together and fit the device's limits, and lays the
// program out in a ProgramInfo: interpolator registers of the varyings,
// attribute locations, std140 offsets of the default uniform buffers,
// sampler units, uniform block registers, fragment outputs and the
// transform feedback varyings. The HLSL writer and the WebGL context read
// the result.
//
// Link reports a failing check by returning false with the check's message;
// the ProgramInfo then holds whatever the earlier steps recorded and must not
// be used. Only core::OutOfMemory is thrown. Link keeps no state between
// calls and only reads the shaders and the limits.

#include "browser/webgl/glsl/Syntax.h"
#include "browser/webgl/glsl/Type.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"

#include <cstdint>

namespace browser::webgl::glsl
{
    // What the context tells Link about the device and the program. The
    // defaults are the device's; linkProgram raises some of them.
    struct LinkLimits
    {
        // bindAttribLocation: attribute name to location.
        core::HashMap<core::String, int32_t> attributeBindings;
        // transformFeedbackVaryings, in order.
        core::Array<core::String> feedbackVaryings;
        // The feedback buffer mode is INTERLEAVED_ATTRIBS.
        bool interleaved = false;
        int32_t maxVertexAttributes = 16;
        // Handed on to the front end; Link does not read it.
        int32_t frontEndVertexUniformVectors = 256;
        int32_t varyingVectors300 = 16;
        int32_t varyingVectors100 = 15;
        int32_t vertexSamplers = 16;
        int32_t combinedSamplers = 32;
        int32_t fragmentSamplers = 16;
        // Handed on to the front end; Link does not read these three.
        int32_t frontEndFragmentUniformVectors = 224;
        int32_t frontEndFragmentInputVectors = 15;
        int32_t drawBuffers = 1;
        int32_t minTexelOffset = -8;
        int32_t maxTexelOffset = 7;
        int32_t vertexUniformVectors = 256;
        int32_t fragmentUniformVectors = 224;
        int32_t uniformBlockSize = 16384;
        int32_t vertexUniformBlocks = 12;
        int32_t fragmentUniformBlocks = 12;
        int32_t interleavedComponents = 64;
        int32_t separateAttributes = 4;
        int32_t separateComponents = 4;
    };

    // The layout of a linked program. Index 0 of the per-stage pairs is the
    // vertex stage, index 1 the fragment stage.
    struct ProgramInfo
    {
        // An attribute, built-in input or fragment output with its location
        // (-1 for the built-in inputs). In feedbackVaryings the location
        // field holds the element count instead.
        struct Variable
        {
            core::String name;
            Type type;
            int32_t location = -1;
        };

        // One active uniform: a leaf of a struct or array path.
        struct Uniform
        {
            core::String name;
            Type type; // the leaf's element type
            int32_t size = 1;
            uint8_t isArray = 0;
            int32_t offset[2] = {-1, -1};
            int32_t arrayStride = 0;
            int32_t samplerUnit[2] = {-1, -1};
            int32_t blockIndex = -1;
            int32_t blockOffset = 0;
            int32_t matrixStride = 0;
            uint8_t rowMajor = 0;
        };

        // A uniform block, or one element of a block array.
        struct Block
        {
            core::String name;
            int32_t size = 0;
            core::Array<int32_t> members; // indices into uniforms
            int32_t registers[2] = {-1, -1};
        };

        // A varying, or one member of a struct varying.
        struct Varying
        {
            core::String name; // the fragment shader's name
            Type type;
            uint8_t flat = 0;
            uint8_t centroid = 0;
            // One per vector: register * 4 + first component.
            core::Array<int32_t> slots;
            int32_t member = -1;
        };

        uint32_t version = 100;
        core::Array<Variable> attributes;
        core::Array<Variable> builtinInputs;
        core::Array<Uniform> uniforms;
        core::Array<Block> blocks;
        core::Array<Varying> varyings;
        core::Array<Variable> outputs;
        core::Array<Variable> feedbackVaryings;
        uint8_t interleaved = 0;
        uint32_t uniformBytes[2] = {0, 0};
        core::HashMap<core::String, int32_t> uniformOffsets[2];
        core::HashMap<core::String, int32_t> samplerUnits[2];
        uint32_t samplerCounts[2] = {0, 0};
        core::HashMap<core::String, int32_t> blockRegisters[2];
        int32_t pointCoordRegister = -1;
        int32_t varyingRegisters = 0;
        uint8_t broadcastColor = 0;
        int32_t drawBuffers = 1;
    };

    // A failed link check, thrown by value by ThrowLinkError and caught by Link.
    struct LinkError
    {
        core::String message;
    };

    [[noreturn]] void ThrowLinkError(core::String message);

    // True when the vertex and fragment shaders link; otherwise false with
    // the first failing check's message.
    bool Link(const Shader& vertex, const Shader& fragment, const LinkLimits& limits, ProgramInfo& info, core::String& message);

    // Same basic type, columns, rows and array size, and for structures the
    // same name and, member by member, the same names and equal types. With
    // withPrecision the precisions must match too, except for bool, and
    // structures compare their members' precisions only.
    bool TypeEquals(const Type& a, const Type& b, bool withPrecision) noexcept;

    // std140: the base alignment of a type, its size in bytes (matrices laid
    // out row by row when rowMajor) and the offset of member i of a structure.
    // Samplers count as 4-byte scalars. Sizes are 64-bit so that no array
    // size can overflow them.
    int64_t Std140Alignment(const Type& type) noexcept;
    int64_t Std140Size(const Type& type, bool rowMajor) noexcept;
    int64_t Std140MemberOffset(const StructType& structure, uint64_t member, bool rowMajor) noexcept;

    // One sampler or sampler array inside a uniform's type: its access path
    // from the uniform (".m", "[2]" steps; empty for the uniform itself), its
    // type and its first unit relative to the uniform's first unit, in the
    // order Link numbers the units.
    struct SamplerLeaf
    {
        core::String path;
        Type type;
        int64_t unitOffset = 0;
    };

    void CollectSamplers(const Type& type, core::Array<SamplerLeaf>& leaves);
}
