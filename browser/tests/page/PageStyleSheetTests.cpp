// The page's style sheets: style elements, linked sheets served by an in-memory loader, imports,
// layer order, reuse across refreshes, load and error events, the type rule and the limits on
// imports; with them the referrer meta policy and the container-size rounds of the update.

#include "browser/Page.h"
#include "browser/tests/page/PageTestServer.h"

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/ReferrerPolicy.h"
#include "browser/style/ComputedStyle.h"
#include "browser/layout/LayoutBox.h"

#include <gtest/gtest.h>

#include <string>

namespace page_style_sheet_tests
{
using browser::Page;
using browser::tests::SheetServer;

namespace
{
    core::Ptr<Page> PageServedBy(SheetServer& server, const char* html, const char* address = "http://site.test/")
    {
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->loader = &server;
        page->SetURL(address);
        page->LoadHTML(html);
        return page;
    }

    browser::style::Rgba ColourOf(Page& page, const char* id)
    {
        browser::dom::Element* element = page.document->GetElementById(id);
        EXPECT_NE(nullptr, element) << id;
        if (element == nullptr)
            return {};
        return page.ComputedStyleOf(element, 0).color;
    }

    // Sheet events are fired (and, without a script runner, dropped) by the update; a refresh
    // alone leaves them queued where a test can see them.
    void SetHrefAndRefresh(Page& page, const char* id, const char* href)
    {
        page.document->GetElementById(id)->SetAttribute("href", href, {}, browser::dom::NoNamespace);
        page.GlobalStyleChange();
        page.RefreshDocument();
    }

