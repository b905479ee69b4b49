// Atomic boxes: inline-blocks, floats, markers and legends laid out whole at their own origin,
// their baselines, and the moves of a box's laid-out contents.

#include "browser/dom/Element.h"
#include "browser/layout/BlockFlow.h"
#include "browser/layout/FormattingContext.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/layout/TableLayout.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        // A margin of this kind counts as zero, and a width of this kind, when no keyword is set,
        // is sized from the aspect ratio or the contents.
        constexpr uint8_t kAtomicTaggedAuto = 1;
        constexpr uint8_t kAtomicSizingStretch = 4;

        bool IsAtomicScrollContainerStyle(const style::ComputedStyle& style) noexcept
        {
            const auto visibleOrClip = [](uint8_t overflow) { return overflow == 0 || overflow == 4; };
            return !visibleOrClip(style.overflowX) || !visibleOrClip(style.overflowY);
        }

        bool IsInlineLevelKind(BoxKind kind) noexcept
        {
            return kind == BoxKind::Inline || kind == BoxKind::AtomicInline || kind == BoxKind::Text ||
                   kind == BoxKind::LineBreak;
        }

        // The middle-aligned text baseline of a form control that shows rows of text.
        float RowBaseline(const LayoutBox& box) noexcept
        {
            // Centres the block of rows in the content box and answers with the baseline of the
            // last row. With y 10, height 60, two rows of 16 and a row baseline of 12, the rows
            // start 14 down, the second another 16, and the result is 10 + 14 + 16 + 12 = 52.
            const ReplacedContent& r = box.replaced;
            // No rows counts as one, otherwise the last row would lie above the first.
            const float rows = static_cast<float>(std::max<uint32_t>(1, r.rows));
            return box.content.y + (box.content.height - r.rowHeight * rows) * 0.5f + (rows - 1) * r.rowHeight +
                   r.rowBaseline;
        }
    }

    // True when the contents may depend on more than the width. LayOutAtomicInline then looks for
    // a result stored under both width and height, and LayOutContentsAtWidth refuses to reuse
    // contents by width alone.
    bool LayoutBox::HasComplexLayout()
    {
        if (isReplaced || kind == BoxKind::Table || kind == BoxKind::InlineTable)
            return true;
        const style::ComputedStyle* own = StyleForQueries();
        // The range includes 7 and 8, the grid values that FirstBaseline tests for.
        if (own != nullptr && own->display >= 5 && own->display <= 8)
            return true;
        if (htmlName == LayoutHtmlName::Button || htmlName == LayoutHtmlName::Fieldset)
            return true;
        // Asked separately because the marker hangs on its own pointer and is not visited by the
        // loop over the children.
        if (marker != nullptr && (marker->DependencyFlags() & kDependsOnPercentageBlockSize))
            return true;
        // The subtree's flags hold every child's: when they show no percentage height, no child has one.
        if (!(DependencyFlags() & kDependsOnPercentageBlockSize))
            return false;
        // The flag on this box may come from its own percentage height, so the children are asked
        // one by one.
        for (LayoutBox* child : children)
            if (child != nullptr && (child->DependencyFlags() & kDependsOnPercentageBlockSize))
                return true;
        return false;
    }

    // Gives the y of the first baseline in the coordinates of the laid-out boxes, without relative
    // offsets, or nothing when no baseline is found. A caller that wants a distance from the box's
    // edge has to subtract that edge itself.
    core::Optional<float> LayoutBox::FirstBaseline() const noexcept
    {
        const LayoutBox* box = this;
        // The relative offsets of the boxes walked into, which move what is drawn, not the baseline.
        float shift = 0;
        // Down the first in-flow block-level children: no recursion.
        for (;;)
        {
            // A row answers from its cells.
            if (box->kind == BoxKind::TableRow)
            {
                const core::Optional<float> row = TableRowBaseline(*box);
                if (!row)
                    return {};
                return row.Value() - shift;
            }
            // A grid container answers with its baseline item.
            const style::ComputedStyle* own = box->StyleForQueries();
            if (own != nullptr && (own->display == 7 || own->display == 8))
            {
                // The item's index is checked against the children before it is used; a grid
                // without a baseline item gives no baseline.
                if (!box->gridResult || !box->gridResult->hasBaselineItem ||
                    box->gridResult->baselineItem >= box->children.Count())
                    return {};
                const LayoutBox* item = box->children[box->gridResult->baselineItem];
                shift += item->relativeOffset.y;
                if (item->isReplaced && item->replaced.hasRowBaseline)
                    return RowBaseline(*item) - shift;
                const core::Optional<float> inner = item->FirstBaseline();
                if (inner)
                    return inner.Value() - shift;
                // An item without a baseline of its own is given one at the bottom of its content
                // box.
                return item->content.y + item->content.height - shift;
            }
            if (!box->lines.IsEmpty())
                return box->lines[0].baseline - shift;
            const LayoutBox* next = nullptr;
            for (const LayoutBox* child : box->children)
            {
                if (child == nullptr || IsInlineLevelKind(child->kind) || child->IsOutOfFlow())
                    continue;
                if (child->isReplaced)
                {
                    // A replaced child answers only when it shows rows of text; others, such as an
                    // image, are passed over for the next sibling. Its own relative offset is
                    // subtracted here because shift does not yet contain it.
                    if (child->replaced.hasRowBaseline)
                        return RowBaseline(*child) - shift - child->relativeOffset.y;
                    continue;
                }
                if (child->kind == BoxKind::TableCaption)
                    continue;
                // A child with neither lines nor children is passed over. The first child with
                // either is taken for good: if nothing is found inside it, its later siblings are
                // not tried.
                if (child->FirstLineBox() == nullptr && child->children.IsEmpty())
                    continue;
                next = child;
                break;
            }
            if (next == nullptr)
                return {};
            // The offsets add up on the way down: with relative offsets of 4 and 6, a line whose
            // baseline stands at 110 answers 100.
            shift += next->relativeOffset.y;
            box = next;
        }
    }

    const LineBox* LayoutBox::FirstLineBox() const noexcept
    {
        // Depth-first over in-flow block-level descendants, with an explicit walk through parents.
        const LayoutBox* box = this;
        if (!box->lines.IsEmpty())
            return &box->lines[0];
        // An explicit stack, so that deeply nested boxes cannot use up the call stack.
        core::Array<const LayoutBox*> pending;
        const auto pushChildren = [&pending](const LayoutBox& parent) noexcept {
            // Pushed from last to first, so that the first child is on top of the stack and
            // document order is kept.
            for (uint64_t i = parent.children.Count(); i > 0; --i)
            {
                const LayoutBox* child = parent.children[i - 1];
                if (child == nullptr || IsInlineLevelKind(child->kind) || child->IsOutOfFlow() || child->isReplaced ||
                    child->kind == BoxKind::TableCaption)
                    continue;
                // The method is noexcept, so a failed allocation must not escape. It ends the
                // search with a null result, which callers cannot tell from a box without lines.
                try
                {
                    pending.PushBack(child);
                }
                catch (...)
                {
                    return false;
                }
            }
            return true;
        };
        if (!pushChildren(*box))
            return nullptr;
        while (!pending.IsEmpty())
        {
            const LayoutBox* current = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            if (!current->lines.IsEmpty())
                return &current->lines[0];
            if (!pushChildren(*current))
                return nullptr;
        }
        return nullptr;
    }

    // Moves what is inside the box, the marker included, but not the box's own content rectangle;
    // callers set that themselves. contentsOrigin moves by the same amount, so that it stays in
    // step with the lines and children.
    void LayoutBox::MoveContents(float dx, float dy) noexcept
    {
        if (dx == 0 && dy == 0)
            return;
        ForgetFlow(*this);
        contentsOrigin.x += dx;
        contentsOrigin.y += dy;
        for (LineBox& line : lines)
            MoveLineBoxBy(line, dx, dy);
        if (marker != nullptr)
            marker->MoveBy(dx, dy);
        for (LayoutBox* child : children)
            if (child != nullptr)
                child->MoveBy(dx, dy);
    }

    // Unlike MoveContents, this leaves the marker where it is. LayOutAtomicBox uses it to centre a
    // button's contents: with a height of 40 and contents of 16, they move down by 12.
    void LayoutBox::MoveContentsDown(float dy) noexcept
    {
        if (dy == 0)
            return;
        ForgetFlow(*this);
        contentsOrigin.y += dy;
        for (LineBox& line : lines)
            MoveLineBoxBy(line, 0, dy);
        for (LayoutBox* child : children)
            if (child != nullptr)
                child->MoveBy(0, dy);
    }

    // Returns the baseline as a distance from the top of the box's margin box, whether it was laid
    // out now or taken from the cache.
    float LayoutContext::LayOutAtomicInline(LayoutBox& box, float containingWidth, OptionalSize definiteHeight)
    {
        // 1. Boxes whose contents are cheap to lay out again, or that size themselves from outside
        // the key, are laid out directly.
        if (box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable || box.isReplaced || !box.HasComplexLayout())
            return LayOutAtomicBox(box, containingWidth, definiteHeight);
        // 2. The others through the result cache, at their own origin.
        LayoutCacheKey key;
        key.kind = kLayoutCacheAtomicInline;
        key.values[0] = containingWidth;
        key.values[1] = definiteHeight ? definiteHeight.Value() : 0;
        // Tells a missing height from a definite height of zero, since both store 0 as the second
        // key value.
        key.extra = definiteHeight ? 1 : 0;
        key.count = 2;
        float baseline = 0;
        if (TryReuseLayout(box, key, baseline, LayoutPoint{}))
            return baseline;
        // Taken before the layout, so that the out-of-flow boxes it adds to the list can be told
        // from those that were there already.
        const uint64_t firstNew = positioned.Count();
        baseline = LayOutAtomicBox(box, containingWidth, definiteHeight);
        StoreLayout(box, key, baseline, firstNew, LayoutPoint{});
        return baseline;
    }

    // Settles edges, width, contents and height in that order, since each step needs the ones
    // before it, and returns the baseline from the margin-box top. A missing definiteHeight means
    // the containing height is not known.
    float LayoutContext::LayOutAtomicBox(LayoutBox& box, float containingWidth, OptionalSize definiteHeight)
    {
        // 1. Tables.
        if (box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable)
            return LayOutTableAtomic(box, containingWidth);
        const style::ComputedStyle* style = box.StyleForQueries();
        const float w = containingWidth;
        const OptionalSize h = definiteHeight;
        box.hasLayoutResult = 1;

        // 2. Edges and margins; the box stands at its own origin.
        if (style != nullptr)
        {
            ApplyPaddingAndBorder(*style, box, w);
            // Auto margins are zero here; no free space is shared out. Percentages on all four
            // sides resolve against the containing width, so 10% of 400 gives 40 at the top as
            // well as at the left.
            const auto margin = [w](const style::TaggedLP& value) {
                return value.kind == kAtomicTaggedAuto ? 0.0f : value.value.Resolve(w);
            };
            box.margin = BoxSides{margin(style->marginTop), margin(style->marginRight), margin(style->marginBottom),
                                  margin(style->marginLeft)};
        }
        else
        {
            box.padding = BoxSides();
            box.border = BoxSides();
            box.margin = BoxSides();
        }
        // Saved before the origin is overwritten: contents kept from the last layout still stand
        // relative to it and are moved by the difference.
        const LayoutPoint previousOrigin{box.content.x, box.content.y};
        // The margin box starts at 0, so the content begins after the three edges: a margin of 5,
        // a border of 1 and a padding of 8 put it at 14.
        box.content.x = box.margin.left + box.border.left + box.padding.left;
        box.content.y = box.margin.top + box.border.top + box.padding.top;

        if (box.isReplaced && style != nullptr)
        {
            // 3. Replaced content.
            const ReplacedContentSize size = ReplacedSize(*style, box.replaced, w, h, 0);
            box.content.width = size.width;
            box.content.height = size.height;
        }
        else if (style == nullptr)
        {
            // A box without style fills the width and lays out its contents.
            box.content.width = std::max(0.0f, w);
            box.content.height = LayOutContentsAtWidth(box, previousOrigin, h, {});
        }
        else
        {
            // 4. Other boxes.
            const float g = box.padding.left + box.padding.right + box.border.left + box.border.right;
            const float v = box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;
            // The room left for the content: a containing width of 300 with margins of 10 and 10
            // and horizontal edges of 22 leaves 258.
            const float available = w - box.margin.left - box.margin.right - g;
            const bool borderBox = style->boxSizing == 1;
            // 4.1 Width limits.
            SizeLimits limits = ToContentBoxLimits(*style, MinMaxWidth(*style, w), g);
            limits = ApplyWidthKeywords(*measurer, box, limits, available, w);
            // 4.2 to 4.4 The aspect ratio.
            const AspectRatio ratio = PreferredAspectRatio(*style, nullptr);
            const bool widthAuto = style->width.kind == kAtomicTaggedAuto && style->widthKeyword == 0;
            bool widthSettled = false;
            float width = 0;
            if (ratio.ratio > 0 && widthAuto)
            {
                // With an auto width and a known height, the width follows from the ratio, and the
                // sizing by value further down is skipped.
                const OptionalSize ownHeight = ClampedSpecifiedHeight(*style, h, v, w);
                if (ownHeight)
                {
                    width = ratio.WidthFromHeight(ownHeight.Value(), g, v);
                    // An automatic minimum keeps the ratio from making the box narrower than its
                    // contents, unless the box scrolls. The minimum is itself held to the maximum:
                    // with a ratio width of 40, contents of 90 and a maximum of 70, the width
                    // becomes 70.
                    if (style->minWidthAuto && style->minWidthKeyword == 0 && !IsAtomicScrollContainerStyle(*style))
                    {
                        float minContent = IntrinsicSizer(*measurer).Contribution(box, 1).minContent;
                        if (limits.hasMaximum)
                            minContent = std::min(minContent, limits.maximum);
                        width = std::max(width, minContent);
                    }
                    widthSettled = true;
                }
                else
                {
                    // Without a known height the ratio cannot give a width, but it still turns
                    // limits on the height into limits on the width.
                    const SizeLimits heights = ToContentBoxLimits(*style, MinMaxHeight(*style, h), v);
                    if (heights.hasMaximum)
                    {
                        // The transferred maximum is raised to the width's own minimum, so it
                        // cannot undercut it: 80 against a minimum of 100 becomes 100. The smaller
                        // of this and an existing maximum then holds.
                        const float transferred =
                            std::max(ratio.WidthFromHeight(heights.maximum, g, v), limits.minimum);
                        limits.maximum = limits.hasMaximum ? std::min(limits.maximum, transferred) : transferred;
                        limits.hasMaximum = true;
                    }
                    if (heights.minimum > 0)
                    {
                        // Done after the maximum is settled, because the transferred minimum is
                        // held to it; in the other order the minimum could end up above the
                        // maximum.
                        float transferred = ratio.WidthFromHeight(heights.minimum, g, v);
                        if (limits.hasMaximum)
                            transferred = std::min(transferred, limits.maximum);
                        limits.minimum = std::max(limits.minimum, transferred);
                    }
                }
            }
            // 4.5 and 4.6 The width by its value.
            if (!widthSettled)
            {
                if (style->widthKeyword != 0)
                {
                    float argument = available;
                    // A fit-content argument takes the place of the available room. Under
                    // border-box sizing it includes the edges, which are taken off without going
                    // below zero.
                    if (style->widthFitContent.present)
                        argument = std::max(0.0f, style->widthFitContent.value.Resolve(w) - (borderBox ? g : 0));
                    width = ResolveSizeKeyword(*measurer, box, style->widthKeyword, argument);
                }
                else if (widthAuto)
                    width = ShrinkToFitWidth(*measurer, box, available, SpecifiedHeight(*style, h, w, v));
                else
                {
                    width = style->width.value.Resolve(w);
                    // A border-box width of 200 with edges of 24 leaves 176 for the content; edges
                    // wider than the width leave 0, not a negative size.
                    if (borderBox)
                        width = std::max(0.0f, width - g);
                }
            }
            // The limits apply to the width however it was found, and before the contents are laid
            // out, since their lines break at this width.
            box.content.width = limits.Clamp(width);
            // 4.7 The definite height handed to the contents.
            const OptionalSize ratioHeight = AspectRatioHeight(box, box.content.width, h);
            const OptionalSize stretch = StretchSize(*style, 1, h, w);
            // A stretched height takes precedence over the one from the aspect ratio. The ratio
            // height is worked out from the clamped width, so neither can be settled earlier.
            const OptionalSize definite =
                style->heightKeyword == kAtomicSizingStretch ? ClampedSpecifiedHeight(*style, h, v, w) : ratioHeight;
            // 4.8 The contents.
            float contentHeight = LayOutContentsAtWidth(box, previousOrigin, h, definite);
            // 4.9 Size containment.
            const bool tableInternal = box.kind >= BoxKind::TableRowGroup && box.kind <= BoxKind::TableColumn;
            // The contents have been laid out and stay in place, but they no longer count towards
            // the height. The table test relies on the enum order from TableRowGroup to
            // TableColumn, so a kind added between them is exempt as well.
            if (((style->contain & 1) != 0 || style->containerType == 1) && box.kind != BoxKind::Inline &&
                box.kind != BoxKind::Text && !tableInternal)
                contentHeight = 0;
            // The steps below override one another in order: the content height, then the ratio
            // height, then a specified height, and the limits last.
            float height = contentHeight;
            // 4.10 The ratio height.
            if (ratioHeight)
            {
                height = ratioHeight.Value();
                // The automatic minimum again: a ratio height of 100 around contents of 130
                // becomes 130, while a scrolling box stays at 100 and lets its contents overflow.
                if (style->minHeightAuto && style->minHeightKeyword == 0 && !IsAtomicScrollContainerStyle(*style))
                    height = std::max(height, contentHeight);
            }
            // 4.11 A specified height.
            const OptionalSize specified = SpecifiedHeight(*style, h, w, v);
            if (specified)
                height = specified.Value();
            // 4.12 Limits.
            SizeLimits heightLimits = ToContentBoxLimits(*style, MinMaxHeight(*style, h), v);
            // Runs after the contents are laid out, because limits given as keywords can depend on
            // the content height.
            heightLimits = ApplyHeightKeywords(*style, heightLimits, contentHeight, stretch);
            height = heightLimits.Clamp(height);
            box.content.height = height;
            // 4.13 A taller button centres its contents.
            if (height > contentHeight && IsCentredButton(box))
                box.MoveContentsDown((height - contentHeight) * 0.5f);
        }

        // 5. The baseline, from the margin-box top.
        const float marginTop = box.content.y - box.padding.top - box.border.top - box.margin.top;
        const float marginBoxHeight = box.MarginBox().height;
        if (box.isReplaced)
        {
            // A replaced box uses its row baseline if it has one, then its bottom border edge,
            // then the bottom of its margin box. With a margin-box height of 60 and a bottom
            // margin of 4, the border edge gives 56.
            if (box.replaced.hasRowBaseline)
                return RowBaseline(box) - marginTop;
            if (box.replaced.baselineAtBorderBottom)
                return marginBoxHeight - box.margin.bottom;
            return marginBoxHeight;
        }
        if (style != nullptr && (style->display == 7 || style->display == 8))
        {
            // A grid container aligns by its first baseline; when it has none, the general rule
            // below applies.
            const core::Optional<float> first = box.FirstBaseline();
            if (first)
                return first.Value() - marginTop;
        }
        const core::Optional<float> last = Baseline(box);
        const bool scrolls = style != nullptr && IsAtomicScrollContainerStyle(*style);
        // A scrolling box ignores the baseline of its text and stands on its bottom margin edge,
        // because that text can scroll away. Buttons keep their text baseline even so.
        if (last && (!scrolls || box.htmlName == LayoutHtmlName::Button))
            return last.Value() - marginTop;
        return marginBoxHeight;
    }

    // Lays out the contents for the content width already set on the box, or moves the last result
    // into place. The origin and width must be final before the call; previousOrigin is where the
    // content box stood when the contents were last laid out.
    float LayoutContext::LayOutContentsAtWidth(LayoutBox& box, LayoutPoint previousOrigin,
                                               OptionalSize containingHeight, OptionalSize definiteHeight)
    {
        // 1. Directly: caches off, no run, contents that depend on more than the width, or contents
        // that share their floats with the outside.
        const LayoutThreadState& state = CurrentLayoutThreadState();
        if (state.cachesOff || state.runNumber == 0 || box.HasComplexLayout() || !StartsOwnFloatArea(box))
        {
            LayOutContents(*this, box, false, containingHeight, definiteHeight);
            return box.content.height;
        }
        // 2. The contents laid out last at this width are still in place: move them along.
        LayoutCacheKey key;
        // The width alone is enough as a key because the test above has sent away boxes whose
        // contents depend on anything else.
        key.kind = kLayoutCacheContentsAtWidth;
        key.values[0] = box.content.width;
        key.count = 1;
        if (box.layoutCache)
        {
            LayoutCache& cache = *box.layoutCache;
            const uint32_t index = LayoutCache::FindEntry(box, cache, key);
            // Only the entry stored last still describes the lines and children as they stand now;
            // an older one has only its numbers left. The measurer must match too, since another
            // one could break the lines elsewhere.
            if (index != LayoutCache::kNoEntry && index == cache.storedLast && cache.entries[index].measurer == measurer)
            {
                LayoutCacheEntry& entry = cache.entries[index];
                // Contents last placed for an origin of 8, 8 and now wanted at 14, 10 move by 6
                // and 2.
                box.MoveContents(box.content.x - previousOrigin.x, box.content.y - previousOrigin.y);
                box.content.height = entry.result;
                entry.lastUse = ++cache.useCounter;
                // The contents are not laid out again, so their out-of-flow boxes have to be added
                // to the list here, or they would be missing when that list is processed.
                for (LayoutBox* outOfFlow : entry.outOfFlow)
                    positioned.PushBack(outOfFlow);
                return entry.result;
            }
        }
        // 3. Laid out and remembered.
        const uint64_t firstNew = positioned.Count();
        LayOutContents(*this, box, false, containingHeight, definiteHeight);
        // Stored with the present origin and with the out-of-flow boxes added since firstNew,
        // which a later reuse of this entry puts back on the list.
        StoreLayout(box, key, box.content.height, firstNew, LayoutPoint{box.content.x, box.content.y});
        return box.content.height;
    }
}
