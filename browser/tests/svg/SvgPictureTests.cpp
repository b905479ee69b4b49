// SVG files decoded into pictures with their own styles and rendered at a size.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/StyledSVGSource.h"
#include "browser/svg/SvgPicture.h"

#include "browser/graphics/PictureDecoder.h"

#include "vyr/graphics/Image.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace svg_picture_tests
{
using namespace browser::svg;

namespace
{
    // The viewport supplies the size where the document gives none. A refused document comes back
    // as an empty reference.
    PictureRef Decode(const std::string& text, core::Vector2<float> viewport = {300, 150})
    {
        return DecodePicture(reinterpret_cast<const uint8_t*>(text.data()), text.size(), viewport);
    }

    // Assumes four bytes per pixel. The pointer goes into the image, so the image has to stay
    // alive while it is used.
    const uint8_t* PixelAt(const vyr::graphics::Image& image, unsigned x, unsigned y)
    {
        return image.Row(y) + x * 4;
    }

    // The namespace is necessary, as a bare <svg/> is refused. Attributes and body are inserted
    // without escaping.
    std::string Svg(const std::string& attributes, const std::string& body)
    {
        return "<svg xmlns='http://www.w3.org/2000/svg' " + attributes + ">" + body + "</svg>";
    }
}

// A type of image/svg+xml is enough even with a .png address and no bytes, and image/png or
// text/html rules SVG out whatever follows. Other types leave it open: next comes the extension,
// in any letter case and with query and fragment cut off, and then the bytes. Those are searched
// past a byte order mark, white space, the XML declaration, comments and the doctype. An unclosed
// comment hides everything after it, and a prefixed root such as svg:svg counts.
TEST(SvgPictureResource, SniffsByTypeThenUrlThenBytes)
{
    struct Case
    {
        const char* type;
        const char* url;
        const char* bytes;
        bool svg;
    } cases[] = {
        {"image/svg+xml; charset=utf-8", "a.png", "", true},
        {"image/png", "a.svg", "<svg", false},
        {"text/plain", "http://x/a.SVG?q=1", "", true},
        {"", "http://x/a.svg#frag", "", true},
        {"", "http://x/a", "\xEF\xBB\xBF <?xml version='1.0'?><!-- c --><!DOCTYPE svg>\n<svg xmlns='x'/>", true},
        {"application/xml", "a", "<svg:svg xmlns:svg='x'/>", true},
        {"application/octet-stream", "a", "<html>", false},
        {"", "a", "<!-- never closed <svg", false},
        {"text/html", "a.svg", "<svg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSVGResource(c.type, c.url, reinterpret_cast<const uint8_t*>(c.bytes), strlen(c.bytes)), c.svg)
            << c.type << " " << c.url << " " << c.bytes;
}

// The refusals are a foreign root element, mismatched tags, a root without namespace and empty
// input. The last line shows that a root without any content is still accepted.
TEST(SvgPictureDecode, RefusesWhatIsNotAnSvgDocument)
{
    EXPECT_FALSE(Decode("<html xmlns='http://www.w3.org/1999/xhtml'/>").Get());
    EXPECT_FALSE(Decode("<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>").Get());
    EXPECT_FALSE(Decode("<svg/>").Get());
    EXPECT_FALSE(Decode("").Get());
    EXPECT_TRUE(Decode(Svg("", "")).Get());
}

// A missing side follows from the other through the viewBox ratio: width 100 with a 200 by 100 box
// gives height 50, which then counts as present. With only a viewBox the width is the viewport's
// 300 and the height 300 * 200 / 100 = 600, and neither counts as present. A percentage is treated
// like a missing value, whereas an explicit 0 is a real size.
TEST(SvgPictureDecode, IntrinsicSizes)
{
    struct Case
    {
        const char* attributes;
        float width, height;
        int hasWidth, hasHeight;
    } cases[] = {
        {"", 300, 150, 0, 0},
        {"width='100' viewBox='0 0 200 100'", 100, 50, 1, 1},
        {"height='100'", 300, 100, 0, 1},
        {"height='100' viewBox='0 0 200 100'", 200, 100, 1, 1},
        {"viewBox='0 0 100 200'", 300, 600, 0, 0},
        {"width='40' height='30'", 40, 30, 1, 1},
        {"width='0' height='30'", 0, 30, 1, 1},
        {"width='50%' height='20'", 300, 20, 0, 1},
    };
    for (const Case& c : cases)
    {
        PictureRef picture = Decode(Svg(c.attributes, ""));
        ASSERT_TRUE(picture.Get()) << c.attributes;
        const IntrinsicSize size = picture->IntrinsicSize();
        EXPECT_FLOAT_EQ(size.width, c.width) << c.attributes;
        EXPECT_FLOAT_EQ(size.height, c.height) << c.attributes;
        EXPECT_EQ(size.hasWidth, c.hasWidth) << c.attributes;
        EXPECT_EQ(size.hasHeight, c.hasHeight) << c.attributes;
    }
}

// Drawn at twice its size, the 25 unit square ends at 50. Pixel 45 is inside only if the content
// is scaled, and 55 is outside.
TEST(SvgPictureRender, ScalesAFixedSizeWithoutViewBox)
{
    PictureRef picture = Decode(Svg("width='50' height='50'", "<rect width='25' height='25' fill='#00f'/>"));
    ASSERT_TRUE(picture.Get());
    vyr::graphics::Image image;
    picture->Render(100, 100, image);
    ASSERT_EQ(image.Size().x, 100u);
    // PixelAt steps four bytes per pixel, so the format is settled before any pixel is read.
    ASSERT_EQ(image.Format(), vyr::graphics::PixelFormat::R8G8B8A8);
    const uint8_t* inside = PixelAt(image, 45, 45);
    EXPECT_EQ(inside[2], 255);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(PixelAt(image, 55, 55)[3], 0);
}

// The class selector beats the later `rect` rule by specificity, so the left half is red.
// currentColor takes the `color` of the same element even though that is declared after it.
TEST(SvgPictureRender, StylesComeFromTheDocumentAndAlphaIsStraight)
{
    PictureRef picture =
        Decode(Svg("width='4' height='4' style='background-color: currentColor; color: rgba(0, 0, 255, 0.2)'",
                   "<style>.half { fill: red; fill-opacity: 0.5 } rect { fill: lime }</style>"
                   "<rect class='half' width='2' height='4'/><rect x='2' width='2' height='4'/>"));
    ASSERT_TRUE(picture.Get());
    EXPECT_EQ(picture->background[2], 255);
    // 0.2 * 255 = 51.
    EXPECT_EQ(picture->background[3], 51);
    vyr::graphics::Image image;
    picture->Render(4, 4, image);
    // Half-transparent red over a faint blue background comes out in straight alpha.
    const uint8_t* left = PixelAt(image, 0, 1);
    // Alpha is 0.5 + 0.2 * 0.5 = 0.6, which is 153. Straight red is 0.5 / 0.6 of 255, about 212,
    // whereas a premultiplied value would be near 128 and fail this bound.
    EXPECT_GT(left[0], 200);
    EXPECT_EQ(left[1], 0);
    EXPECT_NEAR(left[3], 153, 1);
    const uint8_t* right = PixelAt(image, 3, 1);
    EXPECT_EQ(right[1], 255);
    EXPECT_EQ(right[3], 255);
}

// 0.502 * 255 is just above 128, so alpha is 128. Red has to be divided by alpha again to return
// to 255.
TEST(SvgPictureRender, HalfTransparentPixelBecomesStraight)
{
    PictureRef picture = Decode(Svg("width='1' height='1'", "<rect width='1' height='1' fill='#ff0000' fill-opacity='0.502'/>"));
    ASSERT_TRUE(picture.Get());
    vyr::graphics::Image image;
    picture->Render(1, 1, image);
    const uint8_t* p = PixelAt(image, 0, 0);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[3], 128);
}

TEST(SvgExternalDocument, KeepsTheDocumentAndItsStyles)
{
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg'><style>#r { fill: blue }</style><rect id='r'/></svg>";
    core::Ptr<ExternalDocument> external =
        LoadExternalDocument(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {100, 100});
    ASSERT_TRUE(external.Get());
    // A plain pointer into the document, valid only while `external` is held.
    const browser::dom::Element* rect = external->document->GetElementById("r");
    ASSERT_TRUE(rect);
    ShapeStyle style;
    ASSERT_TRUE(external->styleSource->StyleOf(rect, style));
    EXPECT_EQ(style.svg.fill.colour.argb, 0xff0000ffu);

    // Well-formed XML is not enough: the root has to be an svg element here too.
    const std::string html = "<p xmlns='http://www.w3.org/1999/xhtml'/>";
    EXPECT_FALSE(LoadExternalDocument(reinterpret_cast<const uint8_t*>(html.data()), html.size(), {1, 1}).Get());
}

// A side of 0 is raised to 1, 10000 is cut to 4096, and 20.2 is rounded up to 21 so that the
// fraction is not lost. The unclosed document still gets its callback, with an empty picture and
// no image.
TEST(SvgPictureDecoder, RendersAtTheClampedIntrinsicSize)
{
    struct Case
    {
        const char* text;
        bool picture;
        unsigned width, height;
    } cases[] = {
        {"<svg xmlns='http://www.w3.org/2000/svg' width='0' height='0'/>", true, 1, 1},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='10000' height='50'/>", true, 4096, 50},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='20.2' height='7'/>", true, 21, 7},
        {"<svg xmlns='http://www.w3.org/2000/svg'>", false, 0, 0},
    };
    constexpr int kCount = sizeof(cases) / sizeof(cases[0]);
    struct Result
    {
        // The expected result of the refused document equals these defaults, so only `calls` tells
        // a delivered failure from a callback that never came.
        int calls = 0;
        bool picture = false;
        unsigned width = 0, height = 0;
    } results[kCount];
    browser::graphics::PictureDecoder decoder(2);
    for (int i = 0; i < kCount; ++i)
    {
        core::Array<uint8_t> bytes(reinterpret_cast<const uint8_t*>(cases[i].text), strlen(cases[i].text));
        // The callback captures this pointer by value, so each one writes to its own slot and the
        // order of completion does not matter. The results are declared before the decoder and so
        // outlive it.
        Result* result = &results[i];
        decoder.EnqueueSVG(std::move(bytes), 300, 150, [result](PictureRef picture, core::Ptr<vyr::graphics::Image> image) {
            ++result->calls;
            result->picture = bool(picture);
            result->width = image ? image->Width() : 0;
            result->height = image ? image->Height() : 0;
        });
    }
    // The number of rounds is bounded, so a lost callback fails the checks below and does not hang
    // the run. The result fields are read without locks, which requires the callbacks to run on
    // this thread, inside DeliverResults.
    int delivered = 0;
    for (uint64_t spin = 0; spin < 50000000 && delivered < kCount; ++spin)
    {
        decoder.DeliverResults();
        // Counted afresh in each round, because `calls` is already a running total.
        delivered = 0;
        for (const Result& r : results)
            delivered += r.calls;
        if (delivered < kCount)
            SwitchToThread();
    }
    for (int i = 0; i < kCount; ++i)
    {
        // Since the loop above adds up calls, a doubled callback could stand in for a missing one
        // there. This check for each case catches that.
        EXPECT_EQ(results[i].calls, 1) << cases[i].text;
        EXPECT_EQ(results[i].picture, cases[i].picture) << cases[i].text;
        EXPECT_EQ(results[i].width, cases[i].width) << cases[i].text;
        EXPECT_EQ(results[i].height, cases[i].height) << cases[i].text;
    }
}
}
