// Text track cue layout: flattening parsed cue text into word runs, and
// laying cues out over a video box with a measurer of fixed metrics (every
// code point 0.5 em, ascent 0.8 em, descent 0.2 em, line height 1.2 em), then
// once with the font cache over a real font (DejaVu Sans of fonts-dejavu-core,
// through Wine's Z: drive).

#include "browser/graphics/FontCache.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/media/WebVTTParser.h"
#include "browser/paint/CueLayout.h"
#include "browser/style/ComputedStyle.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace cue_layout_tests
{
using browser::WebVTTParser;
using browser::media::ShowingCue;
using browser::paint::CueLine;
using browser::paint::CueRun;
using browser::paint::FlattenCueText;
using browser::paint::LayOutCues;

namespace
{
    // "text" for a plain run; flags follow as b, i, u and a line break as |.
    std::string DescribeRuns(const core::Array<CueRun>& runs)
    {
        std::string out;
        for (const CueRun& run : runs)
        {
            // The brackets make a leading space visible, so "[ text]" and "[text]" differ. The
            // length is passed along, so the text need not end in a zero.
            out += "[" + std::string(run.text.Data(), run.text.Length());
            if (run.bold)
                out += "|b";
            if (run.italic)
                out += "|i";
            if (run.underline)
                out += "|u";
            if (run.lineBreakAfter)
                out += "|br";
            out += "]";
        }
        return out;
    }

    ShowingCue Cue(const char* text)
    {
        ShowingCue cue;
        // Only the nodes are set here. Every other field keeps its default until a test overrides
        // it.
        cue.nodes = WebVTTParser::ParseCueText(text, "");
        return cue;
    }

    // At this height the default font size is 18 px (5% of 360), which gives 9 px a code point and
    // lines of 21.6 px.
    const browser::layout::LayoutRect Video640x360{0, 0, 640, 360};

    std::string Text(const browser::paint::CueTextRun& run) { return std::string(run.text.Data(), run.text.Length()); }
}

TEST(CueLayout, FlatteningMakesWordRuns)
{
    struct Case
    {
        const char* cue;
        const char* runs;
    };
    // A run is one word with at most one space in front, whatever the amount of white space in the
    // cue. White space at the end or around a line break is dropped, and a cue of nothing else
    // gives no run. A leading break still needs a run to carry it, hence the empty "[|br]". Ruby
    // readings are left out, so "base" and "word" join into one run.
    const Case cases[] = {
        {"<b>bold</b> text", "[bold|b][ text]"},
        {"one\ntwo", "[one|br][two]"},
        {"base<ruby>word<rt>reading</rt></ruby>", "[baseword]"},
        {"a<i>b</i> c", "[a][b|i][ c]"},
        {"\nafter", "[|br][after]"},
        {"two  spaces\t\there", "[two][ spaces][ here]"},
        {"<u>under <b>both</b></u> end ", "[under|u][ both|b|u][ end]"},
        {"line \n next", "[line|br][next]"},
        {"   ", ""},
    };
    for (const Case& k : cases)
    {
        core::Array<CueRun> runs;
        FlattenCueText(WebVTTParser::ParseCueText(k.cue, ""), runs);
        EXPECT_EQ(DescribeRuns(runs), k.runs) << k.cue;
    }

    // Parents that do not come earlier are ignored rather than followed.
    core::Array<WebVTTParser::CueNode> nodes;
    // The two nodes name each other as parent, so a walk up the parents without the order check
    // would go round forever. The expected run has no bold flag, because node 1 does not come
    // before node 0.
    nodes.Resize(2);
    nodes[0].kind = WebVTTParser::CueNode::TextNode;
    nodes[0].parent = 1;
    nodes[0].text = "loop";
    nodes[1].kind = WebVTTParser::CueNode::BoldNode;
    nodes[1].parent = 0;
    core::Array<CueRun> runs;
    FlattenCueText(nodes, runs);
    EXPECT_EQ(DescribeRuns(runs), "[loop]");
}

TEST(CueLayout, FontSizeFollowsTheVideoHeightUnlessThePageSetIt)
{
    browser::layout::FixedTextMeasurer measurer;
    browser::style::ComputedStyle style;
    // 30 differs from the sizes derived from the box, so the result shows which source was used.
    style.fontSize = 30;
    core::Array<ShowingCue> cues;
    cues.PushBack(Cue("Hello"));
    core::Array<CueLine> lines;

    struct Case
    {
        browser::layout::LayoutRect box;
        bool own;
        float fontSize;
    };
    // 5% of 360 is 18. For a height of 10 it would be 0.5, which is raised to the minimum of 1.
    // With the flag set, the style's own 30 wins over the height.
    const Case cases[] = {
        {Video640x360, false, 18},
        {{0, 0, 640, 10}, false, 1},
        {Video640x360, true, 30},
    };
    for (const Case& k : cases)
    {
        LayOutCues(&cues, k.box, style, k.own, &measurer, lines);
        ASSERT_EQ(lines.Count(), 1u) << k.fontSize;
        EXPECT_FLOAT_EQ(lines[0].height, 1.2f * k.fontSize);
        EXPECT_FLOAT_EQ(lines[0].width, 5 * 0.5f * k.fontSize);
        // The baseline sits in the middle of the line's spare space, below the ascent.
        EXPECT_NEAR(lines[0].runs[0].baselineY - lines[0].y, 0.9f * k.fontSize, 1e-4f);
    }
}

TEST(CueLayout, LinesWrapAtSpacesOnly)
{
    browser::layout::FixedTextMeasurer measurer;
    browser::style::ComputedStyle style;
    core::Array<CueLine> lines;
    // 18 px text: 9 px a code point; a box of 20% is 128 px, 14 code points.
    struct Case
    {
        const char* cue;
        std::vector<std::string> lines;
    };
    // "short words" takes 11 code points and " that" would make it 16, so it wraps, while "that
    // wrap here" fits with exactly 14. "joinedwithoutspace" has 18 but stays on one line, because
    // a change of style is no place to break.
    const Case cases[] = {
        {"short words that wrap here", {"short words", "that wrap here"}},
        {"one\ntwo", {"one", "two"}},
        {"averyveryverylongword fits", {"averyveryverylongword", "fits"}},
        {"joined<b>withoutspace</b>", {"joined", "withoutspace"}},
        {"a <b>b</b> c", {"a", " b", " c"}},
    };
    for (const Case& k : cases)
    {
        core::Array<ShowingCue> cues;
        cues.PushBack(Cue(k.cue));
        cues[0].size = 20;
        // Start alignment with an automatic position puts the box at the left edge, which is why
        // wrapped lines are expected at x = 0.
        cues[0].textAlignment = 0;
        LayOutCues(&cues, Video640x360, style, false, &measurer, lines);
        std::vector<std::string> got;
        for (const CueLine& line : lines)
            for (const auto& run : line.runs)
                got.push_back(Text(run));
        // Picks out the two cues with bold parts. The second test needs the space as well, since
        // "averyvery..." also begins with an a.
        if (std::string(k.cue).find("joined") == 0 || (k.cue[0] == 'a' && k.cue[1] == ' '))
        {
            // Runs of one line: their flags differ, so they stay apart, side by side.
            ASSERT_EQ(lines.Count(), 1u) << k.cue;
            EXPECT_EQ(got, k.lines) << k.cue;
            // Each run must begin where the one before it ended, with no gap for the change of
            // style.
            float x = lines[0].x;
            for (const auto& run : lines[0].runs)
            {
                EXPECT_FLOAT_EQ(run.x, x) << k.cue;
                x += run.width;
            }
            continue;
        }
        EXPECT_EQ(got, k.lines) << k.cue;
        for (uint64_t i = 0; i < lines.Count(); ++i)
        {
            // Words of the same style on one line are merged into a single run, so "short words"
            // is one run and not two.
            EXPECT_EQ(lines[i].runs.Count(), 1u) << k.cue;
            EXPECT_FLOAT_EQ(lines[i].y, lines[0].y + 21.6f * float(i)) << k.cue;
            EXPECT_FLOAT_EQ(lines[i].x, 0) << k.cue;
        }
    }
    // The long word overflows its box.
    core::Array<ShowingCue> cues;
    cues.PushBack(Cue("averyveryverylongword"));
    cues[0].size = 20;
    LayOutCues(&cues, Video640x360, style, false, &measurer, lines);
    ASSERT_EQ(lines.Count(), 1u);
    // 21 code points give 189 px against a box of 128 px: the width reported is that of the text
    // and is not cut to the box.
    EXPECT_FLOAT_EQ(lines[0].width, 21 * 9.0f);
}

TEST(CueLayout, BoxesFollowPositionSizeAndAlignment)
{
    browser::layout::FixedTextMeasurer measurer;
    browser::style::ComputedStyle style;
    core::Array<CueLine> lines;
    struct Case
    {
        const char* name;
        // In percent of the video width; NAN stands for an automatic position.
        double position;
        // Which part of the box the position names: 0 its left edge, 1 its centre, 2 its right
        // edge, 3 automatic.
        uint8_t positionAlignment;
        double size;
        // 0 is start, 1 centre, 2 end, 3 left and 4 right.
        uint8_t textAlignment;
        float left;  // of the line
        float right; // of the line
    };
    // "Hi" is 18 px wide.
    const Case cases[] = {
        {"auto, centred, whole width", NAN, 3, 100, 1, 311, 329},
        {"10% line-left, 50%, start", 10, 0, 50, 0, 64, 82},
        {"10% line-left, 50%, end", 10, 0, 50, 2, 366, 384},
        {"auto, right", NAN, 3, 100, 4, 622, 640},
        {"auto, left", NAN, 3, 100, 3, 0, 18},
        {"80% centred: at most 40% wide", 80, 1, 100, 2, 622, 640},
        {"70% line-right, 30%", 70, 2, 30, 0, 256, 274},
    };
    // For 80% centred, only 20% is left on the right, so the box shrinks to twice that, 384 to
    // 640, and end alignment puts the text at 622. For 70% line-right with size 30, the box runs
    // from 256 to 448 and the text starts at 256.
    for (const Case& k : cases)
    {
        core::Array<ShowingCue> cues;
        cues.PushBack(Cue("Hi"));
        cues[0].position = k.position;
        cues[0].positionAlignment = k.positionAlignment;
        cues[0].size = k.size;
        cues[0].textAlignment = k.textAlignment;
        // The video box is away from the origin, so a layout that forgot to add its offset would
        // fail.
        LayOutCues(&cues, {100, 50, 640, 360}, style, false, &measurer, lines);
        ASSERT_EQ(lines.Count(), 1u) << k.name;
        EXPECT_FLOAT_EQ(lines[0].x, 100 + k.left) << k.name;
        EXPECT_FLOAT_EQ(lines[0].x + lines[0].width, 100 + k.right) << k.name;
    }
}

TEST(CueLayout, CuesStackAndSitAtTheirLines)
{
    browser::layout::FixedTextMeasurer measurer;
    browser::style::ComputedStyle style;
    core::Array<CueLine> lines;
    const float d = 21.6f;
    // Lays the cues out in a video from y = 40 to y = 400 and returns the top of each line in
    // output order. Each call overwrites the shared lines.
    const auto tops = [&](core::Array<ShowingCue>& cues) {
        LayOutCues(&cues, {0, 40, 640, 360}, style, false, &measurer, lines);
        std::vector<float> out;
        for (const CueLine& line : lines)
            out.push_back(line.y);
        return out;
    };
    const auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        // The sizes are compared first, as the loop indexes both vectors by the length of a.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 1e-3f)
                return false;
        return true;
    };

    // Auto lines: the first at the bottom, the next one line up; a second track starts a line higher.
    core::Array<ShowingCue> cues;
    cues.PushBack(Cue("first"));
    cues.PushBack(Cue("second"));
    EXPECT_TRUE(near(tops(cues), {400 - d, 400 - 2 * d}));
    cues[1].tracksBefore = 1;
    cues[0].nodes = WebVTTParser::ParseCueText("two\nlines", "");
    // The first cue's two lines keep their reading order, at 356.8 and 378.4. The second cue finds
    // 356.8 taken and moves up to 335.2.
    EXPECT_TRUE(near(tops(cues), {400 - 2 * d, 400 - d, 400 - 3 * d}));

    // Positive lines count from the top and move down past earlier cues.
    cues[0].nodes = WebVTTParser::ParseCueText("top", "");
    cues[0].line = 0;
    cues[1].line = 0;
    EXPECT_TRUE(near(tops(cues), {40, 40 + d}));

    // Cues side by side do not push each other.
    cues[0].size = 40;
    cues[0].position = 0;
    cues[0].positionAlignment = 0;
    cues[1].size = 40;
    cues[1].position = 100;
    cues[1].positionAlignment = 2;
    EXPECT_TRUE(near(tops(cues), {40, 40}));

    // A cue with nowhere to go returns to its first place.
    core::Array<ShowingCue> crowd;
    // 360 / 21.6 is 16.7, so 16 cues fit. The one at index 15 gets the last free place, at 54.4;
    // the next would start at 32.8, above the video, and lands on top of the first cue instead.
    for (int i = 0; i < 20; ++i)
        crowd.PushBack(Cue("x"));
    const auto crowded = tops(crowd);
    ASSERT_EQ(crowded.size(), 20u);
    EXPECT_NEAR(crowded[15], 400 - 16 * d, 1e-3f);
    EXPECT_NEAR(crowded[16], 400 - d, 1e-3f);
    // A line far outside the video ends the search at once.
    crowd[0].line = 1e30;
    crowd.Resize(1);
    // What matters is that the call returns. At this magnitude a step of 21.6 no longer changes a
    // floating point position, so a search by steps would not end.
    EXPECT_EQ(tops(crowd).size(), 1u);

    // Without snapping to lines: percentages of the height, aligned by the line alignment.
    struct Case
    {
        double line;
        uint8_t alignment;
        float top;
    };
    // 50% of 360 is 180 below the top at 40, and the alignment puts the line's top (0), middle (1)
    // or bottom (2) there. NAN and values outside 0 to 100 count as 100%, so with alignment 0 the
    // line starts at the video's bottom edge, 400, and is not pulled back inside.
    const Case cases[] = {
        {50, 1, 40 + 180 - d / 2},
        {50, 0, 40 + 180},
        {50, 2, 40 + 180 - d},
        {NAN, 0, 400},
        {-5, 2, 400 - d},
        {120, 2, 400 - d},
    };
    for (const Case& k : cases)
    {
        core::Array<ShowingCue> one;
        one.PushBack(Cue("free"));
        one[0].snapToLines = 0;
        one[0].line = k.line;
        one[0].lineAlignment = k.alignment;
        const auto top = tops(one);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_NEAR(top[0], k.top, 1e-3f) << k.line << " " << int(k.alignment);
    }
}

