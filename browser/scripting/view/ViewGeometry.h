#pragma once

// The CSS object model's view bindings: DOMRectReadOnly, DOMRect and DOMRectList; where an
// element's boxes are (client rectangles, client, offset and scroll sizes, checkVisibility);
// scrolling of elements and windows; matchMedia and MediaQueryList; the client rectangles of a
// Range; hit testing (elementFromPoint, elementsFromPoint) and the window's view metrics.
//
// Every answer is read from the layout tree of the page that shows the node's document, after
// ScriptEngine::UpdateLayout brought that page up to date; a node that no page shows, or that has
// no box, answers zeros, empty lists or null. Geometry that scripts see is in CSS pixels held as
// 32-bit floats: layout coordinates (where layout put the boxes), page coordinates (transforms and
// scroll-container offsets applied) and client coordinates (page minus the viewport scroll
// position, except for boxes anchored to the viewport).
//
// Members throw TypeError "Illegal invocation" for a receiver of the wrong kind, and argument
// conversions propagate their errors; the scroll methods settle a promise instead of throwing.
// The services below never throw except OutOfMemory. Main thread only.

#include "browser/layout/LayoutBox.h"
#include "core/Array.h"
#include "core/Vector.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;
    class Value;
    struct CallContext;
}

namespace browser
{
    class Page;
}

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::scripting
{
    class Range;
    class ScriptEngine;
    struct ScriptWindow;

    // ---- rectangles
    // The DOMRectReadOnly and DOMRect interface objects' behaviour.
    void ConstructDOMRectReadOnly(javascript::Value* out, javascript::CallContext* context);
    void ConstructDOMRect(javascript::Value* out, javascript::CallContext* context);
    // A new mutable DOMRect of the rectangle with the DOMRect prototype of the current realm.
    javascript::Value RectToDOMRect(javascript::Runtime* runtime, const layout::LayoutRect& rect);
    // A new DOMRectReadOnly (not mutable) of the rectangle with the given prototype.
    javascript::Object* NewDOMRectReadOnly(javascript::Runtime* runtime, javascript::Object* prototype,
                                           const layout::LayoutRect& rect);
    // A new rectangle object with the given prototype and fields.
    javascript::Object* NewDOMRect(javascript::Runtime* runtime, javascript::Object* prototype, double x, double y,
                                   double width, double height, bool isMutable);
    // When the value is a DOMRect or DOMRectReadOnly: true with x, y, width and height (the
    // geometry clone reads rectangles through this); false for anything else.
    bool ReadDOMRect(const javascript::Value& value, double fields[4], bool& isMutable) noexcept;
    // A new DOMRectList of DOMRects of the rectangles, in order.
    javascript::Value RectsToDOMRectList(javascript::Runtime* runtime, const core::Array<layout::LayoutRect>& rects);

    // ---- element geometry
    // The page of the engine that shows the document at the root of the node's tree (climbing from
    // shadow roots to hosts), with its layout brought up to date; null when none shows it.
    Page* PageOfNode(ScriptEngine& engine, dom::Node* node);
    // The border boxes of a box in layout coordinates: one for a block-level or atomic box, one per
    // line for a non-replaced inline box; none for null.
    core::Array<layout::LayoutRect> BorderBoxRects(const layout::LayoutBox* box);
    // BorderBoxRects in client coordinates.
    core::Array<layout::LayoutRect> ClientRectsOfBox(Page& page, const layout::LayoutBox* box);
    // Rectangles in the box's layout coordinates taken to client coordinates in place.
    void LayoutRectsToClient(Page& page, const layout::LayoutBox& box, core::Array<layout::LayoutRect>& rects);
    // The box of the outermost svg element whose render tree draws an SVG element inside it (a
    // shape, group, image, use or nested svg); null for any other element and across foreignObject.
    layout::LayoutBox* SVGHostBox(Page& page, const dom::Element* element);
    // Where the render tree of its host box draws an SVG element (SVGHostBox): its bounding box,
    // strokes left out, through its transforms and viewBoxes, in the host's layout coordinates;
    // false when no tree draws it (not rendered, in defs, no host).
    bool SVGElementLayoutRect(Page& page, const dom::Element* element, const layout::LayoutBox*& host,
                              layout::LayoutRect& out);
    // The client rectangles of a node: its box's (ClientRectsOfBox), else for an element a
    // render tree draws, its SVGElementLayoutRect in client coordinates; none otherwise.
    core::Array<layout::LayoutRect> ClientRectsOfNode(Page& page, dom::Node* node);
    // The union of the rectangles that are not empty (the first one when all are); 0, 0, 0, 0 for none.
    layout::LayoutRect UnionOfRects(const core::Array<layout::LayoutRect>& rects);
    // The union of the node's client rectangles.
    layout::LayoutRect BoundingClientRectOf(ScriptEngine& engine, dom::Node* node);
    // The element's offset parent, or null.
    dom::Element* OffsetParentOf(Page& page, dom::Element* element);
    // The document's scrolling element is this node: the body in quirks mode, else the root element.
    bool IsScrollingElement(const dom::Node* node);
    // The box or an ancestor is fixed to the viewport (and not caught by a transformed ancestor).
    bool IsAnchoredToViewport(const layout::LayoutBox& box);
    // A point in the box's layout coordinates taken to page coordinates (scroll containers' offsets
    // taken off, the viewport's scroll added back for a box anchored to the viewport).
    core::Vector2<float> BoxPointToPage(Page& page, core::Vector2<float> point, const layout::LayoutBox& box);
    // The nearest ancestor of the node in the flat tree (assigned slot, shadow host), or null.
    dom::Node* FlatTreeParent(const dom::Node* node);
    // The box holds replaced content (a picture, an outer svg element, a form control).
    bool HasReplacedContent(const layout::LayoutBox& box) noexcept;
    // Rounds half away from zero, as the integer-valued members do.
    double RoundMetric(float value) noexcept;

    // ---- range rectangles
    // The client rectangles of what the range selects, in tree order; none when its start is in no
    // document a page shows.
    core::Array<layout::LayoutRect> RangeClientRects(ScriptEngine& engine, Range& range);

    // ---- hit testing
    // The elements under a client point of the document's page that the document may see, topmost
    // first, each once, ending with the document element; empty outside the viewport.
    core::Array<dom::Element*> HitTestElements(ScriptEngine& engine, dom::Node* document, double x, double y);

    // ---- matchMedia
    // Re-evaluates a MediaQueryList (anything else is ignored) against its window's page; when the
    // answer flipped, records it and queues a task that fires "change" at the list.
    void ReportMediaQueryChange(ScriptEngine& engine, ScriptWindow& window, javascript::Object* object);

    // Defines every view member on the new window's prototypes and global (once per window).
    void InstallViewBindings(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);

    // The install steps of the other view files, in the order InstallViewBindings runs them.
    namespace view_bindings
    {
        void DefineRectMembers(javascript::Runtime* runtime, ScriptWindow& window);
        void DefineElementScrollMembers(javascript::Runtime* runtime, ScriptWindow& window);
        void DefineScrollParent(javascript::Runtime* runtime, javascript::Object* htmlElement);
        void DefineWindowMetrics(javascript::Runtime* runtime, ScriptWindow& window);
        void DefineWindowScrollMethod(javascript::Runtime* runtime, ScriptWindow& window);
        void DefineMatchMedia(javascript::Runtime* runtime, ScriptWindow& window);
        void DefineWindowScrollToBy(javascript::Runtime* runtime, ScriptWindow& window);
        void DefineRangeRectMembers(javascript::Runtime* runtime, ScriptWindow& window);
        void DefineHitTestMembers(javascript::Runtime* runtime, ScriptWindow& window);
        void DefineScrollingElement(javascript::Runtime* runtime, ScriptWindow& window);
    }
}
