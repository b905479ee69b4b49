/*
 * Reads two things from a decoded font: the characters its cmap maps to a glyph other than 0, and
 * its line metrics scaled to ems. Both entry points split the font with ReadSfnt, look up tables
 * by tag and check a table's size before peeking into it. Coverage first picks one cmap subtable,
 * then a reader for that format collects plain ranges, which CodePointSet::Normalise sorts and
 * merges into the result.
 */
#include "browser/fonts/FontCoverage.h"

#include "browser/fonts/FontTables.h"

namespace browser::fonts
{
    namespace
    {
        // Sound format 4 segments do not overlap, so they visit at most 65536
        // characters; overlapping hostile ones stop here.
        constexpr uint64_t Format4CharacterBudget = uint64_t(1) << 20;

        bool ReadFormat12Coverage(const uint8_t* p, uint64_t length, core::Array<CodePointRange>& ranges)
        {
            if (length < 16)
                return false;
            const uint64_t groups = PeekU32(p + 12);
            // Dividing the space left by the 12-byte group size checks the count without a
            // product, and keeps Reserve from being asked for more groups than the data can hold.
            if ((length - 16) / 12 < groups)
                return false;
            ranges.Reserve(groups);
            for (uint64_t i = 0; i < groups; ++i)
            {
                const uint8_t* group = p + 16 + 12 * i;
                // Held in 64 bits so that the increment below cannot wrap when a group starts at
                // 0xFFFFFFFF.
                uint64_t first = PeekU32(group);
                uint64_t last = PeekU32(group + 4);
                if (last > 0x10FFFF)
                    last = 0x10FFFF;
                // A group's glyphs count up from its start glyph, so with a start glyph of 0 just
                // the first character is unmapped: 0x41 to 0x45 becomes 0x42 to 0x45.
                if (PeekU32(group + 8) == 0)
                    ++first;
                // Drops inverted groups, groups wholly above 0x10FFFF after the clamp, and
                // one-character groups that map to glyph 0.
                if (first > last)
                    continue;
                ranges.PushBack({uint32_t(first), uint32_t(last)});
            }
            return true;
        }

        // Format 4 coverage is marked in a bitmap of the BMP and turned into
        // ranges once, so segments of alternating glyphs cost no range each.
        bool ReadFormat4Coverage(const uint8_t* p, uint64_t length, core::Array<CodePointRange>& ranges)
        {
            if (length < 14)
                return false;
            // This field is twice the segment count, and clearing its low bit keeps it even. Four
            // arrays of this many bytes follow: end codes at 14, then after two bytes of padding
            // the start codes, deltas and range offsets, hence the 16 + 4 * segX2 bytes required.
            const uint64_t segX2 = PeekU16(p + 6) & ~1u;
            if (length < 16 + 4 * segX2)
                return false;
            core::Array<uint64_t> bits;
            bits.Resize(65536 / 64);
            auto mark = [&](uint32_t first, uint32_t last) {
                for (uint32_t c = first; c <= last; ++c)
                    bits[c / 64] |= uint64_t(1) << (c % 64);
            };
            const uint64_t segments = segX2 / 2;
            uint64_t budget = Format4CharacterBudget;
            for (uint64_t i = 0; i < segments; ++i)
            {
                const uint32_t end = PeekU16(p + 14 + 2 * i);
                const uint32_t start = PeekU16(p + 16 + segX2 + 2 * i);
                // A start of 0xFFFF is the segment that closes the table, not a character. A
                // segment that starts lower and ends at 0xFFFF is still read.
                if (end < start || start == 0xFFFF)
                    continue;
                // Running out of budget ends the scan but not the read: the characters marked so
                // far are still reported.
                if (end - start + 1 > budget)
                    break;
                budget -= end - start + 1;
                const uint32_t delta = PeekU16(p + 16 + 2 * segX2 + 2 * i);
                const uint64_t rangeField = 16 + 3 * segX2 + 2 * i;
                const uint32_t rangeOffset = PeekU16(p + rangeField);
                if (rangeOffset != 0)
                {
                    for (uint32_t c = start; c <= end; ++c)
                    {
                        // The range offset counts from the position of its own field, not from the
                        // start of the subtable. An entry that would lie past the data counts as
                        // unmapped.
                        const uint64_t at = rangeField + rangeOffset + 2 * uint64_t(c - start);
                        if (at + 2 <= length && PeekU16(p + at) != 0)
                            bits[c / 64] |= uint64_t(1) << (c % 64);
                    }
                }
                else
                {
                    // Without a range offset the glyph is (character + delta) modulo 65536, so
                    // exactly one character gets glyph 0. With a delta of 0xFFBF that is 65, and a
                    // segment from 65 to 90 marks 66 to 90.
                    const uint32_t missing = (65536 - delta) & 0xFFFF;
                    if (missing < start || missing > end)
                        mark(start, end);
                    else
                    {
                        if (missing > start)
                            mark(start, missing - 1);
                        if (missing < end)
                            mark(missing + 1, end);
                    }
                }
            }
            // Each run of set bits becomes one range, already in order and without overlap,
            // whatever the order of the segments.
            for (uint32_t c = 0; c < 65536;)
            {
                if (!((bits[c / 64] >> (c % 64)) & 1))
                {
                    ++c;
                    continue;
                }
                const uint32_t first = c;
                while (c < 65536 && ((bits[c / 64] >> (c % 64)) & 1))
                    ++c;
                ranges.PushBack({first, c - 1});
            }
            return true;
        }
    }

