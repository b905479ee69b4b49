// Picture decoding end to end: sniffing, PNG, JPEG (with EXIF orientation
// spliced into a real file), GIF and WebP through the framework's readers,
// and the decoder pool that delivers results on the event loop's turn.
// data/pictures holds copies of the framework readers' fixtures: base444.jpg
// and grey.jpg (cjpeg, libjpeg-turbo-progs), anim.gif (a four-frame
// animation of a known formula), anim.webp and lossy.webp (cwebp and
// webpmux, package webp); data/png is PngSuite.

#include "browser/graphics/PictureDecoder.h"
#include "browser/graphics/PictureDecoding.h"

#include "core/MemoryStream.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/gif/GIF.h"
#include "vyr/graphics/jpg/JPG.h"
#include "vyr/graphics/webp/WebP.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace picture_decoding_tests
{
using browser::graphics::ApplyExifOrientation;
using browser::graphics::ConvertToR8G8B8A8;
using browser::graphics::DecodePicture;
using browser::graphics::PictureType;
using browser::graphics::ReadExifOrientation;
using browser::graphics::SniffPictureType;
using Bytes = std::vector<uint8_t>;

namespace
{
    Bytes Picture(const char* name) { return core::test::ReadDataFile(std::string("data/pictures/") + name); }

    Bytes B(const char* text, size_t length) { return Bytes(text, text + length); }

    void Put16(Bytes& out, uint32_t v, bool little)
    {
        if (little)
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
        else
            out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
    }

    void Put32(Bytes& out, uint32_t v, bool little)
    {
        Put16(out, little ? v & 0xFFFF : v >> 16, little);
        Put16(out, little ? v >> 16 : v & 0xFFFF, little);
    }

    // An APP1 segment of EXIF data with one directory entry (tag, type, value).
    Bytes ExifSegment(bool little, uint32_t tag, uint32_t type, uint32_t value)
    {
        Bytes tiff;
        tiff.insert(tiff.end(), little ? "II" : "MM", (little ? "II" : "MM") + 2);
        Put16(tiff, 42, little);
        Put32(tiff, 8, little);
        Put16(tiff, 1, little);
        Put16(tiff, tag, little);
        Put16(tiff, type, little);
        Put32(tiff, 1, little);
        if (type == 3)
        {
            Put16(tiff, value, little);
            Put16(tiff, 0, little);
        }
        else
            Put32(tiff, value, little);
        Bytes segment = {0xFF, 0xE1};
        const uint32_t length = uint32_t(2 + 6 + tiff.size());
        segment.push_back(uint8_t(length >> 8));
        segment.push_back(uint8_t(length));
        segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
        segment.insert(segment.end(), tiff.begin(), tiff.end());
        return segment;
    }

    // The file with the segment put right after the start-of-image marker.
    Bytes WithSegment(const Bytes& jpeg, const Bytes& segment)
    {
        Bytes out(jpeg.begin(), jpeg.begin() + 2);
        out.insert(out.end(), segment.begin(), segment.end());
        out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
        return out;
    }

    uint32_t PixelAt(const vyr::graphics::Image& image, unsigned x, unsigned y)
    {
        uint32_t v;
        std::memcpy(&v, image.Row(y) + 4 * x, 4);
        return v;
    }

    vyr::graphics::Image Decoded(const Bytes& bytes)
    {
        vyr::graphics::Image image;
        EXPECT_TRUE(DecodePicture(bytes.data(), bytes.size(), image));
        return image;
    }
}

TEST(PictureDecoding, SniffsBySignature)
{
    struct Case
    {
        Bytes bytes;
        PictureType type;
    };
    const Case cases[] = {
        {B("\x89PNG\r\n\x1A\n", 8), PictureType::PNG},
        {B("\x89PNG\r\n\x1A", 7), PictureType::Unknown},
        {B("\x89PNG\r\n\x1A\x0B", 8), PictureType::Unknown},
        // A first byte of 0x89 decides: nothing else is tried.
        {B("\x89\xFF\xD8\xFF\0\0\0\0", 8), PictureType::Unknown},
        {B("\xFF\xD8\xFF", 3), PictureType::JPEG},
        {B("\xFF\xD8", 2), PictureType::Unknown},
        {B("GIF87a", 6), PictureType::GIF},
        {B("GIF89a", 6), PictureType::GIF},
        {B("GIF89b", 6), PictureType::Unknown},
        {B("GIF89", 5), PictureType::Unknown},
        {B("RIFF\0\0\0\0WEBPVP8 ", 16), PictureType::WebP},
        {B("RIFF\0\0\0\0WEBPVPX", 15), PictureType::WebP},
        {B("RIFF\0\0\0\0WEBPVP", 14), PictureType::WebP},
        {B("RIFF\0\0\0\0WAVEfmt ", 16), PictureType::Unknown},
        {B("<svg", 4), PictureType::Unknown},
        {Bytes(), PictureType::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SniffPictureType(c.bytes.data(), c.bytes.size()), c.type)
            << testing::PrintToString(std::string(c.bytes.begin(), c.bytes.end()));
}

TEST(PictureDecoding, EveryTypeDecodesToRgba)
{
    const vyr::graphics::Image png = Decoded(core::test::ReadDataFile("data/png/basn0g01.png"));
    EXPECT_EQ(png.Format(), vyr::graphics::PixelFormat::R8G8B8A8);
    EXPECT_EQ(png.Width(), 32u);

    // A colour JPEG: the reader's R8G8B8 made opaque, channel for channel.
    const Bytes jpegBytes = Picture("base444.jpg");
    const vyr::graphics::Image jpeg = Decoded(jpegBytes);
    vyr::graphics::jpg::JPG reader;
    core::MemoryStream stream(jpegBytes.data(), jpegBytes.size());
    reader.Read(stream);
    ASSERT_EQ(reader.GetImage().Format(), vyr::graphics::PixelFormat::R8G8B8);
    ASSERT_EQ(jpeg.Format(), vyr::graphics::PixelFormat::R8G8B8A8);
    ASSERT_EQ(jpeg.Width(), 37u);
    ASSERT_EQ(jpeg.Height(), 29u);
    const vyr::graphics::MemoryImageView source = reader.GetImage().View();
    for (unsigned y = 0; y < 29; y += 7)
        for (unsigned x = 0; x < 37; x += 5)
        {
            const uint8_t* s = source.pixels + source.pitch * y + 3 * x;
            const uint8_t* d = jpeg.Row(y) + 4 * x;
            EXPECT_EQ((std::vector<uint8_t>(d, d + 4)), (std::vector<uint8_t>{s[0], s[1], s[2], 255})) << x << "," << y;
        }

    // A grey JPEG: R = G = B, opaque.
    const vyr::graphics::Image grey = Decoded(Picture("grey.jpg"));
    ASSERT_EQ(grey.Format(), vyr::graphics::PixelFormat::R8G8B8A8);
    bool varied = false;
    for (unsigned y = 0; y < grey.Height(); ++y)
        for (unsigned x = 0; x < grey.Width(); ++x)
        {
            const uint8_t* p = grey.Row(y) + 4 * x;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2] && p[3] == 255) << x << "," << y;
            varied |= p[0] != grey.Row(0)[0];
        }
    EXPECT_TRUE(varied);

    // The first frame of an animated GIF, by the formula its fixture was written with.
    const vyr::graphics::Image gif = Decoded(Picture("anim.gif"));
    ASSERT_EQ(gif.Width(), 23u);
    ASSERT_EQ(gif.Height(), 17u);
    for (uint32_t y = 0; y < 17; ++y)
        for (uint32_t x = 0; x < 23; ++x)
        {
            const uint32_t i = 2 <= x && x < 10 && 1 <= y && y < 7 ? (x + y) % 16 : (x * 3 + y * 5 + (x * y) / 7) % 16;
            const uint8_t* p = gif.Row(y) + 4 * x;
            ASSERT_EQ((std::vector<uint8_t>(p, p + 4)),
                      (std::vector<uint8_t>{uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i * 5), 255}))
                << x << "," << y;
        }

    // The first frame of an animated WebP, and a still lossy one.
    for (const char* name : {"anim.webp", "lossy.webp"})
    {
        const Bytes bytes = Picture(name);
        const vyr::graphics::Image webp = Decoded(bytes);
        vyr::graphics::webp::WebP webpReader;
        core::MemoryStream webpStream(bytes.data(), bytes.size());
        webpReader.Read(webpStream);
        ASSERT_FALSE(webpReader.Frames().IsEmpty()) << name;
        const vyr::graphics::Image first = ConvertToR8G8B8A8(webpReader.Frames()[0]);
        ASSERT_EQ(webp.Width(), first.Width()) << name;
        ASSERT_EQ(webp.Height(), first.Height()) << name;
        EXPECT_EQ(std::memcmp(webp.Row(0), first.Row(0), first.ByteCount()), 0) << name;
    }
}

