// Inline layout of small styled documents with the fixed text measurer: at font size 10 every
// character and space is 5 wide, ascent 8, descent 2, normal line height 12 (strut ascent 9).
// The block's content box is placed by the test; lines are read back from the block.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/BoxSizing.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/LineBuilder.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace inline_layout_tests
{
using browser::layout::BoxKind;
using browser::layout::FloatArea;
using browser::layout::FloatRect;
using browser::layout::LayoutBox;
using browser::layout::LineBox;
using browser::layout::LineFragment;

namespace
{
    // Sizes an atomic inline or float from its fixed width and height; its baseline is the
    // bottom of its margin box.
    float SizeAtomicForTest(browser::layout::LayoutContext*, LayoutBox& box, float available,
                            browser::layout::OptionalSize)
    {
        const browser::style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr)
            return 0;
        browser::layout::ApplyPaddingAndBorder(*style, box, available);
        auto margin = [&](const browser::style::TaggedLP& value) {
            return value.kind == 1 ? 0.0f : value.value.Resolve(available);
        };
        box.margin = {margin(style->marginTop), margin(style->marginRight), margin(style->marginBottom),
                      margin(style->marginLeft)};
        box.content.width = style->width.kind == 0 ? style->width.value.Resolve(available) : 0;
        box.content.height = style->height.kind == 0 ? style->height.value.Resolve(0) : 0;
        box.MoveBy(-box.MarginBox().x, -box.MarginBox().y);
        return box.MarginBox().height;
    }

    // A parsed, styled document with its box tree; Lay runs the line builder over one block.
    struct InlineDocument
    {
        core::Ptr<browser::dom::Document> document;
        browser::css::StyleSheet sheet;
        browser::style::StyleResolver resolver;
        core::Ptr<browser::style::StyledNode> styled;
        core::Ptr<LayoutBox> root;
        browser::layout::FixedTextMeasurer measurer;
        FloatArea floats;
        core::Array<LayoutBox*> outOfFlow;
        LayoutBox* block = nullptr;
        float height = 0;

        InlineDocument(const std::string& body, const std::string& css, float width, bool quirks = false)
            : document(browser::HtmlTreeBuilder::ParseDocument(
                  ((quirks ? "" : "<!DOCTYPE html>") + std::string("<body><div id=t>") + body + "</div>").c_str(),
                  false)),
              sheet(browser::css::StyleSheet::Parse(
                  ("body { margin: 0; font-size: 10px; } " + css).c_str()))
        {
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            styled = resolver.RestyleDocument(document.Get());
            root = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, nullptr, 0);
            block = root->FindBoxForNode(document->GetElementById("t"));
            Lay(width);
        }

        void Lay(float width)
        {
            block->content = {0, 0, width, 0};
            browser::layout::OptionalSize containingHeight;
            browser::layout::LineBuilder builder(*block, measurer, true, &floats, outOfFlow, nullptr,
                                                 containingHeight, &SizeAtomicForTest);
            for (LayoutBox* child : block->children)
                builder.AddBox(*child);
            height = builder.Finish(block->lines);
        }

        LayoutBox* Box(const char* id) { return root->FindBoxForNode(document->GetElementById(id)); }

        // Each line as its fragments' texts joined by "|".
        std::vector<std::string> Texts() const
        {
            std::vector<std::string> lines;
            for (const LineBox& line : block->lines)
            {
                std::string text;
                for (uint64_t i = 0; i < line.fragments.Count(); ++i)
                {
                    if (i > 0)
                        text += "|";
                    text += std::string(line.fragments[i].text.Data(), line.fragments[i].text.Length());
                }
                lines.push_back(text);
            }
            return lines;
        }
    };

    std::string Joined(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const std::string& line : lines)
            all += "[" + line + "]";
        return all;
    }
}

TEST(InlineLayout, WrappingAndWhiteSpace)
{
    struct Case
    {
        const char* what;
        const char* body;
        const char* css;
        float width;
        const char* lines;
    };
    const Case cases[] = {
        {"wraps at spaces", "aaa bbb ccc", "", 40, "[aaa bbb][ccc]"},
        {"a word wider than the line overflows alone", "aaaaaaaaaa bb", "", 20, "[aaaaaaaaaa][bb]"},
        {"white space collapses and leading and trailing runs vanish", "  a \n\t  b  ", "", 100, "[a b]"},
        {"nowrap never wraps", "aaa bbb ccc", "div { white-space: nowrap }", 20, "[aaa bbb ccc]"},
        {"pre keeps spaces and breaks at line feeds", "a  b\n\nc", "div { white-space: pre }", 10, "[a  b][][c]"},
        {"a final line feed adds no line of its own", "a\n", "div { white-space: pre }", 100, "[a]"},
        {"pre-line collapses spaces and breaks once per run with line feeds", "a \n \n b",
         "div { white-space: pre-line }", 100, "[a][b]"},
        {"pre-wrap keeps the spaces that end a line", "aaa bbb", "div { white-space: pre-wrap }", 20,
         "[aaa ][bbb]"},
        {"break-spaces wraps between single spaces", "aa   bb", "div { white-space: break-spaces }", 20,
         "[aa  ][ bb]"},
        {"a zero-width space is a break opportunity", "aaa\xE2\x80\x8B" "bbb", "", 20, "[aaa][bbb]"},
        // The wbr element itself is an empty inline box: one empty fragment.
        {"an empty wbr element is a break opportunity", "aaa<wbr>bbb", "", 20, "[aaa|][bbb]"},
        {"a wbr in nowrap text is none", "aaa<wbr>bbb", "div { white-space: nowrap }", 20, "[aaa||bbb]"},
        {"a line break box ends the line", "a<br>b", "", 100, "[a|][b]"},
        {"a space before an inline element joins the text before it", "a <span>b</span>", "", 100, "[a |b]"},
        {"text that cannot break keeps the following element's text with it", "aa bb<span>cc</span> dd", "", 30,
         "[aa][bb|cc][dd]"},
        {"a nowrap element wraps where its ancestor allows", "aa <span style='white-space:nowrap'>bb cc</span>",
         "", 30, "[aa][bb cc]"},
        {"an uppercase transform is measured as shown", "<span style='text-transform:uppercase'>ab cd</span>", "",
         100, "[AB CD]"},
    };
    for (const Case& c : cases)
    {
        InlineDocument document(c.body, c.css, c.width);
        EXPECT_EQ(Joined(document.Texts()), c.lines) << c.what;
    }
}

