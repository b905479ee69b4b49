/*
 * Turns a downloaded font into a TrueType file with a chosen family name. WebFontDecoder picks a
 * reader by the first four bytes, and each path ends in the same list of tagged tables. It then
 * replaces the name table, trims head and maxp to fixed sizes, checks how the tables agree with
 * each other, and lets WriteSfnt lay out a new file. The Peek helpers do not check bounds, so the
 * length tests ahead of them must stay ahead, and later steps rely on tags being unique, which the
 * readers enforce.
 */
#include "browser/fonts/FontTables.h"

#include "browser/fonts/Woff2Decoder.h"

#include "core/Exception.h"
#include "core/deflate/Inflater.h"

namespace browser::fonts
{
    namespace
    {
        constexpr uint32_t SfntTrueTypeVersion = 0x00010000;
        constexpr uint32_t SfntTrueTag = 0x74727565; // "true"
        constexpr uint32_t WoffSignature = 0x774F4646; // "wOFF"
        constexpr uint32_t Woff2Signature = 0x774F4632; // "wOF2"
        constexpr uint32_t HeadChecksumMagic = 0xB1B0AFBA;

        bool HasTag(const FontTableList& tables, uint32_t tag) noexcept { return FindTable(tables, tag) != nullptr; }

        // Inflates one WOFF table into exactly expected bytes. The buffer
        // grows as bytes come out, so a false claim of origLength costs
        // nothing until the data backs it.
        bool InflateWoffTable(const uint8_t* input, uint64_t inputLength, uint64_t expected, core::Array<uint8_t>& out)
        {
            try
            {
                core::deflate::Inflater inflater;
                uint64_t taken = 0;
                uint64_t produced = 0;
                while (true)
                {
                    // A full buffer means either that all expected bytes are out or that more room
                    // is needed. ReadWoff calls this only when origLength is larger than the
                    // compressed length, so expected is at least 1 and the first pass always
                    // allocates.
                    if (produced == out.Count())
                    {
                        if (produced == expected)
                            break;
                        // For 200000 expected bytes the buffer goes 65536, 131072, 200000:
                        // doubling, with the last step cut to the claim so that the table cannot
                        // outgrow it.
                        uint64_t grown = out.Count() == 0 ? 65536 : out.Count() * 2;
                        if (grown > expected)
                            grown = expected;
                        out.Resize(grown);
                    }
                    uint64_t in = inputLength - taken;
                    uint64_t room = out.Count() - produced;
                    // Both counts go in as what is available and come back as what was consumed
                    // and produced, which is why they are added to the totals afterwards.
                    inflater.Decompress(input + taken, in, out.Data() + produced, room);
                    taken += in;
                    produced += room;
                    // No input taken and no output made means the stream has ended or is cut
                    // short; without this exit the loop would spin forever.
                    if (in == 0 && room == 0)
                        break;
                }
                if (produced != expected)
                    return false;
                out.Resize(produced);
                // The right number of bytes is not enough: the inflater still has to accept the
                // end of the stream.
                return inflater.Finish();
            }
            catch (const core::deflate::Exception&)
            {
                return false;
            }
        }

        // One cmap subtable must lie inside the table it belongs to.
        bool CheckCmapTable(const core::Array<uint8_t>& cmap)
        {
            const uint64_t size = cmap.Count();
            const uint8_t* p = cmap.Data();
            if (size < 4)
                return false;
            const uint32_t count = PeekU16(p + 2);
            // A 4-byte header is followed by 8-byte records, so 3 subtables need 28 bytes before
            // any record may be read.
            if (4 + 8 * uint64_t(count) > size)
                return false;
            for (uint32_t i = 0; i < count; ++i)
            {
                // The offset is the second half of the record; the platform and encoding before it
                // do not matter here. It is held in 64 bits, so the sums below cannot wrap even
                // for 0xFFFFFFFF.
                const uint64_t offset = PeekU32(p + 4 + 8 * i + 4);
                if (offset + 4 > size)
                    return false;
                const uint32_t format = PeekU16(p + offset);
                uint64_t length;
                // Where the length stands depends on the format: 16 bits at byte 2 up to format 6,
                // 32 bits at byte 2 for format 14, and 32 bits at byte 4 for the others. The wider
                // forms need their own bounds test, as only 4 bytes are known to be present so
                // far.
                if (format <= 6)
                    length = PeekU16(p + offset + 2);
                else if (format == 14)
                {
                    if (offset + 6 > size)
                        return false;
                    length = PeekU32(p + offset + 2);
                }
                else
                {
                    if (offset + 8 > size)
                        return false;
                    length = PeekU32(p + offset + 4);
                }
                // Some fonts in use write a format 4 length that is a few bytes
                // long; a subtable that starts inside and claims to run past
                // the table is what a careless parser would walk off.
                if (length < 4 || offset + length > size)
                    return false;
                if (format == 4)
                {
                    if (length < 14)
                        return false;
                    // The field holds twice the number of segments. Each segment takes 8 bytes
                    // over four parallel arrays, beside 14 bytes of header and 2 of padding, so 10
                    // segments need a length of at least 96.
                    const uint64_t segments = PeekU16(p + offset + 6) / 2;
                    if (16 + 8 * segments > length)
                        return false;
                }
                else if (format == 12 || format == 13)
                {
                    if (length < 16 || offset + 16 > size)
                        return false;
                    // Groups are 12 bytes each after a 16-byte header: a length of 40 has room for
                    // (40 - 16) / 12 = 2, and a claim of 3 is refused.
                    const uint64_t groups = PeekU32(p + offset + 12);
                    if (groups > (length - 16) / 12)
                        return false;
                }
            }
            return true;
        }
    }

