#pragma once

// browser::webgl::Context: the WebGL 1 or WebGL 2 rendering context of one
// canvas. It owns one Context::State, the whole GL state of the canvas on
// the CPU: bindings, capabilities, fixed-function and pixel-store values,
// current attribute values, the single pending GL error, the enabled
// extensions, the drawing buffer (a colour and an optional depth-stencil
// texture on the process-wide Device) and the list of recorded GPU commands.
//
// Operations validate their arguments against the State and either record
// one GL error (SetError: the first error since the last getError wins) or
// change the State; GPU work is only appended to `commands`, which reaches
// the device when it is flushed (present, read-back, resize, loss, flush and
// finish, and every 4096 records of draws). GL misuse never throws; a lost
// context makes every operation return at once without recording anything.
// Only core::OutOfMemory escapes, from our own allocations.
//
// The canvas surface owns the Context (as its WebGLSurfaceHolder) and asks it
// to present a pending frame before it hands out its picture; the consumers
// of the picture then reset `presented` and, without preserveDrawingBuffer,
// set `clearPending` and `discarded`, so that the next frame starts cleared.
//
// Threads: a Context, its State and its objects belong to the thread that
// runs the scripts of their window or worker; nothing here is locked. The
// device serialises its own work.

#include "browser/canvas/CanvasSurface.h"
#include "browser/webgl/Device.h"
#include "browser/webgl/Formats.h"
#include "browser/webgl/GPUCommand.h"
#include "browser/webgl/Objects.h"
#include "browser/webgl/Value.h"
#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <atomic>
#include <cstdint>

namespace browser::webgl::glsl
{
    struct Type;
    struct CompileOptions;
    struct ShaderLimits;
}

namespace browser::webgl
{
    class Context;
    class Device;

    // The creation attributes, as getContext parsed them.
    struct ContextAttributes
    {
        bool alpha = true;
        bool depth = true;
        bool stencil = false;
        bool antialias = true; // Create always stores false
        bool premultipliedAlpha = true;
        bool preserveDrawingBuffer = false;
        bool failIfMajorPerformanceCaveat = false;
        bool desynchronized = false;
        bool xrCompatible = false;
        core::String powerPreference = core::String("default");
    };

    struct UniformBufferBinding
    {
        core::RCPtr<Buffer> buffer;
        int64_t offset = 0;
        int64_t size = 0;
    };

    // The textures of one unit by target (TEXTURE_2D, TEXTURE_CUBE_MAP,
    // TEXTURE_3D, TEXTURE_2D_ARRAY), then its sampler.
    struct TextureUnit
    {
        core::RCPtr<Texture> textures[4];
        core::RCPtr<Sampler> sampler;
    };

    // A current generic attribute value: four words read as `type` says
    // (FLOAT, INT or UNSIGNED_INT).
    struct VertexAttribValue
    {
        union
        {
            float floats[4];
            int32_t ints[4];
            uint32_t uints[4];
        };
        uint32_t type = 0x1406;

        VertexAttribValue() noexcept : floats{0.0f, 0.0f, 0.0f, 1.0f} {}
    };

    struct StencilFaceState
    {
        uint32_t func = 0x0207; // ALWAYS
        int32_t ref = 0;
        uint32_t valueMask = 0xFFFFFFFFu;
        uint32_t writeMask = 0xFFFFFFFFu;
        uint32_t fail = 0x1E00; // KEEP
        uint32_t depthFail = 0x1E00;
        uint32_t depthPass = 0x1E00;
    };

    // The extension numbers, in the order of ExtensionNames.
    enum class Extension : uint8_t
    {
        ANGLE_instanced_arrays = 0,
        EXT_blend_minmax = 1,
        EXT_color_buffer_float = 2,
        EXT_color_buffer_half_float = 3,
        EXT_float_blend = 4,
        EXT_frag_depth = 5,
        EXT_shader_texture_lod = 6,
        EXT_sRGB = 7,
        EXT_texture_filter_anisotropic = 8,
        OES_element_index_uint = 9,
        OES_fbo_render_mipmap = 10,
        OES_standard_derivatives = 11,
        OES_texture_float = 12,
        OES_texture_float_linear = 13,
        OES_texture_half_float = 14,
        OES_texture_half_float_linear = 15,
        OES_vertex_array_object = 16,
        WEBGL_color_buffer_float = 17,
        WEBGL_compressed_texture_s3tc = 18,
        WEBGL_compressed_texture_s3tc_srgb = 19,
        WEBGL_debug_renderer_info = 20,
        WEBGL_debug_shaders = 21,
        WEBGL_depth_texture = 22,
        WEBGL_draw_buffers = 23,
        WEBGL_lose_context = 24,
        KHR_parallel_shader_compile = 25,
    };

