/*
 * Stores raster pixels in rows without padding and copies them between owning images, borrowed
 * views and cut-out rectangles. Construction and SetFormat go through ApplyFormat, which sizes the
 * pixels and the palette together, while Resize changes the dimensions alone. Copying has one
 * shared path: ReadRows calls the virtual ReadRow per row, and CopyRect lays a narrower view over
 * the same memory and lets ReadRows pack it. A view taken from an Image borrows its pixels and
 * carries no palette, so drop it before the image is resized, reformatted, assigned to or
 * destroyed.
 */
#include "vyr/graphics/Image.h"

#include "core/ByteBuffer.h"
#include "core/Exception.h"
#include "vyr/graphics/PixelCodec.h"

#include <cstring>

namespace vyr::graphics
{
    // Fill passes a colour's address as a four-byte pattern, which holds only while the struct has
    // no padding.
    static_assert(sizeof(Rgba8) == 4, "a 32-bit colour is its four bytes");

    namespace
    {
        // pitch * height, refused before anything is allocated when it
        // overflows or passes the image size limit.
        uint64_t CheckedByteCount(uint64_t pitch, uint64_t height)
        {
            // The product can pass 64 bits: a width and height near 2^32 at 8 bytes per pixel ask
            // for about 2^67 bytes. A plain multiplication would wrap to a smaller number that
            // might then pass the limit test.
            uint64_t bytes = 0;
            if (__builtin_mul_overflow(pitch, height, &bytes) || bytes > MaxImageBytes)
                core::detail::ThrowOutOfMemory();
            return bytes;
        }

        // Resizes without clearing: gained elements are left as the heap gives
        // them; shrinking keeps the allocation.
        template <typename T>
        void ResizeUncleared(core::Array<T>& array, uint64_t count)
        {
            // Reserve is the step that can fail, and it runs before the count changes, so after an
            // exception the array still has its old count.
            if (count > array.Count())
                array.Reserve(count);
            array.SetCount(count);
        }

        // Two to the power of the index bits, so an index of that width is below the entry count.
        // 0 marks a format without a palette.
        uint64_t PaletteSize(PixelFormat format) noexcept
        {
            switch (format)
            {
            case PixelFormat::PAL1: return 2;
            case PixelFormat::PAL2: return 4;
            case PixelFormat::PAL4: return 16;
            case PixelFormat::PAL8: return 256;
            default: return 0;
            }
        }
    }

    // ---- IImage: the shared operations

    void IImage::ReadRows(uint8_t* destination, uint64_t stride) const
    {
        // The destination needs stride * (height - 1) bytes plus one row. With a stride wider than
        // a row, the bytes between rows are left untouched.
        const unsigned height = Height();
        for (unsigned y = 0; y < height; ++y)
            ReadRow(y, destination + stride * y);
    }

    // An empty rectangle is accepted even on the far edge (x equal to the width, w of 0) and gives
    // empty storage. For the wrap: x = 4294967290 with w = 10 would sum to 4 in 32 bits and look
    // valid.
    MemoryImageView IImage::CopyRect(unsigned x, unsigned y, unsigned w, unsigned h) const
    {
        // In 64 bits: a rectangle far outside must not wrap back inside.
        if (uint64_t(x) + w > Width() || uint64_t(y) + h > Height())
            throw core::InvalidArgument();
        const MemoryImageView view = View();
        const uint64_t b = BytesPerPixel(view.format);
        // The sub-view keeps the source pitch, so its rows step through the full picture while
        // each copies w * b bytes. For a 100-wide R8G8B8A8 picture (pitch 400), the rectangle 20
        // by 3 at (10, 5) starts at byte 10 * 4 + 5 * 400 = 2040 and packs into 3 rows of 80
        // bytes.
        const MemoryImageView rectangle(view.pixels + x * b + y * view.pitch, view.pitch, w, h, view.format);
        const uint64_t rowBytes = w * b;
        MemoryImageView result;
        ResizeUncleared(result.storage, CheckedByteCount(rowBytes, h));
        result.pitch = rowBytes;
        result.width = w;
        result.height = h;
        result.format = view.format;
        rectangle.ReadRows(result.storage.Data(), rowBytes);
        // Taken after the storage has its final size, since growing it can move the allocation.
        result.pixels = result.storage.Data();
        return result;
    }

    // ---- MemoryImageView

    MemoryImageView::MemoryImageView(const MemoryImageView& other)
        : IImage(other), storage(other.storage), pixels(other.pixels), pitch(other.pitch), width(other.width),
          height(other.height), format(other.format)
    {
        // The member list copied the source's pointer, which leads into the source's storage. The
        // same offset is applied to the new storage; a view of foreign memory has empty storage
        // and keeps the pointer as it is.
        if (!other.storage.IsEmpty())
            pixels = storage.Data() + (other.pixels - other.storage.Data());
    }

