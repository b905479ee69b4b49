/*
 * Checks which elements hold on to the cues being shown when an array of them is handed over. Each
 * call goes through SetRenderedCues, and the result is read back through Of, which gives null as
 * long as the element has no extension. The video element keeps its state from step to step, so
 * the order of the calls matters.
 */
#include "browser/media/MediaPlayer.h"

#include <gtest/gtest.h>

namespace text_track_showing_cues_tests
{
namespace
{
    using browser::media::MediaExtension;
    using browser::media::ShowingCue;

    core::Array<ShowingCue> CuesAt(std::initializer_list<double> lines)
    {
        core::Array<ShowingCue> cues;
        for (double line : lines)
        {
            ShowingCue cue;
            cue.line = line;
            cues.PushBack(static_cast<ShowingCue&&>(cue));
        }
        return cues;
    }

    TEST(TextTrackShowingCues, MediaElementsKeepTheLatestCuesOthersDropThem)
    {
        auto video = core::MakePtr<browser::dom::Element>("video", browser::dom::HTMLNamespace);
        auto audio = core::MakePtr<browser::dom::Element>("audio", browser::dom::HTMLNamespace);
        auto div = core::MakePtr<browser::dom::Element>("div", browser::dom::HTMLNamespace);

        MediaExtension::SetRenderedCues(*div, CuesAt({1}));
        // The div's cue is dropped and no extension is made for it, so Of stays null.
        EXPECT_EQ(nullptr, MediaExtension::Of(*div));

        // The extension is made on first use; a second array replaces the first.
        MediaExtension::SetRenderedCues(*video, CuesAt({1, 2}));
        // An ASSERT, because the lines below dereference the pointer.
        ASSERT_NE(nullptr, MediaExtension::Of(*video));
        EXPECT_EQ(2u, MediaExtension::Of(*video)->renderedCues.Count());
        MediaExtension::SetRenderedCues(*video, CuesAt({7}));
        ASSERT_EQ(1u, MediaExtension::Of(*video)->renderedCues.Count());
        EXPECT_EQ(7, MediaExtension::Of(*video)->renderedCues[0].line);
        // Setting cues makes the extension but no player, so code that finds an extension must
        // still check for a player.
        EXPECT_EQ(nullptr, MediaExtension::Of(*video)->player.get());

        // An empty array clears what is shown.
        MediaExtension::SetRenderedCues(*video, CuesAt({}));
        EXPECT_TRUE(MediaExtension::Of(*video)->renderedCues.IsEmpty());

        MediaExtension::SetRenderedCues(*audio, CuesAt({3}));
        ASSERT_NE(nullptr, MediaExtension::Of(*audio));
        EXPECT_EQ(1u, MediaExtension::Of(*audio)->renderedCues.Count());
    }
}
}
