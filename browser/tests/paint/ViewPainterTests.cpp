// The view painter on the real paint thread: full and partial jobs into
// alternating images, frozen canvas pictures, list comparison and damage.

#include "browser/Page.h"
#include "browser/graphics/FontCache.h"
#include "browser/page/ViewPainter.h"

#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace browser::graphics
{
    namespace view_painter_tests
    {
    namespace
    {
        // Pixel values as PixelOf reads them from R8G8B8A8 rows: alpha in the top byte, then blue,
        // green and red. Blue is therefore 0xffff0000.
        constexpr uint32_t kViewWhite = 0xffffffffu;
        constexpr uint32_t kViewRed = 0xff0000ffu;
        constexpr uint32_t kViewBlue = 0xffff0000u;

        // Copies the bytes rather than casting the row pointer, which avoids alignment and
        // aliasing trouble. The caller keeps x and y inside the image.
        uint32_t PixelOf(const vyr::graphics::Image& image, unsigned x, unsigned y)
        {
            uint32_t pixel;
            std::memcpy(&pixel, image.Row(y) + x * 4, 4);
            return pixel;
        }

        // `generation` stamps the list for SameList. The tests stamp the held list and leave a
        // fresh one at 0, since the stamp that counts is the held one's.
        core::RCPtr<SharedList> FillList(paint::PaintRect rect, uint32_t colour, uint32_t generation = 0)
        {
            core::RCPtr<SharedList> holder = SharedList::Make();
            holder->list.FillRect(rect, colour);
            holder->painterGeneration = generation;
            return holder;
        }

        // Holds the worker busy until released, so that a posted job stays outstanding.
        struct WorkerGate
        {
            // Written by the test thread and read by the worker, hence atomic.
            std::atomic<bool> open{false};
            explicit WorkerGate(PaintThread::Worker& worker)
            {
                // The posted job reads `open` through `this`, so the gate must outlive it. The
                // tests call Open and then wait for a painter job queued behind this one before
                // the gate leaves its scope.
                worker.Post([this] {
                    while (!open.load())
                        std::this_thread::yield();
                });
            }
            void Open() { open.store(true); }
        };

        vyr::graphics::Image SolidPicture(unsigned width, unsigned height, uint32_t colour)
        {
            vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                    std::memcpy(picture.Row(y) + x * 4, &colour, 4);
            return picture;
        }
    }

    TEST(ViewPainterTests, JobsAlternateImagesAndOneIsOutstandingAtATime)
    {
        PaintThread::Worker worker;
        // The painter keeps using the worker it is given, so the worker is declared first and
        // destroyed last.
        ViewPainter painter(worker, nullptr, nullptr);
        browser::Page page;
        {
            WorkerGate gate(worker);
            // With the worker held at the gate this job cannot finish, so the refusal of the
            // second Begin and the lack of content do not depend on thread timing.
            EXPECT_TRUE(painter.Begin(&page, FillList({0, 0, 4, 4}, kViewRed), 8, 8, kViewWhite, {}, nullptr));
            EXPECT_FALSE(painter.Begin(&page, FillList({0, 0, 4, 4}, kViewRed), 8, 8, kViewWhite, {}, nullptr));
            EXPECT_FALSE(painter.HasContent());
            gate.Open();
            painter.Wait();
        }
        ASSERT_TRUE(painter.HasContent());
        // TakeFresh reports a finished image once; asking again without a new job gives false.
        EXPECT_TRUE(painter.TakeFresh());
        EXPECT_FALSE(painter.TakeFresh());
        // The address is kept, not a copy, because the next job is expected to land in a different
        // image object.
        const vyr::graphics::Image* first = &painter.CurrentImage();
        EXPECT_EQ(PixelOf(*first, 1, 1), kViewRed);
        // The fill covers columns and rows 0 to 3, so (6, 6) shows the background colour passed to
        // Begin.
        EXPECT_EQ(PixelOf(*first, 6, 6), kViewWhite);

        EXPECT_TRUE(painter.Begin(&page, FillList({4, 4, 4, 4}, kViewBlue), 8, 8, kViewWhite, {}, nullptr));
        painter.Wait();
        EXPECT_NE(&painter.CurrentImage(), first);
        // Red from the first job must not shine through: without a damage rectangle the whole
        // image is painted anew, background included.
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 1, 1), kViewWhite);
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 6, 6), kViewBlue);

        // Empty requests post nothing.
        EXPECT_FALSE(painter.Begin(&page, core::RCPtr<SharedList>(), 8, 8, kViewWhite, {}, nullptr));
        // A zero width is refused even though the list itself has something to draw.
        EXPECT_FALSE(painter.Begin(&page, FillList({0, 0, 1, 1}, kViewRed), 0, 8, kViewWhite, {}, nullptr));
    }

    TEST(ViewPainterTests, DamagedRectanglesRepaintOnlyThemselves)
    {
        PaintThread::Worker worker;
        ViewPainter painter(worker, nullptr, nullptr);
        browser::Page page;
        // Damage needs an earlier image to keep pixels from, so a full red paint comes first.
        ASSERT_TRUE(painter.Begin(&page, FillList({0, 0, 8, 8}, kViewRed), 8, 8, kViewWhite, {}, nullptr));
        painter.Wait();

        // Outside the view: true, and nothing changes.
        const UpdateRect outside{20, 20, 4, 4};
        // Begin returns true although the rectangle starts at 20 in a view 8 wide. The all-blue
        // list would show at once if any of it were painted.
        EXPECT_TRUE(painter.Begin(&page, FillList({0, 0, 8, 8}, kViewBlue), 8, 8, kViewWhite, {}, &outside));
        painter.Wait();
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 0, 0), kViewRed);

        // Only the damage takes the new list's pixels; the rest is copied from the other image.
        const UpdateRect damage{2, 2, 2, 2};
        // The damage covers columns and rows 2 and 3. The list is blue everywhere, so the red
        // neighbours at (1, 2) and (4, 3) prove that painting stopped at its edges.
        ASSERT_TRUE(painter.Begin(&page, FillList({0, 0, 8, 8}, kViewBlue), 8, 8, kViewWhite, {}, &damage));
        painter.Wait();
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 2, 2), kViewBlue);
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 3, 3), kViewBlue);
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 1, 2), kViewRed);
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 4, 3), kViewRed);
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 7, 7), kViewRed);

        // A resized view paints fully whatever the damage.
        ASSERT_TRUE(painter.Begin(&page, FillList({0, 0, 10, 10}, kViewBlue), 10, 6, kViewWhite, {}, &damage));
        // The view went from 8 x 8 to 10 x 6, so the earlier image no longer fits as a source for
        // the undamaged part. Pixel (9, 5), the far corner, lies well outside the damage and must
        // still be blue.
        painter.Wait();
        EXPECT_EQ(painter.CurrentImage().Width(), 10u);
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 9, 5), kViewBlue);
    }

    TEST(ViewPainterTests, CanvasPicturesAreFrozenWhenTheJobIsPosted)
    {
        PaintThread::Worker worker;
        ViewPainter painter(worker, nullptr, nullptr);
        vyr::graphics::Image canvas = SolidPicture(2, 2, kViewRed);
        FrozenPictures pictures;
        // The same address goes into `canvases` and into the list's image item; that is how the
        // painter can match the item to its frozen picture.
        pictures.canvases.PushBack(&canvas);
        core::RCPtr<SharedList> holder = SharedList::Make();
        holder->list.Image({0, 0, 2, 2}, &canvas, {});
        {
            WorkerGate gate(worker);
            // The freeze has to happen inside this call. The assignment that follows changes the
            // canvas in place, at the same address, so a job that read it later would paint blue.
            ASSERT_TRUE(painter.Begin(nullptr, pictures, holder, 4, 4, kViewWhite, {}, nullptr));
            // The page draws on its canvas while the job waits.
            canvas = SolidPicture(2, 2, kViewBlue);
            // The canvas is already blue when the worker gets to the job, so the red pixel checked
            // below can come only from a copy taken earlier.
            gate.Open();
            painter.Wait();
        }
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 1, 1), kViewRed);
    }

    TEST(ViewPainterTests, SameListNeedsEqualItemsAndNoWaitSinceStamping)
    {
        PaintThread::Worker worker;
        ViewPainter painter(worker, nullptr, nullptr);
        browser::Page page;
        // Read before any Wait, so that the held list carries the painter's current stamp.
        const uint32_t generation = painter.Generation();
        core::RCPtr<SharedList> held = FillList({0, 0, 4, 4}, kViewRed, generation);
        EXPECT_TRUE(painter.SameList(&page, FillList({0, 0, 4, 4}, kViewRed).Get(), held.Get()));
        // One unit more in height is enough to make the lists differ.
        EXPECT_FALSE(painter.SameList(&page, FillList({0, 0, 4, 5}, kViewRed).Get(), held.Get()));
        EXPECT_FALSE(painter.SameList(&page, nullptr, held.Get()));
        // No job is outstanding, yet this call still outdates the stamp: the same comparison that
        // held true above now fails, though the items are equal.
        painter.Wait();
        EXPECT_FALSE(painter.SameList(&page, FillList({0, 0, 4, 4}, kViewRed).Get(), held.Get()));
    }

    // Two lists that differ only in items that draw on their own between a shared start and end (a
    // caret shown, hidden or moved, a hovered link's text in another colour) repaint where those
    // items may paint, scrolled; a difference in what opens or closes around other items (a clip),
    // or in a picture (which may be a live one composited over the view), repaints the whole view.
    TEST(ViewPainterTests, ListsThatDifferInItemsDrawnAloneRepaintWhereTheyLie)
    {
        // Both lists of a case point at this one picture, so their image items compare equal and
        // the caret is the difference left.
        vyr::graphics::Image picture = SolidPicture(1, 1, kViewRed);
        // The page: a picture, a field's text and, when given, its caret; a fill after them. With
        // wrapper 3 the caret is drawn in a clip of its own, with 4 an SVG picture stands in for
        // it, with 5 a picture.
        const auto page = [&](int caretX, int wrapper, const char* text) {
            // A negative caretX means no caret. Everything else is built alike for the same
            // wrapper and text, which gives the two lists their shared start and end.
            paint::DisplayList list;
            if (wrapper == 1)
                list.PushTransform(Matrix3D::Translation(3, 3, 0));
            else if (wrapper == 2)
            {
                core::Array<paint::FilterOp> filters;
                filters.PushBack(paint::FilterOp{});
                list.PushFilterLayer(static_cast<core::Array<paint::FilterOp>&&>(filters));
            }
            list.Image({0, 0, 40, 40}, &picture, {});
            paint::PaintItem run;
            run.kind = paint::ItemKind::TextRun;
            run.rect = {50, 20, 60, 16};
            run.text = core::String(core::StringView(text));
            list.AddItem(static_cast<paint::PaintItem&&>(run));
            if (caretX >= 0 && wrapper == 3)
                list.PushClip({0, 0, 200, 200});
            if (caretX >= 0 && wrapper == 4)
            {
                paint::PaintItem svg;
                svg.kind = paint::ItemKind::SVGPicture;
                svg.rect = {float(caretX), 20, 16, 16};
                list.AddItem(static_cast<paint::PaintItem&&>(svg));
            }
            else if (caretX >= 0 && wrapper == 5)
                list.Image({float(caretX), 20, 16, 16}, &picture, {});
            else if (caretX >= 0)
                list.FillRect({float(caretX), 20, 1, 16}, 0xff000000u);
            if (caretX >= 0 && wrapper == 3)
                list.PopClip();
            // The shared end: a fill far below the caret. Were it counted as changed, the expected
            // rectangles would reach down to y = 300.
            list.FillRect({0, 300, 800, 10}, kViewBlue);
            return list;
        };
        // The text run's glyphs may paint beyond its rectangle; with the caret, scrolled by 5.
        paint::PaintItem run;
        run.kind = paint::ItemKind::TextRun;
        run.rect = {50, 20, 60, 16};
        // The glyph bounds come from the item itself rather than from fixed numbers, so the
        // expectation follows whatever margin VisualBounds adds to the rectangle.
        const paint::PaintRect ink = *run.VisualBounds();
        // The union of the glyph bounds and the caret at x 60 to 61, y 20 to 36, rounded outwards
        // to whole pixels. The scroll of 5 is taken off y, and the top is held at 0. Bounds no
        // larger than the run's rectangle would give {50, 15, 60, 16}.
        const int32_t inkX0 = int32_t(std::floor(std::fmin(ink.x, 60.0f)));
        const int32_t inkY0 = int32_t(std::fmax(0.0f, std::floor(std::fmin(ink.y, 20.0f) - 5)));
        const int32_t inkX1 = int32_t(std::ceil(std::fmax(ink.x + ink.width, 61.0f)));
        const int32_t inkY1 = int32_t(std::ceil(std::fmax(ink.y + ink.height, 36.0f) - 5));
        struct Case
        {
            const char* name;
            paint::DisplayList fresh, held;
            bool expected;
            UpdateRect rect;
        };
        // Rectangles are in view pixels, so the caret at y = 20 is expected at 15. A caret moved
        // from 60 to 70 covers both places, 60 to 71, which is 11 wide. Under the translation by 3
        // it starts at 63, and the margin of 2 on each side gives x = 61, y = 20 + 3 - 5 - 2 = 16
        // and a size of 5 x 20.
        Case cases[] = {
            {"a caret shown, scrolled by 5", page(60, 0, "a"), page(-1, 0, "a"), true, {60, 15, 1, 16}},
            {"a caret hidden", page(-1, 0, "a"), page(60, 0, "a"), true, {60, 15, 1, 16}},
            {"a caret moved", page(70, 0, "a"), page(60, 0, "a"), true, {60, 15, 11, 16}},
            {"under a 2D transform, grown by 2", page(60, 1, "a"), page(-1, 1, "a"), true, {61, 16, 5, 20}},
            {"under a filtered layer", page(60, 2, "a"), page(-1, 2, "a"), false, {}},
            {"a text changed too", page(60, 0, "b"), page(-1, 0, "a"), true, {inkX0, inkY0, inkX1 - inkX0, inkY1 - inkY0}},
            {"a caret in a clip of its own", page(60, 3, "a"), page(-1, 3, "a"), false, {}},
            {"an SVG picture", page(60, 4, "a"), page(-1, 4, "a"), false, {}},
            {"a picture", page(60, 5, "a"), page(-1, 5, "a"), false, {}},
        };
        for (const Case& c : cases)
        {
            // False stands for repainting the whole view, and the rectangle is then left
            // unchecked.
            UpdateRect out{};
            EXPECT_EQ(ComputeListChange(c.fresh, c.held, 5, 800, 600, out), c.expected) << c.name;
            if (c.expected)
            {
                EXPECT_EQ(out.x, c.rect.x) << c.name;
                EXPECT_EQ(out.y, c.rect.y) << c.name;
                EXPECT_EQ(out.width, c.rect.width) << c.name;
                EXPECT_EQ(out.height, c.rect.height) << c.name;
            }
        }
    }

    TEST(ViewPainterTests, DamageOfChangedPictures)
    {
        vyr::graphics::Image video = SolidPicture(1, 1, kViewRed);
        // Changed pictures are named by address, and the list below draws from that same address.
        core::Array<const vyr::graphics::Image*> changed;
        changed.PushBack(&video);

        struct Case
        {
            const char* name;
            int wrapper; // 0 none, 1 translate, 2 rotate about y, 3 blurred layer
            bool expected;
            UpdateRect rect;
        } cases[] = {
            {"plain, scrolled by 5", 0, true, {10, 5, 20, 10}},
            {"2D transform grows by 2", 1, true, {8 + 3, 8 + 3 - 5, 24, 14}},
            {"3D transform", 2, false, {}},
            {"filtered layer", 3, false, {}},
        };
        // The translated case worked through: x = 10 + 3 - 2 = 11, y = 10 + 3 - 5 - 2 = 6, and 20
        // x 10 grows by 2 on each side to 24 x 14. The rotation about y and the filter layer give
        // no rectangle, so there the whole view has to be repainted.
        for (const Case& c : cases)
        {
            paint::DisplayList list;
            if (c.wrapper == 1)
                list.PushTransform(Matrix3D::Translation(3, 3, 0));
            else if (c.wrapper == 2)
                list.PushTransform(Matrix3D::Rotation(0, 1, 0, 30));
            else if (c.wrapper == 3)
            {
                core::Array<paint::FilterOp> filters;
                filters.PushBack(paint::FilterOp{});
                list.PushFilterLayer(static_cast<core::Array<paint::FilterOp>&&>(filters));
            }
            // Added inside the wrapper opened above, so the wrapper decides where the picture ends
            // up in the view.
            list.Image({10, 10, 20, 10}, &video, {});
            UpdateRect out{};
            EXPECT_EQ(ComputeDamage(list, changed, 5, 800, 600, out), c.expected) << c.name;
            if (c.expected)
            {
                EXPECT_EQ(out.x, c.rect.x) << c.name;
                EXPECT_EQ(out.y, c.rect.y) << c.name;
                EXPECT_EQ(out.width, c.rect.width) << c.name;
                EXPECT_EQ(out.height, c.rect.height) << c.name;
            }
        }
    }
    }
}

