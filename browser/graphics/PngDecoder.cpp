/*
 * Decodes a PNG held in memory into an R8G8B8A8 image. DecodePng walks the chunks, collecting the
 * header, palette, transparency and compressed bytes, and at IEND hands them to FinishPngImage.
 * That computes how many bytes the rows must take, inflates up to that amount, and passes the
 * rows, one interlace pass after another, to ExpandPngPass. Each row is unfiltered in place with
 * the row above it, then widened to four bytes per pixel. The header checks come first because the
 * later steps rely on them for their sizes and their choice of cases.
 */
#include "browser/graphics/PngDecoder.h"

#include "core/Exception.h"
#include "core/deflate/Inflater.h"
#include "vyr/graphics/Image.h"

#include <cstring>

namespace browser::graphics
{
    namespace
    {
        constexpr uint8_t PngSignatureBytes[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        // The largest distance a deflate stream can refer back.
        constexpr uint32_t PngInflateWindow = 32768;
        constexpr uint64_t PngInflatePiece = 16384;
        // Rounds in a row without input used or output made before InflatePngData gives up.
        constexpr uint32_t PngMaxStalls = 4;
        // The largest side PNG allows. The product of two such sides stays below 2^62, so the
        // 64-bit pixel count in FinishPngImage cannot wrap.
        constexpr uint32_t PngMaxDimension = 0x7FFFFFFFu;

        // The pixels one interlace pass covers: the first row and column, and the distance to the
        // next ones.
        struct PngPass
        {
            uint32_t row;
            uint32_t column;
            uint32_t rowStep;
            uint32_t columnStep;
        };
        // In the order the file stores the passes. The third entry, for example, covers rows 4,
        // 12, 20 and so on, and in them columns 0, 4, 8 and so on.
        constexpr PngPass PngAdam7Passes[7] = {
            {0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4}, {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1},
        };
        // An image without interlacing is treated as one pass with steps of 1, so both kinds share
        // the same code.
        constexpr PngPass PngWholeImage = {0, 0, 1, 1};

        uint32_t ReadPngBigEndian32(const uint8_t* p)
        {
            return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        }

        uint32_t ReadPngBigEndian16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

        bool IsPngChunkType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

        // Samples stored per pixel: red, green and blue for 2, grey and alpha for 4, all four
        // channels for 6, and a single grey value or palette index otherwise.
        uint32_t PngSamplesPerPixel(uint32_t colourType)
        {
            switch (colourType)
            {
            case 2: return 3;
            case 4: return 2;
            case 6: return 4;
            default: return 1;
            }
        }

        // Later code relies on this check: depths below 8 occur only with one sample per pixel,
        // and ExpandPngPixel can treat its default case as type 6.
        bool IsPngTypeAndDepthAllowed(uint32_t colourType, uint32_t depth)
        {
            switch (colourType)
            {
            case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
            case 2:
            case 4:
            case 6: return depth == 8 || depth == 16;
            case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
            default: return false;
            }
        }

        // Maps a sample to 0 to 255 so that the largest value becomes 255: 3 * 85 and 15 * 17 are
        // both 255. A 16-bit sample keeps its high byte, so 0x1234 becomes 0x12.
        uint32_t ScalePngSample(uint32_t value, uint32_t depth)
        {
            switch (depth)
            {
            case 1: return value ? 255 : 0;
            case 2: return value * 85;
            case 4: return value * 17;
            case 16: return value >> 8;
            default: return value;
            }
        }

        // Pixels and row bytes of a pass; zero pixels when the pass is empty.
        struct PngPassSize
        {
            uint64_t width = 0;
            uint64_t height = 0;
            uint64_t rowBytes = 0;
        };

        PngPassSize SizePngPass(const PngHeader& header, const PngPass& pass, uint64_t bitsPerPixel)
        {
            PngPassSize size;
            // Returns a height of zero as well. In an image 3 pixels wide, a pass starting at
            // column 4 has no pixels, and the file holds no rows, not even filter bytes, for it; a
            // non-zero height would add those bytes to the total needed.
            if (pass.column >= header.width || pass.row >= header.height)
                return size;
            // Rounds up to count a last partial step. At width 10, a pass from column 4 with step
            // 8 has (10 - 4 + 7) / 8 = 1 column.
            size.width = (uint64_t(header.width) - pass.column + pass.columnStep - 1) / pass.columnStep;
            size.height = (uint64_t(header.height) - pass.row + pass.rowStep - 1) / pass.rowStep;
            // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes.
            size.rowBytes = (size.width * bitsPerPixel + 7) / 8;
            return size;
        }

        // Unfilters and expands the rows of one pass (or of the whole image),
        // starting at `offset` in the inflated data, which the caller has
        // checked to be long enough.
        bool ExpandPngPass(const PngHeader& header, const PngPass& pass, const PngPassSize& size, uint32_t distance,
                           core::Array<uint8_t>& inflated, uint64_t& offset, const core::Array<uint32_t>& palette,
                           const PngTransparency& transparency, vyr::graphics::Image& image)
        {
            // Starts as null for each pass, because the filters treat the row above a pass's first
            // row as zero.
            const uint8_t* previous = nullptr;
            for (uint64_t i = 0; i < size.height; ++i)
            {
                // Each row is preceded by its filter byte, which row[-1] reads. Unfiltering
                // happens inside the inflated buffer, so previous points at finished bytes and the
                // buffer must not be resized during the loop.
                uint8_t* row = inflated.Data() + offset + 1;
                if (!UnfilterPngRow(row[-1], row, previous, size.rowBytes, distance))
                    return false;
                uint8_t* target = image.Row(static_cast<unsigned>(pass.row + i * pass.rowStep));
                // A shortcut for rows that already have the output's layout. A column step of 1
                // occurs for the whole image and the last interlace pass; both start at column 0,
                // so the pixels lie side by side in the target.
                if (pass.columnStep == 1 && header.bitDepth == 8 && header.colourType == 6)
                {
                    std::memcpy(target, row, size.width * 4);
                    previous = row;
                    offset += 1 + size.rowBytes;
                    continue;
                }
                // With a transparent colour set, each pixel has to be compared with it, so such
                // images take the general path below.
                if (pass.columnStep == 1 && header.bitDepth == 8 && header.colourType == 2 && !transparency.present)
                {
                    for (uint64_t j = 0; j < size.width; ++j)
                    {
                        target[j * 4] = row[j * 3];
                        target[j * 4 + 1] = row[j * 3 + 1];
                        target[j * 4 + 2] = row[j * 3 + 2];
                        target[j * 4 + 3] = 255;
                    }
                    previous = row;
                    offset += 1 + size.rowBytes;
                    continue;
                }
                for (uint64_t j = 0; j < size.width; ++j)
                {
                    const uint32_t pixel = ExpandPngPixel(row, j, header, palette, transparency);
                    // Spreads the pixels over the columns of the pass: with first column 4 and
                    // step 8, pixel 1 goes to column 12, byte 48 of the row.
                    uint8_t* out = target + (pass.column + j * pass.columnStep) * 4;
                    out[0] = uint8_t(pixel);
                    out[1] = uint8_t(pixel >> 8);
                    out[2] = uint8_t(pixel >> 16);
                    out[3] = uint8_t(pixel >> 24);
                }
                previous = row;
                // Offset belongs to the caller, so after the last row it stands at the start of
                // the next pass's data.
                offset += 1 + size.rowBytes;
            }
            return true;
        }

        // The IEND step: inflate, check, unfilter and expand.
        bool FinishPngImage(const PngHeader& header, const core::Array<uint32_t>& palette,
                            const PngTransparency& transparency, const core::Array<uint8_t>& idat,
                            vyr::graphics::Image& output)
        {
            if (header.colourType == 3 && palette.IsEmpty())
                return false;
            // The data carry a two-byte zlib header and a four-byte checksum around the deflate
            // stream; with fewer than 6 bytes the subtraction below would wrap.
            if (idat.Count() < 6)
                return false;
            // The picture budget, before anything is sized from the header.
            if (uint64_t(header.width) * header.height > MaxPngPixels)
                return false;

            const uint64_t bitsPerPixel = uint64_t(PngSamplesPerPixel(header.colourType)) * header.bitDepth;
            // The filters look back one whole pixel, in bytes, but at least one byte: 6 for 16-bit
            // red, green and blue, 1 for 1-bit grey.
            const uint32_t distance = bitsPerPixel >= 8 ? static_cast<uint32_t>(bitsPerPixel / 8) : 1;
            const PngPass* passes = header.interlaced ? PngAdam7Passes : &PngWholeImage;
            const int passCount = header.interlaced ? 7 : 1;
            PngPassSize sizes[7];
            uint64_t needed = 0;
            for (int p = 0; p < passCount; ++p)
            {
                sizes[p] = SizePngPass(header, passes[p], bitsPerPixel);
                // One filter byte per row plus its data: a 10 by 10 image of 8-bit red, green and
                // blue needs 10 * (1 + 30) = 310 bytes.
                needed += sizes[p].height * (1 + sizes[p].rowBytes);
            }

            // Inflation stops once every row is there, so a deflate bomb
            // inflates no further and the image is made only for data that
            // cover it.
            core::Array<uint8_t> inflated;
            if (!InflatePngData(idat.Data() + 2, idat.Count() - 6, inflated, needed))
                return false;
            // InflatePngData also returns true when the stream ends early, so the amount is
            // checked here. ExpandPngPass reads without checks of its own and depends on it.
            if (inflated.Count() < needed)
                return false;

            // Built in a local image, so a bad filter type in a later row leaves output untouched.
            vyr::graphics::Image image(vyr::graphics::PixelFormat::R8G8B8A8, header.width, header.height);
            uint64_t offset = 0;
            // The passes must run in table order, because offset carries on from one to the next.
            // Empty passes have no bytes in the data and are skipped.
            for (int p = 0; p < passCount; ++p)
                if (sizes[p].height != 0 &&
                    !ExpandPngPass(header, passes[p], sizes[p], distance, inflated, offset, palette, transparency, image))
                    return false;
            output = std::move(image);
            return true;
        }

        bool ReadPngHeaderChunk(const uint8_t* body, uint32_t length, PngHeader& header)
        {
            if (length != 13)
                return false;
            // Filled in a local header and copied only after every check has passed.
            PngHeader read;
            read.width = ReadPngBigEndian32(body);
            read.height = ReadPngBigEndian32(body + 4);
            read.bitDepth = body[8];
            read.colourType = body[9];
            if (read.width == 0 || read.height == 0 || read.width > PngMaxDimension || read.height > PngMaxDimension)
                return false;
            // The compression and filter methods must be 0, the only ones PNG defines; the last
            // byte tells whether the image is interlaced.
            if (body[10] != 0 || body[11] != 0 || body[12] > 1)
                return false;
            if (!IsPngTypeAndDepthAllowed(read.colourType, read.bitDepth))
                return false;
            read.interlaced = body[12] == 1;
            header = read;
            return true;
        }

        // What the chunk holds depends on the colour type, so the header must have been read
        // first; DecodePng rejects files where it was not. Keys are kept at the file's own depth,
        // since ExpandPngPixel compares them with samples that are not yet scaled.
        void ReadPngTransparencyChunk(const uint8_t* body, uint32_t length, const PngHeader& header,
                                      PngTransparency& transparency)
        {
            transparency.present = 1;
            switch (header.colourType)
            {
            case 0:
                if (length >= 2)
                    transparency.greyKey = ReadPngBigEndian16(body);
                break;
            case 2:
                if (length >= 6)
                {
                    transparency.redKey = ReadPngBigEndian16(body);
                    transparency.greenKey = ReadPngBigEndian16(body + 2);
                    transparency.blueKey = ReadPngBigEndian16(body + 4);
                }
                break;
            // One alpha value per palette entry, from entry 0 on. The list may be shorter than the
            // palette; entries past its end stay opaque.
            case 3:
                for (uint32_t i = 0; i < length; ++i)
                    transparency.paletteAlpha.PushBack(body[i]);
                break;
            default:
                break;
            }
        }
    }

