/*
 * Draws transformed content by way of an untransformed buffer. PushTransformGroup chooses a buffer
 * scale, limits the area to what the current clip can show, and pushes a layer with a clip stack
 * of its own; later drawing lands in that layer. PopTransformGroup closes the layer, restores the
 * outer clips, and resamples the painted part through the inverse matrix onto the surface below.
 * Pops must match pushes that returned true, in reverse order. Nested groups work because each one
 * takes in the scale of the group around it and marks its output as dirty there.
 */
#include "browser/graphics/Composite.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/graphics/ImageSampling.h"

#include <algorithm>
#include <cmath>

namespace browser::graphics
{
    namespace
    {
        // A buffer at this limit on both sides takes 8192 * 8192 * 4 = 268435456 bytes, which is
        // the whole budget below.
        constexpr int32_t groupBufferSideLimit = 8192;
        // Group buffers of one paint together; past it the scale drops so that a page of
        // magnified groups cannot take gigabytes.
        constexpr uint64_t groupBufferBudget = 268435456;

        struct GroupBounds
        {
            double left = 0;
            double top = 0;
            double right = 0;
            double bottom = 0;
        };

        // The bounding box of a rectangle's mapped corners; false behind the viewer or when not finite.
        bool MapGroupRectBounds(const Matrix3D& matrix, double x, double y, double width, double height,
                                GroupBounds& out) noexcept
        {
            // Points are row vectors with z = 0, so the translation is in m[12] and m[13] and the
            // perspective weight w comes from m[3], m[7] and m[15]. On failure, out may already
            // hold bounds from the earlier corners and must not be used.
            const double* m = matrix.m;
            const double xs[4] = {x, x + width, x + width, x};
            const double ys[4] = {y, y, y + height, y + height};
            for (int i = 0; i < 4; ++i)
            {
                const double w = xs[i] * m[3] + ys[i] * m[7] + m[15];
                if (!(w > 1e-12))
                    return false;
                const double px = (xs[i] * m[0] + ys[i] * m[4] + m[12]) / w;
                const double py = (xs[i] * m[1] + ys[i] * m[5] + m[13]) / w;
                if (!std::isfinite(px) || !std::isfinite(py))
                    return false;
                if (i == 0)
                    out = {px, py, px, py};
                else
                    out = {std::min(out.left, px), std::min(out.top, py), std::max(out.right, px),
                           std::max(out.bottom, py)};
            }
            return true;
        }

        // The clamp keeps the conversion to int32_t defined and leaves room for adding the side
        // limit or a pixel of margin without overflow.
        int32_t GroupFloor(double v) noexcept
        {
            return std::isnan(v) ? 0 : int32_t(std::floor(std::clamp(v, -1e9, 1e9)));
        }

        int32_t GroupCeil(double v) noexcept
        {
            return std::isnan(v) ? 0 : int32_t(std::ceil(std::clamp(v, -1e9, 1e9)));
        }
    }

