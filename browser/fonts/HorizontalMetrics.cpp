/*
 * Answers three questions about horizontal text from a font's tables: which glyph a character has,
 * how far a glyph advances, and how much a pair is kerned. ReadHorizontalMetrics fills a
 * HorizontalMetrics once, and GlyphFor, Advance and Kerning then only search it. The character map
 * and the GPOS table are kept as raw bytes and decoded on each query, so the offsets in
 * pairSubtables count from the start of the positioning bytes. The older kern table is unpacked
 * into sorted arrays, and only if GPOS yields no pair subtable. Table reads during queries go
 * through Bytes, so an offset that leads outside gives zeros.
 */
#include "browser/fonts/HorizontalMetrics.h"

#include "core/Array.h"

namespace browser::fonts
{
    namespace
    {
        constexpr uint32_t CharacterMapSegmented = 4;
        constexpr uint32_t CharacterMapGroups = 12;
        constexpr uint32_t LookupPairAdjustment = 2;
        constexpr uint32_t LookupExtension = 9;
        constexpr uint32_t ValueXPlacement = 0x0001;
        constexpr uint32_t ValueYPlacement = 0x0002;
        constexpr uint32_t ValueXAdvance = 0x0004;
        constexpr uint32_t KernHorizontal = 0x0001;
        constexpr uint32_t KernMinimum = 0x0002;
        constexpr uint32_t KernCrossStream = 0x0004;
        constexpr uint32_t KernOverride = 0x0008;
        // Hostile tables could list lookups and subtables by the ten thousand, each read per pair.
        constexpr uint64_t MaxPairSubtables = 512;
        constexpr uint64_t MaxKernSubtables = 64;
        // Limits the entries gathered from all kern subtables together, not from each one.
        constexpr uint64_t MaxKernPairs = uint64_t(1) << 20;
        // Feature and lookup indices visited while choosing the kern lookups: scripts and language
        // systems may all name the same long lists.
        constexpr uint64_t FeatureVisitBudget = uint64_t(1) << 20;

        // A bounded view of bytes: every read outside answers 0.
        struct Bytes
        {
            // Borrowed, not owned: the view is good only while the array behind it lives and is
            // not resized.
            const uint8_t* data = nullptr;
            uint64_t length = 0;

            uint32_t U16(uint64_t at) const noexcept { return at + 2 <= length ? PeekU16(data + at) : 0; }
            int32_t I16(uint64_t at) const noexcept { return int16_t(uint16_t(U16(at))); }
            uint32_t U32(uint64_t at) const noexcept { return at + 4 <= length ? PeekU32(data + at) : 0; }
            // Compares by subtraction after checking the start, because at + count could wrap for
            // a huge count.
            bool Holds(uint64_t at, uint64_t count) const noexcept { return at <= length && count <= length - at; }
        };

        Bytes View(const core::Array<uint8_t>& bytes) noexcept { return Bytes{bytes.Data(), bytes.Count()}; }

        // Each set bit in the low byte of the format stands for one 16-bit field: 0x0005 makes a
        // record of 4 bytes.
        uint32_t ValueRecordSize(uint32_t format) noexcept { return 2 * uint32_t(__builtin_popcount(format & 0xFF)); }

        // The x advance of a value record at the offset, 0 when the format has none.
        int32_t ValueXAdvanceAt(const Bytes& b, uint64_t at, uint32_t format) noexcept
        {
            if (!(format & ValueXAdvance))
                return 0;
            // Fields are stored in the order of their bits, so only the two placements can come
            // before the advance. With format 0x0005 it lies 2 bytes in, with 0x0007 it lies 4
            // bytes in.
            const uint32_t before = ((format & ValueXPlacement) ? 2 : 0) + ((format & ValueYPlacement) ? 2 : 0);
            return b.I16(at + before);
        }

