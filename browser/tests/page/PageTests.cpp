// The page object: its records, documents and addresses, change bits, frame tree, and one full
// update (restyle, layout, display list) of small documents in a fixed viewport.

#include "browser/Page.h"

#include "browser/cookies/CookieJar.h"
#include "browser/page/PageQueries.h"
#include "browser/page/Sandboxing.h"

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace core
{
    // Readable texts in failure messages.
    inline void PrintTo(const String& text, std::ostream* out)
    {
        *out << '"' << std::string(text.Data(), text.View().Length()) << '"';
    }
}

namespace page_tests
{
using browser::Page;
using browser::PageHandle;

namespace
{
    // Alpha is fixed at 255, so a colour built here matches opaque fills. Rgba does the packing,
    // which keeps the byte order out of the tests.
    uint32_t PackedColour(uint8_t r, uint8_t g, uint8_t b)
    {
        return browser::style::Rgba{r, g, b, 255}.Packed();
    }

    // The fill items of a list with their rectangles.
    struct Fill
    {
        uint32_t colour = 0;
        browser::paint::PaintRect rect;
    };

    // Copies colour and rectangle of the FillRect items in list order and drops items of other
    // kinds. The result holds values, so it does not depend on the list staying alive.
    core::Array<Fill> FillsOf(const browser::paint::DisplayList& list)
    {
        core::Array<Fill> fills;
        for (const browser::paint::PaintItem& item : list.Items())
            if (item.kind == browser::paint::ItemKind::FillRect)
                fills.PushBack(Fill{item.colour, item.rect});
        return fills;
    }

    // Compares coordinates for exact equality, which suits the whole-pixel sizes these tests lay
    // out. One match is enough: further fills and the paint order are not looked at, and a list
    // without fills gives false.
    bool HasFill(const browser::paint::DisplayList& list, uint32_t colour, float x, float y, float width, float height)
    {
        for (const Fill& fill : FillsOf(list))
            if (fill.colour == colour && fill.rect.x == x && fill.rect.y == y && fill.rect.width == width &&
                fill.rect.height == height)
                return true;
        return false;
    }

