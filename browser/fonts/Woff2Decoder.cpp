/*
 * Unpacks a WOFF2 file into a plain sfnt font. ReadWoff2 reads the table directory, decompresses
 * the single Brotli stream that holds the tables, and cuts it up in directory order. A transformed
 * glyf table then goes through ReconstructGlyf, which writes glyf and loca and collects each
 * glyph's left edge; ReconstructHmtx needs those edges, so it can only run afterwards. The tables
 * are finally written out behind a fresh directory. Malformed input makes each step return false,
 * and output arrays may by then be partly filled.
 */
#include "browser/fonts/Woff2Decoder.h"

#include "browser/fonts/BrotliDecoder.h"
#include "browser/fonts/FontTables.h"

namespace browser::fonts
{
    namespace
    {
        constexpr uint32_t Woff2HeaderSize = 48;
        // The two limits are 256 MiB each: the first bounds the decompressed stream, the second
        // the rebuilt glyf table, which can grow larger than its transformed form.
        constexpr uint64_t Woff2MaxStreamBytes = 0x10000000;
        constexpr uint64_t Woff2MaxGlyfBytes = 0x10000000;

        // A directory entry stores an index into this table in its low six bits, so the order is
        // part of the file format and must not change. Index 63 has no entry: it announces a tag
        // spelled out in full.
        constexpr uint32_t Woff2KnownTags[63] = {
            FontTag("cmap"), FontTag("head"), FontTag("hhea"), FontTag("hmtx"), FontTag("maxp"), FontTag("name"),
            FontTag("OS/2"), FontTag("post"), FontTag("cvt "), FontTag("fpgm"), FontTag("glyf"), FontTag("loca"),
            FontTag("prep"), FontTag("CFF "), FontTag("VORG"), FontTag("EBDT"), FontTag("EBLC"), FontTag("gasp"),
            FontTag("hdmx"), FontTag("kern"), FontTag("LTSH"), FontTag("PCLT"), FontTag("VDMX"), FontTag("vhea"),
            FontTag("vmtx"), FontTag("BASE"), FontTag("GDEF"), FontTag("GPOS"), FontTag("GSUB"), FontTag("EBSC"),
            FontTag("JSTF"), FontTag("MATH"), FontTag("CBDT"), FontTag("CBLC"), FontTag("COLR"), FontTag("CPAL"),
            FontTag("SVG "), FontTag("sbix"), FontTag("acnt"), FontTag("avar"), FontTag("bdat"), FontTag("bloc"),
            FontTag("bsln"), FontTag("cvar"), FontTag("fdsc"), FontTag("feat"), FontTag("fmtx"), FontTag("fvar"),
            FontTag("gvar"), FontTag("hsty"), FontTag("just"), FontTag("lcar"), FontTag("mort"), FontTag("morx"),
            FontTag("opbd"), FontTag("prop"), FontTag("trak"), FontTag("Zapf"), FontTag("Silf"), FontTag("Glat"),
            FontTag("Gloc"), FontTag("Feat"), FontTag("Sill")};

        // A bounded cursor over one of the transformed glyf streams.
        struct Woff2Stream
        {
            const uint8_t* data = nullptr;
            uint64_t size = 0;
            uint64_t position = 0;

