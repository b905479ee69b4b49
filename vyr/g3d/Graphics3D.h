#pragma once

// The abstract 3D device: everything that draws (the chrome, page pixels,
// video, WebGL) goes through these interfaces and never sees the graphics API.
// Objects are made by the device and owned by whoever asked for them (deleted
// through their virtual destructors); only pipeline states are counted
// (core::RCPtr). Errors are exceptions: vyr::g3d::GraphicsException and its
// kinds for refused requests, core::InvalidArgument for values outside an
// enumeration, core::WindowsHResult for failed system calls.

#include "core/Array.h"
#include "core/Function.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>

namespace core
{
    class PathName;
    class Stream;
}

namespace vyr::foundation
{
    class Window;
}

namespace vyr::graphics
{
    class IImage;
    class Image;
    class ImageView;
    class MemoryAliasImageView;
}

// Bit operators for the flag sets below, which are scoped enumerations so
// that a flag of one set cannot be passed where another set is expected.
#define VYR_G3D_FLAG_OPERATORS(Flags, Bits)                                                                           \
    constexpr Flags operator|(Flags a, Flags b) noexcept { return Flags(Bits(a) | Bits(b)); }                          \
    constexpr Flags operator&(Flags a, Flags b) noexcept { return Flags(Bits(a) & Bits(b)); }                          \
    constexpr Flags operator~(Flags a) noexcept { return Flags(~Bits(a)); }                                            \
    constexpr Flags& operator|=(Flags& a, Flags b) noexcept { return a = a | b; }                                      \
    constexpr Flags& operator&=(Flags& a, Flags b) noexcept { return a = a & b; }                                      \
    constexpr bool HasAny(Flags set, Flags bits) noexcept { return (Bits(set) & Bits(bits)) != 0; }

namespace vyr::g3d
{
    // The shader objects and their source language are declared with the
    // shader compiler (vyr/g3d/Shader.h); the language is a 32-bit scoped
    // enumeration there.
    enum class ShaderLanguage : uint32_t;
    class IVertexShader;
    class IPixelShader;
    class IShader;

    class ICommandList;
    class IConstantBuffer;
    class IIndexBuffer;
    class IPipelineState;
    class IRenderContext;
    class ISampler;
    class ISwapChain;
    class ITexture;
    class IVertexBuffer;

    // Codes outside the named ones are refused by the format mapping of the
    // back end; code 6 is accepted as a second spelling of R8G8B8A8.
    enum class TextureFormat : uint8_t
    {
        Unknown = 0,
        R8G8B8A8 = 3,
        R8G8B8A8Alias = 6,
        R8 = 9,
        R16 = 10,
        R10G10B10XR = 11,
        R10G10B10A2 = 12,
        R16G16B16A16F = 13,
        DXT1 = 14,
        DXT1A = 15,
        DXT2 = 16,
        DXT3 = 17,
        DXT4 = 18,
        DXT5 = 19,
        BC7 = 20,
        R32U = 27,
        D16 = 28,
        D24S8 = 29,
        D32F = 30,
        D32FS8 = 31,
    };

    enum class ColourSpace : uint8_t
    {
        SRGB = 0,           // stored sRGB-encoded; decoded on sampling, encoded on writing
        Linear = 1,         // used as stored
        ExtendedLinear = 2, // linear scRGB in 16-bit floats; swap chains only
        Raw = 3,            // depth buffers; colour formats behave as Linear
    };

    enum class TextureFlags : uint32_t
    {
        None = 0,
        Dynamic = 0x01,
        RenderTarget = 0x02,
        DepthStencil = 0x04,
        ShaderResource = 0x08, // asked for only by render targets and depth buffers
        CPURead = 0x10,
        CPUWrite = 0x20,
        GenerateMips = 0x40,
    };
    VYR_G3D_FLAG_OPERATORS(TextureFlags, uint32_t)

    enum class BufferFlags : uint32_t
    {
        None = 0, // immutable contents given at creation
        Mutable = 0x01,
        CPUWrite = 0x02,
        CPURead = 0x04,
    };
    VYR_G3D_FLAG_OPERATORS(BufferFlags, uint32_t)

