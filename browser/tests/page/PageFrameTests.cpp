// Child frames: loading iframe documents through the frame loader, srcdoc, sizing from the
// parent's layout, removal, nesting and self-reference limits, and frame navigation.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/tests/page/PageTestServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace page_frame_tests
{
using browser::Page;
using browser::tests::SheetServer;

namespace
{
    // Builds a top page from the given HTML and runs one update, so child frames are matched and
    // laid out before a test looks at them. The page holds only the server's address, so the
    // server must outlive it; tests declare the server first, and locals are destroyed in reverse
    // order.
    core::Ptr<Page> FramedPage(SheetServer& server, const char* address, const char* html)
    {
        core::Ptr<Page> top = core::MakePtr<Page>();
        // Set before the HTML is loaded, so that requests for frame documents and prefetches go to
        // the test server.
        top->applicationLoader = &server;
        top->SetURL(address);
        top->LoadHTML(html);
        top->Update();
        return top;
    }

    // Yields null for no frame and also for several, so a caller's non-null assertion checks the
    // count of exactly one as well.
    Page* OnlyChild(Page& page)
    {
        return page.childFrames.Count() == 1 ? page.childFrames[0].page : nullptr;
    }

    // Copies the characters, so the result compares by content and prints in a failure message
    // without depending on the lifetime of the viewed string.
    std::string Text(core::StringView view)
    {
        return std::string(view.Begin(), view.End());
    }

    // The bracketed placeholders keep a missing document or body apart from an empty one: an
    // expected "" passes only when a body exists and holds no text.
    std::string BodyText(Page& page)
    {
        if (!page.document)
            return "(no document)";
        const browser::dom::Element* body = page.document->Body();
        return body != nullptr ? Text(body->TextContent().View()) : "(no body)";
    }
}

// A frame's document past the document limit is a failed load: the frame shows an empty document
// rather than a tree of whatever an endless response sent. One at the limit loads.
TEST(PageFrameTests, AFrameDocumentPastTheLimitLoadsNothing)
{
    SheetServer server;
    // The two bodies fall on either side of the limit. "<p>at the limit" has 15 characters, giving
    // DocumentLimit - 5 bytes with the filler; "<p>past the limit!!!!" has 21, giving
    // DocumentLimit + 1, the smallest size that is too large.
    const std::string filler(browser::DocumentLimit - 20, ' ');
    server.Serve("http://site.test/at.html", (std::string("<p>at the limit") + filler).c_str(), "text/html");
    server.Serve("http://site.test/past.html", (std::string("<p>past the limit!!!!") + filler).c_str(), "text/html");
    for (const char* name : {"at.html", "past.html"})
    {
        SCOPED_TRACE(name);
        core::Ptr<Page> top = FramedPage(server, "http://site.test/", (std::string("<iframe src=") + name + "></iframe>").c_str());
        Page* child = OnlyChild(*top);
        ASSERT_NE(child, nullptr);
        const bool past = std::string(name) == "past.html";
        // "at the limit" is 12 characters long, so the cut drops whatever trailing filler the text
        // keeps. On the empty text of the failed load, substr from 0 is still valid and gives "".
        EXPECT_EQ(BodyText(*child).substr(0, 12), past ? "" : "at the limit");
        EXPECT_EQ(Text(child->DocumentURL().View()), past ? "about:blank" : "http://site.test/at.html");
    }
}

TEST(PageFrameTests, AnIFrameLoadsItsDocumentAndIsLaidOutAtItsContentSize)
{
    SheetServer server;
    server.Serve("http://site.test/inner.html", "<p id=x>inner", "text/html");
    // The spaces around the source must be trimmed before it is resolved against the top page's
    // address; otherwise the request would not match the address served.
    core::Ptr<Page> top = FramedPage(server, "http://site.test/",
                                     "<iframe src=' inner.html ' style='width: 300px; height: 150px; border: 2px "
                                     "solid; padding: 5px'></iframe>");
    Page* child = OnlyChild(*top);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ("http://site.test/inner.html", Text(child->url.View()));
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/inner.html"));
    ASSERT_TRUE(child->document);
    EXPECT_NE(nullptr, child->document->GetElementById("x"));
    EXPECT_EQ(1, child->depth);
    EXPECT_EQ(top.Get(), child->parent);
    // The viewport is the owner's content box. Border and padding would add 2 * (2 + 5) = 14 to
    // each side length, so a border box taken by mistake would show up as 314 by 164.
    EXPECT_EQ(300.0f, child->viewportWidth);
    EXPECT_EQ(150.0f, child->viewportHeight);
    EXPECT_TRUE(child->boxTree);
    // A second update finds nothing changed: no new fetch, the same page.
    top->Update();
    EXPECT_EQ(child, OnlyChild(*top));
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/inner.html"));

    // A hidden owner drops the frame's layout; shown again it is laid out at the new size.
    browser::dom::Element* frame = top->childFrames[0].element;
    frame->SetAttribute("style", "display: none");
    top->Update();
    // The child pointer taken before hiding is still used here: hiding discards the box tree and
    // zeroes the viewport, but the page and its document must survive so that showing the frame
    // again needs only a layout.
    EXPECT_FALSE(child->boxTree);
    EXPECT_EQ(0.0f, child->viewportWidth);
    EXPECT_EQ(0.0f, child->viewportHeight);
    frame->SetAttribute("style", "width: 200px; height: 100px; border: 0");
    top->Update();
    EXPECT_TRUE(child->boxTree);
    EXPECT_EQ(200.0f, child->viewportWidth);
    EXPECT_EQ(100.0f, child->viewportHeight);
}

// Differs from hiding a frame later: here no layout has ever run for the child, yet it must still
// have a page, with zero sizes rather than some default viewport.
TEST(PageFrameTests, AnIFrameHiddenFromTheStartHasAnEmptyViewport)
{
    SheetServer server;
    server.Serve("http://site.test/inner.html", "inner", "text/html");
    core::Ptr<Page> top = FramedPage(server, "http://site.test/", "<iframe src=inner.html style='display: none'></iframe>");
    Page* child = OnlyChild(*top);
    ASSERT_NE(nullptr, child);
    EXPECT_FALSE(child->boxTree);
    EXPECT_EQ(0.0f, child->viewportWidth);
    EXPECT_EQ(0.0f, child->viewportHeight);
}

TEST(PageFrameTests, SrcdocWinsOverSrcUntilItIsRemoved)
{
    SheetServer server;
    server.Serve("http://site.test/dir/src.html", "<p>from src", "text/html");
    // The text is decoded twice. Parsing the top page turns "&amp;lt;" in the attribute into
    // "&lt;", and parsing the srcdoc document turns that into "<". With single escapes the inner
    // parser would see a srcdoc tag instead of text.
    core::Ptr<Page> top = FramedPage(server, "http://site.test/dir/page.html",
                                     "<iframe srcdoc='<p>from &amp;lt;srcdoc&amp;gt;' src=src.html></iframe>");
    Page* child = OnlyChild(*top);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ("about:srcdoc", Text(child->url.View()));
    EXPECT_EQ("from <srcdoc>", BodyText(*child));
    // "about:srcdoc" cannot serve as a base for relative addresses, so the parent's address is
    // kept for that purpose.
    EXPECT_EQ("http://site.test/dir/page.html", Text(child->fallbackBase.View()));
    // The losing source must not even be fetched while srcdoc is present.
    EXPECT_EQ(0u, server.RequestsFor("http://site.test/dir/src.html"));

    top->childFrames[0].element->RemoveAttribute("srcdoc");
    top->Update();
    // The change of source loads a new document into the existing page; the frame's page object is
    // not replaced, so pointers to it stay valid.
    EXPECT_EQ(child, OnlyChild(*top));
    EXPECT_EQ("http://site.test/dir/src.html", Text(child->url.View()));
    EXPECT_EQ("from src", BodyText(*child));
}

TEST(PageFrameTests, ARemovedIFrameDropsItsPage)
{
    SheetServer server;
    server.Serve("http://site.test/a.html", "a", "text/html");
    server.Serve("http://site.test/b.html", "b", "text/html");
    core::Ptr<Page> top =
        FramedPage(server, "http://site.test/", "<iframe id=a src=a.html></iframe><iframe id=b src=b.html></iframe>");
    ASSERT_EQ(2u, top->childFrames.Count());
    // The handle is counted separately from the page and outlives it. Its page pointer becomes
    // null when the page goes, so the test can observe the destruction without touching a freed
    // page.
    core::RCPtr<browser::PageHandle> first = top->childFrames[0].page->selfHandle;
    Page* second = top->childFrames[1].page;
    browser::dom::Element* owner = top->document->GetElementById("a");
    // RemoveChild returns the detached node, and here the result is dropped, so owner is not used
    // after this line.
    owner->parent->RemoveChild(owner);
    top->Update();
    EXPECT_EQ(nullptr, first->page);
    ASSERT_EQ(1u, top->childFrames.Count());
    // The other frame keeps its page and document: nothing is fetched again.
    EXPECT_EQ(second, top->childFrames[0].page);
    EXPECT_EQ("b", BodyText(*second));
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/b.html"));
}

// Once the page tracks its document, the frames are matched again only after a change that can
// move an owner; every such change made after the start-up, alone or in a subtree, still shows in
// the child frames, in document order, and an unchanged document keeps its frames' pages.
TEST(PageFrameTests, FramesInsertedMovedAndRemovedAfterTheStartUpAreMatched)
{
    using browser::dom::Element;
    SheetServer server;
    core::Ptr<Page> top = FramedPage(server, "http://site.test/",
                                     "<div id=w><iframe id=a></iframe></div><p id=p></p><iframe id=b></iframe>");
    top->Update();
    // A precondition for the cases below: they are about matching driven by tracked changes, and
    // would prove nothing about it if the page were not tracking its document yet.
    ASSERT_TRUE(top->TracksDocument());
    // Joins the one-letter ids of the owners in the order of childFrames, so a single string
    // comparison checks both membership and order. A slot that lost its element or page adds "?"
    // and so fails the comparison.
    const auto frameIds = [&top]() {
        std::string ids;
        for (const browser::PageChildFrame& frame : top->childFrames)
            ids += frame.element != nullptr && frame.page != nullptr ? Text(frame.element->GetAttribute("id")) : "?";
        return ids;
    };
    ASSERT_EQ("ab", frameIds());
    const auto makeElement = [](const char* name, const char* id) {
        core::Ptr<Element> made = core::MakePtr<Element>(name, browser::dom::HTMLNamespace);
        made->SetAttribute("id", id);
        return made;
    };
    // One change to the shared document, the ids expected after the next update, and whether each
    // frame must keep the same page object. Where keepsPages is false the pages are simply not
    // compared.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        const char* frames;
        bool keepsPages;
    };
    // The cases run in order on the same page, each starting from the previous result: ab, then
    // acb once c is inserted in the paragraph between a and b, then bac, then bc when the wrapper
    // takes a with it. Reordering or removing one changes what the later ones expect.
    const Case cases[] = {
        {"nothing changed", [] {}, "ab", true},
        {"a subtree holding an iframe inserted",
         [&] {
             core::Ptr<Element> wrapper = makeElement("section", "s");
             wrapper->AppendChild(makeElement("iframe", "c"));
             top->document->GetElementById("p")->AppendChild(std::move(wrapper));
         },
         "acb", false},
        {"an iframe moved before the others",
         [&] {
             // The removed element is held while it is detached and put back before the next
             // update, so matching sees only its final place, ahead of the wrapper holding a.
             Element* b = top->document->GetElementById("b");
             core::Ptr<browser::dom::Node> taken = b->parent->RemoveChild(b);
             top->document->Body()->InsertBefore(std::move(taken), top->document->GetElementById("w"));
         },
         "bac", false},
        {"a wrapper holding an iframe removed",
         [&] {
             Element* wrapper = top->document->GetElementById("w");
             wrapper->parent->RemoveChild(wrapper);
         },
         "bc", false},
        {"an attribute of a paragraph changed", [&] { top->document->GetElementById("p")->SetAttribute("class", "x"); },
         "bc", true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // Recorded before the change and compared only by address afterwards. The change may
        // destroy some of these pages, so they must not be dereferenced.
        core::Array<const Page*> pages;
        for (const browser::PageChildFrame& frame : top->childFrames)
            pages.PushBack(frame.page);
        test.change();
        top->Update();
        EXPECT_EQ(test.frames, frameIds());
        if (test.keepsPages)
        {
            // Bounded by both counts, because the id check above does not stop the test when the
            // number of frames is wrong.
            for (uint64_t i = 0; i < pages.Count() && i < top->childFrames.Count(); ++i)
                EXPECT_EQ(pages[i], top->childFrames[i].page);
        }
    }
}

TEST(PageFrameTests, FramesNestAtMostNineDeep)
{
    SheetServer server;
    // The chain is longer than the depth limit, so the document for the first forbidden level
    // really is served: a blank frame there comes from the limit and not from a failed load. The
    // arrays are indexed with kMaxFrameDepth below, so that constant must stay under 12.
    std::string urls[12];
    std::string bodies[12];
    for (int n = 0; n < 12; ++n)
    {
        urls[n] = "http://site.test/d" + std::to_string(n) + ".html";
        bodies[n] = "<iframe src=d" + std::to_string(n + 1) + ".html></iframe>";
        server.Serve(urls[n].c_str(), bodies[n].c_str(), "text/html");
    }
    core::Ptr<Page> top = FramedPage(server, urls[0].c_str(), bodies[0].c_str());
    Page* page = top.Get();
    // The top page is level 0. With a limit of nine, levels 1 to 8 show d1 to d8, and the ninth
    // frame, checked after the loop, exists but stays blank.
    for (int level = 1; level < Page::kMaxFrameDepth; ++level)
    {
        page = OnlyChild(*page);
        ASSERT_NE(nullptr, page) << level;
        EXPECT_EQ(urls[level], Text(page->url.View())) << level;
    }
    Page* deepest = OnlyChild(*page);
    ASSERT_NE(nullptr, deepest);
    EXPECT_EQ(Page::kMaxFrameDepth, deepest->depth);
    EXPECT_EQ("about:blank", Text(deepest->url.View()));
    EXPECT_EQ(0u, server.RequestsFor(urls[Page::kMaxFrameDepth].c_str()));
    // Nor is the blank frame's address asked for ahead of time: no request leaves for it at all.
    for (const core::String& asked : server.prefetched)
        EXPECT_NE(urls[Page::kMaxFrameDepth], Text(asked.View()));
    // Guards the loop above: with nothing recorded as prefetched it would pass without checking
    // anything.
    EXPECT_NE(0u, server.prefetched.Count());
}

TEST(PageFrameTests, AFrameNeverLoadsItsOwnOrAnAncestorsAddress)
{
    struct Case
    {
        const char* src;
        const char* why;
    };
    const Case cases[] = {
        {"page.html", "the parent's own address"},
        {"page.html#elsewhere", "the parent's address with another fragment"},
        {"inner.html", "the inner page names the top page, which is its ancestor"},
        {" ABOUT:BLANK#x ", "about:blank in any case, trimmed, with a fragment"},
        {"", "an empty source"},
    };
    for (const Case& test : cases)
    {
        SheetServer server;
        // Served on purpose, so that a frame wrongly loading it would get a real document and a
        // counted request.
        server.Serve("http://site.test/page.html", "top", "text/html");
        server.Serve("http://site.test/inner.html", "<iframe src=page.html></iframe>", "text/html");
        const std::string html = std::string("<iframe src='") + test.src + "'></iframe>";
        core::Ptr<Page> top = FramedPage(server, "http://site.test/page.html", html.c_str());
        Page* child = OnlyChild(*top);
        ASSERT_NE(nullptr, child) << test.why;
        // For inner.html the frame under test is the grandchild, since the child loads normally
        // and its own frame names the top page. In the other cases the child is blank, has no
        // frames and is checked itself.
        Page* shown = child->childFrames.IsEmpty() ? child : OnlyChild(*child);
        ASSERT_NE(nullptr, shown) << test.why;
        EXPECT_EQ("about:blank", Text(shown->url.View())) << test.why;
        EXPECT_EQ(0u, server.RequestsFor("http://site.test/page.html")) << test.why;
        // Each recorded address is resolved first, so a prefetch noted in relative form, such as
        // "page.html", is caught too.
        for (const core::String& asked : server.prefetched)
            EXPECT_NE("http://site.test/page.html",
                      Text(browser::ResolveURL("http://site.test/page.html", asked.View()).View()))
                << test.why << ": prefetched " << Text(asked.View());
    }
}

TEST(PageFrameTests, TheResponseTypeDecidesTheFramesDocument)
{
    static const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    // Null has a meaning in three fields: no body serves the binary image bytes instead, no
    // bodyText expects an XML document without an HTML body, and no firstElement expects an empty
    // body.
    struct Case
    {
        const char* type;
        const char* path;
        const char* body;
        const char* bodyText;
        const char* firstElement;
    };
    // Plain text must appear literally inside a pre, so "<b>" stays text. A type that cannot be
    // shown gives an empty body although its bytes look like HTML. With an empty type the kind is
    // worked out otherwise: "g" has no extension and is still recognised as an image.
    const Case cases[] = {
        {"text/plain", "f.txt", "a <b> & c", "a <b> & c", "pre"},
        {"text/html; charset=utf-8", "f.html", "<h1>x</h1>", "x", "h1"},
        {"image/svg+xml", "f.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", nullptr, nullptr},
        {"application/octet-stream", "f.bin", "<p>hidden", "", nullptr},
        {"image/png", "f.png", nullptr, "", "img"},
        {"", "g", nullptr, "", "img"},
        {"", "plain.txt", "a <b>", "a <b>", "pre"},
    };
    for (const Case& test : cases)
    {
        SheetServer server;
        const std::string address = std::string("http://site.test/") + test.path;
        if (test.body != nullptr)
            server.Serve(address.c_str(), test.body, test.type);
        else
            server.ServeBytes(address.c_str(), kPngSignature, sizeof kPngSignature, test.type);
        const std::string html = std::string("<iframe src=") + test.path + "></iframe>";
        core::Ptr<Page> top = FramedPage(server, "http://site.test/", html.c_str());
        Page* child = OnlyChild(*top);
        ASSERT_NE(nullptr, child) << test.path;
        ASSERT_TRUE(child->document) << test.path;
        // The address is the requested one in every case, including the type that cannot be shown;
        // such a frame is empty but not "about:blank".
        EXPECT_EQ(address, Text(child->url.View())) << test.path;
        if (test.bodyText == nullptr)
        {
            // Parsed as XML: the root is the svg element, there is no HTML body.
            const browser::dom::Element* root = child->document->DocumentElement();
            ASSERT_NE(nullptr, root) << test.path;
            EXPECT_EQ("svg", Text(root->localName.View())) << test.path;
            // The checks below need an HTML body, which this document does not have.
            continue;
        }
        EXPECT_EQ(test.bodyText, BodyText(*child)) << test.path;
        const browser::dom::Element* body = child->document->Body();
        ASSERT_NE(nullptr, body) << test.path;
        const browser::dom::Node* first = body->FirstChild();
        if (test.firstElement == nullptr)
            EXPECT_EQ(nullptr, first) << test.path;
        else
        {
            ASSERT_NE(nullptr, first) << test.path;
            EXPECT_EQ(test.firstElement, Text(first->NodeName())) << test.path;
        }
        if (test.firstElement != nullptr && std::string(test.firstElement) == "img")
        {
            // An image gets a generated HTML document: a body without margins and an img whose
            // source is the frame's own absolute address, not the relative path written in the
            // parent.
            EXPECT_EQ("margin: 0", Text(body->GetAttribute("style"))) << test.path;
            EXPECT_EQ(address, Text(static_cast<const browser::dom::Element*>(first)->GetAttribute("src")))
                << test.path;
        }
    }
}

TEST(PageFrameTests, AChildNavigatesWithinTheSchemesAFrameCanShow)
{
    SheetServer server;
    server.Serve("http://site.test/a.html", "a", "text/html");
    server.Serve("http://site.test/b.html", "b", "text/html");
    core::Ptr<Page> top = FramedPage(server, "http://site.test/", "<iframe src=a.html></iframe>");
    Page* child = OnlyChild(*top);
    ASSERT_NE(nullptr, child);

    // Another scheme loads nothing; a move to a fragment of the same document changes the
    // child's address without a load.
    top->NavigateChildFrame(child, "mailto:someone@site.test", nullptr);
    // The address is unchanged because the refused scheme must leave the current document in
    // place, not blank the frame.
    EXPECT_EQ("http://site.test/a.html", Text(child->url.View()));
    top->NavigateChildFrame(child, "http://site.test/a.html#part", nullptr);
    EXPECT_EQ("http://site.test/a.html#part", Text(child->url.View()));
    // Still only the request of the initial load.
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/a.html"));

    top->NavigateChildFrame(child, "http://site.test/b.html", nullptr);
    // Checked without an update in between: the navigation has finished loading by the time the
    // call returns.
    EXPECT_EQ("http://site.test/b.html", Text(child->url.View()));
    EXPECT_EQ("b", BodyText(*child));
    // The owner's source is still a.html, and counts as seen: a later update keeps b.
    top->Update();
    EXPECT_EQ("b", BodyText(*child));

    // A reload fetches the same target again.
    top->QueueFrameNavigation(child, core::StringView(), true, nullptr);
    // The empty address with the reload flag set stands for the child's current target, b.html.
    // Its count goes from one, for the navigation above, to two.
    EXPECT_EQ(2u, server.RequestsFor("http://site.test/b.html"));

    // A page that is not a child of this one is ignored.
    Page stranger;
    // The stranger has no place in childFrames. The address passed is one the server does serve,
    // so only the missing parent link can make the call do nothing, and the real child must stay
    // on b.html.
    top->NavigateChildFrame(&stranger, "http://site.test/a.html", nullptr);
    EXPECT_EQ("http://site.test/b.html", Text(child->url.View()));

    // An error status still shows the server's answer, under the address asked for.
    top->NavigateChildFrame(child, "http://site.test/missing.html", nullptr);
    // Nothing was served under this address, so seeing it here shows that the child neither stayed
    // on b.html nor fell back to "about:blank".
    EXPECT_EQ("http://site.test/missing.html", Text(child->url.View()));
}
}
