// Playing audio and video elements served by a loopback server, driven by the engine's per-frame
// media update: play() and pause() with their promises and events, reaching the end with and
// without "loop", seeking with its clamping and events, the start position set before metadata,
// throttled timeupdate, played ranges, autoplay, and pausing an element removed from its document.

#include "browser/tests/scripting/media/MediaElementTestSupport.h"

#include "browser/media/MediaPlayer.h"

namespace media_element_playback_tests
{
namespace
{
    using media_element_tests::MediaPageTest;

    const char* const QuietEvents = "['progress', 'suspend', 'durationchange', 'resize', 'loadedmetadata', "
                                    "'loadeddata', 'loadstart']";

    // A stream whose frames no decoder takes (VP9 key frames saying RGB in profile 0, with Opus
    // sound) ends in the element's decode error, never a stall at HAVE_METADATA: after
    // "loadedmetadata", "error" with code 3 and the decoder's words, the network idle, and
    // autoplay never starting; a later play() plays nothing. So does the same stream appended to a
    // MediaSource.
    TEST_F(MediaPageTest, AStreamNoDecoderTakesEndsInADecodeError)
    {
        EXPECT_EQ("loadstart loadedmetadata error | 3 PIPELINE_ERROR_DECODE: 4:4:4 is not supported in profile 0 | "
                  "1 1 true true | 1 0",
                  Settled("var v = document.createElement('video'); listen(v, ['progress', 'suspend',"
                          " 'durationchange', 'resize', 'timeupdate']);"
                          "v.autoplay = true; v.muted = true; document.body.append(v); v.src = 'media/vp9-rgb.webm';"
                          "v.onerror = () => setTimeout(() => {"
                          "  const state = [log.join(' '), v.error.code + ' ' + v.error.message,"
                          "    v.readyState + ' ' + v.networkState + ' ' + v.paused + ' ' + (v.error instanceof MediaError)];"
                          "  const at = v.currentTime; v.play();"
                          "  setTimeout(() => { state.push(v.readyState + ' ' + (v.currentTime - at)); done = state.join(' | '); }, 200);"
                          "}, 200);"));
        // The same bytes appended to a MediaSource.
        EXPECT_EQ("3 PIPELINE_ERROR_DECODE: 4:4:4 is not supported in profile 0 | 1 open",
                  Settled("var v = document.createElement('video'), ms = new MediaSource();"
                          "v.muted = true; v.autoplay = true; document.body.append(v); v.src = URL.createObjectURL(ms);"
                          "ms.onsourceopen = () => fetch('media/vp9-rgb.webm').then((r) => r.arrayBuffer()).then((bytes) => {"
                          "  const b = ms.addSourceBuffer('video/webm; codecs=\"vp9,opus\"'); b.appendBuffer(bytes);"
                          "});"
                          "v.onerror = () => done = v.error.code + ' ' + v.error.message + ' | ' + v.readyState + ' ' +"
                          "  ms.readyState;"));
    }

    // play() before any data: "play", "waiting", then "canplay", "playing" and the promise
    // resolved; then, playing to the end: "timeupdate" no more often than every 0.25 s, and at the
    // end "timeupdate", "pause", "ended" with ended true and the position at the duration.
    TEST_F(MediaPageTest, PlayingToTheEnd)
    {
        const std::string result = Settled(
            (std::string("var v = document.createElement('video'); listen(v, ") + QuietEvents +
             "); document.body.append(v);"
             "v.src = 'media/colours.webm';"
             "var times = []; v.addEventListener('timeupdate', () => times.push(performance.now()));"
             "v.play().then(() => log.push('resolved'));"
             "v.onended = () => {"
             "  var gaps = true;"
             "  for (var i = 1; i < times.length - 1; ++i) if (times[i] - times[i - 1] < 200) gaps = false;"
             "  var ticks = log.filter((e) => e === 'timeupdate').length;"
             "  done = log.filter((e) => e !== 'timeupdate').join(' ') + ' | ' + v.ended + ' ' + v.paused + ' ' +"
             "    v.currentTime.toFixed(2) + ' ' + gaps + ' ' + (ticks >= 5) + ' ' + log.slice(-3).join(' ') + ' ' +"
             "    v.played.length + ' ' + v.played.end(0).toFixed(1);"
             "};")
                .c_str());
        EXPECT_EQ("play waiting canplay playing resolved canplaythrough pause ended | true true 2.00 true true"
                  " timeupdate pause ended 1 2.0",
                  result);
    }

