/*
 * Checks the WebVTT parser by feeding it short literal texts and comparing the cues, regions,
 * style sheets, times and cue-text nodes that come back. ParseVtt sends a whole file through
 * ParseFile, and CueWithSettings wraps one settings string in a minimal file for it. Tree flattens
 * the nodes of ParseCueText into one string, so that a table entry can describe a whole tree. The
 * tests share no state.
 */
#include "browser/media/WebVTTParser.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace web_vtt_tests
{
using browser::WebVTTParser;
using core::test::Std;

namespace
{
    // A wrong verdict is recorded without stopping the test, so callers must check counts before
    // they index into the result.
    WebVTTParser::File ParseVtt(const std::string& text, bool expectValid = true)
    {
        WebVTTParser::File file;
        EXPECT_EQ(WebVTTParser::ParseFile(core::StringView(text.data(), text.data() + text.size()), file), expectValid) << text;
        return file;
    }

    // The file defines region "r" ahead of the cue, so that a "region:r" setting has something to
    // refer to.
    WebVTTParser::Cue CueWithSettings(const char* settings)
    {
        WebVTTParser::File file = ParseVtt(std::string("WEBVTT\n\nREGION\nid:r\n\n00:00.000 --> 00:01.000 ") + settings + "\nx\n");
        EXPECT_EQ(file.cues.Count(), 1u) << settings;
        // With any other count a default cue goes back, which avoids indexing an empty array.
        return file.cues.Count() == 1 ? static_cast<WebVTTParser::Cue&&>(file.cues[0]) : WebVTTParser::Cue();
    }

    // Writes each node as kind@parent, where parent is an index into the same array and -1 means
    // top level. For "<i>a</b>b</i>" both texts have parent 0, since the stray end tag closes
    // nothing.
    std::string Tree(const core::Array<WebVTTParser::CueNode>& nodes)
    {
        std::string out;
        for (const WebVTTParser::CueNode& node : nodes)
        {
            out += std::to_string(node.kind) + "@" + std::to_string(node.parent);
            if (!node.text.IsEmpty())
                out += " '" + Std(node.text) + "'";
            if (!node.language.IsEmpty())
                out += " lang=" + Std(node.language);
            for (const core::String& c : node.classes)
                out += " ." + Std(c);
            out += ";";
        }
        return out;
    }
}

TEST(WebVTT, SignatureHeaderAndBlocks)
{
    EXPECT_TRUE(ParseVtt("WEBVTT").cues.IsEmpty());
    ParseVtt("WEBVTTx", false);
    // A leading byte order mark makes ParseFile reject the text.
    ParseVtt("\xEF\xBB\xBFWEBVTT", false);

    // A timing line ends the header, and later the text of the cue before it, without a blank line
    // between. Line ends are mixed on purpose of the check.
    WebVTTParser::File file = ParseVtt("WEBVTT header\nmore header\n00:00.000 --> 00:01.000\nfirst\n\n"
                                       "id\r\n00:01.000 --> 00:02.500\r\nline one\nline two\n00:03.000 --> 00:04.000\nnext\n\n"
                                       "STYLE\n::cue {}\n");
    ASSERT_EQ(file.cues.Count(), 3u);
    EXPECT_EQ(Std(file.cues[0].identifier), "");
    EXPECT_EQ(Std(file.cues[0].text), "first");
    EXPECT_EQ(Std(file.cues[1].identifier), "id");
    EXPECT_EQ(file.cues[1].endTime, 2.5);
    EXPECT_EQ(Std(file.cues[1].text), "line one\nline two");
    EXPECT_EQ(Std(file.cues[2].text), "next");
    EXPECT_TRUE(file.styleSheets.IsEmpty()); // after a cue, a style block is an ordinary block

    // The second region "a" replaces the first whole, so its width is 100 again, not 50. For "b",
    // 4294967296 is one more than 32 bits hold and "UP" is in the wrong case, so both settings
    // keep their defaults.
    WebVTTParser::File styled = ParseVtt("WEBVTT\n\nSTYLE\n::cue { color: red }\n\nREGION\nid:a width:50%\n\nREGION\nid:a lines:0\n\n"
                                         "REGION\nid:b lines:4294967296 scroll:UP\n");
    ASSERT_EQ(styled.styleSheets.Count(), 1u);
    EXPECT_EQ(Std(styled.styleSheets[0]), "::cue { color: red }");
    ASSERT_EQ(styled.regions.Count(), 2u);
    EXPECT_EQ(Std(styled.regions[0].identifier), "a");
    EXPECT_EQ(styled.regions[0].lines, 0u);
    EXPECT_EQ(styled.regions[0].width, 100);
    EXPECT_EQ(styled.regions[1].lines, 3u);
    EXPECT_EQ(styled.regions[1].scroll, 0);
}

TEST(WebVTT, Timestamps)
{
    struct TimestampCase
    {
        const char* text;
        bool valid;
        double seconds;
    };
    const TimestampCase cases[] = {
        {"00:00.000", true, 0},         {"00:00:00.000", true, 0},   {"100:00:00.000", true, 360000},
        {"0:00.000", false, 0},         {"0:00:00.000", true, 0},    {"00:60.000", false, 0},
        {"00:00.00", false, 0},         {"00:00.0000", false, 0},    {"01:02:03.456", true, 3723.456},
    };
    for (const TimestampCase& c : cases)
    {
        uint64_t position = 0;
        // No valid case expects -1, so a success that leaves the value unwritten shows up.
        double seconds = -1;
        const core::StringView text(c.text);
        // The parser may stop early, so a text counts as valid only when it was consumed to its
        // end.
        const bool ok = WebVTTParser::ParseTimestamp(text, position, seconds) && position == text.Length();
        EXPECT_EQ(ok, c.valid) << c.text;
        if (c.valid)
        {
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
        }
    }
    EXPECT_EQ(Std(WebVTTParser::SerializeTimestamp(3661.5)), "01:01:01.500");
    EXPECT_EQ(Std(WebVTTParser::SerializeTimestamp(360000)), "100:00:00.000");
    EXPECT_EQ(Std(WebVTTParser::SerializeTimestamp(-1)), "00:00:00.000");
}

TEST(WebVTT, CueSettings)
{
    WebVTTParser::Cue cue = CueWithSettings("line:-1 size:50% align:left vertical:rl");
    EXPECT_EQ(cue.line, -1);
    EXPECT_TRUE(cue.snapToLines);
    EXPECT_EQ(cue.size, 50);
    EXPECT_EQ(cue.textAlignment, 3);
    EXPECT_EQ(cue.writingDirection, 1);
    cue = CueWithSettings("line:50%,end position:10%,line-right");
    EXPECT_EQ(cue.line, 50);
    EXPECT_FALSE(cue.snapToLines);
    EXPECT_EQ(cue.lineAlignment, 2);
    EXPECT_EQ(cue.position, 10);
    EXPECT_EQ(cue.positionAlignment, 2);
    // One bad part drops the whole setting: "middle" discards the 50% too. An unset line or
    // position is NaN, which equals nothing, hence isnan.
    cue = CueWithSettings("line:50%,middle size:101% position:-5% line:");
    EXPECT_TRUE(std::isnan(cue.line));
    EXPECT_EQ(cue.size, 100);
    EXPECT_TRUE(std::isnan(cue.position));
    // Order matters: a vertical setting after the region removes it, one before does not.
    EXPECT_FALSE(CueWithSettings("region:r vertical:lr").hasRegion);
    EXPECT_TRUE(CueWithSettings("vertical:lr region:r").hasRegion);
}

TEST(WebVTT, CueTextNodes)
{
    struct CueTextCase
    {
        const char* text;
        const char* tree;
    };
    const CueTextCase cases[] = {
        {"plain", "0@-1 'plain';"},
        {"", ""},
        {"a &amp; b &x", "0@-1 'a & b &x';"},
        {"<v  Anna   Smith>hi</v>", "8@-1 'Anna Smith' lang=en;0@0 'hi' lang=;"},
        {"<c.one..two>x</c>", "2@-1 lang=en .one .two;0@0 'x';"},
        {"<rt>x</rt><ruby>a<rt>b</ruby>c", "0@-1 'x';6@-1 lang=en;0@1 'a';7@1 lang=en;0@3 'b';0@-1 'c';"},
        {"<i>a</b>b</i>", "3@-1 lang=en;0@0 'a';0@0 'b';"},
        {"<v x><lang de>a</lang>b</v>c", "8@-1 'x' lang=en;9@0 'de' lang=de;0@1 'a';0@0 'b';0@-1 'c';"},
        {"<B>x</B>", "0@-1 'x';"},
    };
    for (const CueTextCase& c : cases)
    {
        const std::string tree = Tree(WebVTTParser::ParseCueText(c.text, "en"));
        // " lang=;" in the table marks a node without language (text nodes carry none).
        std::string want = c.tree;
        size_t at;
        // Erases six of the seven characters matched, keeping the ";" that ends the node.
        while ((at = want.find(" lang=;")) != std::string::npos)
            want.erase(at, 6);
        EXPECT_EQ(tree, want) << c.text;
    }
    // Only the first tag is a full timestamp. The other two yield no node, yet "b" and "c" stay
    // separate texts, which makes four nodes.
    core::Array<WebVTTParser::CueNode> stamps = WebVTTParser::ParseCueText("a<00:00:01.500>b<1.5>c<00:00:01.500x>", "");
    ASSERT_EQ(stamps.Count(), 4u);
    EXPECT_EQ(stamps[1].kind, WebVTTParser::CueNode::TimestampNode);
    EXPECT_EQ(stamps[1].timestamp, 1.5);
}
}
