// The page runner's account of a page that gives no report: a stall seen once in a loaded run must
// say, in that run's own result, what the page was waiting for. And the pages of a runner given the
// engine's fonts measure with them, web fonts and canvas text (a worker's too) included.

#include "core/Exception.h"
#include "veskarind/wpt/WptFonts.h"
#include "veskarind/wpt/WptPageRun.h"
#include "core/tests/TestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace wpt_page_run_tests
{
namespace
{
    using namespace veskarind::wpt;

    TEST(WptPageRun, APageWithoutAReportSaysWhatItWaitedFor)
    {
        // After the load, the page logs a line and asks for a script the server never answers.
        vyr::test::HttpTestServer server([](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/stall.js")
                exchange.StallUntilClientCloses(5000);
            else if (request.target == "/plain.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, "<!DOCTYPE html><p>No harness here.");
            else
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<!DOCTYPE html><script>onload = function () { setTimeout(function () {"
                                 " console.log('asking for the script');"
                                 " var s = document.createElement('script'); s.src = '/stall.js';"
                                 " document.head.appendChild(s); }, 0); };</script>");
        });
        PageRunner runner;
        std::string told;
        int calls = 0;
        runner.onStall = [&](const std::string& account) {
            told = account;
            ++calls;
        };
        const FileResult result = runner.Run(server.Url("/page.html"), "/page.html", 1500);

        EXPECT_EQ(result.outcome, Outcome::Timeout);
        EXPECT_FALSE(result.hasReport);
        const size_t firstEnd = result.note.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << result.note;
        EXPECT_EQ(result.note.substr(0, firstEnd), "No report came in time.");
        // The note's account is what the host was told before the page was ended.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result.note.substr(firstEnd + 1), told);
        for (const char* part : {"Requests: 0 queued, 1 running", "The page had a fetch on its way",
                                 "console: asking for the script", "/stall.js"})
            EXPECT_NE(told.find(part), std::string::npos) << part << " is not in:\n" << told;

        // The account starts afresh with each run.
        calls = 0;
        const FileResult plain = runner.Run(server.Url("/plain.html"), "/plain.html", 200);
        EXPECT_EQ(plain.outcome, Outcome::Timeout);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(told.find("asking for the script"), std::string::npos) << told;
        EXPECT_NE(told.find("The page had no fetch on its way"), std::string::npos) << told;
    }

    // The page's widths, "name=value;..." in its one subtest's message, by name.
    std::map<std::string, double> ReportedWidths(const FileResult& result)
    {
        std::map<std::string, double> widths;
        if (result.report.subtests.size() != 1)
            return widths;
        std::istringstream fields(result.report.subtests[0].message);
        std::string field;
        while (std::getline(fields, field, ';'))
        {
            const size_t equals = field.find('=');
            if (equals != std::string::npos)
                widths[field.substr(0, equals)] = std::strtod(field.c_str() + equals + 1, nullptr);
        }
        return widths;
    }

    TEST(WptPageRun, PagesMeasureWithTheEngineFontsAndTheirWebFonts)
    {
        // The web font is the file the engine's monospace family is made of, under a name of its own,
        // so that text in it must measure as the same text in monospace does.
        const std::string fontPath = std::string(WPT_ENGINE_ASSETS) + "/Fonts/Fira Mono/FiraMono-Regular.ttf";
        std::ifstream fontFile(fontPath, std::ios::binary);
        ASSERT_TRUE(fontFile) << fontPath;
        const std::string font((std::istreambuf_iterator<char>(fontFile)), std::istreambuf_iterator<char>());
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/web.ttf")
            {
                exchange.Respond(200, {{"Content-Type", "font/ttf"}}, font);
                return;
            }
            exchange.Respond(
                200, {{"Content-Type", "text/html"}},
                "<!DOCTYPE html><style>@font-face { font-family: Web; src: url(/web.ttf); }"
                " span { font: 20px sans-serif; } .web { font-family: Web, sans-serif; } .mono { font-family: monospace; }"
                "</style><span id=i>iiiiiiiiii</span><br><span id=m>MMMMMMMMMM</span><br>"
                "<span id=web class=web>iiiiiiiiii</span><br><span id=mono class=mono>iiiiiiiiii</span>"
                "<canvas id=c></canvas><script>"
                "function width(id) { return document.getElementById(id).getBoundingClientRect().width; }"
                "document.fonts.load('20px Web').then(function () {"
                " var c = document.getElementById('c').getContext('2d');"
                " c.font = '20px sans-serif'; var ci = c.measureText('iiiiiiiiii').width, cm = c.measureText('MMMMMMMMMM').width;"
                " c.font = '20px Web'; var cweb = c.measureText('iiiiiiiiii').width;"
                " c.font = '20px monospace'; var cmono = c.measureText('iiiiiiiiii').width;"
                // A worker's canvas measures on the worker's thread.
                " var worker = new Worker(URL.createObjectURL(new Blob(['onmessage = function () {"
                "  var c = new OffscreenCanvas(10, 10).getContext(\\'2d\\'); c.font = \\'20px sans-serif\\';"
                "  var i = c.measureText(\\'iiiiiiiiii\\').width; c.font = \\'20px monospace\\';"
                "  postMessage(\\';wi=\\' + i + \\';wmono=\\' + c.measureText(\\'iiiiiiiiii\\').width); };'])));"
                " worker.onmessage = function (event) {"
                " __veskarindWptReport(JSON.stringify({status: 0, message: null, tests: [{name: 'widths', status: 0,"
                "  message: 'i=' + width('i') + ';m=' + width('m') + ';web=' + width('web') + ';mono=' + width('mono') +"
                "  ';ci=' + ci + ';cm=' + cm + ';cweb=' + cweb + ';cmono=' + cmono + event.data}]})); };"
                " worker.postMessage(0); });"
                "</script>");
        });
        EngineFonts fonts(WPT_ENGINE_ASSETS);
        PageRunner runner;
        runner.fontCache = &fonts.Cache();
        // Twice: each load measures with its own copy of the one cache, and the first page's web font
        // stays the first page's.
        for (int run = 0; run < 2; ++run)
        {
            const FileResult result = runner.Run(server.Url("/page.html"), "/page.html", 10000);
            ASSERT_TRUE(result.hasReport) << result.note;
            std::map<std::string, double> w = ReportedWidths(result);
            ASSERT_EQ(w.size(), 10u) << result.report.subtests[0].message;
            // The fixed measurer gives every character half an em: 100 px for either run of ten.
            EXPECT_LT(w["i"], 0.5 * w["m"]) << result.report.subtests[0].message;
            EXPECT_GT(w["m"], 100) << result.report.subtests[0].message;
            EXPECT_NEAR(w["web"], w["mono"], 0.01) << result.report.subtests[0].message;
            // A monospaced face: its i is far wider than the default face's.
            EXPECT_GT(w["web"], w["i"] + 20) << result.report.subtests[0].message;
            // Canvas text measures with the page's fonts and web fonts too.
            EXPECT_NEAR(w["ci"], w["i"], 1) << result.report.subtests[0].message;
            EXPECT_NEAR(w["cm"], w["m"], 1) << result.report.subtests[0].message;
            EXPECT_NEAR(w["cweb"], w["cmono"], 0.01) << result.report.subtests[0].message;
            EXPECT_NEAR(w["cweb"], w["web"], 1) << result.report.subtests[0].message;
            // And a worker's canvas with its own copy of the page's fonts.
            EXPECT_NEAR(w["wi"], w["ci"], 0.01) << result.report.subtests[0].message;
            EXPECT_NEAR(w["wmono"], w["cmono"], 0.01) << result.report.subtests[0].message;
        }
    }

    // A page's video loads and plays in the runner as in a tab: a muted element with preload=auto
    // reaches its metadata and enough data, plays to its end and reports the events on its way.
    TEST(WptPageRun, PagesPlayTheirVideos)
    {
        const std::vector<uint8_t> video = core::test::ReadDataFile("../../browser/tests/data/media/colours.webm");
        ASSERT_FALSE(video.empty());
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/media/colours.webm")
            {
                exchange.Respond(200, {{"Content-Type", "video/webm"}}, std::string(video.begin(), video.end()));
                return;
            }
            exchange.Respond(
                200, {{"Content-Type", "text/html"}},
                "<!DOCTYPE html><video id=v muted preload=auto src=/media/colours.webm></video><script>"
                "var v = document.getElementById('v'), seen = [];"
                "['loadstart', 'loadedmetadata', 'loadeddata', 'canplaythrough', 'playing', 'ended', 'error']"
                ".forEach(function (type) { v.addEventListener(type, function () { seen.push(type); }); });"
                "v.oncanplaythrough = function () { v.oncanplaythrough = null; v.play(); };"
                "v.onended = function () {"
                " __veskarindWptReport(JSON.stringify({status: 0, message: null, tests: [{name: 'video', status: 0,"
                "  message: seen.join(' ') + ' | ' + v.readyState + ' ' + (v.currentTime === v.duration) +"
                "  ' ' + (v.error === null)}]})); };"
                "</script>");
        });
        PageRunner runner;
        const FileResult result = runner.Run(server.Url("/page.html"), "/page.html", 10000);
        ASSERT_TRUE(result.hasReport) << result.note;
        ASSERT_EQ(result.report.subtests.size(), 1u);
        EXPECT_EQ(result.report.subtests[0].message,
                  "loadstart loadedmetadata loadeddata canplaythrough playing ended | 4 true true");
    }

    // A page's load waits for its pictures, whose decoding pool runs below normal priority: a busy
    // machine may leave it unscheduled for seconds. The runner's own thread decodes what the pool
    // has not taken, so a runner whose pool never runs (none here) still loads the page.
    TEST(WptPageRun, APageLoadsItsPicturesThoughTheDecodingPoolNeverRuns)
    {
        const std::vector<uint8_t> picture = core::test::ReadDataFile("../../vyr/tests/data/png/rgb8.png");
        ASSERT_FALSE(picture.empty());
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target.rfind("/picture.png", 0) == 0)
            {
                exchange.Respond(200, {{"Content-Type", "image/png"}}, std::string(picture.begin(), picture.end()));
                return;
            }
            exchange.Respond(200, {{"Content-Type", "text/html"}},
                             "<!DOCTYPE html><img id=a src=/picture.png><img id=b src=/picture.png?second><script>"
                             "onload = function () {"
                             " var a = document.getElementById('a'), b = document.getElementById('b');"
                             " __veskarindWptReport(JSON.stringify({status: 0, message: null, tests: [{name: 'pictures',"
                             "  status: 0, message: a.complete + ' ' + a.naturalWidth + 'x' + a.naturalHeight + ' ' +"
                             "  b.complete + ' ' + b.naturalWidth}]})); };"
                             "</script>");
        });
        for (const uint32_t threads : {0u, 2u})
        {
            PageRunner runner(threads);
            const FileResult result = runner.Run(server.Url("/page.html"), "/page.html", 5000);
            ASSERT_TRUE(result.hasReport) << threads << " threads: " << result.note;
            ASSERT_EQ(result.report.subtests.size(), 1u);
            EXPECT_EQ(result.report.subtests[0].message, "true 13x11 true 13") << threads << " threads";
        }
    }

    // A page's scripts reach the cookies its requests carry, as in a tab: the page's response sets
    // three, its script writes a fourth, and its frame of the same site reads all four through
    // document.cookie and sends them with a fetch() and its worker's fetch(). Each run has a jar of
    // its own, for scripts and requests alike: a later page of the same site finds none.
    TEST(WptPageRun, ScriptsAndRequestsShareTheRunsCookies)
    {
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            const std::string report =
                "function report(text) { __veskarindWptReport(JSON.stringify({status: 0, message: null,"
                " tests: [{name: 'cookies', status: 0, message: text}]})); }";
            const std::string readAll =
                "var read = document.cookie;"
                "Promise.all([fetch('/echo').then(r => r.text()), new Promise(function (done) {"
                " var w = new Worker(URL.createObjectURL(new Blob([\"fetch('" + server.Url("/echo") + "')"
                ".then(r => r.text()).then(t => postMessage(t))\"])));"
                " w.onmessage = function (event) { done(event.data); }; })])"
                ".then(function (sent) { report([read].concat(sent).join('|') + '|' + navigator.cookieEnabled); });";
            if (request.target == "/echo")
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, request.Header("Cookie"));
            else if (request.target == "/page.html")
                exchange.Respond(200,
                                 {{"Content-Type", "text/html"},
                                  {"Set-Cookie", "s=1; SameSite=Strict"},
                                  {"Set-Cookie", "l=1; SameSite=Lax"},
                                  {"Set-Cookie", "d=1"}},
                                 "<!DOCTYPE html><script>document.cookie = 'w=1';</script><iframe src=/frame.html></iframe>");
            else if (request.target == "/frame.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<!DOCTYPE html><script>" + report + readAll + "</script>");
            else
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<!DOCTYPE html><script>" + report + readAll + "</script>");
        });
        PageRunner runner;
        const struct
        {
            const char* path;
            const char* expected;
        } runs[] = {
            {"/page.html", "s=1; l=1; d=1; w=1|s=1; l=1; d=1; w=1|s=1; l=1; d=1; w=1|true"},
            {"/later.html", "|||true"},
        };
        for (const auto& run : runs)
        {
            const FileResult result = runner.Run(server.Url(run.path), run.path, 10000);
            ASSERT_TRUE(result.hasReport) << run.path << ": " << result.note;
            ASSERT_EQ(result.report.subtests.size(), 1u) << run.path;
            EXPECT_EQ(result.report.subtests[0].message, run.expected) << run.path;
        }
    }

    TEST(WptPageRun, EngineFontsFromAFolderWithoutThemSaySo)
    {
        try
        {
            EngineFonts fonts("Z:/no/such/engine/assets");
            ADD_FAILURE() << "no exception";
        }
        catch (const core::Exception& error)
        {
            const core::String text = error.Text();
            const std::string sentence(text.Data(), text.Length());
            EXPECT_NE(sentence.find("could not be loaded from the engine assets folder"), std::string::npos) << sentence;
            EXPECT_NE(sentence.find("no\\such\\engine\\assets"), std::string::npos) << sentence;
        }
    }
}
}