            // Relies on position never passing size. Comparing with the bytes left, instead of
            // adding n to position, means a huge n cannot wrap round.
            bool Has(uint64_t n) const noexcept { return n <= size - position; }
            bool U8(uint32_t& v) noexcept
            {
                if (!Has(1))
                    return false;
                v = data[position++];
                return true;
            }
            bool U16(uint32_t& v) noexcept
            {
                if (!Has(2))
                    return false;
                v = PeekU16(data + position);
                position += 2;
                return true;
            }
            bool I16(int32_t& v) noexcept
            {
                uint32_t u;
                if (!U16(u))
                    return false;
                // The step through int16_t restores the sign: 0xFFFF is read as -1, the contour
                // count that marks a composite glyph.
                v = int16_t(uint16_t(u));
                return true;
            }
            bool U32(uint32_t& v) noexcept
            {
                if (!Has(4))
                    return false;
                v = PeekU32(data + position);
                position += 4;
                return true;
            }
            // Reads a 16-bit number in one to three bytes. A first byte below 253 is the value
            // itself, 253 announces a full 16-bit value, 255 adds 253 to the next byte and 254
            // adds 506. The bytes 254, 10 therefore mean 516.
            bool Read255UInt16(uint32_t& v) noexcept
            {
                uint32_t code;
                if (!U8(code))
                    return false;
                if (code == 253)
                    return U16(v);
                uint32_t next;
                if (code == 254 || code == 255)
                {
                    if (!U8(next))
                        return false;
                    v = (code == 254 ? 506 : 253) + next;
                    return true;
                }
                v = code;
                return true;
            }
        };

        // Reads a big-endian number of seven bits per byte, where a set top bit means that more
        // follow: 0x83 0x10 gives 3 * 128 + 16 = 400. On failure value is left unset, though
        // position may have moved.
        bool ReadUIntBase128(const uint8_t* data, uint64_t length, uint64_t& position, uint32_t& value)
        {
            uint32_t result = 0;
            uint32_t first = 0;
            for (int i = 0; i < 5; ++i)
            {
                if (position >= length)
                    return false;
                const uint32_t byte = data[position++];
                if (i == 0)
                {
                    first = byte;
                    // A first byte of 0x80 would only add leading zeros, which the encoding
                    // forbids.
                    if (byte == 0x80)
                        return false;
                }
                // Five bytes carry 35 bits, so a five-byte number fits 32 bits only if the first
                // byte's upper three value bits are clear. The fifth byte must also be the last.
                if (i == 4 && ((first & 0x70) != 0 || (byte & 0x80) != 0))
                    return false;
                result = (result << 7) | (byte & 0x7F);
                if ((byte & 0x80) == 0)
                {
                    value = result;
                    return true;
                }
            }
            return false;
        }

        // streamLength counts the table's bytes in the decompressed stream, which for a
        // transformed table is not its final size. bytes first holds that slice and is replaced
        // when the table is rebuilt.
        struct Woff2Entry
        {
            uint32_t tag = 0;
            uint32_t streamLength = 0;
            bool transformed = false;
            core::Array<uint8_t> bytes;
        };

        // In the triplet flags a set low bit means a positive delta; callers shift the flag right
        // by one to reach the bit for y.
        inline int32_t Woff2WithSign(uint32_t flag, int32_t value) noexcept { return (flag & 1) ? value : -value; }

