// Buffer data stores: bufferData, bufferSubData, getBufferParameter and the
// indexed bindings. The CPU copy is the reference; draws mirror it into a
// buffer texture when they need it, keyed by the buffer's version.

#include "browser/webgl/Context.h"

#include "browser/webgl/GLEnums.h"

#include <cstring>

namespace browser::webgl
{
    namespace
    {
        // Three of the values pass on both context versions. The other six pass only when webgl2
        // is set, so a WebGL 1 context reports INVALID_ENUM for them.
        bool BuffersValidUsage(uint32_t usage, bool webgl2) noexcept
        {
            if (usage == 0x88E0 || usage == 0x88E4 || usage == 0x88E8)
                return true;
            return webgl2 && (usage == 0x88E1 || usage == 0x88E2 || usage == 0x88E5 || usage == 0x88E6 ||
                              usage == 0x88E9 || usage == 0x88EA);
        }

        // Steps shared by the two data operations: the element range of
        // the source, false when it does not fit.
        bool BuffersSourceRange(const ArrayData& source, uint64_t srcOffset, uint64_t length, uint64_t& start,
                                uint64_t& bytes) noexcept
        {
            // srcOffset and length count elements, not bytes, and a component size of 0 is treated
            // as 1 so that the division below stays valid. For a 16-byte source with 4-byte
            // components, e is 4 and n is 4; srcOffset 1 with length 2 gives start 4 and bytes 8.
            const uint64_t e = ComponentSize(source.type) == 0 ? 1 : ComponentSize(source.type);
            const uint64_t n = source.byteLength / e;
            if (srcOffset > n)
                return false;
            // A length of 0 means everything from srcOffset to the end. The test after it compares
            // with n - srcOffset, which cannot wrap because srcOffset is at most n here, whereas
            // srcOffset + length could. On failure start and bytes keep the caller's values.
            const uint64_t count = length == 0 ? n - srcOffset : length;
            if (count > n - srcOffset)
                return false;
            start = srcOffset * e;
            bytes = count * e;
            return true;
        }
    }

