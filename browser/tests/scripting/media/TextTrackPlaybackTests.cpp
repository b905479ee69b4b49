// Text tracks of a playing video served by a loopback server, driven by the engine's per-frame media
// update: the cues' enter and exit events and the track's cuechange in playback order, pause on
// exit stopping the element, and the shown cues the video element is handed while a cue is active.

#include "browser/tests/scripting/media/MediaElementTestSupport.h"

#include "browser/dom/Document.h"
#include "browser/media/MediaPlayer.h"

namespace text_track_playback_tests
{
namespace
{
    using media_element_tests::MediaPageTest;

    // colours.webm lasts 2 s: the cues at 0.5 and 1.0 enter and exit in order, each exit before the
    // next enter, every event before its cuechange.
    TEST_F(MediaPageTest, PlaybackFiresCueEventsInOrder)
    {
        const std::string result = Settled(
            "var v = document.createElement('video'); v.muted = true; document.body.append(v);"
            "var t = v.addTextTrack('subtitles'); t.mode = 'showing';"
            "for (const [s, e, id] of [[0.5, 0.8, 'a'], [1.0, 1.3, 'b']]) {"
            "  const c = new VTTCue(s, e, id); c.id = id;"
            "  c.onenter = () => log.push('enter ' + id); c.onexit = () => log.push('exit ' + id); t.addCue(c); }"
            "t.oncuechange = () => log.push('cuechange');"
            "v.src = 'media/colours.webm'; v.play();"
            "v.onended = () => { done = log.join(' '); };");
        EXPECT_EQ("enter a cuechange exit a cuechange enter b cuechange exit b cuechange", result);
    }

    TEST_F(MediaPageTest, PauseOnExitStopsPlaybackAndShownCuesFollowTheActiveCue)
    {
        const std::string result = Settled(
            "var v = document.createElement('video'); v.id = 'shown'; v.muted = true; document.body.append(v);"
            "var t = v.addTextTrack('captions'); t.mode = 'showing';"
            "var c = new VTTCue(0.2, 0.9, 'stop'); c.pauseOnExit = true; t.addCue(c);"
            "c.onenter = () => log.push('enter ' + t.activeCues.length);"
            "v.onpause = () => { done = log.join(' ') + ' | ' + (v.currentTime < 1.5) + ' ' + v.ended; };"
            "v.src = 'media/colours.webm'; v.play();");
        EXPECT_EQ("enter 1 | true false", result);
        auto* video = static_cast<browser::dom::Element*>(page->document->GetElementById("shown"));
        ASSERT_NE(nullptr, video);
        browser::media::MediaExtension* extension = browser::media::MediaExtension::Of(*video);
        ASSERT_NE(nullptr, extension);
        // The cue is no longer active once playback passed its end: nothing is shown.
        EXPECT_TRUE(extension->renderedCues.IsEmpty());
    }
}
}