    constexpr browser::style::Rgba kRed{255, 0, 0, 255};
    constexpr browser::style::Rgba kGreen{0, 128, 0, 255};
    constexpr browser::style::Rgba kBlue{0, 0, 255, 255};
    constexpr browser::style::Rgba kBlack{0, 0, 0, 255};
}

TEST(PageStyleSheetTests, StyleAndLinkedSheetsApplyInTheUpdate)
{
    SheetServer server;
    server.Serve("http://site.test/a.css", "#b { color: rgb(255, 0, 0) }");
    core::Ptr<Page> page = PageServedBy(server, "<style>#a { color: rgb(0, 128, 0) }</style>"
                                                "<link rel=stylesheet href=' http://site.test/a.css '>"
                                                "<div id=a>a</div><div id=b>b</div>");
    page->Update();
    EXPECT_EQ(kGreen, ColourOf(*page, "a"));
    EXPECT_EQ(kRed, ColourOf(*page, "b"));
    ASSERT_TRUE(page->boxTree);
    EXPECT_EQ(2u, page->documentSheets.Count());
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/a.css"));
}

TEST(PageStyleSheetTests, ImportsComeBeforeTheirImporterAndLayersOrderTheCascade)
{
    struct Case
    {
        const char* name;
        const char* sheet;
        browser::style::Rgba expected;
    };
    const Case cases[] = {
        // An unlayered importer beats its layered import.
        {"layered import", "@import url(b.css) layer(base); #t { color: rgb(255, 0, 0) }", kRed},
        // Without a layer the importer still comes later in the cascade.
        {"plain import", "@import 'b.css'; #t { color: rgb(0, 128, 0) }", kGreen},
        // The import alone applies.
        {"import only", "@import url(b.css);", kBlue},
        // A declared order puts the later layer on top, whatever order the blocks come in.
        {"layer order y wins", "@layer x, y; @layer y { #t { color: rgb(0, 128, 0) } } @layer x { #t { color: red } }",
         kGreen},
        {"layer order x wins", "@layer y, x; @layer y { #t { color: rgb(0, 128, 0) } } @layer x { #t { color: red } }",
         kRed},
        // An import into a layer declared after another layer loses to that layer.
        {"import layer ordered first", "@layer base, top; @import url(b.css) layer(top);"
                                       "@layer base { #t { color: rgb(0, 128, 0) } }",
         kBlue},
        // An import whose media do not match is fetched and kept, and does not apply.
        {"print import", "@import url(b.css) print;", kBlack},
    };
    for (const Case& test : cases)
    {
        SheetServer server;
        server.Serve("http://site.test/s/a.css", test.sheet);
        server.Serve("http://site.test/s/b.css", "#t { color: rgb(0, 0, 255) }");
        core::Ptr<Page> page = PageServedBy(server, "<link rel=stylesheet href='http://site.test/s/a.css'><p id=t>t");
        page->Update();
        EXPECT_EQ(test.expected, ColourOf(*page, "t")) << test.name;
        if (std::string(test.name) == "plain import")
        {
            ASSERT_EQ(2u, page->cascadeList.Count());
            EXPECT_EQ(page->documentSheets[0]->imports[0]->sheet.location, core::String("http://site.test/s/b.css"));
            EXPECT_EQ(&page->documentSheets[0]->imports[0]->sheet, page->cascadeList[0].sheet);
            EXPECT_EQ(&page->documentSheets[0]->sheet, page->cascadeList[1].sheet);
        }
        if (std::string(test.name) == "print import")
        {
            EXPECT_EQ(1u, server.RequestsFor("http://site.test/s/b.css"));
            ASSERT_EQ(1u, page->documentSheets[0]->imports.Count());
            EXPECT_FALSE(page->documentSheets[0]->failed);
        }
    }
}

TEST(PageStyleSheetTests, ARefreshKeepsUnchangedSheetsAndOwesNoSecondLoadEvent)
{
    SheetServer server;
    server.Serve("http://site.test/a.css", "#a { color: rgb(255, 0, 0) }");
    core::Ptr<Page> page = PageServedBy(server, "<link id=l rel=stylesheet><style id=s>#a{}</style><p id=a>");
    // Loading fired the events of the first sheets; a link that gains an href owes a new one.
    SetHrefAndRefresh(*page, "l", "http://site.test/a.css");
    ASSERT_EQ(1u, page->queuedSheetEvents.Count());
    EXPECT_TRUE(page->queuedSheetEvents[0].success);
    EXPECT_EQ(page->document->GetElementById("l"), page->queuedSheetEvents[0].element);
    const Page::LoadedSheet* linked = page->documentSheets[0].Get();
    const Page::LoadedSheet* styled = page->documentSheets[1].Get();
    page->queuedSheetEvents.Clear();

    page->GlobalStyleChange();
    page->RefreshDocument();
    EXPECT_EQ(linked, page->documentSheets[0].Get());
    EXPECT_EQ(styled, page->documentSheets[1].Get());
    EXPECT_TRUE(page->queuedSheetEvents.IsEmpty());
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/a.css"));

    // A changed style text makes a new sheet and a new event; the dropped one loses its owner.
    const core::RCPtr<Page::LoadedSheet> held = page->documentSheets[1];
    browser::dom::Element* style = page->document->GetElementById("s");
    static_cast<browser::dom::Text*>(style->children[0].Get())->data = core::String("#a { color: rgb(0, 0, 255) }");
    page->GlobalStyleChange();
    page->Update();
    EXPECT_NE(held.Get(), page->documentSheets[1].Get());
    EXPECT_EQ(nullptr, held->owner);
    EXPECT_EQ(kBlue, ColourOf(*page, "a"));
}

TEST(PageStyleSheetTests, AFailingLinkReportsOneErrorPerHref)
{
    SheetServer server;
    core::Ptr<Page> page = PageServedBy(server, "<link id=l rel=stylesheet><p id=a>");
    SetHrefAndRefresh(*page, "l", "http://site.test/missing.css");
    ASSERT_EQ(1u, page->queuedSheetEvents.Count());
    EXPECT_FALSE(page->queuedSheetEvents[0].success);
    EXPECT_TRUE(page->documentSheets.IsEmpty());
    page->queuedSheetEvents.Clear();
    for (int round = 0; round < 3; ++round)
    {
        page->GlobalStyleChange();
        page->RefreshDocument();
    }
    EXPECT_TRUE(page->queuedSheetEvents.IsEmpty());
    // Each URL text is asked for once per document.
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/missing.css"));

    SetHrefAndRefresh(*page, "l", "http://site.test/other.css");
    ASSERT_EQ(1u, page->queuedSheetEvents.Count());
    EXPECT_FALSE(page->queuedSheetEvents[0].success);
    page->Update();
    EXPECT_EQ(kBlack, ColourOf(*page, "a"));
}

TEST(PageStyleSheetTests, AFailedImportTurnsTheOwnersEventIntoAnError)
{
    SheetServer server;
    server.Serve("http://site.test/a.css", "@import 'gone.css'; #a { color: rgb(255, 0, 0) }");
    core::Ptr<Page> page = PageServedBy(server, "<link id=l rel=stylesheet><p id=a>");
    SetHrefAndRefresh(*page, "l", "http://site.test/a.css");
    ASSERT_EQ(1u, page->queuedSheetEvents.Count());
    EXPECT_FALSE(page->queuedSheetEvents[0].success);
    page->Update();
    EXPECT_EQ(kRed, ColourOf(*page, "a"));
}

TEST(PageStyleSheetTests, SheetsAreAdmittedByTypeMediaAndOrigin)
{
    struct Case
    {
        const char* name;
        const char* doctype;
        const char* href;
        const char* type;
        const char* media;
        bool applies;
        uint32_t requests;
    };
    const Case cases[] = {
        {"css", "<!doctype html>", "http://site.test/a.css", "text/css; charset=utf-8", "", true, 1},
        {"no type", "<!doctype html>", "http://site.test/a.css", "", "", true, 1},
        {"same origin, wrong type, standards", "<!doctype html>", "http://site.test/a.css", "text/plain", "", false, 1},
        {"same origin, wrong type, quirks", "", "http://site.test/a.css", "text/plain", "", true, 1},
        {"cross origin, wrong type, quirks", "", "http://other.test/a.css", "text/plain", "", false, 1},
        // Loaded all the same, so that it applies once its media match.
        {"print media", "<!doctype html>", "http://site.test/a.css", "text/css", "print", false, 1},
        // Viewport features count as matching when the sheet is chosen; the resolver filters later.
        {"huge min-width", "<!doctype html>", "http://site.test/a.css", "text/css", "(min-width: 100000px)", false, 1},
    };
    for (const Case& test : cases)
    {
        SheetServer server;
        server.Serve(test.href, "#a { color: rgb(255, 0, 0) }", test.type);
        const std::string html = std::string(test.doctype) + "<link rel=stylesheet href='" + test.href + "' media='" +
                                 test.media + "'><p id=a>";
        core::Ptr<Page> page = PageServedBy(server, html.c_str());
        page->Update();
        EXPECT_EQ(test.applies ? kRed : kBlack, ColourOf(*page, "a")) << test.name;
        EXPECT_EQ(test.requests, server.RequestsFor(test.href)) << test.name;
    }
}

TEST(PageStyleSheetTests, SheetsWhoseMediaDoNotMatchAreKeptAndApplyWhileTheyMatch)
{
    SheetServer server;
    server.Serve("http://site.test/print.css", "#a { color: rgb(255, 0, 0) }");
    server.Serve("http://site.test/wide.css", "#b { color: rgb(0, 128, 0) }");
    server.Serve("http://site.test/missing-print.css", "", "text/css", 404);
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->loader = &server;
    page->SetViewportSize(800, 600);
    page->SetURL("http://site.test/");
    page->LoadHTML("<link id=l rel=stylesheet href=http://site.test/print.css media=print>"
                   "<link id=w rel=stylesheet href=http://site.test/wide.css media='(min-width: 1000px)'>"
                   "<link id=m rel=stylesheet href=http://site.test/missing-print.css media=print>"
                   "<style id=s media=print>#c { color: rgb(0, 0, 255) }</style><p id=a><p id=b><p id=c>");
    page->Update();
    browser::dom::Element* link = page->document->GetElementById("l");
    ASSERT_NE(nullptr, page->SheetOwnedBy(link));
    EXPECT_EQ(1u, page->SheetOwnedBy(link)->sheet.rules.Count());
    ASSERT_NE(nullptr, page->SheetOwnedBy(page->document->GetElementById("s")));
    EXPECT_EQ(kBlack, ColourOf(*page, "a"));
    EXPECT_EQ(kBlack, ColourOf(*page, "b"));
    EXPECT_EQ(kBlack, ColourOf(*page, "c"));

    // Its media made to match, the kept sheet applies with no second fetch or event, and stops
    // applying when they no longer match.
    page->queuedSheetEvents.Clear();
    link->SetAttribute("media", "all", {}, browser::dom::NoNamespace);
    page->Update();
    EXPECT_EQ(kRed, ColourOf(*page, "a"));
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/print.css"));
    link->SetAttribute("media", "print", {}, browser::dom::NoNamespace);
    page->Update();
    EXPECT_EQ(kBlack, ColourOf(*page, "a"));
    EXPECT_NE(nullptr, page->SheetOwnedBy(link));

    // The window's width switches the sheet of a width condition on and off.
    page->SetViewportSize(1200, 600);
    page->Update();
    EXPECT_EQ(kGreen, ColourOf(*page, "b"));
    page->SetViewportSize(800, 600);
    page->Update();
    EXPECT_EQ(kBlack, ColourOf(*page, "b"));
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/wide.css"));
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/missing-print.css"));
}

TEST(PageStyleSheetTests, DataSheetsAndCdataWrappedStyleTextNeedNoLoader)
{
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->SetURL("http://site.test/");
    page->LoadHTML("<link rel=stylesheet href='DATA:text/css,%23a%7Bcolor:rgb(255,0,0)%7D'>"
                   "<style>  <![CDATA[ #b { color: rgb(0, 0, 255) } ]]>  </style>"
                   "<style type=text/plain>#c { color: red }</style><p id=a><p id=b><p id=c>");
    page->Update();
    EXPECT_EQ(kRed, ColourOf(*page, "a"));
    EXPECT_EQ(kBlue, ColourOf(*page, "b"));
    EXPECT_EQ(kBlack, ColourOf(*page, "c"));
}

TEST(PageStyleSheetTests, ImportsCannotLoopOrMultiply)
{
    SheetServer server;
    // Imports itself many times over, and a fan of ten imports ten levels deep.
    server.Serve("http://site.test/self.css",
                 "@import 'self.css'; @import 'self.css'; @import 'self.css'; @import 'self.css'; #a { color: red }");
    std::string fan;
    for (int i = 0; i < 10; ++i)
        fan += "@import 'fan.css';";
    server.Serve("http://site.test/fan0.css", (fan + "#b { color: rgb(0, 0, 255) }").c_str());
    server.Serve("http://site.test/fan.css", fan.c_str());
    // A chain nine levels deep: the ninth is past the limit.
    for (int i = 1; i <= 10; ++i)
    {
        const std::string url = "http://site.test/c" + std::to_string(i) + ".css";
        const std::string body = "@import 'c" + std::to_string(i + 1) + ".css';";
        server.Serve(url.c_str(), body.c_str());
    }
    core::Ptr<Page> page = PageServedBy(server, "<link rel=stylesheet href='http://site.test/self.css'>"
                                                "<link rel=stylesheet href='http://site.test/fan0.css'>"
                                                "<link rel=stylesheet href='http://site.test/c1.css'><p id=a><p id=b>");
    page->Update();
    EXPECT_EQ(kRed, ColourOf(*page, "a"));
    EXPECT_EQ(kBlue, ColourOf(*page, "b"));
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/self.css"));
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/fan.css"));
    EXPECT_LE(page->importedSheetCount, Page::kMaxImportedSheets);
    EXPECT_EQ(1u, server.RequestsFor("http://site.test/c9.css"));
    EXPECT_EQ(0u, server.RequestsFor("http://site.test/c10.css"));
}

TEST(PageStyleSheetTests, ReferrerMetaSetsThePolicy)
{
    core::Ptr<Page> page = core::MakePtr<Page>();
    EXPECT_EQ(static_cast<uint8_t>(browser::ReferrerPolicy::StrictOriginWhenCrossOrigin), page->ReferrerPolicy());
    page->SetURL("https://site.test/");
    page->LoadHTML("<meta name=referrer content=no-referrer><meta name=referrer content=bogus>");
    EXPECT_EQ(static_cast<uint8_t>(browser::ReferrerPolicy::NoReferrer), page->ReferrerPolicy());
    EXPECT_TRUE(page->Referrer("https://site.test/next").IsEmpty());
}

TEST(PageStyleSheetTests, ContainerQueriesSettleInExtraLayoutRounds)
{
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->SetViewportSize(800, 600);
    page->SetURL("http://site.test/");
    page->LoadHTML("<style>#c { container-type: inline-size; width: 300px }"
                   "@container (min-width: 200px) { #x { color: rgb(255, 0, 0) } }</style>"
                   "<div id=c><p id=x>x</p></div>");
    page->Update();
    const browser::dom::Element* container = page->document->GetElementById("c");
    const browser::style::ContainerSize* size = page->containerSizes.sizes.Find(container);
    ASSERT_NE(nullptr, size);
    EXPECT_EQ(300.0f, size->inlineSize);
    EXPECT_EQ(kRed, ColourOf(*page, "x"));
}

TEST(PageStyleSheetTests, SwappingALinkedSheetRestylesWithoutAFullPass)
{
    SheetServer server;
    server.Serve("http://site.test/a.css", ".x { color: rgb(255, 0, 0) }");
    server.Serve("http://site.test/b.css", ".x { color: rgb(0, 0, 255) }");
    core::Ptr<Page> page =
        PageServedBy(server, "<link id=l rel=stylesheet href='http://site.test/a.css'><p id=a class=x>a<p id=b>b");
    page->Update();
    page->Update();
    EXPECT_EQ(kRed, ColourOf(*page, "a"));
    page->document->GetElementById("l")->SetAttribute("href", "http://site.test/b.css", {}, browser::dom::NoNamespace);
    page->Update();
    EXPECT_FALSE(page->boxReuseOff);
    EXPECT_EQ(kBlue, ColourOf(*page, "a"));
    EXPECT_EQ(kBlack, ColourOf(*page, "b"));
}

// A documentation layout whose sheets come through nested imports: a bar of right floats (a
// search field, its button and a separator, each after a space), under it a flex row of a text
// column (a float of the full width whose wrapper leaves room for the sidebar, the column itself
// at most 800 px) and the sidebar. Each float is as wide as its one line, so none wraps and
// reaches below the bar, where it would narrow the row.
TEST(PageStyleSheetTests, ADocumentationLayoutThroughImportsGivesTheColumnItsFullWidth)
{
    SheetServer server;
    server.Serve("http://site.test/s/base.css",
                 "div.wrap { float: left; width: 100% }\n"
                 "div.inner { margin: 0 0 0 230px }\n"
                 "div.column { min-width: 360px; max-width: 800px }\n"
                 "div.side { float: left; width: 230px; margin-left: -100% }\n"
                 "div.bar { line-height: 30px }\n"
                 "div.bar ul { margin: 0; padding: 0; list-style: none }\n"
                 "div.bar li { display: inline }\n"
                 "div.bar li.right { float: right }\n");
    server.Serve("http://site.test/s/middle.css",
                 "@import url(\"base.css\");\nbody { margin: 0 1em }\ndiv.row { display: flex }\n");
    server.Serve("http://site.test/s/theme.css",
                 "@import url(\"middle.css\");\ndiv.side { float: none }\ndiv.column { padding: 0 0 0 20px }\n");
    core::Ptr<Page> page = PageServedBy(
        server, "<!DOCTYPE html><link rel=stylesheet href='http://site.test/s/theme.css'>"
                "<div class=bar><ul><li class=right>next |</li><li class=right>\n"
                "<input type=text>\n<input type=submit value=Go>\n<input type=hidden>\n|</li><li>Home</li></ul></div>"
                "<div class=row id=row><div class=wrap><div class=inner><div class=column id=column><p>Text</p></div>"
                "</div></div><div class=side id=side>Contents</div></div>");
    page->SetViewportSize(1280, 860);
    page->Update();
    ASSERT_TRUE(page->boxTree);
    auto box = [&](const char* id) { return page->boxTree->FindBoxForNode(page->document->GetElementById(id)); };
    ASSERT_NE(nullptr, box("row"));
    ASSERT_NE(nullptr, box("column"));
    ASSERT_NE(nullptr, box("side"));
    EXPECT_FLOAT_EQ(1248, box("row")->BorderRect().width);
    EXPECT_FLOAT_EQ(800, box("column")->content.width);
    EXPECT_FLOAT_EQ(16 + 230, box("column")->BorderRect().x);
    EXPECT_FLOAT_EQ(16, box("side")->BorderRect().x);
}
}
