/*
 * Gives script its access to shadow trees: it creates roots, reports their flags, reads and
 * replaces markup, assigns nodes to slots and finds the root of a node. DefineShadowInterfaces
 * puts the handlers on the prototypes of a window and finishes by installing ElementInternals. A
 * typical handler checks its receiver, converts its arguments, which may run page code, and only
 * then touches the tree. The markup setters all end in ReplaceChildrenWithMarkup. The handlers
 * keep no state of their own: it lives in the DOM nodes, chiefly the flags of the shadow root.
 */
#include "browser/scripting/components/ShadowBindings.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Serialization.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/MarkupAccess.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Defined in ElementInternals.cpp and called as the last step of DefineShadowInterfaces.
    void DefineElementInternals(javascript::Runtime* runtime, ScriptWindow& window);

    namespace shadow_bindings
    {
    namespace
    {
        // A plain index into the interface table, used where the other prototypes are named
        // through InterfaceId. It must match the slot element's entry, or the slot methods land on
        // another interface.
        constexpr uint32_t HTMLSlotElementInterface = 128;
        constexpr uint8_t AccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Narrows an element receiver to an HTML slot. The methods can be borrowed with call and
        // applied to another element, so being installed on the slot prototype is not enough.
        dom::Element* ReceiverSlot(const javascript::CallContext& context)
        {
            dom::Element* element = UnwrapElement(context);
            if (!element->IsHTML("slot"))
                context.runtime->ThrowTypeError("Illegal invocation");
            return element;
        }

        // Tells a shadow root from an ordinary fragment by its host, and returns null for anything
        // else, including a null node. The cast relies on host being set only on shadow roots:
        // giving another kind of fragment a host would make it pass as one.
        dom::ShadowRoot* AsShadowRoot(dom::Node* node) noexcept
        {
            if (node == nullptr || node->nodeType != dom::FragmentNodeType ||
                static_cast<dom::DocumentFragment*>(node)->host == nullptr)
                return nullptr;
            return static_cast<dom::ShadowRoot*>(node);
        }

        // Reads a property as script would, including inherited ones. A getter may run page code
        // or throw, so callers should not hold half-finished changes across this call.
        javascript::Value GetMember(javascript::Runtime* runtime, const javascript::Value& object, core::StringView name)
        {
            const javascript::StringRef key = runtime->Intern(name);
            return javascript::GetV(runtime, object, key.Get());
        }

        // Turns a missing node into the script value null, which lets callers pass lookup results
        // straight through.
        javascript::Value WrapperOf(javascript::Runtime* runtime, dom::Node* node)
        {
            return node != nullptr ? EngineOfRuntime(runtime).GetWrapper(node) : javascript::Value::Null();
        }

        // Looks at the stored contents rather than the tag name, so a true result also means that
        // the contents pointer can be used.
        bool IsTemplateWithContents(const dom::Element* element) noexcept
        {
            return element->templateContents.Get() != nullptr;
        }

        // A boolean option of a dictionary argument that non-objects leave at its default.
        bool BooleanOption(const javascript::CallContext& context, core::StringView name)
        {
            const javascript::Value& options = *context.Argument(0);
            if (!options.IsObject())
                return false;
            // An absent member reads as undefined and therefore as false, and any truthy value
            // counts as true.
            return javascript::ToBoolean(GetMember(context.runtime, options, name));
        }

        // ---- attachShadow and shadowRoot

        void AttachShadowMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            dom::Element* element = UnwrapElement(*context);
            // The count is checked before the argument is examined, so a call without arguments
            // gets its own error rather than the one for a wrong type.
            CheckArgumentCount(*context, 1, "attachShadow", "Element");
            const javascript::Value init = *context->Argument(0);
            if (!init.IsObject())
                runtime->ThrowTypeError("Failed to execute 'attachShadow' on 'Element': The provided value is not of "
                                        "type 'ShadowRootInit'.");
            // The members are read in alphabetical order, the order Web IDL sets for a
            // dictionary's members. Page getters can observe it, so keep the order when adding a
            // member.
            const bool clonable = javascript::ToBoolean(GetMember(runtime, init, "clonable"));
            // The value is not used, but the read still runs a getter if there is one and lets its
            // exception through.
            GetMember(runtime, init, "customElementRegistry");
            const bool delegatesFocus = javascript::ToBoolean(GetMember(runtime, init, "delegatesFocus"));
            const javascript::Value mode = GetMember(runtime, init, "mode");
            const bool serializable = javascript::ToBoolean(GetMember(runtime, init, "serializable"));
            const javascript::Value slotAssignment = GetMember(runtime, init, "slotAssignment");
            // Tested only after all members have been read, so the getters have run even when the
            // required mode is missing.
            if (mode.IsUndefined())
                runtime->ThrowTypeError("Failed to execute 'attachShadow' on 'Element': Failed to read the 'mode' "
                                        "property from 'ShadowRootInit': Required member is undefined.");
            // Conversion to a string comes before the comparison, so a null mode becomes "null"
            // and is refused as an invalid value, not as a missing one.
            const core::String modeText = javascript::ToString(runtime, mode)->ToUtf8();
            if (modeText.View() != core::StringView("open") && modeText.View() != core::StringView("closed"))
                runtime->ThrowTypeError(core::FormatToString("Failed to execute 'attachShadow' on 'Element': The "
                                                             "provided value '{0}' is not a valid enum value of type "
                                                             "ShadowRootMode.",
                                                             modeText.View()));
            // Named assignment is the default and applies when slotAssignment is undefined.
            bool manual = false;
            if (!slotAssignment.IsUndefined())
            {
                const core::String text = javascript::ToString(runtime, slotAssignment)->ToUtf8();
                if (text.View() != core::StringView("named") && text.View() != core::StringView("manual"))
                    runtime->ThrowTypeError(core::FormatToString("Failed to execute 'attachShadow' on 'Element': The "
                                                                 "provided value '{0}' is not a valid enum value of "
                                                                 "type SlotAssignmentMode.",
                                                                 text.View()));
                manual = text.View() == core::StringView("manual");
            }
            // The host is examined after the options, so a bad option on an unsuitable element
            // gives a TypeError rather than NotSupportedError.
            if (!dom::CanHostShadowRoot(element))
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'attachShadow' on 'Element': This element does not support "
                                  "attachShadow");
            ScriptEngine& engine = EngineOfRuntime(runtime);
            // An element without a definition skips this test. Only a custom element whose
            // definition turned shadow roots off is refused.
            if (CustomElementReactions* reactions = CustomElementReactionsOf(engine))
                if (const CustomElementDefinition* definition = reactions->FindDefinition(element))
                    if (definition->disableShadow)
                        ThrowDOMException(runtime, "NotSupportedError",
                                          "Failed to execute 'attachShadow' on 'Element': attachShadow() is disabled "
                                          "by disabledFeatures static field.");
            // The root stores its mode as 1 for closed and 0 for open; ShadowRootGetter and
            // ModeGetter depend on the same numbers.
            const uint8_t closed = modeText.View() == core::StringView("closed") ? 1 : 0;
            if (dom::ShadowRoot* existing = element->shadowRoot.Get())
            {
                // A root made from markup can be taken over once, and only with the same mode. If
                // it is open (mode 0) and script asks for "closed", closed is 1, the numbers
                // differ and the call throws. If script asks for "open", the existing root is
                // emptied and returned.
                if (!existing->declarative || existing->mode != closed)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      "Failed to execute 'attachShadow' on 'Element': Shadow root cannot be created on "
                                      "a host which already hosts a shadow tree.");
                // Script takes the parser's root over: emptied, its flags as the markup set them.
                // The root's wrapper holds it while the removal steps run.
                const javascript::Value wrapper = engine.GetWrapper(existing);
                // An already empty root is returned without a mutation scope and without marking
                // the window dirty.
                if (!existing->children.IsEmpty())
                {
                    // One record for the whole emptying.
                    MutationScope scope(engine, existing, nullptr, nullptr);
                    engine.RemoveAllChildren(existing);
                    engine.MarkWindowDirty(existing);
                }
                // From now on the root counts as made by script, so another attachShadow call on
                // this host throws.
                existing->declarative = 0;
                *out = wrapper;
                // Leaving here keeps the code below, which attaches a new root, away from an
                // element that already has one.
                return;
            }
            // Reached only when the element has no root and all checks have passed, so nothing has
            // to be undone on failure.
            dom::ShadowRoot* root = dom::AttachShadowRoot(element, closed);
            // The flags are set before the wrapper is created and handed out, so script never sees
            // the root without them.
            root->delegatesFocus = delegatesFocus ? 1 : 0;
            root->slotAssignment = manual ? 1 : 0;
            root->clonable = clonable ? 1 : 0;
            root->serializable = serializable ? 1 : 0;
            engine.MarkWindowDirty(element);
            *out = engine.GetWrapper(root);
        }

        // Hides a closed root: script gets null, the same answer as for an element without a root.
        // The root is still there, and a second attachShadow call finds it.
        void ShadowRootGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            dom::ShadowRoot* root = element->shadowRoot.Get();
            *out = root != nullptr && root->mode == 0 ? WrapperOf(context->runtime, root) : javascript::Value::Null();
        }

        // ---- ShadowRoot accessors

        void ModeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, UnwrapShadowRoot(*context)->mode == 1 ? "closed" : "open");
        }

        // UnwrapShadowRoot accepts only nodes with a host, so an accepted receiver has one to
        // return.
        void HostGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = WrapperOf(context->runtime, UnwrapShadowRoot(*context)->host);
        }

        // The flags are stored as small integers; comparing with 0 gives script a real boolean.
        void DelegatesFocusGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(UnwrapShadowRoot(*context)->delegatesFocus != 0);
        }

        // Reverses the encoding chosen in AttachShadowMethod, where 1 stands for manual and 0 for
        // named.
        void SlotAssignmentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, UnwrapShadowRoot(*context)->slotAssignment == 1 ? "manual" : "named");
        }

        void ClonableGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(UnwrapShadowRoot(*context)->clonable != 0);
        }

        void SerializableGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(UnwrapShadowRoot(*context)->serializable != 0);
        }

        void RootInnerHTMLGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The wrong kind of receiver throws here, before any markup is produced.
            dom::ShadowRoot* root = UnwrapShadowRoot(*context);
            const core::String markup = SerializeForScript(*context, root, root, true, "innerHTML");
            *out = StringValue(context->runtime, markup.View());
        }

        void RootInnerHTMLSetter(javascript::Value*, javascript::CallContext* context)
        {
            dom::ShadowRoot* root = UnwrapShadowRoot(*context);
            // A root is not an element, so its host serves as the parsing context while the root
            // receives the children. Passing false selects the ordinary fragment parser, not the
            // builder that is set up to allow declarative shadow roots.
            ReplaceChildrenWithMarkup(*context, root, static_cast<dom::Element*>(root->host), false);
        }

        // ---- getHTML and setHTMLUnsafe

        [[noreturn]] void ThrowOptionsError(javascript::Runtime* runtime, core::StringView detail)
        {
            // The text names no interface because the element and the shadow root versions of
            // getHTML both report their option errors through here.
            runtime->ThrowTypeError(core::FormatToString("Failed to execute 'getHTML': {0}", detail));
        }

        // Converts the argument of getHTML for both receivers. The defaults are returned when it
        // is null or undefined; an unusable value throws, so callers never get partly filled
        // options.
        dom::HTMLSerializationOptions ReadGetHTMLOptions(const javascript::CallContext& context)
        {
            javascript::Runtime* runtime = context.runtime;
            dom::HTMLSerializationOptions options;
            const javascript::Value argument = *context.Argument(0);
            if (argument.IsUndefined() || argument.IsNull())
                return options;
            if (!argument.IsObject())
                ThrowOptionsError(runtime, "The provided value is not of type 'GetHTMLOptions'.");
            // Read before shadowRoots, which keeps the alphabetical order that page getters can
            // observe.
            options.serializableShadowRoots =
                javascript::ToBoolean(GetMember(runtime, argument, "serializableShadowRoots")) ? 1 : 0;
            const javascript::Value roots = GetMember(runtime, argument, "shadowRoots");
            if (roots.IsUndefined())
                return options;
            // A string can be iterated in script, but it is refused here because it is a
            // primitive.
            if (!roots.IsObject())
                ThrowOptionsError(runtime, "The provided value cannot be converted to a sequence.");
            javascript::ValueArray list;
            // The whole iterable is drained before the first item is checked. The iterator may be
            // page code, and it has finished by the time the roots are examined.
            javascript::IterableToList(runtime, roots, list);
            for (const javascript::Value& item : list)
            {
                // Values that are not nodes and nodes that are not shadow roots both end as null
                // here. For a list of a root and a div, the root is stored, the div gives null,
                // and the throw discards the options with the root in them.
                dom::ShadowRoot* root = AsShadowRoot(NodeOfValue(item));
                if (root == nullptr)
                    ThrowOptionsError(runtime, "Failed to convert value to 'ShadowRoot'.");
                options.shadowRoots.PushBack(root);
            }
            return options;
        }

        void ElementGetHTMLMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            const dom::HTMLSerializationOptions options = ReadGetHTMLOptions(*context);
            core::String markup;
            // The children of a template live in its contents fragment, so that fragment is
            // serialized instead. The last argument is false for it and otherwise tells whether
            // the element is in the window's document; ReplaceChildrenWithMarkup derives the
            // builder's scripting flag from the same two tests.
            if (IsTemplateWithContents(element))
                markup = dom::GetHTMLOf(element->templateContents.Get(), options, false);
            else
                markup = dom::GetHTMLOf(element, options, InWindowDocument(*context, element));
            *out = StringValue(context->runtime, markup.View());
        }

        void RootGetHTMLMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::ShadowRoot* root = UnwrapShadowRoot(*context);
            // The options are read after the receiver check but before serialization, so changes
            // made by a page getter show up in the markup.
            const dom::HTMLSerializationOptions options = ReadGetHTMLOptions(*context);
            const core::String markup = dom::GetHTMLOf(root, options, InWindowDocument(*context, root));
            *out = StringValue(context->runtime, markup.View());
        }

        void ElementSetHTMLUnsafeMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            // For a template, the new children go into its contents, while the template itself
            // remains the parsing context. The cast gives both branches of the conditional a
            // common type.
            dom::Node* target = IsTemplateWithContents(element) ? static_cast<dom::Node*>(element->templateContents.Get())
                                                                : element;
            ReplaceChildrenWithMarkup(*context, target, element, true);
        }

        void RootSetHTMLUnsafeMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::ShadowRoot* root = UnwrapShadowRoot(*context);
            // As with innerHTML, the host is the context; true selects the parser that accepts
            // declarative shadow roots.
            ReplaceChildrenWithMarkup(*context, root, static_cast<dom::Element*>(root->host), true);
        }

        // ---- slots

        void SlotGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            // A view that begins at null stands for a missing attribute, and script is given an
            // empty string in that case.
            const core::StringView value = element->GetAttribute("slot");
            *out = StringValue(context->runtime, value.Begin() != nullptr ? value : core::StringView());
        }

        void SlotSetter(javascript::Value*, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            // The conversion may run page code or throw, so it is completed before the attribute
            // is touched.
            const core::String value = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            SetAttributeForScript(EngineOfRuntime(context->runtime), element, "slot", value.View());
        }

        void AssignedSlotGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // One getter serves both the Element and the Text prototype. Borrowed for another
            // node, such as a comment or a document, it throws.
            if (node->nodeType != dom::ElementNodeType && node->nodeType != dom::TextNodeType)
                context->runtime->ThrowTypeError("Illegal invocation");
            *out = WrapperOf(context->runtime, dom::FindAssignedSlot(node, true));
        }

        // Common body of assignedNodes and assignedElements, which differ only in whether text
        // nodes are kept.
        void AssignedNodesOrElements(javascript::Value* out, javascript::CallContext* context, bool elementsOnly)
        {
            dom::Element* slot = ReceiverSlot(*context);
            const bool flatten = BooleanOption(*context, "flatten");
            // The flatten option selects a different search, not a later step applied to the same
            // list.
            const core::Array<dom::Node*> nodes = flatten ? dom::FindFlattenedSlottables(slot) : dom::FindSlottables(slot);
            javascript::CellRef array = context->runtime->NewArray();
            javascript::Object* object = array.As<javascript::Object>();
            // The index moves only when a node is kept, so the array has no holes. For a text node
            // followed by a div with elementsOnly set, the text is skipped and the div lands at
            // index 0.
            uint32_t index = 0;
            for (dom::Node* node : nodes)
                if (!elementsOnly || node->nodeType == dom::ElementNodeType)
                    object->DefineIndex(index++, WrapperOf(context->runtime, node));
            *out = javascript::Value::FromCell(object);
        }

        void AssignedNodesMethod(javascript::Value* out, javascript::CallContext* context)
        {
            AssignedNodesOrElements(out, context, false);
        }

        void AssignedElementsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            AssignedNodesOrElements(out, context, true);
        }

        // Sets the nodes of a slot by hand, then recomputes the affected slots and signals each
        // changed one once. Recomputing is finished for all slots before the first signal is
        // given.
        void AssignMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Element* slot = ReceiverSlot(*context);
            core::Array<dom::Node*> nodes;
            // All arguments are checked before SlotAssign runs, so one bad argument leaves the old
            // assignment intact. A call without arguments passes an empty list.
            for (uint64_t i = 0; i < context->count; ++i)
            {
                dom::Node* node = NodeOfValue(*context->Argument(i));
                if (node == nullptr || (node->nodeType != dom::ElementNodeType && node->nodeType != dom::TextNodeType))
                    context->runtime->ThrowTypeError("Failed to execute 'assign' on 'HTMLSlotElement': The provided "
                                                     "value is not of type '(Element or Text)'.");
                nodes.PushBack(node);
            }
            // Filled by SlotAssign with slots that may need recomputing because of this call; some
            // of them can lie in other trees.
            core::Array<dom::Element*> losers;
            const bool changed = dom::SlotAssign(slot, nodes, losers);
            core::Array<dom::Element*> signalled;
            dom::Node* tree = const_cast<dom::Node*>(dom::RootOf(slot));
            const dom::ShadowRoot* root = AsShadowRoot(tree);
            if (root != nullptr)
            {
                // Recomputes the slots of this shadow tree in tree order, which is then also the
                // order of their signals. The walk starts after the root and stays within its
                // tree.
                for (dom::Node* node = tree->NextInTree(tree); node != nullptr; node = node->NextInTree(tree))
                {
                    if (node->nodeType != dom::ElementNodeType || !static_cast<dom::Element*>(node)->IsHTML("slot"))
                        continue;
                    dom::Element* other = static_cast<dom::Element*>(node);
                    // AssignSlottables is called for its effect as well as for its result, so it
                    // has to stay in front of the duplicate test.
                    if (dom::AssignSlottables(other) && !signalled.Contains(other))
                        signalled.PushBack(other);
                }
            }
            for (dom::Element* other : losers)
            {
                // Skips what the walk has already recomputed. If slots A and B share the shadow
                // root of this call and C sits under another one, the walk handles A and B and
                // only C is recomputed here. With no shadow root there was no walk, so slots in
                // the same tree are not skipped, apart from the receiver.
                if (other == slot || (root != nullptr && dom::RootOf(other) == tree))
                    continue;
                if (dom::AssignSlottables(other) && !signalled.Contains(other))
                    signalled.PushBack(other);
            }
            // Covers a change that recomputing did not report, for example when the slot is
            // outside a shadow tree and the walk never ran.
            if (changed && !signalled.Contains(slot))
                signalled.PushBack(slot);
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // Without an observer registry no slot change is signalled, but the window is still
            // marked dirty below.
            if (MutationObserverRegistry* observers = engine.MutationObservers())
                for (dom::Element* element : signalled)
                    observers->SignalSlotChange(element);
            engine.MarkWindowDirty(slot);
        }

        // ---- getRootNode

        void GetRootNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // Reading the option may run page code, so it happens before the tree is climbed.
            const bool composed = BooleanOption(*context, "composed");
            dom::Node* root = const_cast<dom::Node*>(dom::RootOf(node));
            // The condition does not change inside the loop; the break ends it. For a node in an
            // inner root whose host is in an outer root, itself hosted in the document, root goes
            // from inner to outer to the document, which is not a shadow root. Without composed,
            // the inner root is returned.
            while (composed)
            {
                dom::ShadowRoot* shadow = AsShadowRoot(root);
                if (shadow == nullptr)
                    break;
                // Continues from the host, because RootOf stops at a shadow root and does not
                // cross into the tree around it.
                root = const_cast<dom::Node*>(dom::RootOf(shadow->host));
            }
            *out = WrapperOf(context->runtime, root);
        }
    }
    }

    // Receiver check for shadow root members, never returning null. It is outside the unnamed
    // namespace because ElementInternals.cpp uses it too.
    dom::ShadowRoot* UnwrapShadowRoot(const javascript::CallContext& context)
    {
        dom::ShadowRoot* root = shadow_bindings::AsShadowRoot(UnwrapNode(context));
        if (root == nullptr)
            context.runtime->ThrowTypeError("Illegal invocation");
        return root;
    }

    // Replaces the children of target with parsed markup. The context element is separate because
    // target may be a shadow root or the contents of a template. Converting and parsing come
    // before the first removal, so an exception from either leaves the old children in place.
    void ReplaceChildrenWithMarkup(const javascript::CallContext& context, dom::Node* target,
                                   dom::Element* contextElement, bool unsafe)
    {
        const javascript::Value& value = *context.Argument(0);
        // Null is treated as an empty string and so empties the target, whereas undefined becomes
        // the text "undefined".
        const core::String markup =
            value.IsNull() ? core::String() : javascript::ToString(context.runtime, value)->ToUtf8();
        core::Ptr<dom::DocumentFragment> fragment;
        if (unsafe)
        {
            // This path sets up the builder directly to accept declarative shadow roots. Scripts
            // are marked as already started, which in HTML keeps them from running when they are
            // inserted.
            HtmlTreeBuilder builder;
            builder.allowDeclarativeShadowRoots = true;
            builder.markScriptsAlreadyStarted = true;
            // Scripting is off for template contents and for targets outside the window's
            // document, which affects how the parser treats noscript.
            builder.scripting =
                !shadow_bindings::IsTemplateWithContents(contextElement) && InWindowDocument(context, target);
            fragment = builder.ParseFragment(markup.View(), contextElement);
        }
        else
            fragment = ParseFragmentForScript(context, target, markup.View(), contextElement, true);
        ScriptEngine& engine = EngineOfRuntime(context.runtime);
        // The target's wrapper keeps it alive while removal and insertion steps run script hooks.
        const javascript::Value targetWrapper = engine.GetWrapper(target);
        // This has to be worked out before the children are moved; afterwards the old children are
        // gone and the fragment is empty, so the answer would be lost.
        const bool changing = !target->children.IsEmpty() || !fragment->children.IsEmpty();
        // The removals and the insertions make one record.
        MutationScope scope(engine, target, nullptr, nullptr);
        engine.RemoveAllChildren(target);
        // An empty fragment skips the insertion, so clearing a target consists of the removal
        // alone.
        if (!fragment->children.IsEmpty())
            MoveFragmentChildrenForScript(engine, fragment.Get(), target, nullptr);
        // Replacing nothing with nothing does not mark the window dirty.
        if (changing)
            engine.MarkWindowDirty(target);
    }

    // Installs the shadow tree members on the prototypes of one window. Those prototypes must
    // already be available through InterfacePrototype when this runs.
    void DefineShadowInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace shadow_bindings;
        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        javascript::Object* text = InterfacePrototype(window, InterfaceId::Text);
        javascript::Object* node = InterfacePrototype(window, InterfaceId::Node);
        javascript::Object* slot = InterfacePrototype(window, HTMLSlotElementInterface);
        javascript::Object* root = InterfacePrototype(window, InterfaceId::ShadowRoot);

        DefineMethod(runtime, element, "attachShadow", &AttachShadowMethod, 1);
        runtime->DefineNativeAccessor(element, "shadowRoot", &ShadowRootGetter, nullptr, AccessorAttributes, nullptr);
        // WithCEReactions wraps this setter and the other markup and slot changing entries below,
        // so that custom element reactions queued by the call run before control returns to
        // script. A new member that can queue such reactions needs the same wrapper.
        runtime->DefineNativeAccessor(element, "slot", &SlotGetter, &WithCEReactions<&SlotSetter>, AccessorAttributes,
                                      nullptr);
        // Defined on Element and Text separately, since placing it on Node would also expose it on
        // documents and comments.
        runtime->DefineNativeAccessor(element, "assignedSlot", &AssignedSlotGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(text, "assignedSlot", &AssignedSlotGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, node, "getRootNode", &GetRootNodeMethod, 0);
        DefineMethod(runtime, slot, "assignedNodes", &AssignedNodesMethod, 0);
        DefineMethod(runtime, slot, "assignedElements", &AssignedElementsMethod, 0);
        DefineMethod(runtime, slot, "assign", &WithCEReactions<&AssignMethod>, 0);
        // These accessors have no setter: script chooses the flags when it calls attachShadow and
        // can only read them afterwards.
        runtime->DefineNativeAccessor(root, "mode", &ModeGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(root, "host", &HostGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(root, "delegatesFocus", &DelegatesFocusGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(root, "slotAssignment", &SlotAssignmentGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(root, "clonable", &ClonableGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(root, "serializable", &SerializableGetter, nullptr, AccessorAttributes, nullptr);
        // Only the setter is wrapped, because reading the markup does not change the tree.
        runtime->DefineNativeAccessor(root, "innerHTML", &RootInnerHTMLGetter, &WithCEReactions<&RootInnerHTMLSetter>,
                                      AccessorAttributes, nullptr);
        DefineMethod(runtime, root, "getHTML", &RootGetHTMLMethod, 0);
        DefineMethod(runtime, root, "setHTMLUnsafe", &WithCEReactions<&RootSetHTMLUnsafeMethod>, 1);
        DefineMethod(runtime, element, "getHTML", &ElementGetHTMLMethod, 0);
        DefineMethod(runtime, element, "setHTMLUnsafe", &WithCEReactions<&ElementSetHTMLUnsafeMethod>, 1);

        DefineElementInternals(runtime, window);
    }
}
