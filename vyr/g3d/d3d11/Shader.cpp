/*
 * Links a compiled vertex stage and an optional pixel stage into one program. The constructor
 * merges the vertex stage's constant buffers, samplers and textures, then the pixel stage's, reads
 * the vertex inputs from the bytecode and finally combines the stage hashes. Resources are joined
 * by name, and the maps filled on the way turn a name into a position in the program's lists. A
 * failing step throws out of the constructor, so no partly linked program is left behind.
 */
#include "vyr/g3d/d3d11/Shader.h"

#include "core/Windows.h"

#include <d3d11.h>
#include <d3d11shader.h>
#include <d3dcompiler.h>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/ShaderHash.h"

#include <algorithm>

using namespace core::literals;

namespace vyr::g3d::d3d11
{
    namespace
    {
        // The interface asked of D3DReflect. It has to match ID3D11ShaderReflection, because the
        // result comes back through a void** that carries no type.
        constexpr GUID ShaderReflectionId = {0x8d536ca1, 0x0cca, 0x4956, {0xa8, 0x37, 0x78, 0x69, 0x63, 0x75, 0x55, 0x84}};

        void Check(HRESULT result)
        {
            // FAILED is true for negative codes only, so S_FALSE (1) passes as success.
            if (FAILED(result))
                throw core::WindowsHResult(int32_t(result), core::StringView());
        }

        // Positions are kept in 8 bits.
        uint8_t NextPosition(uint64_t count)
        {
            // The count before an append is the new entry's position. Position 255 is the last
            // accepted; 256 would wrap to 0 in 8 bits and point at the first entry.
            if (count > 255)
                throw core::NotImplemented("a program may have at most 256 entries of each kind"_sv);
            return uint8_t(count);
        }

        void SetSlot(LinkedResource& entry, uint8_t stageIndex, uint8_t slot) noexcept
        {
            // Stage 0 gives VertexStageBit (1) and stage 1 gives PixelStageBit (2). Or-ing keeps
            // the bit of a stage merged earlier, so an entry found in both ends with mask 3.
            entry.stageMask |= uint8_t(1u << stageIndex);
            if (stageIndex == 0)
                entry.vertexSlot = slot;
            else
                entry.pixelSlot = slot;
        }

        // Merges one kind of resource of a stage (its names in stage order)
        // into the program's list and name map.
        template <typename NameAt>
        void MergeResources(core::Array<LinkedResource>& list, core::HashMap<core::String, uint8_t>& map,
                            uint32_t count, uint8_t stageIndex, NameAt nameAt)
        {
            // With vertex names A, B and pixel names B, C the list becomes A, B, C, and B has mask
            // 3, vertexSlot 1 and pixelSlot 0.
            for (uint32_t i = 0; i < count; ++i)
            {
                const core::StringView name = nameAt(i);
                const uint8_t slot = uint8_t(i);
                if (const uint8_t* position = map.Find(name))
                {
                    // Entries are only appended, so a position stored in the map stays valid while
                    // the list grows.
                    SetSlot(list[*position], stageIndex, slot);
                    continue;
                }
                const uint8_t position = NextPosition(list.Count());
                LinkedResource entry;
                entry.name = core::String(name);
                SetSlot(entry, stageIndex, slot);
                // Has to come before the PushBack below, which moves the entry and with it the
                // name used as key.
                map.Insert(entry.name, position);
                list.PushBack(static_cast<LinkedResource&&>(entry));
            }
        }
    }

    uint64_t ProgramHash(uint64_t vertexHash, const uint64_t* pixelHash) noexcept
    {
        // Two steps are taken in either case: a null pixelHash feeds Mix64(0) instead. Passing a
        // pointer keeps a missing stage apart from a stage whose hash happens to be 0.
        uint64_t hash = detail::FnvStep(detail::FnvOffsetBasis, vertexHash);
        return detail::FnvStep(hash, pixelHash != nullptr ? *pixelHash : detail::Mix64(0));
    }

