// Object elements: a picture, a document in a child frame or nothing, chosen by the response's
// type, the "type" attribute or the address; fallback content; refusals of the page's own address
// and of ancestors; and the child pages that frame lookups find for objects and iframes.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/tests/page/PageTestServer.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using browser::Page;
using browser::tests::SheetServer;
using core::test::Std;

namespace
{
    // The page's own loader hands addresses on as written: the objects name theirs in full.
    // A 4 x 3 opaque red PNG (RGB, 8 bits).
    const uint8_t kRedPng[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x3b, 0x96, 0x39, 0x91, 0x00, 0x00, 0x00,
        0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x47, 0x0c, 0x38, 0x39, 0x00, 0xf5,
        0x31, 0x0b, 0xf5, 0xdd, 0x7a, 0x54, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
        0x82};

    struct ObjectSite
    {
        ObjectSite()
        {
            server.ServeBytes("http://site.test/red.png", kRedPng, sizeof kRedPng, "image/png");
            server.ServeBytes("http://site.test/red-untyped", kRedPng, sizeof kRedPng, "");
            server.Serve("http://site.test/doc.html", "<p id=inner>Inner</p>", "text/html");
            server.Serve("http://site.test/bare.html", "<p id=inner>Bare</p>", "");
            server.Serve("http://site.test/pic.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml");
            server.Serve("http://site.test/app.bin", "binary", "application/octet-stream");
            page.applicationLoader = &server;
            page.SetURL("http://site.test/start.html");
        }

        void Load(const std::string& html)
        {
            page.LoadHTML(html.c_str());
            page.Update();
        }

        const Page::EmbeddedObject* Record(const char* id)
        {
            browser::dom::Element* element = page.document->GetElementById(id);
            for (const Page::EmbeddedObject& record : page.embeddedObjects)
                if (record.element == element)
                    return &record;
            return nullptr;
        }

        SheetServer server;
        Page page;
    };
}

TEST(PageObjectElementTest, TheContentDecidesBetweenPictureDocumentAndNothing)
{
    // event: 0 none, 1 "load", 2 "error".
    struct Case
    {
        const char* data;
        uint8_t state;
        bool framed;
        int event;
    };
    const Case cases[] = {
        {"http://site.test/red.png", 1, false, 1},
        // Without any type the bytes are sniffed.
        {"http://site.test/red-untyped", 1, false, 1},
        // A document reports its own load through its frame.
        {"http://site.test/doc.html", 2, true, 0},
        // No Content-Type and no "type": the address's ".html" decides.
        {"http://site.test/bare.html", 2, true, 0},
        // An SVG image is a document, not a picture.
        {"http://site.test/pic.svg", 2, true, 0},
        // An unsupported type shows nothing and owes no event.
        {"http://site.test/app.bin", 0, false, 0},
        {"http://site.test/missing.png", 0, false, 2},
        // The page's own address, with another fragment, is refused.
        {"http://site.test/start.html#other", 0, false, 2},
        {" ", 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.data);
        ObjectSite site;
        site.Load("<object id=o></object>");
        browser::dom::Element* element = site.page.document->GetElementById("o");
        element->SetAttribute("data", c.data);
        site.page.RefreshObjects();
        const Page::EmbeddedObject* record = site.Record("o");
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(c.state, record->state);
        EXPECT_EQ(c.state == 1, static_cast<bool>(record->content));
        ASSERT_EQ(c.event != 0 ? 1u : 0u, site.page.queuedObjectEvents.Count());
        if (c.event != 0)
        {
            EXPECT_EQ(element, site.page.queuedObjectEvents[0].element);
            EXPECT_EQ(c.event == 1, site.page.queuedObjectEvents[0].success);
        }

        site.page.Update();
        EXPECT_TRUE(site.page.queuedObjectEvents.IsEmpty());
        EXPECT_EQ(c.framed, site.page.ChildFrameFor(element) != nullptr);
        if (c.framed)
        {
            ASSERT_EQ(1u, site.page.childFrames.Count());
            Page* child = site.page.childFrames[0].page;
            EXPECT_EQ(c.data, Std(child->url.View()));
            ASSERT_TRUE(child->document);
        }
        else
            EXPECT_EQ(0u, site.page.childFrames.Count());
    }
}

TEST(PageObjectElementTest, FallbackObjectsLoadOnlyWhenTheOuterOneShowsNothing)
{
    struct Case
    {
        const char* outer;
        bool innerLoaded;
    };
    const Case cases[] = {{"red.png", false}, {"missing.png", true}, {"app.bin", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.outer);
        ObjectSite site;
        site.Load(std::string("<object id=outer data=http://site.test/") + c.outer +
                  "><object id=inner data=http://site.test/red.png></object></object>");
        const Page::EmbeddedObject* inner = site.Record("inner");
        ASSERT_NE(nullptr, inner);
        EXPECT_EQ(!c.innerLoaded, inner->nested);
        EXPECT_EQ(c.innerLoaded ? 1 : 0, inner->state);
    }
}

