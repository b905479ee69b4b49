#pragma once

// browser::fonts::HorizontalMetrics: what a TrueType font says about the
// horizontal placement of its glyphs, read from its own tables so that text
// is measured in design units, without the whole-pixel rounding of the
// system's font interface: the em (head), each glyph's advance (hhea and
// hmtx), the glyph of a character (cmap format 4 or 12) and the kerning of
// a pair of glyphs, from the GPOS pair adjustments of the "kern" feature
// (formats 1 and 2, also behind extension lookups) or, when GPOS has no
// such feature, from the kern table's horizontal format 0 subtables.
//
//   HorizontalMetrics metrics;
//   if (ReadHorizontalMetrics(tables, metrics))
//       width = metrics.Advance(metrics.GlyphFor('A')) + metrics.Kerning(a, v);
//
// A record is not changed after reading, so threads may share it (the count
// is atomic). Readers answer false for unusable data; lookups check every
// offset against the bytes they hold and answer 0 for what they cannot
// read. Only core::OutOfMemory escapes.

#include "browser/fonts/FontTables.h"

#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>

namespace browser::fonts
{
    struct HorizontalMetrics : core::detail::AtomicCountedRecord
    {
        uint32_t unitsPerEm = 0;
        core::Array<uint16_t> advances; // one per glyph of maxp's count
        // The chosen character map subtable, copied whole.
        core::Array<uint8_t> characterMap;
        uint32_t characterMapFormat = 0; // 4 or 12
        // The GPOS table and the offsets in it of the pair adjustment subtables of each kern
        // lookup, in lookup order; lookupStarts[i] is lookup i's first subtable.
        core::Array<uint8_t> positioning;
        core::Array<uint32_t> pairSubtables;
        core::Array<uint32_t> lookupStarts;
        // Pairs of the kern table ((left << 16) | right, sorted) and their summed values.
        core::Array<uint32_t> kernPairs;
        core::Array<int16_t> kernValues;

        // The glyph of a character; 0 (the missing glyph) when the font has none.
        uint32_t GlyphFor(uint32_t codePoint) const noexcept;
        // Design units; the last advance for glyphs past the list, 0 for an empty list.
        int32_t Advance(uint32_t glyph) const noexcept;
        // The change in the first glyph's advance when the second follows it, in design units.
        int32_t Kerning(uint32_t left, uint32_t right) const noexcept;
        bool HasKerning() const noexcept { return !pairSubtables.IsEmpty() || !kernPairs.IsEmpty(); }
    };

    // Reads the tables named above from the list (head, hhea, hmtx, maxp and cmap are needed;
    // GPOS and kern are optional).
    bool ReadHorizontalMetrics(const FontTableList& tables, HorizontalMetrics& metrics);

    // The tags ReadHorizontalMetrics reads, for callers that fetch tables one by one.
    inline constexpr uint32_t HorizontalMetricsTables[] = {FontTag("head"), FontTag("hhea"), FontTag("hmtx"),
                                                          FontTag("maxp"), FontTag("cmap"), FontTag("GPOS"),
                                                          FontTag("kern")};
}