    bool DecodePng(const uint8_t* data, uint64_t size, vyr::graphics::Image& output)
    {
        if (size < 8 || std::memcmp(data, PngSignatureBytes, 8) != 0)
            return false;

        PngHeader header;
        bool haveHeader = false;
        core::Array<uint32_t> palette;
        PngTransparency transparency;
        core::Array<uint8_t> idat;

        // From here on offset never exceeds size, which keeps the subtractions below from
        // wrapping: a chunk is accepted only if it fits in the remaining bytes.
        uint64_t offset = 8;
        for (;;)
        {
            // A chunk takes 12 bytes besides its body: length, type and checksum, four each. Data
            // that end before IEND fail here.
            if (size - offset < 12)
                return false;
            const uint32_t length = ReadPngBigEndian32(data + offset);
            if (uint64_t(length) > size - offset - 12)
                return false;
            const uint8_t* type = data + offset + 4;
            const uint8_t* body = data + offset + 8;
            // Advanced before the chunk is examined, so chunk types not handled below are skipped
            // without further work.
            offset += 12 + uint64_t(length);

            if (IsPngChunkType(type, "IHDR"))
            {
                if (!ReadPngHeaderChunk(body, length, header))
                    return false;
                haveHeader = true;
                continue;
            }
            // The chunks below are read according to the header, so none may come before it.
            if (!haveHeader)
                return false;
            if (IsPngChunkType(type, "PLTE"))
            {
                // Entries are three bytes each, and 768 bytes make the 256 entries an 8-bit index
                // can reach.
                if (length % 3 != 0 || length > 768)
                    return false;
                // Packed with red in the lowest byte and an opaque alpha in the highest, the same
                // layout ExpandPngPixel returns.
                for (uint32_t i = 0; i < length; i += 3)
                    palette.PushBack(uint32_t(body[i]) | (uint32_t(body[i + 1]) << 8) | (uint32_t(body[i + 2]) << 16) |
                                   0xFF000000u);
            }
            else if (IsPngChunkType(type, "tRNS"))
                ReadPngTransparencyChunk(body, length, header, transparency);
            else if (IsPngChunkType(type, "IDAT"))
                // Growth doubles, so many small IDAT chunks cost linear time.
                idat.InsertRange(idat.end(), body, body + length);
            else if (IsPngChunkType(type, "IEND"))
                return FinishPngImage(header, palette, transparency, idat, output);
        }
    }

