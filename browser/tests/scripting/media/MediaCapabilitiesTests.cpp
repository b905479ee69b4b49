/*
 * Runs script calls against navigator.mediaCapabilities in a loaded page and compares the settled
 * promises, flattened to text, with exact expected strings. Configurations travel as JavaScript
 * source: a literal is built, wrapped in a decodingInfo call, and its promise is written by both
 * handlers into the page variable done, whose text comes back to C++. The tests follow a request
 * through its stages: interface shape, dictionary conversion, content type validity, the support
 * answer, key system checks and settling order. The last test repeats a small part inside a
 * worker, where the reply has to be polled for.
 */
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    namespace media_capabilities_tests
    {
    namespace
    {
        class MediaCapabilitiesTest : public BindingFixture
        {
        protected:
            void SetUp() override
            {
                // The inherited setup comes first because Load is a call on the fixture it
                // prepares. GoogleTest builds a new fixture object for each TEST_F, so this page
                // is loaded again before every test here.
                BindingFixture::SetUp();
                Load("<!doctype html><p>media");
            }

            // The settled promise of the call as "resolved: supported,smooth,powerEfficient" or
            // "rejected: name: message".
            std::string Answer(const std::string& call)
            {
                // The call is wrapped in parentheses, so it must be a single expression without a
                // semicolon that yields a promise. An exception thrown synchronously by the call
                // would bypass both handlers and leave done unassigned, so a "rejected:" result
                // also proves that the error came through the promise. The concatenated string is
                // a temporary that lives until the full expression ends, which keeps the c_str()
                // pointer valid during Settled.
                return Settled(("(" + call + ").then(a => { done = 'resolved: ' + [a.supported, a.smooth, "
                                             "a.powerEfficient].join(); }, e => { done = 'rejected: ' + e.name + "
                                             "': ' + e.message; });")
                                   .c_str());
            }

            // The text is pasted in as the argument list, so it is JavaScript source rather than
            // JSON: unquoted keys, NaN and undefined are all usable.
            std::string Decode(const std::string& configuration)
            {
                return Answer("navigator.mediaCapabilities.decodingInfo(" + configuration + ")");
            }

            // Both parameters are pasted unescaped. contentType lands inside a single-quoted
            // JavaScript literal, so quotes and control characters need JavaScript escapes, and
            // extra must begin with a comma because it continues the video dictionary after
            // framerate. The fixed 640x480 at 30 frames is a size that Evaluation expects to be
            // smooth and power efficient, so a changed answer points to the content type or the
            // extra member.
            static std::string Video(const std::string& contentType, const std::string& extra = "")
            {
                return "{type: 'file', video: {contentType: '" + contentType +
                       "', width: 640, height: 480, bitrate: 1000, framerate: 30" + extra + "}}";
            }
        };

        TEST_F(MediaCapabilitiesTest, InterfaceShape)
        {
            // The attribute must hand out the same object on every read, not a new wrapper each
            // time.
            EXPECT_EQ(Run("navigator.mediaCapabilities === navigator.mediaCapabilities"), "true");
            EXPECT_EQ(Run("Object.prototype.toString.call(navigator.mediaCapabilities)"), "[object MediaCapabilities]");
            EXPECT_EQ(Run("[MediaCapabilities.prototype.decodingInfo.length, "
                          "MediaCapabilities.prototype.encodingInfo.length].join()"),
                      "1,1");
            EXPECT_EQ(Thrown("new MediaCapabilities()"), "TypeError: Illegal constructor");
            // A wrong receiver is reported as a rejection because the method returns a promise,
            // whereas the constructor above throws at once.
            EXPECT_EQ(Answer("navigator.mediaCapabilities.decodingInfo.call({}, {type: 'file'})"),
                      "rejected: TypeError: Illegal invocation");
        }

        // The table covers failing conversions; the spy check at the end covers successful ones.
        // Its getters show that audio and video are read before keySystemConfiguration and type,
        // that a nested dictionary is read completely when its member is reached, and that the
        // unknown key is never read. Integers wrap to unsigned 32 bits: 2 ** 32 + 5 becomes 5 and
        // -1 becomes 4294967295, while 1.9 is truncated to 1 and the string '30' becomes the
        // number 30.
        TEST_F(MediaCapabilitiesTest, DictionaryConversions)
        {
            struct Case
            {
                const char* configuration;
                const char* outcome;
            };
            // Neighbouring rows separate similar inputs. A null audio converts to an empty
            // dictionary and fails on its missing contentType, while 5 is refused as not being a
            // dictionary at all. Enum values are case-sensitive, and null is turned into the
            // string 'null' before matching. The last two rows convert without error and are
            // refused only by the later checks: a framerate of 0 is finite, unlike NaN, but makes
            // the video configuration invalid.
            const Case cases[] = {
                {"", "rejected: TypeError: Failed to read the 'type' property from 'MediaDecodingConfiguration': "
                     "Required member is undefined."},
                {"{type: 'file', audio: null}", "rejected: TypeError: Failed to read the 'contentType' property from "
                                                "'AudioConfiguration': Required member is undefined."},
                {"{type: 'file', audio: 5}",
                 "rejected: TypeError: The provided value is not of type 'AudioConfiguration'."},
                {"5", "rejected: TypeError: The provided value is not of type 'MediaDecodingConfiguration'."},
                {"{type: 'files'}", "rejected: TypeError: The provided value 'files' is not a valid enum value of type "
                                    "MediaDecodingType."},
                {"{type: 'file', video: {contentType: 'video/webm; codecs=vp8', width: 1, height: 1, bitrate: 1, "
                 "framerate: NaN}}",
                 "rejected: TypeError: Failed to read the 'framerate' property from 'VideoConfiguration': The provided "
                 "double value is non-finite."},
                {"{type: 'file', video: {contentType: 'video/webm; codecs=vp8', width: 1, height: 1, bitrate: 1, "
                 "framerate: 30, colorGamut: 'SRGB'}}",
                 "rejected: TypeError: The provided value 'SRGB' is not a valid enum value of type ColorGamut."},
                {"{type: 'file', video: {contentType: 'video/webm; codecs=vp8', width: 1, height: 1, bitrate: 1, "
                 "framerate: 30, colorGamut: null}}",
                 "rejected: TypeError: The provided value 'null' is not a valid enum value of type ColorGamut."},
                {"{type: 'file', audio: {contentType: 'audio/webm; codecs=opus'}, keySystemConfiguration: "
                 "{keySystem: 'k', sessionTypes: 'temporary'}}",
                 "rejected: TypeError: Failed to read the 'sessionTypes' property from "
                 "'MediaCapabilitiesKeySystemConfiguration': The provided value cannot be converted to a sequence."},
                {"{type: 'file', audio: {contentType: 'audio/webm; codecs=opus'}, keySystemConfiguration: "
                 "{keySystem: 'k', distinctiveIdentifier: 'maybe'}}",
                 "rejected: TypeError: The provided value 'maybe' is not a valid enum value of type "
                 "MediaKeysRequirement."},
                {"{type: 'file', video: {contentType: 'video/webm; codecs=vp8', width: 1, height: 1, bitrate: 1, "
                 "framerate: 0}}",
                 "rejected: TypeError: Failed to execute 'decodingInfo' on 'MediaCapabilities': The video "
                 "configuration of 'video/webm; codecs=vp8' is not valid."},
                {"{type: 'file'}", "rejected: TypeError: Failed to execute 'decodingInfo' on 'MediaCapabilities': The "
                                   "configuration dictionary has neither |video| nor |audio| specified and needs at "
                                   "least one of them."},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Decode(c.configuration), c.outcome) << c.configuration;

            // Getters run in reading order; the answer's copy holds the converted values only.
            EXPECT_EQ(Settled("var reads = []; function spy(o) { const p = {}; for (const k of Object.keys(o)) "
                              "Object.defineProperty(p, k, {get() { reads.push(k); return o[k]; }}); return p; } "
                              "navigator.mediaCapabilities.decodingInfo(spy({type: 'file', video: spy({width: 2 ** 32 "
                              "+ 5, height: -1, bitrate: 1.9, framerate: '30', contentType: 'video/webm; "
                              "codecs=vp8', unknown: 1, transferFunction: 'srgb', hasAlphaChannel: false}), "
                              "keySystemConfiguration: undefined, audio: undefined})).then(a => { const v = "
                              "a.configuration.video; done = reads.join() + '|' + Object.keys(v).join() + '|' + "
                              "[v.width, v.height, v.bitrate, v.framerate].join() + '|' + "
                              "Object.keys(a).join(); });"),
                      "audio,video,bitrate,contentType,framerate,hasAlphaChannel,height,transferFunction,width,"
                      "keySystemConfiguration,type|bitrate,contentType,framerate,hasAlphaChannel,height,"
                      "transferFunction,width|5,4294967295,1,30|powerEfficient,smooth,supported,"
                      "configuration,keySystemAccess");
        }

        TEST_F(MediaCapabilitiesTest, ContentTypeValidity)
        {
            struct Case
            {
                const char* contentType;
                // Tells only whether the validity check lets the type through, not whether it can
                // be played.
                bool valid;
            };
            // Strings are unescaped twice, first by C++ and then by JavaScript, so \\\" reaches
            // the parser as a plain double quote and \\t as a tab. The rows fix these rules: type
            // and parameter name ignore case, outer whitespace is dropped, webm needs exactly one
            // codec, no second parameter is allowed, and spaces around the equals sign are
            // refused. An audio codec in application/mp4 is refused for video, yet the unknown
            // codec xyz passes.
            const Case video[] = {
                {"VIDEO/WEBM; CODECS=vp8", true},          {"video/webm", false},
                {"video/webm; codecs=vp8; foo=bar", false}, {"video/webm; codecs=\\\"vp8,vorbis\\\"", false},
                {"video/webm; codecs=vp8,vorbis", false},   {"video/webm; codecs=\\\" \\\"", false},
                {"video/webm; codecs=\\\"vp8\\\"", true},   {"video/vp8", true},
                {"audio/opus", false},                      {"application/mp4; codecs=mp4a.40.2", false},
                {"application/mp4; codecs=xyz", true},      {"video/x-unknown", true},
                {"text/plain", false},                      {"video/mp4 x", false},
                {"video/mp4;", false},                      {"video/mp4; codecs = vp8", false},
                {"\\tvideo/mp4 ; codecs=vp09.00.10.08\\n", true},
            };
            for (const Case& c : video)
            {
                const std::string outcome = Decode(Video(c.contentType));
                // A row counts as valid when the phrase is absent, so a promise resolved with
                // "false,false,false" is still a valid type.
                EXPECT_EQ(outcome.find("is not valid") == std::string::npos, c.valid) << c.contentType << ": " << outcome;
            }
            // The mp4a row is refused in the video table and accepted here, so validity depends on
            // the member holding the type. A video codec under audio/mp4 still passes this stage.
            const Case audio[] = {
                {"audio/opus", true},
                {"audio/opus; rate=48000", false},
                {"application/mp4; codecs=mp4a.40.2", true},
                {"audio/mp4; codecs=avc1.42E01E", true},
            };
            for (const Case& c : audio)
            {
                const std::string outcome = Decode(std::string("{type: 'file', audio: {contentType: '") +
                                                   c.contentType + "'}}");
                EXPECT_EQ(outcome.find("is not valid") == std::string::npos, c.valid) << c.contentType << ": " << outcome;
            }
            // The rate parameter that is refused for type 'file' above is accepted for 'webrtc';
            // the request then resolves as unsupported instead of being rejected.
            EXPECT_EQ(Decode("{type: 'webrtc', audio: {contentType: 'audio/opus; rate=48000'}}"),
                      "resolved: false,false,false");
        }

        TEST_F(MediaCapabilitiesTest, Evaluation)
        {
            const std::string vp8 = "video/webm; codecs=vp8";
            // framerate is passed as text so that a fractional value such as 30.5 reaches the
            // script exactly as written.
            const auto sized = [&](int width, int height, const char* framerate) {
                return std::string("{type: 'file', video: {contentType: '") + vp8 + "', width: " +
                       std::to_string(width) + ", height: " + std::to_string(height) +
                       ", bitrate: 1000, framerate: " + framerate + "}}";
            };
            // The next rows bracket the limits. At 3840x2160, going from 30 to 30.5 frames raises
            // the load from 248,832,000 to 252,979,200 pixels per second and smooth turns false
            // while supported stays true. Power efficiency ends sooner: 640x480 has it, and one
            // more column of pixels loses it.
            EXPECT_EQ(Decode(sized(1920, 1080, "60")), "resolved: true,true,false");
            EXPECT_EQ(Decode(sized(3840, 2160, "30")), "resolved: true,true,false");
            EXPECT_EQ(Decode(sized(3840, 2160, "30.5")), "resolved: true,false,false");
            EXPECT_EQ(Decode(sized(640, 480, "30")), "resolved: true,true,true");
            EXPECT_EQ(Decode(sized(641, 480, "30")), "resolved: true,true,false");
            EXPECT_EQ(Decode("{type: 'file', audio: {contentType: 'audio/webm; codecs=opus'}}"), "resolved: true,true,true");
            // Each of these adds one member to a request that otherwise answers true three times,
            // so that member alone makes it unsupported. Once supported is false, smooth and
            // powerEfficient are expected to be false as well.
            EXPECT_EQ(Decode(Video(vp8, ", colorGamut: 'p3'")), "resolved: false,false,false");
            EXPECT_EQ(Decode(Video(vp8, ", transferFunction: 'pq'")), "resolved: false,false,false");
            EXPECT_EQ(Decode(Video(vp8, ", hdrMetadataType: 'smpteSt2086'")), "resolved: false,false,false");
            EXPECT_EQ(Decode(Video(vp8, ", hasAlphaChannel: true")), "resolved: false,false,false");
            EXPECT_EQ(Decode(Video(vp8, ", hasAlphaChannel: false")), "resolved: true,true,true");
            // The colorGamut is the same in this pair, so the longer codec string with its
            // additional fields is what turns the answer to false.
            EXPECT_EQ(Decode(Video("video/webm; codecs=vp09.00.10.08.01.09.16.09.00", ", colorGamut: 'srgb'")),
                      "resolved: false,false,false");
            EXPECT_EQ(Decode(Video("video/webm; codecs=vp09.00.10.08", ", colorGamut: 'srgb'")),
                      "resolved: true,true,true");
            // An unsupported codec resolves with false values; rejection is kept for malformed
            // requests.
            EXPECT_EQ(Decode(Video("video/mp4; codecs=avc1.42E01E")), "resolved: false,false,false");
            EXPECT_EQ(Decode("{type: 'webrtc', video: {contentType: 'video/vp8', width: 1, height: 1, bitrate: 1, "
                             "framerate: 1}}"),
                      "resolved: false,false,false");

            // Rules only a media-source, webrtc or encoding configuration tells apart.
            EXPECT_EQ(Decode("{type: 'media-source', video: {contentType: 'video/vp8', width: 1, height: 1, bitrate: "
                             "1, framerate: 1, scalabilityMode: 'L1T3'}}")
                          .find("is not valid") != std::string::npos,
                      true);
            // The scalabilityMode that makes the media-source decoding request above invalid is
            // accepted for webrtc encoding, which then resolves as unsupported.
            EXPECT_EQ(Answer("navigator.mediaCapabilities.encodingInfo({type: 'webrtc', video: {contentType: "
                             "'video/vp8', width: 1, height: 1, bitrate: 1, framerate: 1, scalabilityMode: 'L1T3'}})"),
                      "resolved: false,false,false");
            // Here the phrase must be present: spatialScalability makes a record configuration
            // invalid.
            EXPECT_NE(Answer("navigator.mediaCapabilities.encodingInfo({type: 'record', video: {contentType: "
                             "'video/vp8', width: 1, height: 1, bitrate: 1, framerate: 1, spatialScalability: true}})")
                          .find("is not valid"),
                      std::string::npos);
            // The throwing getter shows that encodingInfo never reads keySystemConfiguration;
            // reading it would reject the promise, and with no rejection handler done would stay
            // unassigned. The answer also lacks the keySystemAccess key that decodingInfo adds.
            EXPECT_EQ(Settled("navigator.mediaCapabilities.encodingInfo({type: 'record', audio: {contentType: "
                              "'audio/webm; codecs=opus'}, keySystemConfiguration: {get keySystem() { throw 1; }}})"
                              ".then(a => { done = Object.keys(a).join() + '|' + a.supported; });"),
                      "powerEfficient,smooth,supported,configuration|false");
        }

        // The closing order check depends on queue positions. The accepted request is made first,
        // yet its callback runs last, so it cannot have settled in the microtask round that
        // delivers the refusal and then the plain promise. It still has to arrive before the
        // zero-delay timer, which joins the order.
        TEST_F(MediaCapabilitiesTest, KeySystemsAndTiming)
        {
            // This message is expected whether or not the page is a secure context, so the
            // mismatch check has to come before the secure context check.
            EXPECT_EQ(Decode("{type: 'file', audio: {contentType: 'audio/webm; codecs=opus'}, keySystemConfiguration: "
                             "{keySystem: 'org.w3.clearkey', video: {}}}"),
                      "rejected: TypeError: Failed to execute 'decodingInfo' on 'MediaCapabilities': The "
                      "keySystemConfiguration object contains a video property but the root configuration has no "
                      "video configuration.");
            // The request also has the video mismatch of the previous one, so this message shows
            // that the webrtc rule is tested first.
            EXPECT_EQ(Decode("{type: 'webrtc', audio: {contentType: 'audio/opus'}, keySystemConfiguration: "
                             "{keySystem: 'k', video: {}}}"),
                      "rejected: TypeError: Failed to execute 'decodingInfo' on 'MediaCapabilities': The "
                      "keySystemConfiguration object cannot be set for webrtc MediaDecodingType.");
            // The expected outcome is chosen from what the page reports about itself, so the test
            // holds in either kind of context. The null encryptionScheme must convert without a
            // TypeError in both.
            const std::string secure = Run("String(self.isSecureContext)");
            const std::string keyed = Decode("{type: 'file', audio: {contentType: 'audio/webm; codecs=opus'}, "
                                             "keySystemConfiguration: {keySystem: 'org.w3.clearkey', audio: "
                                             "{encryptionScheme: null}}}");
            if (secure == "true")
                EXPECT_EQ(keyed, "resolved: false,false,false");
            else
                EXPECT_EQ(keyed, "rejected: SecurityError: Failed to execute 'decodingInfo' on 'MediaCapabilities': "
                                 "Encrypted media is only supported in secure contexts.");

            // An accepted request settles in a later task; a refused one before the next task.
            EXPECT_EQ(Settled("var order = []; navigator.mediaCapabilities.decodingInfo({type: 'file', audio: "
                              "{contentType: 'audio/webm; codecs=opus'}}).then(() => order.push('answer')); "
                              "navigator.mediaCapabilities.decodingInfo().catch(() => order.push('refusal')); "
                              "Promise.resolve().then(() => order.push('microtask')); setTimeout(() => { done = "
                              "order.join(); }, 0);"),
                      "refusal,microtask,answer");
        }
        // Dedicated workers have the interface too; encrypted media is refused there.
        TEST_F(MediaCapabilitiesTest, Workers)
        {
            // The worker script sits in a template literal, so its single quotes need no escaping.
            // The encrypted request has its own rejection handler, because otherwise its refusal
            // would reject Promise.all and hide the second answer. The onerror handler also fills
            // done, so a script failure ends the polling with a readable message.
            Evaluate("var done; var source = `Promise.all([navigator.mediaCapabilities.decodingInfo({type: 'file', "
                     "audio: {contentType: 'audio/webm; codecs=opus'}, keySystemConfiguration: {keySystem: 'k'}})"
                     ".then(a => 'resolved', e => e.name + ': ' + e.message), navigator.mediaCapabilities.decodingInfo("
                     "{type: 'file', audio: {contentType: 'audio/webm; codecs=opus'}}).then(a => [a.supported, "
                     "a.smooth, a.powerEfficient].join())]).then(r => postMessage([typeof "
                     "MediaCapabilities.prototype.encodingInfo, ...r].join('|')));`;"
                     "var w = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));"
                     "w.onmessage = e => { done = e.data; }; w.onerror = e => { done = 'error ' + e.message; };");
            // The worker replies by message at an unknown time, so due tasks are run until done is
            // set. The limit of 300 turns keeps a silent worker from hanging the test; done then
            // reads as "undefined" and the comparison fails.
            for (int turn = 0; turn < 300 && Run("typeof done") == "undefined"; ++turn)
                engine.RunDueTasks();
            EXPECT_EQ(Run("String(done)"), "function|InvalidStateError: Failed to execute 'decodingInfo' on "
                                           "'MediaCapabilities': Encrypted media is not supported in workers.|"
                                           "true,true,true");
        }
    }
    }
}
