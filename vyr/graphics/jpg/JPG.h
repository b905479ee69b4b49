#pragma once

// vyr::graphics::jpg::JPG: the picture reader for JPEG files (baseline,
// extended sequential and progressive Huffman-coded frames of 8-bit samples,
// 1, 3 or 4 components, JFIF and Adobe conventions). A decode reads the whole
// stream and gives one image: Y8 for greyscale files, R8G8B8 for colour
// (YCbCr, RGB, CMYK and YCCK), rows packed without gaps.
//
//   vyr::graphics::jpg::JPG reader;
//   reader.Read(stream);                      // the whole file
//   const vyr::graphics::Image& image = reader.GetImage();
//
// Failures: vyr::graphics::jpg::BadFormat with a message for malformed data
// (also for a picture of more than MaxPixels pixels); core::NotImplemented for
// lossless, hierarchical and arithmetic-coded files, precisions other than 8
// bits, heights given by DNL and component counts other than 1, 3 and 4;
// core::OutOfMemory and the stream's own exceptions pass through. A failed
// Read leaves the image the reader held before.

#include "vyr/graphics/Image.h"
#include "vyr/graphics/ImageFile.h"

#include <cstdint>

namespace vyr::graphics::jpg
{
    class JPG final : public IImageFileReader
    {
    public:
        // The largest picture read, in pixels (the picture budget).
        static constexpr uint64_t MaxPixels = uint64_t(1) << 28;

        JPG() noexcept = default;
        ~JPG() override = default;

        JPG(const JPG&) = delete;
        JPG& operator=(const JPG&) = delete;

        void Read(core::Stream& input) override;
        core::Vector2<unsigned> GetSize() const override { return m_image.Size(); }
        PixelFormat GetPixelFormat() const override { return m_image.Format(); }
        uint8_t GetColourSpace() const override { return 0; }
        bool IsPremultiplied() const override { return false; }
        uint32_t GetImageCount() const override { return m_image.Format() != PixelFormat::UNKNOWN ? 1 : 0; }

        const Image& GetImage() const noexcept { return m_image; }
        Image& GetImage() noexcept { return m_image; }

    private:
        Image m_image;
    };
}
