// Timers, animation frames and idle callbacks: thin members over the engine's one task queue.
// Ids are task ids; the event-loop turn runs, re-arms and reports the callbacks.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace
    {
        // InstallIdleDeadline defines the members on the prototype found under this id, and
        // RunIdleCallback gives its deadline objects the prototype found the same way, so both
        // must keep using the one constant.
        constexpr uint32_t IdleDeadlineInterfaceId = 142;
        // The longest an idle callback is told it may run.
        constexpr double IdlePeriodMilliseconds = 50;

        // Only the address of this tag matters; its value is not read. ThisIdleDeadline compares
        // it with an object's extension pointer to recognise an IdleDeadlineObject.
        const uint8_t IdleDeadlineClassTag = 0;

        class IdleDeadlineObject final : public javascript::Object
        {
        public:
            IdleDeadlineObject(javascript::Runtime* runtime, javascript::Object* prototype, double when)
                : javascript::Object(runtime, prototype), deadline(when)
            {
                // The cast drops const only to fit the parameter. The tag is a const object, so
                // nothing may write through this pointer.
                SetExtension(const_cast<uint8_t*>(&IdleDeadlineClassTag));
            }

            core::StringView ClassName() override { return "IdleDeadline"; }

            // Milliseconds on the window's time line.
            double deadline;
        };

        // Milliseconds since the window's own time origin. Values taken from windows with
        // different origins are not comparable.
        double WindowNow(const ScriptWindow& window) noexcept
        {
            return CoarseMillisecondsBetween(window.timeOrigin, core::Clock::Now());
        }

        // The object test has to come first: the cast is valid only for a cell that is an object.
        bool IsCallableValue(const javascript::Value& value) noexcept
        {
            return value.IsObject() && static_cast<javascript::Object*>(value.AsCell())->IsCallable();
        }

        // Shared body of setTimeout and setInterval, which differ only in the repeats flag. The
        // handler is passed on without a callable check, unlike in the other members here that
        // take a callback.
        void StartTimer(javascript::Value* out, javascript::CallContext* context, bool repeats)
        {
            CheckGlobalReceiver(*context);
            // Converting the delay can run script and can throw, so it happens before anything is
            // queued. A missing delay is 0, while an explicit undefined converts to NaN and
            // reaches QueueCallback as such.
            const double delay = context->count >= 2 ? javascript::ToNumber(context->runtime, context->arguments[1]) : 0;
            // Arguments after the delay are for the handler: setTimeout(f, 10, "a", "b") has a
            // count of 4, so extra points at "a" and extraCount is 2.
            const javascript::Value* extra = context->count > 2 ? context->arguments + 2 : nullptr;
            // Without the guard, a call with one argument would compute 1 - 2 and wrap to a huge
            // unsigned count.
            const uint64_t extraCount = context->count > 2 ? context->count - 2 : 0;
            const javascript::Value handler = context->count >= 1 ? context->arguments[0] : javascript::Value();
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // No MarkCallbackKind follows, so clearTimeout and clearInterval depend on the record
            // already carrying CallbackKind::Timer.
            const uint32_t id = engine.QueueCallback(&window, handler, extra, extraCount, delay, repeats, false);
            *out = javascript::Value::Number(id);
        }

        void SetTimeoutMethod(javascript::Value* out, javascript::CallContext* context) { StartTimer(out, context, false); }
        void SetIntervalMethod(javascript::Value* out, javascript::CallContext* context) { StartTimer(out, context, true); }

        // clearTimeout, clearInterval, cancelAnimationFrame, cancelIdleCallback (the template
        // argument: the callback kind each takes). Only script callback tasks of the current window and of the
        // member's own kind are removed: a stray id never cancels the engine's own work (fetch
        // completions, script arrivals, worker hops), another window's or another member's.
        template <uint8_t Kind>
        void ClearTimer(javascript::Value* out, javascript::CallContext* context)
        {
            CheckGlobalReceiver(*context);
            *out = javascript::Value();
            const double x = javascript::ToNumber(context->runtime, *context->Argument(0));
            // Written as a negated range so that NaN, for which both comparisons are false, also
            // returns here. The range also keeps the cast to uint32_t below defined: 0.5 and
            // 4294967296 are ignored, and 7.9 becomes id 7.
            if (!(x >= 1 && x <= 4294967295.0))
                return;
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            const uint32_t id = static_cast<uint32_t>(std::trunc(x));
            const TaskRecord* task = engine.Tasks().Find(id);
            // An id that is unknown or already gone is ignored silently, as is one of another
            // kind, such as an animation frame id given to clearTimeout.
            if (task == nullptr || task->callbackKind != Kind)
                return;
            engine.CancelTimer(&window, id);
        }

        // Marks a queued callback with the member that queued it.
        void MarkCallbackKind(ScriptEngine& engine, uint32_t id, uint8_t kind)
        {
            // QueueCallback takes no kind, so it is set on the record right after queueing, before
            // the id is handed to script. Otherwise the matching cancel member would not accept
            // that id. If no task has the id, nothing happens.
            if (TaskRecord* task = engine.Tasks().Find(id))
                task->callbackKind = kind;
        }

        void QueueMicrotaskMethod(javascript::Value* out, javascript::CallContext* context)
        {
            CheckGlobalReceiver(*context);
            const javascript::Value& callback = *context->Argument(0);
            // A bad callback throws to the caller at once, and nothing is queued.
            if (!IsCallableValue(callback))
                context->runtime->ThrowTypeError(
                    "Failed to execute 'queueMicrotask' on 'Window': parameter 1 is not of type 'Function'.");
            // This goes to the runtime's microtask queue, not the engine's tasks. Script gets no
            // id back, so none of the cancel members can reach it.
            context->runtime->QueueMicrotask(callback);
            *out = javascript::Value();
        }

        void RequestAnimationFrameMethod(javascript::Value* out, javascript::CallContext* context)
        {
            CheckGlobalReceiver(*context);
            const javascript::Value& callback = *context->Argument(0);
            if (!IsCallableValue(callback))
                context->runtime->ThrowTypeError("Failed to execute 'requestAnimationFrame' on 'Window': The callback "
                                                 "provided as parameter 1 is not a function.");
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            // The timestamp is fixed when the frame is requested: the current time plus one frame
            // interval, not the time at which the callback really runs.
            const javascript::Value stamp = javascript::Value::Number(WindowNow(window) + ScriptEngine::FrameMilliseconds);
            // A hidden document has no frames: the callback waits, never due, until it is shown.
            const double delay = ScriptEngine::IsHidden(window) ? INFINITY : ScriptEngine::FrameMilliseconds;
            // The stamp travels as the callback's single extra argument, the way setTimeout passes
            // its own. The task does not repeat, so an animation must request a new frame from
            // within each callback.
            const uint32_t id =
                EngineOfRuntime(context->runtime).QueueCallback(&window, callback, &stamp, 1, delay, false, true);
            MarkCallbackKind(EngineOfRuntime(context->runtime), id, CallbackKind::AnimationFrame);
            *out = javascript::Value::Number(id);
        }

        // The body of the closure an idle callback is queued as; its capture is the callback.
        void RunIdleCallback(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            const javascript::Value& self = *context->thisValue;
            ScriptEngine* engine = ScriptEngineOf(*context);
            if (!self.IsObject() || engine == nullptr)
                return;
            ScriptWindow* window = nullptr;
            // The closure captures only the callback, so its window is found again from the this
            // value, which may be either the window's proxy or its global object.
            for (const core::Ptr<ScriptWindow>& listed : engine->PageWindows())
                if (WindowProxyOf(*listed) == self.AsCell() || listed->GlobalObject() == self.AsCell())
                {
                    window = listed.Get();
                    break;
                }
            // When no listed page window matches, the callback is dropped without a call or an
            // error.
            if (window == nullptr)
                return;
            javascript::Object* prototype = InterfacePrototype(*window, IdleDeadlineInterfaceId);
            javascript::Runtime* runtime = context->runtime;
            // The period starts when the callback runs, not when it was requested. Started at
            // 1200, it gets a deadline of 1250, whatever time it spent queued.
            const javascript::CellRef deadline(runtime->GetHeap().NewCell<IdleDeadlineObject>(
                runtime, prototype, WindowNow(*window) + IdlePeriodMilliseconds));
            const javascript::Value argument = javascript::Value::FromCell(deadline.Get());
            // RequestIdleCallbackMethod filled this slot. The value is copied because it is needed
            // again if the call throws.
            const javascript::Value callback = *static_cast<javascript::ClosureFunction*>(context->callee)->Captured(0);
            // The callback runs in its own realm with the incumbent realm of its caller kept.
            javascript::Realm* incumbent = nullptr;
            // With no script runner the incumbent realm stays null.
            if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
                incumbent = runner->GetIncumbentRealm();
            // The closure is the caller's window's; what the callback throws is its own window's.
            try
            {
                runtime->CallWithRealms(*out, callback, incumbent, javascript::Value(), &argument, 1);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                *out = javascript::Value();
                // The exception is reported here and goes no further, so the task that ran this
                // closure ends normally with an undefined result.
                engine->ReportException(thrown.GetValue(), engine->CallbackReportWindow(callback, window));
            }
        }

        void RequestIdleCallbackMethod(javascript::Value* out, javascript::CallContext* context)
        {
            CheckGlobalReceiver(*context);
            const javascript::Value& callback = *context->Argument(0);
            if (!IsCallableValue(callback))
                context->runtime->ThrowTypeError(
                    "Failed to execute 'requestIdleCallback' on 'Window': parameter 1 is not of type 'Function'.");
            javascript::Runtime* runtime = context->runtime;
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            // The page's function is wrapped because its deadline argument must be built when it
            // runs. An extra argument given to QueueCallback would be fixed at the time of the
            // request.
            const javascript::CellRef closure =
                javascript::ClosureFunction::New(runtime, nullptr, nullptr, &RunIdleCallback, 1);
            javascript::ClosureFunction* function = closure.As<javascript::ClosureFunction>();
            *function->Captured(0) = callback;
            // The task is queued with no delay and no extra arguments, and it runs once. Its
            // handler is the closure, not the page's function.
            const uint32_t id = EngineOfRuntime(runtime).QueueCallback(
                &window, javascript::Value::FromCell(function), nullptr, 0, 0, false, false);
            MarkCallbackKind(EngineOfRuntime(runtime), id, CallbackKind::IdleCallback);
            *out = javascript::Value::Number(id);
        }

        // Guards the downcast: script can call these members on any receiver, for example
        // timeRemaining.call({}), and only an object carrying the tag passes. Everything else gets
        // a TypeError.
        IdleDeadlineObject& ThisIdleDeadline(const javascript::CallContext& context)
        {
            const javascript::Value& receiver = *context.thisValue;
            if (!receiver.IsObject() ||
                static_cast<javascript::Object*>(receiver.AsCell())->Extension() != &IdleDeadlineClassTag)
                context.runtime->ThrowTypeError("Illegal invocation");
            return *static_cast<IdleDeadlineObject*>(receiver.AsCell());
        }

        void TimeRemainingMethod(javascript::Value* out, javascript::CallContext* context)
        {
            const double deadline = ThisIdleDeadline(*context).deadline;
            // The result stays between 0 and 50. With a deadline of 1250, a call at 1230 gives 20,
            // one at 1260 gives 0, and a clock reading of 1190 would give 50 rather than 60.
            const double now = WindowNow(CurrentWindowOrThrow(*context));
            *out = javascript::Value::Number(now < deadline ? std::fmin(deadline - now, IdlePeriodMilliseconds) : 0.0);
        }

        void DidTimeoutGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Called only for its receiver check; the returned reference is not needed.
            ThisIdleDeadline(*context);
            *out = javascript::Value::Boolean(false);
        }
    }

    void InstallWindowTimers(javascript::Runtime* runtime, ScriptWindow&, javascript::Object* global,
                             bool idleCallbacks)
    {
        DefineMethod(runtime, global, "setTimeout", &SetTimeoutMethod, 1);
        DefineMethod(runtime, global, "setInterval", &SetIntervalMethod, 1);
        // Both names share one instantiation, so clearTimeout also stops an interval and
        // clearInterval a timeout.
        DefineMethod(runtime, global, "clearTimeout", &ClearTimer<CallbackKind::Timer>, 1);
        DefineMethod(runtime, global, "clearInterval", &ClearTimer<CallbackKind::Timer>, 1);
        DefineMethod(runtime, global, "queueMicrotask", &QueueMicrotaskMethod, 1);
        DefineMethod(runtime, global, "requestAnimationFrame", &RequestAnimationFrameMethod, 1);
        DefineMethod(runtime, global, "cancelAnimationFrame", &ClearTimer<CallbackKind::AnimationFrame>, 1);
        // The flag governs only requestIdleCallback; its cancel counterpart is defined by
        // InstallIdleDeadline.
        if (idleCallbacks)
            DefineMethod(runtime, global, "requestIdleCallback", &RequestIdleCallbackMethod, 1);
    }

    void InstallIdleDeadline(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // Defined before the prototype check, so the window gets this member even when there is no
        // IdleDeadline prototype to fill.
        DefineMethod(runtime, window.GlobalObject(), "cancelIdleCallback", &ClearTimer<CallbackKind::IdleCallback>, 1);
        javascript::Object* prototype = InterfacePrototype(window, IdleDeadlineInterfaceId);
        if (prototype == nullptr)
            return;
        DefineMethod(runtime, prototype, "timeRemaining", &TimeRemainingMethod, 0);
        runtime->DefineNativeAccessor(prototype, "didTimeout", &DidTimeoutGetter, nullptr,
                                      javascript::PropertyAttribute::Enumerable |
                                          javascript::PropertyAttribute::Configurable,
                                      nullptr);
    }
}
