// The page's pictures: img, CSS background and SVG pictures served by an in-memory loader, fetched
// once per URL and CORS setting, decoded at once or on the picture decoder, laid out at their
// natural size and painted; broken pictures, pictures whose element or page goes before the decode
// is delivered, and a decoder with nothing done.

#include "browser/Page.h"
#include "browser/tests/page/PageTestServer.h"

#include "browser/canvas/Context2D.h"
#include "browser/canvas/CanvasSurface.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/DisplayList.h"
#include "browser/svg/RenderTree.h"
#include "core/AsyncScheduler.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace page_picture_tests
{
using browser::CORSSetting;
using browser::Page;
using browser::tests::SheetServer;
using browser::tests::kRedPng;

namespace
{
    constexpr const char* kRedUrl = "http://site.test/red.png";

    void ServeRed(SheetServer& server, const char* url = kRedUrl)
    {
        server.ServeBytes(url, kRedPng, sizeof kRedPng, "image/png");
    }

    core::Ptr<Page> PageServedBy(SheetServer& server, const char* html,
                                 browser::graphics::PictureDecoder* decoder = nullptr)
    {
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->loader = &server;
        page->pictureDecoder = decoder;
        page->SetURL("http://site.test/");
        if (decoder == nullptr)
        {
            page->LoadHTML(html);
            return page;
        }
        // A document's own pictures are fetched and decoded as it starts up; the decoder serves
        // those asked for later, by the page's updates. The sources are given after start-up.
        std::string later(html);
        for (size_t at = later.find(" src="); at != std::string::npos; at = later.find(" src=", at + 1))
            later.replace(at, 5, " data-later-src=");
        page->LoadHTML(core::StringView(later.c_str()));
        browser::dom::Node* root = page->document.Get();
        for (browser::dom::Node* node = root; node != nullptr; node = node->NextInTree(root))
            if (browser::dom::IsElement(node))
            {
                auto* element = static_cast<browser::dom::Element*>(node);
                const core::StringView source = element->GetAttribute("data-later-src");
                if (!source.IsEmpty())
                    element->SetAttribute("src", core::String(source));
            }
        return page;
    }

    browser::dom::Element* ElementOf(Page& page, const char* id)
    {
        browser::dom::Element* element = page.document->GetElementById(id);
        EXPECT_NE(nullptr, element) << id;
        return element;
    }

    browser::layout::LayoutBox* BoxOf(Page& page, const char* id)
    {
        if (!page.boxTree)
            return nullptr;
        return page.boxTree->FindBoxForNode(ElementOf(page, id));
    }

    // The picture an element's box shows, or null.
    const void* ShownPicture(Page& page, const char* id)
    {
        browser::layout::LayoutBox* box = BoxOf(page, id);
        return box != nullptr ? box->replaced.picture : nullptr;
    }

    // The display list's image items that draw the picture.
    core::Array<browser::paint::PaintItem> ImageItemsOf(const browser::paint::DisplayList& list, const void* picture)
    {
        core::Array<browser::paint::PaintItem> found;
        for (const browser::paint::PaintItem& item : list.Items())
            if (item.kind == browser::paint::ItemKind::Image && item.picture == picture)
                found.PushBack(item);
        return found;
    }

    const vyr::graphics::Image* TablePicture(Page& page, const char* url, CORSSetting cors = CORSSetting::None)
    {
        Page::Images::Entry* entry = page.pictures.FindEntry(url, cors);
        return entry != nullptr ? entry->image.Get() : nullptr;
    }
}

TEST(PagePictureTests, AnImgWhosePngArrivesIsSizedAndPaintedOnEitherRoad)
{
    // The synchronous road (no decoder) and the decoder's road drained by the update.
    for (const bool throughDecoder : {false, true})
    {
        SCOPED_TRACE(throughDecoder ? "decoder" : "synchronous");
        SheetServer server;
        ServeRed(server);
        browser::graphics::PictureDecoder decoder(0); // decodes only when the test says so
        core::Ptr<Page> page =
            PageServedBy(server, "<body style='margin:0'><img id=i src=' http://site.test/red.png '></body>",
                         throughDecoder ? &decoder : nullptr);
        page->Update();
        if (throughDecoder)
        {
            // Fetched and queued, not yet decoded: the element shows nothing.
            EXPECT_EQ(nullptr, ShownPicture(*page, "i"));
            ASSERT_NE(nullptr, page->pictures.FindEntry(kRedUrl, CORSSetting::None));
            EXPECT_TRUE(page->pictures.FindEntry(kRedUrl, CORSSetting::None)->pending);
            decoder.DecodeNext();
            page->Update();
        }
        const vyr::graphics::Image* picture = TablePicture(*page, kRedUrl);
        ASSERT_NE(nullptr, picture);
        EXPECT_EQ(4u, picture->Width());
        EXPECT_EQ(3u, picture->Height());
        EXPECT_EQ(picture, ShownPicture(*page, "i"));
        EXPECT_EQ(nullptr, page->pictures.SVGPictureFor(picture).Get()); // a raster has no vectors
        browser::layout::LayoutBox* box = BoxOf(*page, "i");
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(4.0f, box->content.width);
        EXPECT_EQ(3.0f, box->content.height);
        const browser::paint::DisplayList list = page->Paint();
        const core::Array<browser::paint::PaintItem> items = ImageItemsOf(list, picture);
        ASSERT_EQ(1u, items.Count());
        EXPECT_EQ(4.0f, items[0].rect.width);
        EXPECT_EQ(3.0f, items[0].rect.height);
        EXPECT_EQ(1u, server.RequestsFor(kRedUrl));
    }
}

TEST(PagePictureTests, PicturesDecodeOnTheDecodersThreads)
{
    SheetServer server;
    ServeRed(server);
    browser::graphics::PictureDecoder decoder(2);
    core::Ptr<Page> page = PageServedBy(server, "<img id=i src='http://site.test/red.png'>", &decoder);
    page->Update();
    // Each update delivers what the pool finished; nothing here waits on a clock.
    while (ShownPicture(*page, "i") == nullptr && page->pictures.FindEntry(kRedUrl, CORSSetting::None)->pending)
    {
        std::this_thread::yield();
        page->Update();
    }
    EXPECT_NE(nullptr, ShownPicture(*page, "i"));
    EXPECT_EQ(4.0f, BoxOf(*page, "i")->content.width);
}

TEST(PagePictureTests, ABrokenPictureShowsNothingAndIsNotFetchedAgainUntilANewDocument)
{
    struct Case
    {
        const char* name;
        const char* body; // null: not served at all
        const char* type;
        uint32_t status;
    };
    const Case cases[] = {
        {"not found", nullptr, "", 404},
        {"server error with a picture", "", "image/png", 500},
        {"bytes of no picture type", "GIF87a? no, just text", "image/png", 200},
        {"empty body", "", "image/png", 200},
        {"a truncated PNG", "\x89PNG\r\n\x1A\n\x00\x00", "image/png", 200},
    };
    for (const Case& test : cases)
        for (const bool throughDecoder : {false, true})
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(throughDecoder ? "decoder" : "synchronous");
            SheetServer server;
            if (test.body != nullptr && test.status == 500)
                server.ServeBytes(kRedUrl, kRedPng, sizeof kRedPng, test.type, test.status);
            else if (test.body != nullptr)
                server.Serve(kRedUrl, test.body, test.type, test.status);
            browser::graphics::PictureDecoder decoder(0);
            core::Ptr<Page> page = PageServedBy(server, "<img id=i src='http://site.test/red.png'>",
                                                throughDecoder ? &decoder : nullptr);
            page->Update();
            decoder.DecodeNext();
            page->Update();
            page->Update();
            Page::Images::Entry* entry = page->pictures.FindEntry(kRedUrl, CORSSetting::None);
            ASSERT_NE(nullptr, entry);
            EXPECT_FALSE(entry->pending);
            EXPECT_EQ(nullptr, entry->image.Get());
            EXPECT_EQ(nullptr, ShownPicture(*page, "i"));
            EXPECT_EQ(nullptr, page->pictures.PictureOf(ElementOf(*page, "i")));
            EXPECT_EQ(1u, server.RequestsFor(kRedUrl));
            // A new document asks again.
            page->LoadHTML("<img id=i src='http://site.test/red.png'>");
            page->Update();
            EXPECT_EQ(2u, server.RequestsFor(kRedUrl));
        }
}

