/*
 * Script calls arrive here as native callbacks that check their receiver, convert the arguments
 * and hand the work to the ScriptEngine of the runtime. Installing puts members on two interface
 * prototypes, and constructing makes an object that inherits from one of them, so both steps look
 * prototypes up under the same interface numbers. A constructed worker remembers the window the
 * engine started for it, and messaging and terminating check that memory against the engine's list
 * before using it. The location half stores just a URL string and parses it again on each read.
 * Failed checks leave through exceptions, so the code after a check relies on its having passed.
 */
#include "browser/scripting/workers/WorkerBindings.h"

#include "browser/Page.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/events/HandlerBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        constexpr uint32_t WorkerInterface = 240;
        constexpr uint32_t WorkerLocationInterface = 243;
        // AsWorker downcasts on the strength of this value alone, so no other EventTargetObject
        // class may be given the same kind.
        constexpr uint8_t WorkerTargetKind = 18;
        constexpr uint8_t AccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // The window pointer is borrowed, not owned: the engine can drop the window while script
        // still holds this object, so the pointer must go through LiveWindowOf before use.
        class WorkerObject final : public EventTargetObject
        {
        public:
            WorkerObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), WorkerTargetKind)
            {
            }

            core::StringView ClassName() override { return "Worker"; }

            // The worker's window in its owner's engine, and that window's id: the pointer counts
            // only while the engine still lists a window of that id there.
            ScriptWindow* window = nullptr;
            // The address alone is not enough, since a later window may be allocated where a freed
            // one stood. If this worker had id 7 and the listed window at the same address has id
            // 9, the two do not match.
            uint64_t windowId = 0;
            uint8_t terminated = 0;
        };

        class WorkerLocationObject final : public javascript::Object
        {
        public:
            // Only the address of this tag matters, not its value: ReceiverLocation compares an
            // object's extension pointer with it to recognise the class.
            static const uint8_t ClassTag;

            WorkerLocationObject(javascript::Runtime* runtime, javascript::Object* prototype, core::StringView text)
                : javascript::Object(runtime, prototype), url(text)
            {
                SetExtension(const_cast<uint8_t*>(&ClassTag));
            }

            core::StringView ClassName() override { return "WorkerLocation"; }

            // A copy of the script URL taken at construction, so the object does not depend on the
            // string it was made from.
            core::String url;
        };

        const uint8_t WorkerLocationObject::ClassTag = 0;

        // Gives null for an object that is no event target or is one of another kind, which lets
        // callers use it both as a test and as a cast.
        WorkerObject* AsWorker(javascript::Object* object) noexcept
        {
            EventTargetObject* target = AsEventTargetObject(object);
            return target != nullptr && target->targetKind == WorkerTargetKind ? static_cast<WorkerObject*>(target)
                                                                                : nullptr;
        }

        // The IsObject test has to come first, because a primitive receiver holds no object cell
        // to cast. The throw does not return, so the dereference at the end is reached only with a
        // worker in hand.
        WorkerObject& ReceiverWorker(const javascript::CallContext& context)
        {
            const javascript::Value& receiver = *context.thisValue;
            WorkerObject* worker = receiver.IsObject() ? AsWorker(static_cast<javascript::Object*>(receiver.AsCell())) : nullptr;
            if (worker == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return *worker;
        }

        // The worker's window while the engine still lists it, else null (parallel mode, or gone).
        ScriptWindow* LiveWindowOf(ScriptEngine& engine, WorkerObject& worker) noexcept
        {
            if (worker.window == nullptr)
                return nullptr;
            // The id is read from the listed window and never through worker.window, which may
            // already dangle; the stored pointer is only compared.
            for (const core::Ptr<ScriptWindow>& listed : engine.WorkerWindows())
                if (listed.Get() == worker.window && listed->id == worker.windowId)
                    return worker.window;
            // Forgetting the stale pointer lets later calls stop at the null test above instead of
            // searching the list again.
            worker.window = nullptr;
            return nullptr;
        }

        // Marked noreturn because callers continue without a return of their own. A type option of
        // "shared" produces "The provided value 'shared' is not a valid enum value of type
        // WorkerType."
        [[noreturn]] void ThrowEnumError(javascript::Runtime* runtime, core::StringView value, core::StringView type)
        {
            runtime->ThrowTypeError(core::FormatToString(
                "Failed to construct 'Worker': The provided value '{0}' is not a valid enum value of type {1}.", value,
                type));
        }

        // ---- Worker's members

        void WorkerPostMessage(javascript::Value* out, javascript::CallContext* context)
        {
            WorkerObject& worker = ReceiverWorker(*context);
            // Reading arguments[0] below depends on this check: postMessage() without arguments
            // throws, while postMessage(undefined) sends undefined.
            CheckArgumentCount(*context, 1, "postMessage", "Worker");
            core::Array<javascript::Value> transfer;
            ReadTransferArgument(*context, "Worker", transfer);
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // After terminate() the message is still cloned (so clone errors are thrown) but goes
            // nowhere: the engine no longer lists the worker.
            engine.PostMessageToWorker(javascript::Value::FromCell(&worker), LiveWindowOf(engine, worker),
                                       context->arguments[0], transfer);
            *out = javascript::Value();
        }

        void WorkerTerminate(javascript::Value* out, javascript::CallContext* context)
        {
            WorkerObject& worker = ReceiverWorker(*context);
            *out = javascript::Value();
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            worker.terminated = 1;
            // The window must be looked up before the field is cleared, or the engine would be
            // given null for a worker that is still running. A second terminate() finds the field
            // null and passes null on.
            ScriptWindow* window = LiveWindowOf(engine, worker);
            worker.window = nullptr;
            engine.TerminateWorker(javascript::Value::FromCell(&worker), window);
        }

        // One getter serves the three handler properties: the data word is the name pointer that
        // InstallWorkerMembers stored with the accessor.
        void WorkerHandlerGetter(javascript::Value* out, javascript::CallContext* context)
        {
            WorkerObject& worker = ReceiverWorker(*context);
            *out = EngineOfRuntime(context->runtime).GetEventHandler(&worker, static_cast<const char*>(context->data));
        }

        void WorkerHandlerSetter(javascript::Value* out, javascript::CallContext* context)
        {
            WorkerObject& worker = ReceiverWorker(*context);
            EngineOfRuntime(context->runtime)
                .SetEventHandler(&worker, static_cast<const char*>(context->data), *context->Argument(0));
            *out = javascript::Value();
        }

        // ---- WorkerLocation's members

        WorkerLocationObject& ReceiverLocation(const javascript::CallContext& context)
        {
            const javascript::Value& receiver = *context.thisValue;
            // The tag comparison is what justifies the downcast below; an object that merely
            // inherits from the WorkerLocation prototype carries no such tag and is refused.
            if (!receiver.IsObject() ||
                static_cast<javascript::Object*>(receiver.AsCell())->Extension() != &WorkerLocationObject::ClassTag)
                context.runtime->ThrowTypeError("Illegal invocation");
            return *static_cast<WorkerLocationObject*>(receiver.AsCell());
        }

        // The data word is the component kind; the href kind also serves toString.
        void LocationComponentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            WorkerLocationObject& location = ReceiverLocation(*context);
            const auto kind = static_cast<URL::Component>(reinterpret_cast<uintptr_t>(context->data));
            URL parsed;
            // Text that does not parse still gives a string: href returns it unchanged and the
            // other components return an empty string.
            if (!URL::Parse(location.url.View(), nullptr, &parsed))
            {
                *out = StringValue(context->runtime, kind == URL::Component::Href ? location.url.View() : core::StringView());
                return;
            }
            // The whole URL and the origin are built from several parts and have serialisers of
            // their own; the remaining kinds are read as single components.
            const core::String text = kind == URL::Component::Href     ? parsed.Serialize()
                                      : kind == URL::Component::Origin ? parsed.SerializeOrigin()
                                                                       : parsed.GetComponent(kind);
            *out = StringValue(context->runtime, text.View());
        }

        void LocationToString(javascript::Value* out, javascript::CallContext* context)
        {
            // The method is installed without a data word, so the kind is set here before the
            // getter reads it. The receiver check is left to the getter.
            context->data = reinterpret_cast<void*>(static_cast<uintptr_t>(URL::Component::Href));
            LocationComponentGetter(out, context);
        }
    }

    // Arguments are converted and checked before the cell is allocated and the engine is asked to
    // start anything, so a bad option or URL throws without leaving a worker behind.
    void ConstructWorker(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Worker': Please use the 'new' operator, this DOM object "
                                    "constructor cannot be called as a function.");
        if (context->count == 0)
            runtime->ThrowTypeError("Failed to construct 'Worker': 1 argument required, but only 0 present.");
        ScriptWindow* owner = CurrentWindowOf(runtime);
        ScriptEngine* engine = ScriptEngineOf(*context);
        if (owner == nullptr || engine == nullptr)
            runtime->ThrowTypeError("The document of the window is gone");
        // Converting an object can run its own toString, so script may execute here. This happens
        // before the options are read, and an exception from it therefore comes first.
        const core::String url = javascript::ToString(runtime, context->arguments[0])->ToUtf8();

        core::String name;
        bool module = false;
        // Three cases follow: an object is read as a dictionary, undefined or null means defaults,
        // and another primitive, such as the number 5, is a TypeError.
        const javascript::Value& options = *context->Argument(1);
        if (options.IsObject())
        {
            javascript::Object* dictionary = static_cast<javascript::Object*>(options.AsCell());
            javascript::Value member;
            // Members are read in alphabetical order, as Web IDL does for dictionaries; getters on
            // the object make that order visible to script.
            dictionary->GetByName(member, "credentials");
            // Only undefined counts as absent. A null member is converted to the text "null",
            // which is refused here and for type but is accepted as a name.
            if (!member.IsUndefined())
            {
                const core::String text = javascript::ToString(runtime, member)->ToUtf8();
                if (text.View() != "omit" && text.View() != "same-origin" && text.View() != "include")
                    ThrowEnumError(runtime, text.View(), "RequestCredentials");
            }
            dictionary->GetByName(member, "name");
            if (!member.IsUndefined())
                name = javascript::ToString(runtime, member)->ToUtf8();
            dictionary->GetByName(member, "type");
            if (!member.IsUndefined())
            {
                // An absent type and "classic" both leave module false, "module" sets it, and
                // other text throws.
                const core::String text = javascript::ToString(runtime, member)->ToUtf8();
                if (text.View() == "module")
                    module = true;
                else if (text.View() != "classic")
                    ThrowEnumError(runtime, text.View(), "WorkerType");
            }
        }
        else if (!options.IsNullish())
            runtime->ThrowTypeError("Failed to construct 'Worker': The provided value is not of type 'WorkerOptions'.");

        // A worker's relative URLs resolve against its own script, a window's against its document.
        core::String baseText;
        if (owner->IsWorker())
            baseText = owner->workerState->scriptURL;
        else if (owner->page != nullptr)
            baseText = owner->page->ResolveURL(core::StringView());
        URL base;
        // Without a usable base, null is passed to the second parse: an absolute URL is still
        // accepted, while a relative one ends in the SyntaxError below.
        const bool haveBase = URL::Parse(baseText.View(), nullptr, &base);
        URL parsed;
        if (!URL::Parse(url.View(), haveBase ? &base : nullptr, &parsed))
            ThrowDOMException(runtime, "SyntaxError",
                              core::FormatToString("Failed to construct 'Worker': The URL '{0}' is invalid.", url.View())
                                  .View());

        // A document its frame or window left starts no worker: nothing is fetched for it.
        if (!owner->IsWorker() && !engine->IsLiveWindow(*owner))
            runtime->ThrowTypeError("Failed to construct 'Worker': The document is not fully active.");

        // The prototype comes from new.target, so an instance of a script class extending Worker
        // gets that class's prototype; the owner's Worker prototype is the fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, InterfacePrototype(*owner, WorkerInterface));
        auto* worker = runtime->GetHeap().NewCell<WorkerObject>(runtime, prototype.As<javascript::Object>());
        const javascript::Value value = javascript::Value::FromCell(worker);
        const core::String serialized = parsed.Serialize();
        // A null result is not an error: the object is still returned to script, with its window
        // left null.
        if (ScriptWindow* window = engine->StartWorker(owner, value, serialized.View(), name.View(), module))
        {
            worker->window = window;
            // Pointer and id are stored together because LiveWindowOf accepts a window only when
            // both match.
            worker->windowId = window->id;
        }
        *out = value;
    }

    bool IsWorkerObject(javascript::Object* object) noexcept { return AsWorker(object) != nullptr; }

    void ReadTransferArgument(const javascript::CallContext& context, core::StringView interfaceName,
                              core::Array<javascript::Value>& transfer)
    {
        javascript::Runtime* runtime = context.runtime;
        const javascript::Value& second = *context.Argument(1);
        // The caller's array is left as it was passed in, so an empty one means nothing is
        // transferred.
        if (second.IsNullish())
            return;
        if (!second.IsObject())
            runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute 'postMessage' on '{0}': The provided value is not of type '(sequence<object> or "
                "StructuredSerializeOptions)'.",
                interfaceName));
        const javascript::Value method =
            javascript::GetMethod(runtime, second, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
        // Iterability decides before the "transfer" member is looked at: [buffer] is itself the
        // list, whereas { transfer: [buffer] } has no iterator and is read as a dictionary.
        if (!method.IsUndefined())
        {
            ToTransferList(runtime, second, "postMessage", interfaceName, transfer);
            return;
        }
        javascript::Value list;
        static_cast<javascript::Object*>(second.AsCell())->GetByName(list, "transfer");
        // A null member is not undefined, so it goes to ToTransferList rather than counting as
        // absent.
        if (!list.IsUndefined())
            ToTransferList(runtime, list, "postMessage", interfaceName, transfer);
    }

    javascript::Value WorkerLocationOf(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // The state is dereferenced unchecked, so the window must be a worker's.
        WorkerState& state = *window.workerState;
        // Keeping the object in the worker's state gives script the same location object on
        // repeated reads, so comparing two reads with === yields true.
        if (!state.locationObject)
        {
            javascript::Object* prototype = InterfacePrototype(window, WorkerLocationInterface);
            auto* location = runtime->GetHeap().NewCell<WorkerLocationObject>(runtime, prototype, state.scriptURL.View());
            state.locationObject = javascript::CellRef(location);
        }
        return javascript::Value::FromCell(state.locationObject.As<javascript::Object>());
    }

    void InstallWorkerMembers(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        // A null prototype skips this group of members without affecting the WorkerLocation group
        // below.
        if (javascript::Object* prototype = InterfacePrototype(window, WorkerInterface))
        {
            DefineMethod(runtime, prototype, "postMessage", &WorkerPostMessage, 1);
            DefineMethod(runtime, prototype, "terminate", &WorkerTerminate, 0);
            for (const char* wanted : {"onmessage", "onmessageerror", "onerror"})
                if (const char* name = CanonicalHandlerName(wanted))
                    runtime->DefineNativeAccessor(prototype, name, &WorkerHandlerGetter, &WorkerHandlerSetter,
                                                  AccessorAttributes, const_cast<char*>(name));
        }
        if (javascript::Object* prototype = InterfacePrototype(window, WorkerLocationInterface))
        {
            struct Row
            {
                const char* name;
                URL::Component kind;
            };
            // Each kind travels as an integer in the data word and is cast back by the getter:
            // reading "port" arrives there as URL::Component::Port.
            static const Row rows[] = {
                {"href", URL::Component::Href},         {"origin", URL::Component::Origin},
                {"protocol", URL::Component::Protocol}, {"host", URL::Component::Host},
                {"hostname", URL::Component::Hostname}, {"port", URL::Component::Port},
                {"pathname", URL::Component::Pathname}, {"search", URL::Component::Search},
                {"hash", URL::Component::Hash},
            };
            // The null setter makes these properties read-only to plain assignment.
            for (const Row& row : rows)
                runtime->DefineNativeAccessor(prototype, row.name, &LocationComponentGetter, nullptr, AccessorAttributes,
                                              reinterpret_cast<void*>(static_cast<uintptr_t>(row.kind)));
            DefineMethod(runtime, prototype, "toString", &LocationToString, 0);
        }
    }
}
