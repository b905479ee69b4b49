// Subresource fetches of a page that has a script runner and a ready loader: the asynchronous road
// of the fetched-resource list (one fetch per URL text, pending answers, failures kept), external
// SVG documents that restyle their waiting roots on arrival, resource-timing records of blocking
// and background fetches, callbacks that outlive their page, the load event waiting for pending
// entries, and the runner calls of updates, scrolls, preloads and refused loads.

#include "browser/Page.h"
#include "browser/tests/page/PageTestServer.h"

#include "browser/page/ParseThreads.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/layout/LayoutBox.h"
#include "browser/net/ResourceTiming.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace page_subresource_tests
{
using browser::Page;
using browser::ResourceResponse;
using browser::tests::SheetServer;

namespace
{
    std::string Text(core::StringView text)
    {
        return std::string(text.Data(), text.Length());
    }

    // Keeps what the page told it; answers every event as not cancelled.
    class FetchRunner : public browser::ScriptRunner
    {
    public:
        bool DispatchPointerEvent(Page&, browser::dom::Node*, const browser::MouseEventData&) override { return true; }
        bool HasEventListeners(Page&, core::StringView) override { return false; }
        bool DispatchPlainEvent(Page&, browser::dom::Node*, core::StringView, bool, bool) override { return true; }
        bool DispatchPointerEventWithResult(Page&, browser::dom::Node*, const browser::MouseEventData&, float,
                                            float) override
        {
            return true;
        }
        void PointerLockChanged(Page&) override {}
        bool DispatchInputEvent(Page&, browser::dom::Node*, core::StringView, core::StringView,
                                core::StringView) override
        {
            return true;
        }
        void PageNeedsUpdate(Page&) override { calls.push_back("PageNeedsUpdate"); }

        void MakeDeepStack(core::Function<void()> callable) override
        {
            ++deepStackCalls;
            callable();
        }
        void ResourceTimingReady(Page&, const browser::ResourceTiming& timing) override { timings.push_back(timing); }
        void DocumentChanged(Page&) override { calls.push_back("DocumentChanged"); }
        void FontsUpdated(Page&) override { calls.push_back("FontsUpdated"); }
        void QueueNamedCallback(Page&, core::StringView name) override
        {
            calls.push_back("QueueNamedCallback " + Text(name));
        }
        void Scrolled(Page&) override { calls.push_back("Scrolled"); }
        bool FireElementLoadEvent(Page& frame, browser::dom::Element* element, bool success) override
        {
            calls.push_back(std::string(success ? "load " : "error ") + Text(element->GetAttribute("id")));
            if (loadHook)
                loadHook(frame);
            return true;
        }
        void LogWarning(Page&, core::StringView text) override { calls.push_back("LogWarning " + Text(text)); }
        void ElementScrolled(Page&, browser::dom::Element* element) override
        {
            calls.push_back("ElementScrolled " + Text(element->GetAttribute("id")));
        }
        void PreloadScript(Page&, core::StringView url, const core::Array<uint8_t>& body) override
        {
            calls.push_back("PreloadScript " + Text(url) + " " +
                            std::string(reinterpret_cast<const char*>(body.Data()), body.Count()));
        }
        void AdoptedStyleSheets(browser::dom::Node* scope,
                                core::Array<core::RCPtr<browser::PageLoadedSheet>>& sheets) override
        {
            if (scope != nullptr && scope->nodeType == browser::dom::DocumentNodeType)
                for (const core::RCPtr<browser::PageLoadedSheet>& sheet : adopted)
                    sheets.PushBack(sheet);
        }
        bool ReadBlobURL(browser::Page*, core::StringView url, core::Array<uint8_t>&, core::String&) override
        {
            return url.Equals("blob:https://site.test/known");
        }

        bool Heard(const std::string& call) const
        {
            for (const std::string& made : calls)
                if (made == call)
                    return true;
            return false;
        }

        std::vector<browser::ResourceTiming> timings;
        std::vector<std::string> calls;
        std::function<void(Page&)> loadHook;
        // Adopted into every document this runner is asked about.
        std::vector<core::RCPtr<browser::PageLoadedSheet>> adopted;
        uint32_t deepStackCalls = 0;
    };

    // Holds background fetches until the test releases them, in the order they were started.
    class HeldServer : public SheetServer
    {
    public:
        void StartFetch(const browser::ResourceRequest& request,
                        core::Function<void(bool ok, ResourceResponse* response)> done) override
        {
            held.PushBack(Held{request, static_cast<core::Function<void(bool, ResourceResponse*)>&&>(done)});
        }

        // Answers every held fetch as the server would have.
        void Release()
        {
            core::Array<Held> now = static_cast<core::Array<Held>&&>(held);
            held = core::Array<Held>();
            for (Held& fetch : now)
            {
                ResourceResponse response;
                const bool ok = FetchResource(fetch.request, &response);
                fetch.done(ok, &response);
            }
        }

        struct Held
        {
            browser::ResourceRequest request;
            core::Function<void(bool, ResourceResponse*)> done;
        };
        core::Array<Held> held;
    };

    // A page of the address, loaded with the runner attached and the server as its loader.
    core::Ptr<Page> RunnerPage(SheetServer& server, FetchRunner* runner, const char* html,
                               const char* address = "https://site.test/")
    {
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->loader = &server;
        page->scriptRunner = runner;
        page->SetURL(address);
        server.documentAddress = core::String(address);
        page->LoadHTML(html);
        return page;
    }

    std::string Body(const core::Array<uint8_t>& body)
    {
        return std::string(reinterpret_cast<const char*>(body.Data()), body.Count());
    }
}

TEST(PageSubresources, BackgroundFetchAnswersPendingOnceAndKeepsTheResult)
{
    HeldServer server;
    server.Serve("https://site.test/a.txt", "alpha", "text/plain");
    server.Serve("https://site.test/b.txt", "beta", "text/plain; charset=utf-8", 404);
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner, "<p>x</p>");
    runner.calls.clear();

    core::Array<uint8_t> body;
    core::String type;
    core::String finalURL("untouched");
    EXPECT_EQ(2, page->FetchSubresource("a.txt", body, type, "other", &finalURL));
    EXPECT_EQ(2, page->FetchSubresource("a.txt", body, type, "other", &finalURL));
    // The absolute text of the same resource is an entry of its own.
    EXPECT_EQ(2, page->FetchSubresource("https://site.test/a.txt", body, type, "other"));
    EXPECT_EQ(2, page->FetchSubresource("b.txt", body, type, "other"));
    EXPECT_EQ(3u, server.held.Count());
    EXPECT_TRUE(body.IsEmpty());
    EXPECT_EQ("untouched", Text(finalURL.View()));
    EXPECT_TRUE(page->HasPendingSubresource());

    page->sourceTracker.pending = 0;
    server.Release();
    EXPECT_FALSE(page->HasPendingSubresource());
    EXPECT_EQ(2u, server.RequestsFor("https://site.test/a.txt"));
    EXPECT_NE(0, page->sourceTracker.pending & browser::kSourceStyles);
    EXPECT_NE(0, page->sourceTracker.pending & browser::kSourceObjects);
    EXPECT_TRUE(runner.Heard("DocumentChanged"));

    EXPECT_EQ(0, page->FetchSubresource("a.txt", body, type, "other", &finalURL));
    EXPECT_EQ("alpha", Body(body));
    EXPECT_EQ("text/plain", Text(type.View()));
    EXPECT_EQ("https://site.test/a.txt", Text(finalURL.View()));
    // A failure stays a failure: no second fetch, and no body.
    body.Clear();
    EXPECT_EQ(1, page->FetchSubresource("b.txt", body, type, "other"));
    EXPECT_TRUE(body.IsEmpty());
    EXPECT_EQ(0u, server.held.Count());
    EXPECT_EQ(1u, server.RequestsFor("https://site.test/b.txt"));
}

