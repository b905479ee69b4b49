// Scrolling and geometry of a page: snapping and clamping of the viewport's position, what a
// scroll invalidates, scroll container ranges and offsets, the box-to-page transform and scrolling
// a rectangle into view, on small documents in the default 800 x 600 viewport.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/graphics/ScrollPositions.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/TransformBounds.h"
#include "browser/tests/page/LaidOutPage.h"
#include "core/Log.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace page_scrolling_tests
{
using browser::Page;
using browser::tests::LaidOutPage;

namespace
{
    browser::dom::Element* ById(Page& page, const char* id)
    {
        return page.document->GetElementById(id);
    }

    const browser::layout::LayoutBox& BoxOf(Page& page, const char* id)
    {
        const browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(ById(page, id));
        EXPECT_NE(nullptr, box) << id;
        return *box;
    }

    // The box's border box on the page, its containers' scrolls and transforms applied.
    browser::layout::LayoutRect OnPage(Page& page, const char* id)
    {
        const browser::layout::LayoutBox& box = BoxOf(page, id);
        return browser::layout::TransformRectBounds(box.BorderRect(), page.BoxToPageTransform(box));
    }

    constexpr const char* kWideAndTall = "<body style='margin:0'><div style='width:3000px;height:2000px'></div>";

    // Top pages holding a 300 x 150 frame: at 2000 in flow, and in a fixed box 40 rows into the view.
    constexpr const char* kFrameInFlow = "<body style='margin:0'><div style='height:2000px'></div>"
                                         "<iframe style='display:block;border:0;width:300px;height:150px'></iframe>"
                                         "<div style='height:2000px'></div>";
    constexpr const char* kFrameInAFixedBox = "<body style='margin:0'><div style='height:4000px'></div>"
                                              "<div style='position:fixed;top:40px'>"
                                              "<iframe style='display:block;border:0;width:300px;height:150px'>"
                                              "</iframe></div>";

    // The top page laid out with its first iframe's frame showing the frame's markup at
    // https://a.example/frame.html, laid out in it.
    Page& LaidOutFrame(core::Ptr<Page>& top, const char* topHtml, const char* frameHtml)
    {
        top = LaidOutPage(topHtml);
        browser::dom::Element* owner = top->document->DescendantElementsNamed("iframe")[0];
        Page& frame = top->AddChildFrame(owner);
        frame.SetURL("https://a.example/frame.html");
        frame.LoadHTML(frameHtml);
        top->Update();
        frame.Update();
        return frame;
    }
}

TEST(ScrollPositionTests, SnappingToDevicePixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value, maximum, scale, expected;
    } cases[] = {
        {10.3f, 100, 2, 10.5f}, {10.3f, 100, 1, 10},   {10.5f, 100, 1, 11},   {-5, 100, 1, 0},
        {nan, 100, 1, 0},       {infinity, 100, 1, 0}, {1e9f, 100, 1, 100},    {99.9f, 99.9f, 1, 99.9f},
        {3.3f, 100, 0, 3},      {3.3f, 100, -2, 3},    {0.2f, 100, 1.5f, 0},   {0.5f, 100, 1.5f, 2.0f / 3},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, browser::graphics::RoundToDevicePixels(c.value, c.maximum, c.scale))
            << c.value << " max " << c.maximum << " scale " << c.scale;
}

TEST(ScrollPositionTests, AligningATargetInAView)
{
    using namespace browser::graphics;
    struct Case
    {
        const char* what;
        float start, size, view, viewSize;
        uint8_t alignment;
        float expected;
    } cases[] = {
        {"start", 300, 10, 0, 100, kScrollAlignStart, 300},
        {"end", 300, 10, 0, 100, kScrollAlignEnd, 210},
        {"center", 300, 10, 0, 100, kScrollAlignCenter, 255},
        {"center of a target larger than the view shows its middle", 300, 200, 0, 100, kScrollAlignCenter, 350},
        {"nearest: fully in view stays", 20, 10, 0, 100, kScrollAlignNearest, 0},
        {"nearest: covering the view on both sides stays", 0, 500, 100, 100, kScrollAlignNearest, 100},
        {"nearest: below the view aligns the end", 300, 10, 0, 100, kScrollAlignNearest, 210},
        {"nearest: above the view aligns the start", 20, 10, 100, 100, kScrollAlignNearest, 20},
        {"nearest: a larger target below shows its start", 150, 300, 100, 100, kScrollAlignNearest, 150},
        {"nearest: a larger target above shows its end", 0, 150, 100, 100, kScrollAlignNearest, 50},
        {"centre if hidden: below the view comes to its middle", 300, 10, 0, 100, kScrollAlignCenterIfHidden, 255},
        {"centre if hidden: above the view comes to its middle", 20, 10, 100, 100, kScrollAlignCenterIfHidden, -25},
        {"centre if hidden: wholly in view stays", 20, 10, 0, 100, kScrollAlignCenterIfHidden, 0},
        {"centre if hidden: one pixel showing at the bottom stays", 99, 10, 0, 100, kScrollAlignCenterIfHidden, 0},
        {"centre if hidden: one pixel showing at the top stays", 91, 10, 100, 100, kScrollAlignCenterIfHidden, 100},
        {"centre if hidden: ending on the view's start is hidden", 90, 10, 100, 100, kScrollAlignCenterIfHidden, 45},
        {"centre if hidden: starting on the view's end is hidden", 100, 10, 0, 100, kScrollAlignCenterIfHidden, 55},
        {"centre if hidden: covering the view stays", 0, 500, 100, 100, kScrollAlignCenterIfHidden, 100},
        {"centre if hidden: a larger hidden target shows its middle", 300, 200, 0, 100, kScrollAlignCenterIfHidden,
         350},
        {"centre if hidden: an empty target on the view's edge shows", 100, 0, 0, 100, kScrollAlignCenterIfHidden, 0},
        {"centre if hidden: an empty target past it is hidden", 101, 0, 0, 100, kScrollAlignCenterIfHidden, 51},
        {"centre if hidden: a view without size keeps its start", 300, 10, 40, 0, kScrollAlignCenterIfHidden, 40},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, AlignScrollPosition(c.start, c.size, c.view, c.viewSize, c.alignment)) << c.what;
}

