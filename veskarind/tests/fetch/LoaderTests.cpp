// Page-load jobs against a real server, and a tab that loads through them:
// the built-in downloads page, HTTP errors, responses that become downloads
// at their headers, replaced loads, the fallback retry and load errors.

#include "veskarind/Loader.h"

#include "browser/downloads/Download.h"
#include "browser/net/RequestScheduler.h"
#include "veskarind/Tab.h"
#include "veskarind/VisitedLinkStore.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using veskarind::Loader;
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;

namespace
{
    using namespace core::literals;

    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    core::StringView View(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    struct Gate
    {
        std::atomic<bool> open{false};
        std::atomic<bool> reached{false};

        void Pass()
        {
            reached = true;
            while (!open)
                std::this_thread::yield();
        }
    };

    struct LoaderFixture
    {
        Gate gate;
        HttpTestServer server{[this](const HttpRequest& request, HttpExchange& exchange) {
            const std::string& t = request.target;
            if (t == "/slow")
                gate.Pass();
            if (t == "/missing")
                exchange.Respond(404, {}, "", "Not Found");
            else if (t == "/missing-page")
                exchange.Respond(404, {{"Content-Type", "text/html"}}, "<p>gone</p>", "Not Found");
            else if (t == "/binary")
                exchange.Respond(200, {{"Content-Type", "application/octet-stream"}}, std::string(5000, 'b'));
            else if (t == "/attachment")
                exchange.Respond(200, {{"Content-Type", "text/html"}, {"Content-Disposition", "attachment; filename=a.html"}},
                                 "<p>save me</p>");
            else if (t == "/moved")
                exchange.Respond(302, {{"Location", "/page"}}, "");
            else
                exchange.Respond(200, {{"Content-Type", "text/html"}}, "<p>" + t + "</p>");
        }};
        browser::RequestScheduler scheduler;
        veskarind::VisitedLinkStore visited;
        Loader loader;

        LoaderFixture()
        {
            loader.scheduler = &scheduler;
            loader.visited = &visited;
            loader.tabId = 99;
        }

        ~LoaderFixture()
        {
            gate.open = true;
            loader.JoinJobs();
        }

        Loader::Job::Result Run(const std::string& address)
        {
            loader.Start(View(address), 800, 600, 0, nullptr, {}, 6);
            Loader::Job* job = loader.CurrentJob();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!job->IsFinished() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            EXPECT_TRUE(job->IsFinished()) << address;
            core::Ptr<Loader::Job> taken = loader.TakeCurrentJob();
            return taken->TakeResult();
        }
    };

    TEST(Loader, ServesTheBuiltInDownloadsPage)
    {
        LoaderFixture fixture;
        for (const char* address : {"veskarind:downloads?action=clear", "VESKARIND:DOWNLOADS#top"})
        {
            Loader::Job::Result result = fixture.Run(address);
            EXPECT_TRUE(result.failureText.IsEmpty()) << Std(result.failureText);
            EXPECT_EQ(Std(result.contentType), "text/html; charset=utf-8");
            const std::string text(reinterpret_cast<const char*>(result.documentBytes.Data()),
                                   result.documentBytes.Count());
            EXPECT_EQ(text, Std(veskarind::DownloadsPageText()));
        }
        EXPECT_EQ(Std(fixture.Run("VESKARIND:DOWNLOADS#top").address), "veskarind:downloads#top");

        const std::string page = Std(veskarind::DownloadsPageText());
        for (const char* piece : {"<title>Downloads</title>", "id=\"clear\"", "veskarind:downloads?action=clear",
                                  "id=\"list\"", "id=\"empty\"", "Files you download show up here.",
                                  "var veskarind", "render"})
            EXPECT_NE(page.find(piece), std::string::npos) << piece;
        for (char c : page)
            ASSERT_LT(static_cast<unsigned char>(c), 128u);
        // No download's data is ever written as markup.
        EXPECT_EQ(page.find("innerHTML"), std::string::npos);

        Loader::Job::Result other = fixture.Run("veskarind:downloadsx");
        EXPECT_EQ(other.failureKind, 4);
        EXPECT_EQ(Std(other.failureText), "veskarind:downloadsx is not an address Veskarind can load");
    }

    TEST(Loader, DocumentsErrorsAndDownloads)
    {
        LoaderFixture fixture;
        Loader::Job::Result page = fixture.Run(fixture.server.Url("/moved#part"));
        EXPECT_TRUE(page.failureText.IsEmpty()) << Std(page.failureText);
        EXPECT_EQ(Std(page.address), fixture.server.Url("/page") + "#part");
        EXPECT_EQ(Std(page.contentType), "text/html");
        EXPECT_EQ(page.documentBytes.Count(), std::string("<p>/page</p>").size());
        EXPECT_TRUE(fixture.visited.Contains(View(fixture.server.Url("/page"))));

        Loader::Job::Result missing = fixture.Run(fixture.server.Url("/missing"));
        EXPECT_EQ(missing.failureKind, 3);
        EXPECT_EQ(Std(missing.failureText), "HTTP 404 Not Found from " + fixture.server.Url("/missing"));

        Loader::Job::Result shown = fixture.Run(fixture.server.Url("/missing-page"));
        EXPECT_TRUE(shown.failureText.IsEmpty());
        EXPECT_EQ(Std(shown.problems), "HTTP 404 Not Found");

        for (const char* path : {"/binary", "/attachment"})
        {
            Loader::Job::Result download = fixture.Run(fixture.server.Url(path));
            ASSERT_TRUE(download.download) << path;
            EXPECT_TRUE(download.failureText.IsEmpty());
            EXPECT_EQ(Std(download.download->Info().url), fixture.server.Url(path));
            download.download->Cancel();
        }

        // Status texts and failures name addresses without their user name and password.
        fixture.loader.Start("http://user:secret@127.0.0.1:1/x"_sv, 800, 600, 0, nullptr, {}, 6);
        EXPECT_EQ(Std(fixture.loader.CurrentJob()->StatusText()), "Loading http://127.0.0.1:1/x");
        fixture.loader.StopJob();

        Loader::Job::Result none = fixture.Run("http://127.0.0.1:1/");
        EXPECT_EQ(none.failureKind, 2);
        EXPECT_EQ(Std(none.failureText), "No response from 127.0.0.1:1");
    }

    TEST(Loader, AReplacedJobIsStoppedWithoutWaiting)
    {
        LoaderFixture fixture;
        fixture.loader.Start(View(fixture.server.Url("/slow")), 800, 600, 0, nullptr, {}, 6);
        while (!fixture.gate.reached)
            std::this_thread::yield();
        Loader::Job::Result second = fixture.Run(fixture.server.Url("/second"));
        EXPECT_TRUE(second.failureText.IsEmpty());
        EXPECT_EQ(fixture.loader.StoppedJobCount(), 1u);
        fixture.gate.open = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fixture.loader.StoppedJobCount() != 0 && std::chrono::steady_clock::now() < deadline)
        {
            fixture.loader.ReapJobs();
            std::this_thread::yield();
        }
        EXPECT_EQ(fixture.loader.StoppedJobCount(), 0u);
    }