TEST(InlineLayout, LineGeometryAndHeights)
{
    {
        // Lines of 12 with the baseline 9 below their top; the block takes their sum.
        InlineDocument document("aaa bbb", "", 20);
        ASSERT_EQ(document.block->lines.Count(), 2u);
        const LineBox& second = document.block->lines[1];
        EXPECT_FLOAT_EQ(second.y, 12);
        EXPECT_FLOAT_EQ(second.height, 12);
        EXPECT_FLOAT_EQ(second.baseline, 21);
        EXPECT_FLOAT_EQ(second.fragments[0].y, 12);
        EXPECT_FLOAT_EQ(document.height, 24);
        LayoutBox* text = document.block->children[0];
        EXPECT_FLOAT_EQ(text->content.height, 24) << "a text box covers its fragments";
    }
    {
        // The empty middle line of pre text is as tall as the strut.
        InlineDocument document("a\n\nb", "div { white-space: pre; line-height: 20px }", 100);
        ASSERT_EQ(document.block->lines.Count(), 3u);
        EXPECT_FLOAT_EQ(document.block->lines[1].height, 20);
        EXPECT_FLOAT_EQ(document.height, 60);
    }
    {
        // A line holding only a line break is as tall as the larger of the strut and the break.
        InlineDocument document("<span style='line-height:30px'><br></span>x", "div { line-height: 10px }", 100);
        ASSERT_EQ(document.block->lines.Count(), 2u);
        EXPECT_FLOAT_EQ(document.block->lines[0].height, 30);
        EXPECT_FLOAT_EQ(document.block->lines[1].height, 10);
    }
    {
        // In quirks mode a line of an empty inline and a break takes the break's height alone.
        InlineDocument quirks("<span></span><br>x", "div { line-height: 40px } br { line-height: 12px }", 100, true);
        ASSERT_EQ(quirks.block->lines.Count(), 2u);
        EXPECT_FLOAT_EQ(quirks.block->lines[0].height, 12);
        InlineDocument standards("<span></span><br>x", "div { line-height: 40px } br { line-height: 12px }", 100);
        EXPECT_FLOAT_EQ(standards.block->lines[0].height, 40);
    }
    {
        // A tab reaches the next stop of 8 spaces (40); a tab-size of 0 adds nothing.
        InlineDocument document("a\tb", "div { white-space: pre }", 200);
        const LineBox& line = document.block->lines[0];
        ASSERT_EQ(line.fragments.Count(), 3u);
        EXPECT_FLOAT_EQ(line.fragments[1].width, 35);
        EXPECT_FLOAT_EQ(line.fragments[2].x, 40);
        InlineDocument none("a\tb", "div { white-space: pre; tab-size: 0 }", 200);
        EXPECT_EQ(Joined(none.Texts()), "[ab]");
        InlineDocument later("aaaaaaaa\tb", "div { white-space: pre; tab-size: 2 }", 200);
        EXPECT_FLOAT_EQ(later.block->lines[0].fragments[2].x, 50) << "from 40 to the next stop of 10";
    }
    {
        // text-indent moves the first line's start, and each-line the lines after a forced break.
        InlineDocument document("aa bb<br>cc", "div { text-indent: 10px }", 30);
        ASSERT_EQ(document.block->lines.Count(), 3u);
        EXPECT_FLOAT_EQ(document.block->lines[0].fragments[0].x, 10);
        EXPECT_FLOAT_EQ(document.block->lines[2].fragments[0].x, 0);
        InlineDocument each("aa bb<br>cc", "div { text-indent: 10px each-line }", 30);
        EXPECT_FLOAT_EQ(each.block->lines[2].fragments[0].x, 10);
        InlineDocument rtl("aa", "div { text-indent: 10px; direction: rtl }", 50);
        EXPECT_FLOAT_EQ(rtl.block->lines[0].x, 30) << "an rtl indent is kept free at the right end";
        InlineDocument hanging("aa bb cc", "div { text-indent: 10px hanging }", 30);
        EXPECT_FLOAT_EQ(hanging.block->lines[0].fragments[0].x, 0);
        EXPECT_FLOAT_EQ(hanging.block->lines[1].fragments[0].x, 10);
    }
}

TEST(InlineLayout, HorizontalAlignment)
{
    struct Case
    {
        const char* what;
        const char* css;
        float firstX;
        float lastX;
    };
    // "aaa bbb cc" in 45: "aaa bbb" (35) then "cc" (10).
    const Case cases[] = {
        {"start", "", 0, 0},
        {"right", "div { text-align: right }", 10, 35},
        {"center", "div { text-align: center }", 5, 17.5f},
        {"-webkit-center", "div { text-align: -webkit-center }", 5, 17.5f},
        {"end in rtl is left", "div { text-align: end; direction: rtl }", 0, 0},
        {"start in rtl is right", "div { direction: rtl }", 10, 35},
        {"justify leaves the last line at the start", "div { text-align: justify }", 0, 0},
        {"text-align-last centres the last line", "div { text-align: justify; text-align-last: center }", 0,
         17.5f},
    };
    for (const Case& c : cases)
    {
        InlineDocument document("aaa bbb cc", c.css, 45);
        ASSERT_EQ(document.block->lines.Count(), 2u) << c.what;
        EXPECT_FLOAT_EQ(document.block->lines[0].x, c.firstX) << c.what;
        EXPECT_FLOAT_EQ(document.block->lines[1].x, c.lastX) << c.what;
    }
    {
        // Three one-letter words with 10 free: each space gets 5 more.
        InlineDocument document("a b c <span>dddddd</span>", "div { text-align: justify }", 35);
        ASSERT_EQ(document.block->lines.Count(), 2u);
        const LineFragment& first = document.block->lines[0].fragments[0];
        EXPECT_FLOAT_EQ(first.width, 35);
        EXPECT_FLOAT_EQ(first.justificationExtra, 5);
        EXPECT_FLOAT_EQ(document.block->lines[0].width, 35);
        EXPECT_FLOAT_EQ(document.block->lines[1].x, 0);
    }
    {
        InlineDocument all("a b c", "div { text-align: justify-all }", 35);
        EXPECT_FLOAT_EQ(all.block->lines[0].fragments[0].width, 35) << "justify-all justifies the last line";
        InlineDocument noSpace("abc", "div { text-align: justify-all }", 35);
        EXPECT_FLOAT_EQ(noSpace.block->lines[0].fragments[0].width, 15) << "a line without spaces stays";
    }
    {
        // An overflowing line in an rtl block keeps its right edge on the band.
        InlineDocument document("aaaaaaaa", "div { direction: rtl }", 20);
        EXPECT_FLOAT_EQ(document.block->lines[0].x, -20);
        EXPECT_FLOAT_EQ(document.block->lines[0].fragments[0].x, -20);
    }
}

