/*
 * Draws decoded video beneath an already rendered page picture: the pixel shader converts the
 * samples to RGB and lays the picture over them by its alpha. Draw clips each quad, has
 * UpdateTextures bring that source's plane textures up to date, and gets the shader constants from
 * MakeVideoConstants. A cache with one entry per source key links the calls: it keeps the textures
 * and the last picture, so a quad that brings no frame can be drawn again. An entry that a
 * finished Draw did not use is dropped.
 */
#include "vyr/video/VideoCompositor.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/Shader.h"

#include <cmath>
#include <cstring>

using namespace core::literals;

namespace vyr::g2d
{
    namespace
    {
        // The shaders keep to what every HLSL compiler we meet accepts: no
        // conditional operator, no functions of our own, no array indexed by
        // a value known only at run time.
        constexpr core::StringView Declaration = R"(cbuffer c_Video : register(b0)
{
    float4 g_Bounds;
    float4 g_AcrossX;
    float4 g_AcrossY;
    float4 g_Source;
    float4 g_Target;
    float4 g_RowR;
    float4 g_RowG;
    float4 g_RowB;
    float4 g_Chroma;
};
)"_sv;

        // Two triangles over the bounds' corners 0, 1, 2 and 0, 2, 3 (corner 1
        // is top right, 2 bottom right, 3 bottom left).
        constexpr core::StringView VertexFunction = R"(
float4 Main(uint index : SV_VertexID, float4 unused : VIDEO_UNUSED) : SV_POSITION
{
    uint corner = index;
    if (index == 3)
        corner = 0;
    if (index == 4)
        corner = 2;
    if (index == 5)
        corner = 3;
    float x = g_Bounds.x;
    float y = g_Bounds.y;
    if (corner == 1)
        x = g_Bounds.z;
    if (corner == 2)
    {
        x = g_Bounds.z;
        y = g_Bounds.w;
    }
    if (corner == 3)
        y = g_Bounds.w;
    return float4(x / g_Target.x * 2.0 - 1.0, 1.0 - y / g_Target.y * 2.0, 0.0, 1.0);
}
)"_sv;

        // The page picture and the result are linear; they are mixed with the
        // video (whose converted values count as sRGB-coded) in coded values.
        constexpr core::StringView PixelFunction = R"(
Texture2D g_Y : register(t0);
Texture2D g_U : register(t1);
Texture2D g_V : register(t2);
Texture2D g_Picture : register(t3);
SamplerState g_Sampler : register(s0);

#define TO_CODED(c) if (c <= 0.0031308) c = 12.92 * c; else c = 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055;
#define TO_LIGHT(c) if (c <= 0.04045) c = c / 12.92; else c = pow(max((c + 0.055) / 1.055, 0.0), 2.4);

