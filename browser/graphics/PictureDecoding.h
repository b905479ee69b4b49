#pragma once

// Picture files into R8G8B8A8 images: the type is sniffed from the first
// bytes (PNG, JPEG, GIF, WebP), the matching reader decodes the file (the
// page's PNG decoder, the framework's JPEG, GIF and WebP readers; only the
// first frame of an animation), the result is expanded to R8G8B8A8 and a
// JPEG is turned upright by its EXIF orientation.
//
//   vyr::graphics::Image image;
//   if (browser::graphics::DecodePicture(bytes, count, image)) ...
//
// Reentrant, no shared state. DecodePicture answers false for an unknown
// type and for any failure of a reader or of the conversion (every
// core::Exception, out of memory included, becomes false); faulty EXIF data
// never fails a decode. ConvertToR8G8B8A8 and ApplyExifOrientation raise
// core::OutOfMemory; the sniffer and the EXIF reader never fail.

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser::graphics
{
    enum class PictureType : uint8_t
    {
        Unknown = 0,
        PNG = 1,
        JPEG = 2,
        GIF = 3,
        WebP = 4,
    };

    PictureType SniffPictureType(const uint8_t* bytes, uint64_t length) noexcept;

    // True with the picture in image; false leaves image unspecified.
    bool DecodePicture(const uint8_t* bytes, uint64_t length, vyr::graphics::Image& image);

    // An R8G8B8A8 image of the same size (opaque for R8G8B8 and Y8 sources).
    vyr::graphics::Image ConvertToR8G8B8A8(const vyr::graphics::Image& source);

    // The Orientation of a JPEG file's EXIF data, 1 to 8; 1 whenever
    // anything does not fit.
    uint32_t ReadExifOrientation(const uint8_t* bytes, uint64_t length) noexcept;

    // The image turned upright; orientations outside 2 to 8 return it as it is.
    vyr::graphics::Image ApplyExifOrientation(vyr::graphics::Image&& image, uint32_t orientation);
}
