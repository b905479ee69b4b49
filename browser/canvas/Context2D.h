#pragma once

// browser::canvas::Context2D: the software 2D rendering context of one
// canvas surface. It holds the drawing-state stack (the canvas bindings read
// and write the fields of the current State directly, push a copy for save
// and drop the top for restore), the current path, and the rasteriser and
// rectangle coverage that every drawing reuses. Drawing reduces to a Shape
// (coverage per pixel) and a Source (premultiplied colour per pixel) that
// Draw composites into the surface with the current composite operation,
// global alpha and clip.
//
// Failure: nothing reports an error to script. Non-finite transforms are
// ignored by SetTransform; a current transform that is not finite anyway
// (changed in place by the bindings) makes every drawing do nothing. Failed
// allocations raise core::OutOfMemory; the surface is left as far as it got.
// A context belongs to its surface's thread; the counts of clips, gradients
// and patterns are plain integers.

#include "browser/canvas/ByteMaps.h"
#include "browser/canvas/PorterDuffBytes.h"
#include "browser/canvas/CompositeOperation.h"
#include "browser/graphics/CanvasPath.h"
#include "browser/graphics/CoverageRasteriser.h"
#include "browser/graphics/Matrix2D.h"
#include "browser/graphics/PaintTarget.h"
#include "browser/graphics/Path.h"

#include "vyr/graphics/Image.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>
#include <utility>

namespace browser::canvas
{
    class CanvasSurface;

    // A reference to a record with a plain 32-bit referenceCount that is
    // deleted when the count reaches 0. Copies share the record; a move
    // leaves the source null.
    template <class T>
    class CountedRef
    {
    public:
        CountedRef() noexcept = default;
        // Takes a new reference.
        explicit CountedRef(T* record) noexcept : m_record(record)
        {
            if (m_record != nullptr)
                ++m_record->referenceCount;
        }
        CountedRef(const CountedRef& other) noexcept : CountedRef(other.m_record) {}
        CountedRef(CountedRef&& other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}
        CountedRef& operator=(const CountedRef& other) noexcept
        {
            CountedRef copy(other);
            std::swap(m_record, copy.m_record);
            return *this;
        }
        CountedRef& operator=(CountedRef&& other) noexcept
        {
            if (this != &other)
            {
                Reset();
                m_record = std::exchange(other.m_record, nullptr);
            }
            return *this;
        }
        ~CountedRef() { Reset(); }

        void Reset() noexcept
        {
            if (m_record != nullptr && --m_record->referenceCount == 0)
                delete m_record;
            m_record = nullptr;
        }
        T* Get() const noexcept { return m_record; }
        T* operator->() const noexcept { return m_record; }
        explicit operator bool() const noexcept { return m_record != nullptr; }

    private:
        T* m_record = nullptr;
    };

    // Packed colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31,
    // straight alpha (bytes R, G, B, A in memory).
    using PackedRGBA = uint32_t;

    struct GradientStop
    {
        double offset = 0;
        PackedRGBA colour = 0;
    };

    // One CanvasGradient, shared by its script wrapper and the states using it.
    struct Gradient
    {
        int32_t referenceCount = 0;
        // 0 linear, 1 radial, 2 conic.
        uint8_t kind = 0;
        double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
        double startAngle = 0;
        // Sorted by offset; equal offsets in the order added.
        core::Array<GradientStop> stops;

        // Inserts the stop before position (clamped to the count), shifting later ones.
        void InsertStop(uint64_t position, GradientStop stop);
    };

    // One CanvasPattern's record.
    struct PatternRecord
    {
        int32_t referenceCount = 0;
        // R8G8B8A8, straight alpha; never written after creation.
        vyr::graphics::Image picture;
        // 0 "repeat", 1 "repeat-x", 2 "repeat-y", 3 "no-repeat".
        uint8_t repetition = 0;
        Matrix2D transform;
        uint8_t originClean = 1;
    };

    // A clip: coverage in 0..1 per pixel of its rectangle, 0 outside.
    struct ClipMask
    {
        int32_t referenceCount = 0;
        graphics::CoverageMask mask;

