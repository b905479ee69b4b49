/*
 * Recognises a picture file by its first bytes and turns it into an image with four bytes per
 * pixel. DecodePicture sends PNG data to DecodePng and the other known types through a stream to
 * their readers, whose output ConvertToR8G8B8A8 expands. For a JPEG the EXIF orientation is read
 * from the file bytes, separately from the reader, and applied last, since the turning step copies
 * whole four-byte pixels. The EXIF functions check each offset against the size before reading and
 * fall back to orientation 1.
 */
#include "browser/graphics/PictureDecoding.h"

#include "browser/graphics/PngDecoder.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/gif/GIF.h"
#include "vyr/graphics/jpg/JPG.h"
#include "vyr/graphics/webp/WebP.h"

#include <cstring>
#include <utility>

namespace browser::graphics
{
    namespace
    {
        // Reads two bytes in the order the TIFF block declares: 2A 00 is 42 in little-endian
        // order, 00 2A is 42 in big-endian order.
        uint32_t ExifU16(const uint8_t* p, bool little) noexcept
        {
            return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | uint32_t(p[1]);
        }

        uint32_t ExifU32(const uint8_t* p, bool little) noexcept
        {
            return little ? ExifU16(p, true) | ExifU16(p + 2, true) << 16 : ExifU16(p, false) << 16 | ExifU16(p + 2, false);
        }

        // The orientation tag of a TIFF block, or 1.
        uint32_t ReadTiffOrientation(const uint8_t* tiff, uint64_t size) noexcept
        {
            // The header takes eight bytes: the byte order mark, the number 42 and the offset of
            // the first directory, counted from the start of the block.
            if (size < 8)
                return 1;
            bool little;
            if (tiff[0] == 'I' && tiff[1] == 'I')
                little = true;
            else if (tiff[0] == 'M' && tiff[1] == 'M')
                little = false;
            else
                return 1;
            if (ExifU16(tiff + 2, little) != 42)
                return 1;
            const uint64_t directory = ExifU32(tiff + 4, little);
            // The first comparison keeps the subtraction in the second from wrapping; the two
            // bytes asked for hold the entry count.
            if (directory > size || size - directory < 2)
                return 1;
            const uint32_t count = ExifU16(tiff + directory, little);
            for (uint32_t i = 0; i < count; ++i)
            {
                // Entries are 12 bytes each and follow the two-byte count. With the directory at
                // 8, entry 0 starts at 10 and entry 1 at 22. The 64-bit sum cannot wrap, so a
                // count larger than the block simply ends the loop at the check below.
                const uint64_t entry = directory + 2 + uint64_t(i) * 12;
                if (entry + 12 > size)
                    break;
                const uint8_t* p = tiff + entry;
                // An entry holds the tag, the type, a count and, from byte 8, the value. Type 3 is
                // a 16-bit number, which sits in the first two of the four value bytes in either
                // byte order.
                if (ExifU16(p, little) == 0x0112 && ExifU16(p + 2, little) == 3)
                {
                    const uint32_t value = ExifU16(p + 8, little);
                    return value >= 1 && value <= 8 ? value : 1;
                }
            }
            return 1;
        }

        bool DecodePictureThroughReaders(PictureType type, const uint8_t* bytes, uint64_t length,
                                         vyr::graphics::Image& image)
        {
            core::MemoryStream stream(bytes, length);
            switch (type)
            {
            case PictureType::JPEG:
            {
                vyr::graphics::jpg::JPG reader;
                reader.Read(stream);
                // A reader that produced no picture leaves the format unknown; such an image must
                // not reach the conversion.
                if (reader.GetImage().Format() == vyr::graphics::PixelFormat::UNKNOWN)
                    return false;
                image = ApplyExifOrientation(ConvertToR8G8B8A8(reader.GetImage()), ReadExifOrientation(bytes, length));
                return true;
            }
            case PictureType::GIF:
            {
                vyr::graphics::gif::GIF reader;
                reader.Read(stream);
                // Guards the access to the first frame below.
                if (reader.Frames().IsEmpty())
                    return false;
                image = ConvertToR8G8B8A8(reader.Frames()[0]);
                return true;
            }
            case PictureType::WebP:
            {
                vyr::graphics::webp::WebP reader;
                reader.Read(stream);
                if (reader.Frames().IsEmpty())
                    return false;
                image = ConvertToR8G8B8A8(reader.Frames()[0]);
                return true;
            }
            default:
                return false;
            }
        }
    }