    // The address is set before the load because loading depends on it: a page without an address,
    // or at about:blank, marks its first document as the initial blank one. Nothing here calls
    // Update, so whatever a test finds right after this came from the load itself, in the default
    // 800 by 600 viewport.
    core::Ptr<Page> PageAt(const char* address, const char* html)
    {
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->SetURL(address);
        page->LoadHTML(html);
        return page;
    }
}

TEST(PageRecordTests, ReleasingASheetCutsItsImportsLoose)
{
    browser::PageLoadedSheetRef parent = browser::MakeLoadedSheet();
    browser::PageLoadedSheetRef imported = browser::MakeLoadedSheet();
    imported->parent = parent.Get();
    imported->importRule = core::MakeRCPtr<browser::css::Rule>();
    parent->imports.PushBack(imported);
    // The two references are the local variable and the entry in parent->imports.
    EXPECT_EQ(2u, imported->RefCount());

    // This was the last reference to the parent, so the sheet goes away while the import lives on
    // through the local reference. The import's parent is a plain pointer and would dangle if the
    // parent did not clear it on its way out.
    parent.Release();
    EXPECT_EQ(1u, imported->RefCount());
    EXPECT_EQ(nullptr, imported->parent);
    EXPECT_TRUE(imported->importRule.IsNull());
}

TEST(PageRecordTests, ShrinkingTheChildFrameListDestroysTheChildPages)
{
    Page page;
    page.LoadHTML("<p>top</p>");
    // A handle is counted separately from its page, so it can outlive it. Holding the handles lets
    // the test ask about destroyed pages without touching their memory.
    core::Array<core::RCPtr<PageHandle>> handles;
    for (int i = 0; i < 3; ++i)
        handles.PushBack(page.AddChildFrame(nullptr).selfHandle);
    ASSERT_EQ(3u, page.childFrames.Count());

    // Shrinking from three entries to one keeps index 0 and destroys the pages at 1 and 2, which
    // is seen through their handles turning null.
    browser::ResizeChildFrames(page.childFrames, 1);
    EXPECT_NE(nullptr, handles[0]->page);
    EXPECT_EQ(nullptr, handles[1]->page);
    EXPECT_EQ(nullptr, handles[2]->page);

    // Growing back from one entry to two adds an empty record with neither page nor element. The
    // child that used to be at index 1 does not come back.
    browser::ResizeChildFrames(page.childFrames, 2);
    EXPECT_EQ(nullptr, page.childFrames[1].page);
    EXPECT_EQ(nullptr, page.childFrames[1].element);
}

TEST(PageObjectTests, ANewPageHasNoDocumentAndEveryChangePending)
{
    Page page;
    EXPECT_FALSE(page.document);
    EXPECT_EQ(800.0f, page.viewportWidth);
    EXPECT_EQ(600.0f, page.viewportHeight);
    // With every source bit pending, a restyle of everything due and the box tree marked stale,
    // the first update cannot mistake the empty starting state for a finished one.
    EXPECT_EQ(browser::kSourceAll, page.PendingChanges());
    EXPECT_TRUE(page.restyleAllPending);
    EXPECT_TRUE(page.boxTreeStale);
    EXPECT_EQ(1u, page.layoutGeneration);
    EXPECT_EQ(&page, page.selfHandle->page);

    // Update without a document does nothing, not even a layout.
    page.Update();
    // The generation still has its starting value of 1, which shows that Update returned before
    // laying anything out. Paint without a document is allowed as well and gives an empty list.
    EXPECT_EQ(1u, page.layoutGeneration);
    EXPECT_FALSE(page.boxTree);
    EXPECT_EQ(0.0f, page.documentSize[0]);
    EXPECT_TRUE(page.Paint().Items().IsEmpty());
}

TEST(PageObjectTests, DeletingAPageClearsItsHandle)
{
    core::Ptr<Page> page = core::MakePtr<Page>();
    core::RCPtr<PageHandle> handle = page->selfHandle;
    // The child's handle is kept too, because deleting the top page must also destroy the pages in
    // its frame list.
    core::RCPtr<PageHandle> childHandle = page->AddChildFrame(nullptr).selfHandle;
    page.Reset();
    EXPECT_EQ(nullptr, handle->page);
    EXPECT_EQ(nullptr, childHandle->page);
    // The page has given up its own reference to the handle, so the one left is the local
    // variable.
    EXPECT_EQ(1u, handle->RefCount());
}

TEST(PageObjectTests, ScreenRecordsRestyleOnlyWhenTheRatioChanges)
{
    Page page;
    browser::PageScreen screen;
    screen.devicePixelRatio = 1.0f;
    // The generation is compared by difference, so the test does not depend on how often
    // construction raised it.
    const uint64_t before = page.styleGeneration;
    page.SetScreen(screen);
    EXPECT_EQ(before + 1, page.styleGeneration) << "the first record always counts";

    screen.screen = {0, 0, 1920, 1080};
    screen.available = {0, 0, 1920, 1040};
    page.SetScreen(screen);
    EXPECT_EQ(before + 1, page.styleGeneration) << "other rectangles, same ratio";

    screen.devicePixelRatio = 1.5f;
    page.SetScreen(screen);
    EXPECT_EQ(before + 2, page.styleGeneration);
    float width = 0, height = 0, density = 0;
    // PictureEnvironment fills in three values through references. Just the density matters here:
    // the child was given no screen record itself, so 1.5 must have come from the page above it.
    page.AddChildFrame(nullptr).PictureEnvironment(10, 20, width, height, density);
    EXPECT_EQ(1.5f, density) << "a frame uses its top page's ratio";
}

TEST(PageObjectTests, SettingTheFixedMeasurerAgainChangesNothing)
{
    Page page;
    Page& child = page.AddChildFrame(nullptr);
    const uint64_t before = page.styleGeneration;
    // Null stands for the page's own fixed measurer, which a new page already uses. The call
    // therefore changes nothing and must not invalidate style.
    page.SetTextMeasurer(nullptr);
    EXPECT_EQ(before, page.styleGeneration);

    // The pages refer to this measurer by address. It is declared after the page and so destroyed
    // before it; the later call with null takes parent and child off it while it still exists.
    browser::layout::FixedTextMeasurer other;
    page.SetTextMeasurer(&other);
    EXPECT_EQ(&other, page.activeMeasurer);
    EXPECT_EQ(before + 1, page.styleGeneration);
    EXPECT_EQ(&other, child.activeMeasurer);

    // A child whose parent passes null falls back to its own fixed measurer.
    page.SetTextMeasurer(nullptr);
    // Null is passed on as null, not as the parent's fallback: the child ends up with its own
    // fixedMeasurer and not a pointer into the parent.
    EXPECT_EQ(&page.fixedMeasurer, page.activeMeasurer);
    EXPECT_EQ(&child.fixedMeasurer, child.activeMeasurer);
}

TEST(PageObjectTests, OriginPagesFollowBlankFramesAtMostSixtyFourSteps)
{
    Page top;
    top.SetURL("about:blank");
    EXPECT_EQ(&top, top.OriginPage()) << "no creator: its own origin page";

    Page creator;
    creator.SetURL("https://a.example/");
    // A top page has no parent frame to inherit from, so a blank one looks to its creator, which
    // is reached through the counted handle and not a plain pointer.
    top.creatorHandle = creator.selfHandle;
    EXPECT_EQ(&creator, top.OriginPage());
    top.creatorHandle.Release();

    top.SetURL("https://a.example/");
    Page* deepest = &top;
    core::Array<Page*> chain;
    chain.PushBack(&top);
    // Builds a single line of blank frames in which chain[n] is the page at depth n and chain[0]
    // is the top page with a real address.
    for (int level = 0; level < 70; ++level)
    {
        deepest = &deepest->AddChildFrame(nullptr);
        chain.PushBack(deepest);
    }
    EXPECT_EQ(70, deepest->depth);
    // The walk from depth 70 stops after 64 steps at chain[6], which is still a blank frame,
    // instead of reaching the top. From depth 3 the top is three steps away, well within the
    // limit.
    EXPECT_EQ(chain[70 - 64], deepest->OriginPage());
    EXPECT_EQ(&top, chain[3]->OriginPage());
}

// One rule says which documents inherit their origin, and every question about a page's origin
// follows it: the origin page, the serialised origin and same-origin tests agree. A blank address
// with a query or fragment inherits too (the serialised origin and the same-origin test once took
// it as opaque while the window proxy did not), and a top blank page takes its creator's origin.
TEST(PageObjectTests, EveryOriginQuestionFollowsOneInheritanceRule)
{
    Page top;
    top.SetURL("https://a.example/");
    Page& frame = top.AddChildFrame(nullptr);
    // The first three fields are the inputs that decide the origin and the last two the expected
    // answers. A non-empty originAddress takes precedence over the page's address.
    struct Case
    {
        const char* address;
        const char* originAddress;
        bool sandboxed;
        bool inherits;
        const char* origin;
    };
    // A query or fragment after about:blank still inherits, but a longer name such as about:blankx
    // does not and gets the opaque origin "null". The last three rows use a plain about:blank that
    // would inherit, and show that an explicit origin address, even "null", or the sandbox flag
    // ends the inheritance.
    const Case cases[] = {
        {"about:blank", "", false, true, "https://a.example"},
        {"about:blank?x", "", false, true, "https://a.example"},
        {"about:blank#x", "", false, true, "https://a.example"},
        {"about:srcdoc", "", false, true, "https://a.example"},
        {"about:blankx", "", false, false, "null"},
        {"about:srcdoc2", "", false, false, "null"},
        {"https://b.example/x", "", false, false, "https://b.example"},
        {"about:blank", "https://c.example/x", false, false, "https://c.example"},
        {"about:blank", "null", false, false, "null"},
        {"about:blank", "", true, false, "null"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.address) + " " + test.originAddress + (test.sandboxed ? " sandboxed" : ""));
        // The same frame serves all rows, so address, origin address and flags are each set again
        // on every pass. A value left over from the row before would change the answer.
        frame.SetURL(test.address);
        frame.originAddress = core::String(test.originAddress);
        frame.sandboxFlags = test.sandboxed ? browser::SandboxOrigin : 0u;
        EXPECT_EQ(test.inherits, frame.InheritsOrigin());
        EXPECT_EQ(test.inherits ? &top : &frame, frame.OriginPage());
        EXPECT_EQ(core::String(test.origin), frame.SerializedOrigin());
        EXPECT_EQ(test.inherits, browser::IsSameOriginWithPage(&frame, "https://a.example/y"));
    }

    // At the top, about:srcdoc is nobody's, and a blank page has its creator's origin.
    Page opened;
    opened.SetURL("about:srcdoc");
    EXPECT_FALSE(opened.InheritsOrigin());
    opened.SetURL("about:blank");
    // Without a creator a blank top page is its own origin page, and its origin is serialised as
    // "null". Setting the creator's handle changes the answer at once, with no reload.
    EXPECT_EQ(core::String("null"), opened.SerializedOrigin());
    opened.creatorHandle = top.selfHandle;
    EXPECT_EQ(&top, opened.OriginPage());
    EXPECT_EQ(core::String("https://a.example"), opened.SerializedOrigin());
    EXPECT_TRUE(browser::IsSameOriginWithPage(&opened, "https://a.example/y"));
    opened.creatorHandle.Release();
}