TEST(PageSubresources, LocalSchemesAndPagesWithoutRunnerFetchAtOnce)
{
    struct Case
    {
        const char* url;
        bool runner;
        uint8_t answer;
    };
    const Case cases[] = {
        {"DATA:text/plain,hi", true, 0},
        {"data:,", true, 0},
        // Served through the loader's local files, which know no blobs here.
        {"BLOB:https://site.test/0", true, 1},
        {"a.txt", false, 0},
        {"missing.txt", false, 1},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.url);
        HeldServer server;
        server.Serve("https://site.test/a.txt", "alpha", "text/plain");
        FetchRunner runner;
        core::Ptr<Page> page = RunnerPage(server, test.runner ? &runner : nullptr, "<p>x</p>");
        core::Array<uint8_t> body;
        core::String type;
        EXPECT_EQ(test.answer, page->FetchSubresource(test.url, body, type, "other"));
        EXPECT_EQ(0u, server.held.Count());
        EXPECT_FALSE(page->HasPendingSubresource());
        EXPECT_TRUE(runner.timings.empty());
    }
}

TEST(PageSubresources, ExternalSVGDocumentArrivesOnceAndRestylesItsWaitingRoots)
{
    HeldServer server;
    server.Serve("https://site.test/defs.svg",
                 "<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' width='4' height='4' fill='lime'/></svg>",
                 "image/svg+xml");
    FetchRunner runner;
    // Hidden at first, so that the document installs without asking for the reference.
    core::Ptr<Page> page = RunnerPage(server, &runner,
                                      "<div id=wrap style='display:none'>"
                                      "<svg id=one width=30 height=20><use href='defs.svg#r'/></svg>"
                                      "<div><svg id=two width=10 height=10><use href='defs.svg#r'/></svg></div>"
                                      "</div>");
    page->Update();
    EXPECT_EQ(0u, server.total);
    page->document->GetElementById("wrap")->RemoveAttribute("style");
    page->Update();
    // Both roots asked while the document was pending: one background fetch, both wait.
    ASSERT_EQ(1u, server.held.Count());
    ASSERT_EQ(1u, page->pictures.externalDocuments.Count());
    EXPECT_EQ(2u, page->pictures.externalDocuments[0].waiting.Count());
    browser::dom::Element* one = page->document->GetElementById("one");
    browser::dom::Element* two = page->document->GetElementById("two");
    one->restyleFlags = 0;
    two->restyleFlags = 0;
    page->restyleTracker.changed = 0;

    server.Release();
    EXPECT_TRUE(page->pictures.externalDocuments[0].waiting.IsEmpty());
    EXPECT_NE(0, one->restyleFlags & 0x01);
    EXPECT_NE(0, two->restyleFlags & 0x01);
    EXPECT_NE(0, page->restyleTracker.changed);
    // Their ancestors are marked on the way to the root.
    EXPECT_NE(0, page->document->GetElementById("wrap")->restyleFlags & 0x10);

    page->Update();
    EXPECT_EQ(1u, server.RequestsFor("https://site.test/defs.svg"));
    EXPECT_FALSE(page->pictures.externalDocuments[0].needsLoad);
    EXPECT_TRUE(page->pictures.externalDocuments[0].document);
    ASSERT_TRUE(page->boxTree);
    browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(one);
    ASSERT_NE(nullptr, box);
    EXPECT_NE(nullptr, box->replaced.svgPicture);
    // Arrived once, with the timing of a background fetch.
    ASSERT_EQ(1u, runner.timings.size());
    EXPECT_EQ("https://site.test/defs.svg", Text(runner.timings[0].name.View()));
    EXPECT_EQ("other", Text(runner.timings[0].initiatorType.View()));
}

