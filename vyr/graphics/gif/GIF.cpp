/*
 * Decodes a GIF stream block by block into full-screen RGBA images. One canvas serves the whole
 * file: each image first undoes the previous one as its disposal asks, then its LZW codes are
 * turned into colour indices and painted, and a copy of the canvas becomes the frame. A graphic
 * control block only sets state for the next image. The public reader runs a temporary decoder and
 * takes over its results once the decode has succeeded.
 */
#include "vyr/graphics/gif/GIF.h"

#include "core/Format.h"
#include "core/Pointer.h"
#include "core/Stream.h"
#include "vyr/graphics/gif/Exception.h"

#include <cstring>

namespace vyr::graphics::gif
{
    namespace
    {
        [[noreturn]] void ThrowGifBadFormat(const char* message) { throw BadFormat(core::StringView(message)); }

        uint32_t ReadGifLittleEndian16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

        constexpr uint32_t GifMaxCodes = 4096;
    }

    // The working record of one decode (on the heap: the LZW tables are large).
    class Decoder
    {
    public:
        explicit Decoder(core::Stream& stream) noexcept : m_stream(stream) {}

        void Run(FrameList& frames);

        uint32_t width = 0;
        uint32_t height = 0;

    private:
        void ReadImage(FrameList& frames);
        void DecodeImageData(uint32_t left, uint32_t top, uint32_t w, uint32_t h, bool interlaced,
                             const uint8_t* table, uint32_t entries);
        void SkipSubBlocks();
        uint8_t ReadByte();

        core::Stream& m_stream;
        uint8_t m_globalTable[256 * 3] = {};
        uint32_t m_globalEntries = 0;
        uint8_t m_localTable[256 * 3] = {};
        uint32_t m_localEntries = 0;
        // The pending graphic control: set by an extension and used by the next image. Disposal
        // and the transparency flag are zeroed after that image, or by a plain text extension.
        uint8_t m_disposal = 0;
        uint8_t m_transparent = 0;
        uint8_t m_transparentIndex = 0;
        Image m_canvas;
        // The last image's disposal and rectangle. They are applied only when the next image
        // arrives, because the frame handed out must show the image before it is disposed of.
        uint8_t m_previousDisposal = 0;
        uint32_t m_previousLeft = 0;
        uint32_t m_previousTop = 0;
        uint32_t m_previousWidth = 0;
        uint32_t m_previousHeight = 0;
        core::Array<uint8_t> m_saved;
        // A code from clear + 2 up stands for the string of its prefix code followed by its suffix
        // index. m_first holds that string's first index, so it need not be walked to find it.
        uint16_t m_prefix[GifMaxCodes];
        uint8_t m_suffix[GifMaxCodes];
        uint8_t m_first[GifMaxCodes];
        uint8_t m_stack[GifMaxCodes];
    };

    uint8_t Decoder::ReadByte()
    {
        uint8_t byte;
        m_stream.ReadExact(&byte, 1);
        return byte;
    }

    void Decoder::SkipSubBlocks()
    {
        for (;;)
        {
            const uint8_t size = ReadByte();
            if (size == 0)
                return;
            m_stream.Skip(size);
        }
    }

    void Decoder::Run(FrameList& frames)
    {
        uint8_t header[13];
        m_stream.ReadExact(header, 6);
        if (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0)
            ThrowGifBadFormat("not a GIF file (bad signature)");
        m_stream.ReadExact(header + 6, 7);
        width = ReadGifLittleEndian16(header + 6);
        height = ReadGifLittleEndian16(header + 8);
        const uint8_t packed = header[10];
        if (packed & 0x80)
        {
            // The low three bits give the size: 0 means 2 entries and 7 means 256, which just
            // fills the array.
            m_globalEntries = 2u << (packed & 7);
            m_stream.ReadExact(m_globalTable, m_globalEntries * 3);
        }

        for (;;)
        {
            uint8_t introducer;
            if (m_stream.ReadSome(&introducer, 1) == 0)
                break;
            if (introducer == 0x2C)
            {
                // Stop cleanly before a frame that would pass the budget.
                const uint64_t screen = uint64_t(width) * height;
                // The 2 counts the canvas and the frame about to be added. A 4096 x 4096 screen is
                // 2^24 pixels, so 16 pictures fit and decoding stops once 15 frames are held. The
                // first image is left to ReadImage, which throws instead.
                if (!frames.IsEmpty() && screen * (frames.Count() + 2) > GIF::MaxPixels)
                    break;
                ReadImage(frames);
            }
            else if (introducer == 0x21)
            {
                const uint8_t label = ReadByte();
                if (label == 0xF9)
                {
                    const uint8_t size = ReadByte();
                    uint8_t block[255];
                    m_stream.ReadExact(block, size);
                    if (size > 3)
                    {
                        m_disposal = (block[0] >> 2) & 7;
                        m_transparent = block[0] & 1;
                        m_transparentIndex = block[3];
                    }
                }
                else if (label == 0x01)
                {
                    // A control block applies to one graphic only; plain text is not drawn here
                    // but still uses it up.
                    m_disposal = 0;
                    m_transparent = 0;
                }
                SkipSubBlocks();
            }
            else if (introducer == 0x3B)
                break;
            else
            {
                // Unknown bytes after at least one image end the decode with the frames so far;
                // before the first image they are an error.
                if (!frames.IsEmpty())
                    break;
                throw BadFormat(core::FormatToNewString("invalid block introducer {0}", uint32_t(introducer)));
            }
        }
        if (frames.IsEmpty())
            ThrowGifBadFormat("no image in file");
    }

