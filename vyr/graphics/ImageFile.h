#pragma once

// The picture codec interfaces. vyr::graphics::IImageFileReader is what every
// picture file reader of the framework offers; vyr::graphics::IImageFileWriter
// extends it for the codecs that can also write (PNG only). Readers answer
// what they hold; a writer's reader operations answer what it has been set up
// to write.
//
// Colour space bytes: 0 sRGB-like gamma (PNG gAMA 45455), 1 linear (gAMA
// 100000), 3 unspecified; a codec refuses the values it cannot represent.

#include "core/Vector.h"
#include "vyr/graphics/PixelFormat.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace vyr::graphics
{
    class IImageFileReader
    {
    public:
        virtual ~IImageFileReader() = default;

        // Decodes a file from the stream.
        virtual void Read(core::Stream& input) = 0;
        // Width and height in pixels.
        virtual core::Vector2<unsigned> GetSize() const = 0;
        virtual PixelFormat GetPixelFormat() const = 0;
        virtual uint8_t GetColourSpace() const = 0;
        // Whether the colours are premultiplied by alpha; the framework's
        // codecs all deliver straight alpha and answer false.
        virtual bool IsPremultiplied() const = 0;
        // The number of images (frames) the reader holds.
        virtual uint32_t GetImageCount() const = 0;

    protected:
        IImageFileReader() = default;
        IImageFileReader(const IImageFileReader&) = default;
        IImageFileReader& operator=(const IImageFileReader&) = default;
    };

    class IImageFileWriter : public IImageFileReader
    {
    public:
        // Writes the file to the stream.
        virtual void Save(core::Stream& output) = 0;
        virtual void SetSize(unsigned width, unsigned height) = 0;
        virtual void SetPixelFormat(PixelFormat format) = 0;
        virtual void SetColourSpace(uint8_t colourSpace) = 0;
        // Makes the smaller mip levels from level 0, where a format keeps them.
        virtual void GenerateMipLevels() = 0;
        // The number of mip levels the file will hold beyond level 0.
        virtual uint32_t GetMipLevelCount() const = 0;
        // Takes the pixels of one slice and mip level: rows pitch bytes apart,
        // in the pixel format set.
        virtual void SetPixels(uint32_t slice, uint32_t mipLevel, const void* pixels, uint64_t pitch) = 0;

    protected:
        IImageFileWriter() = default;
        IImageFileWriter(const IImageFileWriter&) = default;
        IImageFileWriter& operator=(const IImageFileWriter&) = default;
    };
}
