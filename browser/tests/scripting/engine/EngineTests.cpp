// The engine as a page's script runner: its defaults, the runtime and window of a page that starts
// scripts, the start script and the window-created hook, window reuse for a same-origin document,
// the per-entry deadline, uncaught errors and rejections, error locations and the console.

#include "browser/tests/scripting/support/EngineFixture.h"

#include "browser/scripting/engine/WindowAgent.h"
#include "core/Platform.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine_tests
{
using browser::scripting::ScriptEngine;
using scripting_tests::EngineFixture;

namespace
{
    std::string Std(core::StringView text) { return std::string(text.Begin(), text.End()); }

    // A top page at http://a.test and one frame of it (showing its initial "about:blank"), both
    // run by one engine.
    struct FramedPage
    {
        FramedPage()
        {
            top.url = core::String("http://a.test/top.html");
            top.SetScriptRunner(&engine);
            top.LoadHTML("<p>top</p>");
            frame = &top.AddChildFrame(nullptr);
        }
        ~FramedPage() { top.SetScriptRunner(nullptr); }

        ScriptEngine engine;
        browser::Page top;
        browser::Page* frame = nullptr;
    };

    TEST(ScriptEngineTest, ANewEngineHasNoRuntimeAndItsDefaults)
    {
        ScriptEngine engine;
        EXPECT_EQ(engine.GetRuntime(), nullptr);
        EXPECT_EQ(Std(engine.userAgent.View()), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) DuverazIruzor/0.1");
        EXPECT_EQ(engine.userAgent.Length(), 59u);
        ASSERT_EQ(engine.Languages().Count(), 2u);
        EXPECT_EQ(Std(engine.Languages()[0].View()), "en-US");
        EXPECT_EQ(engine.entrySeconds, 10.0);
        EXPECT_TRUE(engine.turnBudgetOn);
        EXPECT_NE(engine.GetAgent(), nullptr);
        EXPECT_FALSE(engine.GetAgent()->CanBlock());
        EXPECT_FALSE(engine.HasWork());
        EXPECT_FALSE(engine.RunDueTasks());

        core::Array<core::String> languages;
        languages.PushBack(core::String("fr"));
        engine.SetLanguages(languages);
        ASSERT_EQ(engine.Languages().Count(), 1u);
        engine.SetLanguages(core::Array<core::String>());
        EXPECT_EQ(engine.Languages().Count(), 2u);

        // A page the engine never ran scripts for is forgotten without harm.
        browser::Page page;
        engine.PageDestroyed(page);
        EXPECT_EQ(engine.mainPage, nullptr);
    }

    TEST(ScriptEngineTest, OtherThreadsPostThroughTheLinkUntilTheEngineGoes)
    {
        core::RCPtr<browser::scripting::AgentLink> link;
        bool ran = false;
        {
            ScriptEngine engine;
            browser::Page page;
            page.SetScriptRunner(&engine);
            page.LoadHTML("<p>");
            link = core::RCPtr<browser::scripting::AgentLink>(engine.GetAgentLink());
            EXPECT_TRUE(link->Post([&] { ran = true; }));
            EXPECT_TRUE(engine.HasWork());
            engine.RunDueTasks();
            EXPECT_TRUE(ran);
            page.SetScriptRunner(nullptr);
        }
        EXPECT_FALSE(link->Post([] {}));
        EXPECT_EQ(link->Engine(), nullptr);
    }

    TEST_F(EngineFixture, StartingScriptsMakesTheRuntimeAndThePagesWindow)
    {
        ASSERT_NE(Runtime(), nullptr);
        EXPECT_EQ(engine.mainPage, page.Get());
        EXPECT_EQ(window->id, 1u);
        EXPECT_EQ(window->page, page.Get());
        EXPECT_FALSE(window->IsWorker());
        // Complete once the document (without scripts or frames) has loaded, whose rendering update
        // read the viewport's first size.
        EXPECT_EQ(window->readiness, 2);
        EXPECT_EQ(window->lastViewportSize[0], page->viewportWidth);
        EXPECT_EQ(ScriptEngine::WindowOfRealm(window->realm.As<javascript::Realm>()), window);
        EXPECT_EQ(Text("1 + 1"), "2");
        EXPECT_EQ(Runtime()->HostData(), &engine);

        // The next document of a page without a recorded origin gets a new window.
        const uint64_t firstId = window->id;
        page->ResetForNewDocument();
        EXPECT_EQ(engine.FindWindowOfPage(page.Get()), nullptr);
        page->LoadHTML("<p>two</p>");
        ScriptEngine::Window* next = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(next, nullptr);
        EXPECT_GT(next->id, firstId);
        EXPECT_EQ(engine.PageWindows().Count(), 1u);
    }

    TEST(ScriptEngineTest, TheStartScriptAndTheHookRunInEveryNewWindow)
    {
        ScriptEngine engine;
        engine.startScript = core::String("var started = 'yes'; throw new Error('in start');");
        int hooks = 0;
        javascript::Realm* hooked = nullptr;
        engine.windowCreatedHook = [&](javascript::Runtime* runtime, javascript::Realm* realm) {
            ++hooks;
            hooked = realm;
            EXPECT_EQ(runtime, engine.GetRuntime());
        };
        browser::Page page;
        page.SetScriptRunner(&engine);
        page.LoadHTML("<p>");
        ScriptEngine::Window* window = engine.FindWindowOfPage(&page);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(hooks, 1);
        EXPECT_EQ(hooked, window->realm.As<javascript::Realm>());
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *window, "started", "test");
        EXPECT_TRUE(completion.value.IsString());
        ASSERT_EQ(engine.ConsoleMessages().Count(), 1u);
        EXPECT_EQ(Std(engine.ConsoleMessages()[0].text.View()), "Uncaught Error: in start\n    at start script:1:28");
        page.SetScriptRunner(nullptr);
    }

    // A frame's initial "about:blank" document records its origin; the next document of that
    // origin keeps the window (and its global), under a new id, without the old document's timers.
    TEST(ScriptEngineTest, ASameOriginDocumentReusesTheInitialBlankWindow)
    {
        FramedPage framed;
        ScriptEngine& engine = framed.engine;
        browser::Page& page = *framed.frame;
        ScriptEngine::Window* window = engine.FindWindowOfPage(&page);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Std(window->recordedOrigin.View()), "http://a.test");
        EXPECT_TRUE(window->initialDocument);
        javascript::Object* global = window->GlobalObject();
        const uint64_t firstId = window->id;
        bool nativeRan = false;
        engine.QueueTask(window, [&] { nativeRan = true; });
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *window, "var kept = 7; (function () { kept = 0; })", "test");
        engine.QueueCallback(window, completion.value, nullptr, 0, 0, false, false);

        // Loading the next document unloads this one first.
        page.url = core::String("http://a.test/next.html");
        page.LoadHTML("<p>next</p>");
        ASSERT_EQ(engine.FindWindowOfPage(&page), window);
        EXPECT_EQ(window->GlobalObject(), global);
        EXPECT_GT(window->id, firstId);
        EXPECT_FALSE(window->forgotten);
        EXPECT_TRUE(window->recordedOrigin.IsEmpty());
        engine.RunDueTasks();
        EXPECT_TRUE(nativeRan);
        engine.EvaluateInWindow(completion, *window, "kept", "test");
        EXPECT_EQ(Std(javascript::DescribeValue(engine.GetRuntime(), completion.value).View()), "7");

        // A window whose recorded origin is "null", or another origin, is never reused.
        window->forgotten = true;
        window->recordedOrigin = core::String("null");
        EXPECT_FALSE(engine.TryReuseWindow(*window));
        window->recordedOrigin = core::String("http://b.test");
        EXPECT_FALSE(engine.TryReuseWindow(*window));
        EXPECT_TRUE(window->forgotten);

        // A top page's first "about:blank" has the origin "null": its next document gets a new window.
        browser::Page blank;
        blank.url = core::String("about:blank");
        framed.top.SetScriptRunner(nullptr);
        blank.SetScriptRunner(&engine);
        blank.LoadEmptyDocument();
        ASSERT_NE(engine.FindWindowOfPage(&blank), nullptr);
        EXPECT_EQ(Std(engine.FindWindowOfPage(&blank)->recordedOrigin.View()), "null");
        blank.SetScriptRunner(nullptr);
    }

    // A page that leaves its engine leaves nothing of it behind that names the page: neither its
    // window, of a blank document waiting for the page's next one too, nor its place among the
    // engine's pages. So for a window the page opened, which the engine runs beside its main page.
    TEST(ScriptEngineTest, APageThatLeavesItsEngineLeavesNothingBehindThatNamesIt)
    {
        FramedPage framed;
        ScriptEngine& engine = framed.engine;
        core::Ptr<browser::Page> opened = core::MakePtr<browser::Page>();
        engine.otherPages.PushBack(opened.Get());
        opened->url = core::String("about:blank");
        opened->SetScriptRunner(&engine);
        opened->LoadEmptyDocument();
        ScriptEngine::Window* window = engine.FindWindowOfPage(opened.Get());
        ASSERT_NE(window, nullptr);
        ASSERT_FALSE(window->recordedOrigin.IsEmpty());
        opened->SetScriptRunner(nullptr);
        for (const core::Ptr<ScriptEngine::Window>& left : engine.PageWindows())
            EXPECT_NE(left->page, opened.Get());
        for (const browser::Page* other : engine.otherPages)
            EXPECT_NE(other, opened.Get());
        EXPECT_EQ(engine.mainPage, &framed.top);
        opened.Reset();
        EXPECT_NE(engine.FindWindowOfPage(&framed.top), nullptr);
    }

    // A library the engine carries is compiled once and run in each window; a syntax error is
    // returned and not kept, so the next window compiles the text again.
    TEST(ScriptEngineTest, EmbeddedScriptsCompileOncePerEngineAndRunPerWindow)
    {
        FramedPage framed;
        ScriptEngine& engine = framed.engine;
        ScriptEngine::Window* first = engine.FindWindowOfPage(&framed.top);
        ScriptEngine::Window* second = engine.FindWindowOfPage(framed.frame);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(first, second);

        int asked = 0;
        const core::Function<core::String()> library = [&] {
            ++asked;
            return core::String("var runs = (typeof runs === 'number' ? runs : 0) + 1; (function () { return runs; })");
        };
        javascript::Completion completion;
        for (ScriptEngine::Window* window : {first, second, first})
        {
            engine.RunEmbeddedScript(completion, *window, "library", library);
            ASSERT_FALSE(completion.threw);
            EXPECT_TRUE(completion.value.IsObject());
        }
        EXPECT_EQ(asked, 1);
        engine.EvaluateInWindow(completion, *first, "runs", "test");
        EXPECT_EQ(Std(javascript::DescribeValue(engine.GetRuntime(), completion.value).View()), "2");
        engine.EvaluateInWindow(completion, *second, "runs", "test");
        EXPECT_EQ(Std(javascript::DescribeValue(engine.GetRuntime(), completion.value).View()), "1");

        int broken = 0;
        const core::Function<core::String()> bad = [&] {
            ++broken;
            return core::String("var = ;");
        };
        engine.RunEmbeddedScript(completion, *first, "broken", bad);
        EXPECT_TRUE(completion.threw);
        engine.RunEmbeddedScript(completion, *second, "broken", bad);
        EXPECT_TRUE(completion.threw);
        EXPECT_EQ(broken, 2);
    }

    TEST_F(EngineFixture, ScriptThatRunsPastItsEntryDeadlineIsStoppedAndTheEngineCarriesOn)
    {
        // Outside script the runtime has no deadline; each outermost entry gets 10 s of running.
        EXPECT_FALSE(Runtime()->HasDeadline());
        double seconds = 0;
        engine.QueueTask(window, [&] {
            ASSERT_TRUE(Runtime()->HasDeadline());
            seconds = static_cast<double>(Runtime()->Deadline() - core::Clock::Now()) /
                      static_cast<double>(core::Clock::Frequency);
        });
        engine.RunDueTasks();
        EXPECT_GT(seconds, 9.0);
        EXPECT_LE(seconds, 10.0);
        EXPECT_FALSE(Runtime()->HasDeadline());

        engine.entrySeconds = 0.2;
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *window, "for (;;) {}", "test");
        EXPECT_TRUE(completion.threw);
        EXPECT_TRUE(completion.stopped);
        EXPECT_EQ(Std(javascript::DescribeValue(Runtime(), completion.value).View()),
                  "Error: The script was stopped, having run past its deadline");

        // A timer that never returns is stopped and reported; the next task still runs.
        engine.QueueCallback(window, Function("(function () { while (true) {} })"), nullptr, 0, 0, false, false);
        bool next = false;
        engine.QueueTask(window, [&] { next = true; });
        engine.turnBudgetOn = false;
        engine.RunDueTasks();
        EXPECT_TRUE(next);
        EXPECT_EQ(Errors(), (std::vector<std::string>{"Uncaught Error: The script was stopped, having run past its deadline"}));
        EXPECT_EQ(Text("'still running'"), "still running");
    }

    // One call of a built-in that works far past the entry's limit (a default sort of 10^6
    // strings, some hundreds of milliseconds against a limit of 20) is stopped at the limit,
    // before it changes the array: the page gets its error and the engine runs the next task.
    TEST_F(EngineFixture, ABuiltInCallPastItsEntryDeadlineIsStoppedThere)
    {
        EXPECT_EQ(Text("var strings = []; for (var i = 0; i < 1000000; i++) strings.push('s' + (i * 7919 % 1000000));"
                       " strings[1]"),
                  "s7919");
        engine.entrySeconds = 0.02;
        engine.QueueCallback(window, Function("(function () { strings.sort(); })"), nullptr, 0, 0, false, false);
        bool next = false;
        engine.QueueTask(window, [&] { next = true; });
        engine.turnBudgetOn = false;
        const uint64_t start = core::Clock::Now();
        engine.RunDueTasks();
        const double seconds =
            static_cast<double>(core::Clock::Now() - start) / static_cast<double>(core::Clock::Frequency);
        EXPECT_TRUE(next);
        EXPECT_EQ(Errors(), (std::vector<std::string>{"Uncaught Error: The script was stopped, having run past its deadline"}));
        // A second past the limit is generous: the sort meets a check every few thousand
        // comparisons.
        EXPECT_LT(seconds, 1.0);
        engine.entrySeconds = 10;
        EXPECT_EQ(Text("strings[1] + ',' + strings.length"), "s7919,1000000");
    }

    TEST_F(EngineFixture, AnEngineWideDeadlineCapsEveryEntry)
    {
        engine.deadlineOn = true;
        engine.scriptDeadline = core::Clock::Now() - 1;
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *window, "for (;;) {}", "test");
        EXPECT_TRUE(completion.stopped);
    }

    TEST_F(EngineFixture, UncaughtErrorsAndUnhandledRejectionsReachTheConsole)
    {
        engine.QueueCallback(window, Function("(function () { throw new TypeError('bad thing'); })"), nullptr, 0, 0,
                             false, false);
        engine.QueueCallback(window, Function("(function () { Promise.reject(new RangeError('refused')); })"), nullptr,
                             0, 0, false, false);
        // Handled within the same checkpoint: nothing to report.
        engine.QueueCallback(window, Function("(function () { Promise.reject(1).catch(() => {}); })"), nullptr, 0, 0,
                             false, false);
        engine.QueueTask(window, [] { throw javascript::ThrownValue(javascript::Value::Number(42)); });
        engine.RunDueTasks();
        EXPECT_EQ(Errors(), (std::vector<std::string>{"Uncaught TypeError: bad thing",
                                                      "Uncaught (in promise) RangeError: refused", "Uncaught 42"}));

        // With no window current (as in shutdown) the message is only logged.
        engine.ReportException(javascript::Value::Number(1), nullptr);
        EXPECT_EQ(Errors().back(), "Uncaught 1");
        engine.LogWarning(*page, "a warning from the page");
        EXPECT_EQ(engine.ConsoleMessages()[engine.ConsoleMessages().Count() - 1].kind,
                  browser::scripting::ConsoleMessageKind::Error);
        engine.Log(browser::scripting::ConsoleMessageKind::Plain, "plain");
        EXPECT_EQ(engine.ConsoleMessages()[engine.ConsoleMessages().Count() - 1].kind,
                  browser::scripting::ConsoleMessageKind::Plain);
    }

    TEST(ErrorLocationTest, StackLinesAndLocationsParseByTheirRules)
    {
        struct Case
        {
            const char* stack;
            const char* filename;
            double line;
            double column;
        };
        const Case cases[] = {
            {"Error: x\n    at f (http://a.test/s.js:10:5)\n    at g (http://a.test/t.js:1:1)", "http://a.test/s.js", 10, 5},
            {"Error: x\n  at lib.js:3:7", "lib.js", 3, 7},
            {"Error: x\n\tat http://a.test/x.js:2:9 \r", "http://a.test/x.js", 2, 9},
            // Only the first "at " line decides, even when it does not parse.
            {"Error\n at f (native)\n at g (http://a.test/s.js:1:2)", "", 0, 0},
            {"Error\n at f (http://a.test/inline script 1:4:4)", "http://a.test/inline script 1", 4, 4},
            {"Error\n at f (noplace:4)", "", 0, 0},
            {"Error\n at f (nodots:4:5)", "", 0, 0},
            {"Error\n at f (http://a.test/s.js:4x:5)", "", 0, 0},
            {"Error\n at f ()", "", 0, 0},
            // A URL holding parentheses of its own: the location opens at the first '('.
            {"Error\n at f (data:text/javascript,function f() { g(1) } f():1:20)", "data:text/javascript,function f() { g(1) } f()", 1, 20},
            {"Error\n at data:text/javascript,f(1):1:2", "data:text/javascript,f(1)", 1, 2},
            {"Error\n at f (g) (h:1:2)", "", 0, 0},
            // No "at " line: a first line ending in a parenthesised location.
            {"boom (http://a.test/s.js:8:1)", "http://a.test/s.js", 8, 1},
            {"boom http://a.test/s.js:8:1", "", 0, 0},
            // A compile error's location naming a URL with parentheses of its own (and a message
            // that holds one): the '(' that the final ')' closes opens it.
            {"SyntaxError: Unexpected token ')' (data:text/javascript,for(;){}:1:6)", "data:text/javascript,for(;){}", 1, 6},
            {"SyntaxError: Unexpected token '(' (http://a.test/s.js:2:3)", "http://a.test/s.js", 2, 3},
            {"boom (data:text/javascript,f(:1:2)", "", 0, 0},
            {"", "", 0, 0},
        };
        for (const Case& c : cases)
        {
            ScriptEngine::ErrorLocation location;
            ScriptEngine::ParseStackLocation(c.stack, location);
            EXPECT_EQ(Std(location.filename.View()), c.filename) << c.stack;
            EXPECT_EQ(location.line, c.line) << c.stack;
            EXPECT_EQ(location.column, c.column) << c.stack;
        }
    }

    TEST_F(EngineFixture, AnExceptionIsLocatedByItsStackOrElseTheDocument)
    {
        page->url = core::String("http://a.test/dir/page.html");
        page->UpdateBaseURL();
        javascript::Value error = Evaluate("var e = new Error('x'); e.stack = 'Error: x\\n  at lib.js:3:7'; e");
        ScriptEngine::ErrorLocation location = engine.LocateException(error, *window);
        EXPECT_EQ(Std(location.filename.View()), "http://a.test/dir/lib.js");
        EXPECT_EQ(location.line, 3);
        EXPECT_EQ(location.column, 7);

        // A "stack" getter that throws is swallowed; the document stays the filename.
        error = Evaluate("({ get stack() { throw new Error('no'); } })");
        location = engine.LocateException(error, *window);
        EXPECT_EQ(Std(location.filename.View()), "http://a.test/dir/page.html");
        EXPECT_EQ(location.line, 0);
        // An inline script's location is the document's, its line counted from where its text starts.
        error = Evaluate("var i = new Error('x'); i.stack = 'Error\\n  at f (http://a.test/inline script 1:2:3)'; i");
        location = engine.LocateException(error, *window);
        EXPECT_EQ(Std(location.filename.View()), "http://a.test/dir/page.html");
        EXPECT_EQ(location.line, 2);
        window->inlineScriptLines.PushBack(browser::scripting::ScriptWindow::InlineScriptStart{10, 9});
        location = engine.LocateException(error, *window);
        EXPECT_EQ(location.line, 11);
        EXPECT_EQ(location.column, 3);
        // A first line's column is counted from the column the text starts at.
        error = Evaluate("var j = new Error('x'); j.stack = 'Error\\n  at f (http://a.test/inline script 1:1:3)'; j");
        location = engine.LocateException(error, *window);
        EXPECT_EQ(location.line, 10);
        EXPECT_EQ(location.column, 11);
    }

    TEST_F(EngineFixture, ResetClosesEveryWindowAndTheRuntime)
    {
        engine.QueueTask(window, [] {});
        engine.Reset();
        EXPECT_EQ(engine.GetRuntime(), nullptr);
        EXPECT_TRUE(engine.PageWindows().IsEmpty());
        EXPECT_TRUE(engine.Tasks().IsEmpty());
        EXPECT_EQ(engine.mainPage, nullptr);
        window = nullptr;
        // A later start makes a new runtime and window.
        page->LoadHTML("<p>again</p>");
        EXPECT_NE(engine.GetRuntime(), nullptr);
        EXPECT_NE(engine.FindWindowOfPage(page.Get()), nullptr);
    }

    TEST_F(EngineFixture, ADocumentUnloadedDropsItsWindowsTasks)
    {
        bool ran = false;
        engine.QueueTask(window, [&] { ran = true; });
        engine.QueueTask(nullptr, [&] {});
        page->ResetForNewDocument();
        EXPECT_EQ(engine.FindWindowOfPage(page.Get()), nullptr);
        // The main page's document went with no other page left: the engine is reset.
        EXPECT_EQ(engine.GetRuntime(), nullptr);
        engine.RunDueTasks();
        EXPECT_FALSE(ran);
    }
}
}