TEST(PageSubresources, TimingRecordsOfBlockingFetches)
{
    SheetServer server;
    server.Serve("https://site.test/a.css", "p{}", "text/css; charset=utf-8");
    // The test server matches texts exactly; a real loader parses the URL first.
    server.Serve("HTTPS://site.test/a.css", "p{}", "text/css; charset=utf-8");
    server.Serve("https://other.test/b.css", "q{}", "text/css");
    server.Serve("https://site.test/gone", "", "text/plain", 404);
    struct Case
    {
        const char* url;
        const char* initiatorType;
        bool recorded;
        const char* name;
        uint64_t size;
        int32_t status;
        const char* type;
    };
    const Case cases[] = {
        // Same origin: everything shows; the name is resolved.
        {"a.css", "css", true, "https://site.test/a.css", 3, 200, "text/css"},
        // An https: URL written in capitals is still timed; resolving does not fold case.
        {"HTTPS://site.test/a.css", "link", true, "HTTPS://site.test/a.css", 3, 200, "text/css"},
        // Cross origin without the response headers that allow it: the fields are zeroed.
        {"https://other.test/b.css", "css", true, "https://other.test/b.css", 0, 0, ""},
        // An error status is reported too (the fetch failed for the requester).
        {"gone", "other", true, "https://site.test/gone", 0, 404, "text/plain"},
        {"data:text/css,p{}", "css", false, "", 0, 0, ""},
        {"blob:https://site.test/1", "css", false, "", 0, 0, ""},
        {"file:///c:/a.css", "css", false, "", 0, 0, ""},
        {"a.css", "", false, "", 0, 0, ""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.url) + " " + test.initiatorType);
        FetchRunner runner;
        core::Ptr<Page> page = RunnerPage(server, &runner, "<p>x</p>");
        runner.timings.clear();
        core::Array<uint8_t> body;
        core::String type;
        page->FetchNow(page->loader, test.url, test.initiatorType, &body, &type);
        ASSERT_EQ(test.recorded ? 1u : 0u, runner.timings.size());
        if (!test.recorded)
            continue;
        const browser::ResourceTiming& timing = runner.timings[0];
        EXPECT_EQ(test.name, Text(timing.name.View()));
        EXPECT_EQ(test.initiatorType, Text(timing.initiatorType.View()));
        EXPECT_EQ(test.status, timing.status);
        EXPECT_EQ(test.type, Text(timing.contentType.View()));
        EXPECT_EQ(test.size, timing.encodedBodySize);
        EXPECT_EQ(test.size, timing.decodedBodySize);
        EXPECT_LE(timing.startTime, timing.endTime);
        EXPECT_NE(0u, timing.startTime);
    }

    // No runner, no record (and nothing breaks).
    core::Ptr<Page> silent = RunnerPage(server, nullptr, "<p>x</p>");
    core::Array<uint8_t> body;
    core::String type;
    EXPECT_TRUE(silent->FetchNow(silent->loader, "a.css", "css", &body, &type));
    EXPECT_EQ("p{}", Body(body));
}

