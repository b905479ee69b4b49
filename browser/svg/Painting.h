#pragma once

// Painting of SVG render trees into premultiplied R8G8B8A8 pixels: shape
// geometry, fills and strokes with colours, gradients and pictures; the
// tree walk with nested viewports, opacity layers only where they are
// needed, clip paths, masks and filter regions.
//
// Everything fails silently: a missing gradient, an empty bounding box with
// objectBoundingBox units, a singular transform, a zero-sized shape or a
// clip path that hides everything paint nothing for that part. Allocation
// failures raise core::OutOfMemory and abandon the painting of the tree.
// A tree is only read; one call paints it on the caller's thread.

#include "browser/css/SvgValues.h"
#include "browser/graphics/CoverageRasteriser.h"
#include "browser/graphics/Matrix2D.h"
#include "browser/graphics/PaintTarget.h"
#include "browser/graphics/Stroker.h"
#include "browser/svg/RenderTree.h"

#include "core/Optional.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::svg
{
    // What every SVG painting step passes down.
    struct PaintContext
    {
        graphics::PixelTarget target;
        // The device pixels this painting may touch.
        core::Rect<int> area;
        // Multiplied into every pixel written; null for none.
        const graphics::CoverageMask* mask = nullptr;
        // Current user space to device pixels.
        Matrix2D matrix;
        // The base of percentages.
        float viewportWidth = 0;
        float viewportHeight = 0;

        // area ∩ the target's rectangle (∩ the mask's); (0, 0, 0, 0) when empty.
        core::Rect<int> ClippedArea() const noexcept;
    };

    using OptionalBox = core::Optional<graphics::FloatRect>;

    // Font sizes 16, percentages of the viewport, viewport units 0.
    LengthBases PaintLengthBases(float viewportWidth, float viewportHeight) noexcept;

    // Shapes and paints.
    void PaintShape(graphics::CoverageRasteriser& rasteriser, const Shape& shape, const PaintContext& context,
                    float opacity);
    void FillFlatPath(graphics::CoverageRasteriser& rasteriser, const graphics::FlatPath& path, uint8_t fillRule,
                      const Paint& paint, const OptionalBox& box, const PaintContext& context, float opacity);
    bool ResolvePaint(const Paint& paint, const OptionalBox& box, const PaintContext& context,
                      graphics::ResolvedPaint& out);
    float ResolvePaintLength(uint8_t units, const Length& length, uint8_t axis, const PaintContext& context) noexcept;

    // Layers, clips and masks. A false result means the element is not painted at all.
    bool ClipToRect(graphics::CoverageRasteriser& rasteriser, graphics::FloatRect rect, PaintContext& context,
                    graphics::CoverageMask& out);
    bool BuildClipPath(graphics::CoverageRasteriser& rasteriser, const ClipPath& clip, const OptionalBox& box,
                       const Matrix2D& nodeMatrix, const PaintContext& context, graphics::CoverageMask& out);
    bool BuildMask(graphics::CoverageRasteriser& rasteriser, const Mask& mask, const OptionalBox& box,
                   const Matrix2D& nodeMatrix, const PaintContext& context, graphics::CoverageMask& out);
    // The node painted through its filter into the parent's target.
    void PaintFiltered(graphics::CoverageRasteriser& rasteriser, const Node& node, const PaintContext& nodeContext,
                       const PaintContext& parentContext);
    // How far, in device pixels, the filter's offsets and blurs reach beyond
    // its input at scale v (at most 4096).
    int32_t FilterMargin(const Filter& filter, double scale) noexcept;

    // The tree walk.
    void PaintTree(const Picture& picture, const graphics::PixelTarget& target, core::Rect<int> area,
                   const Matrix2D& matrix, float viewportWidth, float viewportHeight);
    void PaintNode(graphics::CoverageRasteriser& rasteriser, const Node& node, const PaintContext& parent);
    void PaintChildren(graphics::CoverageRasteriser& rasteriser, const Group& group, const PaintContext& context);
    // A node's own contents (a shape, an image, a group with its viewport) at opacity, without layers.
    void PaintNodeContents(graphics::CoverageRasteriser& rasteriser, const Node& node, const PaintContext& context,
                           float opacity);
    // The stroke a shape's style gives, its lengths resolved in the context's viewport.
    graphics::StrokeStyle ShapeStrokeStyle(const Shape& shape, const PaintContext& context);
    // Grows total to hold box; the first box (any false) becomes total.
    void UniteBounds(graphics::FloatRect& total, bool& any, const graphics::FloatRect& box) noexcept;
    // The node's bounding box in its own user space (its transform not applied).
    bool NodeBounds(const Node& node, float viewportWidth, float viewportHeight, graphics::FloatRect& out);
    void PaintImageNode(graphics::CoverageRasteriser& rasteriser, const ImageNode& image, const PaintContext& context,
                        float opacity);
}