TEST(CueLayout, MissingInputsGiveNoLines)
{
    browser::layout::FixedTextMeasurer measurer;
    browser::style::ComputedStyle style;
    core::Array<ShowingCue> cues;
    cues.PushBack(Cue("text"));
    cues.PushBack(Cue("<ruby>a<rt>only ruby text</rt></ruby>"));
    core::Array<CueLine> lines;
    LayOutCues(&cues, Video640x360, style, false, &measurer, lines);
    ASSERT_EQ(lines.Count(), 2u) << "the ruby base stays";
    LayOutCues(nullptr, Video640x360, style, false, &measurer, lines);
    EXPECT_TRUE(lines.IsEmpty());
    // A leftover line is put in before the call, so the check shows that the output is cleared
    // even when there is nothing to lay out.
    lines.Resize(1);
    LayOutCues(&cues, Video640x360, style, false, nullptr, lines);
    EXPECT_TRUE(lines.IsEmpty());
    // NAN needs its own case because each ordered comparison with it is false, so a plain test for
    // width <= 0 would let it through.
    for (const browser::layout::LayoutRect box : {browser::layout::LayoutRect{0, 0, 0, 360}, {0, 0, 640, -1}, {0, 0, NAN, 360}})
    {
        lines.Resize(1);
        LayOutCues(&cues, box, style, false, &measurer, lines);
        EXPECT_TRUE(lines.IsEmpty());
    }
}

