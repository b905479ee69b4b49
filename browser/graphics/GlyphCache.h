#pragma once

// browser::graphics::GlyphCache: the rendered coverage of glyphs, so that
// text is rasterised once per (font id, code point) and then only blended.
// Glyphs are drawn through the framework's font into an R8G8B8A8 buffer of
// which the alpha channel is kept as an 8-bit mask, as large as the text's
// cell and the glyph's own ink together (which may leave the ascent, the
// descent and the advance). A glyph used in neither
// the current nor the previous frame is dropped when the frame ends. Under
// every cache lies one store of rendered glyphs for the whole process (by
// font id, font and size; at most 8 MiB, least recently used out first), so
// a glyph asked for again is copied from there rather than drawn again.
//
// A glyph whose bitmap would pass 2^24 pixels keeps its advance and no bitmap.
//
// One thread at a time. A failed allocation raises core::OutOfMemory and a
// failed rendering leaves the table as it was; inserting a present key
// raises core::ElementAlreadyExists (GetGlyph never does).

#include "core/Array.h"

#include <cstdint>

namespace vyr::graphics
{
    class Font;
}

namespace browser::graphics
{
    // A glyph bitmap (its cell and its ink) of more pixels than this (text hundreds of times the size
    // of a screen) is not drawn: its buffer would take gigabytes.
    inline constexpr uint64_t GlyphMaxPixels = uint64_t(1) << 24;

    struct Glyph
    {
        float advance = 0;      // pixels, unrounded
        int32_t leftBearing = 0; // the bitmap's left column relative to the pen, 0 unless ink lies left of it
        int32_t topOffset = 0;   // the bitmap's top row relative to the baseline
        uint32_t width = 0;      // both 0 for a glyph without ink
        uint32_t height = 0;
        core::Array<uint8_t> coverage; // width x height, rows top to bottom
    };

    class GlyphCache
    {
    public:
        struct FrameStatistics
        {
            uint64_t lookups = 0;
            uint64_t misses = 0;
            uint64_t evictions = 0;
            uint64_t entries = 0;
        };

        GlyphCache();
        GlyphCache(const GlyphCache&) = delete;
        GlyphCache& operator=(const GlyphCache&) = delete;
        ~GlyphCache();

        // The glyph of codePoint in font (whose process-unique id is fontId),
        // rendered on first use. Valid until a later EndFrame evicts it. A
        // synthesis (GlyphSynthesis.h) slants or grows the glyph's outline for
        // a font of size pixels; its advance stays the font's.
        const Glyph* GetGlyph(vyr::graphics::Font& font, uint64_t fontId, int32_t codePoint, uint8_t synthesis = 0,
                              float size = 0);

        // Evicts what the last two frames did not use and starts a new frame.
        void EndFrame();

        // Adds a rendered glyph under a key that must not be present.
        void Insert(uint64_t fontId, int32_t codePoint, Glyph* glyph);

        uint64_t Capacity() const noexcept { return m_capacity; }
        uint64_t Size() const noexcept { return m_size; }
        uint64_t Deleted() const noexcept { return m_deleted; }
        uint64_t Frame() const noexcept { return m_frame; }
        const FrameStatistics& LastFrame() const noexcept { return m_lastFrame; }
        const FrameStatistics& ThisFrame() const noexcept { return m_thisFrame; }

        static uint32_t KeyHash(uint64_t fontId, int32_t codePoint) noexcept;
        // Draws one glyph (public for its tests).
        static Glyph* RenderGlyph(vyr::graphics::Font& font, int32_t codePoint, uint8_t synthesis = 0, float size = 0);

    private:
        struct Slot
        {
            uint64_t fontId;
            int32_t codePoint;
            Glyph* glyph;
            uint64_t lastUse;
        };

        Slot* Find(uint64_t fontId, int32_t codePoint) noexcept;
        Slot* Place(uint8_t* control, Slot* slots, uint64_t capacity, uint64_t fontId, int32_t codePoint,
                    bool checkDuplicate);
        void Rebuild(uint64_t capacity);
        uint8_t* Control() const noexcept { return m_block; }
        Slot* Slots() const noexcept { return reinterpret_cast<Slot*>(m_block + m_capacity); }

        uint64_t m_capacity = 0;
        uint64_t m_size = 0;
        uint64_t m_deleted = 0;
        uint8_t* m_block = nullptr; // capacity control bytes, then capacity slots
        uint64_t m_frame = 0;
        FrameStatistics m_thisFrame;
        FrameStatistics m_lastFrame;
    };
}