    void AppendU16(core::Array<uint8_t>& out, uint32_t value)
    {
        // Higher bits are dropped without notice: 0x12345 is written as 23 45. Callers keep the
        // value in range.
        const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
        out.InsertRange(out.end(), bytes, bytes + 2);
    }

    void AppendU32(core::Array<uint8_t>& out, uint32_t value)
    {
        const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        out.InsertRange(out.end(), bytes, bytes + 4);
    }

    void AppendBytes(core::Array<uint8_t>& out, const uint8_t* bytes, uint64_t count)
    {
        // With a count of zero the pointer is not touched, so an empty table or no padding at all
        // is fine.
        if (count != 0)
            out.InsertRange(out.end(), bytes, bytes + count);
    }

    FontTable* FindTable(FontTableList& tables, uint32_t tag) noexcept
    {
        for (FontTable& table : tables)
            if (table.tag == tag)
                return &table;
        return nullptr;
    }

    const FontTable* FindTable(const FontTableList& tables, uint32_t tag) noexcept
    {
        for (const FontTable& table : tables)
            if (table.tag == tag)
                return &table;
        return nullptr;
    }

    uint32_t TableChecksum(const uint8_t* bytes, uint64_t length) noexcept
    {
        uint32_t sum = 0;
        uint64_t i = 0;
        for (; i + 4 <= length; i += 4)
            sum += PeekU32(bytes + i);
        // The one to three bytes left over count as the high bytes of a last word. For 01 02 03 04
        // 05 the sum is 0x01020304 + 0x05000000 = 0x06020304.
        if (i < length)
        {
            uint8_t last[4] = {0, 0, 0, 0};
            for (uint64_t k = 0; i + k < length; ++k)
                last[k] = bytes[i + k];
            sum += PeekU32(last);
        }
        return sum;
    }

    bool ReadSfnt(const uint8_t* data, uint64_t length, uint32_t& sfntVersion, FontTableList& tables)
    {
        if (length < 12)
            return false;
        sfntVersion = PeekU32(data);
        const uint32_t numTables = PeekU16(data + 4);
        // The directory, 16 bytes a record after a 12-byte header, must be present in full before
        // a record is read: 10 tables need 172 bytes.
        if (numTables < 1 || numTables > MaxFontTables || length < 12 + 16 * uint64_t(numTables))
            return false;
        // Table records may name the same bytes many times over: what they
        // would copy is capped as for WOFF, before anything is copied.
        uint64_t total = 0;
        for (uint32_t i = 0; i < numTables; ++i)
        {
            total += PeekU32(data + 12 + 16 * i + 12);
            if (total > MaxDecodedFontBytes)
                return false;
        }
        tables.ReserveMore(numTables);
        for (uint32_t i = 0; i < numTables; ++i)
        {
            const uint8_t* record = data + 12 + 16 * i;
            const uint32_t tag = PeekU32(record);
            const uint64_t offset = PeekU32(record + 8);
            const uint64_t size = PeekU32(record + 12);
            // The offset is tested first so that length - offset cannot wrap below zero. Refusing
            // a repeated tag keeps the list unique, so FindTable's first match is the only one.
            // The checksum in the record is not looked at; WriteSfnt computes new ones.
            if (offset > length || size > length - offset || size > MaxFontTableBytes || HasTag(tables, tag))
                return false;
            FontTable table;
            table.tag = tag;
            table.bytes = core::Array<uint8_t>(data + offset, size);
            tables.PushBack(std::move(table));
        }
        return true;
    }

