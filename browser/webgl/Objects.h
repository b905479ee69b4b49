#pragma once

// browser::webgl::Object and its eleven kinds: every WebGL object that script
// can hold (buffer, texture, renderbuffer, framebuffer, shader, program,
// vertex array, query, sampler, sync, transform feedback). An object belongs
// to one context (its `owner` word) and is counted without atomics: only the
// thread of that context touches it. The script wrapper holds one reference
// and the context one per binding point, attachment and attached shader.
// Deleting from script only marks `deleted`; the record lives while anything
// still names it, so a deleted object stays usable where it is still bound
// or attached.
//
// CheckObject is the owner and deleted-object test that the context's object
// validation applies, with the allowances for a deleted program that is
// still current and a deleted shader that is still attached. Nothing here
// records GL errors itself; allocation failure raises core::OutOfMemory.

#include "browser/webgl/GPUObjects.h"
#include "browser/webgl/glsl/Link.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::webgl
{
    class Buffer;
    class Program;
    class Renderbuffer;
    class Shader;
    class Texture;

    enum class ObjectKind : uint8_t
    {
        Buffer = 0,
        Texture = 1,
        Renderbuffer = 2,
        Framebuffer = 3,
        Shader = 4,
        Program = 5,
        VertexArray = 6,
        Query = 7,
        Sampler = 8,
        Sync = 9,
        TransformFeedback = 10,
    };

    class Object : public core::detail::RefCountBase<Object>
    {
    public:
        ~Object() override = default;
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;

        // An ObjectKind code.
        virtual uint8_t Kind() const noexcept = 0;
        // Appends the objects this one references (null entries included, in
        // the kind's order); the base appends nothing.
        virtual void CollectReferences(core::Array<Object*>& references) const;

        // Drops one reference; the last one destroys the object.
        static void Release(Object* object) noexcept;

        void* wrapper = nullptr; // the script wrapper, not owned
        uint64_t owner = 0;      // the owning context's identity word
        bool deleted = false;
        bool everBound = false;

    protected:
        // Born deleted on a lost context.
        Object(uint64_t owner, bool contextLost) noexcept : owner(owner), deleted(contextLost) {}
    };

    // The outcome of an object argument's check.
    enum class ObjectCheck : uint8_t
    {
        Valid = 0,
        OtherContext = 1, // INVALID_OPERATION
        Deleted = 2,      // INVALID_VALUE
    };

    // The check of an object argument against the context whose identity
    // word is owner: null is valid; another context's object is refused; a
    // deleted one is refused unless it is the current program or a shader
    // attached to at least one program.
    ObjectCheck CheckObject(const Object* object, uint64_t owner, const Program* currentProgram) noexcept;
    // The owner test of the bind and delete operations, without the allowances.
    ObjectCheck CheckBindable(const Object* object, uint64_t owner) noexcept;
    // The GL error of a failed check (0 for Valid).
    uint32_t ObjectCheckError(ObjectCheck check) noexcept;

    // The sampling parameters of a texture or a sampler object.
    struct SamplerState
    {
        uint32_t minFilter = 0x2702; // NEAREST_MIPMAP_LINEAR
        uint32_t magFilter = 0x2601; // LINEAR
        uint32_t wrapS = 0x2901;     // REPEAT
        uint32_t wrapT = 0x2901;
        uint32_t wrapR = 0x2901;
        float minLod = -1000.0f;
        float maxLod = 1000.0f;
        uint32_t compareMode = 0;
        uint32_t compareFunc = 0x0203; // LEQUAL
        float maxAnisotropy = 1.0f;
    };

    // One level of one face: storage texels of the format, depth layers of
    // ImageSize(width, height) bytes each.
    struct TextureImage
    {
        const InternalFormat* format = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        int32_t depth = 0;
        core::Array<uint8_t> data;
        bool placeholder = true;
    };

    // A GPU copy of one image used as a render target.
    struct RenderTarget
    {
        int32_t faceOrLayer = 0;
        int32_t level = 0;
        core::RCPtr<GPUTexture> texture;
        bool rendered = false;
    };

    class Buffer final : public Object
    {
    public:
        Buffer(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Buffer); }

        core::Array<uint8_t> data; // the data store; its count is BUFFER_SIZE
        uint32_t usage = 0x88E4;   // STATIC_DRAW
        // 0 never bound, 1 ELEMENT_ARRAY_BUFFER, 2 any other target; fixed
        // by the first binding.
        uint8_t bindClass = 0;
        uint64_t version = 1; // increased by every change of data
        // The mirror that draws pull vertices and indices from, and the
        // version it holds.
        core::RCPtr<GPUTexture> gpuTexture;
        uint64_t gpuVersion = 0;
        // Largest indices found by earlier scans of this version.
        struct IndexRange
        {
            uint32_t type = 0;
            uint64_t offset = 0;
            uint64_t count = 0;
            bool restart = false;
            uint32_t largest = 0;
            bool sawRestart = false;
        };
        core::Array<IndexRange> indexRangeCache;
        uint64_t indexRangeVersion = 0;
        int32_t transformFeedbackUses = 0;

        // The largest index of count indices of the type (UNSIGNED_BYTE,
        // UNSIGNED_SHORT or UNSIGNED_INT) from the byte offset, leaving the
        // restart value out when restart is set (sawRestart tells whether it
        // occurred). The caller has checked the range against data.
        uint32_t ScanIndices(uint32_t type, uint64_t offset, uint64_t count, bool restart, bool& sawRestart);
        // The runs between restart values: {first position, length} pairs.
        void SplitAtRestart(uint32_t type, uint64_t offset, uint64_t count, core::Array<uint64_t>& runs) const;
    };

    class Texture final : public Object
    {
    public:
        Texture(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Texture); }

        // TEXTURE_2D, TEXTURE_CUBE_MAP, TEXTURE_3D or TEXTURE_2D_ARRAY, fixed
        // by the first bind (0 before).
        uint32_t target = 0;
        SamplerState sampler;
        int32_t baseLevel = 0;
        int32_t maxLevel = 1000;
        bool immutable = false;
        int32_t immutableLevels = 0;
        // The levels of each cube face; other targets use face 0 only.
        core::Array<TextureImage> faces[6];
        uint64_t generation = 1; // increased by every image or parameter change
        core::RCPtr<GPUTexture> samplingCopy;
        uint64_t samplingCopyGeneration = 0;
        core::RCPtr<GPUTexture> baseLevelCopy;
        uint64_t baseLevelCopyGeneration = 0;
        core::Array<RenderTarget> renderTargets;

        int32_t EffectiveBaseLevel() const noexcept;
        int32_t EffectiveMaxLevel() const noexcept;
        // The image of the face at the level, or null.
        const TextureImage* Image(uint32_t face, int64_t level) const noexcept;
        // The consecutive consistent levels from the effective base level.
        uint32_t LevelCount(uint32_t face) const noexcept;
        // After the CPU image changed: a new generation, its render-target
        // copies dropped.
        void ImageChanged(int32_t faceOrLayer, int32_t level) noexcept;
    };

    class Renderbuffer final : public Object
    {
    public:
        Renderbuffer(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Renderbuffer); }

        const InternalFormat* format = nullptr; // null before the first storage call
        uint32_t internalFormat = 0x8056;       // as passed (RGBA4 before)
        int32_t width = 0;
        int32_t height = 0;
        int32_t samples = 0;
        core::RCPtr<GPUTexture> texture; // the GPU render target
    };

    // One attachment point: a texture image or a renderbuffer.
    struct FramebufferAttachment
    {
        core::RCPtr<Texture> texture;
        core::RCPtr<Renderbuffer> renderbuffer;
        int32_t level = 0;
        int32_t layer = 0;   // of a 3D or array texture, or the cube face 0 to 5
        uint32_t target = 0; // the texture target given when attaching
    };

    class Framebuffer final : public Object
    {
    public:
        // Eight colour points, then depth, stencil and depth-stencil.
        static constexpr uint32_t AttachmentCount = 11;

        Framebuffer(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Framebuffer); }
        void CollectReferences(core::Array<Object*>& references) const override;

        FramebufferAttachment attachments[AttachmentCount];
        // COLOR_ATTACHMENT0, then NONE.
        uint32_t drawBuffers[8] = {0x8CE0, 0, 0, 0, 0, 0, 0, 0};
        uint32_t readBuffer = 0x8CE0;
    };

    class Shader final : public Object
    {
    public:
        Shader(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        ~Shader() override;
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Shader); }

        uint32_t type = 0x8B31;       // VERTEX_SHADER or FRAGMENT_SHADER
        core::String source;          // as shaderSource gave it
        core::String compiledSource;  // what the last compileShader compiled
        bool compileStatus = false;
        core::String infoLog;
        core::Ptr<glsl::Shader> unit; // the last compileShader's unit
        uint32_t attachCount = 0;     // programs it is attached to
    };

    class Program final : public Object
    {
    public:
        Program(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        ~Program() override;
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Program); }
        void CollectReferences(core::Array<Object*>& references) const override;

        // Attaches the shader to its stage's slot (vertex or fragment),
        // raising its attach count; and the reverse.
        void Attach(Shader* shader, bool vertex);
        void Detach(bool vertex) noexcept;
        // What deleteProgram of a program that is not current, or replacing a
        // deleted current program, does: both shaders are detached.
        void DetachAll() noexcept;

        core::RCPtr<Shader> vertexShader;
        core::RCPtr<Shader> fragmentShader;
        core::HashMap<core::String, int32_t> attribBindings;
        core::Array<core::String> feedbackVaryings;
        uint32_t feedbackBufferMode = 0x8C8D; // SEPARATE_ATTRIBS
        bool linkStatus = false;
        bool validateStatus = false;
        core::String infoLog;
        int32_t linkCount = 0;
        glsl::ProgramInfo linked;
        core::Ptr<glsl::Shader> vertexUnit;
        core::Ptr<glsl::Shader> fragmentUnit;
        core::String vertexHlsl;
        core::String pixelHlsl;
        // The GPU programs the draw path made per attribute-format key.
        struct Variant
        {
            uint32_t formats[16] = {};
            bool specialized = false;
            core::RCPtr<GPUProgram> gpuProgram;
            bool built = false;
            core::RCPtr<GPUProgram> offsetProgram;
            bool offsetBuilt = false;
        };
        core::Array<Variant> variants;
        // Default-block values of the vertex [0] and pixel [1] stage, laid
        // out as the stage's constant buffer.
        core::Array<uint8_t> uniformData[2];
        core::Array<int32_t> samplerUnits[2];
        core::Array<uint32_t> blockBindings;
    };

    // The vertex attribute record that a vertex array keeps per index.
    struct VertexAttrib
    {
        // The attribute format code the vertex shader reads: bits 0-3 the
        // type, 4-6 the size, 7 normalized (not integer).
        uint32_t FormatCode() const noexcept;

        bool enabled = false;
        uint32_t size = 4;
        uint32_t type = 0x1406; // FLOAT
        bool normalized = false;
        bool integer = false;
        uint32_t stride = 0;
        uint64_t offset = 0;
        uint32_t divisor = 0;
        core::RCPtr<Buffer> buffer;
    };

    class VertexArray final : public Object
    {
    public:
        static constexpr uint32_t AttributeCount = 16;

        VertexArray(uint64_t owner, bool contextLost);
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::VertexArray); }
        void CollectReferences(core::Array<Object*>& references) const override;

        core::RCPtr<Buffer> elementArrayBuffer;
        core::Array<VertexAttrib> attributes;
    };

    class Query final : public Object
    {
    public:
        Query(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Query); }

        uint32_t target = 0; // fixed by the first beginQuery
        bool active = false;
        bool available = false;
        uint64_t result = 0;
        uint64_t generation = 0;
    };

    class Sampler final : public Object
    {
    public:
        Sampler(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Sampler); }

        SamplerState state;
    };

    class Sync final : public Object
    {
    public:
        Sync(uint64_t owner, bool contextLost, uint64_t submissionCount) noexcept
            : Object(owner, contextLost), submissionCount(submissionCount)
        {
        }
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::Sync); }

        bool signaled = false;
        uint64_t submissionCount = 0; // the context's at creation
    };

    class TransformFeedback final : public Object
    {
    public:
        static constexpr uint32_t BindingCount = 4;

        TransformFeedback(uint64_t owner, bool contextLost) noexcept : Object(owner, contextLost) {}
        uint8_t Kind() const noexcept override { return uint8_t(ObjectKind::TransformFeedback); }
        void CollectReferences(core::Array<Object*>& references) const override;

        core::RCPtr<Buffer> buffers[BindingCount];
        int64_t offsets[BindingCount] = {};
        int64_t sizes[BindingCount] = {};
        bool active = false;
        bool paused = false;
        core::RCPtr<Program> feedbackProgram;
        uint32_t primitiveMode = 0;
        uint64_t primitivesWritten = 0;
    };
}
