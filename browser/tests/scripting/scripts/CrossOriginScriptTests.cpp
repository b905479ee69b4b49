// Classic scripts of another origin, from loopback servers of two ports of 127.0.0.1 and of
// 127.0.0.2: fetched without CORS (also through a redirect either way) they run, but what they
// throw reaches the page muted, as "Script error." with no place and a null error, in onerror, the
// error event and the console, at their evaluation and in their callbacks; with crossorigin and
// an approving server they report in full, without its approval they do not load. A same-origin
// script reports in full. A "nosniff" response runs only with a JavaScript MIME type, and one of a
// picture, audio, video or CSV type never runs. A worker's import of another origin is muted too.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace cross_origin_script_tests
{
namespace
{
    using browser::test::HttpResponse;
    using browser::test::ServedRequest;

    // The last part of 127.0.0.N for the server of another site.
    constexpr uint8_t OtherSiteHost = 2;
    constexpr int SettleTurns = 2000;

    // Records what the window's onerror and error listeners get, each as its five parts joined by
    // "|" (an object error as JSON, an Error as its text, texts to their first line); the script
    // element's own load and error events are logged too.
    constexpr const char* Recorder =
        "var log = [];"
        "function show(v) { return v === null ? 'null' : v instanceof Error ? String(v) :"
        " typeof v === 'object' ? JSON.stringify(v) : String(v); }"
        "function first(m) { return String(m).split('\\n')[0]; }"
        "window.onerror = function (m, s, l, c, e) {"
        " log.push(['onerror', first(m), s, l, c, first(show(e))].join('|')); };"
        "window.addEventListener('error', function (e) {"
        " log.push(['event', first(e.message), e.filename, e.lineno, e.colno, first(show(e.error))].join('|')); });";

    constexpr const char* MutedOnError = "onerror|Script error.||0|0|null";
    constexpr const char* MutedEvent = "event|Script error.||0|0|null";

    class CrossOriginScriptTest : public scripting_tests::LoopbackPageFixture<CrossOriginScriptTest>
    {
    public:
        std::string Answer(const ServedRequest& request, bool crossOrigin)
        {
            const std::string target = request.target.substr(0, request.target.find('?'));
            const auto typed = [](const char* type, const std::string& body) {
                return HttpResponse(200, "OK", {{"Content-Type", type}}, body);
            };
            if (target == "/token")
                return typed("text/html", "victimtoken_XYZ123;");
            if (target == "/syntax")
                return typed("text/html", "victimsyntax_Q secretword_W");
            if (target == "/throw.js")
                return typed("text/javascript", "throw {account: 'alice'};");
            if (target == "/timer.js")
                return typed("text/javascript", "setTimeout(function () { victimtimer_ABC; }, 0);"
                                                "setTimeout(function () { throw {account: 'bob'}; }, 0);");
            if (target == "/string-timer.js")
                return typed("text/javascript", "setTimeout('victimstring_T;', 0);");
            if (target == "/handler.js")
                return typed("text/javascript",
                             "document.body.addEventListener('click', function () { victimhandler_DEF; });");
            if (target == "/reject.js")
                return typed("text/javascript", "Promise.reject(new Error('victimreject_R'));"
                                                "(async function () { victimasync_S; })();");
            if (target == "/open.js")
                return HttpResponse(200, "OK",
                                    {{"Content-Type", "text/javascript"}, {"Access-Control-Allow-Origin", "*"}},
                                    "opentoken_1;");
            if (target == "/hidden.js")
                return typed("text/javascript", "throw new Error('secret');");
            if (target == "/define.js")
                return HttpResponse(200, "OK",
                                    {{"Content-Type", "text/javascript"}, {"Access-Control-Allow-Origin", "*"}},
                                    "definetoken_3;\nfunction thrower() { victimdefine_D; }");
            if (target == "/own.js")
                return typed("text/javascript", "owntoken_2;");
            // "out" leaves for the other origin, "back" returns to the page's own.
            if (target == "/out" && !crossOrigin)
                return HttpResponse(302, "Found", {{"Location", other->Url("/token")}});
            if (target == "/back" && crossOrigin)
                return HttpResponse(302, "Found", {{"Location", server->Url("/token")}});
            // "round" leaves the page's origin and comes back to it.
            if (target == "/round" && !crossOrigin)
                return HttpResponse(302, "Found", {{"Location", other->Url("/back")}});
            // "/typed/image_png" is served as "image/png", and so on.
            if (target.compare(0, 7, "/typed/") == 0)
            {
                std::string type = target.substr(7);
                type[type.find('_')] = '/';
                return typed(type.c_str(), "log.push('ran " + type + "');");
            }
            if (target == "/sniff-plain.js")
                return HttpResponse(200, "OK", {{"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}},
                                    "log.push('ran plain');");
            if (target == "/sniff-none.js")
                return HttpResponse(200, "OK", {{"X-Content-Type-Options", "NoSniff, other"}},
                                    "log.push('ran untyped');");
            if (target == "/sniff-js.js")
                return HttpResponse(200, "OK",
                                    {{"Content-Type", "text/javascript; charset=utf-8"},
                                     {"X-Content-Type-Options", "nosniff"}},
                                    "log.push('ran js');");
            return HttpResponse(404, "Not Found", {}, "");
        }

    protected:
        void SetUp() override
        {
            LoopbackPageFixture::SetUp();
            otherSite = std::make_unique<browser::test::ScriptedHttpServer>(
                [this](const ServedRequest& request) { return Answer(request, true); }, OtherSiteHost);
            Run(Recorder);
        }

        void Turn()
        {
            engine.RunDueTasks();
            loader.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        // Turns of the event loop until the page's expression is true; the log then.
        std::string Settle(const char* until)
        {
            for (int turn = 0; turn < SettleTurns && !Run(until).AsBoolean(); ++turn)
                Turn();
            return Describe(Run("log.join()"));
        }

        // Inserts a script element for the URL (with the crossorigin value unless null) and turns
        // the loop until it loaded or failed and, when it loaded, reported as many errors as asked.
        std::string Inserted(const std::string& url, const char* crossorigin = nullptr, int errors = 1)
        {
            std::string script = "var s = document.createElement('script');";
            if (crossorigin != nullptr)
                script += std::string("s.setAttribute('crossorigin', '") + crossorigin + "');";
            script += "s.src = '" + url + "'; s.onload = () => log.push('load');"
                      "s.onerror = () => log.push('element error'); document.body.appendChild(s);";
            Run(script.c_str());
            const std::string until = "log.includes('element error') || (log.includes('load') && "
                                      "log.filter(e => e.startsWith('event')).length >= " +
                                      std::to_string(errors) + ")";
            return Settle(until.c_str());
        }

        // Loads a document whose parser meets a script of the URL, which logs "element error" when it
        // fails, and turns the loop until the expression is true; the log then.
        std::string ParsedScript(const std::string& url, const char* until)
        {
            const std::string markup = std::string("<script>") + Recorder + "</script><script src=\"" + url +
                                       "\" onerror=\"log.push('element error')\"></script>";
            page->LoadHTML(core::StringView(markup.data(), markup.data() + markup.size()));
            window = engine.FindWindowOfPage(page.Get());
            if (window == nullptr)
                return "no window";
            return Settle(until);
        }

        // Whether any console message says the text, in its text or its source.
        bool ConsoleSays(const std::string& part) const
        {
            for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
                if (std::string(message.text.Data(), message.text.Length()).find(part) != std::string::npos ||
                    std::string(message.source.Data(), message.source.Length()).find(part) != std::string::npos)
                    return true;
            return false;
        }

        std::unique_ptr<browser::test::ScriptedHttpServer> otherSite;
    };

    // What another origin's script throws at its evaluation reaches the page muted: the token it
    // read (or failed to parse), its URL, line and column and the value it threw appear nowhere,
    // also when the parser ran the script and when a redirect took it from or to the page's origin,
    // or away and back.
    TEST_F(CrossOriginScriptTest, AnotherOriginsScriptReportsItsErrorsMuted)
    {
        const std::string muted = std::string(MutedOnError) + "," + MutedEvent + ",load";
        const struct
        {
            std::string url;
            std::string secret;
        } cases[] = {
            {other->Url("/token"), "victimtoken"},
            {otherSite->Url("/token"), "victimtoken"},
            {other->Url("/throw.js"), "alice"},
            {otherSite->Url("/throw.js"), "alice"},
            {other->Url("/syntax"), "secretword"},
            {server->Url("/out"), "victimtoken"},
            {other->Url("/back"), "victimtoken"},
            {server->Url("/round"), "victimtoken"},
        };
        for (const auto& c : cases)
        {
            Run("log = [];");
            EXPECT_EQ(Inserted(c.url), muted) << c.url;
            EXPECT_FALSE(ConsoleSays(c.secret)) << c.url;
            EXPECT_FALSE(ConsoleSays(c.url)) << c.url;
            EXPECT_TRUE(ConsoleSays("Uncaught Script error.")) << c.url;
        }
        // The parser's own script.
        const std::string markup = std::string("<script>") + Recorder + "</script><script src=\"" +
                                   otherSite->Url("/token") + "\" onload=\"log.push('load')\"></script>";
        page->LoadHTML(core::StringView(markup.data(), markup.data() + markup.size()));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Settle("log.includes('load')"), muted);
        EXPECT_FALSE(ConsoleSays("victimtoken"));
        // A blocking fetch (the engine has no background loader) is muted alike.
        engine.resourceLoader = nullptr;
        Run("log = [];");
        EXPECT_EQ(Inserted(other->Url("/throw.js?blocking")), muted);
        EXPECT_FALSE(ConsoleSays("alice"));
    }

    // A function such a script left behind, called later from a timer or an event, is muted too,
    // and so is timer text it queued, and a promise it rejects unhandled goes unannounced; the page's own callback and promise are
    // reported in full.
    TEST_F(CrossOriginScriptTest, TheCallbacksOfAnotherOriginsScriptReportMuted)
    {
        EXPECT_EQ(Inserted(other->Url("/timer.js"), nullptr, 2),
                  std::string("load,") + MutedOnError + "," + MutedEvent + "," + MutedOnError + "," + MutedEvent);
        EXPECT_FALSE(ConsoleSays("victimtimer"));
        EXPECT_FALSE(ConsoleSays("bob"));
        // So is the text of a timer it queued; the page's own timer text is not.
        Run("log = [];");
        EXPECT_EQ(Inserted(other->Url("/string-timer.js")), std::string("load,") + MutedOnError + "," + MutedEvent);
        EXPECT_FALSE(ConsoleSays("victimstring"));
        Run("log = []; setTimeout('pagestring_U;', 0);");
        EXPECT_EQ(Settle("log.length >= 2"), "onerror|Uncaught ReferenceError: pagestring_U is not defined|" +
                                                 server->Url("/page.html") + "|0|0|ReferenceError: pagestring_U is not defined,"
                                                 "event|Uncaught ReferenceError: pagestring_U is not defined|" +
                                                 server->Url("/page.html") + "|0|0|ReferenceError: pagestring_U is not defined");
        Run("log = [];");
        EXPECT_EQ(Inserted(otherSite->Url("/handler.js"), nullptr, 0), "load");
        Run("log = []; document.body.click();"
            "setTimeout(function () { throw {account: 'carol'}; }, 0);");
        const std::string settled = Settle("log.length >= 4");
        EXPECT_EQ(settled.rfind(std::string(MutedOnError) + "," + MutedEvent + ",onerror|", 0), 0u) << settled;
        EXPECT_NE(settled.find("|{\"account\":\"carol\"},event|"), std::string::npos) << settled;
        const std::string carol = "|{\"account\":\"carol\"}";
        EXPECT_EQ(settled.substr(settled.size() - carol.size()), carol) << settled;
        EXPECT_FALSE(ConsoleSays("victimhandler"));
        // What it rejects and leaves unhandled is not announced (the event would give the promise).
        Run("log = []; window.addEventListener('unhandledrejection', e => log.push('rejection'));");
        EXPECT_EQ(Inserted(other->Url("/reject.js"), nullptr, 0), "load");
        for (int turn = 0; turn < 20; ++turn)
            Turn();
        Run("Promise.reject(new Error('own')); setTimeout(() => log.push('later'), 0);");
        EXPECT_EQ(Settle("log.includes('later')"), "load,rejection,later");
        EXPECT_FALSE(ConsoleSays("victimreject"));
        EXPECT_FALSE(ConsoleSays("victimasync"));
        EXPECT_TRUE(ConsoleSays("Uncaught (in promise) Script error."));
    }

    // crossorigin with a server that approves gives the whole report; without its approval the
    // script does not load. A same-origin script reports in full without asking.
    TEST_F(CrossOriginScriptTest, ACORSApprovedOrSameOriginScriptReportsInFull)
    {
        const struct
        {
            std::string url;
            const char* crossorigin;
            const char* token;
        } cases[] = {
            {other->Url("/open.js"), "anonymous", "opentoken_1"},
            {otherSite->Url("/open.js"), "", "opentoken_1"},
            {server->Url("/own.js"), nullptr, "owntoken_2"},
            {server->Url("/own.js?anonymous"), "anonymous", "owntoken_2"},
        };
        for (const auto& c : cases)
        {
            Run("log = [];");
            const std::string message = std::string("Uncaught ReferenceError: ") + c.token + " is not defined";
            const std::string error = std::string("ReferenceError: ") + c.token + " is not defined";
            EXPECT_EQ(Inserted(c.url, c.crossorigin),
                      "onerror|" + message + "|" + c.url + "|1|1|" + error + ",event|" + message + "|" + c.url +
                          "|1|1|" + error + ",load")
                << c.url;
        }
        for (const char* crossorigin : {"anonymous", "use-credentials"})
        {
            Run("log = [];");
            EXPECT_EQ(Inserted(other->Url("/token"), crossorigin), "element error") << crossorigin;
            EXPECT_TRUE(ConsoleSays("CORS blocked the script " + other->Url("/token"))) << crossorigin;
            EXPECT_FALSE(ConsoleSays("victimtoken")) << crossorigin;
        }
        // "*" lets no request with credentials through.
        Run("log = [];");
        EXPECT_EQ(Inserted(other->Url("/open.js"), "use-credentials"), "element error");
        // A blocking fetch asks and checks alike.
        engine.resourceLoader = nullptr;
        Run("log = [];");
        EXPECT_EQ(Inserted(other->Url("/token?blocking"), "anonymous"), "element error");
        Run("log = [];");
        EXPECT_NE(Inserted(other->Url("/open.js?blocking"), "anonymous").find("event|Uncaught ReferenceError: opentoken_1"),
                  std::string::npos);
    }

    // A response that says "nosniff" runs only with a JavaScript MIME type; without one (or with
    // no type at all) the element gets its error event and the console says why.
    TEST_F(CrossOriginScriptTest, ANosniffResponseRunsOnlyWithAJavaScriptType)
    {
        const struct
        {
            std::string url;
            const char* expected;
        } cases[] = {
            {other->Url("/sniff-plain.js"), "element error"},
            {server->Url("/sniff-plain.js"), "element error"},
            {server->Url("/sniff-none.js"), "element error"},
            {other->Url("/sniff-js.js"), "ran js,load"},
            {server->Url("/sniff-js.js"), "ran js,load"},
        };
        for (const auto& c : cases)
        {
            Run("log = [];");
            EXPECT_EQ(Inserted(c.url, nullptr, 0), c.expected) << c.url;
        }
        EXPECT_TRUE(ConsoleSays("Refused to run the script " + other->Url("/sniff-plain.js") +
                                ": its MIME type (\"text/plain\") is not a JavaScript MIME type"));
        // The parser's own script is refused alike.
        EXPECT_EQ(ParsedScript(otherSite->Url("/sniff-plain.js"), "log.includes('element error') || log.includes('ran plain')"),
                  "element error");
        // And so is a blocking fetch's.
        engine.resourceLoader = nullptr;
        Run("log = [];");
        EXPECT_EQ(Inserted(other->Url("/sniff-plain.js?blocking"), nullptr, 0), "element error");
        Run("log = [];");
        EXPECT_EQ(Inserted(other->Url("/sniff-js.js?blocking"), nullptr, 0), "ran js,load");
    }

    // A worker's importScripts of another origin's script without CORS is muted: what the script
    // throws reaches the worker's try/catch as a NetworkError, and uncaught it reaches the worker's
    // onerror and the page's Worker.onerror as "Script error." with no place and no error. The
    // same script of the worker's own origin reports in full.
    TEST_F(CrossOriginScriptTest, AWorkersImportOfAnotherOriginIsMuted)
    {
        const auto outcome = [this](const std::string& url) {
            const std::string worker =
                "var u = '" + url + "';"
                "try { importScripts(u); } catch (e) {"
                " postMessage(['caught', e instanceof DOMException, e.name, String(e.message).includes('secret')].join('|')); }"
                "self.onerror = function (m, s, l, c, e) {"
                " postMessage(['self', String(m).split('\\\\n')[0], s, l, c, e === null ? 'null' : String(e)].join('|')); };"
                "importScripts(u);";
            const std::string page = "log = []; var w = new Worker(URL.createObjectURL(new Blob([\"" + worker +
                                     "\"]))); w.onmessage = function (e) { log.push(e.data); };"
                                     "w.onerror = function (e) { e.preventDefault();"
                                     " log.push(['worker', e.message.split('\\n')[0], e.filename, e.lineno, e.colno].join('|')); };";
            Run(page.c_str());
            return Settle("log.some(function (e) { return e.startsWith('worker'); })");
        };
        for (const std::string& url : {other->Url("/hidden.js"), otherSite->Url("/hidden.js")})
        {
            EXPECT_EQ(outcome(url), "caught|true|NetworkError|false,self|Script error.||0|0|null,"
                                    "worker|Script error.||0|0")
                << url;
            EXPECT_FALSE(ConsoleSays("Error: secret")) << url;
        }
        const std::string own = server->Url("/hidden.js");
        EXPECT_EQ(outcome(own), "caught|false|Error|true,self|Uncaught Error: secret|" + own + "|1|7|Error: secret,"
                                "worker|Uncaught Error: secret|" + own + "|1|7");
    }

    // A response of a picture, audio, video or CSV type never runs as a script, nosniff or not, of
    // the page's origin or another's, nor as a module; the console says why. A plain-text one
    // without nosniff still runs as a classic script.
    TEST_F(CrossOriginScriptTest, AScriptOfAPictureAudioVideoOrCSVTypeNeverRuns)
    {
        for (const char* type : {"image_png", "audio_mpeg", "video_mp4", "text_csv", "Image_SVG+xml", "text_CSV"})
            for (const auto* host : {server.get(), otherSite.get()})
            {
                const std::string url = host->Url(std::string("/typed/") + type);
                Run("log = [];");
                EXPECT_EQ(Inserted(url, nullptr, 0), "element error") << url;
                EXPECT_TRUE(ConsoleSays("Refused to run the script " + url)) << url;
            }
        Run("log = [];");
        EXPECT_EQ(Inserted(server->Url("/typed/text_plain"), nullptr, 0), "ran text/plain,load");
        // Nor does a module of such a type.
        for (const char* type : {"image_png", "text_csv"})
        {
            const std::string module = "log = []; var m = document.createElement('script'); m.type = 'module';"
                                       "m.src = '" + server->Url(std::string("/typed/") + type) + "';"
                                       "m.onload = () => log.push('load'); m.onerror = () => log.push('element error');"
                                       "document.body.appendChild(m);";
            Run(module.c_str());
            EXPECT_EQ(Settle("log.includes('element error') || log.includes('load')"), "element error") << type;
            EXPECT_TRUE(ConsoleSays("Failed to load the module " + server->Url(std::string("/typed/") + type) +
                                    ": its MIME type"))
                << type;
        }
        // The parser's own script is refused alike.
        EXPECT_EQ(ParsedScript(otherSite->Url("/typed/image_gif"),
                               "log.includes('element error') || log.includes('ran image/gif')"),
                  "element error");
    }

    // Muting follows each response: a URL first run without CORS, muted, then with crossorigin and
    // the server's approval reports in full the second time, and so does the function that run
    // defined; the function the first run defined stays muted.
    TEST_F(CrossOriginScriptTest, MutingFollowsTheResponseNotTheURL)
    {
        const std::string url = other->Url("/define.js");
        const auto full = [&](const std::string& token, int line, int column) {
            const std::string message = "Uncaught ReferenceError: " + token + " is not defined";
            const std::string place = "|" + url + "|" + std::to_string(line) + "|" + std::to_string(column) + "|";
            const std::string error = "ReferenceError: " + token + " is not defined";
            return "onerror|" + message + place + error + ",event|" + message + place + error;
        };
        Run("log = [];");
        EXPECT_EQ(Inserted(url), std::string(MutedOnError) + "," + MutedEvent + ",load");
        Run("var kept = thrower; log = [];");
        EXPECT_EQ(Inserted(url, "anonymous"), full("definetoken_3", 1, 1) + ",load");
        Run("log = []; setTimeout(kept, 0);");
        EXPECT_EQ(Settle("log.length >= 2"), std::string(MutedOnError) + "," + MutedEvent);
        Run("log = []; setTimeout(thrower, 0);");
        EXPECT_EQ(Settle("log.length >= 2"), full("victimdefine_D", 2, 22));
        // A run without CORS after the approved one is muted again.
        Run("log = [];");
        EXPECT_EQ(Inserted(url), std::string(MutedOnError) + "," + MutedEvent + ",load");
    }
}
}
