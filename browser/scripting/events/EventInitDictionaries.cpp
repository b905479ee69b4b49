/*
 * Builds the event objects that script makes with calls such as new PointerEvent(type, init). Each
 * constructor gets its EventRecord and the init dictionary from BeginEventConstruction, then
 * copies dictionary members into the record, inherited members first, through the small conversion
 * helpers. Reading and converting members can run script through getters, valueOf or toString, so
 * the order of the reads is visible to pages and must be kept when members are added or moved.
 * Failed checks go through ThrowTypeError, and the lines after them rely on that call not
 * returning.
 */
#include "browser/scripting/events/EventInterfaces.h"

#include "browser/dom/Element.h"
#include "browser/dom/Node.h"
#include "browser/forms/PenAngles.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/cssom/FontBindings.h" // ---- geometry and fonts
#include "browser/scripting/files/FormDataBindings.h" // ---- form data
#include "browser/scripting/files/DataTransferBindings.h" // ---- drag data
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace
    {
        // Assigns in two steps so that the field already holds its new value when the old one is
        // let go. The value passed in must not be the field itself, because the field is moved
        // from before the value is read.
        void StoreEventValue(javascript::Value& field, const javascript::Value& value)
        {
            // The old value lives until the end of the function, after the assignment, so its
            // destruction cannot meet a field that is half replaced.
            javascript::Value old(static_cast<javascript::Value&&>(field));
            field = value;
        }

        // The named conversions of the init dictionaries; each reads its member at its turn.
        bool ReadInitBoolean(const javascript::Value& dictionary, const char* name)
        {
            // An absent member is undefined, which ToBoolean turns into false, so no separate
            // default is needed. ToBoolean follows truthiness: the string "false" gives true.
            return javascript::ToBoolean(GetInitMember(dictionary, name));
        }

        // Gives 0 for an absent member, where ToNumber alone would turn undefined into NaN. An
        // explicit null also becomes 0, and "12" becomes 12. NaN and the infinities pass through;
        // callers that can't take them use the finite variants below.
        double ReadInitDouble(javascript::Runtime* runtime, const javascript::Value& dictionary, const char* name)
        {
            const javascript::Value value = GetInitMember(dictionary, name);
            return value.IsUndefined() ? 0 : javascript::ToNumber(runtime, value);
        }

        // Wraps modulo 2^32 into the signed range instead of clamping: 4294967297 gives 1 and
        // 2147483648 gives -2147483648. Fractions are cut towards zero, and NaN or an infinity
        // gives 0.
        int32_t ReadInitLong(javascript::Runtime* runtime, const javascript::Value& dictionary, const char* name)
        {
            return javascript::ToInt32(ReadInitDouble(runtime, dictionary, name));
        }

        // The same wrapping into the unsigned range, so -1 gives 4294967295.
        uint32_t ReadInitUnsignedLong(javascript::Runtime* runtime, const javascript::Value& dictionary, const char* name)
        {
            return static_cast<uint32_t>(javascript::ToUint32(ReadInitDouble(runtime, dictionary, name)));
        }

        // "finite double": non-finite values throw the message that says double value.
        double ReadFiniteDouble(javascript::Runtime* runtime, const javascript::Value& dictionary, const char* name,
                                core::StringView interfaceName)
        {
            // An absent member arrives here as 0 and so passes the finite check; the error is for
            // values that were given, such as NaN, Infinity or a string that isn't a number.
            const double value = ReadInitDouble(runtime, dictionary, name);
            if (!std::isfinite(value))
                runtime->ThrowTypeError(core::FormatToString("Failed to construct '{0}': Failed to read the '{1}' property "
                                                             "from '{0}Init': The provided double value is non-finite.",
                                                             interfaceName, name)
                                            .View());
            return value;
        }

        // "finite double or default": absent gives the default; present tells whether it was there.
        double ReadFiniteOrDefault(javascript::Runtime* runtime, const javascript::Value& dictionary, const char* name,
                                   core::StringView interfaceName, double fallback, bool* present = nullptr)
        {
            // The member is read once and kept, so a getter runs a single time even though the
            // value is tested for presence and then converted.
            const javascript::Value value = GetInitMember(dictionary, name);
            // Presence is recorded before conversion and depends on undefined alone. A member set
            // to 0 or null counts as present even if its number equals the fallback, which
            // ConstructPointerEvent needs to choose between tilt and angles.
            if (present != nullptr)
                *present = !value.IsUndefined();
            if (value.IsUndefined())
                return fallback;
            const double number = javascript::ToNumber(runtime, value);
            if (!std::isfinite(number))
                runtime->ThrowTypeError(core::FormatToString("Failed to construct '{0}': Failed to read the '{1}' property "
                                                             "from '{0}Init': The provided value is non-finite.",
                                                             interfaceName, name)
                                            .View());
            return number;
        }

        // "string": absent keeps the field's value (its default).
        void ReadInitString(javascript::Runtime* runtime, const javascript::Value& dictionary, const char* name,
                        javascript::Value& field)
        {
            // The caller must put the default in the field beforehand. Just undefined keeps it:
            // null is converted like other values and stores the text "null".
            const javascript::Value value = GetInitMember(dictionary, name);
            if (!value.IsUndefined())
                StoreEventValue(field, javascript::Value(javascript::ToString(runtime, value)));
        }

        // A present value's text through UTF-8, so that unpaired surrogates become U+FFFD.
        javascript::Value ToScalarValueString(javascript::Runtime* runtime, const javascript::Value& value)
        {
            // ToString comes first, so an object's own toString may run here, and a symbol throws
            // before anything is stored by the caller.
            return StringValue(runtime, javascript::ToString(runtime, value)->ToUtf8().View());
        }

        // Used as the default for string members, either stored before ReadInitString or chosen
        // directly when the member is undefined.
        javascript::Value EmptyEventString(javascript::Runtime* runtime)
        {
            return StringValue(runtime, core::StringView());
        }

        // Reads the members shared by the UI event family, and must run before a derived
        // dictionary's own members to keep base members first. The mouse, drag, wheel and pointer
        // constructors reach it through ReadMouseEventInit; the others that need it call it
        // directly.
        void ReadUIEventInit(const javascript::CallContext& context, const javascript::Value& dictionary,
                             EventRecord& record)
        {
            record.detail = ReadInitLong(context.runtime, dictionary, "detail");
            StoreEventValue(record.view, ToViewWindow(context, GetInitMember(dictionary, "view")));
            record.which = ReadInitUnsignedLong(context.runtime, dictionary, "which");
        }

        // The position of a name is its bit number in modifierState, so reordering the list
        // changes the meaning of stored masks as well as the order of the reads. Its length must
        // match the loop bound in ReadModifierInit.
        constexpr const char* ModifierMemberNames[] = {"modifierAltGraph",   "modifierCapsLock", "modifierFn",
                                                   "modifierFnLock",     "modifierHyper",    "modifierNumLock",
                                                   "modifierScrollLock", "modifierSuper",    "modifierSymbol",
                                                   "modifierSymbolLock"};

        // Fills the four plain key flags and packs the ten remaining modifiers into one mask. The
        // shift flag is read last, after the modifier names, which keeps the reads in alphabetical
        // order.
        void ReadModifierInit(const javascript::Value& dictionary, EventRecord& record)
        {
            record.altKey = ReadInitBoolean(dictionary, "altKey");
            record.ctrlKey = ReadInitBoolean(dictionary, "ctrlKey");
            record.metaKey = ReadInitBoolean(dictionary, "metaKey");
            // The mask starts from zero so that it reflects this dictionary alone. With
            // modifierCapsLock (bit 1) and modifierNumLock (bit 5) true, it becomes 2 | 32 = 34.
            // Ten bits fit in the 16-bit field.
            record.modifierState = 0;
            for (uint32_t bit = 0; bit < 10; ++bit)
                if (ReadInitBoolean(dictionary, ModifierMemberNames[bit]))
                    record.modifierState = static_cast<uint16_t>(record.modifierState | (1u << bit));
            record.shiftKey = ReadInitBoolean(dictionary, "shiftKey");
        }

        // Reads base members, then modifiers, then the mouse members, for MouseEvent and the kinds
        // built on it. The interface name is used just for error texts, so that a bad movementX
        // given to a WheelEvent is reported as a WheelEvent failure.
        void ReadMouseEventInit(const javascript::CallContext& context, const javascript::Value& dictionary,
                                EventRecord& record, core::StringView interfaceName)
        {
            javascript::Runtime* runtime = context.runtime;
            ReadUIEventInit(context, dictionary, record);
            ReadModifierInit(dictionary, record);
            // Wraps to 16 bits before the value is taken as signed: -1 becomes 4294967295, then
            // 65535, then -1 again, while 65536 becomes 0. Going through ToUint32 also turns NaN
            // and infinities into 0, so the narrowing casts start from an integer.
            record.button = static_cast<int16_t>(static_cast<uint16_t>(javascript::ToUint32(ReadInitDouble(runtime, dictionary, "button"))));
            // Keeps the low 16 bits as an unsigned mask, so 65537 is stored as 1.
            record.buttons = static_cast<uint16_t>(javascript::ToUint32(ReadInitDouble(runtime, dictionary, "buttons")));
            // Client and screen coordinates accept NaN and infinities, unlike the movement values
            // below, which must be finite.
            record.clientX = ReadInitDouble(runtime, dictionary, "clientX");
            record.clientY = ReadInitDouble(runtime, dictionary, "clientY");
            record.movementX = ReadFiniteOrDefault(runtime, dictionary, "movementX", interfaceName, 0);
            record.movementY = ReadFiniteOrDefault(runtime, dictionary, "movementY", interfaceName, 0);
            StoreEventValue(record.relatedTarget, ToRelatedTarget(context, GetInitMember(dictionary, "relatedTarget")));
            record.screenX = ReadInitDouble(runtime, dictionary, "screenX");
            record.screenY = ReadInitDouble(runtime, dictionary, "screenY");
            // The page coordinates are not read from the dictionary. They copy the client
            // coordinates with no scroll offset added, so these lines must stay after the reads of
            // clientX and clientY.
            record.pageX = record.clientX;
            record.pageY = record.clientY;
        }

        // The sequence rule for "coalescedEvents" and "predictedEvents": PointerEvents only.
        void ReadPointerEventSequence(const javascript::CallContext& context, const javascript::Value& dictionary,
                                      const char* name, core::Array<javascript::Value>& list)
        {
            // Appends the items straight to the record's list in iteration order, keeping
            // duplicates. An undefined member leaves the list as it was, but null is not an object
            // and is therefore an error.
            javascript::Runtime* runtime = context.runtime;
            const javascript::Value value = GetInitMember(dictionary, name);
            if (value.IsUndefined())
                return;
            const core::String prefix = core::FormatToString(
                "Failed to construct 'PointerEvent': Failed to read the '{0}' property from 'PointerEventInit'", name);
            // The method stays undefined for a value that isn't an object, so the check below
            // covers both cases with one message. A string is refused here even though it could be
            // iterated.
            javascript::Value method;
            if (value.IsObject())
                method = javascript::GetMethod(runtime, value, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
            if (!value.IsObject() || method.IsUndefined())
                runtime->ThrowTypeError(
                    core::FormatToString("{0}: The provided value cannot be converted to a sequence.", prefix).View());
            // The iterator method found above is passed on instead of being looked up again, so a
            // getter on Symbol.iterator runs once.
            javascript::IteratorRecord iterator = javascript::GetIteratorFromMethod(runtime, value, method);
            javascript::Value item;
            while (javascript::IteratorStepValue(runtime, iterator, item))
            {
                // The kind must match exactly: a MouseEvent or WheelEvent in the sequence is an
                // error, as is a plain object. The null test comes first because the record is
                // reached through the pointer.
                EventObject* event = AsEventObject(item);
                if (event == nullptr || event->record.kind != EventKind::PointerEvent)
                    runtime->ThrowTypeError(
                        core::FormatToString("{0}: Failed to convert value to 'PointerEvent'.", prefix).View());
                list.PushBack(item);
            }
        }
    }

    // The shortest form of the pattern the other constructors follow: an empty dictionary value is
    // passed to BeginEventConstruction, and the returned record is then filled in place by
    // reference.
    void ConstructUIEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::UIEvent, dictionary);
        ReadUIEventInit(*context, dictionary, record);
    }

    void ConstructFocusEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::FocusEvent, dictionary);
        ReadUIEventInit(*context, dictionary, record);
        // FocusEvent has a related target but no mouse members, so it is read here after the UI
        // members and converted by the same ToRelatedTarget call that the mouse family uses.
        StoreEventValue(record.relatedTarget, ToRelatedTarget(*context, GetInitMember(dictionary, "relatedTarget")));
    }

    void ConstructMouseEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::MouseEvent, dictionary);
        ReadMouseEventInit(*context, dictionary, record, "MouseEvent");
    }

    // Adds dataTransfer to the mouse members. An absent, undefined or null member leaves null in
    // the payload; other values must pass IsDataTransferValue.
    void ConstructDragEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::DragEvent, dictionary);
        ReadMouseEventInit(*context, dictionary, record, "DragEvent");
        // Null is the starting value so that the store at the end also covers a call without an
        // init object.
        javascript::Value transfer = javascript::Value::Null();
        if (dictionary.IsObject())
        {
            const javascript::Value given = GetInitMember(dictionary, "dataTransfer");
            if (!given.IsNullish() && !IsDataTransferValue(given))
                context->runtime->ThrowTypeError("Failed to construct 'DragEvent': Failed to read the 'dataTransfer' "
                                                 "property from 'DragEventInit': The provided value is not of type "
                                                 "'DataTransfer'.");
            if (!given.IsNullish())
                transfer = given;
        }
        StoreEventValue(record.payload, transfer);
    }

    // The mouse members come first, then the wheel's own. An omitted delta is 0, while a delta of
    // NaN or Infinity throws. deltaMode is wrapped to 32 bits and is not limited to known modes.
    void ConstructWheelEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::WheelEvent, dictionary);
        ReadMouseEventInit(*context, dictionary, record, "WheelEvent");
        record.deltaMode = ReadInitUnsignedLong(runtime, dictionary, "deltaMode");
        record.deltaX = ReadFiniteDouble(runtime, dictionary, "deltaX", "WheelEvent");
        record.deltaY = ReadFiniteDouble(runtime, dictionary, "deltaY", "WheelEvent");
        record.deltaZ = ReadFiniteDouble(runtime, dictionary, "deltaZ", "WheelEvent");
        record.momentum = ReadInitBoolean(dictionary, "momentum");
    }

    // Reads the pointer members after the mouse members, then fills in whichever of the two pen
    // descriptions, tilt or angles, was not given. That last step has to wait until all four
    // values have been read and their presence is known.
    void ConstructPointerEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::PointerEvent, dictionary);
        const core::StringView name = "PointerEvent";
        ReadMouseEventInit(*context, dictionary, record, name);
        bool altitudePresent = false, azimuthPresent = false;
        // The fallback is pi/2, a pen standing upright, which agrees with the default tilt of 0 on
        // both axes. Contact width and height fall back to 1 instead of 0.
        record.altitudeAngle = ReadFiniteOrDefault(runtime, dictionary, "altitudeAngle", name, 1.5707963267948966,
                                                   &altitudePresent);
        record.azimuthAngle = ReadFiniteOrDefault(runtime, dictionary, "azimuthAngle", name, 0, &azimuthPresent);
        ReadPointerEventSequence(*context, dictionary, "coalescedEvents", record.coalesced);
        record.height = ReadFiniteOrDefault(runtime, dictionary, "height", name, 1);
        record.isPrimary = ReadInitBoolean(dictionary, "isPrimary");
        record.persistentDeviceId = ReadInitLong(runtime, dictionary, "persistentDeviceId");
        record.pointerId = ReadInitLong(runtime, dictionary, "pointerId");
        // No default is stored here first, so an omitted pointerType keeps what the record held
        // after BeginEventConstruction.
        ReadInitString(runtime, dictionary, "pointerType", record.pointerType);
        ReadPointerEventSequence(*context, dictionary, "predictedEvents", record.predicted);
        // The finite check is made on the double, before narrowing to float. Values aren't limited
        // to the range 0 to 1, so a pressure of 2 is stored as 2.
        record.pressure = static_cast<float>(ReadFiniteOrDefault(runtime, dictionary, "pressure", name, 0));
        record.tangentialPressure =
            static_cast<float>(ReadFiniteOrDefault(runtime, dictionary, "tangentialPressure", name, 0));
        // The raw tilt values are kept in locals because their presence is needed further down,
        // and a stored 0 could not tell an omitted tilt from one given as 0. A tilt of 45.9 is
        // stored as 45.
        const javascript::Value tiltX = GetInitMember(dictionary, "tiltX");
        record.tiltX = tiltX.IsUndefined() ? 0 : javascript::ToInt32(javascript::ToNumber(runtime, tiltX));
        const javascript::Value tiltY = GetInitMember(dictionary, "tiltY");
        record.tiltY = tiltY.IsUndefined() ? 0 : javascript::ToInt32(javascript::ToNumber(runtime, tiltY));
        record.twist = ReadInitLong(runtime, dictionary, "twist");
        record.width = ReadFiniteOrDefault(runtime, dictionary, "width", name, 1);
        // One member of a pair is enough to count. With { tiltX: 30 } the angles are worked out
        // from tilts 30 and 0; with { azimuthAngle: 0 } the tilts are worked out from pi/2 and 0.
        // If both descriptions are given they are kept as read, even when they disagree, and if
        // neither is given the defaults stand.
        const bool tiltPresent = !tiltX.IsUndefined() || !tiltY.IsUndefined();
        const bool anglePresent = altitudePresent || azimuthPresent;
        if (tiltPresent && !anglePresent)
            pointer::TiltToAngles(record.tiltX, record.tiltY, record.altitudeAngle, record.azimuthAngle);
        else if (!tiltPresent && anglePresent)
            pointer::AnglesToTilt(record.altitudeAngle, record.azimuthAngle, record.tiltX, record.tiltY);
    }

    // Shares the UI and modifier reads with the mouse family but has its own members. charCode and
    // keyCode are plain wrapped integers and are not derived from key or code, so the four can
    // disagree.
    void ConstructKeyboardEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::KeyboardEvent, dictionary);
        ReadUIEventInit(*context, dictionary, record);
        ReadModifierInit(dictionary, record);
        record.charCode = ReadInitUnsignedLong(runtime, dictionary, "charCode");
        // The default has to be in place before ReadInitString, which leaves the field untouched
        // for an omitted member. The same pairing is used for key below.
        StoreEventValue(record.code, EmptyEventString(runtime));
        ReadInitString(runtime, dictionary, "code", record.code);
        record.isComposing = ReadInitBoolean(dictionary, "isComposing");
        StoreEventValue(record.key, EmptyEventString(runtime));
        ReadInitString(runtime, dictionary, "key", record.key);
        record.keyCode = ReadInitUnsignedLong(runtime, dictionary, "keyCode");
        record.location = ReadInitUnsignedLong(runtime, dictionary, "location");
        record.repeat = ReadInitBoolean(dictionary, "repeat");
    }

    // Null means different things for the two strings: data stays null, as it also does when
    // omitted, whereas an inputType of null becomes the text "null".
    void ConstructInputEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::InputEvent, dictionary);
        ReadUIEventInit(*context, dictionary, record);
        // "data" and "inputType" are both read before either is converted.
        const javascript::Value data = GetInitMember(dictionary, "data");
        // Held unconverted until data has been dealt with. Converting data earlier could run its
        // toString before the getter of inputType.
        const javascript::Value inputType = GetInitMember(dictionary, "inputType");
        StoreEventValue(record.data, data.IsNullish() ? javascript::Value::Null() : ToScalarValueString(runtime, data));
        StoreEventValue(record.inputType, inputType.IsUndefined() ? EmptyEventString(runtime) : ToScalarValueString(runtime, inputType));
        record.isComposing = ReadInitBoolean(dictionary, "isComposing");
    }

    // Unlike InputEvent, data goes through plain ToString here, so unpaired surrogates are kept
    // and null becomes the text "null". An omitted member keeps the record's existing value.
    void ConstructCompositionEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::CompositionEvent, dictionary);
        ReadUIEventInit(*context, dictionary, record);
        ReadInitString(context->runtime, dictionary, "data", record.data);
    }

    // The URLs are stored as text without being parsed or resolved, so a relative or malformed one
    // is accepted as given. Null becomes the text "null"; undefined gives the empty default.
    void ConstructHashChangeEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::HashChangeEvent, dictionary);
        // Both are read before either is converted, newURL first.
        const javascript::Value newURL = GetInitMember(dictionary, "newURL");
        const javascript::Value oldURL = GetInitMember(dictionary, "oldURL");
        StoreEventValue(record.newURL, newURL.IsUndefined() ? EmptyEventString(runtime) : ToScalarValueString(runtime, newURL));
        StoreEventValue(record.oldURL, oldURL.IsUndefined() ? EmptyEventString(runtime) : ToScalarValueString(runtime, oldURL));
    }

    void ConstructPopStateEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::PopStateEvent, dictionary);
        (void)GetInitMember(dictionary, "hasUAVisualTransition");
        // Read after hasUAVisualTransition, whose value isn't stored. Script values of all types
        // are accepted as state without conversion; undefined alone is replaced, by null.
        const javascript::Value state = GetInitMember(dictionary, "state");
        StoreEventValue(record.payload, state.IsUndefined() ? javascript::Value::Null() : state);
    }

    // The three members are independent: loaded may exceed total, and negative or fractional
    // amounts such as 0.5 are kept. The two amounts just have to be finite, and default to 0.
    void ConstructProgressEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::ProgressEvent, dictionary);
        record.lengthComputable = ReadInitBoolean(dictionary, "lengthComputable");
        record.loaded = ReadFiniteDouble(runtime, dictionary, "loaded", "ProgressEvent");
        record.total = ReadFiniteDouble(runtime, dictionary, "total", "ProgressEvent");
    }

    // The submitter must be an element in the HTML namespace, so an SVG element is refused
    // although it is an element. Null and undefined both store null and finish early.
    void ConstructSubmitEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::SubmitEvent, dictionary);
        const javascript::Value submitter = GetInitMember(dictionary, "submitter");
        if (submitter.IsNullish())
        {
            StoreEventValue(record.payload, javascript::Value::Null());
            return;
        }
        // The order of the tests matters: the null test protects IsElement, and IsElement must
        // succeed before the node may be cast to Element and asked for its namespace.
        dom::Node* node = NodeOfValue(submitter);
        if (node == nullptr || !dom::IsElement(node) || !static_cast<dom::Element*>(node)->IsInHTMLNamespace())
            context->runtime->ThrowTypeError("Failed to construct 'SubmitEvent': Failed to read the 'submitter' property "
                                             "from 'SubmitEventInit': The provided value is not of type 'HTMLElement'.");
        StoreEventValue(record.payload, submitter);
    }

    namespace
    {
        // ToggleEvent's and CommandEvent's "source": an element or null.
        javascript::Value ReadElementSource(const javascript::CallContext& context, const javascript::Value& dictionary,
                                            core::StringView interfaceName)
        {
            // Accepts elements of all namespaces, which is wider than the check for a submitter.
            // The script value itself is returned, not one made anew from the node, so the event
            // keeps the object that the page passed in.
            const javascript::Value source = GetInitMember(dictionary, "source");
            if (source.IsNullish())
                return javascript::Value::Null();
            dom::Node* node = NodeOfValue(source);
            if (node == nullptr || !dom::IsElement(node))
                context.runtime->ThrowTypeError(core::FormatToString("Failed to construct '{0}': Failed to read the "
                                                                     "'source' property from '{0}Init': Failed to "
                                                                     "convert value to 'Element'.",
                                                                     interfaceName)
                                                    .View());
            return source;
        }
    }

    // The two states go into the general newValue and oldValue fields, which other kinds use for
    // different members: the media text of a MediaQueryListEvent and the previous priority of a
    // TaskPriorityChangeEvent. The meaning of these fields depends on the record's kind.
    void ConstructToggleEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::ToggleEvent, dictionary);
        StoreEventValue(record.newValue, EmptyEventString(runtime));
        ReadInitString(runtime, dictionary, "newState", record.newValue);
        StoreEventValue(record.oldValue, EmptyEventString(runtime));
        ReadInitString(runtime, dictionary, "oldState", record.oldValue);
        StoreEventValue(record.messageSource, ReadElementSource(*context, dictionary, "ToggleEvent"));
    }

    // The command text is kept in the data field, which InputEvent and CompositionEvent use for
    // their own text, and the source in messageSource as for ToggleEvent.
    void ConstructCommandEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::CommandEvent, dictionary);
        StoreEventValue(record.data, EmptyEventString(runtime));
        ReadInitString(runtime, dictionary, "command", record.data);
        StoreEventValue(record.messageSource, ReadElementSource(*context, dictionary, "CommandEvent"));
    }

    // The media text is stored as given, with no parsing, and matches is taken from the dictionary
    // instead of being evaluated against that text.
    void ConstructMediaQueryListEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::MediaQueryListEvent, dictionary);
        StoreEventValue(record.newValue, EmptyEventString(runtime));
        ReadInitString(runtime, dictionary, "media", record.newValue);
        record.matches = ReadInitBoolean(dictionary, "matches");
    }

    void ConstructCloseEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::CloseEvent, dictionary);
        // Wraps to 16 bits without a range check: 66536 is stored as 1000, and an omitted code is
        // 0.
        record.closeCode = static_cast<uint16_t>(javascript::ToUint32(ReadInitDouble(runtime, dictionary, "code")));
        const javascript::Value reason = GetInitMember(dictionary, "reason");
        // An omitted reason leaves the record's existing value in place; a given one, null
        // included, is converted to text first.
        if (!reason.IsUndefined())
            StoreEventValue(record.closeReason, ToScalarValueString(runtime, reason));
        record.wasClean = ReadInitBoolean(dictionary, "wasClean");
    }

    namespace
    {
        // Brings a number into the unsigned 64-bit range but keeps it as a double, the form script
        // numbers have, so large results carry 53 significant bits. Fractions are dropped, and NaN
        // or an infinity gives 0.
        double ToUnsignedLongLongNumber(javascript::Runtime* runtime, const javascript::Value& value)
        {
            const double number = javascript::ToNumber(runtime, value);
            if (!std::isfinite(number))
                return 0;
            // fmod keeps the sign of its first operand, which is why a negative remainder needs
            // 2^64 added: -4096 becomes 18446744073709547520. In the other direction, 2^64 + 4096
            // becomes 4096, and 3.9 is cut to 3.
            double result = std::fmod(std::trunc(number), 18446744073709551616.0);
            if (result < 0)
                result += 18446744073709551616.0;
            return result;
        }
    }

    void ConstructIDBVersionChangeEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::IDBVersionChangeEvent, dictionary);
        // newVersion can be null, so it is stored as a script value: null and undefined give null,
        // which stays distinct from version 0. oldVersion has no null state and is a plain number
        // with 0 as its default.
        const javascript::Value newVersion = GetInitMember(dictionary, "newVersion");
        StoreEventValue(record.newVersion, newVersion.IsNullish() ? javascript::Value::Null()
                                                        : javascript::Value::Number(ToUnsignedLongLongNumber(runtime, newVersion)));
        const javascript::Value oldVersion = GetInitMember(dictionary, "oldVersion");
        record.oldVersion = oldVersion.IsUndefined() ? 0 : ToUnsignedLongLongNumber(runtime, oldVersion);
    }

    void ConstructTaskPriorityChangeEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // Checked before BeginEventConstruction so that a missing init argument is reported as a
        // count of two. A call with no newTarget skips this test and goes on to
        // BeginEventConstruction.
        if (context->newTarget != nullptr && context->count < 2)
            runtime->ThrowTypeError(core::FormatToString("Failed to construct 'TaskPriorityChangeEvent': 2 arguments "
                                                         "required, but only {0} present.",
                                                         context->count)
                                        .View());
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::TaskPriorityChangeEvent, dictionary);
        const javascript::Value priority = GetInitMember(dictionary, "previousPriority");
        // The previous priority is required, so undefined is an error here instead of selecting a
        // default.
        if (priority.IsUndefined())
            runtime->ThrowTypeError("Failed to construct 'TaskPriorityChangeEvent': Failed to read the 'previousPriority' "
                                    "property from 'TaskPriorityChangeEventInit': Required member is undefined.");
        const core::String text = javascript::ToString(runtime, priority)->ToUtf8();
        static const char* const priorities[] = {"user-blocking", "user-visible", "background"};
        // The comparison is exact and case-sensitive: "background" is accepted, "Background" is
        // not. A match stores the text and returns, so reaching the throw below the loop means
        // that no name matched.
        for (const char* name : priorities)
            if (text.View() == core::StringView(name))
            {
                StoreEventValue(record.oldValue, StringValue(runtime, name));
                return;
            }
        runtime->ThrowTypeError(core::FormatToString("Failed to construct 'TaskPriorityChangeEvent': Failed to read the "
                                                     "'previousPriority' property from 'TaskPriorityChangeEventInit': The "
                                                     "provided value '{0}' is not a valid enum value of type TaskPriority.",
                                                     text)
                                    .View());
    }

    void ConstructWebGLContextEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::WebGLContextEvent, dictionary);
        const javascript::Value message = GetInitMember(dictionary, "statusMessage");
        // As with a close reason, an undefined message keeps what the record already held, and
        // null becomes the text "null".
        if (!message.IsUndefined())
            StoreEventValue(record.statusMessage, ToScalarValueString(runtime, message));
    }

    void ConstructFormDataEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::FormDataEvent, dictionary);
        const javascript::Value formData = GetInitMember(dictionary, "formData");
        // There is no branch for an absent member: undefined and null go through the same test as
        // other values, which makes formData required.
        if (!IsFormDataValue(formData))
            context->runtime->ThrowTypeError("Failed to construct 'FormDataEvent': Failed to read the 'formData' "
                                             "property from 'FormDataEventInit': The provided value is not of type "
                                             "'FormData'.");
        StoreEventValue(record.formData, formData);
    }

    // The faces of the sequence, each a FontFace.
    void ConstructFontFaceSetLoadEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::FontFaceSetLoadEvent, dictionary);
        const core::StringView prefix =
            "Failed to construct 'FontFaceSetLoadEvent': Failed to read the 'fontfaces' property from 'FontFaceSetLoadEventInit'";
        const javascript::Value value = GetInitMember(dictionary, "fontfaces");
        // Faces are gathered in a local list so that the record's payload is set once, after the
        // whole sequence has been checked. A bad item partway through throws before the payload is
        // touched.
        core::Array<javascript::Value> faces;
        if (!value.IsUndefined())
        {
            javascript::Value method;
            // Follows the same sequence rule as ReadPointerEventSequence: one lookup of the
            // iterator method, and no strings or other primitives.
            if (value.IsObject())
                method = javascript::GetMethod(runtime, value, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
            if (!value.IsObject() || method.IsUndefined())
                runtime->ThrowTypeError(
                    core::FormatToString("{0}: The provided value cannot be converted to a sequence.", prefix).View());
            javascript::IteratorRecord iterator = javascript::GetIteratorFromMethod(runtime, value, method);
            javascript::Value item;
            while (javascript::IteratorStepValue(runtime, iterator, item))
            {
                if (!IsFontFaceObject(item))
                    runtime->ThrowTypeError(core::FormatToString("{0}: Failed to convert value to 'FontFace'.", prefix).View());
                faces.PushBack(item);
            }
        }
        // Runs for an omitted member too, so the payload is then a frozen empty array and not
        // null.
        StoreEventValue(record.payload, MakeFrozenArray(runtime, faces));
    }

    // A track is optional, with null and undefined both stored as null. A given one must be an
    // event target whose targetKind equals the constant below, and the original script value is
    // what gets stored.
    void ConstructTrackEvent(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Value dictionary;
        EventRecord& record = BeginEventConstruction(out, context, EventKind::TrackEvent, dictionary);
        const javascript::Value track = GetInitMember(dictionary, "track");
        if (track.IsNullish())
        {
            StoreEventValue(record.payload, javascript::Value::Null());
            return;
        }
        constexpr uint8_t TextTrackTargetKind = 15;
        // The cell kind is tested before the cast because AsCell returns a general cell, and the
        // static_cast to Object checks nothing itself. A value that fails either test becomes a
        // null target and reaches the same error as an object of the wrong kind.
        EventTargetObject* target = track.IsObject() && track.AsCell()->GetCellKind() == javascript::CellKind::Object
                                        ? AsEventTargetObject(static_cast<javascript::Object*>(track.AsCell()))
                                        : nullptr;
        if (target == nullptr || target->targetKind != TextTrackTargetKind)
            context->runtime->ThrowTypeError("Failed to construct 'TrackEvent': Failed to read the 'track' property from "
                                             "'TrackEventInit': The provided value is not of type '(AudioTrack or "
                                             "TextTrack or VideoTrack)'.");
        StoreEventValue(record.payload, track);
    }
}