        // Writes one simple glyph in the plain glyf format, a flag byte per point.
        void WriteWoff2SimpleGlyph(core::Array<uint8_t>& glyf, int32_t contours, const int32_t box[4],
                                   const core::Array<uint32_t>& endPoints, const uint8_t* instructions,
                                   uint32_t instructionLength, const core::Array<int32_t>& xs,
                                   const core::Array<int32_t>& ys, const core::Array<uint8_t>& onCurve)
        {
            AppendU16(glyf, uint32_t(contours));
            for (int i = 0; i < 4; ++i)
                AppendU16(glyf, uint32_t(box[i]));
            for (uint32_t end : endPoints)
                AppendU16(glyf, end);
            AppendU16(glyf, instructionLength);
            AppendBytes(glyf, instructions, instructionLength);
            const uint64_t count = xs.Count();
            // The glyf format stores all flags, then all x deltas, then all y deltas. Flags go
            // straight to glyf while the deltas wait in these two arrays.
            core::Array<uint8_t> xBytes;
            core::Array<uint8_t> yBytes;
            int32_t lastX = 0;
            int32_t lastY = 0;
            for (uint64_t i = 0; i < count; ++i)
            {
                uint8_t flag = onCurve[i] ? 0x01 : 0x00;
                const int32_t dx = xs[i] - lastX;
                const int32_t dy = ys[i] - lastY;
                lastX = xs[i];
                lastY = ys[i];
                // Bit 0x10 has two meanings. Without 0x02 it says that x is unchanged and no bytes
                // follow; with 0x02 it gives the sign of a one-byte delta. So 0 sets 0x10 alone,
                // -5 sets 0x02 and stores 5, 5 sets both, and 300 sets neither and takes two
                // bytes. For y the bits are 0x20 and 0x04.
                if (dx == 0)
                    flag |= 0x10;
                else if (dx >= -255 && dx <= 255)
                {
                    flag |= 0x02 | (dx > 0 ? 0x10 : 0);
                    xBytes.PushBack(uint8_t(dx > 0 ? dx : -dx));
                }
                else
                    AppendU16(xBytes, uint32_t(dx));
                if (dy == 0)
                    flag |= 0x20;
                else if (dy >= -255 && dy <= 255)
                {
                    flag |= 0x04 | (dy > 0 ? 0x20 : 0);
                    yBytes.PushBack(uint8_t(dy > 0 ? dy : -dy));
                }
                else
                    AppendU16(yBytes, uint32_t(dy));
                glyf.PushBack(flag);
            }
            AppendBytes(glyf, xBytes.Data(), xBytes.Count());
            AppendBytes(glyf, yBytes.Data(), yBytes.Count());
        }

        // Decodes the triplet-coded points of one simple glyph into absolute coordinates.
        bool DecodeWoff2Triplets(Woff2Stream& flags, Woff2Stream& glyphs, uint64_t count, core::Array<int32_t>& xs,
                                 core::Array<int32_t>& ys, core::Array<uint8_t>& onCurve)
        {
            xs.Clear();
            ys.Clear();
            onCurve.Clear();
            // The flag stream must hold one byte per point before anything is sized by count.
            if (!flags.Has(count))
                return false;
            xs.Reserve(count);
            ys.Reserve(count);
            onCurve.Reserve(count);
            int32_t x = 0;
            int32_t y = 0;
            for (uint64_t i = 0; i < count; ++i)
            {
                uint32_t flag = 0;
                // The result needs no test, since Has(count) above has already guaranteed one flag
                // byte for each point.
                flags.U8(flag);
                // The sense is inverted against the glyf format: here a clear top bit marks a
                // point on the curve.
                onCurve.PushBack((flag & 0x80) == 0 ? 1 : 0);
                const uint32_t f = flag & 0x7F;
                uint32_t b[4] = {0, 0, 0, 0};
                // The low seven bits select how many bytes follow in the glyph stream and how they
                // are shared between x and y; small moves take the fewest.
                const uint32_t n = f < 84 ? 1 : f < 120 ? 2 : f < 124 ? 3 : 4;
                for (uint32_t k = 0; k < n; ++k)
                    if (!glyphs.U8(b[k]))
                        return false;
                int32_t dx;
                int32_t dy;
                // Vertical moves: bits 1 to 3 of the flag supply the multiple of 256. With f = 3
                // and a byte of 20, dy is 256 + 20 = 276, positive because f is odd.
                if (f < 10)
                {
                    dx = 0;
                    dy = Woff2WithSign(f, int32_t(((f & 14) << 7) + b[0]));
                }
                else if (f < 20)
                {
                    // Horizontal moves work the same way after taking off the base of 10: f = 12
                    // with a byte of 20 gives dx = -276.
                    dx = Woff2WithSign(f, int32_t((((f - 10) & 14) << 7) + b[0]));
                    dy = 0;
                }
                else if (f < 84)
                {
                    // One byte is split into two nibbles, and the flag adds multiples of 16 to
                    // each. For f = 45 and byte 0x35, b0 is 25, so dx = 1 + 16 + 3 = 20 and dy = 1
                    // + 32 + 5 = 38, negative because f >> 1 is even.
                    const uint32_t b0 = f - 20;
                    dx = Woff2WithSign(f, int32_t(1 + (b0 & 0x30) + (b[0] >> 4)));
                    dy = Woff2WithSign(f >> 1, int32_t(1 + ((b0 & 0x0C) << 2) + (b[0] & 0x0F)));
                }
                else if (f < 120)
                {
                    // One byte for each axis, with the flag choosing an added 0, 256 or 512. For f
                    // = 100 and bytes 9 and 4, b0 is 16, giving dx = -(1 + 256 + 9) = -266 and dy
                    // = -(1 + 256 + 4) = -261.
                    const uint32_t b0 = f - 84;
                    dx = Woff2WithSign(f, int32_t(1 + ((b0 / 12) << 8) + b[0]));
                    dy = Woff2WithSign(f >> 1, int32_t(1 + (((b0 % 12) >> 2) << 8) + b[1]));
                }
                else if (f < 124)
                {
                    // Three bytes hold two 12-bit sizes: 0x12 0x34 0x56 splits into 0x123 for x
                    // and 0x456 for y. Unlike the two groups before, nothing is added to them.
                    dx = Woff2WithSign(f, int32_t((b[0] << 4) + (b[1] >> 4)));
                    dy = Woff2WithSign(f >> 1, int32_t(((b[1] & 0x0F) << 8) + b[2]));
                }
                else
                {
                    dx = Woff2WithSign(f, int32_t((b[0] << 8) + b[1]));
                    dy = Woff2WithSign(f >> 1, int32_t((b[2] << 8) + b[3]));
                }
                // The stream stores deltas, but the bounding box needs absolute positions, so they
                // are summed here and differenced again when the glyph is written.
                x += dx;
                y += dy;
                xs.PushBack(x);
                ys.PushBack(y);
            }
            return true;
        }
    }

