// IntersectionObserver: its constructor and members, the root margin's text, and the delivery step
// that measures each observed element against the root (the viewport of the element's page, or
// an ancestor element's box) and queues an entry whenever a threshold or the intersecting state
// was crossed. The registry and the entry objects are ObserverBindings.cpp's.
//
// The implicit root is the top page's viewport, also for a target in a frame of another origin: the
// frame's target is cut to each frame's viewport and the scroll boxes around it on the way up. What
// the target's page learns of a top page of another origin is no more than the intersection in its
// own coordinates: the root bounds read null and the root margin is not applied. A document given
// as the root is its own viewport's root, for its own targets only.

#include "browser/scripting/view/ObserverBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Node.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/TransformBounds.h"
#include "browser/style/ComputedStyle.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/NumberText.h"
#include "core/Platform.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "core/Format.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>

namespace browser::scripting
{
    // What counts is the address, not the value: the constructor stores it as the object's
    // extension and ReceiverObserver asks for it, which tells an observer from other host objects.
    const uint8_t IntersectionObserverObject::ClassTag = 0;

    namespace intersection_observers_impl
    {
        // Given to InterfacePrototype during delivery to find the prototype of the rectangles in
        // an entry, so it has to agree with the interface table.
        constexpr uint32_t IntersectionRectInterface = 50;
        constexpr uint8_t IntersectionGetterAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // The traced fields hold an object or a plain null or undefined, and only an object has a
        // cell to visit.
        void VisitIntersectionValue(javascript::Visitor& visitor, const javascript::Value& value)
        {
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        }

        // The separators between margin tokens. Other characters, a vertical tab among them,
        // become part of a token and make it fail.
        bool IsMarginSpace(char c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        }

        // The number part of one margin token: digits, points and a leading sign, one digit at least.
        bool IsMarginNumber(core::StringView text) noexcept
        {
            // Happens for the token "%", which has nothing left once its unit is cut off.
            if (text.Length() == 0)
                return false;
            bool digit = false;
            for (uint64_t i = 0; i < text.Length(); ++i)
            {
                const char c = text.Data()[i];
                if (c >= '0' && c <= '9')
                    digit = true;
                else if (c == '+' || c == '-')
                {
                    // A sign is accepted in first place only: "-10" passes and "1-0" does not.
                    if (i != 0)
                        return false;
                }
                else if (c != '.')
                    return false;
            }
            // Without this, "+" or "." alone would pass as a number.
            return digit;
        }

        // The receiver check shared by the methods and getters below. They use the result without
        // a null test, so a wrong receiver has to end in an exception here.
        IntersectionObserverObject* ReceiverObserver(javascript::CallContext* context)
        {
            return ReceiverWithTag<IntersectionObserverObject>(*context, &IntersectionObserverObject::ClassTag);
        }

        // The callers use this for its checks and then work with the argument value itself,
        // because observations are keyed by the wrapper's cell and not by the node.
        dom::Node* IntersectionTargetArgument(javascript::CallContext* context, core::StringView operation)
        {
            CheckArgumentCount(*context, 1, operation, "IntersectionObserver");
            dom::Node* node = NodeOfValue(*context->Argument(0));
            // A value that is no node gives null, and a text node or document has the wrong type;
            // both end in the same TypeError.
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                context->runtime->ThrowTypeError(core::FormatToString(
                    "Failed to execute '{0}' on 'IntersectionObserver': parameter 1 is not of type 'Element'.",
                    operation));
            return node;
        }

        bool SameIntersectionTarget(const javascript::Value& a, const javascript::Value& b) noexcept
        {
            return a.IsObject() && b.IsObject() && a.AsCell() == b.AsCell();
        }

        void IntersectionObserveMethod(javascript::Value* out, javascript::CallContext* context)
        {
            IntersectionObserverObject* observer = ReceiverObserver(context);
            IntersectionTargetArgument(context, "observe");
            const javascript::Value& target = *context->Argument(0);
            *out = javascript::Value();
            // Observing an element again changes nothing. Its previous threshold index and state
            // are kept, so the repeated call does not by itself cause another entry.
            if (observer->observedTargets.Contains(target.AsCell()))
                return;
            // The set and the list describe the same targets and have to change together: the set
            // answers membership quickly, the list keeps the order and each target's last state.
            observer->observedTargets.TryInsert(target.AsCell());
            IntersectionObservation made;
            made.target = target;
            observer->observations.PushBack(static_cast<IntersectionObservation&&>(made));
            // Asked for with every new target and not just the first, so an observer that
            // unobserve took out of the registry comes back with its next target.
            if (ObserverRegistry* registry = EngineOfRuntime(context->runtime).observerRegistry.Get())
                registry->Register(observer);
        }

