/*
 * Implements the lifetime rules, argument checks and index scans of the WebGL objects. A check
 * first compares the owner word, then the deleted mark, and only then grants the allowances for
 * current programs and attached shaders. Those allowances rest on the attach counts that programs
 * keep in step with their shader slots. Buffers scan their CPU data for the largest index and for
 * restart runs, and remember scan results until their version changes.
 */
#include "browser/webgl/Objects.h"

#include "browser/webgl/GLEnums.h"

namespace browser::webgl
{
    void Object::CollectReferences(core::Array<Object*>&) const {}

    void Object::Release(Object* object) noexcept
    {
        if (object != nullptr)
            core::detail::DefaultRefCounter<Object>::Release(object);
    }

    // The owner is tested before the deleted mark, so an object that is both foreign and deleted
    // reports OtherContext.
    ObjectCheck CheckBindable(const Object* object, uint64_t owner) noexcept
    {
        if (object == nullptr)
            return ObjectCheck::Valid;
        if (object->owner != owner)
            return ObjectCheck::OtherContext;
        return object->deleted ? ObjectCheck::Deleted : ObjectCheck::Valid;
    }

    ObjectCheck CheckObject(const Object* object, uint64_t owner, const Program* currentProgram) noexcept
    {
        const ObjectCheck check = CheckBindable(object, owner);
        if (check != ObjectCheck::Deleted)
            return check;
        // Null has already returned as Valid, so the object can be dereferenced from here on.
        if (object->Kind() == uint8_t(ObjectKind::Program) && object == currentProgram)
            return ObjectCheck::Valid;
        if (object->Kind() == uint8_t(ObjectKind::Shader) && static_cast<const Shader*>(object)->attachCount > 0)
            return ObjectCheck::Valid;
        return ObjectCheck::Deleted;
    }

    uint32_t ObjectCheckError(ObjectCheck check) noexcept
    {
        switch (check)
        {
        case ObjectCheck::OtherContext:
            return gl::INVALID_OPERATION;
        case ObjectCheck::Deleted:
            return gl::INVALID_VALUE;
        default:
            return gl::NO_ERROR;
        }
    }

    void Framebuffer::CollectReferences(core::Array<Object*>& references) const
    {
        for (const FramebufferAttachment& attachment : attachments)
        {
            references.PushBack(attachment.texture.Get());
            references.PushBack(attachment.renderbuffer.Get());
        }
    }

    // The attach counts are separate from the references: dropping only the slots would leave the
    // counts raised, and a deleted shader would go on passing CheckObject.
    Program::~Program() { DetachAll(); }

    void Program::CollectReferences(core::Array<Object*>& references) const
    {
        references.PushBack(vertexShader.Get());
        references.PushBack(fragmentShader.Get());
    }

    void Program::Attach(Shader* shader, bool vertex)
    {
        core::RCPtr<Shader>& slot = vertex ? vertexShader : fragmentShader;
        // Attaching the shader already in the slot must change nothing; detaching it first could
        // drop its last reference while it is still needed.
        if (slot.Get() == shader)
            return;
        Detach(vertex);
        if (shader != nullptr)
        {
            ++shader->attachCount;
            slot.Reset(shader);
        }
    }

    void Program::Detach(bool vertex) noexcept
    {
        core::RCPtr<Shader>& slot = vertex ? vertexShader : fragmentShader;
        if (slot)
        {
            // The count is lowered while the slot still keeps the shader alive, as the reset may
            // destroy it.
            --slot->attachCount;
            slot.Reset();
        }
    }

    void Program::DetachAll() noexcept
    {
        Detach(true);
        Detach(false);
    }

    VertexArray::VertexArray(uint64_t owner, bool contextLost) : Object(owner, contextLost)
    {
        // One default record per attribute index exists from the start, so the array's positions
        // are the attribute indices.
        attributes.Resize(AttributeCount);
    }

    void VertexArray::CollectReferences(core::Array<Object*>& references) const
    {
        references.PushBack(elementArrayBuffer.Get());
        for (const VertexAttrib& attribute : attributes)
            references.PushBack(attribute.buffer.Get());
    }

    void TransformFeedback::CollectReferences(core::Array<Object*>& references) const
    {
        for (const core::RCPtr<Buffer>& buffer : buffers)
            references.PushBack(buffer.Get());
    }
}

namespace browser::webgl
{
    Shader::~Shader() = default;

