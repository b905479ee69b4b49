// The script face of media elements: the constants, canPlayType, the rate, volume, muted and
// srcObject setters with their errors and events, the receiver checks, the Audio constructor,
// TimeRanges, MediaError and VideoPlaybackQuality objects, and the muted content attribute.

#include "browser/tests/scripting/media/MediaElementTestSupport.h"

namespace media_element_property_tests
{
namespace
{
    using media_element_tests::MediaPageTest;

    // Constants are read both from the interface object and from an instance, so a constant
    // defined on only one of the two shows up as "undefined" in the joined string.
    TEST_F(MediaPageTest, ConstantsAndCanPlayType)
    {
        // The first group is the four network states 0 to 3 followed by the five ready states 0 to
        // 4. The second reads MediaError's codes from the constructor and, for code 4, from the
        // prototype too. The third pins the property flags: enumerable, but not writable.
        EXPECT_EQ("0 1 2 3 0 1 2 3 4 | 3 4 4 1 | true false",
                  Text("var M = HTMLMediaElement, v = document.createElement('video');"
                       "[M.NETWORK_EMPTY, M.NETWORK_IDLE, M.NETWORK_LOADING, v.NETWORK_NO_SOURCE, M.HAVE_NOTHING,"
                       " M.HAVE_METADATA, M.HAVE_CURRENT_DATA, v.HAVE_FUTURE_DATA, v.HAVE_ENOUGH_DATA].join(' ') +"
                       "' | ' + [MediaError.MEDIA_ERR_DECODE, MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED,"
                       " MediaError.prototype.MEDIA_ERR_SRC_NOT_SUPPORTED, MediaError.MEDIA_ERR_ABORTED].join(' ') +"
                       "' | ' + Object.getOwnPropertyDescriptor(M, 'HAVE_NOTHING').enumerable + ' ' +"
                       "Object.getOwnPropertyDescriptor(M, 'HAVE_NOTHING').writable"));
        struct Case
        {
            // Pasted between double quotes in the script, so a quote inside the type must still
            // carry a backslash when it gets there.
            const char* type;
            const char* answer;
        };
        // A container alone earns only "maybe"; naming a codec that is supported raises it to
        // "probably". Unknown or empty types, and the mp4 type here, give the empty string, not
        // null or "no". In C++ the three backslashes and quote become a backslash and quote in the
        // script, which is one plain quote in the string canPlayType receives.
        const Case cases[] = {
            {"", ""},
            {"video/x-nothing", ""},
            {"video/webm", "maybe"},
            {"video/webm; codecs=\\\"vp8\\\"", "probably"},
            {"video/mp4; codecs=\\\"avc1.42E01E\\\"", ""},
        };
        for (const Case& c : cases)
        {
            const std::string script = std::string("document.createElement('audio').canPlayType(\"") + c.type + "\")";
            EXPECT_EQ(c.answer, Text(script.c_str())) << c.type;
        }
        // The value of the catch block is the value of the whole script, so Text returns the
        // error's string. A missing argument must throw and not be read as the string "undefined",
        // which would merely answer "".
        EXPECT_EQ("TypeError: Failed to execute 'canPlayType' on 'HTMLMediaElement': 1 argument required, but only 0"
                  " present.",
                  Text("try { document.createElement('audio').canPlayType(); } catch (e) { String(e) }"));
    }

