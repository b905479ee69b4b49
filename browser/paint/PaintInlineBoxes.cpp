// The decorations of inline boxes, drawn per line fragment of the box: the box's pieces on one
// line that follow each other (a bidi reordering may split them) form one rectangle, which takes
// the box's shadows, background and borders once; outlines go round the union of those
// rectangles. A box broken over lines is sliced (box-decoration-break: slice): its shadows are
// those of the box as if unbroken, cut at the breaks, and its borders close only at its real
// start and end; with clone each rectangle has them whole.

#include "browser/layout/LayoutBox.h"
#include "browser/layout/LineBox.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/ComputedStyle.h"

#include "core/HashMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace browser::paint
{
    using layout::BoxKind;
    using layout::LayoutBox;
    using layout::LineBox;
    using layout::LineFragment;

    namespace
    {
        constexpr uint8_t kInlineDirectionRtl = 1;
        constexpr uint8_t kInlineDecorationBreakClone = 1;
        constexpr uint8_t kInlineOutlineNone = 0;
        constexpr uint8_t kInlineOutlineHidden = 1;
        // Solid and auto outlines are drawn alike, round the union of the rectangles.
        constexpr uint8_t kInlineOutlineSolid = 4;
        // A box over more rectangles than this has each outlined on its own: the union's outline
        // costs the square of their number.
        constexpr uint64_t kMaxMergedOutlineRects = 64;

        // Bounds how far a shadow can show beyond the box, taking both offsets, twice the blur and
        // the spread of the widest one. Offsets 3 and 4 with blur 5 and spread 1 give 18, and 20
        // is returned. The 2 added at the end keeps the result positive even without shadows,
        // which RunShapeOf relies on to tell an open side from a closed one.
        float RunShadowSlack(const core::Array<style::Shadow>& shadows) noexcept
        {
            float reach = 0;
            for (const style::Shadow& shadow : shadows)
                reach = std::fmax(reach, std::fabs(shadow.x) + std::fabs(shadow.y) + 2 * std::fmax(shadow.blur, 0.0f) +
                                             std::fabs(shadow.spread));
            return reach + 2;
        }

        // The rectangle of the box's piece in one fragment, as its background and borders take it.
        struct RunPiece
        {
            // paddingTop and paddingBottom are y positions of the padding box's edges, not padding
            // widths. leftEdge and rightEdge say whether the box's own edge fragment closes that
            // physical side.
            PaintRect border;
            float paddingTop = 0;
            float paddingBottom = 0;
            bool leftEdge = false;
            bool rightEdge = false;
        };

        // The width comes from the fragment, the height from the box's own ascent and descent
        // round its baseline y, plus padding and border. With y 100, ascent 12, descent 4, padding
        // 3 and border 1, the padding box runs from 85 to 107 and the border box from 84 to 108.
        RunPiece RunPieceOf(const LineFragment& fragment, const LayoutBox& box, const style::ComputedStyle& style, float y)
        {
            RunPiece piece;
            // For an enclosing box another box's edge fragment is ordinary content, so it must not
            // close that box's side.
            const bool own = fragment.box == &box;
            const bool rtl = style.direction == kInlineDirectionRtl;
            const bool startCounts = own && (rtl ? fragment.endEdge : fragment.startEdge);
            const bool endCounts = own && (rtl ? fragment.startEdge : fragment.endEdge);
            piece.leftEdge = rtl ? endCounts : startCounts;
            piece.rightEdge = rtl ? startCounts : endCounts;
            piece.paddingTop = y - box.inlineAscent - box.padding.top;
            piece.paddingBottom = y + box.inlineDescent + box.padding.bottom;
            piece.border = {fragment.x, piece.paddingTop - box.border.top, fragment.width,
                            piece.paddingBottom + box.border.bottom - (piece.paddingTop - box.border.top)};
            // A nested box's margin lies outside that box but inside this one, so it is added back
            // here. A start edge with x 40, width 6 and margin 5 becomes x 35 and width 11; at an
            // end edge x stays and the width grows to the right.
            if (!own && (fragment.startEdge || fragment.endEdge))
            {
                if (fragment.startEdge)
                    piece.border.x -= fragment.margin;
                piece.border.width += fragment.margin;
            }
            return piece;
        }

        void ExtendRun(InlineRun& run, const RunPiece& piece) noexcept
        {
            run.x0 = std::fmin(run.x0, piece.border.x);
            run.x1 = std::fmax(run.x1, piece.border.x + piece.border.width);
            run.top = std::fmin(run.top, piece.border.y);
            run.bottom = std::fmax(run.bottom, piece.border.y + piece.border.height);
            run.paddingTop = std::fmin(run.paddingTop, piece.paddingTop);
            run.paddingBottom = std::fmax(run.paddingBottom, piece.paddingBottom);
            run.leftEdge = run.leftEdge || piece.leftEdge;
            run.rightEdge = run.rightEdge || piece.rightEdge;
        }

        PaintRect RunRect(const InlineRun& run) noexcept { return {run.x0, run.top, run.x1 - run.x0, run.bottom - run.top}; }

        // Shadows of a rectangle with the border box's shape (virtual, for a slice) and the clip
        // cutting it at the breaks; background and inset shadows paint inside it too.
        struct RunShape
        {
            BackgroundGeometry geometry;
            bool clipped = false;
            PaintRect clip;
        };

        // Gives the rectangle whose shadows PaintRunShadows draws. A slice is widened at its open
        // sides by the width of the box's other rectangles there, and the clip then shows just
        // this run's part. In a left-to-right box with rectangles 50, 80 and 30 wide and a slack
        // of 20, the middle one grows to 160 and is clipped back to its own 80.
        RunShape RunShapeOf(const InlineRun& run, const LayoutBox& box, const style::ComputedStyle& style)
        {
            RunShape shape;
            const bool clone = style.boxDecorationBreak == kInlineDecorationBreakClone;
            PaintRect outer = RunRect(run);
            if (!clone)
            {
                // Open at the breaks: the box goes on there for the other rectangles' widths (or far
                // enough to hide the shadow's edge where it goes on in another block's lines).
                const float slack = RunShadowSlack(style.boxShadow);
                // The slack is at least 2, so an open side gets a positive width even when nothing
                // of the box was collected beyond it. Zero therefore means closed in the tests
                // below.
                const float left = run.leftClosed ? 0 : std::fmax(run.widthLeft, slack);
                const float right = run.rightClosed ? 0 : std::fmax(run.widthRight, slack);
                outer.x -= left;
                outer.width += left + right;
                if (left > 0 || right > 0)
                {
                    // The clip cuts at open sides but must not touch the shadow elsewhere, so
                    // above, below and beyond closed sides it lies further out than the shadow
                    // reaches.
                    const float reach = slack + std::fmax(outer.width, outer.height);
                    const float x0 = left > 0 ? run.x0 : outer.x - reach;
                    const float x1 = right > 0 ? run.x1 : outer.x + outer.width + reach;
                    shape.clipped = true;
                    shape.clip = {x0, outer.y - reach, x1 - x0, outer.height + 2 * reach};
                }
            }
            BackgroundGeometry& geometry = shape.geometry;
            geometry.borderBox = outer;
            geometry.roundedBorderBox.x = outer.x;
            geometry.roundedBorderBox.y = outer.y;
            geometry.roundedBorderBox.width = outer.width;
            geometry.roundedBorderBox.height = outer.height;
            // An open side counts its border because the widened rectangle stands for the unbroken
            // box, whose border lies at the far end. A closed side without its own edge fragment
            // has none.
            const float left = clone || run.leftEdge || !run.leftClosed ? box.border.left : 0;
            const float right = clone || run.rightEdge || !run.rightClosed ? box.border.right : 0;
            geometry.paddingBox = {outer.x + left, run.paddingTop, outer.width - left - right,
                                   run.paddingBottom - run.paddingTop};
            geometry.contentBox = geometry.paddingBox;
            return shape;
        }

        // PaintInlineRun calls this twice, before the background for outer shadows and after it
        // for inset ones. The clip is pushed and popped under the same flag, which keeps the list
        // balanced.
        void PaintRunShadows(PaintContext& context, const InlineRun& run, const LayoutBox& box,
                             const style::ComputedStyle& style, bool inset)
        {
            bool any = false;
            for (const style::Shadow& shadow : style.boxShadow)
                any = any || (shadow.inset != 0) == inset;
            if (!any)
                return;
            const RunShape shape = RunShapeOf(run, box, style);
            if (shape.clipped)
                context.list->PushClip(shape.clip);
            PaintBoxShadows(context, style, shape.geometry, inset);
            if (shape.clipped)
                context.list->PopClip();
        }

        // Outlines each rectangle (border boxes outset by the offset) on its own, as a block's.
        void OutlineEachRun(PaintContext& context, const core::Array<PaintRect>& inner, float w, uint8_t outlineStyle,
                         uint32_t colour)
        {
            for (const PaintRect& rect : inner)
            {
                const PaintRect outline{rect.x - w, rect.y - w, rect.width + 2 * w, rect.height + 2 * w};
                if (!(outline.width > 0 && outline.height > 0))
                    continue;
                const float bottom = outline.y + outline.height;
                const float right = outline.x + outline.width;
                // Sides are numbered 0 top, 1 right, 2 bottom, 3 left. The upright sides are
                // shortened by w at both ends so that a translucent colour is not laid twice over
                // a corner: a 100 by 20 rectangle with w 2 gets bars of 104 by 2 and uprights of 2
                // by 20.
                PaintBorderSide(context, {outline.x, outline.y, outline.width, w}, 0, outlineStyle, colour);
                PaintBorderSide(context, {outline.x, bottom - w, outline.width, w}, 2, outlineStyle, colour);
                PaintBorderSide(context, {outline.x, outline.y + w, w, outline.height - 2 * w}, 3, outlineStyle,
                                colour);
                PaintBorderSide(context, {right - w, outline.y + w, w, outline.height - 2 * w}, 1, outlineStyle,
                                colour);
            }
        }

        // Fills the union of the rectangles grown by w less the union of the rectangles: the outline
        // round their union, band by band between the rectangles' horizontal edges.
        void OutlineRunUnion(PaintContext& context, const core::Array<PaintRect>& inner, float w, uint32_t colour)
        {
            struct Span
            {
                float from;
                float to;
            };
            core::Array<float> edges;
            for (const PaintRect& rect : inner)
            {
                // Each y where the coverage can change becomes an edge, so within a band between
                // neighbouring edges a rectangle covers either the full height or nothing.
                // Rectangles without a positive size make no hole and add just their grown edges.
                edges.PushBack(rect.y - w);
                edges.PushBack(rect.y + rect.height + w);
                if (rect.width > 0 && rect.height > 0)
                {
                    edges.PushBack(rect.y);
                    edges.PushBack(rect.y + rect.height);
                }
            }
            std::sort(edges.begin(), edges.end());
            core::Array<Span> outer;
            core::Array<Span> holes;
            // Take w 2 and two rectangles, x 10 to 40 at y 0 to 10 and x 20 to 60 at y 10 to 20.
            // In the band from 8 to 10 the grown spans merge to 8 to 62, the hole is 10 to 40, and
            // 8 to 10 and 40 to 62 are filled. Equal edges, such as the two at 10, give an empty
            // band and are skipped.
            for (uint64_t e = 0; e + 1 < edges.Count(); ++e)
            {
                const float y0 = edges[e];
                const float y1 = edges[e + 1];
                if (!(y1 > y0))
                    continue;
                outer.Clear();
                holes.Clear();
                for (const PaintRect& rect : inner)
                {
                    // These sums are written exactly as when they were pushed into edges, so a
                    // rectangle's own edge compares equal. A rearranged sum could round
                    // differently and lose a band.
                    if (rect.y - w <= y0 && rect.y + rect.height + w >= y1 && rect.width + 2 * w > 0)
                        outer.PushBack({rect.x - w, rect.x + rect.width + w});
                    if (rect.width > 0 && rect.height > 0 && rect.y <= y0 && rect.y + rect.height >= y1)
                        holes.PushBack({rect.x, rect.x + rect.width});
                }
                const auto byStart = [](const Span& a, const Span& b) { return a.from < b.from; };
                // The merges below look just at the next span, which works because the spans are
                // ordered by their left end.
                std::sort(outer.begin(), outer.end(), byStart);
                std::sort(holes.begin(), holes.end(), byStart);
                // Walk the merged outer spans, cutting out the merged holes.
                uint64_t h = 0;
                for (uint64_t i = 0; i < outer.Count();)
                {
                    float from = outer[i].from;
                    float to = outer[i].to;
                    for (++i; i < outer.Count() && outer[i].from <= to; ++i)
                        to = std::fmax(to, outer[i].to);
                    float at = from;
                    while (h < holes.Count() && holes[h].from < to)
                    {
                        float holeFrom = holes[h].from;
                        float holeTo = holes[h].to;
                        // Overlapping or touching holes are joined, leaving h on the last one
                        // taken in, so that the increment at the end moves to the first hole
                        // beyond the group.
                        while (h + 1 < holes.Count() && holes[h + 1].from <= holeTo)
                            holeTo = std::fmax(holeTo, holes[++h].to);
                        if (holeFrom > at)
                            context.list->FillRect({at, y0, holeFrom - at, y1 - y0}, colour);
                        at = std::fmax(at, holeTo);
                        if (holeTo > to)
                            break;
                        ++h;
                    }
                    if (to > at)
                        context.list->FillRect({at, y0, to - at, y1 - y0}, colour);
                }
            }
        }
    }

    // Gives each enclosing inline box a run per uninterrupted stretch on a line. fragmentRuns
    // lists the runs fragment by fragment, nearest box first, and fragmentRunStart tells where
    // each fragment's entries begin, counting fragments across lines. A second pass per box works
    // out which sides are closed and how much width lies beyond them.
    void CollectInlineRuns(const LayoutBox& block, InlineRuns& out)
    {
        out.runs.Clear();
        out.fragmentRuns.Clear();
        out.fragmentRunStart.Clear();
        core::Array<LayoutBox*> chain;
        core::Array<LayoutBox*> previousChain;
        core::Array<uint64_t> previousRuns;
        core::Array<uint64_t> currentRuns;
        for (uint64_t lineIndex = 0; lineIndex < block.lines.Count(); ++lineIndex)
        {
            const LineBox& line = block.lines[lineIndex];
            // Cleared per line, so that a run ends with its line.
            previousChain.Clear();
            previousRuns.Clear();
            for (const LineFragment& fragment : line.fragments)
            {
                // A fragment with an empty chain gets an entry too; skipping it would shift the
                // numbering against the running count in PaintLines.
                out.fragmentRunStart.PushBack(out.fragmentRuns.Count());
                chain.Clear();
                InlineFragmentChain(fragment, block, chain);
                currentRuns.Clear();
                const bool atomic = fragment.box != nullptr && IsAtomicInlineFragmentBox(*fragment.box);
                // total sums the raises of the whole chain, shift those of the boxes nearer than
                // the current one. With raises 5 and 3, nearest first, the inner box is placed
                // with shift 0 and the outer with 5, both with total 8.
                float total = 0;
                for (const LayoutBox* box : chain)
                    total += box->baselineShift;
                float shift = 0;
                for (uint64_t k = 0; k < chain.Count(); ++k)
                {
                    LayoutBox& box = *chain[k];
                    const float y = InlineBoxBaseline(fragment, line.baseline, atomic, shift, total);
                    shift += box.baselineShift;
                    // The same box stands as far from the chain's outer end in the previous fragment.
                    const uint64_t fromOuter = chain.Count() - 1 - k;
                    uint64_t runIndex = std::numeric_limits<uint64_t>::max();
                    // If the previous fragment had the chain b, a and this one has c, b, a, then b
                    // is one step from the outer end in both and carries its run on, while c has
                    // no counterpart and starts a new one.
                    if (fromOuter < previousChain.Count() &&
                        previousChain[previousChain.Count() - 1 - fromOuter] == &box)
                        runIndex = previousRuns[previousChain.Count() - 1 - fromOuter];
                    const style::ComputedStyle* style = box.StyleForQueries();
                    if (runIndex == std::numeric_limits<uint64_t>::max())
                    {
                        InlineRun run;
                        run.box = &box;
                        run.line = lineIndex;
                        // This fragment's entry was pushed above, so the count less one is its
                        // number in the block. PaintInlineAncestors paints the run when it meets
                        // that fragment.
                        run.firstFragment = out.fragmentRunStart.Count() - 1;
                        runIndex = out.runs.Count();
                        out.runs.PushBack(run);
                    }
                    // Taken after the PushBack, which may move the array's storage.
                    InlineRun& run = out.runs[runIndex];
                    // Without a style the run is listed but not extended, so the indexes still
                    // line up with the chain.
                    if (style != nullptr)
                        ExtendRun(run, RunPieceOf(fragment, box, *style, y));
                    // Kept apart from top and bottom: outlines go round what an atomic inline
                    // shows, while background and borders keep to the box's own height.
                    if (atomic)
                    {
                        run.contentTop = std::fmin(run.contentTop, fragment.y);
                        run.contentBottom = std::fmax(run.contentBottom, fragment.y + fragment.height);
                    }
                    currentRuns.PushBack(runIndex);
                    out.fragmentRuns.PushBack(runIndex);
                }
                previousChain.Swap(chain);
                previousRuns.Swap(currentRuns);
            }
        }
        out.fragmentRunStart.PushBack(out.fragmentRuns.Count());
        if (out.runs.IsEmpty())
            return;
        // Each box's rectangles in its own order (lines down, then along its direction), for where
        // its breaks are and how much of it lies on each side.
        struct BoxRuns
        {
            core::Array<uint64_t> runs;
        };
        core::HashMap<const LayoutBox*, uint64_t> indexOf;
        core::Array<BoxRuns> perBox;
        for (uint64_t i = 0; i < out.runs.Count(); ++i)
        {
            const LayoutBox* box = out.runs[i].box;
            const uint64_t* found = indexOf.Find(box);
            uint64_t index;
            if (found == nullptr)
            {
                index = perBox.Count();
                indexOf.Insert(box, index);
                perBox.PushBack(BoxRuns());
            }
            else
                index = *found;
            perBox[index].runs.PushBack(i);
        }
        for (BoxRuns& entry : perBox)
        {
            const LayoutBox& box = *out.runs[entry.runs[0]].box;
            const style::ComputedStyle* style = box.StyleForQueries();
            const bool rtl = style != nullptr && style->direction == kInlineDirectionRtl;
            core::Array<InlineRun>& runs = out.runs;
            // Runs that share line and x keep the order in which they were collected.
            std::stable_sort(entry.runs.begin(), entry.runs.end(), [&runs, rtl](uint64_t a, uint64_t b) {
                if (runs[a].line != runs[b].line)
                    return runs[a].line < runs[b].line;
                return rtl ? runs[a].x0 > runs[b].x0 : runs[a].x0 < runs[b].x0;
            });
            float total = 0;
            for (uint64_t index : entry.runs)
                total += std::fmax(0.0f, runs[index].x1 - runs[index].x0);
            float before = 0;
            for (uint64_t n = 0; n < entry.runs.Count(); ++n)
            {
                InlineRun& run = runs[entry.runs[n]];
                const float width = std::fmax(0.0f, run.x1 - run.x0);
                // With widths 50, 80 and 30 the second run has before 50 and after 160 - 50 - 80 =
                // 30. In a right-to-left box what comes after lies to the left, hence the swap
                // below.
                const float after = total - before - width;
                // The first and last rectangles close the box only if startsInline or endsInline
                // is set; otherwise that side stays open as at a line break, unless an edge
                // fragment closes it.
                const bool start = n == 0 && box.startsInline != 0;
                const bool end = n + 1 == entry.runs.Count() && box.endsInline != 0;
                run.leftClosed = run.leftEdge || (rtl ? end : start);
                run.rightClosed = run.rightEdge || (rtl ? start : end);
                run.widthLeft = rtl ? after : before;
                run.widthRight = rtl ? before : after;
                before += width;
            }
        }
    }

    // Paints outer shadows, background, inset shadows and borders, each over the one before.
    // PaintInlineAncestors calls it at the run's first fragment.
    void PaintInlineRun(PaintContext& context, const InlineRun& run)
    {
        const LayoutBox& box = *run.box;
        const style::ComputedStyle* style = box.StyleForQueries();
        if (!IsVisibleStyle(style) || !(run.x1 >= run.x0))
            return;
        PaintRunShadows(context, run, box, *style, false);
        const PaintRect border = RunRect(run);
        // Unlike the shadow shape, this geometry is that of the visible piece alone: border and
        // padding come off where the run holds the box's edge fragment, and an open side runs
        // straight to the break.
        const float leftBorder = run.leftEdge ? box.border.left : 0;
        const float rightBorder = run.rightEdge ? box.border.right : 0;
        const float leftPadding = run.leftEdge ? box.padding.left : 0;
        const float rightPadding = run.rightEdge ? box.padding.right : 0;
        BackgroundGeometry geometry;
        geometry.borderBox = border;
        geometry.paddingBox = {border.x + leftBorder, run.paddingTop, border.width - leftBorder - rightBorder,
                               run.paddingBottom - run.paddingTop};
        geometry.contentBox = {geometry.paddingBox.x + leftPadding, run.paddingTop + box.padding.top,
                               geometry.paddingBox.width - leftPadding - rightPadding,
                               geometry.paddingBox.height - box.padding.top - box.padding.bottom};
        geometry.roundedBorderBox.x = border.x;
        geometry.roundedBorderBox.y = border.y;
        geometry.roundedBorderBox.width = border.width;
        geometry.roundedBorderBox.height = border.height;
        PaintBackground(context, *style, &box.backgroundPictures, geometry, 0);
        PaintRunShadows(context, run, box, *style, true);
        const std::array<style::Rgba, 4> colours = style::BorderColours(*style);
        // Listed top, right, bottom, left to match the indexes of colours. Top and bottom take the
        // corners and the upright sides fit between them. A side without its edge has width zero
        // and falls out in the loop.
        const PaintRect sides[4] = {
            {border.x, border.y, border.width, box.border.top},
            {border.x + border.width - rightBorder, border.y + box.border.top, rightBorder,
             border.height - box.border.top - box.border.bottom},
            {border.x, border.y + border.height - box.border.bottom, border.width, box.border.bottom},
            {border.x, border.y + box.border.top, leftBorder, border.height - box.border.top - box.border.bottom},
        };
        for (int side = 0; side < 4; ++side)
            if (sides[side].width > 0 && sides[side].height > 0 && colours[side].a != 0)
                context.list->FillRect(sides[side], colours[side].Packed());
    }

    // Works in three steps: a quick search for an outlined box, a pass gathering rectangles per
    // box, and the drawing. It collects the runs anew and so does not depend on PaintLines.
    void PaintInlineOutlines(PaintContext& context, const LayoutBox& block)
    {
        if (block.lines.IsEmpty())
            return;
        // Most blocks hold no outlined inline box: look before collecting anything.
        bool any = false;
        core::Array<LayoutBox*> pending;
        for (LayoutBox* child : block.children)
            pending.PushBack(child);
        // The walk goes down through plain inline boxes, the kind a fragment chain holds; other
        // boxes are dropped with their subtree. Visibility is not looked at here, so a hidden
        // outlined box merely costs the collection.
        while (!pending.IsEmpty() && !any)
        {
            const LayoutBox* at = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            if (at == nullptr || !IsPlainInlineBox(*at))
                continue;
            const style::ComputedStyle* style = at->StyleForQueries();
            any = style != nullptr && style->outlineStyle > kInlineOutlineHidden && style->outlineWidth > 0;
            for (LayoutBox* child : at->children)
                pending.PushBack(child);
        }
        if (!any)
            return;
        InlineRuns collected;
        CollectInlineRuns(block, collected);
        // The rectangles of each outlined box (border boxes outset by the offset, round what
        // their atomic inlines show above and below), in one pass over the runs.
        struct Outlined
        {
            const LayoutBox* box;
            core::Array<PaintRect> rects;
        };
        core::HashMap<const LayoutBox*, uint64_t> indexOf;
        core::Array<Outlined> outlined;
        for (const InlineRun& run : collected.runs)
        {
            const style::ComputedStyle* style = run.box->StyleForQueries();
            if (!IsVisibleStyle(style) || style->outlineStyle == kInlineOutlineNone ||
                style->outlineStyle == kInlineOutlineHidden || !(style->outlineWidth > 0) || !(run.x1 > run.x0))
                continue;
            const uint64_t* found = indexOf.Find(run.box);
            uint64_t index;
            if (found == nullptr)
            {
                index = outlined.Count();
                indexOf.Insert(run.box, index);
                outlined.PushBack(Outlined{run.box, {}});
            }
            else
                index = *found;
            // A run from 10 to 60 with offset 3 becomes x 7 and width 56. A negative offset can
            // make a size negative, which both drawing functions test for.
            const float offset = style->outlineOffset;
            const float top = std::fmin(run.top, run.contentTop);
            const float bottom = std::fmax(run.bottom, run.contentBottom);
            outlined[index].rects.PushBack(
                {run.x0 - offset, top - offset, run.x1 - run.x0 + 2 * offset, bottom - top + 2 * offset});
        }
        for (const Outlined& entry : outlined)
        {
            const style::ComputedStyle& style = *entry.box->StyleForQueries();
            const uint32_t colour = ResolvePaintColour(style, style.outlineColor);
            // The packed colour has its alpha in the top byte; zero would draw nothing.
            if ((colour >> 24) == 0)
                continue;
            const bool solid = style.outlineStyle == kInlineOutlineSolid || style.outlineStyle == style::kOutlineStyleAuto;
            // With 64 rectangles the union is drawn, with 65 each gets its own outline. Styles
            // other than solid and auto go rectangle by rectangle too, since the union is filled
            // with plain bands that cannot show a pattern.
            if (solid && entry.rects.Count() <= kMaxMergedOutlineRects)
                OutlineRunUnion(context, entry.rects, style.outlineWidth, colour);
            else
                OutlineEachRun(context, entry.rects, style.outlineWidth,
                               solid ? kInlineOutlineSolid : style.outlineStyle, colour);
        }
    }
}