    // Packs the three parts by shifting. Four normalized UNSIGNED_BYTE components give 3 | 0x40 |
    // 0x80 = 0xC3; the default record, four floats, gives 0x41.
    uint32_t VertexAttrib::FormatCode() const noexcept
    {
        uint32_t code;
        switch (type)
        {
        case gl::BYTE:
            code = 2;
            break;
        case gl::UNSIGNED_BYTE:
            code = 3;
            break;
        case gl::SHORT:
            code = 4;
            break;
        case gl::UNSIGNED_SHORT:
            code = 5;
            break;
        case gl::INT:
            code = 6;
            break;
        case gl::UNSIGNED_INT:
            code = 7;
            break;
        case gl::HALF_FLOAT:
        case gl::HALF_FLOAT_OES:
            code = 8;
            break;
        case 0x8D9F: // INT_2_10_10_10_REV
            code = 9;
            break;
        case gl::UNSIGNED_INT_2_10_10_10_REV:
            code = 10;
            break;
        // FLOAT lands here, as does a type without a case of its own.
        default:
            code = 1;
            break;
        }
        // An integer attribute never gets the top bit, even with normalized set.
        return code | (size & 7) << 4 | (normalized && !integer ? 0x80u : 0u);
    }

    namespace
    {
        uint32_t ObjectsIndexSize(uint32_t type) noexcept
        {
            return type == gl::UNSIGNED_INT ? 4 : (type == gl::UNSIGNED_SHORT ? 2 : 1);
        }

        // Joins single bytes, lowest first, so the data needs no alignment and the host's byte
        // order does not matter.
        uint32_t ObjectsReadIndex(const uint8_t* data, uint32_t size) noexcept
        {
            if (size == 1)
                return data[0];
            if (size == 2)
                return uint32_t(data[0]) | uint32_t(data[1]) << 8;
            return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        }

        uint32_t ObjectsRestartValue(uint32_t size) noexcept
        {
            return size == 1 ? 0xFFu : (size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
        }
    }

    // With restart set, the bytes 3, 255, 7 give 7 and sawRestart true; without it they give 255.
    // A result of 0 can also mean that no index counted, because count is 0 or each one was the
    // restart value.
    uint32_t Buffer::ScanIndices(uint32_t type, uint64_t offset, uint64_t count, bool restart, bool& sawRestart)
    {
        // Results describe one version of the data, so a change not followed by a new version
        // would let stale ranges be returned. The differing initial versions make the first scan
        // start here too.
        if (indexRangeVersion != version)
        {
            indexRangeCache.Clear();
            indexRangeVersion = version;
        }
        for (const IndexRange& range : indexRangeCache)
        {
            // The restart flag is part of the key because the same bytes can give another largest
            // index without it.
            if (range.type == type && range.offset == offset && range.count == count && range.restart == restart)
            {
                sawRestart = range.sawRestart;
                return range.largest;
            }
        }
        const uint32_t size = ObjectsIndexSize(type);
        const uint32_t restartValue = ObjectsRestartValue(size);
        uint32_t largest = 0;
        sawRestart = false;
        const uint8_t* p = data.Data() + offset;
        for (uint64_t i = 0; i < count; ++i, p += size)
        {
            const uint32_t index = ObjectsReadIndex(p, size);
            if (restart && index == restartValue)
            {
                sawRestart = true;
                continue;
            }
            if (index > largest)
                largest = index;
        }
        // Bounded: emptied before an append once it holds more than 64.
        if (indexRangeCache.Count() > 64)
            indexRangeCache.Clear();
        indexRangeCache.PushBack(IndexRange{type, offset, count, restart, largest, sawRestart});
        return largest;
    }

    // Positions count indices from offset, not bytes, and pairs are appended to what runs already
    // holds. The bytes 0, 1, 2, 255, 3, 4 give {0, 3} and {4, 2}.
    void Buffer::SplitAtRestart(uint32_t type, uint64_t offset, uint64_t count, core::Array<uint64_t>& runs) const
    {
        const uint32_t size = ObjectsIndexSize(type);
        const uint32_t restartValue = ObjectsRestartValue(size);
        const uint8_t* p = data.Data() + offset;
        uint64_t start = 0;
        // The extra step at i == count closes the last run; that test comes first so that nothing
        // is read past the range.
        for (uint64_t i = 0; i <= count; ++i)
        {
            if (i == count || ObjectsReadIndex(p + i * size, size) == restartValue)
            {
                // Leading, trailing or adjacent restart values produce no empty runs.
                if (i > start)
                {
                    runs.PushBack(start);
                    runs.PushBack(i - start);
                }
                start = i + 1;
            }
        }
    }
}