        // A row's stretch of equal kind, columns relative to the mask's
        // rectangle: kind 0 values a masked routine keeps the pixel under
        // (0, below 0, NaN), 1 values of 1 or more, 3 values in (0, 2^-10),
        // whose blend moves no byte by a whole step, 2 the rest.
        struct Run
        {
            int32_t start;
            int32_t end;
            uint8_t kind;
        };
        // The runs of one row of the mask, covering it from 0 to its width;
        // made for the whole mask at the first call (a mask is never edited
        // once made).
        const Run* RowRuns(int32_t row, uint32_t& count);

    private:
        core::Array<Run> m_runs;
        core::Array<uint32_t> m_rowRuns;
    };

    struct CanvasStyle
    {
        // 0 colour, 1 gradient, 2 pattern.
        uint8_t kind = 0;
        PackedRGBA colour = 0xff000000u;
        // What the getter returns when not empty.
        core::String text;
        CountedRef<Gradient> gradient;
        CountedRef<PatternRecord> pattern;

        void SetColour(PackedRGBA value) noexcept;
        void SetGradient(Gradient* value) noexcept;
        void SetPattern(PatternRecord* value) noexcept;
    };

    // A letterSpacing or wordSpacing value with its unit.
    struct CanvasLength
    {
        double value = 0;
        core::String unit = core::String("px");
    };

    // The pixels of a spacing length for a font size; 0 for a unit not in
    // the table of absolute and font-relative units.
    double ResolveSpacing(const CanvasLength& length, double fontSize) noexcept;

    // The direct forms of the commonest drawings (a whole-pixel rectangle of
    // one colour written or blended row by row, "clear" and "copy" written
    // without blending, "lighter" added byte by byte, a picture drawn 1:1 at
    // a whole-pixel offset copied row by row) give the bytes of the general
    // path exactly. They are on by
    // default; tests turn them off for the whole process to compare.
    void AllowDirectDrawing(bool allowed) noexcept;
    bool DirectDrawingAllowed() noexcept;

    class Context2D
    {
    public:
        struct State
        {
            Matrix2D transform;
            CountedRef<ClipMask> clip;
            CanvasStyle strokeStyle;
            CanvasStyle fillStyle;
            double globalAlpha = 1;
            CompositeOperation globalCompositeOperation = 0;
            uint8_t imageSmoothingEnabled = 1;
            // 0 low, 1 medium, 2 high.
            uint8_t imageSmoothingQuality = 0;
            double lineWidth = 1;
            // 0 butt, 1 round, 2 square.
            uint8_t lineCap = 0;
            // 0 miter, 1 round, 2 bevel.
            uint8_t lineJoin = 0;
            double miterLimit = 10;
            core::Array<double> lineDash;
            double lineDashOffset = 0;
            double shadowOffsetX = 0;
            double shadowOffsetY = 0;
            double shadowBlur = 0;
            PackedRGBA shadowColor = 0;
            core::String font = core::String("10px sans-serif");
            float fontSize = 10;
            uint32_t fontWeight = 400;
            // 0 normal, 1 italic.
            uint8_t fontStyle = 0;
            core::String fontFamily = core::String("sans-serif");
            // 0 start, 1 end, 2 left, 3 right, 4 center.
            uint8_t textAlign = 0;
            // 0 top, 1 hanging, 2 middle, 3 alphabetic, 4 ideographic, 5 bottom.
            uint8_t textBaseline = 3;
            // 0 ltr, 1 rtl, 2 inherit.
            uint8_t direction = 2;
            CanvasLength letterSpacing;
            CanvasLength wordSpacing;
            // 0 auto, 1 normal, 2 none.
            uint8_t fontKerning = 0;
            // 0 ultra-condensed .. 4 normal .. 8 ultra-expanded.
            uint8_t fontStretch = 4;
            // 0 normal, 1 small-caps, 2 all-small-caps, 3 petite-caps,
            // 4 all-petite-caps, 5 unicase, 6 titling-caps.
            uint8_t fontVariantCaps = 0;
            // 0 auto, 1 optimizeSpeed, 2 optimizeLegibility, 3 geometricPrecision.
            uint8_t textRendering = 0;
            core::String lang = core::String("inherit");
            core::String filter = core::String("none");

