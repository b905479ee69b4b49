// The page's web fonts: @font-face rules become faces, the faces the styled text uses are fetched
// through the page's loader once and measure the next layout, unused faces and faces whose
// unicode-range the text misses are never fetched, bad sources fall back to the next source and
// at last to the page's fonts, and a dropped face takes its font out of the page's measurer.
// Fonts: data/fonts/mono-ascii.ttf and .woff are Liberation Mono (fonts-liberation, SIL Open Font
// License) cut down to ASCII by fontTools' subsetter; the page's own font is DejaVu Sans
// (fonts-dejavu-core).

#include "browser/Page.h"
#include "browser/tests/page/PageTestServer.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/FontCache.h"
#include "browser/layout/LayoutBox.h"
#include "browser/net/ResourceLoader.h"

#include "core/Base64.h"
#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_web_font_tests
{
using browser::Page;
using browser::tests::SheetServer;

namespace
{
    const core::Array<uint8_t>& MonoFont()
    {
        static const core::Array<uint8_t>* bytes =
            new core::Array<uint8_t>(core::ReadWholeFile(core::PathName("data/fonts/mono-ascii.ttf")));
        return *bytes;
    }

    const core::Array<uint8_t>& MonoWoff()
    {
        static const core::Array<uint8_t>* bytes =
            new core::Array<uint8_t>(core::ReadWholeFile(core::PathName("data/fonts/mono-ascii.woff")));
        return *bytes;
    }

    // Wine never frees a private font registration: the page's own typeface is kept for the program.
    vyr::graphics::Typeface* DejaVuSans()
    {
        static vyr::graphics::Typeface* typeface = [] {
            const core::Array<uint8_t> file =
                core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
            core::MemoryStream stream(file.Data(), file.Count());
            return static_cast<vyr::graphics::Typeface*>(new vyr::graphics::GDITypeface(stream));
        }();
        return typeface;
    }

    core::Array<uint8_t> Garbage()
    {
        core::Array<uint8_t> bytes;
        for (uint32_t i = 0; i < 600; ++i)
            bytes.PushBack(uint8_t(i * 37 + 11));
        return bytes;
    }

    // A page over the in-memory server, measuring with a font cache whose only family is DejaVu Sans.
    struct FontPage
    {
        SheetServer server;
        browser::graphics::FontCache fonts{DejaVuSans(), nullptr, nullptr, nullptr};
        core::Ptr<Page> page;

        void Load(const std::string& html)
        {
            page = core::MakePtr<Page>();
            page->loader = &server;
            page->SetTextMeasurer(&fonts);
            page->SetURL("http://site.test/page.html");
            page->LoadHTML(html.c_str());
            page->Update();
        }

        // The content width of the element's box in the last layout.
        float Width(const char* id)
        {
            browser::dom::Element* element = page->document->GetElementById(id);
            EXPECT_NE(nullptr, element) << id;
            EXPECT_TRUE(page->boxTree);
            if (element == nullptr || !page->boxTree)
                return -1;
            browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(element);
            EXPECT_NE(nullptr, box) << id;
            return box != nullptr ? box->content.width : -1;
        }

        std::vector<int> States() const
        {
            std::vector<int> states;
            for (const Page::FontFaceEntry& face : page->fontFaces)
                states.push_back(face.state);
            return states;
        }
    };

    // Text in the web family and the same text in the page's own font, each in a shrink-wrapped box.
    std::string TwoBoxes(const std::string& rules, const char* text = "iiiiiiii")
    {
        return "<style>" + rules +
               " div { float: left; clear: left; font-size: 20px }"
               " #web { font-family: WebMono, sans-serif } #own { font-family: sans-serif }</style>"
               "<div id=web>" + text + "</div><div id=own>" + text + "</div>";
    }

    std::string Face(const char* family, const char* src, const char* more = "")
    {
        return std::string("@font-face { font-family: ") + family + "; src: " + src + "; " + more + " }";
    }
}

TEST(PageWebFontTests, AUsedFaceIsFetchedOnceAndMeasuresTheLayout)
{
    FontPage p;
    p.server.ServeBytes("http://site.test/fonts/mono.ttf", MonoFont(), "font/ttf");
    p.Load(TwoBoxes(Face("WebMono", "url(fonts/mono.ttf)")));
    EXPECT_EQ(1u, p.server.RequestsFor("http://site.test/fonts/mono.ttf"));
    EXPECT_EQ(std::vector<int>{2}, p.States());
    ASSERT_TRUE(p.page->webFontMeasurer);
    EXPECT_EQ(p.page->webFontMeasurer.Get(), p.page->activeMeasurer);
    // Eight monospaced "i" are 8 x 0.6 em; in DejaVu Sans they are far narrower.
    EXPECT_NEAR(8 * 0.6f * 20, p.Width("web"), 1.0f);
    EXPECT_LT(p.Width("own"), 0.6f * p.Width("web"));

    // Later updates, and a restyle of everything, keep the loaded face and fetch nothing again.
    p.page->GlobalStyleChange();
    p.page->Update();
    p.page->Update();
    EXPECT_EQ(1u, p.server.total);
    EXPECT_NEAR(8 * 0.6f * 20, p.Width("web"), 1.0f);
}

TEST(PageWebFontTests, SourcesAreTriedInOrderUntilOneLoads)
{
    struct Case
    {
        const char* name;
        std::string src;
        // Each served URL with whether it is the font, WOFF, junk, or a 404.
        std::vector<std::pair<const char*, char>> served;
        std::vector<std::pair<const char*, uint32_t>> requests;
        int state;
    };
    const core::String base64 = core::Base64::Encode(MonoFont().Data(), MonoFont().Count());
    const std::string dataURL =
        "url(\"data:font/ttf;base64," + std::string(base64.View().Begin(), base64.View().End()) + "\")";
    const Case cases[] = {
        {"plain", "url(/a.ttf)", {{"http://site.test/a.ttf", 't'}}, {{"http://site.test/a.ttf", 1}}, 2},
        {"woff", "url(/a.woff) format(\"woff\")", {{"http://site.test/a.woff", 'w'}}, {{"http://site.test/a.woff", 1}}, 2},
        {"local first", "local(\"Liberation Mono\"), url(/a.ttf)", {{"http://site.test/a.ttf", 't'}},
         {{"http://site.test/a.ttf", 1}}, 2},
        {"unsupported format skipped", "url(/a.eot) format(\"embedded-opentype\"), url(/a.ttf) format(\"truetype\")",
         {{"http://site.test/a.eot", 't'}, {"http://site.test/a.ttf", 't'}},
         {{"http://site.test/a.eot", 0}, {"http://site.test/a.ttf", 1}}, 2},
        {"404 then font", "url(/gone.ttf), url(/a.ttf)", {{"http://site.test/a.ttf", 't'}},
         {{"http://site.test/gone.ttf", 1}, {"http://site.test/a.ttf", 1}}, 2},
        {"junk then font", "url(/junk.ttf), url(/a.ttf)", {{"http://site.test/junk.ttf", 'j'}, {"http://site.test/a.ttf", 't'}},
         {{"http://site.test/junk.ttf", 1}, {"http://site.test/a.ttf", 1}}, 2},
        {"server error", "url(/a.ttf)", {{"http://site.test/a.ttf", '5'}}, {{"http://site.test/a.ttf", 1}}, 3},
        {"only junk", "url(/junk.ttf)", {{"http://site.test/junk.ttf", 'j'}}, {{"http://site.test/junk.ttf", 1}}, 3},
        {"only local", "local(\"Liberation Mono\")", {}, {}, 3},
        {"data URL", dataURL, {}, {}, 2},
        {"bad data URL then font", "url(\"data:font/ttf;base64,AAEAAAAK\"), url(/a.ttf)", {{"http://site.test/a.ttf", 't'}},
         {{"http://site.test/a.ttf", 1}}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FontPage p;
        for (const auto& [url, kind] : c.served)
        {
            if (kind == 't')
                p.server.ServeBytes(url, MonoFont(), "font/ttf");
            else if (kind == 'w')
                p.server.ServeBytes(url, MonoWoff(), "font/woff");
            else if (kind == 'j')
                p.server.ServeBytes(url, Garbage(), "font/ttf");
            else
                p.server.ServeBytes(url, MonoFont(), "font/ttf", 500);
        }
        p.Load(TwoBoxes(Face("WebMono", c.src.c_str())));
        for (const auto& [url, count] : c.requests)
            EXPECT_EQ(count, p.server.RequestsFor(url)) << url;
        if (c.requests.empty())
        {
            EXPECT_EQ(0u, p.server.total);
        }
        EXPECT_EQ(std::vector<int>{c.state}, p.States());
        // A face that failed leaves the text in the page's own font; one that loaded measures it.
        if (c.state == 2)
            EXPECT_NEAR(8 * 0.6f * 20, p.Width("web"), 1.0f);
        else
        {
            EXPECT_EQ(p.page->baseMeasurer, p.page->activeMeasurer);
            EXPECT_FLOAT_EQ(p.Width("own"), p.Width("web"));
        }
    }
}

TEST(PageWebFontTests, OnlyFacesTheTextNeedsAreFetched)
{
    struct Case
    {
        const char* name;
        std::string html;
        bool fetched;
    };
    const std::string face = Face("WebMono", "url(/a.ttf)");
    const std::string latinExtended = Face("WebMono", "url(/a.ttf)", "unicode-range: U+0100-017F, U+2000-2FFF");
    const Case cases[] = {
        {"used", TwoBoxes(face), true},
        {"family written in other case and quoted", "<style>" + face + " p { font-family: 'webmono' }</style><p>x</p>", true},
        {"later in the list", "<style>" + face + " p { font-family: nothing, WebMono }</style><p>x</p>", true},
        {"family of no style", "<style>" + face + " p { font-family: serif }</style><p>x</p>", false},
        {"only on an element without text", "<style>" + face + " p { font-family: WebMono }</style><p></p><div>x</div>", false},
        {"generated text", "<style>" + face + " p::after { content: 'x'; font-family: WebMono }</style><p></p>", true},
        {"range the text misses", "<style>" + latinExtended + " p { font-family: WebMono }</style><p>plain ascii</p>", false},
        {"range the text hits", "<style>" + latinExtended + " p { font-family: WebMono }</style><p>plain \xC4\x81</p>", true},
        {"first code point of the range", "<style>" + latinExtended + " p { font-family: WebMono }</style><p>\xC4\x80</p>", true},
        {"last code point of the range", "<style>" + latinExtended + " p { font-family: WebMono }</style><p>\xC5\xBF</p>", true},
        {"just past the range", "<style>" + latinExtended + " p { font-family: WebMono }</style><p>\xC6\x80</p>", false},
        {"range hit in its second part", "<style>" + latinExtended + " p { font-family: WebMono }</style><p>\xE2\x80\x94</p>", true},
        {"range hit only by text of another family",
         "<style>" + latinExtended + " p { font-family: WebMono } i { font-family: serif }</style><p>a<i>\xC4\x81</i></p>", true},
        {"inside a media rule that does not match",
         "<style>@media (max-width: 10px) { " + face + " } p { font-family: WebMono }</style><p>x</p>", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FontPage p;
        p.server.ServeBytes("http://site.test/a.ttf", MonoFont(), "font/ttf");
        p.Load(c.html);
        EXPECT_EQ(c.fetched ? 1u : 0u, p.server.RequestsFor("http://site.test/a.ttf"));
    }
}

TEST(PageWebFontTests, AFaceOfTheSameSlotLaterInTheListWins)
{
    FontPage p;
    p.server.ServeBytes("http://site.test/a.ttf", MonoFont(), "font/ttf");
    p.server.ServeBytes("http://site.test/b.ttf", MonoFont(), "font/ttf");
    p.Load(TwoBoxes(Face("WebMono", "url(/a.ttf)") + Face("webmono", "url(/b.ttf)") +
                    Face("WebMono", "url(/bold.ttf)", "font-weight: 700")));
    // The bold face has a slot of its own: it is fetched (and fails), the first face is shadowed.
    EXPECT_EQ(0u, p.server.RequestsFor("http://site.test/a.ttf"));
    EXPECT_EQ(1u, p.server.RequestsFor("http://site.test/b.ttf"));
    EXPECT_EQ(1u, p.server.RequestsFor("http://site.test/bold.ttf"));
    EXPECT_EQ((std::vector<int>{0, 2, 3}), p.States());
    EXPECT_NEAR(8 * 0.6f * 20, p.Width("web"), 1.0f);

    // Of many faces of one slot only the last is fetched when it loads; a failed one would hand
    // the slot to the face before it.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += Face("WebMono", ("url(/f" + std::to_string(i) + ".ttf)").c_str());
    FontPage crowded;
    crowded.server.ServeBytes("http://site.test/f4999.ttf", MonoFont(), "font/ttf");
    crowded.Load(TwoBoxes(many));
    EXPECT_EQ(1u, crowded.server.total);
    EXPECT_EQ(1u, crowded.server.RequestsFor("http://site.test/f4999.ttf"));
}

TEST(PageWebFontTests, ADroppedFaceTakesItsFontOutOfTheMeasurer)
{
    FontPage p;
    p.server.ServeBytes("http://site.test/a.ttf", MonoFont(), "font/ttf");
    p.Load("<style id=faces>" + Face("WebMono", "url(/a.ttf)") + "</style>" + TwoBoxes(""));
    ASSERT_EQ(std::vector<int>{2}, p.States());
    const float web = p.Width("web");

    browser::dom::Element* faces = p.page->document->GetElementById("faces");
    faces->parent->RemoveChild(faces);
    p.page->Update();
    EXPECT_TRUE(p.page->fontFaces.IsEmpty());
    EXPECT_FALSE(p.page->webFontMeasurer);
    EXPECT_EQ(p.page->baseMeasurer, p.page->activeMeasurer);
    EXPECT_FLOAT_EQ(p.Width("own"), p.Width("web"));
    EXPECT_LT(p.Width("web"), web);
    EXPECT_EQ(1u, p.server.total);
}

TEST(PageWebFontTests, ABaseMeasurerGivenLaterTakesTheLoadedFaces)
{
    SheetServer server;
    server.ServeBytes("http://site.test/a.ttf", MonoFont(), "font/ttf");
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->loader = &server;
    page->SetURL("http://site.test/");
    page->LoadHTML(TwoBoxes(Face("WebMono", "url(/a.ttf)")).c_str());
    page->Update();
    // The fixed measurer takes no fonts: the face loads, and the page keeps measuring without it.
    ASSERT_EQ(1u, page->fontFaces.Count());
    EXPECT_EQ(2, page->fontFaces[0].state);
    EXPECT_FALSE(page->webFontMeasurer);
    EXPECT_EQ(&page->fixedMeasurer, page->activeMeasurer);

    browser::graphics::FontCache fonts(DejaVuSans(), nullptr, nullptr, nullptr);
    page->SetTextMeasurer(&fonts);
    ASSERT_TRUE(page->webFontMeasurer);
    EXPECT_EQ(page->webFontMeasurer.Get(), page->activeMeasurer);
    page->Update();
    browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(page->document->GetElementById("web"));
    ASSERT_NE(nullptr, box);
    EXPECT_NEAR(8 * 0.6f * 20, box->content.width, 1.0f);
    EXPECT_EQ(1u, server.total);
    page.Reset();
}

TEST(PageWebFontTests, AFetchCompletionGoesOnWithTheNextSourceAndIgnoresStaleCalls)
{
    FontPage p;
    p.server.ServeBytes("http://site.test/b.ttf", MonoFont(), "font/ttf");
    // Styled text in another family: the face is declared but never started by the update.
    p.Load("<style>" + Face("WebMono", "url(/a.ttf), url(/b.ttf)") + " p { font-family: serif }</style><p>x</p>");
    ASSERT_EQ(std::vector<int>{0}, p.States());
    Page::FontFaceEntry& face = p.page->fontFaces[0];
    const uint64_t id = face.id;

    // As if the first source's fetch were under way, then answered 404.
    face.state = 1;
    face.nextSource = 1;
    browser::ResourceResponse notFound;
    notFound.status = 404;
    Page::FontFetchFinished(*p.page->selfHandle, id, true, &notFound);
    EXPECT_EQ(2, face.state);
    EXPECT_EQ(1u, p.server.RequestsFor("http://site.test/b.ttf"));
    ASSERT_TRUE(p.page->webFontMeasurer);
    browser::layout::TextMeasurer* measurer = p.page->activeMeasurer;
    // The next update lays the document out again with the new measurer.
    p.page->Update();
    EXPECT_EQ(measurer, p.page->builtMeasurer);

    // A second completion of the loaded face, or one of an unknown face, changes nothing.
    const core::RCPtr<browser::fonts::LoadedFont> font = face.font;
    browser::ResourceResponse good;
    good.status = 200;
    good.body = MonoFont();
    Page::FontFetchFinished(*p.page->selfHandle, id, true, &good);
    Page::FontFetchFinished(*p.page->selfHandle, id + 100, true, &good);
    EXPECT_EQ(font.Get(), face.font.Get());
    EXPECT_EQ(measurer, p.page->activeMeasurer);

    // A completion after the page is gone finds nothing to change.
    core::RCPtr<browser::PageHandle> handle = p.page->selfHandle;
    p.page.Reset();
    Page::FontFetchFinished(*handle, id, false, nullptr);
    EXPECT_EQ(nullptr, handle->page);
}
}