    // pause() settles the pending play() promise with AbortError and fires "timeupdate" and
    // "pause"; a load before that task runs still rejects the promise but drops the events.
    TEST_F(MediaPageTest, PauseRejectsThePendingPlayPromise)
    {
        EXPECT_EQ("play waiting timeupdate pause AbortError: The play() request was interrupted by a call to pause()."
                  " | true",
                  Settled((std::string("var v = document.createElement('audio'); listen(v, ") + QuietEvents +
                           "); v.src = 'media/colours.webm';"
                           "v.play().catch((e) => { log.push(e.name + ': ' + e.message + ' | ' + v.paused);"
                           "  done = log.join(' '); });"
                           "v.pause();")
                              .c_str()));
        EXPECT_EQ("AbortError: The play() request was interrupted by a call to pause().",
                  Settled((std::string("var v = document.createElement('audio'); listen(v, ") + QuietEvents +
                           "); v.src = 'media/colours.webm';"
                           "v.play().catch((e) => { log.push(e.name + ': ' + e.message); done = log.join(' '); });"
                           "v.pause(); v.load();")
                              .c_str()));
    }

    // Seeks clamp to the duration and to 0 (NaN is refused by the setter); each fires "seeking",
    // then "timeupdate" and "seeked" once the player has the data.
    TEST_F(MediaPageTest, SeeksClampAndReportThemselves)
    {
        EXPECT_EQ("seeking timeupdate seeked 2.00 | seeking timeupdate seeked 0.00 | seeking timeupdate seeked 1.25"
                  " | TypeError: Failed to set the 'currentTime' property on 'HTMLMediaElement': The provided double"
                  " value is non-finite.",
                  Settled((std::string("var v = document.createElement('video'); listen(v, ") + QuietEvents +
                           "); v.src = 'media/colours.webm';"
                           "var targets = [5, -3, 1.25], results = [];"
                           "function next() {"
                           "  if (!targets.length) {"
                           "    try { v.currentTime = NaN; } catch (e) { results.push(e.name + ': ' + e.message); }"
                           "    done = results.join(' | '); return;"
                           "  }"
                           "  log = []; v.currentTime = targets.shift();"
                           "}"
                           "v.onseeked = () => {"
                           "  results.push(log.slice(log.lastIndexOf('seeking')).filter((e) => e === 'seeking' ||"
                           "    e === 'timeupdate' || e === 'seeked').join(' ') + ' ' + v.currentTime.toFixed(2));"
                           "  setTimeout(next, 0);"
                           "};"
                           "v.oncanplaythrough = () => { v.oncanplaythrough = null; next(); };")
                              .c_str()));
    }

    // currentTime set before metadata is kept and applied once metadata arrives; 0 seeks nothing.
    TEST_F(MediaPageTest, StartPositionBeforeMetadata)
    {
        EXPECT_EQ("0.75 0 | seeking 0.75",
                  Settled("var v = document.createElement('video'); listen(v); v.src = 'media/colours.webm';"
                          "v.currentTime = 0.75; log.push(v.currentTime + ' ' + v.readyState + ' |');"
                          "v.onseeked = () => {"
                          "  done = log.filter((e) => e === 'seeking' || e.indexOf('|') >= 0).join(' ') + ' ' +"
                          "    v.currentTime.toFixed(2);"
                          "};"));
        EXPECT_EQ("no seek",
                  Settled("var v = document.createElement('video'); listen(v); v.src = 'media/colours.webm';"
                          "v.currentTime = 0;"
                          "v.oncanplaythrough = () => setTimeout(() =>"
                          "  done = log.indexOf('seeking') < 0 ? 'no seek' : log.join(' '), 50);"));
    }

