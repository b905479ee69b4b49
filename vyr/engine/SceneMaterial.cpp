/*
 * Turns a shader program and a blend mode into the device objects needed to draw with them.
 * BuildSceneMaterial takes the fixed pipeline state from ScenePipelineDescription, has the device
 * create a pipeline and a sampler, then searches the program's constant buffers for the place of
 * the view-projection matrix. Local smart pointers hold the new objects until the constant buffer
 * exists too, and then they are moved into the material. A failure on the way therefore releases
 * what was created and leaves the material unchanged.
 */
#include "vyr/engine/SceneMaterial.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "vyr/g3d/Shader.h"

using namespace core::literals;

namespace vyr::engine
{
    vyr::g3d::PipelineDescription ScenePipelineDescription(uint8_t blendMode) noexcept
    {
        using namespace vyr::g3d;
        // Fields not assigned below keep the defaults of PipelineDescription; the opaque case
        // relies on this for blendEnabled.
        PipelineDescription description;
        switch (blendMode)
        {
        case 0: // straight alpha
            description.blendEnabled = 1;
            // Colour 1.0 with alpha 0.25 over 0.2 gives 0.25 * 1.0 + 0.75 * 0.2 = 0.4.
            description.colourSource = uint8_t(BlendFactor::SourceAlpha);
            description.colourDestination = uint8_t(BlendFactor::InverseSourceAlpha);
            // Alpha takes One here so that coverage accumulates: 0.5 over 0.5 gives 0.5 + 0.5 *
            // 0.5 = 0.75, where a SourceAlpha factor would give 0.5.
            description.alphaSource = uint8_t(AlphaBlendFactor::One);
            description.alphaDestination = uint8_t(AlphaBlendFactor::InverseSourceAlpha);
            break;
        case 1: // premultiplied alpha
            description.blendEnabled = 1;
            // The source colour already carries its alpha, so it must not be multiplied again:
            // 0.25 with alpha 0.25 over 0.2 gives 0.25 + 0.75 * 0.2 = 0.4.
            description.colourSource = uint8_t(BlendFactor::One);
            description.colourDestination = uint8_t(BlendFactor::InverseSourceAlpha);
            description.alphaSource = uint8_t(AlphaBlendFactor::One);
            description.alphaDestination = uint8_t(AlphaBlendFactor::InverseSourceAlpha);
            break;
        case 2: // additive
            description.blendEnabled = 1;
            description.colourSource = uint8_t(BlendFactor::SourceAlpha);
            description.colourDestination = uint8_t(BlendFactor::One);
            // Zero and One leave the target's alpha as it was, so additive drawing changes colour
            // but not coverage.
            description.alphaSource = uint8_t(AlphaBlendFactor::Zero);
            description.alphaDestination = uint8_t(AlphaBlendFactor::One);
            break;
        default: // opaque: the factors stay those of "no blending"
            description.colourSource = uint8_t(BlendFactor::One);
            description.colourDestination = uint8_t(BlendFactor::Zero);
            description.alphaSource = uint8_t(AlphaBlendFactor::One);
            description.alphaDestination = uint8_t(AlphaBlendFactor::Zero);
            break;
        }
        description.colourOp = uint8_t(BlendOp::Add);
        description.alphaOp = uint8_t(BlendOp::Add);
        description.cullMode = uint8_t(CullMode::None);
        // Unused while the depth test is off, but kept a valid function.
        description.depthFunction = uint8_t(CompareFunction::Less);
        description.stencilReadMask = 0xFF;
        description.stencilWriteMask = 0xFF;
        // Keep for each outcome, together with Always as the comparison, neither rejects a pixel
        // nor changes a stencil value, on front and back faces alike.
        description.frontStencilFail = description.frontDepthFail = description.frontPass = uint8_t(StencilOp::Keep);
        description.frontFunction = uint8_t(CompareFunction::Always);
        description.backStencilFail = description.backDepthFail = description.backPass = uint8_t(StencilOp::Keep);
        description.backFunction = uint8_t(CompareFunction::Always);
        return description;
    }

    void BuildSceneMaterial(SceneMaterial& material, vyr::g3d::IGraphics3D* device, uint16_t order,
                            vyr::g3d::IShader* shader, uint8_t blendMode,
                            const vyr::g3d::SamplerDescription& samplerDescription, uint64_t inputCount,
                            const vyr::g3d::VertexInput* inputs)
    {
        if (device == nullptr || shader == nullptr)
            core::ThrowInvalidArgument();

        const vyr::g3d::PipelineDescription description = ScenePipelineDescription(blendMode);
        core::RCPtr<vyr::g3d::IPipelineState> pipeline(
            device->CreatePipelineState(&description, shader, inputCount, inputs));
        core::Ptr<vyr::g3d::ISampler> sampler(device->CreateSampler(&samplerDescription));

        // Index 0 doubles as the fallback: a program without "c_Scene" has its first buffer
        // searched for the matrix instead.
        uint64_t sceneBuffer = 0;
        const uint64_t bufferCount = shader->ConstantBufferCount();
        for (uint64_t b = 0; b < bufferCount; ++b)
        {
            if (shader->ConstantBufferName(b).Equals("c_Scene"_sv))
            {
                sceneBuffer = b;
                break;
            }
        }

        // The renderer writes its projection into this variable every scene;
        // without it the matrix would land on whatever the buffer holds first.
        constexpr core::StringView ViewProjection = "g_ViewProj"_sv;
        bool found = false;
        uint64_t viewProjection = 0;
        // With no constant buffers the test is 0 < 0, so a buffer that does not exist is never
        // asked for its variables and the search ends in the error below.
        const uint64_t variableCount = sceneBuffer < bufferCount ? shader->VariableCount(sceneBuffer) : 0;
        for (uint64_t v = 0; v < variableCount; ++v)
        {
            if (shader->VariableName(sceneBuffer, v).Equals(ViewProjection))
            {
                viewProjection = v;
                found = true;
                break;
            }
        }
        if (!found)
        {
            const core::String text = core::FormatToString("cbuf {0} has no variable {1}", sceneBuffer, ViewProjection);
            CORE_LOG_ERROR(text);
            throw core::InvalidArgument(text.View());
        }

        core::Ptr<vyr::g3d::IConstantBuffer> constants(device->CreateConstantBuffer(shader, sceneBuffer));

        // The bare pointer does not keep the program alive, so whoever builds the material must
        // keep the shader for as long as the material uses it.
        material.shader = shader;
        material.blendMode = blendMode;
        material.order = order;
        material.samplerDescription = samplerDescription;
        material.pipeline = static_cast<core::RCPtr<vyr::g3d::IPipelineState>&&>(pipeline);
        material.sampler = static_cast<core::Ptr<vyr::g3d::ISampler>&&>(sampler);
        material.constants = static_cast<core::Ptr<vyr::g3d::IConstantBuffer>&&>(constants);
        material.sceneBufferIndex = sceneBuffer;
        material.viewProjectionIndex = viewProjection;
    }
}