    Shader::Shader(Graphics3D* owner, IVertexShader* vertexShader, IPixelShader* pixelShader)
        : m_owner(owner), m_vertex(nullptr), m_pixel(nullptr)
    {
        // Tested before the cast, since a null would come out of dynamic_cast as null and be
        // reported as a foreign shader.
        if (vertexShader == nullptr)
            throw GraphicsException("vertex shader is required"_sv);
        m_vertex = dynamic_cast<VertexShader*>(vertexShader);
        m_pixel = pixelShader != nullptr ? dynamic_cast<PixelShader*>(pixelShader) : nullptr;
        // A null m_pixel is an error only when a pixel shader was passed in; otherwise the program
        // simply has no pixel stage.
        if (m_vertex == nullptr || (pixelShader != nullptr && m_pixel == nullptr))
            throw core::InvalidArgument("the shaders of a program must be compiled by this back end"_sv);

        // The vertex stage goes first, so its entries take the lowest positions and a shared
        // buffer keeps the vertex stage's variables.
        Merge(*m_vertex, 0);
        if (m_pixel != nullptr)
            Merge(*m_pixel, 1);
        DeriveInputElements();

        const uint64_t pixelHash = m_pixel != nullptr ? m_pixel->Hash() : 0;
        m_hash = ProgramHash(m_vertex->Hash(), m_pixel != nullptr ? &pixelHash : nullptr);
        // Counts the pixel stage's samplers alone, so SamplerCount() can be lower than
        // Samplers().Count(), which includes those found only in the vertex stage.
        m_pixelSamplerCount = m_pixel != nullptr ? m_pixel->SamplerCount() : 0;
    }

    Shader::~Shader() = default;

    void Shader::Merge(const IBaseShader& stage, uint8_t stageIndex)
    {
        // With vertex buffers Frame, Object and pixel buffers Material, Frame, the program lists
        // Frame (mask 3, slots 0 and 1), Object (vertex slot 1) and Material (pixel slot 0).
        const uint32_t bufferCount = stage.ConstantBufferCount();
        for (uint32_t b = 0; b < bufferCount; ++b)
        {
            const core::StringView name = stage.ConstantBufferName(b);
            const uint32_t size = stage.ConstantBufferSize(b);
            if (const uint8_t* position = m_constantBufferMap.Find(name))
            {
                LinkedConstantBuffer& entry = m_constantBuffers[*position];
                if (entry.size != size)
                {
                    // The first number is the size from the stage merged earlier, the second that
                    // of the stage named in the message.
                    CORE_LOG_ERROR(core::FormatToString(
                        "Shader '{0}' constant buffer '{1}' size does not match ({2} != {3})", stage.Name(), name,
                        entry.size, size));
                    throw ShaderLinkError();
                }
                entry.stageMask |= uint8_t(1u << stageIndex);
                if (stageIndex == 0)
                    entry.vertexSlot = uint8_t(b);
                else
                    entry.pixelSlot = uint8_t(b);
                continue;
            }

            const uint8_t position = NextPosition(m_constantBuffers.Count());
            LinkedConstantBuffer entry;
            entry.name = core::String(name);
            entry.stageMask = uint8_t(1u << stageIndex);
            if (stageIndex == 0)
                entry.vertexSlot = uint8_t(b);
            else
                entry.pixelSlot = uint8_t(b);
            entry.size = size;
            const uint32_t variableCount = stage.VariableCount(b);
            entry.variables.Reserve(variableCount);
            for (uint32_t v = 0; v < variableCount; ++v)
            {
                LinkedVariable variable;
                variable.name = core::String(stage.VariableName(b, v));
                variable.valueType = stage.VariableType(b, v);
                variable.packing = stage.VariablePacking(b, v);
                variable.offset = stage.VariableOffset(b, v);
                variable.rowPitch = stage.VariableRowPitch(b, v);
                variable.elementPitch = stage.VariableElementPitch(b, v);
                variable.elementCount = stage.VariableElementCount(b, v);
                entry.variables.PushBack(static_cast<LinkedVariable&&>(variable));
            }
            // Inserted while entry still holds its name; the next line moves it away.
            m_constantBufferMap.Insert(entry.name, position);
            m_constantBuffers.PushBack(static_cast<LinkedConstantBuffer&&>(entry));
        }

        // Samplers and textures have maps of their own, so a sampler and a texture may share a
        // name.
        MergeResources(m_samplers, m_samplerMap, stage.SamplerCount(), stageIndex,
                       [&](uint32_t i) { return stage.SamplerName(i); });
        MergeResources(m_textures, m_textureMap, stage.TextureCount(), stageIndex,
                       [&](uint32_t i) { return stage.TextureName(i); });
    }

