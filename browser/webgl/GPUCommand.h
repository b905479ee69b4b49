#pragma once

// browser::webgl::GPUCommand: one recorded GPU operation of a WebGL context
// (a draw, a colour clear, a depth-stencil clear or an upload of bytes into a
// 32-bit buffer texture). Operations append records to their context's list
// (core::Array<GPUCommand>); Device::Submit replays the list in order on one
// command list and empties it. Every record carries every field; the kind
// says which the replay reads. The record holds one reference to every
// non-null texture and the program, and shares its constant blocks (a draw
// whose constants equal the draw's before holds the same block, so a frame of
// like draws neither allocates nor copies them); pipeline states and samplers
// are borrowed from the device's caches, which keep them for the device's
// life.
//
// The read-back helpers copy rows of a mapped texture (data, rowPitch) into
// tightly packed caller memory, for the callbacks that the context's read
// paths hand to Device::Read.

#include "browser/webgl/GPUObjects.h"
#include "core/Array.h"
#include "core/Pointer.h"

#include <atomic>
#include <cstdint>

namespace browser::webgl
{
    // The bytes of one constant buffer: an immutable block shared by the records that
    // send the same bytes, copied on the first write through Data(). Throws
    // core::OutOfMemory when a block cannot be allocated.
    class ConstantBytes
    {
    public:
        ConstantBytes() noexcept = default;
        ConstantBytes(const ConstantBytes& other) noexcept;
        ConstantBytes(ConstantBytes&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
        ConstantBytes& operator=(const ConstantBytes& other) noexcept;
        ConstantBytes& operator=(ConstantBytes&& other) noexcept;
        ~ConstantBytes() { Release(); }

        uint64_t Count() const noexcept { return m_block != nullptr ? m_block->size : 0; }
        bool IsEmpty() const noexcept { return m_block == nullptr || m_block->size == 0; }
        // Read without unsharing.
        const uint8_t* Bytes() const noexcept { return m_block != nullptr ? m_block->Bytes() : nullptr; }
        const uint8_t* Data() const noexcept { return Bytes(); }
        // For writing: the block becomes this record's own first.
        uint8_t* Data();
        // n bytes: the first min(n, Count()) kept, the rest zero.
        void Resize(uint64_t n);
        // Exactly these bytes (a fresh block unless this one is unshared and of the same size).
        void Assign(const uint8_t* bytes, uint64_t count);
        // These bytes, shared with last when last already holds them; last then holds the result.
        void AssignShared(const uint8_t* bytes, uint64_t count, ConstantBytes& last);
        // True when both hold the same block (so the same bytes).
        bool SharesWith(const ConstantBytes& other) const noexcept { return m_block != nullptr && m_block == other.m_block; }
        bool Equals(const uint8_t* bytes, uint64_t count) const noexcept;

    private:
        struct Block
        {
            std::atomic<uint32_t> references;
            uint32_t size;
            uint8_t* Bytes() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
        };
        static Block* NewBlock(uint64_t size);
        void Release() noexcept;

        Block* m_block = nullptr;
    };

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
        // block leaves the slot unset.
        ConstantBytes constants[2][14];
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
