// srcset, sizes and the choice of a picture for a viewport.

#include "browser/css/ImageSource.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using browser::css::MediaEnvironment;
using core::test::Std;

namespace
{
    std::string Choose(const char* src, const char* srcset, const char* sizes, MediaEnvironment environment)
    {
        const browser::SourceSet set = browser::BuildSourceSet(src, srcset, sizes, environment);
        browser::ImageChoice choice;
        if (!browser::ChooseImageCandidate(set, environment, choice))
            return "-";
        return Std(choice.url);
    }
}

TEST(ResponsiveImages, Choice)
{
    EXPECT_EQ(Choose("a.png", "", "", {800, 600, 1}), "a.png");
    EXPECT_EQ(Choose("", "a 1x, b 2x", "", {800, 600, 1.4f}), "a");
    EXPECT_EQ(Choose("", "a 1x, b 2x", "", {800, 600, 1.5f}), "b");
    EXPECT_EQ(Choose("", "a 1x, b 2x", "", {800, 600, 0.5f}), "a");
    EXPECT_EQ(Choose("", "a 0.5x, b 1x", "", {800, 600, 0.75f}), "b");
    EXPECT_EQ(Choose("", "a 2x, b 2x", "", {800, 600, 2}), "a");
    EXPECT_EQ(Choose("", "a 1x, b 2x", "", {800, 600, 3}), "b");
    EXPECT_EQ(Choose("", "", "", {800, 600, 1}), "-");
    EXPECT_EQ(Choose("", "a 400w, b 800w", "", {400, 600, 1}), "a");
    EXPECT_EQ(Choose("", "a 400w, b 800w", "", {400, 600, 2}), "b");
    // A source size of 0 gives every width candidate density 1e300: only the first survives.
    EXPECT_EQ(Choose("", "a 400w, b 800w", "0", {400, 600, 1}), "a");
    EXPECT_EQ(Choose("src", "a 1x", "", {800, 600, 1}), "a");
    EXPECT_EQ(browser::BuildSourceSet("src", "a 2x", "", {800, 600, 1}).candidates.Count(), 2u);
}

TEST(ResponsiveImages, Srcset)
{
    struct Case
    {
        const char* text;
        const char* urls;
    };
    const Case cases[] = {
        {"a 0w, b 10w", "b"},
        {"a 10w 2x, b", "b"},
        {"a 1x 2x, b", "b"},
        {"a -1x, b", "b"},
        {"a 10h, b", "b"},
        {"a 10w 10h, b", "a b"},
        {"a,,, b", "a b"},
        {"  ,a 1x,b 2x ", "a b"},
        {"a (x, y) 1x, b", "b"},
        {"a 1e1x", "a"},
        {"a 1.x", ""},
        {"a 0x", "a"},
    };
    for (const Case& c : cases)
    {
        std::string urls;
        for (const auto& candidate : browser::ParseSrcset(c.text))
            urls += (urls.empty() ? "" : " ") + Std(candidate.url);
        EXPECT_EQ(urls, c.urls) << c.text;
    }
    const auto parens = browser::ParseSrcset("a (x, y)");
    EXPECT_TRUE(parens.IsEmpty());
}

TEST(ResponsiveImages, Sizes)
{
    const MediaEnvironment narrow{500, 600, 1}, wide{1000, 600, 1};
    EXPECT_EQ(browser::ParseSizes("(max-width: 600px) 100px, 50vw", narrow), 100.0f);
    EXPECT_EQ(browser::ParseSizes("(max-width: 600px) 100px, 50vw", wide), 500.0f);
    EXPECT_EQ(browser::ParseSizes("auto, 200px", wide), 200.0f);
    EXPECT_EQ(browser::ParseSizes("", wide), 1000.0f);
    EXPECT_EQ(browser::ParseSizes("foo", wide), 1000.0f);
    EXPECT_EQ(browser::ParseSizes("-10px, 30px", wide), 30.0f);
    EXPECT_EQ(browser::ParseSizes("calc(10px - 50px)", wide), 0.0f);
    EXPECT_EQ(browser::ParseSizes("calc(10vw + 1em)", wide), 116.0f);
    EXPECT_EQ(browser::ParseSizes("screen 10px, 20px", wide), 20.0f);

    EXPECT_TRUE(browser::IsSupportedImageType("IMAGE/PNG; q=1"));
    EXPECT_TRUE(browser::IsSupportedImageType("image/svg+xml"));
    EXPECT_FALSE(browser::IsSupportedImageType("image/tiff"));
}
