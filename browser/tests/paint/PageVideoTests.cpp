// A page's videos: a video element shows its poster until its player has a picture, then the
// player's frame image, which the page hands to the view painter as a live picture with its
// decoded frame and generation; the painted view shows the frame due at the player's position.
// The cues the text-track code hands to an element are painted over it. The fixture holds four
// flat colours, half a second each: red, lime, blue, white.

#include "browser/Page.h"
#include "browser/page/PagePainting.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/page/ViewPainter.h"
#include "browser/layout/LayoutBox.h"
#include "browser/media/MediaPlayer.h"
#include "browser/media/ShowingCue.h"
#include "browser/media/VideoPipeline.h"
#include "browser/media/WebVTTParser.h"
#include "browser/paint/DisplayList.h"
#include "browser/tests/page/PageTestServer.h"
#include "browser/tests/media/ContainerTestSupport.h"

#include "core/AsyncScheduler.h"
#include "core/Platform.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace browser
{
    namespace page_video_tests
    {
    constexpr const char* kPosterUrl = "http://site.test/poster.png";

    uint64_t VideoClockAt(double seconds)
    {
        return uint64_t(1000) * core::Clock::Frequency + uint64_t(seconds * double(core::Clock::Frequency));
    }

    // Ticks until the picture due at the time is up (decodes finish between ticks).
    void SettleVideo(media::MediaPlayer& player, double seconds)
    {
        for (int round = 0; round < 6; ++round)
        {
            player.Tick(VideoClockAt(seconds));
            if (player.videoPipeline)
                for (const auto& group : player.videoPipeline->groups)
                    for (auto& request : group->pending)
                        request.task.Wait();
        }
    }

    uint32_t VideoPixel(const vyr::graphics::Image& image, unsigned x, unsigned y)
    {
        uint32_t pixel;
        std::memcpy(&pixel, image.Row(y) + x * 4, 4);
        return pixel;
    }

    // Each channel within the tolerance of the wanted one (R in the low byte).
    bool NearColour(uint32_t pixel, uint32_t wanted)
    {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((pixel >> shift) & 0xff) - int((wanted >> shift) & 0xff)) > 12)
                return false;
        return true;
    }

    const void* ShownPictureOf(Page& page, dom::Element* element)
    {
        if (!page.boxTree || element == nullptr)
            return nullptr;
        layout::LayoutBox* box = page.boxTree->FindBoxForNode(element);
        return box != nullptr ? box->replaced.picture : nullptr;
    }

    class PageVideoTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            file = media_test::ReadFixture("colours.webm");
            ASSERT_FALSE(file.empty());
            server.ServeBytes(kPosterUrl, tests::kRedPng, sizeof tests::kRedPng, "image/png");
            page = core::MakePtr<Page>();
            page->loader = &server;
            page->SetURL("http://site.test/");
            page->LoadHTML("<body style='margin:0'><video id=v poster='http://site.test/poster.png' "
                           "style='width:64px;height:48px;display:block'></video></body>");
            page->SetViewportSize(64, 48);
            page->Update();
            video = page->document->GetElementById("v");
            ASSERT_NE(nullptr, video);
        }

        // A player playing the fixture, attached to the element.
        media::MediaPlayer& Attach()
        {
            auto made = std::make_unique<media::MediaPlayer>(&scheduler, nullptr);
            media::MediaPlayer* player = made.get();
            EXPECT_TRUE(player->LoadResource(file.data(), file.size()));
            media::MediaExtension::AttachPlayer(*video, std::move(made));
            return *player;
        }

        // The view painted with the page's own live pictures.
        vyr::graphics::Image PaintView()
        {
            core::RCPtr<graphics::SharedList> holder = graphics::SharedList::Make();
            holder->list = page->Paint();
            holder->painterGeneration = painter.Generation();
            EXPECT_TRUE(painter.Begin(page.Get(), holder, 64, 48, 0xffffffffu, {}, nullptr));
            painter.Wait();
            return painter.CurrentImage();
        }

        media_test::Bytes file;
        tests::SheetServer server;
        core::AsyncScheduler scheduler{2};
        graphics::PaintThread::Worker worker;
        graphics::ViewPainter painter{worker, nullptr, nullptr};
        core::Ptr<Page> page;
        dom::Element* video = nullptr;
    };

    TEST_F(PageVideoTest, ThePosterShowsUntilThePlayerHasAPictureThenTheFrameImage)
    {
        Page::Images::Entry* poster = page->pictures.FindEntry(kPosterUrl, CORSSetting::None);
        ASSERT_NE(nullptr, poster);
        ASSERT_NE(nullptr, poster->image.Get());
        EXPECT_EQ(poster->image.Get(), ShownPictureOf(*page, video));
        core::Array<PageLiveImage> lives;
        page->CollectLiveImages(lives);
        EXPECT_TRUE(lives.IsEmpty());

        // A player with nothing decoded yet keeps the poster.
        media::MediaPlayer& player = Attach();
        page->Update();
        EXPECT_EQ(poster->image.Get(), ShownPictureOf(*page, video));

        SettleVideo(player, 0.2);
        ASSERT_TRUE(player.hasFrame);
        page->Update();
        const vyr::graphics::Image* key = &player.frame->image;
        EXPECT_EQ(key, ShownPictureOf(*page, video));
        page->CollectLiveImages(lives);
        ASSERT_EQ(1u, lives.Count());
        EXPECT_EQ(key, lives[0].key);
        EXPECT_EQ(player.frame->picture.Get(), lives[0].frame.picture.Get());
        EXPECT_EQ(uint64_t(player.frame->generation), lives[0].generation);

        // The display list names the frame's image, not the poster.
        bool named = false;
        const paint::DisplayList painted = page->Paint();
        for (const paint::PaintItem& item : painted.Items())
        {
            EXPECT_NE(poster->image.Get(), item.picture);
            named = named || item.picture == key;
        }
        EXPECT_TRUE(named);

        // Without its player the element goes back to its poster.
        media::MediaExtension::AttachPlayer(*video, nullptr);
        page->Update();
        EXPECT_EQ(poster->image.Get(), ShownPictureOf(*page, video));
    }

    TEST_F(PageVideoTest, TheViewShowsTheFrameDueAtThePlayersPosition)
    {
        media::MediaPlayer& player = Attach();
        struct Probe
        {
            double seconds;
            uint32_t colour;
        };
        // Seeks back and forth between the four colours; the key stays, the generation moves.
        const Probe probes[] = {{0.2, 0xff0000ffu}, {1.2, 0xffff0000u}, {0.7, 0xff00ff00u}, {1.7, 0xffffffffu}};
        const vyr::graphics::Image* key = nullptr;
        uint64_t generation = 0;
        for (const Probe& probe : probes)
        {
            SCOPED_TRACE(probe.seconds);
            player.Seek(probe.seconds);
            SettleVideo(player, probe.seconds);
            ASSERT_TRUE(player.hasFrame);
            page->Update();
            core::Array<PageLiveImage> lives;
            page->CollectLiveImages(lives);
            ASSERT_EQ(1u, lives.Count());
            if (key != nullptr)
            {
                EXPECT_EQ(key, lives[0].key);
                EXPECT_NE(generation, lives[0].generation);
            }
            key = lives[0].key;
            generation = lives[0].generation;
            const vyr::graphics::Image view = PaintView();
            for (const unsigned x : {2u, 32u, 61u})
                EXPECT_TRUE(NearColour(VideoPixel(view, x, 24), probe.colour))
                    << std::hex << VideoPixel(view, x, 24) << " at x " << std::dec << x;
        }
    }

    TEST_F(PageVideoTest, AChildFramesVideosAreCollectedWithTheTopPages)
    {
        media::MediaPlayer& player = Attach();
        SettleVideo(player, 0.2);
        page->Update();
        Page top;
        top.LoadHTML("<body></body>");
        PageChildFrame child;
        child.page = page.Get();
        top.childFrames.PushBack(static_cast<PageChildFrame&&>(child));
        core::Array<PageLiveImage> lives;
        top.CollectLiveImages(lives);
        top.childFrames[0].page = nullptr;
        ASSERT_EQ(1u, lives.Count());
        EXPECT_EQ(&player.frame->image, lives[0].key);
    }
    }
}