// A soft hyphen is a break opportunity inside a word: the line broken there ends in a hyphen
// (U+2010) that takes its width; elsewhere it stays invisible and takes none.
TEST(InlineLayout, SoftHyphens)
{
#define SHY "\xC2\xAD"
#define HYPHEN "\xE2\x80\x90"
    struct Case
    {
        const char* what;
        const char* body;
        const char* css;
        float width;
        const char* lines; // each line's fragment texts and its width
    };
    const Case cases[] = {
        {"breaks at the soft hyphen and shows the hyphen", "aaaa&shy;bbbb", "", 30, "[aaaa" HYPHEN " =25][bbbb =20]"},
        {"stays invisible where the word fits", "aaaa&shy;bbbb", "", 100, "[aaaa" SHY "bbbb =40]"},
        {"the hyphen must fit on the line too", "xx aaaa&shy;bbbb", "", 37,
         "[xx =10][aaaa" HYPHEN " =25][bbbb =20]"},
        {"the hyphen fits after the word before it", "xx aaaa&shy;bbbb", "", 40, "[xx aaaa" HYPHEN " =40][bbbb =20]"},
        {"two soft hyphens, the later one taken", "aa&shy;bb&shy;cc", "", 25, "[aa" SHY "bb" HYPHEN " =25][cc =10]"},
        {"two soft hyphens, both taken", "aa&shy;bb&shy;cc", "", 15,
         "[aa" HYPHEN " =15][bb" HYPHEN " =15][cc =10]"},
        {"a run of soft hyphens is one opportunity", "aa&shy;&shy;bb", "", 15, "[aa" SHY HYPHEN " =15][bb =10]"},
        {"at a word's start it is no opportunity", "aa &shy;bbbb", "", 30, "[aa =10][" SHY "bbbb =20]"},
        {"at a line's start it makes no line of its own", "&shy;bbbbbb", "", 20, "[" SHY "bbbbbb =30]"},
        {"at a word's end the break is the space's", "aaaa&shy; bbbb", "", 30, "[aaaa" SHY " =20][bbbb =20]"},
        {"ending a text, before an element's text", "aaaa&shy;<span>bbbb</span>", "", 30,
         "[aaaa" HYPHEN " =25][bbbb =20]"},
        {"the text after a word is measured up to its soft hyphen", "xx aa<span>bb&shy;cccc</span>", "", 40,
         "[xx aa|bb" HYPHEN " =40][cccc =20]"},
        {"nowrap text does not break there", "aaaa&shy;bbbb", "div { white-space: nowrap }", 30,
         "[aaaa" SHY "bbbb =40]"},
        {"pre text does not break there", "aaaa&shy;bbbb", "div { white-space: pre }", 30, "[aaaa" SHY "bbbb =40]"},
        {"pre-wrap text breaks there", "aaaa&shy;bbbb", "div { white-space: pre-wrap }", 30,
         "[aaaa" HYPHEN " =25][bbbb =20]"},
        {"pre-wrap text checks the hyphen's width", "x aaaa&shy;bbbb", "div { white-space: pre-wrap }", 32,
         "[x  =10][aaaa" HYPHEN " =25][bbbb =20]"},
        {"pre-line text breaks there", "aaaa&shy;bbbb", "div { white-space: pre-line }", 30,
         "[aaaa" HYPHEN " =25][bbbb =20]"},
        {"a zero-width space after it takes the break", "aaaa&shy;&#x200B;bbbb", "", 30,
         "[aaaa" SHY " =20][bbbb =20]"},
        {"letter spacing applies to the hyphen", "aaaa&shy;bbbb", "div { letter-spacing: 1px }", 30,
         "[aaaa" HYPHEN " =30][bbbb =24]"},
        // The hyphen after Latin text at the end of a right-to-left line takes the line's direction.
        {"in a right-to-left line the hyphen is on the left", "aaaa&shy;bbbb", "div { direction: rtl }", 30,
         "[" HYPHEN "|aaaa =25][bbbb =20]"},
    };
    for (const Case& c : cases)
    {
        InlineDocument document(c.body, c.css, c.width);
        const std::vector<std::string> texts = document.Texts();
        std::string lines;
        for (uint64_t i = 0; i < texts.size(); ++i)
            lines += "[" + texts[i] + " =" + std::to_string(int(document.block->lines[i].width)) + "]";
        EXPECT_EQ(lines, c.lines) << c.what;
    }
    {
        // The hyphen is part of the fragment and of the line's alignment.
        InlineDocument centred("aaaa&shy;bbbb", "div { text-align: center }", 30);
        ASSERT_EQ(centred.block->lines.Count(), 2u);
        EXPECT_FLOAT_EQ(centred.block->lines[0].x, 2.5f);
        EXPECT_FLOAT_EQ(centred.block->lines[0].fragments[0].width, 25);
        InlineDocument right("aaaa&shy;bbbb", "div { text-align: right }", 30);
        EXPECT_FLOAT_EQ(right.block->lines[0].x, 5);
        // "a aaaa-" is 35 of 40: its one space takes the 5 left, not 10.
        InlineDocument justified("a aaaa&shy;bbbb", "div { text-align: justify }", 40);
        ASSERT_EQ(justified.block->lines.Count(), 2u);
        EXPECT_FLOAT_EQ(justified.block->lines[0].fragments[0].justificationExtra, 5);
        EXPECT_FLOAT_EQ(justified.block->lines[0].fragments[0].width, 40);
    }
    {
        // A long word broken at each of its soft hyphens: every line but the last ends in a hyphen.
        std::string word;
        for (int i = 0; i < 5000; ++i)
            word += "a&shy;";
        InlineDocument document(word + "a", "", 1);
        ASSERT_EQ(document.block->lines.Count(), 5001u);
        const std::vector<std::string> texts = document.Texts();
        EXPECT_EQ(texts[0], "a" HYPHEN);
        EXPECT_EQ(texts[4999], "a" HYPHEN);
        EXPECT_EQ(texts[5000], "a");
    }
    {
        // An end edge after the soft hyphen moves past the hyphen.
        InlineDocument document("<span style='padding-right: 3px'>aaaa&shy;</span>bbbb", "", 30);
        ASSERT_EQ(document.block->lines.Count(), 2u);
        const LineBox& first = document.block->lines[0];
        ASSERT_EQ(first.fragments.Count(), 2u);
        EXPECT_FLOAT_EQ(first.fragments[0].width, 25);
        EXPECT_TRUE(first.fragments[1].endEdge);
        EXPECT_FLOAT_EQ(first.fragments[1].x, 25);
        EXPECT_FLOAT_EQ(first.width, 28);
    }
#undef SHY
#undef HYPHEN
}

