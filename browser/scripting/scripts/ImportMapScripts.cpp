// "importmap" script elements and the resolution of module specifiers through the window's map.

#include "browser/Page.h"
#include "browser/dom/Element.h"
#include "browser/net/URL.h"
#include "browser/scripting/window/ConsoleMessage.h"
#include "browser/scripting/scripts/ImportMaps.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    using namespace core::literals;

    namespace
    {
        // Carries the arguments and results of one parse through the native function's data
        // pointer. It owns nothing: the views and pointers refer to locals of RegisterImportMap,
        // which outlive the call.
        struct ImportMapParse
        {
            core::StringView text;
            core::StringView baseURL;
            ImportMap* out;
            core::Array<core::String>* warnings;
        };

        // The parse runs as a native function so that its throws become the call's completion.
        void ParseImportMapCall(javascript::Value* out, javascript::CallContext* context)
        {
            auto* parse = static_cast<ImportMapParse*>(context->data);
            ParseImportMap(context->runtime, parse->text, parse->baseURL, *parse->out, *parse->warnings);
            *out = javascript::Value();
        }

        // The length is compared first, so memcmp never reads past the end of a shorter text.
        bool StartsWithText(core::StringView text, core::StringView prefix) noexcept
        {
            return text.Length() >= prefix.Length() &&
                   __builtin_memcmp(text.Data(), prefix.Data(), prefix.Length()) == 0;
        }

        bool IsAsciiAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

        // A letter, then letters, digits, "+", "-" or "." up to ":".
        bool StartsWithScheme(core::StringView text) noexcept
        {
            if (text.IsEmpty() || !IsAsciiAlpha(text[0]))
                return false;
            for (uint64_t i = 1; i < text.Length(); ++i)
            {
                const char c = text[i];
                if (c == ':')
                    return true;
                if (!IsAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
                    return false;
            }
            return false;
        }
    }

    void ScriptEngine::RegisterImportMap(Window* window, dom::Element* element)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        javascript::Realm* realm = window->realm.As<javascript::Realm>();
        // A window without a page has no document base URL to resolve the map against, so nothing
        // is registered.
        if (runtime == nullptr || realm == nullptr || window->page == nullptr)
            return;
        // Tests whether the attribute gave any text pointer at all, not how long the text is.
        if (element->GetAttribute("src"_sv).Begin() != nullptr)
        {
            // External import maps are not loaded: the element only learns that it failed.
            const javascript::Value held = GetWrapper(element);
            // The event is fired from a queued task, not during registration. The task holds the
            // element's wrapper and looks the node up again when it runs, rather than keeping a
            // raw element pointer.
            QueueSettlingTask(window, [this, held]() {
                dom::Node* node = NodeOfValue(held);
                if (node != nullptr && dom::IsElement(node))
                    FireScriptElementEvent(static_cast<dom::Element*>(node), "error"_sv);
            });
            return;
        }
        // Both strings have to be named locals: parse keeps only views of them and reads them
        // during the call.
        const core::String text = element->ChildTextContent();
        const core::String baseURL = window->page->ResolveURL(core::StringView());
        // Parsed into a map of its own, so that a parse that throws halfway leaves the window's
        // map untouched.
        ImportMap parsed;
        core::Array<core::String> warnings;
        ImportMapParse parse{text.View(), baseURL.View(), &parsed, &warnings};
        javascript::Completion completion;
        {
            // Makes the window's realm current while the function is created and called, so that
            // errors thrown by the parse belong to that window.
            javascript::RealmScope scope(runtime, realm);
            const javascript::CellRef function =
                runtime->NewNativeFunction("importmap"_sv, &ParseImportMapCall, 0, &parse);
            runtime->Call(completion, javascript::Value::FromCell(function.Get()), javascript::Value(), nullptr, 0);
        }
        if (!completion.threw)
            MergeImportMap(window->importMap, static_cast<ImportMap&&>(parsed), warnings);
        // Printed whether or not the parse threw, and after the merge, which can add warnings of
        // its own. The exception is reported last.
        for (const core::String& warning : warnings)
            Log(ConsoleMessageKind::Warning, warning.View());
        if (completion.threw)
            ReportException(completion.value, window);
    }

    // In a window with a page the import map decides; in a worker, without a window, or when the
    // page's URL does not parse, only URLs and paths are accepted. On success resolved is set, on
    // failure error.
    bool ScriptEngine::ResolveModuleSpecifierFor(core::StringView referrer, core::StringView specifier,
                                                 core::String& resolved, core::String& error)
    {
        Window* window = m_runtime ? CurrentWindow() : nullptr;
        if (window != nullptr && window->page != nullptr && !window->IsWorker())
        {
            Page* page = window->page;
            URL top;
            if (URL::Parse(page->url.View(), nullptr, &top))
            {
                // Inline scripts are named after the document; their imports resolve against its
                // base URL. So do those of code that no fetched script names: an event handler's
                // (named after its attribute) and code run with no script at all.
                const core::String inlinePrefix = page->ResolveURL("inline script "_sv);
                core::String base;
                URL parsedReferrer;
                // A fetched script is the base for its own imports, so "./b.js" is looked up
                // beside it. The inline prefix is tested first because such a name is itself built
                // as a URL and would otherwise parse as a referrer.
                if (!StartsWithText(referrer, inlinePrefix.View()) && URL::Parse(referrer, nullptr, &parsedReferrer))
                    base = parsedReferrer.Serialize();
                else
                    base = page->ResolveURL(core::StringView());
                return ResolveModuleSpecifier(window->importMap, base.View(), specifier, resolved, error);
            }
        }
        const bool pathLike = StartsWithText(specifier, "/"_sv) || StartsWithText(specifier, "./"_sv) ||
                              StartsWithText(specifier, "../"_sv);
        URL base;
        URL url;
        const bool haveBase = URL::Parse(referrer, nullptr, &base);
        // The specifier is tried against the referrer first and then by itself. A full URL thus
        // works without a usable referrer, while "./b.js" needs one; a bare name like "lodash" is
        // turned away before any parsing and ends in the error below.
        if ((pathLike || StartsWithScheme(specifier)) &&
            ((haveBase && URL::Parse(specifier, &base, &url)) || URL::Parse(specifier, nullptr, &url)))
        {
            resolved = url.Serialize();
            return true;
        }
        error = core::String("a module is imported by a URL, or a path that starts with /, ./ or ../");
        return false;
    }
}
