// GL objects: kinds, lifetime through counted references, the references
// that script wrappers follow, attach counts, and the object check with its
// allowances for deleted programs and shaders and its refusal of objects of
// another context.

#include "browser/webgl/GLEnums.h"
#include "browser/webgl/Objects.h"

#include <gtest/gtest.h>

namespace object_tests
{
using namespace browser::webgl;

namespace
{
    // The two ids only have to differ. CheckObject compares an object's owner with the id it is
    // given, so these tests need no Context at all.
    constexpr uint64_t ContextA = 0xA;
    constexpr uint64_t ContextB = 0xB;

    // After Make returns, the pointer holds the object's single reference, which is why the counts
    // below start from 1. Arguments are deduced and passed by value, so a literal keeps its own
    // type; Sync's last argument is therefore written as uint64_t(7).
    template <typename T, typename... A>
    core::RCPtr<T> Make(A... arguments)
    {
        return core::RCPtr<T>(new T(arguments...));
    }
}

TEST(WebGLObjects, KindsAndCreation)
{
    struct Case
    {
        core::RCPtr<Object> object;
        ObjectKind kind;
    };
    // The elements are built from temporaries, so each object has one reference left when the loop
    // reads RefCount(). A new kind of object needs a row here.
    const Case cases[] = {
        {Make<Buffer>(ContextA, false), ObjectKind::Buffer},
        {Make<Texture>(ContextA, false), ObjectKind::Texture},
        {Make<Renderbuffer>(ContextA, false), ObjectKind::Renderbuffer},
        {Make<Framebuffer>(ContextA, false), ObjectKind::Framebuffer},
        {Make<Shader>(ContextA, false), ObjectKind::Shader},
        {Make<Program>(ContextA, false), ObjectKind::Program},
        {Make<VertexArray>(ContextA, false), ObjectKind::VertexArray},
        {Make<Query>(ContextA, false), ObjectKind::Query},
        {Make<Sampler>(ContextA, false), ObjectKind::Sampler},
        {Make<Sync>(ContextA, false, uint64_t(7)), ObjectKind::Sync},
        {Make<TransformFeedback>(ContextA, false), ObjectKind::TransformFeedback},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.object->Kind(), uint8_t(c.kind));
        EXPECT_EQ(c.object->RefCount(), 1u);
        EXPECT_EQ(c.object->owner, ContextA);
        EXPECT_FALSE(c.object->deleted);
        EXPECT_FALSE(c.object->everBound);
        EXPECT_EQ(c.object->wrapper, nullptr);
    }
    // An object made while the context is lost is born deleted.
    core::RCPtr<Shader> lost = Make<Shader>(ContextA, true);
    EXPECT_TRUE(lost->deleted);
    // This shader was never attached, so the allowance for deleted but attached shaders does not
    // reach it and the flag alone decides.
    EXPECT_EQ(CheckObject(lost.Get(), ContextA, nullptr), ObjectCheck::Deleted);

    core::RCPtr<VertexArray> array = Make<VertexArray>(ContextA, false);
    EXPECT_EQ(array->attributes.Count(), 16u);
    EXPECT_EQ(array->attributes[3].size, 4u);
    EXPECT_EQ(array->attributes[3].type, gl::FLOAT);
}

TEST(WebGLObjects, ReferencesForTheScriptWrappers)
{
    core::Array<Object*> references;
    core::RCPtr<Framebuffer> framebuffer = Make<Framebuffer>(ContextA, false);
    framebuffer->CollectReferences(references);
    // Empty slots are reported as null instead of being skipped, so a slot's index never depends
    // on what is attached. 22 is 11 attachment slots with two entries each.
    ASSERT_EQ(references.Count(), 22u);
    for (Object* reference : references)
        EXPECT_EQ(reference, nullptr);

    core::RCPtr<Texture> texture = Make<Texture>(ContextA, false);
    core::RCPtr<Renderbuffer> renderbuffer = Make<Renderbuffer>(ContextA, false);
    framebuffer->attachments[1].texture = texture;
    framebuffer->attachments[9].renderbuffer = renderbuffer;
    // Emptied first, so that the indexes below count from the object's own first entry.
    references.Clear();
    framebuffer->CollectReferences(references);
    // Slot i gives its texture at 2 * i and its renderbuffer at 2 * i + 1. Slot 1's texture is
    // thus entry 2, and slot 9's renderbuffer is entry 19.
    EXPECT_EQ(references[2], texture.Get());
    EXPECT_EQ(references[19], renderbuffer.Get());

    core::RCPtr<Program> program = Make<Program>(ContextA, false);
    core::RCPtr<Shader> fragment = Make<Shader>(ContextA, false);
    // The second argument chooses the slot: false fills the fragment slot, reported as entry 1,
    // and entry 0 stays null.
    program->Attach(fragment.Get(), false);
    references.Clear();
    program->CollectReferences(references);
    ASSERT_EQ(references.Count(), 2u);
    EXPECT_EQ(references[0], nullptr);
    EXPECT_EQ(references[1], fragment.Get());

    core::RCPtr<VertexArray> array = Make<VertexArray>(ContextA, false);
    core::RCPtr<Buffer> elements = Make<Buffer>(ContextA, false);
    core::RCPtr<Buffer> vertices = Make<Buffer>(ContextA, false);
    array->elementArrayBuffer = elements;
    array->attributes[2].buffer = vertices;
    references.Clear();
    array->CollectReferences(references);
    // The element array buffer comes first and the 16 attribute buffers follow, 17 in all, so
    // attribute 2 is found at 1 + 2 = 3.
    ASSERT_EQ(references.Count(), 17u);
    EXPECT_EQ(references[0], elements.Get());
    EXPECT_EQ(references[3], vertices.Get());

    core::RCPtr<TransformFeedback> feedback = Make<TransformFeedback>(ContextA, false);
    feedback->buffers[3] = vertices;
    references.Clear();
    feedback->CollectReferences(references);
    ASSERT_EQ(references.Count(), 4u);
    EXPECT_EQ(references[3], vertices.Get());

    references.Clear();
    // The temporary query dies at the end of this statement. It reports nothing, so the list keeps
    // no pointer to it.
    Make<Query>(ContextA, false)->CollectReferences(references);
    EXPECT_TRUE(references.IsEmpty());
}