TEST(PageDocumentTests, OnlyTheFirstBlankDocumentIsTheInitialBlankOne)
{
    struct Case
    {
        const char* address;
        bool initialBlank;
    };
    // The empty address stands for a page on which SetURL was never called; the loop skips the
    // call for it.
    const Case cases[] = {
        {"", true},
        {"about:blank", true},
        {"https://a.example/", false},
    };
    for (const Case& test : cases)
    {
        Page page;
        if (test.address[0] != '\0')
            page.SetURL(test.address);
        page.LoadHTML("<p>one</p>");
        EXPECT_EQ(test.initialBlank, page.initialBlank) << test.address;
        EXPECT_EQ(1u, page.documentCount);
        // A second load clears the flag for the blank addresses too, since the page no longer
        // shows its first document. The address has not changed in between, so the document count
        // makes the difference.
        page.LoadHTML("<p>two</p>");
        EXPECT_FALSE(page.initialBlank) << test.address;
        EXPECT_EQ(2u, page.documentCount);
    }
}

TEST(PageDocumentTests, StartUpRunsOnceAndTheLoadIsNotLeftPending)
{
    // PageAt does not call Update, so the cleared flags, the title and the box tree checked here
    // are all the work of LoadHTML.
    core::Ptr<Page> page = PageAt("https://a.example/", "<title>Hello</title><p>x</p>");
    EXPECT_FALSE(page->startUpPending);
    EXPECT_FALSE(page->loadEventPending);
    EXPECT_FALSE(page->synchronousLoading) << "restored after the installation";
    EXPECT_EQ(core::String("Hello"), page->Title());
    // The top page is laid out by its start-up.
    EXPECT_TRUE(page->boxTree);
}

TEST(PageDocumentTests, XMLDocumentsAreInstalledWithTheirEncoding)
{
    Page page;
    // The byte E9 is a letter in windows-1252 but, followed by a tag, is not valid UTF-8. Parsing
    // this text properly therefore depends on honouring the encoding in the XML declaration.
    const char text[] = "<?xml version='1.0' encoding='windows-1252'?><root xmlns='urn:x'><a>\xE9</a></root>";
    // The size is passed explicitly, less one for the terminating zero of the array, which is not
    // part of the document.
    page.LoadXML(text, sizeof text - 1, "https://a.example/doc.xml");
    ASSERT_TRUE(page.document);
    EXPECT_TRUE(page.document->isXMLDocument);
    EXPECT_EQ(core::String("windows-1252"), page.documentEncoding);
    EXPECT_EQ(1u, page.documentCount);

    // Not well-formed input still installs a document (the parser's error document).
    const char broken[] = "<root><unclosed></root>";
    // The end tag of root arrives while the element inside it is still open, which XML does not
    // allow. The load counts as a document all the same and takes documentCount from 1 to 2.
    page.LoadXML(broken, sizeof broken - 1, "https://a.example/broken.xml");
    EXPECT_TRUE(page.document);
    EXPECT_EQ(2u, page.documentCount);
}

TEST(PageAddressTests, TopPageBaseURLs)
{
    struct Case
    {
        const char* name;
        const char* html;
        const char* base;
    };
    // A relative href is itself resolved against the page's address. From /dir/page.html, "../up/"
    // leaves dir and gives /up/, while "sub/" stays inside it and gives /dir/sub/. The white space
    // around the former has to go before resolving.
    const Case cases[] = {
        {"no base element", "<p>x</p>", "https://a.example/dir/page.html"},
        {"first base without href is skipped", "<base target=_top><base href='https://b.example/x/'>",
         "https://b.example/x/"},
        {"only the first base with href counts", "<base href='/one/'><base href='/two/'>", "https://a.example/one/"},
        {"href trimmed and resolved", "<base href=' \t../up/\n'>", "https://a.example/up/"},
        {"base in the body still counts", "<body><p>x</p><base href='sub/'></body>", "https://a.example/dir/sub/"},
    };
    for (const Case& test : cases)
    {
        core::Ptr<Page> page = PageAt("https://a.example/dir/page.html", test.html);
        EXPECT_EQ(core::String(test.base), page->ComputeBaseURL()) << test.name;
        // Resolving an empty reference yields the base itself, so this checks the same answer on
        // the path that ordinary look-ups take.
        EXPECT_EQ(core::String(test.base), page->ResolveURL("")) << test.name;
        EXPECT_TRUE(page->BaseURL().IsEmpty()) << "a top page never writes its frame base";
    }
}

TEST(PageAddressTests, ResolvingAgainstTheBaseAndTheCachedBase)
{
    // The base is on another host than the page, so each result shows which of the two it was
    // resolved against. A rooted path keeps the base's host and drops its directory, and a full
    // address ignores the base.
    core::Ptr<Page> page = PageAt("https://a.example/dir/page.html", "<base href='https://cdn.example/s/'><p>x</p>");
    EXPECT_EQ(core::String("https://cdn.example/s/a.css"), page->ResolveURL("a.css"));
    EXPECT_EQ(core::String("https://cdn.example/root"), page->ResolveURL("/root"));
    EXPECT_EQ(core::String("https://other.example/"), page->ResolveURL("https://other.example/"));

    // Once the document is tracked the base is cached, and a change of the base element is seen.
    page->Update();
    ASSERT_TRUE(page->TracksDocument());
    EXPECT_EQ(core::String("https://cdn.example/s/"), page->ComputeBaseURL());
    EXPECT_TRUE(page->baseCacheValid);
    // A plain pointer into the tree; it stays good because the page keeps the same document to the
    // end of the test.
    browser::dom::Element* base = browser::dom::FirstDescendantElementNamed(page->document.Get(), "base");
    base->SetAttribute("href", "https://moved.example/");
    EXPECT_NE(0, page->PendingChanges() & browser::kSourceBaseUrl);
    EXPECT_EQ(core::String("https://moved.example/x"), page->ResolveURL("x"));
}

