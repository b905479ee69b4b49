#pragma once

// browser::layout::LineBuilder: lays out the inline content of one block container into line
// boxes. The formatting-context dispatcher makes one builder per block container whose children
// are inline-level, passes every child to AddBox in order and calls Finish, which replaces the
// block's lines and returns the height they take.
//
// Text becomes words, spaces, tabs and forced breaks by the text's white-space; lines break only
// at white space, zero-width spaces, soft hyphens, wbr elements, atomic inlines and forced breaks
// (never elsewhere inside a word: a word wider than the line overflows it). A line broken at a
// soft hyphen ends in a hyphen that takes its width; elsewhere a soft hyphen takes none. Finished
// lines are aligned, justified, reordered by the bidirectional algorithm and aligned vertically;
// floats met among the inline content are placed in the block formatting context's float area
// and narrow the lines beside them. All positions are document coordinates.
//
// Nothing here reports an error: malformed UTF-8 is decoded leniently and content that does not
// fit overflows its line. A failed allocation raises core::OutOfMemory, with the block's old
// lines left untouched until Finish replaces them; the measurer's failures pass through. The
// inline tree is walked with an explicit stack, so deep nesting is safe.

#include "browser/layout/BoxSizing.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/LayoutRecords.h"
#include "browser/layout/LineBox.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
    struct TextOverflowSide;
}

namespace browser::layout
{
    class LayoutContext;
    class TextMeasurer;

    // Lays an atomic inline, inline table or float out in its own formatting context within the
    // available width, with its margin box at the origin; returns its baseline measured from the
    // top of its margin box. The layout context passes its own; without one the box keeps the
    // geometry it has and its baseline is the bottom of its margin box.
    using AtomicInlineLayout = float (*)(LayoutContext* context, LayoutBox& box, float availableWidth,
                                         OptionalSize containingHeight);

    // The style of a text or line break box with its font's ascent and descent and the used line
    // height (the style's line-height, or the font's normal line height).
    struct TextStyleInfo
    {
        const style::ComputedStyle* style = nullptr;
        float ascent = 0;
        float descent = 0;
        float lineHeight = 0;
    };

    // The last fragment with a positive width that is text or atomic (an atomic inline, an
    // inline table or a replaced box).
    core::Optional<uint64_t> LastVisibleFragment(const core::Array<LineFragment>& fragments) noexcept;
    // Runs of line breaks in a text-overflow string: removed between two wide characters that are
    // not Korean, else one space.
    core::String TransformSegmentBreaks(core::StringView text);
    // The spaces of a text run that justification widens: U+0020 and U+00A0.
    uint64_t CountJustifiedSpaces(core::StringView text) noexcept;
    // The block's first formatted line is also an ancestor's, and that ancestor has ::first-line
    // styles: the block's lines depend on more than its own subtree.
    bool TakesFirstLineFromAncestor(const LayoutBox& block) noexcept;

    // The non-replaced inline boxes that enclose a block's fragments, each entered once with its
    // nearest enclosing inline box and its depth below the block, so that walks up the inline
    // boxes stay linear however deep they nest. A parent's entry always precedes its children's.
    class InlineAncestry
    {
    public:
        static constexpr uint64_t kNone = UINT64_MAX;
        struct Entry
        {
            LayoutBox* box = nullptr;
            uint64_t parent = kNone;
            uint64_t depth = 0;
        };

        explicit InlineAncestry(const LayoutBox& block) noexcept : m_block(block) {}
        // The entry of a non-replaced inline box inside the block, or kNone for any other box.
        uint64_t Of(LayoutBox* box);
        // The nearest entry enclosing both, or kNone.
        uint64_t Common(uint64_t a, uint64_t b) const noexcept;

        core::Array<Entry> entries;

    private:
        const LayoutBox& m_block;
        core::HashMap<LayoutBox*, uint64_t> m_index;
    };

    class LineBuilder
    {
    public:
        // floats is the block formatting context's float area (null: no floats); out-of-flow
        // boxes met among the inline content are appended to outOfFlow. The containing-block
        // height is taken over and the caller's copy cleared.
        LineBuilder(LayoutBox& block, TextMeasurer& measurer, bool indentEnabled, FloatArea* floats,
                    core::Array<LayoutBox*>& outOfFlow, LayoutContext* context, OptionalSize& containingHeight,
                    AtomicInlineLayout atomicLayout = nullptr);
        LineBuilder(const LineBuilder&) = delete;
        LineBuilder& operator=(const LineBuilder&) = delete;

        // One inline-level child of the block (parent null), with its descendants.
        void AddBox(LayoutBox& box, LayoutBox* parent = nullptr);
        // Ends the last line, completes positions and moves the lines into lines (the block's
        // line array; its old lines are destroyed first); returns the height the lines take below
        // the content top.
        float Finish(core::Array<LineBox>& lines);

