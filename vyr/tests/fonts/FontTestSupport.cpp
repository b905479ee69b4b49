/*
 * Reads font files from disk, cuts them into tagged tables and assembles tables into a file again,
 * all in big-endian byte vectors. A test typically passes ReadFontFile's bytes to SplitTables,
 * alters one table through FindTable, then calls BuildFont, whose options can falsify the header.
 * BuildNameTable makes table data for the same path. The shared typeface is the only state kept
 * between calls.
 */
#include "FontTestSupport.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Typeface.h"

#include <stdexcept>

namespace vyr::graphics::test
{
    Bytes ReadFontFile(const char* path)
    {
        const core::Array<uint8_t> data = core::ReadWholeFile(core::PathName(path));
        return Bytes(data.begin(), data.end());
    }

    GDITypeface& OpenSansTypeface()
    {
        // The static is initialised on the first call, and again on the next call if that attempt
        // throws. Nothing deletes the object, so the reference stays valid until the process ends.
        static GDITypeface* typeface = [] {
            const Bytes file = ReadFontFile(OpenSansPath);
            core::MemoryStream stream(file.data(), file.size());
            return new GDITypeface(stream);
        }();
        return *typeface;
    }

    // Overwrites two existing bytes and never grows the vector, so at + 1 must be inside it. Only
    // the low 16 bits are kept: 0x12345 is stored as 23 45.
    void Put16(Bytes& bytes, uint64_t at, uint32_t value)
    {
        bytes[at] = static_cast<uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(value);
    }

    void Put32(Bytes& bytes, uint64_t at, uint32_t value)
    {
        Put16(bytes, at, value >> 16);
        Put16(bytes, at + 2, value & 0xFFFF);
    }

    static uint32_t Get16(const Bytes& bytes, uint64_t at) { return uint32_t(bytes[at]) << 8 | bytes[at + 1]; }

    uint32_t Get32(const Bytes& bytes, uint64_t at) { return Get16(bytes, at) << 16 | Get16(bytes, at + 2); }

    std::vector<Table> SplitTables(const Bytes& file)
    {
        const uint32_t count = Get16(file, 4);
        std::vector<Table> tables;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint64_t record = 12 + 16 * uint64_t(i);
            const uint32_t offset = Get32(file, record + 8);
            const uint32_t length = Get32(file, record + 12);
            // The sum is made in 64 bits because in 32 bits an offset of 0xFFFFFFF0 with length
            // 0x20 would wrap to 0x10 and pass.
            if (uint64_t(offset) + length > file.size())
                throw std::runtime_error("table outside the file");
            tables.push_back(Table{std::string(reinterpret_cast<const char*>(file.data() + record), 4),
                                   Bytes(file.begin() + offset, file.begin() + offset + length)});
        }
        return tables;
    }

    Bytes BuildFont(const std::vector<Table>& tables, const BuildOptions& options)
    {
        const uint32_t count = static_cast<uint32_t>(tables.size());
        uint32_t k = 0;
        // Finds the largest k with 2^k <= count. Five tables give k = 2, searchRange 64 and
        // rangeShift 80 - 64 = 16.
        while (count >> (k + 1) != 0)
            ++k;
        const uint32_t searchRange = count == 0 ? 16 : 16u << k;
        Bytes file(12 + 16 * tables.size(), 0);
        Put32(file, 0, options.version);
        Put16(file, 4, count);
        Put16(file, 6, options.searchRange >= 0 ? uint32_t(options.searchRange) : searchRange);
        Put16(file, 8, options.entrySelector >= 0 ? uint32_t(options.entrySelector) : k);
        Put16(file, 10, options.rangeShift >= 0 ? uint32_t(options.rangeShift) : 16 * count - searchRange);
        for (uint32_t i = 0; i < count; ++i)
        {
            while (file.size() % 4 != 0)
                file.push_back(0);
            // Only the directory slot is reversed; the data still follows the order of the vector.
            // The checksum at record + 4 stays zero.
            const uint32_t slot = options.reverseDirectory ? count - 1 - i : i;
            const uint64_t record = 12 + 16 * uint64_t(slot);
            for (int c = 0; c < 4; ++c)
                file[record + c] = static_cast<uint8_t>(tables[i].tag[c]);
            // The offset must be taken after padding and before the insert. The length excludes
            // padding.
            Put32(file, record + 8, static_cast<uint32_t>(file.size()));
            Put32(file, record + 12, static_cast<uint32_t>(tables[i].data.size()));
            file.insert(file.end(), tables[i].data.begin(), tables[i].data.end());
        }
        while (file.size() % 4 != 0)
            file.push_back(0);
        return file;
    }

    // Returns the first match, or null. The pointer goes into the vector, so adding or removing
    // tables can invalidate it.
    Table* FindTable(std::vector<Table>& tables, const char* tag)
    {
        for (Table& t : tables)
            if (t.tag == tag)
                return &t;
        return nullptr;
    }

    Bytes BuildNameTable(const std::vector<NameRecord>& records)
    {
        const uint32_t count = static_cast<uint32_t>(records.size());
        Bytes table(6 + 12 * records.size(), 0);
        Put16(table, 2, count);
        Put16(table, 4, 6 + 12 * count);
        Bytes strings;
        for (uint32_t i = 0; i < count; ++i)
        {
            const NameRecord& r = records[i];
            const uint64_t at = 6 + 12 * uint64_t(i);
            Put16(table, at, r.platform);
            Put16(table, at + 2, r.encoding);
            Put16(table, at + 4, r.language);
            Put16(table, at + 6, r.nameId);
            // Offsets count from the start of the string storage, not of the table. After a
            // two-letter platform 3 name the next offset is 4. Overrides change only the record,
            // so later offsets still follow the real bytes.
            const uint32_t offset = static_cast<uint32_t>(strings.size());
            const bool wide = r.platform == 0 || r.platform == 3;
            for (char16_t c : r.text)
            {
                if (wide)
                    strings.push_back(static_cast<uint8_t>(c >> 8));
                strings.push_back(static_cast<uint8_t>(c));
            }
            const uint32_t length = static_cast<uint32_t>(strings.size()) - offset;
            Put16(table, at + 8, r.lengthOverride >= 0 ? uint32_t(r.lengthOverride) : length);
            Put16(table, at + 10, r.offsetOverride >= 0 ? uint32_t(r.offsetOverride) : offset);
        }
        table.insert(table.end(), strings.begin(), strings.end());
        return table;
    }
}
