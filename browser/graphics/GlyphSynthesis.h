#pragma once

// Oblique and bold glyphs made from an upright face at its own weight, for text that asks for a
// style or a weight its family has no face of: the glyph's outline is slanted (x grows by a
// quarter of the height above the baseline) and grown outwards on every side, its advance left as
// it is. The figures are font synthesis's usual defaults: a skew of -0.25 and an outline grown by
// size / 24 at 9 px and below to size / 32 at 36 px and above, linear between.
//
// Outlines are verbs (browser::layout::TextOutline::Verb, the numbering of
// vyr::graphics::GDIFont::OutlineVerb) over x, y pairs in pixels from the pen on the baseline,
// y growing down. Nothing here throws but core::OutOfMemory.

#include "browser/graphics/Path.h"
#include "core/Array.h"

#include <cstdint>

namespace browser::graphics
{
    // Bits of a glyph's synthesis.
    inline constexpr uint8_t SyntheticItalic = 1;
    inline constexpr uint8_t SyntheticBold = 2;

    // How far a synthetic oblique moves a point right for each pixel it lies above the baseline.
    inline constexpr float SyntheticItalicSkew = 0.25f;
    // The least weight asked for that a lighter face draws with synthetic bold.
    inline constexpr uint32_t SyntheticBoldWeight = 600;
    // A face this heavy or heavier is bold already.
    inline constexpr uint32_t BoldFaceWeight = 600;

    // The synthesis a face of faceWeight and faceItalic needs to draw the weight and style asked.
    uint8_t GlyphSynthesisFor(uint32_t weight, bool italic, uint32_t faceWeight, bool faceItalic) noexcept;

    // How much wider and taller synthetic bold makes a glyph at a size in pixels (half on each side).
    float SyntheticBoldGrowth(float size) noexcept;

    // Slants and grows the outline's points in place as the synthesis asks. Points of a malformed
    // run of verbs (too few points) are left where they are.
    void SynthesiseOutline(const uint8_t* verbs, uint64_t verbCount, core::Array<float>& points, uint8_t synthesis,
                           float size);

    // Appends the outline (pointCount x, y pairs) to the path, each point at (originX + x * scaleX,
    // originY + y); the outline ends at a verb short of its points.
    void AppendOutlinePath(const uint8_t* verbs, uint64_t verbCount, const float* points, uint64_t pointCount,
                           double originX, double originY, double scaleX, PathBuilder& path);

    // The coverage of an outline filled by the non-zero rule: its bounds rounded out to pixels
    // (left, top, width, height from the pen on the baseline) and width x height bytes, rows top to
    // bottom. False, nothing written, when it has no area or more pixels than maxPixels.
    bool RasteriseOutline(const uint8_t* verbs, uint64_t verbCount, const core::Array<float>& points,
                          uint64_t maxPixels, int32_t& left, int32_t& top, uint32_t& width, uint32_t& height,
                          core::Array<uint8_t>& coverage);
}
