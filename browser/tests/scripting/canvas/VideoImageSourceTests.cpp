// Video elements as picture sources of drawImage, createImageBitmap and WebGL uploads: the frame
// due at the player's position once it has current data, nothing to draw before, and a tainted
// canvas from a player whose media is not origin-clean. The fixture shows red for half a second,
// then lime.

#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/media/ContainerTestSupport.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/media/MediaPlayer.h"
#include "browser/media/VideoPipeline.h"
#include "core/AsyncScheduler.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace video_image_source_tests
{
using scripting_tests::BindingFixture;

namespace media = browser::media;

class VideoImageSourceTest : public BindingFixture
{
protected:
    void SetUp() override
    {
        BindingFixture::SetUp();
        file = media_test::ReadFixture("colours.webm");
        ASSERT_FALSE(file.empty());
        Load("<video id=v></video><canvas id=c width=64 height=48></canvas>");
        Evaluate("var v = document.getElementById('v'); var c = document.getElementById('c');"
                 "var x = c.getContext('2d');"
                 "function red(d) { return d[0] > 230 && d[1] < 25 && d[2] < 25 && d[3] === 255; }"
                 "function lime(d) { return d[0] < 25 && d[1] > 230 && d[2] < 25 && d[3] === 255; }");
        video = page->document->GetElementById("v");
        ASSERT_NE(nullptr, video);
    }

    // A player of the fixture on the element, paused at the time with its picture up.
    media::MediaPlayer& Play(double seconds)
    {
        auto made = std::make_unique<media::MediaPlayer>(&scheduler, nullptr);
        media::MediaPlayer& player = *made;
        EXPECT_TRUE(player.LoadResource(file.data(), file.size()));
        media::MediaExtension::AttachPlayer(*video, std::move(made));
        player.Seek(seconds);
        Settle(player, seconds);
        return player;
    }

    void Settle(media::MediaPlayer& player, double seconds)
    {
        const uint64_t now =
            uint64_t(1000) * core::Clock::Frequency + uint64_t(seconds * double(core::Clock::Frequency));
        for (int round = 0; round < 6; ++round)
        {
            player.Tick(now);
            if (player.videoPipeline)
                for (const auto& group : player.videoPipeline->groups)
                    for (auto& request : group->pending)
                        request.task.Wait();
        }
    }

    media_test::Bytes file;
    core::AsyncScheduler scheduler{2};
    browser::dom::Element* video = nullptr;
};

TEST_F(VideoImageSourceTest, AVideoWithoutCurrentDataDrawsNothingAndCannotMakeABitmap)
{
    // No player, then a player that has decoded nothing yet.
    for (const bool withPlayer : {false, true})
    {
        SCOPED_TRACE(withPlayer ? "a player without a picture" : "no player");
        if (withPlayer)
        {
            auto made = std::make_unique<media::MediaPlayer>(&scheduler, nullptr);
            ASSERT_TRUE(made->LoadResource(file.data(), file.size()));
            media::MediaExtension::AttachPlayer(*video, std::move(made));
        }
        EXPECT_EQ("0,0,0,0", Run("x.clearRect(0, 0, 64, 48); x.drawImage(v, 0, 0);"
                                 "Array.from(x.getImageData(32, 24, 1, 1).data).join()"));
        EXPECT_EQ("InvalidStateError", Settled("createImageBitmap(v).then(function () { done = 'made'; },"
                                               " function (e) { done = e.name; });"));
    }
}

TEST_F(VideoImageSourceTest, TheFrameDueIsDrawnAndBecomesABitmapOfTheVideosSize)
{
    media::MediaPlayer& player = Play(0.2);
    ASSERT_TRUE(player.hasFrame);
    ASSERT_GE(player.readyState, media::MediaPlayer::HaveCurrentData);
    EXPECT_EQ("true", Run("x.drawImage(v, 0, 0); red(x.getImageData(32, 24, 1, 1).data)"));
    EXPECT_EQ("64x48 true", Settled("createImageBitmap(v).then(function (b) {"
                                    " x.clearRect(0, 0, 64, 48); x.drawImage(b, 0, 0);"
                                    " done = b.width + 'x' + b.height + ' ' + red(x.getImageData(5, 5, 1, 1).data);"
                                    " }, function (e) { done = e.name; });"));

    // A seek to the second colour: the next draw shows it.
    player.Seek(0.7);
    Settle(player, 0.7);
    EXPECT_EQ("true", Run("x.drawImage(v, 0, 0, 32, 24); lime(x.getImageData(10, 10, 1, 1).data)"));
}

TEST_F(VideoImageSourceTest, MediaThatIsNotOriginCleanTaintsTheCanvas)
{
    media::MediaPlayer& player = Play(0.2);
    player.originClean = false;
    const std::string thrown = Thrown("x.drawImage(v, 0, 0); x.getImageData(0, 0, 1, 1);");
    EXPECT_EQ(0u, thrown.rfind("SecurityError: ", 0)) << thrown;
}

// texImage2D takes the frame, read back through a framebuffer; before the player has current data
// the upload does nothing and raises no error, and media that is not origin-clean throws.
TEST_F(VideoImageSourceTest, WebGLUploadsTheFrameDue)
{
    Evaluate("var gl = document.createElement('canvas').getContext('webgl');"
             "var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
             "function upload() { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, v); }"
             "function read(px, py) { var f = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, f);"
             " gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);"
             " var out = new Uint8Array(4); gl.readPixels(px, py, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);"
             " gl.bindFramebuffer(gl.FRAMEBUFFER, null); return out; }");
    EXPECT_EQ("0", Run("upload(); gl.getError()"));
    media::MediaPlayer& player = Play(0.7);
    EXPECT_EQ("true 0", Run("upload(); lime(read(10, 10)) + ' ' + gl.getError()"));
    player.originClean = false;
    const std::string thrown = Thrown("upload();");
    EXPECT_EQ(0u, thrown.rfind("SecurityError: ", 0)) << thrown;
}
}
