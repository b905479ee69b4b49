/*
 * Creates Direct3D 11 vertex, index and constant buffers and fills the CPU-side copy of constant
 * buffers laid out after a program. Buffer flags become a Direct3D usage and CPU access, and
 * caller-given sizes are checked to fit 32 bits before a buffer is made. The typed setters look up
 * the variable in the program's layout and end in one bounds-checked write to the copy; they do
 * not touch the Direct3D buffer. The matrix setters transpose first where the variable's packing
 * asks for it.
 */
#include "vyr/g3d/d3d11/Buffers.h"

#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/g3d/d3d11/Shader.h"

#include <cstring>

namespace vyr::g3d::d3d11
{
    namespace
    {
        bool Has(BufferFlags flags, BufferFlags bit) noexcept
        {
            return HasAny(flags, bit);
        }

        // Staging buffers are copy sources and targets only: Direct3D refuses
        // any binding for them.
        UINT BindingFor(D3D11_USAGE usage, UINT binding) noexcept
        {
            return usage == D3D11_USAGE_STAGING ? 0 : binding;
        }

        // Usage and CPU access of index and raw constant buffers.
        void IndexOrConstantUsage(BufferFlags flags, D3D11_BUFFER_DESC& description)
        {
            // Both flags need a staging buffer, because a dynamic one can be written by the CPU
            // but not read. Write alone gives a dynamic buffer, whatever Mutable says; read alone,
            // without Mutable, is refused.
            const bool write = Has(flags, BufferFlags::CPUWrite);
            const bool read = Has(flags, BufferFlags::CPURead);
            if (write && read)
            {
                description.Usage = D3D11_USAGE_STAGING;
                description.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
            }
            else if (write)
            {
                description.Usage = D3D11_USAGE_DYNAMIC;
                description.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
            }
            else if (Has(flags, BufferFlags::Mutable))
            {
                description.Usage = D3D11_USAGE_DEFAULT;
                description.CPUAccessFlags = read ? D3D11_CPU_ACCESS_READ : 0;
            }
            else if (read)
                core::ThrowInvalidArgument();
            else
            {
                // Direct3D refuses an immutable buffer without initial data, so a caller that
                // passes none of the three flags must supply the contents here.
                description.Usage = D3D11_USAGE_IMMUTABLE;
                description.CPUAccessFlags = 0;
            }
        }

        ID3D11Buffer* CreateBuffer(Graphics3D* device, const D3D11_BUFFER_DESC& description, const void* initialData)
        {
            D3D11_SUBRESOURCE_DATA data = {initialData, 0, 0};
            ID3D11Buffer* buffer = nullptr;
            // Without initial data the whole description pointer has to be null: Direct3D does not
            // accept a description whose data pointer is null. The reference that comes back
            // belongs to the caller, which attaches it without counting it again.
            CheckResult(device->Device()->CreateBuffer(&description, initialData != nullptr ? &data : nullptr,
                                                       &buffer));
            return buffer;
        }
    }

    VertexBuffer::VertexBuffer(Graphics3D* device, uint64_t byteSize, BufferFlags flags, const void* initialData)
        : m_device(device), m_size(byteSize)
    {
        // The width field has 32 bits: 4294967296 would become 0 in the cast below.
        if (byteSize > 0xFFFFFFFFu)
            throw GraphicsException("Too large vertex buffer");
        D3D11_BUFFER_DESC description = {};
        description.ByteWidth = UINT(byteSize);
        // Reading is tested first and leads to staging even without CPUWrite, unlike for index and
        // constant buffers, where reading alone is refused.
        if (Has(flags, BufferFlags::CPURead))
        {
            description.Usage = D3D11_USAGE_STAGING;
            description.CPUAccessFlags =
                D3D11_CPU_ACCESS_READ | (Has(flags, BufferFlags::CPUWrite) ? D3D11_CPU_ACCESS_WRITE : 0);
        }
        else if (Has(flags, BufferFlags::CPUWrite))
        {
            description.Usage = D3D11_USAGE_DYNAMIC;
            description.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        }
        else if (Has(flags, BufferFlags::Mutable))
            description.Usage = D3D11_USAGE_DEFAULT;
        else
            description.Usage = D3D11_USAGE_IMMUTABLE;
        // The usage must be settled before this line, since the binding depends on it.
        description.BindFlags = BindingFor(description.Usage, D3D11_BIND_VERTEX_BUFFER);
        m_buffer.Attach(CreateBuffer(device, description, initialData));
    }

    VertexBuffer::~VertexBuffer() = default;