namespace browser
{
    namespace page_video_tests
    {
    TEST_F(PageVideoTest, TheCuesHandedToTheElementArePaintedOverIt)
    {
        const auto cueTexts = [this]() {
            std::string texts;
            const paint::DisplayList painted = page->Paint();
            for (const paint::PaintItem& item : painted.Items())
                if (item.kind == paint::ItemKind::TextRun)
                    texts += std::string(item.text.Data(), item.text.Length()) + "|";
            return texts;
        };
        // No extension, then an extension with a player but no cues.
        EXPECT_EQ("", cueTexts());
        Attach();
        EXPECT_EQ("", cueTexts());

        core::Array<media::ShowingCue> cues;
        media::ShowingCue cue;
        cue.nodes = WebVTTParser::ParseCueText(core::StringView("Hello"), "");
        cues.PushBack(static_cast<media::ShowingCue&&>(cue));
        media::MediaExtension::SetRenderedCues(*video, static_cast<core::Array<media::ShowingCue>&&>(cues));
        EXPECT_NE(std::string::npos, cueTexts().find("Hello"));

        // An empty hand-over takes them away.
        media::MediaExtension::SetRenderedCues(*video, core::Array<media::ShowingCue>());
        EXPECT_EQ("", cueTexts());
    }
    }
}

namespace browser
{
    namespace page_video_tests
    {
    // Without a size of its own a video is laid out at its frame's size once it has one.
    TEST_F(PageVideoTest, AVideoWithoutASizeTakesItsFramesSize)
    {
        page->LoadHTML("<body style='margin:0'><video id=v style='display:block'></video></body>");
        page->Update();
        video = page->document->GetElementById("v");
        ASSERT_NE(nullptr, video);
        const auto size = [this]() {
            layout::LayoutBox* box = page->boxTree ? page->boxTree->FindBoxForNode(video) : nullptr;
            return box != nullptr ? std::to_string(int(box->content.width)) + "x" +
                                        std::to_string(int(box->content.height))
                                  : std::string("no box");
        };
        EXPECT_EQ("300x150", size());
        media::MediaPlayer& player = Attach();
        SettleVideo(player, 0.2);
        ASSERT_TRUE(player.hasFrame);
        page->Update();
        EXPECT_EQ("64x48", size());
    }
    }
}