TEST(WebGLObjects, DeletedObjectsLiveWhileReferenced)
{
    // The wrapper's reference and a binding's keep a deleted buffer alive.
    Buffer* raw = new Buffer(ContextA, false);
    core::RCPtr<Buffer> wrapper(raw);
    core::RCPtr<VertexArray> array = Make<VertexArray>(ContextA, false);
    array->attributes[0].buffer = wrapper;
    // Deletion is a flag on the object and does not touch the count; the memory goes when the last
    // reference does.
    raw->deleted = true;
    wrapper.Reset();
    // Reading through raw is still valid here because the attribute holds the one remaining
    // reference.
    EXPECT_EQ(raw->RefCount(), 1u);
    EXPECT_TRUE(array->attributes[0].buffer->deleted);
    // Release drops the last reference and destroys it.
    Object* object = array->attributes[0].buffer.Detach();
    // Detach empties the pointer without lowering the count, so this call takes it from 1 to 0.
    // Neither raw nor object may be used afterwards.
    Object::Release(object);
    // Null must be accepted and do nothing.
    Object::Release(nullptr);

    // A program keeps its attached shaders alive and counted.
    core::RCPtr<Shader> shader = Make<Shader>(ContextA, false);
    {
        // The inner scope ends the program's life while the shader is still held outside, so the
        // checks after it see what the program's destructor gave back.
        core::RCPtr<Program> program = Make<Program>(ContextA, false);
        program->Attach(shader.Get(), true);
        program->Attach(shader.Get(), true); // again: no second count
        EXPECT_EQ(shader->attachCount, 1u);
        // One reference is the local pointer's and one the program's slot's. The repeated Attach
        // added neither a reference nor an attach count.
        EXPECT_EQ(shader->RefCount(), 2u);
    }
    EXPECT_EQ(shader->attachCount, 0u);
    EXPECT_EQ(shader->RefCount(), 1u);
}

TEST(WebGLObjects, ObjectChecks)
{
    core::RCPtr<Buffer> buffer = Make<Buffer>(ContextA, false);
    core::RCPtr<Buffer> foreign = Make<Buffer>(ContextB, false);
    // Null passes the check, so a caller that needs a real object must test for null itself.
    EXPECT_EQ(CheckObject(nullptr, ContextA, nullptr), ObjectCheck::Valid);
    EXPECT_EQ(CheckObject(buffer.Get(), ContextA, nullptr), ObjectCheck::Valid);
    EXPECT_EQ(CheckObject(foreign.Get(), ContextA, nullptr), ObjectCheck::OtherContext);
    EXPECT_EQ(ObjectCheckError(CheckObject(foreign.Get(), ContextA, nullptr)), gl::INVALID_OPERATION);
    buffer->deleted = true;
    EXPECT_EQ(CheckObject(buffer.Get(), ContextA, nullptr), ObjectCheck::Deleted);
    EXPECT_EQ(ObjectCheckError(ObjectCheck::Deleted), gl::INVALID_VALUE);
    EXPECT_EQ(ObjectCheckError(ObjectCheck::Valid), gl::NO_ERROR);
    // Another context's deleted object: the owner test comes first.
    foreign->deleted = true;
    EXPECT_EQ(CheckObject(foreign.Get(), ContextA, nullptr), ObjectCheck::OtherContext);

    // A deleted shader is still valid while attached.
    core::RCPtr<Shader> shader = Make<Shader>(ContextA, false);
    core::RCPtr<Program> program = Make<Program>(ContextA, false);
    program->Attach(shader.Get(), false);
    shader->deleted = true;
    // The two checks differ on the same shader: CheckObject accepts it because its attachCount is
    // 1, while CheckBindable makes no such allowance.
    EXPECT_EQ(CheckObject(shader.Get(), ContextA, nullptr), ObjectCheck::Valid);
    EXPECT_EQ(CheckBindable(shader.Get(), ContextA), ObjectCheck::Deleted);

    // A deleted program is valid only while it is the current one; deleting
    // it while not current detaches its shaders, and then the shader goes too.
    program->deleted = true;
    // The third argument is the current program. Passing the program itself makes the deleted flag
    // harmless, and passing null withdraws that allowance.
    EXPECT_EQ(CheckObject(program.Get(), ContextA, program.Get()), ObjectCheck::Valid);
    EXPECT_EQ(CheckObject(program.Get(), ContextA, nullptr), ObjectCheck::Deleted);
    // Setting the flag by hand detaches nothing, so the test does it here. The shader's
    // attachCount falls from 1 to 0, and its own deleted flag, set earlier, now takes effect.
    program->DetachAll();
    EXPECT_EQ(shader->attachCount, 0u);
    EXPECT_EQ(program->fragmentShader, nullptr);
    EXPECT_EQ(CheckObject(shader.Get(), ContextA, nullptr), ObjectCheck::Deleted);
}
}