    bool ReadWoff(const uint8_t* data, uint64_t length, uint32_t& sfntVersion, FontTableList& tables)
    {
        if (length < 44)
            return false;
        // This is the version of the font inside the container, not of WOFF, so the caller can
        // judge it just like that of a bare file.
        sfntVersion = PeekU32(data + 4);
        const uint32_t numTables = PeekU16(data + 12);
        if (numTables < 1 || numTables > MaxFontTables || length < 44 + 20 * uint64_t(numTables))
            return false;
        // The whole directory is checked before anything is inflated, so a
        // file that claims too much costs no work.
        uint64_t total = 0;
        for (uint32_t i = 0; i < numTables; ++i)
        {
            const uint8_t* entry = data + 44 + 20 * i;
            const uint64_t offset = PeekU32(entry + 4);
            const uint64_t compLength = PeekU32(entry + 8);
            const uint64_t origLength = PeekU32(entry + 12);
            if (offset > length || compLength > length - offset)
                return false;
            // A compressed table may not be longer than its original: WOFF stores a table as it is
            // when compression does not make it smaller.
            if (origLength < compLength || origLength > MaxFontTableBytes)
                return false;
            total += origLength;
            if (total > MaxDecodedFontBytes)
                return false;
            // Compares with each earlier entry. At the limit of 512 tables that is 130816
            // comparisons, a bounded cost.
            for (uint32_t k = 0; k < i; ++k)
                if (PeekU32(data + 44 + 20 * k) == PeekU32(entry))
                    return false;
        }
        tables.ReserveMore(numTables);
        for (uint32_t i = 0; i < numTables; ++i)
        {
            const uint8_t* entry = data + 44 + 20 * i;
            const uint64_t offset = PeekU32(entry + 4);
            const uint64_t compLength = PeekU32(entry + 8);
            const uint64_t origLength = PeekU32(entry + 12);
            FontTable table;
            table.tag = PeekU32(entry);
            if (HasTag(tables, table.tag))
                return false;
            // Equal lengths are how WOFF marks a table stored uncompressed, so its bytes are
            // copied and not given to the inflater.
            if (compLength == origLength)
                table.bytes = core::Array<uint8_t>(data + offset, compLength);
            else if (!InflateWoffTable(data + offset, compLength, origLength, table.bytes))
                return false;
            tables.PushBack(std::move(table));
        }
        return true;
    }

    void WriteSfnt(FontTableList& tables, core::Array<uint8_t>& out)
    {
        // Insertion sort: at most a few dozen tables, and it keeps moves cheap.
        for (uint64_t i = 1; i < tables.Count(); ++i)
            for (uint64_t j = i; j > 0 && tables[j - 1].tag > tables[j].tag; --j)
                tables[j - 1].bytes.Swap(tables[j].bytes), std::swap(tables[j - 1].tag, tables[j].tag);

        const uint32_t n = uint32_t(tables.Count());
        // Finds the largest power of two not above n, for the directory's search fields. With 10
        // tables power is 8 and log2 is 3, so searchRange is 128 and the last field is 160 - 128 =
        // 32. An empty list gets zeros.
        uint32_t power = 1;
        uint32_t log2 = 0;
        while (power * 2 <= n)
            power *= 2, ++log2;
        if (n == 0)
            power = 0;
        const uint32_t searchRange = 16 * power;

        uint64_t total = 12 + 16 * uint64_t(n);
        for (const FontTable& table : tables)
            total += (table.bytes.Count() + 3) & ~uint64_t(3);
        out.Clear();
        out.Reserve(total);

        // Written whatever version was read, so a font marked "true" comes out with the usual
        // TrueType number.
        AppendU32(out, SfntTrueTypeVersion);
        AppendU16(out, n);
        AppendU16(out, searchRange);
        AppendU16(out, log2);
        AppendU16(out, 16 * n - searchRange);

        FontTable* head = nullptr;
        uint64_t headOffset = 0;
        uint64_t offset = 12 + 16 * uint64_t(n);
        for (FontTable& table : tables)
        {
            if (table.tag == FontTag("head") && table.bytes.Count() >= 12 && head == nullptr)
            {
                // The adjustment must be zero while head's own checksum and that of the whole file
                // are taken. An old value left here would make both wrong.
                PokeU32(table.bytes.Data() + 8, 0);
                head = &table;
                headOffset = offset;
            }
            AppendU32(out, table.tag);
            AppendU32(out, TableChecksum(table.bytes.Data(), table.bytes.Count()));
            AppendU32(out, uint32_t(offset));
            // The directory records the true length, while the offset below moves on by the padded
            // one. This offset sum must match the padding written in the next loop, or the later
            // tables would be looked for in the wrong place.
            AppendU32(out, uint32_t(table.bytes.Count()));
            offset += (table.bytes.Count() + 3) & ~uint64_t(3);
        }
        static const uint8_t zeros[3] = {0, 0, 0};
        for (const FontTable& table : tables)
        {
            AppendBytes(out, table.bytes.Data(), table.bytes.Count());
            // A 54-byte table gets (4 - 2) & 3 = 2 zeros; for 56 bytes the outer mask turns 4 into
            // 0.
            AppendBytes(out, zeros, (4 - (table.bytes.Count() & 3)) & 3);
        }
        if (head != nullptr)
        {
            // Can be computed only once the whole file is written. Storing the magic number less
            // the sum makes the finished file sum to the magic number: a sum of 0x10000000 gives
            // 0xA1B0AFBA.
            const uint32_t adjustment = HeadChecksumMagic - TableChecksum(out.Data(), out.Count());
            PokeU32(out.Data() + headOffset + 8, adjustment);
            // The list gets the same value, so the caller's head table equals the one in the file.
            PokeU32(head->bytes.Data() + 8, adjustment);
        }
    }

