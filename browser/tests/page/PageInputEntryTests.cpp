// The page's input entry points: user activation recorded before a press or key reaches the
// controller (and by the controller for the frame it reaches), and the links and forms an input
// activates handed to the navigation handler.

#include "browser/input/InputController.h"
#include "browser/page/NavigationHandler.h"
#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/ResourceLoader.h"
#include "browser/tests/page/PageTestServer.h"
#include "browser/tests/page/RecordingHandler.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_input_entry_tests
{
using browser::InputEventRecord;
using browser::Page;
using core::test::Std;

namespace
{
    using browser::tests::RecordingHandler;

    // One block 40 pixels high at the top of the page: the element clicked.
    struct InputEntryPage
    {
        explicit InputEntryPage(const char* html)
            : sheet(browser::css::StyleSheet::Parse(
                  "body{margin:0} a,input,button{display:block;margin:0;width:200px;height:40px}"))
        {
            page.SetURL("https://example.test/dir/start.html");
            page.userSheets.PushBack(&sheet);
            page.LoadHTML(html);
            page.Update();
            page.Paint();
            page.navigationHandler = &handler;
        }

        browser::PointerInput Mouse(float y) const
        {
            browser::PointerInput input;
            input.position = {5, y};
            return input;
        }

        void Click(float y)
        {
            page.PointerDown(Mouse(y), 1);
            page.PointerUp(Mouse(y));
        }

        browser::css::StyleSheet sheet;
        Page page;
        RecordingHandler handler;
    };

    browser::KeyInput Key(const char* key)
    {
        browser::KeyInput input;
        input.type = core::String("keydown");
        input.key = core::String(key);
        return input;
    }
}

TEST(PageInputEntryTest, PressesAndKeysButEscapeRecordAUserActivation)
{
    InputEntryPage fixture("<!DOCTYPE html><p>Text</p>");
    Page& page = fixture.page;
    EXPECT_FALSE(page.HasTransientActivation());

    page.KeyDown(Key("Escape"));
    EXPECT_EQ(0, page.lastActivation);
    EXPECT_FALSE(page.stickyActivation);

    page.KeyDown(Key("a"));
    EXPECT_NE(0, page.lastActivation);
    EXPECT_TRUE(page.stickyActivation);
    EXPECT_TRUE(page.HasTransientActivation());

    // Consumed, then a press activates again; the sticky flag stays.
    page.lastActivation = 0;
    page.PointerDown(fixture.Mouse(100), 1);
    EXPECT_TRUE(page.HasTransientActivation());

    // A frame's activation lands on its top page.
    Page& kid = page.AddChildFrame(nullptr);
    page.lastActivation = 0;
    kid.RecordUserActivation();
    EXPECT_NE(0, page.lastActivation);
    EXPECT_EQ(0, kid.lastActivation);
}

// A press or a key is the user's act in the frame it reaches: that frame and the frames above it
// have been activated, a sibling has not, and a frame's next document starts without (a frame of
// another origin navigates its top page only once it has been activated).
TEST(PageInputEntryTest, APressOrAKeyActivatesTheFrameItReachesAndTheFramesAboveIt)
{
    Page top;
    top.SetURL("https://example.test/");
    top.LoadHTML("<body style='margin:0'><iframe style='display:block;border:0;width:300px;height:100px' "
                 "srcdoc=\"<body style='margin:0'><iframe style='display:block;border:0;width:200px;height:50px' "
                 "srcdoc='<p>inner'></iframe>\"></iframe><iframe style='display:block;border:0;width:300px;"
                 "height:100px' srcdoc='<input id=field>'></iframe>");
    top.Update();
    ASSERT_EQ(2u, top.childFrames.Count());
    Page* outer = top.childFrames[0].page;
    Page* sibling = top.childFrames[1].page;
    ASSERT_TRUE(outer != nullptr && sibling != nullptr && sibling->document);
    ASSERT_EQ(1u, outer->childFrames.Count());
    Page* inner = outer->childFrames[0].page;
    ASSERT_NE(inner, nullptr);
    const auto activated = [&] {
        std::string out;
        for (const Page* each : {&top, outer, inner, sibling})
            out += each->stickyActivation ? '1' : '0';
        return out;
    };
    EXPECT_EQ("0000", activated());

    browser::PointerInput press;
    press.position = {10, 10};
    top.PointerDown(press, 1);
    top.PointerUp(press);
    EXPECT_EQ("1110", activated());

    top.GetInputController().Focus(sibling, sibling->document->GetElementById("field"), true, false);
    top.KeyDown(Key("Escape"));
    EXPECT_EQ("1110", activated());
    top.KeyDown(Key("a"));
    EXPECT_EQ("1111", activated());

    inner->LoadHTML("<p>next");
    EXPECT_EQ("1101", activated());
    top.LoadHTML("<p>top");
    EXPECT_TRUE(top.stickyActivation) << "the tab's stays";
}

TEST(PageInputEntryTest, ActivatedLinksAndFormsReachTheNavigationHandler)
{
    struct Case
    {
        const char* html;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // Exactly one call per click: the activation follows the link, nothing follows it again.
        // The tab resolves the top page's links itself.
        {"<a href=next.html>Next</a>", {"link next.html []"}},
        {"<a href=' next.html#part ' target=_self>Next</a>", {"link next.html#part [_self]"}},
        // A new window needs the press's activation, which the link consumes.
        {"<a href=next.html target=_blank>Next</a>",
         {"window activated", "link https://example.test/dir/next.html [_blank]"}},
        {"<a href=next.html target=elsewhere>Next</a>",
         {"window activated", "link https://example.test/dir/next.html [elsewhere]"}},
        {"<form action=find><input type=hidden name=q value='a b'><button>Go</button></form>",
         {"link https://example.test/dir/find?q=a+b []"}},
        {"<form action=find method=post><input type=hidden name=q value=a><button>Go</button></form>",
         {"POST https://example.test/dir/find [] application/x-www-form-urlencoded q=a"}},
        {"<form action=find method=post enctype=text/plain><input type=hidden name=q value=a>"
         "<button>Go</button></form>",
         {"POST https://example.test/dir/find [] text/plain q=a\r\n"}},
        {"<form action=find target=_blank><input type=hidden name=q value=a><button>Go</button></form>",
         {"window activated", "link https://example.test/dir/find?q=a [_blank]"}},
        // A "mailto:" form goes to the handler, which decides what opens it.
        {"<form action='mailto:someone@example.test'><input type=hidden name=subject value='a b'>"
         "<button>Go</button></form>",
         {"link mailto:someone@example.test?subject=a%20b []"}},
        // Nothing activates here.
        {"<p>Text</p>", {}},
    };
    for (const Case& c : cases)
    {
        InputEntryPage fixture(c.html);
        fixture.Click(20);
        EXPECT_EQ(c.calls, fixture.handler.calls) << c.html;
        EXPECT_TRUE(fixture.page.requestedNavigations.IsEmpty()) << c.html;
    }
}

TEST(PageInputEntryTest, ANewWindowOpensOnlyWhileTheActivationLasts)
{
    InputEntryPage fixture("<a href=next.html target=_blank>Next</a>");
    Page& page = fixture.page;
    fixture.Click(20);
    // The click consumed the activation: activating the link again asks without one.
    EXPECT_EQ(0, page.lastActivation);
    browser::dom::Element* link = page.document->DescendantElementsNamed("a")[0];
    EXPECT_FALSE(page.RunActivationBehavior(link, nullptr, link));
    ASSERT_EQ(3u, fixture.handler.calls.size());
    EXPECT_EQ("window not activated", fixture.handler.calls[2]);
}

TEST(PageInputEntryTest, WithoutAHandlerRequestsAreDropped)
{
    InputEntryPage fixture("<form action=find><input name=q value=a><button>Go</button></form>");
    fixture.page.navigationHandler = nullptr;
    fixture.Click(60);
    EXPECT_TRUE(fixture.page.requestedNavigations.IsEmpty());
    EXPECT_TRUE(fixture.handler.calls.empty());
}

TEST(PageInputEntryTest, LinksAndFormsAimedAtAFrameNavigateItInThePage)
{
    struct Case
    {
        const char* control;
        const char* address;
    };
    const Case cases[] = {
        {"<a href=b.html target=one>B</a>", "http://site.test/b.html"},
        {"<form action=b.html target=one><input type=hidden name=q value=1><button>Go</button></form>",
         "http://site.test/b.html?q=1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control);
        browser::tests::SheetServer server;
        server.Serve("http://site.test/a.html", "a", "text/html");
        server.Serve("http://site.test/b.html", "b", "text/html");
        server.Serve("http://site.test/b.html?q=1", "b with q", "text/html");
        browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(
            "body{margin:0} a,button{display:block;margin:0;width:200px;height:40px}");
        Page page;
        page.applicationLoader = &server;
        page.userSheets.PushBack(&sheet);
        page.SetURL("http://site.test/");
        page.LoadHTML((std::string(c.control) + "<iframe name=one src=a.html></iframe>").c_str());
        page.Update();
        page.Paint();
        RecordingHandler handler;
        page.navigationHandler = &handler;
        ASSERT_EQ(1u, page.childFrames.Count());
        Page* child = page.childFrames[0].page;
        ASSERT_NE(nullptr, child);

        browser::PointerInput input;
        input.position = {5, 20};
        page.PointerDown(input, 1);
        page.PointerUp(input);
        EXPECT_TRUE(handler.calls.empty());
        EXPECT_EQ(c.address, Std(child->url.View()));
        ASSERT_TRUE(child->document);
        EXPECT_EQ(1u, server.RequestsFor(c.address));
    }
}

}

namespace page_input_entry_tests
{
// A click on a label focuses its control and reveals it once the release is done, unless the
// control is pinned to the viewport, which the window's scroll cannot move; a release reveals
// nothing that a label's click outside it (a script's) armed.
TEST(PageInputEntryTest, ALabelsClickRevealsItsControlWhereItIsDrawn)
{
    // Rows: the label 0-40, the far field 940-980; the fixed label and field at 100-140 and
    // 140-180 of the view.
    InputEntryPage fixture("<label for=far style='display:block;height:40px'>label</label>"
                           "<div style='height:900px'></div><input id=far>"
                           "<div style='position:fixed;top:100px;left:0'><label for=pinned "
                           "style='display:block;height:40px'>pinned label</label><input id=pinned></div>"
                           "<div style='height:2000px'></div>");
    Page& page = fixture.page;
    browser::InputController& controller = page.GetInputController();
    struct Case
    {
        const char* what;
        float scroll;
        float y;
        bool armedBefore;
        const char* focused;
        bool revealed;
        float revealY;
    };
    const Case cases[] = {
        {"the label of a field below the view", 0, 20, false, "far", true, 940},
        {"the label of a fixed field", 500, 120, false, "pinned", false, 0},
        {"the field itself, after a script's label click", 600, 360, true, "far", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        controller.Focus(&page, nullptr, false, false);
        page.ScrollTo({0, c.scroll});
        if (c.armedBefore)
        {
            controller.revealFrame = &page;
            controller.revealElement = page.document->GetElementById("far");
            controller.revealPending = true;
        }
        browser::PointerInput input = fixture.Mouse(c.y);
        input.scrollOffset = {0, c.scroll};
        page.PointerDown(input, 1);
        const InputEventRecord record = page.PointerUp(input);
        const browser::dom::Element* focused = page.document->focusedElement;
        ASSERT_NE(nullptr, focused);
        EXPECT_EQ(c.focused, Std(focused->GetAttribute("id")));
        EXPECT_EQ(c.revealed, record.revealRect.HasValue());
        if (c.revealed && record.revealRect)
        {
            EXPECT_EQ(c.revealY, record.revealRect->y);
        }
        EXPECT_EQ(c.scroll, page.scrollY) << "the page scrolled itself";
    }
}

// Tab brings the element it focuses into view where the top page draws it, by itself, leaving the
// window nothing to reveal: a link in a sticky header held at the view's top stays, one far below
// comes to the middle of the view, and one in a fixed box scrolls nothing.
TEST(PageInputEntryTest, TabRevealsWhereTheElementIsDrawn)
{
    InputEntryPage fixture("<div style='position:sticky;top:0'><a id=head href=h>head</a></div>"
                           "<div style='height:2000px'></div><a id=flow href=f>flow</a>"
                           "<div style='position:fixed;bottom:0;left:0'><a id=banner href=b>banner</a></div>"
                           "<div style='height:2000px'></div>");
    Page& page = fixture.page;
    page.ScrollTo({0, 1000});
    struct Case
    {
        const char* focused;
        float scrollY;
    };
    // The order: the header's link, the link in flow at 2040 to 2080, the banner's link.
    const Case cases[] = {{"head", 1000}, {"flow", 2040 + (40 - 600) / 2}, {"banner", 2040 + (40 - 600) / 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.focused);
        const InputEventRecord record = page.KeyDown(Key("Tab"));
        const browser::dom::Element* focused = page.document->focusedElement;
        ASSERT_NE(nullptr, focused);
        EXPECT_EQ(c.focused, Std(focused->GetAttribute("id")));
        EXPECT_EQ(c.scrollY, page.scrollY);
        EXPECT_FALSE(record.revealRect.HasValue());
    }
}

// Under a 44-row fixed header and a 120-row fixed banner at the bottom of the 600-row view, Tab and
// Shift+Tab bring each link that none of showed to the middle of the view, clear of both bars (it
// came to the view's edge, under the banner going down and under the header going up); a link that
// shows in part, under the banner, stays where it is.
TEST(PageInputEntryTest, TabLeavesNoLinkThatWasOutOfSightUnderAFixedBar)
{
    std::string html = "<div style='position:fixed;top:0;left:0;right:0;height:44px'>header</div>"
                       "<div style='position:fixed;bottom:0;left:0;right:0;height:120px'>banner</div>";
    for (int i = 1; i <= 6; ++i)
        html += "<div style='height:1000px'></div><a id=l" + std::to_string(i) + " href=x>link</a>";
    html += "<div style='height:1000px'></div>";
    InputEntryPage fixture(html.c_str());
    Page& page = fixture.page;
    // Link i spans 1040 i - 40 to 1040 i; centred, it is drawn at rows 280 to 320.
    const auto centred = [](int i) { return float(1040 * i - 40 - 280); };
    struct Step
    {
        const char* what;
        bool backwards;
        // A scroll position to start from, or a negative value to go on from the last step.
        float scrollBefore;
        const char* focused;
        float scrollY;
    };
    const Step steps[] = {
        {"Tab to the first link", false, 0, "l1", centred(1)},
        {"Tab to the second", false, -1, "l2", centred(2)},
        {"Tab to the third", false, -1, "l3", centred(3)},
        {"Tab to the fourth", false, -1, "l4", centred(4)},
        {"Tab to the fifth", false, -1, "l5", centred(5)},
        {"Tab to the sixth", false, -1, "l6", centred(6)},
        {"Shift+Tab back to the fifth", true, -1, "l5", centred(5)},
        {"Shift+Tab to the fourth from far below", true, 6000, "l4", centred(4)},
        // The third link's rows 0 to 20 show at rows 580 to 600, under the banner.
        {"Shift+Tab to the third showing in part", true, 3080 - 580, "l3", 3080 - 580},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.scrollBefore >= 0)
            page.ScrollTo({0, step.scrollBefore});
        browser::KeyInput key = Key("Tab");
        key.modifiers[1] = step.backwards ? 1 : 0;
        page.KeyDown(key);
        const browser::dom::Element* focused = page.document->focusedElement;
        ASSERT_NE(nullptr, focused);
        EXPECT_EQ(step.focused, Std(focused->GetAttribute("id")));
        EXPECT_EQ(step.scrollY, page.scrollY);
    }
}
}