    // With "loop" the end seeks to 0: "seeking", "timeupdate", "seeked", never "pause" or "ended",
    // and ended stays false.
    TEST_F(MediaPageTest, LoopingSeeksBackInsteadOfEnding)
    {
        EXPECT_EQ("seeking seeked | false false",
                  Settled((std::string("var v = document.createElement('video'); listen(v, ") + QuietEvents +
                           "); v.loop = true; v.src = 'media/colours.webm';"
                           "v.oncanplaythrough = () => { v.oncanplaythrough = null; v.currentTime = 1.8;"
                           "  v.onseeked = () => {"
                           "    v.onseeked = () => setTimeout(() => {"
                           "      done = log.filter((e) => e === 'seeking' || e === 'seeked' || e === 'pause' ||"
                           "        e === 'ended').join(' ') + ' | ' + v.ended + ' ' + v.paused;"
                           "    }, 0);"
                           "    log = []; v.play();"
                           "  };"
                           "};")
                              .c_str(),
                          20));
    }

    // "autoplay" starts the element at HAVE_ENOUGH_DATA: "canplay", "canplaythrough", "play",
    // "playing".
    TEST_F(MediaPageTest, AutoplayWaitsForEnoughData)
    {
        EXPECT_EQ("canplay canplaythrough play playing false",
                  Settled((std::string("var v = document.createElement('video'); listen(v, ") + QuietEvents +
                           "); v.autoplay = true; v.setAttribute('muted', ''); document.body.append(v); v.src = 'media/colours.webm';"
                           "v.onplaying = () => done = log.join(' ') + ' ' + v.paused;")
                              .c_str()));
    }

    // pause() before HAVE_ENOUGH_DATA clears the autoplaying flag, so the element stays paused.
    TEST_F(MediaPageTest, PauseBeforeEnoughDataCancelsAutoplay)
    {
        EXPECT_EQ("canplay canplaythrough true",
                  Settled((std::string("var v = document.createElement('video'); listen(v, ") + QuietEvents +
                           "); v.autoplay = true; document.body.append(v); v.src = 'media/colours.webm'; v.pause();"
                           "v.oncanplaythrough = () => setTimeout(() => done = log.join(' ') + ' ' + v.paused, 100);")
                              .c_str()));
    }

    // A damaged file plays its good part and ends: eight seconds of Opus in one-second Clusters
    // with 4 KB zeroed at half its length (refused whole with a format error before), and with
    // its fourth Cluster cut out (it waited at the gap for ever), both played at 16 times speed
    // (the load drops the "ratechange" queued before it): metadata, then playing to the end,
    // "ended" with the position at the duration, no error and no "waiting" once playing.
    TEST_F(MediaPageTest, DamagedFilesPlayTheirGoodPartToTheEnd)
    {
        const char* const damages[] = {
            "bytes.fill(0, bytes.length >> 1, (bytes.length >> 1) + 4096)",
            "var at = []; for (var i = 0; i + 4 <= bytes.length; ++i)"
            "  if (bytes[i] === 0x1F && bytes[i + 1] === 0x43 && bytes[i + 2] === 0xB6 && bytes[i + 3] === 0x75)"
            "    at.push(i);"
            "bytes = new Uint8Array([...bytes.subarray(0, at[3]), ...bytes.subarray(at[4])])",
        };
        for (const char* damage : damages)
        {
            SCOPED_TRACE(damage);
            const std::string result = Settled(
                (std::string("var v = document.createElement('audio');"
                             "listen(v, ['progress', 'suspend', 'durationchange', 'loadstart', 'timeupdate']);"
                             "fetch('media/clusters.webm').then((r) => r.arrayBuffer()).then((buffer) => {"
                             "  var bytes = new Uint8Array(buffer);") +
                 damage +
                 ";"
                 "  v.defaultPlaybackRate = 16; v.srcObject = new Blob([bytes]); v.play();"
                 "});"
                 "v.onerror = () => { done = 'error ' + v.error.code + ' ' + log.join(' '); };"
                 "v.onended = () => {"
                 "  done = log.join(' ') + ' | ' + (Math.abs(v.currentTime - v.duration) < 0.001) + ' ' +"
                 "    v.duration.toFixed(1) + ' ' + v.readyState;"
                 "};")
                    .c_str(),
                60);
            EXPECT_EQ("play waiting loadedmetadata loadeddata canplay playing canplaythrough pause ended | true 8.0 4",
                      result);
        }
    }

