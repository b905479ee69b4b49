// Module graphs fetched in the background from loopback servers: a module script inserted by
// script, its imports, JSON modules and cycles fetched once each and run in a later task; import()
// settling after the importer's microtasks; cross-origin modules refused without CORS; and a
// frame whose loader fetches in the background running its parser scripts as they arrive.

#include "browser/dom/Element.h"
#include "browser/dom/Document.h"
#include "browser/dom/Node.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace module_graph_tests
{
namespace
{
    using browser::test::HttpResponse;
    using browser::test::ServedRequest;

    class ModuleGraphTest : public scripting_tests::LoopbackPageFixture<ModuleGraphTest>
    {
    public:
        std::string Answer(const ServedRequest& request, bool crossOrigin)
        {
            const std::string& target = request.target;
            const auto script = [](const std::string& body) {
                return HttpResponse(200, "OK", {{"Content-Type", "text/javascript"}}, body);
            };
            if (crossOrigin)
            {
                // "open" answers CORS requests; "plain" does not.
                if (target == "/open.js")
                    return HttpResponse(200, "OK",
                                        {{"Content-Type", "text/javascript"}, {"Access-Control-Allow-Origin", "*"}},
                                        "export const v = 'far';");
                if (target == "/plain.js")
                    return script("export const v = 'far';");
                return HttpResponse(404, "Not Found", {}, "");
            }
            if (target == "/mod/main.js")
                return script("import { a } from './a.js'; log.push('main ' + a);");
            if (target == "/mod/second.js")
                return script("import { b } from './b.js'; import './self.js'; log.push('second ' + b);");
            if (target == "/mod/a.js")
                return script("import { b } from './b.js'; import { b as again } from './b.js';"
                              "import data from './data.json' with { type: 'json' }; import './self.js';"
                              "export const a = 'a' + b + again + data.n;");
            if (target == "/mod/b.js")
                return script("export const b = 'b';");
            if (target == "/mod/self.js")
                return script("import './self.js'; import './cycle.js'; export const s = 1;");
            if (target == "/mod/cycle.js")
                return script("import './self.js';");
            if (target == "/mod/data.json")
                return HttpResponse(200, "OK", {{"Content-Type", "application/json"}}, "{\"n\": 2}");
            if (target == "/mod/far-plain.js")
                return script("import { v } from '" + other->Url("/plain.js") + "'; log.push('ran ' + v);");
            if (target == "/mod/far-open.js")
                return script("import { v } from '" + other->Url("/open.js") + "'; log.push('ran ' + v);");
            if (target == "/mod/late.js")
                return script("await new Promise(r => setTimeout(r, 0)); throw new Error('late external');");
            if (target == "/far/timer.js")
                return script("setTimeout(\"import('./b.js').then(m => log.push('timer ' + m.b),"
                              " e => log.push('timer ' + e.name))\");");
            if (target == "/far/here.js")
                return script("export const h = 'far';");
            if (target == "/mod/frame.js")
                return script("order.push('module:' + document.readyState);");
            if (target == "/cls/blocking.js")
                return script("order.push('blocking');");
            if (target == "/cls/defer.js")
                return script("order.push('defer:' + document.readyState);");
            if (target == "/cls/async.js")
                return script("order.push('async');");
            return HttpResponse(404, "Not Found", {}, "");
        }

        std::string Text(const char* source) { return Describe(Run(source)); }

        void Turn()
        {
            engine.RunDueTasks();
            loader.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        // Turns of the event loop (the loader pumped between them) until the page's expression is
        // true; the value of "log" then, or "timed out".
        std::string Settle(const char* until, const char* value = "log.join()")
        {
            for (int turn = 0; turn < 2000; ++turn)
            {
                if (Run(until).AsBoolean())
                    return Describe(Run(value));
                Turn();
            }
            return "timed out: " + Describe(Run(value));
        }

        size_t RequestsFor(browser::test::ScriptedHttpServer& at, const std::string& target) const
        {
            size_t count = 0;
            for (const ServedRequest& request : at.Requests())
                if (request.target == target)
                    ++count;
            return count;
        }

        // Inserts a module script element for the URL; its load and error events go to the log.
        void InsertModule(const std::string& url, const char* name)
        {
            const std::string script = std::string("var s = document.createElement('script');"
                                                   "s.setAttribute('type', 'module'); s.setAttribute('src', '") +
                                       url + "'); s.onload = () => log.push('load " + name + "');"
                                       "s.onerror = () => log.push('error " + name + "'); document.body.appendChild(s);";
            Run(script.c_str());
        }
    };

    TEST_F(ModuleGraphTest, AGraphIsFetchedInTheBackgroundOnceAndRunsInALaterTask)
    {
        Run("var log = [];");
        InsertModule("mod/main.js", "main");
        InsertModule("mod/second.js", "second");
        Run("log.push('inserted');");
        // Nothing ran inside the insertions: the graphs go on in later tasks.
        EXPECT_EQ(Text("log.join()"), "inserted");
        EXPECT_EQ(Settle("log.length >= 5"), "inserted,main abb2,load main,second b,load second");
        // Two graphs, a repeated import, a self-import and a cycle: each module fetched once.
        for (const char* target : {"/mod/main.js", "/mod/second.js", "/mod/a.js", "/mod/b.js", "/mod/self.js",
                                   "/mod/cycle.js", "/mod/data.json"})
            EXPECT_EQ(RequestsFor(*server, target), 1u) << target;
        EXPECT_FALSE(Warned("Failed to load"));
    }

    // What the walk does not fetch: modules the runtime already holds (the graph still finishes in a
    // later task), data: modules (read during the walk), and imports of a kind it does not know.
    TEST_F(ModuleGraphTest, AWalkFetchesOnlyWhatItMustAndStillFinishesLater)
    {
        Run("var log = [];");
        InsertModule("mod/main.js", "first");
        EXPECT_EQ(Settle("log.includes('load first')"), "main abb2,load first");
        Run("log = [];");
        InsertModule("mod/main.js", "again");
        Run("var s = document.createElement('script'); s.setAttribute('type', 'module');"
            "s.textContent = \"import v from 'data:text/javascript,export default 40';"
            " import './mod/b.js'; log.push('inline ' + v);\"; document.body.appendChild(s);"
            "var c = document.createElement('script'); c.setAttribute('type', 'module');"
            "c.textContent = \"import './mod/style.css' with { type: 'css' }; log.push('css ran');\";"
            "document.body.appendChild(c); log.push('inserted');");
        EXPECT_EQ(Text("log.join()"), "inserted");
        EXPECT_EQ(Settle("log.includes('load again') && log.includes('inline 40')"), "inserted,load again,inline 40");
        for (int turn = 0; turn < 5; ++turn)
            Turn();
        EXPECT_EQ(RequestsFor(*server, "/mod/main.js"), 1u);
        EXPECT_EQ(RequestsFor(*server, "/mod/b.js"), 1u);
        EXPECT_EQ(RequestsFor(*server, "/mod/style.css"), 0u);
        EXPECT_EQ(Text("log.includes('css ran')"), "false");
    }

    // A module whose top-level await is still waiting after its script ran has loaded; when its
    // evaluation rejects later the exception is reported to the window like any uncaught one (its
    // error event and onerror), and the element gets no error event. One that settles well reports
    // nothing.
    TEST_F(ModuleGraphTest, AModuleRejectedAfterItsTopLevelAwaitReportsToTheWindow)
    {
        Run("var log = [];"
            "window.addEventListener('error', e => log.push('error event ' + e.error.message));"
            "window.onerror = m => log.push('onerror ' + m.split('\\n')[0]);");
        InsertModule("mod/late.js", "late");
        EXPECT_EQ(Settle("log.includes('load late')"), "load late");
        EXPECT_EQ(Settle("log.length >= 3"), "load late,error event late external,onerror Uncaught Error: late external");
        Run("log = [];"
            "function inline(text) { var s = document.createElement('script'); s.setAttribute('type', 'module');"
            " s.onerror = () => log.push('element error'); s.textContent = text; document.body.appendChild(s); }"
            "inline(\"await new Promise(r => setTimeout(r, 0)); log.push('awaited'); throw new RangeError('late');\");"
            "inline(\"await new Promise(r => setTimeout(r, 0)); log.push('settled fine');\");"
            "inline(\"await import('./mod/none.js');\");");
        const std::string settled = Settle("log.length >= 6");
        EXPECT_NE(settled.find("awaited,error event late,onerror Uncaught RangeError: late"), std::string::npos)
            << settled;
        EXPECT_NE(settled.find("settled fine"), std::string::npos) << settled;
        // A failed import() inside the module is the module's own exception, not a load failure.
        EXPECT_NE(settled.find("onerror Uncaught TypeError"), std::string::npos) << settled;
        EXPECT_EQ(settled.find("element error"), std::string::npos) << settled;
        for (int turn = 0; turn < 5; ++turn)
            Turn();
        EXPECT_EQ(Text("log.length"), "6");
    }

    // import() in code compiled from a string resolves against the base of the script behind it:
    // eval and Function code against their caller's, and an event handler attribute's and a timer's
    // text (a script named "timer", even when an external script queued it) against the document's
    // base URL, here another folder than the document's.
    TEST_F(ModuleGraphTest, ImportInStringCompiledCodeResolvesAgainstItsScriptsBase)
    {
        Run("var log = []; var base = document.createElement('base'); base.setAttribute('href', 'mod/');"
            "document.body.appendChild(base);"
            "var s = document.createElement('script'); s.src = here + 'far/timer.js'; document.body.appendChild(s);"
            "document.body.setAttribute('onclick', \"import('./b.js').then(m => log.push('handler ' + m.b),"
            " e => log.push('handler ' + e.name))\"); document.body.click();"
            "eval(\"import('./b.js').then(m => log.push('eval ' + m.b), e => log.push('eval ' + e.name))\");");
        const std::string settled = Settle("log.length >= 3", "log.sort().join()");
        EXPECT_EQ(settled, "eval b,handler b,timer b");
        EXPECT_EQ(RequestsFor(*server, "/here.js"), 0u);
    }

    TEST_F(ModuleGraphTest, ImportSettlesInALaterTaskAfterTheImportersMicrotasks)
    {
        Run("var log = [];"
            "import('./mod/a.js').then(m => log.push('imported ' + m.a), e => log.push('rejected ' + e.name));"
            "import('./mod/none.js').then(() => log.push('none imported'), e => log.push('none ' + e.name));"
            "Promise.resolve().then(() => log.push('microtask'));"
            "log.push('sync');");
        EXPECT_EQ(Text("log.join()"), "sync,microtask");
        const std::string settled = Settle("log.length >= 4");
        EXPECT_EQ(settled.substr(0, 13), "sync,microtas") << settled;
        EXPECT_NE(settled.find("imported abb2"), std::string::npos) << settled;
        EXPECT_NE(settled.find("none TypeError"), std::string::npos) << settled;
        EXPECT_EQ(RequestsFor(*server, "/mod/b.js"), 1u);
    }

    // Module fetches are CORS fetches: a cross-origin module runs only when its answer allows the
    // page's origin, whether it is the element's own module, an import or import().
    TEST_F(ModuleGraphTest, CrossOriginModulesNeedTheirServersConsent)
    {
        struct Case
        {
            std::string insert;  // a module script element's URL, or empty for import()
            std::string imported;
            const char* expected;
        };
        const Case cases[] = {
            {other->Url("/plain.js"), "", "error element"},
            {other->Url("/open.js"), "", "load element"},
            {"mod/far-plain.js", "", "error element"},
            {"mod/far-open.js", "", "ran far,load element"},
            {"", other->Url("/plain.js"), "import TypeError"},
            {"", other->Url("/open.js"), "import far"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.insert + c.imported);
            Run("var log = [];");
            if (!c.insert.empty())
                InsertModule(c.insert, "element");
            else
                Run(("import('" + c.imported + "').then(m => log.push('import ' + m.v), e => log.push('import ' + e.name));")
                        .c_str());
            EXPECT_EQ(Settle("log.some(e => e.startsWith('load') || e.startsWith('error') || e.startsWith('import'))"),
                      c.expected);
        }
        // The parser's own module scripts, whose graphs load blocking, are held to the same rule.
        const std::string parsed = "<script>var log = [];</script><script type=\"module\" src=\"" + other->Url("/plain.js") +
                                   "\" onerror=\"log.push('error plain')\"></script><script type=\"module\" src=\"" +
                                   other->Url("/open.js") + "\" onload=\"log.push('load open')\"></script>";
        page->LoadHTML(core::StringView(parsed.data(), parsed.data() + parsed.size()));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Text("log.join()"), "error plain,load open");
        EXPECT_TRUE(Warned("CORS blocked the module " + other->Url("/plain.js")));
        // The requests said where they came from.
        const std::string origin = server->Url("/").substr(0, server->Url("/").size() - 1);
        bool sawOrigin = false;
        for (const ServedRequest& request : other->Requests())
            if (request.target == "/plain.js")
            {
                EXPECT_EQ(request.Header("Origin"), origin);
                sawOrigin = true;
            }
        EXPECT_TRUE(sawOrigin);
    }

    // A frame whose document arrives while its loader fetches in the background starts all of its
    // parser scripts' fetches at once and runs each when it and all before it are ready: the
    // first inline script at once, the rest in the usual order as they arrive, then
    // DOMContentLoaded and the frame's load.
    TEST_F(ModuleGraphTest, AFrameFetchingInTheBackgroundRunsItsParserScriptsAsTheyArrive)
    {
        page->LoadHTML("<p>top</p><iframe></iframe>");
        window = engine.FindWindowOfPage(page.Get());
        browser::dom::Element* owner = browser::dom::FirstDescendantElementNamed(page->document.Get(), "iframe");
        ASSERT_NE(owner, nullptr);
        browser::Page* frame = &page->AddChildFrame(owner);
        const std::string address = server->Url("/frame.html");
        frame->url = core::String(core::StringView(address.data(), address.data() + address.size()));
        frame->LoadHTML("<script>var order = ['inline1:' + document.readyState];"
                        "document.addEventListener('DOMContentLoaded', () => order.push('dcl:' + document.readyState));"
                        "addEventListener('load', () => order.push('load'));</script>"
                        "<script src=\"/cls/defer.js\" defer></script>"
                        "<script type=\"module\" src=\"/mod/frame.js\"></script>"
                        "<script src=\"/cls/blocking.js\"></script>"
                        "<script src=\"/cls/missing.js\" onerror=\"order.push('error')\"></script>"
                        "<script>order.push('inline2')</script>"
                        "<script src=\"/cls/async.js\" async></script>");
        ASSERT_TRUE(frame->asynchronousScripts);
        browser::scripting::ScriptEngine::Window* frameWindow = engine.FindWindowOfPage(frame);
        ASSERT_NE(frameWindow, nullptr);
        const auto inFrame = [&](const char* source) {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *frameWindow, core::StringView(source), core::StringView("test"));
            return Describe(completion.value);
        };
        // This loader answers inside its start, so the classic scripts are there at once; the
        // module's graph finishes in a later task, and the rest waits for it.
        EXPECT_EQ(inFrame("order.join()"), "inline1:loading,blocking,error,inline2,defer:interactive");
        for (int turn = 0; turn < 2000 && inFrame("order.includes('load')") != "true"; ++turn)
            Turn();
        EXPECT_EQ(inFrame("order.join()"), "inline1:loading,blocking,error,inline2,defer:interactive,"
                                           "module:interactive,async,dcl:interactive,load");
        EXPECT_EQ(inFrame("document.readyState"), "complete");
        EXPECT_FALSE(frame->asynchronousScripts);
        EXPECT_TRUE(Warned("Failed to load the script " + server->Url("/cls/missing.js")));
    }
}
}