    bool WaitForTab(veskarind::Tab& tab)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (tab.IsLoading())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            tab.Update(nullptr);
            std::this_thread::yield();
        }
        return true;
    }

    TEST(TabLoads, TypedTextLoadsRetriesAndFails)
    {
        LoaderFixture fixture;
        veskarind::Tab tab;
        tab.loader->scheduler = &fixture.scheduler;

        tab.Navigate("two words"_sv, ""_sv);
        EXPECT_FALSE(tab.IsLoading());
        EXPECT_EQ(Std(tab.message), "Searching is not set up: Veskarind's configuration has no SearchURL");

        tab.Navigate(View(fixture.server.Url("/typed")), ""_sv);
        EXPECT_TRUE(tab.IsLoading());
        EXPECT_EQ(Std(tab.Address()), fixture.server.Url("/typed"));
        ASSERT_TRUE(WaitForTab(tab));
        EXPECT_FALSE(tab.loadError.HasValue());
        EXPECT_EQ(Std(tab.Address()), fixture.server.Url("/typed"));

        // No response: the fallback is tried once.
        tab.Load("http://127.0.0.1:1/"_sv, veskarind::NavigationKind::NewEntry, 0, nullptr, {},
                 View(fixture.server.Url("/fallback")), 6);
        ASSERT_TRUE(WaitForTab(tab));
        EXPECT_FALSE(tab.loadError.HasValue());
        EXPECT_EQ(Std(tab.Address()), fixture.server.Url("/fallback"));

        tab.Load(View(fixture.server.Url("/missing")), veskarind::NavigationKind::NewEntry, 0, nullptr, {}, {}, 6);
        ASSERT_TRUE(WaitForTab(tab));
        ASSERT_TRUE(tab.loadError.HasValue());
        EXPECT_EQ(tab.loadError->status, 3);
        EXPECT_EQ(Std(tab.loadError->message), "HTTP 404 Not Found from " + fixture.server.Url("/missing"));

        tab.Load(View(fixture.server.Url("/binary")), veskarind::NavigationKind::NewEntry, 0, nullptr, {}, {}, 6);
        ASSERT_TRUE(WaitForTab(tab));
        EXPECT_TRUE(tab.becameDownload);

        // Pages cannot open the application's own pages; the user can.
        tab.Load("veskarind:downloads"_sv, veskarind::NavigationKind::NewEntry, 0, nullptr,
                 View(fixture.server.Url("/")), {}, 6);
        EXPECT_FALSE(tab.IsLoading());
        EXPECT_EQ(Std(tab.message), "Pages cannot open Veskarind's own pages");
        tab.Navigate("veskarind:downloads"_sv, ""_sv);
        EXPECT_TRUE(tab.IsLoading());

        // Stopping leaves the stopped job to end on its own; a closed tab keeps it.
        tab.Load(View(fixture.server.Url("/slow")), veskarind::NavigationKind::NewEntry, 0, nullptr, {}, {}, 6);
        while (!fixture.gate.reached)
            std::this_thread::yield();
        tab.Close();
        EXPECT_FALSE(tab.IsLoading());
        EXPECT_TRUE(tab.HasJobs());
        fixture.gate.open = true;
        tab.loader->JoinJobs();
        EXPECT_FALSE(tab.HasJobs());
    }
}
