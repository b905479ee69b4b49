// Screen, ScreenOrientation and the window geometry members. Every value is read anew from the top
// page's screen record, which the application keeps current; scripts can change none of it.

#include "browser/Page.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace screen_impl
    {
        constexpr uint32_t ScreenInterfaceId = 177;
        constexpr uint32_t ScreenOrientationInterfaceId = 178;
        // Set on every ScreenOrientationObject and compared in AsOrientation before its downcast,
        // so no other event target class may use the same number.
        constexpr uint8_t ScreenOrientationTargetKind = 4;
        constexpr uint8_t Getter = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        constexpr uint8_t TypeErrorKind = static_cast<uint8_t>(javascript::ErrorKind::TypeError);
        // Identifies screen objects by its address; ScreenObject stores it and ScreenReceiver asks
        // for it. The value plays no part.
        const uint8_t ScreenTag = 0;

        // Holds no screen values, only the realm through which each getter finds the window again.
        // When that lookup yields no window, the object stays usable and its getters read the
        // empty record.
        class ScreenObject final : public javascript::Object
        {
        public:
            ScreenObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : javascript::Object(runtime, prototype), realm(runtime->CurrentRealm())
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&ScreenTag));
            }

            // Reports the cells this object refers to, so that the collector sees them. A new
            // field that can hold a cell needs a line here and one in Clear.
            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                // The reference is empty once Clear has run, so it is tested before the visit.
                if (realm.Get() != nullptr)
                    visitor.VisitCell(realm.Get());
                if (orientation.IsObject())
                    visitor.VisitCell(orientation.AsCell());
            }

            void Clear() noexcept override
            {
                javascript::Object::Clear();
                // Both references are moved into locals, which release them at the end of the
                // function. By then the fields are already empty, so code run by a release cannot
                // reach the old cells through this object.
                javascript::CellRef doomedRealm(static_cast<javascript::CellRef&&>(realm));
                javascript::Value doomed(static_cast<javascript::Value&&>(orientation));
                orientation = javascript::Value();
            }

            core::StringView ClassName() override { return "Screen"; }

            javascript::CellRef realm;
            // Filled in by CreateScreenObjects after construction, because the orientation object
            // is a cell of its own that is allocated later.
            javascript::Value orientation;
        };

        class ScreenOrientationObject final : public EventTargetObject
        {
        public:
            ScreenOrientationObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), ScreenOrientationTargetKind)
            {
            }

            void Trace(javascript::Visitor& visitor) override
            {
                EventTargetObject::Trace(visitor);
                if (onchange.IsObject())
                    visitor.VisitCell(onchange.AsCell());
            }

            void Clear() noexcept override
            {
                EventTargetObject::Clear();
                // Same pattern as in ScreenObject, but the field goes back to null and not
                // undefined, the value that stands for no handler.
                javascript::Value doomed(static_cast<javascript::Value&&>(onchange));
                onchange = javascript::Value::Null();
            }

            core::StringView ClassName() override { return "ScreenOrientation"; }

            // Holds null or an object, never another kind of value; OnChangeSetter keeps it so.
            javascript::Value onchange = javascript::Value::Null();
        };

        // The record's values: zeros (colour depth 24, scale 1) for a window without a page.
        PageScreen ScreenInfoOf(const ScriptWindow* window)
        {
            if (window == nullptr || window->page == nullptr)
            {
                // Only the rectangles are overwritten; the colour depth and the scale keep the
                // defaults of PageScreen.
                PageScreen none;
                none.screen = none.available = none.window = {0, 0, 0, 0};
                return none;
            }
            // Taken from the top page, so a frame reports the same screen and window box as the
            // page that contains it. The result is a copy for one read, which no getter keeps.
            return window->page->TopPage()->Screen();
        }

        // Null means the reference is empty or the realm has no window any more. Callers differ in
        // what they make of it: value getters fall back to the empty record, unlock throws and
        // lock rejects with InvalidStateError.
        ScriptWindow* WindowOfRealmRef(const javascript::CellRef& realm)
        {
            const javascript::Realm* record = realm.As<javascript::Realm>();
            return record != nullptr ? ScriptEngine::WindowOfRealm(record) : nullptr;
        }

        // Halves go up, towards positive infinity: 1279.5 gives 1280 and -1.5 gives -1, where
        // std::round would give -2. The difference shows in positions, which can be negative.
        javascript::Value Rounded(float value) { return javascript::Value::Number(std::floor(value + 0.5)); }

        ScreenObject* ScreenReceiver(const javascript::CallContext& context)
        {
            return ReceiverWithTag<ScreenObject>(context, &ScreenTag);
        }

        // Returns null for a wrong value instead of throwing, because LockMethod has to answer a
        // wrong receiver with a rejected promise. The cell kind is tested before the cast to
        // Object, and the target kind before the cast to the final type.
        ScreenOrientationObject* AsOrientation(const javascript::Value& value)
        {
            if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                return nullptr;
            EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
            return target != nullptr && target->targetKind == ScreenOrientationTargetKind
                       ? static_cast<ScreenOrientationObject*>(target)
                       : nullptr;
        }

        // The throwing form, for members that return no promise. The result is never null.
        ScreenOrientationObject* OrientationReceiver(const javascript::CallContext& context)
        {
            ScreenOrientationObject* orientation = AsOrientation(*context.thisValue);
            if (orientation == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return orientation;
        }

        // The underlying type is uintptr_t because the value travels through the accessor's data
        // pointer and is cast back in ScreenFieldGetter.
        enum class ScreenField : uintptr_t
        {
            AvailWidth,
            AvailHeight,
            Width,
            Height,
            ColorDepth,
            AvailLeft,
            AvailTop,
        };

        void ScreenFieldGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The receiver is checked before anything is read. A screen whose window is gone still
            // answers, with 0 for the sizes and positions.
            const PageScreen info = ScreenInfoOf(WindowOfRealmRef(ScreenReceiver(*context)->realm));
            switch (static_cast<ScreenField>(reinterpret_cast<uintptr_t>(context->data)))
            {
            case ScreenField::AvailWidth: *out = Rounded(info.available.width); break;
            case ScreenField::AvailHeight: *out = Rounded(info.available.height); break;
            case ScreenField::Width: *out = Rounded(info.screen.width); break;
            case ScreenField::Height: *out = Rounded(info.screen.height); break;
            // A plain number from the record that needs no rounding; "colorDepth" and "pixelDepth"
            // both end here.
            case ScreenField::ColorDepth: *out = javascript::Value::Number(info.colourDepth); break;
            case ScreenField::AvailLeft: *out = Rounded(info.available.x); break;
            case ScreenField::AvailTop: *out = Rounded(info.available.y); break;
            }
        }

        void OrientationGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = ScreenReceiver(*context)->orientation;
        }

        void TypeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScreenOrientationObject* orientation = OrientationReceiver(*context);
            // Compares the full screen, not the available area or the window box. The test is
            // strict: 1080 by 1920 is portrait, while a square screen and the all-zero record
            // count as landscape.
            const PageScreen info = ScreenInfoOf(WindowOfRealmRef(orientation->realm));
            *out = StringValue(context->runtime, info.screen.height > info.screen.width ? "portrait-primary"
                                                                                       : "landscape-primary");
        }

        void AngleGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Called only for its exception on a wrong receiver. The angle is 0 whatever
            // TypeGetter reports, portrait included.
            OrientationReceiver(*context);
            *out = javascript::Value::Number(0);
        }

        void OnChangeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = OrientationReceiver(*context)->onchange;
        }

        // Nothing ever fires "change": the value is only kept.
        void OnChangeSetter(javascript::Value*, javascript::CallContext* context)
        {
            ScreenOrientationObject* orientation = OrientationReceiver(*context);
            const javascript::Value& value = *context->Argument(0);
            // Any object is kept, whether it can be called or not; a number, a string or undefined
            // clears the handler to null.
            orientation->onchange = value.IsObject() ? value : javascript::Value::Null();
        }

        // Only selects the error that lock rejects with: a listed word leads on to the window
        // test, any other text to a TypeError.
        bool IsOrientationLockType(core::StringView text)
        {
            static const char* const Types[] = {"any",
                                                "natural",
                                                "landscape",
                                                "portrait",
                                                "portrait-primary",
                                                "portrait-secondary",
                                                "landscape-primary",
                                                "landscape-secondary"};
            for (const char* type : Types)
                if (text == core::StringView(type))
                    return true;
            return false;
        }

        // Every outcome is a rejection: the screen cannot be locked.
        void LockMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // Created and stored as the return value first, so every failure below can be reported
            // through it. Each branch only fills in the reason, and the single RejectPromise at
            // the end settles the promise before the method returns.
            const javascript::CellRef promise = runtime->NewPromise();
            auto* settled = promise.As<javascript::PromiseObject>();
            *out = javascript::Value::FromCell(settled);
            ScreenOrientationObject* orientation = AsOrientation(*context->thisValue);
            javascript::Value reason;
            // Builds the error as a value and throws nothing, since the reason goes to the
            // promise.
            const auto typeError = [runtime](core::StringView message) {
                return javascript::Value(runtime->NewError(TypeErrorKind, message));
            };
            // The order fixes which error wins: receiver, argument count, conversion, word, then
            // window. So lock("sideways") gives the TypeError even on an object without a window.
            if (orientation == nullptr)
                reason = typeError("Illegal invocation");
            else if (context->count == 0)
                reason = typeError("Failed to execute 'lock' on 'ScreenOrientation': 1 argument required, but only 0 "
                                   "present.");
            else
            {
                core::String text;
                // Stays false when the conversion throws. The branches after the try all test it,
                // so the script's own exception is not replaced by another reason.
                bool converted = false;
                try
                {
                    // May run script through the argument's toString, so the window is looked up
                    // only afterwards.
                    text = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
                    converted = true;
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    reason = thrown.GetValue();
                }
                // For example, lock("sideways") ends here with a TypeError, while lock("portrait")
                // gives NotSupportedError with a window and InvalidStateError without one.
                if (converted && !IsOrientationLockType(text.View()))
                    reason = typeError(core::FormatToString("Failed to execute 'lock' on 'ScreenOrientation': The "
                                                            "provided value '{0}' is not a valid enum value of type "
                                                            "OrientationLockType.",
                                                            text.View())
                                           .View());
                else if (converted && WindowOfRealmRef(orientation->realm) != nullptr)
                    reason = NewDOMException(runtime, "NotSupportedError",
                                             "Failed to execute 'lock' on 'ScreenOrientation': screen.orientation.lock() "
                                             "is not available on this device.");
                else if (converted)
                    reason = NewDOMException(runtime, "InvalidStateError",
                                             "Failed to execute 'lock' on 'ScreenOrientation': The object is no longer "
                                             "associated to a document.");
            }
            runtime->RejectPromise(settled, reason);
        }

        void UnlockMethod(javascript::Value*, javascript::CallContext* context)
        {
            // With a window this does nothing, as no lock can exist. Errors are thrown at the call
            // because the method returns no promise.
            ScreenOrientationObject* orientation = OrientationReceiver(*context);
            if (WindowOfRealmRef(orientation->realm) == nullptr)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'unlock' on 'ScreenOrientation': The object is no longer "
                                  "associated to a document.");
        }

        // The window of a geometry member's receiver, or null (all zeros) when it has none.
        ScriptWindow* GeometryWindow(const javascript::CallContext& context)
        {
            // Kept outside the try block: an exception for a wrong receiver has to reach the
            // script, while a failed window lookup below is swallowed and read as zeros.
            CheckGlobalReceiver(context);
            try
            {
                return &WindowOfReceiver(context);
            }
            catch (const javascript::ThrownValue&)
            {
                return nullptr;
            }
        }

        // Names the part of the window box a member reads. Unlike ScreenField it is not passed as
        // accessor data, as that slot holds the member's name.
        enum class WindowField : uintptr_t
        {
            X,
            Y,
            Width,
            Height,
        };

        struct GeometryMember
        {
            const char* name;
            WindowField field;
        };
        // Serves both as the install list and as the lookup table of WindowGeometryGetter. Two
        // pairs are aliases: "screenX" with "screenLeft" and "screenY" with "screenTop".
        const GeometryMember GeometryMembers[] = {
            {"screenX", WindowField::X},       {"screenLeft", WindowField::X},
            {"screenY", WindowField::Y},       {"screenTop", WindowField::Y},
            {"outerWidth", WindowField::Width}, {"outerHeight", WindowField::Height},
        };

        // The data word is the member's name (the replacing setter needs it), one of the table's.
        void WindowGeometryGetter(javascript::Value* out, javascript::CallContext* context)
        {
            WindowField field = WindowField::X;
            // Compares addresses, not text: the accessor data is the very pointer stored in the
            // table. An equal string from elsewhere need not match and would then read as X, the
            // initial value.
            for (const GeometryMember& member : GeometryMembers)
                if (member.name == context->data)
                    field = member.field;
            // Without a window the record is all zeros, so "outerWidth" reads 0 instead of
            // throwing.
            const PageScreen info = ScreenInfoOf(GeometryWindow(*context));
            const core::Rect<float>& box = info.window;
            switch (field)
            {
            case WindowField::X: *out = Rounded(box.x); break;
            case WindowField::Y: *out = Rounded(box.y); break;
            case WindowField::Width: *out = Rounded(box.width); break;
            case WindowField::Height: *out = Rounded(box.height); break;
            }
        }

        // The window neither moves nor changes size; the four methods share one callback, so the
        // count message names 'moveTo' for all of them.
        void MoveOrResizeMethod(javascript::Value*, javascript::CallContext* context)
        {
            CheckGlobalReceiver(*context);
            CheckArgumentCount(*context, 2, "moveTo", "Window");
            // The numbers are dropped, but the conversions stay visible to scripts: a valueOf
            // method runs and its exception propagates. They go from left to right, so if the
            // first one throws, the second argument is not converted.
            javascript::ToNumber(context->runtime, context->arguments[0]);
            javascript::ToNumber(context->runtime, context->arguments[1]);
        }

        void ScreenGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Null until CreateScreenObjects has stored the object, and for good if that function
            // found a prototype absent. Unlike the geometry getters, this one lets an exception of
            // WindowOfReceiver reach the script.
            javascript::Object* screen = WindowOfReceiver(*context).screen.As<javascript::Object>();
            *out = screen != nullptr ? javascript::Value::FromCell(screen) : javascript::Value::Null();
        }
    }

    void InstallScreen(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace screen_impl;
        javascript::Object* screen = InterfacePrototype(window, ScreenInterfaceId);
        javascript::Object* orientation = InterfacePrototype(window, ScreenOrientationInterfaceId);
        // Returns before anything is defined, so without both prototypes the global gets no
        // geometry members and no move or resize methods either.
        if (screen == nullptr || orientation == nullptr)
            return;
        struct FieldMember
        {
            const char* name;
            ScreenField field;
        };
        // "pixelDepth" has no field of its own and shares ColorDepth, so the two cannot differ.
        static const FieldMember Fields[] = {
            {"availWidth", ScreenField::AvailWidth}, {"availHeight", ScreenField::AvailHeight},
            {"width", ScreenField::Width},           {"height", ScreenField::Height},
            {"colorDepth", ScreenField::ColorDepth}, {"pixelDepth", ScreenField::ColorDepth},
            {"availLeft", ScreenField::AvailLeft},   {"availTop", ScreenField::AvailTop},
        };
        // The enumerator itself is stored as the data pointer: AvailHeight travels as 1, and
        // AvailWidth as 0, a null pointer that is valid here. The getter casts it back and never
        // dereferences it.
        for (const FieldMember& member : Fields)
            runtime->DefineNativeAccessor(screen, member.name, &ScreenFieldGetter, nullptr, Getter,
                                          reinterpret_cast<void*>(static_cast<uintptr_t>(member.field)));
        runtime->DefineNativeAccessor(screen, "orientation", &OrientationGetter, nullptr, Getter, nullptr);

        DefineMethod(runtime, orientation, "lock", &LockMethod, 1);
        DefineMethod(runtime, orientation, "unlock", &UnlockMethod, 0);
        runtime->DefineNativeAccessor(orientation, "type", &TypeGetter, nullptr, Getter, nullptr);
        runtime->DefineNativeAccessor(orientation, "angle", &AngleGetter, nullptr, Getter, nullptr);
        runtime->DefineNativeAccessor(orientation, "onchange", &OnChangeGetter, &OnChangeSetter, Getter, nullptr);

        // The geometry members go on the global object itself and not on a prototype.
        javascript::Object* global = window.GlobalObject();
        // Must pass the table's own name pointer, since WindowGeometryGetter finds the field by
        // that address. The table is constant and lasts as long as the program, so the accessor
        // can keep the pointer.
        for (const GeometryMember& member : GeometryMembers)
            runtime->DefineNativeAccessor(global, member.name, &WindowGeometryGetter, &ReplaceWindowProperty, Getter,
                                          const_cast<char*>(member.name));
        for (const char* name : {"moveTo", "moveBy", "resizeTo", "resizeBy"})
            DefineMethod(runtime, global, name, &MoveOrResizeMethod, 2);
    }

    void CreateScreenObjects(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace screen_impl;
        javascript::Object* screenPrototype = InterfacePrototype(window, ScreenInterfaceId);
        javascript::Object* orientationPrototype = InterfacePrototype(window, ScreenOrientationInterfaceId);
        if (screenPrototype == nullptr || orientationPrototype == nullptr)
            return;
        // Both constructors take the runtime's current realm, so the realm of this window must be
        // current during the call. With another one, the objects would report the screen of that
        // realm's window.
        ScreenObject* screen = runtime->GetHeap().NewCell<ScreenObject>(runtime, screenPrototype);
        // Keeps the new screen alive while the orientation object is allocated, as nothing else
        // refers to it yet.
        const javascript::CellRef held(screen);
        screen->orientation = javascript::Value::FromCell(
            runtime->GetHeap().NewCell<ScreenOrientationObject>(runtime, orientationPrototype));
        // Stored last, so ScreenGetter cannot hand out a screen that still lacks its orientation.
        window.screen = held;
    }

    void DefineScreenMember(javascript::Runtime* runtime, javascript::Object* global)
    {
        // The getter looks the object up at each read, so this may run before CreateScreenObjects.
        // The data word is the member's name, as for the geometry members that share
        // ReplaceWindowProperty; ScreenGetter itself ignores it.
        runtime->DefineNativeAccessor(global, "screen", &screen_impl::ScreenGetter, &ReplaceWindowProperty,
                                      screen_impl::Getter, const_cast<char*>("screen"));
    }
}
