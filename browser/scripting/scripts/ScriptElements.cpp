// Script elements: the document's parser-inserted scripts, run after the parse in tree order (the
// blocking ones first, then the deferred, async and module ones), scripts that script inserts, the
// blocking fetch of external script text, and the module loader of page windows.
//
// A document is parsed whole before any of its scripts runs, so a parser-inserted script never
// sees a half-built tree; document.write holds written markup back behind a written blocking script.

#include "browser/scripting/scheduling/PerformanceBindings.h" // ---- performance
#include "browser/Page.h"
#include "browser/page/PageLoaders.h"
#include "browser/page/PageQueries.h"
#include "browser/page/Sandboxing.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/ParsedScriptLine.h"
#include "browser/net/Cors.h"
#include "browser/dom/CrossOriginAttribute.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/SubresourceIntegrity.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/workers/Workers.h" // ---- module workers
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/modules/ModuleRecord.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    using namespace core::literals;

    namespace
    {
        // The rejection of a module script's evaluation that a top-level await kept waiting past
        // the script's own checkpoint: reported as uncaught to the script's window (by id, as the
        // window may be gone by then), as a module that threw at once would be.
        void ReportLateModuleRejection(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            auto* closure = static_cast<javascript::ClosureFunction*>(context->callee);
            const javascript::Value reason = context->count > 0 ? context->arguments[0] : javascript::Value();
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            ScriptEngine::Window* window =
                engine.WindowById(static_cast<uint64_t>(closure->Captured(0)->AsNumber()));
            const bool current = window != nullptr && engine.FindWindowOfPage(window->page) == window;
            engine.ReportException(reason, current ? window : nullptr);
        }

        bool HasScriptAttribute(const dom::Element& element, const char* name) noexcept
        {
            return element.GetAttribute(core::StringView(name)).Begin() != nullptr;
        }

        bool IsScriptElement(const dom::Node* node) noexcept
        {
            return dom::IsElement(node) && static_cast<const dom::Element*>(node)->IsHTML("script"_sv);
        }

        // The body as UTF-8 text, without a leading byte order mark.
        core::String ScriptBodyText(const core::Array<uint8_t>& body)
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

        // import.meta.resolve(specifier): the URL the specifier names from the module, or a TypeError.
        void ImportMetaResolve(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            auto* self = static_cast<javascript::ClosureFunction*>(context->callee);
            const core::String base = self->Captured(0)->AsString()->ToUtf8();
            const javascript::Value undefinedValue;
            const javascript::Value& argument = context->count > 0 ? *context->Argument(0) : undefinedValue;
            const core::String specifier = javascript::ToString(runtime, argument)->ToUtf8();
            core::String resolved;
            core::String error;
            if (!EngineOfRuntime(runtime).ResolveModuleSpecifierFor(base.View(), specifier.View(), resolved, error))
            {
                core::String message;
                core::Format(message, "Cannot resolve module '{0}': {1}", specifier.View(), error.View());
                runtime->ThrowTypeError(message.View());
            }
            *out = javascript::Value::FromStringRef(runtime->NewString(resolved.View()));
        }

        // application/json, text/json, or a valid type whose subtype ends in "+json".
        bool IsJsonMimeType(core::StringView contentType)
        {
            const core::String essence = MimeType::ParseEssence(contentType);
            const core::StringView view = essence.View();
            if (!MimeType::IsValidEssence(view))
                return false;
            if (view == "application/json"_sv || view == "text/json"_sv)
                return true;
            constexpr core::StringView suffix = "+json"_sv;
            uint64_t slash = 0;
            while (view[slash] != '/')
                ++slash;
            return view.Length() - slash - 1 >= suffix.Length() &&
                   __builtin_memcmp(view.End() - suffix.Length(), suffix.Data(), suffix.Length()) == 0;
        }

        class PageModuleLoader final : public javascript::ModuleLoader
        {
        public:
            explicit PageModuleLoader(ScriptEngine& engine) noexcept : m_engine(engine) {}

            bool FetchModule(core::StringView referrer, core::StringView specifier, core::String& resolved,
                             core::String& error) override
            {
                return m_engine.ResolveModuleSpecifierFor(referrer, specifier, resolved, error);
            }

            bool FindModule(core::StringView name, core::String& text, core::String& error) override
            {
                core::String contentType;
                return FetchModuleText(name, text, contentType, error);
            }

            // A JSON module's response must name a JSON MIME type when it names one at all; a text
            // module's may be of any type.
            bool FindModuleOfType(core::StringView name, javascript::ModuleType type, core::String& text,
                                  core::String& error) override
            {
                core::String contentType;
                if (!FetchModuleText(name, text, contentType, error))
                    return false;
                if (type == javascript::ModuleType::Json && !contentType.IsEmpty() &&
                    !IsJsonMimeType(contentType.View()))
                {
                    core::Format(error, "Failed to load the module {0}: its MIME type (\"{1}\") is not a JSON MIME type",
                                 name, contentType.View());
                    text.Clear();
                    return false;
                }
                return true;
            }

            // A module script's response must name a JavaScript MIME type when it names one at all.
            // A module the graph's walk compiled ahead is handed over as it is.
            bool LoadModule(core::StringView name, core::String& text, core::RCPtr<javascript::CompiledScript>& compiled,
                            core::String& error) override
            {
                core::String contentType;
                if (!FetchModuleText(name, text, contentType, error, &compiled))
                    return false;
                const core::String essence = MimeType::ParseEssence(contentType.View());
                if (!contentType.IsEmpty() && !ScriptEngine::IsJavaScriptMimeEssence(essence.View()))
                {
                    core::Format(error,
                                 "Failed to load the module {0}: its MIME type (\"{1}\") is not a JavaScript MIME type",
                                 name, contentType.View());
                    text.Clear();
                    compiled.Reset();
                    return false;
                }
                return true;
            }

            // import() of a module not yet loaded walks its graph in the background and goes on in
            // a later task, finding the arrived modules in the store: the importing script's
            // microtasks run first either way. This holds also while the page still loads (its
            // loader not yet ready): the fetches then finish once the page's turns pump it.
            bool ImportLater(core::StringView name, javascript::ModuleType type, javascript::Object* continuation) override
            {
                ScriptEngine::Window* window = m_engine.CurrentWindow();
                if (window == nullptr || (window->page == nullptr && !window->IsWorker()) ||
                    m_engine.resourceLoader == nullptr)
                    return false;
                const javascript::Value held = javascript::Value::FromCell(continuation);
                const uint64_t windowId = window->id;
                ScriptEngine& engine = m_engine;
                const core::RCPtr<ScriptEngine::ModuleGraph> graph = engine.NewModuleGraph(window, [&engine, held, windowId]() {
                    ScriptEngine::Window* target = engine.WindowById(windowId);
                    javascript::Runtime* runtime = engine.GetRuntime();
                    if (target == nullptr || runtime == nullptr || !target->realm)
                        return;
                    javascript::RealmScope scope(runtime, target->realm.As<javascript::Realm>());
                    javascript::Completion completion;
                    runtime->TryCall(completion, held, javascript::Value(), nullptr, 0);
                    runtime->FinishHostCall(completion);
                    if (completion.threw)
                        engine.ReportException(completion.value, target);
                });
                engine.NeedModule(graph.Get(), name, static_cast<uint8_t>(type));
                if (!ScriptEngine::IsModuleGraphPending(*graph))
                    engine.FinishModuleGraph(graph.Get(), false);
                return true;
            }

            void InitializeImportMeta(javascript::Runtime* runtime, core::StringView name,
                                      javascript::Object* meta) override
            {
                meta->SetByName("url"_sv, javascript::Value::FromStringRef(runtime->NewString(name)));
                javascript::CellRef resolve = javascript::ClosureFunction::New(
                    runtime, nullptr, runtime->Intern("resolve").Get(), &ImportMetaResolve, 1);
                *static_cast<javascript::ClosureFunction*>(resolve.Get())->Captured(0) =
                    javascript::Value::FromStringRef(runtime->NewString(name));
                meta->SetByName("resolve"_sv, javascript::Value::FromCell(resolve.Get()));
            }

            // The integrity metadata of the top-level module of a script element that has an
            // "integrity" attribute, while its graph loads; other modules take the import map's.
            core::String topLevelURL;
            core::String topLevelIntegrity;
            bool hasTopLevelIntegrity = false;
            // The CORS setting of the module script whose graph loads blocking.
            CORSSetting cors = CORSSetting::Anonymous;

        private:
            core::StringView IntegrityFor(ScriptEngine::Window& window, core::StringView name) const
            {
                if (hasTopLevelIntegrity && topLevelURL.View() == name)
                    return topLevelIntegrity.View();
                const core::String* metadata = window.importMap.integrity.Find(name);
                return metadata != nullptr ? metadata->View() : core::StringView();
            }

            // The text of the module: what the graph's walk stored, else a blocking CORS fetch.
            bool FetchModuleText(core::StringView name, core::String& text, core::String& contentType,
                                 core::String& error, core::RCPtr<javascript::CompiledScript>* compiled = nullptr)
            {
                ScriptEngine::Window* window = m_engine.CurrentWindow();
                bool ok = false;
                core::RCPtr<javascript::CompiledScript> stored;
                if (m_engine.TakeStoredModule(window, name, ok, text, contentType, stored))
                {
                    if (!ok)
                    {
                        core::Format(error, "Failed to load the module {0}", name);
                        text.Clear();
                        return false;
                    }
                    if (compiled != nullptr)
                        *compiled = static_cast<core::RCPtr<javascript::CompiledScript>&&>(stored);
                    return true;
                }
                // A worker window has no page: FetchScriptText fetches for it as for its script.
                if (window == nullptr || (window->page == nullptr && !window->IsWorker()) ||
                    !m_engine.FetchScriptText(window, name, text, &contentType, IntegrityFor(*window, name), &cors))
                {
                    core::Format(error, "Failed to load the module {0}", name);
                    return false;
                }
                return true;
            }

            ScriptEngine& m_engine;
        };

        core::StringView TrimAsciiWhitespace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            auto blank = [](char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; };
            while (begin != end && blank(*begin))
                ++begin;
            while (end != begin && blank(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // A classic script with both "for" and "event" attributes is an old-style handler: it runs
        // only as the window's load handler ("window", "onload" or "onload()"), never otherwise.
        bool IsForeignEventScript(const dom::Element& element)
        {
            const core::StringView forValue = element.GetAttribute("for"_sv);
            const core::StringView eventValue = element.GetAttribute("event"_sv);
            if (forValue.Begin() == nullptr || eventValue.Begin() == nullptr)
                return false;
            const core::StringView event = TrimAsciiWhitespace(eventValue);
            return !fetchtext::EqualsIgnoringAsciiCase(TrimAsciiWhitespace(forValue), "window"_sv) ||
                   !(fetchtext::EqualsIgnoringAsciiCase(event, "onload"_sv) ||
                     fetchtext::EqualsIgnoringAsciiCase(event, "onload()"_sv));
        }

        // The engine's one page module loader (made on first use) serves the window's realm, so that
        // import() works in classic scripts as in module scripts.
        void GiveRealmModuleLoader(ScriptEngine& engine, core::Ptr<javascript::ModuleLoader>& loader,
                                   javascript::Realm* realm)
        {
            if (!loader)
                loader = core::Ptr<javascript::ModuleLoader>(core::MakePtr<PageModuleLoader>(engine));
            if (realm->GetModuleLoader() == nullptr)
                realm->SetModuleLoader(loader.Get());
        }

        // A style element whose text names an import: the imported sheet holds the scripts after
        // it as a linked one does. A mention inside a comment or string only costs the queueing.
        bool StyleElementMayImport(const dom::Element& element)
        {
            if (!element.localName.View().Equals("style") ||
                (element.namespaceId != dom::HTMLNamespace && element.namespaceId != dom::SVGNamespace))
                return false;
            const core::String text = element.ChildTextContent();
            const core::StringView keyword = "@import"_sv;
            const char* const begin = text.View().Begin();
            const char* const end = text.View().End();
            for (const char* at = begin; end - at >= static_cast<ptrdiff_t>(keyword.Length()); ++at)
                if (*at == '@' &&
                    fetchtext::EqualsIgnoringAsciiCase(core::StringView(at, at + keyword.Length()), keyword))
                    return true;
            return false;
        }

        // The script element whose classic script is running in the document's window, else null.
        void CurrentScriptGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* document = UnwrapNode(*context);
            *out = javascript::Value::Null();
            for (const core::Ptr<ScriptEngine::Window>& window : EngineOfRuntime(context->runtime).PageWindows())
                if (window->page != nullptr && window->page->document.Get() == document &&
                    !window->currentScript.IsUndefined())
                    *out = window->currentScript;
        }
    }

    void InstallScriptMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        runtime->DefineNativeAccessor(InterfacePrototype(window, InterfaceId::Document), "currentScript",
                                      &CurrentScriptGetter, nullptr,
                                      javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable,
                                      nullptr);
    }

    int32_t ScriptEngine::NextInlineScriptNumber(Window* window, const dom::Element* element)
    {
        window->inlineScriptLines.PushBack(
            ScriptWindow::InlineScriptStart{ParsedScriptLine::Of(*element), ParsedScriptLine::ColumnOf(*element)});
        return ++window->inlineScriptCounter;
    }

    core::String ScriptEngine::InlineScriptName(Window* window, int32_t number)
    {
        core::String name;
        core::Format(name, "inline script {0}", number);
        if (window == nullptr || window->page == nullptr)
            return name;
        // The page's own resolution: a top page's frame base is empty, and a bare name would leave
        // an inline module's relative imports without a base.
        const core::String resolved = window->page->ResolveURL(name.View());
        return resolved.IsEmpty() ? name : resolved;
    }

    core::String ScriptEngine::ResolveScriptURL(Page* page, core::StringView source)
    {
        // The page's own resolution honours the document's base element; a top page's frame base
        // is empty.
        return page->ResolveURL(source);
    }

    core::String ScriptEngine::ModuleScriptURL(Window* window, dom::Element* element)
    {
        const core::StringView source = element->GetAttribute("src"_sv);
        core::String fallback = ResolveScriptURL(window->page, source);
        URL base;
        URL url;
        const core::String baseText = window->page->ResolveURL(core::StringView());
        if (URL::Parse(baseText.View(), nullptr, &base) && URL::Parse(source, &base, &url))
            return url.Serialize();
        return fallback;
    }

    void ScriptEngine::SetReadyState(Window* window, uint8_t state)
    {
        if (window->readiness == state)
            return;
        if (state == 1) // ---- performance
            RecordDOMTiming(*window, 0);
        window->readiness = state;
        if (window->page != nullptr && window->page->document.Get() != nullptr)
            FireNodeEvent(*window, window->page->document.Get(), "readystatechange", NodeEventOptions());
    }

    void ScriptEngine::FireScriptElementEvent(dom::Element* element, core::StringView type)
    {
        // A trusted plain event, neither bubbling nor cancelable, made for the element's window.
        if (Window* window = NotificationWindowOf(element))
            FireNodeEvent(*window, element, type, NodeEventOptions());
    }

    void ScriptEngine::FireParserScriptEvent(Window* window, dom::Element* element, core::StringView type,
                                             bool parserRun)
    {
        if (!parserRun)
        {
            FireScriptElementEvent(element, type);
            return;
        }
        // The parser stands just after the element while its listeners run: what they write goes
        // there.
        struct Insertion
        {
            javascript::Value& point;
            uint64_t& windowId;
            javascript::Value saved;
            uint64_t savedWindow;
            Insertion(javascript::Value& at, uint64_t& owner, javascript::Value now, uint64_t nowWindow)
                : point(at), windowId(owner), saved(at), savedWindow(owner)
            {
                point = static_cast<javascript::Value&&>(now);
                windowId = nowWindow;
            }
            ~Insertion()
            {
                point = static_cast<javascript::Value&&>(saved);
                windowId = savedWindow;
            }
        } insertion(m_eventInsertionScript, m_eventInsertionWindow, GetWrapper(element), window->id);
        FireScriptElementEvent(element, type);
    }

    dom::Element* ScriptEngine::EventInsertionScript(const Window& window) const noexcept
    {
        if (m_eventInsertionWindow != window.id)
            return nullptr;
        dom::Node* node = NodeOfValue(m_eventInsertionScript);
        return node != nullptr && IsScriptElement(node) ? static_cast<dom::Element*>(node) : nullptr;
    }

    bool ScriptEngine::MayLoadURL(Page* page, core::StringView url) const
    {
        return page == nullptr || page->IsAllowedURL(url, false);
    }

    bool ScriptEngine::ScriptIntegrityMatches(core::StringView integrity, core::StringView url,
                                              const core::Array<uint8_t>& body)
    {
        if (integrity.IsEmpty() || MatchesIntegrity(integrity, body.Data(), body.Count()))
            return true;
        core::String message;
        core::Format(message, "Failed to load {0}: its content does not match the integrity metadata \"{1}\"", url,
                     integrity);
        Log(ConsoleMessageKind::Error, message.View());
        return false;
    }

    ResourceRequest ScriptEngine::ClassicScriptRequest(Window* window, dom::Element* element, core::StringView url)
    {
        ResourceRequest request;
        request.url = core::String(url);
        const CORSSetting cors = CORSSettingOf(*element);
        if (cors != CORSSetting::None && window->page != nullptr)
            request.ApplyCORSSetting(url, cors, window->page->SerializedOrigin().View());
        return request;
    }

    bool ScriptEngine::ClassicScriptResponseAllowed(Window* window, core::StringView url,
                                                    const ResourceResponse& response, CORSSetting cors,
                                                    bool& mutedErrors)
    {
        mutedErrors = false;
        // Only an http(s) answer carries headers and an origin of its own: data: and blob: scripts
        // are the page's, and a file: one has passed the local-file rule already.
        if (!fetchtext::StartsWithIgnoringAsciiCase(url, "http"_sv))
            return true;
        const core::String type = ResponseContentType(response);
        const core::String essence = MimeType::ParseEssence(type.View());
        const auto refuse = [&](core::StringView why) {
            core::String message;
            core::Format(message, "Refused to run the script {0}: its MIME type (\"{1}\") {2}.", url, type.View(), why);
            Log(ConsoleMessageKind::Error, message.View());
            return false;
        };
        // A picture, audio, video or CSV response is never run, whatever it says of sniffing: read
        // as script, such a body of another site could leak through the errors it raises.
        if (fetchtext::StartsWithIgnoringAsciiCase(essence.View(), "image/"_sv) ||
            fetchtext::StartsWithIgnoringAsciiCase(essence.View(), "audio/"_sv) ||
            fetchtext::StartsWithIgnoringAsciiCase(essence.View(), "video/"_sv) ||
            fetchtext::EqualsIgnoringAsciiCase(essence.View(), "text/csv"_sv))
            return refuse("is a picture, audio, video or CSV type, which is never run as a script");
        if (HasNoSniff(response) && (type.IsEmpty() || !IsJavaScriptMimeEssence(essence.View())))
            return refuse("is not a JavaScript MIME type, and its response says \"nosniff\", which forbids guessing");
        const core::String origin = window->IsWorker()      ? window->workerState->origin
                                    : window->page != nullptr ? window->page->SerializedOrigin()
                                                              : core::String("null");
        const ResourceAccess access = CheckResourceAccess(url, &response, origin.View(), cors);
        if (access == ResourceAccess::Refused)
        {
            const core::String reason = CheckCORS(response, origin.View(), cors == CORSSetting::UseCredentials);
            core::String message;
            core::Format(message, "CORS blocked the script {0} for {1}: {2}.", url, origin.View(), reason.View());
            Log(ConsoleMessageKind::Error, message.View());
            return false;
        }
        mutedErrors = access == ResourceAccess::Opaque;
        return true;
    }

    bool ScriptEngine::FetchScriptText(Window* window, core::StringView url, core::String& text,
                                       core::String* contentType, core::StringView integrity,
                                       const CORSSetting* moduleCORS, ClassicScriptFetch* classic)
    {
        // A module worker's graph is fetched the way its own script is. ---- module workers
        if (window->IsWorker())
        {
            ResourceResponse response;
            const CORSSetting cors = moduleCORS != nullptr ? *moduleCORS : CORSSetting::None;
            if (!FetchWorkerScriptResource(*this, *window, url, response, cors) || response.status < 200 ||
                response.status > 299 || (moduleCORS != nullptr && !ModuleResponseAllowed(window, url, response, cors)) ||
                !ScriptIntegrityMatches(integrity, url, response.body))
                return false;
            if (contentType != nullptr && fetchtext::StartsWithIgnoringAsciiCase(url, "http"_sv))
                for (const auto& header : response.headers)
                    if (fetchtext::EqualsIgnoringAsciiCase(header.first.View(), "content-type"_sv))
                    {
                        *contentType = header.second;
                        break;
                    }
            text = ScriptBodyText(response.body);
            return true;
        }
        Page* page = window->page;
        if (page == nullptr)
            return false;
        if (fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"_sv))
        {
            // The engine's own store answers, with or without a loader.
            core::Array<uint8_t> body;
            core::String type;
            if (!ReadBlobURLFor(window, url, body, type) || !ScriptIntegrityMatches(integrity, url, body))
                return false;
            text = ScriptBodyText(body);
            return true;
        }
        if (!MayLoadURL(page, url))
        {
            core::String message;
            core::Format(message, "Not allowed to load local resource: {0}", url);
            Log(ConsoleMessageKind::Error, message.View());
            return false;
        }
        ResourceLoader* loader = page->loader != nullptr ? page->loader : resourceLoader;
        core::Array<uint8_t> body;
        ResourceResponse response;
        ResourceRequest request;
        if (moduleCORS != nullptr)
            request.ApplyCORSSetting(url, *moduleCORS == CORSSetting::None ? CORSSetting::Anonymous : *moduleCORS,
                                     page->SerializedOrigin().View());
        else if (classic != nullptr)
            request.ApplyCORSSetting(url, classic->cors, page->SerializedOrigin().View());
        if (!page->FetchNow(loader, url, "script"_sv, &body, nullptr, &request, false, nullptr, &response))
            return false;
        // FetchNow moved the body out of the response; the CORS check reads only its headers.
        if ((moduleCORS != nullptr && !ModuleResponseAllowed(window, url, response, *moduleCORS)) ||
            (classic != nullptr &&
             !ClassicScriptResponseAllowed(window, url, response, classic->cors, classic->mutedErrors)) ||
            !ScriptIntegrityMatches(integrity, url, body))
            return false;
        // Only an http(s) answer says what it is; files and data: URLs are taken as they come.
        if (contentType != nullptr && fetchtext::StartsWithIgnoringAsciiCase(url, "http"_sv))
            for (const auto& header : response.headers)
                if (fetchtext::EqualsIgnoringAsciiCase(header.first.View(), "content-type"_sv))
                {
                    *contentType = header.second;
                    break;
                }
        text = ScriptBodyText(body);
        return true;
    }

    uint64_t ScriptEngine::CollectParserScripts(dom::Node* document, core::Array<dom::Element*>& out,
                                                core::Array<dom::Element*>* sheetOwners,
                                                core::Array<uint64_t>* sheetsBefore,
                                                core::Array<Window::ParsedFrame>* frames)
    {
        core::Array<dom::Element*> deferred;
        // Per deferred script: whether it is async (and waits for no sheet).
        core::Array<bool> deferredAsync;
        const uint64_t first = out.Count();
        for (dom::Node* node = document; node != nullptr; node = node->NextInTree(document))
        {
            // Link and style elements: the page says which of them have a sheet on its way.
            if (sheetOwners != nullptr && node->nodeType == dom::ElementNodeType &&
                (static_cast<dom::Element*>(node)->IsHTML("link") ||
                 static_cast<dom::Element*>(node)->localName.View().Equals("style")))
                sheetOwners->PushBack(static_cast<dom::Element*>(node));
            if (frames != nullptr && dom::IsElement(node) && static_cast<dom::Element*>(node)->IsHTML("iframe"))
            {
                Window::ParsedFrame& frame = frames->PushBack(Window::ParsedFrame());
                // The wrapper keeps the element alive should a script remove it before its turn.
                frame.element = GetWrapper(node);
                frame.scriptsBefore = out.Count() - first;
                continue;
            }
            if (!IsScriptElement(node))
                continue;
            dom::Element* element = static_cast<dom::Element*>(node);
            const bool hasSource = HasScriptAttribute(*element, "src");
            const bool isModule = ScriptKindOf(*element) == ScriptKind::Module;
            const bool isAsync = HasScriptAttribute(*element, "async") && (hasSource || isModule);
            const bool isDeferred = isModule || (hasSource && (HasScriptAttribute(*element, "defer") || isAsync));
            // The parse prepared each script: one of a kind that runs, with a source or text, has
            // started; any other (empty, or a data block) has not, and any later change that
            // prepares a script (a source set, new children, a new insertion) can start it. A
            // preparation that ended early left the element's force-async flag set, unless it has
            // an async attribute.
            if ((hasSource || !element->ChildTextContent().IsEmpty()) && ScriptKindOf(*element) != ScriptKind::Other)
                element->alreadyStarted = 1;
            else if (element->GetAttribute("async"_sv).Begin() == nullptr)
                element->nonBlocking = 1;
            if (isDeferred)
            {
                deferred.PushBack(element);
                deferredAsync.PushBack(isAsync);
            }
            else
            {
                out.PushBack(element);
                if (sheetsBefore != nullptr)
                    sheetsBefore->PushBack(sheetOwners != nullptr ? sheetOwners->Count() : 0);
            }
        }
        const uint64_t blocking = out.Count() - first;
        for (uint64_t i = 0; i < deferred.Count(); ++i)
        {
            out.PushBack(deferred[i]);
            // Deferred scripts run once the parse has ended: after every sheet of the parse.
            if (sheetsBefore != nullptr)
                sheetsBefore->PushBack(deferredAsync[i] || sheetOwners == nullptr ? 0 : sheetOwners->Count());
        }
        return blocking;
    }

    bool ScriptEngine::LoadParsedFrames(Window* window, core::Array<Window::ParsedFrame>& frames, uint64_t& next,
                                        uint64_t scriptIndex)
    {
        Page* page = window->page;
        const uint64_t windowId = window->id;
        const auto stands = [&]() { return FindWindowById(windowId) == window && FindWindowOfPage(page) == window; };
        while (next < frames.Count() && frames[next].scriptsBefore <= scriptIndex)
        {
            const javascript::Value element = frames[next++].element;
            if (!stands())
                return false;
            dom::Node* node = NodeOfValue(element);
            // One that script took out of the document (or made load already) has nothing to load.
            if (node == nullptr || !dom::IsElement(node) || !page->document ||
                dom::ConnectedDocument(node) != page->document.Get())
                continue;
            if (Page* child = page->InitialBlankFrame(static_cast<dom::Element*>(node)))
                FireLoad(*child);
        }
        return stands();
    }

    bool ScriptEngine::QueuesParserScripts(Page& frame)
    {
        if (resourceLoader == nullptr || resourceLoader->IsReady() || !frame.document)
            return false;
        // A queued fetch leaves the page's tasks running while it is on its way: the tab takes
        // the page over, and the scripts wait for what they need (a parser-blocking script for
        // its body, every script for the sheets before it) with the page's event loop running.
        bool sheetBefore = false;
        for (dom::Node* node = frame.document.Get(); node != nullptr; node = node->NextInTree(frame.document.Get()))
        {
            if (node->nodeType == dom::ElementNodeType && static_cast<const dom::Element*>(node)->IsHTML("link"))
            {
                const dom::Element* link = static_cast<const dom::Element*>(node);
                const core::StringView href = TrimAttributeValue(link->GetAttribute("href"_sv));
                if (!sheetBefore && IsActiveStyleSheetLink(link) && HasStyleSheetType(link) && !href.IsEmpty() &&
                    resourceLoader->CanDeferFetch(frame.ResolveURL(href).View()))
                    sheetBefore = true;
                continue;
            }
            if (node->nodeType == dom::ElementNodeType &&
                StyleElementMayImport(*static_cast<const dom::Element*>(node)))
            {
                sheetBefore = true;
                continue;
            }
            if (!IsScriptElement(node))
                continue;
            const dom::Element* element = static_cast<const dom::Element*>(node);
            if (sheetBefore)
                return true;
            const core::StringView source = element->GetAttribute("src"_sv);
            // Module scripts never block the parser, whatever their graph fetches.
            if (ScriptKindOf(*element) == ScriptKind::Module)
                return true;
            if (source.Begin() != nullptr && ScriptKindOf(*element) == ScriptKind::Classic &&
                resourceLoader->CanDeferFetch(ResolveScriptURL(&frame, source).View()))
                return true;
        }
        return false;
    }

    void ScriptEngine::RunParserScriptsNow(Window* window)
    {
        Page* page = window->page;
        if (page == nullptr || !page->document)
            return;
        core::Array<dom::Element*> elements;
        core::Array<Window::ParsedFrame> frames;
        uint64_t nextFrame = 0;
        const uint64_t blocking = CollectParserScripts(page->document.Get(), elements, nullptr, nullptr, &frames);
        // Long inline scripts parse on the pool while the ones before them run.
        BeginInlineJobsFor(*window, elements);
        // The wrappers keep the elements alive while earlier scripts move or remove them.
        core::Array<javascript::Value> held;
        held.Reserve(elements.Count());
        // The parse fetched each external script from the "src" it had then (empty: none).
        core::Array<core::String> sources;
        sources.Reserve(elements.Count());
        for (dom::Element* element : elements)
        {
            held.PushBack(GetWrapper(element));
            const core::StringView source = element->GetAttribute("src"_sv);
            sources.PushBack(source.Begin() != nullptr ? ResolveScriptURL(page, source) : core::String());
        }
        for (uint64_t j = 0; j < elements.Count(); ++j)
        {
            // The parse is over once the deferred scripts run: every iframe was inserted by then.
            if (!LoadParsedFrames(window, frames, nextFrame, j < blocking ? j : UINT64_MAX))
                return;
            const bool current = FindWindowOfPage(page) == window;
            if (j == blocking && current)
                SetReadyState(window, 1);
            if (!current)
                return;
            dom::Element* element = elements[j];
            const bool hadSource = !sources[j].IsEmpty();
            int32_t number = 0;
            if (!hadSource)
                number = NextInlineScriptNumber(window, element);
            // A script an earlier one took out of the document still runs (the parser had it);
            // one moved to another document does not.
            if (DocumentOfNode(element, window) != page->document.Get() || page->IsSandboxed(SandboxScripts))
                continue;
            m_parserScriptRun = true;
            // An earlier script that took away or changed the "src" changes nothing: the script
            // from the parse's URL runs.
            const core::StringView source = element->GetAttribute("src"_sv);
            if (hadSource && ScriptKindOf(*element) == ScriptKind::Classic && !HasScriptAttribute(*element, "nomodule") &&
                (source.Begin() == nullptr || ResolveScriptURL(page, source).View() != sources[j].View()))
                RunScriptFetchedNow(window, element, sources[j].View());
            else
                RunScriptElement(window, element, number);
        }
        if (!LoadParsedFrames(window, frames, nextFrame, UINT64_MAX))
            return;
        if (blocking == elements.Count() && FindWindowOfPage(page) == window)
            SetReadyState(window, 1);
    }

    void ScriptEngine::RunScriptElement(Window* window, dom::Element* element, int32_t inlineNumber,
                                        PendingScript* arrived)
    {
        // Only this run is the parser's: the scripts it runs in turn are not.
        const bool parserRun = m_parserScriptRun;
        m_parserScriptRun = false;
        // A document sandboxed without "allow-scripts" runs none of its scripts.
        if (window->page != nullptr && window->page->IsSandboxed(SandboxScripts))
            return;
        const ScriptKind kind = ScriptKindOf(*element);
        if (kind == ScriptKind::Module)
        {
            RunModuleScript(window, element, inlineNumber);
            return;
        }
        if (kind == ScriptKind::ImportMap) // ---- import maps
        {
            RegisterImportMap(window, element);
            return;
        }
        // A data block never runs.
        if (kind != ScriptKind::Classic || HasScriptAttribute(*element, "nomodule") || IsForeignEventScript(*element))
            return;
        Page* page = window->page;
        const core::StringView source = element->GetAttribute("src"_sv);
        // A script fetched ahead stays external whatever became of its "src" since.
        // An inline script (one numbered when it was prepared) stays inline whatever "src" it was
        // given since: its preparation is over.
        const bool hasSource = (source.Begin() != nullptr && inlineNumber == 0) || arrived != nullptr;
        core::String text;
        core::String sourceName;
        ScriptAheadJob* parsedAhead = nullptr;
        // A classic script of another origin fetched without CORS reports its errors muted.
        bool mutedErrors = false;
        // A URL that does not parse fails before the parser reaches the script: its error event
        // has no insertion point, whether or not the script was fetched ahead.
        const auto insertionPointForError = [&](core::StringView url) {
            URL parsed;
            return parserRun && URL::Parse(url, nullptr, &parsed);
        };
        if (hasSource && arrived != nullptr)
        {
            // Fetched ahead from the URL the element had when it was prepared.
            if (!ArrivedScriptOk(*arrived))
            {
                core::String message;
                core::Format(message, "Failed to load the script {0}", ArrivedScriptURL(*arrived));
                Log(ConsoleMessageKind::Error, message.View());
                FireParserScriptEvent(window, element, "error"_sv,
                                      insertionPointForError(ResolveScriptURL(page, source).View()));
                return;
            }
            sourceName = page->ResolveURL(ArrivedScriptURL(*arrived));
            mutedErrors = ArrivedScriptMuted(*arrived);
            parsedAhead = TakeArrivedScriptText(*arrived, text);
        }
        else if (hasSource)
        {
            const core::String url = ResolveScriptURL(page, source);
            ClassicScriptFetch classic;
            classic.cors = CORSSettingOf(*element);
            if (!FetchScriptText(window, url.View(), text, nullptr, element->GetAttribute("integrity"_sv), nullptr,
                                 &classic))
            {
                core::String message;
                core::Format(message, "Failed to load the script {0}", url.View());
                Log(ConsoleMessageKind::Error, message.View());
                FireParserScriptEvent(window, element, "error"_sv, insertionPointForError(url.View()));
                return;
            }
            sourceName = page->ResolveURL(source);
            mutedErrors = classic.mutedErrors;
            parsedAhead = TakePreloadJob(page, url.View(), text.View(), sourceName.View());
        }
        else
        {
            text = element->ChildTextContent();
            sourceName = InlineScriptName(window, inlineNumber);
            parsedAhead = TakeInlineJob(page, element, text.View(), sourceName.View());
        }
        if (javascript::Realm* realm = window->realm.As<javascript::Realm>())
            GiveRealmModuleLoader(*this, m_moduleLoader, realm);
        // Its functions keep the script's name, so what they throw later is known as its own. A run
        // under an alias cannot take a job parsed ahead under the URL.
        const core::String runName = ClassicScriptRunName(sourceName.View(), mutedErrors);
        if (parsedAhead != nullptr && runName.View() != sourceName.View())
        {
            text = AheadJobText(*parsedAhead);
            DestroyAheadJob(parsedAhead);
            parsedAhead = nullptr;
        }
        const javascript::Value wrapper = GetWrapper(element);
        javascript::Value savedScript = window->currentScript;
        window->currentScript = wrapper;
        javascript::Completion completion;
        // What this script writes behind a blocking written script goes ahead of what was held
        // before it started.
        {
            struct Nesting
            {
                int32_t& depth;
                uint64_t& tail;
                uint64_t saved;
                Nesting(int32_t& nesting, uint64_t& heldTail, uint64_t now) noexcept
                    : depth(nesting), tail(heldTail), saved(heldTail)
                {
                    ++depth;
                    tail = now;
                }
                ~Nesting()
                {
                    --depth;
                    tail = saved;
                }
            } nesting(m_classicNesting, m_heldTail, HeldWrittenNodeCount(*window));
            if (parsedAhead != nullptr)
                RunAheadJob(completion, *window, parsedAhead, false);
            else
                EvaluateInWindow(completion, *window, text.View(), runName.View(), false);
        }
        // The script's exception is reported before the microtasks it queued run, as the clean-up
        // after a script comes last; both see the script as the current one.
        if (completion.threw)
            ReportException(completion.value, FindWindowOfPage(page) == window ? window : nullptr, mutedErrors);
        if (!completion.stopped)
        {
            javascript::Completion checkpoint;
            {
                // In the script's realm, as its evaluation was: a rejection nobody handled is
                // reported to its window, with the place the script rejected it.
                javascript::RealmScope scope(m_runtime.Get(),
                                             FindWindowOfPage(page) == window ? window->realm.As<javascript::Realm>()
                                                                              : m_runtime->CurrentRealm());
                EntryDeadline deadline(*this);
                m_runtime->FinishHostCall(checkpoint);
            }
            if (checkpoint.threw)
                ReportException(checkpoint.value, FindWindowOfPage(page) == window ? window : nullptr);
        }
        const bool current = FindWindowOfPage(page) == window;
        if (current)
            window->currentScript = savedScript;
        if (hasSource && current)
            FireParserScriptEvent(window, element, "load"_sv, parserRun);
        // The parser goes on once the outermost script is done: the blocking scripts it wrote run.
        if (m_classicNesting == 0 && FindWindowOfPage(page) == window)
            RunBlockingWrittenScripts(window);
    }

    void ScriptEngine::RunModuleScript(Window* window, dom::Element* element, int32_t inlineNumber)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        javascript::Realm* realm = window->realm.As<javascript::Realm>();
        if (runtime == nullptr || realm == nullptr)
            return;
        GiveRealmModuleLoader(*this, m_moduleLoader, realm);
        Page* page = window->page;
        // An inline module (numbered when prepared) stays inline whatever "src" it was given since.
        const bool hasSource = HasScriptAttribute(*element, "src") && inlineNumber == 0;
        const javascript::Value wrapper = GetWrapper(element);
        javascript::Completion completion;
        javascript::CellRef waiting;
        {
            javascript::RealmScope scope(runtime, realm);
            EntryDeadline deadline(*this);
            if (hasSource)
            {
                const core::String url = ModuleScriptURL(window, element);
                // ---- integrity
                auto* loader = static_cast<PageModuleLoader*>(m_moduleLoader.Get());
                const core::StringView integrity = element->GetAttribute("integrity"_sv);
                struct TopLevelIntegrity
                {
                    PageModuleLoader& loader;
                    ~TopLevelIntegrity()
                    {
                        loader.hasTopLevelIntegrity = false;
                        loader.cors = CORSSetting::Anonymous;
                    }
                } restore{*loader};
                loader->hasTopLevelIntegrity = integrity.Begin() != nullptr;
                loader->cors = CORSSettingOf(*element);
                loader->topLevelURL = url;
                loader->topLevelIntegrity = core::String(integrity);
                // ---- end of integrity
                runtime->ImportModule(completion, url.View(), &waiting);
            }
            else
            {
                const core::String text = element->ChildTextContent();
                const core::String name = InlineScriptName(window, inlineNumber);
                runtime->EvaluateModule(completion, text.View(), name.View(), &waiting);
            }
            if (waiting)
            {
                javascript::CellRef made = javascript::ClosureFunction::New(
                    runtime, nullptr, runtime->Intern("").Get(), &ReportLateModuleRejection, 1);
                *made.As<javascript::ClosureFunction>()->Captured(0) =
                    javascript::Value::Number(static_cast<double>(window->id));
                javascript::PerformPromiseThen(runtime, waiting.As<javascript::PromiseObject>(), javascript::Value(),
                                               javascript::Value::FromCell(made.Get()), nullptr);
            }
        }
        const bool current = FindWindowOfPage(page) == window;
        if (!completion.threw)
        {
            if (hasSource && current)
                FireScriptElementEvent(element, "load"_sv);
            return;
        }
        // A graph that could not be loaded is a load failure of the element; any other exception
        // is the module's own and is reported as uncaught.
        const core::String description = javascript::DescribeValue(runtime, completion.value);
        if (!completion.stopped && IsModuleLoadFailure(description.View()))
        {
            core::String message;
            core::Format(message, "Failed to load the module script: {0}", description.View());
            Log(ConsoleMessageKind::Error, message.View());
            if (current)
                FireScriptElementEvent(element, "error"_sv);
            return;
        }
        ReportException(completion.value, current ? window : nullptr);
        if (hasSource && current)
            FireScriptElementEvent(element, "load"_sv);
    }

    void ScriptEngine::GiveModuleLoader(Window* window) // ---- module workers
    {
        if (javascript::Realm* realm = window->realm.As<javascript::Realm>())
            GiveRealmModuleLoader(*this, m_moduleLoader, realm);
    }

    bool ScriptEngine::IsModuleLoadFailure(core::StringView description) noexcept
    {
        // The runtime's load failures are TypeErrors naming "Cannot load module".
        constexpr core::StringView marker = "Cannot load module"_sv;
        for (uint64_t i = 0; i + marker.Length() <= description.Length(); ++i)
            if (__builtin_memcmp(description.Data() + i, marker.Data(), marker.Length()) == 0)
                return true;
        return false;
    }

    void ScriptEngine::NoteInsertedScripts(dom::Node* inserted, dom::Node* subtreeRoot)
    {
        if (IsScriptElement(inserted) && static_cast<dom::Element*>(inserted)->alreadyStarted == 0)
            m_insertedScripts.PushBack(GetWrapper(inserted));
        // A child given to a script element that has not started changes its text: the element is
        // prepared again (and runs when it is connected and now has text).
        else if (dom::Node* parent = inserted->parent;
                 parent != nullptr && IsScriptElement(parent) && static_cast<dom::Element*>(parent)->alreadyStarted == 0)
            m_childrenChangedScripts.PushBack(GetWrapper(parent));
        if (subtreeRoot == nullptr)
            return;
        for (dom::Node* node = subtreeRoot->FirstChild(); node != nullptr; node = node->NextInTree(subtreeRoot))
            if (IsScriptElement(node) && static_cast<dom::Element*>(node)->alreadyStarted == 0)
                m_insertedScripts.PushBack(GetWrapper(node));
    }

    bool ScriptEngine::TakeQueuedScripts(core::Array<javascript::Value>& out)
    {
        // An outer script that a fragment gives text runs before the script that came with it.
        core::Array<javascript::Value>& list =
            !m_childrenChangedScripts.IsEmpty() ? m_childrenChangedScripts : m_insertedScripts;
        if (list.IsEmpty())
            return false;
        out = static_cast<core::Array<javascript::Value>&&>(list);
        list = core::Array<javascript::Value>();
        return true;
    }

    void ScriptEngine::PrepareInsertedScripts(bool runNow)
    {
        core::Array<javascript::Value> taken;
        while (TakeQueuedScripts(taken))
        {
            for (const javascript::Value& wrapper : taken)
            {
                dom::Node* node = NodeOfValue(wrapper);
                if (node == nullptr || !IsScriptElement(node))
                    continue;
                if (Window* window = WindowOfDocument(dom::ConnectedDocument(node)))
                    PrepareScript(window, static_cast<dom::Element*>(node), runNow);
            }
        }
    }

    void ScriptEngine::ScriptSourceSet(dom::Element* element)
    {
        // A connected script element whose "src" is set is prepared again: one that did not start
        // (it had no source and no text, or a type that does not run) may start now.
        if (!IsScriptElement(element) || element->alreadyStarted != 0)
            return;
        if (Window* window = WindowOfDocument(dom::ConnectedDocument(element)))
            PrepareScript(window, element, false);
    }

    void ScriptEngine::PrepareScript(Window* window, dom::Element* element, bool runNow)
    {
        if (element->alreadyStarted != 0 || ScriptKindOf(*element) == ScriptKind::Other)
            return;
        const bool hasSource = HasScriptAttribute(*element, "src");
        if (!hasSource && element->ChildTextContent().IsEmpty())
            return;
        element->alreadyStarted = 1;
        // Scripting is disabled in a document sandboxed without "allow-scripts": nothing is
        // fetched, run or announced.
        if (window->page != nullptr && window->page->IsSandboxed(SandboxScripts))
            return;
        const int32_t number = hasSource ? 0 : NextInlineScriptNumber(window, element);
        if (runNow || (!hasSource && ScriptKindOf(*element) != ScriptKind::Module))
        {
            RunScriptElement(window, element, number);
            return;
        }
        // An empty "src" names no script: the element gets its error event in a later task.
        if (hasSource && element->GetAttribute("src"_sv).IsEmpty() && ScriptKindOf(*element) == ScriptKind::Classic)
        {
            const javascript::Value held = GetWrapper(element);
            QueueSettlingTask(window, [this, held]() {
                dom::Node* node = NodeOfValue(held);
                if (node != nullptr && IsScriptElement(node))
                    FireScriptElementEvent(static_cast<dom::Element*>(node), "error"_sv);
            });
            return;
        }
        // A module script's graph is walked now, in the background, while the loader can fetch
        // so; it runs once all of it has arrived (a blob: one is read when it runs).
        if (ScriptKindOf(*element) == ScriptKind::Module && resourceLoader != nullptr && resourceLoader->IsReady() &&
            !(hasSource && fetchtext::StartsWithIgnoringAsciiCase(ModuleScriptURL(window, element).View(), "blob:"_sv)))
        {
            StartLateModuleFetch(window, element, number);
            return;
        }
        // An external classic script is fetched now, from the URL it has now, while the loader
        // can fetch in the background; it runs once it has arrived.
        if (hasSource && ScriptKindOf(*element) == ScriptKind::Classic && !HasScriptAttribute(*element, "nomodule") &&
            resourceLoader != nullptr && resourceLoader->IsReady())
        {
            const core::String url = ResolveScriptURL(window->page, element->GetAttribute("src"_sv));
            if (!fetchtext::StartsWithIgnoringAsciiCase(url.View(), "blob:"_sv))
            {
                StartScriptFetch(window, element, url.View());
                return;
            }
        }
        // Module scripts, blob: scripts and scripts inserted before the loader can fetch in the
        // background run in a later task, after the inserting script; the wrapper keeps the
        // element alive until then. The window's id tells a reused window apart.
        // An external classic script keeps the URL it has now, whatever becomes of its "src".
        javascript::Value wrapper = GetWrapper(element);
        const uint64_t windowId = window->id;
        core::String lateURL;
        if (hasSource && ScriptKindOf(*element) == ScriptKind::Classic && !HasScriptAttribute(*element, "nomodule"))
        {
            lateURL = ResolveScriptURL(window->page, element->GetAttribute("src"_sv));
            if (fetchtext::StartsWithIgnoringAsciiCase(lateURL.View(), "blob:"_sv))
                lateURL.Clear();
        }
        const uint32_t task = QueueSettlingTask(window, [this, wrapper, windowId, number, lateURL]() {
            Window* known = nullptr;
            for (const core::Ptr<Window>& candidate : m_pageWindows)
                if (candidate->id == windowId)
                    known = candidate.Get();
            dom::Node* node = NodeOfValue(wrapper);
            if (known == nullptr || node == nullptr || !IsScriptElement(node))
                return;
            dom::Element* script = static_cast<dom::Element*>(node);
            if (lateURL.IsEmpty())
                RunScriptElement(known, script, number);
            else if (resourceLoader != nullptr && resourceLoader->IsReady())
                StartScriptFetch(known, script, lateURL.View());
            else
                RunScriptFetchedNow(known, script, lateURL.View());
        });
        // While the document still loads, its load event waits for the script: the load steps run
        // the task first (and any script it inserts in turn).
        if (window->readiness != 2)
            window->loadHeldTasks.PushBack(task);
    }
}