        // The coverage index of a glyph, or -1.
        int64_t CoverageIndex(const Bytes& b, uint64_t table, uint32_t glyph) noexcept
        {
            // Format 1 is a sorted glyph list whose position is the index. Format 2 is sorted
            // ranges, each with the index of its first glyph: in a range 20 to 29 starting at
            // index 5, glyph 23 has index 8.
            const uint32_t format = b.U16(table);
            const uint32_t count = b.U16(table + 2);
            if (format == 1)
            {
                // The whole list is checked once up front. Otherwise entries past the end would
                // read as glyph 0 and mislead the search.
                if (!b.Holds(table + 4, 2 * uint64_t(count)))
                    return -1;
                uint32_t low = 0, high = count;
                while (low < high)
                {
                    const uint32_t middle = (low + high) / 2;
                    const uint32_t g = b.U16(table + 4 + 2 * uint64_t(middle));
                    if (g == glyph)
                        return middle;
                    if (g < glyph)
                        low = middle + 1;
                    else
                        high = middle;
                }
                return -1;
            }
            if (format == 2)
            {
                if (!b.Holds(table + 4, 6 * uint64_t(count)))
                    return -1;
                uint32_t low = 0, high = count;
                while (low < high)
                {
                    const uint32_t middle = (low + high) / 2;
                    const uint64_t range = table + 4 + 6 * uint64_t(middle);
                    const uint32_t first = b.U16(range), last = b.U16(range + 2);
                    if (glyph < first)
                        high = middle;
                    else if (glyph > last)
                        low = middle + 1;
                    else
                        return int64_t(b.U16(range + 4)) + (glyph - first);
                }
            }
            return -1;
        }

        // Class 0 is the answer for a glyph that is not listed, and it is also a usable class:
        // callers cannot tell the two apart and need not.
        uint32_t GlyphClass(const Bytes& b, uint64_t table, uint32_t glyph) noexcept
        {
            const uint32_t format = b.U16(table);
            if (format == 1)
            {
                const uint32_t first = b.U16(table + 2);
                const uint32_t count = b.U16(table + 4);
                // The first comparison must precede the subtraction, which is unsigned and would
                // wrap for a smaller glyph.
                return glyph >= first && glyph - first < count ? b.U16(table + 6 + 2 * uint64_t(glyph - first)) : 0;
            }
            if (format == 2)
            {
                const uint32_t count = b.U16(table + 2);
                if (!b.Holds(table + 4, 6 * uint64_t(count)))
                    return 0;
                uint32_t low = 0, high = count;
                while (low < high)
                {
                    const uint32_t middle = (low + high) / 2;
                    const uint64_t range = table + 4 + 6 * uint64_t(middle);
                    if (glyph < b.U16(range))
                        high = middle;
                    else if (glyph > b.U16(range + 2))
                        low = middle + 1;
                    else
                        return b.U16(range + 4);
                }
            }
            return 0;
        }

