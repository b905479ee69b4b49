/*
 * Gives script its view of focus: moving it, dropping it and asking which element holds it. The
 * native methods unwrap their receiver, climb through shadow hosts to the owning document and work
 * on that document's focusedElement. Both ways of changing it end in SetFocusedElementForScript,
 * which either lets the page move the tab's focus or changes the document alone and dispatches the
 * events itself. Those events can run listeners, so windows, documents and layout are looked up
 * afresh after the change instead of being carried across it.
 */
#include "browser/scripting/events/FocusMembers.h"
#include "browser/scripting/components/CustomElements.h" // ---- custom elements: reaction scopes

#include "browser/input/Focusability.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/layout/LayoutBox.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace focus_members
    {
        namespace
        {
            // Enumerable and configurable, as Web IDL attributes are, so script can list these
            // accessors and redefine them.
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // The document at the root of the node's tree through shadow hosts, or null.
            dom::Document* RootDocument(dom::Node* node) noexcept
            {
                // A detached subtree ends at its topmost element or at a fragment without a host,
                // neither of which is a document, so the result is null and the callers treat the
                // element as having no focus to move.
                dom::Node* root = dom::ShadowIncludingRoot(node);
                return root != nullptr && root->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(root)
                                                                                   : nullptr;
            }

            // Whether the element may take the focus once style and layout are current: rendered,
            // visible and not inert (Page::CanTakeFocus).
            bool CanTakeFocusNow(ScriptEngine& engine, dom::Document* document, dom::Element* element)
            {
                // A document that no window shows has no layout to judge by, so its elements
                // cannot take the focus.
                ScriptWindow* window = engine.WindowOfDocument(document);
                if (window == nullptr || window->page == nullptr)
                    return false;
                Page* page = window->page;
                // Layout comes before the question because script may have just changed styles: an
                // element shown or hidden a statement earlier has to be judged by its new state.
                engine.UpdateLayout(page);
                return page->CanTakeFocus(element);
            }

            // The preventScroll member of focus()'s options: undefined and null read as none; any
            // other value that is not an object cannot be the options and throws.
            bool ReadPreventScroll(const javascript::CallContext& context, const dom::Element* element)
            {
                // An absent argument reads as undefined, so focus() and focus(null) both give
                // false, while focus(5) throws.
                const javascript::Value& argument = *context.Argument(0);
                if (argument.IsUndefined() || argument.IsNull())
                    return false;
                if (!argument.IsObject())
                    context.runtime->ThrowTypeError(
                        core::FormatToString("Failed to execute 'focus' on '{0}': The provided value is not of type "
                                             "'FocusOptions'.",
                                             element->IsInHTMLNamespace() ? "HTMLElement" : "SVGElement")
                            .View());
                // The property read can run a getter of the page's own. A missing member stays
                // undefined and converts to false; any truthy value, such as the string "no",
                // counts as true.
                javascript::Value member;
                static_cast<javascript::Object*>(argument.AsCell())->GetByName(member, "preventScroll");
                return javascript::ToBoolean(member);
            }

            // Brings the focused element into view in its page and in the pages around it that it
            // may scroll (Page::OutermostPageToReveal).
            void RevealFocusedElement(ScriptEngine& engine, dom::Document* document, dom::Element* element)
            {
                // The window is looked up again instead of being passed in, since focus listeners
                // have run since FocusMethod tested the element.
                ScriptWindow* window = engine.WindowOfDocument(document);
                if (window == nullptr || window->page == nullptr)
                    return;
                Page* page = window->page;
                // Listeners and focus styles may have changed the layout since CanTakeFocusNow,
                // and the scroll position has to come from the current boxes.
                engine.UpdateLayout(page);
                // An element that lost its box, for instance because a listener hid it, has no
                // place to scroll to; it is left as it is.
                const layout::LayoutBox* box = page->boxTree ? page->boxTree->FindBoxForNode(element) : nullptr;
                if (box == nullptr)
                    return;
                page->ScrollFocusIntoView(*box, page->OutermostPageToReveal());
            }

            void FocusMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The order matters: a wrong receiver throws first, then bad options, both before
                // anything moves. Reading the options may run script, so the document and the
                // element's focusability are looked up only afterwards.
                dom::Element* element = UnwrapElement(*context);
                const bool preventScroll = ReadPreventScroll(*context, element);
                *out = javascript::Value();
                dom::Document* document = RootDocument(element);
                // Being detached or not focusable is no error: the call returns undefined and the
                // current focus stays where it was.
                if (document == nullptr || !element->IsFocusableArea())
                    return;
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                if (!CanTakeFocusNow(engine, document, element))
                    return;
                // Focus listeners may run inside this call, so document may be out of date once it
                // returns.
                SetFocusedElementForScript(engine, document, element);
                if (preventScroll)
                    return;
                // The element that already had the focus is brought into view too; one that a
                // listener took the focus from, or out of its document, is not. The document is found
                // again from the element, which the call holds: a listener may have replaced it.
                dom::Document* shown = RootDocument(element);
                if (shown != nullptr && shown->focusedElement == element)
                    RevealFocusedElement(engine, shown, element);
            }

            void BlurMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                *out = javascript::Value();
                dom::Document* document = RootDocument(element);
                // Only the exact focused element can drop the focus. Calling blur() on a shadow
                // host while an element inside its shadow tree is focused does nothing, because
                // focusedElement is the inner element.
                if (document != nullptr && document->focusedElement == element)
                    SetFocusedElementForScript(EngineOfRuntime(context->runtime), document, nullptr);
            }

            void TabIndexGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                int32_t value = 0;
                // A value parsed from the attribute wins, so tabindex="5" gives 5. Without one the
                // default depends on the element: 0 if it is focusable by itself, otherwise -1.
                if (!dom::ParseTabIndex(element, value))
                    value = element->IsFocusableByDefault() ? 0 : -1;
                *out = javascript::Value::Number(value);
            }

            void TabIndexSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                // Conversion can run script and throw, so it finishes before the attribute is
                // touched. ToInt32 truncates and wraps: 2.9 becomes 2, NaN becomes 0 and
                // 4294967295 becomes -1.
                const int32_t value = javascript::ToInt32(javascript::ToNumber(context->runtime, *context->Argument(0)));
                const core::String text = core::FormatToString("{0}", value);
                // The number is kept only as attribute text, which is where TabIndexGetter reads
                // it back from.
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, "tabindex", text.View());
                *out = javascript::Value();
            }

            // Whether walking up from the node through parents and shadow hosts meets the root.
            bool IsInside(const dom::Node* node, const dom::Node* root) noexcept
            {
                // The start node counts as inside itself, which ActiveElementOf relies on when the
                // receiver is the shadow root being tested.
                for (const dom::Node* walk = node; walk != nullptr;)
                {
                    if (walk == root)
                        return true;
                    // The step to a host is taken only from a fragment without a parent. A
                    // fragment that has no host makes walk null and ends the loop.
                    if (walk->parent != nullptr)
                        walk = walk->parent;
                    else if (walk->nodeType == dom::FragmentNodeType)
                        walk = static_cast<const dom::DocumentFragment*>(walk)->host;
                    else
                        walk = nullptr;
                }
                return false;
            }

            // Shared by both activeElement getters. The receiver is a document or a shadow root,
            // and the result is the focused element as seen from that tree, or null.
            javascript::Value ActiveElementOf(const javascript::CallContext& context, dom::Node* receiver)
            {
                dom::Document* document = receiver->nodeType == dom::DocumentNodeType
                                              ? static_cast<dom::Document*>(receiver)
                                              : RootDocument(receiver);
                if (document == nullptr)
                    return javascript::Value::Null();
                dom::Node* candidate = document->focusedElement;
                // With nothing focused the document itself stands in as the candidate, which leads
                // to the body fallback below for a document receiver and to null for a shadow
                // root.
                if (candidate == nullptr)
                    candidate = document;
                // Retargeting: a focused element inside a shadow tree the receiver is not in shows as its host.
                for (;;)
                {
                    // Say the document holds host A, whose shadow tree holds host B, whose shadow
                    // tree holds the focused input. For the document the candidate goes from input
                    // to B to A and stops at the document root. For A's shadow root it stops at B,
                    // since the receiver is inside that root. For B's shadow root it stays the
                    // input.
                    const dom::Node* root = dom::RootOf(candidate);
                    if (root == nullptr || root->nodeType != dom::FragmentNodeType)
                        break;
                    dom::Element* host = static_cast<const dom::DocumentFragment*>(root)->host;
                    if (host == nullptr || IsInside(receiver, root))
                        break;
                    candidate = host;
                }
                // The candidate must end up directly in the receiver's tree. A shadow root whose
                // tree holds neither the focus nor a host leading to it gets null here.
                if (dom::RootOf(candidate) != receiver)
                    return javascript::Value::Null();
                ScriptEngine& engine = EngineOfRuntime(context.runtime);
                if (candidate != document)
                    return engine.GetWrapper(candidate);
                // An unfocused document answers with its body, then with its root element, and
                // with null when it has neither.
                dom::Node* shown = document->Body();
                if (shown == nullptr)
                    shown = document->DocumentElement();
                return shown != nullptr ? engine.GetWrapper(shown) : javascript::Value::Null();
            }

            void DocumentActiveElementGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                // UnwrapNode accepts nodes of other kinds, so borrowing this getter for an element
                // has to be refused here.
                if (node->nodeType != dom::DocumentNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = ActiveElementOf(*context, node);
            }

            void ShadowRootActiveElementGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                // A plain DocumentFragment has the same node type as a shadow root; the host is
                // what tells them apart.
                if (node->nodeType != dom::FragmentNodeType || static_cast<dom::DocumentFragment*>(node)->host == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = ActiveElementOf(*context, node);
            }

            void HasFocusMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                if (node->nodeType != dom::DocumentNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = javascript::Value::Boolean(true);
            }
        }
    }

    void SetFocusedElementForScript(ScriptEngine& engine, dom::Document* document, dom::Element* element)
    {
        // A document without a window is still accepted: its focused element changes, but no
        // events fire.
        ScriptWindow* window = engine.WindowOfDocument(document);
        Page* page = window != nullptr ? window->page : nullptr;
        // The tab's focus follows into the element's document, as the user's would, unless a frame of
        // another origin than the top page's would take it from elsewhere without the user acting
        // in it: then the element is its own document's focused element only.
        if (page != nullptr && page->document.Get() == document &&
            (element == nullptr || page->MayTakeTheTabsFocus()))
        {
            // Clearing the focus takes this path without asking MayTakeTheTabsFocus. The page
            // handles the whole change here, so nothing below may run as well or the events could
            // fire twice.
            page->SetFocusedElement(element);
            return;
        }
        // Setting the same element again must not fire a second round of events.
        if (document->focusedElement == element)
            return;
        // The old element is read before it is overwritten because the dispatch needs both ends of
        // the move. The document is changed first, so a listener that reads activeElement sees the
        // new state.
        dom::Element* old = document->focusedElement;
        document->SetFocusedElement(element);
        if (page == nullptr)
            return;
        engine.DispatchFocusEvent(*page, old, element);
    }

    // Run for each window, since every window has its own prototypes.
    void InstallFocusMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // Both interfaces get the same members and each is skipped if the window has no such
        // prototype.
        for (const uint32_t id : {InterfaceId::HTMLElement, InterfaceId::SVGElement})
        {
            javascript::Object* prototype = InterfacePrototype(window, id);
            if (prototype == nullptr)
                continue;
            DefineMethod(runtime, prototype, "focus", &focus_members::FocusMethod, 0);
            DefineMethod(runtime, prototype, "blur", &focus_members::BlurMethod, 0);
            // The setter writes the tabindex attribute, which a custom element may observe, so it
            // runs inside a reaction scope. The getter changes nothing and needs none.
            runtime->DefineNativeAccessor(prototype, "tabIndex", &focus_members::TabIndexGetter,
                                          &WithCEReactions<&focus_members::TabIndexSetter>, focus_members::AccessorAttributes, nullptr);
        }
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        // No setter is given, which makes the property read-only for script.
        runtime->DefineNativeAccessor(document, "activeElement", &focus_members::DocumentActiveElementGetter, nullptr,
                                      focus_members::AccessorAttributes, nullptr);
        if (javascript::Object* shadowRoot = InterfacePrototype(window, InterfaceId::ShadowRoot))
            runtime->DefineNativeAccessor(shadowRoot, "activeElement", &focus_members::ShadowRootActiveElementGetter,
                                          nullptr, focus_members::AccessorAttributes, nullptr);
        DefineMethod(runtime, document, "hasFocus", &focus_members::HasFocusMethod, 0);
    }
}