    IndexBuffer::IndexBuffer(Graphics3D* device, uint64_t indexCount, uint8_t bytesPerIndex, BufferFlags flags,
                             const void* initialData)
        : m_device(device), m_count(indexCount), m_bytesPerIndex(bytesPerIndex)
    {
        D3D11_BUFFER_DESC description = {};
        IndexOrConstantUsage(flags, description);
        // The product in 64 bits: a count that overflows 32 bits must not
        // make a small buffer that the data then overruns.
        if (bytesPerIndex != 0 && indexCount > 0xFFFFFFFFu / bytesPerIndex)
            throw GraphicsException("Too large index buffer");
        // The check above makes the cast exact: with 4-byte indices at most 1073741823 are
        // allowed, which is 4294967292 bytes.
        description.ByteWidth = UINT(indexCount * bytesPerIndex);
        description.StructureByteStride = bytesPerIndex;
        description.BindFlags = BindingFor(description.Usage, D3D11_BIND_INDEX_BUFFER);
        m_buffer.Attach(CreateBuffer(device, description, initialData));
    }

    IndexBuffer::~IndexBuffer() = default;

    ConstantBuffer::ConstantBuffer(Graphics3D* device, uint64_t byteSize, BufferFlags flags, const void* initialData)
        : m_size(byteSize)
    {
        if (byteSize > 0xFFFFFFFFu)
            throw GraphicsException("Too large constant buffer");
        D3D11_BUFFER_DESC description = {};
        IndexOrConstantUsage(flags, description);
        description.ByteWidth = UINT(byteSize);
        description.BindFlags = BindingFor(description.Usage, D3D11_BIND_CONSTANT_BUFFER);
        m_buffer.Attach(CreateBuffer(device, description, initialData));
    }

    // The program is kept as a plain pointer and consulted by every typed setter, so it must
    // outlive this buffer. The buffer is dynamic because its contents are replaced from the copy
    // again and again.
    ConstantBuffer::ConstantBuffer(Graphics3D* device, Shader* program, uint64_t index)
        : m_program(program), m_size(0), m_index(index)
    {
        // This is the one check of the index; the setters later use m_index without testing it
        // again. It has to come before the size is read from the program.
        if (program == nullptr || index >= program->ConstantBuffers().Count())
            throw core::OutOfBounds();
        m_size = program->ConstantBuffers()[index].size;
        D3D11_BUFFER_DESC description = {};
        description.ByteWidth = UINT(m_size);
        description.Usage = D3D11_USAGE_DYNAMIC;
        description.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        description.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        m_buffer.Attach(CreateBuffer(device, description, nullptr));
        // Zeroed, so that variables never set upload as 0 rather than as
        // whatever the heap held.
        m_copy.Resize(m_size);
        // An empty array may have a null data pointer, which memset must not be given even for
        // zero bytes.
        if (m_size != 0)
            std::memset(m_copy.Data(), 0, m_size);
    }

    ConstantBuffer::~ConstantBuffer() = default;

    namespace
    {
        // Finds the layout of one variable for the typed setters. A raw buffer has no program and
        // is refused, and an unknown variable number raises OutOfBounds. The result refers to the
        // program's own table, so it lives as long as the program does.
        const LinkedVariable& VariableOf(const Shader* program, uint64_t index, uint64_t var)
        {
            if (program == nullptr)
                throw core::InvalidArgument("Typed setters need a constant buffer laid out after a program.");
            const core::Array<LinkedVariable>& variables = program->ConstantBuffers()[index].variables;
            if (var >= variables.Count())
                throw core::OutOfBounds();
            return variables[var];
        }

        void Transpose(float* matrix, unsigned n) noexcept
        {
            for (unsigned row = 0; row < n; ++row)
            {
                // Starts right of the diagonal so that each pair is swapped once; starting at
                // column 0 would swap every pair back. For n = 3 the pairs are (0,1), (0,2) and
                // (1,2).
                for (unsigned column = row + 1; column < n; ++column)
                {
                    const float value = matrix[row * n + column];
                    matrix[row * n + column] = matrix[column * n + row];
                    matrix[column * n + row] = value;
                }
            }
        }
    }

    void ConstantBuffer::Write(uint64_t var, uint64_t extra, const void* data, uint64_t length)
    {
        const LinkedVariable& variable = VariableOf(m_program, m_index, var);
        // This sum can wrap for a huge extra, which is why extra is also tested alone below. The
        // length is compared with the room left, not added: in a copy of 64 bytes, offset 56
        // leaves 8, enough for two floats but not for three.
        const uint64_t offset = uint64_t(variable.offset) + extra;
        // Offsets come from reflection, elements from the caller: a write past
        // the copy would corrupt the heap.
        if (extra > m_copy.Count() || offset > m_copy.Count() || length > m_copy.Count() - offset)
            throw core::OutOfBounds();
        std::memcpy(m_copy.Data() + offset, data, length);
    }

