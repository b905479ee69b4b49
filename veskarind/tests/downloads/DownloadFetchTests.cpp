// Downloads fetched into their download object: over HTTP through the
// request scheduler with cookies and redirects, and data: addresses at once.

#include "browser/cookies/CookieJar.h"
#include "browser/downloads/Download.h"
#include "browser/net/RequestScheduler.h"

#include "core/FileStream.h"
#include "core/tests/TestSupport.h"
#include "veskarind/DownloadFetch.h"
#include "veskarind/UserAgent.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace download_fetch_tests
{
using browser::downloads::Download;
using browser::downloads::DownloadInfo;
using browser::downloads::DownloadState;
using core::test::Std;
using namespace core::literals;

// Runs real fetches against a local HTTP server: Start hands a new Download to the fetch, Route
// answers by path, and the tests poll the download's Info until it reaches the state they need.
// GoogleTest builds a new fixture for each test, so cookies and recorded requests do not carry
// over.
class DownloadFetchTest : public core::test::TemporaryFolderTest
{
protected:
    DownloadFetchTest()
        : TemporaryFolderTest("dlf"),
          server([this](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
              Route(request, exchange);
          })
    {
    }

    void Route(const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange)
    {
        // Targets match exactly, apart from /loop, which matches by prefix and redirects to the
        // next number without end. The "0" put before the number lets a bare /loop parse: "0"
        // leads to /loop1, "01" to /loop2.
        const std::string& t = request.target;
        if (t == "/file")
            exchange.Respond(200, {{"Content-Type", "application/octet-stream"},
                                   {"Content-Disposition", "attachment; filename=\"report.bin\""}},
                             "0123456789");
        else if (t == "/redirect")
            exchange.Respond(302, {{"Location", "/final.txt"}, {"Set-Cookie", "hop=1; Path=/"}}, "moved");
        else if (t == "/final.txt")
            exchange.RespondChunked(200, {{"Content-Type", "text/plain"}}, "chunked body text", 4);
        else if (t.rfind("/loop", 0) == 0)
            exchange.Respond(302, {{"Location", "/loop" + std::to_string(std::stoi("0" + t.substr(5)) + 1)}}, "");
        else if (t == "/to-data")
            exchange.Respond(301, {{"Location", "data:text/plain,x"}}, "");
        else if (t == "/compress")
            exchange.Respond(200, {{"Content-Encoding", "compress"}}, "zzz");
        else
            exchange.Respond(404, {}, "missing");
    }

    // Does not wait for the network, so callers with an http address have to poll. A null
    // scheduler will do for data: addresses, and otherwise makes the download fail.
    core::RCPtr<Download> Start(const std::string& url, browser::RequestScheduler* scheduler)
    {
        core::RCPtr<Download> download(new Download(core::test::View(url), "http://page.test/"_sv, {}));
        veskarind::StartDownloadFetch(scheduler, &jar, download, core::test::View(url), "http://page.test/"_sv);
        return download;
    }

    // Polls every 5 ms, up to 2000 times, so it gives up after ten seconds or a little more. It
    // then returns whatever state there is without failing the test, which is why callers check
    // the state themselves.
    static DownloadInfo WaitFor(Download& download, const std::function<bool(const DownloadInfo&)>& done)
    {
        for (int i = 0; i < 2000; ++i)
        {
            DownloadInfo info = download.Info();
            if (done(info))
                return info;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return download.Info();
    }

    // A download whose body arrives well stops at Waiting until it has a target, so SetTarget has
    // to come before this call unless a failure is expected.
    static DownloadInfo WaitForEnd(Download& download)
    {
        return WaitFor(download, [](const DownloadInfo& info) { return browser::downloads::IsFinalState(info.state); });
    }

    std::string ReadAll(const core::PathName& path)
    {
        // The string is built from the byte count, so zero bytes in the file would not cut it
        // short.
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    // Members are destroyed in reverse order: the server first, then the scheduler, and the jar
    // last, so the jar whose address the fetches were given outlives the scheduler.
    browser::cookies::StandardCookieJar jar;
    browser::RequestScheduler scheduler;
    vyr::test::HttpTestServer server;
};

TEST_F(DownloadFetchTest, HttpBodyGoesIntoTheChosenFile)
{
    const std::string url = server.Url("/file");
    // Stored before the download starts, so that its single request has to carry the cookie.
    jar.StoreFromResponse(browser::cookies::MakeCookieRequest(core::test::View(url), {}, "GET"_sv), "seed=1"_sv);
    core::RCPtr<Download> download = Start(url, &scheduler);
    // Waits for the end of Starting and not for Waiting itself, so a fetch that fails early stops
    // the test at once and prints its error.
    DownloadInfo info = WaitFor(*download, [](const DownloadInfo& i) { return i.state != DownloadState::Starting; });
    ASSERT_EQ(info.state, DownloadState::Waiting) << Std(info.error);
    // The name comes from the Content-Disposition header; the address would have given "file".
    EXPECT_EQ(Std(info.name), "report.bin");
    EXPECT_EQ(Std(info.type), "application/octet-stream");
    ASSERT_TRUE(info.size.HasValue());
    EXPECT_EQ(info.size.Value(), 10u);
    download->SetTarget(At("report.bin"));
    info = WaitForEnd(*download);
    EXPECT_EQ(info.state, DownloadState::Complete) << Std(info.error);
    EXPECT_EQ(info.received, 10u);
    EXPECT_EQ(ReadAll(At("report.bin")), "0123456789");

    const std::vector<vyr::test::HttpRequest> requests = server.Requests();
    // Choosing the file afterwards does not fetch the address a second time.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Cookie"), "seed=1");
    EXPECT_EQ(requests[0].Header("User-Agent"), Std(veskarind::UserAgent()));
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");
    EXPECT_EQ(requests[0].Header("Accept-Encoding"), "gzip, deflate, br");
}

TEST_F(DownloadFetchTest, RedirectsAreFollowedWithTheirCookies)
{
    core::RCPtr<Download> download = Start(server.Url("/redirect"), &scheduler);
    DownloadInfo info = WaitFor(*download, [](const DownloadInfo& i) { return i.state != DownloadState::Starting; });
    ASSERT_EQ(info.state, DownloadState::Waiting) << Std(info.error);
    // The download takes on the address it ended at, and with no Content-Disposition its name
    // comes from there too.
    EXPECT_EQ(Std(info.url), server.Url("/final.txt"));
    EXPECT_EQ(Std(info.name), "final.txt");
    // A chunked answer states no length, so the size stays unknown even though the body arrives
    // whole.
    EXPECT_FALSE(info.size.HasValue());
    download->SetTarget(At("final.txt"));
    info = WaitForEnd(*download);
    EXPECT_EQ(info.state, DownloadState::Complete) << Std(info.error);
    EXPECT_EQ(ReadAll(At("final.txt")), "chunked body text");
    const std::vector<vyr::test::HttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The cookie was set by the 302 answer itself, so it has to be stored before the next hop is
    // requested.
    EXPECT_EQ(requests[1].Header("Cookie"), "hop=1");
}

TEST_F(DownloadFetchTest, FailuresEndTheDownloadWithASentence)
{
    // The sentences name the address that was asked for: the endless redirect is reported for
    // /loop, not for the numbered hop it stopped at.
    struct Case
    {
        std::string url;
        std::string error;
    } cases[] = {
        {server.Url("/nothing"), "HTTP 404 Not Found from " + server.Url("/nothing")},
        {server.Url("/loop"), server.Url("/loop") + " redirected more than 10 times"},
        {server.Url("/to-data"), server.Url("/to-data") + " redirected to data:text/plain,x, which is not an http address"},
        // A coding that cannot be undone is refused at the head, before anything reaches the
        // download, and named.
        {server.Url("/compress"), server.Url("/compress") + " came compressed with compress, which Veskarind cannot undo"},
        {"ftp://example.test/x", "ftp://example.test/x is not an address Veskarind can load"},
    };
    for (const Case& c : cases)
    {
        // No target is set, so each failure has to end the download before a file is chosen.
        core::RCPtr<Download> download = Start(c.url, &scheduler);
        const DownloadInfo info = WaitForEnd(*download);
        EXPECT_EQ(info.state, DownloadState::Failed) << c.url;
        EXPECT_EQ(Std(info.error), c.error);
    }
    // Without a scheduler the failure is there as soon as Start returns, so there is nothing to
    // wait for.
    core::RCPtr<Download> download = Start(server.Url("/file"), nullptr);
    EXPECT_EQ(download->Info().state, DownloadState::Failed);
    EXPECT_EQ(Std(download->Info().error), "Veskarind has no requests to make it with");
}

TEST_F(DownloadFetchTest, DataAddressesCompleteOnTheCallingThread)
{
    // The scheme is matched in any case. The base64 text decodes to "hello", hence five bytes
    // received, all before Start returns and without a scheduler.
    core::RCPtr<Download> download = Start("DATA:text/plain;base64,aGVsbG8=", nullptr);
    DownloadInfo info = download->Info();
    EXPECT_EQ(info.state, DownloadState::Waiting);
    EXPECT_EQ(info.received, 5u);
    EXPECT_EQ(Std(info.name), "download.txt");
    download->SetTarget(At("hello.txt"));
    // The whole body is already held, so setting the target writes the file and completes the
    // download within the call.
    EXPECT_EQ(download->Info().state, DownloadState::Complete);
    EXPECT_EQ(ReadAll(At("hello.txt")), "hello");

    core::RCPtr<Download> bad = Start("data:text/plain;base64,%%%", nullptr);
    EXPECT_EQ(bad->Info().state, DownloadState::Failed);
    EXPECT_EQ(Std(bad->Info().error), "The data URL could not be decoded");
}

TEST_F(DownloadFetchTest, CalledOffBeforeRunning)
{
    browser::RequestScheduler stopped;
    // Stopped before it is given the request, which will therefore not run; the download still has
    // to end and not stay at Starting.
    stopped.Stop();
    core::RCPtr<Download> download = Start(server.Url("/file#frag"), &stopped);
    const DownloadInfo info = WaitForEnd(*download);
    EXPECT_EQ(info.state, DownloadState::Failed);
    // The fragment is not part of the request: the download began with /file#frag, but the
    // sentence names /file.
    EXPECT_EQ(Std(info.error), "The request for " + server.Url("/file") + " was called off");
}
}