    // pixels is taken over unchanged, which relies on the array's move handing over the allocation
    // itself. The source is reset so that it does not go on pointing into storage it has given
    // away.
    MemoryImageView::MemoryImageView(MemoryImageView&& other) noexcept
        : IImage(other), storage(static_cast<core::Array<uint8_t>&&>(other.storage)), pixels(other.pixels),
          pitch(other.pitch), width(other.width), height(other.height), format(other.format)
    {
        other.pixels = nullptr;
        other.pitch = 0;
        other.width = 0;
        other.height = 0;
        other.format = PixelFormat::UNKNOWN;
    }

    MemoryImageView& MemoryImageView::operator=(const MemoryImageView& other)
    {
        if (this != &other)
        {
            // The copy may throw while allocating, and this view is still unchanged then; the move
            // that follows cannot throw.
            MemoryImageView copy(other);
            *this = static_cast<MemoryImageView&&>(copy);
        }
        return *this;
    }

    MemoryImageView& MemoryImageView::operator=(MemoryImageView&& other) noexcept
    {
        if (this != &other)
        {
            storage.MoveAssign(static_cast<core::Array<uint8_t>&&>(other.storage));
            pixels = other.pixels;
            pitch = other.pitch;
            width = other.width;
            height = other.height;
            format = other.format;
            other.pixels = nullptr;
            other.pitch = 0;
            other.width = 0;
            other.height = 0;
            other.format = PixelFormat::UNKNOWN;
        }
        return *this;
    }

    Rgba8 MemoryImageView::GetPixel(unsigned x, unsigned y) const
    {
        return ReadPixelRGBA8(pixels + pitch * y, x, format, nullptr);
    }

    void MemoryImageView::ReadRow(unsigned y, uint8_t* destination) const
    {
        const uint64_t bytes = uint64_t(width) * BytesPerPixel(format);
        // memcpy needs valid pointers even for zero bytes, and a default-constructed view has a
        // null one.
        if (bytes != 0)
            std::memcpy(destination, pixels + pitch * y, bytes);
    }

    // ---- Image

    Image::Image(PixelFormat format, unsigned width, unsigned height) : m_width(width), m_height(height)
    {
        // Reads m_width and m_height, so both must be set by the member list first.
        ApplyFormat(format);
    }

    Image::Image(unsigned width, unsigned height, const void* source, uint64_t stride)
        : Image(PixelFormat::R8G8B8A8, width, height)
    {
        const auto* from = static_cast<const uint8_t*>(source);
        const uint64_t rowBytes = uint64_t(width) * 4;
        // Nothing is read from the source for a zero width, so it may be null then.
        if (rowBytes == 0)
            return;
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(Row(y), from + stride * y, rowBytes);
    }

    // An R8G8B8A8 source is copied by rows, its row bytes being equal to this image's pitch.
    // Another format is decoded pixel by pixel through the virtual GetPixel, whose exceptions pass
    // to the caller; a palette image converts this way, but a view of one does not, having no
    // palette.
    Image::Image(const IImage& source) : Image(PixelFormat::R8G8B8A8, source.Width(), source.Height())
    {
        if (source.Format() == PixelFormat::R8G8B8A8)
        {
            source.ReadRows(m_pixels.Data(), m_pitch);
            return;
        }
        for (unsigned y = 0; y < m_height; ++y)
            for (unsigned x = 0; x < m_width; ++x)
                SetPixel(x, y, source.GetPixel(x, y));
    }

    Image::Image(const Image& other)
        : IImage(other), m_format(other.m_format), m_width(other.m_width), m_height(other.m_height),
          m_pitch(other.m_pitch), m_pixels(other.m_pixels), m_palette(other.m_palette)
    {
    }

    Image::Image(Image&& other) noexcept
        : IImage(other), m_format(other.m_format), m_width(other.m_width), m_height(other.m_height),
          m_pitch(other.m_pitch), m_pixels(static_cast<core::Array<uint8_t>&&>(other.m_pixels)),
          m_palette(static_cast<core::Array<uint64_t>&&>(other.m_palette))
    {
        // With a height of 0, row loops find nothing to do in the source, whose pixels now belong
        // to this image.
        other.m_width = 0;
        other.m_height = 0;
        other.m_pitch = 0;
    }