TEST(PageSubresources, PreloadsAndPicturesAreTimed)
{
    SheetServer server;
    server.Serve("https://site.test/p.js", "1", "text/javascript");
    const uint8_t notAPicture[] = {1, 2, 3};
    server.ServeBytes("https://site.test/i.png", notAPicture, sizeof notAPicture, "image/png");
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner, "<p>x</p>");
    runner.timings.clear();
    runner.calls.clear();

    EXPECT_TRUE(page->StartPreload("https://site.test/p.js")->succeeded);
    EXPECT_FALSE(page->StartPreload("https://site.test/missing.js")->succeeded);
    page->StartPictureFetch("i.png", browser::CORSSetting::None, "img");
    ASSERT_EQ(3u, runner.timings.size());
    EXPECT_EQ("https://site.test/p.js", Text(runner.timings[0].name.View()));
    EXPECT_EQ("link", Text(runner.timings[0].initiatorType.View()));
    EXPECT_EQ(200, runner.timings[0].status);
    // A failed preload leaves the response fields empty.
    EXPECT_EQ("link", Text(runner.timings[1].initiatorType.View()));
    EXPECT_EQ(0, runner.timings[1].status);
    EXPECT_EQ("https://site.test/i.png", Text(runner.timings[2].name.View()));
    EXPECT_EQ("img", Text(runner.timings[2].initiatorType.View()));
    EXPECT_EQ(3u, runner.timings[2].encodedBodySize);
}

