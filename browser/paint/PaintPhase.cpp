/*
 * Records a laid-out box tree into the context's display list in CSS painting order. PaintDocument
 * collects the root's layers, paints the canvas, then runs the same sequence as every stacking
 * context: negative z-index layers, block decorations, floats, content, remaining layers,
 * outlines. PaintLayer wraps a box in its clips, transform, opacity and filter and hands it to
 * PaintStackingContext, to PaintTablePart or to a plain run of those steps, which call PaintLayer
 * again for nested layers. Overlay boxes met on the way are set aside in the context and painted
 * last by PaintTopLayer. Answers about layers and z-index are cached on the boxes while a
 * PaintPass object is alive, and clips, origins and transforms must be popped in the reverse of
 * the order they were pushed.
 */
#include "browser/paint/PaintPhase.h"

#include "browser/css/Transform.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/BoxTransforms.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/BackgroundLayers.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace browser::paint
{
    using layout::BoxKind;
    using layout::LayoutBox;

    namespace
    {
        // The counter hands out pass numbers and the other variable holds the number of the pass
        // now running. Zero means that no pass runs, and then nothing is cached on the boxes.
        thread_local uint32_t paintPassCounter = 0;
        thread_local uint32_t paintPassCurrent = 0;

        // Bits of LayoutBox::paintFlags.
        enum : uint8_t
        {
            // The bits come in pairs: a Known bit says the question was answered in this pass, and
            // the Value bit beside it holds the answer. The z-index has a Known bit alone, since
            // its number is kept in paintValue.
            kPaintLayerKnown = 1,
            kPaintLayerValue = 2,
            kPaintStackingKnown = 4,
            kPaintStackingValue = 8,
            kPaintTransformKnown = 16,
            kPaintTransformValue = 32,
            kPaintZIndexKnown = 64,
        };

        // PaintLayer calls itself for nested layers, floats, markers and flex items, so this
        // bounds its recursion. With 256 calls already open, a further one returns without
        // painting its subtree.
        constexpr uint32_t kMaxPaintLayerDepth = 256;

        // Codes of ComputedStyle::position as this file compares them.
        constexpr uint8_t kPositionStatic = 0;
        constexpr uint8_t kPositionRelative = 1;
        constexpr uint8_t kPositionAbsolute = 2;
        constexpr uint8_t kPositionFixed = 3;
        constexpr uint8_t kPositionSticky = 4;

        // The box's cache flags for the current pass, cleared when they belong to another one.
        uint8_t& PassFlags(LayoutBox& box) noexcept
        {
            // Each pass has its own number, so caches need no sweep over the tree beforehand. A
            // box stamped 7 that is first asked about in pass 8 drops its old flags here and takes
            // stamp 8; later questions in pass 8 find the flags kept.
            const uint32_t generation = PaintPass::Current();
            if (box.paintStamp != generation)
            {
                box.paintStamp = generation;
                box.paintFlags = 0;
            }
            return box.paintFlags;
        }

        bool PassCacheOn() noexcept { return PaintPass::Current() != 0; }

        // A yes-or-no answer about the box, computed once per pass: known marks
        // it as computed, value holds it.
        template <typename Compute>
        bool PassCachedBit(LayoutBox& box, uint8_t known, uint8_t value, Compute compute)
        {
            // Without a pass there is no number to stamp the box with, so the answer is worked out
            // anew on every call.
            if (!PassCacheOn())
                return compute(box);
            if ((PassFlags(box) & known) == 0)
            {
                // Computing may fill other bits of the same box first.
                const bool answer = compute(box);
                // The flags are combined rather than assigned, because compute may have set
                // others. Asking for a stacking context runs IsLayer on the same box, which sets
                // bits 1 and perhaps 2; bits 4 and perhaps 8 are then added to them.
                PassFlags(box) |= uint8_t(known | (answer ? value : 0));
            }
            return (box.paintFlags & value) != 0;
        }

        // The inline chain: the enclosing inline part, then its parents while they are inline boxes.
        template <typename Visit>
        bool AnyInInlineChain(const LayoutBox& box, Visit visit)
        {
            // The walk goes from the innermost inline outwards and stops at the first box of
            // another kind. The visitor returns true to end it early; a visitor that accumulates
            // something over the whole chain returns false throughout.
            for (const LayoutBox* link = box.enclosingInline; link != nullptr && link->kind == BoxKind::Inline;
                 link = link->parent)
                if (visit(*link))
                    return true;
            return false;
        }

        bool IsAbsoluteOrFixed(const style::ComputedStyle& style) noexcept
        {
            return style.position == kPositionAbsolute || style.position == kPositionFixed;
        }

        // Both ComputeIsLayer and ComputeCreatesStackingContext ask this, so within a pass the
        // second of them reads the stored bit.
        bool CachedTransformOrContainment(LayoutBox& box)
        {
            if (!PassCacheOn())
                return box.HasTransformOrContainment();
            uint8_t& flags = PassFlags(box);
            if ((flags & kPaintTransformKnown) == 0)
                flags |= uint8_t(kPaintTransformKnown | (box.HasTransformOrContainment() ? kPaintTransformValue : 0));
            return (flags & kPaintTransformValue) != 0;
        }

        // A non-replaced inline box is not eligible to be a layer, so its filter takes effect
        // through the boxes that lie inside it.
        bool ChainHasFilter(const LayoutBox& box)
        {
            return AnyInInlineChain(box, [](const LayoutBox& link) {
                return link.style != nullptr && !link.style->filter.IsEmpty();
            });
        }

        // Decides whether the box is taken out of the ordinary block, float and content steps and
        // painted by PaintLayer at its z-index. Those steps skip boxes for which this is true, so
        // a box must get the same answer throughout a recording or it would be painted twice or
        // not at all.
        bool ComputeIsLayer(LayoutBox& box)
        {
            const style::ComputedStyle* style = box.style;
            if (!box.anonymous && style != nullptr && IsAbsoluteOrFixed(*style))
                return true;
            // The content of a positioned inline with a z-index has to move in the z order with
            // it, so each box whose chain holds such an inline becomes a layer. This is tested
            // before the check for anonymous boxes, which therefore take part in it too.
            if (AnyInInlineChain(box, [](const LayoutBox& link) {
                    return link.style != nullptr && link.style->position != kPositionStatic && link.style->zIndexSet;
                }))
                return true;
            if (box.anonymous || style == nullptr)
                return false;
            // Transform, opacity, isolation, blending, filter and relative or sticky position
            // count just for the kinds of box that IsEligibleForLayer accepts. Absolute or fixed
            // position, tested above, does not depend on the kind.
            const bool eligible = IsEligibleForLayer(box);
            if (eligible && CachedTransformOrContainment(box))
                return true;
            if (eligible && EffectiveOpacity(box) < 1)
                return true;
            if (eligible && (style->isolation == 1 || style->mixBlendMode != 0))
                return true;
            if (eligible && ChainHasFilter(box))
                return true;
            // A flex or grid item obeys z-index even when its position is static, as CSS lays
            // down, so the position is not looked at here.
            if (style->zIndexSet && IsFlexOrGridItem(box))
                return true;
            return eligible && (style->position == kPositionRelative || style->position == kPositionSticky);
        }

        // A layer that creates no stacking context, such as a relative box with no z-index, paints
        // its own content, but the layers inside it are sorted by the stacking context above. When
        // this returns true they are confined to the box instead.
        bool ComputeCreatesStackingContext(LayoutBox& box)
        {
            // Being a layer comes first: a z-index set on a static block that is no flex or grid
            // item has no effect, because IsLayer already turned that box down.
            if (!IsLayer(box) || box.style == nullptr)
                return false;
            const style::ComputedStyle& style = *box.style;
            if (style.zIndexSet || style.position == kPositionFixed || style.position == kPositionSticky)
                return true;
            if (EffectiveOpacity(box) < 1 || CachedTransformOrContainment(box))
                return true;
            if (ChainHasFilter(box))
                return true;
            return style.overlay != 0 || style.isolation == 1 || style.mixBlendMode != 0;
        }

        // An inline in the chain wins over the box's own style, and the innermost positioned one
        // with a z-index is taken. If neither supplies a value the result is 0, so such layers are
        // painted in the range that starts at 0, after the box's content.
        int32_t ComputeEffectiveZIndex(const LayoutBox& box)
        {
            int32_t chainValue = 0;
            if (AnyInInlineChain(box, [&chainValue](const LayoutBox& link) {
                    if (link.style != nullptr && link.style->position != kPositionStatic && link.style->zIndexSet)
                    {
                        chainValue = link.style->zIndex;
                        return true;
                    }
                    return false;
                }))
                return chainValue;
            const style::ComputedStyle* style = box.style;
            if (style != nullptr && style->zIndexSet && (style->position != kPositionStatic || IsFlexOrGridItem(box)))
                return style->zIndex;
            return 0;
        }

        // Converts one style's filter list to display list records, keeping its order, since
        // filters apply one after another.
        void AppendFilterRecords(const style::ComputedStyle& style, core::Array<FilterOp>& out)
        {
            for (const style::FilterFunction& function : style.filter)
            {
                // A url() filter yields no record. A list made up of nothing else leaves the array
                // empty, and the callers then push no filter layer.
                if (function.kind == uint8_t(style::FilterKind::Url))
                    continue;
                FilterOp op;
                op.kind = function.kind;
                op.amount = function.amount;
                if (function.kind == uint8_t(style::FilterKind::DropShadow))
                {
                    op.offsetX = function.shadow.x;
                    op.offsetY = function.shadow.y;
                    op.blur = function.shadow.blur;
                    // The shadow's colour is resolved against the style that declares the filter,
                    // which may belong to an enclosing inline and not to the painted box.
                    op.colour = ResolvePaintColour(style, function.shadow.colour);
                }
                out.PushBack(op);
            }
        }

        bool IsTableBox(const LayoutBox& box) noexcept
        {
            return box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable;
        }

        bool IsTablePart(const LayoutBox& box) noexcept
        {
            return box.kind == BoxKind::TableRowGroup || box.kind == BoxKind::TableRow ||
                   box.kind == BoxKind::TableCell;
        }

        // InlineTable is absent although IsTableBox accepts it: an inline table sits in a line and
        // is not handled among the block children.
        bool IsBlockLevelKind(const LayoutBox& box) noexcept
        {
            return box.kind == BoxKind::BlockContainer || box.kind == BoxKind::AnonymousBlock ||
                   box.kind == BoxKind::Table;
        }

        // Floats and absolute or fixed boxes have their own place in the painting order, so the
        // steps over in-flow blocks pass them by. An anonymous box counts as in flow whatever its
        // style says.
        bool IsOutOfFlowForPaint(const LayoutBox& box) noexcept
        {
            if (box.anonymous || box.style == nullptr)
                return false;
            return IsAbsoluteOrFixed(*box.style) || box.IsFloating();
        }

        bool CollapsesBorders(const LayoutBox& table) noexcept
        {
            return table.style != nullptr && table.style->borderCollapse == 1;
        }

        // How a box's transform was applied, to be undone after its content.
        enum class TransformUndo : uint8_t
        {
            None,
            Origin,
            Transform,
        };

        // Returns what was pushed, and the caller must give that to UndoBoxTransform after the
        // content, once everything pushed in between is popped.
        TransformUndo ApplyBoxTransform(PaintContext& context, const LayoutBox& box)
        {
            if (!layout::HasOwnTransform(box))
                return TransformUndo::None;
            const Matrix3D matrix = layout::BoxTransform(box);
            const double* m = matrix.m;
            // The four numbers are the two-dimensional linear part of the matrix, compared with
            // the identity within 1e-9 to absorb rounding. If they match, the transform just moves
            // the box: a shift by (10, 20) with the origin at (5, 5) pushes the origin (15, 25)
            // and needs no transform entry in the list.
            const bool linearIdentity = std::fabs(m[0] - 1) <= 1e-9 && std::fabs(m[1]) <= 1e-9 &&
                                        std::fabs(m[4]) <= 1e-9 && std::fabs(m[5] - 1) <= 1e-9;
            if (Matrix3D::Is2D(matrix) && linearIdentity)
            {
                const core::Vector2<float> origin = context.list->Origin();
                context.list->PushOrigin(origin.x + float(m[12]), origin.y + float(m[13]));
                return TransformUndo::Origin;
            }
            context.list->PushTransform(matrix);
            return TransformUndo::Transform;
        }

        void UndoBoxTransform(PaintContext& context, TransformUndo undo)
        {
            if (undo == TransformUndo::Origin)
                context.list->PopOrigin();
            else if (undo == TransformUndo::Transform)
                context.list->PopTransform();
        }

        // Starts at the parent, because the box's own transform does not change what the box
        // itself is fixed or pinned to.
        bool AnyAncestorTransformed(const LayoutBox& box) noexcept
        {
            for (const LayoutBox* ancestor = box.parent; ancestor != nullptr; ancestor = ancestor->parent)
                if (ancestor->HasTransformOrContainment())
                    return true;
            return false;
        }

        // Visits the subtree with an explicit stack, so deep trees do not use up the call stack.
        // Children are taken last first, which does not matter for a yes-or-no answer.
        bool HasFixedDescendant(const LayoutBox& box)
        {
            core::Array<const LayoutBox*> pending;
            for (const LayoutBox* child : box.children)
                pending.PushBack(child);
            while (!pending.IsEmpty())
            {
                const LayoutBox* at = pending[pending.Count() - 1];
                pending.RemoveAt(pending.Count() - 1);
                if (at == nullptr)
                    continue;
                const style::ComputedStyle* style = at->StyleForQueries();
                if (style != nullptr && style->position == kPositionFixed)
                    return true;
                for (const LayoutBox* child : at->children)
                    pending.PushBack(child);
            }
            return false;
        }

        // A sticky box the layout holds at its inset against the scrolled viewport is recorded in
        // the view's space when nothing around it is recorded in the document's: no clip or
        // transform above it, and no fixed box inside it (that one is in the view's space already).
        bool PaintsInView(PaintContext& context, const LayoutBox& box, uint64_t ancestorClips)
        {
            // The cheap tests on the context come first; the walks up the ancestors and down the
            // whole subtree run just for a pinned sticky box that passes them.
            if (box.stickyPinned == 0 || context.list == nullptr || ancestorClips != 0 ||
                context.paintingTopLayer != 0 || !context.list->ClipStack().IsEmpty() ||
                context.list->CurrentTransform() != 0 || !context.clipEntries.IsEmpty())
                return false;
            const style::ComputedStyle* style = box.StyleForQueries();
            if (style == nullptr || style->position != kPositionSticky || AnyAncestorTransformed(box))
                return false;
            return !HasFixedDescendant(box);
        }

        // Paints the layers whose z-index lies between low and high, both included. Callers use
        // the ranges up to -1 and from 0, which together cover each 32-bit value once, so no layer
        // is missed or painted twice. Layers with z-index 2, 0 and 1 come out as 0, 1, 2 in the
        // second call, and the first call paints none of them.
        void PaintLayersInZRange(PaintContext& context, const core::Array<LayoutBox*>& layers, int64_t low,
                                 int64_t high)
        {
            struct ZLayer
            {
                int32_t z;
                LayoutBox* box;
            };
            core::Array<ZLayer> chosen;
            for (LayoutBox* layer : layers)
            {
                const int32_t z = EffectiveZIndex(*layer);
                if (z >= low && z <= high)
                    chosen.PushBack({z, layer});
            }
            // Stable: equal values keep their collection order, as an insertion sort would, without its
            // quadratic time on long descending runs.
            std::stable_sort(chosen.begin(), chosen.end(),
                             [](const ZLayer& a, const ZLayer& b) { return a.z < b.z; });
            for (const ZLayer& layer : chosen)
                PaintLayer(context, *layer.box);
        }

        // Gathers the layers that belong to the stacking context of box, in tree order, which
        // PaintLayersInZRange relies on for equal z-indexes. The box itself is not added. Overlay
        // boxes go to topLayer, or are left out when it is null, and in both cases their subtrees
        // are not entered.
        void CollectLayers(PaintContext& context, LayoutBox& box, core::Array<LayoutBox*>& layers,
                           core::Array<LayoutBox*>* topLayer)
        {
            // Iterative over the subtree, children in order. A child is culled in the space the
            // walk starts in: not below a scroll container, whose content is painted scrolled.
            struct Frame
            {
                LayoutBox* box;
                uint64_t next;
                bool scrolled;
            };
            core::Array<Frame> stack;
            stack.PushBack({&box, 0, box.IsScrollContainer()});
            while (!stack.IsEmpty())
            {
                Frame& frame = stack[stack.Count() - 1];
                if (frame.next >= frame.box->children.Count())
                {
                    stack.RemoveAt(stack.Count() - 1);
                    continue;
                }
                LayoutBox* child = frame.box->children[frame.next++];
                // Copied before the push below, which may move the array's storage and leave the
                // frame reference dangling. The child index was advanced above for the same
                // reason.
                const bool scrolled = frame.scrolled;
                if (!scrolled && IsCulled(context, *child))
                    continue;
                if (child->anonymous || child->style == nullptr || child->style->overlay == 0)
                {
                    if (IsLayer(*child))
                        layers.PushBack(child);
                    // A layer that creates no stacking context is both recorded and entered, so
                    // the layers inside it are sorted along with it. A stacking context is
                    // recorded but not entered, since PaintStackingContext collects its contents
                    // when it is painted.
                    if (!CreatesStackingContext(*child))
                        stack.PushBack({child, 0, scrolled || child->IsScrollContainer()});
                }
                else if (topLayer != nullptr)
                    topLayer->PushBack(child);
            }
        }

        void PaintBoxDecorations(PaintContext& context, LayoutBox& box);
        void PaintBlockDecorations(PaintContext& context, LayoutBox& box);
        void PaintFloats(PaintContext& context, LayoutBox& box);
        void PaintOutlines(PaintContext& context, LayoutBox& box);
        void PaintTable(PaintContext& context, LayoutBox& table);
        void PaintTablePart(PaintContext& context, LayoutBox& part);

        // Whether a layer stands between the box and the table above it.
        bool LayerBetween(LayoutBox& box, const LayoutBox& table)
        {
            // The box itself is tested too, the table is not. For a static cell in a relatively
            // positioned row the answer is true: the row is painted as a layer, and PaintTablePart
            // takes care of its cells.
            for (LayoutBox* at = &box; at != nullptr && at != &table; at = at->parent)
                if (IsLayer(*at))
                    return true;
            return false;
        }

        // Lists the table's own cells in tree order, whether their rows stand in a row group or
        // directly in the table. Cells of a table nested inside a cell are not reached, because
        // the walk never enters a cell.
        void TableCells(LayoutBox& table, core::Array<LayoutBox*>& cells)
        {
            auto rowCells = [&cells](LayoutBox& row) {
                for (LayoutBox* cell : row.children)
                    if (cell->kind == BoxKind::TableCell)
                        cells.PushBack(cell);
            };
            for (LayoutBox* child : table.children)
            {
                if (child->kind == BoxKind::TableRowGroup)
                {
                    for (LayoutBox* row : child->children)
                        if (row->kind == BoxKind::TableRow)
                            rowCells(*row);
                }
                else if (child->kind == BoxKind::TableRow)
                    rowCells(*child);
            }
        }

        // The order is the one in which the backgrounds stack, from the bottom up: column groups
        // with their columns, loose columns, row groups with their rows, loose rows. PaintTable
        // paints the parts in this order, so a row's background covers that of a column.
        void TableParts(LayoutBox& table, core::Array<LayoutBox*>& parts)
        {
            for (LayoutBox* child : table.children)
                if (child->kind == BoxKind::TableColumnGroup)
                {
                    parts.PushBack(child);
                    for (LayoutBox* column : child->children)
                        if (column->kind == BoxKind::TableColumn)
                            parts.PushBack(column);
                }
            for (LayoutBox* child : table.children)
                if (child->kind == BoxKind::TableColumn)
                    parts.PushBack(child);
            for (LayoutBox* child : table.children)
                if (child->kind == BoxKind::TableRowGroup)
                {
                    parts.PushBack(child);
                    for (LayoutBox* row : child->children)
                        if (row->kind == BoxKind::TableRow)
                            parts.PushBack(row);
                }
            for (LayoutBox* child : table.children)
                if (child->kind == BoxKind::TableRow)
                    parts.PushBack(child);
        }

        // With separate borders, a cell with no children and empty-cells set to hide shows neither
        // its own background and borders nor those of the parts behind it. With collapsed borders
        // the setting has no effect.
        bool IsEmptyHiddenCell(const LayoutBox& cell, bool collapse) noexcept
        {
            return cell.style != nullptr && cell.style->emptyCells == 1 && cell.children.IsEmpty() && !collapse;
        }

        // Paints the piece of a row's or column's background that shows behind one cell. The
        // geometry remains that of the whole part, so an image or gradient runs on from cell to
        // cell, and the clip cuts out the overlap. For a part from x 0 to 300 and a cell from 100
        // to 200, the clip starts at 100 and is 100 wide.
        void PaintPartBehindCell(PaintContext& context, const LayoutBox& part, const LayoutBox& cell, bool collapse)
        {
            if (part.style == nullptr || !IsVisibleStyle(part.style) || IsEmptyHiddenCell(cell, collapse))
                return;
            const PaintRect a = ToPaintRect(cell.BorderRect());
            const PaintRect b = ToPaintRect(part.BorderRect());
            // The comparisons are written so that a NaN size fails them as well and nothing is
            // painted.
            if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0))
                return;
            const float x0 = std::fmax(a.x, b.x), y0 = std::fmax(a.y, b.y);
            const float x1 = std::fmin(a.x + a.width, b.x + b.width), y1 = std::fmin(a.y + a.height, b.y + b.height);
            if (!(x1 > x0 && y1 > y0))
                return;
            BackgroundGeometry geometry;
            geometry.borderBox = b;
            geometry.paddingBox = ToPaintRect(part.PaddingRect());
            geometry.contentBox = ToPaintRect(part.content);
            geometry.roundedBorderBox.x = b.x;
            geometry.roundedBorderBox.y = b.y;
            geometry.roundedBorderBox.width = b.width;
            geometry.roundedBorderBox.height = b.height;
            geometry.hasClip = true;
            geometry.clip = {x0, y0, x1 - x0, y1 - y0};
            PaintBackground(context, *part.style, &part.backgroundPictures, geometry, 0);
        }

        void PaintCollapsedSegments(PaintContext& context, const LayoutBox& table)
        {
            if (!IsVisibleStyle(table.style))
                return;
            // Segments whose colour has zero alpha in its top byte are skipped, as they would
            // leave no mark.
            for (const layout::CollapsedBorderSegment& segment : table.collapsedBorders)
                if ((segment.colour >> 24) != 0)
                    context.list->FillRect(ToPaintRect(segment.rect), segment.colour);
        }

        // Paints the table's grid from the bottom up: the backgrounds of its parts, then each
        // cell's background and borders, then any collapsed borders. The contents of the cells
        // come later, through PaintBlockDecorations, PaintFloats and PaintContent.
        void PaintTable(PaintContext& context, LayoutBox& table)
        {
            const bool collapse = CollapsesBorders(table);
            core::Array<LayoutBox*> parts;
            TableParts(table, parts);
            core::Array<LayoutBox*> cells;
            TableCells(table, cells);
            // Worked out once per cell, since the loop over the parts may meet the same cell for
            // its column, row group and row.
            core::Array<uint8_t> cellLayered;
            for (LayoutBox* cell : cells)
                cellLayered.PushBack(LayerBetween(*cell, table) ? 1 : 0);
            // Cells by their top edge, with the lowest bottom edge reached so far, so that each part
            // visits only the cells that can meet it vertically (long tables stay linear per row).
            struct CellSpan
            {
                float top;
                float bottom;
                uint64_t index;
            };
            core::Array<CellSpan> byTop;
            for (uint64_t i = 0; i < cells.Count(); ++i)
            {
                const layout::LayoutRect rect = cells[i]->BorderRect();
                byTop.PushBack({rect.y, rect.y + rect.height, i});
            }
            std::stable_sort(byTop.begin(), byTop.end(),
                             [](const CellSpan& a, const CellSpan& b) { return a.top < b.top; });
            core::Array<float> reachedBottom;
            // A running maximum, so the array never decreases and can be searched by halves even
            // when a cell that spans rows ends below cells that start after it.
            for (uint64_t i = 0; i < byTop.Count(); ++i)
                reachedBottom.PushBack(i == 0 ? byTop[i].bottom : std::fmax(reachedBottom[i - 1], byTop[i].bottom));
            for (LayoutBox* part : parts)
            {
                // A part that is a layer, or stands inside one, is painted by PaintLayer at its
                // z-index. Doing it here too would draw its background twice.
                if (part->anonymous || LayerBetween(*part, table))
                    continue;
                // With collapsed borders there are no gaps between the cells to leave unpainted,
                // so the part's background goes down in one piece.
                if (collapse)
                {
                    PaintBoxBackground(context, *part);
                    continue;
                }
                BackgroundGeometry geometry;
                geometry.borderBox = ToPaintRect(part->BorderRect());
                geometry.paddingBox = ToPaintRect(part->PaddingRect());
                geometry.contentBox = ToPaintRect(part->content);
                const bool visible = part->style != nullptr && IsVisibleStyle(part->style);
                if (visible)
                {
                    geometry.roundedBorderBox = ResolveBorderRadii(*part->style, geometry.borderBox);
                    PaintBoxShadows(context, *part->style, geometry, false);
                }
                const layout::LayoutRect partRect = part->BorderRect();
                const float partTop = partRect.y;
                const float partBottom = partRect.y + partRect.height;
                // Cells before this index end at or above the part's top edge. Take cells spanning
                // 0-20, 0-60, 20-40 and 40-60: the maxima are 20, 60, 60, 60. For a row from 20 to
                // 40 the search gives index 1, and the loop visits the cells 0-60 and 20-40 and
                // stops at the one whose top is 40.
                const uint64_t first =
                    uint64_t(std::upper_bound(reachedBottom.begin(), reachedBottom.end(), partTop) - reachedBottom.begin());
                for (uint64_t k = first; k < byTop.Count() && byTop[k].top < partBottom; ++k)
                    if (!cellLayered[byTop[k].index])
                        PaintPartBehindCell(context, *part, *cells[byTop[k].index], collapse);
                if (visible)
                    PaintBoxShadows(context, *part->style, geometry, true);
            }
            // A second loop, in tree order, because every part's background must lie beneath the
            // cells' own backgrounds and borders.
            for (uint64_t i = 0; i < cells.Count(); ++i)
            {
                LayoutBox* cell = cells[i];
                if (cell->anonymous || cellLayered[i])
                    continue;
                if (IsEmptyHiddenCell(*cell, collapse))
                    continue;
                PaintBoxBackground(context, *cell);
                if (!collapse)
                    PaintBorders(context, *cell);
            }
            // Collapsed borders belong to the table as a whole and go over the cell backgrounds,
            // which would otherwise hide parts of them.
            if (collapse)
                PaintCollapsedSegments(context, table);
        }

        const LayoutBox* NearestTable(const LayoutBox& box) noexcept
        {
            for (const LayoutBox* at = box.parent; at != nullptr; at = at->parent)
                if (IsTableBox(*at))
                    return at;
            return nullptr;
        }

        // Paints a row group, row or cell that is a layer of its own, which PaintTable leaves out.
        // As no later step of the table comes back to its cells, the backgrounds, block
        // decorations, floats and content are all painted here, cell by cell.
        void PaintTablePart(PaintContext& context, LayoutBox& part)
        {
            // The part does not know its border model, so it is read from the closest table above.
            // Without a table, borders count as separate.
            const LayoutBox* table = NearestTable(part);
            const bool collapse = table != nullptr && CollapsesBorders(*table);
            core::Array<LayoutBox*> cells;
            if (part.kind == BoxKind::TableCell)
                cells.PushBack(&part);
            else if (part.kind == BoxKind::TableRow)
            {
                for (LayoutBox* cell : part.children)
                    if (cell->kind == BoxKind::TableCell)
                        cells.PushBack(cell);
                PaintBoxBackground(context, part);
            }
            else
            {
                for (LayoutBox* row : part.children)
                    if (row->kind == BoxKind::TableRow)
                        for (LayoutBox* cell : row->children)
                            if (cell->kind == BoxKind::TableCell)
                                cells.PushBack(cell);
                PaintBoxBackground(context, part);
                for (LayoutBox* row : part.children)
                    if (row->kind == BoxKind::TableRow && !row->anonymous && !IsLayer(*row))
                        for (LayoutBox* cell : row->children)
                            if (cell->kind == BoxKind::TableCell)
                                PaintPartBehindCell(context, *row, *cell, collapse);
            }
            for (LayoutBox* cell : cells)
            {
                // The part itself is exempt from this test: when a cell is painted as a layer, it
                // is the one entry in the list and would otherwise skip itself.
                if (cell != &part && IsLayer(*cell))
                    continue;
                // An empty hidden cell loses its background and borders but still goes through the
                // steps below.
                if (!cell->anonymous && (!IsEmptyHiddenCell(*cell, false) || collapse))
                {
                    PaintBoxBackground(context, *cell);
                    if (!collapse)
                        PaintBorders(context, *cell);
                }
                const bool clipped = PushOverflowClip(context, *cell);
                PaintBlockDecorations(context, *cell);
                PaintFloats(context, *cell);
                PaintContent(context, *cell);
                if (clipped)
                    PopClipEntry(context, false);
            }
        }

        // A box's own background and borders, without its descendants. A table is the exception,
        // since its parts and cells are painted with it; that happens for an anonymous table as
        // well, which has no decorations of its own.
        void PaintBoxDecorations(PaintContext& context, LayoutBox& box)
        {
            if (IsTableBox(box))
            {
                if (!box.anonymous)
                {
                    PaintBoxBackground(context, box);
                    if (!CollapsesBorders(box))
                        PaintBorders(context, box);
                }
                PaintTable(context, box);
                return;
            }
            if (box.anonymous)
                return;
            PaintBoxBackground(context, box);
            PaintBorders(context, box);
        }

        // Captions of a table handled like block children; the table's clip does not apply to them.
        template <typename Step>
        void PaintCaptions(PaintContext& context, LayoutBox& table, Step step)
        {
            // Looks for a caption first, so that a table without one leaves its clip alone and is
            // not made to pop and push it for nothing.
            bool hasCaption = false;
            for (LayoutBox* child : table.children)
                if (child->kind == BoxKind::TableCaption && !IsLayer(*child))
                    hasCaption = true;
            if (!hasCaption)
                return;
            // The clip can be lifted just when it is the topmost entry, because clips are a stack.
            // It is pushed again after the captions, so the caller finds the stack as it left it
            // and its own pop still matches.
            const bool reopen = table.IsScrollContainer() && !context.clipEntries.IsEmpty() &&
                                context.clipEntries[context.clipEntries.Count() - 1].box == &table;
            if (reopen)
                PopClipEntry(context, false);
            for (LayoutBox* child : table.children)
                if (child->kind == BoxKind::TableCaption && !IsLayer(*child))
                    step(*child);
            if (reopen)
                PushOverflowClip(context, table);
        }

        // First step inside a box: backgrounds and borders of the in-flow blocks below it, parents
        // before children. The whole subtree is done before any float or text, so a later block's
        // background cannot cover an earlier block's text.
        void PaintBlockDecorations(PaintContext& context, LayoutBox& box)
        {
            if (IsTableBox(box))
            {
                core::Array<LayoutBox*> cells;
                TableCells(box, cells);
                for (LayoutBox* cell : cells)
                {
                    // The cell is painted as part of a layer, and that layer runs this step for
                    // it.
                    if (LayerBetween(*cell, box))
                        continue;
                    const bool clipped = PushOverflowClip(context, *cell);
                    PaintBlockDecorations(context, *cell);
                    if (clipped)
                        PopClipEntry(context, false);
                }
                PaintCaptions(context, box, [&context](LayoutBox& caption) {
                    PaintBoxDecorations(context, caption);
                    const bool clipped = PushOverflowClip(context, caption);
                    PaintBlockDecorations(context, caption);
                    if (clipped)
                        PopClipEntry(context, false);
                });
                return;
            }
            for (LayoutBox* child : box.children)
            {
                // Each box left out here has another place: floats go to PaintFloats, layers to
                // PaintLayersInZRange, and the legend and flex or grid items to PaintContent,
                // which paints them whole.
                if (child->isRenderedLegend || IsFlexOrGridItem(*child) || !IsBlockLevelKind(*child) ||
                    IsOutOfFlowForPaint(*child) || IsLayer(*child) || IsCulled(context, *child))
                    continue;
                PaintBoxDecorations(context, *child);
                const bool clipped = PushOverflowClip(context, *child);
                PaintBlockDecorations(context, *child);
                if (clipped)
                    PopClipEntry(context, false);
            }
        }

        // Second step: finds the floats in the subtree and paints each one whole, above the block
        // backgrounds and below the in-flow content. Floats inside a float are painted by that
        // float's own PaintLayer call.
        void PaintFloats(PaintContext& context, LayoutBox& box)
        {
            for (LayoutBox* child : box.children)
            {
                if (IsLayer(*child) || IsCulled(context, *child))
                    continue;
                // These boxes are painted as units, with their own floats inside. Looking into
                // them here would paint those floats a second time and too early.
                if (child->kind == BoxKind::AtomicInline || child->kind == BoxKind::InlineTable ||
                    (child->kind == BoxKind::Inline && child->isReplaced) || child->isRenderedLegend ||
                    IsFlexOrGridItem(*child))
                    continue;
                if (child->IsFloating())
                {
                    PaintLayer(context, *child);
                    continue;
                }
                const bool clipped = PushOverflowClip(context, *child);
                PaintFloats(context, *child);
                if (clipped)
                    PopClipEntry(context, false);
            }
        }

        // Runs at the end of a stacking context, so outlines lie over the content. It enters
        // layers that create no stacking context but leaves the others out, as they have painted
        // their own outlines.
        void PaintOutlines(PaintContext& context, LayoutBox& box)
        {
            // The box's outline comes before its overflow clip is pushed, since it is drawn around
            // the box and the box's own clip would cut it off.
            PaintOutline(context, box);
            const bool clipped = PushOverflowClip(context, box);
            PaintInlineOutlines(context, box);
            for (LayoutBox* child : box.children)
                if (!CreatesStackingContext(*child) && !IsCulled(context, *child))
                    PaintOutlines(context, *child);
            if (clipped)
                PopClipEntry(context, false);
        }

        // Follows the CSS order for a stacking context: own background and borders, negative
        // layers, block backgrounds, floats, content, then layers from 0 upwards, then outlines.
        // Changing the order of the steps changes what covers what.
        void PaintStackingContext(PaintContext& context, LayoutBox& box)
        {
            core::Array<LayoutBox*> layers;
            // While the top layer is painted no list is passed on, because PaintTopLayer has
            // already gathered the nested overlay boxes. They are still left out of the layers
            // here, so each is painted once.
            CollectLayers(context, box, layers, context.paintingTopLayer ? nullptr : &context.topLayer);
            const bool clipProperty = PushClipProperty(context, box);
            bool overflowClip;
            if (IsTablePart(box))
            {
                overflowClip = PushOverflowClip(context, box);
                PaintLayersInZRange(context, layers, std::numeric_limits<int32_t>::min(), -1);
                PaintTablePart(context, box);
            }
            else
            {
                PaintBoxDecorations(context, box);
                // The clip is pushed after the box's own decorations, as overflow cuts the content
                // and not the border around it. It stays in force until the layers from 0 upwards
                // are painted.
                overflowClip = PushOverflowClip(context, box);
                PaintLayersInZRange(context, layers, std::numeric_limits<int32_t>::min(), -1);
                PaintBlockDecorations(context, box);
                PaintFloats(context, box);
                PaintContent(context, box);
            }
            PaintLayersInZRange(context, layers, 0, std::numeric_limits<int32_t>::max());
            if (overflowClip)
                PopClipEntry(context, true);
            // The overflow clip is gone by now, so it does not cut the box's own outline; the clip
            // from the clip property still applies and is popped last.
            PaintOutlines(context, box);
            if (clipProperty)
                PopClipEntry(context, false);
        }

        // The position of the box's element in its document's top-layer list.
        uint64_t TopLayerIndex(const LayoutBox& box)
        {
            const LayoutBox* styled = NearestStyledBox(box);
            const dom::Node* node = styled != nullptr ? styled->Node() : nullptr;
            if (node == nullptr)
                return std::numeric_limits<uint64_t>::max();
            const dom::Document* document = dom::ConnectedDocument(node);
            if (document == nullptr)
                return std::numeric_limits<uint64_t>::max();
            for (uint64_t i = 0; i < document->topLayer.Count(); ++i)
                if (document->topLayer[i] == node)
                    return i;
            return document->topLayer.Count();
        }

        // Paints what lies between a top-layer box and everything below it, and is called just
        // before that box. A box without a backdrop style, or whose backdrop has display 0, gets
        // none.
        void PaintTopLayerBackdrop(PaintContext& context, const LayoutBox& box)
        {
            const LayoutBox* styled = NearestStyledBox(box);
            if (styled == nullptr || styled->styledNode == nullptr || styled->styledNode->Rare().backdrop.Get() == nullptr)
                return;
            const style::ComputedStyle& backdrop = styled->styledNode->Rare().backdrop->style;
            if (backdrop.display == 0)
                return;
            DisplayList& list = *context.list;
            const uint64_t firstItem = list.Items().Count();
            const uint64_t firstRegion = list.HitRegions().Count();
            const PaintRect viewport{context.viewportX, context.viewportY, context.viewportWidth,
                                     context.viewportHeight};
            const dom::Node* node = styled->Node();
            // For a modal element the backdrop also takes hits over the whole viewport, so they go
            // to that element and not to the page behind it. This does not depend on the
            // backdrop's visibility, which is tested afterwards for the painting alone.
            if (node != nullptr && dom::IsElement(node) && static_cast<const dom::Element*>(node)->modal &&
                viewport.width > 0 && viewport.height > 0)
            {
                RoundedRect shape;
                shape.x = viewport.x;
                shape.y = viewport.y;
                shape.width = viewport.width;
                shape.height = viewport.height;
                list.AddHitRegion(shape, const_cast<dom::Node*>(node));
            }
            if (IsVisibleStyle(&backdrop))
            {
                BackgroundGeometry geometry;
                geometry.borderBox = geometry.paddingBox = geometry.contentBox = viewport;
                geometry.roundedBorderBox = ResolveBorderRadii(backdrop, viewport);
                PaintBackground(context, backdrop, nullptr, geometry, backdrop.mixBlendMode);
            }
            // Marks what was recorded since the two counts were taken, the hit region included, so
            // both must be read before anything is added.
            list.MarkFixed(firstItem, firstRegion);
        }

        void PaintTopLayer(PaintContext& context)
        {
            // Takes the boxes collected so far out of the context and empties the list there. The
            // overlay boxes nested inside them are added to this array alone.
            core::Array<LayoutBox*> work = static_cast<core::Array<LayoutBox*>&&>(context.topLayer);
            context.topLayer.Clear();
            // The array grows while it is walked, so the count is read again on each turn and the
            // entries are reached by index. A box added below is later searched for overlay boxes
            // of its own.
            for (uint64_t i = 0; i < work.Count(); ++i)
            {
                // Overlay-auto descendants join the list and are not descended into.
                core::Array<LayoutBox*> pending;
                // Pushed last to first, so that taking from the end yields the children in tree
                // order. That order decides between boxes whose keys are equal.
                for (uint64_t c = work[i]->children.Count(); c > 0; --c)
                    pending.PushBack(work[i]->children[c - 1]);
                while (!pending.IsEmpty())
                {
                    LayoutBox* child = pending[pending.Count() - 1];
                    pending.RemoveAt(pending.Count() - 1);
                    if (!child->anonymous && child->style != nullptr && child->style->overlay != 0)
                    {
                        work.PushBack(child);
                        continue;
                    }
                    for (uint64_t c = child->children.Count(); c > 0; --c)
                        pending.PushBack(child->children[c - 1]);
                }
            }
            struct TopLayerBox
            {
                uint64_t key;
                LayoutBox* box;
            };
            core::Array<TopLayerBox> ordered;
            for (LayoutBox* box : work)
                ordered.PushBack({TopLayerIndex(*box), box});
            // The order of the document's top-layer list decides what lies on top, not the place
            // in the tree and not the z-index.
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const TopLayerBox& a, const TopLayerBox& b) { return a.key < b.key; });
            // Set during the painting, so that PaintStackingContext collects no further overlay
            // boxes and PaintsInView turns sticky boxes down.
            context.paintingTopLayer = 1;
            for (const TopLayerBox& entry : ordered)
            {
                PaintTopLayerBackdrop(context, *entry.box);
                PaintLayer(context, *entry.box);
            }
            context.paintingTopLayer = 0;
        }

        // Paints the surface under the whole page. It reaches from the viewport's corner to the
        // farther of the viewport's and the root margin box's edges: with a viewport 600 high at 0
        // and a margin box ending at 2000, the canvas is 2000 high.
        void PaintCanvas(PaintContext& context, LayoutBox& root)
        {
            const layout::LayoutRect margin = root.MarginBox();
            const float right = std::fmax(context.viewportX + context.viewportWidth, margin.x + margin.width);
            const float bottom = std::fmax(context.viewportY + context.viewportHeight, margin.y + margin.height);
            const PaintRect canvas{context.viewportX, context.viewportY, right - context.viewportX,
                                   bottom - context.viewportY};
            // Gives hits on an empty stretch of the page a node to land on. The region is added
            // before the content's regions are recorded.
            dom::Node* target = HitTarget(root);
            if (target == nullptr)
                target = const_cast<dom::Node*>(root.Node());
            if (target != nullptr && canvas.width > 0 && canvas.height > 0)
            {
                RoundedRect shape;
                shape.x = canvas.x;
                shape.y = canvas.y;
                shape.width = canvas.width;
                shape.height = canvas.height;
                context.list->AddHitRegion(shape, target);
            }
            const LayoutBox* source = CanvasBackgroundBox(root);
            if (source == nullptr)
                return;
            BackgroundGeometry geometry;
            geometry.borderBox = ToPaintRect(root.BorderRect());
            geometry.paddingBox = ToPaintRect(root.PaddingRect());
            geometry.contentBox = ToPaintRect(root.content);
            geometry.roundedBorderBox.x = geometry.borderBox.x;
            geometry.roundedBorderBox.y = geometry.borderBox.y;
            geometry.roundedBorderBox.width = geometry.borderBox.width;
            geometry.roundedBorderBox.height = geometry.borderBox.height;
            geometry.hasClip = true;
            // The boxes in the geometry are the root's, so background images are placed against
            // the root, while the clip lets them cover the entire canvas.
            geometry.clip = canvas;
            geometry.canvas = true;
            const uint8_t alpha = source->style->ResolvedBackgroundColor().a;
            // A half-transparent page colour needs something to blend with. Alpha 255 would hide
            // the white, and with alpha 0 there is no colour to blend, so neither gets the extra
            // rectangle.
            if (context.canvasOnWhite && alpha != 0 && alpha != 255)
                context.list->FillRect(canvas, 0xffffffffu, 0);
            PaintBackground(context, *source->style, &source->backgroundPictures, geometry, 0);
        }
    }

    // Without a measurer set by the caller, the one held in the context answers, so this always
    // returns a usable reference.
    layout::TextMeasurer& PaintContext::Measurer() noexcept
    {
        return measurer != nullptr ? *measurer : static_cast<layout::TextMeasurer&>(fixedMeasurer);
    }

    // Passes may nest: the number of the outer one is kept and put back by the destructor. The
    // inner pass has a number of its own, so the outer pass works out anew the answers for boxes
    // that the inner one stamped.
    PaintPass::PaintPass() noexcept : m_previous(paintPassCurrent)
    {
        ++paintPassCounter;
        // When the counter wraps round, 0 is skipped, because it stands for no pass and would
        // switch the caching off.
        if (paintPassCounter == 0)
            paintPassCounter = 1;
        paintPassCurrent = paintPassCounter;
    }

    PaintPass::~PaintPass() { paintPassCurrent = m_previous; }

    uint32_t PaintPass::Current() noexcept { return paintPassCurrent; }

    // The kinds of box that can carry a transform, opacity or the like themselves. A plain inline
    // is split over lines and is not among them; its effects reach the boxes inside it through the
    // inline chain. A replaced inline is one rectangle and does qualify.
    bool IsEligibleForLayer(const LayoutBox& box) noexcept
    {
        switch (box.kind)
        {
        case BoxKind::BlockContainer:
        case BoxKind::AnonymousBlock:
        case BoxKind::AtomicInline:
        case BoxKind::Table:
        case BoxKind::InlineTable:
        case BoxKind::TableRowGroup:
        case BoxKind::TableRow:
        case BoxKind::TableCell:
        case BoxKind::TableCaption:
            return true;
        case BoxKind::Inline:
            return box.isReplaced != 0;
        default:
            return false;
        }
    }

    // An item is a block-level child of a box with a style of its own whose display code is 5, 6,
    // 7 or 8. Absolute and fixed children are not items, while a child without a style counts as
    // one.
    bool IsFlexOrGridItem(const LayoutBox& box) noexcept
    {
        const LayoutBox* parent = box.parent;
        if (parent == nullptr || parent->anonymous || parent->style == nullptr)
            return false;
        const uint8_t display = parent->style->display;
        if (display != 5 && display != 6 && display != 7 && display != 8)
            return false;
        if (!IsBlockLevelKind(box))
            return false;
        return box.style == nullptr || !IsAbsoluteOrFixed(*box.style);
    }

    bool IsVisibleStyle(const style::ComputedStyle* style) noexcept
    {
        return style != nullptr && style->visibility == 0;
    }

    // Returns the box itself if it is not anonymous, otherwise the closest ancestor that is not.
    // The result is null when there is none up to the root, and callers must check for that.
    const LayoutBox* NearestStyledBox(const LayoutBox& box) noexcept
    {
        const LayoutBox* at = &box;
        while (at != nullptr && at->anonymous)
            at = at->parent;
        return at;
    }

    dom::Node* HitTarget(const LayoutBox& box) noexcept
    {
        const LayoutBox* styled = NearestStyledBox(box);
        return styled != nullptr ? const_cast<dom::Node*>(styled->Node()) : nullptr;
    }

    PaintRect ToPaintRect(const layout::LayoutRect& rect) noexcept { return {rect.x, rect.y, rect.width, rect.height}; }

    RoundedRect BoxBorderRect(const LayoutBox& box) noexcept
    {
        const layout::LayoutRect border = box.BorderRect();
        RoundedRect shape;
        shape.x = border.x;
        shape.y = border.y;
        shape.width = border.width;
        shape.height = border.height;
        return shape;
    }

    // Opacity is a group effect, so that of the enclosing inlines is multiplied in: a box at 0.5
    // inside an inline at 0.5 gives 0.25. The visitor returns false so that no link is left out. A
    // box without a style counts as 1.
    float EffectiveOpacity(const LayoutBox& box) noexcept
    {
        float opacity = box.style != nullptr ? box.style->opacity : 1.0f;
        AnyInInlineChain(box, [&opacity](const LayoutBox& link) {
            if (link.style != nullptr)
                opacity *= link.style->opacity;
            return false;
        });
        return opacity;
    }

    bool IsLayer(LayoutBox& box)
    {
        return PassCachedBit(box, kPaintLayerKnown, kPaintLayerValue, ComputeIsLayer);
    }

    bool CreatesStackingContext(LayoutBox& box)
    {
        return PassCachedBit(box, kPaintStackingKnown, kPaintStackingValue, ComputeCreatesStackingContext);
    }

    // The number may be any 32-bit value, so none is free to mean unknown; the Known bit tells
    // whether paintValue belongs to this pass. The cast to unsigned and back keeps negative values
    // intact.
    int32_t EffectiveZIndex(LayoutBox& box)
    {
        if (!PassCacheOn())
            return ComputeEffectiveZIndex(box);
        if ((PassFlags(box) & kPaintZIndexKnown) == 0)
        {
            box.paintValue = uint32_t(ComputeEffectiveZIndex(box));
            box.paintFlags |= kPaintZIndexKnown;
        }
        return int32_t(box.paintValue);
    }

    // Lists the filters from the inside out: the box's own first, then those of the inlines around
    // it, so an enclosing filter works on the result of the inner one.
    core::Array<FilterOp> CollectFilters(const LayoutBox& box)
    {
        core::Array<FilterOp> filters;
        if (box.style != nullptr)
            AppendFilterRecords(*box.style, filters);
        AnyInInlineChain(box, [&filters](const LayoutBox& link) {
            if (link.style != nullptr)
                AppendFilterRecords(*link.style, filters);
            return false;
        });
        // Floats and layers also pick up the filters of the inline parents directly above them in
        // the tree, up to the first box that is not a plain inline.
        if (box.IsFloating() || IsLayer(const_cast<LayoutBox&>(box)))
            for (const LayoutBox* ancestor = box.parent;
                 ancestor != nullptr && ancestor->kind == BoxKind::Inline && !ancestor->isReplaced;
                 ancestor = ancestor->parent)
                if (ancestor->style != nullptr)
                    AppendFilterRecords(*ancestor->style, filters);
        return filters;
    }

    // Paints one box and its subtree as a unit. The effects are nested from the outside in:
    // ancestor clips, transform, opacity, filter, then the box's own clips. They are undone in the
    // opposite order, so a new effect has to keep its push and pop at matching places.
    void PaintLayer(PaintContext& context, LayoutBox& box)
    {
        if (context.layerDepth >= kMaxPaintLayerDepth)
            return;
        DisplayList* const realList = context.list;
        // Taken before anything is recorded, so that MarkFixed at the end covers everything this
        // call adds.
        const uint64_t firstItem = realList->Items().Count();
        const uint64_t firstRegion = realList->HitRegions().Count();
        const float opacity = EffectiveOpacity(box);
        // An invisible subtree is recorded aside: only its hit regions and transforms are kept.
        core::Ptr<DisplayList> scratch;
        if (opacity <= 0)
        {
            scratch = core::MakePtr<DisplayList>();
            // The scratch list starts at the real list's origin, so that the regions recorded in
            // it lie where they would have been in the real one.
            const core::Vector2<float> origin = realList->Origin();
            scratch->PushOrigin(origin.x, origin.y);
            context.list = scratch.Get();
        }
        ++context.layerDepth;
        // Puts the list and the depth back however the function is left, so that the context does
        // not keep a pointer to the scratch list, which ends with this call.
        struct RestoreList
        {
            PaintContext& context;
            DisplayList* list;
            ~RestoreList()
            {
                context.list = list;
                --context.layerDepth;
            }
        } restore{context, realList};

        // A layer is painted from its stacking context, not from its parent, so the clips of the
        // boxes in between are not in force and are pushed here. The count tells how many to pop.
        const uint64_t ancestorClips = IsLayer(box) ? PushAncestorClips(context, box) : 0;
        const bool inView = opacity > 0 && PaintsInView(context, box, ancestorClips);
        box.stickyPaintedInView = inView ? 1 : 0;
        // A fixed box holds to the view unless an ancestor is transformed, in which case it moves
        // with that ancestor. For an overlay box the ancestors do not matter.
        const bool fixedToView = !box.anonymous && box.style != nullptr && box.style->position == kPositionFixed &&
                                 !(box.style->overlay == 0 && AnyAncestorTransformed(box));
        // Content recorded in the view's space is not culled: the cull rectangle is in the
        // document's. (A failure ends the whole recording, context and all.)
        const bool viewSpace = inView || fixedToView;
        if (viewSpace)
            ++context.cullSuspended;
        if (inView)
        {
            // Subtracting the scroll offset turns document positions into view positions: with
            // scrollY 300, a box laid out at 320 is recorded at 20, where it stays while the page
            // scrolls.
            const core::Vector2<float> origin = realList->Origin();
            realList->PushOrigin(origin.x - context.scrollX, origin.y - context.scrollY);
        }
        // A box turned away from the viewer paints nothing, and neither does its subtree, but the
        // clips and counters set above must still be undone, so the function does not return here.
        if (!layout::IsBackfaceHidden(box))
        {
            const TransformUndo undo = ApplyBoxTransform(context, box);
            // An opacity of 1 needs no group, and at 0 the items go to the scratch list and are
            // dropped. The opacity layer is pushed before the filter layer, so the filter's result
            // is what gets faded.
            const bool opacityLayer = opacity > 0 && opacity < 1;
            if (opacityLayer)
                context.list->PushLayer(opacity);
            core::Array<FilterOp> filters = CollectFilters(box);
            const bool filterLayer = !filters.IsEmpty();
            if (filterLayer)
            {
                context.list->PushFilterLayer(static_cast<core::Array<FilterOp>&&>(filters));
                // A filter may move what it draws anywhere (a drop shadow's offset).
                ++context.cullSuspended;
            }

            if (CreatesStackingContext(box))
                PaintStackingContext(context, box);
            else if (IsTablePart(box))
                PaintTablePart(context, box);
            else
            {
                // The plain run for a layer that creates no stacking context. It paints no nested
                // layers and no outlines, because the stacking context above has collected the
                // first and walks in here for the second.
                const bool clipProperty = PushClipProperty(context, box);
                PaintBoxDecorations(context, box);
                const bool overflowClip = PushOverflowClip(context, box);
                PaintBlockDecorations(context, box);
                PaintFloats(context, box);
                PaintContent(context, box);
                if (overflowClip)
                    PopClipEntry(context, true);
                if (clipProperty)
                    PopClipEntry(context, false);
            }

            if (filterLayer)
            {
                context.list->PopLayer();
                --context.cullSuspended;
            }
            if (opacityLayer)
                context.list->PopLayer();
            UndoBoxTransform(context, undo);
        }
        if (viewSpace)
            --context.cullSuspended;
        for (uint64_t i = 0; i < ancestorClips; ++i)
            PopClipEntry(context, false);

        if (scratch.Get() != nullptr)
        {
            context.list = realList;
            // The transforms go first, because the position at which they were appended is handed
            // on with the hit regions. The scratch list's items are not copied, so nothing of the
            // subtree becomes visible.
            const uint64_t base = realList->AppendTransforms(*scratch, 0, 0, 0, 0);
            realList->AppendHitRegions(*scratch, 0, 0, true, base, 0, 0);
        }
        if (inView)
        {
            realList->PopOrigin();
            realList->MarkFixed(firstItem, firstRegion);
        }
        // Comes after the hit regions are copied from the scratch list, so the regions of an
        // invisible fixed box are marked as well.
        if (fixedToView)
            realList->MarkFixed(firstItem, firstRegion);
    }

    // Third step: lines of text, replaced content, markers and items, above the backgrounds and
    // floats painted before. Blocks are entered recursively and their own backgrounds are not
    // painted again.
    void PaintContent(PaintContext& context, LayoutBox& box)
    {
        if (box.isReplaced)
        {
            PaintReplaced(context, box);
            return;
        }
        if (IsTableBox(box))
        {
            core::Array<LayoutBox*> cells;
            TableCells(box, cells);
            for (LayoutBox* cell : cells)
            {
                if (LayerBetween(*cell, box))
                    continue;
                const bool clipped = PushOverflowClip(context, *cell);
                PaintContent(context, *cell);
                if (clipped)
                    PopClipEntry(context, false);
            }
            PaintCaptions(context, box, [&context](LayoutBox& caption) {
                const bool clipped = PushOverflowClip(context, caption);
                PaintContent(context, caption);
                if (clipped)
                    PopClipEntry(context, true);
            });
            return;
        }
        if (box.marker != nullptr)
            PaintLayer(context, *box.marker);
        if (box.HasLegendGap())
            for (LayoutBox* child : box.children)
                if (child->isRenderedLegend)
                {
                    if (!IsLayer(*child))
                    {
                        // The legend sits in the fieldset's border, outside its clip.
                        const bool clipped = !context.clipEntries.IsEmpty() &&
                                             context.clipEntries[context.clipEntries.Count() - 1].box == &box;
                        if (clipped)
                            PopClipEntry(context, true);
                        PaintLayer(context, *child);
                        if (clipped)
                            PushOverflowClip(context, box);
                    }
                    break;
                }
        struct OrderedItem
        {
            int32_t order;
            LayoutBox* box;
        };
        // Items are painted in the order given by their order property: values 1, 0, 0 put the
        // second and third child before the first. The stable sort keeps tree order among equals.
        // Each item is painted whole, so one item's background may cover an earlier item's text.
        core::Array<OrderedItem> items;
        for (LayoutBox* child : box.children)
            if (IsFlexOrGridItem(*child) && !IsLayer(*child))
                items.PushBack({child->style != nullptr ? child->style->order : 0, child});
        std::stable_sort(items.begin(), items.end(),
                         [](const OrderedItem& a, const OrderedItem& b) { return a.order < b.order; });
        for (const OrderedItem& item : items)
            if (!IsCulled(context, *item.box))
                PaintLayer(context, *item.box);
        // With no entry in the list, as when each item is a layer, the code goes on, and the block
        // loop below skips the layers.
        if (!items.IsEmpty())
            return;
        bool hasBlockChild = false;
        // Children out of the flow do not count: a box with text and one absolutely positioned
        // child still has lines to paint. A block child that is a layer does count, although the
        // loop below leaves it to its stacking context.
        for (LayoutBox* child : box.children)
            if (IsBlockLevelKind(*child) && (child->anonymous || !IsOutOfFlowForPaint(*child)))
                hasBlockChild = true;
        if (!hasBlockChild)
        {
            PaintLines(context, box);
            return;
        }
        for (LayoutBox* child : box.children)
        {
            if (!IsBlockLevelKind(*child) || (!child->anonymous && IsOutOfFlowForPaint(*child)) ||
                IsLayer(*child) || child->isRenderedLegend || IsCulled(context, *child))
                continue;
            const bool clipped = PushOverflowClip(context, *child);
            PaintContent(context, *child);
            if (clipped)
                PopClipEntry(context, true);
        }
    }

    // Paints the whole document into the context's list, and does nothing without a list. The root
    // is not passed through PaintLayer: its background belongs to the canvas, which its transform
    // and filter do not touch, so the steps are spelled out here.
    void PaintDocument(PaintContext& context, LayoutBox& root)
    {
        if (context.list == nullptr)
            return;
        PrepareInkBounds(root, context.inkStamp);
        core::Array<FilterOp> filters = CollectFilters(root);
        const bool filterLayer = !filters.IsEmpty();
        // A filter may move what it draws anywhere (a drop shadow's offset), and the root's layers
        // are collected before its transform applies: nothing under either is culled.
        const bool suspendCulling = filterLayer || layout::HasOwnTransform(root);
        if (suspendCulling)
            ++context.cullSuspended;
        core::Array<LayoutBox*> layers;
        CollectLayers(context, root, layers, &context.topLayer);
        PaintCanvas(context, root);
        const TransformUndo undo = ApplyBoxTransform(context, root);
        if (filterLayer)
            context.list->PushFilterLayer(static_cast<core::Array<FilterOp>&&>(filters));
        if (IsTableBox(root))
        {
            // The root's background is not painted here, as PaintCanvas has dealt with it; what
            // remains are its borders and, for a table, its parts and cells.
            if (!CollapsesBorders(root))
                PaintBorders(context, root);
            PaintTable(context, root);
        }
        else
            PaintBorders(context, root);
        PaintLayersInZRange(context, layers, std::numeric_limits<int32_t>::min(), -1);
        PaintBlockDecorations(context, root);
        PaintFloats(context, root);
        PaintContent(context, root);
        PaintLayersInZRange(context, layers, 0, std::numeric_limits<int32_t>::max());
        PaintOutlines(context, root);
        // The filter layer was pushed after the transform and is therefore popped before the
        // transform is undone.
        if (filterLayer)
            context.list->PopLayer();
        if (suspendCulling)
            --context.cullSuspended;
        UndoBoxTransform(context, undo);
        // Comes last, after the root's filter and transform are undone, so the top layer lies over
        // the whole page and is not altered by either. By now the steps above have collected the
        // overlay boxes they came across.
        PaintTopLayer(context);
    }
}