TEST(PageScrollingTests, TheViewportPositionIsSnappedAndClamped)
{
    core::Ptr<Page> page = LaidOutPage(kWideAndTall);
    ASSERT_EQ(3000, page->documentSize[1]);
    ASSERT_EQ(2000, page->documentSize[2]);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float ratio, x, y, expectedX, expectedY;
    } cases[] = {
        {2, 10.3f, 0, 10.5f, 0}, {1, 10.3f, 0, 10, 0},      {1, -5, 1e9f, 0, 1400},
        {1, nan, nan, 0, 0},     {0, 7.4f, 7.6f, 7, 8},      {1, 1e9f, -1e9f, 2200, 0},
    };
    for (const Case& c : cases)
    {
        browser::PageScreen screen;
        screen.devicePixelRatio = c.ratio;
        page->SetScreen(screen);
        page->scrollX = page->scrollY = 123;
        page->ScrollTo({c.x, c.y});
        EXPECT_FLOAT_EQ(c.expectedX, page->scrollX) << c.ratio << " " << c.x;
        EXPECT_FLOAT_EQ(c.expectedY, page->scrollY) << c.ratio << " " << c.y;
    }
    // The stored position again: no move, nothing raised.
    const uint64_t layout = page->layoutGeneration;
    EXPECT_FALSE(page->ScrollTo({page->scrollX, page->scrollY}));
    EXPECT_EQ(layout, page->layoutGeneration);
}

TEST(PageScrollingTests, ALayoutClampsThePositionToTheNewDocumentSize)
{
    core::Ptr<Page> page = LaidOutPage("<body style='margin:0'><div id=d style='width:10px;height:2000px'></div>");
    EXPECT_TRUE(page->ScrollTo({0, 1400}));
    EXPECT_EQ(1400, page->scrollY);
    ById(*page, "d")->SetAttribute("style", "width:10px;height:700px");
    page->Update();
    EXPECT_EQ(100, page->scrollY);

    // A document smaller than the viewport cannot scroll at all.
    ById(*page, "d")->SetAttribute("style", "width:10px;height:10px");
    page->Update();
    EXPECT_EQ(0, page->scrollY);
    EXPECT_FALSE(page->ScrollTo({50, 50}));
    EXPECT_EQ(0, page->scrollX);
}

TEST(PageScrollingTests, OnlyAChildFramesScrollRaisesItsAncestorsGenerations)
{
    core::Ptr<Page> top = LaidOutPage(kWideAndTall);
    const uint64_t topLayout = top->layoutGeneration;
    const uint64_t topScroll = top->scrollGeneration;
    EXPECT_TRUE(top->ScrollTo({0, 100}));
    EXPECT_EQ(topLayout, top->layoutGeneration) << "no sticky boxes moved";
    EXPECT_EQ(topScroll, top->scrollGeneration);

    Page& child = top->AddChildFrame(nullptr);
    child.documentSize[1] = 1000;
    child.documentSize[2] = 1000;
    child.viewportWidth = child.viewportHeight = 100;
    const uint64_t childLayout = child.layoutGeneration;
    EXPECT_TRUE(child.ScrollTo({0, 40}));
    EXPECT_EQ(40, child.scrollY);
    EXPECT_GT(child.layoutGeneration, childLayout);
    EXPECT_GT(top->layoutGeneration, topLayout) << "the parent paints the frame again";
    EXPECT_GT(top->scrollGeneration, topScroll);
}