    core::Array<uint8_t> MakeNameTable(core::StringView familyName)
    {
        const uint32_t familyBytes = uint32_t(familyName.Length());
        static const char regular[] = "Regular";
        const uint32_t regularBytes = 7;
        // Rising order is kept on purpose: the name table's records must be sorted by ID. Both
        // loops below walk this array, which is what makes the offsets fit the strings.
        const uint32_t ids[5] = {1, 2, 3, 4, 6};

        core::Array<uint8_t> out;
        // 66 bytes of header and records, then the strings at two bytes a character. A 27-byte
        // family name makes 66 + 2 * (4 * 27 + 7) = 296.
        out.Reserve(66 + 2 * (4 * familyBytes + regularBytes));
        AppendU16(out, 0);
        AppendU16(out, 5);
        AppendU16(out, 6 + 5 * 12);
        uint32_t stringOffset = 0;
        for (uint32_t id : ids)
        {
            const uint32_t bytes = id == 2 ? regularBytes : familyBytes;
            AppendU16(out, 3);
            AppendU16(out, 1);
            AppendU16(out, 0x409);
            AppendU16(out, id);
            AppendU16(out, 2 * bytes);
            // Offsets count from the start of the string area. For a 27-byte family name they are
            // 0, 54, 68, 122 and 176.
            AppendU16(out, stringOffset);
            stringOffset += 2 * bytes;
        }
        for (uint32_t id : ids)
        {
            const char* text = id == 2 ? regular : familyName.Begin();
            const uint32_t bytes = id == 2 ? regularBytes : familyBytes;
            for (uint32_t i = 0; i < bytes; ++i)
                AppendU16(out, uint8_t(text[i]));
        }
        return out;
    }

    bool CheckTrueTypeStructure(const FontTableList& tables)
    {
        const FontTable* head = FindTable(tables, FontTag("head"));
        const FontTable* maxp = FindTable(tables, FontTag("maxp"));
        const FontTable* loca = FindTable(tables, FontTag("loca"));
        const FontTable* glyf = FindTable(tables, FontTag("glyf"));
        const FontTable* hhea = FindTable(tables, FontTag("hhea"));
        const FontTable* hmtx = FindTable(tables, FontTag("hmtx"));
        const FontTable* cmap = FindTable(tables, FontTag("cmap"));
        if (!head || !maxp || !loca || !glyf || !hhea || !hmtx || !cmap)
            return false;
        // These sizes cover the fixed fields read below: bytes 50 and 51 of head, 4 and 5 of maxp,
        // 34 and 35 of hhea.
        if (head->bytes.Count() < 54 || maxp->bytes.Count() < 6 || hhea->bytes.Count() < 36)
            return false;

        const uint64_t numGlyphs = PeekU16(maxp->bytes.Data() + 4);
        if (numGlyphs == 0)
            return false;
        const bool longOffsets = PeekU16(head->bytes.Data() + 50) != 0;
        const uint64_t entrySize = longOffsets ? 4 : 2;
        // There is one entry more than there are glyphs, as a glyph ends where the next begins.
        // 100 glyphs with short offsets need 202 bytes.
        if (loca->bytes.Count() < (numGlyphs + 1) * entrySize)
            return false;
        const uint8_t* l = loca->bytes.Data();
        const uint64_t glyfSize = glyf->bytes.Count();
        uint64_t previous = 0;
        for (uint64_t g = 0; g <= numGlyphs; ++g)
        {
            // Short entries hold half the offset, so a stored 50 means byte 100 of glyf.
            const uint64_t offset = longOffsets ? PeekU32(l + 4 * g) : 2 * uint64_t(PeekU16(l + 2 * g));
            if (offset < previous || offset > glyfSize)
                return false;
            // A glyph with data holds at least its 10-byte header.
            if (g > 0 && offset != previous && offset - previous < 10)
                return false;
            previous = offset;
        }

        const uint64_t longMetrics = PeekU16(hhea->bytes.Data() + 34);
        // Must come before the size test below, whose subtraction would wrap if there were more
        // long metrics than glyphs.
        if (longMetrics == 0 || longMetrics > numGlyphs)
            return false;
        // A long metric takes 4 bytes, and each glyph past them 2 for its side bearing alone. 100
        // glyphs with 3 long metrics need 12 + 194 = 206 bytes.
        if (hmtx->bytes.Count() < 4 * longMetrics + 2 * (numGlyphs - longMetrics))
            return false;
        return CheckCmapTable(cmap->bytes);
    }

