// The page's loaders and the admission of its loads: a top page's blob loader in front of the
// application's loader, a child frame's loader resolving against its own base, the local-resource
// rule and Local Network Access on the way, and the frame "allow" checks.

#include "browser/Page.h"
#include "browser/page/PageLoaders.h"
#include "browser/tests/page/PageTestServer.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace page_loader_tests
{
using browser::Page;
using browser::tests::SheetServer;

// Every case gets its own server and page, so the request total belongs to that case alone. Two
// results are checked: whether the sheet's colour reached the paragraph, and whether the server
// was asked at all. A refused sheet must fail both, since a fetch whose result is merely dropped
// would still have reached the network.
TEST(PageLoaderTests, LinkedSheetsPassTheLocalResourceAndLocalNetworkRules)
{
    struct Case
    {
        const char* page;
        const char* sheet;
        bool applies;
    };
    // The two refused loopback rows differ only in the page's scheme: https brings the secure
    // context, but nothing here gives the grant, so it is refused as well. In the last row the
    // page is itself on loopback, so it does not cross from public to local.
    const Case cases[] = {
        {"http://site.test/", "http://site.test/a.css", true},
        // Only a "file:" document may load "file:" sheets, whatever the letter case.
        {"http://site.test/", "file:///c:/a.css", false},
        {"http://site.test/", "FILE:///c:/a.css", false},
        {"file:///c:/page.html", "file:///c:/a.css", true},
        // A public page may not reach loopback without a secure context and a grant.
        {"http://site.test/", "http://127.0.0.1/a.css", false},
        {"https://site.test/", "http://127.0.0.1/a.css", false},
        {"http://127.0.0.1/", "http://127.0.0.1/a.css", true},
    };
    for (const Case& test : cases)
    {
        SheetServer server;
        // The sheet is served even in the refused cases, so a missing colour comes from the
        // refusal and not from a failed lookup.
        server.Serve(test.sheet, "#a { color: rgb(255, 0, 0) }");
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->applicationLoader = &server;
        page->SetURL(test.page);
        // The joined string is a temporary that lives until the end of this statement, so its
        // pointer is good only during the call.
        page->LoadHTML((std::string("<link rel=stylesheet href='") + test.sheet + "'><p id=a>").c_str());
        page->Update();
        const browser::style::Rgba colour = page->ComputedStyleOf(page->document->GetElementById("a"), 0).color;
        EXPECT_EQ(test.applies, colour == (browser::style::Rgba{255, 0, 0, 255})) << test.page << " " << test.sheet;
        EXPECT_EQ(test.applies ? 1u : 0u, server.total) << test.page << " " << test.sheet;
    }
}

// Both frames share one server and its counts add up, so the checks on the second frame build on
// what the first one left behind.
TEST(PageLoaderTests, AFrameResolvesAgainstItsOwnBaseAndIsCheckedAsItselfElsewhere)
{
    SheetServer server;
    server.Serve("http://site.test/sub/x.css", "x");
    server.Serve("http://other.test/x.css", "y", "text/css", 404);
    core::Ptr<Page> top = core::MakePtr<Page>();
    top->applicationLoader = &server;
    top->SetURL("http://site.test/");
    top->LoadHTML("<p>");

    Page& same = top->AddChildFrame(nullptr);
    same.SetURL("http://site.test/sub/");
    // The closing slash matters: "x.css" against ".../sub/" gives ".../sub/x.css", while against
    // ".../sub" it would replace the last segment and give "/x.css".
    same.fallbackBase = core::String("http://site.test/sub/");
    // The cast is unchecked and holds only while child frames are given a FrameResources as their
    // loader.
    auto* sameLoader = static_cast<Page::FrameResources*>(same.loader);
    EXPECT_TRUE(sameLoader->MatchesTopPage());
    browser::ResourceRequest request;
    request.url = core::String("x.css");
    browser::ResourceResponse response;
    ASSERT_TRUE(same.loader->FetchResource(request, &response));
    // The caller's request keeps the address as written; the resolved one is seen only by the
    // application's loader.
    EXPECT_EQ(core::String("x.css"), request.url);
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/sub/x.css"));
    same.loader->Prefetch("y.css");
    ASSERT_EQ(1u, server.prefetched.Count());
    EXPECT_EQ(core::String("http://site.test/sub/y.css"), server.prefetched[0]);

    Page& other = top->AddChildFrame(nullptr);
    other.SetURL("http://other.test/");
    other.fallbackBase = core::String("http://other.test/");
    EXPECT_FALSE(static_cast<Page::FrameResources*>(other.loader)->MatchesTopPage());
    other.loader->Prefetch("z.css");
    // Still the one entry from the first frame: the prefetch of a frame that does not match the
    // top page is not passed on.
    EXPECT_EQ(1u, server.prefetched.Count());
    core::Array<uint8_t> bytes;
    core::String type;
    EXPECT_FALSE(other.loader->TakePreload("z.css", &bytes, &type));
    // A cross-origin preload is a full fetch; a 404 answers false.
    bool answered = true;
    // The flag starts as true, so the check below passes only if the callback has run with false
    // before Preload returns.
    other.loader->Preload("x.css", [&answered](bool ok) { answered = ok; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(1u, server.RequestsFor("http://other.test/x.css"));
    // A refused frame request never reaches the application.
    browser::ResourceRequest local;
    local.url = core::String("file:///c:/secret.txt");
    browser::ResourceResponse ignored;
    EXPECT_FALSE(other.loader->FetchResource(local, &ignored));
    EXPECT_EQ(0u, server.RequestsFor("file:///c:/secret.txt"));
}

TEST(PageLoaderTests, BlobAddressesAreServedOnlyByTheScriptEngine)
{
    SheetServer server;
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->SetURL("http://site.test/");
    page->LoadHTML("<p>");

    // Before the load job gives an application loader, a fetch fails at once with status 0.
    bool called = false;
    browser::ResourceRequest request;
    request.url = core::String("http://site.test/a");
    // The callback captures a local by reference and is expected to run before StartFetch returns.
    // It gets a response object even on failure, and the flag proves that the checks inside it
    // ran.
    page->loader->StartFetch(request, [&called](bool ok, browser::ResourceResponse* response) {
        called = true;
        EXPECT_FALSE(ok);
        EXPECT_EQ(0u, response->status);
    });
    EXPECT_TRUE(called);

    page->applicationLoader = &server;
    core::Array<uint8_t> bytes;
    // The application's loader is set by now, so the zero count shows that the page's own loader
    // refused the address, with the scheme matched in any letter case.
    EXPECT_FALSE(page->loader->LoadLocalFile("BLOB:http://site.test/1", &bytes));
    EXPECT_EQ(0u, server.localCalls);
    // Four letters are not a blob address.
    EXPECT_FALSE(page->loader->LoadLocalFile("blob", &bytes));
    // Without the colon the name is passed on, so the count rises to 1 although the answer is
    // again false.
    EXPECT_EQ(1u, server.localCalls);
    browser::ResourceRequest blob;
    blob.url = core::String("blob:http://site.test/1");
    browser::ResourceResponse response;
    EXPECT_FALSE(page->loader->FetchResource(blob, &response));
    EXPECT_EQ(0u, server.total);
}

TEST(PageLoaderTests, TheLastContentTypeHeaderWins)
{
    browser::ResourceResponse response;
    response.headers.PushBack(core::StringPair{core::String("Content-Type"), core::String("text/plain")});
    response.headers.PushBack(core::StringPair{core::String("content-TYPE"), core::String(" text/css ")});
    // Header names match in any letter case, and the value comes back untrimmed, so a caller
    // comparing types has to deal with the spaces itself.
    EXPECT_EQ(core::String(" text/css "), browser::ResponseContentType(response));
    EXPECT_EQ(core::String(), browser::ResponseContentType(browser::ResourceResponse()));
}

TEST(PageLoaderTests, FramesGetFeaturesFromTheirAllowAttributeAndTheirAncestors)
{
    core::Ptr<Page> top = core::MakePtr<Page>();
    top->SetURL("https://site.test/");
    top->LoadHTML("<iframe id=same></iframe><iframe id=cross></iframe>"
                  "<iframe id=allowed allow='camera https://other.test' src='https://other.test/'></iframe>");
    browser::dom::Document& document = *top->document;
    // The owner element is handed over here because its "allow" attribute takes part in the
    // feature checks below.
    Page& same = top->AddChildFrame(document.GetElementById("same"));
    same.SetURL("https://site.test/inner");
    Page& cross = top->AddChildFrame(document.GetElementById("cross"));
    cross.SetURL("https://other.test/");
    Page& allowed = top->AddChildFrame(document.GetElementById("allowed"));
    allowed.SetURL("https://other.test/");
    EXPECT_TRUE(top->FeatureAllowed("camera"));
    EXPECT_TRUE(same.FeatureAllowed("camera"));
    EXPECT_FALSE(cross.FeatureAllowed("camera"));
    EXPECT_TRUE(allowed.FeatureAllowed("camera"));
    EXPECT_FALSE(allowed.FeatureAllowed("microphone"));
    // Below a denied frame nothing helps.
    Page& below = cross.AddChildFrame(nullptr);
    // This frame has the same origin as its parent, which would be enough under an allowed parent,
    // as for the "same" frame; the parent's own denial decides first.
    below.SetURL("https://other.test/deeper");
    EXPECT_FALSE(below.FeatureAllowed("camera"));
}
}