    void Decoder::ReadImage(FrameList& frames)
    {
        uint8_t descriptor[9];
        m_stream.ReadExact(descriptor, 9);
        const uint32_t left = ReadGifLittleEndian16(descriptor);
        const uint32_t top = ReadGifLittleEndian16(descriptor + 2);
        const uint32_t w = ReadGifLittleEndian16(descriptor + 4);
        const uint32_t h = ReadGifLittleEndian16(descriptor + 6);
        const uint8_t packed = descriptor[8];
        const uint8_t* table = m_globalTable;
        uint32_t entries = m_globalEntries;
        if (packed & 0x80)
        {
            m_localEntries = 2u << (packed & 7);
            m_stream.ReadExact(m_localTable, m_localEntries * 3);
            table = m_localTable;
            entries = m_localEntries;
        }
        if (entries == 0)
            ThrowGifBadFormat("frame without a colour table");
        // Both sums are at most 131070 in 32 bits, so they cannot wrap. The row and column
        // arithmetic further down relies on this check.
        if (left + w > width || top + h > height)
            ThrowGifBadFormat("image outside of the logical screen");

        if (frames.IsEmpty())
        {
            if (width == 0 || height == 0)
                ThrowGifBadFormat("zero sized logical screen");
            if (uint64_t(width) * height * 2 > GIF::MaxPixels)
                ThrowGifBadFormat("logical screen too large");
            m_canvas = Image(PixelFormat::R8G8B8A8, width, height);
            std::memset(m_canvas.Pixels(), 0, m_canvas.ByteCount());
        }
        else if (m_previousDisposal == 2)
        {
            for (uint32_t y = 0; y < m_previousHeight; ++y)
                std::memset(m_canvas.Row(m_previousTop + y) + uint64_t(m_previousLeft) * 4, 0,
                            uint64_t(m_previousWidth) * 4);
        }
        else if (m_previousDisposal == 3 && m_previousWidth != 0)
        {
            // m_saved still holds the previous image's rectangle here. The block below may
            // overwrite it, so restoring has to come before saving.
            for (uint32_t y = 0; y < m_previousHeight; ++y)
                std::memcpy(m_canvas.Row(m_previousTop + y) + uint64_t(m_previousLeft) * 4,
                            m_saved.Data() + uint64_t(y) * m_previousWidth * 4, uint64_t(m_previousWidth) * 4);
        }

        // A frame of no width or height covers no pixel: nothing to save, and its saved block is empty
        // (no address at all), which no copy may be handed, even of no bytes.
        if (m_disposal == 3 && w != 0)
        {
            m_saved.Resize(uint64_t(w) * h * 4);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(m_saved.Data() + uint64_t(y) * w * 4, m_canvas.Row(top + y) + uint64_t(left) * 4,
                            uint64_t(w) * 4);
        }

        DecodeImageData(left, top, w, h, (packed & 0x40) != 0, table, entries);
        AppendFrame(frames, Image(m_canvas));

        m_previousDisposal = m_disposal;
        m_previousLeft = left;
        m_previousTop = top;
        m_previousWidth = w;
        m_previousHeight = h;
        m_disposal = 0;
        m_transparent = 0;
    }

