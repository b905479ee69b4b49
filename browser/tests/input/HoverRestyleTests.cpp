// Hover changes that touch paint alone keep the layout and swap the new styles into the boxes:
// what such a page then paints and hit-tests must be what a fresh layout paints.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/page/VisitedLinks.h"
#include "browser/tests/input/RecordingRunner.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using browser::Page;

    // The same items and the same hit regions (shapes, targets), in order.
    ::testing::AssertionResult SamePaint(const browser::paint::DisplayList& kept,
                                         const browser::paint::DisplayList& fresh)
    {
        // Counts are compared first so that the loop below can index both lists with one counter.
        // Without that check a shorter fresh list would be read past its end.
        const auto& a = kept.Items();
        const auto& b = fresh.Items();
        if (a.Count() != b.Count())
            return ::testing::AssertionFailure() << a.Count() << " items kept, " << b.Count() << " laid out afresh";
        for (uint64_t i = 0; i < a.Count(); ++i)
            if (!(a[i] == b[i]))
                return ::testing::AssertionFailure() << "item " << i << " differs";
        // Targets are compared as they stand, not by what they point at. That works because both
        // lists are painted from one page, whose document stays the same between the two paints.
        const auto& ha = kept.HitRegions();
        const auto& hb = fresh.HitRegions();
        if (ha.Count() != hb.Count())
            return ::testing::AssertionFailure() << ha.Count() << " hit regions kept, " << hb.Count() << " afresh";
        for (uint64_t i = 0; i < ha.Count(); ++i)
            if (!(ha[i].shape == hb[i].shape) || ha[i].target != hb[i].target || ha[i].fixed != hb[i].fixed)
                return ::testing::AssertionFailure() << "hit region " << i << " differs";
        return ::testing::AssertionSuccess();
    }

    // A fresh style and layout of the page as it is, painted.
    browser::paint::DisplayList PaintAfresh(Page& page)
    {
        // Without the invalidation the update could leave the kept layout in place, and the caller
        // would compare that layout with itself. The call also changes the page: whatever a test
        // does next starts from a fresh layout, so anything to be read from the kept one must be
        // taken before this runs.
        page.InvalidateLayout();
        page.Update();
        return page.Paint();
    }

    // One row of the table below: the page is made from css and body, the element with the id in
    // hovered is hovered and then left, and the row says which path both changes must take.
    struct HoverCase
    {
        const char* name;
        const char* css;
        const char* body;
        const char* hovered;
        // Whether the change keeps the layout.
        bool keepsLayout;
    };

    // The link holds nested inline elements and has words on both sides. A colour change must
    // therefore reach the inherited text of the b and i elements, while a change of width would
    // move the words after the link.
    const char* const kLinkText = "<p>Words before <a id=t href=#x>the link <b>bold <i>nested</i></b> text</a> and after.</p>";

    // Rows that differ in one declaration show where the line runs. "colour only" keeps the
    // layout, while the same colour with padding-left:5px does not, since the text after the link
    // then has to move. Some rows change only the colour and still expect a layout, because of
    // what surrounds the element: generated content, a first-line rule, a list item or a form
    // control.
    const HoverCase kCases[] = {
        {"colour only", "a{color:blue} a:hover{color:red}", kLinkText, "t", true},
        {"colour and decoration", "a{color:blue;text-decoration:none} a:hover{color:red;text-decoration:underline wavy green}",
         kLinkText, "t", true},
        {"background, border colour, outline, cursor",
         "a{border:1px solid blue} a:hover{background:yellow;border-color:red;outline:3px dotted red;cursor:pointer}",
         kLinkText, "t", true},
        {"colour and padding", "a:hover{color:red;padding-left:5px}", kLinkText, "t", false},
        {"colour and font weight", "a:hover{color:red;font-weight:bold}", kLinkText, "t", false},
        {"display", "a:hover{display:block}", kLinkText, "t", false},
        {"visibility", "a:hover{visibility:hidden}", kLinkText, "t", false},
        {"generated content appears", "a:hover::before{content:'>'}", kLinkText, "t", false},
        {"generated content kept", "a::after{content:'!'} a:hover{color:red}", kLinkText, "t", false},
        {"first line", "p::first-line{color:green} a:hover{color:red}", kLinkText, "t", false},
        {"inline across lines", "p{width:60px} a:hover{color:red;text-decoration:underline}", kLinkText, "t", true},
        {"in a float", "span{float:left;width:80px} a:hover{color:red}",
         "<p><span>Float <a id=t href=#x>link in it</a> text</span>after</p>", "t", true},
        {"in a table cell", "a:hover{color:red;background:#eee}",
         "<table><tr><td>cell <a id=t href=#x>link</a></td><td>other</td></tr></table>", "t", true},
        {"in a flex item", "div{display:flex} a:hover{color:red}",
         "<div><span>item <a id=t href=#x>link</a></span><a href=#y>item link</a></div>", "t", true},
        {"in an inline block", "span{display:inline-block} a:hover{color:red}",
         "<p>text <span>block <a id=t href=#x>link</a></span> text</p>", "t", true},
        {"ancestor hover", "div:hover a{color:red} div:hover{outline:1px solid}",
         "<div id=d><p>one <a href=#x>link</a></p><p>two <a href=#y>other</a></p></div>", "d", true},
        {"ancestor hover with a layout change", "div:hover a{color:red;margin-left:2px}",
         "<div id=d><p>one <a href=#x>link</a></p></div>", "d", false},
        {"list item", "li:hover{color:red}", "<ul><li id=t>item</li></ul>", "t", false},
        {"form control", "input:hover{color:red}", "<p><input id=t value=text></p>", "t", false},
        {"shared style", "a:hover{color:red}", "<p><a href=#x>first</a> <a id=t href=#y>second</a> <a href=#z>third</a></p>",
         "t", true},
    };

    TEST(HoverRestyleTests, PaintOnlyChangesKeepTheLayoutAndPaintAsAFreshLayout)
    {
        // Without a script runner, and with one, whose deep stack the layout then runs on.
        for (const bool withRunner : {false, true})
        {
            // Each row gets a page of its own, so no hover state or style is carried from one row
            // to the next.
            for (const HoverCase& test : kCases)
            {
                SCOPED_TRACE(test.name);
                SCOPED_TRACE(withRunner ? "with a script runner" : "without a script runner");
                input_tests::RunnerPage fixture(test.css, core::StringView(test.body), withRunner);
                Page& page = *fixture.page;
                // Hovered, then left: both directions, each from the state the other left.
                for (int step = 0; step < 2; ++step)
                {
                    SCOPED_TRACE(step == 0 ? "hovered" : "left");
                    // The counter belongs to the page and goes on counting through both steps, so
                    // each step takes its own starting value and checks the difference.
                    const uint64_t before = page.paintOnlyRestyles;
                    browser::SetHoverOrActive(&page, step == 0 ? fixture.ById(test.hovered) : nullptr, 0);
                    page.Update();
                    // This has to be painted before PaintAfresh runs, as that replaces the layout
                    // under test. The list is held by value and so outlives the second paint.
                    const browser::paint::DisplayList kept = page.Paint();
                    // One hover change counts once however many elements it restyles: in "ancestor
                    // hover" two links and the div change, and the difference is still 1. A row
                    // that needs a layout must leave the counter alone.
                    EXPECT_EQ(page.paintOnlyRestyles - before, test.keepsLayout ? 1u : 0u);
                    EXPECT_TRUE(SamePaint(kept, PaintAfresh(page)));
                }
            }
        }
    }

    // Attribute changes, alone or followed by a hover, are made before a single update. The rows
    // check that one change needing the full path takes the hover beside it along.
    TEST(HoverRestyleTests, ChangesOtherThanHoverAndClassesTakeTheFullPath)
    {
        // Layout may read any attribute but a class itself, whatever the style says of it.
        const struct
        {
            const char* name;
            // The id of the element whose attribute is set. It may differ from the hovered one,
            // which shows that the choice of path is made for the page's pending changes together.
            const char* changed;
            const char* attribute;
            const char* value;
            // Null where the row makes no hover, only the attribute change.
            const char* hovered;
            bool keepsLayout;
        } cases[] = {
            {"class", "t", "class", "on", nullptr, true},
            {"another attribute", "s", "title", "on", nullptr, false},
            {"hover after another attribute", "s", "title", "x", "t", false},
            {"hover after a class", "s", "class", "x", "t", true},
        };
        // The value "x" used by two rows matches none of these rules. Setting title to "x" thus
        // changes no style, yet the hover after it is expected to lose the kept path, while
        // setting class to "x" leaves that path open.
        const char* css = ".on{color:red} [title=on]{color:green} a:hover{color:red}";
        const char* body = "<p>text <a id=t href=#x>link</a> <span id=s>span</span></p>";
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            input_tests::RunnerPage fixture(css, core::StringView(body), false);
            Page& page = *fixture.page;
            const uint64_t before = page.paintOnlyRestyles;
            fixture.ById(test.changed)->SetAttribute(test.attribute, test.value);
            if (test.hovered != nullptr)
                browser::SetHoverOrActive(&page, fixture.ById(test.hovered), 0);
            page.Update();
            const browser::paint::DisplayList kept = page.Paint();
            // For "hover after a class" the class change and the hover together add 1, not 2.
            EXPECT_EQ(page.paintOnlyRestyles - before, test.keepsLayout ? 1u : 0u);
            EXPECT_TRUE(SamePaint(kept, PaintAfresh(page)));
        }
    }

    // Five links are hovered in turn before one update, and the counters show which work was done.
    // The page has 400 paragraphs, so the links used, l100 to l104, lie well inside it.
    TEST(HoverRestyleTests, ALinkOfALongPageIsHoveredWithoutLayingItOut)
    {
        std::string html = "<!DOCTYPE html><body>";
        for (int i = 0; i < 400; ++i)
            html += "<p>Some text <a id=l" + std::to_string(i) + " href=#x>link " + std::to_string(i) +
                    "</a> and <code>code()</code> more words.</p>";
        input_tests::RunnerPage fixture("a{color:blue;text-decoration:none} a:hover{color:red;text-decoration:underline}",
                                        core::StringView(html.data(), html.data() + html.size()), false);
        Page& page = *fixture.page;
        // All three values are taken after the page is made and before the first hover, so the
        // work of loading it does not show in the comparisons below.
        const uint64_t generation = page.layoutGeneration;
        const uint32_t built = page.builtGeneration;
        const uint64_t before = page.paintOnlyRestyles;
        // From the second call on, two links change: moving from l100 to l101 takes the hover
        // style off the first and puts it on the second.
        for (int i = 0; i < 5; ++i)
            browser::SetHoverOrActive(&page, fixture.ById(("l" + std::to_string(100 + i)).c_str()), 0);
        page.Update();
        // The count is 5 although the update runs once, so it follows the hover changes and not
        // the updates. A move that restyles both the old and the new link counts as one.
        EXPECT_EQ(page.paintOnlyRestyles - before, 5u);
        // No box tree was built for them.
        EXPECT_EQ(page.builtGeneration, built);
        // Each change asks for a paint.
        EXPECT_GT(page.layoutGeneration, generation);
        const browser::paint::DisplayList kept = page.Paint();
        EXPECT_TRUE(SamePaint(kept, PaintAfresh(page)));
    }

    // Hit testing right after a hover (as the window's next move and its status line do): after a
    // paint-only swap the last paint's hit regions still answer, without painting the page again;
    // after a hover that moves boxes the page is painted again first. Either way each point of the
    // line answers as after a fresh layout.
    TEST(HoverRestyleTests, HitTestingAfterAPaintOnlyHoverPaintsNothing)
    {
        const struct
        {
            const char* name;
            const char* css;
            bool keepsLayout;
        } cases[] = {
            {"colour and outline", "a:hover{color:red;outline:2px solid blue;background:yellow}", true},
            {"padding", "a:hover{color:red;padding-left:40px}", false},
        };
        // With the margins of the body and the paragraph at zero the line of text starts at the
        // top of the page, so a y of 8 falls within it.
        const char* body = "<body style=margin:0><p style=margin:0><a id=t href=#x>first</a> <a id=u href=#y>second</a> "
                           "words after</p></body>";
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            input_tests::RunnerPage fixture(test.css, core::StringView(body), false);
            Page& page = *fixture.page;
            const uint64_t before = page.paintOnlyRestyles;
            browser::SetHoverOrActive(&page, fixture.ById("t"), 0);
            page.Update();
            EXPECT_EQ(page.paintOnlyRestyles - before, test.keepsLayout ? 1u : 0u);
            // The test rests on this: the hover must have left the page waiting for a paint. Were
            // the two generations equal already, the check after the hit tests could not tell
            // whether hit testing had painted. It is an assertion that ends the test, since what
            // follows would mean nothing.
            ASSERT_NE(page.paintedGeneration, page.layoutGeneration);
            std::vector<browser::dom::Node*> hits;
            // The points are tested before any call to Paint, which would bring the hit regions up
            // to date by itself. Steps of 4 from 0 up to 296 give 75 points along the line.
            for (float x = 0; x < 300; x += 4)
                hits.push_back(page.ElementAtPoint({x, 8}, {0, 0}));
            // Painted again only for the hover that moved boxes.
            EXPECT_EQ(page.paintedGeneration == page.layoutGeneration, !test.keepsLayout);
            // The returned list is dropped; the call is made for its effect on the page, so that
            // the second round of hit tests is answered from a fresh layout and paint.
            PaintAfresh(page);
            int index = 0;
            // The loop must visit the same x values in the same order as the first one, because
            // index pairs each answer with its point.
            for (float x = 0; x < 300; x += 4)
                EXPECT_EQ(hits[index++], page.ElementAtPoint({x, 8}, {0, 0})) << "at " << x;
            // Two rounds that both missed the links would agree as well, so this makes sure the
            // line was really hit. The text inside the link is what a point finds, hence the
            // search for the first child of "u" and not for "u" itself.
            EXPECT_NE(std::find(hits.begin(), hits.end(), fixture.ById("u")->FirstChild()), hits.end())
                << "the second link was not hit";
        }
    }

    // The top left 200 by 60 pixels the list draws (a picture's items name its tree, which a fresh
    // layout makes anew: lists with pictures are compared by what they draw).
    std::string Pixels(const browser::paint::DisplayList& list)
    {
        vyr::graphics::Image target(vyr::graphics::PixelFormat::R8G8B8A8, 200, 60);
        // Setting every byte to 0xff makes each pixel opaque white. Both pictures then start from
        // the same backdrop, and places the list does not draw on compare equal.
        std::memset(target.Pixels(), 0xff, target.ByteCount());
        browser::graphics::ImagePainter painter(nullptr, nullptr);
        painter.Paint(list, target, 0, 0, nullptr);
        // The length is passed because pixel data contains zero bytes: pure blue is 0, 0, 255,
        // 255. A string made from the pointer alone would end at the first of them, and the
        // comparison would cover almost nothing.
        return std::string(reinterpret_cast<const char*>(target.Pixels()), target.ByteCount());
    }

    // A page with inline SVG pictures (icons beside links, as documentation pages have): a hover
    // elsewhere keeps a picture's tree, so the box tree is kept too; a hover that restyles a
    // picture's own elements, or one beside a picture whose references may show elements styled
    // alone, draws it as a fresh layout does.
    TEST(HoverRestyleTests, InlinePicturesBesideAHoveredLinkKeepTheBoxTree)
    {
        // The fill is a presentation attribute, which a style rule overrides. That lets
        // rect:hover{fill:red} turn the blue square red.
        const char* const icon = "<svg width=20 height=20><rect id=r width=20 height=20 fill=blue /></svg>";
        // The rect within defs is not drawn in its own place; the use element draws it and hands
        // down its fill. A change of the fill on use therefore shows on an element that stands
        // elsewhere in the tree.
        const char* const referring = "<svg width=20 height=20><defs><rect id=d width=20 height=20 /></defs>"
                                      "<use href=#d fill=blue /></svg>";
        const struct
        {
            const char* name;
            const char* css;
            const char* picture;
            // "svg" for the picture's root.
            const char* hovered;
            // Only true is checked, against the box tree's generation. False makes no claim about
            // that counter; such a row is held to its pixels alone.
            bool keepsBoxes;
        } cases[] = {
            {"a link beside a picture", "a:hover{color:red}", icon, "t", true},
            {"a link beside a picture with references", "a:hover{color:red}", referring, "t", false},
            {"the picture's own element", "rect:hover{fill:red}", icon, "r", false},
            {"the picture's root", "svg:hover rect{fill:red}", icon, "svg", false},
            {"a referring picture's root", "svg:hover use{fill:red}", referring, "svg", false},
        };
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            // The span opens directly before the picture, with no space between them. The lookup
            // of the picture's root relies on this, since a space would become a text node and be
            // the span's first child.
            std::string html = "<body style=margin:0><p style=margin:0><a id=t href=#x>link</a> <span id=s>";
            html += test.picture;
            html += "</span></p><p>after <a href=#y>other</a></p>";
            input_tests::RunnerPage fixture(test.css, core::StringView(html.data(), html.data() + html.size()), false);
            Page& page = *fixture.page;
            // The svg element has no id, so it is reached through the span around it. The cast
            // holds because the first child of that span is the svg element in every row.
            browser::dom::Element* hovered = std::strcmp(test.hovered, "svg") == 0
                                                 ? static_cast<browser::dom::Element*>(fixture.ById("s")->FirstChild())
                                                 : fixture.ById(test.hovered);
            ASSERT_NE(hovered, nullptr);
            // Both steps' pictures are kept so that they can be compared with each other after the
            // loop.
            std::string shown[2];
            for (int step = 0; step < 2; ++step)
            {
                SCOPED_TRACE(step == 0 ? "hovered" : "left");
                // Read again in each step, because the fresh layout at the end of the first step
                // builds the boxes anew and would otherwise be blamed on the second hover change.
                const uint32_t built = page.builtGeneration;
                browser::SetHoverOrActive(&page, step == 0 ? hovered : nullptr, 0);
                page.Update();
                shown[step] = Pixels(page.Paint());
                if (test.keepsBoxes)
                {
                    EXPECT_EQ(page.builtGeneration, built) << "the box tree was built again";
                }
                // The strings are compared inside EXPECT_TRUE so that a failure prints the message
                // and not tens of thousands of raw pixel bytes.
                EXPECT_TRUE(shown[step] == Pixels(PaintAfresh(page))) << "it draws otherwise than a fresh layout";
            }
            // Equality with a fresh layout would also hold if the hover changed nothing at all,
            // for example because a rule did not match. The hovered and the left picture must
            // differ for the checks above to mean anything.
            EXPECT_NE(shown[0], shown[1]) << "the hover did not show";
        }
    }

    // Every link counts as visited: a visited link's hover colours come through the visited style.
    struct AllVisited : browser::VisitedLinks
    {
        // The address is ignored and marking stores nothing, so the answer cannot change in the
        // course of a test.
        bool IsVisited(core::StringView) override { return true; }
        void MarkVisited(core::StringView) override {}
    };

    TEST(HoverRestyleTests, AVisitedLinkHoveredPaintsAsAFreshLayout)
    {
        // The page is given the address of this local object. It is declared before the fixture
        // and so is destroyed after it, and the page's pointer is cleared at the end of the test
        // as well.
        AllVisited history;
        // For a hovered link two rules set the outline colour. a:visited:hover has one more
        // pseudo-class than a:hover and wins although it comes first, so the outline is red and
        // not blue, and its width and style come from the other rule.
        input_tests::RunnerPage fixture("a:visited{color:purple} a:visited:hover{color:green;outline-color:red} "
                                        "a:hover{outline:1px solid blue;text-decoration:underline}",
                                        core::StringView(kLinkText), false);
        Page& page = *fixture.page;
        page.visitedLinks = &history;
        // The history is set on a page that already exists, so the page is styled again before the
        // first hover. Otherwise the first step would mix the hover with the change from unvisited
        // to visited.
        page.InvalidateLayout();
        page.Update();
        page.Paint();
        for (int step = 0; step < 2; ++step)
        {
            SCOPED_TRACE(step == 0 ? "hovered" : "left");
            const uint64_t before = page.paintOnlyRestyles;
            browser::SetHoverOrActive(&page, step == 0 ? fixture.ById("t") : nullptr, 0);
            page.Update();
            const browser::paint::DisplayList kept = page.Paint();
            EXPECT_EQ(page.paintOnlyRestyles - before, 1u);
            EXPECT_TRUE(SamePaint(kept, PaintAfresh(page)));
        }
        page.visitedLinks = nullptr;
    }

    // A hovered ancestor recolours every paragraph below it: kept while the run restyles a bounded
    // number of records, laid out afresh past that; painted as a fresh layout either way.
    TEST(HoverRestyleTests, AnAncestorRecolouringManyBlocks)
    {
        const struct
        {
            // Each paragraph brings three elements, so with the div the rows have 901 and 9001
            // elements. The point where the page gives up the kept path lies between the two
            // sizes; moving it past either one changes what a row must expect.
            int paragraphs;
            bool keepsLayout;
        } cases[] = {{300, true}, {3000, false}};
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.paragraphs);
            std::string html = "<div id=d>";
            for (int i = 0; i < test.paragraphs; ++i)
                html += "<p>text <a href=#x>link</a> <b>more</b></p>";
            html += "</div>";
            // The green reaches the paragraphs and the b elements by inheritance, whereas the
            // links get red from a rule of their own. Both ways of recolouring a descendant are
            // thus covered by one hover.
            input_tests::RunnerPage fixture("div:hover{color:green;background:#eee} div:hover a{color:red}",
                                            core::StringView(html.data(), html.data() + html.size()), false);
            Page& page = *fixture.page;
            for (int step = 0; step < 2; ++step)
            {
                const uint64_t before = page.paintOnlyRestyles;
                browser::SetHoverOrActive(&page, step == 0 ? fixture.ById("d") : nullptr, 0);
                page.Update();
                const browser::paint::DisplayList kept = page.Paint();
                EXPECT_EQ(page.paintOnlyRestyles - before, test.keepsLayout ? 1u : 0u);
                EXPECT_TRUE(SamePaint(kept, PaintAfresh(page)));
            }
        }
    }

    // Random hover rules over random structures, each compared with a fresh layout both ways: the
    // declarations mix paint-only ones with ones that layout, box building or pictures read.
    TEST(HoverRestyleTests, RandomHoverRulesPaintAsAFreshLayout)
    {
        // No expected path is noted for these, unlike in the tables above. The test compares the
        // results alone, so a new declaration can be added without deciding which path it takes.
        static const char* const declarations[] = {
            "color:red", "background:yellow", "background-color:#0f0", "text-decoration:underline",
            "text-decoration-color:blue", "text-decoration-style:wavy", "text-decoration-line:line-through",
            "outline:2px solid red", "outline-color:green", "outline-width:5px", "border-color:red", "cursor:pointer",
            "caret-color:red", "background:linear-gradient(red,blue)", "background-image:none",
            "background-position:3px 4px", "accent-color:red",
            "padding:3px", "font-weight:bold", "font-size:20px", "display:block", "display:none",
            "visibility:hidden", "position:relative;left:3px", "letter-spacing:2px", "border:3px solid",
            "float:left", "background:url(missing.png)", "opacity:0.5", "transform:rotate(1deg)",
            "text-decoration-thickness:4px", "text-underline-offset:3px", "white-space:nowrap",
            "border-style:dashed", "outline-offset:4px", "list-style-type:square",
        };
        // The css applies with and without the hover, and the random rule is added after it. The
        // subject has to begin with the exact text of hovered, because the rule is built by
        // skipping that many characters of it.
        struct Structure
        {
            const char* css;
            const char* body;
            const char* hovered;
            const char* subject;
        };
        static const Structure structures[] = {
            {"", "<p>a <a id=t href=#x>link <b>bold</b></a> c</p>", "#t", "#t"},
            {"", "<p>a <a id=t href=#x>link <b>bold <i>it</i></b></a> c</p>", "#t", "#t *"},
            {"p{width:50px}", "<p>words <a id=t href=#x>a link that wraps over lines</a> after</p>", "#t", "#t"},
            {"span{float:right;width:90px}", "<p><span>in <a id=t href=#x>a float</a></span> text</p>", "#t", "#t"},
            {"", "<table><tr><td>a <a id=t href=#x>cell</a></td></tr></table>", "#t", "#t"},
            {"div{display:flex}", "<div><span>x <a id=t href=#x>flex</a></span><a href=#y>two</a></div>", "#t", "#t"},
            {"div{display:grid;grid-template-columns:1fr 1fr}", "<div><a id=t href=#x>grid</a><span>b</span></div>", "#t", "#t"},
            {"span{display:inline-block}", "<p>x <span>y <a id=t href=#x>block</a></span></p>", "#t", "#t"},
            {"p::first-line{color:green}", "<p><a id=t href=#x>first</a> line text</p>", "#t", "#t"},
            {"", "<p><a id=t href=#x>gen</a></p>", "#t", "#t::before"},
            {"a::after{content:'!'}", "<p><a id=t href=#x>after</a></p>", "#t", "#t"},
            {"", "<div id=t><p>one <a href=#x>x</a></p><p>two <a href=#y>y</a></p></div>", "#t", "#t a"},
            {"a{border:1px solid blue}", "<p><a id=t href=#x>bordered</a> <a href=#y>same style</a></p>", "#t", "#t"},
            {"", "<ul><li id=t>item <a href=#x>x</a></li></ul>", "#t", "#t"},
            {"", "<p>x <span id=t>in <a href=#x>span</a> text</span></p>", "#t", "#t"},
            {"a{position:relative}", "<p><a id=t href=#x>positioned</a></p>", "#t", "#t"},
            {"", "<p>a <a id=t href=#x>block <div>in</div> inline</a> b</p>", "#t", "#t"},
            {"", "<p><input id=t value=v> text</p>", "#t", "#t"},
            {"", "<table id=t><caption>cap</caption><tr><td>cell <a href=#x>x</a></td></tr></table>", "#t", "#t"},
            {"div{display:flex}", "<div id=t><span>a</span>b <a href=#x>c</a></div>", "#t", "#t *"},
            {"a{position:absolute;top:30px}", "<p>text <a id=t href=#x>absolute</a></p>", "#t", "#t"},
            {"a{position:sticky;top:0}", "<p>text <a id=t href=#x>sticky</a></p><div style=height:900px></div>", "#t", "#t"},
            {"p::first-letter{color:blue}", "<p id=t>Letter <a href=#x>x</a></p>", "#t", "#t"},
            {"", "<p><a id=t href=#x><img alt=picture width=10 height=10> text</a></p>", "#t", "#t"},
            {"", "<div><span id=t>x <a href=#x>y</a></span></div>", "#t", "#t a"},
        };
        // The fixed start makes every run go through the same 160 rounds, so a failing round comes
        // back on the next run. Adding or removing a declaration or a structure changes which
        // rounds are drawn.
        uint32_t seed = 146;
        // The multiplication wraps at 32 bits, which is well defined for an unsigned type. The low
        // 8 bits are dropped because they repeat after short periods in such a generator. The
        // result runs from 0 to bound - 1, so bound must not be zero.
        const auto next = [&seed](uint32_t bound) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % bound;
        };
        uint64_t kept = 0;
        for (int round = 0; round < 160; ++round)
        {
            const Structure& structure = structures[next(sizeof structures / sizeof structures[0])];
            // The hover goes on the hovered element and not on the end of the selector. With "#t"
            // and "#t *" the two characters of "#t" are skipped, which leaves " *" and gives
            // "#t:hover *"; "#t::before" becomes "#t:hover::before" in the same way.
            std::string rule = structure.subject;
            // The hovered element's own rule, or one for what it contains.
            if (std::string(structure.subject) == structure.hovered)
                rule = std::string(structure.hovered) + ":hover";
            else
                rule = std::string(structure.hovered) + ":hover" + (structure.subject + std::strlen(structure.hovered));
            rule += "{";
            // A ::before without content makes no box, and the declarations drawn for it would
            // have nothing to act on.
            if (rule.find("::before") != std::string::npos)
                rule += "content:'>';";
            // One to three declarations are drawn, and the same one may come up twice. Where two
            // set the same property the later one wins, as in any rule.
            const uint32_t count = 1 + next(3);
            for (uint32_t i = 0; i < count; ++i)
                rule += std::string(declarations[next(sizeof declarations / sizeof declarations[0])]) + ";";
            rule += "}";
            const std::string css = std::string(structure.css) + " " + rule;
            // The trace holds the whole stylesheet and body, enough to repeat a failing round
            // alone.
            SCOPED_TRACE(css + " over " + structure.body);
            input_tests::RunnerPage fixture(css.c_str(), core::StringView(structure.body), false);
            Page& page = *fixture.page;
            for (int step = 0; step < 2; ++step)
            {
                const uint64_t before = page.paintOnlyRestyles;
                browser::SetHoverOrActive(&page, step == 0 ? fixture.ById("t") : nullptr, 0);
                page.Update();
                // Hit tested before the next paint, as the window's next move is.
                std::vector<browser::dom::Node*> hits;
                // The grid has 15 rows and 38 columns, 570 points in all. Y runs from 2 to 114 and
                // x from 2 to 298.
                for (float y = 2; y < 120; y += 8)
                    for (float x = 2; x < 300; x += 8)
                        hits.push_back(page.ElementAtPoint({x, y}, {0, 0}));
                const browser::paint::DisplayList list = page.Paint();
                kept += page.paintOnlyRestyles - before;
                // The first difference ends the whole test, as the rounds after it would only bury
                // the one to look at.
                ASSERT_TRUE(SamePaint(list, PaintAfresh(page)));
                // The index runs on over both loops below, which must keep the bounds and the
                // order of the loops that filled hits.
                uint64_t index = 0;
                for (float y = 2; y < 120; y += 8)
                    for (float x = 2; x < 300; x += 8)
                        ASSERT_EQ(hits[index++], page.ElementAtPoint({x, y}, {0, 0})) << "at " << x << ", " << y;
            }
        }
        // The rounds reach the kept path, not only the full one.
        EXPECT_GT(kept, 0u);
    }
}
