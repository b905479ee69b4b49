// Element box geometry: client rectangles, client, offset and scroll sizes, checkVisibility, the
// image position, and the geometry services the other binding areas call. Every query brings the
// page's layout up to date first.

#include "browser/scripting/view/ViewGeometry.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/layout/TransformBounds.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/style/ComputedStyle.h"
#include "browser/svg/ElementGeometry.h"
#include "core/HashMap.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace view_geometry
    {
        namespace
        {
            constexpr uint32_t HTMLImageElementInterface = 28;
            // The two position values this code tests. Code that looks for a positioned box
            // compares with PositionStatic for inequality, so any other value, fixed included,
            // counts as positioned.
            constexpr uint8_t PositionFixed = 3;
            constexpr uint8_t PositionStatic = 0;
            constexpr uint8_t Accessor = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // The document at the root of the node's tree through shadow hosts, or null.
            dom::Document* RootDocument(dom::Node* node) noexcept
            {
                // The climb crosses shadow roots, so a node deep in a shadow tree still finds its
                // document. A detached subtree or a loose fragment ends at a root that isn't a
                // document and yields null, which callers treat as having no geometry.
                dom::Node* root = node != nullptr ? dom::ShadowIncludingRoot(node) : nullptr;
                return root != nullptr && root->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(root)
                                                                                   : nullptr;
            }

            // Such a box has no single rectangle of its own, since its content is spread over the
            // lines of an ancestor. BorderBoxRects therefore builds its rectangles from line
            // fragments, and MetricGetter reports 0 for it.
            bool IsNonReplacedInline(const layout::LayoutBox& box) noexcept
            {
                return box.kind == layout::BoxKind::Inline && !HasReplacedContent(box);
            }

            // The offset getters, offsetParent and the image position share this check. An SVG
            // element passes UnwrapElement but is refused here, whereas the client and scroll
            // metrics accept it.
            dom::Element* ReceiverHTMLElement(const javascript::CallContext& context)
            {
                dom::Element* element = UnwrapElement(context);
                if (!element->IsInHTMLNamespace())
                    context.runtime->ThrowTypeError("Illegal invocation");
                return element;
            }

            // The page and the element's box, both null when the page or the box is missing.
            struct BoxQuery
            {
                Page* page = nullptr;
                layout::LayoutBox* box = nullptr;
            };

            // PageOfNode lays the page out before the lookup, so the box belongs to the current
            // layout. A non-null box implies a non-null page, which is why callers test only the
            // box before using both. The page can still be set when the element has no box. Run
            // anything that can execute script before this call, not between it and the use of the
            // box.
            BoxQuery QueryBox(ScriptEngine& engine, dom::Node* node)
            {
                BoxQuery query;
                query.page = PageOfNode(engine, node);
                if (query.page != nullptr && query.page->boxTree)
                    query.box = query.page->boxTree->FindBoxForNode(node);
                return query;
            }

            bool IsBodyOf(const dom::Element* element) noexcept
            {
                // RootDocument takes a mutable node but only reads from it, so the cast changes
                // nothing. A node without a document is no body.
                const dom::Document* document = RootDocument(const_cast<dom::Element*>(element));
                return document != nullptr && document->Body() == element;
            }

            // The roots met climbing from the node across shadow roots to their hosts.
            core::Array<const dom::Node*> RootsAbove(const dom::Node* node)
            {
                core::Array<const dom::Node*> roots;
                // The first entry is the root of the node's own tree, and each shadow root adds
                // the root of its host's tree. An element two shadow trees deep in a document
                // gives three entries: the inner shadow root, the outer one and the document. A
                // root that isn't a fragment, or a fragment with a null host, ends the climb.
                for (const dom::Node* walk = node; walk != nullptr;)
                {
                    const dom::Node* root = dom::RootOf(walk);
                    roots.PushBack(root);
                    walk = root->nodeType == dom::FragmentNodeType ? static_cast<const dom::DocumentFragment*>(root)->host
                                                                   : nullptr;
                }
                return roots;
            }

            // A linear scan is enough here: the list from RootsAbove grows with the nesting of
            // shadow trees, not with the number of nodes.
            bool Contains(const core::Array<const dom::Node*>& list, const dom::Node* node) noexcept
            {
                for (const dom::Node* entry : list)
                    if (entry == node)
                        return true;
                return false;
            }

            void GetBoundingClientRectMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                *out = RectToDOMRect(context->runtime, BoundingClientRectOf(EngineOfRuntime(context->runtime), element));
            }

            void GetClientRectsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                Page* page = PageOfNode(EngineOfRuntime(context->runtime), element);
                // Stays empty when the element has no page, so script receives an empty list and
                // not null.
                core::Array<layout::LayoutRect> rects;
                if (page != nullptr)
                    rects = ClientRectsOfNode(*page, element);
                *out = RectsToDOMRectList(context->runtime, rects);
            }

            // The enumerator's value travels in the accessor's data pointer. InstallViewBindings
            // stores the index of a name in MetricNames, and MetricGetter casts it back, so both
            // orders must match: index 4 is "scrollWidth" there and ScrollWidth here. Insert or
            // move an entry in both places together.
            enum class Metric : uintptr_t
            {
                ClientTop,
                ClientLeft,
                ClientWidth,
                ClientHeight,
                ScrollWidth,
                ScrollHeight,
            };

            bool IsTableBox(const layout::LayoutBox& box) noexcept
            {
                return box.kind == layout::BoxKind::Table || box.kind == layout::BoxKind::InlineTable;
            }

            // A table element's metrics are those of its wrapper box, which holds the table's
            // border box and its captions' margin boxes.
            layout::LayoutRect TableWrapperRect(const layout::LayoutBox& box)
            {
                // Only direct children are searched for captions. With a 200 by 100 border box at
                // y 30 and a caption whose margin box is 200 by 30 at y 0, the wrapper is 200 by
                // 130 at y 0, so a caption above the table also moves its top.
                layout::LayoutRect area = box.BorderRect();
                for (const layout::LayoutBox* child : box.children)
                    if (child->kind == layout::BoxKind::TableCaption)
                        area = layout::Unite(area, child->MarginBox());
                return area;
            }

            float ClientMetric(Page& page, dom::Element* element, const layout::LayoutBox& box, Metric metric)
            {
                // The scrolling element stands for the viewport, so its client size ignores its
                // own box. Its clientTop and clientLeft fall through and are still read from the
                // box's border.
                if (IsScrollingElement(element))
                {
                    if (metric == Metric::ClientWidth)
                        return page.viewportWidth;
                    if (metric == Metric::ClientHeight)
                        return page.viewportHeight;
                }
                if (IsTableBox(box))
                {
                    // The wrapper has no border of its own: its client area is all of it.
                    if (metric == Metric::ClientTop || metric == Metric::ClientLeft)
                        return 0;
                    // Only the two sizes get this far: the border metrics have just returned, and
                    // MetricGetter sends the scroll metrics to ScrollSize.
                    const layout::LayoutRect wrapper = TableWrapperRect(box);
                    return metric == Metric::ClientWidth ? wrapper.width : wrapper.height;
                }
                // The client size is the padding box, without the border. Padding of 10 on both
                // sides of a 100 wide content box gives 120, while a left border of 5 shows up
                // only as a clientLeft of 5.
                switch (metric)
                {
                case Metric::ClientTop: return box.border.top;
                case Metric::ClientLeft: return box.border.left;
                case Metric::ClientWidth: return box.padding.left + box.padding.right + box.content.width;
                case Metric::ClientHeight: return box.padding.top + box.padding.bottom + box.content.height;
                default: return 0;
                }
            }

            float ScrollSize(Page& page, dom::Element* element, const layout::LayoutBox& box, bool height)
            {
                if (IsScrollingElement(element))
                    return height ? page.documentSize[2] : page.documentSize[1];
                // A control that scrolls its text or rows: its padding box and what scrolls past it.
                core::Vector2<float> controlRange;
                // controlRange is used only when the call returns true, and it is the distance
                // beyond the padding box, not a full size. Padding of 2 and 2, content 20 high and
                // a range of 60 give a scroll height of 84.
                if (page.ControlScrollRange(box, controlRange))
                    return height ? box.padding.top + box.content.height + box.padding.bottom + controlRange.y
                                  : box.padding.left + box.content.width + box.padding.right + controlRange.x;
                // The four edges of the padding box in layout coordinates. Starting the right and
                // bottom edges here, and not at zero, makes the padding box itself the base of the
                // measured size when nothing overflows.
                const float left = box.content.x - box.padding.left;
                const float top = box.content.y - box.padding.top;
                float right = left + box.padding.left + box.content.width + box.padding.right;
                float bottom = top + box.padding.top + box.content.height + box.padding.bottom;
                // A box without a parent measures its overflow from the layout origin, not from
                // its own padding edge.
                const bool nested = box.parent != nullptr;
                // A box scrolls from its right edge in right-to-left text, and a flex container from
                // the edges its reversed main axis or reversed lines start at: what overflows that
                // edge's far side is unreachable, what overflows the near side is scrollable.
                bool fromRight = false;
                bool fromBottom = false;
                if (const style::ComputedStyle* style = box.StyleForQueries())
                {
                    // Text direction sets the horizontal start for every kind of box. The flex
                    // cases below then flip this value instead of replacing it.
                    fromRight = style->direction == 1;
                    if (style->display == 5 || style->display == 6)
                    {
                        const bool rowAxis = style->flexDirection <= 1;
                        const bool reversed = style->flexDirection == 1 || style->flexDirection == 3;
                        const bool wrapReverse = style->flexWrap == 2;
                        if (rowAxis)
                        {
                            // Two reversals cancel out: a reversed row in right-to-left text
                            // starts at the left again, because true != true is false. In a row
                            // the lines stack vertically, so reversed wrapping moves the start to
                            // the bottom.
                            fromRight = fromRight != reversed;
                            fromBottom = wrapReverse;
                        }
                        else
                        {
                            // In a column the roles swap. The main axis is vertical, so its
                            // reversal decides the bottom, and the lines stack horizontally, so
                            // reversed wrapping flips whichever side the text direction chose.
                            fromBottom = reversed;
                            fromRight = fromRight != wrapReverse;
                        }
                    }
                }
                // These collect how far content reaches past the left and top edges. They are
                // handed over only for an axis that scrolls from its far edge; on the other axis a
                // null pointer is passed and the value stays unused.
                float lowest = left;
                float highest = top;
                box.ExtendScrollableOverflow(nested ? left : 0, nested ? top : 0, right, bottom,
                                             fromRight ? &lowest : nullptr, fromBottom ? &highest : nullptr);
                // Worked out again from the box, because right and bottom were given to the
                // overflow call to be extended and may no longer be the padding edges.
                const float paddingRight = left + box.padding.left + box.content.width + box.padding.right;
                const float paddingBottom = top + box.padding.top + box.content.height + box.padding.bottom;
                // An axis that starts at its far edge is measured back from that edge. With a
                // padding box from x 100 to 300 scrolling from the right and content reaching left
                // to x 40, the width is 300 - 40 = 260, and anything past 300 is left out.
                // Scrolling from the left, the width is instead the extended right edge minus 100.
                float size = height ? (fromBottom ? paddingBottom - highest : bottom - top)
                                    : (fromRight ? paddingRight - lowest : right - left);
                // A table scrolls as its wrapper: its captions and border are inside the area.
                if (IsTableBox(box))
                {
                    const layout::LayoutRect wrapper = TableWrapperRect(box);
                    // The larger of the two wins, so captions count even when the table's own
                    // content doesn't overflow, and overflow beyond the wrapper isn't lost.
                    size = core::MaxFloat(size, height ? wrapper.height : wrapper.width);
                }
                return size;
            }

            // One getter serves all the client and scroll attributes, told apart by the context's
            // data. An element without a box, or with a non-replaced inline box, keeps the initial
            // 0.
            void MetricGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const Metric metric = static_cast<Metric>(reinterpret_cast<uintptr_t>(context->data));
                const BoxQuery query = QueryBox(EngineOfRuntime(context->runtime), element);
                float value = 0;
                if (query.box != nullptr && !IsNonReplacedInline(*query.box))
                {
                    if (metric == Metric::ScrollWidth || metric == Metric::ScrollHeight)
                        value = ScrollSize(*query.page, element, *query.box, metric == Metric::ScrollHeight);
                    else
                        value = ClientMetric(*query.page, element, *query.box, metric);
                }
                *out = javascript::Value::Number(RoundMetric(value));
            }

            // Reads one pair of checkVisibility's options: the second only when the first is falsy.
            bool ReadOptionPair(javascript::Object* options, const char* first, const char* second)
            {
                // Either name turns the check on, so a false first option doesn't veto the second:
                // opacityProperty false with checkOpacity true reads as true. Reading the second
                // only when needed matters because a property read can run a getter written in
                // script.
                javascript::Value value;
                options->GetByName(value, first);
                if (javascript::ToBoolean(value))
                    return true;
                options->GetByName(value, second);
                return javascript::ToBoolean(value);
            }

            void CheckVisibilityMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                bool checkOpacity = false;
                bool checkVisibility = false;
                const javascript::Value& argument = *context->Argument(0);
                // Any argument that isn't an object, a missing one included, leaves both checks
                // off, and only the presence of a box is tested.
                if (argument.IsObject())
                {
                    // The options are read before the box is looked up, and that order must stay.
                    // Their getters can run script that changes the document, and QueryBox
                    // afterwards lays out the result, so the answer describes the page as the
                    // script left it.
                    javascript::Object* options = static_cast<javascript::Object*>(argument.AsCell());
                    checkOpacity = ReadOptionPair(options, "opacityProperty", "checkOpacity");
                    checkVisibility = ReadOptionPair(options, "visibilityProperty", "checkVisibilityCSS");
                }
                const BoxQuery query = QueryBox(EngineOfRuntime(context->runtime), element);
                *out = javascript::Value::Boolean(false);
                if (query.box == nullptr)
                    return;
                const style::ComputedStyle* style = query.box->StyleForQueries();
                // Visibility is inherited, so the element's own computed value already reflects
                // its ancestors and no climb is needed. Opacity isn't inherited, so the check
                // below has to look at each ancestor in turn.
                if (checkVisibility && style != nullptr && style->visibility != 0)
                    return;
                // The climb follows the flat tree, so a slotted element is also hidden by a fully
                // transparent ancestor inside the shadow tree it is slotted into. Only an opacity
                // of exactly 0 hides; 0.01 still counts as visible.
                if (checkOpacity)
                    for (dom::Node* walk = element; walk != nullptr; walk = FlatTreeParent(walk))
                    {
                        // The climb also passes shadow roots and the document, which carry no
                        // style of their own; they are stepped over, not treated as the end.
                        if (walk->nodeType != dom::ElementNodeType)
                            continue;
                        dom::Element* ancestor = static_cast<dom::Element*>(walk);
                        if (RootDocument(ancestor) != query.page->document.Get())
                            continue;
                        if (query.page->ComputedStyleOf(ancestor, 0).opacity == 0)
                            return;
                    }
                *out = javascript::Value::Boolean(true);
            }

            void OffsetParentGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = ReceiverHTMLElement(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                Page* page = PageOfNode(engine, element);
                dom::Element* parent = page != nullptr ? OffsetParentOf(*page, element) : nullptr;
                *out = parent != nullptr ? engine.GetWrapper(parent) : javascript::Value::Null();
            }

            // As with Metric, the values are indexes into the name list in InstallViewBindings,
            // here OffsetNames, and the two orders must match.
            enum class Offset : uintptr_t
            {
                Top,
                Left,
                Width,
                Height,
            };

            // Works in layout coordinates: no transform and no scroll position is applied, unlike
            // the client rectangles. The size comes from the union of all the rectangles but the
            // position from the first one. An inline box with 80 to 200 on one line and 0 to 50 on
            // the next is 200 wide, yet its left is counted from 80.
            float OffsetMetric(Page& page, dom::Element* element, const layout::LayoutBox& box, Offset which)
            {
                core::Array<layout::LayoutRect> rects = BorderBoxRects(&box);
                if (IsTableBox(box) && !rects.IsEmpty())
                {
                    rects.Clear();
                    rects.PushBack(TableWrapperRect(box));
                }
                if (which == Offset::Width || which == Offset::Height)
                {
                    const layout::LayoutRect united = UnionOfRects(rects);
                    return which == Offset::Width ? united.width : united.height;
                }
                // The body reports 0 for both positions whatever its margins, and so does an
                // inline box that left no fragment on any line.
                if (rects.IsEmpty() || IsBodyOf(element))
                    return 0;
                float value = which == Offset::Top ? rects[0].y : rects[0].x;
                dom::Element* parent = OffsetParentOf(page, element);
                // With no offset parent, or with the body as parent, the value stays relative to
                // the layout origin: the body's own position isn't subtracted.
                if (parent != nullptr && !IsBodyOf(parent) && page.boxTree)
                {
                    const layout::LayoutBox* parentBox = page.boxTree->FindBoxForNode(parent);
                    // A parent without a box gives an empty list, so the tests for emptiness below
                    // also guard each use of parentBox. Offsets count from inside the parent's
                    // border: an element at y 150 in a parent at y 100 with a top border of 2 gets
                    // 150 - 102 = 48.
                    const core::Array<layout::LayoutRect> parentRects = BorderBoxRects(parentBox);
                    // Offsets from a table count from its wrapper, which has no border.
                    if (!parentRects.IsEmpty() && IsTableBox(*parentBox))
                    {
                        const layout::LayoutRect wrapper = TableWrapperRect(*parentBox);
                        value -= which == Offset::Top ? wrapper.y : wrapper.x;
                    }
                    else if (!parentRects.IsEmpty())
                        value -= which == Offset::Top ? parentRects[0].y + parentBox->border.top
                                                      : parentRects[0].x + parentBox->border.left;
                }
                return value;
            }

            void OffsetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = ReceiverHTMLElement(*context);
                // Unlike MetricGetter, this doesn't turn inline boxes away, since OffsetMetric can
                // measure them from their line fragments.
                const BoxQuery query = QueryBox(EngineOfRuntime(context->runtime), element);
                float value = 0;
                if (query.box != nullptr)
                    value = OffsetMetric(*query.page, element, *query.box,
                                         static_cast<Offset>(reinterpret_cast<uintptr_t>(context->data)));
                *out = javascript::Value::Number(RoundMetric(value));
            }

            void ImagePositionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = ReceiverHTMLElement(*context);
                if (!element->IsHTML("img"))
                    context->runtime->ThrowTypeError("Illegal invocation");
                const BoxQuery query = QueryBox(EngineOfRuntime(context->runtime), element);
                float value = 0;
                if (query.box != nullptr)
                {
                    // Both values locate the border edge in layout coordinates, with no scroll
                    // position or transform applied. The data pointer is only a flag: null selects
                    // x and anything else selects y.
                    const layout::LayoutBox& box = *query.box;
                    value = context->data != nullptr ? box.content.y - box.padding.top - box.border.top
                                                     : box.content.x - box.padding.left - box.border.left;
                }
                *out = javascript::Value::Number(RoundMetric(value));
            }
        }
    }

    bool HasReplacedContent(const layout::LayoutBox& box) noexcept
    {
        // Pictures, outer svg elements and form controls sit in the line as one box of their own.
        const layout::ReplacedContent& replaced = box.replaced;
        // One sign is enough. An intrinsic size or ratio qualifies a box even while it has no
        // picture, so it is still measured as one box and not through line fragments.
        return replaced.picture != nullptr || replaced.svgPicture != nullptr || replaced.isFormControl != 0 ||
               replaced.hasIntrinsicSize != 0 || replaced.hasIntrinsicRatio != 0;
    }

    double RoundMetric(float value) noexcept
    {
        // Halves round away from zero: 10.5 becomes 11 and -10.5 becomes -11. The rounding is
        // applied to the finished value, so the sums and differences before it keep their
        // fractions.
        return static_cast<double>(std::round(value));
    }

    dom::Node* FlatTreeParent(const dom::Node* node)
    {
        if (node == nullptr)
            return nullptr;
        // A shadow root has no parent, so the climb goes on at its host. A fragment without a host
        // ends it.
        if (node->nodeType == dom::FragmentNodeType)
            return static_cast<const dom::DocumentFragment*>(node)->host;
        dom::Node* parent = node->parent;
        if (parent != nullptr && parent->nodeType == dom::ElementNodeType)
        {
            const dom::Element* host = static_cast<const dom::Element*>(parent);
            // A child of a shadow host is displayed where it is slotted, not directly under the
            // host, so the slot takes the host's place as parent. When there is no assigned slot,
            // the result is null and a caller's climb stops there.
            if (host->shadowRoot.Get() != nullptr)
                return dom::FindAssignedSlot(node, false);
        }
        return parent;
    }

    Page* PageOfNode(ScriptEngine& engine, dom::Node* node)
    {
        dom::Document* document = view_geometry::RootDocument(node);
        ScriptWindow* window = document != nullptr ? engine.WindowOfDocument(document) : nullptr;
        // The window must still be showing this very document. Without the comparison, a node of a
        // document that the page no longer holds would be measured against another document's
        // boxes.
        if (window == nullptr || window->page == nullptr || window->page->document.Get() != document)
            return nullptr;
        // This is the point where the queries bring layout up to date, so a box must be looked up
        // after this call and not carried across it. The functions that take a Page rely on their
        // caller having come through here.
        engine.UpdateLayout(window->page);
        return window->page;
    }

    layout::LayoutBox* ScriptEngine::LayoutBoxForNode(dom::Node* node)
    {
        Page* page = PageOfNode(*this, node);
        return page != nullptr && page->boxTree ? page->boxTree->FindBoxForNode(node) : nullptr;
    }

    core::Array<layout::LayoutRect> BorderBoxRects(const layout::LayoutBox* box)
    {
        core::Array<layout::LayoutRect> rects;
        if (box == nullptr)
            return rects;
        // Every box except a non-replaced inline has exactly one border box, so the result holds
        // one rectangle. Inline boxes give one per line they appear on, and a null box gives none.
        if (!view_geometry::IsNonReplacedInline(*box))
        {
            rects.PushBack(box->BorderRect());
            return rects;
        }
        // Line fragments are stored on the box that lays out the lines, which may be several
        // inline levels up. If no ancestor has lines, the inline box was not placed and the result
        // stays empty.
        const layout::LayoutBox* owner = box->parent;
        while (owner != nullptr && owner->lines.IsEmpty())
            owner = owner->parent;
        if (owner == nullptr)
            return rects;
        // The inline box and its descendants, gathered once with an explicit stack: each fragment is
        // then checked in constant time however deep the inline nesting goes.
        core::HashSet<const layout::LayoutBox*> inside;
        core::Array<const layout::LayoutBox*> pending;
        pending.PushBack(box);
        while (!pending.IsEmpty())
        {
            const layout::LayoutBox* next = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            inside.TryInsert(next);
            for (const layout::LayoutBox* child : next->children)
                pending.PushBack(child);
        }
        for (const layout::LineBox& line : owner->lines)
        {
            // All matching fragments on a line merge into one rectangle from the leftmost to the
            // rightmost, so nested inline elements don't produce rectangles of their own.
            bool found = false;
            float left = 0, top = 0, right = 0, bottom = 0;
            for (const layout::LineFragment& fragment : line.fragments)
            {
                if (fragment.box == nullptr || !inside.Contains(fragment.box))
                    continue;
                // The padding and border are those of the queried box, even when the fragment
                // belongs to a descendant. With baseline 20, ascent 12, descent 4, padding 3 and
                // border 1, the top is 20 - 12 - 3 - 1 = 4 and the bottom is 20 + 4 + 3 + 1 = 28.
                const float fragmentTop = fragment.baseline - fragment.ascent - box->padding.top - box->border.top;
                const float fragmentBottom = fragment.baseline + fragment.descent + box->padding.bottom + box->border.bottom;
                if (!found)
                {
                    left = fragment.x;
                    right = fragment.x + fragment.width;
                    top = fragmentTop;
                    bottom = fragmentBottom;
                    found = true;
                    continue;
                }
                left = core::MinFloat(left, fragment.x);
                right = core::MaxFloat(right, fragment.x + fragment.width);
                top = core::MinFloat(top, fragmentTop);
                bottom = core::MaxFloat(bottom, fragmentBottom);
            }
            if (found)
                rects.PushBack(layout::LayoutRect{left, top, right - left, bottom - top});
        }
        return rects;
    }

    bool IsAnchoredToViewport(const layout::LayoutBox& box)
    {
        // One walk up: a fixed box whose ancestors hold no transform anchors the box; the ancestors
        // of a lower fixed box include those of a higher one, so only the highest one seen so far
        // needs checking, and a deep chain of fixed boxes costs no more than its depth.
        bool fixedSeen = false;
        bool caught = false;
        for (const layout::LayoutBox* walk = &box; walk != nullptr; walk = walk->parent)
        {
            // Tested before the box's own position is looked at, so a fixed box's own transform
            // doesn't catch that same box; only an ancestor's does.
            if (fixedSeen && walk->HasTransformOrContainment())
                caught = true;
            if (walk->anonymous || walk->style == nullptr || walk->style->position != view_geometry::PositionFixed)
                continue;
            // A fixed box with this overlay value is anchored whatever transforms lie above it, so
            // the walk can stop.
            if (walk->style->overlay == 1)
                return true;
            fixedSeen = true;
            // A higher fixed box takes over and the earlier finding is dropped. For a fixed box
            // inside a transformed box inside another fixed box, caught is set at the middle one
            // and cleared at the outer one. With no transform above that, the result is true: the
            // inner box is held by the transform, but the whole group is held by the viewport.
            caught = false;
        }
        return fixedSeen && !caught;
    }

    core::Array<layout::LayoutRect> ClientRectsOfBox(Page& page, const layout::LayoutBox* box)
    {
        core::Array<layout::LayoutRect> rects = BorderBoxRects(box);
        if (box == nullptr || rects.IsEmpty())
            return rects;
        LayoutRectsToClient(page, *box, rects);
        return rects;
    }

    void LayoutRectsToClient(Page& page, const layout::LayoutBox& box, core::Array<layout::LayoutRect>& rects)
    {
        // The transform comes first because it yields page coordinates, from which the scroll
        // position can then be taken. A rotated rectangle becomes the upright bounds around it.
        const Matrix3D transform = page.BoxToPageTransform(box);
        if (!(transform == Matrix3D::Identity()))
            for (layout::LayoutRect& rect : rects)
                rect = layout::TransformRectBounds(rect, transform);
        // Page scrolling doesn't move an anchored box, so subtracting the scroll position would
        // shift it wrongly. For any other box, page y 500 at a scrollY of 120 becomes client y
        // 380.
        if (!IsAnchoredToViewport(box))
            for (layout::LayoutRect& rect : rects)
            {
                rect.x -= page.scrollX;
                rect.y -= page.scrollY;
            }
    }

    // Finds the box that paints an SVG element which has no box of its own. The search starts at
    // the parent, so an svg element is never its own host. Leaving the SVG namespace or meeting a
    // foreignObject ends it with null.
    layout::LayoutBox* SVGHostBox(Page& page, const dom::Element* element)
    {
        if (element == nullptr || element->namespaceId != dom::SVGNamespace || !page.boxTree)
            return nullptr;
        // Bounded by the tree's depth: each step climbs one SVG ancestor.
        for (const dom::Node* walk = element->parent; walk != nullptr && dom::IsElement(walk); walk = walk->parent)
        {
            const auto* ancestor = static_cast<const dom::Element*>(walk);
            if (ancestor->namespaceId != dom::SVGNamespace || ancestor->localName.View().Equals("foreignObject"))
                return nullptr;
            if (!ancestor->localName.View().Equals("svg"))
                continue;
            // A nested svg without a box is passed over in favour of one further out. The first
            // svg that has a box decides: if it holds no SVG picture, there is no host.
            layout::LayoutBox* box = page.boxTree->FindBoxForNode(ancestor);
            if (box != nullptr)
                return box->replaced.svgPicture != nullptr ? box : nullptr;
        }
        return nullptr;
    }

    bool SVGElementLayoutRect(Page& page, const dom::Element* element, const layout::LayoutBox*& host,
                              layout::LayoutRect& out)
    {
        // The host is set even when the bounds can't be found, while out is written only on
        // success, so callers must go by the return value.
        host = SVGHostBox(page, element);
        if (host == nullptr)
            return false;
        graphics::FloatRect bounds;
        if (!svg::ElementBounds(*host->replaced.svgPicture, element, host->content.width, host->content.height, bounds))
            return false;
        // The bounds count from the corner of the host's content box. With the content at 50, 20
        // and bounds at 10, 5, the layout rectangle starts at 60, 25.
        out = layout::LayoutRect{host->content.x + bounds.x, host->content.y + bounds.y, bounds.width, bounds.height};
        return true;
    }

    core::Array<layout::LayoutRect> ClientRectsOfNode(Page& page, dom::Node* node)
    {
        core::Array<layout::LayoutRect> rects;
        if (!page.boxTree || node == nullptr)
            return rects;
        // An element's own box takes precedence; the SVG route is only for elements without one. A
        // node whose box yields no rectangles returns an empty list and doesn't go on to that
        // route.
        if (const layout::LayoutBox* box = page.boxTree->FindBoxForNode(node))
            return ClientRectsOfBox(page, box);
        if (node->nodeType != dom::ElementNodeType)
            return rects;
        const layout::LayoutBox* host = nullptr;
        layout::LayoutRect rect;
        if (!SVGElementLayoutRect(page, static_cast<const dom::Element*>(node), host, rect))
            return rects;
        rects.PushBack(rect);
        // The host's transform and scroll handling apply, because the shape is painted as part of
        // the host's box.
        LayoutRectsToClient(page, *host, rects);
        return rects;
    }

    layout::LayoutRect UnionOfRects(const core::Array<layout::LayoutRect>& rects)
    {
        if (rects.IsEmpty())
            return layout::LayoutRect{};
        // Kept as the answer when every rectangle is empty, so an empty element still reports
        // where it is: a lone rectangle at 10, 40 of zero size returns position 10, 40 and not 0,
        // 0.
        layout::LayoutRect result = rects[0];
        bool started = false;
        for (const layout::LayoutRect& rect : rects)
        {
            // Only a rectangle with both sides zero is skipped. One with zero width but some
            // height still widens the union. From an empty one at 10, 10 and a 30 by 10 one at 50,
            // 20, the result is just the second.
            if (rect.width == 0 && rect.height == 0)
                continue;
            if (!started)
            {
                result = rect;
                started = true;
                continue;
            }
            result = layout::Unite(result, rect);
        }
        return result;
    }

    layout::LayoutRect BoundingClientRectOf(ScriptEngine& engine, dom::Node* node)
    {
        Page* page = PageOfNode(engine, node);
        if (page == nullptr || !page->boxTree)
            return layout::LayoutRect{};
        return UnionOfRects(ClientRectsOfNode(*page, node));
    }

    bool IsScrollingElement(const dom::Node* node)
    {
        if (node == nullptr || node->nodeType != dom::ElementNodeType)
            return false;
        const dom::Document* document = view_geometry::RootDocument(const_cast<dom::Node*>(node));
        // RootDocument climbs through shadow hosts, so it alone would accept nodes in shadow
        // trees. This second comparison limits the answer to nodes in the document's own tree.
        if (document == nullptr || dom::RootOf(node) != document)
            return false;
        // In quirks mode the body stands for the viewport, otherwise the root element does.
        // ClientMetric and ScrollSize depend on this choice to decide which element reports
        // viewport and document sizes.
        if (document->mode == dom::Document::Quirks)
            return document->Body() == node;
        return document->DocumentElement() == node;
    }

    dom::Element* OffsetParentOf(Page& page, dom::Element* element)
    {
        using namespace view_geometry;
        dom::Document* document = RootDocument(element);
        if (document == nullptr || !page.boxTree)
            return nullptr;
        const layout::LayoutBox* box = page.boxTree->FindBoxForNode(element);
        if (box == nullptr)
            return nullptr;
        if (element == document->DocumentElement() || element->IsHTML("body"))
            return nullptr;
        // A fixed box is placed against the viewport and so has no offset parent, unless a
        // transformed or containing ancestor catches it. In that case the ordinary climb below
        // runs and can return that ancestor.
        const bool fixed = !box->anonymous && box->style != nullptr && box->style->position == PositionFixed;
        if (fixed)
        {
            bool caught = false;
            for (const layout::LayoutBox* above = box->parent; above != nullptr && !caught; above = above->parent)
                caught = above->HasTransformOrContainment();
            if (box->style->overlay == 1 || !caught)
                return nullptr;
        }
        const uint8_t ownPosition = box->style != nullptr ? box->style->position : PositionStatic;
        // Script may only be given an ancestor whose tree is one of these. For an element slotted
        // into a host, the slot and its shadow tree's wrappers are in none of them and are passed
        // over, while the host, in the element's own tree, is again a candidate.
        const core::Array<const dom::Node*> roots = RootsAbove(element);
        const dom::Element* body = document->Body();
        // The tree root changes only where the walk leaves its tree (to a slot or a host), so it is
        // found again only there: a deep ancestry costs its depth once.
        const dom::Node* root = dom::RootOf(element);
        const dom::Node* previous = element;
        for (dom::Node* walk = FlatTreeParent(element); walk != nullptr; previous = walk, walk = FlatTreeParent(walk))
        {
            // A step along the plain parent link stays in the same tree, so the known root holds.
            // Going to a slot, or from a shadow root to its host, breaks the link and needs a
            // fresh lookup.
            if (walk != previous->parent)
                root = dom::RootOf(walk);
            if (walk->nodeType == dom::FragmentNodeType)
                continue;
            // Reaching the document means that no candidate was found on the way.
            if (walk->nodeType != dom::ElementNodeType)
                return nullptr;
            dom::Element* ancestor = static_cast<dom::Element*>(walk);
            const layout::LayoutBox* ancestorBox = page.boxTree->FindBoxForNode(ancestor);
            if (!Contains(roots, root))
            {
                // A fixed box inside a hidden tree ends the search with null, so neither that
                // hidden element nor an ancestor beyond it is reported.
                if (ancestorBox != nullptr && ancestorBox->style != nullptr && ancestorBox->style->position == PositionFixed)
                    return nullptr;
                continue;
            }
            if (ancestorBox != nullptr && ancestorBox->style != nullptr &&
                (ancestorBox->style->position != PositionStatic || ancestorBox->HasTransformOrContainment()))
                return ancestor;
            if (ancestor == body)
                return ancestor;
            // Table parts serve as offset parent only for an element that is not positioned
            // itself. A positioned element inside a cell climbs on to the next positioned ancestor
            // or the body.
            if (ownPosition == PositionStatic &&
                (ancestor->IsHTML("td") || ancestor->IsHTML("th") || ancestor->IsHTML("table")))
                return ancestor;
        }
        return nullptr;
    }

    core::Vector2<float> BoxPointToPage(Page& page, core::Vector2<float> point, const layout::LayoutBox& box)
    {
        // Layout coordinates ignore scrolling inside containers, so the offset of each enclosing
        // container is taken off. A point at y 900 in a container scrolled by 200 ends at 700, and
        // nested containers add up.
        for (const layout::LayoutBox* container = box.EnclosingScrollContainer(); container != nullptr;
             container = container->EnclosingScrollContainer())
        {
            const core::Vector2<float> offset = page.BoxScrollOffset(*container);
            point.x -= offset.x;
            point.y -= offset.y;
        }
        // An anchored box keeps its place in the viewport while the page scrolls, so its page
        // position grows with the scroll: y 10 at a scrollY of 300 is page y 310. Transforms are
        // not applied here.
        if (IsAnchoredToViewport(box))
        {
            point.x += page.scrollX;
            point.y += page.scrollY;
        }
        return point;
    }

    bool ScriptEngine::EventTargetOffsets(dom::Node* node, core::Vector2<float> point, core::Vector2<float>& offset,
                                          core::Vector2<float>& layer)
    {
        if (node == nullptr || node->nodeType != dom::ElementNodeType)
            return false;
        Page* page = PageOfNode(*this, node);
        if (page == nullptr || !page->boxTree)
            return false;
        const layout::LayoutBox* box = nullptr;
        // A target without a box borrows the nearest flat tree ancestor that has one, and the
        // offsets are then relative to that ancestor. The output arguments are left untouched on
        // each path that returns false.
        for (dom::Node* walk = node; walk != nullptr && box == nullptr; walk = FlatTreeParent(walk))
            box = page->boxTree->FindBoxForNode(walk);
        if (box == nullptr)
            return false;
        const core::Vector2<float> origin =
            BoxPointToPage(*page, {box->content.x - box->padding.left, box->content.y - box->padding.top}, *box);
        // The point must be in page coordinates, as origin is. Offsets count from the padding
        // edge: a point at 120, 80 with the origin at 100, 50 gives 20, 30.
        offset = {point.x - origin.x, point.y - origin.y};
        // The page point itself is the answer when no box in the chain is positioned. Otherwise
        // the nearest positioned box, which may be the target's own, replaces it, counted from its
        // border edge and not from its padding edge as offset is.
        layer = point;
        for (const layout::LayoutBox* walk = box; walk != nullptr; walk = walk->parent)
            if (walk->style != nullptr && !walk->anonymous && walk->style->position != view_geometry::PositionStatic)
            {
                const core::Vector2<float> corner = BoxPointToPage(
                    *page,
                    {walk->content.x - walk->padding.left - walk->border.left,
                     walk->content.y - walk->padding.top - walk->border.top},
                    *walk);
                layer = {point.x - corner.x, point.y - corner.y};
                break;
            }
        return true;
    }

    bool ScriptEngine::InViewCenterPoint(dom::Node* node, Page*& outPage, core::Vector2<float>& outPoint)
    {
        if (node == nullptr || node->nodeType != dom::ElementNodeType)
            return false;
        Page* page = PageOfNode(*this, node);
        if (page == nullptr || !page->boxTree)
            return false;
        const core::Array<layout::LayoutRect> rects = ClientRectsOfNode(*page, node);
        if (rects.IsEmpty())
            return false;
        const layout::LayoutRect& first = rects[0];
        // Taking the smaller and larger edge keeps the order right even for a rectangle with a
        // negative width or height.
        const float left = core::MinFloat(first.x, first.x + first.width);
        const float right = core::MaxFloat(first.x, first.x + first.width);
        const float top = core::MinFloat(first.y, first.y + first.height);
        const float bottom = core::MaxFloat(first.y, first.y + first.height);
        // The first rectangle is clipped to the viewport before halving: from x -20 to 100 the
        // middle is (100 + 0) / 2 = 50, not 40. A rectangle wholly outside still gives a point,
        // and not one inside: 900 to 1000 in an 800 wide viewport gives 850. A true result
        // therefore doesn't prove that the point is visible.
        outPoint.x = std::floor((core::MinFloat(page->viewportWidth, right) + core::MaxFloat(0.0f, left)) * 0.5f);
        outPoint.y = std::floor((core::MinFloat(page->viewportHeight, bottom) + core::MaxFloat(0.0f, top)) * 0.5f);
        outPage = page;
        return true;
    }

    void InstallViewBindings(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace view_geometry;
        (void)engine;
        view_bindings::DefineRectMembers(runtime, window);
        // Each prototype is looked up on its own, and a null one skips just the members that
        // belong on it.
        if (javascript::Object* element = InterfacePrototype(window, InterfaceId::Element))
        {
            DefineMethod(runtime, element, "getBoundingClientRect", &GetBoundingClientRectMethod, 0);
            DefineMethod(runtime, element, "getClientRects", &GetClientRectsMethod, 0);
            static const char* const MetricNames[] = {"clientTop",   "clientLeft",  "clientWidth",
                                                      "clientHeight", "scrollWidth", "scrollHeight"};
            // The bound must equal the number of names and of Metric enumerators. The index is
            // stored as the data pointer itself, so nothing is allocated and there is nothing to
            // free. The null setter makes the attributes read-only.
            for (uintptr_t i = 0; i < 6; ++i)
                runtime->DefineNativeAccessor(element, MetricNames[i], &MetricGetter, nullptr, Accessor,
                                              reinterpret_cast<void*>(i));
            view_bindings::DefineElementScrollMembers(runtime, window);
            DefineMethod(runtime, element, "checkVisibility", &CheckVisibilityMethod, 0);
        }
        if (javascript::Object* htmlElement = InterfacePrototype(window, InterfaceId::HTMLElement))
        {
            runtime->DefineNativeAccessor(htmlElement, "offsetParent", &OffsetParentGetter, nullptr, Accessor, nullptr);
            static const char* const OffsetNames[] = {"offsetTop", "offsetLeft", "offsetWidth", "offsetHeight"};
            for (uintptr_t i = 0; i < 4; ++i)
                runtime->DefineNativeAccessor(htmlElement, OffsetNames[i], &OffsetGetter, nullptr, Accessor,
                                              reinterpret_cast<void*>(i));
            view_bindings::DefineScrollParent(runtime, htmlElement);
        }
        if (javascript::Object* image = InterfacePrototype(window, HTMLImageElementInterface))
        {
            // The pair shares one getter. The string given to the second is never read as text by
            // ImagePositionGetter; it only has to be a pointer that isn't null, so the cast from
            // const leads to no write.
            runtime->DefineNativeAccessor(image, "x", &ImagePositionGetter, nullptr, Accessor, nullptr);
            runtime->DefineNativeAccessor(image, "y", &ImagePositionGetter, nullptr, Accessor,
                                          const_cast<char*>("y"));
        }
        // From here on the members are installed whichever of the prototypes above were found.
        view_bindings::DefineWindowMetrics(runtime, window);
        view_bindings::DefineWindowScrollMethod(runtime, window);
        view_bindings::DefineMatchMedia(runtime, window);
        view_bindings::DefineWindowScrollToBy(runtime, window);
        view_bindings::DefineRangeRectMembers(runtime, window);
        view_bindings::DefineHitTestMembers(runtime, window);
        view_bindings::DefineScrollingElement(runtime, window);
    }
}
