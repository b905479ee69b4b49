// The real program plays a page's WebM video: a video element loads a VP8 file of four flat
// colours, half a second each (red, lime, blue, white), from a loopback server, seeks to a probed
// time and stays paused there; the picture the program writes shows the colour of the frame due
// at that time over the video's box, the page's black background around it, and the page's own
// box that lies over the video's corner on top of the frame.

#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace veskarind::test
{
    namespace
    {
        // The video's box: 320 x 240 at (40, 20) of the page; a magenta box over its top left corner.
        std::string VideoPage(const std::string& time)
        {
            return "<!DOCTYPE html><title>Video</title>"
                   "<style>body { margin: 0; background: #000 } video { display: block; position: absolute;"
                   " left: 40px; top: 20px; width: 320px; height: 240px }"
                   " div { position: absolute; left: 30px; top: 10px; width: 40px; height: 40px;"
                   " background: #f0f }</style>"
                   "<video id=v src='/colours.webm'></video><div></div>"
                   "<script>const v = document.getElementById('v');"
                   "v.addEventListener('loadeddata', () => { v.currentTime = " +
                   time + "; }, {once: true});</script>";
        }

        std::string ReadVideoFixture()
        {
            std::ifstream file("../../browser/tests/data/media/colours.webm", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }

        ::testing::AssertionResult NearColour(const Picture& picture, uint32_t x, uint32_t y, int r, int g, int b)
        {
            const uint8_t* p = picture.At(x, y);
            if (std::abs(p[0] - r) <= 14 && std::abs(p[1] - g) <= 14 && std::abs(p[2] - b) <= 14)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << " "
                                                 << int(p[1]) << " " << int(p[2]) << ", not " << r << " " << g << " "
                                                 << b;
        }
    }

    class VideoPageTest : public core::test::TemporaryFolderTest
    {
    protected:
        VideoPageTest() : TemporaryFolderTest("vid") {}
    };

    TEST_F(VideoPageTest, TheScreenshotShowsTheFrameDueAtEachProbedTime)
    {
        const std::string video = ReadVideoFixture();
        ASSERT_FALSE(video.empty()) << "the colours fixture is missing";
        struct Probe
        {
            const char* time;
            int r, g, b;
        };
        const Probe probes[] = {{"0.2", 255, 0, 0}, {"0.7", 0, 255, 0}, {"1.2", 0, 0, 255}, {"1.7", 255, 255, 255}};
        for (const Probe& probe : probes)
        {
            SCOPED_TRACE(probe.time);
            const std::string page = VideoPage(probe.time);
            vyr::test::HttpTestServer server(
                [&page, &video](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                    if (request.target == "/video.html")
                        exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
                    else if (request.target == "/colours.webm")
                        exchange.Respond(200, {{"Content-Type", "video/webm"}}, video);
                    else
                        exchange.Respond(404, {}, "");
                });
            ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/video.html"))) << ReadFileText(At("stdout.txt"));
            const Picture p = ReadPicture(At("shot.png"));
            ASSERT_EQ(800u, p.width);
            // The page area starts 76 pixels down; three corners and the middle of the video's box.
            const uint32_t top = 76;
            for (const uint32_t x : {44u, 200u, 355u})
                for (const uint32_t y : {top + 24, top + 140, top + 255})
                    if (x != 44 || y != top + 24)
                        EXPECT_TRUE(NearColour(p, x, y, probe.r, probe.g, probe.b));
            EXPECT_TRUE(NearColour(p, 60, top + 40, 255, 0, 255)) << "the page's box over the video";
            EXPECT_TRUE(NearColour(p, 35, top + 15, 255, 0, 255)) << "the page's box beside the video";
            EXPECT_TRUE(NearColour(p, 20, top + 140, 0, 0, 0)) << "left of the video, the page";
            EXPECT_TRUE(NearColour(p, 380, top + 140, 0, 0, 0)) << "right of the video, the page";
        }
    }
}
