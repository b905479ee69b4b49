#pragma once

// The steps of the paint phase that its files share: the paint order
// (PaintPhase.cpp), clips and scroll offsets (PaintClipping.cpp), rounded
// boxes, backgrounds and shadows (PaintBackgrounds.cpp), borders and
// outlines (PaintBorders.cpp), lines of text (PaintLines.cpp) and replaced
// content (PaintReplaced.cpp). Private to the paint phase; see PaintPhase.h
// for the contract.

#include "browser/layout/LineBox.h"
#include "browser/paint/PaintPhase.h"
#include "browser/style/ComputedValues.h"

#include <cstdint>
#include <limits>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::paint
{
    // Box terms.
    bool IsEligibleForLayer(const layout::LayoutBox& box) noexcept;
    bool IsFlexOrGridItem(const layout::LayoutBox& box) noexcept;
    bool IsVisibleStyle(const style::ComputedStyle* style) noexcept;
    // A box laid out as one piece on its line: an inline block or table, a replaced inline.
    bool IsAtomicInlineFragmentBox(const layout::LayoutBox& box) noexcept;
    // An inline box whose content flows over lines (not replaced).
    bool IsPlainInlineBox(const layout::LayoutBox& box) noexcept;
    // Where the climb from a block for the text decorations its ancestors give its text ends
    // (lines of text, and the culling bounds that must hold what they draw).
    bool StopsDecorationClimb(const layout::LayoutBox& box) noexcept;
    // The nearest non-anonymous box at or above the box, or null.
    const layout::LayoutBox* NearestStyledBox(const layout::LayoutBox& box) noexcept;
    // The DOM node of the nearest non-anonymous box at or above the box, or null.
    dom::Node* HitTarget(const layout::LayoutBox& box) noexcept;
    RoundedRect BoxBorderRect(const layout::LayoutBox& box) noexcept;
    PaintRect ToPaintRect(const layout::LayoutRect& rect) noexcept;

    // Culling (PaintCulling.cpp): the subtree's ink bounds, made current for the context's stamp
    // from the root down; a box whose bounds lie wholly outside the cull rectangle, in the space
    // the list records in now, paints nothing there and is left out.
    void PrepareInkBounds(layout::LayoutBox& root, uint32_t stamp);
    bool IsCulled(const PaintContext& context, const layout::LayoutBox& box) noexcept;

    // Paint order.
    void PaintLayer(PaintContext& context, layout::LayoutBox& box);
    void PaintContent(PaintContext& context, layout::LayoutBox& box);

    // Clips and scroll offsets.
    void PushClipEntry(PaintContext& context, const layout::LayoutBox* box);
    void PopClipEntry(PaintContext& context, bool withScrollbars);
    bool PushClipProperty(PaintContext& context, const layout::LayoutBox& box);
    bool PushOverflowClip(PaintContext& context, const layout::LayoutBox& box);
    // The axes a scroll container clips its content on.
    void OverflowClipAxes(const layout::LayoutBox& box, bool& clipX, bool& clipY) noexcept;
    uint64_t PushAncestorClips(PaintContext& context, layout::LayoutBox& box);
    void PaintScrollbars(PaintContext& context, const layout::LayoutBox& box);
    // Closes a clip item opened at itemCount: dropped when nothing was recorded inside.
    void CloseClipItem(PaintContext& context, uint64_t itemCount);

    // Rounded boxes, backgrounds and shadows.
    struct BackgroundGeometry
    {
        PaintRect borderBox;
        PaintRect paddingBox;
        PaintRect contentBox;
        bool hasClip = false;
        PaintRect clip;
        bool canvas = false;
        RoundedRect roundedBorderBox;
        float clipInsets[4] = {0, 0, 0, 0};
    };
    RoundedRect ResolveBorderRadii(const style::ComputedStyle& style, const PaintRect& rect);
    RoundedRect InsetRoundedRect(const RoundedRect& shape, float top, float right, float bottom, float left) noexcept;
    RoundedRect OutsetRoundedRect(const RoundedRect& shape, float distance) noexcept;
    RoundedRect BackgroundClipShape(const BackgroundGeometry& geometry, uint8_t clipBox) noexcept;
    void PaintBoxBackground(PaintContext& context, layout::LayoutBox& box);
    void PaintBackground(PaintContext& context, const style::ComputedStyle& style,
                         const core::Array<const void*>* pictures, const BackgroundGeometry& geometry,
                         uint8_t blendMode);
    void PaintBoxShadows(PaintContext& context, const style::ComputedStyle& style, const BackgroundGeometry& geometry,
                         bool inset);
    // The box whose background the canvas paints for this root, or null.
    const layout::LayoutBox* CanvasBackgroundBox(const layout::LayoutBox& root) noexcept;
    bool HasVisibleBackground(const style::ComputedStyle& style);
    // Straight RGBA of a computed colour against the style's color.
    uint32_t ResolvePaintColour(const style::ComputedStyle& style, const style::ComputedColour& colour);

    // Borders and outlines.
    void PaintBorders(PaintContext& context, layout::LayoutBox& box);
    void PaintOutline(PaintContext& context, const layout::LayoutBox& box);
    void PaintBorderSide(PaintContext& context, const PaintRect& rect, uint32_t side, uint8_t style,
                         uint32_t colour);
    uint32_t ShadeBorderColour(uint32_t colour, bool darker) noexcept;

    // Lines of text.
    void PaintLines(PaintContext& context, layout::LayoutBox& block);
    // The enclosing inline boxes of a fragment, nearest first: an edge fragment's own inline box,
    // then its parents up to the block.
    void InlineFragmentChain(const layout::LineFragment& fragment, const layout::LayoutBox& block,
                             core::Array<layout::LayoutBox*>& chain);
    // The baseline of a box of a fragment's chain: a text fragment's own, less the raises of the
    // boxes nearer it (nearerShift); an atomic inline's line's, less the raises of the box and
    // those outside it (all the chain's, totalShift, less the nearer ones).
    inline float InlineBoxBaseline(const layout::LineFragment& fragment, float lineBaseline, bool atomic,
                                   float nearerShift, float totalShift) noexcept
    {
        return atomic ? lineBaseline - (totalShift - nearerShift) : fragment.baseline + nearerShift;
    }

    // Inline boxes (PaintInlineBoxes.cpp). A run is an inline box's rectangle on one line: the
    // pieces of it in fragments that follow each other there.
    struct InlineRun
    {
        layout::LayoutBox* box = nullptr;
        uint64_t line = 0;
        // The index, over the block's lines, of the run's first fragment.
        uint64_t firstFragment = 0;
        // The border box (edges included), and the padding box's top and bottom.
        float x0 = std::numeric_limits<float>::infinity();
        float x1 = -std::numeric_limits<float>::infinity();
        float top = std::numeric_limits<float>::infinity();
        float bottom = -std::numeric_limits<float>::infinity();
        float paddingTop = std::numeric_limits<float>::infinity();
        float paddingBottom = -std::numeric_limits<float>::infinity();
        // How far the atomic inlines inside reach up and down.
        float contentTop = std::numeric_limits<float>::infinity();
        float contentBottom = -std::numeric_limits<float>::infinity();
        // Whether the box's own edge (its border and padding) is drawn on the side.
        bool leftEdge = false;
        bool rightEdge = false;
        // Whether the box starts or ends on the side (else it is broken there), and how wide the
        // box's other rectangles are together on each side of this one, in the box's order.
        bool leftClosed = false;
        bool rightClosed = false;
        float widthLeft = 0;
        float widthRight = 0;
    };
    struct InlineRuns
    {
        core::Array<InlineRun> runs;
        // Per fragment over the block's lines, the runs of its chain (nearest box first):
        // fragmentRuns[fragmentRunStart[i]] up to fragmentRuns[fragmentRunStart[i + 1]].
        core::Array<uint64_t> fragmentRuns;
        core::Array<uint64_t> fragmentRunStart;
    };
    void CollectInlineRuns(const layout::LayoutBox& block, InlineRuns& out);
    // The run's shadows, background and borders.
    void PaintInlineRun(PaintContext& context, const InlineRun& run);
    // The outlines of the inline boxes in the block's lines.
    void PaintInlineOutlines(PaintContext& context, const layout::LayoutBox& block);
    // A list marker's fragment whose text is the symbol of a circle, square, disclosure-open or
    // disclosure-closed marker (and spaces) is drawn as that shape in the colour (PaintMarkers.cpp);
    // false, nothing drawn, for any other fragment.
    bool PaintSymbolMarker(PaintContext& context, const layout::LineFragment& fragment,
                           const style::ComputedStyle& style, uint32_t colour);
    void PaintTextClipMask(PaintContext& context, const layout::LayoutBox& box);

    // Replaced content.
    void PaintReplaced(PaintContext& context, layout::LayoutBox& box);
}