TEST(PictureDecoding, BrokenAndUnknownFilesAnswerFalse)
{
    const Bytes jpeg = Picture("base444.jpg");
    const Bytes gif = Picture("anim.gif");
    const Bytes webp = Picture("lossy.webp");
    const Bytes png = core::test::ReadDataFile("data/png/basn0g01.png");
    const Bytes cases[] = {
        B("not a picture", 13),
        Bytes(jpeg.begin(), jpeg.begin() + 40),
        Bytes(gif.begin(), gif.begin() + 13),
        Bytes(webp.begin(), webp.begin() + 30),
        Bytes(png.begin(), png.begin() + 40),
        B("\xFF\xD8\xFF", 3),
    };
    for (const Bytes& bytes : cases)
    {
        vyr::graphics::Image image;
        EXPECT_FALSE(DecodePicture(bytes.data(), bytes.size(), image)) << bytes.size();
    }
}

TEST(PictureDecoding, ExifOrientationIsReadOnlyWhereItFits)
{
    const Bytes jpeg = Picture("base444.jpg");
    const Bytes sosSegment = {0xFF, 0xDA, 0x00, 0x04, 0x00, 0x00};
    struct Case
    {
        const char* what;
        Bytes file;
        uint32_t orientation;
    };
    std::vector<Case> cases = {
        {"none", jpeg, 1},
        {"little-endian 6", WithSegment(jpeg, ExifSegment(true, 0x0112, 3, 6)), 6},
        {"big-endian 8", WithSegment(jpeg, ExifSegment(false, 0x0112, 3, 8)), 8},
        {"value 9", WithSegment(jpeg, ExifSegment(true, 0x0112, 3, 9)), 1},
        {"stored as LONG", WithSegment(jpeg, ExifSegment(true, 0x0112, 4, 6)), 1},
        {"another tag", WithSegment(jpeg, ExifSegment(true, 0x0110, 3, 6)), 1},
    };
    // After a fill byte the marker still counts.
    Bytes filled = ExifSegment(false, 0x0112, 3, 3);
    filled.insert(filled.begin(), 0xFF);
    cases.push_back({"after a fill byte", WithSegment(jpeg, filled), 3});
    // EXIF data after the first start of scan is never read.
    Bytes late = sosSegment;
    const Bytes exif = ExifSegment(true, 0x0112, 3, 6);
    late.insert(late.end(), exif.begin(), exif.end());
    cases.push_back({"after the scan", WithSegment(jpeg, late), 1});
    // A segment that claims more than the file holds.
    Bytes cut = WithSegment(jpeg, ExifSegment(true, 0x0112, 3, 6));
    cut.resize(20);
    cases.push_back({"cut short", cut, 1});
    // A directory offset past the data.
    Bytes farDirectory = ExifSegment(true, 0x0112, 3, 6);
    farDirectory[14] = 0xF0;
    cases.push_back({"directory outside", WithSegment(jpeg, farDirectory), 1});
    for (const Case& c : cases)
        EXPECT_EQ(ReadExifOrientation(c.file.data(), c.file.size()), c.orientation) << c.what;
}

