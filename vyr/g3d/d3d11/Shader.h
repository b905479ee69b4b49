#pragma once

// The Direct3D 11 shader objects: compiled stages (VertexShader and
// PixelShader, one template BaseShader) and the linked program (Shader).
//
// A stage is compiled (or taken as bytecode) and reflected once, in its
// constructor: its textures, samplers and constant buffers with their
// variables. The program merges the two stages' lists by name into program
// lists whose entries say in which stages they exist and under which slot;
// command lists, constant buffers and pipeline states read those records.
//
// The device makes them:
//   new VertexShader(this, d3dDevice, source, name, language, std::move(includeOpener))
//   new Shader(this, vertexShader, pixelShader)

#include "core/Array.h"
#include "core/Function.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/Shader.h"

#include <cstdint>
#include <type_traits>

struct ID3D10Blob;
struct ID3D11Device;
struct ID3D11PixelShader;
struct ID3D11VertexShader;

namespace vyr::g3d::d3d11
{
    class Graphics3D;

    // Opens an include path for the compiler and hands over the stream, which
    // the compiler reads whole and then deletes. Returning null, or raising,
    // makes the include (and so the compile) fail; a raised exception reaches
    // the shader's creator.
    using IncludeOpener = core::Function<core::Ptr<core::Stream>(const core::PathName&)>;

    // One constant buffer of a compiled stage.
    struct ConstantBufferInfo
    {
        core::String name;
        uint32_t size = 0;
        // The buffer is the implicit one of a bound resource (a structured
        // buffer); its only variable carries the buffer's name.
        uint8_t bindInfo = 0;
        // Index in the stage's variable list of the buffer's first variable.
        uint8_t firstVariable = 0;
        uint8_t variableCount = 0;
    };

    // One variable of a compiled stage's constant buffer.
    struct VariableInfo
    {
        core::String name;
        uint8_t declaredType = 0; // ShaderVariableType
        uint8_t packing = 0;      // ConstantPacking
        uint8_t valueType = 0;    // VariableType
        uint8_t bufferIndex = 0;
        uint8_t rowPitch = 0;     // bytes from one matrix row to the next
        uint8_t elementPitch = 0; // bytes from one array element to the next; 0 for non-arrays
        uint16_t offset = 0;      // within the buffer
        uint32_t elementCount = 0; // 0 for a variable that is no array
    };

    // What the program reads of a compiled stage. Variable (b, v) is entry
    // firstVariable(b) + v of the stage's variable list.
    class IBaseShader
    {
    public:
        virtual core::StringView Name() const = 0;
        virtual uint32_t TextureCount() const = 0;
        virtual core::StringView TextureName(uint32_t index) const = 0;
        virtual uint32_t SamplerCount() const = 0;
        virtual core::StringView SamplerName(uint32_t index) const = 0;
        virtual uint32_t ConstantBufferCount() const = 0;
        virtual uint32_t ConstantBufferSize(uint32_t buffer) const = 0;
        virtual core::StringView ConstantBufferName(uint32_t buffer) const = 0;
        virtual uint32_t VariableCount(uint32_t buffer) const = 0;
        virtual core::StringView VariableName(uint32_t buffer, uint32_t variable) const = 0;
        virtual uint8_t VariableDeclaredType(uint32_t buffer, uint32_t variable) const = 0;
        virtual uint8_t VariableType(uint32_t buffer, uint32_t variable) const = 0;
        virtual uint8_t VariablePacking(uint32_t buffer, uint32_t variable) const = 0;
        virtual uint16_t VariableOffset(uint32_t buffer, uint32_t variable) const = 0;
        virtual uint8_t VariableRowPitch(uint32_t buffer, uint32_t variable) const = 0;
        virtual uint8_t VariableElementPitch(uint32_t buffer, uint32_t variable) const = 0;
        virtual uint32_t VariableElementCount(uint32_t buffer, uint32_t variable) const = 0;

    protected:
        IBaseShader() = default;
        IBaseShader(const IBaseShader&) = default;
        IBaseShader& operator=(const IBaseShader&) = default;
        ~IBaseShader() = default;
    };

    // One compiled stage. Immutable once constructed.
    template <ShaderStage Stage, typename Interface>
    class BaseShader final : public Interface, public IBaseShader
    {
    public:
        using DeviceShader = std::conditional_t<Stage == ShaderStage::Vertex, ID3D11VertexShader, ID3D11PixelShader>;

        // Reads the source from its current position (not owned). HLSL is
        // compiled with D3DCompile on a thread of its own while this thread
        // answers the compiler's include requests through includeOpener.
        // owner may be null (the stage then belongs to no device object, as in
        // tests); d3dDevice creates the device shader.
        BaseShader(Graphics3D* owner, ID3D11Device* d3dDevice, core::Stream* source, core::StringView name,
                   ShaderLanguage language, IncludeOpener includeOpener);
        ~BaseShader() override;

