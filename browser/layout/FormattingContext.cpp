/*
 * Turns a box with a known place and available space into laid-out contents and a final height.
 * The block-level entry fixes width and origin first, since contents and ratio heights depend on
 * them, then lays out the contents and settles the height from several competing sources. Contents
 * pass through a reuse step, then a step that sets up the float area, then a dispatch to table,
 * flex, grid, inline or block flow. The shared context carries the current float area and the list
 * of positioned boxes. Margins that may still collapse with what follows travel back as return
 * values.
 */
#include "browser/layout/FormattingContext.h"

#include "browser/dom/Element.h"
#include "browser/layout/BlockFlow.h"
#include "browser/layout/FlexLayout.h"
#include "browser/layout/GridLayout.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/layout/LineBuilder.h"
#include "browser/layout/TableLayout.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "core/HashMap.h"
#include "core/Windows.h"

#include <algorithm>
#include <cmath>


namespace browser::layout
{
    namespace
    {
        // Compared with the kind field of heights and margins to recognise auto.
        constexpr uint8_t kDispatchTaggedAuto = 1;
        // Compared with the keyword fields of height, minimum height and maximum height. A keyword
        // of 0 means that none is set, which is why the tests for an auto height also require a
        // keyword of 0.
        constexpr uint8_t kDispatchSizingStretch = 4;
        // Stack kept free below the deepest box laid out: one level of block layout with the
        // sizing and measuring it calls, and what the caller needs to unwind.
        constexpr uintptr_t kLayoutStackReserve = 160 * 1024;

        // The node type is checked before the cast because a box can belong to a node that is not
        // an element, or to no node at all; both give false.
        bool IsHtmlElementBox(const LayoutBox& box, core::StringView name) noexcept
        {
            const dom::Node* node = box.Node();
            return node != nullptr && node->nodeType == dom::ElementNodeType &&
                   static_cast<const dom::Element*>(node)->IsHTML(name);
        }

        // Values 5 and 6 are sent to flex layout and 7 and 8 to grid layout by
        // LayOutContentsByKind, so this range has to stay in step with the tests there.
        bool IsFlexOrGridDisplay(uint8_t display) noexcept
        {
            return display >= 5 && display <= 8;
        }

        // Any other overflow value counts as scrolling for the callers: it stops contents from
        // enlarging a ratio height, and it makes a child give its bottom margin edge as its
        // baseline.
        bool IsVisibleOrClipOverflow(uint8_t overflow) noexcept
        {
            return overflow == 0 || overflow == 4;
        }

        float VerticalEdgesOf(const LayoutBox& box) noexcept
        {
            return box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;
        }

        // Inline tables, atomic inlines and table parts are not in this set, so a box that holds
        // nothing else is laid out as inline content.
        bool IsBlockLevelKind(BoxKind kind) noexcept
        {
            return kind == BoxKind::BlockContainer || kind == BoxKind::AnonymousBlock || kind == BoxKind::Table;
        }

        // Quirks mode: the root element and the body fill the viewport.
        bool IsQuirksRootOrBody(const LayoutBox& box) noexcept
        {
            // Two shapes match: an element whose parent is the document, and a body whose
            // grandparent is the document. A body nested any deeper fails the test. The callers
            // check for quirks mode themselves.
            const dom::Node* node = box.Node();
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                return false;
            const dom::Node* parent = node->parent;
            if (parent != nullptr && parent->nodeType == dom::DocumentNodeType)
                return true;
            return static_cast<const dom::Element*>(node)->IsHTML("body") && parent != nullptr &&
                   parent->parent != nullptr && parent->parent->nodeType == dom::DocumentNodeType;
        }

        // The align attribute of a legend: 0 start, 1 centre, 2 end, 3 none of them.
        uint8_t LegendAlignAttribute(const LayoutBox& legend) noexcept
        {
            const dom::Node* node = legend.Node();
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                return 3;
            const core::StringView text = static_cast<const dom::Element*>(node)->GetAttribute("align");
            if (text.Begin() == nullptr)
                return 3;
            // Surrounding whitespace is skipped before the length is taken, because the length
            // takes part in the match. " Right " is cut to five characters, its first letter is
            // lowered to r by setting bit 0x20, and the result is 2. A value of whitespace alone
            // gives 3, like a missing one.
            const auto isTrimmed = [](char c) {
                return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v';
            };
            uint64_t start = 0;
            uint64_t end = text.Length();
            while (start < end && isTrimmed(text.Begin()[start]))
                ++start;
            while (end > start && isTrimmed(text.Begin()[end - 1]))
                --end;
            if (start == end)
                return 3;
            const char first = static_cast<char>(text.Begin()[start] | 0x20);
            const uint64_t length = end - start;
            if (length == 6 && first == 'c')
                return 1;
            if (length == 5 && first == 'r')
                return 2;
            if (length == 4 && first == 'l')
                return 0;
            return 3;
        }

        // Boxes without a style of their own take the direction of the nearest styled ancestor.
        // With no styled box on the way up the answer is 0.
        uint8_t DirectionFromBoxUp(const LayoutBox& box) noexcept
        {
            for (const LayoutBox* styled = &box; styled != nullptr; styled = styled->parent)
                if (styled->StyleForQueries() != nullptr)
                    return styled->style->direction;
            return 0;
        }

