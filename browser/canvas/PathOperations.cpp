/*
 * Turns canvas paths into painted pixels, cleared pixels or a clip mask. Fill, stroke, clip and
 * clearRect share one pipeline: flatten the path to polylines, take the pixel box of its points,
 * then produce coverage for that box. Fill and stroke paint the coverage from a style's source,
 * shadow before shape; clip stores it in a new mask; clearRect scales the stored bytes down by it.
 * The members rasteriser and rectangleCoverage are scratch state that the passes refill, so one
 * pass has to finish before the next resets them.
 */
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"

#include "browser/graphics/Blend.h"
#include "browser/graphics/Stroker.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace browser::canvas
{
    namespace
    {
        constexpr float FlatteningTolerance = 0.1f;

        // Works in double and rounds to float once at the end, which matters for the tiny
        // parameters that PrepareStrokePath passes.
        graphics::FloatPoint PathOpsLerp(graphics::FloatPoint a, graphics::FloatPoint b, double t) noexcept
        {
            return {float(a.x + (double(b.x) - a.x) * t), float(a.y + (double(b.y) - a.y) * t)};
        }

        // Splits the cubic at t: the left part's controls and split point in
        // left[0..2], the right part's controls and end in right[0..2].
        void PathOpsSplitCubic(graphics::FloatPoint p0, graphics::FloatPoint p1, graphics::FloatPoint p2,
                               graphics::FloatPoint p3, double t, graphics::FloatPoint* left,
                               graphics::FloatPoint* right) noexcept
        {
            // De Casteljau's construction: three rounds of interpolation between neighbours. With
            // x values 0, 0, 8, 8 and t = 0.5, a, b, c are 0, 4, 8, then ab and bc are 2 and 6,
            // and mid is 4. The right part starts at left[2], which is not repeated in right, so a
            // caller must carry it over.
            const graphics::FloatPoint a = PathOpsLerp(p0, p1, t);
            const graphics::FloatPoint b = PathOpsLerp(p1, p2, t);
            const graphics::FloatPoint c = PathOpsLerp(p2, p3, t);
            const graphics::FloatPoint ab = PathOpsLerp(a, b, t);
            const graphics::FloatPoint bc = PathOpsLerp(b, c, t);
            const graphics::FloatPoint mid = PathOpsLerp(ab, bc, t);
            left[0] = a;
            left[1] = ab;
            left[2] = mid;
            right[0] = bc;
            right[1] = c;
            right[2] = p3;
        }

        // The whole-pixel box of the finite points; false without any.
        bool PathOpsPointBox(const graphics::FlatPath& path, core::Rect<int32_t>& out) noexcept
        {
            float minX = 0, minY = 0, maxX = 0, maxY = 0;
            bool any = false;
            for (const graphics::FlatPath::Polyline& line : path.polylines)
            {
                for (const graphics::FloatPoint p : line.points)
                {
                    // A NaN in either coordinate drops the whole point. If it seeded minX it would
                    // stay there, because comparisons with NaN are false.
                    if (std::isnan(p.x) || std::isnan(p.y))
                        continue;
                    // The first usable point seeds all four limits. Starting from the zeros above
                    // would pull the origin into the box of a path that lies far from it.
                    if (!any)
                    {
                        minX = maxX = p.x;
                        minY = maxY = p.y;
                        any = true;
                        continue;
                    }
                    minX = std::min(minX, p.x);
                    maxX = std::max(maxX, p.x);
                    minY = std::min(minY, p.y);
                    maxY = std::max(maxY, p.y);
                }
            }
            if (!any)
                return false;
            out = graphics::EnclosingPixelRect(graphics::FloatRect{minX, minY, maxX - minX, maxY - minY});
            return true;
        }

        // k is the share of the byte that is kept. Adding 0.5 before the truncating cast rounds to
        // nearest: v = 255 with k = 0.5 gives 128.
        inline uint8_t PathOpsClearByte(uint8_t v, float k) noexcept
        {
            const float x = float(v) / 255.0f * k * 255.0f + 0.5f;
            // Written as a negation so that NaN also ends as 0; converting NaN to an integer is
            // undefined.
            if (!(x > 0.0f))
                return 0;
            return x >= 255.0f ? 255 : uint8_t(x);
        }

        // The attribute enables AVX2 for this function alone, so a caller must first know that the
        // processor has it; ClearSpan asks HasWidePixelPaths. The result is the number of pixels
        // written from the start, a multiple of eight, and may be 0.
        __attribute__((target("avx2"))) int64_t PathOpsClearFullGroups(uint8_t* pixels, const float* coverage,
                                                                       const float* clip, int64_t count, bool opaque,
                                                                       int64_t& firstPartial) noexcept
        {
            // Groups of eight fully covered pixels are written at once; the
            // first group that is not ends the run.
            const __m256 one = _mm256_set1_ps(1.0f);
            // In little-endian memory 0xff000000 is the bytes 0, 0, 0, 255, so an opaque surface
            // gets black with full alpha. This equals what ClearSpanTail writes for full coverage.
            const __m256i value = _mm256_set1_epi32(opaque ? int32_t(0xff000000u) : 0);
            int64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                __m256 a = _mm256_loadu_ps(coverage + i);
                if (clip != nullptr)
                    a = _mm256_mul_ps(a, _mm256_loadu_ps(clip + i));
                // The comparison sets one mask bit per pixel, so 0xff means that all eight reach
                // 1. It is an ordered comparison: a NaN counts as not covered and ends the run.
                if (_mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_GE_OQ)) != 0xff)
                    break;
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i * 4), value);
            }
            firstPartial = i;
            return i;
        }
    }

    // ---- clearRect's span

    void ClearSpanTail(uint8_t* pixels, const float* coverage, const float* clip, int64_t count, bool opaque) noexcept
    {
        for (int64_t i = 0; i < count; ++i)
        {
            const float a = clip != nullptr ? coverage[i] * clip[i] : coverage[i];
            // Pixels without coverage are left untouched, including their alpha; NaN coverage is
            // skipped the same way.
            if (!(a > 0.0f))
                continue;
            // Coverage above 1 is capped, so k stays within 0 to 1. Coverage 0.25 keeps 0.75 of
            // the bytes.
            const float k = 1.0f - std::min(a, 1.0f);
            uint8_t* p = pixels + i * 4;
            p[0] = PathOpsClearByte(p[0], k);
            p[1] = PathOpsClearByte(p[1], k);
            p[2] = PathOpsClearByte(p[2], k);
            p[3] = opaque ? 255 : PathOpsClearByte(p[3], k);
        }
    }

    // Alternates between runs of fully covered groups and single groups done pixel by pixel. With
    // 20 pixels and partial coverage at pixel 9, the first call writes 0 to 7, the tail routine
    // does 8 to 15, and the last call below does 16 to 19.
    void ClearSpan(uint8_t* pixels, const float* coverage, const float* clip, int64_t count, bool opaque) noexcept
    {
        int64_t i = 0;
        while (i < count)
        {
            if (graphics::HasWidePixelPaths() && count - i >= 8)
            {
                int64_t partial = 0;
                i += PathOpsClearFullGroups(pixels + i * 4, coverage + i, clip != nullptr ? clip + i : nullptr, count - i,
                                            opaque, partial);
                // Fewer than eight are left, too few for the group below, which always takes
                // eight. Otherwise the wide routine stopped at a group that is not fully covered,
                // so going on to the per-pixel call guarantees progress.
                if (count - i < 8)
                    break;
                // One group pixel by pixel, then try whole groups again.
                ClearSpanTail(pixels + i * 4, coverage + i, clip != nullptr ? clip + i : nullptr, 8, opaque);
                i += 8;
                continue;
            }
            break;
        }
        // Handles the remainder, or the whole span where wide paths are not available. A count of
        // 0 does nothing.
        ClearSpanTail(pixels + i * 4, coverage + i, clip != nullptr ? clip + i : nullptr, count - i, opaque);
    }

    // ---- Bounds

    core::Rect<int32_t> Context2D::PathBounds(const graphics::FlatPath& flat) const noexcept
    {
        core::Rect<int32_t> box;
        if (!PathOpsPointBox(flat, box))
            return {};
        // Without a shadow the drawing reaches no farther than the surface.
        return graphics::IntersectRects(box, surface->bounds);
    }

    // ---- fill

    void Context2D::Fill(const graphics::PathBuilder& shapePath, const Matrix2D& matrix, bool evenOdd)
    {
        // This tests the context's current transform, not the matrix argument. An unusable one
        // makes the call draw nothing.
        if (!CurrentTransformUsable())
            return;
        // "clear" without a clip or shadow empties the whole canvas whatever
        // the path: nothing of it needs flattening.
        const State& s = Current();
        // A clip would limit the area to clear and a shadow would need its own pass, so either one
        // sends the call down the general route.
        if (s.globalCompositeOperation == ClearOperation && !s.clip && !s.CastsShadow() && DirectDrawingAllowed())
        {
            if (!graphics::IsEmptyRect(surface->bounds))
                ClearArea(surface->bounds);
            return;
        }
        // fillRect's commonest form needs no path.
        if (FillWholePixelRectangle(shapePath, matrix))
            return;
        // 1. Flatten.
        graphics::FlatPath flat;
        // Flattened once; the shadow and shape passes below read the same polylines and differ in
        // their bounds.
        shapePath.Flatten(matrix, FlatteningTolerance, flat);
        // 2. The source.
        core::Ptr<Source> source = MakeSource(Current().fillStyle);
        // 3. The shadow, from the part of the path whose shadow reaches the
        // canvas, which may lie outside it.
        if (Current().CastsShadow())
            DrawFlatPass(flat, evenOdd, *source, ShadowBoundsOfPath(flat), true);
        // 4. The shape within the canvas.
        DrawFlatPass(flat, evenOdd, *source, PathBounds(flat), false);
    }

    void Context2D::DrawFlatPass(const graphics::FlatPath& flat, bool evenOdd, Source& source,
                                 core::Rect<int32_t> bounds, bool shadowPass)
    {
        // One lambda serves both shape types, so the choice between shadow and shape is written
        // once for the rectangle and edge routes.
        auto pass = [&](Shape& shape) {
            if (shadowPass)
                DrawShadow(shape, source);
            else
                DrawPass(shape, source, false);
        };
        // An upright rectangle needs only its rows.
        if (graphics::RectangleCoverage::Build(rectangleCoverage, flat, bounds, evenOdd))
        {
            UprightShape shape(rectangleCoverage);
            pass(shape);
            return;
        }
        // Otherwise the edges.
        rasteriser.Reset(bounds);
        // With empty bounds the edges are not added, but the pass still runs, on a rasteriser
        // reset to those bounds.
        if (!graphics::IsEmptyRect(bounds))
            rasteriser.AddPath(flat);
        RasterShape shape(rasteriser, evenOdd);
        pass(shape);
    }

    // Hands over the box without cutting it to the surface, unlike PathBounds: a shape wholly off
    // the canvas can still throw its shadow onto it.
    core::Rect<int32_t> Context2D::ShadowBoundsOfPath(const graphics::FlatPath& flat) const noexcept
    {
        core::Rect<int32_t> box;
        if (!PathOpsPointBox(flat, box))
            return {};
        return ShadowSourceBounds(box);
    }

    // ---- stroke

    namespace
    {
        // Moves collapse, cubics are cut just inside both ends so that the
        // flattened ends keep the curve's own tangents, and every subpath is closed
        // by the stroker only where the path closed it.
        void PrepareStrokePath(const graphics::PathBuilder& in, graphics::PathBuilder& out)
        {
            // Index into the points, which advance separately from the verbs: a move or line takes
            // one, a cubic three, a close none. Move, Cubic, Close thus uses point 0, then points
            // 1 to 3.
            uint64_t point = 0;
            for (const graphics::PathVerb verb : in.verbs)
            {
                switch (verb)
                {
                case graphics::PathVerb::Move: out.MoveTo(in.points[point++]); break;
                case graphics::PathVerb::Line: out.LineTo(in.points[point++]); break;
                case graphics::PathVerb::Cubic:
                {
                    // The verbs don't store a cubic's start, so it is read from the output's
                    // current point. The subpath has to exist before that read.
                    out.EnsureSubpath();
                    const graphics::FloatPoint p0 = out.currentPoint;
                    const graphics::FloatPoint p1 = in.points[point];
                    const graphics::FloatPoint p2 = in.points[point + 1];
                    const graphics::FloatPoint p3 = in.points[point + 2];
                    point += 3;
                    constexpr double t1 = 1.0 / 4096.0;
                    constexpr double t2 = 1.0 - 1.0 / 4096.0;
                    graphics::FloatPoint first[3], rest[3], middle[3], last[3];
                    PathOpsSplitCubic(p0, p1, p2, p3, t1, first, rest);
                    // The second cut is made on what remains after the first, so t2 is rescaled to
                    // that part's own parameter: (4094/4096) / (4095/4096) = 4094/4095. Passing t2
                    // directly would cut at a slightly different place.
                    PathOpsSplitCubic(first[2], rest[0], rest[1], rest[2], (t2 - t1) / (1.0 - t1), middle, last);
                    out.CubicTo(first[0], first[1], first[2]);
                    out.CubicTo(middle[0], middle[1], middle[2]);
                    out.CubicTo(last[0], last[1], last[2]);
                    break;
                }
                case graphics::PathVerb::Close: out.Close(); break;
                }
            }
        }

        // Repeated points go; polylines left with fewer than two points go.
        void CleanPolylines(graphics::FlatPath& flat)
        {
            core::Array<graphics::FlatPath::Polyline> kept;
            for (graphics::FlatPath::Polyline& line : flat.polylines)
            {
                core::Array<graphics::FloatPoint> points;
                // Only neighbours that are exactly equal merge: A A B A becomes A B A.
                for (const graphics::FloatPoint p : line.points)
                    if (points.IsEmpty() || !(points[points.Count() - 1] == p))
                        points.PushBack(p);
                // The closed flag already implies the edge back to the start, so a final copy of
                // the first point would add an edge of no length. A closed A B A becomes A B.
                if (line.closed && points.Count() > 1 && points[points.Count() - 1] == points[0])
                    points.Resize(points.Count() - 1);
                // A subpath whose points all coincide is left with one point and is dropped here,
                // so it never reaches the stroker and gets no outline, not even caps.
                if (points.Count() < 2)
                    continue;
                graphics::FlatPath::Polyline cleaned;
                cleaned.points = std::move(points);
                cleaned.closed = line.closed;
                kept.PushBack(std::move(cleaned));
            }
            flat.polylines = std::move(kept);
        }
    }

    // Appends the outline to out. Stroking happens before transform is applied, so width and
    // dashes are measured in the untransformed space, and a transform that scales unevenly also
    // distorts the pen.
    void Context2D::StrokeOutline(const graphics::PathBuilder& shapePath, const Matrix2D& flattenMatrix,
                                  const Matrix2D& transform, graphics::FlatPath& out)
    {
        const State& s = Current();
        // 1. Tolerance: finer for wide strokes.
        const double scale = transform.MaxScale();
        // The stroker works before the transform, so a device error of 0.1 is divided by the
        // scale: scale 2 gives 0.05. A scale near zero would make the quotient explode, hence the
        // fixed fallback.
        float tolerance = scale > 0.000001 ? 0.1f / float(scale) : 0.1f;
        const double widthOnDevice = scale * s.lineWidth;
        if (widthOnDevice > 3)
        {
            const float ratio = float(3.0 / widthOnDevice);
            // Shrinks with the square of the width. Scale 2 and line width 3 give 6 device pixels,
            // a ratio of 0.5 and a tolerance of 0.05 * 0.25 = 0.0125.
            tolerance = tolerance * ratio * ratio;
        }
        // 2. Prepare.
        graphics::PathBuilder prepared;
        // Has to come before flattening, because the cubics no longer exist as curves afterwards.
        PrepareStrokePath(shapePath, prepared);
        // 3. Flatten.
        graphics::FlatPath flat;
        prepared.Flatten(flattenMatrix, tolerance, flat);
        // 4. Clean.
        CleanPolylines(flat);
        // 5. Stroke.
        graphics::StrokeStyle style;
        style.width = float(s.lineWidth);
        style.cap = s.lineCap;
        style.join = s.lineJoin;
        style.miterLimit = float(s.miterLimit);
        for (const double dash : s.lineDash)
            style.dashArray.PushBack(float(dash));
        style.dashOffset = float(s.lineDashOffset);
        graphics::Stroker stroker;
        // Remembers how many polylines out already held, so that the loop below maps only the new
        // ones and doesn't transform earlier ones twice.
        const uint64_t first = out.polylines.Count();
        stroker.Stroke(flat, style, tolerance, out);
        // 6. Into device pixels.
        for (uint64_t i = first; i < out.polylines.Count(); ++i)
        {
            // Both mapped values are computed from the old p before the assignment, so MapY
            // doesn't see the new x.
            for (graphics::FloatPoint& p : out.polylines[i].points)
                p = {float(transform.MapX(p.x, p.y)), float(transform.MapY(p.x, p.y))};
        }
    }

    void Context2D::Stroke(const graphics::PathBuilder& shapePath, const Matrix2D& flattenMatrix, const Matrix2D& transform)
    {
        if (!CurrentTransformUsable())
            return;
        // 1. The outline.
        graphics::FlatPath outline;
        StrokeOutline(shapePath, flattenMatrix, transform, outline);
        // 2. Paint its edges with the stroke style, non-zero: the shadow
        // first, from the outline's part that can reach the canvas.
        core::Ptr<Source> source = MakeSource(Current().strokeStyle);
        auto pass = [&](core::Rect<int32_t> bounds, bool shadowPass) {
            rasteriser.Reset(bounds);
            if (!graphics::IsEmptyRect(bounds))
                rasteriser.AddPath(outline);
            // False selects non-zero winding. A stroke's outline can overlap itself, and even-odd
            // would leave holes at those overlaps.
            RasterShape shape(rasteriser, false);
            if (shadowPass)
                DrawShadow(shape, *source);
            else
                DrawPass(shape, *source, false);
        };
        if (Current().CastsShadow())
            pass(ShadowBoundsOfPath(outline), true);
        pass(PathBounds(outline), false);
    }

    // ---- clip

    void Context2D::Clip(const graphics::PathBuilder& shapePath, const Matrix2D& matrix, bool evenOdd)
    {
        State& s = Current();
        // 1. Flatten.
        graphics::FlatPath flat;
        // Unlike Fill, an unusable transform doesn't end the call. The path stays empty, no box is
        // found, r keeps its default value, and the clip is still replaced.
        if (CurrentTransformUsable())
            shapePath.Flatten(matrix, FlatteningTolerance, flat);
        // 2. The box within the surface.
        core::Rect<int32_t> box;
        core::Rect<int32_t> r;
        if (PathOpsPointBox(flat, box))
            r = graphics::IntersectRects(box, surface->bounds);
        // 3. The edges.
        rasteriser.Reset(r);
        if (!graphics::IsEmptyRect(r))
            rasteriser.AddPath(flat);
        // 4. The new mask, within the old one's rectangle.
        core::Rect<int32_t> rect = r;
        // The mask needs no pixels outside the old clip, since coverage there would be multiplied
        // by nothing. An old mask over columns 10 to 50 and a path over 30 to 80 leave 30 to 50.
        if (s.clip)
            rect = graphics::IntersectRects(rect, s.clip->mask.rect);
        CountedRef<ClipMask> mask(new ClipMask());
        mask->mask = graphics::CoverageMask(rect);
        // 5. Coverage, times the old clip.
        if (!graphics::IsEmptyRect(mask->mask.rect))
        {
            mask->mask.AddCoverage(rasteriser, evenOdd);
            if (s.clip)
                mask->mask.Intersect(s.clip->mask);
        }
        // 6. Replaced, never edited: saved states keep theirs.
        s.clip = std::move(mask);
    }

    // ---- clearRect

    void Context2D::ClearRect(double x, double y, double w, double h)
    {
        // 1. Finite and not empty.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || w == 0 || h == 0)
            return;
        if (!CurrentTransformUsable())
            return;
        const State& s = Current();
        // 2. The rectangle under the transform.
        CanvasPath rectangle;
        // Negative sizes get this far, as only zero and non-finite values were refused. The box is
        // built from minima and maxima, so the order of the corners doesn't matter.
        rectangle.Rect(x, y, w, h);
        graphics::FlatPath flat;
        rectangle.builder.Flatten(s.transform, FlatteningTolerance, flat);
        // 3. The area.
        core::Rect<int32_t> area;
        if (!PathOpsPointBox(flat, area))
            return;
        area = graphics::IntersectRects(area, surface->bounds);
        // Cutting the area to the clip's rectangle also keeps the mask index in the row loop
        // within the mask.
        if (s.clip)
            area = graphics::IntersectRects(area, s.clip->mask.rect);
        if (graphics::IsEmptyRect(area))
            return;
        // A surface wholly clear since its last change stays so: only the
        // change is counted.
        if (surface->KnownClear())
        {
            surface->MarkDirty(area);
            // Read after MarkDirty, so that the clear state is tied to the counter as it stands
            // once this change is marked.
            surface->clearAtChange = surface->changeCounter;
            return;
        }
        // 4. Coverage rows.
        const bool upright = graphics::RectangleCoverage::Build(rectangleCoverage, flat, area, false);
        if (!upright)
        {
            // Edges are built only when the rectangle route declined, for example because the
            // transform rotates the rectangle.
            rasteriser.Reset(area);
            rasteriser.AddPath(flat);
        }
        RasterShape rasterShape(rasteriser, false);
        UprightShape uprightShape(rectangleCoverage);
        // Both shapes are constructed so that the chosen one outlives the loop. The casts give the
        // two branches the common type Shape.
        Shape& shape = upright ? static_cast<Shape&>(uprightShape) : static_cast<Shape&>(rasterShape);
        // 5. Each row.
        const bool opaque = surface->opaque != 0;
        for (int32_t row = area.y; row < area.Bottom(); ++row)
        {
            const float* coverage = shape.Coverage(row, area.x, area.width);
            const float* clipRow = nullptr;
            if (s.clip)
            {
                const core::Rect<int>& cr = s.clip->mask.rect;
                // The mask is stored row by row from its own corner. For a mask at x 10, y 5 with
                // width 40, row 7 and area.x 12 give index 2 * 40 + 2 = 82.
                clipRow = s.clip->mask.values.Data() + uint64_t(row - cr.y) * uint64_t(cr.width) + uint64_t(area.x - cr.x);
            }
            ClearSpan(surface->PixelAt(area.x, row), coverage, clipRow, area.width, opaque);
        }
        // 6. Dirty.
        surface->MarkDirty(area);
    }
}