    Image& Image::operator=(const Image& other)
    {
        if (this == &other)
            return *this;
        // Both stores are sized before anything is copied, so a refused
        // allocation leaves this image as it was.
        if (other.m_pixels.Count() > m_pixels.Count())
            m_pixels.Reserve(other.m_pixels.Count());
        if (other.m_palette.Count() > m_palette.Count())
            m_palette.Reserve(other.m_palette.Count());
        m_format = other.m_format;
        m_width = other.m_width;
        m_height = other.m_height;
        m_pitch = other.m_pitch;
        // Capacity is in place from the reservations above, so from here on the copy has no
        // allocation left to fail.
        ResizeUncleared(m_pixels, other.m_pixels.Count());
        if (!m_pixels.IsEmpty())
            std::memcpy(m_pixels.Data(), other.m_pixels.Data(), m_pixels.Count());
        ResizeUncleared(m_palette, other.m_palette.Count());
        if (!m_palette.IsEmpty())
            std::memcpy(m_palette.Data(), other.m_palette.Data(), m_palette.Count() * sizeof(uint64_t));
        return *this;
    }

    Image& Image::operator=(Image&& other) noexcept
    {
        if (this == &other)
            return *this;
        m_format = other.m_format;
        m_width = other.m_width;
        m_height = other.m_height;
        m_pitch = other.m_pitch;
        m_palette.MoveAssign(static_cast<core::Array<uint64_t>&&>(other.m_palette));
        m_pixels.MoveAssign(static_cast<core::Array<uint8_t>&&>(other.m_pixels));
        other.m_width = 0;
        other.m_height = 0;
        other.m_pitch = 0;
        return *this;
    }

    Image::~Image() = default;

    Rgba8 Image::GetPixel(unsigned x, unsigned y) const
    {
        return ReadPixelRGBA8(Row(y), x, m_format, m_palette.IsEmpty() ? nullptr : m_palette.Data());
    }

    void Image::ReadRow(unsigned y, uint8_t* destination) const
    {
        if (m_pitch != 0)
            std::memcpy(destination, Row(y), m_pitch);
    }

    MemoryImageView Image::View() const
    {
        // The view's pointer is not const, hence the cast: writing through the view changes this
        // image although the method is const.
        return MemoryImageView(const_cast<uint8_t*>(m_pixels.Data()), m_pitch, m_width, m_height, m_format);
    }

    void Image::SetFormat(PixelFormat format)
    {
        if (format == m_format)
            return;
        ApplyFormat(format);
    }

    void Image::ApplyFormat(PixelFormat format)
    {
        // Everything that can fail happens before the image changes.
        const uint64_t pitch = uint64_t(m_width) * BytesPerPixel(format);
        const uint64_t bytes = CheckedByteCount(pitch, m_height);
        const uint64_t entries = PaletteSize(format);
        if (entries > m_palette.Count())
            m_palette.Reserve(entries);
        // The last step that can throw. The palette's capacity is already reserved, so the fields
        // and both counts change together. A 100 by 50 image going from R8G8B8A8 to PAL8 drops
        // from 20000 to 5000 bytes and gains 256 palette entries.
        ResizeUncleared(m_pixels, bytes);
        m_format = format;
        m_pitch = pitch;
        ResizeUncleared(m_palette, entries);
    }

    void Image::Resize(unsigned width, unsigned height)
    {
        if (width == m_width && height == m_height)
            return;
        const uint64_t pitch = uint64_t(width) * BytesPerPixel(m_format);
        // Runs before the fields are set, so a refused size leaves the old dimensions in force.
        // Going from 4 to 2 pixels wide in R8G8B8A8 halves the pitch from 16 to 8, and what was
        // pixel 2 of row 0 becomes pixel 0 of row 1.
        ResizeUncleared(m_pixels, CheckedByteCount(pitch, height));
        m_width = width;
        m_height = height;
        m_pitch = pitch;
    }

    void Image::SetPixel(unsigned x, unsigned y, Rgba8 colour)
    {
        StorePixel(m_format, Row(y), x, WidenRgba8(colour));
    }

    void Image::Fill(Rgba8 colour)
    {
        if (m_format == PixelFormat::R8G8B8A8)
        {
            const uint64_t rowBytes = uint64_t(m_width) * 4;
            // Without gaps between rows the whole image is one run and takes a single call, with
            // the length given in bytes.
            if (m_pitch == rowBytes)
                core::FillPattern32(m_pixels.Data(), m_pitch * m_height, &colour);
            else
                for (unsigned y = 0; y < m_height; ++y)
                    core::FillPattern32(Row(y), rowBytes, &colour);
            return;
        }
        // The widened colour is the same for each pixel, so it is computed once outside the loops.
        const uint64_t wide = WidenRgba8(colour);
        for (unsigned y = 0; y < m_height; ++y)
        {
            uint8_t* row = Row(y);
            for (unsigned x = 0; x < m_width; ++x)
                StorePixel(m_format, row, x, wide);
        }
    }
}