            // Shadow colour alpha not 0, and a blur above 0 or an offset.
            bool CastsShadow() const noexcept;
        };

        // Coverage per pixel; 0 outside Bounds.
        class Shape
        {
        public:
            virtual ~Shape() = default;
            virtual core::Rect<int32_t> Bounds() const noexcept = 0;
            // n floats for pixels x .. x + n - 1 of row y, valid until the
            // next call on this shape.
            virtual const float* Coverage(int32_t y, int32_t x, int32_t n) = 0;
            // True when the coverage is exactly 1 inside Bounds() and 0
            // everywhere else, so that callers may skip reading it.
            virtual bool IsWholePixelRectangle() const noexcept { return false; }
        };

        // The rasteriser's accumulated edges under a fill rule.
        class RasterShape final : public Shape
        {
        public:
            RasterShape(const graphics::CoverageRasteriser& rasteriser, bool evenOdd) noexcept
                : m_rasteriser(rasteriser), m_evenOdd(evenOdd)
            {
            }
            core::Rect<int32_t> Bounds() const noexcept override { return m_rasteriser.Rect(); }
            const float* Coverage(int32_t y, int32_t x, int32_t n) override;

        private:
            const graphics::CoverageRasteriser& m_rasteriser;
            bool m_evenOdd;
            core::Array<float> m_row;
            core::Array<float> m_scratch;
        };

        // An upright rectangle's four coverage rows.
        class UprightShape final : public Shape
        {
        public:
            explicit UprightShape(const graphics::RectangleCoverage& coverage) noexcept : m_coverage(coverage) {}
            core::Rect<int32_t> Bounds() const noexcept override { return m_coverage.rect; }
            const float* Coverage(int32_t y, int32_t x, int32_t n) override;

        private:
            const graphics::RectangleCoverage& m_coverage;
            core::Array<float> m_scratch;
        };

        // A borrowed array of w x h coverage values over a rectangle.
        class MaskShape final : public Shape
        {
        public:
            MaskShape(core::Rect<int32_t> rect, const float* values) noexcept : m_rect(rect), m_values(values) {}
            core::Rect<int32_t> Bounds() const noexcept override { return m_rect; }
            const float* Coverage(int32_t y, int32_t x, int32_t n) override;

        private:
            core::Rect<int32_t> m_rect;
            const float* m_values;
            core::Array<float> m_scratch;
        };

        // Premultiplied colour per pixel.
        class Source
        {
        public:
            virtual ~Source() = default;
            // n pixels of colour times coverage into the planes.
            virtual void Fill(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) = 0;
            // True with the packed straight colour when the source is one colour.
            virtual bool SolidColour(PackedRGBA& /*out*/) const noexcept { return false; }
            // Whether FillPixels may serve a draw over area pixels (it may
            // build tables here, once per source); false keeps the planes.
            virtual bool PreparePixels(uint64_t /*area*/) { return false; }
            // n premultiplied R8G8B8A8 pixels, without coverage, into out;
            // only after PreparePixels returned true.
            virtual void FillPixels(int32_t /*y*/, int32_t /*x*/, int32_t /*n*/, uint32_t* /*out*/) noexcept {}
        };

        class ColourSource final : public Source
        {
        public:
            explicit ColourSource(PackedRGBA colour) noexcept;
            void Fill(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) override;
            bool SolidColour(PackedRGBA& out) const noexcept override
            {
                out = colour;
                return true;
            }

            PackedRGBA colour;
            // r x a, g x a, b x a, a, each byte times the float nearest 1/255.
            float premultiplied[4];
        };

        // The gradient, pattern and picture sources (GradientSource.h,
        // PatternSource.h, PictureSource.h).
        class GradientSource;
        class PatternSource;
        class PictureSource;

