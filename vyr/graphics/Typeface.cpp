/*
 * Checks a TrueType font's table directory, extracts its names and registers its bytes with GDI so
 * that fonts can be created by name. Reading goes through the directory first and then the name
 * table, where a map keeps the best record for each name identifier. The constructor works on an
 * in-memory copy and registers it only after that reading has succeeded; the destructor withdraws
 * the registration. Font creation and line spacing both use the stored full name, not the resource
 * handle.
 */
#include "vyr/graphics/Typeface.h"

#include "core/Array.h"
#include "core/Exception.h"
#include "core/HashMap.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/SubStream.h"
#include "core/WideString.h"
#include "core/Windows.h"
#include "vyr/graphics/Font.h"

#undef CreateFont

namespace vyr::graphics
{
    namespace
    {
        // The file stores numbers high byte first, so the bytes 01 02 give 258.
        uint16_t Read16(core::Stream& stream)
        {
            uint8_t b[2];
            stream.ReadExact(b, 2);
            return static_cast<uint16_t>(b[0] << 8 | b[1]);
        }

        uint32_t Read32(core::Stream& stream)
        {
            uint8_t b[4];
            stream.ReadExact(b, 4);
            // The high bytes are widened before the shift: a plain uint8_t would promote to int,
            // where 128 or more shifted by 24 does not fit.
            return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        }

        // Takes exactly four characters and the terminator, packed in the order Read32 uses, so
        // "head" becomes 0x68656164 and compares directly with a tag from the file.
        constexpr uint32_t Tag(const char (&t)[5]) noexcept
        {
            return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
                   uint8_t(t[3]);
        }

        struct TableRecord
        {
            uint32_t tag;
            uint32_t offset;
            uint32_t length;
        };

        struct NameEntry
        {
            core::String text;
            uint32_t priority;
        };

        // Windows US English, then Unicode, then Windows in other languages;
        // 0 for records that are not read at all.
        uint32_t Priority(uint16_t platform, uint16_t language) noexcept
        {
            if (platform == 3)
                return language == 0x0409 ? 3 : 1;
            return platform == 0 ? 2 : 0;
        }

        void ReadNameTable(core::Stream& file, const TableRecord& table, core::HashMap<uint32_t, NameEntry>& names)
        {
            // The sub-stream is given only a length, so the file must already stand at the table's
            // start. Positions used below count from there.
            file.Seek(table.offset);
            core::SubStream stream(file, table.length);
            Read16(stream); // format: records with language tags are refused below
            const uint16_t count = Read16(stream);
            const uint16_t stringOffset = Read16(stream);
            // The strings must begin right behind the records: 10 records put them at 6 + 120 =
            // 126. The sum is 32 bits wide, so a count above 5460 gives more than 65535 and cannot
            // match the 16-bit field.
            if (count == 0 || stringOffset != 6 + 12 * uint32_t(count))
                throw core::Exception();

            struct NameRecord
            {
                uint16_t platform, encoding, language, nameId, length, offset;
            };
            // The records are all read before the first string, because fetching a string moves
            // the stream away from the record list.
            core::Array<NameRecord> records;
            records.Reserve(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                NameRecord r;
                r.platform = Read16(stream);
                r.encoding = Read16(stream);
                r.language = Read16(stream);
                r.nameId = Read16(stream);
                r.length = Read16(stream);
                r.offset = Read16(stream);
                records.PushBack(r);
            }

            core::Array<uint8_t> bytes;
            core::Array<char16_t> units;
            for (const NameRecord& r : records)
            {
                const uint32_t priority = Priority(r.platform, r.language);
                if (priority == 0)
                    continue;
                // Only a strictly higher rank replaces an entry, so among equals the first record
                // in the file wins. Records passed over here are not checked for an odd length or
                // a bad offset.
                NameEntry* existing = names.Find(r.nameId);
                if (existing != nullptr && existing->priority >= priority)
                    continue;
                if (r.length % 2 != 0)
                    throw core::Exception();
                stream.Seek(uint64_t(stringOffset) + r.offset);
                bytes.Resize(r.length);
                stream.ReadExact(bytes.Data(), r.length);
                units.Resize(r.length / 2);
                for (uint32_t k = 0; k < units.Count(); ++k)
                    units[k] = static_cast<char16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
                NameEntry entry{core::Utf16ToUtf8(units.Data(), units.Data() + units.Count()), priority};
                if (existing != nullptr)
                    *existing = static_cast<NameEntry&&>(entry);
                else
                    names.Insert(uint32_t(r.nameId), static_cast<NameEntry&&>(entry));
            }
        }