        void IntersectionUnobserveMethod(javascript::Value* out, javascript::CallContext* context)
        {
            IntersectionObserverObject* observer = ReceiverObserver(context);
            IntersectionTargetArgument(context, "unobserve");
            const javascript::Value& target = *context->Argument(0);
            core::Array<IntersectionObservation>& list = observer->observations;
            // The set's answer saves the scan for a target that was not observed. The scan runs
            // from the end so that a removal does not shift entries still to be looked at.
            if (observer->observedTargets.Remove(target.AsCell()))
                for (uint64_t i = list.Count(); i-- > 0;)
                    if (SameIntersectionTarget(list[i].target, target))
                        list.RemoveAt(i);
            // An observer without targets has nothing to measure and leaves the registry. Its
            // queued entries are not touched here and can still be fetched with takeRecords.
            if (list.IsEmpty())
                if (ObserverRegistry* registry = EngineOfRuntime(context->runtime).observerRegistry.Get())
                    registry->Unregister(observer);
            *out = javascript::Value();
        }

        void IntersectionDisconnectMethod(javascript::Value* out, javascript::CallContext* context)
        {
            IntersectionObserverObject* observer = ReceiverObserver(context);
            // Both containers are emptied together, as observe relies on them agreeing. The queued
            // entries are left alone.
            observer->observations.Clear();
            observer->observedTargets.Clear();
            if (ObserverRegistry* registry = EngineOfRuntime(context->runtime).observerRegistry.Get())
                registry->Unregister(observer);
            *out = javascript::Value();
        }

        void IntersectionTakeRecordsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            IntersectionObserverObject* observer = ReceiverObserver(context);
            // The array is made before the queue is emptied, so a failure to make it leaves the
            // entries where they were.
            const javascript::CellRef array = context->runtime->NewArray();
            // The entries are moved out and the member is set to a new empty array, so the next
            // delivery does not hand over the same entries again.
            core::Array<javascript::Value> queued(static_cast<core::Array<javascript::Value>&&>(observer->queuedEntries));
            observer->queuedEntries = core::Array<javascript::Value>();
            for (const javascript::Value& entry : queued)
                array.As<javascript::ArrayObject>()->Push(entry);
            *out = javascript::Value::FromCell(array.Get());
        }

        void IntersectionRootGetter(javascript::Value* out, javascript::CallContext* context)
        {
            IntersectionObserverObject* observer = ReceiverObserver(context);
            *out = observer->root.IsObject() ? observer->root : javascript::Value::Null();
        }

        void RootMarginGetter(javascript::Value* out, javascript::CallContext* context)
        {
            IntersectionObserverObject* observer = ReceiverObserver(context);
            // The text is rebuilt from the four parsed sides instead of repeating what script
            // passed: "10px" reads back as "10px 10px 10px 10px".
            const core::String text = SerializeRootMargin(context->runtime, observer->rootMargin);
            *out = StringValue(context->runtime, text.View());
        }

