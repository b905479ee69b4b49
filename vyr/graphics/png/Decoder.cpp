// The chunk half of the PNG reader: signature, header, chunk order, CRCs,
// palette, transparency, gamma and the zlib stream of the image data. The
// scanline half (filters, Adam7, colour key, output) is in Scanlines.cpp.
#include "vyr/graphics/png/Decoder.h"

#include "core/CRC.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/deflate/Inflater.h"
#include "vyr/graphics/png/Exception.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vyr::graphics::png
{
    namespace
    {
        using core::literals::operator""_sv;

        constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        // Image data is fed to the inflater in pieces of at most this size.
        constexpr uint64_t ReadPiece = 32768;
        // Unknown chunks are skipped in pieces of at most this size.
        constexpr uint64_t SkipPiece = 512;

        uint32_t BigEndian32(const uint8_t* p) noexcept
        {
            // Each byte is widened to uint32_t before the shift; as a promoted int, a first byte
            // of 128 or more would be shifted into the sign bit.
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        }

        uint16_t BigEndian16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

        bool IsType(const uint8_t* type, const char* name) noexcept { return std::memcmp(type, name, 4) == 0; }

        template <typename E>
        [[noreturn]] void Fail(const core::String& reason)
        {
            // The reason goes to the log alone; the exception is default-constructed and carries
            // none of the text.
            CORE_LOG_ERROR(reason);
            throw E();
        }

        template <typename E>
        [[noreturn]] void Fail(core::StringView reason)
        {
            CORE_LOG_ERROR(reason);
            throw E();
        }
    }

    // The body of one chunk: reads stop at the chunk's length (an exact read
    // beyond it is core::EndOfStream, before anything is read) and every byte
    // read is folded into the chunk's CRC.
    class Decoder::ChunkBody
    {
    public:
        // crcState is a running CRC that already covers the four type bytes, and length counts the
        // data bytes without the CRC that follows them.
        ChunkBody(core::Stream& input, uint32_t crcState, uint64_t length) noexcept
            : m_input(&input), m_crc(crcState), m_left(length)
        {
        }

        uint64_t Left() const noexcept { return m_left; }
        uint32_t Crc() const noexcept { return core::CRC::Final(m_crc); }

        void ReadExact(void* buffer, uint64_t size)
        {
            // The check comes before the read, so a refused request leaves the stream, the CRC and
            // m_left as they were.
            if (size > m_left)
                throw core::EndOfStream();
            m_input->ReadExact(buffer, size);
            m_crc = core::CRC::Update(m_crc, buffer, size);
            m_left -= size;
        }

        // Fewer bytes than asked only where the input ends.
        uint64_t ReadUpTo(void* buffer, uint64_t size)
        {
            // The request is cut to what the chunk has left, so the CRC field and the next chunk
            // are out of reach; only the bytes actually delivered enter the CRC.
            const uint64_t got = m_input->ReadUpTo(buffer, size < m_left ? size : m_left);
            m_crc = core::CRC::Update(m_crc, buffer, got);
            m_left -= got;
            return got;
        }

        // Reads the rest of the body through the CRC.
        void SkipRest()
        {
            uint8_t piece[SkipPiece];
            while (m_left != 0)
                ReadExact(piece, m_left < SkipPiece ? m_left : SkipPiece);
        }

    private:
        core::Stream* m_input;
        uint32_t m_crc;
        uint64_t m_left;
    };

    // Decodes the whole image during construction: header, buffer layout, chunks, then the
    // scanline steps. Any failure throws, so a Decoder that exists holds a completely decoded
    // image. An input that ends early is reported as BadHeader up to the end of IHDR and as
    // BadFormat after it.
    Decoder::Decoder(core::Stream& input)
    {
        try
        {
            uint8_t signature[8];
            input.ReadExact(signature, 8);
            if (std::memcmp(signature, Signature, 8) != 0)
                Fail<BadHeader>("Bad PNG header"_sv);
            ReadHeader(input);
        }
        catch (const core::EndOfStream&)
        {
            Fail<BadHeader>("premature end of stream while reading header"_sv);
        }

        // Needs the fields from ReadHeader, and must run before the first IDAT because the
        // inflater writes straight into the buffer allocated here.
        SetUpPasses();

        try
        {
            // A stream that knows its length is read up to its end; one that
            // does not is read until a chunk length finds no byte at all.
            const bool knowsLength = input.HasLength();
            for (;;)
            {
                uint8_t length[4];
                if (knowsLength)
                {
                    // The loop does not stop at IEND, so bytes that follow it are parsed as a
                    // further chunk.
                    if (input.Remaining() == 0)
                        break;
                    input.ReadExact(length, 4);
                }
                else
                {
                    const uint64_t got = input.ReadUpTo(length, 4);
                    if (got == 0)
                        break;
                    // One to three bytes are a cut-off length field, unlike zero bytes, which are
                    // a regular end.
                    if (got < 4)
                        Fail<BadFormat>("premature end of stream while reading chunk length"_sv);
                }
                ReadChunk(input, BigEndian32(length));
            }
        }
        catch (const core::EndOfStream&)
        {
            Fail<BadFormat>("premature end of stream"_sv);
        }

        if (m_chunkState != AfterIEND)
            Fail<BadFormat>("file must end with an IEND chunk"_sv);
        // Rows the image data never reached would have no defined content.
        if (m_dataProduced != m_dataSize)
            Fail<BadFormat>(core::FormatToString("image data ends before all rows were produced (got {0} bytes, expected {1})",
                                                 m_dataProduced, m_dataSize));

        // These steps work on the complete filtered data, so they come after the check that every
        // expected byte was produced.
        Unfilter();
        Deinterlace();
        ApplyColourKey();
    }

    // Defaulted here, where Inflater.h is included and the type behind m_inflater is complete.
    Decoder::~Decoder() = default;

    // Reads the IHDR chunk outside ReadChunk, since its place and its size of 13 are fixed. Later
    // code relies on the combinations admitted here: colour types 2, 4 and 6 have 8 or 16 bits per
    // sample, and indexed images have at most 8.
    void Decoder::ReadHeader(core::Stream& input)
    {
        uint8_t size[4];
        input.ReadExact(size, 4);
        if (BigEndian32(size) != 13)
            Fail<BadHeader>("Bad IHDR chunk size"_sv);
        // The type and the 13 data bytes, which the CRC covers.
        uint8_t chunk[17];
        input.ReadExact(chunk, 4);
        if (!IsType(chunk, "IHDR"))
            Fail<BadHeader>("Bad IHDR chunk signature"_sv);
        input.ReadExact(chunk + 4, 13);
        // Offsets into chunk are 4 higher than in the IHDR data, because the type occupies the
        // first four bytes.
        m_width = BigEndian32(chunk + 4);
        m_height = BigEndian32(chunk + 8);
        const uint8_t bitDepth = chunk[12];
        const uint8_t colourType = chunk[13];
        const uint8_t compression = chunk[14];
        const uint8_t filter = chunk[15];
        const uint8_t interlace = chunk[16];
        if (m_width == 0 || m_height == 0)
            Fail<BadHeader>("zero sized image"_sv);
        uint8_t crc[4];
        input.ReadExact(crc, 4);
        // The CRC covers type and data but not the length field, hence 17 bytes.
        if (BigEndian32(crc) != core::CRC::Compute(chunk, 17))
            Fail<BadHeader>("Bad CRC in IHDR chunk"_sv);
        if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16)
            Fail<BadHeader>(core::FormatToString("Bad bit depth ({0})", bitDepth));
        if (colourType != 0 && colourType != 2 && colourType != 3 && colourType != 4 && colourType != 6)
            Fail<BadHeader>(core::FormatToString("Bad colour type ({0})", colourType));
        if ((colourType == 2 || colourType == 4 || colourType == 6) && bitDepth != 8 && bitDepth != 16)
            Fail<BadHeader>("truecolour or greyscale w/ alpha must be 8- or 16-bit"_sv);
        if (colourType == 3 && bitDepth == 16)
            Fail<BadHeader>("indexed colour must not be 16-bit"_sv);
        if (compression != 0)
            Fail<BadHeader>(core::FormatToString("invalid compression type ({0})", compression));
        if (filter != 0)
            Fail<BadHeader>(core::FormatToString("invalid filtering method ({0})", filter));
        if (interlace > 1)
            Fail<BadHeader>(core::FormatToString("invalid interlacing method ({0})", interlace));
        m_bitDepth = bitDepth;
        m_colourType = colourType;
        m_interlaceMethod = interlace;
    }

    // Bytes in one row of pixels, without the filter byte. Greyscale and indexed rows are packed
    // and rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The other
    // types use whole-byte samples, so 10 pixels of 16-bit truecolour take 10 * 2 * 3 = 60.
    uint64_t Decoder::PassRowBytes(uint8_t colourType, uint32_t width) const noexcept
    {
        const uint64_t w = width;
        const uint64_t sampleBytes = m_bitDepth / 8;
        switch (colourType)
        {
        case 2: return w * sampleBytes * 3;
        case 4: return w * sampleBytes * 2;
        case 6: return w * sampleBytes * 4;
        default: return (w * m_bitDepth + 7) / 8;
        }
    }

    uint64_t Decoder::PassBytes(uint8_t colourType, uint32_t width, uint32_t height) const noexcept
    {
        // An empty pass has no rows and therefore no filter bytes either.
        if (width == 0 || height == 0)
            return 0;
        // Computed so that no product can wrap: a row longer than the limit
        // allows for this height gives the refusal value.
        const uint64_t rowBytes = PassRowBytes(colourType, width) + 1;
        if (rowBytes > MaxImageDataBytes / height)
            return UINT64_MAX;
        return rowBytes * height;
    }

    Decoder::Buffer& Decoder::Buffer::operator=(Buffer&& other) noexcept
    {
        // Self-assignment must be left out, since it would free the block and then lose it. The
        // source is emptied afterwards so that the block has one owner and is freed once.
        if (this != &other)
        {
            std::free(m_bytes);
            m_bytes = other.m_bytes;
            m_size = other.m_size;
            other.m_bytes = nullptr;
            other.m_size = 0;
        }
        return *this;
    }

    Decoder::Buffer::~Buffer() { std::free(m_bytes); }

    // Replaces the block without keeping its contents; the new bytes are uninitialised.
    void Decoder::Buffer::Allocate(uint64_t size)
    {
        std::free(m_bytes);
        // Cleared before the new allocation, so that if it fails, the destructor does not free the
        // old block a second time.
        m_bytes = nullptr;
        m_size = 0;
        // malloc(0) may return null, which would look like a failure, so at least one byte is
        // requested. The comparison with SIZE_MAX matters where size_t is narrower than 64 bits.
        void* bytes = size <= SIZE_MAX ? std::malloc(size == 0 ? 1 : size) : nullptr;
        if (bytes == nullptr)
            throw core::OutOfMemory();
        m_bytes = static_cast<uint8_t*>(bytes);
        m_size = size;
    }

    // Enlarges the block and keeps its contents; a smaller or equal size changes nothing, and
    // added bytes are uninitialised.
    void Decoder::Buffer::Grow(uint64_t size)
    {
        if (size <= m_size)
            return;
        void* bytes = size <= SIZE_MAX ? std::realloc(m_bytes, size) : nullptr;
        // When realloc fails the old block stays valid, and as the members are still unchanged the
        // buffer goes on owning it.
        if (bytes == nullptr)
            throw core::OutOfMemory();
        m_bytes = static_cast<uint8_t*>(bytes);
        m_size = size;
    }

    // Hands the block to the caller, who must release it with std::free because it came from
    // malloc or realloc.
    uint8_t* Decoder::Buffer::Release() noexcept
    {
        uint8_t* bytes = m_bytes;
        m_bytes = nullptr;
        m_size = 0;
        return bytes;
    }

    void Decoder::Allocate(Buffer& buffer, uint64_t bytes) const
    {
        // The refusal value UINT64_MAX from PassBytes or SetUpPasses also ends here, as it exceeds
        // the limit.
        if (bytes > MaxImageDataBytes)
            Fail<BadFormat>(core::FormatToString("image too large to decode ({0} x {1} pixels)", m_width, m_height));
        buffer.Allocate(bytes);
    }

    // Works out the size of each pass, one for a plain image and seven for Adam7, and lays the
    // passes end to end in a single buffer. This is the order in which their rows come out of the
    // inflater, so InflateData can write without knowing about passes.
    void Decoder::SetUpPasses()
    {
        const uint32_t w = m_width, h = m_height;
        Pass passes[7];
        uint32_t count = 1;
        if (m_interlaceMethod == 1)
        {
            // Done in 64 bits: the image's width and height may be 2^32 - 1.
            const uint64_t W = w, H = h;
            // A 5 x 5 image gives passes of 1 x 1, 1 x 1, 2 x 1, 1 x 2, 3 x 1, 2 x 3 and 5 x 2,
            // which add up to its 25 pixels.
            const uint64_t sizes[7][2] = {{(W + 7) / 8, (H + 7) / 8}, {(W + 3) / 8, (H + 7) / 8},
                                          {(W + 3) / 4, (H + 3) / 8}, {(W + 1) / 4, (H + 3) / 4},
                                          {(W + 1) / 2, (H + 1) / 4}, {W / 2, (H + 1) / 2},
                                          {W, H / 2}};
            count = 7;
            for (uint32_t i = 0; i < 7; ++i)
            {
                passes[i].width = static_cast<uint32_t>(sizes[i][0]);
                passes[i].height = static_cast<uint32_t>(sizes[i][1]);
            }
        }
        else
        {
            passes[0].width = w;
            passes[0].height = h;
        }
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            Pass& pass = passes[i];
            // Small images leave some passes without pixels: at a width of 4 the second pass has
            // (4 + 3) / 8 = 0 columns. Both sides are then set to 0, so such a pass is 0 x 0.
            if (pass.width == 0 || pass.height == 0)
                pass.width = pass.height = 0;
            pass.byteSize = PassBytes(m_colourType, pass.width, pass.height);
            // Each size is at most the limit or the refusal value, so the sum
            // of seven cannot wrap into an acceptable number.
            total = pass.byteSize > MaxImageDataBytes || total > MaxImageDataBytes ? UINT64_MAX : total + pass.byteSize;
        }
        Allocate(m_data, total);
        m_dataSize = total;
        m_passes.Reserve(count);
        uint64_t offset = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            // The pointer leads into m_data, so it is valid just as long as that block is neither
            // freed nor reallocated.
            passes[i].data = m_data.Data() + offset;
            offset += passes[i].byteSize;
            m_passes.PushBack(passes[i]);
        }
    }

    // Handles one chunk after its length field: type, body, CRC. m_chunkState enforces the chunk
    // order. Each branch has to consume the whole body, because the four bytes read afterwards are
    // taken as the CRC. The contents are used before the CRC is compared, which works because a
    // mismatch throws and ends construction.
    void Decoder::ReadChunk(core::Stream& input, uint32_t length)
    {
        if (length > 2147483647u)
            throw BadFormat("Too large chunk length"_sv);
        uint8_t type[4];
        input.ReadExact(type, 4);
        ChunkBody body(input, core::CRC::Update(core::CRC::Initial, type, 4), length);

        if (IsType(type, "gAMA"))
        {
            if (m_chunkState != AfterIHDR)
                Fail<BadFormat>("gAMA chunk in wrong place"_sv);
            if (length != 4)
                Fail<BadFormat>(core::FormatToString("Invalid gAMA chunk length ({0})", length));
            uint8_t value[4];
            body.ReadExact(value, 4);
            m_gamma = BigEndian32(value);
            // PNG stores gamma multiplied by 100000, so this value means a gamma of exactly 1.
            m_linear = m_gamma == 100000;
            m_chunkState = AfterGAMA;
        }
        else if (IsType(type, "PLTE"))
        {
            // The comparison relies on the numeric order of the states, so a new state has to be
            // inserted at its proper place in the sequence.
            if (m_chunkState > AfterGAMA)
                Fail<BadFormat>("PLTE chunk in wrong place"_sv);
            // The flag is set by any tRNS chunk, including one that carries palette alpha.
            if (m_colourKeyPresent)
                Fail<BadFormat>("PLTE chunk must appear before tRNS"_sv);
            if (m_colourType == 0 || m_colourType == 4)
                Fail<BadFormat>("PLTE chunk may not appear in a greyscale image"_sv);
            m_chunkState = AfterPLTE;
            ReadPalette(body, length);
        }
        else if (IsType(type, "tRNS"))
        {
            if (m_colourKeyPresent)
                Fail<BadFormat>("Only one tRNS chunk is allowed"_sv);
            if (m_colourType == 4 || m_colourType == 6)
                Fail<BadFormat>("tRNS chunk only allowed in greyscale, truecolour or indexed images"_sv);
            ReadColourKey(body, length);
        }
        else if (IsType(type, "IDAT"))
        {
            if (m_colourType == 3 && (m_chunkState == AfterIHDR || m_chunkState == AfterGAMA))
                Fail<BadFormat>("Indexed image must have a PLTE chunk before first IDAT chunk"_sv);
            if (m_chunkState == AfterIDATs || m_chunkState == AfterIEND)
                Fail<BadFormat>("IDAT chunk in wrong place"_sv);
            // Set before inflating, because InflateData moves the state on to AfterIDATs once the
            // zlib stream is complete, and this line would otherwise undo that.
            m_chunkState = InIDATs;
            InflateData(body, length);
        }
        else if (IsType(type, "IEND"))
        {
            if (m_chunkState != InIDATs && m_chunkState != AfterIDATs)
                Fail<BadFormat>("IEND chunk must appear after IDATs"_sv);
            if (length != 0)
                Fail<BadFormat>("IEND chunk length must be 0"_sv);
            m_chunkState = AfterIEND;
        }
        else
        {
            if (m_chunkState == AfterIEND)
                Fail<BadFormat>("No chunks may appear after IEND"_sv);
            // An unknown chunk closes the run of image data, so an IDAT after it is refused above.
            if (m_chunkState == InIDATs)
                m_chunkState = AfterIDATs;
            body.SkipRest();
        }

        uint8_t crc[4];
        // Read from the input directly, since the CRC field is not part of the chunk's length and
        // must not enter its own checksum.
        input.ReadExact(crc, 4);
        if (BigEndian32(crc) != body.Crc())
            Fail<BadCRC>("invalid chunk CRC"_sv);
    }

    // Reads a tRNS body, whose layout depends on the colour type: one 16-bit grey value, three
    // 16-bit colour values, or one alpha byte per palette entry. Too short a body for a key raises
    // core::EndOfStream, which the constructor turns into BadFormat.
    void Decoder::ReadColourKey(ChunkBody& body, uint32_t length)
    {
        m_colourKeyPresent = true;
        uint8_t key[6];
        switch (m_colourType)
        {
        case 0:
            body.ReadExact(key, 2);
            m_greyKey = BigEndian16(key);
            break;
        case 2:
            body.ReadExact(key, 6);
            m_redKey = BigEndian16(key);
            m_greenKey = BigEndian16(key + 2);
            m_blueKey = BigEndian16(key + 4);
            break;
        // Only indexed images get here: ReadChunk refuses types 4 and 6, and ReadHeader admits no
        // others.
        default:
        {
            const uint64_t entries = m_palette.Count();
            // Before a PLTE chunk the palette is empty, so any alpha bytes are refused. The check
            // also protects the array below, as an indexed palette has at most 256 entries.
            if (length > entries)
                Fail<BadFormat>(core::FormatToString(
                    "Invalid tRNS chunk length (expected less or equal to {0}, actual {1})", entries, length));
            uint8_t alpha[256];
            body.ReadExact(alpha, length);
            // Entries past the end of the list keep the alpha of 255 from ReadPalette: with 16
            // entries and a length of 3, entries 3 to 15 stay opaque.
            for (uint32_t i = 0; i < length; ++i)
                m_palette[i].alpha = alpha[i];
            break;
        }
        }
        // A greyscale or truecolour key with more bytes than it needs: the
        // key is taken and the rest passes through the CRC unused.
        body.SkipRest();
    }

    void Decoder::ReadPalette(ChunkBody& body, uint32_t length)
    {
        if (length % 3 != 0)
            Fail<BadFormat>("Invalid PLTE chunk length"_sv);
        // At three bytes an entry, a bit depth of 4 allows 3 << 4 = 48 bytes, which is 16 entries.
        if (uint64_t(length) > uint64_t(3) << m_bitDepth)
            Fail<BadFormat>("Too many palette entries"_sv);
        const uint32_t entries = length / 3;
        m_palette.Resize(entries);
        // A 16-bit truecolour image may bring up to 65536 entries, so they are read in pieces of
        // 256.
        uint8_t piece[3 * 256];
        uint32_t done = 0;
        while (done < entries)
        {
            const uint32_t n = entries - done < 256 ? entries - done : 256;
            body.ReadExact(piece, uint64_t(n) * 3);
            for (uint32_t i = 0; i < n; ++i)
                m_palette[done + i] = Rgba8{piece[3 * i], piece[3 * i + 1], piece[3 * i + 2], 255};
            done += n;
        }
    }

    // Takes up to count of the two zlib header bytes and may be called twice when they are split
    // over chunks. m_zlibBytes tells which byte comes next: at 0 it is CMF, which creates the
    // inflater, and at 1 it is the flags byte.
    void Decoder::ReadZlibHeader(ChunkBody& body, uint32_t count)
    {
        uint8_t bytes[2];
        const uint64_t got = body.ReadUpTo(bytes, count);
        uint64_t next = 0;
        if (m_zlibBytes == 0 && got != 0)
        {
            const uint8_t cmf = bytes[0];
            if ((cmf & 15) != 8)
                Fail<BadFormat>("Bad zlib compression method field"_sv);
            const uint32_t cinfo = cmf >> 4;
            if (cinfo > 7)
                Fail<BadFormat>("Sliding window larger than 32K is not allowed"_sv);
            // The window size follows from the upper four bits of CMF: 0x78 has 7 there, giving 1
            // << 15 = 32768 bytes. The nothrow form lets failure be reported as core::OutOfMemory,
            // as in Buffer.
            core::deflate::Inflater* inflater = new (std::nothrow) core::deflate::Inflater(1u << (cinfo + 8));
            if (inflater == nullptr)
                throw core::OutOfMemory();
            m_inflater = core::Ptr<core::deflate::Inflater>(inflater);
            m_zlibCMF = cmf;
            next = 1;
        }
        // next is 1 if CMF was taken from this read and 0 if it came earlier, so bytes[next] is
        // the flags byte, provided it has arrived.
        if (next < got)
            CheckZlibFlags(bytes[next]);
        m_zlibBytes += static_cast<uint32_t>(got);
    }

    void Decoder::CheckZlibFlags(uint8_t flags) const
    {
        // CMF and flags, read as one big-endian number, must be a multiple of 31: 0x78 0x9C is
        // 30876 = 31 * 996.
        if ((uint32_t(m_zlibCMF) * 256 + flags) % 31 != 0)
            Fail<BadFormat>("Bad zlib FCHECK"_sv);
        if ((flags & 0x20) != 0)
            Fail<BadFormat>("FDICT not allowed"_sv);
    }

    // Feeds one IDAT body to the inflater, which keeps its state from chunk to chunk, and appends
    // the output to m_data at m_dataProduced. m_zlibBytes counts the framing around the deflate
    // data: 2 header bytes and 4 trailer bytes, so 6 marks a complete stream.
    void Decoder::InflateData(ChunkBody& body, uint32_t length)
    {
        if (length == 0)
            return;
        // The two header bytes may be split over IDAT chunks.
        if (m_zlibBytes == 0)
        {
            ReadZlibHeader(body, 2);
            // A chunk of one or two bytes is used up by the header and has nothing for the
            // inflater.
            if (length < 3)
                return;
        }
        else if (m_zlibBytes == 1)
        {
            ReadZlibHeader(body, 1);
            if (length == 1)
                return;
        }

        // Without an inflater the header bytes never came: the input ended.
        if (!m_inflater)
            throw core::EndOfStream();
        core::deflate::Inflater& inflater = *m_inflater;
        uint8_t buffer[ReadPiece];
        while (body.Left() != 0)
        {
            const uint64_t got = body.ReadUpTo(buffer, body.Left() < ReadPiece ? body.Left() : ReadPiece);
            // The chunk still has bytes to come but the input gave none, so it has ended; looping
            // on would never finish.
            if (got == 0)
                throw core::EndOfStream();
            const uint8_t* next = buffer;
            uint64_t left = got;
            while (left != 0)
            {
                if (!inflater.Finish())
                {
                    // The inflater takes up to 8 bytes beyond the last bit it
                    // needs. The last 8 bytes of every piece go in one at a
                    // time, so that where the deflate data ends inside them no
                    // trailer byte disappears into the inflater; when it ends
                    // before them, more than the 4 trailer bytes follow anyway.
                    uint64_t taken = left > 8 ? left - 8 : 1;
                    // Passed in as the free space in m_data and returned as the number of bytes
                    // written, just as taken goes in as bytes offered and returns as bytes used.
                    uint64_t produced = m_dataSize - m_dataProduced;
                    inflater.Decompress(next, taken, m_data.Data() + m_dataProduced, produced);
                    next += taken;
                    left -= taken;
                    m_dataProduced += produced;
                    // Without input taken or output written, the same call would repeat forever.
                    // This happens when m_data is full but the deflate data goes on.
                    if (taken == 0 && produced == 0 && !inflater.Finish())
                        Fail<BadFormat>("inflate stream is too long"_sv);
                }
                else
                {
                    // Counts what is left of this piece and of the chunk: after the deflate data
                    // there is room for the 4 trailer bytes and no more.
                    if (left + body.Left() > 4)
                        Fail<BadFormat>("inflate stream ended too early; still have too much data in IDAT chunks"_sv);
                    // The Adler-32 trailer: counted, not compared.
                    m_zlibBytes += static_cast<uint32_t>(left);
                    left = 0;
                }
            }
        }

        // Reached with fewer than 6 bytes when the trailer continues in another IDAT; the state
        // then stays InIDATs so that the next chunk is accepted.
        if (inflater.Finish() && m_zlibBytes == 6)
        {
            if (m_dataProduced != m_dataSize)
                Fail<BadFormat>(core::FormatToString("inflate stream ended too early; only got {0} bytes, expected {1}",
                                                     m_dataProduced, m_dataSize));
            m_chunkState = AfterIDATs;
        }
    }
}
