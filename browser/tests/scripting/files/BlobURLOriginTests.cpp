// A blob: URL serves only the origin that made it. A page of one origin holds frames of its origin
// (from its server, srcdoc, about:blank), of another (another port) and two sandboxed into opaque
// origins; every way a document or a worker turns a blob: URL into bytes (fetch, XMLHttpRequest,
// scripts and modules, workers and their imports, sheets, pictures, text tracks, font faces, the
// frame's own loader) reads the page's blobs from a frame of its origin and is refused, as if the
// URL named nothing, from the others. A document sandboxed into an opaque origin reads its own
// blobs and no other opaque origin's; a navigation of a frame to a blob: URL goes on from any.
// Workers on threads of their own share the store with their page: a worker reads the page's
// blobs by every route a worker has and the page reads the worker's, within the origin; either
// revokes the other's, and a worker's blobs go with it.

#include "browser/dom/Element.h"
#include "browser/net/ResourceLoader.h"
#include "browser/page/PageRecords.h"
#include "browser/scripting/workers/Workers.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"
#include "core/Base64.h"
#include "core/FileStream.h"
#include "core/PathName.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Agent.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace blob_url_origin_tests
{
namespace
{
    // A picture of one pixel.
    constexpr const char* PixelBase64 =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

    // The bytes of a file of the tests' data, in base 64.
    std::string Base64Of(const char* path)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(core::PathName(path));
        const core::String text = core::Base64::Encode(bytes.Data(), bytes.Count());
        return std::string(text.Data(), text.Length());
    }

    // Script that defines u, the blob: URLs of one kind of content each, made in its window.
    std::string MakeBlobs()
    {
        return "var u = (function () {"
               "  function make(parts, type) { return URL.createObjectURL(new Blob(parts, {type: type})); }"
               "  function bytes(b64) { return Uint8Array.from(atob(b64), function (c) { return c.charCodeAt(0); }); }"
               "  return {"
               "    text: make(['hello'], 'text/plain'),"
               "    script: make([\"self.fromBlob = 'script'\"], 'text/javascript'),"
               "    module: make([\"self.fromModule = 'module'\"], 'text/javascript'),"
               "    exported: make([\"export default 'exported'\"], 'text/javascript'),"
               "    worker: make([\"postMessage('worker')\"], 'text/javascript'),"
               "    moduleWorker: make([\"import.meta; postMessage('module worker')\"], 'text/javascript'),"
               "    css: make(['body { color: rgb(1, 2, 3) }'], 'text/css'),"
               "    png: make([bytes('" +
               std::string(PixelBase64) +
               "')], 'image/png'),"
               "    vtt: make(['WEBVTT\\n\\n00:01.000 --> 00:02.000\\nBlob'], 'text/vtt'),"
               "    font: make([bytes('" +
               Base64Of("data/fonts/mono-ascii.ttf") +
               "')], 'font/ttf'),"
               "    video: make([bytes('" +
               Base64Of("data/media/colours.webm") +
               "')], 'video/webm'),"
               "    html: make(['<p id=p>blob document</p>'], 'text/html'),"
               "  };"
               "})();";
    }

    // Script that takes the blob: URLs of an object named by the text into u (every route reads u).
    std::string UseBlobsOf(const std::string& json) { return "var u = " + json + ";"; }

    struct Route
    {
        const char* name;
        // Sets done to what it read, or to how it failed.
        const char* script;
        const char* read;
        const char* refused;
    };

    // Every way a document resolves a blob: URL to bytes.
    const Route DocumentRoutes[] = {
        {"fetch", "fetch(u.text).then(function (r) { return r.text(); })"
                  ".then(function (t) { done = 'read ' + t; }, function (e) { done = e.name; })",
         "read hello", "TypeError"},
        {"a no-cors fetch", "fetch(u.text, {mode: 'no-cors'}).then(function (r) { done = r.type; },"
                            " function (e) { done = e.name; })",
         "basic", "TypeError"},
        {"XMLHttpRequest", "var x = new XMLHttpRequest(); x.open('GET', u.text);"
                           "x.onload = function () { done = 'read ' + x.responseText; };"
                           "x.onerror = function () { done = 'error'; }; x.send();",
         "read hello", "error"},
        {"a classic script", "var s = document.createElement('script'); s.src = u.script;"
                             "s.onload = function () { done = 'ran ' + self.fromBlob; };"
                             "s.onerror = function () { done = 'error'; }; document.body.appendChild(s);",
         "ran script", "error"},
        {"a module script", "var m = document.createElement('script'); m.type = 'module'; m.src = u.module;"
                            "m.onload = function () { done = 'ran ' + self.fromModule; };"
                            "m.onerror = function () { done = 'error'; }; document.body.appendChild(m);",
         "ran module", "error"},
        {"import()", "import(u.exported).then(function (m) { done = 'imported ' + m.default; },"
                     " function (e) { done = e.name; })",
         "imported exported", "TypeError"},
        {"a worker", "try { var w = new Worker(u.worker); w.onmessage = function (e) { done = 'ran ' + e.data; };"
                     " w.onerror = function () { done = 'error'; }; } catch (e) { done = e.name; }",
         "ran worker", "error"},
        {"a module worker", "try { var mw = new Worker(u.moduleWorker, {type: 'module'});"
                            " mw.onmessage = function (e) { done = 'ran ' + e.data; };"
                            " mw.onerror = function () { done = 'error'; }; } catch (e) { done = e.name; }",
         "ran module worker", "error"},
        {"a style sheet", "var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = u.css;"
                          "l.onload = function () { done = 'styled ' + getComputedStyle(document.body).color; };"
                          "l.onerror = function () { done = 'error'; }; document.head.appendChild(l);",
         "styled rgb(1, 2, 3)", "error"},
        {"a picture", "var i = new Image(); i.onload = function () { done = 'drawn ' + i.naturalWidth; };"
                      "i.onerror = function () { done = 'error'; }; i.src = u.png;",
         "drawn 1", "error"},
        {"a text track", "var v = document.body.appendChild(document.createElement('video'));"
                         "var t = document.createElement('track'); t.src = u.vtt;"
                         "t.onload = function () { done = 'cues ' + t.track.cues.length; };"
                         "t.onerror = function () { done = 'error'; }; v.appendChild(t); t.track.mode = 'hidden';",
         "cues 1", "error"},
        {"a video", "var vi = document.createElement('video');"
                    "vi.onloadedmetadata = function () { done = 'loaded ' + (vi.videoWidth > 0); };"
                    "vi.onerror = function () { done = 'error'; }; vi.src = u.video;",
         "loaded true", "error"},
        {"a font face", "new FontFace('Blob', 'url(' + u.font + ')').load()"
                        ".then(function (f) { done = f.status; }, function (e) { done = e.name; })",
         "loaded", "NetworkError"},
        {"a sheet's font face", "var st = document.createElement('style');"
                                "st.textContent = '@font-face { font-family: BlobSheet; src: url(' + u.font + ') }';"
                                "document.head.appendChild(st); document.fonts.load('16px BlobSheet')"
                                ".then(function (f) { done = f.map(function (x) { return x.status; }).join(); },"
                                " function (e) { done = e.name; })",
         "loaded", "NetworkError"},
        // A worker of the document's own origin, made from its own blob, asks for the URLs.
        {"a worker's imports and fetches",
         "var ask = \"onmessage = function (e) { var r = [];"
         " try { importScripts(e.data.script); r.push('imported ' + self.fromBlob); } catch (x) { r.push(x.name); }"
         " fetch(e.data.text).then(function (f) { return f.text(); })"
         " .then(function (t) { return 'read ' + t; }, function (x) { return x.name; }).then(function (f) {"
         "  r.push(f); var q = new XMLHttpRequest(); q.open('GET', e.data.text);"
         "  q.onload = function () { r.push('read ' + q.responseText); postMessage(r.join()); };"
         "  q.onerror = function () { r.push('error'); postMessage(r.join()); }; q.send(); }); };\";"
         "var own = new Worker(URL.createObjectURL(new Blob([ask], {type: 'text/javascript'})));"
         "own.onmessage = function (e) { done = e.data; }; own.onerror = function () { done = 'no worker'; };"
         "own.postMessage({script: u.script, text: u.text});",
         "imported script,read hello,read hello", "NetworkError,TypeError,error"},
    };

    // The ways a worker resolves a blob: URL that a document has none of.
    const Route WorkerOnlyRoutes[] = {
        {"importScripts", "try { importScripts(u.script); done = 'imported ' + self.fromBlob; } catch (x) { done = x.name; }",
         "imported script", "NetworkError"},
        {"a synchronous XMLHttpRequest",
         "try { var q = new XMLHttpRequest(); q.open('GET', u.text, false); q.send(); done = 'read ' + q.responseText; }"
         " catch (x) { done = x.name; }",
         "read hello", "NetworkError"},
        // A module worker of the worker's own making whose module imports the URL.
        {"a module's import",
         "var mi = new Worker(URL.createObjectURL(new Blob([\"import v from '\" + u.exported + \"';"
         " postMessage('imported ' + v);\"], {type: 'text/javascript'})), {type: 'module'});"
         "mi.onmessage = function (e) { done = e.data; }; mi.onerror = function () { done = 'error'; };",
         "imported exported", "error"},
    };

    // Every way a worker resolves a blob: URL: the document routes a worker has, then its own.
    std::vector<Route> WorkerRoutes()
    {
        std::vector<Route> routes;
        for (const Route& route : DocumentRoutes)
            for (const char* name : {"fetch", "a no-cors fetch", "XMLHttpRequest", "import()", "a worker",
                                     "a module worker", "a font face"})
                if (std::string(route.name) == name)
                    routes.push_back(route);
        for (const Route& route : WorkerOnlyRoutes)
            routes.push_back(route);
        return routes;
    }

    // A frame by its element's id (null: the page) and whether it reads the blob: URLs at hand.
    struct FrameReads
    {
        const char* frame;
        bool reads;
    };

    class BlobURLOriginTest : public scripting_tests::LoopbackPageFixture<BlobURLOriginTest>
    {
    public:
        std::string Answer(const ServedRequest&, bool)
        {
            return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/html"}}, "<p>frame</p>");
        }

    protected:
        void SetUp() override
        {
            LoopbackPageFixture::SetUp();
            if (HasFatalFailure())
                return;
            const std::string html =
                "<iframe id=same src='" + server->Url("/frame.html") + "'></iframe>"
                "<iframe id=cross src='" + other->Url("/frame.html") + "'></iframe>"
                "<iframe id=srcdoc srcdoc='<p>srcdoc'></iframe><iframe id=blank></iframe>"
                "<iframe id=sandboxed sandbox=allow-scripts srcdoc='<p>sandboxed'></iframe>"
                "<iframe id=sandboxed2 sandbox=allow-scripts srcdoc='<p>sandboxed too'></iframe>";
            page->ResetForNewDocument();
            const std::string address = server->Url("/page.html");
            page->SetURL(core::StringView(address.data(), address.data() + address.size()));
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            TurnUntil(
                [&] {
                    for (const char* id : {"same", "cross", "srcdoc", "blank", "sandboxed", "sandboxed2"})
                        if (Frame(id) == nullptr)
                            return false;
                    return In(Frame("cross"), "location.href") == other->Url("/frame.html") &&
                           In(Frame("same"), "location.href") == server->Url("/frame.html");
                },
                std::chrono::seconds(10));
            for (const char* id : {"same", "cross", "srcdoc", "blank", "sandboxed", "sandboxed2"})
                ASSERT_NE(Frame(id), nullptr) << id;
            ASSERT_EQ(In(page.Get(), "self.origin"), server->Url("/").substr(0, server->Url("/").size() - 1));
            ASSERT_EQ(In(Frame("sandboxed"), "self.origin"), "null");
            In(page.Get(), MakeBlobs());
        }

        void TearDown() override
        {
            engine.TerminateParallelWorkers(nullptr);
            if (browser::scripting::ParallelAgentList* agents = engine.ParallelAgents())
                agents->WaitAll();
            engine.agentScheduler = nullptr;
            LoopbackPageFixture::TearDown();
            scheduler.reset();
        }

        // The page of the frame with that id, once it shows a document with a window.
        browser::Page* Frame(const char* id)
        {
            for (const browser::PageChildFrame& record : page->childFrames)
                if (record.element != nullptr && record.element->GetAttribute("id") == core::StringView(id) &&
                    record.page != nullptr && engine.FindWindowOfPage(record.page) != nullptr)
                    return record.page;
            return nullptr;
        }

        // ToString of the script's value in the page's window; "threw " and the error's when it throws.
        std::string In(browser::Page* at, const std::string& source)
        {
            browser::scripting::ScriptEngine::Window* found = at != nullptr ? engine.FindWindowOfPage(at) : nullptr;
            if (found == nullptr)
                return "(no window)";
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *found, core::StringView(source.data(), source.data() + source.size()),
                                    core::StringView("test"));
            const core::String text = javascript::ToString(engine.GetRuntime(), completion.value)->ToUtf8();
            return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }

        // Runs the script in the page's window and turns the event loop until it sets done.
        std::string Settled(browser::Page* at, const std::string& source)
        {
            In(at, "var done = undefined;");
            const std::string thrown = In(at, source);
            if (thrown.rfind("threw ", 0) == 0)
                return thrown;
            // With the per-frame media update, which a video's load needs.
            TurnUntil(
                [&] {
                    engine.TickMedia(nullptr);
                    return In(at, "done === undefined") == "false";
                },
                std::chrono::seconds(10));
            return In(at, "String(done)");
        }

        // Every document route from each frame (null: the page) with the blob: URLs given as
        // script text: read where the frame reads, refused elsewhere.
        void ExpectDocumentRoutes(const std::string& blobs, std::initializer_list<FrameReads> frames)
        {
            for (const FrameReads& at : frames)
            {
                browser::Page* reader = at.frame != nullptr ? Frame(at.frame) : page.Get();
                In(reader, UseBlobsOf(blobs));
                for (const Route& route : DocumentRoutes)
                    EXPECT_EQ(Settled(reader, route.script), at.reads ? route.read : route.refused)
                        << (at.frame != nullptr ? at.frame : "the page") << ": " << route.name;
            }
        }

        // The blob: URLs the page's window made with MakeBlobs, as script text.
        std::string BlobsOf(browser::Page* at) { return In(at, "JSON.stringify(u)"); }

        void RunWorkersInParallel()
        {
            scheduler = std::make_unique<javascript::AgentScheduler>(2, uint64_t(4) << 20);
            engine.agentScheduler = scheduler.get();
        }

        // Starts a worker named so in the document, from a blob of the document's own making: it
        // runs each script the document sends it at its global scope, and what that script sets
        // done to comes back as the document's done.
        void StartRemote(browser::Page* at, const char* name)
        {
            const std::string remote = "Object.defineProperty(self, 'done', {set: function (v) { postMessage(String(v)); }});"
                                       "onmessage = function (e) { (0, eval)(e.data); };";
            In(at, std::string("var ") + name + " = new Worker(URL.createObjectURL(new Blob([" + Quoted(remote) +
                       "], {type: 'text/javascript'})));" + name + ".onmessage = function (e) { done = e.data; };" +
                       name + ".onerror = function () { done = 'no worker'; };");
        }

        // Runs the script in the named worker of the document and waits for what it sets done to.
        std::string InRemote(browser::Page* at, const char* name, const std::string& source)
        {
            return Settled(at, std::string(name) + ".postMessage(" + Quoted(source) + ");");
        }

        // The text as a script's string literal.
        static std::string Quoted(const std::string& text)
        {
            std::string quoted = "'";
            for (const char c : text)
            {
                if (c == '\\' || c == '\'')
                    quoted += '\\';
                if (c == '\n')
                {
                    quoted += "\\n";
                    continue;
                }
                quoted += c;
            }
            return quoted + "'";
        }

        std::unique_ptr<javascript::AgentScheduler> scheduler;
    };

    // The document routes from each frame, with the page's own blobs: those of the page's origin
    // read them, the others are refused as if the URL named nothing.
    TEST_F(BlobURLOriginTest, OnlyThePagesOriginResolvesItsBlobURLs)
    {
        ExpectDocumentRoutes(BlobsOf(page.Get()), {{nullptr, true},
                                                   {"same", true},
                                                   {"srcdoc", true},
                                                   {"blank", true},
                                                   {"cross", false},
                                                   {"sandboxed", false}});
    }

    // A document sandboxed into an opaque origin reads the blobs it made, and its workers do; the
    // page it is in reads none of them, and neither does another opaque origin.
    TEST_F(BlobURLOriginTest, AnOpaqueOriginResolvesOnlyItsOwnBlobURLs)
    {
        browser::Page* sandboxed = Frame("sandboxed");
        In(sandboxed, MakeBlobs());
        const std::string blobs = BlobsOf(sandboxed);
        EXPECT_EQ(blobs.find("\"blob:null/"), 1u + std::string("\"text\":").size()) << blobs;
        const struct
        {
            browser::Page* at;
            const char* name;
            bool reads;
        } readers[] = {
            {sandboxed, "itself", true},
            {page.Get(), "the page", false},
            {Frame("sandboxed2"), "another sandboxed frame", false},
            {Frame("cross"), "a frame of another origin", false},
        };
        for (const auto& reader : readers)
        {
            In(reader.at, UseBlobsOf(blobs));
            for (const Route& route : DocumentRoutes)
                EXPECT_EQ(Settled(reader.at, route.script), reader.reads ? route.read : route.refused)
                    << reader.name << ": " << route.name;
        }
    }

    // The frame's own loader, through which its document's pictures, sheets, fonts and objects are
    // read: blob: URLs are served to the frame as the frame, not as the top page it forwards to.
    TEST_F(BlobURLOriginTest, AFramesLoaderServesBlobURLsOnlyToItsOrigin)
    {
        const std::string url = In(page.Get(), "u.text");
        const core::StringView view(url.data(), url.data() + url.size());
        for (const char* id : {"same", "srcdoc", "blank", "cross", "sandboxed"})
        {
            SCOPED_TRACE(id);
            browser::Page* frame = Frame(id);
            ASSERT_NE(frame->loader, nullptr);
            const bool reads = std::string(id) != "cross" && std::string(id) != "sandboxed";
            core::Array<uint8_t> bytes;
            core::String type;
            EXPECT_EQ(frame->loader->LoadLocalFileTyped(view, &bytes, &type), reads);
            EXPECT_EQ(frame->loader->LoadLocalFile(view, &bytes), reads);
            browser::ResourceRequest request;
            request.url = core::String(view);
            browser::ResourceResponse response;
            EXPECT_EQ(frame->loader->FetchResource(request, &response), reads);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.body.Data()), response.body.Count()),
                      reads ? "hello" : "");
            bool started = false;
            frame->loader->StartFetch(request, [&](bool ok, browser::ResourceResponse*) { started = ok; });
            EXPECT_EQ(started, reads);
            bool preloaded = false;
            frame->loader->Preload(view, [&](bool ok) { preloaded = ok; });
            EXPECT_EQ(preloaded, reads);
        }
    }

    // The blob: URLs a worker makes are of its origin: the page that made the worker runs the
    // script of one, and a frame of the page's origin does; frames of other origins do not.
    TEST_F(BlobURLOriginTest, AWorkersBlobURLsAreOfItsOrigin)
    {
        const std::string made =
            Settled(page.Get(), "var maker = new Worker(URL.createObjectURL(new Blob([\"postMessage("
                                "URL.createObjectURL(new Blob(['self.fromWorker = 1'], {type: 'text/javascript'})))\"],"
                                " {type: 'text/javascript'})));"
                                "maker.onmessage = function (e) { done = e.data; };");
        ASSERT_EQ(made.rfind("blob:http://", 0), 0u) << made;
        const std::string run = "var s = document.createElement('script'); s.src = '" + made + "';"
                                "s.onload = function () { done = 'ran ' + self.fromWorker; };"
                                "s.onerror = function () { done = 'error'; }; document.body.appendChild(s);";
        EXPECT_EQ(Settled(page.Get(), run), "ran 1");
        EXPECT_EQ(Settled(Frame("same"), run), "ran 1");
        EXPECT_EQ(Settled(Frame("cross"), run), "error");
        EXPECT_EQ(Settled(Frame("sandboxed"), run), "error");
    }

    // A worker on a thread of its own starts from a blob: URL of its origin and from none of
    // another's: its creator reads the script for it before it runs, and a module worker's first
    // module is that script (the worker's own engine holds none of the creator's blobs).
    TEST_F(BlobURLOriginTest, AParallelWorkerStartsOnlyFromABlobURLOfItsOrigin)
    {
        RunWorkersInParallel();
        const std::string blobs = BlobsOf(page.Get());
        for (const char* id : {"same", "cross", "sandboxed"})
        {
            browser::Page* frame = Frame(id);
            In(frame, UseBlobsOf(blobs));
            const bool reads = std::string(id) == "same";
            for (const Route& route : DocumentRoutes)
                if (std::string(route.name) == "a worker" || std::string(route.name) == "a module worker")
                {
                    EXPECT_EQ(Settled(frame, route.script), reads ? route.read : route.refused)
                        << id << ": " << route.name;
                }
        }
    }

    // The Blob a worker starts from is the one its URL named when the constructor ran: a worker on
    // a thread of its own, classic or module, runs although the URL was revoked right after.
    TEST_F(BlobURLOriginTest, AParallelWorkerStartsFromABlobURLRevokedAsItStarts)
    {
        RunWorkersInParallel();
        const struct
        {
            const char* type;
            const char* script;
        } workers[] = {{"classic", "postMessage('ran classic')"}, {"module", "import.meta; postMessage('ran module')"}};
        for (const auto& worker : workers)
            EXPECT_EQ(Settled(page.Get(), "var url = URL.createObjectURL(new Blob([" + Quoted(worker.script) +
                                              "], {type: 'text/javascript'}));"
                                              "var w = new Worker(url, {type: '" +
                                              worker.type +
                                              "'}); URL.revokeObjectURL(url);"
                                              "w.onmessage = function (e) { done = e.data; };"
                                              "w.onerror = function () { done = 'error'; };"),
                      std::string("ran ") + worker.type);
    }

    // A revoked URL names nothing, for the page's origin too.
    TEST_F(BlobURLOriginTest, ARevokedURLFailsForItsOwnOrigin)
    {
        const std::string blobs = BlobsOf(page.Get());
        In(page.Get(), "URL.revokeObjectURL(u.text); URL.revokeObjectURL(u.script)");
        for (browser::Page* at : {page.Get(), Frame("same")})
        {
            In(at, UseBlobsOf(blobs));
            for (const Route& route : DocumentRoutes)
                if (std::string(route.name) == "fetch" || std::string(route.name) == "XMLHttpRequest" ||
                    std::string(route.name) == "a classic script")
                {
                    EXPECT_EQ(Settled(at, route.script), route.refused) << route.name;
                }
        }
    }

    // Only the origin that made a URL revokes it: another origin's revokeObjectURL, an opaque one
    // of the same "blob:null/" text included, leaves it readable.
    TEST_F(BlobURLOriginTest, OnlyTheMakersOriginRevokesABlobURL)
    {
        browser::Page* sandboxed = Frame("sandboxed");
        In(sandboxed, MakeBlobs());
        const struct
        {
            browser::Page* maker;
            browser::Page* revoker;
            bool revoked;
        } cases[] = {
            {page.Get(), Frame("cross"), false},
            {page.Get(), sandboxed, false},
            {sandboxed, Frame("sandboxed2"), false},
            {sandboxed, page.Get(), false},
            {page.Get(), Frame("same"), true},
            {sandboxed, sandboxed, true},
        };
        for (const auto& c : cases)
        {
            const std::string url =
                In(c.maker, "u.text = URL.createObjectURL(new Blob(['hello'], {type: 'text/plain'}))");
            In(c.revoker, "URL.revokeObjectURL('" + url + "')");
            EXPECT_EQ(Settled(c.maker, DocumentRoutes[0].script), c.revoked ? "TypeError" : "read hello") << url;
        }
    }

    // A frame's navigation to a blob: URL is no subresource: a document of any origin may send
    // its frame there, and the frame shows the blob's document, whether the page made it or a
    // worker of the page on a thread of its own.
    TEST_F(BlobURLOriginTest, AFrameOfAnyOriginMayNavigateToABlobURL)
    {
        RunWorkersInParallel();
        StartRemote(page.Get(), "maker");
        const std::string made = InRemote(page.Get(), "maker", "done = URL.createObjectURL(new Blob("
                                                               "['<p id=p>blob document</p>'], {type: 'text/html'}));");
        for (const std::string& html : {In(page.Get(), "u.html"), made})
            for (const char* id : {"same", "cross", "sandboxed"})
            {
                SCOPED_TRACE(id + (" to " + html));
                browser::Page* frame = Frame(id);
                In(frame, "var inner = document.body.appendChild(document.createElement('iframe')); inner.src = '" +
                              html + "';");
                browser::Page* inner = nullptr;
                TurnUntil(
                    [&] {
                        const uint64_t count = frame->childFrames.Count();
                        inner = count != 0 ? frame->childFrames[count - 1].page : nullptr;
                        return inner != nullptr && engine.FindWindowOfPage(inner) != nullptr &&
                               inner->DocumentURL().View() == core::StringView(html.data(), html.data() + html.size());
                    },
                    std::chrono::seconds(10));
                ASSERT_NE(inner, nullptr);
                EXPECT_EQ(In(inner, "document.getElementById('p') ? document.getElementById('p').textContent : 'empty'"),
                          "blob document");
            }
    }

    // A worker on a thread of its own reads the blob: URLs its page made, by every route a worker
    // has, when it is of the page's origin: the page's own and a frame's of that origin do, and the
    // workers of a frame of another origin and of a sandboxed frame (an opaque origin) do not.
    TEST_F(BlobURLOriginTest, AParallelWorkerReadsThePagesBlobURLsOnlyOfItsOrigin)
    {
        RunWorkersInParallel();
        const std::string blobs = BlobsOf(page.Get());
        const FrameReads frames[] = {{nullptr, true}, {"same", true}, {"cross", false}, {"sandboxed", false}};
        for (const FrameReads& at : frames)
        {
            browser::Page* owner = at.frame != nullptr ? Frame(at.frame) : page.Get();
            const char* name = at.frame != nullptr ? at.frame : "the page";
            StartRemote(owner, "remote");
            ASSERT_EQ(InRemote(owner, "remote", UseBlobsOf(blobs) + "done = 'given';"), "given") << name;
            for (const Route& route : WorkerRoutes())
                EXPECT_EQ(InRemote(owner, "remote", route.script), at.reads ? route.read : route.refused)
                    << name << "'s worker: " << route.name;
        }
        // A MediaSource lives on its page's thread: its URL serves no worker.
        const std::string source = In(page.Get(), "URL.createObjectURL(new MediaSource())");
        ASSERT_EQ(source.rfind("blob:http://", 0), 0u) << source;
        EXPECT_EQ(InRemote(page.Get(), "remote", "u = {text: '" + source + "'};" + DocumentRoutes[0].script), "TypeError");
    }

    // The blob: URLs a worker on a thread of its own makes serve its page by every route a
    // document has, and a frame of the page's origin, whose own workers read them too (the last
    // route); a frame of another origin and a sandboxed one are refused.
    TEST_F(BlobURLOriginTest, AParallelWorkersBlobURLsServeTheDocumentsAndWorkersOfItsOrigin)
    {
        RunWorkersInParallel();
        StartRemote(page.Get(), "maker");
        const std::string blobs = InRemote(page.Get(), "maker", MakeBlobs() + "done = JSON.stringify(u);");
        ASSERT_EQ(blobs.find("\"blob:http://"), 1u + std::string("\"text\":").size()) << blobs;
        ExpectDocumentRoutes(blobs, {{nullptr, true}, {"same", true}, {"cross", false}, {"sandboxed", false}});
    }

    // A worker of an opaque origin (a sandboxed frame's) on a thread of its own reads the blob:
    // URLs it made itself and no one else does, its frame included: an opaque origin is no other.
    TEST_F(BlobURLOriginTest, AnOpaqueParallelWorkerResolvesOnlyItsOwnBlobURLs)
    {
        RunWorkersInParallel();
        browser::Page* sandboxed = Frame("sandboxed");
        StartRemote(sandboxed, "maker");
        const std::string blobs = InRemote(sandboxed, "maker", MakeBlobs() + "done = JSON.stringify(u);");
        ASSERT_EQ(blobs.find("\"blob:null/"), 1u + std::string("\"text\":").size()) << blobs;
        for (const Route& route : WorkerRoutes())
            if (std::string(route.name) != "a module's import") // another worker's reading
            {
                EXPECT_EQ(InRemote(sandboxed, "maker", route.script), route.read) << "itself: " << route.name;
            }
        for (browser::Page* reader : {sandboxed, page.Get()})
        {
            In(reader, UseBlobsOf(blobs));
            for (const Route& route : DocumentRoutes)
                if (std::string(route.name) == "fetch" || std::string(route.name) == "a classic script")
                {
                    EXPECT_EQ(Settled(reader, route.script), route.refused) << route.name;
                }
        }
        StartRemote(page.Get(), "remote");
        EXPECT_EQ(InRemote(page.Get(), "remote", UseBlobsOf(blobs) + DocumentRoutes[0].script), "TypeError");
    }

    // A document and its workers each revoke what the other made when they are of its origin; a
    // frame of another origin and its worker revoke nothing of theirs.
    TEST_F(BlobURLOriginTest, ADocumentAndItsParallelWorkersRevokeEachOthersBlobURLs)
    {
        RunWorkersInParallel();
        StartRemote(page.Get(), "worker");
        StartRemote(page.Get(), "sibling");
        StartRemote(Frame("cross"), "worker");
        // A document, or with remote the named worker it started.
        struct Party
        {
            const char* frame;
            const char* remote;
        };
        const auto run = [&](const Party& party, const std::string& source) {
            browser::Page* at = party.frame != nullptr ? Frame(party.frame) : page.Get();
            return party.remote != nullptr ? InRemote(at, party.remote, source) : Settled(at, source);
        };
        const Party thePage{nullptr, nullptr}, itsWorker{nullptr, "worker"}, itsOtherWorker{nullptr, "sibling"},
            sameFrame{"same", nullptr}, crossFrame{"cross", nullptr}, crossWorker{"cross", "worker"};
        const struct
        {
            Party maker;
            Party revoker;
            bool revoked;
        } cases[] = {
            {thePage, itsWorker, true},        {thePage, crossWorker, false},  {itsWorker, thePage, true},
            {itsWorker, sameFrame, true},      {itsWorker, itsOtherWorker, true}, {itsWorker, crossFrame, false},
            {itsWorker, crossWorker, false},
        };
        for (const auto& c : cases)
        {
            const std::string url = run(c.maker, "u = {text: URL.createObjectURL(new Blob(['hello'], {type: 'text/plain'}))};"
                                                 "done = u.text;");
            ASSERT_EQ(url.rfind("blob:http://", 0), 0u) << url;
            EXPECT_EQ(run(c.revoker, "URL.revokeObjectURL('" + url + "'); done = 'asked';"), "asked");
            EXPECT_EQ(run(c.maker, DocumentRoutes[0].script), c.revoked ? "TypeError" : "read hello") << url;
        }
        // The page lets go of the Blob a worker revoked, once it hears of it.
        const std::string url = run(thePage, "u = {text: URL.createObjectURL(new Blob(['hello']))}; done = u.text;");
        const uint64_t held = engine.BlobURLCount();
        run(itsWorker, "URL.revokeObjectURL('" + url + "'); done = 'asked';");
        TurnUntil([&] { return engine.BlobURLCount() < held; }, std::chrono::seconds(10));
        EXPECT_EQ(engine.BlobURLCount(), held - 1);
    }

    // A worker's blob: URLs go with it: once it closed and its thread let it go, and at once when
    // its page terminates it. A worker terminated in the middle of reading a large Blob over and
    // over ends without harm to the Blob, which still reads whole.
    TEST_F(BlobURLOriginTest, AParallelWorkersBlobURLsGoWithIt)
    {
        RunWorkersInParallel();
        StartRemote(page.Get(), "closing");
        StartRemote(page.Get(), "ended");
        StartRemote(page.Get(), "reader");
        const uint64_t pageRecords = engine.BlobURLs()->Count();
        const std::string make = "u = {text: URL.createObjectURL(new Blob(['hello'], {type: 'text/plain'}))}; done = u.text;";
        const std::string fetchIt = "fetch(u.text).then(function (r) { return r.text(); })"
                                    ".then(function (t) { done = 'read ' + t; }, function (e) { done = e.name; })";
        const std::string closed = InRemote(page.Get(), "closing", make);
        const std::string ended = InRemote(page.Get(), "ended", make);
        EXPECT_EQ(Settled(page.Get(), "u = {text: '" + closed + "'};" + fetchIt), "read hello");
        EXPECT_EQ(Settled(page.Get(), "u = {text: '" + ended + "'};" + fetchIt), "read hello");

        In(page.Get(), "ended.terminate()");
        EXPECT_EQ(Settled(page.Get(), "u = {text: '" + ended + "'};" + fetchIt), "TypeError");

        In(page.Get(), "closing.postMessage('close()')");
        TurnUntil([&] { return engine.ParallelWorkerCount() == 1; }, std::chrono::seconds(10));
        EXPECT_EQ(Settled(page.Get(), "u = {text: '" + closed + "'};" + fetchIt), "TypeError");

        const std::string big = In(page.Get(), "u = {big: URL.createObjectURL(new Blob([new Uint8Array(4 << 20).fill(7)]))};"
                                               "u.big");
        EXPECT_EQ(InRemote(page.Get(), "reader",
                           "u = {big: '" + big + "'}; (function next() {"
                           " var q = new XMLHttpRequest(); q.open('GET', u.big, false); q.responseType = 'arraybuffer';"
                           " q.send(); self.reads = (self.reads || 0) + 1; setTimeout(next, 0); })(); done = 'reading';"),
                  "reading");
        In(page.Get(), "reader.terminate()");
        ASSERT_TRUE(engine.ParallelAgents() != nullptr);
        TurnUntil([&] { return engine.ParallelAgents()->AllFinished(); }, std::chrono::seconds(10));
        EXPECT_TRUE(engine.ParallelAgents()->AllFinished());
        EXPECT_EQ(Settled(page.Get(), "fetch(u.big).then(function (r) { return r.arrayBuffer(); }).then(function (b) {"
                                      " var a = new Uint8Array(b); done = a.length + ' ' + a[0] + ' ' + a[a.length - 1]; },"
                                      " function (e) { done = e.name; })"),
                  std::to_string(4 << 20) + " 7 7");
        // Nothing of the workers stays in the store: the page's own URLs, and the large one.
        EXPECT_EQ(engine.BlobURLs()->Count(), pageRecords + 1);
    }

    // A worker reads its page's blob: URLs without the page's thread: while the page runs no task
    // at all, a worker imports and fetches one of them and ends.
    TEST_F(BlobURLOriginTest, AParallelWorkerReadsBlobURLsWhileItsPageIsBusy)
    {
        RunWorkersInParallel();
        const std::string blobs = BlobsOf(page.Get());
        StartRemote(page.Get(), "remote");
        In(page.Get(), "done = undefined; remote.postMessage(" +
                           Quoted(UseBlobsOf(blobs) +
                                  "importScripts(u.script); fetch(u.text).then(function (r) { return r.text(); })"
                                  ".then(function (t) { done = self.fromBlob + ' ' + t; close(); },"
                                  " function (e) { done = e.name; close(); });") +
                           ")");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!engine.ParallelAgents()->AllFinished() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(engine.ParallelAgents()->AllFinished());
        TurnUntil([&] { return In(page.Get(), "done === undefined") == "false"; }, std::chrono::seconds(10));
        EXPECT_EQ(In(page.Get(), "String(done)"), "script hello");
    }
}
}
