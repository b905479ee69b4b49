/*
 * Exercises a canvas surface: which sizes it accepts, how changed rows are tracked and turned into
 * a picture, and how its 2D context, WebGL holder, shared frame and owning element act on it.
 * Tests put premultiplied bytes straight into the surface, report them with MarkDirty and read
 * them back through GetImage, which converts the marked spans to straight alpha and empties them.
 * The span tests therefore call GetImage first, to start with nothing marked. The originClean flag
 * is followed through clears, resizes, published frames and pattern fills.
 */
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/dom/Element.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace surface_tests
{
using namespace browser::canvas;

namespace
{
    // Holds one reference for the test's scope.
    struct SurfaceHold
    {
        CanvasSurface* surface;
        // The reference is taken here and given back in the destructor, so contexts and pictures
        // borrowed from the surface must not be used after the hold leaves scope.
        SurfaceHold(uint32_t w, uint32_t h) : surface(new CanvasSurface(w, h)) { surface->AddReference(); }
        ~SurfaceHold() { surface->Release(); }
        CanvasSurface* operator->() const { return surface; }
    };

    struct WidePathsOff
    {
        WidePathsOff() { browser::graphics::AllowWidePixelPaths(false); }
        ~WidePathsOff() { browser::graphics::AllowWidePixelPaths(true); }
    };

    // Writes the four bytes as they are, already premultiplied, and does not call MarkDirty. A
    // caller that wants GetImage to pick the pixel up has to mark it, and some tests leave that
    // out on purpose.
    void SetPixel(CanvasSurface& s, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        uint8_t* p = s.PixelAt(x, y);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }

    // Copies one pixel out of a converted picture, four bytes each, with colours no longer
    // multiplied by alpha. A surface pixel of 128, 0, 0, 128 therefore reads here as 255, 0, 0,
    // 128.
    std::vector<uint8_t> PictureAt(const vyr::graphics::Image& image, unsigned x, unsigned y)
    {
        const uint8_t* p = image.Row(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
}

TEST(CanvasSurfaceTests, SizeLimitsRefuseLargeSides)
{
    struct Case
    {
        uint32_t width, height;
        // A refused size gives an empty 0 x 0 surface, not one clamped to the limit: 32768 x 1
        // ends as 0 x 0. A zero side is no refusal, so 0 x 10 keeps its height of 10.
        uint32_t expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {300, 150, 300, 150},   {32767, 1, 32767, 1},   {32768, 1, 0, 0},    {1, 32768, 0, 0},
        {16384, 16385, 0, 0},   {32767, 8193, 0, 0},    {32767, 1220, 32767, 1220}, {0, 10, 0, 10},
        {0xffffffffu, 0xffffffffu, 0, 0},
    };
    for (const Case& c : cases)
    {
        SurfaceHold s(c.width, c.height);
        EXPECT_EQ(s->width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(s->height, c.expectedHeight) << c.width << "x" << c.height;
        // The buffer, stride and bounds must follow the size that was taken, not the one asked
        // for, or a refused surface would claim rows it has no bytes for.
        EXPECT_EQ(s->pixels.Count(), uint64_t(c.expectedWidth) * c.expectedHeight * 4);
        EXPECT_EQ(s->stride, uint64_t(c.expectedWidth) * 4);
        EXPECT_EQ(s->bounds, (core::Rect<int32_t>{0, 0, int32_t(c.expectedWidth), int32_t(c.expectedHeight)}));
    }
}

// The sides and area a surface takes: up to 32767 a side and 2^28 pixels (16384 x 16384, the
// largest canvases the common browsers make), so that every byte offset of the pixels stays below
// 2^30; products that pass 32 bits are refused, never wrapped into a small size.
TEST(CanvasSurfaceTests, AcceptedSizesStopAtTwoToTheTwentyEightPixels)
{
    const struct
    {
        // 64-bit sides let the table hold 0x100000000, which would become 0 in 32 bits. The
        // product 65536 x 65536 is 2^32 and would also wrap to 0, passing a check made on the area
        // in 32 bits.
        uint64_t width, height;
        bool accepted;
    } cases[] = {
        {16384, 16384, true},  {16384, 16385, false}, {32767, 8192, true},  {32767, 8193, false},
        {8192, 8192, true},    {16384, 8192, true},   {32768, 1, false},    {1, 32768, false},
        {0, 32767, true},      {65536, 65536, false}, {0x100000000, 1, false}, {0xffffffff, 0xffffffff, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CanvasSurface::AcceptsSize(c.width, c.height), c.accepted) << c.width << "x" << c.height;
        if (c.accepted)
        {
            EXPECT_LT(c.width * c.height * 4, uint64_t(1) << 31) << c.width << "x" << c.height;
        }
    }
}

TEST(CanvasSurfaceTests, MarkDirtyWidensRowSpansAndCountsEveryCall)
{
    SurfaceHold s(20, 10);
    // Empties the spans left from construction, so that the marks below are the sole source of
    // what is checked.
    s->GetImage();
    EXPECT_EQ(s->firstDirtyRow, s->endDirtyRow);
    const uint64_t before = s->changeCounter;

    // Entirely outside: counted, nothing marked.
    s->MarkDirty({30, 2, 5, 5});
    EXPECT_EQ(s->changeCounter, before + 1);
    // An empty row range is any with the first row not below the end; its exact values are left
    // open after a mark that touches nothing.
    EXPECT_GE(s->firstDirtyRow, s->endDirtyRow);
    s->MarkDirty({0, 0, 0, 0});
    EXPECT_EQ(s->changeCounter, before + 2);

    s->MarkDirty({5, 2, 3, 2});    // rows 2, 3: columns 5..8
    s->MarkDirty({2, 3, 2, 3});    // rows 3..5: columns 2..4
    // Columns -5 to 95 clip to 0..20 and rows 8 to 17 clip to 8..10.
    s->MarkDirty({-5, 8, 100, 9}); // clipped to rows 8, 9, all columns
    EXPECT_EQ(s->firstDirtyRow, 2);
    EXPECT_EQ(s->endDirtyRow, 10);
    // Each row keeps a single span, start included and end excluded. Row 3 joins 5..8 and 2..4
    // into 2..8, which takes in the untouched column 4. Rows 6 and 7 lie within the dirty range
    // 2..10 but stay empty, so a reader of the range must also look at the span.
    const DirtySpan expected[10] = {{0, 0}, {0, 0}, {5, 8}, {2, 8}, {2, 4}, {2, 4}, {0, 0}, {0, 0}, {0, 20}, {0, 20}};
    for (int y = 0; y < 10; ++y)
    {
        EXPECT_EQ(s->dirtySpans[y].start, expected[y].start) << y;
        EXPECT_EQ(s->dirtySpans[y].end, expected[y].end) << y;
    }
    // Coordinates whose sum passes 32 bits stay clipped.
    s->MarkDirty({0x7fffff00, 0, 0x7fffff00, 1});
    EXPECT_EQ(s->dirtySpans[0].end, 0);
}

TEST(CanvasSurfaceTests, WholeSurfaceMarksSurviveOnlyUntilTheSpansAreReset)
{
    // Once every row is whole, later marks only count; after a reset, by
    // GetImage or by hand as the WebGL present does, marks widen again.
    SurfaceHold s(20, 10);
    s->GetImage();
    // Reaches past all four sides, so after clipping each row is marked from 0 to 20.
    s->MarkDirty({-3, -3, 40, 40});
    const uint64_t before = s->changeCounter;
    s->MarkDirty({2, 2, 3, 3});
    EXPECT_EQ(s->changeCounter, before + 1);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(s->dirtySpans[y].end - s->dirtySpans[y].start, 20) << y;
    // The first pass lets GetImage undo the whole-surface mark made above. The second marks
    // everything again and clears the fields directly, which shows that no hidden "all dirty"
    // state outlives the public fields.
    for (const bool byHand : {false, true})
    {
        if (byHand)
        {
            s->MarkDirty(s->bounds);
            // Spans and row range are reset together. Were the old spans left at 0..20, the marks
            // below would widen those and row 2 would not read 5..8.
            for (DirtySpan& span : s->dirtySpans)
                span = DirtySpan{};
            s->firstDirtyRow = s->endDirtyRow = 0;
        }
        else
            s->GetImage();
        s->MarkDirty({5, 2, 3, 1});
        // One full row must not pass for a full surface: the mark on row 4 that follows still has
        // to be recorded.
        s->MarkDirty({0, 9, 20, 1});
        s->MarkDirty({6, 4, 1, 1});
        EXPECT_EQ(s->firstDirtyRow, 2) << byHand;
        EXPECT_EQ(s->endDirtyRow, 10) << byHand;
        EXPECT_EQ(s->dirtySpans[2].start, 5) << byHand;
        EXPECT_EQ(s->dirtySpans[2].end, 8) << byHand;
        EXPECT_EQ(s->dirtySpans[3].start, s->dirtySpans[3].end) << byHand;
        EXPECT_EQ(s->dirtySpans[4].start, 6) << byHand;
        EXPECT_EQ(s->dirtySpans[4].end, 7) << byHand;
        // Leaves the spans empty for the next pass.
        s->GetImage();
    }
}

TEST(CanvasSurfaceTests, GetImageConvertsOnlyDirtySpans)
{
    SurfaceHold s(4, 3);
    SetPixel(*s.surface, 0, 0, 128, 0, 0, 128);
    // Rounding to nearest: (1 * 255 + 3 / 2) / 3 is 256 / 3, giving 85 in integers.
    SetPixel(*s.surface, 1, 0, 1, 1, 1, 3);
    // A colour above its alpha is not a valid premultiplied value, yet has to clamp instead of
    // wrapping: (100 * 255 + 25) / 50 is 510, stored as 255.
    SetPixel(*s.surface, 2, 0, 100, 0, 0, 50);
    SetPixel(*s.surface, 3, 0, 10, 20, 30, 255);
    s->MarkDirty({0, 0, 4, 1});
    // The reference is kept and read again after later GetImage calls, so the surface must go on
    // updating the same image object.
    const vyr::graphics::Image& picture = s->GetImage();
    EXPECT_EQ(PictureAt(picture, 0, 0), (std::vector<uint8_t>{255, 0, 0, 128}));
    EXPECT_EQ(PictureAt(picture, 1, 0), (std::vector<uint8_t>{85, 85, 85, 3}));
    EXPECT_EQ(PictureAt(picture, 2, 0), (std::vector<uint8_t>{255, 0, 0, 50}));
    EXPECT_EQ(PictureAt(picture, 3, 0), (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(s->firstDirtyRow, 0);
    EXPECT_EQ(s->endDirtyRow, 0);
    EXPECT_EQ(s->dirtySpans[0].start, s->dirtySpans[0].end);

    // Pixels changed without marking are not converted again.
    SetPixel(*s.surface, 0, 1, 9, 9, 9, 255);
    SetPixel(*s.surface, 0, 0, 0, 0, 0, 0);
    s->GetImage();
    EXPECT_EQ(PictureAt(picture, 0, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(PictureAt(picture, 0, 0), (std::vector<uint8_t>{255, 0, 0, 128}));
    // Marking one pixel converts that pixel only.
    s->MarkDirty({0, 1, 1, 1});
    s->GetImage();
    EXPECT_EQ(PictureAt(picture, 0, 1), (std::vector<uint8_t>{9, 9, 9, 255}));
    EXPECT_EQ(PictureAt(picture, 0, 0), (std::vector<uint8_t>{255, 0, 0, 128}));
}

TEST(CanvasSurfaceTests, UnpremultiplyMatchesTheIntegerRuleForAllPairs)
{
    // Every colour byte with every alpha, in runs long enough for whole groups
    // and a tail, with wide paths on and off.
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;
    for (uint32_t a = 0; a < 256; ++a)
    {
        for (uint32_t c = 0; c < 256; ++c)
        {
            // The three colour bytes differ for most values, so channels swapped by a wide path
            // would show. Pairs with colour above alpha are included to reach the clamp.
            source.insert(source.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
            // Zero alpha gives zero colour and avoids a division by zero; full alpha leaves the
            // byte alone; the rest divide with rounding and stop at 255.
            for (uint32_t v : {c, 255 - c, c / 2})
                expected.push_back(a == 0 ? 0 : a == 255 ? uint8_t(v) : uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a)));
            expected.push_back(uint8_t(a));
        }
    }
    // Groups of all-opaque and all-clear pixels take the shortcuts.
    for (bool wide : {true, false})
    {
        browser::graphics::AllowWidePixelPaths(wide);
        // Starting three pixels in shifts both pointers by 12 bytes and leaves 65533 pixels, an
        // odd count, so groups of an even size end with a tail.
        for (uint64_t offset : {uint64_t(0), uint64_t(3)})
        {
            // Filled with a marker value so that bytes the conversion skips do not pass as zeros.
            std::vector<uint8_t> out(source.size(), 0xcd);
            const uint64_t count = source.size() / 4 - offset;
            UnpremultiplySpan(out.data() + offset * 4, source.data() + offset * 4, count);
            for (uint64_t i = offset * 4; i < source.size(); ++i)
                ASSERT_EQ(out[i], expected[i]) << "byte " << i << " wide " << wide;
        }
    }
    // The setting outlives the test, so it is put back on for those that run later.
    browser::graphics::AllowWidePixelPaths(true);
}

TEST(CanvasSurfaceTests, ResizeClearsAndResetsTheContext)
{
    SurfaceHold s(10, 10);
    Context2D& context = s->GetContext2D(true);
    context.Save();
    context.Current().globalAlpha = 0.5;
    SetPixel(*s.surface, 1, 1, 9, 9, 9, 9);
    s->originClean = 0;
    // The size does not change, yet a surface with a 2D context must still clear its pixels, drop
    // the saved state, restore the defaults and mark all rows. The context object itself stays,
    // since the reference taken earlier is used again below.
    s->Resize(10, 10);
    EXPECT_EQ(context.states.Count(), 1u);
    EXPECT_EQ(context.Current().globalAlpha, 1.0);
    EXPECT_EQ(s->PixelAt(1, 1)[3], 0);
    EXPECT_EQ(s->originClean, 1);
    EXPECT_EQ(s->firstDirtyRow, 0);
    EXPECT_EQ(s->endDirtyRow, 10);
}

TEST(CanvasSurfaceTests, OpaqueContextShowsAndRefillsOpaqueBlack)
{
    SurfaceHold s(3, 2);
    Context2D& context = s->GetContext2D(false);
    EXPECT_EQ(context.alpha, 0);
    EXPECT_EQ(s->opaque, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(std::vector<uint8_t>(s->PixelAt(x, y), s->PixelAt(x, y) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    // A later call keeps the context and ignores its argument.
    EXPECT_EQ(&s->GetContext2D(true), &context);
    // The new buffer has to be filled with opaque black as well; pixel (4, 0) did not exist at the
    // old width of 3.
    s->Resize(5, 1);
    EXPECT_EQ(std::vector<uint8_t>(s->PixelAt(4, 0), s->PixelAt(4, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(PictureAt(s->GetImage(), 4, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
}

namespace
{
    struct FakeWebGLHolder final : WebGLSurfaceHolder
    {
        // The counters belong to the test and are reached through pointers, because the surface
        // owns the holder once it is assigned.
        int* resizes;
        uint32_t* lastWidth;
        uint32_t* lastHeight;
        bool pending = false;
        bool discarded = false;
        int* presents;
        FakeWebGLHolder(int* r, uint32_t* w, uint32_t* h, int* p) : resizes(r), lastWidth(w), lastHeight(h), presents(p) {}
        bool FramePending() const noexcept override { return pending; }
        void Present(CanvasSurface& surface) override
        {
            ++*presents;
            // Cleared on presenting, so that asking again without a new frame does not present
            // twice.
            pending = false;
            surface.PixelAt(0, 0)[3] = 77;
            // The mark raises changeCounter by one, which is the step the Generation check
            // expects, and lets the written alpha of 77 reach the picture.
            surface.MarkDirty({0, 0, 1, 1});
        }
        bool DiscardedAfterPresent() const noexcept override { return discarded; }
        void ResizeDrawingBuffer(uint32_t width, uint32_t height) override
        {
            ++*resizes;
            *lastWidth = width;
            *lastHeight = height;
        }
    };
}

TEST(CanvasSurfaceTests, WebGLCanvasKeepsItsPixelsAtTheSameSize)
{
    SurfaceHold s(4, 4);
    int resizes = 0, presents = 0;
    uint32_t w = 0, h = 0;
    auto* holder = new FakeWebGLHolder(&resizes, &w, &h, &presents);
    s->webgl = core::Ptr<WebGLSurfaceHolder>(holder);
    SetPixel(*s.surface, 1, 1, 5, 5, 5, 5);
    const uint64_t counter = s->changeCounter;
    // Unlike the 2D case, an equal size here is a no-op: no buffer resize, no clear and no counted
    // change.
    s->Resize(4, 4);
    EXPECT_EQ(resizes, 0);
    EXPECT_EQ(s->PixelAt(1, 1)[3], 5);
    EXPECT_EQ(s->changeCounter, counter);

    // Each side of the drawing buffer is brought into range by itself: 0 becomes 1 and 20000
    // becomes 16384, a lower limit than the 32767 a surface side may have.
    s->Resize(0, 20000);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 16384u);

    // A pending frame is presented before the generation is read.
    s->Resize(2, 2);
    holder->pending = true;
    const uint64_t before = s->changeCounter;
    EXPECT_EQ(s->Generation(), before + 1);
    EXPECT_EQ(presents, 1);
    // A discarded buffer shows a blank picture of the canvas size.
    holder->discarded = true;
    const vyr::graphics::Image& blank = s->GetDisplayImage();
    EXPECT_EQ(blank.Width(), 2u);
    EXPECT_EQ(PictureAt(blank, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    holder->discarded = false;
    // The blank picture did not replace the surface's own pixels: with the flag off, the alpha
    // written by Present shows again.
    EXPECT_EQ(PictureAt(s->GetDisplayImage(), 0, 0)[3], 77);
}

TEST(CanvasSurfaceTests, SharedFramePublishAndFetchCarryOriginClean)
{
    auto* frame = new SharedFrame();
    SurfaceHold placeholder(2, 2);
    placeholder->sharedFrame = SharedFrameRef(frame);
    {
        SharedFrameRef offscreenRef(frame);
        SurfaceHold offscreen(3, 1);
        SetPixel(*offscreen.surface, 2, 0, 64, 0, 0, 128);
        offscreen->MarkDirty({0, 0, 3, 1});

        // A copy is passed to the first fetch, so the placeholder's own mark is not at stake while
        // nothing has been published.
        uint64_t seen = placeholder->sharedFrameSeen;
        EXPECT_FALSE(SharedFrame::FetchIfNewer(*frame, &seen, placeholder->picture, &placeholder->originClean));

        const uint64_t generationBefore = placeholder->Generation();
        SharedFrame::Publish(*frame, offscreen->GetImage(), offscreen->originClean != 0);
        // Publishing alone moves the placeholder's generation, before the frame is fetched, so a
        // holder of the old number can tell that there is something new.
        EXPECT_EQ(placeholder->Generation(), generationBefore + 1);
        EXPECT_TRUE(SharedFrame::FetchIfNewer(*frame, &placeholder->sharedFrameSeen, placeholder->picture,
                                              &placeholder->originClean));
        EXPECT_EQ(placeholder->picture.Width(), 3u);
        EXPECT_EQ(placeholder->picture.Height(), 1u);
        // The picture takes the frame's 3 x 1 size, so x = 2 is valid although the placeholder was
        // made 2 x 2. The colour is (64 * 255 + 64) / 128 = 128.
        EXPECT_EQ(PictureAt(placeholder->GetImage(), 2, 0), (std::vector<uint8_t>{128, 0, 0, 128}));
        EXPECT_EQ(placeholder->originClean, 1);
        // Nothing new: false, picture untouched.
        EXPECT_FALSE(SharedFrame::FetchIfNewer(*frame, &placeholder->sharedFrameSeen, placeholder->picture,
                                               &placeholder->originClean));

        // A tainted frame taints the placeholder for good.
        offscreen->originClean = 0;
        SharedFrame::Publish(*frame, offscreen->GetImage(), offscreen->originClean != 0);
        EXPECT_TRUE(SharedFrame::FetchIfNewer(*frame, &placeholder->sharedFrameSeen, placeholder->picture,
                                              &placeholder->originClean));
        EXPECT_EQ(placeholder->originClean, 0);
        offscreen->Clear();
        EXPECT_EQ(offscreen->originClean, 1);
        // The frame carries the flag of its latest publish and turns clean again, while the
        // placeholder keeps the taint it took from the earlier one.
        SharedFrame::Publish(*frame, offscreen->GetImage(), offscreen->originClean != 0);
        EXPECT_EQ(frame->originClean, 1);
        EXPECT_TRUE(SharedFrame::FetchIfNewer(*frame, &placeholder->sharedFrameSeen, placeholder->picture,
                                              &placeholder->originClean));
        EXPECT_EQ(placeholder->originClean, 0);
        // A resize or clear restores the flag on an ordinary surface, but must not do so on a
        // placeholder that has shown a tainted frame.
        placeholder->Resize(2, 2);
        placeholder->Clear();
        EXPECT_EQ(placeholder->originClean, 0);
        // One reference is the placeholder's and one is offscreenRef's; the second goes at the end
        // of this block.
        EXPECT_EQ(frame->referenceCount.load(), 2);
    }
    EXPECT_EQ(frame->referenceCount.load(), 1);
    // Moving a reference releases the old frame and empties the source.
    SharedFrameRef other(new SharedFrame());
    SharedFrameRef moved(std::move(other));
    EXPECT_FALSE(other);
    // Drops the last reference to the first frame, so the raw pointer must not be used from here
    // on.
    placeholder->sharedFrame = std::move(moved);
    EXPECT_FALSE(moved);
}

TEST(CanvasSurfaceTests, CanvasElementsGetTheirSurfaceFromAttributes)
{
    using browser::dom::Element;
    using browser::dom::HTMLNamespace;
    struct Case
    {
        const char* width;
        const char* height;
        uint32_t expectedWidth, expectedHeight;
    };
    // Leading spaces, a plus sign and trailing text are accepted, so "  +40" is 40 and "7px" is 7.
    // Missing, negative or non-numeric values fall back to 300 or 150, each side by itself. A side
    // over the limit empties both: 40000 x 1 becomes 0 x 0.
    const Case cases[] = {
        {nullptr, nullptr, 300, 150}, {"0", nullptr, 0, 150},     {"-5", nullptr, 300, 150},
        {"abc", "20", 300, 20},       {"  +40", "7px", 40, 7},  {"40000", "1", 0, 0},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Element> element(new Element("canvas", HTMLNamespace));
        if (c.width != nullptr)
            element->SetAttribute("width", c.width);
        if (c.height != nullptr)
            element->SetAttribute("height", c.height);
        CanvasSurface* surface = GetCanvasSurface(*element);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->width, c.expectedWidth) << (c.width ? c.width : "-");
        EXPECT_EQ(surface->height, c.expectedHeight);
        EXPECT_EQ(surface->pixels.Count(), uint64_t(c.expectedWidth) * c.expectedHeight * 4);
        // The element holds the one reference; GetCanvasSurface returns a borrowed pointer that
        // the caller must not release.
        EXPECT_EQ(surface->referenceCount.load(), 1);
        EXPECT_EQ(GetCanvasSurface(*element), surface);
    }
    core::Ptr<Element> div(new Element("div", HTMLNamespace));
    EXPECT_EQ(GetCanvasSurface(*div), nullptr);
    // The tag name alone is not enough: outside the HTML namespace a "canvas" element has no
    // surface.
    core::Ptr<Element> foreign(new Element("canvas", browser::dom::NoNamespace));
    EXPECT_EQ(GetCanvasSurface(*foreign), nullptr);
}

TEST(CanvasSurfaceTests, DrawingWithACrossOriginPatternTaintsAgainAfterAClear)
{
    SurfaceHold s(4, 4);
    Context2D& context = s->GetContext2D(true);
    auto* record = new PatternRecord();
    // A single opaque white pixel, which has to repeat to cover pixel (1, 1) in the check at the
    // end.
    record->picture = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, 1, 1);
    std::memset(record->picture.Pixels(), 255, 4);
    record->originClean = 0;
    context.Current().fillStyle.SetPattern(record);
    // The flag came back with the clear while the pattern stayed the fill style.
    s->Clear();
    ASSERT_EQ(s->originClean, 1);
    CanvasPath path;
    path.Rect(0, 0, 2, 2);
    // The taint must be applied when the pattern is drawn, not just when it is set. Otherwise this
    // fill would put cross-origin pixels on a surface that the clear had just marked clean.
    context.Fill(path.builder, context.Current().transform, false);
    EXPECT_EQ(s->originClean, 0);
    EXPECT_EQ(s->PixelAt(1, 1)[3], 255);
}
}
