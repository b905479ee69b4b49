#pragma once

// vyr::graphics::png::Decoder: decodes one whole PNG file from a stream into
// memory. The constructor does all the work: it checks the signature, the
// header, the order and the CRC of every chunk and the zlib wrapper, inflates
// the image data, undoes the row filters and the Adam7 interlacing and turns
// a tRNS colour key into an alpha channel. The caller then asks for the
// pixel format and has the picture put into a LegacyImage:
//
//   vyr::graphics::png::Decoder decoder(stream);
//   vyr::graphics::LegacyImage image;
//   decoder.ToImage(image);            // in decoder.OutputFormat()
//   bool linear = decoder.linear();
//
// The decoded rows are turned into the image's layout where they lie and
// handed over as the image's buffer, so ToImage is called once.
//
// The reader is strict about structure and lenient about the rest: unknown
// chunks, critical or not, are skipped once their CRC is checked, and the
// Adler-32 of the zlib stream is not compared.
//
// Failures: the reason is logged at error level, then BadHeader, BadFormat or
// BadCRC (vyr/graphics/png/Exception.h) is thrown without a message. The
// input's own exceptions, core::OutOfMemory and the inflater's exceptions
// (core::deflate::BadFormat and kin) pass through unchanged.
//
// The input is read once, forward, and never seeked; it must read with
// ReadUpTo and ReadExact. A decoder belongs to one thread.

#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/graphics/PixelFormat.h"

#include <cstdint>

namespace core
{
    class Stream;
    namespace deflate
    {
        class Inflater;
    }
}

namespace vyr::graphics
{
    class LegacyImage;
}

namespace vyr::graphics::png
{
    class Decoder
    {
    public:
        // Pictures whose filtered data, or whose colour-keyed copy, would
        // need more bytes than this are refused before anything is allocated.
        // 16384 x 16384 pixels of 8-bit RGBA fit.
        static constexpr uint64_t MaxImageDataBytes = uint64_t(1) << 31;

        // Reads and decodes the whole file.
        explicit Decoder(core::Stream& input);
        ~Decoder();

        Decoder(const Decoder&) = delete;
        Decoder& operator=(const Decoder&) = delete;

        uint32_t Width() const noexcept { return m_width; }
        uint32_t Height() const noexcept { return m_height; }
        // The gAMA value (gamma times 100000); 45455 without a gAMA chunk.
        uint32_t gamma() const noexcept { return m_gamma; }
        // True when the gAMA value is exactly 100000.
        bool linear() const noexcept { return m_linear; }

        // The pixel format of the decoded picture: Y8, Y16, Y8A8, Y16A16,
        // R8G8B8, R16G16B16, R8G8B8A8, R16G16B16A16, or PAL1 to PAL8 for
        // indexed pictures and greyscale of 1, 2 and 4 bits.
        PixelFormat OutputFormat() const noexcept;
        // Replaces the image's size, format, pixels and palette with the
        // picture. The pixels move into the image: a second call raises
        // core::LogicError.
        void ToImage(LegacyImage& image);
        // Bytes of the pixels of one row of the format (without padding);
        // Exception for a format the reader never produces.
        static uint64_t RowBytes(PixelFormat format, uint32_t width);

    private:
        struct Pass
        {
            uint32_t width;
            uint32_t height;
            uint64_t byteSize;
            uint8_t* data;
        };
        class ChunkBody;

        // A byte buffer from the C allocator, the allocator of a LegacyImage's
        // pixels, which can therefore take it over.
        class Buffer
        {
        public:
            Buffer() noexcept = default;
            Buffer(const Buffer&) = delete;
            Buffer& operator=(const Buffer&) = delete;
            Buffer& operator=(Buffer&& other) noexcept;
            ~Buffer();

            uint8_t* Data() const noexcept { return m_bytes; }
            // Replaces the contents with size unspecified bytes; core::OutOfMemory.
            void Allocate(uint64_t size);
            // Keeps the contents and adds unspecified bytes; core::OutOfMemory.
            void Grow(uint64_t size);
            // Gives up the bytes (to be freed with std::free).
            uint8_t* Release() noexcept;

        private:
            uint8_t* m_bytes = nullptr;
            uint64_t m_size = 0;
        };

        // Chunk states in file order; 3 is not used.
        enum ChunkState : uint8_t
        {
            AfterIHDR = 0,
            AfterGAMA = 1,
            AfterPLTE = 2,
            InIDATs = 4,
            AfterIDATs = 5,
            AfterIEND = 6,
        };

        void ReadHeader(core::Stream& input);
        void SetUpPasses();
        void ReadChunk(core::Stream& input, uint32_t length);
        void ReadColourKey(ChunkBody& body, uint32_t length);
        void ReadPalette(ChunkBody& body, uint32_t length);
        void InflateData(ChunkBody& body, uint32_t length);
        void ReadZlibHeader(ChunkBody& body, uint32_t count);
        void CheckZlibFlags(uint8_t flags) const;
        // Filtered bytes of a pass of width x height pixels: height rows of a
        // filter-type byte and the row's bytes; 0 when either is 0. Also the
        // refusal of sizes beyond MaxImageDataBytes (UINT64_MAX then).
        uint64_t PassBytes(uint8_t colourType, uint32_t width, uint32_t height) const noexcept;
        // Bytes of one row of width pixels without the filter-type byte.
        uint64_t PassRowBytes(uint8_t colourType, uint32_t width) const noexcept;
        // Allocates bytes for a buffer of the decoder; refuses sizes above
        // MaxImageDataBytes with BadFormat.
        void Allocate(Buffer& buffer, uint64_t bytes) const;

        void Unfilter();
        void Deinterlace();
        void ApplyColourKey();
        // The bytes per pixel of the filters (1 for packed depths).
        uint32_t FilterBytesPerPixel() const noexcept;

        uint32_t m_width = 0;
        uint32_t m_height = 0;
        uint8_t m_bitDepth = 0;
        uint8_t m_colourType = 0;
        uint8_t m_interlaceMethod = 0;
        uint8_t m_chunkState = AfterIHDR;
        uint64_t m_dataSize = 0;
        uint64_t m_dataProduced = 0;
        Buffer m_data;
        core::Array<Pass> m_passes;
        core::Array<Rgba8> m_palette;
        uint32_t m_zlibBytes = 0;
        uint8_t m_zlibCMF = 0;
        core::Ptr<core::deflate::Inflater> m_inflater;
        bool m_colourKeyPresent = false;
        uint16_t m_greyKey = 0;
        uint16_t m_redKey = 0;
        uint16_t m_greenKey = 0;
        uint16_t m_blueKey = 0;
        bool m_linear = false;
        uint32_t m_gamma = 45455;
    };
}