    // Appends inflated bytes until output holds limit bytes in total, the stream ends or no
    // progress is made. True therefore does not promise that limit was reached; the caller has to
    // compare the count. Only deflate errors become false, so running out of memory passes on to
    // the caller.
    bool InflatePngData(const uint8_t* data, uint64_t length, core::Array<uint8_t>& output, uint64_t limit)
    {
        try
        {
            core::deflate::Inflater inflater(PngInflateWindow);
            uint8_t piece[PngInflatePiece];
            uint64_t consumed = 0;
            uint32_t stalls = 0;
            while (output.Count() < limit)
            {
                if (inflater.Finish())
                    return true;
                // Taken and room go in as the input left and the space free, and come back as the
                // bytes used and the bytes written.
                uint64_t taken = length - consumed;
                uint64_t room = PngInflatePiece;
                // Asks for no more than is still wanted: with a limit of 20000, the first piece
                // has room for 16384 bytes and the next for 3616.
                if (limit - output.Count() < room)
                    room = limit - output.Count();
                inflater.Decompress(data + consumed, taken, piece, room);
                output.InsertRange(output.end(), piece, piece + room);
                consumed += taken;
                // A stream that is cut short neither finishes nor moves on; without this count the
                // loop would not end.
                if (taken == 0 && room == 0)
                {
                    if (++stalls == PngMaxStalls)
                        return true;
                }
                else
                    stalls = 0;
            }
            return true;
        }
        catch (const core::deflate::Exception&)
        {
            return false;
        }
    }