    // The rate setters accept 0 and [0.0625, 16]; other values throw before anything changes; a
    // new value queues one "ratechange", an unchanged one nothing.
    TEST_F(MediaPageTest, RateSettersCheckTheirRange)
    {
        struct Case
        {
            const char* value;
            // Three parts joined by spaces: "ok" or the error, the playbackRate read back
            // afterwards, and the events that followed, if any.
            const char* outcome;
        };
        // 1 is the rate a new element already has, so it succeeds without an event. Each refused
        // value ends in 1, showing the old rate survived. Infinity fails as a TypeError, since the
        // conversion to a finite double comes before the range check that gives NotSupportedError.
        const Case cases[] = {
            {"0", "ok 0 ratechange"},
            {"16", "ok 16 ratechange"},
            {"0.0625", "ok 0.0625 ratechange"},
            {"1", "ok 1"},
            {"0.05", "NotSupportedError: Failed to set the 'playbackRate' property on 'HTMLMediaElement': The provided"
                     " playback rate (0.05) is not in the supported playback range. 1"},
            {"-1", "NotSupportedError: Failed to set the 'playbackRate' property on 'HTMLMediaElement': The provided"
                   " playback rate (-1) is not in the supported playback range. 1"},
            {"16.5", "NotSupportedError: Failed to set the 'playbackRate' property on 'HTMLMediaElement': The "
                     "provided playback rate (16.5) is not in the supported playback range. 1"},
            {"Infinity", "TypeError: Failed to set the 'playbackRate' property on 'HTMLMediaElement': The provided "
                         "double value is non-finite. 1"},
        };
        for (const Case& c : cases)
        {
            // The outcome goes to the front of the log and the rate is inserted at index 1, so
            // events come last. For 16 the log grows from "ok" to "ok 16" to "ok 16 ratechange".
            // The timeout is set after the setter ran, which gives the queued event its turn
            // before the log is joined.
            const std::string script = std::string("var v = document.createElement('video'); listen(v);"
                                                   "try { v.playbackRate = ") +
                                       c.value +
                                       "; log.unshift('ok'); } catch (e) { log.unshift(e.name + ': ' + e.message); }"
                                       "log.splice(1, 0, v.playbackRate);"
                                       "setTimeout(() => done = log.join(' '), 0);";
            EXPECT_EQ(c.outcome, Settled(script.c_str())) << c.value;
        }
        // Assigning 2 twice yields one event, and playbackRate stays at 1: changing the default
        // rate alone does not touch the current one.
        EXPECT_EQ("ratechange 2 1",
                  Settled("var v = document.createElement('video'); listen(v); v.defaultPlaybackRate = 2;"
                          "v.defaultPlaybackRate = 2;"
                          "setTimeout(() => done = log.join(' ') + ' ' + v.defaultPlaybackRate + ' ' + v.playbackRate, 0);"));
    }

    // volume: [0, 1] or IndexSizeError naming the value; an unchanged value queues nothing.
    // muted: a change queues "volumechange"; setting it at all stops the attribute driving it.
    TEST_F(MediaPageTest, VolumeAndMutedSetters)
    {
        // The refused 1.5 leaves the volume at its initial 1, so assigning 1 is no change. Only
        // the first 0.5 queues an event, hence a single "volumechange" after three valid
        // assignments.
        EXPECT_EQ("IndexSizeError: Failed to set the 'volume' property on 'HTMLMediaElement': The volume provided (1.5)"
                  " is outside the range [0, 1]. | volumechange 0.5",
                  Settled("var v = document.createElement('audio'); listen(v);"
                          "try { v.volume = 1.5; } catch (e) { log.push(e.name + ': ' + e.message + ' |'); }"
                          "v.volume = 1; v.volume = 0.5; v.volume = 0.5;"
                          "setTimeout(() => done = log.join(' ') + ' ' + v.volume, 0);"));
        // At first muted follows the attribute both ways, with no event. Assigning false changes
        // nothing and fires nothing, yet it cuts the link: adding the attribute again leaves muted
        // false. Assigning true then queues the only event, and removing the attribute no longer
        // unmutes. defaultMuted still mirrors the attribute, so it ends false.
        EXPECT_EQ("true false | false | volumechange true false",
                  Settled("var v = document.createElement('audio'); listen(v);"
                          "v.setAttribute('muted', ''); log.push(v.muted);"
                          "v.removeAttribute('muted'); log.push(v.muted + ' |');"
                          "v.muted = false; v.setAttribute('muted', ''); log.push(v.muted + ' |');"
                          "v.muted = true; v.removeAttribute('muted');"
                          "setTimeout(() => done = log.join(' ') + ' ' + v.muted + ' ' + v.defaultMuted, 0);"));
        // Here the attribute comes from the HTML parser and not from setAttribute, and the element
        // is never inserted in the document; muted must be true all the same.
        EXPECT_EQ("true", Text("var parsed = document.createElement('div'); parsed.innerHTML = '<video muted></video>';"
                               "String(parsed.firstChild.muted)"));
    }