    // The render targets of the draw framebuffer, as draws, clears and
    // blits bind them.
    struct RenderTargetSet
    {
        core::RCPtr<GPUTexture> targets[8];
        uint32_t count = 0;
        core::RCPtr<GPUTexture> depthStencil;
        bool hasDepth = false;
        bool hasStencil = false;
        bool allHaveAlpha = true;
        bool anyInteger = false;
        const InternalFormat* depthStencilFormat = nullptr;
        const InternalFormat* formats[8] = {};
        int32_t width = 0;
        int32_t height = 0;
    };

    // What getUniformLocation returns: usable only with its program while
    // that program is current and not linked again since.
    struct UniformLocation : core::detail::RefCountBase<UniformLocation>
    {
        core::RCPtr<Program> program;
        int32_t linkCount = 0;
        int32_t uniformIndex = -1;
        int32_t element = 0;
    };

    // What TranslateStencil produces: the key, whether the translation is
    // exact, then per face (front, back) the comparison and the three
    // operations in the pipeline key's codes, and the masks.
    struct StencilDescription
    {
        uint8_t key = 0;
        bool exact = true;
        uint8_t comparison[2] = {1, 1};
        uint8_t fail[2] = {};
        uint8_t depthFail[2] = {};
        uint8_t depthPass[2] = {};
        uint8_t readMask = 0xFF;
        uint8_t writeMask = 0xFF;
    };

    // The pipeline key's codes of a GL blend factor.
    uint8_t BlendColorFactor(uint32_t factor, bool hasAlpha) noexcept;
    uint8_t BlendAlphaFactor(uint32_t factor, bool hasAlpha) noexcept;
    // A GL stencil comparison against stored values g XOR key, as a test
    // against reference 0: the comparison code and read mask (-1 when
    // unconstrained); true when exact.
    bool TranslateStencilFunc(uint32_t func, uint32_t key, uint32_t reference, uint32_t mask, uint8_t& comparison,
                              int32_t& readMask) noexcept;
    // The buffer's bytes as a texture of 32-bit words (16384 a row), made
    // or refreshed (by an Upload record) when the buffer changed; null when
    // it cannot be made.
    GPUTexture* BufferTexture(Device& device, Buffer& buffer, core::Array<GPUCommand>& commands);

    // The texture target a sampler type reads.
    uint32_t SamplerTarget(glsl::BasicType basic) noexcept;

    // The device sampler of the parameters (point filters only when asked).
    SamplerKey MakeSamplerKey(const SamplerState& parameters, bool pointOnly) noexcept;

    // The HLSL of the clear program for count colour targets of the type
    // codes (0 float, 1 signed, 2 unsigned integer); with count 0 the pixel
    // stage writes nothing.
    void WriteClearShaders(const uint32_t* typeCodes, uint32_t count, core::String& vertex, core::String& pixel);

    inline constexpr uint32_t ExtensionCount = 26;
    // 27 names by extension number; entry 26, "WEBGL_UNUSED", closes the table.
    extern const char* const ExtensionNames[27];
    // Whether the extension is offered to a context of the version.
    bool ExtensionAvailable(uint32_t number, bool webgl2) noexcept;

    class Context final : public canvas::WebGLSurfaceHolder, public DeviceLossObserver
    {
    public:
        class State
        {
        public:
            State() = default;
            ~State();
            State(const State&) = delete;
            State& operator=(const State&) = delete;

            // (Re)makes the drawing buffer's textures at the current size and
            // format, halving the size while the device refuses them; without
            // a device nothing changes. Ends with a pending clear recorded.
            void AllocateDrawingBuffer();
            // Records the clears of the drawing buffer when one is pending.
            void ClearDrawingBuffer();
            // Hands the command list to the device (when both exist) and
            // empties it; counts the flush.
            void FlushCommands();
            // Records code unless an error is already pending.
            void SetError(uint32_t code) noexcept;
            // A shader or program argument: null is valid; another context's
            // object records INVALID_OPERATION, a deleted one INVALID_VALUE
            // (unless still current or attached).
            bool ValidateObject(const Object* object) noexcept;
            // The owner test and deleted flag of bind and delete operations,
            // without recording anything.
            bool Owns(const Object* object) const noexcept { return object != nullptr && object->owner == id; }

            // After a draw, clear or blit into the draw framebuffer.
            void MarkDrawn() noexcept;
            // The drawing buffer's format record (RGBA8 reads as the unsized
            // RGBA or RGB unsigned-byte record by the alpha attribute).
            const InternalFormat* DrawingBufferFormat() const noexcept;
            // The drawing buffer's rows, bottom row first, as 4 bytes per
            // pixel of RGBA8 (alpha 255 without the alpha attribute); false
            // when there is no buffer or the read fails.
            bool ReadDrawingBuffer(core::Array<uint8_t>& bytes);

