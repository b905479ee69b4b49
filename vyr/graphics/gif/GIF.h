#pragma once

// vyr::graphics::gif::GIF: the picture reader for GIF files (87a and 89a).
// A decode gives one R8G8B8A8 image of the whole logical screen per image in
// the file: the screen as it stands after that image has been drawn over the
// earlier ones with GIF disposal (2 clears to transparent black) and
// transparency. Timing, looping and the background colour are not kept.
//
//   vyr::graphics::gif::GIF reader;
//   reader.Read(stream);
//   const vyr::graphics::Image& first = reader.Frames()[0];
//
// Failures: vyr::graphics::gif::BadFormat with a message ("premature end of
// file" for a stream that ends inside a structure); a failed Read keeps the
// frames held before. A file cut cleanly between blocks keeps the frames
// decoded so far. Pictures are bounded by MaxPixels: a logical screen larger
// than it is "logical screen too large", and decoding stops cleanly before a
// frame that would bring the frames' total past it. core::OutOfMemory and the
// stream's other exceptions pass through.

#include "vyr/graphics/FrameList.h"
#include "vyr/graphics/ImageFile.h"

#include <cstdint>

namespace vyr::graphics::gif
{
    class GIF final : public IImageFileReader
    {
    public:
        // The picture budget in pixels: the canvas and every frame count.
        static constexpr uint64_t MaxPixels = uint64_t(1) << 28;

        GIF() noexcept = default;
        ~GIF() override = default;

        GIF(const GIF&) = delete;
        GIF& operator=(const GIF&) = delete;

        void Read(core::Stream& input) override;
        core::Vector2<unsigned> GetSize() const override { return {m_width, m_height}; }
        PixelFormat GetPixelFormat() const override { return PixelFormat::R8G8B8A8; }
        uint8_t GetColourSpace() const override { return 0; }
        bool IsPremultiplied() const override { return false; }
        uint32_t GetImageCount() const override { return static_cast<uint32_t>(m_frames.Count()); }

        const FrameList& Frames() const noexcept { return m_frames; }

    private:
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        FrameList m_frames;
    };
}
