// Every request a document makes is held to its address space, whatever starts it: a page at a
// public address, and every frame of it with no host of its own (sandboxed srcdoc, data:, blob:,
// about:blank written by the page, javascript:), reach no loopback server with any initiator the
// engine has, while the same documents of a loopback page reach all of it. Refused requests fail
// as a network error does, with the console naming why. The engine has no EventSource, beacons or
// hyperlink pings to try. A document its frame left reaches nothing at all.

#include "browser/tests/fetch/LoopbackLoader.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"
#include "browser/scripting/workers/Workers.h"
#include "javascript/runtime/Agent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace request_gate_tests
{
namespace
{
    using browser::test::HttpResponse;
    using browser::test::ServedRequest;

    // Stands for the loads' root, "http://127.0.0.1:port/<document>/".
    constexpr const char* RootMark = "@ROOT@";

    // One load of every initiator, each under its own path. The script's parts that run in a
    // worker, a module and an import go with them; the rest is markup the parser meets.
    constexpr const char* Loads =
        "<img src=@ROOT@img.png>"
        "<div style='width:8px;height:8px;background-image:url(@ROOT@bg.png)'></div>"
        "<style>@font-face { font-family: gate; src: url(@ROOT@font.woff) } p.g { font-family: gate }</style>"
        "<p class=g>text</p>"
        "<link rel=stylesheet href=@ROOT@sheet.css>"
        "<link rel=preload as=script href=@ROOT@preload.js>"
        "<script src=@ROOT@classic.js></script>"
        "<script type=module src=@ROOT@module.js></script>"
        "<iframe src=@ROOT@frame.html></iframe>"
        "<iframe name=sink></iframe>"
        "<form action=@ROOT@form method=post target=sink><input name=q value=1></form>"
        "<video src=@ROOT@video.webm></video>"
        "<audio src=@ROOT@audio.ogg></audio>"
        "<video><source src=@ROOT@source.webm></video>"
        "<svg width=8 height=8><image href=@ROOT@svg.png width=8 height=8></image></svg>"
        "<video poster=@ROOT@poster.png></video>"
        "<video crossorigin><track default kind=subtitles src=@ROOT@track.vtt></video>"
        "<object data=@ROOT@object.html></object>"
        "<link rel=modulepreload href=@ROOT@modulepreload.js>"
        "<script>"
        "var gate = {};"
        "fetch('@ROOT@fetch').catch(function (e) { gate.fetch = e.name; });"
        "var x = new XMLHttpRequest(); x.open('GET', '@ROOT@xhr');"
        " x.onerror = function () { gate.xhr = 'error ' + x.status; }; x.send();"
        "var p = new XMLHttpRequest(); p.open('POST', '@ROOT@xhr-post');"
        " p.onerror = function () { gate.post = 'error ' + p.status; }; p.send('a=1');"
        "try { var s = new XMLHttpRequest(); s.open('GET', '@ROOT@xhr-sync', false); s.send(); gate.sync = s.status; }"
        " catch (e) { gate.sync = e.name; }"
        "import('@ROOT@import.js').catch(function (e) { gate.import = e.name; });"
        "var a = new Audio('@ROOT@new-audio.ogg'); a.onerror = function () { gate.audio = a.error.code; };"
        " a.play().catch(function () {});"
        "new FontFace('gate-face', 'url(@ROOT@font-face.woff)').load().catch(function () {});"
        "document.querySelector('video').onerror = function (e) { gate.video = e.target.error.code; };"
        "try { new WebSocket('@ROOT@socket'.replace('http:', 'ws:')); } catch (e) { gate.socket = e.name; }"
        "try { new Worker(URL.createObjectURL(new Blob([\"fetch('@ROOT@worker-fetch');"
        " importScripts('@ROOT@worker-import.js');\"]))); } catch (e) { gate.worker = e.name; }"
        "document.forms[0].submit();"
        "</script>";

    // What arrives for each initiator; each path is the document's root followed by it.
    const char* const Arrivals[] = {
        "img.png",      "bg.png",      "font.woff",        "sheet.css",   "preload.js",    "classic.js",
        "module.js",    "frame.html",  "form",             "video.webm",  "audio.ogg",     "source.webm",
        "svg.png",      "fetch",       "xhr",              "xhr-post",    "xhr-sync",      "import.js",
        "new-audio.ogg", "socket",     "worker-fetch",     "worker-import.js", "poster.png",  "track.vtt",
        "object.html",  "modulepreload.js", "font-face.woff",
    };

    class RequestGateTest : public scripting_tests::LoopbackPageFixture<RequestGateTest>
    {
    public:
        std::string Answer(const ServedRequest& request, bool)
        {
            const std::string& target = request.target;
            const auto ends = [&](const char* tail) {
                const std::string end(tail);
                return target.size() >= end.size() && target.compare(target.size() - end.size(), end.size(), end) == 0;
            };
            const char* type = ends(".js") ? "text/javascript" : ends(".html") ? "text/html" : "text/plain";
            return HttpResponse(200, "OK", {{"Content-Type", type}, {"Access-Control-Allow-Origin", "*"}},
                                ends(".js") ? "var loaded = 1;" : ends(".html") ? "<p>frame" : "data");
        }

    protected:
        // The markup of the loads with their root under the document's name.
        std::string LoadsOf(const std::string& document) const
        {
            std::string markup(Loads);
            const std::string root = server->Url("/" + document + "/");
            const std::string mark(RootMark);
            for (size_t at = markup.find(mark); at != std::string::npos; at = markup.find(mark, at + root.size()))
                markup.replace(at, mark.size(), root);
            return markup;
        }

        // What the document's script saw of its refused loads, as "name=outcome" joined by ",".
        std::string OutcomesIn(browser::Page* document)
        {
            browser::scripting::ScriptEngine::Window* framed = engine.FindWindowOfPage(document);
            if (framed == nullptr)
                return "no window";
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *framed,
                                    "typeof gate == 'undefined' ? 'none' : Object.keys(gate).sort().map(function (k) { return k + '=' + gate[k]; }).join()",
                                    "test");
            if (completion.threw)
                return "threw";
            const core::String text = javascript::ToString(engine.GetRuntime(), completion.value)->ToUtf8();
            return std::string(text.Data(), text.Length());
        }

        // Whether the page's one frame shows the path of the home server with a window of its own.
        bool FrameShows(const char* path)
        {
            browser::Page* frame = page->childFrames.Count() == 1 ? page->childFrames[0].page : nullptr;
            if (frame == nullptr || engine.FindWindowOfPage(frame) == nullptr)
                return false;
            const core::String address = frame->DocumentURL();
            return std::string(address.Data(), address.Length()) == server->Url(path);
        }

        // A new page whose one frame shows /frame-page.html, and script's f for the frame.
        void ShowFrame()
        {
            StartPageOver(false);
            page->LoadHTML("<iframe src=/frame-page.html></iframe>");
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            TurnUntil([&]() -> bool { return FrameShows("/frame-page.html"); }, std::chrono::seconds(20));
            ASSERT_TRUE(FrameShows("/frame-page.html"));
            Run("var f = document.querySelector('iframe')");
        }

        // The frame leaves its document as how says: "removed" (taken out of the page) or
        // "navigated" (to /next-page.html); any other way keeps it.
        void LeaveFrame(const std::string& how)
        {
            if (how == "removed")
            {
                Run("f.remove()");
            }
            else if (how == "navigated")
            {
                Run("f.src = '/next-page.html'");
                TurnUntil([&]() -> bool { return FrameShows("/next-page.html"); }, std::chrono::seconds(20));
                ASSERT_TRUE(FrameShows("/next-page.html"));
            }
        }

        // Whether the home server received a request for the target.
        bool Arrived(const std::string& target) const
        {
            for (const ServedRequest& request : server->Requests())
                if (request.target == target)
                    return true;
            return false;
        }
    };

    // The page's own loads, and those of five frames with no host of their own that the page makes.
    TEST_F(RequestGateTest, EveryInitiatorIsHeldToTheDocumentsAddressSpace)
    {
        const char* const documents[] = {"page", "srcdoc", "data", "blob", "blank", "js"};
        for (const bool publicPage : {false, true})
        {
            SCOPED_TRACE(publicPage ? "public page" : "loopback page");
            StartPageOver(publicPage);
            std::string frames = "var gateMarkup = {";
            for (const char* document : documents)
                frames += std::string(document) + ": \"" + StringLiteralText(LoadsOf(document)) + "\",";
            frames += "}; function frame(set) { var f = document.createElement('iframe'); set(f);"
                      " document.body.appendChild(f); return f; }"
                      "frame(function (f) { f.sandbox = 'allow-scripts allow-forms'; f.srcdoc = gateMarkup.srcdoc; });"
                      "frame(function (f) { f.src = 'data:text/html,' + encodeURIComponent(gateMarkup.data); });"
                      "frame(function (f) { f.src = URL.createObjectURL(new Blob([gateMarkup.blob], {type: 'text/html'})); });"
                      "var blank = frame(function () {}).contentDocument; blank.open(); blank.write(gateMarkup.blank);"
                      " blank.close();"
                      "frame(function (f) { f.src = 'javascript:parent.gateMarkup.js'; });";
            const std::string html = LoadsOf("page") + "<script>" + frames + "</script>";
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            const auto arrived = [this](const std::string& document, const char* load) {
                const std::string prefix = "/" + document + "/" + load;
                for (const ServedRequest& request : server->Requests())
                    if (request.target.compare(0, prefix.size(), prefix) == 0)
                        return true;
                return false;
            };
            const auto allArrived = [&] {
                for (const char* document : documents)
                    for (const char* load : Arrivals)
                        if (!arrived(document, load))
                            return false;
                return true;
            };
            // What a public page may not reach is refused at once; two seconds are plenty.
            TurnUntil(allArrived, std::chrono::seconds(publicPage ? 2 : 20));
            for (const char* document : documents)
                for (const char* load : Arrivals)
                    EXPECT_EQ(arrived(document, load), !publicPage) << document << " " << load;
            EXPECT_EQ(Warned("Local Network Access blocked"), publicPage);
            if (!publicPage)
                continue;
            // The refused loads fail as network errors do.
            EXPECT_EQ(OutcomesIn(page.Get()),
                      "audio=4,fetch=TypeError,import=TypeError,post=error 0,sync=NetworkError,video=4,xhr=error 0");
            const std::string own = OutcomesIn(page.Get());
            int framesWithLoads = 0;
            for (const browser::PageChildFrame& child : page->childFrames)
            {
                const std::string outcomes = child.page != nullptr ? OutcomesIn(child.page) : "none";
                if (outcomes == "none")
                    continue;
                ++framesWithLoads;
                const core::String address = child.page->DocumentURL();
                EXPECT_EQ(outcomes, own) << std::string(address.Data(), address.Length()).substr(0, 40);
            }
            EXPECT_EQ(framesWithLoads, 5);
        }
    }

    // A private address is refused as the loopback is, before anything is sent: XHR, a picture, media,
    // import() and fetch() to the local network, from the public page and from its sandboxed frame.
    TEST_F(RequestGateTest, APublicPageReachesNoPrivateAddress)
    {
        StartPageOver(true);
        const std::string loads = "<img src=http://10.1.2.3:9/img.png><video src=http://192.168.0.7:9/v.webm></video>"
                                  "<script>var x = new XMLHttpRequest(); x.open('POST', 'http://172.16.0.1:9/xhr');"
                                  " x.send('a'); import('http://10.9.9.9:9/m.js').catch(function () {});"
                                  " fetch('http://[fd00::1]:9/f').catch(function () {});</script>";
        const std::string html = loads + "<iframe sandbox=allow-scripts srcdoc=\"" + loads + "\"></iframe>";
        const uint64_t sentBefore = loader.RequestsSent();
        page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        TurnUntil([] { return false; }, std::chrono::seconds(1));
        EXPECT_EQ(loader.RequestsSent(), sentBefore);
        for (const char* address : {"http://10.1.2.3:9/img.png", "http://192.168.0.7:9/v.webm", "http://172.16.0.1:9/xhr",
                                    "http://10.9.9.9:9/m.js", "http://[fd00::1]:9/f"})
            EXPECT_TRUE(Warned(std::string("Local Network Access blocked the request for ") + address +
                               ": its address is in the local address space"))
                << address;
    }

    // One request of each initiator a document's script or markup may start, made in the document d
    // of a frame whose window's members kw script keeps; each asks for its own path under R. live: it reaches
    // the server while the frame shows d (the others are refused there too, or the engine has no
    // such request in this fixture: a layout-driven load of a frame without size, prefetch, icons,
    // pings, beacons, a link followed into a frame). Links and forms go to a frame of d, so that d
    // stays.
    struct Initiator
    {
        const char* path;
        bool live;
        const char* script;
    };
    const Initiator Initiators[] = {
        {"img-made", true, "d.createElement('img').src = R + 'img-made'"},
        {"img-in", true, "d.body.appendChild(d.createElement('img')).src = R + 'img-in'"},
        {"img-markup", true, "d.body.insertAdjacentHTML('beforeend', '<img src=' + R + 'img-markup>')"},
        {"picture", true, "d.body.insertAdjacentHTML('beforeend', '<picture><source srcset=' + R + 'picture><img></picture>')"},
        {"input-image", true, "d.body.insertAdjacentHTML('beforeend', '<input type=image src=' + R + 'input-image>')"},
        {"svg-image", true, "d.body.insertAdjacentHTML('beforeend', '<svg width=8 height=8><image href=' + R + 'svg-image width=8 height=8></image></svg>')"},
        {"audio-made", true, "var a = d.createElement('audio'); a.src = R + 'audio-made'; a.play().catch(() => 0)"},
        {"video-in", true, "d.body.appendChild(d.createElement('video')).src = R + 'video-in'"},
        {"source", true, "d.body.appendChild(d.createElement('video')).appendChild(d.createElement('source')).src = R + 'source'"},
        {"poster", true, "d.body.appendChild(d.createElement('video')).poster = R + 'poster'"},
        {"track", true, "d.body.insertAdjacentHTML('beforeend', '<video crossorigin><track default kind=subtitles src=' + R + 'track></video>')"},
        {"new-audio", true, "new kw.Audio(R + 'new-audio').play().catch(() => 0)"},
        {"new-image", true, "new kw.Image().src = R + 'new-image'"},
        {"script.js", true, "d.body.appendChild(d.createElement('script')).src = R + 'script.js'"},
        {"module.js", true, "var m = d.createElement('script'); m.type = 'module'; m.src = R + 'module.js'; d.body.appendChild(m)"},
        {"sheet.css", true, "var l = d.createElement('link'); l.rel = 'stylesheet'; l.href = R + 'sheet.css'; d.head.appendChild(l)"},
        {"import.css", true, "d.body.insertAdjacentHTML('beforeend', '<style>@import url(' + R + 'import.css);</style>')"},
        {"preload.js", true, "d.head.insertAdjacentHTML('beforeend', '<link rel=preload as=script href=' + R + 'preload.js>')"},
        {"modulepreload.js", true, "d.head.insertAdjacentHTML('beforeend', '<link rel=modulepreload href=' + R + 'modulepreload.js>')"},
        {"frame.html", true, "d.body.appendChild(d.createElement('iframe')).src = R + 'frame.html'"},
        {"object.html", true, "d.body.insertAdjacentHTML('beforeend', '<object data=' + R + 'object.html></object>')"},
        {"embed.html", true, "d.body.insertAdjacentHTML('beforeend', '<embed src=' + R + 'embed.html>')"},
        {"link", false, "d.body.insertAdjacentHTML('beforeend', '<iframe name=sink></iframe>');"
                       " var n = d.body.appendChild(d.createElement('a')); n.href = R + 'link'; n.target = 'sink';"
                       " n.ping = R + 'ping'; n.click()"},
        {"form", true, "d.body.insertAdjacentHTML('beforeend', '<form action=' + R + 'form method=post target=sink>"
                       "<input name=q value=1></form>'); d.forms[d.forms.length - 1].submit()"},
        {"fetch", true, "(0, kw.fetch)(R + 'fetch').catch(() => 0)"},
        {"xhr", true, "var x = new kw.XMLHttpRequest(); x.open('GET', R + 'xhr'); x.send()"},
        {"socket", true, "new kw.WebSocket(R.replace('http:', 'ws:') + 'socket')"},
        {"worker.js", true, "new kw.Worker(R + 'worker.js')"},
        {"font-face", true, "new kw.FontFace('f', 'url(' + R + 'font-face)').load().catch(() => 0)"},
        {"fonts-load", true, "d.head.insertAdjacentHTML('beforeend', '<style>@font-face { font-family: j; src: url(' + R + 'fonts-load) }</style>');"
                       " d.fonts.load('1em j').catch(() => 0)"},
        {"bg.png", false, "d.body.insertAdjacentHTML('beforeend', '<div style=\"width:8px;height:8px;background:url(' + R + 'bg.png)\"></div>')"},
        {"font.woff", false, "d.body.insertAdjacentHTML('beforeend', '<style>@font-face { font-family: h; src: url(' + R + 'font.woff) } p { font-family: h }</style><p>x')"},
        {"prefetch", false, "d.head.insertAdjacentHTML('beforeend', '<link rel=prefetch href=' + R + 'prefetch>')"},
        {"icon", false, "d.head.insertAdjacentHTML('beforeend', '<link rel=icon href=' + R + 'icon>')"},
        {"beacon", false, "kw.navigator.sendBeacon(R + 'beacon', 'a')"},
    };

    // A document its frame left starts no request, whatever starts it, nor do the workers of its
    // window: the frame removed (its page gone, or in the same task, before it goes) or navigated
    // to another document. The same
    // requests of the document while its frame shows it reach the server, and a request of the
    // page after them does.
    TEST_F(RequestGateTest, ALeftDocumentStartsNoRequest)
    {
        const char* const leavings[] = {"shown", "removed", "removed-in-task", "navigated"};
        for (const char* leaving : leavings)
        {
            SCOPED_TRACE(leaving);
            const std::string how(leaving);
            ASSERT_NO_FATAL_FAILURE(ShowFrame());
            Run(("var R = '" + server->Url("/" + how + "/") +
                 "', k = f.contentWindow, d = f.contentDocument, kw = {};"
                 " for (var name of ['Audio', 'Image', 'fetch', 'XMLHttpRequest', 'WebSocket', 'Worker', 'FontFace',"
                 " 'navigator']) kw[name] = k[name];").c_str());
            ASSERT_NO_FATAL_FAILURE(LeaveFrame(how));
            TurnUntil([] { return false; }, std::chrono::milliseconds(50));
            std::string loads = how == "removed-in-task" ? "f.remove();" : "";
            for (const Initiator& initiator : Initiators)
                loads += std::string("try { ") + initiator.script + " } catch (e) {}\n";
            Run(loads.c_str());
            const auto arrived = [this, &how](const char* path) { return Arrived("/" + how + "/" + path); };
            if (how == "shown")
            {
                TurnUntil(
                    [&] {
                        for (const Initiator& initiator : Initiators)
                            if (initiator.live && !arrived(initiator.path))
                                return false;
                        return true;
                    },
                    std::chrono::seconds(20));
                for (const Initiator& initiator : Initiators)
                {
                    if (initiator.live)
                    {
                        EXPECT_TRUE(arrived(initiator.path)) << initiator.path;
                    }
                }
                continue;
            }
            // Refused at once: what got through would arrive with the page's own request after it.
            Run("fetch(R + 'after')");
            TurnUntil([&] { return arrived("after"); }, std::chrono::seconds(20));
            TurnUntil([] { return false; }, std::chrono::milliseconds(500));
            EXPECT_TRUE(arrived("after"));
            for (const Initiator& initiator : Initiators)
                EXPECT_FALSE(arrived(initiator.path)) << initiator.path;
            EXPECT_FALSE(arrived("ping"));
        }
    }


    // Media elements of a document its frame left fetch nothing when the document is opened,
    // written and closed, whether they were in it before or the writing made them; while the frame
    // shows the document, the written ones fetch.
    TEST_F(RequestGateTest, ALeftDocumentsMediaFetchNothingWhenItIsWritten)
    {
        const struct
        {
            const char* path;
            bool written;
            const char* script;
        } writings[] = {
            {"audio-appended", false,
             "d.body.appendChild(d.createElement('audio')).src = R + 'audio-appended';"
             " d.open(); d.write('<p>w'); d.close()"},
            {"video-appended", false,
             "d.body.appendChild(d.createElement('video')).src = R + 'video-appended';"
             " d.open(); d.write('<p>w'); d.close()"},
            {"audio-written", true, "d.open(); d.write('<audio src=' + R + 'audio-written></audio>'); d.close()"},
            {"video-written", true, "d.open(); d.write('<video src=' + R + 'video-written></video>'); d.close()"},
            {"source-written", true,
             "d.open(); d.write('<video><source src=' + R + 'source-written></video>'); d.close()"},
            {"video-while-open", true,
             "d.open(); d.write('<body>'); d.body.appendChild(d.createElement('video')).src = R + 'video-while-open';"
             " d.close()"},
        };
        for (const char* leaving : {"shown", "removed", "navigated"})
        {
            SCOPED_TRACE(leaving);
            const std::string how(leaving);
            ASSERT_NO_FATAL_FAILURE(ShowFrame());
            Run(("var R = '" + server->Url("/" + how + "-media/") + "', d = f.contentDocument;").c_str());
            ASSERT_NO_FATAL_FAILURE(LeaveFrame(how));
            std::string script;
            for (const auto& writing : writings)
                script += std::string("try { ") + writing.script + " } catch (e) {}\n";
            Run(script.c_str());
            const auto arrived = [this, &how](const char* path) { return Arrived("/" + how + "-media/" + path); };
            Run("fetch(R + 'after')");
            TurnUntil(
                [&] {
                    if (!arrived("after"))
                        return false;
                    for (const auto& writing : writings)
                        if (how == "shown" && writing.written && !arrived(writing.path))
                            return false;
                    return true;
                },
                std::chrono::seconds(20));
            TurnUntil([] { return false; }, std::chrono::milliseconds(300));
            EXPECT_TRUE(arrived("after"));
            for (const auto& writing : writings)
            {
                if (how != "shown")
                {
                    EXPECT_FALSE(arrived(writing.path)) << writing.path;
                }
                else if (writing.written)
                {
                    EXPECT_TRUE(arrived(writing.path)) << writing.path;
                }
            }
        }
    }

    // The same for workers of their own thread, as the browser runs them: a left document's
    // Worker constructor throws a TypeError and nothing is fetched, while a shown document's worker
    // fetches its script.
    TEST_F(RequestGateTest, ALeftDocumentStartsNoWorkerOfItsOwnThread)
    {
        auto scheduler = std::make_unique<javascript::AgentScheduler>(1, uint64_t(4) << 20);
        engine.agentScheduler = scheduler.get();
        for (const char* leaving : {"shown", "removed", "navigated"})
        {
            SCOPED_TRACE(leaving);
            const std::string how(leaving);
            ASSERT_NO_FATAL_FAILURE(ShowFrame());
            Run(("var R = '" + server->Url("/" + how + "-thread/") + "', FrameWorker = f.contentWindow.Worker;").c_str());
            ASSERT_NO_FATAL_FAILURE(LeaveFrame(how));
            const auto arrived = [this, &how](const char* path) { return Arrived("/" + how + "-thread/" + path); };
            Run("var made; try { new FrameWorker(R + 'worker.js'); made = 'made'; } catch (e) { made = e.name; }"
                " fetch(R + 'after')");
            TurnUntil([&] { return arrived("after") && (how != "shown" || arrived("worker.js")); },
                      std::chrono::seconds(20));
            TurnUntil([] { return false; }, std::chrono::milliseconds(300));
            EXPECT_TRUE(arrived("after"));
            EXPECT_EQ(arrived("worker.js"), how == "shown");
            EXPECT_EQ(Describe(Run("made")), how == "shown" ? "made" : "TypeError");
        }
        engine.TerminateParallelWorkers(nullptr);
        if (browser::scripting::ParallelAgentList* agents = engine.ParallelAgents())
            agents->WaitAll();
        engine.agentScheduler = nullptr;
    }
}
}