    // Every member checks its receiver first; getVideoPlaybackQuality belongs to video elements.
    TEST_F(MediaPageTest, ReceiversAreChecked)
    {
        // The receivers fail at different depths: a plain object, an element that is not a media
        // element, and a media element that is not a video. Getters are fetched through their
        // descriptors so that they can be called on a chosen receiver. play() must throw at once
        // here, not return a rejected promise, because the probe catches synchronously.
        const char* probes[] = {
            "Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'paused').get.call({})",
            "HTMLMediaElement.prototype.play.call(document.body)",
            "HTMLVideoElement.prototype.getVideoPlaybackQuality.call(document.createElement('audio'))",
            "Object.getOwnPropertyDescriptor(TimeRanges.prototype, 'length').get.call({})",
            "Object.getOwnPropertyDescriptor(MediaError.prototype, 'code').get.call({})",
        };
        for (const char* probe : probes)
        {
            // If the probe does not throw, the script's value is 'no error', so a missing receiver
            // check appears as a plain mismatch.
            const std::string script = std::string("try { ") + probe + "; 'no error' } catch (e) { String(e) }";
            EXPECT_EQ("TypeError: Illegal invocation", Text(script.c_str())) << probe;
        }
    }

    // srcObject takes a Blob or a MediaSource; undefined reads back as null; anything else throws.
    TEST_F(MediaPageTest, SrcObjectSetter)
    {
        // Both a primitive and an ordinary object are refused. The last part compares by identity:
        // the getter returns the very Blob that was assigned, not a new wrapper.
        EXPECT_EQ("null | TypeError: Failed to set the 'srcObject' property on 'HTMLMediaElement': The provided value"
                  " is not of type '(MediaSource or MediaStream or Blob)'. | TypeError | true",
                  Text("var v = document.createElement('video'); v.srcObject = undefined; var out = [String(v.srcObject)];"
                       "try { v.srcObject = 5; } catch (e) { out.push(String(e)); }"
                       "try { v.srcObject = {}; } catch (e) { out.push(e.name); }"
                       "var b = new Blob(['x']); v.srcObject = b; out.push(v.srcObject === b); out.join(' | ')"));
        // Unrecognised bytes fail before any metadata, so the code is 4 (source not supported) and
        // not 3 (decode). listen() runs before onerror is set, so "error" is already in the log
        // when the handler joins it.
        EXPECT_EQ("loadstart error 4 MEDIA_ELEMENT_ERROR: Format error",
                  Settled("var v = document.createElement('video'); listen(v); v.srcObject = new Blob(['not media']);"
                          "v.onerror = () => done = log.join(' ') + ' ' + v.error.code + ' ' + v.error.message;"));
    }

    // A Blob holding a media file plays through srcObject and through a blob: URL.
    TEST_F(MediaPageTest, BlobsLoad)
    {
        // The second element is created only once the first has its metadata, which fixes the
        // order of the log. done is set in the inner handler, so the test passes only if both
        // routes load.
        EXPECT_EQ("object 2.0 | url 2.0",
                  Settled("fetch('media/colours.webm').then((r) => r.blob()).then((blob) => {"
                          "  var a = document.createElement('video'); a.srcObject = blob;"
                          "  a.onloadedmetadata = () => {"
                          "    log.push('object ' + a.duration.toFixed(1) + ' |');"
                          "    var b = document.createElement('video'); b.src = URL.createObjectURL(blob);"
                          "    b.onloadedmetadata = () => { log.push('url ' + b.duration.toFixed(1)); done = log.join(' '); };"
                          "  };"
                          "});"));
    }