TEST(InlineLayout, InlineBoxesAndVerticalAlign)
{
    {
        // An empty inline element with padding gives two edges; one without gives one empty fragment.
        InlineDocument padded("a<span style='padding: 0 3px; margin-left: 2px'></span>b", "", 100);
        const LineBox& line = padded.block->lines[0];
        ASSERT_EQ(line.fragments.Count(), 4u);
        EXPECT_TRUE(line.fragments[1].startEdge);
        EXPECT_FALSE(line.fragments[1].endEdge);
        EXPECT_FLOAT_EQ(line.fragments[1].x, 7);
        EXPECT_FLOAT_EQ(line.fragments[1].width, 3);
        EXPECT_TRUE(line.fragments[2].endEdge);
        EXPECT_FLOAT_EQ(line.fragments[3].x, 13);

        InlineDocument bare("a<span></span>b", "", 100);
        const LineBox& bareLine = bare.block->lines[0];
        ASSERT_EQ(bareLine.fragments.Count(), 3u);
        EXPECT_TRUE(bareLine.fragments[1].startEdge && bareLine.fragments[1].endEdge);
        EXPECT_FLOAT_EQ(bareLine.fragments[1].width, 0);
    }
    {
        // An inline box covers its fragments on each line and edges take room.
        InlineDocument document("<span id=s style='padding-left: 5px'>aa bb</span>", "", 20);
        LayoutBox* span = document.Box("s");
        ASSERT_EQ(document.block->lines.Count(), 2u);
        EXPECT_FLOAT_EQ(span->content.x, 0);
        EXPECT_FLOAT_EQ(span->content.y, 0);
        EXPECT_FLOAT_EQ(span->content.height, 24);
        EXPECT_FLOAT_EQ(document.block->lines[0].fragments[1].x, 5);
    }
    {
        // vertical-align: a taller top-aligned box extends the line downward, a bottom-aligned one
        // upward and lowers the baseline.
        InlineDocument top("a<span style='vertical-align: top; line-height: 40px'>b</span>", "", 100);
        EXPECT_FLOAT_EQ(top.block->lines[0].height, 40);
        EXPECT_FLOAT_EQ(top.block->lines[0].baseline, 9);
        InlineDocument bottom("a<span style='vertical-align: bottom; line-height: 40px'>b</span>", "", 100);
        EXPECT_FLOAT_EQ(bottom.block->lines[0].height, 40);
        EXPECT_FLOAT_EQ(bottom.block->lines[0].baseline, 37);
        InlineDocument super("a<span style='vertical-align: super'>b</span>", "", 100);
        const LineBox& line = super.block->lines[0];
        EXPECT_FLOAT_EQ(line.fragments[1].baseline, line.baseline - 10.0f / 3) << "super raises by a third";
        InlineDocument length("a<span style='vertical-align: 4px'>b</span>", "", 100);
        EXPECT_FLOAT_EQ(length.block->lines[0].height, 16);
    }
    {
        // Atomic inlines sit on the baseline with their margin-box bottom and can start a line.
        InlineDocument document("aa<span id=i style='display:inline-block;width:30px;height:20px'></span>", "", 30);
        ASSERT_EQ(document.block->lines.Count(), 2u);
        LayoutBox* atomic = document.Box("i");
        EXPECT_FLOAT_EQ(atomic->content.x, 0);
        EXPECT_FLOAT_EQ(document.block->lines[1].height, 23) << "ascent 20 over the strut descent 3";
        EXPECT_FLOAT_EQ(atomic->content.y, 12);

        // A percentage raises an atomic inline by a share of its own line height, not of its height.
        InlineDocument raised(
            "a<span id=i style='display:inline-block;width:10px;height:20px;line-height:40px;vertical-align:50%'></span>",
            "", 100);
        EXPECT_FLOAT_EQ(raised.block->lines[0].height, 43) << "raised by 20 over the strut descent 3";
        EXPECT_FLOAT_EQ(raised.Box("i")->content.y, 0);
    }
    {
        // Relative offsets of inline boxes move their fragments.
        InlineDocument document("<span style='position:relative; left: 4px; top: 2px'>a</span>", "", 100);
        EXPECT_FLOAT_EQ(document.block->lines[0].fragments[0].x, 4);
        EXPECT_FLOAT_EQ(document.block->lines[0].fragments[0].y, 2);
    }
    {
        // Inline-blocks and pictures move by theirs as well, inside a moved inline box too; the
        // line and what follows keep their places.
        const char* boxes[] = {
            "a<span id=i style='display:inline-block;width:10px;height:20px;position:relative;left:4px;top:-3px'>"
            "</span>b",
            "a<img id=i style='width:10px;height:20px;position:relative;left:4px;top:-3px'>b",
        };
        for (const char* body : boxes)
        {
            InlineDocument still(std::string(body).replace(std::string(body).find("position"), 8, "-"), "", 100);
            InlineDocument moved(body, "", 100);
            const LayoutBox* before = still.Box("i");
            const LayoutBox* after = moved.Box("i");
            ASSERT_NE(before, nullptr);
            ASSERT_NE(after, nullptr);
            EXPECT_FLOAT_EQ(after->content.x, before->content.x + 4) << body;
            EXPECT_FLOAT_EQ(after->content.y, before->content.y - 3) << body;
            EXPECT_FLOAT_EQ(moved.block->lines[0].height, still.block->lines[0].height) << body;
            EXPECT_FLOAT_EQ(moved.block->lines[0].fragments[2].x, still.block->lines[0].fragments[2].x) << body;
        }
        InlineDocument nested("<span style='position:relative;left:2px'>a<span id=i style='display:inline-block;"
                              "width:10px;height:10px;position:relative;left:4px'></span></span>",
                              "", 100);
        EXPECT_FLOAT_EQ(nested.Box("i")->content.x, 5 + 2 + 4);
    }
}