    // Removing a playing element and inserting it again in the same script keeps it playing;
    // removing it for good pauses it in a later task, with "timeupdate" and "pause".
    TEST_F(MediaPageTest, RemovalPausesOnlyElementsThatStayOut)
    {
        EXPECT_EQ("moved false | removed false timeupdate pause",
                  Settled("var v = document.createElement('video'); document.body.append(v);"
                          "v.src = 'media/colours.webm'; v.muted = true;"
                          "v.onplaying = () => { v.onplaying = null;"
                          "  var p = document.createElement('p'); document.body.append(p);"
                          "  v.remove(); p.append(v);"
                          "  setTimeout(() => {"
                          "    log.push('moved ' + v.paused + ' |');"
                          "    v.addEventListener('timeupdate', () => log.push('timeupdate'));"
                          "    v.addEventListener('pause', () => { log.push('pause'); done = log.join(' '); });"
                          "    v.remove(); log.push('removed ' + v.paused);"
                          "  }, 50);"
                          "};"
                          "v.play();"));
    }

    // Muting sets the player's gain to 0 without changing the volume; the volume goes to the player.
    TEST_F(MediaPageTest, VolumeAndMutedReachThePlayer)
    {
        EXPECT_EQ("ok", Settled("var v = document.createElement('audio'); window.probe = v;"
                                "v.src = 'media/colours.webm'; v.onloadedmetadata = () => {"
                                "  v.volume = 0.25; v.muted = true; done = 'ok'; };"));
        auto* wrapper = browser::scripting::MediaWrapper::FromValue(Run("probe"));
        ASSERT_NE(wrapper, nullptr);
        ASSERT_NE(wrapper->Player(), nullptr);
        EXPECT_DOUBLE_EQ(0.25, wrapper->Player()->volume);
        EXPECT_TRUE(wrapper->Player()->muted);
        EXPECT_EQ("0.25", Text("String(probe.volume)"));
    }

    // A seek while playing at HAVE_ENOUGH_DATA drops to HAVE_METADATA at once ("seeking",
    // "timeupdate", "waiting"); once the player has the data again: "timeupdate", "seeked",
    // "canplay", "playing", "canplaythrough".
    TEST_F(MediaPageTest, SeekingWhilePlayingWaitsAndResumes)
    {
        EXPECT_EQ("1 seeking timeupdate waiting timeupdate seeked canplay playing canplaythrough false",
                  Settled((std::string("var v = document.createElement('video'); listen(v, ") + QuietEvents +
                           "); v.src = 'media/colours.webm'; v.muted = true;"
                           "v.onplaying = () => { v.onplaying = null; setTimeout(() => {"
                           "  v.currentTime = 1; var state = v.readyState;"
                           "  v.oncanplaythrough = () => { var from = log.lastIndexOf('seeking');"
                           "    done = state + ' ' + log.slice(from).join(' ') + ' ' + v.paused; };"
                           "}, 100); };"
                           "v.play();")
                              .c_str()));
    }
}
}
