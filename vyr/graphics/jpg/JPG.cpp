/*
 * Loads a JPEG stream into memory and walks its marker segments. Table and frame segments fill the
 * decoder's record, and a scan header then binds components to those tables for DecodeScan, so the
 * frame header and the tables a scan needs must come before it. m_position is the shared read
 * cursor: the segment readers are given the end of their payload, and Run moves on to that end
 * after them. The picture is built by Finish at the end marker, or where the data stops once a
 * scan has been decoded.
 */
#include "vyr/graphics/jpg/JPG.h"

#include "core/Format.h"
#include "core/Pointer.h"
#include "core/Stream.h"
#include "vyr/graphics/jpg/Decoder.h"
#include "vyr/graphics/jpg/Exception.h"

#include <cstring>

namespace vyr::graphics::jpg
{
    namespace
    {
        constexpr uint64_t JpgFirstReadSize = 65536;

        // Natural position of zig-zag index k.
        constexpr uint8_t JpgZigZagToNatural[64] = {
            0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
        };

        [[noreturn]] void ThrowJpgBadFormat(const char* message) { throw BadFormat(core::StringView(message)); }

        // Two bytes must be left at p, which the callers check first. Bytes 0x01 0x2C give 300.
        uint32_t ReadJpgBigEndian16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

        // Adding b - 1 before dividing rounds up: 100 over 16 gives 115 / 16 = 7. b must not be
        // zero.
        uint32_t JpgCeilDivide(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }
    }

    void JPG::Read(core::Stream& input)
    {
        // Step 1: the whole stream, the buffer doubling when full.
        core::Array<uint8_t> bytes;
        bytes.Resize(JpgFirstReadSize);
        uint64_t count = 0;
        for (;;)
        {
            // ReadSome must be offered room each time, or a result of 0 would no longer mean the
            // end of the stream. A 100000-byte file grows the buffer from 65536 to 131072, and the
            // last Resize cuts it to 100000.
            if (count == bytes.Count())
                bytes.Resize(bytes.Count() * 2);
            const uint64_t got = input.ReadSome(bytes.Data() + count, bytes.Count() - count);
            if (got == 0)
                break;
            count += got;
        }
        // The cut has to come before the decoder is built, because Count() becomes the size its
        // bounds checks use.
        bytes.Resize(count);

        // The record holds the tables: too large for a worker's stack.
        core::Ptr<Decoder> decoder(new Decoder(bytes.Data(), bytes.Count()));
        // Decoding goes into a local, and m_image is replaced only after Run has returned, so an
        // exception on the way cannot touch it.
        Image image;
        decoder->Run(image);
        m_image = std::move(image);
    }