TEST(InlineLayout, FloatsShortenLines)
{
    {
        // A float already in the area narrows the lines beside it.
        InlineDocument document("aaa bbb ccc ddd", "", 40);
        document.floats.Add(FloatRect{0, 0, 20, 20, 1});
        document.Lay(40);
        ASSERT_EQ(Joined(document.Texts()), "[aaa][bbb][ccc ddd]");
        EXPECT_FLOAT_EQ(document.block->lines[0].x, 20);
        EXPECT_FLOAT_EQ(document.block->lines[1].x, 20);
        EXPECT_FLOAT_EQ(document.block->lines[2].x, 0);
        EXPECT_FLOAT_EQ(document.block->lines[0].rightLimit, 40);
    }
    {
        // A word too wide for the band beside a float moves below it.
        InlineDocument document("aaaaaa", "", 40);
        document.floats.Add(FloatRect{20, 0, 20, 30, 0});
        document.Lay(40);
        EXPECT_FLOAT_EQ(document.block->lines[0].y, 30);
    }
    {
        // A float met at the start of a line is placed there and the line starts beside it.
        InlineDocument document("<span id=f style='float:left;width:10px;height:30px'></span>aa bb", "", 40);
        LayoutBox* box = document.Box("f");
        EXPECT_FLOAT_EQ(box->content.x, 0);
        EXPECT_FLOAT_EQ(document.block->lines[0].fragments[0].x, 10);
        ASSERT_EQ(document.floats.rects.Count(), 1u);
    }
    {
        // A float that does not fit beside the current line goes to the top of the next line.
        InlineDocument document("aaaaaa<span id=f style='float:right;width:20px;height:10px'></span> bb", "", 40);
        LayoutBox* box = document.Box("f");
        EXPECT_FLOAT_EQ(box->content.y, 12);
        EXPECT_FLOAT_EQ(box->content.x, 20);
    }
    {
        // Text after a line break with clear: both starts below the floats on both sides.
        InlineDocument document("a<br style='clear:both'>b", "", 100);
        document.floats.Add(FloatRect{0, 0, 10, 30, 1});
        document.floats.Add(FloatRect{90, 0, 10, 50, 0});
        document.Lay(100);
        ASSERT_EQ(document.block->lines.Count(), 2u);
        EXPECT_FLOAT_EQ(document.block->lines[1].y, 50);
        EXPECT_FLOAT_EQ(document.block->lines[1].x, 0);
    }
    {
        // Absolutely positioned boxes met inline record their static position.
        InlineDocument document("aa<span id=a style='position:absolute'></span>b<div id=d style='position:absolute'></div>",
                                "", 100);
        LayoutBox* inlineLevel = document.Box("a");
        LayoutBox* blockLevel = document.Box("d");
        ASSERT_EQ(document.outOfFlow.Count(), 2u);
        EXPECT_FLOAT_EQ(inlineLevel->staticPosition.x, 10);
        EXPECT_FLOAT_EQ(inlineLevel->staticPosition.y, 0);
        EXPECT_FLOAT_EQ(blockLevel->staticPosition.x, 0);
        EXPECT_FLOAT_EQ(blockLevel->staticPosition.y, 12);
    }
}

