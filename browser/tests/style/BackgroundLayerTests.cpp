// Computed colours against the current colour, the four border colours and
// the cycling of background longhand lists to the number of image layers.

#include "browser/paint/UsedBorderColours.h"
#include "browser/style/BackgroundLayers.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

namespace background_layer_tests
{
using browser::style::BackgroundImage;
using browser::style::BackgroundLayer;
using browser::style::ComputedBackground;
using browser::style::ComputedColour;
using browser::style::ComputedStyle;
using browser::style::LengthPercentage;
using browser::style::Rgba;

// Resolve picks its result in order: non-empty text is parsed first, then the stored colour, and a
// colour that was never set gives the current colour passed in.
TEST(ComputedColourResolve, CurrentColourTextAndStoredColour)
{
    const Rgba current{10, 20, 30, 255};
    ComputedColour flagged;
    EXPECT_TRUE(flagged.Resolve(current) == current);

    ComputedColour stored = ComputedColour::Of(Rgba{1, 2, 3, 4});
    EXPECT_TRUE(stored.Resolve(current) == (Rgba{1, 2, 3, 4}));

    // The stored 9, 9, 9, 9 differs from the current colour, so the match shows that text outranks
    // it. Mixing a colour with itself gives that colour back, which allows an exact comparison.
    ComputedColour mixed = ComputedColour::Of(Rgba{9, 9, 9, 9});
    mixed.text = "color-mix(in srgb, currentcolor, currentcolor)";
    EXPECT_TRUE(mixed.Resolve(current) == current);

    // Text that does not parse is transparent black, never the stale stored colour.
    ComputedColour broken = ComputedColour::Of(Rgba{9, 9, 9, 9});
    broken.text = "color-mix(in nowhere, currentcolor)";
    EXPECT_TRUE(broken.Resolve(current) == Rgba::Transparent());
}

TEST(BorderColours, ResolvedAgainstColorInSideOrder)
{
    ComputedStyle style;
    style.color = Rgba{0, 128, 0, 255};
    style.borderRightColor = ComputedColour::Of(Rgba{255, 0, 0, 255});
    style.borderLeftColor = ComputedColour::Of(Rgba{0, 0, 0, 0});
    style.borderLeftColor.text = "not a colour";
    // The array runs top, right, bottom, left. Top and bottom were never set, so they follow
    // style.color; the left border's text does not parse, so it gives transparent black and not
    // style.color.
    const auto colours = browser::paint::UsedBorderColours(style);
    EXPECT_TRUE(colours[0] == style.color);
    EXPECT_TRUE(colours[1] == (Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(colours[2] == style.color);
    EXPECT_TRUE(colours[3] == Rgba::Transparent());
}

TEST(BackgroundLayers, ShorterListsCycleAndImagesDecideTheLayers)
{
    ComputedStyle style;
    for (const char* url : {"a.png", "b.png", "c.png"})
    {
        BackgroundImage image;
        image.url = url;
        style.backgroundImage.PushBack(image);
    }
    // Two positions serve three images: layer i takes entry i % 2, so the values run 1, 2, 1, 2.
    // The single clip entry serves each layer.
    style.backgroundPositionX.PushBack(LengthPercentage(1));
    style.backgroundPositionX.PushBack(LengthPercentage(2));
    style.backgroundClip.PushBack(browser::style::kBackgroundBoxContent);

    const ComputedBackground background(style);
    ASSERT_EQ(background.ImageCount(), 3u);
    const float expectedX[] = {1, 2, 1, 2};
    // Index 3 is one past the last image. It reports no image, yet its longhands keep cycling: 3 %
    // 2 is 1, which gives position 2.
    for (uint64_t i = 0; i < 4; ++i)
    {
        const BackgroundLayer layer = background.Layer(i);
        EXPECT_EQ(layer.hasImage, i < 3 ? 1 : 0) << i;
        // The style holds three images, so indexing its list with 3 would read past the end.
        if (i < 3)
        {
            EXPECT_TRUE(layer.image.url == style.backgroundImage[i].url) << i;
        }
        EXPECT_TRUE(layer.positionX == LengthPercentage(expectedX[i])) << i;
        EXPECT_EQ(layer.clip, browser::style::kBackgroundBoxContent) << i;
        // Empty lists give the initial values.
        EXPECT_EQ(layer.repeatX, browser::style::kBackgroundRepeat) << i;
        EXPECT_EQ(layer.repeatY, browser::style::kBackgroundRepeat) << i;
        EXPECT_EQ(layer.attachment, 0) << i;
        EXPECT_TRUE(layer.positionY == LengthPercentage::Percentage(0)) << i;
        EXPECT_EQ(layer.origin, browser::style::kBackgroundBoxPadding) << i;
        EXPECT_EQ(layer.blendMode, 0) << i;
        EXPECT_EQ(layer.size.kind, 0) << i;
        EXPECT_TRUE(layer.size.width == browser::style::TaggedLP::Auto()) << i;
    }
}
}