        // A rectangle of a picture as premultiplied floats, four per pixel,
        // rows of width pixels; the storage grows and is reused.
        struct PreparedPicture
        {
            core::Array<float> pixels;
            int32_t originX = 0;
            int32_t originY = 0;
            int32_t width = 0;
            int32_t height = 0;
        };

        // One entry of the prepared-picture cache.
        struct PreparedPictureEntry
        {
            int32_t key = 0;
            // Identity only; never read through.
            const vyr::graphics::Image* picture = nullptr;
            int32_t left = 0, top = 0, right = 0, bottom = 0;
            uint64_t lastUse = 0;
            uint64_t bytes = 0;
            PreparedPicture prepared;
        };

        // Made by the surface; the surface owns and destroys it.
        Context2D(CanvasSurface& surface, bool alpha);
        Context2D(const Context2D&) = delete;
        Context2D& operator=(const Context2D&) = delete;

        State& Current() noexcept { return states[states.Count() - 1]; }
        const State& Current() const noexcept { return states[states.Count() - 1]; }

        // One default state, an empty path.
        void Reset();
        // The current transform, unless a value is not finite.
        void SetTransform(double a, double b, double c, double d, double e, double f) noexcept;
        // save and restore; restore never drops the last state.
        void Save();
        void Restore() noexcept;

        // A source for a style of the current state (owned by the caller): a
        // colour, a gradient under the inverse transform, or a pattern under
        // the inverse transform and inverse pattern transform; a gradient or
        // pattern under a singular transform (or a singular pattern
        // transform) paints transparent black.
        core::Ptr<Source> MakeSource(const CanvasStyle& style);
        // Composites the pair into the surface and marks the area dirty:
        // the bounds of the shape within the surface (the whole surface for
        // the six unbounded operations) and within the clip. Solid colours
        // take the integer source-over path or the solid painter; other
        // sources, and solid colours under a clip with another operation,
        // the float planes. A state that casts a shadow first draws the
        // shadow (DrawShadow) and then the shape through the float planes.
        void Draw(Shape& shape, Source& source);

        // The shadow of the current state: the blur's standard deviation
        // (half of shadowBlur, capped at MaxShadowSigma), its radius
        // ceil(3 sigma), and the offsets rounded half up and clamped to
        // plus or minus 2^40 so that every sum stays within 64 bits.
        struct ShadowGeometry
        {
            float sigma = 0;
            int32_t radius = 0;
            int64_t offsetX = 0;
            int64_t offsetY = 0;
        };
        // A blur of 128 pixels' deviation (shadowBlur 256, 769 taps) is
        // already wider than any shadow a page can tell apart; a larger one
        // only costs time, so the deviation stops there.
        static constexpr float MaxShadowSigma = 128.0f;
        ShadowGeometry CurrentShadowGeometry() const noexcept;
        // The part of shapeBounds whose shadow can reach the canvas: the
        // canvas grown by the blur radius and moved back by the offset.
        core::Rect<int32_t> ShadowSourceBounds(core::Rect<int32_t> shapeBounds) const noexcept;
        // The shape's alpha over ShadowSourceBounds, moved by the offset,
        // blurred and coloured, composited with the current operation, clip
        // and global alpha. The shadow buffer covers at most the canvas
        // grown by the blur radius.
        void DrawShadow(Shape& shape, Source& source);
        // Alpha values over rect times the premultiplied colour, composited
        // over the operation's area (the whole canvas for the unbounded
        // operations, where nothing of rect lies the source is transparent).
        void CompositeShadow(core::Rect<int32_t> rect, const float* alphaValues, const float* colour);

