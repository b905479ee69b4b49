/*
 * Turns a WebP stream into a list of images. WebP::Read passes the stream to ReadWebPContainer,
 * which checks the RIFF header and lets ChunkReader step through the chunks within the RIFF size.
 * A simple file or an extended still picture gives one frame through DecodeBitstream and
 * MakeFrameImage. An animated file goes to Animator, which draws each frame over what the one
 * before left behind, so frames must be composed in file order. The frames gather in a list local
 * to Read and replace the reader's own only at the end.
 */
#include "vyr/graphics/webp/WebP.h"

#include "core/Stream.h"
#include "vyr/graphics/webp/Exception.h"
#include "vyr/graphics/webp/Lossless.h"
#include "vyr/graphics/webp/Lossy.h"

#include <cstring>

namespace vyr::graphics::webp
{
    namespace
    {
        [[noreturn]] void ThrowWebPError(const char* message) { throw BadFormat(core::StringView(message)); }

        // Built byte by byte, so neither alignment nor the host's byte order matters: 1A 00 00 00
        // gives 26.
        uint32_t ReadWebPLittleEndian32(const uint8_t* p)
        {
            return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        }

        uint32_t ReadWebPLittleEndian24(const uint8_t* p)
        {
            return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        }

        // Compares all four bytes, so the trailing space of "VP8 " counts: it is what separates it
        // from "VP8L". The text must hold at least four characters.
        bool IsFourCC(uint32_t code, const char* text)
        {
            uint8_t bytes[4];
            std::memcpy(bytes, text, 4);
            return code == ReadWebPLittleEndian32(bytes);
        }

        // The RIFF walker: chunk headers and payloads within the RIFF size.
        class ChunkReader
        {
        public:
            // `left` is the number of bytes that follow the "WEBP" tag, chunk headers and pad
            // bytes included.
            ChunkReader(core::Stream& stream, uint64_t left) noexcept : m_stream(stream), m_left(left) {}

            // The next chunk's header; false when there is none.
            bool Next()
            {
                // A payload the caller did not read is skipped here, so callers ignore a chunk
                // simply by calling Next again.
                if (m_pending)
                {
                    m_stream.Skip(m_chunkSize);
                    Consumed();
                }
                // Fewer than eight bytes cannot hold a chunk header; such a tail ends the walk
                // without an error.
                if (m_left < 8)
                    return false;
                uint8_t header[8];
                // A stream that ends exactly between chunks counts as having no more of them, even
                // if the RIFF size promised more. One to seven bytes are a cut header and fail.
                const uint64_t got = m_stream.ReadUpTo(header, 8);
                if (got == 0)
                    return false;
                if (got < 8)
                    ThrowWebPError("premature end of file");
                m_left -= 8;
                m_code = ReadWebPLittleEndian32(header);
                m_chunkSize = ReadWebPLittleEndian32(header + 4);
                // Keeps the subtraction in Consumed from wrapping below zero.
                if (m_chunkSize > m_left)
                    ThrowWebPError("chunk runs past the end of the file");
                m_pending = true;
                return true;
            }

            // Reads the current payload into the buffer (reused).
            void ReadPayload(core::Array<uint8_t>& buffer)
            {
                // The RIFF size may claim up to 4 GiB: a payload is only allocated once the file
                // is known to hold it.
                if (m_stream.HasLength() && m_chunkSize > m_stream.Remaining())
                    ThrowWebPError("premature end of file");
                // Valid once per successful Next: Consumed clears the pending flag, so the
                // following Next does not skip the payload a second time.
                buffer.Resize(m_chunkSize);
                m_stream.ReadExact(buffer.Data(), m_chunkSize);
                Consumed();
            }

            uint32_t Code() const noexcept { return m_code; }
            uint32_t Size() const noexcept { return m_chunkSize; }

        private:
            // Accounts for a finished payload and its padding. Odd payloads are followed by one
            // byte that the chunk size does not count: size 5 with 20 bytes left leaves 15, then
            // 14. When the odd payload is the last thing in the RIFF size, nothing is left and no
            // pad byte is expected.
            void Consumed()
            {
                m_left -= m_chunkSize;
                m_pending = false;
                if ((m_chunkSize & 1) && m_left > 0)
                {
                    m_stream.Skip(1);
                    --m_left;
                }
            }