TEST(PagePictureTests, OneUrlIsFetchedOncePerCorsSettingForEveryElementAndBackground)
{
    SheetServer server;
    ServeRed(server);
    core::Ptr<Page> page = PageServedBy(
        server, "<body style='margin:0'><img id=a src='http://site.test/red.png'>"
                "<img id=b src='http://site.test/red.png'>"
                "<div id=d style='width:8px;height:6px;background-image:url(http://site.test/red.png)'></div>"
                "<img id=c crossorigin src='http://site.test/red.png'></body>");
    page->Update();
    const vyr::graphics::Image* picture = TablePicture(*page, kRedUrl);
    ASSERT_NE(nullptr, picture);
    // The two plain images and the background share one entry; the CORS request is another.
    EXPECT_EQ(picture, ShownPicture(*page, "a"));
    EXPECT_EQ(picture, ShownPicture(*page, "b"));
    browser::layout::LayoutBox* background = BoxOf(*page, "d");
    ASSERT_NE(nullptr, background);
    ASSERT_EQ(1u, background->backgroundPictures.Count());
    EXPECT_EQ(picture, background->backgroundPictures[0]);
    const vyr::graphics::Image* corsPicture = TablePicture(*page, kRedUrl, CORSSetting::Anonymous);
    ASSERT_NE(nullptr, corsPicture);
    EXPECT_NE(picture, corsPicture);
    EXPECT_EQ(corsPicture, ShownPicture(*page, "c"));
    EXPECT_EQ(2u, server.RequestsFor(kRedUrl));
    // A picture already in the table is not hinted to the loader again.
    EXPECT_FALSE(server.prefetched.IsEmpty());
    server.prefetched.Clear();
    page->RefreshPictures();
    EXPECT_TRUE(server.prefetched.IsEmpty());
    EXPECT_EQ(picture, page->pictures.PictureOf(ElementOf(*page, "a")));
    // Both images and the background (tiled over its 8 x 6 box) are painted from the one picture.
    const browser::paint::DisplayList list = page->Paint();
    EXPECT_EQ(3u, ImageItemsOf(list, picture).Count());
    page->Update();
    EXPECT_EQ(2u, server.RequestsFor(kRedUrl));
}