    void Shader::DeriveInputElements()
    {
        core::ComPtr<ID3D11ShaderReflection> reflection;
        Check(D3DReflect(m_vertex->BytecodeData(), m_vertex->BytecodeSize(), ShaderReflectionId,
                         reinterpret_cast<void**>(reflection.ReleaseAndGetAddressOf())));
        D3D11_SHADER_DESC description;
        Check(reflection->GetDesc(&description));
        for (UINT i = 0; i < description.InputParameters; ++i)
        {
            D3D11_SIGNATURE_PARAMETER_DESC parameter;
            Check(reflection->GetInputParameterDesc(i, &parameter));
            // System values such as SV_VertexID are produced by the pipeline, not fetched from
            // vertex buffers. An empty mask would give 0 components and wrap the float code below
            // to 255.
            if (parameter.SystemValueType != D3D_NAME_UNDEFINED || parameter.Mask == 0)
                continue;
            // The mask has one bit per component: a float3 has mask 7, so 3 components and
            // valueType 2. A uint4 has 4 and gets 14; signed and unsigned integers share their
            // codes.
            const uint32_t components = uint32_t(__builtin_popcount(parameter.Mask));
            uint8_t valueType;
            if (parameter.ComponentType == D3D_REGISTER_COMPONENT_FLOAT32)
                valueType = uint8_t(components - 1);
            else if (parameter.ComponentType == D3D_REGISTER_COMPONENT_UINT32 ||
                     parameter.ComponentType == D3D_REGISTER_COMPONENT_SINT32)
                valueType = uint8_t(components + 10);
            else
                throw GraphicsException("Unsupported vertex input component type"_sv);
            g3d::InputElement element;
            element.semanticName = core::String(parameter.SemanticName);
            element.semanticIndex = uint8_t(parameter.SemanticIndex);
            element.valueType = valueType;
            m_inputElements.PushBack(static_cast<g3d::InputElement&&>(element));
        }

        // Orders by name, then index, so the declaration order in the source does not affect the
        // signature hash: TEXCOORD1, POSITION0, TEXCOORD0 becomes POSITION0, TEXCOORD0, TEXCOORD1.
        std::stable_sort(m_inputElements.begin(), m_inputElements.end(),
                         [](const g3d::InputElement& a, const g3d::InputElement& b) {
                             const int order = core::StringView::Compare(a.semanticName.View(), b.semanticName.View());
                             if (order != 0)
                                 return order < 0;
                             return a.semanticIndex < b.semanticIndex;
                         });

        // Runs after the sort because it hashes elements in list order. A vertex shader without
        // such inputs gets the bare FnvOffsetBasis.
        uint64_t hash = detail::FnvOffsetBasis;
        for (const g3d::InputElement& element : m_inputElements)
        {
            hash = detail::FnvStep(hash, detail::HashText(element.semanticName.View()));
            hash = detail::FnvStep(hash, detail::Mix64(element.semanticIndex));
            hash = detail::FnvStep(hash, detail::HashText(element.variableName.View()));
            hash = detail::FnvStep(hash, detail::Mix64(element.valueType));
        }
        m_inputSignatureHash = hash;
    }

    const uint8_t* Shader::FindTexture(core::StringView name) const noexcept
    {
        // Test the pointer, not the value: position 0 is a valid entry. The pointer leads into the
        // map, which does not change after construction.
        return m_textureMap.Find(name);
    }

    const uint8_t* Shader::FindSampler(core::StringView name) const noexcept
    {
        // The position indexes Samplers(), so it may lie at or beyond SamplerCount().
        return m_samplerMap.Find(name);
    }

    const uint8_t* Shader::FindConstantBuffer(core::StringView name) const noexcept
    {
        return m_constantBufferMap.Find(name);
    }
}
