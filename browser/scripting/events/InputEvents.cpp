// The page's input and form steps as DOM events: keys, text input, focus changes, plain events,
// submissions and form data (the input controller's and the form code's notifications), and the
// pointer, mouse and wheel events built from the input controller's records. Every event is made
// for the page's window, trusted, and fired at the node's wrapper through FireNodeEvent.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/files/FormDataBindings.h" // ---- form data
#include "browser/scripting/bindings/InterfaceTable.h"   // ---- form data
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // Replaces a field so that the old value outlives the assignment: it is moved into a
        // local, which is destroyed at the closing brace, when the field already holds the new
        // value.
        void SetInputField(javascript::Value& field, const javascript::Value& value)
        {
            javascript::Value old(static_cast<javascript::Value&&>(field));
            field = value;
        }

        // The document a node is in, through its shadow roots' hosts; null for a node in no document.
        const dom::Node* DocumentRootOf(const dom::Node* node)
        {
            // The cast only satisfies the signature of ShadowIncludingRoot; the node isn't changed
            // here. A detached subtree has a root too, but not one of document type, and so gives
            // null.
            const dom::Node* root = node != nullptr ? dom::ShadowIncludingRoot(const_cast<dom::Node*>(node)) : nullptr;
            return root != nullptr && root->nodeType == dom::DocumentNodeType ? root : nullptr;
        }

        // An input event's related node is shown only when it is in the target's own document: a
        // focus or pointer change that crosses a frame boundary names no node of the other frame,
        // whose document a script of another origin must never reach.
        bool RelatedInTargetsDocument(const dom::Node* target, const dom::Node* related)
        {
            // Documents are compared by address. A target in a page and a related node in its
            // iframe have two different roots, so the answer is false. It is false too for a null
            // related node and for a target in no document, even if both nodes share one detached
            // tree.
            const dom::Node* document = DocumentRootOf(target);
            return related != nullptr && document != nullptr && DocumentRootOf(related) == document;
        }

        javascript::Value InputText(javascript::Runtime* runtime, core::StringView text)
        {
            return javascript::Value::FromStringRef(runtime->StringFromUtf8(text));
        }

        // A key's name and its legacy code, for keys whose name is longer than one character.
        struct NamedKeyCode
        {
            const char* key;
            uint32_t code;
        };

        // Looked up by exact, case-sensitive comparison, so "F5" gives 116 and "f5" finds nothing.
        // The order of the rows carries no meaning.
        constexpr NamedKeyCode NamedKeyCodes[] = {
            {"Backspace", 8},  {"Tab", 9},         {"Enter", 13},     {"Shift", 16},      {"Control", 17},
            {"Alt", 18},       {"Pause", 19},      {"CapsLock", 20},  {"Escape", 27},     {"PageUp", 33},
            {"PageDown", 34},  {"End", 35},        {"Home", 36},      {"ArrowLeft", 37},  {"ArrowUp", 38},
            {"ArrowRight", 39}, {"ArrowDown", 40}, {"Insert", 45},    {"Delete", 46},     {"Meta", 91},
            {"ContextMenu", 93}, {"F1", 112},      {"F2", 113},       {"F3", 114},        {"F4", 115},
            {"F5", 116},       {"F6", 117},        {"F7", 118},       {"F8", 119},        {"F9", 120},
            {"F10", 121},      {"F11", 122},       {"F12", 123},
        };

        // The first code point of UTF-8 text (malformed bytes as U+FFFD); 0 for empty text.
        uint32_t FirstCodePoint(core::StringView text) noexcept
        {
            // Without this test the decoder would be started at the end of the text, with no byte
            // to read.
            if (text.IsEmpty())
                return 0;
            const char* cursor = text.Begin();
            // The end is passed along so that a sequence cut short isn't read past the text. The
            // bytes C3 A9 ("é") give 233; whatever follows the first code point is ignored.
            return core::Utf8::NextBounded(cursor, text.End());
        }

        // How the pointer record's type bubbles and cancels.
        void PointerTypeRules(core::StringView type, bool& bubbles, bool& cancelable) noexcept
        {
            // Both flags start as true, which covers "pointerdown", "mousemove", "wheel" and
            // whatever else isn't named below. The first group still bubbles but can't be
            // cancelled; the enter and leave types do neither. DispatchPointerRecord also derives
            // composed from the bubbling flag, so a change here reaches further than bubbling.
            bubbles = true;
            cancelable = true;
            if (type == core::StringView("pointerrawupdate") || type == core::StringView("pointercancel") ||
                type == core::StringView("gotpointercapture") || type == core::StringView("lostpointercapture"))
                cancelable = false;
            else if (type == core::StringView("mouseenter") || type == core::StringView("mouseleave") ||
                     type == core::StringView("pointerenter") || type == core::StringView("pointerleave"))
                bubbles = cancelable = false;
        }
    }

    // Turns a key value into the number that keyCode shows for a key event. Single characters are
    // worked out by range and position, longer names are looked up in NamedKeyCodes, and a key
    // found in neither gives 0.
    uint32_t ScriptEngine::LegacyKeyCode(core::StringView key) noexcept
    {
        if (key.Length() == 1)
        {
            const char c = key[0];
            // Letters use the code of their capital, so the code names the key and not the
            // character: "a" and "A" both give 65.
            if (c >= 'a' && c <= 'z')
                return static_cast<uint32_t>(c - 'a' + 'A');
            // Space, digits and capitals are their own ASCII codes: "7" gives 55.
            if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
                return static_cast<uint32_t>(c);
            // The position in this string is the code's offset from 186, so the characters must
            // not be reordered: "/" has index 5 and gives 191, and the last one, the backtick,
            // gives 192.
            const char* const punctuation = ";=,-./`";
            for (uint32_t i = 0; punctuation[i] != 0; ++i)
                if (punctuation[i] == c)
                    return 186 + i;
            // These four don't continue the run that ends at 192, so they can't be added to the
            // string above.
            switch (c)
            {
            case '[':
                return 219;
            case '\\':
                return 220;
            case ']':
                return 221;
            case '\'':
                return 222;
            default:
                return 0;
            }
        }
        // Reached for names of more than one character, and for empty text, which matches no row
        // and falls through to 0.
        for (const NamedKeyCode& row : NamedKeyCodes)
            if (key == core::StringView(row.key))
                return row.code;
        return 0;
    }

    // Returns false only when the event was cancelled. With no runtime or no window for the page
    // nothing is fired and the answer is true, so the caller goes on with its default action. True
    // is also the fallback given to RunWithinMemoryOr. The other dispatch methods with a result
    // follow the same pattern.
    bool ScriptEngine::DispatchPlainEvent(Page& frame, dom::Node* target, core::StringView type, bool bubbles,
                                          bool cancelable)
    {
        return RunWithinMemoryOr(true, [&]() -> bool {
            // The runtime is tested first, so the window is looked up only when there is an engine
            // for it to belong to.
            Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
            if (window == nullptr)
                return true;
            NodeEventOptions options;
            options.bubbles = bubbles;
            options.cancelable = cancelable;
            return FireNodeEvent(*window, target, type, options);
        });
    }

    // Fires "submit" at the form; a false result means a listener cancelled the submission.
    bool ScriptEngine::DispatchSubmit(Page& frame, dom::Element* form, dom::Element* submitter)
    {
        return RunWithinMemoryOr(true, [&]() -> bool {
            Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
            if (window == nullptr)
                return true;
            NodeEventOptions options;
            options.kind = EventKind::SubmitEvent;
            options.bubbles = true;
            options.cancelable = true;
            // Fills the record before listeners see the event. A null submitter, or one whose
            // wrapper is no object, is stored as an explicit null.
            options.fill = [this, submitter](javascript::Object* event) {
                const javascript::Value wrapper = submitter != nullptr ? GetWrapper(submitter) : javascript::Value();
                SetInputField(AsEventObject(event)->record.payload,
                              wrapper.IsObject() ? wrapper : javascript::Value::Null());
            };
            return FireNodeEvent(*window, form, "submit", options);
        });
    }

    // Passes the list through script and back: a FormData object is made from it, the event
    // carries that object, and the entries are copied back afterwards. There is no result to
    // return, as the outcome is the changed list itself.
    void ScriptEngine::DispatchFormData(Page& frame, dom::Element* form, FormData& list)
    {
        RunWithinMemory([&] {
            // The listeners see the list as a FormData and may change it; what it holds after the
            // event is the list the submission (or the FormData constructor) goes on with.
            Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
            if (window == nullptr)
                return;
            javascript::Runtime* runtime = m_runtime.Get();
            // Declared outside the inner block because the value is needed three times: to be
            // made, to be put into the event, and to be read again once the listeners have run.
            javascript::Value made;
            {
                // The object has to belong to the window's realm, so that realm is current while
                // it is made. The scope closes before the event is fired.
                javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
                made = MakeFormData(runtime, InterfacePrototype(*window, FormDataInterfaceId), list, true);
            }
            NodeEventOptions options;
            options.kind = EventKind::FormDataEvent;
            options.bubbles = true;
            // The callback holds a reference to a local, so it may run only while FireNodeEvent is
            // on the stack and must not be kept.
            options.fill = [&made](javascript::Object* event) {
                SetInputField(AsEventObject(event)->record.formData, made);
            };
            FireNodeEvent(*window, form, "formdata", options);
            // Overwrites the caller's list as a whole. If no entry list can be had from the
            // object, the caller's list stays as it was.
            if (const FormData* changed = FormDataSetOf(made))
                list = *changed;
        });
    }

    // Serves the key event types alike; the type comes from the input record, and only "keypress"
    // is filled differently. Returns false when a listener cancelled the event.
    bool ScriptEngine::DispatchKeyEvent(Page& frame, dom::Node* target, const KeyInput& input)
    {
        return RunWithinMemoryOr(true, [&]() -> bool {
            Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
            // A target without a wrapper object can't be dispatched to, so this counts as an event
            // that nobody cancelled.
            if (window == nullptr || !GetWrapper(target).IsObject())
                return true;
            NodeEventOptions options;
            options.kind = EventKind::KeyboardEvent;
            options.bubbles = true;
            options.cancelable = true;
            // Composed events leave shadow trees, so a key pressed in a field inside a shadow root
            // is also heard by listeners outside its host.
            options.composed = true;
            options.fill = [this, &input](javascript::Object* event) {
                javascript::Runtime* runtime = m_runtime.Get();
                EventRecord& record = AsEventObject(event)->record;
                const core::StringView key = input.key.View();
                SetInputField(record.key, InputText(runtime, key));
                SetInputField(record.code, InputText(runtime, input.code.View()));
                // The modifiers are ordered control, shift, alt, meta; DispatchPointerRecord reads
                // its own record in the same order.
                record.ctrlKey = input.modifiers[0] != 0;
                record.shiftKey = input.modifiers[1] != 0;
                record.altKey = input.modifiers[2] != 0;
                record.metaKey = input.modifiers[3] != 0;
                record.repeat = input.repeat != 0;
                record.keyCode = LegacyKeyCode(key);
                // A keypress reports the character instead of the key. For "a" the other types
                // have keyCode 65 and leave charCode alone, while keypress sets both to 97. Enter
                // needs its own case because its key value is a word: the first code point of
                // "Enter" would be 69, the letter E.
                if (input.type.View() == core::StringView("keypress"))
                {
                    record.charCode = key == core::StringView("Enter") ? 13 : FirstCodePoint(key);
                    record.keyCode = record.charCode;
                }
            };
            // The result is kept first, because the rendering update that shows what the listeners
            // changed comes between the dispatch and the return.
            const bool notCanceled = FireNodeEvent(*window, target, input.type.View(), options);
            UpdateRendering();
            return notCanceled;
        });
    }

    // Fires the text input events. The three views are not copied for the callback, so the text
    // behind them must stay alive until this returns.
    bool ScriptEngine::DispatchInputEvent(Page& frame, dom::Node* target, core::StringView type,
                                          core::StringView inputType, core::StringView data)
    {
        return RunWithinMemoryOr(true, [&]() -> bool {
            Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
            if (window == nullptr || !GetWrapper(target).IsObject())
                return true;
            NodeEventOptions options;
            options.kind = EventKind::InputEvent;
            options.bubbles = true;
            // Only "beforeinput" comes ahead of the change and can stop it; for other types, such
            // as "input", there is nothing left to cancel.
            options.cancelable = type == core::StringView("beforeinput");
            options.composed = true;
            options.fill = [this, inputType, data](javascript::Object* event) {
                javascript::Runtime* runtime = m_runtime.Get();
                EventRecord& record = AsEventObject(event)->record;
                SetInputField(record.inputType, InputText(runtime, inputType));
                // Empty text means that the step inserted none, as when deleting, and script reads
                // null rather than an empty string.
                SetInputField(record.data, data.IsEmpty() ? javascript::Value::Null() : InputText(runtime, data));
            };
            const bool notCanceled = FireNodeEvent(*window, target, type, options);
            UpdateRendering();
            return notCanceled;
        });
    }

    // Fires one focus event. The window comes from the node's own document and not from a page
    // argument, so a node that is in no document gets no event, and one inside a shadow tree is
    // traced through its host.
    void ScriptEngine::FireFocusEvent(dom::Node* node, core::StringView type, bool bubbles, dom::Node* related)
    {
        if (!m_runtime || node == nullptr)
            return;
        dom::Node* root = dom::ShadowIncludingRoot(node);
        Window* window = root->nodeType == dom::DocumentNodeType
                             ? WindowOfDocument(static_cast<const dom::Document*>(root))
                             : nullptr;
        if (window == nullptr)
            return;
        NodeEventOptions options;
        options.kind = EventKind::FocusEvent;
        options.bubbles = bubbles;
        options.composed = true;
        // The related node is checked once, when the callback is made, and replaced by null if it
        // belongs to another document. Script then reads relatedTarget as null, the same as when
        // focus came from nowhere.
        options.fill = [this, related = RelatedInTargetsDocument(node, related) ? related : nullptr](
                           javascript::Object* event) {
            const javascript::Value wrapper = GetWrapper(related);
            SetInputField(AsEventObject(event)->record.relatedTarget,
                          wrapper.IsObject() ? wrapper : javascript::Value::Null());
        };
        FireNodeEvent(*window, node, type, options);
    }

    // Tells both elements of a focus change, in a fixed order: blur and focusout on the old one,
    // then focus and focusin on the new one. The first of each pair doesn't bubble and the second
    // does. Either element may be null, when focus arrives from nothing or goes nowhere.
    void ScriptEngine::DispatchFocusEvent(Page& frame, dom::Element* old, dom::Element* now)
    {
        RunWithinMemory([&] {
            if (!m_runtime || FindWindowOfPage(&frame) == nullptr)
                return;
            if (old != nullptr)
            {
                MarkWindowDirty(old);
                FireFocusEvent(old, "blur", false, now);
                FireFocusEvent(old, "focusout", true, now);
            }
            // A blur or focusout listener may have moved the focus on: then the new element hears
            // nothing.
            if (now != nullptr)
            {
                // Asked again after the old element's listeners have run. The test also fails if
                // they took the new element out of the document, since it then has no connected
                // document.
                dom::Document* document = dom::ConnectedDocument(now);
                if (document != nullptr && document->focusedElement == now)
                {
                    MarkWindowDirty(now);
                    FireFocusEvent(now, "focus", false, old);
                    FireFocusEvent(now, "focusin", true, old);
                }
            }
            // Rendering is updated only when no entry into the runtime is in progress. A focus
            // change made from within running script leaves the update to a later point. The
            // runtime is tested again because listeners have run since the first check.
            if (m_runtime && m_runtime->EntryDepth() == 0)
                UpdateRendering();
        });
    }

    // Tells the window itself that it gained or lost focus. The event goes to the realm's global
    // object and not to a node, so it is made and dispatched here without FireNodeEvent.
    void ScriptEngine::DispatchWindowFocusEvent(Page& frame, bool gained)
    {
        RunWithinMemory([&] {
            Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
            // A window without a realm has no global object to receive the event, so it ends here
            // like a missing window.
            javascript::Realm* realm = window != nullptr ? window->realm.As<javascript::Realm>() : nullptr;
            if (realm == nullptr)
                return;
            javascript::Value event =
                MakeEventObject(*window, EventKind::FocusEvent, gained ? "focus" : "blur", false, false);
            // Must be set before the dispatch, so that listeners already see the event as trusted.
            AsEventObject(event)->record.isTrusted = true;
            DispatchEvent(realm->GlobalObject(), AsEventObject(event));
        });
    }

    // Lets a caller skip the work for an event that nobody would hear. The listener lookup is
    // given the type alone, so true doesn't promise that the listener is in this page.
    bool ScriptEngine::HasEventListeners(Page& frame, core::StringView type)
    {
        if (!m_runtime || FindWindowOfPage(&frame) == nullptr)
            return false;
        // This type exists for secure contexts only, so elsewhere a listener for it doesn't count.
        if (type == core::StringView("pointerrawupdate") && !IsSecureContext(&frame))
            return false;
        return HasListenerForType(type);
    }

    // The null pointer tells DispatchPointerRecord that this is no wheel event.
    bool ScriptEngine::DispatchPointerEvent(Page& frame, dom::Node* target, const MouseEventData& data)
    {
        return DispatchPointerRecord(frame, target, data, nullptr);
    }

    bool ScriptEngine::DispatchPointerEventWithResult(Page& frame, dom::Node* target, const MouseEventData& data,
                                                      float deltaX, float deltaY)
    {
        // The array lives on this stack frame. That is enough because DispatchPointerRecord fires
        // the event before it returns and doesn't keep the pointer.
        const float wheel[2] = {deltaX, deltaY};
        return DispatchPointerRecord(frame, target, data, wheel);
    }

    // The common path of the pointer, mouse and wheel events: it picks the kind and flags, fills
    // the record from the input data, fires the event and updates rendering. A non-null wheel
    // points to two floats, the horizontal and the vertical delta. Returns false only if a
    // listener cancelled the event.
    bool ScriptEngine::DispatchPointerRecord(Page& frame, dom::Node* target, const MouseEventData& data,
                                             const float* wheel)
    {
        return RunWithinMemoryOr(true, [&]() -> bool {
            Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
            if (window == nullptr)
                return true;
            const core::StringView type = data.type.View();
            // Stops before an event is built when nobody listens, and applies the secure context
            // rule of HasEventListeners as well.
            if (type == core::StringView("pointerrawupdate") && !HasEventListeners(frame, type))
                return true;
            const javascript::Value wrapper = GetWrapper(target);
            if (!wrapper.IsObject())
                return true;
            bool bubbles = true;
            bool cancelable = true;
            PointerTypeRules(type, bubbles, cancelable);
            NodeEventOptions options;
            // The wheel test comes first, so a call with deltas makes a WheelEvent whatever
            // isPointerEvent says.
            options.kind = wheel != nullptr             ? EventKind::WheelEvent
                           : data.isPointerEvent       ? EventKind::PointerEvent
                                                       : EventKind::MouseEvent;
            options.bubbles = bubbles;
            options.cancelable = cancelable;
            // In these types the two flags go together: what bubbles also crosses shadow
            // boundaries, while the enter and leave events stay with their target.
            options.composed = bubbles;
            dom::Node* relatedNode =
                RelatedInTargetsDocument(target, data.relatedTarget) ? data.relatedTarget : nullptr;
            // Several captures refer to the caller's data and to locals of this call, so the
            // callback is valid only until FireNodeEvent returns.
            options.fill = [this, &data, wheel, window, &wrapper, relatedNode](javascript::Object* event) {
                javascript::Runtime* runtime = m_runtime.Get();
                EventRecord& record = AsEventObject(event)->record;
                // Only two deltas are delivered; deltaZ and deltaMode keep the values that the new
                // record came with.
                if (wheel != nullptr)
                {
                    record.deltaX = wheel[0];
                    record.deltaY = wheel[1];
                }
                record.detail = data.detail;
                const javascript::Value related = GetWrapper(relatedNode);
                SetInputField(record.relatedTarget, related.IsObject() ? related : javascript::Value::Null());
                record.screenX = data.windowPosition.x;
                record.screenY = data.windowPosition.y;
                record.clientX = data.clientPosition.x;
                record.clientY = data.clientPosition.y;
                record.pageX = data.pagePosition.x;
                record.pageY = data.pagePosition.y;
                // Keeps the low 16 bits and reads them as signed: a button of -1, meaning that no
                // button changed, becomes 65535 by the mask and -1 again by the cast. The buttons
                // field is a bit set and stays unsigned.
                record.button = static_cast<int16_t>(data.button & 0xFFFF);
                record.buttons = data.buttons & 0xFFFF;
                record.ctrlKey = data.modifiers[0] != 0;
                record.shiftKey = data.modifiers[1] != 0;
                record.altKey = data.modifiers[2] != 0;
                record.metaKey = data.modifiers[3] != 0;
                record.movementX = data.movement.x;
                record.movementY = data.movement.y;
                // A plain mouse event leaves these fields as the new record has them.
                if (data.isPointerEvent)
                {
                    record.pointerId = data.pointerId;
                    record.width = data.width;
                    record.height = data.height;
                    record.pressure = data.pressure;
                    record.tangentialPressure = data.tangentialPressure;
                    record.tiltX = data.tiltX;
                    record.tiltY = data.tiltY;
                    record.twist = data.twist;
                    record.altitudeAngle = data.altitudeAngle;
                    record.azimuthAngle = data.azimuthAngle;
                    // Numbers other than 1, 2 and 3 give an empty string, which is how script sees
                    // a device of unknown type.
                    const char* kind = data.pointerType == 1   ? "mouse"
                                       : data.pointerType == 2 ? "pen"
                                       : data.pointerType == 3 ? "touch"
                                                               : "";
                    SetInputField(record.pointerType, InputText(runtime, kind));
                    record.isPrimary = data.isPrimary;
                    record.persistentDeviceId = data.persistentDeviceId;
                }
                SetInputField(record.offsetTarget, wrapper);
                // Reads kind and type from the record, so both must be set before this callback
                // runs. Other pointer types, such as "pointerdown", get no coalesced event.
                if (record.kind == EventKind::PointerEvent &&
                    (record.type.AsString()->EqualsUtf8("pointermove") ||
                     record.type.AsString()->EqualsUtf8("pointerrawupdate")))
                {
                    // The one coalesced event: the same state, a copy that neither bubbles nor cancels.
                    const javascript::Value copyValue =
                        MakeEventObject(*window, EventKind::PointerEvent, data.type.View(), false, false);
                    EventObject* copy = AsEventObject(copyValue);
                    // Copies the whole record first, since a later copy would undo the three
                    // changes below. The new event isn't in the coalesced list yet, so it doesn't
                    // list itself.
                    copy->record = record;
                    copy->record.bubbles = false;
                    copy->record.cancelable = false;
                    // The copy is not dispatched here, so nothing else on this path sets its
                    // target; listeners that read it from the list need it filled.
                    SetInputField(copy->record.target, wrapper);
                    record.coalesced.PushBack(copyValue);
                }
            };
            const bool notCanceled = FireNodeEvent(*window, target, type, options);
            // A turn of the wheel leaves the hover state to the next rendering update: the view
            // scrolls on, and each of the turns queued behind it would otherwise restyle, lay out
            // and paint the page for what passed under the pointer in between.
            UpdateRendering(wheel == nullptr);
            return notCanceled;
        });
    }
}