TEST(PageSubresources, CallbacksAfterThePageIsGoneTouchNothing)
{
    HeldServer server;
    server.Serve("https://site.test/a.txt", "alpha", "text/plain");
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner, "<p>x</p>");
    core::Array<uint8_t> body;
    core::String type;
    EXPECT_EQ(2, page->FetchSubresource("a.txt", body, type, "other"));
    page->StartPictureFetch("i.png", browser::CORSSetting::None, "img");
    ASSERT_EQ(2u, server.held.Count());

    // A timed callback of another requester still runs; its copy holds the page's handle too.
    bool called = false;
    core::Function<void(bool, ResourceResponse*)> timed =
        page->TimedFetch("https://site.test/x", "fetch", [&called](bool ok, ResourceResponse* response) {
            called = ok && response != nullptr;
        });
    core::Function<void(bool, ResourceResponse*)> copy = timed;
    runner.timings.clear();
    runner.calls.clear();

    page.Reset();
    server.Release();
    ResourceResponse response;
    response.status = 200;
    copy(true, &response);
    EXPECT_TRUE(called);
    EXPECT_TRUE(runner.timings.empty());
    EXPECT_TRUE(runner.calls.empty());
}

TEST(PageSubresources, LoadEventWaitsForPendingEntries)
{
    HeldServer server;
    server.Serve("https://site.test/a.txt", "alpha", "text/plain");
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner, "<p>x</p>");
    core::Array<uint8_t> body;
    core::String type;
    EXPECT_EQ(2, page->FetchSubresource("a.txt", body, type, "other"));
    page->loadEventPending = true;
    page->TryFireLoad();
    EXPECT_TRUE(page->loadEventPending);
    server.Release();
    page->TryFireLoad();
    EXPECT_FALSE(page->loadEventPending);
}

TEST(PageSubresources, RunnerHearsUpdatesScrollsSheetsAndRefusals)
{
    SheetServer server;
    server.Serve("https://site.test/a.css", "p{color:red}", "text/css");
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner,
                                      "<link id=sheet rel=stylesheet href=a.css>"
                                      "<link id=broken rel=stylesheet href=none.css>"
                                      "<div style='height:5000px'></div>");
    // Style, layout and paint ran on the runner's deep stack.
    page->Update();
    const uint32_t before = runner.deepStackCalls;
    EXPECT_NE(0u, before);
    page->Paint();
    EXPECT_EQ(before + 1, runner.deepStackCalls);
    // The sheets' events went to their elements.
    EXPECT_TRUE(runner.Heard("load sheet"));
    EXPECT_TRUE(runner.Heard("error broken"));

    runner.calls.clear();
    EXPECT_TRUE(page->ScrollTo({0, 100}));
    EXPECT_FALSE(page->ScrollTo({0, 100}));
    EXPECT_EQ(std::vector<std::string>{"Scrolled"}, runner.calls);

    runner.calls.clear();
    EXPECT_FALSE(page->IsAllowedURL("file:///C:/secret.txt", true));
    EXPECT_FALSE(page->IsAllowedURL("FILE:///C:/quiet.txt", false));
    EXPECT_EQ(std::vector<std::string>{"LogWarning Not allowed to load local resource: file:///C:/secret.txt"},
              runner.calls);
}

