// The page host's videos without a video compositor: the painter paints each frame into the page's
// picture, and the media tick repaints a playing video's rectangle as its frames change while the
// page's display list stays the same. The fixture shows red for half a second, then lime.

#include "browser/Page.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Base64.h"
#include "veskarind/PageHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace veskarind::test
{
    namespace page_video_host_tests
    {
    namespace
    {
        bool VideoPixelNear(const vyr::graphics::Image& image, uint32_t x, uint32_t y, int r, int g, int b)
        {
            const uint8_t* p = image.Row(y) + x * 4;
            return std::abs(p[0] - r) <= 14 && std::abs(p[1] - g) <= 14 && std::abs(p[2] - b) <= 14;
        }

        std::string VideoDataUrl()
        {
            std::ifstream file("../../browser/tests/data/media/colours.webm", std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const core::String text = core::Base64::Encode(bytes.data(), bytes.size());
            return "data:video/webm;base64," + std::string(text.Data(), text.Length());
        }

        // A page with its script engine in a 100 by 60 view: a 64 by 48 video at the top left on black.
        struct VideoHost
        {
            VideoHost()
            {
                core::Ptr<browser::scripting::ScriptEngine> engine = core::MakePtr<browser::scripting::ScriptEngine>();
                core::Ptr<browser::Page> made = core::MakePtr<browser::Page>();
                made->SetURL("https://a.example/page.html");
                made->SetScriptRunner(engine.Get());
                const std::string html = "<body style='margin:0;background:#000'><video id=v muted src='" +
                                         VideoDataUrl() +
                                         "' style='display:block;width:64px;height:48px'></video>"
                                         "<script>var v = document.getElementById('v');</script>";
                made->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
                host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(made), worker, nullptr, nullptr);
                host->TakeScriptEngine(static_cast<core::Ptr<browser::scripting::ScriptEngine>&&>(engine));
            }

            // One frame of the tab: the page's work, its media, then the paint.
            void Frame()
            {
                host->RunPageWork();
                host->RunAnimations();
                host->TickMedia();
                host->Update(100, 60, 1);
                host->Wait();
            }

            // Frames until the video's middle shows the colour, for at most about five seconds.
            bool FramesUntil(int r, int g, int b)
            {
                for (int frame = 0; frame < 500; ++frame)
                {
                    Frame();
                    if (host->HasImage() && VideoPixelNear(host->Picture(), 32, 24, r, g, b))
                        return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return false;
            }

            browser::graphics::PaintThread::Worker worker;
            core::Ptr<PageHost> host;
        };
    }

    TEST(PageVideoHostTest, WithoutACompositorAPlayingVideosFramesArePaintedIntoThePage)
    {
        VideoHost view;
        ASSERT_TRUE(view.FramesUntil(255, 0, 0)) << "the first frame never showed";
        EXPECT_TRUE(VideoPixelNear(view.host->Picture(), 80, 24, 0, 0, 0)) << "beside the video, the page";

        core::String message;
        ASSERT_TRUE(view.host->RunScript("v.play(); 'playing'", message)) << message.View().Data();
        ASSERT_TRUE(view.FramesUntil(0, 255, 0)) << "the video did not play on";
        EXPECT_TRUE(VideoPixelNear(view.host->Picture(), 2, 2, 0, 255, 0));
        EXPECT_TRUE(VideoPixelNear(view.host->Picture(), 80, 24, 0, 0, 0));
    }
    }
}