    // Undoes a row's filter in place. Bytes are processed from left to right because the left
    // neighbour must already be restored. Sums are cut to 8 bits, so 250 + 10 gives 4, as the
    // filters require. Any type above 4 is refused.
    bool UnfilterPngRow(uint32_t filterType, uint8_t* row, const uint8_t* previous, uint64_t rowBytes, uint32_t distance)
    {
        switch (filterType)
        {
        case 0:
            return true;
        case 1:
            // The first pixel has no left neighbour, which counts as zero, so its bytes stay as
            // they are.
            for (uint64_t i = distance; i < rowBytes; ++i)
                row[i] = uint8_t(row[i] + row[i - distance]);
            return true;
        case 2:
            // Without a row above, zero would be added, so the row is already correct.
            if (previous != nullptr)
                for (uint64_t i = 0; i < rowBytes; ++i)
                    row[i] = uint8_t(row[i] + previous[i]);
            return true;
        case 3:
            for (uint64_t i = 0; i < rowBytes; ++i)
            {
                const uint32_t left = i >= distance ? row[i - distance] : 0;
                const uint32_t above = previous != nullptr ? previous[i] : 0;
                // The sum is formed in 32 bits, so its carry survives the halving: 200 and 101
                // average to 150.
                row[i] = uint8_t(row[i] + ((left + above) >> 1));
            }
            return true;
        case 4:
            for (uint64_t i = 0; i < rowBytes; ++i)
            {
                const int left = i >= distance ? row[i - distance] : 0;
                const int above = previous != nullptr ? previous[i] : 0;
                const int upperLeft = previous != nullptr && i >= distance ? previous[i - distance] : 0;
                // The predictor is whichever neighbour is nearest to this estimate. With left 10,
                // above 20 and upper left 12 the estimate is 18, the differences are 8, 2 and 6,
                // and above is chosen.
                const int estimate = left + above - upperLeft;
                const int toLeft = estimate > left ? estimate - left : left - estimate;
                const int toAbove = estimate > above ? estimate - above : above - estimate;
                const int toUpperLeft = estimate > upperLeft ? estimate - upperLeft : upperLeft - estimate;
                int predictor = upperLeft;
                // The order of the tests settles ties, and the encoder relied on the same one:
                // left first, then above, then upper left.
                if (toLeft <= toAbove && toLeft <= toUpperLeft)
                    predictor = left;
                else if (toAbove <= toUpperLeft)
                    predictor = above;
                row[i] = uint8_t(row[i] + predictor);
            }
            return true;
        default:
            return false;
        }
    }

