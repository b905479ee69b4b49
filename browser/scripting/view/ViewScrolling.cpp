// Scrolling from script (element and window scroll positions, scroll, scrollTo, scrollBy,
// scrollIntoView, scrollParent, scrollingElement) and the window's view metrics (innerWidth,
// innerHeight, devicePixelRatio, event). The page clamps, snaps, stores and reports every move;
// scrolling is always immediate, and the scroll methods answer an already settled promise.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "browser/style/ComputedStyle.h"
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace view_scrolling
    {
        namespace
        {
            // The attributes of the accessors defined at the end of the file: script can enumerate
            // and redefine them. Writable is left out because it applies only to data properties,
            // not to a getter and setter pair.
            constexpr uint8_t Accessor = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // These numbers must agree with the encoding of ComputedStyle's position. A value
            // without a constant here, such as 1, follows the static path when ScrollParentGetter
            // picks an element's containing box, yet counts as positioned when an absolute
            // descendant looks for one.
            constexpr uint8_t PositionStatic = 0;
            constexpr uint8_t PositionAbsolute = 2;
            constexpr uint8_t PositionFixed = 3;
            // Only the addresses of these two matter. They are passed as accessor data so that one
            // getter and one setter serve both scrollLeft and scrollTop; the characters themselves
            // are not compared, so the two must stay distinct objects.
            const char HorizontalAxis = 'x';
            const char VerticalAxis = 'y';

            // NaN and the infinities become 0; the value is narrowed to a 32-bit float.
            float Normalised(double value) noexcept
            {
                // The test is made on the double, before the narrowing. Text that is no number
                // converts to NaN, so setting scrollTop to "12px" scrolls to 0, not to 12.
                return std::isfinite(value) ? static_cast<float>(value) : 0.0f;
            }

            // The element's scroll position: the viewport's for the scrolling element, else its box's.
            core::Vector2<float> ElementPosition(Page& page, dom::Element* element)
            {
                // The viewport's position lives on the page itself and not in a box, so the
                // scrolling element has to be singled out before any box lookup.
                if (IsScrollingElement(element))
                    return {page.scrollX, page.scrollY};
                // Both the box tree and the element's box can be absent, for instance for an
                // element that is not rendered; such an element reads as scrolled to 0, 0.
                const layout::LayoutBox* box = page.boxTree ? page.boxTree->FindBoxForNode(element) : nullptr;
                return box != nullptr ? page.BoxScrollOffset(*box) : core::Vector2<float>{0, 0};
            }

            // The writing counterpart of ElementPosition. Both must choose between viewport and
            // box by the same test, because callers read a position with one, change it and hand
            // it to the other; a mismatch would store box coordinates as the viewport's or the
            // reverse.
            void ScrollElementTo(Page& page, dom::Element* element, core::Vector2<float> position)
            {
                if (IsScrollingElement(element))
                    page.ScrollTo(position);
                else
                    page.SetBoxScrollOffset(element, position);
            }

            // Serves scrollTop and scrollLeft, told apart by the accessor data. An element whose
            // document has no page reads 0 instead of failing.
            void ScrollPositionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                Page* page = PageOfNode(EngineOfRuntime(context->runtime), element);
                double value = 0;
                if (page != nullptr)
                {
                    const core::Vector2<float> position = ElementPosition(*page, element);
                    // The comparison is between addresses: any data other than the vertical marker
                    // selects x.
                    value = context->data == &VerticalAxis ? position.y : position.x;
                }
                *out = javascript::Value::Number(value);
            }

            // Changes one axis and carries the other over, since the page takes both coordinates
            // at once. With the element at (30, 100), setting scrollTop to 40 moves it to (30,
            // 40).
            void ScrollPositionSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                // The conversion can run script through valueOf, and it can throw. It therefore
                // comes before the page and the position are looked up, so that both are current
                // when they are used, and a bad value throws even if there is no page.
                const float value = Normalised(javascript::ToNumber(context->runtime, *context->Argument(0)));
                *out = javascript::Value();
                Page* page = PageOfNode(EngineOfRuntime(context->runtime), element);
                if (page == nullptr)
                    return;
                // Read after the conversion above, so a scroll made by the value's own valueOf is
                // kept on the other axis.
                core::Vector2<float> position = ElementPosition(*page, element);
                if (context->data == &VerticalAxis)
                    position.y = value;
                else
                    position.x = value;
                ScrollElementTo(*page, element, position);
            }

            // Only validates the option and returns nothing, because all three accepted values
            // lead to the same immediate scroll. Reading it still matters: a getter on the options
            // object runs, and an unknown word must raise a TypeError before anything moves.
            void ReadScrollBehavior(const javascript::CallContext& context, javascript::Object* options,
                                    core::StringView method, core::StringView interfaceName)
            {
                javascript::Value value;
                options->GetByName(value, "behavior");
                // Only undefined counts as absent. A null is converted to the text "null" below
                // and is refused.
                if (value.IsUndefined())
                    return;
                const core::String text = javascript::ToString(context.runtime, value)->ToUtf8();
                if (text.View() == core::StringView("auto") || text.View() == core::StringView("instant") ||
                    text.View() == core::StringView("smooth"))
                    return;
                context.runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute '{0}' on '{1}': Failed to read the 'behavior' property from "
                                         "'ScrollOptions': The provided value '{2}' is not a valid enum value of type "
                                         "ScrollBehavior.",
                                         method, interfaceName, text.View())
                        .View());
            }

            // Turns either argument form into an absolute target, which the caller hands to the
            // page without clamping it. With by set the numbers are added to the current position:
            // from (10, 20), scrollBy(5, -30) gives (15, -10).
            core::Vector2<float> ReadScrollToArguments(const javascript::CallContext& context, core::Vector2<float> current,
                                                       bool by, core::StringView method, core::StringView interfaceName)
            {
                javascript::Runtime* runtime = context.runtime;
                // A zero offset lets the absolute and the relative methods share the arithmetic
                // below.
                const core::Vector2<float> offset = by ? current : core::Vector2<float>{0, 0};
                // The argument count alone selects the form: two or more are read as x and y and
                // any further ones are ignored, while a single one must be an options object.
                if (context.count >= 2)
                {
                    // x and y are converted in separate statements because the order is visible to
                    // script through valueOf; as function arguments their order would be
                    // unspecified.
                    const float x = Normalised(javascript::ToNumber(runtime, *context.Argument(0)));
                    const float y = Normalised(javascript::ToNumber(runtime, *context.Argument(1)));
                    return {x + offset.x, y + offset.y};
                }
                const javascript::Value& argument = *context.Argument(0);
                // Treated like an empty options object: the target equals the current position.
                if (argument.IsUndefined() || argument.IsNull())
                    return current;
                // ThrowTypeError leaves the function by an exception, which the cast below depends
                // on, as it is valid only for an object.
                if (!argument.IsObject())
                    runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': The provided value is "
                                                                 "not of type 'ScrollToOptions'.",
                                                                 method, interfaceName)
                                                .View());
                javascript::Object* options = static_cast<javascript::Object*>(argument.AsCell());
                // Behavior comes before left and top because Web IDL reads the members of an
                // inherited dictionary first, and getters on the object make the order observable.
                ReadScrollBehavior(context, options, method, interfaceName);
                // Starting from the current position keeps an axis whose member is missing. From
                // (30, 100), scrollTo({top: 50}) gives (30, 50) and scrollBy({top: 50}) gives (30,
                // 150).
                core::Vector2<float> result = current;
                javascript::Value member;
                options->GetByName(member, "left");
                if (!member.IsUndefined())
                    result.x = Normalised(javascript::ToNumber(runtime, member)) + offset.x;
                options->GetByName(member, "top");
                if (!member.IsUndefined())
                    result.y = Normalised(javascript::ToNumber(runtime, member)) + offset.y;
                return result;
            }

            // Runs the steps; a script exception rejects the promise, success resolves it with
            // { interrupted: false }.
            template <typename Steps>
            void ScrollResultPromise(javascript::Value* out, javascript::CallContext* context, Steps steps)
            {
                javascript::Runtime* runtime = context->runtime;
                // The promise is stored as the result before the steps run, so success and failure
                // settle the same object that the caller receives.
                javascript::CellRef promise = runtime->NewPromise();
                *out = javascript::Value::FromCell(promise.Get());
                // Only script exceptions are turned into a rejection; any other C++ exception
                // passes through. The steps run here, synchronously, so they may capture the call
                // context by pointer.
                try
                {
                    steps();
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
                    return;
                }
                // Built only after the steps have succeeded, with the object prototype of the
                // current realm, so to script it looks like an ordinary object literal.
                javascript::Object* result =
                    javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                result->DefineDataProperty("interrupted", javascript::Value::Boolean(false),
                                           javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Enumerable |
                                               javascript::PropertyAttribute::Configurable);
                runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value::FromCell(result));
            }

            // The common body of scroll, scrollTo and scrollBy on elements. Everything, including
            // the receiver check, happens inside the steps, so calling it on something that is no
            // element rejects the promise instead of throwing.
            void ElementScroll(javascript::Value* out, javascript::CallContext* context, bool by)
            {
                ScrollResultPromise(out, context, [context, by]() {
                    dom::Element* element = UnwrapElement(*context);
                    Page* page = PageOfNode(EngineOfRuntime(context->runtime), element);
                    // Without a page the arguments are still read, against a position of 0, 0, so
                    // invalid options reject the promise even when there is nothing to scroll.
                    const core::Vector2<float> current =
                        page != nullptr ? ElementPosition(*page, element) : core::Vector2<float>{0, 0};
                    // Error messages say "scrollTo" for scroll as well, because both names lead to
                    // one function that cannot tell which was used.
                    const core::Vector2<float> target =
                        ReadScrollToArguments(*context, current, by, by ? "scrollBy" : "scrollTo", "Element");
                    if (page != nullptr)
                        ScrollElementTo(*page, element, target);
                });
            }

            // Native functions receive only a result slot and a context, so the by flag is fixed
            // through one small entry point for each direction.
            void ElementScrollToMethod(javascript::Value* out, javascript::CallContext* context) { ElementScroll(out, context, false); }
            void ElementScrollByMethod(javascript::Value* out, javascript::CallContext* context) { ElementScroll(out, context, true); }

            // Returns the position of the word in Names, the code that goes unchanged to the
            // page's ScrollIntoView. The match is exact, so "Start" raises a TypeError just as an
            // unknown word does.
            uint8_t ReadScrollLogicalPosition(const javascript::CallContext& context, javascript::Object* options,
                                              const char* member, uint8_t fallback)
            {
                javascript::Value value;
                options->GetByName(value, member);
                if (value.IsUndefined())
                    return fallback;
                const core::String text = javascript::ToString(context.runtime, value)->ToUtf8();
                // The order is the encoding: 0 start, 1 center, 2 end, 3 nearest.
                // ScrollIntoViewMethod writes the same numbers as literals, so reordering the list
                // would change its defaults.
                static const char* const Names[] = {"start", "center", "end", "nearest"};
                for (uint8_t i = 0; i < 4; ++i)
                    if (text.View() == core::StringView(Names[i]))
                        return i;
                context.runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute 'scrollIntoView' on 'Element': Failed to read the '{0}' "
                                         "property from 'ScrollIntoViewOptions': The provided value '{1}' is not a valid "
                                         "enum value of type ScrollLogicalPosition.",
                                         member, text.View())
                        .View());
            }

            void ScrollIntoViewMethod(javascript::Value* out, javascript::CallContext* context)
            {
                ScrollResultPromise(out, context, [context]() {
                    dom::Element* element = UnwrapElement(*context);
                    // The defaults for a call without options are start for block and, on the next
                    // line, nearest for inline.
                    uint8_t block = 0;
                    uint8_t inlineAlignment = 3;
                    // There are three forms: an options object, nothing (undefined or null, which
                    // keeps the defaults), or any other value taken as a boolean. For the last,
                    // true aligns to the start and false to the end, and inline stays nearest.
                    const javascript::Value& argument = *context->Argument(0);
                    if (argument.IsObject())
                    {
                        javascript::Object* options = static_cast<javascript::Object*>(argument.AsCell());
                        ReadScrollBehavior(*context, options, "scrollIntoView", "Element");
                        block = ReadScrollLogicalPosition(*context, options, "block", 0);
                        inlineAlignment = ReadScrollLogicalPosition(*context, options, "inline", 3);
                    }
                    else if (!argument.IsUndefined() && !argument.IsNull())
                        block = javascript::ToBoolean(argument) ? 0 : 2;
                    // Page and box are looked up only after the options have been read, since
                    // getters on the options object can run script that changes the document.
                    Page* page = PageOfNode(EngineOfRuntime(context->runtime), element);
                    if (page == nullptr || !page->boxTree)
                        return;
                    const layout::LayoutBox* box = page->boxTree->FindBoxForNode(element);
                    if (box != nullptr)
                    {
                        // The element's rectangles are merged into one, so the alignment applies
                        // to its whole extent and not to a single fragment.
                        page->ScrollIntoView(*box, UnionOfRects(BorderBoxRects(box)), block, inlineAlignment, true);
                        return;
                    }
                    // An SVG element scrolls its drawn rectangle into view, through its svg element's box.
                    const layout::LayoutBox* host = nullptr;
                    layout::LayoutRect drawn;
                    // Host and drawn are used only if the call reports success. Otherwise nothing
                    // scrolls, and the promise still resolves.
                    if (SVGElementLayoutRect(*page, element, host, drawn))
                        page->ScrollIntoView(*host, drawn, block, inlineAlignment, true);
                });
            }

            // Tells whether a box can be answered as a scroll parent. Both its style and the box
            // itself must say that it scrolls, and it must belong to an element, because
            // ScrollParentGetter wraps its node for script.
            bool IsScrollContainerOfElement(const layout::LayoutBox& box) noexcept
            {
                const style::ComputedStyle* style = box.StyleForQueries();
                // Boxes that show a picture are excluded whatever their overflow values are.
                if (style == nullptr || box.replaced.picture != nullptr || box.replaced.svgPicture != nullptr)
                    return false;
                // Overflow values 0 and 4 do not count as scrolling; one axis with another value
                // is enough.
                const auto clips = [](uint8_t overflow) { return overflow != 0 && overflow != 4; };
                return (clips(style->overflowX) || clips(style->overflowY)) && box.IsScrollContainer() &&
                       box.Node() != nullptr && box.Node()->nodeType == dom::ElementNodeType;
            }

            // Climbs from containing box to containing box rather than from parent to parent,
            // because a scroller moves a box only if it lies on that chain. The result is set to
            // null early, so each plain return below answers null.
            void ScrollParentGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                if (!element->IsInHTMLNamespace())
                    context->runtime->ThrowTypeError("Illegal invocation");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                *out = javascript::Value::Null();
                Page* page = PageOfNode(engine, element);
                if (page == nullptr || !page->boxTree || !page->document)
                    return;
                const layout::LayoutBox* box = page->boxTree->FindBoxForNode(element);
                if (box == nullptr)
                    return;
                dom::Document* document = page->document.Get();
                dom::Element* root = document->DocumentElement();
                // In quirks mode the body stands for the viewport's scroller, and it may be
                // missing, so scrolling can be null.
                dom::Element* scrolling = document->mode == dom::Document::Quirks ? document->Body() : root;
                if (element == root || element == scrolling)
                    return;
                // If the root has no box this is null and equals none of the ancestors; the climb
                // then runs out of parents and the answer is null.
                const layout::LayoutBox* rootBox = root != nullptr ? page->boxTree->FindBoxForNode(root) : nullptr;
                uint8_t position = box->style != nullptr ? box->style->position : PositionStatic;
                // Each round continues from a strict ancestor of the previous box, so the loop
                // ends at the root or at the top of the tree.
                for (const layout::LayoutBox* current = box;;)
                {
                    const layout::LayoutBox* reached = nullptr;
                    for (const layout::LayoutBox* above = current->parent; above != nullptr; above = above->parent)
                    {
                        // The root qualifies for each kind of position, so the search cannot step
                        // past it.
                        bool qualifies = above == rootBox;
                        // An absolute box skips static ancestors, even scrolling ones. Inside a
                        // static scroller that sits in a relatively positioned scroller, the outer
                        // one is answered, because the inner one does not move it.
                        if (position == PositionAbsolute)
                            qualifies = qualifies || (above->style != nullptr && !above->anonymous &&
                                                      above->style->position != PositionStatic) ||
                                        above->HasTransformOrContainment();
                        else if (position == PositionFixed)
                            qualifies = qualifies || above->HasTransformOrContainment();
                        else
                            qualifies = true;
                        if (qualifies)
                        {
                            reached = above;
                            break;
                        }
                    }
                    if (reached == nullptr)
                        return;
                    if (reached == rootBox)
                    {
                        // The viewport's scrolling does not move a fixed box, so the answer stays
                        // null unless the root itself contains fixed boxes through a transform or
                        // containment.
                        if (position == PositionFixed && !reached->HasTransformOrContainment())
                            return;
                        if (scrolling != nullptr)
                            *out = engine.GetWrapper(scrolling);
                        return;
                    }
                    if (!reached->anonymous && IsScrollContainerOfElement(*reached))
                    {
                        *out = engine.GetWrapper(const_cast<dom::Node*>(reached->Node()));
                        return;
                    }
                    current = reached;
                    // From here on the containing box's own position decides. A static child of a
                    // fixed panel that does not scroll reaches the panel first, then climbs as
                    // fixed and usually ends with null. An anonymous box has no element style of
                    // its own and climbs as static.
                    position = reached->style != nullptr && !reached->anonymous ? reached->style->position : PositionStatic;
                }
            }

            void ScrollingElementGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                // UnwrapNode accepts other kinds of node too, so the kind is checked before the
                // cast to Document.
                if (node->nodeType != dom::DocumentNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                dom::Document* document = static_cast<dom::Document*>(node);
                // The same choice as in ScrollParentGetter, but it needs no page, so a document
                // that is not displayed answers too. Without a body or root element the result is
                // null.
                dom::Element* element = document->mode == dom::Document::Quirks ? document->Body() : document->DocumentElement();
                *out = element != nullptr ? EngineOfRuntime(context->runtime).GetWrapper(element) : javascript::Value::Null();
            }

            // The window record that this denotes (a window proxy or a window's global), or null.
            ScriptWindow* WindowDenotedBy(const javascript::CallContext& context)
            {
                CheckGlobalReceiver(context);
                ScriptWindow* window = WindowOfMemberReceiver(context);
                // A worker's record counts as no window: PageOfWindowReceiver then falls back to
                // the current window, and EventGetter answers undefined.
                return window != nullptr && !window->IsWorker() ? window : nullptr;
            }

            // The page may be null even when a window was found, so callers must test it. The
            // current window is used only when the receiver denotes none.
            Page* PageOfWindowReceiver(const javascript::CallContext& context)
            {
                if (ScriptWindow* window = WindowDenotedBy(context))
                    return window->page;
                return CurrentWindowOrThrow(context).page;
            }

            // The enumerators are indexes into WindowMetricNames. Both lists must keep the same
            // order, and the limit of 7 in WindowMetricGetter must match their length.
            enum class WindowMetric : uintptr_t
            {
                InnerWidth,
                InnerHeight,
                ScrollX,
                ScrollY,
                PageXOffset,
                PageYOffset,
                DevicePixelRatio,
            };

            // Besides being the property names, these pointers identify the metric:
            // DefineWindowMetrics passes each one as accessor data, and the getter finds it again
            // by address.
            const char* const WindowMetricNames[] = {"innerWidth",  "innerHeight", "scrollX",         "scrollY",
                                                     "pageXOffset", "pageYOffset", "devicePixelRatio"};

            void WindowMetricGetter(javascript::Value* out, javascript::CallContext* context)
            {
                Page* page = PageOfWindowReceiver(*context);
                const char* name = static_cast<const char*>(context->data);
                uintptr_t which = 0;
                // Compares pointers, not text, which works because the data comes from this very
                // array. If nothing matched, the index would end at 7, no case would apply and the
                // value would stay 0.
                while (which < 7 && WindowMetricNames[which] != name)
                    ++which;
                // Without a page each metric reads 0 except devicePixelRatio, which reads 1;
                // script often multiplies or divides by the ratio, and 0 would spoil the result.
                double value = 0;
                if (page != nullptr)
                    switch (static_cast<WindowMetric>(which))
                    {
                    // Only the viewport's size is rounded. The scroll offsets further down are
                    // returned with their fractions.
                    case WindowMetric::InnerWidth: value = RoundMetric(page->viewportWidth); break;
                    case WindowMetric::InnerHeight: value = RoundMetric(page->viewportHeight); break;
                    case WindowMetric::ScrollX:
                    case WindowMetric::PageXOffset: value = page->scrollX; break;
                    case WindowMetric::ScrollY:
                    case WindowMetric::PageYOffset: value = page->scrollY; break;
                    case WindowMetric::DevicePixelRatio: value = page->DevicePixelRatio(); break;
                    }
                else if (static_cast<WindowMetric>(which) == WindowMetric::DevicePixelRatio)
                    value = 1;
                *out = javascript::Value::Number(value);
            }

            void EventGetter(javascript::Value* out, javascript::CallContext* context)
            {
                ScriptWindow* window = WindowDenotedBy(*context);
                *out = window != nullptr ? window->currentEvent : javascript::Value();
            }

            void WindowScroll(javascript::Value* out, javascript::CallContext* context, bool by)
            {
                ScrollResultPromise(out, context, [context, by]() {
                    Page* page = PageOfWindowReceiver(*context);
                    ScriptEngine& engine = EngineOfRuntime(context->runtime);
                    // Layout is updated before the position is read, so the starting point
                    // reflects changes the script has just made to the document.
                    engine.UpdateLayout(page);
                    const core::Vector2<float> current =
                        page != nullptr ? core::Vector2<float>{page->scrollX, page->scrollY} : core::Vector2<float>{0, 0};
                    const core::Vector2<float> target =
                        ReadScrollToArguments(*context, current, by, by ? "scrollBy" : "scrollTo", "Window");
                    if (page != nullptr)
                        page->ScrollTo(target);
                });
            }

            void WindowScrollToMethod(javascript::Value* out, javascript::CallContext* context) { WindowScroll(out, context, false); }
            void WindowScrollByMethod(javascript::Value* out, javascript::CallContext* context) { WindowScroll(out, context, true); }

            // One function serves two names: the second name gets the first's function object.
            void DefineAlias(javascript::Runtime* runtime, javascript::Object* target, const char* existing, const char* alias)
            {
                javascript::Value function;
                // The existing name must already be defined on the target. Since the function
                // object itself is shared, script sees that scroll === scrollTo.
                target->GetByName(function, existing);
                target->DefineDataProperty(alias, function,
                                           javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Enumerable |
                                               javascript::PropertyAttribute::Configurable);
                (void)runtime;
            }
        }
    }

    void view_bindings::DefineElementScrollMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace view_scrolling;
        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        // The const_cast only fits the data parameter's type; the markers are compared by address
        // and must not be written through it.
        runtime->DefineNativeAccessor(element, "scrollTop", &ScrollPositionGetter, &ScrollPositionSetter, Accessor,
                                      const_cast<char*>(&VerticalAxis));
        runtime->DefineNativeAccessor(element, "scrollLeft", &ScrollPositionGetter, &ScrollPositionSetter, Accessor,
                                      const_cast<char*>(&HorizontalAxis));
        DefineMethod(runtime, element, "scrollIntoView", &ScrollIntoViewMethod, 0);
        DefineMethod(runtime, element, "scroll", &ElementScrollToMethod, 0);
        // Has to follow the definition of scroll, which it looks up on the prototype.
        DefineAlias(runtime, element, "scroll", "scrollTo");
        DefineMethod(runtime, element, "scrollBy", &ElementScrollByMethod, 0);
    }

    void view_bindings::DefineScrollParent(javascript::Runtime* runtime, javascript::Object* htmlElement)
    {
        // There is no setter, so an assignment is ignored in sloppy code and throws in strict
        // code.
        runtime->DefineNativeAccessor(htmlElement, "scrollParent", &view_scrolling::ScrollParentGetter, nullptr,
                                      view_scrolling::Accessor, nullptr);
    }

    void view_bindings::DefineWindowMetrics(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace view_scrolling;
        javascript::Object* global = window.GlobalObject();
        // Iterating over the array itself, and not over a copy of the names, gives the getter the
        // addresses it compares with. The setter receives the same data.
        for (const char* name : WindowMetricNames)
            runtime->DefineNativeAccessor(global, name, &WindowMetricGetter, &ReplaceWindowProperty, Accessor,
                                          const_cast<char*>(name));
        // EventGetter does not read its data; the name is passed for the setter's benefit.
        runtime->DefineNativeAccessor(global, "event", &EventGetter, &ReplaceWindowProperty, Accessor,
                                      const_cast<char*>("event"));
    }

    // Must run before DefineWindowScrollToBy on the same window, which takes its scrollTo from the
    // scroll defined here.
    void view_bindings::DefineWindowScrollMethod(javascript::Runtime* runtime, ScriptWindow& window)
    {
        DefineMethod(runtime, window.GlobalObject(), "scroll", &view_scrolling::WindowScrollToMethod, 0);
    }

    void view_bindings::DefineWindowScrollToBy(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* global = window.GlobalObject();
        view_scrolling::DefineAlias(runtime, global, "scroll", "scrollTo");
        DefineMethod(runtime, global, "scrollBy", &view_scrolling::WindowScrollByMethod, 0);
    }

    void view_bindings::DefineScrollingElement(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // The interface prototype can be absent for a window, in which case the member is not
        // defined.
        if (javascript::Object* document = InterfacePrototype(window, InterfaceId::Document))
            runtime->DefineNativeAccessor(document, "scrollingElement", &view_scrolling::ScrollingElementGetter, nullptr,
                                          view_scrolling::Accessor, nullptr);
    }
}
