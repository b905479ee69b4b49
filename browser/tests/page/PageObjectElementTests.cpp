// Object elements: a picture, a document in a child frame or nothing, chosen by the response's
// type, the "type" attribute or the address; fallback content; refusals of the page's own address
// and of ancestors; and the child pages that frame lookups find for objects and iframes.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/RenderTree.h"
#include "browser/tests/page/PageTestServer.h"
#include "vyr/graphics/Image.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace page_object_element_tests
{
using browser::Page;
using browser::tests::SheetServer;
using browser::tests::kRedPng;
using core::test::Std;

namespace
{
    // The page's own loader hands addresses on as written: the objects name theirs in full.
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

namespace
{
    const browser::style::StyledNode* StyledNodeOf(const browser::style::StyledNode* node,
                                                   const browser::dom::Node* wanted)
    {
        if (node == nullptr)
            return nullptr;
        if (node->kind == 0 && node->node == wanted)
            return node;
        for (const core::Ptr<browser::style::StyledNode>& child : node->children)
            if (const browser::style::StyledNode* found = StyledNodeOf(child.Get(), wanted))
                return found;
        return nullptr;
    }

    // The SVG tree the page's picture sources give for an element of its document.
    browser::svg::PictureRef TreeOf(Page& page, const char* id)
    {
        const browser::style::StyledNode* node =
            StyledNodeOf(page.styledTree.Get(), page.document->GetElementById(id));
        return node != nullptr ? page.pictures.SVGTreeOf(*node) : browser::svg::PictureRef();
    }

    // R, G, B, A of one pixel of the tree rendered at 40 x 40.
    std::string PixelOf(const browser::svg::Picture& tree, uint32_t x, uint32_t y)
    {
        vyr::graphics::Image image;
        tree.Render(40, 40, image);
        const uint8_t* pixel = image.Row(y) + x * 4;
        return std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[2]) + "," +
               std::to_string(pixel[3]);
    }

    const char* const kLime = "0,255,0,255";
    const char* const kClear = "0,0,0,0";
}

TEST(PageObjectElementTest, ObjectsAndEmbedsGiveTheTreesOfTheirSvgDocuments)
{
    const char* const svg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                            "<rect width='30' height='30' fill='lime'/></svg>";
    for (const char* html : {"<object id=e data='http://site.test/solid.svg' type='image/svg+xml'></object>",
                             "<embed id=e src='http://site.test/solid.svg'>"})
    {
        SCOPED_TRACE(html);
        ObjectSite site;
        site.server.Serve("http://site.test/solid.svg", svg, "image/svg+xml");
        site.Load(html);
        site.page.Update();
        const browser::svg::PictureRef tree = TreeOf(site.page, "e");
        ASSERT_TRUE(tree);
        EXPECT_EQ(kLime, PixelOf(*tree, 5, 5));
        EXPECT_EQ(kLime, PixelOf(*tree, 29, 29));
        EXPECT_EQ(kClear, PixelOf(*tree, 35, 35));

    }
}

TEST(PageObjectElementTest, OnlyAnSvgRootDocumentGivesAnEmbeddedTree)
{
    struct Case
    {
        const char* data;
        const char* body;
        const char* type;
    };
    const Case cases[] = {
        {"http://site.test/doc.html", nullptr, nullptr},
        // An XML document whose root is not an SVG element.
        {"http://site.test/note.xml", "<note xmlns='http://www.w3.org/2000/svg'><svg/></note>", "application/xml"},
        // An svg element outside the SVG namespace.
        {"http://site.test/plain.xml", "<svg><rect width='5' height='5'/></svg>", "application/xml"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.data);
        ObjectSite site;
        if (c.body != nullptr)
            site.server.Serve(c.data, c.body, c.type);
        site.Load(std::string("<object id=o data='") + c.data + "'></object><embed id=e src='" + c.data + "'>");
        site.page.Update();
        ASSERT_EQ(1u, site.page.childFrames.Count());
        EXPECT_FALSE(TreeOf(site.page, "o"));
        EXPECT_FALSE(site.page.EmbeddedSVGTree(*site.page.document->GetElementById("o")));
        // An embed never owns a frame, so it has no embedded tree of its own.
        EXPECT_FALSE(site.page.EmbeddedSVGTree(*site.page.document->GetElementById("e")));
    }
}

TEST(PageObjectElementTest, TheEmbeddedDocumentsRootElementGivesTheRootFontSize)
{
    // 1rem is the root element's font size, 20 px; the group's own 8 px does not count.
    ObjectSite site;
    site.server.Serve("http://site.test/rem.svg",
                      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40' style='font-size: 20px'>"
                      "<g style='font-size: 8px'><rect width='1rem' height='1rem' fill='lime'/></g></svg>",
                      "image/svg+xml");
    site.Load("<object id=o data='http://site.test/rem.svg'></object>");
    site.page.Update();
    const browser::svg::PictureRef tree = TreeOf(site.page, "o");
    ASSERT_TRUE(tree);
    EXPECT_EQ(kLime, PixelOf(*tree, 18, 18));
    EXPECT_EQ(kClear, PixelOf(*tree, 22, 22));

    // Before the frame is styled there is no root record: 16 px.
    ASSERT_EQ(1u, site.page.childFrames.Count());
    site.page.childFrames[0].page->styledTree.Reset();
    const browser::svg::PictureRef unstyled = site.page.EmbeddedSVGTree(*site.page.document->GetElementById("o"));
    ASSERT_TRUE(unstyled);
    EXPECT_EQ(kLime, PixelOf(*unstyled, 14, 14));
    EXPECT_EQ(kClear, PixelOf(*unstyled, 18, 18));
}

TEST(PageObjectElementTest, APagePaintedWithAnSvgObjectIsDestroyedCleanly)
{
    // The frame lays its SVG document out again with the box tree reused: the boxes name the
    // document's tree, which must still be held, by the page and by a list kept past it.
    for (bool keepList : {false, true})
    {
        SCOPED_TRACE(keepList ? "list kept past the page" : "list dropped first");
        SheetServer server;
        server.Serve("http://site.test/solid.svg",
                     "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                     "<rect width='40' height='40' fill='lime'/></svg>",
                     "image/svg+xml");
        auto page = std::make_unique<Page>();
        page->applicationLoader = &server;
        page->SetURL("http://site.test/start.html");
        page->viewportWidth = 200;
        page->viewportHeight = 100;
        page->LoadHTML("<object id=o data='http://site.test/solid.svg' type='image/svg+xml'></object>");
        page->Update();
        ASSERT_EQ(1u, page->childFrames.Count());
        browser::paint::DisplayList list = page->Paint();
        EXPECT_FALSE(list.Items().IsEmpty());
        if (!keepList)
            list = browser::paint::DisplayList();
        page.reset();
    }
}
}