    void Context::BufferData(uint32_t target, const ArrayData* source, uint32_t usage, uint64_t srcOffset,
                             uint64_t length)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        core::RCPtr<Buffer>* slot = GetBufferBinding(target);
        if (slot == nullptr || !BuffersValidUsage(usage, s.webgl2))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (source == nullptr)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // 2.
        Buffer* buffer = slot->Get();
        if (buffer == nullptr)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 3.
        uint64_t start = 0, bytes = 0;
        if (!BuffersSourceRange(*source, srcOffset, length, start, bytes))
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // 4.
        core::Array<uint8_t> data;
        // The new store is filled completely before it replaces the old one. Zero bytes is a valid
        // request: it skips the copy and leaves the buffer with an empty store.
        data.Resize(bytes);
        if (bytes != 0)
            std::memcpy(data.Data(), source->data + start, bytes);
        buffer->data = std::move(data);
        // The version must change whenever the contents do, since the texture mirror is keyed by
        // it; without the step a draw could go on using the old data.
        ++buffer->version;
        buffer->usage = usage;
    }

    void Context::BufferDataSize(uint32_t target, int64_t size, uint32_t usage)
    {
        State& s = *state;
        if (s.lost)
            return;
        core::RCPtr<Buffer>* slot = GetBufferBinding(target);
        if (slot == nullptr || !BuffersValidUsage(usage, s.webgl2))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (size < 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        Buffer* buffer = slot->Get();
        if (buffer == nullptr)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // The limit is checked once the target, sign and binding have passed, so those errors take
        // precedence. A size of 2147483647 is accepted and 2147483648 is refused, with the
        // existing store left as it was.
        if (size >= (int64_t(1) << 31))
        {
            s.SetError(gl::OUT_OF_MEMORY);
            return;
        }
        core::Array<uint8_t> data;
        data.Resize(uint64_t(size));
        // A store created by size alone reads as zeros, and the fill is explicit so that this does
        // not depend on what Resize leaves in new elements.
        if (size != 0)
            std::memset(data.Data(), 0, uint64_t(size));
        buffer->data = std::move(data);
        ++buffer->version;
        buffer->usage = usage;
    }

    void Context::BufferSubData(uint32_t target, int64_t dstByteOffset, const ArrayData& source, uint64_t srcOffset,
                                uint64_t length)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        core::RCPtr<Buffer>* slot = GetBufferBinding(target);
        if (slot == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (dstByteOffset < 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        Buffer* buffer = slot->Get();
        if (buffer == nullptr)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 2.
        uint64_t start = 0, bytes = 0;
        // The order of the tests matters: the subtraction cannot wrap because the offset is
        // already known to lie within the store. With a 16-byte store, offset 12 and 8 bytes, 8
        // exceeds the remaining 4 and the call fails. Offset 16 with no bytes passes. The store is
        // not resized here.
        if (!BuffersSourceRange(source, srcOffset, length, start, bytes) ||
            uint64_t(dstByteOffset) > buffer->data.Count() || bytes > buffer->data.Count() - uint64_t(dstByteOffset))
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // 3.
        if (bytes == 0)
            return;
        std::memcpy(buffer->data.Data() + dstByteOffset, source.data + start, bytes);
        // An empty update has returned before this point, so it leaves the version alone and does
        // not force a new mirror. It still had to pass the checks above.
        ++buffer->version;
    }

    Value Context::GetBufferParameter(uint32_t target, uint32_t pname)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        core::RCPtr<Buffer>* slot = GetBufferBinding(target);
        if (slot == nullptr || (pname != 0x8764 && pname != 0x8765))
        {
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
        if (!*slot)
        {
            s.SetError(gl::INVALID_OPERATION);
            return Value();
        }
        // The size is the byte count of the CPU copy, so it follows the latest successful data
        // call. Usage is what that call stored; BufferSubData leaves it unchanged.
        if (pname == 0x8764)
            return Value(int64_t((*slot)->data.Count()));
        return Value((*slot)->usage);
    }

    void Context::BindBufferRange(uint32_t target, uint32_t index, Buffer* buffer, int64_t offset, int64_t size,
                                  bool ranged)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (buffer != nullptr && CheckBindable(buffer, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 2.
        if (!s.webgl2 || (target != 0x8A11 && target != 0x8C8E))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 3.
        if (ranged && buffer != nullptr)
        {
            if (offset < 0 || size < 1)
            {
                s.SetError(gl::INVALID_VALUE);
                return;
            }
            if (buffer->bindClass == 1)
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        // Whatever the caller passed, an unranged binding records offset 0 and size 0. A ranged
        // binding of a real buffer has a size of at least 1, so a stored 0 tells the two apart.
        if (!ranged)
            offset = size = 0;
        if (target == 0x8A11)
        {
            // 4.
            if (index >= 24 || (ranged && offset % 256 != 0))
            {
                s.SetError(gl::INVALID_VALUE);
                return;
            }
            // Both the indexed slot and the general uniform binding take the buffer. The index was
            // checked against 24 first, and a ranged offset must be a multiple of 256: 512 passes,
            // 300 does not.
            s.uniformBufferBindings[index].buffer.Reset(buffer);
            s.uniformBufferBindings[index].offset = offset;
            s.uniformBufferBindings[index].size = size;
            s.uniformBuffer.Reset(buffer);
        }
        else
        {
            // 5.
            if (index >= TransformFeedback::BindingCount || (ranged && (offset % 4 != 0 || size % 4 != 0)))
            {
                s.SetError(gl::INVALID_VALUE);
                return;
            }
            TransformFeedback& feedback = *s.transformFeedback;
            // The indexed slots belong to the current transform feedback object, while the general
            // binding is in the context state. Both stay as they are while that object is active.
            if (feedback.active)
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
            // The count goes up once per slot, so a buffer in two slots counts twice. It must be
            // lowered before Reset replaces the slot's reference, after which the old buffer can
            // no longer be reached through it. Rebinding the same buffer to its slot nets to zero.
            if (feedback.buffers[index])
                --feedback.buffers[index]->transformFeedbackUses;
            if (buffer != nullptr)
                ++buffer->transformFeedbackUses;
            feedback.buffers[index].Reset(buffer);
            feedback.offsets[index] = offset;
            feedback.sizes[index] = size;
            s.transformFeedbackBuffer.Reset(buffer);
        }
        // 6.
        if (buffer != nullptr)
        {
            buffer->everBound = true;
            // The class is set here only while it is still 0; a class given earlier is kept.
            if (buffer->bindClass == 0)
                buffer->bindClass = 2;
        }
    }
}
