/*
 * Chooses which typeface draws a character for a CSS family list, weight and slant, and makes and
 * keeps the fonts at the sizes asked for. A family list is resolved once into family indices; a
 * search over their faces picks a typeface, and that typeface with a quantised size leads to a
 * SizedFont holding the font and its line metrics. Resolved lists and style memos refer to
 * families and sized fonts by index or pointer, so changes to the families have to go through
 * Changed(). Values costly to read from a typeface are shared by all caches of the process, in two
 * lists that each have their own lock. A cache that replaces another can take over its sized
 * fonts.
 */
#include "browser/graphics/FontCache.h"
#include "browser/graphics/InkTypefaces.h"

#include "browser/css/CssText.h"
#include "browser/fonts/LoadedFont.h"
#include "browser/fonts/MeasurerFace.h"
#include "browser/graphics/GlyphCache.h"
#include "browser/graphics/GlyphSynthesis.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/UnicodeProperties.h"

#include "core/Exception.h"
#include "core/Lock.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/PixelFormat.h"
#include "vyr/graphics/Typeface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace browser::graphics
{
    namespace
    {
        // One counter numbers both the sized fonts and the generations of every cache in the
        // process, so a number drawn for one use does not turn up in another until 32 bits wrap.
        std::atomic<uint32_t> fontCacheSerialCounter{0};

        // On reaching this count the lists are all dropped together instead of one being evicted,
        // which lets the style memos that point at them be reset in the same step.
        constexpr uint64_t FontCacheMaxResolvedLists = 32;

        bool IsFamilyListSpace(char c) noexcept
        {
            // Form feed is deliberately not trimmed.
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        // Calls item(name) for each trimmed, non-empty item of a family list; stops when it returns true.
        template <typename Item>
        void ForEachFamilyItem(core::StringView text, Item item)
        {
            // Splits at every comma, so " Arial , ,serif" yields "Arial" and "serif": the blank
            // middle item trims to nothing and is skipped. A null view does not enter the loop at
            // all.
            const char* cursor = text.Begin();
            const char* const end = text.End();
            while (cursor <= end && cursor != nullptr)
            {
                const char* comma = cursor;
                while (comma < end && *comma != ',')
                    ++comma;
                const char* first = cursor;
                const char* last = comma;
                while (first < last && IsFamilyListSpace(*first))
                    ++first;
                while (last > first && IsFamilyListSpace(last[-1]))
                    --last;
                if (first < last && item(core::StringView(first, last)))
                    return;
                // The last item ends at the end of the text, not at a comma. Returning here keeps
                // the cursor from stepping past the end; after a trailing comma the cursor equals
                // end, and one more round sees an empty item.
                if (comma == end)
                    return;
                cursor = comma + 1;
            }
        }


        // Ranks a face of weight w for a wanted weight d; the lowest score wins and 0 is an exact
        // match. The thousands give the preferred direction and the distance orders faces within
        // it, which holds while distances stay below 1000. For d = 300, w = 200 scores 1100 and w
        // = 400 scores 2100, so the lighter face is taken although both are 100 away.
        uint32_t WeightScore(uint32_t w, uint32_t d) noexcept
        {
            if (w == d)
                return 0;
            const uint32_t distance = w > d ? w - d : d - w;
            if (d < 400)
                return (w < d ? 1000 : 2000) + distance;
            if (d > 500)
                return (w > d ? 1000 : 2000) + distance;
            // Wanted weights from 400 to 500 look first at heavier faces up to 500, then at
            // lighter ones, then beyond 500. For d = 400, w = 500 scores 1100, w = 300 scores 2100
            // and w = 700 scores 3300.
            if (w < d)
                return 2000 + distance;
            return (w <= 500 ? 1000 : 3000) + distance;
        }

        // The ink heights of x and H at 1000 pixels take two large renderings per typeface: every
        // cache of the process shares them. A GDI typeface is known by its address, the full name
        // GDI makes its fonts by and the extents of both letters at that size, so another file
        // under the same name and address is measured anew.
        struct SharedTypefaceMetrics
        {
            // The address alone does not identify a typeface, since a freed one's address can be
            // used again. It is compared only and not dereferenced through this entry.
            const vyr::graphics::Typeface* typeface = nullptr;
            core::String fullName;
            // Top, right and bottom of "x", then the same of "H", in the order TypefaceMetrics
            // fills and compares them.
            float extents[6] = {0, 0, 0, 0, 0, 0};
            float xHeight = 0;
            float capHeight = 0;
        };

        // A full list is cleared before the next entry goes in. What is lost is measured again
        // when a cache next asks for it.
        constexpr uint64_t SharedTypefaceMetricsLimit = 256;

        // Held while the list is searched or appended to, not while a typeface is measured. Two
        // threads may therefore measure the same typeface and both add it; the entries agree and a
        // search returns the first.
        core::SRWLock sharedTypefaceMetricsLock;

        core::Array<SharedTypefaceMetrics>& SharedTypefaceMetricsList()
        {
            // Never destroyed: caches may be torn down after static destructors ran.
            static core::Array<SharedTypefaceMetrics>* list = new core::Array<SharedTypefaceMetrics>();
            return *list;
        }

        // A typeface's advances and kerning are read once for the process (by address and the
        // full name GDI makes its fonts by, as above); a typeface whose tables cannot be read is
        // remembered with none.
        struct SharedHorizontal
        {
            const vyr::graphics::Typeface* typeface = nullptr;
            core::String fullName;
            // Null records that the tables could not be read, so a lookup that finds the entry
            // returns null without trying again.
            core::RCPtr<fonts::HorizontalMetrics> metrics;
        };

        constexpr uint64_t SharedHorizontalLimit = 256;

        // Guards the list below under the same rule as the metrics lock: table reading happens
        // outside it, and a duplicate entry from two threads does no harm.
        core::SRWLock sharedHorizontalLock;

        core::Array<SharedHorizontal>& SharedHorizontalList()
        {
            // Never destroyed, as the list above.
            static core::Array<SharedHorizontal>* list = new core::Array<SharedHorizontal>();
            return *list;
        }

        // Gathers whichever of the wanted tables the font hands out and leaves it to
        // ReadHorizontalMetrics to say whether they suffice. A missing table is simply not in the
        // list; the result is null when reading fails.
        core::RCPtr<fonts::HorizontalMetrics> ReadFontHorizontalMetrics(vyr::graphics::GDIFont& font)
        {
            fonts::FontTableList tables;
            for (uint32_t tag : fonts::HorizontalMetricsTables)
            {
                fonts::FontTable table;
                table.tag = tag;
                if (font.ReadFontTable(tag, table.bytes))
                    tables.PushBack(std::move(table));
            }
            core::RCPtr<fonts::HorizontalMetrics> metrics(new fonts::HorizontalMetrics);
            if (!fonts::ReadHorizontalMetrics(tables, *metrics))
                return nullptr;
            return metrics;
        }

        // Looks in the process-wide list first and reads the tables from the font on a miss. The
        // result is null for typefaces or fonts that are not GDI ones, and those are not recorded.
        core::RCPtr<fonts::HorizontalMetrics> HorizontalMetricsFor(const vyr::graphics::Typeface* typeface,
                                                                   vyr::graphics::Font* font)
        {
            const vyr::graphics::GDITypeface* gdiFace = dynamic_cast<const vyr::graphics::GDITypeface*>(typeface);
            vyr::graphics::GDIFont* gdiFont = dynamic_cast<vyr::graphics::GDIFont*>(font);
            if (gdiFace == nullptr || gdiFont == nullptr)
                return nullptr;
            {
                core::SRWLockGuard guard(sharedHorizontalLock);
                for (const SharedHorizontal& known : SharedHorizontalList())
                    if (known.typeface == typeface && known.fullName.Equals(gdiFace->FullName()))
                        return known.metrics;
            }
            // From here to the second guard the lock is free, because reading font tables is slow
            // and would hold up every other cache.
            SharedHorizontal entry;
            entry.typeface = typeface;
            entry.fullName = gdiFace->FullName();
            entry.metrics = ReadFontHorizontalMetrics(*gdiFont);
            // Taken before the entry is moved into the list, since the entry's own reference is
            // gone afterwards.
            core::RCPtr<fonts::HorizontalMetrics> metrics = entry.metrics;
            core::SRWLockGuard guard(sharedHorizontalLock);
            core::Array<SharedHorizontal>& list = SharedHorizontalList();
            if (list.Count() >= SharedHorizontalLimit)
                list.Clear();
            list.PushBack(std::move(entry));
            return metrics;
        }

        // The top of the outline of a character's glyph above the baseline, in thousandths of an
        // em, from the bounds in its glyf header: what rendering the glyph at 1000 pixels and
        // finding its highest row of ink measures, without rasterising it (tens of milliseconds a
        // typeface, on the way to a page's first layout). 0 for a glyph without an outline; -1
        // when the tables cannot tell (no TrueType outlines, no glyph for the character, a table
        // too short), and the glyph is then measured by rendering it.
        float OutlineTop(vyr::graphics::GDIFont& font, const fonts::HorizontalMetrics& metrics, uint32_t codePoint)
        {
            constexpr float CannotTell = -1;
            const uint32_t glyph = metrics.GlyphFor(codePoint);
            // Glyph 0 is the missing glyph, whose outline says nothing about the letter asked for.
            // The units per em are checked because the result is divided by them.
            if (glyph == 0 || metrics.unitsPerEm == 0)
                return CannotTell;
            // head's indexToLocFormat: 0 for loca entries of 16 bits (halved offsets), 1 for 32 bits.
            constexpr uint32_t IndexToLocFormatOffset = 50;
            uint8_t format[2];
            if (!font.ReadFontTablePart(fonts::FontTag("head"), IndexToLocFormatOffset, 2, format))
                return CannotTell;
            const uint32_t longOffsets = fonts::PeekU16(format);
            if (longOffsets > 1)
                return CannotTell;
            // loca holds one offset per glyph plus a final one, so a glyph's data runs from its
            // own entry to the next, and two neighbouring entries are read together. With 16-bit
            // entries glyph 36 is read from byte 72; stored values of 500 and 540 mean bytes 1000
            // to 1080 of glyf.
            const uint32_t entry = longOffsets != 0 ? 4 : 2;
            uint8_t location[8];
            if (!font.ReadFontTablePart(fonts::FontTag("loca"), glyph * entry, 2 * entry, location))
                return CannotTell;
            const uint32_t start = longOffsets != 0 ? fonts::PeekU32(location) : 2 * fonts::PeekU16(location);
            const uint32_t end =
                longOffsets != 0 ? fonts::PeekU32(location + 4) : 2 * fonts::PeekU16(location + 2);
            // Offsets must not run backwards: the length below is an unsigned difference and would
            // otherwise come out huge and pass the header check.
            if (end < start)
                return CannotTell;
            if (end == start)
                return 0; // no outline, so no ink
            // numberOfContours, xMin, yMin, xMax, yMax: signed 16-bit words.
            constexpr uint32_t GlyphHeaderBytes = 10;
            uint8_t header[GlyphHeaderBytes];
            if (end - start < GlyphHeaderBytes ||
                !font.ReadFontTablePart(fonts::FontTag("glyf"), start, GlyphHeaderBytes, header))
                return CannotTell;
            // yMax is the fifth 16-bit word, hence byte 8. The cast restores its sign, as a glyph
            // may lie wholly below the baseline.
            const int16_t yMax = static_cast<int16_t>(fonts::PeekU16(header + 8));
            // With 2048 units per em a yMax of 1062 gives about 518.6. A top at or below the
            // baseline is returned as 0, so that it cannot be mistaken for the negative answer
            // that asks for rendering.
            return yMax <= 0 ? 0 : float(yMax) * 1000.0f / float(metrics.unitsPerEm);
        }

        // Only the value 1 counts as italic; any other font style is treated as upright.
        bool StyleIsItalic(const style::ComputedStyle& style) noexcept { return style.fontStyle == 1; }

        // A negative weight becomes 0, where a plain conversion to unsigned would turn it into an
        // enormous one.
        uint32_t StyleWeight(const style::ComputedStyle& style) noexcept
        {
            return style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
        }
    }

    // fetch_add returns the value before the addition, so the first serial is 1 and 0 is not
    // handed out before the counter wraps. Relaxed order is enough because only uniqueness
    // matters; no other data is published through the counter.
    uint32_t NextFontSerial() noexcept { return fontCacheSerialCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Rounds to quarter pixels so that nearly equal sizes share one font: 13.1 becomes 13.0 and
    // 13.2 becomes 13.25. Results below 1 are raised to 1, and a NaN also ends as 1 because the
    // comparison fails.
    float QuantiseFontSize(float size) noexcept
    {
        const float q = std::roundf(size * 4.0f) * 0.25f;
        return q > 1.0f ? q : 1.0f;
    }

    // Family 0 holds the default faces and has no name. Searches by name start at index 1, and
    // index 0 doubles as the answer for a list that names nothing known. Null typefaces are left
    // out, so family 0 may be empty.
    FontCache::FontCache(vyr::graphics::Typeface* regular, vyr::graphics::Typeface* bold,
                         vyr::graphics::Typeface* italic, vyr::graphics::Typeface* boldItalic)
    {
        m_families.PushBack(Family{});
        Family& defaults = m_families[0];
        const std::pair<vyr::graphics::Typeface*, std::pair<uint32_t, uint8_t>> faces[] = {
            {regular, {400, 0}}, {bold, {700, 0}}, {italic, {400, 1}}, {boldItalic, {700, 1}}};
        for (const auto& face : faces)
            if (face.first != nullptr)
                defaults.faces.PushBack(MakeFace(face.first, face.second.first, face.second.second));
        m_generation = NextFontSerial();
    }

    FontCache::~FontCache()
    {
        // Fonts go before the web fonts whose typefaces made them.
        m_glyphCache.Reset();
        m_sizedFonts.Clear();
        m_loadedFonts.Clear();
    }

    // Must follow every change to the families or to face coverage. Resolved lists store family
    // indices and chosen typefaces, and the memos point into those lists, so both would give stale
    // answers. The new generation differs from earlier ones, which is how a change can be told
    // from outside.
    void FontCache::Changed() noexcept
    {
        m_resolvedLists.Clear();
        m_memo.valid = false;
        m_memoPrevious.valid = false;
        m_generation = NextFontSerial();
    }

    // Builds a face and gives it any coverage already recorded for its typeface, so coverage may
    // be set before the face exists. The loop runs on after a match: the latest record wins, as it
    // does in SetFaceCoverage.
    FontCache::Face FontCache::MakeFace(vyr::graphics::Typeface* typeface, uint32_t weight, uint8_t italic) const
    {
        Face face;
        face.typeface = typeface;
        face.weight = weight;
        face.italic = italic;
        for (const FaceCoverage& coverage : m_faceCoverage)
            if (coverage.typeface == typeface)
            {
                face.glyphs = coverage.glyphs;
                face.unicodeRange = coverage.unicodeRange;
            }
        return face;
    }

    bool FontCache::HasTypeface(const vyr::graphics::Typeface* typeface) const noexcept
    {
        for (const Family& family : m_families)
            for (const Face& face : family.faces)
                if (face.typeface == typeface)
                    return true;
        return false;
    }

    // Adds a family whose faces are also tried for characters that the families of a list lack. It
    // does not merge with a family of the same name; lookups take the lower index, so the earlier
    // one is found first.
    void FontCache::AddFamily(core::StringView name, vyr::graphics::Typeface* regular, vyr::graphics::Typeface* bold,
                              vyr::graphics::Typeface* italic, vyr::graphics::Typeface* boldItalic)
    {
        Family family;
        family.name = core::String(name);
        family.fallback = 1;
        const std::pair<vyr::graphics::Typeface*, std::pair<uint32_t, uint8_t>> faces[] = {
            {regular, {400, 0}}, {bold, {700, 0}}, {italic, {400, 1}}, {boldItalic, {700, 1}}};
        for (const auto& face : faces)
            if (face.first != nullptr)
                family.faces.PushBack(MakeFace(face.first, face.second.first, face.second.second));
        m_families.PushBack(std::move(family));
        Changed();
    }

    // Appends a face to the first family of that name, or to a new one. The returned pointer leads
    // into the family's array, so it holds only until another face or family is added or one is
    // removed. A null typeface adds nothing and returns null.
    FontCache::Face* FontCache::AddFace(core::StringView name, vyr::graphics::Typeface* typeface, uint32_t weight,
                                        bool italic)
    {
        if (typeface == nullptr)
            return nullptr;
        Face face = MakeFace(typeface, weight, italic ? 1 : 0);
        Family* target = nullptr;
        // Starts at 1 so that the nameless default family cannot be extended by name.
        for (uint64_t i = 1; i < m_families.Count() && target == nullptr; ++i)
            if (EqualsIgnoringAsciiCase(m_families[i].name, name))
                target = &m_families[i];
        if (target == nullptr)
        {
            Family family;
            family.name = core::String(name);
            m_families.PushBack(std::move(family));
            // The address is taken after the append, as growing the array may move the families.
            target = &m_families[m_families.Count() - 1];
        }
        target->faces.PushBack(std::move(face));
        Changed();
        return &target->faces[target->faces.Count() - 1];
    }

    // Removes every family of that name, never the defaults at index 0. Both loops run from the
    // back so that a removal does not shift entries still to be visited.
    void FontCache::RemoveFamily(core::StringView name)
    {
        for (uint64_t i = m_families.Count(); i-- > 1;)
        {
            if (!EqualsIgnoringAsciiCase(m_families[i].name, name))
                continue;
            const Family& family = m_families[i];
            // The family's sized fonts go while its faces can still be read. One is dropped even
            // if another family uses the same typeface; it is made again on demand. The memos hold
            // indices into this array, so the call to Changed() at the end is needed.
            for (uint64_t s = m_sizedFonts.Count(); s-- > 0;)
            {
                bool named = false;
                for (const Face& face : family.faces)
                    named |= face.typeface == m_sizedFonts[s]->typeface;
                if (named)
                    m_sizedFonts.RemoveAt(s);
            }
            m_families.RemoveAt(i);
        }
        Changed();
    }

    // Records the coverage for faces added later and updates all present faces of the typeface.
    // Where two faces share a typeface but differ in range, the caller has to set the faces
    // themselves, as FontHandle does.
    void FontCache::SetFaceCoverage(vyr::graphics::Typeface* typeface, const fonts::CodePointSet& glyphs,
                                    const fonts::CodePointSet& unicodeRange)
    {
        m_faceCoverage.PushBack(FaceCoverage{typeface, glyphs, unicodeRange});
        for (Family& family : m_families)
            for (Face& face : family.faces)
                if (face.typeface == typeface)
                {
                    face.glyphs = glyphs;
                    face.unicodeRange = unicodeRange;
                }
        Changed();
    }

    // The first metrics given for a typeface stay in force: a later call adds an entry, but the
    // first one is what gets applied here and in SizedFontFor.
    void FontCache::SetDecorationMetrics(vyr::graphics::Typeface* typeface, const fonts::DecorationMetrics& metrics)
    {
        DecorationEntry entry;
        entry.typeface = typeface;
        entry.metrics = metrics;
        m_decorationMetrics.PushBack(entry);
        const DecorationEntry* first = FirstDecorationEntry(typeface);
        for (core::Ptr<SizedFont>& sized : m_sizedFonts)
            if (sized->typeface == typeface)
                ApplyFontFileMetrics(*sized, first->metrics);
        // Faces and indices are unchanged, so the resolved lists and memos may stay. Only the
        // generation moves on, because line metrics may have changed.
        m_generation = NextFontSerial();
    }

    const FontCache::DecorationEntry* FontCache::FirstDecorationEntry(const vyr::graphics::Typeface* typeface) const
    {
        for (const DecorationEntry& candidate : m_decorationMetrics)
            if (candidate.typeface == typeface)
                return &candidate;
        return nullptr;
    }

    // The file's metrics are fractions of the em and are scaled by the font's size. Ascent,
    // descent and line spacing are replaced only when the file asks for its typographic values;
    // otherwise the measured ones stand.
    void FontCache::ApplyFontFileMetrics(SizedFont& sized, const fonts::DecorationMetrics& metrics)
    {
        sized.hasDecoration = 1;
        sized.underlineOffset = sized.size * metrics.underlineOffset;
        sized.underlineThickness = sized.size * metrics.underlineThickness;
        sized.strikeoutPosition = sized.size * metrics.strikeoutPosition;
        sized.strikeoutThickness = sized.size * metrics.strikeoutThickness;
        if (metrics.useTypoMetrics)
        {
            // Each part rounded on its own, as the line box adds them.
            sized.ascent = std::roundf(sized.size * metrics.typoAscender);
            sized.descent = std::roundf(sized.size * metrics.typoDescender);
            // At size 16 with an ascender of 0.75, a descender of 0.25 and a gap of 0.1, the parts
            // are 12, 4 and 2, giving 18. The descender is a positive depth here, since it is
            // added.
            sized.lineSpacing = sized.ascent + sized.descent + std::roundf(sized.size * metrics.typoLineGap);
        }
    }

    // Copies what is known about the typefaces but not the sized fonts, which have a single owner,
    // nor the lists and memos that refer to them. The copy makes its own on demand or takes them
    // over in ReleaseFont. The loaded fonts come along because the copied faces still point at
    // their typefaces.
    core::Ptr<FontCache> FontCache::Clone() const
    {
        core::Ptr<FontCache> copy(new FontCache(nullptr, nullptr, nullptr, nullptr));
        copy->m_families = m_families;
        copy->m_typefaceMetrics = m_typefaceMetrics;
        copy->m_decorationMetrics = m_decorationMetrics;
        copy->m_faceCoverage = m_faceCoverage;
        copy->m_typefaceCharacters = m_typefaceCharacters;
        copy->m_clearType = m_clearType;
        copy->m_loadedFonts = m_loadedFonts;
        return copy;
    }

    // Returns the index of the first listed family that is known. With "Foo, Arial" and no Foo,
    // that is Arial's index; 0, the defaults, when none is known.
    uint32_t FontCache::FindFamily(core::StringView familyText) const noexcept
    {
        uint32_t found = 0;
        ForEachFamilyItem(familyText, [&](core::StringView item) {
            for (uint64_t i = 1; i < m_families.Count(); ++i)
                if (EqualsIgnoringAsciiCase(m_families[i].name, item))
                {
                    found = uint32_t(i);
                    return true;
                }
            return false;
        });
        return found;
    }

    // The key is the exact text, so lists differing in case or spacing are resolved separately.
    // The reference stays valid while more lists are added, since each is allocated on its own,
    // but not past the clearing at the limit or a call to Changed().
    FontCache::ResolvedFamilies& FontCache::ResolveFamilies(core::StringView familyText)
    {
        for (const core::Ptr<ResolvedFamilies>& list : m_resolvedLists)
            if (list->text.View().Equals(familyText))
                return *list;
        if (m_resolvedLists.Count() >= FontCacheMaxResolvedLists)
        {
            m_resolvedLists.Clear();
            // The memos name them.
            m_memo.valid = false;
            m_memoPrevious.valid = false;
        }
        core::Ptr<ResolvedFamilies> list = core::MakePtr<ResolvedFamilies>();
        list->text = core::String(familyText);
        list->first = FindFamily(familyText);
        ForEachFamilyItem(familyText, [&](core::StringView item) {
            for (uint64_t i = 1; i < m_families.Count(); ++i)
                if (EqualsIgnoringAsciiCase(m_families[i].name, item) && !list->families.Contains(uint32_t(i)))
                {
                    list->families.PushBack(uint32_t(i));
                    break;
                }
            // Unlike in FindFamily, every item is visited; false keeps the walk going after a
            // match.
            return false;
        });
        // The defaults close every list, so a character search reaches them before it turns to the
        // fallbacks.
        list->families.PushBack(0);
        // Notes whether any face here has a limited character set. PrimaryFace then has to check
        // ranges, and can skip that for ordinary families.
        for (uint32_t index : list->families)
            for (const Face& face : m_families[index].faces)
                list->hasCoverage |= face.glyphs.IsRestricted();
        // Families under several names (arial, helvetica, sans-serif) are tried once.
        core::Array<const vyr::graphics::Typeface*> tried;
        for (uint32_t index : list->families)
            if (!m_families[index].faces.IsEmpty())
                tried.PushBack(m_families[index].faces[0].typeface);
        // Fallbacks keep the order in which the families were added. A family counts as tried when
        // its first typeface was already seen, under whatever name.
        for (uint64_t i = 1; i < m_families.Count(); ++i)
        {
            const Family& family = m_families[i];
            if (!family.fallback || family.faces.IsEmpty() || tried.Contains(family.faces[0].typeface))
                continue;
            tried.PushBack(family.faces[0].typeface);
            list->fallbacks.PushBack(uint32_t(i));
        }
        m_resolvedLists.PushBack(std::move(list));
        return *m_resolvedLists[m_resolvedLists.Count() - 1];
    }

    // Picks a face in two passes: the first finds out whether any face covering the character has
    // the wanted slant, the second takes the best weight among those allowed. Slant outranks
    // weight: for 700 italic, a family with 400, 700 and 400 italic yields the 400 italic. Null
    // means that no face covers the character.
    vyr::graphics::Typeface* FontCache::SelectFace(uint32_t familyIndex, uint32_t weight, bool italic,
                                                   int64_t codePoint, bool useUnicodeRange) const
    {
        const auto covers = [&](const Face& face) {
            // A negative code point stands for no particular character, and every face qualifies.
            if (codePoint < 0)
                return true;
            // Tests only the range declared for the face, without asking whether the typeface has
            // a glyph. A face without a declared range passes.
            if (useUnicodeRange)
                return !face.unicodeRange.IsRestricted() || face.unicodeRange.Contains(uint32_t(codePoint));
            return FaceHas(face, uint32_t(codePoint));
        };
        if (familyIndex >= m_families.Count())
            return nullptr;
        const Family& family = m_families[familyIndex];
        const uint8_t wanted = italic ? 1 : 0;
        // Each face is asked once (a character map lookup each): the answers of the first faces kept.
        constexpr uint64_t KeptAnswers = 16;
        // Left uninitialised on purpose: the first pass fills an entry for every face below the
        // limit before the second reads it. Faces beyond the limit are asked again.
        bool answers[KeptAnswers];
        const auto coversAt = [&](uint64_t index) {
            return index < KeptAnswers ? answers[index] : covers(family.faces[index]);
        };
        bool anyCandidate = false;
        bool styleMatches = false;
        for (uint64_t i = 0; i < family.faces.Count(); ++i)
        {
            const bool covered = covers(family.faces[i]);
            if (i < KeptAnswers)
                answers[i] = covered;
            if (covered)
            {
                anyCandidate = true;
                styleMatches |= family.faces[i].italic == wanted;
            }
        }
        if (!anyCandidate)
            return nullptr;
        const Face* best = nullptr;
        uint32_t bestScore = 0;
        for (uint64_t i = 0; i < family.faces.Count(); ++i)
        {
            const Face& face = family.faces[i];
            if (!coversAt(i) || (styleMatches && face.italic != wanted))
                continue;
            const uint32_t score = WeightScore(face.weight, weight);
            // Ties: the earlier face for "any character", the later one for a given character.
            if (best == nullptr || score < bestScore || (codePoint >= 0 && score == bestScore))
            {
                best = &face;
                bestScore = score;
            }
        }
        // best cannot be null: at least one face covers the character, and a slant mismatch
        // excludes faces only if a covering face of the wanted slant exists.
        return best->typeface;
    }

    // A face's own character set, when it has one, decides alone. Only an unrestricted face has
    // its typeface asked, which may mean making a font.
    bool FontCache::FaceHas(const Face& face, uint32_t codePoint) const
    {
        if (face.glyphs.IsRestricted())
            return face.glyphs.Contains(codePoint);
        return TypefaceHas(face.typeface, codePoint);
    }

    // Finds or builds the record of which characters a typeface has. The reference points into an
    // array that grows, so it must not be kept across a call for another typeface.
    const FontCache::TypefaceCharacters& FontCache::CharactersOf(vyr::graphics::Typeface* typeface) const
    {
        // Asked of the same typeface many times in a row.
        if (m_lastCharacters < m_typefaceCharacters.Count() && m_typefaceCharacters[m_lastCharacters].typeface == typeface)
            return m_typefaceCharacters[m_lastCharacters];
        for (uint64_t i = 0; i < m_typefaceCharacters.Count(); ++i)
            if (m_typefaceCharacters[i].typeface == typeface)
            {
                m_lastCharacters = i;
                return m_typefaceCharacters[i];
            }
        TypefaceCharacters entry;
        entry.typeface = typeface;
        // A typeface whose tables the process has read already needs no font made to ask it.
        if (const auto* gdiFace = dynamic_cast<const vyr::graphics::GDITypeface*>(typeface))
        {
            core::SRWLockGuard guard(sharedHorizontalLock);
            for (const SharedHorizontal& known : SharedHorizontalList())
                if (known.typeface == typeface && known.fullName.Equals(gdiFace->FullName()) && known.metrics)
                    entry.map = known.metrics;
        }
        // A typeface that is not a GDI one gets neither map nor ranges, and TypefaceHas then takes
        // every character to be present.
        if (!entry.map && dynamic_cast<vyr::graphics::GDITypeface*>(typeface) != nullptr)
        {
            vyr::graphics::FontParameters parameters;
            parameters.dotsPerInch = 72;
            parameters.pointSize = 16;
            core::Ptr<vyr::graphics::Font> font;
            try
            {
                font = typeface->CreateFont(parameters);
            }
            catch (const core::OutOfMemory&)
            {
                throw;
            }
            catch (const core::Exception&)
            {
                // No font to ask: every character is taken to be there, as before it was known.
            }
            if (auto* gdi = dynamic_cast<vyr::graphics::GDIFont*>(font.Get()))
            {
                entry.map = HorizontalMetricsFor(typeface, gdi);
                // GDI's own ranges where the character map cannot be read (a file whose tables
                // GetFontData refuses).
                core::Array<uint32_t> bounds;
                if (!entry.map && gdi->UnicodeRanges(bounds))
                {
                    core::Array<fonts::CodePointRange> ranges;
                    // The bounds come in pairs, the first and last character of each range. The i
                    // + 1 test ignores an unpaired value at the end.
                    for (uint64_t i = 0; i + 1 < bounds.Count(); i += 2)
                        ranges.PushBack(fonts::CodePointRange{bounds[i], bounds[i + 1]});
                    entry.ranges = fonts::CodePointSet::FromRanges(ranges);
                }
            }
        }
        m_typefaceCharacters.PushBack(std::move(entry));
        return m_typefaceCharacters[m_typefaceCharacters.Count() - 1];
    }

    // Glyph 0 in the map means the character is absent. Without a map the system's ranges decide,
    // and without those the answer is yes.
    bool FontCache::TypefaceHas(vyr::graphics::Typeface* typeface, uint32_t codePoint) const
    {
        const TypefaceCharacters& characters = CharactersOf(typeface);
        if (characters.map)
            return characters.map->GlyphFor(codePoint) != 0;
        return !characters.ranges.IsRestricted() || characters.ranges.Contains(codePoint);
    }

    // Remembers the search per list, weight, slant and character. A null result is kept too, so a
    // character that no face has is not searched for through all the fallbacks again.
    vyr::graphics::Typeface* FontCache::FaceForCharacter(ResolvedFamilies& resolved, uint32_t weight, bool italic,
                                                         uint32_t codePoint)
    {
        // The character fills the low 32 bits, the slant bit 32, and the weight starts at bit 33,
        // so the three parts do not overlap.
        const uint64_t key = uint64_t(weight) << 33 | uint64_t(italic ? 1 : 0) << 32 | codePoint;
        if (vyr::graphics::Typeface* const* known = resolved.chosen.Find(key))
            return *known;
        vyr::graphics::Typeface* const face = SearchFaceForCharacter(resolved, weight, italic, codePoint);
        // Bounded: a text of every character would otherwise grow it without end.
        constexpr uint64_t ChosenLimit = 4096;
        // The map is replaced as a whole at the limit; the answers can be found again by
        // searching.
        if (resolved.chosen.Count() >= ChosenLimit)
            resolved.chosen = core::HashMap<uint64_t, vyr::graphics::Typeface*>();
        resolved.chosen.InsertOrAssign(key, face);
        return face;
    }

    // Follows the order of the list and uses a fallback only when no listed family, defaults
    // included, has the character. Null means that the fallbacks lack it as well.
    vyr::graphics::Typeface* FontCache::SearchFaceForCharacter(const ResolvedFamilies& resolved, uint32_t weight,
                                                               bool italic, uint32_t codePoint) const
    {
        vyr::graphics::Typeface* face = nullptr;
        for (uint32_t family : resolved.families)
            if ((face = SelectFace(family, weight, italic, codePoint, false)) != nullptr)
                return face;
        for (uint64_t i = 0; face == nullptr && i < resolved.fallbacks.Count(); ++i)
            face = SelectFace(resolved.fallbacks[i], weight, italic, codePoint, false);
        return face;
    }

    // Works out once per weight and slant which low characters the primary face can draw by
    // itself. A set bit in plain marks such a character: 'A', code 65, is bit 1 of word 1. For
    // ASCII the chosen face is stored as well.
    const FontCache::AsciiFaces& FontCache::AsciiFacesFor(ResolvedFamilies& resolved, uint32_t weight, bool italic)
    {
        for (const core::Ptr<AsciiFaces>& known : resolved.ascii)
            if (known->weight == weight && known->italic == (italic ? 1 : 0))
                return *known;
        core::Ptr<AsciiFaces> faces = core::MakePtr<AsciiFaces>();
        faces->weight = weight;
        faces->italic = italic ? 1 : 0;
        vyr::graphics::Typeface* const primary = PrimaryFace(resolved, weight, italic);
        constexpr uint32_t FirstPrintable = 0x20;
        // The 32 control characters are bits 0 to 31 of the first word, and the delete character,
        // 127, is bit 63 of the second.
        constexpr uint32_t Delete = 0x7F;
        // Controls are measured by the primary font as they always were.
        faces->plain[0] = (uint64_t(1) << FirstPrintable) - 1;
        faces->plain[1] = uint64_t(1) << (Delete - 64);
        for (uint32_t c = FirstPrintable; c < PlainLimit; ++c)
        {
            if (c == Delete)
                continue;
            // Searched, not memoised: these answers are kept here.
            vyr::graphics::Typeface* const face = SearchFaceForCharacter(resolved, weight, italic, c);
            if (c < Delete)
                faces->faces[c] = face;
            // A character no face has is drawn by the primary font too, as its missing glyph; a
            // precomposed letter the primary lacks may be drawn from its parts.
            uint32_t parts[text::MaxCanonicalDecomposition];
            // Only the number of parts matters here. When no face has the letter but it can be
            // decomposed, its bit stays clear so that it is not treated as the primary font's
            // missing glyph.
            const bool whole = face == primary || (face == nullptr && text::CanonicalDecomposition(c, parts) == 0);
            if (whole)
                faces->plain[c / 64] |= uint64_t(1) << (c % 64);
        }
        resolved.ascii.PushBack(std::move(faces));
        return *resolved.ascii[resolved.ascii.Count() - 1];
    }

    // The face that stands for the whole list, which gives the line metrics. Neither kind of call
    // asks a typeface for its characters: the space is tested against declared ranges and -1
    // accepts any face, so no font is made inside this noexcept method.
    vyr::graphics::Typeface* FontCache::PrimaryFace(const ResolvedFamilies& resolved, uint32_t weight,
                                                    bool italic) const noexcept
    {
        // With limited faces in the list, the primary one must have the space in its range. A face
        // declared for some other script alone is passed over, even if its family is named first.
        if (!resolved.families.IsEmpty() && resolved.hasCoverage)
            for (uint32_t family : resolved.families)
                if (vyr::graphics::Typeface* face = SelectFace(family, weight, italic, 0x20, true))
                    return face;
        if (vyr::graphics::Typeface* face = SelectFace(resolved.first, weight, italic, -1, false))
            return face;
        // The named family may have no faces. The defaults are the last resort, and the result is
        // null if they are empty too.
        return SelectFace(0, weight, italic, -1, false);
    }

    // On failure the result is null and the caller's id is left as it was.
    vyr::graphics::Font* FontCache::FontForCodePoint(uint32_t codePoint, float size, uint32_t weight, bool italic,
                                                     core::StringView familyText, uint64_t* fontIdOut)
    {
        SizedFont* sized = SizedFontForCodePoint(codePoint, size, weight, italic, familyText);
        if (sized == nullptr)
            return nullptr;
        if (fontIdOut != nullptr)
            *fontIdOut = sized->fontId;
        return sized->font.Get();
    }

    FontCache::SizedFont* FontCache::SizedFontForCodePoint(uint32_t codePoint, float size, uint32_t weight,
                                                           bool italic, core::StringView familyText)
    {
        // Written as a negation so that a NaN size is refused along with zero and negative ones.
        if (!(size > 0))
            return nullptr;
        ResolvedFamilies& resolved = ResolveFamilies(familyText);
        vyr::graphics::Typeface* typeface = FaceForCharacter(resolved, weight, italic, codePoint);
        // A character that no face has still gets a font, the primary one, which then draws its
        // missing glyph.
        if (typeface == nullptr)
            typeface = PrimaryFace(resolved, weight, italic);
        SizedFont& sized = SizedFontFor(typeface, QuantiseFontSize(size));
        return sized.font ? &sized : nullptr;
    }

    // Returns the weight and slant a typeface offers, packed as weight times two plus one for
    // italic: 700 italic is 1401. SynthesisOf unpacks it to see what the face cannot supply
    // itself.
    uint32_t FontCache::FaceStyle(ResolvedFamilies& resolved, const vyr::graphics::Typeface* typeface) const
    {
        if (const uint32_t* known = resolved.faceStyles.Find(typeface))
            return *known;
        constexpr uint32_t Upright400 = 400u << 1;
        uint32_t style = Upright400;
        // The typeface's faces in one family, weights and styles together; false when it has none.
        const auto claims = [&](uint32_t index) {
            bool found = false;
            uint32_t heaviest = 0;
            uint32_t italic = 0;
            for (const Face& face : m_families[index].faces)
                if (face.typeface == typeface)
                {
                    // One typeface may be entered at several weights or over a weight range. The
                    // heaviest counts, so that boldness the typeface can provide is not added
                    // artificially.
                    heaviest = std::max(heaviest, std::max(face.weight, face.weightMax));
                    italic |= face.italic != 0 ? 1u : 0u;
                    found = true;
                }
            if (found)
                style = heaviest << 1 | italic;
            return found;
        };
        // The listed families are asked first, then the fallbacks, then all the others, and the
        // first that has the typeface settles it. A typeface found nowhere counts as upright 400.
        bool found = false;
        for (uint64_t i = 0; i < resolved.families.Count() && !found; ++i)
            found = claims(resolved.families[i]);
        for (uint64_t i = 0; i < resolved.fallbacks.Count() && !found; ++i)
            found = claims(resolved.fallbacks[i]);
        for (uint64_t i = 0; i < m_families.Count() && !found; ++i)
            found = claims(uint32_t(i));
        // Bounded as the list's other memos are: a list meets few typefaces.
        constexpr uint64_t FaceStyleLimit = 1024;
        // A full map is kept as it is; further styles are worked out on each call and not stored.
        if (resolved.faceStyles.Count() < FaceStyleLimit)
            resolved.faceStyles.InsertOrAssign(typeface, style);
        return style;
    }

    // An upright style below the synthetic bold weight needs nothing added, so the common case
    // leaves before any face is looked up.
    uint8_t FontCache::SynthesisOf(ResolvedFamilies& resolved, const SizedFont& sized, uint32_t weight,
                                   bool italic) const
    {
        if (!italic && weight < SyntheticBoldWeight)
            return 0;
        const uint32_t style = FaceStyle(resolved, sized.typeface);
        return GlyphSynthesisFor(weight, italic, style >> 1, (style & 1) != 0);
    }

    // The sized font's id goes to the glyph cache along with the character. Ids come from the
    // process-wide counter, so fonts remade for the same typeface and size do not share one.
    const Glyph* FontCache::DrawnGlyph(GlyphCache& cache, SizedFont& sized, uint32_t codePoint, uint8_t synthesis)
    {
        return cache.GetGlyph(sized.DrawingFont(), sized.fontId, int32_t(codePoint), synthesis, sized.size);
    }

    // Finds or makes the font for a typeface at a size. Sizes are compared exactly, so they should
    // come through QuantiseFontSize, or nearly equal ones would each make a font. The reference
    // survives growth of the array, which holds pointers, but not the font's removal. A null
    // typeface gives the shared m_noFont.
    FontCache::SizedFont& FontCache::SizedFontFor(vyr::graphics::Typeface* typeface, float size)
    {
        if (typeface == nullptr)
            return m_noFont;
        for (core::Ptr<SizedFont>& sized : m_sizedFonts)
            if (sized->typeface == typeface && sized->size == size)
                return *sized;
        core::Ptr<SizedFont> sized = core::MakePtr<SizedFont>();
        sized->typeface = typeface;
        sized->size = size;
        vyr::graphics::FontParameters parameters;
        // At 72 dots per inch a point is one pixel, so the size can be passed on in pixels.
        parameters.dotsPerInch = 72;
        parameters.pointSize = size;
        parameters.variant = 1;
        parameters.smooth = m_clearType;
        sized->font = typeface->CreateFont(parameters);
        if (auto* gdi = dynamic_cast<vyr::graphics::GDIFont*>(sized->font.Get()))
            if (vyr::graphics::Typeface* twin = InkTypefaceFor(*gdi))
            {
                try
                {
                    sized->inkFont = twin->CreateFont(parameters);
                    // The twin's cell spans all its glyphs' reach, and every glyph's bitmap covers
                    // its cell: where an em-wide glyph of that cell could not be drawn the twin would
                    // lose glyphs the font itself draws, so the font draws them, cut as the system
                    // cuts it.
                    const vyr::graphics::TextExtents cell = sized->inkFont->MeasureText("H");
                    // Compares the area of a glyph one em wide and one cell high with the limit: a
                    // cell of 40 at size 32 counts 1280 pixels. The negated test also drops the
                    // twin when the extents are NaN.
                    if (!(double(cell.bottom - cell.top) * double(size) <= double(GlyphMaxPixels)))
                        sized->inkFont.Reset();
                }
                catch (const core::Exception&)
                {
                    // Drawn from the font itself, cut as the system cuts it.
                }
            }
        sized->fontId = NextFontSerial();
        sized->additiveAdvances = dynamic_cast<vyr::graphics::GDIFont*>(sized->font.Get()) != nullptr ? 1 : 0;
        sized->horizontal = HorizontalMetricsFor(typeface, sized->font.Get());
        // "H" reaches up and "g" reaches down. Heights grow downwards from the baseline, so the
        // top is negative and its sign is turned for the ascent.
        const vyr::graphics::TextExtents box = sized->font->MeasureText("Hg");
        sized->ascent = std::roundf(-box.top);
        sized->descent = std::roundf(box.bottom);
        // The ink reach starts from the line metrics, not below zero, and the font's own reach can
        // only widen it vertically.
        sized->ink.above = std::max(0.0f, sized->ascent);
        sized->ink.below = std::max(0.0f, sized->descent);
        layout::TextInkReach reach;
        auto* gdi = dynamic_cast<vyr::graphics::GDIFont*>(sized->font.Get());
        if (gdi != nullptr && FontInkReach(*gdi, size, reach))
        {
            sized->ink.above = std::max(sized->ink.above, reach.above);
            sized->ink.below = std::max(sized->ink.below, reach.below);
            sized->ink.left = reach.left;
            sized->ink.right = reach.right;
        }
        // The extra space between lines is rounded by itself and then added to the rounded ascent
        // and descent, so that the parts sum exactly. With a spacing of 19, a top of -14.6 and a
        // bottom of 3.6, this is 1 + 15 + 4 = 20.
        sized->lineSpacing =
            std::roundf(sized->font->LineSpacing() - (box.bottom - box.top)) + sized->ascent + sized->descent;
        const TypefaceMetricsEntry metrics = TypefaceMetrics(typeface);
        // The typeface's heights are in thousandths of an em: an x-height of 519 at size 16 gives
        // about 8.3 pixels.
        sized->xHeight = size * metrics.xHeight / 1000.0f;
        sized->capHeight = size * metrics.capHeight / 1000.0f;
        // Has to come after the measured metrics, as it may overwrite ascent, descent and line
        // spacing. The ink reach keeps the measured values.
        if (const DecorationEntry* entry = FirstDecorationEntry(typeface))
            ApplyFontFileMetrics(*sized, entry->metrics);
        m_sizedFonts.PushBack(std::move(sized));
        return *m_sizedFonts[m_sizedFonts.Count() - 1];
    }

    // Answers from two memos before resolving anything: first by the exact style size, then by the
    // quantised one, and only then through the family list. The memo stores an index into
    // m_sizedFonts, with UINT64_MAX for m_noFont, so whatever removes sized fonts must invalidate
    // both memos.
    FontCache::SizedFont& FontCache::SizedFontForStyle(const style::ComputedStyle& style)
    {
        const uint32_t weight = StyleWeight(style);
        const bool italic = StyleIsItalic(style);
        const core::StringView text = style.fontFamily.View();
        // The size as the style gives it first: quantising calls the C runtime's roundf, slow under
        // Wine, and layout asks this for every text it measures.
        const auto sameStyle = [&](const StyleMemo& memo) {
            return memo.valid && memo.weight == weight && memo.italic == italic && memo.familyText.View().Equals(text);
        };
        if (sameStyle(m_memo) && m_memo.styleSize == style.fontSize)
            return m_memo.index == UINT64_MAX ? m_noFont : *m_sizedFonts[m_memo.index];
        // Layout alternates between two styles often (a block's and its text's): the style before
        // is kept too.
        if (sameStyle(m_memoPrevious) && m_memoPrevious.styleSize == style.fontSize)
        {
            std::swap(m_memo, m_memoPrevious);
            return m_memo.index == UINT64_MAX ? m_noFont : *m_sizedFonts[m_memo.index];
        }
        const float q = QuantiseFontSize(style.fontSize);
        if (sameStyle(m_memoPrevious) && m_memoPrevious.size == q)
        {
            std::swap(m_memo, m_memoPrevious);
            m_memo.styleSize = style.fontSize;
            // The font is the same but the style size is not, so the per-character values kept
            // with the memo are marked unknown with -1.
            std::fill(m_memo.single, m_memo.single + 128, -1.0f);
            return m_memo.index == UINT64_MAX ? m_noFont : *m_sizedFonts[m_memo.index];
        }
        const bool same = sameStyle(m_memo);
        if (same && m_memo.size == q)
        {
            m_memo.styleSize = style.fontSize;
            std::fill(m_memo.single, m_memo.single + 128, -1.0f);
            return m_memo.index == UINT64_MAX ? m_noFont : *m_sizedFonts[m_memo.index];
        }
        // A different family, weight or slant moves the current memo to second place, and the
        // older one is overwritten below. If only the size differs, the current memo is
        // overwritten and the second keeps its other style.
        if (!same)
            std::swap(m_memo, m_memoPrevious);
        ResolvedFamilies& resolved = ResolveFamilies(text);
        const bool hasCoverage = resolved.hasCoverage;
        const AsciiFaces& ascii = AsciiFacesFor(resolved, weight, italic);
        for (uint32_t i = 0; i < PlainLimit / 64; ++i)
            m_memo.plain[i] = ascii.plain[i];
        // Points into m_resolvedLists, which is why every place that clears those lists also
        // invalidates both memos.
        m_memo.resolved = &resolved;
        m_memo.primaryFace = PrimaryFace(resolved, weight, italic);
        SizedFont& sized = SizedFontFor(PrimaryFace(resolved, weight, italic), q);
        m_memo.familyText = core::String(text);
        m_memo.familyHash = TextMemoHash(text);
        m_memo.size = q;
        m_memo.styleSize = style.fontSize;
        std::fill(m_memo.single, m_memo.single + 128, -1.0f);
        m_memo.weight = weight;
        m_memo.italic = italic;
        // Stays at this value when the loop finds no match, which is the case when SizedFontFor
        // returned m_noFont.
        m_memo.index = UINT64_MAX;
        for (uint64_t i = 0; i < m_sizedFonts.Count(); ++i)
            if (m_sizedFonts[i].Get() == &sized)
                m_memo.index = i;
        m_memo.hasCoverage = hasCoverage;
        m_memo.valid = true;
        return sized;
    }

    // Draws the text into a bitmap and returns how far its highest inked row lies above the
    // baseline, or 0 if nothing was inked.
    float FontCache::MeasureInkHeight(vyr::graphics::Font& font, core::StringView text)
    {
        const vyr::graphics::TextExtents box = font.MeasureText(text);
        const float above = std::ceil(-box.top);
        const float width = std::ceil(box.right - box.left);
        const float height = std::ceil(box.bottom - box.top);
        // Refuses empty, NaN and oversized boxes before the pixel buffer is allocated.
        if (!(width >= 1) || !(height >= 1) || width > 65536 || height > 65536)
            return 0;
        const uint32_t w = uint32_t(width);
        const uint32_t h = uint32_t(height);
        const uint64_t pitch = vyr::graphics::RowPitch(vyr::graphics::PixelFormat::R8G8B8A8, w);
        core::Array<uint8_t> pixels;
        pixels.Resize(pitch * h);
        vyr::graphics::TextStyle style{};
        style.textColour = {255, 255, 255, 255};
        style.alignment = 0;
        // The baseline is placed above pixels down, so that the top of the box falls on row 0.
        font.BlendText(pixels.Data(), {w, h}, vyr::graphics::PixelFormat::R8G8B8A8, {0, 0}, {0, above}, style, text);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (pixels[pitch * y + 4 * uint64_t(x) + 3] != 0)
                    return above - float(y);
        return 0;
    }

    // Looks in this cache, then in the process-wide list, and measures only if both fail. Whatever
    // is found is stored in this cache, so later calls need neither a lock nor a font.
    FontCache::TypefaceMetricsEntry FontCache::TypefaceMetrics(vyr::graphics::Typeface* typeface)
    {
        for (const TypefaceMetricsEntry& entry : m_typefaceMetrics)
            if (entry.typeface == typeface)
                return entry;
        vyr::graphics::FontParameters parameters;
        parameters.dotsPerInch = 72;
        // At 1000 pixels per em a measured pixel is a thousandth of the em, the unit in which the
        // results are kept.
        parameters.pointSize = 1000;
        parameters.variant = 1;
        parameters.smooth = false;
        core::Ptr<vyr::graphics::Font> font = typeface->CreateFont(parameters);
        TypefaceMetricsEntry entry;
        entry.typeface = typeface;
        const vyr::graphics::GDITypeface* gdi = dynamic_cast<const vyr::graphics::GDITypeface*>(typeface);
        SharedTypefaceMetrics shared;
        if (gdi != nullptr)
        {
            // Measuring extents is cheap next to rendering, and the six numbers tell apart files
            // that share a name and an address.
            const vyr::graphics::TextExtents x = font->MeasureText("x");
            const vyr::graphics::TextExtents h = font->MeasureText("H");
            const float extents[6] = {x.top, x.right, x.bottom, h.top, h.right, h.bottom};
            shared.typeface = typeface;
            shared.fullName = gdi->FullName();
            for (int i = 0; i < 6; ++i)
                shared.extents[i] = extents[i];
            core::SRWLockGuard guard(sharedTypefaceMetricsLock);
            for (const SharedTypefaceMetrics& known : SharedTypefaceMetricsList())
                if (known.typeface == shared.typeface && known.fullName.Equals(shared.fullName) &&
                    std::equal(known.extents, known.extents + 6, shared.extents))
                {
                    entry.xHeight = known.xHeight;
                    entry.capHeight = known.capHeight;
                    m_typefaceMetrics.PushBack(entry);
                    return entry;
                }
        }
        vyr::graphics::GDIFont* gdiFont = dynamic_cast<vyr::graphics::GDIFont*>(font.Get());
        const core::RCPtr<fonts::HorizontalMetrics> horizontal =
            gdiFont != nullptr ? HorizontalMetricsFor(typeface, gdiFont) : nullptr;
        const auto inkHeight = [&](uint32_t codePoint, core::StringView text) {
            const float top = horizontal ? OutlineTop(*gdiFont, *horizontal, codePoint) : -1.0f;
            // 0 from the outline is a valid answer, a glyph without ink above the baseline. Only a
            // negative value leads to rendering.
            return top >= 0 ? top : MeasureInkHeight(*font, text);
        };
        entry.xHeight = inkHeight('x', "x");
        entry.capHeight = inkHeight('H', "H");
        // Without a usable height, x is taken as half an em, and H falls back to the top of its
        // text box. The scaled sizes thus do not collapse to zero for want of an "x".
        if (entry.xHeight <= 0)
            entry.xHeight = 500;
        if (entry.capHeight <= 0)
            entry.capHeight = -font->MeasureText("H").top;
        if (gdi != nullptr)
        {
            shared.xHeight = entry.xHeight;
            shared.capHeight = entry.capHeight;
            core::SRWLockGuard guard(sharedTypefaceMetricsLock);
            core::Array<SharedTypefaceMetrics>& list = SharedTypefaceMetricsList();
            if (list.Count() >= SharedTypefaceMetricsLimit)
                list.Clear();
            list.PushBack(std::move(shared));
        }
        m_typefaceMetrics.PushBack(entry);
        return entry;
    }

    // Builds a new cache with the given faces and leaves this one as it is. The caller receives
    // ownership through the base type.
    core::Ptr<layout::TextMeasurer> FontCache::FontHandle(const core::Array<fonts::MeasurerFace>& faces)
    {
        core::Ptr<FontCache> copy = Clone();
        // All the names are cleared before any face is added. Done in one loop, the second face of
        // a family would remove the first.
        for (const fonts::MeasurerFace& face : faces)
            copy->RemoveFamily(face.family);
        for (const fonts::MeasurerFace& face : faces)
        {
            // The owner is kept so that the typeface outlives the fonts made from it; several
            // faces may share one owner, which is stored once.
            if (face.owner && !copy->m_loadedFonts.Contains(face.owner))
                copy->m_loadedFonts.PushBack(face.owner);
            // Appended directly, because SetFaceCoverage would also change the faces already added
            // that use the same typeface.
            if (face.glyphs.IsRestricted() || face.unicodeRange.IsRestricted())
                copy->m_faceCoverage.PushBack(FaceCoverage{face.typeface, face.glyphs, face.unicodeRange});
            // The characters are the face's own: two faces may share one file's typeface (the same
            // file loaded under two ranges), and one's range must not become the other's.
            if (Face* added = copy->AddFace(face.family, face.typeface, face.weight, face.italic != 0))
            {
                added->weightMax = face.weightMax;
                added->glyphs = face.glyphs;
                added->unicodeRange = face.unicodeRange;
            }
            if (face.decoration.present)
                copy->SetDecorationMetrics(face.typeface, face.decoration);
        }
        return core::Ptr<layout::TextMeasurer>(copy.Detach());
    }

    // Takes over the sized fonts and typeface heights of the cache this one replaces, so that they
    // need not be made again. Does nothing for null, for another kind of measurer or for this
    // cache itself.
    void FontCache::ReleaseFont(layout::TextMeasurer* previousMeasurer)
    {
        FontCache* previous = dynamic_cast<FontCache*>(previousMeasurer);
        if (previous == nullptr || previous == this)
            return;
        core::Array<core::Ptr<SizedFont>> stays;
        for (core::Ptr<SizedFont>& sized : previous->m_sizedFonts)
        {
            bool present = false;
            for (const core::Ptr<SizedFont>& mine : m_sizedFonts)
                present |= mine->typeface == sized->typeface && mine->size == sized->size;
            // Only fonts of typefaces this cache has in its families are taken. The others stay
            // with the previous cache, which still holds what their typefaces need. A moved font
            // keeps its id.
            if (!present && HasTypeface(sized->typeface))
                m_sizedFonts.PushBack(std::move(sized));
            else
                stays.PushBack(std::move(sized));
        }
        previous->m_sizedFonts = std::move(stays);
        for (const TypefaceMetricsEntry& entry : previous->m_typefaceMetrics)
        {
            bool known = false;
            for (const TypefaceMetricsEntry& mine : m_typefaceMetrics)
                known |= mine.typeface == entry.typeface;
            if (!known && HasTypeface(entry.typeface))
                m_typefaceMetrics.PushBack(entry);
        }
        // Fonts have left the previous cache's array and the rest have closed up, so its memos
        // could name the wrong font or none. This cache's memos are reset along with them.
        m_memo.valid = false;
        m_memoPrevious.valid = false;
        previous->m_memo.valid = false;
        previous->m_memoPrevious.valid = false;
    }

    // For a size that is zero, negative or NaN the default metrics are returned and no font is
    // made.
    layout::FontMetrics FontCache::FontMetrics(const style::ComputedStyle& style)
    {
        layout::FontMetrics metrics;
        if (!(style.fontSize > 0))
            return metrics;
        SizedFont& e = SizedFontForStyle(style);
        // The width of "0" is worked out on first use and kept with the sized font. The advance
        // from the font's own tables replaces the measured box where the font has that glyph.
        if (!e.zeroAdvanceKnown && e.font)
        {
            const vyr::graphics::TextExtents box = e.font->MeasureText("0");
            e.zeroAdvance = box.right - box.left;
            if (const uint32_t zero = TableGlyph(e, '0'))
                e.zeroAdvance = TableAdvance(e, zero, e.size);
            e.zeroAdvanceKnown = 1;
        }
        metrics.ascent = e.ascent;
        metrics.descent = e.descent;
        metrics.xHeight = e.xHeight;
        metrics.capHeight = e.capHeight;
        metrics.zeroAdvance = e.zeroAdvance;
        metrics.lineSpacing = e.lineSpacing;
        metrics.hasDecoration = e.hasDecoration;
        metrics.underlineOffset = e.underlineOffset;
        metrics.underlineThickness = e.underlineThickness;
        metrics.strikeoutPosition = e.strikeoutPosition;
        metrics.strikeoutThickness = e.strikeoutThickness;
        return metrics;
    }

    // Measures one sample character per sized font and remembers the width, even if it is zero.
    // Without a usable size the answer is 0.
    float FontCache::IdeographAdvance(const style::ComputedStyle& style)
    {
        if (!(style.fontSize > 0))
            return 0;
        SizedFont& e = SizedFontForStyle(style);
        if (!e.ideographKnown && e.font)
        {
            const vyr::graphics::TextExtents box = e.font->MeasureText("\xE6\xB0\xB4");
            e.ideographAdvance = box.right - box.left;
            e.ideographKnown = 1;
        }
        return e.ideographAdvance;
    }
}
