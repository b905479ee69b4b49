#pragma once

// browser::fonts TrueType glyph records: a glyf description taken apart into
// points, contours, components and instructions, written back compactly
// after its points have moved, and its final outline collected with
// components resolved (for bounds).
//
// Reading answers false for a description that ends early or whose end
// points do not rise. Writing and collecting cannot fail; only
// core::OutOfMemory escapes.

#include "browser/fonts/FontVariations.h"

#include "core/Array.h"

#include <cstdint>

namespace browser::fonts
{
    struct ComponentRecord
    {
        uint16_t flags = 0;
        uint16_t glyphIndex = 0;
        // An x and y offset with ARGS_ARE_XY_VALUES, else parent and child point numbers.
        int32_t argument1 = 0;
        int32_t argument2 = 0;
        // The 2, 4 or 8 bytes of the scale as read, written back unchanged.
        core::Array<uint8_t> transform;
        // (x, y) becomes (a x + c y, b x + d y).
        double a = 1, b = 0, c = 0, d = 1;
    };

    struct GlyphRecord
    {
        bool empty = true;
        bool composite = false;
        bool overlapSimple = false;
        bool hasBounds = false;
        int16_t xMin = 0;
        core::Array<uint16_t> endPoints;
        core::Array<uint8_t> onCurve;
        core::Array<double> x;
        core::Array<double> y;
        core::Array<ComponentRecord> components;
        core::Array<uint8_t> instructions;
        // Varied coordinates of the points, or of a composite's component offsets.
        core::Array<int32_t> finalX;
        core::Array<int32_t> finalY;
        int32_t boundsXMin = 0, boundsYMin = 0, boundsXMax = 0, boundsYMax = 0;
        int32_t advance = 0;
        int32_t leftSideBearing = 0;

        // Points of a simple glyph, components of a composite one.
        uint64_t PointCount() const noexcept { return composite ? components.Count() : x.Count(); }
    };

    // Glyph flag bits.
    inline constexpr uint32_t GlyphOnCurve = 0x01;
    inline constexpr uint32_t GlyphXShort = 0x02;
    inline constexpr uint32_t GlyphYShort = 0x04;
    inline constexpr uint32_t GlyphRepeat = 0x08;
    inline constexpr uint32_t GlyphXSameOrPositive = 0x10;
    inline constexpr uint32_t GlyphYSameOrPositive = 0x20;
    inline constexpr uint32_t GlyphOverlapSimple = 0x40;

    // Component flag bits.
    inline constexpr uint32_t ComponentArgsAreWords = 0x0001;
    inline constexpr uint32_t ComponentArgsAreXY = 0x0002;
    inline constexpr uint32_t ComponentHaveScale = 0x0008;
    inline constexpr uint32_t ComponentMore = 0x0020;
    inline constexpr uint32_t ComponentHaveXYScale = 0x0040;
    inline constexpr uint32_t ComponentHaveTwoByTwo = 0x0080;
    inline constexpr uint32_t ComponentHaveInstructions = 0x0100;
    inline constexpr uint32_t ComponentScaledOffset = 0x0800;
    inline constexpr uint32_t ComponentUnscaledOffset = 0x1000;

    // Read the description behind the 10-byte glyph header.
    bool ReadSimpleGlyph(TableReader& reader, int32_t numberOfContours, GlyphRecord& record);
    bool ReadCompositeGlyph(TableReader& reader, GlyphRecord& record);

    // Reads a whole glyph (header and description); on failure the record
    // is left empty and the result is false.
    bool ReadGlyph(const uint8_t* data, uint64_t length, GlyphRecord& record);

    // Append the description (without the header), from the final coordinates.
    void PackSimpleGlyph(const GlyphRecord& record, core::Array<uint8_t>& out);
    void PackCompositeGlyph(const GlyphRecord& record, core::Array<uint8_t>& out);

    // Work limit of one outline collection: components visited plus points
    // appended. Nested composites that share components could otherwise
    // take time exponential in their depth.
    inline constexpr uint64_t OutlinePointBudget = 1u << 20;

    // Appends the final points of a glyph, components resolved, nothing
    // beyond depth 16 or once budget (decremented) runs out.
    void CollectOutlinePoints(const core::Array<GlyphRecord>& records, uint32_t glyphIndex, uint32_t depth,
                              core::Array<double>& xs, core::Array<double>& ys, uint64_t& budget);
    inline void CollectOutlinePoints(const core::Array<GlyphRecord>& records, uint32_t glyphIndex, uint32_t depth,
                                     core::Array<double>& xs, core::Array<double>& ys)
    {
        uint64_t budget = OutlinePointBudget;
        CollectOutlinePoints(records, glyphIndex, depth, xs, ys, budget);
    }
}