TEST(PageObjectElementTest, ChangesMakeNewRecordsAndDroppedPicturesAreReported)
{
    struct CountingObserver final : browser::PageObserver
    {
        void PageTreeChanged(Page&) override { ++calls; }
        int calls = 0;
    };
    ObjectSite site;
    CountingObserver observer;
    site.page.pageObserver = &observer;
    site.Load("<object id=o data=http://site.test/red.png type=image/png></object>");
    const uint64_t changes = site.page.objectChanges;

    // Unchanged: kept as it is, nothing fetched.
    site.page.Update();
    EXPECT_EQ(changes, site.page.objectChanges);

    // Only the type changed: a new record, loaded again.
    site.page.document->GetElementById("o")->SetAttribute("type", "image/x-png");
    site.page.Update();
    EXPECT_EQ(changes + 1, site.page.objectChanges);
    EXPECT_EQ(1, site.Record("o")->state);

    // Removing an object that showed a picture tells the observer.
    const int heard = observer.calls;
    browser::dom::Element* element = site.page.document->GetElementById("o");
    element->parent->RemoveChild(element);
    site.page.Update();
    EXPECT_TRUE(site.page.embeddedObjects.IsEmpty());
    EXPECT_GT(observer.calls, heard);
    site.page.pageObserver = nullptr;
}

TEST(PageObjectElementTest, FrameLookupsMakePagesForFrameOwnersOfThisDocumentOnly)
{
    Page page;
    page.SetURL("http://site.test/");
    page.LoadHTML("<iframe id=plain></iframe><div id=d></div>");
    // Inserted after the document's start-up, as a script would.
    struct Inserted
    {
        const char* id;
        const char* attribute;
        const char* value;
    };
    const Inserted inserted[] = {{"blank", "src", "ABOUT:BLANK?x"},
                                 {"frag", "src", "about:blank#top"},
                                 {"other", "src", "about:blankx"},
                                 {"doc", "srcdoc", "<p>"}};
    for (const Inserted& made : inserted)
    {
        auto frame = core::MakePtr<browser::dom::Element>("iframe", browser::dom::HTMLNamespace);
        frame->SetAttribute("id", made.id);
        frame->SetAttribute(made.attribute, made.value);
        page.document->Body()->AppendChild(std::move(frame));
    }
    browser::dom::Element* plain = page.document->GetElementById("plain");
    Page* made = page.ChildFrameFor(plain);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(made, page.ChildFrameFor(plain));
    EXPECT_EQ(nullptr, page.ChildFrameFor(page.document->GetElementById("d")));
    EXPECT_EQ(nullptr, page.ChildFrameFor(nullptr));

    struct Case
    {
        const char* id;
        bool initial;
    };
    const Case cases[] = {{"blank", true}, {"frag", true}, {"other", false}, {"doc", false}};
    for (const Case& c : cases)
    {
        browser::dom::Element* element = page.document->GetElementById(c.id);
        EXPECT_EQ(c.initial, page.InitialBlankFrame(element) != nullptr) << c.id;
        // Once current, it is not handed out again.
        EXPECT_EQ(nullptr, page.InitialBlankFrame(element)) << c.id;
    }

    // A removed owner has no page any more.
    plain->parent->RemoveChild(plain);
    EXPECT_EQ(nullptr, page.ChildFrameFor(plain));
    core::Array<Page*> pages;
    page.ChildFramePages(pages);
    EXPECT_EQ(4u, pages.Count());
}

TEST(PageObjectElementTest, AScriptDocumentBecomesTheFramesCurrentLoad)
{
    Page page;
    page.SetURL("http://site.test/");
    page.LoadHTML("<iframe id=f src=elsewhere.html></iframe>");
    Page* child = page.ChildFrameFor(page.document->GetElementById("f"));
    ASSERT_NE(nullptr, child);
    child->LoadScriptDocument("<p id=made>Made</p>");
    ASSERT_TRUE(child->document);
    EXPECT_NE(nullptr, child->document->GetElementById("made"));
    EXPECT_EQ("UTF-8", Std(child->documentEncoding.View()));
    ASSERT_EQ(1u, page.childFrames.Count());
    EXPECT_TRUE(page.childFrames[0].current);
    EXPECT_EQ("elsewhere.html", Std(page.childFrames[0].sourceText.View()));
}
