#pragma once

// browser::fonts font files: the sfnt table directory (reading a bare font,
// reading WOFF 1.0, writing a font with fresh checksums) and the web font
// decoder, which turns a downloaded font resource (bare TrueType, WOFF 1.0
// or WOFF2) into a TrueType file that carries a family name of the
// browser's choosing and that the system's font engine can register.
//
// Every reader answers false for malformed data, never logs and never
// throws for it; only core::OutOfMemory escapes. A false result leaves the
// outputs unspecified (tables read so far may stay in a list: discard it).

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::fonts
{
    // One table of a font: its tag (the four characters, most significant
    // byte first, so "head" is 0x68656164) and its own bytes.
    struct FontTable
    {
        uint32_t tag = 0;
        core::Array<uint8_t> bytes;
    };

    // A font's tables in the order read or appended; tags are unique.
    using FontTableList = core::Array<FontTable>;

    // Limits of the readers.
    inline constexpr uint32_t MaxFontTables = 512;
    inline constexpr uint64_t MaxFontTableBytes = 0x4000000;      // 64 MiB in one table
    inline constexpr uint64_t MaxDecodedFontBytes = 0x10000000;   // 256 MiB of tables in one file
    inline constexpr uint32_t MaxWebFamilyNameBytes = 31;

    constexpr uint32_t FontTag(const char (&text)[5]) noexcept
    {
        return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
               (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
    }

    // Big-endian appends shared by every font writer; they take the low bits.
    void AppendU16(core::Array<uint8_t>& out, uint32_t value);
    void AppendU32(core::Array<uint8_t>& out, uint32_t value);
    void AppendBytes(core::Array<uint8_t>& out, const uint8_t* bytes, uint64_t count);

    // Big-endian reads of data known to be in bounds.
    inline uint32_t PeekU16(const uint8_t* p) noexcept { return (uint32_t(p[0]) << 8) | p[1]; }
    inline uint32_t PeekU32(const uint8_t* p) noexcept
    {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    inline void PokeU16(uint8_t* p, uint32_t value) noexcept
    {
        p[0] = uint8_t(value >> 8);
        p[1] = uint8_t(value);
    }
    inline void PokeU32(uint8_t* p, uint32_t value) noexcept
    {
        p[0] = uint8_t(value >> 24);
        p[1] = uint8_t(value >> 16);
        p[2] = uint8_t(value >> 8);
        p[3] = uint8_t(value);
    }

    // The first table of the tag, or null.
    FontTable* FindTable(FontTableList& tables, uint32_t tag) noexcept;
    const FontTable* FindTable(const FontTableList& tables, uint32_t tag) noexcept;

    // The OpenType table checksum: the sum modulo 2^32 of the big-endian
    // words, the last completed with zero bytes.
    uint32_t TableChecksum(const uint8_t* bytes, uint64_t length) noexcept;

    // Reads the directory of a bare sfnt file and appends a copy of every
    // table; at most 256 MiB of tables in all.
    bool ReadSfnt(const uint8_t* data, uint64_t length, uint32_t& sfntVersion, FontTableList& tables);

    // The same for WOFF 1.0, inflating compressed tables.
    bool ReadWoff(const uint8_t* data, uint64_t length, uint32_t& sfntVersion, FontTableList& tables);

    // Sorts the tables by tag in place and writes a whole TrueType file into
    // out (cleared first): aligned tables, checksums, head's adjustment.
    void WriteSfnt(FontTableList& tables, core::Array<uint8_t>& out);

    // The replacement name table: IDs 1, 3, 4 and 6 carry the family name,
    // ID 2 "Regular", each byte one UTF-16BE unit, Windows platform, US English.
    core::Array<uint8_t> MakeNameTable(core::StringView familyName);

    // Checks what the system's font engine would otherwise trust: loca
    // entries that rise and stay inside glyf, glyph headers inside their
    // glyph, cmap subtables inside cmap, and maxp, hhea and hmtx counts
    // that agree. True when the TrueType tables are sound.
    bool CheckTrueTypeStructure(const FontTableList& tables);

    // Decodes a font resource into a registrable TrueType file. familyName
    // must be 1 to 31 bytes; false on any refusal (among them a unitsPerEm
    // outside 16 to 16384).
    bool WebFontDecoder(const uint8_t* data, uint64_t length, core::StringView familyName, core::Array<uint8_t>& out);
}