    // Only Write|Discard and Write|NoOverwrite are accepted by the map operations.
    enum class MapFlags : uint32_t
    {
        None = 0,
        Write = 0x02,
        NoOverwrite = 0x04,
        Discard = 0x08,
    };
    VYR_G3D_FLAG_OPERATORS(MapFlags, uint32_t)
    inline constexpr MapFlags MapWriteDiscard = MapFlags::Write | MapFlags::Discard;         // 10
    inline constexpr MapFlags MapWriteNoOverwrite = MapFlags::Write | MapFlags::NoOverwrite; // 6

    // Together with a strip flag and a control-point count (1 to 32, patches only).
    enum class PrimitiveType : uint8_t
    {
        Lines = 1,
        Triangles = 2,
        Patches = 3,
    };

    // Any value other than Vertex means Pixel.
    enum class ShaderStage : uint8_t
    {
        Vertex = 0,
        Pixel = 1,
    };

    // Codes 0 to 9 and 11 are always supported; 12 and above never.
    enum class Feature : uint8_t
    {
        RectangleClears = 10,
    };

    enum class Property : uint8_t
    {
        MaxSampleCount = 0, // GetInt, GetInt64
        AdapterName = 1,    // GetString
        VideoMemory = 2,    // GetInt64: dedicated video memory in bytes
    };

    enum class BlendFactor : uint8_t
    {
        Zero = 0,
        One = 1,
        SourceColour = 2,
        InverseSourceColour = 3,
        SourceAlpha = 4,
        InverseSourceAlpha = 5,
        DestinationColour = 6,
        InverseDestinationColour = 7,
        DestinationAlpha = 8,
        InverseDestinationAlpha = 9,
    };

    enum class AlphaBlendFactor : uint8_t
    {
        Zero = 0,
        One = 1,
        SourceAlpha = 2,
        InverseSourceAlpha = 3,
        DestinationAlpha = 4,
        InverseDestinationAlpha = 5,
    };

    enum class BlendOp : uint8_t
    {
        Add = 0,
        Subtract = 1,
        ReverseSubtract = 2,
        Min = 3,
        Max = 4,
    };

    enum class CompareFunction : uint8_t
    {
        Never = 0,
        Always = 1,
        Equal = 2,
        NotEqual = 3,
        Less = 4,
        LessEqual = 5,
        Greater = 6,
        GreaterEqual = 7,
    };

    enum class StencilOp : uint8_t
    {
        Keep = 0,
        Zero = 1,
        Replace = 2,
        IncrementClamp = 3,
        DecrementClamp = 4,
        Invert = 5,
        IncrementWrap = 6,
        DecrementWrap = 7,
    };

    enum class CullMode : uint8_t
    {
        Back = 0,
        Front = 1,
        None = 2,
    };

    // The fixed-function state of a draw in eleven packed bytes, cheap to
    // compare and hash. Fields hold the raw codes of the enumerations above so
    // that a caller's bytes reach the back end unchanged (which refuses codes
    // outside them). Every byte is filled up exactly, so the layout is the
    // same under either bit-field convention of the compiler.
    struct PipelineDescription
    {
        // byte 0
        uint8_t blendEnabled : 1 = 0;
        uint8_t depthTestEnabled : 1 = 0;
        uint8_t depthWriteEnabled : 1 = 0;
        uint8_t stencilEnabled : 1 = 0;
        uint8_t unused0 : 1 = 0;
        uint8_t separateBackStencil : 1 = 0; // else back faces use the front operations
        uint8_t alphaToCoverage : 1 = 0;
        uint8_t unused1 : 1 = 0;
        // byte 1 (BlendFactor codes)
        uint8_t colourSource : 4 = 0;
        uint8_t colourDestination : 4 = 0;
        // byte 2
        uint8_t colourOp : 3 = 0;    // BlendOp
        uint8_t alphaSource : 3 = 0; // AlphaBlendFactor
        uint8_t unused2 : 2 = 0;
        // byte 3
        uint8_t alphaDestination : 3 = 0; // AlphaBlendFactor
        uint8_t alphaOp : 3 = 0;          // BlendOp
        uint8_t cullMode : 2 = 0;         // CullMode
        // byte 4
        uint8_t frontCounterClockwise : 1 = 0;
        uint8_t wireframe : 1 = 0;
        uint8_t depthFunction : 4 = 0; // CompareFunction
        uint8_t unused4 : 2 = 0;
        // bytes 5 and 6
        uint8_t stencilReadMask = 0;
        uint8_t stencilWriteMask = 0;
        // bytes 7 and 8: front faces (StencilOp, CompareFunction)
        uint8_t frontStencilFail : 4 = 0;
        uint8_t frontDepthFail : 4 = 0;
        uint8_t frontPass : 4 = 0;
        uint8_t frontFunction : 4 = 0;
        // bytes 9 and 10: back faces, read only with separateBackStencil
        uint8_t backStencilFail : 4 = 0;
        uint8_t backDepthFail : 4 = 0;
        uint8_t backPass : 4 = 0;
        uint8_t backFunction : 4 = 0;