        // Steps shared by the text runs, line breaking, reordering and justification.
        void AddCollapsibleText(LayoutBox& box, LayoutBox* parent, const TextStyleInfo& info, core::StringView text);
        void AddPreservedText(LayoutBox& box, LayoutBox* parent, const TextStyleInfo& info, core::StringView text);
        // With leadingSpace the fragment starts with a space of spaceWidth before the text's width.
        void AddTextFragment(LayoutBox& box, LayoutBox* parent, const TextStyleInfo& info, core::StringView text,
                             float width, bool leadingSpace, float spaceWidth = 0);
        void EmitPendingSpace();
        void FinishLine();
        void CommitForcedBreak();
        // Takes the band for a line of the height; false, with the old band kept, when content
        // reaching advance does not fit it.
        bool FitBand(float height, float advance);
        // Moves the line down so that its document top is at least absoluteTop; false when it
        // did not move down.
        bool MoveLineTopDownTo(float absoluteTop);
        void MoveBelowFloats(float width, float height);
        void MoveBelowFloatsForWidth(float width);
        float MeasureFollowingUnbreakable(const LayoutBox& box);
        const LayoutBox* NextSiblingInLine(const LayoutBox& box) noexcept;
        float MeasureRestCollapsed(core::StringView text, const style::ComputedStyle& style);
        float CurrentLineHeight() const noexcept;
        // The pen after the space placed before the pending start edges (0: none) and those edges,
        // added as placing them adds them.
        float PenAfterPendingEdges(float spaceBefore) const noexcept;
        void TrimTrailingSpace();
        // The line being wrapped at the soft hyphen that ends fragment m_softHyphenFragment: it
        // shows the hyphen there, and what follows on the line moves past it.
        void ShowHyphen();
        // Moves the fragments after index, and the out-of-flow boxes placed after them, by the
        // change in the line's advance.
        void ShiftLineAfter(uint64_t index, float delta) noexcept;
        // Whether the line ends in a text fragment whose last character is neither white space
        // nor a line break: a soft hyphen that follows continues its word.
        bool LineEndsInWord() const noexcept;
        // What the piece of a word that a soft hyphen ends needs after it to stay on this line
        // when it reaches advance: the hyphen, or less when the rest of the word (in rest, the
        // text after the piece, and what follows the box) is narrower; none when white space
        // follows. preserved: the text's white space is preserved.
        float SoftHyphenFollowing(LayoutBox& box, const style::ComputedStyle& style, core::StringView rest,
                                  bool preserved, float advance);
        // The text fragment just added ends with a soft hyphen at the pen.
        void MarkSoftHyphenBreak(const style::ComputedStyle& style) noexcept;
        float BaselineShift(const LayoutBox& box, const LineFragment* fragment);
        void ReorderLine();
        void PlaceEdgeFragments();
        void Justify();
        // side 0 the right edge, 1 the left edge; with force the hanging white space of pre-wrap
        // text goes first and the marker is added even when nothing overflows.
        void ApplyTextOverflow(LineBox& line, const style::TextOverflowSide& value, uint8_t side,
                               const style::ComputedStyle& markerStyle, bool force);
        // The first-line style that applies over style on the block's first line (style itself without one).
        const style::ComputedStyle* FirstLineStyle(const style::ComputedStyle* style);
        float MeasureFragmentText(const LineFragment& fragment, core::StringView text, uint64_t characters);
        bool TruncateFragment(LineFragment& fragment, float width, bool keepEnd, bool force);

    private:
        struct PendingEdge
        {
            LayoutBox* box = nullptr;
            LayoutBox* parent = nullptr;
            float margin = 0;
            float width = 0;
        };

        void CollectFirstLineStyles();
        const style::ComputedStyle* FragmentStyle(const style::ComputedStyle* style);
        TextStyleInfo StyleInfoOf(const LayoutBox& box);
        // A fragment at the pen with the style's line height, ascent and descent, its
        // baseline centred in the line height.
        LineFragment FragmentAtPen(const TextStyleInfo& info, float width) const noexcept;
        const style::ComputedStyle& StyleOrBlock(const LayoutBox* box) const noexcept;
        bool WrapAllowedBetween(LayoutBox* spaceBox, LayoutBox& other);

