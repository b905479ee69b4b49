// Script elements: the document's parser-inserted scripts, run after the parse in tree order (the
// blocking ones first, then the deferred, async and module ones), scripts that script inserts, the
// blocking fetch of external script text, and the module loader of page windows.
//
// A document is parsed whole before any of its scripts runs, so a parser-inserted script never
// sees a half-built tree and document.write never pauses the parser.

#include "browser/scripting/PerformanceBindings.h" // ---- performance
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "browser/scripting/BindingSupport.h"
#include "browser/scripting/InterfaceTable.h"
#include "browser/scripting/NodeBindings.h"
#include "browser/scripting/NodeWrapper.h"
#include "browser/scripting/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/modules/ModuleRecord.h"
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
        // Tests the view's start pointer, not its length, so an empty value is not by itself taken
        // for a missing attribute.
        bool HasScriptAttribute(const dom::Element& element, const char* name) noexcept
        {
            return element.GetAttribute(core::StringView(name)).Begin() != nullptr;
        }

        // The cast relies on the IsElement test to its left. Callers in turn rely on a true result
        // before they cast the node to dom::Element themselves.
        bool IsScriptElement(const dom::Node* node) noexcept
        {
            return dom::IsElement(node) && static_cast<const dom::Element*>(node)->IsHTML("script"_sv);
        }

        // The body as UTF-8 text, without a leading byte order mark.
        core::String ScriptBodyText(const core::Array<uint8_t>& body)
        {
            const char* data = reinterpret_cast<const char*>(body.Data());
            uint64_t length = body.Count();
            // The length test comes first so that a shorter body is not read past its end. The
            // casts matter where char is signed: the byte 0xEF would then read as -17 and could
            // not equal 0xEF.
            if (length >= 3 && static_cast<uint8_t>(data[0]) == 0xEF && static_cast<uint8_t>(data[1]) == 0xBB &&
                static_cast<uint8_t>(data[2]) == 0xBF)
            {
                // For the bytes EF BB BF 61 the text starts at the fourth byte and has length 1,
                // giving "a".
                data += 3;
                length -= 3;
            }
            return core::String(data, length);
        }

        // Module names are absolute URLs: relative specifiers resolve against the importing module's
        // URL; bare ones are refused (import maps resolve them once they exist).
        class PageModuleLoader final : public javascript::ModuleLoader
        {
        public:
            explicit PageModuleLoader(ScriptEngine& engine) noexcept : m_engine(engine) {}

            // Only turns a specifier into a module name; the text is loaded by FindModule under
            // that name. On failure it fills error and leaves resolved as it was.
            bool FetchModule(core::StringView referrer, core::StringView specifier, core::String& resolved,
                             core::String& error) override
            {
                // Relative means a start of "/", "./" or "../". A bare name such as "lib" is not
                // relative, so it is parsed without a base, fails for want of a scheme and ends in
                // the error below.
                const bool relative = (specifier.Length() >= 1 && specifier[0] == '/') ||
                                      fetchtext::StartsWithIgnoringAsciiCase(specifier, "./"_sv) || fetchtext::StartsWithIgnoringAsciiCase(specifier, "../"_sv);
                URL base;
                // An unusable referrer is no error yet, because an absolute specifier needs no
                // base. Only a relative one fails for it.
                const bool haveBase = URL::Parse(referrer, nullptr, &base);
                URL url;
                // With a referrer whose path is /js/main.js, "./util.js" resolves to the path
                // /js/util.js on the same host.
                if ((relative && haveBase && URL::Parse(specifier, &base, &url)) ||
                    (!relative && URL::Parse(specifier, nullptr, &url)))
                {
                    resolved = url.Serialize();
                    return true;
                }
                core::Format(error,
                             "Failed to resolve module specifier \"{0}\": relative references must start with \"/\", "
                             "\"./\" or \"../\"",
                             specifier);
                return false;
            }

            // The window current at the time of the call supplies the page, so a module goes
            // through the same URL check and loader choice as a classic script.
            bool FindModule(core::StringView name, core::String& text, core::String& error) override
            {
                ScriptEngine::Window* window = m_engine.CurrentWindow();
                // The order of the tests counts: FetchScriptText reads window->page at once, so a
                // null window has to be ruled out before the call.
                if (window == nullptr || window->page == nullptr || !m_engine.FetchScriptText(window, name, text))
                {
                    core::Format(error, "Failed to load the module {0}", name);
                    return false;
                }
                return true;
            }

            // Makes import.meta.url the module's own name, the same string that FetchModule
            // receives as a referrer when names are URLs.
            void InitializeImportMeta(javascript::Runtime* runtime, core::StringView name,
                                      javascript::Object* meta) override
            {
                meta->SetByName("url"_sv, javascript::Value::FromStringRef(runtime->NewString(name)));
            }

        private:
            // Borrowed, not owned: the engine has to outlive this loader.
            ScriptEngine& m_engine;
        };

        // Returns a view into the caller's text, so it is valid only as long as that text. Text
        // made up of blanks alone gives an empty view, as the first loop runs to the end and the
        // second stops at once.
        core::StringView TrimAsciiWhitespace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            // Tab, line feed, form feed, carriage return and space. The vertical tab, 11, is not
            // among them and stays.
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
            // With just one of the two attributes the script is an ordinary one, so the answer is
            // false and RunScriptElement goes on.
            if (forValue.Begin() == nullptr || eventValue.Begin() == nullptr)
                return false;
            const core::StringView event = TrimAsciiWhitespace(eventValue);
            // True makes RunScriptElement skip the script. " Window " with "onload()" gives false,
            // since blanks and case are ignored; "button" with "onclick" gives true.
            return !fetchtext::EqualsIgnoringAsciiCase(TrimAsciiWhitespace(forValue), "window"_sv) ||
                   !(fetchtext::EqualsIgnoringAsciiCase(event, "onload"_sv) ||
                     fetchtext::EqualsIgnoringAsciiCase(event, "onload()"_sv));
        }

        // The engine's one page module loader (made on first use) serves the window's realm, so that
        // import() works in classic scripts as in module scripts.
        void GiveRealmModuleLoader(ScriptEngine& engine, core::Ptr<javascript::ModuleLoader>& loader,
                                   javascript::Realm* realm)
        {
            // Only the first call builds the loader; later calls for other realms reuse it through
            // the reference to the engine's pointer.
            if (!loader)
                loader = core::Ptr<javascript::ModuleLoader>(core::MakePtr<PageModuleLoader>(engine));
            // A realm that already has a loader keeps it, so this can be called before each
            // script.
            if (realm->GetModuleLoader() == nullptr)
                realm->SetModuleLoader(loader.Get());
        }

        // The script element whose classic script is running in the document's window, else null.
        void CurrentScriptGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The getter sits on a prototype and is not tied to one window, so it starts from the
            // document it was called on and searches the page windows for the one showing it.
            dom::Node* document = UnwrapNode(*context);
            *out = javascript::Value::Null();
            // The null set above stands when no page window shows the document, or when its
            // currentScript is undefined. RunScriptElement sets that field for classic scripts;
            // RunModuleScript does not touch it.
            for (const core::Ptr<ScriptEngine::Window>& window : EngineOfRuntime(context->runtime).PageWindows())
                if (window->page != nullptr && window->page->document.Get() == document &&
                    !window->currentScript.IsUndefined())
                    *out = window->currentScript;
        }
    }

    void InstallScriptMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // No setter is passed, so scripts can read document.currentScript but not assign it.
        runtime->DefineNativeAccessor(InterfacePrototype(window, InterfaceId::Document), "currentScript",
                                      &CurrentScriptGetter, nullptr,
                                      javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable,
                                      nullptr);
    }

    core::String ScriptEngine::InlineScriptName(Window* window, int32_t number)
    {
        core::String name;
        core::Format(name, "inline script {0}", number);
        // Without a page there is nothing to resolve against, so the bare name, such as "inline
        // script 3", is the result.
        if (window == nullptr || window->page == nullptr)
            return name;
        // The page's own resolution: a top page's frame base is empty, and a bare name would leave
        // an inline module's relative imports without a base.
        const core::String resolved = window->page->ResolveURL(name.View());
        // An empty result means the name could not be resolved; the bare name then still labels
        // the script in messages.
        return resolved.IsEmpty() ? name : resolved;
    }

    core::String ScriptEngine::ResolveScriptURL(Page* page, core::StringView source)
    {
        // The page's own resolution honours the document's base element; a top page's frame base
        // is empty.
        return page->ResolveURL(source);
    }

    // Works out the name under which an external module is imported. It serializes the parsed URL
    // just as FetchModule does, so a module reached both by a src attribute and by an import
    // statement gets one name when both lead to the same URL.
    core::String ScriptEngine::ModuleScriptURL(Window* window, dom::Element* element)
    {
        const core::StringView source = element->GetAttribute("src"_sv);
        core::String fallback = ResolveScriptURL(window->page, source);
        URL base;
        URL url;
        // Resolving an empty reference yields the page's base URL itself, which the source is then
        // parsed against.
        const core::String baseText = window->page->ResolveURL(core::StringView());
        if (URL::Parse(baseText.View(), nullptr, &base) && URL::Parse(source, &base, &url))
            return url.Serialize();
        // Reached when the base or the source does not parse; the page's own resolution then has
        // the last word.
        return fallback;
    }

    void ScriptEngine::SetReadyState(Window* window, uint8_t state)
    {
        // Setting the present state again does nothing, so one state change gives one
        // readystatechange event.
        if (window->readiness == state)
            return;
        if (state == 1) // ---- performance
            RecordDOMTiming(*window, 0);
        // Stored before the event fires, so a handler that looks at the state sees the new one,
        // and a nested call for the same state returns at the test above.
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

    // A null page sets no limit here; FetchScriptText has already returned by then if it has none.
    bool ScriptEngine::MayLoadURL(Page* page, core::StringView url) const
    {
        return page == nullptr || page->IsAllowedURL(url, false);
    }

    // Fetches synchronously, for classic scripts and, through FindModule, for modules. It writes
    // text only on success, so after a false result the caller's string is unchanged.
    bool ScriptEngine::FetchScriptText(Window* window, core::StringView url, core::String& text)
    {
        Page* page = window->page;
        if (page == nullptr)
            return false;
        // Tested ahead of MayLoadURL, so blob URLs do not go through the page's URL check. One
        // that the store cannot read is a failure and does not fall through to the loader.
        if (fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"_sv))
        {
            // The engine's own store answers, with or without a loader.
            core::Array<uint8_t> body;
            core::String type;
            if (!ReadBlobURL(url, body, type))
                return false;
            text = ScriptBodyText(body);
            return true;
        }
        // This message gives the reason for the refusal. The caller adds its own, so a refused
        // classic script leaves two errors in the console.
        if (!MayLoadURL(page, url))
        {
            core::String message;
            core::Format(message, "Not allowed to load local resource: {0}", url);
            Log(ConsoleMessageKind::Error, message.View());
            return false;
        }
        // The page's own loader goes first; the engine's is the fallback for a page that has none.
        ResourceLoader* loader = page->loader != nullptr ? page->loader : resourceLoader;
        core::Array<uint8_t> body;
        if (!page->FetchNow(loader, url, "script"_sv, &body, nullptr))
            return false;
        text = ScriptBodyText(body);
        return true;
    }

    // Appends the scripts to out in the order they are to run and returns how many of them are
    // blocking. For an inline A, a deferred external B, an external C and a module D, out gains A,
    // C, B, D and the result is 2.
    uint64_t ScriptEngine::CollectParserScripts(dom::Node* document, core::Array<dom::Element*>& out)
    {
        core::Array<dom::Element*> deferred;
        // The array may already hold entries, so the blocking count is taken relative to its size
        // on entry.
        const uint64_t first = out.Count();
        for (dom::Node* node = document; node != nullptr; node = node->NextInTree(document))
        {
            if (!IsScriptElement(node))
                continue;
            dom::Element* element = static_cast<dom::Element*>(node);
            const bool hasSource = HasScriptAttribute(*element, "src");
            // The defer and async attributes count only together with src: an inline script that
            // carries them still blocks. A module is deferred either way.
            const bool isDeferred = ScriptKindOf(*element) == ScriptKind::Module ||
                                    (hasSource && (HasScriptAttribute(*element, "defer") || HasScriptAttribute(*element, "async")));
            // The mark keeps NoteInsertedScripts and PrepareScript from running the script a
            // second time when it is moved in the tree. A script with neither source nor text
            // stays unmarked, so it can still run if it is filled and inserted later.
            if (hasSource || !element->TextContent().IsEmpty())
                element->alreadyStarted = 1;
            (isDeferred ? deferred : out).PushBack(element);
        }
        const uint64_t blocking = out.Count() - first;
        // Added last and in tree order, which puts the first deferred script at the index equal to
        // the blocking count.
        for (dom::Element* element : deferred)
            out.PushBack(element);
        return blocking;
    }

    // Runs the scripts collected from a parsed document and moves the document to ready state 1
    // between the blocking ones and the rest. Any script may replace the page's window, so the
    // loop asks on each round whether it still owns the page.
    void ScriptEngine::RunParserScriptsNow(Window* window)
    {
        Page* page = window->page;
        if (page == nullptr || !page->document)
            return;
        core::Array<dom::Element*> elements;
        const uint64_t blocking = CollectParserScripts(page->document.Get(), elements);
        // Long inline scripts parse on the pool while the ones before them run.
        BeginInlineJobsFor(*window, elements);
        // The wrappers keep the elements alive while earlier scripts move or remove them.
        core::Array<javascript::Value> held;
        held.Reserve(elements.Count());
        for (dom::Element* element : elements)
            held.PushBack(GetWrapper(element));
        for (uint64_t j = 0; j < elements.Count(); ++j)
        {
            // The window pointer is only compared here, not read, because an earlier script may
            // have ended that window.
            const bool current = FindWindowOfPage(page) == window;
            // All blocking scripts have run once this index is reached, so the state changes just
            // before the first deferred script.
            if (j == blocking && current)
                SetReadyState(window, 1);
            if (!current)
                return;
            dom::Element* element = elements[j];
            const bool hasSource = HasScriptAttribute(*element, "src");
            int32_t number = 0;
            // Counted before the test below, so an inline script that was taken out of the
            // document still uses up its number.
            if (!hasSource)
                number = ++window->inlineScriptCounter;
            // An earlier script may have removed this one or moved it to another document; it then
            // does not run here.
            if (dom::ConnectedDocument(element) != page->document.Get())
                continue;
            RunScriptElement(window, element, number);
        }
        // With no deferred scripts the loop ends before it reaches the index blocking: with 3 of 3
        // blocking, j stops at 2. The state change is made up for here, also for a document
        // without scripts.
        if (blocking == elements.Count() && FindWindowOfPage(page) == window)
            SetReadyState(window, 1);
    }

    // Runs one script to its end: gets the text, evaluates it, restores currentScript, reports an
    // exception and fires the element's event. Callers make sure that an element is run once; this
    // method does not look at alreadyStarted.
    void ScriptEngine::RunScriptElement(Window* window, dom::Element* element, int32_t inlineNumber)
    {
        const ScriptKind kind = ScriptKindOf(*element);
        if (kind == ScriptKind::Module)
        {
            RunModuleScript(window, element, inlineNumber);
            return;
        }
        // Import maps wait for the import-map parser; a data block never runs.
        if (kind != ScriptKind::Classic || HasScriptAttribute(*element, "nomodule") || IsForeignEventScript(*element))
            return;
        Page* page = window->page;
        const core::StringView source = element->GetAttribute("src"_sv);
        const bool hasSource = source.Begin() != nullptr;
        core::String text;
        core::String sourceName;
        ScriptAheadJob* parsedAhead = nullptr;
        if (hasSource)
        {
            const core::String url = ResolveScriptURL(page, source);
            if (!FetchScriptText(window, url.View(), text))
            {
                core::String message;
                core::Format(message, "Failed to load the script {0}", url.View());
                Log(ConsoleMessageKind::Error, message.View());
                // A failed fetch fires error and nothing is evaluated, so neither currentScript
                // nor the load event is involved.
                FireScriptElementEvent(element, "error"_sv);
                return;
            }
            sourceName = page->ResolveURL(source);
            // A null job means that no earlier parse can be used; EvaluateInWindow then parses and
            // runs the text on the spot.
            parsedAhead = TakePreloadJob(page, url.View(), text.View(), sourceName.View());
        }
        else
        {
            text = element->TextContent();
            sourceName = InlineScriptName(window, inlineNumber);
            parsedAhead = TakeInlineJob(page, element, text.View(), sourceName.View());
        }
        // Done before the script runs, so that an import() in this very script already finds a
        // loader.
        if (javascript::Realm* realm = window->realm.As<javascript::Realm>())
            GiveRealmModuleLoader(*this, m_moduleLoader, realm);
        const javascript::Value wrapper = GetWrapper(element);
        // Kept to be put back rather than cleared: if this run is nested inside another script,
        // the outer one becomes currentScript again afterwards.
        javascript::Value savedScript = window->currentScript;
        window->currentScript = wrapper;
        javascript::Completion completion;
        if (parsedAhead != nullptr)
            RunAheadJob(completion, *window, parsedAhead);
        else
            EvaluateInWindow(completion, *window, text.View(), sourceName.View());
        // The script may have ended or replaced its own window. Everything after this line that
        // touches the window or fires an event depends on the comparison; an exception is still
        // reported, but with a null window.
        const bool current = FindWindowOfPage(page) == window;
        if (current)
            window->currentScript = savedScript;
        if (completion.threw)
            ReportException(completion.value, current ? window : nullptr);
        // Load means that the external script was fetched and run, even if it threw. Inline
        // scripts get no such event.
        if (hasSource && current)
            FireScriptElementEvent(element, "load"_sv);
    }

    // The module counterpart of the classic path. It leaves currentScript alone and sorts a thrown
    // value into a load failure, which fires error, or the module's own exception, which is
    // reported and followed by load.
    void ScriptEngine::RunModuleScript(Window* window, dom::Element* element, int32_t inlineNumber)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        javascript::Realm* realm = window->realm.As<javascript::Realm>();
        if (runtime == nullptr || realm == nullptr)
            return;
        GiveRealmModuleLoader(*this, m_moduleLoader, realm);
        Page* page = window->page;
        const bool hasSource = HasScriptAttribute(*element, "src");
        // Not read again; it keeps the element alive while the module runs, since the events below
        // still need it.
        const javascript::Value wrapper = GetWrapper(element);
        javascript::Completion completion;
        {
            // The braces end the realm scope and the deadline before the result is handled, so the
            // events and reports below run outside both.
            javascript::RealmScope scope(runtime, realm);
            EntryDeadline deadline(*this);
            if (hasSource)
            {
                const core::String url = ModuleScriptURL(window, element);
                // Only the URL is passed: the text comes through the realm's module loader, which
                // is why that had to be set first.
                runtime->ImportModule(completion, url.View());
            }
            else
            {
                const core::String text = element->TextContent();
                // The name doubles as the referrer for the module's relative imports, so it has to
                // be a full URL where the page can give one.
                const core::String name = InlineScriptName(window, inlineNumber);
                runtime->EvaluateModule(completion, text.View(), name.View());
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
        // A completion marked as stopped is not checked for the load failure text and goes on to
        // ReportException.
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

    bool ScriptEngine::IsModuleLoadFailure(core::StringView description) noexcept
    {
        // The runtime's load failures are TypeErrors naming "Cannot load module".
        constexpr core::StringView marker = "Cannot load module"_sv;
        // Written as a sum because the lengths are unsigned. For a description of 10 characters, 0
        // + 18 <= 10 is false and the loop is skipped, whereas 10 - 18 would wrap to a huge
        // number.
        for (uint64_t i = 0; i + marker.Length() <= description.Length(); ++i)
            if (__builtin_memcmp(description.Data() + i, marker.Data(), marker.Length()) == 0)
                return true;
        return false;
    }

    // Only notes scripts; PrepareInsertedScripts runs them. The wrappers in the list keep the
    // elements alive until then. An element noted twice does no harm, as PrepareScript returns on
    // the second visit once it is marked as started.
    void ScriptEngine::NoteInsertedScripts(dom::Node* inserted, dom::Node* subtreeRoot)
    {
        if (IsScriptElement(inserted) && static_cast<dom::Element*>(inserted)->alreadyStarted == 0)
            m_insertedScripts.PushBack(GetWrapper(inserted));
        if (subtreeRoot == nullptr)
            return;
        // Starts at the first child, so the root itself is not noted here and is not doubled when
        // it is also the inserted node.
        for (dom::Node* node = subtreeRoot->FirstChild(); node != nullptr; node = node->NextInTree(subtreeRoot))
            if (IsScriptElement(node) && static_cast<dom::Element*>(node)->alreadyStarted == 0)
                m_insertedScripts.PushBack(GetWrapper(node));
    }

    void ScriptEngine::PrepareInsertedScripts(bool runNow)
    {
        // Scripts that run in the loop can insert further scripts, so it repeats until a round
        // leaves the list empty.
        while (!m_insertedScripts.IsEmpty())
        {
            // The list is moved out and replaced before anything runs. Scripts noted meanwhile go
            // into the new array, and the one being walked does not change.
            core::Array<javascript::Value> taken = static_cast<core::Array<javascript::Value>&&>(m_insertedScripts);
            m_insertedScripts = core::Array<javascript::Value>();
            for (const javascript::Value& wrapper : taken)
            {
                dom::Node* node = NodeOfValue(wrapper);
                if (node == nullptr || !IsScriptElement(node))
                    continue;
                // An element that is no longer in a document with a window is dropped from the
                // list without being marked, so a later insertion can note it again.
                if (Window* window = WindowOfDocument(dom::ConnectedDocument(node)))
                    PrepareScript(window, static_cast<dom::Element*>(node), runNow);
            }
        }
    }

    void ScriptEngine::PrepareScript(Window* window, dom::Element* element, bool runNow)
    {
        if (element->alreadyStarted != 0 || ScriptKindOf(*element) == ScriptKind::Other)
            return;
        const bool hasSource = HasScriptAttribute(*element, "src");
        // Returns before the mark is set, so an empty script can still run once it has text and is
        // noted again.
        if (!hasSource && element->TextContent().IsEmpty())
            return;
        // Set before the run, so a script that moves its own element does not start itself again.
        element->alreadyStarted = 1;
        // Taken now even if the script runs later, so an inline module is numbered by when it was
        // prepared, not by when its task runs.
        const int32_t number = hasSource ? 0 : ++window->inlineScriptCounter;
        // An inline classic script runs at once, whatever runNow says. With runNow false, external
        // scripts and all modules go to the task below.
        if (runNow || (!hasSource && ScriptKindOf(*element) != ScriptKind::Module))
        {
            RunScriptElement(window, element, number);
            return;
        }
        // External and module scripts run in a later task, after the inserting script; the wrapper
        // keeps the element alive until then. The window's id tells a reused window apart.
        javascript::Value wrapper = GetWrapper(element);
        // The task holds the id instead of the pointer, since the window may be gone by the time
        // it runs. The engine itself is captured as a plain pointer and has to outlive the task.
        const uint64_t windowId = window->id;
        const uint32_t task = QueueTask(window, [this, wrapper, windowId, number]() {
            Window* known = nullptr;
            for (const core::Ptr<Window>& candidate : m_pageWindows)
                if (candidate->id == windowId)
                    known = candidate.Get();
            // If the window was not found, the task does nothing. Whether the element is still
            // connected is not asked again, so a script removed after this point still runs.
            dom::Node* node = NodeOfValue(wrapper);
            if (known != nullptr && node != nullptr && IsScriptElement(node))
                RunScriptElement(known, static_cast<dom::Element*>(node), number);
        });
        // While the document still loads, its load event waits for the script: the load steps run
        // the task first (and any script it inserts in turn).
        if (window->readiness != 2)
            window->loadHeldTasks.PushBack(task);
    }
}