TEST(InlineLayout, AnOutOfFlowBoxAndAnEmptyInlineBoxComeAfterTheSpaceBeforeThem)
{
    // The space before them is not at the end of the line while text follows: it keeps its width
    // and they come after it; the space after them collapses against it. At the end of a line the
    // space goes and they stay at the end of the last word. #a is absolutely positioned (its static
    // position), #e an empty inline box (its fragment).
    const std::string abs = "<span id=a style='position:absolute'></span>";
    const std::string empty = "<span id=e></span>";
    struct Case
    {
        const char* what;
        std::string body;
        const char* css;
        float width;
        float x;
        const char* lines; // null: not compared (reordered)
        float firstLineWidth;
    };
    const Case cases[] = {
        {"an absolute box after a space with text after it", "Text before the box " + abs + " and text after it.",
         "", 1000, 100, "[Text before the box |and text after it.]", 190},
        {"an empty inline box likewise", "Text before the box " + empty + " and text after it.", "", 1000, 100,
         "[Text before the box ||and text after it.]", 190},
        {"no space after it", "aaa " + abs + "bbb", "", 1000, 20, "[aaa |bbb]", 35},
        {"inside an inline box, which is empty too", "aaa <b>" + abs + "</b> bbb", "", 1000, 20, "[aaa ||bbb]",
         35},
        {"nowrap", "aaa " + abs + " bbb", "div { white-space: nowrap }", 30, 20, "[aaa |bbb]", 35},
        {"rtl: its right edge after the space", "aaa " + abs + " bbb", "div { direction: rtl }", 100, 80, nullptr,
         35},
        {"at the end of a line the space goes", "aaa " + abs + " bbb", "", 30, 15, "[aaa][bbb]", 15},
        {"an empty inline box at the end of a line", "aaa " + empty + " bbb", "", 30, 15, "[aaa|][bbb]", 15},
        {"the line still breaks after the space", "aaa " + abs + "bbb", "", 30, 15, "[aaa][bbb]", 15},
        {"before a line break", "aaa " + abs + "<br>bbb", "", 1000, 15, "[aaa|][bbb]", 15},
        {"an empty inline box before a line break", "aaa " + empty + "<br>bbb", "", 1000, 15, "[aaa||][bbb]", 15},
        {"rtl at the end of a line", "aaa " + abs + " bbb", "div { direction: rtl }", 30, 15, nullptr, 15},
        {"at the start of the line", " " + abs + " aaa", "", 1000, 0, "[aaa]", 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InlineDocument document(c.body, c.css, c.width);
        if (c.lines != nullptr)
        {
            EXPECT_EQ(Joined(document.Texts()), c.lines);
        }
        ASSERT_FALSE(document.block->lines.IsEmpty());
        EXPECT_FLOAT_EQ(document.block->lines[0].width, c.firstLineWidth);
        if (LayoutBox* positioned = document.Box("a"))
        {
            ASSERT_EQ(document.outOfFlow.Count(), 1u);
            EXPECT_FLOAT_EQ(positioned->staticPosition.x, c.x);
            EXPECT_FLOAT_EQ(positioned->staticPosition.y, 0);
        }
        else
        {
            LayoutBox* box = document.Box("e");
            ASSERT_NE(box, nullptr);
            const LineFragment* fragment = nullptr;
            for (const LineFragment& f : document.block->lines[0].fragments)
                if (f.box == box)
                    fragment = &f;
            ASSERT_NE(fragment, nullptr);
            EXPECT_FLOAT_EQ(fragment->x, c.x);
            EXPECT_FLOAT_EQ(fragment->width, 0);
        }
    }
    {
        // The text after them starts after one space, where an inline-block after the space goes.
        InlineDocument atomic("Text before the box <span id=i style='display:inline-block'></span>and", "", 1000);
        InlineDocument positioned("Text before the box " + abs + " and", "", 1000);
        ASSERT_EQ(positioned.block->lines.Count(), 1u);
        ASSERT_EQ(positioned.block->lines[0].fragments.Count(), 2u);
        EXPECT_FLOAT_EQ(positioned.block->lines[0].fragments[1].x, atomic.Box("i")->MarginBox().x);
        EXPECT_FLOAT_EQ(positioned.Box("a")->staticPosition.x, atomic.Box("i")->MarginBox().x);
    }
}

TEST(InlineLayout, AnOutOfFlowBoxInALineMovesWithTheLinesAlignment)
{
    // The static position is where a zero-size inline would be: text-align and justification move
    // it with the line's content, and it stays on its line's top. #a is absolutely positioned (its
    // static position, the right edge in right-to-left lines), #e an empty inline box (its
    // fragment). Each character is 5 px wide.
    const std::string abs = "<span id=a style='position:absolute'></span>";
    const std::string empty = "<span id=e></span>";
    struct Case
    {
        const char* what;
        std::string body;
        const char* css;
        float width;
        uint64_t line;
        float x;
    };
    const Case cases[] = {
        {"left", "aaa " + abs + " bbb", "", 100, 0, 20},
        {"centre", "aaa " + abs + " bbb", "div { text-align: center }", 100, 0, 52.5},
        {"right", "aaa " + abs + " bbb", "div { text-align: right }", 100, 0, 85},
        {"centre with text-indent", "aaa " + abs + " bbb", "div { text-align: center; text-indent: 10px }", 100, 0,
         57.5},
        {"justify: after the space, which grows", "aaa " + abs + " bbb ccc", "div { text-align: justify }", 40, 0, 25},
        {"justify: before the space", "aaa" + abs + " bbb ccc", "div { text-align: justify }", 40, 0, 15},
        {"justify: the last line is not justified", "aaa bbb ccc " + abs + " ddd", "div { text-align: justify }",
         40, 1, 20},
        {"text-align-last: justify", "aaa " + abs + " bbb", "div { text-align-last: justify }", 40, 0, 25},
        {"at a line's start", abs + "aaa bbb", "div { text-align: center }", 100, 0, 32.5},
        {"at a line's end", "aaa bbb" + abs, "div { text-align: right }", 100, 0, 100},
        {"at the end of a wrapped line", "aaa bbb " + abs + " ccc", "div { text-align: right }", 40, 0, 40},
        {"at the start of the second line", "aaa bbb<br>" + abs + "ccc", "div { text-align: center }", 100, 1, 42.5},
        {"rtl start", "aaa " + abs + " bbb", "div { direction: rtl }", 100, 0, 80},
        {"rtl end", "aaa " + abs + " bbb", "div { direction: rtl; text-align: end }", 100, 0, 15},
        {"rtl centre", "aaa " + abs + " bbb", "div { direction: rtl; text-align: center }", 100, 0, 47.5},
        {"rtl centre with text-indent", "aaa " + abs + " bbb",
         "div { direction: rtl; text-align: center; text-indent: 10px }", 100, 0, 42.5},
        {"rtl justify", "aaa " + abs + " bbb ccc", "div { direction: rtl; text-align: justify }", 40, 0, 15},
        {"rtl at a line's start", abs + "aaa bbb", "div { direction: rtl; text-align: center }", 100, 0, 67.5},
        {"rtl at a line's end", "aaa bbb" + abs, "div { direction: rtl; text-align: left }", 100, 0, 0},
        {"an empty inline box, centred", "aaa " + empty + " bbb", "div { text-align: center }", 100, 0, 52.5},
        {"an empty inline box, justified", "aaa " + empty + " bbb ccc", "div { text-align: justify }", 40, 0, 25},
        {"an empty inline box at a line's end", "aaa bbb" + empty, "div { text-align: right }", 100, 0, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InlineDocument document(c.body, c.css, c.width);
        ASSERT_GT(document.block->lines.Count(), c.line);
        const LineBox& line = document.block->lines[c.line];
        if (LayoutBox* positioned = document.Box("a"))
        {
            ASSERT_EQ(document.outOfFlow.Count(), 1u);
            EXPECT_FLOAT_EQ(positioned->staticPosition.x, c.x);
            EXPECT_FLOAT_EQ(positioned->staticPosition.y, line.y);
        }
        else
        {
            LayoutBox* box = document.Box("e");
            ASSERT_NE(box, nullptr);
            const LineFragment* fragment = nullptr;
            for (const LineFragment& f : line.fragments)
                if (f.box == box)
                    fragment = &f;
            ASSERT_NE(fragment, nullptr);
            EXPECT_FLOAT_EQ(fragment->x, c.x);
            EXPECT_FLOAT_EQ(fragment->width, 0);
        }
    }
}

TEST(InlineLayout, BidirectionalLines)
{
    struct Case
    {
        const char* what;
        const char* body;
        const char* css;
        const char* lines;
    };
    const Case cases[] = {
        {"Hebrew inside Latin is reversed in place", "ab \xD7\x90\xD7\x91\xD7\x92 cd", "",
         "[ab |\xD7\x92\xD7\x91\xD7\x90| cd]"},
        {"Latin in an rtl block keeps its order", "abc", "div { direction: rtl }", "[abc]"},
        {"an override shows all-Latin text reversed",
         "<span style='unicode-bidi: bidi-override; direction: rtl'>abc</span>", "", "[cba]"},
        {"a parenthesis in a right-to-left run is mirrored", "\xD7\x90(\xD7\x91", "div { direction: rtl }",
         "[\xD7\x91)\xD7\x90]"},
        // The space between the Latin word and the Hebrew letter takes the paragraph's direction.
        {"a comparison sign in a right-to-left run is mirrored", "\xD7\x90\xE2\x89\xA4\xD7\x91",
         "div { direction: rtl }", "[\xD7\x91\xE2\x89\xA5\xD7\x90]"},
        {"a sign without a partner stays", "\xD7\x90+\xD7\x91", "div { direction: rtl }",
         "[\xD7\x91+\xD7\x90]"},
        {"mixed text in an rtl block runs right to left", "ab \xD7\x90", "div { direction: rtl }",
         "[\xD7\x90 |ab]"},
        // Alef with qamats, then bet: reversed by cluster, the point stays after its letter.
        {"a mark stays after its base in a reversed run", "\xD7\x90\xD6\xB8\xD7\x91", "div { direction: rtl }",
         "[\xD7\x91\xD7\x90\xD6\xB8]"},
    };
    for (const Case& c : cases)
    {
        InlineDocument document(c.body, c.css, 200);
        EXPECT_EQ(Joined(document.Texts()), c.lines) << c.what;
    }
    {
        // Reordered fragments are laid side by side from the line's start.
        InlineDocument document("ab \xD7\x90\xD7\x91\xD7\x92 cd", "", 200);
        const LineBox& line = document.block->lines[0];
        ASSERT_EQ(line.fragments.Count(), 3u);
        EXPECT_FLOAT_EQ(line.fragments[1].x, 15);
        EXPECT_FLOAT_EQ(line.fragments[1].width, 15);
        EXPECT_FLOAT_EQ(line.fragments[2].x, 30);
    }
    {
        // An embedding the text opens on one line and closes on the next carries over.
        InlineDocument document("\xE2\x80\xAB" "aaa bb \xD7\x90\xE2\x80\xAC", "", 20);
        ASSERT_EQ(document.block->lines.Count(), 2u);
        // The RLE takes level 0 and "aaa" 2; on the next line "bb" (2), the space and the letter
        // (1), the closing PDF (0 by rule L1).
        EXPECT_EQ(Joined(document.Texts()),
                  "[\xE2\x80\xAB|aaa][\xD7\x90 |bb|\xE2\x80\xAC]")
            << "inside the carried embedding the Latin word ends up on the right";
        InlineDocument unembedded("aaa bb \xD7\x90", "", 20);
        EXPECT_EQ(Joined(unembedded.Texts()), "[aaa][bb |\xD7\x90]");
    }
    {
        // Edges of an inline box wrap its reordered content.
        InlineDocument document("x<span style='padding: 0 2px'>\xD7\x90\xD7\x91</span>", "div { direction: rtl }", 200);
        const LineBox& line = document.block->lines[0];
        ASSERT_EQ(line.fragments.Count(), 4u);
        EXPECT_TRUE(line.fragments[0].endEdge) << "the left edge of the rtl-inherited box is its end";
        EXPECT_EQ(std::string(line.fragments[1].text.Data(), line.fragments[1].text.Length()),
                  "\xD7\x91\xD7\x90");
        EXPECT_TRUE(line.fragments[2].startEdge);
        EXPECT_FLOAT_EQ(line.fragments[3].x, line.fragments[2].x + 2);
    }
}

TEST(InlineLayout, TextOverflow)
{
    const char* clipCss = "div { overflow: hidden; white-space: nowrap; text-overflow: ellipsis }";
    {
        InlineDocument document("aaaaaaaaaa", clipCss, 40);
        const LineBox& line = document.block->lines[0];
        EXPECT_EQ(Joined(document.Texts()), "[aaaaaaa|\xE2\x80\xA6]");
        EXPECT_FLOAT_EQ(line.fragments[1].x, 35);
        EXPECT_TRUE(line.rightOverflow.present);
        EXPECT_FLOAT_EQ(line.rightOverflow.extent, 50);
        EXPECT_FALSE(line.leftOverflow.present);
    }
    {
        InlineDocument fits("aaaa", clipCss, 40);
        EXPECT_EQ(Joined(fits.Texts()), "[aaaa]");
        EXPECT_FALSE(fits.block->lines[0].rightOverflow.present);
    }
    {
        // An atomic inline wider than the line stays; the marker follows it beyond the edge.
        InlineDocument wide("<span style='display:inline-block;width:60px;height:10px'></span>", clipCss, 40);
        const LineBox& line = wide.block->lines[0];
        ASSERT_EQ(line.fragments.Count(), 2u);
        EXPECT_FLOAT_EQ(line.fragments[1].x, 60);
    }
    {
        // Two values: the first applies at the left end, the second at the right end.
        InlineDocument both("aaaaaaaaaa",
                            "div { overflow: hidden; white-space: nowrap; text-overflow: '<' '>'; direction: rtl }",
                            40);
        // The overflowing rtl line reaches from -10 to 40: only the left end is cut.
        EXPECT_EQ(Joined(both.Texts()), "[aaaaaaa|<]");
        EXPECT_FLOAT_EQ(both.block->lines[0].fragments[0].x, 5);
        EXPECT_FLOAT_EQ(both.block->lines[0].fragments[1].x, 0);
        EXPECT_TRUE(both.block->lines[0].leftOverflow.present);
        EXPECT_FALSE(both.block->lines[0].rightOverflow.present);
        InlineDocument string("aaaaaaaaaa", "div { overflow: hidden; white-space: nowrap; text-overflow: '--' }", 40);
        EXPECT_EQ(Joined(string.Texts()), "[aaaaaa|--]");
    }
    {
        // Forced (as line clamping asks): the marker follows content that does not overflow, and
        // the hanging spaces of pre-wrap text go first.
        for (const char* css : {"", "div { white-space: pre-wrap }"})
        {
            InlineDocument document("aa  ", css, 100);
            browser::layout::OptionalSize height;
            browser::layout::LineBuilder builder(*document.block, document.measurer, false, nullptr,
                                                 document.outOfFlow, nullptr, height);
            browser::style::TextOverflowSide ellipsis;
            ellipsis.kind = 1;
            LineBox& line = document.block->lines[0];
            builder.ApplyTextOverflow(line, ellipsis, 0, *document.block->style, true);
            ASSERT_EQ(line.fragments.Count(), 2u) << css;
            EXPECT_EQ(std::string(line.fragments[0].text.Data(), line.fragments[0].text.Length()), "aa") << css;
            EXPECT_FLOAT_EQ(line.fragments[1].x, 10) << css;
            EXPECT_FALSE(line.rightOverflow.present) << css;
        }
    }
    EXPECT_EQ(std::string(browser::layout::TransformSegmentBreaks("a\nb").View().Data(), 3), "a b");
    const core::String wide = browser::layout::TransformSegmentBreaks("\xE4\xB8\x80\n\xE4\xB8\x80");
    EXPECT_EQ(wide.Length(), 6u) << "a break between two wide characters goes";
    EXPECT_EQ(browser::layout::TransformSegmentBreaks("\xEA\xB0\x80\n\xEA\xB0\x80").Length(), 7u)
        << "Korean keeps a space";
}

TEST(InlineLayout, FirstLineColour)
{
    // Only fragments made while the first line is open take the ::first-line colour.
    InlineDocument document("aaa <span>bbb</span> ccc",
                            "div::first-line { color: rgb(255, 0, 0) } span { color: rgb(0, 0, 255) }", 40);
    ASSERT_EQ(document.block->lines.Count(), 2u);
    const LineBox& first = document.block->lines[0];
    ASSERT_EQ(first.fragments.Count(), 2u);
    EXPECT_EQ(first.fragments[0].style->color.r, 255) << "text that inherits the block's colour";
    EXPECT_EQ(first.fragments[1].style->color.b, 255) << "a span with a colour of its own keeps it";
    EXPECT_EQ(document.block->lines[1].fragments[0].style->color.r, 0);
    EXPECT_EQ(document.block->lines[1].fragments[0].style, document.block->children[2]->style);
}

TEST(InlineLayout, DeeplyNestedInlineBoxes)
{
    // 20,000 nested inline boxes with edges around right-to-left text: building, reordering and
    // finishing the line walk each box a bounded number of times and never recurse per level.
    browser::style::ComputedStyle blockStyle;
    blockStyle.display = 1;
    blockStyle.fontSize = 10;
    blockStyle.direction = 1;
    browser::style::ComputedStyle spanStyle;
    spanStyle.fontSize = 10;
    spanStyle.direction = 1;
    spanStyle.paddingLeft = browser::style::LengthPercentage(1);
    spanStyle.paddingRight = browser::style::LengthPercentage(1);
    browser::dom::Text text("\xD7\x90\xD7\x91");
    LayoutBox block(BoxKind::BlockContainer, &blockStyle, false);
    LayoutBox* parent = &block;
    LayoutBox* innermost = nullptr;
    const uint32_t depth = 20000;
    for (uint32_t i = 0; i < depth; ++i)
        innermost = parent = parent->AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::Inline, &spanStyle, false)));
    LayoutBox* leaf = parent->AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::Text, &spanStyle, false)));
    leaf->SetSource(nullptr, &text);

    browser::layout::FixedTextMeasurer measurer;
    core::Array<LayoutBox*> outOfFlow;
    browser::layout::OptionalSize containingHeight;
    block.content = {0, 0, 100, 0};
    browser::layout::LineBuilder builder(block, measurer, true, nullptr, outOfFlow, nullptr, containingHeight);
    builder.AddBox(*block.children[0]);
    builder.Finish(block.lines);
    ASSERT_EQ(block.lines.Count(), 1u);
    const LineBox& line = block.lines[0];
    ASSERT_EQ(line.fragments.Count(), 2u * depth + 1);
    EXPECT_FLOAT_EQ(line.width, 2.0f * depth + 10);
    const LineFragment& middle = line.fragments[depth];
    EXPECT_EQ(std::string(middle.text.Data(), middle.text.Length()), "\xD7\x91\xD7\x90");
    EXPECT_FLOAT_EQ(middle.x, line.x + depth);
    EXPECT_FLOAT_EQ(innermost->content.x, middle.x - 1) << "the innermost box covers its edges and text";
    EXPECT_FLOAT_EQ(block.children[0]->content.width, 2.0f * depth + 10);
}
}