        BaseShader(const BaseShader&) = delete;
        BaseShader& operator=(const BaseShader&) = delete;

        uint64_t Hash() const override { return m_hash; }

        core::StringView Name() const override { return m_name.View(); }
        uint32_t TextureCount() const override { return uint32_t(m_textures.Count()); }
        core::StringView TextureName(uint32_t index) const override;
        uint32_t SamplerCount() const override { return uint32_t(m_samplers.Count()); }
        core::StringView SamplerName(uint32_t index) const override;
        uint32_t ConstantBufferCount() const override { return uint32_t(m_constantBuffers.Count()); }
        uint32_t ConstantBufferSize(uint32_t buffer) const override { return m_constantBuffers[buffer].size; }
        core::StringView ConstantBufferName(uint32_t buffer) const override
        {
            return m_constantBuffers[buffer].name.View();
        }
        uint32_t VariableCount(uint32_t buffer) const override { return m_constantBuffers[buffer].variableCount; }
        core::StringView VariableName(uint32_t buffer, uint32_t variable) const override
        {
            return Variable(buffer, variable).name.View();
        }
        uint8_t VariableDeclaredType(uint32_t buffer, uint32_t variable) const override
        {
            return Variable(buffer, variable).declaredType;
        }
        uint8_t VariableType(uint32_t buffer, uint32_t variable) const override
        {
            return Variable(buffer, variable).valueType;
        }
        uint8_t VariablePacking(uint32_t buffer, uint32_t variable) const override
        {
            return Variable(buffer, variable).packing;
        }
        uint16_t VariableOffset(uint32_t buffer, uint32_t variable) const override
        {
            return Variable(buffer, variable).offset;
        }
        uint8_t VariableRowPitch(uint32_t buffer, uint32_t variable) const override
        {
            return Variable(buffer, variable).rowPitch;
        }
        uint8_t VariableElementPitch(uint32_t buffer, uint32_t variable) const override
        {
            return Variable(buffer, variable).elementPitch;
        }
        uint32_t VariableElementCount(uint32_t buffer, uint32_t variable) const override
        {
            return Variable(buffer, variable).elementCount;
        }

        // For the back end.
        Graphics3D* Owner() const noexcept { return m_owner; }
        DeviceShader* GetDeviceShader() const noexcept { return m_deviceShader.Get(); }
        // The compiled bytecode (an input layout is made against the vertex stage's).
        ID3D10Blob* GetBytecodeBlob() const noexcept { return m_bytecode.Get(); }
        const void* BytecodeData() const noexcept;
        uint64_t BytecodeSize() const noexcept;
        // Positions in the reflected bound-resource list, in reflection order;
        // a texture's (sampler's) index here is the slot a program binds it at.
        const core::Array<uint32_t>& TextureResources() const noexcept { return m_textures; }
        const core::Array<uint32_t>& SamplerResources() const noexcept { return m_samplers; }
        const core::Array<ConstantBufferInfo>& ConstantBuffers() const noexcept { return m_constantBuffers; }
        const core::Array<VariableInfo>& Variables() const noexcept { return m_variables; }

    private:
        const VariableInfo& Variable(uint32_t buffer, uint32_t variable) const
        {
            return m_variables[m_constantBuffers[buffer].firstVariable + variable];
        }

        Graphics3D* m_owner;
        uint64_t m_hash = 0;
        core::String m_name;
        core::ComPtr<DeviceShader> m_deviceShader;
        core::ComPtr<ID3D10Blob> m_bytecode;
        core::Array<uint32_t> m_textures;
        core::HashMap<uint32_t, core::String> m_textureNames;
        core::Array<uint32_t> m_samplers;
        core::HashMap<uint32_t, core::String> m_samplerNames;
        core::Array<VariableInfo> m_variables;
        core::Array<ConstantBufferInfo> m_constantBuffers;
    };

    using VertexShader = BaseShader<ShaderStage::Vertex, IVertexShader>;
    using PixelShader = BaseShader<ShaderStage::Pixel, IPixelShader>;

    extern template class BaseShader<ShaderStage::Vertex, IVertexShader>;
    extern template class BaseShader<ShaderStage::Pixel, IPixelShader>;

    // Stage-mask bits of the program's entries.
    inline constexpr uint8_t VertexStageBit = 1;
    inline constexpr uint8_t PixelStageBit = 2;

    // A texture or sampler of a program. A slot is the entry's position in
    // that stage's own list, meaningful only where the stage's bit is set.
    struct LinkedResource
    {
        core::String name;
        uint8_t stageMask = 0;
        uint8_t vertexSlot = 0;
        uint8_t pixelSlot = 0;
    };

