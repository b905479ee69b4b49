// Hit testing and activation on laid-out pages: image maps and their area shapes, labels,
// summaries, image buttons, download links, new windows, and links that aim at frames, each
// seen through the page's navigation handler.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "browser/tests/page/PageTestServer.h"
#include "browser/tests/input/RecordingRunner.h"
#include "browser/tests/page/RecordingHandler.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_activation_tests
{
using browser::Page;
using browser::tests::RecordingHandler;
using core::test::Std;
using Calls = std::vector<std::string>;

namespace
{
    // Blocks 200 x 40 pixels stacked from the top-left corner.
    struct ActivationPage
    {
        explicit ActivationPage(const char* html)
            : sheet(browser::css::StyleSheet::Parse(
                  "body{margin:0} a,img,input,button,summary,span,p{display:block;margin:0;width:200px;"
                  "height:40px} label{display:block}"))
        {
            page.SetURL("https://example.test/dir/start.html");
            page.userSheets.PushBack(&sheet);
            page.LoadHTML(html);
            page.Update();
            page.Paint();
            page.navigationHandler = &handler;
        }

        void Click(float x, float y)
        {
            browser::PointerInput input;
            input.position = {x, y};
            page.PointerDown(input, 1);
            page.PointerUp(input);
        }

        browser::dom::Element* ById(const char* id) { return page.document->GetElementById(id); }

        browser::css::StyleSheet sheet;
        Page page;
        RecordingHandler handler;
    };
}

TEST(PageActivationTest, CoordinateLists)
{
    struct Case
    {
        const char* text;
        std::vector<float> numbers;
    };
    const Case cases[] = {
        {"1, 2.5;;3e1 -4x", {1, 2.5f, 30, -4}},
        // A run that does not start with a number still counts, as 0.
        {"abc,+.5,1e", {0, 0.5f, 1}},
        {" \t,;\r\n", {}},
    };
    for (const Case& c : cases)
    {
        const core::Array<float> parsed = browser::ParseCoordsList(c.text);
        EXPECT_EQ(c.numbers, std::vector<float>(parsed.begin(), parsed.end())) << c.text;
    }
}

TEST(PageActivationTest, AreaShapes)
{
    ActivationPage fixture("<map name=m><area id=a></map>");
    browser::dom::Element* area = fixture.ById("a");
    struct Case
    {
        const char* shape;
        const char* coords;
        float x, y;
        bool inside;
    };
    const Case cases[] = {
        // Corners in any order; the right and bottom edges are outside.
        {"RECT", "10,10,0,0", 5, 5, true},
        {"RECT", "10,10,0,0", 10, 5, false},
        {"", "0 0;4,4", 1, 1, true},
        {"oval", "0,0,4,4", 1, 1, true},
        {"rect", "0,0,4", 1, 1, false},
        // The rim is inside; a radius of 0 holds nothing.
        {"circle", "10,10,5", 13, 14, true},
        {"circ", "10,10,5", 14, 14, false},
        {"circle", "10,10,0", 10, 10, false},
        // Five numbers make two points: no polygon. Six make a triangle.
        {"poly", "0,0,10,0,10", 2, 1, false},
        {"polygon", "0,0,10,0,0,10", 2, 2, true},
        {"poly", "0,0,10,0,0,10", 8, 8, false},
        {"DEFAULT", "", 500, 500, true},
    };
    for (const Case& c : cases)
    {
        area->SetAttribute("shape", c.shape);
        area->SetAttribute("coords", c.coords);
        EXPECT_EQ(c.inside, browser::AreaContainsPoint(area, {c.x, c.y}))
            << c.shape << " " << c.coords << " at " << c.x << "," << c.y;
    }
}

TEST(PageActivationTest, ImageMapsSendTheClickToTheAreaUnderThePoint)
{
    struct Case
    {
        const char* html;
        float x;
        Calls calls;
    };
    const Case cases[] = {
        {"<img usemap=#m><map name=m><area shape=rect coords=0,0,50,40 href=left.html>"
         "<area shape=default href=rest.html></map>",
         10, {"link left.html []"}},
        // "default" holds every point, after the earlier areas.
        {"<img usemap=#m><map name=m><area shape=rect coords=0,0,50,40 href=left.html>"
         "<area shape=default href=rest.html></map>",
         70, {"link rest.html []"}},
        // Found by id when no map has the name.
        {"<img usemap=#m><map id=m><area shape=default href=byid.html></map>", 10, {"link byid.html []"}},
        {"<img usemap=#><map name=''><area shape=default href=none.html></map>", 10, {}},
        // A server-side map adds the click's place in the image to the address.
        {"<a href=map.cgi><img ismap></a>", 7, {"link map.cgi?7,9 []"}},
    };
    for (const Case& c : cases)
    {
        ActivationPage fixture(c.html);
        fixture.Click(c.x, 9);
        EXPECT_EQ(c.calls, fixture.handler.calls) << c.html << " at " << c.x;
    }

    ActivationPage fixture("<img usemap=#m><map name=m><area id=a shape=rect coords=0,0,50,40 href=x></map>");
    EXPECT_EQ(fixture.ById("a"), fixture.page.ElementAtPoint({10, 9}, {0, 0}));
    EXPECT_EQ(fixture.page.document->DescendantElementsNamed("img")[0],
              fixture.page.ElementAtPoint({60, 9}, {0, 0}));
}

TEST(PageActivationTest, LabelsForwardTheirClickToTheControlOnce)
{
    ActivationPage fixture("<label><input type=checkbox id=c><span>Text</span></label>"
                           "<label for=t style='height:40px'>Name</label><input id=t>");
    browser::dom::Element* box = fixture.ById("c");
    // On the check box itself: toggled by its own activation, not again by the label.
    fixture.Click(5, 20);
    EXPECT_TRUE(browser::forms::IsChecked(box));
    // On the label's text: forwarded to the check box.
    fixture.Click(5, 60);
    EXPECT_FALSE(browser::forms::IsChecked(box));
    // A label of a text field focuses it.
    fixture.Click(5, 100);
    EXPECT_EQ(fixture.ById("t"), fixture.page.document->focusedElement);
    EXPECT_TRUE(fixture.handler.calls.empty());

    // Labels that name each other's controls: a click on one control stays with it.
    ActivationPage crossed("<label for=a><input id=b></label><label for=b><input id=a></label>");
    crossed.Click(5, 20);
    EXPECT_EQ(crossed.ById("b"), crossed.page.document->focusedElement);
}

TEST(PageActivationTest, SummariesImageButtonsAndButtonsWithoutAForm)
{
    ActivationPage fixture("<details id=d><summary>More</summary><p>Body</p></details>"
                           "<form action=find><input type=image name=pt id=i></form><button>Alone</button>");
    browser::dom::Element* details = fixture.ById("d");
    fixture.Click(5, 20);
    EXPECT_TRUE(browser::forms::HasAttribute(details, "open"));
    fixture.page.Update();
    fixture.page.Paint();
    fixture.Click(5, 20);
    EXPECT_FALSE(browser::forms::HasAttribute(details, "open"));
    fixture.page.Update();
    fixture.page.Paint();

    // The image button sends the click's place in it; the keyboard's click (detail 0) sends (0, 0).
    fixture.Click(7, 49);
    browser::dom::Element* button = fixture.ById("i");
    browser::MouseEventData keyboard;
    keyboard.type = core::String("click");
    Page::ClickResult result;
    fixture.page.Click(fixture.page, button, browser::FindActivationTarget(button), keyboard, result);
    EXPECT_TRUE(result.activated);
    // A submit button outside any form does nothing.
    fixture.Click(5, 100);
    const Calls expected = {"link https://example.test/dir/find?pt.x=7&pt.y=9 []",
                            "link https://example.test/dir/find?pt.x=0&pt.y=0 []"};
    EXPECT_EQ(expected, fixture.handler.calls);
}

TEST(PageActivationTest, DownloadLinks)
{
    struct Case
    {
        const char* html;
        bool accept;
        Calls calls;
    };
    const Case cases[] = {
        {"<a href=file.txt download=name.txt>F</a>", true,
         {"download https://example.test/dir/file.txt as name.txt"}},
        // Declined: followed as a link.
        {"<a href=file.txt download=name.txt>F</a>", false,
         {"download https://example.test/dir/file.txt as name.txt", "link file.txt []"}},
        // Another origin's address is followed as a link.
        {"<a href=https://other.test/f download>F</a>", true, {"link https://other.test/f []"}},
        {"<a href='data:text/plain,hi' download=hi.txt>F</a>", true,
         {"download data:text/plain,hi as hi.txt (text/plain) hi"}},
    };
    for (const Case& c : cases)
    {
        ActivationPage fixture(c.html);
        fixture.handler.acceptDownloads = c.accept;
        fixture.Click(5, 20);
        EXPECT_EQ(c.calls, fixture.handler.calls) << c.html;
    }
}

TEST(PageActivationTest, NewWindowsCarryTheLinksOpenerAndReferrerChoices)
{
    struct Case
    {
        const char* rel;
        bool noopener;
        bool noreferrer;
    };
    const Case cases[] = {{"", true, false}, {"opener", false, false}, {"NoReferrer opener", true, true}};
    for (const Case& c : cases)
    {
        const std::string html = std::string("<a id=l target=_blank href=n.html rel='") + c.rel + "'>N</a>";
        ActivationPage fixture(html.c_str());
        browser::dom::Element* link = fixture.ById("l");
        // Without a user activation the request still goes out, marked so; the result is false.
        Page::NavigationReport report;
        EXPECT_FALSE(fixture.page.RunActivationBehavior(link, &report, link)) << c.rel;
        EXPECT_EQ(Calls{"window not activated"}, fixture.handler.calls) << c.rel;
        const browser::WindowRequest& request = fixture.handler.lastWindow;
        EXPECT_EQ("https://example.test/dir/n.html", Std(request.url.View()));
        EXPECT_FALSE(request.target.HasValue());
        EXPECT_EQ(c.noopener, request.noopener) << c.rel;
        EXPECT_EQ(c.noreferrer, request.noreferrer) << c.rel;
        EXPECT_EQ(c.noreferrer, request.referrer.IsEmpty()) << c.rel;
        EXPECT_TRUE(report.url.IsEmpty());
    }
}

TEST(PageActivationTest, LinksInFramesReachOnlyTheFramesTheyMayNavigate)
{
    browser::tests::SheetServer server;
    server.Serve("http://site.test/a.html", "<a id=l href=c.html>A</a>", "text/html");
    server.Serve("http://site.test/b.html", "b", "text/html");
    server.Serve("http://site.test/c.html", "c", "text/html");
    server.Serve("http://other.test/x.html", "<a id=l href=y.html>X</a>", "text/html");
    server.Serve("http://other.test/y.html", "y", "text/html");
    Page top;
    top.applicationLoader = &server;
    top.SetURL("http://site.test/");
    top.LoadHTML("<iframe name=one src=a.html></iframe><iframe name=two src=b.html></iframe>"
                 "<iframe name=foreign src=http://other.test/x.html></iframe>");
    top.Update();
    RecordingHandler handler;
    top.navigationHandler = &handler;
    ASSERT_EQ(3u, top.childFrames.Count());
    Page* one = top.childFrames[0].page;
    Page* two = top.childFrames[1].page;
    Page* foreign = top.childFrames[2].page;
    ASSERT_TRUE(one->document && foreign->document);

    struct Case
    {
        Page* from;
        const char* target;
        // The user pressed in the frame before.
        bool pressed;
        Calls calls;
        const char* twoURL;
    };
    const Case cases[] = {
        // A sibling frame of the same site navigates in the page.
        {one, "two", false, {}, "http://site.test/c.html"},
        // The top page: the tab, under "_top".
        {one, "_parent", false, {"link http://site.test/c.html [_top]"}, "http://site.test/b.html"},
        // Another site's frame cannot reach "two" by its name: that asks for a new window.
        {foreign, "two", false, {"window not activated"}, "http://site.test/b.html"},
        // It navigates the top page only once the user pressed in it.
        {foreign, "_top", false, {}, "http://site.test/b.html"},
        {foreign, "_top", true, {"link http://other.test/y.html [_top]"}, "http://site.test/b.html"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.target) + (c.pressed ? " pressed" : ""));
        handler.calls.clear();
        two->SetURL("http://site.test/b.html");
        if (c.pressed)
            c.from->NoteActivationInFrame();
        browser::dom::Element* link = c.from->document->GetElementById("l");
        ASSERT_NE(nullptr, link);
        link->SetAttribute("target", c.target);
        c.from->RunActivationBehavior(link, nullptr, link);
        EXPECT_EQ(c.calls, handler.calls);
        EXPECT_EQ(c.twoURL, Std(two->url.View()));
    }
}