        friend constexpr bool operator==(const PipelineDescription&, const PipelineDescription&) noexcept = default;
    };
    static_assert(sizeof(PipelineDescription) == 11, "a pipeline description is eleven packed bytes");

    // One element of a vertex layout. type is the shader variable-type code
    // (0 float .. 6 float4x4, 11 uint ..); a nonzero perInstance makes the
    // element advance per instance by stepRate.
    struct VertexInput
    {
        core::String name; // not read by the back end
        core::String semanticName;
        uint8_t semanticIndex = 0;
        uint8_t inputSlot = 0;
        uint8_t type = 0;
        uint8_t perInstance = 0;
        uint32_t offset = 0;
        uint32_t stepRate = 0;
    };

    enum class FilterMode : uint8_t
    {
        Point = 0,
        Linear = 1,
        Anisotropic = 2,
    };

    enum class AddressMode : uint8_t
    {
        Clamp = 0,
        Wrap = 1,
        Mirror = 2,
        Border = 3,
        MirrorOnce = 4,
    };

    struct SamplerDescription
    {
        FilterMode minFilter = FilterMode::Linear;
        FilterMode magFilter = FilterMode::Linear;
        FilterMode mipFilter = FilterMode::Linear;
        AddressMode addressU = AddressMode::Clamp;
        AddressMode addressV = AddressMode::Clamp;
        AddressMode addressW = AddressMode::Clamp;
        uint8_t maxAnisotropy = 1;
        float borderColour[4] = {0, 0, 0, 0};
        // A comparison sampler (shadow lookups) compares with this function.
        bool comparison = false;
        CompareFunction comparisonFunction = CompareFunction::Never;
        // The level-of-detail range and bias; the defaults leave every level reachable.
        float minLod = -3.402823466e+38f;
        float maxLod = 3.402823466e+38f;
        float lodBias = 0.0f;
    };

    struct TextureMapping
    {
        ICommandList* list = nullptr;
        ITexture* texture = nullptr;
        uint64_t slice = 0;
        uint64_t mipLevel = 0;
        void* data = nullptr;
        uint32_t byteSize = 0; // row pitch times the level's height
        uint32_t rowPitch = 0;
    };

    struct BufferMapping
    {
        ICommandList* list = nullptr;
        void* buffer = nullptr; // the IVertexBuffer, IIndexBuffer or IConstantBuffer mapped
        void* data = nullptr;   // already advanced by the requested offset
        void* userValue = nullptr;
    };

    // A 64-bit adapter identity as the system gives it.
    struct AdapterLuid
    {
        uint32_t low = 0;
        int32_t high = 0;

        constexpr int64_t Value() const noexcept { return int64_t((uint64_t(uint32_t(high)) << 32) | low); }
        friend constexpr bool operator==(const AdapterLuid&, const AdapterLuid&) noexcept = default;
    };

    // What a device is made from.
    struct Graphics3DDescription
    {
        // Bits of flags; a swap chain's flags use the first two.
        static constexpr uint64_t FullScreen = 1ull << 0;
        static constexpr uint64_t WaitForVerticalBlank = 1ull << 1;
        static constexpr uint64_t ReportLiveObjects = 1ull << 3;
        static constexpr uint64_t DebugDevice = 1ull << 6;

        vyr::foundation::Window* window = nullptr; // none: a device without a swap chain
        uint64_t flags = 0;
        uint32_t version = 1; // set by creators; read by no back end
        core::Array<TextureFormat> backBufferFormats; // the first is used
        core::Array<TextureFormat> depthFormats;      // the first is used; empty: no depth buffer
        uint32_t sampleCount = 1;
        ColourSpace colourSpace = ColourSpace::SRGB;
        bool explicitAdapter = false;
        AdapterLuid adapterLuid;
        core::String name; // the product or feature; read by no back end
    };

