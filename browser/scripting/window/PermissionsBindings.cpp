// navigator.permissions.query and the PermissionStatus snapshots it resolves with. The
// network-access permissions answer from the page's permission state; every other known
// permission is denied without asking anyone.

#include "browser/Page.h"
#include "browser/net/Permissions.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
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
    namespace permissions_impl
    {
        // These ids select prototypes through InterfacePrototype. InstallPermissions defines the
        // members and NewPermissionsObject and QueryMethod create the objects under the same ids,
        // which is how the objects come to have those members.
        constexpr uint32_t PermissionsInterfaceId = 265;
        constexpr uint32_t PermissionStatusInterfaceId = 266;
        // Stamped on every PermissionStatusObject and tested by StatusReceiver before its
        // downcast. Another event target class using the same number would pass that test and be
        // cast to the wrong type.
        constexpr uint8_t PermissionStatusTargetKind = 21;
        constexpr uint8_t TypeErrorKind = static_cast<uint8_t>(javascript::ErrorKind::TypeError);
        constexpr uint8_t Getter = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // Only the address matters: NewPermissionsObject stores it in the object and DecideState
        // passes it to the receiver check. The byte's value is not read here.
        const uint8_t PermissionsTag = 0;

        // The strings are literals and the rows live in a constant array, so a row pointer stays
        // valid in a task that runs after the query has returned.
        struct PermissionRow
        {
            const char* name;
            // Null: the page answers.
            const char* fixedState;
            // A descriptor member of the name's own descriptor type, read and discarded.
            const char* extraMember;
        };
        // Four rows leave fixedState null and so ask the page, "persistent-storage" among them.
        // Names must stay unique, since FindRow returns the first match.
        const PermissionRow PermissionRows[] = {
            {"camera", "denied", "panTiltZoom"},
            {"geolocation", "denied", nullptr},
            {"local-network", nullptr, nullptr},
            {"local-network-access", nullptr, nullptr},
            {"loopback-network", nullptr, nullptr},
            {"microphone", "denied", nullptr},
            {"midi", "denied", "sysex"},
            {"notifications", "denied", nullptr},
            {"persistent-storage", nullptr, nullptr},
            {"push", "denied", "userVisibleOnly"},
        };

        // Returns a pointer into the constant table, or null for a name without a row. The whole
        // name has to match, so "cam" does not find "camera".
        const PermissionRow* FindRow(core::StringView name)
        {
            for (const PermissionRow& row : PermissionRows)
                if (name == core::StringView(row.name))
                    return &row;
            return nullptr;
        }

        // Both strings are set in the constructor and nothing here writes them again, so a status
        // keeps the answer of its query even if the page would answer differently later. They are
        // no heap cells, which is why the class adds no Trace or Clear of its own.
        class PermissionStatusObject final : public EventTargetObject
        {
        public:
            PermissionStatusObject(javascript::Runtime* runtime, javascript::Object* prototype, core::StringView name,
                                   core::StringView state)
                : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), PermissionStatusTargetKind),
                  name(name),
                  state(state)
            {
            }

            core::StringView ClassName() override { return "PermissionStatus"; }

            core::String name;
            core::String state;
        };

        // The order of the tests matters: each cast relies on the test before it, and the last one
        // happens only after the target kind has matched. ThrowTypeError does not return, so
        // callers may use the result without a null test.
        PermissionStatusObject* StatusReceiver(const javascript::CallContext& context)
        {
            const javascript::Value& receiver = *context.thisValue;
            if (receiver.IsObject() && receiver.AsCell()->GetCellKind() == javascript::CellKind::Object)
                if (EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(receiver.AsCell()));
                    target != nullptr && target->targetKind == PermissionStatusTargetKind)
                    return static_cast<PermissionStatusObject*>(target);
            context.runtime->ThrowTypeError("Illegal invocation");
        }

        void StateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, StatusReceiver(*context)->state.View());
        }

        void NameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, StatusReceiver(*context)->name.View());
        }

        // Throws instead of touching a promise; the catch in QueryMethod turns the exception into
        // the rejection. Call it only below that try block, or the script gets a synchronous
        // exception.
        [[noreturn]] void RejectWithTypeError(javascript::Runtime* runtime, core::StringView message)
        {
            javascript::Throw(javascript::Value(runtime->NewError(TypeErrorKind, message)));
        }

        // ToString of the descriptor's "name" and its row; the PermissionName TypeError when the text
        // is none of the table's.
        const PermissionRow* ReadName(javascript::Runtime* runtime, javascript::Object* descriptor, bool first)
        {
            javascript::Value value;
            descriptor->GetByName(value, "name");
            // Only the first pass has a message of its own for undefined. If a getter returns
            // undefined on the second pass, ToString makes it the text "undefined", which has no
            // row, and the enum message below is used instead.
            if (first && value.IsUndefined())
                RejectWithTypeError(runtime, "Failed to execute 'query' on 'Permissions': Failed to read the 'name' "
                                             "property from 'PermissionDescriptor': Required member is undefined.");
            // Conversion can run script, for example a toString method of the value, and whatever
            // that throws becomes the rejection reason. A null name turns into the text "null" and
            // fails the lookup.
            const core::String text = javascript::ToString(runtime, value)->ToUtf8();
            const PermissionRow* row = FindRow(text.View());
            if (row == nullptr)
                RejectWithTypeError(runtime, core::FormatToString("Failed to execute 'query' on 'Permissions': The "
                                                                  "provided value '{0}' is not a valid enum value of "
                                                                  "type PermissionName.",
                                                                  text.View())
                                                 .View());
            return row;
        }

        // The page must not be null. Any answer but Granted and Prompt reads as "denied", so a new
        // PermissionAnswer value is reported as denied until it gets a case here.
        const char* PageState(Page* page, core::StringView name)
        {
            switch (page->QueryPermission(name))
            {
            case PermissionAnswer::Granted: return "granted";
            case PermissionAnswer::Prompt: return "prompt";
            default: return "denied";
            }
        }

        // Up to the choice of state: throws what the promise rejects with.
        const char* DecideState(ScriptEngine& engine, const javascript::CallContext& context, ScriptWindow*& window,
                                const PermissionRow*& row)
        {
            javascript::Runtime* runtime = context.runtime;
            ReceiverWithTag<javascript::Object>(context, &PermissionsTag);
            CheckArgumentCount(context, 1, "query", "Permissions");
            // Set before the descriptor is read, because QueryMethod dereferences the window once
            // this function returns normally. If a check above throws, it stays null and the catch
            // there does not use it.
            window = &CurrentWindowOrThrow(context);
            // Workers are exempt from the live-window test.
            if (!window->IsWorker() && !engine.IsLiveWindow(*window))
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'query' on 'Permissions': The document is not fully active.");
            // Reading the first argument relies on the count check above having thrown for a call
            // without arguments.
            const javascript::Value& argument = context.arguments[0];
            if (!argument.IsObject())
                runtime->ThrowTypeError("Failed to execute 'query' on 'Permissions': parameter 1 is not of type "
                                        "'object'.");
            auto* descriptor = static_cast<javascript::Object*>(argument.AsCell());
            // The row of this first pass decides the answer; the second pass only has to succeed.
            // With a getter that gives "camera" and then "midi", the query goes on as "camera" and
            // reads "panTiltZoom", not "sysex".
            row = ReadName(runtime, descriptor, true);
            // The descriptor is converted again as the name's own type: its getters run again.
            ReadName(runtime, descriptor, false);
            // Read for its side effects: a getter on "sysex" that throws rejects a "midi" query
            // with that exception, although the state is fixed.
            if (row->extraMember != nullptr)
            {
                javascript::Value ignored;
                descriptor->GetByName(ignored, row->extraMember);
            }
            // Returned only after all descriptor reads, so a fixed answer still runs the same
            // getters and reports the same errors as one from the page.
            if (row->fixedState != nullptr)
                return row->fixedState;
            // Tested after the getters have run and directly before the page is used; PageState
            // dereferences it without a test.
            if (window->IsWorker() || window->page == nullptr)
                return "denied";
            return PageState(window->page, row->name);
        }

        void QueryMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // The promise becomes the return value before anything is checked, so a wrong receiver
            // or a bad descriptor gives a rejected promise and not an exception at the call.
            javascript::CellRef promise = runtime->NewPromise();
            auto* result = promise.As<javascript::PromiseObject>();
            *out = javascript::Value::FromCell(result);
            ScriptWindow* window = nullptr;
            const PermissionRow* row = nullptr;
            const char* state = nullptr;
            try
            {
                state = DecideState(EngineOfRuntime(runtime), *context, window, row);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // Failures reject at once, while a success waits for the queued task. Only a
                // ThrownValue is turned into a rejection; other C++ exceptions leave the method.
                runtime->RejectPromise(result, thrown.GetValue());
                return;
            }
            // Taken from the window DecideState has just found, and held by a reference so that it
            // survives until the task runs.
            javascript::CellRef prototype(InterfacePrototype(*window, PermissionStatusInterfaceId));
            // The answer is fixed now, so a permission change before the task runs does not show
            // in the status. The promise and prototype travel as owning references; row and state
            // may be raw pointers because they point to the constant table or to literals.
            EngineOfRuntime(runtime).QueueTask(
                window, [runtime, promise = static_cast<javascript::CellRef&&>(promise),
                         prototype = static_cast<javascript::CellRef&&>(prototype), row, state]() {
                    javascript::Object* statusPrototype = prototype.As<javascript::Object>();
                    auto* status = runtime->GetHeap().NewCell<PermissionStatusObject>(runtime, statusPrototype, row->name,
                                                                                      state);
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value::FromCell(status));
                });
        }
    }

    void InstallPermissions(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace permissions_impl;
        javascript::Object* permissions = InterfacePrototype(window, PermissionsInterfaceId);
        javascript::Object* status = InterfacePrototype(window, PermissionStatusInterfaceId);
        // Both prototypes are needed: if one is absent, neither gets its members.
        if (permissions == nullptr || status == nullptr)
            return;
        DefineMethod(runtime, permissions, "query", &QueryMethod, 1);
        runtime->DefineNativeAccessor(status, "state", &StateGetter, nullptr, Getter, nullptr);
        runtime->DefineNativeAccessor(status, "name", &NameGetter, nullptr, Getter, nullptr);
    }

    javascript::Value NewPermissionsObject(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* prototype = InterfacePrototype(window, permissions_impl::PermissionsInterfaceId);
        if (prototype == nullptr)
            return javascript::Value();
        javascript::Object* permissions = javascript::Object::New(runtime, prototype);
        // Marks the object as the receiver query accepts; a plain object with the same prototype
        // lacks the tag and is refused. The const_cast only fits the parameter type, as nothing
        // here writes through the pointer.
        permissions->SetExtension(const_cast<uint8_t*>(&permissions_impl::PermissionsTag));
        return javascript::Value::FromCell(permissions);
    }
}