    void Decoder::DecodeImageData(uint32_t left, uint32_t top, uint32_t w, uint32_t h, bool interlaced,
                                  const uint8_t* table, uint32_t entries)
    {
        const uint8_t minimum = ReadByte();
        if (minimum < 2 || minimum > 8)
            throw BadFormat(core::FormatToNewString("invalid lzw minimum code size {0}", uint32_t(minimum)));
        // With a minimum of 2, codes 0-3 are colour indices, 4 clears the table, 5 ends the data,
        // 6 is the first free entry and reading starts with 3-bit codes.
        const uint32_t clear = 1u << minimum;
        const uint32_t end = clear + 1;
        uint32_t next = clear + 2;
        uint32_t codeWidth = minimum + 1u;
        int32_t previous = -1;

        // Pixel cursor: passes for interlaced images.
        static constexpr uint32_t InterlaceStart[4] = {0, 4, 2, 1};
        static constexpr uint32_t InterlaceStep[4] = {8, 8, 4, 2};
        uint32_t pass = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        uint64_t written = 0;
        const uint64_t total = uint64_t(w) * h;
        auto putPixel = [&](uint8_t index) {
            // Surplus pixels are dropped here, which also keeps an image of no width or height
            // from touching the canvas.
            if (written >= total)
                return;
            uint8_t* p = m_canvas.Row(top + y) + (uint64_t(left) + x) * 4;
            if (!(m_transparent && index == m_transparentIndex))
            {
                // m_localTable is not cleared between images, so this bound keeps out colours of
                // an earlier, longer table. An index past the table becomes opaque black.
                if (index < entries)
                {
                    p[0] = table[index * 3];
                    p[1] = table[index * 3 + 1];
                    p[2] = table[index * 3 + 2];
                }
                else
                    p[0] = p[1] = p[2] = 0;
                p[3] = 255;
            }
            ++written;
            if (++x < w)
                return;
            x = 0;
            if (!interlaced)
            {
                ++y;
                return;
            }
            y += InterlaceStep[pass];
            // A loop, since a pass may hold no row of a low image: with h = 3, row 0 leads to 8
            // and then 4, both too large, and so to row 2. With h = 10 the rows run 0, 8, 4, 2, 6,
            // 1, 3, 5, 7, 9.
            while (y >= h && pass < 3)
            {
                ++pass;
                y = InterlaceStart[pass];
            }
        };

        uint8_t block[256];
        uint32_t blockSize = 0;
        uint32_t blockAt = 0;
        bool dataEnded = false;
        uint32_t bits = 0;
        uint32_t bitCount = 0;
        for (;;)
        {
            while (bitCount < codeWidth)
            {
                if (blockAt == blockSize)
                {
                    // Data that stops without an end code is accepted: pixels not reached keep
                    // what the canvas held, and the terminator has already been consumed.
                    if (dataEnded)
                        return;
                    blockSize = ReadByte();
                    blockAt = 0;
                    if (blockSize == 0)
                    {
                        dataEnded = true;
                        continue;
                    }
                    m_stream.ReadExact(block, blockSize);
                }
                // Codes are packed from the low bit up and may cross bytes and sub-blocks. At
                // width 3 the byte 0x8C yields 4, then 1, and leaves two bits for the next code.
                // At most 11 + 8 = 19 bits are held.
                bits |= uint32_t(block[blockAt++]) << bitCount;
                bitCount += 8;
            }
            const uint32_t code = bits & ((1u << codeWidth) - 1);
            bits >>= codeWidth;
            bitCount -= codeWidth;

            if (code == clear)
            {
                // Old entries need not be erased: codes above next are refused until they have
                // been defined again.
                next = clear + 2;
                codeWidth = minimum + 1u;
                previous = -1;
                continue;
            }
            if (code == end)
            {
                // The current sub-block was read whole: skip the ones after it.
                if (!dataEnded)
                    SkipSubBlocks();
                return;
            }

            auto firstOf = [&](uint32_t c) { return c < clear ? uint8_t(c) : m_first[c]; };
            if (previous < 0)
            {
                if (code >= clear)
                    ThrowGifBadFormat("lzw data starts with a code that is not in the table");
            }
            else
            {
                if (code > next)
                    ThrowGifBadFormat("lzw code not in the table");
                // A code equal to next names the entry being made right now: the previous string
                // plus that string's own first index. After index 1, with next at 6, code 6 yields
                // 1, 1. The entry must be stored before the walk below reads it.
                const uint8_t added = code == next ? firstOf(uint32_t(previous)) : firstOf(code);
                // A full table adds nothing until the next clear code.
                if (next < GifMaxCodes)
                {
                    m_prefix[next] = uint16_t(previous);
                    m_suffix[next] = added;
                    m_first[next] = firstOf(uint32_t(previous));
                    ++next;
                    // The width grows as soon as the next free code needs another bit: from 3 to 4
                    // when next reaches 8. At 12 bits it stays until a clear code.
                    if (next == (1u << codeWidth) && codeWidth < 12)
                        ++codeWidth;
                }
            }
            uint32_t depth = 0;
            uint32_t walk = code;
            // The walk gives the string from last index to first, and the stack turns it round. A
            // prefix is smaller than the code it belongs to, so the walk ends and the depth stays
            // within GifMaxCodes.
            while (walk >= clear)
            {
                m_stack[depth++] = m_suffix[walk];
                walk = m_prefix[walk];
            }
            m_stack[depth++] = uint8_t(walk);
            while (depth > 0)
                putPixel(m_stack[--depth]);
            previous = int32_t(code);
        }
    }

    void GIF::Read(core::Stream& input)
    {
        core::Ptr<Decoder> decoder(new Decoder(input));
        FrameList frames;
        try
        {
            decoder->Run(frames);
        }
        catch (const core::EndOfStream&)
        {
            ThrowGifBadFormat("premature end of file");
        }
        // Reached only when Run has returned, so a failure leaves the reader's earlier size and
        // frames in place.
        m_width = decoder->width;
        m_height = decoder->height;
        m_frames = std::move(frames);
    }
}
