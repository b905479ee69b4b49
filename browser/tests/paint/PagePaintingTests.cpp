// Painting a page: the view painter on a page's own display list, the page's paint fence, and the
// sources through which style and the paint phase ask the page about visited links, font metrics
// and child frames.

#include "browser/Page.h"
#include "browser/page/PageSources.h"
#include "browser/page/PaintFence.h"
#include "browser/page/VisitedLinks.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/page/ViewPainter.h"
#include "browser/layout/FixedTextMeasurer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace browser
{
    namespace page_painting_tests
    {
    namespace
    {
        // Copies the four bytes of one pixel out of its row, since the row is addressed in bytes
        // and x * 4 needs no alignment this way. Red ends up in the low byte, so CSS #0000ff reads
        // as 0xffff0000. There is no bounds check: x and y must lie inside the image.
        uint32_t PagePixel(const vyr::graphics::Image& image, unsigned x, unsigned y)
        {
            uint32_t pixel;
            std::memcpy(&pixel, image.Row(y) + x * 4, 4);
            return pixel;
        }

        // Walks the document in tree order and returns the first element whose id matches, so a
        // duplicate id later in the tree is ignored. Child frames have documents of their own and
        // are looked up with their own Page. The nodeType check must stay ahead of the cast.
        dom::Element* PageElementById(Page& page, core::StringView id)
        {
            for (dom::Node* node = page.document.Get(); node != nullptr; node = node->NextInTree(page.document.Get()))
                if (node->nodeType == dom::ElementNodeType &&
                    static_cast<dom::Element*>(node)->GetAttribute("id").Equals(id))
                    return static_cast<dom::Element*>(node);
            return nullptr;
        }

        // Records the page's current display list and stamps it with the painter's generation at
        // that moment. Changes made to the page afterwards need a new recording before they can
        // show.
        core::RCPtr<graphics::SharedList> RecordPage(Page& page, const graphics::ViewPainter& painter)
        {
            core::RCPtr<graphics::SharedList> holder = graphics::SharedList::Make();
            holder->list = page.Paint();
            holder->painterGeneration = painter.Generation();
            return holder;
        }

        // Keeps the paint thread busy until opened, so that a posted job stays outstanding.
        struct PageWorkerGate
        {
            // The posted job reads this flag through the captured this pointer, so the gate has to
            // outlive that job.
            std::atomic<bool> open{false};
            explicit PageWorkerGate(graphics::PaintThread::Worker& worker)
            {
                worker.Post([this] {
                    while (!open.load())
                        std::this_thread::yield();
                });
            }
        };

        // Answers yes to whatever it is asked. An expected "not visited" therefore has to come
        // from the page's own checks or from having no store, and asked tells which address got
        // through.
        struct RecordingVisitedLinks : VisitedLinks
        {
            core::String asked;
            bool IsVisited(core::StringView url) override
            {
                asked = core::String(url);
                return true;
            }
            void MarkVisited(core::StringView) override {}
        };
    }

    TEST(PagePaintingTests, APageIsPaintedFromItsOwnDisplayList)
    {
        // Declaration order matters: locals are destroyed in reverse, so the page goes first while
        // the fence it points to still exists, then the painter, then the worker that the painter
        // uses.
        graphics::PaintThread::Worker worker;
        graphics::ViewPainter painter(worker, nullptr, nullptr);
        Page page;
        page.paintFence = &painter;
        page.SetViewportSize(40, 30);
        page.LoadHTML("<body style='margin:0'><div style='margin-left:10px;width:20px;height:10px;"
                      "background:#0000ff'></div>");
        page.Update();
        // Begin hands the job to the paint thread, so Wait has to come before the image is read.
        // The size matches the viewport and 0xffffffff is the white view colour.
        ASSERT_TRUE(painter.Begin(&page, RecordPage(page, painter), 40, 30, 0xffffffffu, {}, nullptr));
        painter.Wait();
        ASSERT_TRUE(painter.HasContent());
        const vyr::graphics::Image& image = painter.CurrentImage();
        ASSERT_EQ(image.Width(), 40u);
        // The box spans x 10 to 29 and y 0 to 9. These two probes are its opposite corners; the
        // next three lie one pixel outside its left, right and bottom edges.
        EXPECT_EQ(PagePixel(image, 10, 0), 0xffff0000u);
        EXPECT_EQ(PagePixel(image, 29, 9), 0xffff0000u);
        EXPECT_EQ(PagePixel(image, 9, 5), 0xffffffffu);
        EXPECT_EQ(PagePixel(image, 30, 5), 0xffffffffu);
        EXPECT_EQ(PagePixel(image, 15, 10), 0xffffffffu);

        // Scrolled by 5 CSS pixels, the box's last five rows are at the top.
        ASSERT_TRUE(painter.Begin(&page, RecordPage(page, painter), 40, 30, 0xffffffffu, {0, 5}, nullptr));
        painter.Wait();
        // View row 4 shows page row 9, the box's last; view row 5 shows page row 10, which is
        // already white.
        EXPECT_EQ(PagePixel(painter.CurrentImage(), 15, 4), 0xffff0000u);
        EXPECT_EQ(PagePixel(painter.CurrentImage(), 15, 5), 0xffffffffu);
    }

    TEST(PagePaintingTests, APageWaitsOnItsTopPagesFenceBeforeItDropsADocument)
    {
        graphics::PaintThread::Worker worker;
        graphics::ViewPainter painter(worker, nullptr, nullptr);
        // Held by pointer so that the last case can destroy the page while a paint is outstanding.
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->paintFence = &painter;
        page->LoadHTML("<p>first</p>");
        page->Update();
        // The fence is set on the top page alone. When the child loads a document, it has to find
        // the fence through its parent.
        Page& child = page->AddChildFrame(nullptr);

        // The order of the cases is fixed: the child reference dangles once the top page loads a
        // new document, so its case comes first, and nothing can follow the destruction of the
        // page.
        struct Case
        {
            const char* name;
            int drop; // 0 a new document, 1 a child frame's new document, 2 the page destroyed
        } cases[] = {{"child frame's document", 1}, {"new document (the child frame goes too)", 0},
                     {"page destroyed", 2}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const uint32_t generation = painter.Generation();
            // This reference keeps the list alive after the page is gone, so it can still be
            // compared below.
            core::RCPtr<graphics::SharedList> held = RecordPage(*page, painter);
            std::thread opener;
            {
                // The gate is posted before the paint, which then queues behind it and is still
                // outstanding when the document is dropped.
                PageWorkerGate gate(worker);
                ASSERT_TRUE(painter.Begin(page.Get(), held, 8, 8, 0xffffffffu, {}, nullptr));
                // A second paint is refused while the first has not finished.
                EXPECT_FALSE(painter.Begin(page.Get(), held, 8, 8, 0xffffffffu, {}, nullptr));
                // Another thread opens the gate because this one blocks inside the load or the
                // reset until the paint is done. Opening it here after that call would deadlock.
                opener = std::thread([&gate] { gate.open.store(true); });
                if (c.drop == 0)
                    page->LoadHTML("<p>next</p>");
                else if (c.drop == 1)
                    child.LoadHTML("<p>framed</p>");
                else
                    page.Reset();
                // Joined inside the block because the thread refers to the gate, which dies at the
                // closing brace.
                opener.join();
            }
            // The wait ended with the job: its image is current, and the held list no longer counts
            // as what the view shows.
            EXPECT_TRUE(painter.HasContent());
            EXPECT_NE(painter.Generation(), generation);
            EXPECT_FALSE(painter.SameList(nullptr, held.Get(), held.Get()));
            if (!page)
                break;
        }
    }

    TEST(PagePaintingTests, LinksAreVisitedByTheirAddressResolvedAgainstTheirFramesBase)
    {
        RecordingVisitedLinks store;
        Page top;
        top.LoadHTML("<a id=plain>no href</a><link id=sheet href=x>");
        Page& child = top.AddChildFrame(nullptr);
        // The href carries a leading space and a trailing tab, which must be stripped before it is
        // resolved against the base element. The area's "/map" keeps the base's host but drops its
        // "/dir/" path.
        child.LoadHTML("<base href='http://b.example/dir/'><a id=rel href=' page.html\t'>b</a>"
                       "<area id=spot href='/map'>");

        struct Case
        {
            Page* page;
            const char* id;
            bool withStore;
            bool expected;
            const char* asked;
        } cases[] = {
            {&child, "rel", true, true, "http://b.example/dir/page.html"},
            {&child, "spot", true, true, "http://b.example/map"},
            {&top, "plain", true, false, ""},
            {&top, "sheet", true, false, ""},
            {&child, "rel", false, false, ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.id);
            // The store is set on the top page even when the element belongs to the child, so the
            // child's lookups have to reach it from there.
            top.visitedLinks = c.withStore ? &store : nullptr;
            // Cleared for each case, so that an empty string afterwards means the store was not
            // asked this time.
            store.asked = core::String();
            dom::Element* element = PageElementById(*c.page, c.id);
            ASSERT_NE(element, nullptr);
            Page::LinkHistory history(c.page);
            EXPECT_EQ(history.IsVisited(element), c.expected);
            EXPECT_EQ(store.asked.View(), core::StringView(c.asked));
        }
    }

    TEST(PagePaintingTests, RelativeUnitsAreMeasuredWithThePagesMeasurer)
    {
        layout::FixedTextMeasurer measurer;
        core::Ptr<style::FontMetricsSource> source = MakeMeasuredXHeight(&measurer);
        style::ComputedStyle styleOf20;
        styleOf20.fontSize = 20;
        style::ComputedStyle styleOf0;
        styleOf0.fontSize = 0;
        const style::LengthContext context{};
        struct Case
        {
            uint8_t slot;
            float expected;
        } cases[] = {{1, 10}, {2, 10}, {3, 10}, {4, 24}, {5, 16}};
        // At font size 20 the expected values are 0.5, 1.2 and 0.8 times the size: 10, 24 and 16.
        // At size 0 each slot must give exactly 0, which is distinct from the negative answer for
        // a missing measurer.
        for (const Case& c : cases)
        {
            // The cast makes a failure print the slot as a number, since a uint8_t would be
            // streamed as a character.
            EXPECT_FLOAT_EQ(source->Measure(c.slot, styleOf20, context), c.expected) << int(c.slot);
            EXPECT_FLOAT_EQ(source->Measure(c.slot, styleOf0, context), 0) << int(c.slot);
        }
        EXPECT_LT(MakeMeasuredXHeight(nullptr)->Measure(1, styleOf20, context), 0);
    }

    TEST(PagePaintingTests, ATranslucentCanvasColourIsPaintedOnceOverTheViewsColour)
    {
        // The view is filled with the canvas colour over white (as the window's host does); the
        // page's own canvas must then come out the same, not that colour laid over it again.
        struct Case
        {
            const char* html;
            // Serves both as the fill passed to Begin and as the pixel wanted back.
            uint32_t view;
        };
        // Black at alpha 0.502 over white leaves 255 * 0.498, about 127 or 0x7f. Laid on a second
        // time it would give about 63, far beyond the tolerance of 1. The second case sets its
        // colour on the body, which must reach the canvas as well; the third is opaque.
        const Case cases[] = {
            {"<html style='background: rgba(0, 0, 0, 0.502)'><body style='margin:0'>", 0xff7f7f7fu},
            {"<body style='margin:0; background: rgba(0, 0, 255, 0.502)'>", 0xffff7f7fu},
            {"<html style='background: rgb(0, 128, 0)'><body style='margin:0'>", 0xff008000u},
        };
        for (const Case& c : cases)
        {
            graphics::PaintThread::Worker worker;
            graphics::ViewPainter painter(worker, nullptr, nullptr);
            Page page;
            page.paintFence = &painter;
            page.SetViewportSize(20, 20);
            page.LoadHTML(c.html);
            page.Update();
            ASSERT_TRUE(painter.Begin(&page, RecordPage(page, painter), 20, 20, c.view, {}, nullptr));
            painter.Wait();
            const uint32_t pixel = PagePixel(painter.CurrentImage(), 10, 10);
            // Channels are compared one by one, as a rounding step in one of them must not be read
            // as a difference of the whole number.
            for (int shift = 0; shift < 32; shift += 8)
            {
                const int got = int((pixel >> shift) & 0xff);
                const int wanted = int((c.view >> shift) & 0xff);
                EXPECT_LE(std::abs(got - wanted), 1) << c.html << " channel " << shift / 8;
            }
        }
    }

    TEST(PagePaintingTests, AFramesPageIsPaintedIntoItsParentsList)
    {
        Page top;
        top.LoadHTML("<iframe id=f></iframe><div id=other></div>");
        dom::Element* frameElement = PageElementById(top, "f");
        dom::Element* other = PageElementById(top, "other");
        ASSERT_NE(frameElement, nullptr);
        // The iframe got its child page when the document was installed.
        ASSERT_EQ(top.childFrames.Count(), 1u);
        ASSERT_EQ(top.childFrames[0].element, frameElement);
        Page& child = *top.childFrames[0].page;
        child.SetViewportSize(30, 20);
        child.LoadHTML("<body style='margin:0'><div style='height:5px;background:#00ff00'></div>");
        child.Update();
        // Set so that the scroll offset handed back can be told from both zero and the starting
        // value of 7.
        child.scrollY = 3;

        Page::FramePainter frames(&top);
        paint::DisplayList list;
        // A marker item: a refused call must leave it alone, and a successful one must replace it
        // instead of appending to it.
        list.FillRect({0, 0, 1, 1}, 0xff0000ffu);
        core::Vector2<float> scroll{7, 7};
        // An element that is not a frame gets false, with the list and the scroll offset
        // untouched.
        EXPECT_FALSE(frames.PaintFrame(*other, list, scroll));
        EXPECT_EQ(list.Items().Count(), 1u);
        EXPECT_EQ(scroll.y, 7.0f);

        ASSERT_TRUE(frames.PaintFrame(*frameElement, list, scroll));
        const paint::DisplayList expected = child.Paint();
        // Had the marker survived, the count would be one higher than that of the child's own
        // list.
        ASSERT_EQ(list.Items().Count(), expected.Items().Count());
        for (uint64_t i = 0; i < list.Items().Count(); ++i)
            EXPECT_TRUE(list.Items()[i] == expected.Items()[i]) << i;
        EXPECT_EQ(scroll.x, 0.0f);
        EXPECT_EQ(scroll.y, 3.0f);
    }

    TEST(PagePaintingTests, AGeneratedSvgImageIsDrawnAsTheSameImgInItsBox)
    {
        // The version switcher's caret: an SVG with only a viewBox, generated by an absolutely
        // placed pseudo-element of 15 x 15 px, must draw as an img of that size there (it was drawn
        // some 300 px wide, spilling out of its box over the text).
        const char* svg = "data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 viewBox=%220 0 10 10%22%3E"
                          "%3Cpath d=%22M0 0L10 0L5 10z%22 fill=%22%23222%22/%3E%3C/svg%3E";
        const std::string frame = "<!DOCTYPE html><style>body { margin: 0 } #v { position: relative; width: 80px; "
                                  "height: 30px; margin-left: 20px } ";
        // Shared by both pages, so the pseudo-element and the img get the same box. With a 20 px
        // margin and 80 px width, the container's right edge is at 100, which puts the box's left
        // edge at 85.
        const std::string place = "position: absolute; top: 7px; right: 0; width: 15px; height: 15px";
        const std::string generated =
            frame + "#v::after { content: url('" + svg + "'); " + place + " }</style><div id=v></div>";
        const std::string reference =
            frame + "img { " + place + " }</style><div id=v><img src='" + svg + "'></div>";
        std::vector<uint32_t> pixels[2];
        // Index 0 is the generated image and index 1 the img reference, each painted with a fresh
        // worker, painter and page.
        for (int which = 0; which < 2; ++which)
        {
            graphics::PaintThread::Worker worker;
            graphics::ViewPainter painter(worker, nullptr, nullptr);
            Page page;
            page.paintFence = &painter;
            page.SetViewportSize(160, 60);
            page.LoadHTML(core::StringView((which == 0 ? generated : reference).c_str()));
            page.Update();
            ASSERT_TRUE(painter.Begin(&page, RecordPage(page, painter), 160, 60, 0xffffffffu, {}, nullptr));
            painter.Wait();
            ASSERT_TRUE(painter.HasContent());
            const vyr::graphics::Image& image = painter.CurrentImage();
            // Pixels are stored row by row, which is what the y * 160 + x index below relies on.
            for (unsigned y = 0; y < 60; ++y)
                for (unsigned x = 0; x < 160; ++x)
                    pixels[which].push_back(PagePixel(image, x, y));
        }
        // The caret's ink is inside its 15 px box (x 85 to 100, y 7 to 22), and nowhere else.
        unsigned inked = 0;
        for (unsigned y = 0; y < 60; ++y)
            for (unsigned x = 0; x < 160; ++x)
            {
                const uint32_t pixel = pixels[0][y * 160 + x];
                EXPECT_EQ(pixel, pixels[1][y * 160 + x]) << x << ", " << y;
                if (pixel != 0xffffffffu)
                {
                    ++inked;
                    EXPECT_TRUE(x >= 85 && x < 100 && y >= 7 && y < 22) << x << ", " << y;
                }
            }
        // The triangle covers half of 15 x 15, about 112 pixels. The lower bound keeps two equally
        // blank pages from passing.
        EXPECT_GT(inked, 50u);
    }
    }
}