        // One pair adjustment subtable: true when it applies to the pair (the values go to value).
        bool PairAdjustment(const Bytes& b, uint64_t subtable, uint32_t left, uint32_t right, int32_t& value) noexcept
        {
            const uint32_t format = b.U16(subtable);
            // The left glyph must be covered in both formats; in format 1 its coverage index also
            // selects the set of pairs.
            const int64_t covered = CoverageIndex(b, subtable + b.U16(subtable + 2), left);
            if (covered < 0)
                return false;
            const uint32_t format1 = b.U16(subtable + 4);
            const uint32_t format2 = b.U16(subtable + 6);
            const uint32_t size1 = ValueRecordSize(format1);
            const uint32_t size2 = ValueRecordSize(format2);
            if (format == 1)
            {
                if (uint64_t(covered) >= b.U16(subtable + 8))
                    return false;
                const uint64_t set = subtable + b.U16(subtable + 10 + 2 * uint64_t(covered));
                const uint32_t count = b.U16(set);
                // A record is the right glyph followed by both value records. With only an x
                // advance in the first format and nothing in the second it takes 2 + 2 + 0 = 4
                // bytes.
                const uint64_t record = 2 + size1 + size2;
                if (!b.Holds(set + 2, record * count))
                    return false;
                uint32_t low = 0, high = count;
                while (low < high)
                {
                    const uint32_t middle = (low + high) / 2;
                    const uint64_t at = set + 2 + record * middle;
                    const uint32_t second = b.U16(at);
                    if (second == right)
                    {
                        // Both advances are added into one number for the pair; placements have no
                        // part in it.
                        value = ValueXAdvanceAt(b, at + 2, format1) + ValueXAdvanceAt(b, at + 2 + size1, format2);
                        return true;
                    }
                    if (second < right)
                        low = middle + 1;
                    else
                        high = middle;
                }
                return false;
            }
            if (format == 2)
            {
                // Format 2 uses a matrix with a row for each left class and a column for each
                // right class. For row 2, column 3, with 5 columns and 2-byte cells, the cell
                // starts (2 * 5 + 3) * 2 = 26 bytes after the 16-byte header.
                const uint32_t class1 = GlyphClass(b, subtable + b.U16(subtable + 8), left);
                const uint32_t class2 = GlyphClass(b, subtable + b.U16(subtable + 10), right);
                const uint32_t class1Count = b.U16(subtable + 12);
                const uint32_t class2Count = b.U16(subtable + 14);
                if (class1 >= class1Count || class2 >= class2Count)
                    return false;
                const uint64_t at = subtable + 16 + (uint64_t(class1) * class2Count + class2) * (size1 + size2);
                if (!b.Holds(at, size1 + size2))
                    return false;
                // A cell holding 0 still counts as applying, so Kerning does not go on to later
                // subtables of the same lookup.
                value = ValueXAdvanceAt(b, at, format1) + ValueXAdvanceAt(b, at + size1, format2);
                return true;
            }
            return false;
        }

