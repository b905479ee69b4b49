/*
 * Slants and thickens glyph outlines, given as a verb list beside a flat array of x, y pairs, and
 * turns outlines into 8-bit coverage bitmaps. GlyphSynthesisFor picks the flags, SynthesiseOutline
 * moves the points in place according to them, and RasteriseOutline reads the same verbs with the
 * moved points, so synthesis has to run first to show in the bitmap. The verbs are never altered;
 * both walks over them advance by VerbPoints and stop at the first verb whose points run out.
 * Nothing is kept between calls.
 */
#include "browser/graphics/GlyphSynthesis.h"

#include "browser/graphics/CoverageRasteriser.h"
#include "browser/layout/TextMeasurer.h"

#include <algorithm>
#include <cmath>

namespace browser::graphics
{
    namespace
    {
        using Verb = layout::TextOutline::Verb;

        uint32_t VerbPoints(uint8_t verb) noexcept
        {
            switch (verb)
            {
            case Verb::Move:
            case Verb::Line: return 1;
            case Verb::Quad: return 2;
            case Verb::Cubic: return 3;
            // Close and unknown verbs take no points, so a walk passes them without moving in the
            // point array.
            default: return 0;
            }
        }

        // The first point and the point count of each contour (a move to its close or the next move).
        struct Contour
        {
            uint64_t first = 0;
            uint64_t count = 0;
        };

        // Move, Line, Quad, Close gives one contour of 1 + 1 + 2 + 0 = 4 points: control points
        // count like any other, so Embolden moves them too. Indices count points, not floats.
        core::Array<Contour> ContoursOf(const uint8_t* verbs, uint64_t verbCount, uint64_t pointCount)
        {
            core::Array<Contour> contours;
            uint64_t point = 0;
            for (uint64_t i = 0; i < verbCount; ++i)
            {
                const uint32_t n = VerbPoints(verbs[i]);
                if (point + n > pointCount)
                    break;
                if (verbs[i] == Verb::Move)
                    contours.PushBack(Contour{point, 0});
                // Points ahead of the first move belong to no contour; they are still stepped over
                // below, so later contours start at the right index.
                if (!contours.IsEmpty())
                    contours[contours.Count() - 1].count += n;
                point += n;
            }
            return contours;
        }

        // Sizes of 9 px and below grow by 1/24 of the size, 36 px and above by 1/32.
        constexpr float BoldGrowthSmallSize = 9;
        constexpr float BoldGrowthLargeSize = 36;
        constexpr float BoldGrowthSmall = 1.0f / 24;
        constexpr float BoldGrowthLarge = 1.0f / 32;
        // A corner sharper than this (the cosine between its edges) is not moved: its miter would
        // reach far past the outline.
        constexpr double SharpestGrownCorner = -0.9375;
        // Curves are cut into lines no more than about this far from them, in pixels.
        constexpr float CurveTolerance = 0.1f;
        // Coordinates past this are no glyph's.
        constexpr double CoordinateLimit = 1e7;