// Before the first update the page does not track its document: each look-up must still see every
// change of the base elements, while a look-up with nothing changed in between gives the last answer.
TEST(PageAddressTests, BaseFollowsChangesBeforeTheDocumentIsTracked)
{
    using browser::dom::Element;
    using browser::dom::Node;
    core::Ptr<Page> page = PageAt("https://a.example/dir/page.html", "<p id=p>x</p>");
    // This page has a fixed base of its own. Asking it between two look-ups on the first page
    // would expose an answer remembered for the wrong document.
    core::Ptr<Page> other = PageAt("https://o.example/", "<base href='https://ob.example/'><p>y</p>");
    // As while a new document loads: the trackers let go of it until the next style pass.
    page->ResetStyleState();
    other->ResetStyleState();
    ASSERT_FALSE(page->TracksDocument());
    browser::dom::Document& document = *page->document;
    Element* body = document.Body();
    ASSERT_NE(nullptr, body);
    Element* inserted = nullptr;
    Element* earlier = nullptr;
    // A null href leaves the attribute off, which differs from an empty one. The caller receives
    // ownership and hands it to the tree, so the plain pointers kept by the steps are good while
    // their elements remain in the document.
    const auto makeBase = [](const char* href) {
        core::Ptr<Node> base(new Element("base", browser::dom::HTMLNamespace));
        if (href != nullptr)
            static_cast<Element*>(base.Get())->SetAttribute("href", href);
        return base;
    };
    // The steps run in order on one document, each starting from the tree the last one left. The
    // changes capture by reference because some of them use an element that an earlier step has
    // inserted.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        const char* base;
    };
    const Step steps[] = {
        {"no base element", [] {}, "https://a.example/dir/page.html"},
        {"a base without href", [&] { inserted = static_cast<Element*>(body->AppendChild(makeBase(nullptr))); },
         "https://a.example/dir/page.html"},
        {"its href added", [&] { inserted->SetAttribute("href", "/one/"); }, "https://a.example/one/"},
        {"its href changed", [&] { inserted->SetAttribute("href", "/two/"); }, "https://a.example/two/"},
        {"an earlier base with href",
         [&] { earlier = static_cast<Element*>(body->InsertBefore(makeBase("/first/"), body->FirstChild())); },
         "https://a.example/first/"},
        {"the earlier one's href removed", [&] { earlier->RemoveAttribute("href"); }, "https://a.example/two/"},
        {"the later one removed", [&] { body->RemoveChild(inserted); }, "https://a.example/dir/page.html"},
    };
    // Each pass asks this page, then the other one, then this page again. The first look-up must
    // see the change just made, and the last must repeat that answer with the other document's
    // look-up in between.
    for (const Step& step : steps)
    {
        step.change();
        EXPECT_EQ(core::String(step.base), page->ComputeBaseURL()) << step.name;
        // Another document's look-up in between leaves this one's answer alone.
        EXPECT_EQ(core::String("https://ob.example/"), other->ComputeBaseURL()) << step.name;
        EXPECT_EQ(core::String(step.base), page->ResolveURL("")) << step.name;
    }
    // The look-ups must not have started the tracking themselves; otherwise the later steps would
    // have been answered by the tracked path and not the one under test.
    ASSERT_FALSE(page->TracksDocument());
}

TEST(PageAddressTests, ChildFramesResolveAgainstTheirOwnBase)
{
    core::Ptr<Page> top = PageAt("https://a.example/dir/page.html", "<p>top</p>");
    // The new frame already has an about:blank document, which is why its tree can be changed
    // below without a load. Its referrer is the address of the page it was added to.
    Page& child = top->AddChildFrame(nullptr);
    EXPECT_EQ(core::String("about:blank"), child.url);
    EXPECT_EQ(core::String("https://a.example/dir/page.html"), child.referrer);
    EXPECT_EQ(core::String("https://a.example/dir/x.png"), child.ResolveURL("x.png")) << "through the top page's base";

    // The child's base element is followed without any update in between.
    core::Ptr<browser::dom::Node> base(new browser::dom::Element("base", browser::dom::HTMLNamespace));
    static_cast<browser::dom::Element*>(base.Get())->SetAttribute("href", "https://frame.example/f/");
    // The cast to an rvalue reference moves ownership into the tree, as std::move would, and the
    // local pointer must not be used afterwards. The element sits directly under the document
    // element, which is enough for it to count as a base.
    child.document->DocumentElement()->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(base));
    EXPECT_EQ(core::String("https://frame.example/f/"), child.BaseURL());
    EXPECT_EQ(core::String("https://frame.example/f/y.png"), child.ResolveURL("y.png"));
}

TEST(PageAddressTests, Referrers)
{
    // The address has both a query and a fragment because a referrer treats them differently:
    // "?q=1" is kept within the site and "#frag" is dropped.
    core::Ptr<Page> top = PageAt("https://a.example/dir/page.html?q=1#frag", "<p>top</p>");
    EXPECT_EQ(static_cast<uint8_t>(6), Page().ReferrerPolicy()) << "no document";
    // Default policy: the full address within the site, nothing across sites while the top page
    // does not send cross-site referrers.
    EXPECT_EQ(core::String("https://a.example/dir/page.html?q=1"), top->Referrer("https://a.example/other"));
    EXPECT_TRUE(top->Referrer("https://b.example/").IsEmpty());
    EXPECT_TRUE(top->Referrer("data:text/plain,x").IsEmpty());

    Page& srcdoc = top->AddChildFrame(nullptr);
    srcdoc.SetURL("about:srcdoc");
    EXPECT_EQ(top->Referrer("https://b.example/"), srcdoc.Referrer("https://b.example/"));
}

TEST(PageAddressTests, MovingToAnotherOriginDropsTheWindowName)
{
    struct Case
    {
        const char* from;
        const char* to;
        bool kept;
    };
    const Case cases[] = {
        {"https://a.example/one", "https://a.example/two?x#y", true},
        {"http://127.0.0.1:8000/one", "http://127.0.0.1:8000/two", true},
        {"https://a.example/one", "https://www.a.example/two", false},
        {"https://a.example/one", "http://a.example/one", false},
        {"http://127.0.0.1:8000/one", "http://127.0.0.1:8001/one", false},
        {"http://127.0.0.1:8000/one", "http://127.0.0.2:8000/one", false},
        {"https://a.example/one", "https://b.example/", false},
        {"data:text/html,one", "data:text/html,one", false},
        {"about:blank", "https://b.example/", true},
    };
    for (const Case& test : cases)
    {
        Page page;
        page.SetURL(test.from);
        // The name is set after the first address and before the second, so the move under test is
        // the one change that can drop it.
        page.windowName = core::String("named");
        page.SetURL(test.to);
        EXPECT_EQ(test.kept, page.windowName.HasValue()) << test.from << " -> " << test.to;
    }
}

TEST(PageChangeTests, MutationsSetTheirChangeBitsOnceTracked)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; they find
        // their elements by id in the document handed to them.
        void (*mutate)(browser::dom::Document&);
        uint8_t bit;
    };
    const Case cases[] = {
        {"base href", [](browser::dom::Document& d) { d.GetElementById("b")->SetAttribute("href", "/x/"); },
         browser::kSourceBaseUrl},
        {"img src", [](browser::dom::Document& d) { d.GetElementById("i")->SetAttribute("src", "p.png"); },
         browser::kSourcePictures},
        {"style text",
         [](browser::dom::Document& d) {
             d.GetElementById("s")->AppendChild(core::Ptr<browser::dom::Node>(new browser::dom::Text("p{}")));
         },
         browser::kSourceStyles},
        {"id attribute", [](browser::dom::Document& d) { d.GetElementById("p")->SetAttribute("id", "q"); },
         browser::kSourceNames},
    };
    for (const Case& test : cases)
    {
        // Each case gets a fresh page with one element for every kind of change, so bits set by
        // one mutation cannot be taken for those of another.
        core::Ptr<Page> page = PageAt("https://a.example/",
                                      "<base id=b href='/'><style id=s></style><img id=i><p id=p>x</p>");
        EXPECT_EQ(browser::kSourceAll, page->PendingChanges()) << "untracked after installation";
        page->Update();
        ASSERT_TRUE(page->TracksDocument());
        page->Update();
        EXPECT_EQ(0, page->PendingChanges() & browser::kSourceStyles) << "the update re-read the sheets";
        // Clears whatever is still pending by hand, so that the bits seen afterwards come from the
        // mutation alone. The check asks for the expected bit and tolerates others beside it.
        page->sourceTracker.pending = 0;
        test.mutate(*page->document);
        EXPECT_NE(0, page->PendingChanges() & test.bit) << test.name;
    }
}