        // Works in two passes: first it marks the lookups that kern features use, then it walks
        // the marked ones and stores the offsets of their pair subtables. A table without such
        // lookups leaves the metrics unchanged.
        void ReadPositioningLookups(HorizontalMetrics& metrics)
        {
            const Bytes b = View(metrics.positioning);
            if (b.length < 10 || b.U16(0) != 1)
                return;
            const uint64_t scripts = b.U16(4);
            const uint64_t features = b.U16(6);
            const uint64_t lookups = b.U16(8);
            const uint32_t featureCount = b.U16(features);
            const uint32_t lookupCount = b.U16(lookups);
            // The lookups of the kern features that any script's default language system names.
            core::Array<uint8_t> wanted;
            // One mark per lookup removes duplicates named by several scripts, and lets the second
            // pass run in lookup order instead of the order of the features.
            wanted.Resize(lookupCount);
            bool any = false;
            const uint32_t scriptCount = b.U16(scripts);
            uint64_t budget = FeatureVisitBudget;
            for (uint32_t s = 0; s < scriptCount && budget > 0; ++s)
            {
                // Script records are a 4-byte tag and a 2-byte offset after a 2-byte count. The
                // offset of the third script (s = 2) is thus at 2 + 12 + 4 = 18 bytes into the
                // list.
                const uint64_t script = scripts + b.U16(scripts + 2 + 6 * uint64_t(s) + 4);
                const uint32_t defaultSystem = b.U16(script);
                // An offset of 0 means that the script has no default language system; following
                // it would read the script table itself as one.
                if (defaultSystem == 0)
                    continue;
                const uint64_t system = script + defaultSystem;
                const uint32_t count = b.U16(system + 4);
                // The budget falls in the loop header, so entries skipped by continue are paid for
                // as well.
                for (uint32_t f = 0; f < count && budget > 0; ++f, --budget)
                {
                    const uint32_t index = b.U16(system + 6 + 2 * uint64_t(f));
                    if (index >= featureCount)
                        continue;
                    const uint64_t record = features + 2 + 6 * uint64_t(index);
                    if (b.U32(record) != FontTag("kern"))
                        continue;
                    const uint64_t feature = features + b.U16(record + 4);
                    const uint32_t used = b.U16(feature + 2);
                    for (uint32_t l = 0; l < used && budget > 0; ++l, --budget)
                    {
                        const uint32_t lookup = b.U16(feature + 4 + 2 * uint64_t(l));
                        // Indices come from the font, so they are compared with the size of wanted
                        // before one is used to mark it.
                        if (lookup < lookupCount)
                        {
                            wanted[lookup] = 1;
                            any = true;
                        }
                    }
                }
            }
            if (!any)
                return;
            for (uint32_t l = 0; l < lookupCount && metrics.pairSubtables.Count() < MaxPairSubtables; ++l)
            {
                if (!wanted[l])
                    continue;
                const uint64_t lookup = lookups + b.U16(lookups + 2 + 2 * uint64_t(l));
                const uint32_t type = b.U16(lookup);
                const uint32_t count = b.U16(lookup + 4);
                // Where this lookup's run in pairSubtables begins; it is recorded further down
                // only if the run is not empty.
                const uint32_t start = uint32_t(metrics.pairSubtables.Count());
                for (uint32_t s = 0; s < count && metrics.pairSubtables.Count() < MaxPairSubtables; ++s)
                {
                    uint64_t subtable = lookup + b.U16(lookup + 6 + 2 * uint64_t(s));
                    uint32_t kind = type;
                    // An extension subtable only wraps another: it gives the real type and a
                    // 32-bit offset counted from its own start. The type has to be read before
                    // subtable moves on.
                    if (type == LookupExtension)
                    {
                        kind = b.U16(subtable + 2);
                        subtable += b.U32(subtable + 4);
                    }
                    // 16 bytes are the fixed part of a class-based subtable, up to its matrix.
                    // Other lookup types are passed over.
                    if (kind == LookupPairAdjustment && subtable + 16 <= b.length)
                        metrics.pairSubtables.PushBack(uint32_t(subtable));
                }
                // Lookups that gave nothing get no start. Each start therefore has at least one
                // subtable, and the next start, or the end of the array, closes its run.
                if (metrics.pairSubtables.Count() > start)
                    metrics.lookupStarts.PushBack(start);
            }
        }

        // One pair from one kern subtable. The subtable number in order breaks ties in the sort,
        // so that equal pairs are combined in the order of the file.
        struct KernEntry
        {
            uint32_t key;
            uint32_t order;
            int32_t value;
            bool replaces;
        };