    // Returns one sample at the file's depth, unscaled. The index counts samples, not pixels, so
    // callers multiply by the samples per pixel.
    uint32_t ReadPngSample(const uint8_t* row, uint32_t bitDepth, uint64_t index)
    {
        switch (bitDepth)
        {
        // Small samples are packed from the high bits down: at depth 1, sample 10 is in byte 1,
        // shifted right by 5; at depth 2, sample 5 is in byte 1, shifted right by 4.
        case 1: return (row[index >> 3] >> (7 - (index & 7))) & 1;
        case 2: return (row[index >> 2] >> (6 - 2 * (index & 3))) & 3;
        case 4: return (row[index >> 1] >> (4 - 4 * (index & 1))) & 15;
        case 16: return ReadPngBigEndian16(row + index * 2);
        default: return row[index];
        }
    }

    // Returns the pixel with red in the lowest byte, then green, blue and alpha, which is the
    // order ExpandPngPass writes out.
    uint32_t ExpandPngPixel(const uint8_t* row, uint64_t index, const PngHeader& header,
                            const core::Array<uint32_t>& palette, const PngTransparency& transparency)
    {
        const uint32_t depth = header.bitDepth;
        switch (header.colourType)
        {
        case 0:
        {
            const uint32_t grey = ReadPngSample(row, depth, index);
            const uint32_t g = ScalePngSample(grey, depth);
            // Compares the unscaled sample. With a 16-bit key of 0x1234, a sample of 0x1235 must
            // stay opaque, though both scale to 0x12.
            const uint32_t alpha = transparency.present && grey == transparency.greyKey ? 0 : 255;
            return g | (g << 8) | (g << 16) | (alpha << 24);
        }
        case 2:
        {
            const uint32_t r = ReadPngSample(row, depth, index * 3);
            const uint32_t g = ReadPngSample(row, depth, index * 3 + 1);
            const uint32_t b = ReadPngSample(row, depth, index * 3 + 2);
            const bool keyed = transparency.present && r == transparency.redKey && g == transparency.greenKey &&
                               b == transparency.blueKey;
            return ScalePngSample(r, depth) | (ScalePngSample(g, depth) << 8) | (ScalePngSample(b, depth) << 16) |
                   (keyed ? 0u : 0xFF000000u);
        }
        case 3:
        {
            const uint32_t entry = ReadPngSample(row, depth, index);
            // An index past the end of the palette gives opaque black rather than failing the
            // picture.
            if (entry >= palette.Count())
                return 0xFF000000u;
            uint32_t pixel = palette[entry];
            if (entry < transparency.paletteAlpha.Count())
                pixel = (pixel & 0x00FFFFFFu) | (uint32_t(transparency.paletteAlpha[entry]) << 24);
            return pixel;
        }
        case 4:
        {
            const uint32_t g = ScalePngSample(ReadPngSample(row, depth, index * 2), depth);
            const uint32_t a = ScalePngSample(ReadPngSample(row, depth, index * 2 + 1), depth);
            return g | (g << 8) | (g << 16) | (a << 24);
        }
        default:
        {
            uint32_t pixel = 0;
            // Channel c goes to byte c of the result, so the file's order of red, green, blue and
            // alpha is kept.
            for (uint32_t c = 0; c < 4; ++c)
                pixel |= ScalePngSample(ReadPngSample(row, depth, index * 4 + c), depth) << (8 * c);
            return pixel;
        }
        }
    }
}
