// Module graphs walked ahead: the modules a module script needs are fetched in the background,
// compiled as they arrive and their imports followed, and kept in the engine's store until the
// runtime links the graph and takes them. One fetch serves every graph of a window that waits for
// the same URL; a module that imports itself, or a cycle, is walked once per graph.
//
// Module fetches are CORS fetches from the window's (or worker's) origin: the request carries the
// origin, and a cross-origin response must pass the CORS check, whoever fetched it. The local-file
// rule is StartFetch's, and FetchScriptText's for the modules read at once.

#include "browser/Page.h"
#include "browser/net/Cors.h"
#include "browser/net/FetchText.h"
#include "browser/net/ResourceLoader.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/modules/ModuleRecord.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    using namespace core::literals;

    // Gathers a module and everything it imports before the runtime links it. NeedModule puts each
    // address on its graph's work list once, and WalkModule takes it from the runtime, the store
    // or a fetch. ModuleFetched stores the result and feeds the imports back through NeedImports.
    // A graph counts its outstanding fetches in pending and reports through FinishModuleGraph when
    // none is left and no walk is under way. Fetches and stored modules are held by raw pointer in
    // tables keyed by window and URL, until they are taken or DropModuleRecords frees them.
    struct ScriptEngine::ModuleFetch
    {
        core::String url;
        core::Array<core::RCPtr<ModuleGraph>> graphs;
        core::Array<uint8_t> wantsScript;
    };

    // The outcome of one load, kept for failures too, so a module that could not be fetched is not
    // requested again for each graph while the record stays in the store.
    struct ScriptEngine::StoredModule
    {
        bool ok = false;
        core::String text;
        // The response's Content-Type (http(s) only): the runtime's loader checks it.
        core::String contentType;
        // Null does not mean failure: JSON and text modules are never compiled for their own sake,
        // and a script with a syntax error is kept as text only.
        core::RCPtr<javascript::CompiledScript> compiled;
    };

    namespace
    {
        // Window 7 and data:,x give "7 data:,x". The id comes first, closed by a space, so that
        // DropModuleRecords can pick out one window's keys by prefix. The module type is not part
        // of the key, so script and JSON requests for a URL share one record.
        core::String StoreKey(uint64_t windowId, core::StringView url)
        {
            core::String key;
            core::Format(key, "{0} {1}", windowId, url);
            return key;
        }

        core::String BodyText(const core::Array<uint8_t>& body)
        {
            const char* data = reinterpret_cast<const char*>(body.Data());
            uint64_t length = body.Count();
            if (length >= 3 && static_cast<uint8_t>(data[0]) == 0xEF && static_cast<uint8_t>(data[1]) == 0xBB &&
                static_cast<uint8_t>(data[2]) == 0xBF)
            {
                data += 3;
                length -= 3;
            }
            return core::String(data, length);
        }

        // The "http" prefix covers https as well. An empty result stands for both a missing header
        // and a scheme that has none.
        core::String ContentTypeOf(core::StringView url, const ResourceResponse& response)
        {
            // Only an http(s) answer says what it is; files are taken as they come.
            if (!fetchtext::StartsWithIgnoringAsciiCase(url, "http"_sv))
                return core::String();
            for (const auto& header : response.headers)
                if (fetchtext::EqualsIgnoringAsciiCase(header.first.View(), "content-type"_sv))
                    return header.second;
            return core::String();
        }

        // Both prefixes are five characters long, so anything shorter is ruled out first. Such
        // addresses need no network and are read in line during the walk.
        bool IsReadAtOnce(core::StringView url) noexcept
        {
            return url.Length() > 4 && (fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"_sv) ||
                                        fetchtext::StartsWithIgnoringAsciiCase(url, "data:"_sv));
        }

        // The module type an import's attributes ask for; false for attributes the walk does not
        // follow (the runtime reports them when it links).
        bool ImportTypeOf(const javascript::ModuleRequest& request, uint8_t& type)
        {
            // 0 is a script module, which is also the answer for an import without attributes; 1
            // is JSON and 2 is text. After a false return the value is not to be used.
            type = 0;
            for (const javascript::ImportAttribute& attribute : request.attributes)
            {
                if (attribute.key->ToUtf8().View() != "type"_sv)
                    return false;
                const core::String value = attribute.value->ToUtf8();
                if (value.View() == "json"_sv)
                    type = 1;
                else if (value.View() == "text"_sv)
                    type = 2;
                else
                    return false;
            }
            return true;
        }

        // A window that is neither a worker nor tied to a page gets "null", the serialized form of
        // an opaque origin.
        core::String OriginForModules(ScriptEngine::Window& window)
        {
            if (window.IsWorker())
                return window.workerState->origin;
            return window.page != nullptr ? window.page->SerializedOrigin() : core::String("null");
        }
    }

    core::RCPtr<ScriptEngine::ModuleGraph> ScriptEngine::NewModuleGraph(Window* window, core::Function<void()> completion,
                                                                        CORSSetting cors, core::StringView topURL,
                                                                        core::StringView topIntegrity)
    {
        core::RCPtr<ModuleGraph> graph(new ModuleGraph());
        graph->windowId = window->id;
        graph->completion = static_cast<core::Function<void()>&&>(completion);
        // Module requests always use CORS, so an element without crossorigin counts as anonymous.
        graph->cors = cors == CORSSetting::None ? CORSSetting::Anonymous : cors;
        graph->topURL = core::String(topURL);
        // Presence is kept apart from the value: an integrity attribute that is there but empty
        // still takes precedence over the import map's entry for the top module.
        graph->hasTopIntegrity = topIntegrity.Begin() != nullptr;
        graph->topIntegrity = core::String(topIntegrity);
        return graph;
    }

    bool ScriptEngine::IsModuleGraphPending(const ModuleGraph& graph) noexcept { return graph.pending > 0; }

    // Reports a graph as loaded, at most once: the completion is moved out before it is called, so
    // a second call finds nothing to do. With inTask false it is queued, because the caller may be
    // inside a running script. If the window has gone, the completion is dropped.
    void ScriptEngine::FinishModuleGraph(ModuleGraph* graph, bool inTask)
    {
        core::Function<void()> completion = static_cast<core::Function<void()>&&>(graph->completion);
        graph->completion = core::Function<void()>();
        if (!completion)
            return;
        if (inTask)
        {
            completion();
            return;
        }
        if (Window* window = FindWindowById(graph->windowId))
            QueueSettlingTask(window, static_cast<core::Function<void()>&&>(completion));
    }

    // Adds one module to the graph and, unless a walk is already under way, works through the list
    // until it is empty. Nested calls from NeedImports only append, so a long import chain becomes
    // a loop and not deep recursion.
    void ScriptEngine::NeedModule(ModuleGraph* graph, core::StringView url, uint8_t type)
    {
        core::String key;
        // The type is part of this key, so the same URL imported as script and as JSON is walked
        // once for each.
        core::Format(key, "{0} {1}", static_cast<uint32_t>(type), url);
        if (graph->needed.Contains(key.View()))
            return;
        // Entered before the module is looked at, which is what ends a cycle: when a imports b and
        // b imports a, the second request for a returns above.
        graph->needed.Insert(static_cast<core::String&&>(key));
        graph->work.PushBack(core::String(url));
        graph->workTypes.PushBack(type);
        if (graph->walking)
            return;
        // The graph lives through its walk whatever the completions do.
        const core::RCPtr<ModuleGraph> hold(graph);
        graph->walking = true;
        // A destructor does the reset so that it also happens when the walk is left by an
        // exception; a flag left set would keep the graph from ever being walked or finished
        // again. Being declared after hold, it is destroyed first, while the graph still exists.
        struct Walking
        {
            ModuleGraph& graph;
            ~Walking()
            {
                graph.walking = false;
                graph.work.Clear();
                graph.workTypes.Clear();
                graph.workNext = 0;
            }
        } walking{*graph};
        while (graph->workNext < graph->work.Count())
        {
            const uint64_t at = graph->workNext++;
            // Copied, because the walk can append to the list and move its strings.
            const core::String next = graph->work[at];
            WalkModule(graph, next.View(), graph->workTypes[at]);
        }
    }

    // Brings one module a step further. One the runtime already has needs nothing, a blob: or
    // data: one is read on the spot, an unknown one is fetched or joins a running fetch, and a
    // stored one only has its imports followed.
    void ScriptEngine::WalkModule(ModuleGraph* graph, core::StringView url, uint8_t type)
    {
        Window* window = FindWindowById(graph->windowId);
        javascript::Runtime* runtime = m_runtime.Get();
        if (window == nullptr || runtime == nullptr)
            return;
        {
            javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
            if (runtime->FindModule(url, type) != nullptr)
                return;
        }
        const core::String key = StoreKey(window->id, url);
        StoredModule** stored = m_moduleStore.Find(key.View());
        if (stored == nullptr && IsReadAtOnce(url))
        {
            // Read now, as the runtime would read it: nothing to wait for.
            core::Ptr<StoredModule> entry = core::MakePtr<StoredModule>();
            // The element's integrity applies to the module it names, not to what that module
            // imports.
            const core::StringView integrity =
                graph->hasTopIntegrity && graph->topURL.View() == url ? graph->topIntegrity.View() : core::StringView();
            entry->ok = FetchScriptText(window, url, entry->text, &entry->contentType, integrity);
            if (entry->ok && type == 0)
                entry->compiled = CompileModuleAhead(window, url, entry->text.View());
            const core::RCPtr<javascript::CompiledScript> compiled = entry->compiled;
            // The smart pointer lets go only after the insertion, so the record has an owner
            // throughout.
            m_moduleStore.Insert(key, entry.Get());
            static_cast<void>(entry.Detach());
            if (compiled)
                NeedImports(graph, *compiled);
            return;
        }
        if (stored == nullptr)
        {
            // Counted before the fetch starts, because the answer may come inside StartFetch and
            // ModuleFetched will subtract it.
            ++graph->pending;
            if (ModuleFetch** running = m_moduleFetches.Find(key.View()))
            {
                (*running)->graphs.PushBack(core::RCPtr<ModuleGraph>(graph));
                (*running)->wantsScript.PushBack(type == 0 ? 1 : 0);
                return;
            }
            core::Ptr<ModuleFetch> fetch = core::MakePtr<ModuleFetch>();
            fetch->url = core::String(url);
            fetch->graphs.PushBack(core::RCPtr<ModuleGraph>(graph));
            // The two arrays run in parallel: wantsScript[i] says whether graphs[i] asked for the
            // module as a script.
            fetch->wantsScript.PushBack(type == 0 ? 1 : 0);
            // Must be in the table before StartFetch, since ModuleFetched looks it up by key,
            // possibly before that call returns.
            m_moduleFetches.Insert(key, fetch.Get());
            static_cast<void>(fetch.Detach());
            ResourceRequest request;
            request.url = core::String(url);
            request.ApplyCORSSetting(url, graph->cors, OriginForModules(*window).View());
            // While the parser's scripts of the window are fetched in the background, nothing waits
            // for a module in line: a loader not ready yet may queue it.
            request.deferrable = window->parserPending;
            const uint64_t windowId = window->id;
            const core::String fetchedURL(url);
            StartFetch(
                window, request,
                [this, windowId, fetchedURL](bool ok, ResourceResponse* response) {
                    ModuleFetched(windowId, fetchedURL, ok, response);
                },
                "script"_sv);
            return;
        }
        // JSON and text modules import nothing, so there is nothing further to follow.
        if (type != 0)
            return;
        StoredModule& entry = **stored;
        // The record may have been stored for a JSON or text import and is now wanted as a script,
        // so it is compiled here for the first time.
        if (!entry.compiled && entry.ok && !entry.text.IsEmpty())
            entry.compiled = CompileModuleAhead(window, url, entry.text.View());
        const core::RCPtr<javascript::CompiledScript> compiled = entry.compiled;
        if (compiled)
            NeedImports(graph, *compiled);
    }

    // Checks and stores the answer once for all graphs that wait for it, follows the imports, and
    // only then counts the fetch as done.
    void ScriptEngine::ModuleFetched(uint64_t windowId, const core::String& url, bool ok, ResourceResponse* response)
    {
        const core::String key = StoreKey(windowId, url.View());
        core::Ptr<ModuleFetch> fetch;
        if (ModuleFetch** running = m_moduleFetches.Find(key.View()))
        {
            // Out of the table first, with the local pointer as owner, so the fetch is freed on
            // each way out, including the early return for a window that has gone.
            fetch = core::Ptr<ModuleFetch>(*running);
            m_moduleFetches.Remove(key.View());
        }
        Window* window = FindWindowById(windowId);
        if (!fetch || window == nullptr || fetch->graphs.IsEmpty())
            return;
        // The request was made with the settings of the graph that started it, so the response is
        // judged by those.
        ModuleGraph& first = *fetch->graphs[0];
        core::Ptr<StoredModule> entry = core::MakePtr<StoredModule>();
        entry->ok = ok && response != nullptr && response->status < 400 &&
                    ModuleResponseAllowed(window, url.View(), *response, first.cors);
        if (entry->ok)
        {
            core::StringView integrity;
            // The element's own metadata comes first for the top module; other modules fall back
            // on the import map. Without either, integrity stays empty.
            if (first.hasTopIntegrity && first.topURL == url)
                integrity = first.topIntegrity.View();
            else if (const core::String* metadata = window->importMap.integrity.Find(url.View()))
                integrity = metadata->View();
            entry->ok = ScriptIntegrityMatches(integrity, url.View(), response->body);
        }
        if (entry->ok)
        {
            entry->text = BodyText(response->body);
            entry->contentType = ContentTypeOf(url.View(), *response);
            bool wantsScript = false;
            for (uint8_t wants : fetch->wantsScript)
                wantsScript = wantsScript || wants != 0;
            // One graph wanting a script is enough to compile, even if the others asked for JSON
            // or text.
            if (wantsScript)
                entry->compiled = CompileModuleAhead(window, url.View(), entry->text.View());
        }
        const core::RCPtr<javascript::CompiledScript> compiled = entry->compiled;
        if (StoredModule** earlier = m_moduleStore.Find(key.View()))
        {
            // The table holds plain pointers, so the older record has to be deleted by hand before
            // its place is taken.
            delete *earlier;
            m_moduleStore.Remove(key.View());
        }
        m_moduleStore.Insert(key, entry.Get());
        static_cast<void>(entry.Detach());
        // This must come before pending is lowered. With pending at 1 and two imports to fetch,
        // the count goes to 3 and then down to 2; lowering it first would reach 0 and report the
        // graph while its imports were missing.
        if (compiled)
            for (uint64_t i = 0; i < fetch->graphs.Count(); ++i)
                if (fetch->wantsScript[i] != 0)
                    NeedImports(fetch->graphs[i].Get(), *compiled);
        // A loader that answered inside its start leaves the completions to later tasks; a graph
        // still being walked is finished by whoever walks it, once the walk is over.
        const bool inTask = m_fetchStartDepth == 0;
        for (const core::RCPtr<ModuleGraph>& graph : fetch->graphs)
            if (--graph->pending == 0 && !graph->walking)
                FinishModuleGraph(graph.Get(), inTask);
    }

    // Turns a compiled module's import list into further work for the graph. Imports with unknown
    // attributes or a specifier that does not resolve are passed over here, so they neither stop
    // the walk nor fail the graph.
    void ScriptEngine::NeedImports(ModuleGraph* graph, const javascript::CompiledScript& module)
    {
        Window* window = FindWindowById(graph->windowId);
        javascript::Runtime* runtime = m_runtime.Get();
        if (window == nullptr || runtime == nullptr || module.program == nullptr)
            return;
        // The addresses are gathered first and walked after the realm scope has closed, since
        // NeedModule can start fetches and compile other modules.
        core::Array<core::String> urls;
        core::Array<uint8_t> types;
        {
            javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
            for (const javascript::ModuleRequest& request : module.program->requests)
            {
                uint8_t type = 0;
                if (!ImportTypeOf(request, type))
                    continue;
                const core::String specifier = request.specifier->ToUtf8();
                core::String resolved;
                core::String error;
                // Relative specifiers are resolved against the name the module was compiled under,
                // which for a fetched module is its URL.
                if (!ResolveModuleSpecifierFor(module.SourceName().View(), specifier.View(), resolved, error))
                    continue;
                urls.PushBack(static_cast<core::String&&>(resolved));
                types.PushBack(type);
            }
        }
        for (uint64_t i = 0; i < urls.Count(); ++i)
            NeedModule(graph, urls[i].View(), types[i]);
    }

    // Compiles in the window's realm and returns null when there is no runtime or the source does
    // not parse. Callers treat null as a module without imports to follow.
    core::RCPtr<javascript::CompiledScript> ScriptEngine::CompileModuleAhead(Window* window, core::StringView url,
                                                                            core::StringView source)
    {
        core::RCPtr<javascript::CompiledScript> compiled;
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr)
            return compiled;
        javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
        try
        {
            runtime->CompileModule(compiled, source, url);
        }
        catch (const javascript::ThrownValue&)
        {
            // Kept as text: the runtime reports the syntax error when it compiles it at link time.
            compiled.Reset();
        }
        return compiled;
    }

    // Only the imports of an inline module are loaded ahead; its own text is not put in the store.
    // If it does not compile there is nothing to wait for, and the completion is still queued, so
    // the script gets its turn.
    void ScriptEngine::LoadInlineModule(Window* window, core::StringView name, core::StringView source,
                                        core::Function<void()> completion)
    {
        const core::RCPtr<ModuleGraph> graph =
            NewModuleGraph(window, static_cast<core::Function<void()>&&>(completion));
        const core::RCPtr<javascript::CompiledScript> compiled = CompileModuleAhead(window, name, source);
        if (compiled)
            NeedImports(graph.Get(), *compiled);
        if (!IsModuleGraphPending(*graph))
            FinishModuleGraph(graph.Get(), false);
    }

    // Hands a stored module over and removes it, so it can be taken once. True means only that a
    // record existed: a failed load also returns true, with ok false. On false the output
    // arguments are left as they were.
    bool ScriptEngine::TakeStoredModule(Window* window, core::StringView url, bool& ok, core::String& text,
                                        core::String& contentType, core::RCPtr<javascript::CompiledScript>& compiled)
    {
        if (window == nullptr)
            return false;
        const core::String key = StoreKey(window->id, url);
        StoredModule** stored = m_moduleStore.Find(key.View());
        if (stored == nullptr)
            return false;
        core::Ptr<StoredModule> entry(*stored);
        m_moduleStore.Remove(key.View());
        ok = entry->ok;
        text = static_cast<core::String&&>(entry->text);
        contentType = static_cast<core::String&&>(entry->contentType);
        compiled = static_cast<core::RCPtr<javascript::CompiledScript>&&>(entry->compiled);
        return true;
    }

    // Decides whether a response may be used as a module. CheckResourceAccess gives the verdict;
    // CheckCORS is called after a refusal only to word the console message.
    bool ScriptEngine::ModuleResponseAllowed(Window* window, core::StringView url, const ResourceResponse& response,
                                             CORSSetting cors)
    {
        // data: and blob: modules come from the URL and the engine's own store, and a file: one
        // has passed the local-file rule already.
        if (IsReadAtOnce(url) || fetchtext::StartsWithIgnoringAsciiCase(url, "file:"_sv))
            return true;
        const core::String origin = OriginForModules(*window);
        const CORSSetting setting = cors == CORSSetting::None ? CORSSetting::Anonymous : cors;
        if (CheckResourceAccess(url, &response, origin.View(), setting) != ResourceAccess::Refused)
            return true;
        const core::String reason = CheckCORS(response, origin.View(), setting == CORSSetting::UseCredentials);
        core::String message;
        core::Format(message, "CORS blocked the module {0} for {1}: {2}", url, origin.View(), reason.View());
        Log(ConsoleMessageKind::Error, message.View());
        return false;
    }

    // Frees the running fetches and stored modules of one window, or all of them for id 0. An
    // answer that comes later finds no fetch under its key and is ignored.
    void ScriptEngine::DropModuleRecords(uint64_t windowId)
    {
        if (windowId == 0)
        {
            for (auto& entry : m_moduleFetches)
                delete entry.value;
            m_moduleFetches.Clear();
            for (auto& entry : m_moduleStore)
                delete entry.value;
            m_moduleStore.Clear();
            return;
        }
        core::String prefix;
        // The space keeps windows apart: "7 " matches the keys of window 7 but not those of window
        // 71.
        core::Format(prefix, "{0} ", windowId);
        const auto drop = [&prefix](auto& table) {
            // Keys are copied out first, because removing entries while looping over the table
            // would disturb the iteration.
            core::Array<core::String> doomed;
            for (auto& entry : table)
                if (entry.key.Length() > prefix.Length() &&
                    __builtin_memcmp(entry.key.Data(), prefix.Data(), prefix.Length()) == 0)
                    doomed.PushBack(entry.key);
            for (const core::String& key : doomed)
            {
                delete *table.Find(key.View());
                table.Remove(key.View());
            }
        };
        drop(m_moduleFetches);
        drop(m_moduleStore);
    }
}