TEST(PictureDecoding, JpegsAreTurnedUpright)
{
    const Bytes jpeg = Picture("base444.jpg");
    const vyr::graphics::Image upright = Decoded(jpeg);
    const unsigned w = upright.Width();
    const unsigned h = upright.Height();
    // Orientation 6: the picture is rotated a quarter turn clockwise, so its top row is the
    // source's left column read from the bottom up.
    const vyr::graphics::Image turned = Decoded(WithSegment(jpeg, ExifSegment(true, 0x0112, 3, 6)));
    ASSERT_EQ(turned.Width(), h);
    ASSERT_EQ(turned.Height(), w);
    for (unsigned x = 0; x < h; ++x)
        ASSERT_EQ(PixelAt(turned, x, 0), PixelAt(upright, 0, h - 1 - x)) << x;

    struct Case
    {
        uint32_t orientation;
        unsigned sx, sy; // the source pixel that lands at (1, 2)
    };
    const Case cases[] = {{2, w - 2, 2}, {3, w - 2, h - 3}, {4, 1, h - 3}, {5, 2, 1},
                          {6, 2, h - 2}, {7, w - 3, h - 2}, {8, w - 3, 1}, {1, 1, 2}, {9, 1, 2}};
    for (const Case& c : cases)
    {
        vyr::graphics::Image copy(upright);
        const vyr::graphics::Image out = ApplyExifOrientation(std::move(copy), c.orientation);
        const bool swapped = c.orientation >= 5 && c.orientation <= 8;
        EXPECT_EQ(out.Width(), swapped ? h : w) << c.orientation;
        EXPECT_EQ(PixelAt(out, 1, 2), PixelAt(upright, c.sx, c.sy)) << c.orientation;
    }
}

