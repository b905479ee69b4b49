// Parse-ahead: finished prefetches of style sheets found ahead are parsed on the parse pool and
// the sheet walk takes the parsed sheet; the content-type rule, the charset rule, cancelled jobs,
// and what a page without a pool or script runner does.

#include "browser/Page.h"
#include "browser/page/ParseThreads.h"
#include "browser/tests/page/PageTestServer.h"

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/style/ComputedStyle.h"

#include "core/Event.h"

#include <gtest/gtest.h>

#include <string>

namespace page_parse_ahead_tests
{
using browser::Page;
using browser::ParseThreads;
using browser::tests::SheetServer;

namespace
{
    // These tests drive a prefetched style sheet from the loader to the sheet walk. An entry is
    // put straight into the page's list of speculative loads, the server is told that its prefetch
    // has finished, and ParseAhead takes the body and posts a parse job. TakeParsedAhead then
    // hands over the parsed sheet if charset and body still match. An entry's progress shows in
    // two fields: taken says that it needs no further look, job holds the pool's number or 0. The
    // order matters: ParseAhead finds nothing to take before the prefetch has finished.
    constexpr const char* kSheetURL = "http://site.test/a.css";

    struct ParseAheadFixture
    {
        // The page holds plain pointers to the server and the pool. Members are destroyed in
        // reverse order, so declaring the page last makes it go first, while both still exist.
        SheetServer server;
        // With a single worker, one blocking job is enough to hold up the whole pool.
        ParseThreads threads{1};
        core::Ptr<Page> page = core::MakePtr<Page>();

        explicit ParseAheadFixture(bool withPool = true)
        {
            server.prefetchesFinish = true;
            page->loader = &server;
            if (withPool)
                page->parsePool = &threads;
            page->SetURL("http://site.test/");
            page->LoadHTML("<p>");
        }

        Page::SpeculativeLoad& AddEntry(const char* url, const char* charset = "utf-8", bool script = false)
        {
            core::Ptr<Page::SpeculativeLoad> made = core::MakePtr<Page::SpeculativeLoad>();
            made->url = core::String(url);
            made->charset = core::String(charset);
            made->script = script ? 1 : 0;
            // The reference is taken before the move empties made. It stays valid when the array
            // grows, because only the owning pointers move, but it dangles once the page removes
            // the entry.
            Page::SpeculativeLoad& entry = *made;
            page->speculativeLoads.PushBack(static_cast<core::Ptr<Page::SpeculativeLoad>&&>(made));
            return entry;
        }
    };