TEST(PagePictureTests, ADecodeDeliveredAfterItsElementOrPageWentIsReleased)
{
    // The element is removed before the decode finishes: the picture lands in the table, shown by
    // nobody.
    {
        SheetServer server;
        ServeRed(server);
        browser::graphics::PictureDecoder decoder(0);
        core::Ptr<Page> page = PageServedBy(server, "<div id=k><img id=i src='http://site.test/red.png'></div>", &decoder);
        page->Update();
        browser::dom::Element* image = ElementOf(*page, "i");
        core::Ptr<browser::dom::Node> removed = image->parent->RemoveChild(image);
        removed.Reset();
        decoder.DecodeNext();
        page->Update();
        EXPECT_NE(nullptr, TablePicture(*page, kRedUrl));
        EXPECT_TRUE(page->pictures.elementPictures.IsEmpty());
        EXPECT_TRUE(ImageItemsOf(page->Paint(), TablePicture(*page, kRedUrl)).IsEmpty());
    }
    // A new document replaced the one that asked: its own request is not answered by the old result.
    {
        SheetServer server;
        ServeRed(server);
        browser::graphics::PictureDecoder decoder(0);
        core::Ptr<Page> page = PageServedBy(server, "<img id=i src='http://site.test/red.png'>", &decoder);
        page->Update();
        page->LoadHTML("<p>no pictures</p>");
        page->Update();
        decoder.DecodeNext();
        EXPECT_TRUE(decoder.DeliverResults());
        EXPECT_EQ(nullptr, page->pictures.FindEntry(kRedUrl, CORSSetting::None));
    }
    // Two decodes for one entry: the first result settles it and the second is released.
    {
        SheetServer server;
        ServeRed(server);
        browser::graphics::PictureDecoder decoder(0);
        core::Ptr<Page> page = PageServedBy(server, "<img id=i src='http://site.test/red.png'>", &decoder);
        page->Update();
        core::Array<uint8_t> garbage;
        garbage.PushBack(1);
        page->StartPictureDecode(kRedUrl, CORSSetting::None, static_cast<core::Array<uint8_t>&&>(garbage));
        decoder.DecodeNext();
        decoder.DecodeNext();
        page->Update();
        const vyr::graphics::Image* picture = TablePicture(*page, kRedUrl);
        ASSERT_NE(nullptr, picture);
        EXPECT_EQ(4u, picture->Width());
        EXPECT_EQ(picture, ShownPicture(*page, "i"));
    }
    // The page itself is gone: the decoder still finishes and the result goes nowhere.
    {
        SheetServer server;
        ServeRed(server);
        browser::graphics::PictureDecoder decoder(0);
        core::Ptr<Page> page = PageServedBy(server, "<img id=i src='http://site.test/red.png'>", &decoder);
        page->Update();
        page.Reset();
        decoder.DecodeNext();
        EXPECT_TRUE(decoder.DeliverResults());
        EXPECT_FALSE(decoder.DeliverResults());
    }
}

