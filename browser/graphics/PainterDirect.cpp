/*
 * Picks the live images in a display list that can be left out of the painted pixels, and keeps
 * the painted surface transparent where they go. FindDirectImages replays the list's push and pop
 * structure to choose them, and IsDirectItem looks an index up in the chosen set. PaintDirectImage
 * cuts a hole and queues a pending overlay instead of drawing. As layers and transform groups
 * close, PunchHoles and CarryHolesThroughGroup hand holes and overlays to the parent, and
 * CollectOverlays keeps the overlays that reached the base. The hole mask stored for each layer
 * depth carries partial coverage between these steps.
 */
#include "browser/graphics/ImagePainter.h"
#include "browser/graphics/ImageSampling.h"

#include "vyr/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::graphics
{
    namespace
    {
        // A half-open box whose edges mean something only while has is true. Boxes with different
        // fixed values are not comparable, so the code treats them as conflicting.
        struct DirectBounds
        {
            bool has = false;
            uint8_t fixed = 0;
            double x0 = 0;
            double y0 = 0;
            double x1 = 0;
            double y1 = 0;
        };

        // A live image that may be composited. Its index is the position in the display list,
        // while DirectEntry::candidates holds positions in the candidate array.
        struct DirectCandidate
        {
            uint64_t index = 0;
            bool alive = true;
            // False when the open clips leave nothing of the image. Such a candidate is skipped by
            // the conflict tests and can still end up in the result.
            bool visible = true;
            DirectBounds bounds;
        };

        // One open push on the stack that FindDirectImages keeps while it walks the list.
        struct DirectEntry
        {
            paint::ItemKind kind = paint::ItemKind::PushClip;
            uint64_t index = 0;
            // Number of matrices open when this entry was pushed. A transform's own matrix is not
            // counted, so a clip is mapped through exactly the matrices outside it.
            uint64_t transforms = 0;
            // Cleared for anything a composited image cannot sit inside: masks, effects, blend
            // modes and transforms that are missing or not 2D.
            bool plain = true;
            bool translucent = false;
            bool blends = false;
            // Live images drawn so far inside this translucent group; the next drawing item in the
            // group disqualifies them.
            core::Array<uint64_t> candidates;
            bool content = false;
            // False once the union in bounds can no longer be relied on. Closing the blending
            // layer then kills every visible candidate instead of just the overlapping ones.
            bool exact = true;
            DirectBounds bounds;
            // The clip box is worked out on first use and kept. It stays right because the
            // matrices outside the clip cannot be popped while the clip is open.
            bool clipComputed = false;
            DirectBounds clip;
        };

        // A stack slot for each PushTransform. It is pushed even when the transform index is out
        // of range, with present left false, so that pops stay in step.
        struct DirectMatrix
        {
            bool present = false;
            Matrix3D matrix;
        };

        // Boxes that merely touch do not overlap: 0..10 and 10..20 are apart because 10 <= 10.
        bool DirectOverlap(const DirectBounds& a, const DirectBounds& b) noexcept
        {
            return !(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0);
        }

        // Overlapping, or not comparable (missing bounds or different scrolling domains).
        bool DirectConflict(const DirectBounds& a, const DirectBounds& b) noexcept
        {
            // Unknown counts as a conflict, so missing information leads to painting the image
            // rather than compositing it.
            if (!a.has || !b.has || a.fixed != b.fixed)
                return true;
            return DirectOverlap(a, b);
        }

        // Maps the four corners with a perspective divide and replaces the box by the one
        // enclosing them. On failure it returns false and leaves bounds as they were.
        bool MapDirectRect(const Matrix3D& matrix, DirectBounds& bounds) noexcept
        {
            const double* m = matrix.m;
            const double xs[4] = {bounds.x0, bounds.x1, bounds.x1, bounds.x0};
            const double ys[4] = {bounds.y0, bounds.y0, bounds.y1, bounds.y1};
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            for (int i = 0; i < 4; ++i)
            {
                // The test is written as a negation so that NaN is rejected together with points
                // on or behind the viewer's plane, where the divide would give a meaningless
                // position.
                const double w = xs[i] * m[3] + ys[i] * m[7] + m[15];
                if (!(w > 1e-12))
                    return false;
                const double px = (xs[i] * m[0] + ys[i] * m[4] + m[12]) / w;
                const double py = (xs[i] * m[1] + ys[i] * m[5] + m[13]) / w;
                if (!std::isfinite(px) || !std::isfinite(py))
                    return false;
                x0 = i == 0 ? px : std::min(x0, px);
                y0 = i == 0 ? py : std::min(y0, py);
                x1 = i == 0 ? px : std::max(x1, px);
                y1 = i == 0 ? py : std::max(y1, py);
            }
            bounds.x0 = x0;
            bounds.y0 = y0;
            bounds.x1 = x1;
            bounds.y1 = y1;
            return true;
        }

        void GrowDirect(DirectBounds& bounds, double by) noexcept
        {
            bounds.x0 -= by;
            bounds.y0 -= by;
            bounds.x1 += by;
            bounds.y1 += by;
        }

        // The item's visual bounds through the innermost depth matrices, outwards.
        DirectBounds BoundsThroughTransforms(const paint::PaintItem& item, const core::Array<DirectMatrix>& matrices,
                                             uint64_t depth)
        {
            DirectBounds bounds;
            bounds.fixed = item.fixed;
            const core::Optional<paint::PaintRect> visual = item.VisualBounds();
            // An item without visual bounds yields has == false; callers read that as "could be
            // anywhere".
            if (!visual.HasValue())
                return bounds;
            bounds.x0 = visual->x;
            bounds.y0 = visual->y;
            bounds.x1 = double(visual->x) + visual->width;
            bounds.y1 = double(visual->y) + visual->height;
            // The innermost matrix comes first. With one translation by 100, a span of 10..20
            // grows to 9..21, maps to 109..121 and grows again to 108..122, so the result errs on
            // the large side.
            for (uint64_t i = depth; i > 0; --i)
            {
                if (!matrices[i - 1].present)
                    return bounds;
                GrowDirect(bounds, 1);
                if (!MapDirectRect(matrices[i - 1].matrix, bounds))
                    return bounds;
                GrowDirect(bounds, 1);
            }
            bounds.has = true;
            return bounds;
        }

        // Gives the part of the item's box that the open clips let through, and sets visible to
        // false when nothing is left. When the item's own bounds are unknown, the first usable
        // clip stands in for them.
        DirectBounds DirectImageBounds(const core::Array<DirectMatrix>& matrices, core::Array<DirectEntry>& entries,
                                       const paint::DisplayList& list, const paint::PaintItem& item, bool& visible)
        {
            DirectBounds bounds = BoundsThroughTransforms(item, matrices, matrices.Count());
            visible = true;
            for (DirectEntry& entry : entries)
            {
                if (entry.kind != paint::ItemKind::PushClip || !visible)
                    continue;
                if (!entry.clipComputed)
                {
                    entry.clip = BoundsThroughTransforms(list.Items()[entry.index], matrices, entry.transforms);
                    entry.clipComputed = true;
                }
                // A clip that cannot be mapped, or that belongs to another scrolling domain, is
                // left out. That can only make the result larger, which is the cautious direction.
                if (!entry.clip.has || entry.clip.fixed != bounds.fixed)
                    continue;
                if (!bounds.has)
                {
                    bounds = entry.clip;
                    continue;
                }
                bounds.x0 = std::max(bounds.x0, entry.clip.x0);
                bounds.y0 = std::max(bounds.y0, entry.clip.y0);
                bounds.x1 = std::min(bounds.x1, entry.clip.x1);
                bounds.y1 = std::min(bounds.y1, entry.clip.y1);
                // Written as a negation so that a NaN edge also counts as empty. The box is then
                // possibly inverted, so callers look at visible too.
                if (!(bounds.x1 > bounds.x0 && bounds.y1 > bounds.y0))
                    visible = false;
            }
            return bounds;
        }

        // Disqualifies candidates that something drawn later depends on. Without exact bounds,
        // overlap cannot be ruled out and all visible ones go.
        void KillConflicting(core::Array<DirectCandidate>& candidates, const DirectBounds& bounds, bool exact)
        {
            for (DirectCandidate& candidate : candidates)
                if (candidate.alive && candidate.visible && (!exact || DirectConflict(candidate.bounds, bounds)))
                    candidate.alive = false;
        }

        // Rounds to the nearest pixel with halves going up: 2.5 gives 3 and -2.5 gives -2. The
        // clamp keeps the integer conversion in range for huge or infinite values, and NaN becomes
        // 0.
        int32_t DirectSnap(double v) noexcept
        {
            const double snapped = std::floor(v + 0.5);
            return std::isnan(snapped) ? 0 : int32_t(std::clamp(snapped, -1e9, 1e9));
        }
    }

    // Returns display list indices in ascending order, because candidates are appended during a
    // single forward walk and are filtered without reordering. IsDirectItem's binary search needs
    // that order.
    core::Array<uint64_t> ImagePainter::FindDirectImages(const paint::DisplayList& list,
                                                         const core::Array<const vyr::graphics::Image*>& liveKeys)
    {
        using paint::ItemKind;
        core::Array<DirectEntry> entries;
        core::Array<DirectMatrix> matrices;
        core::Array<DirectCandidate> candidates;
        const core::Array<paint::PaintItem>& items = list.Items();
        for (uint64_t i = 0; i < items.Count(); ++i)
        {
            const paint::PaintItem& item = items[i];
            switch (item.kind)
            {
            case ItemKind::PushClip:
            {
                DirectEntry entry;
                entry.kind = item.kind;
                entry.index = i;
                entry.transforms = matrices.Count();
                entries.PushBack(static_cast<DirectEntry&&>(entry));
                break;
            }
            case ItemKind::PopClip:
            case ItemKind::PopLayer:
            case ItemKind::PopTransform:
            {
                // A pop with nothing open is ignored, so an unbalanced list does not read past the
                // stack.
                if (entries.IsEmpty())
                    break;
                const DirectEntry& top = entries[entries.Count() - 1];
                // A blending layer combines with the pixels beneath it, and a composited image
                // leaves only a hole there. Any candidate under the layer's content must therefore
                // be painted.
                if (top.blends && top.content)
                    KillConflicting(candidates, top.bounds, top.exact);
                if (top.kind == ItemKind::PushTransform && !matrices.IsEmpty())
                    matrices.RemoveAt(matrices.Count() - 1);
                entries.RemoveAt(entries.Count() - 1);
                break;
            }
            case ItemKind::PushLayer:
            {
                DirectEntry entry;
                entry.kind = item.kind;
                entry.index = i;
                entry.transforms = matrices.Count();
                // Opacity alone keeps the layer plain, since PunchHoles can scale a hole by it.
                // Blur and filters change pixels in ways a separate overlay would miss.
                const bool effects = item.blur > 0 || !item.filters.IsEmpty();
                entry.plain = !effects && item.blendMode == 0;
                entry.translucent = item.opacity < 1;
                entry.blends = item.blendMode != 0;
                // Effects can spread content past the item bounds, so every blending layer around
                // this one loses its exact union.
                if (effects)
                    for (DirectEntry& open : entries)
                        if (open.blends)
                        {
                            open.content = true;
                            open.exact = false;
                        }
                entries.PushBack(static_cast<DirectEntry&&>(entry));
                break;
            }
            case ItemKind::PushClippedContent:
            case ItemKind::PushMask:
            {
                DirectEntry entry;
                entry.kind = item.kind;
                entry.index = i;
                entry.transforms = matrices.Count();
                entry.plain = false;
                entries.PushBack(static_cast<DirectEntry&&>(entry));
                break;
            }
            case ItemKind::PopMask:
                // One PopMask closes both the mask and the clipped content before it, so up to two
                // entries go. Stopping at any other kind protects enclosing clips and layers when
                // the pair is incomplete.
                for (int n = 0; n < 2 && !entries.IsEmpty(); ++n)
                {
                    const ItemKind kind = entries[entries.Count() - 1].kind;
                    if (kind != ItemKind::PushClippedContent && kind != ItemKind::PushMask)
                        break;
                    entries.RemoveAt(entries.Count() - 1);
                }
                break;
            case ItemKind::PushTransform:
            {
                DirectMatrix matrix;
                if (item.transformIndex < list.Transforms().Count())
                {
                    matrix.present = true;
                    matrix.matrix = list.Transforms()[item.transformIndex].matrix;
                }
                DirectEntry entry;
                entry.kind = item.kind;
                entry.index = i;
                // Taken before the matrix is pushed, so this entry's count leaves out its own
                // transform.
                entry.transforms = matrices.Count();
                entry.plain = matrix.present && Matrix3D::Is2D(matrix.matrix);
                matrices.PushBack(matrix);
                entries.PushBack(static_cast<DirectEntry&&>(entry));
                break;
            }
            default:
            {
                // A later drawing item inside a translucent group covers the live images drawn before it there.
                for (DirectEntry& entry : entries)
                {
                    // Killing the image is needed because the group is faded as a whole, and an
                    // overlay kept apart from it could not be covered by this item in the right
                    // proportion.
                    for (uint64_t candidate : entry.candidates)
                        candidates[candidate].alive = false;
                    entry.candidates.Clear();
                }
                bool isCandidate = false;
                // Tiled or blended images do not qualify, since an overlay is a single quad with
                // no blend mode.
                if (item.kind == ItemKind::Image && item.picture != nullptr && !item.tiled && item.blendMode == 0)
                    for (const vyr::graphics::Image* key : liveKeys)
                        isCandidate = isCandidate || key == item.picture;
                bool anyBlending = false;
                for (const DirectEntry& entry : entries)
                    anyBlending = anyBlending || entry.blends;
                // The usual case ends here. Bounds are needed just for candidates, for blended
                // items and for content of an open blending layer.
                if (!anyBlending && item.blendMode == 0 && !isCandidate)
                    break;
                bool visible = true;
                const DirectBounds bounds = DirectImageBounds(matrices, entries, list, item, visible);
                if (visible)
                    for (DirectEntry& entry : entries)
                    {
                        if (!entry.blends)
                            continue;
                        // The first visible item starts the union; later ones extend it.
                        if (!entry.content)
                        {
                            entry.bounds = bounds;
                            entry.exact = bounds.has;
                            entry.content = true;
                            continue;
                        }
                        // Boxes that are unknown or scroll differently cannot be merged into one,
                        // so the layer is marked inexact instead.
                        if (!bounds.has || !entry.bounds.has || bounds.fixed != entry.bounds.fixed)
                        {
                            entry.exact = false;
                            continue;
                        }
                        entry.bounds.x0 = std::min(entry.bounds.x0, bounds.x0);
                        entry.bounds.y0 = std::min(entry.bounds.y0, bounds.y0);
                        entry.bounds.x1 = std::max(entry.bounds.x1, bounds.x1);
                        entry.bounds.y1 = std::max(entry.bounds.y1, bounds.y1);
                    }
                // A single blended item reads its backdrop just as a blending layer does, so
                // candidates under it are dropped at once.
                if (item.blendMode != 0)
                    KillConflicting(candidates, bounds, bounds.has);
                if (!isCandidate)
                    break;
                // One entry that is not plain anywhere up the stack is enough to have the image
                // painted normally.
                bool allPlain = true;
                for (const DirectEntry& entry : entries)
                    allPlain = allPlain && entry.plain;
                if (!allPlain)
                    break;
                DirectCandidate candidate;
                candidate.index = i;
                candidate.visible = visible;
                candidate.bounds = bounds;
                candidates.PushBack(candidate);
                // Stored positions stay valid because candidates grows at the end and nothing is
                // removed from it during the walk.
                for (DirectEntry& entry : entries)
                    if (entry.translucent)
                        entry.candidates.PushBack(candidates.Count() - 1);
                break;
            }
            }
        }
        // A live image under a later one is painted, not composited.
        for (uint64_t i = candidates.Count() >= 2 ? candidates.Count() - 1 : 0; i > 0; --i)
        {
            // Going from the back means the fate of every later image is settled first. If C
            // covers B and B covers just A, C kills B, and A survives because B is now painted.
            DirectCandidate& earlier = candidates[i - 1];
            for (uint64_t j = i; j < candidates.Count() && earlier.alive; ++j)
            {
                const DirectCandidate& later = candidates[j];
                if (later.alive && later.visible && earlier.visible && DirectConflict(earlier.bounds, later.bounds))
                    earlier.alive = false;
            }
        }
        core::Array<uint64_t> result;
        for (const DirectCandidate& candidate : candidates)
            if (candidate.alive)
                result.PushBack(candidate.index);
        return result;
    }

    // Lower bound search; m_directItems must be sorted ascending. For {3, 8, 12} and index 8 the
    // range shrinks from 0..3 to 0..1 to 1..1, and slot 1 matches.
    bool ImagePainter::IsDirectItem(uint64_t index) const noexcept
    {
        uint64_t low = 0;
        uint64_t high = m_directItems.Count();
        while (low < high)
        {
            const uint64_t middle = low + (high - low) / 2;
            if (m_directItems[middle] < index)
                low = middle + 1;
            else
                high = middle;
        }
        return low < m_directItems.Count() && m_directItems[low] == index;
    }

    // Removes the share factor from a premultiplied pixel, so colour and alpha shrink together: a
    // byte of 200 with factor 0.25 becomes 150. The factor must not be negative, or the bytes
    // would overflow.
    void ImagePainter::ScalePixel(uint8_t* pixel, float factor) noexcept
    {
        if (factor >= 1)
        {
            std::memset(pixel, 0, 4);
            return;
        }
        for (int c = 0; c < 4; ++c)
            pixel[c] = uint8_t(int(float(pixel[c]) * (1 - factor) + 0.5f));
    }

    // Readies the mask of the layer at this depth. Buffers are reused from layer to layer, and the
    // rule is that every byte outside holeDirty is zero, so a large enough buffer needs just that
    // box cleared.
    void ImagePainter::PrepareHoleMask(uint64_t depth)
    {
        Layer& layer = m_layers[depth];
        LayerBuffer& buffer = m_layerBuffers[depth];
        const uint64_t pitch = uint64_t(layer.surface.width) * 4;
        const uint64_t bytes = pitch * uint64_t(layer.surface.height);
        if (buffer.holes.Count() < bytes)
        {
            buffer.holes.Resize(bytes);
            std::memset(buffer.holes.Data(), 0, bytes);
        }
        else if (!buffer.holeDirty.IsEmpty())
            for (int32_t y = buffer.holeDirty.y0; y < buffer.holeDirty.y1; ++y)
                std::memset(buffer.holes.Data() + uint64_t(y) * buffer.holePitch + uint64_t(buffer.holeDirty.x0) * 4,
                            0, uint64_t(buffer.holeDirty.x1 - buffer.holeDirty.x0) * 4);
        // Replaced after the clearing above, which has to address the old box with the pitch it
        // was written with.
        buffer.holePitch = pitch;
        buffer.holeDirty = {};
        layer.hasHoleMask = true;
    }

    // Adds partial coverage to a layer's mask, creating the mask on first use. Coordinates are
    // pixels of the layer's surface, and those outside it are ignored.
    void ImagePainter::MarkHole(uint64_t depth, int32_t x, int32_t y, float coverage)
    {
        const Layer& layer = m_layers[depth];
        if (x < 0 || y < 0 || x >= layer.surface.width || y >= layer.surface.height)
            return;
        if (!layer.hasHoleMask)
            PrepareHoleMask(depth);
        LayerBuffer& buffer = m_layerBuffers[depth];
        uint8_t* alpha = buffer.holes.Data() + uint64_t(y) * buffer.holePitch + uint64_t(x) * 4 + 3;
        // Coverages combine like stacked translucent sheets rather than by adding. A mask of 51 is
        // 0.2; with coverage 0.5 it becomes 0.8 * 0.5 + 0.2 = 0.6, stored as 153.
        const float m = float(*alpha) / 255;
        *alpha = uint8_t(int(((1 - m) * std::clamp(coverage, 0.0f, 1.0f) + m) * 255 + 0.5f));
        PixelBox& dirty = buffer.holeDirty;
        dirty = dirty.IsEmpty() ? PixelBox{x, y, x + 1, y + 1}
                                : PixelBox{std::min(dirty.x0, x), std::min(dirty.y0, y), std::max(dirty.x1, x + 1),
                                           std::max(dirty.y1, y + 1)};
    }

    // Stands in for drawing the image: clears its pixels, records the hole when inside a layer,
    // and queues the overlay. Nothing is queued when the image is empty or clipped away.
    void ImagePainter::PaintDirectImage(const paint::PaintItem& item, float ox, float oy)
    {
        const vyr::graphics::Image* key = item.picture;
        if (key == nullptr || key->Width() == 0 || key->Height() == 0)
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        const double offsetX = double(ox) + lx;
        const double offsetY = double(oy) + ly;
        // Each edge is snapped by itself, so images sharing an edge leave no gap. A left edge at
        // 10.4 with width 20.3 covers 10 to 31, which is 21 pixels.
        const int32_t x0 = DirectSnap(item.rect.x - offsetX);
        const int32_t y0 = DirectSnap(item.rect.y - offsetY);
        const int32_t x1 = DirectSnap(item.rect.x - offsetX + item.rect.width);
        const int32_t y1 = DirectSnap(item.rect.y - offsetY + item.rect.height);
        if (x1 <= x0 || y1 <= y0)
            return;
        const PixelBox clip = SurfaceClip(surface, lx, ly);
        const PixelBox drawn{std::max(x0, clip.x0), std::max(y0, clip.y0), std::min(x1, clip.x1), std::min(y1, clip.y1)};
        if (drawn.IsEmpty())
            return;
        for (int32_t y = drawn.y0; y < drawn.y1; ++y)
            std::memset(surface.pixels + uint64_t(y) * surface.pitch + uint64_t(drawn.x0) * 4, 0,
                        uint64_t(drawn.x1 - drawn.x0) * 4);
        // Clearing the layer is not enough: drawn onto its parent, a transparent area would let
        // the parent's own content show. The mask remembers where the parent has to be cut as
        // well.
        if (!m_layers.IsEmpty())
        {
            const uint64_t depth = m_layers.Count() - 1;
            if (!m_layers[depth].hasHoleMask)
                PrepareHoleMask(depth);
            LayerBuffer& buffer = m_layerBuffers[depth];
            // Full coverage absorbs whatever the mask held, so the pixels are overwritten without
            // MarkHole's blending. On a little-endian machine the 255 lands in byte 3, the one
            // MarkHole and PunchHoles read.
            const uint32_t hole = 0xff000000u;
            for (int32_t y = drawn.y0; y < drawn.y1; ++y)
                for (int32_t x = drawn.x0; x < drawn.x1; ++x)
                    std::memcpy(buffer.holes.Data() + uint64_t(y) * buffer.holePitch + uint64_t(x) * 4, &hole, 4);
            PixelBox& dirty = buffer.holeDirty;
            dirty = dirty.IsEmpty() ? drawn
                                    : PixelBox{std::min(dirty.x0, drawn.x0), std::min(dirty.y0, drawn.y0),
                                               std::max(dirty.x1, drawn.x1), std::max(dirty.y1, drawn.y1)};
        }
        PendingOverlay overlay;
        overlay.source = key;
        // The layer origin is added back, so the quad does not depend on which layer surface was
        // current. It keeps the full, unclipped shape, with corners running clockwise from the top
        // left.
        const double qx0 = double(x0) + lx, qy0 = double(y0) + ly, qx1 = double(x1) + lx, qy1 = double(y1) + ly;
        const double quad[8] = {qx0, qy0, qx1, qy0, qx1, qy1, qx0, qy1};
        std::memcpy(overlay.quad, quad, sizeof(quad));
        // An empty source rectangle means the whole image.
        overlay.sourceRect = item.sourceRect.width > 0 && item.sourceRect.height > 0
                                 ? item.sourceRect
                                 : paint::PaintRect{0, 0, float(key->Width()), float(key->Height())};
        overlay.visible = {drawn.x0 + lx, drawn.y0 + ly, drawn.x1 + lx, drawn.y1 + ly};
        // These counts tell which layer and group the overlay is still inside. Closing them lowers
        // the counts, and both must reach 0 before CollectOverlays accepts it.
        overlay.layerCount = m_layers.Count();
        overlay.groupCount = m_groups.Count();
        m_pending.PushBack(overlay);
    }

    // Cuts a closed layer's holes into its parent. The layer must already be off m_layers, so that
    // the last entry is the parent, while depth still names the closed layer's buffer.
    void ImagePainter::PunchHoles(const Layer& layer, uint64_t depth)
    {
        if (layer.hasHoleMask)
        {
            const LayerBuffer& buffer = m_layerBuffers[depth];
            const Surface destination = CurrentSurface();
            const int32_t destX = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
            const int32_t destY = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
            // Converts layer pixels to parent pixels. With a layer origin of 100 and a parent
            // origin of 40, x = 5 lands on 65.
            const int32_t shiftX = layer.originX - destX;
            const int32_t shiftY = layer.originY - destY;
            const RoundedRectCoverage outer(layer.outer);
            const RoundedRectCoverage inner(layer.inner);
            const PixelBox dirty = buffer.holeDirty;
            for (int32_t y = dirty.y0; y < dirty.y1; ++y)
                for (int32_t x = dirty.x0; x < dirty.x1; ++x)
                {
                    const int32_t dx = x + shiftX;
                    const int32_t dy = y + shiftY;
                    if (dx < 0 || dy < 0 || dx >= destination.width || dy >= destination.height)
                        continue;
                    const uint8_t maskAlpha = buffer.holes[uint64_t(y) * buffer.holePitch + uint64_t(x) * 4 + 3];
                    if (maskAlpha == 0)
                        continue;
                    // The hole is as strong as the layer itself at that pixel. With full coverage,
                    // a full mask and opacity 0.5, the parent keeps half of its pixel.
                    float amount = outer.PixelCoverage(dx + destX, dy + destY) * layer.opacity * float(maskAlpha) / 255;
                    if (layer.hasInner)
                        amount *= 1 - inner.PixelCoverage(dx + destX, dy + destY);
                    if (!(amount > 0))
                        continue;
                    ScalePixel(destination.pixels + uint64_t(dy) * destination.pitch + uint64_t(dx) * 4, amount);
                    // The parent may be a layer too, and needs the hole in its own mask for when
                    // it closes. The base surface has no mask.
                    if (!m_layers.IsEmpty())
                        MarkHole(m_layers.Count() - 1, dx, dy, amount);
                }
        }
        // Done even without a mask, since an overlay left at depth + 1 would never get down to 0.
        for (PendingOverlay& overlay : m_pending)
            if (overlay.layerCount == depth + 1)
                overlay.layerCount = depth;
    }

    // Does the work of PunchHoles for a layer shown through a transform: the mask is resampled
    // into the destination, and the group's overlays are mapped by the same matrix. The group must
    // already be off m_groups.
    void ImagePainter::CarryHolesThroughGroup(const Layer& layer, uint64_t depth, const TransformGroup& group)
    {
        const Surface destination = CurrentSurface();
        const int32_t destX = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t destY = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        if (layer.hasHoleMask)
        {
            const LayerBuffer& buffer = m_layerBuffers[depth];
            if (!buffer.holeDirty.IsEmpty())
            {
                // Sampling runs backwards, from a destination pixel to a position in the group, so
                // that every destination pixel gets a value and no gaps open under enlargement.
                const Matrix3D toGroup = Matrix3D::Multiply(group.inverse, Matrix3D::Translation(destX, destY, 0));
                const SamplingTransform transform = SamplingTransform::FromMatrix(toGroup);
                SamplingSource source;
                source.pixels = buffer.holes.Data();
                source.stride = buffer.holePitch;
                source.left = buffer.holeDirty.x0;
                source.top = buffer.holeDirty.y0;
                source.right = buffer.holeDirty.x1;
                source.bottom = buffer.holeDirty.y1;
                DirectBounds mapped{true, 0, double(buffer.holeDirty.x0) + layer.originX,
                                    double(buffer.holeDirty.y0) + layer.originY,
                                    double(buffer.holeDirty.x1) + layer.originX,
                                    double(buffer.holeDirty.y1) + layer.originY};
                PixelBox area = SurfaceClip(destination, destX, destY);
                // Limits the scan to where the dirty box lands, with a pixel to spare on each
                // side. If the box cannot be mapped, the whole clip area is scanned.
                if (MapDirectRect(group.device, mapped))
                    area = {std::max(area.x0, int32_t(std::floor(mapped.x0)) - 1 - destX),
                            std::max(area.y0, int32_t(std::floor(mapped.y0)) - 1 - destY),
                            std::min(area.x1, int32_t(std::ceil(mapped.x1)) + 1 - destX),
                            std::min(area.y1, int32_t(std::ceil(mapped.y1)) + 1 - destY)};
                if (!area.IsEmpty())
                {
                    core::Array<uint32_t> row;
                    row.Resize(uint64_t(area.x1 - area.x0));
                    for (int32_t y = area.y0; y < area.y1; ++y)
                    {
                        SampleTransformedRow(source, transform, layer.originX, layer.originY, area.x0, y,
                                             area.x1 - area.x0, row.Data());
                        for (int32_t x = area.x0; x < area.x1; ++x)
                        {
                            const uint32_t c = row[uint64_t(x - area.x0)] >> 24;
                            if (c == 0)
                                continue;
                            ScalePixel(destination.pixels + uint64_t(y) * destination.pitch + uint64_t(x) * 4,
                                       float(c) / 255);
                            if (!m_layers.IsEmpty())
                                MarkHole(m_layers.Count() - 1, x, y, float(c) / 255);
                        }
                    }
                }
            }
        }
        const uint64_t openGroups = m_groups.Count();
        for (PendingOverlay& overlay : m_pending)
        {
            // Picks the overlays queued directly in the closing group; those of outer groups wait
            // for their own.
            if (overlay.groupCount != openGroups + 1)
                continue;
            bool mapped = true;
            const double* m = group.device.m;
            for (int corner = 0; corner < 4 && mapped; ++corner)
            {
                const double x = overlay.quad[corner * 2];
                const double y = overlay.quad[corner * 2 + 1];
                const double w = x * m[3] + y * m[7] + m[15];
                // A corner that cannot be projected makes the whole overlay unusable. Its quad may
                // then be half converted, but the emptied visible box keeps it out of the result.
                if (!(w > 1e-12))
                {
                    mapped = false;
                    break;
                }
                overlay.quad[corner * 2] = (x * m[0] + y * m[4] + m[12]) / w;
                overlay.quad[corner * 2 + 1] = (x * m[1] + y * m[5] + m[13]) / w;
            }
            // Half a unit is added on each side before mapping, and the edges are then rounded
            // outwards, so the visible box does not cut off the edge of the image.
            DirectBounds visible{true, 0, overlay.visible.x0 - 0.5, overlay.visible.y0 - 0.5,
                                 overlay.visible.x1 + 0.5, overlay.visible.y1 + 0.5};
            if (mapped && MapDirectRect(group.device, visible))
            {
                const PixelBox limit = SurfaceClip(destination, destX, destY);
                overlay.visible = {std::max(int32_t(std::floor(visible.x0)), limit.x0 + destX),
                                   std::max(int32_t(std::floor(visible.y0)), limit.y0 + destY),
                                   std::min(int32_t(std::ceil(visible.x1)), limit.x1 + destX),
                                   std::min(int32_t(std::ceil(visible.y1)), limit.y1 + destY)};
            }
            else
                overlay.visible = {};
            // The overlay now belongs to the surroundings of the group. Setting layerCount
            // directly also takes it out of any layers it was in within the group.
            overlay.groupCount = openGroups;
            overlay.layerCount = m_layers.Count();
        }
    }

    // Rebuilds m_overlays from the pending list, keeping its order and leaving m_pending
    // untouched.
    void ImagePainter::CollectOverlays()
    {
        m_overlays.Clear();
        for (const PendingOverlay& overlay : m_pending)
        {
            // An overlay still inside a layer or group has coordinates that are not final yet.
            if (overlay.layerCount != 0 || overlay.groupCount != 0)
                continue;
            const int32_t x0 = std::max(0, overlay.visible.x0);
            const int32_t y0 = std::max(0, overlay.visible.y0);
            const int32_t x1 = std::min(m_target.width, overlay.visible.x1);
            const int32_t y1 = std::min(m_target.height, overlay.visible.y1);
            if (x1 <= x0 || y1 <= y0)
                continue;
            DirectImage image;
            image.source = overlay.source;
            for (int i = 0; i < 8; ++i)
                image.quad[i] = float(overlay.quad[i]);
            image.sourceRect = overlay.sourceRect;
            // Edges become position and size: a visible span of 10 to 30 is stored as 10 with
            // width 20.
            image.visible = {x0, y0, x1 - x0, y1 - y0};
            m_overlays.PushBack(image);
        }
    }
}