            // The completeness of the framebuffer (FRAMEBUFFER_COMPLETE for
            // the drawing buffer, null).
            uint32_t FramebufferStatus(const Framebuffer* framebuffer) const noexcept;
            // Whether an attachment point of the kind (0 colour, 1 depth, 2
            // stencil, 3 depth-stencil) holds a usable image.
            bool AttachmentComplete(const FramebufferAttachment& attachment, int kind) const noexcept;
            const TextureImage* AttachedImage(const FramebufferAttachment& attachment) const noexcept;
            const InternalFormat* AttachmentFormat(const FramebufferAttachment& attachment) const noexcept;
            void FramebufferSize(const Framebuffer* framebuffer, int32_t& width, int32_t& height) const noexcept;
            // The formats a renderbuffer may have in this context, or null.
            const InternalFormat* RenderbufferFormat(uint32_t internalFormat) const noexcept;
            // The record of the read buffer (the drawing buffer's for null).
            const InternalFormat* ReadAttachmentFormat(const Framebuffer* framebuffer) const noexcept;
            // The render-target copy of an attached image, made on first use.
            GPUTexture* TextureTarget(Texture& texture, int32_t faceOrLayer, int32_t level);
            // Reads rendered copies of the image back into its CPU bytes.
            void Settle(Texture& texture, int32_t faceOrLayer, int32_t level);
            void MarkFramebufferDrawn() noexcept;
            // The read buffer's texels, bottom row first, with its format and size.
            bool ReadFramebuffer(const Framebuffer* framebuffer, core::Array<uint8_t>& bytes,
                                 const InternalFormat*& format, int32_t& width, int32_t& height);
            // The image a blit reads: the read framebuffer's read buffer, or
            // the drawing buffer (opaque without alpha).
            struct ReadImage
            {
                bool drawingBuffer = false;
                const FramebufferAttachment* attachment = nullptr;
                const InternalFormat* format = nullptr;
                int32_t width = 0;
                int32_t height = 0;
                GPUTexture* texture = nullptr;
                bool opaque = false;
            };
            bool ReadAttachment(ReadImage& out);
            // The framebuffer an attaching target names; false for an unknown target.
            bool AttachTarget(uint32_t target, Framebuffer*& framebuffer) const noexcept;
            bool ValidAttachmentPoint(uint32_t attachment) const noexcept;
            void SetAttachment(Framebuffer& framebuffer, uint32_t attachment, const FramebufferAttachment& value);
            // Fills the set for the draw framebuffer (recording a pending
            // drawing-buffer clear first); false when a target cannot be had.
            bool BindRenderTargets(RenderTargetSet& set);
            // The command's viewport, depth range and scissor (clipped to the set).
            void SetViewportAndScissor(const RenderTargetSet& set, GPUCommand& command) const noexcept;
            // Records a full-target triangle with the clear program for the
            // targets; false (nothing recorded) when the program or its
            // pipeline state cannot be had.
            bool DrawBuiltIn(GPUCommand& command, const uint32_t* typeCodes, uint32_t count, const PipelineKey& key,
                             float depth, const uint32_t colours[8][4]);
            // Re-encodes the stored stencil values for another key.
            void RekeyStencil(GPUTexture* texture, uint8_t key);
            // The worker of clear and clearBuffer*: direct clears where they
            // do exactly what is asked, else the shader clear.
            void ClearBuffers(bool colour, int32_t bufferIndex, const float* floatValues, const uint32_t* integerValues,
                              bool depth, float depthValue, bool stencil, int32_t stencilValue);
            void ClearWithShader(const RenderTargetSet& set, const bool selected[8], const float* floatValues,
                                 const uint32_t* integerValues, bool depth, float depthValue, bool stencil,
                                 int32_t stencilValue);