        // fill and fillRect: the path flattened through the matrix.
        void Fill(const graphics::PathBuilder& path, const Matrix2D& matrix, bool evenOdd);
        // stroke and strokeRect: the path flattened through the flatten
        // matrix, outlined, and mapped by the transform.
        void Stroke(const graphics::PathBuilder& path, const Matrix2D& flattenMatrix, const Matrix2D& transform);
        // The stroke's outline polygons in device pixels (isPointInStroke too).
        void StrokeOutline(const graphics::PathBuilder& path, const Matrix2D& flattenMatrix, const Matrix2D& transform,
                           graphics::FlatPath& out);
        // The current state's clip becomes the path's coverage times the old
        // clip; under a transform that is not finite the new clip is empty.
        void Clip(const graphics::PathBuilder& path, const Matrix2D& matrix, bool evenOdd);
        // Transparent black under the transform and clip, nothing else applied.
        void ClearRect(double x, double y, double w, double h);
        // drawImage: the source rectangle (sx, sy, sw, sh) of an R8G8B8A8
        // straight-alpha picture into the destination (dx, dy, dw, dh) under
        // the transform, clip, alpha, operation and shadow. Negative sizes
        // move their origin; the source is cut to the picture and the
        // destination in proportion. Nothing happens for a value that is not
        // finite, a size of 0, an empty cut or a singular transform.
        // cacheKey: an ImageBitmap's id (its prepared picture is cached), or 0.
        void DrawImage(const vyr::graphics::Image& picture, double sx, double sy, double sw, double sh, double dx,
                       double dy, double dw, double dh, int32_t cacheKey);
        // sw x sh straight-alpha pixels (4 sw sh bytes) from (sx, sy);
        // pixels outside the canvas are transparent black. Rectangles are
        // worked in 64 bits, so none wraps. Nothing for sw or sh below 1.
        void GetImageData(int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t* out);
        // The dirty rectangle of an imageWidth x imageHeight straight-alpha
        // image (4 bytes a pixel), premultiplied into the canvas at (dx, dy)
        // plus its position, cut to the image and the canvas in 64 bits; no
        // drawing state applies.
        void PutImageData(const uint8_t* bytes, int32_t imageWidth, int32_t imageHeight, int32_t dx, int32_t dy,
                          int32_t dirtyX, int32_t dirtyY, int32_t dirtyWidth, int32_t dirtyHeight);

        // fillText and strokeText: w x h coverage bytes over the device
        // rectangle painted with the fill style, or the stroke style when
        // stroke is set, through Draw. Nothing for an empty rectangle.
        void DrawTextMask(core::Rect<int32_t> rect, const uint8_t* bytes, bool stroke);

        // The whole-pixel box of the points within the surface bounds ((0, 0,
        // 0, 0) without points); NaN points are left out.
        core::Rect<int32_t> PathBounds(const graphics::FlatPath& path) const noexcept;

        CanvasSurface* surface;
        uint8_t alpha;
        core::Array<State> states;
        CanvasPath path;
        graphics::CoverageRasteriser rasteriser;
        graphics::RectangleCoverage rectangleCoverage;
        // Working planes of Draw, kept between calls.
        core::Array<float> planeScratch;
        // One row of a source's pixels for DrawPixelsSourceOver.
        core::Array<uint32_t> pixelScratch;
        // One pattern row converted for the fills onto a clear surface.
        core::Array<uint8_t> patternRowScratch;
        // DrawSolidByteMask's weight of each coverage byte under the alpha they were made for
        // (NaN before the first), kept while the alpha stays: a line of text is a call.
        float byteMaskAlpha = __builtin_nanf("");
        bool byteMaskIdentity = false;
        int32_t byteMaskWeights[256] = {};
        // The prepared picture of draws that are not cached.
        PreparedPicture scratchPicture;
        // The premultiplied bytes a picture source's pixel form reads.
        core::Array<uint32_t> pictureTexelScratch;
        // Prepared pictures by (key, picture, inclusive rectangle), at most
        // 512 of them and 16 MiB in all; none above 4 MiB.
        core::Array<PreparedPictureEntry> pictureCache;
        uint64_t cacheBytes = 0;
        uint64_t cacheClock = 0;

        // The cache's prepared picture for the key, picture and rectangle,
        // with whether it is filled already; a new entry (evicting the least
        // recently used ones) on a miss; null when it would exceed 4 MiB.
        PreparedPicture* FindPreparedPicture(const vyr::graphics::Image* picture, int32_t key, int32_t left,
                                             int32_t top, int32_t right, int32_t bottom, bool& alreadyPrepared);
        // Drops the entry that owns prepared (a preparation that failed).
        void RemovePreparedPicture(const PreparedPicture* prepared) noexcept;