        // Every line box of the box and of its in-flow block-level descendants that do not start
        // a formatting context of their own, in tree order.
        void CollectClampLines(LayoutBox& box, core::Array<LineBox*>& lines, core::Array<LayoutBox*>& owners)
        {
            // An explicit stack replaces recursion, so deep trees cost no thread stack here. The
            // two output arrays run in parallel: owners[i] is the box whose line array holds
            // lines[i]. The pointers refer into those arrays and stay usable only while the arrays
            // keep their storage.
            core::Array<LayoutBox*> pending;
            pending.PushBack(&box);
            while (!pending.IsEmpty())
            {
                LayoutBox* current = pending[pending.Count() - 1];
                pending.Resize(pending.Count() - 1);
                for (LineBox& line : current->lines)
                {
                    lines.PushBack(&line);
                    owners.PushBack(current);
                }
                // Children are pushed last to first so that the first child is popped next, which
                // keeps the lines in tree order. Clamping counts lines by this order.
                for (uint64_t i = current->children.Count(); i > 0; --i)
                {
                    LayoutBox* child = current->children[i - 1];
                    if (child == nullptr || !IsBlockLevelKind(child->kind) || child->IsOutOfFlow())
                        continue;
                    const style::ComputedStyle* childStyle = child->StyleForQueries();
                    if (childStyle != nullptr && IsFlexOrGridDisplay(childStyle->display))
                        continue;
                    if (EstablishesIndependentFormattingContext(*child, childStyle))
                        continue;
                    pending.PushBack(child);
                }
            }
        }

        // Keeps the first webkitLineClamp lines of the whole subtree, whichever boxes own them,
        // and leaves everything as it is when there are no more lines than that. The caller has
        // checked that the count is above zero, which makes the index count - 1 valid.
        void ApplyLineClamp(LayoutContext& context, LayoutBox& box, const style::ComputedStyle& style)
        {
            const uint32_t count = static_cast<uint32_t>(style.webkitLineClamp);
            core::Array<LineBox*> lines;
            core::Array<LayoutBox*> owners;
            CollectClampLines(box, lines, owners);
            if (lines.Count() <= count)
                return;
            LineBox& last = *lines[count - 1];
            const float bottom = last.y + last.height;
            // The last kept line ends with an ellipsis, through the owner's line builder so that
            // the marker is cut and measured as text-overflow does it; the later lines go.
            if (context.measurer != nullptr)
            {
                LayoutBox& owner = *owners[count - 1];
                const style::ComputedStyle* ownerStyle = owner.StyleForQueries();
                OptionalSize noHeight;
                core::Array<LayoutBox*> noOutOfFlow;
                LineBuilder builder(owner, *context.measurer, false, nullptr, noOutOfFlow, &context, noHeight);
                style::TextOverflowSide ellipsis;
                ellipsis.kind = 1;
                // The marker uses the style of the text it ends. If the last kept line is also the
                // first line of its owner, that is the first-line style; an owner without a style
                // falls back to the style of the clamping box.
                const style::ComputedStyle* markerStyle =
                    ownerStyle == nullptr ? &style
                    : &last == owner.lines.Data() ? builder.FirstLineStyle(ownerStyle)
                                                   : ownerStyle;
                builder.ApplyTextOverflow(last, ellipsis, style.direction == 1 ? 1 : 0, *markerStyle, true);
            }
            // Lines go from the last to the first. Removing a line shifts those after it in the
            // same array, so the pointers still to be handled, which are to earlier lines, keep
            // their meaning. With five lines in one owner and a count of 3, index 4 goes first and
            // then index 3.
            for (uint64_t i = lines.Count(); i > count; --i)
            {
                LayoutBox& owner = *owners[i - 1];
                const uint64_t index = static_cast<uint64_t>(lines[i - 1] - owner.lines.Data());
                owner.lines.RemoveAt(index);
            }
            // The height ends at the bottom of the last kept line. With the content top at 10 and
            // that line at 30 with a height of 20, the height becomes 40. A line that ends above
            // the content top gives 0.
            box.content.height = std::max(0.0f, bottom - box.content.y);
        }
    }

    // Adjoining margins collapse to the largest positive plus the most negative one, so the two
    // extremes are kept apart until the sum is needed. Merging 20, 12 and -5 into an empty pair
    // leaves 20 and -5.
    void MarginPair::Merge(float margin) noexcept
    {
        positive = std::max(positive, margin);
        negative = std::min(negative, margin);
    }

    void MarginPair::Merge(const MarginPair& other) noexcept
    {
        positive = std::max(positive, other.positive);
        negative = std::min(negative, other.negative);
    }

    // Removes from the entries at first and later those that already occur earlier in the list,
    // keeping the order of the rest. Entries before first stay untouched. With A, B, A, C, C and
    // first at 2, the list becomes A, B, C.
    void LayoutContext::DeduplicatePositioned(uint64_t first)
    {
        first = std::min(first, positioned.Count());
        // The set of seen boxes describes the first positionedSeenCount entries and is kept
        // between calls, so a growing list is not hashed again from its start. If the set covers
        // more than the part before first, it may hold boxes that are about to be examined and
        // would drop them as duplicates, so it is rebuilt.
        if (first == 0 || positionedSeenCount > first)
        {
            positionedSeen.Clear();
            positionedSeenCount = 0;
        }
        for (uint64_t i = positionedSeenCount; i < first; ++i)
            positionedSeen.InsertOrAssign(positioned[i], true);
        uint64_t kept = first;
        for (uint64_t i = first; i < positioned.Count(); ++i)
        {
            LayoutBox* box = positioned[i];
            if (positionedSeen.Find(box) != nullptr)
                continue;
            positionedSeen.InsertOrAssign(box, true);
            // Survivors are packed towards first. The write position never passes the read
            // position, so no entry is overwritten before it has been examined.
            positioned[kept++] = box;
        }
        positioned.Resize(kept);
        positionedSeenCount = kept;
    }