    class ITexture
    {
    public:
        virtual ~ITexture() = default;
        virtual core::Vector2<unsigned> GetSize() const = 0;
        virtual TextureFormat GetFormat() const = 0;
        // 1 for plain textures and back buffers, 6 for cubes, the slice count for arrays.
        virtual uint16_t GetArraySize() const = 0;
        // As asked for at creation: 0 means a full chain.
        virtual uint8_t GetMipCount() const = 0;
    };

    class ISampler
    {
    public:
        virtual ~ISampler() = default;
    };

    class IVertexBuffer
    {
    public:
        virtual ~IVertexBuffer() = default;
        virtual uint64_t GetSize() const = 0;
    };

    class IIndexBuffer
    {
    public:
        virtual ~IIndexBuffer() = default;
        virtual uint64_t GetCount() const = 0;
        // Both give the bytes per index, 2 or 4.
        virtual uint8_t GetIndexFormat() const = 0;
        virtual uint8_t GetIndexSize() const = 0;
    };

    // The typed setters address variable var of the program's constant buffer
    // and write into a CPU-side copy; UpdateConstantBuffer of a command list
    // uploads it. The matrix setters other than SetMatrix4Copy may transpose
    // the caller's matrix in place.
    class IConstantBuffer
    {
    public:
        virtual ~IConstantBuffer() = default;
        virtual uint64_t GetSize() const = 0;
        virtual void SetFloat(uint64_t var, float value) = 0;
        virtual void SetVector2(uint64_t var, core::Vector2<float> value) = 0;
        virtual void SetVector3(uint64_t var, const float value[3]) = 0;
        virtual void SetVector4Element(uint64_t var, uint64_t element, const float value[4]) = 0;
        virtual void SetVector4(uint64_t var, const float value[4]) = 0;
        virtual void SetMatrix2(uint64_t var, float matrix[4]) = 0;
        virtual void SetMatrix3(uint64_t var, float matrix[9]) = 0;
        virtual void SetMatrix4Element(uint64_t var, uint64_t element, float matrix[16]) = 0;
        virtual void SetMatrix4(uint64_t var, float matrix[16]) = 0;
        virtual void SetMatrix4Copy(uint64_t var, const float matrix[16]) = 0;
        virtual void SetInt(uint64_t var, int32_t value) = 0;
    };

    class IPipelineState : public core::detail::RefCountBase<IPipelineState>
    {
    public:
        ~IPipelineState() override = default;
        virtual IShader* GetShader() const = 0;
    };

    class ISwapChain
    {
    public:
        virtual ~ISwapChain() = default;
        // Owned by the swap chain and replaced by every Resize.
        virtual ITexture* GetBackBuffer() = 0;
        // To the window's current client size.
        virtual void Resize() = 0;
    };

    // Recording of state, uploads and draws.
    class IContext
    {
    public:
        virtual ~IContext() = default;