    // Rebuilds glyf and loca from the transformed table, whose data is split by kind into seven
    // streams that all glyphs share. Each glyph takes its part from the streams in turn, so
    // reading too much or too little for one glyph would corrupt all that follow. xMins receives
    // one entry per glyph, and indexFormat the loca width that the caller must store in head.
    bool ReconstructGlyf(const uint8_t* data, uint64_t length, core::Array<uint8_t>& glyf, core::Array<uint8_t>& loca,
                         uint32_t& indexFormat, core::Array<int16_t>& xMins)
    {
        Woff2Stream header{data, length, 0};
        uint32_t reserved, optionFlags, numGlyphs;
        uint32_t sizes[7];
        if (!header.U16(reserved) || !header.U16(optionFlags) || !header.U16(numGlyphs) || !header.U16(indexFormat))
            return false;
        if (indexFormat > 1)
            return false;
        for (uint32_t& size : sizes)
            if (!header.U32(size))
                return false;
        Woff2Stream streams[7];
        uint64_t position = header.position;
        for (int i = 0; i < 7; ++i)
        {
            // position stays within length, so the subtraction cannot wrap. The streams lie back
            // to back in the order of their sizes.
            if (sizes[i] > length - position)
                return false;
            streams[i] = Woff2Stream{data + position, sizes[i], 0};
            position += sizes[i];
        }
        // These are references because the cursors have to advance from glyph to glyph; copies
        // would start again at the beginning.
        Woff2Stream& contourStream = streams[0];
        Woff2Stream& pointStream = streams[1];
        Woff2Stream& flagStream = streams[2];
        Woff2Stream& glyphStream = streams[3];
        Woff2Stream& compositeStream = streams[4];
        Woff2Stream& bboxStream = streams[5];
        Woff2Stream& instructionStream = streams[6];
        // One bit per glyph, rounded up to whole groups of four bytes: 33 glyphs need 8 bytes. The
        // explicit boxes follow the bitmap in the same stream.
        const uint64_t bitmapBytes = 4 * ((uint64_t(numGlyphs) + 31) / 32);
        if (!bboxStream.Has(bitmapBytes))
            return false;
        const uint8_t* bitmap = bboxStream.data;
        bboxStream.position = bitmapBytes;

        glyf.Clear();
        xMins.Clear();
        core::Array<uint32_t> offsets;
        offsets.Reserve(uint64_t(numGlyphs) + 1);
        xMins.Reserve(numGlyphs);
        core::Array<uint32_t> endPoints;
        core::Array<int32_t> xs, ys;
        core::Array<uint8_t> onCurve;
        static const uint8_t zeros[3] = {0, 0, 0};
        for (uint32_t g = 0; g < numGlyphs; ++g)
        {
            // Taken before the glyph is written. An empty glyph adds no bytes, so its offset
            // equals the next one, which is how loca expresses emptiness.
            offsets.PushBack(uint32_t(glyf.Count()));
            int32_t contours;
            if (!contourStream.I16(contours))
                return false;
            // The highest bit of a byte belongs to its first glyph: glyph 10 is tested in byte 1
            // after a shift of 5.
            const bool hasBox = (bitmap[g / 8] >> (7 - g % 8)) & 1;
            int32_t box[4] = {0, 0, 0, 0};
            if (hasBox)
                for (int32_t& value : box)
                    if (!bboxStream.I16(value))
                        return false;
            if (contours == 0)
            {
                if (hasBox)
                    return false;
                // An empty glyph still needs its entry, since ReconstructHmtx indexes xMins by
                // glyph number.
                xMins.PushBack(0);
                continue;
            }
            if (contours > 0)
            {
                endPoints.Clear();
                uint64_t total = 0;
                for (int32_t c = 0; c < contours; ++c)
                {
                    uint32_t points;
                    if (!pointStream.Read255UInt16(points))
                        return false;
                    total += points;
                    // An end point is the running total less one and has to fit 16 bits: contours
                    // of 4 and 3 points end at 3 and 6. The zero test stops the subtraction from
                    // wrapping when the first contour has no points.
                    if (total == 0 || total - 1 > 0xFFFF)
                        return false;
                    endPoints.PushBack(uint32_t(total - 1));
                }
                // Must come before the instruction length is read, because that number sits in the
                // glyph stream directly behind the glyph's point data.
                if (!DecodeWoff2Triplets(flagStream, glyphStream, total, xs, ys, onCurve))
                    return false;
                uint32_t instructionLength;
                if (!glyphStream.Read255UInt16(instructionLength) || !instructionStream.Has(instructionLength))
                    return false;
                const uint8_t* instructions = instructionStream.data + instructionStream.position;
                instructionStream.position += instructionLength;
                if (!hasBox)
                {
                    // total is at least 1 here, so a first point exists to start the box from.
                    box[0] = box[2] = xs[0];
                    box[1] = box[3] = ys[0];
                    for (uint64_t i = 1; i < total; ++i)
                    {
                        box[0] = xs[i] < box[0] ? xs[i] : box[0];
                        box[1] = ys[i] < box[1] ? ys[i] : box[1];
                        box[2] = xs[i] > box[2] ? xs[i] : box[2];
                        box[3] = ys[i] > box[3] ? ys[i] : box[3];
                    }
                }
                WriteWoff2SimpleGlyph(glyf, contours, box, endPoints, instructions, instructionLength, xs, ys, onCurve);
            }
            else if (contours == -1)
            {
                // A composite's extent depends on its components, which are not resolved here, so
                // the box has to be supplied.
                if (!hasBox)
                    return false;
                AppendU16(glyf, 0xFFFF);
                for (int32_t value : box)
                    AppendU16(glyf, uint32_t(value));
                bool instructions = false;
                uint32_t flags;
                do
                {
                    if (!compositeStream.U16(flags))
                        return false;
                    // A component record is copied unchanged, so only its length matters: two
                    // bytes of glyph index, two or four of arguments, then two, four or eight for
                    // a scale. Flags 0x0029 give 2 + 4 + 2 = 8 bytes and, through 0x0020, another
                    // component after it.
                    uint64_t size = 2 + ((flags & 0x0001) ? 4 : 2);
                    if (flags & 0x0008)
                        size += 2;
                    else if (flags & 0x0040)
                        size += 4;
                    else if (flags & 0x0080)
                        size += 8;
                    if (!compositeStream.Has(size))
                        return false;
                    AppendU16(glyf, flags);
                    AppendBytes(glyf, compositeStream.data + compositeStream.position, size);
                    compositeStream.position += size;
                    // One component with this flag is enough; the instructions belong to the whole
                    // glyph and follow its last component.
                    if (flags & 0x0100)
                        instructions = true;
                } while (flags & 0x0020);
                if (instructions)
                {
                    uint32_t instructionLength;
                    if (!glyphStream.Read255UInt16(instructionLength) || !instructionStream.Has(instructionLength))
                        return false;
                    AppendU16(glyf, instructionLength);
                    AppendBytes(glyf, instructionStream.data + instructionStream.position, instructionLength);
                    instructionStream.position += instructionLength;
                }
            }
            else
                return false;
            // Short loca entries store half the offset, so glyphs must start at even positions;
            // padding to four covers that. A count of 13 gets 3 bytes, and the outer mask turns 4
            // into 0 for a count already aligned.
            AppendBytes(glyf, zeros, (4 - (glyf.Count() & 3)) & 3);
            if (glyf.Count() > Woff2MaxGlyfBytes)
                return false;
            xMins.PushBack(int16_t(box[0]));
        }
        // The extra offset marks the end of the last glyph, which makes loca one entry longer than
        // the number of glyphs.
        offsets.PushBack(uint32_t(glyf.Count()));

        loca.Clear();
        loca.Reserve(offsets.Count() * (indexFormat ? 4 : 2));
        for (uint32_t offset : offsets)
        {
            if (indexFormat)
                AppendU32(loca, offset);
            else
            {
                // Half of the offset must fit 16 bits, so 0x1FFFE, stored as 0xFFFF, is the
                // largest one the short format can hold.
                if (offset > 0x1FFFF)
                    return false;
                AppendU16(loca, offset / 2);
            }
        }
        return true;
    }