TEST(PageUpdateTests, LastDisplayListHoldsEachHitRegionOnce)
{
    // The copy the input controller walks: the painted regions once each, the fixed box's still
    // fixed (a doubled, unfixed copy would answer for the fixed box where it no longer is).
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->SetURL("https://a.example/");
    page->SetViewportSize(300, 200);
    page->LoadHTML("<!DOCTYPE html><body style='margin:0'>"
                   "<div id=bar style='position: fixed; top: 0; left: 0; width: 300px; height: 20px'></div>"
                   "<div id=a style='height: 400px'>a</div><div id=b style='height: 400px'>b</div></body>");
    page->Update();
    // The local list has to stay in scope, since painted refers into it. The other reference,
    // kept, points into the page's own copy, and the loop compares the two entry by entry.
    const browser::paint::DisplayList list = page->Paint();
    const core::Array<browser::paint::HitRegion>& painted = list.HitRegions();
    const core::Array<browser::paint::HitRegion>& kept = page->lastDisplayList.HitRegions();
    ASSERT_FALSE(painted.IsEmpty());
    ASSERT_EQ(kept.Count(), painted.Count());
    // Records that the bar was really met. Without it the comparison could succeed with the bar
    // missing, or unfixed, in both lists alike.
    bool fixedBar = false;
    for (uint64_t i = 0; i < kept.Count(); ++i)
    {
        EXPECT_EQ(kept[i].target, painted[i].target) << i;
        EXPECT_EQ(kept[i].fixed, painted[i].fixed) << i;
        EXPECT_EQ(kept[i].shape.y, painted[i].shape.y) << i;
        const browser::dom::Node* target = kept[i].target;
        // The null and node type checks come first because the cast to Element is unchecked and a
        // region's target is just a Node.
        if (target != nullptr && target->nodeType == browser::dom::ElementNodeType &&
            static_cast<const browser::dom::Element*>(target)->GetAttribute("id").Equals("bar"))
            fixedBar = fixedBar || kept[i].fixed != 0;
    }
    EXPECT_TRUE(fixedBar);
}

TEST(PageUpdateTests, OneFullUpdateRestylesLaysOutAndPaints)
{
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->SetURL("https://a.example/");
    page->SetViewportSize(300, 200);
    // The page is given the sheet's address, so the sheet must stay alive and in place through all
    // the updates below.
    browser::css::StyleSheet user = browser::css::StyleSheet::Parse(".box { width: 100px; height: 50px; }");
    page->userSheets.PushBack(&user);
    page->LoadHTML("<!DOCTYPE html><body style='margin:0'>"
                   "<div id=a class=box style='background-color: rgb(0, 128, 0)'></div>"
                   "<div id=b style='height: 400px; background-color: rgb(0, 0, 255)'></div></body>");
    page->Update();
    ASSERT_TRUE(page->boxTree);
    ASSERT_TRUE(page->styledTree);
    // The 450 is the 50px box plus the 400px block below it, and the 300 is the viewport's width.
    EXPECT_EQ(450.0f, page->documentSize[0]);
    EXPECT_EQ(300.0f, page->documentSize[1]);
    EXPECT_EQ(450.0f, page->documentSize[2]);

    browser::paint::DisplayList list = page->Paint();
    // The first box gets its size from the user sheet and its colour from its own style attribute.
    // The second has no width, so it fills the 300px viewport, and starts at y 50 under the first.
    EXPECT_TRUE(HasFill(list, PackedColour(0, 128, 0), 0, 0, 100, 50));
    EXPECT_TRUE(HasFill(list, PackedColour(0, 0, 255), 0, 50, 300, 400));
    // The kept list serves hit testing: its regions, none of the paint items again.
    EXPECT_EQ(list.HitRegions().Count(), page->lastDisplayList.HitRegions().Count());
    EXPECT_TRUE(page->lastDisplayList.Items().IsEmpty());
    EXPECT_EQ(page->layoutGeneration, page->paintedGeneration);

    // With nothing changed, the resolver and the box tree stay and no layout runs.
    page->Update();
    // The pointers are kept for comparison and not followed, so a rebuilt object would show as a
    // changed address. The update before this leaves the page settled when the snapshot is taken.
    const browser::style::StyleResolver* resolver = page->layoutSlot.resolver.Get();
    const browser::layout::LayoutBox* tree = page->boxTree.Get();
    const uint64_t generation = page->layoutGeneration;
    page->Update();
    EXPECT_EQ(resolver, page->layoutSlot.resolver.Get());
    EXPECT_EQ(tree, page->boxTree.Get());
    EXPECT_EQ(generation, page->layoutGeneration);

    // A style change is picked up by an incremental restyle and a new layout.
    page->document->GetElementById("a")->SetAttribute("style", "background-color: rgb(255, 0, 0); width: 60px");
    // The new attribute replaces the old one as a whole. Its width of 60px overrides the user
    // sheet's 100px, while the height of 50px still comes from the sheet, hence the 60 by 50 red
    // fill.
    page->Update();
    EXPECT_FALSE(page->boxReuseOff) << "incremental, not a full restyle";
    EXPECT_NE(generation, page->layoutGeneration);
    list = page->Paint();
    EXPECT_TRUE(HasFill(list, PackedColour(255, 0, 0), 0, 0, 60, 50));

    // A new viewport size makes a new layout resolver and lays out again.
    page->SetViewportSize(500, 200);
    page->Update();
    EXPECT_EQ(500.0f, page->layoutSlot.setup.viewportWidth);
    EXPECT_FALSE(page->boxReuseOff) << "no media condition changed: the viewport's dependents only";
    list = page->Paint();
    // The second block follows the viewport from 300 to 500px wide but keeps its place at y 50,
    // since the height of the box above has not changed.
    EXPECT_TRUE(HasFill(list, PackedColour(0, 0, 255), 0, 50, 500, 400));
}

TEST(PageUpdateTests, WithoutABoxTreeOnlyTheRootBackgroundIsPainted)
{
    core::Ptr<Page> page = PageAt("https://a.example/",
                                  "<html style='background-color: rgb(10, 20, 30)'><body><p>x</p></body></html>");
    page->SetViewportSize(320, 240);
    page->Update();
    // Refreshing moves the box tree aside until the next layout.
    page->RefreshDocument();
    // Both assertions set the scene: styles are at hand, but there are no boxes to paint from.
    ASSERT_FALSE(page->boxTree);
    ASSERT_TRUE(page->styledTree);
    const browser::paint::DisplayList list = page->Paint();
    ASSERT_EQ(1u, list.Items().Count());
    // The root's colour covers the whole 320 by 240 viewport. That size cannot come from a box, as
    // there is none.
    EXPECT_TRUE(HasFill(list, PackedColour(10, 20, 30), 0, 0, 320, 240));
}

