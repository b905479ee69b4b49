#pragma once

// The GPU-side records that the WebGL device makes and that command records
// and contexts share across threads: compiled shader stages, linked programs
// with their pipeline states, and textures. Their counts are atomic (the
// device's caches, recorded commands and contexts on several threads hold
// them); everything they own is destroyed with the last reference.
//
// PipelineKey is the 3D interface's 11-byte pipeline description, filled by
// the draw, clear and blit paths; SamplerKey the sampler description of the
// draw path. Both hash with HashPipelineKey and HashSamplerKey; only key
// equality matters for behaviour.

#include "browser/webgl/Formats.h"
#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/Shader.h"

#include <cstdint>

namespace browser::webgl
{
    class Device;

    using PipelineKey = vyr::g3d::PipelineDescription;

    // Seven byte fields and four floats.
    struct SamplerKey
    {
        uint8_t minFilter = 0; // vyr::g3d::FilterMode codes
        uint8_t magFilter = 0;
        uint8_t mipFilter = 0;
        uint8_t wrapS = 0; // vyr::g3d::AddressMode codes
        uint8_t wrapT = 0;
        uint8_t wrapR = 0;
        uint8_t comparison = 0; // 0 none, else 1 + a vyr::g3d::CompareFunction code
        float minLod = -1000.0f;
        float maxLod = 1000.0f;
        float lodBias = 0.0f;
        float maxAnisotropy = 1.0f;

        // The bytes exactly, the floats by value.
        friend bool operator==(const SamplerKey&, const SamplerKey&) noexcept = default;
    };

    // 64-bit FNV-1a over the mixed fields (Thomas Wang's 64-bit hash per
    // field; flag bits as two constants); fields that the key says do not
    // matter enter as the mixed value of 0.
    uint64_t HashPipelineKey(const PipelineKey& key) noexcept;
    uint64_t HashSamplerKey(const SamplerKey& key) noexcept;

    // One compiled stage: exactly one of the two is set.
    struct GPUShader : core::detail::AtomicCountedRecord
    {
        core::Ptr<vyr::g3d::IVertexShader> vertex;
        core::Ptr<vyr::g3d::IPixelShader> pixel;
    };

    struct GPUPipelineEntry
    {
        uint64_t hash = 0;
        PipelineKey key;
        core::RCPtr<vyr::g3d::IPipelineState> state;
    };

    // A linked vertex and pixel stage and the pipeline states made for it.
    struct GPUProgram : core::detail::AtomicCountedRecord
    {
        core::RCPtr<GPUShader> vertex;
        core::RCPtr<GPUShader> pixel;
        core::Ptr<vyr::g3d::IShader> shader;
        // Searched and extended under the device's cacheLock: contexts on
        // several threads share cached programs.
        core::Array<GPUPipelineEntry> pipelineStates;
        Device* device = nullptr;

        ~GPUProgram();

        // The pipeline state for the key, made on first use and kept by the
        // program (the pointer is borrowed); null when it cannot be made (the
        // failure is logged as "WebGL: pipeline state not made: {0}").
        vyr::g3d::IPipelineState* GetPipelineState(const PipelineKey& key);
    };

    // A GPU texture backing a WebGL texture, renderbuffer, drawing buffer or
    // buffer mirror.
    struct GPUTexture : core::detail::AtomicCountedRecord
    {
        core::Ptr<vyr::g3d::ITexture> texture;
        Storage storage = Storage::RGBA8;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 1; // or the layer count
        bool renderTarget = false;
        bool dynamic = false;
        uint32_t value0 = 1; // carried unchanged from the description
        uint32_t value1 = 0;
        // Stored stencil values are the GL values XOR this key (0: plain).
        uint8_t stencilKey = 0;
    };

    // What Device::CreateTexture is given.
    struct GPUTextureDesc
    {
        Storage storage = Storage::RGBA8;
        bool srgb = false;
        uint32_t width = 1;
        uint32_t height = 1;
        uint32_t depth = 1; // or the layer count
        bool cube = false;
        bool layered = false; // array or 3D texture
        uint32_t levels = 1;
        bool renderTarget = false;
        bool dynamic = false; // the CPU rewrites it (buffer textures)
        // Initial data, one pointer and row pitch per level (for cubes face
        // by face, each face's levels together: face x levels + level); for
        // layered textures a level's pointer holds its layers one after
        // another, each pitch times the level's rows (block rows for
        // compressed storage). Null: no initial contents.
        const void* const* data = nullptr;
        const uint64_t* pitches = nullptr;
        uint32_t value0 = 1;
        uint32_t value1 = 0;
    };
}