            // The blend state and the colour scale that stands for source-side
            // constant factors.
            void TranslateBlend(PipelineKey& key, bool allHaveAlpha, bool anyInteger, bool clampConstant,
                                float scale[4]) const noexcept;
            // The stencil state for stored values g XOR key; true when exact.
            bool TranslateStencil(uint8_t key, bool depthTestActive, StencilDescription& out) const noexcept;
            void TranslateDepthStencil(PipelineKey& key, bool hasDepth, const StencilDescription* stencil) const noexcept;
            // The active colour draw buffers, one bit each.
            uint8_t DrawBufferMask() const noexcept;
            // One sampler slot of a draw: its texture (the unit's, when usable,
            // else the fallback), swizzle, sampler information and sampler.
            void SampleSlot(GPUCommand& command, uint8_t* driver, uint32_t slot, bool vertexStage, glsl::BasicType basic,
                            const TextureUnit& unit, Device& device);
            bool IsTextureComplete(const Texture& texture, const SamplerState& parameters) const noexcept;
            // The GPU copy that draws sample (base level only when asked and
            // mipmapped), made anew when the texture's generation moved on.
            GPUTexture* SamplingTexture(Texture& texture, bool baseOnly);
            // The bytes of client array data in the record's storage.
            bool UnpackArrayData(const InternalFormat& record, uint32_t format, uint32_t type, const ArrayData* pixels,
                                 uint32_t width, uint32_t height, core::Array<uint8_t>& bytes);
            bool UnpackArrayData3D(const InternalFormat& record, uint32_t format, uint32_t type, const ArrayData* pixels,
                                   uint32_t width, uint32_t height, uint32_t depth, bool is3D, core::Array<uint8_t>& bytes);
            bool SetSamplerParameter(SamplerState& sampler, uint32_t pname, double value);
            // The copy from the read framebuffer into a texture image behind
            // copyTexImage2D and copyTexSubImage2D (validated by them).
            void CopyTexSubImage(Texture& texture, uint32_t face, int32_t level, int32_t zoffset, int32_t xoffset,
                                 int32_t yoffset, int32_t x, int32_t y, int32_t width, int32_t height);
            // The largest texture upload a context takes, in bytes.
            static constexpr uint64_t TextureBudget = uint64_t(1) << 30;
            // OUT_OF_MEMORY (false) for an upload above the budget.
            bool ReserveTextureBytes(uint64_t bytes) noexcept;

            // Draw-time checks: a sampled texture attached where the draw
            // renders; output, attribute and sampler types (WebGL 2).
            bool HasFeedbackLoop(const Framebuffer* framebuffer) const;
            bool CheckOutputAndAttributeTypes(const Program& program) const;
            bool CheckSamplerTypes(const Program& program) const;

            // Every draw call: the checks in order, then the recorded draws.
            void Draw(uint32_t mode, int32_t first, int32_t count, bool indexed, uint32_t type, int64_t offset,
                      int32_t instanceCount, bool instanced);

            // What compileShader tells the front end for a shader of the type.
            void MakeCompileOptions(uint32_t type, glsl::CompileOptions& options, glsl::ShaderLimits& limits) const;
            // compileShader: the unit, status, info log and compiled source.
            void CompileShaderSource(Shader& shader);
            // Steps shared by the uniform setters: the uniform entry of the
            // location and the element count, or null after recording the error.
            const glsl::ProgramInfo::Uniform* UniformForSetter(const UniformLocation* location, uint32_t n,
                                                               uint64_t count, uint64_t offset, uint64_t length,
                                                               bool transposeRefused, uint64_t& elements);

            // The pointer to the bool of an enable capability, or null.
            bool* Capability(uint32_t cap) noexcept;
            // Appends every object the State references (null entries too).
            void CollectReferences(core::Array<Object*>& references) const;
            // Appends the bound framebuffers, vertex array and transform
            // feedback (null for the defaults).
            void CollectContainers(core::Array<Object*>& references) const;