TEST(PageUpdateTests, ComputedStylesComeFromTheQueryResolver)
{
    core::Ptr<Page> page = PageAt("https://a.example/", "<p id=p style='width: 42px'>x</p>");
    browser::dom::Element* paragraph = page->document->GetElementById("p");
    const browser::style::ComputedStyle style = page->ComputedStyleOf(paragraph, 0);
    // Reads the number out of the computed length; the 42 comes from the paragraph's style
    // attribute.
    EXPECT_EQ(42.0f, style.width.value.value);
    EXPECT_FALSE(page->querySlot.setup.visited) << "never answers :visited";

    // An element of another document gets the initial style.
    core::Ptr<Page> other = PageAt("https://a.example/", "<p id=q style='width: 7px'>y</p>");
    const browser::style::ComputedStyle foreign = page->ComputedStyleOf(other->document->GetElementById("q"), 0);
    // The foreign paragraph asks for 7px, so getting the width of a default-constructed style
    // shows that its own declarations were not consulted.
    EXPECT_EQ(browser::style::ComputedStyle().width, foreign.width);
}

namespace
{
    // A cascade entry for a sheet of the document, with one media condition.
    browser::PageCascadeSheet CascadeEntry(const browser::css::StyleSheet& sheet, const char* media = "")
    {
        browser::PageCascadeSheet entry;
        // The entry refers to the caller's sheet by address, so the sheet must outlive every use
        // of the list the entry is put in.
        entry.sheet = &sheet;
        // An empty media text is stored as a condition like any other and lets the sheet apply,
        // which is what the callers that omit the argument rely on.
        entry.conditions.PushBack(browser::css::MediaQueryList::Parse(media));
        return entry;
    }
}

TEST(PageUpdateTests, RuleChangesAreVouchedForOnlyAsOneUnbrokenChain)
{
    core::Ptr<Page> page = PageAt("https://a.example/", "<p>x</p>");
    browser::PageLoadedSheetRef sheet = browser::MakeLoadedSheet();
    sheet->sheet = browser::css::StyleSheet::Parse("p { color: red }");
    sheet->owner = page->document->DocumentElement();
    const core::Array<const browser::css::Rule*> none;

    // The sheet already carries its new version when the page is told, and the last argument is
    // the version it had before. The two calls report 2 to 3 and 3 to 4, which join into one
    // record from 2 to 4.
    sheet->sheet.version = 3;
    page->StyleSheetChanged(*sheet, none, 0, 2);
    sheet->sheet.version = 4;
    page->StyleSheetChanged(*sheet, none, 0, 3);
    const browser::PageSheetChange* change = page->sheetChanges.Find(&sheet->sheet);
    ASSERT_NE(nullptr, change);
    EXPECT_EQ(2u, change->firstVersion);
    EXPECT_EQ(4u, change->lastVersion);

    // A change that does not start where the last one ended breaks the chain.
    sheet->sheet.version = 9;
    // The record ends at 4 but this change starts at 7, so what happened in between is unknown.
    // The record is removed altogether rather than begun again at 7.
    page->StyleSheetChanged(*sheet, none, 0, 7);
    EXPECT_EQ(nullptr, page->sheetChanges.Find(&sheet->sheet));

    // Sheets of shadow trees, and constructed sheets not adopted by the document, are not recorded.
    browser::PageLoadedSheetRef scoped = browser::MakeLoadedSheet();
    scoped->owner = sheet->owner;
    // The scope is what sets this sheet apart, since it has the same owner as the recorded one.
    // The constructed sheet below has no owner and has not been adopted.
    scoped->scope = page->document.Get();
    browser::PageLoadedSheetRef constructed = browser::MakeLoadedSheet();
    const uint64_t generation = page->styleGeneration;
    page->StyleSheetChanged(*scoped, none, 0, 0);
    page->StyleSheetChanged(*constructed, none, 0, 0);
    EXPECT_EQ(nullptr, page->sheetChanges.Find(&scoped->sheet));
    EXPECT_EQ(nullptr, page->sheetChanges.Find(&constructed->sheet));
    // Two calls, two raises: leaving a change out of the records does not leave it out of the
    // invalidation.
    EXPECT_EQ(generation + 2, page->styleGeneration) << "every change still invalidates style";
}

TEST(PageUpdateTests, RegisteredPropertiesComeFromTheApplyingSheets)
{
    core::Ptr<Page> page = PageAt("https://a.example/", "<p>x</p>");
    page->Update();
    // Two names survive out of five rules. The two --a rules share one entry, --wide needs a
    // viewport of 5000px, and --broken lacks the initial value that a syntax other than '*'
    // requires. The rule for --b counts because its @supports condition holds.
    const browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(
        "@property --a { syntax: '<length>'; inherits: false; initial-value: 1px }"
        "@media (min-width: 5000px) { @property --wide { syntax: '*'; inherits: true } }"
        "@supports (display: block) { @property --b { syntax: '<color>'; inherits: false; initial-value: red } }"
        "@property --a { syntax: '<number>'; inherits: true; initial-value: 2 }"
        "@property --broken { syntax: '<length>'; inherits: false }");
    const browser::css::StyleSheet shadowSheet =
        browser::css::StyleSheet::Parse("@property --shadow { syntax: '*'; inherits: true }");
    page->cascadeList.PushBack(CascadeEntry(sheet));
    browser::PageCascadeSheet scoped = CascadeEntry(shadowSheet);
    // A scope marks the entry as belonging to a shadow tree, and registrations from there are left
    // out, so --shadow must not appear.
    scoped.scope = page->document.Get();
    page->cascadeList.PushBack(static_cast<browser::PageCascadeSheet&&>(scoped));

    // A new layout resolver reads the registrations.
    page->SetViewportSize(640, 480);
    page->LayOutDocument();
    ASSERT_TRUE(page->propertySet);
    const browser::css::PropertyRegistry& registry = *page->propertySet;
    ASSERT_EQ(2u, registry.registrations.Count());
    EXPECT_EQ(core::String("--a"), registry.registrations[0].name);
    // The later rule replaces the contents but keeps the place of the first: --a is still at index
    // 0, ahead of --b.
    EXPECT_EQ(core::String("<number>"), registry.registrations[0].syntaxText) << "the later rule replaces";
    EXPECT_EQ(core::String("--b"), registry.registrations[1].name);
    // Page and resolver share one registry object, not two equal copies.
    EXPECT_EQ(page->propertySet.Get(), page->layoutSlot.resolver->Registry().Get());

    // Without registrations the set is cleared.
    page->cascadeList.Clear();
    // The size has to differ from the one before, as it is the new size that leads to a new
    // resolver and with it a fresh reading of the registrations.
    page->SetViewportSize(600, 480);
    page->LayOutDocument();
    EXPECT_FALSE(page->propertySet);
}

