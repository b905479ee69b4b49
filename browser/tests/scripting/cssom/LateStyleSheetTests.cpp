// Style sheets whose media do not match as page script sees them: fetched behind the others with
// no script waiting for them, their load event fired, their sheet kept with its rules, and applied
// once script makes their media match (the print-then-all loading idiom).

#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/scripting/support/HeldLoader.h"

#include "browser/net/ResourceLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace late_style_sheet_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class LateStyleSheetTest : public scripting_tests::HeldLoaderFixture<scripting_tests::HeldSheetLoader>
    {
    protected:
        void SetUp() override
        {
            HeldLoaderFixture::SetUp();
            loader.sheets["late.css"] = "#p { color: rgb(0, 128, 0) }";
            loader.sheets["main.css"] = "#q { color: rgb(0, 0, 255) }";
            loader.sheets["printed.css"] = "#p { color: rgb(255, 0, 0) }";
        }
    };

    // The load job's loader queues what may wait: the matching sheet holds the script after it, the
    // print sheet holds nothing, is asked for after it, fires load, and applies once its media is all.
    TEST_F(LateStyleSheetTest, APrintSheetLoadsBehindTheOthersAndAppliesWhenItsMediaComeToMatch)
    {
        loader.ready = false;
        loader.deferrable = true;
        page->LoadHTML("<head><script>var log = [];</script>"
                       "<link id=l rel=stylesheet href=late.css media=print"
                       " onload=\"log.push('load ' + !!this.sheet); this.media = 'all'\">"
                       "<link rel=stylesheet href=main.css>"
                       "<script>log.push('script ' + (document.getElementById('l').sheet === null))</script></head>"
                       "<body><p id=p>p</p><p id=q>q</p></body>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Turns();
        ASSERT_TRUE(loader.Asked("late.css"));
        ASSERT_TRUE(loader.Asked("main.css"));
        // Asked for after the sheet that matches, in the background.
        auto late = std::find(loader.started.begin(), loader.started.end(), std::string("late.css"));
        ASSERT_NE(late, loader.started.end());
        auto main = std::find(loader.started.begin(), loader.started.end(), std::string("main.css"));
        ASSERT_NE(main, loader.started.end());
        EXPECT_LT(main - loader.started.begin(), late - loader.started.begin());
        ASSERT_EQ(loader.waiting.count("main.css"), 1u);
        EXPECT_EQ(Run("log.join()"), "");
        loader.Deliver("main.css");
        Turns();
        // The script after the sheets waits for the matching one only.
        EXPECT_EQ(Run("log.join()"), "script true");
        EXPECT_EQ(Run("getComputedStyle(document.getElementById('p')).color"), "rgb(0, 0, 0)");
        loader.Deliver("late.css");
        Turns();
        EXPECT_EQ(Run("log.join()"), "script true,load true");
        EXPECT_EQ(Run("var l = document.getElementById('l'); l.media + ' ' + l.sheet.cssRules.length + ' ' + "
                      "l.sheet.cssRules[0].selectorText"),
                  "all 1 #p");
        EXPECT_EQ(Run("getComputedStyle(document.getElementById('p')).color"), "rgb(0, 128, 0)");
        EXPECT_EQ(Run("getComputedStyle(document.getElementById('q')).color"), "rgb(0, 0, 255)");
        // Back to print: the sheet stays, and stops applying.
        EXPECT_EQ(Run("var l = document.getElementById('l'); l.media = 'print';"
                      "(l.sheet !== null) + ' ' + getComputedStyle(document.getElementById('p')).color"),
                  "true rgb(0, 0, 0)");
    }

    // A page without scripts loads its matching sheet in line; a print link of the same address,
    // noted before it, takes the body that came in.
    TEST_F(LateStyleSheetTest, APrintLinkSharesTheBodyOfAMatchingLinkLoadedInLine)
    {
        loader.ready = false;
        loader.deferrable = true;
        page->LoadHTML("<link id=late rel=stylesheet href=main.css media=print><link rel=stylesheet href=main.css>"
                       "<p id=q>q</p>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Turns();
        EXPECT_EQ(loader.blocking, std::vector<std::string>{"main.css"});
        EXPECT_TRUE(loader.started.empty());
        EXPECT_EQ(Run("var late = document.getElementById('late');"
                      "(late.sheet ? late.sheet.cssRules.length : 'none') + ' ' + "
                      "getComputedStyle(document.getElementById('q')).color"),
                  "1 rgb(0, 0, 255)");
    }

    // Style elements and imports whose media do not match keep their sheets too, unapplied.
    TEST_F(LateStyleSheetTest, StyleElementsAndImportsWithPrintMediaKeepTheirSheets)
    {
        page->LoadHTML("<style id=s media=print>#p { color: rgb(255, 0, 0) }</style>"
                       "<style id=i>@import url(printed.css) print;</style><p id=p>p</p>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Turns();
        for (const char* url : {"printed.css", "https://a.test/printed.css"})
            if (loader.waiting.count(url) != 0)
                loader.Deliver(url);
        Turns();
        EXPECT_EQ(Run("document.getElementById('s').sheet.cssRules.length + ' ' + "
                      "getComputedStyle(document.getElementById('p')).color"),
                  "1 rgb(0, 0, 0)");
        EXPECT_EQ(Run("var rule = document.getElementById('i').sheet.cssRules[0];"
                      "rule.media.mediaText + ' ' + (rule.styleSheet ? rule.styleSheet.cssRules.length : 'none')"),
                  "print 1");
        EXPECT_EQ(Run("document.getElementById('s').media = 'all';"
                      "getComputedStyle(document.getElementById('p')).color"),
                  "rgb(255, 0, 0)");
    }

    // An import that no one waits for, in a style element whose media do not match or under print
    // media of its own, is asked for behind the matching sheets after it, as a print link is.
    TEST_F(LateStyleSheetTest, ALateImportIsAskedForAfterTheMatchingSheetsAfterIt)
    {
        for (const char* style : {"<style id=s media=print>@import url(printed.css);</style>",
                                  "<style id=s>@import url(printed.css) print;</style>"})
        {
            SCOPED_TRACE(style);
            loader.started.clear();
            loader.blocking.clear();
            loader.ready = false;
            loader.deferrable = true;
            page->ResetForNewDocument();
            page->LoadHTML((std::string("<head><script>var log = [];</script>") + style +
                            "<link rel=stylesheet href=main.css></head><body><p id=q>q</p></body>")
                               .c_str());
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            Turns();
            auto main = std::find(loader.started.begin(), loader.started.end(), std::string("main.css"));
            auto import = std::find(loader.started.begin(), loader.started.end(), std::string("printed.css"));
            ASSERT_NE(main, loader.started.end());
            ASSERT_NE(import, loader.started.end());
            EXPECT_LT(main - loader.started.begin(), import - loader.started.begin());
            loader.Deliver("main.css");
            loader.Deliver("printed.css");
            Turns();
            EXPECT_EQ(Run("var rule = document.getElementById('s').sheet.cssRules[0];"
                          "rule.styleSheet ? String(rule.styleSheet.cssRules.length) : 'none'"),
                      "1");
            EXPECT_EQ(Run("getComputedStyle(document.getElementById('q')).color"), "rgb(0, 0, 255)");
        }
    }
}
}