            Context* context = nullptr;
            canvas::CanvasSurface* surface = nullptr;
            bool webgl2 = false;
            ContextAttributes attributes;
            uint64_t id = 0;
            bool lost = false;
            uint32_t error = 0;
            bool extensions[ExtensionCount] = {};
            core::RCPtr<Buffer> arrayBuffer;
            core::RCPtr<Buffer> copyReadBuffer;
            core::RCPtr<Buffer> copyWriteBuffer;
            core::RCPtr<Buffer> pixelPackBuffer;
            core::RCPtr<Buffer> pixelUnpackBuffer;
            core::RCPtr<Buffer> uniformBuffer;
            core::RCPtr<Buffer> transformFeedbackBuffer;
            UniformBufferBinding uniformBufferBindings[24];
            core::RCPtr<VertexArray> defaultVertexArray;
            core::RCPtr<VertexArray> vertexArray;
            core::RCPtr<Framebuffer> drawFramebuffer;
            core::RCPtr<Framebuffer> readFramebuffer;
            core::RCPtr<Renderbuffer> renderbuffer;
            core::RCPtr<Program> program;
            uint32_t activeTexture = 0;
            TextureUnit textureUnits[32];
            core::RCPtr<TransformFeedback> defaultTransformFeedback;
            core::RCPtr<TransformFeedback> transformFeedback;
            core::RCPtr<Query> occlusionQuery;
            core::RCPtr<Query> primitivesQuery;
            VertexAttribValue vertexAttribValues[16];
            uint32_t defaultDrawBuffer = 0x0405; // BACK
            uint32_t defaultReadBuffer = 0x0405;
            float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            float clearDepth = 1.0f;
            int32_t clearStencil = 0;
            bool colorMask[4] = {true, true, true, true};
            bool depthMask = true;
            bool blend = false;
            float blendColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            uint32_t blendEquationRGB = 0x8006; // FUNC_ADD
            uint32_t blendEquationAlpha = 0x8006;
            uint32_t blendSrcRGB = 1; // ONE
            uint32_t blendDstRGB = 0; // ZERO
            uint32_t blendSrcAlpha = 1;
            uint32_t blendDstAlpha = 0;
            bool cullFace = false;
            uint32_t cullFaceMode = 0x0405; // BACK
            uint32_t frontFace = 0x0901;    // CCW
            bool depthTest = false;
            uint32_t depthFunc = 0x0201; // LESS
            float depthRange[2] = {0.0f, 1.0f};
            bool dither = true;
            bool polygonOffsetFill = false;
            float polygonOffsetFactor = 0.0f;
            float polygonOffsetUnits = 0.0f;
            bool sampleAlphaToCoverage = false;
            bool sampleCoverage = false;
            float sampleCoverageValue = 1.0f;
            bool sampleCoverageInvert = false;
            bool scissorTest = false;
            int32_t scissorBox[4] = {0, 0, 0, 0};
            int32_t viewport[4] = {0, 0, 0, 0};
            bool stencilTest = false;
            StencilFaceState stencilFront;
            StencilFaceState stencilBack;
            bool rasterizerDiscard = false;
            float lineWidth = 1.0f;
            uint32_t generateMipmapHint = 0x1100; // DONT_CARE
            uint32_t derivativeHint = 0x1100;
            PixelStore unpack;
            PixelStore pack;
            bool unpackFlipY = false;
            bool unpackPremultiplyAlpha = false;
            uint32_t unpackColorspaceConversion = 0x9244; // BROWSER_DEFAULT_WEBGL
            bool unpackDisplayP3 = false;
            bool drawingBufferDisplayP3 = false;
            bool unpackingFromBuffer = false;
            bool packingToBuffer = false;
            int32_t drawingBufferWidth = 1;
            int32_t drawingBufferHeight = 1;
            uint32_t drawingBufferFormat = 0x8058; // RGBA8
            bool extendedToneMapping = false;
            core::RCPtr<GPUTexture> colorBuffer;
            core::RCPtr<GPUTexture> depthStencilBuffer;
            bool clearPending = true;
            bool framePending = false;
            bool presented = false;
            bool discarded = false;
            uint64_t presentCount = 0;
            // Drawn into the drawing buffer since the last presentation, and
            // whether any presentation has yet carried drawing.
            bool drawnSincePresent = false;
            bool drawingPresented = false;
            core::Array<GPUCommand> commands;
            // The constant blocks of the last recorded draw, per stage and slot (uniforms 0, driver 1),
            // which the next draw shares when its bytes are the same.
            ConstantBytes lastConstants[2][2];
            uint64_t submitCount = 0;
        };

        // Registers for the device's loss.
        Context();
        // Drops the recorded commands without submitting them.
        ~Context() override;
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        // Gives the Context a new State with every field at its default for
        // the surface (which must outlive it), version and attributes; the
        // old State, if any, goes with its recorded commands. The drawing
        // buffer is not allocated here.
        void Create(canvas::CanvasSurface* surface, bool webgl2, const ContextAttributes& attributes);
        State* GetState() noexcept { return state.Get(); }
        State& S() noexcept { return *state; }

        // Reads the drawing buffer back into the surface when a frame is pending.
        void Present();

        // The drawing-buffer operations of the bindings.
        void DrawingBufferStorage(uint32_t internalFormat, int64_t width, int64_t height);
        int32_t DrawingBufferWidth() const noexcept { return state->lost ? 0 : state->drawingBufferWidth; }
        int32_t DrawingBufferHeight() const noexcept { return state->lost ? 0 : state->drawingBufferHeight; }
        uint32_t DrawingBufferFormatEnum() const noexcept;
        void SetDrawingBufferColorSpace(bool displayP3) noexcept;
        // getError: the pending error, which is then cleared (also when lost).
        uint32_t GetError() noexcept;