        // Appends to kernPairs and kernValues, which run in parallel: ascending keys without
        // duplicates, as the binary search in Kerning requires.
        void ReadKernTable(const core::Array<uint8_t>& table, HorizontalMetrics& metrics)
        {
            const Bytes b = View(table);
            if (b.length < 4 || b.U16(0) != 0)
                return;
            const uint32_t count = b.U16(2);
            core::Array<KernEntry> entries;
            uint64_t at = 4;
            for (uint32_t t = 0; t < count && t < MaxKernSubtables && at + 6 <= b.length; ++t)
            {
                const uint32_t length = b.U16(at + 2);
                const uint32_t coverage = b.U16(at + 4);
                const uint32_t format = coverage >> 8;
                // Only format 0 has a pair count here. 12000 pairs take 14 + 72000 = 72014 bytes,
                // more than the 16-bit length field can express.
                const uint32_t pairs = b.U16(at + 6);
                // The 16-bit length wraps for large subtables: the pair count gives the real end.
                const uint64_t end = format == 0 ? at + 14 + 6 * uint64_t(pairs) : at + length;
                // Minimum values and cross-stream kerning are not additive horizontal distances
                // and are left out. A subtable that would pass the pair limit is skipped whole,
                // while a smaller later one may still fit.
                if (format == 0 && (coverage & KernHorizontal) && !(coverage & (KernMinimum | KernCrossStream)) &&
                    b.Holds(at + 14, 6 * uint64_t(pairs)) && entries.Count() + pairs <= MaxKernPairs)
                    for (uint32_t p = 0; p < pairs; ++p)
                    {
                        const uint64_t pair = at + 14 + 6 * uint64_t(p);
                        // Left and right glyph lie next to each other, so one 32-bit read gives
                        // (left << 16) | right, the same key that Kerning builds.
                        entries.PushBack(KernEntry{b.U32(pair), t, b.I16(pair + 4), (coverage & KernOverride) != 0});
                    }
                // A length of 0 would leave at where it is and read the same subtable again.
                // Format 0 advances by its pair count and does not need this stop.
                if (length == 0 && format != 0)
                    break;
                at = end;
            }
            core::HeapSort(entries, [](const KernEntry& a, const KernEntry& c) {
                return a.key != c.key ? a.key < c.key : a.order < c.order;
            });
            for (uint64_t i = 0; i < entries.Count();)
            {
                int32_t sum = 0;
                const uint32_t key = entries[i].key;
                // Values for one pair add up across subtables until one with the override bit
                // starts over: -20 and -10 give -30, and an overriding 5 after them gives 5.
                for (; i < entries.Count() && entries[i].key == key; ++i)
                    sum = entries[i].replaces ? entries[i].value : sum + entries[i].value;
                // Sums can leave the 16-bit range of kernValues, so they are clamped; the cast
                // alone would wrap them.
                sum = sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum;
                metrics.kernPairs.PushBack(key);
                metrics.kernValues.PushBack(int16_t(sum));
            }
        }

