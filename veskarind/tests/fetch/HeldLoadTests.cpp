// A tab's page whose subresource the server holds: a frame, an async, a deferred and a module
// script, a font, a style sheet no script waits for, a video, a parser-blocking script and a sheet
// a later script waits for (its own or one it imports, and a style element's import), and a
// parser-blocking script before a frame and a sheet. While the response is held the
// tab takes the page over and the page's zero-delay timer chain and MessageChannel ping-pong keep
// running, after the resource was asked for too, and the window's load event waits; once it is let
// go the resource takes effect and the load event follows. And four sheets a script inserts while
// the page loads, which go out together and hold none of the page's tasks.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/PaintThread.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/net/RequestScheduler.h"
#include "veskarind/Loader.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace held_load_tests
{
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;

namespace
{
    std::string Std(core::StringView view) { return std::string(view.Data(), view.Length()); }

    // Steps of each chain the page must make while the resource is held, once it was asked for.
    constexpr int HeldSteps = 40;

    struct HeldKind
    {
        const char* name;
        // Markup before and after the page's chains; it names /held/<name> for the held resource.
        const char* before;
        const char* after;
        const char* contentType;
        const char* body;
        // What the page's root carries in data-held once the resource took effect; empty when
        // nothing is to be seen.
        const char* effect;
    };

    const HeldKind HeldKinds[] = {
        {"frame", "", "<iframe src='/held/frame'></iframe>", "text/html",
         "<script>parent.document.documentElement.setAttribute('data-held', 'frame ran')</script>", "frame ran"},
        {"async-script", "<script async src='/held/async-script'></script>", "", "text/javascript",
         "document.documentElement.setAttribute('data-held', 'async ran ' + document.readyState)", "async ran"},
        {"deferred-script", "<script defer src='/held/deferred-script'></script>", "", "text/javascript",
         "document.documentElement.setAttribute('data-held', 'deferred ran ' + document.readyState)",
         "deferred ran interactive"},
        {"module-script", "<script type=module src='/held/module-script'></script>", "", "text/javascript",
         "document.documentElement.setAttribute('data-held', 'module ran ' + document.readyState)",
         "module ran interactive"},
        {"font",
         "<style>@font-face { font-family: Held; src: url(/held/font) } p { font-family: Held, sans-serif }</style>",
         "<p>text</p>", "font/woff2", "not a font", ""},
        {"style-sheet", "", "<link rel=stylesheet href='/held/style-sheet'><p id=probe>text</p>", "text/css",
         "#probe { margin-left: 37px }", ""},
        {"media", "", "<video src='/held/media'></video>", "video/webm", "not a video", ""},
        // A parser-blocking script after the chains' script: the scripts after it wait for it,
        // the chains do not.
        {"blocking-script", "",
         "<script src='/held/blocking-script'></script>"
         "<script>root.setAttribute('data-held', root.getAttribute('data-held') + ', after it')</script>",
         "text/javascript", "root.setAttribute('data-held', 'blocking ran ' + document.readyState)",
         "blocking ran loading, after it"},
        // A sheet before a later script: the script waits for it and sees its rule.
        {"script-blocking-sheet", "",
         "<link rel=stylesheet href='/held/script-blocking-sheet'><p id=probe>text</p>"
         "<script>root.setAttribute('data-held', 'after the sheet ' + "
         "getComputedStyle(document.getElementById('probe')).marginLeft)</script>",
         "text/css", "#probe { margin-left: 37px }", "after the sheet 37px"},
        // A sheet that a linked sheet imports holds the script after the link as the link's own
        // sheet does, and so does one imported by an import; a cycle of imports ends.
        {"imported-sheet", "",
         "<link rel=stylesheet href='/sheet/imports-held?imported-sheet'><p id=probe>text</p>"
         "<script>root.setAttribute('data-held', 'after the import ' + "
         "getComputedStyle(document.getElementById('probe')).marginLeft)</script>",
         "text/css", "#probe { margin-left: 37px }", "after the import 37px"},
        {"sheet-imported-by-an-import", "",
         "<link rel=stylesheet href='/sheet/imports-import?sheet-imported-by-an-import'><p id=probe>text</p>"
         "<script>root.setAttribute('data-held', 'after the imports ' + "
         "getComputedStyle(document.getElementById('probe')).marginLeft)</script>",
         "text/css", "#probe { margin-left: 37px }", "after the imports 37px"},
        {"sheet-in-an-import-cycle", "",
         "<link rel=stylesheet href='/sheet/cycle-a?sheet-in-an-import-cycle'><p id=probe>text</p>"
         "<script>root.setAttribute('data-held', 'after the cycle ' + "
         "getComputedStyle(document.getElementById('probe')).marginLeft)</script>",
         "text/css", "#probe { margin-left: 37px }", "after the cycle 37px"},
        // A style element's import holds the script after it too.
        {"style-element-import", "",
         "<style>@import url(/held/style-element-import);</style><p id=probe>text</p>"
         "<script>root.setAttribute('data-held', 'after the style ' + "
         "getComputedStyle(document.getElementById('probe')).marginLeft)</script>",
         "text/css", "#probe { margin-left: 37px }", "after the style 37px"},
        // The link's load event waits for its sheet's import.
        {"import-before-link-load", "",
         "<link rel=stylesheet href='/sheet/imports-held?import-before-link-load' onload=\"root.setAttribute("
         "'data-held', 'link loaded ' + getComputedStyle(document.getElementById('probe')).marginLeft)\">"
         "<p id=probe>text</p>",
         "text/css", "#probe { margin-left: 37px }", "link loaded 37px"},
        // A frame and a sheet after a parser-blocking script load and fire their events only once
        // it ran, as the parser meets them after it: their handlers call what the script defines.
        {"blocking-script-then-frame-and-sheet", "",
         "<script src='/held/blocking-script-then-frame-and-sheet'></script>"
         "<iframe srcdoc='text' onload=\"heard('frame')\"></iframe>"
         "<link rel=stylesheet href='data:text/css,p{}' onload=\"heard('sheet')\">",
         "text/javascript",
         "var seen = []; function heard(what) { seen.push(what); seen.sort();"
         " root.setAttribute('data-held', 'blocking ran, heard ' + seen.join(' ')) }"
         "root.setAttribute('data-held', 'blocking ran')",
         "blocking ran, heard frame sheet"},
    };

    std::string HeldPage(const HeldKind& kind)
    {
        return std::string("<!DOCTYPE html><html><head>") + kind.before +
               "</head><body><script>"
               // The chains run until the test stops them.
               "var root = document.documentElement, steps = 0, pongs = 0;"
               "function going() { return !root.hasAttribute('data-stop'); }"
               "function note() { root.setAttribute('data-steps', steps); root.setAttribute('data-pongs', pongs); }"
               "function step() { steps++; note(); if (going()) setTimeout(step, 0); }"
               "setTimeout(step, 0);"
               "var channel = new MessageChannel();"
               "channel.port2.onmessage = function (e) { channel.port2.postMessage(e.data); };"
               "channel.port1.onmessage = function () { pongs++; note();"
               " if (going()) channel.port1.postMessage(pongs); };"
               "channel.port1.postMessage(0);"
               "window.onload = function () { root.setAttribute('data-loaded', 'yes'); };"
               "</script>" +
               kind.after + "</body></html>";
    }

    // Sheets that import the held one, /sheet/<how>?<name>: directly, through another import, or
    // from a cycle of two sheets that import each other.
    std::string ImportingSheet(const std::string& target)
    {
        const std::size_t query = target.find('?');
        const std::string how = target.substr(0, query);
        const std::string name = query == std::string::npos ? std::string() : target.substr(query + 1);
        if (how == "/sheet/imports-held")
            return "@import url(/held/" + name + "); p { color: green }";
        if (how == "/sheet/imports-import")
            return "@import url(/sheet/imports-held?" + name + ");";
        if (how == "/sheet/cycle-a")
            return "@import url(/sheet/cycle-b?" + name + ");";
        if (how == "/sheet/cycle-b")
            return "@import url(/sheet/cycle-a?" + name + "); @import url(/held/" + name + ");";
        return std::string();
    }

    struct HeldFixture
    {
        const HeldKind& kind;
        std::atomic<bool> open{false};
        std::atomic<bool> reached{false};
        HttpTestServer server{[this](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/page")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, HeldPage(kind));
            else if (request.target.rfind("/sheet/", 0) == 0)
                exchange.Respond(200, {{"Content-Type", "text/css"}}, ImportingSheet(request.target));
            else if (request.target == std::string("/held/") + kind.name)
            {
                reached = true;
                while (!open)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                exchange.Respond(200, {{"Content-Type", kind.contentType}}, kind.body);
            }
            else
                exchange.Respond(404, {}, "");
        }};
        browser::RequestScheduler scheduler;
        browser::graphics::PictureDecoder decoder{1};
        browser::graphics::PaintThread::Worker worker;
        veskarind::Tab tab;

        explicit HeldFixture(const HeldKind& held) : kind(held)
        {
            tab.loader->scheduler = &scheduler;
            tab.loader->pictureDecoder = &decoder;
            tab.paintWorker = &worker;
        }

        ~HeldFixture()
        {
            open = true;
            tab.loader->JoinJobs();
        }

        const browser::dom::Element* Root()
        {
            return tab.host ? browser::dom::FirstDescendantElementNamed(tab.host->GetPage().document.Get(), "html")
                            : nullptr;
        }

        std::string Attribute(const char* name)
        {
            const browser::dom::Element* root = Root();
            return root != nullptr ? Std(root->GetAttribute(name)) : std::string();
        }

        int Number(const char* name)
        {
            const std::string text = Attribute(name);
            return text.empty() ? 0 : std::stoi(text);
        }

        void Frame()
        {
            if (tab.host)
                tab.host->Update(200, 100, 1);
            tab.Update(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    void CheckHeld(const HeldKind& kind)
    {
        {
            HeldFixture fixture(kind);
            fixture.tab.Navigate(core::StringView(fixture.server.Url("/page").c_str()), core::StringView(""));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The tab takes the page over, the server gets the request and holds it, and both
            // chains go on meanwhile.
            int stepsAsked = -1, pongsAsked = -1;
            while (stepsAsked < 0 || fixture.Number("data-steps") < stepsAsked + HeldSteps ||
                   fixture.Number("data-pongs") < pongsAsked + HeldSteps)
            {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                    << "page taken over " << bool(fixture.tab.host) << ", asked " << bool(fixture.reached)
                    << ", steps " << fixture.Number("data-steps") << ", pongs " << fixture.Number("data-pongs");
                fixture.Frame();
                if (stepsAsked < 0 && fixture.reached)
                {
                    stepsAsked = fixture.Number("data-steps");
                    pongsAsked = fixture.Number("data-pongs");
                }
            }
            EXPECT_EQ(fixture.Attribute("data-held"), "");
            // The load event waits for the held resource (a face of the page's sheets too, so that
            // load listeners measure text in it); a media element's fetch does not hold it here.
            if (std::string(kind.name) != "media")
            {
                EXPECT_EQ(fixture.Attribute("data-loaded"), "");
            }
            core::String answer;
            ASSERT_TRUE(fixture.tab.host->RunScript(
                core::StringView("document.documentElement.setAttribute('data-stop', '')"), answer))
                << Std(answer.View());

            fixture.open = true;
            while (fixture.Attribute("data-loaded").empty())
            {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no load event";
                fixture.Frame();
            }
            EXPECT_EQ(fixture.Attribute("data-held").substr(0, std::string(kind.effect).size()), kind.effect);
            EXPECT_FALSE(fixture.tab.host->GetPage().loadEventPending);
        }
    }

    TEST(HeldLoads, APagesTasksRunWhileAnyKindOfSubresourceIsHeld)
    {
        for (const HeldKind& kind : HeldKinds)
        {
            SCOPED_TRACE(kind.name);
            CheckHeld(kind);
        }
    }

    // A head script inserts four sheets (two appended links, an import of an appended style
    // element, a link of insertAdjacentHTML), starts a 10 ms timer and a fetch; a script in the
    // body follows them. The server answers no sheet until the timer has fired and the fetch has
    // come back, and by then it has been asked for all four.
    TEST(HeldLoads, SheetsAScriptInsertsWhileThePageLoadsGoOutTogetherAndHoldNoTask)
    {
        const std::string page =
            "<!DOCTYPE html><html><head><script>var root = document.documentElement;"
            "['a', 'b'].forEach(function (name) { var link = document.createElement('link'); link.rel = 'stylesheet';"
            " link.href = '/held/' + name + '.css'; document.head.appendChild(link) });"
            "var style = document.createElement('style'); style.textContent = '@import url(/held/c.css);';"
            "document.head.appendChild(style);"
            "document.head.insertAdjacentHTML('beforeend', '<link rel=stylesheet href=/held/d.css>');"
            "setTimeout(function () { root.setAttribute('data-timer', 'fired') }, 10);"
            "fetch('/plain').then(function (response) { return response.text() })"
            ".then(function (text) { root.setAttribute('data-fetch', text) });"
            "window.onload = function () { var s = getComputedStyle(root);"
            " root.setAttribute('data-loaded', [s.marginLeft, s.marginRight, s.paddingLeft, s.paddingRight].join(' ')) };"
            "</script></head><body><p>text</p><script>root.setAttribute('data-body', 'ran')</script></body></html>";
        const std::vector<std::string> sheets = {"a.css", "b.css", "c.css", "d.css"};
        const std::vector<std::string> rules = {"html { margin-left: 1px }", "html { margin-right: 2px }",
                                                "html { padding-left: 3px }", "html { padding-right: 4px }"};
        std::atomic<bool> open{false};
        std::mutex lock;
        std::vector<std::string> asked;
        HttpTestServer server{[&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/page")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else if (request.target == "/plain")
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, "answered");
            else if (request.target.rfind("/held/", 0) == 0)
            {
                const std::string sheet = request.target.substr(6);
                {
                    std::lock_guard<std::mutex> held(lock);
                    asked.push_back(sheet);
                }
                while (!open)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::string rule;
                for (std::size_t i = 0; i < sheets.size(); ++i)
                    if (sheets[i] == sheet)
                        rule = rules[i];
                exchange.Respond(200, {{"Content-Type", "text/css"}}, rule);
            }
            else
                exchange.Respond(404, {}, "");
        }};
        const auto askedCount = [&]() {
            std::lock_guard<std::mutex> held(lock);
            return asked.size();
        };
        browser::RequestScheduler scheduler;
        browser::graphics::PictureDecoder decoder{1};
        browser::graphics::PaintThread::Worker worker;
        veskarind::Tab tab;
        tab.loader->scheduler = &scheduler;
        tab.loader->pictureDecoder = &decoder;
        tab.paintWorker = &worker;
        const auto attribute = [&](const char* name) {
            const browser::dom::Element* root =
                tab.host ? browser::dom::FirstDescendantElementNamed(tab.host->GetPage().document.Get(), "html") : nullptr;
            return root != nullptr ? Std(root->GetAttribute(name)) : std::string();
        };
        const auto frame = [&]() {
            if (tab.host)
                tab.host->Update(200, 100, 1);
            tab.Update(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        tab.Navigate(core::StringView(server.Url("/page").c_str()), core::StringView(""));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (askedCount() < sheets.size() || attribute("data-timer").empty() || attribute("data-fetch").empty() ||
               attribute("data-body").empty())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            frame();
        }
        const std::size_t askedBeforeAnswers = askedCount();
        EXPECT_EQ(askedBeforeAnswers, sheets.size()) << "sheets asked for while none was answered";
        EXPECT_EQ(attribute("data-timer"), "fired") << "the timer, before any sheet was answered";
        EXPECT_EQ(attribute("data-fetch"), "answered") << "the fetch, before any sheet was answered";
        EXPECT_EQ(attribute("data-body"), "ran") << "the body's script, before any sheet was answered";
        EXPECT_EQ(attribute("data-loaded"), "");
        open = true;
        while (attribute("data-loaded").empty() && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10))
            frame();
        EXPECT_EQ(attribute("data-loaded"), "1px 2px 3px 4px");
        tab.loader->JoinJobs();
    }
}
}