TEST(PictureDecoder, DeliversEveryRequestOnTheTurnAfterItIsDone)
{
    browser::graphics::PictureDecoder decoder(2);
    EXPECT_FALSE(decoder.DeliverResults());
    struct Result
    {
        int calls = 0;
        unsigned width = 0;
        bool image = false;
    };
    Result results[3];
    const Bytes files[3] = {Picture("anim.gif"), B("neither picture", 15), Picture("base444.jpg")};
    for (int i = 0; i < 3; ++i)
    {
        core::Array<uint8_t> bytes(files[i].data(), files[i].size());
        Result* result = &results[i];
        decoder.Enqueue(std::move(bytes), [result](core::Ptr<vyr::graphics::Image> image) {
            ++result->calls;
            result->image = bool(image);
            result->width = image ? image->Width() : 0;
        });
    }
    // Results wait for the event loop: nothing is called until DeliverResults.
    int delivered = 0;
    for (uint64_t spin = 0; spin < 50000000 && delivered < 3; ++spin)
    {
        decoder.DeliverResults();
        delivered = results[0].calls + results[1].calls + results[2].calls;
        if (delivered < 3)
            SwitchToThread();
    }
    EXPECT_EQ(results[0].calls, 1);
    EXPECT_EQ(results[0].width, 23u);
    EXPECT_EQ(results[1].calls, 1);
    EXPECT_FALSE(results[1].image);
    EXPECT_EQ(results[2].calls, 1);
    EXPECT_EQ(results[2].width, 37u);
    EXPECT_FALSE(decoder.DeliverResults());
}