    // The request only ever raises the flag; a context without a flag ignores it.
    void LayoutContext::AskForAnotherPass() noexcept
    {
        if (anotherPass != nullptr)
            *anotherPass = true;
    }

    bool LayoutStackHasRoom() noexcept
    {
        ULONG_PTR low = 0;
        ULONG_PTR high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        // The address of a local stands for the current stack depth. The stack grows towards lower
        // addresses, so the distance down to the low limit is what remains. With a low limit of
        // 0x100000 the reserve of 0x28000 bytes makes this false below 0x128000.
        const uintptr_t here = reinterpret_cast<uintptr_t>(&low);
        return here >= low + kLayoutStackReserve;
    }

    // The top argument is where the top border edge goes: the top margin is not added here, so the
    // caller has to have dealt with it. The result holds the margins at the bottom of the contents
    // that may still collapse with the margin of this box; it is empty when nothing carries
    // through.
    MarginPair LayOutBlockLevelBox(LayoutContext& context, LayoutBox& box, const AvailableSpace& space, float top,
                                   bool topCollapsesWithFirstChild)
    {
        const style::ComputedStyle* style = box.StyleForQueries();

        // 1. Tables.
        if (box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable)
        {
            context.LayOutTable(box, space, top);
            return MarginPair();
        }

        // 2. Replaced content.
        if (box.isReplaced && style != nullptr)
        {
            // A replaced box has no contents to flow, so its size is settled at once. The width is
            // needed before the margins are resolved, and padding, border and margins have to be
            // in place before the content origin is computed from them.
            const ReplacedContentSize size = ReplacedSize(*style, box.replaced, space.width, space.height, 0);
            ApplyPaddingAndBorder(*style, box, space.width);
            ResolveHorizontalMargins(*style, box, space.width, false, size.width, space.direction,
                                     space.legacyAlignment);
            box.content.x = space.x + box.margin.left + box.border.left + box.padding.left;
            box.content.y = top + box.border.top + box.padding.top;
            box.content.height = size.height;
            box.hasLayoutResult = 1;
            return MarginPair();
        }

        // 3. Width and margins.
        MeasuringIntrinsicSizing sizing(*context.measurer);
        ComputeBlockWidth(&sizing, box, space.width, space.direction, space.legacyAlignment, space.height);
        box.content.x = space.x + box.margin.left + box.border.left + box.padding.left;
        box.content.y = top + box.border.top + box.padding.top;
        box.hasLayoutResult = 1;
        // Vertical padding plus border, needed wherever a limit or a specified height is turned
        // into a content height.
        const float v = VerticalEdgesOf(box);

        // 4. The rendered legend of a fieldset.
        LegendSpace legendSpace;
        // Flags from an earlier pass are cleared first because a different child may qualify now.
        // The legend has to be placed before the contents, since it pushes the content origin
        // down.
        if (IsHtmlElementBox(box, "fieldset"))
        {
            for (LayoutBox* child : box.children)
                if (child != nullptr)
                    child->isRenderedLegend = 0;
            if (LayoutBox* legend = FindRenderedLegend(box))
                legendSpace = LayOutLegend(context, box, *legend);
        }

        // 5. Height from the aspect ratio.
        const OptionalSize ratioHeight = AspectRatioHeight(box, box.content.width, space.height);

        // 6. Quirks mode: the root and the body reach the bottom of the viewport.
        OptionalSize quirksMinimum;
        // With an available height of 600, vertical margins of 8 each and no padding or border,
        // the minimum is 584. A height given by a ratio, a length or a keyword switches this off,
        // and so does an unknown available height.
        if (!ratioHeight && style != nullptr && box.kind == BoxKind::BlockContainer && !box.IsOutOfFlow() &&
            style->quirksMode == 2 && style->height.kind == kDispatchTaggedAuto && style->heightKeyword == 0 &&
            space.height && IsQuirksRootOrBody(box))
            quirksMinimum = std::max(0.0f, space.height.Value() - box.margin.top - box.margin.bottom - v);

        // 7. The stretch height.
        OptionalSize stretchHeight;
        // Kept apart from stretchHeight because the limits in step 14 may refer to the stretch
        // value even when the height itself does not stretch.
        OptionalSize stretchValue;
        if (style != nullptr)
        {
            stretchValue = StretchHeightInFlow(box, *style, space.height, space.width);
            if (style->heightKeyword == kDispatchSizingStretch && stretchValue)
            {
                // The value is clamped before the contents are laid out, so that they see the
                // final height. A stretch value of 300 under a maximum of 200 gives 200; if the
                // maximum is itself the stretch keyword, the limit becomes 300 and the value
                // stays.
                SizeLimits limits = ToContentBoxLimits(*style, MinMaxHeight(*style, space.height), v);
                if (style->minHeightKeyword == kDispatchSizingStretch)
                    limits.minimum = std::max(limits.minimum, stretchValue.Value());
                if (style->maxHeightKeyword == kDispatchSizingStretch)
                {
                    limits.hasMaximum = true;
                    limits.maximum = stretchValue.Value();
                }
                stretchHeight = limits.Clamp(stretchValue.Value());
            }
        }

        // 8. The contents.
        const OptionalSize ownHeight = stretchHeight ? stretchHeight : ratioHeight;
        MarginPair carried = LayOutContentsReusing(context, box, topCollapsesWithFirstChild, space.height, ownHeight);
        // Saved before the other height sources are applied: the height keywords and the centring
        // of a button both need the real extent of the contents, even under size containment.
        const float contentHeight = box.content.height;
        if (style == nullptr)
            return carried;

        // 9. Size containment.
        const bool sizeContained = (style->contain & 1) != 0 || style->containerType == 1;
        // This range test depends on the order of the BoxKind values: the table-internal kinds
        // must stay contiguous from TableRowGroup to TableColumn.
        const bool tableInternal = box.kind >= BoxKind::TableRowGroup && box.kind <= BoxKind::TableColumn;
        float height = box.content.height;
        if (sizeContained && box.kind != BoxKind::Inline && box.kind != BoxKind::Text && !tableInternal)
            height = 0;
        const float measured = height;

        // 10. The ratio height, or the contents when they need more.
        if (ratioHeight)
        {
            const bool scrolls = !IsVisibleOrClipOverflow(style->overflowX) || !IsVisibleOrClipOverflow(style->overflowY);
            // Contents may enlarge a ratio height only if the minimum height is automatic and
            // nothing scrolls. A ratio height of 100 with contents of 140 gives 140, but 100 once
            // an axis scrolls. Under size containment the measured height is 0, so the ratio
            // height stands.
            if (!style->minHeightAuto || style->minHeightKeyword != 0 || scrolls)
                height = ratioHeight.Value();
            else
                height = std::max(ratioHeight.Value(), measured);
        }

        // 11. A specified height wins.
        const OptionalSize specified =
            stretchHeight ? stretchHeight : SpecifiedHeight(*style, space.height, space.width, v);
        if (specified)
            height = specified.Value();

        // 12. Room for the legend.
        if (legendSpace.above > 0 || legendSpace.below > 0)
        {
            // LayOutLegend moved the content origin down by above plus below, and the lower part
            // is handed back here. With 5 for each, the contents start 10 lower than without a
            // legend, the content box starts 5 lower, and an automatic height grows by 5, so its
            // bottom still meets the end of the contents.
            box.content.y -= legendSpace.below;
            height = specified ? std::max(0.0f, height - legendSpace.above - legendSpace.below)
                               : height + legendSpace.below;
        }

        // 13. The quirks minimum, less the part of the bottom margin that the last child's margins
        // collapsing through it add.
        if (quirksMinimum)
        {
            // With a bottom margin of 8 and a carried margin of 20, the collapsed margin is 12
            // larger than the one already subtracted in step 6, so a minimum of 584 drops to 572.
            MarginPair bottom = carried;
            bottom.Merge(box.margin.bottom);
            height = std::max(height, quirksMinimum.Value() - std::max(0.0f, bottom.Sum() - box.margin.bottom));
        }

        // 14. Limits.
        SizeLimits limits = ToContentBoxLimits(*style, MinMaxHeight(*style, space.height), v);
        limits = ApplyHeightKeywords(*style, limits, contentHeight, stretchValue);
        const float limited = limits.Clamp(height);
        // Once a limit changes the height, the bottom of the last child no longer touches the
        // bottom of this box, so its margin must not collapse through.
        if (limited != height)
            carried = MarginPair();
        height = limited;
        box.content.height = height;

        // 15. A taller button centres its contents.
        if (height > contentHeight && IsCentredButton(box))
            box.MoveContentsDown((height - contentHeight) * 0.5f);
        return carried;
    }

