/*
 * Gives script the attribute methods and reflected properties of elements, and passes attribute
 * changes on to the code that depends on them. InstallElementAttributes hangs native functions on
 * a window's prototypes; many accessors share a few of these functions, which read the attribute's
 * name from the accessor's data word. Writes end in SetAttributeForScript or
 * RemoveAttributeForScript, which hand an attribute that has a namespace to the NS variants and
 * treat the others here. For those the order matters: the mutation record and the custom element
 * note come first, the sandbox notice just before the tree changes, and the remaining hooks after
 * it. The frame properties read the nested page that the engine finds for the element.
 */
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/html/HTMLElementBindings.h"
#include "browser/scripting/components/CustomElements.h" // ---- custom elements
#include "browser/scripting/canvas/CanvasBindings.h" // ---- canvas
#include "browser/scripting/html/ImageElement.h" // ---- image element
#include "browser/scripting/media/MediaElementBindings.h" // ---- media elements
#include "browser/scripting/media/TextTrackBindings.h" // ---- text tracks

#include "browser/Page.h"
#include "browser/style/SourceTracker.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/dom/NamespacedNames.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/events/HandlerBindings.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace attribute_impl
    {
        namespace
        {
            constexpr uint8_t ReflectionAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Handed to InterfacePrototype as a bare index, so this and the next constant have to
            // stay in step with the interface table; otherwise the frame members land on another
            // interface's prototype.
            constexpr uint32_t IFrameInterface = 11;
            constexpr uint32_t ObjectInterface = 27;

            // The ARIA members and the content attribute each reflects.
            struct AriaMember
            {
                const char* member;
                // Becomes the accessor's data word, which stays in use as long as the accessor, so
                // it has to point to storage that is never freed, as a literal does. It is kept in
                // lower case because removal compares names exactly.
                const char* attribute;
            };
            const AriaMember AriaMembers[] = {
                {"role", "role"},
                {"ariaAtomic", "aria-atomic"},
                {"ariaAutoComplete", "aria-autocomplete"},
                {"ariaBrailleLabel", "aria-braillelabel"},
                {"ariaBrailleRoleDescription", "aria-brailleroledescription"},
                {"ariaBusy", "aria-busy"},
                {"ariaChecked", "aria-checked"},
                {"ariaColCount", "aria-colcount"},
                {"ariaColIndex", "aria-colindex"},
                {"ariaColIndexText", "aria-colindextext"},
                {"ariaColSpan", "aria-colspan"},
                {"ariaCurrent", "aria-current"},
                {"ariaDescription", "aria-description"},
                {"ariaDisabled", "aria-disabled"},
                {"ariaExpanded", "aria-expanded"},
                {"ariaHasPopup", "aria-haspopup"},
                {"ariaHidden", "aria-hidden"},
                {"ariaInvalid", "aria-invalid"},
                {"ariaKeyShortcuts", "aria-keyshortcuts"},
                {"ariaLabel", "aria-label"},
                {"ariaLevel", "aria-level"},
                {"ariaLive", "aria-live"},
                {"ariaModal", "aria-modal"},
                {"ariaMultiLine", "aria-multiline"},
                {"ariaMultiSelectable", "aria-multiselectable"},
                {"ariaOrientation", "aria-orientation"},
                {"ariaPlaceholder", "aria-placeholder"},
                {"ariaPosInSet", "aria-posinset"},
                {"ariaPressed", "aria-pressed"},
                {"ariaReadOnly", "aria-readonly"},
                {"ariaRelevant", "aria-relevant"},
                {"ariaRequired", "aria-required"},
                {"ariaRoleDescription", "aria-roledescription"},
                {"ariaRowCount", "aria-rowcount"},
                {"ariaRowIndex", "aria-rowindex"},
                {"ariaRowIndexText", "aria-rowindextext"},
                {"ariaRowSpan", "aria-rowspan"},
                {"ariaSelected", "aria-selected"},
                {"ariaSetSize", "aria-setsize"},
                {"ariaSort", "aria-sort"},
                {"ariaValueMax", "aria-valuemax"},
                {"ariaValueMin", "aria-valuemin"},
                {"ariaValueNow", "aria-valuenow"},
                {"ariaValueText", "aria-valuetext"},
            };

            // A null Begin stands for a missing attribute and gives null, while an attribute that
            // is present but empty still gives a string.
            javascript::Value ValueOrNull(javascript::Runtime* runtime, core::StringView value)
            {
                return value.Begin() == nullptr ? javascript::Value::Null() : StringValue(runtime, value);
            }

            // Lowers the name for HTML elements, so the callers can use the exact comparison of
            // FirstAttributeNamed. The conversion with ToString may throw.
            core::String NameArgument(const javascript::CallContext& context, const dom::Element* element)
            {
                const core::String given = javascript::ToString(context.runtime, *context.Argument(0))->ToUtf8();
                return AttributeNameForLookup(element, given.View());
            }

            // Tells the frame's record that its source is to be taken again at the next update.
            void ReloadFrameSource(ScriptEngine& engine, dom::Element* element)
            {
                // The frame's record is held by the page that contains the element, so it is
                // reached through the element's document and that document's window. For an
                // element outside a document, or a document without a window, there is no record
                // to reset and only the dirty mark is made.
                dom::Document* document = dom::ConnectedDocument(element);
                Page* page = nullptr;
                if (ScriptWindow* window = engine.WindowOfDocument(document))
                    page = window->page;
                if (page != nullptr)
                    for (Page::ChildFrame& frame : page->childFrames)
                        if (frame.element == element)
                        {
                            // Emptying the kept source and clearing the current flag go together:
                            // both describe the load that is now out of date.
                            frame.sourceText = core::String();
                            frame.current = false;
                            ++frame.navigationCount;
                        }
                engine.MarkWindowDirty(element);
            }

            // Both callers run this before they touch the attribute and pass a copy of the old
            // value; an empty Optional means the attribute was not there. Without registered
            // observers nothing is recorded.
            void QueueRecord(ScriptEngine& engine, dom::Element* element, core::StringView name,
                             const core::Optional<core::String>& oldValue)
            {
                MutationObserverRegistry* observers = engine.MutationObservers();
                if (observers != nullptr && observers->HasRegistrations())
                    observers->AttributeChanged(element, name, oldValue);
            }

            // ---- Element

            void GetAttributeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const core::String name = NameArgument(*context, element);
                // Matches the qualified name, so getAttribute("xlink:href") finds an attribute
                // with prefix xlink and local name href. No match gives null, not an empty string.
                const dom::Attribute* found = FirstAttributeNamed(element, name.View());
                *out = found != nullptr ? StringValue(context->runtime, found->value.View()) : javascript::Value::Null();
            }

            void HasAttributeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const core::String name = NameArgument(*context, element);
                *out = javascript::Value::Boolean(FirstAttributeNamed(element, name.View()) != nullptr);
            }

            void SetAttributeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const core::String name = NameArgument(*context, element);
                // The name is checked before the second argument is converted, so for an empty
                // name or one such as "a b" the exception comes first and the value's own
                // conversion code does not run.
                bool valid = !name.IsEmpty();
                for (const char c : name)
                    valid = valid && c != ' ';
                if (!valid)
                    ThrowDOMException(context->runtime, "InvalidCharacterError",
                                      core::FormatToString("'{0}' is not a valid attribute name", name.View()));
                const Utf8Text value(context->runtime, *context->Argument(1));
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, name.View(), value.View());
                *out = javascript::Value();
            }

            void RemoveAttributeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const core::String name = NameArgument(*context, element);
                // RemoveAttributeForScript does not lower names itself; NameArgument has already
                // done it, so removeAttribute("ID") on an HTML element removes id.
                RemoveAttributeForScript(EngineOfRuntime(context->runtime), element, name.View());
                *out = javascript::Value();
            }

            // Getters and setters of plain reflection: the data word is the attribute name.
            void ReflectedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetReflectedAttribute(*context, static_cast<const char*>(context->data));
            }

            void ReflectedSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetReflectedAttribute(*context, static_cast<const char*>(context->data));
                *out = javascript::Value();
            }

            // ---- HTMLElement

            dom::Element* ReceiverHTMLElement(const javascript::CallContext& context)
            {
                // The accessors sit on the HTMLElement prototype, but script can call them with
                // another receiver; an SVG element, for example, is refused here with a TypeError.
                dom::Element* element = UnwrapElement(context);
                if (!element->IsInHTMLNamespace())
                    context.runtime->ThrowTypeError("Illegal invocation");
                return element;
            }

            void DirGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetDirAttribute(*context, ReceiverHTMLElement(*context));
            }

            // Presence alone decides: hidden="" and hidden="false" both read as true.
            void HiddenGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(ReceiverHTMLElement(*context)->GetAttribute("hidden").Begin() !=
                                                  nullptr);
            }

            void HiddenSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = ReceiverHTMLElement(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // The argument is judged by ToBoolean, so the non-empty string "false" sets the
                // attribute, while "", 0 and null remove it.
                if (javascript::ToBoolean(*context->Argument(0)))
                    SetAttributeForScript(engine, element, "hidden", core::StringView());
                else
                    RemoveAttributeForScript(engine, element, "hidden");
                *out = javascript::Value();
            }

            void ClickMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = ReceiverHTMLElement(*context);
                // A disabled form control ignores click() silently. CanBeDisabled comes first so
                // that the disabled state counts only for elements that can have one.
                if (!(forms::CanBeDisabled(element) && forms::IsDisabled(element)))
                    EngineOfRuntime(context->runtime).ClickElement(element);
                *out = javascript::Value();
            }

            // ---- frames

            dom::Element* ReceiverFrameOwner(const javascript::CallContext& context)
            {
                // One check serves both interfaces, since iframe and object share these getters.
                // It goes by the element itself, so a borrowed getter called on any other element
                // throws.
                dom::Element* element = UnwrapElement(context);
                if (!element->IsHTML("iframe") && !element->IsHTML("object"))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return element;
            }

            void URLGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Called only for its check of the receiver; GetReflectedURLAttribute unwraps the
                // element again by itself.
                ReceiverFrameOwner(*context);
                *out = GetReflectedURLAttribute(*context, static_cast<const char*>(context->data));
            }

            void ContentDocumentGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = FrameContentDocument(EngineOfRuntime(context->runtime), ReceiverFrameOwner(*context));
            }

            void ContentWindowGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = FrameContentWindow(EngineOfRuntime(context->runtime), ReceiverFrameOwner(*context));
            }

            void GetSVGDocumentMethod(javascript::Value* out, javascript::CallContext* context)
            {
                *out = FrameSVGDocument(EngineOfRuntime(context->runtime), ReceiverFrameOwner(*context));
            }

            // The pointer given as attribute is kept as the data word of both accessors, not
            // copied here, so callers pass string literals. The const_cast only fits the
            // parameter's type: getter and setter read the text and never write it. Only the
            // setter is wrapped in WithCEReactions, as reading changes no attribute.
            void DefineReflection(javascript::Runtime* runtime, javascript::Object* prototype, const char* member,
                                  const char* attribute)
            {
                runtime->DefineNativeAccessor(prototype, member, &ReflectedGetter, &WithCEReactions<&ReflectedSetter>,
                                              ReflectionAttributes, const_cast<char*>(attribute));
            }
        }
    }

    core::String AttributeNameForLookup(const dom::Element* element, core::StringView name)
    {
        // Outside the HTML namespace case is significant: viewBox on an SVG element has to stay as
        // written.
        if (!element->IsInHTMLNamespace())
            return core::String(name);
        core::String lowered(name);
        // Only A to Z are lowered. The bytes of a multi-byte UTF-8 character all lie above that
        // range, so they pass unchanged.
        for (uint64_t i = 0; i < lowered.Length(); ++i)
            if (lowered[i] >= 'A' && lowered[i] <= 'Z')
                lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
        return lowered;
    }

    // The returned pointer leads into the element's own attribute list. Callers copy what they
    // need before they change the list, because a change may move or destroy the entry.
    const dom::Attribute* FirstAttributeNamed(const dom::Element* element, core::StringView qualified) noexcept
    {
        // The two names are compared in place, without building the joined string. For
        // "xlink:href" the length must be 5 + 1 + 4 = 10, then bytes 0 to 4 must equal the prefix,
        // byte 5 must be the colon and the rest the local name. Testing the length first keeps the
        // later slices inside the text. The first match in list order wins.
        for (const dom::Attribute& attribute : element->attributes)
        {
            const core::StringView local = attribute.name.View();
            const core::StringView prefix = attribute.prefix.View();
            const bool same =
                prefix.IsEmpty()
                    ? local == qualified
                    : qualified.Length() == prefix.Length() + 1 + local.Length() &&
                          core::StringView(qualified.Begin(), qualified.Begin() + prefix.Length()) == prefix &&
                          qualified.Begin()[prefix.Length()] == ':' &&
                          core::StringView(qualified.Begin() + prefix.Length() + 1, qualified.End()) == local;
            if (same)
                return &attribute;
        }
        return nullptr;
    }

    void SetAttributeForScript(ScriptEngine& engine, dom::Element* element, core::StringView name,
                               core::StringView value)
    {
        // A name without upper case (every reflected one) is looked up as given, without a copy.
        core::String lowered;
        // This view may come to point into lowered, which is why lowered is declared outside the
        // branch below and lives until the function returns.
        core::StringView whole = name;
        bool upper = false;
        for (const char c : name)
            upper = upper || (c >= 'A' && c <= 'Z');
        if (upper)
        {
            lowered = AttributeNameForLookup(element, name);
            whole = lowered.View();
        }
        // The first attribute of that qualified name is the one set, whatever its namespace.
        const dom::Attribute* found = FirstAttributeNamed(element, whole);
        // An attribute with a namespace is set again under its own namespace, prefix and local
        // name. Going on with the plain path would look only among attributes without a namespace
        // and add a second one beside it.
        if (found != nullptr && found->namespaceId != dom::NoNamespace)
        {
            // These are copies because found points into the list that the call below is about to
            // change.
            const core::String space(AttributeNamespaceOf(*found));
            const core::String keptPrefix(found->prefix);
            const core::String keptLocal(found->name);
            SetAttributeNSForScript(engine, element, space.View(), keptPrefix.View(), keptLocal.View(), value);
            return;
        }
        SetAttributeWithExactName(engine, element, whole, value);
    }

    // Works on the attribute without a namespace and takes the name as it stands, with no
    // lowering. There are three ways out: an unchanged value, a plain name that no hook cares
    // about, and the full path with all hooks.
    void SetAttributeWithExactName(ScriptEngine& engine, dom::Element* element, core::StringView name,
                                   core::StringView value)
    {
        const dom::Attribute* existing = element->FindAttribute(name, dom::NoNamespace);
        // Left empty when the attribute is new, which the hooks below must be able to tell from an
        // old value that was an empty string. The text is copied because the write replaces it.
        core::Optional<core::String> oldValue;
        if (existing != nullptr)
            oldValue = core::String(existing->value);
        // Stands before the test for an unchanged value, so setting id="a" over id="a" still
        // queues a record, as the DOM standard asks.
        attribute_impl::QueueRecord(engine, element, name, oldValue);
        // ---- custom elements: only a custom element keeps the values, so only it is given copies.
        if (element->customElementState == CustomElementState::Custom)
            NoteAttributeChange(engine, element, name, oldValue, core::Optional<core::String>(core::String(value)));
        // None of the element hooks below reacts to a style, data- or aria- attribute (every
        // el.style and dataset write sets one): they are passed over for those.
        const bool hooked = !IsPlainAttributeName(name);
        // Only the hooks that respond to a repeated set run here. The control, slot and details
        // steps and the dirty mark for the element are left out, as its attributes stay as they
        // were.
        if (oldValue && oldValue->View() == value)
        {
            // For a style, data- or aria- attribute with the same value the record and the custom
            // element note above are all that happens.
            if (!hooked)
                return;
            // Nothing is rewritten; a frame asked for its current source loads it again, and a
            // handler attribute set again is the element's handler again (script may have
            // removed it through the IDL attribute meanwhile).
            const core::String text(value);
            // The value goes as a pointer because a null pointer is how RemoveAttributeForScript
            // reports that the attribute is gone.
            engine.HandlerAttributeChanged(element, name, &text);
            FrameNameChanged(engine, element, name);
            CanvasAttributeChanged(element, name); // ---- canvas: a canvas clears when its size is set again
            ImageAttributeChanged(engine, element, name, oldValue.HasValue() ? &oldValue.Value() : nullptr, true); // ---- image element
            MediaAfterAttributeChange(engine, element, name); // ---- media elements
            TrackAttributeChanged(engine, element, name); // ---- text tracks
            // A srcdoc attribute takes precedence over src, so setting src again does not reload a
            // frame that has one. The test is for a null Begin, so an empty srcdoc counts as
            // present too.
            if (name == core::StringView("src") && element->IsHTML("iframe") &&
                element->GetAttribute("srcdoc").Begin() == nullptr)
                attribute_impl::ReloadFrameSource(engine, element);
            if (name == core::StringView("src"))
                engine.ScriptSourceSet(element);
            return;
        }
        const core::StringView stored = name;
        // The quick way for names without hooks. It must still mark the window dirty, since a
        // style or a selector such as [data-x] may now give another result.
        if (!hooked)
        {
            element->SetAttribute(stored, value);
            engine.MarkWindowDirty(element);
            return;
        }
        // Has to run before the write, while the element still carries its old sandbox value.
        FrameSandboxChanging(engine, element, stored);
        // From here on existing must not be used, since the write may replace the entry it points
        // to; the steps below work from the copy in oldValue.
        element->SetAttribute(stored, value);
        // A control's default state and its type's value steps follow the new attribute.
        forms::ControlAttributeChanged(element, stored, oldValue.HasValue(),
                                       oldValue.HasValue() ? oldValue->View() : core::StringView());
        // Only the appearance of async clears the flag. Going from no attribute to async="" does
        // so, while changing async="" to async="1" leaves it alone.
        if (!oldValue && stored == core::StringView("async") && element->IsHTML("script"))
            element->nonBlocking = 0;
        if (stored == core::StringView("src"))
            engine.ScriptSourceSet(element);
        engine.AssignSlotsAfterAttributeChange(element, stored, oldValue);
        // The name is tested first, so the value is copied only for attributes that name an event
        // handler on this element.
        if (HandlerNameForAttribute(element, stored) != nullptr)
        {
            const core::String text(value);
            engine.HandlerAttributeChanged(element, stored, &text);
        }
        engine.MarkWindowDirty(element);
        FrameNameChanged(engine, element, stored);
        // The last argument says whether the attribute was there before the change; for details,
        // open counts by its presence and not by its value.
        DetailsOpenChanged(engine, element, stored, oldValue.HasValue()); // ---- details
        CanvasAttributeChanged(element, stored); // ---- canvas
        // A null old value means the attribute is new. The last argument is true only in the
        // branch for an unchanged value above, so the image code can tell a repeated set from a
        // real change.
        ImageAttributeChanged(engine, element, stored, oldValue.HasValue() ? &oldValue.Value() : nullptr, false); // ---- image element
        MediaAfterAttributeChange(engine, element, stored); // ---- media elements
        TrackAttributeChanged(engine, element, stored); // ---- text tracks
    }

    // Compares the name exactly as given, so callers pass it already lowered for HTML elements. If
    // nothing matches, it returns before any record or hook.
    void RemoveAttributeForScript(ScriptEngine& engine, dom::Element* element, core::StringView name)
    {
        const dom::Attribute* found = FirstAttributeNamed(element, name);
        if (found == nullptr)
            return;
        if (found->namespaceId != dom::NoNamespace)
        {
            // Copied before the call, which removes the entry that found points to. The NS variant
            // takes the namespace and the local name, so xlink:href goes on as its namespace and
            // "href".
            const core::String space(AttributeNamespaceOf(*found));
            const core::String local(found->name);
            RemoveAttributeNSForScript(engine, element, space.View(), local.View());
            return;
        }
        // Taken before the removal because most of the hooks after it still need the old text. It
        // always holds a value from here on, so it is read below without a test.
        const core::Optional<core::String> oldValue(core::String(found->value));
        attribute_impl::QueueRecord(engine, element, name, oldValue);
        // The empty Optional in place of a new value marks a removal. No value has to be copied
        // for this call, so the test for a custom element that guards it on the set path is not
        // repeated.
        NoteAttributeChange(engine, element, name, oldValue, core::Optional<core::String>()); // ---- custom elements
        // As on the set path, this comes while the attribute is still on the element.
        FrameSandboxChanging(engine, element, name);
        // The element's own removal lowers HTML names; the attribute goes by its exact name and
        // namespace (an attribute set without a namespace may keep upper case).
        element->RemoveAttributeNS(name, core::StringView());
        // There is no shortcut for plain names here: each removal of an existing attribute runs
        // the whole list of hooks, all of them after the element has lost the attribute.
        forms::ControlAttributeChanged(element, name, true, oldValue->View());
        engine.AssignSlotsAfterAttributeChange(element, name, oldValue);
        engine.HandlerAttributeChanged(element, name, nullptr);
        engine.MarkWindowDirty(element);
        FrameNameChanged(engine, element, name);
        DetailsOpenChanged(engine, element, name, true); // ---- details
        CanvasAttributeChanged(element, name); // ---- canvas
        ImageAttributeChanged(engine, element, name, &oldValue.Value(), false); // ---- image element
        MediaAfterAttributeChange(engine, element, name); // ---- media elements
        TrackAttributeChanged(engine, element, name); // ---- text tracks
    }

    javascript::Value GetReflectedAttribute(const javascript::CallContext& context, core::StringView name)
    {
        const dom::Element* element = UnwrapElement(context);
        // A missing attribute reads as an empty string here, so el.id is "" without an id;
        // GetNullableReflectedAttribute gives null in that case.
        const core::StringView value = element->GetAttribute(name);
        return StringValue(context.runtime, value.Begin() != nullptr ? value : core::StringView());
    }

    void SetReflectedAttribute(const javascript::CallContext& context, core::StringView name)
    {
        dom::Element* element = UnwrapElement(context);
        const Utf8Text value(context.runtime, *context.Argument(0));
        SetAttributeForScript(EngineOfRuntime(context.runtime), element, name, value.View());
    }

    // Used for role and the ARIA members, where script can tell a missing attribute (null) from
    // one set to the empty string.
    void GetNullableReflectedAttribute(javascript::Value* out, javascript::CallContext* context)
    {
        const dom::Element* element = UnwrapElement(*context);
        *out = attribute_impl::ValueOrNull(context->runtime,
                                           element->GetAttribute(static_cast<const char*>(context->data)));
    }

    void SetNullableReflectedAttribute(javascript::Value* out, javascript::CallContext* context)
    {
        dom::Element* element = UnwrapElement(*context);
        const core::StringView name(static_cast<const char*>(context->data));
        const javascript::Value& value = *context->Argument(0);
        ScriptEngine& engine = EngineOfRuntime(context->runtime);
        // Both null and undefined remove the attribute, so el.ariaLabel = null takes aria-label
        // away, while el.ariaLabel = "" keeps it with an empty value.
        if (value.IsNullish())
            RemoveAttributeForScript(engine, element, name);
        else
        {
            const Utf8Text text(context->runtime, value);
            SetAttributeForScript(engine, element, name, text.View());
        }
        *out = javascript::Value();
    }

    // Only reading goes through GetURLAttribute. The setter paired with it is ReflectedSetter,
    // which stores the text as script gave it.
    javascript::Value GetReflectedURLAttribute(const javascript::CallContext& context, core::StringView name)
    {
        dom::Element* element = UnwrapElement(context);
        const core::String text = GetURLAttribute(context, element, name);
        return StringValue(context.runtime, text.View());
    }

    // Gives only the known keywords, in lower case: dir="RTL" reads as "rtl", and dir="sideways"
    // or no attribute as "". The stored text is not changed, so getAttribute still returns it as
    // written.
    javascript::Value GetDirAttribute(const javascript::CallContext& context, const dom::Element* element)
    {
        const core::StringView value = element->GetAttribute("dir");
        if (value.Begin() != nullptr)
        {
            const core::String lowered = dom::AsciiLowercased(value);
            for (const char* known : {"ltr", "rtl", "auto"})
                if (lowered.View() == core::StringView(known))
                    return StringValue(context.runtime, known);
        }
        return StringValue(context.runtime, core::StringView());
    }

    void FrameSandboxChanging(ScriptEngine& engine, dom::Element* element, core::StringView name)
    {
        // Called for every hooked name, so it filters by name and element itself. It has to be
        // called before the attribute changes.
        if (name != core::StringView("sandbox") || !element->IsHTML("iframe"))
            return;
        // Without a nested page there is nothing to tell. Otherwise the notice goes to the page
        // that contains the frame, not to the nested page itself.
        Page* nested = engine.FramePageOfElement(element);
        if (nested != nullptr && nested->parent != nullptr)
            nested->parent->FrameSandboxChanging(element);
    }

    void FrameNameChanged(ScriptEngine& engine, dom::Element* element, core::StringView name)
    {
        if (name != core::StringView("name") ||
            !(element->IsHTML("frame") || element->IsHTML("iframe") || element->IsHTML("object")))
            return;
        // Drops the nested page's window name without storing the new attribute value there. This
        // also happens when name is set to the value it already had.
        if (Page* nested = engine.FramePageOfElement(element))
            nested->windowName.Reset();
    }

    // Gives null in three cases: the element has no nested page, the page has no document yet, or
    // the current window may not reach it.
    javascript::Value FrameContentDocument(ScriptEngine& engine, dom::Element* element)
    {
        Page* nested = engine.FramePageOfElement(element);
        if (nested == nullptr || !nested->document)
            return javascript::Value::Null();
        // The frame's page is compared whether or not it has a window record yet; an origin that
        // cannot be told hides the document.
        if (!CurrentWindowMayReach(engine, nested))
            return javascript::Value::Null();
        return engine.GetWrapper(nested->document.Get());
    }

    javascript::Value FrameContentWindow(ScriptEngine& engine, dom::Element* element)
    {
        Page* nested = engine.FramePageOfElement(element);
        // Has no origin test, unlike FrameContentDocument: script gets the window proxy of a frame
        // from another origin too, as the web platform's contentWindow requires.
        return nested != nullptr ? engine.GetWindowProxy(nested) : javascript::Value::Null();
    }

    javascript::Value FrameSVGDocument(ScriptEngine& engine, dom::Element* element)
    {
        Page* nested = engine.FramePageOfElement(element);
        // The content type is tested first, so an HTML document in the frame gives null even when
        // the current window may reach it.
        if (nested == nullptr || !nested->document ||
            nested->document->contentType.View() != core::StringView("image/svg+xml"))
            return javascript::Value::Null();
        // The same origin test as contentDocument: another origin's document stays out of reach.
        return FrameContentDocument(engine, element);
    }

    void InstallElementAttributes(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace attribute_impl;
        // Each call serves one window: the members go on that window's own prototypes.
        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        DefineReflection(runtime, element, "id", "id");
        DefineReflection(runtime, element, "className", "class");
        DefineMethod(runtime, element, "getAttribute", &attribute_impl::GetAttributeMethod, 1);
        DefineMethod(runtime, element, "hasAttribute", &attribute_impl::HasAttributeMethod, 1);
        // Methods that change attributes are wrapped in WithCEReactions; getAttribute and
        // hasAttribute change nothing and are installed bare.
        DefineMethod(runtime, element, "setAttribute", &WithCEReactions<&attribute_impl::SetAttributeMethod>, 2);
        DefineMethod(runtime, element, "removeAttribute", &WithCEReactions<&attribute_impl::RemoveAttributeMethod>, 1);
        // All these members share one getter and one setter and differ only in the data word,
        // which points into the static AriaMembers table.
        for (const AriaMember& aria : AriaMembers)
            runtime->DefineNativeAccessor(element, aria.member, &GetNullableReflectedAttribute,
                                          &WithCEReactions<&SetNullableReflectedAttribute>, ReflectionAttributes,
                                          const_cast<char*>(aria.attribute));

        javascript::Object* html = InterfacePrototype(window, InterfaceId::HTMLElement);
        DefineReflection(runtime, html, "title", "title");
        DefineReflection(runtime, html, "lang", "lang");
        // Only the getter is special, as it limits what is read to known keywords; the setter is
        // the plain one, and both take the attribute name from the data word.
        runtime->DefineNativeAccessor(html, "dir", &attribute_impl::DirGetter, &WithCEReactions<&attribute_impl::ReflectedSetter>,
                                      ReflectionAttributes, const_cast<char*>("dir"));
        // The data word is null because the getter and setter of hidden name the attribute
        // themselves.
        runtime->DefineNativeAccessor(html, "hidden", &attribute_impl::HiddenGetter, &WithCEReactions<&attribute_impl::HiddenSetter>,
                                      ReflectionAttributes, nullptr);
        DefineMethod(runtime, html, "click", &attribute_impl::ClickMethod, 0);

        javascript::Object* iframe = InterfacePrototype(window, IFrameInterface);
        runtime->DefineNativeAccessor(iframe, "src", &attribute_impl::URLGetter, &WithCEReactions<&attribute_impl::ReflectedSetter>,
                                      ReflectionAttributes, const_cast<char*>("src"));
        // Member and attribute are spelled alike for these, so one literal serves as both. The
        // pointer stays valid after the loop because the literals have static storage.
        for (const char* name : {"srcdoc", "name", "width", "height"})
            DefineReflection(runtime, iframe, name, name);
        javascript::Object* object = InterfacePrototype(window, ObjectInterface);
        runtime->DefineNativeAccessor(object, "data", &attribute_impl::URLGetter, &WithCEReactions<&attribute_impl::ReflectedSetter>,
                                      ReflectionAttributes, const_cast<char*>("data"));
        for (const char* name : {"type", "name", "width", "height"})
            DefineReflection(runtime, object, name, name);
        // Kept out of the loop above because the member is in mixed case while the attribute name
        // must be lower case.
        DefineReflection(runtime, object, "useMap", "usemap");
        for (javascript::Object* frameOwner : {iframe, object})
        {
            // With no setter the property is read-only; the same holds for contentWindow below.
            runtime->DefineNativeAccessor(frameOwner, "contentDocument", &attribute_impl::ContentDocumentGetter,
                                          nullptr, ReflectionAttributes, nullptr);
            runtime->DefineNativeAccessor(frameOwner, "contentWindow", &attribute_impl::ContentWindowGetter, nullptr,
                                          ReflectionAttributes, nullptr);
            DefineMethod(runtime, frameOwner, "getSVGDocument", &attribute_impl::GetSVGDocumentMethod, 0);
        }
    }

    // Gives null for a value that is not a node and for a node that is not an element, such as a
    // text node, so the cast is made only on a real element.
    dom::Element* OwnerElement(const javascript::Value& owner) noexcept
    {
        dom::Node* node = NodeOfValue(owner);
        return node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
    }

    // Looks at the local name alone and ignores prefix and namespace: "href" also finds
    // xlink:href, which FirstAttributeNamed would match only by its full name. The comparison is
    // exact in case, and the pointer is good only until the attribute list changes.
    const dom::Attribute* FindByLocalName(const dom::Element* element, core::StringView name) noexcept
    {
        for (const dom::Attribute& attribute : element->attributes)
            if (attribute.name.View() == name)
                return &attribute;
        return nullptr;
    }
}