    private:
        // A transform the drawing can use: finite in all six values.
        bool CurrentTransformUsable() const noexcept;
        // The general path: planes per row into the selected compositor.
        void DrawGeneral(Shape& shape, Source& source, core::Rect<int32_t> area, bool wholeRows);
        // Draw with or without its shadow pass (the path operations cast the
        // shadow from a shape of their own, rasterised beyond the canvas).
        void DrawPass(Shape& shape, Source& source, bool withShadow);
        // One pass of a flattened path over bounds: rectangle coverage or
        // the rasteriser, then the shadow or the shape.
        void DrawFlatPass(const graphics::FlatPath& flat, bool evenOdd, Source& source, core::Rect<int32_t> bounds,
                          bool shadowPass);
        // The path's box within ShadowSourceBounds.
        core::Rect<int32_t> ShadowBoundsOfPath(const graphics::FlatPath& flat) const noexcept;
        void DrawSolidSourceOver(Shape& shape, PackedRGBA colour, core::Rect<int32_t> area);
        // DrawSolidSourceOver of a coverage mask given as bytes (v / 255 each) over rect, without
        // making its floats: the same weight of each byte, the same blend of each pixel.
        void DrawSolidByteMask(core::Rect<int32_t> rect, const uint8_t* bytes, PackedRGBA colour);
        // "source-over" of a source's premultiplied pixels in integers.
        void DrawPixelsSourceOver(Shape& shape, Source& source, core::Rect<int32_t> area);
        // Whether a draw in the current state may take a source's pixel
        // form: "source-over", no shadow, the direct forms allowed.
        bool PixelFormApplies() const noexcept;
        // fill of a path that is one rectangle whose corners land on whole
        // pixels, in a colour, without a shadow: true when it was drawn
        // here; false leaves it to the general path.
        bool FillWholePixelRectangle(const graphics::PathBuilder& path, const Matrix2D& matrix);
        // A pattern fill of the whole-pixel rectangle onto a surface wholly
        // clear before it ("source-over", global alpha 1, no clip or shadow).
        bool FillPatternOntoClear(core::Rect<int32_t> inside);
        // drawImage at 1:1 and a whole-pixel offset, "source-over", global
        // alpha 1, no clip or shadow: true when it was drawn here. matrix
        // maps device pixels to picture pixels; the rest as DrawImage
        // computed them.
        bool DrawImageRows(const vyr::graphics::Image& picture, int32_t cacheKey, const Matrix2D& matrix, double left,
                           double top, double right, double bottom, double x, double y, double w, double h,
                           core::Rect<int32_t> bounds);
        void DrawSolidPainter(Shape& shape, PackedRGBA colour, core::Rect<int32_t> area, bool wholeRows);
        // "copy" or "clear" of one colour under a clip over whole rows of the
        // area: the masked routine's bytes, with the pixels whose result
        // needs no destination (or keeps it) written without it.
        void DrawClippedDestinationFree(Shape& shape, PackedRGBA colour, core::Rect<int32_t> area);
        // "lighter" of one colour under a clip: where the coverage is 1, the
        // unmasked routine's saturating add, weighted by the clip's byte
        // where the clip is below 1 (within 1 of the masked routine); the
        // rest through the masked routine.
        void DrawClippedLighter(Shape& shape, PackedRGBA colour, core::Rect<int32_t> area);
        // "clear" without a clip over the area (within the surface): every
        // pixel transparent (opaque) black, marked dirty.
        void ClearArea(core::Rect<int32_t> area);
    };

    // Premultiplied colour times coverage into the planes: eight pixels a
    // step, then one by one (ColourSpanTail).
    void ColourSpan(const float* colour, const float* coverage, int64_t count, const SpanPlanes& planes) noexcept;
    void ColourSpanTail(const float* colour, const float* coverage, int64_t count, const SpanPlanes& planes) noexcept;