    PictureType SniffPictureType(const uint8_t* b, uint64_t length) noexcept
    {
        // Each test checks the length before it reads, so short input falls through to Unknown. A
        // first byte of 0x89 settles the matter: if the other seven signature bytes differ, no
        // other type is tried.
        if (length >= 8 && b[0] == 0x89)
            return std::memcmp(b + 1, "PNG\r\n\x1A\n", 7) == 0 ? PictureType::PNG : PictureType::Unknown;
        if (length < 3)
            return PictureType::Unknown;
        if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
            return PictureType::JPEG;
        if (length >= 6 && b[0] == 'G')
            return std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0 ? PictureType::GIF
                                                                                       : PictureType::Unknown;
        // Bytes 4 to 7 hold the container's size and are skipped. The second comparison covers the
        // WEBP mark and the first two letters of the chunk after it, hence 14 bytes.
        if (length >= 14 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBPVP", 6) == 0)
            return PictureType::WebP;
        return PictureType::Unknown;
    }

    bool DecodePicture(const uint8_t* bytes, uint64_t length, vyr::graphics::Image& image)
    {
        const PictureType type = SniffPictureType(bytes, length);
        if (type == PictureType::PNG)
            return DecodePng(bytes, length, image);
        if (type == PictureType::Unknown)
            return false;
        try
        {
            return DecodePictureThroughReaders(type, bytes, length, image);
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    vyr::graphics::Image ConvertToR8G8B8A8(const vyr::graphics::Image& source)
    {
        const vyr::graphics::PixelFormat format = source.Format();
        // Only these two formats are expanded; an image in any other format is returned as a plain
        // copy.
        if (format != vyr::graphics::PixelFormat::R8G8B8 && format != vyr::graphics::PixelFormat::Y8)
            return vyr::graphics::Image(source);
        const unsigned width = source.Width();
        const unsigned height = source.Height();
        vyr::graphics::Image out(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
        const vyr::graphics::MemoryImageView view = source.View();
        const bool grey = format == vyr::graphics::PixelFormat::Y8;
        for (unsigned y = 0; y < height; ++y)
        {
            // Source rows are found by the view's pitch, which may differ from the width times the
            // pixel size.
            const uint8_t* from = view.pixels + view.pitch * y;
            uint8_t* to = out.Row(y);
            for (unsigned x = 0; x < width; ++x, to += 4)
            {
                if (grey)
                {
                    to[0] = to[1] = to[2] = from[x];
                }
                else
                {
                    // Widened to 64 bits so that three times the column cannot wrap.
                    to[0] = from[3 * uint64_t(x)];
                    to[1] = from[3 * uint64_t(x) + 1];
                    to[2] = from[3 * uint64_t(x) + 2];
                }
                to[3] = 255;
            }
        }
        return out;
    }

    uint32_t ReadExifOrientation(const uint8_t* bytes, uint64_t length) noexcept
    {
        // Walks the JPEG segments, starting after the two-byte start marker that SniffPictureType
        // has already matched.
        uint64_t position = 2;
        while (position + 4 <= length)
        {
            if (bytes[position] != 0xFF)
                return 1;
            const uint8_t marker = bytes[position + 1];
            // A marker may be preceded by extra 0xFF bytes; stepping one byte at a time finds the
            // last of them.
            if (marker == 0xFF)
            {
                ++position;
                continue;
            }
            // End of image or start of scan: the segments that can carry EXIF data come before
            // these.
            if (marker == 0xD9 || marker == 0xDA)
                return 1;
            // The length counts its own two bytes but not the marker, so less than 2 is invalid
            // and the next marker is at position + 2 + segment. A segment of length 16 at position
            // 2 is followed by one at 20.
            const uint64_t segment = uint64_t(bytes[position + 2]) << 8 | bytes[position + 3];
            if (segment <= 1 || position + 2 + segment > length)
                return 1;
            // A length of 8 covers the length field and the six identifier bytes, so the
            // comparison stays inside the segment. The TIFF block follows at position + 10 with
            // segment - 8 bytes. A segment of this kind with another identifier is skipped like
            // the rest.
            if (marker == 0xE1 && segment >= 8 && std::memcmp(bytes + position + 4, "Exif\0\0", 6) == 0)
            {
                if (segment - 8 < 8)
                    return 1;
                return ReadTiffOrientation(bytes + position + 10, segment - 8);
            }
            position += segment + 2;
        }
        return 1;
    }

    vyr::graphics::Image ApplyExifOrientation(vyr::graphics::Image&& image, uint32_t orientation)
    {
        if (orientation < 2 || orientation > 8)
            return std::move(image);
        const unsigned w = image.Width();
        const unsigned h = image.Height();
        // Orientations 5 to 8 exchange rows and columns, so the output takes the source's height
        // as its width.
        const bool swapped = orientation >= 5;
        vyr::graphics::Image out(vyr::graphics::PixelFormat::R8G8B8A8, swapped ? h : w, swapped ? w : h);
        const unsigned outWidth = out.Width();
        const unsigned outHeight = out.Height();
        for (unsigned y = 0; y < outHeight; ++y)
        {
            uint8_t* to = out.Row(y);
            for (unsigned x = 0; x < outWidth; ++x)
            {
                // Works backwards: for each output pixel it finds the source pixel, so every
                // output pixel is written exactly once.
                unsigned sx = x;
                unsigned sy = y;
                switch (orientation)
                {
                case 2: sx = w - 1 - x; sy = y; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sx = x; sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                // A clockwise quarter turn. For a 4 by 2 source the output is 2 by 4; its pixel
                // (0, 0) comes from (0, 1), the bottom left, and (1, 0) from (0, 0), the top left.
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                // Only orientation 8 gets here, as the range was checked on entry: a
                // counterclockwise quarter turn.
                default: sx = w - 1 - y; sy = x; break;
                }
                std::memcpy(to + 4 * uint64_t(x), image.Row(sy) + 4 * uint64_t(sx), 4);
            }
        }
        return out;
    }
}
