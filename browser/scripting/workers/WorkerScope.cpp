// The global of a worker window: the DedicatedWorkerGlobalScope prototype, the interfaces exposed
// to workers, and the members through which the worker reaches its owner (self, name,
// postMessage, close, importScripts), with the timers, Base64 and the console of every global.

#include "browser/Page.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventBindings.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/crypto/WebCrypto.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/workers/WorkerBindings.h"
#include "browser/scripting/workers/Workers.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // Interface ids as InterfacePrototype takes them. Each must agree with the interface
        // table, or the code below would change some other interface's prototype.
        constexpr uint32_t DedicatedWorkerGlobalScopeId = 242;
        constexpr uint32_t WorkerPerformanceId = 65;
        constexpr uint32_t WorkerXMLHttpRequestId = 188;

        // Throws for a receiver that is not a worker, so the members below can use workerState
        // without a null check.
        ScriptWindow& WorkerWindowOfCall(const javascript::CallContext& context) { return WorkerOfReceiver(context); }

        void WorkerSelfGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::FromCell(WorkerWindowOfCall(*context).GlobalObject());
        }

        void WorkerLocationGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = WorkerLocationOf(context->runtime, WorkerWindowOfCall(*context));
        }

        void WorkerCrossOriginIsolatedGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(IsCrossOriginIsolated(WorkerWindowOfCall(*context)));
        }

        void WorkerNameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, WorkerWindowOfCall(*context).workerState->name.View());
        }

        void WorkerPostMessageMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WorkerWindowOfCall(*context);
            // The read of arguments[0] below relies on this check.
            CheckArgumentCount(*context, 1, "postMessage", "DedicatedWorkerGlobalScope");
            core::Array<javascript::Value> transfer;
            ReadTransferArgument(*context, "DedicatedWorkerGlobalScope", transfer);
            EngineOfRuntime(context->runtime).PostMessageToOwner(window, context->arguments[0], transfer);
            *out = javascript::Value();
        }

        // The script that called close() runs on. CloseWorkerLater marks the worker closed at
        // once, but leaves any teardown of the window to a later task, so the window does not
        // vanish under the running code.
        void WorkerCloseMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WorkerWindowOfCall(*context);
            EngineOfRuntime(context->runtime).CloseWorkerLater(&window);
            *out = javascript::Value();
        }

        bool IsSuccessStatus(uint32_t status) noexcept { return status >= 200 && status <= 299; }

        // Runs the scripts one after another, in argument order, before it returns. Each comes
        // from the imports fetched ahead or from a fetch that blocks here. The first that fails to
        // load or throws ends the call: the scripts before it have already run and keep their
        // effects, those after it are not run.
        void WorkerImportScriptsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            ScriptWindow& window = WorkerWindowOfCall(*context);
            ScriptEngine& engine = EngineOfRuntime(runtime);
            *out = javascript::Value();
            if (window.workerState->module)
                runtime->ThrowTypeError("Failed to execute 'importScripts' on 'WorkerGlobalScope': Module scripts "
                                        "don't support importScripts().");
            URL base;
            // Without a parsable script URL there is no base, and only absolute URLs resolve.
            const bool haveBase = URL::Parse(window.workerState->scriptURL.View(), nullptr, &base);
            // Every argument is resolved before anything is fetched.
            core::Array<core::String> urls;
            for (uint64_t i = 0; i < context->count; ++i)
            {
                // For an object argument ToString can run script code and throw; that leaves this
                // method before any import has run.
                const core::String text = javascript::ToString(runtime, context->arguments[i])->ToUtf8();
                URL parsed;
                if (!URL::Parse(text.View(), haveBase ? &base : nullptr, &parsed))
                {
                    core::String message;
                    core::Format(message, "Failed to execute 'importScripts' on 'WorkerGlobalScope': The URL '{0}' is invalid.",
                                 text.View());
                    ThrowDOMException(runtime, "SyntaxError", message.View());
                }
                urls.PushBack(parsed.Serialize());
            }
            for (const core::String& url : urls)
            {
                bool ok = false;
                ResourceResponse response;
                // Entries are matched by the exact URL text, here the serialised absolute URL. A
                // miss does no harm beyond the wait for the fetch on the next line.
                if (!engine.TakeImportAhead(&window, url.View(), ok, response))
                    ok = FetchWorkerScriptResource(engine, window, url.View(), response);
                // An imported script of another origin (importScripts asks without CORS) runs with
                // its errors muted, as a page's classic script does.
                bool muted = false;
                // Responses fetched ahead were not judged on arrival, so both kinds pass the same
                // tests here: the fetch succeeded, the status is 200 to 299, the type is
                // JavaScript and the cross-origin rules allow it. A 204 passes the status test, a
                // 304 does not. The last test also receives muted, which decides below how errors
                // are shown.
                if (!ok || !IsSuccessStatus(response.status) || !ScriptEngine::IsJavaScriptResponse(response) ||
                    !engine.ClassicScriptResponseAllowed(&window, url.View(), response, CORSSetting::None, muted))
                {
                    core::String message;
                    core::Format(message,
                                 "Failed to execute 'importScripts' on 'WorkerGlobalScope': The script at '{0}' failed to load.",
                                 url.View());
                    ThrowDOMException(runtime, "NetworkError", message.View());
                }
                // The response's own URL is preferred to the requested one, as the two differ
                // after a redirect; the requested one serves when the response carries none.
                const core::String sourceName =
                    engine.ClassicScriptRunName((response.url.IsEmpty() ? url : response.url).View(), muted);
                uint64_t start = 0;
                const core::Array<uint8_t>& body = response.body;
                // Skips a UTF-8 byte order mark: a body of 10 bytes that begins with EF BB BF
                // gives 7 bytes of source, from index 3 on. The count is tested first, so a
                // shorter body is not read past its end.
                if (body.Count() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF)
                    start = 3;
                const char* bytes = reinterpret_cast<const char*>(body.Data());
                const core::StringView text(bytes + start, bytes + body.Count());
                javascript::Completion completion;
                runtime->Evaluate(completion, text, sourceName.View());
                runtime->FinishHostCall(completion);
                // Must come before the tests of threw: a stopped run has to unwind as a
                // Termination, not as a thrown value that the worker's own catch block could
                // swallow.
                if (completion.stopped)
                    throw javascript::Termination();
                if (completion.threw && muted)
                {
                    // What a muted script threw stays its own: the worker gets a NetworkError.
                    core::String message;
                    core::Format(message,
                                 "Failed to execute 'importScripts' on 'WorkerGlobalScope': The script at '{0}' "
                                 "threw; a script of another origin fetched without CORS hides what.",
                                 url.View());
                    javascript::Value error = NewDOMException(runtime, "NetworkError", message.View());
                    // The state keeps a reference to the very error object thrown below, or an
                    // empty reference if no object could be made.
                    window.workerState->mutedImportError =
                        error.IsObject() ? javascript::CellRef(error.AsCell()) : javascript::CellRef();
                    throw javascript::ThrownValue(static_cast<javascript::Value&&>(error));
                }
                // An unmuted script's exception passes unchanged to the caller of importScripts,
                // who may catch it.
                if (completion.threw)
                    throw javascript::ThrownValue(static_cast<javascript::Value&&>(completion.value));
            }
        }
    }

    // CreateWorkerWindow calls this with the worker's realm entered and its interface objects
    // already created, since prototypes are looked up by id here. Steps that remove members must
    // stay after the steps that define them.
    void InstallWorkerGlobalMembers(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime)
    {
        InstallEventInterfaces(engine, runtime, window);
        javascript::Object* global = window.GlobalObject();
        // If the lookup finds no prototype, the global keeps the one it was created with.
        if (javascript::Object* prototype = InterfacePrototype(window, DedicatedWorkerGlobalScopeId))
            global->SetPrototypeOf(prototype);
        RemoveWindowOnlyInterfaces(runtime);
        using Attribute = javascript::PropertyAttribute;
        constexpr uint8_t Getter = Attribute::Enumerable | Attribute::Configurable;
        // The accessors with a setter, self and name, can be replaced by the script, and pass the
        // property's name as the last argument. Those without a setter, location and
        // crossOriginIsolated, stay read-only and pass null.
        runtime->DefineNativeAccessor(global, "self", &WorkerSelfGetter, &ReplaceWorkerProperty, Getter,
                                      const_cast<char*>("self"));
        runtime->DefineNativeAccessor(global, "location", &WorkerLocationGetter, nullptr, Getter, nullptr);
        runtime->DefineNativeAccessor(global, "name", &WorkerNameGetter, &ReplaceWorkerProperty, Getter,
                                      const_cast<char*>("name"));
        DefineMethod(runtime, global, "postMessage", &WorkerPostMessageMethod, 1);
        DefineMethod(runtime, global, "close", &WorkerCloseMethod, 0);
        DefineMethod(runtime, global, "importScripts", &WorkerImportScriptsMethod, 0);
        InstallWindowTimers(runtime, window, global, false);
        InstallBase64AndErrors(runtime, global);
        // ---- navigator and permissions
        InstallPermissions(runtime, window);
        InstallWorkerNavigator(engine, runtime, window);
        // ---- end of navigator and permissions
        InstallConsole(runtime, global);
        InstallMessagingBindings(engine, runtime, window);
        // ---- web crypto: a worker is a secure context when the global that made it is one
        InstallCryptoMembers(runtime, window, global);
        DefineCrypto(runtime, window);
        // Follows the two crypto installs above, which would otherwise put back what is removed
        // here. Outside a secure context only the subtle part goes.
        if (!IsSecureGlobal(window))
            RemoveSubtleCrypto(runtime, global, window);
        // ---- end of web crypto
        runtime->DefineNativeAccessor(global, "crossOriginIsolated", &WorkerCrossOriginIsolatedGetter, nullptr, Getter,
                                      nullptr);
        WithholdSharedMemory(runtime, window);
    }

    // CreateWorkerWindow calls this as its last step. A prototype that does not exist is passed
    // over.
    void RemoveMembersWorkersLack(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // A worker has no document to parse a response into and no page-load timings. Their areas
        // fill these prototypes after the global's own members, so this runs last.
        if (javascript::Object* xhr = InterfacePrototype(window, WorkerXMLHttpRequestId))
            xhr->Delete(runtime->Intern("responseXML").Get());
        if (javascript::Object* performance = InterfacePrototype(window, WorkerPerformanceId))
        {
            performance->Delete(runtime->Intern("timing").Get());
            performance->Delete(runtime->Intern("navigation").Get());
        }
    }

    // Finds the worker a native member was called on. A null or undefined receiver, as in a bare
    // postMessage(x), stands for the current window; an object must be the global of a listed
    // worker. Anything else, such as postMessage.call({}), throws a TypeError, and so does a
    // current window that is not a worker. The reference returned is therefore always a worker's.
    ScriptWindow& WorkerOfReceiver(const javascript::CallContext& context)
    {
        const javascript::Value& receiver = *context.thisValue;
        ScriptWindow* found = nullptr;
        if (receiver.IsNullish())
            found = &CurrentWindowOrThrow(context);
        else if (receiver.IsObject())
        {
            // One engine can hold several workers, so the receiver is compared by identity with
            // the global of each. A window without a realm has no global to compare and is
            // skipped.
            if (ScriptEngine* engine = ScriptEngineOf(context))
                for (const core::Ptr<ScriptWindow>& window : engine->WorkerWindows())
                    if (window->realm && window->GlobalObject() == receiver.AsCell())
                    {
                        found = window.Get();
                        break;
                    }
        }
        if (found == nullptr || !found->IsWorker())
            context.runtime->ThrowTypeError("Illegal invocation");
        return *found;
    }

    // Setter shared by self and name. A wrong receiver throws in WorkerOfReceiver, before anything
    // is replaced.
    void ReplaceWorkerProperty(javascript::Value* out, javascript::CallContext* context)
    {
        ReplaceGlobalProperty(WorkerOfReceiver(*context), out, context, "worker");
    }

    // Loads a script for a worker and returns when it is there. The scheme picks the way: data:
    // URLs are decoded, blob: URLs are read from the engine, and the rest go to a resource loader.
    // True does not mean that the script may run: importScripts still checks status, type and
    // origin.
    bool FetchWorkerScriptResource(ScriptEngine& engine, ScriptWindow& window, core::StringView url,
                                   ResourceResponse& response, CORSSetting cors)
    {
        if (fetchtext::StartsWithIgnoringAsciiCase(url, "data:"))
            return MakeDataURLResponse(url, response);
        if (fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"))
        {
            core::Array<uint8_t> bytes;
            core::String type;
            const bool read = engine.ReadBlobURLFor(&window, url, bytes, type);
            // A blob is dressed as a network response, with status 200 and its type as
            // Content-Type, so that callers can judge both alike. The fields are filled even when
            // the read failed; only the return value tells.
            response.status = 200;
            response.url = core::String(url);
            response.headers.PushBack(core::StringPair{core::String("Content-Type"), type});
            response.body = static_cast<core::Array<uint8_t>&&>(bytes);
            return read;
        }
        ScriptWindow* step = &window;
        // Climbs from a nested worker through its owners to the window of a page. The limit of
        // 1024 steps ends the walk in any case; if it stops on a worker or on null, page stays
        // null and the engine's own loader is used.
        for (int hops = 0; step != nullptr && step->IsWorker() && hops < 1024; ++hops)
            step = step->workerState->owner;
        Page* page = step != nullptr && !step->IsWorker() ? step->page : nullptr;
        ResourceLoader* loader = page != nullptr && page->loader != nullptr ? page->loader : engine.resourceLoader;
        ResourceRequest request;
        request.url = core::String(url);
        request.initiatorOrigin = window.workerState->origin;
        // The request is completed before MayLoadURL sees it, because that check takes the whole
        // request and not just the URL.
        request.ApplyCORSSetting(url, cors, window.workerState->origin.View());
        // The worker's own local-file rule: a parallel worker has no page to ask.
        if (loader == nullptr || !engine.MayLoadURL(&window, request))
            return false;
        return loader->FetchResource(request, &response);
    }
}