namespace browser::graphics
{
    namespace view_painter_tests
    {
    namespace
    {
        // A 2 x 2 frame of one luma value (chroma neutral), full range.
        core::RCPtr<vyr::video::DecodedPicture> GreyFrame(uint8_t luma)
        {
            core::RCPtr<vyr::video::DecodedPicture> frame =
                core::MakeRCPtr<vyr::video::DecodedPicture>(2, 2, 2, 2, 1, 8, true);
            std::memset(frame->planes[0].Data(), luma, frame->planes[0].Count());
            // 128 is the midpoint of 8-bit chroma and adds no colour, so red, green and blue all
            // equal the luma: 255 comes out white and 0 black.
            std::memset(frame->planes[1].Data(), 128, frame->planes[1].Count());
            std::memset(frame->planes[2].Data(), 128, frame->planes[2].Count());
            // Set by hand, as no decoder runs in this test.
            frame->done = 1;
            return frame;
        }
    }

    TEST(ViewPainterTests, LiveFramesAreConvertedOnlyWhenTheirGenerationMoves)
    {
        PaintThread::Worker worker;
        ViewPainter painter(worker, nullptr, nullptr);
        // Blue marks the key picture itself. The list draws this key, and the painter has to put
        // the live frame in its place, so blue in the result would mean the frame was not used.
        vyr::graphics::Image key = SolidPicture(2, 2, kViewBlue);
        FrozenPictures pictures;
        PageLiveImage live;
        live.key = &key;
        live.frame.picture = GreyFrame(255);
        live.frame.fullRange = 1;
        live.generation = 1;
        // The entry is stored by value, so later changes go through pictures.lives[0] and not
        // through `live`.
        pictures.lives.PushBack(live);
        // Captures by reference, so each call posts the live entry as it stands at that moment,
        // with a new list that draws the same key.
        auto paint = [&] {
            core::RCPtr<SharedList> holder = SharedList::Make();
            holder->list.Image({0, 0, 2, 2}, &key, {});
            ASSERT_TRUE(painter.Begin(nullptr, pictures, holder, 2, 2, 0xff000000u, {}, nullptr));
            painter.Wait();
        };
        paint();
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 0, 0), 0xffffffffu);

