// The page runner's account of a page that gives no report: a stall seen once in a loaded run must
// say, in that run's own result, what the page was waiting for.

#include "veskarind/wpt/WptPageRun.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <string>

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
}
}