TEST(PageScrollingTests, WhetherTheUserMayScrollTheViewport)
{
    struct Case
    {
        const char* html;
        bool expected;
    } cases[] = {
        {"<body><p>x</p>", true},
        {"<html style='overflow-y:hidden'><body><p>x</p>", false},
        {"<html style='overflow:clip'><body><p>x</p>", false},
        // A visible root passes the decision to the body.
        {"<body style='overflow-y:hidden'><p>x</p>", false},
        {"<body style='overflow-x:hidden'><p>x</p>", true},
        // A root that is not visible decides itself, whatever the body says.
        {"<html style='overflow:auto'><body style='overflow-y:hidden'><p>x</p>", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, LaidOutPage(c.html)->CanScrollViewport()) << c.html;
    EXPECT_TRUE(core::MakePtr<Page>()->CanScrollViewport()) << "no box tree";
}

namespace
{
    // A scroller 100 high holding, 150 down, a scroller 50 high whose target sits 300 down.
    constexpr const char* kNestedScrollers =
        "<body style='margin:0'>"
        "<div id=wrap style='%s'>"
        "<div id=outer style='overflow:auto;width:200px;height:100px'>"
        "<div style='height:150px'></div>"
        "<div id=inner style='overflow:auto;width:100px;height:50px'>"
        "<div style='height:300px'></div><div id=t style='height:10px'></div><div style='height:100px'></div>"
        "</div><div style='height:150px'></div></div></div>"
        "<div style='height:3000px'></div>";

    core::Ptr<Page> NestedScrollers(const char* wrapStyle)
    {
        char html[1024];
        std::snprintf(html, sizeof html, kNestedScrollers, wrapStyle);
        return LaidOutPage(html);
    }
}

TEST(PageScrollingTests, ContainerOffsetsAreClampedToTheirRangesWhenRead)
{
    core::Ptr<Page> page = NestedScrollers("");
    const browser::layout::LayoutBox& inner = BoxOf(*page, "inner");
    EXPECT_EQ((core::Vector2<float>{0, 360}), page->BoxScrollRange(inner));
    EXPECT_EQ((core::Vector2<float>{0, 250}), page->BoxScrollRange(BoxOf(*page, "outer")));

    EXPECT_TRUE(page->SetBoxScrollOffset(ById(*page, "inner"), {30, 1e9f}));
    EXPECT_EQ((core::Vector2<float>{0, 360}), page->BoxScrollOffset(inner));
    EXPECT_FALSE(page->SetBoxScrollOffset(ById(*page, "inner"), {0, 400})) << "clamped to the same offset";

    // An offset kept while the box was larger reads back clamped after a shrink.
    ById(*page, "inner")->SetScrollOffset(0, 500);
    EXPECT_EQ(360, page->BoxScrollOffset(inner).y);
    ById(*page, "inner")->SetScrollOffset(0, -3);
    EXPECT_EQ(0, page->BoxScrollOffset(inner).y);

    // Boxes that do not scroll have no offset and take none.
    EXPECT_EQ((core::Vector2<float>{0, 0}), page->BoxScrollOffset(BoxOf(*page, "t")));
    EXPECT_FALSE(page->SetBoxScrollOffset(ById(*page, "t"), {0, 5}));
    EXPECT_FALSE(page->SetBoxScrollOffset(nullptr, {0, 5}));
}

TEST(PageScrollingTests, BoxToPageTransformsGoThroughScrolledContainers)
{
    struct Case
    {
        const char* wrapStyle;
        float dx, dy;
    } cases[] = {
        {"", 0, 0},
        {"transform:translate(5px,7px)", 5, 7},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Page> page = NestedScrollers(c.wrapStyle);
        const browser::layout::LayoutRect before = OnPage(*page, "t");
        page->SetBoxScrollOffset(ById(*page, "inner"), {0, 20});
        page->SetBoxScrollOffset(ById(*page, "outer"), {0, 30});
        const browser::layout::LayoutRect after = OnPage(*page, "t");
        EXPECT_FLOAT_EQ(before.y - 50, after.y) << c.wrapStyle;
        EXPECT_FLOAT_EQ(before.x, after.x) << c.wrapStyle;
        EXPECT_FLOAT_EQ(300 + 150 + c.dy - 50, after.y) << c.wrapStyle;
        EXPECT_FLOAT_EQ(c.dx, after.x) << c.wrapStyle;
        // The scroller itself moves only with its outer container.
        EXPECT_FLOAT_EQ(150 + c.dy - 30, OnPage(*page, "inner").y) << c.wrapStyle;
    }
}

TEST(PageScrollingTests, ScrollingANestedTargetIntoView)
{
    core::Ptr<Page> page = NestedScrollers("");
    const browser::layout::LayoutBox& target = BoxOf(*page, "t");
    page->ScrollIntoView(target, target.BorderRect(), browser::graphics::kScrollAlignStart,
                         browser::graphics::kScrollAlignNearest, false);
    EXPECT_EQ(300, ById(*page, "inner")->ScrollY());
    EXPECT_EQ(150, ById(*page, "outer")->ScrollY());
    EXPECT_EQ(0, OnPage(*page, "t").y) << "the target starts the outer view";
    EXPECT_EQ(0, page->scrollY) << "the viewport was not asked to scroll";

    // Already in view: nearest moves nothing.
    const uint64_t scrolls = page->scrollGeneration;
    page->ScrollIntoView(target, target.BorderRect(), browser::graphics::kScrollAlignNearest,
                         browser::graphics::kScrollAlignNearest, true);
    EXPECT_EQ(scrolls, page->scrollGeneration);
    EXPECT_EQ(300, ById(*page, "inner")->ScrollY());
    EXPECT_EQ(150, ById(*page, "outer")->ScrollY());
}

TEST(PageScrollingTests, FixedAncestorsKeepTheViewportStillUnlessHeldByATransform)
{
    struct Case
    {
        const char* html;
        float expectedScroll;
    } cases[] = {
        {"<body style='margin:0'><div style='height:2000px'></div>"
         "<div id=t style='height:10px'></div><div style='height:2000px'></div>",
         2000},
        {"<body style='margin:0'><div style='height:2000px'></div>"
         "<div style='position:fixed;top:0'><div id=t style='height:10px'></div></div>"
         "<div style='height:2000px'></div>",
         0},
        {"<body style='margin:0'><div style='height:2000px'></div><div style='transform:translate(0,0)'>"
         "<div style='position:fixed;top:0'><div id=t style='height:10px'></div></div></div>"
         "<div style='height:2000px'></div>",
         2000},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Page> page = LaidOutPage(c.html);
        const browser::layout::LayoutBox& target = BoxOf(*page, "t");
        page->ScrollIntoView(target, target.BorderRect(), browser::graphics::kScrollAlignStart,
                             browser::graphics::kScrollAlignStart, true);
        EXPECT_EQ(c.expectedScroll, page->scrollY) << c.html;
    }
}

// A page scrolled to 1000: where a target is drawn, whether the window's scroll can reveal it, and
// where a move to it as the fragment leaves the viewport. A box pinned to the viewport is drawn
// its offset into the view wherever the page is, and neither the window nor a fragment scrolls
// for it (a fragment in a fixed menu took the page to where the menu would stand at the top).
TEST(PageScrollingTests, APinnedBoxIsRevealedWhereItIsDrawn)
{
    constexpr const char* kTall = "<div style='height:4000px'></div>";
    struct Case
    {
        const char* what;
        const char* html;
        float drawnY;
        bool revealed;
        float fragmentScroll;
    } cases[] = {
        {"in flow", "<div style='height:2000px'></div><p id=t style='margin:0;height:10px'>t</p>", 2000, true, 2000},
        {"in a fixed box", "<div style='position:fixed;top:50px'><p id=t style='margin:0;height:10px'>t</p></div>", 1050,
         false, 1000},
        {"in a fixed box in a fixed box",
         "<div style='position:fixed;top:50px'><div style='position:fixed;top:70px'>"
         "<p id=t style='margin:0;height:10px'>t</p></div></div>",
         1070, false, 1000},
        {"in a fixed box that a transform holds",
         "<div style='height:2000px'></div><div style='transform:translate(0,0)'><div style='position:fixed;top:0'>"
         "<p id=t style='margin:0;height:10px'>t</p></div></div>",
         2000, true, 2000},
        {"in a sticky header held at the view's top",
         "<div style='position:sticky;top:0;height:30px'><p id=t style='margin:0;height:10px'>t</p></div>", 1000, true,
         1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        core::Ptr<Page> page = LaidOutPage((std::string("<body style='margin:0'>") + c.html + kTall).c_str());
        page->ScrollTo({0, 1000});
        ASSERT_EQ(1000, page->scrollY);
        const browser::layout::LayoutBox& target = BoxOf(*page, "t");
        EXPECT_EQ(c.drawnY, page->DrawnRectInPage(target, target.BorderRect()).y);
        const core::Optional<browser::layout::LayoutRect> shown = page->RevealRectInTop(target, target.BorderRect());
        EXPECT_EQ(c.revealed, shown.HasValue());
        if (shown)
        {
            EXPECT_EQ(c.drawnY, shown->y);
        }
        bool moved = true;
        EXPECT_TRUE(page->ScrollToFragment("t", &moved));
        EXPECT_EQ(c.fragmentScroll, page->scrollY);
        EXPECT_EQ(c.fragmentScroll != 1000, moved);
    }
}

// A frame's box is revealed where the top page draws it: through the frame's own scroll and the
// frame's place on the top page, and not at all when the frame stands in a fixed box of the top
// page.
TEST(PageScrollingTests, AFramesBoxIsRevealedWhereTheTopPageDrawsIt)
{
    constexpr const char* kFrame = "<body style='margin:0'><div style='height:1000px'></div>"
                                   "<p id=flow style='margin:0;height:10px'>flow</p>"
                                   "<div style='position:fixed;top:10px'><p id=pinned style='margin:0;height:10px'>p</p>"
                                   "</div><div style='height:1000px'></div>";
    struct Case
    {
        const char* what;
        const char* top;
        // Where the top page shows the frame's boxes, or a negative value for nothing.
        float flowY, pinnedY;
    } cases[] = {
        {"a frame in flow", kFrameInFlow, 2000 + 1000 - 900, 2000 + 10},
        {"a frame in a fixed box", kFrameInAFixedBox, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        core::Ptr<Page> top;
        Page& frame = LaidOutFrame(top, c.top, kFrame);
        frame.ScrollTo({0, 900});
        ASSERT_EQ(900, frame.scrollY);
        top->ScrollTo({0, 1500});
        for (const char* id : {"flow", "pinned"})
        {
            SCOPED_TRACE(id);
            const float expected = std::string(id) == "flow" ? c.flowY : c.pinnedY;
            const browser::layout::LayoutBox& box = BoxOf(frame, id);
            const core::Optional<browser::layout::LayoutRect> shown = frame.RevealRectInTop(box, box.BorderRect());
            EXPECT_EQ(expected >= 0, shown.HasValue());
            if (shown)
            {
                EXPECT_EQ(expected, shown->y);
            }
        }
    }
}

// What a focus move scrolls on one page in its 800 x 600 view: on each axis a box none of which
// showed comes to the middle of each view around it, one that shows in part stays, and a box in a
// fixed box scrolls its own containers but never the viewport.
TEST(PageScrollingTests, AFocusedBoxIsCentredWhereNoneOfItShowedAndLeftWhereSomeDid)
{
    constexpr const char* kTarget = "<p id=t style='margin:0;height:20px'>t</p>";
    const std::string kSpacer = "<div style='height:1000px'></div>";
    const std::string kScroller = "<div id=box style='height:100px;overflow:auto'>" + kSpacer + kTarget + kSpacer +
                                  "</div>";
    struct Case
    {
        const char* what;
        std::string html;
        float scrollY;
        // Where the viewport and the scroll box (when there is one) end.
        float x, y, box;
    };
    const Case cases[] = {
        {"below the view", "<div style='height:3000px'></div>" + std::string(kTarget), 0, 0, 3000 + (20 - 600) / 2, -1},
        {"above the view", "<div style='height:3000px'></div>" + std::string(kTarget), 5000, 0, 3000 + (20 - 600) / 2,
         -1},
        {"ten rows of it showing at the bottom", "<div style='height:3000px'></div>" + std::string(kTarget), 2410, 0,
         2410, -1},
        {"ten rows of it showing at the top", "<div style='height:3000px'></div>" + std::string(kTarget), 3010, 0, 3010,
         -1},
        // The box comes to the middle of the scroller (1000 - 40), which then sits at 2040 on the page.
        {"in a scroll box below the view", "<div style='height:2000px'></div>" + kScroller, 0, 0, 2040 + (20 - 600) / 2,
         960},
        {"in a fixed box", "<div style='position:fixed;top:0'>" + std::string(kTarget) + "</div>", 1000, 0, 1000, -1},
        {"in a scroll box in a fixed box", "<div style='position:fixed;top:0;left:0;width:200px'>" + kScroller + "</div>",
         1000, 0, 1000, 960},
        {"beside the view", "<div style='width:6000px;height:10px'></div>"
                            "<p id=t style='margin:0 0 0 3000px;width:100px;height:20px'>t</p>",
         0, 3000 + (100 - 800) / 2, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        core::Ptr<Page> page = LaidOutPage(("<body style='margin:0'>" + c.html + "<div style='height:7000px'></div>").c_str());
        page->ScrollTo({0, c.scrollY});
        ASSERT_EQ(c.scrollY, page->scrollY);
        page->ScrollFocusIntoView(BoxOf(*page, "t"));
        EXPECT_EQ(c.x, page->scrollX);
        EXPECT_EQ(c.y, page->scrollY);
        if (c.box >= 0)
        {
            EXPECT_EQ(c.box, ById(*page, "box")->ScrollY());
        }
    }
}

// A focused box in a frame comes into view in the frame and then, where the frame shows it, in
// the top page; a frame in a fixed box leaves the top page where it is, and a reveal that stops at
// the frame leaves it too.
TEST(PageScrollingTests, AFocusedBoxInAFrameIsBroughtIntoViewInTheFrameAndInTheTopPage)
{
    constexpr const char* kFrame = "<body style='margin:0'><div style='height:1000px'></div>"
                                   "<p id=t style='margin:0;height:10px'>t</p><div style='height:1000px'></div>";
    struct Case
    {
        const char* what;
        const char* top;
        float frameBefore;
        bool stopAtTheFrame;
        float frameAfter, topAfter;
    };
    const Case cases[] = {
        // The frame centres the box (1000 - 70), the top page the 70th row of the frame at 2000.
        {"hidden in both", kFrameInFlow, 0, false, 930, 2070 + (10 - 600) / 2},
        {"showing in the frame, hidden in the top page", kFrameInFlow, 995, false, 995, 2005 + (10 - 600) / 2},
        {"stopped at the frame", kFrameInFlow, 0, true, 930, 0},
        {"in a frame in a fixed box", kFrameInAFixedBox, 0, false, 930, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        core::Ptr<Page> top;
        Page& frame = LaidOutFrame(top, c.top, kFrame);
        frame.ScrollTo({0, c.frameBefore});
        ASSERT_EQ(c.frameBefore, frame.scrollY);
        frame.ScrollFocusIntoView(BoxOf(frame, "t"), c.stopAtTheFrame ? &frame : nullptr);
        EXPECT_EQ(c.frameAfter, frame.scrollY);
        EXPECT_EQ(c.topAfter, top->scrollY);
    }
}

TEST(PageScrollingTests, ANarrowScrollerScrollsSidewaysOverItsWideContent)
{
    // The used right margin of a 150 px block fills the rest of the line; only the content's
    // overflow past the padding box is room to scroll.
    core::Ptr<Page> page = LaidOutPage("<body style='margin:0'><div id=s style='overflow:scroll;width:150px;height:100px;"
                                       "padding:0 10px'><div style='width:300px;height:400px'></div></div>");
    EXPECT_EQ((core::Vector2<float>{140, 300}), page->BoxScrollRange(BoxOf(*page, "s")));
}

TEST(PageScrollingTests, IntoViewAlignsInTheScrollersPaddingBox)
{
    // A 300 px scroller narrower than its line: centring a 200 px box at 200 in its 300 px view.
    core::Ptr<Page> page = LaidOutPage("<body style='margin:0'><div id=s style='overflow:scroll;width:300px;height:300px'>"
                                       "<div style='width:600px;height:600px;position:relative'><div id=t style='position:absolute;"
                                       "left:200px;top:200px;width:200px;height:200px'></div></div></div>");
    const browser::layout::LayoutBox& target = BoxOf(*page, "t");
    page->ScrollIntoView(target, target.BorderRect(), 1, 1, false);
    EXPECT_EQ((core::Vector2<float>{150, 150}), page->BoxScrollOffset(BoxOf(*page, "s")));
    page->ScrollIntoView(target, target.BorderRect(), 2, 2, false);
    EXPECT_EQ((core::Vector2<float>{100, 100}), page->BoxScrollOffset(BoxOf(*page, "s")));
}

// A sticky header held at the top of the view is recorded in the view's space, as a fixed box
// is: turns of the wheel that keep it there leave the recorded list right, so the page is not
// painted again for each (a header on a long document made every turn paint the whole document
// twice, once for the wheel's hit test and once for the picture). What the kept list shows is
// what a fresh paint records; the header is still what the pointer hits over it; a scroll that
// lets it go, and a sideways one, paint again.
TEST(PageScrollingTests, TurnsOfTheWheelUnderAPinnedStickyHeaderPaintNothingAgain)
{
    std::string html = "<!DOCTYPE html><body style='margin:0;width:2000px'><main>"
                       "<div id=head style='position:sticky;top:0;height:40px;background:#123'>"
                       "<a id=link href=#x>a link</a></div>";
    for (int i = 0; i < 200; ++i)
        html += "<p style='margin:0;height:30px'>paragraph " + std::to_string(i) + "</p>";
    html += "</main><div style='height:2000px'></div>";
    core::Ptr<Page> page = LaidOutPage(html.c_str());
    page->Paint();
    const uint8_t modifiers[4] = {0, 0, 0, 0};
    const auto turn = [&](float delta) {
        const browser::InputEventRecord record = page->Wheel({400, 300}, {0, delta}, modifiers);
        // What the window does with a turn the page left: it scrolls the view.
        if (!record.consumed)
            page->ScrollTo({page->scrollX, page->scrollY + delta});
        page->Update();
        if (page->paintedGeneration != page->layoutGeneration)
            page->Paint();
    };
    // The first turn pins the header, which the page then paints in the view's space.
    turn(64);
    ASSERT_EQ(64, page->scrollY);
    const uint64_t painted = page->layoutGeneration;
    // What the view shows from here on.
    const browser::paint::DisplayList kept = page->Paint();
    for (int i = 0; i < 20; ++i)
        turn(64);
    EXPECT_EQ(64 * 21, page->scrollY);
    EXPECT_EQ(painted, page->layoutGeneration);
    EXPECT_EQ(page->paintedGeneration, page->layoutGeneration);
    const auto hit = [&](float x, float y) { return page->ElementAtPoint({x, y}, {page->scrollX, page->scrollY}); };
    const browser::dom::Node* overLink = hit(10, 10);
    ASSERT_NE(nullptr, overLink);
    EXPECT_TRUE(overLink == ById(*page, "link") || overLink->parent == ById(*page, "link"));
    EXPECT_EQ(ById(*page, "head"), hit(300, 30));
    const browser::dom::Node* below = hit(300, 100);
    ASSERT_NE(nullptr, below);
    EXPECT_TRUE(below->nodeType == browser::dom::ElementNodeType &&
                static_cast<const browser::dom::Element*>(below)->IsHTML("p"));

    // The list kept since the first turn, against one recorded now.
    const browser::paint::DisplayList fresh = page->Paint();
    // The header's places differ by rounding: they were the document's, less the scroll.
    ASSERT_EQ(kept.Items().Count(), fresh.Items().Count());
    for (uint64_t i = 0; i < kept.Items().Count(); ++i)
    {
        const browser::paint::PaintItem& a = kept.Items()[i];
        const browser::paint::PaintItem& b = fresh.Items()[i];
        EXPECT_TRUE(a.kind == b.kind && a.fixed == b.fixed && a.colour == b.colour && a.text.View().Equals(b.text.View()))
            << i;
        EXPECT_NEAR(a.rect.y, b.rect.y, 0.01f) << i;
        if (a.kind == browser::paint::ItemKind::TextRun)
        {
            EXPECT_NEAR(a.textOriginY, b.textOriginY, 0.01f) << i;
        }
    }
    EXPECT_EQ(1, kept.Items()[kept.Items().Count() - 1].fixed) << "the header's text, painted last";

    // Back to the top the header stands in flow again, and sideways it would stay behind.
    const uint64_t pinned = page->layoutGeneration;
    EXPECT_TRUE(page->ScrollTo({0, 0}));
    EXPECT_GT(page->layoutGeneration, pinned);
    page->ScrollTo({0, 500});
    page->Paint();
    const uint64_t again = page->layoutGeneration;
    EXPECT_TRUE(page->ScrollTo({100, 500}));
    EXPECT_GT(page->layoutGeneration, again);
}
}

namespace page_scrolling_tests
{
namespace
{
    // Where the sticky box #t of a page stands on the page, what the pointer hits just inside its
    // corner, and where the page paints its fill (#c00), after #s scrolled to (x, y).
    struct StickyPlace
    {
        browser::layout::LayoutRect rect;
        const browser::dom::Node* hit = nullptr;
        browser::layout::LayoutRect painted;
        bool paintedFound = false;
    };

    // #c00 as the display list records it (alpha, blue, green, red).
    constexpr uint32_t kStickyFill = 0xff0000cc;

    // What is logged while it lives.
    struct Warnings final : core::LogSink
    {
        Warnings() { core::AddLogSink(this); }
        ~Warnings() override { core::RemoveLogSink(this); }
        std::string text;
        void Write(const char*, int32_t, core::LogLevel, const core::TString<core::UTF8>& message) override
        {
            text.append(message.Data(), message.Length());
            text += '\n';
        }
    };

    StickyPlace StickyAfterScroll(Page& page, float x, float y)
    {
        // The layout check lays the page out afresh at each update: a fresh layout must hold the
        // sticky box where the scroll put it, or the check says where they differ.
        {
            Warnings warnings;
            page.layoutCheck = true;
            page.SetBoxScrollOffset(ById(page, "s"), {x, y});
            page.Update();
            ById(page, "t")->SetAttribute("title", "1");
            page.Update();
            EXPECT_EQ("", warnings.text);
        }
        StickyPlace place;
        place.rect = OnPage(page, "t");
        place.hit = page.ElementAtPoint({place.rect.x + 2, place.rect.y + 2}, {0, 0});
        const browser::paint::DisplayList list = page.Paint();
        for (const browser::paint::PaintItem& item : list.Items())
            if (item.kind == browser::paint::ItemKind::FillRect && item.colour == kStickyFill)
            {
                place.painted = browser::layout::LayoutRect{item.rect.x, item.rect.y, item.rect.width, item.rect.height};
                place.paintedFound = true;
            }
        return place;
    }

    constexpr const char* kStickyStyle =
        "<!DOCTYPE html><style>body { margin: 0; font: 16px sans-serif } .box { position: absolute; left: 20px;"
        " top: 30px; width: 300px; height: 200px; overflow: auto } .tall { height: 2000px }"
        " #t { background: #c00 }</style>";
}

// A sticky box inside a scrolling box sticks to that box's scrollport, not the page's: for its
// place on the page, what the pointer hits and what is painted, and the scroll offset it lands
// at. The places and offsets are a reference browser's figures (getBoundingClientRect(),
// scrollLeft and scrollTop) for the same markup and scroll; this engine's scrollbars overlay the
// content, so only the widths would differ, and they are not compared.
TEST(PageScrollingTests, StickyBoxesHoldAtTheEdgesOfTheirScrollingBox)
{
    const std::string rows = [] {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "<tr><td style='height:30px;padding:0'>row</td></tr>";
        return text;
    }();
    std::string columnRows;
    for (int i = 0; i < 10; ++i)
        columnRows += "<tr><td style='position:sticky;left:0;padding:0'>x</td>"
                      "<td style='padding:0'><div style='width:1500px;height:30px'></div></td></tr>";
    const std::string footer = "<div class=box id=s><div style='height:600px'></div>"
                               "<div id=t style='position:sticky;bottom:0;height:40px'>f</div>"
                               "<div style='height:100px'></div></div>";
    // A footer or a column that sticks at the end of the content it ends.
    const std::string lastFooter = "<div class=box id=s><div style='height:600px'></div>"
                                   "<div id=t style='position:sticky;bottom:0;height:40px'>f</div></div>";
    // The row is as wide as the box: only the items overflow it.
    const std::string lastColumn = "<div class=box id=s><div style='display:flex'>"
                                   "<div style='width:1940px;flex:none;height:100px'></div>"
                                   "<div id=t style='position:sticky;right:0;width:60px;height:100px;flex:none'>c</div>"
                                   "</div></div>";
    const std::string section = "<div class=box id=s><div style='height:400px'>"
                                "<div id=t style='position:sticky;top:0;height:40px'>h</div></div>"
                                "<div class=tall></div></div>";
    struct Case
    {
        const char* what;
        std::string markup;
        float scrollX, scrollY;
        // Where the box's scroll lands: its range holds sticky boxes at their in-flow place.
        float reachedX, reachedY;
        float x, y;
        // Whether the pointer just inside the box's corner hits it (it may stand outside the view).
        bool hits;
    } cases[] = {
        {"a header at top 0",
         "<div class=box id=s><div style='height:50px'></div><div id=t style='position:sticky;top:0;height:40px'>h</div>"
         "<div class=tall></div></div>",
         0, 300, 0, 300, 20, 30, true},
        {"a header at top 10px",
         "<div class=box id=s><div style='height:50px'></div>"
         "<div id=t style='position:sticky;top:10px;height:40px'>h</div><div class=tall></div></div>",
         0, 300, 0, 300, 20, 40, true},
        {"a header not yet reached",
         "<div class=box id=s><div style='height:50px'></div><div id=t style='position:sticky;top:0;height:40px'>h</div>"
         "<div class=tall></div></div>",
         0, 20, 0, 20, 20, 60, true},
        {"a table's th",
         "<div class=box id=s><table style='border-collapse:collapse;border-spacing:0'><thead><tr>"
         "<th id=t style='position:sticky;top:0;height:30px;padding:0'>head</th></tr></thead><tbody>" +
             rows + "</tbody></table></div>",
         0, 300, 0, 300, 20, 30, true},
        {"a first column at left 0",
         "<div class=box id=s><div style='display:flex;width:2000px'>"
         "<div id=t style='position:sticky;left:0;width:60px;height:100px;flex:none'>c</div>"
         "<div style='width:1900px;flex:none;height:100px'></div></div></div>",
         300, 0, 300, 0, 20, 30, true},
        {"a table's first column at left 0",
         "<div class=box id=s><table style='border-collapse:collapse;border-spacing:0'><tbody>"
         "<tr><td id=t style='position:sticky;left:0;width:60px;padding:0'>name</td>"
         "<td style='padding:0'><div style='width:1500px;height:30px'></div></td></tr>" +
             columnRows + "</tbody></table></div>",
         300, 0, 300, 0, 20, 30, true},
        {"a th at top 0 and left 0",
         "<div class=box id=s><table style='border-collapse:collapse;border-spacing:0'><thead><tr>"
         "<th id=t style='position:sticky;top:0;left:0;width:60px;height:30px;padding:0'>corner</th>"
         "<th style='padding:0'><div style='width:1500px;height:30px'></div></th></tr></thead><tbody>" +
             rows + "</tbody></table></div>",
         200, 300, 200, 300, 20, 30, true},
        {"a footer at bottom 0, at the start", footer, 0, 0, 0, 0, 20, 190, true},
        {"a footer at bottom 0, at the end", footer, 0, 10000, 0, 540, 20, 90, true},
        {"in the inner of two scrolling boxes, the inner scrolled",
         "<div class=box id=o style='height:400px'><div style='height:40px'></div>"
         "<div id=s style='height:200px;overflow:auto'><div style='height:30px'></div>"
         "<div id=t style='position:sticky;top:0;height:20px'>n</div><div class=tall></div></div>"
         "<div class=tall></div></div>",
         0, 300, 0, 300, 20, 70, true},
        {"in the inner of two scrolling boxes, the outer scrolled",
         "<div class=box id=s style='height:400px'><div style='height:40px'></div>"
         "<div style='height:200px;overflow:auto'><div style='height:30px'></div>"
         "<div id=t style='position:sticky;top:0;height:20px'>n</div><div class=tall></div></div>"
         "<div class=tall></div></div>",
         0, 100, 0, 100, 20, 0, false},
        {"whose containing block has ended", section, 0, 500, 0, 500, 20, -110, false},
        {"whose containing block is ending", section, 0, 380, 0, 380, 20, 10, false},
        {"in a scrolling box with padding and a border",
         "<div class=box id=s style='padding:10px;border:5px solid'><div style='height:50px'></div>"
         "<div id=t style='position:sticky;top:0;height:40px'>h</div><div class=tall></div></div>",
         0, 300, 0, 300, 35, 45, true},
        {"a last footer at bottom 0, at the start", lastFooter, 0, 0, 0, 0, 20, 190, true},
        {"a last footer at bottom 0, at the end", lastFooter, 0, 10000, 0, 440, 20, 190, true},
        {"a last column at right 0, at the start", lastColumn, 0, 0, 0, 0, 260, 30, true},
        {"a last column at right 0, at the end", lastColumn, 10000, 0, 1700, 0, 260, 30, true},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Page> page = LaidOutPage((std::string(kStickyStyle) + c.markup).c_str());
        const StickyPlace place = StickyAfterScroll(*page, c.scrollX, c.scrollY);
        EXPECT_EQ((core::Vector2<float>{c.reachedX, c.reachedY}), page->BoxScrollOffset(BoxOf(*page, "s"))) << c.what;
        EXPECT_FLOAT_EQ(c.x, place.rect.x) << c.what;
        EXPECT_FLOAT_EQ(c.y, place.rect.y) << c.what;
        if (c.hits)
        {
            const browser::dom::Node* hit = place.hit;
            while (hit != nullptr && hit != ById(*page, "t"))
                hit = hit->parent;
            EXPECT_EQ(ById(*page, "t"), hit) << c.what;
        }
        ASSERT_TRUE(place.paintedFound) << c.what;
        EXPECT_FLOAT_EQ(c.x, place.painted.x) << c.what;
        EXPECT_FLOAT_EQ(c.y, place.painted.y) << c.what;
    }
}
}

namespace page_scrolling_tests
{
// The page's own sticky boxes count at their in-flow place in its document size, wherever the
// scroll has moved them, so a footer or last column that sticks to the view's end can still be
// scrolled to (a footer pulled into the first view left its last 40 px out of reach). A transform
// under or of a sticky box turns about the origin its box has in flow (a scaled footer pulled
// 440 px up counted 440 px lower still, 1500 rather than 1060), and one above it counts as for any
// box. The sizes, scroll positions and places in the view are headless Chromium's figures.
TEST(PageScrollingTests, ThePagesStickyBoxesCountInFlowInTheDocumentSize)
{
    const std::string footer = "<!DOCTYPE html><body style='margin:0'><div style='height:100px'>"
                               "<div style='height:1000px'></div>"
                               "<div id=t style='position:sticky;bottom:0;height:40px'>f</div></div>";
    const std::string column = "<!DOCTYPE html><body style='margin:0'><div style='display:flex'>"
                               "<div style='width:2940px;flex:none;height:100px'></div>"
                               "<div id=t style='position:sticky;right:0;width:60px;height:100px;flex:none'>c</div>"
                               "</div>";
    const std::string start = "<!DOCTYPE html><body style='margin:0'>";
    const std::string scaledFooter =
        start + "<div style='height:1000px'></div>"
                "<div id=t style='position:sticky;bottom:0;height:40px;width:100px;transform:scale(2)'>f</div>";
    const std::string scaledInFooter = start + "<div style='height:1000px'></div>"
                                               "<div id=t style='position:sticky;bottom:0;height:40px'>"
                                               "<div style='height:40px;width:100px;transform:scale(2)'></div></div>";
    const std::string footerInScaled = start + "<div style='transform:scale(2)'><div style='height:1000px'></div>"
                                               "<div id=t style='position:sticky;bottom:0;height:40px'>f</div></div>";
    // Scaled from its corner, and the footer in it about its middle.
    const std::string scaledInScaled =
        start + "<div style='transform:scale(2);transform-origin:0 0;height:1000px'><div style='height:960px'></div>"
                "<div id=t style='position:sticky;bottom:0;height:40px;width:100px;transform:scale(2)'></div></div>";
    const std::string scaledColumn =
        start + "<div style='display:flex'><div style='width:2940px;flex:none;height:100px'></div>"
                "<div id=t style='position:sticky;right:0;width:60px;height:100px;flex:none;transform:scale(2)'>c</div>"
                "</div>";
    struct Case
    {
        const char* what;
        const std::string& markup;
        float scrollX, scrollY;
        float width, height;
        float reachedX, reachedY;
        // Where #t stands in the view.
        float x, y;
    } cases[] = {
        {"a footer at bottom 0, at the start", footer, 0, 0, 800, 1040, 0, 0, 0, 560},
        {"a footer at bottom 0, at the end", footer, 0, 10000, 800, 1040, 0, 440, 0, 560},
        {"a column at right 0, at the start", column, 0, 0, 3000, 600, 0, 0, 740, 0},
        {"a column at right 0, at the end", column, 10000, 0, 3000, 600, 2200, 0, 740, 0},
        {"a scaled footer, at the start", scaledFooter, 0, 0, 800, 1060, 0, 0, -50, 540},
        {"a scaled footer, at the end", scaledFooter, 0, 10000, 800, 1060, 0, 460, -50, 520},
        {"a scaled box in a footer, at the start", scaledInFooter, 0, 0, 800, 1060, 0, 0, 0, 560},
        {"a scaled box in a footer, at the end", scaledInFooter, 0, 10000, 800, 1060, 0, 460, 0, 540},
        {"a footer in a scaled box, at the start", footerInScaled, 0, 0, 1200, 1560, 0, 0, -400, 600},
        {"a footer in a scaled box, at the end", footerInScaled, 10000, 10000, 1200, 1560, 400, 960, -800, 520},
        {"a scaled footer in a scaled box, at the start", scaledInScaled, 0, 0, 1600, 2040, 0, 0, -100, 1080},
        {"a scaled footer in a scaled box, at the end", scaledInScaled, 10000, 10000, 1600, 2040, 800, 1440, -900, 440},
        {"a scaled column at right 0, at the start", scaledColumn, 0, 0, 3030, 600, 0, 0, 710, -50},
        {"a scaled column at right 0, at the end", scaledColumn, 10000, 0, 3030, 600, 2230, 0, 680, -50},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Page> page = LaidOutPage(c.markup.c_str());
        page->layoutCheck = true;
        page->ScrollTo({c.scrollX, c.scrollY});
        // A layout at the scrolled place measures the document again.
        ById(*page, "t")->SetAttribute("title", "1");
        page->Update();
        EXPECT_FLOAT_EQ(c.width, page->documentSize[1]) << c.what;
        EXPECT_FLOAT_EQ(c.height, page->documentSize[2]) << c.what;
        EXPECT_FLOAT_EQ(c.reachedX, page->scrollX) << c.what;
        EXPECT_FLOAT_EQ(c.reachedY, page->scrollY) << c.what;
        const browser::layout::LayoutRect rect = OnPage(*page, "t");
        EXPECT_FLOAT_EQ(c.x, rect.x - page->scrollX) << c.what;
        EXPECT_FLOAT_EQ(c.y, rect.y - page->scrollY) << c.what;
    }
}

// Turns of the wheel over a scrolling box hold its sticky header as a script's scroll does, and
// back at the top it stands in flow again (Chromium: 30 and 80).
TEST(PageScrollingTests, TheWheelHoldsAStickyHeaderInItsScrollingBox)
{
    core::Ptr<Page> page = LaidOutPage((std::string(kStickyStyle) +
                                        "<div class=box id=s><div style='height:50px'></div>"
                                        "<div id=t style='position:sticky;top:0;height:40px'>h</div>"
                                        "<div class=tall></div></div>")
                                           .c_str());
    page->Paint();
    const uint8_t modifiers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(page->Wheel({100, 150}, {0, 60}, modifiers).consumed);
        page->Update();
    }
    EXPECT_EQ((core::Vector2<float>{0, 300}), page->BoxScrollOffset(BoxOf(*page, "s")));
    EXPECT_EQ(0, page->scrollY);
    EXPECT_FLOAT_EQ(30, OnPage(*page, "t").y);
    const browser::dom::Node* hit = page->ElementAtPoint({100, 35}, {0, 0});
    while (hit != nullptr && hit != ById(*page, "t"))
        hit = hit->parent;
    EXPECT_EQ(ById(*page, "t"), hit);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(page->Wheel({100, 150}, {0, -60}, modifiers).consumed);
        page->Update();
    }
    EXPECT_FLOAT_EQ(80, OnPage(*page, "t").y);
}
}

namespace page_scrolling_tests
{
namespace
{
    // The view's pixel at (x, y) as the page paints it now: alpha, blue, green, red.
    uint32_t ViewPixel(Page& page, uint32_t x, uint32_t y)
    {
        const browser::paint::DisplayList list = page.Paint();
        vyr::graphics::Image target(vyr::graphics::PixelFormat::R8G8B8A8, 800, 600);
        std::memset(target.Pixels(), 0xff, target.ByteCount());
        browser::graphics::ImagePainter painter(nullptr, nullptr);
        painter.Paint(list, target, page.scrollX, page.scrollY, nullptr);
        uint32_t pixel = 0;
        std::memcpy(&pixel, target.Pixels() + (uint64_t(y) * 800 + x) * 4, 4);
        return pixel;
    }
}

// A table is no scroll container for overflow auto or scroll, alone or on one axis: it takes
// them as visible, so a sticky header of its own holds at the top of the box it scrolls in, or
// of the view, and what overflows the table is not clipped. Hidden on both axes clips the table
// and makes it the box its header sticks to, which does not move, so the header goes with the
// rows; clip clips and leaves the header to the box outside. Hidden on one axis only takes the
// other as visible, and the pair as visible. The header's figures are a reference browser's
// getBoundingClientRect() after the same scroll.
TEST(PageScrollingTests, AStickyHeaderOfATableWithOverflowHoldsAsInATableWithout)
{
    std::string rows;
    for (int i = 0; i < 40; ++i)
        rows += "<tr><td style='height:30px;padding:0'>row</td></tr>";
    // A block in the last row reaches 100 px below the table: green where it overflows.
    const std::string overflowing = "<tr><td style='padding:0'><div style='position:relative;height:10px'>"
                                    "<div style='position:absolute;left:0;top:10px;width:50px;height:100px;"
                                    "background:#0c0'></div></div></td></tr>";
    struct Case
    {
        const char* overflow;
        // Where the header stands in the view after the scroll, in the box and on the page.
        float yInBox, yOnPage;
        // Whether the table clips what overflows it, and scrolls itself.
        bool clips, scrolls;
    } cases[] = {
        {"overflow:auto", 30, 0, false, false},
        {"overflow:scroll", 30, 0, false, false},
        {"overflow-y:auto", 30, 0, false, false},
        {"overflow-x:scroll", 30, 0, false, false},
        {"overflow:auto hidden", 30, 0, false, false},
        {"overflow-x:hidden", 30, 0, false, false},
        {"overflow:clip hidden", 30, 0, false, false},
        {"overflow:clip", 30, 0, true, false},
        {"overflow:visible", 30, 0, false, false},
        {"overflow:hidden", -270, -540, true, true},
    };
    for (const Case& c : cases)
    {
        const std::string table = std::string("<table id=table style='border-collapse:collapse;border-spacing:0;") +
                                  c.overflow + "'><thead><tr><th id=t style='position:sticky;top:0;height:30px;"
                                  "padding:0'>head</th></tr></thead><tbody>" + rows + overflowing + "</tbody></table>";
        {
            core::Ptr<Page> page = LaidOutPage((std::string(kStickyStyle) + "<div class=box id=s>" + table + "</div>").c_str());
            const StickyPlace place = StickyAfterScroll(*page, 0, 300);
            EXPECT_EQ((core::Vector2<float>{0, 300}), page->BoxScrollOffset(BoxOf(*page, "s"))) << c.overflow;
            EXPECT_FLOAT_EQ(30, place.rect.y + (c.scrolls ? 300 : 0)) << c.overflow;
            EXPECT_FLOAT_EQ(c.yInBox, place.rect.y) << c.overflow;
            ASSERT_TRUE(place.paintedFound) << c.overflow;
            EXPECT_FLOAT_EQ(c.yInBox, place.painted.y) << c.overflow;
            if (!c.scrolls)
            {
                const browser::dom::Node* hit = place.hit;
                while (hit != nullptr && hit != ById(*page, "t"))
                    hit = hit->parent;
                EXPECT_EQ(ById(*page, "t"), hit) << c.overflow;
            }
        }
        {
            core::Ptr<Page> page = LaidOutPage((std::string(kStickyStyle) + "<div style='height:100px'></div>" + table +
                                                "<div class=tall></div>")
                                                   .c_str());
            page->layoutCheck = true;
            page->ScrollTo({0, 640});
            ById(*page, "t")->SetAttribute("title", "1");
            page->Update();
            EXPECT_FLOAT_EQ(640, page->scrollY) << c.overflow;
            EXPECT_FLOAT_EQ(c.yOnPage, OnPage(*page, "t").y - page->scrollY) << c.overflow;
            // The table's own scroll: only a scroll container takes one.
            EXPECT_EQ(c.scrolls, page->SetBoxScrollOffset(ById(*page, "table"), {0, 50})) << c.overflow;
            EXPECT_EQ((core::Vector2<float>{0, c.scrolls ? 50.0f : 0.0f}), page->BoxScrollOffset(BoxOf(*page, "table")))
                << c.overflow;
            page->SetBoxScrollOffset(ById(*page, "table"), {0, 0});
            page->ScrollTo({0, 1000});
            page->Update();
            // The green block overflows the table's bottom by 100 px; 50 px below it.
            const browser::layout::LayoutRect tableRect = OnPage(*page, "table");
            const float below = tableRect.y + tableRect.height + 50 - page->scrollY;
            EXPECT_EQ(c.clips ? 0xffffffffu : 0xff00cc00u, ViewPixel(*page, uint32_t(tableRect.x) + 10, uint32_t(below)))
                << c.overflow;
        }
    }
}
}