        // The same generation with other samples: the converted picture is reused.
        std::memset(pictures.lives[0].frame.picture->planes[0].Data(), 0, 4);
        paint();
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 0, 0), 0xffffffffu);

        // The samples have been zero since before the second paint; moving the generation is the
        // one change that makes the painter convert them, turning white into black.
        pictures.lives[0].generation = 2;
        paint();
        EXPECT_EQ(PixelOf(painter.CurrentImage(), 0, 0), 0xff000000u);
    }
    }
}

namespace browser::graphics
{
    namespace view_painter_tests
    {
    TEST(ViewPainterTests, AMeasurerThatChangedMakesEqualListsDifferent)
    {
        PaintThread::Worker worker;
        // Measurers without any typeface are enough here: the lists hold no text, and what counts
        // is which measurer the page uses and its generation.
        FontCache base(nullptr, nullptr, nullptr, nullptr);
        FontCache pageMeasurer(nullptr, nullptr, nullptr, nullptr);
        ViewPainter painter(worker, &base, nullptr);
        browser::Page page;
        // The page was given the painter's base and measures with a measurer made for its web fonts.
        page.SetTextMeasurer(&base);
        // From here the page's active measurer differs from the base the painter was built with,
        // which is what makes the painter keep a clone.
        page.activeMeasurer = &pageMeasurer;
        core::RCPtr<SharedList> held = FillList({0, 0, 4, 4}, kViewRed, painter.Generation());
        ASSERT_TRUE(painter.Begin(&page, held, 4, 4, kViewWhite, {}, nullptr));
        painter.Wait();
        // Stamped again because Wait has outdated the stamp the list was made with; without this
        // the next SameList would be false for that reason alone.
        held->painterGeneration = painter.Generation();
        // The page measures with its own measurer: the painter mirrors a clone of it.
        ASSERT_NE(painter.MeasurerClone(), nullptr);
        EXPECT_TRUE(painter.SameList(&page, FillList({0, 0, 4, 4}, kViewRed).Get(), held.Get()));
        // A web face arriving changes the measurer's generation.
        pageMeasurer.RemoveFamily("absent");
        // The items are equal and no Wait has run since the stamp, so the measurer's changed
        // generation is the reason for the difference. Removing a family that was never added is
        // enough to change it.
        EXPECT_FALSE(painter.SameList(&page, FillList({0, 0, 4, 4}, kViewRed).Get(), held.Get()));
        // Kept for comparing addresses and not read through, since the next Begin replaces the
        // clone.
        const FontCache* oldClone = painter.MeasurerClone();
        ASSERT_TRUE(painter.Begin(&page, held, 4, 4, kViewWhite, {}, nullptr));
        painter.Wait();
        held->painterGeneration = painter.Generation();
        EXPECT_NE(painter.MeasurerClone(), oldClone);
        // With a new clone and a new stamp, equal lists count as the same again.
        EXPECT_TRUE(painter.SameList(&page, FillList({0, 0, 4, 4}, kViewRed).Get(), held.Get()));
    }
    }
}
