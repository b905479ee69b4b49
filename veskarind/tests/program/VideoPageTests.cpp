// The real program plays a page's WebM video: a video element loads a VP8 file of four flat
// colours, half a second each (red, lime, blue, white), from a loopback server, seeks to a probed
// time and stays paused there; the picture the program writes shows the colour of the frame due
// at that time over the video's box, the page's black background around it, and the page's own
// box that lies over the video's corner on top of the frame. A video that plays and pauses on its
// own shows the frame due where it stopped, whose colour the page paints beside it. A default
// subtitles track's cue shows over the frame. A page that runs no script plays its video by its
// markup alone. A file whose server holds back all but its first Clusters plays them while it
// still loads.

#include "browser/tests/media/ContainerTestSupport.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace veskarind::test
{
    namespace video_page_tests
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
                   "<script>const v = document.getElementById('v'); fetch('/hold').catch(() => {});"
                   "v.addEventListener('seeked', () => { fetch('/release').catch(() => {}); }, {once: true});"
                   "v.addEventListener('loadeddata', () => { v.currentTime = " +
                   time + "; }, {once: true});</script>";
        }

        std::string ReadVideoFixture()
        {
            std::ifstream file("../../browser/tests/data/media/colours.webm", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }

        // Holds the program's picture back until the page says it is ready. The program takes its
        // picture once no fetch has been on its way for a second, whatever the page still does (a
        // page that repaints does not hold it), so a page that must reach a state first, which a
        // loaded machine may make it reach late, fetches /hold at its start and /release once there.
        struct PictureHold
        {
            // Answers the two addresses; false for any other request.
            bool Serve(const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange)
            {
                if (request.target == "/hold")
                {
                    while (!released)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    exchange.Respond(204, {}, "");
                    return true;
                }
                if (request.target == "/release")
                {
                    released = true;
                    exchange.Respond(204, {}, "");
                    return true;
                }
                return false;
            }

            // Lets the held fetch go however the test ends, before the server waits for its
            // handlers: declared after the server.
            struct Guard
            {
                PictureHold& hold;
                ~Guard() { hold.released = true; }
            };

            std::atomic<bool> released{false};
        };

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

    namespace
    {
        // Plays from the start and pauses once past 0.6 s; then a box beside the video takes the
        // colour of the frame due at the paused position. The page holds the picture back until
        // the pause.
        const char* const PlayingPage = R"page(<!DOCTYPE html><title>Playing</title>
<style>body { margin: 0; background: #000 } video, div { display: block; position: absolute }
video { left: 40px; top: 20px; width: 320px; height: 240px }
#ref { left: 400px; top: 20px; width: 100px; height: 100px }</style>
<video id=v src='/colours.webm' muted></video><div id=ref></div>
<script>
"use strict";
const v = document.getElementById("v"), ref = document.getElementById("ref");
fetch("/hold").catch(() => {});
v.addEventListener("timeupdate", () => { if (!v.paused && v.currentTime >= 0.6) v.pause(); });
v.addEventListener("pause", () => {
  const colours = ["#f00", "#0f0", "#00f", "#fff"];
  ref.style.background = colours[Math.min(3, Math.floor(v.currentTime / 0.5))];
  fetch("/release").catch(() => {});
});
v.play();
</script>)page";
    }

    namespace
    {
        // A default subtitles track whose one cue covers the first two seconds; the page seeks into
        // the red first half second and holds the picture back until the track has loaded, the
        // seek is done and a few frames more have passed, so that the picture is taken once the cue
        // shows.
        const char* const CuePage = R"page(<!DOCTYPE html><title>Cues</title>
<style>body { margin: 0; background: #000 } video, div { display: block; position: absolute }
video { left: 40px; top: 20px; width: 320px; height: 240px }</style>
<video id=v src='/colours.webm' muted><track id=t default kind=subtitles srclang=en src='/cues.vtt'></video>
<script>
"use strict";
const v = document.getElementById("v"), t = document.getElementById("t");
let loaded = false, seeked = false, after = 0;
fetch("/hold").catch(() => {});
t.addEventListener("load", () => { loaded = true; });
v.addEventListener("loadeddata", () => { v.currentTime = 0.2; }, {once: true});
v.addEventListener("seeked", () => { seeked = true; });
function step() {
  if (loaded && seeked && after++ >= 5) fetch("/release").catch(() => {});
  else requestAnimationFrame(step);
}
requestAnimationFrame(step);
</script>)page";
    }

    namespace
    {
        // Pages that run no script: the video plays by its markup alone (its src attribute, or a
        // source child under controls and a poster), and so does one in a frame sandboxed without
        // scripts. The video's box is 320 x 240 at (40, 20) on black.
        const char* const NoScriptStyle = "<style>body { margin: 0; background: #000 } video, iframe { display: block;"
                                          " position: absolute; left: 40px; top: 20px; width: 320px; height: 240px;"
                                          " border: 0; margin: 0 }</style>";
        const char* const NoScriptPages[] = {
            "<video src='/colours.webm' autoplay muted loop></video>",
            "<video controls poster='/poster.png' autoplay muted loop><source src='/colours.webm' type='video/webm'>"
            "</video>",
            "<iframe sandbox srcdoc=\"<style>body { margin: 0 } video { display: block; width: 320px; height: 240px }"
            "</style><video src='/colours.webm' autoplay muted loop></video>\"></iframe>",
        };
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
            // The page holds the picture back until its seek has ended: a loaded machine may seek
            // later than the program's quiet second after the last fetch.
            PictureHold hold;
            vyr::test::HttpTestServer server(
                [&page, &video, &hold](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                    if (hold.Serve(request, exchange))
                        return;
                    if (request.target == "/video.html")
                        exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
                    else if (request.target == "/colours.webm")
                        exchange.Respond(200, {{"Content-Type", "video/webm"}}, video);
                    else
                        exchange.Respond(404, {}, "");
                });
            const PictureHold::Guard letGo{hold};
            ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/video.html"))) << ReadFileText(At("stdout.txt"));
            const Picture p = ReadPicture(At("shot.png"));
            ASSERT_EQ(800u, p.width);
            // The page area starts 76 pixels down; three corners and the middle of the video's box.
            const uint32_t top = 76;
            for (const uint32_t x : {44u, 200u, 355u})
                for (const uint32_t y : {top + 24, top + 140, top + 255})
                    if (x != 44 || y != top + 24)
                    {
                        EXPECT_TRUE(NearColour(p, x, y, probe.r, probe.g, probe.b));
                    }
            EXPECT_TRUE(NearColour(p, 60, top + 40, 255, 0, 255)) << "the page's box over the video";
            EXPECT_TRUE(NearColour(p, 35, top + 15, 255, 0, 255)) << "the page's box beside the video";
            EXPECT_TRUE(NearColour(p, 20, top + 140, 0, 0, 0)) << "left of the video, the page";
            EXPECT_TRUE(NearColour(p, 380, top + 140, 0, 0, 0)) << "right of the video, the page";
        }
    }

    TEST_F(VideoPageTest, APlayingVideoShowsTheFrameDueWhereItPaused)
    {
        const std::string video = ReadVideoFixture();
        ASSERT_FALSE(video.empty()) << "the colours fixture is missing";
        const std::string page = PlayingPage;
        PictureHold hold;
        vyr::test::HttpTestServer server(
            [&page, &video, &hold](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                if (hold.Serve(request, exchange))
                    return;
                if (request.target == "/playing.html")
                    exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
                else if (request.target == "/colours.webm")
                    exchange.Respond(200, {{"Content-Type", "video/webm"}}, video);
                else
                    exchange.Respond(404, {}, "");
            });
        const PictureHold::Guard release{hold};
        ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/playing.html"))) << ReadFileText(At("stdout.txt"));
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        const uint32_t top = 76;
        // Past the red half second: the box beside the video has lime, blue or white.
        const uint8_t* wanted = p.At(450, top + 70);
        ASSERT_FALSE(NearColour(p, 450, top + 70, 0, 0, 0)) << "the page never saw the pause";
        ASSERT_FALSE(NearColour(p, 450, top + 70, 255, 0, 0)) << "the video did not play";
        for (const uint32_t x : {60u, 200u, 340u})
            for (const uint32_t y : {top + 40, top + 140, top + 240})
                EXPECT_TRUE(NearColour(p, x, y, wanted[0], wanted[1], wanted[2]));
    }

    // A playing element keeps real time whatever the output: on a machine without a sound card
    // the output is ALSA's null device (tools/alsa-null.conf), which takes samples 1.5 times as
    // fast as they play. A muted autoplay element of an 8 s sound reports how far its currentTime
    // moved in 3 s of the page's clock; the picture waits for the report.
    TEST_F(VideoPageTest, APlayingElementKeepsRealTime)
    {
        const media_test::Bytes sound = media_test::PcmMatroska(8);
        const std::string page =
            "<!DOCTYPE html><title>Real time</title><audio id=a src='/sound.mka' autoplay muted></audio><script>"
            "const a = document.getElementById('a'); fetch('/hold').catch(() => {});"
            "a.addEventListener('playing', () => { const t0 = performance.now(), c0 = a.currentTime;"
            "  setTimeout(() => { const rate = (a.currentTime - c0) / ((performance.now() - t0) / 1000);"
            "    fetch('/report?' + rate.toFixed(3)).finally(() => fetch('/release')); }, 3000); }, {once: true});"
            "</script>";
        PictureHold hold;
        std::mutex reportLock;
        std::string report;
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (hold.Serve(request, exchange))
                return;
            if (request.target == "/page.html")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
            else if (request.target == "/sound.mka")
                exchange.Respond(200, {{"Content-Type", "audio/x-matroska"}}, std::string(sound.begin(), sound.end()));
            else if (request.target.rfind("/report?", 0) == 0)
            {
                {
                    std::lock_guard<std::mutex> guard(reportLock);
                    report = request.target.substr(8);
                }
                exchange.Respond(204, {}, "");
            }
            else
                exchange.Respond(404, {}, "");
        });
        const PictureHold::Guard release{hold};
        ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/page.html"))) << ReadFileText(At("stdout.txt"));
        std::lock_guard<std::mutex> guard(reportLock);
        ASSERT_FALSE(report.empty()) << "the page never reported";
        const double rate = std::strtod(report.c_str(), nullptr);
        // A loaded machine can only slow the element down.
        EXPECT_LT(rate, 1.2) << "currentTime moved " << report << " s a second";
        EXPECT_GT(rate, 0.0) << "the element did not play";
    }

    // The program plays a file as it arrives. The server sends the head and the first three of
    // clusters.webm's eight one-second Clusters and holds the rest back: the page reports what it
    // saw once its currentTime passes one second, and only then asks for the rest, which the
    // server sends; the element then plays to its end. It waited for the whole file before, and
    // the rest was never asked for.
    TEST_F(VideoPageTest, AFileHeldBackAfterItsFirstClustersPlaysThem)
    {
        std::ifstream in("../../browser/tests/data/media/clusters.webm", std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(file.empty()) << "the clusters fixture is missing";
        static const std::string clusterId("\x1F\x43\xB6\x75");
        size_t held = std::string::npos;
        for (int i = 0; i < 4; ++i)
            held = file.find(clusterId, held + 1);
        ASSERT_NE(std::string::npos, held);
        const std::string page =
            "<!DOCTYPE html><title>Held back</title><audio id=a src='/held.webm' muted></audio><script>"
            "const a = document.getElementById('a'), seen = []; fetch('/hold').catch(() => {});"
            "for (const t of ['loadedmetadata', 'loadeddata', 'playing', 'ended', 'error'])"
            "  a.addEventListener(t, () => seen.push(t));"
            "a.addEventListener('loadeddata', () => a.play());"
            "const t = setInterval(() => {"
            "  if (a.currentTime < 1) return;"
            "  clearInterval(t);"
            "  fetch('/report?' + seen.join('-') + '-' + a.networkState).then(() => fetch('/rest'));"
            "}, 20);"
            "a.addEventListener('ended', () => fetch('/ended?' + seen.join('-') + '-' + a.networkState)"
            "  .finally(() => fetch('/release')));"
            "</script>";
        PictureHold hold;
        std::atomic<bool> rest{false};
        std::mutex reportLock;
        std::string report, ended;
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (hold.Serve(request, exchange))
                return;
            if (request.target == "/page.html")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
            else if (request.target == "/held.webm")
            {
                exchange.RespondHead(200, {{"Content-Type", "audio/webm"}}, file.size());
                exchange.Write(std::string_view(file).substr(0, held));
                // A backstop against a hang only (within the program's minute): the page asks for
                // the rest within seconds.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!rest && !hold.released && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                exchange.Write(std::string_view(file).substr(held));
            }
            else if (request.target == "/rest")
            {
                rest = true;
                exchange.Respond(204, {}, "");
            }
            else if (request.target.rfind("/report?", 0) == 0 || request.target.rfind("/ended?", 0) == 0)
            {
                {
                    std::lock_guard<std::mutex> guard(reportLock);
                    (request.target[1] == 'r' ? report : ended) = request.target.substr(request.target.find('?') + 1);
                }
                exchange.Respond(204, {}, "");
            }
            else
                exchange.Respond(404, {}, "");
        });
        const PictureHold::Guard release{hold};
        EXPECT_EQ(0u, RunForScreenshot(root, server.Url("/page.html"))) << ReadFileText(At("stdout.txt"));
        std::lock_guard<std::mutex> guard(reportLock);
        // Loading still (networkState 2) while it plays what has arrived.
        EXPECT_EQ("loadedmetadata-loadeddata-playing-2", report);
        EXPECT_EQ("loadedmetadata-loadeddata-playing-ended-1", ended);
    }

    TEST_F(VideoPageTest, ADefaultSubtitlesTrackShowsItsCueOverTheVideo)
    {
        const std::string video = ReadVideoFixture();
        ASSERT_FALSE(video.empty()) << "the colours fixture is missing";
        const std::string page = CuePage;
        const std::string cues = "WEBVTT\n\n00:00.000 --> 00:02.000\nHELLO WORLD HELLO\n";
        PictureHold hold;
        vyr::test::HttpTestServer server(
            [&page, &video, &cues, &hold](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                if (hold.Serve(request, exchange))
                    return;
                if (request.target == "/cues.html")
                    exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
                else if (request.target == "/colours.webm")
                    exchange.Respond(200, {{"Content-Type", "video/webm"}}, video);
                else if (request.target == "/cues.vtt")
                    exchange.Respond(200, {{"Content-Type", "text/vtt"}}, cues);
                else
                    exchange.Respond(404, {}, "");
            });
        const PictureHold::Guard release{hold};
        ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/cues.html"))) << ReadFileText(At("stdout.txt"));
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        const uint32_t top = 76;
        // The frame due at 0.2 s is red; the cue's box and text lie over its lower part.
        EXPECT_TRUE(NearColour(p, 200, top + 40, 255, 0, 0));
        uint32_t covered = 0;
        for (uint32_t y = top + 20 + 150; y < top + 20 + 238; ++y)
            for (uint32_t x = 44; x < 356; ++x)
                covered += NearColour(p, x, y, 255, 0, 0) ? 0 : 1;
        EXPECT_GT(covered, 200u) << "no cue over the video's lower part";
    }

    TEST_F(VideoPageTest, APageWithoutScriptPlaysItsVideo)
    {
        const std::string video = ReadVideoFixture();
        ASSERT_FALSE(video.empty()) << "the colours fixture is missing";
        for (const char* body : NoScriptPages)
        {
            SCOPED_TRACE(body);
            const std::string page = std::string("<!DOCTYPE html><title>No script</title>") + NoScriptStyle + body;
            std::atomic<int> videoRequests{0};
            vyr::test::HttpTestServer server([&page, &video, &videoRequests](const vyr::test::HttpRequest& request,
                                                                             vyr::test::HttpExchange& exchange) {
                if (request.target == "/page.html")
                    exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
                else if (request.target == "/colours.webm")
                {
                    ++videoRequests;
                    exchange.Respond(200, {{"Content-Type", "video/webm"}}, video);
                }
                else
                    exchange.Respond(404, {}, "");
            });
            ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/page.html"))) << ReadFileText(At("stdout.txt"));
            EXPECT_GT(videoRequests.load(), 0) << "the video was never requested";
            const Picture p = ReadPicture(At("shot.png"));
            ASSERT_EQ(800u, p.width);
            // The page area starts 76 pixels down. Looping, the video shows one of its four colours
            // over its whole box; a box left blank shows the page's black.
            const uint32_t top = 76;
            const uint8_t* wanted = p.At(200, top + 140);
            const bool colour = NearColour(p, 200, top + 140, 255, 0, 0) || NearColour(p, 200, top + 140, 0, 255, 0) ||
                                NearColour(p, 200, top + 140, 0, 0, 255) ||
                                NearColour(p, 200, top + 140, 255, 255, 255);
            EXPECT_TRUE(colour) << "the video's box shows " << int(wanted[0]) << " " << int(wanted[1]) << " "
                                << int(wanted[2]) << ", no frame of the video";
            for (const uint32_t x : {60u, 340u})
                for (const uint32_t y : {top + 40, top + 180})
                    EXPECT_TRUE(NearColour(p, x, y, wanted[0], wanted[1], wanted[2]));
        }
    }
    }
}