        // loseContext's effect on the State: INVALID_OPERATION when already
        // lost (false); otherwise flushes, marks the context lost with
        // CONTEXT_LOST_WEBGL pending and returns true (the bindings then
        // queue the loss event).
        bool LoseContext();
        // The restore task's effect: when still lost, a new State for the
        // same surface, version and attributes, the colour-space choices
        // kept, the drawing buffer allocated and WEBGL_lose_context enabled
        // (true); otherwise INVALID_OPERATION (false).
        bool RestoreContext();

        // ---- state operations
        // The slot of a buffer target, or null for an unknown one (WebGL 2
        // targets are unknown to WebGL 1).
        core::RCPtr<Buffer>* GetBufferBinding(uint32_t target) noexcept;
        void EnableExtension(uint32_t number) noexcept;
        // getExtension's effect: the number of the extension named (ASCII
        // case-insensitively), enabled; -1 when unknown, unavailable or lost.
        int32_t GetExtension(core::StringView name) noexcept;
        // getSupportedExtensions: the available names in table order; false when lost.
        bool GetSupportedExtensions(core::Array<core::String>& names);
        void BlendEquation(uint32_t modeRGB, uint32_t modeAlpha) noexcept;
        void BlendFunc(uint32_t srcRGB, uint32_t dstRGB, uint32_t srcAlpha, uint32_t dstAlpha) noexcept;
        void Enable(uint32_t cap, bool on) noexcept;
        bool IsEnabled(uint32_t cap) noexcept;
        void StencilFuncSeparate(uint32_t face, uint32_t func, int32_t ref, uint32_t mask) noexcept;
        void StencilOpSeparate(uint32_t face, uint32_t fail, uint32_t zfail, uint32_t zpass) noexcept;
        void BindBuffer(uint32_t target, Buffer* buffer) noexcept;
        void DeleteBuffer(Buffer* buffer) noexcept;
        void DeleteRenderbuffer(Renderbuffer* renderbuffer) noexcept;
        void DeleteTexture(Texture* texture) noexcept;
        void DeleteVertexArray(VertexArray* vertexArray) noexcept;
        void BindFramebuffer(uint32_t target, Framebuffer* framebuffer) noexcept;
        void BindTexture(uint32_t target, Texture* texture) noexcept;
        void BindVertexArray(VertexArray* vertexArray) noexcept;
        bool VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized, bool integer,
                                 int32_t stride, int64_t offset) noexcept;
        void VertexAttribfv(uint32_t index, uint32_t count, const float* values, uint64_t length) noexcept;
        core::RCPtr<Program> CreateProgram();

        // ---- buffers
        void BufferData(uint32_t target, const ArrayData* source, uint32_t usage, uint64_t srcOffset, uint64_t length);
        void BufferDataSize(uint32_t target, int64_t size, uint32_t usage);
        void BufferSubData(uint32_t target, int64_t dstByteOffset, const ArrayData& source, uint64_t srcOffset,
                           uint64_t length);
        Value GetBufferParameter(uint32_t target, uint32_t pname);
        // bindBufferRange (ranged) and bindBufferBase.
        void BindBufferRange(uint32_t target, uint32_t index, Buffer* buffer, int64_t offset, int64_t size,
                             bool ranged);

        // ---- shaders and programs
        core::RCPtr<Shader> CreateShader(uint32_t type);
        void CompileShader(Shader* shader);
        Value GetShaderParameter(Shader* shader, uint32_t pname);
        void AttachShader(Program* program, Shader* shader);
        void DetachShader(Program* program, Shader* shader);
        void BindAttribLocation(Program* program, uint32_t index, core::StringView name);
        void LinkProgram(Program* program);
        void UseProgram(Program* program);
        void DeleteProgram(Program* program);
        Value GetProgramParameter(Program* program, uint32_t pname);
        core::String GetTranslatedShaderSource(Shader* shader);

        // ---- uniforms
        int32_t GetAttribLocation(Program* program, core::StringView name);
        core::RCPtr<UniformLocation> GetUniformLocation(Program* program, core::StringView name);
        // uniform{1-4}f[v]: n components per element; length 0 takes the rest.
        void SetUniformFloats(const UniformLocation* location, uint32_t n, const float* values, uint64_t count,
                              uint64_t offset = 0, uint64_t length = 0);
        void SetUniformInts(const UniformLocation* location, uint32_t n, const int32_t* values, uint64_t count,
                            uint64_t offset = 0, uint64_t length = 0);
        void SetUniformUnsignedInts(const UniformLocation* location, uint32_t n, const uint32_t* values,
                                    uint64_t count, uint64_t offset = 0, uint64_t length = 0);
        void SetUniformMatrices(const UniformLocation* location, uint32_t columns, uint32_t rows, bool transpose,
                                const float* values, uint64_t count, uint64_t offset = 0, uint64_t length = 0);
        Value GetUniform(Program* program, const UniformLocation* location);
        int32_t GetFragDataLocation(Program* program, core::StringView name);
        bool GetUniformIndices(Program* program, const core::Array<core::String>& names, core::Array<uint32_t>& out);
        Value GetActiveUniforms(Program* program, const core::Array<uint32_t>& indices, uint32_t pname);
        uint32_t GetUniformBlockIndex(Program* program, core::StringView name);
        Value GetActiveUniformBlockParameter(Program* program, uint32_t blockIndex, uint32_t pname);
        void UniformBlockBinding(Program* program, uint32_t blockIndex, uint32_t binding);

