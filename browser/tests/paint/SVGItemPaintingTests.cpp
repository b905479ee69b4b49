// SVG pictures in display lists: drawn directly, through the item raster
// cache, and as tiles of a background.

#include "browser/graphics/ImagePainter.h"
#include "browser/svg/RenderTree.h"
#include "browser/svg/SvgPicture.h"

#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace browser::graphics
{
    namespace svg_item_painting_tests
    {
    namespace
    {
        // 10 x 10 picture units: the top half opaque red, the rest empty.
        paint::SVGPictureRef TopHalfRed()
        {
            const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                     "<rect width='10' height='5' fill='#ff0000'/></svg>";
            const svg::PictureRef decoded =
                svg::DecodePicture(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {10, 10});
            // The returned reference is made from the raw pointer before `decoded` goes out of
            // scope, so the picture stays held throughout. A failed decode would come out as a
            // null reference.
            return paint::SVGPictureRef(decoded.Get());
        }

        struct SVGCanvas
        {
            SVGCanvas(unsigned width, unsigned height) : image(vyr::graphics::PixelFormat::R8G8B8A8, width, height)
            {
                // The tests read 0 as "nothing was drawn here", so the pixels must start as zero
                // before the first paint.
                std::memset(image.Pixels(), 0, image.ByteCount());
            }

            // Reads the four bytes as one little-endian number, so red sits in the lowest byte and
            // alpha in the highest. There is no bounds check: x and y must lie inside the image.
            uint32_t At(unsigned x, unsigned y) const
            {
                uint32_t pixel;
                std::memcpy(&pixel, image.Row(y) + x * 4, 4);
                return pixel;
            }

            vyr::graphics::Image image;
            ImagePainter painter{nullptr, nullptr};
        };

        // `rect` is in device pixels and is not multiplied by `scale` here; the caller has to pass
        // a rectangle that already has the scaled size.
        paint::PaintItem SVGItem(const paint::SVGPictureRef& picture, paint::PaintRect rect, float scale, bool cached)
        {
            paint::PaintItem item;
            item.kind = paint::ItemKind::SVGPicture;
            item.rect = rect;
            item.svgPicture = picture;
            item.scale = scale;
            item.rasterCache = cached ? 1 : 0;
            return item;
        }

        constexpr uint32_t svgRed = 0xff0000ff;
    }

    TEST(SVGItemPaintingTests, ItemsDrawTheirPictureDirectlyAndThroughTheRasterCache)
    {
        const paint::SVGPictureRef picture = TopHalfRed();
        ASSERT_NE(picture.Get(), nullptr);
        struct Case
        {
            float scale;
            // The last case leaves the scale at 0, which has to draw just as scale 1 does.
            bool cached;
        } cases[] = {{1, false}, {1, true}, {2, false}, {2, true}, {0, false}};
        for (const Case& c : cases)
        {
            // Mirrors that fallback in the expected size: scale 0 gives m = 1 and a 10 x 10
            // rectangle, scale 2 gives 20 x 20.
            const float m = c.scale > 0 ? c.scale : 1;
            paint::DisplayList list;
            // At 2.4 the position snaps to 2; the picture spans 10 x m device pixels.
            list.AppendRaw(SVGItem(picture, {2.4f, 2.4f, 10 * m, 10 * m}, c.scale, c.cached));
            SVGCanvas canvas(32, 32);
            canvas.painter.Paint(list, canvas.image, 0, 0, nullptr);
            const unsigned side = unsigned(10 * m);
            SCOPED_TRACE(testing::Message() << "scale " << c.scale << " cached " << c.cached);
            // The probes sit on both sides of each edge of the red half. At scale 2 side is 20:
            // red runs from (2, 2) to (21, 11), row 12 is the first empty one, and columns 1 and
            // 22 lie just outside.
            EXPECT_EQ(canvas.At(2, 2), svgRed);
            EXPECT_EQ(canvas.At(1 + side, 1 + side / 2), svgRed);
            EXPECT_EQ(canvas.At(2, 2 + side / 2), 0u);
            EXPECT_EQ(canvas.At(1, 2), 0u);
            EXPECT_EQ(canvas.At(2 + side, 2), 0u);
            // The same picture again, from the cache when it is on: the same pixels.
            SVGCanvas again(32, 32);
            // Painting twice into one image must equal a single paint, because opaque red over red
            // and empty over empty change nothing. That lets the whole image be compared, not just
            // a few pixels.
            again.painter.Paint(list, again.image, 0, 0, nullptr);
            again.painter.Paint(list, again.image, 0, 0, nullptr);
            EXPECT_EQ(std::memcmp(again.image.Pixels(), canvas.image.Pixels(), canvas.image.ByteCount()), 0);
        }
    }

    TEST(SVGItemPaintingTests, ItemsStayInsideTheClipAndEmptyItemsDrawNothing)
    {
        const paint::SVGPictureRef picture = TopHalfRed();
        for (bool cached : {false, true})
        {
            paint::DisplayList list;
            // The clip ends at x = 5, so column 4 is the last that may turn red and column 5 the
            // first that must stay empty.
            list.PushClip({0, 0, 5, 32});
            list.AppendRaw(SVGItem(picture, {0, 0, 10, 10}, 1, cached));
            list.PopClip();
            // The zero-width item and the one without a picture come after PopClip, so the clip
            // cannot be what keeps them from drawing.
            list.AppendRaw(SVGItem(picture, {20, 0, 0, 10}, 1, cached));
            list.AppendRaw(SVGItem(paint::SVGPictureRef(), {20, 20, 10, 10}, 1, cached));
            SVGCanvas canvas(32, 32);
            canvas.painter.Paint(list, canvas.image, 0, 0, nullptr);
            EXPECT_EQ(canvas.At(4, 0), svgRed) << cached;
            EXPECT_EQ(canvas.At(5, 0), 0u) << cached;
            EXPECT_EQ(canvas.At(20, 0), 0u) << cached;
            EXPECT_EQ(canvas.At(25, 20), 0u) << cached;
        }
    }

    TEST(SVGItemPaintingTests, SVGBackgroundsTileTheirPictureAtTheTileSize)
    {
        const paint::SVGPictureRef picture = TopHalfRed();
        paint::PaintItem item;
        // A background is an Image item that carries an SVG picture, not an SVGPicture item.
        item.kind = paint::ItemKind::Image;
        item.tiled = 1;
        item.rect = {0, 0, 16, 16};
        item.svgPicture = picture;
        // The 10-unit picture shrinks to 8 pixels, so its 5 red units become 5 x 0.8 = 4 rows, and
        // the 16 x 16 rectangle holds two tiles each way.
        item.tileWidth = 8;
        item.tileHeight = 8;
        paint::DisplayList list;
        list.AppendRaw(static_cast<paint::PaintItem&&>(item));
        SVGCanvas canvas(16, 16);
        canvas.painter.Paint(list, canvas.image, 0, 0, nullptr);
        // Each 8 x 8 tile is red in its top 4 rows.
        for (unsigned y = 0; y < 16; ++y)
            for (unsigned x = 0; x < 16; x += 5)
                EXPECT_EQ(canvas.At(x, y), (y % 8) < 4 ? svgRed : 0u) << x << "," << y;
    }
    }
}
