#pragma once

// The shader objects of the 3D interface: compiled vertex and pixel shaders
// (IVertexShader, IPixelShader) and the program that links one of each
// (IShader), with the codes their reflection reports.
//
// Shaders are created by the device (IGraphics3D::CreateVertexShader,
// CreatePixelShader, CreateShader) and owned by the caller. A program holds
// plain pointers to its two stages: both must outlive it.

#include "core/String.h"

#include <cstdint>

namespace vyr::g3d
{
    // What a shader source stream holds. Every HLSL entry point is "Main".
    enum class ShaderLanguage : uint32_t
    {
        Bytecode = 0, // compiled Direct3D bytecode, used as it is
        HLSL40 = 8,   // shader model 4.0 ("vs_4_0", "ps_4_0")
        HLSL41 = 9,   // shader model 4.1
        HLSL50 = 10,  // shader model 5.0: what every caller uses
    };

    // The value type of a constant-buffer variable or a vertex input. An
    // array of a type is the type plus ArrayOffset.
    enum class VariableType : uint8_t
    {
        Float = 0,
        Float2 = 1,
        Float3 = 2,
        Float4 = 3,
        Float2x2 = 4,
        Float3x3 = 5,
        Float4x4 = 6,
        UInt = 11,
        UInt2 = 12,
        UInt3 = 13,
        UInt4 = 14,
        FloatArray = 15,
        Float2Array = 16,
        Float3Array = 17,
        Float4Array = 18,
        Float2x2Array = 19,
        Float3x3Array = 20,
        Float4x4Array = 21,
        UIntArray = 26,
        UInt2Array = 27,
        UInt3Array = 28,
        UInt4Array = 29,
    };

    inline constexpr uint8_t VariableTypeArrayOffset = 15;

    constexpr VariableType ArrayOf(VariableType type) noexcept
    {
        return static_cast<VariableType>(static_cast<uint8_t>(type) + VariableTypeArrayOffset);
    }

    // The type a constant-buffer variable is declared with: the value type,
    // except that column-major matrices have codes of their own.
    enum class ShaderVariableType : uint8_t
    {
        Float = 0,
        Float2 = 1,
        Float3 = 2,
        Float4 = 3,
        Float3x3 = 5,
        Float4x4 = 6,
        UInt = 11,
        FloatArray = 15,
        Float2Array = 16,
        Float3Array = 17,
        Float4Array = 18,
        Float3x3Array = 20,
        Float4x4Array = 21,
        UIntArray = 26,
        Float3x3Columns = 39,
        Float4x4Columns = 40,
        Float4x3Columns = 41,
        Float3x3ColumnsArray = 43,
        Float4x4ColumnsArray = 44,
        Float4x3ColumnsArray = 45,
    };

    // How a value is laid out in a constant buffer: how many 16-byte rows it
    // takes and whether a matrix is stored transposed (the Columns codes). The
    // constant buffer's typed setters decide by this code.
    enum class ConstantPacking : uint8_t
    {
        Float = 0,
        Float2 = 1,
        Float3 = 2,
        Float4 = 3,
        Float3x3Rows = 6,
        Float3x3Columns = 7,
        Float4x3Columns = 8,
        Float4x4Rows = 9,
        Float4x4Columns = 10,
        FloatArray = 11,
        Float2Array = 12,
        Float3Array = 13,
        Float4Array = 14,
        Float3x3RowsArray = 17,
        Float3x3ColumnsArray = 18,
        Float4x3ColumnsArray = 19,
        Float4x4RowsArray = 20,
        Float4x4ColumnsArray = 21,
        UInt = 22,
        UIntArray = 23,
    };

    // One vertex input of a program, from the vertex shader's input signature.
    struct InputElement
    {
        core::String semanticName;
        uint8_t semanticIndex = 0;
        // A variable name; empty for every element a program derives.
        core::String variableName;
        // A VariableType code (float to float4, uint to uint4).
        uint8_t valueType = 0;
    };

    // The public base of the compiled shaders.
    class IBaseShader
    {
    public:
        virtual ~IBaseShader() = default;
        // The 64-bit hash of the bytecode: equal bytecode, equal hash.
        virtual uint64_t Hash() const = 0;

    protected:
        IBaseShader() = default;
        IBaseShader(const IBaseShader&) = default;
        IBaseShader& operator=(const IBaseShader&) = default;
    };

    class IVertexShader : public IBaseShader
    {
    };

    class IPixelShader : public IBaseShader
    {
    };

    // A linked program. Buffers, textures and samplers are addressed by their
    // position in the program's lists; variable v of buffer b is the v-th
    // variable of that buffer.
    class IShader
    {
    public:
        virtual ~IShader() = default;
        // Made from the two stages' hashes: programs of the same two stages
        // (or of stages with identical bytecode) have the same hash.
        virtual uint64_t Hash() const = 0;
        virtual uint64_t InputElementCount() const = 0;
        virtual const g3d::InputElement& InputElement(uint64_t index) const = 0;
        // Identifies the vertex input signature (semantics, indices, types).
        virtual uint64_t InputSignatureHash() const = 0;
        virtual uint64_t TextureCount() const = 0;
        virtual core::StringView TextureName(uint64_t index) const = 0;
        // The samplers of the pixel stage.
        virtual uint64_t SamplerCount() const = 0;
        virtual uint64_t ConstantBufferCount() const = 0;
        virtual core::StringView ConstantBufferName(uint64_t buffer) const = 0;
        virtual uint32_t ConstantBufferSize(uint64_t buffer) const = 0;
        virtual uint32_t VariableCount(uint64_t buffer) const = 0;
        virtual core::StringView VariableName(uint64_t buffer, uint64_t variable) const = 0;
        // A VariableType code.
        virtual uint8_t VariableType(uint64_t buffer, uint64_t variable) const = 0;
        virtual uint16_t VariableOffset(uint64_t buffer, uint64_t variable) const = 0;

    protected:
        IShader() = default;
        IShader(const IShader&) = default;
        IShader& operator=(const IShader&) = default;
    };
}