TEST(PageSubresources, LinkedSheetAndItsImportArriveInTheBackground)
{
    HeldServer server;
    server.Serve("https://site.test/a.css", "@import 'b.css'; #x{width:10px}", "text/css");
    server.Serve("https://site.test/b.css", "#x{height:20px}", "text/css");
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner, "<link id=l rel=stylesheet><div id=x></div>");
    page->Update();
    runner.calls.clear();
    page->document->GetElementById("l")->SetAttribute("href", "a.css");

    // Each round fetches in the background and applies nothing until the body is there.
    page->Update();
    EXPECT_EQ(1u, server.held.Count());
    EXPECT_TRUE(page->documentSheets.IsEmpty());
    server.Release();
    EXPECT_TRUE(runner.Heard("DocumentChanged"));
    page->Update();
    // The sheet stands; its import is on its way, so its event waits.
    ASSERT_EQ(1u, page->documentSheets.Count());
    EXPECT_TRUE(page->documentSheets[0]->importsPending);
    EXPECT_EQ(1u, server.held.Count());
    EXPECT_FALSE(runner.Heard("load l"));
    server.Release();
    page->Update();
    EXPECT_FALSE(page->documentSheets[0]->importsPending);
    EXPECT_EQ(std::vector<std::string>({"DocumentChanged", "DocumentChanged", "load l"}), runner.calls);
    browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(page->document->GetElementById("x"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(10.0f, box->content.width);
    EXPECT_EQ(20.0f, box->content.height);
    ASSERT_EQ(2u, runner.timings.size());
    EXPECT_EQ("link", Text(runner.timings[0].initiatorType.View()));
    EXPECT_EQ("css", Text(runner.timings[1].initiatorType.View()));
}

// A link's sheet is pending for the scripts after it while it or any sheet it imports is on its
// way: each round lets the fetches of the last one go. A cycle of imports ends, and so does a chain
// deeper than the page follows.
TEST(PageSubresources, ALinksSheetIsPendingWhileAnImportAtAnyDepthIsOnItsWay)
{
    HeldServer server;
    server.Serve("https://site.test/a.css", "@import 'b.css'; #x { width: 10px }", "text/css");
    server.Serve("https://site.test/b.css", "@import 'c.css'; @import 'a.css';", "text/css");
    server.Serve("https://site.test/c.css", "#x { height: 20px }", "text/css");
    for (int level = 0; level < 40; ++level)
        server.Serve(("https://site.test/d" + std::to_string(level) + ".css").c_str(),
                     ("@import 'd" + std::to_string(level + 1) + ".css';").c_str(), "text/css");
    FetchRunner runner;
    core::Ptr<Page> page =
        RunnerPage(server, &runner, "<link id=l rel=stylesheet><link id=d rel=stylesheet><div id=x></div>");
    page->Update();
    browser::dom::Element* link = page->document->GetElementById("l");
    browser::dom::Element* deep = page->document->GetElementById("d");
    EXPECT_FALSE(page->IsStyleSheetPending(link));
    link->SetAttribute("href", "a.css");
    page->Update();

    // a.css, then b.css, then c.css (a.css again is its own importer).
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        EXPECT_TRUE(page->IsStyleSheetPending(link));
        ASSERT_EQ(1u, server.held.Count());
        server.Release();
    }
    EXPECT_FALSE(page->IsStyleSheetPending(link));
    EXPECT_TRUE(server.held.IsEmpty());
    page->Update();
    browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(page->document->GetElementById("x"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(10.0f, box->content.width);
    EXPECT_EQ(20.0f, box->content.height);

    deep->SetAttribute("href", "d0.css");
    page->Update();
    int rounds = 0;
    while (page->IsStyleSheetPending(deep) && rounds < 40)
    {
        server.Release();
        ++rounds;
    }
    EXPECT_LT(rounds, 12);
    EXPECT_TRUE(server.held.IsEmpty());
    // An element that owns no sheet is never pending.
    EXPECT_FALSE(page->IsStyleSheetPending(page->document->GetElementById("x")));
    EXPECT_FALSE(page->IsStyleSheetPending(nullptr));
}

TEST(PageSubresources, WebFontFetchIsTimedAndReported)
{
    SheetServer server;
    server.Serve("https://site.test/f.woff", "not a font", "font/woff");
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner,
                                      "<style>@font-face { font-family: Webby; src: url(f.woff) }"
                                      "p { font-family: Webby }</style><p>text</p>");
    page->Update();
    ASSERT_EQ(1u, page->fontFaces.Count());
    EXPECT_EQ(3, page->fontFaces[0].state);
    EXPECT_TRUE(runner.Heard("FontsUpdated"));
    ASSERT_EQ(1u, runner.timings.size());
    EXPECT_EQ("https://site.test/f.woff", Text(runner.timings[0].name.View()));
    EXPECT_EQ("css", Text(runner.timings[0].initiatorType.View()));
}

TEST(PageSubresources, PreloadsTellTheRunner)
{
    SheetServer server;
    server.Serve("https://site.test/p.js", "1", "text/javascript");
    server.holdPreloads = true;
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner, "<p>x</p>");
    runner.calls.clear();
    runner.timings.clear();

    // Blob URLs are read through the runner's blob store, at once and without a change notice.
    EXPECT_TRUE(page->StartPreload("blob:https://site.test/known")->succeeded);
    EXPECT_FALSE(page->StartPreload("blob:https://site.test/unknown")->succeeded);
    EXPECT_TRUE(page->StartPreload("https://site.test/p.js")->pending);
    EXPECT_TRUE(runner.calls.empty());
    ASSERT_EQ(1u, server.heldPreloads.Count());
    page->sourceTracker.pending = 0;
    server.heldPreloads[0](true);
    EXPECT_FALSE(page->StartPreload("https://site.test/p.js")->pending);
    EXPECT_EQ(std::vector<std::string>{"DocumentChanged"}, runner.calls);
    EXPECT_NE(0, page->sourceTracker.pending & browser::kSourceStyles);
    ASSERT_EQ(1u, runner.timings.size());
    EXPECT_EQ("link", Text(runner.timings[0].initiatorType.View()));
}

