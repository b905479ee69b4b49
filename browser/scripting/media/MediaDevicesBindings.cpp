// navigator.mediaDevices of a browser without capture devices: no device to list, a fixed set of
// supported constraints, and getUserMedia that checks its request and then finds nothing.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace media_devices_impl
    {
        // Both InstallMediaDevices and NewMediaDevicesObject look the prototype up by this id,
        // which is how objects made by the second come to have the methods installed by the first.
        constexpr uint32_t MediaDevicesInterfaceId = 269;
        // The constructor hands this kind to the base class and UnwrapMediaDevices compares it.
        // Another event target with the same kind would pass the receiver check.
        constexpr uint8_t MediaDevicesTargetKind = 23;

        class MediaDevicesObject final : public EventTargetObject
        {
        public:
            MediaDevicesObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), MediaDevicesTargetKind)
            {
            }

            core::StringView ClassName() override { return "MediaDevices"; }
        };

        // Returns quietly on a match and throws a TypeError otherwise, so it has to run before
        // anything else in a method. Where the throw ends up depends on the caller: inside
        // SettleLater's checks it rejects the promise, in GetSupportedConstraintsMethod it goes
        // straight to the script.
        void UnwrapMediaDevices(const javascript::CallContext& context)
        {
            const javascript::Value& receiver = *context.thisValue;
            // The cell kind is tested before the cast, since the static_cast to Object is valid
            // only for a cell that is one.
            if (receiver.IsObject() && receiver.AsCell()->GetCellKind() == javascript::CellKind::Object)
                if (EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(receiver.AsCell()));
                    target != nullptr && target->targetKind == MediaDevicesTargetKind)
                    return;
            context.runtime->ThrowTypeError("Illegal invocation");
        }

        // The current window, live; else what the promise rejects with is thrown.
        ScriptWindow& LiveWindow(const javascript::CallContext& context, core::StringView method)
        {
            ScriptWindow& window = CurrentWindowOrThrow(context);
            // A current window can be found and yet no longer be live; that case gets an
            // InvalidStateError whose text names the method passed in.
            if (!EngineOfRuntime(context.runtime).IsLiveWindow(window))
                ThrowDOMException(context.runtime, "InvalidStateError",
                                  core::FormatToString("Failed to execute '{0}' on 'MediaDevices': The document is not "
                                                       "fully active.",
                                                       method)
                                      .View());
            return window;
        }

        // Runs the checks; a throw rejects the promise, otherwise the settlement is queued on the
        // window they return.
        template <typename Checks, typename Settle>
        void SettleLater(javascript::Value* out, javascript::CallContext* context, Checks checks, Settle settle)
        {
            javascript::Runtime* runtime = context->runtime;
            // The promise goes into out before any check runs, so the script receives a promise
            // whether the checks pass or throw.
            javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            ScriptWindow* window = nullptr;
            try
            {
                // The checks run synchronously, inside the call, and may therefore use the call
                // context. The settle function runs later and must not, which is why it is handed
                // the runtime and the promise instead.
                window = &checks();
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // A failed check rejects at once and queues nothing, so settle never runs for it.
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
                return;
            }
            // Moving the reference into the task keeps hold of the promise until it is settled,
            // even if the script has dropped its own.
            EngineOfRuntime(runtime).QueueTask(window, [runtime, promise = static_cast<javascript::CellRef&&>(promise),
                                                        settle]() {
                settle(runtime, promise.As<javascript::PromiseObject>());
            });
        }

        void EnumerateDevicesMethod(javascript::Value* out, javascript::CallContext* context)
        {
            SettleLater(
                out, context,
                [context]() -> ScriptWindow& {
                    UnwrapMediaDevices(*context);
                    return LiveWindow(*context, "enumerateDevices");
                },
                [](javascript::Runtime* runtime, javascript::PromiseObject* promise) {
                    runtime->ResolvePromise(promise, javascript::Value(runtime->NewArray()));
                });
        }

        void GetSupportedConstraintsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // This method returns its result directly and asks for no live window, so the receiver
            // is the only thing it checks.
            UnwrapMediaDevices(*context);
            static const char* const Names[] = {"width",
                                                "height",
                                                "aspectRatio",
                                                "frameRate",
                                                "facingMode",
                                                "resizeMode",
                                                "sampleRate",
                                                "sampleSize",
                                                "echoCancellation",
                                                "autoGainControl",
                                                "noiseSuppression",
                                                "latency",
                                                "channelCount",
                                                "deviceId",
                                                "groupId",
                                                "backgroundBlur"};
            javascript::Runtime* runtime = context->runtime;
            // Every call builds a new object, so a script that changes its result does not affect
            // the next call.
            javascript::Object* object =
                javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
            *out = javascript::Value::FromCell(object);
            for (const char* name : Names)
                object->DefineOwnProperty(runtime->Intern(name).Get(),
                                          javascript::PropertyDescriptor::Data(javascript::Value::Boolean(true),
                                                                               javascript::PropertyAttribute::Default));
        }

        void GetUserMediaMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // The checks go from receiver to argument type to requested kinds to window, and the
            // first to fail decides the error. getUserMedia(5) fails on the type;
            // getUserMedia(null) passes that and fails because nothing is requested;
            // getUserMedia({video: {}}) passes both, since an object converts to true, and ends in
            // NotFoundError if the window is live.
            SettleLater(
                out, context,
                [context]() -> ScriptWindow& {
                    UnwrapMediaDevices(*context);
                    javascript::Runtime* runtime = context->runtime;
                    const javascript::Value& constraints = *context->Argument(0);
                    if (!constraints.IsNullish() && !constraints.IsObject())
                        runtime->ThrowTypeError("Failed to execute 'getUserMedia' on 'MediaDevices': The provided value "
                                                "is not of type 'MediaStreamConstraints'.");
                    bool requested = false;
                    if (constraints.IsObject())
                    {
                        auto* object = static_cast<javascript::Object*>(constraints.AsCell());
                        javascript::Value audio;
                        javascript::Value video;
                        // Both properties are read, audio first, before either is converted, so
                        // getters on the object run in that order, and the one for video runs even
                        // when audio is already true.
                        object->GetByName(audio, "audio");
                        object->GetByName(video, "video");
                        requested = javascript::ToBoolean(audio) || javascript::ToBoolean(video);
                    }
                    if (!requested)
                        runtime->ThrowTypeError("Failed to execute 'getUserMedia' on 'MediaDevices': At least one of "
                                                "audio and video must be requested");
                    return LiveWindow(*context, "getUserMedia");
                },
                [](javascript::Runtime* runtime, javascript::PromiseObject* promise) {
                    runtime->RejectPromise(promise,
                                           NewDOMException(runtime, "NotFoundError", "Requested device not found"));
                });
        }
    }

    void InstallMediaDevices(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace media_devices_impl;
        javascript::Object* prototype = InterfacePrototype(window, MediaDevicesInterfaceId);
        if (prototype == nullptr)
            return;
        DefineMethod(runtime, prototype, "enumerateDevices", &EnumerateDevicesMethod, 0);
        DefineMethod(runtime, prototype, "getSupportedConstraints", &GetSupportedConstraintsMethod, 0);
        DefineMethod(runtime, prototype, "getUserMedia", &GetUserMediaMethod, 0);
    }

    javascript::Value NewMediaDevicesObject(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // Without a prototype for this window the caller gets an undefined value instead of an
        // object.
        javascript::Object* prototype = InterfacePrototype(window, media_devices_impl::MediaDevicesInterfaceId);
        if (prototype == nullptr)
            return javascript::Value();
        return javascript::Value::FromCell(
            runtime->GetHeap().NewCell<media_devices_impl::MediaDevicesObject>(runtime, prototype));
    }
}
