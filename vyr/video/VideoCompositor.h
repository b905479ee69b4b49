#pragma once

// vyr::g2d::VideoCompositor: puts decoded video frames under the page. The
// page is rasterised on the CPU into an RGBA picture laid over the video, so
// video shows where the page picture is transparent. Each call draws, for
// every visible frame and inside its clip rectangle, the video converted from
// Y'CbCr with the frame's colour description and the page picture's
// premultiplied colour over it (mixed in sRGB-coded values), all recorded into
// one command list.
//
// A frame's planes are uploaded into three textures once per new picture and
// kept per video source (the quad's key) for as long as consecutive calls draw
// that key; the entry holds a reference on the picture it shows.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h"
#include "vyr/video/DecodedPicture.h"

#include <cstdint>

namespace vyr::g3d
{
    class IConstantBuffer;
    class IGraphics3D;
    class IPipelineState;
    class IPixelShader;
    class IRenderContext;
    class ISampler;
    class IShader;
    class ITexture;
    class IVertexShader;
    class ICommandList;
}

namespace vyr::g2d
{
    // The picture a video element currently shows, with its colour description.
    struct VideoFrameRef
    {
        core::RCPtr<video::DecodedPicture> picture;
        // 1 BT.709, 2 BT.2020, anything else BT.601.
        uint8_t matrix = 0;
        // 0 for the limited (video) range.
        uint8_t fullRange = 0;
        // 1: the chroma samples sit a quarter of a chroma sample further on
        // that axis; anything else: no shift.
        uint8_t horizontalSiting = 0;
        uint8_t verticalSiting = 0;
    };

    // One visible video frame, in page-picture pixels.
    struct VideoQuad
    {
        // Identity of the video source; selects the cache entry.
        const void* key = nullptr;
        // None: show the picture last uploaded for the key again.
        const VideoFrameRef* frame = nullptr;
        // Corner 0, corner 1 (end of the video's x axis), corner 2 (not used),
        // corner 3 (end of the video's y axis), each x then y.
        float corners[4][2] = {};
        // Within the decoded picture, in luma pixels: x, y, width, height.
        float source[4] = {};
        // x, y, width, height.
        int32_t clip[4] = {};
    };

    // The contents of the constant buffer c_Video: nine 4-float vectors.
    struct VideoConstants
    {
        float bounds[4];
        float acrossX[4];
        float acrossY[4];
        float source[4];
        float target[4];
        float rowR[4];
        float rowG[4];
        float rowB[4];
        float chroma[4];
    };
    static_assert(sizeof(VideoConstants) == 144, "c_Video is nine 16-byte vectors");

    class VideoCompositor
    {
    public:
        // Compiles and links the shaders and makes the pipeline state, sampler
        // and constant buffer; their exceptions pass on and nothing is left.
        explicit VideoCompositor(g3d::IGraphics3D* device);
        ~VideoCompositor();

        VideoCompositor(const VideoCompositor&) = delete;
        VideoCompositor& operator=(const VideoCompositor&) = delete;

        // origin: the page picture's top-left in the target, x then y.
        // Quads without a picture, with an empty source or clip, or with a
        // degenerate parallelogram are passed over.
        void Draw(g3d::IRenderContext* context, g3d::ITexture* target, g3d::ITexture* picture,
                  core::Vector2<int32_t> origin, const VideoQuad* quads, uint64_t quadCount);

        // The HLSL of the two stages.
        static core::String VertexSource();
        static core::String PixelSource();

        // The cache, for tests: one entry per key drawn in the last call.
        uint64_t CachedSourceCount() const noexcept { return m_cache.Count(); }
        // The picture the entry of the key holds, or null.
        const video::DecodedPicture* HeldPicture(const void* key) const noexcept;

    private:
        struct VideoTextureSet;

        VideoTextureSet* FindEntry(const void* key) noexcept;
        void UpdateTextures(g3d::ICommandList* list, const void* key, const VideoFrameRef& frame);

        g3d::IGraphics3D* m_device;
        core::Ptr<g3d::IVertexShader> m_vertexShader;
        core::Ptr<g3d::IPixelShader> m_pixelShader;
        core::Ptr<g3d::IShader> m_program;
        core::RCPtr<g3d::IPipelineState> m_pipeline;
        core::Ptr<g3d::ISampler> m_sampler;
        core::Ptr<g3d::IConstantBuffer> m_constants;
        core::Array<core::Ptr<VideoTextureSet>> m_cache;
    };

    namespace detail
    {
        // The three colour rows for a picture of the given bit depth.
        void MakeColourRows(uint8_t matrix, bool fullRange, int32_t bitDepth, float rowR[4], float rowG[4],
                            float rowB[4]) noexcept;

        // The width of a plane's texture for a plane of the given width: rows
        // are made a multiple of 4 bytes (Wine replays a mapped texture row
        // of another length from the wrong place), the last column repeated
        // into the extra ones.
        uint32_t PlaneTextureWidth(uint32_t width, int32_t bitDepth) noexcept;

        // All of c_Video for one quad drawn into the clipped bounds, with the
        // widths of the luma and chroma textures (from PlaneTextureWidth);
        // false when the quad's corners span no area.
        bool MakeVideoConstants(const VideoQuad& quad, const VideoFrameRef& frame, const int32_t bounds[4],
                                core::Vector2<unsigned> targetSize, core::Vector2<int32_t> origin,
                                uint32_t lumaTextureWidth, uint32_t chromaTextureWidth, VideoConstants& out) noexcept;
    }
}
