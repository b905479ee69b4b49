// Preloads: the scan of a new document (what it prefetches, in order, and the speculative loads it
// registers for the parse-ahead), and the preload links of the sheet walk: one preload per URL,
// the type rule, "data:" preloads, and the load or error event of each link.

#include "browser/Page.h"
#include "browser/page/ParseThreads.h"
#include "browser/tests/page/PageTestServer.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_preload_tests
{
using browser::Page;
using browser::ParseThreads;
using browser::tests::SheetServer;

namespace
{
    // The loader, pool and address are set before LoadHTML because the scan runs during the load.
    // The page gets only the addresses of the server and pool, so each test declares those first
    // and the page is destroyed before them.
    core::Ptr<Page> PreloadPage(SheetServer& server, const char* html, ParseThreads* pool = nullptr)
    {
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->loader = &server;
        page->parsePool = pool;
        page->SetURL("http://site.test/");
        page->LoadHTML(html);
        return page;
    }

    // Copies by range, so the result doesn't depend on a terminating null, and gtest can compare
    // and print the lists directly.
    std::vector<std::string> Texts(const core::Array<core::String>& list)
    {
        std::vector<std::string> out;
        for (const core::String& text : list)
            out.emplace_back(text.View().Begin(), text.View().End());
        return out;
    }

    // Sets the address once the document is loaded, so the sheet walk meets it and the scan has
    // not seen it. The id must exist, as the element is used without a null check.
    void SetHref(Page& page, const char* id, const char* href)
    {
        page.document->GetElementById(id)->SetAttribute("href", href, {}, browser::dom::NoNamespace);
    }

    // The change is announced first so that the refresh has stale style to work on, even when no
    // attribute was touched since the last one.
    void Refresh(Page& page)
    {
        page.GlobalStyleChange();
        page.RefreshDocument();
    }
}

TEST(PagePreloadTests, TheScanPrefetchesWhatTheDocumentNeedsInTreeOrder)
{
    SheetServer server;
    ParseThreads threads(1);
    // The markup mixes what must be prefetched with close variants that must not. Spaces around a
    // URL are trimmed and "as=Script" matches despite its capital, while the CORS picture, the
    // print sheet, the font preload, the "nomodule" script, the text/plain script, the srcdoc
    // frame's "src" and the plain input's "src" all stay out of the list.
    core::Ptr<Page> page = PreloadPage(server,
                                       "<img src=' a.png '>"
                                       "<img crossorigin src=cors.png>"
                                       "<link rel=stylesheet href=b.css charset=' iso-8859-2 '>"
                                       "<link rel=stylesheet href=print.css media=print>"
                                       "<link rel=preload as=Script href=c.js>"
                                       "<link rel=preload as=font href=font.woff>"
                                       "<link rel=modulepreload href=m.js>"
                                       "<script src=d.js></script>"
                                       "<script type=module src=e.js></script>"
                                       "<script nomodule src=skipped.js></script>"
                                       "<script type=text/plain src=data.txt></script>"
                                       "<iframe src=f.html></iframe><iframe srcdoc=x src=skipped.html></iframe>"
                                       "<object data=g.bin></object>"
                                       "<input type=image src=h.png><input src=skipped.png>"
                                       "<video poster=i.png></video>"
                                       "<link rel=stylesheet href='data:text/css,p{}'>",
                                       &threads);
    // The scan's list in tree order; then the object's load and the frame's own load prefetch
    // their content, and the start-up's picture refresh its pictures (not the CORS one).
    const std::vector<std::string> expected = {"a.png", "b.css", "c.js",  "m.js",   "d.js",  "e.js",
                                               "f.html", "g.bin", "h.png", "i.png",  "g.bin", "f.html",
                                               "a.png", "h.png", "i.png"};
    // Order and repeats both count. The first ten names come from the scan; "g.bin", "f.html",
    // "a.png", "h.png" and "i.png" then appear a second time from the later steps, which makes
    // fifteen.
    EXPECT_EQ(expected, Texts(server.prefetched));

    // Speculative loads: the sheet (with its charset label) and the classic script, not the
    // module script nor the "data:" sheet.
    ASSERT_EQ(2u, page->speculativeLoads.Count());
    EXPECT_TRUE(page->speculativeLoads[0]->url.View().Equals("b.css"));
    // Zero marks an entry that is not a script; the first script below gets 1.
    EXPECT_EQ(0u, page->speculativeLoads[0]->script);
    EXPECT_TRUE(page->speculativeLoads[0]->charset.View().Equals("iso-8859-2"));
    // "c.js" and "m.js" come earlier in the tree and are prefetched, but preload links register no
    // parse-ahead, so "d.js" is the second entry.
    EXPECT_TRUE(page->speculativeLoads[1]->url.View().Equals("d.js"));
    EXPECT_EQ(1u, page->speculativeLoads[1]->script);
    // Without a script runner the script is given up unasked.
    EXPECT_EQ(1u, page->speculativeLoads[1]->taken);

    // Without a parse pool the same prefetches happen but nothing is registered.
    SheetServer plain;
    // The pool argument is left at its null default, which is the only difference in setup that
    // matters here.
    core::Ptr<Page> unpooled = PreloadPage(plain, "<link rel=stylesheet href=b.css><script src=d.js></script>");
    EXPECT_EQ((std::vector<std::string>{"b.css", "d.js"}), Texts(plain.prefetched));
    EXPECT_TRUE(unpooled->speculativeLoads.IsEmpty());
}

TEST(PagePreloadTests, ASheetParsedAheadIsTakenByTheWalk)
{
    SheetServer server;
    // Set before the page loads, because the scan issues its prefetches from within LoadHTML.
    server.prefetchesFinish = true;
    server.Serve("http://site.test/a.css", "#a { color: rgb(0, 0, 255) }");
    ParseThreads threads(1);
    core::Ptr<Page> page =
        PreloadPage(server, "<link rel=stylesheet href=http://site.test/a.css><p id=a>", &threads);
    // The walk took the entry (waited for its job) and fetched the text once to compare.
    EXPECT_TRUE(page->speculativeLoads.IsEmpty());
    EXPECT_EQ(1u, server.takeCalls);
    // A second request here would mean that the parse-ahead had cost an extra fetch instead of
    // saving work.
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/a.css"));
    ASSERT_EQ(1u, page->documentSheets.Count());
    EXPECT_TRUE(page->documentSheets[0]->encoding.View().Equals("utf-8"));
    EXPECT_TRUE(page->documentSheets[0]->sheet.location.View().Equals("http://site.test/a.css"));
    const browser::style::Rgba blue{0, 0, 255, 255};
    // The computed colour shows that the rules parsed on the other thread really reach the
    // cascade, not just that a sheet was listed.
    EXPECT_EQ(blue, page->ComputedStyleOf(page->document->GetElementById("a"), 0).color);
}

TEST(PagePreloadTests, PreloadLinksStartOnePreloadPerURLAndGetTheirEvents)
{
    SheetServer server;
    server.Serve("http://site.test/s.css", "");
    core::Ptr<Page> page = PreloadPage(server,
                                       "<link id=a rel=preload as=style>"
                                       "<link id=b rel=preload as=style>"
                                       "<link id=m rel=modulepreload type=text/plain>"
                                       "<link id=t rel=preload as=style type=text/plain>"
                                       "<link id=f rel=preload as=font>"
                                       "<link id=n rel=preload as=nothing>"
                                       "<link id=q rel=preload as=style media=print>"
                                       "<link id=x rel=preload as=image>");
    // The links were loaded without an href, so nothing could start early. All eight addresses are
    // set before a single refresh, and one walk meets them together.
    SetHref(*page, "a", "http://site.test/s.css");
    SetHref(*page, "b", "http://site.test/s.css");
    SetHref(*page, "m", "http://site.test/m.js");
    SetHref(*page, "t", "http://site.test/t.css");
    SetHref(*page, "f", "http://site.test/f.woff");
    SetHref(*page, "n", "http://site.test/n");
    SetHref(*page, "q", "http://site.test/q.css");
    SetHref(*page, "x", "http://site.test/missing.png");
    Refresh(*page);
    // The walk runs in tree order: the second link gets the first one's finished entry.
    EXPECT_EQ((std::vector<std::string>{"http://site.test/s.css", "http://site.test/m.js", "http://site.test/f.woff",
                                        "http://site.test/missing.png"}),
              Texts(server.preloaded));
    struct Expected
    {
        const char* id;
        bool success;
    };
    // Links "t", "n" and "q" are missing on purpose: a wrong type, an unknown "as" value and a
    // media query that doesn't match give neither a request nor an event. "m" has the same
    // text/plain type but is a modulepreload, and is still requested. It fails like "f" and "x"
    // because only "s.css" is served. "b" sends no request of its own yet gets its own event.
    const Expected events[] = {{"a", true}, {"b", true}, {"m", false}, {"f", false}, {"x", false}};
    // Stops the test on a wrong count, since the loop below indexes the queue by position.
    ASSERT_EQ(std::size(events), page->queuedSheetEvents.Count());
    for (uint64_t i = 0; i < std::size(events); ++i)
    {
        EXPECT_EQ(page->document->GetElementById(events[i].id), page->queuedSheetEvents[i].element) << events[i].id;
        EXPECT_EQ(events[i].success, page->queuedSheetEvents[i].success) << events[i].id;
    }

    // A link stays preloaded for as long as its href does.
    page->queuedSheetEvents.Clear();
    // The queue was emptied first, so an event found now could only come from this second walk.
    // The request count stays at the four of the first one.
    Refresh(*page);
    EXPECT_TRUE(page->queuedSheetEvents.IsEmpty());
    EXPECT_EQ(4u, server.preloaded.Count());
}

TEST(PagePreloadTests, ALinkMetWhileItsPreloadRunsGetsItsEventOnceItEnds)
{
    SheetServer server;
    // Must be set before the refresh that starts the preload, so that its completion is kept for
    // the test to call.
    server.holdPreloads = true;
    server.Serve("http://site.test/s.css", "");
    core::Ptr<Page> page = PreloadPage(server, "<link id=a rel=preload as=style>");
    SetHref(*page, "a", "http://site.test/s.css");
    Refresh(*page);
    EXPECT_TRUE(page->queuedSheetEvents.IsEmpty());
    ASSERT_EQ(1u, server.heldPreloads.Count());
    ASSERT_TRUE(page->preloads[0].pending);

    // Plays the loader finishing with success. The completion only updates the entry and marks the
    // style stale; the link's event is queued by the next walk.
    server.heldPreloads[0](true);
    EXPECT_FALSE(page->preloads[0].pending);
    EXPECT_TRUE(page->StyleIsStale());
    // RefreshDocument is called directly, without the helper, so the walk depends on the staleness
    // that the completion itself caused.
    page->RefreshDocument();
    ASSERT_EQ(1u, page->queuedSheetEvents.Count());
    EXPECT_TRUE(page->queuedSheetEvents[0].success);
    page->queuedSheetEvents.Clear();
    Refresh(*page);
    EXPECT_TRUE(page->queuedSheetEvents.IsEmpty());

    // A completion after the page is gone does nothing.
    core::Function<void(bool)> late = server.heldPreloads[0];
    // The copied completion outlives the page, so it must notice that the page is gone rather than
    // reach into it.
    page.Reset();
    late(false);
}

TEST(PagePreloadTests, DataPreloadsFinishAtOnceWithoutAskingForARefresh)
{
    struct Case
    {
        const char* url;
        bool ok;
    };
    // The scheme is matched without regard to case, and a "data:" URL needs its comma to succeed.
    // "blob:x" also ends at once, as a failure.
    const Case cases[] = {{"data:text/css,p{}", true}, {"DATA:,x", true}, {"data:no-comma", false}, {"blob:x", false}};
    for (const Case& c : cases)
    {
        SheetServer server;
        core::Ptr<Page> page = PreloadPage(server, "<p>");
        // Brings the style up to date first, so any staleness seen later must come from
        // StartPreload.
        page->Update();
        ASSERT_FALSE(page->StyleIsStale());
        const Page::Preload* entry = page->StartPreload(c.url);
        EXPECT_FALSE(entry->pending) << c.url;
        EXPECT_EQ(c.ok, entry->succeeded) << c.url;
        EXPECT_FALSE(page->StyleIsStale()) << c.url;
        // Asking again for the same URL returns the very same entry, compared by address, and not
        // a new one.
        EXPECT_EQ(entry, page->StartPreload(c.url));
        EXPECT_TRUE(server.preloaded.IsEmpty());
    }
}
}
