#pragma once

// Formatting-context dispatch: the layout of one block-level box in normal flow, and the choice
// of how a box's contents are formatted (table, flex, grid, inline content or block flow), with
// the rendered legend of a fieldset, the outside list marker, line clamping and the baselines of
// block containers. browser::layout::LayoutContext is the working record of one layout pass that
// every formatting context receives; it also lays out atomic boxes (inline-blocks, floats,
// markers and legends) at their own origin.
//
// Boxes are laid out in place, in document coordinates. Layout recurses once per level of nested
// block-level boxes; a box deeper than the thread's stack allows is laid out as an empty box.
// Only core::OutOfMemory and the text measurer's failures escape; the boxes keep whatever
// geometry they had reached.

#include "browser/layout/BoxSizing.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/LayoutRecords.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Optional.h"

#include <cstdint>

namespace browser::layout
{
    class TextMeasurer;

    // The containing block that one block-level box is laid out in.
    struct AvailableSpace
    {
        float x = 0;
        float y = 0;
        float width = 0;
        OptionalSize height;
        uint8_t direction = 0;       // 1 rtl
        uint8_t legacyAlignment = 0; // 0 none, 1 left, 2 centre, 3 right
        uint8_t leftFloatsBeside = 0;
        uint8_t rightFloatsBeside = 0;
    };

    // Adjoining vertical margins: the largest positive and the most negative one.
    struct MarginPair
    {
        float positive = 0;
        float negative = 0;

        float Sum() const noexcept { return positive + negative; }
        void Merge(float margin) noexcept;
        void Merge(const MarginPair& other) noexcept;
    };

    struct LayoutContext
    {
        TextMeasurer* measurer = nullptr;
        // The float area of the current block formatting context.
        FloatArea* floats = nullptr;
        // Absolutely and fixed positioned boxes met in flow, laid out after the in-flow pass.
        core::Array<LayoutBox*> positioned;
        // Set by a formatting context that needs the whole pass repeated.
        bool* anotherPass = nullptr;
        float viewportWidth = 0;
        float viewportHeight = 0;
        // The positioned boxes already known to DeduplicatePositioned, and how many entries that covers.
        core::HashMap<LayoutBox*, bool> positionedSeen;
        uint64_t positionedSeenCount = 0;

        // Removes the entries from index first on that occur earlier in the list. Entries before
        // first are remembered between calls, so deduplicating after every positioned box stays
        // linear; a call with first 0 starts afresh.
        void DeduplicatePositioned(uint64_t first = 0);
        void AskForAnotherPass() noexcept;

        // The layout result cache of a box (LayoutBox.h). Full reuse: on a hit the box keeps its
        // subtree, is moved so that its content origin is the position plus the stored relative
        // origin (kinds 2 and above), and result receives what the stored layout returned.
        bool TryReuseLayout(LayoutBox& box, const LayoutCacheKey& key, float& result, LayoutPoint position);
        // Measuring reuse: any valid entry hands back its geometry (content origin relative to
        // the stored position) and result; the box is not touched.
        bool TryReuseGeometry(LayoutBox& box, const LayoutCacheKey& key, LayoutCacheGeometry& geometry,
                              float& result);
        // Remembers the layout just done, with the out-of-flow boxes it appended from firstNew on.
        void StoreLayout(LayoutBox& box, const LayoutCacheKey& key, float result, uint64_t firstNew,
                         LayoutPoint position);
        // Removes repeated boxes from the out-of-flow list from index first on, keeping each
        // box's first occurrence there.
        void DeduplicateOutOfFlow(uint64_t first) noexcept;

        // Lays the box out whole at its own origin (margin box at 0, 0) and returns its
        // baseline, measured from its margin-box top.
        float LayOutAtomicInline(LayoutBox& box, float containingWidth, OptionalSize definiteHeight);
        float LayOutAtomicBox(LayoutBox& box, float containingWidth, OptionalSize definiteHeight);
        // Lays the contents out at the box's current content width; returns the content height.
        float LayOutContentsAtWidth(LayoutBox& box, LayoutPoint previousOrigin, OptionalSize containingHeight,
                                    OptionalSize definiteHeight);

        // Tables: a block-level table whose first top caption (or border box) starts at top; an
        // inline table at its own origin, returning its baseline from its margin-box top.
        void LayOutTable(LayoutBox& table, const AvailableSpace& space, float top);
        float LayOutTableAtomic(LayoutBox& table, float availableWidth);
        float TableUsedWidth(LayoutBox& table, float containingWidth, float availableWidth);
        // side 0 top, 1 bottom; returns the y below the last caption.
        float LayOutCaptions(LayoutBox& table, uint8_t side, float x, float width, float y);
        // halfBorders: the cell's collapsed half-borders, or null for its own borders.
        TableCellResult LayOutTableCell(LayoutBox& cell, float x, float y, float width, float containingWidth,
                                        const BoxSides* halfBorders = nullptr);
        void ApplyTableRelativeOffsets(LayoutBox& table);
    };

    // Lays out a block-level box whose border box starts at top.
    MarginPair LayOutBlockLevelBox(LayoutContext& context, LayoutBox& box, const AvailableSpace& space, float top,
                                   bool topCollapsesWithFirstChild);
    MarginPair LayOutContents(LayoutContext& context, LayoutBox& box, bool topCollapsesWithFirstChild,
                              OptionalSize containingHeight, OptionalSize ownHeight);
    // LayOutContents through the result cache (kind 7): contents laid out at the same width,
    // heights, edges and margins in an earlier run, by a box the box-tree builder kept, are moved
    // from where they were laid out to the box's content origin instead of being laid out again.
    // Only contents that keep to their own subtree take part: no float of the surrounding block
    // formatting context beside them or among them, no percentage block sizes, no ancestor's
    // first line, no layout that depends on more than the width (tables, flex, grid, buttons,
    // fieldsets).
    MarginPair LayOutContentsReusing(LayoutContext& context, LayoutBox& box, bool topCollapsesWithFirstChild,
                                     OptionalSize containingHeight, OptionalSize ownHeight);
    MarginPair LayOutContentsByKind(LayoutContext& context, LayoutBox& box, bool topCollapsesWithFirstChild,
                                    OptionalSize containingHeight, OptionalSize ownHeight);
    // The definite content height the box offers its children's percentages.
    OptionalSize ContentHeightConstraint(const LayoutBox& box, OptionalSize containingHeight);

    void PlaceMarker(LayoutContext& context, LayoutBox& listItem);
    LayoutBox* FindRenderedLegend(const LayoutBox& box) noexcept;
    struct LegendSpace
    {
        float above = 0;
        float below = 0;
    };
    LegendSpace LayOutLegend(LayoutContext& context, LayoutBox& fieldset, LayoutBox& legend);

    // The last baseline of a block container, absolute.
    core::Optional<float> Baseline(const LayoutBox& box) noexcept;
    // A button's contents are centred vertically when the button is taller than they are.
    bool IsCentredButton(const LayoutBox& box) noexcept;

    // The layout of an inline formatting context: the block's inline-level children become its
    // line boxes; returns the height the lines take.
    float LayOutInlineContent(LayoutContext& context, LayoutBox& block, bool indent, OptionalSize definiteHeight);

    // Tables, cells, flex and grid items and independent formatting contexts lay their floats
    // out in an area of their own.
    bool StartsOwnFloatArea(const LayoutBox& box) noexcept;

    // True while the thread's stack has room for one more level of layout.
    bool LayoutStackHasRoom() noexcept;
}