TEST(PageUpdateTests, FontFacesKeepTheirRecordsWhileUnchanged)
{
    core::Ptr<Page> page = PageAt("https://a.example/", "<p>x</p>");
    // Two faces are expected from four rules: the third is for print and the last has no src.
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(
        "@font-face { font-family: One; src: url(one.woff2) }"
        "@font-face { font-family: Two; src: url(two.ttf) }"
        "@media print { @font-face { font-family: Printed; src: url(p.ttf) } }"
        "@font-face { font-family: NoSource }");
    sheet.location = core::String("https://a.example/css/site.css");
    page->cascadeList.PushBack(CascadeEntry(sheet));
    page->CollectFontFaces();
    ASSERT_EQ(2u, page->fontFaces.Count());
    EXPECT_EQ(core::String("One"), page->fontFaces[0].descriptors.family);
    EXPECT_EQ(core::String("https://a.example/css/site.css"), page->fontFaces[0].baseURL);
    EXPECT_EQ(0, page->fontFaces[0].state);
    // The ids are copied out because the records are collected anew further down. The state is
    // then set to 1, a value a new record does not have, so that a record carried over can be told
    // from one made again.
    const uint64_t oneId = page->fontFaces[0].id;
    const uint64_t twoId = page->fontFaces[1].id;
    EXPECT_NE(oneId, twoId);
    page->fontFaces[0].state = 1;

    // The same faces again keep id and state; a changed face is a new record.
    browser::css::StyleSheet changed = browser::css::StyleSheet::Parse(
        "@font-face { font-family: One; src: url(one.woff2) }"
        "@font-face { font-family: Two; src: url(other.ttf) }");
    changed.location = sheet.location;
    page->cascadeList.Clear();
    // This is a different sheet object with different rule objects, so the match must rest on what
    // the faces say. One is the same and keeps its record; Two has a new src and gets a fresh id
    // with state 0. The location is copied over as well, because it becomes the faces' base
    // address.
    page->cascadeList.PushBack(CascadeEntry(changed));
    page->CollectFontFaces();
    ASSERT_EQ(2u, page->fontFaces.Count());
    EXPECT_EQ(oneId, page->fontFaces[0].id);
    EXPECT_EQ(1, page->fontFaces[0].state);
    EXPECT_NE(twoId, page->fontFaces[1].id);
    EXPECT_EQ(0, page->fontFaces[1].state);

    // Entries whose media does not match give no faces.
    page->cascadeList.Clear();
    // The same sheet gave two faces a moment ago, so the empty result is due to the entry's print
    // condition alone.
    page->cascadeList.PushBack(CascadeEntry(changed, "print"));
    page->CollectFontFaces();
    EXPECT_TRUE(page->fontFaces.IsEmpty());
}

TEST(PageObjectTests, TheTopPagesObserverHearsOfEveryDestroyedPage)
{
    struct CountingObserver final : browser::PageObserver
    {
        void PageTreeChanged(Page& top) override
        {
            ++calls;
            lastTop = &top;
        }
        int calls = 0;
        Page* lastTop = nullptr;
    };
    // Declared outside the inner block so that it outlives the top page, whose destructor still
    // reports to it.
    CountingObserver observer;
    {
        Page top;
        top.pageObserver = &observer;
        Page& child = top.AddChildFrame(nullptr);
        child.AddChildFrame(nullptr);
        // Destroys the innermost page. It is the first call counted, so adding the two frames made
        // none, and what is reported is the top page and not the direct parent.
        browser::ResizeChildFrames(child.childFrames, 0);
        EXPECT_EQ(1, observer.calls);
        EXPECT_EQ(&top, observer.lastTop);
    }
    // One call for the innermost page, then two more as the block ends and takes the child and the
    // top page with it.
    EXPECT_EQ(3, observer.calls) << "the child and the top page itself";
}

TEST(PageUpdateTests, OnlyANewPixelRatioRebuildsTheResolvers)
{
    core::Ptr<Page> page = PageAt("https://a.example/", "<p>x</p>");
    browser::PageScreen screen;
    page->SetScreen(screen);
    page->Update();
    // Asking for a computed style brings the query resolver up to date, which gives a setup to
    // compare. This is repeated after each change because it is this call, not Update, that the
    // query slot is tested through.
    page->ComputedStyleOf(page->document->DocumentElement(), 0);
    // The setups are copied by value, so they still show the old state after the slots change.
    const browser::PageResolverSetup layout = page->layoutSlot.setup;
    const browser::PageResolverSetup query = page->querySlot.setup;

    screen.screen = {0, 0, 1024, 768};
    page->SetScreen(screen);
    page->Update();
    page->ComputedStyleOf(page->document->DocumentElement(), 0);
    EXPECT_TRUE(layout == page->layoutSlot.setup);
    EXPECT_TRUE(query == page->querySlot.setup);

    screen.devicePixelRatio = 2;
    page->SetScreen(screen);
    page->Update();
    page->ComputedStyleOf(page->document->DocumentElement(), 0);
    EXPECT_EQ(2.0f, page->layoutSlot.setup.devicePixelRatio);
    EXPECT_EQ(2.0f, page->querySlot.setup.devicePixelRatio);
    EXPECT_EQ(2.0f, page->layoutSlot.resolver->PixelRatio());
}

TEST(PageAddressTests, BlankAndSrcdocFramesInheritTheBaseTheyWereMadeWith)
{
    core::Ptr<Page> top = PageAt("https://a.example/dir/page.html", "<base href='https://cdn.example/top/'><p>x</p>");

    // A srcdoc document of the top page resolves against the top page's base.
    Page& srcdoc = top->AddChildFrame(nullptr);
    srcdoc.SetURL("about:srcdoc");
    srcdoc.LoadHTML("<img src=pic.png>");
    // The srcdoc document has no base element, so the address comes from the top page's base on
    // cdn.example and not from the top page's own address.
    EXPECT_EQ(core::String("https://cdn.example/top/pic.png"), srcdoc.ResolveURL("pic.png"));

    // A frame showing its own address (its fallback base) with a base element of its own; a blank
    // frame made inside it takes that base as its fallback.
    Page& framed = top->AddChildFrame(nullptr);
    // Set before the load, because the frame's relative base "sub/" is resolved against it:
    // /f/frame.html gives /f/sub/.
    framed.fallbackBase = core::String("https://b.example/f/frame.html");
    framed.SetURL("https://b.example/f/frame.html");
    framed.LoadHTML("<base href='sub/'><p>f</p>");
    EXPECT_EQ(core::String("https://b.example/f/sub/"), framed.BaseURL());
    Page& blank = framed.AddChildFrame(nullptr);
    EXPECT_EQ(core::String("https://b.example/f/sub/"), blank.fallbackBase);
    EXPECT_EQ(core::String("https://b.example/f/sub/x"), blank.ResolveURL("x"));
    // Base and referrer come from different places: the blank frame's base is that of its parent's
    // base element, while its referrer is the parent's own address.
    EXPECT_EQ(core::String("https://b.example/f/frame.html"), blank.referrer);
}