    bool ReadCharacterCoverage(const uint8_t* data, uint64_t length, CodePointSet& set)
    {
        uint32_t version = 0;
        FontTableList tables;
        if (!ReadSfnt(data, length, version, tables))
            return false;
        const FontTable* cmap = FindTable(tables, FontTag("cmap"));
        if (cmap == nullptr || cmap->bytes.Count() < 4)
            return false;
        const uint8_t* p = cmap->bytes.Data();
        const uint64_t size = cmap->bytes.Count();
        const uint32_t count = PeekU16(p + 2);
        uint64_t chosen = 0;
        uint32_t chosenFormat = 0;
        for (uint32_t i = 0; i < count && 4 + 8 * uint64_t(i) + 8 <= size; ++i)
        {
            const uint8_t* record = p + 4 + 8 * i;
            const uint32_t platform = PeekU16(record);
            const uint32_t encoding = PeekU16(record + 2);
            const uint64_t offset = PeekU32(record + 4);
            // Skips subtables for other platforms or encodings, and offsets that leave no room for
            // the format number read next.
            if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) || offset + 4 > size)
                continue;
            const uint32_t format = PeekU16(p + offset);
            // The first format 12 subtable wins over any format 4 one, wherever it stands among
            // the records; among format 4 subtables the last is kept.
            if (format == 12 && chosenFormat != 12)
            {
                chosen = offset;
                chosenFormat = 12;
            }
            else if (format == 4 && chosenFormat != 12)
            {
                chosen = offset;
                chosenFormat = 4;
            }
        }
        if (chosenFormat == 0)
            return false;
        core::Array<CodePointRange> ranges;
        const bool read = chosenFormat == 12 ? ReadFormat12Coverage(p + chosen, size - chosen, ranges)
                                             : ReadFormat4Coverage(p + chosen, size - chosen, ranges);
        if (!read)
            return false;
        // This is the first write to set, so the failures above leave it unchanged.
        CodePointSet::Normalise(set, ranges);
        return true;
    }

    bool ReadDecorationMetrics(const uint8_t* data, uint64_t length, DecorationMetrics& metrics)
    {
        uint32_t version = 0;
        FontTableList tables;
        if (!ReadSfnt(data, length, version, tables))
            return false;
        const FontTable* head = FindTable(tables, FontTag("head"));
        const FontTable* post = FindTable(tables, FontTag("post"));
        const FontTable* os2 = FindTable(tables, FontTag("OS/2"));
        // The minimum sizes reach just past the last field read unconditionally from each table:
        // 18 + 2 in head, 10 + 2 in post and 28 + 2 in OS/2.
        if (!head || head->bytes.Count() < 20 || !post || post->bytes.Count() < 12 || !os2 || os2->bytes.Count() < 30)
            return false;
        const uint32_t unitsPerEm = PeekU16(head->bytes.Data() + 18);
        if (unitsPerEm == 0)
            return false;
        // The fields are signed 16-bit numbers: 0xFF9C has to read as -100, not 65436.
        auto signedAt = [](const FontTable* table, uint32_t offset) {
            return float(int16_t(uint16_t(PeekU16(table->bytes.Data() + offset))));
        };
        const float em = float(unitsPerEm);
        // The font measures upwards from the baseline and the result downwards, hence the sign
        // change: -100 in a font of 1000 units per em gives 0.1.
        metrics.underlineOffset = -signedAt(post, 8) / em;
        metrics.underlineThickness = signedAt(post, 10) / em;
        metrics.strikeoutPosition = signedAt(os2, 28) / em;
        metrics.strikeoutThickness = signedAt(os2, 26) / em;
        // fsSelection bit 7, from version 4 of the table on; the typographic values end at byte 74.
        constexpr uint32_t kFsSelection = 62, kTypoAscender = 68, kTypoDescender = 70, kTypoLineGap = 72;
        constexpr uint32_t kUseTypoMetrics = 1u << 7;
        // When this test or the one below fails, the typographic fields keep whatever the caller
        // passed in.
        if (os2->bytes.Count() >= kTypoLineGap + 2 &&
            (PeekU16(os2->bytes.Data() + kFsSelection) & kUseTypoMetrics) != 0)
        {
            const float ascender = signedAt(os2, kTypoAscender), descender = signedAt(os2, kTypoDescender);
            const float gap = signedAt(os2, kTypoLineGap);
            // A font that sets the flag over an empty or inverted box is read by its other metrics.
            if (ascender - descender > 0 && gap >= 0)
            {
                metrics.useTypoMetrics = true;
                metrics.typoAscender = ascender / em;
                // Subtracted from 0 rather than negated: a descender of 0 is a descent of +0, not -0.
                metrics.typoDescender = (0.0f - descender) / em;
                metrics.typoLineGap = gap / em;
            }
        }
        metrics.present = true;
        return true;
    }
}