    // "source-over" of one straight colour with alpha, in integers: the
    // eight-pixel routines do the largest multiple of 8 pixels and return
    // that number; BlendSolidSpan does any count (clip may be null).
    int64_t BlendSolidSpan8(uint8_t* pixels, const float* coverage, int64_t count, PackedRGBA colour, float alpha,
                            bool opaque) noexcept;
    int64_t BlendSolidSpanClipped8(uint8_t* pixels, const float* coverage, const float* clip, int64_t count,
                                   PackedRGBA colour, float alpha, bool opaque) noexcept;
    void BlendSolidSpan(uint8_t* pixels, const float* coverage, const float* clip, int64_t count, PackedRGBA colour,
                        float alpha, bool opaque) noexcept;

    // "source-over" of premultiplied pixels (bytes R, G, B, A) weighted by
    // w = round(255 coverage clip alpha) (clip may be null): each channel
    // s' = s w / 255 and then s' + d (255 - s'a) / 255, both divisions
    // rounded to nearest; alpha 255 on an opaque surface. BlendPixelsSpan
    // takes eight pixels a step with the wide paths (AVX2), then four (SSE2,
    // which every x64 processor has), and hands the rest to
    // BlendPixelsSpanScalar, which gives the same bytes.
    void BlendPixelsSpan(uint8_t* pixels, const uint32_t* source, const float* coverage, const float* clip,
                         int64_t count, float alpha, bool opaque) noexcept;
    void BlendPixelsSpanScalar(uint8_t* pixels, const uint32_t* source, const float* coverage, const float* clip,
                               int64_t count, float alpha, bool opaque) noexcept;

    // One solid colour under another operation than source-over, without a
    // clip: fully covered groups over transparent black are written from a
    // cached result, and over opaque pixels (separable operations, after 32
    // such groups) from a 768-entry table; the rest goes through the routine.
    // The channel and alpha tables below (and their closed forms) are kept
    // for the last few painters of each thread, keyed by the routine, the
    // operation, the colour, the global alpha and opacity, so that fills of
    // one colour make them once.
    class SolidSpanPainter
    {
    public:
        // colour: premultiplied floats; maxWidth: the widest span painted.
        SolidSpanPainter(SpanCompositor routine, const float* colour, float globalAlpha, bool opaque, bool separable,
                         int64_t maxWidth);

        void Paint(uint8_t* pixels, const float* coverage, int64_t count);
        // coverage x colour into the planes, then the routine over count pixels.
        void Flush(uint8_t* pixels, const float* coverage, int64_t count);
        void BuildOpaqueTable();

        SpanCompositor routine;
        float colour[4];
        float globalAlpha;
        uint8_t opaque;
        uint8_t separable;
        core::Array<float> planeBuffer;
        int64_t planeLength = 0;
        uint8_t hasTransparentResult = 0;
        uint32_t transparentResult = 0;
        uint8_t tableBuilt = 0;
        uint8_t tableValid = 0;
        uint32_t table[768] = {};
        uint32_t tableAlphaBits = 0;
        int32_t opaqueGroups = 0;
        // Set for "copy" and "clear", whose result does not depend on the
        // destination: groups of coverage 1 or 0 are written from the
        // cached results of those coverages.
        uint8_t destinationFree = 0;
        uint8_t hasFullResult = 0;
        uint8_t hasEmptyResult = 0;
        uint32_t fullResult = 0;
        uint32_t emptyResult = 0;
        // Set for "lighter", "destination-in" and "destination-out", where
        // each byte of a fully covered pixel depends on that byte alone:
        // from the 33rd such group on, four
        // 256-entry tables of the routine's results stand for it, applied as
        // a saturating add of one pixel when every table is one (additive).
        uint8_t perChannel = 0;
        uint8_t channelTablesBuilt = 0;
        uint8_t channelAdditive = 0;
        int32_t channelGroups = 0;
        uint8_t channelTable[4][256] = {};
        // Build*: the tables kept for these inputs, or Make* them by the
        // routine and keep them.
        void BuildChannelTables();
        void MakeChannelTables();
        // Set for "source-in" and "source-out", where a fully covered pixel
        // becomes a function of its alpha byte: from the 33rd such group on,
        // a 256-entry table of the routine's whole pixels stands for it.
        uint8_t alphaOnly = 0;
        uint8_t alphaTableBuilt = 0;
        int32_t alphaGroups = 0;
        uint32_t alphaTable[256] = {};
        // A copy of the table 2 KiB after it, in alphaSpare[256..511]. A
        // row whose alpha climbs by one a pixel walks the table as fast as
        // the writes walk the row; where an entry read lies just after a
        // recent write modulo 4 KiB, every read waits on that write (about
        // twice the time for the whole fill), and the copy then lies 2 KiB
        // away from it.
        uint32_t alphaSpare[760];
        // The table's SSE2 / AVX2 closed form, one map per byte of the
        // pixel from its alpha, when every channel has one.
        uint8_t alphaMapsValid = 0;
        PixelByteMaps alphaMaps;
        void BuildAlphaTable();
        void MakeAlphaTable();
        // Chooses the table forms above for the operation (all off when the
        // direct forms are not allowed).
        void UseTables(CompositeOperation op) noexcept;
        // Whether UseTables finds a table form for the operation.
        static bool HasTableForm(CompositeOperation op) noexcept;
        // count pixels of coverage 1 through a table form, counting them
        // towards the tables' making as Paint does: false (nothing written)
        // when no table form serves them yet.
        bool PaintFullyCovered(uint8_t* pixels, int64_t count);