TEST(PictureDecoder, RequestsStillQueuedAtTheEndAreFreedUncalled)
{
    int calls = 0;
    {
        browser::graphics::PictureDecoder decoder(0); // a pool without workers never decodes
        const Bytes gif = Picture("anim.gif");
        decoder.Enqueue(core::Array<uint8_t>(gif.data(), gif.size()),
                        [&calls](core::Ptr<vyr::graphics::Image>) { ++calls; });
        EXPECT_FALSE(decoder.DeliverResults());
        // Decoding by hand shows the request was queued whole.
        decoder.DecodeNext();
        decoder.Enqueue(core::Array<uint8_t>(gif.data(), gif.size()),
                        [&calls](core::Ptr<vyr::graphics::Image>) { ++calls; });
        EXPECT_TRUE(decoder.DeliverResults());
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(calls, 1);
}

// A request the pool has not begun is decoded by the caller only once it has waited the patience:
// a pool the machine does not schedule is not waited on.
TEST(PictureDecoder, OnlyARequestThatWaitedThePatienceIsDecodedOverdue)
{
    browser::graphics::PictureDecoder decoder(0); // a pool without workers never decodes
    const Bytes gif = Picture("anim.gif");
    const uint64_t patience = core::Clock::Frequency;
    EXPECT_FALSE(decoder.HasQueued());
    EXPECT_FALSE(decoder.DecodeOverdue(core::Clock::Now() + patience, patience));
    int calls = 0;
    unsigned width = 0;
    decoder.Enqueue(core::Array<uint8_t>(gif.data(), gif.size()), [&](core::Ptr<vyr::graphics::Image> image) {
        ++calls;
        width = image ? image->Width() : 0;
    });
    const uint64_t queued = core::Clock::Now();
    EXPECT_TRUE(decoder.HasQueued());
    // Not waited long enough yet, nor on a clock too young to have waited at all.
    EXPECT_FALSE(decoder.DecodeOverdue(queued, patience));
    EXPECT_FALSE(decoder.DecodeOverdue(patience - 1, patience));
    EXPECT_TRUE(decoder.HasQueued());
    EXPECT_TRUE(decoder.DecodeOverdue(queued + patience, patience));
    EXPECT_FALSE(decoder.HasQueued());
    EXPECT_TRUE(decoder.DeliverResults());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(width, 23u);
    EXPECT_FALSE(decoder.DecodeOverdue(core::Clock::Now() + patience, patience));
}

namespace
{
    // A vector picture rendered at 4096 by 4096: a decode that takes a while.
    core::Array<uint8_t> LargeSVG()
    {
        static const char text[] = "<svg xmlns='http://www.w3.org/2000/svg' width='4096' height='4096'>"
                                   "<circle cx='2048' cy='2048' r='2000' fill='teal'/></svg>";
        return core::Array<uint8_t>(reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1);
    }

    void WaitForResults(browser::graphics::PictureDecoder& decoder)
    {
        for (uint64_t spin = 0; spin < 50000000 && !decoder.HasResults(); ++spin)
            SwitchToThread();
        ASSERT_TRUE(decoder.HasResults());
    }
}

// A pool that keeps finishing decodes is busy, not stalled: however long its queue has waited, the
// caller leaves it the work, as a decode of its own would hold it for as long as it takes.
TEST(PictureDecoder, APoolThatKeepsFinishingDecodesIsNotHelpedEvenWithAnOldQueue)
{
    browser::graphics::PictureDecoder decoder(1);
    // The one pool thread takes the large pictures one by one.
    for (int i = 0; i < 8; ++i)
        decoder.EnqueueSVG(LargeSVG(), 0, 0, [](browser::svg::PictureRef, core::Ptr<vyr::graphics::Image>) {});
    const uint64_t queued = core::Clock::Now();
    while (core::Clock::Now() == queued)
        SwitchToThread();
    const uint64_t patience = core::Clock::Frequency * 60;
    // The clock has moved past the queueing and the results finished before now are let go, so the
    // next result is one the pool finished after the queueing. A minute after it by the caller's
    // clock the queue has waited the patience, and the pool last finished a decode within it.
    decoder.DeliverResults();
    WaitForResults(decoder);
    ASSERT_TRUE(decoder.HasQueued());
    EXPECT_FALSE(decoder.DecodeOverdue(queued + patience, patience));
    EXPECT_TRUE(decoder.HasQueued());
}

// A pool that finishes nothing is helped: its queue's oldest request is decoded by the caller.
TEST(PictureDecoder, APoolThatFinishesNothingIsHelped)
{
    browser::graphics::PictureDecoder decoder(0); // a pool without workers never decodes
    const Bytes gif = Picture("anim.gif");
    int calls = 0;
    for (int i = 0; i < 2; ++i)
        decoder.Enqueue(core::Array<uint8_t>(gif.data(), gif.size()), [&calls](core::Ptr<vyr::graphics::Image>) { ++calls; });
    const uint64_t queued = core::Clock::Now();
    const uint64_t patience = core::Clock::Frequency / 10;
    EXPECT_TRUE(decoder.DecodeOverdue(queued + patience, patience));
    // The caller's own decodes are no progress of the pool's: the next is helped too.
    EXPECT_TRUE(decoder.DecodeOverdue(queued + patience, patience));
    EXPECT_FALSE(decoder.HasQueued());
    EXPECT_TRUE(decoder.DeliverResults());
    EXPECT_EQ(calls, 2);
}

// A request taken by a pool thread is pending until its result is in: a waiter that looks for work
// still to come never sees none while a decode runs.
TEST(PictureDecoder, ARequestBeingDecodedIsPendingUntilItsResultIsIn)
{
    browser::graphics::PictureDecoder decoder(1);
    EXPECT_FALSE(decoder.HasPending());
    decoder.EnqueueSVG(LargeSVG(), 0, 0, [](browser::svg::PictureRef, core::Ptr<vyr::graphics::Image>) {});
    // Pending first: once it is not, the result must already be there. The decode takes long
    // enough that the loop looks many times while it runs.
    for (uint64_t spin = 0; spin < 50000000; ++spin)
    {
        if (decoder.HasPending())
        {
            SwitchToThread();
            continue;
        }
        EXPECT_TRUE(decoder.HasResults());
        break;
    }
    EXPECT_FALSE(decoder.HasPending());
    EXPECT_TRUE(decoder.DeliverResults());
}
}
