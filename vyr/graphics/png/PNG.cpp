#include "vyr/graphics/png/PNG.h"

#include "core/CRC.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Stream.h"
#include "core/deflate/Deflater.h"
#include "vyr/graphics/Image.h"

#include <emmintrin.h>

#include <cstring>

namespace vyr::graphics::png
{
    namespace
    {
        // PNG's Sub filter of one row of 8-bit samples: each byte less the
        // byte bpp to its left (0 for the first pixel), sixteen bytes a step
        // with SSE2, which every x86-64 processor has.
        void SubFilterRow(uint8_t* out, const uint8_t* row, uint64_t count, uint64_t bpp) noexcept
        {
            const uint64_t head = bpp < count ? bpp : count;
            std::memcpy(out, row, head);
            uint64_t i = head;
            for (; i + 16 <= count; i += 16)
            {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, left));
            }
            for (; i < count; ++i)
                out[i] = uint8_t(row[i] - row[i - bpp]);
        }

        using core::literals::operator""_sv;

        constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        // Deflate output goes to the stream in pieces of at most this size.
        constexpr uint32_t OutputPiece = 32768;
        // zlib's memory level for fast encoding: 2^(5 + 7) hash entries.
        constexpr int FastMemoryLevel = 5;
        constexpr int DefaultMemoryLevel = 8;
        // Rows referred to are filtered into pieces of about this many bytes.
        constexpr uint64_t FilteredPiece = 256 * 1024;

        void PutBigEndian32(uint8_t* p, uint32_t value) noexcept
        {
            p[0] = static_cast<uint8_t>(value >> 24);
            p[1] = static_cast<uint8_t>(value >> 16);
            p[2] = static_cast<uint8_t>(value >> 8);
            p[3] = static_cast<uint8_t>(value);
        }

        void WriteBigEndian32(core::Stream& output, uint32_t value)
        {
            uint8_t bytes[4];
            PutBigEndian32(bytes, value);
            output.WriteAll(bytes, 4);
        }

        // The zlib checksum: two sums modulo 65521, from 1 and 0. The modulo
        // is taken every 5552 bytes, the most that cannot overflow 32 bits.
        // Sixteen bytes a step with SSE2: a sixteen-byte block starting from
        // (a, b) ends at a + sum(d[i]) and b + 16a + sum((16 - i) d[i]), so a
        // run of blocks needs the bytes' sums, their weighted sums and the sum
        // of the running a before each block; 5552 is 347 blocks.
        // Continues the checksum from adler (1 for no bytes yet).
        uint32_t Adler32(uint32_t adler, const uint8_t* data, uint64_t size) noexcept
        {
            constexpr uint32_t Base = 65521;
            constexpr uint64_t Block = 5552;
            uint32_t a = adler & 0xFFFF, b = adler >> 16;
            const __m128i zero = _mm_setzero_si128();
            const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i secondWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            while (size >= 16)
            {
                const uint64_t n = (size < Block ? size : Block) & ~uint64_t(15);
                size -= n;
                // Per lane at most 347 * 347 * 8 * 255 (runs) and 347 * 2 * 31 * 255 (weighted).
                __m128i sums = zero, runs = zero, weighted = zero;
                for (const uint8_t* const end = data + n; data != end; data += 16)
                {
                    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
                    runs = _mm_add_epi32(runs, sums);
                    sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
                    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), firstWeights));
                    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), secondWeights));
                }
                alignas(16) uint32_t s[4], r[4], w[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
                _mm_store_si128(reinterpret_cast<__m128i*>(r), runs);
                _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
                const uint64_t sum = uint64_t(s[0]) + s[2];
                const uint64_t bigB = b + n * a + 16 * (uint64_t(r[0]) + r[2]) + uint64_t(w[0]) + w[1] + w[2] + w[3];
                a = uint32_t((a + sum) % Base);
                b = uint32_t(bigB % Base);
            }
            for (; size != 0; --size)
                a += *data++, b += a;
            return (b % Base) << 16 | (a % Base);
        }

        // Lead bytes 0xC2-0xDF, 0xE0-0xEF and 0xF0-0xF4 with 1, 2 and 3
        // continuation bytes 0x80-0xBF; nothing else above 0x7F.
        bool IsValidUtf8(core::StringView text) noexcept
        {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(text.Data());
            const uint8_t* const end = p + text.Length();
            while (p != end)
            {
                const uint8_t lead = *p++;
                uint32_t more;
                if (lead < 0x80)
                    continue;
                else if (lead >= 0xC2 && lead <= 0xDF)
                    more = 1;
                else if (lead >= 0xE0 && lead <= 0xEF)
                    more = 2;
                else if (lead >= 0xF0 && lead <= 0xF4)
                    more = 3;
                else
                    return false;
                for (; more != 0; --more)
                {
                    if (p == end || *p < 0x80 || *p > 0xBF)
                        return false;
                    ++p;
                }
            }
            return true;
        }

        bool HasHighByte(core::StringView text) noexcept
        {
            for (const char c : text)
                if (static_cast<uint8_t>(c) >= 0x80)
                    return true;
            return false;
        }

        // Writes one chunk around a body: the length placeholder, then the type
        // and the body through the CRC; End patches the length and adds the CRC.
        class ChunkWriter
        {
        public:
            ChunkWriter(core::Stream& output, const char* type) : m_output(&output), m_crc(output)
            {
                m_start = output.Position();
                static constexpr uint8_t placeholder[4] = {0xFF, 0xFF, 0xFF, 0xFF};
                output.WriteAll(placeholder, 4);
                m_crc.SetState(core::CRC::Initial);
                m_crc.WriteAll(type, 4);
            }

            // The stream the body goes through.
            core::Stream& Body() noexcept { return m_crc; }

            void End()
            {
                const uint64_t end = m_output->Position();
                const uint64_t length = end - m_start - 8;
                if (length > 2147483647u)
                    throw core::LogicError("Can't write overlong chunk"_sv);
                m_output->Seek(m_start);
                WriteBigEndian32(*m_output, static_cast<uint32_t>(length));
                m_output->Seek(end);
                WriteBigEndian32(*m_output, m_crc.Final());
            }

        private:
            core::Stream* m_output;
            core::CRCStream m_crc;
            uint64_t m_start;
        };
    }

    PNG::~PNG() = default;

    void PNG::Read(core::Stream&) { throw core::NotImplemented(); }

    PixelFormat PNG::GetPixelFormat() const
    {
        if (m_colourType == 2)
            return m_bitDepth == 8 ? PixelFormat::R8G8B8 : m_bitDepth == 16 ? PixelFormat::R16G16B16
                                                                             : PixelFormat::R16G16B16A16;
        if (m_colourType == 6 && m_bitDepth == 8)
            return PixelFormat::R8G8B8A8;
        return PixelFormat::R16G16B16A16;
    }

    uint32_t PNG::BytesPerPixel(uint8_t colourType, uint8_t bitDepth)
    {
        if (colourType == 2 && bitDepth == 8)
            return 3;
        if (colourType == 2 && bitDepth == 16)
            return 6;
        if (colourType == 6 && bitDepth == 8)
            return 4;
        if (colourType == 6 && bitDepth == 16)
            return 8;
        throw core::NotImplemented();
    }

    uint64_t PNG::RowsBytes(unsigned width, unsigned height, uint8_t colourType, uint8_t bitDepth)
    {
        // At most 8 * (2^32 - 1) + 1 bytes a row, so the division test keeps
        // the product from wrapping.
        const uint64_t row = uint64_t(BytesPerPixel(colourType, bitDepth)) * width + 1;
        if (height != 0 && row > MaxRowsBytes / height)
            throw core::InvalidArgument(
                core::FormatToString("PNG: Image too large to save ({0} x {1} pixels)", width, height));
        return row * height;
    }

    void PNG::SetSize(unsigned width, unsigned height)
    {
        const uint64_t bytes = RowsBytes(width, height, m_colourType, m_bitDepth);
        m_source = nullptr;
        m_width = width;
        m_height = height;
        m_rows.Resize(bytes);
    }

    void PNG::SetPixelFormat(PixelFormat format)
    {
        uint8_t bitDepth, colourType;
        switch (format)
        {
        case PixelFormat::R8G8B8: bitDepth = 8, colourType = 2; break;
        case PixelFormat::R16G16B16: bitDepth = 16, colourType = 2; break;
        case PixelFormat::R8G8B8A8: bitDepth = 8, colourType = 6; break;
        case PixelFormat::R16G16B16A16: bitDepth = 16, colourType = 6; break;
        default:
            throw core::NotImplemented(core::FormatToString(
                "PNG: Can't set pixel format to {0}: Only R8G8B8, R16G16B16, R8G8B8A8 or R16G16B16A16 is supported",
                format));
        }
        if (bitDepth == m_bitDepth && colourType == m_colourType)
            return;
        const uint64_t bytes = RowsBytes(m_width, m_height, colourType, bitDepth);
        m_source = nullptr;
        m_bitDepth = bitDepth;
        m_colourType = colourType;
        m_rows.Resize(bytes);
    }

    void PNG::SetColourSpace(uint8_t colourSpace)
    {
        if (colourSpace != 0 && colourSpace != 1 && colourSpace != 3)
            throw core::NotImplemented("PNG: Unsupported colour space"_sv);
        m_colourSpace = colourSpace;
    }

    void PNG::GenerateMipLevels() { throw core::FeatureNotSupported(); }

    void PNG::SetPixels(uint32_t slice, uint32_t mipLevel, const void* pixels, uint64_t pitch)
    {
        if (slice != 0)
            throw core::InvalidArgument("slices are not supported"_sv);
        if (mipLevel != 0)
            throw core::InvalidArgument("mips are not supported"_sv);
        m_source = nullptr;
        const uint64_t rowBytes = uint64_t(BytesPerPixel(m_colourType, m_bitDepth)) * m_width;
        const uint8_t* source = static_cast<const uint8_t*>(pixels);
        uint8_t* target = m_rows.Data();
        for (unsigned y = 0; y < m_height; ++y, source += pitch, target += rowBytes + 1)
            FilterRow(target, source);
    }

    void PNG::FilterRow(uint8_t* target, const uint8_t* source) const
    {
        const uint64_t bpp = BytesPerPixel(m_colourType, m_bitDepth);
        const uint64_t rowBytes = bpp * m_width;
        target[0] = m_fast ? 1 : 0;
        if (m_bitDepth == 16)
        {
            // The framework's 16-bit samples are little-endian, PNG's big-endian.
            for (uint64_t i = 0; i < rowBytes; i += 2)
            {
                target[1 + i] = source[i + 1];
                target[2 + i] = source[i];
            }
            // Sub from the end, so that each byte still sees its unfiltered left neighbour.
            if (m_fast)
                for (uint64_t i = rowBytes; i-- > bpp;)
                    target[1 + i] = uint8_t(target[1 + i] - target[1 + i - bpp]);
        }
        else if (m_fast)
            SubFilterRow(target + 1, source, rowBytes, bpp);
        else
            std::memcpy(target + 1, source, rowBytes);
    }

    void PNG::ReferToImage(const IImage& image)
    {
        m_source = nullptr;
        m_width = m_height = 0;
        m_rows.Clear();
        if (GetPixelFormat() != image.Format())
            SetPixelFormat(image.Format());
        RowsBytes(image.Width(), image.Height(), m_colourType, m_bitDepth);
        m_width = image.Width();
        m_height = image.Height();
        const MemoryImageView view = image.View();
        m_source = static_cast<const uint8_t*>(view.pixels);
        m_sourcePitch = view.pitch;
    }

    void PNG::SetImage(const IImage& image)
    {
        if (GetPixelFormat() != image.Format())
            SetPixelFormat(image.Format());
        const MemoryImageView view = image.View();
        SetSize(image.Width(), image.Height());
        SetPixels(0, 0, view.pixels, view.pitch);
    }

    void PNG::AddText(core::StringView keyword, core::StringView text)
    {
        m_textEntries.PushBack(TextEntry{core::String(keyword), core::String(text)});
    }

    void PNG::Save(core::Stream& output)
    {
        output.WriteAll(Signature, 8);
        WriteHeader(output);
        if (m_colourSpace != 3)
        {
            ChunkWriter chunk(output, "gAMA");
            uint8_t body[4];
            PutBigEndian32(body, m_colourSpace == 1 ? 100000 : 45455);
            chunk.Body().WriteAll(body, 4);
            chunk.End();
        }
        WriteTextChunks(output);
        WriteImageData(output);
        ChunkWriter end(output, "IEND");
        end.End();
    }

    void PNG::WriteHeader(core::Stream& output)
    {
        uint8_t chunk[4 + 4 + 13 + 4] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        output.WriteAll(chunk, 8);
        if (m_width == 0 || m_height == 0)
            throw core::LogicError("Can't save a zero-sized image"_sv);
        uint8_t* body = chunk + 8;
        PutBigEndian32(body, m_width);
        PutBigEndian32(body + 4, m_height);
        body[8] = m_bitDepth;
        body[9] = m_colourType;
        body[10] = m_compressionMethod;
        body[11] = m_filterMethod;
        body[12] = m_interlaceMethod;
        PutBigEndian32(body + 13, core::CRC::Compute(chunk + 4, 4 + 13));
        output.WriteAll(body, 13 + 4);
    }

    void PNG::WriteTextChunks(core::Stream& output)
    {
        static constexpr uint8_t zeros[5] = {};
        for (const TextEntry& entry : m_textEntries)
        {
            const core::StringView text = entry.text.View();
            const bool international = HasHighByte(text) && IsValidUtf8(text);
            ChunkWriter chunk(output, international ? "iTXt" : "tEXt");
            core::Stream& body = chunk.Body();
            body.WriteAll(entry.keyword.Data(), entry.keyword.Length());
            // iTXt: the keyword's terminator, compression flag and method 0,
            // an empty language tag and an empty translated keyword.
            body.WriteAll(zeros, international ? 5 : 1);
            body.WriteAll(text.Data(), text.Length());
            chunk.End();
        }
    }

    void PNG::WriteImageData(core::Stream& output)
    {
        ChunkWriter chunk(output, "IDAT");
        core::Stream& body = chunk.Body();
        // zlib header: deflate with a 32 KiB window, check bits, level bits 0.
        static constexpr uint8_t header[2] = {0x78, 0x01};
        body.WriteAll(header, 2);
        core::Array<uint8_t> buffer;
        buffer.Reserve(OutputPiece);
        uint32_t adler = 1;
        {
            // Fast: level 1 with a 4096-entry hash table, in segments that never
            // slide zlib's window. On large pictures the tables' move at every
            // slide was most of zlib's time; the files grow by a few percent at most.
            core::deflate::Deflater deflater(m_fast ? 1 : 9, m_fast ? FastMemoryLevel : DefaultMemoryLevel,
                                             m_fast ? core::deflate::Deflater::LargestSegment : 0);
            if (m_source == nullptr)
            {
                deflater.Write(body, m_rows.Data(), m_rows.Count(), buffer.Data(), OutputPiece);
                adler = Adler32(adler, m_rows.Data(), m_rows.Count());
            }
            else
            {
                // Rows referred to are filtered a few at a time into a piece that
                // stays in the cache while deflate reads it, and no buffer of the
                // whole picture is made (its fresh pages cost as much as deflate).
                const uint64_t rowBytes = uint64_t(BytesPerPixel(m_colourType, m_bitDepth)) * m_width + 1;
                const uint64_t rowsAPiece = rowBytes >= FilteredPiece ? 1 : FilteredPiece / rowBytes;
                core::Array<uint8_t> piece;
                piece.Resize(rowBytes * (rowsAPiece < m_height ? rowsAPiece : m_height));
                for (unsigned y = 0; y < m_height;)
                {
                    const unsigned end = m_height - y < rowsAPiece ? m_height : unsigned(y + rowsAPiece);
                    uint8_t* target = piece.Data();
                    for (; y < end; ++y, target += rowBytes)
                        FilterRow(target, m_source + m_sourcePitch * y);
                    const uint64_t size = uint64_t(target - piece.Data());
                    deflater.Write(body, piece.Data(), size, buffer.Data(), OutputPiece);
                    adler = Adler32(adler, piece.Data(), size);
                }
            }
            deflater.Finish(body, buffer.Data(), OutputPiece);
        }
        WriteBigEndian32(body, adler);
        chunk.End();
    }
}