    // Flex and grid items count because of their parent's display, whatever their own style says.
    // Both LayOutContents and LayOutContentsReusing rely on this answer; if they disagreed, a
    // remembered layout could ignore floats that affect it.
    bool StartsOwnFloatArea(const LayoutBox& box) noexcept
    {
        const LayoutBox* parent = box.parent;
        const style::ComputedStyle* parentStyle = parent == nullptr ? nullptr : parent->StyleForQueries();
        return box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable || box.kind == BoxKind::TableCell ||
               (parentStyle != nullptr && IsFlexOrGridDisplay(parentStyle->display)) ||
               EstablishesIndependentFormattingContext(box, box.StyleForQueries());
    }

    // Expects the content origin and width, padding and border of the box to be set, and writes
    // its content height. Callers that can accept a remembered result go through
    // LayOutContentsReusing instead.
    MarginPair LayOutContents(LayoutContext& context, LayoutBox& box, bool topCollapsesWithFirstChild,
                              OptionalSize containingHeight, OptionalSize ownHeight)
    {
        // Too deep for the thread's stack: the box stays empty.
        if (!LayoutStackHasRoom())
        {
            box.content.height = 0;
            box.lines.Clear();
            return MarginPair();
        }
        const style::ComputedStyle* style = box.StyleForQueries();

        // 1. The geometry is about to change: no remembered layout describes it any more.
        if (box.layoutCache)
            box.layoutCache->storedLast = LayoutCache::kNoEntry;
        // The children moved with the origin since the last flow (the box or an ancestor was
        // offset, or the contents were shifted): a remembered flow no longer says where they are.
        if (box.contentsOrigin.x != box.content.x || box.contentsOrigin.y != box.content.y)
            ForgetFlow(box);
        box.contentsOrigin = LayoutPoint{box.content.x, box.content.y};

        // 2. Independent formatting contexts get a float area of their own.
        const LayoutBox* parent = box.parent;
        const bool newArea = StartsOwnFloatArea(box);
        FloatArea ownArea;
        FloatArea* outerArea = context.floats;
        if (newArea || context.floats == nullptr)
            context.floats = &ownArea;
        // The own area lives in this stack frame, so the context must not point at it after the
        // return. The destructor puts the outer area back on each way out, and only after the
        // steps below have read the current one.
        struct RestoreArea
        {
            LayoutContext& context;
            FloatArea* outer;
            ~RestoreArea() { context.floats = outer; }
        } restore{context, outerArea};

        // 3. By kind, then the marker.
        MarginPair carried;
        if (box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable)
            TableLayout(context, box, box.content.width,
                        ownHeight ? ownHeight : TableHeightTarget(box, box.content.width, containingHeight));
        else
        {
            carried = LayOutContentsByKind(context, box, topCollapsesWithFirstChild, containingHeight, ownHeight);
            // The marker follows the contents because it aligns with their first line. It comes
            // before the floats are contained because it can raise the height of an item without
            // lines.
            if (box.marker != nullptr)
                PlaceMarker(context, box);
        }

        // 4. Formatting-context roots contain their floats.
        if (newArea || parent == nullptr)
        {
            // With the content top at 100, a height of 50 and the lowest float ending at 180, the
            // height becomes 80. Other boxes skip this, and their floats may hang out below them
            // into the surrounding context.
            const core::Optional<float> lowest = context.floats->LowestBottom(3);
            if (lowest)
                box.content.height = std::max(box.content.height, lowest.Value() - box.content.y);
        }

        // 5. Line clamping of a legacy vertical box.
        if (style != nullptr && style->displayLegacyBox != 0 && style->webkitLineClamp > 0 &&
            box.kind != BoxKind::Table && box.kind != BoxKind::InlineTable && !IsFlexOrGridDisplay(style->display))
            ApplyLineClamp(context, box, *style);
        return carried;
    }