    // Returns false with nothing pushed when there is nothing to show, the matrix cannot be
    // inverted or the budget is used up. A caller may pop only after true, since PopTransformGroup
    // reads the last group without checking that there is one.
    bool ImagePainter::PushTransformGroup(const paint::TransformRecord& record, float ox, float oy)
    {
        const double enclosing = m_groups.IsEmpty() ? 1.0 : double(m_groups[m_groups.Count() - 1].scale);
        // The right-hand matrix applies first: the record's own transform, then the enclosing
        // group's magnification, then the move to the drawing origin.
        const Matrix3D device = Matrix3D::Multiply(
            Matrix3D::Translation(-double(ox), -double(oy), 0),
            Matrix3D::Multiply(Matrix3D::Scale(enclosing, enclosing, 1), record.matrix));
        const double* d = device.m;
        // Takes the longer of the two mapped unit axes as the magnification, so a rotation alone
        // gives 1 and a doubling with any rotation gives 2. The buffer is then drawn at about the
        // size it will appear.
        double norm = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1]), std::sqrt(d[4] * d[4] + d[5] * d[5]));
        if (std::fabs(d[15]) > 1e-12)
            norm /= std::fabs(d[15]);
        float scale = std::isnan(norm) ? 1.0f : float(std::clamp(norm, 0.125, 8.0));
        // A scale such as 1.004 becomes exactly 1, so bounds map to buffer pixels without a
        // pointless stretch.
        if (std::fabs(scale - 1.0f) < 0.01f)
            scale = 1;
        if (!(record.bounds.width > 0) || !(record.bounds.height > 0))
            return false;
        const PixelBox below = TopClip();
        if (below.IsEmpty())
            return false;

        for (;;)
        {
            // The buffer's content is already enlarged by scale, so the matrix undoes that first.
            // It depends on scale and is rebuilt on each retry.
            const Matrix3D groupDevice = Matrix3D::Multiply(device, Matrix3D::Scale(1.0 / scale, 1.0 / scale, 1));
            Matrix3D inverse;
            if (!Matrix3D::Invert(groupDevice, inverse))
                return false;
            GroupBounds area{double(record.bounds.x) * scale, double(record.bounds.y) * scale,
                             (double(record.bounds.x) + record.bounds.width) * scale,
                             (double(record.bounds.y) + record.bounds.height) * scale};
            GroupBounds clip;
            // Maps the visible clip back into the group's space so that only the part that can
            // show gets a buffer. If a corner cannot be mapped, the full bounds stay in use.
            if (MapGroupRectBounds(inverse, below.x0, below.y0, double(below.x1) - below.x0,
                                   double(below.y1) - below.y0, clip))
                area = {std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                        std::min(area.bottom, clip.bottom)};
            if (!(area.right - area.left > 0) || !(area.bottom - area.top > 0))
                return false;
            const int32_t x0 = GroupFloor(area.left);
            const int32_t y0 = GroupFloor(area.top);
            const int32_t x1 = std::min(x0 + groupBufferSideLimit, GroupCeil(area.right));
            const int32_t y1 = std::min(y0 + groupBufferSideLimit, GroupCeil(area.bottom));
            if (x0 >= x1 || y0 >= y1)
                return false;
            const uint64_t bytes = uint64_t(x1 - x0) * uint64_t(y1 - y0) * 4;
            // Halving the scale cuts the bytes to about a quarter. A scale of 3 tries 1.5, 0.75,
            // 0.375, 0.1875 and 0.125 before giving up.
            if (m_groupBytes + bytes > groupBufferBudget)
            {
                if (scale <= 0.125f)
                    return false;
                scale = std::max(0.125f, scale / 2);
                continue;
            }
            m_groupBytes += bytes;

            TransformGroup group;
            group.device = groupDevice;
            group.inverse = inverse;
            // Recorded before PushLayer, so the group's own layer will be at this index.
            group.layerCount = m_layers.Count();
            group.scale = scale;
            m_groups.PushBack(static_cast<TransformGroup&&>(group));
            TransformGroup& stored = m_groups[m_groups.Count() - 1];
            // The outer clips are in another coordinate space, so they are set aside whole and the
            // group starts with its own box as the only clip.
            stored.belowClips = static_cast<core::Array<PixelBox>&&>(m_clipStack);
            const PixelBox box{x0, y0, x1, y1};
            m_clipStack.PushBack(box);
            paint::RoundedRect outer;
            outer.x = float(x0);
            outer.y = float(y0);
            outer.width = float(x1 - x0);
            outer.height = float(y1 - y0);
            PushLayer(box, outer, nullptr, 1, true);
            m_layers[m_layers.Count() - 1].isGroup = true;
            return true;
        }
    }

    void ImagePainter::PopTransformGroup()
    {
        TransformGroup group = static_cast<TransformGroup&&>(m_groups[m_groups.Count() - 1]);
        m_groups.RemoveAt(m_groups.Count() - 1);
        // Closes layers left open inside the group, until only the group's own layer remains above
        // the recorded count.
        while (m_layers.Count() > group.layerCount + 1)
            PopLayer();
        // The group's own layer is already gone, so there is nothing to composite, but the outer
        // clips must still come back.
        if (m_layers.Count() <= group.layerCount)
        {
            m_clipStack = static_cast<core::Array<PixelBox>&&>(group.belowClips);
            return;
        }
        const uint64_t depth = m_layers.Count() - 1;
        // The layer is taken off by hand, not through PopLayer, because its pixels must be
        // resampled. Its surface and origin are kept here, and its buffer stays in m_layerBuffers
        // at the same depth until the rows below have been read.
        const Layer layer = static_cast<Layer&&>(m_layers[depth]);
        m_layers.RemoveAt(depth);
        m_clipStack = static_cast<core::Array<PixelBox>&&>(group.belowClips);
        CarryHolesThroughGroup(layer, depth, group);
        const LayerBuffer& buffer = m_layerBuffers[depth];
        if (buffer.dirty.IsEmpty())
            return;

        const Surface destination = CurrentSurface();
        const int32_t destX = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t destY = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        PixelBox area = SurfaceClip(destination, destX, destY);
        GroupBounds mapped;
        // The dirty rectangle is relative to the buffer, so the layer's origin is added before
        // mapping. The result is widened by a pixel on each side to keep soft edges; if mapping
        // fails, the whole clip area is sampled.
        if (MapGroupRectBounds(group.device, double(buffer.dirty.x0) + layer.originX,
                               double(buffer.dirty.y0) + layer.originY, double(buffer.dirty.x1) - buffer.dirty.x0,
                               double(buffer.dirty.y1) - buffer.dirty.y0, mapped))
        {
            area.x0 = std::max(area.x0, GroupFloor(mapped.left) - 1 - destX);
            area.y0 = std::max(area.y0, GroupFloor(mapped.top) - 1 - destY);
            area.x1 = std::min(area.x1, GroupCeil(mapped.right) + 1 - destX);
            area.y1 = std::min(area.y1, GroupCeil(mapped.bottom) + 1 - destY);
        }
        if (area.IsEmpty())
            return;

        // Destination pixels are sampled in the drawing space: the destination's origin first.
        const Matrix3D toGroup = Matrix3D::Multiply(group.inverse, Matrix3D::Translation(destX, destY, 0));
        const SamplingTransform transform = SamplingTransform::FromMatrix(toGroup);
        SamplingSource source;
        source.pixels = layer.surface.pixels;
        source.stride = layer.surface.pitch;
        source.left = buffer.dirty.x0;
        source.top = buffer.dirty.y0;
        source.right = buffer.dirty.x1;
        source.bottom = buffer.dirty.y1;
        const int32_t columns = area.x1 - area.x0;
        m_colourRow.Resize(uint64_t(columns));
        for (int32_t y = area.y0; y < area.y1; ++y)
        {
            SampleTransformedRow(source, transform, layer.originX, layer.originY, area.x0, y, columns,
                                 m_colourRow.Data());
            CompositePremultipliedRow(destination.pixels + uint64_t(y) * destination.pitch + uint64_t(area.x0) * 4,
                                      m_colourRow.Data(), uint64_t(columns), 1);
        }
        // Marks the area on the destination too. If that is itself a group's layer, its own pop
        // samples only its dirty rectangle and would otherwise miss these pixels.
        GrowDirtyRect(area.x0, area.y0, area.x1, area.y1);
    }
}
