#pragma once

// Vertex, index and constant buffers of the Direct3D 11 back end. A constant
// buffer is either raw (filled by mapping) or laid out after a constant
// buffer of a linked program, with a CPU-side copy written variable by
// variable through the typed setters and uploaded whole by a command list's
// UpdateConstantBuffer.

#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/g3d/Graphics3D.h"

#include <cstdint>

struct ID3D11Buffer;

namespace vyr::g3d::d3d11
{
    class Graphics3D;
    class Shader;

    class VertexBuffer final : public IVertexBuffer
    {
    public:
        VertexBuffer(Graphics3D* device, uint64_t byteSize, BufferFlags flags, const void* initialData);
        ~VertexBuffer() override;

        VertexBuffer(const VertexBuffer&) = delete;
        VertexBuffer& operator=(const VertexBuffer&) = delete;

        uint64_t GetSize() const override { return m_size; }
        ID3D11Buffer* Buffer() const noexcept { return m_buffer.Get(); }

    private:
        Graphics3D* m_device;
        core::ComPtr<ID3D11Buffer> m_buffer;
        uint64_t m_size;
    };

    class IndexBuffer final : public IIndexBuffer
    {
    public:
        // bytesPerIndex is 2 or 4.
        IndexBuffer(Graphics3D* device, uint64_t indexCount, uint8_t bytesPerIndex, BufferFlags flags,
                    const void* initialData);
        ~IndexBuffer() override;

        IndexBuffer(const IndexBuffer&) = delete;
        IndexBuffer& operator=(const IndexBuffer&) = delete;

        uint64_t GetCount() const override { return m_count; }
        uint8_t GetIndexFormat() const override { return m_bytesPerIndex; }
        uint8_t GetIndexSize() const override { return m_bytesPerIndex; }
        ID3D11Buffer* Buffer() const noexcept { return m_buffer.Get(); }

    private:
        Graphics3D* m_device;
        core::ComPtr<ID3D11Buffer> m_buffer;
        uint64_t m_count;
        uint8_t m_bytesPerIndex;
    };

    class ConstantBuffer final : public IConstantBuffer
    {
    public:
        // A raw buffer of byteSize bytes (at most 4294967295).
        ConstantBuffer(Graphics3D* device, uint64_t byteSize, BufferFlags flags, const void* initialData);
        // Laid out like the program's constant buffer number index.
        ConstantBuffer(Graphics3D* device, Shader* program, uint64_t index);
        ~ConstantBuffer() override;

        ConstantBuffer(const ConstantBuffer&) = delete;
        ConstantBuffer& operator=(const ConstantBuffer&) = delete;

        uint64_t GetSize() const override { return m_size; }
        void SetFloat(uint64_t var, float value) override;
        void SetVector2(uint64_t var, core::Vector2<float> value) override;
        void SetVector3(uint64_t var, const float value[3]) override;
        void SetVector4Element(uint64_t var, uint64_t element, const float value[4]) override;
        void SetVector4(uint64_t var, const float value[4]) override;
        void SetMatrix2(uint64_t var, float matrix[4]) override;
        void SetMatrix3(uint64_t var, float matrix[9]) override;
        void SetMatrix4Element(uint64_t var, uint64_t element, float matrix[16]) override;
        void SetMatrix4(uint64_t var, float matrix[16]) override;
        void SetMatrix4Copy(uint64_t var, const float matrix[16]) override;
        void SetInt(uint64_t var, int32_t value) override;

        ID3D11Buffer* Buffer() const noexcept { return m_buffer.Get(); }
        // Null for a raw buffer.
        Shader* Program() const noexcept { return m_program; }
        // The program's constant buffer index; 0xFFFFFFFF for a raw buffer.
        uint64_t ProgramIndex() const noexcept { return m_index; }
        const core::Array<uint8_t>& CpuCopy() const noexcept { return m_copy; }

    private:
        // Copies length bytes to the variable's offset plus extra, refusing
        // writes past the end of the copy.
        void Write(uint64_t var, uint64_t extra, const void* data, uint64_t length);
        void WriteMatrixRows(uint64_t var, uint64_t extra, const float* matrix, unsigned rows, unsigned columns);

        Shader* m_program = nullptr;
        uint64_t m_size;
        uint64_t m_index = 0xFFFFFFFFu;
        core::ComPtr<ID3D11Buffer> m_buffer;
        core::Array<uint8_t> m_copy;
    };
}