    // Has three outcomes: a plain layout when the result could depend on things the key does not
    // hold, a move of the existing contents when the inputs match, or a layout whose result is
    // stored for next time.
    MarginPair LayOutContentsReusing(LayoutContext& context, LayoutBox& box, bool topCollapsesWithFirstChild,
                                     OptionalSize containingHeight, OptionalSize ownHeight)
    {
        // 1. Directly: caches off, no run, or contents that read more than their own subtree.
        const LayoutThreadState& state = CurrentLayoutThreadState();
        if (state.cachesOff || state.runNumber == 0 || box.kind == BoxKind::Table ||
            box.kind == BoxKind::InlineTable || box.HasComplexLayout() ||
            (box.DependencyFlags() & kDependsOnPercentageBlockSize) || TakesFirstLineFromAncestor(box))
            return LayOutContents(context, box, topCollapsesWithFirstChild, containingHeight, ownHeight);
        // Floats of the surrounding formatting context that reach the contents would narrow their
        // lines; floats wholly above them do not.
        const bool newArea = StartsOwnFloatArea(box);
        // A box with its own float area cannot be narrowed by outer floats, so there is no outer
        // area to examine. Contents that may rise above the content top could meet floats that end
        // above it, which is why that flag also rules out reuse.
        FloatArea* outer = newArea ? nullptr : context.floats;
        if (outer != nullptr && !outer->IsEmpty() &&
            (outer->ReachesBelow(box.content.y) || (box.DependencyFlags() & kMayRiseAboveContent)))
            return LayOutContents(context, box, topCollapsesWithFirstChild, containingHeight, ownHeight);

        // 2. The key: everything from outside the subtree that the contents read.
        LayoutCacheKey key;
        key.kind = kLayoutCacheFlowContents;
        key.values[0] = box.content.width;
        // A missing height is stored as 0, and bits 1 and 2 of extra tell it from a real height of
        // 0. The position is deliberately not part of the key, because matching contents can be
        // moved.
        key.values[1] = containingHeight ? containingHeight.Value() : 0;
        key.values[2] = ownHeight ? ownHeight.Value() : 0;
        key.values[3] = box.parent != nullptr ? box.parent->content.width : 0;
        key.values[4] = context.viewportWidth;
        key.values[5] = context.viewportHeight;
        key.values[6] = box.margin.top;
        key.values[7] = box.margin.bottom;
        key.count = 8;
        key.extra = (containingHeight ? 1 : 0) | (ownHeight ? 2 : 0) | (topCollapsesWithFirstChild ? 4 : 0) |
                    (newArea ? 8 : 0) | (box.percentageBasisMark ? 16 : 0) | (box.flexedColumnContainerMark ? 32 : 0);
        const style::ComputedStyle* parentStyle = box.parent != nullptr ? box.parent->style : nullptr;

        // 3. The contents the subtree still shows were laid out with these inputs: move them along.
        if (box.layoutCache)
        {
            LayoutCache& cache = *box.layoutCache;
            const uint32_t index = LayoutCache::FindEntry(box, cache, key);
            // Matching inputs are not enough. The boxes of the subtree hold the geometry of the
            // last layout only, so an older entry with the same key describes positions that have
            // since been overwritten.
            if (index != LayoutCache::kNoEntry && index == cache.storedLast)
            {
                LayoutCacheEntry& entry = cache.entries[index];
                const LayoutCacheGeometry& stored = entry.geometry;
                // These inputs are not in the key and are compared one by one. The parent style is
                // compared by pointer, so a different style object counts as a change even if its
                // values are equal.
                if (entry.measurer == context.measurer && entry.parentStyle == parentStyle &&
                    box.padding == stored.padding && box.border == stored.border &&
                    box.margin.left == stored.margin.left && box.margin.right == stored.margin.right)
                {
                    // The shift is the distance from where the contents were last laid out. If the
                    // origin was at y 40 and is now at 65, they move down by 25.
                    box.MoveContents(box.content.x - box.contentsOrigin.x, box.content.y - box.contentsOrigin.y);
                    box.content.height = entry.result;
                    entry.lastUse = ++cache.useCounter;
                    // The skipped layout would have reported these boxes to the context, so they
                    // are reported here; without this the caller would miss them in this run.
                    for (LayoutBox* outOfFlow : entry.outOfFlow)
                        context.positioned.PushBack(outOfFlow);
                    MarginPair carried;
                    carried.positive = entry.carriedPositive;
                    carried.negative = entry.carriedNegative;
                    return carried;
                }
            }
        }

        // 4. Laid out, and remembered unless a float of the subtree joined the outer area.
        const uint64_t firstNew = context.positioned.Count();
        const uint64_t floatsBefore = outer != nullptr ? outer->rects.Count() : 0;
        const MarginPair carried =
            LayOutContents(context, box, topCollapsesWithFirstChild, containingHeight, ownHeight);
        // A float placed in the outer area affects boxes outside this subtree. Moving remembered
        // contents would not register it there again, so such a layout is not stored.
        if (outer != nullptr && outer->rects.Count() != floatsBefore)
            return carried;
        context.StoreLayout(box, key, box.content.height, firstNew, LayoutPoint{});
        // StoreLayout is not given the carried margins or the parent style, so they are added to
        // the entry it made, if there is one. Without the margins, a reused box would return no
        // collapsing margin and the content after it could shift.
        if (box.layoutCache && box.layoutCache->storedLast < LayoutCache::kNoEntry)
        {
            LayoutCacheEntry& entry = box.layoutCache->entries[box.layoutCache->storedLast];
            entry.carriedPositive = carried.positive;
            entry.carriedNegative = carried.negative;
            entry.parentStyle = parentStyle;
        }
        return carried;
    }

