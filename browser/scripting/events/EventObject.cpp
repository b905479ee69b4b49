/*
 * Implements the script objects behind events and plain event targets. An event's kind number
 * indexes a static table with its name, interface id and parent kind; receiver checks walk the
 * parents through that table. Each class stores the address of its own ClassTag as the object's
 * extension, and the As functions compare that address before they cast. Trace and Clear connect
 * the script values held by these objects to the garbage collector.
 */
#include "browser/scripting/events/EventObject.h"

#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Only the addresses of these tags matter. Both hold 0, yet they are distinct objects, so one
    // class is never taken for the other.
    const uint8_t EventObject::ClassTag = 0;
    const uint8_t EventTargetObject::ClassTag = 0;

    namespace
    {
        struct EventKindRow
        {
            const char* name;
            uint32_t interfaceId;
            // The index of another row in the same table. Row 0 names itself and ends the chain.
            uint8_t parent;
        };

        // The row order must match the EventKind numbers, since the kind is used directly as the
        // index. A row inserted in the middle shifts the later ones and breaks the parent numbers.
        // A row left out at the end would be filled with zeros and have a null name.
        constexpr EventKindRow EventKinds[EventKind::Count] = {
            {"Event", 0, 0},
            {"UIEvent", 1, 0},
            {"MouseEvent", 2, 1},
            {"ErrorEvent", 48, 0},
            {"PromiseRejectionEvent", 49, 0},
            {"FocusEvent", 55, 1},
            {"HashChangeEvent", 80, 0},
            {"CustomEvent", 81, 0},
            {"PopStateEvent", 149, 0},
            {"KeyboardEvent", 159, 1},
            {"InputEvent", 160, 1},
            {"SubmitEvent", 161, 0},
            {"FormDataEvent", 162, 0},
            {"ProgressEvent", 172, 0},
            {"MessageEvent", 183, 0},
            {"WheelEvent", 189, 2},
            {"CompositionEvent", 190, 1},
            {"TextEvent", 191, 1},
            {"StorageEvent", 206, 0},
            {"IDBVersionChangeEvent", 212, 0},
            {"FontFaceSetLoadEvent", 227, 0},
            {"TrackEvent", 234, 0},
            {"ToggleEvent", 245, 0},
            {"CommandEvent", 246, 0},
            {"MediaQueryListEvent", 248, 0},
            {"PointerEvent", 252, 2},
            {"DragEvent", 253, 2},
            {"CloseEvent", 262, 0},
            {"TaskPriorityChangeEvent", 278, 0},
            {"BeforeUnloadEvent", 279, 0},
            {"OfflineAudioCompletionEvent", 293, 0},
            {"WebGLContextEvent", 315, 0},
            {"AudioProcessingEvent", 350, 0},
        };

        // Strings, numbers and other values that are not objects are passed over, so callers can
        // hand in a slot whatever it holds.
        void VisitIfObject(javascript::Visitor& visitor, const javascript::Value& value)
        {
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        }

        // Values go one at a time: each release may run destructors that reach the record.
        void DropValue(javascript::Value& value, javascript::Value replacement) noexcept
        {
            // The old value is moved out first and destroyed at the end of the function, when the
            // slot already holds its replacement. Code run by that release therefore never sees a
            // half-released slot.
            javascript::Value doomed(static_cast<javascript::Value&&>(value));
            value = static_cast<javascript::Value&&>(replacement);
        }
    }

    // A kind out of range gives 0, the same id as Event, so the result does not tell the two
    // apart.
    uint32_t EventInterfaceId(uint8_t kind) noexcept
    {
        return kind < EventKind::Count ? EventKinds[kind].interfaceId : 0;
    }

    uint8_t EventParentKind(uint8_t kind) noexcept
    {
        return kind < EventKind::Count ? EventKinds[kind].parent : 0;
    }

    core::StringView EventInterfaceName(uint8_t kind) noexcept
    {
        return kind < EventKind::Count ? core::StringView(EventKinds[kind].name) : core::StringView("Event");
    }

    // Tells whether a kind is the wanted one or derives from it. WheelEvent is row 15: asked for
    // UIEvent (1), the walk goes 15, 2, 1 and returns true; asked for KeyboardEvent (9), it goes
    // 15, 2, 1, 0 and returns false.
    bool EventKindIsA(uint8_t kind, uint8_t wanted) noexcept
    {
        // An unknown kind counts as a plain Event and must not reach the table.
        if (kind >= EventKind::Count)
            return wanted == 0;
        // At most three parent steps: MouseEvent kin, UIEvent, Event.
        for (int step = 0; step < 4; ++step)
        {
            // Tested before the check for the root, so that wanted 0 succeeds for every valid
            // kind.
            if (kind == wanted)
                return true;
            if (kind == 0)
                return false;
            kind = EventKinds[kind].parent;
        }
        return false;
    }

    // Gives the record its starting values: null for the object slots set here and one shared
    // empty string for the text slots. Fields not named here keep the defaults of the record type.
    EventObject::EventObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind)
        : javascript::Object(runtime, prototype)
    {
        record.kind = kind;
        const javascript::Value empty = javascript::Value::FromStringRef(runtime->StringFromUtf8(core::StringView()));
        record.type = empty;
        record.target = javascript::Value::Null();
        record.currentTarget = javascript::Value::Null();
        record.view = javascript::Value::Null();
        record.relatedTarget = javascript::Value::Null();
        record.message = empty;
        record.filename = empty;
        record.returnValue = empty;
        record.payload = javascript::Value::Null();
        record.offsetTarget = javascript::Value::Null();
        record.formData = javascript::Value::Null();
        record.newVersion = javascript::Value::Null(); // ---- event interfaces
        record.closeReason = empty;                   // ---- event interfaces
        record.statusMessage = empty;                 // ---- event interfaces
        // The starting data depends on the kind: null for MessageEvent, the empty string for
        // CompositionEvent and TextEvent. Other kinds, InputEvent among them, keep the record's
        // default.
        if (kind == EventKind::MessageEvent)
            record.data = javascript::Value::Null();
        else if (kind == EventKind::CompositionEvent || kind == EventKind::TextEvent)
            record.data = empty;
        SetKind(javascript::ObjectKind::Host);
        // The cast only satisfies the parameter type; the tag serves as an identity and is not
        // written here.
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    EventObject::~EventObject() = default;

    void EventObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        VisitIfObject(visitor, record.target);
        VisitIfObject(visitor, record.currentTarget);
        for (const javascript::Value& entry : record.path)
            VisitIfObject(visitor, entry);
        // These slots can hold any script value, primitive or object, so each one goes through the
        // object test.
        const javascript::Value* values[] = {&record.view,  &record.relatedTarget, &record.error,   &record.promise,
                                             &record.reason, &record.returnValue,  &record.payload, &record.key,
                                             &record.code,   &record.data,         &record.inputType, &record.pointerType,
                                             &record.offsetTarget, &record.formData,
                                             &record.messageOrigin, &record.lastEventId, &record.messageSource,
                                             &record.messagePorts};
        for (const javascript::Value* value : values)
            VisitIfObject(visitor, *value);
        for (const javascript::Value& entry : record.coalesced)
            VisitIfObject(visitor, entry);
        for (const javascript::Value& entry : record.predicted) // ---- event interfaces
            VisitIfObject(visitor, entry);
    }

    // Lets go of values that may refer back to this event, such as a payload object that stores
    // it, so that reference cycles come apart. The type, message and filename strings are left
    // alone.
    void EventObject::Clear() noexcept
    {
        javascript::Object::Clear();
        DropValue(record.target, javascript::Value::Null());
        DropValue(record.currentTarget, javascript::Value::Null());
        DropValue(record.view, javascript::Value::Null());
        DropValue(record.relatedTarget, javascript::Value::Null());
        // Entries leave one by one from the end. Each value is moved out and its slot removed
        // before the value is destroyed at the end of the loop body, so a destructor that reaches
        // the record finds a shorter but valid path.
        while (!record.path.IsEmpty())
        {
            javascript::Value doomed(static_cast<javascript::Value&&>(record.path[record.path.Count() - 1]));
            record.path.RemoveAt(record.path.Count() - 1);
        }
        record.pathFlags.Clear();
        while (!record.coalesced.IsEmpty())
        {
            javascript::Value doomed(static_cast<javascript::Value&&>(record.coalesced[record.coalesced.Count() - 1]));
            record.coalesced.RemoveAt(record.coalesced.Count() - 1);
        }
        while (!record.predicted.IsEmpty()) // ---- event interfaces
        {
            javascript::Value doomed(static_cast<javascript::Value&&>(record.predicted[record.predicted.Count() - 1]));
            record.predicted.RemoveAt(record.predicted.Count() - 1);
        }
        // view and relatedTarget are missing here because they were reset to null above, while
        // these slots fall back to a default value.
        javascript::Value* values[] = {&record.error, &record.promise, &record.reason, &record.returnValue,
                                       &record.payload, &record.key, &record.code, &record.data,
                                       &record.inputType, &record.pointerType, &record.offsetTarget,
                                       &record.formData, &record.messageOrigin, &record.lastEventId,
                                       &record.messageSource, &record.messagePorts};
        for (javascript::Value* value : values)
            DropValue(*value, javascript::Value());
    }

    core::StringView EventObject::ClassName()
    {
        return EventInterfaceName(record.kind);
    }

    // Returns null for a null object or one of another class. The tag comparison is what makes the
    // static cast valid.
    EventObject* AsEventObject(javascript::Object* object) noexcept
    {
        return object != nullptr && object->Extension() == &EventObject::ClassTag ? static_cast<EventObject*>(object)
                                                                                   : nullptr;
    }

    EventObject* AsEventObject(const javascript::Value& value) noexcept
    {
        // The cell kind is checked as well, because a value may pass IsObject while its cell is
        // not a javascript::Object, and the cast below needs one.
        if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
            return nullptr;
        return AsEventObject(static_cast<javascript::Object*>(value.AsCell()));
    }

    // Checks the receiver of an event member and returns its record. With MouseEvent wanted, a
    // WheelEvent passes and a KeyboardEvent raises the TypeError. The reference points into the
    // event object and is good only while that object lives.
    EventRecord& UnwrapEvent(const javascript::CallContext& context, uint8_t wanted)
    {
        EventObject* event = AsEventObject(*context.thisValue);
        // The throw has to leave the function, since event may be null and is dereferenced right
        // after.
        if (event == nullptr || !EventKindIsA(event->record.kind, wanted))
            context.runtime->ThrowTypeError("Illegal invocation");
        return event->record;
    }

    EventTargetObject::EventTargetObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                         javascript::Realm* madeIn, uint8_t kind)
        : javascript::Object(runtime, prototype), realm(madeIn), targetKind(kind)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    EventTargetObject::~EventTargetObject() = default;

    void EventTargetObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        // The realm is empty once Clear has run, so it is tested before the visit.
        if (realm)
            visitor.VisitCell(realm.Get());
    }

    void EventTargetObject::Clear() noexcept
    {
        javascript::Object::Clear();
        realm.Reset();
    }

    // Kind 1 is AbortSignal; every other number reads as a plain EventTarget.
    core::StringView EventTargetObject::ClassName()
    {
        return targetKind == 1 ? core::StringView("AbortSignal") : core::StringView("EventTarget");
    }

    // Compares with this class's own tag, so an EventObject passed here gives null.
    EventTargetObject* AsEventTargetObject(javascript::Object* object) noexcept
    {
        return object != nullptr && object->Extension() == &EventTargetObject::ClassTag
                   ? static_cast<EventTargetObject*>(object)
                   : nullptr;
    }
}