    // Finds a marker, checks its length, hands the payload to the matching reader and jumps to the
    // segment's end. Tables stay in the record between segments, so a later scan can use what was
    // read earlier.
    void Decoder::Run(Image& image)
    {
        if (m_size < 2 || m_data[0] != 0xFF || m_data[1] != 0xD8)
            ThrowJpgBadFormat("not a JPEG file (no start of image marker)");
        m_position = 2;
        bool scanDecoded = false;
        for (;;)
        {
            // Find the next marker.
            uint32_t code = 0;
            // The code is the first byte after a run of 0xFF bytes. After 0xFF, a zero byte is
            // stuffing and not a marker, so the search goes on: FF FF 00 12 FF C4 yields C4.
            for (;;)
            {
                while (m_position < m_size && m_data[m_position] != 0xFF)
                    ++m_position;
                while (m_position < m_size && m_data[m_position] == 0xFF)
                    ++m_position;
                if (m_position >= m_size)
                    break;
                code = m_data[m_position++];
                if (code != 0)
                    break;
            }
            // Data may stop without an end marker if a scan has been decoded. Testing code as well
            // keeps a marker that sits in the file's last bytes from being taken for the end of
            // the data.
            if (m_position >= m_size && code == 0)
            {
                if (!scanDecoded)
                    ThrowJpgBadFormat("premature end of file");
                Finish(image);
                return;
            }

            // These markers have no length field, so they must be passed over before a length is
            // read.
            if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
                continue;
            if (code == 0xD8)
                ThrowJpgBadFormat("duplicate start of image marker");
            if (code == 0xD9)
            {
                if (!scanDecoded)
                    ThrowJpgBadFormat("no image data");
                Finish(image);
                return;
            }

            if (m_size - m_position < 2)
                ThrowJpgBadFormat("premature end of file");
            // The length counts its own two bytes, so end is measured from the length field and
            // not from start. A length of 67 leaves 65 bytes, enough for one quantisation table
            // with 8-bit values.
            const uint32_t length = ReadJpgBigEndian16(m_data + m_position);
            if (length < 2)
                ThrowJpgBadFormat("invalid segment length");
            if (length > m_size - m_position)
                ThrowJpgBadFormat("segment runs past the end of the file");
            const uint64_t start = m_position + 2;
            const uint64_t end = m_position + length;
            m_position = start;

            switch (code)
            {
            case 0xC0:
            case 0xC1:
            case 0xC2:
                ReadFrameHeader(end, code == 0xC2);
                break;
            case 0xC3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
                throw core::NotImplemented("lossless and hierarchical JPEG files are not supported");
            case 0xC9:
            case 0xCA:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
                throw core::NotImplemented("arithmetic coded JPEG files are not supported");
            case 0xC4:
                ReadHuffmanTables(end);
                break;
            case 0xDB:
                ReadQuantisationTables(end);
                break;
            case 0xDD:
                if (length != 4)
                    ThrowJpgBadFormat("invalid restart interval length");
                m_restartInterval = ReadJpgBigEndian16(m_data + start);
                break;
            // Nothing in these segments is used; they are stepped over by their length.
            case 0xCC:
            case 0xDC:
            case 0xFE:
                break;
            case 0xDA:
                // ReadScanHeader leaves m_position alone, so it is set to the first byte after the
                // header before DecodeScan starts. The continue avoids the m_position = end below
                // the switch, which would send the marker search back to the start of the scan
                // data.
                ReadScanHeader(end);
                m_position = end;
                DecodeScan();
                scanDecoded = true;
                continue;
            default:
                if (code >= 0xE0 && code <= 0xEF)
                {
                    const uint8_t* payload = m_data + start;
                    const uint64_t size = end - start;
                    // The size test comes first so that the compared bytes lie inside the segment;
                    // the Adobe test below also covers payload[11]. The flags take effect in
                    // Finish, where the colour conversion is chosen.
                    if (code == 0xE0 && size >= 14 && std::memcmp(payload, "JFIF\0", 5) == 0)
                        m_jfif = 1;
                    if (code == 0xEE && size >= 12 && std::memcmp(payload, "Adobe", 5) == 0)
                    {
                        m_adobe = 1;
                        m_adobeTransform = payload[11];
                    }
                    break;
                }
                throw BadFormat(core::FormatToNewString("unknown marker {0}", code));
            }
            m_position = end;
        }
    }

