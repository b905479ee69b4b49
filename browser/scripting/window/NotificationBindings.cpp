// Notification: the wrapper with every option as given, the constructor's conversions and checks,
// the "error" task that stands for the refused permission, and the static requestPermission.

#include "browser/scripting/window/NotificationBindings.h"

#include "browser/Page.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "core/Format.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace notification_impl
    {
    namespace
    {
        // Both the constructor and InstallNotificationInterface look up the prototype with this
        // index, so new instances inherit from the same object that receives the accessors and
        // methods.
        constexpr uint32_t NotificationInterface = 267;
        // Within the range whose handlers live in the engine's records, not in "on" properties.
        constexpr uint8_t NotificationTargetKind = 22;
        constexpr uint8_t NotificationPlainEventKind = 0;
        // Shared by the static and the prototype accessors. Configurable lets scripts redefine or
        // delete them, and Enumerable makes them show up in for-in loops.
        constexpr uint8_t NotificationAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // Longer vibration patterns are cut; each step is at most ten seconds.
        constexpr uint64_t MaxVibrateSteps = 99;
        // In milliseconds. NormalizeVibratePattern lowers longer steps to this value instead of
        // refusing them.
        constexpr double MaxVibrateStep = 10000;

        // The engine keys handlers by the name constant's address; these are the notification's own.
        const char* const NotificationHandlerNames[4] = {"onclick", "onshow", "onerror", "onclose"};

        // The script-visible object. The constructor fills the fields once and no setter for them
        // is installed; apart from Clear, the later change to them is the data getter's lazy fill
        // of data and dataRead.
        class NotificationObject final : public EventTargetObject
        {
        public:
            // The target kind handed to the base is what ThisNotification compares before it
            // casts, so another class using the same number would pass that check wrongly.
            NotificationObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm)
                : EventTargetObject(runtime, prototype, realm, NotificationTargetKind)
            {
            }

            void Trace(javascript::Visitor& visitor) override
            {
                EventTargetObject::Trace(visitor);
                for (const javascript::Value* value : {&vibrate, &silent, &data, &actions})
                    if (value->IsObject())
                        visitor.VisitCell(value->AsCell());
            }

            // Drops the script values this class adds, after the base has dropped its own. The
            // strings, numbers and dataBytes refer to no cells, so they can stay as they are.
            void Clear() noexcept override
            {
                EventTargetObject::Clear();
                vibrate = javascript::Value();
                silent = javascript::Value();
                data = javascript::Value();
                actions = javascript::Value();
            }

            core::StringView ClassName() override { return "Notification"; }

            core::String title;
            core::String dir;
            core::String lang;
            core::String body;
            // Like image, icon and badge, this holds a resolved URL. It is empty both when the
            // option was absent and when its text did not parse.
            core::String navigate;
            core::String tag;
            core::String image;
            core::String icon;
            core::String badge;
            javascript::Value vibrate;
            double timestamp = 0;
            bool renotify = false;
            // Three states: null when the option was not given, otherwise true or false. A plain
            // bool could not tell "not given" from false.
            javascript::Value silent = javascript::Value::Null();
            bool requireInteraction = false;
            // The data option in serialised form, written during construction. Changes a script
            // makes to its own object afterwards are therefore not seen through the data getter.
            core::Array<uint8_t> dataBytes;
            // Kept apart from data because null and undefined are valid results, so the value
            // itself cannot tell whether the read has happened.
            bool dataRead = false;
            javascript::Value data;
            javascript::Value actions;
        };

        // Every prototype getter, setter and method goes through here before touching a field. It
        // returns a usable pointer or throws, so callers do no null check of their own.
        NotificationObject* ThisNotification(const javascript::CallContext& context)
        {
            // The tests run from general to specific: object value, then cell kind, then event
            // target, then target kind. Each cast relies on the test before it; a primitive
            // receiver ends up as nullptr without AsCell being called on it.
            const javascript::Value& value = *context.thisValue;
            EventTargetObject* target = value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object
                                            ? AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()))
                                            : nullptr;
            if (target == nullptr || target->targetKind != NotificationTargetKind)
                context.runtime->ThrowTypeError("Illegal invocation");
            return static_cast<NotificationObject*>(target);
        }

        // Used twice for requestPermission: to validate the argument, and again in the task to
        // tell a real callback from undefined. The cell kind is tested first because the cast to
        // Object depends on it.
        bool IsNotificationCallback(const javascript::Value& value) noexcept
        {
            return value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object &&
                   static_cast<javascript::Object*>(value.AsCell())->IsCallable();
        }

        // The conversion can run script through toString or valueOf and can throw, as it does for
        // a Symbol. Null is not treated as missing: a title of null becomes the text "null".
        core::String NotificationText(javascript::Runtime* runtime, const javascript::Value& value)
        {
            return javascript::ToString(runtime, value)->ToUtf8();
        }

        // The options as read, before the checks.
        struct NotificationOptions
        {
            // Filled by ReadNotificationOptions, with initial values that serve as the defaults.
            // Members with a "has" flag are those where absence must differ from a given value,
            // such as a timestamp of 0; body, lang and tag need none because absent and empty mean
            // the same for them.
            core::Array<javascript::Value> actions;
            bool hasBadge = false, hasIcon = false, hasImage = false, hasNavigate = false;
            core::String badge, body, icon, image, lang, navigate, tag;
            core::String dir = core::String("auto");
            javascript::Value data;
            bool renotify = false;
            bool requireInteraction = false;
            javascript::Value silent = javascript::Value::Null();
            bool hasTimestamp = false;
            double timestamp = 0;
            bool hasVibrate = false;
            core::Array<javascript::Value> vibrate;
        };

        // Every element is collected; only the first steps are converted and kept.
        void NormalizeVibratePattern(javascript::Runtime* runtime, const javascript::Value& value,
                                     core::Array<javascript::Value>& out)
        {
            // Produces numbers from 0 to 10000, at most 99 of them.
            javascript::ValueArray list;
            // A value that is not an object counts as a one-step pattern: 200 gives [200], the
            // string "100" gives [100] and null gives [0]. Objects must be iterable.
            if (value.IsObject())
                javascript::IterableToList(runtime, value, list);
            else
                list.AppendCopy(value);
            // A list of 150 elements keeps its first 99. The remaining 51 are not converted, so a
            // valueOf on one of them does not run.
            const uint64_t kept = list.Count() < MaxVibrateSteps ? list.Count() : MaxVibrateSteps;
            for (uint64_t i = 0; i < kept; ++i)
            {
                // ToUint32 drops fractions, turns NaN into 0 and wraps negative numbers, and the
                // cap applies after that. So 200.7 becomes 200, while -1 wraps to 4294967295 and
                // is then cut to 10000.
                const double step = static_cast<double>(
                    static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, list[i]))));
                out.PushBack(javascript::Value::Number(step < MaxVibrateStep ? step : MaxVibrateStep));
            }
        }

        // The dictionary's members in their (alphabetical) order, each read once.
        void ReadNotificationOptions(javascript::Runtime* runtime, const javascript::Value& value,
                                     NotificationOptions& options)
        {
            // Undefined and null both leave the defaults in place. Other primitives are refused
            // below, so a string passed as options throws.
            if (value.IsNullish())
                return;
            if (!value.IsObject())
                runtime->ThrowTypeError(
                    "Failed to construct 'Notification': The provided value is not of type 'NotificationOptions'.");
            javascript::Object* dictionary = static_cast<javascript::Object*>(value.AsCell());
            javascript::Value member;
            // Reading a member can run a getter, so scripts can observe the order of these reads.
            // Moving or repeating one changes behaviour, including which error surfaces when
            // several members are bad.
            dictionary->GetByName(member, "actions");
            // Only undefined counts as absent here: null or a string goes to the throwing branch.
            // The elements are gathered without conversion, because the constructor just needs to
            // know whether there are any.
            if (member.IsObject())
            {
                javascript::ValueArray list;
                javascript::IterableToList(runtime, member, list);
                for (const javascript::Value& item : list)
                    options.actions.PushBack(item);
            }
            else if (!member.IsUndefined())
                runtime->ThrowTypeError("Failed to construct 'Notification': Failed to read the 'actions' property "
                                        "from 'NotificationOptions': The provided value cannot be converted to a "
                                        "sequence.");
            dictionary->GetByName(member, "badge");
            // The single "=" is deliberate: it stores the presence flag and tests it in one step.
            // The same form is used for the other flagged members.
            if ((options.hasBadge = !member.IsUndefined()))
                options.badge = NotificationText(runtime, member);
            dictionary->GetByName(member, "body");
            if (!member.IsUndefined())
                options.body = NotificationText(runtime, member);
            // Read straight into the options without conversion. An absent member stays undefined
            // and is serialised as such by the constructor.
            dictionary->GetByName(options.data, "data");
            dictionary->GetByName(member, "dir");
            if (!member.IsUndefined())
            {
                // The value is converted first and then compared exactly, so "LTR" throws while an
                // object whose toString gives "ltr" passes. An absent member keeps "auto".
                options.dir = NotificationText(runtime, member);
                const core::StringView dir = options.dir.View();
                if (dir != core::StringView("auto") && dir != core::StringView("ltr") && dir != core::StringView("rtl"))
                    runtime->ThrowTypeError(
                        core::FormatToString("Failed to construct 'Notification': Failed to read the 'dir' property "
                                             "from 'NotificationOptions': The provided value '{0}' is not a valid "
                                             "enum value of type NotificationDirection.",
                                             dir)
                            .View());
            }
            dictionary->GetByName(member, "icon");
            if ((options.hasIcon = !member.IsUndefined()))
                options.icon = NotificationText(runtime, member);
            dictionary->GetByName(member, "image");
            if ((options.hasImage = !member.IsUndefined()))
                options.image = NotificationText(runtime, member);
            dictionary->GetByName(member, "lang");
            if (!member.IsUndefined())
                options.lang = NotificationText(runtime, member);
            dictionary->GetByName(member, "navigate");
            if ((options.hasNavigate = !member.IsUndefined()))
                options.navigate = NotificationText(runtime, member);
            dictionary->GetByName(member, "renotify");
            // ToBoolean runs no script and maps undefined to false, so an absent member needs no
            // separate test.
            options.renotify = javascript::ToBoolean(member);
            dictionary->GetByName(member, "requireInteraction");
            options.requireInteraction = javascript::ToBoolean(member);
            dictionary->GetByName(member, "silent");
            // Null and undefined both keep the "not given" state. Everything else is reduced to a
            // boolean, so 0 is stored as false and not as null.
            if (!member.IsNullish())
                options.silent = javascript::Value::Boolean(javascript::ToBoolean(member));
            dictionary->GetByName(member, "tag");
            if (!member.IsUndefined())
                options.tag = NotificationText(runtime, member);
            dictionary->GetByName(member, "timestamp");
            // The number is kept unrounded here; the constructor rounds it down. The flag lets an
            // explicit 0 stand, where a test of the number alone would replace it with the current
            // time.
            if ((options.hasTimestamp = !member.IsUndefined()))
                options.timestamp = javascript::ToNumber(runtime, member);
            dictionary->GetByName(member, "vibrate");
            if ((options.hasVibrate = !member.IsUndefined()))
                NormalizeVibratePattern(runtime, member, options.vibrate);
        }

        // Against a worker's own URL or the document's base URL; the serialised URL with its
        // fragment, or empty when it does not parse.
        core::String ResolveNotificationURL(const ScriptWindow& window, core::StringView text)
        {
            // Remains empty for a window that is not a worker and has no page, which leaves the
            // parse below without a base text.
            core::String baseText;
            if (window.IsWorker())
                baseText = window.workerState->scriptURL;
            else if (window.page != nullptr)
                baseText = window.page->ResolveURL(core::StringView());
            browser::URL base;
            // A base that does not parse is left out instead of failing the call. Absolute URLs
            // still resolve then, while relative text has nothing to resolve against and gives the
            // empty result.
            const bool hasBase = browser::URL::Parse(baseText.View(), nullptr, &base);
            browser::URL resolved;
            if (!browser::URL::Parse(text, hasBase ? &base : nullptr, &resolved))
                return core::String();
            return resolved.Serialize(false);
        }

        // Called as the constructor's last step. Since the event comes in a later task, a script
        // has time to set onerror or add a listener after "new Notification(...)" returns.
        void QueueNotificationErrorEvent(ScriptEngine& engine, ScriptWindow& window, NotificationObject* notification)
        {
            ScriptEngine* enginePointer = &engine;
            ScriptWindow* windowPointer = &window;
            // The task owns this reference, so the notification survives until the event is
            // dispatched even if the script kept no reference to it.
            const javascript::CellRef held(notification);
            engine.QueueTask(&window, [enginePointer, windowPointer, held]() {
                const javascript::Value event =
                    enginePointer->MakeEventObject(*windowPointer, NotificationPlainEventKind, "error", false, false);
                EventObject* record = AsEventObject(event);
                if (record == nullptr)
                    return;
                // Set before the dispatch because listeners may read it; the event comes from the
                // engine and not from a script.
                record->record.isTrusted = true;
                enginePointer->DispatchEvent(held.As<javascript::Object>(), record);
            });
        }

        // ---- static members

        void NotificationPermissionGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, "denied");
        }

        // Matches the constructor, which refuses a non-empty actions list.
        void NotificationMaxActionsGetter(javascript::Value* out, javascript::CallContext*)
        {
            *out = javascript::Value::Number(0);
        }

        // Checks the optional callback, then returns a promise at once and leaves the answer to a
        // queued task. The answer is "denied" both for the callback and for the promise, in line
        // with the permission getter.
        void NotificationRequestPermission(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value callback = *context->Argument(0);
            // Only undefined may stand for a missing callback; null and objects that cannot be
            // called do not pass.
            if (!callback.IsUndefined() && !IsNotificationCallback(callback))
                runtime->ThrowTypeError("Failed to execute 'requestPermission' on 'Notification': The callback "
                                        "provided as parameter 1 is not a function.");
            const javascript::CellRef promise = runtime->NewPromise();
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            // The incumbent realm has to be captured now, while the calling script is still
            // running; by the time the task runs, that context is gone. The current realm stands
            // in when there is no script runner or it reports none.
            javascript::Realm* incumbent = nullptr;
            if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
                incumbent = runner->GetIncumbentRealm();
            if (incumbent == nullptr)
                incumbent = runtime->CurrentRealm();
            // Keeps the realm alive until the task has run, since the task enters it again around
            // the callback.
            const javascript::CellRef incumbentHeld(incumbent);
            ScriptEngine& engine = EngineOfRuntime(runtime);
            ScriptEngine* enginePointer = &engine;
            ScriptWindow* windowPointer = &window;
            engine.QueueTask(&window, [enginePointer, runtime, windowPointer, promise, callback, incumbentHeld]() {
                const javascript::Value denied = StringValue(runtime, "denied");
                // False when the argument was undefined; the task then goes straight to resolving
                // the promise.
                if (IsNotificationCallback(callback))
                {
                    // The callback runs in the realm it belongs to, which can differ from the
                    // realm that called requestPermission, for example when the function comes
                    // from another frame. Both scopes end before the promise is resolved.
                    javascript::RealmScope realmScope(runtime, runtime->GetFunctionRealm(callback));
                    javascript::IncumbentRealmScope incumbentScope(runtime, incumbentHeld.As<javascript::Realm>());
                    try
                    {
                        javascript::Call(runtime, callback, javascript::Value(), &denied, 1);
                    }
                    catch (const javascript::ThrownValue& thrown)
                    {
                        // A script exception is reported to the window and goes no further, so a
                        // throwing callback does not keep the promise from resolving. Exceptions
                        // of other C++ types are not caught here.
                        enginePointer->ReportException(thrown.GetValue(), windowPointer);
                    }
                }
                // Comes after the callback, so the callback is called before the promise is
                // resolved, whichever of the two the script uses.
                runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), denied);
            });
            *out = javascript::Value::FromCell(promise.Get());
        }

        // ---- prototype members

        template <core::String NotificationObject::*Field>
        void NotificationTextGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, (ThisNotification(*context)->*Field).View());
        }

        // Hands out the stored frozen array itself, so repeated reads compare equal with "===" and
        // scripts cannot alter the pattern through it.
        void NotificationVibrateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = ThisNotification(*context)->vibrate;
        }

        void NotificationTimestampGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(ThisNotification(*context)->timestamp);
        }

        void NotificationRenotifyGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(ThisNotification(*context)->renotify);
        }

        void NotificationSilentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = ThisNotification(*context)->silent;
        }

        void NotificationRequireInteractionGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(ThisNotification(*context)->requireInteraction);
        }

        // Read back once, in the realm current at that first read; the same value ever after.
        void NotificationDataGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NotificationObject* notification = ThisNotification(*context);
            if (!notification->dataRead)
            {
                // Decoding goes into a local first, and dataRead is set last. If decoding throws,
                // the object is unchanged and the next read tries again.
                javascript::Value value;
                // Bytes that cannot be read back give null instead of an error, and that null is
                // then kept like any other result.
                if (!ReadStoredValue(ScriptEngineOf(*context), context->runtime, notification->dataBytes.Data(),
                                     notification->dataBytes.Count(), value))
                    value = javascript::Value::Null();
                notification->data = value;
                notification->dataRead = true;
            }
            *out = notification->data;
        }

        void NotificationActionsGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = ThisNotification(*context)->actions;
        }

        // Just the receiver check has an effect: a wrong receiver throws. No notification is
        // displayed by this code, so there is nothing to take down, and no "close" event is
        // queued.
        void NotificationClose(javascript::Value* out, javascript::CallContext* context)
        {
            ThisNotification(*context);
            *out = javascript::Value();
        }

        // One callback serves all four handlers. The data pointer given at installation says which
        // one is meant, and the engine holds the handler itself, so NotificationObject has no
        // field for it.
        void NotificationHandlerGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NotificationObject* notification = ThisNotification(*context);
            *out = EngineOfRuntime(context->runtime).GetEventHandler(notification, static_cast<const char*>(context->data));
        }

        void NotificationHandlerSetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The receiver is checked before the engine stores anything. The argument is passed on
            // as given, so its interpretation is left to SetEventHandler.
            NotificationObject* notification = ThisNotification(*context);
            EngineOfRuntime(context->runtime)
                .SetEventHandler(notification, static_cast<const char*>(context->data), *context->Argument(0));
            *out = javascript::Value();
        }
    }
    }

    // Converts the arguments, checks how the options combine, creates the object, fills it and
    // queues the "error" event. A failure at any step throws before the event is queued and before
    // the result is set.
    void NotificationConstructor(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace notification_impl;
        javascript::Runtime* runtime = context->runtime;
        // Without "new" there is no new target, and GetPrototypeFromConstructor below depends on
        // one.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Notification': Please use the 'new' operator, this DOM "
                                    "object constructor cannot be called as a function.");
        CheckArgumentCount(*context, 1, "Notification", "Notification");
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        // The title is converted before any option is read, so when both would throw, the title's
        // error is the one the script sees.
        core::String title = NotificationText(runtime, *context->Argument(0));
        NotificationOptions options;
        ReadNotificationOptions(runtime, *context->Argument(1), options);
        // The combination checks start only after the whole dictionary has been read, so every
        // option getter has run by the time one of them throws.
        if (!options.actions.IsEmpty())
            runtime->ThrowTypeError("Failed to construct 'Notification': Actions are only supported for persistent "
                                    "notifications shown using ServiceWorkerRegistration.showNotification().");
        // Presence of the option decides, not the length of the pattern: { silent: true, vibrate:
        // [] } throws as well. With silent false, null or absent, a pattern is accepted.
        if (options.silent.IsBoolean() && options.silent.AsBoolean() && options.hasVibrate)
            runtime->ThrowTypeError(
                "Failed to construct 'Notification': Silent notifications must not specify vibration patterns.");
        // An absent tag and an explicit empty one are the same here; { renotify: true, tag: "a" }
        // passes.
        if (options.renotify && options.tag.IsEmpty())
            runtime->ThrowTypeError("Failed to construct 'Notification': Notifications which set the renotify flag "
                                    "must specify a non-empty tag.");

        // Taken from the new target, so a script class extending Notification gets instances with
        // its own prototype. The interface prototype is the fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, InterfacePrototype(window, NotificationInterface));
        NotificationObject* notification = runtime->GetHeap().NewCell<NotificationObject>(
            runtime, prototype.As<javascript::Object>(), runtime->CurrentRealm());
        const javascript::Value made = javascript::Value::FromCell(notification);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        {
            // The serialiser writes straight into the new object's dataBytes, and the block ends
            // its lifetime before the other fields are filled.
            StorageSerializer writer(&engine, runtime, notification->dataBytes);
            writer.WriteValue(options.data);
        }
        // The strings are moved, not copied, so title and the options must not be read again after
        // these lines. The tag check above has to stay ahead of the move of options.tag.
        notification->title = static_cast<core::String&&>(title);
        notification->dir = static_cast<core::String&&>(options.dir);
        notification->lang = static_cast<core::String&&>(options.lang);
        notification->body = static_cast<core::String&&>(options.body);
        // The flag keeps an absent member from being resolved. Without it, empty text would be
        // resolved against the base, and the field could end up holding the page's own URL.
        if (options.hasNavigate)
            notification->navigate = ResolveNotificationURL(window, options.navigate.View());
        if (options.hasImage)
            notification->image = ResolveNotificationURL(window, options.image.View());
        if (options.hasIcon)
            notification->icon = ResolveNotificationURL(window, options.icon.View());
        if (options.hasBadge)
            notification->badge = ResolveNotificationURL(window, options.badge.View());
        notification->tag = static_cast<core::String&&>(options.tag);
        // With no vibrate option this is a frozen empty array, so the getter gives an array in
        // that case too.
        notification->vibrate = MakeFrozenArray(runtime, options.vibrate);
        // Rounds down to whole milliseconds: 1234.7 is stored as 1234. The clock is read only when
        // the option was absent.
        notification->timestamp = std::floor(options.hasTimestamp ? options.timestamp : NowInMilliseconds());
        notification->renotify = options.renotify;
        notification->silent = options.silent;
        notification->requireInteraction = options.requireInteraction;
        // A non-empty list was refused above, so an empty frozen array is the only possible value.
        notification->actions = MakeFrozenArray(runtime, core::Array<javascript::Value>());
        QueueNotificationErrorEvent(engine, window, notification);
        *out = made;
    }

    // Adds the members to an existing constructor and prototype. The caller decides through
    // requestPermission whether that method appears; permission and maxActions are installed
    // whenever the constructor is found.
    void InstallNotificationInterface(javascript::Runtime* runtime, ScriptWindow& window, bool requestPermission)
    {
        using namespace notification_impl;
        // Without a prototype on this global there is nothing to extend, and the function leaves
        // without an error.
        javascript::Object* prototype = InterfacePrototype(window, NotificationInterface);
        if (prototype == nullptr)
            return;
        // The constructor is reached through its prototype, so this must run while "constructor"
        // still refers to the interface's own function. If it is not an object, the static members
        // are skipped and the prototype members are still added.
        javascript::Value constructor;
        prototype->GetByName(constructor, "constructor");
        if (constructor.IsObject())
        {
            auto* target = static_cast<javascript::Object*>(constructor.AsCell());
            runtime->DefineNativeAccessor(target, "permission", &NotificationPermissionGetter, nullptr,
                                          NotificationAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(target, "maxActions", &NotificationMaxActionsGetter, nullptr,
                                          NotificationAccessorAttributes, nullptr);
            if (requestPermission)
                DefineMethod(runtime, target, "requestPermission", &NotificationRequestPermission, 0);
        }
        struct Getter
        {
            const char* name;
            javascript::NativeCallback callback;
        };
        const Getter getters[] = {
            {"title", &NotificationTextGetter<&NotificationObject::title>},
            {"dir", &NotificationTextGetter<&NotificationObject::dir>},
            {"lang", &NotificationTextGetter<&NotificationObject::lang>},
            {"body", &NotificationTextGetter<&NotificationObject::body>},
            {"navigate", &NotificationTextGetter<&NotificationObject::navigate>},
            {"tag", &NotificationTextGetter<&NotificationObject::tag>},
            {"image", &NotificationTextGetter<&NotificationObject::image>},
            {"icon", &NotificationTextGetter<&NotificationObject::icon>},
            {"badge", &NotificationTextGetter<&NotificationObject::badge>},
            {"vibrate", &NotificationVibrateGetter},
            {"timestamp", &NotificationTimestampGetter},
            {"renotify", &NotificationRenotifyGetter},
            {"silent", &NotificationSilentGetter},
            {"requireInteraction", &NotificationRequireInteractionGetter},
            {"data", &NotificationDataGetter},
            {"actions", &NotificationActionsGetter},
        };
        // No setter is given, so assigning to one of these properties does nothing in sloppy mode
        // and throws a TypeError in strict mode.
        for (const Getter& getter : getters)
            runtime->DefineNativeAccessor(prototype, getter.name, getter.callback, nullptr,
                                          NotificationAccessorAttributes, nullptr);
        DefineMethod(runtime, prototype, "close", &NotificationClose, 0);
        // The pointer from the array itself travels as the accessor's data, so getter and setter
        // pass the engine the same address. A copy of the text would have another address and be
        // taken for a different handler.
        for (const char* name : NotificationHandlerNames)
            runtime->DefineNativeAccessor(prototype, name, &NotificationHandlerGetter, &NotificationHandlerSetter,
                                          NotificationAccessorAttributes, const_cast<char*>(name));
    }
}