// The site for cookies goes by the origin of the page and of every page above it: a frame of
// another site makes everything below it cross-site, so does an opaque origin (a sandboxed frame,
// a "data:" document), while a srcdoc or blank frame has its parent's origin.
TEST(PageObjectTests, CookieSitesAreCrossSiteBelowAnotherSitesFrameOrAnOpaqueOrigin)
{
    core::Ptr<Page> top = PageAt("https://www.a.example/", "<p>x</p>");
    Page& same = top->AddChildFrame(nullptr);
    same.SetURL("https://cdn.a.example/frame");
    Page& other = same.AddChildFrame(nullptr);
    other.SetURL("https://b.example/inner");
    Page& below = other.AddChildFrame(nullptr);
    // The frame is back on the top page's site, yet it stays cross-site because b.example lies
    // between the two.
    below.SetURL("https://a.example/back");
    Page& srcdoc = top->AddChildFrame(nullptr);
    srcdoc.SetURL("about:srcdoc");
    Page& underSrcdoc = srcdoc.AddChildFrame(nullptr);
    underSrcdoc.SetURL("https://a.example/under-srcdoc");
    Page& blank = top->AddChildFrame(nullptr);
    Page& sandboxed = top->AddChildFrame(nullptr);
    sandboxed.SetURL("about:srcdoc");
    // The origin flag makes the frame opaque although its srcdoc address would otherwise inherit.
    // The later frame with just the scripts flag keeps its origin and remains first-party.
    sandboxed.sandboxFlags = browser::SandboxOrigin | browser::SandboxScripts;
    Page& underSandboxed = sandboxed.AddChildFrame(nullptr);
    underSandboxed.SetURL("https://a.example/under-sandboxed");
    Page& data = top->AddChildFrame(nullptr);
    data.SetURL("data:text/html,<p>d");
    Page& sandboxedSameOrigin = top->AddChildFrame(nullptr);
    sandboxedSameOrigin.SetURL("https://a.example/allowed");
    sandboxedSameOrigin.sandboxFlags = browser::SandboxScripts;

    struct Case
    {
        Page* page;
        const char* url;
        bool firstParty;
    };
    const Case cases[] = {
        {top.Get(), "https://www.a.example/", true},
        {&same, "https://cdn.a.example/frame", true},
        {&other, "https://b.example/inner", false},
        {&below, "https://a.example/back", false},
        {&srcdoc, "about:srcdoc", true},
        {&underSrcdoc, "https://a.example/under-srcdoc", true},
        {&blank, "about:blank", true},
        {&sandboxed, "about:srcdoc", false},
        {&underSandboxed, "https://a.example/under-sandboxed", false},
        {&data, "data:text/html,<p>d", false},
        {&sandboxedSameOrigin, "https://a.example/allowed", true},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(core::String(test.url), test.page->DocumentURL());
        const browser::SiteForCookies site = test.page->CookieSite();
        EXPECT_EQ(test.firstParty, site.firstParty) << test.url;
        EXPECT_EQ(core::String("https://a.example"), site.topLevelSite) << test.url;
    }

    // A top page of an opaque origin has no site: none of its frames is same-site with it.
    core::Ptr<Page> opaqueTop = PageAt("data:text/html,<p>t", "<p>t</p>");
    Page& inOpaque = opaqueTop->AddChildFrame(nullptr);
    inOpaque.SetURL("https://a.example/");
    // The top page itself is covered too: with an opaque origin it does not count as first-party
    // even on its own.
    for (Page* page : {opaqueTop.Get(), &inOpaque})
    {
        const browser::SiteForCookies site = page->CookieSite();
        EXPECT_EQ(core::String(), site.topLevelSite);
        EXPECT_FALSE(site.firstParty);
    }
}

TEST(PageObjectTests, ShowingAFrameRaisesTheLayoutGenerationUpToTheTop)
{
    Page top;
    Page& child = top.AddChildFrame(nullptr);
    const uint64_t topGeneration = top.layoutGeneration;
    child.SetShown(true);
    // The frame's visibility affects the layout of the pages above it, so showing it raises the
    // top page's generation by one. The second call finds the frame already shown and raises
    // nothing.
    EXPECT_EQ(topGeneration + 1, top.layoutGeneration);
    child.SetShown(true);
    EXPECT_EQ(topGeneration + 1, top.layoutGeneration) << "no change, no raise";
}

TEST(PageUpdateTests, AViewportChangeRestylesFullyOnlyWhenAMediaConditionFlips)
{
    struct Case
    {
        float newWidth;
        bool fullRestyle;
        float boxWidth;
    };
    // The page starts 300px wide and the media condition turns at 400px. Going to 350 leaves it
    // false and the box at 100px; going to 450 makes it true, and the later rule of equal weight
    // widens the box to 200px.
    const Case cases[] = {
        {350, false, 100},
        {450, true, 200},
    };
    for (const Case& test : cases)
    {
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->SetViewportSize(300, 200);
        browser::css::StyleSheet user = browser::css::StyleSheet::Parse(
            ".box { width: 100px; height: 10px; background-color: rgb(1, 2, 3) }"
            "@media (min-width: 400px) { .box { width: 200px } }");
        page->userSheets.PushBack(&user);
        page->LoadHTML("<body style='margin:0'><div class=box></div></body>");
        page->Update();
        // Settles the page before the viewport changes, so that boxReuseOff afterwards speaks for
        // that change and not for the restyle of a newly loaded document.
        page->Update();
        page->SetViewportSize(test.newWidth, 200);
        page->Update();
        EXPECT_EQ(test.fullRestyle, page->boxReuseOff) << test.newWidth;
        EXPECT_TRUE(HasFill(page->Paint(), PackedColour(1, 2, 3), 0, 0, test.boxWidth, 10)) << test.newWidth;
    }
}

TEST(PageDocumentTests, NothingDerivedFromAReplacedDocumentOutlivesIt)
{
    core::Ptr<Page> top = PageAt("https://a.example/", "<p>top</p>");
    Page& child = top->AddChildFrame(nullptr);
    child.LoadHTML("<p>first</p>");
    // The child needs an update of its own here, since its start-up does not lay it out. Without
    // one there would be no old trees whose removal could be checked.
    child.Update();
    ASSERT_TRUE(child.boxTree);
    ASSERT_TRUE(child.styledTree);

    // A child frame is not laid out by its start-up, so the trees of the old document must be gone.
    child.SetDocument(browser::HtmlTreeBuilder::ParseDocument("<p>second</p>", false));
    EXPECT_FALSE(child.boxTree);
    // The tree set aside for reuse has to go as well, since it too was made from the old
    // document's elements.
    EXPECT_FALSE(child.previousBoxTree);
    EXPECT_FALSE(child.styledTree);
    // Painting between the new document and its first layout is allowed and gives nothing, rather
    // than the old document's content. The next update then builds the boxes from the new one.
    EXPECT_TRUE(child.Paint().Items().IsEmpty());
    child.Update();
    EXPECT_TRUE(child.boxTree);
}
}