TEST(PagePictureTests, ADocumentsOwnPicturesAreShownWhenItHasStartedUp)
{
    // Started up on the synchronous road, before any update: fetched, decoded and laid out.
    SheetServer server;
    ServeRed(server);
    core::Ptr<Page> page = PageServedBy(server, "<body style='margin:0'><img id=i src='http://site.test/red.png'>");
    const void* picture = ShownPicture(*page, "i");
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(picture, TablePicture(*page, kRedUrl));
    EXPECT_EQ(1u, server.RequestsFor(kRedUrl));
    page->Update();
    EXPECT_EQ(1u, server.RequestsFor(kRedUrl));
}

TEST(PagePictureTests, AnUpdateWithNothingDecodedChangesNothing)
{
    SheetServer server;
    ServeRed(server);
    browser::graphics::PictureDecoder decoder(0);
    EXPECT_FALSE(decoder.DeliverResults());
    core::Ptr<Page> page = PageServedBy(server, "<img id=i src='http://site.test/red.png'>", &decoder);
    page->Update();
    const uint64_t generation = page->layoutGeneration;
    page->Update();
    page->Update();
    EXPECT_EQ(generation, page->layoutGeneration);
    EXPECT_TRUE(page->pictures.FindEntry(kRedUrl, CORSSetting::None)->pending);
    EXPECT_EQ(1u, server.RequestsFor(kRedUrl));
}

TEST(PagePictureTests, DataPicturesDecodeAtOnceAndAreNeverPrefetched)
{
    SheetServer server;
    browser::graphics::PictureDecoder decoder(0);
    core::Ptr<Page> page = PageServedBy(
        server,
        "<img id=i src='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAEElEQVR42mP4z8AAR"
        "ww4OQD1MQv13XpUDQAAAABJRU5ErkJggg=='>",
        &decoder);
    page->Update();
    EXPECT_TRUE(server.prefetched.IsEmpty());
    EXPECT_EQ(0u, server.total);
    const void* shown = ShownPicture(*page, "i");
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(4u, static_cast<const vyr::graphics::Image*>(shown)->Width());
}

TEST(PagePictureTests, SvgPicturesAreSizedByTheirOwnSizeAndPaintedAsVectors)
{
    for (const bool throughDecoder : {false, true})
    {
        SCOPED_TRACE(throughDecoder ? "decoder" : "synchronous");
        SheetServer server;
        server.Serve("http://site.test/p.svg",
                     "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                     "<rect width='20' height='10' fill='blue'/></svg>",
                     "image/svg+xml");
        browser::graphics::PictureDecoder decoder(0);
        core::Ptr<Page> page = PageServedBy(server, "<img id=i src='http://site.test/p.svg'>",
                                            throughDecoder ? &decoder : nullptr);
        page->Update();
        decoder.DecodeNext();
        page->Update();
        Page::Images::Entry* entry = page->pictures.FindEntry("http://site.test/p.svg", CORSSetting::None);
        ASSERT_NE(nullptr, entry);
        ASSERT_NE(nullptr, entry->image.Get());
        EXPECT_EQ(20u, entry->image->Width());
        EXPECT_EQ(10u, entry->image->Height());
        EXPECT_NE(nullptr, entry->svgPicture.Get());
        EXPECT_EQ(entry->svgPicture.Get(), page->pictures.SVGPictureFor(entry->image.Get()).Get());
        browser::layout::LayoutBox* box = BoxOf(*page, "i");
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(20.0f, box->content.width);
        EXPECT_EQ(10.0f, box->content.height);
    }
}

