// The script side of popovers and dialogs: showPopover, hidePopover and togglePopover of HTML
// elements, the invoker accessors of buttons and inputs (popoverTargetElement, popoverTargetAction,
// commandForElement, command), and show, showModal, close, requestClose and closedBy of dialogs. The behaviour (the popover
// stack, the top layer, focus, the events) is the page's (browser/page/PagePopovers.cpp); these members
// check the receiver and the element's state, read their options and call it.

#include "browser/scripting/html/HTMLElementBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace popover_impl
    {
        namespace
        {
            // Index given to InterfacePrototype in DefinePopoverBindings. It has to agree with the
            // interface table, because the prototype found with it receives the dialog methods and
            // closedBy.
            constexpr uint32_t DialogInterfaceId = 98;

            // Null when the engine has no window for the element's connected document, or when
            // that window has no page. The popover methods and showModal take null as "not
            // connected" and can throw on it, while show, close and requestClose go on without a
            // page by changing the open attribute themselves.
            Page* PageOfElement(ScriptEngine& engine, dom::Element* element)
            {
                ScriptWindow* window = engine.WindowOfDocument(dom::ConnectedDocument(element));
                return window != nullptr ? window->page : nullptr;
            }

            // Whether the popover is in the state the method acts on; throws for an element that is
            // no popover, or one that is disconnected or a modal dialog.
            bool CheckPopoverValidity(const javascript::CallContext& context, Page* page, dom::Element* element,
                                      bool expectShowing, const char* method)
            {
                // A null Begin() means that the attribute is absent. An empty value, as in a bare
                // popover attribute, has a non-null Begin() and passes, so testing for emptiness
                // here would refuse ordinary popovers.
                if (element->GetAttribute("popover").Begin() == nullptr)
                    ThrowDOMException(context.runtime, "NotSupportedError",
                                      core::FormatToString("Failed to execute '{0}' on 'HTMLElement': Not supported on "
                                                           "elements that do not have a valid value for the "
                                                           "'popover' attribute.",
                                                           core::StringView(method))
                                          .View());
                // The state is compared before the connection, so a call with nothing to do
                // returns quietly even for a disconnected element. For hidePopover on a hidden,
                // disconnected popover, popoverShowing is 0 and expectShowing is true, so the
                // result is false and nothing is thrown.
                if ((element->popoverShowing != 0) != expectShowing)
                    return false;
                if (page != nullptr && element->modal == 0)
                    return true;
                // ThrowDOMException does not come back, which is why no return value follows it.
                // The caller therefore sees true, false or an exception, and true implies a
                // non-null page.
                ThrowDOMException(context.runtime, "InvalidStateError",
                                  core::FormatToString("Failed to execute '{0}' on 'HTMLElement': Invalid on popover "
                                                       "elements that aren't connected or are modal dialogs.",
                                                       core::StringView(method))
                                      .View());
            }

            // Answers null when no source was given: options that are no object, or a source that
            // is undefined. An explicit null is not treated as missing; it goes on to the node
            // check. Text nodes and elements outside the HTML namespace end in the TypeError.
            dom::Element* ReadSource(javascript::CallContext* context, const javascript::Value& options)
            {
                if (!options.IsObject())
                    return nullptr;
                javascript::Value source;
                static_cast<javascript::Object*>(options.AsCell())->GetByName(source, "source");
                if (source.IsUndefined())
                    return nullptr;
                dom::Node* node = NodeOfValue(source);
                if (node == nullptr || !dom::IsElement(node) || !static_cast<dom::Element*>(node)->IsInHTMLNamespace())
                    context->runtime->ThrowTypeError("Failed to read the 'source' property from 'ShowPopoverOptions': "
                                                     "Failed to convert value to 'HTMLElement'.");
                return static_cast<dom::Element*>(node);
            }

            // The common part of showPopover and togglePopover; method serves only for the error
            // texts. A popover that already shows makes the first check answer false and the call
            // ends without an error. After the page's ShowPopover has run listeners, the second
            // check looks the page up again, because the pointer from before the call says nothing
            // about whether the element is still connected. Its result is ignored: what matters is
            // whether it throws.
            void Show(javascript::CallContext* context, Page* page, dom::Element* element, dom::Element* source,
                      const char* method)
            {
                if (!CheckPopoverValidity(*context, page, element, false, method))
                    return;
                page->ShowPopover(element, source);
                EngineOfRuntime(context->runtime).MarkWindowDirty(element);
                // A beforetoggle listener that disconnected the popover makes the call throw; a
                // cancelled show returns quietly.
                if (element->popoverShowing == 0)
                    CheckPopoverValidity(*context, PageOfElement(EngineOfRuntime(context->runtime), element), element,
                                         false, method);
            }

            void ShowPopoverMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                Page* page = PageOfElement(EngineOfRuntime(context->runtime), element);
                // The source is converted before the popover's state is looked at, so a source of
                // the wrong type throws a TypeError even when the popover already shows and the
                // call would otherwise do nothing.
                dom::Element* source = ReadSource(context, *context->Argument(0));
                Show(context, page, element, source, "showPopover");
                *out = javascript::Value();
            }

            void HidePopoverMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                Page* page = PageOfElement(EngineOfRuntime(context->runtime), element);
                // Hiding a popover that is already hidden gives false here, so the page is not
                // called and the method returns undefined. An element without a popover attribute
                // throws in either state.
                if (CheckPopoverValidity(*context, page, element, true, "hidePopover"))
                {
                    page->HidePopover(element, true, true, nullptr);
                    EngineOfRuntime(context->runtime).MarkWindowDirty(element);
                }
                *out = javascript::Value();
            }

            // Combines the present state with an optional force. Without force a showing popover
            // is hidden and a hidden one shown. With force true a showing popover stays, and with
            // force false a hidden one stays. The answer is read from the element at the end, so a
            // show that a listener cancelled returns false even for togglePopover(true).
            void TogglePopoverMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                Page* page = PageOfElement(engine, element);
                const javascript::Value& options = *context->Argument(0);
                bool hasForce = false;
                bool force = false;
                dom::Element* source = nullptr;
                if (options.IsObject())
                {
                    javascript::Value forceValue;
                    static_cast<javascript::Object*>(options.AsCell())->GetByName(forceValue, "force");
                    // An undefined force counts as not given, so an object that holds only a
                    // source still toggles. Any other value, null included, is turned into a
                    // boolean and forces a direction.
                    if (!forceValue.IsUndefined())
                    {
                        hasForce = true;
                        force = javascript::ToBoolean(forceValue);
                    }
                    source = ReadSource(context, options);
                }
                else if (!options.IsNullish())
                {
                    // A bare value that is neither undefined nor null is itself the force:
                    // togglePopover(0) can only hide, togglePopover("x") can only show. No source
                    // can be given in this form.
                    hasForce = true;
                    force = javascript::ToBoolean(options);
                }
                if (element->popoverShowing != 0)
                {
                    // The popover already has the wanted state, but the check still runs for its
                    // exceptions. For example, an element that has become a modal dialog throws
                    // instead of returning true.
                    if (hasForce && force)
                        CheckPopoverValidity(*context, page, element, true, "togglePopover");
                    else if (CheckPopoverValidity(*context, page, element, true, "togglePopover"))
                        page->HidePopover(element, true, true, nullptr);
                }
                else if (hasForce && !force)
                    CheckPopoverValidity(*context, page, element, false, "togglePopover");
                else
                    Show(context, page, element, source, "togglePopover");
                engine.MarkWindowDirty(element);
                *out = javascript::Value::Boolean(element->popoverShowing != 0);
            }

            // UnwrapHTMLElement deals with receivers that are no HTML element. The tag test then
            // refuses the rest, such as a div passed through show.call(div), so the dialog members
            // below can rely on having a dialog.
            dom::Element* UnwrapDialog(const javascript::CallContext& context)
            {
                dom::Element* element = UnwrapHTMLElement(context);
                if (!element->IsHTML("dialog"))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return element;
            }

            // Shared by show and showModal. The tests run in a fixed order: already open, then,
            // for modal only, connected, then not showing as a popover. All of them come before
            // the first change, so a call that throws leaves the dialog as it was.
            void OpenDialog(javascript::CallContext* context, bool modal)
            {
                dom::Element* dialog = UnwrapDialog(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                Page* page = PageOfElement(engine, dialog);
                const char* method = modal ? "showModal" : "show";
                if (dialog->GetAttribute("open").Begin() != nullptr)
                {
                    // Opening again in the same mode does nothing; changing the mode of an open
                    // dialog is an error. A dialog opened by its attribute alone with modal at 0
                    // accepts show() quietly, but showModal() compares false with true and throws.
                    if ((dialog->modal != 0) == modal)
                        return;
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      core::FormatToString("Failed to execute '{0}' on 'HTMLDialogElement': The element "
                                                           "already has an 'open' attribute, and therefore cannot be "
                                                           "opened {1}.",
                                                           core::StringView(method),
                                                           core::StringView(modal ? "modally" : "non-modally"))
                                          .View());
                }
                if (modal)
                {
                    // A modal dialog cannot do without a page, unlike show(), which for a dialog
                    // without one just sets the open attribute at the end of this chain.
                    if (page == nullptr)
                        ThrowDOMException(context->runtime, "InvalidStateError",
                                          "Failed to execute 'showModal' on 'HTMLDialogElement': The element is not in "
                                          "a Document.");
                    // Tested for showModal only: a dialog that shows as a popover may still be
                    // opened with show().
                    if (dialog->popoverShowing != 0)
                        ThrowDOMException(context->runtime, "InvalidStateError",
                                          "Failed to execute 'showModal' on 'HTMLDialogElement': The dialog is already "
                                          "open as a Popover, and therefore cannot be opened as a modal dialog.");
                    page->ShowDialog(dialog, true, nullptr);
                }
                else if (page != nullptr)
                    page->ShowDialog(dialog, false, nullptr);
                else
                    SetAttributeForScript(engine, dialog, "open", core::StringView());
                engine.MarkWindowDirty(dialog);
            }

            void ShowMethod(javascript::Value* out, javascript::CallContext* context)
            {
                OpenDialog(context, false);
                *out = javascript::Value();
            }

            void ShowModalMethod(javascript::Value* out, javascript::CallContext* context)
            {
                OpenDialog(context, true);
                *out = javascript::Value();
            }

            // Shared by close and requestClose. The request flag matters only while there is a
            // page, which then decides how to treat a dialog that is not open. Without a page both
            // methods take the same short path at the end.
            void CloseWith(javascript::CallContext* context, bool request)
            {
                dom::Element* dialog = UnwrapDialog(*context);
                // Stays without a value when the argument is undefined, which keeps close() apart
                // from close(""). On the path without a page, the first leaves the stored return
                // value alone and the second replaces it with an empty string.
                core::Optional<core::String> result;
                // ToString can run script, through an object's own toString, and can throw. It
                // comes before the page lookup, so the page found reflects whatever that script
                // did to the tree, and a throw leaves the dialog unchanged.
                if (!context->Argument(0)->IsUndefined())
                    result = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                Page* page = PageOfElement(engine, dialog);
                if (page != nullptr)
                {
                    if (request)
                        page->RequestCloseDialog(dialog, result, nullptr);
                    else
                        page->CloseDialog(dialog, result, nullptr);
                    engine.MarkWindowDirty(dialog);
                    return;
                }
                // Without a page: the dialog closes with its result and no events.
                if (dialog->GetAttribute("open").Begin() == nullptr)
                    return;
                RemoveAttributeForScript(engine, dialog, "open");
                // No page is there to reset the flag. Left at 1, it would make closedBy fall back
                // to "closerequest", make the popover checks refuse the element, and make a second
                // show() after reopening throw as if the dialog were modal.
                dialog->modal = 0;
                // The return value is kept in a slot of the wrapper, not in an attribute. The cast
                // relies on UnwrapDialog having accepted this same receiver above.
                if (result.HasValue())
                    static_cast<NodeWrapper*>(context->thisValue->AsCell())
                        ->SetCachedSlot(CachedSlotKind::DialogReturnValue, StringValue(context->runtime, result->View()));
            }

            void CloseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                CloseWith(context, false);
                *out = javascript::Value();
            }

            void RequestCloseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                CloseWith(context, true);
                *out = javascript::Value();
            }
        }
    }

    namespace popover_impl
    {
        namespace
        {
            // Also indexes for InterfacePrototype, bound to the interface table like the dialog's.
            // Both interfaces get the popover target accessors, but the command accessors go on
            // the button's alone.
            constexpr uint32_t InputInterfaceId = 41;
            constexpr uint32_t ButtonInterfaceId = 42;
            // Web IDL attributes on a prototype are enumerable and configurable, so scripts can
            // list and redefine them. The closedBy accessor of dialogs uses the same flags.
            constexpr uint8_t InvokerAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // Folds only the text, not the keyword, so the keywords in the callers' lists have to
            // be lower case or they would never match. "Show" matches "show" because 'S' (83) plus
            // 32 is 's' (115). Surrounding spaces are not stripped: " show" already fails on its
            // length.
            bool EqualsIgnoringAsciiCase(core::StringView text, const char* keyword)
            {
                const core::StringView word(keyword);
                if (text.Length() != word.Length())
                    return false;
                for (uint64_t i = 0; i < text.Length(); ++i)
                {
                    char a = text[i], b = word[i];
                    // Limited to A to Z on purpose of the comparison being ASCII only: bytes of
                    // non-ASCII characters are compared as they are, whatever the locale.
                    if (a >= 'A' && a <= 'Z')
                        a = static_cast<char>(a + 32);
                    if (a != b)
                        return false;
                }
                return true;
            }

            // The keyword of the list the value names (ASCII case ignored), else null.
            const char* KeywordOf(core::StringView value, const char* const* keywords, uint64_t count)
            {
                // Returns the list's own pointer, not the text passed in, which is how the getters
                // answer "hide" for an attribute written as "HIDE". The count is not checked
                // against the array, so it has to change together with the list.
                for (uint64_t i = 0; i < count; ++i)
                    if (EqualsIgnoringAsciiCase(value, keywords[i]))
                        return keywords[i];
                return nullptr;
            }

            // The element an id-reference attribute names, searched from the root of the element's
            // own tree (a shadow tree's root is its shadow root).
            void GetElementReference(javascript::Value* out, javascript::CallContext* context, const char* name)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                const core::StringView value = element->GetAttribute(name);
                *out = javascript::Value::Null();
                // Null has already been stored as the answer, so an absent attribute, an empty one
                // and an id that matches nothing all give null.
                if (value.Begin() == nullptr || value.IsEmpty())
                    return;
                // The climb starts at the element and follows parents, so it also works in a tree
                // that is not connected to a document. An element with the same id in another tree
                // is not found.
                dom::Node* root = element;
                while (root->parent != nullptr)
                    root = root->parent;
                if (dom::Element* found = root->GetElementById(value))
                    *out = EngineOfRuntime(context->runtime).GetWrapper(found);
            }

            // Stores the reference as id text, not as a pointer. Assigning an element with id
            // "menu" to popoverTargetElement writes popovertarget="menu", and the getter searches
            // for that id on each read, so later changes of ids or of the tree change its answer.
            void SetElementReference(javascript::Value* out, javascript::CallContext* context, const char* name)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                const javascript::Value& value = *context->Argument(0);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                *out = javascript::Value();
                // Both null and undefined clear the reference by removing the attribute, rather
                // than writing an empty one.
                if (value.IsUndefined() || value.IsNull())
                {
                    RemoveAttributeForScript(engine, element, name);
                    return;
                }
                // The type test comes before the write, so a value that is no element throws and
                // leaves the old attribute in place.
                dom::Node* node = NodeOfValue(value);
                if (node == nullptr || !dom::IsElement(node))
                    context->runtime->ThrowTypeError(
                        "Failed to set the target element: The provided value is not of type 'Element'.");
                const core::StringView id = static_cast<dom::Element*>(node)->GetAttribute("id");
                // A null view would stand for an absent id; the empty string takes its place so
                // that a real, empty value is written. The getter answers null for that value.
                SetAttributeForScript(engine, element, name, id.Begin() != nullptr ? id : core::StringView(""));
            }

            // This pair and the commandfor pair differ only in the attribute they name; the lookup
            // and the write are in the two helpers above.
            void PopoverTargetElementGetter(javascript::Value* out, javascript::CallContext* context)
            {
                GetElementReference(out, context, "popovertarget");
            }
            void PopoverTargetElementSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetElementReference(out, context, "popovertarget");
            }
            void CommandForElementGetter(javascript::Value* out, javascript::CallContext* context)
            {
                GetElementReference(out, context, "commandfor");
            }
            void CommandForElementSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetElementReference(out, context, "commandfor");
            }

            // The enumerated string attributes: ToString first, then the receiver, then the write.
            void SetStringAttribute(javascript::Value* out, javascript::CallContext* context, const char* name)
            {
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* element = UnwrapHTMLElement(*context);
                // The text is written as given, with no test against the keywords; the getters
                // sort that out on reading. Setting popoverTargetAction to "foo" stores "foo", and
                // reading the property then gives "toggle".
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, name, text.View());
                *out = javascript::Value();
            }

            // A missing attribute and an unknown value both answer "toggle". KeywordOf is not
            // called for a missing one, whose view has no text.
            void PopoverTargetActionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                static const char* const actions[] = {"toggle", "show", "hide"};
                const dom::Element* element = UnwrapHTMLElement(*context);
                const core::StringView value = element->GetAttribute("popovertargetaction");
                const char* keyword = value.Begin() != nullptr ? KeywordOf(value, actions, 3) : nullptr;
                *out = StringValue(context->runtime, keyword != nullptr ? keyword : "toggle");
            }
            void PopoverTargetActionSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetStringAttribute(out, context, "popovertargetaction");
            }

            // Unlike popoverTargetAction, an unknown value answers the empty string, not a
            // default. "Show-Modal" gives "show-modal", "--Zoom" keeps its capital, and "--" alone
            // is too short for a custom command, matches no keyword and gives "".
            void CommandGetter(javascript::Value* out, javascript::CallContext* context)
            {
                static const char* const commands[] = {"toggle-popover", "show-popover", "hide-popover",
                                                       "close",          "request-close", "show-modal"};
                const dom::Element* element = UnwrapHTMLElement(*context);
                const core::StringView value = element->GetAttribute("command");
                if (value.Begin() == nullptr)
                {
                    *out = StringValue(context->runtime, "");
                    return;
                }
                // A custom command ("--" and at least one more character) stays as written.
                if (value.Length() > 2 && value[0] == '-' && value[1] == '-')
                {
                    *out = StringValue(context->runtime, value);
                    return;
                }
                const char* keyword = KeywordOf(value, commands, 6);
                *out = StringValue(context->runtime, keyword != nullptr ? keyword : "");
            }
            void CommandSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetStringAttribute(out, context, "command");
            }

            // Without a valid keyword the answer depends on how the dialog is open now:
            // "closerequest" while it is modal, otherwise "none". The same element can therefore
            // give different answers before and after showModal() with no change to the attribute.
            void ClosedByGetter(javascript::Value* out, javascript::CallContext* context)
            {
                static const char* const states[] = {"any", "closerequest", "none"};
                const dom::Element* element = UnwrapHTMLElement(*context);
                const core::StringView value = element->GetAttribute("closedby");
                const char* keyword = value.Begin() != nullptr ? KeywordOf(value, states, 3) : nullptr;
                if (keyword == nullptr)
                    keyword = element->modal != 0 ? "closerequest" : "none";
                *out = StringValue(context->runtime, keyword);
            }
            void ClosedBySetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetStringAttribute(out, context, "closedby");
            }

            // The getters are passed plain and the setters wrapped in WithCEReactions, because the
            // setters write attributes, and custom element reactions to such a write have to run
            // before control returns to the script.
            void DefineInvokerAccessor(javascript::Runtime* runtime, javascript::Object* prototype, const char* name,
                                       javascript::NativeCallback getter, javascript::NativeCallback setter)
            {
                runtime->DefineNativeAccessor(prototype, name, getter, setter, InvokerAccessorAttributes, nullptr);
            }
        }
    }

    // Expects to be called after the change, with hadAttribute telling whether open was there
    // before. Comparing the two filters out writes that change only the value: setting open on an
    // open details element queues no toggle and closes nothing.
    void DetailsOpenChanged(ScriptEngine& engine, dom::Element* element, core::StringView name, bool hadAttribute)
    {
        if (element == nullptr || name != core::StringView("open") || !element->IsHTML("details"))
            return;
        const bool has = element->GetAttribute("open").Begin() != nullptr;
        if (has == hadAttribute)
            return;
        // Only the toggle event needs a page. The closing of the group below goes on without one,
        // so it also works in a disconnected tree.
        if (Page* page = popover_impl::PageOfElement(engine, element))
            engine.QueueToggle(*page, element, false, has, nullptr);
        const core::StringView group = element->GetAttribute("name");
        // Stops when the element was closed, or has no name or an empty one. As only an opening
        // goes past this line, closing a member cannot close further members in turn.
        if (!has || group.Begin() == nullptr || group.IsEmpty())
            return;
        // The other open members of the name group in the element's own tree close, in tree order.
        const core::String wanted(group);
        dom::Node* root = element;
        while (root->parent != nullptr)
            root = root->parent;
        // The members are collected first and closed afterwards, so that no attribute changes
        // while NextInTree is walking the tree. With a and b open under the name "x", opening c
        // with that name puts a and b in the list and then closes them in that order.
        core::Array<dom::Element*> others;
        for (dom::Node* node = root->NextInTree(root); node != nullptr; node = node->NextInTree(root))
        {
            // The element just opened matches the name as well and has to be left out, or it would
            // close itself.
            if (node == element || !dom::IsElement(node))
                continue;
            dom::Element* other = static_cast<dom::Element*>(node);
            if (!other->IsHTML("details") || other->GetAttribute("open").Begin() == nullptr)
                continue;
            // Names are compared exactly, with no case folding, so "FAQ" and "faq" are separate
            // groups.
            const core::StringView otherName = other->GetAttribute("name");
            if (otherName.Begin() != nullptr && otherName == wanted.View())
                others.PushBack(other);
        }
        for (dom::Element* other : others)
            RemoveAttributeForScript(engine, other, "open");
    }

    // Puts the members on the prototypes of one window. A prototype that InterfacePrototype does
    // not supply is passed over and the others are still filled. The methods are wrapped in
    // WithCEReactions for the same reason as the setters: they can change attributes.
    void DefinePopoverBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace popover_impl;
        if (javascript::Object* html = InterfacePrototype(window, InterfaceId::HTMLElement))
        {
            DefineMethod(runtime, html, "showPopover", &WithCEReactions<&ShowPopoverMethod>, 0);
            DefineMethod(runtime, html, "hidePopover", &WithCEReactions<&HidePopoverMethod>, 0);
            DefineMethod(runtime, html, "togglePopover", &WithCEReactions<&TogglePopoverMethod>, 0);
        }
        // HTMLElement gets the popover methods, but only these two interfaces can name a popover
        // as their target.
        for (const uint32_t id : {ButtonInterfaceId, InputInterfaceId})
            if (javascript::Object* invoker = InterfacePrototype(window, id))
            {
                DefineInvokerAccessor(runtime, invoker, "popoverTargetElement", &PopoverTargetElementGetter,
                                      &WithCEReactions<&PopoverTargetElementSetter>);
                DefineInvokerAccessor(runtime, invoker, "popoverTargetAction", &PopoverTargetActionGetter,
                                      &WithCEReactions<&PopoverTargetActionSetter>);
            }
        if (javascript::Object* button = InterfacePrototype(window, ButtonInterfaceId))
        {
            DefineInvokerAccessor(runtime, button, "commandForElement", &CommandForElementGetter,
                                  &WithCEReactions<&CommandForElementSetter>);
            DefineInvokerAccessor(runtime, button, "command", &CommandGetter, &WithCEReactions<&CommandSetter>);
        }
        if (javascript::Object* dialog = InterfacePrototype(window, DialogInterfaceId))
        {
            DefineMethod(runtime, dialog, "show", &WithCEReactions<&ShowMethod>, 0);
            DefineMethod(runtime, dialog, "showModal", &WithCEReactions<&ShowModalMethod>, 0);
            DefineMethod(runtime, dialog, "close", &WithCEReactions<&CloseMethod>, 0);
            DefineMethod(runtime, dialog, "requestClose", &WithCEReactions<&RequestCloseMethod>, 0);
            DefineInvokerAccessor(runtime, dialog, "closedBy", &ClosedByGetter, &WithCEReactions<&ClosedBySetter>);
        }
    }
}