        void OpenInlineBox(LayoutBox& box, LayoutBox* parent);
        void CloseInlineBox(LayoutBox& box, uint64_t openSerial);
        void FlushPendingEdges();
        void AddEdgeFragment(LayoutBox& box, float margin, float width, bool isStart);
        bool HasFragmentsOf(uint64_t openSerial) const noexcept;
        void AddAtomicInline(LayoutBox& box, LayoutBox* parent);
        void AddLineBreak(LayoutBox& box, LayoutBox* parent);
        void AddLeaf(LayoutBox& box, LayoutBox* parent);
        float LayOutAtomic(LayoutBox& box);
        void PlaceFloat(LayoutBox& box);
        void PositionFloat(LayoutBox& box, float top);
        void PlaceOutOfFlow(LayoutBox& box, LayoutBox* parent);
        // A box placed in the line after the pending space (an out-of-flow box's static position,
        // an empty inline box) comes after that space: it is placed now, as text follows it.
        void PlaceSpaceBeforeEmptyBox();
        LineFragment& AppendFragment(LineFragment&& fragment, bool insideOpenBoxes = true);
        void BreakIfNotFitting(float width);

        // The float area: band edges, placement and bottoms, in document coordinates.
        void TakeBand(float top, float height);
        bool FloatsNarrowBand() const noexcept;
        bool NextFloatBottomBelow(float y, float& bottom) const noexcept;
        float LowestFloatBottom(uint8_t sides) const noexcept;
        LayoutPoint PlaceInFloatArea(float width, float height, float top, bool isLeft) const noexcept;
        void AddToFloatArea(const LayoutRect& marginBox, bool isLeft);
        // Without floats beside the line the content width itself, not the difference of the
        // edges' document coordinates, which rounds.
        float BandWidth() const noexcept
        {
            return FloatsNarrowBand() ? m_lineRight - m_lineLeft : m_contentWidth;
        }
        float AbsoluteLineTop() const noexcept { return m_contentTop + m_lineTop; }
        void ApplyIndent();

        void FinishPositions();
        void ApplyBlockTextOverflow();

        LayoutBox& m_block;
        TextMeasurer& m_measurer;
        FloatArea* m_floats;
        core::Array<LayoutBox*>& m_outOfFlow;
        LayoutContext* m_context;
        AtomicInlineLayout m_atomicLayout;
        const style::ComputedStyle* m_style;
        core::Array<FirstLineStyleRecord> m_firstLineStyles;
        OptionalSize m_containingHeight;

        float m_contentLeft = 0;
        float m_contentTop = 0;
        float m_contentWidth = 0;
        float m_strutAscent = 0;
        float m_strutDescent = 0;
        uint8_t m_textAlign = 0;
        bool m_canWrap = true;
        float m_lineLeft = 0;
        float m_lineRight = 0;

        core::Array<LineBox> m_lines;
        core::Array<LineFragment> m_fragments;
        core::Array<LayoutBox*> m_deferredFloats;
        core::Array<PendingEdge> m_pendingEdges;
        // The inline-level out-of-flow boxes of the current line, each with the number of
        // fragments before it, so that trimming the line's trailing space moves them too.
        struct LineOutOfFlow
        {
            LayoutBox* box = nullptr;
            uint64_t fragmentsBefore = 0;
        };
        core::Array<LineOutOfFlow> m_lineOutOfFlow;
        core::Array<uint32_t> m_bidiCarryOver;

        float m_penAdvance = 0;
        float m_endReserve = 0;
        float m_lineTop = 0;
        float m_indent = 0;
        bool m_indentEnabled = false;
        bool m_breakAfterLast = true;
        bool m_lineHasContent = false;
        bool m_forcedBreakPending = false;
        uint8_t m_breakClearance = 0;
        bool m_wordPlaced = false;
        bool m_noMerge = false;
        bool m_spacePending = false;
        bool m_lastWasSpace = false;
        bool m_wrapped = false;
        bool m_lineFinishedOnce = false;
        bool m_endingForcedBreak = false;
        bool m_reordered = false;

        // The pen is right after a soft hyphen that ends a piece of a word (in fragment
        // m_softHyphenFragment, of text in m_softHyphenStyle): a line wrapped now breaks there.
        bool m_softHyphenBreak = false;
        uint64_t m_softHyphenFragment = 0;
        const style::ComputedStyle* m_softHyphenStyle = nullptr;

        const style::ComputedStyle* m_pendingSpaceStyle = nullptr;
        LayoutBox* m_pendingSpaceBox = nullptr;
        LayoutBox* m_pendingSpaceParent = nullptr;

        // Fragments that belong to the inline boxes open when they were added are numbered, so
        // that an inline box can tell at its end whether the current line holds any of its own.
        // The tallest fragment of the current line, kept as fragments are added.
        float m_tallestFragment = 0;
        uint64_t m_fragmentSerial = 0;
        uint64_t m_lineStartSerial = 0;

        // Where the lookahead last found a box among its siblings: walks go forward, so the next
        // question is usually answered near there.
        const LayoutBox* m_siblingParent = nullptr;
        // The inline boxes met so far, for the nearest common ancestor of a pending space and a word.
        InlineAncestry m_ancestry;
        uint64_t m_siblingIndex = 0;
    };
}
