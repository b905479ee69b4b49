#pragma once

// The device objects behind one material of the user-interface scene
// renderer: a shader program combined with one blending rule, its pipeline
// state, its sampler and a constant buffer for the program's scene
// constants ("c_Scene", with the view-projection matrix "g_ViewProj").
//
// Blend modes: 0 straight alpha (colour source alpha / one minus source
// alpha, alpha one / one minus source alpha), 1 premultiplied alpha (one /
// one minus source alpha for both), 2 additive (colour source alpha / one,
// alpha zero / one), 3 and above no blending. Every pipeline draws without
// culling, depth or stencil and writes all four channels.

#include "core/Pointer.h"
#include "vyr/g3d/Graphics3D.h"

#include <cstdint>

namespace vyr::engine
{
    struct SceneMaterial
    {
        SceneMaterial() = default;
        SceneMaterial(const SceneMaterial&) = delete;
        SceneMaterial& operator=(const SceneMaterial&) = delete;
        SceneMaterial(SceneMaterial&&) noexcept = default;
        SceneMaterial& operator=(SceneMaterial&&) noexcept = default;
        // Deletes the constant buffer, the sampler and the pipeline state, in
        // that order (members go in reverse).
        ~SceneMaterial() = default;

        // Not owned.
        vyr::g3d::IShader* shader = nullptr;
        uint8_t blendMode = 0;
        // Given by the renderer: the material's place in its sort key.
        uint16_t order = 0;
        vyr::g3d::SamplerDescription samplerDescription;
        core::RCPtr<vyr::g3d::IPipelineState> pipeline;
        core::Ptr<vyr::g3d::ISampler> sampler;
        // Laid out like the program's scene buffer.
        core::Ptr<vyr::g3d::IConstantBuffer> constants;
        // The program's constant buffer named "c_Scene" (0 when it has none)
        // and the index of "g_ViewProj" in it.
        uint64_t sceneBufferIndex = 0;
        uint64_t viewProjectionIndex = 0;
    };

    // The packed pipeline description of a blend mode.
    vyr::g3d::PipelineDescription ScenePipelineDescription(uint8_t blendMode) noexcept;

    // Creates the material's pipeline state (for the given vertex layout),
    // its sampler and its scene constants, and fills the material. A scene
    // buffer without "g_ViewProj" logs "cbuf {0} has no variable {1}" and
    // raises core::InvalidArgument; that and the device's failures leave the
    // material as it was, with nothing created kept.
    void BuildSceneMaterial(SceneMaterial& material, vyr::g3d::IGraphics3D* device, uint16_t order,
                            vyr::g3d::IShader* shader, uint8_t blendMode,
                            const vyr::g3d::SamplerDescription& samplerDescription, uint64_t inputCount,
                            const vyr::g3d::VertexInput* inputs);
}
