#pragma once

// browser::paint::PaintDocument: the paint phase. It walks a laid-out box
// tree and records its drawing into a DisplayList in the CSS painting order:
// the canvas background, then per stacking context its negative z-index
// layers, in-flow block decorations, floats, inline content, and its zero and
// positive z-index layers, then outlines, then the top layer. Boxes with
// opacity, filters, transforms or blending become layers; clips, scroll
// offsets and overlay scrollbar thumbs follow the scroll containers.
//
// The phase records and never draws. It reads the box tree and computed
// styles and writes only each box's per-pass cache (paintStamp, paintFlags,
// paintValue), valid while a PaintPass is current, and, when it culls, each
// box's ink bounds (inkStamp and the ink fields), valid for one geometry. Missing sources are
// skipped: no scroll source means no scroll offsets or scrollbars, no frame
// source no nested frames, no control painter no form controls, no cue
// source or no text measurer no media cues, no text measurer the fixed
// measurer's metrics for text. Layers nested more than 256 deep
// are not painted (each costs several stack frames). Only core::OutOfMemory passes
// through; the clip entries are then left unbalanced and the list partial.
// Main thread only.

#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/ScrollOffsets.h"
#include "browser/paint/DisplayList.h"

#include "core/Array.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::layout
{
    class LayoutBox;
    class TextMeasurer;
}

namespace browser::media
{
    struct ShowingCue;
}

namespace browser::paint
{
    // The page's pictures as painting needs them.
    class PictureSource
    {
    public:
        virtual ~PictureSource() = default;
        // The SVG render picture behind a picture made from an SVG image; null for raster pictures.
        virtual SVGPictureRef SVGPictureFor(const vyr::graphics::Image* picture) = 0;
    };

    // The page's scroll positions of scroll containers, and whether it paints scrollbars.
    class ScrollSource : public layout::ScrollOffsets
    {
    public:
        // Scrollbars are painted only while this is on.
        virtual bool ScrollbarsShown() = 0;
    };

    // The page's nested frames.
    class FrameSource
    {
    public:
        virtual ~FrameSource() = default;
        // Records the frame shown by the element into the list and writes its
        // scroll offset; false when the element shows no frame.
        virtual bool PaintFrame(const dom::Element& element, DisplayList& list, core::Vector2<float>& scroll) = 0;
    };

    // The page's media elements and the text-track cues they show.
    class CueSource
    {
    public:
        virtual ~CueSource() = default;
        // The cues the video or audio element shows now; null or empty when it shows none.
        virtual const core::Array<media::ShowingCue>* ShowingCues(const dom::Element& element) = 0;
    };

    // The page's form-control view.
    class ControlPainter
    {
    public:
        virtual ~ControlPainter() = default;
        // Records the control of a replaced box flagged as a form control.
        virtual void PaintControl(const layout::LayoutBox& box, DisplayList& list) = 0;
        // Whether the box is a focused control whose own look shows its focus (a field's
        // underline), which then stands for the theme's outline-style: auto ring: no ring of the
        // theme's is drawn round it.
        virtual bool ShowsOwnFocus(const layout::LayoutBox& box) = 0;
    };

    struct ClipEntry
    {
        uint64_t itemCount = 0;
        // The scroll container whose overflow clip this is, or null.
        const layout::LayoutBox* box = nullptr;
        uint8_t originPushed = 0;
    };

    struct PaintContext
    {
        core::Array<ClipEntry> clipEntries;
        DisplayList* list = nullptr;
        float viewportX = 0;
        float viewportY = 0;
        float viewportWidth = 0;
        float viewportHeight = 0;
        // The viewport's scroll position: a sticky box pinned to the viewport is recorded in the
        // view's space (as a fixed box is), so a scroll that keeps it pinned keeps the list right.
        float scrollX = 0;
        float scrollY = 0;
        FrameSource* frames = nullptr;
        core::Array<layout::LayoutBox*> topLayer;
        uint8_t paintingTopLayer = 0;
        PictureSource* pictures = nullptr;
        ControlPainter* controls = nullptr;
        CueSource* cues = nullptr;
        ScrollSource* scrolls = nullptr;
        uint8_t legendGap = 0;
        // Set for the top-level document: its canvas lies on opaque white, as the view under it
        // does, so a translucent canvas colour is painted over white here and comes out the same
        // whatever the view was filled with (the view takes that colour over white as its own).
        uint8_t canvasOnWhite = 0;
        // Null: the fixed measurer below serves.
        layout::TextMeasurer* measurer = nullptr;
        // Layers painted inside one another; past a bound deeper ones are not painted, so that a
        // hostile tree cannot exhaust the stack.
        uint32_t layerDepth = 0;
        // With a stamp (not 0), boxes whose ink lies wholly outside cullRect (in the list's base
        // space: the document's, for a page) are left out; the stamp names the geometry the
        // boxes' remembered ink bounds must have been computed for. Culling is suspended while
        // cullSuspended is above 0 (content recorded in the view's space or under a filter).
        uint32_t inkStamp = 0;
        PaintRect cullRect;
        uint32_t cullSuspended = 0;
        layout::FixedTextMeasurer fixedMeasurer;

        layout::TextMeasurer& Measurer() noexcept;
    };

    // Makes a new paint-pass generation current for its lifetime (0 skipped
    // on wrap-around) and restores the previous one when it ends, also when
    // an exception passes.
    class PaintPass
    {
    public:
        PaintPass() noexcept;
        ~PaintPass();
        PaintPass(const PaintPass&) = delete;
        PaintPass& operator=(const PaintPass&) = delete;

        // 0 outside any pass: then no box predicate is served from the cache.
        static uint32_t Current() noexcept;

    private:
        uint32_t m_previous;
    };

    // Records the whole document under the root box into context.list (with an ink stamp, only
    // what may reach into the cull rectangle).
    void PaintDocument(PaintContext& context, layout::LayoutBox& root);

    // A stamp for a new geometry of a box tree: never 0, never one handed out before (until the
    // counter wraps after 2^32 layouts).
    uint32_t NewInkStamp() noexcept;

    // Box predicates of the paint order (cached per pass in the box).
    bool IsLayer(layout::LayoutBox& box);
    bool CreatesStackingContext(layout::LayoutBox& box);
    int32_t EffectiveZIndex(layout::LayoutBox& box);
    float EffectiveOpacity(const layout::LayoutBox& box) noexcept;
    core::Array<FilterOp> CollectFilters(const layout::LayoutBox& box);
}