TEST(CueLayout, TheFontCacheMeasuresRunsInTheirOwnStyles)
{
    // Wine never releases a private font registration, so the typefaces are kept for the program.
    const auto load = [](const char* path) {
        const core::Array<uint8_t> file = core::ReadWholeFile(core::PathName((std::string("Z:") + path).c_str()));
        core::MemoryStream stream(file.Data(), file.Count());
        return new vyr::graphics::GDITypeface(stream);
    };
    static vyr::graphics::Typeface* const regular = load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    static vyr::graphics::Typeface* const bold = load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    browser::graphics::FontCache cache(regular, bold, nullptr, nullptr);
    browser::style::ComputedStyle style;
    core::Array<ShowingCue> cues;
    cues.PushBack(Cue("Plain <b>Bold</b>"));
    core::Array<CueLine> lines;
    LayOutCues(&cues, Video640x360, style, false, &cache, lines);
    ASSERT_EQ(lines.Count(), 1u);
    ASSERT_EQ(lines[0].runs.Count(), 2u);

    browser::style::ComputedStyle plain;
    // The size the layout derives from the 360 px height, as the style's own size is not in use.
    plain.fontSize = 18;
    browser::style::ComputedStyle heavy = plain;
    heavy.fontWeight = 700;
    const float plainWidth = cache.TextWidth("Plain", plain);
    // The space stands before the bold tag in the cue, yet it is measured in bold, because a run
    // carries the space in front of its word.
    const float boldWidth = cache.TextWidth(" Bold", heavy);
    // Makes sure that the two faces differ in width; otherwise the checks below could not tell
    // which one was used.
    EXPECT_GT(boldWidth, cache.TextWidth(" Bold", plain));
    EXPECT_FLOAT_EQ(lines[0].runs[0].width, plainWidth);
    EXPECT_FLOAT_EQ(lines[0].runs[1].width, boldWidth);
    EXPECT_FLOAT_EQ(lines[0].runs[1].x, lines[0].runs[0].x + plainWidth);
    const auto metrics = cache.FontMetrics(plain);
    // With a real font the line height comes from the font's own metrics and not from a fixed 1.2
    // em.
    EXPECT_FLOAT_EQ(lines[0].height, metrics.lineSpacing);
    EXPECT_FLOAT_EQ(lines[0].y, 360 - metrics.lineSpacing);
}
}
