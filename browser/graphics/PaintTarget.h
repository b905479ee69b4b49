#pragma once

// The pixel buffers of vector painting and the fills that write them.
//
// PixelTarget is a view of premultiplied R8G8B8A8 pixels covering a device
// rectangle; LayerImage owns such pixels (zeroed when made) for offscreen
// work; CoverageMask holds one coverage value in 0..1 per pixel of its
// rectangle (0 outside it). ResolvedPaint is a fill or stroke paint made
// ready for evaluation at device points: a solid colour, a linear or
// two-point conical gradient, or a picture sampled bilinearly.
//
// Nothing here reports errors: empty rectangles, a zero opacity, a gradient
// without stops or a paint without a picture write nothing. Making a layer
// or a mask raises core::OutOfMemory; nothing else throws.

#include "browser/graphics/CoverageRasteriser.h"
#include "browser/graphics/GradientStop.h"
#include "browser/graphics/Matrix2D.h"
#include "browser/graphics/Path.h"

#include "core/Array.h"
#include "core/Optional.h"
#include "core/Vector.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser::graphics
{
    struct PixelTarget
    {
        uint8_t* data = nullptr;
        uint64_t stride = 0;
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;

        core::Rect<int> Rect() const noexcept { return {x, y, width, height}; }
        uint8_t* At(int32_t px, int32_t py) const noexcept
        {
            return data + static_cast<uint64_t>(py - y) * stride + static_cast<uint64_t>(px - x) * 4;
        }
    };

    // The intersection of two rectangles; (0, 0, 0, 0) when it is empty.
    core::Rect<int> IntersectRects(core::Rect<int> a, core::Rect<int> b) noexcept;
    inline bool IsEmptyRect(core::Rect<int> r) noexcept { return r.width <= 0 || r.height <= 0; }

    class LayerImage
    {
    public:
        // Zeroed pixels of the rectangle; a negative side counts as 0.
        explicit LayerImage(core::Rect<int> rect);
        LayerImage(const LayerImage&) = delete;
        LayerImage& operator=(const LayerImage&) = delete;

        core::Array<uint8_t> pixels;
        PixelTarget target;
    };

    class CoverageMask
    {
    public:
        CoverageMask() = default;
        // All zero; an empty rectangle gives (0, 0, 0, 0) and no values.
        explicit CoverageMask(core::Rect<int> rect);

        core::Rect<int> rect;
        core::Array<float> values;

        // The value at a device pixel, 0 outside the rectangle.
        float At(int32_t px, int32_t py) const noexcept;
        // Unites the rasteriser's current coverage into the mask (a + m − a·m).
        void AddCoverage(const CoverageRasteriser& rasteriser, bool evenOdd);
        // Multiplies by the other mask at each device pixel (0 where it does not reach).
        void Intersect(const CoverageMask& other) noexcept;
    };

    struct ResolvedPaint
    {
        // 0 solid, 1 linear gradient, 2 radial gradient, 3 picture.
        uint8_t kind = 0;
        uint8_t colour[4] = {0, 0, 0, 255};
        core::Array<GradientStop> stops;
        // 0 pad, 1 reflect, 2 repeat.
        uint8_t spread = 0;
        // Device pixels to gradient space.
        Matrix2D inverseGradient;
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        float cx = 0, cy = 0, r = 0, fx = 0, fy = 0, fr = 0;
        // R8G8B8A8 with straight alpha; not owned.
        const vyr::graphics::Image* picture = nullptr;
        // Device pixels to picture pixels.
        Matrix2D inversePicture;

        struct Colour
        {
            float r = 0, g = 0, b = 0, a = 0;
        };
        // The straight colour at a device point, or none (outside a conical
        // gradient's cone, outside the picture, a gradient without stops).
        core::Optional<Colour> Evaluate(double x, double y) const noexcept;
        core::Optional<Colour> SamplePicture(double x, double y) const noexcept;
    };

    // Straight colour (r, g, b) with alpha into a premultiplied pixel, in integers.
    void BlendPixel(uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha) noexcept;
    // The bounds of the four mapped corners (double precision, stored as floats).
    FloatRect TransformedBounds(const Matrix2D& matrix, FloatRect rect) noexcept;
    // The rasteriser's coverage under the rule, times the mask, times the paint.
    void FillWithPaint(const PixelTarget& target, core::Rect<int> area, const CoverageRasteriser& rasteriser,
                       bool evenOdd, const ResolvedPaint& paint, float opacity, const CoverageMask* mask);
    // The layer's premultiplied pixels over the target inside rect, at the
    // opacity and times the mask.
    void CompositeLayer(const PixelTarget& target, core::Rect<int> rect, const PixelTarget& layer, float opacity,
                        const CoverageMask* mask) noexcept;
    // left × right: right applies to a point first.
    Matrix2D MultiplyMatrices(const Matrix2D& left, const Matrix2D& right) noexcept;
}
