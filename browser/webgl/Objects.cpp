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

    Program::~Program() { DetachAll(); }

    void Program::CollectReferences(core::Array<Object*>& references) const
    {
        references.PushBack(vertexShader.Get());
        references.PushBack(fragmentShader.Get());
    }

    void Program::Attach(Shader* shader, bool vertex)
    {
        core::RCPtr<Shader>& slot = vertex ? vertexShader : fragmentShader;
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