TEST(PageSubresources, DecodedPicturesAndScrolledElementsTellTheRunner)
{
    SheetServer server;
    const uint8_t notAPicture[] = {1, 2, 3};
    server.ServeBytes("https://site.test/i.png", notAPicture, sizeof notAPicture, "image/png");
    browser::graphics::PictureDecoder decoder(0);
    FetchRunner runner;
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->loader = &server;
    page->scriptRunner = &runner;
    page->pictureDecoder = &decoder;
    page->SetURL("https://site.test/");
    server.documentAddress = core::String("https://site.test/");
    page->LoadHTML("<img src=i.png><div id=box style='overflow:scroll;width:50px;height:50px'>"
                   "<div style='height:500px'></div></div>");
    page->Update();
    runner.calls.clear();
    // The runner's event loop delivers decodes; the page hears of the picture then.
    decoder.DecodeNext();
    EXPECT_TRUE(decoder.DeliverResults());
    EXPECT_TRUE(runner.Heard("QueueNamedCallback i.png"));
    EXPECT_NE(0, page->sourceTracker.pending & browser::kSourcePictures);

    page->Update();
    runner.calls.clear();
    EXPECT_TRUE(page->SetBoxScrollOffset(page->document->GetElementById("box"), {0, 30}));
    EXPECT_EQ(std::vector<std::string>{"ElementScrolled box"}, runner.calls);
}

TEST(PageSubresources, SerializedOriginFollowsBlankAndSrcdocFramesUp)
{
    Page top;
    top.SetURL("https://site.test:8443/dir/page.html");
    top.LoadHTML("<p>top</p>");
    Page& blank = top.AddChildFrame(nullptr);
    Page& srcdoc = blank.AddChildFrame(nullptr);
    srcdoc.SetURL("about:srcdoc");
    EXPECT_EQ("https://site.test:8443", Text(srcdoc.SerializedOrigin().View()));
    EXPECT_EQ("https://site.test:8443", Text(blank.SerializedOrigin().View()));

    // The top page is taken whatever its URL; one that does not parse is opaque.
    Page lone;
    lone.SetURL("about:blank");
    EXPECT_EQ("null", Text(lone.SerializedOrigin().View()));
    lone.SetURL("not a url");
    EXPECT_EQ("null", Text(lone.SerializedOrigin().View()));
}

