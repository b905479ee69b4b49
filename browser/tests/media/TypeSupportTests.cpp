// Media type support: canPlayType and isTypeSupported answers for containers, codecs strings and
// size and frame-rate parameters, codec classes and colour fields of codec strings.

#include "browser/media/TypeSupport.h"

#include <gtest/gtest.h>

namespace type_support_tests
{
using namespace browser::media;

namespace
{
    // Answers run from 0 to 2: 0 is a refusal, 1 an accepted type that names no codecs, 2 an
    // accepted type whose listed codecs are all accepted.
    TEST(TypeSupport, Answers)
    {
        struct Case
        {
            const char* type;
            int answer;
        };
        // Codecs are judged together with their container: vorbis gets 2 in audio/webm but 0 in
        // audio/mp4, and vp8 gets 0 in audio/webm. Size and frame rate can only turn an answer
        // down here: 1920 by 1080 leaves the plain 1, 3840 by 2160 makes it 0. An empty codecs
        // value counts as none given, so it gives 1.
        const Case cases[] = {
            {"video/mp4", 0},
            {"audio/mp4", 1},
            {"video/webm", 1},
            {"video/ogg", 0},
            {"", 0},
            {"video/webm; codecs=vp9,opus", 2},
            {"video/webm; codecs=\"vp9, opus\"", 2},
            {"video/webm; codecs=vp09.00.10.08", 2},
            {"video/webm; codecs=vp09.02.10.10", 0},
            {"video/webm; codecs=vp09.00.10.10", 0},
            {"video/mp4; codecs=avc1.42E01E", 0},
            {"video/mp4; codecs=av01.0.05M.08", 2},
            {"video/mp4; codecs=av01.1.05M.08", 0},
            {"video/mp4; codecs=av01.0.05M.08.0.110.01.01.01.0", 2},
            {"video/mp4; codecs=av01.0.05M.08.0.112.01.01.01.0", 2},
            {"video/mp4; codecs=av01.0.05M.08.0.120.01.01.01.0", 0},
            {"video/mp4; codecs=av01.0.05M.08.0.114.01.01.01.0", 0},
            {"audio/mp4; codecs=mp4a.40.2", 2},
            {"audio/mp4; codecs=mp4a.40.3", 0},
            {"audio/mp4; codecs=mp4a.40.29", 2},
            {"audio/mp4; codecs=mp4a.67", 2},
            {"audio/webm; codecs=vp8", 0},
            {"audio/webm; codecs=vorbis", 2},
            {"audio/mp4; codecs=vorbis", 0},
            {"video/mp4; codecs=vp8", 0},
            {"video/webm; width=3840; height=2160", 0},
            {"video/webm; width=1920; height=1080", 1},
            {"video/webm; framerate=120", 0},
            {"video/webm; framerate=60", 1},
            {"  VIDEO/WebM ;  CODECS = \"VP9\" ", 2},
            {"video/webm; codecs=", 1},
            {"video/webm; codecs=\"\"", 1},
            {"video/webm; nonsense; foo=bar", 1},
        };
        for (const Case& c : cases)
            EXPECT_EQ(GetTypeSupport(c.type), c.answer) << c.type;
    }

    TEST(TypeSupport, ContainersClassesAndColours)
    {
        // Starts at 9, which neither container yields, so the 0 expected below proves that the
        // call wrote it.
        uint8_t container = 9;
        EXPECT_TRUE(GetContainer("audio/webm;codecs=opus", container));
        EXPECT_EQ(container, 0);
        EXPECT_TRUE(GetContainer(" Video/MP4 ", container));
        EXPECT_EQ(container, 1);
        EXPECT_FALSE(GetContainer("video/x-matroska", container));

        // The class is separate from support: this string is classed 2, as video, yet the next
        // line expects it to be refused. Audio strings give 1 and unrecognised ones 0.
        EXPECT_EQ(ClassifyCodec("avc1.640028"), 2);
        EXPECT_FALSE(IsSupportedCodec("avc1.640028", false, true));
        EXPECT_EQ(ClassifyCodec(" FLAC "), 1);
        EXPECT_EQ(ClassifyCodec("mp4a.40.2"), 1);
        EXPECT_EQ(ClassifyCodec("vvc1.1"), 2);
        EXPECT_EQ(ClassifyCodec("h264"), 0);

        struct Case
        {
            const char* codec;
            bool ok;
            uint8_t primaries, transfer, matrix;
        };
        // Colour fields may be left out as a whole, which gives 1, 1, 1, but a tail that stops
        // before them fails, as in av01.0.05M.10.0.110. The value 256 fails too, being one more
        // than a uint8_t holds.
        const Case cases[] = {
            {"vp09.00.10.08", true, 1, 1, 1},
            {"vp09.00.10.08.01.09.16.09", true, 9, 16, 9},
            {"vp09.00.10.08.01.256.16.09", false, 0, 0, 0},
            {"vp09.00.10", false, 0, 0, 0},
            {"av01.0.05M.08", true, 1, 1, 1},
            {"av01.0.05M.10.0.110.09.16.09.0", true, 9, 16, 9},
            {"av01.0.05M.10.0.110", false, 0, 0, 0},
            {"opus", false, 0, 0, 0},
        };
        for (const Case& c : cases)
        {
            // Declared inside the loop so that a row can't pass on values left by the row before.
            uint8_t p = 0, t = 0, m = 0;
            EXPECT_EQ(ParseCodecColour(c.codec, p, t, m), c.ok) << c.codec;
            // Refused rows check the return value alone, so nothing here fixes what the outputs
            // hold after a failure.
            if (c.ok)
            {
                EXPECT_EQ(p, c.primaries) << c.codec;
                EXPECT_EQ(t, c.transfer) << c.codec;
                EXPECT_EQ(m, c.matrix) << c.codec;
            }
        }
    }
}
}
