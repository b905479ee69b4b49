#pragma once

// Where the elements of an SVG render tree are, for the geometry queries and the hit tests of
// the page: the bounding box of the nodes an element stands for, and the elements painted under
// a point. Both work in the picture's viewport space, the outermost svg element's content box
// with its origin at 0, 0, for a viewport of the given size, with the same transforms, viewBoxes
// and nested viewports as painting.
//
// A tree is only read. Allocation failures raise core::OutOfMemory; nothing else throws.

#include "browser/graphics/Path.h"
#include "browser/svg/RenderTree.h"

#include "core/Array.h"

namespace browser::dom
{
    class Element;
}

namespace browser::svg
{
    // The union of the element's nodes' bounding boxes (geometry only, strokes left out) taken
    // through their transforms to viewport space; false when no node stands for the element.
    bool ElementBounds(const Picture& picture, const dom::Element* element, float viewportWidth,
                       float viewportHeight, graphics::FloatRect& out);

    // The same box in the element's own user space: its transform and those above it not applied.
    bool ElementUserSpaceBounds(const Picture& picture, const dom::Element* element, float viewportWidth,
                                float viewportHeight, graphics::FloatRect& out);

    // Appends the elements whose nodes take the point under their pointer-events, topmost first,
    // each once (a node of a use element's instance answers as the use element). A shape takes it
    // inside its fill or its stroke outline (dashes, caps and joins included), an image inside its
    // placement; a nested viewport that clips cuts its content off at its edges. Clip paths and
    // masks are not consulted.
    void ElementsAtPoint(const Picture& picture, float viewportWidth, float viewportHeight, float x, float y,
                         core::Array<const dom::Element*>& out);
}
