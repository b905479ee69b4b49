#pragma once

// vyr::graphics::LegacyImage: the older pixel record that the PNG reader
// decodes into and text drawing renders glyphs through, with its read-only
// views (vyr::graphics::ILegacyImageView) and its conversion into other pixel
// formats.
//
// Unlike vyr::graphics::Image, a record's rows use the padded row pitch of
// its format (vyr::graphics::RowPitch): 24-, 48- and 16-bit rows are padded
// to a multiple of 4 bytes and palette rows are packed. Its palette holds
// 32-bit colours.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/Vector.h"
#include "vyr/graphics/PixelFormat.h"

#include <cstdint>

namespace vyr::graphics
{
    // A picture in memory; views never convert or copy and are valid only
    // while the memory they describe is.
    class ILegacyImageView
    {
    public:
        virtual ~ILegacyImageView() = default;
        virtual PixelFormat Format() const = 0;
        // The first byte of row 0.
        virtual uint8_t* Data() const = 0;
        virtual uint64_t Pitch() const = 0;
        virtual core::Vector2<uint32_t> Size() const = 0;
        virtual uint32_t Width() const { return Size().x; }
        virtual uint32_t Height() const { return Size().y; }

    protected:
        ILegacyImageView() = default;
        ILegacyImageView(const ILegacyImageView&) = default;
        ILegacyImageView& operator=(const ILegacyImageView&) = default;
    };

    // Owns its buffer (from the C allocator, freed by the destructor): the
    // result of a conversion.
    class LegacyMemoryImageView final : public ILegacyImageView
    {
    public:
        LegacyMemoryImageView(uint8_t* buffer, uint64_t pitch, uint32_t width, uint32_t height,
                              PixelFormat format) noexcept
            : m_buffer(buffer), m_pitch(pitch), m_width(width), m_height(height), m_format(format)
        {
        }
        LegacyMemoryImageView(const LegacyMemoryImageView&) = delete;
        LegacyMemoryImageView& operator=(const LegacyMemoryImageView&) = delete;
        ~LegacyMemoryImageView() override;

        PixelFormat Format() const override { return m_format; }
        uint8_t* Data() const override { return m_buffer; }
        uint64_t Pitch() const override { return m_pitch; }
        core::Vector2<uint32_t> Size() const override { return {m_width, m_height}; }

    private:
        uint8_t* m_buffer;
        uint64_t m_pitch;
        uint32_t m_width;
        uint32_t m_height;
        PixelFormat m_format;
    };

    // Describes memory owned elsewhere: a record's own buffer, a DIB section,
    // mapped texture memory.
    class MemoryAliasImageView final : public ILegacyImageView
    {
    public:
        MemoryAliasImageView(uint8_t* buffer, uint64_t pitch, uint32_t width, uint32_t height,
                             PixelFormat format) noexcept
            : m_buffer(buffer), m_pitch(pitch), m_width(width), m_height(height), m_format(format)
        {
        }

        PixelFormat Format() const override { return m_format; }
        uint8_t* Data() const override { return m_buffer; }
        uint64_t Pitch() const override { return m_pitch; }
        core::Vector2<uint32_t> Size() const override { return {m_width, m_height}; }

    private:
        uint8_t* m_buffer;
        uint64_t m_pitch;
        uint32_t m_width;
        uint32_t m_height;
        PixelFormat m_format;
    };

    // Describes memory owned elsewhere; what a texture read-back hands its
    // callback.
    class ImageView final : public ILegacyImageView
    {
    public:
        ImageView(PixelFormat format, uint32_t width, uint32_t height, uint8_t* buffer, uint64_t pitch) noexcept
            : m_format(format), m_width(width), m_height(height), m_buffer(buffer), m_pitch(pitch)
        {
        }

        PixelFormat Format() const override { return m_format; }
        uint8_t* Data() const override { return m_buffer; }
        uint64_t Pitch() const override { return m_pitch; }
        core::Vector2<uint32_t> Size() const override { return {m_width, m_height}; }

    private:
        PixelFormat m_format;
        uint32_t m_width;
        uint32_t m_height;
        uint8_t* m_buffer;
        uint64_t m_pitch;
    };

    class LegacyImage
    {
    public:
        // UNKNOWN, 0 by 0, no buffer, clip letting every non-negative
        // coordinate through.
        LegacyImage() noexcept = default;
        LegacyImage(const LegacyImage&) = delete;
        LegacyImage& operator=(const LegacyImage&) = delete;
        LegacyImage(LegacyImage&& other) noexcept;
        LegacyImage& operator=(LegacyImage&& other) noexcept;
        ~LegacyImage();

        PixelFormat Format() const noexcept { return format; }
        uint32_t Width() const noexcept { return width; }
        uint32_t Height() const noexcept { return height; }
        // Valid after Pixels.
        uint64_t Pitch() const noexcept { return pitch; }

        // The buffer, allocated (contents unspecified) when there is none:
        // height * RowPitch(format, width) bytes. Raises a plain core::Exception
        // when it cannot be allocated or would exceed MaxImageBytes, and what
        // RowPitch raises.
        uint8_t* Pixels();
        // A new format drops the buffer; the palette is sized for the format
        // (2, 4, 16 or 256 entries for PAL1-PAL8, none otherwise) every time.
        void SetFormat(PixelFormat newFormat);
        // A new size drops the buffer.
        void SetSize(uint32_t newWidth, uint32_t newHeight);
        // core::InvalidArgument for an index past the palette, then
        // UnsupportedOperation for a record without a palette format.
        void SetPaletteEntry(uint32_t index, Rgba8 colour);
        // Writes pixel (x, y) of an R8G8B8 or R8G8B8A8 record; ignored outside
        // the clip rectangle (both limits inclusive) or outside the picture.
        // UnsupportedOperation for other formats.
        void PutPixel(uint32_t x, uint32_t y, Rgba8 colour);
        // Pixel (x, y) of an R8G8B8A8 record, or the high bytes of an
        // R16G16B16A16 one. UnsupportedOperation for other formats,
        // core::OutOfBounds outside the picture.
        Rgba8 GetPixel(uint32_t x, uint32_t y);
        // Composites the premultiplied source (R8G8B8A8 or R16G16B16A16) onto
        // this R8G8B8A8 record at (x, y): each channel becomes
        // s + (1 - s.A * opacity / 255) * d, saturated to 0-255.
        void Blend(LegacyImage& source, int32_t x, int32_t y, float opacity);
        // The picture in the target format: an alias of the buffer when the
        // format is the same, else a new view that owns converted pixels.
        // core::NotImplemented for pairs outside the conversion table.
        core::Ptr<ILegacyImageView> ConvertTo(PixelFormat target);

        PixelFormat format = PixelFormat::UNKNOWN;
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t pitch = 0;
        uint8_t* buffer = nullptr;
        core::Array<Rgba8> palette;
        bool stale = true;
        // Left, top, width, height; limits where PutPixel writes.
        core::Rect<int32_t> clip{0, 0, 2147483647, 2147483647};

    private:
        void DropBuffer() noexcept;
    };
}