TEST(PagePictureTests, PictureElementsOfEveryKindAskForTheirSource)
{
    struct Case
    {
        const char* name;
        const char* html;
        bool shows;
    };
    const Case cases[] = {
        {"image input", "<input id=x type=image src='http://site.test/red.png'>", true},
        {"embed without type", "<embed id=x src='http://site.test/red.png'>", true},
        {"embed of an image type", "<embed id=x type='IMAGE/PNG' src='http://site.test/red.png'>", true},
        {"embed of a document type", "<embed id=x type='text/html' src='http://site.test/red.png'>", false},
        {"srcset at the page's density", "<img id=x srcset='http://site.test/red.png 1x'>", true},
        {"svg image with href", "<svg><image id=x href='http://site.test/red.png' width=4 height=3/></svg>", true},
        {"svg image, href before xlink:href",
         "<svg><image id=x href='http://site.test/red.png' xlink:href='http://site.test/other.png'/></svg>", true},
        {"img without a source", "<img id=x>", false},
        {"video poster", "<video id=x poster=' http://site.test/red.png'></video>", true},
        {"video without poster", "<video id=x></video>", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        SheetServer server;
        ServeRed(server);
        core::Ptr<Page> page = PageServedBy(server, test.html);
        page->Update();
        const vyr::graphics::Image* shown = page->pictures.PictureOf(ElementOf(*page, "x"));
        EXPECT_EQ(test.shows, shown != nullptr);
        if (test.shows)
        {
            EXPECT_EQ(TablePicture(*page, kRedUrl), shown);
        }
        EXPECT_EQ(0u, server.RequestsFor("http://site.test/other.png"));
    }
}

TEST(PagePictureTests, SvgPicturesRenderAtTheirSizeClampedToOneAndFourThousandPixels)
{
    struct Case
    {
        const char* size;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {"width='0' height='0'", 1, 1},
        {"width='10000' height='50'", 4096, 50},
        {"width='2.25' height='7'", 3, 7},
        {"", 300, 150},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.size);
        SheetServer server;
        const std::string body =
            std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + test.size + "><rect width='5' height='5'/></svg>";
        server.Serve("http://site.test/p.svg", body.c_str(), "image/svg+xml");
        core::Ptr<Page> page = PageServedBy(server, "<img id=i src='http://site.test/p.svg'>");
        page->Update();
        const vyr::graphics::Image* picture = TablePicture(*page, "http://site.test/p.svg");
        ASSERT_NE(nullptr, picture);
        EXPECT_EQ(test.width, picture->Width());
        EXPECT_EQ(test.height, picture->Height());
    }
}

TEST(PagePictureTests, InlineSvgIsLaidOutAtItsOwnSizeAndItsExternalReferencesStaySameOrigin)
{
    SheetServer server;
    server.Serve("http://site.test/defs.svg",
                 "<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' width='4' height='4' fill='lime'/></svg>",
                 "image/svg+xml");
    server.Serve("http://other.test/defs.svg",
                 "<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' width='4' height='4'/></svg>", "image/svg+xml");
    core::Ptr<Page> page = PageServedBy(server, "<svg id=s width=30 height=20><use href='defs.svg#r'/></svg>");
    page->Update();
    browser::layout::LayoutBox* box = BoxOf(*page, "s");
    ASSERT_NE(nullptr, box);
    ASSERT_NE(nullptr, box->replaced.svgPicture);
    EXPECT_EQ(30.0f, box->content.width);
    EXPECT_EQ(20.0f, box->content.height);
    // The reference was loaded once, as a subresource of the page.
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/defs.svg"));
    // Nothing changed: the next updates keep the tree and the boxes.
    const browser::svg::Picture* tree = box->replaced.svgPicture;
    const uint64_t generation = page->layoutGeneration;
    page->Update();
    page->Update();
    EXPECT_EQ(generation, page->layoutGeneration);
    EXPECT_EQ(tree, BoxOf(*page, "s")->replaced.svgPicture);

    browser::svg::StyleSource* styles = nullptr;
    const browser::dom::Element* found = page->pictures.LoadExternal("defs.svg#r", styles);
    ASSERT_NE(nullptr, found);
    EXPECT_TRUE(found->Id().Equals("r"));
    EXPECT_NE(nullptr, styles);
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/defs.svg"));
    struct Case
    {
        const char* reference;
    };
    const Case refused[] = {
        {"http://other.test/defs.svg#r"},
        {"defs.svg#missing"},
        {"defs.svg#"},
        {"#r"},
        {"defs.svg"},
        {"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg'><rect id='r'/></svg>#r"},
    };
    for (const Case& test : refused)
    {
        SCOPED_TRACE(test.reference);
        styles = reinterpret_cast<browser::svg::StyleSource*>(1);
        EXPECT_EQ(nullptr, page->pictures.LoadExternal(test.reference, styles));
        EXPECT_EQ(nullptr, styles);
    }
    EXPECT_EQ(0u, server.RequestsFor("http://other.test/defs.svg"));
}