    struct LinkedVariable
    {
        core::String name;
        uint8_t valueType = 0; // VariableType
        uint8_t packing = 0;   // ConstantPacking: how the setters write it
        uint16_t offset = 0;
        uint8_t rowPitch = 0;
        uint8_t elementPitch = 0;
        uint32_t elementCount = 0;
    };

    // A constant buffer of a program; the slots are the buffer's position in
    // each stage's constant-buffer list (its register there).
    struct LinkedConstantBuffer
    {
        core::String name;
        uint8_t stageMask = 0;
        uint8_t vertexSlot = 0;
        uint8_t pixelSlot = 0;
        uint32_t size = 0;
        // From the first stage that declares the buffer.
        core::Array<LinkedVariable> variables;
    };

    // The program hash of a vertex stage and an optional pixel stage.
    uint64_t ProgramHash(uint64_t vertexHash, const uint64_t* pixelHash) noexcept;

    // The linked program. It does not own its stages: both must outlive it.
    class Shader final : public IShader
    {
    public:
        // The vertex shader is required (GraphicsException "vertex shader is
        // required" otherwise); both must be stages of this back end. A
        // constant buffer of one name with different sizes in the two stages
        // logs the sizes and raises ShaderLinkError.
        Shader(Graphics3D* owner, IVertexShader* vertexShader, IPixelShader* pixelShader);
        ~Shader() override;

        Shader(const Shader&) = delete;
        Shader& operator=(const Shader&) = delete;

        uint64_t Hash() const override { return m_hash; }
        uint64_t InputElementCount() const override { return m_inputElements.Count(); }
        const g3d::InputElement& InputElement(uint64_t index) const override { return m_inputElements[index]; }
        uint64_t InputSignatureHash() const override { return m_inputSignatureHash; }
        uint64_t TextureCount() const override { return m_textures.Count(); }
        core::StringView TextureName(uint64_t index) const override { return m_textures[index].name.View(); }
        uint64_t SamplerCount() const override { return m_pixelSamplerCount; }
        uint64_t ConstantBufferCount() const override { return m_constantBuffers.Count(); }
        core::StringView ConstantBufferName(uint64_t buffer) const override
        {
            return m_constantBuffers[buffer].name.View();
        }
        uint32_t ConstantBufferSize(uint64_t buffer) const override { return m_constantBuffers[buffer].size; }
        uint32_t VariableCount(uint64_t buffer) const override
        {
            return uint32_t(m_constantBuffers[buffer].variables.Count());
        }
        core::StringView VariableName(uint64_t buffer, uint64_t variable) const override
        {
            return m_constantBuffers[buffer].variables[variable].name.View();
        }
        uint8_t VariableType(uint64_t buffer, uint64_t variable) const override
        {
            return m_constantBuffers[buffer].variables[variable].valueType;
        }
        uint16_t VariableOffset(uint64_t buffer, uint64_t variable) const override
        {
            return m_constantBuffers[buffer].variables[variable].offset;
        }

        // For the back end.
        Graphics3D* Owner() const noexcept { return m_owner; }
        VertexShader* GetVertexShader() const noexcept { return m_vertex; }
        // Null for a program without a pixel stage.
        PixelShader* GetPixelShader() const noexcept { return m_pixel; }
        const core::Array<LinkedResource>& Textures() const noexcept { return m_textures; }
        const core::Array<LinkedResource>& Samplers() const noexcept { return m_samplers; }
        const core::Array<LinkedConstantBuffer>& ConstantBuffers() const noexcept { return m_constantBuffers; }
        const core::Array<g3d::InputElement>& InputElements() const noexcept { return m_inputElements; }
        // Positions by name; null when the program has no entry of that name.
        const uint8_t* FindTexture(core::StringView name) const noexcept;
        const uint8_t* FindSampler(core::StringView name) const noexcept;
        const uint8_t* FindConstantBuffer(core::StringView name) const noexcept;

    private:
        void Merge(const IBaseShader& stage, uint8_t stageIndex);
        void DeriveInputElements();

        Graphics3D* m_owner;
        VertexShader* m_vertex;
        PixelShader* m_pixel;
        uint64_t m_hash = 0;
        core::Array<g3d::InputElement> m_inputElements;
        uint64_t m_inputSignatureHash = 0;
        core::Array<LinkedResource> m_textures;
        core::HashMap<core::String, uint8_t> m_textureMap;
        core::Array<LinkedResource> m_samplers;
        core::HashMap<core::String, uint8_t> m_samplerMap;
        core::Array<LinkedConstantBuffer> m_constantBuffers;
        core::HashMap<core::String, uint8_t> m_constantBufferMap;
        uint32_t m_pixelSamplerCount = 0;
    };
}