    MarginPair LayOutContentsByKind(LayoutContext& context, LayoutBox& box, bool topCollapsesWithFirstChild,
                                    OptionalSize containingHeight, OptionalSize ownHeight)
    {
        // 1. Flex and grid containers.
        const style::ComputedStyle* style = box.StyleForQueries();
        // Flex and grid are tested before the check for children, so empty containers still go
        // through their own layout. Both functions take two optional heights, but in opposite
        // order: own height first for flex, containing height first for grid. The types are the
        // same, so a swap would go unnoticed by the compiler.
        if (style != nullptr && (style->display == 5 || style->display == 6))
        {
            FlexLayout::Layout(context, box, ownHeight, containingHeight);
            return MarginPair();
        }
        if (style != nullptr && (style->display == 7 || style->display == 8))
        {
            GridLayout::Layout(context, box, containingHeight, ownHeight);
            return MarginPair();
        }

        // 2. Nothing inside.
        if (box.children.IsEmpty())
        {
            // Lines left from an earlier layout have to go, or they would still count as the
            // contents of an empty box.
            box.content.height = 0;
            box.lines.Clear();
            return MarginPair();
        }

        // 3. Inline content.
        bool hasBlockChild = false;
        // A styled block that is out of flow does not count, so text next to an absolutely
        // positioned block is still laid out as inline content. Anonymous boxes and boxes without
        // a style count by their kind alone.
        for (const LayoutBox* child : box.children)
            if (child != nullptr && IsBlockLevelKind(child->kind) &&
                (child->anonymous || child->StyleForQueries() == nullptr || !child->IsOutOfFlow()))
            {
                hasBlockChild = true;
                break;
            }
        if (!hasBlockChild)
        {
            // An anonymous block that is not the first child continues its parent's content, so
            // its first line gets no indent.
            const bool indent = !(box.kind == BoxKind::AnonymousBlock && box.parent != nullptr &&
                                  !box.parent->children.IsEmpty() && box.parent->children[0] != &box);
            const OptionalSize definite = ownHeight ? ownHeight : ContentHeightConstraint(box, containingHeight);
            box.content.height = LayOutInlineContent(context, box, indent, definite);
            return MarginPair();
        }

        // 4. Block flow.
        return BlockFlow(context, box, topCollapsesWithFirstChild, containingHeight, ownHeight);
    }

