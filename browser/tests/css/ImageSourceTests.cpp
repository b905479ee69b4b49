// srcset, sizes and the choice of a picture for a viewport.

#include "browser/css/ImageSource.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace image_source_tests
{
using browser::css::MediaEnvironment;
using core::test::Std;

namespace
{
    // The environment is given as width, height and pixel ratio. A result of "-" means that there
    // was no candidate to choose.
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
    // A ratio of 1.5, halfway between 1x and 2x, already takes the denser picture, and so does
    // 0.75 between 0.5x and 1x below; 1.4 still takes the lower one.
    EXPECT_EQ(Choose("", "a 1x, b 2x", "", {800, 600, 1.5f}), "b");
    // Below the lowest density the lowest candidate is used, and above the highest, as with ratio
    // 3 further down, the highest.
    EXPECT_EQ(Choose("", "a 1x, b 2x", "", {800, 600, 0.5f}), "a");
    EXPECT_EQ(Choose("", "a 0.5x, b 1x", "", {800, 600, 0.75f}), "b");
    // Of two candidates with the same density, the first one wins.
    EXPECT_EQ(Choose("", "a 2x, b 2x", "", {800, 600, 2}), "a");
    EXPECT_EQ(Choose("", "a 1x, b 2x", "", {800, 600, 3}), "b");
    EXPECT_EQ(Choose("", "", "", {800, 600, 1}), "-");
    // Without sizes the source size is the viewport width, 400, so 400w and 800w become densities
    // 1 and 2. Ratio 1 picks a, and ratio 2 on the next line picks b.
    EXPECT_EQ(Choose("", "a 400w, b 800w", "", {400, 600, 1}), "a");
    EXPECT_EQ(Choose("", "a 400w, b 800w", "", {400, 600, 2}), "b");
    // A source size of 0 gives every width candidate density 1e300: only the first survives.
    EXPECT_EQ(Choose("", "a 400w, b 800w", "0", {400, 600, 1}), "a");
    // A 1x entry in srcset wins over src. If srcset has only a 2x entry, src joins it, which makes
    // the two candidates counted next.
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
    // A bad descriptor drops its own candidate and parsing goes on after the next comma. Commas
    // inside parentheses do not split, so "a (x, y) 1x, b" yields only b. A height is accepted
    // only beside a width, and a density of 0 is allowed while a width of 0 is not.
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
    // Here the parenthesised descriptor ends the text, so no later candidate remains and the list
    // is empty.
    const auto parens = browser::ParseSrcset("a (x, y)");
    EXPECT_TRUE(parens.IsEmpty());
}

TEST(ResponsiveImages, Sizes)
{
    const MediaEnvironment narrow{500, 600, 1}, wide{1000, 600, 1};
    // The first entry whose condition holds decides. At width 500 that is 100px; at width 1000 the
    // condition fails and 50vw gives 500.
    EXPECT_EQ(browser::ParseSizes("(max-width: 600px) 100px, 50vw", narrow), 100.0f);
    EXPECT_EQ(browser::ParseSizes("(max-width: 600px) 100px, 50vw", wide), 500.0f);
    EXPECT_EQ(browser::ParseSizes("auto, 200px", wide), 200.0f);
    // With no usable entry the size falls back to the full viewport width, for empty text as well
    // as for foo.
    EXPECT_EQ(browser::ParseSizes("", wide), 1000.0f);
    EXPECT_EQ(browser::ParseSizes("foo", wide), 1000.0f);
    // A negative literal invalidates its entry and the next one is tried, whereas the negative
    // calc() result of -40px on the next line is kept and clamped to 0.
    EXPECT_EQ(browser::ParseSizes("-10px, 30px", wide), 30.0f);
    EXPECT_EQ(browser::ParseSizes("calc(10px - 50px)", wide), 0.0f);
    // 10vw of 1000 is 100 and 1em counts as 16, which together make 116.
    EXPECT_EQ(browser::ParseSizes("calc(10vw + 1em)", wide), 116.0f);
    // A bare media type is not accepted as a condition here, so the entry is skipped and 20px is
    // used.
    EXPECT_EQ(browser::ParseSizes("screen 10px, 20px", wide), 20.0f);

    // The type is compared without regard to case, and parameters after the semicolon are ignored.
    EXPECT_TRUE(browser::IsSupportedImageType("IMAGE/PNG; q=1"));
    EXPECT_TRUE(browser::IsSupportedImageType("image/svg+xml"));
    EXPECT_FALSE(browser::IsSupportedImageType("image/tiff"));
}

namespace
{
    // The URL SelectImageSource picks for the element with id "img", or "-".
    std::string ChoosePicture(const char* markup, MediaEnvironment environment)
    {
        // The element found below belongs to this document, so the document has to stay alive
        // until the choice is made.
        auto document = browser::HtmlTreeBuilder::ParseDocument(markup, false);
        const browser::dom::Element* image = document->GetElementById("img");
        EXPECT_NE(image, nullptr) << markup;
        browser::ImageChoice choice;
        // EXPECT_NE records a failure but does not stop the function, so the null check is
        // repeated before the element is used.
        if (image == nullptr || !browser::SelectImageSource(image, environment, choice))
            return "-";
        return Std(choice.url);
    }
}

TEST(ResponsiveImages, PictureSources)
{
    // A source counts only inside a picture and before the image. One with an empty srcset, a
    // media query that does not match or an unsupported type is passed over, while an empty type
    // is no obstacle. If none fits, the image's own src is used.
    struct PictureCase
    {
        const char* markup;
        float width;
        const char* expected;
    } cases[] = {
        {"<img id=img src=a.png>", 800, "a.png"},
        {"<img id=img>", 800, "-"},
        {"<picture><source srcset=s.png><img id=img src=a.png></picture>", 800, "s.png"},
        {"<source srcset=s.png><img id=img src=a.png>", 800, "a.png"},
        {"<picture><img id=img src=a.png><source srcset=s.png></picture>", 800, "a.png"},
        {"<picture><source srcset=''><source srcset=t.png><img id=img src=a.png></picture>", 800, "t.png"},
        {"<picture><source media='(max-width: 600px)' srcset=narrow.png><source srcset=wide.png>"
         "<img id=img></picture>", 800, "wide.png"},
        {"<picture><source media='(max-width: 600px)' srcset=narrow.png><source srcset=wide.png>"
         "<img id=img></picture>", 500, "narrow.png"},
        {"<picture><source type=image/x-foo srcset=foo.img><img id=img src=a.png></picture>", 800, "a.png"},
        {"<picture><source type=' IMAGE/WEBP; q=1' srcset=b.webp><img id=img src=a.png></picture>", 800, "b.webp"},
        {"<picture><source type='' srcset=b.png><img id=img src=a.png></picture>", 800, "b.png"},
        // Densities from the source's own "sizes": 1 and 4 at 100px, 0.125 and 0.5 at the 800px viewport.
        {"<picture><source srcset='w1 100w, w2 400w' sizes=100px><img id=img sizes=800px></picture>", 800, "w1"},
        {"<picture><source srcset='w1 100w, w2 400w'><img id=img sizes=100px></picture>", 800, "w2"},
    };
    for (const PictureCase& c : cases)
        EXPECT_EQ(ChoosePicture(c.markup, {c.width, 600, 1}), c.expected) << c.markup;
}
}
