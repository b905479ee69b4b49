#pragma once

// vyr::graphics::png::PNG: the PNG writer. It writes an 8- or 16-bit
// truecolour image, with or without alpha, not interlaced, every row with
// filter None and all image data in one IDAT chunk deflated at level 9; a
// gAMA chunk follows the colour space and tEXt/iTXt chunks the text entries.
//
//   vyr::graphics::png::PNG png;
//   png.SetImage(image);               // R8G8B8, R16G16B16, R8G8B8A8, R16G16B16A16
//   png.Save(stream);                  // needs Position and Seek
//
// It does not decode: reading is vyr::graphics::png::Decoder's job, and the
// reader operations here only report the set-up. Nothing is logged; every
// failure is an exception, and a failing Save leaves what it had written.

#include "core/Array.h"
#include "core/String.h"
#include "vyr/graphics/ImageFile.h"

#include <cstdint>

namespace vyr::graphics
{
    class IImage;
}

namespace vyr::graphics::png
{
    class PNG final : public IImageFileWriter
    {
    public:
        // The raw rows (height rows of a filter byte and the pixel bytes) may
        // take at most this many bytes, so that their compressed form is sure
        // to fit one chunk (2^31 - 1 bytes) even when deflate cannot shrink it.
        static constexpr uint64_t MaxRowsBytes = (uint64_t(1) << 31) - (uint64_t(1) << 22);

        // 0 by 0, 8-bit truecolour with alpha, colour space 3 (no gAMA), no text.
        PNG() noexcept = default;
        ~PNG() override;

        PNG(const PNG&) = delete;
        PNG& operator=(const PNG&) = delete;

        // Reader operations: Read raises core::NotImplemented; the others
        // report the set-up (no images held, straight alpha).
        void Read(core::Stream& input) override;
        core::Vector2<unsigned> GetSize() const override { return {m_width, m_height}; }
        PixelFormat GetPixelFormat() const override;
        uint8_t GetColourSpace() const override { return m_colourSpace; }
        bool IsPremultiplied() const override { return false; }
        uint32_t GetImageCount() const override { return 0; }

        void Save(core::Stream& output) override;
        // Stores the size and resizes the rows (their bytes are not moved).
        // core::InvalidArgument, with nothing changed, when the rows would
        // exceed MaxRowsBytes.
        void SetSize(unsigned width, unsigned height) override;
        // R8G8B8, R16G16B16, R8G8B8A8 or R16G16B16A16; core::NotImplemented
        // for any other format.
        void SetPixelFormat(PixelFormat format) override;
        // 0 (gAMA 45455), 1 (gAMA 100000) or 3 (no gAMA); core::NotImplemented
        // for any other value, which leaves the colour space as it was.
        void SetColourSpace(uint8_t colourSpace) override;
        // Raises core::FeatureNotSupported: a PNG has one level.
        void GenerateMipLevels() override;
        uint32_t GetMipLevelCount() const override { return 0; }
        // Copies the rows of slice 0, mip level 0 (core::InvalidArgument for
        // others) from pixels, rows pitch bytes apart, in the format set.
        void SetPixels(uint32_t slice, uint32_t mipLevel, const void* pixels, uint64_t pitch) override;

        // Format, size and pixels from the image; the format must be one of
        // the four that SetPixelFormat takes.
        void SetImage(const IImage& image);

        // Format and size from the image, whose pixels Save then reads and
        // filters a few rows at a time instead of a copy of them all made now:
        // the image must stay alive and unchanged until Save. Setting the size,
        // format or pixels afterwards drops the reference. Errors as SetImage's,
        // which leave the size 0 by 0.
        void ReferToImage(const IImage& image);

        // Fast encoding for the rows set after it (for an image referred to, at Save): each row filtered by Sub
        // (every byte less the byte one pixel to its left) and deflated at
        // level 1 with a small hash table, in independent segments of about 64 KB, instead of
        // unfiltered at level 9; several times faster, and smaller on smooth pictures, larger on some others.
        void SetFastEncoding(bool fast) noexcept { m_fast = fast; }

        // Adds a text entry, written in order as tEXt, or as iTXt when the
        // text is valid UTF-8 beyond ASCII.
        void AddText(core::StringView keyword, core::StringView text);

    private:
        struct TextEntry
        {
            core::String keyword;
            core::String text;
        };

        // Bytes per pixel of the colour type and bit depth; core::NotImplemented
        // for other combinations.
        static uint32_t BytesPerPixel(uint8_t colourType, uint8_t bitDepth);
        // The rows' byte count for the size and layout, refused above MaxRowsBytes.
        static uint64_t RowsBytes(unsigned width, unsigned height, uint8_t colourType, uint8_t bitDepth);

        void WriteHeader(core::Stream& output);
        void WriteTextChunks(core::Stream& output);
        void WriteImageData(core::Stream& output);
        // One row's filter byte and filtered bytes from the pixels in the format set.
        void FilterRow(uint8_t* target, const uint8_t* source) const;

        unsigned m_width = 0;
        unsigned m_height = 0;
        uint8_t m_bitDepth = 8;
        uint8_t m_colourType = 6;
        uint8_t m_compressionMethod = 0;
        uint8_t m_filterMethod = 0;
        uint8_t m_interlaceMethod = 0;
        uint8_t m_colourSpace = 3;
        bool m_fast = false;
        core::Array<uint8_t> m_rows;
        // The image referred to (nullptr when the rows hold the pixels).
        const uint8_t* m_source = nullptr;
        uint64_t m_sourcePitch = 0;
        core::Array<TextEntry> m_textEntries;
    };
}