        // The channel tables' SSE2 closed form, when every channel has one
        // and the saturating add does not serve. Last in the class, so
        // that the tables before keep their places.
        uint8_t channelMapsValid = 0;
        PixelByteMaps channelMaps;
        // The operation UseTables chose the forms for (the slopes the
        // closed forms are fitted at).
        // Also "source-atop", "destination-over", "destination-atop" and
        // "xor", whose fully covered pixels take the 8-bit integer form from
        // the first group on (no table to pay for; made at each call, so the
        // painter, which lives in its callers' frames, keeps its size).
        CompositeOperation tableOperation = 0;

    private:
        SpanPlanes Planes() noexcept;
    };

    // The per-pixel clear of clearRect (clip may be null): coverage a = cov x
    // clip keeps k = 1 - min(a, 1) of every byte; opaque keeps alpha 255.
    void ClearSpan(uint8_t* pixels, const float* coverage, const float* clip, int64_t count, bool opaque) noexcept;
    void ClearSpanTail(uint8_t* pixels, const float* coverage, const float* clip, int64_t count, bool opaque) noexcept;

    // Every pixel of the area (within the surface) becomes the packed
    // premultiplied pixel (bytes R, G, B, A in memory).
    void WriteSolidArea(CanvasSurface& surface, core::Rect<int32_t> area, uint32_t pixel) noexcept;
    // The same for count pixels from the pointer (32 bytes a store where
    // graphics::HasWidePixelPaths() allows).
    void WriteSolidPixels(uint8_t* pixels, uint64_t count, uint32_t pixel) noexcept;

    // Straight-alpha pixels to premultiplied: (c a + 127) / 255 per colour
    // channel; alpha kept, or 255 when opaque.
    void PremultiplySpan(uint8_t* destination, const uint8_t* source, uint64_t count, bool opaque) noexcept;
    // The same one pixel at a time: the twin the vector form is tested against.
    void PremultiplySpanScalar(uint8_t* destination, const uint8_t* source, uint64_t count, bool opaque) noexcept;

    // Gaussian blur of a width x height float buffer in place: a kernel of
    // 2r + 1 taps, r = ceil(3 sigma) (sigma capped at MaxShadowSigma),
    // normalised to sum 1, applied to every row and then every column with
    // samples outside the buffer counted as 0. Nothing happens for r, width
    // or height not positive.
    void GaussianBlur(float* buffer, int64_t width, int64_t height, float sigma);
    void ConvolveSeparable(float* buffer, int64_t width, int64_t height, const float* kernel, int32_t radius);
}