    // Copies row by row because the source rows lie close together while the rows in the buffer
    // start rowPitch apart. With a pitch of 16, a 3 by 3 matrix puts 12 bytes at offsets 0, 16 and
    // 32 and leaves the 4 bytes after each row alone. Each row is checked on its own, so rows
    // before a refused one have already been written.
    void ConstantBuffer::WriteMatrixRows(uint64_t var, uint64_t extra, const float* matrix, unsigned rows,
                                         unsigned columns)
    {
        const uint64_t rowPitch = VariableOf(m_program, m_index, var).rowPitch;
        for (unsigned row = 0; row < rows; ++row)
            Write(var, extra + row * rowPitch, matrix + row * columns, columns * sizeof(float));
    }

    void ConstantBuffer::SetFloat(uint64_t var, float value)
    {
        Write(var, 0, &value, 4);
    }

    void ConstantBuffer::SetInt(uint64_t var, int32_t value)
    {
        Write(var, 0, &value, 4);
    }

    void ConstantBuffer::SetVector2(uint64_t var, core::Vector2<float> value)
    {
        const float values[2] = {value.x, value.y};
        Write(var, 0, values, 8);
    }

    void ConstantBuffer::SetVector3(uint64_t var, const float value[3])
    {
        // Exactly 12 bytes: shader packing rules may place another variable in the last 4 bytes of
        // the same register.
        Write(var, 0, value, 12);
    }

    void ConstantBuffer::SetVector4(uint64_t var, const float value[4])
    {
        Write(var, 0, value, 16);
    }

    void ConstantBuffer::SetVector4Element(uint64_t var, uint64_t element, const float value[4])
    {
        // Array elements lie 16 bytes apart. Element 2^60 times 16 would wrap to 0 and overwrite
        // element 0 unnoticed, so it is refused before the multiplication.
        if (element > (UINT64_MAX >> 4))
            throw core::OutOfBounds();
        Write(var, element * 16, value, 16);
    }

    void ConstantBuffer::SetMatrix2(uint64_t var, float matrix[4])
    {
        // For a 2 by 2 matrix, swapping the two elements off the diagonal is the whole transpose.
        // It happens in the caller's array, which stays changed after the call.
        if (VariableOf(m_program, m_index, var).packing == 5)
        {
            const float value = matrix[1];
            matrix[1] = matrix[2];
            matrix[2] = value;
        }
        WriteMatrixRows(var, 0, matrix, 2, 2);
    }

    void ConstantBuffer::SetMatrix3(uint64_t var, float matrix[9])
    {
        // The caller's matrix itself is transposed, so passing the same array twice sends a
        // different matrix the second time.
        if (VariableOf(m_program, m_index, var).packing == uint8_t(ConstantPacking::Float3x3Columns))
            Transpose(matrix, 3);
        WriteMatrixRows(var, 0, matrix, 3, 3);
    }

    void ConstantBuffer::SetMatrix4(uint64_t var, float matrix[16])
    {
        const uint8_t packing = VariableOf(m_program, m_index, var).packing;
        // After the transpose, the first three rows hold the first three columns of the input, and
        // the fourth column is dropped. Writing a fourth row would run into whatever follows the
        // variable.
        const bool threeRows = packing == uint8_t(ConstantPacking::Float4x3Columns);
        if (threeRows || packing == uint8_t(ConstantPacking::Float4x4Columns))
            Transpose(matrix, 4);
        WriteMatrixRows(var, 0, matrix, threeRows ? 3 : 4, 4);
    }

    void ConstantBuffer::SetMatrix4Element(uint64_t var, uint64_t element, float matrix[16])
    {
        const LinkedVariable& variable = VariableOf(m_program, m_index, var);
        // Array variables carry packing codes of their own, so the codes that SetMatrix4 tests for
        // do not match here.
        const bool threeRows = variable.packing == uint8_t(ConstantPacking::Float4x3ColumnsArray);
        if (threeRows || variable.packing == uint8_t(ConstantPacking::Float4x4ColumnsArray))
            Transpose(matrix, 4);
        // The bound keeps the product below from wrapping for element pitches up to 256; the exact
        // range check is left to Write.
        if (element > (UINT64_MAX >> 8))
            throw core::OutOfBounds();
        WriteMatrixRows(var, element * variable.elementPitch, matrix, threeRows ? 3 : 4, 4);
    }

    void ConstantBuffer::SetMatrix4Copy(uint64_t var, const float matrix[16])
    {
        // SetMatrix4 may transpose its argument in place, so it gets a local copy and the caller's
        // const matrix stays as it was.
        float copy[16];
        std::memcpy(copy, matrix, sizeof(copy));
        SetMatrix4(var, copy);
    }
}