    core::Array<uint8_t> Bytes(const char* text)
    {
        core::Array<uint8_t> bytes;
        // Copying stops at the first zero byte, which is left out, so a body with an embedded zero
        // would be cut short.
        for (const char* c = text; *c != 0; ++c)
            bytes.PushBack(static_cast<uint8_t>(*c));
        return bytes;
    }
}

TEST(PageParseAheadTests, TheWalkTakesTheSheetOnlyForTheSameCharsetAndBody)
{
    struct Case
    {
        const char* charset;
        const char* body;
        bool taken;
    };
    // Only the first row agrees with the entry on both points. The second differs in charset alone
    // and the third in body alone, so either mismatch has to be enough to refuse the sheet.
    const Case cases[] = {
        {"utf-8", "p { color: red }", true},
        {"windows-1252", "p { color: red }", false},
        {"utf-8", "p { color: blue }", false},
    };
    for (const Case& c : cases)
    {
        ParseAheadFixture fixture;
        fixture.server.Serve(kSheetURL, "p { color: red }");
        fixture.AddEntry(kSheetURL);
        fixture.page->loader->Prefetch(kSheetURL);
        fixture.page->ParseAhead();
        ASSERT_NE(0u, fixture.page->speculativeLoads[0]->job);

        browser::css::StyleSheet sheet;
        core::String encodingName;
        // Nothing waits for the job first, so it may be queued, running or finished here, and the
        // answer has to be the same in each case.
        EXPECT_EQ(c.taken, fixture.page->TakeParsedAhead(kSheetURL, c.charset, Bytes(c.body), sheet, encodingName))
            << c.charset << " " << c.body;
        if (c.taken)
        {
            EXPECT_EQ(1u, sheet.rules.Count());
            EXPECT_TRUE(encodingName.View().Equals("utf-8"));
        }
        // Taken or not, the entry is finished and gone.
        EXPECT_TRUE(fixture.page->speculativeLoads.IsEmpty());
    }
}

TEST(PageParseAheadTests, TheContentTypeDecidesWhetherASheetIsParsedAhead)
{
    struct Case
    {
        const char* type;
        bool quirks;
        bool posted;
    };
    // An empty type is parsed like text/css, while text/plain is parsed only for a quirks
    // document.
    const Case cases[] = {
        {"text/css; charset=utf-8", false, true},
        {"", false, true},
        {"text/plain", false, false},
        {"text/plain", true, true},
    };
    for (const Case& c : cases)
    {
        ParseAheadFixture fixture;
        // The mode has to be set before ParseAhead runs, and after the fixture's LoadHTML has made
        // the document.
        fixture.page->document->mode = c.quirks ? browser::dom::Document::Quirks : browser::dom::Document::NoQuirks;
        fixture.server.Serve(kSheetURL, "p { color: red }", c.type);
        Page::SpeculativeLoad& entry = fixture.AddEntry(kSheetURL);
        fixture.page->loader->Prefetch(kSheetURL);
        fixture.page->ParseAhead();
        // A refused type still counts as taken: text/plain without quirks ends with taken 1 and
        // job 0, so the two fields must be read separately.
        EXPECT_EQ(1u, entry.taken) << c.type;
        EXPECT_EQ(c.posted, entry.job != 0) << c.type << (c.quirks ? " quirks" : "");
    }
}

TEST(PageParseAheadTests, NothingIsTakenWithoutAPoolAndUnfinishedPrefetchesAreTriedAgain)
{
    {
        ParseAheadFixture fixture(false);
        fixture.server.Serve(kSheetURL, "p {}");
        Page::SpeculativeLoad& entry = fixture.AddEntry(kSheetURL);
        fixture.page->loader->Prefetch(kSheetURL);
        fixture.page->ParseAhead();
        // The prefetch has finished, yet the entry stays untouched and the loader is not asked for
        // the body.
        EXPECT_EQ(0u, entry.taken);
        EXPECT_EQ(0u, fixture.server.takeCalls);
    }
    {
        // Without a script runner a script entry is given up without asking the loader.
        ParseAheadFixture fixture;
        Page::SpeculativeLoad& script = fixture.AddEntry("http://site.test/a.js", "", true);
        fixture.page->ParseAhead();
        EXPECT_EQ(1u, script.taken);
        EXPECT_EQ(0u, script.job);
        EXPECT_EQ(0u, fixture.server.takeCalls);
    }
    {
        ParseAheadFixture fixture;
        fixture.server.prefetchesFinish = false;
        fixture.server.Serve(kSheetURL, "p {}");
        Page::SpeculativeLoad& entry = fixture.AddEntry(kSheetURL);
        fixture.page->ParseAhead();
        EXPECT_EQ(0u, entry.taken);
        // The test finishes the prefetch by hand, so the same entry fails on the first ParseAhead
        // and succeeds on the second.
        fixture.server.finishedPrefetches.PushBack(core::String(kSheetURL));
        fixture.page->ParseAhead();
        EXPECT_EQ(1u, entry.taken);
        EXPECT_NE(0u, entry.job);
        // One call came back without a body and one with it, which makes two.
        EXPECT_EQ(2u, fixture.server.takeCalls);
    }
    {
        // Once the walk parses the sheet itself, an entry still waiting for its prefetch is dropped.
        ParseAheadFixture fixture;
        fixture.server.prefetchesFinish = false;
        fixture.AddEntry(kSheetURL);
        fixture.AddEntry("http://site.test/other.css");
        browser::css::StyleSheet sheet;
        core::String encodingName;
        // There is no parsed sheet to hand over, so the answer is false, but the entry for this
        // URL is removed all the same. The entry for the other URL has to survive.
        EXPECT_FALSE(fixture.page->TakeParsedAhead(kSheetURL, "utf-8", Bytes("p {}"), sheet, encodingName));
        ASSERT_EQ(1u, fixture.page->speculativeLoads.Count());
        EXPECT_TRUE(fixture.page->speculativeLoads[0]->url.View().Equals("http://site.test/other.css"));
    }
}

TEST(PageParseAheadTests, AnOpeningCharsetRuleOutranksTheLinksCharset)
{
    ParseAheadFixture fixture;
    // Three encodings compete: the rule's iso-8859-2, the link's windows-1252 and the utf-8 used
    // elsewhere. The hex escape ends at the backslash that follows, so it yields the single byte
    // B1.
    fixture.server.Serve(kSheetURL, "@charset \"iso-8859-2\"; p { content: \"\xB1\" }");
    fixture.AddEntry(kSheetURL, "windows-1252");
    fixture.page->loader->Prefetch(kSheetURL);
    fixture.page->ParseAhead();
    Page::SpeculativeLoad& entry = *fixture.page->speculativeLoads[0];
    // The parsed sheet comes from the worker, so the entry's results may be read only after this
    // wait.
    fixture.threads.WaitFor(entry.job);
    EXPECT_TRUE(entry.encoding.View().Equals("iso-8859-2"));
    ASSERT_TRUE(entry.parsed);
    EXPECT_EQ(1u, entry.parsed->rules.Count());
    // This destroys the entries, so the reference above must not be used afterwards.
    fixture.page->WaitForParseJobs();
}

TEST(PageParseAheadTests, WaitingForJobsDropsQueuedOnesAndDestroysTheEntries)
{
    ParseAheadFixture fixture;
    fixture.server.Serve(kSheetURL, "p {}");
    fixture.AddEntry(kSheetURL);
    // Park the only worker so that the sheet's job stays queued.
    core::Event entered = core::Event::Create();
    core::Event release = core::Event::Create();
    // The lambda holds copies of both events, and the copies act on the same underlying events as
    // the locals here.
    fixture.threads.Post([entered, release]() mutable {
        entered.Signal();
        release.Wait();
    });
    // Once this returns, the worker is known to be inside the blocking job, so the sheet's job
    // cannot start before release is signalled.
    entered.Wait();
    fixture.page->loader->Prefetch(kSheetURL);
    fixture.page->ParseAhead();
    // The number is copied because the next call destroys the entry that holds it.
    const uint64_t job = fixture.page->speculativeLoads[0]->job;
    ASSERT_NE(0u, job);
    // The worker is still parked, so waiting for the queued job to run would hang here. The call
    // can return only by dropping it.
    fixture.page->WaitForParseJobs();
    EXPECT_TRUE(fixture.page->speculativeLoads.IsEmpty());
    release.Signal();
    // The cancelled job is finished for the pool: waiting for it returns at once.
    fixture.threads.WaitFor(job);
}

TEST(PageParseAheadTests, DestroyingThePageWaitsForARunningJob)
{
    ParseAheadFixture fixture;
    std::string big;
    // Two thousand rules make it likely that the job is still running when the page is destroyed.
    // Nothing checks that it is, and the test holds for either timing.
    for (int i = 0; i < 2000; ++i)
        big += "p.c" + std::to_string(i) + " { color: red }\n";
    fixture.server.Serve(kSheetURL, big.c_str());
    fixture.AddEntry(kSheetURL);
    fixture.page->loader->Prefetch(kSheetURL);
    fixture.page->ParseAhead();
    // The page goes while pool and server are still alive. Getting past this line without a crash
    // or a hang is the whole test.
    fixture.page.Reset();
    SUCCEED();
}
}