        // Grows every contour outwards by half the growth, each point along the miter of its two
        // edges: the outline's overall winding tells outwards from inwards, so holes shrink.
        void Embolden(const core::Array<Contour>& contours, core::Array<float>& points, double half)
        {
            // Twice the signed area, summed over all contours. Outer contours outweigh their
            // holes, so the sign gives the direction of the outer ones.
            double area = 0;
            for (const Contour& c : contours)
                for (uint64_t i = 0; i < c.count; ++i)
                {
                    const uint64_t a = c.first + i, b = c.first + (i + 1) % c.count;
                    area += double(points[2 * a]) * points[2 * b + 1] - double(points[2 * b]) * points[2 * a + 1];
                }
            // Zero area gives no outward direction, and the finite test catches NaN, which
            // compares unequal to 0.
            if (!(area != 0) || !std::isfinite(area))
                return;
            const double sign = area > 0 ? 1 : -1;
            // Shifts are gathered for a whole contour before any is applied, since each corner has
            // to be measured against neighbours that have not moved.
            core::Array<double> shifts;
            for (const Contour& c : contours)
            {
                if (c.count < 3)
                    continue;
                shifts.Clear();
                // Corners skipped below are still added in the last loop, so their entries have to
                // be zero.
                shifts.Resize(2 * c.count);
                const auto x = [&](uint64_t i) { return double(points[2 * (c.first + i % c.count)]); };
                const auto y = [&](uint64_t i) { return double(points[2 * (c.first + i % c.count) + 1]); };
                for (uint64_t i = 0; i < c.count; ++i)
                {
                    // The nearest points before and after that are not this one.
                    uint64_t back = 1, ahead = 1;
                    // Repeated points, such as a last point lying on the first, would give an edge
                    // of length 0 and a division by it. Stepping past them gives every copy the
                    // same neighbours and thus the same shift, so the outline stays joined.
                    while (back < c.count && x(i + c.count - back) == x(i) && y(i + c.count - back) == y(i))
                        ++back;
                    while (ahead < c.count && x(i + ahead) == x(i) && y(i + ahead) == y(i))
                        ++ahead;
                    // All points of the contour coincide, so it has no edges and stays where it
                    // is.
                    if (back == c.count || ahead == c.count)
                        break;
                    double inX = x(i) - x(i + c.count - back), inY = y(i) - y(i + c.count - back);
                    double outX = x(i + ahead) - x(i), outY = y(i + ahead) - y(i);
                    const double inLength = std::sqrt(inX * inX + inY * inY);
                    const double outLength = std::sqrt(outX * outX + outY * outY);
                    inX /= inLength;
                    inY /= inLength;
                    outX /= outLength;
                    outY /= outLength;
                    const double cosine = inX * outX + inY * outY;
                    // At the limit 1 + cosine is 0.0625 and the miter is about 5.7 times half; the
                    // test also keeps the division by d away from zero.
                    if (!(cosine > SharpestGrownCorner))
                        continue;
                    // The outward normals' sum, scaled to reach the edges moved out by half: half
                    // over 1 + cosine, or at a sharp convex corner no farther than the shorter edge.
                    const double normalX = sign * (inY + outY), normalY = -sign * (inX + outX);
                    const double d = 1 + cosine;
                    const double q = sign * (inX * outY - inY * outX);
                    const double shorter = std::min(inLength, outLength);
                    // q is positive only at convex corners, so concave and straight ones take the
                    // first branch and the second never divides by zero. For a right angle d and q
                    // are both 1: with half 0.5 and a shorter edge of 4 the scale is 0.5, with a
                    // shorter edge of 0.2 it is 0.2.
                    const double scale = half * q <= shorter * d ? half / d : shorter / q;
                    shifts[2 * i] = normalX * scale;
                    shifts[2 * i + 1] = normalY * scale;
                }
                for (uint64_t i = 0; i < c.count; ++i)
                {
                    points[2 * (c.first + i)] = float(points[2 * (c.first + i)] + shifts[2 * i]);
                    points[2 * (c.first + i) + 1] = float(points[2 * (c.first + i) + 1] + shifts[2 * i + 1]);
                }
            }
        }
    }

    // Only x is scaled; y is just offset. The sums are done in double and narrowed to float at the
    // end.
    void AppendOutlinePath(const uint8_t* verbs, uint64_t verbCount, const float* points, uint64_t pointCount,
                           double originX, double originY, double scaleX, PathBuilder& path)
    {
        uint64_t point = 0;
        const auto at = [&](uint64_t i) {
            return FloatPoint{float(originX + double(points[2 * i]) * scaleX), float(originY + double(points[2 * i + 1]))};
        };
        for (uint64_t v = 0; v < verbCount; ++v)
        {
            const uint32_t n = VerbPoints(verbs[v]);
            // The same stop as in ContoursOf, so a truncated outline is drawn as far as its points
            // were grouped.
            if (point + n > pointCount)
                break;
            switch (verbs[v])
            {
            case Verb::Move: path.MoveTo(at(point)); break;
            case Verb::Line: path.LineTo(at(point)); break;
            case Verb::Quad: path.QuadTo(at(point), at(point + 1)); break;
            case Verb::Cubic: path.CubicTo(at(point), at(point + 1), at(point + 2)); break;
            case Verb::Close: path.Close(); break;
            default: break;
            }
            point += n;
        }
    }

    uint8_t GlyphSynthesisFor(uint32_t weight, bool italic, uint32_t faceWeight, bool faceItalic) noexcept
    {
        uint8_t synthesis = 0;
        if (italic && !faceItalic)
            synthesis |= SyntheticItalic;
        // A face that is already bold enough is left alone, as is an italic one above; both flags
        // can be set together.
        if (weight >= SyntheticBoldWeight && faceWeight < BoldFaceWeight)
            synthesis |= SyntheticBold;
        return synthesis;
    }