TEST(PageSubresources, ScriptsFoundAheadGoToTheRunnerOnceTheirPrefetchIsDone)
{
    SheetServer server;
    server.Serve("https://site.test/a.js", "go()", "text/javascript");
    browser::ParseThreads threads{1};
    FetchRunner runner;
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->loader = &server;
    page->scriptRunner = &runner;
    page->parsePool = &threads;
    page->SetURL("https://site.test/");
    page->LoadHTML("<p>x</p>");
    core::Ptr<Page::SpeculativeLoad> made = core::MakePtr<Page::SpeculativeLoad>();
    made->url = core::String("https://site.test/a.js");
    made->script = 1;
    Page::SpeculativeLoad& entry = *made;
    page->speculativeLoads.PushBack(static_cast<core::Ptr<Page::SpeculativeLoad>&&>(made));
    runner.calls.clear();

    // Not prefetched yet: the entry waits.
    page->ParseAhead();
    EXPECT_EQ(0u, entry.taken);
    EXPECT_TRUE(runner.calls.empty());
    server.finishedPrefetches.PushBack(core::String("https://site.test/a.js"));
    page->ParseAhead();
    page->ParseAhead();
    EXPECT_EQ(1u, entry.taken);
    EXPECT_EQ(0u, entry.job);
    EXPECT_TRUE(entry.body.IsEmpty());
    EXPECT_EQ(std::vector<std::string>{"PreloadScript https://site.test/a.js go()"}, runner.calls);
}

TEST(PageSubresources, SheetsScriptsAdoptedJoinTheCascadeInOrder)
{
    SheetServer server;
    FetchRunner runner;
    for (const char* text : {"#x{width:10px;height:5px}", "#x{width:30px}"})
    {
        core::RCPtr<browser::PageLoadedSheet> sheet = browser::MakeLoadedSheet();
        sheet->sheet = browser::css::StyleSheet::Parse(text);
        runner.adopted.push_back(sheet);
    }
    core::Ptr<Page> page = RunnerPage(server, &runner, "<div id=x></div>");
    page->Update();
    ASSERT_EQ(2u, page->adoptedSheets.Count());
    EXPECT_EQ(nullptr, page->adoptedSheets[0].scope);
    browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(page->document->GetElementById("x"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(30.0f, box->content.width);
    EXPECT_EQ(5.0f, box->content.height);
}

TEST(PageSubresources, SheetEventsSkipElementsAListenerRemoved)
{
    SheetServer server;
    server.Serve("https://site.test/a.css", "p{}", "text/css");
    FetchRunner runner;
    core::Ptr<Page> page = RunnerPage(server, &runner, "<p>x</p>");
    // Two sheet events queued at once; the first listener removes (and frees) the second element.
    page->LoadHTML("<link id=one rel=stylesheet href=a.css><link id=two rel=stylesheet href=a.css>");
    runner.calls.clear();
    page->queuedSheetEvents.PushBack(browser::PageQueuedLoadEvent{page->document->GetElementById("one"), true});
    page->queuedSheetEvents.PushBack(browser::PageQueuedLoadEvent{page->document->GetElementById("two"), true});
    runner.loadHook = [](Page& frame) {
        browser::dom::Element* two = frame.document->GetElementById("two");
        if (two != nullptr)
            two->parent->RemoveChild(two);
    };
    page->FireSheetEvents();
    EXPECT_EQ(std::vector<std::string>{"load one"}, runner.calls);
    EXPECT_TRUE(page->queuedSheetEvents.IsEmpty());
}
}