    // Validates the header, derives the block layout of each component and sizes the coefficient
    // stores. m_frameSeen is set last, and ReadScanHeader refuses to work without it.
    void Decoder::ReadFrameHeader(uint64_t end, bool progressive)
    {
        if (m_frameSeen)
            ThrowJpgBadFormat("more than one frame header");
        if (end - m_position < 6)
            ThrowJpgBadFormat("premature end of file");
        const uint8_t* p = m_data + m_position;
        const uint32_t precision = p[0];
        const uint32_t height = ReadJpgBigEndian16(p + 1);
        const uint32_t width = ReadJpgBigEndian16(p + 3);
        const uint32_t count = p[5];
        if (precision != 8)
            throw core::NotImplemented(core::FormatToNewString("{0}-bit JPEG files are not supported", precision));
        if (height == 0)
            throw core::NotImplemented("JPEG files that give their height at the end of the first scan are not supported");
        if (width == 0)
            ThrowJpgBadFormat("zero width");
        if (count == 0)
            ThrowJpgBadFormat("no components");
        if (count != 1 && count != 3 && count != 4)
            throw core::NotImplemented(core::FormatToNewString("JPEG files with {0} components are not supported", count));
        // The payload must be exactly six bytes plus three for each component, 15 for three
        // components, which also keeps the reads in the loop below inside the segment.
        if (end - (m_position + 5) != 1 + 3 * uint64_t(count))
            ThrowJpgBadFormat("invalid frame header length");

        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t* c = p + 6 + 3 * i;
            Component& component = m_components[i];
            component.identifier = c[0];
            component.h = c[1] >> 4;
            component.v = c[1] & 15;
            component.tq = c[2];
            if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4)
                ThrowJpgBadFormat("invalid sampling factors");
            if (component.tq > 3)
                ThrowJpgBadFormat("invalid quantisation table");
            // Scans name their components by identifier, so two alike would make the lookup in
            // ReadScanHeader ambiguous.
            for (uint32_t j = 0; j < i; ++j)
                if (m_components[j].identifier == component.identifier)
                    ThrowJpgBadFormat("duplicate component id");
        }

        m_width = width;
        m_height = height;
        m_componentCount = count;
        m_progressive = progressive ? 1 : 0;
        m_hMax = 1;
        m_vMax = 1;
        for (uint32_t i = 0; i < count; ++i)
        {
            m_hMax = m_components[i].h > m_hMax ? m_components[i].h : m_hMax;
            m_vMax = m_components[i].v > m_vMax ? m_components[i].v : m_vMax;
        }
        // An MCU covers 8 * m_hMax by 8 * m_vMax pixels: 100 x 50 pixels with both maxima at 2
        // need 7 x 4 MCUs.
        m_mcusPerRow = JpgCeilDivide(width, 8 * m_hMax);
        m_mcuRows = JpgCeilDivide(height, 8 * m_vMax);

        // The one-bit-per-block bound and the picture budget, both before
        // any buffer is sized from the header.
        uint64_t dataBlocks = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            Component& component = m_components[i];
            // width and height count real samples, while blocksPerRow and blockRows are padded to
            // whole MCUs. In that 100 x 50 picture a 2 x 2 component has 13 x 7 blocks with real
            // samples but stores 14 x 8.
            component.width = JpgCeilDivide(uint64_t(width) * component.h, m_hMax);
            component.height = JpgCeilDivide(uint64_t(height) * component.v, m_vMax);
            component.blocksPerRow = component.h * m_mcusPerRow;
            component.blockRows = component.v * m_mcuRows;
            dataBlocks += uint64_t(JpgCeilDivide(component.width, 8)) * JpgCeilDivide(component.height, 8);
        }
        // Padding blocks are left out of the count. With factors 2 x 2, 1 x 1 and 1 x 1 the
        // example has 91 + 28 + 28 = 147 blocks, so at least 19 bytes must follow the header. This
        // stops a tiny file from causing a huge allocation.
        if (dataBlocks > 8 * (m_size - end))
            ThrowJpgBadFormat("file too small for the size of its image");
        if (uint64_t(width) * height > JPG::MaxPixels)
            ThrowJpgBadFormat("picture too large");

        for (uint32_t i = 0; i < count; ++i)
        {
            Component& component = m_components[i];
            // Coefficients are held for the whole picture, because Finish transforms them only
            // after the last scan.
            component.coefficients.Resize(uint64_t(component.blocksPerRow) * component.blockRows * 64);
        }
        m_frameSeen = 1;
    }

    // One segment may carry several tables, so the loop runs until the payload is used up. A table
    // sent again replaces the one in its slot, but components that took their copy in
    // ReadScanHeader keep the old values.
    void Decoder::ReadQuantisationTables(uint64_t end)
    {
        while (m_position < end)
        {
            const uint32_t pq = m_data[m_position] >> 4;
            const uint32_t tq = m_data[m_position] & 15;
            ++m_position;
            if (pq > 1 || tq > 3)
                ThrowJpgBadFormat("invalid quantisation table");
            const uint64_t need = pq == 0 ? 64 : 128;
            if (end - m_position < need)
                ThrowJpgBadFormat("quantisation table runs past its segment");
            QuantisationTable& table = m_quantisation[tq];
            // The file order is zig-zag, while InverseDCT indexes by row * 8 + column: entry k = 2
            // goes to index 8, the start of the second row.
            for (uint32_t k = 0; k < 64; ++k)
                table.values[JpgZigZagToNatural[k]] = static_cast<uint16_t>(
                    pq == 0 ? m_data[m_position + k] : ReadJpgBigEndian16(m_data + m_position + 2 * k));
            table.defined = 1;
            m_position += need;
        }
    }

    // Codes of one length are consecutive, and each step to a longer length doubles the next free
    // code. Two 2-bit codes take 00 and 01, so the first 3-bit code is 2 << 1 = 4, binary 100.
    void Decoder::ReadHuffmanTables(uint64_t end)
    {
        while (m_position < end)
        {
            const uint32_t tc = m_data[m_position] >> 4;
            const uint32_t th = m_data[m_position] & 15;
            ++m_position;
            if (tc > 1 || th > 3)
                ThrowJpgBadFormat("invalid huffman table");
            if (end - m_position < 16)
                ThrowJpgBadFormat("huffman table runs past its segment");
            uint32_t counts[17];
            uint32_t total = 0;
            for (uint32_t l = 1; l <= 16; ++l)
            {
                counts[l] = m_data[m_position + l - 1];
                total += counts[l];
            }
            m_position += 16;
            if (total > 256 || total > end - m_position)
                ThrowJpgBadFormat("invalid huffman table");

            HuffmanTable& table = tc == 0 ? m_dcTables[th] : m_acTables[th];
            // Cleared until the table is complete, so one refused half-way is not marked as
            // usable.
            table.defined = 0;
            std::memcpy(table.symbols, m_data + m_position, total);
            table.symbolCount = total;
            m_position += total;
            // A lookLength of zero remains where the 9 bits begin with no code of 9 bits or fewer.
            // Clearing also removes the entries of an earlier table in this slot.
            std::memset(table.lookLength, 0, sizeof table.lookLength);
            std::memset(table.lookSymbol, 0, sizeof table.lookSymbol);
            int32_t code = 0;
            int32_t k = 0;
            for (uint32_t l = 1; l <= 16; ++l)
            {
                // Added to a code of length l, this gives its index in symbols. For the first
                // 3-bit code 4 after two shorter ones, k is 2 and the offset -2, so 4 - 2 finds
                // symbol 2.
                table.valueOffset[l] = k - code;
                for (uint32_t i = 0; i < counts[l]; ++i)
                {
                    // More codes than the length has room for: the lookup entries of this code
                    // would lie past the end of the table.
                    if (code >= (int32_t(1) << l))
                        ThrowJpgBadFormat("invalid huffman table");
                    if (l <= 9)
                    {
                        // A short code fills every entry that begins with it, whatever bits
                        // follow: the 3-bit code 4 starts at 4 << 6 = 256 and takes 64 entries.
                        const uint32_t first = uint32_t(code) << (9 - l);
                        for (uint32_t j = 0; j < (1u << (9 - l)); ++j)
                        {
                            table.lookLength[first + j] = uint8_t(l);
                            table.lookSymbol[first + j] = table.symbols[k];
                        }
                    }
                    ++code;
                    ++k;
                }
                // -1 lies below every code, so a length without codes can match none.
                table.maxcode[l] = counts[l] != 0 ? code - 1 : -1;
                // Refuses a code made only of one bits: two 1-bit codes leave code at 2, which is
                // not below 1 << 1.
                if (code >= (int32_t(1) << l))
                    ThrowJpgBadFormat("invalid huffman table");
                code <<= 1;
            }
            table.defined = 1;
        }
    }

    void Decoder::ReadScanHeader(uint64_t end)
    {
        if (!m_frameSeen)
            ThrowJpgBadFormat("scan before the frame header");
        if (end == m_position)
            ThrowJpgBadFormat("invalid scan header length");
        const uint32_t count = m_data[m_position];
        if (count == 0 || count > 4)
            ThrowJpgBadFormat("invalid number of components in scan");
        // The count byte, two bytes for each component and three parameter bytes: 10 for three
        // components.
        if (end - m_position != 2 * uint64_t(count) + 4)
            ThrowJpgBadFormat("invalid scan header length");
        const uint8_t* p = m_data + m_position + 1;
        for (uint32_t i = 0; i < count; ++i)
        {
            Component* found = nullptr;
            for (uint32_t j = 0; j < m_componentCount; ++j)
                if (m_components[j].identifier == p[2 * i])
                    found = &m_components[j];
            if (found == nullptr)
                ThrowJpgBadFormat("scan refers to a component not in the frame");
            for (uint32_t j = 0; j < i; ++j)
                if (m_scan[j] == found)
                    ThrowJpgBadFormat("duplicate component in scan");
            const uint32_t td = p[2 * i + 1] >> 4;
            const uint32_t ta = p[2 * i + 1] & 15;
            if (td > 3 || ta > 3)
                ThrowJpgBadFormat("invalid huffman table in scan");
            // These point into the decoder's own table arrays, so they follow a later redefinition
            // of the slot; each scan sets them again for its components.
            found->dcTable = &m_dcTables[td];
            found->acTable = &m_acTables[ta];
            m_scan[i] = found;
        }
        m_scanCount = count;
        p += 2 * count;
        m_ss = p[0];
        m_se = p[1];
        m_ah = p[2] >> 4;
        m_al = p[2] & 15;
        if (count > 1)
        {
            // Only scans with several components are limited: factors 2 x 2, 1 x 1 and 1 x 1 give
            // 6 blocks.
            uint32_t blocks = 0;
            for (uint32_t i = 0; i < count; ++i)
                blocks += m_scan[i]->h * m_scan[i]->v;
            if (blocks > 10)
                ThrowJpgBadFormat("too many blocks in an mcu");
        }
        // A progressive scan holds either DC alone, with m_ss and m_se both 0, or a band of AC
        // coefficients from one component.
        if (m_progressive)
        {
            if (m_ss != 0)
            {
                if (m_se < m_ss || m_se > 63)
                    ThrowJpgBadFormat("invalid spectral selection");
                if (count != 1)
                    ThrowJpgBadFormat("progressive ac scan with more than one component");
            }
            else if (m_se != 0)
                ThrowJpgBadFormat("progressive scan with both dc and ac coefficients");
            // m_ah is 0 on a first pass. A refinement adds exactly one bit, so m_ah = 2 must come
            // with m_al = 1.
            if ((m_ah != 0 && m_ah != m_al + 1) || m_al > 13)
                ThrowJpgBadFormat("invalid successive approximation");
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            const Component& component = *m_scan[i];
            bool needDc = true;
            bool needAc = true;
            if (m_progressive)
            {
                // A DC refinement needs no Huffman table, a first DC scan only the DC one and an
                // AC scan only the AC one.
                needDc = m_ss == 0 && m_ah == 0;
                needAc = m_ss != 0;
            }
            if ((needDc && !component.dcTable->defined) || (needAc && !component.acTable->defined))
                ThrowJpgBadFormat("scan uses an undefined huffman table");
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            Component& component = *m_scan[i];
            // The table is copied at the component's first scan, so redefining the slot between
            // scans cannot change it. Finish later uses hasData to find components that no scan
            // named.
            if (component.hasData)
                continue;
            const QuantisationTable& table = m_quantisation[component.tq];
            if (!table.defined)
                ThrowJpgBadFormat("component uses an undefined quantisation table");
            std::memcpy(component.quantisation, table.values, sizeof table.values);
            component.hasData = 1;
        }
    }
}
