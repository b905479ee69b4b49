// Imports loaded by a tab against a real server, above all those no one waits for (under a style
// element or link whose media do not match): each goes out once, whichever sheet or walk asked for
// it first.

#include "browser/graphics/PaintThread.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/net/RequestScheduler.h"
#include "veskarind/Loader.h"
#include "veskarind/PageHost.h"
#include "veskarind/PageResources.h"
#include "veskarind/Tab.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace late_import_tests
{
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;

namespace
{
    // The length comes from the string's size, not from a terminator. The view points into the
    // argument, so a temporary passed here lasts only to the end of the calling statement.
    core::StringView View(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    // Counts over all the requests the server lists, not those of one page, so a caller that wants
    // one page's share has to subtract an earlier count. The target must match exactly: nested.css
    // and linked.css do not count.
    size_t SheetRequests(const HttpTestServer& server)
    {
        size_t asked = 0;
        for (const HttpRequest& request : server.Requests())
            asked += request.target == "/x.css" ? 1 : 0;
        return asked;
    }

    // One page to load: the name labels failures, and the page is the markup the server sends
    // after the doctype.
    struct Case
    {
        const char* name;
        const char* page;
    };

    // Each page asks for x.css only through imports; nested.css and linked.css import it.
    const Case Cases[] = {
        {"style media=print", "<style media=print>@import 'x.css';</style><p>p</p>"},
        {"style media=print with a script",
         "<script>var a = 1;</script><style media=print>@import 'x.css';</style><p>p</p>"},
        {"link media=print importing", "<link rel=stylesheet media=print href='linked.css'><p>p</p>"},
        {"link media=print importing, with a script",
         "<script>var a = 1;</script><link rel=stylesheet media=print href='linked.css'><p>p</p>"},
        {"nested import", "<style media=print>@import 'nested.css';</style><p>p</p>"},
        {"the same import twice in one sheet", "<style media=print>@import 'x.css'; @import 'x.css';</style><p>p</p>"},
        {"the same import in two sheets",
         "<style media=print>@import 'x.css';</style><style media=print>@import 'x.css';</style>"
         "<link rel=stylesheet media=print href='linked.css'><p>p</p>"},
        {"an import of print media of its own", "<style>@import 'x.css' print;</style><p>p</p>"},
        {"a matching import after a script", "<script>var a = 1;</script><style>@import 'x.css';</style><p>p</p>"},
        {"a matching style before a late one",
         "<style>@import 'x.css';</style><style media=print>@import 'x.css';</style><p>p</p>"},
        {"a late style before a matching one",
         "<style media=print>@import 'x.css';</style><style>@import 'x.css';</style><p>p</p>"},
        {"a late link before a matching import, with a script",
         "<link rel=stylesheet media=print href='linked.css'><script>var a = 1;</script>"
         "<style>@import 'x.css';</style><p>p</p>"},
    };
}

TEST(TabLoads, AnImportIsAskedForOnce)
{
    // The handler holds this string by reference and reads it on each request for /page, so one
    // server can serve every case. It is declared before the server so that it is destroyed after
    // it.
    std::string page;
    HttpTestServer server{[&page](const HttpRequest& request, HttpExchange& exchange) {
        const std::map<std::string, std::string> sheets = {
            {"/x.css", "p { color: red }"}, {"/nested.css", "@import 'x.css';"}, {"/linked.css", "@import 'x.css';"}};
        const auto sheet = sheets.find(request.target);
        if (request.target == "/page")
            exchange.Respond(200, {{"Content-Type", "text/html"}}, "<!doctype html>" + page);
        else if (sheet != sheets.end())
            exchange.Respond(200, {{"Content-Type", "text/css"}}, sheet->second);
        else
            exchange.Respond(404, {}, "", "Not Found");
    }};
    for (const Case& test : Cases)
    {
        SCOPED_TRACE(test.name);
        page = test.page;
        // The server outlives the cases, so its count carries over. If the first case left 1, the
        // second starts from 1 and must end at 2.
        const size_t before = SheetRequests(server);
        // Each case gets its own scheduler, decoder, worker and tab, so no case starts with a tab
        // that has already loaded the sheet. The tab is given pointers to the other three and is
        // declared last, so it is destroyed first.
        browser::RequestScheduler scheduler;
        browser::graphics::PictureDecoder decoder(1);
        browser::graphics::PaintThread::Worker worker;
        veskarind::Tab tab;
        tab.loader->scheduler = &scheduler;
        tab.loader->pictureDecoder = &decoder;
        tab.paintWorker = &worker;
        tab.Navigate(View(server.Url("/page")), core::StringView());
        // The frames of the shown tab, until every fetch has ended; the deadline only stops a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A second request may come late, so counting has to wait until nothing is loading,
        // queued, running or pending. HasPage also keeps a tab that has no page yet from passing
        // as idle, and is tested before pageResources is used.
        const auto idle = [&scheduler, &tab] {
            const browser::RequestScheduler::Counts counts = scheduler.GetCounts();
            return !tab.IsLoading() && tab.HasPage() && counts.queued == 0 && counts.running == 0 &&
                   !tab.pageResources->HasPendingWork();
        };
        while (!idle())
        {
            // A timeout ends the whole test, so the remaining cases do not run.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            // Until there is a page, only the tab's own update moves the load forward.
            if (tab.HasPage())
                tab.host->Update(200, 100, 1);
            tab.Update(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        tab.host->Wait();
        // Equality catches both failures: 0 means the import was never fetched, 2 that it was
        // fetched again. In the case with two style elements and a link, three sheets import x.css
        // and the difference must still be 1.
        EXPECT_EQ(SheetRequests(server) - before, 1u);
    }
}
}
