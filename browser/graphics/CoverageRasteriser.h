#pragma once

// browser::graphics::CoverageRasteriser: exact-area anti-aliased coverage of
// polygons (the edges of a FlatPath in device pixels) over an integer pixel
// rectangle, resolved a row at a time into coverage in 0..1 under the
// non-zero or the even-odd rule. No supersampling: a pixel's coverage is the
// area of its square inside the polygon. RectangleCoverage is the fast path
// for a single axis-aligned rectangle (three resolved rows answer all rows).
//
// Hostile coordinates are safe: edges with an infinite or NaN coordinate are
// dropped, far coordinates are clipped (in double precision) to a bounded
// box around the rectangle before any slope arithmetic, and every cell index
// is clamped before use, so nothing is written outside the cells.
// Reset raises core::OutOfMemory when the cells cannot be allocated (the
// rasteriser is then empty); nothing else throws.

#include "browser/graphics/Path.h"
#include "core/Array.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::graphics
{
    // 0 non-zero, 1 even-odd; interfaces take it as a flag (true: even-odd).
    enum class FillRule : uint8_t
    {
        NonZero = 0,
        EvenOdd = 1,
    };

    // The integer rectangle enclosing a float rectangle; all zeros for a
    // negative or NaN size. Edges are clamped to [-1e8, 1e8].
    core::Rect<int> EnclosingPixelRect(FloatRect rect) noexcept;

    // Turn width cells of one row into width coverage values.
    void ResolveNonZeroRow(const float* cells, int64_t width, float* out) noexcept;
    void ResolveEvenOddRow(const float* cells, int64_t width, float* out) noexcept;

    class CoverageRasteriser
    {
    public:
        // Clears what the previous use touched and takes the new rectangle.
        void Reset(core::Rect<int> rect);
        // One directed edge in device coordinates.
        void AddLine(FloatPoint p0, FloatPoint p1) noexcept;
        // Every polyline of two or more points, with its closing edge.
        void AddPath(const FlatPath& path) noexcept;
        // An edge already clipped to the rectangle (coordinates relative to it).
        void AccumulateEdge(float x0, float y0, float x1, float y1) noexcept;

        // Resolves row (relative to the rectangle's top) into rect.width values.
        void ResolveRow(int32_t row, bool evenOdd, float* out) const noexcept;
        // The cells of a row that edges reached, first to last (inclusive; may run past the
        // row's width); false when none did. Every other cell of the row is 0.
        bool TouchedSpan(int32_t row, int32_t& first, int32_t& last) const noexcept;

        const core::Rect<int>& Rect() const noexcept { return m_rect; }
        uint64_t Stride() const noexcept { return m_stride; }
        const float* Cells() const noexcept { return m_cells.Data(); }

    private:
        // Edges of a clipped piece, coordinates relative to the rectangle.
        void AddClippedLine(float x0, float y0, float x1, float y1) noexcept;

        core::Rect<int> m_rect;
        uint64_t m_stride = 0;
        core::Array<float> m_cells;
        core::Array<int32_t> m_rowStarts;
        core::Array<int32_t> m_rowEnds;
    };

    class RectangleCoverage
    {
    public:
        core::Rect<int> rect;
        int32_t firstRow = 0;
        int32_t endRow = 0;
        // 4 × width: first covered row, every middle row, last covered row, zeros.
        core::Array<float> rows;
        core::Array<float> scratch;

        // True and the record filled when the path is one axis-aligned
        // rectangle; false otherwise (use the general rasteriser).
        static bool Build(RectangleCoverage& record, const FlatPath& path, core::Rect<int> pixelRect, bool evenOdd);

        // The resolved coverage of a row relative to the rectangle's top.
        const float* Row(int32_t row) const noexcept;
    };
}
