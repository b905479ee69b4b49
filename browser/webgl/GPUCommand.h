#pragma once

// browser::webgl::GPUCommand: one recorded GPU operation of a WebGL context
// (a draw, a colour clear, a depth-stencil clear or an upload of bytes into a
// 32-bit buffer texture). Operations append records to their context's list
// (core::Array<GPUCommand>); Device::Submit replays the list in order on one
// command list and empties it. Every record carries every field; the kind
// says which the replay reads. The record holds one reference to every
// non-null texture and the program, and owns its byte arrays; pipeline
// states and samplers are borrowed from the device's caches, which keep them
// for the device's life.
//
// The read-back helpers copy rows of a mapped texture (data, rowPitch) into
// tightly packed caller memory, for the callbacks that the context's read
// paths hand to Device::Read.

#include "browser/webgl/GPUObjects.h"
#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>

namespace browser::webgl
{
    struct GPUCommand
    {
        enum class Kind : uint8_t
        {
            Draw = 0,
            ClearColour = 1,
            ClearDepthStencil = 2,
            Upload = 3,
        };

        Kind kind = Kind::Draw;
        core::RCPtr<GPUTexture> targets[8];
        uint32_t targetCount = 0;
        core::RCPtr<GPUTexture> depthStencil;
        float viewport[4] = {0, 0, 0, 0};
        float depthRange[2] = {0.0f, 1.0f};
        int32_t scissor[4] = {0, 0, 0, 0};
        core::RCPtr<GPUProgram> program;
        vyr::g3d::IPipelineState* pipelineState = nullptr;
        uint8_t primitive = 0; // 1 line list, 2 triangle list
        uint32_t vertexCount = 0;
        core::RCPtr<GPUTexture> vertexTextures[33];
        vyr::g3d::ISampler* vertexSamplers[16] = {};
        core::RCPtr<GPUTexture> pixelTextures[16];
        vyr::g3d::ISampler* pixelSamplers[16] = {};
        // Per stage (0 vertex, 1 pixel) and constant-buffer slot; an empty
        // array leaves the slot unset.
        core::Array<uint8_t> constants[2][14];
        bool scissored = false;
        uint32_t clearTarget = 0;
        float clearColour[4] = {0, 0, 0, 0};
        bool clearDepth = false;
        bool clearStencil = false;
        float depthValue = 1.0f;
        uint8_t stencilValue = 0;
        core::RCPtr<GPUTexture> uploadTexture; // 4 bytes per texel
        core::Array<uint8_t> uploadData;

        GPUCommand() = default;
        GPUCommand(const GPUCommand& other) = default;
        GPUCommand(GPUCommand&& other) noexcept = default;
        GPUCommand& operator=(const GPUCommand& other) = default;
        GPUCommand& operator=(GPUCommand&& other) noexcept = default;
        ~GPUCommand();
    };

    // Copies `rows` rows of rowBytes bytes from data (rowPitch apart) to
    // destination (rowBytes apart).
    void CopyRows(const uint8_t* data, uint64_t rowPitch, uint64_t rowBytes, uint64_t rows,
                  uint8_t* destination) noexcept;
    // The same, then byte 3 of every 4-byte pixel set to 255 (a drawing
    // buffer without alpha).
    void CopyRowsOpaque(const uint8_t* data, uint64_t rowPitch, uint64_t rowBytes, uint64_t rows,
                        uint8_t* destination) noexcept;
}