    // The advances come first as one block, followed by those side bearings that were not left
    // out, whereas hmtx interleaves the two. An omitted bearing is taken from the glyph's xMin, so
    // xMins must come from the same font's ReconstructGlyf call.
    bool ReconstructHmtx(const uint8_t* data, uint64_t length, uint32_t numberOfHMetrics,
                         const core::Array<int16_t>& xMins, core::Array<uint8_t>& hmtx)
    {
        Woff2Stream stream{data, length, 0};
        uint32_t flags;
        if (!stream.U8(flags) || flags >= 4)
            return false;
        const uint64_t numGlyphs = xMins.Count();
        // At least one advance is required, and there cannot be more than glyphs, or the size
        // computed below would wrap.
        if (numberOfHMetrics < 1 || numberOfHMetrics > numGlyphs)
            return false;
        core::Array<uint32_t> advances;
        advances.Reserve(numberOfHMetrics);
        for (uint32_t i = 0; i < numberOfHMetrics; ++i)
        {
            uint32_t advance;
            if (!stream.U16(advance))
                return false;
            advances.PushBack(advance);
        }
        hmtx.Clear();
        // Leading glyphs take four bytes and the rest only a bearing of two: 10 glyphs with 4
        // metrics make 16 + 12 = 28 bytes.
        hmtx.Reserve(4 * uint64_t(numberOfHMetrics) + 2 * (numGlyphs - numberOfHMetrics));
        for (uint64_t g = 0; g < numGlyphs; ++g)
        {
            const bool proportional = g < numberOfHMetrics;
            int32_t lsb;
            // Bit 0 says that the bearings of glyphs with their own advance were left out, bit 1
            // says the same of the remaining glyphs.
            if ((proportional && (flags & 1)) || (!proportional && (flags & 2)))
                lsb = xMins[g];
            else if (!stream.I16(lsb))
                return false;
            if (proportional)
                AppendU16(hmtx, advances[g]);
            AppendU16(hmtx, uint32_t(lsb));
        }
        return true;
    }

