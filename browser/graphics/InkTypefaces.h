#pragma once

// browser::graphics::InkTypefaceFor: the system's font engine under Wine draws every glyph cut at
// the ascent and descent its font declares (the OS/2 win metrics, else hhea), so a glyph whose ink
// rises or falls past them (DejaVu Sans's capitals with two accents, a face that declares no
// descent) loses that ink. The ink twin of such a font is a copy of its file that declares the
// extent of its glyphs' bounding box (head) instead, under a name of its own: the same em, glyphs
// and advances, drawn whole. Glyphs are drawn from the twin and measured from the font itself.
//
// FontInkReach tells from the same bounding box how far a font's glyphs may paint from the pen, so
// that what decides where a text run paints (damage, culling) covers all its ink.
//
// One twin per font file for the process, made on first use and kept (the system never releases a
// private font registration anyway), up to a bound past which fonts are drawn as the system draws
// them. Safe from any thread.

#include "browser/layout/TextMeasurer.h"

namespace vyr::graphics
{
    class GDIFont;
    class Typeface;
}

namespace browser::graphics
{
    // The twin of the font's file, or null when the font's glyphs stay within what it declares, its
    // file cannot be read or the twin cannot be registered.
    vyr::graphics::Typeface* InkTypefaceFor(vyr::graphics::GDIFont& font);

    // How far the font's glyphs reach from the pen on the baseline at size pixels per em, from the
    // bounds of its glyphs' outlines once InkTypefaceFor has seen its file (else from its head
    // table's box), rounded out to whole pixels and one more; false, out untouched, when its head
    // table cannot be read or is not sound.
    bool FontInkReach(vyr::graphics::GDIFont& font, float size, layout::TextInkReach& out);
}
