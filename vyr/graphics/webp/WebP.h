#pragma once

// vyr::graphics::webp::WebP: the picture reader for WebP files: the simple
// lossy ("VP8 ") and lossless ("VP8L") forms and the extended form ("VP8X")
// with alpha and animation. Animation frames are composed on the canvas
// (disposal, blending, the key-frame rule) and kept as full-canvas R8G8B8A8
// images; a still picture is R8G8B8, or R8G8B8A8 when it has alpha. Timing,
// loop count, background colour, ICC profiles and metadata are not kept.
//
//   vyr::graphics::webp::WebP reader;
//   reader.Read(stream);
//   const vyr::graphics::Image& first = reader.Frames()[0];
//
// Failures: vyr::graphics::webp::BadFormat with a message ("premature end of
// file" when the stream ends inside a structure); a failed Read keeps the
// frames held before. Pictures are bounded by MaxPixels: a larger canvas is
// "canvas too large", and an animation stops cleanly before a frame that
// would bring the frames and working canvases past it. core::OutOfMemory and
// the stream's other exceptions pass through.

#include "vyr/graphics/FrameList.h"
#include "vyr/graphics/ImageFile.h"

#include <cstdint>

namespace vyr::graphics::webp
{
    class WebP final : public IImageFileReader
    {
    public:
        // The picture budget in pixels.
        static constexpr uint64_t MaxPixels = uint64_t(1) << 28;

        WebP() noexcept = default;
        ~WebP() override = default;

        WebP(const WebP&) = delete;
        WebP& operator=(const WebP&) = delete;

        void Read(core::Stream& input) override;
        core::Vector2<unsigned> GetSize() const override { return {m_width, m_height}; }
        PixelFormat GetPixelFormat() const override { return m_format; }
        uint8_t GetColourSpace() const override { return 0; }
        bool IsPremultiplied() const override { return false; }
        uint32_t GetImageCount() const override { return static_cast<uint32_t>(m_frames.Count()); }

        const FrameList& Frames() const noexcept { return m_frames; }

    private:
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        PixelFormat m_format = PixelFormat::UNKNOWN;
        FrameList m_frames;
    };
}
