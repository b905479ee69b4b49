// A shrink-to-fit box is as wide as its content's max-content width, so its content must lay out
// on one line: the measurement and the line breaker's fit test have to reach the same sum. Pages
// laid out with the fixed text measurer (0.5 em per character) sweep letter-spacing and
// word-spacing over fractional values, where sums of the same widths in another order or
// grouping round apart, at several font sizes and with inline images, inline boxes with edges
// and text runs in other sizes.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace shrink_to_fit_line_tests
{
namespace
{
    // The contents swept: the words and images of the paragraph in each inline-block.
    const char* const kContents[] = {
        "Edit <img style='width:33px;height:10px'>",
        "Edit src/App.jsx and save to test HMR",
        "ab <span style='font-size:11px'>cd ef</span> <b style='font-size:13.7px'>gh</b> "
        "<img style='width:7.3px;height:3px'> ij",
        "ab <span style='padding:0 1.3px;margin-left:.7px;border-right:.45px solid'>cd</span> ef "
        "<img style='width:5.1px;height:3px;margin:0 .3px'>",
        "x <span style='display:inline-block;width:12.34px;height:2px'></span> y <span>z w</span>",
    };
    const char* const kFontSizes[] = {"13px", "15px", "18px", "17.6px"};
    const char* const kWordSpacings[] = {"0", "0.37px", "1.7px", "-0.6px"};
    constexpr int kLetterSpacingSteps = 100; // 0 to 1 px in hundredths

    // One page per font size and content holds an inline-block for every spacing pair; each
    // paragraph must have one line. Returns the paragraphs that had more.
    std::string WrappedParagraphs(const char* fontSize, const char* content)
    {
        std::string html = "<!DOCTYPE html><style>body { margin: 8px } p { margin: 0; font: " + std::string(fontSize) +
                           "/26px sans-serif }</style>";
        std::vector<std::string> spacings;
        for (const char* wordSpacing : kWordSpacings)
            for (int step = 0; step <= kLetterSpacingSteps; ++step)
            {
                char letterSpacing[16];
                std::snprintf(letterSpacing, sizeof letterSpacing, "%.2fpx", step / 100.0);
                html += "<div><div style='display:inline-block'><p id=p" + std::to_string(spacings.size()) +
                        " style='letter-spacing:" + letterSpacing + ";word-spacing:" + wordSpacing + "'>" + content +
                        "</p></div></div>";
                spacings.push_back(std::string("letter-spacing ") + letterSpacing + ", word-spacing " + wordSpacing);
            }
        browser::Page page;
        page.LoadHTML(core::StringView(html.c_str()));
        page.Update();
        if (!page.boxTree)
            return "no box tree";
        std::string wrapped;
        for (size_t i = 0; i < spacings.size(); ++i)
        {
            browser::dom::Element* p = page.document->GetElementById(("p" + std::to_string(i)).c_str());
            const browser::layout::LayoutBox* box = p != nullptr ? page.boxTree->FindBoxForNode(p) : nullptr;
            if (box == nullptr)
                return "paragraph " + std::to_string(i) + " has no box";
            if (box->lines.Count() != 1)
                wrapped += " [" + spacings[i] + ": " + std::to_string(box->lines.Count()) + " lines]";
        }
        return wrapped;
    }
}

TEST(ShrinkToFitLines, AnInlineBlockHoldsItsContentOnOneLineWhateverTheSpacing)
{
    for (const char* fontSize : kFontSizes)
        for (const char* content : kContents)
        {
            SCOPED_TRACE(std::string(fontSize) + " " + content);
            EXPECT_EQ(WrappedParagraphs(fontSize, content), "");
        }
}
}
