// Page-load jobs against a real server, and a tab that loads through them:
// the built-in downloads page, HTTP errors, responses that become downloads
// at their headers, replaced loads, the fallback retry and load errors, the
// screen a new page starts with, pictures that go out once, a held picture
// that the page's scripts do not wait for, documents past the size limit,
// and the page's first tasks, run as the tab takes it over.

#include "veskarind/Loader.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/downloads/Download.h"
#include "browser/graphics/PaintThread.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/net/RequestScheduler.h"
#include "browser/tests/scheduler/Compression.h"
#include "core/tests/TestSupport.h"
#include "veskarind/PageHost.h"
#include "veskarind/PageResources.h"
#include "veskarind/Tab.h"
#include "veskarind/VisitedLinkStore.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace loader_tests
{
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
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // A loader of a test's own, for a test with a server of its own.
    struct OwnLoader
    {
        browser::RequestScheduler scheduler;
        veskarind::VisitedLinkStore visited;
        Loader loader;

        OwnLoader()
        {
            loader.scheduler = &scheduler;
            loader.visited = &visited;
        }

        // Starts loading the address and waits until its job has finished, at most until the
        // deadline; whether it did.
        bool StartAndWait(const std::string& address, std::chrono::steady_clock::time_point deadline)
        {
            loader.Start(View(address), 800, 600, 0, nullptr, {}, 6);
            Loader::Job* job = loader.CurrentJob();
            while (!job->IsFinished() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return job->IsFinished();
        }
    };

    struct LoaderFixture : OwnLoader
    {
        Gate gate;
        Gate pictureGate;
        HttpTestServer server{[this](const HttpRequest& request, HttpExchange& exchange) {
            const std::string& t = request.target;
            if (t == "/slow")
                gate.Pass();
            if (t == "/held.svg")
                pictureGate.Pass();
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
            else if (t == "/latin1")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<!-- <meta charset=utf-16> --><meta http-equiv=x charset='ISO-8859-1'><p>caf\xE9</p>");
            else if (t == "/bom")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=windows-1252"}},
                                 "\xEF\xBB\xBF<p>\xC3\xA9t\xC3\xA9</p>");
            else if (t == "/unknown-charset")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=x-nothing"}}, "<p>a\xFF" "b</p>");
            else if (t == "/notes.txt")
                exchange.Respond(200, {{"Content-Type", "text/plain; charset=utf-8"}}, "<b>bold & </b>\nline");
            else if (t == "/shapes.svg")
                exchange.Respond(200, {{"Content-Type", "image/svg+xml"}},
                                 "<svg xmlns='http://www.w3.org/2000/svg'><title>shapes</title></svg>");
            else if (t.rfind("/pics/dot.png", 0) == 0)
                exchange.Respond(200, {{"Content-Type", "image/png"}}, std::string("\x89PNG\r\n\x1a\n-dot-", 14));
            else if (t == "/three-pictures")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<p><img src='/pics/dot.png?1'><img src='pics/dot.png?2'>"
                                 "<img src='/pics/dot.png?3' width=4 height=4></p><script src='/unrun.js'></script>");
            else if (t == "/held.svg")
                exchange.Respond(200, {{"Content-Type", "image/svg+xml"}},
                                 "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='6'>"
                                 "<rect width='8' height='6' fill='teal'/></svg>");
            else if (t == "/held-picture")
                // Zero-delay steps and interval ticks, and the order of the picture's and the
                // window's load events, kept on the root element for the test to read.
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<p><img id=pic src='/held.svg'></p><script>"
                                 "var root = document.documentElement, steps = 0, ticks = 0, order = '';"
                                 "function note() { root.setAttribute('data-steps', steps);"
                                 " root.setAttribute('data-ticks', ticks); root.setAttribute('data-order', order); }"
                                 "function step() { steps++; note(); if (steps < 30) setTimeout(step, 0); }"
                                 "setTimeout(step, 0);"
                                 "setInterval(function () { ticks++; note(); }, 20);"
                                 "var pic = document.getElementById('pic');"
                                 "pic.onload = function () { order += 'picture ' + pic.naturalWidth + 'x' +"
                                 " pic.naturalHeight + ';'; note(); };"
                                 "window.onload = function () { order += 'window ' + pic.complete + ';'; note(); };"
                                 "</script>");
            else if (t == "/first-tasks")
                // A zero-delay timeout and a message queued by the page's script while it loaded.
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<p>first</p><script>var root = document.documentElement;"
                                 "setTimeout(function () { root.setAttribute('data-timeout', 'ran'); }, 0);"
                                 "var channel = new MessageChannel();"
                                 "channel.port2.onmessage = function () { root.setAttribute('data-message', 'ran'); };"
                                 "channel.port1.postMessage(0);</script>");
            else if (t == "/high-resolution")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<style>@media (min-resolution: 3dppx) { body { height: 5000px } }</style><p>x</p>");
            else if (t == "/based")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<base href='/sheets/'><link rel=stylesheet href='a.css'><p>based</p>");
            else if (t == "/sheets/a.css")
                exchange.Respond(200, {{"Content-Type", "text/css"}}, "p { color: red }");
            else if (t == "/broken-one")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<link rel=stylesheet href='http://127.0.0.1:1/a.css'><p>one</p>");
            else if (t == "/broken-three")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<link rel=stylesheet href='http://127.0.0.1:1/a.css'>"
                                 "<link rel=stylesheet href='http://127.0.0.1:1/b.css'>"
                                 "<link rel=stylesheet href='/missing'><link rel=stylesheet href='http://127.0.0.1:1/c.css'>"
                                 "<p>three</p>");
            else if (t == "/endless" || t == "/endless-text")
            {
                // A page that never ends, until the client stops reading it.
                exchange.Write(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                               (t == "/endless" ? "text/html" : "text/plain") + "\r\nConnection: close\r\n\r\n");
                std::string piece;
                while (piece.size() < 65536)
                    piece += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
                for (int i = 0; i < 100000; ++i)
                    if (!exchange.Write(piece))
                    {
                        endlessRefused = true;
                        break;
                    }
                exchange.CloseAfter();
            }
            else if (t == "/bomb")
            {
                // 64 KiB that inflate to 64 MiB.
                static const compression::Bytes bomb =
                    compression::Gzip("<!DOCTYPE html><p>" + compression::Bytes(64 << 20, 'a'));
                exchange.Respond(200, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}, bomb);
            }
            else if (t == "/long-header")
                exchange.Write("HTTP/1.1 200 OK\r\nX-Long: " + std::string(10 << 20, 'a') +
                               "\r\nContent-Length: 2\r\n\r\nhi");
            else if (t == "/long-page")
            {
                // Pieces of a page that stays below the limit, a chunk for each paragraph, sent a
                // hundred chunks at a time: a send for each chunk made the test's time that of
                // 20,000 sends through Wine's server, which a loaded machine stretched past the wait.
                exchange.Write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n");
                std::string batch;
                for (int i = 0; i < longPageParagraphs; ++i)
                {
                    const std::string line = "<p>caf\xC3\xA9 " + std::to_string(i) + "</p>\n";
                    char size[16];
                    std::snprintf(size, sizeof size, "%zx\r\n", line.size());
                    batch += size + line + "\r\n";
                    if (i % 100 == 99)
                    {
                        exchange.Write(batch);
                        batch.clear();
                    }
                }
                exchange.Write(batch + "0\r\n\r\n");
            }
            else
                exchange.Respond(200, {{"Content-Type", "text/html"}}, "<p>" + t + "</p>");
        }};
        std::atomic<bool> endlessRefused{false};
        static constexpr int longPageParagraphs = 20000;

        LoaderFixture() { loader.tabId = 99; }

        ~LoaderFixture()
        {
            gate.open = true;
            pictureGate.open = true;
            loader.JoinJobs();
        }

        Loader::Job::Result Run(const std::string& address)
        {
            EXPECT_TRUE(StartAndWait(address, std::chrono::steady_clock::now() + std::chrono::seconds(20))) << address;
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
            ASSERT_TRUE(result.page);
            EXPECT_EQ(Std(result.page->Title()), "Downloads");
            EXPECT_NE(result.page->document->GetElementById("list"), nullptr);
            EXPECT_NE(result.page->document->GetElementById("empty"), nullptr);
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
        ASSERT_TRUE(page.page);
        ASSERT_TRUE(page.pageResources);
        EXPECT_EQ(Std(page.page->document->TextContent()), "/page");
        EXPECT_EQ(Std(page.page->DocumentURL()), fixture.server.Url("/page") + "#part");
        EXPECT_EQ(page.page->applicationLoader, page.pageResources.Get());
        EXPECT_TRUE(page.pageResources->IsReady()) << "the resources are settled";
        EXPECT_TRUE(fixture.visited.Contains(View(fixture.server.Url("/page"))));

        Loader::Job::Result missing = fixture.Run(fixture.server.Url("/missing"));
        EXPECT_EQ(missing.failureKind, 3);
        EXPECT_EQ(Std(missing.failureText), "HTTP 404 Not Found from " + fixture.server.Url("/missing"));

        Loader::Job::Result shown = fixture.Run(fixture.server.Url("/missing-page"));
        EXPECT_TRUE(shown.failureText.IsEmpty());
        EXPECT_EQ(Std(shown.problems), "HTTP 404 Not Found");
        ASSERT_TRUE(shown.page);
        EXPECT_EQ(Std(shown.page->document->TextContent()), "gone");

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
        EXPECT_EQ(none.failureKind, veskarind::FetchErrorKind::ConnectionRefused);
        EXPECT_EQ(Std(none.failureText), "127.0.0.1:1 refused the connection");
    }

    std::string TextOf(const Loader::Job::Result& result)
    {
        return result.page && result.page->document ? Std(result.page->document->TextContent()) : std::string("<no page>");
    }

    // The page's bytes are decoded in the charset that the byte-order mark,
    // the header or a meta declaration names, in that order of strength, and
    // the page keeps the name of the encoding its text was decoded from.
    TEST(Loader, PagesAreDecodedInTheirCharset)
    {
        LoaderFixture fixture;
        struct Case
        {
            const char* path;
            const char* text;
            const char* problems;
            const char* encoding;
        };
        const Case cases[] = {
            // The declaration inside the comment is passed over.
            {"/latin1", "caf\xC3\xA9", "", "windows-1252"},
            {"/bom", "\xC3\xA9t\xC3\xA9", "", "utf-8"},
            {"/unknown-charset", "a\xEF\xBF\xBD" "b",
             "The page is in x-nothing, which the engine cannot decode; read as UTF-8; The page is not valid UTF-8",
             "utf-8"},
            {"/notes.txt", "<b>bold & </b>\nline", "", "utf-8"},
        };
        for (const Case& c : cases)
        {
            const Loader::Job::Result result = fixture.Run(fixture.server.Url(c.path));
            EXPECT_EQ(TextOf(result), c.text) << c.path;
            EXPECT_EQ(Std(result.problems), c.problems) << c.path;
            if (result.page)
            {
                EXPECT_EQ(Std(result.page->documentEncoding), c.encoding) << c.path;
            }
        }

        // Plain text is shown as itself inside "pre", never as markup.
        const Loader::Job::Result notes = fixture.Run(fixture.server.Url("/notes.txt"));
        ASSERT_TRUE(notes.page);
        EXPECT_EQ(TextOf(notes), "<b>bold & </b>\nline");
        EXPECT_NE(browser::dom::FirstDescendantElementNamed(notes.page->document.Get(), "pre"), nullptr);
        EXPECT_EQ(browser::dom::FirstDescendantElementNamed(notes.page->document.Get(), "b"), nullptr);

        // An SVG picture is a document, read by the XML parser.
        const Loader::Job::Result svg = fixture.Run(fixture.server.Url("/shapes.svg"));
        ASSERT_TRUE(svg.page);
        EXPECT_TRUE(svg.page->document->isXMLDocument);
    }

    // A picture's address shows the picture in a wrapper page whose first
    // load of it takes the body already fetched.
    TEST(Loader, APictureBecomesAnImageDocumentFetchedOnce)
    {
        LoaderFixture fixture;
        const std::string address = fixture.server.Url("/pics/dot.png?size=1");
        Loader::Job::Result result = fixture.Run(address + "#f");
        ASSERT_TRUE(result.page) << Std(result.failureText);
        EXPECT_EQ(Std(result.page->Title()), "dot.png");
        const browser::dom::Element* img =
            browser::dom::FirstDescendantElementNamed(result.page->document.Get(), "img");
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(Std(img->GetAttribute("src")), address);

        const auto pictureRequests = [&fixture] {
            size_t asked = 0;
            for (const HttpRequest& request : fixture.server.Requests())
                asked += request.target == "/pics/dot.png?size=1" ? 1 : 0;
            return asked;
        };
        EXPECT_EQ(pictureRequests(), 1u);

        // The body is kept for the page's first load of the picture, with or
        // without a fragment; whoever asks first takes it.
        core::Array<uint8_t> bytes;
        core::String type;
        ASSERT_TRUE(result.pageResources->LoadLocalFileTyped(View(address + "#other"), &bytes, &type));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()),
                  std::string("\x89PNG\r\n\x1a\n-dot-", 14));
        EXPECT_EQ(Std(type), "image/png");
    }

    // Subresources resolve against the document's base element, and what
    // fails to load becomes the page's problem text.
    TEST(Loader, TheBaseElementAndFailedResources)
    {
        LoaderFixture fixture;
        const Loader::Job::Result based = fixture.Run(fixture.server.Url("/based"));
        ASSERT_TRUE(based.page);
        EXPECT_TRUE(based.problems.IsEmpty()) << Std(based.problems);
        bool sheetAsked = false;
        for (const HttpRequest& request : fixture.server.Requests())
            sheetAsked = sheetAsked || request.target == "/sheets/a.css";
        EXPECT_TRUE(sheetAsked);

        // Sheets that get no answer fail (here nothing listens); a 404 answer is a response, not a failure.
        const Loader::Job::Result one = fixture.Run(fixture.server.Url("/broken-one"));
        EXPECT_EQ(Std(one.problems).rfind("Could not load http://127.0.0.1:1/a.css (127.0.0.1:1 refused the connection", 0), 0u)
            << Std(one.problems);
        const Loader::Job::Result three = fixture.Run(fixture.server.Url("/broken-three"));
        EXPECT_EQ(Std(three.problems).rfind("Could not load 3 resources, the first http://127.0.0.1:1/a.css (127.0.0.1:1 refused the connection",
                                         0),
                  0u)
            << Std(three.problems);
    }

    TEST(Loader, AReplacedJobIsStoppedWithoutWaiting)
    {
        LoaderFixture fixture;
        fixture.loader.Start(View(fixture.server.Url("/slow")), 800, 600, 0, nullptr, {}, 6);
        while (!fixture.gate.reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Loader::Job::Result second = fixture.Run(fixture.server.Url("/second"));
        EXPECT_TRUE(second.failureText.IsEmpty());
        // The replaced job's request is called off: it ends while its server still holds the answer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fixture.loader.StoppedJobCount() != 0 && std::chrono::steady_clock::now() < deadline)
        {
            fixture.loader.ReapJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(fixture.loader.StoppedJobCount(), 0u);
        fixture.gate.open = true;
    }

    bool WaitForTab(veskarind::Tab& tab)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (tab.IsLoading())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            tab.Update(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A document past the limit fails as a load that says why, with the rest not read: one that
    // never ends, shown as a page or as text, and a small body that inflates without end. A
    // response whose header line is too long says that, not that no response came. A long page
    // under the limit is parsed whole as its pieces come.
    TEST(Loader, ADocumentPastTheLimitFailsAndSaysWhy)
    {
        LoaderFixture fixture;
        fixture.loader.documentLimit = uint64_t(2) << 20;
        for (const char* path : {"/endless", "/endless-text", "/bomb"})
        {
            fixture.endlessRefused = false;
            Loader::Job::Result result = fixture.Run(fixture.server.Url(path));
            EXPECT_FALSE(result.page) << path;
            EXPECT_EQ(result.failureKind, veskarind::FetchErrorKind::TooLarge) << path;
            EXPECT_EQ(Std(result.failureText), "The page at " + fixture.server.Url(path) +
                                                   " is larger than 2 MiB, the most Veskarind loads as one page.")
                << path;
            if (std::string(path) != "/bomb")
            {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!fixture.endlessRefused && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                EXPECT_TRUE(fixture.endlessRefused.load()) << path << ": the transfer goes on";
            }
        }

        // A local file past the limit is refused too. In a folder of this run's own, so that copies
        // of this program may run at once.
        const core::test::TemporaryFolder folder("ldr");
        ASSERT_TRUE(folder.Made());
        const std::string file = Std(folder.At("large.html").ToString().View());
        {
            std::FILE* out = std::fopen(file.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            const std::string filler((3 << 20), ' ');
            std::fwrite(filler.data(), 1, filler.size(), out);
            std::fclose(out);
        }
        std::string url = std::string("file:///") + file;
        for (char& c : url)
            if (c == '\\')
                c = '/';
        Loader::Job::Result local = fixture.Run(url);
        EXPECT_FALSE(local.page);
        EXPECT_EQ(local.failureKind, veskarind::FetchErrorKind::TooLarge);
        EXPECT_EQ(Std(local.failureText), "The page at " + url + " is larger than 2 MiB, the most Veskarind loads as one page.");

        Loader::Job::Result header = fixture.Run(fixture.server.Url("/long-header"));
        EXPECT_FALSE(header.page);
        EXPECT_EQ(header.failureKind, veskarind::FetchErrorKind::TooLarge);
        EXPECT_EQ(Std(header.failureText), "The response from " + fixture.server.HostAndPort() +
                                               " has a header line longer than 8192 bytes, the most Veskarind reads.");

        Loader::Job::Result page = fixture.Run(fixture.server.Url("/long-page"));
        ASSERT_TRUE(page.page) << Std(page.failureText);
        EXPECT_TRUE(page.problems.IsEmpty()) << Std(page.problems);
        uint64_t paragraphs = 0;
        const browser::dom::Node* last = nullptr;
        for (const browser::dom::Node* node = page.page->document.Get(); node != nullptr;
             node = node->NextInTree(page.page->document.Get()))
            if (browser::dom::IsElement(node) && static_cast<const browser::dom::Element*>(node)->IsHTML("p"))
            {
                ++paragraphs;
                last = node;
            }
        EXPECT_EQ(paragraphs, uint64_t(LoaderFixture::longPageParagraphs));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(Std(last->TextContent()), "caf\xC3\xA9 " + std::to_string(LoaderFixture::longPageParagraphs - 1));
        EXPECT_GT(page.page->timing.decodedBodySize, uint64_t(LoaderFixture::longPageParagraphs) * 10);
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

        // Closing calls the load off: its job ends while the server still holds the answer.
        tab.Load(View(fixture.server.Url("/slow")), veskarind::NavigationKind::NewEntry, 0, nullptr, {}, {}, 6);
        while (!fixture.gate.reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        tab.Close();
        EXPECT_FALSE(tab.IsLoading());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (tab.HasJobs() && std::chrono::steady_clock::now() < deadline)
        {
            tab.loader->ReapJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(tab.HasJobs());
        fixture.gate.open = true;
    }

    // A tab that applied its screen before a load: the job's page is styled
    // and laid out for it from the start, before any frame shows it.
    TEST(TabLoads, APageStartsWithTheScreenTheTabApplied)
    {
        LoaderFixture fixture;
        veskarind::Tab tab;
        tab.loader->scheduler = &fixture.scheduler;
        tab.screen = veskarind::WindowMetrics{{0, 0, 2400, 1350}, {0, 0, 2400, 1290}, {300, 150, 1200, 900}, 30, 1.5f,
                                              {330, 240}};
        tab.zoom = 2;
        tab.pageArea[2] = 900;
        tab.pageArea[3] = 600;
        tab.ApplyScreen();

        tab.Load(View(fixture.server.Url("/high-resolution")), veskarind::NavigationKind::NewEntry, 0, nullptr, {},
                 {}, 6);
        Loader::Job* job = tab.loader->CurrentJob();
        ASSERT_NE(job, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!job->IsFinished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(job->IsFinished());
        Loader::Job::Result result = tab.loader->TakeCurrentJob()->TakeResult();
        ASSERT_TRUE(result.page) << Std(result.failureText);
        const browser::PageScreen record = result.page->Screen();
        EXPECT_EQ(3.0f, record.devicePixelRatio);
        EXPECT_EQ((core::Rect<float>{0, 0, 800, 450}), record.screen);
        EXPECT_EQ((core::Rect<float>{0, 0, 800, 430}), record.available);
        EXPECT_EQ((core::Rect<float>{100, 50, 400, 300}), record.window);
        EXPECT_EQ(110.0f, record.view.x);
        EXPECT_EQ(80.0f, record.view.y);
        EXPECT_EQ(30, record.colourDepth);
        EXPECT_EQ(300.0f, result.page->viewportWidth);
        EXPECT_EQ(200.0f, result.page->viewportHeight);
        // The job's own layout already matched the high-resolution rule.
        EXPECT_GE(result.page->documentSize[2], 5000.0f);
    }

    // The pictures and the script that the preload scan prefetched while the
    // job built the page serve the page's own fetches: each is asked for once,
    // and nothing is left once the page has taken them.
    TEST(TabLoads, PrefetchedPicturesServeThePagesFetches)
    {
        LoaderFixture fixture;
        browser::graphics::PictureDecoder decoder(1);
        browser::graphics::PaintThread::Worker worker;
        veskarind::Tab tab;
        tab.loader->scheduler = &fixture.scheduler;
        tab.loader->pictureDecoder = &decoder;
        tab.paintWorker = &worker;

        tab.Navigate(View(fixture.server.Url("/three-pictures")), ""_sv);
        ASSERT_TRUE(WaitForTab(tab));
        ASSERT_TRUE(tab.HasPage());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto idle = [&fixture] {
            const browser::RequestScheduler::Counts counts = fixture.scheduler.GetCounts();
            return counts.queued == 0 && counts.running == 0;
        };
        while (!idle())
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string script = fixture.server.Url("/unrun.js");
        core::Array<uint8_t> bytes;
        core::String type;

        // The frames of the shown tab, until every fetch has ended.
        for (;;)
        {
            tab.host->Update(200, 100, 1);
            tab.Update(nullptr);
            if (idle() && !tab.pageResources->HasPendingWork())
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        tab.host->Wait();
        for (const char* picture : {"/pics/dot.png?1", "/pics/dot.png?2", "/pics/dot.png?3", "/unrun.js"})
        {
            size_t asked = 0;
            for (const HttpRequest& request : fixture.server.Requests())
                asked += request.target == picture ? 1 : 0;
            EXPECT_EQ(asked, 1u) << picture;
        }
        EXPECT_FALSE(tab.pageResources->TakePreload(View(script), &bytes, &type));
    }

    // The tasks a page's script queued while the job built it run in the update that takes the
    // page over, not a frame later.
    TEST(TabLoads, ThePagesFirstTasksRunWhenTheTabTakesItOver)
    {
        LoaderFixture fixture;
        browser::graphics::PaintThread::Worker worker;
        veskarind::Tab tab;
        tab.loader->scheduler = &fixture.scheduler;
        tab.paintWorker = &worker;
        tab.Navigate(View(fixture.server.Url("/first-tasks")), ""_sv);
        // Updates until the one that takes the page over, and no further.
        ASSERT_TRUE(WaitForTab(tab));
        ASSERT_TRUE(tab.HasPage());
        const browser::dom::Element* root =
            browser::dom::FirstDescendantElementNamed(tab.host->GetPage().document.Get(), "html");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(Std(root->GetAttribute("data-timeout")), "ran");
        EXPECT_EQ(Std(root->GetAttribute("data-message")), "ran");
    }

    // A page taken over by a background tab is hidden; the current tab's is shown.
    TEST(TabLoads, APageIsVisibleOnlyInTheCurrentTab)
    {
        LoaderFixture fixture;
        browser::graphics::PaintThread::Worker worker;
        for (const bool active : {true, false})
        {
            veskarind::Tab tab;
            tab.loader->scheduler = &fixture.scheduler;
            tab.paintWorker = &worker;
            tab.SetPageVisible(active);
            tab.Navigate(View(fixture.server.Url("/high-resolution")), ""_sv);
            ASSERT_TRUE(WaitForTab(tab));
            ASSERT_TRUE(tab.HasPage());
            EXPECT_EQ(tab.host->GetPage().visible, active);
        }
    }

    // A picture whose response the server holds keeps neither the page nor its
    // scripts waiting: the tab takes the page over, a zero-delay timer chain
    // runs to its end and an interval keeps ticking while the picture is held.
    // Once it is let go, the picture shows and the window's load event
    // follows the picture's.
    TEST(TabLoads, AHeldPictureDoesNotHoldThePagesScripts)
    {
        LoaderFixture fixture;
        browser::graphics::PictureDecoder decoder(1);
        browser::graphics::PaintThread::Worker worker;
        veskarind::Tab tab;
        tab.loader->scheduler = &fixture.scheduler;
        tab.loader->pictureDecoder = &decoder;
        tab.paintWorker = &worker;

        tab.Navigate(View(fixture.server.Url("/held-picture")), ""_sv);
        ASSERT_TRUE(WaitForTab(tab));
        ASSERT_TRUE(tab.HasPage());
        const auto root = [&tab] {
            return browser::dom::FirstDescendantElementNamed(tab.host->GetPage().document.Get(), "html");
        };
        const auto number = [&root](const char* name) {
            const std::string text = Std(root()->GetAttribute(name));
            return text.empty() ? 0 : std::stoi(text);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The frames of the shown tab while the picture is held.
        while (number("data-steps") < 30 || number("data-ticks") < 3)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "steps " << number("data-steps") << ", ticks " << number("data-ticks");
            tab.host->Update(200, 100, 1);
            tab.Update(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(fixture.pictureGate.reached);
        EXPECT_EQ(Std(root()->GetAttribute("data-order")), "");
        EXPECT_TRUE(tab.host->GetPage().loadEventPending);

        fixture.pictureGate.open = true;
        while (Std(root()->GetAttribute("data-order")).find("window") == std::string::npos)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            tab.host->Update(200, 100, 1);
            tab.Update(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(Std(root()->GetAttribute("data-order")), "picture 8x6;window true;");
        EXPECT_FALSE(tab.host->GetPage().loadEventPending);
        const browser::dom::Element* img = browser::dom::FirstDescendantElementNamed(
            tab.host->GetPage().document.Get(), "img");
        ASSERT_NE(img, nullptr);
        // The next update binds the decoded picture to its element.
        tab.host->Update(200, 100, 1);
        tab.host->Wait();
        EXPECT_NE(tab.host->GetPage().pictures.PictureOf(*img), nullptr);
        size_t asked = 0;
        for (const HttpRequest& request : fixture.server.Requests())
            asked += request.target == "/held.svg" ? 1 : 0;
        EXPECT_EQ(asked, 1u);
    }

    // What a page's script says during its load reaches the log at once, before the load goes on:
    // the server, asked for the script after it, sees the line in the log already (a fault later in
    // the load would end the program before any end-of-load summary), and the line is there once.
    TEST(Loader, TheConsoleOfALoadReachesTheLogAsItComes)
    {
        core::test::CaptureSink log;
        core::test::ScopedSink scope(log);
        const auto logged = [&log] {
            uint64_t count = 0;
            for (const std::string& line : log.Lines())
                count += line.find("console: said before the wait") != std::string::npos ? 1 : 0;
            return count;
        };
        std::atomic<bool> seenWhileAsked{false};
        std::atomic<bool> answered{false};
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/says")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<script>console.log('said before the wait')</script><script src='/after.js'></script>"
                                 "<p>page</p>");
            else if (request.target == "/after.js")
            {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (logged() == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                seenWhileAsked = logged() != 0;
                exchange.Respond(200, {{"Content-Type", "text/javascript"}}, "var after = 1;");
                answered = true;
            }
            else
                exchange.Respond(404, {}, "");
        });
        OwnLoader own;
        Loader& loader = own.loader;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ASSERT_TRUE(own.StartAndWait(server.Url("/says"), deadline));
        core::Ptr<Loader::Job> taken = loader.TakeCurrentJob();
        const Loader::Job::Result result = taken->TakeResult();
        EXPECT_TRUE(result.page);
        // The job may hand its page over before the script after the message is in.
        while (!answered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(answered);
        EXPECT_TRUE(seenWhileAsked);
        EXPECT_EQ(logged(), 1u);
        loader.JoinJobs();
    }

    // A page's timers run at their times while it waits for the tab to take it over, which the
    // window's first frames may hold up for a while: the job's thread turns the page's event loop
    // until then. The page's second tick of its 50 ms interval asks the server for "/tick", which
    // arrives while the page is not taken; its runs, timed by its own clock from before it set
    // them, come in their order, none before its time.
    TEST(Loader, APagesTimersRunAtTheirTimesUntilItIsTaken)
    {
        std::atomic<bool> ticked{false};
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/timers")
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<p>timers</p><script>var root = document.documentElement, t0 = performance.now(),"
                                 " runs = [], g = 0;"
                                 "function run(name) { runs.push(name + ':' + Math.floor(performance.now() - t0));"
                                 " root.setAttribute('data-runs', runs.join(' ')); }"
                                 "setInterval(function () { run('f'); }, 100);"
                                 "setInterval(function () { run('g'); if (++g == 2) fetch('/tick'); }, 50);"
                                 "setTimeout(function () { run('h'); }, 100);</script>");
            else if (request.target == "/tick")
            {
                ticked = true;
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, "tick");
            }
            else
                exchange.Respond(404, {}, "");
        });
        OwnLoader own;
        Loader& loader = own.loader;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ASSERT_TRUE(own.StartAndWait(server.Url("/timers"), deadline));
        while (!ticked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(ticked);
        core::Ptr<Loader::Job> taken = loader.TakeCurrentJob();
        const Loader::Job::Result result = taken->TakeResult();
        ASSERT_TRUE(result.page);
        const browser::dom::Element* root =
            browser::dom::FirstDescendantElementNamed(result.page->document.Get(), "html");
        ASSERT_NE(root, nullptr);
        const std::string runs = Std(root->GetAttribute("data-runs"));
        SCOPED_TRACE(runs);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.substr(0, 2), "g:");
        // The k-th run of a timer of interval d is due k * d after it was set (a millisecond is
        // given for the clock's rounding).
        std::map<char, int> seen;
        std::istringstream words(runs);
        for (std::string word; words >> word;)
        {
            const char name = word[0];
            const int at = std::stoi(word.substr(2));
            const int interval = name == 'g' ? 50 : 100;
            EXPECT_GE(at, ++seen[name] * interval - 1) << word;
        }
        EXPECT_GE(seen['g'], 2);
        EXPECT_LE(seen['h'], 1);
        loader.JoinJobs();
    }
}
}
