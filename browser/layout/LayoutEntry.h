#pragma once

// browser::layout::LayOut: lays a whole box tree out for a viewport. It sets up the initial
// containing block (the viewport) and a layout context per pass, lays out the root box in flow
// (or as a float, or as a positioned box), then the absolutely and fixed positioned boxes, and
// repeats the pass while a formatting context asks for another one, at most eight times in all;
// finally it applies sticky offsets for the scroll positions of the viewport and of the scroll
// containers (as their elements keep them). The box queries the page asks of the finished tree
// (scrollable overflow, body box, containing box, scroll containers, sticky offsets) are members
// of browser::layout::LayoutBox; a scroll container's range and the element whose offset it
// follows are the functions below, which the page's scrolling shares.
//
// LayOut changes the tree in place and keeps nothing beyond the call. It raises
// core::OutOfMemory and passes on the measurer's failures; the thread's layout run and pass
// numbers are restored on every way out. A null root lays out nothing.
//
// CheckLayout is the layout check: a tree laid out incrementally (boxes reused, results taken
// from the caches) against a fresh tree of the same styled tree laid out with every cache off.
// It only reads the checked tree; the same failures as LayOut escape.

#include "browser/layout/LayoutBox.h"
#include "core/String.h"

namespace browser::dom
{
    class Element;
}

namespace browser::style
{
    class StyledNode;
}

namespace browser::layout
{
    class TextMeasurer;
    class ImageSource;
    class ControlSource;

    // The most passes one LayOut runs.
    inline constexpr uint32_t kMaxLayoutPasses = 8;

    // The sticky boxes follow scrolls, or without it the scroll offsets stored on the elements;
    // scrolls is asked only once the boxes stand where this layout puts them, so it may keep
    // what it answers for the laid-out tree.
    void LayOut(LayoutBox* root, float viewportWidth, float viewportHeight, TextMeasurer* measurer, float scrollX,
                float scrollY, ScrollOffsets* scrolls = nullptr);

    // A scroll container's largest scroll offset per axis: how far its scrollable overflow
    // reaches past its padding box, on the axes whose overflow scrolls. Walks the box's subtree.
    LayoutPoint ScrollContainerRange(const LayoutBox& box);
    // The element whose scroll offset moves a scroll container's content; null for any other box
    // (anonymous, replaced, or without overflow that scrolls).
    dom::Element* ScrollOffsetOwner(const LayoutBox& box) noexcept;
    // A stored scroll offset within 0 and its range; NaN gives 0.
    float ClampScrollOffset(float value, float maximum) noexcept;

    // Builds a fresh box tree of the styled tree, lays it out as LayOut does with the caches off
    // and compares it with current. Null when they match (or the styled tree makes no boxes);
    // otherwise the fresh tree, which the caller adopts in place of current, with message
    // describing the first difference.
    core::Ptr<LayoutBox> CheckLayout(const style::StyledNode* styledRoot, ImageSource* images, ControlSource* controls,
                                     const LayoutBox& current, float viewportWidth, float viewportHeight,
                                     TextMeasurer* measurer, float scrollX, float scrollY, core::String& message);
}