    bool ReadWoff2(const uint8_t* data, uint64_t length, core::Array<uint8_t>& out)
    {
        if (length < Woff2HeaderSize || PeekU32(data) != 0x774F4632)
            return false;
        const uint32_t flavor = PeekU32(data + 4);
        const uint32_t numTables = PeekU16(data + 12);
        // Font collections are refused, and the length in the header must match the data exactly,
        // so truncated or extended files fail here.
        if (flavor == FontTag("ttcf") || numTables == 0 || PeekU32(data + 8) != length)
            return false;
        // The sfnt reader takes at most 512 tables; refusing more here also
        // keeps the repeated-tag check from going quadratic over 65535 entries.
        if (numTables > MaxFontTables)
            return false;
        const uint64_t compressedSize = PeekU32(data + 20);

        core::Array<Woff2Entry> entries;
        uint64_t position = Woff2HeaderSize;
        uint64_t total = 0;
        Woff2Entry* glyf = nullptr;
        Woff2Entry* loca = nullptr;
        Woff2Entry* hmtx = nullptr;
        for (uint32_t i = 0; i < numTables; ++i)
        {
            if (position >= length)
                return false;
            const uint32_t flags = data[position++];
            Woff2Entry entry;
            if ((flags & 0x3F) == 63)
            {
                if (length - position < 4)
                    return false;
                entry.tag = PeekU32(data + position);
                position += 4;
            }
            else
                entry.tag = Woff2KnownTags[flags & 0x3F];
            uint32_t origLength;
            if (!ReadUIntBase128(data, length, position, origLength))
                return false;
            // The top two bits mean different things by table: for glyf and loca 0 is the
            // transformed form and 3 the plain one, for hmtx 1 is transformed, and other tables
            // must have 0.
            const uint32_t version = flags >> 6;
            if (entry.tag == FontTag("glyf") || entry.tag == FontTag("loca"))
            {
                if (version == 1 || version == 2)
                    return false;
                entry.transformed = version == 0;
            }
            else if (entry.tag == FontTag("hmtx"))
            {
                if (version >= 2)
                    return false;
                entry.transformed = version == 1;
            }
            else if (version != 0)
                return false;
            entry.streamLength = origLength;
            if (entry.transformed)
            {
                // A transformed table carries a second length, and this one tells how many bytes
                // it occupies in the stream. It is zero for loca, which is rebuilt entirely from
                // glyf.
                if (!ReadUIntBase128(data, length, position, entry.streamLength))
                    return false;
                if (entry.tag == FontTag("loca") && entry.streamLength != 0)
                    return false;
            }
            total += entry.streamLength;
            if (total > Woff2MaxStreamBytes)
                return false;
            for (const Woff2Entry& other : entries)
                if (other.tag == entry.tag)
                    return false;
            entries.PushBack(std::move(entry));
        }
        // The pointers are taken only now that the array is complete, since adding entries could
        // move earlier ones and leave them dangling.
        for (Woff2Entry& entry : entries)
        {
            if (entry.tag == FontTag("glyf"))
                glyf = &entry;
            else if (entry.tag == FontTag("loca"))
                loca = &entry;
            else if (entry.tag == FontTag("hmtx"))
                hmtx = &entry;
        }
        // glyf and loca describe each other, so they must appear together and be transformed
        // together.
        if ((glyf == nullptr) != (loca == nullptr))
            return false;
        if (glyf != nullptr && glyf->transformed != loca->transformed)
            return false;
        const bool glyfTransformed = glyf != nullptr && glyf->transformed;
        // A transformed hmtx may omit bearings that only the rebuilt glyph boxes can supply, and
        // xMins is filled on that path alone.
        if (hmtx != nullptr && hmtx->transformed && !glyfTransformed)
            return false;

        if (compressedSize > length - position)
            return false;
        core::Array<uint8_t> decoded;
        // The output must have exactly the summed length; the slices below are cut from it without
        // further checks.
        if (!BrotliDecoder::Decode(data + position, compressedSize, total, decoded) || decoded.Count() != total)
            return false;
        uint64_t cursor = 0;
        for (Woff2Entry& entry : entries)
        {
            entry.bytes = core::Array<uint8_t>(decoded.Data() + cursor, entry.streamLength);
            cursor += entry.streamLength;
        }
        // The tables now own their bytes, so the large buffer is released before the rebuild
        // allocates more.
        decoded = core::Array<uint8_t>();

        if (glyfTransformed)
        {
            core::Array<uint8_t> newGlyf;
            core::Array<uint8_t> newLoca;
            core::Array<int16_t> xMins;
            uint32_t indexFormat = 0;
            if (!ReconstructGlyf(glyf->bytes.Data(), glyf->bytes.Count(), newGlyf, newLoca, indexFormat, xMins))
                return false;
            glyf->bytes = std::move(newGlyf);
            loca->bytes = std::move(newLoca);
            Woff2Entry* head = nullptr;
            Woff2Entry* hhea = nullptr;
            for (Woff2Entry& entry : entries)
            {
                if (entry.tag == FontTag("head"))
                    head = &entry;
                else if (entry.tag == FontTag("hhea"))
                    hhea = &entry;
            }
            if (head == nullptr || head->bytes.Count() < 54)
                return false;
            // Offset 50 of head holds the loca format. It has to match the width ReconstructGlyf
            // used, or readers would misread each glyph offset.
            PokeU16(head->bytes.Data() + 50, indexFormat);
            if (hmtx != nullptr && hmtx->transformed)
            {
                if (hhea == nullptr || hhea->bytes.Count() < 36)
                    return false;
                core::Array<uint8_t> newHmtx;
                // Offset 34 of hhea, the last field of that 36-byte table, holds the number of
                // full metrics and thus where the advance block ends.
                if (!ReconstructHmtx(hmtx->bytes.Data(), hmtx->bytes.Count(), PeekU16(hhea->bytes.Data() + 34), xMins,
                                     newHmtx))
                    return false;
                hmtx->bytes = std::move(newHmtx);
            }
        }

        // The sfnt header takes 12 bytes and each directory record 16, so three tables start at
        // offset 60. Table sizes are rounded up to four: 10 counts as 12.
        uint64_t size = 12 + 16 * uint64_t(numTables);
        for (const Woff2Entry& entry : entries)
            size += (entry.bytes.Count() + 3) & ~uint64_t(3);
        out.Clear();
        out.Reserve(size);
        AppendU32(out, flavor);
        AppendU16(out, numTables);
        AppendU16(out, 0);
        AppendU16(out, 0);
        AppendU16(out, 0);
        // Offsets are predicted here before any table is written, so the order and padding must
        // agree with the loop that appends the data.
        uint64_t offset = 12 + 16 * uint64_t(numTables);
        for (const Woff2Entry& entry : entries)
        {
            // The sfnt reader refuses tables past 64 MiB; a larger rebuilt glyf cannot be addressed here either.
            if (offset > 0xFFFFFFFF || entry.bytes.Count() > 0xFFFFFFFF)
                return false;
            AppendU32(out, entry.tag);
            AppendU32(out, 0);
            AppendU32(out, uint32_t(offset));
            AppendU32(out, uint32_t(entry.bytes.Count()));
            offset += (entry.bytes.Count() + 3) & ~uint64_t(3);
        }
        static const uint8_t zeros[3] = {0, 0, 0};
        for (const Woff2Entry& entry : entries)
        {
            AppendBytes(out, entry.bytes.Data(), entry.bytes.Count());
            // Brings the output back to a multiple of four, matching the rounding used for the
            // offsets above.
            AppendBytes(out, zeros, (4 - (entry.bytes.Count() & 3)) & 3);
        }
        return true;
    }
}