TEST(PageActivationTest, HitsFindTheTopmostItemAndFixedBoxesByTheViewportPoint)
{
    ActivationPage fixture("<div id=a style='position:absolute;left:0;top:0;width:100px;height:100px'></div>"
                           "<div id=b style='position:absolute;left:0;top:50px;width:100px;height:100px'></div>"
                           "<div id=f style='position:fixed;left:150px;top:0;width:50px;height:50px'></div>"
                           "<div style='height:2000px'></div>");
    Page& page = fixture.page;
    browser::dom::Element* a = fixture.ById("a");
    browser::dom::Element* b = fixture.ById("b");
    browser::dom::Element* f = fixture.ById("f");
    // The later box wins where they overlap; the scroll moves the point in the document.
    EXPECT_EQ(b, page.ElementAtPoint({10, 60}, {0, 0}));
    EXPECT_EQ(a, page.ElementAtPoint({10, 10}, {0, 0}));
    EXPECT_EQ(b, page.ElementAtPoint({10, 20}, {0, 40}));
    // A fixed box is where the viewport shows it, however far the page is scrolled.
    EXPECT_EQ(f, page.ElementAtPoint({160, 10}, {0, 500}));
    EXPECT_NE(f, page.ElementAtPoint({160, 10 + 60}, {0, 0}));

    core::Array<browser::dom::Node*> all;
    page.ElementsAtPoint(all, {10, 60}, {0, 0});
    ASSERT_GE(all.Count(), 2u);
    EXPECT_EQ(b, all[0]);
    EXPECT_EQ(a, all[1]);
    for (uint64_t i = 0; i < all.Count(); ++i)
        for (uint64_t j = i + 1; j < all.Count(); ++j)
            EXPECT_NE(all[i], all[j]);
}