        // ---- textures
        void TexImage2D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t width, int32_t height,
                        int32_t border, uint32_t format, uint32_t type, const ArrayData* pixels);
        void TexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t width,
                           int32_t height, uint32_t format, uint32_t type, const ArrayData* pixels);
        // texImage2D from a DOM image source.
        void TexImage2DSource(uint32_t target, int32_t level, uint32_t internalFormat, uint32_t format, uint32_t type,
                              const ImageSource& source);
        Value GetTexParameter(uint32_t target, uint32_t pname);
        void TexImage3D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t width, int32_t height,
                        int32_t depth, int32_t border, uint32_t format, uint32_t type, const ArrayData* pixels);
        void TexSubImage3D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t zoffset,
                           int32_t width, int32_t height, int32_t depth, uint32_t format, uint32_t type,
                           const ArrayData* pixels);
        void TexStorage3D(uint32_t target, int32_t levels, uint32_t internalFormat, int32_t width, int32_t height,
                          int32_t depth);
        // texImage3D and texSubImage3D from a DOM source: depth images of the source's width and
        // height, the first at source.pixels and each next one sliceStride bytes on (negative when
        // the unpack flip reads them from the bottom up).
        void TexImage3DSource(uint32_t target, int32_t level, uint32_t internalFormat, int32_t depth, int32_t border,
                              uint32_t format, uint32_t type, const ImageSource& source);
        void TexSubImage3DSource(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t zoffset,
                                 int32_t depth, uint32_t format, uint32_t type, const ImageSource& source);
        // copyTexSubImage3D: one layer (zoffset) of a 3D or array image from the read framebuffer.
        void CopyTexSubImage3D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t zoffset,
                               int32_t x, int32_t y, int32_t width, int32_t height);
        // Block-compressed array images (the block formats have no 3D form: TEXTURE_3D is
        // INVALID_OPERATION); data holds depth layers of blocks.
        void CompressedTexImage3D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t width,
                                  int32_t height, int32_t depth, int32_t border, const ArrayData& data);
        void CompressedTexSubImage3D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                                     int32_t zoffset, int32_t width, int32_t height, int32_t depth, uint32_t format,
                                     const ArrayData& data);
        void CopyTexImage2D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t x, int32_t y, int32_t width,
                            int32_t height, int32_t border);
        void CopyTexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t x, int32_t y,
                               int32_t width, int32_t height);
        void TexSubImage2DSource(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, uint32_t format,
                                 uint32_t type, const ImageSource& source);
        void CompressedTexImage2D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t width, int32_t height,
                                  int32_t border, const ArrayData& data);
        void CompressedTexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t width,
                                     int32_t height, uint32_t format, const ArrayData& data);
        void TexStorage2D(uint32_t target, int32_t levels, uint32_t internalFormat, int32_t width, int32_t height);
        void GenerateMipmap(uint32_t target);
        // texParameteri (fromFloat false) and texParameterf.
        void TexParameter(uint32_t target, uint32_t pname, double value, bool fromFloat);

        // ---- renderbuffers and framebuffers
        void RenderbufferStorage(uint32_t target, int32_t samples, uint32_t internalFormat, int32_t width,
                                 int32_t height);
        void FramebufferRenderbuffer(uint32_t target, uint32_t attachment, uint32_t renderbufferTarget,
                                     Renderbuffer* renderbuffer);
        void FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t textureTarget, Texture* texture,
                                  int32_t level);
        void FramebufferTextureLayer(uint32_t target, uint32_t attachment, Texture* texture, int32_t level,
                                     int32_t layer);
        // getInternalformatParameter(RENDERBUFFER, format, SAMPLES).
        Value GetInternalformatParameter(uint32_t target, uint32_t internalFormat, uint32_t pname);
        // invalidateFramebuffer and invalidateSubFramebuffer: validation only.
        void InvalidateFramebuffer(uint32_t target, const uint32_t* attachments, uint64_t count, int32_t width,
                                   int32_t height);
        void DrawBuffers(const uint32_t* buffers, uint64_t count);
        // checkFramebufferStatus (FRAMEBUFFER_UNSUPPORTED on a lost context).
        uint32_t CheckFramebufferStatus(uint32_t target);
        Value GetRenderbufferParameter(uint32_t target, uint32_t pname);
        Value GetFramebufferAttachmentParameter(uint32_t target, uint32_t attachment, uint32_t pname);
        void BlitFramebuffer(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0, int32_t dstY0,
                             int32_t dstX1, int32_t dstY1, uint32_t mask, uint32_t filter);

        // ---- transform feedback, queries and syncs (WebGL 2)
        void BeginTransformFeedback(uint32_t primitiveMode);
        void EndTransformFeedback();
        // pauseTransformFeedback (true) and resumeTransformFeedback.
        void PauseTransformFeedback(bool pause);
        void BeginQuery(uint32_t target, Query* query);
        // endQuery: true when the query ended; the bindings then queue a
        // task that runs QueryTask with the generation.
        bool EndQuery(uint32_t target, uint64_t& generation);
        Value GetQuery(uint32_t target, uint32_t pname);
        Value GetQueryParameter(Query* query, uint32_t pname);
        // fenceSync: an unsignaled sync (born deleted on a lost context); the
        // bindings queue a task that runs SignalSync.
        core::RCPtr<Sync> FenceSync(uint32_t condition, uint32_t flags);
        uint32_t ClientWaitSync(Sync* sync, uint32_t flags, uint64_t timeout);
        Value GetSyncParameter(Sync* sync, uint32_t pname);

        // ---- draws
        void DrawArrays(uint32_t mode, int32_t first, int32_t count);
        void DrawElements(uint32_t mode, int32_t count, uint32_t type, int64_t offset);
        void DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instanceCount);
        void DrawElementsInstanced(uint32_t mode, int32_t count, uint32_t type, int64_t offset, int32_t instanceCount);

        // ---- queries
        Value GetParameter(uint32_t pname);
        Value GetIndexedParameter(uint32_t target, uint32_t index);
        Value GetVertexAttrib(uint32_t index, uint32_t pname);

        // ---- reading and clearing the drawing buffer
        void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                        const ArrayData& destination);
        void Clear(uint32_t mask);
        void ClearBufferfv(uint32_t buffer, int32_t drawBuffer, const float* values, uint64_t count);
        void ClearBufferiv(uint32_t buffer, int32_t drawBuffer, const int32_t* values, uint64_t count);
        void ClearBufferuiv(uint32_t buffer, int32_t drawBuffer, const uint32_t* values, uint64_t count);
        void ClearBufferfi(uint32_t buffer, int32_t drawBuffer, float depth, int32_t stencil);

        // ---- losing the device
        // Any thread: the device was lost. The context becomes lost at its
        // next flush or present (ApplyDeviceLoss).
        void DeviceLost(Device* device) override;
        // On the context's thread: when the device was lost, loses the
        // context as loseContext does (the recorded work is dropped: it has
        // nowhere to go) and remembers that the loss event is owed.
        void ApplyDeviceLoss();
        // True once after a device loss made the context lost: the bindings
        // then fire "webglcontextlost".
        bool TakeLossEvent() noexcept;

        // ---- canvas::WebGLSurfaceHolder
        bool FramePending() const noexcept override { return state && state->framePending; }
        void Present(canvas::CanvasSurface& surface) override;
        bool DiscardedAfterPresent() const noexcept override { return state && state->discarded; }
        bool DrawingUnpresented() const noexcept override
        {
            return state && !state->lost && state->drawnSincePresent && !state->drawingPresented;
        }
        void ResizeDrawingBuffer(uint32_t width, uint32_t height) override;
        // The consumer's reset after it took the presented picture.
        void FrameConsumed() noexcept override;

    private:
        core::Ptr<State> state;
        std::atomic<bool> deviceLost{false};
        bool lossEventOwed = false;
    };

    // getSamplerParameter's answer for the state; error receives
    // INVALID_ENUM for a name the version (or the anisotropy extension)
    // does not know.
    Value GetSamplerParameterValue(const SamplerState& state, uint32_t pname, bool webgl2, bool anisotropic,
                                   uint32_t& error) noexcept;

    // The later tasks of endQuery and fenceSync.
    void QueryTask(Query& query, uint64_t generation) noexcept;
    void SignalSync(Sync& sync) noexcept;

    // The GL type enum of a GLSL type (getActiveAttrib, getActiveUniform and
    // the like); 0 for void and structures.
    uint32_t GLTypeOf(const glsl::Type& type) noexcept;

    // The next identity of a State: a process-wide counter, atomically
    // incremented (the first State gets 1).
    uint64_t NextContextIdentity() noexcept;
}