    // Gives the height that the contents may treat as definite; an empty result means that it
    // depends on the contents. A box without a style passes on the height of its container.
    OptionalSize ContentHeightConstraint(const LayoutBox& box, OptionalSize containingHeight)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr)
            return containingHeight;
        if (box.percentageBasisMark)
            return {};
        // These heights cannot be resolved from the style alone. A height of 50% is definite when
        // the container's height is known, but without one it counts as auto and ends in the empty
        // result below.
        const bool autoLike = style->heightKeyword == kDispatchSizingStretch
                                  ? !containingHeight
                                  : style->height.kind == kDispatchTaggedAuto ||
                                        (style->height.value.IsPercentage() && !containingHeight);
        if (!autoLike)
        {
            const float basisWidth = box.parent != nullptr ? box.parent->content.width : 0;
            return ClampedSpecifiedHeight(*style, containingHeight, VerticalEdgesOf(box), basisWidth);
        }
        // Quirks mode: the root and the body fill the viewport, and percentages inside them
        // resolve against that stretched height.
        if (style->quirksMode == 2 && style->height.kind == kDispatchTaggedAuto && style->heightKeyword == 0 &&
            containingHeight && box.kind == BoxKind::BlockContainer && !box.IsOutOfFlow() && IsQuirksRootOrBody(box))
            return std::max(0.0f, containingHeight.Value() - box.margin.top - box.margin.bottom - VerticalEdgesOf(box));
        // Such a box does not interrupt percentage heights: its contents resolve against the
        // container's height as if the box were not there.
        if (style->heightKeyword != kDispatchSizingStretch && style->height.kind == kDispatchTaggedAuto &&
            IsPercentHeightTransparent(box))
            return containingHeight;
        return {};
    }

    // The first direct child that is a legend, block-level and in flow. Further legends are laid
    // out as ordinary children, and a null result means the fieldset has none to render.
    LayoutBox* FindRenderedLegend(const LayoutBox& box) noexcept
    {
        if (!IsHtmlElementBox(box, "fieldset"))
            return nullptr;
        for (LayoutBox* child : box.children)
        {
            if (child == nullptr || !IsHtmlElementBox(*child, "legend") || !IsBlockLevelKind(child->kind))
                continue;
            if (child->IsOutOfFlow())
                continue;
            return child;
        }
        return nullptr;
    }

    // Needs the fieldset's content origin and width, and changes the origin, so it has to run once
    // per placement and before the contents. LayOutBlockLevelBox later uses the returned space to
    // settle the final origin and height.
    LegendSpace LayOutLegend(LayoutContext& context, LayoutBox& fieldset, LayoutBox& legend)
    {
        // 1. Shrink-to-fit at the origin.
        legend.isRenderedLegend = 1;
        context.LayOutAtomicInline(legend, fieldset.content.width, {});
        const LayoutRect marginBox = legend.MarginBox();

        // 2. Horizontal position.
        const float start = fieldset.content.x;
        // The x at which the legend touches the right content edge. With a content start of 10, a
        // width of 300 and a legend 80 wide, end is 230 and the centred position is 120.
        const float end = start + fieldset.content.width - marginBox.width;
        const style::ComputedStyle* style = legend.StyleForQueries();
        const bool leftAuto = style != nullptr && style->marginLeft.kind == kDispatchTaggedAuto;
        const bool rightAuto = style != nullptr && style->marginRight.kind == kDispatchTaggedAuto;
        float x = start;
        // Automatic margins decide before the align attribute. A right margin that alone is auto
        // keeps the legend at the start. Without auto margins the attribute counts, and if it
        // names no side, a fieldset with direction 1 puts the legend at the end.
        if (leftAuto && rightAuto)
            x = start + (end - start) * 0.5f;
        else if (leftAuto)
            x = end;
        else if (!rightAuto)
        {
            const uint8_t align = LegendAlignAttribute(legend);
            if (align == 1)
                x = start + (end - start) * 0.5f;
            else if (align == 2)
                x = end;
            else if (align == 3 && DirectionFromBoxUp(fieldset) == 1)
                x = end;
        }

        // 3. The legend straddles the top border.
        const float borderHeight = legend.BorderRect().height;
        // Half the difference between legend and border height, so that their middles meet. A
        // legend 20 high on a border of 2 gives 9: without margins the border moves down 9 and the
        // contents 18. A border thicker than the legend makes this negative, the clamped spaces
        // become 0, and the legend is centred inside the border.
        const float k = 0.5f * (borderHeight - fieldset.border.top);
        LegendSpace result;
        result.above = std::max(0.0f, k + legend.margin.top);
        result.below = std::max(0.0f, k + legend.margin.bottom);

        // 4. Into place.
        const float borderTop = fieldset.content.y - fieldset.padding.top - fieldset.border.top;
        // The layout above left the legend at some origin, so the move is the target position
        // minus where its margin box is now.
        legend.MoveBy(x - marginBox.x, borderTop + result.above - k - legend.margin.top - marginBox.y);

        // 5. and 6. The content starts below it; the border leaves a gap for it.
        fieldset.content.y += result.above + result.below;
        // Read again after the move, since the gap in the border needs the final position.
        const LayoutRect border = legend.BorderRect();
        LayoutBoxRareData& rare = fieldset.Rare();
        rare.legendGapStart = border.x;
        rare.legendGapEnd = border.x + border.width;
        rare.hasLegendGap = 1;
        return result;
    }

    // The caller checks that the marker exists. The marker is laid out like an atomic inline and
    // then moved into place, which leaves the item's lines untouched.
    void PlaceMarker(LayoutContext& context, LayoutBox& listItem)
    {
        LayoutBox& marker = *listItem.marker;
        // 1. The marker at its own origin, with its baseline.
        const float baseline = context.LayOutAtomicInline(marker, listItem.content.width, {});
        const LayoutRect markerBox = marker.MarginBox();
        const style::ComputedStyle* markerStyle = marker.StyleForQueries();

        // 2. The gap after a marker that is not text.
        float gap = 0;
        // A marker whose last child is text gets no extra gap; any other marker, an empty one
        // included, is set off by the width of one space in its own style.
        const bool endsInText = !marker.children.IsEmpty() && marker.children[marker.children.Count() - 1] != nullptr &&
                                marker.children[marker.children.Count() - 1]->kind == BoxKind::Text;
        if (!endsInText && markerStyle != nullptr)
            gap = RunWidth(*context.measurer, " ", *markerStyle);

        // 3. The line it sits on.
        const LineBox* line = listItem.FirstLineBox();
        float lineLeft = 0;
        float lineRight = 0;
        if (line != nullptr)
        {
            lineLeft = line->leftLimit;
            lineRight = line->rightLimit;
        }
        else
        {
            // Without a line, the space between floats in a band one unit high at the content top
            // takes the place of the line limits. The item also grows to at least the height of
            // the marker, so an empty item still makes room for it.
            const FloatArea::Edges edges =
                context.floats != nullptr
                    ? context.floats->BandEdges(listItem.content.y, 1, listItem.content.x,
                                                listItem.content.x + listItem.content.width)
                    : FloatArea::Edges{listItem.content.x, listItem.content.x + listItem.content.width};
            lineLeft = edges.left;
            lineRight = edges.right;
            listItem.content.height = std::max(listItem.content.height, markerBox.height);
        }

        // 4. The edges the marker stands outside of.
        const float left = lineLeft - listItem.border.left - listItem.padding.left;
        const float right = lineRight + listItem.border.right + listItem.padding.right;

        // 5. Horizontal position.
        const bool rtl = listItem.StyleForQueries() != nullptr && listItem.style->direction == 1;
        // Left to right, the marker ends a gap before the outer border edge; with direction 1 the
        // arrangement is mirrored. With an edge at 0, a gap of 4 and a marker 12 wide, x is -16.
        float x = rtl ? right + gap : left - gap - markerBox.width;
        const style::ComputedStyle* itemStyle = listItem.StyleForQueries();
        // list-style-type disc 7, circle 8, square 9
        if (endsInText && markerStyle != nullptr && itemStyle != nullptr && itemStyle->listStyleType >= 7 &&
            itemStyle->listStyleType <= 9 && marker.styledNode != nullptr && marker.children.Count() == 1)
        {
            // For these shapes a distance based on the font replaces the position above. An ascent
            // of 14.6 rounds to 15, and two thirds of it plus 8 gives 18, so the outer side of the
            // marker lies 18 from the edge whatever its width.
            const float ascent = std::round(context.measurer->FontMetrics(*markerStyle).ascent);
            const float offset = std::trunc(2 * ascent / 3) + 8;
            x = rtl ? right + offset - markerBox.width : left - offset;
        }

        // 6. Vertical position: baselines meet, or the tops without a line.
        const float y = line != nullptr ? line->baseline - baseline : listItem.content.y;
        marker.MoveBy(x - markerBox.x, y - markerBox.y);
    }

    // Finds the last baseline in the box. Its own lines come first; otherwise the children are
    // searched from the last to the first, and a child that yields nothing leaves the search to
    // the one before it. An empty result means that no baseline was found.
    core::Optional<float> Baseline(const LayoutBox& box) noexcept
    {
        if (!box.lines.IsEmpty())
            return box.lines[box.lines.Count() - 1].baseline;
        for (uint64_t i = box.children.Count(); i > 0; --i)
        {
            const LayoutBox* child = box.children[i - 1];
            if (child == nullptr || !IsBlockLevelKind(child->kind) || child->IsOutOfFlow())
                continue;
            if (child->isReplaced)
            {
                if (!child->replaced.hasRowBaseline)
                    continue;
                // The rows are centred in the content height and the last one supplies the
                // baseline. Three rows of 20 in a height of 100 leave 20 above; adding two rows
                // and a row baseline of 15 gives 75 below the content top. A row count of 0 is
                // treated as 1.
                const ReplacedContent& r = child->replaced;
                const float rows = static_cast<float>(std::max<uint32_t>(1, r.rows));
                return (child->content.height - r.rowHeight * rows) * 0.5f + child->content.y +
                       (rows - 1) * r.rowHeight + r.rowBaseline - child->relativeOffset.y;
            }
            const style::ComputedStyle* style = child->StyleForQueries();
            if (style != nullptr && (!IsVisibleOrClipOverflow(style->overflowX) || !IsVisibleOrClipOverflow(style->overflowY)))
            {
                // A child that scrolls gives its bottom margin edge, because the position of its
                // inner lines can change with scrolling.
                const LayoutRect marginBox = child->MarginBox();
                return marginBox.y + marginBox.height - child->relativeOffset.y;
            }
            // Where the child's baseline is laid out, not where its relative offset draws it.
            const core::Optional<float> own = Baseline(*child);
            if (own)
                return own.Value() - child->relativeOffset.y;
        }
        return {};
    }

    // Flex and grid buttons are left out because their layouts place the contents themselves, and
    // a second shift would move them off that place. A button without a style counts as centred.
    bool IsCentredButton(const LayoutBox& box) noexcept
    {
        if (box.anonymous || box.isReplaced || !IsHtmlElementBox(box, "button"))
            return false;
        if (box.kind != BoxKind::BlockContainer && box.kind != BoxKind::AtomicInline)
            return false;
        const style::ComputedStyle* style = box.StyleForQueries();
        return style == nullptr || !IsFlexOrGridDisplay(style->display);
    }
}