float4 Main(float4 position : SV_POSITION) : SV_TARGET
{
    float3 pixel = float3(position.x, position.y, 1.0);
    float2 across = saturate(float2(dot(g_AcrossX.xyz, pixel), dot(g_AcrossY.xyz, pixel)));
    float2 uv = lerp(g_Source.xy, g_Source.zw, across);
    float2 chroma = uv * g_Chroma.xy + g_Chroma.zw;
    float4 samples = float4(g_Y.Sample(g_Sampler, uv).r, g_U.Sample(g_Sampler, chroma).r,
                            g_V.Sample(g_Sampler, chroma).r, 1.0);
    float3 video = saturate(float3(dot(g_RowR, samples), dot(g_RowG, samples), dot(g_RowB, samples)));
    int2 texel = int2(position.xy) - int2(g_Target.zw);
    float4 picture = g_Picture.Load(int3(texel, 0));
    float r = picture.r;
    float g = picture.g;
    float b = picture.b;
    TO_CODED(r)
    TO_CODED(g)
    TO_CODED(b)
    float3 shown = saturate(float3(r, g, b) + video * (1.0 - picture.a));
    r = shown.r;
    g = shown.g;
    b = shown.b;
    TO_LIGHT(r)
    TO_LIGHT(g)
    TO_LIGHT(b)
    return float4(r, g, b, 1.0);
}
)"_sv;

        // The callers compute in double and narrow only here, so rounding to float happens once
        // per constant.
        void SetVector(float out[4], double a, double b, double c, double d) noexcept
        {
            out[0] = float(a);
            out[1] = float(b);
            out[2] = float(c);
            out[3] = float(d);
        }

        // Both work in 64 bits so that sums of an int32 origin and clip edge cannot overflow, and
        // so that unsigned texture sizes compare correctly with negative positions.
        int64_t Max(int64_t a, int64_t b) noexcept { return a > b ? a : b; }
        int64_t Min(int64_t a, int64_t b) noexcept { return a < b ? a : b; }

        // Whether a plane of the picture holds every sample the upload reads.
        bool PlaneCovers(const video::DecodedPicture& picture, uint32_t plane, uint64_t firstColumn,
                         uint64_t firstRow, uint64_t columns, uint64_t rows) noexcept
        {
            const uint64_t stride = picture.strides[plane];
            if (rows == 0 || columns == 0)
                return true;
            // The stride must hold a whole row, and the division bounds (firstRow + rows) * stride
            // by half the 64-bit range. The product below therefore cannot wrap, even when doubled
            // for two-byte samples.
            if (stride < firstColumn + columns || stride > (UINT64_MAX / 2) / (firstRow + rows))
                return false;
            // Counts up to the end of the last row read, not to a full stride. With stride 64, 50
            // columns and 3 rows from the origin that is 2 * 64 + 50 = 178 samples, or 356 bytes
            // above 8 bits.
            const uint64_t lastSample = (firstRow + rows - 1) * stride + firstColumn + columns;
            return lastSample * picture.BytesPerSample() <= picture.planes[plane].Count();
        }

        // A picture whose planes are smaller than its size and strides say
        // is never read.
        bool IsUsable(const video::DecodedPicture& picture) noexcept
        {
            if (picture.width <= 0 || picture.height <= 0)
                return false;
            // Widened before 1 is added, so the rounding up for chroma cannot overflow at the
            // largest int32 size.
            const uint64_t width = uint64_t(picture.width);
            const uint64_t height = uint64_t(picture.height);
            const uint64_t chromaWidth = (width + 1) / 2;
            const uint64_t chromaHeight = (height + 1) / 2;
            // The halved chroma offsets and rounded-up sizes must stay the same as those
            // UpdateTextures copies with, since that method does no bounds checks of its own.
            return PlaneCovers(picture, video::DecodedPicture::Y, picture.firstColumn, picture.firstRow, width,
                               height) &&
                   PlaneCovers(picture, video::DecodedPicture::U, picture.firstColumn / 2, picture.firstRow / 2,
                               chromaWidth, chromaHeight) &&
                   PlaneCovers(picture, video::DecodedPicture::V, picture.firstColumn / 2, picture.firstRow / 2,
                               chromaWidth, chromaHeight);
        }

        // Besides locating the shown area, this address serves UpdateTextures as the identity of a
        // picture's samples.
        const uint8_t* FirstLumaSample(const video::DecodedPicture& picture) noexcept
        {
            return picture.planes[video::DecodedPicture::Y].Data() +
                   (uint64_t(picture.firstRow) * picture.strides[video::DecodedPicture::Y] + picture.firstColumn) *
                       picture.BytesPerSample();
        }
    }

    // The cached state of one video source: three plane textures, the sizes they were made for and
    // the picture uploaded to them. Entries are reached through pointers, so growth of the cache
    // array does not move them.
    struct VideoCompositor::VideoTextureSet
    {
        // Identifies the source by address alone; it is compared, never dereferenced here.
        const void* key = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t bitDepth = 0;
        // The textures' widths (rows padded to 4 bytes).
        uint32_t lumaTextureWidth = 0;
        uint32_t chromaTextureWidth = 0;
        core::Ptr<g3d::ITexture> planes[3];
        // Keeps the uploaded picture alive. That allows a redraw without a new frame, and it
        // ensures that no other picture can occupy the same sample address while the two are
        // compared.
        VideoFrameRef held;
        // Cleared at the start of each Draw and set by UpdateTextures; entries still unset at the
        // end are removed.
        bool used = false;
    };

    // Both shaders get the same declaration in front, so they agree on the layout of the one
    // constant buffer bound to both stages. Draw copies VideoConstants into it as raw bytes, so a
    // change to the declaration needs the same change in that struct.
    core::String VideoCompositor::VertexSource()
    {
        return Declaration + VertexFunction;
    }

    core::String VideoCompositor::PixelSource()
    {
        return Declaration + PixelFunction;
    }

    VideoCompositor::VideoCompositor(g3d::IGraphics3D* device) : m_device(device)
    {
        if (device == nullptr)
            core::ThrowInvalidArgument();

        core::MemoryStream vertexSource;
        const core::String vertexText = VertexSource();
        vertexSource.WriteAll(vertexText.Data(), vertexText.Length());
        // Writing leaves the position at the end of the text; the stream goes back to its start
        // before it is handed over for compiling.
        vertexSource.Seek(0);
        core::MemoryStream pixelSource;
        const core::String pixelText = PixelSource();
        pixelSource.WriteAll(pixelText.Data(), pixelText.Length());
        pixelSource.Seek(0);

        // The sources contain no include directives, so any request for one is reported as a
        // compile error.
        auto noIncludes = [](const core::PathName&) -> core::Ptr<core::Stream> {
            throw g3d::ShaderCompileError("no includes"_sv);
        };
        m_vertexShader.Reset(
            device->CreateVertexShader(&vertexSource, "video vertex"_sv, g3d::ShaderLanguage::HLSL50, noIncludes));
        m_pixelShader.Reset(
            device->CreatePixelShader(&pixelSource, "video pixel"_sv, g3d::ShaderLanguage::HLSL50, noIncludes));
        m_program.Reset(device->CreateShader(m_vertexShader.Get(), m_pixelShader.Get()));

        g3d::PipelineDescription description;
        // Blending stays off because the pixel shader does the mixing itself: it needs the picture
        // in sRGB-coded values, while the result it writes is linear and opaque.
        description.blendEnabled = 0;
        description.colourSource = uint8_t(g3d::BlendFactor::One);
        description.colourDestination = uint8_t(g3d::BlendFactor::Zero);
        description.colourOp = uint8_t(g3d::BlendOp::Add);
        description.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
        description.alphaDestination = uint8_t(g3d::AlphaBlendFactor::Zero);
        description.alphaOp = uint8_t(g3d::BlendOp::Add);
        // Draw binds no depth target, so depth and stencil tests are off and the remaining
        // settings of theirs are neutral.
        description.depthTestEnabled = 0;
        description.depthWriteEnabled = 0;
        description.depthFunction = uint8_t(g3d::CompareFunction::Less);
        description.stencilEnabled = 0;
        description.stencilReadMask = 0xFF;
        description.stencilWriteMask = 0xFF;
        description.frontStencilFail = uint8_t(g3d::StencilOp::Keep);
        description.frontDepthFail = uint8_t(g3d::StencilOp::Keep);
        description.frontPass = uint8_t(g3d::StencilOp::Keep);
        description.frontFunction = uint8_t(g3d::CompareFunction::Always);
        description.backStencilFail = uint8_t(g3d::StencilOp::Keep);
        description.backDepthFail = uint8_t(g3d::StencilOp::Keep);
        description.backPass = uint8_t(g3d::StencilOp::Keep);
        description.backFunction = uint8_t(g3d::CompareFunction::Always);
        // Without culling, the winding of the two triangles does not matter.
        description.cullMode = uint8_t(g3d::CullMode::None);
        description.wireframe = 0;
        description.frontCounterClockwise = 0;
        description.alphaToCoverage = 0;

        // No vertex buffer is ever bound: the element only matches the vertex
        // function's input of that semantic, which it ignores.
        g3d::VertexInput input;
        input.name = core::String("unused");
        input.semanticName = core::String("VIDEO_UNUSED");
        input.semanticIndex = 0;
        input.inputSlot = 0;
        input.type = uint8_t(g3d::VariableType::Float4);
        input.perInstance = 0;
        input.offset = 0;
        input.stepRate = 0;
        m_pipeline = core::RCPtr<g3d::IPipelineState>(device->CreatePipelineState(&description, m_program.Get(), 1, &input));

        // Linear filtering scales the video, and clamping keeps samples at the picture's border
        // from wrapping to the opposite side. The page picture does not go through this sampler;
        // it is read with Load.
        g3d::SamplerDescription sampler;
        sampler.minFilter = g3d::FilterMode::Linear;
        sampler.magFilter = g3d::FilterMode::Linear;
        sampler.mipFilter = g3d::FilterMode::Point;
        sampler.addressU = g3d::AddressMode::Clamp;
        sampler.addressV = g3d::AddressMode::Clamp;
        sampler.addressW = g3d::AddressMode::Clamp;
        sampler.maxAnisotropy = 1;
        m_sampler.Reset(device->CreateSampler(&sampler));

        // Writable by the CPU because Draw rewrites it for each quad.
        m_constants.Reset(device->CreateConstantBuffer(sizeof(VideoConstants), g3d::BufferFlags::CPUWrite, nullptr));
    }

    // Defined here, where VideoTextureSet is a complete type and the cache can destroy its
    // entries.
    VideoCompositor::~VideoCompositor() = default;

    // The pointer is borrowed: it holds only until the entry takes another picture or is dropped
    // by Draw. The result is null for an unknown key, and also for an entry whose texture creation
    // failed.
    const video::DecodedPicture* VideoCompositor::HeldPicture(const void* key) const noexcept
    {
        for (const core::Ptr<VideoTextureSet>& entry : m_cache)
        {
            if (entry->key == key)
                return entry->held.picture.Get();
        }
        return nullptr;
    }

    VideoCompositor::VideoTextureSet* VideoCompositor::FindEntry(const void* key) noexcept
    {
        for (core::Ptr<VideoTextureSet>& entry : m_cache)
        {
            if (entry->key == key)
                return entry.Get();
        }
        return nullptr;
    }

    void VideoCompositor::Draw(g3d::IRenderContext* context, g3d::ITexture* target, g3d::ITexture* picture,
                               core::Vector2<int32_t> origin, const VideoQuad* quads, uint64_t quadCount)
    {
        // Starts a new round of use marks. This also clears marks left behind by an earlier call
        // that ended with an exception.
        for (core::Ptr<VideoTextureSet>& entry : m_cache)
            entry->used = false;
        const core::Vector2<unsigned> targetSize = target->GetSize();
        const core::Vector2<unsigned> pictureSize = picture->GetSize();

        core::Ptr<g3d::ICommandList> list;
        for (uint64_t q = 0; q < quadCount; ++q)
        {
            const VideoQuad& quad = quads[q];
            const VideoFrameRef* frame = quad.frame;
            // No frame means "show the last one again": the picture held for this key is used. If
            // there is none, the quad is skipped.
            if (frame == nullptr)
            {
                for (core::Ptr<VideoTextureSet>& entry : m_cache)
                {
                    if (entry->key == quad.key && entry->held.picture)
                    {
                        frame = &entry->held;
                        break;
                    }
                }
                if (frame == nullptr)
                    continue;
            }
            // Written as negated comparisons so that a NaN source size is rejected as well. A quad
            // skipped here or by the clipping below does not mark its entry, so unless another
            // quad uses the same key, its textures and held picture go at the end of this call.
            if (!frame->picture || !(quad.source[2] > 0) || !(quad.source[3] > 0) || !IsUsable(*frame->picture))
                continue;

            // The clip rectangle is relative to the picture and is cut to the picture first, then
            // moved by the origin and cut to the target. With origin 10, clip start -5, clip width
            // 100 and a picture 80 wide, left is 10 and right is 10 + min(95, 80) = 90. Staying
            // inside the picture matters because the shader fetches its texel at position minus
            // origin.
            const int64_t left = Max(origin.x + Max(quad.clip[0], 0), 0);
            const int64_t top = Max(origin.y + Max(quad.clip[1], 0), 0);
            const int64_t right = Min(origin.x + Min(int64_t(quad.clip[0]) + quad.clip[2], pictureSize.x), targetSize.x);
            const int64_t bottom = Min(origin.y + Min(int64_t(quad.clip[1]) + quad.clip[3], pictureSize.y), targetSize.y);
            if (!(left < right && top < bottom))
                continue;

            // The list is made at the first quad that has something to show, so a call without any
            // records and executes nothing.
            if (!list)
            {
                list.Reset(context->CreateCommandList());
                g3d::ITexture* targets[1] = {target};
                list->SetRenderTargets(targets, 1, nullptr);
                // The viewport spans the whole target because the vertex function divides target
                // positions by the target size.
                const float viewport[4] = {0, 0, float(targetSize.x), float(targetSize.y)};
                list->SetViewport(viewport, 0, 1);
            }

            // The texture update may replace the entry's held reference, which
            // frame can point at: keep a copy of what is drawn.
            const VideoFrameRef shown = *frame;
            // Passes *frame rather than the copy: UpdateTextures recognises a redraw by the
            // address of the held reference, which a copy would not have.
            UpdateTextures(list.Get(), quad.key, *frame);

            const int32_t bounds[4] = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
            VideoConstants constants;
            // Looked up again because UpdateTextures may just have created the entry; after that
            // call it is sure to exist.
            const VideoTextureSet* entry = FindEntry(quad.key);
            if (!detail::MakeVideoConstants(quad, shown, bounds, targetSize, origin, entry->lumaTextureWidth,
                                            entry->chromaTextureWidth, constants))
                continue;

            // One buffer serves all quads of the list, so it is mapped with discard each time
            // instead of overwriting the values of a draw recorded earlier.
            const g3d::BufferMapping mapping = list->MapConstantBuffer(m_constants.Get(), g3d::MapWriteDiscard, 0, nullptr);
            std::memcpy(mapping.data, &constants, sizeof(constants));
            list->UnmapConstantBuffer(m_constants.Get());

            // The same rectangle as the bounds constant, given as position and size rather than as
            // two corners.
            const core::Rect<int> scissor{int(left), int(top), int(right - left), int(bottom - top)};
            list->SetScissorRect(&scissor);
            list->SetPipelineState(m_pipeline.Get());
            list->SetConstantBuffer(g3d::ShaderStage::Vertex, 0, m_constants.Get());
            list->SetConstantBuffer(g3d::ShaderStage::Pixel, 0, m_constants.Get());
            // Slots 0 to 2 take Y, U and V and slot 3 the page picture, matching the registers t0
            // to t3 in the pixel shader.
            for (uint32_t plane = 0; plane < 3; ++plane)
                list->SetTexture(g3d::ShaderStage::Pixel, plane, entry->planes[plane].Get());
            list->SetTexture(g3d::ShaderStage::Pixel, 3, picture);
            list->SetSampler(g3d::ShaderStage::Pixel, 0, m_sampler.Get());
            list->SetVertexBuffer(nullptr, 0, g3d::PrimitiveType::Triangles, false, 1);
            // Six vertices without a buffer: the vertex function derives each corner from its
            // index and the bounds.
            list->Draw(6, 0);
        }

        if (list)
        {
            context->Execute(list.Get());
            list.Reset();
        }

        // Sources not drawn in this call lose their textures and pictures.
        uint64_t kept = 0;
        // Moves the used entries forward in their order. The kept != i test avoids moving an entry
        // onto itself; what remains behind them is then removed from the end.
        for (uint64_t i = 0; i < m_cache.Count(); ++i)
        {
            if (!m_cache[i]->used)
                continue;
            if (kept != i)
                m_cache[kept] = static_cast<core::Ptr<VideoTextureSet>&&>(m_cache[i]);
            ++kept;
        }
        while (m_cache.Count() > kept)
            m_cache.RemoveAt(m_cache.Count() - 1);
    }

    // Makes the entry for key hold the frame's picture in its textures, creating or resizing them
    // as needed. The frame must have a picture that passed IsUsable. Each stage that finds its
    // work already done ends early, so an unchanged picture costs no upload.
    void VideoCompositor::UpdateTextures(g3d::ICommandList* list, const void* key, const VideoFrameRef& frame)
    {
        VideoTextureSet* entry = FindEntry(key);
        if (entry == nullptr)
        {
            core::Ptr<VideoTextureSet> fresh = core::MakePtr<VideoTextureSet>();
            fresh->key = key;
            // The plain pointer is taken before ownership moves into the cache, which leaves fresh
            // empty.
            entry = fresh.Get();
            m_cache.PushBack(static_cast<core::Ptr<VideoTextureSet>&&>(fresh));
        }
        entry->used = true;
        // The frame is the entry's own held reference, so the textures already show it.
        if (&frame == &entry->held)
            return;

        const video::DecodedPicture& picture = *frame.picture;
        const uint32_t bitDepth = uint32_t(picture.bitDepth);
        const uint32_t width = uint32_t(picture.width);
        const uint32_t height = uint32_t(picture.height);
        const uint32_t chromaWidth = (width + 1) / 2;
        const uint32_t chromaHeight = (height + 1) / 2;
        const uint32_t bytesPerSample = picture.BytesPerSample();

        if (entry->width != picture.width || entry->height != picture.height || entry->bitDepth != bitDepth ||
            !entry->planes[0])
        {
            // The old textures and picture go first, so that a failed creation
            // leaves an entry that uploads anew next time.
            for (core::Ptr<g3d::ITexture>& texture : entry->planes)
                texture.Reset();
            entry->held = VideoFrameRef();
            entry->width = 0;
            entry->height = 0;
            entry->bitDepth = 0;
            const g3d::TextureFormat format = bitDepth > 8 ? g3d::TextureFormat::R16 : g3d::TextureFormat::R8;
            const g3d::TextureFlags flags = g3d::TextureFlags::Dynamic | g3d::TextureFlags::CPUWrite;
            const void* const* noData = nullptr;
            const uint32_t lumaTextureWidth = detail::PlaneTextureWidth(width, picture.bitDepth);
            const uint32_t chromaTextureWidth = detail::PlaneTextureWidth(chromaWidth, picture.bitDepth);
            for (uint32_t plane = 0; plane < 3; ++plane)
            {
                const core::Vector2<unsigned> size = plane == 0
                                                         ? core::Vector2<unsigned>(lumaTextureWidth, height)
                                                         : core::Vector2<unsigned>(chromaTextureWidth, chromaHeight);
                entry->planes[plane].Reset(
                    m_device->CreateTexture(size, format, g3d::ColourSpace::Raw, flags, 1, 1, noData, nullptr));
            }
            // The sizes are recorded only once all three textures exist. If a creation throws,
            // width stays 0, which no usable picture has, and the next call builds them again.
            entry->lumaTextureWidth = lumaTextureWidth;
            entry->chromaTextureWidth = chromaTextureWidth;
            entry->width = picture.width;
            entry->height = picture.height;
            entry->bitDepth = bitDepth;
        }

        // The same address means the same samples, because the held reference keeps the old
        // picture's memory from being reused. New textures always miss this test, as held was
        // emptied when they were made.
        if (entry->held.picture && FirstLumaSample(*entry->held.picture) == FirstLumaSample(picture))
            return;

        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            const bool luma = plane == 0;
            const uint64_t columns = luma ? width : chromaWidth;
            const uint64_t textureColumns = luma ? entry->lumaTextureWidth : entry->chromaTextureWidth;
            const uint64_t rows = luma ? height : chromaHeight;
            const uint64_t firstColumn = luma ? picture.firstColumn : picture.firstColumn / 2;
            const uint64_t firstRow = luma ? picture.firstRow : picture.firstRow / 2;
            const uint64_t stride = picture.strides[plane];
            const uint8_t* samples = picture.planes[plane].Data();
            g3d::ITexture* texture = entry->planes[plane].Get();

            // The whole plane is rewritten, padding columns included, so the previous contents can
            // be discarded.
            const g3d::TextureMapping mapping = list->MapTexture(texture, 0, 0, g3d::MapWriteDiscard);
            uint8_t* destination = static_cast<uint8_t*>(mapping.data);
            for (uint64_t row = 0; row < rows; ++row)
            {
                const uint8_t* from = samples + ((firstRow + row) * stride + firstColumn) * bytesPerSample;
                // Rows are placed by the mapping's pitch, which need not equal the bytes of a row.
                uint8_t* to = destination + row * mapping.rowPitch;
                std::memcpy(to, from, columns * bytesPerSample);
                // The extra columns repeat the last one, so that filtering at
                // the picture's right edge sees what clamping would give.
                for (uint64_t column = columns; column < textureColumns; ++column)
                    std::memcpy(to + column * bytesPerSample, to + (columns - 1) * bytesPerSample, bytesPerSample);
            }
            list->UnmapTexture(texture, 0, 0);
        }
        // Set after all three uploads, so a throw among them does not make the next call take this
        // picture for one already uploaded.
        entry->held = frame;
    }

    namespace detail
    {
        // Builds three rows that give R, G and B as dot products with (Y, U, V, 1); the fourth
        // element is the constant offset. The rows act on values as the texture returns them, so
        // they also undo the scaling of 16-bit textures.
        void MakeColourRows(uint8_t matrix, bool fullRange, int32_t bitDepth, float rowR[4], float rowG[4],
                            float rowB[4]) noexcept
        {
            // These weights stay for every matrix value other than 1 and 2. The green weight is
            // what remains to make the three add up to 1.
            double kr = 0.299;
            double kb = 0.114;
            if (matrix == 1)
            {
                kr = 0.2126;
                kb = 0.0722;
            }
            else if (matrix == 2)
            {
                kr = 0.2627;
                kb = 0.0593;
            }
            const double kg = 1 - kr - kb;

            // Limited range stretches luma 16 to 235 and chroma 16 to 240, on the 8-bit scale, to
            // full width: the factors equal 255/219 and 255/224.
            const double ys = fullRange ? 1.0 : 1.1643835616438356;
            const double cs = fullRange ? 1.0 : 1.1383928571428572;
            const double lo = fullRange ? 0.0 : 16.0;

            // Samples of 16-bit textures count in 8-bit steps.
            const int32_t depth = bitDepth > 8 ? bitDepth : 8;
            // For 10 bits this is 65535 / (255 * 4) = 64.25. A luma sample of 940 reads as
            // 940/65535 and becomes 940/1020 = 235/255; less 16/255 and times 255/219 that is
            // exactly 1. For 8 bits the factor is 1.
            const double s = (bitDepth > 8 ? 65535.0 : 255.0) / (255.0 * std::ldexp(1.0, depth - 8));

            const double lumaMul = ys * s;
            const double chromaMul = cs * s;
            // The neutral chroma value, 128/255, is taken off so that grey adds nothing to any
            // channel.
            const double chromaAdd = cs * -0.5019607843137255;
            const double lumaAdd = -lo / 255 * ys;
            // Green follows from solving the luma equation for it after red and blue are expressed
            // through V and U, hence the division by kg.
            const double gb = -2 * kb * (1 - kb) / kg;
            const double gr = -2 * kr * (1 - kr) / kg;

            SetVector(rowR, lumaMul, 0, 2 * (1 - kr) * chromaMul, 2 * (1 - kr) * chromaAdd + lumaAdd);
            SetVector(rowG, lumaMul, gb * chromaMul, gr * chromaMul, gb * chromaAdd + lumaAdd + gr * chromaAdd);
            SetVector(rowB, lumaMul, 2 * (1 - kb) * chromaMul, 0, 2 * (1 - kb) * chromaAdd + lumaAdd);
        }

        // Rounds a row up to whole 4-byte words: a width of 1918 becomes 1920 at 8 bits, and 959
        // becomes 960 at either sample size.
        uint32_t PlaneTextureWidth(uint32_t width, int32_t bitDepth) noexcept
        {
            const uint32_t samplesPerWord = bitDepth > 8 ? 2 : 4;
            return (width + samplesPerWord - 1) / samplesPerWord * samplesPerWord;
        }

        // Turns a quad into the shader's constants and returns false, leaving out untouched, when
        // its corners span no area. Only corners 0, 1 and 3 are read, so the quad is treated as a
        // parallelogram.
        bool MakeVideoConstants(const VideoQuad& quad, const VideoFrameRef& frame, const int32_t bounds[4],
                                core::Vector2<unsigned> targetSize, core::Vector2<int32_t> origin,
                                uint32_t lumaTextureWidth, uint32_t chromaTextureWidth, VideoConstants& out) noexcept
        {
            const double x0 = quad.corners[0][0];
            const double y0 = quad.corners[0][1];
            const double dx1 = double(quad.corners[1][0]) - x0;
            const double dy1 = double(quad.corners[1][1]) - y0;
            const double dx3 = double(quad.corners[3][0]) - x0;
            const double dy3 = double(quad.corners[3][1]) - y0;
            const double det = dy3 * dx1 - dx3 * dy1;
            // The negated form also refuses a NaN determinant, which would otherwise spread into
            // every constant.
            if (!(std::fabs(det) >= 1e-9))
                return false;
            const double ox = origin.x;
            const double oy = origin.y;

            const video::DecodedPicture* picture = frame.picture.Get();
            const int32_t height = picture != nullptr ? picture->height : 0;
            // Horizontally the textures may be wider than the planes: the
            // coordinates count in texture widths.
            const double w = lumaTextureWidth;
            const double h = height;
            const double chromaWidth = chromaTextureWidth;
            const double chromaHeight = (height + 1) / 2;

            SetVector(out.bounds, bounds[0], bounds[1], bounds[2], bounds[3]);
            // The inverse of the quad's mapping: for a target pixel, the two rows give its
            // fraction along the edges 0 to 1 and 0 to 3. With corner 0 at (100, 50), corner 1 at
            // (300, 50), corner 3 at (100, 150) and no origin, det is 20000 and acrossX is (0.005,
            // 0, -0.5), so x = 200 gives 0.5. The shader clamps the fractions, so pixels of the
            // bounds outside the quad take its edge colours.
            SetVector(out.acrossX, dy3 / det, -dx3 / det, (dx3 * (oy + y0) - dy3 * (ox + x0)) / det, 0);
            SetVector(out.acrossY, -dy1 / det, dx1 / det, (dy1 * (ox + x0) - dx1 * (oy + y0)) / det, 0);
            const double sx = quad.source[0];
            const double sy = quad.source[1];
            const double sw = quad.source[2];
            const double sh = quad.source[3];
            // The source rectangle counts from the first shown sample, as only the shown area is
            // uploaded. For a 1918 wide picture in a 1920 wide texture, the right edge lands at
            // 1918/1920, before the padding.
            SetVector(out.source, sx / w, sy / h, (sx + sw) / w, (sy + sh) / h);
            SetVector(out.target, targetSize.x, targetSize.y, ox, oy);
            MakeColourRows(frame.matrix, frame.fullRange != 0, picture != nullptr ? picture->bitDepth : 8, out.rowR,
                           out.rowG, out.rowB);
            // With siting 1, chroma sample 0 lies on luma sample 0: that luma centre, 0.5, halves
            // to 0.25, and the added 0.25 reaches the chroma texel's centre at 0.5. Otherwise the
            // chroma sample lies midway between two luma samples and needs no shift.
            const double qx = frame.horizontalSiting == 1 ? 0.25 : 0.0;
            const double qy = frame.verticalSiting == 1 ? 0.25 : 0.0;
            // The scale is not always 1, because the sizes round separately: a height of 5 has 3
            // chroma rows, giving 2.5 / 3, and a width of 1922 has textures 1924 and 964 wide,
            // giving 962 / 964.
            SetVector(out.chroma, 0.5 * w / chromaWidth, 0.5 * h / chromaHeight, qx / chromaWidth, qy / chromaHeight);
            return true;
        }
    }
}