    // TimeRanges: the index through ToUint32, IndexSizeError at or past the length, the argument
    // count checked; every read of buffered is a new object; the error object stays the same.
    TEST_F(MediaPageTest, ResultObjects)
    {
        // ToUint32 turns -1 into 4294967295, which is past the single range. end() must fail on
        // its argument count first, since undefined would convert to 0, a valid index. The frame
        // counts depend on timing, so they are only checked for not being negative and logged as
        // 0.
        EXPECT_EQ("1 0 2 | IndexSizeError: Failed to execute 'start' on 'TimeRanges': The index provided (4294967295)"
                  " is greater than or equal to the maximum bound (1). | TypeError: Failed to execute 'end' on "
                  "'TimeRanges': 1 argument required, but only 0 present. | false true | true 0 0 0 true",
                  Settled("var v = document.createElement('video'); v.src = 'media/colours.webm';"
                          "v.onloadedmetadata = () => {"
                          "  var r = v.buffered; log.push(r.length, r.start(0), r.end(0).toFixed(0), '|');"
                          "  try { r.start(-1); } catch (e) { log.push(e.name + ': ' + e.message + ' |'); }"
                          "  try { r.end(); } catch (e) { log.push(String(e) + ' |'); }"
                          "  log.push(v.buffered === v.buffered, v.seekable.end(0) === v.duration, '|');"
                          "  var q = v.getVideoPlaybackQuality(), q2 = v.getVideoPlaybackQuality();"
                          "  log.push(q !== q2, q.corruptedVideoFrames, q.droppedVideoFrames >= 0 ? 0 : -1,"
                          "    q.totalVideoFrames >= 0 ? 0 : -1, q.creationTime >= 0);"
                          "  done = log.join(' ');"
                          "};"));
        // Without a source the counts are exactly 0, and played is an empty TimeRanges object, not
        // null.
        EXPECT_EQ("0 0 0 | 0",
                  Text("var q = document.createElement('video').getVideoPlaybackQuality();"
                       "[q.totalVideoFrames, q.droppedVideoFrames, q.corruptedVideoFrames].join(' ') + ' | ' +"
                       "document.createElement('video').played.length"));
    }

    // The Audio constructor: preload "auto", the src given, its load already started; without new
    // it throws.
    TEST_F(MediaPageTest, AudioConstructor)
    {
        // The state 3 is NETWORK_NO_SOURCE, read in the same script before the load has gone
        // further; the element built without a source stays at 0. The src attribute keeps the
        // relative text as given, and is absent, not empty, when no argument is passed.
        EXPECT_EQ("true auto media/colours.webm 3 | none 0 | TypeError: Failed to construct 'Audio': Please use the"
                  " 'new' operator, this DOM object constructor cannot be called as a function.",
                  Text("var a = new Audio('media/colours.webm'), b = new Audio(), out = [];"
                       "out.push(a instanceof HTMLAudioElement, a.getAttribute('preload'), a.getAttribute('src'),"
                       "  a.networkState, '|', b.getAttribute('src') === null ? 'none' : 'src', b.networkState, '|');"
                       "try { Audio(); } catch (e) { out.push(String(e)); }"
                       "out.join(' ')"));
    }

    // Times whose nanosecond form lies outside plus or minus 2^62 are refused before anything
    // changes; a time just inside is kept as the start position.
    TEST_F(MediaPageTest, TimesOutsideTheMediaRangeAreRefused)
    {
        struct Case
        {
            const char* statement;
            const char* outcome;
        };
        // 2^62 nanoseconds is about 4.61e9 seconds, so 5e9 is refused in either direction and 4e9
        // is kept. The trailing 0 shows that a refused time left the position alone. fastSeek
        // shares the limit, but its message says "execute" because it is a method.
        const Case cases[] = {
            {"v.currentTime = 5e9", "TypeError: Failed to set the 'currentTime' property on 'HTMLMediaElement': The "
                                    "provided time (5000000000) is outside the supported range. 0"},
            {"v.currentTime = -5e9", "TypeError: Failed to set the 'currentTime' property on 'HTMLMediaElement': "
                                     "The provided time (-5000000000) is outside the supported range. 0"},
            {"v.fastSeek(1e10)", "TypeError: Failed to execute 'fastSeek' on 'HTMLMediaElement': The provided time "
                                 "(10000000000) is outside the supported range. 0"},
            {"v.currentTime = 4e9", "ok 4000000000"},
        };
        for (const Case& c : cases)
        {
            // Each case gets a new element, so a position kept by one cannot leak into the next.
            // With no source there is no metadata, and currentTime reads back the stored start
            // position.
            const std::string script = std::string("var v = document.createElement('video'), out;"
                                                   "try { ") +
                                       c.statement + "; out = 'ok'; } catch (e) { out = String(e); }"
                                                     "out + ' ' + v.currentTime";
            EXPECT_EQ(c.outcome, Text(script.c_str())) << c.statement;
        }
    }
}
}