    bool WebFontDecoder(const uint8_t* data, uint64_t length, core::StringView familyName, core::Array<uint8_t>& out)
    {
        if (familyName.Length() < 1 || familyName.Length() > MaxWebFamilyNameBytes)
            return false;
        uint32_t sfntVersion = 0;
        FontTableList tables;
        // Fewer than 4 bytes give 0, which matches no container, and ReadSfnt then refuses the
        // data for its length.
        const uint32_t signature = length >= 4 ? PeekU32(data) : 0;
        if (signature == WoffSignature)
        {
            if (!ReadWoff(data, length, sfntVersion, tables))
                return false;
        }
        else if (signature == Woff2Signature)
        {
            core::Array<uint8_t> sfnt;
            // The WOFF2 decoder yields a whole sfnt file, which goes through the same directory
            // checks as a bare font.
            if (!ReadWoff2(data, length, sfnt) || !ReadSfnt(sfnt.Data(), sfnt.Count(), sfntVersion, tables))
                return false;
        }
        else if (!ReadSfnt(data, length, sfntVersion, tables))
            return false;

        // Refuses fonts with other outline kinds, such as the "OTTO" version used for CFF
        // outlines.
        if (sfntVersion != SfntTrueTypeVersion && sfntVersion != SfntTrueTag)
            return false;
        static constexpr uint32_t required[8] = {FontTag("cmap"), FontTag("glyf"), FontTag("head"), FontTag("hhea"),
                                                 FontTag("hmtx"), FontTag("loca"), FontTag("maxp"), FontTag("post")};
        // For post, presence is all that is asked; the other seven are examined further in
        // CheckTrueTypeStructure.
        for (uint32_t tag : required)
            if (!HasTag(tables, tag))
                return false;

        bool hasName = false;
        for (FontTable& table : tables)
        {
            if (table.tag == FontTag("name"))
            {
                // The font's own names are thrown away, so it can be found only under the name
                // given by the caller.
                table.bytes = MakeNameTable(familyName);
                hasName = true;
            }
            else if (table.tag == FontTag("head"))
            {
                if (table.bytes.Count() < 54)
                    return false;
                // An em outside the format's bounds draws nothing visible (0 divides every size
                // away): such a font is refused, and the page's fallback draws instead.
                constexpr uint32_t UnitsPerEmOffset = 18;
                constexpr uint32_t MinUnitsPerEm = 16;
                constexpr uint32_t MaxUnitsPerEm = 16384;
                const uint32_t unitsPerEm = PeekU16(table.bytes.Data() + UnitsPerEmOffset);
                if (unitsPerEm < MinUnitsPerEm || unitsPerEm > MaxUnitsPerEm)
                    return false;
                // Drops whatever follows the 54 bytes the format defines for head; maxp is cut to
                // 32 below in the same way, which also refuses its shorter 6-byte version.
                table.bytes.Resize(54);
            }
            else if (table.tag == FontTag("maxp"))
            {
                if (table.bytes.Count() < 32)
                    return false;
                table.bytes.Resize(32);
            }
        }
        // Runs after the trimming, so what is checked is what will be written.
        if (!CheckTrueTypeStructure(tables))
            return false;
        if (!hasName)
        {
            FontTable name;
            name.tag = FontTag("name");
            name.bytes = MakeNameTable(familyName);
            // Added after the loop, since growing the list inside it could move the tables being
            // walked. Its place at the end does not matter, as WriteSfnt sorts.
            tables.PushBack(std::move(name));
        }
        WriteSfnt(tables, out);
        return true;
    }
}