            core::Stream& m_stream;
            uint64_t m_left;
            uint32_t m_code = 0;
            uint32_t m_chunkSize = 0;
            bool m_pending = false;
        };

        // Brings both codecs to the same RGBA layout. `alpha` matters only to the lossy path,
        // where null means there is no alpha plane; a lossless stream carries alpha in its own
        // pixels.
        void DecodeBitstream(bool lossless, const uint8_t* data, uint64_t size, const uint8_t* alpha,
                             uint64_t alphaSize, DecodedImage& output)
        {
            if (!lossless)
            {
                DecodeLossyImage(data, size, alpha, alphaSize, output);
                return;
            }
            const LosslessHeader header = ReadLosslessHeader(data, size);
            LosslessDecoder decoder(data, size, 5);
            core::Array<uint32_t> argb;
            decoder.DecodeImageStream(header.width, header.height, true, argb);
            output.width = header.width;
            output.height = header.height;
            output.hasAlpha = header.alphaHint ? 1 : 0;
            output.pixels.Resize(argb.Count() * 4);
            uint8_t* out = output.pixels.Data();
            // Each pixel is a number with alpha in the top byte, so shifts give the RGBA order on
            // any host: 0x80FF4020 becomes FF 40 20 80.
            for (uint32_t pixel : argb)
            {
                out[0] = uint8_t(pixel >> 16);
                out[1] = uint8_t(pixel >> 8);
                out[2] = uint8_t(pixel);
                out[3] = uint8_t(pixel >> 24);
                out += 4;
            }
        }

