// Dedicated workers driven through the engine: scripts served by a loopback HTTP server, workers
// in the owner's engine and in parallel on an agents pool, messages both ways, failures, uncaught
// errors, close and terminate, importScripts fetched ahead. The worker object is an EventTarget
// of the page's realm; its "message" and "error" events are recorded by page script.

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/storage/CacheStorage.h"     // ---- storage
#include "browser/storage/FileSystemShed.h" // ---- storage
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/WindowAgent.h"
#include "browser/scripting/workers/Workers.h"
#include "browser/tests/fetch/LoopbackLoader.h"
#include "core/Exception.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace scripting_tests
{
    namespace worker_tests
    {
    using browser::scripting::ScriptEngine;

    // Runs dedicated workers against a real engine, page and HTTP server, and judges them by what
    // page script sees. A test stores a script with Serve, starts it with Start or the page's own
    // Worker constructor, and turns the page's event loop with RunUntil until the global log array
    // holds the expected entry. The pool thread count picks the mode: with zero a worker is a
    // window of the page's engine, otherwise it runs on the scheduler's threads and StartWorker
    // returns null. The served resources are shared with the server's handler under m_mutex, and
    // tear-down must end the workers before the engine and the pool go.
    class WorkerTest : public ::testing::Test
    {
    protected:
        // One response of the server. An empty type means that no Content-Type header is sent at
        // all, which differs from sending a wrong one.
        struct Resource
        {
            int status = 200;
            std::string type;
            std::string body;
        };

        // Zero threads leaves the scheduler null, which keeps workers in the owner's engine.
        // Derived fixtures pass another count to get the same set-up with a pool.
        explicit WorkerTest(uint32_t poolThreads = 0) : m_poolThreads(poolThreads) {}

        void SetUp() override
        {
            if (m_poolThreads != 0)
                scheduler = std::make_unique<javascript::AgentScheduler>(m_poolThreads, uint64_t(4) << 20);
            // The handler looks the request target up exactly as sent, query included, so
            // "/sub/echo.js?q" has to be stored under that full key. A path that was not served
            // answers 404.
            server = std::make_unique<browser::test::ScriptedHttpServer>([this](const browser::test::ServedRequest& request) {
                // Tests may call Serve while the server is answering, so the map is read under the
                // same lock that Serve takes.
                std::lock_guard<std::mutex> guard(m_mutex);
                const auto found = m_resources.find(request.target);
                if (found == m_resources.end())
                    return browser::test::HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
                std::vector<std::pair<std::string, std::string>> headers;
                if (!found->second.type.empty())
                    headers.push_back({"Content-Type", found->second.type});
                // The reason phrase is "OK" for any stored status; a case with status 500 relies
                // on the number alone.
                return browser::test::HttpResponse(found->second.status, "OK", headers, found->second.body);
            });
            engine = std::make_unique<ScriptEngine>();
            engine->turnBudgetOn = false;
            engine->resourceLoader = &loader;
            // Null when there is no pool, so this one pointer decides in which mode the engine
            // starts its workers.
            engine->agentScheduler = scheduler.get();
            page = core::MakePtr<browser::Page>();
            page->SetScriptRunner(engine.get());
            // As the page-load job gives it: the page's own loaders fetch through it.
            page->applicationLoader = &loader;
            const std::string address = server->Url("/page.html");
            // The address is set before the page loads. Scripts resolve relative worker URLs
            // against it, and its origin is the one that worker scripts are compared with.
            page->SetURL(core::StringView(address.data(), address.data() + address.size()));
            page->LoadHTML("<p>page</p>");
            // The window exists once the page has loaded. A fatal failure here makes the test
            // framework skip the test body, so tests use the pointer without checking it.
            window = engine->FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            // The stand-in for the Worker object: its events are recorded in page script.
            Run("var log = []; var worker = new EventTarget();"
                "worker.addEventListener('message', function (e) { log.push('message ' + JSON.stringify(e.data)); });"
                "worker.addEventListener('messageerror', function (e) { log.push('messageerror'); });"
                "worker.addEventListener('error', function (e) {"
                "  log.push('error ' + (e instanceof ErrorEvent ? e.message.split('\\n')[0] + ' @' + e.filename.split('/').pop() : 'plain'));"
                "  if (self.cancelWorkerErrors) e.preventDefault(); });"
                "addEventListener('error', function (e) { log.push('window error ' + e.message.split('\\n')[0]); });");
        }

        // The order matters: workers end first, then the page while its script runner still
        // exists, then the engine, and last the scheduler, to which the engine holds a plain
        // pointer.
        void TearDown() override
        {
            // Every worker agent ends before the pool goes.
            engine->TerminateParallelWorkers(nullptr);
            // The list may be null, for instance when no worker ever ran on a pool, so there may
            // be nothing to wait for.
            if (browser::scripting::ParallelAgentList* agents = engine->ParallelAgents())
                agents->WaitAll();
            page.Reset();
            engine.reset();
            scheduler.reset();
        }

        // Serving a path again replaces its earlier response. The defaults describe a script that
        // loads: a JavaScript type and status 200.
        void Serve(const std::string& path, const std::string& body, const std::string& type = "text/javascript",
                   int status = 200)
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_resources[path] = Resource{status, type, body};
        }

        std::string Url(const std::string& path) const { return server->Url(path); }

        // Counts the requests the server has received so far for exactly this target. Zero shows
        // that something was not fetched, one that it was fetched without a repeat.
        size_t RequestsFor(const std::string& path) const
        {
            size_t count = 0;
            for (const browser::test::ServedRequest& request : server->Requests())
                if (request.target == path)
                    ++count;
            return count;
        }

        // A script that throws is recorded as a test failure but does not stop the test, and the
        // thrown value is returned in place of a result. Scripts that are meant to throw must
        // therefore catch the error themselves.
        javascript::Value Run(const char* source)
        {
            javascript::Completion completion;
            engine->EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            if (completion.threw)
                ADD_FAILURE() << source << " threw " << Describe(completion.value);
            return completion.value;
        }

        std::string Describe(const javascript::Value& value)
        {
            const core::String text = javascript::DescribeValue(engine->GetRuntime(), value);
            return std::string(text.Data(), text.Length());
        }

        std::string Text(const char* source) { return Describe(Run(source)); }

        // Evaluates in the worker window's realm.
        std::string InWorker(ScriptEngine::Window* worker, const char* source)
        {
            javascript::Completion completion;
            engine->EvaluateInWindow(completion, *worker, core::StringView(source), core::StringView("test"));
            // The prefix keeps a thrown value from passing as a result. Unlike Run, this does not
            // fail the test by itself; the caller's comparison does.
            return (completion.threw ? "threw " : "") + Describe(completion.value);
        }

        // The variable is read afresh on each call, so a test that assigns a new object to worker
        // has its later calls go to that object.
        javascript::Value WorkerObject() { return Run("worker"); }

        // Returns the worker's window when it lives in the page's engine and null when it was
        // given to the pool, so tests assert the result that fits their mode. The script itself is
        // loaded in later turns.
        ScriptEngine::Window* Start(const std::string& path, const char* name = "")
        {
            const std::string url = Url(path);
            return engine->StartWorker(window, WorkerObject(), core::StringView(url.data(), url.data() + url.size()),
                                       core::StringView(name), false);
        }

        // Turns of the page's event loop until the condition holds; between turns the page waits
        // on its agent, which the workers' posts wake. False when it never held (20 s).
        bool RunUntil(const std::function<bool()>& condition)
        {
            // A generous limit for slow machines: it is reached just when the condition never
            // holds, so a passing test does not pay for it.
            const uint64_t end = core::Clock::Now() + core::Clock::Frequency * 20;
            for (;;)
            {
                // The turn comes before the check, so at least one turn runs even when the
                // condition already holds.
                engine->RunDueTasks();
                if (condition())
                    return true;
                if (core::Clock::Now() >= end)
                    return false;
                // Sleeps for at most a hundredth of a second. A condition that changes without
                // waking the page's agent is thus still noticed soon.
                engine->GetAgent()->WaitForWork(javascript::AgentDeadline(core::Clock::Now() + core::Clock::Frequency / 100));
            }
        }

        // The separator makes order and number of entries visible: two messages read as "message 1
        // | message 2".
        std::string Log() { return Text("log.join(' | ')"); }

        // This is a substring search over the whole log, so "error" is also found in "window
        // error". Tests wait with it and then compare the full log exactly.
        bool LogHas(const std::string& entry)
        {
            return Log().find(entry) != std::string::npos;
        }

        // Takes the messages of kind Error and leaves out ordinary console output. The texts are
        // copied, so the result stays valid when more messages arrive.
        std::vector<std::string> ConsoleErrors() const
        {
            std::vector<std::string> out;
            for (const browser::scripting::ConsoleMessage& message : engine->ConsoleMessages())
                if (message.kind == browser::scripting::ConsoleMessageKind::Error)
                    out.emplace_back(message.text.Data(), message.text.Length());
            return out;
        }

        // Fixed by the constructor and read in SetUp, since the framework builds the fixture
        // before it calls SetUp.
        uint32_t m_poolThreads;
        // Guards m_resources, which the test fills and the server's handler reads.
        std::mutex m_mutex;
        std::map<std::string, Resource> m_resources;
        // Null without a pool. The engine uses it through a plain pointer, so it has to outlive
        // the engine.
        std::unique_ptr<javascript::AgentScheduler> scheduler;
        std::unique_ptr<browser::test::ScriptedHttpServer> server;
        // Serves both the engine and the page as a plain pointer, so it must live as long as they
        // do.
        browser::test::LoopbackLoader loader;
        std::unique_ptr<ScriptEngine> engine;
        core::Ptr<browser::Page> page;
        // Belongs to the engine and is valid while the page lives. After page.Reset() neither Run
        // nor Log may be used, as both evaluate in this window.
        ScriptEngine::Window* window = nullptr;
    };

    // ---- workers in the owner's engine

    TEST_F(WorkerTest, AWorkerRunsItsScriptInAWorkerGlobalOfTheEngine)
    {
        // The script reports from inside that it has no document and that its name is the one
        // given to StartWorker.
        Serve("/w.js", "var seen = typeof document + ' ' + self.name; postMessage(seen);");
        ScriptEngine::Window* worker = Start("/w.js", "alpha");
        ASSERT_NE(worker, nullptr);
        ASSERT_EQ(engine->WorkerWindows().Count(), 1u);
        EXPECT_EQ(engine->WorkerWindows()[0].Get(), worker);
        EXPECT_TRUE(worker->IsWorker());
        // A worker's window has no page behind it, so code that is handed a window must not take
        // its page for granted.
        EXPECT_EQ(worker->page, nullptr);
        // The script is fetched in a later task, not by StartWorker.
        EXPECT_EQ(RequestsFor("/w.js"), 0u);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"undefined alpha\"");
        EXPECT_EQ(InWorker(worker, "self instanceof DedicatedWorkerGlobalScope && self instanceof EventTarget"), "true");
        EXPECT_EQ(InWorker(worker, "typeof Node + ' ' + typeof Event + ' ' + typeof setTimeout"),
                  "undefined function function");
        // Idle callbacks belong to windows.
        EXPECT_EQ(InWorker(worker, "['requestIdleCallback', 'cancelIdleCallback', 'IdleDeadline'].map(n => n in self).join()"),
                  "false,false,false");
        // Looking a window up by its global object must tell the worker and its owner apart,
        // though both live in one engine.
        EXPECT_EQ(engine->FindWindow(worker->GlobalObject()), worker);
        EXPECT_EQ(engine->FindWindow(window->GlobalObject()), window);
    }

    // A worker runs on a stack of its own, smaller than the page's thread's: deep data and deep
    // source still read as in the page, at its script's top level and after an await alike; a
    // 10,000-link bound chain runs inside a generator body, and recursion through bodies meets the
    // stack limit.
    TEST_F(WorkerTest, AWorkerReadsDeepDataAndSourceAsThePageDoes)
    {
        // Each probe yields its result or the error's name. Wrapping an array 99,999 times gives
        // 100,000 levels with two brackets each, hence 200000. Source nested 1,900 deep still
        // evaluates, while 2,100 is a SyntaxError. The set runs once at top level and once after
        // an await, and both halves of the message must agree.
        Serve("/deep.js",
              "var arrays = function (n) { return '['.repeat(n) + ']'.repeat(n); };"
              "var outcome = function (work) { try { return String(work()); } catch (e) { return e.name; } };"
              "var work = function () { return ["
              "  function () { return JSON.parse(arrays(100000)).length; },"
              "  function () { var v = []; for (var i = 1; i < 100000; i++) v = [v]; return JSON.stringify(v).length; },"
              "  function () { return eval(arrays(1900)).length; },"
              "  function () { return eval(arrays(2100)); },"
              "  function () { var f = function () { return 1; }; for (var i = 0; i < 10000; i++) f = f.bind(null);"
              "    return (function* () { yield f(); })().next().value; },"
              "  function () { function* inf() { yield* inf(); } try { inf().next(); } catch (e) { return e.message; } },"
              "].map(outcome).join(' '); };"
              "var first = work(); (async function () { await null; postMessage(first + ' / ' + work()); })();");
        ScriptEngine::Window* worker = Start("/deep.js", "deep");
        ASSERT_NE(worker, nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"1 200000 1 SyntaxError 1 Maximum call stack size exceeded / "
                         "1 200000 1 SyntaxError 1 Maximum call stack size exceeded\"");
    }

    // Recursion through generator and async bodies reaches what the peer browser reaches where it
    // runs (its page: 5,062 bodies through yield* and 8,934 awaiting calls; its worker 2,445 and
    // 4,631), ends in the stack-overflow RangeError within a bounded depth, and legitimate
    // recursion runs to its end: a list 5,000 long walked by yield* and an async function
    // awaiting its own call 5,000 deep (the peer's worker walks 4,530). A body took the room of
    // some 24 plain calls: 1,300 bodies in the page, 615 on the pool's threads; and each step of
    // the walk switched through every body above the list's item, 12.5 million switches in all.
    static std::string BodyDepthsScript(long yieldFloor, long awaitFloor, int walked, int awaited)
    {
        // The script counts bodies in d and writes 'deep' when the count lies between the floor
        // and 30000, or else the number itself, so that a failing comparison shows the depth
        // reached. An async function turns its overflow into a rejected promise, so a() does not
        // throw and d can be read right after it. The script leaves its result as a promise in
        // bodyDepths.
        return "var bodyDepths = (function () {"
               "  var d = 0, out = [];"
               "  function* y() { d++; yield* y(); }"
               "  try { y().next(); out.push('no error'); } catch (e) { out.push(e.name); }"
               "  out.push(d >= " + std::to_string(yieldFloor) + " && d < 30000 ? 'yield* deep' : 'yield* ' + d); d = 0;"
               "  async function a() { d++; await a(); }"
               "  a();"
               "  out.push(d >= " + std::to_string(awaitFloor) + " && d < 30000 ? 'await deep' : 'await ' + d);"
               "  var list = null; for (var i = 0; i < " + std::to_string(walked) + "; i++) list = {v: i, next: list};"
               "  function* walk(l) { if (l) { yield l.v; yield* walk(l.next); } }"
               "  var c = 0; try { for (var v of walk(list)) c++; out.push('walked ' + c); } catch (e) { out.push(e.message); }"
               "  async function down(k) { return k ? 1 + await down(k - 1) : 0; }"
               "  return down(" + std::to_string(awaited) + ").then(function (v) { out.push('awaited ' + v); return out.join(', '); },"
               "    function (e) { out.push(e.message); return out.join(', '); });"
               "})();";
    }

    TEST_F(WorkerTest, RecursionThroughBodiesGoesAsDeepAsThePeersInThePageAndAWorker)
    {
        // The page runs with the higher floors. The result arrives through a promise, so it is
        // waited for and not read from the evaluation.
        Run((BodyDepthsScript(5062, 8934, 5000, 5000) + " bodyDepths.then(function (r) { log.push('page ' + r); });").c_str());
        ASSERT_TRUE(RunUntil([&] { return LogHas("page"); })) << Log();
        EXPECT_EQ(Log(), "page RangeError, yield* deep, await deep, walked 5000, awaited 5000");
        // Emptied because the worker's part compares the whole log again.
        Run("log = [];");
        // The worker has lower floors, but the list and the awaited recursion are 5,000 deep in
        // both places.
        Serve("/depths.js", BodyDepthsScript(2445, 4631, 5000, 5000) + " bodyDepths.then(postMessage);");
        ASSERT_NE(Start("/depths.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"RangeError, yield* deep, await deep, walked 5000, awaited 5000\"");
    }

    TEST_F(WorkerTest, AWorkersNavigatorIsTheWorkerOne)
    {
        // The script's message shows that it has run. The detailed checks then go straight into
        // the worker's realm.
        Serve("/n.js", "postMessage(String(navigator));");
        ScriptEngine::Window* worker = Start("/n.js", "nav");
        ASSERT_NE(worker, nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(InWorker(worker, "navigator instanceof WorkerNavigator && navigator.userAgent.startsWith('Mozilla/5.0')"),
                  "true");
        // The filter keeps the names that do exist, so an empty string means none of them does,
        // and a failure names the offenders.
        EXPECT_EQ(InWorker(worker, "['cookieEnabled', 'plugins', 'mimeTypes', 'mediaDevices', 'userActivation', "
                                   "'productSub', 'vendor', 'vendorSub'].filter(n => n in navigator).join()"),
                  "");
        // These are the fixed values the engine reports, not those of the machine the test runs
        // on.
        EXPECT_EQ(InWorker(worker, "[navigator.language, navigator.hardwareConcurrency, navigator.onLine, "
                                   "typeof navigator.permissions.query].join()"),
                  "en-US,4,true,function");
    }

    // ---- URL and encoding
    TEST_F(WorkerTest, AWorkerHasURLAndTheTextCodersButNoWebStorage)
    {
        // Each part uses a different class: a relative URL resolved against a base, a query
        // parameter read back, and text encoded and decoded again. localStorage must not even be
        // declared.
        Serve("/u.js", "postMessage([new URL('b', 'https://a.test/').href, new URLSearchParams('a=1').get('a'),"
                       " new TextDecoder().decode(new TextEncoder().encode('ok')), typeof localStorage].join())");
        ScriptEngine::Window* worker = Start("/u.js");
        ASSERT_NE(worker, nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"https://a.test/b,1,ok,undefined\"");
    }
    // ---- end of URL and encoding

    // ---- geometry and fonts
    TEST_F(WorkerTest, AWorkerHasGeometryAndAFontSetOfItsOwn)
    {
        // The translation puts 1 and 2 in the last two places and the multiplication doubles a,
        // giving matrix(2, 0, 0, 1, 1, 2). The cloned rectangle keeps its width of 3. A quad with
        // one corner at x = 1 and the others at zero has bounds 1 wide.
        Serve("/g.js", "var m = new DOMMatrix('translate(1px, 2px)').multiply({a: 2});"
                       "var r = structuredClone(new DOMRect(1, 2, 3, 4));"
                       "postMessage([m.toString(), r.width, new DOMQuad({x: 1}).getBounds().width, fonts === self.fonts,"
                       " fonts.size, fonts.status, typeof SVGMatrix, fonts instanceof FontFaceSet].join())");
        ScriptEngine::Window* worker = Start("/g.js");
        ASSERT_NE(worker, nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"matrix(2, 0, 0, 1, 1, 2),3,1,true,0,loaded,undefined,true\"");
    }
    // ---- end of geometry and fonts

    TEST_F(WorkerTest, MessagesPostedBeforeTheScriptRanArriveInOrderAfterIt)
    {
        // Each reply carries a copy of the order so far. 'microtask' standing before 1 shows that
        // the script and its microtasks finish before the first held message is delivered.
        Serve("/echo.js", "var order = [];"
                          "addEventListener('message', function (e) { order.push(e.data.n);"
                          "  postMessage({echo: e.data, order: order.slice()}); });"
                          "Promise.resolve().then(function () { order.push('microtask'); });");
        ScriptEngine::Window* worker = Start("/echo.js");
        ASSERT_NE(worker, nullptr);
        // No turn has run since the start, so the script is not even fetched and both messages
        // have to be kept for it.
        engine->PostMessageToWorker(WorkerObject(), worker, Run("({n: 1, list: [1, 'two', null, [true]]})"));
        engine->PostMessageToWorker(WorkerObject(), worker, Run("({n: 2})"));
        ASSERT_TRUE(RunUntil([&] { return Log().find("\"n\":2") != std::string::npos; })) << Log();
        EXPECT_EQ(Log(), "message {\"echo\":{\"n\":1,\"list\":[1,\"two\",null,[true]]},\"order\":[\"microtask\",1]} | "
                         "message {\"echo\":{\"n\":2},\"order\":[\"microtask\",1,2]}");
    }

    TEST_F(WorkerTest, CopiesKeepSharedPartsAndCyclesAndRefuseFunctions)
    {
        // The script reports on the copy's shape: the shared object is still one object, the cycle
        // points at the copy itself, and the prototype is the one of the worker's own realm. The
        // array keeps its length of 3 while index 1 stays a hole and does not become undefined.
        Serve("/shape.js", "addEventListener('message', function (e) { var d = e.data;"
                           "  postMessage([d.a === d.b, d.self === d, Object.getPrototypeOf(d) === Object.prototype,"
                           "               d.hole.length, 1 in d.hole]); });");
        ScriptEngine::Window* worker = Start("/shape.js");
        ASSERT_NE(worker, nullptr);
        engine->PostMessageToWorker(WorkerObject(), worker,
                                    Run("var shared = {x: 1}; var d = {a: shared, b: shared, hole: [1, , 3]}; d.self = d; d"));
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message [true,true,true,3,false]");
        // A function cannot be copied: the poster gets the DataCloneError.
        javascript::Runtime* runtime = engine->GetRuntime();
        const javascript::Value function = Run("(function () {})");
        // The call comes from C++ and not from script, so the page's realm is entered by hand; the
        // error is thrown as a script value in it.
        javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
        bool threw = false;
        try
        {
            engine->PostMessageToWorker(WorkerObject(), worker, function);
        }
        catch (const javascript::ThrownValue& thrown)
        {
            threw = true;
            EXPECT_NE(Describe(thrown.GetValue()).find("DataCloneError"), std::string::npos)
                << Describe(thrown.GetValue());
        }
        EXPECT_TRUE(threw);
        // Nesting deeper than a copy may go is refused, not followed down the stack.
        const javascript::Value deep = Run("var deep = []; for (var i = 0; i < 100000; ++i) deep = [deep]; deep");
        // The value has 100,001 nested arrays, far above the 10,000 levels that another test here
        // sends to a worker and back.
        threw = false;
        try
        {
            engine->PostMessageToWorker(WorkerObject(), worker, deep);
        }
        catch (const javascript::ThrownValue& thrown)
        {
            // The flag is set just for a DataCloneError, so a stack-overflow error thrown in its
            // place would fail the test.
            threw = Describe(thrown.GetValue()).find("DataCloneError") != std::string::npos;
        }
        EXPECT_TRUE(threw);
    }

    TEST_F(WorkerTest, AScriptThatCannotRunFailsWithOnePlainError)
    {
        // A null body means that the path is not served, so the request gets a 404.
        struct Case
        {
            const char* path;
            const char* body;
            const char* type;
            int status;
        };
        // One case for each way to fail: no such file, a type that is not JavaScript, an error
        // status with a good body, and a script that does not parse. The last one starts with a
        // valid postMessage, which must not run either.
        const Case cases[] = {
            {"/missing.js", nullptr, nullptr, 0},
            {"/plain.js", "postMessage('ran')", "text/plain", 200},
            {"/server-error.js", "postMessage('ran')", "text/javascript", 500},
            {"/syntax.js", "postMessage('ran'); var = ;", "text/javascript", 200},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.path);
            Run("log = []");
            if (c.body != nullptr)
                Serve(c.path, c.body, c.type, c.status);
            ScriptEngine::Window* worker = Start(c.path);
            ASSERT_NE(worker, nullptr);
            // A message waits for a worker that will never run. It has to disappear with the
            // worker and must not show up as an event.
            engine->PostMessageToWorker(WorkerObject(), worker, Run("'held'"));
            // Both conditions are needed: the error event may come in an earlier turn than the
            // removal of the worker's window.
            ASSERT_TRUE(RunUntil([&] { return LogHas("error") && engine->WorkerWindows().IsEmpty(); })) << Log();
            EXPECT_EQ(Log(), "error plain");
        }
        // A script that cannot load is told to the worker object alone and leaves no error in the
        // console.
        EXPECT_TRUE(ConsoleErrors().empty());
    }

    TEST_F(WorkerTest, AScriptOfAnotherOriginOrWithoutTypeIsDecidedBeforeFetching)
    {
        // The empty type makes the server leave out the Content-Type header. A missing type is
        // accepted, unlike the text/plain one in the test above.
        Serve("/untyped.js", "postMessage('untyped ran')", "");
        ASSERT_NE(Start("/untyped.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"untyped ran\"");

        Run("log = []");
        browser::test::ScriptedHttpServer other([](const browser::test::ServedRequest&) {
            return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/javascript"}}, "postMessage('x')");
        });
        // Another port is another origin: the worker fails without asking that server.
        const std::string url = other.Url("/w.js");
        // The start itself still succeeds and returns a window; the refusal arrives later as an
        // error event.
        ASSERT_NE(engine->StartWorker(window, WorkerObject(), core::StringView(url.data(), url.data() + url.size()), "", false), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("error"); })) << Log();
        EXPECT_EQ(Log(), "error plain");
        EXPECT_TRUE(other.Requests().empty());
    }

    TEST_F(WorkerTest, ADataURLWorkerRunsWithAnOpaqueOrigin)
    {
        const char* url = "data:text/javascript,postMessage(self.name + ' ran')";
        // The script is in the address itself, so this worker needs nothing from the server, and
        // its origin can be read before any turn runs.
        ScriptEngine::Window* worker = engine->StartWorker(window, WorkerObject(), url, "data", false);
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(std::string(worker->workerState->origin.Data(), worker->workerState->origin.Length()), "null");
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"data ran\"");
    }

    // A worker has its owner document's origin, not its address's: a document sandboxed into an
    // opaque origin makes workers of an opaque origin, though its address is http.
    TEST_F(WorkerTest, AWorkerHasItsOwnerDocumentsOrigin)
    {
        std::string blob = Text("URL.createObjectURL(new Blob(['postMessage(1)'], {type: 'text/javascript'}))");
        ASSERT_GE(blob.size(), 2u);
        blob = blob.substr(1, blob.size() - 2);
        const std::string home = server->Url("/");
        for (const bool sandboxed : {false, true})
        {
            SCOPED_TRACE(sandboxed ? "sandboxed" : "not sandboxed");
            // The flags change between the two starts on the same page, so the origin must be
            // taken from the document at the time a worker is started.
            page->sandboxFlags = sandboxed ? browser::SandboxOrigin | browser::SandboxScripts : 0;
            ScriptEngine::Window* worker = engine->StartWorker(window, WorkerObject(), core::test::View(blob), "", false);
            ASSERT_NE(worker, nullptr);
            // An origin has no trailing slash, so the last character of the server's root address
            // is cut off. No turn runs here: the origin is already settled when StartWorker
            // returns.
            EXPECT_EQ(std::string(worker->workerState->origin.Data(), worker->workerState->origin.Length()),
                      sandboxed ? std::string("null") : home.substr(0, home.size() - 1));
        }
        // Cleared again so that the page is torn down without the sandbox.
        page->sandboxFlags = 0;
    }

    TEST_F(WorkerTest, AnUncaughtErrorGoesToTheWorkerObjectThenTheOwnerGlobalThenTheConsole)
    {
        Serve("/throws.js", "postMessage('before');\nthrow new Error('boom');");
        ASSERT_NE(Start("/throws.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("window error"); })) << Log();
        // The log shows the route in order: the earlier message, the error at the worker object
        // with the script's file name, then the error at the page's global.
        EXPECT_EQ(Log(), "message \"before\" | error Uncaught Error: boom @throws.js | window error Uncaught Error: boom");
        ASSERT_EQ(ConsoleErrors().size(), 1u);
        // The first line is compared alone, because the rest of the console text is a stack that
        // changes with the engine's frames.
        EXPECT_EQ(ConsoleErrors()[0].substr(0, ConsoleErrors()[0].find('\n')), "Uncaught Error: boom");
        // The events' message is the error's alone; the console's line keeps its stack.
        EXPECT_NE(ConsoleErrors()[0].find("\n    at "), std::string::npos) << ConsoleErrors()[0];
        EXPECT_NE(ConsoleErrors()[0].find("throws.js:2:"), std::string::npos) << ConsoleErrors()[0];
        // The console's line names the worker's script and the line that threw, as a page's does.
        for (const browser::scripting::ConsoleMessage& message : engine->ConsoleMessages())
            if (message.kind == browser::scripting::ConsoleMessageKind::Error)
            {
                const std::string source(message.source.Data(), message.source.Length());
                EXPECT_NE(source.find("/throws.js"), std::string::npos) << source;
                EXPECT_EQ(message.line, 2u);
            }
        // A worker that throws later still lives: its own "error" listeners ran first.
        EXPECT_EQ(engine->WorkerWindows().Count(), 1u);
    }

    TEST_F(WorkerTest, AnErrorCanceledAtTheWorkerObjectGoesNoFurther)
    {
        // The error listener installed by SetUp reads this flag on each event and then calls
        // preventDefault.
        Run("self.cancelWorkerErrors = true");
        // The throw happens in a timer, so this also covers errors raised after the script itself
        // has finished.
        Serve("/throws.js", "setTimeout(function () { throw new TypeError('late'); }, 0);");
        ASSERT_NE(Start("/throws.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("error"); })) << Log();
        // One more turn: nothing else follows.
        engine->RunDueTasks();
        // There is no "window error" entry, since the cancelled event did not travel on to the
        // page's global.
        EXPECT_EQ(Log(), "error Uncaught TypeError: late @throws.js");
        EXPECT_TRUE(ConsoleErrors().empty());
    }

    TEST_F(WorkerTest, CloseStopsTheWorkerAndItsWindowGoesInALaterTask)
    {
        Serve("/closer.js", "addEventListener('message', function (e) {"
                            "  postMessage('got ' + e.data); if (e.data === 'stop') close(); });");
        ScriptEngine::Window* worker = Start("/closer.js");
        ASSERT_NE(worker, nullptr);
        // Both messages are posted before the worker runs. The first makes it close, so the second
        // is already waiting when that happens.
        engine->PostMessageToWorker(WorkerObject(), worker, Run("'stop'"));
        engine->PostMessageToWorker(WorkerObject(), worker, Run("'after'"));
        // The wait is for the worker's window to go, as there is no event that tells the page of a
        // close().
        ASSERT_TRUE(RunUntil([&] { return engine->WorkerWindows().IsEmpty(); })) << Log();
        // The message posted before close() still arrives; the later one is dropped.
        EXPECT_EQ(Log(), "message \"got stop\"");
    }

    TEST_F(WorkerTest, TerminateDropsTheWorkerAndWhatItPosted)
    {
        Serve("/chatty.js", "postMessage('one'); postMessage('two');");
        ScriptEngine::Window* worker = Start("/chatty.js");
        ASSERT_NE(worker, nullptr);
        // Runs the fetch task and the script; its messages wait as tasks of the page.
        ASSERT_TRUE(RunUntil([&] { return engine->WorkerWindows().Count() == 1 && worker->workerState->started; }));
        // The worker has posted twice, but those messages are tasks of the page that have not run.
        // Terminating has to cancel them as well as the worker.
        engine->TerminateWorker(WorkerObject(), worker);
        EXPECT_TRUE(engine->WorkerWindows().IsEmpty());
        // Two more turns give a message that was wrongly kept the chance to show up in the log.
        engine->RunDueTasks();
        engine->RunDueTasks();
        EXPECT_EQ(Log(), "");
    }

    TEST_F(WorkerTest, ANestedWorkerClosesWithItsOwnerAndItsErrorsClimb)
    {
        Serve("/inner.js", "throw new Error('deep');");
        // The outer worker does not start the inner one itself; the test does it from C++ so that
        // it has both windows at hand.
        Serve("/outer.js", "postMessage('outer up');");
        ScriptEngine::Window* outer = Start("/outer.js");
        ASSERT_NE(outer, nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("outer up"); })) << Log();
        // The outer worker's own stand-in for the inner worker's object.
        ASSERT_EQ(InWorker(outer, "var innerLog = []; var inner = new EventTarget();"
                                  "inner.addEventListener('error', function (e) { innerLog.push(e.message); }); 1"),
                  "1");
        // The inner worker's object lives in the outer worker's realm, so it is evaluated there
        // and not with Run, which works in the page.
        javascript::Completion completion;
        engine->EvaluateInWindow(completion, *outer, core::StringView("inner"), core::StringView("test"));
        const std::string innerURL = Url("/inner.js");
        // The owner is the outer worker's window, which makes this a nested worker and sends its
        // errors there first.
        ScriptEngine::Window* inner = engine->StartWorker(outer, completion.value,
                                                          core::StringView(innerURL.data(), innerURL.data() + innerURL.size()), "", false);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->workerState->owner, outer);
        // The inner error: the inner worker object, the outer global, then on to the page's object.
        ASSERT_TRUE(RunUntil([&] { return LogHas("window error"); })) << Log();
        EXPECT_EQ(InWorker(outer, "innerLog[0].split('\\n')[0]"), "Uncaught Error: deep");
        // The page sees the inner error once, at the outer worker's object, with inner.js still
        // named as its source.
        EXPECT_EQ(Log(), "message \"outer up\" | error Uncaught Error: deep @inner.js | window error Uncaught Error: deep");
        // Terminating the outer worker is enough: the list must be empty, so the inner one went
        // with it.
        engine->TerminateWorker(WorkerObject(), outer);
        EXPECT_TRUE(engine->WorkerWindows().IsEmpty());
    }

    TEST_F(WorkerTest, ImportScriptsWithLiteralURLsAreFetchedBeforeTheScriptRuns)
    {
        Serve("/lib/a.js", "var A = 'a';");
        Serve("/lib/b.js", "var B = 'b';");
        // The script counts its own runs: C becomes 1 on the first import and 2 on the second. A +
        // B + C + D is then "ab" followed by 2 and 4, hence "ab24".
        Serve("/lib/c.js", "var C = (typeof C === 'number' ? C : 0) + 1;");
        // The script mixes several literal addresses in one call, both kinds of quotes, a repeated
        // import and a data: address, so the scan for addresses to fetch ahead meets each form.
        Serve("/lib/main.js", "importScripts('a.js', \"b.js\"); importScripts('c.js'); importScripts('c.js');"
                              "importScripts('data:text/javascript,var D = 4;');"
                              "postMessage(A + B + C + D);");
        ScriptEngine::Window* worker = Start("/lib/main.js");
        ASSERT_NE(worker, nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"ab24\"");
        EXPECT_EQ(RequestsFor("/lib/a.js"), 1u);
        EXPECT_EQ(RequestsFor("/lib/b.js"), 1u);
        // Fetched once ahead (taken by the first call), then by the second call itself.
        EXPECT_EQ(RequestsFor("/lib/c.js"), 2u);
        // Scripts fetched ahead are taken out when they are used, so none may be left over at the
        // end.
        EXPECT_TRUE(worker->workerState->imports.IsEmpty());
    }

    TEST_F(WorkerTest, AFailedImportIsANetworkErrorOfImportScripts)
    {
        // The name is relative, yet the message must show the absolute address it was resolved to.
        Serve("/imp.js", "try { importScripts('nothing.js'); } catch (e) { postMessage(e.name + ': ' + e.message); }");
        ASSERT_NE(Start("/imp.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"NetworkError: Failed to execute 'importScripts' on 'WorkerGlobalScope': The script at '" +
                             Url("/nothing.js") + "' failed to load.\"");
        // A single request: the failure found while fetching ahead is remembered, and
        // importScripts does not ask the server again.
        EXPECT_EQ(RequestsFor("/nothing.js"), 1u);
    }

    // ---- parallel workers

    class ParallelWorkerTest : public WorkerTest
    {
    protected:
        // Two pool threads, so that two workers can run at the same time.
        ParallelWorkerTest() : WorkerTest(2) {}
    };

    class OneThreadPoolTest : public WorkerTest
    {
    protected:
        // With one thread, any two workers have to share it, which a larger pool could hide.
        OneThreadPoolTest() : WorkerTest(1) {}
    };

    TEST_F(ParallelWorkerTest, AWorkerRunsOnThePoolAndMessagesGoBothWays)
    {
        Serve("/echo.js", "addEventListener('message', function (e) {"
                          "  postMessage({echo: e.data, name: self.name, page: typeof document}); });"
                          "postMessage('up');");
        // The null result is expected here: the worker's window is on another thread and is not
        // handed to the page's side. The engine counts such workers apart from WorkerWindows().
        EXPECT_EQ(Start("/echo.js", "beta"), nullptr);
        EXPECT_EQ(engine->ParallelWorkerCount(), 1u);
        EXPECT_TRUE(engine->WorkerWindows().IsEmpty());
        // Posted before the worker's script ran: held by the worker until then.
        engine->PostMessageToWorker(WorkerObject(), nullptr, Run("[1, {two: 2}]"));
        // The worker posts 'up' from its top level and answers the held message afterwards, so the
        // log must show them in that order.
        ASSERT_TRUE(RunUntil([&] { return LogHas("echo"); })) << Log();
        EXPECT_EQ(Log(), "message \"up\" | message {\"echo\":[1,{\"two\":2}],\"name\":\"beta\",\"page\":\"undefined\"}");
        // The worker's console is the page's.
        Serve("/logs.js", "console.log('from the worker'); postMessage('logged');");
        ASSERT_EQ(Start("/logs.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("logged"); })) << Log();
        // The whole console is searched, since the position of the worker's line among other
        // messages does not matter.
        bool found = false;
        for (const browser::scripting::ConsoleMessage& message : engine->ConsoleMessages())
            found = found || std::string(message.text.Data(), message.text.Length()) == "from the worker";
        EXPECT_TRUE(found);
    }

    // A pool thread's stack is smaller than the page's: the deepest value the format holds goes
    // there and back, a back-reference from its bottom to its top included.
    TEST_F(ParallelWorkerTest, TheDeepestValueGoesToAWorkerAndBack)
    {
        // walk follows the first elements and counts levels until it meets head again or something
        // that is not an array. "to the top" therefore means that the cycle survived as the same
        // object, and "lost" that the chain just ended.
        const char* walk = "function walk(a) { var d = 1; for (; Array.isArray(a[0]) && a[0] !== head; a = a[0]) d++;"
                           "  return d + (a[0] === head ? ' to the top' : ' lost'); } var head;";
        Serve("/deep.js", std::string(walk) + "addEventListener('message', function (e) { head = e.data;"
                          "  postMessage('worker ' + walk(e.data)); postMessage(e.data); });");
        // The listener from SetUp turns data into JSON, which throws for a cyclic value. This test
        // therefore puts a new object in worker that logs strings and walks arrays.
        Run((std::string(walk) + "worker = new EventTarget(); worker.addEventListener('message', function (e) {"
                                 "  if (typeof e.data === 'string') { log.push(e.data); return; }"
                                 "  head = e.data; log.push('page ' + walk(e.data)); });")
                .c_str());
        ASSERT_EQ(Start("/deep.js"), nullptr);
        // The loop adds 9,999 arrays to the first, 10,000 levels in all, and the innermost one
        // then holds the outermost. walk starts at 1, so both sides report 10000.
        engine->PostMessageToWorker(WorkerObject(), nullptr,
                                    Run("var v = [], at = v; for (var i = 1; i < 10000; ++i) { at[0] = []; at = at[0]; }"
                                        "at[0] = v; v"));
        ASSERT_TRUE(RunUntil([&] { return LogHas("page"); })) << Log();
        EXPECT_EQ(Log(), "worker 10000 to the top | page 10000 to the top");
    }

    // On a pool thread's smaller stack too (see RecursionThroughBodiesGoesAsDeepAsThePeersInThePageAndAWorker).
    TEST_F(ParallelWorkerTest, RecursionThroughBodiesGoesAsDeepAsThePeersWorker)
    {
        // The floors are those of a worker in the page's engine; the pool's threads get no
        // allowance for their stack.
        Serve("/depths.js", BodyDepthsScript(2445, 4631, 5000, 5000) + " bodyDepths.then(postMessage);");
        ASSERT_EQ(Start("/depths.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"RangeError, yield* deep, await deep, walked 5000, awaited 5000\"");
    }

    TEST_F(ParallelWorkerTest, FailuresAndErrorsOfAWorkerReachTheOwner)
    {
        // Without a served file the worker fails to load, which reaches the page as a plain error
        // event, just as for a worker in its own engine.
        ASSERT_EQ(Start("/missing.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("error"); })) << Log();
        EXPECT_EQ(Log(), "error plain");
        // The failed worker ends and its record goes.
        ASSERT_TRUE(RunUntil([&] { return engine->ParallelWorkerCount() == 0; }));

        Run("log = []");
        Serve("/throws.js", "postMessage('before');\nthrow new Error('far');");
        ASSERT_EQ(Start("/throws.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("window error"); })) << Log();
        // The route matches the single-thread test: worker object, then the page's global, though
        // the error was thrown on another thread.
        EXPECT_EQ(Log(), "message \"before\" | error Uncaught Error: far @throws.js | window error Uncaught Error: far");
        ASSERT_FALSE(ConsoleErrors().empty());
        // The newest error is the one checked, so the result does not depend on what the first
        // worker of this test left in the console.
        EXPECT_EQ(ConsoleErrors().back().substr(0, ConsoleErrors().back().find('\n')), "Uncaught Error: far");
        // The console's line keeps the stack across the threads too.
        EXPECT_NE(ConsoleErrors().back().find("throws.js:2:"), std::string::npos) << ConsoleErrors().back();
    }

    // With every heap number taken, the worker's runtime cannot be made: the owner hears of it as
    // of a script that cannot load and forgets the worker; once numbers are free again, a worker runs.
    TEST_F(ParallelWorkerTest, AWorkerWhoseRuntimeCannotBeMadeFailsAtItsOwner)
    {
        Serve("/up.js", "postMessage('up');");
        // Owns the heaps that use up the supply. They have to stay alive until the failure has
        // been seen.
        std::vector<std::unique_ptr<javascript::Heap>> held;
        try
        {
            // The loop has no count of its own: it ends when making a heap throws OutOfMemory. The
            // page's engine already has its heap, so it keeps working.
            for (;;)
                held.push_back(std::make_unique<javascript::Heap>());
        }
        catch (const core::OutOfMemory&)
        {
        }
        // If the very first heap had failed, the test would prove nothing about running out.
        ASSERT_FALSE(held.empty());
        ASSERT_EQ(Start("/up.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("error"); })) << Log();
        EXPECT_EQ(Log(), "error plain");
        ASSERT_TRUE(RunUntil([&] { return engine->ParallelWorkerCount() == 0; }));

        // Destroying the heaps gives their numbers back, and the same script must then start on
        // the first try.
        held.clear();
        Run("log = []");
        ASSERT_EQ(Start("/up.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"up\"");
    }

    TEST_F(ParallelWorkerTest, ImportsComeThroughTheOwnersLoader)
    {
        Serve("/lib/a.js", "var A = 'a';");
        Serve("/lib/c.js", "var C = 'c';");
        // 'a.js' is a literal that can be found before the script runs. The second name is put
        // together by join(), so it is known just when the call is made and has to be fetched
        // while the worker waits.
        Serve("/lib/main.js", "importScripts('a.js'); importScripts(['c', 'js'].join('.')); postMessage(A + C);");
        ASSERT_EQ(Start("/lib/main.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"ac\"");
        // One request per file: neither route fetches a script twice.
        EXPECT_EQ(RequestsFor("/lib/a.js"), 1u);
        EXPECT_EQ(RequestsFor("/lib/c.js"), 1u);
    }

    TEST_F(ParallelWorkerTest, AnImportWithoutAnOwnerLoaderFailsInsteadOfWaiting)
    {
        // Both loaders go before the worker starts, so no route to the network is left for it. The
        // worker's own script is a data: address and does not need one.
        engine->resourceLoader = nullptr;
        page->applicationLoader = nullptr;
        const std::string url = "data:text/javascript,try { importScripts('" + Url("/a.js") +
                                "'); } catch (e) { postMessage(e.name); }";
        ASSERT_EQ(engine->StartWorker(window, WorkerObject(), core::StringView(url.data(), url.data() + url.size()), "", false),
                  nullptr);
        // If importScripts waited for an answer that cannot come, no message would arrive and this
        // would run into the time limit.
        ASSERT_TRUE(RunUntil([&] { return LogHas("message"); })) << Log();
        EXPECT_EQ(Log(), "message \"NetworkError\"");
    }

    TEST_F(ParallelWorkerTest, TerminatingABusyWorkerStopsItAndDropsItsMessages)
    {
        // The endless loop never returns to the worker's event loop, so the worker can be stopped
        // just by interrupting running script.
        Serve("/spin.js", "postMessage('spinning'); for (;;) {}");
        ASSERT_EQ(Start("/spin.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("spinning"); })) << Log();
        // The window argument is null because the worker runs on the pool; it is found by its
        // object. The page forgets it at once, while its thread may still be busy, hence the wait
        // below.
        engine->TerminateWorker(WorkerObject(), nullptr);
        EXPECT_EQ(engine->ParallelWorkerCount(), 0u);
        ASSERT_TRUE(RunUntil([&] { return engine->ParallelAgents()->AllFinished(); }));
        engine->RunDueTasks();
        // Nothing was added after the termination, and the message that had already arrived stays.
        EXPECT_EQ(Log(), "message \"spinning\"");
    }

    TEST_F(ParallelWorkerTest, APageThatGoesTerminatesItsWorkers)
    {
        Serve("/spin.js", "postMessage('spinning'); for (;;) {}");
        ASSERT_EQ(Start("/spin.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("spinning"); })) << Log();
        // Dropping the page must stop its workers without a call to terminate. The window goes
        // with the page, so the rest of the test does not touch the log.
        page.Reset();
        EXPECT_EQ(engine->ParallelWorkerCount(), 0u);
        ASSERT_TRUE(RunUntil([&] { return engine->ParallelAgents()->AllFinished(); }));
    }

    TEST_F(ParallelWorkerTest, AMessageQueuedBeforeTerminateIsNotDelivered)
    {
        Serve("/post.js", "postMessage('late'); for (;;) {}");
        ASSERT_EQ(Start("/post.js"), nullptr);
        // Wait until the worker's post has reached the page's agent, without running it.
        const uint64_t end = core::Clock::Now() + core::Clock::Frequency * 20;
        // The checks for due tasks and for a single run of the agent are used directly here, below
        // the level of the engine's turn.
        browser::scripting::WindowAgent* agent = static_cast<browser::scripting::WindowAgent*>(engine->GetAgent());
        while (!agent->HasDueTasks(core::Clock::Now()) && core::Clock::Now() < end)
            agent->WaitForWork(javascript::AgentDeadline(core::Clock::Now() + core::Clock::Frequency / 100));
        // The posted function queues the message's task; terminate() comes before that task runs.
        agent->RunDueTasks();
        engine->TerminateWorker(WorkerObject(), nullptr);
        ASSERT_TRUE(RunUntil([&] { return engine->ParallelAgents()->AllFinished(); }));
        engine->RunDueTasks();
        // The message had left the worker before the termination and was already queued at the
        // page, yet it must not arrive.
        EXPECT_EQ(Log(), "");
    }

    // The single thread is taken by an endless loop. The echo can arrive just if the pool
    // interrupts the running worker and gives the second one its turn.
    TEST_F(OneThreadPoolTest, ABusyWorkerKeepsNeitherThePageNorAnotherWorkerWaiting)
    {
        Serve("/spin.js", "postMessage('spinning'); for (;;) {}");
        Serve("/echo.js", "addEventListener('message', function (e) { postMessage('echo ' + e.data); });");
        ASSERT_EQ(Start("/spin.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("spinning"); })) << Log();
        // The page's own timers run while the worker spins.
        Run("setTimeout(function () { log.push('page timer'); }, 0)");
        ASSERT_TRUE(RunUntil([&] { return LogHas("page timer"); })) << Log();
        // A second worker on the same single pool thread gets its turns.
        Run("var second = new EventTarget(); second.addEventListener('message', function (e) { log.push(e.data); });");
        const std::string url = Url("/echo.js");
        // The second worker gets an object of its own. Without windows, the object is what tells
        // the two workers apart when messages are posted or delivered.
        ASSERT_EQ(engine->StartWorker(window, Run("second"), core::StringView(url.data(), url.data() + url.size()), "", false), nullptr);
        engine->PostMessageToWorker(Run("second"), nullptr, Run("'hello'"));
        ASSERT_TRUE(RunUntil([&] { return LogHas("echo hello"); })) << Log();
        // Both are still running: the busy worker was set aside for a time, not ended.
        EXPECT_EQ(engine->ParallelWorkerCount(), 2u);
    }
    // ---- web crypto
    TEST_F(ParallelWorkerTest, AWorkerOfASecurePageHasSubtleCrypto)
    {
        // SHA-256 gives 32 bytes for any input, the empty one included. A rejection posts
        // 'failed', so the test ends with a readable log and does not wait for the time limit.
        Serve("/digest.js", "crypto.subtle.digest('SHA-256', new Uint8Array(0))"
                            "  .then(b => postMessage('digest ' + b.byteLength), e => postMessage('failed ' + e));");
        ASSERT_EQ(Start("/digest.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("digest") || LogHas("failed"); })) << Log();
        EXPECT_EQ(Log(), "message \"digest 32\"");
    }
    // ---- end of web crypto

    // Shared memory between threads is a fine timer: a page that is not cross-origin isolated has
    // no SharedArrayBuffer global, in its workers neither, and neither side may post shared memory
    // (a reference browser run headless answers the same: "undefined false" and DataCloneError); shared
    // WebAssembly memory is still made, as there. An isolated page keeps all of it.
    TEST_F(ParallelWorkerTest, SharedMemoryGoesBetweenThreadsOnlyForACrossOriginIsolatedPage)
    {
        // The same memory is made and then posted by the worker. constructor.name shows that the
        // buffer is a SharedArrayBuffer even where that name is not a global.
        const char* const probe =
            "var memory = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true});"
            "var posted; try { postMessage(memory.buffer); posted = 'posted'; } catch (e) { posted = e.name; }"
            "postMessage([typeof SharedArrayBuffer, self.crossOriginIsolated, posted,"
            "             memory.buffer.constructor.name].join());";
        Serve("/probe.js", probe);
        EXPECT_EQ(Text("[typeof SharedArrayBuffer, crossOriginIsolated].join()"), "undefined,false");
        ASSERT_EQ(Start("/probe.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("SharedArrayBuffer"); })) << Log();
        EXPECT_EQ(Log(), "message \"undefined,false,DataCloneError,SharedArrayBuffer\"");
        // The page may not post it either, a shared WebAssembly.Memory neither.
        for (const char* shared : {"new WebAssembly.Memory({initial: 1, maximum: 1, shared: true}).buffer",
                                   "new WebAssembly.Memory({initial: 1, maximum: 1, shared: true})"})
        {
            // The memory itself can be made on this page; what has to fail is the posting, so the
            // value is built before the try block.
            const javascript::Value value = Run(shared);
            javascript::RealmScope scope(engine->GetRuntime(), window->realm.As<javascript::Realm>());
            // This default fails both checks below, so a post that goes through is reported
            // plainly.
            std::string thrown = "nothing thrown";
            try
            {
                // The copy is refused before anything is sent, so it does not matter whether the
                // worker is still there.
                engine->PostMessageToWorker(WorkerObject(), nullptr, value);
            }
            catch (const javascript::ThrownValue& error)
            {
                thrown = Describe(error.GetValue());
            }
            EXPECT_NE(thrown.find("DataCloneError"), std::string::npos) << shared << ": " << thrown;
            EXPECT_NE(thrown.find("requires self.crossOriginIsolated"), std::string::npos) << shared << ": " << thrown;
        }

        // An isolated page's workers have the global and share memory both ways.
        engine->TerminateParallelWorkers(nullptr);
        engine->ParallelAgents()->WaitAll();
        // Set by hand on the window once the earlier workers are gone, so the next worker starts
        // from an isolated page.
        window->crossOriginIsolated = true;
        Run("log = []; 0");
        // The worker writes into the memory it received and just answers 'wrote'; the value itself
        // is not sent back.
        Serve("/isolated.js", "addEventListener('message', function (e) {"
                              "  new Int32Array(e.data)[0] = 7; postMessage('wrote'); });"
                              "postMessage([typeof SharedArrayBuffer, self.crossOriginIsolated].join());");
        ASSERT_EQ(Start("/isolated.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("function"); })) << Log();
        EXPECT_EQ(Log(), "message \"function,true\"");
        EXPECT_EQ(Text("crossOriginIsolated"), "true");
        {
            const javascript::Value shared =
                Run("var shared = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true}).buffer; shared");
            javascript::RealmScope scope(engine->GetRuntime(), window->realm.As<javascript::Realm>());
            engine->PostMessageToWorker(WorkerObject(), nullptr, shared);
        }
        ASSERT_TRUE(RunUntil([&] { return LogHas("wrote"); })) << Log();
        // The page reads its own buffer and finds the 7 that the worker wrote, which a copied
        // buffer would not show.
        EXPECT_EQ(Text("new Int32Array(shared)[0]"), "7");
    }

    // The page's realms and its workers on their threads draw on one memory budget: what one
    // worker holds, another cannot take, and a worker that ends gives it back. Each worker had a
    // whole limit of its own (two workers of one page reached 3 GB each).
    TEST_F(ParallelWorkerTest, APagesWorkersShareItsMemoryLimit)
    {
        // Kept as a reference to the page's account, so each Bytes() call below reads the current
        // sum with the workers' part included.
        core::MemoryAccount& budget = engine->GetRuntime()->Memory();
        // 96 MiB leaves room for one block of 64 MiB but not for two, as 64 + 64 is 128. The
        // checks below rest on that.
        budget.SetLimit(uint64_t(96) << 20);
        // The array is a global of the worker, so its 64 pieces of 1 MiB stay reachable while the
        // worker lives.
        Serve("/holds.js", "var held = []; for (var i = 0; i < 64; ++i) held.push(new Uint8Array(1 << 20));"
                           "postMessage('holding');");
        // take() asks for 1 MiB at a time, so it runs into the limit somewhere on the way to 64
        // and returns the error's name.
        Serve("/takes.js", "function take() { try { var more = [];"
                           "  for (var i = 0; i < 64; ++i) more.push(new Uint8Array(1 << 20)); return 'took'; }"
                           "  catch (e) { return e.name; } }"
                           "addEventListener('message', function () { postMessage('second ' + take()); });"
                           "postMessage('first ' + take());");
        ASSERT_EQ(Start("/holds.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("holding"); })) << Log();
        EXPECT_GE(budget.Bytes(), uint64_t(64) << 20);
        // The page itself meets the limit while the worker holds its part.
        EXPECT_EQ(Text("try { new Uint8Array(64 << 20); 'made' } catch (e) { e.name }"), "RangeError");
        ASSERT_EQ(Start("/takes.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("first"); })) << Log();
        EXPECT_EQ(Log(), "message \"holding\" | message \"first RangeError\"");
        // Once the holding worker is gone, its memory is the page's again.
        auto* agents = engine->ParallelAgents();
        ASSERT_NE(agents, nullptr);
        engine->TerminateParallelWorkers(nullptr);
        // The wait is needed because the memory comes back when the worker has really ended, not
        // when it is told to stop.
        agents->WaitAll();
        EXPECT_LT(budget.Bytes(), uint64_t(32) << 20);
        // 64 MiB is 67108864 bytes. The same request failed while the worker held its part.
        EXPECT_EQ(Text("new Uint8Array(64 << 20).length"), "67108864");
    }
    // ---- storage: a worker on a thread of its own uses its page's file system and caches
    class ParallelWorkerStorageTest : public ParallelWorkerTest
    {
    protected:
        void SetUp() override
        {
            // The base makes the page, so it has to run before the stores are attached to it. The
            // page gets plain pointers and does not own them.
            ParallelWorkerTest::SetUp();
            page->fileSystemShed = &fileSystem;
            page->cacheStore = &caches;
        }

        // The stores outlive the workers: the fixture's tear-down ends them first.
        browser::storage::FileSystemShed fileSystem;
        browser::CacheStorage caches;
    };

    TEST_F(ParallelWorkerStorageTest, AWorkerWritesIntoItsPagesFileSystemAndCaches)
    {
        // The chain writes a file, closes it, stores a cache entry and then asks for the usage.
        // 'worker bytes' is 12 bytes long, hence the bound of 12. A failure in any step ends in
        // the last handler, which posts its name.
        Serve("/store.js",
              "navigator.storage.getDirectory().then(function (root) {"
              "  return root.getFileHandle('from-worker', {create: true}); })"
              ".then(function (f) { return f.createSyncAccessHandle(); })"
              ".then(function (h) { h.write(new TextEncoder().encode('worker bytes')); h.close();"
              "  return caches.open('wc'); })"
              ".then(function (c) { return c.put('/cached', new Response('cached body')); })"
              ".then(function () { return navigator.storage.estimate(); })"
              ".then(function (e) { postMessage('stored ' + (e.usage >= 12) + ' ' + (e.quota > 0)); },"
              "      function (e) { postMessage('failed ' + e.name + ' ' + e.message); });");
        ASSERT_EQ(Start("/store.js"), nullptr);
        ASSERT_TRUE(RunUntil([&] { return LogHas("stored") || LogHas("failed"); })) << Log();
        EXPECT_EQ(Log(), "message \"stored true true\"");
        // The page reads both back by name. It made neither of them, so they can come just from
        // the worker on the other thread.
        Run("log = [];"
            "navigator.storage.getDirectory().then(function (r) { return r.getFileHandle('from-worker'); })"
            ".then(function (f) { return f.getFile(); }).then(function (f) { return f.text(); })"
            ".then(function (t) { return caches.open('wc').then(function (c) { return c.match('/cached'); })"
            "  .then(function (r) { return r.text(); }).then(function (b) { log.push('page ' + t + ', ' + b); }); })"
            ".catch(function (e) { log.push('page failed ' + e.name + ' ' + e.message); });");
        ASSERT_TRUE(RunUntil([&] { return LogHas("page"); })) << Log();
        EXPECT_EQ(Log(), "page worker bytes, cached body");
    }
    // ---- end of storage
    // ---- worker handlers
    TEST_F(WorkerTest, AWorkerGlobalHasItsOwnHandlerAttributes)
    {
        // The handler is set by plain assignment to a global name. The script checks that this
        // name and the property of self are one, and that onerror is an enumerable property of the
        // global itself.
        Serve("/on.js", "onmessage = function (e) { postMessage('got ' + e.data + ' ' + (self.onmessage === onmessage)"
                        " + ' ' + Object.getOwnPropertyDescriptor(self, 'onerror').enumerable); };");
        ScriptEngine::Window* worker = Start("/on.js");
        ASSERT_NE(worker, nullptr);
        engine->PostMessageToWorker(WorkerObject(), worker, Run("'ping'"));
        ASSERT_TRUE(RunUntil([&] { return LogHas("got"); })) << Log();
        EXPECT_EQ(Log(), "message \"got ping true true\"");
        // The getter checks its receiver, so calling it on a plain object throws and does not
        // return a handler.
        EXPECT_EQ(InWorker(worker, "try { Object.getOwnPropertyDescriptor(self, 'onmessage').get.call({}) } catch (e) {"
                                   " e.message }"),
                  "Illegal invocation");
        // Handlers for page loads and mouse input do not exist in a worker, while the one for
        // unhandled rejections does.
        EXPECT_EQ(InWorker(worker, "['onload', 'onclick', 'onunhandledrejection'].map(n => n in self).join()"),
                  "false,false,true");
    }
    // ---- end of worker handlers

    // ---- the Worker interface, as page script sees it

    // The constructor's and members' refusals, each the message a page sees.
    TEST_F(WorkerTest, TheWorkerInterfaceChecksItsArguments)
    {
        // An empty script is enough: the cases that succeed need a worker that loads and then does
        // nothing.
        Serve("/idle.js", "");
        Run("var w = new Worker('idle.js');"
            "function failure(f) { try { f(); return 'no error'; } catch (e) { return e.name + ': ' + e.message; } }");
        // Each case is a piece of script and the text that failure() makes of it, either the
        // error's name and message or 'no error'.
        const struct
        {
            const char* call;
            const char* expected;
        } cases[] = {
            {"Worker('idle.js')", "TypeError: Failed to construct 'Worker': Please use the 'new' operator, this DOM object "
                                  "constructor cannot be called as a function."},
            {"new Worker()", "TypeError: Failed to construct 'Worker': 1 argument required, but only 0 present."},
            {"new Worker('idle.js', 5)",
             "TypeError: Failed to construct 'Worker': The provided value is not of type 'WorkerOptions'."},
            {"new Worker('idle.js', {type: 'Module'})",
             "TypeError: Failed to construct 'Worker': The provided value 'Module' is not a valid enum value of type WorkerType."},
            {"new Worker('idle.js', {credentials: 'all'})",
             "TypeError: Failed to construct 'Worker': The provided value 'all' is not a valid enum value of type "
             "RequestCredentials."},
            {"new Worker('http://[::1')", "SyntaxError: Failed to construct 'Worker': The URL 'http://[::1' is invalid."},
            {"new Worker('idle.js', null); new Worker('idle.js', undefined)", "no error"},
            {"w.postMessage()",
             "TypeError: Failed to execute 'postMessage' on 'Worker': 1 argument required, but only 0 present."},
            {"w.postMessage(1, 5)", "TypeError: Failed to execute 'postMessage' on 'Worker': The provided value is not of "
                                    "type '(sequence<object> or StructuredSerializeOptions)'."},
            {"w.postMessage(1, null); w.postMessage(1, {}); w.postMessage(1, [])", "no error"},
            {"w.postMessage(1, [1])",
             "TypeError: Failed to execute 'postMessage' on 'Worker': Value at index 0 is not an object."},
            {"Worker.prototype.terminate.call({})", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage').get.call(new EventTarget())",
             "TypeError: Illegal invocation"},
        };
        for (const auto& c : cases)
        {
            // The call becomes the body of a function, so a case may hold several statements, as
            // those with two or three calls do. The first one that throws decides the result.
            const std::string source = std::string("failure(function () { ") + c.call + "; })";
            EXPECT_EQ(Text(source.c_str()), c.expected) << c.call;
        }
        // An unset onmessage is null, which join() writes as nothing; that is why two commas
        // follow each other in the expected text.
        EXPECT_EQ(Text("[w instanceof Worker, w instanceof EventTarget, String(w), w.onmessage, Worker.length].join()"),
                  "true,true,[object Worker],,1");
    }

    // A page makes a worker: relative URLs against the page, handlers both sides, the worker's
    // location and name, replaceable self; terminate() silences it but postMessage still clones.
    class WorkerInterfaceModes : public WorkerTest, public ::testing::WithParamInterface<uint32_t>
    {
    protected:
        // The test parameter is the number of pool threads, so each test of this fixture runs in
        // both modes without knowing which.
        WorkerInterfaceModes() : WorkerTest(GetParam()) {}
    };

    TEST_P(WorkerInterfaceModes, APageWorkerAnswersThroughItsHandlers)
    {
        // The key includes the query, because the server matches the whole target. The worker
        // tries to replace self and location: self becomes 1, while location stays an object.
        Serve("/sub/echo.js?q",
              "onmessage = function (e) {"
              "  var before = typeof self; self = 1; location = 'elsewhere';"
              "  postMessage([e.data, name, location.href.split('/').slice(3).join('/'), location.pathname, location.search,"
              "               location.hash, String(location), location instanceof WorkerLocation, before, self,"
              "               typeof location].join());"
              "};");
        // The fragment #f shows in the worker's location but is not part of an HTTP request. The
        // one request counted below is therefore for "/sub/echo.js?q".
        Run("var w = new Worker('sub/echo.js?q#f', {name: 'named'});"
            "w.onmessage = function (e) { log.push(e.data); };"
            "w.postMessage('ping');");
        ASSERT_TRUE(RunUntil([&] { return LogHas("ping"); })) << Log();
        EXPECT_EQ(Log(), "ping,named,sub/echo.js?q#f,/sub/echo.js,?q,#f," + Url("/sub/echo.js?q#f") +
                             ",true,object,1,object");
        EXPECT_EQ(RequestsFor("/sub/echo.js?q"), 1u);
        // Terminated: messages are still cloned (so refused values throw) and nothing arrives.
        Run("w.terminate(); w.terminate(); w.postMessage('after');");
        EXPECT_EQ(Text("try { w.postMessage(function () {}); 'no error' } catch (e) { e.name }"), "DataCloneError");
        // Several turns pass without a condition to wait for, since the expected result is that
        // nothing happens.
        for (int i = 0; i < 5; ++i)
            engine->RunDueTasks();
        EXPECT_EQ(Log(), "ping,named,sub/echo.js?q#f,/sub/echo.js,?q,#f," + Url("/sub/echo.js?q#f") +
                             ",true,object,1,object");
    }

    TEST_P(WorkerInterfaceModes, ANestedWorkerResolvesAgainstItsOwnersScript)
    {
        Serve("/nest/inner.js", "postMessage('inner at ' + location.pathname + ' ' + typeof new AbortController().abort);");
        // 'inner.js' has to become /nest/inner.js. Resolved against the page it would be
        // /inner.js, which is not served, and no message would come.
        Serve("/nest/outer.js", "var inner = new Worker('inner.js');"
                                "inner.onmessage = function (e) { postMessage(e.data); };");
        Run("var w = new Worker('/nest/outer.js'); w.addEventListener('message', function (e) { log.push(e.data); });");
        ASSERT_TRUE(RunUntil([&] { return LogHas("inner at"); })) << Log();
        EXPECT_EQ(Log(), "inner at /nest/inner.js function");
    }

    TEST_P(WorkerInterfaceModes, AFailingScriptIsAnErrorEventAtTheWorker)
    {
        // The handler is set after the constructor returns. That is early enough, as the failure
        // is reported in a later turn.
        Run("var w = new Worker('nothing-here.js');"
            "w.onerror = function (e) { log.push('onerror ' + e.type + ' ' + (e instanceof ErrorEvent)); };");
        ASSERT_TRUE(RunUntil([&] { return LogHas("onerror"); })) << Log();
        EXPECT_EQ(Log(), "onerror error false");
    }

    // The members that need a document or a page load are on the page's prototypes only.
    TEST_P(WorkerInterfaceModes, AWorkerLacksResponseXMLAndThePageLoadTimings)
    {
        // The same text is evaluated in the worker and in the page, so the two expected lines
        // differ just where the interfaces do.
        const char* probe = "['responseXML' in XMLHttpRequest.prototype, 'responseText' in XMLHttpRequest.prototype,"
                            " 'timing' in performance, 'navigation' in performance, typeof performance.now].join()";
        Serve("/lack.js", std::string("postMessage(") + probe + ");");
        Run("var w = new Worker('/lack.js'); w.onmessage = function (e) { log.push('worker ' + e.data); };");
        ASSERT_TRUE(RunUntil([&] { return LogHas("worker"); })) << Log();
        EXPECT_EQ(Log(), "worker false,true,false,false,function");
        EXPECT_EQ(Text(probe), "true,true,true,true,function");
    }

    // Zero runs a worker in the page's engine and two runs it on a pool; behaviour that page
    // script can see must not differ.
    INSTANTIATE_TEST_SUITE_P(SameThreadAndPool, WorkerInterfaceModes, ::testing::Values(0u, 2u));
    // ---- end of the Worker interface

    // ---- module workers
    // A module worker loads its graph from its URL, in either mode: imports resolve against the
    // module that imports them, a graph that cannot load or a worker module that does not parse
    // fails the worker, and importScripts is refused.
    class ModuleWorkerModes : public WorkerTest, public ::testing::WithParamInterface<uint32_t>
    {
    protected:
        ModuleWorkerModes() : WorkerTest(GetParam()) {}
    };

    TEST_P(ModuleWorkerModes, AModuleWorkerImportsAndPostsBack)
    {
        Serve("/mod/lib/shout.js", "export const shout = (text) => text.toUpperCase() + '!';");
        // The top-level await suspends the module before onmessage is set. 'hi' is posted long
        // before that and must still be answered, so messages wait until the module has finished
        // evaluating.
        Serve("/mod/main.js", "import { shout } from './lib/shout.js';"
                              "const top = await Promise.resolve('tla');"
                              "onmessage = (e) => postMessage(shout(e.data) + ' ' + top + ' ' + typeof importScripts +"
                              "  ' ' + (this === undefined) + ' ' + import.meta.url.split('/').slice(3).join('/'));");
        Run("var w = new Worker('mod/main.js', {type: 'module'});"
            "w.onmessage = function (e) { log.push(e.data); }; w.onerror = function () { log.push('failed'); };"
            "w.postMessage('hi');");
        ASSERT_TRUE(RunUntil([&] { return LogHas("HI!") || LogHas("failed"); })) << Log();
        EXPECT_EQ(Log(), "HI! tla function true mod/main.js");
        // The import is fetched once, at an address resolved against main.js and not against the
        // page.
        EXPECT_EQ(RequestsFor("/mod/lib/shout.js"), 1u);
        for (const std::string& error : ConsoleErrors())
            ADD_FAILURE() << error;
    }

    TEST_P(ModuleWorkerModes, ADataURLModuleWorkerRuns)
    {
        // An export statement is a syntax error in a classic script, so a result at all shows that
        // the source was read as a module.
        Run("var w = new Worker('data:text/javascript,export const x = 1; postMessage(\"module \" + (this === undefined) + \" \" + x);',"
            "  {type: 'module'});"
            "w.onmessage = function (e) { log.push(e.data); };"
            "w.onerror = function () { log.push('failed'); };");
        ASSERT_TRUE(RunUntil([&] { return LogHas("module") || LogHas("failed"); })) << Log();
        EXPECT_EQ(Log(), "module true 1");
    }

    TEST_P(ModuleWorkerModes, ImportScriptsThrowsInAModuleWorker)
    {
        // The file is served, so a request for it would succeed; the count of zero below shows
        // that it was never asked for.
        Serve("/mod/a.js", "var A = 1;");
        // importScripts still exists in a module worker and throws when it is called, so the
        // script can catch the error and post its text.
        Serve("/mod/imports.js", "try { importScripts('a.js'); postMessage('imported'); }"
                                 "catch (e) { postMessage(e.name + ': ' + e.message); }");
        Run("var w = new Worker('/mod/imports.js', {type: 'module'});"
            "w.onmessage = function (e) { log.push(e.data); };");
        ASSERT_TRUE(RunUntil([&] { return LogHas("Error"); })) << Log();
        EXPECT_EQ(Log(), "TypeError: Failed to execute 'importScripts' on 'WorkerGlobalScope': Module scripts don't "
                         "support importScripts().");
        EXPECT_EQ(RequestsFor("/mod/a.js"), 0u);
    }

    TEST_P(ModuleWorkerModes, AModuleWorkerThatCannotLoadFailsWithAPlainError)
    {
        struct Case
        {
            const char* path;
            const char* body;
        };
        // The three cases are a module that does not parse, one whose import is missing, and a
        // missing entry module. The first two contain a postMessage that must not run, since the
        // whole graph has to load first.
        const Case cases[] = {
            {"/bad/syntax.js", "postMessage('ran'); export const = ;"},
            {"/bad/missing-import.js", "import './nowhere.js'; postMessage('ran');"},
            {"/bad/nothing.js", nullptr},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.path);
            Run("log = []");
            if (c.body != nullptr)
                Serve(c.path, c.body);
            const std::string script = std::string("var w = new Worker('") + c.path +
                                       "', {type: 'module'});"
                                       "w.onmessage = function (e) { log.push(e.data); };"
                                       "w.onerror = function (e) { log.push('onerror ' + (e instanceof ErrorEvent)); };"
                                       "w.postMessage('held');";
            Run(script.c_str());
            ASSERT_TRUE(RunUntil([&] { return LogHas("onerror"); })) << Log();
            // Extra turns after the error would reveal a second event or a late answer to 'held'.
            for (int i = 0; i < 5; ++i)
                engine->RunDueTasks();
            EXPECT_EQ(Log(), "onerror false");
        }
        // An exception of the module's own is no failure to load: it is reported as uncaught.
        Run("log = []");
        // This module loads and runs up to its throw, so 'before' arrives and the error is an
        // ErrorEvent with a message, unlike the plain event of a failed load.
        Serve("/bad/throws.js", "postMessage('before'); throw new Error('own');");
        Run("var w = new Worker('/bad/throws.js', {type: 'module'});"
            "w.onmessage = function (e) { log.push(e.data); };"
            "w.onerror = function (e) { log.push('onerror ' + (e instanceof ErrorEvent) + ' ' + e.message.split('\\n')[0]); e.preventDefault(); };");
        ASSERT_TRUE(RunUntil([&] { return LogHas("onerror"); })) << Log();
        EXPECT_EQ(Log(), "before | onerror true Uncaught Error: own");
    }

    // A worker's module fetches are CORS fetches from the worker's origin, as a page's are: a
    // cross-origin module runs only with its server's consent, and a data: worker's origin is
    // opaque, so even the page's own server is another origin to it.
    TEST_P(ModuleWorkerModes, CrossOriginModulesOfAWorkerNeedTheirServersConsent)
    {
        // A second server on another port, and so another origin. It gives its consent through the
        // header for /open.js and for no other path.
        browser::test::ScriptedHttpServer far([](const browser::test::ServedRequest& request) {
            std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "text/javascript"}};
            if (request.target == "/open.js")
                headers.push_back({"Access-Control-Allow-Origin", "*"});
            return browser::test::HttpResponse(200, "OK", headers, "export const v = 'far';");
        });
        Serve("/mod/near.js", "export const v = 'near';");
        Serve("/mod/far-plain.js", "import { v } from '" + far.Url("/plain.js") + "'; postMessage(v);");
        Serve("/mod/far-open.js", "import { v } from '" + far.Url("/open.js") + "'; postMessage(v);");
        Serve("/mod/far-dynamic.js", "import('" + far.Url("/plain.js") + "').then(m => postMessage(m.v),"
                                     " e => postMessage('import ' + e.name));");
        struct Case
        {
            std::string url;
            const char* expected;
        };
        // A static import that is refused fails the worker, while a refused dynamic import rejects
        // a promise that the script handles. near.js is on the page's server but carries no
        // consent header, so the data: worker may not use it.
        const Case cases[] = {
            {"/mod/far-plain.js", "onerror"},
            {"/mod/far-open.js", "far"},
            {"/mod/far-dynamic.js", "import TypeError"},
            {"data:text/javascript,import { v } from \"" + Url("/mod/near.js") + "\"; postMessage(v);", "onerror"},
            {"data:text/javascript,import { v } from \"" + far.Url("/open.js") + "\"; postMessage(v);", "far"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.url);
            Run("log = []");
            const std::string script = "var w = new Worker('" + c.url +
                                       "', {type: 'module'});"
                                       "w.onmessage = function (e) { log.push(e.data); };"
                                       "w.onerror = function () { log.push('onerror'); };";
            Run(script.c_str());
            // Any entry ends the wait, because the cases end in different ones; the comparison
            // then decides.
            ASSERT_TRUE(RunUntil([&] { return Log() != ""; })) << Log();
            EXPECT_EQ(Log(), c.expected);
        }
        bool refused = false;
        for (const std::string& error : ConsoleErrors())
            refused = refused || error.find("CORS blocked the module " + far.Url("/plain.js")) == 0;
        EXPECT_TRUE(refused);
        // The requests carried the worker's origin: the page's for an http worker, "null" for data:.
        const std::string pageOrigin = Url("/").substr(0, Url("/").size() - 1);
        for (const browser::test::ServedRequest& request : far.Requests())
            if (request.target == "/plain.js")
            {
                // These requests come from the http workers and must carry the page's origin, with
                // no slash at the end.
                EXPECT_EQ(request.Header("Origin"), pageOrigin);
            }
        // The request for near.js did reach the server with the origin "null"; what was refused is
        // the use of its answer.
        bool nullOrigin = false;
        for (const browser::test::ServedRequest& request : server->Requests())
            nullOrigin = nullOrigin || (request.target == "/mod/near.js" && request.Header("Origin") == "null");
        EXPECT_TRUE(nullOrigin);
    }

    // An http worker may not read local files, whether it imports them as modules or with
    // importScripts; a parallel worker decides this without its owner's page.
    TEST_P(ModuleWorkerModes, AnHttpWorkerMayNotLoadLocalFiles)
    {
        // Two workers try the same local address, one through a static import and one through
        // importScripts. The first cannot start at all, the second catches a NetworkError and
        // reports it.
        Serve("/mod/file.js", "import 'file:///C:/secret.js'; postMessage('imported');");
        Serve("/classic-file.js", "try { importScripts('file:///C:/secret.js'); postMessage('imported'); }"
                                  "catch (e) { postMessage(e.name); }");
        Run("var w = new Worker('/mod/file.js', {type: 'module'});"
            "w.onmessage = function (e) { log.push(e.data); }; w.onerror = function () { log.push('onerror'); };"
            "var c = new Worker('/classic-file.js');"
            "c.onmessage = function (e) { log.push(e.data); }; c.onerror = function () { log.push('onerror'); };");
        // The two workers may finish in either order, so both entries are waited for and the log
        // is not compared as a whole.
        ASSERT_TRUE(RunUntil([&] { return LogHas("onerror") && LogHas("NetworkError"); })) << Log();
        size_t refusals = 0;
        for (const std::string& error : ConsoleErrors())
            refusals += error == "Not allowed to load local resource: file:///C:/secret.js" ? 1 : 0;
        // The console must hold exactly one refusal for each worker, with the same text for both
        // ways of loading.
        EXPECT_EQ(refusals, 2u);
    }

    // The same two modes as for the Worker interface, so loading a graph through the owner is
    // covered as well as loading it in the page's engine.
    INSTANTIATE_TEST_SUITE_P(SameThreadAndPool, ModuleWorkerModes, ::testing::Values(0u, 2u));
    // ---- end of module workers
    }
}
