/*
 * Fetches the scripts a worker will import before its main script runs, so that importScripts
 * finds their bodies waiting. FetchImportsAhead scans the source, parks the main response in the
 * WorkerState and starts one fetch per URL found; ImportArrived files each result and counts down.
 * At zero the parked response goes back to RunWorkerScript, and TakeImportAhead then hands the
 * entries over as the script asks for them. DropWorkerImports discards what is left when the
 * worker's window closes.
 */
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/workers/Workers.h"

#include "browser/Page.h"

namespace browser::scripting
{
    // True means the run is put off: the caller must return and leave the script to
    // RunWhenImportsParsed. False means there is nothing to wait for.
    bool ScriptEngine::FetchImportsAhead(Window* window, core::StringView text, const ResourceResponse& mainResponse)
    {
        if (window == nullptr || !window->IsWorker())
            return false;
        WorkerState& state = *window->workerState;
        core::Array<core::String> urls;
        FindImportScriptsURLs(text, state.scriptURL.View(), urls);
        if (urls.IsEmpty())
            return false;
        state.mainResponse = core::Ptr<ResourceResponse>(new ResourceResponse(mainResponse));
        // Set to the full count before the first fetch starts, so a completion during the loop
        // below cannot bring it to zero early.
        state.importsOutstanding = urls.Count();
        for (const core::String& url : urls)
        {
            ImportAhead entry;
            entry.url = url;
            state.imports.PushBack(static_cast<ImportAhead&&>(entry));
        }
        for (const core::String& url : urls)
        {
            ResourceRequest request;
            request.url = url;
            request.initiatorOrigin = state.origin;
            const uint64_t id = window->id;
            StartFetch(window, request,
                       [this, window, id, url](bool ok, ResourceResponse* response) {
                           if (IsListedWorker(window) && window->id == id)
                               ImportArrived(window, url.View(), ok, response);
                       },
                       "other");
        }
        return true;
    }

    void ScriptEngine::ImportArrived(Window* window, core::StringView url, bool ok, ResourceResponse* response)
    {
        WorkerState& state = *window->workerState;
        // A URL listed twice has two entries. Each arrival fills the first one not yet done, so
        // two arrivals complete both.
        for (ImportAhead& entry : state.imports)
            if (!entry.done && entry.url.View() == url)
            {
                entry.done = true;
                entry.ok = ok;
                if (response != nullptr)
                    entry.response = *response;
                // Parsing ahead on the parse pool comes with the engine's speculative parsing; until
                // then importScripts compiles the body itself.
                break;
            }
        if (state.importsOutstanding > 0 && --state.importsOutstanding == 0)
            RunWhenImportsParsed(window);
    }

    void ScriptEngine::RunWhenImportsParsed(Window* window)
    {
        WorkerState& state = *window->workerState;
        if (state.closed || !state.mainResponse)
            return;
        // Moved into a local, which keeps the response alive for the whole run whatever happens to
        // the worker's state meanwhile.
        core::Ptr<ResourceResponse> response(static_cast<core::Ptr<ResourceResponse>&&>(state.mainResponse));
        RunWorkerScript(window, true, response.Get());
    }

    // The result only says that an entry existed; ok tells whether its fetch succeeded. The entry
    // is used up, so importing the same URL again takes another entry or fetches anew.
    bool ScriptEngine::TakeImportAhead(Window* window, core::StringView url, bool& ok, ResourceResponse& response)
    {
        if (window == nullptr || !window->IsWorker())
            return false;
        core::Array<ImportAhead>& imports = window->workerState->imports;
        for (uint64_t i = 0; i < imports.Count(); ++i)
            if (imports[i].done && imports[i].url.View() == url)
            {
                ok = imports[i].ok;
                response = static_cast<ResourceResponse&&>(imports[i].response);
                imports.RemoveAt(i);
                return true;
            }
        return false;
    }

    void ScriptEngine::DropWorkerImports(Window& window)
    {
        WorkerState& state = *window.workerState;
        state.imports.Clear();
        state.importsOutstanding = 0;
        state.mainResponse.Reset();
    }
}
