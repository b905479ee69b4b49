#pragma once

// browser::layout::TextMeasurer: the only way layout, style and painting
// measure text. The font cache (browser::graphics::FontCache) implements it
// over real fonts; a measurer with fixed metrics can stand in where no font
// is wanted.
//
// Sizes are CSS pixels of the style's font. The style argument is the
// element's computed style; measurers read its font size, weight, style and
// family text, and RasteriseText also its letter and word spacing.
//
// Operations raise core::OutOfMemory on a failed allocation and pass on the
// failures of the fonts they use; they never fail on the text itself.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::fonts
{
    struct MeasurerFace;
}

namespace browser::layout
{
    // What a font tells layout about itself, in pixels.
    struct FontMetrics
    {
        float ascent = 0;
        float descent = 0;
        float xHeight = 0;
        float capHeight = 0;
        float zeroAdvance = 0; // the advance of "0" (the ch unit)
        float lineSpacing = 0; // the normal line height
        uint8_t hasDecoration = 0;
        float underlineOffset = 0; // positive below the baseline
        float underlineThickness = 0;
        float strikeoutPosition = 0; // positive above the baseline
        float strikeoutThickness = 0;
    };

    // A text rendered into 8-bit coverage, placed relative to the pen origin
    // on the baseline (top is negative above it).
    struct TextMask
    {
        int32_t left = 0;
        int32_t top = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        core::Array<uint8_t> coverage; // width x height bytes, rows top to bottom
        float advance = 0;
    };

    // How far the ink of a text's glyphs may reach from its pen origin on the baseline, in pixels:
    // above and below the baseline, left of the origin and right past the end of its advance. A
    // glyph may paint outside its text's line box (a capital with stacked marks, a descender under a
    // face's declared descent, a mark hanging left of its base).
    struct TextInkReach
    {
        float above = 0;
        float below = 0;
        float left = 0;
        float right = 0;
    };

    // A text's glyph outlines, placed as RasteriseText places its glyphs (at fractional pens), in
    // pixels from the pen origin on the baseline with y growing down.
    struct TextOutline
    {
        enum Verb : uint8_t
        {
            Move,  // one point
            Line,  // one point
            Quad,  // a control point and an end
            Cubic, // two control points and an end
            Close,
        };
        // Set by the caller: false when only the ink box is wanted (no verbs or points are made).
        bool withPath = true;
        core::Array<uint8_t> verbs;
        core::Array<float> points; // x, y pairs
        // The box of the glyphs' ink, each glyph's outline bounds rounded out to whole pixels from
        // its pen; all 0 when no glyph has ink.
        bool hasInk = false;
        float inkLeft = 0;
        float inkTop = 0;
        float inkRight = 0;
        float inkBottom = 0;
    };

    class TextMeasurer
    {
    public:
        virtual ~TextMeasurer() = default;

        // A new measurer that also knows a document's loaded web faces, or
        // null when this measurer cannot take fonts.
        virtual core::Ptr<TextMeasurer> FontHandle(const core::Array<fonts::MeasurerFace>& faces) = 0;
        // Called on a new measurer with the one it replaces, so that it can
        // take over fonts already made; null or itself changes nothing.
        virtual void ReleaseFont(TextMeasurer* previous) = 0;
        // The advance of the UTF-8 text, without letter or word spacing.
        virtual float TextWidth(core::StringView text, const style::ComputedStyle& style) = 0;
        virtual layout::FontMetrics FontMetrics(const style::ComputedStyle& style) = 0;
        // The advance of U+6C34 (the ic unit).
        virtual float IdeographAdvance(const style::ComputedStyle& style) = 0;
        // The text at the style's size times scale, spacing applied, into
        // mask; false when there is nothing to draw with.
        virtual bool RasteriseText(core::StringView text, const style::ComputedStyle& style, float scale,
                                   TextMask& mask) = 0;
        // Whether the style's first available font has a glyph of its own for the code point
        // (fallback fonts aside). A measurer that cannot tell answers true.
        virtual bool PrimaryFontHasGlyph(uint32_t, const style::ComputedStyle&) { return true; }
        // How far the text's glyphs may reach (a bound over the faces drawing it, from their glyphs'
        // bounding boxes); false, out untouched, when the measurer cannot tell, and then the text's
        // ink is taken to lie within about an em of its line box.
        virtual bool TextInk(core::StringView, const style::ComputedStyle&, TextInkReach&) { return false; }
        // The text's glyph outlines at the style's size times scale, spacing applied, as
        // RasteriseText draws it; false, out unspecified, when the measurer has no outlines for it.
        virtual bool OutlineText(core::StringView, const style::ComputedStyle&, float, TextOutline&) { return false; }

    protected:
        TextMeasurer() = default;
        TextMeasurer(const TextMeasurer&) = default;
        TextMeasurer& operator=(const TextMeasurer&) = default;
    };
}
