// A relative offset moves only the box it is on, as Chromium draws it: the box's baseline, its
// line's height, its ancestors' sizes and the floats' places stay where the box without the offset
// has them. KaTeX builds its superscripts, fractions and limits from such offsets.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace relative_offset_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using RelativeOffsetTest = BindingFixture;

    std::string ReadFile(const char* path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                lines.push_back(line);
        }
        return lines;
    }

    // Inline-blocks, blocks, floats, tables, flex and grid items: data/layout/relative-offsets.js
    // holds the cases, relative-offsets.txt Chromium's lines for an offset up and one down.
    TEST_F(RelativeOffsetTest, AnOffsetMovesOnlyItsBox)
    {
        Load("<!doctype html><html><head><style>body { margin: 0; font-size: 20px } #host { width: 400px;"
             " position: relative }</style></head><body><div id=scroller style='width:420px;height:300px;"
             "overflow:hidden'><div id=host></div></div></body></html>");
        const std::string cases = ReadFile("data/layout/relative-offsets.js");
        ASSERT_FALSE(cases.empty()) << "data/layout/relative-offsets.js is missing";
        const std::vector<std::string> expected = Lines(ReadFile("data/layout/relative-offsets.txt"));
        ASSERT_FALSE(expected.empty()) << "data/layout/relative-offsets.txt is missing";
        Evaluate(cases.c_str());
        const std::vector<std::string> got = Lines(Run("runAll(-20, 7) + '\\n' + runAll(20, 7)"));
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]);
    }

    // KaTeX's own markup and rules for a superscript, a fraction and a sum with limits: the
    // formula's height, its parts side by side, and each glyph's top below the formula's top as
    // Chromium gives them with glyphs of the same vertical metrics (Chromium rounds a font's ascent
    // and descent to whole pixels, hence the pixel of tolerance).
    TEST_F(RelativeOffsetTest, AKaTeXFormulaKeepsItsHeightAndGlyphPlaces)
    {
        const std::string page = ReadFile("data/layout/katex-formula.html");
        ASSERT_FALSE(page.empty()) << "data/layout/katex-formula.html is missing";
        Load(page.c_str());
        Evaluate("var k = document.querySelector('.katex-display > .katex'), t0 = k.getBoundingClientRect().top,"
                 " places = [['height', k.getBoundingClientRect().height]];"
                 "document.querySelectorAll('.katex .mord, .katex .mop').forEach(function (e) {"
                 " if (!e.children.length) places.push([e.textContent, e.getBoundingClientRect().top - t0]); });");
        struct Place
        {
            const char* what;
            double chromium;
        };
        const Place chromium[] = {{"height", 71.0}, {"x", 20.97}, {"2", 15.97},  {"b", 37.58},
                                  {"a", 4.59},      {"i", 54.47}, {"1", 54.47},  {"\u2211", 20.97},
                                  {"n", -4.28},     {"y", 20.97}, {"i", 29.59}};
        ASSERT_EQ(Run("places.length"), std::to_string(sizeof(chromium) / sizeof(chromium[0])));
        for (size_t i = 0; i < sizeof(chromium) / sizeof(chromium[0]); ++i)
        {
            const std::string index = std::to_string(i);
            EXPECT_EQ(Run(("places[" + index + "][0] === '" + chromium[i].what + "'").c_str()), "true") << index;
            EXPECT_NEAR(std::stod(Run(("places[" + index + "][1]").c_str())), chromium[i].chromium, 1.0)
                << chromium[i].what;
        }
        // Side by side as in Chromium: each part of the formula (a nowrap inline-block of
        // min-content width) starts where the one before it ends, none overlapping the next.
        EXPECT_EQ(Run("var bases = document.querySelectorAll('.katex .katex-base'), gaps = [];"
                      "for (var i = 1; i < bases.length; i++)"
                      " gaps.push(Math.round(bases[i].getBoundingClientRect().left -"
                      " bases[i - 1].getBoundingClientRect().right));"
                      "bases.length + ' parts, gaps ' + gaps.join(' ')"),
                  "3 parts, gaps 0 0");
    }
}
}