TEST(PagePictureTests, AloneStylesAnswerInitialStylesUntilTheFirstLayout)
{
    SheetServer server;
    core::Ptr<Page> page = PageServedBy(server, "<style>#t { color: rgb(0, 0, 255) }</style><p id=t>x</p>");
    browser::style::ComputedStyle style;
    // A page that never laid anything out has no page behind its alone styles.
    Page fresh;
    fresh.pictures.aloneStyles.ComputedStyleOf(style, ElementOf(*page, "t"), nullptr);
    EXPECT_EQ(browser::style::ComputedStyle().color, style.color);
    page->Update();
    page->pictures.aloneStyles.ComputedStyleOf(style, ElementOf(*page, "t"), nullptr);
    EXPECT_EQ((browser::style::Rgba{0, 0, 255, 255}), style.color);
}

TEST(PagePictureTests, ChildFramesDecodeOnTheTopPagesScheduler)
{
    Page top;
    Page& child = top.AddChildFrame(nullptr);
    // Made on first use by the top page, and the same for every frame below it.
    core::AsyncScheduler& own = child.DecodeScheduler();
    EXPECT_EQ(&own, &top.DecodeScheduler());
    EXPECT_EQ(&own, top.ownDecodeScheduler.Get());
    EXPECT_FALSE(child.ownDecodeScheduler);
    // A scheduler the job handed over wins.
    core::AsyncScheduler given(1);
    top.decodeScheduler = &given;
    EXPECT_EQ(&given, &child.DecodeScheduler());
}

