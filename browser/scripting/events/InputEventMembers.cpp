/*
 * Puts read-only accessors, two list methods and a few numeric constants on the prototypes of the
 * input event interfaces. InstallInputEventMembers holds constant tables that pair a script name
 * with a native getter, and DefineInputMembers turns the rows into accessors. Most getters are
 * template instances that name an event kind and an EventRecord field: when script reads the
 * property, UnwrapEvent takes the record from the receiver for that kind, and the field becomes a
 * script value. The getters keep no state of their own, and an interface whose prototype is null
 * is passed over.
 */
#include "browser/scripting/events/InputEventMembers.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // There is no Writable here because these are accessors: a member is read-only through its
        // missing setter, not through an attribute.
        constexpr uint8_t InputMemberAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // The kind and the field are template arguments, so an instance is a plain function whose
        // address fits a table row and needs no data per member. Integers of 32 bits and floats
        // widen to double exactly, which also shows a float's rounding: a pressure stored as 0.1f
        // reads as 0.10000000149011612 in script.
        template <uint8_t Kind, typename T, T EventRecord::*Field>
        void InputNumberGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(static_cast<double>(UnwrapEvent(*context, Kind).*Field));
        }

        template <uint8_t Kind, bool EventRecord::*Field>
        void InputFlagGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(UnwrapEvent(*context, Kind).*Field);
        }

        // For members that script expects to be strings, such as key or pointerType. The empty
        // string is made only when the field is undefined; a null stored in the field would be
        // returned as null.
        template <uint8_t Kind, javascript::Value EventRecord::*Field>
        void InputValueGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const javascript::Value& value = UnwrapEvent(*context, Kind).*Field;
            // Fields never filled read as the interface's empty default.
            *out = value.IsUndefined() ? javascript::Value::FromStringRef(context->runtime->StringFromUtf8(core::StringView()))
                                       : value;
        }

        // For members that hold an object or nothing. Undefined marks a field that was not filled,
        // and script sees null for it, never undefined.
        template <uint8_t Kind, javascript::Value EventRecord::*Field>
        void InputObjectGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const javascript::Value& value = UnwrapEvent(*context, Kind).*Field;
            *out = value.IsUndefined() ? javascript::Value::Null() : value;
        }


        // Text that may be missing, so it can't use InputValueGetter: that would turn an undefined
        // field into an empty string, while data has to read as null.
        void InputDataGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const javascript::Value& value = UnwrapEvent(*context, EventKind::InputEvent).data;
            *out = value.IsUndefined() ? javascript::Value::Null() : value;
        }

        // Builds the array for both list methods from the events stored in the record. The array
        // is new, but its elements are the stored event values, so two calls give different arrays
        // with the same events in them. With nothing stored the result is an empty array.
        void ListCoalesced(javascript::Value* out, javascript::CallContext* context, bool predicted)
        {
            // The receiver is checked first, so a wrong one throws before an array is made.
            const EventRecord& record = UnwrapEvent(*context, EventKind::PointerEvent);
            javascript::Runtime* runtime = context->runtime;
            const javascript::CellRef array = runtime->NewArray();
            javascript::Object* list = array.As<javascript::Object>();
            *out = javascript::Value::FromCell(list);
            // The elements are set under their interned decimal index, "0", "1" and so on, in the
            // order in which the events were pushed to the record.
            const core::Array<javascript::Value>& events = predicted ? record.predicted : record.coalesced;
            for (uint64_t i = 0; i < events.Count(); ++i)
                list->SetByName(runtime->InternIndex(static_cast<uint32_t>(i))->ToUtf8().View(), events[i]);
        }

        void GetCoalescedEventsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ListCoalesced(out, context, false);
        }

        void GetPredictedEventsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ListCoalesced(out, context, true);
        }

        // A row of the tables below. It has no place for a setter, so whatever is installed from a
        // row is read-only.
        struct InputMember
        {
            const char* name;
            javascript::NativeCallback getter;
        };

        // The count must not exceed the rows of the table, since the loop trusts it. A null
        // prototype is accepted and skipped, which lets callers pass the result of
        // InterfacePrototype straight in.
        void DefineInputMembers(javascript::Runtime* runtime, javascript::Object* prototype, const InputMember* members,
                                uint64_t count)
        {
            if (prototype == nullptr)
                return;
            for (uint64_t i = 0; i < count; ++i)
                runtime->DefineNativeAccessor(prototype, members[i].name, members[i].getter, nullptr,
                                              InputMemberAttributes, nullptr);
        }

        // A constant's value is its place in the list, so the order of the names matters:
        // DOM_DELTA_LINE stands second and becomes 1. With Enumerable as the only attribute,
        // script can neither overwrite nor delete the constants.
        void DefineConstants(javascript::Object* prototype, const char* const* names, uint32_t count)
        {
            if (prototype == nullptr)
                return;
            javascript::Value constructor;
            // The constructor is found through the prototype, so the two must be linked before
            // this runs. If the property holds no object, only the prototype gets the constants.
            prototype->GetByName(constructor, "constructor");
            for (uint32_t i = 0; i < count; ++i)
            {
                prototype->DefineDataProperty(names[i], javascript::Value::Number(i), javascript::PropertyAttribute::Enumerable);
                if (constructor.IsObject())
                    static_cast<javascript::Object*>(constructor.AsCell())
                        ->DefineDataProperty(names[i], javascript::Value::Number(i), javascript::PropertyAttribute::Enumerable);
            }
        }

        using InputRecord = EventRecord;
        namespace InputKinds = EventKind;
    }

    // The tables are static because they hold only names and function addresses; the same rows
    // serve whichever window is passed in.
    void InstallInputEventMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        static const InputMember mouse[] = {
            {"movementX", &InputNumberGetter<InputKinds::MouseEvent, double, &InputRecord::movementX>},
            {"movementY", &InputNumberGetter<InputKinds::MouseEvent, double, &InputRecord::movementY>},
        };
        // The last argument is the row count written by hand, so adding a row here means raising
        // it too; the longer tables compute it with sizeof.
        DefineInputMembers(runtime, InterfacePrototype(window, EventInterfaceId(InputKinds::MouseEvent)), mouse, 2);

        static const InputMember pointer[] = {
            {"pointerId", &InputNumberGetter<InputKinds::PointerEvent, int32_t, &InputRecord::pointerId>},
            {"width", &InputNumberGetter<InputKinds::PointerEvent, double, &InputRecord::width>},
            {"height", &InputNumberGetter<InputKinds::PointerEvent, double, &InputRecord::height>},
            {"pressure", &InputNumberGetter<InputKinds::PointerEvent, float, &InputRecord::pressure>},
            {"tangentialPressure", &InputNumberGetter<InputKinds::PointerEvent, float, &InputRecord::tangentialPressure>},
            {"tiltX", &InputNumberGetter<InputKinds::PointerEvent, int32_t, &InputRecord::tiltX>},
            {"tiltY", &InputNumberGetter<InputKinds::PointerEvent, int32_t, &InputRecord::tiltY>},
            {"twist", &InputNumberGetter<InputKinds::PointerEvent, int32_t, &InputRecord::twist>},
            {"altitudeAngle", &InputNumberGetter<InputKinds::PointerEvent, double, &InputRecord::altitudeAngle>},
            {"azimuthAngle", &InputNumberGetter<InputKinds::PointerEvent, double, &InputRecord::azimuthAngle>},
            {"pointerType", &InputValueGetter<InputKinds::PointerEvent, &InputRecord::pointerType>},
            {"isPrimary", &InputFlagGetter<InputKinds::PointerEvent, &InputRecord::isPrimary>},
            {"persistentDeviceId", &InputNumberGetter<InputKinds::PointerEvent, int32_t, &InputRecord::persistentDeviceId>},
        };
        javascript::Object* pointerPrototype = InterfacePrototype(window, EventInterfaceId(InputKinds::PointerEvent));
        DefineInputMembers(runtime, pointerPrototype, pointer, sizeof pointer / sizeof pointer[0]);
        // DefineInputMembers checks for null itself, but the two methods are defined directly and
        // need their own test.
        if (pointerPrototype != nullptr)
        {
            DefineMethod(runtime, pointerPrototype, "getCoalescedEvents", &GetCoalescedEventsMethod, 0);
            DefineMethod(runtime, pointerPrototype, "getPredictedEvents", &GetPredictedEventsMethod, 0);
        }

        static const InputMember wheel[] = {
            {"deltaX", &InputNumberGetter<InputKinds::WheelEvent, double, &InputRecord::deltaX>},
            {"deltaY", &InputNumberGetter<InputKinds::WheelEvent, double, &InputRecord::deltaY>},
            {"deltaZ", &InputNumberGetter<InputKinds::WheelEvent, double, &InputRecord::deltaZ>},
            {"deltaMode", &InputNumberGetter<InputKinds::WheelEvent, uint32_t, &InputRecord::deltaMode>},
        };
        javascript::Object* wheelPrototype = InterfacePrototype(window, EventInterfaceId(InputKinds::WheelEvent));
        DefineInputMembers(runtime, wheelPrototype, wheel, 4);
        // Gives 0 for pixels, 1 for lines and 2 for pages, the values that deltaMode is compared
        // with in script.
        static const char* const deltaModes[] = {"DOM_DELTA_PIXEL", "DOM_DELTA_LINE", "DOM_DELTA_PAGE"};
        DefineConstants(wheelPrototype, deltaModes, 3);

        static const InputMember focus[] = {
            {"relatedTarget", &InputObjectGetter<InputKinds::FocusEvent, &InputRecord::relatedTarget>},
        };
        DefineInputMembers(runtime, InterfacePrototype(window, EventInterfaceId(InputKinds::FocusEvent)), focus, 1);

        static const InputMember keyboard[] = {
            {"key", &InputValueGetter<InputKinds::KeyboardEvent, &InputRecord::key>},
            {"code", &InputValueGetter<InputKinds::KeyboardEvent, &InputRecord::code>},
            {"location", &InputNumberGetter<InputKinds::KeyboardEvent, uint32_t, &InputRecord::location>},
            {"ctrlKey", &InputFlagGetter<InputKinds::KeyboardEvent, &InputRecord::ctrlKey>},
            {"shiftKey", &InputFlagGetter<InputKinds::KeyboardEvent, &InputRecord::shiftKey>},
            {"altKey", &InputFlagGetter<InputKinds::KeyboardEvent, &InputRecord::altKey>},
            {"metaKey", &InputFlagGetter<InputKinds::KeyboardEvent, &InputRecord::metaKey>},
            {"repeat", &InputFlagGetter<InputKinds::KeyboardEvent, &InputRecord::repeat>},
            {"isComposing", &InputFlagGetter<InputKinds::KeyboardEvent, &InputRecord::isComposing>},
            {"charCode", &InputNumberGetter<InputKinds::KeyboardEvent, uint32_t, &InputRecord::charCode>},
            {"keyCode", &InputNumberGetter<InputKinds::KeyboardEvent, uint32_t, &InputRecord::keyCode>},
        };
        javascript::Object* keyboardPrototype = InterfacePrototype(window, EventInterfaceId(InputKinds::KeyboardEvent));
        DefineInputMembers(runtime, keyboardPrototype, keyboard, sizeof keyboard / sizeof keyboard[0]);
        // Gives 0 to 3 in this order, matching the location member: the numeric keypad is 3.
        static const char* const locations[] = {"DOM_KEY_LOCATION_STANDARD", "DOM_KEY_LOCATION_LEFT",
                                                "DOM_KEY_LOCATION_RIGHT", "DOM_KEY_LOCATION_NUMPAD"};
        DefineConstants(keyboardPrototype, locations, 4);

        // isComposing appears here as well as in the keyboard table because an instance is tied to
        // one event kind; both read the same record field.
        static const InputMember input[] = {
            {"data", &InputDataGetter},
            {"isComposing", &InputFlagGetter<InputKinds::InputEvent, &InputRecord::isComposing>},
            {"inputType", &InputValueGetter<InputKinds::InputEvent, &InputRecord::inputType>},
        };
        DefineInputMembers(runtime, InterfacePrototype(window, EventInterfaceId(InputKinds::InputEvent)), input, 3);

        // The submitter has no field of its own: DispatchSubmit stores it in payload, and this
        // getter must read the same one.
        static const InputMember submit[] = {
            {"submitter", &InputObjectGetter<InputKinds::SubmitEvent, &InputRecord::payload>},
        };
        DefineInputMembers(runtime, InterfacePrototype(window, EventInterfaceId(InputKinds::SubmitEvent)), submit, 1);
        static const InputMember formData[] = {
            {"formData", &InputObjectGetter<InputKinds::FormDataEvent, &InputRecord::formData>},
        };
        DefineInputMembers(runtime, InterfacePrototype(window, EventInterfaceId(InputKinds::FormDataEvent)), formData, 1);
    }
}
