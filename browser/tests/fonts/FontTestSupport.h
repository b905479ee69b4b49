/*
 * Reads font files into memory, registers them as typefaces, and turns table lists into sfnt or
 * WOFF bytes. A test can split a font into FontTable entries, copy them with RawTables, alter
 * tags, bytes or order, and pass the result to BuildSfnt. Both builders work in two passes,
 * directory first and table data second, so the offsets computed in the first pass must match the
 * padding applied in the second. The helpers keep no state between calls.
 */
#pragma once

// Helpers shared by the font tests: fixture files, a raw sfnt and WOFF
// writer that does no checking (so tests can build broken files), and a
// comparison of two fonts' tables.

#include "browser/fonts/FontTables.h"

#include "core/Array.h"
#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace browser::fonts::test
{
    // Fixtures made at build time (tools/make-font-fixtures).
    inline core::Array<uint8_t> ReadFixture(const char* name)
    {
        return core::ReadWholeFile(core::PathName((std::string(FONT_FIXTURES) + "/" + name).c_str()));
    }

    // Fonts of Debian packages, through Wine's Z: drive.
    inline core::Array<uint8_t> ReadSystemFont(const char* path)
    {
        return core::ReadWholeFile(core::PathName((std::string("Z:") + path).c_str()));
    }

    // A typeface of a Debian font. Wine never frees a private font registration, so callers keep
    // it for the program.
    inline vyr::graphics::Typeface* RegisterSystemFont(const char* path)
    {
        const core::Array<uint8_t> file = ReadSystemFont(path);
        core::MemoryStream stream(file.Data(), file.Count());
        // Each call makes a separate registration, even for the same path, so callers hold the
        // result in a function-local static instead of calling again.
        return new vyr::graphics::GDITypeface(stream);
    }

    inline const char* const DejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    inline const char* const InterVariablePath = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

    struct RawTable
    {
        uint32_t tag;
        std::vector<uint8_t> bytes;
    };

    inline std::vector<uint8_t> Bytes(const core::Array<uint8_t>& bytes)
    {
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    inline std::vector<RawTable> RawTables(const FontTableList& tables)
    {
        std::vector<RawTable> raw;
        for (const FontTable& table : tables)
            raw.push_back({table.tag, Bytes(table.bytes)});
        return raw;
    }

    // Writes big-endian, as sfnt and WOFF require, and keeps only the low 16 bits: 0x12345 is
    // written as 23 45. PutU32 relies on that truncation for its lower half.
    inline void PutU16(std::vector<uint8_t>& out, uint32_t v)
    {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }

    inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
    {
        PutU16(out, v >> 16);
        PutU16(out, v);
    }

    // A bare sfnt file with the tables in the given order, unchecked.
    inline std::vector<uint8_t> BuildSfnt(uint32_t version, const std::vector<RawTable>& tables)
    {
        std::vector<uint8_t> out;
        PutU32(out, version);
        PutU16(out, uint32_t(tables.size()));
        // The three search fields of the sfnt header stay zero, but they must be written to fill
        // its 12 bytes.
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, 0);
        // Table data starts after the 12-byte header and one 16-byte record per table, so with two
        // tables the first lies at 44.
        uint32_t offset = uint32_t(12 + 16 * tables.size());
        for (const RawTable& table : tables)
        {
            PutU32(out, table.tag);
            PutU32(out, 0);
            PutU32(out, offset);
            PutU32(out, uint32_t(table.bytes.size()));
            // The record holds the unpadded length while the offset advances by the padded one: a
            // 5-byte table is recorded as 5 and moves the next table by 8.
            offset += uint32_t((table.bytes.size() + 3) & ~size_t(3));
        }
        for (const RawTable& table : tables)
        {
            out.insert(out.end(), table.bytes.begin(), table.bytes.end());
            // Padding the whole file's size agrees with the offsets above because the header and
            // directory already end on a multiple of four.
            out.resize((out.size() + 3) & ~size_t(3));
        }
        return out;
    }

    // One WOFF table entry: stored bytes and the claimed original length.
    struct WoffEntry
    {
        uint32_t tag;
        std::vector<uint8_t> stored;
        // Written to the directory as given and never compared with the stored size, so a test can
        // claim any length.
        uint32_t origLength;
    };

    inline std::vector<uint8_t> BuildWoff(uint32_t flavor, const std::vector<WoffEntry>& entries)
    {
        std::vector<uint8_t> out;
        PutU32(out, 0x774F4646);
        PutU32(out, flavor);
        PutU32(out, 0);
        PutU16(out, uint32_t(entries.size()));
        // Only 14 header bytes are written so far; the resize zero-fills the rest up to 44, where
        // the directory begins.
        out.resize(44);
        uint32_t offset = uint32_t(44 + 20 * entries.size());
        for (const WoffEntry& entry : entries)
        {
            PutU32(out, entry.tag);
            PutU32(out, offset);
            PutU32(out, uint32_t(entry.stored.size()));
            PutU32(out, entry.origLength);
            PutU32(out, 0);
            offset += uint32_t((entry.stored.size() + 3) & ~size_t(3));
        }
        for (const WoffEntry& entry : entries)
        {
            out.insert(out.end(), entry.stored.begin(), entry.stored.end());
            out.resize((out.size() + 3) & ~size_t(3));
        }
        return out;
    }

    inline std::string TagText(uint32_t tag)
    {
        return std::string{char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
    }

    // Returns the first match if a tag occurs twice, or null if it is absent. The pointer refers
    // into the caller's vector and dies when that reallocates.
    inline const RawTable* FindRaw(const std::vector<RawTable>& tables, uint32_t tag)
    {
        for (const RawTable& table : tables)
            if (table.tag == tag)
                return &table;
        return nullptr;
    }

    // Reads exactly four characters, so shorter tags need trailing spaces, as in "cvt ". The
    // uint8_t casts stop a negative char from sign-extending over the other bytes.
    inline uint32_t TagOf(const char* tag)
    {
        return (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) | (uint32_t(uint8_t(tag[2])) << 8) |
               uint32_t(uint8_t(tag[3]));
    }

    inline uint32_t ReadU16(const uint8_t* p) { return PeekU16(p); }
    // Narrowing to 16 bits before widening restores the sign: FF FE gives -2, not 65534.
    inline int32_t ReadI16(const uint8_t* p) { return int16_t(uint16_t(PeekU16(p))); }
}
