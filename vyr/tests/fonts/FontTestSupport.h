#pragma once

// What the font tests share: the font files they use (from the Debian
// packages fonts-open-sans and fonts-cardo, reached through Wine's Z: drive;
// a fresh Wine prefix has no system fonts), and a small TrueType table
// editor that takes a file apart into tables and builds it again, so that
// tests can make exactly the malformed file they need.

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::graphics
{
    class GDITypeface;
}

namespace vyr::graphics::test
{
    inline constexpr const char* OpenSansPath = "Z:/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";
    inline constexpr const char* CardoPath = "Z:/usr/share/fonts/truetype/cardo/Cardo104s.ttf";

    using Bytes = std::vector<uint8_t>;

    Bytes ReadFontFile(const char* path);

    // Open Sans registered once for the whole test program (registrations
    // are never released under Wine, so tests share one).
    GDITypeface& OpenSansTypeface();

    struct Table
    {
        std::string tag;
        Bytes data;
    };

    // The tables in directory order.
    std::vector<Table> SplitTables(const Bytes& file);

    struct BuildOptions
    {
        uint32_t version = 0x00010000;
        // Directory records in reverse order of the table data.
        bool reverseDirectory = false;
        // Set to override the computed values.
        int searchRange = -1;
        int entrySelector = -1;
        int rangeShift = -1;
    };

    // A file with the tables laid out one after the other, each on a 4-byte
    // boundary, with a consistent directory.
    Bytes BuildFont(const std::vector<Table>& tables, const BuildOptions& options = {});

    Table* FindTable(std::vector<Table>& tables, const char* tag);

    struct NameRecord
    {
        uint16_t platform;
        uint16_t encoding;
        uint16_t language;
        uint16_t nameId;
        // UTF-16 for platforms 0 and 3, bytes for the others.
        std::u16string text;
        // When set, the record's length is this instead of the text's bytes.
        int lengthOverride = -1;
        // When set, the record's string offset is this.
        int offsetOverride = -1;
    };

    // A name table (format 0) holding the records in order.
    Bytes BuildNameTable(const std::vector<NameRecord>& records);

    void Put16(Bytes& bytes, uint64_t at, uint32_t value);
    void Put32(Bytes& bytes, uint64_t at, uint32_t value);
    uint32_t Get32(const Bytes& bytes, uint64_t at);
}
