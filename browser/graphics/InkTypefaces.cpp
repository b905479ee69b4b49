#include "browser/graphics/InkTypefaces.h"

#include "browser/fonts/FontTables.h"

#include "core/Array.h"
#include "core/Exception.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/MemoryStream.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/Typeface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace browser::graphics
{
    namespace
    {
        // Offsets of the fields read and written, by the OpenType tables' layouts.
        constexpr uint32_t HeadUnitsPerEmOffset = 18;
        constexpr uint32_t HeadXMinOffset = 36;
        constexpr uint32_t HeadYMinOffset = 38;
        constexpr uint32_t HeadXMaxOffset = 40;
        constexpr uint32_t HeadYMaxOffset = 42;
        constexpr uint32_t HeadLength = 54;
        constexpr uint32_t HheaAscenderOffset = 4;
        constexpr uint32_t HheaDescenderOffset = 6;
        constexpr uint32_t HheaLength = 36;
        constexpr uint32_t Os2FsSelectionOffset = 62;
        constexpr uint32_t Os2TypoAscenderOffset = 68;
        constexpr uint32_t Os2TypoDescenderOffset = 70;
        constexpr uint32_t Os2WinAscentOffset = 74;
        constexpr uint32_t Os2WinDescentOffset = 76;
        constexpr uint32_t Os2WinMetricsLength = 78;
        constexpr uint32_t UseTypoMetrics = 1u << 7;

        int32_t PeekI16(const uint8_t* p) noexcept { return int16_t(uint16_t(fonts::PeekU16(p))); }

        // How far the outlines of a file's glyphs reach, in font units, from the bounds in their
        // glyph headers.
        struct GlyphExtent
        {
            bool known = false;
            int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        };

        struct InkTwin
        {
            core::Ptr<vyr::graphics::Typeface> typeface; // null: the font needs none, or it failed
            GlyphExtent extent;
        };

        struct InkTwinStore
        {
            core::SRWLock lock;
            // By the bytes of the font's head table and its file's length.
            core::HashMap<core::String, InkTwin> twins;
            uint32_t made = 0;
        };

        InkTwinStore& TheInkTwinStore()
        {
            // Never destroyed: fonts may be drawn after static destructors ran.
            static InkTwinStore* store = new InkTwinStore;
            return *store;
        }

        // The lowest and highest points of the glyphs' outlines, from the bounds in each glyph's
        // header: a head table may claim any box (+-32767 is seen), and a twin declaring a reach the
        // glyphs do not have makes cells the system cannot draw at large sizes. False when the glyph
        // tables cannot be read, or no glyph has an outline.
        bool ReadGlyphExtent(const fonts::FontTableList& tables, GlyphExtent& extent)
        {
            constexpr uint32_t HeadIndexToLocFormatOffset = 50;
            constexpr uint32_t MaxpNumGlyphsOffset = 4;
            constexpr uint32_t GlyphHeaderLength = 10;
            constexpr uint32_t GlyphXMinOffset = 2;
            constexpr uint32_t GlyphYMinOffset = 4;
            constexpr uint32_t GlyphXMaxOffset = 6;
            constexpr uint32_t GlyphYMaxOffset = 8;
            const fonts::FontTable* head = fonts::FindTable(tables, fonts::FontTag("head"));
            const fonts::FontTable* maxp = fonts::FindTable(tables, fonts::FontTag("maxp"));
            const fonts::FontTable* loca = fonts::FindTable(tables, fonts::FontTag("loca"));
            const fonts::FontTable* glyf = fonts::FindTable(tables, fonts::FontTag("glyf"));
            if (head == nullptr || maxp == nullptr || loca == nullptr || glyf == nullptr ||
                head->bytes.Count() < HeadLength || maxp->bytes.Count() < MaxpNumGlyphsOffset + 2)
                return false;
            const uint32_t format = fonts::PeekU16(head->bytes.Data() + HeadIndexToLocFormatOffset);
            const uint64_t glyphs = fonts::PeekU16(maxp->bytes.Data() + MaxpNumGlyphsOffset);
            const uint64_t entry = format != 0 ? 4 : 2;
            if (format > 1 || loca->bytes.Count() < (glyphs + 1) * entry)
                return false;
            const uint8_t* l = loca->bytes.Data();
            const auto offset = [l, format](uint64_t g) -> uint64_t {
                return format != 0 ? fonts::PeekU32(l + 4 * g) : 2 * uint64_t(fonts::PeekU16(l + 2 * g));
            };
            bool any = false;
            for (uint64_t g = 0; g < glyphs; ++g)
            {
                const uint64_t start = offset(g);
                const uint64_t end = offset(g + 1);
                if (end <= start || end - start < GlyphHeaderLength || end > glyf->bytes.Count())
                    continue;
                const uint8_t* header = glyf->bytes.Data() + start;
                const int32_t left = PeekI16(header + GlyphXMinOffset);
                const int32_t low = PeekI16(header + GlyphYMinOffset);
                const int32_t right = PeekI16(header + GlyphXMaxOffset);
                const int32_t high = PeekI16(header + GlyphYMaxOffset);
                if (high < low || right < left)
                    continue;
                extent.xMin = any ? std::min(extent.xMin, left) : left;
                extent.yMin = any ? std::min(extent.yMin, low) : low;
                extent.xMax = any ? std::max(extent.xMax, right) : right;
                extent.yMax = any ? std::max(extent.yMax, high) : high;
                any = true;
            }
            extent.known = any;
            return any;
        }

        // The extent the font's glyphs reach beyond what the file declares is written into the
        // tables; false when they stay within it, the tables are unreadable or the reach is absurd
        // (more than MaxTwinEms from top to bottom: the font is then drawn as the system draws it).
        bool DeclareGlyphExtent(fonts::FontTableList& tables, const GlyphExtent& extent)
        {
            fonts::FontTable* head = fonts::FindTable(tables, fonts::FontTag("head"));
            fonts::FontTable* hhea = fonts::FindTable(tables, fonts::FontTag("hhea"));
            fonts::FontTable* os2 = fonts::FindTable(tables, fonts::FontTag("OS/2"));
            if (head == nullptr || hhea == nullptr || head->bytes.Count() < HeadLength ||
                hhea->bytes.Count() < HheaLength)
                return false;
            if (!extent.known)
                return false;
            const int32_t yMin = extent.yMin;
            const int32_t yMax = extent.yMax;
            const uint32_t unitsPerEm = fonts::PeekU16(head->bytes.Data() + HeadUnitsPerEmOffset);
            constexpr int32_t MaxTwinEms = 8;
            if (unitsPerEm == 0 || int64_t(yMax) - int64_t(std::min(yMin, 0)) > int64_t(MaxTwinEms) * unitsPerEm)
                return false;
            uint8_t* h = hhea->bytes.Data();
            const int32_t ascender = PeekI16(h + HheaAscenderOffset);
            const int32_t descender = PeekI16(h + HheaDescenderOffset);
            bool reaches = yMax > ascender || yMin < descender;
            const bool hasWin = os2 != nullptr && os2->bytes.Count() >= Os2WinMetricsLength;
            if (hasWin)
            {
                const uint8_t* o = os2->bytes.Data();
                const int32_t winAscent = int32_t(fonts::PeekU16(o + Os2WinAscentOffset));
                const int32_t winDescent = int32_t(fonts::PeekU16(o + Os2WinDescentOffset));
                // The system reads the win metrics when they are set, hhea otherwise.
                if (winAscent + winDescent != 0)
                    reaches = yMax > winAscent || -yMin > winDescent;
            }
            if (!reaches)
                return false;
            fonts::PokeU16(h + HheaAscenderOffset, uint32_t(uint16_t(std::max(ascender, yMax))));
            fonts::PokeU16(h + HheaDescenderOffset, uint32_t(uint16_t(std::min(descender, yMin))));
            if (hasWin)
            {
                uint8_t* o = os2->bytes.Data();
                fonts::PokeU16(o + Os2WinAscentOffset,
                               uint32_t(std::max<int32_t>(int32_t(fonts::PeekU16(o + Os2WinAscentOffset)), yMax)));
                fonts::PokeU16(o + Os2WinDescentOffset,
                               uint32_t(std::max<int32_t>(int32_t(fonts::PeekU16(o + Os2WinDescentOffset)), -yMin)));
                if ((fonts::PeekU16(o + Os2FsSelectionOffset) & UseTypoMetrics) != 0)
                {
                    fonts::PokeU16(o + Os2TypoAscenderOffset,
                                   uint32_t(uint16_t(std::max(PeekI16(o + Os2TypoAscenderOffset), yMax))));
                    fonts::PokeU16(o + Os2TypoDescenderOffset,
                                   uint32_t(uint16_t(std::min(PeekI16(o + Os2TypoDescenderOffset), yMin))));
                }
            }
            return true;
        }

        // The twin, and the extent of the file's glyphs (known or not, whatever the twin).
        core::Ptr<vyr::graphics::Typeface> MakeTwin(vyr::graphics::GDIFont& font, uint32_t serial, GlyphExtent& extent)
        {
            core::Array<uint8_t> file;
            // Tag 0 names the whole file.
            if (!font.ReadFontTable(0, file))
                return nullptr;
            uint32_t version = 0;
            fonts::FontTableList tables;
            if (!fonts::ReadSfnt(file.Data(), file.Count(), version, tables))
                return nullptr;
            ReadGlyphExtent(tables, extent);
            if (!DeclareGlyphExtent(tables, extent))
                return nullptr;
            char name[fonts::MaxWebFamilyNameBytes + 1];
            const int length = std::snprintf(name, sizeof name, "Veskarind Ink %u", serial);
            fonts::FontTable* names = fonts::FindTable(tables, fonts::FontTag("name"));
            if (names == nullptr || length <= 0)
                return nullptr;
            names->bytes = fonts::MakeNameTable(core::StringView(name, name + length));
            core::Array<uint8_t> twin;
            fonts::WriteSfnt(tables, twin);
            try
            {
                core::MemoryStream stream(twin.Data(), twin.Count());
                return core::Ptr<vyr::graphics::Typeface>(new vyr::graphics::GDITypeface(stream));
            }
            catch (const core::Exception&)
            {
                return nullptr;
            }
        }
    }

    namespace
    {
        // The key of a font's file in the store: its table directory, whose checksum and length of
        // every table tell one file from another (two instances of one variable font among them),
        // in hexadecimal. False when the directory cannot be read.
        bool InkTwinKey(vyr::graphics::GDIFont& font, core::String& key)
        {
            constexpr uint32_t DirectoryHeaderLength = 12;
            constexpr uint32_t TableRecordLength = 16;
            uint8_t header[DirectoryHeaderLength];
            if (!font.ReadFontTablePart(0, 0, DirectoryHeaderLength, header))
                return false;
            constexpr uint32_t TableCountOffset = 4;
            const uint32_t tableCount = fonts::PeekU16(header + TableCountOffset);
            if (tableCount == 0 || tableCount > fonts::MaxFontTables)
                return false;
            core::Array<uint8_t> directory;
            directory.Resize(uint64_t(tableCount) * TableRecordLength);
            if (!font.ReadFontTablePart(0, DirectoryHeaderLength, uint32_t(directory.Count()), directory.Data()))
                return false;
            static const char digits[] = "0123456789abcdef";
            for (uint8_t byte : directory)
            {
                const char pair[2] = {digits[byte >> 4], digits[byte & 15]};
                key.AppendView(core::StringView(pair, pair + 2));
            }
            return true;
        }
    }

    vyr::graphics::Typeface* InkTypefaceFor(vyr::graphics::GDIFont& font)
    {
        core::String key;
        if (!InkTwinKey(font, key))
            return nullptr;
        InkTwinStore& store = TheInkTwinStore();
        core::SRWLockGuard guard(store.lock);
        if (const InkTwin* known = store.twins.Find(key.View()))
            return known->typeface.Get();
        // Twins are never released, so a page that loads font after font could grow the process
        // without end: past the bound, further fonts are drawn as the system draws them.
        constexpr uint32_t MaxInkTwins = 256;
        if (store.made >= MaxInkTwins)
            return nullptr;
        InkTwin made;
        made.typeface = MakeTwin(font, store.made + 1, made.extent);
        vyr::graphics::Typeface* result = made.typeface.Get();
        if (result != nullptr)
            ++store.made;
        store.twins.Insert(static_cast<core::String&&>(key), static_cast<InkTwin&&>(made));
        return result;
    }

    bool FontInkReach(vyr::graphics::GDIFont& font, float size, layout::TextInkReach& out)
    {
        uint8_t head[HeadLength];
        if (!(size > 0) || !font.ReadFontTablePart(fonts::FontTag("head"), 0, HeadLength, head))
            return false;
        const uint32_t unitsPerEm = fonts::PeekU16(head + HeadUnitsPerEmOffset);
        int32_t xMin = PeekI16(head + HeadXMinOffset);
        int32_t yMin = PeekI16(head + HeadYMinOffset);
        int32_t xMax = PeekI16(head + HeadXMaxOffset);
        int32_t yMax = PeekI16(head + HeadYMaxOffset);
        // The glyphs' own extent where the store has seen the file: a head table may claim any box.
        core::String key;
        if (InkTwinKey(font, key))
        {
            InkTwinStore& store = TheInkTwinStore();
            core::SRWLockGuard guard(store.lock);
            if (const InkTwin* known = store.twins.Find(key.View()); known != nullptr && known->extent.known)
            {
                xMin = known->extent.xMin;
                yMin = known->extent.yMin;
                xMax = known->extent.xMax;
                yMax = known->extent.yMax;
            }
        }
        // The format's own bounds on the em; an empty box tells nothing.
        if (unitsPerEm < 16 || unitsPerEm > 16384 || xMax < xMin || yMax < yMin)
            return false;
        // A pixel more for the rasteriser's rounding and edge coverage; no further than a glyph's
        // mask may reach.
        static constexpr float MaskSideLimit = 65536;
        const float scale = size / float(unitsPerEm);
        const auto pixels = [scale](float units) {
            return std::min(MaskSideLimit, std::ceil(std::max(0.0f, units * scale)) + 1);
        };
        out.above = pixels(float(yMax));
        out.below = pixels(-float(yMin));
        out.left = pixels(-float(xMin));
        out.right = pixels(float(xMax));
        return true;
    }
}