        void ScrollMarginGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Called for its receiver check alone. The constructor drops the scrollMargin option,
            // so the answer is a constant.
            ReceiverObserver(context);
            *out = StringValue(context->runtime, "0px 0px 0px 0px");
        }

        void ThresholdsGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The values come in ascending order, since the constructor sorted them. Script gets a
            // frozen array of copies and cannot change the list that delivery walks.
            IntersectionObserverObject* observer = ReceiverObserver(context);
            core::Array<javascript::Value> values;
            for (double threshold : observer->thresholds)
                values.PushBack(javascript::Value::Number(threshold));
            *out = MakeFrozenArray(context->runtime, values);
        }

        void IntersectionDelayGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The constructor does not read a delay option, so after the receiver check the answer
            // is fixed.
            ReceiverObserver(context);
            *out = javascript::Value::Number(0);
        }

        void TrackVisibilityGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // As with the delay, this option is not read, and the call serves to refuse a wrong
            // receiver.
            ReceiverObserver(context);
            *out = javascript::Value::Boolean(false);
        }

        // The intersection of two rectangles with touching edges counting; false when apart.
        bool IntersectInclusive(const layout::LayoutRect& a, const layout::LayoutRect& b, layout::LayoutRect& out)
        {
            // Spans 0 to 100 and 100 to 150 give x0 = x1 = 100, so the result is true with a width
            // of 0. That is how a target that just touches the root counts as intersecting.
            const float x0 = std::max(a.x, b.x);
            const float x1 = std::min(a.x + a.width, b.x + b.width);
            const float y0 = std::max(a.y, b.y);
            const float y1 = std::min(a.y + a.height, b.y + b.height);
            // Written as negated comparisons so that a NaN edge reaching them counts as apart. On
            // false, out is left as it was, so callers must not use it.
            if (!(x0 <= x1) || !(y0 <= y1))
                return false;
            out = layout::LayoutRect{x0, y0, x1 - x0, y1 - y0};
            return true;
        }

        // Compared directly with overflowX and overflowY of the computed style, so both constants
        // have to keep the numbers used there.
        constexpr uint8_t kOverflowVisible = 0;
        constexpr uint8_t kOverflowAuto = 3;

        // The content box of an svg element that clips what it draws (overflow other than visible
        // and auto), in client coordinates; false when it does not clip.
        bool SVGViewportClip(Page& page, const layout::LayoutBox& host, layout::LayoutRect& out)
        {
            const style::ComputedStyle* style = host.style;
            if (style == nullptr)
                return false;
            auto unclipped = [](uint8_t overflow) { return overflow == kOverflowVisible || overflow == kOverflowAuto; };
            // One clipping axis is enough: the rectangle returned then cuts in both directions.
            if (unclipped(style->overflowX) && unclipped(style->overflowY))
                return false;
            // LayoutRectsToClient converts an array in place, hence the array for a single
            // rectangle.
            core::Array<layout::LayoutRect> rects;
            rects.PushBack(host.content);
            LayoutRectsToClient(page, host, rects);
            out = rects[0];
            return true;
        }

        // The window whose page shows the document at the top of the node's tree (hosts crossed).
        ScriptWindow* WindowShowingNode(ScriptEngine& engine, dom::Node* node)
        {
            // Null for a node in a detached tree, which delivery then treats as lying outside its
            // root.
            dom::Node* top = dom::ShadowIncludingRoot(node);
            if (top == nullptr || top->nodeType != dom::DocumentNodeType)
                return nullptr;
            const dom::Document* document = static_cast<const dom::Document*>(top);
            ScriptWindow* window = engine.WindowOfDocument(document);
            // A window may have gone on to another document, and nodes of the old one are not
            // shown any more. Because page is tested here, callers can use the page of a returned
            // window without asking again.
            if (window == nullptr || window->page == nullptr || window->page->document.Get() != document)
                return nullptr;
            return window;
        }

        // A box's padding box in the client coordinates of its page.
        layout::LayoutRect ClientPaddingRect(Page& page, const layout::LayoutBox& box)
        {
            // With a transform this is the upright rectangle around the transformed box, so a
            // rotated container clips by its bounds and not by its slanted edges.
            layout::LayoutRect rect = layout::TransformRectBounds(box.PaddingRect(), page.BoxToPageTransform(box));
            // Page coordinates become client coordinates by taking off the scroll offset: a box at
            // y = 500 on a page scrolled by 300 ends up at 200. A box anchored to the viewport
            // does not move with scrolling and keeps its place.
            if (!IsAnchoredToViewport(box))
            {
                rect.x -= page.scrollX;
                rect.y -= page.scrollY;
            }
            return rect;
        }

        // Takes a framed page's intersection, in that page's client coordinates and cut to its
        // viewport, up to the top page: at each frame it is placed in the owner element's content
        // box and cut by the scroll containers around the owner, and by the viewport of each page
        // below the top. Adds to offset where the page's client origin lies in the top page's;
        // false when nothing is left (or an owner has no box).
        bool ClipThroughFrames(ScriptEngine& engine, Page& page, layout::LayoutRect& intersection,
                               core::Vector2<float>& offset)
        {
            for (Page* frame = &page; frame->parent != nullptr; frame = frame->parent)
            {
                // From here on in this round, coordinates are those of the parent page; the next
                // round starts with them as its own.
                Page& parent = *frame->parent;
                layout::LayoutBox* owner =
                    frame->frameElement != nullptr ? engine.LayoutBoxForNode(frame->frameElement) : nullptr;
                if (owner == nullptr)
                    return false;
                core::Array<layout::LayoutRect> place;
                place.PushBack(owner->content);
                LayoutRectsToClient(parent, *owner, place);
                // With the owner's content box at (100, 50), an intersection at (10, 20) moves to
                // (110, 70). The same step goes into offset, which adds up over all levels so that
                // the caller can go back in one subtraction.
                intersection.x += place[0].x;
                intersection.y += place[0].y;
                offset.x += place[0].x;
                offset.y += place[0].y;
                for (layout::LayoutBox* container = owner->EnclosingScrollContainer(); container != nullptr;
                     container = container->EnclosingScrollContainer())
                {
                    layout::LayoutRect cut;
                    // Both rectangles are in the parent's client coordinates by now, which is why
                    // the move has to come before this cut.
                    if (!IntersectInclusive(intersection, ClientPaddingRect(parent, *container), cut))
                        return false;
                    intersection = cut;
                }
                // The top page's viewport is the root's rectangle, which the caller cuts to.
                if (parent.parent == nullptr)
                    break;
                // Pages between the target's page and the top page also hide what lies outside
                // their viewport. The target's own page was cut by the caller before the call.
                layout::LayoutRect cut;
                if (!IntersectInclusive(intersection, layout::LayoutRect{0, 0, parent.viewportWidth, parent.viewportHeight},
                                        cut))
                    return false;
                intersection = cut;
            }
            // Reached at the top page, or at once for a page without a parent, where nothing is
            // changed. When false is returned, the intersection and offset may be left halfway up.
            return true;
        }

        javascript::Value NewIntersectionRect(javascript::Runtime* runtime, javascript::Object* prototype,
                                              const layout::LayoutRect& rect)
        {
            return javascript::Value::FromCell(NewDOMRectReadOnly(runtime, prototype, rect));
        }
    }

    // Sets what identity and calling back need. The root, margins and thresholds are filled in by
    // IntersectionObserverConstructor right after the cell is made.
    IntersectionObserverObject::IntersectionObserverObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                                           javascript::Realm* ownRealm,
                                                           const javascript::Value& callbackValue,
                                                           javascript::Realm* incumbent)
        : javascript::Object(runtime, prototype), realm(ownRealm), callback(callbackValue), incumbentRealm(incumbent)
    {
        SetKind(javascript::ObjectKind::Host);
        // The cast fits the tag's address to the parameter type; the address serves as a mark for
        // ReceiverObserver.
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    // Reports the cells the observer keeps alive. A new field that holds a cell has to be added
    // here and in Clear. The observedTargets set needs no visit, because each cell in it is also
    // the target of an observation.
    void IntersectionObserverObject::Trace(javascript::Visitor& visitor)
    {
        using intersection_observers_impl::VisitIntersectionValue;
        javascript::Object::Trace(visitor);
        // Tested for null because Clear moves the realm out, and the incumbent realm is treated
        // the same way.
        if (realm.Get() != nullptr)
            visitor.VisitCell(realm.Get());
        if (incumbentRealm.Get() != nullptr)
            visitor.VisitCell(incumbentRealm.Get());
        VisitIntersectionValue(visitor, callback);
        VisitIntersectionValue(visitor, root);
        VisitIntersectionValue(visitor, rootDocument);
        // Observed elements' wrappers and undelivered entries are held by the observer, so they
        // stay reachable as long as it does.
        for (const IntersectionObservation& observation : observations)
            VisitIntersectionValue(visitor, observation.target);
        for (const javascript::Value& entry : queuedEntries)
            VisitIntersectionValue(visitor, entry);
    }

    // Empties the object in two stages: the contents first move into locals, and these are
    // destroyed when the method ends. By then the fields no longer hold them, so code run by a
    // release finds an empty observer and not a half-cleared one.
    void IntersectionObserverObject::Clear() noexcept
    {
        javascript::Object::Clear();
        javascript::CellRef doomedRealm(static_cast<javascript::CellRef&&>(realm));
        javascript::Value doomedCallback(static_cast<javascript::Value&&>(callback));
        // Set again after the move, so the field's state does not rest on what the move leaves
        // behind. The other values and arrays below follow the same pattern.
        callback = javascript::Value();
        javascript::CellRef doomedIncumbent(static_cast<javascript::CellRef&&>(incumbentRealm));
        javascript::Value doomedRoot(static_cast<javascript::Value&&>(root));
        root = javascript::Value();
        javascript::Value doomedDocument(static_cast<javascript::Value&&>(rootDocument));
        rootDocument = javascript::Value();
        core::Array<IntersectionObservation> doomed(static_cast<core::Array<IntersectionObservation>&&>(observations));
        observations = core::Array<IntersectionObservation>();
        observedTargets.Clear();
        core::Array<javascript::Value> doomedEntries(static_cast<core::Array<javascript::Value>&&>(queuedEntries));
        queuedEntries = core::Array<javascript::Value>();
    }

    // Reads one to four sides separated by white space, each a number with px or %. The result
    // goes to a local array first, so out is untouched when false is returned. Empty text is
    // accepted and gives default sides.
    bool ParseRootMargin(core::StringView text, RootMarginSide (&out)[4])
    {
        using namespace intersection_observers_impl;
        RootMarginSide parsed[4];
        uint32_t count = 0;
        uint64_t at = 0;
        const uint64_t length = text.Length();
        const char* data = text.Data();
        while (true)
        {
            while (at < length && IsMarginSpace(data[at]))
                ++at;
            // Trailing white space ends here too, without producing an empty token.
            if (at >= length)
                break;
            const uint64_t start = at;
            while (at < length && !IsMarginSpace(data[at]))
                ++at;
            const core::StringView token(data + start, data + at);
            // Tested before anything is stored, because a fifth token would write past the end of
            // parsed.
            if (count == 4)
                return false;
            core::StringView number;
            uint8_t unit = 0;
            // The length test guards the look at the last character but one. The token itself has
            // at least one character, since it starts at a non-space. Units are matched in lower
            // case, and a bare "0" is refused for having none.
            if (token.Length() > 1 && token.Data()[token.Length() - 2] == 'p' && token.Data()[token.Length() - 1] == 'x')
                number = core::StringView(token.Data(), token.Data() + token.Length() - 2);
            else if (token.Data()[token.Length() - 1] == '%')
            {
                number = core::StringView(token.Data(), token.Data() + token.Length() - 1);
                // Unit 1 marks a percentage and 0 pixels; SerializeRootMargin and the delivery
                // step read it the same way.
                unit = 1;
            }
            else
                return false;
            if (!IsMarginNumber(number))
                return false;
            parsed[count].value = static_cast<float>(core::ParseDouble(number));
            parsed[count].unit = unit;
            ++count;
        }
        // Fewer than four values are spread as in the CSS margin shorthand, with the sides in the
        // order top, right, bottom, left. The delivery step indexes them in that order.
        switch (count)
        {
        case 0:
            for (RootMarginSide& side : out)
                side = RootMarginSide{};
            break;
        case 1:
            out[0] = out[1] = out[2] = out[3] = parsed[0];
            break;
        case 2:
            // "10px 5%" gives 10px at the top and bottom and 5% at the right and left.
            out[0] = out[2] = parsed[0];
            out[1] = out[3] = parsed[1];
            break;
        case 3:
            out[0] = parsed[0];
            // The second of three values serves both right and left; the third is the bottom
            // alone.
            out[1] = out[3] = parsed[1];
            out[2] = parsed[2];
            break;
        default:
            // Here count is exactly 4, as a fifth token has already returned false.
            for (uint32_t i = 0; i < 4; ++i)
                out[i] = parsed[i];
            break;
        }
        return true;
    }

    // Writes the four sides in full, whatever the input looked like: a margin parsed from "10px
    // 5%" becomes "10px 5% 10px 5%". Numbers are formatted by the script engine's own conversion.
    core::String SerializeRootMargin(javascript::Runtime* runtime, const RootMarginSide (&margin)[4])
    {
        core::String text;
        for (uint32_t i = 0; i < 4; ++i)
        {
            if (i != 0)
                text.AppendView(" ");
            text.Append(javascript::NumberToString(runtime, static_cast<double>(margin[i].value))->ToUtf8());
            text.AppendView(margin[i].unit == 1 ? core::StringView("%") : core::StringView("px"));
        }
        return text;
    }

    // Reads and checks the options completely before the observer is made. The steps that can run
    // script or throw over a bad option come first, so a failing construction leaves no
    // half-filled observer behind.
    void IntersectionObserverConstructor(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        const ObserverConstruction made =
            BeginObserverConstruction(context, "IntersectionObserver", ObserverInterfaceId::IntersectionObserver);
        // This reference and the next one point into made, which therefore has to live until the
        // observer has been created.
        const javascript::Value& callback = *made.callback;
        const javascript::CellRef& prototype = made.prototype;
        javascript::Realm* incumbent = made.incumbent;

        // Every member is read before any is converted; scrollMargin is read and dropped.
        javascript::Value rootValue, marginValue, scrollMarginValue, thresholdValue;
        const javascript::Value& options = *context->Argument(1);
        // With options that are no object, the four values stay undefined and the defaults below
        // apply.
        if (options.IsObject())
        {
            javascript::Object* object = static_cast<javascript::Object*>(options.AsCell());
            object->GetByName(rootValue, "root");
            object->GetByName(marginValue, "rootMargin");
            object->GetByName(scrollMarginValue, "scrollMargin");
            object->GetByName(thresholdValue, "threshold");
        }
        scrollMarginValue = javascript::Value();

        // The kind of root is kept in two values: an element goes into root, a document into
        // rootDocument. If neither holds an object, the root is implicit, and the delivery step
        // chooses its branch by this.
        javascript::Value root = javascript::Value::Null();
        javascript::Value rootDocument;
        if (!rootValue.IsUndefined() && !rootValue.IsNull())
        {
            dom::Node* node = NodeOfValue(rootValue);
            if (node != nullptr && node->nodeType == dom::ElementNodeType)
                root = rootValue;
            else if (node != nullptr && node->nodeType == dom::DocumentNodeType)
                rootDocument = rootValue;
            else
                runtime->ThrowTypeError("Failed to construct 'IntersectionObserver': Failed to read the 'root' property "
                                        "from 'IntersectionObserverInit': The provided value is not of type "
                                        "'(Document or Element)'.");
        }

        RootMarginSide margin[4];
        {
            // Only undefined means the default. A null is converted like other values, gives the
            // text "null", and is refused for lacking a unit. The conversion can run script.
            const core::String text = marginValue.IsUndefined() ? core::String("0px")
                                                                : javascript::ToString(runtime, marginValue)->ToUtf8();
            if (!ParseRootMargin(text.View(), margin))
                ThrowDOMException(runtime, "SyntaxError",
                                  "Failed to construct 'IntersectionObserver': rootMargin must be specified in pixels "
                                  "or percent.");
        }

        core::Array<double> thresholds;
        // An object has to be iterable, so a wrapped number such as new Number(0.5) is refused,
        // while the primitive string "0.5" takes the other branch and counts as 0.5.
        if (thresholdValue.IsObject())
        {
            const javascript::Value method = javascript::GetMethod(
                runtime, thresholdValue, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
            if (method.IsUndefined())
                runtime->ThrowTypeError(
                    "Failed to construct 'IntersectionObserver': The provided value cannot be converted to a sequence.");
            javascript::IteratorRecord iterator = javascript::GetIteratorFromMethod(runtime, thresholdValue, method);
            javascript::Value item;
            // Items are converted as they are drawn from the iterator, so script in a later step
            // can run after earlier items were already read.
            while (javascript::IteratorStepValue(runtime, iterator, item))
                thresholds.PushBack(javascript::ToNumber(runtime, item));
        }
        else if (!thresholdValue.IsUndefined())
        {
            thresholds.PushBack(javascript::ToNumber(runtime, thresholdValue));
        }
        // An empty sequence is treated like a missing option: the single threshold 0.
        if (thresholds.IsEmpty())
            thresholds.PushBack(0);
        // The negated form also refuses NaN, which is what text such as "abc" converts to. It has
        // to come before the sort, whose comparison needs values that can be ordered.
        for (double threshold : thresholds)
            if (!(threshold >= 0 && threshold <= 1))
                runtime->ThrowRangeError(
                    "Failed to construct 'IntersectionObserver': Threshold values must be numbers between 0 and 1");
        // Delivery counts thresholds from the start until one exceeds the ratio, which works only
        // in ascending order. With 1 before 0.5, a ratio of 0.6 would stop at once and count none
        // instead of one.
        std::stable_sort(thresholds.begin(), thresholds.end(), [](double a, double b) { return a < b; });

        IntersectionObserverObject* observer = runtime->GetHeap().NewCell<IntersectionObserverObject>(
            runtime, prototype.As<javascript::Object>(), runtime->CurrentRealm(), callback, incumbent);
        *out = javascript::Value::FromCell(observer);
        observer->root = root;
        observer->rootDocument = rootDocument;
        for (uint32_t i = 0; i < 4; ++i)
            observer->rootMargin[i] = margin[i];
        observer->thresholds = static_cast<core::Array<double>&&>(thresholds);
    }

    // Works in two stages: each target is measured and, if its state changed, an entry is queued;
    // then the callback gets the whole queue in one call. Targets outside the root are processed
    // as well, so that leaving the root is reported.
    void DeliverIntersectionObservations(ScriptEngine& engine, IntersectionObserverObject& observer)
    {
        using namespace intersection_observers_impl;
        javascript::Realm* realm = observer.realm.As<javascript::Realm>();
        ScriptWindow* window = ScriptEngine::WindowOfRealm(realm);
        javascript::Runtime* runtime = engine.GetRuntime();
        // Without a realm, window or runtime there is nowhere to make entries or run the callback,
        // so the step ends with the stored states unchanged.
        if (realm == nullptr || window == nullptr || runtime == nullptr)
            return;
        // Taken once, so the entries made in this step carry the same time.
        const double time = CoarseMillisecondsBetween(window->timeOrigin, core::Clock::Now());
        javascript::Object* entryPrototype = InterfacePrototype(*window, ObserverInterfaceId::IntersectionObserverEntry);
        javascript::Object* rectPrototype = InterfacePrototype(*window, IntersectionRectInterface);
        dom::Node* rootNode = NodeOfValue(observer.root);
        if (rootNode != nullptr && rootNode->nodeType != dom::ElementNodeType)
            rootNode = nullptr;
        // Asked of the value and not of rootNode: if the element behind an explicit root cannot be
        // found, the targets count as outside it, instead of being measured against the viewport.
        const bool explicitRoot = observer.root.IsObject();
        const dom::Node* rootDocument = NodeOfValue(observer.rootDocument);
        // The count is read anew in each round, as the list belongs to the observer and is not
        // copied for the step.
        for (uint64_t i = 0; i < observer.observations.Count(); ++i)
        {
            // A copy, so the value does not depend on where the list keeps its items while the
            // element is measured.
            const javascript::Value target = observer.observations[i].target;
            dom::Node* node = NodeOfValue(target);
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                continue;
            ScriptWindow* targetWindow = WindowShowingNode(engine, node);
            // Becomes true in the branches below only when targetWindow is not null. The later
            // uses of targetWindow->page rest on that.
            bool inRoot = false;
            layout::LayoutRect rootRect;
            layout::LayoutBox* rootBox = nullptr;
            // The implicit root for a target in a frame: the top page's viewport, met last, and
            // whether the target's page may know it (margins and root bounds).
            Page* framedPage = nullptr;
            bool rootKnown = true;
            if (explicitRoot)
            {
                // The target has to be a descendant of the root; the root itself does not count as
                // being inside.
                if (targetWindow != nullptr && rootNode != nullptr && node != rootNode)
                    for (dom::Node* walk = node->parent; walk != nullptr && !inRoot; walk = walk->parent)
                        inRoot = walk == rootNode;
                if (rootNode != nullptr)
                {
                    // May be null for a root without a box. The box also serves further down as
                    // the point where the walk through scroll containers ends.
                    rootBox = engine.LayoutBoxForNode(rootNode);
                    // A root that clips its content shows only its padding box; any other, its
                    // border box.
                    ScriptWindow* rootWindow = rootBox != nullptr ? WindowShowingNode(engine, rootNode) : nullptr;
                    if (rootWindow != nullptr && rootWindow->page != nullptr && rootBox->IsScrollContainer())
                        rootRect = ClientPaddingRect(*rootWindow->page, *rootBox);
                    else
                        rootRect = BoundingClientRectOf(engine, rootNode);
                }
            }
            else if (observer.rootDocument.IsObject())
            {
                // A document root: its own viewport, for its own targets (also in a frame).
                inRoot = targetWindow != nullptr && rootDocument != nullptr &&
                         dom::ShadowIncludingRoot(node) == rootDocument;
                // For a target of another document the rectangle keeps its default, and the target
                // is treated as outside the root.
                if (inRoot)
                    rootRect =
                        layout::LayoutRect{0, 0, targetWindow->page->viewportWidth, targetWindow->page->viewportHeight};
            }
            else if (targetWindow != nullptr)
            {
                // For the implicit root it is enough that the target's document is shown by its
                // page.
                inRoot = true;
                Page* top = targetWindow->page->TopPage();
                rootRect = layout::LayoutRect{0, 0, top->viewportWidth, top->viewportHeight};
                if (top != targetWindow->page)
                {
                    framedPage = targetWindow->page;
                    // When false, the margins below count as 0 and the entry's root bounds are
                    // null.
                    rootKnown = IsSameOriginPage(framedPage, top);
                }
            }
            float sides[4];
            for (uint32_t side = 0; side < 4; ++side)
            {
                const RootMarginSide& margin = observer.rootMargin[side];
                // Percentages refer to the root's height for top and bottom and to its width for
                // right and left. In a root 800 by 600, 10% is 60 at the top and 80 at the left.
                const float extent = side == 0 || side == 2 ? rootRect.height : rootRect.width;
                sides[side] = !rootKnown ? 0.0f : margin.unit == 1 ? margin.value * extent / 100.0f : margin.value;
            }
            // Positive margins enlarge the root and negative ones shrink it: 50px all round turns
            // 0, 0, 800 by 600 into -50, -50, 900 by 700. Margins that make a side negative leave
            // a rectangle that nothing intersects.
            const layout::LayoutRect bounds{rootRect.x - sides[3], rootRect.y - sides[0],
                                            sides[3] + rootRect.width + sides[1], sides[0] + rootRect.height + sides[2]};
            // A framed target is cut to its own page's viewport first, the root's rectangle last.
            const layout::LayoutRect firstCut =
                framedPage != nullptr ? layout::LayoutRect{0, 0, framedPage->viewportWidth, framedPage->viewportHeight}
                                      : bounds;
            layout::LayoutRect targetRect;
            layout::LayoutRect intersection;
            bool intersecting = false;
            // Only a target inside the root is looked up. For others the rectangles keep their
            // defaults and intersecting stays false.
            layout::LayoutBox* targetBox = inRoot ? engine.LayoutBoxForNode(node) : nullptr;
            if (targetBox != nullptr)
            {
                targetRect = BoundingClientRectOf(engine, node);
                intersecting = IntersectInclusive(targetRect, firstCut, intersection);
            }
            else if (inRoot)
            {
                // An SVG element drawn by its svg element's render tree: its rectangle from the
                // tree, clipped by the scroll containers around that svg element.
                const layout::LayoutBox* host = nullptr;
                layout::LayoutRect drawn;
                Page& page = *targetWindow->page;
                if (SVGElementLayoutRect(page, static_cast<dom::Element*>(node), host, drawn))
                {
                    // The svg element's box stands in for the target, so the walk below starts
                    // from there. The cast is needed because targetBox is not const.
                    targetBox = const_cast<layout::LayoutBox*>(host);
                    targetRect = UnionOfRects(ClientRectsOfNode(page, node));
                    intersecting = IntersectInclusive(targetRect, firstCut, intersection);
                    layout::LayoutRect viewport;
                    // An svg element that clips its drawing cuts the target before the scroll
                    // containers around it do.
                    if (intersecting && SVGViewportClip(page, *host, viewport))
                    {
                        layout::LayoutRect cut;
                        intersecting = IntersectInclusive(intersection, viewport, cut);
                        intersection = intersecting ? cut : layout::LayoutRect{};
                    }
                }
            }
            if (intersecting)
            {
                // The window cannot be null here: intersecting requires inRoot, and that requires
                // a window.
                Page& page = *targetWindow->page;
                // The walk stops before the root's own box, because firstCut already applied the
                // root's rectangle with its margins. Cutting by the root's padding box again would
                // undo a positive margin.
                for (layout::LayoutBox* container = targetBox->EnclosingScrollContainer();
                     container != nullptr && container != rootBox; container = container->EnclosingScrollContainer())
                {
                    const layout::LayoutRect clip = ClientPaddingRect(page, *container);
                    layout::LayoutRect cut;
                    // As elsewhere, touching edges count, so a target scrolled exactly to a
                    // container's edge still intersects with no area.
                    if (!IntersectInclusive(intersection, clip, cut))
                    {
                        intersecting = false;
                        break;
                    }
                    intersection = cut;
                }
                if (intersecting && framedPage != nullptr)
                {
                    // Up to the top page and cut to the root there, then back in the target's
                    // page's coordinates.
                    core::Vector2<float> offset{0, 0};
                    // A copy is moved up, so that intersection stays in the target's page's
                    // coordinates until the result is known.
                    layout::LayoutRect inTop = intersection;
                    layout::LayoutRect cut;
                    intersecting = ClipThroughFrames(engine, *framedPage, inTop, offset) &&
                                   IntersectInclusive(inTop, bounds, cut);
                    // With a frame at (100, 50), a 20 by 20 piece at (10, 10) is cut at (110, 60)
                    // in the top page. If all of it is visible, it comes back as (10, 10). Without
                    // an intersection, the value is replaced just below.
                    intersection = layout::LayoutRect{cut.x - offset.x, cut.y - offset.y, cut.width, cut.height};
                }
                if (!intersecting)
                    intersection = layout::LayoutRect{};
            }
            // Computed in double, so that multiplying two large float sides loses less precision.
            const double area = static_cast<double>(targetRect.width) * static_cast<double>(targetRect.height);
            // A 200 by 100 target with 200 by 25 visible gives 0.25. A target without area cannot
            // be divided by, so it counts as fully visible when it touches the root and as not
            // visible otherwise.
            const double ratio =
                area > 0 ? static_cast<double>(intersection.width) * static_cast<double>(intersection.height) / area
                         : (intersecting ? 1.0 : 0.0);
            // The number of thresholds reached. With 0 and 0.5, a ratio of 0.3 gives 1 and a ratio
            // of 0.5 gives 2.
            int32_t thresholdIndex = 0;
            while (static_cast<uint64_t>(thresholdIndex) < observer.thresholds.Count() &&
                   ratio >= observer.thresholds[static_cast<uint64_t>(thresholdIndex)])
                ++thresholdIndex;
            // Tested again before the reference is taken, since calls made during measuring lie
            // between this point and the loop's own test.
            if (i >= observer.observations.Count())
                break;
            IntersectionObservation& observation = observer.observations[i];
            // The index alone is not enough. With a threshold of 0, a target outside the root has
            // ratio 0 and index 1, the same as one that barely touches it; the intersecting flag
            // tells them apart.
            if (thresholdIndex == observation.previousThresholdIndex &&
                intersecting == observation.previousIsIntersecting)
                continue;
            // Stored when the entry is made and not when it is delivered, so entries taken early
            // by takeRecords are not made again for the same state.
            observation.previousThresholdIndex = thresholdIndex;
            observation.previousIsIntersecting = intersecting;
            // An entry is a record of eight values read by position, so the order below has to
            // stay in step with the code that reads them.
            RecordedObject* entry = runtime->GetHeap().NewCell<RecordedObject>(
                runtime, entryPrototype, &RecordedObject::IntersectionEntryTag, 8);
            const javascript::Value entryValue = javascript::Value::FromCell(entry);
            entry->values[0] = javascript::Value::Number(time);
            // Null keeps the size of a top page of another origin from the target's page.
            entry->values[1] =
                rootKnown ? NewIntersectionRect(runtime, rectPrototype, bounds) : javascript::Value::Null();
            entry->values[2] = NewIntersectionRect(runtime, rectPrototype, targetRect);
            entry->values[3] = NewIntersectionRect(runtime, rectPrototype, intersection);
            entry->values[4] = javascript::Value::Boolean(intersecting);
            entry->values[5] = javascript::Value::Boolean(false);
            entry->values[6] = javascript::Value::Number(ratio);
            entry->values[7] = target;
            observer.queuedEntries.PushBack(entryValue);
        }
        // The queue can also hold entries left from an earlier step. If it is empty, the callback
        // is not run.
        if (observer.queuedEntries.IsEmpty())
            return;
        const javascript::CellRef entries = runtime->NewArray();
        // Emptied before the callback runs, so takeRecords called inside it does not return the
        // entries it was just given.
        core::Array<javascript::Value> queued(static_cast<core::Array<javascript::Value>&&>(observer.queuedEntries));
        observer.queuedEntries = core::Array<javascript::Value>();
        for (const javascript::Value& entry : queued)
            entries.As<javascript::ArrayObject>()->Push(entry);
        // After Clear the callback is undefined; entries already taken from the queue are dropped
        // then.
        if (!observer.callback.IsObject())
            return;
        // The observer is both the this value of the call and its second argument.
        const javascript::Value self = javascript::Value::FromCell(&observer);
        const javascript::Value arguments[2] = {javascript::Value::FromCell(entries.Get()), self};
        javascript::Completion completion;
        runtime->CallInRealm(completion, observer.callback, observer.incumbentRealm.As<javascript::Realm>(), self,
                             arguments, 2);
        // An exception from the callback arrives in completion and is reported to a window instead
        // of travelling into the code that runs the delivery.
        if (completion.threw)
            engine.ReportException(completion.value, engine.CallbackReportWindow(observer.callback, window));
    }

    void DefineIntersectionObserverMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        using namespace intersection_observers_impl;
        // Without a prototype in this window there is nothing to define the members on.
        if (prototype == nullptr)
            return;
        struct Getter
        {
            const char* name;
            javascript::NativeCallback callback;
        };
        const Getter getters[] = {
            {"root", &IntersectionRootGetter},
            {"rootMargin", &RootMarginGetter},
            {"scrollMargin", &ScrollMarginGetter},
            {"thresholds", &ThresholdsGetter},
            {"delay", &IntersectionDelayGetter},
            {"trackVisibility", &TrackVisibilityGetter},
        };
        // The getters are defined without a setter, so the properties are read-only for script.
        for (const Getter& getter : getters)
            runtime->DefineNativeAccessor(prototype, getter.name, getter.callback, nullptr, IntersectionGetterAttributes,
                                          nullptr);
        DefineMethod(runtime, prototype, "observe", &IntersectionObserveMethod, 1);
        DefineMethod(runtime, prototype, "unobserve", &IntersectionUnobserveMethod, 1);
        DefineMethod(runtime, prototype, "disconnect", &IntersectionDisconnectMethod, 0);
        DefineMethod(runtime, prototype, "takeRecords", &IntersectionTakeRecordsMethod, 0);
    }
}