        // Picks the stored format. Without alpha the fourth byte of each pixel is dropped,
        // whatever its value; both branches rely on the image's rows being packed without gaps.
        Image MakeFrameImage(const DecodedImage& decoded, bool hasAlpha)
        {
            if (hasAlpha)
            {
                Image image(PixelFormat::R8G8B8A8, decoded.width, decoded.height);
                std::memcpy(image.Pixels(), decoded.pixels.Data(), decoded.pixels.Count());
                return image;
            }
            Image image(PixelFormat::R8G8B8, decoded.width, decoded.height);
            const uint8_t* in = decoded.pixels.Data();
            uint8_t* out = image.Pixels();
            const uint64_t count = uint64_t(decoded.width) * decoded.height;
            for (uint64_t i = 0; i < count; ++i, in += 4, out += 3)
            {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            return image;
        }

        bool IsImageChunk(uint32_t code) { return IsFourCC(code, "VP8 ") || IsFourCC(code, "VP8L"); }

        // Composition state of an animated file.
        class Animator
        {
        public:
            Animator(ChunkReader& reader, uint32_t width, uint32_t height) noexcept
                : m_reader(reader), m_width(width), m_height(height)
            {
            }

            // Composes every ANMF chunk until the chunks or the pixel budget run out. Other chunk
            // types fall through the loop and are skipped by the next call to Next.
            void Run(FrameList& frames)
            {
                const uint64_t canvasBytes = uint64_t(m_width) * m_height * 4;
                m_canvas.Resize(canvasBytes);
                m_disposed.Resize(canvasBytes);
                bool animationHeader = false;
                core::Array<uint8_t> payload;
                while (m_reader.Next())
                {
                    if (IsFourCC(m_reader.Code(), "ANIM"))
                    {
                        // Only the presence and minimum size of this chunk matter; its payload is
                        // never read.
                        if (m_reader.Size() < 6)
                            ThrowWebPError("invalid animation header");
                        animationHeader = true;
                    }
                    else if (IsFourCC(m_reader.Code(), "ANMF"))
                    {
                        if (!animationHeader)
                            ThrowWebPError("animation frame before animation header");
                        // Stop cleanly before a frame that would pass the
                        // budget (the two canvases count too).
                        if (uint64_t(m_width) * m_height * (frames.Count() + 3) > WebP::MaxPixels)
                            break;
                        m_reader.ReadPayload(payload);
                        ComposeFrame(payload.Data(), payload.Count(), frames);
                    }
                }
                if (m_composed == 0)
                    ThrowWebPError("animation without frames");
            }

        private:
            // Parses one ANMF payload, decodes its picture, draws it and stores the full canvas.
            // The steps at the end prepare the state from which the next call starts.
            void ComposeFrame(const uint8_t* data, uint64_t size, FrameList& frames)
            {
                if (size < 16)
                    ThrowWebPError("invalid animation frame header");
                // Offsets are stored halved and sizes less one: a stored x of 5 means column 10, a
                // stored width of 99 means 100. The 24-bit range keeps all four values within 32
                // bits.
                const uint32_t x = 2 * ReadWebPLittleEndian24(data);
                const uint32_t y = 2 * ReadWebPLittleEndian24(data + 3);
                const uint32_t headerWidth = 1 + ReadWebPLittleEndian24(data + 6);
                const uint32_t headerHeight = 1 + ReadWebPLittleEndian24(data + 9);
                const uint8_t flags = data[15];
                const bool disposeToBackground = (flags & 1) != 0;
                // The bit is inverted: set means the frame replaces the pixels below it, clear
                // means it is blended over them.
                const bool blend = (flags & 2) == 0;
                if (uint64_t(x) + headerWidth > m_width || uint64_t(y) + headerHeight > m_height)
                    ThrowWebPError("animation frame outside of the canvas");
                // 16 bytes of frame header plus the 8 of at least one chunk header.
                if (size < 24)
                    ThrowWebPError("animation frame without an image");

                const uint8_t* alpha = nullptr;
                uint64_t alphaSize = 0;
                const uint8_t* image = nullptr;
                uint64_t imageSize = 0;
                bool lossless = false;
                uint64_t at = 16;
                // `at` never exceeds `size` here, because the loop is left below as soon as it
                // does; otherwise the unsigned difference would wrap.
                while (size - at >= 8)
                {
                    const uint32_t code = ReadWebPLittleEndian32(data + at);
                    const uint32_t length = ReadWebPLittleEndian32(data + at + 4);
                    if (length > size - at - 8)
                        ThrowWebPError("chunk runs past the end of its frame");
                    const uint8_t* body = data + at + 8;
                    if (IsFourCC(code, "ALPH"))
                    {
                        // At most one alpha chunk may come before the picture, and any chunk other
                        // than alpha or picture is an error. Chunks after the picture are not
                        // looked at.
                        if (alpha != nullptr)
                            ThrowWebPError("animation frame without an image");
                        alpha = body;
                        alphaSize = length;
                    }
                    else if (IsImageChunk(code))
                    {
                        lossless = IsFourCC(code, "VP8L");
                        if (lossless && alpha != nullptr)
                            ThrowWebPError("alpha chunk with a lossless frame");
                        image = body;
                        imageSize = length;
                        break;
                    }
                    else
                        ThrowWebPError("animation frame without an image");
                    // Adds the pad byte of an odd length, which may be absent at the end: with
                    // size 29 and a 5-byte chunk at 16, `at` becomes 30 and the loop stops.
                    at += 8 + uint64_t(length) + (length & 1);
                    if (at > size)
                        break;
                }
                if (image == nullptr)
                    ThrowWebPError("animation frame without an image");

                DecodedImage decoded;
                DecodeBitstream(lossless, image, imageSize, lossless ? nullptr : alpha, alphaSize, decoded);
                const uint32_t w = decoded.width;
                const uint32_t h = decoded.height;
                // Drawing uses the size from the bitstream, not the one in the frame header, so
                // the bounds are checked again before any row is written.
                if (uint64_t(x) + w > m_width || uint64_t(y) + h > m_height)
                    ThrowWebPError("animation frame outside of the canvas");

                const bool coversCanvas = x == 0 && y == 0 && w == m_width && h == m_height;
                // A key frame starts from an empty canvas. That holds for the first frame, for one
                // that replaces the whole canvas, and for one whose predecessor was cleared and
                // either covered the canvas or was a key frame itself. In the last case nothing
                // else had been drawn: a 10 x 10 key frame on a 100 x 100 canvas leaves it blank
                // once disposed. Because the first frame is a key frame, m_disposed is not read
                // before it has been filled.
                const bool key = m_composed == 0 || (coversCanvas && (!decoded.hasAlpha || !blend)) ||
                                 (m_previousDispose && (m_previousCovered || m_previousKey));
                if (key)
                    std::memset(m_canvas.Data(), 0, m_canvas.Count());
                else
                    std::memcpy(m_canvas.Data(), m_disposed.Data(), m_canvas.Count());

                const uint64_t canvasPitch = uint64_t(m_width) * 4;
                for (uint32_t row = 0; row < h; ++row)
                {
                    uint8_t* target = m_canvas.Data() + (uint64_t(y) + row) * canvasPitch + uint64_t(x) * 4;
                    const uint8_t* source = decoded.pixels.Data() + uint64_t(row) * w * 4;
                    const uint8_t* under = m_disposed.Data() + (uint64_t(y) + row) * canvasPitch + uint64_t(x) * 4;
                    std::memcpy(target, source, uint64_t(w) * 4);
                    // The copied source pixels are already the result here. On a key frame there
                    // is nothing below, and skipping the blend also spares the colours its
                    // rounding.
                    if (!blend || key)
                        continue;
                    for (uint32_t column = 0; column < w; ++column)
                    {
                        uint8_t* p = target + column * 4;
                        const uint32_t a = p[3];
                        if (a == 255)
                            continue;
                        const uint32_t cx = x + column;
                        const uint32_t cy = y + row;
                        // The previous frame's rectangle was cleared to transparent, so the source
                        // pixel stays as copied.
                        if (m_previousDispose && cx >= m_previousX && cx < m_previousX + m_previousWidth &&
                            cy >= m_previousY && cy < m_previousY + m_previousHeight)
                            continue;
                        const uint8_t* d = under + column * 4;
                        // A fully transparent pixel shows what is below. It also must not reach
                        // the division, where `t` could be 0.
                        if (a == 0)
                        {
                            std::memcpy(p, d, 4);
                            continue;
                        }
                        const uint32_t b = d[3];
                        // Source-over for colours that are not premultiplied: `f` is the weight
                        // left to the pixel below, `t` the resulting alpha and `s` its reciprocal
                        // in 24-bit fixed point. With a = 128 and b = 255, f is 127, t is 255 and
                        // s is 65793; channels 200 over 100 give 38300 * s >> 24 = 150. The
                        // weighted sum is at most 255 * t, so the product fits in 32 bits.
                        const uint32_t f = ((256 - a) * b) >> 8;
                        const uint32_t t = a + f;
                        const uint32_t s = 16777216u / t;
                        for (int c = 0; c < 3; ++c)
                            p[c] = uint8_t((s * (a * p[c] + f * d[c])) >> 24);
                        p[3] = uint8_t(t);
                    }
                }

                Image frame(PixelFormat::R8G8B8A8, m_width, m_height);
                std::memcpy(frame.Pixels(), m_canvas.Data(), m_canvas.Count());
                AppendFrame(frames, std::move(frame));

                // Disposal is applied to the copy, after the frame was stored, so it affects only
                // later frames. The area becomes transparent black.
                std::memcpy(m_disposed.Data(), m_canvas.Data(), m_canvas.Count());
                if (disposeToBackground)
                    for (uint32_t row = 0; row < h; ++row)
                        std::memset(m_disposed.Data() + (uint64_t(y) + row) * canvasPitch + uint64_t(x) * 4, 0,
                                    uint64_t(w) * 4);
                // The next frame's key test and blending need this rectangle and these flags, so
                // they are set only after the current frame has used the old ones.
                m_previousX = x;
                m_previousY = y;
                m_previousWidth = w;
                m_previousHeight = h;
                m_previousDispose = disposeToBackground;
                m_previousKey = key;
                m_previousCovered = coversCanvas;
                ++m_composed;
            }

            ChunkReader& m_reader;
            uint32_t m_width;
            uint32_t m_height;
            core::Array<uint8_t> m_canvas;
            core::Array<uint8_t> m_disposed;
            uint32_t m_previousX = 0;
            uint32_t m_previousY = 0;
            uint32_t m_previousWidth = 0;
            uint32_t m_previousHeight = 0;
            bool m_previousDispose = false;
            bool m_previousKey = false;
            bool m_previousCovered = false;
            uint32_t m_composed = 0;
        };

        void ReadWebPContainer(core::Stream& stream, FrameList& frames)
        {
            uint8_t header[12];
            stream.ReadExact(header, 12);
            if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WEBP", 4) != 0)
                ThrowWebPError("not a WebP file (bad signature)");
            const uint32_t riffSize = ReadWebPLittleEndian32(header + 4);
            // The size counts the "WEBP" tag and everything after it, hence the lower bound: 4
            // bytes of tag and 8 of a chunk header. The 4 are taken off again for the reader.
            if (riffSize < 12 || riffSize > 4294967286u)
                ThrowWebPError("invalid RIFF size");
            ChunkReader reader(stream, uint64_t(riffSize) - 4);
            if (!reader.Next())
                ThrowWebPError("no image in file");

            core::Array<uint8_t> payload;
            if (IsImageChunk(reader.Code()))
            {
                // The simple form ends with its first chunk; whatever follows is not read.
                const bool lossless = IsFourCC(reader.Code(), "VP8L");
                reader.ReadPayload(payload);
                DecodedImage decoded;
                DecodeBitstream(lossless, payload.Data(), payload.Count(), nullptr, 0, decoded);
                AppendFrame(frames, MakeFrameImage(decoded, decoded.hasAlpha != 0));
                return;
            }
            if (!IsFourCC(reader.Code(), "VP8X"))
                ThrowWebPError("unknown first chunk");

            reader.ReadPayload(payload);
            if (payload.Count() < 10)
                ThrowWebPError("invalid extended header");
            const uint8_t flags = payload[0];
            const uint32_t width = 1 + ReadWebPLittleEndian24(payload.Data() + 4);
            const uint32_t height = 1 + ReadWebPLittleEndian24(payload.Data() + 7);
            // The picture budget (with the working canvases of an animation)
            // replaces the format's own limit of 2^32 - 1 pixels.
            const uint64_t canvasPixels = uint64_t(width) * height;
            // A still picture of 16384 x 16384 is exactly at the limit and passes; the same canvas
            // with animation counts three times and is refused.
            if (canvasPixels * ((flags & 0x02) ? 3 : 1) > WebP::MaxPixels)
                ThrowWebPError("canvas too large");
            if (flags & 0x02)
            {
                Animator animator(reader, width, height);
                animator.Run(frames);
                return;
            }

            core::Array<uint8_t> alpha;
            bool alphaSeen = false;
            // Takes the first picture chunk and stops. An alpha chunk must come before it to have
            // an effect, and a later alpha chunk overwrites an earlier one.
            while (reader.Next())
            {
                if (IsFourCC(reader.Code(), "ALPH"))
                {
                    reader.ReadPayload(alpha);
                    alphaSeen = true;
                    continue;
                }
                if (!IsImageChunk(reader.Code()))
                    continue;
                const bool lossless = IsFourCC(reader.Code(), "VP8L");
                reader.ReadPayload(payload);
                DecodedImage decoded;
                // An empty alpha chunk is still a chunk: the lossy decoder
                // tells it apart from none by a non-null pointer.
                static const uint8_t emptyAlphaPayload = 0;
                const uint8_t* alphaData = alpha.IsEmpty() ? &emptyAlphaPayload : alpha.Data();
                DecodeBitstream(lossless, payload.Data(), payload.Count(), !lossless && alphaSeen ? alphaData : nullptr,
                                alpha.Count(), decoded);
                // A still picture has no offset, so it must fill the canvas exactly.
                if (decoded.width != width || decoded.height != height)
                    ThrowWebPError("image size does not match the canvas size");
                // An alpha chunk gives a four-channel image even beside a lossless picture, whose
                // decoder is not given the chunk. Without one, the bitstream's hint decides for
                // lossless and the header flag for lossy.
                const bool hasAlpha =
                    alphaSeen || (lossless ? decoded.hasAlpha != 0 : (flags & 0x10) != 0);
                AppendFrame(frames, MakeFrameImage(decoded, hasAlpha));
                return;
            }
            ThrowWebPError("no image in file");
        }
    }

    void WebP::Read(core::Stream& input)
    {
        FrameList frames;
        try
        {
            ReadWebPContainer(input, frames);
        }
        catch (const core::EndOfStream&)
        {
            ThrowWebPError("premature end of file");
        }
        // The list holds at least one frame here, since the container reader throws when it finds
        // none. The members change only after decoding has succeeded, and the sizes are taken
        // before the list is moved away.
        m_width = frames[0].Width();
        m_height = frames[0].Height();
        m_format = frames[0].Format();
        m_frames = std::move(frames);
    }
}