TEST(PagePictureTests, CssImagesOfEveryKindAreFetchedOnceAndReachTheirBoxes)
{
    struct Case
    {
        const char* name;
        const char* style;
    };
    const Case cases[] = {
        {"second background layer", "#g { background-image: linear-gradient(red, blue), url(red.png) }"},
        {"border image", "#g { border: 3px solid; border-image-source: url(red.png) }"},
        {"generated content", "#g::before { content: url(red.png) }"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        SheetServer server;
        server.documentAddress = core::String("http://site.test/");
        ServeRed(server);
        const std::string html = std::string("<style>") + test.style + "</style><div id=g>x</div>";
        core::Ptr<Page> page = PageServedBy(server, html.c_str());
        page->Update();
        page->Update();
        // The table keeps the text as the style gave it; the loader resolves it.
        const vyr::graphics::Image* picture = TablePicture(*page, "red.png");
        EXPECT_NE(nullptr, picture);
        EXPECT_EQ(1u, server.RequestsFor(kRedUrl));
        // A border image paints one item per region; the others one item.
        if (picture != nullptr)
        {
            EXPECT_FALSE(ImageItemsOf(page->Paint(), picture).IsEmpty());
        }
    }
}

namespace
{
    // fillRect in the canvas's own pixels, opaque red.
    void FillCanvasRect(browser::canvas::CanvasSurface& surface, double x, double y, double w, double h)
    {
        browser::canvas::Context2D& context = surface.GetContext2D(true);
        context.Current().fillStyle.SetColour(0xff0000ffu);
        browser::canvas::CanvasPath rect;
        rect.Rect(x, y, w, h);
        context.Fill(rect.builder, context.Current().transform, false);
    }
}

TEST(PagePictureTests, ACanvasShowsItsSurfaceAtItsAttributeSizeOrNothingWhenEmpty)
{
    struct Case
    {
        const char* markup;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {"<canvas id=c></canvas>", 300, 150},
        {"<canvas id=c width=40 height=20></canvas>", 40, 20},
        {"<canvas id=c width=0></canvas>", 0, 150},
        {"<canvas id=c width=70000 height=70000></canvas>", 0, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.markup);
        SheetServer server;
        core::Ptr<Page> page = PageServedBy(server, test.markup);
        page->Update();
        browser::dom::Element* element = ElementOf(*page, "c");
        browser::canvas::CanvasSurface* surface = browser::canvas::GetCanvasSurface(*element);
        ASSERT_NE(nullptr, surface);
        EXPECT_EQ(test.width, surface->width);
        EXPECT_EQ(test.height, surface->height);
        const vyr::graphics::Image* shown = page->pictures.PictureOf(element);
        core::Array<const vyr::graphics::Image*> canvases;
        page->CollectCanvasImages(canvases);
        if (test.width == 0 || test.height == 0)
        {
            // An empty canvas shows nothing and is not among the canvases in use.
            EXPECT_EQ(nullptr, shown);
            EXPECT_TRUE(canvases.IsEmpty());
            continue;
        }
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ(&surface->GetImage(), shown);
        EXPECT_EQ(test.width, shown->Width());
        EXPECT_EQ(test.height, shown->Height());
        // Listed once however often layout asked, and painted as an image item.
        EXPECT_EQ(shown, page->pictures.PictureOf(element));
        ASSERT_EQ(1u, canvases.Count());
        EXPECT_EQ(shown, canvases[0]);
        EXPECT_EQ(1u, ImageItemsOf(page->Paint(), shown).Count());
    }
}

// Layout runs outside any script's memory account, so it makes no surface for a canvas of more
// than 40,000,000 pixels that no script has touched: such a canvas has nothing to draw, and a page
// of many 16384 x 16384 canvases (a gigabyte of pixels each) costs nothing. The surface script
// makes for one later (on the script's account) is shown at the next update; a smaller canvas
// gets its surface from layout as before.
TEST(PagePictureTests, LayoutMakesNoSurfaceForALargeCanvasNoScriptTouched)
{
    std::string markup = "<body><canvas id=small width=2000 height=2000></canvas>"
                         "<canvas id=large width=6400 height=6400></canvas>";
    for (int i = 0; i < 16; ++i)
        markup += "<canvas width=16384 height=16384></canvas>";
    SheetServer server;
    const uint64_t residentBefore = core::test::ResidentBytes();
    core::Ptr<Page> page = PageServedBy(server, markup.c_str());
    page->Update();
    page->Paint();
    const int64_t grown = int64_t(core::test::ResidentBytes()) - int64_t(residentBefore);
    EXPECT_LT(grown, int64_t(400) << 20) << "the large canvases were made";
    browser::dom::Element* small = ElementOf(*page, "small");
    browser::dom::Element* large = ElementOf(*page, "large");
    EXPECT_TRUE(small->extension) << "a canvas within the bound gets its surface from layout";
    EXPECT_FALSE(large->extension);
    EXPECT_EQ(nullptr, page->pictures.PictureOf(large));
    core::Array<const vyr::graphics::Image*> canvases;
    page->CollectCanvasImages(canvases);
    EXPECT_EQ(1u, canvases.Count());
    // Laid out by its attributes all the same.
    const browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(large);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(6400, box->BorderRect().width);

    // What script does on its first access: the surface is made, drawn on, and shown.
    browser::canvas::CanvasSurface* surface = browser::canvas::GetCanvasSurface(*large);
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(6400u, surface->width);
    FillCanvasRect(*surface, 0, 0, 10, 10);
    page->Update();
    const vyr::graphics::Image* shown = page->pictures.PictureOf(large);
    ASSERT_EQ(&surface->picture, shown);
    EXPECT_EQ(1u, ImageItemsOf(page->Paint(), shown).Count());
}

TEST(PagePictureTests, ChangedCanvasesAreCollectedOnceAfterEachDrawingAndRemovedOnesAreForgotten)
{
    SheetServer server;
    core::Ptr<Page> page = PageServedBy(server, "<body><canvas id=a width=20 height=10></canvas>"
                                                "<canvas id=b width=30 height=10></canvas></body>");
    page->Update();
    browser::dom::Element* a = ElementOf(*page, "a");
    browser::canvas::CanvasSurface* first = browser::canvas::GetCanvasSurface(*a);
    browser::canvas::CanvasSurface* second = browser::canvas::GetCanvasSurface(*ElementOf(*page, "b"));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    const auto changed = [&] {
        core::Array<const vyr::graphics::Image*> out;
        page->CollectChangedCanvasImages(out);
        return out;
    };

    // Every canvas the first time, in document order; then nothing while nobody draws.
    core::Array<const vyr::graphics::Image*> collected = changed();
    ASSERT_EQ(2u, collected.Count());
    EXPECT_EQ(&first->picture, collected[0]);
    EXPECT_EQ(&second->picture, collected[1]);
    EXPECT_TRUE(changed().IsEmpty());

    // Drawing into one canvas reports that canvas once, its picture already converted.
    FillCanvasRect(*second, 2, 3, 4, 5);
    collected = changed();
    ASSERT_EQ(1u, collected.Count());
    EXPECT_EQ(&second->picture, collected[0]);
    const uint8_t* pixel = collected[0]->Row(4) + 3 * 4;
    EXPECT_EQ(255, pixel[0]);
    EXPECT_EQ(0, pixel[1]);
    EXPECT_EQ(255, pixel[3]);
    EXPECT_TRUE(changed().IsEmpty());

    // A removed canvas is forgotten at the next update; the page's reference went with it.
    const int32_t references = first->referenceCount.load();
    core::Ptr<browser::dom::Node> removed = a->parent->RemoveChild(a);
    page->Update();
    core::Array<const vyr::graphics::Image*> canvases;
    page->CollectCanvasImages(canvases);
    ASSERT_EQ(1u, canvases.Count());
    EXPECT_EQ(&second->picture, canvases[0]);
    EXPECT_EQ(references - 1, first->referenceCount.load());
    FillCanvasRect(*first, 0, 0, 5, 5);
    collected = changed();
    for (const vyr::graphics::Image* image : collected)
        EXPECT_NE(&first->picture, image);
}

// Idle updates keep the kept box tree's verdict and the styled tree's fetched pictures; a
// style picture that appears later is fetched, one that arrives later reaches its box, and a
// tree with a canvas is looked at every time.
TEST(PagePictureTests, IdleUpdatesKeepTheirVerdictsUntilAStylePictureAppearsOrArrives)
{
    SheetServer server;
    ServeRed(server);
    browser::graphics::PictureDecoder decoder(0);
    core::Ptr<Page> page = PageServedBy(server,
                                        "<style>.b { background-image: url(http://site.test/red.png) }</style>"
                                        "<body style='margin:0'><div id=g style='width:8px;height:6px'></div></body>",
                                        &decoder);
    page->Update();
    page->Update();
    EXPECT_EQ(page->boxTree.Get(), page->pictures.currentTree);
    EXPECT_EQ(0u, server.RequestsFor(kRedUrl));
    ElementOf(*page, "g")->SetAttribute("class", "b");
    page->Update();
    ASSERT_NE(nullptr, page->pictures.FindEntry(kRedUrl, CORSSetting::None));
    EXPECT_EQ(1u, server.RequestsFor(kRedUrl));
    page->Update();
    page->Update();
    ASSERT_NE(nullptr, BoxOf(*page, "g"));
    // Fetched, not yet decoded: nothing shows.
    for (browser::layout::PictureHandle shown : BoxOf(*page, "g")->backgroundPictures)
        EXPECT_EQ(nullptr, shown);
    decoder.DecodeNext();
    page->Update();
    const vyr::graphics::Image* picture = TablePicture(*page, kRedUrl);
    ASSERT_NE(nullptr, picture);
    ASSERT_EQ(1u, BoxOf(*page, "g")->backgroundPictures.Count());
    EXPECT_EQ(picture, BoxOf(*page, "g")->backgroundPictures[0]);
    page->Update();
    EXPECT_EQ(1u, server.RequestsFor(kRedUrl));
    EXPECT_EQ(page->boxTree.Get(), page->pictures.currentTree);

    // A canvas's surface changes without the table: its tree keeps no verdict.
    ElementOf(*page, "g")->AppendChild(core::Ptr<browser::dom::Node>(
        new browser::dom::Element("canvas", browser::dom::HTMLNamespace)));
    page->Update();
    page->Update();
    EXPECT_EQ(nullptr, page->pictures.currentTree);
}
}