TEST(PageActivationTest, AnImageMapInAScrolledContainerOfAFrame)
{
    // The frame's document: a container scrolled by 30 holds 50 pixels of space, then the image;
    // the map's upper half leads to "top.html", the lower to "bottom.html".
    Page top;
    top.SetURL("https://example.test/");
    top.LoadHTML("<body style='margin:0'><iframe style='display:block;border:0;margin:100px 0 0;width:300px;"
                 "height:200px' srcdoc=\"<body style='margin:0'><div id=c style='overflow:auto;height:100px'>"
                 "<div style='height:50px'></div><img id=i usemap=#m style='display:block;width:100px;"
                 "height:100px'></div><map name=m><area id=t shape=rect coords=0,0,100,50 href=top.html>"
                 "<area id=b shape=rect coords=0,50,100,100 href=bottom.html></map>\"></iframe>");
    top.Update();
    ASSERT_EQ(1u, top.childFrames.Count());
    Page* frame = top.childFrames[0].page;
    ASSERT_TRUE(frame->document && frame->boxTree);
    browser::dom::Element* image = frame->document->GetElementById("i");
    ASSERT_TRUE(frame->SetBoxScrollOffset(frame->document->GetElementById("c"), {0, 30}));

    struct Case
    {
        float y;
        const char* area;
    };
    // The image shows from y = 100 + 50 - 30 = 120 of the top page.
    const Case cases[] = {{125, "t"}, {165, "t"}, {175, "b"}, {115, nullptr}};
    for (const Case& c : cases)
    {
        browser::dom::Element* expected = c.area != nullptr ? frame->document->GetElementById(c.area) : nullptr;
        EXPECT_EQ(expected, top.ImageMapAreaAt(image, {10, c.y}, {0, 0})) << c.y;
    }
    // With the top page scrolled, the point moves with it.
    EXPECT_EQ(frame->document->GetElementById("b"), top.ImageMapAreaAt(image, {10, 155}, {0, 20}));
}

TEST(PageActivationTest, ARadioButtonAlreadyCheckedFiresNeitherInputNorChange)
{
    ActivationPage fixture("<input type=radio name=g id=one checked><input type=radio name=g id=two>");
    input_tests::RecordingRunner runner;
    fixture.page.scriptRunner = &runner;
    fixture.Click(5, 20);
    EXPECT_EQ(std::vector<std::string>{"click@one"}, runner.Only({"click", "input", "change"}));
    runner.Clear();
    fixture.Click(5, 60);
    EXPECT_EQ((std::vector<std::string>{"click@two", "input@two", "change@two"}),
              runner.Only({"click", "input", "change"}));
    EXPECT_TRUE(browser::forms::IsChecked(fixture.ById("two")));
    EXPECT_FALSE(browser::forms::IsChecked(fixture.ById("one")));
    fixture.page.scriptRunner = nullptr;
}
}
