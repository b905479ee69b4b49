#pragma once

// browser::layout::LayoutBox: one box of the layout tree. The box-tree
// builder makes one or more boxes for every rendered element, text run and
// generated content, plus anonymous boxes; layout fills in geometry in place;
// painting, hit testing, geometry queries and the computed-value serialisers
// read the finished tree. Plain data with a few queries and no virtual
// operations. Lengths are CSS pixels in floats and every position is in
// document coordinates (the initial containing block's origin).
//
// A box owns its children, its marker, its derived styles, line boxes, subgrid record and
// grid result; it does not own its parent, style or styled node. Deleting a
// box deletes its subtree without recursion, and MoveBy walks with an
// explicit stack, so trees of any depth are safe. The queries never fail or
// throw; AppendChild, FindBoxForNode and MoveBy may raise core::OutOfMemory
// (MoveBy catches it and finishes level by level).

#include "browser/layout/LineBox.h"
#include "browser/layout/ScrollOffsets.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Node;
}

namespace browser::style
{
    class ComputedStyle;
    class StyledNode;
}

namespace browser::svg
{
    class Picture;
}

namespace browser::layout
{
    // Kinds of box; the serialisers tell inline (2) and text (4) boxes apart.
    enum class BoxKind : uint8_t
    {
        BlockContainer = 0,
        AnonymousBlock = 1,
        Inline = 2,
        AtomicInline = 3,
        Text = 4,
        LineBreak = 5,
        Table = 6,
        InlineTable = 7,
        TableRowGroup = 8,
        TableRow = 9,
        TableCell = 10,
        TableColumnGroup = 11,
        TableColumn = 12,
        TableCaption = 13,
    };

    struct LayoutRect
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;

        friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
    };

    // The smallest rectangle holding both.
    inline LayoutRect Unite(const LayoutRect& a, const LayoutRect& b) noexcept
    {
        const float right = a.x + a.width > b.x + b.width ? a.x + a.width : b.x + b.width;
        const float bottom = a.y + a.height > b.y + b.height ? a.y + a.height : b.y + b.height;
        const float x = a.x < b.x ? a.x : b.x;
        const float y = a.y < b.y ? a.y : b.y;
        return {x, y, right - x, bottom - y};
    }

    struct LayoutPoint
    {
        float x = 0;
        float y = 0;
    };

    // A decoded picture of the page's image source; not owned by layout.
    using PictureHandle = const void*;

    struct BoxSides
    {
        float top = 0;
        float right = 0;
        float bottom = 0;
        float left = 0;

        // By side index: 0 top, 1 right, 2 bottom, 3 left.
        float Side(uint32_t side) const noexcept
        {
            return side == 0 ? top : side == 1 ? right : side == 2 ? bottom : left;
        }

        // Exact, so a NaN side never equals.
        friend bool operator==(const BoxSides&, const BoxSides&) = default;
    };

    // What grid layout leaves for one axis of a grid container.
    struct GridAxisResult
    {
        // Every track of the final grid, implicit ones included, in px.
        core::Array<float> trackSizes;
        // Implicit tracks before the explicit grid's first line.
        int32_t leadingImplicitTracks = 0;
        // Repetitions chosen for an auto-fill or auto-fit repeat().
        int32_t autoRepeatCount = 0;
        uint8_t isSubgrid = 0;
        // Per track, its start and end offset from the content box's start edge.
        core::Array<float> trackStarts;
        core::Array<float> trackEnds;
    };

    // The record of a subgrid item (GridLayout.h), freed by its own deleter so that this header
    // stays free of the grid's style types.
    struct SubgridInfo;
    struct SubgridInfoDelete
    {
        void operator()(SubgridInfo* info) const noexcept;
    };

    // The memo of a table's resolved collapsed borders (TableBorders.h), freed by its own deleter.
    struct CollapsedBorderMemo;
    struct CollapsedBorderMemoDelete
    {
        void operator()(CollapsedBorderMemo* memo) const noexcept;
    };

    // A number no box of the process had before: what caches compare where a box's address could
    // by now be another box's.
    uint64_t NextLayoutBoxSerial() noexcept;

    // The margin, border and padding of one axis's start and end sides.
    struct EdgeExtents
    {
        float start = 0;
        float end = 0;
    };

    struct GridResult
    {
        GridAxisResult columns;
        GridAxisResult rows;
        // The child that gives the container its first baseline.
        uint64_t baselineItem = 0;
        uint8_t hasBaselineItem = 0;
    };

    // A paint rectangle of one collapsed border segment of a table.
    struct CollapsedBorderSegment
    {
        LayoutRect rect;
        uint32_t colour = 0; // RGBA
    };

    // What the builder knows of replaced content. Intrinsic sizes are CSS
    // pixels after the picture's density: a missing dimension follows from the
    // other through the ratio, or else is 300 wide and 150 high.
    struct ReplacedContent
    {
        PictureHandle picture = nullptr;
        // An outermost svg element's picture; the image source keeps it alive for the page.
        const svg::Picture* svgPicture = nullptr;
        float intrinsicWidth = 0;
        float intrinsicHeight = 0;
        uint8_t hasIntrinsicSize = 0;
        uint8_t hasIntrinsicRatio = 0;
        // Positioned with auto width and both horizontal insets: sized like a non-replaced box.
        uint8_t stretchesWhenInset = 0;
        // Controls that show rows of text: the box's baseline is that of its last row.
        uint8_t hasRowBaseline = 0;
        uint8_t isFormControl = 0;
        // Check boxes and radio buttons: the baseline is the bottom of the border box, not of the
        // margin box, as the web draws them.
        uint8_t baselineAtBorderBottom = 0;
        float rowHeight = 0;
        float rowBaseline = 0;
        uint32_t rows = 1;

        // Floats compare with ==, so a NaN size never equals.
        friend bool operator==(const ReplacedContent& a, const ReplacedContent& b) noexcept
        {
            return a.picture == b.picture && a.svgPicture == b.svgPicture && a.intrinsicWidth == b.intrinsicWidth &&
                   a.intrinsicHeight == b.intrinsicHeight && a.hasIntrinsicSize == b.hasIntrinsicSize &&
                   a.hasIntrinsicRatio == b.hasIntrinsicRatio && a.isFormControl == b.isFormControl &&
                   a.hasRowBaseline == b.hasRowBaseline && a.baselineAtBorderBottom == b.baselineAtBorderBottom &&
                   a.rowHeight == b.rowHeight &&
                   a.rowBaseline == b.rowBaseline && a.rows == b.rows;
        }
    };

    // A style derived for the first formatted line from its source.
    struct DerivedStyle
    {
        const style::ComputedStyle* source = nullptr;
        core::Ptr<style::ComputedStyle> derived;
    };

    // Minimum and maximum content widths remembered with their cache generation, two entries.
    struct IntrinsicCache
    {
        float minimum[2] = {0, 0};
        float maximum[2] = {0, 0};
        uint32_t generation[2] = {0, 0};
    };

    class LayoutBox;

    // The layout result cache: up to four remembered layouts of one box, each under a key that
    // describes what the layout was asked (a kind of request, up to eight floats and an integer).
    // A request whose key matches a valid entry is answered from it: a full reuse keeps the
    // box's subtree and only moves it into place, a measuring reuse hands back the stored
    // geometry without touching the box. Entries carry the pass that stored them: kind 3
    // entries stay valid for the whole run, the others for their pass, and entries of earlier
    // runs while the subtree holds no sticky box. The lookups and stores are members of
    // LayoutContext; with the thread's caches off or outside a run every request misses.
    enum : uint8_t
    {
        kLayoutCacheAtomicInline = 2,
        kLayoutCacheContentsAtWidth = 3,
        kLayoutCachePositioned = 4,
        kLayoutCacheGridItem = 5,
        kLayoutCacheFlexItem = 6,
        // The contents of a block-level box in flow or of a table cell (LayOutContentsReusing).
        kLayoutCacheFlowContents = 7,
    };

    struct LayoutCacheKey
    {
        uint8_t kind = 0;
        float values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int32_t extra = 0;
        int32_t count = 0;
    };

    // A box's own geometry as a layout left it.
    struct LayoutCacheGeometry
    {
        LayoutRect content;
        BoxSides padding;
        BoxSides border;
        BoxSides margin;

        LayoutRect MarginBox() const noexcept;
    };

    struct LayoutCacheEntry
    {
        // The pass that stored it; 0 empty.
        uint32_t stamp = 0;
        uint8_t kind = 0;
        float values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int32_t extra = 0;
        // The content x and y are relative to the position the caller gave.
        LayoutCacheGeometry geometry;
        float result = 0;
        // The text measurer the layout measured with: another one gives other text sizes.
        const void* measurer = nullptr;
        // What the stored layout added to the context's list of out-of-flow boxes.
        core::Array<LayoutBox*> outOfFlow;
        uint32_t lastUse = 0;
        // Flow contents only: the margins that left through the box's bottom, and the parent's
        // style the layout saw (its display and overflow decide how the contents are formatted).
        float carriedPositive = 0;
        float carriedNegative = 0;
        const style::ComputedStyle* parentStyle = nullptr;
    };

    // Block flow's record of the last flow of a box's children (BlockFlow.cpp), freed by its own deleter.
    struct BlockFlowMemo;
    struct BlockFlowMemoDelete
    {
        void operator()(BlockFlowMemo* memo) const noexcept;
    };

    struct LayoutCache
    {
        static constexpr uint32_t kNoEntry = 4;

        // Four entries, or one in a cache that only flow contents (kind 7) have stored into: those
        // ask with one key, and most boxes of a page hold one, so a smaller cache keeps pages
        // lighter. A store of another kind grows it to four.
        core::Array<LayoutCacheEntry> entries;
        uint32_t useCounter = 0;
        uint32_t storedLast = kNoEntry;
        // Of a block container with many children: where each child started in the last flow, so
        // that a flow after a change below visits only the children that changed.
        core::Ptr<BlockFlowMemo, BlockFlowMemoDelete> flow;

        // The index of the first valid entry whose key equals the key, or kNoEntry.
        static uint32_t FindEntry(LayoutBox& box, const LayoutCache& cache, const LayoutCacheKey& key) noexcept;
    };

    // Bits of LayoutBox::dependencyFlags.
    enum : uint8_t
    {
        kDependencyFlagsValid = 1,
        kDependsOnPercentageBlockSize = 2,
        kHasStickyInside = 4,
        // A negative (or calculated) vertical margin: content of the subtree may stand above the
        // box's content top, where floats of the surrounding formatting context reach.
        kMayRiseAboveContent = 8,
    };

    // The HTML elements layout formats apart from others, as a box records its node's name once
    // instead of comparing the element's name at every question.
    enum class LayoutHtmlName : uint8_t
    {
        Other = 0,
        Body = 1,
        Button = 2,
        Fieldset = 3,
    };

    // What few boxes hold, apart from the box: a page's every element, text and anonymous box is a
    // LayoutBox, and these fields made each one a size class larger (640 bytes for 560).
    struct LayoutBoxRareData
    {
        // A fieldset's: the gap its rendered legend leaves in the top border, from x start to end.
        float legendGapStart = 0;
        float legendGapEnd = 0;
        uint8_t hasLegendGap = 0;
        // A block container's styles of its first formatted line, derived from its fragments' styles.
        core::Array<DerivedStyle> derivedStyles;
        // The root's map from nodes to their boxes, built on first use, and the append count it was built under.
        core::Ptr<core::HashMap<const dom::Node*, LayoutBox*>> nodeMap;
        uint64_t nodeMapAppendCount = 0;
    };

    class LayoutBox
    {
    public:
        LayoutBox(BoxKind boxKind, const style::ComputedStyle* boxStyle, bool isAnonymous) noexcept
            : kind(boxKind), anonymous(isAnonymous || boxKind == BoxKind::AnonymousBlock ? 1 : 0), style(boxStyle)
        {
        }
        ~LayoutBox();
        LayoutBox(const LayoutBox&) = delete;
        LayoutBox& operator=(const LayoutBox&) = delete;

        // What a relayout reads of every box it passes (the builder's reuse checks, block flow,
        // the result cache) comes first, together, so that walking a parent's kept children
        // touches a few cache lines of each rather than most of them.
        BoxKind kind;
        uint8_t anonymous;
        // Set once the box has received a layout result (inline layout sets it on the inline boxes it places).
        uint8_t hasLayoutResult = 0;
        uint8_t dependencyFlags = 0;
        // The box-tree builder's memo of whether the subtree can be reused: the verdict (1 yes),
        // for the build reuseVerdictBuild.
        uint8_t reuseVerdict = 0;
        // Set when this box or one below it (the marker included) holds pictures, replaced content
        // or a form control, whose answers may change without a restyle: the reuse checks look only
        // where it is set. Raised on the ancestors by AppendChild and SetMarker.
        uint8_t currencyChecks = 0;
        uint8_t isReplaced = 0;
        uint8_t isRenderedLegend = 0;
        LayoutBox* parent = nullptr;
        // The computed style of the element or generated content; null for anonymous boxes.
        const style::ComputedStyle* style;
        // What the box was made for, recorded by the builder (SetSource); may be null for anonymous boxes.
        const style::StyledNode* styledNode = nullptr;
        core::Array<LayoutBox*> children; // owned, in document order
        LayoutBox* marker = nullptr;      // owned: the outside list marker, not among the children
        // Created by the first store (LayoutCache()); dropped with the box.
        core::Ptr<browser::layout::LayoutCache> layoutCache;
        LayoutRect content;
        BoxSides padding;
        BoxSides border;
        BoxSides margin;
        // The content origin the contents were last laid out against, moved with them: a reuse of
        // remembered contents moves them from here to the box's new content origin.
        LayoutPoint contentsOrigin;
        uint32_t clearancePass = 0;
        // Block flow's memo of whether the box's margins collapse through it, for one pass.
        mutable uint32_t collapseThroughPass = 0;
        mutable uint8_t collapsesThrough = 0;
        uint8_t percentageBasisMark = 0;
        uint8_t flexedColumnContainerMark = 0;
        // Set by table layout on a box whose content it moved and shrank: it clips its content and
        // counts as a scroll container whatever its style.
        uint8_t clipsContent = 0;
        // Of an inline split around block-level content, only the first piece starts it and only the last ends it.
        uint8_t startsInline = 1;
        uint8_t endsInline = 1;
        // What SetSource found the box's node to be: one of the HTML elements layout treats apart.
        LayoutHtmlName htmlName = LayoutHtmlName::Other;
        // On a root the builder returned: the kinds of sources it was built with (0 unknown).
        uint8_t builtSources = 0;
        // The build reuseVerdict holds for.
        uint32_t reuseVerdictBuild = 0;
        // The build whose reuse index has taken in this box's children.
        uint32_t indexedBuild = 0;
        // On a block lifted out of an inline box: the inline piece just before it.
        LayoutBox* enclosingInline = nullptr;
        uint32_t columnSpan = 1;
        uint32_t rowSpan = 1;
        // A text box's byte range of its text, clamped when used.
        uint64_t textStart = 0;
        uint64_t textLength = 0;
        uint8_t hasTextRange = 0;
        // Whether the box was made floating or absolutely or fixed positioned (SetSource): a later
        // build tells from it whether a new box takes this one's place among its siblings, without
        // reading this box's style, which may be gone by then.
        uint8_t builtOutOfFlow = 0;
        // (Kept here, beside the other bytes, to keep the box in its size class.) The static
        // position's direction, and whether startPosition is set.
        uint8_t staticPositionRtl = 0;
        uint8_t hasStartPosition = 0;
        // The place of the box's styled node among its styled parent's children when the box was
        // built or last taken over: with the parent's list unchanged since, the place still holds.
        uint32_t builtPlace = 0;
        core::Array<LineBox> lines;
        core::Array<CollapsedBorderSegment> collapsedBorders;
        ReplacedContent replaced;
        // What few boxes hold (see Rare()); null for most.
        core::Ptr<LayoutBoxRareData> rareData;
        core::Array<PictureHandle> backgroundPictures;
        PictureHandle borderImagePicture = nullptr;
        // Where an out-of-flow positioned box would have stood in flow; x is its start edge.
        LayoutPoint staticPosition;
        // Set by flex and grid containers on positioned children: the rectangle auto insets align in.
        LayoutRect staticRect;
        uint8_t staticRectAlignX = 0;
        uint8_t staticRectAlignY = 0;
        uint8_t hasStaticRect = 0;
        uint8_t queued = 0;
        float inlineAscent = 0;
        // Present on grid containers only.
        core::Ptr<GridResult> gridResult;
        // Present on subgrid items only: written by the parent grid's layout, replaced or dropped at
        // its next one.
        core::Ptr<SubgridInfo, SubgridInfoDelete> subgridInfo;
        float inlineDescent = 0;
        // The relative offset its formatting context moves the box by: an inline-level box's own,
        // which its line's fragments add; a block-level box's (with the inlines a block was lifted
        // out of), moved by once laid out. Baselines read through the box take it out again, since
        // a relative offset moves only what is drawn.
        LayoutPoint relativeOffset;
        LayoutPoint stickyOffset;
        float baselineShift = 0;
        LayoutPoint startPosition;
        IntrinsicCache intrinsicCache;
        uint64_t serial = NextLayoutBoxSerial();
        // On a table with collapsed borders: the borders resolved last time and what they came from.
        // Handed on to the box built for the same table next time.
        mutable core::Ptr<CollapsedBorderMemo, CollapsedBorderMemoDelete> collapsedBorderMemo;
        uint32_t paintStamp = 0;
        uint8_t paintFlags = 0;
        // A sticky box held at its start inset against the viewport on the vertical axis, with no
        // horizontal inset: while it stays so, it keeps its place in the view whatever the
        // vertical scroll. stickyPaintedInView: the last paint recorded it in the view's space.
        uint8_t stickyPinned = 0;
        uint8_t stickyPaintedInView = 0;
        // The paint phase's memo of how far up and down the subtree can paint (its ink bounds, in
        // the space the box is painted in), valid while inkStamp equals the page's geometry stamp;
        // inkFlags holds its bits (unbounded, holds an out-of-flow box). ForgetInkBounds drops it
        // here and above.
        uint8_t inkFlags = 0;
        uint32_t paintValue = 0;
        uint32_t inkStamp = 0;
        float inkTop = 0;
        float inkBottom = 0;

        // The style the queries read: none for an anonymous box.
        const style::ComputedStyle* StyleForQueries() const noexcept { return anonymous ? nullptr : style; }
        // A box has a styled node when the builder recorded one, or a DOM node or style for it.
        bool HasStyledNode() const noexcept { return styledNode != nullptr || style != nullptr || m_node != nullptr; }

        // Records what the box was made for: the styled node, its DOM node and, for generated
        // content, its text (which must live as long as the styled node).
        void SetSource(const style::StyledNode* source, const dom::Node* node, core::StringView generatedText = {}) noexcept;
        const dom::Node* Node() const noexcept { return m_node; }

        // Takes ownership of the child, appends it and drops the node map of this box and every
        // ancestor (maps made before any append are rebuilt by the next query).
        LayoutBox* AppendChild(core::Ptr<LayoutBox> child);
        // Takes ownership of the outside list marker, replacing any earlier one.
        LayoutBox* SetMarker(core::Ptr<LayoutBox> markerBox);
        // Sets currencyChecks here and on the ancestors up to the first that has it.
        void NoteCurrencyChecks() noexcept;
        void SetReplaced(const ReplacedContent& content);

        // Some child of kind 0, 1 or 6 is anonymous, has no style or is in flow.
        bool HasInFlowBlockChild() const noexcept;
        // A text box without a styled node, or whose text (within its range) is only spaces,
        // tabs, line feeds, form feeds and carriage returns.
        bool IsCollapsibleWhitespaceText() const noexcept;
        // The text a text box shows: its DOM text's data or its generated text, restricted to
        // the range; empty for other boxes and boxes without a styled node.
        core::StringView Text() const noexcept;
        // The first non-anonymous box made for the DOM node, or null. On the root the node map
        // answers (built on first use, the first box in document order winning); elsewhere a
        // depth-first search of the subtree, the marker left out.
        LayoutBox* FindBoxForNode(const dom::Node* node);
        // Bits kDependencyFlagsValid, kDependsOnPercentageBlockSize, kHasStickyInside and kMayRiseAboveContent over the
        // subtree (marker included), computed once and cached in dependencyFlags.
        uint8_t DependencyFlags();
        // The margin box rectangle.
        LayoutRect MarginBox() const noexcept;
        // Moves the box and its subtree (marker, line boxes and fragments, static position and
        // rectangle, collapsed border rectangles) by the offset; a zero offset touches nothing.
        void MoveBy(float dx, float dy) noexcept;
        // Drops the paint phase's ink bounds of this box and of every ancestor, after a change to
        // what the box paints that moved nothing (a swapped paint-only style).
        void ForgetInkBounds() noexcept;

        // The layout result cache, created on first use with the empty entries asked for (four
        // unless one is enough), and grown to that many when it holds fewer.
        browser::layout::LayoutCache& LayoutCache(uint32_t entryCount = 4);

        // A grid container, in flow, whose parent is a grid container and whose template in the
        // axis (1 columns, 0 rows) is "subgrid". Any other "subgrid" template counts as "none".
        bool IsSubgridIn(uint32_t axis) const noexcept;
        // The margin ("auto" as 0), border (when drawn) and padding on the start side (left or
        // top) and end side (right or bottom) of the axis; percentages against base.
        EdgeExtents SubgridEdges(float base, uint32_t axis) const noexcept;

        // Floats, not absolutely or fixed positioned, and not a flex or grid item.
        bool IsFloating() const noexcept;
        // Absolutely or fixed positioned, or floating.
        bool IsOutOfFlow() const noexcept;
        // A transform, filter or containment makes this box the containing
        // block of absolutely and fixed positioned descendants.
        bool HasTransformOrContainment() const noexcept;
        // The content rectangle grown by the paddings.
        LayoutRect PaddingRect() const noexcept;
        // The padding rectangle grown by the borders.
        LayoutRect BorderRect() const noexcept;

        // Atomic layout: the boxes whose layout needs more than a block container's; the absolute
        // baseline of the first line; the first line box of the box or of its first in-flow
        // block-level descendants; moving the contents (lines, marker, children) but not the box.
        bool HasComplexLayout();
        core::Optional<float> FirstBaseline() const noexcept;
        const LineBox* FirstLineBox() const noexcept;
        void MoveContents(float dx, float dy) noexcept;
        void MoveContentsDown(float dy) noexcept;
        // Flex layout: a child (looking through anonymous boxes) has a percentage height,
        // min-height or max-height, or this column flex container has an item with a percentage
        // flex-basis; in quirks mode the search goes down through auto-height blocks.
        bool HasPercentBlockSizes() const;
        // Tables: the first row among the children, looking into row groups in order; null when none.
        LayoutBox* FirstRow() const noexcept;

        // Queries of a laid-out tree. A null box stands for the viewport. Rectangles are
        // (x, y, width, height) in document coordinates. The walks keep their own stacks and
        // may raise core::OutOfMemory.
        // Moves sticky boxes to their offsets for the scrollport; true when any box moved. A
        // sticky box inside a scroll container sticks to that container's scrollport, where
        // offsets put it. With stale, also tells whether the last recorded picture no longer
        // shows them: a box moved that was not painted in the view's space and pinned there
        // still, or (horizontal) a box painted in the view's space while the scroll's x changed.
        bool UpdateStickyPositions(const LayoutRect& scrollport, const LayoutRect& viewport, ScrollOffsets& offsets,
                                   bool fresh, bool* stale = nullptr, bool horizontal = false);
        bool HasStickyBox() const;
        // Raises right and bottom to the scrollable overflow of the box's content, and lowers left
        // and top to it when given (a box whose scroll origin is at its right or bottom edge).
        void ExtendScrollableOverflow(float originX, float originY, float& right, float& bottom, float* left = nullptr,
                                      float* top = nullptr) const;
        LayoutBox* FindBodyBox() const noexcept;
        LayoutBox* ContainingBox() const noexcept;
        LayoutBox* EnclosingScrollContainer() const noexcept;
        bool IsScrollContainer() const noexcept;

        // Drops the node map of this box and every ancestor (box reuse empties a child slot).
        void DropNodeMaps() noexcept;

        // The box's rare data, made on first use.
        LayoutBoxRareData& Rare()
        {
            if (!rareData)
                rareData = core::Ptr<LayoutBoxRareData>(new LayoutBoxRareData());
            return *rareData;
        }
        bool HasLegendGap() const noexcept { return rareData && rareData->hasLegendGap != 0; }

    private:
        void MoveOwnFieldsBy(float dx, float dy) noexcept;

        const dom::Node* m_node = nullptr;
        core::StringView m_generatedText;
    };

    // The rectangle transforms refer to, chosen by the style's transform-box:
    // content for content-box and fill-box, the border box otherwise.
    LayoutRect TransformReferenceBox(const LayoutBox& box) noexcept;
}
