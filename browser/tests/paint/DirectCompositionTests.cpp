// Live images left to the compositor: which image items qualify, the holes
// they leave in the target, and the overlay list.

#include "browser/graphics/ImagePainter.h"

#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace browser::graphics
{
    namespace direct_composition_tests
    {
    namespace
    {
        // Builds a 4 by 4 picture of one colour. Each pixel is written as four bytes at Row(y)
        // plus x * 4, so nothing is assumed about the distance between rows or their alignment.
        vyr::graphics::Image LivePicture(uint32_t colour)
        {
            vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, 4, 4);
            for (unsigned y = 0; y < 4; ++y)
                for (unsigned x = 0; x < 4; ++x)
                    std::memcpy(picture.Row(y) + x * 4, &colour, 4);
            return picture;
        }

        // Holds the target, the painter and its live table together. The painter is handed the
        // address of the live member, so the table has to stay with the canvas while it paints.
        struct DirectCanvas
        {
            vyr::graphics::Image target{vyr::graphics::PixelFormat::R8G8B8A8, 40, 40};
            ImagePainter painter{nullptr, nullptr};
            core::Array<ImagePainter::LiveEntry> live;

            explicit DirectCanvas(std::initializer_list<const vyr::graphics::Image*> keys)
            {
                for (const vyr::graphics::Image* key : keys)
                {
                    // Only the key is set. It is the address of the picture, and the same address
                    // has to appear in the recorded image item for the two to match.
                    ImagePainter::LiveEntry entry;
                    entry.key = key;
                    live.PushBack(entry);
                }
                painter.SetLiveTable(&live);
                painter.SetDirectComposition(true);
            }

            // Starts from opaque white, so a hole (0) can be told from a pixel the painter left
            // alone (0xffffffff).
            void Paint(const paint::DisplayList& list)
            {
                const uint32_t white = 0xffffffffu;
                for (unsigned y = 0; y < 40; ++y)
                    for (unsigned x = 0; x < 40; ++x)
                        std::memcpy(target.Row(y) + x * 4, &white, 4);
                painter.Paint(list, target, 0, 0, nullptr);
            }

            // Returns the four bytes of a pixel as one number. With R8G8B8A8 on a little-endian
            // machine alpha is the top byte, which is why the tests shift right by 24 to read it.
            uint32_t At(unsigned x, unsigned y) const
            {
                uint32_t pixel;
                std::memcpy(&pixel, target.Row(y) + x * 4, 4);
                return pixel;
            }
        };

        // Red sits in the lowest byte and alpha in the highest, so both colours are fully opaque.
        constexpr uint32_t kVideoRed = 0xff0000ffu;
        constexpr uint32_t kVideoGreen = 0xff00ff00u;
    }

    TEST(DirectCompositionTests, WhichLiveImagesAreComposited)
    {
        const vyr::graphics::Image video = LivePicture(kVideoRed);
        const vyr::graphics::Image other = LivePicture(kVideoGreen);
        core::Array<const vyr::graphics::Image*> keys;
        keys.PushBack(&video);
        keys.PushBack(&other);

        // The expected values are item indexes in the recorded list. Push and pop calls record
        // items too, so they count towards the index.
        struct Case
        {
            const char* name;
            std::function<void(paint::DisplayList&)> record;
            core::Array<uint64_t> expected;
        };
        auto indexes = [](std::initializer_list<uint64_t> values) {
            core::Array<uint64_t> out;
            for (uint64_t v : values)
                out.PushBack(v);
            return out;
        };
        const Case cases[] = {
            {"alone", [&](paint::DisplayList& l) { l.Image({0, 0, 10, 10}, &video, {}); }, indexes({0})},
            {"under a translucent fill",
             [&](paint::DisplayList& l) {
                 l.Image({0, 0, 10, 10}, &video, {});
                 // Translucent, but with ordinary blending: it can be laid over a hole without
                 // knowing the picture's pixels, so the image still qualifies.
                 l.FillRect({2, 2, 4, 4}, 0x80000000u);
             },
             indexes({0})},
            {"two overlapping: the later only",
             [&](paint::DisplayList& l) {
                 // The rectangles share the area from 5 to 10 on both axes. The earlier picture
                 // has another live picture over it and drops out; the later one has nothing above
                 // it.
                 l.Image({0, 0, 10, 10}, &video, {});
                 l.Image({5, 5, 10, 10}, &other, {});
             },
             indexes({1})},
            {"two apart: both",
             [&](paint::DisplayList& l) {
                 l.Image({0, 0, 10, 10}, &video, {});
                 l.Image({20, 20, 10, 10}, &other, {});
             },
             indexes({0, 1})},
            {"a blending item over it",
             [&](paint::DisplayList& l) {
                 l.Image({0, 0, 10, 10}, &video, {});
                 // The extra argument selects a blend mode. Such a fill needs the pixels beneath
                 // it, which a hole does not have, so the picture must be painted.
                 l.FillRect({2, 2, 4, 4}, 0xff000000u, 1);
             },
             indexes({})},
            {"followed by another item in a translucent group",
             [&](paint::DisplayList& l) {
                 l.PushLayer(0.5f);
                 l.Image({0, 0, 10, 10}, &video, {});
                 // This fill is nowhere near the picture, which ends at 10, yet it disqualifies
                 // it: inside the group it is enough that another item follows.
                 l.FillRect({30, 30, 4, 4}, 0xff000000u);
                 l.PopLayer();
             },
             indexes({})},
            {"last in a translucent group",
             [&](paint::DisplayList& l) {
                 // PushLayer is item 0, so the image that qualifies is item 1.
                 l.PushLayer(0.5f);
                 l.Image({0, 0, 10, 10}, &video, {});
                 l.PopLayer();
             },
             indexes({1})},
            {"in a 3D transform",
             [&](paint::DisplayList& l) {
                 // A turn about the y axis leaves the plane of the page. The quarter turn in
                 // HolesAndOverlays stays in the plane and does qualify.
                 l.PushTransform(Matrix3D::Rotation(0, 1, 0, 30));
                 l.Image({0, 0, 10, 10}, &video, {});
                 l.PopTransform();
             },
             indexes({})},
            {"tiled", [&](paint::DisplayList& l) {
                 // The item is filled in by hand so that tiled can be set.
                 paint::PaintItem item;
                 item.kind = paint::ItemKind::Image;
                 item.rect = {0, 0, 10, 10};
                 item.picture = &video;
                 item.tiled = 1;
                 l.AddItem(static_cast<paint::PaintItem&&>(item));
             },
             indexes({})},
        };
        for (const Case& c : cases)
        {
            paint::DisplayList list;
            c.record(list);
            const core::Array<uint64_t> found = ImagePainter::FindDirectImages(list, keys);
            // An assertion, not an expectation: the loop below indexes both arrays by found's
            // count and would run past a shorter expected list.
            ASSERT_EQ(found.Count(), c.expected.Count()) << c.name;
            for (uint64_t i = 0; i < found.Count(); ++i)
                EXPECT_EQ(found[i], c.expected[i]) << c.name;
        }
    }

    TEST(DirectCompositionTests, HolesAndOverlays)
    {
        const vyr::graphics::Image video = LivePicture(kVideoRed);
        // Alone: a transparent hole and one overlay.
        {
            DirectCanvas canvas({&video});
            paint::DisplayList list;
            list.Image({4, 4, 10, 8}, &video, {});
            list.FillRect({6, 6, 2, 2}, 0x80000000u);
            canvas.Paint(list);
            // Inside the picture (x 4 to 14, y 4 to 12) but outside the fill that starts at 6, so
            // all four channels are zero.
            EXPECT_EQ(canvas.At(5, 5), 0u);
            EXPECT_EQ(canvas.At(3, 3), 0xffffffffu);
            // The translucent fill stays over the hole.
            EXPECT_EQ(canvas.At(6, 6), 0x80000000u);
            const core::Array<ImagePainter::DirectImage>& overlays = canvas.painter.Overlays();
            ASSERT_EQ(overlays.Count(), 1u);
            EXPECT_EQ(overlays[0].source, &video);
            EXPECT_EQ(overlays[0].visible.x, 4);
            EXPECT_EQ(overlays[0].visible.width, 10);
            EXPECT_EQ(overlays[0].visible.height, 8);
            // The image was recorded with an empty source rectangle, which comes out as the whole
            // 4 by 4 picture.
            EXPECT_EQ(overlays[0].sourceRect, (paint::PaintRect{0, 0, 4, 4}));
            // Corners as x, y pairs, clockwise from the top left: 4 + 10 gives the right edge 14,
            // and 4 + 8 the bottom edge 12.
            const float quad[8] = {4, 4, 14, 4, 14, 12, 4, 12};
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(overlays[0].quad[i], quad[i]) << i;
        }
        // A rounded clip: the hole takes the clip's coverage; the painted picture stays out.
        {
            DirectCanvas canvas({&video});
            paint::DisplayList list;
            paint::RoundedRect shape;
            shape.x = 0;
            shape.y = 0;
            shape.width = 20;
            shape.height = 20;
            for (float& r : shape.radii)
                r = 8;
            list.PushRoundedClip(shape);
            list.Image({0, 0, 20, 20}, &video, {});
            list.PopClip();
            canvas.Paint(list);
            EXPECT_EQ(canvas.At(10, 10), 0u);
            EXPECT_EQ(canvas.At(0, 0), 0xffffffffu);
            // The centre of pixel (2, 2) lies about 7.8 from the corner's centre at (8, 8), just
            // within the radius of 8. The arc crosses the pixel, so part of the white remains and
            // alpha ends strictly between 0 and 255.
            const uint32_t edge = canvas.At(2, 2) >> 24;
            EXPECT_GT(edge, 0u);
            EXPECT_LT(edge, 255u);
            EXPECT_EQ(canvas.painter.Overlays().Count(), 1u);
        }
        // A quarter turn: composited with its quad turned.
        {
            DirectCanvas canvas({&video});
            paint::DisplayList list;
            // The rotation applies first, then the move by 30. The 10 by 20 picture therefore
            // lands on x 10 to 30 and y 0 to 10, which puts (20, 5) inside the hole and (5, 5)
            // outside it.
            list.PushTransform(Matrix3D::Multiply(Matrix3D::Translation(30, 0, 0), Matrix3D::Rotation(0, 0, 1, 90)));
            list.Image({0, 0, 10, 20}, &video, {});
            list.PopTransform();
            canvas.Paint(list);
            const core::Array<ImagePainter::DirectImage>& overlays = canvas.painter.Overlays();
            ASSERT_EQ(overlays.Count(), 1u);
            // Top-left (0, 0) maps to (30, 0), top-right (10, 0) to (30, 10).
            EXPECT_NEAR(overlays[0].quad[0], 30, 0.01);
            EXPECT_NEAR(overlays[0].quad[1], 0, 0.01);
            EXPECT_NEAR(overlays[0].quad[2], 30, 0.01);
            EXPECT_NEAR(overlays[0].quad[3], 10, 0.01);
            EXPECT_EQ(canvas.At(20, 5) >> 24, 0u);
            EXPECT_EQ(canvas.At(5, 5), 0xffffffffu);
        }
        // With the switch off the picture is painted.
        {
            DirectCanvas canvas({&video});
            // The constructor switched direct composition on. The picture is still in the live
            // table, so the switch alone decides that it is painted and no overlay is listed.
            canvas.painter.SetDirectComposition(false);
            paint::DisplayList list;
            list.Image({0, 0, 10, 10}, &video, {});
            canvas.Paint(list);
            EXPECT_EQ(canvas.At(5, 5), kVideoRed);
            EXPECT_TRUE(canvas.painter.Overlays().IsEmpty());
        }
    }
    }
}
