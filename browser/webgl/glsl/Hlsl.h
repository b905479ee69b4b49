#pragma once

// browser::webgl::glsl::WriteProgramHlsl: the HLSL text of one stage of a
// linked WebGL program, and the small naming and literal operations the
// writer and its tests share.
//
// WriteProgramHlsl never throws for shaders it cannot translate: the result
// is then the one line "#error {message}\n", which fails when the device
// compiles it and so carries the message to the context. Only
// core::OutOfMemory leaves it. It keeps no state between calls: the same
// shader and program layout always give the same text.

#include "browser/webgl/glsl/Link.h"
#include "browser/webgl/glsl/Syntax.h"
#include "browser/webgl/glsl/Type.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::webgl::glsl
{
    // The form of the text: the full shader model 5 language, or the subset
    // that weaker compilers accept (see HlslSubset.cpp).
    enum class HlslForm : uint8_t
    {
        Full = 0,
        Subset = 1,
    };

    // The text of the shader's stage (a vertex shader for a vertex Shader, a
    // pixel shader otherwise). polygonOffset points at one byte; nonzero asks
    // the pixel stage for the variant that writes its own offset depth.
    core::String WriteProgramHlsl(const Shader& shader, const ProgramInfo& info, const uint8_t* polygonOffset,
        HlslForm form = HlslForm::Full);

    // "#define _WEBGL_FORMAT_{i} {code}u\n" for each location whose bit is
    // set in the mask, in ascending order.
    core::String WriteFormatDefines(const uint8_t (&formats)[16], uint16_t mask);

    // A construct the writer cannot translate.
    struct WriteError
    {
        core::String message;
    };

    [[noreturn]] void ThrowWriteError(core::String message);

    // Type and name text.
    core::String HlslTypeName(const Type& type);
    core::String HlslVariableName(const Variable& variable);
    core::String HlslDeclaration(const Type& type, core::StringView name);
    const char* HlslTextureType(BasicType kind) noexcept;
    const char* SamplerKindSuffix(BasicType kind) noexcept;
    const char* ZeroOffset(BasicType kind) noexcept;
    core::String SwizzleLetters(uint32_t first, uint32_t count);

    // Constants: words one per scalar component; missing words count as 0.
    core::String HlslConstantInitializer(const Type& type, const core::Array<uint32_t>& values);
    void AppendConstantScalars(const Type& type, const core::Array<uint32_t>& values, uint64_t& index, core::String& out);
    core::String HlslConstantValue(const Type& type, const core::Array<uint32_t>& values);
    core::String HlslLiteral(BasicType base, uint32_t word);
    core::String HlslIntLiteral(int32_t value);

    // std140 byte offset of a member of a uniform block (the block's size
    // for a variable that is not a member).
    int64_t BlockMemberOffset(const UniformBlock& block, const Variable& member) noexcept;

    // The HLSL text of an operator code, "?" for an unknown one.
    const char* OperatorText(uint32_t code) noexcept;

    // Path suffix of a sampler leaf: ".a[2].b" gives "_a_2_b".
    core::String SamplerPathSuffix(core::StringView path);

    // The support library: the text of a named entry, with the names of the
    // entries it needs appended to needs; empty for an unknown name.
    core::String LookUpLibraryFunction(core::StringView name, core::Array<core::String>& needs);
    core::String GenerateTextureFunction(core::StringView name, core::Array<core::String>& needs);
    core::String SampleCall(core::StringView kind, core::StringView mode, core::StringView coordinates, core::StringView offset);
}
