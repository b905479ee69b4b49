// The members of the HTML form controls that page scripts use: inputs, buttons and text areas
// with their values, checkedness and pickers, the meta element's attributes and the shared form
// getter. The control state is the form code's (browser/forms); these members check the receiver,
// convert, call it and ask for a rendering update after every change of control state.

#include "browser/scripting/forms/FormControlBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormNumbers.h"
#include "browser/forms/FormState.h"
#include "browser/forms/TextControl.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/html/HTMLElementBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace form_control_impl
    {
        namespace
        {
            // Turns property reads, writes and calls on form control wrappers into work on DOM
            // elements. DefineFormControlBindings hangs the callbacks on the interface prototypes
            // of one window; when script touches a member, its callback unwraps and checks the
            // receiver, converts the argument and then either writes an attribute, replaces child
            // text or changes control state through the forms functions. A generic callback serves
            // many members by reading the attribute name stored with the accessor. Getters compute
            // their result afresh from the element, so the state shared between callbacks lives in
            // the element itself: its attributes, its children and its rare data.
            constexpr uint8_t ControlAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // These ids are handed to InterfacePrototype to find the prototype that receives a
            // group of members. They have to agree with the interface table's own numbering and
            // follow no order here, so a wrong number would still compile and put the members on a
            // different interface.
            constexpr uint32_t FormInterfaceId = 21;
            constexpr uint32_t ObjectInterfaceId = 27;
            constexpr uint32_t LabelInterfaceId = 46;
            constexpr uint32_t LegendInterfaceId = 111;
            constexpr uint32_t MeterInterfaceId = 116;
            constexpr uint32_t ProgressInterfaceId = 125;
            constexpr uint32_t InputInterfaceId = 41;
            constexpr uint32_t ButtonInterfaceId = 42;
            constexpr uint32_t SelectInterfaceId = 43;
            constexpr uint32_t OptionInterfaceId = 44;
            constexpr uint32_t DataListInterfaceId = 96;
            constexpr uint32_t TextAreaInterfaceId = 45;
            constexpr uint32_t MetaInterfaceId = 47;
            constexpr uint32_t FieldSetInterfaceId = 103;
            constexpr uint32_t OutputInterfaceId = 120;

            // Recovers the attribute name that DefineMembers stored with the accessor. It is null
            // for members whose table row gives no attribute, so a callback may call this only if
            // each row naming it also supplies one.
            const char* AttributeOf(const javascript::CallContext& context) noexcept
            {
                return static_cast<const char*>(context.data);
            }

            // Serves string members that mirror an attribute one to one. The unwrap takes an empty
            // name and so accepts HTML elements of different kinds, which lets inputs, buttons,
            // labels, metas and forms share this one callback.
            void GetReflectedString(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* element = UnwrapHTMLElementNamed(*context, core::StringView());
                // A view with a null Begin stands for a missing attribute. Script sees the empty
                // string for it, the same as for an attribute that is present but empty.
                const core::StringView value = forms::AttributeValue(element, AttributeOf(*context));
                *out = StringValue(context->runtime, value.Begin() != nullptr ? value : core::StringView());
            }

            void SetReflectedString(javascript::Value* out, javascript::CallContext* context)
            {
                // The conversion can run page script through a toString method and can throw, so
                // it comes before the element is fetched and before anything is written. The
                // Utf8Text object has to outlive the View handed on below.
                const Utf8Text text(context->runtime, *context->Argument(0));
                dom::Element* element = UnwrapHTMLElementNamed(*context, core::StringView());
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, AttributeOf(*context), text.View());
                *out = javascript::Value();
            }

            void GetReflectedBoolean(javascript::Value* out, javascript::CallContext* context)
            {
                // Presence alone decides the result: disabled="" and disabled="false" both read as
                // true.
                const dom::Element* element = UnwrapHTMLElementNamed(*context, core::StringView());
                *out = javascript::Value::Boolean(forms::HasAttribute(element, AttributeOf(*context)));
            }

            // Maps a boolean to the presence of the attribute. True writes it with an empty value,
            // also over an existing one, so disabled="x" becomes disabled="". False removes it,
            // and a missing attribute is left alone so that no removal is carried out for nothing.
            void SetReflectedBoolean(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElementNamed(*context, core::StringView());
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                if (javascript::ToBoolean(*context->Argument(0)))
                    SetAttributeForScript(engine, element, AttributeOf(*context), core::StringView());
                else if (forms::HasAttribute(element, AttributeOf(*context)))
                    RemoveAttributeForScript(engine, element, AttributeOf(*context));
                *out = javascript::Value();
            }

            // Gives script null rather than undefined when there is no element, for getters such
            // as form, list and control whose result is an element or null.
            javascript::Value WrapperOrNull(javascript::CallContext* context, dom::Element* element)
            {
                return element != nullptr ? EngineOfRuntime(context->runtime).GetWrapper(element)
                                          : javascript::Value::Null();
            }

            // Finds the form for the interfaces that share this getter. An option and a label have
            // no form owner of their own: the option goes through its select and the label through
            // the control it labels. Legends use LegendFormGetter, as their form comes from the
            // parent fieldset.
            void FormGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* element = UnwrapHTMLElementNamed(*context, core::StringView());
                // Stays null, and so reads as null in script, when an option sits outside a select
                // or a label has no control.
                dom::Element* owner = nullptr;
                if (element->IsHTML("option"))
                {
                    if (const dom::Element* select = forms::OwnerSelect(element))
                        owner = forms::FormOwner(select);
                }
                else if (element->IsHTML("label"))
                {
                    if (const dom::Element* control = forms::LabeledControl(element))
                        owner = forms::FormOwner(control);
                }
                else
                    owner = forms::FormOwner(element);
                *out = WrapperOrNull(context, owner);
            }

            // The type attribute written unchanged, converted before the receiver check.
            void TypeAttributeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* element = UnwrapHTMLElementNamed(*context, core::StringView());
                // Stores the text as given, even when it names no known type. The type getters do
                // the interpreting: after button.type = "foo" the attribute holds "foo" while
                // ButtonTypeGetter answers "submit", provided the button has no command or
                // commandfor attribute.
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, "type", text.View());
                *out = javascript::Value();
            }

            void InputTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, UnwrapHTMLElementNamed(*context, "input")->InputType());
            }

            // Conversion for the value members of inputs and text areas, where null means the
            // empty string. Other values convert as usual, so undefined becomes "undefined". The
            // select and output setters call ToString directly instead, and there null becomes
            // "null".
            core::String TextOrEmptyForNull(javascript::Runtime* runtime, const javascript::Value& value)
            {
                if (value.IsNull())
                    return core::String();
                return javascript::ToString(runtime, value)->ToUtf8();
            }

            // What value reads depends on the input's type, which ValueModeOf sorts into four
            // modes: the live edited value, the plain attribute, the attribute with "on" as
            // fallback, or the name of a picked file.
            void InputValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                // Read once for the two attribute modes. The null Begin of a missing attribute
                // matters below, since DefaultOn must tell a missing attribute from an empty one.
                const core::StringView attribute = forms::AttributeValue(input, "value");
                switch (forms::ValueModeOf(input->InputType()))
                {
                // The current value is kept apart from the value attribute, which script reaches
                // as defaultValue. SanitisedValue returns a string object, so it is held in a
                // local while its view is in use.
                case forms::ValueMode::Value:
                {
                    const core::String value = forms::SanitisedValue(input);
                    *out = StringValue(context->runtime, value.View());
                    return;
                }
                // In this mode the attribute is the value, and a missing attribute reads as the
                // empty string.
                case forms::ValueMode::Default:
                    *out = StringValue(context->runtime, attribute.Begin() != nullptr ? attribute : core::StringView());
                    return;
                // A checkbox with no value attribute reads "on", while one with value="" reads the
                // empty string. Testing for emptiness instead of a null Begin would merge the two
                // cases.
                case forms::ValueMode::DefaultOn:
                    *out = StringValue(context->runtime, attribute.Begin() != nullptr ? attribute : "on");
                    return;
                // Script learns only the first file's name, behind a fixed made-up directory.
                // Picking a.png and b.png reads C:\fakepath\a.png, and the files' real folder does
                // not appear in it.
                case forms::ValueMode::Filename:
                {
                    const core::Array<forms::PickedFile>& files = forms::SelectedFiles(input);
                    // With nothing picked the result is the empty string, without the path prefix.
                    // This test also guards the access to files[0] below.
                    if (files.IsEmpty())
                    {
                        *out = StringValue(context->runtime, core::StringView());
                        return;
                    }
                    const core::String text = core::FormatToString("C:\\fakepath\\{0}", files[0].name.View());
                    *out = StringValue(context->runtime, text.View());
                    return;
                }
                }
            }

            // Writes to the place InputValueGetter reads from for the same mode: control state,
            // the picked files or the value attribute. It is registered under WithCEReactions
            // because the attribute case can trigger custom element reactions.
            void InputValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                // Runs before the mode is looked up because a toString method in the page may
                // change the input's type. The switch then acts on the type as it is after the
                // conversion.
                const core::String text = TextOrEmptyForNull(context->runtime, *context->Argument(0));
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                *out = javascript::Value();
                switch (forms::ValueModeOf(input->InputType()))
                {
                // Changes the live value and leaves the value attribute as it was, so defaultValue
                // still reads the old text. No attribute write takes place, hence the explicit
                // call to mark the window dirty.
                case forms::ValueMode::Value:
                    forms::SetValue(input, text.View());
                    engine.MarkWindowDirty(input);
                    return;
                case forms::ValueMode::Filename:
                    // Script may clear the selection but cannot name a file. Throwing here leaves
                    // the callback, so a refused write keeps the current selection; the clearing
                    // code below relies on control not coming back.
                    if (!text.IsEmpty())
                        ThrowDOMException(context->runtime, "InvalidStateError",
                                          "Failed to set the 'value' property on 'HTMLInputElement': This input "
                                          "element accepts a filename, which may only be programmatically set to "
                                          "the empty string.");
                    // Clearing an already empty selection changes nothing, so the state write and
                    // the rendering request are both skipped.
                    if (!forms::SelectedFiles(input).IsEmpty())
                    {
                        forms::SetSelectedFiles(input, core::Array<forms::PickedFile>());
                        engine.MarkWindowDirty(input);
                    }
                    return;
                // Covers Default and DefaultOn, whose value is the attribute itself. The write
                // therefore also shows up in defaultValue and getAttribute.
                default:
                    SetAttributeForScript(engine, input, "value", text.View());
                    return;
                }
            }

            void CheckedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(forms::IsChecked(UnwrapHTMLElementNamed(*context, "input")));
            }

            // Changes the current checkedness and not the checked attribute, which is reached
            // through defaultChecked. It needs no WithCEReactions wrapper for that reason.
            void CheckedSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                forms::SetChecked(input, javascript::ToBoolean(*context->Argument(0)), true);
                EngineOfRuntime(context->runtime).MarkWindowDirty(input);
                *out = javascript::Value();
            }

            // The flag sits in rare data, which an element may lack. A missing block reads as
            // false, so merely asking does not create one.
            void IndeterminateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                *out = javascript::Value::Boolean(input->rareData && input->rareData->indeterminate != 0);
            }

            void IndeterminateSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                // The setter needs somewhere to store the flag, so it creates the rare data if
                // necessary, even when the new value is false.
                input->EnsureRareData().indeterminate = javascript::ToBoolean(*context->Argument(0)) ? 1 : 0;
                EngineOfRuntime(context->runtime).MarkWindowDirty(input);
                *out = javascript::Value();
            }

            void ListGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = WrapperOrNull(context, forms::DatalistOf(UnwrapHTMLElementNamed(*context, "input")));
            }

            // Tests its conditions in a fixed order, and the first that fails decides the error
            // script sees: a control that cannot be changed gives InvalidStateError, a
            // cross-origin frame SecurityError, and a missing user gesture NotAllowedError. An
            // immutable input clicked by the user therefore still reports InvalidStateError.
            void ShowPicker(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                if (!forms::IsMutable(input))
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to execute 'showPicker' on 'HTMLInputElement': "
                                      "HTMLInputElement::showPicker() cannot be used on immutable controls.");
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                Page* page = window.page;
                const core::StringView type = input->InputType();
                // File and color inputs are exempt from the origin rule. For the other types the
                // calling window is compared with the window of the topmost page, so a direct
                // parent of the same origin does not help if the top one differs.
                if (page != nullptr && type != core::StringView("file") && type != core::StringView("color"))
                    if (ScriptWindow* top = engine.FindWindowOfPage(page->TopPage()))
                        if (!IsSameOriginWindow(window, *top))
                            ThrowDOMException(context->runtime, "SecurityError",
                                              "Failed to execute 'showPicker' on 'HTMLInputElement': "
                                              "HTMLInputElement::showPicker() called from cross-origin iframe.");
                // A window without a page cannot have a user gesture, so it fails with the same
                // error. This test also guarantees a non-null page for the call below.
                if (page == nullptr || !page->HasTransientActivation())
                    ThrowDOMException(context->runtime, "NotAllowedError",
                                      "Failed to execute 'showPicker' on 'HTMLInputElement': "
                                      "HTMLInputElement::showPicker() requires a user gesture.");
                page->PickFiles(input);
                *out = javascript::Value();
            }

            // Reports one of three known words whatever the attribute holds. A match ignores ASCII
            // case, so type="RESET" reads "reset"; a missing or unknown value falls through to a
            // default that depends on the button's other attributes.
            void ButtonTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* button = UnwrapHTMLElementNamed(*context, "button");
                const core::String type = dom::AsciiLowercased(forms::AttributeValue(button, "type"));
                // The result is the constant from this list and not the attribute's own spelling.
                for (const char* known : {"submit", "reset", "button"})
                    if (type.View() == core::StringView(known))
                    {
                        *out = StringValue(context->runtime, known);
                        return;
                    }
                // A button meant to command another element must not submit a form by default.
                // With commandfor="menu" and no valid type it reads "button", and without either
                // attribute it reads "submit".
                const bool invoker = forms::HasAttribute(button, "command") || forms::HasAttribute(button, "commandfor");
                *out = StringValue(context->runtime, invoker ? "button" : "submit");
            }

            // Reads the current text, which may differ from the element's child text once the user
            // or script has edited it. The child text is reached through defaultValue.
            void TextAreaValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String value = forms::SanitisedValue(UnwrapHTMLElementNamed(*context, "textarea"));
                *out = StringValue(context->runtime, value.View());
            }

            // Sets the edited value and leaves the child nodes alone, so defaultValue keeps its
            // text. This is why the setter is registered without WithCEReactions, unlike
            // TextAreaDefaultValueSetter.
            void TextAreaValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* textarea = UnwrapHTMLElementNamed(*context, "textarea");
                const core::String text = TextOrEmptyForNull(context->runtime, *context->Argument(0));
                forms::SetValue(textarea, text.View());
                EngineOfRuntime(context->runtime).MarkWindowDirty(textarea);
                *out = javascript::Value();
            }

            // Derives the default from the element through TextareaDefaultValue, independently of
            // what has been typed since.
            void TextAreaDefaultValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String value = forms::TextareaDefaultValue(UnwrapHTMLElementNamed(*context, "textarea"));
                *out = StringValue(context->runtime, value.View());
            }

            void TextAreaDefaultValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Converted first, so a toString that throws leaves the children untouched.
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* textarea = UnwrapHTMLElementNamed(*context, "textarea");
                // One childList record for the whole replacement, as every other text replacement.
                ReplaceAllWithText(EngineOfRuntime(context->runtime), textarea, text.View());
                *out = javascript::Value();
            }

            // The API value's length in UTF-16 code units, as the value's own length reads.
            void TextAreaTextLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Strings are held here as UTF-8, so the byte count would be wrong for script. The
                // text "a" followed by an emoji outside the basic plane takes 1 + 4 = 5 bytes but
                // counts as 1 + 2 = 3 units.
                const core::String value = forms::SanitisedValue(UnwrapHTMLElementNamed(*context, "textarea"));
                *out = javascript::Value::Number(static_cast<double>(forms::TextControl::Utf16Length(value.View())));
            }

            void TextAreaTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The returned element is not needed. The call is made for its check, which throws
                // when the getter is applied to something other than a textarea.
                UnwrapHTMLElementNamed(*context, "textarea");
                *out = StringValue(context->runtime, "textarea");
            }

            // ---- forms, outputs, meters, progress bars, fieldsets, legends and labels

            Page* PageShowing(ScriptEngine& engine, dom::Node* node)
            {
                ScriptWindow* window = engine.WindowOfDocument(dom::ConnectedDocument(node));
                return window != nullptr ? window->page : nullptr;
            }

            // Counts the same list that FormReset walks. It is built anew on each read, so a loop
            // testing form.length in its condition pays for the collection every time round.
            void FormLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* form = UnwrapHTMLElementNamed(*context, "form");
                *out = javascript::Value::Number(static_cast<double>(forms::ListedElements(form).Count()));
            }

            // Gives the address the form would be sent to. A non-empty attribute is read as a URL
            // attribute; an empty or missing one stands for the document's own address.
            void ActionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* form = UnwrapHTMLElementNamed(*context, "form");
                const core::StringView action = forms::AttributeValue(form, "action");
                core::String text;
                if (action.Begin() != nullptr && !action.IsEmpty())
                    text = GetURLAttribute(*context, form, "action");
                else
                {
                    // The form's own page is preferred. For a form outside a shown document the
                    // caller's window supplies the page, and if that has none either, the text
                    // stays empty.
                    Page* page = PageShowing(EngineOfRuntime(context->runtime), form);
                    if (page == nullptr)
                        page = CurrentWindowOrThrow(*context).page;
                    if (page != nullptr)
                        text = page->DocumentURL();
                }
                *out = StringValue(context->runtime, text.View());
            }

            bool IsMethodWhitespace(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
            }

            // Reduces the attribute to one of three words. " POST " is trimmed and lowercased to
            // "post", while "put", an empty value and a missing attribute all read "get". The
            // setter stores the text unchanged, so the attribute can differ from what this
            // returns.
            void MethodGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::StringView value = forms::AttributeValue(UnwrapHTMLElementNamed(*context, "form"), "method");
                const char* begin = value.Begin();
                const char* end = value.End();
                while (begin != end && IsMethodWhitespace(*begin))
                    ++begin;
                // Comparing with begin first keeps end[-1] inside the view. If the value is all
                // whitespace, the first loop has already moved begin up to end and this one does
                // not run.
                while (end != begin && IsMethodWhitespace(end[-1]))
                    --end;
                const core::String lowered = dom::AsciiLowercased(core::StringView(begin, end));
                const char* method = "get";
                if (lowered.View() == core::StringView("post"))
                    method = "post";
                else if (lowered.View() == core::StringView("dialog"))
                    method = "dialog";
                *out = StringValue(context->runtime, method);
            }

            // Submits with no submitter. A form that no page shows is silently ignored, and the
            // call still returns undefined.
            void FormSubmit(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* form = UnwrapHTMLElementNamed(*context, "form");
                // The last argument is true here and false in requestSubmit, which is how
                // SubmitForm tells the two entry points apart.
                if (Page* page = PageShowing(EngineOfRuntime(context->runtime), form))
                    page->SubmitForm(form, nullptr, true);
                *out = javascript::Value();
            }

            // Validates the optional submitter before anything is sent. The order fixes the error:
            // an element that is no submit button gives a TypeError even if it also belongs to
            // another form, and only a real submit button can reach the NotFoundError.
            void FormRequestSubmit(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* form = UnwrapHTMLElementNamed(*context, "form");
                // Remains null when the argument does not lead to an element, and the form is then
                // submitted without a submitter.
                dom::Element* submitter = nullptr;
                dom::Node* node = NodeOfValue(*context->Argument(0));
                if (node != nullptr && dom::IsElement(node))
                {
                    submitter = static_cast<dom::Element*>(node);
                    if (!forms::IsSubmitButton(submitter))
                        context->runtime->ThrowTypeError("Failed to execute 'requestSubmit' on 'HTMLFormElement': The "
                                                         "specified element is not a submit button.");
                    // Ownership is asked of FormOwner and not of the tree, so a button placed
                    // elsewhere in the document and tied to this form is accepted.
                    if (forms::FormOwner(submitter) != form)
                        ThrowDOMException(context->runtime, "NotFoundError",
                                          "Failed to execute 'requestSubmit' on 'HTMLFormElement': The specified "
                                          "element is not owned by this form element.");
                }
                if (Page* page = PageShowing(EngineOfRuntime(context->runtime), form))
                    page->SubmitForm(form, submitter, false);
                *out = javascript::Value();
            }

            // An output's default value override lives in its otherwise unused value slot, which a
            // form reset clears.
            bool HasOutputOverride(const dom::Element* output) noexcept
            {
                // valueDirty says whether the slot is in use. The flag is needed besides the
                // string because an empty default is a valid override: an output that was empty
                // before its first value write has the override "".
                return output->rareData && output->rareData->valueDirty != 0;
            }

            // Until value has been written, the element's text is itself the default. After that
            // the text holds the result, and the default comes from the slot that
            // OutputValueSetter filled.
            core::String OutputDefaultValue(const dom::Element* output)
            {
                if (HasOutputOverride(output))
                    return core::String(output->rareData->value.View());
                return output->TextContent();
            }

            // Fires a cancelable reset event, then resets the controls, then restores the outputs.
            // Outputs are treated separately because their defaults must be read before ResetForm
            // and their text written after it. The method runs under WithCEReactions since that
            // replaces child nodes.
            void FormReset(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* form = UnwrapHTMLElementNamed(*context, "form");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                *out = javascript::Value();
                // The event is made in the form's own realm, that of its wrapper, also for a form
                // outside any document or moved into another frame's document.
                ScriptWindow* window = context->thisValue->IsObject()
                                           ? engine.WindowOfObject(static_cast<javascript::Object*>(context->thisValue->AsCell()))
                                           : nullptr;
                // Reached when the receiver's wrapper leads to no window. The form's document is
                // tried next, and if that fails too the reset goes ahead without an event.
                if (window == nullptr)
                    window = engine.WindowOfDocument(engine.DocumentOfNode(form, engine.CurrentWindow()));
                if (window != nullptr)
                {
                    ScriptEngine::NodeEventOptions options;
                    options.bubbles = true;
                    options.cancelable = true;
                    // A false result means a listener cancelled the reset. Returning here leaves
                    // the controls and outputs untouched; the return value was set earlier for
                    // this path.
                    if (!engine.FireNodeEvent(*window, form, "reset", options))
                        return;
                }
                // Pairs an output with the text to give back to it, since the slot that may hold
                // this text does not survive ResetForm.
                struct RememberedOutput
                {
                    dom::Element* output;
                    core::String text;
                };
                // Collected after the event, so outputs that a listener added or changed are taken
                // as they now stand. For example, an output with text "0" whose value was set to
                // "5" has the override "0", and "0" is what gets remembered here.
                core::Array<RememberedOutput> outputs;
                for (dom::Element* element : forms::ListedElements(form))
                    if (element->IsHTML("output"))
                        outputs.PushBack({element, OutputDefaultValue(element)});
                // Must follow the loop above. Run earlier, it would clear the overrides, and
                // OutputDefaultValue would then return the current results, "5" in the example,
                // instead of the defaults.
                forms::ResetForm(form);
                for (RememberedOutput& remembered : outputs)
                {
                    // Done for outputs without an override too. Their text stays the same, but
                    // child markup such as a bold element is flattened to plain text.
                    ReplaceAllWithText(engine, remembered.output, remembered.text.View());
                    // Returns the output to its initial mode, in which its text is the default
                    // again. Without rare data there is no override to drop.
                    if (remembered.output->rareData)
                    {
                        remembered.output->rareData->valueDirty = 0;
                        remembered.output->rareData->value = core::String();
                    }
                }
                engine.MarkWindowDirty(form);
            }

            void LabelControlGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = WrapperOrNull(context, forms::LabeledControl(UnwrapHTMLElementNamed(*context, "label")));
            }

            // Gathers listed controls at any depth below the root, in tree order. It goes by
            // position in the tree and ignores form ownership, so a control inside the fieldset
            // counts even if it belongs to another form.
            void ListedDescendantsFilter(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
            {
                for (dom::Node* node = root->FirstChild(); node != nullptr; node = node->NextInTree(root))
                    if (dom::IsElement(node) && forms::IsListed(static_cast<dom::Element*>(node)))
                        out.PushBack(node);
            }

            void FieldSetElementsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // CachedObjectOrCreate receives just the context and not the element, so the
                // receiver is checked here first.
                UnwrapHTMLElementNamed(*context, "fieldset");
                *out = CachedObjectOrCreate(*context, CachedSlotKind::FormElements, CollectionKind::HTMLCollection,
                                            &ListedDescendantsFilter);
            }

            // Generates a getter for a type that is the same for each element of an interface.
            // Both names are template arguments, which leaves the stored attribute pointer unused
            // and lets a new interface be added without another function.
            template <const char* Name, const char* Type>
            void FixedTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                UnwrapHTMLElementNamed(*context, Name);
                *out = StringValue(context->runtime, Type);
            }

            // Named arrays are needed because a string literal cannot be a template argument. They
            // need static storage, as the instantiated getters refer to them by address.
            const char FieldSetName[] = "fieldset";
            const char OutputName[] = "output";

            // Looks at the direct parent only: a legend nested deeper in a fieldset, or outside
            // one, reads null. A form attribute on the fieldset is still honoured, because the
            // fieldset's owner is asked for rather than the legend's.
            void LegendFormGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* legend = UnwrapHTMLElementNamed(*context, "legend");
                dom::Node* parent = legend->parent;
                dom::Element* owner = nullptr;
                if (parent != nullptr && dom::IsElement(parent) && static_cast<dom::Element*>(parent)->IsHTML("fieldset"))
                    owner = forms::FormOwner(static_cast<dom::Element*>(parent));
                *out = WrapperOrNull(context, owner);
            }

            // The value of an output is simply its text content, so changes made to its children
            // by other means show up here as well.
            void OutputValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = UnwrapHTMLElementNamed(*context, "output")->TextContent();
                *out = StringValue(context->runtime, text.View());
            }

            // Separates the default from the result on the first write. With text "0", setting
            // value to "5" stores "0" in the slot, marks it used and makes the text "5". Setting
            // "6" afterwards changes the text alone, so the default stays "0".
            void OutputValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* output = UnwrapHTMLElementNamed(*context, "output");
                // Taken before the text is replaced, since the old text is the default and exists
                // nowhere else. Once the flag is set, later writes must skip this or a result
                // would overwrite the default.
                if (!HasOutputOverride(output))
                {
                    core::String current = output->TextContent();
                    dom::ElementRareData& data = output->EnsureRareData();
                    data.value = static_cast<core::String&&>(current);
                    data.valueDirty = 1;
                }
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                ReplaceAllWithText(EngineOfRuntime(context->runtime), output, text.View());
                *out = javascript::Value();
            }

            void OutputDefaultValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = OutputDefaultValue(UnwrapHTMLElementNamed(*context, "output"));
                *out = StringValue(context->runtime, text.View());
            }

            // Writes wherever the default currently lives. With an override in place only the slot
            // changes and the displayed result stays; without one the text is replaced, and the
            // flag remains clear so that the text continues to be the default.
            void OutputDefaultValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* output = UnwrapHTMLElementNamed(*context, "output");
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                // HasOutputOverride also proves that rareData exists, which the assignment below
                // depends on.
                if (HasOutputOverride(output))
                    output->rareData->value = core::String(text.View());
                else
                    ReplaceAllWithText(EngineOfRuntime(context->runtime), output, text.View());
                *out = javascript::Value();
            }

            // Converts the first argument and rejects NaN and the infinities. "2.5" gives 2.5 and
            // null gives 0, while undefined and "abc" become NaN and throw. The member name is
            // used just for the message.
            double ToFiniteDouble(javascript::CallContext* context, const char* member)
            {
                const double number = javascript::ToNumber(context->runtime, *context->Argument(0));
                if (!std::isfinite(number))
                    context->runtime->ThrowTypeError(
                        core::FormatToString("Failed to set the '{0}' property: The provided double value is "
                                             "non-finite.",
                                             core::StringView(member))
                            .View());
                return number;
            }

            // Writes a number in the form script itself would print, so 0.5 is stored as "0.5" and
            // 1e21 as "1e+21". Callers must have ruled out non-finite numbers, which would
            // otherwise be stored as words such as "NaN".
            void SetNumericAttribute(javascript::CallContext* context, dom::Element* element, const char* name,
                                     double number)
            {
                const core::String text = javascript::NumberToString(context->runtime, number)->ToUtf8();
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, name, text.View());
            }

            // One getter for six members. The whole state is computed on each read, because the
            // limits of a meter depend on one another, and the stored attribute name then selects
            // a field.
            void MeterGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const forms::MeterState state = forms::ComputeMeterState(UnwrapHTMLElementNamed(*context, "meter"));
                const core::StringView member(AttributeOf(*context));
                // The value field doubles as the fallback of the chain below. A further member
                // added to the table without a branch here would silently return the meter's
                // value.
                double value = state.value;
                if (member == core::StringView("min"))
                    value = state.min;
                else if (member == core::StringView("max"))
                    value = state.max;
                else if (member == core::StringView("low"))
                    value = state.low;
                else if (member == core::StringView("high"))
                    value = state.high;
                else if (member == core::StringView("optimum"))
                    value = state.optimum;
                *out = javascript::Value::Number(value);
            }

            // Stores the number as given, without comparing it with the other attributes. Reads go
            // through ComputeMeterState, so a member need not read back the number just written.
            void MeterSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const double number = ToFiniteDouble(context, AttributeOf(*context));
                SetNumericAttribute(context, UnwrapHTMLElementNamed(*context, "meter"), AttributeOf(*context), number);
                *out = javascript::Value();
            }

            // A usable maximum has to parse and be above zero. max="5" gives 5, while a missing
            // attribute, "abc", "0" and "-3" all give 1, so a caller can divide by the result.
            double ProgressMax(const dom::Element* progress) noexcept
            {
                double max = 0;
                const core::StringView text = forms::AttributeValue(progress, "max");
                if (text.Begin() != nullptr && ParseHtmlFloat(text, max) && max > 0)
                    return max;
                return 1;
            }

            void ProgressMaxGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(ProgressMax(UnwrapHTMLElementNamed(*context, "progress")));
            }

            // A non-finite number throws, but zero and negative numbers are ignored: after max =
            // -1 the attribute keeps its old text. The result is set before the test so that both
            // paths return undefined.
            void ProgressMaxSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const double number = ToFiniteDouble(context, "max");
                *out = javascript::Value();
                if (number > 0)
                    SetNumericAttribute(context, UnwrapHTMLElementNamed(*context, "progress"), "max", number);
            }

            // Clamps the attribute to the range from 0 to ProgressMax. With max="5", value="7"
            // reads 5 and value="-2" reads 0; with no max attribute, value="3" reads 1.
            void ProgressValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* progress = UnwrapHTMLElementNamed(*context, "progress");
                double value = 0;
                const core::StringView text = forms::AttributeValue(progress, "value");
                if (text.Begin() != nullptr && ParseHtmlFloat(text, value))
                    value = value < 0 ? 0 : (value < ProgressMax(progress) ? value : ProgressMax(progress));
                else
                    value = 0;
                *out = javascript::Value::Number(value);
            }

            // Writes the attribute without clamping, so its text can lie outside the range.
            // ProgressValueGetter applies the limits at read time, which lets a later change of
            // max bring the stored number back into effect.
            void ProgressValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const double number = ToFiniteDouble(context, "value");
                SetNumericAttribute(context, UnwrapHTMLElementNamed(*context, "progress"), "value", number);
                *out = javascript::Value();
            }

            void ProgressPositionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(forms::ProgressPosition(UnwrapHTMLElementNamed(*context, "progress")));
            }

            // ---- selects, options and datalists

            void SelectedOptionsFilter(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
            {
                for (dom::Element* option : forms::SelectedOptions(static_cast<dom::Element*>(root)))
                    out.PushBack(option);
            }

            void SelectedOptionsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Only the check is wanted here; the collection is found through the context and
                // its own cache slot kind.
                UnwrapHTMLElementNamed(*context, "select");
                *out = CachedObjectOrCreate(*context, CachedSlotKind::SelectedOptions, CollectionKind::HTMLCollection,
                                            &SelectedOptionsFilter);
            }

            void SelectedIndexGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(forms::SelectedIndex(UnwrapHTMLElementNamed(*context, "select")));
            }

            void SelectedIndexSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = UnwrapHTMLElementNamed(*context, "select");
                // Follows the integer conversion of the language: 2.9 becomes 2, NaN becomes 0 and
                // 4294967297 wraps to 1. Whether the index fits the list is left to
                // SetSelectedIndex.
                const int32_t index = javascript::ToInt32(javascript::ToNumber(context->runtime, *context->Argument(0)));
                forms::SetSelectedIndex(select, index);
                EngineOfRuntime(context->runtime).MarkWindowDirty(select);
                *out = javascript::Value();
            }

            // Gives the value of the option at SelectedIndex, or the empty string when nothing is
            // selected. The index is used on the SelectOptions list, so both functions must number
            // options in the same way.
            void SelectValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* select = UnwrapHTMLElementNamed(*context, "select");
                const int32_t index = forms::SelectedIndex(select);
                // A negative index means no selection. It has to be handled before the cast to an
                // unsigned index, which would turn -1 into a huge number.
                if (index < 0)
                {
                    *out = StringValue(context->runtime, core::StringView());
                    return;
                }
                const core::Array<dom::Element*> options = forms::SelectOptions(select);
                const core::String value = forms::OptionValue(options[static_cast<uint64_t>(index)]);
                *out = StringValue(context->runtime, value.View());
            }

            // Selects by value and not by label. For options with the values "a", "b" and "b",
            // writing "b" picks index 1, because the loop stops at the first match; writing "c"
            // passes -1 on, the index that stands for no selection.
            void SelectValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = UnwrapHTMLElementNamed(*context, "select");
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                // Listed after the conversion, since a toString method in the page could add or
                // remove options and make an earlier list stale.
                const core::Array<dom::Element*> options = forms::SelectOptions(select);
                int32_t found = -1;
                for (uint64_t i = 0; i < options.Count() && found < 0; ++i)
                    if (forms::OptionValue(options[i]).View() == text.View())
                        found = static_cast<int32_t>(i);
                forms::SetSelectedIndex(select, found);
                EngineOfRuntime(context->runtime).MarkWindowDirty(select);
                *out = javascript::Value();
            }

            void OptionSelectedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(forms::IsSelected(UnwrapHTMLElementNamed(*context, "option")));
            }

            // Changes the current selectedness; the selected attribute belongs to defaultSelected.
            // The last argument is true here and false in OptionConstructor, which sets an initial
            // state instead of recording a later change.
            void OptionSelectedSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* option = UnwrapHTMLElementNamed(*context, "option");
                forms::SetSelected(option, javascript::ToBoolean(*context->Argument(0)), true);
                EngineOfRuntime(context->runtime).MarkWindowDirty(option);
                *out = javascript::Value();
            }

            // Asks OptionValue instead of reading the attribute, the same source that the select's
            // getter and setter use, so select.value compares equal to the value of its chosen
            // option.
            void OptionValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String value = forms::OptionValue(UnwrapHTMLElementNamed(*context, "option"));
                *out = StringValue(context->runtime, value.View());
            }

            // value and label write their attribute, converted before the receiver check.
            void OptionAttributeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* option = UnwrapHTMLElementNamed(*context, "option");
                // The attribute name comes from the table row, so one callback covers both
                // members. A row that uses this setter without an attribute would pass null here.
                SetAttributeForScript(EngineOfRuntime(context->runtime), option, AttributeOf(*context), text.View());
                *out = javascript::Value();
            }

            void OptionTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = forms::OptionText(UnwrapHTMLElementNamed(*context, "option"));
                *out = StringValue(context->runtime, text.View());
            }

            // Replaces all children of the option with one piece of text. The value attribute is
            // not touched.
            void OptionTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* option = UnwrapHTMLElementNamed(*context, "option");
                ReplaceAllWithText(EngineOfRuntime(context->runtime), option, text.View());
                *out = javascript::Value();
            }

            void OptionLabelGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* option = UnwrapHTMLElementNamed(*context, "option");
                // Only the label attribute in no namespace counts.
                if (const dom::Attribute* label = option->FindAttribute("label", dom::NoNamespace))
                {
                    *out = StringValue(context->runtime, label->value.View());
                    return;
                }
                const core::String text = forms::OptionText(option);
                *out = StringValue(context->runtime, text.View());
            }

            // Gives the option's position in its select's list, which takes in whatever
            // SelectOptions counts rather than direct children alone. An option without a select
            // reads 0, the same as the first option in a list.
            void OptionIndexGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* option = UnwrapHTMLElementNamed(*context, "option");
                double index = 0;
                if (const dom::Element* select = forms::OwnerSelect(option))
                {
                    const core::Array<dom::Element*> options = forms::SelectOptions(select);
                    for (uint64_t i = 0; i < options.Count(); ++i)
                        if (options[i] == option)
                            index = static_cast<double>(i);
                }
                *out = javascript::Value::Number(index);
            }

            // Takes options at any depth below the root, in tree order, so ones wrapped in other
            // elements inside a datalist are included.
            void DescendantOptionsFilter(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
            {
                for (dom::Node* node = root->FirstChild(); node != nullptr; node = node->NextInTree(root))
                    if (dom::IsElement(node) && static_cast<dom::Element*>(node)->IsHTML("option"))
                        out.PushBack(node);
            }

            void DataListOptionsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                UnwrapHTMLElementNamed(*context, "datalist");
                *out = CachedObjectOrCreate(*context, CachedSlotKind::Options, CollectionKind::HTMLCollection,
                                            &DescendantOptionsFilter);
            }

            // Implements new Option(text, value, defaultSelected, selected), with each argument
            // optional. new Option("One", "1", true) makes an option with the text "One",
            // value="1" and a selected attribute, yet it is not currently selected, because the
            // fourth argument is missing and counts as false.
            void OptionConstructor(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                // newTarget is null when the function is called without new.
                if (context->newTarget == nullptr)
                    runtime->ThrowTypeError("Failed to construct 'Option': Please use the 'new' operator, this DOM "
                                            "object constructor cannot be called as a function.");
                core::String text;
                // An explicit undefined counts as not given. Without this test it would convert to
                // the text "undefined".
                if (context->count > 0 && !context->arguments[0].IsUndefined())
                    text = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
                // The Ptr owns the element until HoldNode takes it over, so a conversion below
                // that throws releases the half-built option. Attributes are written directly on
                // it because script has no way to see the element yet.
                core::Ptr<dom::Node> node(new dom::Element("option", dom::HTMLNamespace));
                dom::Element* option = static_cast<dom::Element*>(node.Get());
                // An empty text adds no child at all, so the option starts without an empty text
                // node.
                if (!text.IsEmpty())
                    option->AppendChild(core::Ptr<dom::Node>(new dom::Text(text.View())));
                // Unlike the text, an empty value is kept: passing "" writes value="", whereas
                // leaving the argument out writes no attribute and lets OptionValue decide.
                if (context->count > 1 && !context->arguments[1].IsUndefined())
                {
                    const core::String value = javascript::ToString(runtime, context->arguments[1])->ToUtf8();
                    option->SetAttribute("value", value.View());
                }
                if (javascript::ToBoolean(*context->Argument(2)))
                    option->SetAttribute("selected", core::StringView());
                // Placed after the selected attribute so that the fourth argument has the last
                // word on the current state, whatever the third one did.
                forms::SetSelected(option, javascript::ToBoolean(*context->Argument(3)), false);
                ScriptEngine& engine = EngineOfRuntime(runtime);
                // Hands ownership to the engine before the wrapper is made. The raw option pointer
                // is still used afterwards and depends on the engine keeping the node.
                engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(node));
                *out = engine.GetWrapper(option);
            }

            // The reflecting and plain members of one interface, in definition order.
            struct ControlMember
            {
                const char* name;
                javascript::NativeCallback getter;
                javascript::NativeCallback setter;
                const char* attribute;
            };

            // Installs the rows in the order given, which is also the order in which script
            // enumerates them. A null prototype is skipped, so callers can pass the result of
            // InterfacePrototype unchecked.
            void DefineMembers(javascript::Runtime* runtime, javascript::Object* prototype,
                               std::initializer_list<ControlMember> members)
            {
                if (prototype == nullptr)
                    return;
                // The list dies with the call, but the names and attributes in it are string
                // literals and stay valid for as long as the accessors exist. The const_cast
                // merely fits the parameter type; AttributeOf makes the pointer const again.
                for (const ControlMember& member : members)
                    runtime->DefineNativeAccessor(prototype, member.name, member.getter, member.setter,
                                                  ControlAccessorAttributes, const_cast<char*>(member.attribute));
            }

            // Setters that write attributes or replace children go through WithCEReactions, so
            // that custom element reactions caused by the write run around the call. Setters that
            // change only control state, such as checked or selectedIndex, are registered bare.
            constexpr javascript::NativeCallback StringSetter = &WithCEReactions<&SetReflectedString>;
            constexpr javascript::NativeCallback BooleanSetter = &WithCEReactions<&SetReflectedBoolean>;
        }
    }

    // The receiver check behind the members here. An empty name accepts what UnwrapHTMLElement
    // accepts; otherwise the local name must match exactly, so an input getter applied to a
    // textarea throws a TypeError. Callers use the result without a null test.
    dom::Element* UnwrapHTMLElementNamed(const javascript::CallContext& context, core::StringView localName)
    {
        dom::Element* element = UnwrapHTMLElement(context);
        if (!localName.IsEmpty() && element->localName.View() != localName)
            context.runtime->ThrowTypeError("Illegal invocation");
        return element;
    }

    // Fills the prototypes of one window and adds the Option constructor. The prototypes come from
    // the window passed in but the global object from the current realm, so the window's realm has
    // to be current when this is called.
    void DefineFormControlBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace form_control_impl;
        // Default and current state are separate members: defaultValue and defaultChecked mirror
        // the value and checked attributes, while value and checked go through the callbacks
        // above. Mixing up the two would let typing or clicking alter what a reset returns to.
        DefineMembers(runtime, InterfacePrototype(window, InputInterfaceId),
                      {
                          {"name", &GetReflectedString, StringSetter, "name"},
                          {"defaultValue", &GetReflectedString, StringSetter, "value"},
                          {"defaultChecked", &GetReflectedBoolean, BooleanSetter, "checked"},
                          {"disabled", &GetReflectedBoolean, BooleanSetter, "disabled"},
                          {"readOnly", &GetReflectedBoolean, BooleanSetter, "readonly"},
                          {"required", &GetReflectedBoolean, BooleanSetter, "required"},
                          {"multiple", &GetReflectedBoolean, BooleanSetter, "multiple"},
                          {"autofocus", &GetReflectedBoolean, BooleanSetter, "autofocus"},
                          {"placeholder", &GetReflectedString, StringSetter, "placeholder"},
                          {"alt", &GetReflectedString, StringSetter, "alt"},
                          {"accept", &GetReflectedString, StringSetter, "accept"},
                          {"webkitdirectory", &GetReflectedBoolean, BooleanSetter, "webkitdirectory"},
                          {"type", &InputTypeGetter, &WithCEReactions<&TypeAttributeSetter>, nullptr},
                          {"value", &InputValueGetter, &WithCEReactions<&InputValueSetter>, nullptr},
                          {"checked", &CheckedGetter, &CheckedSetter, nullptr},
                          {"indeterminate", &IndeterminateGetter, &IndeterminateSetter, nullptr},
                          {"list", &ListGetter, nullptr, nullptr},
                          {"form", &FormGetter, nullptr, nullptr},
                      });
        // Methods are added outside DefineMembers, so the null test it makes has to be repeated
        // here.
        if (javascript::Object* input = InterfacePrototype(window, InputInterfaceId))
        {
            DefineMethod(runtime, input, "showPicker", &ShowPicker, 0);
            DefineTextSelectionMembers(runtime, input);
        }
        // A button has no edited value, so value simply mirrors the attribute. Only type needs its
        // own getter, to map unknown words to a default.
        DefineMembers(runtime, InterfacePrototype(window, ButtonInterfaceId),
                      {
                          {"name", &GetReflectedString, StringSetter, "name"},
                          {"value", &GetReflectedString, StringSetter, "value"},
                          {"disabled", &GetReflectedBoolean, BooleanSetter, "disabled"},
                          {"autofocus", &GetReflectedBoolean, BooleanSetter, "autofocus"},
                          {"type", &ButtonTypeGetter, &WithCEReactions<&TypeAttributeSetter>, nullptr},
                          {"form", &FormGetter, nullptr, nullptr},
                      });
        // No setter here but the boolean ones writes an attribute: selectedIndex and value change
        // the state of the options, which is why they carry no wrapper.
        DefineMembers(runtime, InterfacePrototype(window, SelectInterfaceId),
                      {
                          {"multiple", &GetReflectedBoolean, BooleanSetter, "multiple"},
                          {"disabled", &GetReflectedBoolean, BooleanSetter, "disabled"},
                          {"required", &GetReflectedBoolean, BooleanSetter, "required"},
                          {"autofocus", &GetReflectedBoolean, BooleanSetter, "autofocus"},
                          {"selectedOptions", &SelectedOptionsGetter, nullptr, nullptr},
                          {"selectedIndex", &SelectedIndexGetter, &SelectedIndexSetter, nullptr},
                          {"value", &SelectValueGetter, &SelectValueSetter, nullptr},
                          {"form", &FormGetter, nullptr, nullptr},
                      });
        // defaultSelected mirrors the selected attribute and selected the current state. The value
        // and label rows name their attribute for the setter they share; their getters are
        // separate because each has its own fallback.
        DefineMembers(runtime, InterfacePrototype(window, OptionInterfaceId),
                      {
                          {"defaultSelected", &GetReflectedBoolean, BooleanSetter, "selected"},
                          {"disabled", &GetReflectedBoolean, BooleanSetter, "disabled"},
                          {"selected", &OptionSelectedGetter, &OptionSelectedSetter, nullptr},
                          {"value", &OptionValueGetter, &WithCEReactions<&OptionAttributeSetter>, "value"},
                          {"text", &OptionTextGetter, &WithCEReactions<&OptionTextSetter>, nullptr},
                          {"label", &OptionLabelGetter, &WithCEReactions<&OptionAttributeSetter>, "label"},
                          {"index", &OptionIndexGetter, nullptr, nullptr},
                          {"form", &FormGetter, nullptr, nullptr},
                      });
        // Here defaultValue stands for child text and not for an attribute, so it has a pair of
        // callbacks of its own instead of the reflecting ones.
        DefineMembers(runtime, InterfacePrototype(window, TextAreaInterfaceId),
                      {
                          {"name", &GetReflectedString, StringSetter, "name"},
                          {"disabled", &GetReflectedBoolean, BooleanSetter, "disabled"},
                          {"readOnly", &GetReflectedBoolean, BooleanSetter, "readonly"},
                          {"required", &GetReflectedBoolean, BooleanSetter, "required"},
                          {"autofocus", &GetReflectedBoolean, BooleanSetter, "autofocus"},
                          {"placeholder", &GetReflectedString, StringSetter, "placeholder"},
                          {"value", &TextAreaValueGetter, &TextAreaValueSetter, nullptr},
                          {"defaultValue", &TextAreaDefaultValueGetter,
                           &WithCEReactions<&TextAreaDefaultValueSetter>, nullptr},
                          {"type", &TextAreaTypeGetter, nullptr, nullptr},
                          {"textLength", &TextAreaTextLengthGetter, nullptr, nullptr},
                          {"form", &FormGetter, nullptr, nullptr},
                      });
        DefineTextSelectionMembers(runtime, InterfacePrototype(window, TextAreaInterfaceId));
        DefineMembers(runtime, InterfacePrototype(window, LabelInterfaceId),
                      {
                          {"htmlFor", &GetReflectedString, StringSetter, "for"},
                          {"control", &LabelControlGetter, nullptr, nullptr},
                          {"form", &FormGetter, nullptr, nullptr},
                      });
        DefineMembers(runtime, InterfacePrototype(window, MetaInterfaceId),
                      {
                          {"name", &GetReflectedString, StringSetter, "name"},
                          {"httpEquiv", &GetReflectedString, StringSetter, "http-equiv"},
                          {"content", &GetReflectedString, StringSetter, "content"},
                      });
        // These three get the shared form getter here. For fieldset and output, more members
        // follow in later calls on the same prototype.
        for (const uint32_t id : {FieldSetInterfaceId, OutputInterfaceId, ObjectInterfaceId})
            DefineMembers(runtime, InterfacePrototype(window, id), {{"form", &FormGetter, nullptr, nullptr}});
        // Kept apart from the loop above because the form of a legend is found through its parent.
        DefineMembers(runtime, InterfacePrototype(window, LegendInterfaceId), {{"form", &LegendFormGetter, nullptr, nullptr}});
        DefineMembers(runtime, InterfacePrototype(window, FieldSetInterfaceId),
                      {
                          {"elements", &FieldSetElementsGetter, nullptr, nullptr},
                          {"type", &FixedTypeGetter<FieldSetName, FieldSetName>, nullptr, nullptr},
                      });
        DefineMembers(runtime, InterfacePrototype(window, OutputInterfaceId),
                      {
                          {"value", &OutputValueGetter, &WithCEReactions<&OutputValueSetter>, nullptr},
                          {"defaultValue", &OutputDefaultValueGetter, &WithCEReactions<&OutputDefaultValueSetter>,
                           nullptr},
                          {"type", &FixedTypeGetter<OutputName, OutputName>, nullptr, nullptr},
                      });
        // The setter is shared by the six rows below, and each row's attribute tells it and
        // MeterGetter which member is meant.
        constexpr javascript::NativeCallback meterSetter = &WithCEReactions<&MeterSetter>;
        DefineMembers(runtime, InterfacePrototype(window, MeterInterfaceId),
                      {
                          {"value", &MeterGetter, meterSetter, "value"},
                          {"min", &MeterGetter, meterSetter, "min"},
                          {"max", &MeterGetter, meterSetter, "max"},
                          {"low", &MeterGetter, meterSetter, "low"},
                          {"high", &MeterGetter, meterSetter, "high"},
                          {"optimum", &MeterGetter, meterSetter, "optimum"},
                      });
        // Value and maximum have separate callbacks, as their limits and fallbacks differ. The
        // attribute names are written out in those callbacks, so the rows need none.
        DefineMembers(runtime, InterfacePrototype(window, ProgressInterfaceId),
                      {
                          {"value", &ProgressValueGetter, &WithCEReactions<&ProgressValueSetter>, nullptr},
                          {"max", &ProgressMaxGetter, &WithCEReactions<&ProgressMaxSetter>, nullptr},
                          {"position", &ProgressPositionGetter, nullptr, nullptr},
                      });
        DefineMembers(runtime, InterfacePrototype(window, DataListInterfaceId),
                      {{"options", &DataListOptionsGetter, nullptr, nullptr}});
        // Option is a second constructor for an interface that already has its prototype. Sharing
        // that prototype makes options from markup pass an instanceof Option test.
        if (javascript::Object* optionPrototype = InterfacePrototype(window, OptionInterfaceId))
        {
            javascript::CellRef made = runtime->NewNativeFunction("Option", &OptionConstructor, 0, nullptr);
            javascript::NativeFunction* constructor = made.As<javascript::NativeFunction>();
            // Marks the native function as usable with new; OptionConstructor itself rejects the
            // call without it.
            constructor->SetConstructor();
            // With no attribute bits set, the property is not writable, enumerable or
            // configurable, so script cannot put another prototype in its place.
            constructor->DefineDataProperty("prototype", javascript::Value::FromCell(optionPrototype), 0);
            // The global name can be replaced or deleted by a page but does not appear when the
            // window's properties are enumerated.
            runtime->CurrentRealm()->GlobalObject()->DefineDataProperty(
                "Option", javascript::Value::FromCell(constructor),
                javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
        }
        for (const uint32_t id : {InputInterfaceId, SelectInterfaceId, TextAreaInterfaceId})
            DefineAutocompleteMember(runtime, InterfacePrototype(window, id), false);
        // The form's members are split over two tables so that autocomplete, added by its own
        // function, lands between acceptCharset and length in definition order.
        DefineMembers(runtime, InterfacePrototype(window, FormInterfaceId),
                      {
                          {"name", &GetReflectedString, StringSetter, "name"},
                          {"target", &GetReflectedString, StringSetter, "target"},
                          {"rel", &GetReflectedString, StringSetter, "rel"},
                          {"noValidate", &GetReflectedBoolean, BooleanSetter, "novalidate"},
                          {"acceptCharset", &GetReflectedString, StringSetter, "accept-charset"},
                      });
        // The form passes true where the controls above pass false, so the two kinds must not be
        // merged into one loop.
        DefineAutocompleteMember(runtime, InterfacePrototype(window, FormInterfaceId), true);
        // Setters for action and method store the raw text while the getters interpret it: after
        // method = "PUT" the attribute holds "PUT" and the member reads "get".
        DefineMembers(runtime, InterfacePrototype(window, FormInterfaceId),
                      {
                          {"length", &FormLengthGetter, nullptr, nullptr},
                          {"action", &ActionGetter, StringSetter, "action"},
                          {"method", &MethodGetter, StringSetter, "method"},
                      });
        // Of the three methods only reset is wrapped, because it replaces the children of outputs
        // itself; the two submit methods hand the form to the page.
        if (javascript::Object* form = InterfacePrototype(window, FormInterfaceId))
        {
            DefineMethod(runtime, form, "submit", &FormSubmit, 0);
            DefineMethod(runtime, form, "requestSubmit", &FormRequestSubmit, 0);
            DefineMethod(runtime, form, "reset", &WithCEReactions<&FormReset>, 0);
        }
    }
}
