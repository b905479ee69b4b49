/*
 * Replays a display list in software into an R8G8B8A8 image. Paint walks the items in order while
 * a stack of clip boxes and a stack of layers track what is open; drawing goes to the top layer's
 * surface or, with no layer open, to the target. Layer pixels are premultiplied and are blended
 * down through the layer's rounded shape when it is popped. The layer at depth n uses buffer n,
 * whose dirty box says what to blend and what to clear later, so a routine that draws has to
 * report its area through GrowDirtyRect. Whole paints also age the caches, while partial ones can
 * start from saved pixels.
 */
#include "browser/graphics/ImagePainter.h"

#include "browser/graphics/Blend.h"
#include "browser/graphics/Composite.h"
#include "browser/graphics/GlyphCache.h"

#include "core/Exception.h"
#include "vyr/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::graphics
{
    namespace
    {
        // A box kept with more corner pixels than this is worked out at each paint.
        constexpr uint64_t cornerMaskShapeLimit = 65536;
        // Both limits apply together: masks summed over the kept boxes, at four bytes each and so
        // 4 MiB, and the number of boxes.
        constexpr uint64_t cornerMaskTotalLimit = 1048576;
        constexpr uint64_t cornerMaskEntryLimit = 8192;

        // FNV-1a over the raw bytes of the shape. Working on bytes agrees with the memcmp in
        // KeepCornerMasks: 0.0 and -0.0 count as different in both. It needs a shape without
        // padding, which the static_assert there checks.
        uint64_t HashRoundedRectBits(const paint::RoundedRect& shape) noexcept
        {
            uint64_t hash = 14695981039346656037ull;
            const auto* bytes = reinterpret_cast<const unsigned char*>(&shape);
            for (uint64_t i = 0; i < sizeof shape; ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
            return hash;
        }
    }

    namespace
    {
        // Well inside the range of int32_t, so that the difference of two limited coordinates
        // still fits: 1e9 - (-1e9) is 2e9, below 2147483647.
        constexpr double painterCoordinateLimit = 1e9;

        // Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. The
        // comparisons are negated so that NaN, which has no defined conversion to an integer, ends
        // at the lower limit.
        int32_t PainterSnap(float v) noexcept
        {
            const double snapped = std::floor(double(v) + 0.5);
            if (!(snapped > -painterCoordinateLimit))
                return int32_t(-painterCoordinateLimit);
            if (!(snapped < painterCoordinateLimit))
                return int32_t(painterCoordinateLimit);
            return int32_t(snapped);
        }

        // NaN fails both comparisons inside clamp and comes out unchanged, so it is tested
        // afterwards and becomes 0.
        int32_t PainterFloor(double v) noexcept
        {
            v = std::clamp(v, -painterCoordinateLimit, painterCoordinateLimit);
            return std::isnan(v) ? 0 : int32_t(std::floor(v));
        }

        // Used with PainterFloor to round a span outwards: 2.1 to 4.2 becomes columns 2 to 5, the
        // end not included.
        int32_t PainterCeil(double v) noexcept
        {
            v = std::clamp(v, -painterCoordinateLimit, painterCoordinateLimit);
            return std::isnan(v) ? 0 : int32_t(std::ceil(v));
        }

        // Boxes that do not meet give an empty box instead of a negative one: 0 to 10 with 20 to
        // 30 first gives 20 to 10, then the end is raised to 20. Callers depend on this when they
        // cast a width to an unsigned type.
        PixelBox IntersectBoxes(const PixelBox& a, const PixelBox& b) noexcept
        {
            PixelBox r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
            r.x1 = std::max(r.x1, r.x0);
            r.y1 = std::max(r.y1, r.y0);
            return r;
        }

        // Expects a straight colour, so only the alpha byte is scaled: 255 at 0.5 becomes 128. A
        // faint colour can round to alpha 0, as 1 at 0.25 does, which is why callers test the
        // alpha again.
        uint32_t WithAlpha(uint32_t colour, double alphaFactor) noexcept
        {
            const uint32_t alpha = uint32_t(int((colour >> 24) * alphaFactor + 0.5));
            return (colour & 0x00ffffffu) | (std::min(alpha, 255u) << 24);
        }

        // One premultiplied float colour (0-255 channels) over a pixel.
        void BlendPremultipliedPixel(uint8_t* p, const float colour[4]) noexcept
        {
            // The pixel keeps 1 - a of itself, while the colour is added as it is because its
            // channels already contain the alpha. The 0.5 rounds, and the minimum stops 255.5 from
            // leaving the byte's range.
            const float a = colour[3] / 255.0f;
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::min(255.0f, p[c] * (1 - a) + colour[c] + 0.5f));
            p[3] = uint8_t(std::min(255.0f, p[3] * (1 - a) + colour[3] + 0.5f));
        }

        // Which side of a ring a point belongs to: 0 top, 1 right, 2 bottom, 3 left.
        struct RingQuad
        {
            // The corners in order round the outline, in either direction; QuadHolds joins each to
            // the next and the last to the first.
            float x[4];
            float y[4];
        };

        // Takes the sign of the cross product of each edge with the vector to the point, so the
        // winding does not matter. For the square (0,0), (4,0), (4,4), (0,4) the point (5,2) gives
        // 8 on the first edge and -4 on the second, so it is outside.
        bool QuadHolds(const RingQuad& quad, float px, float py) noexcept
        {
            // Convex, with edges on the boundary counting as inside: the point
            // is on one side of (or on) every edge.
            bool positive = false;
            bool negative = false;
            for (int i = 0; i < 4; ++i)
            {
                const int j = (i + 1) & 3;
                const float cross = (quad.x[j] - quad.x[i]) * (py - quad.y[i]) - (quad.y[j] - quad.y[i]) * (px - quad.x[i]);
                if (cross > 0)
                    positive = true;
                else if (cross < 0)
                    negative = true;
            }
            return !(positive && negative);
        }

        // Cuts the band between the two rectangles into four quads and returns the first that
        // holds the point; the radii play no part. A point on a shared diagonal therefore goes to
        // the lower number: with outer 0 to 100 and inner 10 to 90 on both axes, (5,5) lies on the
        // top and left quads and gives 0. The ring drawing depends on this order being the same
        // for each sample.
        int RingSideAt(const paint::RoundedRect& outer, const paint::RoundedRect& inner, float px, float py) noexcept
        {
            const float ol = outer.x, ot = outer.y, orr = outer.x + outer.width, ob = outer.y + outer.height;
            const float il = inner.x, it = inner.y, ir = inner.x + inner.width, ib = inner.y + inner.height;
            const RingQuad quads[4] = {
                {{ol, orr, ir, il}, {ot, ot, it, it}},
                {{orr, orr, ir, ir}, {ot, ob, ib, it}},
                {{orr, ol, il, ir}, {ob, ob, ib, ib}},
                {{ol, ol, il, il}, {ob, ot, it, ib}},
            };
            for (int side = 0; side < 4; ++side)
                if (QuadHolds(quads[side], px, py))
                    return side;
            // Reached by points in none of the quads, such as those inside the inner rectangle but
            // outside its rounded corner. The diagonal of the nearest corner is extended to
            // decide: with outer 0 to 100 and inner 10 to 90, (12,11) has diagonalY 12 and is top,
            // while (11,12) has diagonalY 11 and is left.
            const float cx = ol + outer.width / 2;
            const float cy = ot + outer.height / 2;
            const bool leftHalf = px < cx;
            const bool upperHalf = py < cy;
            const float cornerX = leftHalf ? ol : orr;
            const float cornerY = upperHalf ? ot : ob;
            const float innerX = leftHalf ? il : ir;
            const float innerY = upperHalf ? it : ib;
            const float dx = innerX - cornerX;
            const float dy = innerY - cornerY;
            // The vertical side has no thickness here, so the point goes to top or bottom, and the
            // division by dx below is avoided.
            if (dx == 0)
                return upperHalf ? 0 : 2;
            // On the horizontal side of the diagonal: closer to the outer edge
            // by row than the diagonal is at this column.
            const float t = (px - cornerX) / dx;
            const float diagonalY = cornerY + t * dy;
            const bool horizontalSide = upperHalf ? py <= diagonalY : py >= diagonalY;
            if (horizontalSide && dy != 0)
                return upperHalf ? 0 : 2;
            return leftHalf ? 3 : 1;
        }
    }

    // Blends a straight packed colour into a premultiplied pixel. Modes 1 to 4 are multiply,
    // screen, minimum and maximum, each worked out per channel against the stored value; 0 uses
    // the colour itself. Modes from 5 up go through FillSpan as a span of one pixel, so they are
    // implemented in one place.
    void BlendColourPixel(uint8_t* pixel, uint32_t colour, uint8_t blendMode) noexcept
    {
        if (blendMode >= 5)
        {
            FillSpan(pixel, 1, colour, blendMode);
            return;
        }
        const uint32_t ca = colour >> 24;
        for (int c = 0; c < 3; ++c)
        {
            const uint32_t s = (colour >> (8 * c)) & 255;
            const uint32_t p = pixel[c];
            uint32_t blended = s;
            switch (blendMode)
            {
            case 1: blended = s * p / 255; break;
            case 2: blended = 255 - (255 - s) * (255 - p) / 255; break;
            case 3: blended = std::min(s, p); break;
            case 4: blended = std::max(s, p); break;
            default: break;
            }
            // Adding 127 rounds the integer division: blended 200 with alpha 128 over 100 is
            // (25600 + 12700 + 127) / 255 = 150. Full alpha would give exactly the blended value,
            // so it skips the arithmetic.
            pixel[c] = uint8_t(ca == 255 ? blended : (blended * ca + p * (255 - ca) + 127) / 255);
        }
        // Alpha is combined the same way whatever the blend mode: 128 over 128 gives 128 + 64 =
        // 192. The sum cannot pass 255, since the second term is at most 255 - ca.
        pixel[3] = uint8_t(ca == 255 ? 255 : ca + (pixel[3] * (255 - ca) + 127) / 255);
    }

    // Rounds the two edges rather than the position and the size, so that shapes meeting at an
    // edge still meet: x 10.4 with width 5.3 ends at 15.7 and becomes 10 to 16, width 6, where
    // rounding the width would give 5. Negative sizes become 0, and the radii are carried over
    // unchanged.
    paint::RoundedRect SnapRoundedRect(const paint::RoundedRect& shape, float ox, float oy) noexcept
    {
        paint::RoundedRect snapped = shape;
        const int32_t x = PainterSnap(shape.x - ox);
        const int32_t y = PainterSnap(shape.y - oy);
        snapped.x = float(x);
        snapped.y = float(y);
        snapped.width = float(std::max(0, PainterSnap(shape.x - ox + shape.width) - x));
        snapped.height = float(std::max(0, PainterSnap(shape.y - oy + shape.height) - y));
        return snapped;
    }

    // Works out the edges, the columns and rows touched, and a pixel box for each rounded corner,
    // so that later queries only compare and look up. Corners are numbered clockwise from the
    // upper left: 0 upper left, 1 upper right, 2 lower right, 3 lower left, with a horizontal and
    // a vertical radius each.
    RoundedRectCoverage::RoundedRectCoverage(const paint::RoundedRect& shape) noexcept
    {
        m_left = shape.x;
        m_top = shape.y;
        m_right = shape.x + shape.width;
        m_bottom = shape.y + shape.height;
        columnsBegin = PainterFloor(m_left);
        columnsEnd = PainterCeil(m_right);
        rowsBegin = PainterFloor(m_top);
        rowsEnd = PainterCeil(m_bottom);
        // Columns lying wholly between the left and right edges. For edges 2.25 and 9.5 the shape
        // touches columns 2 to 10 but fills only 3 to 9, the ends not included.
        m_fullBegin = PainterCeil(m_left);
        m_fullEnd = PainterFloor(m_right);
        for (int corner = 0; corner < 4; ++corner)
        {
            const float rx = shape.radii[corner * 2];
            const float ry = shape.radii[corner * 2 + 1];
            // A corner needs both radii above 0 to be curved; otherwise it is square and its
            // centre, radii and box are not filled in. The code below tests this flag before it
            // relies on them.
            m_rounded[corner] = rx > 0 && ry > 0;
            if (!m_rounded[corner])
                continue;
            const bool left = corner == 0 || corner == 3;
            const bool top = corner == 0 || corner == 1;
            m_radiusX[corner] = rx;
            m_radiusY[corner] = ry;
            m_centreX[corner] = left ? m_left + rx : m_right - rx;
            m_centreY[corner] = top ? m_top + ry : m_bottom - ry;
            // The pixels that the corner's quarter ellipse can touch, rounded outwards: a left
            // edge at 0 with radius 4.5 gives columns 0 to 5. Pixels outside these boxes have
            // straight edges only, which PixelCoverage and RowRun rely on.
            PixelBox& box = m_cornerBox[corner];
            box.x0 = left ? PainterFloor(m_left) : PainterFloor(double(m_right) - rx);
            box.x1 = left ? PainterCeil(double(m_left) + rx) : PainterCeil(m_right);
            box.y0 = top ? PainterFloor(m_top) : PainterFloor(double(m_bottom) - ry);
            box.y1 = top ? PainterCeil(double(m_top) + ry) : PainterCeil(m_bottom);
        }
    }

    // The right and bottom edges are excluded so that two shapes sharing an edge do not both claim
    // a sample. A sample that lies past a corner's centre on both axes is then tested against that
    // ellipse. With radius 4 at the origin, (1,1) gives 1.125 and is outside, while (1.5,1.5)
    // gives 0.78 and is inside.
    bool RoundedRectCoverage::SampleInside(float sx, float sy) const noexcept
    {
        if (!(m_left <= sx && sx < m_right && m_top <= sy && sy < m_bottom))
            return false;
        for (int corner = 0; corner < 4; ++corner)
        {
            if (!m_rounded[corner])
                continue;
            const bool left = corner == 0 || corner == 3;
            const bool top = corner == 0 || corner == 1;
            const bool beyondX = left ? sx < m_centreX[corner] : sx > m_centreX[corner];
            const bool beyondY = top ? sy < m_centreY[corner] : sy > m_centreY[corner];
            if (!beyondX || !beyondY)
                continue;
            const float dx = (sx - m_centreX[corner]) / m_radiusX[corner];
            const float dy = (sy - m_centreY[corner]) / m_radiusY[corner];
            return dx * dx + dy * dy <= 1;
        }
        return true;
    }

    // Adds the areas of the rounded corners' boxes, counting overlapping pixels once per box. It
    // has to match the layout made by KeepMasksIn, because the mask array is sized by this count.
    uint64_t RoundedRectCoverage::CornerPixelCount() const noexcept
    {
        uint64_t count = 0;
        for (int corner = 0; corner < 4; ++corner)
            if (m_rounded[corner])
                count += uint64_t(m_cornerBox[corner].x1 - m_cornerBox[corner].x0) *
                         uint64_t(m_cornerBox[corner].y1 - m_cornerBox[corner].y0);
        return count;
    }

    // Lends the coverage an array with CornerPixelCount entries, each holding a mask or
    // MaskNotWorkedOut. The array is not owned and has to outlive the queries. Corners lie one
    // after another: four boxes of 4 x 4 start at 0, 16, 32 and 48.
    void RoundedRectCoverage::KeepMasksIn(uint32_t* masks) noexcept
    {
        m_keptMasks = masks;
        uint64_t start = 0;
        for (int corner = 0; corner < 4; ++corner)
        {
            m_keptStart[corner] = start;
            if (m_rounded[corner])
                start += uint64_t(m_cornerBox[corner].x1 - m_cornerBox[corner].x0) *
                         uint64_t(m_cornerBox[corner].y1 - m_cornerBox[corner].y0);
        }
    }

    // Returns which of the pixel's 16 samples are inside. Although const, it writes to the lent
    // array: a corner mask is worked out when first asked for and read back later. Where corner
    // boxes overlap, the first one supplies the slot, and the mask is the same either way because
    // it is worked out from the whole shape.
    uint32_t RoundedRectCoverage::SampleMask(int32_t px, int32_t py) const noexcept
    {
        if (m_keptMasks != nullptr)
            for (int corner = 0; corner < 4; ++corner)
            {
                const PixelBox& box = m_cornerBox[corner];
                if (!m_rounded[corner] || px < box.x0 || px >= box.x1 || py < box.y0 || py >= box.y1)
                    continue;
                // Row by row within the corner's box: for a box 4 wide at (10,20), pixel (12,21)
                // is entry 1 * 4 + 2 = 6.
                uint32_t& kept = m_keptMasks[m_keptStart[corner] + uint64_t(py - box.y0) * uint64_t(box.x1 - box.x0) +
                                             uint64_t(px - box.x0)];
                if (kept == MaskNotWorkedOut)
                    kept = WorkOutSampleMask(px, py);
                return kept;
            }
        return WorkOutSampleMask(px, py);
    }

    uint32_t RoundedRectCoverage::WorkOutSampleMask(int32_t px, int32_t py) const noexcept
    {
        // SampleInside for each of the 16 samples, with a sample row's vertical terms worked out
        // once for its four samples: the same comparisons and the same arithmetic, in its order.
        float sampleX[4];
        // Samples sit at the centres of a 4 x 4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
        // pixel.
        for (int j = 0; j < 4; ++j)
            sampleX[j] = float(px) + 0.125f + 0.25f * float(j);
        // Bit i * 4 + j is sample row i, column j, so bit 0 is the upper left sample and bit 15
        // the lower right. DrawRing decodes the mask by the same layout.
        uint32_t mask = 0;
        for (int i = 0; i < 4; ++i)
        {
            const float sy = float(py) + (float(i) + 0.5f) / 4;
            if (!(m_top <= sy && sy < m_bottom))
                continue;
            bool beyondY[4];
            float dySquared[4] = {};
            for (int corner = 0; corner < 4; ++corner)
            {
                const bool top = corner == 0 || corner == 1;
                // Includes the rounded test, so the inner loop can pass over square corners by
                // this flag alone.
                beyondY[corner] = m_rounded[corner] && (top ? sy < m_centreY[corner] : sy > m_centreY[corner]);
                if (beyondY[corner])
                {
                    const float dy = (sy - m_centreY[corner]) / m_radiusY[corner];
                    dySquared[corner] = dy * dy;
                }
            }
            for (int j = 0; j < 4; ++j)
            {
                const float sx = sampleX[j];
                if (!(m_left <= sx && sx < m_right))
                    continue;
                bool inside = true;
                for (int corner = 0; corner < 4; ++corner)
                {
                    if (!beyondY[corner])
                        continue;
                    const bool left = corner == 0 || corner == 3;
                    if (!(left ? sx < m_centreX[corner] : sx > m_centreX[corner]))
                        continue;
                    const float dx = (sx - m_centreX[corner]) / m_radiusX[corner];
                    inside = dx * dx + dySquared[corner] <= 1;
                    // The first corner that the sample lies beyond decides, as in SampleInside.
                    // Without the break, a later corner with an overlapping box could overwrite
                    // the answer.
                    break;
                }
                if (inside)
                    mask |= 1u << (i * 4 + j);
            }
        }
        return mask;
    }

    // Gives the covered fraction of a pixel, from 0 to 1. Pixels in a rounded corner's box are
    // counted by samples, so 12 set bits give 0.75; the others have straight edges and get their
    // exact area.
    float RoundedRectCoverage::PixelCoverage(int32_t px, int32_t py) const noexcept
    {
        if (px < columnsBegin || px >= columnsEnd || py < rowsBegin || py >= rowsEnd)
            return 0;
        for (int corner = 0; corner < 4; ++corner)
        {
            const PixelBox& box = m_cornerBox[corner];
            if (m_rounded[corner] && px >= box.x0 && px < box.x1 && py >= box.y0 && py < box.y1)
                return float(__builtin_popcount(SampleMask(px, py))) / 16;
        }
        const float fx = float(px);
        const float fy = float(py);
        // Horizontal overlap times vertical overlap: with the left edge at 2.25 and the top at
        // 0.5, the pixel at column 2, row 0 gets 0.75 * 0.5 = 0.375.
        return (std::min(fx + 1, m_right) - std::max(fx, m_left)) * (std::min(fy + 1, m_bottom) - std::max(fy, m_top));
    }

    // Finds the columns of a row that all share one coverage, returned in vertical, so callers can
    // fill them in one go and ask PixelCoverage for the rest. For a box from 0 to 20 with radii of
    // 4, row 1 gives 4 to 16 and row 10 gives 0 to 20. A row outside the shape gives an empty run
    // and a vertical of 0.
    void RoundedRectCoverage::RowRun(int32_t row, int32_t& runStart, int32_t& runEnd, float& vertical) const noexcept
    {
        runStart = m_fullBegin;
        runEnd = m_fullEnd;
        vertical = 0;
        if (row < rowsBegin || row >= rowsEnd)
        {
            runEnd = runStart;
            return;
        }
        vertical = std::min(float(row) + 1, m_bottom) - std::max(float(row), m_top);
        for (int corner = 0; corner < 4; ++corner)
        {
            const PixelBox& box = m_cornerBox[corner];
            if (!m_rounded[corner] || row < box.y0 || row >= box.y1)
                continue;
            // A corner box that begins right of the run's start cuts its end, and any other pushes
            // its start. If such a box also stops short of the run's end, columns would remain on
            // both sides of it; one run cannot describe that, so it is made empty and those pixels
            // are handled singly.
            if (box.x0 > runStart)
                runEnd = box.x1 < runEnd ? runStart : std::min(runEnd, box.x0);
            else
                runStart = std::max(runStart, box.x1);
        }
        // Overlapping corners can cross the two ends. Callers subtract them, so the run must not
        // become negative.
        runEnd = std::max(runEnd, runStart);
    }

    // Both caches passed in are borrowed. Without a glyph cache the painter makes one and owns it
    // through m_ownedGlyphCache, so the rest of the code can use m_glyphCache without a null test.
    ImagePainter::ImagePainter(FontCache* fontCache, GlyphCache* glyphCache)
        : m_fontCache(fontCache), m_glyphCache(glyphCache)
    {
        if (m_glyphCache == nullptr)
        {
            m_ownedGlyphCache = core::MakePtr<GlyphCache>();
            m_glyphCache = m_ownedGlyphCache.Get();
        }
    }

    ImagePainter::~ImagePainter() = default;

    // With no update the whole target is painted and the caches are aged afterwards. With one,
    // drawing is limited to that rectangle and the function returns before overlays are collected
    // or anything is aged. The target is not cleared first: items are drawn over what it holds.
    void ImagePainter::Paint(const paint::DisplayList& list, vyr::graphics::Image& target, float scrollX,
                             float scrollY, const UpdateRect* update)
    {
        if (target.Format() != vyr::graphics::PixelFormat::R8G8B8A8)
            throw core::InvalidArgument("The image painter draws into R8G8B8A8 images only");
        // Both stacks are emptied at the start as well as at the end, because an exception during
        // an earlier paint would leave its entries behind.
        m_clipStack.Clear();
        m_layers.Clear();
        m_target = Surface{target.Pixels(), target.Pitch(), int32_t(target.Width()), int32_t(target.Height())};
        const int32_t w = m_target.width;
        const int32_t h = m_target.height;
        if (update != nullptr)
        {
            PixelBox clamped;
            clamped.x0 = update->x < 0 ? 0 : std::min(w, update->x);
            clamped.y0 = update->y < 0 ? 0 : std::min(h, update->y);
            // Added in 64 bits, since the position plus the width can overflow 32. On a target 100
            // wide, x -5 with width 20 gives columns 0 to 15, and an update wholly outside gives
            // an empty box.
            clamped.x1 = std::max(clamped.x0, int32_t(std::min<int64_t>(w, int64_t(update->x) + update->width)));
            clamped.y1 = std::max(clamped.y0, int32_t(std::min<int64_t>(h, int64_t(update->y) + update->height)));
            // Sits at the bottom of the clip stack, so clips pushed by items are cut by it. It is
            // read back below as the snapshot's rectangle.
            m_clipStack.PushBack(clamped);
        }

        m_groups.Clear();
        m_groupBytes = 0;
        m_directItems.Clear();
        m_pending.Clear();
        if (m_directOn && m_liveTable != nullptr && !m_liveTable->IsEmpty())
        {
            core::Array<const vyr::graphics::Image*> keys;
            for (const LiveEntry& entry : *m_liveTable)
                keys.PushBack(entry.key);
            // Looked up again for each paint because IsDirectItem goes by the item's index, which
            // means something only for this list.
            m_directItems = FindDirectImages(list, keys);
        }

        const uint64_t itemCount = list.Items().Count();
        uint64_t first = 0;
        uint64_t saveAt = itemCount;
        if (update != nullptr && m_snapshotOn)
        {
            const PixelBox rect = m_clipStack[0];
            // The snapshot holds the rectangle's pixels as they are just before the first item
            // that can change between paints, so repeated updates need not redraw what lies below
            // it. An empty rectangle or a list without such an item gives itemCount, which turns
            // both restoring and saving off.
            const uint64_t resume = rect.IsEmpty() ? itemCount : SnapshotResumeIndex(list);
            const uint64_t bytes = uint64_t(rect.x1 - rect.x0) * uint64_t(rect.y1 - rect.y0) * 4;
            if (resume < itemCount)
            {
                const Snapshot& saved = m_snapshot;
                // The saved pixels replace the items before resume only if the list, the index,
                // the scroll position and the rectangle are the same; the list is compared by
                // address. The byte count also rejects a snapshot that was set up but whose pixels
                // were not copied, as after an exception.
                if (saved.list == &list && saved.index == resume && saved.scrollX == scrollX &&
                    saved.scrollY == scrollY && saved.rect.x0 == rect.x0 && saved.rect.y0 == rect.y0 &&
                    saved.rect.x1 == rect.x1 && saved.rect.y1 == rect.y1 && saved.pixels.Count() == bytes)
                {
                    const uint64_t rowBytes = uint64_t(rect.x1 - rect.x0) * 4;
                    for (int32_t y = rect.y0; y < rect.y1; ++y)
                        std::memcpy(m_target.pixels + uint64_t(y) * m_target.pitch + uint64_t(rect.x0) * 4,
                                    saved.pixels.Data() + uint64_t(y - rect.y0) * rowBytes, rowBytes);
                    // The skipped items can leave no clip, layer or transform open, because
                    // SnapshotResumeIndex gives an index outside any group.
                    first = resume;
                }
                else
                {
                    ForgetSnapshot();
                    m_snapshot.list = &list;
                    m_snapshot.rect = rect;
                    m_snapshot.scrollX = scrollX;
                    m_snapshot.scrollY = scrollY;
                    m_snapshot.index = resume;
                    // Only noted here; the pixels are copied in the loop, once the items before
                    // this one have been drawn.
                    saveAt = resume;
                }
            }
        }

        // When a transform cannot be opened, its contents are passed over up to the matching pop.
        // A nested push raises the count to 2, its pop brings it back to 1, and the outer pop to
        // 0, so drawing goes on with the item after that.
        uint64_t skipDepth = 0;
        for (uint64_t index = first; index < itemCount; ++index)
        {
            const paint::PaintItem& item = list.Items()[index];
            // Copied from the target itself, which is complete at this point: the index lies
            // outside any group, so no layer holds pixels still to be blended down.
            if (index == saveAt)
            {
                const PixelBox rect = m_snapshot.rect;
                const uint64_t rowBytes = uint64_t(rect.x1 - rect.x0) * 4;
                m_snapshot.pixels.Resize(rowBytes * uint64_t(rect.y1 - rect.y0));
                for (int32_t y = rect.y0; y < rect.y1; ++y)
                    std::memcpy(m_snapshot.pixels.Data() + uint64_t(y - rect.y0) * rowBytes,
                                m_target.pixels + uint64_t(y) * m_target.pitch + uint64_t(rect.x0) * 4, rowBytes);
            }
            if (skipDepth > 0)
            {
                if (item.kind == paint::ItemKind::PushTransform)
                    ++skipDepth;
                else if (item.kind == paint::ItemKind::PopTransform)
                    --skipDepth;
                continue;
            }
            const bool inGroup = !m_groups.IsEmpty();
            // Fixed items ignore the scroll position. Inside a group it is left out as well,
            // because it was handed to PushTransformGroup when the outermost group was opened and
            // would otherwise count twice.
            const float ox = item.fixed || inGroup ? 0 : scrollX;
            const float oy = item.fixed || inGroup ? 0 : scrollY;
            if (item.kind == paint::ItemKind::PushTransform)
            {
                if (item.transformIndex >= list.Transforms().Count() ||
                    !PushTransformGroup(list.Transforms()[item.transformIndex], ox, oy))
                    skipDepth = 1;
                continue;
            }
            if (item.kind == paint::ItemKind::PopTransform)
            {
                if (!m_groups.IsEmpty())
                    PopTransformGroup();
                continue;
            }
            // WalkItem sees a single item and not its place in the list; IsDirectItem needs the
            // index, so it is kept here. A scaled copy goes by the index of its original.
            m_itemIndex = index;
            const float groupScale = inGroup ? m_groups[m_groups.Count() - 1].scale : 1;
            if (groupScale != 1)
            {
                // Scaled in a copy, since the list is const and may be painted again at another
                // scale.
                m_scaledItem = item;
                m_scaledItem.Scale(groupScale);
                WalkItem(m_scaledItem, ox, oy);
            }
            else
                WalkItem(item, ox, oy);
        }
        // A list that ends with groups or layers open still has their pixels in separate buffers.
        // Popping them here brings those pixels to the target.
        while (!m_groups.IsEmpty())
            PopTransformGroup();
        while (!m_layers.IsEmpty())
            PopLayer();
        m_clipStack.Clear();
        // Buffers made for one large group are not kept for the next paint.
        constexpr uint64_t keptLayerBufferBytes = 16777216;
        // The limit equals one layer of 2048 x 2048 pixels at four bytes each. The dirty box is
        // reset along with the pixels because it describes positions in them.
        for (LayerBuffer& buffer : m_layerBuffers)
            if (buffer.pixels.Count() > keptLayerBufferBytes)
            {
                buffer.pixels = core::Array<uint8_t>();
                buffer.dirty = {};
            }
        // A partial paint does not visit what lies outside its rectangle, so ageing the caches
        // here would drop entries that the next whole paint needs.
        if (update != nullptr)
            return;
        CollectOverlays();
        m_glyphCache->EndFrame();
        // Effect results and shadow maps not used in the last whole paint are dropped.
        for (uint64_t i = 0; i < m_effectCache.Count();)
        {
            // Entries carry the counter of the paint that last used them. At counter 7 an entry
            // stamped 7 or 6 stays and one stamped 5 goes.
            if (m_effectCache[i].paintCount + 1 < m_paintCounter)
            {
                m_effectCacheBytes -= uint64_t(m_effectCache[i].width) * uint64_t(m_effectCache[i].height) * 8;
                // The last entry fills the gap so that nothing has to shift, and i does not
                // advance because the moved entry still has to be tested. The check avoids moving
                // an entry onto itself.
                if (i + 1 < m_effectCache.Count())
                    m_effectCache[i] = static_cast<EffectCacheEntry&&>(m_effectCache[m_effectCache.Count() - 1]);
                m_effectCache.RemoveAt(m_effectCache.Count() - 1);
                continue;
            }
            ++i;
        }
        bool cornerMasksStale = false;
        for (const CornerMaskEntry& entry : m_cornerMasks)
            cornerMasksStale = cornerMasksStale || entry.paintCount + 1 < m_paintCounter;
        // Removing masks means rebuilding the index, so it is done only when at least one entry is
        // too old.
        if (cornerMasksStale)
        {
            uint64_t kept = 0;
            m_cornerMaskIndex.Clear();
            m_cornerMaskTotal = 0;
            // Entries are packed towards the front rather than swapped. kept never passes i, so an
            // entry moves only into a slot already dealt with. The index stores positions, so it
            // is refilled with the new ones, and the total is summed again on the way.
            for (uint64_t i = 0; i < m_cornerMasks.Count(); ++i)
            {
                if (m_cornerMasks[i].paintCount + 1 < m_paintCounter)
                    continue;
                if (kept != i)
                    m_cornerMasks[kept] = static_cast<CornerMaskEntry&&>(m_cornerMasks[i]);
                // No hash occurs twice here, because KeepCornerMasks does not add a second box
                // under a hash that is already present.
                m_cornerMaskIndex.Insert(HashRoundedRectBits(m_cornerMasks[kept].shape), kept);
                m_cornerMaskTotal += m_cornerMasks[kept].masks.Count();
                ++kept;
            }
            while (m_cornerMasks.Count() > kept)
                m_cornerMasks.RemoveAt(m_cornerMasks.Count() - 1);
        }
        for (uint64_t i = 0; i < m_shadowCache.Count();)
        {
            if (m_shadowCache[i].paintCount + 1 < m_paintCounter)
            {
                m_shadowCacheTotal -= m_shadowCache[i].map.Count();
                if (i + 1 < m_shadowCache.Count())
                    m_shadowCache[i] = static_cast<ShadowCacheEntry&&>(m_shadowCache[m_shadowCache.Count() - 1]);
                m_shadowCache.RemoveAt(m_shadowCache.Count() - 1);
                continue;
            }
            ++i;
        }
        // Raised by whole paints only, and last, so partial paints that follow stamp their entries
        // with the next whole paint's number and keep them alive through it.
        ++m_paintCounter;
    }

    // A null list matches no list passed to Paint, so the rectangle can stay as it is. Assigning a
    // new array also drops the saved pixels.
    void ImagePainter::ForgetSnapshot() noexcept
    {
        m_snapshot.list = nullptr;
        m_snapshot.index = 0;
        m_snapshot.scrollX = 0;
        m_snapshot.scrollY = 0;
        m_snapshot.pixels = core::Array<uint8_t>();
    }

    // A picture counts as changing when its key is in the substitutions or in the live table,
    // compared by address. Either table may be absent.
    bool ImagePainter::IsChangingPicture(const vyr::graphics::Image* key) const noexcept
    {
        if (m_substitutions != nullptr)
            for (const Substitution& entry : *m_substitutions)
                if (entry.key == key)
                    return true;
        if (m_liveTable != nullptr)
            for (const LiveEntry& entry : *m_liveTable)
                if (entry.key == key)
                    return true;
        return false;
    }

    // Finds where a repeated paint can begin: the first changing picture or, when that lies inside
    // a clip, layer, mask or transform, the start of the outermost group around it. For a fill, a
    // clip push, a layer push and a changing picture the answer is 1, the clip push. Without a
    // changing picture it is the item count.
    uint64_t ImagePainter::SnapshotResumeIndex(const paint::DisplayList& list) const noexcept
    {
        const auto& items = list.Items();
        uint64_t depth = 0;
        uint64_t groupStart = 0;
        for (uint64_t i = 0; i < items.Count(); ++i)
        {
            switch (items[i].kind)
            {
            case paint::ItemKind::PushClip:
            case paint::ItemKind::PushLayer:
            case paint::ItemKind::PushClippedContent:
            case paint::ItemKind::PushTransform:
                // Only the outermost push is remembered. Resuming at an inner one would lack the
                // clips and layers opened before it.
                if (depth == 0)
                    groupStart = i;
                ++depth;
                break;
            case paint::ItemKind::PopClip:
            case paint::ItemKind::PopLayer:
            // PopMask closes a PushClippedContent and the PushMask that follows it together, so
            // PushMask is not counted above and the depth falls by one.
            case paint::ItemKind::PopMask:
            case paint::ItemKind::PopTransform:
                if (depth > 0)
                    --depth;
                break;
            case paint::ItemKind::Image:
                if (items[i].picture != nullptr && IsChangingPicture(items[i].picture))
                    return depth > 0 ? groupStart : i;
                break;
            default:
                break;
            }
        }
        return items.Count();
    }

    // Sends one item to its drawing routine; ox and oy are subtracted from its coordinates.
    // Transform items are handled in Paint and do not come here, and a kind with no case is
    // ignored.
    void ImagePainter::WalkItem(const paint::PaintItem& item, float ox, float oy)
    {
        using paint::ItemKind;
        switch (item.kind)
        {
        case ItemKind::FillRect:
            FillRect(item.rect.x - ox, item.rect.y - oy, item.rect.width, item.rect.height, item.colour,
                     item.blendMode);
            break;
        case ItemKind::PushClip:
            PushClipItem(item, ox, oy);
            break;
        case ItemKind::PopClip:
            PopClipItem();
            break;
        case ItemKind::FillRoundedRect:
            FillRoundedRect(item, ox, oy);
            break;
        case ItemKind::Ring:
            DrawRing(item, ox, oy);
            break;
        case ItemKind::PushLayer:
            PushEffectLayer(item, ox, oy);
            break;
        case ItemKind::PopLayer:
            if (!m_layers.IsEmpty())
            {
                Layer& top = m_layers[m_layers.Count() - 1];
                // Closes the top layer only if it was opened as an effect layer. A mask, a group
                // or a rounded clip on top stays, so an unmatched pop cannot close something that
                // another item is going to pop.
                if (top.isLayer && !top.isMask && !top.isGroup)
                {
                    if (top.ownsClip && !m_clipStack.IsEmpty())
                        m_clipStack.RemoveAt(m_clipStack.Count() - 1);
                    PopLayer();
                }
            }
            break;
        case ItemKind::PushClippedContent:
        case ItemKind::PushMask:
        {
            // Content and mask each get a layer as large as the current clip, with the mask
            // directly above its content. PopMaskLayer relies on that order.
            const PixelBox clip = TopClip();
            paint::RoundedRect outer;
            outer.x = float(clip.x0);
            outer.y = float(clip.y0);
            outer.width = float(clip.x1 - clip.x0);
            outer.height = float(clip.y1 - clip.y0);
            PushLayer(clip, outer, nullptr, 1, true);
            m_layers[m_layers.Count() - 1].isMask = item.kind == ItemKind::PushMask;
            break;
        }
        case ItemKind::PopMask:
            // Needs the mask on top and one more layer below it for the content, since
            // PopMaskLayer reads both without checking.
            if (m_layers.Count() >= 2 && m_layers[m_layers.Count() - 1].isMask)
                PopMaskLayer();
            break;
        case ItemKind::StyledLine:
            DrawStyledLine(item, ox, oy);
            break;
        case ItemKind::Gradient:
            DrawGradient(item, ox, oy);
            break;
        case ItemKind::TextRun:
            DrawTextRun(item, ox, oy);
            break;
        case ItemKind::Image:
            if (!item.tiled && IsDirectItem(m_itemIndex))
                PaintDirectImage(item, ox, oy);
            else if (item.tiled)
                DrawTiledImage(item, ox, oy);
            else
                DrawImage(item, ox, oy);
            break;
        case ItemKind::BoxShadow:
            DrawBoxShadow(item, ox, oy);
            break;
        case ItemKind::SVGPicture:
            DrawSVGItem(item, ox, oy);
            break;
        default:
            break;
        }
    }

    // The top box alone is enough, because PushClipItem cuts each new box by the one below it.
    // With no clip the whole target is open.
    PixelBox ImagePainter::TopClip() const noexcept
    {
        if (m_clipStack.IsEmpty())
            return {0, 0, m_target.width, m_target.height};
        return m_clipStack[m_clipStack.Count() - 1];
    }

    ImagePainter::Surface ImagePainter::CurrentSurface() noexcept
    {
        return m_layers.IsEmpty() ? m_target : m_layers[m_layers.Count() - 1].surface;
    }

    // Moves the clip from the drawing space into the layer's own pixels and cuts it to the
    // surface, which keeps writes inside the buffer. With the layer's origin at x 100, a clip of
    // 120 to 160 becomes 20 to 60.
    PixelBox ImagePainter::SurfaceClip(const Surface& surface, int32_t layerX, int32_t layerY) const noexcept
    {
        PixelBox clip = TopClip();
        clip.x0 -= layerX;
        clip.x1 -= layerX;
        clip.y0 -= layerY;
        clip.y1 -= layerY;
        return IntersectBoxes(clip, {0, 0, surface.width, surface.height});
    }

    // Widens the top layer's dirty box, given in that layer's own pixels: {2,2,5,5} with {8,1,9,3}
    // becomes {2,1,9,5}. PopLayer blends only this box and PushLayer later clears only this box,
    // so pixels drawn outside it would be missing now and show up in a later layer. With no layer
    // open there is nothing to track.
    void ImagePainter::GrowDirtyRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) noexcept
    {
        if (m_layers.IsEmpty() || x1 <= x0 || y1 <= y0)
            return;
        PixelBox& dirty = m_layerBuffers[m_layers.Count() - 1].dirty;
        if (dirty.IsEmpty())
            dirty = {x0, y0, x1, y1};
        else
            dirty = {std::min(dirty.x0, x0), std::min(dirty.y0, y0), std::max(dirty.x1, x1), std::max(dirty.y1, y1)};
    }

    void ImagePainter::PushClipItem(const paint::PaintItem& item, float ox, float oy)
    {
        const PixelBox top = TopClip();
        PixelBox clip;
        clip.x0 = std::max(top.x0, PainterSnap(item.rect.x - ox));
        clip.y0 = std::max(top.y0, PainterSnap(item.rect.y - oy));
        clip.x1 = std::min(top.x1, PainterSnap(item.rect.x - ox + item.rect.width));
        clip.y1 = std::min(top.y1, PainterSnap(item.rect.y - oy + item.rect.height));
        // Pushed even when the box is empty, so that the matching pop finds its own entry, and
        // before PushLayer, which records the stack's depth with this box included.
        m_clipStack.PushBack(clip);
        const bool hasInner = item.inner.width > 0 && item.inner.height > 0;
        // A plain rectangle is enforced by the clip box alone. A rounded outline or an excluded
        // inner shape needs a layer, whose coverage is applied when it is popped.
        if (item.outer.IsRounded() || hasInner)
        {
            const paint::RoundedRect outer = SnapRoundedRect(item.outer, ox, oy);
            const paint::RoundedRect inner = SnapRoundedRect(item.inner, ox, oy);
            PushLayer(clip, outer, hasInner ? &inner : nullptr, 1, false);
        }
    }

    void ImagePainter::PopClipItem()
    {
        if (!m_layers.IsEmpty())
        {
            const Layer& top = m_layers[m_layers.Count() - 1];
            // The layer belongs to this clip if it was opened at the same stack depth. It has to
            // be popped before the box is removed, or the depths would no longer match.
            if (!top.isLayer && top.clipDepth == m_clipStack.Count())
                PopLayer();
        }
        if (!m_clipStack.IsEmpty())
            m_clipStack.RemoveAt(m_clipStack.Count() - 1);
    }

    // Opens a layer over a box in drawing space, with a transparent surface. Buffers are kept by
    // depth and reused between layers, so opening one usually costs only the clearing of what its
    // predecessor drew. An empty box still gets one pixel, which keeps the pop that follows valid.
    void ImagePainter::PushLayer(PixelBox box, const paint::RoundedRect& outer, const paint::RoundedRect* inner,
                                 float opacity, bool isLayer)
    {
        const uint64_t depth = m_layers.Count();
        if (m_layerBuffers.Count() <= depth)
            m_layerBuffers.Resize(depth + 1);
        LayerBuffer& buffer = m_layerBuffers[depth];
        const int32_t width = std::max(1, box.x1 - box.x0);
        const int32_t height = std::max(1, box.y1 - box.y0);
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
        // The rule kept here is that a buffer is zero everywhere outside its dirty box. Growing
        // clears all of it, old contents included; otherwise clearing the dirty box is enough.
        if (buffer.pixels.Count() < bytes)
        {
            buffer.pixels.Resize(bytes);
            std::memset(buffer.pixels.Data(), 0, bytes);
        }
        else if (!buffer.dirty.IsEmpty())
        {
            // Still goes by the old pitch, because the dirty box was recorded with it. The new
            // pitch may be stored only after this loop.
            for (int32_t y = buffer.dirty.y0; y < buffer.dirty.y1; ++y)
                std::memset(buffer.pixels.Data() + uint64_t(y) * buffer.pitch + uint64_t(buffer.dirty.x0) * 4, 0,
                            uint64_t(buffer.dirty.x1 - buffer.dirty.x0) * 4);
        }
        buffer.pitch = uint64_t(width) * 4;
        buffer.dirty = {};

        Layer layer;
        layer.surface = Surface{buffer.pixels.Data(), buffer.pitch, width, height};
        layer.originX = box.x0;
        layer.originY = box.y0;
        layer.outer = outer;
        if (inner != nullptr)
        {
            layer.inner = *inner;
            layer.hasInner = true;
        }
        layer.opacity = opacity;
        layer.isLayer = isLayer;
        // Compared with the stack's depth in PopClipItem to tell which clip the layer belongs to.
        layer.clipDepth = m_clipStack.Count();
        m_layers.PushBack(static_cast<Layer&&>(layer));
    }

    // Takes the top layer off and blends its dirty pixels into the surface below, scaled by its
    // opacity and by its shape's coverage. The layer leaves the stack first, so CurrentSurface and
    // GrowDirtyRect then mean the destination; its pixels stay readable because the buffer remains
    // in m_layerBuffers.
    void ImagePainter::PopLayer()
    {
        if (m_layers.IsEmpty())
            return;
        const uint64_t depth = m_layers.Count() - 1;
        const Layer layer = static_cast<Layer&&>(m_layers[depth]);
        m_layers.RemoveAt(depth);
        LayerBuffer& buffer = m_layerBuffers[depth];
        PunchHoles(layer, depth);
        if (buffer.dirty.IsEmpty())
            return;
        if (layer.blur > 0 || !layer.filters.IsEmpty())
            ApplyLayerEffects(layer.surface, layer.blur, layer.filters, buffer.dirty);
        if (buffer.dirty.IsEmpty())
            return;

        const Surface destination = CurrentSurface();
        const int32_t destX = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t destY = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        // Source pixels in the destination's coordinates, limited to the destination.
        const int32_t shiftX = layer.originX - destX;
        const int32_t shiftY = layer.originY - destY;
        // With the layer's origin at x 30 and the destination's at 10 the shift is 20, so dirty
        // columns 5 to 8 land on 25 to 28. Cutting to the destination keeps the writes inside it.
        PixelBox area{buffer.dirty.x0 + shiftX, buffer.dirty.y0 + shiftY, buffer.dirty.x1 + shiftX,
                      buffer.dirty.y1 + shiftY};
        area = IntersectBoxes(area, {0, 0, destination.width, destination.height});
        if (area.IsEmpty())
            return;

        // The shapes were stored in drawing space, so the destination's origin is added back to x
        // and y before each coverage query.
        const RoundedRectCoverage outer(layer.outer);
        const RoundedRectCoverage inner(layer.inner);
        for (int32_t y = area.y0; y < area.y1; ++y)
        {
            const uint8_t* sourceRow = buffer.pixels.Data() + uint64_t(y - shiftY) * buffer.pitch;
            uint8_t* destinationRow = destination.pixels + uint64_t(y) * destination.pitch;
            const int32_t drawY = y + destY; // the drawing space
            auto blendOne = [&](int32_t x, float factor) {
                const uint8_t* s = sourceRow + uint64_t(x - shiftX) * 4;
                // Transparent pixels change nothing and are passed over, as are factors of zero or
                // NaN.
                if (s[3] == 0 || !(factor > 0))
                    return;
                CompositePremultipliedRow(destinationRow + uint64_t(x) * 4, s, 1, factor);
            };
            // With an excluded inner shape each pixel gets its own factor: an inner coverage of
            // 0.25 leaves 0.75 of the layer.
            if (layer.hasInner)
            {
                for (int32_t x = area.x0; x < area.x1; ++x)
                {
                    const int32_t drawX = x + destX;
                    const float factor = layer.opacity * outer.PixelCoverage(drawX, drawY) *
                                         (1 - inner.PixelCoverage(drawX, drawY));
                    blendOne(x, factor);
                }
                continue;
            }
            int32_t runStart = 0, runEnd = 0;
            float vertical = 0;
            outer.RowRun(drawY, runStart, runEnd, vertical);
            // RowRun answers in drawing space, hence the subtraction. Clamping the start first and
            // then the end to no less than the start makes the left pixels, the run and the right
            // pixels cover the row without a gap or an overlap.
            runStart = std::clamp(runStart - destX, area.x0, area.x1);
            runEnd = std::clamp(runEnd - destX, runStart, area.x1);
            const float runFactor = vertical * layer.opacity;
            if (runEnd > runStart && runFactor > 0)
                CompositePremultipliedRow(destinationRow + uint64_t(runStart) * 4,
                                          sourceRow + uint64_t(runStart - shiftX) * 4, uint64_t(runEnd - runStart),
                                          runFactor);
            for (int32_t x = area.x0; x < runStart; ++x)
                blendOne(x, outer.PixelCoverage(x + destX, drawY) * layer.opacity);
            for (int32_t x = runEnd; x < area.x1; ++x)
                blendOne(x, outer.PixelCoverage(x + destX, drawY) * layer.opacity);
        }
        // Popping into another layer counts as drawing there, so the area has to reach that
        // layer's dirty box as well.
        GrowDirtyRect(area.x0, area.y0, area.x1, area.y1);
    }

    // Multiplies the content layer by the alpha of the mask layer above it, drops the mask and
    // pops the content as an ordinary layer. The mask's colours are not used. At least two layers
    // have to be open, which WalkItem checks.
    void ImagePainter::PopMaskLayer()
    {
        const uint64_t maskDepth = m_layers.Count() - 1;
        const Layer mask = static_cast<Layer&&>(m_layers[maskDepth]);
        // The mask's buffer may still be read after this, because no layer is pushed before the
        // loop ends.
        m_layers.RemoveAt(maskDepth);
        const LayerBuffer& maskBuffer = m_layerBuffers[maskDepth];
        const Layer& content = m_layers[m_layers.Count() - 1];
        LayerBuffer& contentBuffer = m_layerBuffers[m_layers.Count() - 1];
        // Content outside its dirty box is transparent, so the mask can change nothing there.
        const PixelBox dirty = contentBuffer.dirty;
        for (int32_t y = dirty.y0; y < dirty.y1; ++y)
        {
            uint8_t* row = contentBuffer.pixels.Data() + uint64_t(y) * contentBuffer.pitch;
            const int32_t my = y + content.originY - mask.originY;
            for (int32_t x = dirty.x0; x < dirty.x1; ++x)
            {
                const int32_t mx = x + content.originX - mask.originX;
                // Where the mask's surface does not reach, its alpha counts as 0 and the content
                // disappears.
                uint32_t alpha = 0;
                if (mx >= 0 && my >= 0 && mx < mask.surface.width && my < mask.surface.height)
                    alpha = maskBuffer.pixels[uint64_t(my) * maskBuffer.pitch + uint64_t(mx) * 4 + 3];
                uint8_t* p = row + uint64_t(x) * 4;
                // All four channels are scaled because the pixels are premultiplied: with mask
                // alpha 128, (100, 0, 0, 200) becomes (50, 0, 0, 100).
                for (int c = 0; c < 4; ++c)
                    p[c] = uint8_t(p[c] * alpha / 255);
            }
        }
        PopLayer();
    }

    void ImagePainter::FillRect(float x, float y, float width, float height, uint32_t colour, uint8_t blendMode)
    {
        if ((colour >> 24) == 0)
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        // Edges are snapped in drawing space and moved by the layer's whole-pixel origin
        // afterwards, so a rectangle lands on the same pixels with or without a layer: x 10.5 with
        // width 4 is 11 to 15, and 6 to 10 in a layer that starts at 5.
        PixelBox box{PainterSnap(x) - lx, PainterSnap(y) - ly, PainterSnap(x + width) - lx, PainterSnap(y + height) - ly};
        box = IntersectBoxes(box, SurfaceClip(surface, lx, ly));
        if (box.IsEmpty())
            return;
        for (int32_t row = box.y0; row < box.y1; ++row)
            FillSpan(surface.pixels + uint64_t(row) * surface.pitch + uint64_t(box.x0) * 4, uint64_t(box.x1 - box.x0),
                     colour, blendMode);
        GrowDirtyRect(box.x0, box.y0, box.x1, box.y1);
    }

    // Lends the coverage a mask array that lasts between paints, so a rounded box drawn again does
    // not sample its corners again. The shape has to be the one the coverage was built from.
    // Shapes with no rounded corner or with too many corner pixels are left alone, and so is a new
    // box once a limit is reached; their masks are worked out at each use.
    void ImagePainter::KeepCornerMasks(const paint::RoundedRect& shape, RoundedRectCoverage& coverage)
    {
        static_assert(sizeof(paint::RoundedRect) == 12 * sizeof(float), "the shape is compared by its bytes");
        const uint64_t count = coverage.CornerPixelCount();
        if (count == 0 || count > cornerMaskShapeLimit)
            return;
        // The position is part of the key, so the same box at another place on its surface gets an
        // entry of its own.
        const uint64_t key = HashRoundedRectBits(shape);
        if (const uint64_t* index = m_cornerMaskIndex.Find(key))
        {
            // Another box of the same hash is drawn without kept masks.
            CornerMaskEntry& entry = m_cornerMasks[*index];
            // Equal hashes do not prove equal shapes, so the bytes are compared too. The count has
            // to match because KeepMasksIn takes the array's size on trust.
            if (std::memcmp(&entry.shape, &shape, sizeof shape) == 0 && entry.masks.Count() == count)
            {
                entry.paintCount = m_paintCounter;
                coverage.KeepMasksIn(entry.masks.Data());
            }
            return;
        }
        // Full until the end of a whole paint drops the boxes it did not draw.
        if (m_cornerMaskTotal + count > cornerMaskTotalLimit || m_cornerMasks.Count() >= cornerMaskEntryLimit)
            return;
        CornerMaskEntry entry;
        entry.shape = shape;
        entry.masks.Resize(count);
        for (uint32_t& mask : entry.masks)
            mask = RoundedRectCoverage::MaskNotWorkedOut;
        entry.paintCount = m_paintCounter;
        // Room first, so that running out of memory leaves the index and the entries agreeing.
        m_cornerMasks.ReserveMore(1);
        m_cornerMaskIndex.Insert(key, m_cornerMasks.Count());
        m_cornerMasks.PushBack(static_cast<CornerMaskEntry&&>(entry));
        m_cornerMaskTotal += count;
        // Points into the entry's own array. DrawRing asks for two shapes in a row, so this
        // address has to stay valid when m_cornerMasks grows for the second.
        coverage.KeepMasksIn(m_cornerMasks[m_cornerMasks.Count() - 1].masks.Data());
    }

    void ImagePainter::FillRoundedRect(const paint::PaintItem& item, float ox, float oy)
    {
        if ((item.colour >> 24) == 0)
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        // Adding the layer's origin to the scroll offset puts the shape straight into surface
        // coordinates, so the coverage below can be asked with the surface's own columns and rows.
        const paint::RoundedRect shape = SnapRoundedRect(item.outer, ox + float(lx), oy + float(ly));
        PixelBox box{int32_t(shape.x), int32_t(shape.y), int32_t(shape.x + shape.width),
                     int32_t(shape.y + shape.height)};
        box = IntersectBoxes(box, SurfaceClip(surface, lx, ly));
        if (box.IsEmpty())
            return;
        GrowDirtyRect(box.x0, box.y0, box.x1, box.y1);
        RoundedRectCoverage coverage(shape);
        KeepCornerMasks(shape, coverage);
        for (int32_t row = box.y0; row < box.y1; ++row)
        {
            uint8_t* pixels = surface.pixels + uint64_t(row) * surface.pitch;
            int32_t runStart = 0, runEnd = 0;
            float vertical = 0;
            coverage.RowRun(row, runStart, runEnd, vertical);
            // Splits the row into pixels before the run, the run itself and pixels after it. The
            // run goes to FillSpan in one call; the rest is weighted pixel by pixel.
            runStart = std::clamp(runStart, box.x0, box.x1);
            runEnd = std::clamp(runEnd, runStart, box.x1);
            auto coverageSpan = [&](int32_t from, int32_t to) {
                for (int32_t x = from; x < to; ++x)
                {
                    const float c = coverage.PixelCoverage(x, row);
                    if (!(c > 0))
                        continue;
                    const uint32_t colour = c < 1 ? WithAlpha(item.colour, c) : item.colour;
                    if ((colour >> 24) != 0)
                        BlendColourPixel(pixels + uint64_t(x) * 4, colour, item.blendMode);
                }
            };
            coverageSpan(box.x0, runStart);
            if (runEnd > runStart)
            {
                const uint32_t colour = vertical < 1 ? WithAlpha(item.colour, vertical) : item.colour;
                FillSpan(pixels + uint64_t(runStart) * 4, uint64_t(runEnd - runStart), colour, item.blendMode);
            }
            coverageSpan(runEnd, box.x1);
        }
    }

    // Draws the area between two rounded shapes with a colour for each side. A pixel is sampled 16
    // times and each sample takes its own side's colour, which blends the sides along the
    // diagonals and smooths the curves. Since this is slow, each row is cut into spans, and spans
    // with full coverage and one side are filled with that side's colour directly.
    void ImagePainter::DrawRing(const paint::PaintItem& item, float ox, float oy)
    {
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        const paint::RoundedRect outer = SnapRoundedRect(item.outer, ox + float(lx), oy + float(ly));
        const paint::RoundedRect inner = SnapRoundedRect(item.inner, ox + float(lx), oy + float(ly));
        PixelBox box{int32_t(outer.x), int32_t(outer.y), int32_t(outer.x + outer.width),
                     int32_t(outer.y + outer.height)};
        box = IntersectBoxes(box, SurfaceClip(surface, lx, ly));
        if (box.IsEmpty())
            return;
        GrowDirtyRect(box.x0, box.y0, box.x1, box.y1);
        // Side colours premultiplied, on 0-255: red 200 at alpha 128 becomes about 100.4. Samples
        // of different alpha can then simply be added up.
        float sides[4][4];
        for (int side = 0; side < 4; ++side)
        {
            const uint32_t c = item.sideColours[side];
            const float a = float(c >> 24) / 255.0f;
            sides[side][0] = float(c & 255) * a;
            sides[side][1] = float((c >> 8) & 255) * a;
            sides[side][2] = float((c >> 16) & 255) * a;
            sides[side][3] = a * 255.0f;
        }
        RoundedRectCoverage outerCoverage(outer);
        RoundedRectCoverage innerCoverage(inner);
        KeepCornerMasks(outer, outerCoverage);
        KeepCornerMasks(inner, innerCoverage);
        const int32_t innerX0 = int32_t(inner.x), innerY0 = int32_t(inner.y);
        const int32_t innerX1 = int32_t(inner.x + inner.width), innerY1 = int32_t(inner.y + inner.height);
        const int32_t outerX0 = int32_t(outer.x), outerX1 = int32_t(outer.x + outer.width);

        // Sixteen samples, each taking its side's colour.
        auto blendRingPixel = [&](uint8_t* pixels, int32_t x, int32_t row) {
            // A pixel wholly outside the inner rectangle cannot have samples in the inner shape,
            // so that lookup is left out.
            const bool straight = (x + 1 <= innerX0 || x >= innerX1 || row + 1 <= innerY0 || row >= innerY1);
            const uint32_t outerMask = outerCoverage.SampleMask(x, row);
            const uint32_t innerMask = straight ? 0 : innerCoverage.SampleMask(x, row);
            // Samples inside the outer shape and not inside the inner one: 0xffff with 0x00ff
            // leaves 0xff00, the lower two sample rows.
            const uint32_t ringMask = outerMask & ~innerMask;
            if (ringMask == 0)
                return;
            float sum[4] = {};
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                {
                    if ((ringMask & (1u << (i * 4 + j))) == 0)
                        continue;
                    const int side = RingSideAt(outer, inner, float(x) + 0.125f + 0.25f * float(j),
                                                float(row) + (float(i) + 0.5f) / 4);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += sides[side][c];
                }
            if (!(sum[3] > 0))
                return;
            // Divided by 16 and not by the number of samples hit, so the average carries the
            // coverage too: 8 samples of an opaque side give an alpha of 127.5.
            const float colour[4] = {sum[0] / 16, sum[1] / 16, sum[2] / 16, sum[3] / 16};
            BlendPremultipliedPixel(pixels + uint64_t(x) * 4, colour);
        };
        // The side of the four extreme samples of columns [first, last], or -1 when they differ.
        auto sideOfSpan = [&](int32_t first, int32_t last, int32_t row) {
            // Used outside the inner rectangle, where each side's area is convex: when the four
            // extreme samples agree, the ones between them do too.
            const float left = float(first) + 0.125f, right = float(last) + 0.875f;
            const float top = float(row) + 0.125f, bottom = float(row) + 0.875f;
            const int side = RingSideAt(outer, inner, left, top);
            if (RingSideAt(outer, inner, right, top) != side || RingSideAt(outer, inner, left, bottom) != side ||
                RingSideAt(outer, inner, right, bottom) != side)
                return -1;
            return side;
        };

        // Columns and the row whose samples straddle the centre lines always take the sampled path.
        const float cx = outer.x + outer.width / 2;
        const float cy = outer.y + outer.height / 2;
        // Finds the columns with samples on both sides of the centre line. A centre of 50.5 gives
        // column 50 alone; a centre of 50 gives an empty range, since it falls between two
        // columns.
        int32_t centreStart = PainterFloor(double(cx)) - 2;
        while (!(cx <= float(centreStart) + 0.875f))
            ++centreStart;
        int32_t centreEnd = centreStart;
        while (!(cx <= float(centreEnd) + 0.125f))
            ++centreEnd;
        // Past this size the side tests' cross products may lose precision.
        const double widthSpan = std::max(std::fabs(double(inner.x) - outer.x),
                                          std::fabs(double(outer.x) + outer.width - (double(inner.x) + inner.width)));
        const double heightSpan = std::max(std::fabs(double(inner.y) - outer.y),
                                           std::fabs(double(outer.y) + outer.height - (double(inner.y) + inner.height)));
        // Larger rings are still drawn, with each pixel sampled.
        const bool fastAllowed = widthSpan * outer.height < 524288.0 && heightSpan * outer.width < 524288.0;

        // Columns at which the way of drawing can change on a row. Once sorted, each pair of
        // neighbours bounds a span that can be treated alike. Duplicates make empty spans, and
        // values outside the box are cut off when the spans are read.
        core::Array<int32_t> breaks;
        for (int32_t row = box.y0; row < box.y1; ++row)
        {
            uint8_t* pixels = surface.pixels + uint64_t(row) * surface.pitch;
            // The hole: columns entirely inside the inner shape on this row are not drawn.
            int32_t holeStart = 0, holeEnd = 0;
            float vertical = 0;
            // Asked only for rows that lie wholly inside the inner rectangle; on any other row the
            // inner shape hides no pixel completely.
            if (inner.width > 0 && inner.height > 0 && row >= innerY0 && row + 1 <= innerY1)
                innerCoverage.RowRun(row, holeStart, holeEnd, vertical);
            holeStart = std::max(holeStart, box.x0);
            holeEnd = std::min(holeEnd, box.x1);
            breaks.Clear();
            const int32_t fixedBreaks[] = {box.x0, box.x1, holeStart, holeEnd, centreStart, centreEnd,
                                           outerX0, outerX1, innerX0, innerX1};
            for (int32_t value : fixedBreaks)
                breaks.PushBack(value);
            for (const RoundedRectCoverage* shape : {&outerCoverage, &innerCoverage})
                for (int corner = 0; corner < 4; ++corner)
                {
                    PixelBox corners;
                    if (shape->CornerBox(corner, corners) && row >= corners.y0 && row < corners.y1)
                    {
                        breaks.PushBack(corners.x0);
                        breaks.PushBack(corners.x1);
                    }
                }
            std::sort(breaks.begin(), breaks.end());
            // True when the row has samples on both sides of the horizontal centre line: for cy
            // 20.5 that is row 20, and for cy 20 no row.
            const bool centreRow = float(row) + 0.125f < cy && cy <= float(row) + 0.875f;
            const bool rowOutsideInner = row + 1 <= innerY0 || row >= innerY1;
            for (uint64_t b = 0; b + 1 < breaks.Count(); ++b)
            {
                const int32_t first = std::max(breaks[b], box.x0);
                const int32_t end = std::min(breaks[b + 1], box.x1);
                if (first >= end || (holeStart < holeEnd && first >= holeStart && end <= holeEnd))
                    continue;
                bool inOuterCorner = false;
                for (int corner = 0; corner < 4; ++corner)
                {
                    PixelBox corners;
                    if (outerCoverage.CornerBox(corner, corners) && first >= corners.x0 && first < corners.x1 &&
                        row >= corners.y0 && row < corners.y1)
                        inOuterCorner = true;
                }
                // The fast way assumes that all 16 samples lie in the ring, which holds away from
                // the outer corner boxes and outside the inner rectangle. Then only the side is
                // left to find.
                const bool fast = fastAllowed && !centreRow && !(first >= centreStart && first < centreEnd) &&
                                  !inOuterCorner && (rowOutsideInner || end <= innerX0 || first >= innerX1);
                if (!fast)
                {
                    for (int32_t x = first; x < end; ++x)
                        if (!(x >= holeStart && x < holeEnd))
                            blendRingPixel(pixels, x, row);
                    continue;
                }
                // One test for the whole span first. If the span mixes sides, each pixel is tested
                // alone, and a pixel that a diagonal crosses goes back to sampling.
                const int whole = sideOfSpan(first, end - 1, row);
                for (int32_t x = first; x < end; ++x)
                {
                    if (x >= holeStart && x < holeEnd)
                        continue;
                    const int side = whole >= 0 ? whole : sideOfSpan(x, x, row);
                    if (side < 0)
                    {
                        blendRingPixel(pixels, x, row);
                        continue;
                    }
                    if (sides[side][3] > 0)
                        BlendPremultipliedPixel(pixels + uint64_t(x) * 4, sides[side]);
                }
            }
        }
    }

    // Draws a horizontal line in a pattern: style 4 is a sine wave, style 2 has marks as long as
    // the line is thick with equal gaps, and the remaining styles have marks of three thicknesses
    // in every five. The pattern is tied to the page position, not to the item's start.
    void ImagePainter::DrawStyledLine(const paint::PaintItem& item, float ox, float oy)
    {
        if ((item.colour >> 24) == 0)
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        const PixelBox clip = SurfaceClip(surface, lx, ly);
        // Offsets that take drawing-space coordinates into the surface.
        const float offsetX = ox + float(lx);
        const float offsetY = oy + float(ly);
        const int32_t x0 = std::max(clip.x0, PainterSnap(item.rect.x - offsetX));
        const int32_t x1 = std::min(clip.x1, PainterSnap(item.rect.x - offsetX + item.rect.width));
        if (x1 <= x0)
            return;
        const float t = std::max(1.0f, item.lineThickness);
        // A remainder that stays positive for negative positions: -1 with a period of 4 gives 3,
        // where a single fmod would give -1 and break the pattern left of 0.
        auto wrap = [](double a, double b) { return std::fmod(std::fmod(a, b) + b, b); };
        if (item.lineStyle == 4)
        {
            const float yc = item.rect.y - offsetY + item.rect.height / 2;
            // The wave swings by half of the height the thickness leaves, at least 0.5 so that the
            // wavelength cannot become 0. Height 7 with thickness 1 gives an amplitude of 3 and a
            // wavelength of 18.
            const float amplitude = std::max(0.5f, (item.rect.height - t) / 2);
            const double wavelength = 6.0 * amplitude;
            for (int32_t i = x0; i < x1; ++i)
            {
                // The page position, so the wave stays put when the page scrolls.
                const double pageX = double(i) + 0.5 + offsetX;
                const double s = std::sin(2 * 3.14159265358979323846 * wrap(pageX, wavelength) / wavelength);
                const double bandTop = yc - s * amplitude - t / 2;
                const double bandBottom = yc - s * amplitude + t / 2;
                const int32_t rowStart = std::max(clip.y0, PainterFloor(bandTop));
                const int32_t rowEnd = std::min(clip.y1, PainterCeil(bandBottom));
                for (int32_t j = rowStart; j < rowEnd; ++j)
                {
                    // How much of the pixel's height the band covers: a band from 10.3 to 11.3
                    // gives row 10 a weight of 0.7 and row 11 a weight of 0.3, which smooths the
                    // wave.
                    const double g = std::min(double(j) + 1, bandBottom) - std::max(double(j), bandTop);
                    if (!(g > 0))
                        continue;
                    const uint32_t colour = g < 1 ? WithAlpha(item.colour, g) : item.colour;
                    if ((colour >> 24) != 0)
                        BlendColourPixel(surface.pixels + uint64_t(j) * surface.pitch + uint64_t(i) * 4, colour, 0);
                }
            }
            // Reports the full height the wave can reach instead of following each column. A dirty
            // box that is too large costs some clearing and blending but changes no pixel.
            GrowDirtyRect(x0, std::max(clip.y0, PainterFloor(yc - amplitude - t / 2)), x1,
                          std::min(clip.y1, PainterCeil(yc + amplitude + t / 2)));
            return;
        }
        // With thickness 2, style 2 gives marks of 2 in every 4 pixels and the others marks of 6
        // in every 10.
        const double dash = item.lineStyle == 2 ? t : 3.0 * t;
        const double period = item.lineStyle == 2 ? 2.0 * t : 5.0 * t;
        const int32_t y0 = std::max(clip.y0, PainterSnap(item.rect.y - offsetY));
        const int32_t y1 = std::min(clip.y1, PainterSnap(item.rect.y - offsetY + item.rect.height));
        if (y1 <= y0)
            return;
        for (int32_t i = x0; i < x1; ++i)
        {
            // The column's centre decides for the whole column, so marks have hard edges. With
            // marks of 2 in every 4, page columns 0 and 1 are drawn and 2 and 3 are not.
            if (!(wrap(double(i) + 0.5 + offsetX, period) < dash))
                continue;
            for (int32_t j = y0; j < y1; ++j)
                BlendColourPixel(surface.pixels + uint64_t(j) * surface.pitch + uint64_t(i) * 4, item.colour, 0);
        }
        GrowDirtyRect(x0, y0, x1, y1);
    }
}
