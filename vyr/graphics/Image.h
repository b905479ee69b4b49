#pragma once

// The framework's raster image. vyr::graphics::IImage is what every picture
// and view of pixels offers its users (texture upload, picture writers, the
// canvas); vyr::graphics::Image owns its pixels and palette;
// vyr::graphics::MemoryImageView describes pixels that live elsewhere, or owns
// a copied rectangle.
//
// Image rows carry no padding: the pitch is always the width times the bytes
// per pixel ((bits + 7) / 8, so palette formats keep one byte per pixel,
// although their indices are packed as the format says). Colours: see
// vyr/graphics/PixelFormat.h.

#include "core/Array.h"
#include "core/Vector.h"
#include "vyr/graphics/PixelFormat.h"

#include <cstdint>

namespace vyr::graphics
{
    class MemoryImageView;

    class IImage
    {
    public:
        virtual ~IImage() = default;

        virtual PixelFormat Format() const = 0;
        virtual core::Vector2<unsigned> Size() const = 0;
        virtual unsigned Width() const = 0;
        virtual unsigned Height() const = 0;
        // The pixel at column x of row y. Raises core::InvalidArgument for
        // UNKNOWN and core::NotImplemented for formats that cannot be decoded.
        // x and y are not checked.
        virtual Rgba8 GetPixel(unsigned x, unsigned y) const = 0;
        // Copies the bytes of row y to the destination.
        virtual void ReadRow(unsigned y, uint8_t* destination) const = 0;
        // Copies every row, row y to destination + stride * y.
        virtual void ReadRows(uint8_t* destination, uint64_t stride) const;
        // A non-owning view of the whole picture.
        virtual MemoryImageView View() const = 0;
        // A view that owns a copy of the rectangle; core::InvalidArgument when
        // the rectangle leaves the picture.
        virtual MemoryImageView CopyRect(unsigned x, unsigned y, unsigned w, unsigned h) const;

    protected:
        IImage() = default;
        IImage(const IImage&) = default;
        IImage& operator=(const IImage&) = default;
    };

    class MemoryImageView final : public IImage
    {
    public:
        MemoryImageView() noexcept = default;
        // A view of foreign memory: valid as long as that memory is.
        MemoryImageView(uint8_t* pixels, uint64_t pitch, unsigned width, unsigned height, PixelFormat format) noexcept
            : pixels(pixels), pitch(pitch), width(width), height(height), format(format)
        {
        }
        // Copies the owned storage too; the copy's pixels point into its own
        // storage when the source owns its pixels.
        MemoryImageView(const MemoryImageView& other);
        MemoryImageView(MemoryImageView&& other) noexcept;
        MemoryImageView& operator=(const MemoryImageView& other);
        MemoryImageView& operator=(MemoryImageView&& other) noexcept;
        ~MemoryImageView() override = default;

        PixelFormat Format() const override { return format; }
        core::Vector2<unsigned> Size() const override { return {width, height}; }
        unsigned Width() const override { return width; }
        unsigned Height() const override { return height; }
        // Without a palette: palette formats raise core::NotImplemented.
        Rgba8 GetPixel(unsigned x, unsigned y) const override;
        // Copies width * bytes per pixel (not the pitch).
        void ReadRow(unsigned y, uint8_t* destination) const override;
        MemoryImageView View() const override { return *this; }

        // Empty for a view of foreign memory; the pixels of a copied rectangle.
        core::Array<uint8_t> storage;
        uint8_t* pixels = nullptr;
        uint64_t pitch = 0;
        unsigned width = 0;
        unsigned height = 0;
        PixelFormat format = PixelFormat::UNKNOWN;
    };

    class Image final : public IImage
    {
    public:
        // UNKNOWN, 0 by 0.
        Image() noexcept = default;
        // Pixel storage of pitch * height bytes with unspecified contents and
        // the format's palette (unspecified entries). core::OutOfMemory when the
        // size exceeds MaxImageBytes or the heap refuses.
        Image(PixelFormat format, unsigned width, unsigned height);
        // An R8G8B8A8 copy of width * 4 bytes from source + stride * y per row.
        Image(unsigned width, unsigned height, const void* source, uint64_t stride);
        // An R8G8B8A8 copy of any image or view.
        explicit Image(const IImage& source);
        Image(const Image& other);
        // The source keeps its format and is left 0 by 0 and empty.
        Image(Image&& other) noexcept;
        Image& operator=(const Image& other);
        Image& operator=(Image&& other) noexcept;
        ~Image() override;

        PixelFormat Format() const override { return m_format; }
        core::Vector2<unsigned> Size() const override { return {m_width, m_height}; }
        unsigned Width() const override { return m_width; }
        unsigned Height() const override { return m_height; }
        Rgba8 GetPixel(unsigned x, unsigned y) const override;
        // Copies Pitch() bytes.
        void ReadRow(unsigned y, uint8_t* destination) const override;
        MemoryImageView View() const override;

        // Changes the format without converting the bytes: the pitch becomes
        // width * bytes per pixel, the storage pitch * height bytes and the
        // palette is sized for the format. Nothing happens for the current
        // format.
        void SetFormat(PixelFormat format);
        // New size without moving bytes (rows shift when the width changes).
        void Resize(unsigned width, unsigned height);
        // Stores the colour (widened to 64 bits) as pixel x of row y; no bounds
        // check. core::NotImplemented for formats that cannot be stored.
        void SetPixel(unsigned x, unsigned y, Rgba8 colour);
        // Every pixel set to the colour.
        void Fill(Rgba8 colour);

        uint64_t Pitch() const noexcept { return m_pitch; }
        uint8_t* Pixels() noexcept { return m_pixels.Data(); }
        const uint8_t* Pixels() const noexcept { return m_pixels.Data(); }
        uint8_t* Row(unsigned y) noexcept { return m_pixels.Data() + m_pitch * y; }
        const uint8_t* Row(unsigned y) const noexcept { return m_pixels.Data() + m_pitch * y; }
        // Pitch() * Height() bytes.
        uint64_t ByteCount() const noexcept { return m_pixels.Count(); }
        // 64-bit colours: 2, 4, 16 or 256 entries for PAL1, PAL2, PAL4, PAL8.
        core::Array<uint64_t>& Palette() noexcept { return m_palette; }
        const core::Array<uint64_t>& Palette() const noexcept { return m_palette; }

    private:
        void ApplyFormat(PixelFormat format);

        PixelFormat m_format = PixelFormat::UNKNOWN;
        unsigned m_width = 0;
        unsigned m_height = 0;
        uint64_t m_pitch = 0;
        core::Array<uint8_t> m_pixels;
        core::Array<uint64_t> m_palette;
    };
}