    float SyntheticBoldGrowth(float size) noexcept
    {
        // Written negated so that a NaN size also gives no growth.
        if (!(size > 0))
            return 0;
        if (size <= BoldGrowthSmallSize)
            return size * BoldGrowthSmall;
        if (size >= BoldGrowthLargeSize)
            return size * BoldGrowthLarge;
        // Between the two sizes the factor, not the growth, is interpolated: at 22.5 px t is 0.5,
        // the factor about 0.0365 and the growth about 0.82 px.
        const float t = (size - BoldGrowthSmallSize) / (BoldGrowthLargeSize - BoldGrowthSmallSize);
        return size * (BoldGrowthSmall + t * (BoldGrowthLarge - BoldGrowthSmall));
    }

    void SynthesiseOutline(const uint8_t* verbs, uint64_t verbCount, core::Array<float>& points, uint8_t synthesis,
                           float size)
    {
        const uint64_t pointCount = points.Count() / 2;
        // Points at y 0 stay put, so the slant pivots on the baseline. It comes before the
        // emboldening, which then measures its growth across the slanted edges.
        if ((synthesis & SyntheticItalic) != 0)
            for (uint64_t i = 0; i < pointCount; ++i)
                points[2 * i] -= SyntheticItalicSkew * points[2 * i + 1];
        if ((synthesis & SyntheticBold) != 0)
        {
            const float growth = SyntheticBoldGrowth(size);
            if (growth > 0)
                Embolden(ContoursOf(verbs, verbCount, pointCount), points, double(growth) / 2);
        }
    }

    // Returns whether any pixel has ink. The early exits leave the outputs untouched, but an
    // outline that renders blank has already filled them, so the result has to be checked before
    // they are used.
    bool RasteriseOutline(const uint8_t* verbs, uint64_t verbCount, const core::Array<float>& points,
                          uint64_t maxPixels, int32_t& left, int32_t& top, uint32_t& width, uint32_t& height,
                          core::Array<uint8_t>& coverage)
    {
        const uint64_t pointCount = points.Count() / 2;
        if (pointCount == 0)
            return false;
        // Control points are included. A curve stays within the hull of its points, so the box may
        // be larger than the ink but does not cut it.
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (uint64_t i = 0; i < pointCount; ++i)
        {
            minX = std::min(minX, double(points[2 * i]));
            maxX = std::max(maxX, double(points[2 * i]));
            minY = std::min(minY, double(points[2 * i + 1]));
            maxY = std::max(maxY, double(points[2 * i + 1]));
        }
        // Besides rejecting infinities, the limit keeps the conversions to int below in range.
        if (!(minX > -CoordinateLimit && maxX < CoordinateLimit && minY > -CoordinateLimit && maxY < CoordinateLimit))
            return false;
        // Rounding outwards keeps partly covered edge pixels: x from 0.2 to 5.7 gives columns 0 to
        // 5, and a top of -7.3 gives row -8.
        const double l = std::floor(minX), t = std::floor(minY), r = std::ceil(maxX), b = std::ceil(maxY);
        if (!(r > l && b > t) || (r - l) * (b - t) > double(maxPixels))
            return false;
        const core::Rect<int> rect{int(l), int(t), int(r - l), int(b - t)};
        PathBuilder path;
        AppendOutlinePath(verbs, verbCount, points.Data(), pointCount, 0, 0, 1, path);
        FlatPath flat;
        path.Flatten(Matrix2D{}, CurveTolerance, flat);
        CoverageRasteriser rasteriser;
        rasteriser.Reset(rect);
        rasteriser.AddPath(flat);
        width = uint32_t(rect.width);
        height = uint32_t(rect.height);
        left = rect.x;
        top = rect.y;
        coverage = core::Array<uint8_t>();
        coverage.Resize(uint64_t(width) * height);
        core::Array<float> row;
        row.Resize(width);
        bool inked = false;
        for (uint32_t y = 0; y < height; ++y)
        {
            // Rows are numbered from 0 at the top of the rectangle, not from the baseline.
            rasteriser.ResolveRow(int32_t(y), false, row.Data());
            for (uint32_t x = 0; x < width; ++x)
            {
                const float c = std::clamp(row[x], 0.0f, 1.0f);
                // Rounds to nearest, so 0.5 becomes 128. Coverage below about 0.002 becomes 0 and
                // does not count as ink.
                const uint8_t byte = uint8_t(c * 255 + 0.5f);
                coverage[uint64_t(y) * width + x] = byte;
                inked |= byte != 0;
            }
        }
        return inked;
    }
}