        // Expects the stream to stand at the first byte of the font, since table offsets count
        // from there. The directory is checked in full before the name table is followed.
        TrueTypeNames ReadNames(core::Stream& file)
        {
            const uint64_t dataLength = file.Length();
            const uint32_t version = Read32(file);
            const uint16_t numTables = Read16(file);
            const uint16_t searchRange = Read16(file);
            const uint16_t entrySelector = Read16(file);
            const uint16_t rangeShift = Read16(file);
            // TrueType outlines only: PostScript-flavoured files ("OTTO") are refused.
            if (version != 0x00010000u && version != Tag("true"))
                throw core::Exception();
            // k is the whole part of log2(numTables); zero is handled apart because
            // __builtin_clz(0) is undefined. For 9 tables k is 3, so searchRange may be at most
            // 128, and with 128 rangeShift has to be 144 - 128 = 16.
            const uint32_t k = numTables == 0 ? 0 : 31 - static_cast<uint32_t>(__builtin_clz(numTables));
            if (searchRange > 16u << k || entrySelector != k ||
                uint32_t(rangeShift) != 16 * uint32_t(numTables) - uint32_t(searchRange))
                throw core::Exception();

            core::Array<TableRecord> tables;
            tables.Reserve(numTables);
            for (uint32_t i = 0; i < numTables; ++i)
            {
                TableRecord t;
                t.tag = Read32(file);
                Read32(file); // checksum, not verified
                t.offset = Read32(file);
                t.length = Read32(file);
                tables.PushBack(t);
            }

            // Duplicate tags, found through a copy sorted by tag so that a
            // directory of thousands of tables costs no quadratic search.
            core::Array<uint32_t> tags;
            tags.Reserve(numTables);
            for (const TableRecord& t : tables)
                tags.PushBack(t.tag);
            core::HeapSort(tags);
            for (uint64_t i = 1; i < tags.Count(); ++i)
                if (tags[i] == tags[i - 1])
                    throw core::Exception();

            core::HeapSort(tables, [](const TableRecord& a, const TableRecord& b) { return a.offset < b.offset; });
            // In 64 bits, so an offset and a length near 2^32 cannot wrap
            // back inside the file.
            uint64_t end = 12 + 16 * uint64_t(numTables);
            // With the tables in file order, comparing each with the end of the one before finds
            // any overlap. For 9 tables end starts at 156, behind the directory; a 54-byte table
            // there moves it to 210, so the next can start at 212 at the earliest. Gaps are
            // accepted.
            for (const TableRecord& t : tables)
            {
                if (t.offset < end || t.offset % 4 != 0)
                    throw core::Exception();
                end = uint64_t(t.offset) + t.length;
                if (end > dataLength)
                    throw core::Exception();
            }

            struct Required
            {
                uint32_t tag;
                uint32_t length; // 0: any
            };
            constexpr Required required[] = {
                {Tag("cmap"), 0}, {Tag("glyf"), 0}, {Tag("head"), 54}, {Tag("hhea"), 0}, {Tag("hmtx"), 0},
                {Tag("loca"), 0}, {Tag("maxp"), 32}, {Tag("name"), 0},  {Tag("post"), 0},
            };
            // Points into tables, which must stay unchanged until ReadNameTable has used it.
            const TableRecord* nameTable = nullptr;
            for (const Required& r : required)
            {
                const TableRecord* found = nullptr;
                for (const TableRecord& t : tables)
                    if (t.tag == r.tag)
                        found = &t;
                if (found == nullptr || (r.length != 0 && found->length != r.length))
                    throw core::Exception();
                if (r.tag == Tag("name"))
                    nameTable = found;
            }

            core::HashMap<uint32_t, NameEntry> names;
            ReadNameTable(file, *nameTable, names);
            NameEntry* family = names.Find(1);
            NameEntry* full = names.Find(4);
            if (family == nullptr || full == nullptr)
                throw core::ElementDoesNotExist();
            return TrueTypeNames{static_cast<core::String&&>(family->text), static_cast<core::String&&>(full->text)};
        }
    }

    TrueTypeNames ReadTrueTypeNames(const uint8_t* data, uint64_t size)
    {
        core::MemoryStream stream(data, size);
        return ReadNames(stream);
    }

    GDITypeface::GDITypeface(core::Stream& fontFile)
    {
        // The copy gives the checks and GDI one contiguous block. It may go away with the
        // constructor, because GDI keeps its own copy of the font.
        core::MemoryStream copy(fontFile, core::MemoryStream::Readable);
        TrueTypeNames names = ReadNames(copy);
        const uint64_t size = copy.Length();
        // AddFontMemResourceEx takes the size as a 32-bit DWORD, and the cast would silently cut a
        // longer length.
        if (size > 0xFFFFFFFFu)
            throw core::Exception();
        DWORD fonts = 0;
        // Registration comes after the checks because a constructor that throws does not run the
        // destructor, which is where the handle is released.
        HANDLE resource = AddFontMemResourceEx(const_cast<uint8_t*>(copy.Data()), static_cast<DWORD>(size), nullptr,
                                               &fonts);
        if (resource == nullptr)
        {
            CORE_LOG_ERROR("AddFontMemResourceEx failed");
            throw core::Exception();
        }
        m_fontResource = resource;
        m_familyName = static_cast<core::String&&>(names.familyName);
        m_fullName = static_cast<core::String&&>(names.fullName);
    }

    GDITypeface::~GDITypeface()
    {
        if (m_fontResource != nullptr)
            RemoveFontMemResourceEx(static_cast<HANDLE>(m_fontResource));
    }

    core::Ptr<Font> GDITypeface::CreateFont(const FontParameters& parameters)
    {
        return core::Ptr<Font>(new GDIFont(m_fullName.View(), parameters));
    }

    float GDITypeface::LineSpacing(const FontParameters& parameters)
    {
        // The temporary font gets the same name and parameters that CreateFont would pass, so the
        // answer matches such a font; each call pays for making one.
        const GDIFont font(m_fullName.View(), parameters);
        return font.LineSpacing();
    }
}