        // Up to 8 colour targets; a null entry or null depth unbinds that slot.
        virtual void SetRenderTargets(ITexture* const* targets, uint64_t count, ITexture* depth) = 0;
        // rect: x, y, width, height.
        virtual void SetViewport(const float rect[4], float minDepth, float maxDepth) = 0;
        virtual void SetScissorRect(const core::Rect<int>* rect) = 0;
        virtual void SetPipelineState(IPipelineState* state) = 0;
        virtual void SetVertexBuffer(IVertexBuffer* buffer, uint32_t stride, PrimitiveType primitive, bool strip,
                                     uint8_t controlPoints) = 0;
        virtual void SetVertexBuffers(IVertexBuffer* const* buffers, const uint64_t* strides, uint64_t count,
                                      PrimitiveType primitive, bool strip, uint8_t controlPoints) = 0;
        virtual TextureMapping MapTexture(ITexture* texture, uint64_t slice, uint64_t mipLevel, MapFlags flags) = 0;
        virtual BufferMapping MapConstantBuffer(IConstantBuffer* buffer, MapFlags flags, uint64_t offset,
                                                void* userValue) = 0;
        virtual BufferMapping MapIndexBuffer(IIndexBuffer* buffer, MapFlags flags, uint64_t offset,
                                             void* userValue) = 0;
        virtual BufferMapping MapVertexBuffer(IVertexBuffer* buffer, MapFlags flags, uint64_t offset,
                                              void* userValue) = 0;
        virtual void UnmapTexture(ITexture* texture, uint64_t slice, uint64_t mipLevel) = 0;
        virtual void UnmapConstantBuffer(IConstantBuffer* buffer) = 0;
        virtual void UnmapIndexBuffer(IIndexBuffer* buffer) = 0;
        virtual void UnmapVertexBuffer(IVertexBuffer* buffer) = 0;
        // Null unbinds.
        virtual void SetIndexBuffer(IIndexBuffer* buffer) = 0;
        virtual void SetConstantBuffer(ShaderStage stage, uint32_t slot, IConstantBuffer* buffer) = 0;
        // A buffer made for a program: bound at every stage where the program
        // uses its constant buffer index.
        virtual void SetConstantBuffer(uint64_t index, IConstantBuffer* buffer) = 0;
        virtual void UpdateConstantBuffer(IConstantBuffer* buffer) = 0;
        virtual void SetTexture(ShaderStage stage, uint32_t slot, ITexture* texture) = 0;
        // By the current pipeline's program texture table.
        virtual void SetTexture(uint64_t index, ITexture* texture) = 0;
        virtual void SetSampler(ShaderStage stage, uint32_t slot, ISampler* sampler) = 0;
        virtual void SetSampler(uint64_t index, ISampler* sampler) = 0;
        // Integer clears write {value, 0, 0, 0}.
        virtual void ClearRenderTarget(uint64_t target, uint32_t value) = 0;
        virtual void ClearRenderTarget(uint32_t value) = 0;
        virtual void ClearRenderTarget(uint64_t target, const float colour[4]) = 0;
        virtual void ClearRenderTarget(const float colour[4]) = 0;
        // The rectangle clears need Supports(Feature::RectangleClears).
        virtual void ClearRenderTargetRect(uint64_t target, const core::Rect<int>* rect, uint32_t value) = 0;
        virtual void ClearRenderTargetRect(uint64_t target, const core::Rect<int>* rect, const float colour[4]) = 0;
        virtual void ClearDepth(float depth) = 0;
        virtual void ClearDepthRect(const core::Rect<int>* rect, float depth) = 0;
        virtual void ClearStencil(uint8_t value) = 0;
        virtual void ClearDepthStencil(float depth, uint8_t stencil) = 0;
        virtual void Draw(uint32_t vertexCount, uint32_t firstVertex) = 0;
        virtual void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) = 0;
        virtual void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t firstVertex,
                                   uint32_t firstInstance) = 0;
        virtual void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t firstIndex,
                                          int32_t baseVertex, uint32_t firstInstance) = 0;
    };

    // Records work for a later IRenderContext::Execute. A list is recorded,
    // executed once and deleted by its creator within one Render.
    class ICommandList : public IContext
    {
    public:
        ~ICommandList() override = default;
    };

    using ReadTextureCallback = core::Function<void(vyr::graphics::ImageView*)>;
    using ReadTextureOwnedCallback = core::Function<void(core::Ptr<vyr::graphics::MemoryAliasImageView>&)>;

    // Lives only during one IGraphics3D::Render.
    class IRenderContext
    {
    public:
        virtual ~IRenderContext() = default;
        // The caller owns the list.
        virtual ICommandList* CreateCommandList() = 0;
        // Submits what the list recorded; the caller keeps and later deletes it.
        virtual void Execute(ICommandList* list) = 0;
        virtual void Present(ISwapChain* swapChain) = 0;
        // The device's own swap chain.
        virtual void Present() = 0;
        // The callback gets an owning pointer to the view of the mapped copy;
        // whatever it leaves there is deleted afterwards.
        virtual void ReadTextureOwned(ITexture* texture, ReadTextureOwnedCallback callback) = 0;
        // Copies the texture's first level to CPU memory and hands the callback
        // an R8G8B8A8 view of it, valid only during the call. The callback runs
        // under the device's lock and must not call back into the device.
        virtual void ReadTexture(ITexture* texture, ReadTextureCallback callback) = 0;

        // The texture's first level as an R8G8B8A8 image with unpadded rows.
        vyr::graphics::Image CopyTextureToImage(ITexture* texture);
    };

    // The device. Must outlive every object made from it.
    class IGraphics3D
    {
    public:
        virtual bool Supports(Feature feature) = 0;
        virtual int32_t GetInt(Property property) = 0;
        virtual ~IGraphics3D() = default;
        // 11 for the Direct3D 11 back end.
        virtual uint8_t GetBackend() = 0;
        virtual uint64_t GetInt64(Property property) = 0;
        virtual core::String GetString(Property property) = 0;
        // 1 before the first Render, then one more after each.
        virtual uint64_t GetFrameNumber() = 0;
        // The device's own; null without a window.
        virtual ISwapChain* GetSwapChain() = 0;
        // After the window's client size changed: resizes the own swap chain
        // and remakes the depth buffer.
        virtual void Resize() = 0;
        virtual ITexture* GetBackBuffer() = 0;
        // Null when the description named no depth format.
        virtual ITexture* GetDepthBuffer() = 0;
        // flags: Graphics3DDescription::FullScreen and WaitForVerticalBlank.
        virtual ISwapChain* CreateSwapChain(vyr::foundation::Window* window, TextureFormat format, uint32_t samples,
                                            ColourSpace colourSpace, uint64_t flags) = 0;
        virtual IVertexShader* CreateVertexShader(core::Stream* source, core::StringView name,
                                                  ShaderLanguage language,
                                                  core::Function<core::Ptr<core::Stream>(const core::PathName&)> includeOpener) = 0;
        virtual IPixelShader* CreatePixelShader(core::Stream* source, core::StringView name, ShaderLanguage language,
                                                core::Function<core::Ptr<core::Stream>(const core::PathName&)> includeOpener) = 0;
        // The vertex shader is required; the pixel shader may be null.
        virtual IShader* CreateShader(IVertexShader* vertexShader, IPixelShader* pixelShader) = 0;
        virtual IPipelineState* CreatePipelineState(const PipelineDescription* description, IShader* shader,
                                                    uint64_t inputCount, const VertexInput* inputs) = 0;
        virtual IVertexBuffer* CreateVertexBuffer(uint64_t byteSize, BufferFlags flags, const void* initialData) = 0;
        virtual IIndexBuffer* CreateIndexBuffer(uint64_t indexCount, uint8_t bytesPerIndex, BufferFlags flags,
                                                const void* initialData) = 0;
        // A raw buffer, filled by mapping.
        virtual IConstantBuffer* CreateConstantBuffer(uint64_t byteSize, BufferFlags flags,
                                                      const void* initialData) = 0;
        // Laid out like the program's constant buffer number index.
        virtual IConstantBuffer* CreateConstantBuffer(IShader* shader, uint64_t index) = 0;
        // One image per mip level, or none (no initial contents).
        virtual ITexture* CreateTexture(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                        TextureFlags flags, uint32_t samples, uint32_t mipLevels,
                                        vyr::graphics::IImage* const* images) = 0;
        virtual ITexture* CreateTexture(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                        TextureFlags flags, uint32_t samples, uint32_t mipLevels,
                                        const void* const* levelData, const uint64_t* levelPitches) = 0;
        // Six faces, each with its list of levels.
        virtual ITexture* CreateCubeTexture(core::Vector2<unsigned> size, TextureFormat format,
                                            ColourSpace colourSpace, TextureFlags flags, uint32_t samples,
                                            uint8_t mipLevels, const void* const* const* faceLevelData,
                                            const uint64_t* const* faceLevelPitches) = 0;
        // Six faces of one level each (a full chain with GenerateMips).
        virtual ITexture* CreateCubeTextureFromFaces(core::Vector2<unsigned> size, TextureFormat format,
                                                     ColourSpace colourSpace, TextureFlags flags, uint32_t samples,
                                                     const void* const* faceData, const uint64_t* facePitches);
        // images[slice][level].
        virtual ITexture* CreateTextureArray(core::Vector2<unsigned> size, TextureFormat format,
                                             ColourSpace colourSpace, TextureFlags flags, uint32_t samples,
                                             uint64_t sliceCount, uint8_t mipLevels,
                                             vyr::graphics::IImage* const* const* images) = 0;
        // As IRenderContext::ReadTexture.
        virtual void ReadTexture(ITexture* texture, ReadTextureCallback callback) = 0;
        virtual ISampler* CreateSampler(const SamplerDescription* description) = 0;
        // The per-frame entry: the function gets a render context valid only
        // during the call.
        virtual void Render(core::Function<void(IRenderContext*)> function) = 0;
        // Whether the device was removed or reset (a driver update, a hang or
        // a lost adapter): nothing made from it works any more, and only a
        // new device draws again. Never raises.
        virtual bool IsDeviceLost() noexcept { return false; }
    };
}