        // Picks one Unicode subtable and copies it into the metrics, which then no longer depend
        // on the table passed in. Returns false if no subtable of a supported format is usable.
        bool ChooseCharacterMap(const core::Array<uint8_t>& table, HorizontalMetrics& metrics)
        {
            const Bytes b = View(table);
            const uint32_t count = b.U16(2);
            uint64_t chosen = 0;
            uint32_t chosenFormat = 0;
            for (uint32_t i = 0; i < count && 4 + 8 * uint64_t(i) + 8 <= b.length; ++i)
            {
                const uint64_t record = 4 + 8 * uint64_t(i);
                const uint32_t platform = b.U16(record);
                const uint32_t encoding = b.U16(record + 2);
                const uint64_t offset = b.U32(record + 4);
                // Accepts platform 0 with any encoding, and Windows with encoding 1 (basic plane)
                // or 10 (full range). Others, such as symbol maps, do not map Unicode characters.
                if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) || offset + 4 > b.length)
                    continue;
                const uint32_t format = b.U16(offset);
                // Format 12 replaces whatever was chosen, since it can reach past 0xFFFF. Format 4
                // is taken only while nothing is chosen, so its first occurrence counts.
                if (format == CharacterMapGroups || (format == CharacterMapSegmented && chosenFormat == 0))
                {
                    chosen = offset;
                    chosenFormat = format;
                }
            }
            if (chosenFormat == 0)
                return false;
            // Format 12 has a 16-byte header and 12 bytes per group. Format 4 has 14 header bytes,
            // 2 of padding and four 16-bit arrays: a doubled segment count of 20 means 10 segments
            // and 96 bytes.
            const uint64_t length = chosenFormat == CharacterMapGroups
                                        ? 16 + 12 * uint64_t(b.U32(chosen + 12))
                                        : 16 + 8 * uint64_t(b.U16(chosen + 6) / 2);
            if (!b.Holds(chosen, length))
                return false;
            // The glyph id arrays of format 4 follow the segments: the subtable is kept to the table's end.
            const uint64_t kept = chosenFormat == CharacterMapSegmented ? b.length - chosen : length;
            metrics.characterMap.Resize(kept);
            for (uint64_t i = 0; i < kept; ++i)
                metrics.characterMap[i] = b.data[chosen + i];
            metrics.characterMapFormat = chosenFormat;
            return true;
        }
    }

    // Returns 0, the missing glyph, for characters without a mapping. The result is not checked
    // against the number of glyphs; Advance and Kerning cope with larger values.
    uint32_t HorizontalMetrics::GlyphFor(uint32_t c) const noexcept
    {
        const Bytes b = View(characterMap);
        if (characterMapFormat == CharacterMapGroups)
        {
            // Groups are sorted by character. The count has 32 bits, so middle is formed without
            // adding low and high. In a group from 65 to 90 that starts at glyph 36, character 67
            // has glyph 38.
            uint32_t low = 0, high = b.U32(12);
            while (low < high)
            {
                const uint32_t middle = low + (high - low) / 2;
                const uint64_t group = 16 + 12 * uint64_t(middle);
                const uint32_t first = b.U32(group), last = b.U32(group + 4);
                if (c < first)
                    high = middle;
                else if (c > last)
                    low = middle + 1;
                else
                    return b.U32(group + 8) + (c - first);
            }
            return 0;
        }
        // Format 4 stores 16-bit characters only, and a larger one must not be cut down to match
        // an unrelated entry. Metrics without a character map end here too.
        if (characterMapFormat != CharacterMapSegmented || c > 0xFFFF)
            return 0;
        // Clearing the low bit keeps the array offsets below in step with the halved count that
        // ChooseCharacterMap checked.
        const uint32_t segX2 = b.U16(6) & ~1u;
        const uint32_t segments = segX2 / 2;
        // The first segment whose end is at or past the character.
        uint32_t low = 0, high = segments;
        while (low < high)
        {
            const uint32_t middle = (low + high) / 2;
            if (b.U16(14 + 2 * uint64_t(middle)) < c)
                low = middle + 1;
            else
                high = middle;
        }
        if (low >= segments)
            return 0;
        const uint32_t start = b.U16(16 + segX2 + 2 * uint64_t(low));
        // The search looked only at segment ends, so the character may lie in the gap before this
        // segment.
        if (c < start)
            return 0;
        // The delta is added modulo 65536, which lets it act as a negative number: character 65
        // with delta 65507 gives 65572, and masked that is glyph 36.
        const uint32_t delta = b.U16(16 + 2 * uint64_t(segX2) + 2 * uint64_t(low));
        // A range offset counts from the position of its own field, not from the start of the
        // subtable, so that position is needed as well as the value.
        const uint64_t rangeField = 16 + 3 * uint64_t(segX2) + 2 * uint64_t(low);
        const uint32_t rangeOffset = b.U16(rangeField);
        if (rangeOffset == 0)
            return (c + delta) & 0xFFFF;
        const uint32_t glyph = b.U16(rangeField + rangeOffset + 2 * uint64_t(c - start));
        // An array entry of 0 means missing and must stay 0; adding the delta would turn it into
        // some other glyph.
        return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
    }

    int32_t HorizontalMetrics::Advance(uint32_t glyph) const noexcept
    {
        // Without this test the index of the last entry would wrap for an empty array. Glyphs past
        // the end get the last advance.
        if (advances.IsEmpty())
            return 0;
        return advances[glyph < advances.Count() ? glyph : advances.Count() - 1];
    }

    // The result is in font units, like the advances, and is 0 for a pair without kerning.
    int32_t HorizontalMetrics::Kerning(uint32_t left, uint32_t right) const noexcept
    {
        // Once GPOS has given pair subtables they alone decide: a pair they do not cover gets 0,
        // without a look at the kern arrays.
        if (!pairSubtables.IsEmpty())
        {
            const Bytes b = View(positioning);
            int32_t total = 0;
            for (uint64_t l = 0; l < lookupStarts.Count(); ++l)
            {
                const uint64_t end = l + 1 < lookupStarts.Count() ? lookupStarts[l + 1] : pairSubtables.Count();
                // The first subtable of a lookup that applies to the pair is the lookup's answer.
                for (uint64_t s = lookupStarts[l]; s < end; ++s)
                {
                    int32_t value = 0;
                    if (PairAdjustment(b, pairSubtables[s], left, right, value))
                    {
                        // Different lookups add up, while within one lookup only the first match
                        // counts.
                        total += value;
                        break;
                    }
                }
            }
            return total;
        }
        // Larger glyph numbers would run into each other in the shared 32-bit key and could match
        // a different pair.
        if (kernPairs.IsEmpty() || left > 0xFFFF || right > 0xFFFF)
            return 0;
        const uint32_t key = (left << 16) | right;
        uint64_t low = 0, high = kernPairs.Count();
        while (low < high)
        {
            const uint64_t middle = (low + high) / 2;
            if (kernPairs[middle] == key)
                return kernValues[middle];
            if (kernPairs[middle] < key)
                low = middle + 1;
            else
                high = middle;
        }
        return 0;
    }

    // Expects metrics that have not been filled before, because the pair and kern arrays are
    // appended to and not cleared. After false the metrics may be partly filled. Positioning and
    // kerning are optional and do not affect the result.
    bool ReadHorizontalMetrics(const FontTableList& tables, HorizontalMetrics& metrics)
    {
        const FontTable* head = FindTable(tables, FontTag("head"));
        const FontTable* hhea = FindTable(tables, FontTag("hhea"));
        const FontTable* hmtx = FindTable(tables, FontTag("hmtx"));
        const FontTable* maxp = FindTable(tables, FontTag("maxp"));
        const FontTable* cmap = FindTable(tables, FontTag("cmap"));
        // The sizes cover the fixed offsets read below through raw pointers: 18 in head, 34 in
        // hhea and 4 in maxp, two bytes each.
        if (!head || !hhea || !hmtx || !maxp || !cmap || head->bytes.Count() < 54 || hhea->bytes.Count() < 36 ||
            maxp->bytes.Count() < 6 || cmap->bytes.Count() < 4)
            return false;
        metrics.unitsPerEm = PeekU16(head->bytes.Data() + 18);
        // The accepted range also rules out 0, so scaling code can divide by the value.
        if (metrics.unitsPerEm < 16 || metrics.unitsPerEm > 16384)
            return false;
        const uint32_t glyphs = PeekU16(maxp->bytes.Data() + 4);
        const uint32_t longMetrics = PeekU16(hhea->bytes.Data() + 34);
        // At least one full entry is needed, because the loop below takes the last one for all
        // remaining glyphs.
        if (longMetrics == 0 || longMetrics > glyphs || hmtx->bytes.Count() < 4 * uint64_t(longMetrics))
            return false;
        metrics.advances.Resize(glyphs);
        // Full entries are 4 bytes, the advance first. With 3 of them, glyph 7 takes the advance
        // of entry 2, at byte 8.
        for (uint32_t g = 0; g < glyphs; ++g)
            metrics.advances[g] = uint16_t(PeekU16(hmtx->bytes.Data() + 4 * uint64_t(g < longMetrics ? g : longMetrics - 1)));
        if (!ChooseCharacterMap(cmap->bytes, metrics))
            return false;
        if (const FontTable* gpos = FindTable(tables, FontTag("GPOS")))
        {
            // The bytes go into the metrics before they are parsed, since ReadPositioningLookups
            // reads them there and Kerning later follows the stored offsets into the same copy.
            metrics.positioning = gpos->bytes;
            ReadPositioningLookups(metrics);
            // Without pair subtables nothing refers to the copy any more, so its memory is given
            // back.
            if (metrics.pairSubtables.IsEmpty())
                metrics.positioning = core::Array<uint8_t>();
        }
        if (metrics.pairSubtables.IsEmpty())
            if (const FontTable* kern = FindTable(tables, FontTag("kern")))
                ReadKernTable(kern->bytes, metrics);
        return true;
    }
}
